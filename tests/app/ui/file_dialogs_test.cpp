/*
 * Checks that label|pattern pairs become Qt's filter syntax, and that a scripted dialog object
 * replays queued answers and records each request.
 */
#include "app/ui/file_dialogs.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// A label with no pattern, whether left dangling at the end or followed by an empty part, is
// dropped: "Empty||Text|*.txt" yields only the Text entry.
TEST(FileDialogs, FiltersBecomeQtFilters) {
  const struct {
    const char* Filter;
    const char* Qt;
  } Cases[] = {
      {"PDF|*.pdf|Word|*.docx", "PDF (*.pdf);;Word (*.docx)"},
      {"Pictures|*.png;*.jpg", "Pictures (*.png *.jpg)"},
      {"All|*.*|Dangling", "All (*.*)"},
      {"Empty||Text|*.txt", "Text (*.txt)"},
      {"", ""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(QtFileDialogFilter(C.Filter).toStdString(), C.Qt) << C.Filter;
}

TEST(FileDialogs, TheScriptAnswersInOrderAndACancelIsNone) {
  TScriptedFileDialogs Dialogs;
  Dialogs.Answer("/tmp/a.pdf");
  Dialogs.Answer(std::nullopt);
  EXPECT_EQ(Dialogs.OpenFile({"Open", "PDF|*.pdf", "", ""}),
            std::optional<std::string>("/tmp/a.pdf"));
  EXPECT_EQ(Dialogs.SaveFile({"Save", "Text|*.txt", "", "txt"}), std::nullopt);
  // An exhausted script answers like a cancel, yet the request is still recorded.
  EXPECT_EQ(Dialogs.OpenFile({"Open", "PDF|*.pdf", "", ""}), std::nullopt);  // nothing left
  EXPECT_EQ(Dialogs.Asked(),
            (std::vector<std::string>{"open PDF|*.pdf", "save Text|*.txt", "open PDF|*.pdf"}));
}

}  // namespace
}  // namespace bv

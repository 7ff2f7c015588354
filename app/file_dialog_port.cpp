/*
 * Splits a dialog filter into name and pattern pairs, and answers dialogs from a queue of prepared
 * paths, noting each request before its answer is taken.
 */
#include "app/file_dialog_port.h"

namespace bv {

std::vector<std::pair<std::string, std::string>> FileDialogFilterPairs(std::string_view Filter) {
  std::vector<std::string_view> Parts;
  size_t Start = 0;
  // A trailing bar still gives a last, empty part: "PDF|*.pdf|" makes three, and the one without a
  // partner is left out below.
  while (Start <= Filter.size()) {
    const size_t Bar = Filter.find('|', Start);
    const size_t End = Bar == std::string_view::npos ? Filter.size() : Bar;
    Parts.push_back(Filter.substr(Start, End - Start));
    if (Bar == std::string_view::npos) break;
    Start = Bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> Pairs;
  for (size_t I = 0; I + 1 < Parts.size(); I += 2)
    if (!Parts[I + 1].empty()) Pairs.emplace_back(Parts[I], Parts[I + 1]);
  return Pairs;
}

std::optional<std::string> TScriptedFileDialogs::Next() {
  // A script that has run out reads as a cancelled dialog.
  if (FAnswers.empty()) return std::nullopt;
  std::optional<std::string> Path = std::move(FAnswers.front());
  FAnswers.pop_front();
  return Path;
}

std::optional<std::string> TScriptedFileDialogs::OpenFile(const TFileDialogRequest& Request) {
  FAsked.push_back("open " + Request.Filter);
  return Next();
}

std::optional<std::string> TScriptedFileDialogs::SaveFile(const TFileDialogRequest& Request) {
  FAsked.push_back("save " + Request.Filter);
  return Next();
}

}  // namespace bv

#pragma once
// The open-file and save-file dialogs as the rules see them: a filter in the "Name|*.ext|Name|
// *.ext" form, a title and a starting folder in, the chosen file's path out (none when the user
// cancels). The program answers with the platform's dialogs (app/ui/file_dialogs.h); tests with a
// script.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv {

struct TFileDialogRequest {
  std::string Title;
  std::string Filter;
  std::string InitialDir;
  std::string DefaultExt;
};

class TFileDialogPort {
 public:
  virtual ~TFileDialogPort() = default;
  virtual std::optional<std::string> OpenFile(const TFileDialogRequest& Request) = 0;
  virtual std::optional<std::string> SaveFile(const TFileDialogRequest& Request) = 0;
};

// The filter's pairs of a name and its patterns ("PDF", "*.pdf"); a name without patterns is
// dropped.
std::vector<std::pair<std::string, std::string>> FileDialogFilterPairs(std::string_view Filter);

// Answers each dialog with the next scripted path (none: cancelled) and records the requests.
class TScriptedFileDialogs : public TFileDialogPort {
 public:
  void Answer(std::optional<std::string> Path) { FAnswers.push_back(std::move(Path)); }
  std::optional<std::string> OpenFile(const TFileDialogRequest& Request) override;
  std::optional<std::string> SaveFile(const TFileDialogRequest& Request) override;
  // "open <filter>" or "save <filter>", in order.
  const std::vector<std::string>& Asked() const { return FAsked; }

 private:
  std::optional<std::string> Next();
  std::deque<std::optional<std::string>> FAnswers;
  std::vector<std::string> FAsked;
};

}  // namespace bv

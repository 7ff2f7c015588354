#pragma once
// Where copied text goes: the system clipboard in the program (app/ui/system_clipboard.h), a
// kept text in tests.

#include <string>
#include <string_view>

namespace bv {

class TClipboardPort {
 public:
  virtual ~TClipboardPort() = default;
  // Text in the engine's code page, put on the clipboard as plain text.
  virtual void SetText(std::string_view Text) = 0;
};

class TKeptClipboard : public TClipboardPort {
 public:
  void SetText(std::string_view Text) override { FText = Text; }
  const std::string& Text() const { return FText; }

 private:
  std::string FText;
};

}  // namespace bv

#pragma once
// Where copied text and pictures go: the system clipboard in the program
// (app/ui/system_clipboard.h), kept in tests.

#include <string>
#include <string_view>

namespace bv {

class TClipboardPort {
 public:
  virtual ~TClipboardPort() = default;
  // Text in the engine's code page, put on the clipboard as plain text.
  virtual void SetText(std::string_view Text) = 0;
  // A picture, as the bytes of a PNG file (a map's screenshot).
  virtual void SetPicture(std::string_view Png) = 0;
};

class TKeptClipboard : public TClipboardPort {
 public:
  void SetText(std::string_view Text) override { FText = Text; }
  void SetPicture(std::string_view Png) override { FPicture = Png; }
  const std::string& Text() const { return FText; }
  const std::string& Picture() const { return FPicture; }

 private:
  std::string FText;
  std::string FPicture;
};

}  // namespace bv

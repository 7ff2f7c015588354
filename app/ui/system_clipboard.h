#pragma once
// The clipboard port on the system clipboard.

#include "app/clipboard_port.h"

namespace bv {

class TSystemClipboard : public TClipboardPort {
 public:
  void SetText(std::string_view Text) override;
  void SetPicture(std::string_view Png) override;
};

}  // namespace bv

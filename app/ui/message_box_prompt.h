#pragma once
// The prompt service of the running program: one message box per prompt, captioned with the
// asking window's caption, else the program's title, over the active window.

#include <QWidget>

#include "app/prompt_service.h"

namespace bv {

class TMessageBoxPrompt : public TPromptService {
 public:
  explicit TMessageBoxPrompt(QWidget* Parent = nullptr) : FParent(Parent) {}

 protected:
  TPromptAnswer Answer(TPromptKind Kind, std::string_view Caption, std::string_view Text,
                       TPromptButtons Buttons) override;

 private:
  QWidget* FParent;
};

}  // namespace bv

#pragma once
// The prompt service of the running program: one message box per prompt, captioned with the
// program's title.

#include <QWidget>

#include "app/prompt_service.h"

namespace bv {

class TMessageBoxPrompt : public TPromptService {
 public:
  explicit TMessageBoxPrompt(QWidget* Parent = nullptr) : FParent(Parent) {}
  TPromptAnswer Ask(TPromptKind Kind, std::string_view Text, TPromptButtons Buttons) override;

 private:
  QWidget* FParent;
};

}  // namespace bv

#pragma once
// What the relationship, household and status windows share: their commands' error handling
// and their named buttons.

#include <QPushButton>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/prompt_service.h"

namespace bv {

// Runs a command: a declined one ends quietly, any other error is shown with its own text and
// logged.
template <class F>
void Guarded(TDataModule1& Module, const char* Context, F&& Command) {
  try {
    Command();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogException(Context, std::current_exception());
    Module.Prompt().Show(pkError, E.what());
  }
}

inline QPushButton* NamedButton(QWidget* Parent, const char* Name, const char* Caption) {
  auto* Button = new QPushButton(Caption, Parent);
  Button->setObjectName(Name);
  return Button;
}

}  // namespace bv

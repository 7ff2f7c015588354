/*
 * Creates a push button that can be found by object name; a non-null Parent owns it.
 */
#include "app/ui/named_button.h"

#include <QPushButton>

namespace bv {

QPushButton* NewNamedButton(const char* Name, const QString& Caption, QWidget* Parent) {
  auto* Button = new QPushButton(Caption, Parent);
  Button->setObjectName(Name);
  return Button;
}

}  // namespace bv

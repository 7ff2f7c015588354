#pragma once
// A push button with its object name and caption, for the windows that make their controls in
// code.

#include <QString>

class QPushButton;
class QWidget;

namespace bv {

QPushButton* NewNamedButton(const char* Name, const QString& Caption, QWidget* Parent);

}  // namespace bv

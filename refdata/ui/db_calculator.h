#pragma once
// The currency edit of the NAPIS form's money fields: its field's amount with two decimals,
// shown and typed (digits, one point and at most two decimals; anything else is refused as it is
// typed), and a calculator that drops down from the button at its right or on Alt+Down (F4 too).
// The calculator starts from the amount; its keys (or the keyboard's digits, point, + - * / and
// Backspace) work as a pocket calculator's, "=" shows the result, Enter (or OK) puts it into the
// edit, Escape closes it and changes nothing.

#include <QString>

#include "app/ui/db_edit.h"

class QFrame;
class QLineEdit;

namespace bv {

// A pocket calculator's arithmetic: an entry, a pending operation and its left operand.
class TCalculator {
 public:
  void Start(double Value);
  // One key: "0".."9", ".", "+", "-", "*", "/", "=", "C" (clear), "<" (Backspace).
  void Press(QChar Key);
  // What the display shows.
  QString Display() const { return FEntry; }
  // The result so far ("=" pressed where an operation waits).
  double Result();
  bool Failed() const { return FFailed; }

 private:
  void Apply();
  QString FEntry = "0";
  double FLeft = 0;
  QChar FOperation;
  bool FFresh = true;  // the next digit starts a new entry
  bool FFailed = false;
};

class TDBCalculator : public TDBEdit {
  Q_OBJECT
 public:
  explicit TDBCalculator(QWidget* Parent = nullptr);
  ~TDBCalculator() override;

  // Drops the calculator down, starting from the amount shown.
  void ShowCalculator();
  // The calculator while it is shown (nullptr otherwise): its display.
  QLineEdit* CalculatorDisplay() const;

 protected:
  QString FieldText(const cairn::TField& Field) const override;
  void keyPressEvent(QKeyEvent* Event) override;
  QSize sizeHint() const override;

 private:
  void Press(QChar Key);
  void Accept();
  TCalculator FCalculator;
  QFrame* FPopup = nullptr;
  QLineEdit* FDisplay = nullptr;
};

}  // namespace bv

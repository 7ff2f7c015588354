#pragma once
// What an edit takes, so that what is saved is what the user sees.
//
// A text edit takes at most its size in characters and only characters the stored code page
// (Windows-1252) holds: typing stops at the size, and a character outside the code page is
// refused as it is typed; a pasted text is cut at the size and cleaned of such characters. Each
// refusal beeps and says why in a tooltip at the edit.
//
// A number edit takes digits, a minus where the range has negative numbers and the decimal
// separator where the number has decimals; a letter or any other character is refused as it is
// typed, and a digit that can only take the number further beyond its largest value too, with
// the range in the tooltip (also the edit's own tooltip). The range is checked once more when
// the value is written.

#include <QString>
#include <QValidator>
#include <optional>

class QAbstractSpinBox;
class QApplication;
class QLineEdit;

namespace cairn {
class TField;
}

namespace bv {

class TTextLimitValidator : public QValidator {
  Q_OBJECT
 public:
  // MaxLength 0: any length.
  TTextLimitValidator(QLineEdit& Edit, int MaxLength);
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int Value) { FMaxLength = Value; }
  State validate(QString& Input, int& Pos) const override;
  // The text of the last refusal's tooltip ("" before any).
  const QString& LastRefusal() const { return FLastRefusal; }

 private:
  QLineEdit& FEdit;
  int FMaxLength;
  mutable QString FLastRefusal;
};

class TNumberValidator : public QValidator {
  Q_OBJECT
 public:
  // Decimals: whether the number may have a fraction. A bound not given is no bound.
  TNumberValidator(QLineEdit& Edit, bool Decimals, std::optional<double> Minimum,
                   std::optional<double> Maximum);
  State validate(QString& Input, int& Pos) const override;
  // "A whole number from 0 to 9999.", "A number from -5 to 5.", "A whole number." ...
  QString RangeText() const;
  const QString& LastRefusal() const { return FLastRefusal; }

 private:
  QLineEdit& FEdit;
  bool FDecimals;
  std::optional<double> FMinimum;
  std::optional<double> FMaximum;
  mutable QString FLastRefusal;
};

// Tells the user at the edit: a beep and a tooltip under the cursor.
void ShowRefusal(QLineEdit& Edit, const QString& Text);

// Gives a plain edit the limits of a text of MaxLength characters (0: the code page only); it
// replaces the edit's validator.
void LimitTextEdit(QLineEdit& Edit, int MaxLength);
// The limits of a field: a text field's size and code page, a number field's characters and
// range; nullptr for the other kinds (the caller owns the validator, parented to the edit).
QValidator* NewFieldValidator(QLineEdit& Edit, const cairn::TField& Field);
// The range text of a number field ("" for other kinds).
QString FieldRangeText(const cairn::TField& Field);

// Every spin box of the application shows its range in a tooltip (unless it has one of its
// own), and a letter typed into one is refused with a beep and that tooltip.
void InstallSpinBoxRangeTips(QApplication& Application);
QString SpinBoxRangeText(const QAbstractSpinBox& Spin);

}  // namespace bv

/*
 * A spin box for one coordinate that keeps six decimals, shows four and can be empty. Blank is
 * held as the range's minimum, one step below the lowest value allowed, so a change of range also
 * moves the blank mark and the value has to be set again after it.
 */
#include "routing/ui/geo_spin_edit.h"

#include <QLineEdit>
#include <algorithm>
#include <cmath>

namespace bv {

namespace {

constexpr int ShownDecimals = 4;
constexpr int KeptDecimals = 6;
constexpr double Step = 0.0001;

}  // namespace

TGeoSpinEdit::TGeoSpinEdit(QWidget* Parent) : QDoubleSpinBox(Parent) {
  setDecimals(KeptDecimals);
  setSingleStep(Step);
  setMinimumWidth(140);
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  ApplyRange(0);
  setValue(minimum());
}

void TGeoSpinEdit::ApplyRange(double Held) {
  double From = FFrom, To = FTo;
  if (Held != 0) {
    From = std::min(From, Held);
    To = std::max(To, Held);
  }
  // The value one step below the range stands for blank.
  setRange(From - Step, To);
}

void TGeoSpinEdit::SetBounds(double From, double To) {
  // Read before the range moves, since blank is recognised by comparing with the minimum still in
  // force.
  const double Held = Coordinate();
  FFrom = From;
  FTo = To;
  ApplyRange(Held);
  SetCoordinate(Held);
}

void TGeoSpinEdit::SetCoordinate(double Value) {
  // Widened first because setValue clamps: with bounds -90 to 90, a held 95 raises the maximum to
  // 95.
  ApplyRange(Value);
  setValue(Value == 0 ? minimum() : Value);
}

double TGeoSpinEdit::Coordinate() const {
  return IsBlank() ? 0 : value();
}

QString TGeoSpinEdit::textFromValue(double Value) const {
  if (Value == minimum()) return QString();
  return QString::number(Value, 'f', ShownDecimals);
}

double TGeoSpinEdit::valueFromText(const QString& Text) const {
  const QString Clean = Text.trimmed();
  if (Clean.isEmpty()) return minimum();
  // Holding 40.123456 the edit shows 40.1235, which reads back as 40.123456; the longer 40.12350
  // is taken as typed.
  const double Typed = Clean.toDouble();
  // The shown four decimals of the value held give back all six of it.
  if (!IsBlank() && textFromValue(value()) == QString::number(Typed, 'f', ShownDecimals) &&
      Clean.size() <= textFromValue(value()).size())
    return value();
  return Typed;
}

QValidator::State TGeoSpinEdit::validate(QString& Text, int&) const {
  const QString Clean = Text.trimmed();
  if (Clean.isEmpty()) return QValidator::Acceptable;
  if (Clean == "-" || Clean == "." || Clean == "-.") return QValidator::Intermediate;
  bool OK = false;
  const double Typed = Clean.toDouble(&OK);
  if (!OK) return QValidator::Invalid;
  const qsizetype Point = Clean.indexOf('.');
  if (Point >= 0 && Clean.size() - Point - 1 > KeptDecimals) return QValidator::Invalid;
  // The half step keeps the blank mark itself from being typed as a number.
  return Typed >= minimum() + Step / 2 && Typed <= maximum() ? QValidator::Acceptable
                                                             : QValidator::Intermediate;
}

void TGeoSpinEdit::fixup(QString& Text) const {
  Text = textFromValue(value());
}

}  // namespace bv

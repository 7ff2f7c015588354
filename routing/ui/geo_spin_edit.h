#pragma once
// A coordinate's spin edit: four decimals shown, six kept (a geocoded value survives a visit of
// the edit), and blank allowed: a client without coordinates (0) shows blank and blank gives 0,
// so that opening and confirming the dialog never turns "none" into a bound.

#include <QDoubleSpinBox>

namespace bv {

class TGeoSpinEdit : public QDoubleSpinBox {
  Q_OBJECT
 public:
  explicit TGeoSpinEdit(QWidget* Parent = nullptr);

  // The bounds a typed value must keep to; a coordinate already outside them stays as it is
  // (its edit's range widens to hold it) until the user changes it.
  void SetBounds(double From, double To);
  void SetCoordinate(double Value);
  // 0 while blank.
  double Coordinate() const;
  bool IsBlank() const { return value() == minimum(); }

 protected:
  QString textFromValue(double Value) const override;
  double valueFromText(const QString& Text) const override;
  QValidator::State validate(QString& Text, int& Pos) const override;
  void fixup(QString& Text) const override;

 private:
  void ApplyRange(double Held);
  double FFrom = -180, FTo = 180;
};

}  // namespace bv

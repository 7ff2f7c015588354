#pragma once
// The small modal picker of one value (a stop number, or in descendants a quantity): a spin
// edit in its group, OK (the default button) and Cancel. The spin edit has the focus when the
// picker shows, and OK is disabled whenever the value changes to 0.

#include <QDialog>
#include <memory>

class QDoubleSpinBox;
class QGroupBox;
class QPushButton;

namespace Ui {
class TFormIncrementStops;
}

namespace bv {

class TFormIncrementStops : public QDialog {
  Q_OBJECT
 public:
  explicit TFormIncrementStops(QWidget* Parent = nullptr);
  ~TFormIncrementStops() override;

  double Value() const;
  void SetValue(double Value);
  QDoubleSpinBox* wwDBSpinEditStop() const;
  QGroupBox* GroupBoxStopNumber() const;
  QPushButton* ButtonOK() const;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  std::unique_ptr<Ui::TFormIncrementStops> ui;
};

}  // namespace bv

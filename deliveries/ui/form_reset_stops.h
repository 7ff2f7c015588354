#pragma once
// "Select a Stop Value": the small modal picker of one stop value for the selected rows (and,
// in descendants, an increment or a quantity): a spin edit in its group, OK (the default
// button) and Cancel. The spin edit has the focus when the picker shows; OK is enabled when it
// opens and, after a change, only while the value is not 0.

#include <QDialog>
#include <memory>

class QDoubleSpinBox;
class QGroupBox;
class QPushButton;

namespace Ui {
class TFormResetStops;
}

namespace bv {

class TFormResetStops : public QDialog {
  Q_OBJECT
 public:
  explicit TFormResetStops(QWidget* Parent = nullptr);
  ~TFormResetStops() override;

  double Value() const;
  void SetValue(double Value);
  QDoubleSpinBox* wwDBSpinEditStop() const;
  QGroupBox* GroupBoxStopNumber() const;
  QPushButton* ButtonOK() const;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  std::unique_ptr<Ui::TFormResetStops> ui;
};

}  // namespace bv

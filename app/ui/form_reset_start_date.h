#pragma once
// Asks for a new meals start date and, where the agency recertifies its clients, a
// recertification date. The caller fills the dates and writes them back on OK.

#include <QDialog>
#include <memory>

#include "engine/support/date_time.h"

namespace Ui {
class TFormResetStartDate;
}

namespace bv {

class TFormResetStartDate : public QDialog {
  Q_OBJECT
 public:
  explicit TFormResetStartDate(QWidget* Parent = nullptr);
  ~TFormResetStartDate() override;

  cairn::TDateTime StartDate() const;
  void SetStartDate(cairn::TDateTime Value);
  cairn::TDateTime RecertificationDate() const;
  void SetRecertificationDate(cairn::TDateTime Value);
  // Hides the recertification row; the start-date row takes its place.
  void SetRecertificationShown(bool Shown);

 private slots:
  void on_ButtonOK_clicked();
  void on_ButtonCancel_clicked();

 private:
  std::unique_ptr<Ui::TFormResetStartDate> ui;
};

}  // namespace bv

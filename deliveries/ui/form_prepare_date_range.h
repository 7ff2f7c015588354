#pragma once
// "Prepare a Range of Dates": the first and last date (in the shared date edit, with the day of
// the week after the date), the weekdays to prepare (the agency's
// delivery days checked when it opens) and the kind of delivery, whose first letter the caller
// uses. Moving the start past the end puts the end a week after it; moving the end before the
// start puts the start a week before it.

#include <QDialog>
#include <array>
#include <string>

#include "engine/support/date_time.h"

class QCheckBox;
class QComboBox;

namespace bv {

class TDataModule1;
class TDBDateEdit;

class TFormPrepareDateRange : public QDialog {
  Q_OBJECT
 public:
  explicit TFormPrepareDateRange(TDataModule1& Module, QWidget* Parent = nullptr);

  TDBDateEdit* DateTimePickerStart() const { return FStart; }
  TDBDateEdit* DateTimePickerEnd() const { return FEnd; }
  QComboBox* wwDBComboBoxDeliveryType() const { return FDeliveryType; }
  // Monday first.
  QCheckBox* CheckBoxDay(int Index) const { return FDays.at(static_cast<size_t>(Index)); }

  cairn::TDateTime StartDate() const;
  cairn::TDateTime EndDate() const;
  void SetDates(cairn::TDateTime Start, cairn::TDateTime End);
  // The first letter of the chosen kind ("A", "O", "E", "S", "B").
  std::string DeliveryTypeLetter() const;
  // Whether the weekday of Date is checked.
  bool DayChecked(cairn::TDateTime Date) const;

  void FormShow();
  void wwDBDateTimePickerStartChange();
  void wwDBDateTimePickerEndChange();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TDataModule1& FModule;
  TDBDateEdit* FStart;
  TDBDateEdit* FEnd;
  QComboBox* FDeliveryType;
  std::array<QCheckBox*, 7> FDays{};
  bool FShown = false;
};

}  // namespace bv

#pragma once
// The list module's small dialogs: the date whose requests are deleted, the weekdays whose
// members are hidden, the quantity set on the selected members, and the module's about box.

#include <QDialog>
#include <vector>

#include "engine/support/date_time.h"

class QListWidget;
class QPushButton;
class QSpinBox;

namespace bv {

class TDBDateEdit;

// "Specify the date for deletion": a date that starts at today.
class TFormDeleteDeliveryRequestsDate : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDeleteDeliveryRequestsDate(QWidget* Parent = nullptr);
  TDBDateEdit* DateEdit() const { return FDate; }
  cairn::TDateTime SelectedDate() const;

 private:
  TDBDateEdit* FDate;
};

// "Hide Delivery Days": OK only while a day is checked.
class TFormHideDeliveryDays : public QDialog {
  Q_OBJECT
 public:
  explicit TFormHideDeliveryDays(QWidget* Parent = nullptr);
  QListWidget* CheckListDays() const { return FDays; }
  QPushButton* ButtonOK() const { return FOK; }
  // Sunday first, as the weekday counts go.
  std::vector<bool> CheckedDaysSundayFirst() const;

 private:
  QListWidget* FDays;
  QPushButton* FOK;
};

// "Set Quantity": a whole number from 0 to 999, starting at 1.
class TFormSetQuantity : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSetQuantity(QWidget* Parent = nullptr);
  QSpinBox* SpinQuantity() const { return FQuantity; }
  int Quantity() const;

 private:
  QSpinBox* FQuantity;
};

// "About..." the module.
class TFormListsAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TFormListsAbout(QWidget* Parent = nullptr);
};

}  // namespace bv

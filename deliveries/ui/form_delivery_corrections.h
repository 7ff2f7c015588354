#pragma once
// The three batch corrections of recorded deliveries: "Delete Delivery Credits" (by service or
// by client), "Shift Deliveries From One Date To Another" and "Reassign Funding to Events and
// Deliveries". Each is created for one use by its command.

#include <QDialog>
#include <vector>

#include "deliveries/delivery_corrections_rules.h"

class QComboBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace bv {

class TDataModule1;
class TDBDateEdit;

// The client lookup of the deletion and reassignment dialogs: "Last, First  (ID)" entries.
QComboBox* NewClientLookUp(QWidget* Parent, const std::vector<TLookupClient>& Clients,
                           const char* Name, const QString& Caption);

class TFormDeleteDelivery : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDeleteDelivery(TDataModule1& Module, QWidget* Parent = nullptr);
  void OKClick();
  void UpdateOK();

 private:
  TDataModule1& FModule;
  std::vector<TLookupClient> FClients;
  QTabWidget* PageControl1;
  TDBDateEdit *DateServicePicker, *DateClientPicker;
  QComboBox *RzComboBoxServices, *RzComboBoxServiceDeliveryType, *ClientLookUp,
      *RzComboBoxClientDeliveryType;
  QPushButton* ButtonOK;
};

class TFormAssignDeliveriesToNewDate : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAssignDeliveriesToNewDate(TDataModule1& Module, QWidget* Parent = nullptr);
  void OKClick();

 private:
  TDataModule1& FModule;
  TDBDateEdit *DateFrom, *DateTo;
  QPushButton* ButtonOK;
};

class TFormReassignFunding : public QDialog {
  Q_OBJECT
 public:
  explicit TFormReassignFunding(TDataModule1& Module, QWidget* Parent = nullptr);
  void OKClick();
  void UpdateOK();

 private:
  TDataModule1& FModule;
  std::vector<TLookupClient> FClients;
  QComboBox *RzComboBoxService, *ClientLookUp, *RzComboBoxFundingSource;
  TDBDateEdit *DateStart, *DateEnd;
  QRadioButton *RadioButtonRemove, *RadioButtonReassign;
  QPushButton* ButtonOK;
};

}  // namespace bv

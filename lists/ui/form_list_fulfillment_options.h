#pragma once
// "List Fulfillment": the list to deliver to, the date, and which members, service and items the
// requests take. Picking a list loads its default options; OK is enabled only while the choices
// are complete.

#include <QDialog>
#include <cstdint>

#include "lists/list_fulfilment.h"

class QComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace bv {

class TDataModuleLists;
class TDBDateEdit;

class TFormListFulfillmentOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TFormListFulfillmentOptions(TDataModuleLists& Lists, QWidget* Parent = nullptr);

  // Picks the list by its key and loads its options; false (with the warning) when it is not
  // among the module's lists.
  bool SelectList(int32_t ListID);
  // The choices as they stand.
  TFulfilmentOptions Options() const;

  QComboBox* ComboBoxList() const { return FList; }
  TDBDateEdit* DateTimePickerDelivery() const { return FDate; }
  QRadioButton* Confirmed(TConfirmedChoice Choice) const;
  QRadioButton* RadioButtonClientsService() const { return FOwnService; }
  QRadioButton* RadioButtonSelectedService() const { return FSelectedService; }
  QComboBox* ComboBoxService() const { return FService; }
  QRadioButton* RadioButtonServiceDefaults() const { return FDefaultItems; }
  QRadioButton* RadioButtonSelectedItem() const { return FSelectedItem; }
  QSpinBox* SpinEditQuantity() const { return FQuantity; }
  QComboBox* ComboBoxItem() const { return FItem; }
  QPushButton* ButtonOK() const { return FOK; }

 private:
  void LoadListOptions();
  void CheckOK();
  TDataModuleLists& FLists;
  QComboBox* FList;
  TDBDateEdit* FDate;
  QRadioButton* FConfirmed[4];
  QRadioButton* FOwnService;
  QRadioButton* FSelectedService;
  QComboBox* FService;
  QRadioButton* FDefaultItems;
  QRadioButton* FSelectedItem;
  QSpinBox* FQuantity;
  QComboBox* FItem;
  QPushButton* FOK;
  bool FLoading = false;
};

}  // namespace bv

/*
 * Lets the user choose a list, a delivery date and how the confirmed mark, service and items are
 * to be handled, and reports the result as TFulfilmentOptions. Selecting a list copies its stored
 * options into the widgets, where they can be changed for this delivery; the code here does not
 * write them back. Changes to the widgets lead to CheckOK, which enables OK only while the options
 * are complete. While stored options are being loaded, FLoading silences the pickers' and
 * quantity's handlers, since these would otherwise move the option buttons as if the user had made
 * a choice.
 */
#include "lists/ui/form_list_fulfillment_options.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/qt_text.h"
#include "engine/access/query.h"
#include "lists/data_module_lists.h"
#include "lists/ui/lists_ui_support.h"

namespace bv {

namespace {

// Checks the button, or none for a null one (an exclusive group otherwise keeps one checked).
void CheckOnly(QButtonGroup& Group, QAbstractButton* Button) {
  // An exclusive group refuses to uncheck its checked button, so exclusiveness is lifted for the
  // loop. setChecked emits no click, so the click handlers, which also empty pickers, do not run.
  Group.setExclusive(false);
  for (QAbstractButton* B : Group.buttons()) B->setChecked(B == Button);
  Group.setExclusive(true);
}

// The codes are looked up as text, so 12 is searched for as "12". A code that is not among the
// entries gives -1 and shows blank, just like no code at all.
void SelectCode(QComboBox& Combo, const std::optional<int32_t>& Code) {
  Combo.setCurrentIndex(Code ? Combo.findData(QString::number(*Code)) : -1);
}

// toInt answers 0 for text that is no number; Ok tells that apart from a real code 0. No selection
// also gives no value.
std::optional<int32_t> CodeOf(const QComboBox& Combo) {
  if (Combo.currentIndex() < 0) return std::nullopt;
  bool Ok = false;
  const int Value = Combo.currentData().toString().toInt(&Ok);
  return Ok ? std::optional<int32_t>(Value) : std::nullopt;
}

}  // namespace

TFormListFulfillmentOptions::TFormListFulfillmentOptions(TDataModuleLists& Lists, QWidget* Parent)
    : QDialog(Parent), FLists(Lists) {
  setObjectName("FormListFulfillmentOptions");
  setWindowTitle("List Fulfillment");
  auto* Layout = new QVBoxLayout(this);
  auto* Top = new QFormLayout;
  FList = new QComboBox(this);
  FList->setObjectName("ComboBoxList");
  FList->setMinimumContentsLength(30);
  auto* ListLabel = new QLabel("&Select a list to which to deliver:", this);
  ListLabel->setBuddy(FList);
  Top->addRow(ListLabel, FList);
  FDate = NewDateEdit(this, "DateTimePickerDelivery", std::nullopt);
  // Shown with its weekday first, as the weekday decides the route.
  FDate->SetDisplayFormat("dddd mmm d, yyyy");
  FDate->SetValue(cairn::Today());
  auto* DateLabel = new QLabel("&Delivery Date:", this);
  DateLabel->setBuddy(FDate);
  Top->addRow(DateLabel, FDate);
  Layout->addLayout(Top);

  auto* Confirmed = new QGroupBox("Confirmed Checkbox should be", this);
  Confirmed->setObjectName("RadioGroupConfirmed");
  auto* ConfirmedLayout = new QHBoxLayout(Confirmed);
  auto* ConfirmedGroup = new QButtonGroup(Confirmed);
  const char* ConfirmedCaptions[] = {"Checked", "Unchecked", "Unknown", "Irrelevant"};
  for (int I = 0; I < 4; ++I) {
    FConfirmed[I] = new QRadioButton(ConfirmedCaptions[I], Confirmed);
    FConfirmed[I]->setObjectName(QString("RadioConfirmed") + ConfirmedCaptions[I]);
    ConfirmedGroup->addButton(FConfirmed[I], I + 1);
    ConfirmedLayout->addWidget(FConfirmed[I]);
  }
  Layout->addWidget(Confirmed);

  auto* Service = new QGroupBox("Service to Use", this);
  auto* ServiceLayout = new QGridLayout(Service);
  auto* ServiceGroup = new QButtonGroup(Service);
  FOwnService = new QRadioButton("Client's Own Service", Service);
  FOwnService->setObjectName("RadioButtonClientsService");
  FSelectedService = new QRadioButton("Selected Service:", Service);
  FSelectedService->setObjectName("RadioButtonSelectedService");
  ServiceGroup->addButton(FOwnService, scClientsOwn);
  ServiceGroup->addButton(FSelectedService, scSelected);
  FService = new QComboBox(Service);
  FService->setObjectName("ComboBoxService");
  FillPickList(*FService, Lists.QueryServices(), "Service_Desc", "Service_ID");
  ServiceLayout->addWidget(FOwnService, 0, 0, 1, 2);
  ServiceLayout->addWidget(FSelectedService, 1, 0);
  ServiceLayout->addWidget(FService, 1, 1);
  ServiceLayout->setColumnStretch(1, 1);
  Layout->addWidget(Service);

  auto* Items = new QGroupBox("Items to Deliver", this);
  auto* ItemsLayout = new QGridLayout(Items);
  auto* ItemsGroup = new QButtonGroup(Items);
  FDefaultItems = new QRadioButton("Defaults for the service to be used", Items);
  FDefaultItems->setObjectName("RadioButtonServiceDefaults");
  FSelectedItem = new QRadioButton("Selected Item:", Items);
  FSelectedItem->setObjectName("RadioButtonSelectedItem");
  ItemsGroup->addButton(FDefaultItems, icServiceDefaults);
  ItemsGroup->addButton(FSelectedItem, icSelected);
  FQuantity = new QSpinBox(Items);
  FQuantity->setObjectName("SpinEditQuantity");
  // 0 stands for the service's defaults; a selected item takes 1 to 99.
  FQuantity->setRange(0, 99);
  FItem = new QComboBox(Items);
  FItem->setObjectName("ComboBoxItem");
  FillPickList(*FItem, Lists.QueryItems(), "Meal_Item", "Item_ID");
  ItemsLayout->addWidget(FDefaultItems, 0, 0, 1, 3);
  ItemsLayout->addWidget(FSelectedItem, 1, 0);
  ItemsLayout->addWidget(FQuantity, 1, 1);
  ItemsLayout->addWidget(FItem, 1, 2);
  ItemsLayout->setColumnStretch(2, 1);
  Layout->addWidget(Items);
  Layout->addStretch();
  // The button must exist before the handlers below are connected, because they reach it through
  // CheckOK.
  FOK = AddOKCancel(*this, *Layout);
  FOK->setEnabled(false);

  // Filled before its change signal is connected, so that filling it does not load a list's
  // options.
  FillPickList(*FList, Lists.QueryListLookup(), "List_Name", "Record_ID");
  connect(FList, &QComboBox::currentIndexChanged, this, [this] {
    if (FLoading) return;
    LoadListOptions();
  });
  connect(FDate, &TDBDateEdit::dateChanged, this, [this] { CheckOK(); });
  for (QButtonGroup* Group : {ConfirmedGroup, ServiceGroup, ItemsGroup})
    connect(Group, &QButtonGroup::idClicked, this, [this] { CheckOK(); });
  connect(FOwnService, &QRadioButton::clicked, this, [this] {
    const QSignalBlocker Quiet(FService);
    FService->setCurrentIndex(-1);
    CheckOK();
  });
  // Blocking the quantity is what makes this click hold. With a quantity of 3, going back to 0
  // would otherwise run the quantity's own handler, which checks "Selected Item" again.
  connect(FDefaultItems, &QRadioButton::clicked, this, [this] {
    const QSignalBlocker QuietItem(FItem);
    const QSignalBlocker QuietQuantity(FQuantity);
    FItem->setCurrentIndex(-1);
    FQuantity->setValue(0);
    CheckOK();
  });
  // Only a real pick moves the button to "Selected Service". An emptied picker (-1) leaves the
  // buttons alone and just checks OK again.
  connect(FService, &QComboBox::currentIndexChanged, this, [this, ServiceGroup](int Index) {
    if (FLoading) return;
    if (Index >= 0) CheckOnly(*ServiceGroup, FSelectedService);
    CheckOK();
  });
  connect(FItem, &QComboBox::currentIndexChanged, this, [this, ItemsGroup](int Index) {
    if (FLoading) return;
    if (Index >= 0) {
      CheckOnly(*ItemsGroup, FSelectedItem);
      // A selected item needs at least one piece, so 0 becomes 1 while a quantity of 5 stays. The
      // signal is blocked because the button is already set and CheckOK follows anyway.
      if (FQuantity->value() == 0) {
        const QSignalBlocker Quiet(FQuantity);
        FQuantity->setValue(1);
      }
    }
    CheckOK();
  });
  // A changed quantity counts as choosing a selected item, so the button follows it.
  connect(FQuantity, &QSpinBox::valueChanged, this, [this, ItemsGroup] {
    if (FLoading) return;
    CheckOnly(*ItemsGroup, FSelectedItem);
    CheckOK();
  });
  resize(sizeHint().expandedTo(QSize(480, 0)));
}

// Gives null for a choice outside ccChecked to ccIrrelevant, so callers must be ready for no
// button.
QRadioButton* TFormListFulfillmentOptions::Confirmed(TConfirmedChoice Choice) const {
  return Choice >= ccChecked && Choice <= ccIrrelevant ? FConfirmed[Choice - 1] : nullptr;
}

// Selects a list from code. When it is not among the entries, a warning is shown and the present
// selection stays.
bool TFormListFulfillmentOptions::SelectList(int32_t ListID) {
  const int Index = FList->findData(QString::number(ListID));
  if (Index < 0) {
    FLists.Module().Prompt().Show(pkWarning, ListNotLocatedText);
    CheckOK();
    return false;
  }
  // Setting the index a combo already has emits no signal, so the options are loaded directly.
  // Selecting the same list again thus puts its stored options back over the user's changes.
  if (FList->currentIndex() == Index)
    LoadListOptions();
  else
    FList->setCurrentIndex(Index);
  return true;
}

void TFormListFulfillmentOptions::LoadListOptions() {
  cairn::TCairnQuery& Lookup = FLists.QueryListLookup();
  const std::optional<int32_t> ID = CodeOf(*FList);
  // With no list chosen, the look-up closed or the row gone, the widgets keep what they show and
  // only OK is worked out again. Locate also moves the look-up to the row read below.
  if (!ID || !Lookup.Active() || !Lookup.Locate("Record_ID", cairn::Variant(*ID), {})) {
    CheckOK();
    return;
  }
  const TFulfilmentOptions O = ListFulfilmentOptions(Lookup);
  // Without this, writing a stored quantity of 2 would check "Selected Item" even for a list that
  // uses the service's defaults.
  FLoading = true;
  const auto Group = [](QAbstractButton* B) { return B->group(); };
  // ccNone has no button, so the whole group is left unchecked; any other choice is shifted down
  // by one to reach its button.
  CheckOnly(*Group(FConfirmed[0]), O.Confirmed == ccNone ? nullptr : FConfirmed[O.Confirmed - 1]);
  CheckOnly(*Group(FOwnService), O.Service == scClientsOwn ? FOwnService
                                 : O.Service == scSelected ? FSelectedService
                                                           : nullptr);
  // A stored service missing from the picker shows blank while "Selected Service" stays checked;
  // Options then reports no ServiceID.
  SelectCode(*FService, O.ServiceID);
  CheckOnly(*Group(FDefaultItems), O.Items == icServiceDefaults ? FDefaultItems
                                   : O.Items == icSelected      ? FSelectedItem
                                                                : nullptr);
  FQuantity->setValue(O.Quantity);
  SelectCode(*FItem, O.ItemID);
  FLoading = false;
  CheckOK();
}

// Builds the options afresh from the widgets, for the caller and for each CheckOK.
TFulfilmentOptions TFormListFulfillmentOptions::Options() const {
  TFulfilmentOptions O;
  O.ListID = CodeOf(*FList);
  O.ListName = FromQString(FList->currentText());
  // An empty date is passed on as 0.
  O.DeliveryDate = FDate->Value().value_or(0);
  for (int I = 0; I < 4; ++I)
    if (FConfirmed[I]->isChecked()) O.Confirmed = static_cast<TConfirmedChoice>(I + 1);
  O.Service = FOwnService->isChecked()        ? scClientsOwn
              : FSelectedService->isChecked() ? scSelected
                                              : scNone;
  // The picker counts only while its button is checked, so a leftover entry under "Client's Own
  // Service" is not reported. The item below is treated the same way, but the quantity is passed
  // on in every case.
  if (O.Service == scSelected) O.ServiceID = CodeOf(*FService);
  O.Items = FDefaultItems->isChecked()   ? icServiceDefaults
            : FSelectedItem->isChecked() ? icSelected
                                         : icNone;
  if (O.Items == icSelected) O.ItemID = CodeOf(*FItem);
  O.Quantity = FQuantity->value();
  return O;
}

// Must run after any change made with signals blocked or under FLoading, or OK would keep its
// earlier state.
void TFormListFulfillmentOptions::CheckOK() {
  FOK->setEnabled(FulfilmentOptionsComplete(Options()));
}

}  // namespace bv

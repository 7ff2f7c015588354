#include "billing/ui/form_items_filter.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "billing/dm_look_ups.h"
#include "billing/ui/billing_lookup_lists.h"
#include "billing/ui/filter_choice_boxes.h"
#include "billing/ui/form_items.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

namespace {

// "OK" (default) and "Cancel", with what else the dialog puts before them.
QHBoxLayout* DialogButtons(QDialog& Dialog, QPushButton*& OK, QPushButton*& Cancel) {
  auto* Buttons = new QHBoxLayout;
  OK = new QPushButton("OK", &Dialog);
  OK->setObjectName("btnOK");
  OK->setDefault(true);
  Cancel = new QPushButton("Cancel", &Dialog);
  Cancel->setObjectName("btnCancel");
  Buttons->addStretch(1);
  Buttons->addWidget(OK);
  Buttons->addWidget(Cancel);
  return Buttons;
}

}  // namespace

TfrmItemsFilter::TfrmItemsFilter(TDataModule1& Core, TfrmItems& List)
    : QDialog(&List), FList(List) {
  setObjectName("frmItemsFilter");
  setWindowTitle("Items Filter");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FType = new QComboBox(this);
  FType->setObjectName("ComboBoxType");
  Form->addRow("&Type:", FType);
  Layout->addLayout(Form);
  auto* Suspended = new QGroupBox("Suspended", this);
  auto* Radios = new QHBoxLayout(Suspended);
  FSuspended = new QButtonGroup(this);
  const std::pair<const char*, TSuspendedChoice> Choices[] = {
      {"&Yes", scYes}, {"&No", scNo}, {"&All", scAll}};
  for (const auto& [Caption, Choice] : Choices) {
    auto* Radio = new QRadioButton(Caption, Suspended);
    FSuspended->addButton(Radio, Choice);
    Radios->addWidget(Radio);
  }
  FSuspended->button(scAll)->setChecked(true);
  Layout->addWidget(Suspended);
  QPushButton *OKButton, *CancelButton;
  QHBoxLayout* Buttons = DialogButtons(*this, OKButton, CancelButton);
  auto* ResetButton = new QPushButton("&Reset", this);
  ResetButton->setObjectName("btnReset");
  Buttons->insertWidget(0, ResetButton);
  Layout->addLayout(Buttons);
  connect(ResetButton, &QPushButton::clicked, this, &TfrmItemsFilter::Reset);
  connect(OKButton, &QPushButton::clicked, this, &TfrmItemsFilter::OK);
  connect(CancelButton, &QPushButton::clicked, this, &TfrmItemsFilter::Cancel);
  FBoxes =
      new TFilterChoiceBoxes(*this, {{FType, &TdmLookUps::tblItemType, "ItemTypeID", "TypeName"}});
}

TItemFilter TfrmItemsFilter::Filter() const {
  return {ChosenID(*FType), static_cast<TSuspendedChoice>(FSuspended->checkedId())};
}

void TfrmItemsFilter::SetFilter(const TItemFilter& Filter) {
  ChooseID(*FType, Filter.ItemTypeID);
  FSuspended->button(Filter.Suspended)->setChecked(true);
}

void TfrmItemsFilter::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FBoxes->Fill();
  FShown = Filter();
}

void TfrmItemsFilter::OK() {
  FBoxes->HidePopups();
  FList.ApplyFilter(Filter());
  accept();
}

void TfrmItemsFilter::Cancel() {
  SetFilter(FShown);
  reject();
}

void TfrmItemsFilter::Reset() {
  SetFilter({});
}

TfrmItemsFind::TfrmItemsFind(TDataModule1& Core, TfrmItems& List)
    : QDialog(&List), FCore(Core), FList(List) {
  setObjectName("frmItemsFind");
  setWindowTitle("Find Item");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FNumber = new QLineEdit(this);
  FNumber->setObjectName("EditItemNo");
  FItem = new QComboBox(this);
  FItem->setObjectName("ComboBoxItem");
  Form->addRow("Item &no.", FNumber);
  Form->addRow("&Item", FItem);
  Layout->addLayout(Form);
  QPushButton *OKButton, *CancelButton;
  Layout->addLayout(DialogButtons(*this, OKButton, CancelButton));
  connect(OKButton, &QPushButton::clicked, this, &TfrmItemsFind::OK);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(FNumber, &QLineEdit::textEdited, this, &TfrmItemsFind::NumberTyped);
  connect(FItem, qOverload<int>(&QComboBox::activated), this, [this](int Index) {
    TdmLookUps* LookUps = TdmLookUps::Current();
    if (Index <= 0 || !LookUps) return;
    TCairnTable& Items = *LookUps->tblItem;
    if (Items.Locate("ItemID", Variant(FItem->itemData(Index).toInt()), {}))
      FNumber->setText(ToQString(Items.FieldByName("ItemNo")->AsString()));
  });
  FItem->installEventFilter(this);
}

void TfrmItemsFind::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (TdmLookUps* LookUps = TdmLookUps::Current())
    FillChoiceCombo(*FItem, *LookUps->tblItem, "ItemID", "ItemDescription");
  FNumber->setFocus(Qt::OtherFocusReason);
}

void TfrmItemsFind::hideEvent(QHideEvent* Event) {
  QDialog::hideEvent(Event);
  FNumber->clear();
  FItem->setCurrentIndex(0);
}

void TfrmItemsFind::NumberTyped() {
  TdmLookUps* LookUps = TdmLookUps::Current();
  if (!LookUps) return;
  TCairnTable& Items = *LookUps->tblItem;
  TdmLookUps::OpenLookUp(Items);
  const std::string Number = FromQString(FNumber->text());
  if (!Number.empty() && Items.Locate("ItemNo", Variant(Number), {}))
    ChooseByKey(*FItem, ToQString(Items.FieldByName("ItemID")->AsString()));
  else
    FItem->setCurrentIndex(0);
}

void TfrmItemsFind::OK() {
  FItem->hidePopup();
  if (!FNumber->text().isEmpty() && FItem->currentIndex() <= 0) {
    NumberTyped();
    if (FItem->currentIndex() <= 0) {
      FNumber->selectAll();
      FCore.Prompt().Show(pkWarning, ItemNoNotFoundText(FromQString(FNumber->text())));
      return;
    }
  }
  if (FItem->currentIndex() > 0 && !FList.GotoID(FItem->currentData().toInt())) {
    FCore.Prompt().Show(pkError, NameNotFoundText(FromQString(FItem->currentText())));
    return;
  }
  accept();
}

bool TfrmItemsFind::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FItem && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
    FItem->setCurrentIndex(0);
    FNumber->clear();
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

}  // namespace bv

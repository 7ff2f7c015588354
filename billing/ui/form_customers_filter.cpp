#include "billing/ui/form_customers_filter.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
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
#include "billing/ui/form_customers.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using namespace cairn;

TfrmCustomersFilter::TfrmCustomersFilter(TDataModule1& Core, TfrmCustomers& List)
    : QDialog(&List), FList(List) {
  setObjectName("frmCustomersFilter");
  setWindowTitle("Customers Filter");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FCurrency = new QComboBox(this);
  FCurrency->setObjectName("ComboBoxCurrency");
  FType = new QComboBox(this);
  FType->setObjectName("ComboBoxType");
  FSalesman = new QComboBox(this);
  FSalesman->setObjectName("ComboBoxSalesman");
  FSalesman->hide();
  Form->addRow("&Currency:", FCurrency);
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
  auto* Buttons = new QHBoxLayout;
  auto* ResetButton = new QPushButton("&Reset", this);
  ResetButton->setObjectName("btnReset");
  auto* OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("btnOK");
  OKButton->setDefault(true);
  auto* CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("btnCancel");
  Buttons->addWidget(ResetButton);
  Buttons->addStretch(1);
  Buttons->addWidget(OKButton);
  Buttons->addWidget(CancelButton);
  Layout->addLayout(Buttons);
  connect(ResetButton, &QPushButton::clicked, this, &TfrmCustomersFilter::Reset);
  connect(OKButton, &QPushButton::clicked, this, &TfrmCustomersFilter::OK);
  connect(CancelButton, &QPushButton::clicked, this, &TfrmCustomersFilter::Cancel);
  FBoxes = new TFilterChoiceBoxes(
      *this, {{FCurrency, &TdmLookUps::tblCurrency, "CurrencyID", "CurrencyName"},
              {FType, &TdmLookUps::tblCusType, "CustomerTypeCD", "TypeName"},
              {FSalesman, &TdmLookUps::tblSalesman, "SalesmanID", "FullName"}});
}

int32_t TfrmCustomersFilter::SalesmanID() const {
  return ChosenID(*FSalesman);
}
void TfrmCustomersFilter::SetSalesmanID(int32_t Value) {
  ChooseID(*FSalesman, Value);
}
int32_t TfrmCustomersFilter::CurrencyID() const {
  return ChosenID(*FCurrency);
}
void TfrmCustomersFilter::SetCurrencyID(int32_t Value) {
  ChooseID(*FCurrency, Value);
}
std::string TfrmCustomersFilter::CustomerTypeCD() const {
  return FromQString(FType->currentData().toString());
}
void TfrmCustomersFilter::SetCustomerTypeCD(const std::string& Value) {
  ChooseByKey(*FType, ToQString(Value));
}
TSuspendedChoice TfrmCustomersFilter::Suspended() const {
  return static_cast<TSuspendedChoice>(FSuspended->checkedId());
}
void TfrmCustomersFilter::SetSuspended(TSuspendedChoice Value) {
  FSuspended->button(Value)->setChecked(true);
}
QRadioButton* TfrmCustomersFilter::RadioSuspended(TSuspendedChoice Choice) const {
  return static_cast<QRadioButton*>(FSuspended->button(Choice));
}

TCustomerFilter TfrmCustomersFilter::Filter() const {
  return {SalesmanID(), CustomerTypeCD(), CurrencyID(), Suspended()};
}

void TfrmCustomersFilter::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Names changed meanwhile; the choices stay.
  FBoxes->Fill();
  FShown = Filter();
}

void TfrmCustomersFilter::OK() {
  FBoxes->HidePopups();
  FList.ApplyFilter(Filter());
  accept();
}

void TfrmCustomersFilter::Cancel() {
  SetSalesmanID(FShown.SalesmanID);
  SetCustomerTypeCD(FShown.CustomerTypeCD);
  SetCurrencyID(FShown.CurrencyID);
  SetSuspended(FShown.Suspended);
  reject();
}

void TfrmCustomersFilter::Reset() {
  FBoxes->Empty();
  SetSuspended(scAll);
}

TfrmCustomersFind::TfrmCustomersFind(TDataModule1& Core, TfrmCustomers& List)
    : QDialog(&List), FCore(Core), FList(List) {
  setObjectName("frmCustomersFind");
  setWindowTitle("Find Customer");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FNumber = new QLineEdit(this);
  FNumber->setObjectName("EditCustomerNo");
  FName = new QComboBox(this);
  FName->setObjectName("ComboBoxName");
  Form->addRow("Customer &no.", FNumber);
  Form->addRow("&Name", FName);
  Layout->addLayout(Form);
  auto* Buttons = new QHBoxLayout;
  auto* OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("btnOK");
  OKButton->setDefault(true);
  auto* CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("btnCancel");
  Buttons->addStretch(1);
  Buttons->addWidget(OKButton);
  Buttons->addWidget(CancelButton);
  Layout->addLayout(Buttons);
  connect(OKButton, &QPushButton::clicked, this, &TfrmCustomersFind::OK);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(FNumber, &QLineEdit::textEdited, this, &TfrmCustomersFind::NumberTyped);
  connect(FName, qOverload<int>(&QComboBox::activated), this, [this](int Index) {
    TdmLookUps* LookUps = TdmLookUps::Current();
    if (Index <= 0 || !LookUps) return;
    TCairnTable& Customers = *LookUps->tblCustomer;
    if (Customers.Locate("CustomerID", Variant(FName->itemData(Index).toInt()), {}))
      FNumber->setText(ToQString(Customers.FieldByName("CustomerNo")->AsString()));
  });
  FNumber->installEventFilter(this);
  FName->installEventFilter(this);
}

void TfrmCustomersFind::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (TdmLookUps* LookUps = TdmLookUps::Current())
    FillChoiceCombo(*FName, *LookUps->tblCustomer, "CustomerID", "CustomerName");
  FNumber->setFocus(Qt::OtherFocusReason);
}

void TfrmCustomersFind::hideEvent(QHideEvent* Event) {
  QDialog::hideEvent(Event);
  FNumber->clear();
  FWarned.clear();
  FName->setCurrentIndex(0);
  FNumber->setFocus(Qt::OtherFocusReason);
}

void TfrmCustomersFind::NumberTyped() {
  FWarned.clear();
  TdmLookUps* LookUps = TdmLookUps::Current();
  if (!LookUps) return;
  TCairnTable& Customers = *LookUps->tblCustomer;
  TdmLookUps::OpenLookUp(Customers);
  // Exactly that number, case and all.
  const std::string Number = FromQString(FNumber->text());
  if (!Number.empty() && Customers.Locate("CustomerNo", Variant(Number), {}))
    ChooseByKey(*FName, ToQString(Customers.FieldByName("CustomerID")->AsString()));
  else
    FName->setCurrentIndex(0);
}

bool TfrmCustomersFind::CheckNumber() {
  const QString Text = FNumber->text();
  if (Text.isEmpty()) return true;
  NumberTyped();
  if (FName->currentIndex() > 0) return true;
  FNumber->selectAll();
  FName->setCurrentIndex(0);
  FWarned = Text;
  FCore.Prompt().Show(pkWarning, ClientIDNotFoundText(FromQString(Text)));
  return false;
}

void TfrmCustomersFind::OK() {
  FName->hidePopup();
  // A number just warned of as the box was left is not warned of twice.
  if (!FNumber->text().isEmpty() && FName->currentIndex() <= 0) {
    if (FNumber->text() != FWarned) CheckNumber();
    return;
  }
  if (FName->currentIndex() > 0) {
    const std::string Name = FromQString(FName->currentText());
    if (!FList.GotoID(FName->currentData().toInt())) {
      FCore.Prompt().Show(pkError, NameNotFoundText(Name));
      return;
    }
  }
  accept();
}

bool TfrmCustomersFind::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FNumber && Event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(Event)->reason() != Qt::PopupFocusReason && isVisible())
    CheckNumber();
  if (Watched == FName && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
    FName->setCurrentIndex(0);
    FNumber->clear();
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

}  // namespace bv

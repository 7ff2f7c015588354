#include "billing/ui/form_ar_payments_filter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "billing/dm_look_ups.h"
#include "billing/invoice_list_rules.h"
#include "billing/ui/billing_lookup_lists.h"
#include "billing/ui/filter_choice_boxes.h"
#include "billing/ui/form_ar_payments.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

using namespace cairn;

namespace {

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Caption) {
  auto* B = new QPushButton(Caption, Parent);
  B->setObjectName(Name);
  return B;
}

}  // namespace

// ---- "AR Payments Filter"

TfrmARPaymentsFilter::TfrmARPaymentsFilter(TDataModule1& Core, TfrmARPayments& List)
    : QDialog(&List), FList(List) {
  setObjectName("frmARPaymentsFilter");
  setWindowTitle("AR Payments Filter");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  auto* DateRow = new QHBoxLayout;
  FUseDate = new QCheckBox(this);
  FUseDate->setObjectName("CheckBoxDate");
  FDate = NewDateEdit(this, "DateTimePickerDate", DateOf(Now()));
  FDate->setEnabled(false);
  connect(FUseDate, &QCheckBox::toggled, FDate, &QWidget::setEnabled);
  DateRow->addWidget(FUseDate);
  DateRow->addWidget(FDate, 1);
  auto* DateLabel = new QLabel("&Date:", this);
  DateLabel->setBuddy(FUseDate);
  Form->addRow(DateLabel, DateRow);
  FCustomer = new QComboBox(this);
  FCustomer->setObjectName("ComboBoxCustomer");
  FCustomer->setMinimumContentsLength(24);
  Form->addRow("&Customer:", FCustomer);
  FCurrency = new QComboBox(this);
  FCurrency->setObjectName("ComboBoxCurrency");
  FCurrency->hide();
  Layout->addLayout(Form);
  auto* PostedBox = new QGroupBox("Posted", this);
  auto* Radios = new QHBoxLayout(PostedBox);
  FPosted = new QButtonGroup(this);
  const std::pair<const char*, TSuspendedChoice> Choices[] = {
      {"&Yes", scYes}, {"&No", scNo}, {"&All", scAll}};
  for (const auto& [Caption, Choice] : Choices) {
    auto* Radio = new QRadioButton(Caption, PostedBox);
    FPosted->addButton(Radio, Choice);
    Radios->addWidget(Radio);
  }
  FPosted->button(scAll)->setChecked(true);
  Layout->addWidget(PostedBox);
  auto* Buttons = new QHBoxLayout;
  QPushButton* ResetButton = Button(this, "btnReset", "&Reset");
  QPushButton* OKButton = Button(this, "btnOK", "OK");
  OKButton->setDefault(true);
  QPushButton* CancelButton = Button(this, "btnCancel", "Cancel");
  Buttons->addWidget(ResetButton);
  Buttons->addStretch(1);
  Buttons->addWidget(OKButton);
  Buttons->addWidget(CancelButton);
  Layout->addLayout(Buttons);
  connect(ResetButton, &QPushButton::clicked, this, &TfrmARPaymentsFilter::Reset);
  connect(OKButton, &QPushButton::clicked, this, &TfrmARPaymentsFilter::OK);
  connect(CancelButton, &QPushButton::clicked, this, &TfrmARPaymentsFilter::Cancel);
  FBoxes = new TFilterChoiceBoxes(
      *this, {{FCustomer, &TdmLookUps::tblCustomer, "CustomerID", "CustomerName"},
              {FCurrency, &TdmLookUps::tblCurrency, "CurrencyID", "CurrencyName"}});
  static_cast<void>(Core);
}

int32_t TfrmARPaymentsFilter::CustomerID() const {
  return ChosenID(*FCustomer);
}
void TfrmARPaymentsFilter::SetCustomerID(int32_t Value) {
  if (Value > 0 && FCustomer->findData(QString::number(Value)) < 0) FBoxes->Fill();
  ChooseID(*FCustomer, Value);
}
int32_t TfrmARPaymentsFilter::CurrencyID() const {
  return ChosenID(*FCurrency);
}
void TfrmARPaymentsFilter::SetCurrencyID(int32_t Value) {
  ChooseID(*FCurrency, Value);
}
TSuspendedChoice TfrmARPaymentsFilter::Posted() const {
  return static_cast<TSuspendedChoice>(FPosted->checkedId());
}
void TfrmARPaymentsFilter::SetPosted(TSuspendedChoice Value) {
  FPosted->button(Value)->setChecked(true);
}
TDateTime TfrmARPaymentsFilter::Date() const {
  return FUseDate->isChecked() ? TFormDateSelectionBase::FromQDate(FDate->date()) : 0;
}
void TfrmARPaymentsFilter::SetDate(TDateTime Value) {
  FUseDate->setChecked(Value != 0);
  if (Value != 0) FDate->setDate(TFormDateSelectionBase::ToQDate(Value));
}
QRadioButton* TfrmARPaymentsFilter::RadioPosted(TSuspendedChoice Choice) const {
  return static_cast<QRadioButton*>(FPosted->button(Choice));
}

TPaymentFilter TfrmARPaymentsFilter::Filter() const {
  return {CustomerID(), CurrencyID(), Posted(), Date()};
}

void TfrmARPaymentsFilter::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FBoxes->Fill();
  FShown = Filter();
}

void TfrmARPaymentsFilter::OK() {
  FBoxes->HidePopups();
  // A day that is no date is refused there and the dialog stays.
  if (FUseDate->isChecked() && !FDate->CheckDate()) return;
  FList.ApplyFilter(Filter());
  accept();
}

void TfrmARPaymentsFilter::Cancel() {
  SetCustomerID(FShown.CustomerID);
  SetCurrencyID(FShown.CurrencyID);
  SetPosted(FShown.Posted);
  SetDate(FShown.Date);
  reject();
}

void TfrmARPaymentsFilter::Reset() {
  FBoxes->Empty();
  SetPosted(scAll);
  SetDate(0);
}

// ---- "Find Payment"

TfrmARPaymentsFind::TfrmARPaymentsFind(TDataModule1& Core, TfrmARPayments& List)
    : QDialog(&List), FCore(Core), FList(List) {
  setObjectName("frmARPaymentsFind");
  setWindowTitle("Find Payment");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  auto* CustomerRow = new QHBoxLayout;
  FNumber = new QLineEdit(this);
  FNumber->setObjectName("EditCustomerNo");
  FNumber->setMaxLength(10);
  FName = new QComboBox(this);
  FName->setObjectName("ComboBoxName");
  FName->setMinimumContentsLength(24);
  CustomerRow->addWidget(FNumber);
  CustomerRow->addWidget(FName, 1);
  auto* CustomerLabel = new QLabel("&Customer:", this);
  CustomerLabel->setBuddy(FNumber);
  Form->addRow(CustomerLabel, CustomerRow);
  FCheque = new QLineEdit(this);
  FCheque->setObjectName("EditChequeNo");
  FCheque->setMaxLength(8);
  Form->addRow("C&heck no.:", FCheque);
  Layout->addLayout(Form);
  auto* Buttons = new QHBoxLayout;
  QPushButton* OKButton = Button(this, "btnOK", "OK");
  OKButton->setDefault(true);
  QPushButton* CancelButton = Button(this, "btnCancel", "Cancel");
  Buttons->addStretch(1);
  Buttons->addWidget(OKButton);
  Buttons->addWidget(CancelButton);
  Layout->addLayout(Buttons);
  connect(OKButton, &QPushButton::clicked, this, &TfrmARPaymentsFind::OK);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(FNumber, &QLineEdit::textEdited, this, &TfrmARPaymentsFind::NumberTyped);
  connect(FName, qOverload<int>(&QComboBox::activated), this, [this](int Index) {
    TdmLookUps* LookUps = TdmLookUps::Current();
    if (Index <= 0 || !LookUps) return;
    TCairnTable& Customers = *LookUps->tblCustomer;
    TdmLookUps::OpenLookUp(Customers);
    if (Customers.Locate("CustomerID", Variant(FName->itemData(Index).toInt()), {}))
      FNumber->setText(ToQString(Customers.FieldByName("CustomerNo")->AsString()));
  });
  FNumber->installEventFilter(this);
  FName->installEventFilter(this);
}

void TfrmARPaymentsFind::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (TdmLookUps* LookUps = TdmLookUps::Current())
    FillChoiceCombo(*FName, *LookUps->tblCustomer, "CustomerID", "CustomerName");
  FNumber->setFocus(Qt::OtherFocusReason);
}

void TfrmARPaymentsFind::hideEvent(QHideEvent* Event) {
  QDialog::hideEvent(Event);
  FNumber->clear();
  FCheque->clear();
  FWarned.clear();
  FName->setCurrentIndex(0);
  FNumber->setFocus(Qt::OtherFocusReason);
}

void TfrmARPaymentsFind::NumberTyped() {
  FWarned.clear();
  TdmLookUps* LookUps = TdmLookUps::Current();
  if (!LookUps) return;
  TCairnTable& Customers = *LookUps->tblCustomer;
  TdmLookUps::OpenLookUp(Customers);
  // Exactly that number, case and all.
  const std::string Number = FromQString(FNumber->text());
  if (!Number.empty() && Customers.Locate("CustomerNo", Variant(Number), {}) &&
      Customers.FieldByName("CustomerNo")->AsString() == Number)
    ChooseByKey(*FName, ToQString(Customers.FieldByName("CustomerID")->AsString()));
  else
    FName->setCurrentIndex(0);
}

bool TfrmARPaymentsFind::CheckNumber() {
  const QString Text = FNumber->text();
  if (Text.isEmpty()) return true;
  NumberTyped();
  if (FName->currentIndex() > 0) return true;
  FNumber->selectAll();
  FName->setCurrentIndex(0);
  FWarned = Text;
  FCore.Prompt().Show(pkError, FindCustomerNoNotFoundText(FromQString(Text)));
  return false;
}

void TfrmARPaymentsFind::OK() {
  FName->hidePopup();
  if (!FNumber->text().isEmpty() && FName->currentIndex() <= 0) {
    // A number just refused as the box was left is not refused twice.
    if (FNumber->text() == FWarned || !CheckNumber()) return;
  }
  const std::string Cheque = FromQString(FCheque->text());
  const int32_t CustomerID = FName->currentIndex() > 0 ? FName->currentData().toInt() : 0;
  const std::string Name = FromQString(FName->currentText());
  if (CustomerID > 0 || !Cheque.empty()) {
    if (!FList.LocatePayment(CustomerID, Cheque)) {
      QLineEdit* Searched = Cheque.empty() ? FNumber : FCheque;
      Searched->setFocus(Qt::OtherFocusReason);
      Searched->selectAll();
      FCore.Prompt().Show(pkError, CustomerID > 0 && !Cheque.empty()
                                       ? ChequeNotFoundForText(Cheque, Name)
                                   : !Cheque.empty() ? ChequeNotFoundText(Cheque)
                                                     : NoChequesFoundText(Name));
      return;
    }
  }
  accept();
}

bool TfrmARPaymentsFind::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FNumber && Event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(Event)->reason() != Qt::PopupFocusReason && isVisible() &&
      !FNumber->text().isEmpty() && FNumber->text() != FWarned)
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

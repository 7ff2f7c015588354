/*
 * Turns the boxes of the payment list's two search dialogs into calls on that list. The filter
 * dialog gathers its boxes into one TPaymentFilter, which Apply passes on; the same structure is
 * kept in FShown, so RestoreShown can put the choices back through the setters. The find dialog
 * makes one search from its customer and cheque boxes and answers false from Apply when nothing is
 * found. Both constructors create their boxes before registering them with the base class through
 * SetChoiceBoxes or PairNumberAndName.
 */
#include "billing/ui/form_ar_payments_filter.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/data_module1.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "billing/dm_look_ups.h"
#include "billing/invoice_list_rules.h"
#include "billing/ui/form_ar_payments.h"
#include "engine/support/date_time.h"

namespace bv {

using namespace cairn;

// ---- "AR Payments Filter"

TfrmARPaymentsFilter::TfrmARPaymentsFilter(TDataModule1& Core, TfrmARPayments& List)
    : TBillingSearchDialog(Core, List, "frmARPaymentsFilter", "AR Payments Filter"),
      FList(List) {
  auto* DateRow = new QHBoxLayout;
  FUseDate = new QCheckBox(this);
  FUseDate->setObjectName("CheckBoxDate");
  FDate = NewDateEdit(this, "DateTimePickerDate", DateOf(Now()));
  // The edit starts disabled to match the unticked box; the toggled signal only reports later
  // changes.
  FDate->setEnabled(false);
  connect(FUseDate, &QCheckBox::toggled, FDate, &QWidget::setEnabled);
  DateRow->addWidget(FUseDate);
  DateRow->addWidget(FDate, 1);
  auto* DateLabel = new QLabel("&Date:", this);
  DateLabel->setBuddy(FUseDate);
  Form()->addRow(DateLabel, DateRow);
  FCustomer = Combo("ComboBoxCustomer");
  FCustomer->setMinimumContentsLength(24);
  Form()->addRow("&Customer:", FCustomer);
  FCurrency = Combo("ComboBoxCurrency");
  // Though hidden, the currency is still part of Filter and is put back by RestoreShown.
  FCurrency->hide();
  FPosted = AddYesNoAll("Posted", "RadioGroupPosted", true);
  AddButtons(true);
  SetChoiceBoxes({{FCustomer, &TdmLookUps::tblCustomer, "CustomerID", "CustomerName"},
                  {FCurrency, &TdmLookUps::tblCurrency, "CurrencyID", "CurrencyName"}});
}

int32_t TfrmARPaymentsFilter::CustomerID() const {
  return ChosenID(*FCustomer);
}
void TfrmARPaymentsFilter::SetCustomerID(int32_t Value) {
  // A customer the box does not hold yet, such as one added since it was filled, makes the boxes
  // fill again before the choice. Zero and negative values mean no customer and skip this.
  if (Value > 0 && FCustomer->findData(QString::number(Value)) < 0) ChoiceBoxes()->Fill();
  ChooseID(*FCustomer, Value);
}
int32_t TfrmARPaymentsFilter::CurrencyID() const {
  return ChosenID(*FCurrency);
}
void TfrmARPaymentsFilter::SetCurrencyID(int32_t Value) {
  ChooseID(*FCurrency, Value);
}
TSuspendedChoice TfrmARPaymentsFilter::Posted() const {
  // The group's button ids are the TSuspendedChoice values themselves, so this cast and the lookup
  // in SetPosted must stay in step with them.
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
  // With 0 only the tick goes; the edit keeps its last day, which Date ignores while the box is
  // unticked.
  if (Value != 0) FDate->setDate(TFormDateSelectionBase::ToQDate(Value));
}
QRadioButton* TfrmARPaymentsFilter::RadioPosted(TSuspendedChoice Choice) const {
  return Radio(*FPosted, Choice);
}

TPaymentFilter TfrmARPaymentsFilter::Filter() const {
  // The values are matched by position, so their order must follow the fields of TPaymentFilter.
  return {CustomerID(), CurrencyID(), Posted(), Date()};
}

void TfrmARPaymentsFilter::RestoreShown() {
  SetCustomerID(FShown.CustomerID);
  SetCurrencyID(FShown.CurrencyID);
  SetPosted(FShown.Posted);
  SetDate(FShown.Date);
}

bool TfrmARPaymentsFilter::Apply() {
  // A day that is no date is refused there and the dialog stays.
  if (FUseDate->isChecked() && !FDate->CheckDate()) return false;
  FList.ApplyFilter(Filter());
  return true;
}

// ---- "Find Payment"

TfrmARPaymentsFind::TfrmARPaymentsFind(TDataModule1& Core, TfrmARPayments& List)
    : TBillingSearchDialog(Core, List, "frmARPaymentsFind", "Find Payment"), FList(List) {
  auto* CustomerRow = new QHBoxLayout;
  FNumber = Line("EditCustomerNo", 10);
  FName = Combo("ComboBoxName");
  FName->setMinimumContentsLength(24);
  CustomerRow->addWidget(FNumber);
  CustomerRow->addWidget(FName, 1);
  auto* CustomerLabel = new QLabel("&Customer:", this);
  CustomerLabel->setBuddy(FNumber);
  Form()->addRow(CustomerLabel, CustomerRow);
  FCheque = Line("EditChequeNo", 8);
  Form()->addRow("C&heck no.:", FCheque);
  AddButtons(false);
  PairNumberAndName({FNumber, FName, &TdmLookUps::tblCustomer, "CustomerID", "CustomerNo",
                     "CustomerName", pkError, FindCustomerNoNotFoundText, true});
}

void TfrmARPaymentsFind::hideEvent(QHideEvent* Event) {
  TBillingSearchDialog::hideEvent(Event);
  // Only the cheque number is dropped here, on each hiding, so a later search does not inherit it.
  FCheque->clear();
}

bool TfrmARPaymentsFind::Apply() {
  if (!NumberLookedUp()) return false;
  const std::string Cheque = FromQString(FCheque->text());
  const int32_t CustomerID = ChosenKey();
  const std::string Name = FromQString(FName->currentText());
  // With neither a customer nor a cheque number there is nothing to search for, and the dialog is
  // accepted without moving the list.
  if ((CustomerID > 0 || !Cheque.empty()) && !FList.LocatePayment(CustomerID, Cheque)) {
    // A cheque number, when given, is the box to correct, even if a customer was chosen too.
    QLineEdit* Searched = Cheque.empty() ? FNumber : FCheque;
    Searched->setFocus(Qt::OtherFocusReason);
    Searched->selectAll();
    Core().Prompt().Show(pkError, CustomerID > 0 && !Cheque.empty() ? ChequeNotFoundForText(Cheque, Name)
                                  : !Cheque.empty()                   ? ChequeNotFoundText(Cheque)
                                                                      : NoChequesFoundText(Name));
    return false;
  }
  return true;
}

}  // namespace bv

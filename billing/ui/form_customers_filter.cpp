/*
 * Two dialogs gather choices about customers and hand them to the list when confirmed. The filter
 * dialog turns its boxes and radio buttons into one TCustomerFilter; the same value is remembered
 * on showing and written back through the setters to undo changes. The find dialog pairs a number
 * with a name and moves the list to that customer. In both, Apply reports success, and false keeps
 * the dialog open.
 */
#include "billing/ui/form_customers_filter.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "billing/dm_look_ups.h"
#include "billing/ui/billing_lookup_lists.h"
#include "billing/ui/form_customers.h"

namespace bv {

TfrmCustomersFilter::TfrmCustomersFilter(TDataModule1& Core, TfrmCustomers& List)
    : TBillingSearchDialog(Core, List, "frmCustomersFilter", "Customers Filter"), FList(List) {
  FCurrency = Combo("ComboBoxCurrency");
  FType = Combo("ComboBoxType");
  FSalesman = Combo("ComboBoxSalesman");
  // Hidden and given no row, yet still filled below and read by Filter(), so a salesman set
  // through SetSalesmanID does take part in the filter.
  FSalesman->hide();
  Form()->addRow("&Currency:", FCurrency);
  Form()->addRow("&Type:", FType);
  FSuspended = AddYesNoAll("Suspended", "RadioGroupSuspended", true);
  AddButtons(true);
  SetChoiceBoxes({{FCurrency, &TdmLookUps::tblCurrency, "CurrencyID", "CurrencyName"},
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
  // The type's key is a text code, so ChosenID does not fit. With no current item the data is an
  // invalid QVariant, which converts to an empty string.
  return FromQString(FType->currentData().toString());
}
void TfrmCustomersFilter::SetCustomerTypeCD(const std::string& Value) {
  ChooseByKey(*FType, ToQString(Value));
}
TSuspendedChoice TfrmCustomersFilter::Suspended() const {
  // The button ids are the TSuspendedChoice values, and SetSuspended finds its button by the same
  // number; the two must stay in step.
  return static_cast<TSuspendedChoice>(FSuspended->checkedId());
}
void TfrmCustomersFilter::SetSuspended(TSuspendedChoice Value) {
  FSuspended->button(Value)->setChecked(true);
}
QRadioButton* TfrmCustomersFilter::RadioSuspended(TSuspendedChoice Choice) const {
  return Radio(*FSuspended, Choice);
}

TCustomerFilter TfrmCustomersFilter::Filter() const {
  // The order has to match the fields of TCustomerFilter: the salesman and the currency are both
  // int32_t, so swapping them would still compile.
  return {SalesmanID(), CustomerTypeCD(), CurrencyID(), Suspended()};
}

void TfrmCustomersFilter::RestoreShown() {
  SetSalesmanID(FShown.SalesmanID);
  SetCustomerTypeCD(FShown.CustomerTypeCD);
  SetCurrencyID(FShown.CurrencyID);
  SetSuspended(FShown.Suspended);
}

bool TfrmCustomersFilter::Apply() {
  FList.ApplyFilter(Filter());
  return true;
}

TfrmCustomersFind::TfrmCustomersFind(TDataModule1& Core, TfrmCustomers& List)
    : TBillingSearchDialog(Core, List, "frmCustomersFind", "Find Customer"), FList(List) {
  FNumber = Line("EditCustomerNo");
  FName = Combo("ComboBoxName");
  Form()->addRow("Customer &no.", FNumber);
  Form()->addRow("&Name", FName);
  AddButtons(false);
  PairNumberAndName({FNumber, FName, &TdmLookUps::tblCustomer, "CustomerID", "CustomerNo",
                     "CustomerName", pkWarning, ClientIDNotFoundText, true});
}

bool TfrmCustomersFind::Apply() {
  // The number is settled first; if that fails, the list is not moved.
  if (!NumberLookedUp()) return false;
  // Key 0 means no customer is chosen: the list stays where it is and the dialog closes. With key
  // 17 and a filter that hides customer 17, GotoID fails, the message names the customer and the
  // dialog stays open.
  if (const int32_t ID = ChosenKey(); ID != 0 && !FList.GotoID(ID)) {
    Core().Prompt().Show(pkError, ListNameNotFoundText(FromQString(FName->currentText())));
    return false;
  }
  return true;
}

}  // namespace bv

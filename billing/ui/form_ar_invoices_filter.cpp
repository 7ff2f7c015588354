/*
 * Reads and sets the choices of two dialogs that work on the invoice list they are given. The
 * filter dialog turns its boxes into one TInvoiceFilter value and back, and hands that value to
 * the list, which does the filtering. The find dialog filters nothing: it locates a record in the
 * list's own table, then makes the grid follow. Both keep a reference to the list, so the list
 * must outlive them.
 */
#include "billing/ui/form_ar_invoices_filter.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "app/data_module1.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/qt_text.h"
#include "billing/dm_look_ups.h"
#include "billing/ui/form_ar_invoices.h"
#include "engine/access/dataset/variant.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

TfrmARInvoicesFilter::TfrmARInvoicesFilter(TDataModule1& Core, TfrmARInvoices& List)
    : TBillingSearchDialog(Core, List, "frmARInvoicesFilter", "AR Invoices Filter"),
      FList(List) {
  FCustomer = Combo("ComboBoxCustomer");
  FCurrency = Combo("ComboBoxCurrency");
  FDescription = Line("EditDescription", 60);
  Form()->addRow("C&ustomer:", FCustomer);
  Form()->addRow("Cu&rrency:", FCurrency);
  Form()->addRow("&Description:", FDescription);
  FPosted = AddYesNoAll("Posted?", "RadioGroupPosted", false);
  FPrinted = AddYesNoAll("Printed?", "RadioGroupPrinted", false);
  AddButtons(true);
  SetChoiceBoxes({{FCustomer, &TdmLookUps::tblCustomer, "CustomerID", "CustomerName"},
                  {FCurrency, &TdmLookUps::tblCurrency, "CurrencyID", "CurrencyName"}});
}

int32_t TfrmARInvoicesFilter::CustomerID() const {
  return ChosenID(*FCustomer);
}
void TfrmARInvoicesFilter::SetCustomerID(int32_t Value) {
  ChooseID(*FCustomer, Value);
}
int32_t TfrmARInvoicesFilter::CurrencyID() const {
  return ChosenID(*FCurrency);
}
void TfrmARInvoicesFilter::SetCurrencyID(int32_t Value) {
  ChooseID(*FCurrency, Value);
}
QRadioButton* TfrmARInvoicesFilter::RadioPosted(TYesNoAll Choice) const {
  return Radio(*FPosted, Choice);
}
QRadioButton* TfrmARInvoicesFilter::RadioPrinted(TYesNoAll Choice) const {
  return Radio(*FPrinted, Choice);
}

TInvoiceFilter TfrmARInvoicesFilter::Filter() const {
  // The values are matched to the struct's members by position, so swapping the two integer IDs
  // would still compile. The radio buttons' group ids must equal the TYesNoAll values, since
  // checkedId() is cast straight to that type.
  return {CustomerID(), CurrencyID(), FromQString(FDescription->text()),
          static_cast<TYesNoAll>(FPosted->checkedId()),
          static_cast<TYesNoAll>(FPrinted->checkedId())};
}

void TfrmARInvoicesFilter::SetFilter(const TInvoiceFilter& Filter) {
  SetCustomerID(Filter.CustomerID);
  SetCurrencyID(Filter.CurrencyID);
  FDescription->setText(ToQString(Filter.Description));
  // Looks the button up by the same id that Filter() reads. QButtonGroup::button() gives null for
  // an id it does not hold, so each choice passed in needs a button in the group.
  FPosted->button(Filter.Posted)->setChecked(true);
  FPrinted->button(Filter.Printed)->setChecked(true);
}

void TfrmARInvoicesFilter::RestoreShown() {
  // The description typed stays.
  TInvoiceFilter Shown = FShown;
  // SetFilter writes every box, so the typed text is put into the copy first; otherwise the
  // description held in FShown would overwrite it.
  Shown.Description = FromQString(FDescription->text());
  SetFilter(Shown);
}

bool TfrmARInvoicesFilter::Apply() {
  FList.ApplyFilter(Filter());
  return true;
}

void TfrmARInvoicesFilter::ResetOwn() {
  FDescription->clear();
}

// ---- Find

TfrmARInvoicesFind::TfrmARInvoicesFind(TDataModule1& Core, TfrmARInvoices& List)
    : TBillingSearchDialog(Core, List, "frmARInvoicesFind", "Find Invoice"), FList(List) {
  FNumber = Line("EditCustomerNo", 10);
  FCustomer = Combo("ComboBoxCustomer");
  FInvoiceNo = Line("EditInvoiceNo", 10);
  Form()->addRow("Customer &no.:", FNumber);
  Form()->addRow("&Customer:", FCustomer);
  Form()->addRow("&Invoice no.:", FInvoiceNo);
  AddButtons(false);
  PairNumberAndName({FNumber, FCustomer, &TdmLookUps::tblCustomer, "CustomerID", "CustomerNo",
                     "CustomerName", pkWarning, FindCustomerNoNotFoundText});
}

void TfrmARInvoicesFind::hideEvent(QHideEvent* Event) {
  TBillingSearchDialog::hideEvent(Event);
  // Apply must read the number while the dialog is still shown, because hiding empties the box.
  FInvoiceNo->clear();
}

// Searches by the most specific input given: customer and number together, then number alone, then
// customer alone. With customer 12 and number "1047" only an invoice matching both is found. With
// both empty it succeeds and leaves the list where it was.
bool TfrmARInvoicesFind::Apply() {
  if (!NumberLookedUp()) return false;
  const int32_t CustomerID = ChosenKey();
  const std::string CustomerName = FromQString(FCustomer->currentText());
  const std::string InvoiceNo = FromQString(FInvoiceNo->text());
  TCairnTable& Table = FList.Table1();
  // Not found: the warning, and the searched box selected for another try.
  const auto Found = [&](bool Located, const std::string& Warning, QLineEdit* Searched) {
    // Locate has already run as the argument of this call, so the table stands on its result. The
    // grid is reloaded before the model is asked for that record's row.
    FList.DBGrid1()->Reload();
    if (Located) {
      FList.DBGrid1()->SetCurrentRow(FList.DBGrid1()->Model()->CurrentRecordRow());
      return true;
    }
    Core().Prompt().Show(pkWarning, Warning);
    Searched->setFocus(Qt::OtherFocusReason);
    Searched->selectAll();
    return false;
  };
  if (!InvoiceNo.empty() && CustomerID > 0)
    return Found(Table.Locate("CustomerID;InvoiceNo",
                              VarArrayOf({Variant(CustomerID), Variant(InvoiceNo)}), {}),
                 InvoiceNotFoundForText(InvoiceNo, CustomerName), FInvoiceNo);
  if (!InvoiceNo.empty())
    return Found(Table.Locate("InvoiceNo", Variant(InvoiceNo), {}), InvoiceNotFoundText(InvoiceNo),
                 FInvoiceNo);
  if (CustomerID > 0)
    return Found(Table.Locate("CustomerID", Variant(CustomerID), {}),
                 NoInvoicesForText(CustomerName), FNumber);
  return true;
}

}  // namespace bv

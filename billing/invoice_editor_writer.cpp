#include "billing/invoice_editor_writer.h"

#include <cmath>

#include "billing/billing_list_rules.h"
#include "billing/invoice_editor.h"

namespace bv {

TEditorInvoiceWriter::TEditorInvoiceWriter(TDataModule1& Core)
    : FEditor(std::make_unique<TInvoiceEditor>(Core)) {
  // A run writes all its invoices in one transaction.
  FEditor->KeepRunLookups();
}

TEditorInvoiceWriter::~TEditorInvoiceWriter() = default;

std::optional<std::string> TEditorInvoiceWriter::Write(const TGeneratedInvoice& Invoice) {
  TInvoiceEditor& E = *FEditor;
  E.New();
  try {
    E.SetCustomerID(Invoice.CustomerID);
    // The recipient and type of the run replace the customer's own.
    E.SetRecipID(Invoice.Recip_ID.value_or(""));
    E.SetCustomerType(Invoice.CustomerType);
    E.SetFundCD(Invoice.Fund_Cd);
    E.SetInvoiceDate(Invoice.InvoiceDate);
    E.SetGLPeriod(Invoice.GLPeriod);
    E.SetGLYear(Invoice.GLYear);
    E.SetDescription(Invoice.Description);
    for (const TGeneratedLine& L : Invoice.Lines) {
      TNewInvoiceLine Line;
      Line.ItemID = L.ItemID;
      Line.Quantity = L.Quantity;
      Line.UnitPrice =
          TCurrency::FromScaled(static_cast<int64_t>(std::llround(L.UnitPrice * TCurrency::Scale)));
      Line.ItemOvDesc = L.ItemOvDesc;
      E.AddLine(Line);
    }
    // Save checks first and refuses before writing anything.
    E.Save();
  } catch (const EBillingFieldRefused& Refused) {
    E.Cancel();
    return std::string(Refused.what());
  }
  return std::nullopt;
}

}  // namespace bv

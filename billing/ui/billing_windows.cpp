#include "billing/ui/billing_windows.h"

#include "app/ui/window_catalogue.h"
#include "billing/invoice_editor_writer.h"
#include "billing/ui/form_ar_invoice.h"
#include "billing/ui/form_ar_invoices.h"
#include "billing/ui/form_ar_payment.h"
#include "billing/ui/form_ar_payments.h"
#include "billing/ui/form_ar_payments_post.h"
#include "billing/ui/form_ar_reports.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_banks.h"
#include "billing/ui/form_company.h"
#include "billing/ui/form_currencies.h"
#include "billing/ui/form_customers.h"
#include "billing/ui/form_export_statements.h"
#include "billing/ui/form_generate_invoices.h"
#include "billing/ui/form_invoices_post.h"
#include "billing/ui/form_invoices_print.h"
#include "billing/ui/form_item_search.h"
#include "billing/ui/form_items.h"
#include "billing/ui/form_reset_balances.h"
#include "billing/ui/form_sales_lists.h"
#include "billing/ui/form_warehouses.h"

namespace bv {

void RegisterBillingWindows() {
  TWindowCatalogue::Instance().RegisterModuleWindow(
      "FormARSystem", [](TDataModule1& Module) -> QWidget* { return new TFormARSystem(Module); });
  // The billing windows, by the component names the billing main window opens them by.
  TFormARSystem::RegisterBillingForm("frmCurrencies", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmCurrencies(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmBanks", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmBanks(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmWarehouses", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmWarehouses(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmCustomers", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmCustomers(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmItems", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmItems(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmItemTypes", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmItemTypes(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmTaxes", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmTaxes(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmSalesmen", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmSalesmen(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmCusTypes", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmCusTypes(Owner.Core(), &Owner);
  });
  // The item picker, for the invoice lines.
  TFormARSystem::RegisterBillingForm("frmItemSearch", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmItemSearch(Owner.Core(), &Owner);
  });
  // The invoice window, taken in hand by its opener (NewInvoice, OpenInvoice, CopyInvoice).
  TFormARSystem::RegisterBillingForm(InvoiceFormName, [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmARInvoice(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmARInvoices", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmARInvoices(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmARReports", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmARReports(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmCompany", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmCompany(Owner.Core(), &Owner);
  });
  // The generation writes its invoices through the invoice editor.
  TFormARSystem::RegisterBillingForm("FormGenerateInvoices", [](TFormARSystem& Owner) -> QWidget* {
    TDataModule1& Core = Owner.Core();
    return new TFormGenerateInvoices(
        Core, Owner.Billing(),
        [&Core] { return std::unique_ptr<TInvoiceWriter>(new TEditorInvoiceWriter(Core)); },
        &Owner);
  });
  // The payment list, the balance reset and the statement export.
  TFormARSystem::RegisterBillingForm("frmARPayments", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmARPayments(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("FormResetBalances", [](TFormARSystem& Owner) -> QWidget* {
    return new TFormResetBalances(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("FormExportStatements", [](TFormARSystem& Owner) -> QWidget* {
    return new TFormExportStatements(Owner.Core(), &Owner);
  });
  // A new invoice in the invoice window, for the billing main window's menu: an open invoice
  // list follows its save as after its own New.
  TWindowCatalogue::Instance().RegisterModuleWindow(
      InvoiceFormName, [](TDataModule1&) -> QWidget* {
        TFormARSystem* Main = TFormARSystem::Current();
        if (Main == nullptr) return nullptr;
        if (auto* List =
                qobject_cast<TfrmARInvoices*>(TFormARSystem::FindFormByName("frmARInvoices")))
          return List->ShowInvoiceWindow(ioNew, 0);
        return OpenInvoiceWindow(*Main, ioNew);
      });
  // The payment window by its component or class name, for windows of other folders (the
  // payment list and the main window's menu make it themselves).
  for (const char* Name : {"frmARPayment", "TfrmARPayment"})
    TWindowCatalogue::Instance().RegisterModuleWindow(Name, [](TDataModule1& Module) -> QWidget* {
      return new TfrmARPayment(Module, TFormARSystem::Current());
    });
  RegisterInvoicePrintWindows();
}

void RegisterInvoicePrintWindows() {
  // Invoice printing, PDFs, print setup and posting: windows of their own. The main window's
  // menu runs them as commands of the invoice list (made, not shown, when it is not open).
  TFormARSystem::RegisterBillingForm("frmARInvoicesPost", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmARInvoicesPost(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmARInvoiceSetup", [](TFormARSystem& Owner) -> QWidget* {
    return new TfrmARInvoiceSetup(Owner.Core(), &Owner);
  });
  TFormARSystem::RegisterBillingForm("frmARInvoicesPrint", [](TFormARSystem& Owner) -> QWidget* {
    auto* Dialog = new TfrmARInvoicesPrint(Owner.Core(), &Owner);
    Dialog->SelectUnprinted();
    return Dialog;
  });
  TWindowCatalogue& Catalogue = TWindowCatalogue::Instance();
  Catalogue.RegisterDialog("TfrmARInvoicesPost", [](TDataModule1& Module, QWidget* Owner) {
    return std::unique_ptr<QDialog>(new TfrmARInvoicesPost(Module, Owner));
  });
  Catalogue.RegisterDialog("TfrmARInvoiceSetup", [](TDataModule1& Module, QWidget* Owner) {
    return std::unique_ptr<QDialog>(new TfrmARInvoiceSetup(Module, Owner));
  });
  Catalogue.RegisterDialog("TfrmARInvoicesPrint", [](TDataModule1& Module, QWidget* Owner) {
    auto Dialog = std::make_unique<TfrmARInvoicesPrint>(Module, Owner);
    Dialog->SelectUnprinted();
    return std::unique_ptr<QDialog>(std::move(Dialog));
  });
}

}  // namespace bv

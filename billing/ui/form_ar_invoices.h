#pragma once
// "Invoices": the billing module's list of invoices, newest first or by number, and the start
// of all work on them. New, Edit and Copy open the invoice window (billing/ui/form_ar_invoice.h)
// through the billing main window; each save there refreshes the list and moves it to the saved
// invoice. Delete removes the current unposted invoice, Records > Delete > "Specified Invoice
// Date" the unposted invoices of one date; the outstanding view (Ctrl+O) and the filter dialog
// are two check marks whose combination sets the table's filter and the caption; the find dialog
// moves to an invoice; View > Payment(s) shows the payments applied to the current invoice. The
// print, e-mail, print setup and posting entries run the dialogs of
// billing/ui/form_invoices_print.h and billing/ui/form_invoices_post.h, which are also the
// list's commands the billing main window's menu runs (RunCommand); Print List prints the list
// as it is filtered and sorted.
//
// A copy is made by the invoice window's editor, which asks about each changed price; its
// caption is "New (copied) Invoice".
//
// Closing the list offers posting: with invoices printed and not posted, and posting not
// suppressed by the organisation, the posting dialog is shown.
//
// The nested dialogs are run through the billing main window's OnDialogShown when it is set, so
// tests can answer them.

#include <QPointer>
#include <optional>

#include "billing/invoice_list_rules.h"
#include "billing/ui/form_filtered_list.h"

namespace bv {

class TfrmARInvoice;
class TfrmARInvoicesFilter;
class TfrmARInvoicesFind;
class TfrmARInvoicePayments;
enum TInvoiceOpening : uint8_t;

class TfrmARInvoices : public TFilteredBillingList {
  Q_OBJECT
 public:
  explicit TfrmARInvoices(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TfrmARInvoices() override;

  TInvoiceListRules& InvoiceRules() const { return *FInvoiceRules; }

  // ---- Commands
  void New() override;
  void Edit() override;
  void Delete() override;
  void Print() override;
  void Copy();
  void DeleteByDate();
  // The delete-by-date run for a date chosen already.
  void DeleteUnpostedOfDate(cairn::TDateTime Date);
  void PrintInTimePeriod(bool ByName);
  void PrintSelectedInvoice();
  void PrintAllUnprinted();
  void EmailUnemailed();
  void PrintSetup();
  void Post();
  void ShowCustomer();
  void ShowPayments();
  bool RunCommand(std::string_view Command) override;

  // ---- Sort, filter and outstanding view
  // "InvoiceDateInvoiceNoDESC" or "InvoiceNo", then the first row.
  void SortBy(std::string_view IndexName);
  void SetOutstanding(bool Outstanding);
  bool Outstanding() const;
  // The filter dialog's OK: the mark set when anything is chosen, the text and record filter
  // applied, the caption renewed.
  void ApplyFilter(const TInvoiceFilter& Filter);
  // The list restricted to one customer (outstanding invoices only with Outstanding).
  void FilterToCustomer(int32_t CustomerID, bool Outstanding);
  // The customer list's "&Invoices": the billing main window's invoice list (made when
  // missing) on that customer's invoices, its outstanding view kept.
  static TfrmARInvoices* OpenForCustomer(int32_t CustomerID);
  bool FilterOn() const { return FFilterOn; }
  const TInvoiceFilter& Filter() const { return FFilter; }
  TfrmARInvoicesFilter& FilterDialog();
  TfrmARInvoicesFind& FindDialog();
  TfrmARInvoicePayments* PaymentsView() const;
  void ShowFilter() override;
  void ShowFind() override;
  void ClearFilter() override;
  void FormShow() override;
  // The current invoice's ID, none on an empty list (0 is the first invoice's ID).
  std::optional<int32_t> CurrentID();
  // Opens the invoice window through the billing main window; its saves refresh the list. The
  // window, or nullptr when nothing was taken in hand.
  TfrmARInvoice* ShowInvoiceWindow(TInvoiceOpening How, int32_t ARInvoiceID);

 protected:
  TFormBillingEdit* CreateEditForm() override { return nullptr; }
  void AddFields(cairn::TCairnTable& Table) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  // Applies the two check marks to the table, the caption and the first row.
  void ApplyMarks(bool WithDescription);
  void CurrentChanged();
  // Moves the list to that invoice, read again.
  void ShowSavedInvoice(int32_t ARInvoiceID);
  // Where the nested dialogs are parented: the list while shown, else the billing main window
  // (the menu's commands run on a list made but not shown).
  QWidget* DialogOwner();
  // Through the billing main window's report routine, to "Invoice Listing.pdf" when exported.
  void PrintListing(const std::string& Template, std::string_view Destination);
  std::unique_ptr<TInvoiceListRules> FInvoiceRules;
  std::unique_ptr<cairn::TCairnTable> tblCustomer;
  TInvoiceFilter FFilter;
  bool FFilterOn = false;
  QAction* FOutstanding = nullptr;
  QAction* FSortByDate = nullptr;
  QAction* FSortByNumber = nullptr;
  QAction* FDeleteByDate = nullptr;
  QAction* FCustomer = nullptr;
  TfrmARInvoicesFilter* FFilterDialog = nullptr;
  TfrmARInvoicesFind* FFindDialog = nullptr;
  QPointer<TfrmARInvoicePayments> FPayments;
};

}  // namespace bv

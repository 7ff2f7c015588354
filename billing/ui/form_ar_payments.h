#pragma once
// "AR Payments": the payments received, newest first or by cheque number, with the customer's
// number and name. New and Edit open the payment window; Delete removes an unposted payment
// with its allocation rows (billing/payment_list_rules.h); Records "&Reconciled" marks a payment
// as reconciled with the bank; View "&Unreconciled" shows only those not yet reconciled; the
// filter and find dialogs (form_ar_payments_filter.h); the three payment reports through the
// billing main window's report routine; "&Post..." the posting dialog. Closing hides the list
// and, while unposted payments exist, offers the posting dialog.
//
// The payment window (form_ar_payment.h) is made beside the billing main window's other windows;
// a payment saved there becomes the list's current row. The main window's "&New Payment" and
// "Post &Payments..." run here as the list's commands ("NewPayment", "PostPayments"), whether
// the list is open or not.

#include <optional>

#include "billing/payment_list_rules.h"
#include "billing/ui/form_filtered_list.h"

class QDialog;

namespace bv {

class TDBPipeline;
class TfrmARPaymentsFilter;
class TfrmARPaymentsFind;

const TBillingListMember& PaymentMember();

class TfrmARPayments : public TFilteredBillingList {
  Q_OBJECT
 public:
  explicit TfrmARPayments(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TfrmARPayments() override;

  void New() override;
  void Edit() override;
  void Delete() override;
  void ToggleReconciled();
  void ToggleUnreconciled();
  void SortBy(const std::string& IndexName);
  void ShowPayer();
  // The posting dialog, modally; true when it posted.
  bool Post();
  // The saved payment as the current row (the payment window's PaymentSaved).
  void ShowSavedPayment(int32_t PaymentID);
  // "Filtered List...", "by Date", "by ID".
  void PrintFilteredList();
  void PrintPeriod(bool ByDate);
  bool RunCommand(std::string_view Command) override;

  // The filter of the dialog's choices ("&Filter..." ticked when one is wanted), with the
  // unreconciled part while that view is on.
  void ApplyFilter(const TPaymentFilter& Filter);
  // The customer list's "&Payments": the customer's payments, the dialog set to the customer.
  void ShowCustomer(int32_t CustomerID);
  bool Unreconciled() const;
  TfrmARPaymentsFilter& FilterDialog();
  TfrmARPaymentsFind& FindDialog();
  bool FilterDialogMade() const { return FFilter != nullptr; }
  void ShowFilter() override;
  void ShowFind() override;
  void FormShow() override;
  void ClearFilter() override;
  // Positions the list on the first row it shows (in its order) matching the fields; false
  // when there is none.
  bool LocatePayment(int32_t CustomerID, const std::string& ChequeNo);

  // Where the list's modal dialogs are shown, so tests can answer them (as the main window's).
  std::function<int(QDialog& Dialog)> RunDialog;

 protected:
  TFormBillingEdit* CreateEditForm() override { return nullptr; }
  // The customer's number, name, phone and e-mail (lookups), and the period.
  void AddFields(cairn::TCairnTable& Table) override;
  void ResetFilterDialog() override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void SetFilterMark(bool Checked);
  void CurrentChanged();
  // A new payment without an ID (0 is the first payment's ID).
  void OpenPaymentWindow(std::optional<int32_t> PaymentID);
  // The list read again, about where it was.
  void StayNearCurrentRow(int Row);
  int Exec(QDialog& Dialog);
  // The list when it shows, else the main window (the list runs the main window's commands
  // unseen).
  QWidget* DialogOwner();
  TPaymentListRules FRules;
  std::unique_ptr<TDBPipeline> FPipeline;
  QAction* FReconciled = nullptr;
  QAction* FReconciledPopup = nullptr;
  QAction* FUnreconciled = nullptr;
  QAction* FSortByDate = nullptr;
  QAction* FSortByCheque = nullptr;
  TfrmARPaymentsFilter* FFilter = nullptr;
  TfrmARPaymentsFind* FFind = nullptr;
};

}  // namespace bv

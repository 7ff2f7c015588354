#pragma once
// The rules of one customer payment (a cheque) and its allocation to the customer's posted
// invoices, which the payment window keeps.
//
// The header is a row of ARPmt on the editor's own table (the window binds its controls to it);
// the allocation rows are held here, in memory, until the payment is saved: saving writes the
// header and replaces the stored rows in one transaction, and cancelling simply forgets them, so
// a crash or a cancel never leaves half a change stored. Nothing but the rows changes: posting
// (payment_posting.h) applies them to the invoices and the balance.
//
// A new payment is numbered from ARPmtCtl in one round (the table opened exclusively; a failure
// is the engine's error and no payment is made); its number stays used when it is cancelled.
// It starts today, in the organisation's default period (else the clock's month and year),
// neither posted nor reconciled. A posted payment refuses every change with
// PostedPaymentText and a silent abort.
//
// Money is counted in ten-thousandths (TCurrency); an empty amount counts as 0. Amounts in
// messages are formatted "#,###,##0.00#".
//
//   TPaymentEditor Editor(Core, Billing.tblCompany.get());
//   Editor.NewPayment();
//   Editor.Header().FieldByName("CustomerID")->SetAsInteger(ID);
//   int Row = Editor.AppendRow();
//   Editor.SetInvoice(Row, InvoiceID);       // pays it, with the discount when eligible
//   Editor.PostRow();                        // nullopt: the row is kept
//   Editor.Save();                           // pcNone: saved
//
// Thread contract: the user-interface thread only, as every dataset.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/variant.h"
#include "engine/support/currency.h"
#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
class TCairnTable;
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;

using cairn::TCurrency;

inline constexpr std::string_view NewPaymentCaption = "New Payment";
inline constexpr std::string_view PaymentCaptionPrefix = "Payment Check ";
inline constexpr std::string_view MoneyMessageFormat = "#,###,##0.00#";
inline constexpr std::string_view MoneyDisplayFormat = "#,###,##0.00#;(#,###,##0.00#)";
inline constexpr std::string_view MoneyEditFormat = "0.00#";
inline constexpr std::string_view PostedPaymentText =
    "Posted payments cannot be changed...\r\rTo undo a payment after posting, you must "
    "\"reverse\" it (enter it again with the opposite amount).";
inline constexpr std::string_view NotPostedSuffix = " has not been posted";
inline constexpr std::string_view AlreadyAppliedSuffix =
    " has already had this payment applied to it.";
inline constexpr std::string_view DiscountNeedsFullPaymentText =
    "Discount can only be taken if invoice is fully paid...\rMake changes or press Esc to undo";
inline constexpr std::string_view WriteOffMustEqualPrefix =
    "Write-off must equal balance of invoice: ";
inline constexpr std::string_view MakeChangesText = "Make changes or press Esc to undo";
inline constexpr std::string_view WriteOffQuestionPrefix =
    "Do you want to write off the remaining ";
inline constexpr std::string_view GLAccountNotFoundText =
    "GL Account not found...\rPress Esc or enter a different account no";
inline constexpr std::string_view GLAccountSuspendedText = "GL Account has been suspended";
inline constexpr std::string_view CustomerFixedText =
    "Customer cannot be changed unless invoices are removed first";
inline constexpr std::string_view PaymentPeriodInvalidText = "Period invalid...";
inline constexpr std::string_view BankRequiredText = "A  Bank Account must be selected.";
inline constexpr std::string_view ClientRequiredText =
    "A Client for this payment has not been selected.";
inline constexpr std::string_view BankGoneText = "Bank no longer exists";
inline constexpr std::string_view BankCurrencyText = "Bank must be the same currency as customer";
inline constexpr std::string_view CheckDateRequiredText = "A Check Date must be entered.";
inline constexpr std::string_view PaymentFiscalYearText =
    "Current fiscal year is not yet defined...\rSee \"Your Company\"";
inline constexpr std::string_view PaymentYearRequiredText =
    "Field 'Year of Period' must have a value";
inline constexpr std::string_view PriorFiscalYearText =
    "GL Period is prior to current fiscal year \ras defined by \"Your Company\"";
inline constexpr std::string_view PaymentPeriodRequiredText = "Field 'Period' must have a value";
inline constexpr std::string_view AllowedRangeText =
    "GL Period is not within allowed range \ras defined by \"Your Company\"";
inline constexpr std::string_view ExpectedRangeText =
    "GL Period is not within expected range \ras defined by \"Your Company\".";
inline constexpr std::string_view InvoicesRequiredText =
    "You must enter the invoice(s) to which this payment applies.";

// The grid's columns, in order.
enum TAllocationColumn : int {
  acInvoiceNo,
  acInvoiceDate,
  acOwing,
  acPayment,
  acDiscount,
  acWriteOff,
  acGLAccount,
  acAccountName,
  acColumnCount
};

// The control a refused save selects.
enum TPaymentControl : uint8_t {
  pcNone,  // saved
  pcBank,
  pcCustomerNo,
  pcDate,
  pcPeriod,
  pcYear,
  pcGrid,
  pcAmount,
  pcChequeNo,
  pcStopped,  // ended silently (the amount filled in): nothing to select
};

// One allocation row: its stored values and what it shows of its invoice and account.
struct TPaymentAllocation {
  // None while no invoice is chosen (0 is an invoice's key like any other: the first one).
  std::optional<int32_t> ARInvoiceID;
  int32_t Seq = 0;  // 0: not numbered yet
  std::optional<TCurrency> PaymentAmount, DiscTakenAmount, WriteOffAmount;
  std::optional<int32_t> WriteOffGLAccountID;
  // Of the invoice (empty while none is chosen).
  std::string InvoiceNo;
  std::optional<cairn::TDateTime> InvoiceDate;
  TCurrency InvoiceAmount, Owing;
  double DiscPC = 0;
  int32_t DiscDays = 0;
  // Of the account.
  std::string GLAccount, AccountName;

  // The discount the invoice's terms allow: RoundIt(InvoiceAmount × DiscPC) / 100, and its last
  // day, InvoiceDate + DiscDays; both empty when DiscPC is 0.
  std::optional<TCurrency> DiscountAmount() const;
  std::optional<cairn::TDateTime> DiscountDate() const;
  // Whether the row holds anything a user entered.
  bool Blank() const;
};

// An invoice the row's drop-down offers.
struct TInvoiceChoice {
  int32_t ARInvoiceID = 0;
  std::string InvoiceNo;
  std::optional<cairn::TDateTime> InvoiceDate;
  TCurrency Owing;
  bool Posted = false;
};

// A ledger account the row's drop-downs offer.
struct TAccountChoice {
  int32_t GLAccountID = 0;
  std::string GLAccount, AccountName;
  bool Suspended = false;
};

// FormatCurr("#,###,##0.00#", Value).
std::string MoneyText(TCurrency Value);
// The amount of an empty field counts as 0.
inline TCurrency Amount(const std::optional<TCurrency>& Value) {
  return Value.value_or(TCurrency());
}

class TPaymentEditor {
 public:
  // Company: the organisation row (the default period, the fiscal year and the period ranges);
  // null or empty reads as no settings.
  TPaymentEditor(TDataModule1& Core, const cairn::TDataSet* Company);
  ~TPaymentEditor();
  TPaymentEditor(const TPaymentEditor&) = delete;
  TPaymentEditor& operator=(const TPaymentEditor&) = delete;

  // The header (ARPmt, open) and its source for the window's controls.
  cairn::TCairnTable& Header() const { return *tblARPmt; }
  cairn::TDataSource& HeaderSource() const { return *dsARPmt; }

  // A new payment, numbered and given its defaults, in insert mode; raises when no number can
  // be taken (nothing inserted).
  void NewPayment();
  // The stored payment with its rows, in browse; false when there is none.
  bool OpenPayment(int32_t PaymentID);
  int32_t PaymentID() const;
  bool Posted() const;
  bool Reconciled() const;
  // The header is being edited or inserted.
  bool Changing() const;
  // Something was changed since it was opened (a new payment: anything typed or a row).
  bool Modified() const;
  // "New Payment" while a new payment has no cheque number, else "Payment Check " + ChequeNo.
  std::string Caption() const;
  // Puts the header into edit (the posted refusal on a posted payment: EAbort).
  void BeginChange();

  // ---- What the header shows of its customer and bank
  std::string CustomerNo() const;
  std::string CustomerAddress() const;
  std::optional<int32_t> CustomerCurrencyID() const;
  std::optional<int32_t> BankCurrencyID() const;
  // The text typed in the customer number box, on leaving it: false when refused (told; the
  // box keeps the focus). An empty text empties the customer.
  bool SetCustomerNo(std::string_view Text);

  // ---- The allocation rows
  int RowCount() const { return static_cast<int>(FRows.size()); }
  const TPaymentAllocation& Row(int Index) const { return FRows.at(Index); }
  // The row being changed (-1: none); a change of another row first posts it.
  int EditingRow() const { return FEditRow; }
  // Appends an empty row and makes it the one being changed; its index.
  int AppendRow();
  // Makes the row the one being changed (the header into edit); false when refused.
  bool EditRow(int Index);
  // Saves the row being changed: the row checks in order. nullopt when kept (or when there was
  // nothing to keep: an untouched new row is dropped); else the column to select, the user told
  // (or asked about the write-off, which then is filled in for review).
  std::optional<int> PostRow();
  // Undoes the change of the row being changed (a new row goes).
  void CancelRow();
  // Deletes a row (the header into edit).
  bool DeleteRow(int Index);

  // The invoice of a row: false when refused (told). Once accepted, the row is paid with the
  // discount when eligible.
  bool SetInvoice(int Index, int32_t ARInvoiceID);
  // An amount column (acPayment, acDiscount, acWriteOff); the write-off's account follows.
  void SetAmount(int Index, int Column, std::optional<TCurrency> Value);
  // The write-off account chosen in acGLAccount or acAccountName (nullopt empties it): false
  // when refused (told); FocusColumn the column to select.
  bool SetWriteOffAccount(int Index, int Column, std::optional<int32_t> GLAccountID,
                          int* FocusColumn = nullptr);
  // An account typed by its number in acGLAccount ("" empties it).
  bool SetWriteOffAccountNo(int Index, std::string_view GLAccount);
  // The four shortcuts.
  void PayNoDiscount(int Index);
  void PayTakeDiscount(int Index);
  void PayDiscountIfEligible(int Index);
  void WriteOff(int Index);

  // The sum of the rows' payments (discounts and write-offs are not part of the cheque).
  TCurrency TotalPaymentAmount() const;

  // The outstanding rule of the invoice drop-down (on at first).
  bool Outstanding() const { return FOutstanding; }
  void SetOutstanding(bool Value) { FOutstanding = Value; }
  // The customer's invoices by number the row's drop-down offers: with the outstanding rule
  // those owing something and the row's own.
  std::vector<TInvoiceChoice> InvoiceChoices(int Index) const;
  // Every ledger account, by account number.
  std::vector<TAccountChoice> AccountChoices() const;

  // ---- Saving and cancelling
  // Saves the payment: the row being changed first, then the bank check and the payment's
  // checks in order (each told, its control returned), then the header and its rows in one
  // transaction. pcNone when saved (the editor then shows the stored payment in browse).
  TPaymentControl Save();
  // Forgets every change: the header back as stored (a new payment: none), the rows as stored.
  void Cancel();

 private:
  void BindFields();
  void LoadRows();
  bool BeginRowChange(int Index);
  bool Editable() const;
  void ApplyWriteOffAccountRule(TPaymentAllocation& Row, std::optional<TCurrency> Old);
  void FillInvoice(TPaymentAllocation& Row, std::optional<int32_t> ARInvoiceID) const;
  void FillAccount(TPaymentAllocation& Row) const;
  void PickBank();
  int32_t HeaderInt(const char* Field) const;
  std::optional<int32_t> CompanyInt(const char* Field) const;
  TPaymentControl CheckPayment();
  void WriteRows();
  std::unique_ptr<cairn::TCairnQuery> NewQuery(std::string_view SQL) const;

  TDataModule1& FCore;
  const cairn::TDataSet* FCompany;
  std::unique_ptr<cairn::TCairnTable> tblARPmt;
  std::unique_ptr<cairn::TDataSource> dsARPmt;
  std::unique_ptr<cairn::TCairnTable> tblARPmtCtl;
  std::vector<TPaymentAllocation> FRows;
  std::vector<TPaymentAllocation> FStoredRows;
  // The header of a new payment as numbered and defaulted.
  std::vector<cairn::Variant> FNewValues;
  int FEditRow = -1;
  bool FEditRowNew = false;
  TPaymentAllocation FEditBefore;
  int32_t NextDetailLineNo = 1;
  bool FOutstanding = true;
  bool FRowsChanged = false;
  bool FLoading = false;
};

}  // namespace bv

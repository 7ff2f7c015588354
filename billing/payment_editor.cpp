/*
 * Edits one payment at a time: a header record in an open table and a list of allocation rows held
 * in memory until saving. NewPayment or OpenPayment starts a payment; one row at a time may be
 * under change, and PostRow must accept it before another row is taken up or Save goes on. Save
 * checks the payment, then posts the header and rewrites its rows in one transaction. FLoading
 * silences the customer and edit handlers while code fills the header, and FStoredRows keeps the
 * rows as last loaded or saved for Cancel.
 */
#include "billing/payment_editor.h"

#include <algorithm>
#include <cmath>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/transaction_scope.h"
#include "billing/ar_system_routines.h"
#include "billing/billing_counters.h"
#include "billing/currency_arithmetic.h"
#include "billing/dm_look_ups.h"
#include "billing/optional_fields.h"
#include "billing/organisation_rules.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/number_format.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// Rounds to the nearest scaled unit, since a plain cast would drop a whole unit from a double
// lying just under its decimal value.
TCurrency CurrencyOfDouble(double Value) {
  return TCurrency::FromScaled(std::llround(Value * TCurrency::Scale));
}

// No value and a stored zero count alike here, unlike in Blank, which looks only at whether a
// value is present.
bool IsZero(const std::optional<TCurrency>& Value) {
  return !Value || Value->Value == 0;
}

}  // namespace

std::string MoneyText(TCurrency Value) {
  return FormatCurr(MoneyMessageFormat, Value);
}

std::optional<TCurrency> TPaymentAllocation::DiscountAmount() const {
  if (DiscPC == 0) return std::nullopt;
  return CurrencyOfDouble(RoundIt(InvoiceAmount.ToDouble() * DiscPC) / 100);
}

// An invoice of 1 March with DiscDays 10 can be discounted until 11 March. Without a percentage
// there is no date either, which PayDiscountIfEligible reads as no discount.
std::optional<TDateTime> TPaymentAllocation::DiscountDate() const {
  if (DiscPC == 0 || !InvoiceDate) return std::nullopt;
  return *InvoiceDate + DiscDays;
}

// A payment of zero is still a value, so such a row is not blank. PostRow drops only blank new
// rows, and the customer can be changed only while every row is blank.
bool TPaymentAllocation::Blank() const {
  return !ARInvoiceID && !PaymentAmount && !DiscTakenAmount && !WriteOffAmount &&
         !WriteOffGLAccountID;
}

TPaymentEditor::TPaymentEditor(TDataModule1& Core, const TDataSet* Company)
    : FCore(Core), FCompany(Company) {
  const auto Table = [&](const char* Name, const char* TableName) {
    auto T = std::make_unique<TCairnTable>();
    T->SetName(Name);
    T->SetSessionName(Core.CairnDatabase1.SessionName());
    T->SetDatabaseName(Core.CairnDatabase1.DatabaseName());
    T->SetTableName(TableName);
    return T;
  };
  tblARPmt = Table("tblARPmt", "ARPmt");
  // FindKey is given a bare payment number, so the table has to be ordered by PaymentID.
  tblARPmt->SetIndexFieldNames("PaymentID");
  tblARPmtCtl = Table("tblARPmtCtl", "ARPmtCtl");
  dsARPmt = std::make_unique<TDataSource>();
  dsARPmt->SetName("dsARPmt");
  dsARPmt->SetDataSet(tblARPmt.get());
  tblARPmt->Open();
  // BindFields looks the fields up by name, so it follows the opening of the table.
  BindFields();
}

TPaymentEditor::~TPaymentEditor() {
  // An unsaved change is discarded, not posted. An exception leaving a destructor would end the
  // program, hence the catch around the whole clean-up.
  try {
    if (tblARPmt->Active()) {
      if (Changing()) tblARPmt->Cancel();
      tblARPmt->Close();
    }
  } catch (const std::exception&) {
    // Closing a window's data never stops it from closing.
  }
}

// The query comes back unopened and owned by the caller, who sets the parameters, opens it and
// reads it.
std::unique_ptr<TCairnQuery> TPaymentEditor::NewQuery(std::string_view SQL) const {
  auto Query = std::make_unique<TCairnQuery>();
  Query->SetSessionName(FCore.CairnDatabase1.SessionName());
  Query->SetDatabaseName(FCore.CairnDatabase1.DatabaseName());
  Query->SetSQLText(SQL);
  return Query;
}

void TPaymentEditor::BindFields() {
  TCairnTable& H = *tblARPmt;
  TField* Cheque = H.FieldByName("ChequeNo");
  Cheque->SetDisplayLabel("Cheque no.");
  Cheque->SetRequired(true);
  BindTwoDigitYear(*H.FieldByName("GLYear"), std::string(PaymentPeriodInvalidText));
  H.FieldByName("GLYear")->SetDisplayLabel("Year of Period");
  H.FieldByName("GLPeriod")->SetDisplayLabel("Period");
  H.FieldByName("PaymentDate")->SetDisplayLabel("Date");
  if (auto* Amount = dynamic_cast<TNumericField*>(H.FieldByName("ChequeAmount"))) {
    Amount->SetDisplayFormat(MoneyDisplayFormat);
    Amount->SetEditFormat(MoneyEditFormat);
  }
  // Shown "dd mmm yy", edited as mm/dd/yy; typed dates are read with two-digit years between
  // 1950 and 2050 (an empty or blank-and-separator text is no date).
  TField* Date = H.FieldByName("PaymentDate");
  Date->SetOnGetText([](TField& F, std::string& Text, bool DisplayText) {
    if (F.IsNull()) {
      Text.clear();
      return;
    }
    Text = FormatDateTime(DisplayText ? "dd mmm yy" : "mm/dd/yy", F.AsDateTime());
  });
  Date->SetOnSetText([](TField& F, std::string_view Text) {
    // Blanks, underscores and slashes are removed only to see whether anything was typed: "  /  /
    // " empties the date, while Date2000 receives the text unchanged.
    std::string Digits;
    for (char C : Text)
      if (C != ' ' && C != '_' && C != '/') Digits += C;
    if (Digits.empty()) {
      F.Clear();
      return;
    }
    F.SetAsDateTime(Date2000(Text));
  });
  // Guards assignments that do not come through SetCustomerNo, which makes the same test with a
  // prompt. Save puts a customer back while rows exist, so FLoading must be set there or this
  // would throw.
  H.FieldByName("CustomerID")->SetOnValidate([this](TField&) {
    if (FLoading) return;
    bool HasRows = false;
    for (const TPaymentAllocation& Row : FRows)
      if (!Row.Blank()) HasRows = true;
    if (HasRows) throw Exception(CustomerFixedText);
  });
  // Skipped while loading, so that a bank being put back with the customer is not replaced by
  // another one.
  H.FieldByName("CustomerID")->SetOnChange([this](TField&) {
    if (!FLoading) PickBank();
  });
  // Throwing from this handler keeps a posted payment out of edit state, whichever way the edit
  // was started.
  H.SetBeforeEdit([this](TDataSet& Row) {
    if (FLoading) return;
    if (Row.FieldByName("Posted")->AsBoolean()) {
      FCore.Prompt().Show(pkInformation, PostedPaymentText);
      throw EAbort();
    }
  });
}

// An empty field reads as 0, and the callers take 0 to mean that no customer or bank has been
// chosen.
int32_t TPaymentEditor::HeaderInt(const char* Field) const {
  const TField* F = tblARPmt->FieldByName(Field);
  return F->IsNull() ? 0 : F->AsInteger();
}

// A missing, closed or empty company table gives the same answer as an empty field, so callers
// need just one fallback.
std::optional<int32_t> TPaymentEditor::CompanyInt(const char* Field) const {
  if (FCompany == nullptr || !FCompany->Active() || FCompany->IsEmpty()) return std::nullopt;
  return IntOf(FCompany->FieldByName(Field));
}

void TPaymentEditor::NewPayment() {
  if (Changing()) tblARPmt->Cancel();
  FRows.clear();
  FStoredRows.clear();
  FEditRow = -1;
  NextDetailLineNo = 1;
  FRowsChanged = false;
  // One round, no retry: when another workstation holds the counter the engine's error says so.
  const int32_t ID = TakeNumber(*tblARPmtCtl, TakeNextPaymentID);
  FLoading = true;
  // Resets the flag on every way out; if an assignment threw and it stayed set, the customer and
  // posted checks would remain off.
  TScopeExit Loaded([this] { FLoading = false; });
  tblARPmt->Append();
  TCairnTable& H = *tblARPmt;
  H.FieldByName("PaymentID")->SetAsInteger(ID);
  H.FieldByName("PaymentDate")->SetAsDateTime(Today());
  H.FieldByName("Reconciled")->SetAsBoolean(false);
  H.FieldByName("Posted")->SetAsBoolean(false);
  int32_t Year = 0, Month = 0, Day = 0;
  DecodeDate(Today(), Year, Month, Day);
  const std::optional<int32_t> PP = CompanyInt("DefaultPeriodPP");
  const std::optional<int32_t> YYYY = CompanyInt("DefaultPeriodYYYY");
  // Period and year fall back separately: a default period of 3 without a default year gives
  // period 3 of the current year.
  H.FieldByName("GLPeriod")->SetAsInteger(PP && *PP >= 1 ? *PP : Month);
  H.FieldByName("GLYear")->SetAsInteger(YYYY && *YYYY >= 1 ? *YYYY : Year);
  FNewValues.clear();
  // Taken after all defaults are set, because Modified compares the fields with these values to
  // tell an untouched new payment from a changed one.
  for (int32_t I = 0; I < H.FieldCount(); ++I) FNewValues.push_back(H.Fields()[I]->Value());
}

// When the number is not found the result is false and the row list stays empty, the former
// payment's rows having been cleared already.
bool TPaymentEditor::OpenPayment(int32_t ID) {
  if (Changing()) tblARPmt->Cancel();
  FRows.clear();
  FStoredRows.clear();
  FEditRow = -1;
  FRowsChanged = false;
  tblARPmt->Refresh();
  if (!tblARPmt->FindKey({Variant(ID)})) return false;
  LoadRows();
  return true;
}

void TPaymentEditor::LoadRows() {
  FRows.clear();
  auto Rows = NewQuery(
      "SELECT P.ARInvoiceID, P.Seq, P.PaymentAmount, P.DiscTakenAmount, P.WriteOffAmount, "
      "P.WriteOffGLAccountID FROM ARInvPmt P WHERE P.PaymentID=:PaymentID ORDER BY P.Seq");
  Rows->ParamByName("PaymentID").SetAsInteger(PaymentID());
  Rows->Open();
  // The next line number follows the highest one stored, not the row count: rows numbered 1, 2 and
  // 5 make the next one 6, so a number still in use is not given twice.
  int32_t Highest = 0;
  for (; !Rows->Eof(); Rows->Next()) {
    TPaymentAllocation Row;
    Row.ARInvoiceID = IntOf(Rows->Fields()[0]);
    Row.Seq = Rows->Fields()[1]->IsNull() ? 0 : Rows->Fields()[1]->AsInteger();
    Row.PaymentAmount = CurrOf(Rows->Fields()[2]);
    Row.DiscTakenAmount = CurrOf(Rows->Fields()[3]);
    Row.WriteOffAmount = CurrOf(Rows->Fields()[4]);
    Row.WriteOffGLAccountID = IntOf(Rows->Fields()[5]);
    FillInvoice(Row, Row.ARInvoiceID);
    FillAccount(Row);
    Highest = std::max(Highest, Row.Seq);
    FRows.push_back(std::move(Row));
  }
  Rows->Close();
  NextDetailLineNo = Highest + 1;
  // This copy is what Cancel returns to, so it is taken once all rows are complete.
  FStoredRows = FRows;
}

void TPaymentEditor::FillInvoice(TPaymentAllocation& Row,
                                 std::optional<int32_t> ARInvoiceID) const {
  // Everything that depends on the invoice is reset first. A row whose invoice cannot be found
  // thus keeps its ID but shows no number and zero amounts, never those of the invoice before it.
  Row.ARInvoiceID = ARInvoiceID;
  Row.InvoiceNo.clear();
  Row.InvoiceDate.reset();
  Row.InvoiceAmount = Row.Owing = TCurrency();
  Row.DiscPC = 0;
  Row.DiscDays = 0;
  if (!ARInvoiceID) return;
  auto Invoice = NewQuery(
      "SELECT InvoiceNo, InvoiceDate, InvoiceAmount, Owing, DiscPC, DiscDays FROM ARInv "
      "WHERE ARInvoiceID=:ID");
  Invoice->ParamByName("ID").SetAsInteger(*ARInvoiceID);
  Invoice->Open();
  if (!Invoice->Eof()) {
    const auto F = [&](int I) { return Invoice->Fields()[I]; };
    Row.InvoiceNo = F(0)->AsString();
    if (!F(1)->IsNull()) Row.InvoiceDate = F(1)->AsDateTime();
    Row.InvoiceAmount = Amount(CurrOf(F(2)));
    Row.Owing = Amount(CurrOf(F(3)));
    Row.DiscPC = F(4)->IsNull() ? 0 : F(4)->AsFloat();
    Row.DiscDays = F(5)->IsNull() ? 0 : F(5)->AsInteger();
  }
  Invoice->Close();
}

// Works like FillInvoice: the texts are emptied first, then looked up. It has to be called after
// each change of WriteOffGLAccountID to keep the shown account in step.
void TPaymentEditor::FillAccount(TPaymentAllocation& Row) const {
  Row.GLAccount.clear();
  Row.AccountName.clear();
  if (!Row.WriteOffGLAccountID) return;
  auto Account = NewQuery("SELECT GLAccount, AccountName FROM GLAccnt WHERE GLAccountID=:ID");
  Account->ParamByName("ID").SetAsInteger(*Row.WriteOffGLAccountID);
  Account->Open();
  if (!Account->Eof()) {
    Row.GLAccount = Account->Fields()[0]->AsString();
    Row.AccountName = Account->Fields()[1]->AsString();
  }
  Account->Close();
}

int32_t TPaymentEditor::PaymentID() const {
  return HeaderInt("PaymentID");
}

bool TPaymentEditor::Posted() const {
  return tblARPmt->FieldByName("Posted")->AsBoolean();
}

bool TPaymentEditor::Reconciled() const {
  return tblARPmt->FieldByName("Reconciled")->AsBoolean();
}

bool TPaymentEditor::Changing() const {
  return tblARPmt->State() == dsEdit || tblARPmt->State() == dsInsert;
}

// A row under change counts at once, even before a value differs, because PostRow has not yet set
// FRowsChanged for it.
bool TPaymentEditor::Modified() const {
  if (FRowsChanged || FEditRow >= 0) return true;
  if (tblARPmt->State() == dsInsert) {
    // A new payment with nothing but its number and defaults is untouched.
    for (int32_t I = 0; I < tblARPmt->FieldCount() && I < int32_t(FNewValues.size()); ++I)
      if (!(tblARPmt->Fields()[I]->Value() == FNewValues[I])) return true;
    return false;
  }
  return Changing() && tblARPmt->Modified();
}

std::string TPaymentEditor::Caption() const {
  const std::string Cheque = tblARPmt->FieldByName("ChequeNo")->AsString();
  if (Cheque.empty() && tblARPmt->State() == dsInsert) return std::string(NewPaymentCaption);
  return std::string(PaymentCaptionPrefix) + Cheque;
}

// Edit runs the BeforeEdit handler, which throws for a posted payment. The row methods therefore
// test Editable first and refuse quietly.
void TPaymentEditor::BeginChange() {
  if (!Changing()) tblARPmt->Edit();
}

bool TPaymentEditor::Editable() const {
  return !Posted();
}

// ---- Customer and bank

std::string TPaymentEditor::CustomerNo() const {
  const int32_t ID = HeaderInt("CustomerID");
  if (ID == 0) return {};
  auto Q = NewQuery("SELECT CustomerNo FROM Customer WHERE CustomerID=:ID");
  Q->ParamByName("ID").SetAsInteger(ID);
  Q->Open();
  std::string No = Q->Eof() ? std::string() : Q->Fields()[0]->AsString();
  Q->Close();
  return No;
}

std::string TPaymentEditor::CustomerAddress() const {
  const int32_t ID = HeaderInt("CustomerID");
  if (ID == 0) return {};
  auto Q = NewQuery(
      "SELECT AddressLine1, AddressLine2, City, StateProv, ZipCode, Country FROM Customer "
      "WHERE CustomerID=:ID");
  Q->ParamByName("ID").SetAsInteger(ID);
  Q->Open();
  std::string Text;
  if (!Q->Eof()) {
    const auto S = [&](int I) { return Q->Fields()[I]->AsString(); };
    Text = OneLineAddress({S(0), S(1), S(2), S(3), S(4), S(5)});
  }
  Q->Close();
  return Text.substr(0, 100);
}

// No customer, an unknown customer and a customer without a currency all give no value.
std::optional<int32_t> TPaymentEditor::CustomerCurrencyID() const {
  const int32_t ID = HeaderInt("CustomerID");
  if (ID == 0) return std::nullopt;
  auto Q = NewQuery("SELECT CurrencyID FROM Customer WHERE CustomerID=:ID");
  Q->ParamByName("ID").SetAsInteger(ID);
  Q->Open();
  std::optional<int32_t> Currency = Q->Eof() ? std::nullopt : IntOf(Q->Fields()[0]);
  Q->Close();
  return Currency;
}

std::optional<int32_t> TPaymentEditor::BankCurrencyID() const {
  const int32_t ID = HeaderInt("BankID");
  if (ID == 0) return std::nullopt;
  auto Q = NewQuery("SELECT CurrencyID FROM Bank WHERE BankID=:ID");
  Q->ParamByName("ID").SetAsInteger(ID);
  Q->Open();
  std::optional<int32_t> Currency = Q->Eof() ? std::nullopt : IntOf(Q->Fields()[0]);
  Q->Close();
  return Currency;
}

bool TPaymentEditor::SetCustomerNo(std::string_view Text) {
  // Tested before the rows, so entering the unchanged number again is accepted even when invoices
  // are already allocated.
  if (Text == CustomerNo()) return true;
  for (const TPaymentAllocation& Row : FRows)
    if (!Row.Blank()) {
      FCore.Prompt().Show(pkError, CustomerFixedText);
      return false;
    }
  if (Text.empty()) {
    BeginChange();
    tblARPmt->FieldByName("CustomerID")->Clear();
    return true;
  }
  auto Q = NewQuery("SELECT CustomerID FROM Customer WHERE CustomerNo=:No");
  Q->ParamByName("No").SetAsString(Text);
  Q->Open();
  const std::optional<int32_t> ID = Q->Eof() ? std::nullopt : IntOf(Q->Fields()[0]);
  Q->Close();
  if (!ID) {
    FCore.Prompt().Show(pkWarning, "Customer no. " + std::string(Text) + " not found.");
    return false;
  }
  // The header enters edit state only once the customer is found, so a mistyped number changes
  // nothing. The assignment below sets off the OnChange handler and with it PickBank.
  BeginChange();
  tblARPmt->FieldByName("CustomerID")->SetAsInteger(*ID);
  return true;
}

// Keeps a bank that already has the customer's currency; otherwise takes the first match by name.
// With banks Alpha (1), Beta (2) and Gamma (2), a customer of currency 2 gets Beta. When none
// matches, the bank stays as it was and CheckPayment refuses the difference.
void TPaymentEditor::PickBank() {
  const std::optional<int32_t> Currency = CustomerCurrencyID();
  if (HeaderInt("CustomerID") == 0) return;
  if (HeaderInt("BankID") != 0 && BankCurrencyID() == Currency) return;
  auto Q = NewQuery("SELECT BankID, CurrencyID, BankName FROM Bank ORDER BY BankName");
  Q->Open();
  for (; !Q->Eof(); Q->Next())
    if (IntOf(Q->Fields()[1]) == Currency) {
      tblARPmt->FieldByName("BankID")->SetAsInteger(Q->Fields()[0]->AsInteger());
      break;
    }
  Q->Close();
}

// ---- Rows

bool TPaymentEditor::BeginRowChange(int Index) {
  // Another row being changed is saved first; it stays the one changed when refused.
  if (FEditRow >= 0 && FEditRow != Index && PostRow()) return false;
  // The index is tested after PostRow because posting may remove a blank new row and shorten the
  // list.
  if (Index < 0 || Index >= RowCount()) return false;
  BeginChange();
  // The snapshot is taken only when the row is first entered. Later changes to the same row keep
  // it, so CancelRow goes back to the state before the first of them.
  if (FEditRow != Index) {
    FEditRow = Index;
    FEditRowNew = false;
    FEditBefore = FRows.at(Index);
  }
  return true;
}

// Gives -1 when the payment is posted or when the row under change is refused; otherwise the index
// of the new row, which is now the one under change.
int TPaymentEditor::AppendRow() {
  if (!Editable()) return -1;
  if (FEditRow >= 0 && PostRow()) return -1;
  BeginChange();
  FRows.emplace_back();
  FEditRow = RowCount() - 1;
  FEditRowNew = true;
  FEditBefore = FRows.back();
  return FEditRow;
}

bool TPaymentEditor::EditRow(int Index) {
  if (!Editable() || Index < 0 || Index >= RowCount()) return false;
  if (FEditRow == Index) return true;
  if (FEditRow >= 0 && PostRow()) return false;
  // Posting the row being changed may have dropped a blank new row before this one.
  return BeginRowChange(Index);
}

// No value means accepted or nothing to do; a value is the column that needs correcting, and the
// row then stays under change. Callers therefore read a true result as a refusal.
std::optional<int> TPaymentEditor::PostRow() {
  if (FEditRow < 0) return std::nullopt;
  TPaymentAllocation& Row = FRows.at(FEditRow);
  if (FEditRowNew && Row.Blank()) {
    // A row appended and left untouched is no row.
    FRows.erase(FRows.begin() + FEditRow);
    FEditRow = -1;
    return std::nullopt;
  }
  if (!Row.ARInvoiceID) {
    FCore.Prompt().Show(pkError, "Field 'Invoice' must have a value");
    return acInvoiceNo;
  }
  // Owing 100, payment 90 and discount 2 leave Remaining at 8; a write-off of 8 brings Rest to 0.
  // A plain part payment may leave a rest, as only a discount or a write-off demands that it be
  // zero.
  const TCurrency Remaining = Row.Owing - Amount(Row.PaymentAmount) - Amount(Row.DiscTakenAmount);
  const TCurrency Rest = Remaining - Amount(Row.WriteOffAmount);
  if (!IsZero(Row.DiscTakenAmount) && Rest.Value != 0) {
    FCore.Prompt().Show(pkError, DiscountNeedsFullPaymentText);
    return acDiscount;
  }
  // An account without an amount suggests a forgotten write-off, so the remainder is offered.
  // After a yes the row is still handed back for the user to see the amount, and the next post
  // accepts it; after a no it is posted without one.
  if (Row.WriteOffGLAccountID && !Row.WriteOffAmount && Remaining.Value != 0) {
    if (FCore.Prompt().Ask(pkConfirmation,
                           std::string(WriteOffQuestionPrefix) + MoneyText(Remaining) + "?",
                           pbYesNo) == paYes) {
      Row.WriteOffAmount = Remaining;
      return acWriteOff;
    }
  }
  const TCurrency RestNow = Remaining - Amount(Row.WriteOffAmount);
  // A write-off must cover exactly what is left: with 8 remaining, a write-off of 5 leaves 3 and
  // is refused.
  if (!IsZero(Row.WriteOffAmount) && RestNow.Value != 0) {
    FCore.Prompt().Show(pkError, std::string(WriteOffMustEqualPrefix) + MoneyText(Remaining) +
                                     "\r" + std::string(MakeChangesText));
    return acWriteOff;
  }
  // Zero marks a row not yet numbered. Numbering only on acceptance means abandoned rows use up no
  // number, and a row edited again keeps its own.
  if (Row.Seq == 0) Row.Seq = NextDetailLineNo++;
  FEditRow = -1;
  FRowsChanged = true;
  return std::nullopt;
}

void TPaymentEditor::CancelRow() {
  if (FEditRow < 0) return;
  // A new row has no earlier state to return to, so it is removed altogether. The header remains
  // in edit state either way.
  if (FEditRowNew)
    FRows.erase(FRows.begin() + FEditRow);
  else
    FRows.at(FEditRow) = FEditBefore;
  FEditRow = -1;
}

bool TPaymentEditor::DeleteRow(int Index) {
  if (!Editable() || Index < 0 || Index >= RowCount()) return false;
  BeginChange();
  const bool WasNew = FEditRow == Index && FEditRowNew;
  // The index of the row under change must follow the erased element: deleting row 1 while row 3
  // is under change makes it row 2. Deleting the row under change itself drops its pending values
  // without checking them.
  if (FEditRow == Index)
    FEditRow = -1;
  else if (FEditRow > Index)
    --FEditRow;
  FRows.erase(FRows.begin() + Index);
  // A row that was never posted was not part of the payment, so removing it is no change to save.
  if (!WasNew) FRowsChanged = true;
  return true;
}

// All checks on the invoice come before BeginRowChange, so a refused one leaves the row and the
// header untouched. An accepted one also fills in the amounts, replacing those the row had.
bool TPaymentEditor::SetInvoice(int Index, int32_t ARInvoiceID) {
  if (!Editable()) return false;
  auto Q = NewQuery("SELECT InvoiceNo, Posted FROM ARInv WHERE ARInvoiceID=:ID");
  Q->ParamByName("ID").SetAsInteger(ARInvoiceID);
  Q->Open();
  const bool Found = !Q->Eof();
  const std::string No = Found ? Q->Fields()[0]->AsString() : std::string();
  const bool IsPosted = Found && Q->Fields()[1]->AsBoolean();
  Q->Close();
  if (!Found) return false;
  if (!IsPosted) {
    FCore.Prompt().Show(pkError, "Invoice '" + No + "'" + std::string(NotPostedSuffix));
    return false;
  }
  // An invoice may appear only once in a payment; the row itself is left out so that its own
  // invoice can be picked again.
  for (int I = 0; I < RowCount(); ++I)
    if (I != Index && FRows[I].ARInvoiceID == ARInvoiceID) {
      FCore.Prompt().Show(pkError, "Invoice '" + No + "'" + std::string(AlreadyAppliedSuffix));
      return false;
    }
  if (!BeginRowChange(Index)) return false;
  FillInvoice(FRows[Index], ARInvoiceID);
  PayDiscountIfEligible(Index);
  return true;
}

// Call it after the new write-off amount is set, passing the former one. An unchanged amount
// leaves the account alone, a zero one removes it, and otherwise a chosen account is kept or the
// default of the customer's currency is filled in.
void TPaymentEditor::ApplyWriteOffAccountRule(TPaymentAllocation& Row,
                                              std::optional<TCurrency> Old) {
  if (Amount(Old) == Amount(Row.WriteOffAmount)) return;
  if (IsZero(Row.WriteOffAmount)) {
    Row.WriteOffGLAccountID.reset();
  } else if (!Row.WriteOffGLAccountID) {
    const std::optional<int32_t> Currency = CustomerCurrencyID();
    if (Currency) {
      auto Q = NewQuery("SELECT DfltWriteOffGLAccountID FROM Currency WHERE CurrencyID=:ID");
      Q->ParamByName("ID").SetAsInteger(*Currency);
      Q->Open();
      if (!Q->Eof()) Row.WriteOffGLAccountID = IntOf(Q->Fields()[0]);
      Q->Close();
    }
  }
  FillAccount(Row);
}

// Amounts are stored as entered; whether they add up is left to PostRow, since the columns are
// filled one after another and are out of balance in between.
void TPaymentEditor::SetAmount(int Index, int Column, std::optional<TCurrency> Value) {
  if (!Editable() || !BeginRowChange(Index)) return;
  TPaymentAllocation& Row = FRows[Index];
  switch (Column) {
    case acPayment:
      Row.PaymentAmount = Value;
      break;
    case acDiscount:
      Row.DiscTakenAmount = Value;
      break;
    case acWriteOff: {
      const std::optional<TCurrency> Old = Row.WriteOffAmount;
      Row.WriteOffAmount = Value;
      ApplyWriteOffAccountRule(Row, Old);
      break;
    }
    default:
      break;
  }
}

bool TPaymentEditor::SetWriteOffAccount(int Index, int Column, std::optional<int32_t> GLAccountID,
                                        int* FocusColumn) {
  if (!Editable()) return false;
  // The caller's focus stays on the column used, except when a suspended account was chosen by
  // name, which moves it to the account number.
  if (FocusColumn) *FocusColumn = Column;
  if (GLAccountID && *GLAccountID != 0) {
    auto Q =
        NewQuery("SELECT GLAccount, AccountName, Suspended FROM GLAccnt WHERE GLAccountID=:ID");
    Q->ParamByName("ID").SetAsInteger(*GLAccountID);
    Q->Open();
    const bool Found = !Q->Eof();
    const std::string No = Found ? Q->Fields()[0]->AsString() : std::string();
    const std::string Name = Found ? Q->Fields()[1]->AsString() : std::string();
    const bool Suspended = Found && Q->Fields()[2]->AsBoolean();
    Q->Close();
    // A choice by name reports a suspended account with its number and name, and an unknown one is
    // refused below without a message. A choice by number reports both cases with fixed texts.
    if (Column == acAccountName) {
      if (Suspended) {
        if (FocusColumn) *FocusColumn = acGLAccount;
        FCore.Prompt().Show(pkError,
                            "GL Account '" + No + ": " + Name + "'" + " has been suspended");
        return false;
      }
    } else {
      if (!Found) {
        FCore.Prompt().Show(pkError, GLAccountNotFoundText);
        return false;
      }
      if (Suspended) {
        FCore.Prompt().Show(pkError, GLAccountSuspendedText);
        return false;
      }
    }
    if (!Found) return false;
  }
  if (!BeginRowChange(Index)) return false;
  TPaymentAllocation& Row = FRows[Index];
  // An ID of 0 is treated as no account and empties the field, just as no value does.
  if (GLAccountID && *GLAccountID != 0)
    Row.WriteOffGLAccountID = GLAccountID;
  else
    Row.WriteOffGLAccountID.reset();
  FillAccount(Row);
  return true;
}

// Only translates the typed number into an ID; the suspension test and the change itself are left
// to SetWriteOffAccount, so both ways of entry follow the same rules.
bool TPaymentEditor::SetWriteOffAccountNo(int Index, std::string_view GLAccount) {
  if (GLAccount.empty()) return SetWriteOffAccount(Index, acGLAccount, std::nullopt);
  auto Q = NewQuery("SELECT GLAccountID FROM GLAccnt WHERE GLAccount=:No");
  Q->ParamByName("No").SetAsString(GLAccount);
  Q->Open();
  const std::optional<int32_t> ID = Q->Eof() ? std::nullopt : IntOf(Q->Fields()[0]);
  Q->Close();
  if (!ID) {
    FCore.Prompt().Show(pkError, GLAccountNotFoundText);
    return false;
  }
  return SetWriteOffAccount(Index, acGLAccount, ID);
}

void TPaymentEditor::PayNoDiscount(int Index) {
  if (!Editable() || !BeginRowChange(Index)) return;
  TPaymentAllocation& Row = FRows[Index];
  const std::optional<TCurrency> Old = Row.WriteOffAmount;
  Row.PaymentAmount = Row.Owing;
  Row.DiscTakenAmount.reset();
  Row.WriteOffAmount.reset();
  ApplyWriteOffAccountRule(Row, Old);
}

// With 200.00 owing and a discount of 4.00 the payment becomes 196.00. Discount and payment
// together settle the invoice, and clearing the write-off leaves the zero rest that PostRow asks
// for.
void TPaymentEditor::PayTakeDiscount(int Index) {
  if (!Editable() || !BeginRowChange(Index)) return;
  TPaymentAllocation& Row = FRows[Index];
  const std::optional<TCurrency> Old = Row.WriteOffAmount;
  const std::optional<TCurrency> Discount = Row.DiscountAmount();
  Row.PaymentAmount = Row.Owing - Amount(Discount);
  Row.DiscTakenAmount = Discount;
  Row.WriteOffAmount.reset();
  ApplyWriteOffAccountRule(Row, Old);
}

void TPaymentEditor::PayDiscountIfEligible(int Index) {
  if (!Editable()) return;
  const TPaymentAllocation& Row = FRows.at(Index);
  // The time of day is cut from the payment date before the comparison, so a payment made late on
  // the last day still earns the discount. Without a payment date none is given.
  const std::optional<TDateTime> Last = Row.DiscountDate();
  const TField* Paid = tblARPmt->FieldByName("PaymentDate");
  // The discount is granted on or before its last day.
  if (!Last || Paid->IsNull() || *Last < DateOf(Paid->AsDateTime()))
    PayNoDiscount(Index);
  else
    PayTakeDiscount(Index);
}

void TPaymentEditor::WriteOff(int Index) {
  if (!Editable() || !BeginRowChange(Index)) return;
  TPaymentAllocation& Row = FRows[Index];
  const std::optional<TCurrency> Old = Row.WriteOffAmount;
  Row.PaymentAmount.reset();
  Row.DiscTakenAmount.reset();
  // The whole debt goes to the write-off, so payment and discount are emptied to keep the row
  // balanced. The account rule then supplies an account if none was chosen.
  Row.WriteOffAmount = Row.Owing;
  ApplyWriteOffAccountRule(Row, Old);
}

TCurrency TPaymentEditor::TotalPaymentAmount() const {
  TCurrency Total;
  // Discounts and write-offs stay out of the sum because it is compared with the cheque amount,
  // the money actually received.
  for (const TPaymentAllocation& Row : FRows) Total = Total + Amount(Row.PaymentAmount);
  return Total;
}

std::vector<TInvoiceChoice> TPaymentEditor::InvoiceChoices(int Index) const {
  std::vector<TInvoiceChoice> Choices;
  const int32_t Customer = HeaderInt("CustomerID");
  if (Customer == 0) return Choices;
  // The row's own invoice is offered whatever it owes.
  const TPaymentAllocation* Own = Index >= 0 && Index < RowCount() ? &FRows[Index] : nullptr;
  auto Q = NewQuery(
      "SELECT ARInvoiceID, InvoiceNo, InvoiceDate, Owing, Posted FROM ARInv "
      "WHERE CustomerID=:ID ORDER BY InvoiceNo");
  Q->ParamByName("ID").SetAsInteger(Customer);
  Q->Open();
  for (; !Q->Eof(); Q->Next()) {
    TInvoiceChoice C;
    C.ARInvoiceID = Q->Fields()[0]->AsInteger();
    C.InvoiceNo = Q->Fields()[1]->AsString();
    if (!Q->Fields()[2]->IsNull()) C.InvoiceDate = Q->Fields()[2]->AsDateTime();
    C.Owing = Amount(CurrOf(Q->Fields()[3]));
    // Invoices not yet posted are listed too, marked as such; SetInvoice refuses them when picked.
    C.Posted = Q->Fields()[4]->AsBoolean();
    const bool Owned = Own != nullptr && Own->ARInvoiceID.has_value() &&
                       *Own->ARInvoiceID == C.ARInvoiceID;
    // Only an amount owing of exactly zero hides an invoice, so one with a negative balance is
    // still offered.
    if (FOutstanding && C.Owing.Value == 0 && !Owned) continue;
    Choices.push_back(std::move(C));
  }
  Q->Close();
  return Choices;
}

// Suspended accounts are included with their flag, and the refusal comes from SetWriteOffAccount
// when one is chosen.
std::vector<TAccountChoice> TPaymentEditor::AccountChoices() const {
  std::vector<TAccountChoice> Choices;
  auto Q = NewQuery(
      "SELECT GLAccountID, GLAccount, AccountName, Suspended FROM GLAccnt ORDER BY GLAccount");
  Q->Open();
  for (; !Q->Eof(); Q->Next())
    Choices.push_back({Q->Fields()[0]->AsInteger(), Q->Fields()[1]->AsString(),
                       Q->Fields()[2]->AsString(), Q->Fields()[3]->AsBoolean()});
  Q->Close();
  return Choices;
}

// ---- Saving

TPaymentControl TPaymentEditor::CheckPayment() {
  // The tests run in a fixed order and the first refusal ends them, so the user gets one message
  // at a time and the control to go to. Later tests rely on earlier ones having found a bank, a
  // customer and a fiscal year.
  TPromptService& Prompt = FCore.Prompt();
  TCairnTable& H = *tblARPmt;
  if (HeaderInt("BankID") == 0) {
    Prompt.Show(pkWarning, BankRequiredText);
    return pcBank;
  }
  // For a posted payment the bank is the only thing checked here.
  if (Posted()) return pcNone;
  if (HeaderInt("CustomerID") == 0) {
    Prompt.Show(pkWarning, ClientRequiredText);
    return pcCustomerNo;
  }
  {
    // The header may still name a bank that has been deleted. This comes before the currency
    // comparison, where a missing bank would look like one without a currency.
    auto Q = NewQuery("SELECT COUNT(*) FROM Bank WHERE BankID=:ID");
    Q->ParamByName("ID").SetAsInteger(HeaderInt("BankID"));
    Q->Open();
    const bool Exists = Q->Fields()[0]->AsInteger() > 0;
    Q->Close();
    if (!Exists) {
      Prompt.Show(pkError, BankGoneText);
      return pcBank;
    }
  }
  // Two missing currencies compare as equal, so a customer and a bank that both lack one pass.
  if (BankCurrencyID() != CustomerCurrencyID()) {
    Prompt.Show(pkWarning, BankCurrencyText);
    return pcBank;
  }
  if (H.FieldByName("PaymentDate")->IsNull()) {
    Prompt.Show(pkWarning, CheckDateRequiredText);
    return pcDate;
  }
  const int32_t FiscalYear = CompanyInt("FiscalYear").value_or(0);
  if (FiscalYear == 0) {
    Prompt.Show(pkWarning, PaymentFiscalYearText);
    return pcPeriod;
  }
  const TField* Year = H.FieldByName("GLYear");
  if (Year->IsNull()) {
    Prompt.Show(pkWarning, PaymentYearRequiredText);
    return pcYear;
  }
  if (Year->AsInteger() < FiscalYear) {
    Prompt.Show(pkWarning, PriorFiscalYearText);
    return pcPeriod;
  }
  const TField* Period = H.FieldByName("GLPeriod");
  if (Period->IsNull()) {
    Prompt.Show(pkWarning, PaymentPeriodRequiredText);
    return pcPeriod;
  }
  // Year and period become one ordered number: period 3 of 2024 is 202403, which lies after
  // 202312.
  const int32_t P = Year->AsInteger() * 100 + Period->AsInteger();
  const auto Bound = [this](const char* YYYY, const char* PP) {
    return CompanyInt(YYYY).value_or(0) * 100 + CompanyInt(PP).value_or(0);
  };
  const int32_t AllowedFrom = Bound("EPeriodFromYYYY", "EPeriodFromPP");
  const int32_t AllowedTo = Bound("EPeriodToYYYY", "EPeriodToPP");
  // Unset limits read as 0. A lower limit of 0 excludes nothing, and the upper one is tested only
  // when above 0, so an empty setting means no limit on that side.
  if (P < AllowedFrom || (AllowedTo > 0 && P > AllowedTo)) {
    Prompt.Show(pkError, AllowedRangeText);
    return pcPeriod;
  }
  const int32_t ExpectedFrom = Bound("WPeriodFromYYYY", "WPeriodFromPP");
  const int32_t ExpectedTo = Bound("WPeriodToYYYY", "WPeriodToPP");
  // Outside the expected range the user may go on by choosing OK, unlike the allowed range above,
  // which is final.
  if (P < ExpectedFrom || (ExpectedTo > 0 && P > ExpectedTo)) {
    if (Prompt.AskCaptioned(pkWarning, "Warning", ExpectedRangeText, pbOKCancel) != paOK)
      return pcPeriod;
  }
  if (RowCount() == 0) {
    Prompt.Show(pkWarning, InvoicesRequiredText);
    return pcGrid;
  }
  const TCurrency Total = TotalPaymentAmount();
  TField* Cheque = H.FieldByName("ChequeAmount");
  if (Cheque->IsNull()) {
    if (Prompt.Ask(pkConfirmation,
                   "Check amount is " + MoneyText(Total) + "\r" + "Is this correct?",
                   pbYesNo) != paYes)
      return pcAmount;
    Cheque->SetAsCurrency(Total);
    // The accepted total is entered but this save ends here; saving again finds the amount filled
    // in and carries on.
    return pcStopped;
  }
  // With a cheque of 100.00 and payments of 80.00 the difference is 20.00; it turns negative when
  // more is allocated than was received.
  const TCurrency Diff = Cheque->AsCurrency() - Total;
  if (Diff.Value != 0) {
    Prompt.Show(pkWarning,
                "The total of payment(s) must equal the check amount.\n\rThe check "
                "amount is " +
                    MoneyText(Cheque->AsCurrency()) + "\n\r" + "Your payment total is " +
                    MoneyText(Total) + "\n" + "\r" + MoneyText(Diff) + " has yet to be allocated.");
    return pcGrid;
  }
  if (H.FieldByName("ChequeNo")->AsString().empty()) {
    Prompt.Show(pkError, "Field 'Cheque no.' must have a value");
    return pcChequeNo;
  }
  return pcNone;
}

// Replaces the stored rows as a whole instead of matching them one by one. It deletes before it
// inserts, so it must run inside the transaction Save opens, or a failure midway would lose rows.
void TPaymentEditor::WriteRows() {
  TCairnTable Rows;
  Rows.SetSessionName(FCore.CairnDatabase1.SessionName());
  Rows.SetDatabaseName(FCore.CairnDatabase1.DatabaseName());
  Rows.SetTableName("ARInvPmt");
  Rows.SetIndexName("PAYMENTIDSEQ");
  Rows.Open();
  // Declared after the table, so it runs before the table is destroyed, also when an insert
  // throws.
  TScopeExit Close([&] { Rows.Close(); });
  const int32_t ID = PaymentID();
  Rows.SetRange({Variant(ID)}, {Variant(ID)});
  // The range holds only this payment's rows and shrinks with each deletion, so the first row is
  // taken until none is left.
  while (!Rows.IsEmpty()) {
    Rows.First();
    Rows.Delete();
  }
  // The range served only the deletion and is lifted before new rows are appended.
  Rows.CancelRange();
  for (const TPaymentAllocation& Row : FRows) {
    Rows.Append();
    // Put empties the field for a missing value, so a row without an amount is read back by
    // LoadRows as having none, not zero.
    Put(Rows.FieldByName("ARInvoiceID"), Row.ARInvoiceID);
    Rows.FieldByName("PaymentID")->SetAsInteger(ID);
    Rows.FieldByName("Seq")->SetAsInteger(Row.Seq);
    Put(Rows.FieldByName("PaymentAmount"), Row.PaymentAmount);
    Put(Rows.FieldByName("DiscTakenAmount"), Row.DiscTakenAmount);
    Put(Rows.FieldByName("WriteOffAmount"), Row.WriteOffAmount);
    Put(Rows.FieldByName("WriteOffGLAccountID"), Row.WriteOffGLAccountID);
    Rows.Post();
  }
  Rows.FlushBuffers();
}

TPaymentControl TPaymentEditor::Save() {
  // The row under change is accepted first, so that the checks and the totals see its final
  // values.
  if (FEditRow >= 0 && PostRow()) return pcGrid;
  // Row changes put the header into edit state through BeginChange, so a header at rest means
  // there is nothing to write.
  if (!Changing()) return pcNone;
  const TPaymentControl Refused = CheckPayment();
  if (Refused != pcNone) return Refused;
  SecurityCheck(FCore, "ARPayments", "AR Payments", rkWrite);
  // The values typed, to be put back when the transaction fails after the header was posted.
  const bool Inserting = tblARPmt->State() == dsInsert;
  std::vector<Variant> Values;
  for (int32_t I = 0; I < tblARPmt->FieldCount(); ++I)
    Values.push_back(tblARPmt->Fields()[I]->Value());
  const int32_t ID = PaymentID();
  try {
    TTransactionScope Scope(FCore);
    if (!Inserting) {
      // Another workstation may have posted the payment since it was opened here.
      auto Q = NewQuery("SELECT Posted FROM ARPmt WHERE PaymentID=:ID");
      Q->ParamByName("ID").SetAsInteger(ID);
      Q->Open();
      const bool NowPosted = !Q->Eof() && Q->Fields()[0]->AsBoolean();
      Q->Close();
      if (NowPosted) {
        FCore.Prompt().Show(pkInformation, PostedPaymentText);
        // The transaction is ended first, then the local changes are dropped and the payment is
        // loaded again, leaving the user with its posted state. The result pcStopped tells the
        // caller that nothing was saved.
        Scope.Rollback();
        Cancel();
        OpenPayment(ID);
        return pcStopped;
      }
    }
    // Header and rows share the transaction, so neither is kept without the other.
    tblARPmt->Post();
    WriteRows();
    Scope.Commit();
  } catch (...) {
    // If Post itself failed, the table is still in edit or insert state with the typed values.
    // Only after a successful Post has it left that state and must be brought back.
    if (!Changing()) {
      // Putting the customer back would otherwise be refused because rows exist, and could pick
      // another bank.
      FLoading = true;
      TScopeExit Loaded([this] { FLoading = false; });
      if (Inserting) {
        tblARPmt->Append();
      } else {
        // The undone header is read afresh and found again by its number before it is edited, so
        // the typed values go into the right record.
        tblARPmt->Refresh();
        tblARPmt->FindKey({Variant(ID)});
        tblARPmt->Edit();
      }
      for (int32_t I = 0; I < tblARPmt->FieldCount(); ++I)
        tblARPmt->Fields()[I]->SetValue(Values[I]);
    }
    throw;
  }
  tblARPmt->FlushBuffers();
  FStoredRows = FRows;
  // Reached only on success; after a failure the flag keeps its value, so changed rows still count
  // as unsaved.
  FRowsChanged = false;
  return pcNone;
}

// Returns to the last loaded or saved state. For a new payment that is an empty row list, and the
// inserted header is dropped with it.
void TPaymentEditor::Cancel() {
  FEditRow = -1;
  if (Changing()) tblARPmt->Cancel();
  FRows = FStoredRows;
  FRowsChanged = false;
}

}  // namespace bv

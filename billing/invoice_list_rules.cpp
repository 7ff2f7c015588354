/*
 * Builds the filter, caption and message texts of the invoice list, and runs its deletions, counts
 * and customer lookup in the database. The text functions hold no state; the class keeps only the
 * data module, which supplies its queries and prompts, and the user name for History. Both
 * deletions follow one path: read the present state, ask the user, open a transaction, delete
 * lines and then headers, and commit last. A refusal or an unwelcome answer returns before
 * anything is deleted.
 */
#include "billing/invoice_list_rules.h"

#include <cmath>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/text_routines.h"
#include "app/transaction_scope.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "lists/data_module_lists.h"

namespace bv {

using namespace cairn;

namespace {

// A choice of scAll meets neither test, so it adds no condition. Field goes into the text as it
// stands and must therefore be a column name, not user input.
void AddChoice(std::vector<std::string>& Parts, const char* Field, TYesNoAll Choice) {
  if (Choice == scYes) Parts.push_back(std::string("(") + Field + " = true)");
  if (Choice == scNo) Parts.push_back(std::string("(") + Field + " <> true)");
}

// For messages only: a quote inside Text isn't doubled. SQL literals go through QuotedSQLStr
// instead.
std::string Quoted(std::string_view Text) {
  return "'" + std::string(Text) + "'";
}

}  // namespace

// The member is built on the first call and lives until the program ends, so callers may keep the
// reference. Its values are given by position and must follow the field order of
// TBillingListMember.
const TBillingListMember& InvoiceMember() {
  static const TBillingListMember Member{"ARInv",
                                         "ARInvoiceID",
                                         "InvoiceNo",
                                         std::string(InvoiceDateIndex),
                                         "Invoices",
                                         "Invoice",
                                         "New Invoice",
                                         "Invoices",
                                         220,
                                         "",
                                         {},
                                         {},
                                         {},
                                         "ARInvDet"};
  return Member;
}

// A currency alone counts as a filter here, although InvoiceFilterText writes no condition for it.
// A true result therefore doesn't promise a non-empty filter text.
bool FilterWanted(const TInvoiceFilter& Filter) {
  return Filter.CustomerID > 0 || Filter.CurrencyID > 0 || !Filter.Description.empty() ||
         Filter.Posted != scAll || Filter.Printed != scAll;
}

// Collects one bracketed condition per chosen value and joins them, so an empty filter gives an
// empty text. Customer 12 with Posted at scNo in the outstanding view gives "(CustomerID = 12) AND
// (Posted <> true) AND (Owing <> 0)".
std::string InvoiceFilterText(const TInvoiceFilter& Filter, bool Outstanding,
                              bool WithDescription) {
  std::vector<std::string> Parts;
  if (Filter.CustomerID > 0)
    Parts.push_back("(CustomerID = " + std::to_string(Filter.CustomerID) + ")");
  if (WithDescription && !Filter.Description.empty())
    Parts.push_back("(Description like " +
                    TCairnEngine::QuotedSQLStr("%" + Filter.Description + "%") + ")");
  AddChoice(Parts, "Posted", Filter.Posted);
  AddChoice(Parts, "Printed", Filter.Printed);
  if (Outstanding) Parts.push_back("(Owing <> 0)");
  return JoinWithText(Parts, " AND ");
}

// With FilterOn false the contents of Filter are ignored, even when something is chosen in it;
// only the outstanding condition can remain.
std::string InvoiceListFilterText(const TInvoiceFilter& Filter, bool FilterOn, bool Outstanding,
                                  bool WithDescription) {
  if (FilterOn) return InvoiceFilterText(Filter, Outstanding, WithDescription);
  return Outstanding ? "Owing <> 0" : "";
}

std::string InvoicesCaption(bool Outstanding, bool Filtered) {
  if (Outstanding && Filtered) return "Invoices (Outstanding, Filtered)";
  if (Outstanding) return "Invoices (Outstanding)";
  if (Filtered) return "Invoices (Filtered)";
  return "Invoices";
}

std::string DeleteInvoiceQuestion(std::string_view InvoiceNo) {
  return "Delete invoice " + Quoted(InvoiceNo) + "?";
}

std::string UnableToDeletePostedText(std::string_view InvoiceNo) {
  return "Unable to delete invoice " + std::string(InvoiceNo) +
         "....\r\nIt has been posted and therefore can't be deleted.";
}

// Date is text already formatted by the caller; DeleteUnpostedOfDate passes the same text to this,
// the question and the History event.
std::string NoUnpostedInvoicesText(std::string_view Date) {
  return "There were no unposted invoices with an invoice date of " + std::string(Date);
}

std::string DeleteByDateQuestion(int32_t Count, std::string_view Date) {
  return "Delete the " + std::to_string(Count) + " invoice(s) with an invoice date of " +
         std::string(Date) + "?\r\nThis action can't be reversed!";
}

std::string UnpostedDeletedEvent(std::string_view Date) {
  return "Unposted Invoices with date of " + std::string(Date) + " deleted.";
}

std::string FindCustomerNoNotFoundText(std::string_view CustomerNo) {
  return "Customer no. " + Quoted(CustomerNo) + " not found";
}

std::string InvoiceNotFoundForText(std::string_view InvoiceNo, std::string_view CustomerName) {
  return "Invoice " + Quoted(InvoiceNo) + " not found for " + Quoted(CustomerName);
}

std::string InvoiceNotFoundText(std::string_view InvoiceNo) {
  return "Invoice " + Quoted(InvoiceNo) + " not found";
}

std::string NoInvoicesForText(std::string_view CustomerName) {
  return "No invoices found for " + Quoted(CustomerName);
}

std::string InvoicePaymentsCaption(std::string_view InvoiceNo) {
  return "Payment(s) for invoice " + std::string(InvoiceNo);
}

int32_t AgeInDays(TDateTime AsOf, TDateTime InvoiceDate) {
  return static_cast<int32_t>(std::lround(AsOf - InvoiceDate));
}

// A missing part is left blank but the slash stays: no period with 2026 gives "/2026", and neither
// gives "/". "12/2026" just fits the seven characters.
std::string PeriodText(std::optional<int32_t> GLPeriod, std::optional<int32_t> GLYear) {
  const auto Part = [](std::optional<int32_t> Value) {
    return Value ? std::to_string(*Value) : std::string();
  };
  return (Part(GLPeriod) + "/" + Part(GLYear)).substr(0, 7);
}

// Core is held by reference and must outlive this object.
TInvoiceListRules::TInvoiceListRules(TDataModule1& Core, std::string UserName)
    : FCore(Core), FUserName(std::move(UserName)) {}

TInvoiceListRules::~TInvoiceListRules() = default;

// The caller owns the query, which is freed when its pointer goes out of scope.
std::unique_ptr<TCairnQuery> TInvoiceListRules::Query(std::string_view Name, std::string_view SQL) {
  return NewModuleQuery(FCore, Name, SQL);
}

bool TInvoiceListRules::DeleteInvoice(int32_t ARInvoiceID) {
  const std::unique_ptr<TCairnQuery> Header =
      Query("qryInvoice", "SELECT InvoiceNo, Posted FROM ARInv WHERE ARInvoiceID = :ID");
  // Run twice, before the question and inside the transaction, so it closes and reopens the query
  // to fetch the row afresh. Answers nullopt when the invoice doesn't exist, which is distinct
  // from false for an unposted one.
  const auto Read = [&](std::string& InvoiceNo) {
    Header->Close();
    Header->ParamByName("ID").SetAsInteger(ARInvoiceID);
    Header->Open();
    TScopeExit Close([&] { Header->Close(); });
    if (Header->Eof()) return std::optional<bool>();
    InvoiceNo = Header->FieldByName("InvoiceNo")->AsString();
    return std::optional<bool>(Header->FieldByName("Posted")->AsBoolean());
  };
  std::string InvoiceNo;
  const std::optional<bool> Posted = Read(InvoiceNo);
  if (!Posted) return false;
  if (*Posted) {
    FCore.Prompt().Show(pkWarning, PostedInvoiceCantBeDeletedText);
    return false;
  }
  // Asked before the transaction opens, so none is held while the user decides.
  if (FCore.Prompt().Ask(pkConfirmation, DeleteInvoiceQuestion(InvoiceNo), pbOKCancel) != paOK)
    return false;
  TTransactionScope Scope(FCore);
  // Posted meanwhile on another workstation: the state inside the transaction decides.
  std::string Again;
  // The number goes into Again, so the warning below still names the invoice as the user was asked
  // about it.
  const std::optional<bool> PostedNow = Read(Again);
  if (!PostedNow) return false;
  if (*PostedNow) {
    FCore.Prompt().Show(pkWarning, UnableToDeletePostedText(InvoiceNo));
    return false;
  }
  // Lines go first, so the header is never removed while its lines remain.
  for (const char* SQL : {"DELETE FROM ARInvDet WHERE ARInvoiceID = :ID",
                          "DELETE FROM ARInv WHERE ARInvoiceID = :ID"}) {
    const std::unique_ptr<TCairnQuery> Delete = Query("QueryDelete", SQL);
    Delete->ParamByName("ID").SetAsInteger(ARInvoiceID);
    Delete->ExecSQL();
  }
  Scope.Commit();
  return true;
}

// Counts by stepping through the matching rows, as the query selects IDs and not a total.
int32_t TInvoiceListRules::CountUnposted(TDateTime InvoiceDate) {
  const std::unique_ptr<TCairnQuery> Count =
      Query("QueryGetDeleteCount",
            "Select ARInvoiceID from ARInv where InvoiceDate = :InvoiceDate and  not (Posted = "
            "True);");
  Count->ParamByName("InvoiceDate").SetAsDate(InvoiceDate);
  Count->Open();
  TScopeExit Close([&] { Count->Close(); });
  int32_t Result = 0;
  for (; !Count->Eof(); Count->Next()) ++Result;
  return Result;
}

// A result of 0 means either that nothing matched or that the user didn't answer Yes.
int32_t TInvoiceListRules::DeleteUnpostedOfDate(TDateTime InvoiceDate) {
  const std::string Date = DateToStr(InvoiceDate);
  const int32_t Count = CountUnposted(InvoiceDate);
  if (Count == 0) {
    FCore.Prompt().Show(pkInformation, NoUnpostedInvoicesText(Date));
    return 0;
  }
  if (FCore.Prompt().Ask(pkWarning, DeleteByDateQuestion(Count, Date), pbYesNo) != paYes) return 0;
  TTransactionScope Scope(FCore);
  const std::unique_ptr<TCairnQuery> Delete = Query("QueryDelete", "");
  // The order matters: the first statement finds the lines through the date and posted state of
  // their headers, so the headers must still exist when it runs.
  for (const char* SQL :
       {" Delete from ARInvDet join ARInv on ARInvDet.ARInvoiceID = ARInv.ARInvoiceID where "
        "(ARInv.InvoiceDate = :InvoiceDate) and (ARInv.Posted = False)",
        " Delete from ARInv where (ARInv.InvoiceDate = :InvoiceDate) and (ARInv.Posted = "
        "False) "}) {
    Delete->SetSQLText(SQL);
    // Bound again on each pass, after the new SQL text is set.
    Delete->ParamByName("InvoiceDate").SetAsDate(InvoiceDate);
    Delete->ExecSQL();
  }
  // Written before the commit, so the History row and the deletions stand or fall together.
  // Tran_Date is the moment of the run, Event_Date the date of the deleted invoices.
  Delete->SetSQLText(
      "Insert into History (Tran_Date, Event_Date, Event, User) values (:Tran_Date, "
      ":Event_Date, :Event, :User)");
  Delete->ParamByName("Tran_Date").SetAsDateTime(Now());
  Delete->ParamByName("Event_Date").SetAsDate(InvoiceDate);
  Delete->ParamByName("Event").SetAsString(UnpostedDeletedEvent(Date));
  Delete->ParamByName("User").SetAsString(FUserName);
  Delete->ExecSQL();
  Scope.Commit();
  return Count;
}

int32_t TInvoiceListRules::CountWaitingForPosting() {
  const std::unique_ptr<TCairnQuery> Count = Query(
      "qryPostCount", "SELECT COUNT(*) FROM ARInv WHERE Printed = True AND NOT (Posted = True)");
  Count->Open();
  TScopeExit Close([&] { Count->Close(); });
  // A COUNT without grouping returns one row even when nothing matches, so no Eof test is needed
  // before reading it.
  return Count->Fields()[0]->AsInteger();
}

std::optional<int32_t> TInvoiceListRules::CustomerIDOfNumber(std::string_view CustomerNo) {
  const std::unique_ptr<TCairnQuery> Find =
      Query("qryCustomerNo", "SELECT CustomerID FROM Customer WHERE CustomerNo = :No");
  Find->ParamByName("No").SetAsString(CustomerNo);
  Find->Open();
  TScopeExit Close([&] { Find->Close(); });
  // Separates an unknown number from a found ID; if several customers shared the number, the first
  // row returned would be used.
  if (Find->Eof()) return std::nullopt;
  return Find->Fields()[0]->AsInteger();
}

}  // namespace bv

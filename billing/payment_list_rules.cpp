/*
 * Builds the texts the payment list filters and titles itself with, and carries out its deletes,
 * reconciled marks and unposted count on ARPmt. The text functions are pure: they use only their
 * arguments and touch no database. The class methods run SQL through queries on the shared data
 * module. The two that write check the access right first, then read the row afresh inside a
 * transaction and commit as their last step, so an early return or an exception leaves before
 * Commit.
 */
#include "billing/payment_list_rules.h"

#include <memory>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/transaction_scope.h"
#include "billing/ar_system_routines.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "lists/data_module_lists.h"

namespace bv {

using cairn::TCairnQuery;

namespace {

// A Posted that is null counts as unposted. The explicit IS NULL is needed because in SQL a
// comparison with null is not true, so "Posted <> true" alone would pass over such rows.
constexpr const char* Unposted = "(Posted IS NULL OR Posted <> true)";

}  // namespace

// A currency counts here although PaymentFilterText writes no part for it: with CurrencyID = 2
// alone this is true while the text stays empty. An empty text therefore doesn't mean that no
// filter is wanted.
bool FilterWanted(const TPaymentFilter& Filter) {
  return Filter.CurrencyID >= 1 || Filter.CustomerID >= 1 || Filter.Date != 0 ||
         Filter.Posted != scAll;
}

std::string PaymentFilterText(const TPaymentFilter& Filter, bool Unreconciled, bool WithDate) {
  std::string Text;
  // The separator goes in only before a second or later part, so the text never starts or ends
  // with " AND ", and no conditions at all give an empty string.
  const auto Add = [&Text](const std::string& Part) {
    Text += (Text.empty() ? "" : " AND ") + Part;
  };
  if (Filter.CustomerID >= 1) Add("(CustomerID = " + std::to_string(Filter.CustomerID) + ")");
  if (Filter.Posted == scYes) Add("(Posted = true)");
  if (Filter.Posted == scNo) Add("(Posted <> true)");
  // The day is written without a time, so a time of day in Filter.Date does not reach the text.
  if (WithDate && Filter.Date != 0)
    Add("(PaymentDate = '" + cairn::FormatDateTime("yyyy-mm-dd", Filter.Date) + "')");
  if (Unreconciled) Add("(Reconciled <> true)");
  return Text;
}

// The combined case must be tested first, since either single test would also match it.
std::string PaymentsCaption(bool Unreconciled, bool Filtered) {
  if (Unreconciled && Filtered) return "AR Payments (Outstanding, Filtered)";
  if (Unreconciled) return "AR Payments (Outstanding)";
  if (Filtered) return "AR Payments (Filtered)";
  return "AR Payments";
}

// Plain numbers without padding: 3 and 2024 give "3/2024".
std::string PeriodText(int32_t Period, int32_t Year, bool HasPeriod) {
  if (!HasPeriod) return "";
  return std::to_string(Period) + "/" + std::to_string(Year);
}

std::string DeleteChequeQuestionText(std::string_view ChequeNo) {
  return "Delete cheque '" + std::string(ChequeNo) + "'" + "?";
}

std::string ChequeAlreadyPostedText(std::string_view ChequeNo) {
  return "Unable to delete cheque '" + std::string(ChequeNo) + "'" + "..." + "\r" +
         "It has already been posted";
}

std::string ChequeNotFoundForText(std::string_view ChequeNo, std::string_view Name) {
  return "Cheque '" + std::string(ChequeNo) + "'" + " not found for " + "'" + std::string(Name) +
         "'";
}

std::string ChequeNotFoundText(std::string_view ChequeNo) {
  return "Cheque '" + std::string(ChequeNo) + "'" + " not found";
}

std::string NoChequesFoundText(std::string_view Name) {
  return "No cheques found for '" + std::string(Name) + "'";
}

// The question comes before the transaction begins, so none is held open while the user decides.
bool TPaymentListRules::DeletePayment(int32_t PaymentID, std::string_view ChequeNo) {
  SecurityCheck(FCore, "ARPayments", "AR Payments", rkWrite);
  if (FCore.Prompt().Ask(pkConfirmation, DeleteChequeQuestionText(ChequeNo), pbOKCancel) != paOK)
    throw cairn::EAbort();
  TTransactionScope Scope(FCore);
  const std::unique_ptr<TCairnQuery> Read =
      NewModuleQuery(FCore, "QueryPaymentPosted", "SELECT Posted FROM ARPmt WHERE PaymentID = :ID");
  Read->ParamByName("ID").SetAsInteger(PaymentID);
  Read->Open();
  if (Read->Eof()) return false;
  if (Read->Fields()[0]->AsBoolean()) throw cairn::Exception(ChequeAlreadyPostedText(ChequeNo));
  Read->Close();
  const std::unique_ptr<TCairnQuery> Rows =
      NewModuleQuery(FCore, "QueryDeletePaymentRows", "DELETE FROM ARInvPmt WHERE PaymentID = :ID");
  Rows->ParamByName("ID").SetAsInteger(PaymentID);
  Rows->ExecSQL();
  // Only while still unposted: a posting that came first keeps the payment and its rows.
  const std::unique_ptr<TCairnQuery> Payment =
      NewModuleQuery(FCore, "QueryDeletePayment",
                     std::string("DELETE FROM ARPmt WHERE PaymentID = :ID AND ") + Unposted);
  Payment->ParamByName("ID").SetAsInteger(PaymentID);
  Payment->ExecSQL();
  // No row deleted means the payment was posted or removed since the read above. Throwing here
  // skips Commit, which the allocation rows deleted just before depend on.
  if (Payment->RowsAffected() == 0) throw cairn::Exception(ChequeAlreadyPostedText(ChequeNo));
  Scope.Commit();
  return true;
}

// Posted is not looked at, so a posted payment can be marked too. The new value comes from the
// stored one, not from what the list shows: stored false writes and returns true.
bool TPaymentListRules::ToggleReconciled(int32_t PaymentID) {
  SecurityCheck(FCore, "ARPayments", "AR Payments", rkWrite);
  TTransactionScope Scope(FCore);
  const std::unique_ptr<TCairnQuery> Read = NewModuleQuery(
      FCore, "QueryPaymentReconciled", "SELECT Reconciled FROM ARPmt WHERE PaymentID = :ID");
  Read->ParamByName("ID").SetAsInteger(PaymentID);
  Read->Open();
  if (Read->Eof()) throw cairn::Exception("The payment no longer exists.");
  // Taken before Close, while the query is still on its row.
  const bool Value = !Read->Fields()[0]->AsBoolean();
  Read->Close();
  const std::unique_ptr<TCairnQuery> Write = NewModuleQuery(
      FCore, "QueryPaymentReconcile", "UPDATE ARPmt SET Reconciled = :Value WHERE PaymentID = :ID");
  Write->ParamByName("Value").SetAsBoolean(Value);
  Write->ParamByName("ID").SetAsInteger(PaymentID);
  Write->ExecSQL();
  Scope.Commit();
  return Value;
}

int32_t TPaymentListRules::UnpostedCount() {
  const std::unique_ptr<TCairnQuery> Count = NewModuleQuery(
      FCore, "QueryUnpostedPayments", std::string("SELECT COUNT(*) FROM ARPmt WHERE ") + Unposted);
  Count->Open();
  // COUNT(*) without grouping yields exactly one row, 0 for an empty table, so Eof needs no test.
  return Count->Fields()[0]->AsInteger();
}

}  // namespace bv

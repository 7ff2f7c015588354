/*
 * Moves clients between statuses in batches, resets first service dates, and builds the queries
 * for the system history and recent stops. Both batch utilities read their list through ReadList
 * and hand it to PrintList before anything changes. StopAll then works on the whole set with two
 * SQL statements, while InactivateAll and ApplyReviewList turn their rows into code and status
 * pairs that PostStatuses posts one client at a time. Each of these writes runs inside a
 * transaction scope, and the batch methods show their errors to the user instead of passing them
 * on.
 */
#include "clients/status_change_rules.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "clients/main_window_rules.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/utils.h"
#include "schedules/statement.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCairnTable;
using cairn::TDataSet;
using cairn::TDateTime;

namespace {

// Shared by the History insert and the status update in StopAll, so both pick the same clients.
// StatusListSQL spells out the same test for the printed list; a change here has to be made there
// as well. A client with no stop date never matches, since a comparison with null is not true.
constexpr const char* StopCondition = "where stop_dte <= :dStopDate and status='A' ";

// Puts the client table back on the remembered client, if it is still there.
class TClientPlace {
 public:
  // Remembers the client by its key and not by a row position, which posting or refreshing could
  // change. A closed or empty table leaves FPerson at 0, and Restore then does nothing.
  explicit TClientPlace(TCairnTable& Clients) : FClients(Clients) {
    if (Clients.Active() && !Clients.IsEmpty())
      FPerson = Clients.FieldByName("PERSON_ID")->AsInteger();
  }
  void Restore() {
    if (FPerson && FClients.Active()) FClients.Locate("PERSON_ID", cairn::Variant(FPerson), {});
  }

 private:
  TCairnTable& FClients;
  int32_t FPerson = 0;
};

}  // namespace

std::string ResetQuestion(int Count) {
  return "This will remove the first service date for all clients and will\r\nthen set the "
         "first service date of " +
         std::to_string(Count) + " client(s) to today.\r\nIt can not be reversed! Proceed?";
}

// The two utilities differ only in the status letter: "A" lists clients to be stopped, "S" those
// to be made inactive. The outer join keeps clients whose stop code has no row in StopReasons.
// Stop_Reason is the text from that table, while Note is the client's own stop_reason column.
std::string StatusListSQL(bool StopUtility) {
  return std::string(
             "select client_id, Person_ID, first_name, last_name, status, start_dte, "
             "stop_dte, Edit_Dte, First_Ml_Dte, StopReasons.Stop_Reason as Stop_Reason, "
             "Clients.stop_reason as Note from clients left outer join stopreasons on "
             "clients.stop_code = stopreasons.stop_id where stop_dte <= :dStopDate and "
             "status='") +
         (StopUtility ? "A" : "S") + "' order by Stop_Dte";
}

// Three heading lines always come first, so an empty list still gives a report of three lines and
// two clients give five.
std::vector<std::string> StatusListReportLines(std::string_view Title,
                                               const std::vector<TStatusRow>& Rows,
                                               TDateTime Printed) {
  std::vector<std::string> Lines = {
      std::string(Title), "Printed " + cairn::DateTimeToStr(Printed),
      "Client ID\tFirst Name\tLast Name\tStop Date\tStop Reason\tNote"};
  for (const TStatusRow& Row : Rows)
    Lines.push_back(Row.ClientID + "\t" + Row.FirstName + "\t" + Row.LastName + "\t" +
                    cairn::DateToStr(Row.StopDate) + "\t" + Row.StopReason + "\t" + Row.Note);
  return Lines;
}

std::string SystemHistorySQL() {
  return "Select Event, Tran_Date, User from History where (Person_ID is null) or (Person_ID = "
         "0) Order by Tran_Date Desc";
}

// The button's caption doubles as the state. Pressing it as "&Filter" with some text gives the
// filtered statement and turns the caption to "C&lear Filter"; pressing it in that state, or with
// a blank box, gives the plain statement and turns it back.
THistoryFilter SystemHistoryFilter(std::string_view Caption, std::string_view Text) {
  THistoryFilter Filter;
  std::string Value(cairn::TrimBlanks(Text));
  if (Caption == HistoryFilterCaption && !Value.empty()) {
    // The statement compares with Upper(Event), so the value is upper-cased too: " stop " is
    // searched for as "STOP". The lambda takes an unsigned char because toupper is undefined for
    // negative values, which accented letters can have as plain char.
    std::transform(Value.begin(), Value.end(), Value.begin(),
                   [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
    // The value is bound, so that quotes and wildcards in it are matched as typed.
    Filter.SQL =
        "Select Event, Tran_Date, User from History where (Person_ID is null) and "
        "Position(:Filter in Upper(Event)) > 0 Order by Tran_Date Desc";
    Filter.Bound = true;
    Filter.Value = Value;
    Filter.NextCaption = HistoryClearFilterCaption;
    return Filter;
  }
  Filter.SQL =
      "Select Event, Tran_Date, User from History where (Person_ID is null) Order by "
      "Tran_Date Desc ";
  Filter.NextCaption = HistoryFilterCaption;
  return Filter;
}

void ApplyHistoryFilter(TDataModule1& Module, TCairnQuery& History, const THistoryFilter& Filter) {
  History.Close();
  History.SetSQLText(Filter.SQL);
  // Only the filtered statement contains :Filter, so binding it for the plain one would name a
  // parameter that is not there.
  if (Filter.Bound) History.ParamByName("Filter").SetAsString(Filter.Value);
  Module.OpenQuery(History);
}

void TStatusChangeRules::Notice(std::string_view Text) {
  if (FModule.Hooks().ShowNotice) FModule.Hooks().ShowNotice(std::string(Text));
}

void TStatusChangeRules::HideNotice() {
  if (FModule.Hooks().HideNotice) FModule.Hooks().HideNotice();
}

std::vector<TStatusRow> TStatusChangeRules::ReadList(bool StopUtility, TDateTime StopDate) {
  std::vector<TStatusRow> Rows;
  TStatement S(FModule);
  // DateOf drops the time of day, so the list depends on the chosen day and not on the hour at
  // which the utility is run.
  S.ForEach(StatusListSQL(StopUtility), {{"dStopDate", TDateValue{cairn::DateOf(StopDate)}}},
            [&](TDataSet& D) {
              // The fields are copied out row by row, so the list stays usable for printing and
              // posting after the query has moved on.
              TStatusRow Row;
              Row.PersonID = D.FieldByName("Person_ID")->AsInteger();
              Row.ClientID = D.FieldByName("client_id")->AsString();
              Row.FirstName = D.FieldByName("first_name")->AsString();
              Row.LastName = D.FieldByName("last_name")->AsString();
              Row.Status = D.FieldByName("status")->AsString();
              Row.StopDate = D.FieldByName("stop_dte")->AsDateTime();
              Row.StopReason = D.FieldByName("Stop_Reason")->AsString();
              Row.Note = D.FieldByName("Note")->AsString();
              Rows.push_back(std::move(Row));
            });
  return Rows;
}

int TStatusChangeRules::StopAll(TDateTime StopDate) {
  TCairnTable& Clients = FModule.Table("TableClients");
  // Taken before anything touches the client table, so that the user is returned to the client
  // shown when the utility began.
  TClientPlace Place(Clients);
  Notice(StoppingNoticeText);
  int Stopped = 0;
  try {
    const std::vector<TStatusRow> Rows = ReadList(true, StopDate);
    if (Rows.empty()) {
      FModule.Prompt().Show(pkInformation, NoClientsInRangeText);
    } else {
      // Printed before the transaction begins, so the report shows the clients as they were while
      // still Active.
      if (PrintList) PrintList(StopReportTitle, Rows);
      TTransactionScope Scope(FModule);
      TStatement S(FModule);
      const TDateValue Day{cairn::DateOf(StopDate)};
      // The statement's text is fixed; its time and user are literals, quoted by the engine.
      S.Exec(
          "Insert into History (Person_ID, Client_ID, Tran_Date, Event, User ) Select "
          "Person_ID, Client_ID, " +
              cairn::TCairnEngine::QuotedSQLStr(
                  cairn::FormatDateTime("yyyy-mm-dd hh:nn:ss", cairn::Now())) +
              ", " + cairn::TCairnEngine::QuotedSQLStr(BatchStopEvent) + ", " +
              cairn::TCairnEngine::QuotedSQLStr(FModule.cUserFullName) + " from Clients " +
              StopCondition,
          {{"dStopDate", Day}});
      // After the History rows: the condition no longer matches once the statuses change.
      S.Exec(std::string("Update Clients set Status = 'S' where Person_ID in (Select Person_ID "
                         "from Clients ") +
                 StopCondition + ")",
             {{"dStopDate", Day}});
      Scope.Commit();
      if (Clients.Active()) Clients.Refresh();
      Stopped = static_cast<int>(Rows.size());
      FModule.Prompt().Show(pkInformation, StoppedText);
    }
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogException("StopAll", std::current_exception());
    FModule.Prompt().Show(pkError, std::string(StopFailedText) + E.what());
    Stopped = 0;
  }
  HideNotice();
  Place.Restore();
  return Stopped;
}

// Goes through the client table and not through SQL, so that the table's save rules run for each
// client. A code that is not found is skipped and not counted: three changes with one unknown code
// return 2. Any failure undoes all of them and is thrown on to the caller, which shows it.
int TStatusChangeRules::PostStatuses(
    const std::vector<std::pair<std::string, std::string>>& Changes) {
  TCairnTable& Clients = FModule.Table("TableClients");
  if (!Clients.Active()) FModule.OpenTable(Clients, false);
  TClientPlace Place(Clients);
  TTransactionScope Scope(FModule);
  int Posted = 0;
  try {
    for (const auto& [ClientID, Status] : Changes) {
      if (!Clients.Locate("CLIENT_ID", cairn::Variant(ClientID), {})) continue;
      Clients.Edit();
      Clients.FieldByName("STATUS")->SetAsString(Status);
      Clients.Post();
      ++Posted;
    }
  } catch (...) {
    // The order matters: the pending edit is dropped first, then the transaction is rolled back,
    // and only then is the table refreshed, so that it shows the restored rows before the place is
    // looked up again.
    if (Clients.State() == cairn::dsEdit) Clients.Cancel();
    Scope.Rollback();
    Clients.Refresh();
    Place.Restore();
    throw;
  }
  Place.Restore();
  Scope.Commit();
  return Posted;
}

int TStatusChangeRules::InactivateAll(TDateTime StopDate) {
  Notice(InactivatingNoticeText);
  int Inactivated = 0;
  try {
    const std::vector<TStatusRow> Rows = ReadList(false, StopDate);
    if (PrintList) PrintList(InactivateReportTitle, Rows);
    std::vector<std::pair<std::string, std::string>> Changes;
    for (const TStatusRow& Row : Rows) Changes.emplace_back(Row.ClientID, "I");
    // Assigned only when PostStatuses returns, so a failure part of the way through leaves the
    // count at 0, in line with the rollback.
    Inactivated = PostStatuses(Changes);
  } catch (const std::exception& E) {
    // A declined retry of a locked client ends the batch as any other failure does.
    LogException("InactivateAll", std::current_exception());
    FModule.Prompt().Show(pkError, std::string(InactivateFailedText) + E.what());
  }
  HideNotice();
  return Inactivated;
}

bool TStatusChangeRules::ApplyReviewList(const std::vector<TStatusRow>& Rows) {
  Notice(ChangingStatusNoticeText);
  bool Done = false;
  try {
    // Rows still marked "A", or with any other status, are left alone. With nothing to change, the
    // call still succeeds and returns true.
    std::vector<std::pair<std::string, std::string>> Changes;
    for (const TStatusRow& Row : Rows)
      if (Row.Status == "I" || Row.Status == "S") Changes.emplace_back(Row.ClientID, Row.Status);
    PostStatuses(Changes);
    Done = true;
  } catch (const std::exception& E) {
    LogException("ApplyReviewList", std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
  HideNotice();
  return Done;
}

bool TStatusChangeRules::ResetFirstServiceDates() {
  SetBusyCursor(FModule, true);
  // The destructor puts the cursor back on every way out: nothing to reset, a declined question,
  // an exception or the normal end.
  struct TCursor {
    TDataModule1& Module;
    ~TCursor() { SetBusyCursor(Module, false); }
  } Cursor{FModule};
  TStatement S(FModule);
  const int Count =
      S.Integer("Select Count( Person_ID ) as Counter from Clients where Status='A'", {})
          .value_or(0);
  if (Count == 0) {
    FModule.Prompt().Show(pkInformation, NoResetText);
    return true;
  }
  // Declining also returns true, so the dialog closes just as it does after a reset.
  if (FModule.Prompt().Ask(pkWarning, ResetQuestion(Count), pbYesNo) != paYes) return true;
  // Both statements or neither: a half-done reset would lose every first service date.
  TTransactionScope Scope(FModule);
  // Clears the date for every client whatever the status; the next statement then gives today's
  // date to the Active ones only. Swapping the two would leave no dates at all.
  S.Exec("Update Clients set First_Ml_Dte = Null");
  S.Exec("Update Clients set First_Ml_Dte = Current_Date where Status='A'");
  Scope.Commit();
  FModule.Prompt().Show(pkInformation, ResetDoneText);
  return true;
}

// Joins three sources: stop date events, suspensions and status changes from Active to Stopped,
// each recorded on or after RecencyDate and each limited to people with a delivery on
// DeliveryDate. A suspension counts when its stop day is on or before the delivery and its resume
// day after it: one from the 10th to the 13th covers a delivery on the 12th but not on the 13th.
std::vector<int32_t> TStatusChangeRules::RecentStops(TDateTime DeliveryDate,
                                                     TDateTime RecencyDate) {
  std::vector<int32_t> Persons;
  std::set<int32_t> Seen;
  TStatement S(FModule);
  const TDateValue Delivery{cairn::DateOf(DeliveryDate)};
  const TStampValue Recency{cairn::DateOf(RecencyDate)};
  S.ForEach(
      "Select Person_ID from History where Event like 'Stop date of%' and Tran_Date >= "
      ":RecencyDate and Event_Date >= :StopDate and Person_ID in (Select Person_ID from "
      "Deliveries where Deliv_Dt = :StopDate) "
      "union Select Person_ID from Suspends where Create_Date >= :RecencyDate and Stop_Dt <= "
      ":StopDate and Resume_Dt > :StopDate and Person_ID in (Select Person_ID from Deliveries "
      "where Deliv_Dt = :StopDate) "
      "union Select Person_ID from History where Event = 'Status changed from Active to "
      "Stopped.' and Tran_Date >= :RecencyDate and Event_Date >= :StopDate and Person_ID in "
      "(Select Person_ID from Deliveries where Deliv_Dt = :StopDate)",
      {{"RecencyDate", Recency}, {"StopDate", Delivery}}, [&](TDataSet& D) {
        const int32_t Person = D.Fields()[0]->AsInteger();
        // The set lets each person in once, while the vector keeps the order in which the rows
        // arrive.
        if (Seen.insert(Person).second) Persons.push_back(Person);
      });
  return Persons;
}

std::string TStatusChangeRules::RecentStopsTemplatePath() const {
  std::string Path = DataDirectoryPath(FModule);
  // Adds the separator only when it is missing. An empty data directory gives the bare file name,
  // not a path from the root.
  if (!Path.empty() && Path.back() != '/') Path += '/';
  return Path + std::string(RecentStopsTemplate);
}

}  // namespace bv

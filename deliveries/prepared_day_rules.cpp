/*
 * Works on a delivery day's rows once they sit in MemTableDeliveries: refills the grid from saved
 * deliveries, changes or removes chosen rows, carries routes and stops back to the database and
 * copies the people to a named list. The grid, the client table and the prepared day belong to
 * TPrepareDeliveriesRules and are shared with it, so each action works on whatever rows are there
 * when it is called. Edited routes and stops reach the standing records only when
 * ApplyRouteChanges walks the grid. That pass and the list save each write in one transaction.
 * Methods that move the grid's cursor switch its controls off first, and scope guards switch them
 * on again even after an exception.
 */
#include "deliveries/prepared_day_rules.h"

#include <cmath>
#include <set>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/notice_progress.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "deliveries/delivery_support.h"
#include "deliveries/prepare_deliveries_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// Route, stop, diet and bag come from the saved delivery, but name and address come from the
// client as it is now. The inner join leaves out a delivery whose person is no longer in Clients.
constexpr std::string_view PopulateCandidatesSQL =
    "select d.Person_ID, d.Client_ID, d.Deliv_ID, d.Route_ID, d.Stop, d.Delivery_Type, "
    "d.Svcs_Used, d.Diet_Restr, d.Diet_Descr, d.Cold_Bag_ID, d.Address_Overridden, c.First_Name, "
    "c.Mid_Name, c.Last_Name, c.Cuisine_ID, c.Org_Client, c.Address1, c.Address2, c.City, "
    "c.State, c.Zip, c.Latitude, c.Longitude, c.Household_ID, c.Cross_Street from Deliveries d "
    "join Clients c on d.Person_ID = c.Person_ID where d.Deliv_Dt = :Deliv_Dt order by d.Deliv_ID";
// Keyed by the override's own Record_ID with no date, so the new route and stop hold wherever that
// override is used, not just on the prepared day.
constexpr std::string_view UpdateOverriddenAddressRouteStopSQL =
    "Update Address_Overrides set Stop = :Stop, Route = :Route where Record_ID = :Address_ID";
// Matches on person, kind letter and date together, so the person's requests for other dates keep
// their routes.
constexpr std::string_view ApplyEpisodicRouteChangesSQL =
    "Update EpisodicDeliveries set Route = :Route, Stop = :Stop where (Person_ID = :Person_ID) and "
    "(Schedule_Type = :Schedule_Type ) and( Deliv_Date = :Deliv_Date)";
constexpr std::string_view ListIDFromListNameSQL =
    "Select Record_ID from Lists where List_Name = :List_Name";
constexpr std::string_view DeleteListMembersSQL =
    "delete from List_Members where List_ID = :List_ID";
constexpr std::string_view CheckForPersonIDInListSQL =
    "Select Person_ID from List_Members where List_ID = :List_ID and Person_ID = :Person_ID";
constexpr std::string_view AddMemberSQL =
    "insert into List_Members (List_ID, Person_ID, Client_ID, Invited, Confirmed, RecVisible, "
    "Route_ID, Stop, Create_Date, Updated_By, Last_Update) values (:List_ID, :Person_ID, "
    ":Client_ID, :Invited, :Confirmed, true, :Route_ID, :Stop, :Create_Date, :Updated_By, "
    ":Last_Update)";

// A field the dataset lacks and a null field both give "", so callers can compare and test for
// empty without a null check.
std::string Text(const cairn::TDataSet& D, std::string_view Field) {
  const cairn::TField* F = D.FindField(Field);
  return F == nullptr || F->IsNull() ? std::string() : F->AsString();
}

// "Mon" of "MON": the weekday pair is Mon_Rte and Mon_Stop.
std::string DayPrefix(cairn::TDateTime Date) {
  std::string Day = GetDayAbbreviation(Date);
  // Starts at 1 to keep the first capital: "WED" becomes "Wed", which leads to Wed_Rte and
  // Wed_Stop. The cast to unsigned char is needed because tolower is undefined for negative char
  // values.
  for (size_t I = 1; I < Day.size(); ++I)
    Day[I] = static_cast<char>(std::tolower(static_cast<unsigned char>(Day[I])));
  return Day;
}

// An empty route is bound as no value rather than as an empty string, so a row without a route
// does not store "" as if it were one.
TBindValue RouteValue(const cairn::TDataSet& Row) {
  const std::string Route = Text(Row, "Route_ID");
  if (Route.empty()) return std::monostate{};
  return Route;
}

}  // namespace

std::string ClientLockedText(std::string_view First, std::string_view Last) {
  return "Error applying changes to " + std::string(First) + " " + std::string(Last) +
         ". The record is being edited by someone else.";
}

std::string ClientChangedText(std::string_view First, std::string_view Last) {
  return "The record for " + std::string(First) + " " + std::string(Last) +
         " has been modified since it was retrieved, and the change will not be migrated to it.";
}

std::string FinishedSavingToListText(std::string_view ListName) {
  return "Finished saving deliveries to the\r\n" + std::string(ListName) + " list.";
}

std::string NoDeliveriesOnText(cairn::TDateTime Day) {
  return "On " + cairn::DateToStr(Day) + "no deliveries were identified to be saved!";
}

std::string FewDeliveriesOnText(cairn::TDateTime Day) {
  return "On " + cairn::DateToStr(Day) +
         " fewer than 10% of all active\r\nclients were identified to receive a delivery!";
}

// The division is whole-number and drops the remainder: with 95 active clients the limit is 9, so
// 8 rows give true and 9 give false. Below 10 active clients the limit is 0 and the answer is
// false for any count of rows.
bool FewerThanATenth(int64_t Rows, int64_t ActiveClients) {
  return Rows < ActiveClients / 10;
}

// TPrepareDeliveriesRules cannot be copied, so this object works on the caller's instance, which
// must outlive it.
TPreparedDayRules::TPreparedDayRules(TPrepareDeliveriesRules& Prepared)
    : FPrepared(Prepared), FModule(Prepared.Module()) {}

// ---- Filling the grid from a saved day

bool TPreparedDayRules::PopulateFromSavedDeliveries(cairn::TDateTime Date) {
  cairn::TCairnTable& Mem = FPrepared.MemTableDeliveries();
  if (!Mem.Active()) FPrepared.Open();
  const cairn::TDateTime Day = cairn::DateOf(Date);
  FPrepared.CreateAndPopulateMemTableRoutes();
  cairn::TCairnQuery Candidates;
  Candidates.SetSessionName(FModule.CairnDatabase1.SessionName());
  Candidates.SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
  Candidates.SetSQLText(PopulateCandidatesSQL);
  Candidates.ParamByName("Deliv_Dt").SetAsDate(Day);
  FModule.OpenQuery(Candidates);
  cairn::TScopeExit CloseCandidates([&] { Candidates.Close(); });
  // Leaves before the prepared day is changed and before the rows are emptied, so a day with no
  // saved deliveries does not cost the user the rows already in an open grid. Only the routes
  // table has been refilled by then.
  if (Candidates.IsEmpty()) return false;

  // The rows are added for the saved day: their date, weekday and overrides are its own.
  FPrepared.PreparedDate = Day;
  FPrepared.DOW = GetDayAbbreviation(Day);
  FPrepared.LongDOW = GetDayName(Day);
  Mem.DisableControls();
  // Runs on every exit from here on, also when adding a row throws, and before Candidates is
  // closed, since guards unwind in reverse order.
  cairn::TScopeExit Finish([&] {
    cairn::TCairnQuery& Append = FPrepared.Query("QueryAppendMemData");
    Append.Close();
    if (Append.Prepared()) Append.UnPrepare();
    FPrepared.Query("QueryAddressOverrides").Close();
    // The overrides were read for the saved day; dropping them makes the next look-up read the
    // table again instead of reusing them.
    FPrepared.ForgetAddressOverrides();
    FPrepared.Query("QueryHouseholdName").Close();
    // This runs inside a guard's destructor, where an escaping exception would end the program. A
    // failed refresh or index change is therefore logged, and the controls still come back on.
    try {
      Mem.Refresh();
      Mem.SetIndexName("RouteStopClient");
      Mem.First();
    } catch (const std::exception& E) {
      LogError("TFormPrepareDeliveries.ActionPopulateGridWithPreviouslySavedDeliveriesExecute",
               E.what());
    }
    Mem.EnableControls();
    FPrepared.lSaved = true;
  });
  FPrepared.Query("QueryEmptyMemTableDeliveries").ExecSQL();
  FPrepared.Query("QueryEmptyMemTableDeliveries").Close();
  for (Candidates.First(); !Candidates.Eof(); Candidates.Next())
    FPrepared.MoveToMemData(Candidates, false);
  // Stamped after the last row, so a fill that fails part way keeps the earlier stamp.
  FPrepared.dtPrepTimeStamp = cairn::Now();
  return true;
}

// ---- Row actions

void TPreparedDayRules::EachRow(const std::vector<cairn::TBookmark>& Rows,
                                const std::function<void(cairn::TDataSet& Row)>& Change) {
  cairn::TCairnTable& Mem = FPrepared.MemTableDeliveries();
  if (Rows.empty()) return;
  Mem.DisableControls();
  // If Change or Post throws, the row is still in edit state; Cancel drops that row's change
  // before the controls return. Rows posted earlier in the loop keep theirs.
  cairn::TScopeExit Enable([&] {
    if (Mem.State() != cairn::dsBrowse) Mem.Cancel();
    Mem.EnableControls();
  });
  // Goes by bookmark rather than by Next, because posting a new route or stop may move the row
  // within the current index, and a walk could then skip rows or meet one twice.
  for (const cairn::TBookmark& Mark : Rows) {
    Mem.GotoBookmark(Mark);
    if (Mem.State() != cairn::dsEdit) Mem.Edit();
    Change(Mem);
    Mem.Post();
  }
}

void TPreparedDayRules::ResetRoutes(const std::vector<cairn::TBookmark>& Rows,
                                    std::string_view Route) {
  EachRow(Rows, [&](cairn::TDataSet& Row) { Row.FieldByName("Route_ID")->SetAsString(Route); });
}

void TPreparedDayRules::ResetStops(const std::vector<cairn::TBookmark>& Rows, double Stop) {
  EachRow(Rows, [&](cairn::TDataSet& Row) { Row.FieldByName("Stop")->SetAsFloat(Stop); });
}

void TPreparedDayRules::IncrementStops(const std::vector<cairn::TBookmark>& Rows, double Step) {
  EachRow(Rows, [&](cairn::TDataSet& Row) {
    cairn::TField* Stop = Row.FieldByName("Stop");
    // One decimal place, as the step has: 30.5 - 5 is 25.5, not 25.499999.
    Stop->SetAsFloat(std::round((FloatOf(Stop) + Step) * 10.0) / 10.0);
  });
}

void TPreparedDayRules::RemoveDeliveries(const std::vector<cairn::TBookmark>& Rows,
                                         cairn::TDateTime Date) {
  cairn::TCairnTable& Mem = FPrepared.MemTableDeliveries();
  if (Rows.empty()) return;
  const std::string Event = std::string(RemovedEventText) + cairn::DateToStr(Date);
  Mem.DisableControls();
  cairn::TScopeExit Enable([&] { Mem.EnableControls(); });
  for (const cairn::TBookmark& Mark : Rows) {
    Mem.GotoBookmark(Mark);
    // The history row must be written before the delete, because afterwards the cursor no longer
    // stands on this person's row. An exception part way leaves the earlier rows removed and
    // recorded.
    AddHistoryRow(FModule, IntegerOf(Mem.FieldByName("Person_ID")), Text(Mem, "Client_ID"), Event,
                  cairn::DateOf(Date));
    Mem.Delete();
  }
}

// ---- Apply Route Changes

bool TPreparedDayRules::ApplyToClient(cairn::TDataSet& Row, std::string_view Day) {
  cairn::TCairnTable& Clients = FPrepared.TableClients();
  const int32_t Person = IntegerOf(Row.FieldByName("Person_ID"));
  // Rereads the table first, so that the comparison with the default route and stop uses current
  // values rather than ones cached before another user's change.
  Clients.Refresh();
  // A person without a client record has nothing to update, which counts as success.
  if (!Clients.FindKey({cairn::Variant(Person)})) return true;
  // Read before the try block because the messages in the handlers below need them.
  const std::string First = Text(Clients, "First_Name");
  const std::string Last = Text(Clients, "Last_Name");
  try {
    Clients.Edit();
    const std::string Route = Text(Row, "Route_ID");
    const double Stop = FloatOf(Row.FieldByName("Stop"));
    cairn::TField* DayRoute = Clients.FieldByName(std::string(Day) + "_Rte");
    cairn::TField* DayStop = Clients.FieldByName(std::string(Day) + "_Stop");
    // The weekday pair is filled only when it differs from the client's default. With default
    // route A and stop 10, a row at A/10 clears Mon_Rte and Mon_Stop so that Monday follows the
    // default; a row at A/12 writes both, even though only the stop differs.
    if (Text(Clients, "Def_Rte") != Route || FloatOf(Clients.FieldByName("Def_Stop")) != Stop) {
      if (Route.empty())
        DayRoute->Clear();
      else
        DayRoute->SetAsString(Route);
      DayStop->SetAsFloat(Stop);
    } else {
      DayRoute->Clear();
      DayStop->Clear();
    }
    Clients.Post();
    return true;
  } catch (const cairn::ECairnEngineError& E) {
    const uint16_t Code = E.ErrorCode();
    // These codes are answered with the locked-record message and 8708 below with the
    // changed-record one. Both cancel the edit and return false instead of throwing, so the
    // caller's pass goes on with the next row. Any other code is rethrown and stops the pass.
    if (Code == 10258 || Code == 10241) {
      if (Clients.State() != cairn::dsBrowse) Clients.Cancel();
      FModule.Prompt().Show(pkError, ClientLockedText(First, Last));
      return false;
    }
    if (Code == 8708) {
      if (Clients.State() != cairn::dsBrowse) Clients.Cancel();
      FModule.Prompt().Show(pkWarning, ClientChangedText(First, Last));
      Clients.Refresh();
      return false;
    }
    throw;
  } catch (const cairn::EAbort&) {
    // The table's own handler has told the user and been told not to try again.
    if (Clients.State() != cairn::dsBrowse) Clients.Cancel();
    return false;
  }
}

void TPreparedDayRules::ApplyRouteChanges(cairn::TDateTime Date) {
  FModule.RequireRight(rkWrite);
  // A scope would join the open transaction, and the pass could not be undone on its own.
  if (FModule.CairnDatabase1.InTransaction())
    throw cairn::Exception(std::string(ApplyInTransactionText));
  cairn::TCairnTable& Mem = FPrepared.MemTableDeliveries();
  cairn::TCairnTable& Clients = FPrepared.TableClients();
  const std::string Day = DayPrefix(Date);
  if (!Clients.Active()) FModule.OpenTable(Clients, false);
  Mem.DisableControls();
  // The pass moves the cursor through the whole grid; the bookmark brings the user back to the row
  // they were on.
  std::optional<cairn::TBookmark> Current;
  if (!Mem.IsEmpty()) Current = Mem.GetBookmark();
  cairn::TScopeExit Enable([&] {
    if (Current) {
      // Failing to find the old row again is harmless to the result, and an exception must not
      // leave the guard, so it is swallowed.
      try {
        Mem.GotoBookmark(*Current);
      } catch (const std::exception&) {
      }
    }
    Mem.EnableControls();
  });
  try {
    TNoticeProgress Progress(FModule, ApplyingRouteChangesText, Mem.RecordCount());
    TTransactionScope Scope(FModule);
    TPreparedStatement Override(FModule, UpdateOverriddenAddressRouteStopSQL);
    TPreparedStatement Request(FModule, ApplyEpisodicRouteChangesSQL);
    for (Mem.First(); !Mem.Eof(); Mem.Next()) {
      const std::string Kind = Text(Mem, "Delivery_Type");
      // Without a kind there is no telling which table the route belongs to, so one such row stops
      // the whole pass before Commit.
      if (Kind.empty()) throw cairn::Exception(std::string(NoDeliveryTypeText));
      const double Stop = FloatOf(Mem.FieldByName("Stop"));
      // The override is tested before the kind: an ongoing row delivered to an alternate address
      // changes the override record and leaves the client's weekday route alone. Otherwise "O"
      // goes to the client, and any other kind to the episodic request under its first letter.
      if (FlagOf(Mem.FieldByName("Address_Overridden")))
        Override.Exec({{"Stop", Stop},
                       {"Route", RouteValue(Mem)},
                       {"Address_ID", IntegerOf(Mem.FieldByName("AddressOverrideID"))}});
      else if (Kind.front() == 'O')
        ApplyToClient(Mem, Day);
      else
        Request.Exec({{"Route", RouteValue(Mem)},
                      {"Stop", Stop},
                      {"Person_ID", IntegerOf(Mem.FieldByName("Person_ID"))},
                      {"Schedule_Type", Kind.substr(0, 1)},
                      {"Deliv_Date",
                       TDateValue{cairn::DateOf(Mem.FieldByName("Delivery_Date")->AsDateTime())}}});
      Progress.Step(Text(Mem, "Full_Name"));
    }
    Scope.Commit();
  } catch (const cairn::EAbort&) {
    if (Clients.State() != cairn::dsBrowse) Clients.Cancel();
    throw;
  } catch (const std::exception& E) {
    if (Clients.State() != cairn::dsBrowse) Clients.Cancel();
    LogException("TFormPrepareDeliveries.ActionApplyRouteChangesExecute", std::current_exception());
    throw cairn::Exception(std::string(ApplyRolledBackText) + E.what());
  }
}

// ---- Save As

int TPreparedDayRules::SaveToList(const TSaveToListChoice& Choice) {
  FModule.RequireRight(rkWrite);
  cairn::TCairnTable& Mem = FPrepared.MemTableDeliveries();
  // A row still being edited is posted first, so the list receives the values the user sees.
  if (Mem.State() == cairn::dsEdit || Mem.State() == cairn::dsInsert) Mem.Post();
  TStatement Lookup(FModule);
  const std::optional<int32_t> ListID =
      Lookup.Integer(ListIDFromListNameSQL, {{"List_Name", Choice.ListName}});
  if (!ListID) throw cairn::Exception("There is no list named " + Choice.ListName + ".");
  // Members are cleared only for an existing list ("E") with replace ("R"); every other
  // combination adds to what is there.
  const bool Replace = Choice.NewOrExisting == "E" && Choice.AddOrReplace == "R";
  // Three states: "Y", "N", or an empty string when no choice was made.
  TBindValue Confirmed = std::string();
  if (Choice.Confirmed) Confirmed = std::string(*Choice.Confirmed ? "Y" : "N");
  const std::string Invited = Choice.Invited ? "Y" : "N";
  int Added = 0;
  Mem.DisableControls();
  cairn::TScopeExit Enable([&] { Mem.EnableControls(); });
  std::optional<cairn::TBookmark> Current;
  if (!Mem.IsEmpty()) Current = Mem.GetBookmark();
  {
    TTransactionScope Scope(FModule);
    // Deleting inside the same transaction as the inserts means a failure further on does not
    // leave the list emptied.
    if (Replace) TStatement(FModule).Exec(DeleteListMembersSQL, {{"List_ID", *ListID}});
    TPreparedStatement Check(FModule, CheckForPersonIDInListSQL);
    TPreparedStatement Add(FModule, AddMemberSQL);
    // The members' unique index holds one row per person: a person with several rows in the
    // grid, or already a member, is added once.
    std::set<int32_t> Seen;
    const cairn::TDateTime Now = cairn::Now();
    for (Mem.First(); !Mem.Eof(); Mem.Next()) {
      const int32_t Person = IntegerOf(Mem.FieldByName("Person_ID"));
      // The first row in the grid's current order wins: a person at route A stop 3 and again at
      // route B stop 5 is listed with A and 3.
      if (!Seen.insert(Person).second) continue;
      bool Member = false;
      Check.ForEach({{"List_ID", *ListID}, {"Person_ID", Person}},
                    [&](cairn::TDataSet&) { Member = true; });
      if (Member) continue;
      Add.Exec({{"List_ID", *ListID},
                {"Person_ID", Person},
                {"Client_ID", Text(Mem, "Client_ID")},
                {"Invited", Invited},
                {"Confirmed", Confirmed},
                {"Route_ID", RouteValue(Mem)},
                {"Stop", FloatOf(Mem.FieldByName("Stop"))},
                {"Create_Date", TDateValue{cairn::DateOf(Now)}},
                {"Updated_By", std::string()},
                {"Last_Update", TStampValue{Now}}});
      // Counts new members only, so the result can be smaller than the number of rows, down to 0
      // when everyone was already listed.
      ++Added;
    }
    Scope.Commit();
  }
  if (Current) Mem.GotoBookmark(*Current);
  return Added;
}

// No value counts as 0, and with 0 active clients FewerThanATenth is false, so no warning arises
// from an empty client table.
int64_t TPreparedDayRules::ActiveClientCount() {
  return TStatement(FModule)
      .Integer("select count(*) from Clients where Status = 'A'", {})
      .value_or(0);
}

}  // namespace bv

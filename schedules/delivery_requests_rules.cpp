/*
 * Reads, adds, deletes and re-routes the EpisodicDeliveries rows of one client, where a letter in
 * Schedule_Type separates the episodic list from the scheduled one. The class holds the client's
 * values and the list it works for; each write goes through a data module query or a TStatement.
 * Deletions funnel into DeleteRequest, which removes what was recorded for a credited request
 * before the request itself and logs the deletion in the same transaction. The review functions at
 * the end work without the class: the text of an entry carries the record number from the listing
 * to the deletion.
 */
#include "schedules/delivery_requests_rules.h"

#include <cctype>

#include "app/data_module1.h"
#include "app/opener.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/params.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"
#include "schedules/special_meals_rules.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// The three column tables share one index, 0 for Sunday to 6 for Saturday, which is DayOfWeek less
// one. Reordering one of them would attach routes, stops or flags to the wrong day.
constexpr const char* DayRouteFields[7] = {"SUN_RTE", "MON_RTE", "TUE_RTE", "WED_RTE",
                                           "THU_RTE", "FRI_RTE", "SAT_RTE"};
constexpr const char* DayStopFields[7] = {"SUN_STOP", "MON_STOP", "TUE_STOP", "WED_STOP",
                                          "THU_STOP", "FRI_STOP", "SAT_STOP"};
constexpr const char* DayFlagFields[7] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                          "THURSDAY", "FRIDAY", "SATURDAY"};

// Null becomes no value, and the time of day is cut off so that later comparisons work on whole
// days.
std::optional<cairn::TDateTime> DateField(const cairn::TField* F) {
  if (F->IsNull()) return std::nullopt;
  return cairn::DateOf(F->AsDateTime());
}

int32_t YearOf(cairn::TDateTime Date) {
  int32_t Y = 0, M = 0, D = 0;
  cairn::DecodeDate(Date, Y, M, D);
  return Y;
}

// A date the client record holds counts only after the year given: older ones are placeholders.
std::optional<cairn::TDateTime> After(std::optional<cairn::TDateTime> Date, int32_t Year) {
  // The test is strict and looks at the year alone: with 1980, 31 December 1980 is dropped and 1
  // January 1981 is kept.
  if (Date && YearOf(*Date) > Year) return Date;
  return std::nullopt;
}

std::string ShortDate(cairn::TDateTime Date) {
  return cairn::FormatDateTime(cairn::FormatSettings().ShortDateFormat, Date);
}

// The letter is both what Schedule_Type stores and what DeleteRecorded compares with the first
// letter of a recorded delivery's type, so the two uses must stay in step.
const char* ScheduleLetter(TDeliveryRequestList List) {
  return List == rlEpisodic ? "E" : "S";
}

}  // namespace

// Copies the values out of the current row, so the result stays usable after the dataset moves on
// or closes. The row must supply each column named here, including the 21 weekday columns.
TRequestClient RequestClientOf(const cairn::TDataSet& Row) {
  TRequestClient C;
  C.PersonID = Row.FieldByName("PERSON_ID")->AsInteger();
  C.ClientID = Row.FieldByName("CLIENT_ID")->AsString();
  C.FirstName = Row.FieldByName("FIRST_NAME")->AsString();
  C.LastName = Row.FieldByName("LAST_NAME")->AsString();
  const cairn::TField* Svc = Row.FieldByName("SVCS_USED");
  // Zero stands for no service; VerifyDeliveryConditions relies on this when it tests for a value
  // above zero.
  C.SvcsUsed = Svc->IsNull() ? 0 : Svc->AsInteger();
  C.DeliveryType = Row.FieldByName("DELIVERY_TYPE")->AsString();
  C.Status = Row.FieldByName("STATUS")->AsString();
  C.OngoingFrequency = Row.FieldByName("ONGOING_FREQUENCY")->AsString();
  C.StartDte = DateField(Row.FieldByName("START_DTE"));
  C.StopDte = DateField(Row.FieldByName("STOP_DTE"));
  C.DefRte = Row.FieldByName("DEF_RTE")->AsString();
  C.DefStop = Row.FieldByName("DEF_STOP")->AsFloat();
  for (size_t D = 0; D < 7; ++D) {
    C.DayRoutes[D] = Row.FieldByName(DayRouteFields[D])->AsString();
    C.DayStops[D] = Row.FieldByName(DayStopFields[D])->AsFloat();
    const cairn::TField* Flag = Row.FieldByName(DayFlagFields[D]);
    C.DayFlags[D] = !Flag->IsNull() && Flag->AsBoolean();
  }
  return C;
}

// The row callback cannot end the loop, so Found makes it ignore further rows, and after the loop
// it tells a missing client from one with blank fields.
TRequestClient ReadRequestClient(TDataModule1& Module, int32_t PersonID) {
  TRequestClient C;
  bool Found = false;
  TStatement(Module).ForEach(
      "select * from Clients where PERSON_ID = :Person_ID", {{"Person_ID", PersonID}},
      [&](cairn::TDataSet& Row) {
        if (Found) return;
        Found = true;
        C = RequestClientOf(Row);
        C.PersonID = PersonID;
      });
  if (!Found) throw cairn::Exception("There is no client " + std::to_string(PersonID) + ".");
  return C;
}

// The prefix is used untrimmed, so it has to bring its own trailing blank. The blank between the
// names is added even when one of them is empty.
std::string RequestWindowCaption(std::string_view Prefix, std::string_view FirstName,
                                 std::string_view LastName) {
  std::string Caption(Prefix);
  Caption += cairn::TrimBlanks(FirstName);
  Caption += ' ';
  Caption += cairn::TrimBlanks(LastName);
  return Caption;
}

// Only the exact text "Episodic" selects the episodic layout; any other text, an empty one
// included, gives the ongoing layout.
TDeliveryTabState DeliveryTabState(std::string_view ShownType, std::string_view Rights) {
  TDeliveryTabState S;
  const bool Episodic = ShownType == "Episodic";
  S.ServiceDays = !Episodic;
  S.Scheduled = Episodic;
  // RouteCommands stays without a value for other rights, which is different from false: no value
  // means leave the commands alone, false means disable them.
  if (Rights.size() == 1 && (Rights == "A" || Rights == "W")) S.RouteCommands = !Episodic;
  return S;
}

// Works in day numbers, so adding or subtracting an integer moves by days. For the scheduled list
// with today at 45000 and no usable dates, the bounds are 44635 and 46095 and the calendar opens
// on 45000; a start of 45010 moves both the lower bound and the opening date to 45010.
TCalendarBounds RequestCalendarBounds(TDeliveryRequestList List,
                                      std::optional<cairn::TDateTime> Start,
                                      std::optional<cairn::TDateTime> Stop,
                                      cairn::TDateTime Today) {
  TCalendarBounds B;
  Today = cairn::DateOf(Today);
  if (List == rlEpisodic) {
    Start = After(Start, 1900);
    Stop = After(Stop, 1900);
    // The episodic span reaches 1095 days, three times 365, to either side of today. The scheduled
    // one below reaches as far forward but only 365 days back.
    B.Min = Start ? *Start : Today - 1095;
    B.Max = Stop ? *Stop : Today + 1095;
  } else {
    Start = After(Start, 1980);
    Stop = After(Stop, 1980);
    B.Max = Stop ? *Stop : Today + 1095;
    // A stop before the start leaves the calendar open downwards, so that the dates of such a
    // record can still be reached.
    if (!(Stop && Start && *Stop < *Start)) B.Min = Start ? *Start : Today - 365;
  }
  // The opening date is today pulled into the bounds. The upper bound is tested first, and the
  // lower one only if it exists, since it may have been left open above.
  if (Today > B.Max)
    B.Date = B.Max;
  else if (B.Min && Today < *B.Min)
    B.Date = *B.Min;
  else
    B.Date = Today;
  return B;
}

// DeleteRange depends on the Record_ID order within a day, because it takes the first row it meets
// for a date. The rows are copies, so they can be kept while the requests behind them are deleted.
std::vector<TRequestRow> ReadRequests(TDataModule1& Module, int32_t PersonID,
                                      TDeliveryRequestList List) {
  std::vector<TRequestRow> Rows;
  TStatement(Module).ForEach(
      "select * from EpisodicDeliveries where Person_ID = :Person_ID and Schedule_Type = "
      ":Schedule_Type order by Deliv_Date descending, Record_ID",
      {{"Person_ID", PersonID}, {"Schedule_Type", std::string(ScheduleLetter(List))}},
      [&](cairn::TDataSet& Row) {
        TRequestRow R;
        R.RecordID = Row.FieldByName("Record_ID")->AsInteger();
        R.DelivDate = cairn::DateOf(Row.FieldByName("Deliv_Date")->AsDateTime());
        const cairn::TField* Svc = Row.FieldByName("Svcs_Used");
        R.SvcsUsed = Svc->IsNull() ? 0 : Svc->AsInteger();
        R.ScheduleType = Row.FieldByName("Schedule_Type")->AsString();
        R.DeliveryType = Row.FieldByName("Delivery_Type")->AsString();
        R.Route = Row.FieldByName("Route")->AsString();
        R.Stop = Row.FieldByName("Stop")->AsFloat();
        R.Fulfilled = Row.FieldByName("Fulfilled")->AsString();
        R.CreatedBy = Row.FieldByName("Created_By")->AsString();
        const cairn::TField* List = Row.FieldByName("List_ID");
        // A missing list number or update time stays without a value, unlike the service, where
        // null turns into 0.
        if (!List->IsNull()) R.ListID = List->AsInteger();
        const cairn::TField* Updated = Row.FieldByName("Last_Updated");
        if (!Updated->IsNull()) R.LastUpdated = Updated->AsDateTime();
        Rows.push_back(std::move(R));
      });
  return Rows;
}

// At least one day must be checked, since none would leave empty parentheses and an invalid
// statement; ReassignRoutes returns before that. With the second and fifth entries set, the
// condition reads day number 2 or day number 5. Route is the one column set, so the stop numbers
// stay as they were.
std::string ReassignRoutesSQL(const TWeekdayChoice& Days) {
  std::string SQL;
  SQL.reserve(256);
  SQL.append(
      " Update EpisodicDeliveries set Route = :Route where Person_ID = :Person_ID and Deliv_Date "
      ">= Current_Date ");
  SQL.append(" and Schedule_Type = :Schedule_Type and ( ");
  // First keeps "or" between the conditions only; the position in the array cannot decide this, as
  // the first checked day may be at any index.
  bool First = true;
  for (size_t D = 0; D < Days.size(); ++D) {
    if (!Days[D]) continue;
    if (!First) SQL += " or ";
    First = false;
    SQL += " EXTRACT(DAYOFWEEK FROM Deliv_Date) = " + std::to_string(D + 1);
  }
  SQL.append(" ) ");
  return SQL;
}

// The texts are function statics over string literals, so the returned reference stays valid for
// the whole run. The first two end in a blank because DeleteRequest appends the date and then "
// deleted".
const TDeletionTexts& RequestTexts(TDeliveryRequestList List) {
  static const TDeletionTexts Episodic{
      "Uncredited episodic delivery for ", "Credited episodic delivery for ",
      "Error encountered during the episodic deletion. Transaction \r\nrolled back!",
      "You're attempting to add an episodic delivery earlier than this \r\nclient's start date! "};
  static const TDeletionTexts Scheduled{
      "Uncredited scheduled delivery for ", "Credited scheduled delivery for ",
      "Error encountered during the scheduled delivery deletion. Transaction \r\nrolled back!",
      "You're attempting to add a scheduled delivery earlier than this \r\nclient's start date! "};
  return List == rlEpisodic ? Episodic : Scheduled;
}

// The client is held as a copy taken at construction. Later changes to the Clients row do not
// reach it, so new requests use the service, route and stop known at that moment.
TDeliveryRequestsRules::TDeliveryRequestsRules(TDataModule1& Module, TDeliveryRequestList List,
                                               TRequestClient Client)
    : FModule(Module), FList(List), FClient(std::move(Client)) {}

// A service that is missing or has a blank default type yields "D", so a new request is given a
// type in either case.
std::string TDeliveryRequestsRules::DefaultDeliveryType() {
  std::string Type;
  TStatement(FModule).ForEach(
      "select Default_Delivery_Type from Services where Service_ID = :Service_ID",
      {{"Service_ID", FClient.SvcsUsed}},
      [&](cairn::TDataSet& Row) {
        if (Type.empty()) Type = Row.Fields()[0]->AsString();
      });
  return Type.empty() ? "D" : Type;
}

// The values of a new request come from the stored client, apart from the delivery type, which is
// looked up by service, and the dates and user name. The busy cursor is set first and has to be
// reset on each way out.
std::optional<cairn::TDateTime> TDeliveryRequestsRules::AddRequest(TAddSource Source,
                                                                  cairn::TDateTime CalendarDate) {
  SetBusyCursor(FModule, true);
  std::optional<cairn::TDateTime> Added;
  try {
    cairn::TDateTime Date = cairn::DateOf(CalendarDate);
    if (Source == asShortcut) {
      Date = cairn::Today();
      // The comparison holds only for a day strictly before the start, so adding on the start date
      // itself gives no warning. A client without a start date takes today.
      if (FClient.StartDte && Date < *FClient.StartDte) {
        FModule.Prompt().Show(pkWarning, RequestTexts(FList).BeforeStart);
        Date = *FClient.StartDte;
      }
    }
    cairn::TCairnQuery& Insert = FModule.Query("QueryAddDelivery");
    Insert.ParamByName("Person_ID").SetAsInteger(FClient.PersonID);
    Insert.ParamByName("Client_ID").SetAsString(FClient.ClientID);
    Insert.ParamByName("Deliv_Date").SetAsDate(Date);
    Insert.ParamByName("Svcs_Used").SetAsInteger(FClient.SvcsUsed);
    Insert.ParamByName("Schedule_Type").SetAsString(ScheduleLetter(FList));
    Insert.ParamByName("Delivery_Type").SetAsString(DefaultDeliveryType());
    Insert.ParamByName("Route").SetAsString(FClient.DefRte);
    Insert.ParamByName("Stop").SetAsFloat(FClient.DefStop);
    Insert.ParamByName("Create_Date").SetAsDate(cairn::Today());
    Insert.ParamByName("Last_Updated").SetAsDateTime(cairn::Now());
    Insert.ParamByName("Created_By").SetAsString(FModule.cUserFullName);
    ExecAndClose(Insert);
    // Set only once the insert has run, so a failure shown below leaves the result empty and the
    // caller can tell that no request was added.
    Added = Date;
  } catch (const cairn::EAbort&) {
    // An abort passes on to the caller without a message, but the cursor must be reset here
    // because the lines after the handlers are skipped.
    SetBusyCursor(FModule, false);
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  FModule.Opener().BookmarkClients();
  SetBusyCursor(FModule, false);
  return Added;
}

// Runs inside the transaction opened by DeleteRequest and opens none itself, so an error in any of
// these steps must reach that method for the deletion to be undone as a whole. Service and date
// are the request's own, not the client's current service.
void TDeliveryRequestsRules::DeleteRecorded(const TRequestRow& Row) {
  TStatement S(FModule);
  const TDateValue Date{Row.DelivDate};
  // Only the deliveries recorded for a request of this kind go: the letter of the request's
  // schedule starts their type. The client's ongoing delivery of the same day and service is
  // another delivery and stays, with its items and its event.
  const char Letter = ScheduleLetter(FList)[0];
  // The numbers are collected first, so that rows are not deleted from Deliveries while the query
  // over that same table is still being read.
  std::vector<int64_t> Recorded;
  S.ForEach(
      "select Deliv_ID, Delivery_Type from Deliveries where Person_ID = :Person_ID and "
      "Svcs_Used = :Svcs_Used and Deliv_Dt = :Deliv_Dt",
      {{"Person_ID", FClient.PersonID}, {"Svcs_Used", Row.SvcsUsed}, {"Deliv_Dt", Date}},
      [&](cairn::TDataSet& D) {
        const std::string Type = D.Fields()[1]->AsString();
        // Case is ignored and an empty type never matches. For the episodic list a type of "ED" is
        // taken and "OD" stays. The cast is needed because toupper is undefined for negative char
        // values.
        if (!Type.empty() && std::toupper(static_cast<unsigned char>(Type[0])) == Letter)
          Recorded.push_back(D.Fields()[0]->AsLargeInt());
      });
  for (int64_t ID : Recorded) {
    // Items go before their delivery, so no item row is left pointing to a delivery that is gone
    // if this order is kept.
    S.Exec("Delete from Delivered_Items where Person_ID = :Person_ID and Deliv_ID = :Deliv_ID",
           {{"Person_ID", FClient.PersonID}, {"Deliv_ID", ID}});
    S.Exec("Delete from Deliveries where Person_ID = :Person_ID and Deliv_ID = :Deliv_ID and "
           "Deliv_Dt = :Deliv_Dt",
           {{"Person_ID", FClient.PersonID}, {"Deliv_ID", ID}, {"Deliv_Dt", Date}});
  }
  // The service's event of the day is the record of any delivery of that service: it goes
  // with the last of them.
  const std::optional<int32_t> Remaining = S.Integer(
      "select count(*) from Deliveries where Person_ID = :Person_ID and Svcs_Used = :Svcs_Used "
      "and Deliv_Dt = :Deliv_Dt",
      {{"Person_ID", FClient.PersonID}, {"Svcs_Used", Row.SvcsUsed}, {"Deliv_Dt", Date}});
  // The count is taken after the deletions above. If an ongoing delivery of the same service and
  // day remains, it is 1 and the event stays.
  if (Remaining.value_or(0) > 0) return;
  const std::optional<int32_t> Event =
      S.Integer("Select Default_Event from Services where Service_ID = :Service_ID",
                {{"Service_ID", Row.SvcsUsed}});
  // Without a default event for the service there is nothing to identify the event row by, and the
  // deliveries have already been removed.
  if (!Event) return;
  S.Exec(
      "Delete from Events where Event_ID = :Event_ID and Client_id = :Client_ID and Event_Date = "
      ":Event_Date",
      {{"Event_ID", *Event}, {"Client_ID", FClient.ClientID}, {"Event_Date", Date}});
}

// A false result covers two cases: a credited request that was skipped silently, and an error that
// has been shown. The steps share one scope, so rows, recorded deliveries and the History entry
// stand or fall together.
bool TDeliveryRequestsRules::DeleteRequest(const TRequestRow& Row, bool DeleteFulfilled) {
  if (Row.Credited() && !DeleteFulfilled) return false;
  const TDeletionTexts& Texts = RequestTexts(FList);
  try {
    TTransactionScope Scope(FModule);
    const std::string Date = ShortDate(Row.DelivDate);
    if (Row.Credited()) DeleteRecorded(Row);
    cairn::TCairnQuery& Items = FModule.Query("QueryDeleteEpisodicItems");
    Items.ParamByName("Person_ID").SetAsInteger(FClient.PersonID);
    // Deliv_ID takes the request's Record_ID here, whereas in DeleteRecorded the column of that
    // name holds the key of a row in Deliveries. The two numbers must not be exchanged.
    Items.ParamByName("Deliv_ID").SetAsInteger(Row.RecordID);
    ExecAndClose(Items);
    cairn::TCairnQuery& Request = FModule.Query("QueryDeleteDelivery");
    Request.ParamByName("Record_ID").SetAsInteger(Row.RecordID);
    ExecAndClose(Request);
    AddHistoryRow(FModule, FClient.PersonID, FClient.ClientID,
                  std::string(Row.Credited() ? Texts.Credited : Texts.Uncredited) + Date +
                      " deleted",
                  std::nullopt);
    // Reached only when each step above has succeeded; leaving the block earlier by an exception
    // skips it.
    Scope.Commit();
    return true;
  } catch (const cairn::EAbort&) {
    // Caught ahead of the general handler so that an abort goes on to the caller instead of being
    // shown as a failed deletion.
    throw;
  } catch (const std::exception&) {
    FModule.Prompt().Show(pkError, Texts.Failed);
    return false;
  }
}

// The requests are read once and looked up day by day. Days without a request are passed over, and
// a request that is refused or fails does not stop the days after it.
int TDeliveryRequestsRules::DeleteRange(cairn::TDateTime Begin, cairn::TDateTime End,
                                        bool DeleteFulfilled) {
  SetBusyCursor(FModule, true);
  const std::vector<TRequestRow> Rows = ReadRequests(FModule, FClient.PersonID, FList);
  int Deleted = 0;
  Begin = cairn::DateOf(Begin);
  // Both ends count: day numbers 100 to 102 give 3 days, and an End one day before Begin gives 0.
  // Begin has lost its time of day, so the equality test with DelivDate below compares whole days.
  const int Days = int(End - Begin) + 1;
  for (int D = 0; D < Days; ++D) {
    const cairn::TDateTime Day = Begin + D;
    for (const TRequestRow& Row : Rows) {
      if (Row.DelivDate != Day) continue;
      if (DeleteRequest(Row, DeleteFulfilled)) ++Deleted;
      // Leaves after the first request of the day even when it was not deleted, so a second one on
      // that date is left for another run.
      break;
    }
  }
  FModule.Opener().BookmarkClients();
  SetBusyCursor(FModule, false);
  return Deleted;
}

// Any answer other than yes ends here, before data is touched or the client list is refreshed.
bool TDeliveryRequestsRules::DeleteSelected(const TRequestRow& Row) {
  const bool Credited = Row.Credited();
  if (FModule.Prompt().Ask(Credited ? pkWarning : pkConfirmation,
                           Credited ? DeleteCreditedQuestionText : DeleteSelectedQuestionText,
                           pbYesNo) != paYes)
    return false;
  // True is passed because the question above has already covered a credited request; false would
  // refuse it after the user agreed.
  const bool Deleted = DeleteRequest(Row, true);
  FModule.Opener().BookmarkClients();
  return Deleted;
}

// Here the schedule letter comes from the client's delivery type and not from FList, unlike in the
// other methods: "O" moves scheduled requests, anything else episodic ones.
int TDeliveryRequestsRules::ReassignRoutes(const TWeekdayChoice& Days,
                                           std::string_view RouteEntry) {
  bool Any = false;
  for (bool D : Days) Any = Any || D;
  if (!Any) return 0;
  // Keeps the part before the first hyphen, so "12 - North" gives "12". Without a hyphen, find
  // returns npos and substr keeps the whole entry.
  std::string_view Route = RouteEntry.substr(0, RouteEntry.find('-'));
  Route = cairn::TrimBlanks(Route);
  // The statement depends on the checked days, so it gets a query of its own. Session and database
  // names are borrowed from QueryAddDelivery so that it runs on the same connection.
  cairn::TCairnQuery Query;
  const cairn::TCairnQuery& Any2 = FModule.Query("QueryAddDelivery");
  Query.SetName("QueryReassignRoutes");
  Query.SetSessionName(Any2.SessionName());
  Query.SetDatabaseName(Any2.DatabaseName());
  Query.SetSQLText(ReassignRoutesSQL(Days));
  Query.ParamByName("Route").SetAsString(Route);
  Query.ParamByName("Person_ID").SetAsInteger(FClient.PersonID);
  Query.ParamByName("Schedule_Type").SetAsString(FClient.DeliveryType == "O" ? "S" : "E");
  ExecAndClose(Query);
  return Query.RowsAffected();
}

std::string TDeliveryRequestsRules::ItemsCaption(const TRequestRow& Row) const {
  const std::string Long =
      cairn::FormatDateTime(cairn::FormatSettings().LongDateFormat, Row.DelivDate);
  if (FList == rlEpisodic) return "Episodic Items for " + Long;
  return "Items for delivery request " + WeekdayLongDate(Row.DelivDate);
}

// The result says whether the warning was shown; it does not decide whether the items may be
// opened.
bool TDeliveryRequestsRules::WarnBeforeItems(const TRequestRow& Row) const {
  if (!Row.Credited()) return false;
  FModule.Prompt().Show(pkWarning, CreditedItemsWarningText);
  return true;
}

// The inner join drops requests whose service is empty or absent from Services. The tail of each
// entry is read back by ReviewRecordID, so a change to its wording must be made in both places.
std::vector<std::string> UncreditedReviewEntries(TDataModule1& Module, int32_t PersonID,
                                                 cairn::TDateTime UpTo) {
  std::vector<std::string> Entries;
  TStatement(Module).ForEach(
      "select E.Record_ID, E.Deliv_Date, E.Schedule_Type, E.Delivery_Type, S.Service_Desc, "
      "E.Fulfilled from EpisodicDeliveries E join Services S on E.Svcs_Used = S.Service_ID where "
      "E.Person_ID = :Person_ID and E.Deliv_Date <= :Deliv_Date order by E.Deliv_Date, "
      "E.Record_ID",
      {{"Person_ID", PersonID}, {"Deliv_Date", TDateValue{cairn::DateOf(UpTo)}}},
      [&](cairn::TDataSet& Row) {
        // Any value but "Y" counts as uncredited, the same test that Credited makes.
        if (Row.Fields()[5]->AsString() == "Y") return;
        Entries.push_back(cairn::FormatDateTime(cairn::FormatSettings().LongDateFormat,
                                                Row.Fields()[1]->AsDateTime()) +
                          ",  " + Row.Fields()[2]->AsString() + Row.Fields()[3]->AsString() +
                          ": " + Row.Fields()[4]->AsString() + " [Record ID: " +
                          Row.Fields()[0]->AsString() + "]");
      });
  return Entries;
}

std::optional<int32_t> ReviewRecordID(std::string_view Entry) {
  constexpr std::string_view Mark = "[Record ID:";
  // Searching from the end finds the mark added by the listing even if the service description
  // contains the same text. For "[Record ID: 42]" the part cut out is " 42", which is trimmed
  // before conversion.
  const size_t At = Entry.rfind(Mark);
  if (At == std::string_view::npos) return std::nullopt;
  const size_t From = At + Mark.size();
  const size_t Close = Entry.find(']', From);
  if (Close == std::string_view::npos) return std::nullopt;
  return WholeNumber(cairn::TrimBlanks(Entry.substr(From, Close - From)));
}

// An empty selection commits nothing and still returns true. An entry listed twice does no harm,
// as the second pass no longer finds the row.
bool DeleteReviewedRequests(TDataModule1& Module, int32_t PersonID, std::string_view ClientID,
                            const std::vector<std::string>& Checked) {
  try {
    TTransactionScope Scope(Module);
    TStatement S(Module);
    for (const std::string& Entry : Checked) {
      const std::optional<int32_t> ID = ReviewRecordID(Entry);
      // An unreadable entry stops the whole batch, so the entries handled before it are not
      // deleted either.
      if (!ID) throw cairn::Exception("The entry \"" + Entry + "\" names no request.");
      std::optional<cairn::TDateTime> Date;
      std::string Fulfilled;
      S.ForEach("select * from EpisodicDeliveries where Record_ID = :Record_ID and Person_ID = "
                ":Person_ID",
                {{"Record_ID", *ID}, {"Person_ID", PersonID}}, [&](cairn::TDataSet& Row) {
                  Date = cairn::DateOf(Row.FieldByName("Deliv_Date")->AsDateTime());
                  Fulfilled = Row.FieldByName("Fulfilled")->AsString();
                });
      // Only an uncredited request of this client is the review's to delete.
      if (!Date || Fulfilled == "Y") continue;
      AddHistoryRow(Module, PersonID, ClientID,
                    "Uncredited episodic delivery for " + ShortDate(*Date) + " deleted",
                    std::nullopt);
      // The request's own items would otherwise stay behind, tied to no request.
      S.Exec("Delete from Default_Items where Person_ID = :Person_ID and Deliv_ID = :Deliv_ID",
             {{"Person_ID", PersonID}, {"Deliv_ID", *ID}});
      S.Exec("Delete from EpisodicDeliveries where Record_ID= :Record_ID and Person_ID = "
             ":Person_ID",
             {{"Record_ID", *ID}, {"Person_ID", PersonID}});
    }
    Scope.Commit();
    return true;
  } catch (const cairn::EAbort&) {
    throw;
  } catch (const std::exception& E) {
    Module.Prompt().Show(pkError, E.what());
    return false;
  }
}

}  // namespace bv

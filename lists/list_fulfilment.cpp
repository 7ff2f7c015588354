/*
 * Turns a list into pending delivery requests for one date and removes such requests again.
 * Fulfill copies the matching members into memory, asks for confirmation and then writes a request
 * for each, with an item row when an item was selected, in a single transaction. The deletions
 * work in the opposite direction, items before requests, because an item is found only through its
 * request. Fulfilling, cancelling and deleting by date each add their History row before the
 * commit, and tell the user only after it.
 */
#include "lists/list_fulfilment.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/data_module1.h"
#include "app/helpers.h"
#include "app/notice_progress.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/scope_exit.h"
#include "lists/data_module_lists.h"
#include "schedules/statement.h"

namespace bv {

using namespace cairn;

namespace {

// The statement ends inside its where clause, with a space, so that FulfilmentCandidateSQL can
// append further "and" conditions. The routes and stops of all seven weekdays are read because the
// delivery date is not part of the statement; RouteOfDay picks the pair afterwards. The inner join
// drops a membership without a client row.
constexpr std::string_view CandidateSQL =
    "Select List_Members.Person_ID, List_Members.Client_ID, List_Members.Quantity, "
    "Clients.Status, Clients.Svcs_Used, Clients.Delivery_Type, Clients.Def_Rte, "
    "Clients.Def_Stop, Clients.Mon_Rte, Clients.Mon_Stop, "
    "Clients.Tue_Rte, Clients.Tue_Stop, Clients.Wed_Rte, Clients.Wed_Stop, Clients.Thu_Rte, "
    "Clients.Thu_Stop, Clients.Fri_Rte, Clients.Fri_Stop, Clients.Sat_Rte, Clients.Sat_Stop, "
    "Clients.Sun_Rte, Clients.Sun_Stop "
    "from List_Members join Clients on List_Members.Person_ID = Clients.Person_ID where "
    "List_Members.List_ID = :List_ID and List_Members.RecVisible=True ";

// Sunday first, as DayOfWeek counts.
constexpr std::array<const char*, 7> DayPrefixes = {"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};

// Must run before DeletePendingRequestsSQL: once the requests are gone, the subselect finds no
// keys and the item rows would be left behind.
constexpr std::string_view DeletePendingItemsSQL =
    " Delete from Default_Items where Deliv_ID in (Select Record_ID from EpisodicDeliveries "
    "where List_ID = :List_ID and not (Fulfilled = 'Y')) ";
constexpr std::string_view DeletePendingRequestsSQL =
    "Delete from EpisodicDeliveries where List_ID = :List_ID and not (Fulfilled = 'Y') ";
// Same order as the pending pair, items first. There is no Fulfilled condition here, so requests
// already fulfilled for that date are deleted as well.
constexpr std::string_view DeleteDateItemsSQL =
    " Delete from Default_Items where Deliv_ID in (Select Record_ID from EpisodicDeliveries "
    "where List_ID = :List_ID and Deliv_Date = :Deliv_Date) ";
constexpr std::string_view DeleteDateRequestsSQL =
    "Delete from EpisodicDeliveries where List_ID = :List_ID and Deliv_Date = :Deliv_Date ";

// Removes trailing spaces only; a text of nothing but spaces becomes empty, which RouteOfDay
// relies on to see that a day has no route.
std::string TrimRight(std::string Text) {
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text;
}

// Keeps null apart from a stored 0: null gives none, so the caller can leave the target field
// unset.
std::optional<int32_t> IntegerOf(const TField* Field) {
  if (!Field || Field->IsNull()) return std::nullopt;
  return Field->AsInteger();
}

// One candidate as read, so that the writes need not keep the candidate statement on its row.
struct TCandidate {
  int32_t PersonID = 0;
  std::string ClientID;
  std::optional<int32_t> Quantity;
  std::optional<int32_t> SvcsUsed;
  std::string DeliveryType;
  std::string Route;
  // None when the chosen stop is null; the request's Stop is then left unset.
  std::optional<double> Stop;
};

// The route and stop of the delivery date's weekday when that day's route is set, else the
// default ones.
void RouteOfDay(TDataSet& Row, TDateTime Date, TCandidate& C) {
  // DayOfWeek counts from 1 for Sunday and the array from 0. A Wednesday gives 4, index 3 and
  // "Wed", so Wed_Rte and Wed_Stop are read.
  const std::string Day = DayPrefixes[static_cast<size_t>(DayOfWeek(Date) - 1)];
  std::string Route = TrimRight(Row.FieldByName(Day + "_Rte")->AsString());
  TField* Stop = Row.FieldByName(Day + "_Stop");
  // Route and stop are switched together, decided by the route alone. A day with a route but no
  // stop gets no stop rather than Def_Stop, and a day's stop without a route is ignored.
  if (Route.empty()) {
    Route = Row.FieldByName("Def_Rte")->AsString();
    Stop = Row.FieldByName("Def_Stop");
  }
  C.Route = Route;
  if (!Stop->IsNull()) C.Stop = Stop->AsFloat();
}

}  // namespace

// Reads the settings saved with the list. The letters become choices by their place in the code
// strings, so the order of those strings and of the choice types must agree: "S" in "CS" gives 2,
// an empty or unknown letter 0. DeliveryDate is not filled in here; the caller has to set it.
TFulfilmentOptions ListFulfilmentOptions(TDataSet& List) {
  TFulfilmentOptions O;
  O.ListID = IntegerOf(List.FieldByName("Record_ID"));
  O.ListName = List.FieldByName("List_Name")->AsString();
  O.Confirmed = static_cast<TConfirmedChoice>(
      OptionPosition(CheckboxSettingCodes, List.FieldByName("Checkbox_Setting")->AsString()));
  O.Service = static_cast<TServiceChoice>(
      OptionPosition(ServiceMethodCodes, List.FieldByName("Service_Method")->AsString()));
  O.ServiceID = IntegerOf(List.FieldByName("Service_Used"));
  O.Items = static_cast<TItemsChoice>(
      OptionPosition(ItemMethodCodes, List.FieldByName("Item_Method")->AsString()));
  O.ItemID = IntegerOf(List.FieldByName("Item_to_Deliver"));
  // A null quantity becomes 0, which FulfilmentOptionsComplete refuses when an item is selected.
  O.Quantity = IntegerOf(List.FieldByName("Quantity")).value_or(0);
  return O;
}

// The confirmation choice is not tested, because without one the candidate statement just has no
// extra condition. Fulfill itself checks only ListID, so a caller should have a true answer from
// here before starting a run.
bool FulfilmentOptionsComplete(const TFulfilmentOptions& O) {
  if (!O.ListID) return false;
  // The date must be later than the start of 1 January 1900; that value itself counts as no date.
  if (O.DeliveryDate <= EncodeDate(1900, 1, 1)) return false;
  if (O.Service == scNone || (O.Service == scSelected && !O.ServiceID)) return false;
  if (O.Items == icNone) return false;
  // Only a selected item needs more: both an item key and a quantity above 0. Any other item
  // choice that is not icNone is complete as it stands.
  return O.Items != icSelected || (O.ItemID && O.Quantity > 0);
}

// Any other choice adds nothing, so all visible members of the list match. List_ID remains the
// only parameter, to be bound by the caller.
std::string FulfilmentCandidateSQL(TConfirmedChoice Confirmed) {
  std::string SQL(CandidateSQL);
  switch (Confirmed) {
    case ccChecked:
      SQL += " and (List_Members.Confirmed = 'Y') ";
      break;
    case ccUnchecked:
      SQL += " and not (List_Members.Confirmed = 'Y') ";
      break;
    case ccUnknown:
      SQL += " and (List_Members.Confirmed is Null) ";
      break;
    default:
      break;
  }
  return SQL;
}

// The larger of the two amounts wins, with 1 as the least: 2 shown and 5 for the member give 5, 3
// shown and none for the member give 3, and 0 with none gives 1.
int32_t FulfilmentItemQuantity(int32_t Shown, std::optional<int32_t> Member) {
  const int32_t Larger = std::max(Shown, Member.value_or(0));
  return Larger <= 0 ? 1 : Larger;
}

// The name is cut to 20 characters and then trimmed, so a cut that falls on a space leaves no
// double space. "Thanksgiving Dinner Boxes" is cut after "Dinner " and reads "Thanksgiving Dinner
// list fulfilled to ...".
std::string ListFulfilledText(std::string_view ListName, int32_t Count, TDateTime Date) {
  return TrimRight(std::string(ListName.substr(0, 20))) + " list fulfilled to " +
         std::to_string(Count) + " for " + DateToStr(Date);
}

// Month and day are not padded but the two-digit year is: 5 March 2009 gives 9 for the short year
// and the text "3-5-09".
std::string RequestDateText(TDateTime Date) {
  int32_t Year = 0, Month = 0, Day = 0;
  DecodeDate(Date, Year, Month, Day);
  const int32_t Short = Year % 100;
  return std::to_string(Month) + "-" + std::to_string(Day) + "-" + (Short < 10 ? "0" : "") +
         std::to_string(Short);
}

std::string ConfirmFulfilmentText(int32_t Count) {
  return "Please confirm that you would like to fulfill this list of " + std::to_string(Count) +
         " member(s)!";
}

std::string TotalDeliveriesText(int32_t Count) {
  return "Total Deliveries: " + std::to_string(Count);
}

std::string RequestsDeletedText(TDateTime Date) {
  return "Successfully deleted delivery requests for " + RequestDateText(Date);
}

// Returns the number of requests written, or 0 when there is no list, nobody matches or the user
// declines. The write right is required before anything is read or asked.
int32_t TListFulfilment::Fulfill(const TFulfilmentOptions& Options) {
  TDataModule1& Module = FLists.Module();
  Module.RequireRight(rkWrite);
  if (!Options.ListID) return 0;
  // The candidates are read once, under the hourglass.
  std::vector<TCandidate> Candidates;
  {
    SetBusyCursor(Module, true);
    // Restores the cursor even when the statement fails, and at the end of this block, so the
    // prompts below appear without the hourglass.
    TScopeExit Idle([&Module] { SetBusyCursor(Module, false); });
    TStatement Statement(Module);
    Statement.ForEach(FulfilmentCandidateSQL(Options.Confirmed), {{"List_ID", *Options.ListID}},
                      [&](TDataSet& Row) {
                        TCandidate C;
                        C.PersonID = Row.FieldByName("Person_ID")->AsInteger();
                        C.ClientID = Row.FieldByName("Client_ID")->AsString();
                        C.Quantity = IntegerOf(Row.FieldByName("Quantity"));
                        C.SvcsUsed = IntegerOf(Row.FieldByName("Svcs_Used"));
                        C.DeliveryType = Row.FieldByName("Delivery_Type")->AsString();
                        // The weekday's route has to be worked out here, while Row still stands on
                        // this client.
                        RouteOfDay(Row, Options.DeliveryDate, C);
                        Candidates.push_back(std::move(C));
                      });
  }
  const int32_t Count = static_cast<int32_t>(Candidates.size());
  if (Count == 0) {
    Module.Prompt().Show(pkInformation, NoMatchingMembersText);
    return 0;
  }
  // Nothing has been written and no transaction is open yet, so declining needs no clean-up and a
  // slow answer holds nothing up.
  if (Module.Prompt().Ask(pkConfirmation, ConfirmFulfilmentText(Count), pbOKCancel) != paOK)
    return 0;

  TCairnTable& Requests = FLists.TableEpisodicDeliveries();
  TCairnTable& Items = FLists.TableDefaultItems();
  const bool WithItem = Options.Items == icSelected;
  const std::string Day = GetDayAbbreviation(Options.DeliveryDate);
  // Taken once, so all requests of a run share one Create_Date even if it passes midnight;
  // Last_Updated is taken anew for each row.
  const TDateTime Today = cairn::Today();
  {
    // The notice window goes and the tables close however the run ends; no other window takes
    // input while the run's transaction is open.
    TNoticeProgress Progress(Module, SchedulingDeliveriesText, Count, false);
    const std::string CountLine = TotalDeliveriesText(Count);
    // Declared before Scope and therefore run after it: if a row fails, the transaction ends
    // first, then a half-filled row is cancelled and the tables are closed. Progress, declared
    // earlier still, goes last.
    TScopeExit CloseTables([&] {
      for (TCairnTable* Table : {&Requests, &Items}) {
        if (Table->State() == dsInsert) Table->Cancel();
        Table->Close();
      }
    });
    TTransactionScope Scope(Module);
    for (TCairnTable* Table : {&Requests, &Items})
      if (!Table->Active()) Module.OpenTable(*Table, false);
    // The fields are looked up once instead of for each member. They belong to the open tables, so
    // this must follow the opening, and the tables must not be reopened inside the loop.
    TField& Person = *Requests.FieldByName("Person_ID");
    TField& Client = *Requests.FieldByName("Client_ID");
    TField& List = *Requests.FieldByName("List_ID");
    TField& Date = *Requests.FieldByName("Deliv_Date");
    TField& Service = *Requests.FieldByName("Svcs_Used");
    TField& DeliveryType = *Requests.FieldByName("Delivery_Type");
    TField& ScheduleType = *Requests.FieldByName("Schedule_Type");
    TField& Route = *Requests.FieldByName("Route");
    TField& Stop = *Requests.FieldByName("Stop");
    TField& Created = *Requests.FieldByName("Create_Date");
    TField& Updated = *Requests.FieldByName("Last_Updated");
    TField& CreatedBy = *Requests.FieldByName("Created_By");
    TField& Key = *Requests.FieldByName("Record_ID");
    TField& ItemPerson = *Items.FieldByName("PERSON_ID");
    TField& ItemRequest = *Items.FieldByName("DELIV_ID");
    TField& ItemDay = *Items.FieldByName("DEL_DAY");
    TField& ItemService = *Items.FieldByName("SERVICE_ID");
    TField& ItemQuantity = *Items.FieldByName("QUANTITY");
    TField& ItemID = *Items.FieldByName("ITEM_ID");
    TField& ItemSort = *Items.FieldByName("SORT_ORDER");
    for (int32_t I = 0; I < Count; ++I) {
      const TCandidate& C = Candidates[static_cast<size_t>(I)];
      // Without a selected service each client's own Svcs_Used applies. That may be none, and then
      // the service fields of both rows are left unset.
      const std::optional<int32_t> ServiceID =
          Options.Service == scSelected ? Options.ServiceID : C.SvcsUsed;
      // Fulfilled stays empty: the request is pending.
      Requests.Append();
      Person.SetAsInteger(C.PersonID);
      Client.SetAsString(C.ClientID);
      List.SetAsInteger(*Options.ListID);
      // Stored without a time of day, since DeleteRequestsForDate later looks for an equal date.
      Date.SetAsDateTime(DateOf(Options.DeliveryDate));
      if (ServiceID) Service.SetAsInteger(*ServiceID);
      DeliveryType.SetAsString("D");
      // Only "E" is carried over from the client; any other delivery type, an empty one included,
      // becomes "S".
      ScheduleType.SetAsString(C.DeliveryType == "E" ? "E" : "S");
      Route.SetAsString(C.Route);
      if (C.Stop) Stop.SetAsFloat(*C.Stop);
      Created.SetAsDateTime(Today);
      Updated.SetAsDateTime(Now());
      CreatedBy.SetAsString(Module.cUserName);
      // Has to be posted before the item row is filled, because the item refers to the request's
      // Record_ID.
      Requests.Post();
      if (WithItem) {
        Items.Append();
        ItemPerson.SetAsInteger(C.PersonID);
        // Key reads the current row of Requests, still the one just posted. Moving that table
        // between the post and this line would tie the item to another request.
        ItemRequest.SetAsInteger(Key.AsInteger());
        ItemDay.SetAsString(Day);
        if (ServiceID) ItemService.SetAsInteger(*ServiceID);
        ItemQuantity.SetAsInteger(FulfilmentItemQuantity(Options.Quantity, C.Quantity));
        if (Options.ItemID) ItemID.SetAsInteger(*Options.ItemID);
        ItemSort.SetAsInteger(0);
        Items.Post();
      }
      Progress.Step(CountLine);
    }
    // Written inside the transaction, so the History row is kept or lost together with the
    // requests it counts.
    AddListHistoryRow(Module, ListFulfilledText(Options.ListName, Count, Options.DeliveryDate));
    Scope.Commit();
  }
  // Shown after the block has ended, when the commit is done, the tables are closed and the notice
  // window is gone.
  Module.Prompt().Show(pkInformation, GeneratedDeliveriesText);
  return Count;
}

// Opens no transaction and writes no History row of its own; the two deletions belong together, so
// the caller should hold a transaction around them, as CancelPendingRequests does.
void TListFulfilment::RemovePendingRequests(int32_t ListID) {
  TStatement Statement(FLists.Module());
  Statement.Exec(DeletePendingItemsSQL, {{"List_ID", ListID}});
  Statement.Exec(DeletePendingRequestsSQL, {{"List_ID", ListID}});
}

// Gives false only when the user does not answer yes. True means the cancellation was committed,
// even if the list had no pending requests.
bool TListFulfilment::CancelPendingRequests(int32_t ListID, std::string_view ListName) {
  TDataModule1& Module = FLists.Module();
  Module.RequireRight(rkWrite);
  if (Module.Prompt().Ask(pkWarning, CancelPendingQuestionText, pbYesNo) != paYes) return false;
  {
    TTransactionScope Scope(Module);
    RemovePendingRequests(ListID);
    AddListHistoryRow(Module, std::string(ListName) + " list pending deliveries cancelled.");
    Scope.Commit();
  }
  Module.Prompt().Show(pkInformation, PendingCancelledText);
  return true;
}

// Asks no question itself, so any confirmation has to come before the call. Both deletions and the
// History row share one transaction.
void TListFulfilment::DeleteRequestsForDate(int32_t ListID, std::string_view ListName,
                                            TDateTime Date) {
  TDataModule1& Module = FLists.Module();
  {
    TTransactionScope Scope(Module);
    TStatement Statement(Module);
    // The time of day is dropped, as Fulfill drops it when writing Deliv_Date; both statements
    // compare for equality, so a leftover time could miss the rows.
    const TDateValue Day{DateOf(Date)};
    Statement.Exec(DeleteDateItemsSQL, {{"List_ID", ListID}, {"Deliv_Date", Day}});
    Statement.Exec(DeleteDateRequestsSQL, {{"List_ID", ListID}, {"Deliv_Date", Day}});
    AddListHistoryRow(Module, std::string(ListName) + " list deliv requests deleted for " +
                                  RequestDateText(Date));
    Scope.Commit();
  }
  Module.Prompt().Show(pkInformation, RequestsDeletedText(Date));
}

}  // namespace bv

/*
 * Reads and edits the rows of Default_Items that decide what a client receives. Statements here
 * share one column list and ReadRow, so weekday, default and request lists come out in the same
 * shape. The free functions and TDayItemLists choose between a client's rows and the defaults.
 * TCustomItemsRules keeps a current day, service or request, writes through single statements and
 * then calls OpenQueries to refresh its two lists. A caller that edits a request sets it with
 * SetRequest first and then calls FormShow, which fixes the service and day that later inserts
 * use.
 */
#include "schedules/custom_items_rules.h"

#include <cmath>

#include "app/data_module1.h"
#include "app/helpers.h"
#include "app/rules_support.h"
#include "app/user_rights.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// The rows of a list with their item names; the record number keeps equal sort orders stable.
constexpr std::string_view RowColumns =
    "select D.Record_ID, D.QUANTITY, D.ITEM_ID, D.SORT_ORDER, D.DEL_DAY, I.MEAL_ITEM, "
    "I.CONFIRMATION_REQUIRED, I.NUMBER_MEALS, I.NUMBER_LABELS, D.PERSON_ID, D.SERVICE_ID, "
    "D.DELIV_ID from Default_Items D left outer join Items I on I.ITEM_ID = D.ITEM_ID ";
// The leading blank matters, because this text is appended straight after a where clause.
constexpr std::string_view RowOrder = " order by D.SORT_ORDER, D.Record_ID";

// Turns the current row of a RowColumns query into a TItemRow. Fields are found by name, so a
// query that uses this must select all the columns read here.
TItemRow ReadRow(cairn::TDataSet& Row) {
  TItemRow R;
  R.RecordID = Row.FieldByName("Record_ID")->AsInteger();
  R.Quantity = Row.FieldByName("QUANTITY")->AsInteger();
  const cairn::TField* Item = Row.FieldByName("ITEM_ID");
  // An unset ItemID marks a blank row; AddItem creates such rows and Close removes the weekday
  // ones.
  if (!Item->IsNull()) R.ItemID = Item->AsInteger();
  const cairn::TField* Name = Row.FieldByName("MEAL_ITEM");
  // The outer join keeps a row whose item is gone from Items, with a null name: item 12 then shows
  // as "Item 12". A blank row keeps the empty description.
  if (R.ItemID)
    R.Description = Name->IsNull() ? "Item " + std::to_string(*R.ItemID) : Name->AsString();
  R.SortOrder = Row.FieldByName("SORT_ORDER")->AsInteger();
  R.Day = Row.FieldByName("DEL_DAY")->AsString();
  R.Confirmation = Row.FieldByName("CONFIRMATION_REQUIRED")->AsString();
  R.MealsPerUnit = Row.FieldByName("NUMBER_MEALS")->AsInteger();
  R.LabelsPerUnit = Row.FieldByName("NUMBER_LABELS")->AsInteger();
  return R;
}

// Drops the rows the filter refuses and keeps the order of the rest; an empty filter keeps them
// all. The list is taken by value, so the lists stored in TDayItemLists stay whole for the next
// caller.
std::vector<TItemRow> Filtered(std::vector<TItemRow> Rows, const TItemFilter& Include) {
  if (Include) std::erase_if(Rows, [&](const TItemRow& R) { return !Include(R); });
  return Rows;
}

// Reads one weekday list; person 0 gives the service defaults. Request rows also carry a person,
// service and day (see InsertRow), so the test for a null DELIV_ID is what keeps them out of the
// weekday lists.
std::vector<TItemRow> DayRows(TDataModule1& Module, int32_t PersonID, int32_t ServiceID,
                              std::string_view Day) {
  std::vector<TItemRow> Rows;
  TStatement(Module).ForEach(
      std::string(RowColumns) +
          "where D.PERSON_ID = :Person_ID and D.SERVICE_ID = :Service_ID and D.DEL_DAY = "
          ":Del_Day and D.DELIV_ID is null" +
          std::string(RowOrder),
      {{"Person_ID", PersonID}, {"Service_ID", ServiceID}, {"Del_Day", std::string(Day)}},
      [&](cairn::TDataSet& Row) { Rows.push_back(ReadRow(Row)); });
  return Rows;
}

// Position of a day code in ItemDays, Monday being 0. An unknown code also gives 0, so the result
// can be used as an index without a check.
int DayIndex(std::string_view Day) {
  for (size_t I = 0; I < ItemDays.size(); ++I)
    if (Day == ItemDays[I]) return int(I);
  return 0;
}

}  // namespace

// Person 0 skips the first query and goes straight to the defaults. The filter runs before the
// choice: a client with two rows, both refused, gets the filtered defaults and Custom is false.
// The result is empty when the defaults have no accepted row either.
std::vector<TItemRow> WeekdayItems(TDataModule1& Module, int32_t PersonID, int32_t ServiceID,
                                   std::string_view Day, bool* Custom, const TItemFilter& Include) {
  std::vector<TItemRow> Rows = PersonID
                                   ? Filtered(DayRows(Module, PersonID, ServiceID, Day), Include)
                                   : std::vector<TItemRow>();
  if (Custom) *Custom = !Rows.empty();
  if (Rows.empty()) Rows = Filtered(DayRows(Module, 0, ServiceID, Day), Include);
  return Rows;
}

// There is no fall back to weekday rows or defaults here: a request without accepted rows gives an
// empty list, and the caller decides what that means.
std::vector<TItemRow> RequestItems(TDataModule1& Module, int32_t DelivID,
                                   const TItemFilter& Include) {
  std::vector<TItemRow> Rows;
  TStatement(Module).ForEach(
      std::string(RowColumns) + "where D.DELIV_ID = :Deliv_ID" + std::string(RowOrder),
      {{"Deliv_ID", DelivID}}, [&](cairn::TDataSet& Row) { Rows.push_back(ReadRow(Row)); });
  return Filtered(std::move(Rows), Include);
}

// Loads both maps once; later changes in the database are not seen. Day is not derived from Date,
// so the caller must pass the weekday that belongs to the date.
TDayItemLists::TDayItemLists(TDataModule1& Module, std::string_view Day, cairn::TDateTime Date) {
  TStatement S(Module);
  S.ForEach(std::string(RowColumns) +
                "where D.DEL_DAY = :Del_Day and D.DELIV_ID is null order by D.PERSON_ID, "
                "D.SERVICE_ID, D.SORT_ORDER, D.Record_ID",
            {{"Del_Day", std::string(Day)}}, [&](cairn::TDataSet& Row) {
              // Keyed by person and service, with the defaults under person 0. Rows arrive in sort
              // order within each pair, so appending keeps every list ordered.
              FWeekday[{Row.FieldByName("PERSON_ID")->AsInteger(),
                        Row.FieldByName("SERVICE_ID")->AsInteger()}]
                  .push_back(ReadRow(Row));
            });
  S.ForEach(std::string(RowColumns) +
                "where D.DELIV_ID in (select Record_ID from EpisodicDeliveries where Deliv_Date = "
                ":Deliv_Date)" +
                std::string(RowOrder),
            {{"Deliv_Date", TDateValue{std::floor(Date)}}}, [&](cairn::TDataSet& Row) {
              // The floor in the bound date drops the time of day, so 45000.75 asks for the
              // requests of day 45000.
              FRequests[Row.FieldByName("DELIV_ID")->AsInteger()].push_back(ReadRow(Row));
            });
}

// Must choose as the free WeekdayItems does, or a bulk run and a single lookup would disagree on
// the same delivery. Here the fall back costs a map lookup instead of a query.
std::vector<TItemRow> TDayItemLists::WeekdayItems(int32_t PersonID, int32_t ServiceID, bool* Custom,
                                                  const TItemFilter& Include) const {
  auto Rows = [&](int32_t Person) {
    // Uses find, since operator[] would add an empty list for each pair asked for and cannot be
    // called in a const method.
    const auto It = FWeekday.find({Person, ServiceID});
    return It == FWeekday.end() ? std::vector<TItemRow>() : Filtered(It->second, Include);
  };
  std::vector<TItemRow> Own = PersonID ? Rows(PersonID) : std::vector<TItemRow>();
  // Set after filtering, so it says whether the returned rows are the client's own, not whether
  // the client has rows at all.
  if (Custom) *Custom = !Own.empty();
  return Own.empty() ? Rows(0) : Own;
}

std::vector<TItemRow> TDayItemLists::RequestItems(int32_t DelivID,
                                                  const TItemFilter& Include) const {
  const auto It = FRequests.find(DelivID);
  return It == FRequests.end() ? std::vector<TItemRow>() : Filtered(It->second, Include);
}

// Counts over all weekdays and without a filter, so one blank row is enough for true. Person 0 is
// answered first, because its rows are the defaults and would otherwise count as custom.
bool HasCustomItems(TDataModule1& Module, int32_t PersonID, int32_t ServiceID) {
  if (PersonID == 0) return false;
  return TStatement(Module)
             .Integer(
                 "select count(*) from Default_Items where PERSON_ID = :Person_ID and "
                 "SERVICE_ID = :Service_ID and DELIV_ID is null",
                 {{"Person_ID", PersonID}, {"Service_ID", ServiceID}})
             .value_or(0) > 0;
}

// An unset id gives "" without a query; an id with no row in Items gives, for example, "Item 12",
// the same form ReadRow uses.
std::string ItemDescription(TDataModule1& Module, std::optional<int32_t> ItemID) {
  if (!ItemID) return {};
  std::optional<std::string> Name;
  TStatement(Module).ForEach("select MEAL_ITEM from Items where ITEM_ID = :Item_ID",
                             {{"Item_ID", *ItemID}}, [&](cairn::TDataSet& Row) {
                               if (!Name) Name = Row.Fields()[0]->AsString();
                             });
  return Name ? *Name : "Item " + std::to_string(*ItemID);
}

std::vector<std::pair<int32_t, std::string>> MealItems(TDataModule1& Module) {
  std::vector<std::pair<int32_t, std::string>> Items;
  TStatement(Module).ForEach("Select Item_ID, Meal_Item from Items Order by Meal_Item NoCase", {},
                             [&](cairn::TDataSet& Row) {
                               Items.emplace_back(Row.Fields()[0]->AsInteger(),
                                                  Row.Fields()[1]->AsString());
                             });
  return Items;
}

// The column order of the select is the weekday order of the result. Without a row in Config all
// days stay false, and FormShow then settles on Monday.
std::array<bool, 7> AgencyDeliveryDays(TDataModule1& Module) {
  std::array<bool, 7> Days{};
  TStatement(Module).ForEach("select DMON, DTUE, DWED, DTHU, DFRI, DSAT, DSUN from Config", {},
                             [&](cairn::TDataSet& Row) {
                               for (int I = 0; I < 7; ++I)
                                 Days[size_t(I)] = Row.Fields()[I]->AsBoolean();
                             });
  return Days;
}

std::vector<std::string> DeliveryServiceLines(TDataModule1& Module) {
  std::vector<std::string> Lines;
  TStatement(Module).ForEach(
      "select SERVICE_DESC, SERVICE_ID, SORT_ORDER from SERVICES where SERVICE_TYPE = 'D' "
      "order by SORT_ORDER",
      {}, [&](cairn::TDataSet& Row) {
        // A service "Lunch" with id 2 becomes "Lunch", seven blanks and "[2]".
        // SelectServiceFromLine takes the id back out of the brackets, so the two must change
        // together.
        Lines.push_back(Row.Fields()[0]->AsString() + "       [" + Row.Fields()[1]->AsString() +
                        "]");
      });
  return Lines;
}

// Both end dates are included, and their time of day is dropped. The explicit null test is needed
// because in SQL a null Fulfilled compared with 'Y' is not true, which would hide those requests.
// Meal quantities and items keep the defaults of TCalendarRequestRow.
std::vector<TCalendarRequestRow> CalendarRequests(TDataModule1& Module, int32_t PersonID,
                                                  cairn::TDateTime Start, cairn::TDateTime End) {
  std::vector<TCalendarRequestRow> Rows;
  TStatement(Module).ForEach(
      "select Record_ID, Deliv_Date from EpisodicDeliveries where Person_ID = :Person_ID and "
      "Deliv_Date >= :Start_Date and Deliv_Date <= :End_Date and (Fulfilled is null or "
      "Fulfilled <> 'Y') order by Deliv_Date",
      {{"Person_ID", PersonID},
       {"Start_Date", TDateValue{std::floor(Start)}},
       {"End_Date", TDateValue{std::floor(End)}}},
      [&](cairn::TDataSet& Row) {
        TCalendarRequestRow R;
        R.RecordID = Row.Fields()[0]->AsInteger();
        R.Date = Row.Fields()[1]->AsDateTime();
        Rows.push_back(R);
      });
  return Rows;
}

std::vector<std::pair<int32_t, std::string>> MealItemsOf(TDataModule1& Module,
                                                         std::string_view Meal) {
  std::vector<std::pair<int32_t, std::string>> Items;
  TStatement(Module).ForEach(
      "select ITEM_ID, MEAL_ITEM from Items where MEAL = :Meal order by MEAL_ITEM nocase",
      {{"Meal", std::string(Meal)}}, [&](cairn::TDataSet& Row) {
        Items.emplace_back(Row.Fields()[0]->AsInteger(), Row.Fields()[1]->AsString());
      });
  return Items;
}

// Starts in weekday mode on the client's own service. No list is read yet and the delivery days
// are all false, so the whole-week copies find no day to fill until FormShow has run.
TCustomItemsRules::TCustomItemsRules(TDataModule1& Module, int32_t PersonID, std::string ClientID,
                                     int32_t SvcsUsed)
    : nService(SvcsUsed),
      FModule(Module),
      FPersonID(PersonID),
      FClientID(std::move(ClientID)),
      FSvcsUsed(SvcsUsed) {
  for (size_t I = 0; I < 7; ++I) aDays[I] = ItemDays[I];
}

// Only stores the values. FormShow afterwards copies the request's service into nService, which
// InsertRow writes; without that call new rows would get the service that was set before.
void TCustomItemsRules::SetRequest(int32_t DelivID, cairn::TDateTime DelivDate, int32_t ServiceID) {
  nDeliv_ID = DelivID;
  dDeliv_Date = DelivDate;
  nService_ID = ServiceID;
}

// In weekday mode nDaySelected must be 0 to 6, as it indexes aDays unchecked; SelectDay keeps to
// that range.
std::string TCustomItemsRules::SelectedDay() const {
  return IsRequest() ? GetDayAbbreviation(dDeliv_Date) : aDays[size_t(nDaySelected)];
}

TItemsAccess TCustomItemsRules::FormShow() {
  const int Position = RightsLetterPosition(FModule.cUserRights);
  if (Position == 0) {
    FModule.Prompt().Show(pkError, RightsErrorText);
    if (FModule.Hooks().Terminate) FModule.Hooks().Terminate();
    // Stops the showing even when no Terminate hook is set or the hook returns, so nothing below
    // runs without a valid letter.
    throw EAbort("");
  }
  FDeliveryDays = AgencyDeliveryDays(FModule);
  if (IsRequest()) {
    nService = nService_ID;
    nDaySelected = DayIndex(GetDayAbbreviation(dDeliv_Date));
  } else {
    nService = FSvcsUsed;
    nDaySelected = 0;
    // The first delivery day wins: with deliveries on Tuesday and Thursday the selection becomes
    // 1. With none it stays 0.
    for (int I = 0; I < 7; ++I)
      if (FDeliveryDays[size_t(I)]) {
        nDaySelected = I;
        break;
      }
  }
  // The hourglass while both lists open.
  SetBusyCursor(FModule, true);
  // The cursor is reset on both ways out; a failed read passes on to the caller after that.
  try {
    OpenQueries();
  } catch (...) {
    SetBusyCursor(FModule, false);
    throw;
  }
  SetBusyCursor(FModule, false);
  return Position == 3 ? iaReadOnly : Position == 4 ? iaReportsOnly : iaFull;
}

// Refills both lists from the current mode, service and day. Indexes held from before the call may
// point to other rows afterwards.
void TCustomItemsRules::OpenQueries() {
  if (IsRequest()) {
    // The rows are appended below, so the old list has to go first; the weekday branch replaces it
    // by assignment.
    FClientItems.clear();
    TStatement(FModule).ForEach(
        std::string(RowColumns) + "where D.PERSON_ID = :Person_ID and D.DELIV_ID = :Deliv_ID" +
            std::string(RowOrder),
        {{"Person_ID", FPersonID}, {"Deliv_ID", nDeliv_ID}},
        [&](cairn::TDataSet& Row) { FClientItems.push_back(ReadRow(Row)); });
    FServiceDefaults = WeekdayItems(FModule, FPersonID, nService_ID, SelectedDay());
  } else {
    FClientItems = DayRows(FModule, FPersonID, nService, SelectedDay());
    FServiceDefaults = DayRows(FModule, 0, nService, SelectedDay());
  }
}

// Ignored for a request, whose day follows from its date, and for a day outside 0 to 6.
void TCustomItemsRules::SelectDay(int Day) {
  if (IsRequest() || Day < 0 || Day > 6) return;
  nDaySelected = Day;
  OpenQueries();
}

// Called first in every command that edits items, before any question is asked. It returns
// nothing, so a refusal reaches the command only as an exception.
void TCustomItemsRules::RequireChange() const {
  FModule.RequireRight(rkWrite);
}

void TCustomItemsRules::History(std::string_view Event) {
  AddHistoryRow(FModule, FPersonID, FClientID, Event, std::nullopt);
}

// Highest sort order in the request, or in the shown service and day. The maximum of no rows is
// null and becomes 0, so the first row added gets 1.
int32_t TCustomItemsRules::LastSortOrder() {
  TStatement S(FModule);
  if (IsRequest())
    return S
        .Integer("select max(SORT_ORDER) from Default_Items where DELIV_ID = :Deliv_ID",
                 {{"Deliv_ID", nDeliv_ID}})
        .value_or(0);
  return S
      .Integer(
          "select max(SORT_ORDER) from Default_Items where PERSON_ID = :Person_ID and "
          "SERVICE_ID = :Service_ID and DEL_DAY = :Del_Day and DELIV_ID is null",
          {{"Person_ID", FPersonID}, {"Service_ID", nService}, {"Del_Day", SelectedDay()}})
      .value_or(0);
}

void TCustomItemsRules::InsertRow(std::string_view Day, std::optional<int32_t> ItemID,
                                  int32_t Quantity, int32_t SortOrder) {
  // A value left unset is stored as null: a null ITEM_ID makes a blank row, a null DELIV_ID a
  // weekday row, which is how DayRows tells the two kinds apart.
  TBindValue Item = ItemID ? TBindValue(*ItemID) : TBindValue();
  TBindValue Deliv = IsRequest() ? TBindValue(nDeliv_ID) : TBindValue();
  TStatement(FModule).Exec(
      "insert into Default_Items (PERSON_ID, DELIV_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
      "SORT_ORDER) values (:Person_ID, :Deliv_ID, :Service_ID, :Del_Day, :Quantity, :Item_ID, "
      ":Sort_Order)",
      {{"Person_ID", FPersonID},
       {"Deliv_ID", Deliv},
       {"Service_ID", nService},
       {"Del_Day", std::string(Day)},
       {"Quantity", Quantity},
       {"Item_ID", Item},
       {"Sort_Order", SortOrder}});
}

// On a weekday where the client had no rows, the blank row already makes the day custom, so
// WeekdayItems without a filter returns it instead of the defaults until it is removed.
size_t TCustomItemsRules::AddItem() {
  RequireChange();
  const std::string Day = SelectedDay();
  InsertRow(Day, std::nullopt, 1, LastSortOrder() + 1);
  // The blank row's new quantity is audited like any other: its item name is still empty.
  History("1  assigned to " + Day);
  OpenQueries();
  // The new row has the highest sort order, so after the reading it is the last one.
  return FClientItems.empty() ? 0 : FClientItems.size() - 1;
}

// An index past the list is ignored. Only quantity, item and sort order are written; the row keeps
// its day and service. A change of sort order alone leaves no History.
void TCustomItemsRules::PostRow(size_t Index, int32_t Quantity, std::optional<int32_t> ItemID,
                                int32_t SortOrder) {
  RequireChange();
  if (Index >= FClientItems.size()) return;
  const TItemRow Old = FClientItems[Index];
  TBindValue Item = ItemID ? TBindValue(*ItemID) : TBindValue();
  TStatement(FModule).Exec(
      "update Default_Items set QUANTITY = :Quantity, ITEM_ID = :Item_ID, SORT_ORDER = "
      ":Sort_Order where Record_ID = :Record_ID",
      {{"Quantity", Quantity},
       {"Item_ID", Item},
       {"Sort_Order", SortOrder},
       {"Record_ID", Old.RecordID}});
  const std::string NewName = ItemDescription(FModule, ItemID);
  // Quantity and item are audited apart, so one post can write two rows. From 1 blank to 2 "Soup"
  // on MON gives "Qty of Soup on MON changed fr 1 to 2" and an item change. From quantity 0 to 2
  // it gives only "2 Soup assigned to MON".
  if (Quantity != Old.Quantity) {
    if (Old.Quantity > 0)
      History("Qty of " + NewName + " on " + Old.Day + " changed fr " +
              std::to_string(Old.Quantity) + " to " + std::to_string(Quantity));
    else
      History(std::to_string(Quantity) + " " + NewName + " assigned to " + Old.Day);
  }
  if (ItemID != Old.ItemID && Old.Quantity > 0)
    History("On " + Old.Day + " Item changed from " + Old.Description + " to " + NewName);
  OpenQueries();
}

// The index is checked before the question, so the user is never asked about a row that is not
// there.
bool TCustomItemsRules::DeleteItem(size_t Index) {
  RequireChange();
  if (Index >= FClientItems.size()) return false;
  if (FModule.Prompt().Ask(pkConfirmation, DeleteItemText, pbYesNo) != paYes) return false;
  const TItemRow Row = FClientItems[Index];
  TStatement(FModule).Exec("delete from Default_Items where Record_ID = :Record_ID",
                           {{"Record_ID", Row.RecordID}});
  History(std::to_string(Row.Quantity) + " " + Row.Description + " on " + Row.Day + " removed");
  OpenQueries();
  return true;
}

// For a request all its rows go; otherwise only those of the shown service and day, after which
// the service defaults apply to that day again.
bool TCustomItemsRules::ClearDay() {
  RequireChange();
  if (FModule.Prompt().Ask(pkConfirmation, IsRequest() ? ClearRequestText : ClearDayText,
                           pbYesNo) != paYes)
    return false;
  if (IsRequest())
    TStatement(FModule).Exec(
        "delete from Default_Items where PERSON_ID = :Person_ID and DELIV_ID = :Deliv_ID",
        {{"Person_ID", FPersonID}, {"Deliv_ID", nDeliv_ID}});
  else
    TStatement(FModule).Exec(
        "delete from Default_Items where PERSON_ID = :Person_ID and SERVICE_ID = :Service_ID "
        "and DEL_DAY = :Del_Day and DELIV_ID is null",
        {{"Person_ID", FPersonID}, {"Service_ID", nService}, {"Del_Day", SelectedDay()}});
  OpenQueries();
  return true;
}

// Covers all weekdays, but only the shown service, and never touches request rows. In request mode
// it returns false without asking.
bool TCustomItemsRules::ClearAll() {
  RequireChange();
  if (IsRequest()) return false;
  if (FModule.Prompt().Ask(pkConfirmation, ClearAllText, pbYesNo) != paYes) return false;
  TStatement(FModule).Exec(
      "delete from Default_Items where PERSON_ID = :Person_ID and SERVICE_ID = :Service_ID and "
      "DELIV_ID is null",
      {{"Person_ID", FPersonID}, {"Service_ID", nService}});
  OpenQueries();
  History("All custom items removed");
  return true;
}

// Sort orders are copied as they are, so new rows mix with existing ones: orders 1, 2 copied onto
// 1, 2 list as 1, 1, 2, 2, with ties settled by record number. The lists are not read again here;
// the caller does that.
void TCustomItemsRules::CopyRows(const std::vector<TItemRow>& Source, std::string_view Day,
                                 bool WriteHistory) {
  // Row by row and outside a transaction: a failure keeps what was copied before it.
  for (const TItemRow& Row : Source) {
    InsertRow(Day, Row.ItemID, Row.Quantity, Row.SortOrder);
    if (WriteHistory)
      History(std::to_string(Row.Quantity) + " " + Row.Description + " assigned to " +
              std::string(Day));
  }
}

// The target is always the selected day, which the whole-week commands move before each call.
// Nothing is removed first, so running a copy twice doubles the rows. Except for ccDupeMonday the
// source is the service defaults of the selected day.
void TCustomItemsRules::CopyItems(TCopyCommand Command) {
  RequireChange();
  if (IsRequest()) return CopyDefaultItemsForDay();
  const std::vector<TItemRow> Source = Command == ccDupeMonday
                                           ? DayRows(FModule, FPersonID, nService, "MON")
                                           : DayRows(FModule, 0, nService, SelectedDay());
  CopyRows(Source, SelectedDay(), true);
  OpenQueries();
}

void TCustomItemsRules::CopyEntireWeek() {
  RequireChange();
  if (IsRequest()) return;
  // CopyItems takes its target from nDaySelected, so the user's day is put aside and restored.
  // With deliveries on Monday, Wednesday and Friday and Tuesday selected, the loop sets 0, 2 and
  // 4, then returns to 1 and reads that day's lists again.
  const int Selected = nDaySelected;
  for (int I = 0; I < 7; ++I) {
    if (!FDeliveryDays[size_t(I)]) continue;
    nDaySelected = I;
    CopyItems(ccEntireWeek);
  }
  nDaySelected = Selected;
  OpenQueries();
}

void TCustomItemsRules::DupeMonday() {
  RequireChange();
  if (IsRequest()) return;
  const int Selected = nDaySelected;
  // Starts at Tuesday, since copying Monday onto itself would double its rows. Monday serves as
  // the source even when it is not a delivery day.
  for (int I = 1; I < 7; ++I) {
    if (!FDeliveryDays[size_t(I)]) continue;
    nDaySelected = I;
    CopyItems(ccDupeMonday);
  }
  nDaySelected = Selected;
  OpenQueries();
}

void TCustomItemsRules::CopyDefaultItemsForDay() {
  RequireChange();
  // The two copy methods hand over to each other on opposite values of IsRequest, so the call
  // passes across at most once.
  if (!IsRequest()) return CopyItems(ccSelectedDay);
  const std::string Day = SelectedDay();
  const std::vector<TItemRow> Source = WeekdayItems(FModule, FPersonID, nService_ID, Day);
  if (Source.empty()) {
    FModule.Prompt().Show(pkInformation, NoDefaultItemsText);
    return;
  }
  // The rows become the request's own through InsertRow and are copied without History.
  CopyRows(Source, Day, false);
  OpenQueries();
}

void TCustomItemsRules::SetQuantity(const std::vector<size_t>& Indexes, int32_t Quantity) {
  RequireChange();
  // Record numbers first: each post reads the lists again.
  std::vector<int32_t> Records;
  // Indexes outside the list are skipped.
  for (size_t I : Indexes)
    if (I < FClientItems.size()) Records.push_back(FClientItems[I].RecordID);
  // Each record is looked up again in the fresh list, and one that has disappeared is passed over.
  // An index given twice posts twice, but the second post finds the quantity unchanged and writes
  // no History.
  for (int32_t Record : Records)
    for (size_t I = 0; I < FClientItems.size(); ++I)
      if (FClientItems[I].RecordID == Record) {
        const TItemRow Row = FClientItems[I];
        PostRow(I, Quantity, Row.ItemID, Row.SortOrder);
        break;
      }
}

// Sets the service before looking it up, so the warning can name the number that was asked for;
// when no delivery service has it, the client's own service is put back. The lists are read in
// either case.
std::string TCustomItemsRules::SelectService(int32_t Service) {
  nService = Service == 0 ? FSvcsUsed : Service;
  std::optional<std::string> Desc;
  TStatement(FModule).ForEach(
      "select SERVICE_DESC from SERVICES where SERVICE_TYPE = 'D' and SERVICE_ID = :Service_ID",
      {{"Service_ID", nService}}, [&](cairn::TDataSet& Row) {
        if (!Desc) Desc = Row.Fields()[0]->AsString();
      });
  std::string Caption;
  if (Desc) {
    Caption = "Custom Items: " + *Desc;
  } else {
    FModule.Prompt().Show(pkWarning, "Service " + std::to_string(nService) +
                                         " either does not exist or is not a delivery service." +
                                         "\r\nThe items will be reset to the Client's service.");
    Caption = CustomItemsCaption;
    nService = FSvcsUsed;
  }
  OpenQueries();
  return Caption;
}

std::string TCustomItemsRules::SelectServiceFromLine(std::string_view Line) {
  const std::optional<int32_t> Service = WholeNumber(GetCodeInBrackets(Line));
  // A line without a whole number in brackets is sent through SelectService as -1, whose lookup
  // brings the warning and the reset unless a delivery service has that id.
  if (!Service) return SelectService(-1);
  nService = *Service;
  OpenQueries();
  return "Custom Items: " + std::string(Line.substr(0, Line.find('[')));
}

// Removes blank rows of every weekday, not just the selected one. One left behind would keep its
// day custom and hold back the service defaults. The loaded lists are not refreshed.
void TCustomItemsRules::Close() {
  TStatement(FModule).Exec(
      "delete from Default_Items where PERSON_ID = :Person_ID and SERVICE_ID = :Service_ID and "
      "DELIV_ID is null and ITEM_ID is null",
      {{"Person_ID", FPersonID}, {"Service_ID", nService}});
}

}  // namespace bv

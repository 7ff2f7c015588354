/*
 * Replaces one day's saved deliveries with the rows of the prepared grid, inside one transaction
 * that either commits whole or leaves the earlier data. Save does whatever may ask the user first
 * and reads the grid into TRow values, then opens the transaction and hands them to SaveRows. That
 * reserves the delivery numbers, clears the date, loads the funding defaults and inserts each row
 * with its items. Special-meal flags, the agency's stored statement, a history row and a row count
 * follow before the commit. The steps share SaveDate, the weekday names, the lists ClearDate
 * collects and FStatements, so their order matters.
 */
#include "deliveries/save_deliveries_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "app/data_module1.h"
#include "app/delivery_numbers.h"
#include "app/diagnostic_log.h"
#include "app/geocoder.h"
#include "app/helpers.h"
#include "app/notice_progress.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/service_keys.h"
#include "app/transaction_scope.h"
#include "deliveries/crediting_rules.h"
#include "deliveries/delivery_support.h"
#include "deliveries/prepare_deliveries_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/table.h"
#include "engine/storage/errors.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "schedules/custom_items_rules.h"
#include "schedules/special_meals_rules.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// A step's failure with the step's text before it, keeping the engine's error code (0 for
// none) so that the user can be told whether waiting helps.
class ESaveStepError : public cairn::Exception {
 public:
  ESaveStepError(const std::string& Text, uint16_t Code) : Exception(Text), FCode(Code) {}
  uint16_t EngineCode() const { return FCode; }

 private:
  uint16_t FCode;
};

// Looks for the code in either form a failure can take: straight from the engine, or already
// wrapped by Step. An error of the program itself gives 0, which matches none of the lock codes
// below.
uint16_t SaveEngineCode(const std::exception& E) {
  if (const auto* Engine = dynamic_cast<const cairn::ECairnEngineError*>(&E))
    return Engine->ErrorCode();
  if (const auto* Step = dynamic_cast<const ESaveStepError*>(&E)) return Step->EngineCode();
  return 0;
}

// Runs one step of the save; an engine or program error comes back with the step's text before
// it, a Cancel as it is.
template <class F>
void Step(std::string_view Failure, F&& Work) {
  // Handlers are tried in order, so the one for EAbort stands first: a Cancel then reaches Save
  // unwrapped, where it is told apart from a failure and ends without a warning.
  try {
    Work();
  } catch (const cairn::EAbort&) {
    throw;
  } catch (const std::exception& E) {
    // The code is taken from the caught error here because the new exception carries only text
    // otherwise, and Save needs the code to choose between its two closing texts.
    throw ESaveStepError(std::string(Failure) + E.what(), SaveEngineCode(E));
  }
}

// A lock another workstation holds: the tables of a save it runs, a row it edits.
bool HeldByAnotherWorkstation(const std::exception& E) {
  switch (SaveEngineCode(E)) {
    case cairn::CAIRN_LOCKREADLOCK:
    case cairn::CAIRN_LOCKWRITELOCK:
    case cairn::CAIRN_READLOCK:
    case cairn::CAIRN_WRITELOCK:
    case cairn::CAIRN_TRANSLOCK:
    case cairn::CAIRN_LOCKED:
    case cairn::CAIRN_RECLOCKFAILED:
      return true;
    default:
      // The locked delivery counter is known by its text alone, compared whole. This works because
      // SaveRows calls ReserveDeliveryIDs outside Step; a prefix put before the text would make
      // the comparison fail and the user would be told to correct something instead of to wait.
      return E.what() == std::string_view(DeliveryCounterLockedText);
  }
}

// The kind stored for the second and later rows of one visit: its first letter in lower case.
std::string LaterRowKind(std::string Kind) {
  // The cast matters: tolower is undefined for a negative char, which a letter outside ASCII can
  // be. "E" becomes "e", and an empty kind stays empty.
  if (!Kind.empty()) Kind[0] = char(std::tolower(static_cast<unsigned char>(Kind[0])));
  return Kind;
}

// An absent value goes out as an empty TBindValue and not as 0, so that "no cuisine" or "no cold
// bag" stays distinct from an ID of 0.
TBindValue Optional(const std::optional<int32_t>& Value) {
  return Value ? TBindValue(*Value) : TBindValue();
}

// Keeps null apart from 0, unlike a plain integer read. SaveRows refuses a row with no service but
// accepts service 0, and WriteGridCounts treats a null count as changed.
std::optional<int32_t> OptionalInteger(const cairn::TField* Field) {
  if (Field == nullptr || Field->IsNull()) return std::nullopt;
  return Field->AsInteger();
}

// Null and empty text come out the same, so the callers can join and compare the results without a
// test for null.
std::string TextOf(const cairn::TField* Field) {
  return Field == nullptr || Field->IsNull() ? std::string() : Field->AsString();
}

}  // namespace

// Reads a comma-separated list of IDs. The set drops duplicates and the order of entry: "4, 7, 7"
// gives 4 and 7. A part for which WholeNumber has no value is passed over and the rest of the list
// is still read.
std::set<int32_t> ItemIDList(std::string_view Text) {
  std::set<int32_t> IDs;
  while (!Text.empty()) {
    const size_t Comma = Text.find(',');
    std::string_view Part = Text.substr(0, Comma);
    while (!Part.empty() && Part.front() == ' ') Part.remove_prefix(1);
    while (!Part.empty() && Part.back() == ' ') Part.remove_suffix(1);
    if (const std::optional<int32_t> ID = WholeNumber(Part)) IDs.insert(*ID);
    // Without a further comma this was the last part. Text still holds it, so the loop would never
    // end without this break.
    if (Comma == std::string_view::npos) break;
    Text.remove_prefix(Comma + 1);
  }
  return IDs;
}

// Decides whether an item is delivered. "A" items need confirming for both kinds of row, "S" items
// belong to date-specific rows only and "O" items to the others only. So an "O" item on a
// date-specific row is refused even when its ID was confirmed.
bool ItemIncluded(const TItemRow& Row, bool DateSpecific, const TConfirmedItems& Confirmed) {
  // SaveRow dereferences the ItemID of the items it gets back, so a row without one must be turned
  // away here whatever its code.
  if (!Row.ItemID) return false;
  // A code left blank is "-": the item is always delivered.
  if (Row.Confirmation.find_first_not_of(' ') == std::string::npos || Row.Confirmation == "-")
    return true;
  if (Row.Confirmation != "A" && Row.Confirmation != (DateSpecific ? "S" : "O")) return false;
  const std::set<int32_t>& List = DateSpecific ? Confirmed.DateSpecific : Confirmed.Ongoing;
  // The list consulted follows the kind of the row, not the code: an "A" item confirmed among the
  // ongoing ones is still left out of a date-specific delivery.
  return List.count(*Row.ItemID) > 0;
}

std::string SavedDayText(cairn::TDateTime Date, std::string_view KindText, int64_t Rows) {
  // The figure is the number of saved rows, so a person with two rows counts twice. One row gives
  // "1 name.", none gives "0 names."
  return "Saved " + ShortDateText(Date) + " " + std::string(KindText) + ", " +
         std::to_string(Rows) + (Rows == 1 ? " name." : " names.");
}

// One prepared row as the save reads it.
struct TSaveDeliveriesRules::TRow {
  // The key of the row in the grid's own table, by which coordinates and counts are written back
  // to it.
  int32_t RecordID = 0;
  cairn::TDateTime Date = 0;
  int64_t RequestID = 0;  // the grid's Deliv_ID: the request of an "E" or "S" row, else 0
  std::string Route, ClientID, Kind, DietNames, Zip, Address1, City, State;
  int32_t PersonID = 0;
  double Stop = 0;
  std::optional<int32_t> Service, Cuisine, ColdBag;
  int32_t Diets = 0;
  bool Congregate = false, Overridden = false;
  double Latitude = 0, Longitude = 0;
  // Kept beside the saved counts so that WriteGridCounts can tell which grid rows need writing.
  // They stay empty where the grid had null, and an empty value differs from every count, 0
  // included.
  std::optional<int32_t> GridMeals, GridLabels;  // the grid's counts as read
  int32_t Meals = 0, Labels = 0;                 // the counts saved
};

// The save's statements, each prepared once for all rows.
struct TSaveDeliveriesRules::TStatements {
  // The grid's table name is part of one statement's text, since a table name cannot be a
  // parameter. SaveRows therefore builds this object anew for each save.
  explicit TStatements(TDataModule1& Module, const std::string& MemTable)
      : InsertDelivery(Module,
                       "Insert into Deliveries (Deliv_ID, Deliv_Dt, DOW, Route_ID, Client_ID, "
                       "Person_ID, Stop, Delivery_Type, Svcs_Used, Cuisine_ID, Diet_Restr, "
                       "Diet_Descr, Cold_Bag_ID, Custom_Items, Number_Meals, Number_Labels, "
                       "Address_OverRidden, Funding_Desc, ZIP, Delivery_Status) values "
                       "(:Deliv_ID, :Deliv_Dt, :DOW, :Route_ID, :Client_ID, :Person_ID, :Stop, "
                       ":Delivery_Type, :Svcs_Used, :Cuisine_ID, :Diet_Restr, :Diet_Descr, "
                       ":Cold_Bag_ID, :Custom_Items, :Number_Meals, :Number_Labels, "
                       ":Address_OverRidden, :Funding_Desc, :ZIP, :Delivery_Status)"),
        InsertItem(Module,
                   "Insert into Delivered_Items (Deliv_ID, Person_ID, Deliv_Dt, DOW, Item_ID, "
                   "Quantity, Congregate, Modified_Ml, Service_ID, Sort_Order) values "
                   "(:Deliv_ID, :Person_ID, :Deliv_Dt, :DOW, :Item_ID, :Quantity, :Congregate, "
                   ":Modified_Ml, :Service_ID, :Sort_Order)"),
        GridCoordinates(Module, "update \"" + MemTable +
                                    "\" set Latitude = :Latitude, Longitude = :Longitude where "
                                    "Record_ID = :Record_ID"),
        ClientCoordinates(Module,
                          "update Clients set Latitude = :Latitude, Longitude = :Longitude where "
                          "Person_ID = :Person_ID and (Latitude = 0 or Latitude is null)") {}
  // The condition on ClientCoordinates leaves a client alone whose latitude is already set; the
  // update then simply touches no row.
  TPreparedStatement InsertDelivery, InsertItem, GridCoordinates, ClientCoordinates;
  // Filled by SaveRows after construction, because it needs the weekday and date as well as the
  // module. It lives and dies with the statements.
  std::unique_ptr<TDayItemLists> Items;
};

TSaveDeliveriesRules::TSaveDeliveriesRules(TPrepareDeliveriesRules& Prepared)
    : Geocoder(Prepared.Module().AfterSaveHooks.Geocoder),
      FPrepared(Prepared),
      FModule(Prepared.Module()) {}

TSaveDeliveriesRules::~TSaveDeliveriesRules() = default;

// The pane is optional: without a handler the text is dropped and the save runs the same.
void TSaveDeliveriesRules::Pane(std::string_view Text) const {
  if (ShowTransactionPane) ShowTransactionPane(Text);
}

// Has to run before AskQualifications, which tests FSpecialLabels, and before SaveRows and
// ClearDate, which use the other two settings.
void TSaveDeliveriesRules::ReadSettings() {
  TStatement(FModule).ForEach(
      "select CONSOLIDATE_DELIVERIES, LINE_ITEM_RETENTION, DELIV_REPORT_SHOW_SPEC_LABELS from "
      "Config",
      {}, [&](cairn::TDataSet& Row) {
        FConsolidate = FlagOf(Row.Fields()[0]);
        FRetentionMonths = IntegerOf(Row.Fields()[1]);
        FSpecialLabels = FlagOf(Row.Fields()[2]);
      });
}

void TSaveDeliveriesRules::AskQualifications() {
  // Cleared first, so that marks from an earlier save with this object cannot flag the deliveries
  // of this one when one of the returns below is taken.
  Marks = {};
  if (!FSpecialLabels || !AskSpecialMeals || !AskSpecialMeals(SaveDate)) return;
  // Read after the question has been answered, so the values used are those stored for the date at
  // that moment. A date without a row leaves the marks empty, and FlagSpecialMeals then changes
  // nothing.
  const std::optional<TSpecialMealRow> Row = TSpecialMealsRules(FModule).LoadDate(SaveDate);
  if (!Row) return;
  for (size_t M = 0; M < 3; ++M)
    Marks[M] = {Row->Values.cLabelLimit[M], Row->Values.nDiet[M], Row->Values.lFilterAll[M]};
}

std::vector<TSaveDeliveriesRules::TRow> TSaveDeliveriesRules::ReadRows() {
  cairn::TCairnTable& Mem = FPrepared.MemTableDeliveries();
  std::vector<TRow> Rows;
  // An inactive grid gives no rows and no error. Save goes on with the empty list, which still
  // clears the date.
  if (!Mem.Active()) return Rows;
  const std::string Index = Mem.IndexName();
  // The walk below moves the grid's own cursor over every row; bound controls would otherwise
  // follow each move. Both ways out of the try block switch them on again.
  Mem.DisableControls();
  try {
    // A row still being edited is posted first, so that what the user typed last is part of the
    // save.
    if (Mem.State() != cairn::dsBrowse) Mem.Post();
    // The order is more than cosmetic: SaveRows recognises the rows of one visit by the same
    // person following directly, and the delivery numbers are handed out in this order.
    Mem.SetIndexName("RouteStopClient");
    // The fields once: a look-up by name per row and column would cost more than the row.
    const cairn::TField* const F_Record_ID = Mem.FieldByName("Record_ID");
    const cairn::TField* const F_Delivery_Date = Mem.FieldByName("Delivery_Date");
    const cairn::TField* const F_Deliv_ID = Mem.FieldByName("Deliv_ID");
    const cairn::TField* const F_Route_ID = Mem.FieldByName("Route_ID");
    const cairn::TField* const F_Client_ID = Mem.FieldByName("Client_ID");
    const cairn::TField* const F_Delivery_Type = Mem.FieldByName("Delivery_Type");
    const cairn::TField* const F_Diet_Restrictions_Named =
        Mem.FieldByName("Diet_Restrictions_Named");
    const cairn::TField* const F_ZIP = Mem.FieldByName("ZIP");
    const cairn::TField* const F_Address1 = Mem.FieldByName("Address1");
    const cairn::TField* const F_City = Mem.FieldByName("City");
    const cairn::TField* const F_State = Mem.FieldByName("State");
    const cairn::TField* const F_Person_ID = Mem.FieldByName("Person_ID");
    const cairn::TField* const F_Stop = Mem.FieldByName("Stop");
    const cairn::TField* const F_Svcs_Used = Mem.FieldByName("Svcs_Used");
    const cairn::TField* const F_Cuisine_ID = Mem.FieldByName("Cuisine_ID");
    const cairn::TField* const F_Cold_Bag_ID = Mem.FieldByName("Cold_Bag_ID");
    const cairn::TField* const F_Diet_Restr = Mem.FieldByName("Diet_Restr");
    const cairn::TField* const F_Congregate = Mem.FieldByName("Congregate");
    const cairn::TField* const F_Address_Overridden = Mem.FieldByName("Address_Overridden");
    const cairn::TField* const F_Latitude = Mem.FieldByName("Latitude");
    const cairn::TField* const F_Longitude = Mem.FieldByName("Longitude");
    const cairn::TField* const F_Number_Meals = Mem.FieldByName("Number_Meals");
    const cairn::TField* const F_Number_Labels = Mem.FieldByName("Number_Labels");
    for (Mem.First(); !Mem.Eof(); Mem.Next()) {
      TRow R;
      R.RecordID = IntegerOf(F_Record_ID);
      // A row without a date of its own takes the day being saved.
      R.Date = DateOf(F_Delivery_Date).value_or(SaveDate);
      R.RequestID = F_Deliv_ID->IsNull() ? 0 : F_Deliv_ID->AsLargeInt();
      R.Route = TextOf(F_Route_ID);
      R.ClientID = TextOf(F_Client_ID);
      R.Kind = TextOf(F_Delivery_Type);
      R.DietNames = TextOf(F_Diet_Restrictions_Named);
      R.Zip = TextOf(F_ZIP);
      R.Address1 = TextOf(F_Address1);
      R.City = TextOf(F_City);
      R.State = TextOf(F_State);
      R.PersonID = IntegerOf(F_Person_ID);
      R.Stop = FloatOf(F_Stop);
      R.Service = OptionalInteger(F_Svcs_Used);
      R.Cuisine = OptionalInteger(F_Cuisine_ID);
      R.ColdBag = OptionalInteger(F_Cold_Bag_ID);
      R.Diets = IntegerOf(F_Diet_Restr);
      R.Congregate = FlagOf(F_Congregate);
      R.Overridden = FlagOf(F_Address_Overridden);
      R.Latitude = FloatOf(F_Latitude);
      R.Longitude = FloatOf(F_Longitude);
      R.GridMeals = OptionalInteger(F_Number_Meals);
      R.GridLabels = OptionalInteger(F_Number_Labels);
      Rows.push_back(std::move(R));
    }
    // Gives the grid back the sort order the user had before the walk.
    Mem.SetIndexName(Index);
  } catch (...) {
    Mem.EnableControls();
    throw;
  }
  Mem.EnableControls();
  return Rows;
}

bool TSaveDeliveriesRules::Save(cairn::TDateTime Date, std::string_view KindText) {
  // Reset before anything can throw, so that after an exception the flag tells whether the failure
  // came before the transaction stage. Up to that stage errors leave this method as exceptions;
  // later ones are reported here and give false.
  FReachedTransaction = false;
  FModule.RequireRight(rkWrite);
  // The time of day is cut off because the statements compare Deliv_Dt for equality with this
  // value.
  SaveDate = cairn::DateOf(Date);
  FDOW = GetDayAbbreviation(SaveDate);
  FLongDOW = GetDayName(SaveDate);

  // Before the transaction: the key, the settings, the questions.
  const std::string APIKey = GetAPIKey(FModule, "GOOGLEMAPS");
  // Geocoding needs both a key and a geocoder. Lacking either, the save still goes on, and rows
  // without coordinates keep what they have.
  FGeocode = !APIKey.empty() && Geocoder != nullptr;
  if (APIKey.empty())
    FModule.Prompt().Show(pkWarning, NoMapsKeyText);
  else if (Geocoder == nullptr)
    LogMessage("Saving deliveries: no geocoder, so no row is geocoded");
  if (FGeocode) Geocoder->SetAPIKey(APIKey);
  ReadSettings();
  AskQualifications();
  // Without a handler, or without an answer from it, the lists stay absent. SaveRow then uses
  // empty ones, and only items whose code is blank or "-" are delivered.
  FConfirmed = ConfirmItems ? ConfirmItems() : std::nullopt;

  std::vector<TRow> Rows;
  {
    if (FModule.Hooks().ShowNotice) FModule.Hooks().ShowNotice(std::string(OpeningTablesText));
    // Takes the notice down on every way out of this block, the exception for an open transaction
    // included.
    cairn::TScopeExit Hide([this] {
      if (FModule.Hooks().HideNotice) FModule.Hooks().HideNotice();
    });
    Rows = ReadRows();
    // A scope would join the transaction left open: nothing of this save could be told apart
    // from it.
    if (FModule.CairnDatabase1.InTransaction()) {
      FModule.Prompt().Show(pkError, PriorTransactionText);
      Pane(PriorTransactionPaneText);
      throw cairn::Exception(std::string(PreExistingTransactionText));
    }
  }

  // From here on the rows are a copy in memory, and a failure is answered with a rollback and a
  // return of false.
  FReachedTransaction = true;
  try {
    // The total matches the calls of Step: one per row, two in SaveRows before the rows, and one
    // for the special labels. With 120 rows and special labels it is 123; RunSaveStatement adds
    // one if it has something to run.
    TNoticeProgress Progress(FModule, "Saving new data. Please do not interrupt!",
                             int64_t(Rows.size()) + (FSpecialLabels ? 3 : 2));
    // Declared inside the try block, so an exception ends the scope before a handler runs. The
    // uncommitted work is undone by then, and no lock is held while the warning waits for the
    // user.
    TTransactionScope Scope(FModule);
    Pane(SavingPaneText);
    SaveRows(Rows, Progress);
    if (FSpecialLabels) {
      Progress.Step("Setting Special Label flags...");
      // Comes after SaveRows because the marks are found by querying the Deliveries rows just
      // inserted.
      for (int Mark : {1, 2, 3}) FlagSpecialMeals(Mark);
    }
    RunSaveStatement(Progress);
    AddHistoryRow(FModule, THistoryRow{std::nullopt, std::nullopt,
                                       SavedDayText(SaveDate, KindText, int64_t(Rows.size())),
                                       SaveDate, std::nullopt});
    // Stands after the stored statement and before the commit, so that a statement which adds or
    // removes deliveries of the day is caught while everything can still be undone.
    CountCheck(Rows.size());
    Scope.Commit();
  } catch (const cairn::EAbort&) {
    // The prepared statements and item lists belong to this one save; they are dropped on all
    // three ways out, before anything is shown to the user.
    FStatements.reset();
    Pane(RolledBackPaneText);
    LogMessage("Saving deliveries: cancelled, rolled back");
    return false;
  } catch (const std::exception& E) {
    FStatements.reset();
    Pane(RolledBackPaneText);
    LogException("TFormPrepareDeliveries.ActionSaveDataExecute", std::current_exception());
    // The advice depends on the cause: a lock held elsewhere calls for waiting and trying again,
    // anything else for correcting the data.
    FModule.Prompt().Show(pkWarning, std::string(SaveRolledBackText) + E.what() + "\n\r" +
                                         std::string(HeldByAnotherWorkstation(E)
                                                         ? RolledBackBusyText
                                                         : RolledBackCorrectText));
    return false;
  }
  FStatements.reset();
  Pane("OK");
  return true;
}

// Empties the date ahead of the new rows. The statuses and comped requests must be read before the
// deletions, since the Deliveries rows that hold them are gone afterwards.
void TSaveDeliveriesRules::ClearDate() {
  TStatement S(FModule);
  const TDateValue Day{SaveDate};
  // Zero or less means items are kept without limit. A month counts as 31 days and is measured
  // from today, not from the day being saved: 12 months keeps the last 372 days.
  if (FRetentionMonths > 0)
    Step("Unexpected error occurred while deleting old delivered items: ", [&] {
      S.Exec("Delete from Delivered_Items where Deliv_Dt < :Oldest",
             {{"Oldest", TDateValue{cairn::Today() - 31.0 * FRetentionMonths}}});
    });
  Step("Unexpected error occurred while retrieving Comped data: ", [&] {
    // Both lists are emptied before they are filled, as they outlive a save and may still hold
    // another date's entries.
    FEarlierStatus.clear();
    S.ForEach(
        "Select Person_ID, Svcs_Used, Delivery_Type, Delivery_Status from Deliveries where "
        "Deliv_Dt = :Deliv_Dt and Delivery_Status is not null",
        {{"Deliv_Dt", Day}}, [&](cairn::TDataSet& Row) {
          FEarlierStatus.push_back({IntegerOf(Row.Fields()[0]), IntegerOf(Row.Fields()[1]),
                                    TextOf(Row.Fields()[2]), TextOf(Row.Fields()[3])});
        });
    // A walk-in credited as comped keeps that meaning in the delivery that replaces it.
    FCompedRequests.clear();
    S.ForEach(
        "Select Record_ID from EpisodicDeliveries where Deliv_Date = :Deliv_Date and "
        "Fulfilled = 'C'",
        {{"Deliv_Date", Day}},
        [&](cairn::TDataSet& Row) { FCompedRequests.insert(IntegerOf(Row.Fields()[0])); });
  });
  Step("Unexpected error occurred while deleting selected date's Deliveries: ", [&] {
    S.Exec("Delete from Deliveries where Deliv_Dt = :Deliv_Dt", {{"Deliv_Dt", Day}});
  });
  Step(
      "An unexpected error has occurred while clearing the delivered flag on Episodic "
      "Deliveries: ",
      [&] {
        // Requests marked 'C' are left as they are. Any other mark goes, so that a request whose
        // person is no longer in the grid does not stay fulfilled from an earlier save;
        // MarkFulfilled sets the mark again for those saved now.
        S.Exec(
            "Update EpisodicDeliveries set Fulfilled = '' where Deliv_Date = :Deliv_Date and "
            "(Fulfilled is null or Fulfilled <> 'C')",
            {{"Deliv_Date", Day}});
      });
  Step("Unexpected error occurred while deleting Delivered Items: ", [&] {
    S.Exec("Delete from Delivered_Items where Deliv_Dt = :Deliv_Dt", {{"Deliv_Dt", Day}});
  });
  Step("Unexpected error occurred while deleting Delivery Directions: ", [&] {
    S.Exec("Delete from Delivery_Directions where Deliv_Dt = :Deliv_Dt", {{"Deliv_Dt", Day}});
  });
  Step("Unexpected error occurred while deleting old Special Dietss: ", [&] {
    // Only rows more than seven days before the saved day go: saving the 15th deletes those dated
    // before the 8th. Rows of the saved date stay, which is why FlagSpecialMeals looks for
    // existing ones before it inserts.
    S.Exec("Delete from Special_Diets where Deliv_Dt < :Oldest",
           {{"Oldest", TDateValue{SaveDate - 7}}});
  });
}

void TSaveDeliveriesRules::LoadDefaults() {
  TStatement S(FModule);
  Step("Unexpected error occurred while obtaining the max Service ID: ", [&] {
    // One more than the highest ID, used as an exclusive limit. With a highest ID of 12 the limit
    // is 13, so 12 passes and 13 is refused; without any such service it is 1, and only service 0
    // passes.
    FMaxServiceID = S.Integer(
                         "Select Max(Service_ID) as MaxServiceID from Services where "
                         "Service_Type = 'D'",
                         {})
                        .value_or(0) +
                    1;
  });
  FDefaultFunding.clear();
  S.ForEach(
      "Select Services.Service_ID, Services.Default_Funding_Source, FundSrcs.Fund_CD from "
      "Services, FundSrcs where (Services.Service_Type = 'D') and "
      "(Services.Default_Funding_Source = FundSrcs.Fund_ID)",
      {}, [&](cairn::TDataSet& Row) {
        FDefaultFunding.emplace(IntegerOf(Row.Fields()[0]), TextOf(Row.Fields()[2]));
      });
  // The weekday flag is a column of FundUses: the day's name, never anything typed.
  FFunding.clear();
  // The ordering is needed for the result: FundingFor takes the first entry that fits, so the
  // lowest RECORD_ID wins.
  S.ForEach("select Person_ID, Service_ID, Fund_CD, RECORD_ID from FundUses where (" + FLongDOW +
                " = True) order by RECORD_ID",
            {}, [&](cairn::TDataSet& Row) {
              FFunding[IntegerOf(Row.Fields()[0])].emplace_back(IntegerOf(Row.Fields()[1]),
                                                                TextOf(Row.Fields()[2]));
            });
}

// Tries the person's own funding for this weekday, then the default of the service, and gives
// empty text if neither exists.
std::string TSaveDeliveriesRules::FundingFor(const TRow& Row) const {
  const int32_t Service = Row.Service.value_or(0);
  // An entry for service 0 fits any service and has no lower rank than an exact one. If a person's
  // entries are 0 and then 5, a delivery of service 5 takes the code of the 0 entry because it
  // comes first.
  if (const auto It = FFunding.find(Row.PersonID); It != FFunding.end())
    for (const auto& [FundService, Code] : It->second)
      if (FundService == Service || FundService == 0) return Code;
  const auto Default = FDefaultFunding.find(Service);
  return Default == FDefaultFunding.end() ? std::string() : Default->second;
}

void TSaveDeliveriesRules::SaveRows(std::vector<TRow>& Rows, TNoticeProgress& Progress) {
  // Every number of the save is taken under the counter's lock before any row is written, and
  // before the date's earlier rows go, so that none of their numbers comes round again.
  int32_t Visits = 0;
  // This test must agree with the one that advances DelivID below, or the save would use more
  // numbers than it reserved. With consolidation, persons 7, 7, 9 make two visits; without it,
  // three.
  for (size_t I = 0; I < Rows.size(); ++I)
    if (I == 0 || !FConsolidate || Rows[I].PersonID != Rows[I - 1].PersonID) ++Visits;
  // The first of the reserved run. If it is 100, the rows of persons 7, 7, 9 get 100, 100 and 101
  // when consolidated.
  int64_t DelivID = ReserveDeliveryIDs(FModule, Visits);

  // The steps up to FStatements must be done before the first SaveRow: it reads the earlier
  // statuses, the funding maps and the prepared statements.
  Progress.Step("Deleting prior credits");
  ClearDate();
  Progress.Step("Identifying various defaults...");
  LoadDefaults();
  FStatements = std::make_unique<TStatements>(FModule, FPrepared.MemTableDeliveriesSQLName());
  FStatements->Items = std::make_unique<TDayItemLists>(FModule, FDOW, SaveDate);

  FFulfilledPersons.clear();
  for (size_t I = 0; I < Rows.size(); ++I) {
    TRow& Row = Rows[I];
    // The preparation keeps a request without a service as service 0, and it is saved so (its
    // funding found as for any row); only no service at all or one past the highest is refused.
    if (!Row.Service || *Row.Service < 0 || *Row.Service >= FMaxServiceID)
      throw ERangeError(InvalidServiceText(Row.PersonID));
    // Only the row directly before is compared. A person who turns up again after someone else, on
    // another route for instance, starts a new visit with its own number.
    const bool LaterRow = I > 0 && FConsolidate && Row.PersonID == Rows[I - 1].PersonID;
    // The first row uses the reserved number itself, hence the test of I.
    if (I > 0 && !LaterRow) ++DelivID;
    SaveRow(Row, DelivID, LaterRow ? LaterRowKind(Row.Kind) : Row.Kind);
    Progress.Step(Row.ClientID);
  }
  MarkFulfilled();
  Step("Unexpected error occurred while appending to the Delivered_Items table: ",
       [&] { WriteGridCounts(Rows); });
  // Counts and coordinates were written past this table object, by statements and by a second
  // cursor, so it has to read its rows again to show them.
  cairn::TCairnTable& Mem = FPrepared.MemTableDeliveries();
  if (Mem.Active()) Mem.Refresh();
}

void TSaveDeliveriesRules::MarkFulfilled() {
  // The date's requests of the saved persons, a batch of persons per statement: a statement per
  // person would walk the date's requests once for each. The list holds the save's own numbers.
  constexpr size_t Batch = 250;
  TStatement S(FModule);
  std::string List;
  size_t Listed = 0;
  auto Run = [&] {
    // Makes the closing call do nothing when the last batch was exactly full or no person was
    // collected.
    if (Listed == 0) return;
    S.Exec("Update EpisodicDeliveries set Fulfilled = 'Y' where Deliv_Date = :Deliv_Date and "
           "Person_ID in (" + List + ")",
           {{"Deliv_Date", TDateValue{SaveDate}}});
    List.clear();
    Listed = 0;
  };
  // Since this is a set, a person with several requests is listed once. 600 persons make three
  // statements, of 250, 250 and 100, the last one run after the loop.
  for (const int32_t Person : FFulfilledPersons) {
    if (Listed > 0) List += ", ";
    List += std::to_string(Person);
    if (++Listed == Batch) Run();
  }
  Run();
}

void TSaveDeliveriesRules::WriteGridCounts(const std::vector<TRow>& Rows) {
  // One walk over the grid's own table, a row written only where its counts changed: an update
  // statement per row would cost more than the row's save. A cursor of its own, so that the
  // grid's edit events (which mark the day unsaved) do not fire.
  std::unordered_map<int32_t, const TRow*> Changed;
  for (const TRow& Row : Rows)
    if (Row.Meals != Row.GridMeals || Row.Labels != Row.GridLabels) Changed.emplace(Row.RecordID, &Row);
  if (Changed.empty()) return;
  const std::unique_ptr<cairn::TCairnTable> Grid =
      NewMemoryTable(FModule, FPrepared.MemTableDeliveries().TableName());
  Grid->Open();
  // Closes the second cursor also when an edit or post throws.
  cairn::TScopeExit Close([&] { Grid->Close(); });
  cairn::TField* const RecordID = Grid->FieldByName("Record_ID");
  cairn::TField* const Meals = Grid->FieldByName("Number_Meals");
  cairn::TField* const Labels = Grid->FieldByName("Number_Labels");
  // Each written row is taken out of Changed, so the walk ends as soon as the last changed row has
  // been found.
  for (Grid->First(); !Grid->Eof() && !Changed.empty(); Grid->Next()) {
    const auto It = Changed.find(RecordID->AsInteger());
    if (It == Changed.end()) continue;
    Grid->Edit();
    Meals->SetAsInteger(It->second->Meals);
    Labels->SetAsInteger(It->second->Labels);
    Grid->Post();
    // It still points into the map, so its counts have to be used before this line and not after
    // it.
    Changed.erase(It);
  }
}

void TSaveDeliveriesRules::SaveRow(TRow& Row, int64_t DelivID, const std::string& StoredKind) {
  TStatements& S = *FStatements;
  // Judged by the kind in the grid, not by StoredKind, whose first letter is in lower case for
  // later rows of a visit.
  const bool DateSpecific = !RequestKind(Row.Kind).empty();
  // The item lists apply this test while they are built, so the totals, the choice of the next
  // list and the inserted rows all rest on the items really delivered.
  const TItemFilter Include = [&](const TItemRow& Item) {
    return ItemIncluded(Item, DateSpecific, FConfirmed.value_or(TConfirmedItems()));
  };
  // The request's own list first, then the client's weekday list, then the service's.
  bool Custom = false;
  std::vector<TItemRow> Items;
  if (DateSpecific && Row.RequestID > 0) {
    Items = S.Items->RequestItems(int32_t(Row.RequestID), Include);
    Custom = !Items.empty();
  }
  // Also reached when a request has items but none of them passes the filter. The call then sets
  // Custom itself, depending on the list it used.
  if (Items.empty()) Items = S.Items->WeekdayItems(Row.PersonID, *Row.Service, &Custom, Include);
  int32_t Meals = 0, Labels = 0;
  // Two units at 1 meal and 3 labels each, plus one unit at no meal and 1 label, give 2 meals and
  // 7 labels.
  for (const TItemRow& Item : Items) {
    Meals += Item.Quantity * Item.MealsPerUnit;
    Labels += Item.Quantity * Item.LabelsPerUnit;
  }

  std::string Status;
  // A comped request comes first. MarkFulfilled later overwrites its 'C' with 'Y', so at the next
  // save of the date the status is found through FEarlierStatus instead, if person, service and
  // stored kind are the same.
  if (DateSpecific && FCompedRequests.count(int32_t(Row.RequestID))) {
    Status = "C";
  } else {
    for (const TEarlierStatus& E : FEarlierStatus)
      if (E.PersonID == Row.PersonID && E.ServiceID == *Row.Service && E.Kind == StoredKind) {
        Status = E.Status;
        break;
      }
  }
  // The row's own date is stored, while CountCheck counts those of SaveDate: a row dated otherwise
  // makes the save fail there.
  const TDateValue Day{cairn::DateOf(Row.Date)};
  // A failure here carries no step text of its own; it reaches the user as the engine words it.
  S.InsertDelivery.Exec({{"Deliv_ID", DelivID},
                         {"Deliv_Dt", Day},
                         {"DOW", FDOW},
                         {"Route_ID", Row.Route},
                         {"Client_ID", Row.ClientID},
                         {"Person_ID", Row.PersonID},
                         {"Stop", std::round(Row.Stop * 10000.0) / 10000.0},
                         {"Delivery_Type", StoredKind},
                         {"Svcs_Used", *Row.Service},
                         {"Cuisine_ID", Optional(Row.Cuisine)},
                         {"Diet_Restr", Row.Diets},
                         {"Diet_Descr", Row.DietNames},
                         {"Cold_Bag_ID", Optional(Row.ColdBag)},
                         {"Custom_Items", Custom},
                         {"Number_Meals", Meals},
                         {"Number_Labels", Labels},
                         {"Address_OverRidden", Row.Overridden},
                         {"Funding_Desc", FundingFor(Row)},
                         {"ZIP", Row.Zip},
                         {"Delivery_Status", Status.empty() ? TBindValue() : TBindValue(Status)}});

  Step("Unexpected error occurred while appending to the Delivered_Items table: ", [&] {
    // The row of a delivery without items is neither congregate nor modified.
    auto Insert = [&](int32_t ItemID, int32_t Quantity, int32_t SortOrder, bool AnItem) {
      S.InsertItem.Exec({{"Deliv_ID", DelivID},
                         {"Person_ID", Row.PersonID},
                         {"Deliv_Dt", Day},
                         {"DOW", FDOW},
                         {"Item_ID", ItemID},
                         {"Quantity", Quantity},
                         {"Congregate", AnItem && Row.Congregate},
                         {"Modified_Ml", AnItem && Row.Diets > 0},
                         {"Service_ID", *Row.Service},
                         {"Sort_Order", SortOrder}});
    };
    for (const TItemRow& Item : Items) Insert(*Item.ItemID, Item.Quantity, Item.SortOrder, true);
    // A delivery without items still gets one row, with item 0 and quantity 0, so that every
    // delivery has an entry in Delivered_Items.
    if (Items.empty()) Insert(0, 0, 0, false);
  });
  // Row is the caller's element, not a copy: WriteGridCounts compares these figures with the
  // grid's once all rows are saved.
  Row.Meals = Meals;
  Row.Labels = Labels;

  if (DateSpecific) FFulfilledPersons.insert(Row.PersonID);
  // One coordinate at 0 is enough for the address to be looked up again.
  if (FGeocode && (Row.Latitude == 0 || Row.Longitude == 0)) Geocode(Row);
}

void TSaveDeliveriesRules::Geocode(TRow& Row) {
  const TGeocodeResult Found = GetGeoCodeForAddress(
      *Geocoder, FModule.Prompt(), Row.Address1 + " " + Row.City + ", " + Row.State + Row.Zip);
  // A latitude of 0 stands for no result. Nothing is stored then, so the row keeps its coordinates
  // and a later save can try again.
  if (Found.Latitude == 0) return;
  Row.Latitude = Found.Latitude;
  Row.Longitude = Found.Longitude;
  TStatements& S = *FStatements;
  // Done before the client's record, so the day's row has its coordinates even if the client turns
  // out to be locked.
  S.GridCoordinates.Exec(
      {{"Latitude", Found.Latitude}, {"Longitude", Found.Longitude}, {"Record_ID", Row.RecordID}});
  // A client's coordinates set by hand stay; an alternate address is not the client's.
  if (Row.Overridden) return;
  try {
    S.ClientCoordinates.Exec({{"Latitude", Found.Latitude},
                              {"Longitude", Found.Longitude},
                              {"Person_ID", Row.PersonID}});
  } catch (const cairn::ECairnEngineError& E) {
    // The client is being edited on another workstation: the day's row has the coordinates and
    // the save goes on; the client gets them at a later save.
    if (E.ErrorCode() != cairn::CAIRN_RECLOCKFAILED) throw;
    LogMessage("Saving deliveries: client " + Row.ClientID +
               " is being edited elsewhere; its coordinates were not stored");
  }
}

// ---- Special meals

void TSaveDeliveriesRules::FlagSpecialMeals(int Mark) {
  // Turned away before Mark serves as an index into Marks and FlagColumns.
  if (Mark < 1 || Mark > 5) throw cairn::Exception(std::string(FlagValueText));
  const TSpecialMealMark& M = Marks[size_t(Mark - 1)];
  // Marks 4 and 5 have no flag of their own: only their diets are recorded.
  static constexpr const char* FlagColumns[] = {"Label_Created", "Label2_Created",
                                                "Label3_Created"};
  const bool HasFlag = Mark <= 3;
  // Ends in "and" so that each branch only has to add its own condition. It is empty for marks 4
  // and 5, which is why the branches test HasFlag before they execute it.
  const std::string Flag = HasFlag
                               ? " Update Deliveries set " + std::string(FlagColumns[Mark - 1]) +
                                     " = true where (Deliv_Dt = :dDate) and "
                               : std::string();
  const TDateValue Day{SaveDate};
  TStatement S(FModule);
  // A code other than "I", "D" or "S" fits no branch, so an unused mark leaves the deliveries as
  // they are.
  if (M.Code == "I") {
    if (HasFlag) S.Exec(Flag + " (custom_items = true) ", {{"dDate", Day}});
  } else if (M.Code == "D") {
    if (HasFlag) S.Exec(Flag + " (Diet_Restr > 0) ", {{"dDate", Day}});
  } else if (M.Code == "S" && M.MatchAll) {
    if (!HasFlag) {
      FModule.Prompt().Show(pkError, MatchAllFourFiveText);
      return;
    }
    // Here the delivery's mask must equal the mark's exactly. With a mark of 3, a delivery with 7
    // is not flagged, although the branch below would count it for the bits they share.
    S.Exec(Flag + "(deliveries.diet_restr = :nLabelDiet) ",
           {{"dDate", Day}, {"nLabelDiet", M.Diets}});
  } else if (M.Code == "S") {
    struct TDelivery {
      int64_t DelivID;
      int32_t PersonID, Diets;
    };
    std::vector<TDelivery> Deliveries;
    // Collected before any writing, because the list is needed twice: for the diet rows, and again
    // for the flags once all qualifying persons are known.
    S.ForEach("Select Deliv_ID, Person_ID, Diet_Restr from Deliveries where Deliv_Dt = :Deliv_Dt",
              {{"Deliv_Dt", Day}}, [&](cairn::TDataSet& Row) {
                Deliveries.push_back({Row.Fields()[0]->AsLargeInt(), IntegerOf(Row.Fields()[1]),
                                      IntegerOf(Row.Fields()[2])});
              });
    // The first mark's columns carry no number: mark 1 writes Special_Diet_Restr, mark 2
    // Special2_Diet_Restr.
    const std::string Prefix = Mark == 1 ? "Special_" : "Special" + std::to_string(Mark) + "_";
    const std::string Mask = Prefix + "Diet_Restr", Codes = Prefix + "Diet_Descr";
    // The rows already there for these visits (another mark's, an earlier save's), read once.
    std::set<std::pair<int32_t, int64_t>> Present;
    if (!Deliveries.empty()) {
      // The span from lowest to highest number lets one query fetch all candidates. Numbers in
      // between that belong to other dates may come along; they match no pair looked up later. The
      // enclosing test matters, as an empty list has no element to dereference.
      const auto [Low, High] = std::minmax_element(
          Deliveries.begin(), Deliveries.end(),
          [](const TDelivery& A, const TDelivery& B) { return A.DelivID < B.DelivID; });
      S.ForEach(
          "select Person_ID, Deliv_ID from Special_Diets where Deliv_ID >= :Low and Deliv_ID <= "
          ":High and Person_ID is not null",
          {{"Low", Low->DelivID}, {"High", High->DelivID}}, [&](cairn::TDataSet& Row) {
            Present.emplace(IntegerOf(Row.Fields()[0]), Row.Fields()[1]->AsLargeInt());
          });
    }
    TPreparedStatement Insert(
        FModule, "insert into Special_Diets (Person_ID, Deliv_ID, Deliv_Dt, " + Mask + ", " +
                     Codes +
                     ") values (:Person_ID, :Deliv_ID, :Deliv_Dt, :Mask, "
                     ":Codes)");
    TPreparedStatement Update(FModule, "update Special_Diets set " + Mask + " = :Mask, " + Codes +
                                           " = :Codes where Person_ID = :Person_ID and "
                                           "Deliv_ID = :Deliv_ID");
    std::set<int32_t> Persons;
    for (const TDelivery& D : Deliveries) {
      // The restrictions the delivery and the mark have in common, bit by bit: a delivery with 6
      // and a mark with 3 give 2. No common bit means the delivery does not qualify.
      const int32_t Affected = D.Diets & M.Diets;
      if (D.Diets <= 0 || Affected == 0) continue;
      Persons.insert(D.PersonID);
      // The emplace both asks and records: it fails if the pair was there, and otherwise adds it.
      // A second row of the same person and visit therefore becomes an update and not a second
      // insert.
      const bool Found = !Present.emplace(D.PersonID, D.DelivID).second;
      // The codes are cut to the column, as the deliveries' own diet names are.
      const std::string AffectedCodes = FPrepared.ConvertDietCode(Affected).substr(0, 50);
      // The row of another mark, or of an earlier row of the same visit, takes this mark's.
      if (Found)
        Update.Exec({{"Person_ID", D.PersonID},
                     {"Deliv_ID", D.DelivID},
                     {"Mask", Affected},
                     {"Codes", AffectedCodes}});
      else
        Insert.Exec({{"Person_ID", D.PersonID},
                     {"Deliv_ID", D.DelivID},
                     {"Deliv_Dt", Day},
                     {"Mask", Affected},
                     {"Codes", AffectedCodes}});
    }
    if (!HasFlag) return;
    // Every delivery of a qualifying person that day, also one of another service that did not
    // qualify itself; a visit's rows share their number.
    std::set<int64_t> Flagged;
    // Persons must be complete before this second pass, since a delivery may come earlier in the
    // list than the one that qualified its person.
    for (const TDelivery& D : Deliveries)
      if (Persons.count(D.PersonID)) Flagged.insert(D.DelivID);
    if (!Flagged.empty()) SetFlags(FlagColumns[Mark - 1], Flagged);
  }
}

void TSaveDeliveriesRules::SetFlags(std::string_view Column, const std::set<int64_t>& Flagged) {
  // One walk over the date's deliveries, each row's number looked up: an update statement per
  // visit would find its rows anew each time, and cost more than the walk.
  cairn::TCairnTable Table;
  // A table object of its own, joined to the module's session and database by name so that its
  // edits belong to the transaction already running there.
  Table.SetName("TableDeliveriesFlags");
  Table.SetSessionName(FModule.CairnSession1.SessionName());
  Table.SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
  Table.SetTableName("Deliveries");
  // SetRange below works on the current index, so the date must be its leading field. The flag
  // being written is not part of it, so an edited row keeps its place in the walk.
  Table.SetIndexFieldNames("Deliv_Dt");
  Table.Open();
  // A row left in edit by an exception is cancelled first, so that closing the table does not meet
  // a half-made change.
  cairn::TScopeExit Close([&] {
    if (Table.State() == cairn::dsEdit) Table.Cancel();
    Table.Close();
  });
  const cairn::Variant Day = cairn::Variant::FromDateTime(SaveDate);
  Table.SetRange({Day}, {Day});
  const cairn::TField* const ID = Table.FieldByName("Deliv_ID");
  cairn::TField* const Flag = Table.FieldByName(Column);
  for (Table.First(); !Table.Eof(); Table.Next()) {
    // The rows of one visit share a number, so each of them is flagged.
    if (ID->IsNull() || Flagged.count(ID->AsLargeInt()) == 0) continue;
    Table.Edit();
    Flag->SetAsBoolean(true);
    Table.Post();
  }
}

void TSaveDeliveriesRules::RunSaveStatement(TNoticeProgress& Progress) {
  try {
    // An agency without such a statement ends here, before the progress total is raised.
    if (FModule.GetSQLStatement(*FModule.QueryGetSQLStatement, SaveStatementName).empty()) return;
    Progress.SetTotal(Progress.Total() + 1);
    Progress.Step(OnSaveStatementText);
    // The date is put into the statement as quoted text in the engine's own format, in place of
    // the name :Delivery_Date.
    RunStoredStatement(
        FModule, SaveStatementName,
        {{":Delivery_Date", cairn::TCairnEngine::QuotedSQLStr(cairn::DateToEngineText(SaveDate))}});
  } catch (const cairn::EAbort&) {
    // A Cancel is passed on, unlike an error: it ends the whole save and leads to the rollback.
    throw;
  } catch (const std::exception& E) {
    // The agency's own statement does not stop the day from being saved.
    LogException("TFormPrepareDeliveries.ExecuteOnSaveDeliveriesQuery", std::current_exception());
    FModule.Prompt().Show(pkInformation, E.what());
  }
}

// Compares the rows now stored for the date with those read from the grid. A difference throws
// while the transaction is still open, so Save undoes everything and does not commit a day with
// rows missing or left over.
void TSaveDeliveriesRules::CountCheck(size_t Rows) {
  const int32_t Saved =
      TStatement(FModule)
          .Integer("Select Count(*) as Counter from deliveries where deliv_dt = :Deliv_Dt",
                   {{"Deliv_Dt", TDateValue{SaveDate}}})
          .value_or(0);
  if (size_t(Saved) != Rows) throw cairn::Exception(std::string(CountCheckText));
}

}  // namespace bv

/*
 * Turns open episodic delivery requests into delivered records, in two stages. Prepare reads the
 * requests up to a date, completes each with its address override, service and diet text, and puts
 * the accepted ones in a memory table, whose rows it returns with the record numbers that Correct
 * looks up. Save takes the rows from its caller, not from that table, and writes deliveries,
 * delivered items and one history entry inside a single InOneTransaction call. The table's cursor
 * is shared state: filling, reading, locating and changing the index each move it.
 */
#include "deliveries/crediting_rules.h"

#include <algorithm>

#include "app/client_detail_rules.h"
#include "app/data_module1.h"
#include "app/delivery_numbers.h"
#include "app/helpers.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/text_routines.h"
#include "app/transaction_scope.h"
#include "deliveries/delivery_support.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/address_override_rules.h"
#include "schedules/custom_items_rules.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// Strips spaces only, so tabs and line breaks stay. For text made of spaces alone, B runs up to E,
// the second loop stops at once and the result is empty.
std::string TrimSpaces(std::string_view Text) {
  size_t B = 0, E = Text.size();
  while (B < E && Text[B] == ' ') ++B;
  while (E > B && Text[E - 1] == ' ') --E;
  return std::string(Text.substr(B, E - B));
}

// The route falls back to the client's def_rte, but a missing stop becomes 0. The date test is "up
// to", so older requests not yet marked 'Y' come along too, as do those marked 'C', which Prepare
// carries over as the delivery status. Prepare reads these columns by name, so a renamed alias
// must be changed there as well.
constexpr std::string_view RequestsSQL =
    "select ed.Record_ID, ed.Deliv_Date, ifnull( ed.Route then clients.def_rte else ed.Route) "
    "as Route, IfNull( ed.Stop then 0 else ed.Stop) as Stop, ed.Client_ID, ed.Person_ID, "
    "ed.Svcs_Used, ed.Delivery_Type, ed.Schedule_Type, ed.Fulfilled, clients.First_Name, "
    "clients.Mid_Name, clients.Last_Name, clients.Cuisine_ID, clients.Cold_Bag_ID, "
    "clients.Diet_Restr, clients.org_Client, clients.address1, clients.city, clients.state, "
    "clients.zip, clients.Household_ID from EpisodicDeliveries ed, Clients where "
    "(ed.Deliv_Date <= :Deliv_Date) and (ed.Person_ID = clients.Person_ID) and (not "
    "ed.Person_ID  is null) and not (ed.Fulfilled = 'Y') order by ed.Deliv_Date, ed.Record_ID";

// The funding query with its weekday column put in for the token.
constexpr std::string_view FundingSQL =
    "select Fund_CD, RECORD_ID from FundUses where (Person_ID = :Person_id) and ((Service_ID = "
    ":Service_ID) "
    "or (Service_ID = 0)) and ( cFundedDay = True ) order by RECORD_ID";

// Totals for one delivery over its items, each multiplied by quantity; SaveRow stores them in the
// Deliveries row.
struct TItemCount {
  int32_t Meals = 0, Labels = 0;
};

}  // namespace

// Empty parts add no space: "Ann", "" and "Lee" give "Ann Lee". With an empty first name the loop
// leaves " Lee", which is why the result is trimmed once more.
std::string CreditFullName(std::string_view First, std::string_view Middle, std::string_view Last) {
  std::string Name = TrimSpaces(First);
  for (std::string_view Part : {Middle, Last}) {
    const std::string T = TrimSpaces(Part);
    if (!T.empty()) Name += " " + T;
  }
  return TrimSpaces(Name);
}

// Only a count of exactly 1 takes the singular, so an empty save reads "0 deliveries."
std::string CreditSavedText(cairn::TDateTime Through, size_t Rows) {
  return "Episodics through " + ShortDateText(Through) + " saved, " + std::to_string(Rows) +
         (Rows == 1 ? " delivery." : " deliveries.");
}

std::string InvalidServiceText(int32_t PersonID) {
  return "The Service ID for Person ID " + std::to_string(PersonID) + " is not valid.";
}

// Only defines the fields and indexes; the table is opened later by Open. Prepare selects indexes
// by the names given here, and Append and Rows address fields by name, so a renamed entry must be
// changed in those places too.
TCreditWorkingList::TCreditWorkingList(TDataModule1& Module)
    : FModule(Module), FTable(NewMemoryTable(Module, UniqueMemoryTableName("MemTableDeliveries"))) {
  cairn::TCairnTable& T = *FTable;
  T.SetName("MemTableDeliveries");
  struct TField {
    const char* Name;
    cairn::TFieldType Type;
    int32_t Size;
    bool Required;
  };
  // Each entry gives name, type, size and whether a value is required. Sizes are set for the
  // string fields and stay 0 for the others.
  const TField Fields[] = {
      {"Record_ID", cairn::ftAutoInc, 0, false},
      {"Delivery_Date", cairn::ftDate, 0, false},
      {"Client_ID", cairn::ftString, 7, true},
      {"Person_ID", cairn::ftInteger, 0, false},
      {"Route_ID", cairn::ftString, 5, true},
      {"Stop", cairn::ftFloat, 0, true},
      {"Full_Name", cairn::ftString, 30, false},
      {"First_Name", cairn::ftString, 15, false},
      {"Last_Name", cairn::ftString, 20, false},
      {"Address1", cairn::ftString, 35, false},
      {"City", cairn::ftString, 20, false},
      {"State", cairn::ftString, 2, false},
      {"Zip", cairn::ftString, 20, false},
      {"Phone", cairn::ftString, 18, false},
      {"Phone_Desc", cairn::ftString, 20, false},
      {"Address_Override", cairn::ftString, 1, false},
      {"AddressOverrideID", cairn::ftInteger, 0, false},
      {"Address_OverRidden", cairn::ftBoolean, 0, false},
      {"Svcs_Used", cairn::ftSmallint, 0, false},
      {"Services_Used_Named", cairn::ftString, 20, false},
      {"Cuisine_ID", cairn::ftInteger, 0, false},
      {"Diet_Restr", cairn::ftInteger, 0, false},
      {"Diet_Restrictions_Named", cairn::ftString, 50, false},
      {"Congregate", cairn::ftBoolean, 0, false},
      {"Delivery_Type", cairn::ftString, 2, false},
      {"Deliv_ID", cairn::ftInteger, 0, false},
      {"Household_Name", cairn::ftString, 25, false},
      {"Cold_Bag_ID", cairn::ftInteger, 0, false},
      {"New_Stop", cairn::ftFloat, 0, false},
      {"Pushpin_Name", cairn::ftString, 50, false},
      {"Delivery_Status", cairn::ftString, 1, false},
      {"Number_Meals", cairn::ftInteger, 0, false},
      {"Number_Labels", cairn::ftInteger, 0, false},
  };
  for (const TField& F : Fields) T.TableFieldDefs().Add(F.Name, F.Type, F.Size, F.Required);
  const cairn::TIndexOptions NoCase = cairn::TIndexOptions().Include(cairn::ixCaseInsensitive);
  T.IndexDefs().Add("", "Record_ID", cairn::TIndexOptions().Include(cairn::ixPrimary));
  T.IndexDefs().Add("RouteStopClient", "Route_ID;Stop;Client_ID", cairn::TIndexOptions());
  // The indexes on names, city, household and diet text ignore case; those on codes, numbers and
  // dates are added without options.
  T.IndexDefs().Add("Last_Name", "Last_Name;First_Name", NoCase);
  for (const char* Name : {"Diet_Restrictions_Named", "City", "Household_Name"})
    T.IndexDefs().Add(Name, Name, NoCase);
  T.IndexDefs().Add("Services_Used", "Svcs_Used", cairn::TIndexOptions());
  for (const char* Name : {"Client_ID", "Person_ID", "Delivery_Type", "Delivery_Date"})
    T.IndexDefs().Add(Name, Name, cairn::TIndexOptions());
}

// An exception leaving a destructor would end the program, so a failure while closing is swallowed
// here. Code that needs to know about it has to call Close itself.
TCreditWorkingList::~TCreditWorkingList() {
  try {
    Close();
  } catch (...) {
  }
}

// May be called again on an open list: the table is then not reopened and keeps its rows, and only
// the index and cursor are reset. That is why Prepare calls Empty right after it.
void TCreditWorkingList::Open(std::string_view IndexName) {
  if (!FTable->Active()) FModule.OpenTable(*FTable, false);
  SetIndex(IndexName);
}

// A row still being edited or inserted is cancelled before closing, so its unposted values are
// dropped.
void TCreditWorkingList::Close() {
  if (FTable->Active() && FTable->State() != cairn::dsBrowse) FTable->Cancel();
  FModule.CloseTable(*FTable);
}

// The loop has no Next because it relies on Delete bringing the following row under the cursor; an
// added Next would skip rows.
void TCreditWorkingList::Empty() {
  cairn::TCairnTable& T = *FTable;
  T.First();
  while (!T.Eof()) T.Delete();
}

void TCreditWorkingList::SetIndex(std::string_view IndexName) {
  FTable->SetIndexName(IndexName);
  FTable->First();
}

// Adds one row and posts it. R.RecordID is not written, since Record_ID is an auto-increment field
// that the table numbers itself. On failure the half-filled row is cancelled before the exception
// goes on, so the table is back in browse state for the next Append.
void TCreditWorkingList::Append(const TCreditRow& R) {
  cairn::TCairnTable& T = *FTable;
  T.Append();
  try {
    T.FieldByName("Delivery_Date")->SetAsDateTime(R.DeliveryDate);
    T.FieldByName("Client_ID")->SetAsString(R.ClientID);
    T.FieldByName("Person_ID")->SetAsInteger(R.PersonID);
    T.FieldByName("Route_ID")->SetAsString(R.RouteID);
    T.FieldByName("Stop")->SetAsFloat(R.Stop);
    T.FieldByName("Full_Name")->SetAsString(R.FullName);
    T.FieldByName("First_Name")->SetAsString(R.FirstName);
    T.FieldByName("Last_Name")->SetAsString(R.LastName);
    T.FieldByName("Address1")->SetAsString(R.Address1);
    T.FieldByName("City")->SetAsString(R.City);
    T.FieldByName("State")->SetAsString(R.State);
    T.FieldByName("Zip")->SetAsString(R.Zip);
    T.FieldByName("AddressOverrideID")->SetAsInteger(R.AddressOverrideID);
    T.FieldByName("Address_OverRidden")->SetAsBoolean(R.AddressOverridden);
    T.FieldByName("Svcs_Used")->SetAsInteger(R.SvcsUsed);
    T.FieldByName("Services_Used_Named")->SetAsString(R.ServicesUsedNamed);
    T.FieldByName("Cuisine_ID")->SetAsInteger(R.CuisineID);
    T.FieldByName("Diet_Restr")->SetAsInteger(R.DietRestr);
    T.FieldByName("Diet_Restrictions_Named")->SetAsString(R.DietRestrictionsNamed);
    T.FieldByName("Congregate")->SetAsBoolean(R.Congregate);
    T.FieldByName("Delivery_Type")->SetAsString(R.DeliveryType);
    T.FieldByName("Deliv_ID")->SetAsInteger(R.DelivID);
    T.FieldByName("Household_Name")->SetAsString(R.HouseholdName);
    T.FieldByName("Cold_Bag_ID")->SetAsInteger(R.ColdBagID);
    T.FieldByName("Delivery_Status")->SetAsString(R.DeliveryStatus);
    T.Post();
  } catch (...) {
    if (T.State() != cairn::dsBrowse) T.Cancel();
    throw;
  }
}

// Copies the list in the order of the current index and leaves the cursor on the first row; a
// closed table gives an empty result. Missing dates come back as 0.
std::vector<TCreditRow> TCreditWorkingList::Rows() {
  std::vector<TCreditRow> Rows;
  cairn::TCairnTable& T = *FTable;
  if (!T.Active()) return Rows;
  for (T.First(); !T.Eof(); T.Next()) {
    TCreditRow R;
    R.RecordID = IntegerOf(T.FieldByName("Record_ID"));
    R.DeliveryDate = DateOf(T.FieldByName("Delivery_Date")).value_or(0);
    R.ClientID = T.FieldByName("Client_ID")->AsString();
    R.PersonID = IntegerOf(T.FieldByName("Person_ID"));
    R.RouteID = T.FieldByName("Route_ID")->AsString();
    R.Stop = FloatOf(T.FieldByName("Stop"));
    R.FullName = T.FieldByName("Full_Name")->AsString();
    R.FirstName = T.FieldByName("First_Name")->AsString();
    R.LastName = T.FieldByName("Last_Name")->AsString();
    R.Address1 = T.FieldByName("Address1")->AsString();
    R.City = T.FieldByName("City")->AsString();
    R.State = T.FieldByName("State")->AsString();
    R.Zip = T.FieldByName("Zip")->AsString();
    R.AddressOverrideID = IntegerOf(T.FieldByName("AddressOverrideID"));
    R.AddressOverridden = FlagOf(T.FieldByName("Address_OverRidden"));
    R.SvcsUsed = IntegerOf(T.FieldByName("Svcs_Used"));
    R.ServicesUsedNamed = T.FieldByName("Services_Used_Named")->AsString();
    R.CuisineID = IntegerOf(T.FieldByName("Cuisine_ID"));
    R.DietRestr = IntegerOf(T.FieldByName("Diet_Restr"));
    R.DietRestrictionsNamed = T.FieldByName("Diet_Restrictions_Named")->AsString();
    R.Congregate = FlagOf(T.FieldByName("Congregate"));
    R.DeliveryType = T.FieldByName("Delivery_Type")->AsString();
    R.DelivID = IntegerOf(T.FieldByName("Deliv_ID"));
    R.HouseholdName = T.FieldByName("Household_Name")->AsString();
    R.ColdBagID = IntegerOf(T.FieldByName("Cold_Bag_ID"));
    R.DeliveryStatus = T.FieldByName("Delivery_Status")->AsString();
    Rows.push_back(std::move(R));
  }
  T.First();
  return Rows;
}

// Scans from the first row instead of using an index, so it works under whichever index is set. On
// success the cursor stays on the row found, which Correct depends on; on failure it has run to
// the end.
bool TCreditWorkingList::Locate(int32_t RecordID) {
  cairn::TCairnTable& T = *FTable;
  for (T.First(); !T.Eof(); T.Next())
    if (IntegerOf(T.FieldByName("Record_ID")) == RecordID) return true;
  return false;
}

// Changes date, route and stop of one listed row, and does nothing when the list is closed or the
// number is unknown. RecordID is the list's own number, not the request's number in Deliv_ID. The
// time of day is cut off the date.
void TCreditWorkingList::Correct(int32_t RecordID, cairn::TDateTime Date, std::string_view Route,
                                 double Stop) {
  if (!FTable->Active() || !Locate(RecordID)) return;
  cairn::TCairnTable& T = *FTable;
  T.Edit();
  try {
    T.FieldByName("Delivery_Date")->SetAsDateTime(cairn::DateOf(Date));
    T.FieldByName("Route_ID")->SetAsString(Route);
    T.FieldByName("Stop")->SetAsFloat(Stop);
    T.Post();
  } catch (...) {
    if (T.State() != cairn::dsBrowse) T.Cancel();
    throw;
  }
}

TCreditingRules::TCreditingRules(TDataModule1& Module) : FModule(Module), FList(Module) {}

// Rebuilds the working list on each call, so corrections made to the earlier list are lost.
// Requests without a route or with an unknown service are reported one by one and left out. The
// order matters: overrides are applied first, because they can supply or remove the route that is
// checked next.
std::vector<TCreditRow> TCreditingRules::Prepare(cairn::TDateTime UpTo) {
  TStatement S(FModule);
  std::vector<std::pair<int32_t, std::string>> Services;
  S.ForEach("select Service_ID, Service_Desc from Services", {}, [&](cairn::TDataSet& Row) {
    Services.emplace_back(IntegerOf(Row.Fields()[0]), Row.Fields()[1]->AsString());
  });
  // Stays false when Config has no row, and then no override is looked up.
  bool Alternate = false;
  S.ForEach("select ENABLE_ALTERNATE_ADDRESSES from Config", {},
            [&](cairn::TDataSet& Row) { Alternate = Alternate || FlagOf(Row.Fields()[0]); });

  struct TRequest {
    TCreditRow Row;
    int32_t HouseholdID = 0;
  };
  // The requests are collected completely first, so the lookups and warnings for each one run
  // after this query's loop has ended.
  std::vector<TRequest> Requests;
  S.ForEach(
      RequestsSQL, {{"Deliv_Date", TDateValue{cairn::DateOf(UpTo)}}}, [&](cairn::TDataSet& Q) {
        TRequest R;
        TCreditRow& C = R.Row;
        C.DelivID = IntegerOf(Q.FieldByName("Record_ID"));
        C.DeliveryDate = DateOf(Q.FieldByName("Deliv_Date")).value_or(0);
        C.RouteID = Q.FieldByName("Route")->AsString();
        C.Stop = FloatOf(Q.FieldByName("Stop"));
        C.ClientID = Q.FieldByName("Client_ID")->AsString();
        // Client_ID is a required field of the working list, so a request without one gets this
        // placeholder text.
        if (C.ClientID.empty()) C.ClientID = "XXXX.X";
        C.PersonID = IntegerOf(Q.FieldByName("Person_ID"));
        C.SvcsUsed = IntegerOf(Q.FieldByName("Svcs_Used"));
        // The schedule type comes first, then the delivery type. SaveRow passes the joined text to
        // RequestKind, so the order has to stay as it is.
        C.DeliveryType =
            Q.FieldByName("Schedule_Type")->AsString() + Q.FieldByName("Delivery_Type")->AsString();
        C.DeliveryStatus = Q.FieldByName("Fulfilled")->AsString() == "C" ? "C" : "";
        const std::string First = Q.FieldByName("First_Name")->AsString();
        const std::string Last = Q.FieldByName("Last_Name")->AsString();
        C.FullName = CreditFullName(First, Q.FieldByName("Mid_Name")->AsString(), Last);
        C.FirstName = UpperCaseByLocale(First);
        C.LastName = UpperCaseByLocale(Last);
        C.CuisineID = IntegerOf(Q.FieldByName("Cuisine_ID"));
        C.ColdBagID = IntegerOf(Q.FieldByName("Cold_Bag_ID"));
        // A negative diet code is treated as 0, no restriction; SaveRow later sets Modified_Ml
        // only for codes above 0.
        C.DietRestr = std::max(0, IntegerOf(Q.FieldByName("Diet_Restr")));
        C.Congregate = Q.FieldByName("org_Client")->AsString() == "Y";
        C.Address1 = Q.FieldByName("address1")->AsString();
        C.City = Q.FieldByName("city")->AsString();
        C.State = Q.FieldByName("state")->AsString();
        C.Zip = Q.FieldByName("zip")->AsString();
        R.HouseholdID = IntegerOf(Q.FieldByName("Household_ID"));
        Requests.push_back(std::move(R));
      });

  std::vector<TCreditRow> Accepted;
  for (TRequest& R : Requests) {
    TCreditRow& C = R.Row;
    const std::string Date = ShortDateText(C.DeliveryDate);
    if (Alternate) {
      if (const std::optional<int32_t> ID = OverrideInForce(FModule, C.PersonID, C.DeliveryDate)) {
        S.ForEach("select Route, Stop, Address1, City, State, ZIP from Address_Overrides where "
                  "Record_ID = :Record_ID",
                  {{"Record_ID", *ID}}, [&](cairn::TDataSet& O) {
                    // The override replaces route, stop and address together, even where its own
                    // fields are empty. A request without a route is thus accepted if the override
                    // names one, while an override with an empty route gets the request rejected
                    // below.
                    C.RouteID = O.Fields()[0]->AsString();
                    C.Stop = FloatOf(O.Fields()[1]);
                    C.Address1 = O.Fields()[2]->AsString();
                    C.City = O.Fields()[3]->AsString();
                    C.State = O.Fields()[4]->AsString();
                    C.Zip = O.Fields()[5]->AsString();
                  });
        C.AddressOverrideID = *ID;
        C.AddressOverridden = true;
      }
    }
    if (C.RouteID.empty()) {
      FModule.Prompt().Show(pkWarning, C.FullName + " is missing a Route for " + Date +
                                           ". This date will not appear in the list to be "
                                           "credited!");
      continue;
    }
    // A linear search over the services read at the start; the description found is also what the
    // list shows as Services_Used_Named.
    const auto Service = std::find_if(Services.begin(), Services.end(),
                                      [&](const auto& P) { return P.first == C.SvcsUsed; });
    if (Service == Services.end()) {
      FModule.Prompt().Show(pkWarning, C.FullName + " has an invalid Service for " + Date +
                                           ". This date will not appear in the list to be "
                                           "credited!");
      continue;
    }
    C.ServicesUsedNamed = Service->second;
    // DietCodes, when set, supplies the diet text in place of ConvertDietCode. SaveRow later
    // stores this same text as Diet_Descr.
    C.DietRestrictionsNamed =
        DietCodes ? DietCodes(C.DietRestr) : ConvertDietCode(FModule, C.DietRestr, " / ");
    S.ForEach("Select Household_Name from Households where Household_ID = :Household_ID",
              {{"Household_ID", R.HouseholdID}},
              [&](cairn::TDataSet& H) { C.HouseholdName = H.Fields()[0]->AsString(); });
    Accepted.push_back(std::move(C));
  }
  // Old rows are removed only now, after the lookups for every request are done, so an exception
  // in those leaves the previous list as it was.
  FList.Open("RouteStopClient");
  FList.Empty();
  for (const TCreditRow& C : Accepted) {
    try {
      FList.Append(C);
    } catch (const cairn::EAbort&) {
      throw;
    } catch (const std::exception& E) {
      // A row that cannot be added is reported and skipped, and the remaining rows still follow.
      // An EAbort instead ends the whole preparation.
      FModule.Prompt().Show(pkError, E.what());
    }
  }
  // The result is read back from the table rather than returned from Accepted, because only the
  // table's rows carry the Record_ID that Correct needs. This index sorts them by last name, then
  // first name.
  FList.SetIndex("Last_Name");
  return FList.Rows();
}

// Writes one delivery under the new number DelivID, while Row.DelivID remains the number of the
// request it came from. Items go in first because the Deliveries row needs their meal and label
// totals. It opens no transaction itself and relies on the one Save holds around it.
void TCreditingRules::SaveRow(const TCreditRow& Row, int32_t DelivID) {
  TStatement S(FModule);
  const std::string Day = GetDayAbbreviation(Row.DeliveryDate);
  // The item rule: the request's own rows, else the client's weekday rows of the service,
  // else the service's defaults; only the last are not custom.
  bool Custom = true;
  std::vector<TItemRow> Items = RequestItems(FModule, Row.DelivID);
  if (Items.empty()) Items = WeekdayItems(FModule, Row.PersonID, Row.SvcsUsed, Day, &Custom);
  TItemCount Count;
  for (const TItemRow& Item : Items) {
    if (!Item.ItemID) continue;
    S.ForEach("select Number_Meals, Number_Labels from Items where Item_ID = :Item_ID",
              {{"Item_ID", *Item.ItemID}}, [&](cairn::TDataSet& I) {
                // With quantity 2 and an item of 1 meal and 3 labels, this adds 2 meals and 6
                // labels. An item number not found in Items adds nothing to the totals, but its
                // Delivered_Items row is still written.
                Count.Meals += Item.Quantity * IntegerOf(I.Fields()[0]);
                Count.Labels += Item.Quantity * IntegerOf(I.Fields()[1]);
              });
    try {
      S.Exec("Insert into Delivered_Items (Deliv_ID, Person_ID, Deliv_Dt, DOW, Item_ID, "
             "Quantity, Congregate, Modified_Ml, Service_ID, Sort_Order) values (:Deliv_ID, "
             ":Person_ID, :Deliv_Dt, :DOW, :Item_ID, :Quantity, :Congregate, :Modified_Ml, "
             ":Service_ID, :Sort_Order)",
             {{"Deliv_ID", int64_t(DelivID)},
              {"Person_ID", Row.PersonID},
              {"Deliv_Dt", TDateValue{Row.DeliveryDate}},
              {"DOW", Day},
              {"Item_ID", *Item.ItemID},
              {"Quantity", Item.Quantity},
              {"Congregate", Row.Congregate},
              {"Modified_Ml", Row.DietRestr > 0},
              {"Service_ID", Row.SvcsUsed},
              {"Sort_Order", Item.SortOrder}});
    } catch (const cairn::EAbort&) {
      // Passed on unwrapped, so that Save can still tell an abort from an error and shows no
      // message for it.
      throw;
    } catch (const std::exception& E) {
      throw cairn::Exception(
          std::string("Unexpected error occurred while appending to the Delivered_Items table: ") +
          E.what());
    }
  }
  std::string Funding = FundingSQL.data();
  // A column name cannot be a query parameter, so the weekday column is put into the text itself.
  // The day comes from the row's delivery date.
  ReplaceAllText(Funding, "cFundedDay", GetDayName(Row.DeliveryDate));
  std::optional<std::string> Code;
  S.ForEach(Funding, {{"Person_id", Row.PersonID}, {"Service_ID", Row.SvcsUsed}},
            [&](cairn::TDataSet& F) {
              // Only the first match in RECORD_ID order counts. An empty code found here still
              // sets Code, so the service's default below is not consulted; that happens only when
              // no row matched.
              if (!Code) Code = F.Fields()[0]->AsString();
            });
  if (!Code) {
    // Starts as empty text, so a service that is missing or not of type 'D' leaves Funding_Desc
    // empty and the dereference in the insert below stays valid.
    Code = std::string();
    S.ForEach("Select Default_Funding_CD from Services where Service_ID = :Service_ID and "
              "Service_Type = 'D'",
              {{"Service_ID", Row.SvcsUsed}},
              [&](cairn::TDataSet& F) { *Code = F.Fields()[0]->AsString(); });
  }
  S.Exec("Insert into Deliveries (Deliv_ID, Deliv_Dt, DOW, Route_ID, Client_ID, Person_ID, Stop, "
         "Delivery_Type, Svcs_Used, Cuisine_ID, Diet_Restr, Diet_Descr, Cold_Bag_ID, "
         "Custom_Items, Number_Meals, Number_Labels, Address_OverRidden, Funding_Desc, ZIP, "
         "Delivery_Status) values (:Deliv_ID, :Deliv_Dt, :DOW, :Route_ID, :Client_ID, "
         ":Person_ID, :Stop, :Delivery_Type, :Svcs_Used, :Cuisine_ID, :Diet_Restr, :Diet_Descr, "
         ":Cold_Bag_ID, :Custom_Items, :Number_Meals, :Number_Labels, :Address_OverRidden, "
         ":Funding_Desc, :ZIP, :Delivery_Status)",
         {{"Deliv_ID", int64_t(DelivID)},
          {"Deliv_Dt", TDateValue{Row.DeliveryDate}},
          {"DOW", Day},
          {"Route_ID", Row.RouteID},
          {"Client_ID", Row.ClientID},
          {"Person_ID", Row.PersonID},
          {"Stop", Row.Stop},
          {"Delivery_Type", Row.DeliveryType},
          {"Svcs_Used", Row.SvcsUsed},
          {"Cuisine_ID", Row.CuisineID},
          {"Diet_Restr", Row.DietRestr},
          {"Diet_Descr", Row.DietRestrictionsNamed},
          {"Cold_Bag_ID", Row.ColdBagID},
          {"Custom_Items", Custom},
          {"Number_Meals", Count.Meals},
          {"Number_Labels", Count.Labels},
          {"Address_OverRidden", Row.AddressOverridden},
          {"Funding_Desc", *Code},
          {"ZIP", Row.Zip},
          {"Delivery_Status", Row.DeliveryStatus}});
  // The request is marked only when RequestKind gives a non-empty result for the delivery type.
  // Once marked 'Y' it no longer matches the query in Prepare.
  if (!RequestKind(Row.DeliveryType).empty())
    S.Exec("Update EpisodicDeliveries set Fulfilled= 'Y' where Person_ID = :Person_ID and "
           "Deliv_Date = :Deliv_Date",
           {{"Person_ID", Row.PersonID}, {"Deliv_Date", TDateValue{Row.DeliveryDate}}});
}

// Returns true when everything was written. An ordinary error is shown to the user and gives
// false, whereas an EAbort goes on to the caller without a message. Each of these ways out
// switches the busy cursor off, and the error path does so before its message appears.
bool TCreditingRules::Save(const std::vector<TCreditRow>& Rows, cairn::TDateTime Through,
                           const std::function<void(int Percent)>& Progress) {
  SetBusyCursor(FModule, true);
  try {
    InOneTransaction(FModule, [&] {
      // Upper limit for the service check below. If there is no service of type 'D' it counts as
      // 0, so every row is refused; with a maximum of 7, the numbers 1 to 7 pass and 0 or 8 stop
      // the save.
      std::optional<int32_t> MaxService;
      try {
        MaxService = TStatement(FModule).Integer(
            " Select Max(Service_ID) as MaxServiceID from Services where Service_Type='D' ", {});
      } catch (const cairn::EAbort&) {
        throw;
      } catch (const std::exception& E) {
        throw cairn::Exception(
            std::string("Unexpected error occurred while obtaining the max Service ID: ") +
            E.what());
      }
      // Every row is checked before any number is taken or any row is written.
      for (const TCreditRow& Row : Rows)
        if (Row.SvcsUsed <= 0 || Row.SvcsUsed > MaxService.value_or(0))
          throw cairn::Exception(InvalidServiceText(Row.PersonID));
      // One block of numbers is reserved for the whole save and handed out in row order: with
      // First at 500, three rows get 500, 501 and 502.
      const int32_t First = ReserveDeliveryIDs(FModule, int32_t(Rows.size()));
      for (size_t I = 0; I < Rows.size(); ++I) {
        SaveRow(Rows[I], First + int32_t(I));
        // Counts finished rows, so three rows report 33, 66 and 100. The division is reached only
        // inside the loop, where the row count is at least 1.
        if (Progress) Progress(int((I + 1) * 100 / Rows.size()));
      }
      // Written inside the same transaction call as the deliveries, so that the history entry and
      // the rows it counts are kept or undone together.
      AddHistoryRow(FModule, THistoryRow{std::nullopt, std::nullopt,
                                         CreditSavedText(Through, Rows.size()), std::nullopt,
                                         std::nullopt});
    });
  } catch (const cairn::EAbort&) {
    SetBusyCursor(FModule, false);
    throw;
  } catch (const std::exception& E) {
    SetBusyCursor(FModule, false);
    FModule.Prompt().Show(pkWarning, std::string(SaveRolledBackText) + E.what());
    return false;
  }
  SetBusyCursor(FModule, false);
  return true;
}

}  // namespace bv

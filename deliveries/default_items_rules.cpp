/*
 * Keeps the default item list of one service and weekday, which Show selects and the other methods
 * then work on. One live query holds the visible rows, while three helper queries find the highest
 * sort order, insert copies and renumber a neighbour. Pending edits are posted before the list is
 * switched, extended, reordered or copied, so that the helpers, which read the table and not the
 * edit buffer, see them. Show has to come first, since new rows and the helpers take their service
 * from it. The free functions supply the service entries, the delivery days and the confirmation
 * wording.
 */
#include "deliveries/default_items_rules.h"

#include <QString>

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// Field names in the configuration table, in the same index order as DefaultItemDays. The empty
// entry 0 keeps the two in step and is not read as a field.
constexpr std::array<const char*, 8> ConfigDays = {"",     "DMON", "DTUE", "DWED",
                                                   "DTHU", "DFRI", "DSAT", "DSUN"};

// The query comes back closed and belongs to the caller, who sets its parameters and opens or
// executes it.
std::unique_ptr<TCairnQuery> NewQuery(TDataModule1& Module, const char* Name, const char* SQL) {
  auto Query = std::make_unique<TCairnQuery>();
  Query->SetName(Name);
  Query->SetSessionName(Module.CairnSession1.SessionName());
  Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  Query->SetSQLText(SQL);
  return Query;
}

}  // namespace

std::array<bool, 8> AgencyServiceDays(TDataModule1& Module) {
  std::array<bool, 8> Days{};
  TCairnTable& Config = *Module.TableConfig;
  // The table is opened if need be and left open. Its current row supplies the flags.
  if (!Config.Active()) Module.OpenTable(Config, false);
  for (size_t Day = 1; Day < Days.size(); ++Day)
    Days[Day] = Config.FieldByName(ConfigDays[Day])->AsBoolean();
  return Days;
}

std::vector<std::string> DefaultItemServiceEntries(TDataModule1& Module) {
  std::vector<std::string> Entries;
  auto Services = NewQuery(Module, "TableServices",
                           "Select Service_ID, Service_Desc from Services where Service_Type = "
                           "'D' order by Service_ID");
  // Declared after the query, so it runs before the query is destroyed, also when opening or
  // reading throws.
  TScopeExit Closed([&Services] { Services->Close(); });
  Module.OpenQuery(*Services);
  for (Services->First(); !Services->Eof(); Services->Next()) {
    const std::string Description = Services->FieldByName("Service_Desc")->AsString();
    // The entire description has to match: "CUSTOM" is left out, "Custom meals" stays.
    if (QString::fromLatin1(Description.c_str()).compare("Custom", Qt::CaseInsensitive) == 0)
      continue;
    Entries.push_back(Services->FieldByName("Service_ID")->AsString() + " - " + Description);
  }
  return Entries;
}

// Reads back what DefaultItemServiceEntries wrote: "12 - Lunch" is cut at the first "-" to "12 ",
// loses its space and gives 12. With no "-" find returns npos and the entire text is tried as the
// number. Text that is not a whole number raises EConvertError.
int32_t ServiceOfEntry(std::string_view Entry) {
  std::string Number;
  for (char C : Entry.substr(0, Entry.find('-')))
    if (C != ' ') Number += C;
  const std::optional<int32_t> Service = WholeNumber(Number);
  if (!Service) throw EConvertError("'" + Number + "' is not a valid integer value");
  return *Service;
}

// Codes are compared exactly, so a lower-case "o" is not "Ongoing". A code not listed here is
// returned as it stands.
std::string ConfirmationText(std::string_view Code) {
  // A code left blank means always delivered, as "-" does.
  if (Code == "-" || Code.find_first_not_of(' ') == std::string_view::npos) return "None Req";
  if (Code == "O") return "Ongoing";
  if (Code == "S") return "Scheduled";
  if (Code == "A") return "Always ";
  return std::string(Code);
}

TDefaultItemsRules::TDefaultItemsRules(TDataModule1& Module)
    : FModule(Module),
      FDefaultItems(NewQuery(Module, "QueryDefaultItems",
                             "Select * from Default_Items where Person_ID = 0 and Service_ID = "
                             ":nService_ID and Del_Day = :cDay and Deliv_ID is null order by "
                             "Sort_Order")),
      FGetLastSortOrder(NewQuery(Module, "QueryGetLastSortOrder",
                                 "Select max(Sort_Order) from Default_Items where Person_ID = 0 "
                                 "and Service_ID = :nService_ID and Del_Day = :cDay ")),
      FAddDefaultItems(NewQuery(Module, "QueryAddDefaultItems",
                                "Insert into Default_Items (Person_ID, Service_ID, Del_Day, "
                                "Item_ID, Quantity, Sort_Order) values (:nPerson_ID, "
                                ":nService_ID, :nDel_Day, :nItem_ID, :nQuantity, :nSort_Order)")),
      FMoveExisting(NewQuery(Module, "QueryMoveExisting",
                             "Update Default_Items set Sort_Order = :New_Sort where Person_ID = 0 "
                             "and Deliv_ID is null and Service_ID = :Service_ID and Del_Day = "
                             ":Del_Day and Sort_Order = :Old_Sort and not (Record_ID = "
                             ":Record_ID)")) {
  // The list is edited in place by AddItem and Move, so its result has to be updatable.
  FDefaultItems->SetRequestLive(true);
  // The handler runs for AddItem's Append as well as for a row begun elsewhere on the same query,
  // so both start with the same values. It captures this, which the query cannot outlive as a
  // member.
  FDefaultItems->SetAfterInsert([this](TDataSet& D) { AfterInsert(D); });
  Module.BindErrorHandlers(*FDefaultItems);
}

TDefaultItemsRules::~TDefaultItemsRules() {
  Close();
}

void TDefaultItemsRules::Close() {
  for (TCairnQuery* Query :
       {FDefaultItems.get(), FGetLastSortOrder.get(), FAddDefaultItems.get(), FMoveExisting.get()})
    Query->Close();
}

void TDefaultItemsRules::PostPending() {
  if (FDefaultItems->Active() && Editing(*FDefaultItems)) FDefaultItems->Post();
}

// The pending row is posted first, while FService and FDay still name the list it belongs to. They
// are then changed before the query opens again, because AfterInsert and LastSortOrder read them.
void TDefaultItemsRules::Show(int32_t Service, std::string_view Day) {
  PostPending();
  FService = Service;
  FDay = std::string(Day);
  FDefaultItems->Close();
  FDefaultItems->ParamByName("nService_ID").SetAsInteger(Service);
  FDefaultItems->ParamByName("cDay").SetAsString(FDay);
  FModule.OpenQuery(*FDefaultItems);
}

void TDefaultItemsRules::AfterInsert(TDataSet& DataSet) {
  DataSet.FieldByName("Person_ID")->SetAsInteger(0);
  DataSet.FieldByName("Service_ID")->SetAsInteger(FService);
  DataSet.FieldByName("Del_Day")->SetAsString(FDay);
  DataSet.FieldByName("Quantity")->SetAsInteger(1);
  // A row begun by picking an item in the list goes after the last, as "Add Item" puts it.
  DataSet.FieldByName("Sort_Order")->SetAsInteger(LastSortOrder(FDay) + 1);
}

// The service is the one shown, but the day is the caller's. The query is closed before its
// parameters change and again on leaving, so that the next call reads the table afresh: after rows
// 1, 2 and 3 it gives 3.
int32_t TDefaultItemsRules::LastSortOrder(std::string_view Day) const {
  TCairnQuery& Query = *FGetLastSortOrder;
  Query.Close();
  Query.ParamByName("nService_ID").SetAsInteger(FService);
  Query.ParamByName("cDay").SetAsString(Day);
  TScopeExit Closed([&Query] { Query.Close(); });
  FModule.OpenQuery(Query);
  return Query.IsEmpty() ? 0 : Query.Fields()[0]->AsInteger();
}

void TDefaultItemsRules::AddItem() {
  PostPending();
  // Read before Append, so the new row gets one more than the highest saved order: after 3 comes
  // 4.
  const int32_t Last = LastSortOrder(FDay);
  TCairnQuery& Items = *FDefaultItems;
  Items.Append();
  Items.FieldByName("Sort_Order")->SetAsInteger(Last + 1);
  Items.Post();
  // The list is sorted by Sort_Order, so after the refresh the row with the highest order is the
  // last one, and Last makes it current.
  Items.Refresh();
  Items.Last();
}

// Swaps places with the neighbour in two updates. With Step -1 a row at 3 is saved as 2, then the
// row that was at 2 gets 3.
void TDefaultItemsRules::Move(int32_t Step) {
  PostPending();
  TCairnQuery& Items = *FDefaultItems;
  if (Items.IsEmpty()) return;
  const int32_t Sort = Items.FieldByName("Sort_Order")->AsInteger();
  // A row at 1 or below has no place above it.
  if (Step < 0 && Sort <= 1) return;
  if (Step > 0) {
    const int32_t Last = LastSortOrder(FDay);
    // With a highest order of 5, rows 1 to 4 may go down and 5 stays. When the highest is 0 the
    // bound becomes 1, which no positive order is under, so nothing moves.
    if (!(0 < Sort && Sort < (Last == 0 ? 1 : Last))) return;
  }
  const int32_t Record = Items.FieldByName("Record_ID")->AsInteger();
  // Both updates belong together: one alone would leave two rows with the same order. Commit is
  // reached only after both have succeeded.
  TTransactionScope Change(FModule);
  Items.Edit();
  Items.FieldByName("Sort_Order")->SetAsInteger(Sort + Step);
  Items.Post();
  TCairnQuery& Others = *FMoveExisting;
  Others.Close();
  Others.ParamByName("New_Sort").SetAsInteger(Sort);
  Others.ParamByName("Old_Sort").SetAsInteger(Sort + Step);
  Others.ParamByName("Service_ID").SetAsInteger(FService);
  Others.ParamByName("Del_Day").SetAsString(FDay);
  // After the Post above the moved row itself has the order being looked for, so its Record_ID is
  // excluded. Without that it would be sent straight back.
  Others.ParamByName("Record_ID").SetAsInteger(Record);
  Others.ExecSQL();
  Change.Commit();
  Items.Refresh();
  // The refresh brings the rows into their new order, and Locate returns to the moved row so that
  // repeated moves act on the same item.
  Items.Locate("Record_ID", Variant(Record), {});
}

void TDefaultItemsRules::MoveUp() {
  Move(-1);
}

void TDefaultItemsRules::MoveDown() {
  Move(1);
}

// Reads Monday with a query of its own, so the visible list is not disturbed. The rows already on
// the target day stay, and the copies are added to them. It opens no transaction itself;
// DupeMonday provides one around its calls.
void TDefaultItemsRules::DupeMondayTo(std::string_view Day) {
  auto Monday = NewQuery(FModule, "QueryMondayItems",
                         "Select Item_ID, Quantity, Sort_Order from Default_Items where "
                         "Person_ID = 0 and Service_ID = :nService_ID and Del_Day = 'MON' and "
                         "Deliv_ID is null order by Sort_Order");
  Monday->ParamByName("nService_ID").SetAsInteger(FService);
  TScopeExit Closed([&Monday] { Monday->Close(); });
  FModule.OpenQuery(*Monday);
  TCairnQuery& Add = *FAddDefaultItems;
  for (Monday->First(); !Monday->Eof(); Monday->Next()) {
    Add.Close();
    Add.ParamByName("nPerson_ID").SetAsInteger(0);
    Add.ParamByName("nService_ID").SetAsInteger(FService);
    Add.ParamByName("nDel_Day").SetAsString(Day);
    Add.ParamByName("nItem_ID").SetValue(Monday->FieldByName("Item_ID")->Value());
    Add.ParamByName("nQuantity").SetValue(Monday->FieldByName("Quantity")->Value());
    Add.ParamByName("nSort_Order").SetValue(Monday->FieldByName("Sort_Order")->Value());
    Add.ExecSQL();
  }
}

void TDefaultItemsRules::DupeMonday(const std::array<bool, 8>& Days) {
  PostPending();
  const std::string Shown = FDay;
  {
    TTransactionScope Change(FModule);
    // Starts at 2 because 1 is Monday, the source. The days share one transaction, so a failure on
    // Friday does not leave Tuesday committed.
    for (size_t Day = 2; Day < Days.size(); ++Day)
      if (Days[Day]) DupeMondayTo(DefaultItemDays[Day]);
    Change.Commit();
  }
  // Reads the list again, since the shown day may be one that has just received copies.
  Show(FService, Shown);
}

}  // namespace bv

/*
 * Runs one service's ordered requirement list through five queries built from a list definition,
 * so the same code serves both tables. ShowService binds the service and opens the live list; the
 * editing methods then act on its current row, while the insert and post handlers fill in the
 * service, the user and the dates. OpenPickList has to run before an item's default level can be
 * applied, because PickItem searches only what it loaded. A move posts the current row at its new
 * position, shifts the rows already there by SQL, and reads the list again.
 */
#include "refdata/requirement_list_rules.h"

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "clients/module_query.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

namespace {

// A new unsaved row counts as well as a changed one, since both need a post or a cancel.
bool InEdit(const TDataSet& DataSet) {
  return DataSet.State() == dsEdit || DataSet.State() == dsInsert;
}

}  // namespace

const TRequirementListDef& ServiceDocsList() {
  // A function-local static lives until the program ends, which matters because
  // TRequirementListRules keeps only a reference to its definition.
  static const TRequirementListDef Def{"TFormEditServiceDocs",
                                       "Edit Client Documents",
                                       "ServiceDocs",
                                       "Doc_ID",
                                       "Docs",
                                       "Doc_Name",
                                       "Document",
                                       true};
  return Def;
}

const TRequirementListDef& ServiceConditionsList() {
  static const TRequirementListDef Def{"TFormEditServiceConditions",
                                       "Edit Conditions for Certification",
                                       "ServiceConditions",
                                       "Condition_ID",
                                       "Conditions",
                                       "Condition",
                                       "Condition",
                                       false};
  return Def;
}

const std::vector<TRequirementLevel>& RequirementLevels() {
  static const std::vector<TRequirementLevel> Levels = {
      {"R", "Required"}, {"O", "One of Several"}, {"W", "Wild Card"}};
  return Levels;
}

std::string ServiceListEntry(int32_t ServiceID, std::string_view Description) {
  return std::to_string(ServiceID) + " - " + std::string(Description);
}

int32_t ServiceOfListEntry(std::string_view Entry) {
  // The first two characters hold a one-digit number and its blank, or two digits: "7 - Meals"
  // gives "7 ", trimmed to "7", and "12 - Rides" gives "12".
  const std::string_view Number = TrimBlanks(Entry.substr(0, 2));
  const std::optional<int32_t> Service = WholeNumber(Number);
  if (!Service) throw EConvertError("'" + std::string(Number) + "' is not a valid integer value");
  return *Service;
}

// Table and field names are joined into the SQL because parameters can stand only for values; the
// service, sort and record numbers stay parameters, bound before each run. Def is kept by
// reference and must outlive this object.
TRequirementListRules::TRequirementListRules(TDataModule1& Module, const TRequirementListDef& Def)
    : FModule(Module), FDef(Def) {
  const std::string Table = Def.Table;
  const std::string Item = Def.ItemField;
  FComboServices =
      NewModuleQuery(Module, "QueryComboServices",
                     "select Service_ID, Service_Desc from Services order by Service_ID");
  FUses = NewModuleQuery(Module, "QueryUses",
                         "Select Record_ID, Service_ID, " + Item +
                             ", Requirement_Level, Sort_Order, Create_Date, Created_By, "
                             "Last_Updated\r\nfrom " +
                             Table + "\r\nwhere " + Table + ".Service_ID = :Service_ID",
                         true);
  FPickQuery =
      NewModuleQuery(Module, "QueryPickList", "select * from " + std::string(Def.PickTable));
  FGetLastSortOrder = NewModuleQuery(Module, "QueryGetLastSortOrder",
                                     "Select Max(Sort_Order) as MaxSort\r\nfrom " + Table +
                                         "\r\nwhere " + Table + ".Service_ID = :Service_ID");
  // Sends the service's rows at Old_Sort to New_Sort. The row being moved already stands at
  // Old_Sort when this runs, so it must be left out by its Record_ID or it would be sent back.
  FMoveExisting = NewModuleQuery(
      Module, "QueryMoveExisting",
      "Update " + Table +
          " set Sort_Order = :New_Sort where (Service_ID = :Service_ID) and (Sort_Order = "
          ":Old_Sort) and not (Record_ID = :Record_ID)");
  // A result the engine could give only as a copy would take edits that never reach the
  // table: it refuses them instead.
  FUses->SetAfterOpen([](TDataSet& D) {
    auto& Q = static_cast<TCairnQuery&>(D);
    if (!Q.ResultIsLive()) Q.SetReadOnly(true);
  });
  // The handlers capture this. The pointer stays right because the class can be neither copied nor
  // moved, given its unique_ptr members and declared destructor.
  FUses->SetAfterInsert([this](TDataSet& D) { AfterInsert(D); });
  FUses->SetBeforePost([this](TDataSet& D) { BeforePost(D); });
  Module.BindErrorHandlers(*FUses);
}

TRequirementListRules::~TRequirementListRules() {
  for (TCairnQuery* Query : {FComboServices.get(), FUses.get(), FPickQuery.get(),
                             FGetLastSortOrder.get(), FMoveExisting.get()})
    Query->Close();
}

std::vector<std::string> TRequirementListRules::ServiceEntries() {
  std::vector<std::string> Entries;
  // Set up before the open, so the query is closed also when opening or reading throws.
  TScopeExit Closed([this] { FComboServices->Close(); });
  FModule.OpenQuery(*FComboServices);
  for (FComboServices->First(); !FComboServices->Eof(); FComboServices->Next())
    Entries.push_back(ServiceListEntry(FComboServices->FieldByName("Service_ID")->AsInteger(),
                                       FComboServices->FieldByName("Service_Desc")->AsString()));
  return Entries;
}

void TRequirementListRules::OpenPickList() {
  // Emptied before the query runs, so a failed open leaves no items of an earlier reading.
  FPickList.clear();
  FPickQuery->Close();
  FModule.OpenQuery(*FPickQuery);
  for (FPickQuery->First(); !FPickQuery->Eof(); FPickQuery->Next())
    FPickList.push_back({FPickQuery->FieldByName(FDef.ItemField)->AsInteger(),
                         FPickQuery->FieldByName(FDef.PickName)->AsString(),
                         FPickQuery->FieldByName("Requirement_Level")->AsString()});
}

// A linear search that answers null for an unknown number. The pointer leads into FPickList and is
// invalid once OpenPickList runs again.
const TPickItem* TRequirementListRules::PickItem(int32_t ID) const {
  for (const TPickItem& Item : FPickList)
    if (Item.ID == ID) return &Item;
  return nullptr;
}

// The parameter is bound between the close and the open, as a new value takes effect only when the
// query runs again. FServiceID is kept too, because new rows, MaxSort and MoveOthers read the
// service from there.
void TRequirementListRules::ShowService(int32_t ServiceID) {
  FServiceID = ServiceID;
  FUses->Close();
  FUses->ParamByName("Service_ID").SetAsInteger(ServiceID);
  FModule.OpenQuery(*FUses);
}

bool TRequirementListRules::HasRows() const {
  return FUses->Active() && !FUses->IsEmpty();
}

bool TRequirementListRules::Editing() const {
  return FUses->Active() && InEdit(*FUses);
}

bool TRequirementListRules::GotoRecord(int32_t RecordID) {
  if (!FUses->Active()) return false;
  // Locate leaves the current row, so an edit on it is posted first.
  PostPending();
  return FUses->Locate("Record_ID", RecordID, {});
}

void TRequirementListRules::Post() {
  PostPending();
}

void TRequirementListRules::Cancel() {
  if (Editing()) FUses->Cancel();
}

// Runs during the Append in Add, so these fields are filled before Add sets the sort order.
void TRequirementListRules::AfterInsert(TDataSet& DataSet) {
  DataSet.FieldByName("Service_ID")->SetAsInteger(FServiceID);
  DataSet.FieldByName("Create_Date")->SetAsDateTime(Today());
  DataSet.FieldByName("Created_By")->SetAsString(FModule.cUserFullName);
}

// Runs for each post of the live list, whichever method posts. The rows shifted by MoveOthers do
// not pass through here, so their Last_Updated stays as it was.
void TRequirementListRules::BeforePost(TDataSet& DataSet) {
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now());
}

void TRequirementListRules::PostPending() {
  if (Editing()) FUses->Post();
}

// Max over no rows still gives one row, holding null, which is read as 0. The figure comes from
// the table, so a sort order not yet posted is not counted.
int32_t TRequirementListRules::MaxSort() {
  TScopeExit Closed([this] { FGetLastSortOrder->Close(); });
  FGetLastSortOrder->Close();
  FGetLastSortOrder->ParamByName("Service_ID").SetAsInteger(FServiceID);
  FModule.OpenQuery(*FGetLastSortOrder);
  TField& Max = *FGetLastSortOrder->FieldByName("MaxSort");
  return Max.IsNull() ? 0 : Max.AsInteger();
}

void TRequirementListRules::Add() {
  // Posted before MaxSort reads the table, so that a pending row counts: with rows saved at 1 and
  // 2 and one pending at 3, the new row gets 4.
  PostPending();
  const int32_t Sort = MaxSort() + 1;
  FUses->Append();
  FUses->FieldByName("Sort_Order")->SetAsInteger(Sort);
}

bool TRequirementListRules::Delete() {
  if (FModule.Prompt().Ask(pkWarning, DeleteSelectedItemText, pbYesNo) != paYes) return false;
  // Posting first turns a row still being inserted into a stored one, which HasRows then sees and
  // Delete removes. After a No above, the pending edit is untouched.
  PostPending();
  if (!HasRows()) return false;
  FUses->Delete();
  return true;
}

// An item missing from the pick list is still stored, and the row keeps its present level. The
// edit is posted by Refresh, not here.
void TRequirementListRules::ChooseItem(int32_t ItemID) {
  if (!FUses->Active()) return;
  if (!InEdit(*FUses)) FUses->Edit();
  FUses->FieldByName(FDef.ItemField)->SetAsInteger(ItemID);
  if (const TPickItem* Item = PickItem(ItemID))
    FUses->FieldByName("Requirement_Level")->SetAsString(Item->Level);
  Refresh();
}

// Leaves the row in edit, unposted, unlike SetLevel. The comparison comes before Edit so that a
// row already at its item's level does not enter the edit state.
void TRequirementListRules::RestoreItemLevel() {
  if (!FUses->Active() || FUses->IsEmpty()) return;
  const TPickItem* Item = PickItem(FUses->FieldByName(FDef.ItemField)->AsInteger());
  if (!Item || Item->Level.empty()) return;
  if (FUses->FieldByName("Requirement_Level")->AsString() == Item->Level) return;
  if (!InEdit(*FUses)) FUses->Edit();
  FUses->FieldByName("Requirement_Level")->SetAsString(Item->Level);
}

void TRequirementListRules::SetLevel(std::string_view Code) {
  // An empty list passes only while a row is being entered, so a first entry can take its level
  // before it has been saved.
  if (!FUses->Active() || (FUses->IsEmpty() && !InEdit(*FUses))) return;
  if (!InEdit(*FUses)) FUses->Edit();
  FUses->FieldByName("Requirement_Level")->SetAsString(Code);
  FUses->Post();
}

// Stores the number as given and shifts no other row, so several rows may share a position; a
// later move shifts all others at the neighbouring position together.
void TRequirementListRules::SetSortOrder(int32_t SortOrder) {
  if (!FUses->Active() || (FUses->IsEmpty() && !InEdit(*FUses))) return;
  if (!InEdit(*FUses)) FUses->Edit();
  FUses->FieldByName("Sort_Order")->SetAsInteger(SortOrder);
  FUses->Post();
}

bool TRequirementListRules::SavedForMove() {
  if (!Editing()) return true;
  if (FModule.Prompt().Ask(pkConfirmation, SaveBeforeReorderingText, pbYesNo) == paYes) {
    FUses->Post();
    return true;
  }
  FUses->Cancel();
  return false;
}

// NewSort is the position the moved row has left and OldSort the one it now holds; swapping them
// would leave the displaced rows where they are.
void TRequirementListRules::MoveOthers(int32_t NewSort, int32_t OldSort, int32_t RecordID) {
  FMoveExisting->ParamByName("New_Sort").SetAsInteger(NewSort);
  FMoveExisting->ParamByName("Old_Sort").SetAsInteger(OldSort);
  FMoveExisting->ParamByName("Service_ID").SetAsInteger(FServiceID);
  FMoveExisting->ParamByName("Record_ID").SetAsInteger(RecordID);
  ExecAndClose(*FMoveExisting);
}

void TRequirementListRules::Refresh() {
  // Read again, the current row kept (a pending edit is saved by the refresh).
  PostPending();
  // Closing the query loses the current row, so it is remembered by Record_ID. An empty list has
  // none, and nothing is located afterwards.
  const std::optional<int32_t> Current =
      FUses->IsEmpty() ? std::nullopt
                       : std::optional<int32_t>(FUses->FieldByName("Record_ID")->AsInteger());
  FUses->Close();
  FModule.OpenQuery(*FUses);
  if (Current) FUses->Locate("Record_ID", *Current, {});
}

void TRequirementListRules::MoveUp() {
  // SavedForMove comes before the emptiness test and the field reads, because it may post or
  // cancel the very row they look at.
  if (!FUses->Active() || !SavedForMove() || FUses->IsEmpty()) return;
  const int32_t Record = FUses->FieldByName("Record_ID")->AsInteger();
  const int32_t Sort = FUses->FieldByName("Sort_Order")->AsInteger();
  if (Sort <= 1) return;
  FUses->Edit();
  FUses->FieldByName("Sort_Order")->SetAsInteger(Sort - 1);
  FUses->Post();
  // With record 10 at 3 and record 11 at 2, record 10 has been posted at 2 and MoveOthers(3, 2,
  // 10) now sends record 11 to 3.
  MoveOthers(Sort, Sort - 1, Record);
  // The SQL update goes past the open result, so the list is read again to show the shifted rows.
  Refresh();
}

void TRequirementListRules::MoveDown() {
  if (!FUses->Active() || !SavedForMove() || FUses->IsEmpty()) return;
  const int32_t Record = FUses->FieldByName("Record_ID")->AsInteger();
  const int32_t Sort = FUses->FieldByName("Sort_Order")->AsInteger();
  int32_t Max = MaxSort();
  if (Max == 0) Max = 1;
  // With a highest position of 3, a row at 3 stops because 3 > 2, and a row at 2 may go on. A
  // highest of 0 was raised to 1, which lets no row through.
  if (Sort < 1 || Sort > Max - 1) return;
  FUses->Edit();
  FUses->FieldByName("Sort_Order")->SetAsInteger(Sort + 1);
  FUses->Post();
  MoveOthers(Sort, Sort + 1, Record);
  Refresh();
}

// Settles only the pending edit, which a No cancels. The queries are not closed here; the
// destructor does that.
void TRequirementListRules::Close() {
  if (!Editing()) return;
  if (FModule.Prompt().Ask(pkConfirmation, SaveTheChangesText, pbYesNo) == paYes)
    FUses->Post();
  else
    FUses->Cancel();
}

}  // namespace bv

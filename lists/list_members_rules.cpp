/*
 * Keeps the members of one list in an in-memory copy that can be filtered, sorted, searched,
 * edited, exported and printed. LoadCopy fills the copy from the member query through the
 * provider; posted edits stay in its change log until ApplyChanges sends them through the
 * provider's handler, which runs the update statement. Changes to selected rows go through the
 * copy, while whole-list changes and removals run SQL directly. Pending edits must therefore be
 * written before such a statement, and the copy reloaded after it. FSortOrder, FGroupingField and
 * FFilter hold the view's state; a reload resets the first two and leaves the filter.
 */
#include "lists/list_members_rules.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <unordered_set>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/diagnostic_log.h"
#include "app/report_port.h"
#include "app/user_rights.h"
#include "clients/main_window_rules.h"
#include "engine/access/dataset/client_dataset.h"
#include "engine/access/dataset/collection.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/dataset/provider.h"
#include "engine/access/query.h"
#include "engine/support/date_time.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"
#include "lists/data_module_lists.h"

namespace bv {

using namespace cairn;

namespace {

// All four editable values are written together, so a change to one of them must also supply the
// other three; MemberUpdateValues does that.
constexpr std::string_view UpdateSQL =
    "Update List_Members set RecVisible = :RecVisible, Invited = :Invited, Confirmed = "
    ":Confirmed, Quantity = :Quantity, Last_Update = :Last_Update, Updated_By = :Updated_By "
    "where Record_ID = :Record_ID";
// Person_ID is not set by code here: it comes from the data source the query is linked to, the
// copy's in RefreshListMembers and the label query's in PrintMemberReport.
constexpr std::string_view ClientRecordSQL = "Select * from Clients where Person_ID = :Person_ID";

// A case-insensitive order sorts on an upper-cased copy of its field, kept beside it in the copy.
std::string SortKeyField(std::string_view Field) {
  // "City" gives "City_SortKey". LoadCopy creates the column under this name and SetSortOrder
  // sorts on it, so both must build the name here.
  return std::string(Field) + "_SortKey";
}

// The places match the flags passed to HideDeliveryDays: place 0 is Sunday. The grid and the sort
// orders start with Monday instead, so their order cannot be used for those flags.
constexpr std::array<const char*, 7> DayFlagsSundayFirst = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// A value of nothing but spaces counts as no text, just like an empty or missing one.
bool HasText(const std::optional<std::string>& Value) {
  return Value && Value->find_first_not_of(' ') != std::string::npos;
}

// Null becomes an empty optional and not "", so that MemberUpdateValues can tell "no value" from a
// value. The two functions below do the same, which keeps a null apart from 0 or False.
std::optional<std::string> TextOf(const Variant& V) {
  if (V.IsClear()) return std::nullopt;
  return V.AsString();
}
std::optional<int32_t> MemberIntegerOf(const Variant& V) {
  if (V.IsClear()) return std::nullopt;
  return static_cast<int32_t>(V.AsInteger());
}
std::optional<bool> BooleanOf(const Variant& V) {
  if (V.IsClear()) return std::nullopt;
  return V.AsBoolean();
}

// A title without its line break marks ("Inv~ited" is "Invited").
std::string PlainTitle(std::string_view Title) {
  std::string Text(Title);
  std::erase(Text, '~');
  return Text;
}

}  // namespace

// A place in this table is what FSortOrder holds and SetSortOrder takes. The index name and the
// field can differ ("Start_Date" sorts on Start_Dte), so look an order up by its index name. An
// order marked true sorts on the upper-cased key column that LoadCopy adds. None of those fields
// is written back by UpdateSQL, so editing a member does not leave its key out of date.
const std::vector<TMemberSortOrder>& MemberSortOrders() {
  static const std::vector<TMemberSortOrder> Orders = {
      {"Client_ID", "Client_ID", false, "Client ID"},
      {"First_Name", "First_Name", true, "First Name"},
      {"Last_Name", "Last_Name", true, "Last Name"},
      {"City", "City", true, "City"},
      {"Invited", "Invited", false, "Invited"},
      {"Confirmed", "Confirmed", false, "Confirmed"},
      {"Quantity", "Quantity", false, "Quantity"},
      {"Service", "Service_Desc", true, "Service"},
      {"Status", "Status", false, "Status"},
      {"Start_Date", "Start_Dte", false, "Start Date"},
      {"Stop_Date", "Stop_Dte", false, "Stop Date"},
      {"Dependent", "Dependent", false, "Dependent"},
      {"Household_Name", "Household_Name", true, "Household Name"},
      {"Delivery_Type", "Delivery_Type", false, "Delivery Type"},
      {"Default_Route", "Def_Rte", true, "Default Route"},
      {"Monday", "Monday", false, "Monday"},
      {"Tuesday", "Tuesday", false, "Tuesday"},
      {"Wednesday", "Wednesday", false, "Wednesday"},
      {"Thursday", "Thursday", false, "Thursday"},
      {"Friday", "Friday", false, "Friday"},
      {"Saturday", "Saturday", false, "Saturday"},
      {"Sunday", "Sunday", false, "Sunday"},
  };
  return Orders;
}

// The comparison is exact, case included. An unknown name gives no value; callers here dereference
// the result directly, so the names they pass must stay in the table.
std::optional<int> MemberSortOrderIndex(std::string_view IndexName) {
  const auto& Orders = MemberSortOrders();
  for (size_t I = 0; I < Orders.size(); ++I)
    if (IndexName == Orders[I].IndexName) return static_cast<int>(I);
  return std::nullopt;
}

// GridRows reads each of these fields from the copy, so a column added here needs its field in the
// member query too. The table's order is also the column order of the export.
const std::vector<TMemberColumn>& MemberGridColumns() {
  static const std::vector<TMemberColumn> Columns = {
      {"Client_ID", "Client_ID", mcText, true, ""},
      {"First Name", "First_Name", mcText, true, ""},
      {"Last Name", "Last_Name", mcText, true, ""},
      {"Address", "Address1", mcText, true, ""},
      {"City", "City", mcText, true, ""},
      {"Inv~ited", "Invited", mcCheckYN, false, ""},
      {"Conf~irmed", "Confirmed", mcCheckYN, false, ""},
      {"Qty", "Quantity", mcText, false, ""},
      {"Service", "Service_Desc", mcText, true, ""},
      {"Stat~us", "Status", mcText, true, ""},
      {"Start", "Start_Dte", mcText, true, ""},
      {"Stop", "Stop_Dte", mcText, true, ""},
      {"Dep~end", "Dependent", mcText, true, ""},
      {"Household", "Household_Name", mcText, true, ""},
      {"Deliv~Type", "Delivery_Type", mcText, true, ""},
      {"Def~Rte", "Def_Rte", mcText, true, ""},
      {"Mo", "Monday", mcCheckFlag, true, "Delivery Days"},
      {"Tu", "Tuesday", mcCheckFlag, true, "Delivery Days"},
      {"We", "Wednesday", mcCheckFlag, true, "Delivery Days"},
      {"Th", "Thursday", mcCheckFlag, true, "Delivery Days"},
      {"Fr", "Friday", mcCheckFlag, true, "Delivery Days"},
      {"Sa", "Saturday", mcCheckFlag, true, "Delivery Days"},
      {"Su", "Sunday", mcCheckFlag, true, "Delivery Days"},
      {"Added", "Add_Dte", mcText, true, ""},
  };
  return Columns;
}

namespace {

// The copy's filter and the filter pane of each Confirmed filter, in the order of the enumeration.
struct TConfirmedFilterTexts {
  std::string_view Filter, Pane;
};
// Indexed directly by the filter value, so a new filter needs its row at the matching place, and
// the upper bound in the two functions below must move with it.
constexpr TConfirmedFilterTexts ConfirmedFilterTexts[] = {
    {"RecVisible=True", "Filter: None"},
    {"Confirmed='Y' and RecVisible=True", "Filter: Confirmed is Yes"},
    {"Confirmed='N' and RecVisible=True", "Filter: Confirmed is No"},
    {"Confirmed=Null and RecVisible=True", "Filter: Confirmed is Not Known"},
};

}  // namespace

// A value beyond the last filter falls back to the unfiltered texts instead of reading past the
// table.
std::string_view ConfirmedFilterText(TConfirmedFilter Filter) {
  return ConfirmedFilterTexts[Filter <= cfConfirmedUnknown ? Filter : cfNone].Filter;
}

std::string_view ConfirmedFilterPaneText(TConfirmedFilter Filter) {
  return ConfirmedFilterTexts[Filter <= cfConfirmedUnknown ? Filter : cfNone].Pane;
}

// A report without a case of its own gets the full member information template.
std::string_view MemberReportTemplate(TMemberReport Report) {
  switch (Report) {
    case mrPhoneList:
      return "ListMembersPhoneList.rtm";
    case mrAddressLabels:
      return "ListMembersAddressLabel.rtm";
    default:
      return "ListMembersAllInfo.rtm";
  }
}

// Merges a changed row into the complete set of values UpdateSQL needs: the new value where there
// is one, otherwise the old one, otherwise the default in TMemberUpdate. With old Confirmed "N"
// and Quantity 1, and new values holding just Quantity 3, the result is "N" and 3. A blank text
// counts as missing here, while a Quantity of 0 is a value and is kept.
TMemberUpdate MemberUpdateValues(const TMemberValues& Old, const TMemberValues& New) {
  TMemberUpdate U;
  if (New.RecVisible)
    U.RecVisible = *New.RecVisible;
  else if (Old.RecVisible)
    U.RecVisible = *Old.RecVisible;
  if (HasText(New.Invited))
    U.Invited = *New.Invited;
  else if (HasText(Old.Invited))
    U.Invited = *Old.Invited;
  if (HasText(New.Confirmed))
    U.Confirmed = *New.Confirmed;
  else if (HasText(Old.Confirmed))
    U.Confirmed = *Old.Confirmed;
  // Quantity may stay empty when neither side has one; the update then writes null, not 0.
  U.Quantity = New.Quantity ? New.Quantity : Old.Quantity;
  return U;
}

// Builds the chain from member query to provider to copy to data source, but opens nothing: the
// copy stays closed until RefreshListMembers. The handlers capture this object and use FUpdate,
// which is created last; that works because they run only once changes are applied or rows are
// read.
TListMembersRules::TListMembersRules(TDataModuleLists& Lists, int32_t ListID)
    : FLists(Lists), nCurrentListID(ListID) {
  TDataModule1& Module = Lists.Module();
  FProvider = std::make_unique<TDataSetProvider>();
  FProvider->SetName("DataSetProvider1");
  FProvider->SetDataSet(&Lists.QueryListMembers());
  FProvider->SetBeforeUpdateRecord(
      [this](TDataSetProvider&, TDataSet&, TDataSet& Delta, TUpdateKind Kind, bool& Applied) {
        // Inserts and deletions in the grid are not written: removal has statements of its own.
        Applied = true;
        if (Kind != ukModify) return;
        try {
          // Called with false it collects the row's values before the edit, with true those after
          // it.
          const auto Values = [&Delta](bool NewOnes) {
            const auto V = [&](const char* Name) {
              TField* F = Delta.FieldByName(Name);
              return NewOnes ? F->NewValue() : F->OldValue();
            };
            return TMemberValues{BooleanOf(V("RecVisible")), TextOf(V("Invited")),
                                 TextOf(V("Confirmed")), MemberIntegerOf(V("Quantity"))};
          };
          const TMemberUpdate U = MemberUpdateValues(Values(false), Values(true));
          TCairnQuery& Update = *FUpdate;
          Update.Close();
          Update.ParamByName("RecVisible").SetAsBoolean(U.RecVisible);
          Update.ParamByName("Invited").SetAsString(U.Invited);
          Update.ParamByName("Confirmed").SetAsString(U.Confirmed);
          if (U.Quantity)
            Update.ParamByName("Quantity").SetAsInteger(*U.Quantity);
          else
            Update.ParamByName("Quantity").Clear();
          Update.ParamByName("Last_Update").SetAsDateTime(Now());
          Update.ParamByName("Updated_By").SetAsString("(List)");
          // The row is found by its old Record_ID, the key under which it is stored.
          Update.ParamByName("Record_ID")
              .SetAsInteger(
                  static_cast<int32_t>(Delta.FieldByName("Record_ID")->OldValue().AsInteger()));
          Update.ExecSQL();
          Update.Close();
        } catch (const std::exception& E) {
          // The error is kept and not passed on, so one failing row does not stop the rows after
          // it. ApplyChanges shows the collected texts.
          FUpdateErrors.push_back(E.what());
        }
      });
  FCopy = std::make_unique<TClientDataSet>();
  FCopy->SetName("ClientDataSetListMembers");
  FCopy->SetProvider(FProvider.get());
  // Hidden members are refused first, whatever the filter; the Confirmed mark is judged only for
  // the visible ones. The handler reads FFilter at the time of the call, so ToggleConfirmedFilter
  // sets it before having the rows judged again.
  FCopy->SetOnFilterRecord([this](TDataSet& D, bool& Accept) {
    Accept = D.FieldByName("RecVisible")->AsBoolean();
    if (!Accept) return;
    TField& Confirmed = *D.FieldByName("Confirmed");
    switch (FFilter) {
      case cfConfirmedYes:
        Accept = Confirmed.AsString() == "Y";
        break;
      case cfConfirmedNo:
        Accept = Confirmed.AsString() == "N";
        break;
      case cfConfirmedUnknown:
        Accept = Confirmed.IsNull();
        break;
      default:
        break;
    }
  });
  FCopy->SetFilter(ConfirmedFilterText(cfNone));
  FCopy->SetFiltered(true);
  FSource = std::make_unique<TDataSource>();
  FSource->SetName("DataSourceListMembers");
  FSource->SetDataSet(FCopy.get());

  FClientRecord = NewModuleQuery(Module, "QueryClientRecord", ClientRecordSQL);
  FClientRecord->SetReadOnly(true);
  FUpdate = NewModuleQuery(Module, "QueryUpdateListMember", UpdateSQL);
}

// The client record query is linked to FSource, which in turn looks at the copy. Closing and
// unlinking it first means it no longer depends on the order in which the fields are destroyed.
TListMembersRules::~TListMembersRules() {
  FClientRecord->Close();
  FClientRecord->SetDataSource(nullptr);
}

// Looks in the lookup query first and falls back to the lists query, where Locate moves the
// current row. If neither knows the list, the name stays empty and the caption ends after the
// dash.
std::string TListMembersRules::Caption() {
  std::string Name;
  TCairnQuery& Lookup = FLists.QueryListLookup();
  if (Lookup.Active() && !Lookup.IsEmpty()) {
    const Variant Found = Lookup.Lookup("Record_ID", Variant(nCurrentListID), "List_Name");
    if (!Found.IsClear()) Name = Found.AsString();
  }
  if (Name.empty()) {
    TCairnQuery& Lists = FLists.QueryLists();
    if (Lists.Active() && Lists.Locate("Record_ID", Variant(nCurrentListID), {}))
      Name = Lists.FieldByName("List_Name")->AsString();
  }
  // PrintMemberReport cuts this same prefix off to get the bare list name, so change the two
  // together.
  return "List Members - " + Name;
}

// Position 0 means no usable right and ends in an exception; 1 and 2 allow editing; 3 and above
// make the copy read-only. The answer is kept in FReadOnly because LoadCopy sets it on the copy
// again after each load.
void TListMembersRules::ApplyRights(std::string_view Rights) {
  const int Position = RightsLetterPosition(Rights);
  if (Position == 0) throw Exception(MembersRightsErrorText);
  FReadOnly = Position >= 3;
  FCopy->SetReadOnly(FReadOnly);
}

// A row still being edited is not yet in the change log. Posting it first keeps it from being
// missed when changes are counted, filtered or sorted.
void TListMembersRules::PostPending() {
  if (FCopy->Active() && (FCopy->State() == dsEdit || FCopy->State() == dsInsert)) FCopy->Post();
}

// Writes the posted changes to the database and then empties the change log. Rows that failed are
// not tried again: their values stay in the copy until the next reload replaces them with what is
// stored.
void TListMembersRules::ApplyChanges() {
  if (!FCopy->Active()) return;
  PostPending();
  if (FCopy->ChangeCount() == 0) return;
  FUpdateErrors.clear();
  // -1 sets no limit on errors. The handler reports every row as applied in any case and gathers
  // its errors in FUpdateErrors.
  FCopy->ApplyUpdates(-1);
  // Every change counts as handled, written or not; errors are shown once the writing is done.
  FCopy->MergeChangeLog();
  // The texts are moved out before the first message is shown, so the loop does not depend on
  // FUpdateErrors while a prompt is open.
  std::vector<std::string> Errors = std::move(FUpdateErrors);
  FUpdateErrors.clear();
  for (const std::string& E : Errors) FLists.Module().Prompt().Show(pkError, E);
}

// Reads the list afresh into a packet, widens the packet by the sort key columns and loads it into
// the copy. The member query is closed before and after, since the copy needs it only while
// reading. Edits not yet written would be lost, so RefreshListMembers applies them first.
void TListMembersRules::LoadCopy() {
  TParams Params;
  Params.Add("List_ID", ftInteger, Variant(nCurrentListID));
  TCairnQuery& Source = FLists.QueryListMembers();
  Source.Close();
  TDataPacket Packet = FProvider->GetRecords(&Params);
  Source.Close();
  // The sort keys of the case-insensitive orders.
  for (const TMemberSortOrder& Order : MemberSortOrders()) {
    if (!Order.CaseInsensitive) continue;
    // The column count stands for "not found": if no column has the order's name, At keeps that
    // value and the order gets no key.
    size_t At = Packet.Columns.size();
    for (size_t I = 0; I < Packet.Columns.size(); ++I)
      if (SameName(Packet.Columns[I].Name, Order.Field)) At = I;
    if (At == Packet.Columns.size()) continue;
    // The key takes over the type and size of its field but is not required, because a null field
    // gets a null key.
    TDataPacket::TColumn Key = Packet.Columns[At];
    Key.Name = SortKeyField(Order.Field);
    Key.Required = false;
    Packet.Columns.push_back(Key);
    // Each row gets one value for each added column, which keeps values and columns in step.
    // "Oslo" and "OSLO" both get the key "OSLO" and so sort together.
    for (std::vector<Variant>& Row : Packet.Rows)
      Row.push_back(Row[At].IsClear() ? Null() : Variant(AnsiUpperCase(Row[At].AsString())));
  }
  FMemberCount = static_cast<int32_t>(Packet.Rows.size());
  FCopy->LoadFromPacket(Packet);
  for (const TMemberSortOrder& Order : MemberSortOrders())
    if (Order.CaseInsensitive)
      if (TField* Key = FCopy->FindField(SortKeyField(Order.Field))) Key->SetVisible(false);
  FCopy->SetReadOnly(FReadOnly);
}

// Writes what is pending, reloads the list and returns to the last name order without grouping.
// The Confirmed filter stays on. A caller that wants to keep another order must save it beforehand
// and set it again, as HideDeliveryDays does.
void TListMembersRules::RefreshListMembers() {
  FCopy->DisableControls();
  TScopeExit Enable([this] { FCopy->EnableControls(); });
  if (FCopy->Active()) ApplyChanges();
  FClientRecord->Close();
  // Unlinked during the reload so that the client query does not follow a copy that is being
  // closed and refilled; it is linked and opened again once the rows are there.
  FClientRecord->SetDataSource(nullptr);
  FCopy->Close();
  LoadCopy();
  FClientRecord->SetDataSource(FSource.get());
  FLists.Module().OpenQuery(*FClientRecord);
  // Sorted by last name after every reload.
  FSortOrder = *MemberSortOrderIndex("Last_Name");
  FGroupingField.clear();
  SetSortOrder(FSortOrder);
}

// Without a Confirmed filter this is the number of rows last loaded; with one, the copy is walked
// and the members that pass are counted.
std::string TListMembersRules::CountPaneText() {
  int32_t Count = FMemberCount;
  // Each of the three filters shows the members it leaves (the "not checked" one as well).
  if (FFilter != cfNone) {
    std::optional<int64_t> Sum;
    Totals(Count, Sum);
  }
  return "Members: " + std::to_string(Count);
}

// Choosing the filter that is already on switches it off; choosing another replaces it.
void TListMembersRules::ToggleConfirmedFilter(TConfirmedFilter Filter) {
  PostPending();
  FFilter = FFilter == Filter ? cfNone : Filter;
  ApplyFilter();
}

void TListMembersRules::ApplyFilter() {
  FCopy->SetFilter(ConfirmedFilterText(FFilter));
  // The filter is judged again for every row.
  FCopy->SetFiltered(true);
}

// An index outside the table is ignored and the current order stays. FGroupingField is left alone,
// so a caller that changes the grouping sets it after this call.
void TListMembersRules::SetSortOrder(int Index) {
  const auto& Orders = MemberSortOrders();
  if (Index < 0 || Index >= static_cast<int>(Orders.size())) return;
  FSortOrder = Index;
  if (!FCopy->Active()) return;
  PostPending();
  const TMemberSortOrder& Order = Orders[static_cast<size_t>(Index)];
  FCopy->SetIndexFieldNames(Order.CaseInsensitive ? SortKeyField(Order.Field) : Order.Field);
}

// Sorts by the clicked column and answers False, changing nothing, for a column without an order,
// such as Address1 or Add_Dte. A grouped column also becomes the grouping field; any other
// sortable column clears it.
bool TListMembersRules::SortByColumn(std::string_view Field) {
  struct TColumnOrder {
    const char* Field;
    const char* Order;
    bool Grouped;
  };
  static constexpr TColumnOrder ColumnOrders[] = {
      {"Client_ID", "Client_ID", false},
      {"First_Name", "First_Name", false},
      {"Last_Name", "Last_Name", false},
      {"Invited", "Invited", false},
      {"Confirmed", "Confirmed", false},
      {"Status", "Status", false},
      {"Delivery_Type", "Delivery_Type", false},
      {"Quantity", "Quantity", false},
      {"Dependent", "Dependent", false},
      {"Start_Dte", "Start_Date", false},
      {"Stop_Dte", "Stop_Date", false},
      {"City", "City", true},
      {"Service_Desc", "Service", true},
      {"Def_Rte", "Default_Route", true},
      {"Household_Name", "Household_Name", true},
      {"Monday", "Monday", true},
      {"Tuesday", "Tuesday", true},
      {"Wednesday", "Wednesday", true},
      {"Thursday", "Thursday", true},
      {"Friday", "Friday", true},
      {"Saturday", "Saturday", true},
      {"Sunday", "Sunday", true},
  };
  for (const TColumnOrder& C : ColumnOrders) {
    if (!SameName(Field, C.Field)) continue;
    // Each order name in the table above must also be an index name in MemberSortOrders, since the
    // result is dereferenced unchecked.
    SetSortOrder(*MemberSortOrderIndex(C.Order));
    FGroupingField = C.Grouped ? C.Field : "";
    return true;
  }
  return false;
}

// Finds the first row, in the current order and filter, whose sorted field starts with the text,
// ignoring case, and stays on it. Without a match the former row is current again. An empty text
// matches the first row.
bool TListMembersRules::IncrementalSearch(std::string_view Text) {
  if (!FCopy->Active() || FCopy->IsEmpty()) return false;
  PostPending();
  const std::string Wanted = AnsiUpperCase(Text);
  TField& Field = *FCopy->FieldByName(MemberSortOrders()[static_cast<size_t>(FSortOrder)].Field);
  const TBookmark Start = FCopy->GetBookmark();
  FCopy->DisableControls();
  TScopeExit Enable([this] { FCopy->EnableControls(); });
  for (FCopy->First(); !FCopy->Eof(); FCopy->Next())
    if (AnsiUpperCase(Field.AsString()).starts_with(Wanted)) return true;
  FCopy->GotoBookmark(Start);
  return false;
}

// Counts the rows that have a client and adds up their quantities, over the rows the filter lets
// through. Quantities of 2, null and 3 give 5; if all are null, Sum stays empty, which
// SumQuantityText shows as 0. The current row is restored at the end.
void TListMembersRules::Totals(int32_t& Count, std::optional<int64_t>& Sum) {
  Count = 0;
  Sum.reset();
  if (!FCopy->Active() || FCopy->IsEmpty()) return;
  const TBookmark Start = FCopy->GetBookmark();
  FCopy->DisableControls();
  TScopeExit Back([&] {
    FCopy->GotoBookmark(Start);
    FCopy->EnableControls();
  });
  TField& ClientID = *FCopy->FieldByName("Client_ID");
  TField& Quantity = *FCopy->FieldByName("Quantity");
  for (FCopy->First(); !FCopy->Eof(); FCopy->Next()) {
    if (!ClientID.IsNull()) ++Count;
    if (!Quantity.IsNull()) Sum = Sum.value_or(0) + Quantity.AsInteger();
  }
}

std::string TListMembersRules::SumQuantityText() {
  int32_t Count = 0;
  std::optional<int64_t> Sum;
  Totals(Count, Sum);
  return std::to_string(Sum.value_or(0));
}

std::string TListMembersRules::CountClientsText() {
  int32_t Count = 0;
  std::optional<int64_t> Sum;
  Totals(Count, Sum);
  return std::to_string(Count);
}

// Applies Change to the rows with these IDs and posts them to the copy; nothing reaches the
// database until ApplyChanges runs, which the callers bring about through RefreshListMembers. IDs
// that are not in the copy are passed over. The current row is not restored.
void TListMembersRules::ForEachRow(const std::vector<int32_t>& RecordIDs,
                                   const std::function<void(TDataSet& Row)>& Change) {
  if (!FCopy->Active() || RecordIDs.empty()) return;
  PostPending();
  const std::unordered_set<int32_t> Wanted(RecordIDs.begin(), RecordIDs.end());
  // Without order and filter every row is visited once, and each change keeps the rows where
  // they are.
  const std::string Order = FCopy->IndexFieldNames();
  FCopy->DisableControls();
  TScopeExit Restore([&] {
    // The row is still in edit only if Change or Post threw; its half-made change is dropped
    // before filter and order are put back.
    if (FCopy->State() == dsEdit) FCopy->Cancel();
    FCopy->SetFiltered(true);
    FCopy->SetIndexFieldNames(Order);
    FCopy->EnableControls();
  });
  FCopy->SetIndexFieldNames("");
  FCopy->SetFiltered(false);
  TField& Key = *FCopy->FieldByName("Record_ID");
  for (FCopy->First(); !FCopy->Eof(); FCopy->Next()) {
    if (!Wanted.contains(Key.AsInteger())) continue;
    FCopy->Edit();
    Change(*FCopy);
    FCopy->Post();
  }
}

// Runs one statement over the whole list, hidden and filtered-out members included. The SQL must
// have a :List_ID parameter; Field names one more text parameter, and an empty Field means there
// is none. The copy is out of date afterwards, so callers reload it.
void TListMembersRules::ExecOverList(std::string_view SQL, std::string_view Field,
                                     std::string_view Value) {
  TDataModule1& Module = FLists.Module();
  Module.RequireRight(rkWrite);
  // Must come before the statement. A pending edit would otherwise be written by the following
  // reload, on top of the result: a row edited to "Y" would be "Y" again after all were set to
  // "N".
  ApplyChanges();
  TCairnQuery& Statement = Module.Query("QueryGeneric");
  Statement.Close();
  Statement.SetSQLText(SQL);
  if (!Field.empty()) Statement.ParamByName(Field).SetAsString(Value);
  Statement.ParamByName("List_ID").SetAsInteger(nCurrentListID);
  Statement.SetOnQueryProgress([this](TDataSet&, uint16_t Percent, bool&) {
    if (OnProgress) OnProgress(Percent);
  });
  // QueryGeneric is shared, so the progress handler, which refers to this object, is taken off
  // again even when the statement fails. The last call sets the progress back to 0.
  TScopeExit Detach([&Statement, this] {
    Statement.SetOnQueryProgress({});
    Statement.Close();
    if (OnProgress) OnProgress(0);
  });
  Statement.ExecSQL();
}

void TListMembersRules::SetAllInvited(bool Checked) {
  ExecOverList("Update List_Members set Invited = :Invited where List_ID = :List_ID", "Invited",
               Checked ? "Y" : "N");
  RefreshListMembers();
}

void TListMembersRules::SetAllConfirmed(bool Checked) {
  ExecOverList("Update List_Members set Confirmed = :Confirmed where List_ID = :List_ID",
               "Confirmed", Checked ? "Y" : "N");
  RefreshListMembers();
}

// Changes the chosen rows in the copy; the reload that follows first writes them to the database.
// The right is checked beforehand, so that without it the copy is not touched. SetSelectedQuantity
// and HideSelected work the same way.
void TListMembersRules::SetSelectedConfirmed(const std::vector<int32_t>& RecordIDs, bool Checked) {
  FLists.Module().RequireRight(rkWrite);
  ForEachRow(RecordIDs, [Checked](TDataSet& Row) {
    Row.FieldByName("Confirmed")->SetAsString(Checked ? "Y" : "N");
  });
  RefreshListMembers();
}

void TListMembersRules::SetSelectedQuantity(const std::vector<int32_t>& RecordIDs,
                                            int32_t Quantity) {
  FLists.Module().RequireRight(rkWrite);
  // The limits belong to the range: 0 and 999 are accepted. The check comes before the first row
  // is changed, so a refused quantity changes none.
  if (Quantity < 0 || Quantity > 999)
    throw Exception("The quantity must be a whole number from 0 to 999.");
  ForEachRow(RecordIDs,
             [Quantity](TDataSet& Row) { Row.FieldByName("Quantity")->SetAsInteger(Quantity); });
  RefreshListMembers();
}

void TListMembersRules::HideSelected(const std::vector<int32_t>& RecordIDs) {
  FLists.Module().RequireRight(rkWrite);
  ForEachRow(RecordIDs, [](TDataSet& Row) { Row.FieldByName("RecVisible")->SetAsBoolean(false); });
  RefreshListMembers();
}

void TListMembersRules::MakeAllVisible() {
  ExecOverList("Update List_Members set RecVisible = True where List_ID = :List_ID", "", "");
  RefreshListMembers();
}

// Hides the members that have a delivery on at least one of the chosen days. The IDs are collected
// first and the rows changed in a second pass. If no day is chosen, no member is hidden, but the
// copy is still reloaded.
void TListMembersRules::HideDeliveryDays(const std::vector<bool>& SundayFirst) {
  FLists.Module().RequireRight(rkWrite);
  if (!FCopy->Active()) return;
  std::vector<TField*> Days;
  for (size_t I = 0; I < DayFlagsSundayFirst.size() && I < SundayFirst.size(); ++I)
    if (SundayFirst[I]) Days.push_back(FCopy->FieldByName(DayFlagsSundayFirst[I]));
  std::vector<int32_t> Hide;
  {
    PostPending();
    const std::string Order = FCopy->IndexFieldNames();
    FCopy->DisableControls();
    TScopeExit Restore([&] {
      FCopy->SetFiltered(true);
      FCopy->SetIndexFieldNames(Order);
      FCopy->EnableControls();
    });
    FCopy->SetIndexFieldNames("");
    // The Confirmed filter is lifted for the search, so members it keeps out of view are hidden as
    // well.
    FCopy->SetFiltered(false);
    TField& Key = *FCopy->FieldByName("Record_ID");
    const int32_t Total = FCopy->RecordCount();
    int32_t Visited = 0;
    for (FCopy->First(); !FCopy->Eof(); FCopy->Next()) {
      if (std::any_of(Days.begin(), Days.end(), [](TField* F) { return F->AsBoolean(); }))
        Hide.push_back(Key.AsInteger());
      // With 200 rows, the 50th gives 25. The 100LL makes the product 64 bits wide, so it cannot
      // overflow for large counts.
      if (OnProgress && Total > 0) OnProgress(static_cast<int>(++Visited * 100LL / Total));
    }
  }
  ForEachRow(Hide, [](TDataSet& Row) { Row.FieldByName("RecVisible")->SetAsBoolean(false); });
  if (OnProgress) OnProgress(0);
  // The reload goes back to last name order and clears the grouping, so both are saved here and
  // set again after it.
  const int Order = FSortOrder;
  const std::string Grouping = FGroupingField;
  RefreshListMembers();
  SetSortOrder(Order);
  FGroupingField = Grouping;
  FCopy->First();
}

// Deletes the stored row and then takes it out of the copy. MergeChangeLog clears the whole log,
// not just this deletion, so other changes must have been written before; RemoveSelected calls
// ApplyChanges for that reason.
void TListMembersRules::RemoveMember(int32_t RecordID) {
  TCairnQuery& Statement = FLists.Module().Query("QueryGeneric");
  Statement.Close();
  Statement.SetSQLText("Delete from List_Members where Record_ID = :Record_ID");
  Statement.ParamByName("Record_ID").SetAsInteger(RecordID);
  TScopeExit Close([&Statement] { Statement.Close(); });
  Statement.ExecSQL();
  // The row leaves the copy without a change to write back.
  if (FCopy->Locate("Record_ID", Variant(RecordID), {})) {
    FCopy->Delete();
    FCopy->MergeChangeLog();
  }
}

// With fewer than two rows selected, the current member is the one removed and the question is in
// the singular; without a current member nothing happens. Answers True only after the removal and
// the reload.
bool TListMembersRules::RemoveSelected(const std::vector<int32_t>& RecordIDs,
                                       std::optional<int32_t> Current) {
  TDataModule1& Module = FLists.Module();
  Module.RequireRight(rkWrite);
  if (!FCopy->Active()) return false;
  PostPending();
  std::vector<int32_t> Rows = RecordIDs;
  const bool Single = Rows.size() < 2;
  if (Single) {
    if (!Current) return false;
    Rows = {*Current};
  }
  if (Module.Prompt().Ask(pkConfirmation, Single ? RemoveMemberText : RemoveMembersText, pbYesNo) !=
      paYes)
    return false;
  ApplyChanges();
  for (const int32_t ID : Rows) RemoveMember(ID);
  RefreshListMembers();
  return true;
}

bool TListMembersRules::RemoveAll() {
  TDataModule1& Module = FLists.Module();
  Module.RequireRight(rkWrite);
  if (Module.Prompt().Ask(pkConfirmation, RemoveAllMembersText, pbYesNo) != paYes) return false;
  ExecOverList("Delete from List_Members where List_ID = :List_ID", "", "");
  RefreshListMembers();
  return true;
}

// Answering No drops just the row being edited; changes posted earlier are still written by
// ApplyChanges before the copy closes.
void TListMembersRules::CloseMembers() {
  FClientRecord->Close();
  if (!FCopy->Active()) return;
  if (FCopy->State() == dsEdit || FCopy->State() == dsInsert) {
    if (FLists.Module().Prompt().Ask(pkConfirmation, SaveBeforeClosingMembersText, pbYesNo) ==
        paYes)
      FCopy->Post();
    else
      FCopy->Cancel();
  }
  ApplyChanges();
  FCopy->Close();
}

// Gives the rows as the user sees them, in the current order and filter and with their display
// texts. Titles and values both follow MemberGridColumns, which keeps them lined up. A closed or
// empty copy still gives the title and the headings.
TGridExport TListMembersRules::GridRows() {
  TGridExport Grid;
  Grid.Title = Caption();
  for (const TMemberColumn& C : MemberGridColumns()) Grid.Columns.push_back(PlainTitle(C.Title));
  if (!FCopy->Active() || FCopy->IsEmpty()) return Grid;
  PostPending();
  std::vector<TField*> Fields;
  for (const TMemberColumn& C : MemberGridColumns()) Fields.push_back(FCopy->FieldByName(C.Field));
  const TBookmark Start = FCopy->GetBookmark();
  FCopy->DisableControls();
  TScopeExit Back([&] {
    FCopy->GotoBookmark(Start);
    FCopy->EnableControls();
  });
  for (FCopy->First(); !FCopy->Eof(); FCopy->Next()) {
    std::vector<std::string> Row;
    for (TField* F : Fields) Row.push_back(F->DisplayText());
    Grid.Rows.push_back(std::move(Row));
  }
  return Grid;
}

void TListMembersRules::Export(std::string_view TypeLetter, const std::string& FileName) {
  WriteGridExport(GridRows(), TypeLetter, FileName);
}

// An EAbort ends the report silently, and its handler must stand first because the general one
// would log and show it. Other errors go to the log and to the user, not to the caller.
void TListMembersRules::PrintReport(TMemberReport Report, TReportPort& Port) {
  try {
    PrintMemberReport(Report, Port);
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    LogError("TListMembersRules.PrintReport", E.what());
    FLists.Module().Prompt().Show(pkWarning, E.what());
  }
}

// Settles a row in edit, loads the template and prints to the screen. The address labels read the
// member query; the other reports read the copy and so keep the grid's order and filter. A missing
// template ends it with a warning before any data is opened.
void TListMembersRules::PrintMemberReport(TMemberReport Report, TReportPort& Port) {
  TDataModule1& Module = FLists.Module();
  if (FCopy->Active() && (FCopy->State() == dsEdit || FCopy->State() == dsInsert)) {
    if (Module.Prompt().Ask(pkConfirmation, SaveBeforePrintingText, pbYesNo) == paYes)
      FCopy->Post();
    else
      FCopy->Cancel();
  }
  std::string FileName = DataDirectoryPath(Module);
  // The slash is added only where it is missing: "data" and "data/" lead to the same file. An
  // empty directory leaves the bare template name.
  if (!FileName.empty() && FileName.back() != '/') FileName += '/';
  FileName += MemberReportTemplate(Report);
  Port.Reset();
  if (!Port.LoadFromFile(FileName)) {
    Module.Prompt().Show(pkWarning, std::string(MissingTemplateText) + FileName);
    return;
  }
  std::optional<TBookmark> Start;
  if (FCopy->Active() && !FCopy->IsEmpty()) {
    // Printing moves through the copy, so the user's row is remembered here and made current again
    // by the scope exit below.
    Start = FCopy->GetBookmark();
    FCopy->First();
  }
  TCairnQuery& Members = FLists.QueryListMembers();
  // The labels read the member query itself, opened for the report, with a client record of
  // their own following it.
  // In the order they lean on one another, so that they go in the reverse.
  std::unique_ptr<TDataSource> LabelSource;
  std::unique_ptr<TCairnQuery> LabelClient;
  std::unique_ptr<TDataSource> LabelClientSource;
  TScopeExit Back([&] {
    Port.Reset();
    if (LabelClient) LabelClient->Close();
    // The member query is closed here only if the labels opened it; LabelSource tells the two
    // cases apart.
    if (LabelSource) Members.Close();
    if (Start && FCopy->Active()) FCopy->GotoBookmark(*Start);
  });
  TDataSource* Source = FSource.get();
  TDataSource* ClientSource = nullptr;
  std::unique_ptr<TDataSource> ClientRecordSource;
  if (Report == mrAddressLabels) {
    Members.Close();
    Members.ParamByName("List_ID").SetAsInteger(nCurrentListID);
    Module.OpenQuery(Members);
    LabelSource = std::make_unique<TDataSource>();
    LabelSource->SetDataSet(&Members);
    Source = LabelSource.get();
    LabelClient = NewModuleQuery(Module, "QueryLabelClient", ClientRecordSQL);
    LabelClient->SetReadOnly(true);
    LabelClient->SetDataSource(LabelSource.get());
    Module.OpenQuery(*LabelClient);
    LabelClientSource = std::make_unique<TDataSource>();
    LabelClientSource->SetDataSet(LabelClient.get());
    ClientSource = LabelClientSource.get();
  } else {
    ClientRecordSource = std::make_unique<TDataSource>();
    ClientRecordSource->SetDataSet(FClientRecord.get());
    ClientSource = ClientRecordSource.get();
  }
  TDBPipeline Pipeline("DBPipelineListMembers", *Source);
  // The pipeline must leave its data set open after printing: the copy and the client record are
  // still in use by the grid.
  Pipeline.SetCloseDataSource(false);
  // The member's client record, for what the member query does not hold (phones, state, ZIP).
  TDBPipeline Client("DBPipelineListMemberClient", *ClientSource);
  Client.SetCloseDataSource(false);
  Port.Parameters["List_Name"] = Caption().substr(std::string_view("List Members - ").size());
  Port.Pipelines = {&Pipeline, &Client};
  Port.Device = rdScreen;
  Port.Print();
}

}  // namespace bv

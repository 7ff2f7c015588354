/*
 * Builds the list module's queries and tables on the main data module's session and database, and
 * ties the record rules to the events of the live list query. The constructor makes the datasets,
 * then binds the events and opens the pickers and the lists last, since opening the lists already
 * runs a handler that needs the services query. Saving a list passes through the before-post stamp
 * and the post, then either the flush and picker refresh or the post-error message. The reopen
 * methods note the current key before closing a query, so that they can find the row again
 * afterwards.
 */
#include "lists/data_module_lists.h"

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/rules_support.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "engine/support/engine_exception.h"

namespace bv {

using namespace cairn;

namespace {

// Shared by the live list query and the read-only picker. The Reason value must stay the one
// QueryListsAfterInsert writes, or a newly saved list would be missing the next time either query
// is opened.
constexpr std::string_view ListsSQL =
    "Select * from Lists\r\nwhere Reason='LST'\r\norder by List_Name";

// Inner joins with the client and the list, so that a membership without a client row is not
// shown; the household and service may be missing.
constexpr std::string_view ListMembersSQL =
    "Select List_Members.Record_ID, List_Members.Person_ID, List_Members.Client_ID, "
    "List_Members.RecVisible, List_Members.Invited, List_Members.Confirmed, "
    "List_Members.Quantity, List_Members.Last_Update, Clients.First_Name, Clients.Last_Name, "
    "Clients.Address1, Clients.City, Clients.Svcs_Used, Clients.Status, Clients.Start_Dte, "
    "Clients.Stop_Dte, Clients.Delivery_Type, Clients.Dependent, Clients.Def_Rte, "
    "Clients.Monday, Clients.Tuesday, Clients.Wednesday, Clients.Thursday, Clients.Friday, "
    "Clients.Saturday, Clients.Sunday, Clients.Add_Dte, Households.Household_Name, "
    "Services.Service_Desc, Lists.List_Name\r\n"
    "from List_Members\r\n"
    "join Clients on List_Members.Person_ID = Clients.Person_ID\r\n"
    "left outer join Households on Clients.Household_ID = Households.Household_ID\r\n"
    "left outer join Services on Clients.Svcs_Used = Services.Service_ID\r\n"
    "join Lists on List_Members.List_ID = Lists.Record_ID\r\n"
    "Where List_Members.List_ID = :List_ID";

// CreateListFields looks service names up in this result, so a list whose service is not of type D
// finds no name here.
constexpr std::string_view ServicesSQL =
    "Select Service_Desc, Service_ID from Services where Service_Type = 'D' order by "
    "Service_Desc nocase";
constexpr std::string_view ItemsSQL =
    "Select Item_ID, Meal_Item from Items order by Meal_Item nocase";
constexpr std::string_view ClientLookUpSQL =
    "Select Person_ID, Client_ID, Last_Name+', '+First_Name as Last_First, Address1, City, "
    "State, ZIP, Phone, Status from Clients Order by Last_First NoCase";
// Unlike ListsSQL this has no Reason condition, so a name is also found on rows of Lists that the
// list query leaves out.
constexpr std::string_view ListIDFromNameSQL =
    "Select Record_ID from Lists where List_Name = :List_Name";

// The stored columns as persistent fields, then the assigned service looked up by its number.
void CreateListFields(TCairnQuery& Lists, TCairnQuery& Services) {
  // The before-open event runs this on each open, so the fields made for the previous open have to
  // go first, or they would be added a second time.
  Lists.Fields().Clear();
  // Marks the definitions as out of date so that Update reads the columns again instead of keeping
  // what it had.
  Lists.FieldDefs().SetUpdated(false);
  Lists.FieldDefs().Update();
  for (int32_t I = 0; I < Lists.FieldDefs().Count(); ++I) {
    TFieldDef* Def = Lists.FieldDefs()[I];
    if (Def->DataType() != ftUnknown && !Def->Attributes().Contains(faHiddenCol))
      Def->CreateField(&Lists);
  }
  // This field stores nothing in Lists: it takes the row's Service_Used, finds the services row
  // with that Service_ID and shows its Service_Desc. The services query therefore has to be open
  // while the lists are shown.
  auto* Named = Lists.Fields().Add<TStringField>("Service_Used_Named", fkLookup);
  Named->SetSize(40);
  Named->SetDisplayLabel("Assigned Service");
  Named->SetKeyFields("Service_Used");
  Named->SetLookupDataSet(&Services);
  Named->SetLookupKeyFields("Service_ID");
  Named->SetLookupResultField("Service_Desc");
}

// Only spaces count as blank: an empty string and "   " give true, a tab gives false.
bool IsBlank(std::string_view Text) {
  return Text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

// The size test comes first, so Code[0] is not read from an empty code. With "CUNI", the code "N"
// is found at index 2 and gives 3, while "CU" gives 0 although it occurs in the string. Callers
// cast the result to their choice types, so reordering a code string changes what stored rows
// mean.
int OptionPosition(std::string_view Codes, std::string_view Code) {
  if (Code.size() != 1) return 0;
  const size_t At = Codes.find(Code[0]);
  return At == std::string_view::npos ? 0 : static_cast<int>(At) + 1;
}

std::string ListPostErrorText(const std::exception& E) {
  if (const auto* Engine = dynamic_cast<const ECairnEngineError*>(&E)) {
    if (Engine->ErrorCode() == 9729) return std::string(DuplicateListNameText);
    if (Engine->ErrorCode() == 9732) return std::string(BlankListNameText);
  }
  return E.what();
}

TDataModuleLists::TDataModuleLists(TDataModule1& Module) : FModule(Module) {
  FQueryLists = NewModuleQuery(Module, "QueryLists", ListsSQL);
  FQueryLists->SetRequestLive(true);
  // A second query over the same statement has its own current row, so moving through a picker
  // does not move the list being edited.
  FQueryListLookup = NewModuleQuery(Module, "QueryListLookup", ListsSQL);
  FQueryListLookup->SetReadOnly(true);
  FQueryListMembers = NewModuleQuery(Module, "QueryListMembers", ListMembersSQL);
  FQueryListMembers->SetRequestLive(true);
  FQueryServices = NewModuleQuery(Module, "QueryServices", ServicesSQL);
  FQueryServices->SetReadOnly(true);
  FQueryItems = NewModuleQuery(Module, "QueryItems", ItemsSQL);
  FQueryItems->SetReadOnly(true);
  FQueryClientLookUp = NewModuleQuery(Module, "QueryClientLookUp", ClientLookUpSQL);
  FQueryClientLookUp->SetReadOnly(true);
  // Not opened with the others, as it needs a name first; ListIDFromName opens and closes it for
  // each question.
  FQueryGetListIDFromListName =
      NewModuleQuery(Module, "QueryGetListIDFromListName", ListIDFromNameSQL);
  // Both tables are only made here and stay closed; a fulfilment run opens them itself and closes
  // them at its end.
  FTableEpisodicDeliveries =
      NewModuleTable(Module, "TableEpisodicDeliveries", "EpisodicDeliveries");
  FTableDefaultItems = NewModuleTable(Module, "TableDefaultItems", "Default_Items");

  FDataSourceLists = std::make_unique<TDataSource>();
  FDataSourceLists->SetName("DataSourceLists");
  FDataSourceLists->SetDataSet(FQueryLists.get());

  TCairnQuery& Lists = *FQueryLists;
  // The handler reads FQueryServices through this object when the query opens, so the services
  // query must exist by then and live as long as the lists stay open.
  Lists.SetBeforeOpen(
      [this](TDataSet& D) { CreateListFields(static_cast<TCairnQuery&>(D), *FQueryServices); });
  // A reading user's letter refuses every change however it is asked for.
  const auto Gate = [this](TDataSet&) { FModule.RequireRight(rkWrite); };
  Lists.SetBeforeInsert(Gate);
  Lists.SetBeforeEdit(Gate);
  Lists.SetBeforeDelete(Gate);
  // The defaults are set after the insert has begun, because field values can only be assigned
  // once the new row is in its insert state.
  Lists.SetAfterInsert([this](TDataSet& D) { QueryListsAfterInsert(D); });
  Lists.SetBeforePost([this](TDataSet& D) { QueryListsBeforePost(D); });
  Lists.SetAfterPost([this](TDataSet& D) { QueryListsAfterPost(D); });
  // QueryListsPostError has already told the user, so daAbort ends the save without the same error
  // being reported again.
  Lists.SetOnPostError([this](TDataSet& D, EDatabaseError& E, TDataAction& Action) {
    QueryListsPostError(D, E);
    Action = daAbort;
  });

  TCairnQuery& Members = *FQueryListMembers;
  Members.SetAfterInsert([this](TDataSet& D) {
    D.FieldByName("Create_Date")->SetAsDateTime(Today());
    D.FieldByName("Updated_By")->SetAsString(FModule.cUserName);
  });
  Members.SetBeforePost([this](TDataSet& D) {
    D.FieldByName("Last_Update")->SetAsDateTime(Now());
    D.FieldByName("Updated_By")->SetAsString(FModule.cUserName);
  });

  // Has to stay last: opening the list query fires the before-open handler bound above, which
  // builds its fields.
  DataModuleCreate();
}

// An exception leaving a destructor would end the program, so a failure to close is only logged.
TDataModuleLists::~TDataModuleLists() {
  try {
    DataModuleDestroy();
  } catch (...) {
    LogException("TDataModuleLists", std::current_exception());
  }
}

// The query comes back closed and belongs to the caller, who binds events and parameters before
// opening it.
std::unique_ptr<TCairnQuery> NewModuleQuery(TDataModule1& Module, std::string_view Name,
                                            std::string_view SQL) {
  auto Query = std::make_unique<TCairnQuery>();
  Query->SetName(Name);
  Query->SetSessionName(Module.CairnSession1.SessionName());
  Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  Query->SetSQLText(SQL);
  return Query;
}

std::unique_ptr<TCairnTable> NewModuleTable(TDataModule1& Module, std::string_view Name,
                                            std::string_view TableName) {
  auto Table = std::make_unique<TCairnTable>();
  Table->SetName(Name);
  Table->SetSessionName(Module.CairnSession1.SessionName());
  Table->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  Table->SetTableName(TableName);
  return Table;
}

// Services are opened before the lists because the lists look service names up in them. One try
// covers the whole loop, so the first exception leaves the queries after it closed: if the client
// picker fails, items and lists are not opened. The member query is left out, as it needs a
// List_ID.
void TDataModuleLists::DataModuleCreate() {
  try {
    for (TCairnQuery* Query : {FQueryServices.get(), FQueryListLookup.get(),
                               FQueryClientLookUp.get(), FQueryItems.get(), FQueryLists.get()})
      FModule.OpenQuery(*Query);
  } catch (const std::exception& E) {
    LogError("TDataModuleLists.DataModuleCreate", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

// The lists go first, while the services query their lookup field reads from is still open.
void TDataModuleLists::DataModuleDestroy() {
  for (TCairnQuery* Query : {FQueryLists.get(), FQueryServices.get(), FQueryListLookup.get(),
                             FQueryClientLookUp.get(), FQueryItems.get()})
    Query->Close();
  FTableEpisodicDeliveries->Close();
  FTableDefaultItems->Close();
}

// Each letter must occur in the matching code string of the header: "I" is the fourth place of
// CheckboxSettingCodes, "C" the first of ServiceMethodCodes and "S" the second of ItemMethodCodes.
// The cleared numbers stay null, which fulfilment reads as not chosen rather than as a key of 0.
void TDataModuleLists::QueryListsAfterInsert(TDataSet& D) {
  D.FieldByName("Reason")->SetAsString("LST");
  D.FieldByName("Add_Mode")->SetAsString("A");
  D.FieldByName("Active_Only")->SetAsString("Y");
  D.FieldByName("Checkbox_Setting")->SetAsString("I");
  D.FieldByName("Service_Method")->SetAsString("C");
  D.FieldByName("Service_Used")->Clear();
  D.FieldByName("Item_Method")->SetAsString("S");
  D.FieldByName("Item_to_Deliver")->Clear();
  D.FieldByName("Quantity")->Clear();
  D.FieldByName("Create_Date")->SetAsDateTime(Today());
  D.FieldByName("Updated_By")->SetAsString(FModule.cUserName);
}

// Runs before the row is written, so the stamp is part of the same save. Updated_By replaces the
// name set at insert and thus holds the last editor.
void TDataModuleLists::QueryListsBeforePost(TDataSet& D) {
  D.FieldByName("Last_Update")->SetAsDateTime(Now());
  D.FieldByName("Updated_By")->SetAsString(FModule.cUserName);
}

// The dataset must be a TCairnQuery, since the cast is not checked. Dialogs may bind this handler
// to a list query of their own, and for those only the flush is done; the picker is refreshed just
// for the module's own query, and only if it was open.
void TDataModuleLists::QueryListsAfterPost(TDataSet& D) {
  static_cast<TCairnQuery&>(D).FlushBuffers();
  // The pickers offer the list as saved.
  if (&D == FQueryLists.get() && FQueryListLookup->Active()) {
    FQueryListLookup->Close();
    FModule.OpenQuery(*FQueryListLookup);
  }
}

// The user sees the reworded text, while the log keeps the error's own message. A name of spaces
// only counts as blank here. FindField is used so that a query without a List_Name column keeps
// the original text instead of raising a second error.
void TDataModuleLists::QueryListsPostError(TDataSet& D, EDatabaseError& E) {
  std::string Text = ListPostErrorText(E);
  // The dataset checks the required name before the engine would.
  if (!dynamic_cast<ECairnEngineError*>(&E))
    if (TField* Name = D.FindField("List_Name"); Name && IsBlank(Name->AsString()))
      Text = BlankListNameText;
  LogError("QueryLists.PostError", E.what());
  FModule.Prompt().Show(pkError, Text);
}

bool TDataModuleLists::ListEditing() const {
  return FQueryLists->State() == dsEdit || FQueryLists->State() == dsInsert;
}

// A row whose Record_ID is still null gives none as well, so a caller does not mistake 0 for a
// key.
std::optional<int32_t> TDataModuleLists::CurrentListID() const {
  if (!FQueryLists->Active() || FQueryLists->IsEmpty()) return std::nullopt;
  TField* ID = FQueryLists->FieldByName("Record_ID");
  if (ID->IsNull()) return std::nullopt;
  return ID->AsInteger();
}

std::string TDataModuleLists::CurrentListName() const {
  if (!FQueryLists->Active() || FQueryLists->IsEmpty()) return {};
  return FQueryLists->FieldByName("List_Name")->AsString();
}

// The query is closed before the parameter changes, so an earlier result cannot answer for the new
// name, and closed again once the key is copied out.
std::optional<int32_t> TDataModuleLists::ListIDFromName(std::string_view Name) {
  TCairnQuery& Query = *FQueryGetListIDFromListName;
  Query.Close();
  Query.ParamByName("List_Name").SetAsString(Name);
  Query.Open();
  std::optional<int32_t> ID;
  if (!Query.IsEmpty()) ID = Query.FieldByName("Record_ID")->AsInteger();
  Query.Close();
  return ID;
}

// The current key has to be read before Close, because CurrentListID gives none on a closed query.
// The result of Locate is ignored on purpose of the fallback: without a match the query simply
// stays where opening put it. The picker is reopened too, but its place is not kept.
void TDataModuleLists::ReopenLists(std::optional<int32_t> ListID) {
  if (!ListID) ListID = CurrentListID();
  FQueryLists->Close();
  FModule.OpenQuery(*FQueryLists);
  if (ListID) FQueryLists->Locate("Record_ID", Variant(*ListID), {});
  FQueryListLookup->Close();
  FModule.OpenQuery(*FQueryListLookup);
}

// The place is kept only for queries that select Record_ID. The services query, for one, has no
// such column, so FindField gives null there and the row is not looked for again.
void TDataModuleLists::ReopenReadOnly(TCairnQuery& Query) {
  const bool WasOpen = Query.Active();
  std::optional<int32_t> ID;
  if (WasOpen && !Query.IsEmpty())
    if (TField* Key = Query.FindField("Record_ID")) ID = Key->AsInteger();
  FModule.SetOneQuery(Query, "RO");
  // A query that was closed before the call is closed after it too, whatever the switch to
  // read-only did.
  if (!WasOpen) Query.Close();
  if (ID && Query.Active()) Query.Locate("Record_ID", Variant(*ID), {});
}

void AddListHistoryRow(TDataModule1& Module, std::string_view Event) {
  AddHistoryRow(Module, THistoryRow{std::nullopt, std::nullopt, std::string(Event), std::nullopt,
                                    Module.cUserName});
}

}  // namespace bv

/*
 * Keeps the list of ethnic categories in the configuration row, guards the identities table
 * against deleting an identity in use, and moves identities between a client's assigned and
 * available lists. The two lists are complementary queries on the same person, so every assignment
 * or removal ends in ReopenBoth, which runs them again. The client is whichever row TableClients
 * stands on at that moment. Pending edits of the assigned list are posted before it is reopened on
 * showing or removing.
 */
#include "clients/ethnicity_rules.h"

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "clients/client_tab_rules.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// The query comes back closed and owned by the caller. It takes the module's session and database
// names so that it runs on the same connection as the module's own datasets.
std::unique_ptr<TCairnQuery> ModuleQuery(TDataModule1& Module, std::string_view Name,
                                         std::string_view SQL) {
  auto Query = std::make_unique<TCairnQuery>();
  Query->SetName(Name);
  Query->SetSessionName(Module.CairnSession1.SessionName());
  Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  Query->SetSQLText(SQL);
  return Query;
}

// Opens the table only when needed and leaves it open for later callers.
TCairnTable& OpenConfig(TDataModule1& Module) {
  TCairnTable& Config = *Module.TableConfig;
  if (!Config.Active()) Module.OpenTable(Config, false);
  return Config;
}

}  // namespace

std::vector<std::string> EthnicCategories(TDataModule1& Module) {
  return MemoLines(OpenConfig(Module).FieldByName("ETHNIC_CATEGORIES")->AsString());
}

void SaveEthnicCategories(TDataModule1& Module, const std::vector<std::string>& Lines) {
  TCairnTable& Config = OpenConfig(Module);
  std::string Text;
  // Every line gets its own line end, the last one too: "A" and "B" are stored as "A\r\nB\r\n". No
  // lines give an empty text.
  for (const std::string& Line : Lines) Text += Line + "\r\n";
  // An edit already under way is joined, not restarted; the Post below then saves its other
  // changes as well.
  if (!Editing(Config)) Config.Edit();
  TField& Field = *Config.FieldByName("ETHNIC_CATEGORIES");
  Field.SetAsString(Text);
  Config.Post();
}

// ---- The identities editor

TEthnicIdentityRules::TEthnicIdentityRules(TDataModule1& Module)
    : FModule(Module),
      QueryCheckForUsage(ModuleQuery(Module, "QueryCheckForUsage",
                                     "Select * from Client_Ethnicities where Ethnic_ID = "
                                     ":Ethnic_ID")) {}

// Defined here because the header only declares TCairnQuery, and unique_ptr needs the complete
// type to delete it.
TEthnicIdentityRules::~TEthnicIdentityRules() = default;

// Counts by walking the rows of Client_Ethnicities with this Ethnic_ID; zero means the identity is
// unused.
int32_t TEthnicIdentityRules::UsageCount(int32_t RecordID) {
  SetBusyCursor(FModule, true);
  // Runs on every way out, so a failing Open also leaves the query closed and the normal cursor
  // back.
  TScopeExit Restore([this] {
    QueryCheckForUsage->Close();
    SetBusyCursor(FModule, false);
  });
  QueryCheckForUsage->Close();
  QueryCheckForUsage->ParamByName("Ethnic_ID").SetAsInteger(RecordID);
  QueryCheckForUsage->Open();
  int32_t Count = 0;
  for (QueryCheckForUsage->First(); !QueryCheckForUsage->Eof(); QueryCheckForUsage->Next()) ++Count;
  return Count;
}

// FindField gives null for a table without this column, and the date is then skipped.
void TEthnicIdentityRules::AfterInsert(TDataSet& DataSet) {
  if (TField* Created = DataSet.FindField("Create_Date")) Created->SetAsDateTime(Today());
}

void TEthnicIdentityRules::BeforePost(TDataSet& DataSet) {
  if (TField* Updated = DataSet.FindField("Last_Updated")) Updated->SetAsDateTime(Now());
}

// Record_ID is required here, unlike the optional date columns. The exception leaves the handler
// before the delete takes place.
void TEthnicIdentityRules::BeforeDelete(TDataSet& DataSet) {
  if (UsageCount(DataSet.FieldByName("Record_ID")->AsInteger()) > 0) {
    FModule.Prompt().Show(pkWarning, IdentityInUseText);
    throw EAbort();
  }
}

// ---- The client's identities

TClientEthnicityRules::TClientEthnicityRules(TDataModule1& Module)
    : FModule(Module),
      FAvailable(ModuleQuery(
          Module, "QueryAvailableRaceEthnicities",
          "Select Record_ID, Ethnic_Category, Ethnic_Identity from Ethnic_Identities where "
          "Record_ID not in ( Select Ethnic_ID from Client_Ethnicities where "
          "Client_Ethnicities.Person_ID = :Person_ID ) order by Ethnic_Category, "
          "Ethnic_Identity")) {}

TClientEthnicityRules::~TClientEthnicityRules() = default;

TCairnQuery& TClientEthnicityRules::QueryClientEthnicities() const {
  return FModule.Query("QueryClientEthnicities");
}

int32_t TClientEthnicityRules::PersonID() const {
  return FModule.Table("TableClients").FieldByName("PERSON_ID")->AsInteger();
}

// Both queries are closed before Person_ID is set, so that opening them reads the rows of the
// current client. Reopening just one would show an identity in both lists or in neither.
void TClientEthnicityRules::ReopenBoth() {
  TCairnQuery& Assigned = QueryClientEthnicities();
  Assigned.Close();
  Assigned.ParamByName("Person_ID").SetAsInteger(PersonID());
  FModule.OpenQuery(Assigned);
  FAvailable->Close();
  FAvailable->ParamByName("Person_ID").SetAsInteger(PersonID());
  FModule.OpenQuery(*FAvailable);
}

void TClientEthnicityRules::Show() {
  TCairnQuery& Assigned = QueryClientEthnicities();
  // Reopening closes the query, so an unfinished edit has to be posted first.
  if (Assigned.Active() && Editing(Assigned)) Assigned.Post();
  ReopenBoth();
}

// Does nothing when no identity is available, before the write right is even asked for.
void TClientEthnicityRules::AssignSelected() {
  if (!CanAssign()) return;
  FModule.RequireRight(rkWrite);
  // Read before anything is reopened, while the available list still stands on the user's choice.
  const int32_t Identity = FAvailable->FieldByName("Record_ID")->AsInteger();
  TCairnQuery& Assigned = QueryClientEthnicities();
  Assigned.Append();
  Assigned.FieldByName("Ethnic_ID")->SetAsInteger(Identity);
  Assigned.FieldByName("Person_ID")->SetAsInteger(PersonID());
  Assigned.FieldByName("Primary")->SetAsBoolean(false);
  Assigned.FieldByName("Sort")->SetAsInteger(1);
  Assigned.Post();
  ReopenBoth();
}

// The question comes first, so the write right is required only after Yes.
void TClientEthnicityRules::RemoveSelected() {
  if (FModule.Prompt().Ask(pkConfirmation, RemoveEthnicityText, pbYesNo) != paYes) return;
  FModule.RequireRight(rkWrite);
  TCairnQuery& Assigned = QueryClientEthnicities();
  // Posting first means the delete acts on a stored row, not on one still being edited.
  if (Editing(Assigned)) Assigned.Post();
  if (!Assigned.IsEmpty()) Assigned.Delete();
  ReopenBoth();
}

bool TClientEthnicityRules::CanAssign() const {
  return FAvailable->Active() && !FAvailable->IsEmpty();
}

bool TClientEthnicityRules::CanRemove() const {
  const TCairnQuery& Assigned = QueryClientEthnicities();
  return Assigned.Active() && !Assigned.IsEmpty();
}

// Closes only the query this object owns; the assigned list belongs to the module and stays open.
void TClientEthnicityRules::Close() {
  TCairnQuery& Assigned = QueryClientEthnicities();
  if (Assigned.Active() && Editing(Assigned)) Assigned.Post();
  FAvailable->Close();
}

}  // namespace bv

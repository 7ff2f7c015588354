/*
 * Carries out the health commands on the main data module's current client and builds the diet
 * report. The disease commands share one query, opened on demand for the client's PERSON_ID, and
 * settle a pending row edit before they delete or reorder. Cuisine and cold bag changes go into
 * the client table's own record and are left unposted. The diet report owns a query, a source and
 * a pipeline chained together; its criteria choose the SQL, which either matches the diet set
 * exactly or leaves the matching to a row filter.
 */
#include "clients/health_rules.h"

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/report_port.h"
#include "app/rules_support.h"
#include "clients/main_window_rules.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCairnTable;
using cairn::TDataSet;

namespace {

int32_t ClientPersonID(TDataModule1& Module) {
  return Module.Table("TableClients").FieldByName("PERSON_ID")->AsInteger();
}

// Opens the query only when it is closed, so a list already open keeps its cursor and any unsaved
// row.
TCairnQuery& Diseases(TDataModule1& Module) {
  TCairnQuery& Query = Module.Query("QueryClientDiseases");
  if (!Query.Active()) {
    Query.ParamByName("Person_ID").SetAsInteger(ClientPersonID(Module));
    Module.OpenQuery(Query);
  }
  return Query;
}

}  // namespace

void THealthRules::AddDisease() { Diseases(FModule).Append(); }

void THealthRules::DeleteDisease() {
  TCairnQuery& List = Diseases(FModule);
  if (Editing(List)) {
    cairn::TField& Disease = *List.FieldByName("Disease_ID");
    // Null and 0 both count as no disease. The row is posted before the question, so it stays in
    // the list, placeholder included, when the answer is No.
    if (Disease.IsNull() || Disease.AsInteger() == 0) Disease.SetAsInteger(PlaceholderDiseaseID);
    List.Post();
  }
  if (List.IsEmpty()) return;
  if (FModule.Prompt().Ask(pkConfirmation, DeleteDiseaseText, pbYesNo) == paYes) List.Delete();
}

// Swaps the row with its neighbour: the row takes rank + Step first, then one statement moves the
// other row of that rank the opposite way. With ranks 1, 2, 3 and the row at 3 moved up, it
// becomes 2 and the former 2 becomes 3.
void THealthRules::MoveDisease(int Step) {
  TCairnQuery& List = Diseases(FModule);
  if (Editing(List)) {
    // Any answer but Yes drops the edit and also ends the move.
    if (FModule.Prompt().Ask(pkConfirmation, SaveBeforeReorderText, pbYesNo) != paYes) {
      List.Cancel();
      return;
    }
    List.Post();
  }
  if (List.IsEmpty()) return;
  const int32_t RecordID = List.FieldByName("Record_ID")->AsInteger();
  const int32_t Rank = List.FieldByName("Sort_Order")->AsInteger();
  const int32_t PersonID = ClientPersonID(FModule);
  if (Step < 0) {
    if (Rank <= 1) return;
  } else {
    TCairnQuery& Highest = FModule.Query("QueryGetNextDiseaseSortOrder");
    Highest.Close();
    Highest.ParamByName("Person_ID").SetAsInteger(PersonID);
    Highest.Open();
    const cairn::TField* Max = Highest.FieldByName("MaxSort");
    // An absent field or a null maximum counts as 0, which stops the move below for any rank from
    // 0 up.
    const int32_t Top = Max == nullptr || Max->IsNull() ? 0 : Max->AsInteger();
    Highest.Close();
    if (Rank >= Top) return;
  }
  const int32_t NewRank = Rank + Step;
  List.Edit();
  List.FieldByName("Sort_Order")->SetAsInteger(NewRank);
  List.Post();
  TCairnQuery& Move = FModule.Query("QueryMoveClientDisease");
  Move.Close();
  // The sign runs against Step, as the neighbour fills the rank just left. At this moment both
  // rows hold NewRank, so the Record_ID condition is what keeps the moved row from being shifted
  // back.
  Move.SetSQLText(std::string("Update Client_Diseases set Sort_Order = Sort_Order ") +
                  (Step < 0 ? "+" : "-") +
                  " 1 where (Person_ID = :Person_ID) and (Sort_Order = :Sort_Order) and not "
                  "(Record_ID = :Record_ID)");
  Move.ParamByName("Person_ID").SetAsInteger(PersonID);
  Move.ParamByName("Sort_Order").SetAsInteger(NewRank);
  Move.ParamByName("Record_ID").SetAsInteger(RecordID);
  ExecAndClose(Move);
  // The neighbour's rank changed through another query, so the list is read afresh. Reopening
  // loses the place, hence the Locate by Record_ID.
  List.Close();
  FModule.OpenQuery(List);
  List.Locate("Record_ID", cairn::Variant(RecordID), {});
}

void THealthRules::EditClientCuisine(const std::function<bool()>& ShowDialog) {
  try {
    TCairnTable& Client = FModule.Table("TableClients");
    cairn::TField& Cuisine = *Client.FieldByName("CUISINE_ID");
    // Whether the field was null is kept apart from its number, so that a cancel can restore null
    // as null and not as a number.
    const bool WasNull = Cuisine.IsNull();
    const int32_t Old = Cuisine.AsInteger();
    if (ShowDialog()) return;
    // After a cancel, null to 3, 3 to null and 3 to 5 count as changes; null to null and 3 to 3 do
    // not, and then the client is not put into edit.
    const bool Changed = WasNull ? !Cuisine.IsNull() : Cuisine.IsNull() || Cuisine.AsInteger() != Old;
    if (!Changed) return;
    if (!Editing(Client)) Client.Edit();
    if (WasNull)
      Cuisine.Clear();
    else
      Cuisine.SetAsInteger(Old);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

bool THealthRules::GetColdBagCode() {
  TCairnQuery& Query = FModule.Query("QueryGetBagCodeFromDiet");
  // Closes the lookup query on each way out: no code found, success or an error.
  cairn::TScopeExit CloseQuery([&] { Query.Close(); });
  try {
    TCairnTable& Client = FModule.Table("TableClients");
    Query.Close();
    Query.ParamByName("Diet_Restr").SetAsInteger(Client.FieldByName("DIET_RESTR")->AsInteger());
    Query.Open();
    if (Query.IsEmpty()) {
      FModule.Prompt().Show(pkWarning, NoBagCodeText);
      return false;
    }
    if (!Editing(Client)) Client.Edit();
    Client.FieldByName("COLD_BAG_ID")->SetAsInteger(Query.FieldByName("Bag_ID")->AsInteger());
    return true;
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  return false;
}

std::string DietRestrictionTitle(const TDietReportCriteria& Criteria) {
  std::string Title;
  for (const std::string& Description : Criteria.Descriptions)
    Title += (Title.empty() ? "" : ", ") + Description;
  // "Low Salt" and "Diabetic" give "One or more of: Low Salt, Diabetic"; a single description
  // stays bare, since any and all mean the same for one.
  if (!Criteria.MatchAll && Criteria.Descriptions.size() >= 2)
    Title = std::string(MatchAnyTitlePrefix) + Title;
  return Title;
}

// Only the MatchAll statement has the Diet_Restr parameter, so Run binds it in that case alone.
// Otherwise the statement ignores diets and Run's row filter picks the clients.
std::string DietReportSQL(const TDietReportCriteria& Criteria) {
  std::string SQL =
      "Select Clients.First_Name, Clients.Mid_Name, Clients.Last_Name, Clients.Status, "
      "Services.Service_Desc, Clients.diet_Restr, Monday, Tuesday, Wednesday, Thursday, Friday, "
      "Saturday, Sunday, Delivery_Type, Def_Rte, Mon_Rte, Tue_Rte, Wed_Rte, Thu_Rte, Fri_Rte, "
      "Sat_Rte, Sun_Rte from Clients left outer join Services on clients.svcs_used = "
      "Services.Service_ID ";
  if (Criteria.MatchAll)
    SQL += Criteria.ActiveOnly
               ? "Where Clients.Status='A' and Clients.Diet_Restr = :Diet_Restr "
               : "Where Clients.Diet_Restr = :Diet_Restr ";
  else
    SQL += Criteria.ActiveOnly ? "Where Clients.Status='A' " : "Where (1=1) ";
  return SQL + "Order by Clients.Last_Name, Clients.First_Name";
}

TDietReport::TDietReport(TDataModule1& Module)
    : FModule(Module),
      FQuery(std::make_unique<TCairnQuery>()),
      FSource(std::make_unique<cairn::TDataSource>()) {
  // The query works through the main module's session and database, by name. The pipeline reads
  // from the source and the source from the query, so they are linked in that order.
  FQuery->SetName("QueryDietsInUse");
  FQuery->SetSessionName(Module.CairnSession1.SessionName());
  FQuery->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  FSource->SetDataSet(FQuery.get());
  FPipeline = std::make_unique<TDBPipeline>("DBPipelineDietsInUse", *FSource);
}

// Takes the chain down from its reading end: pipeline, then source; the query goes last, as a
// member.
TDietReport::~TDietReport() {
  FPipeline.reset();
  FSource.reset();
}

void TDietReport::Run(const TDietReportCriteria& Criteria, TReportPort& Report) {
  TCairnQuery& Query = *FQuery;
  // Runs on each exit, a missing template and an exception included, so that no filter or open
  // query is carried into the next Run. The report port is the caller's and may outlive this call,
  // so its title callback is cleared too.
  cairn::TScopeExit Always([&] {
    Report.OnTitle = nullptr;
    Query.SetOnFilterRecord(nullptr);
    Query.SetFiltered(false);
    Query.Close();
    SetBusyCursor(FModule, false);
  });
  try {
    Query.Close();
    Query.SetSQLText(DietReportSQL(Criteria));
    if (Criteria.MatchAll) {
      Query.ParamByName("Diet_Restr").SetAsInteger(Criteria.nDiet);
    } else {
      const int32_t Mask = Criteria.nDiet;
      // One shared bit is enough: mask 5 accepts a client with 4 and rejects one with 2. MatchAll
      // with 5 finds only clients whose value is exactly 5.
      Query.SetOnFilterRecord([Mask](TDataSet& Row, bool& Accept) {
        Accept = (Row.FieldByName("Diet_Restr")->AsInteger() & Mask) != 0;
      });
      Query.SetFiltered(true);
    }
    Query.Open();
    std::string Template = DataDirectoryPath(FModule);
    if (!Template.empty() && Template.back() != '/') Template += '/';
    Template += "DietsInUse.rtm";
    if (!Report.LoadFromFile(Template)) {
      FModule.Prompt().Show(pkWarning, std::string(MissingTemplateText) + Template);
      return;
    }
    Report.Pipelines = {FPipeline.get()};
    Report.AllowEmail = true;
    Report.Device = Criteria.Printer ? rdPrinter : rdScreen;
    Report.OnTitle = [Criteria] { return DietRestrictionTitle(Criteria); };
    Report.Print();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv

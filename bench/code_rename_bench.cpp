// Renaming a route that 20,000 clients and 300,000 delivery records use, on this system and on
// SQLite in one run. This system renames it as the routes editor does: the route's record in
// edit, its code changed and posted, so that the rules check the new code, find the users,
// carry the code into the clients' eight route fields, the delivery records and the episodic
// requests, and save the route, all in one transaction committed with its flush. SQLite runs the
// same statements (the same duplicate and usage selects, the ten updates and the route's own
// update) in one transaction, on tables made from the same definitions and indexes (the clients'
// whole record among them). Each iteration renames the route back and forth once; every client
// has it as its default and weekday route, every delivery record as its route.
//
// --clients=N and --deliveries=N change the counts.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/schema.h"
#include "app/workstation_settings.h"
#include "bench/bench_pairs.h"
#include "bench/sqlite_side.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/code_editor_rules.h"
#include "refdata/code_table.h"
#include "refdata/route_rules.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

using namespace bench;

int32_t ClientCount = 20000;
int32_t DeliveryCount = 300000;

// Every question answered Yes (the rename's one confirmation).
class TYesPrompt : public bv::TPromptService {
 public:
  bv::TPromptAnswer Answer(bv::TPromptKind, std::string_view, std::string_view,
                           bv::TPromptButtons Buttons) override {
    return (Buttons & bv::pbYes) ? bv::paYes : bv::paOK;
  }
};

const char* const RouteFields[] = {"DEF_RTE", "MON_RTE", "TUE_RTE", "WED_RTE",
                                   "THU_RTE", "FRI_RTE", "SAT_RTE", "SUN_RTE"};

// ---- This system, through the routes editor's rules

struct TCairnSide {
  TTempDirectory Folder;
  TYesPrompt Prompt;
  std::unique_ptr<bv::TWorkstationSettings> Settings;
  std::unique_ptr<bv::TDataModule1> Module;
  std::unique_ptr<bv::TCodeTable> Routes;
  std::unique_ptr<cairn::TCairnQuery> LastID, Usage;
  std::unique_ptr<bv::TRouteRules> Rules;

  TCairnSide() {
    cairn::InitializeEngineComponents();
    const std::string Data = Folder.Path() + "data";
    bv::CreateDatabase(Data, {"admin", "bench-admin-pw", "Bench"});
    Settings = std::make_unique<bv::TWorkstationSettings>(Folder.Path() + "Brondevalle4.ini");
    Settings->SetSetting("Mode", "F");
    Settings->SetSetting("Alias", Data);
    Module = std::make_unique<bv::TDataModule1>(Prompt, *Settings);
    Module->cUserRights = "A";
    Module->DataModuleCreate({Folder.Path(), Folder.Path()});
    Seed();
    Routes = std::make_unique<bv::TCodeTable>(*Module);
    Routes->SetSessionName(Module->CairnSession1.SessionName());
    Routes->SetDatabaseName(Module->CairnDatabase1.DatabaseName());
    Routes->SetTableName("Routes");
    Routes->SetIndexName("ROUTE_ID");
    LastID = NewQuery();
    Usage = NewQuery();
    const bv::TCodeEditorDef& Def = bv::CodeEditorDef("TFormEditRoutes");
    Rules = std::make_unique<bv::TRouteRules>(*Module, Def, *Routes, *LastID, *Usage);
    Routes->SetBeforePost([this](cairn::TDataSet& D) { Rules->BeforePost(D); });
    Routes->Open();
  }
  ~TCairnSide() {
    Routes->Close();
    Rules.reset();
    Routes.reset();
    Module.reset();
    cairn::FinalizeEngineComponents();
  }
  std::unique_ptr<cairn::TCairnQuery> NewQuery() {
    auto Q = std::make_unique<cairn::TCairnQuery>();
    Q->SetSessionName(Module->CairnSession1.SessionName());
    Q->SetDatabaseName(Module->CairnDatabase1.DatabaseName());
    return Q;
  }
  void Seed() {
    auto Query = NewQuery();
    Query->SetSQLText("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    Query->ExecSQL();
    Module->CairnDatabase1.StartTransaction();
    std::string Clients = "insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME";
    std::string Values = ") values (:Person, :Client, :Name";
    for (const char* Field : RouteFields) {
      Clients += std::string(", ") + Field;
      Values += ", 'R1'";
    }
    Query->SetSQLText(Clients + Values + ")");
    Query->Prepare();
    for (int32_t P = 1; P <= ClientCount; ++P) {
      Query->ParamByName("Person").SetAsInteger(P);
      Query->ParamByName("Client").SetAsString("C" + std::to_string(P));
      Query->ParamByName("Name").SetAsString("Client " + std::to_string(P));
      Query->ExecSQL();
    }
    Query->SetSQLText(
        "insert into Deliveries (Deliv_ID, Person_ID, Deliv_Dt, Route_ID) values (:Deliv, "
        ":Person, :Day, 'R1')");
    Query->Prepare();
    for (int32_t D = 1; D <= DeliveryCount; ++D) {
      Query->ParamByName("Deliv").SetAsLargeInt(D);
      Query->ParamByName("Person").SetAsInteger(1 + D % ClientCount);
      Query->ParamByName("Day").SetAsDate(46000 + D % 365);
      Query->ExecSQL();
    }
    Module->CairnDatabase1.Commit(true);
  }
  // One rename as the editor makes it.
  void Rename(const char* To) {
    Routes->First();
    Routes->Edit();
    Routes->FieldByName("ROUTE_ID")->SetAsString(To);
    Routes->Post();
  }
  int64_t Count(const std::string& SQL) {
    auto Query = NewQuery();
    Query->SetSQLText(SQL);
    Query->Open();
    const int64_t N = Query->Fields()[0]->AsLargeInt();
    Query->Close();
    return N;
  }
};

TCairnSide* Cairn = nullptr;

void BM_RenameRoute_Cairn(benchmark::State& State) {
  bool Back = false;
  for (auto _ : State) {
    Cairn->Rename(Back ? "R1" : "R9");
    Back = !Back;
  }
  const char* Now = Back ? "R9" : "R1";
  CheckCount(
      State,
      Cairn->Count(std::string("select count(*) from Clients where SUN_RTE = '") + Now + "'"),
      ClientCount);
  CheckCount(
      State,
      Cairn->Count(std::string("select count(*) from Deliveries where Route_ID = '") + Now + "'"),
      DeliveryCount);
}

// ---- SQLite, the same statements on the same definitions

// A statement of the schema module as SQLite reads it: no case-insensitive indexes, and index
// names that are unique in the whole database.
std::string ForSqlite(const std::string& Statement) {
  QString Text = QString::fromStdString(Statement);
  Text.replace("NOCASE INDEX", "INDEX");
  static const QRegularExpression Index("INDEX \"([^\"]+)\" ON \"([^\"]+)\"");
  Text.replace(Index, "INDEX \"\\2_\\1\" ON \"\\2\"");
  return Text.toStdString();
}

struct TSqliteSide {
  TTempDirectory Folder;
  TSqliteDatabase Db;

  TSqliteSide() {
    Db.Open(Folder.Path() + "rename.db");
    for (const char* Table : {"Clients", "Deliveries", "EpisodicDeliveries", "ROUTES"})
      for (const std::string& Statement : bv::FindSchemaTable(Table)->Statements)
        Db.Exec(ForSqlite(Statement));
    Db.Exec("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    Db.Begin();
    std::string Clients = "insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME";
    std::string Values = ") values (?1, ?2, ?3";
    for (const char* Field : RouteFields) {
      Clients += std::string(", ") + Field;
      Values += ", 'R1'";
    }
    {
      TSqliteStatement Insert = Db.Prepare(Clients + Values + ")");
      for (int32_t P = 1; P <= ClientCount; ++P)
        Insert.Int(1, P)
            .Text(2, "C" + std::to_string(P))
            .Text(3, "Client " + std::to_string(P))
            .Execute();
    }
    {
      TSqliteStatement Insert = Db.Prepare(
          "insert into Deliveries (Deliv_ID, Person_ID, Deliv_Dt, Route_ID) values (?1, ?2, ?3, "
          "'R1')");
      for (int32_t D = 1; D <= DeliveryCount; ++D)
        Insert.Int(1, D).Int(2, 1 + D % ClientCount).Int(3, 46000 + D % 365).Execute();
    }
    Db.Commit();
  }
  // Runs a statement with its named parameters given these texts, through its last row;
  // answers whether it had a row.
  bool Run(const std::string& SQL, const std::vector<std::pair<std::string, std::string>>& Params) {
    TSqliteStatement Statement = Db.Prepare(SQL);
    for (const auto& [Name, Value] : Params)
      if (const int Index = Statement.Parameter(":" + Name); Index > 0)
        Statement.Text(Index, Value);
    if (!Statement.Row()) return false;
    while (Statement.Row()) {
    }
    return true;
  }
  void Rename(const std::string& From, const std::string& To) {
    const bv::TCodeChange& Change = *bv::CodeEditorDef("TFormEditRoutes").Change;
    if (Run(Change.DuplicateSQL, {{Change.DuplicateParam, To}}))
      throw std::runtime_error("the new code exists");
    if (!Run(Change.UsersSQL, {{Change.UsersParam, From}})) throw std::runtime_error("no users");
    Db.Begin();
    for (const std::string& Update : Change.Updates)
      Run(Update, {{Change.NewParam, To}, {Change.OldParam, From}});
    Run("update Routes set ROUTE_ID = :New, LAST_UPDATED = julianday('now') where ROUTE_ID = :Old",
        {{"New", To}, {"Old", From}});
    Db.Commit();
  }
  int64_t Count(const std::string& SQL) { return Db.Scalar(SQL); }
};

TSqliteSide* Sqlite = nullptr;

void BM_RenameRoute_SQLite(benchmark::State& State) {
  bool Back = false;
  for (auto _ : State) {
    if (Back)
      Sqlite->Rename("R9", "R1");
    else
      Sqlite->Rename("R1", "R9");
    Back = !Back;
  }
  const char* Now = Back ? "R9" : "R1";
  CheckCount(
      State,
      Sqlite->Count(std::string("select count(*) from Clients where SUN_RTE = '") + Now + "'"),
      ClientCount);
  CheckCount(
      State,
      Sqlite->Count(std::string("select count(*) from Deliveries where Route_ID = '") + Now + "'"),
      DeliveryCount);
}

BENCHMARK(BM_RenameRoute_Cairn)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenameRoute_SQLite)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication Application(argc, argv);
  TakeSizeOptions(argc, argv, {{"--clients=", &ClientCount}, {"--deliveries=", &DeliveryCount}});
  std::printf("Clients: %d, deliveries: %d\n", ClientCount, DeliveryCount);
  TCairnSide CairnSide;
  TSqliteSide SqliteSide;
  Cairn = &CairnSide;
  Sqlite = &SqliteSide;
  TRatioReporter Reporter({{"rename a route (" + std::to_string(ClientCount) + " clients, " +
                                std::to_string(DeliveryCount) + " deliveries)",
                            "BM_RenameRoute_Cairn", "BM_RenameRoute_SQLite"}},
                          44);
  if (!RunBenchmarks(argc, argv, Reporter)) return 1;
  Reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

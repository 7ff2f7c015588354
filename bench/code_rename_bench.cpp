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
#include <sqlite3.h>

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
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/code_editor_rules.h"
#include "refdata/code_table.h"
#include "refdata/route_rules.h"

namespace {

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
  sqlite3* Db = nullptr;

  TSqliteSide() {
    if (sqlite3_open((Folder.Path() + "rename.db").c_str(), &Db) != SQLITE_OK)
      throw std::runtime_error("sqlite3_open failed");
    for (const char* Table : {"Clients", "Deliveries", "EpisodicDeliveries", "ROUTES"})
      for (const std::string& Statement : bv::FindSchemaTable(Table)->Statements)
        SqliteExec(Db, ForSqlite(Statement).c_str());
    SqliteExec(Db, "insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    SqliteExec(Db, "BEGIN");
    std::string Clients = "insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME";
    std::string Values = ") values (?1, ?2, ?3";
    for (const char* Field : RouteFields) {
      Clients += std::string(", ") + Field;
      Values += ", 'R1'";
    }
    sqlite3_stmt* Insert = Prepare(Clients + Values + ")");
    for (int32_t P = 1; P <= ClientCount; ++P) {
      const std::string Client = "C" + std::to_string(P), Name = "Client " + std::to_string(P);
      sqlite3_bind_int(Insert, 1, P);
      sqlite3_bind_text(Insert, 2, Client.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(Insert, 3, Name.c_str(), -1, SQLITE_TRANSIENT);
      Step(Insert);
    }
    sqlite3_finalize(Insert);
    Insert = Prepare(
        "insert into Deliveries (Deliv_ID, Person_ID, Deliv_Dt, Route_ID) values (?1, ?2, ?3, "
        "'R1')");
    for (int32_t D = 1; D <= DeliveryCount; ++D) {
      sqlite3_bind_int64(Insert, 1, D);
      sqlite3_bind_int(Insert, 2, 1 + D % ClientCount);
      sqlite3_bind_int(Insert, 3, 46000 + D % 365);
      Step(Insert);
    }
    sqlite3_finalize(Insert);
    SqliteExec(Db, "COMMIT");
  }
  ~TSqliteSide() { sqlite3_close(Db); }
  sqlite3_stmt* Prepare(const std::string& SQL) {
    sqlite3_stmt* Statement = nullptr;
    if (sqlite3_prepare_v2(Db, SQL.c_str(), -1, &Statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(SQL + ": " + sqlite3_errmsg(Db));
    return Statement;
  }
  void Step(sqlite3_stmt* Statement) {
    int Code;
    while ((Code = sqlite3_step(Statement)) == SQLITE_ROW) {
    }
    if (Code != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
    sqlite3_reset(Statement);
  }
  // Runs a statement with its named parameters given these texts; answers whether it had a row.
  bool Run(const std::string& SQL, const std::vector<std::pair<std::string, std::string>>& Params) {
    sqlite3_stmt* Statement = Prepare(SQL);
    for (const auto& [Name, Value] : Params) {
      const int Index = sqlite3_bind_parameter_index(Statement, (":" + Name).c_str());
      if (Index > 0) sqlite3_bind_text(Statement, Index, Value.c_str(), -1, SQLITE_TRANSIENT);
    }
    const int Code = sqlite3_step(Statement);
    const bool Row = Code == SQLITE_ROW;
    while (sqlite3_step(Statement) == SQLITE_ROW) {
    }
    sqlite3_finalize(Statement);
    if (Code != SQLITE_ROW && Code != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
    return Row;
  }
  void Rename(const std::string& From, const std::string& To) {
    const bv::TCodeChange& Change = *bv::CodeEditorDef("TFormEditRoutes").Change;
    if (Run(Change.DuplicateSQL, {{Change.DuplicateParam, To}}))
      throw std::runtime_error("the new code exists");
    if (!Run(Change.UsersSQL, {{Change.UsersParam, From}})) throw std::runtime_error("no users");
    SqliteExec(Db, "BEGIN");
    for (const std::string& Update : Change.Updates)
      Run(Update, {{Change.NewParam, To}, {Change.OldParam, From}});
    Run("update Routes set ROUTE_ID = :New, LAST_UPDATED = julianday('now') where ROUTE_ID = :Old",
        {{"New", To}, {"Old", From}});
    SqliteExec(Db, "COMMIT");
  }
  int64_t Count(const std::string& SQL) {
    sqlite3_stmt* Statement = Prepare(SQL);
    sqlite3_step(Statement);
    const int64_t N = sqlite3_column_int64(Statement, 0);
    sqlite3_finalize(Statement);
    return N;
  }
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

// The one pair of this program.
class TRenameReporter : public TRunTimesReporter {
 public:
  void PrintPair() const {
    const TTimes C = Find("BM_RenameRoute_Cairn");
    const TTimes S = Find("BM_RenameRoute_SQLite");
    if (C.Real <= 0 || S.Real <= 0) return;
    std::printf("\n%-44s %10s %10s %6s %10s %10s %6s\n", "work", "Cairn ms", "SQLite ms", "ratio",
                "Cairn cpu", "SQLite cpu", "ratio");
    std::printf("%-44s %10.1f %10.1f %6.2f %10.1f %10.1f %6.2f\n",
                ("rename a route (" + std::to_string(ClientCount) + " clients, " +
                 std::to_string(DeliveryCount) + " deliveries)")
                    .c_str(),
                C.Real, S.Real, S.Real / C.Real, C.Cpu, S.Cpu, S.Cpu / C.Cpu);
    std::printf("ratio = SQLite time / Cairn time (above 1: Cairn is faster)\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication Application(argc, argv);
  int Kept = 1;
  for (int I = 1; I < argc; ++I) {
    const std::string_view Argument = argv[I];
    bool Taken = false;
    for (const auto& [Option, Count] :
         {std::pair<std::string_view, int32_t*>{"--clients=", &ClientCount},
          std::pair<std::string_view, int32_t*>{"--deliveries=", &DeliveryCount}})
      if (Argument.substr(0, Option.size()) == Option) {
        *Count = std::max(1, std::stoi(std::string(Argument.substr(Option.size()))));
        Taken = true;
      }
    if (!Taken) argv[Kept++] = argv[I];
  }
  argc = Kept;
  std::printf("Clients: %d, deliveries: %d\n", ClientCount, DeliveryCount);
  TCairnSide CairnSide;
  TSqliteSide SqliteSide;
  Cairn = &CairnSide;
  Sqlite = &SqliteSide;
  TRenameReporter Reporter;
  if (!RunBenchmarks(argc, argv, Reporter)) return 1;
  Reporter.PrintPair();
  benchmark::Shutdown();
  return 0;
}

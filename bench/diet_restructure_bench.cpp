// The diet list restructuring and the diet translations, on this system and on SQLite in one
// run. This system reorders 12 diets through the restructuring rules as the window runs them:
// the list read, the transaction started, the copies of Diets.dat and Clients.dat, the
// renumbering by row identifier, every stored mask of 50,000 clients and 200,000 deliveries of
// the past year read through live queries and rewritten with its text, and the commit with its
// flush. Each iteration reverses the order; twelve diets reversed leave none in its place, so
// nearly every mask above 0 changes. SQLite runs the same work in one transaction: the diets
// renumbered, the same rows with a mask above 0 selected, the new masks and texts computed by the
// same rules and written back by rowid.
//
// The translations: the table of the 65,535 combinations of 16 diets rebuilt from scratch
// through the rules (each text from TranslateDietCode over the diets cursor), and on SQLite the
// same delete and inserts of the same texts in one transaction.
//
// --clients=N and --deliveries=N change the counts.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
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
#include "refdata/diet_restructure.h"
#include "refdata/diet_translations.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

using namespace bench;

int32_t ClientCount = 50000;
int32_t DeliveryCount = 200000;
constexpr int32_t ReorderedDiets = 12;
constexpr int32_t TranslatedDiets = 16;

class TNoQuestions : public bv::TPromptService {
 public:
  bv::TPromptAnswer Answer(bv::TPromptKind Kind, std::string_view, std::string_view Text,
                           bv::TPromptButtons) override {
    if (Kind != bv::pkInformation) throw std::runtime_error("asked: " + std::string(Text));
    return bv::paOK;
  }
};

// The masks both sides store: one to three diets of the first twelve per client.
std::vector<int32_t> ClientMasks() {
  std::mt19937 Random(20261225);
  std::vector<int32_t> Masks(static_cast<size_t>(ClientCount));
  for (int32_t& Mask : Masks) {
    Mask = 0;
    const int Diets = static_cast<int>(Random() % 4);
    for (int D = 0; D < Diets; ++D) Mask |= 1 << (Random() % ReorderedDiets);
  }
  return Masks;
}

std::string DietCode(int32_t Id) {
  return "D" + std::to_string(Id);
}

// ---- This system, through the restructuring and translation rules

struct TCairnSide {
  TTempDirectory Folder;
  TNoQuestions Prompt;
  std::unique_ptr<bv::TWorkstationSettings> Settings;
  std::unique_ptr<bv::TDataModule1> Module;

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
  }
  ~TCairnSide() {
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
    Module->CairnDatabase1.StartTransaction();
    Query->SetSQLText(
        "insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (:Id, :Desc, :Code)");
    Query->Prepare();
    for (int32_t Id = 1; Id <= ReorderedDiets; ++Id) {
      Query->ParamByName("Id").SetAsInteger(Id);
      Query->ParamByName("Desc").SetAsString("Diet number " + std::to_string(Id));
      Query->ParamByName("Code").SetAsString(DietCode(Id));
      Query->ExecSQL();
    }
    const std::vector<int32_t> Masks = ClientMasks();
    Query->SetSQLText(
        "insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, DIET_RESTR) values (:Person, "
        ":Client, :Name, :Mask)");
    Query->Prepare();
    for (int32_t P = 1; P <= ClientCount; ++P) {
      Query->ParamByName("Person").SetAsInteger(P);
      Query->ParamByName("Client").SetAsString(std::to_string(P) + ".0");
      Query->ParamByName("Name").SetAsString("Client " + std::to_string(P));
      Query->ParamByName("Mask").SetAsInteger(Masks[static_cast<size_t>(P - 1)]);
      Query->ExecSQL();
    }
    Query->SetSQLText(
        "insert into Deliveries (Deliv_ID, Person_ID, Deliv_Dt, Diet_Restr) values (:Deliv, "
        ":Person, :Day, :Mask)");
    Query->Prepare();
    const cairn::TDateTime Today = cairn::Today();
    for (int32_t D = 1; D <= DeliveryCount; ++D) {
      const int32_t Person = 1 + D % ClientCount;
      Query->ParamByName("Deliv").SetAsLargeInt(D);
      Query->ParamByName("Person").SetAsInteger(Person);
      Query->ParamByName("Day").SetAsDate(Today - 1 - D % 360);
      Query->ParamByName("Mask").SetAsInteger(Masks[static_cast<size_t>(Person - 1)]);
      Query->ExecSQL();
    }
    Module->CairnDatabase1.Commit(true);
  }
  // One restructuring: the diets in reverse order.
  void Reverse() {
    bv::TDietRestructure Rules(*Module);
    std::vector<std::string> Items = Rules.LoadItems();
    Rules.StartTransaction();
    std::reverse(Items.begin(), Items.end());
    Rules.Apply(Items);
  }
  void AddTranslatedDiets() {
    auto Query = NewQuery();
    for (int32_t Id = ReorderedDiets + 1; Id <= TranslatedDiets; ++Id) {
      Query->SetSQLText("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" +
                        std::to_string(Id) + ", 'Diet number " + std::to_string(Id) + "', '" +
                        DietCode(Id) + "')");
      Query->ExecSQL();
    }
    cairn::TCairnTable& Diets = Module->Table("TableDietTypes");
    if (Diets.Active()) Diets.Refresh();
  }
  void Translate() { bv::PopulateDietTranslations(*Module, {"/", 3, "CODE"}); }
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
// The sum of the client masks after an even number of reversals equals the seeded one.
int64_t SeededMaskSum = 0;

void BM_ReorderDiets_Cairn(benchmark::State& State) {
  int Runs = 0;
  for (auto _ : State) {
    Cairn->Reverse();
    ++Runs;
  }
  if (Runs % 2 == 1) Cairn->Reverse();
  CheckCount(State, Cairn->Count("select sum(DIET_RESTR) from Clients"), SeededMaskSum);
}

void BM_TranslateDiets_Cairn(benchmark::State& State) {
  for (auto _ : State) Cairn->Translate();
  CheckCount(State, Cairn->Count("select count(*) from Diet_Translations"), 65535);
}

// ---- SQLite, the same work on the same definitions

std::string ForSqlite(const std::string& Statement) {
  std::string Text = Statement;
  for (size_t At; (At = Text.find("NOCASE INDEX")) != std::string::npos;)
    Text.replace(At, 12, "INDEX");
  for (size_t At; (At = Text.find(" AUTOINC")) != std::string::npos;)
    Text.replace(At, 8, " INTEGER");
  // Index names unique in the whole database.
  for (size_t At = 0; (At = Text.find("INDEX \"", At)) != std::string::npos;) {
    const size_t On = Text.find("\" ON \"", At);
    if (On == std::string::npos) break;
    const size_t TableEnd = Text.find('"', On + 6);
    Text.insert(At + 7, Text.substr(On + 6, TableEnd - On - 6) + "_");
    At = TableEnd;
  }
  return Text;
}

struct TSqliteSide {
  TTempDirectory Folder;
  TSqliteDatabase Db;
  std::vector<std::string> Codes;  // by DIET_ID - 1

  TSqliteSide() {
    Db.Open(Folder.Path() + "diets.db");
    for (const char* Table : {"Clients", "Deliveries", "Diets", "Diet_Translations"})
      for (const std::string& Statement : bv::FindSchemaTable(Table)->Statements)
        Db.Exec(ForSqlite(Statement));
    Db.Begin();
    {
      TSqliteStatement Insert =
          Db.Prepare("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (?1, ?2, ?3)");
      for (int32_t Id = 1; Id <= ReorderedDiets; ++Id) {
        const std::string Code = DietCode(Id);
        Insert.Int(1, Id).Text(2, "Diet number " + std::to_string(Id)).Text(3, Code).Execute();
        Codes.push_back(Code);
      }
    }
    const std::vector<int32_t> Masks = ClientMasks();
    {
      TSqliteStatement Insert = Db.Prepare(
          "insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, DIET_RESTR) values (?1, ?2, ?3, "
          "?4)");
      for (int32_t P = 1; P <= ClientCount; ++P)
        Insert.Int(1, P)
            .Text(2, std::to_string(P) + ".0")
            .Text(3, "Client " + std::to_string(P))
            .Int(4, Masks[static_cast<size_t>(P - 1)])
            .Execute();
    }
    {
      TSqliteStatement Insert = Db.Prepare(
          "insert into Deliveries (Deliv_ID, Person_ID, Deliv_Dt, Diet_Restr) values (?1, ?2, ?3, "
          "?4)");
      const int32_t Today = static_cast<int32_t>(cairn::Today());
      for (int32_t D = 1; D <= DeliveryCount; ++D) {
        const int32_t Person = 1 + D % ClientCount;
        Insert.Int(1, D)
            .Int(2, Person)
            .Int(3, Today - 1 - D % 360)
            .Int(4, Masks[static_cast<size_t>(Person - 1)])
            .Execute();
      }
    }
    Db.Commit();
  }
  // One mask column rewritten as the rules rewrite it: the rows above 0, the changed ones
  // written back with their text.
  void Rewrite(const bv::TDietRestructure& Rules, const std::string& Table,
               const std::string& Field, const std::string& Text, const std::string& Where) {
    TSqliteStatement Select = Db.Prepare("select rowid, " + Field + " from " + Table + " where " +
                                         Field + " > 0" + Where);
    TSqliteStatement Update = Db.Prepare("update " + Table + " set " + Field + " = ?1, " + Text +
                                         " = ?2 where rowid = ?3");
    while (Select.Row()) {
      const int32_t Old = static_cast<int32_t>(Select.ColumnInt(1));
      const int32_t New = Rules.RewriteMask(Old);
      if (New == Old) continue;
      const std::string Codes = Rules.ConvertDietCodeUsingArray(New, "Revised");
      Update.Int(1, New).Text(2, Codes).Int(3, Select.ColumnInt(0)).Execute();
    }
  }
  // The reversal: the same renumbering and rewrite, with the same mask arithmetic (the rules
  // object holds only the code arrays here).
  void Reverse(bv::TDietRestructure& Arrays) {
    Arrays.aOriginalDietCodes = Codes;
    Arrays.aRevisedDietCodes.assign(Codes.rbegin(), Codes.rend());
    Db.Begin();
    {
      TSqliteStatement Renumber = Db.Prepare("update Diets set DIET_ID = ?1 where DIET_CODE = ?2");
      for (size_t J = 0; J < Arrays.aRevisedDietCodes.size(); ++J)
        Renumber.Int(1, static_cast<int>(J) + 1).Text(2, Arrays.aRevisedDietCodes[J]).Execute();
    }
    const int32_t YearAgo = static_cast<int32_t>(cairn::Today()) - 365;
    Rewrite(Arrays, "Clients", "DIET_RESTR", "DIET_DESC", "");
    Rewrite(Arrays, "Deliveries", "Diet_Restr", "Diet_Descr",
            " and Deliv_Dt >= " + std::to_string(YearAgo));
    Db.Commit();
    Rewrite(Arrays, "Deliveries", "Diet_Restr", "Diet_Descr",
            " and Deliv_Dt < " + std::to_string(YearAgo));
    Codes = Arrays.aRevisedDietCodes;
  }
  void Translate() {
    Db.Begin();
    Db.Exec("delete from Diet_Translations");
    TSqliteStatement Insert =
        Db.Prepare("insert into Diet_Translations (Diet_Restr, Diet_Translated) values (?1, ?2)");
    std::vector<std::string> Cut;
    for (int32_t Id = 1; Id <= TranslatedDiets; ++Id) Cut.push_back(DietCode(Id).substr(0, 3));
    for (int32_t Mask = 1; Mask < (1 << TranslatedDiets); ++Mask) {
      std::string Text;
      for (int32_t Bit = 0; Bit < TranslatedDiets; ++Bit) {
        if ((Mask & (1 << Bit)) == 0) continue;
        if (!Text.empty()) Text += " / ";
        Text += Cut[static_cast<size_t>(Bit)];
      }
      Insert.Int(1, Mask).Text(2, Text).Execute();
    }
    Db.Commit();
  }
  int64_t Count(const std::string& SQL) { return Db.Scalar(SQL); }
};

TSqliteSide* Sqlite = nullptr;

void BM_ReorderDiets_SQLite(benchmark::State& State) {
  bv::TDietRestructure Arrays(*Cairn->Module);
  int Runs = 0;
  for (auto _ : State) {
    Sqlite->Reverse(Arrays);
    ++Runs;
  }
  if (Runs % 2 == 1) Sqlite->Reverse(Arrays);
  CheckCount(State, Sqlite->Count("select sum(DIET_RESTR) from Clients"), SeededMaskSum);
}

void BM_TranslateDiets_SQLite(benchmark::State& State) {
  for (auto _ : State) Sqlite->Translate();
  CheckCount(State, Sqlite->Count("select count(*) from Diet_Translations"), 65535);
}

BENCHMARK(BM_ReorderDiets_Cairn)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReorderDiets_SQLite)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TranslateDiets_Cairn)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TranslateDiets_SQLite)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication Application(argc, argv);
  TakeSizeOptions(argc, argv, {{"--clients=", &ClientCount}, {"--deliveries=", &DeliveryCount}});
  std::printf("Clients: %d, deliveries: %d\n", ClientCount, DeliveryCount);
  for (const int32_t Mask : ClientMasks()) SeededMaskSum += Mask;
  TCairnSide CairnSide;
  TSqliteSide SqliteSide;
  Cairn = &CairnSide;
  Sqlite = &SqliteSide;
  // The translations read 16 diets; the reorder benches run first on the 12.
  TRatioReporter Reporter({{"reorder 12 diets (" + std::to_string(ClientCount) + " clients, " +
                                std::to_string(DeliveryCount) + " deliveries)",
                            "BM_ReorderDiets_Cairn", "BM_ReorderDiets_SQLite"},
                           {"translations of 16 diets (65,535 rows)", "BM_TranslateDiets_Cairn",
                            "BM_TranslateDiets_SQLite"}});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&Reporter, "Reorder");
  CairnSide.AddTranslatedDiets();
  benchmark::RunSpecifiedBenchmarks(&Reporter, "Translate");
  Reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

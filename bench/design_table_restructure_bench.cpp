// The restructure the billing module makes when a table's design changes: an invoice-line table
// of 200,000 lines gains a field and has one renamed through its field map, keeping every row.
// The same change on SQLite is the usual rebuild (a new table, the rows copied across, the old
// table dropped, the new one renamed, its index made again) in one transaction. Each run starts
// from a copy of the same filled table, made outside the measurement.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/prompt_service.h"
#include "bench/bench_pairs.h"
#include "bench/program_modules.h"
#include "bench/sqlite_side.h"
#include "billing/billing_tables.h"
#include "billing/design_table.h"
#include "engine/access/engine.h"
#include "engine/access/session.h"
#include "engine/access/table.h"

namespace {

namespace fs = std::filesystem;
using bench::CopyFiles;
using bench::NewFolder;
using bench::TSqliteDatabase;
using bench::TSqliteStatement;
using namespace cairn;

constexpr int32_t Lines = 200000;

// The restructure's messages would only stop the measurement: there must be none.
class TNoPrompts : public bv::TPromptService {
 protected:
  bv::TPromptAnswer Answer(bv::TPromptKind, std::string_view, std::string_view Text,
                           bv::TPromptButtons) override {
    throw std::runtime_error("unexpected message: " + std::string(Text));
  }
};

// The line a seeded invoice has at position Line: 20 lines an invoice, ten items.
struct TLine {
  int32_t InvoiceID, Seq, ItemID;
  double Quantity, UnitPrice;
  std::string Text;
};
TLine LineAt(int32_t Line) {
  return {10000 + Line / 20,       Line % 20 + 1,
          1 + Line % 10,           1.0 + Line % 3,
          4.25 + (Line % 7) * 0.5, "Meals delivered week " + std::to_string(Line % 52 + 1)};
}

std::unique_ptr<bv::TCairnDesignTable> NewInvoiceLines(bv::TPromptService& Prompt,
                                                       const fs::path& Folder) {
  auto Table = std::make_unique<bv::TCairnDesignTable>(Prompt);
  bv::LoadBillingDesign(*Table, bv::BillingTableDesign("ARInvDet"));
  Table->SetDatabaseName(Folder.string() + "/");
  return Table;
}

// The design with a field added at the end and ItemOvDesc renamed.
void ChangedDesign(bv::TCairnDesignTable& Table) {
  Table.DsnFields().GetItem(6).SetDsnFieldName("LineText");
  Table.DsnFields().GetItem(6).SetDsnFieldMap("ItemOvDesc");
  Table.DsnFields().Add("Discount", ftCurrency);
}

class TCairnSide {
 public:
  TCairnSide()
      : FTemplate(NewFolder("restructure-cairn-template")), FWork(NewFolder("restructure-cairn")) {
    auto Table = NewInvoiceLines(FPrompt, FTemplate);
    Table->MakeTable();
    Table->SetExclusive(true);
    Table->Open();
    TField* Fields[7];
    for (int32_t I = 0; I < 7; ++I) Fields[I] = Table->Fields()[I];
    // In transactions of a few thousand lines, as the restructure writes its copy.
    TCairnDatabase& Database = *Table->Database();
    const std::vector<std::string> Tables{"ARInvDet"};
    for (int32_t Line = 0; Line < Lines; ++Line) {
      if (Line % 5000 == 0) {
        if (Line) Database.Commit(false);
        Database.StartTransaction(&Tables);
      }
      const TLine L = LineAt(Line);
      Table->Append();
      Fields[0]->SetAsInteger(L.InvoiceID);
      Fields[1]->SetAsInteger(L.Seq);
      Fields[2]->SetAsFloat(L.Quantity);
      Fields[3]->SetAsInteger(L.ItemID);
      Fields[4]->SetAsFloat(L.UnitPrice);
      Fields[6]->SetAsString(L.Text);
      Table->Post();
    }
    Database.Commit(false);
    Table->FlushBuffers();
    Table->Close();
  }
  ~TCairnSide() {
    std::error_code ignored;
    fs::remove_all(FTemplate, ignored);
    fs::remove_all(FWork, ignored);
  }
  void Reset() { CopyFiles(FTemplate, FWork); }
  int32_t Restructure() {
    auto Table = NewInvoiceLines(FPrompt, FWork);
    ChangedDesign(*Table);
    if (!Table->UpdateTable()) throw std::runtime_error("the design did not validate");
    Table->Open();
    const int32_t Count = Table->RecordCount();
    Table->Close();
    return Count;
  }

 private:
  TNoPrompts FPrompt;
  fs::path FTemplate, FWork;
};

class TSqliteSide {
 public:
  TSqliteSide() : FFolder(NewFolder("restructure-sqlite")) {
    FTemplate = FFolder / "template.db";
    FWork = FFolder / "work.db";
    TSqliteDatabase Db(FTemplate);
    Db.Exec(
        "CREATE TABLE ARInvDet (ARInvoiceID INTEGER, Seq INTEGER, Quantity REAL, "
        "ItemID INTEGER, UnitPrice NUMERIC, TaxCodes VARCHAR(3), "
        "ItemOvDesc VARCHAR(75), PRIMARY KEY (ARInvoiceID, Seq))");
    Db.Exec("CREATE INDEX ITEMID ON ARInvDet (ItemID)");
    Db.Begin();
    {
      TSqliteStatement Insert = Db.Prepare(
          "INSERT INTO ARInvDet (ARInvoiceID, Seq, Quantity, ItemID, UnitPrice, ItemOvDesc) "
          "VALUES (?, ?, ?, ?, ?, ?)");
      for (int32_t Line = 0; Line < Lines; ++Line) {
        const TLine L = LineAt(Line);
        Insert.Int(1, L.InvoiceID).Int(2, L.Seq).Real(3, L.Quantity).Int(4, L.ItemID);
        Insert.Real(5, L.UnitPrice).Text(6, L.Text).Execute();
      }
    }
    Db.Commit();
  }
  ~TSqliteSide() {
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
  }
  void Reset() { fs::copy_file(FTemplate, FWork, fs::copy_options::overwrite_existing); }
  int32_t Restructure() {
    TSqliteDatabase Db(FWork);
    Db.Begin();
    Db.Exec(
        "CREATE TABLE DsnTemp (ARInvoiceID INTEGER, Seq INTEGER, Quantity REAL, "
        "ItemID INTEGER, UnitPrice NUMERIC, TaxCodes VARCHAR(3), "
        "LineText VARCHAR(75), Discount NUMERIC, PRIMARY KEY (ARInvoiceID, Seq))");
    Db.Exec(
        "INSERT INTO DsnTemp (ARInvoiceID, Seq, Quantity, ItemID, UnitPrice, "
        "TaxCodes, LineText) SELECT ARInvoiceID, Seq, Quantity, ItemID, UnitPrice, "
        "TaxCodes, ItemOvDesc FROM ARInvDet");
    Db.Exec("DROP TABLE ARInvDet");
    Db.Exec("ALTER TABLE DsnTemp RENAME TO ARInvDet");
    Db.Exec("CREATE INDEX ITEMID ON ARInvDet (ItemID)");
    Db.Commit();
    return static_cast<int32_t>(Db.Scalar("SELECT COUNT(*) FROM ARInvDet"));
  }

 private:
  fs::path FFolder, FTemplate, FWork;
};

void BM_Restructure_Cairn(benchmark::State& State) {
  static TCairnSide Side;
  for (auto _ : State) {
    State.PauseTiming();
    Side.Reset();
    State.ResumeTiming();
    bench::CheckCount(State, Side.Restructure(), Lines);
  }
}

void BM_Restructure_SQLite(benchmark::State& State) {
  static TSqliteSide Side;
  for (auto _ : State) {
    State.PauseTiming();
    Side.Reset();
    State.ResumeTiming();
    bench::CheckCount(State, Side.Restructure(), Lines);
  }
}

BENCHMARK(BM_Restructure_Cairn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Restructure_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One line: the two sides and their ratio.

}  // namespace

int main(int argc, char** argv) {
  bench::TakeCairnOptions(argc, argv);
  cairn::InitializeEngineComponents();
  if (bench::CairnCacheBytes > 0) {
    // The budget the comparisons give SQLite's page cache, split as bench_pairs.h splits it.
    TCairnEngine& Engine = *cairn::GlobalEngine();
    const int32_t Index =
        static_cast<int32_t>(uint64_t{bench::CairnCacheBytes} * bench::CairnIndexShare / 100);
    Engine.SetMaxTableDataBufferSize(static_cast<int32_t>(bench::CairnCacheBytes) - Index);
    Engine.SetMaxTableIndexBufferSize(Index);
    Engine.SetMaxTableDataBufferCount(static_cast<int32_t>(bench::CairnCacheBytes));
    Engine.SetMaxTableIndexBufferCount(static_cast<int32_t>(bench::CairnCacheBytes));
  }
  bench::TRatioReporter Reporter(
      {{"restructure 200,000 invoice lines", "BM_Restructure_Cairn", "BM_Restructure_SQLite"}}, 44);
  if (!bench::RunBenchmarks(argc, argv, Reporter)) return 1;
  Reporter.PrintRatios();
  benchmark::Shutdown();
  cairn::FinalizeEngineComponents();
  return 0;
}

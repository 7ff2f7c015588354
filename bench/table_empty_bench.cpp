// Emptying a table of a few records, with the engine's own cache budget and with the 2,048,000
// bytes the SQLite comparisons give it: what freeing the caches costs should follow the buffers a
// table holds, not the budget its caches were sized for.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"

namespace cairn {
namespace {

constexpr const char* TableName = "Routes";
constexpr int32_t Records = 20;

// An engine with a cache of Budget bytes (0: its defaults) and one open table of a few records.
class TSmallTable {
 public:
  explicit TSmallTable(uint32_t Budget) {
    std::string pattern = (std::filesystem::temp_directory_path() / "cairn-empty-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
    if (Budget > 0) {
      // Half for each cache, the count limits lifted so that the bytes alone decide.
      FEngine.SetMaxDataBufferSize(Budget / 2);
      FEngine.SetMaxIndexBufferSize(Budget / 2);
      FEngine.SetMaxDataBufferCount(Budget);
      FEngine.SetMaxIndexBufferCount(Budget);
    }
    FEngine.Initialize();
    FEngine.StartSession(FSession);
    FDatabase = FSession->OpenDatabase("Data", FPath + "/");
    std::vector<TCairnFieldDefinition> fields(2);
    fields[0].FieldNum = 1;
    fields[0].FieldName = "ID";
    fields[0].DataType = dtInteger;
    fields[1].FieldNum = 2;
    fields[1].FieldName = "Driver";
    fields[1].DataType = dtString;
    fields[1].Length = 30;
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[0].KeyUnique = true;
    FCursor = std::make_unique<TCairnCursor>(*FDatabase);
    FCursor->SetTableName(TableName);
    FCursor->SetExclusive(true);
    FCursor->CreateTable(TCairnTableOptions{}, {}, false, fields, 0, indexes, false);
    FCursor->OpenCursor();
  }
  ~TSmallTable() {
    FCursor->CloseCursor();
    FCursor.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }

  void Fill() {
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    for (int32_t id = 1; id <= Records; ++id) {
      FCursor->InitRecord(record);
      FCursor->PutField(1, record, std::span(reinterpret_cast<const uint8_t*>(&id), sizeof id));
      FCursor->AppendRecord(record);
    }
  }
  TCairnCursor& Cursor() { return *FCursor; }

 private:
  std::string FPath;
  TCairnEngineManager FEngine;
  TCairnSessionManager* FSession = nullptr;
  TCairnDatabaseManager* FDatabase = nullptr;
  std::unique_ptr<TCairnCursor> FCursor;
};

// Only EmptyTable is timed; the records it empties are appended with the timer paused.
void EmptySmallTable(benchmark::State& State) {
  TSmallTable table(static_cast<uint32_t>(State.range(0)));
  for (auto _ : State) {
    State.PauseTiming();
    table.Fill();
    State.ResumeTiming();
    table.Cursor().EmptyTable();
  }
  if (table.Cursor().TotalRecordCount() != 0) State.SkipWithError("the table is not empty");
}
BENCHMARK(EmptySmallTable)->Arg(0)->Arg(2048000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace cairn

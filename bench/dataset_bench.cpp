// Opening, browsing and closing a table of 100,000 records: through the dataset core and through
// the engine cursor alone, on the same table. The dataset's cost over the cursor is its buffer
// window and field access.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/access/data_set.h"
#include "engine/access/database.h"
#include "engine/access/engine.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/table_definition.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"

namespace cairn {
namespace {

// IDs run from 1 to this number. Both benches read the whole table once per iteration and count
// this many items.
constexpr int32_t Records = 100000;
constexpr const char* TableName = "Orders";

// Supplies the dataset with a cursor opened on the same table that CursorBrowse reads, so the two
// benches differ only in the layer above the cursor. The cursor is made on the dataset's database
// handle, so the database name must be set before opening.
class TBenchDataSet : public TCairnDBDataSet {
 protected:
  std::unique_ptr<TCairnCursor> CreateHandle() override {
    auto Cursor = std::make_unique<TCairnCursor>(*Database()->Handle());
    Cursor->SetTableName(TableName);
    Cursor->OpenCursor();
    return Cursor;
  }
};

// The engine components, one database component on a temporary directory and the filled table.
class TBenchTable {
 public:
  TBenchTable() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "cairn-dataset-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and pattern
    // holds the real path only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
    InitializeEngineComponents();
    FDatabase = std::make_unique<TCairnDatabase>();
    FDatabase->SetDatabaseName("Data");
    FDatabase->SetDirectory(FPath + "/");
    FDatabase->SetKeepConnection(true);
    FDatabase->Open();
    Create();
  }
  // The database goes before the engine it runs on, and the directory is removed last, when
  // nothing uses its files. The error_code overload reports a failed removal without throwing out
  // of the destructor.
  ~TBenchTable() {
    FDatabase.reset();
    FinalizeEngineComponents();
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TCairnDatabaseManager& Manager() { return *FDatabase->Handle(); }

 private:
  void Create() {
    std::vector<TCairnFieldDefinition> fields(3);
    const struct {
      const char* Name;
      uint8_t DataType;
      uint16_t Length;
    } columns[] = {{"ID", dtInteger, 0}, {"Customer", dtString, 40}, {"Placed", dtDate, 0}};
    for (uint16_t i = 0; i < 3; ++i) {
      // Field numbers count from 1 while the array counts from 0. The key definition and the
      // PutField and GetField calls use these numbers.
      fields[i].FieldNum = static_cast<uint16_t>(i + 1);
      fields[i].FieldName = columns[i].Name;
      fields[i].DataType = columns[i].DataType;
      fields[i].Length = columns[i].Length;
    }
    TCairnIndexDefinitions indexes{};
    // The first index is a unique key on field 1, the ID; the other slots stay zeroed.
    indexes[0].KeyFields[0] = 1;
    indexes[0].KeyUnique = true;
    TCairnTableOptions options;
    TCairnCursor cursor(Manager());
    cursor.SetTableName(TableName);
    cursor.SetExclusive(true);
    cursor.CreateTable(options, {}, false, fields, 0, indexes, false);
    cursor.OpenCursor();
    // The buffer can be sized only once the table exists and is open.
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    for (int32_t i = 1; i <= Records; ++i) {
      // Resets the shared buffer so that no record carries over values of the one before. Placed
      // is not set afterwards, so it keeps what this call leaves.
      cursor.InitRecord(record);
      const uint32_t id = static_cast<uint32_t>(i);
      // Gives 977 different names, from Customer 0 to Customer 976. The longest takes 13 bytes
      // with its terminating zero, well within the 40 of the field.
      const std::string name = "Customer " + std::to_string(i % 977);
      cursor.PutField(1, record,
                      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&id), 4));
      cursor.PutField(2, record,
                      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.c_str()),
                                               name.size() + 1));
      cursor.AppendRecord(record);
    }
    // The exclusive cursor is closed before the benches open their own on this table.
    cursor.CloseCursor();
  }

  std::string FPath;
  std::unique_ptr<TCairnDatabase> FDatabase;
};

// The table is made by whichever bench calls first and then shared. It is destroyed at program
// exit, which also finalises the engine.
TBenchTable& Table() {
  static TBenchTable table;
  return table;
}

void CursorBrowse(benchmark::State& State) {
  TBenchTable& table = Table();
  for (auto _ : State) {
    TCairnCursor cursor(table.Manager());
    cursor.SetTableName(TableName);
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    std::array<uint8_t, 4> id{};
    int64_t sum = 0;
    cursor.SetToBegin();
    // A result of 0 means a record was read; any other value ends the loop.
    while (cursor.GetNextRecord(record) == 0) {
      bool blank = true;
      cursor.GetField(1, record, id, blank);
      // Only the first byte of the ID is added, enough to make use of the read. The sum is
      // therefore not comparable with the one in DataSetBrowse.
      sum += id[0];
    }
    cursor.CloseCursor();
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(State.iterations() * Records);
}

void DataSetBrowse(benchmark::State& State) {
  // Called for its effect: the database named Data must be open before a dataset can refer to it
  // by that name, and the fill must stay out of the timing.
  Table();
  for (auto _ : State) {
    TBenchDataSet dataset;
    dataset.SetDatabaseName("Data");
    dataset.Open();
    // Looked up once per opening, so the loop measures field access without a search by name for
    // every record.
    TField* id = dataset.FieldByName("ID");
    int64_t sum = 0;
    while (!dataset.Eof()) {
      sum += id->AsInteger();
      dataset.Next();
    }
    dataset.Close();
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(State.iterations() * Records);
}

BENCHMARK(CursorBrowse)->Unit(benchmark::kMillisecond);
BENCHMARK(DataSetBrowse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cairn

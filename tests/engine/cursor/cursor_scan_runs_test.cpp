// A filter on columns no index serves judges every record of the table, reading the data file in
// runs of neighbouring records. Whatever the table (smaller or larger than the cache, shared or
// exclusive, enciphered), the records it shows are exactly those the rows' values say: deleted
// records drop out, NULL columns compare as NULL, the changes of a transaction not yet written
// (changed, appended, put aside by a cache too small for them) are judged as changed, and another
// session's changes between two activations are seen. A walk of the whole table in file order a
// block at a time, which reads the same runs, gives what reads one by one give.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/data_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/support/scope_exit.h"
#include "tests/engine/cursor/cursor_test_helpers.h"
#include "tests/engine/cursor/cursor_test_table.h"
#include "tests/engine/cursor/maintenance_test_helpers.h"

namespace cairn::testing {
namespace {

// The day of 2021-07-29: Born is that day plus ID mod 50.
constexpr int32_t BaseDay = 738000;

// One row as the test wrote it; an empty optional is NULL.
struct TRowValues {
  std::optional<std::string> Name;
  std::optional<int32_t> Born;
  std::optional<double> Score;
};

TRowValues FirstValues(int32_t ID) {
  TRowValues row;
  if (ID % 6 != 0) row.Name = std::string("n") + static_cast<char>('a' + ID % 5);
  if (ID % 11 != 0) row.Born = BaseDay + ID % 50;
  if (ID % 13 != 0) row.Score = (ID % 17) * 0.5;
  return row;
}

// A condition as the filter states it and as the rows' values decide it.
struct TCondition {
  const char* Text;
  std::function<bool(int32_t ID, const TRowValues&)> Holds;
};

const std::vector<TCondition>& Conditions() {
  static const std::vector<TCondition> conditions = {
      // Judged on the record's bytes.
      {"Born >= CAST('2021-08-08' AS DATE) AND Born < CAST('2021-08-28' AS DATE)",
       [](int32_t, const TRowValues& R) {
         return R.Born && *R.Born >= BaseDay + 10 && *R.Born < BaseDay + 30;
       }},
      {"Born = NULL", [](int32_t, const TRowValues& R) { return !R.Born; }},
      // Judged by the expression tree.
      {"Score > 3.0", [](int32_t, const TRowValues& R) { return R.Score && *R.Score > 3.0; }},
      {"UPPER(Name) = 'NC'", [](int32_t, const TRowValues& R) { return R.Name == "nc"; }},
      {"ID + 0 > 1500 OR Score = NULL",
       [](int32_t ID, const TRowValues& R) { return ID > 1500 || !R.Score; }},
      // The index gives most records, which the rest of the condition or the check for deleted
      // records then reads.
      {"ID > 100 AND Score > 3.0",
       [](int32_t ID, const TRowValues& R) { return ID > 100 && R.Score && *R.Score > 3.0; }},
      {"NOT (ID > 1500)", [](int32_t ID, const TRowValues&) { return ID <= 1500; }},
      {"1 = 1", [](int32_t, const TRowValues&) { return true; }},
  };
  return conditions;
}

struct TScanCase {
  const char* Name;
  int32_t Total;
  bool SmallCache;  // a data cache far smaller than the table
  bool Exclusive;
  bool Encrypted;
};

class ScanRunsTest : public CursorTableTest, public ::testing::WithParamInterface<TScanCase> {
 protected:
  static constexpr int32_t FieldBorn = 3;
  static constexpr int32_t FieldScore = 4;

  void CreateTable(bool Encrypted) {
    std::vector<TCairnFieldDefinition> fields = {
        TestField(1, "ID", dtInteger), TestField(2, "Name", dtString, 20),
        TestField(3, "Born", dtDate), TestField(4, "Score", dtFloat)};
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyUnique = true;
    indexes[0].KeyFields[0] = 1;
    TCairnTableOptions options;
    if (Encrypted) {
      options.Encrypted = true;
      options.Password = "secret";
      A.Session->AddPassword("secret");
      B.Session->AddPassword("secret");
    }
    TCairnDefinitionErrors errors(GetEngineManager(), "Clients", "Data");
    ValidateTableDefinition(errors, options, fields, 0, indexes, false);
    TCairnTableManager* table = A.Database->CreateTable("Clients", options, fields, 0, indexes);
    A.Database->CloseTable(table);
  }

  static void PutValues(TCairnCursor& Cursor, std::span<uint8_t> Record, const TRowValues& Row) {
    PutText(Cursor, Record, FieldName, Row.Name.value_or(""));
    if (Row.Born)
      Cursor.PutField(FieldBorn, Record,
                      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&*Row.Born), 4));
    else
      Cursor.PutField(FieldBorn, Record, std::nullopt);
    if (Row.Score)
      Cursor.PutField(FieldScore, Record,
                      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&*Row.Score), 8));
    else
      Cursor.PutField(FieldScore, Record, std::nullopt);
  }

  void AppendRow(TCairnCursor& Cursor, int32_t ID, const TRowValues& Row) {
    std::vector<uint8_t> record(Cursor.RecordSize(), 0);
    Cursor.InitRecord(record);
    PutInteger(Cursor, record, FieldID, ID);
    PutValues(Cursor, record, Row);
    Cursor.AppendRecord(record);
    FRows[ID] = Row;
  }

  // Walks Writer (no filter, file order) once: the rows of Changes get their new values, those
  // of Deletes go.
  void ChangeRows(TCairnCursor& Writer, const std::map<int32_t, TRowValues>& Changes,
                  const std::vector<int32_t>& Deletes) {
    Writer.SetIndexPos(PhysicalOrderPos);
    std::vector<uint8_t> record(Writer.RecordSize());
    Writer.SetToBegin();
    while (Writer.GetNextRecord(record) == 0) {
      const int32_t id = IDOf(Writer, record);
      if (std::find(Deletes.begin(), Deletes.end(), id) != Deletes.end()) {
        Writer.DeleteRecord(record);
        FRows.erase(id);
        continue;
      }
      const auto change = Changes.find(id);
      if (change == Changes.end()) continue;
      ASSERT_EQ(Writer.GetCurrentRecord(record, true), 0);
      PutValues(Writer, record, change->second);
      Writer.ModifyRecord(record);
      FRows[id] = change->second;
    }
  }

  // The condition's records through a filter, in key order both ways, against the rows.
  void ExpectVisible(TCairnCursor& Cursor, const TCondition& Condition) {
    SCOPED_TRACE(Condition.Text);
    std::vector<int32_t> expected;
    for (const auto& [id, row] : FRows)
      if (Condition.Holds(id, row)) expected.push_back(id);
    int32_t handle = 0;
    Cursor.SetIndexPos(0);
    Cursor.AddFilter(Condition.Text, nullptr, false, {}, false, false, false, false, handle);
    Cursor.ActivateFilter(handle);
    EXPECT_EQ(Cursor.RecordCount(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(ScanForward(Cursor), expected);
    std::vector<int32_t> backward;
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.SetToEnd();
    while (Cursor.GetPriorRecord(record) == 0) backward.push_back(IDOf(Cursor, record));
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    // File order walks the same records.
    Cursor.SetIndexPos(PhysicalOrderPos);
    std::vector<int32_t> physical = ScanForward(Cursor);
    std::sort(physical.begin(), physical.end());
    EXPECT_EQ(physical, expected);
    Cursor.DropFilter(handle);
  }

  // Records in file order a block at a time (as a statement reads a table it scans alone) and
  // one by one: the same records, each with the same bytes and record number, every row of the
  // model once; a block stops where the one-by-one reads stand, and so does the end.
  void ExpectBlocksAsOneByOne(TCairnCursor& Cursor) {
    Cursor.SetIndexPos(PhysicalOrderPos);
    const size_t size = Cursor.RecordSize();
    std::vector<uint8_t> record(size);
    std::vector<std::vector<uint8_t>> single;
    std::vector<int32_t> singleNumbers;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record) == 0) {
      single.push_back(record);
      singleNumbers.push_back(Cursor.PhysicalRecordNumber());
    }
    constexpr size_t BlockRecords = 64;
    std::vector<uint8_t> block(BlockRecords * size);
    std::vector<int32_t> numbers(BlockRecords);
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<int32_t> blockNumbers;
    Cursor.SetToBegin();
    for (;;) {
      const size_t got = Cursor.GetNextRecords(block, numbers);
      for (size_t i = 0; i < got; ++i) {
        blocks.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(i * size),
                            block.begin() + static_cast<std::ptrdiff_t>((i + 1) * size));
        blockNumbers.push_back(numbers[i]);
      }
      if (got < BlockRecords) break;
      // The cursor stands on the block's last record: a read by itself goes on from there.
      ASSERT_EQ(Cursor.GetCurrentRecord(record), 0);
      EXPECT_EQ(record, blocks.back());
      EXPECT_EQ(Cursor.PhysicalRecordNumber(), blockNumbers.back());
      if (Cursor.GetNextRecord(record) != 0) break;
      blocks.push_back(record);
      blockNumbers.push_back(Cursor.PhysicalRecordNumber());
    }
    EXPECT_EQ(blockNumbers, singleNumbers);
    EXPECT_TRUE(blocks == single);
    std::vector<int32_t> ids;
    for (const auto& r : blocks) ids.push_back(IDOf(Cursor, r));
    std::sort(ids.begin(), ids.end());
    std::vector<int32_t> expected;
    for (const auto& [id, row] : FRows) expected.push_back(id);
    EXPECT_EQ(ids, expected);
    // From the end a step back gives the last record again.
    ASSERT_FALSE(single.empty());
    ASSERT_EQ(Cursor.GetPriorRecord(record), 0);
    EXPECT_EQ(record, single.back());
    Cursor.SetIndexPos(0);
  }

  void ExpectEveryCondition(TCairnCursor& Cursor) {
    for (const TCondition& condition : Conditions()) ExpectVisible(Cursor, condition);
    ExpectBlocksAsOneByOne(Cursor);
  }

  std::map<int32_t, TRowValues> FRows;
};

TEST_P(ScanRunsTest, AScanShowsExactlyTheRecordsTheRowsSay) {
  const TScanCase& c = GetParam();
  TCairnEngineManager& engine = GetEngineManager();
  const uint32_t savedCount = engine.MaxDataBufferCount();
  const uint16_t savedTimeout = engine.WriteLockTimeout();
  if (c.SmallCache) engine.SetMaxDataBufferCount(0);  // the smallest it allows
  engine.SetWriteLockTimeout(1);
  TScopeExit restore([&] {
    engine.SetMaxDataBufferCount(savedCount);
    engine.SetWriteLockTimeout(savedTimeout);
  });

  CreateTable(c.Encrypted);
  auto cursor = A.Open(c.Exclusive);
  A.Database->StartTransaction();
  for (int32_t i = 0; i < c.Total; ++i) {
    const int32_t id = static_cast<int32_t>((int64_t{i} * 7919) % c.Total) + 1;
    AppendRow(*cursor, id, FirstValues(id));
  }
  A.Database->CommitTransaction();
  const TCairnDataFile& data = cursor->TableManager()->DataFile();
  ASSERT_EQ(static_cast<int64_t>(data.IOBlocksUsed()) > data.BufferCapacity(), c.SmallCache);

  // An exclusive table has one cursor; a shared one is written through another.
  std::unique_ptr<TCairnCursor> second = c.Exclusive ? nullptr : A.Open();
  TCairnCursor* writer = c.Exclusive ? cursor.get() : second.get();
  std::vector<int32_t> deletes;
  for (int32_t id = 9; id <= c.Total; id += 9) deletes.push_back(id);
  ChangeRows(*writer, {}, deletes);
  {
    SCOPED_TRACE("written");
    ExpectEveryCondition(*cursor);
  }

  // Changes a transaction has not written yet: changed rows, rows appended and deleted ones.
  A.Database->StartTransaction();
  const std::map<int32_t, TRowValues> before = FRows;
  std::map<int32_t, TRowValues> changes;
  for (int32_t id = 1; id <= c.Total; id += 4) {
    TRowValues row;
    row.Name = "nc";
    row.Born = BaseDay + (id % 3 == 0 ? 15 : 45);
    if (id % 8 != 1) row.Score = 9.5;
    changes[id] = row;
  }
  ChangeRows(*writer, changes, {2, 3, c.Total - 1});
  for (int32_t id = c.Total + 1; id <= c.Total + 40; ++id) AppendRow(*writer, id, FirstValues(id));
  {
    SCOPED_TRACE("in a transaction");
    ExpectEveryCondition(*cursor);
  }
  A.Database->RollbackTransaction();
  FRows = before;
  {
    SCOPED_TRACE("rolled back");
    ExpectEveryCondition(*cursor);
  }
  if (!c.Exclusive) {
    second->CloseCursor();
    // Another session changes, deletes and adds rows between two activations.
    auto other = B.Open();
    std::map<int32_t, TRowValues> theirs;
    for (int32_t id = 5; id <= c.Total; id += 10) {
      TRowValues row = FirstValues(id);
      row.Born = BaseDay + 20;
      row.Score.reset();
      theirs[id] = row;
    }
    ChangeRows(*other, theirs, {1, 7, 11});
    AppendRow(*other, c.Total + 100, FirstValues(c.Total + 100));
    other->CloseCursor();
    SCOPED_TRACE("another session's changes");
    ExpectEveryCondition(*cursor);
  }
  cursor->CloseCursor();
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ScanRunsTest,
    ::testing::Values(TScanCase{"SmallShared", 300, false, false, false},
                      TScanCase{"SmallExclusive", 300, false, true, false},
                      TScanCase{"LargeShared", 3000, true, false, false},
                      TScanCase{"LargeExclusive", 3000, true, true, false},
                      TScanCase{"LargeSharedEncrypted", 3000, true, false, true},
                      TScanCase{"SmallExclusiveEncrypted", 300, false, true, true}),
    [](const ::testing::TestParamInfo<TScanCase>& Info) { return std::string(Info.param.Name); });

// A table the cache can hold is scanned through the cache, as a join scans its target once for
// every row of the tables before it: the file is read at the first scan only, and what another
// session writes is seen by the first scan after the cursor's refresh (each execution of a
// statement refreshes its tables).
class ScanThroughCacheTest : public ScanRunsTest {
 protected:
  // The IDs a filter no index serves shows (a scan of every record).
  std::vector<int32_t> Scanned(TCairnCursor& Cursor, int32_t ID) {
    int32_t handle = 0;
    const std::string condition = "ID + 0 = " + std::to_string(ID);
    Cursor.AddFilter(condition, nullptr, false, {}, false, false, false, false, handle);
    Cursor.ActivateFilter(handle);
    std::vector<int32_t> ids = ScanForward(Cursor);
    Cursor.DropFilter(handle);
    return ids;
  }
};

TEST_F(ScanThroughCacheTest, ATableTheCacheHoldsIsReadFromTheFileAtTheFirstScanOnly) {
  CreateTable(false);
  {
    auto writer = A.Open();
    for (int32_t id = 1; id <= 100; ++id) AppendRow(*writer, id, FirstValues(id));
    writer->CloseCursor();
  }
  // Opened afresh: nothing of the table is cached.
  auto cursor = A.Open();
  const TCairnDataFile& data = cursor->TableManager()->DataFile();
  ASSERT_LE(int64_t{data.IOBlocksUsed()} * 2, data.BufferCapacity());
  uint32_t reads = 0;
  for (int32_t id = 1; id <= 100; id += 3) {
    EXPECT_EQ(Scanned(*cursor, id), std::vector<int32_t>{id});
    if (id == 1)
      reads = data.Reads();
    else
      EXPECT_EQ(data.Reads(), reads) << "scan for " << id;
  }
  {
    auto other = B.Open();
    ChangeRows(*other, {}, {7});
    AppendRow(*other, 200, FirstValues(200));
    other->CloseCursor();
  }
  cursor->Refresh();
  EXPECT_EQ(Scanned(*cursor, 7), std::vector<int32_t>{});
  EXPECT_EQ(Scanned(*cursor, 200), std::vector<int32_t>{200});
  EXPECT_EQ(Scanned(*cursor, 8), std::vector<int32_t>{8});
  cursor->CloseCursor();
}

}  // namespace
}  // namespace cairn::testing

namespace cairn {
namespace {

using testing::TMaintenanceTable;

// Records read a block at a time through a cursor with calculated fields carry their computed
// values, as records read one by one do, and the cursor's own record between blocks is the
// record as stored.
TEST(ScanRunsCalculatedTest, BlocksOfACursorWithCalculatedFieldsMatchReadsOneByOne) {
  TMaintenanceTable table;
  table.Create();
  auto cursor = table.Open();
  for (int32_t id = 1; id <= 300; ++id) TMaintenanceTable::Append(*cursor, id, "n", "");
  std::vector<TCairnFieldDefinition> mapping;
  for (int32_t i = 1; i <= 3; ++i) mapping.push_back(*cursor->GetFieldDefinitionByPos(i));
  TCairnExprTree twice = testing::FieldExpression("ID * 2", mapping);
  TCairnFieldDefinition field = testing::MakeField(4, "Twice", dtInteger);
  field.ExpressionField = true;
  field.ExpressionTokens = twice.get();
  mapping.push_back(field);
  cursor->SetFieldMapping(mapping);
  cursor->SetIndexPos(PhysicalOrderPos);
  const size_t size = cursor->RecordSize();
  std::vector<uint8_t> record(size);
  std::vector<std::vector<uint8_t>> single;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record) == 0) single.push_back(record);
  ASSERT_EQ(single.size(), 300u);
  std::vector<uint8_t> block(64 * size);
  std::vector<int32_t> numbers(64);
  std::vector<std::vector<uint8_t>> blocks;
  cursor->SetToBegin();
  for (size_t got = 64; got == 64;) {
    got = cursor->GetNextRecords(block, numbers);
    for (size_t i = 0; i < got; ++i) {
      blocks.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(i * size),
                          block.begin() + static_cast<std::ptrdiff_t>((i + 1) * size));
      EXPECT_EQ(TMaintenanceTable::IntOf(*cursor, blocks.back(), 4),
                2 * TMaintenanceTable::IntOf(*cursor, blocks.back(), 1));
    }
    if (got == 64) {
      ASSERT_EQ(cursor->GetCurrentRecord(record), 0);
      EXPECT_EQ(record, blocks.back());
    }
  }
  EXPECT_TRUE(blocks == single);
}

}  // namespace
}  // namespace cairn

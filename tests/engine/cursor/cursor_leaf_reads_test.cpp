// Walks in index order through a data cache far smaller than the table: the records of each leaf
// lie anywhere in the file, and the walk reads those that miss the cache a leaf's worth at a
// time instead of one read per record, delivering every record in order on every kind of table.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/storage/data_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/index_file.h"
#include "engine/storage/table_manager.h"
#include "engine/support/scope_exit.h"
#include "tests/engine/cursor/cursor_test_table.h"

namespace cairn::testing {
namespace {

constexpr int32_t RecordTotal = 2000;
constexpr uint32_t SmallCache = 64;  // data buffers: a leaf holds several times as many entries

struct TLeafReadCase {
  const char* Name;
  bool Exclusive;
  bool Encrypted;
  bool ByName;  // the secondary index instead of the primary one
  bool Forward;
};

class LeafReadTest : public CursorTableTest, public ::testing::WithParamInterface<TLeafReadCase> {
 protected:
  // Names sort as their IDs do, so both indexes give the same order.
  static std::string NameFor(int32_t ID) {
    char text[16];
    std::snprintf(text, sizeof text, "Name %05d", ID);
    return text;
  }
};

TEST_P(LeafReadTest, AWalkReadsTheMissingRecordsOfALeafTogether) {
  const TLeafReadCase& c = GetParam();
  TCairnEngineManager& engine = GetEngineManager();
  const uint32_t savedCount = engine.MaxDataBufferCount();
  engine.SetMaxDataBufferCount(SmallCache);
  TScopeExit restore([&] { engine.SetMaxDataBufferCount(savedCount); });

  CreateClients(c.Encrypted ? "secret" : "");
  auto cursor = A.Open(c.Exclusive);
  // The IDs in a scattered order, so that neighbours in the index are far apart in the file.
  A.Database->StartTransaction();
  for (int32_t i = 0; i < RecordTotal; ++i) {
    const int32_t id = static_cast<int32_t>((int64_t{i} * 7919) % RecordTotal) + 1;
    Append(*cursor, id, NameFor(id));
  }
  A.Database->CommitTransaction();
  if (c.ByName) cursor->SetIndexName("ByName");

  TCairnDataFile& data = cursor->TableManager()->DataFile();
  ASSERT_LE(data.BufferCapacity(), static_cast<int32_t>(SmallCache) * 2);
  const uint32_t readsBefore = data.Reads();
  std::vector<int32_t> ids;
  std::vector<uint8_t> record(cursor->RecordSize());
  if (c.Forward) {
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) ids.push_back(IDOf(*cursor, record));
  } else {
    cursor->SetToEnd();
    while (cursor->GetPriorRecord(record) == 0) ids.push_back(IDOf(*cursor, record));
  }
  const uint32_t reads = data.Reads() - readsBefore;

  std::vector<int32_t> expected(RecordTotal);
  for (int32_t i = 0; i < RecordTotal; ++i) expected[i] = i + 1;
  if (!c.Forward) std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  // One read per record would be RecordTotal reads; a leaf's worth at a time (half the cache
  // each) is a few dozen.
  EXPECT_LT(reads, static_cast<uint32_t>(RecordTotal / 8)) << reads;
  cursor->CloseCursor();
}

// Going to either end of an index order on a table larger than the cache reads the end's record
// alone (MIN, MAX and the first row ask no more); a walk that goes on from there reads the rest
// of the leaf together again, and delivers every record in order.
TEST_F(CursorTableTest, AnEndOfTheOrderIsReadAloneAndTheWalkOnReadsLeavesTogether) {
  TCairnEngineManager& engine = GetEngineManager();
  const uint32_t savedCount = engine.MaxDataBufferCount();
  engine.SetMaxDataBufferCount(SmallCache);
  TScopeExit restore([&] { engine.SetMaxDataBufferCount(savedCount); });
  CreateClients();
  auto cursor = A.Open();
  A.Database->StartTransaction();
  for (int32_t i = 0; i < RecordTotal; ++i) {
    const int32_t id = static_cast<int32_t>((int64_t{i} * 7919) % RecordTotal) + 1;
    Append(*cursor, id, "Name");
  }
  A.Database->CommitTransaction();
  TCairnDataFile& data = cursor->TableManager()->DataFile();
  std::vector<uint8_t> record(cursor->RecordSize());
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "first" : "last");
    // Another order's walk first, so that the end's leaf is not already read.
    cursor->SetIndexPos(PhysicalOrderPos);
    cursor->SetToBegin();
    for (int32_t i = 0; i < 4 * static_cast<int32_t>(SmallCache); ++i)
      ASSERT_EQ(cursor->GetNextRecord(record), 0);
    cursor->SetIndexPos(0);
    const int64_t bytesBefore = data.TotalReads();
    if (forward) {
      cursor->SetToBegin();
      ASSERT_EQ(cursor->GetNextRecord(record), 0);
    } else {
      cursor->SetToEnd();
      ASSERT_EQ(cursor->GetPriorRecord(record), 0);
    }
    EXPECT_EQ(IDOf(*cursor, record), forward ? 1 : RecordTotal);
    EXPECT_LE(data.TotalReads() - bytesBefore, 2 * int64_t{data.IOBlockSize()});
    const uint32_t readsBefore = data.Reads();
    std::vector<int32_t> ids{IDOf(*cursor, record)};
    while ((forward ? cursor->GetNextRecord(record) : cursor->GetPriorRecord(record)) == 0)
      ids.push_back(IDOf(*cursor, record));
    std::vector<int32_t> expected(RecordTotal);
    for (int32_t i = 0; i < RecordTotal; ++i) expected[i] = forward ? i + 1 : RecordTotal - i;
    EXPECT_EQ(ids, expected);
    EXPECT_LT(data.Reads() - readsBefore, static_cast<uint32_t>(RecordTotal / 8));
  }
  cursor->CloseCursor();
}

// A filter of two key conditions starts a walk at the innermost bound of each end, whichever
// order the optimiser puts the conditions in: a bound that only leaves out NULL keys (the lower
// end of "ID < n") would start at the first key and step over every key before the range.
TEST_F(CursorTableTest, AWalkUnderTwoKeyConditionsStartsAtTheirInnermostBounds) {
  TCairnEngineManager& engine = GetEngineManager();
  const uint32_t savedCount = engine.MaxIndexBufferCount();
  engine.SetMaxIndexBufferCount(0);  // the smallest it allows
  TScopeExit restore([&] { engine.SetMaxIndexBufferCount(savedCount); });
  constexpr int32_t Total = 20000;
  CreateClients();
  auto cursor = A.Open();
  A.Database->StartTransaction();
  for (int32_t id = 1; id <= Total; ++id) Append(*cursor, id, "Name");
  A.Database->CommitTransaction();
  struct TCase {
    const char* Filter;
    int32_t First, Last;
  };
  // Ranges of a tenth of the table, so that the walk goes through the index, not the list of
  // visible keys that serves a few records.
  for (const TCase& c : {TCase{"ID >= 9000 AND ID < 11000", 9000, 10999},
                         TCase{"ID < 11000 AND ID >= 9000", 9000, 10999},
                         TCase{"ID <= 14000 AND ID > 11990 AND ID >= 11000", 11991, 14000},
                         TCase{"ID > 15000 AND ID <= 17000", 15001, 17000}}) {
    SCOPED_TRACE(c.Filter);
    int32_t handle = 0;
    cursor->AddFilter(c.Filter, nullptr, false, {}, false, true, false, true, handle);
    cursor->ActivateFilter(handle);
    TCairnIndexFile& index = cursor->TableManager()->IndexFile();
    std::vector<int32_t> expected;
    for (int32_t id = c.First; id <= c.Last; ++id) expected.push_back(id);
    std::vector<uint8_t> record(cursor->RecordSize());
    auto other = A.Open();
    other->SetIndexName("ByName");
    for (const bool forward : {true, false}) {
      // The other index's pages push this one's out of the small cache.
      ScanForward(*other);
      const int64_t bytesBefore = index.TotalReads();
      if (forward) {
        cursor->SetToBegin();
        ASSERT_EQ(cursor->GetNextRecord(record), 0);
      } else {
        cursor->SetToEnd();
        ASSERT_EQ(cursor->GetPriorRecord(record), 0);
      }
      EXPECT_EQ(IDOf(*cursor, record), forward ? c.First : c.Last);
      // A descent, not a walk over the leaves before the range.
      EXPECT_LE(index.TotalReads() - bytesBefore, 4 * int64_t{index.IOBlockSize()})
          << (forward ? "first" : "last");
    }
    EXPECT_EQ(ScanForward(*cursor), expected);
    other->CloseCursor();
    cursor->DropFilter(handle);
  }
  cursor->CloseCursor();
}

// A walk in file order through a table larger than the cache reads runs of slots and keeps them
// itself: every live record comes once, in slot order either way, deleted slots are passed, and
// an enciphered table's status bytes are read deciphered.
TEST_F(CursorTableTest, AWalkInFileOrderPassesDeletedSlotsAndReadsInRuns) {
  struct TCase {
    const char* Name;
    bool Encrypted;
    bool Exclusive;
    bool Forward;
  };
  for (const TCase c : {TCase{"forward", false, false, true}, TCase{"backward", false, true, false},
                        TCase{"encrypted forward", true, false, true},
                        TCase{"encrypted backward", true, true, false}}) {
    SCOPED_TRACE(c.Name);
    TCairnEngineManager& engine = GetEngineManager();
    const uint32_t savedCount = engine.MaxDataBufferCount();
    engine.SetMaxDataBufferCount(SmallCache);
    TScopeExit restore([&] { engine.SetMaxDataBufferCount(savedCount); });
    CreateClients(c.Encrypted ? "secret" : "");
    auto cursor = A.Open(c.Exclusive);
    A.Database->StartTransaction();
    for (int32_t id = 1; id <= RecordTotal; ++id) Append(*cursor, id, "Name");
    A.Database->CommitTransaction();
    // Every seventh slot deleted, through the primary index.
    std::vector<uint8_t> record(cursor->RecordSize());
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= RecordTotal; ++id) {
      if (id % 7 != 0) {
        expected.push_back(id);
        continue;
      }
      ASSERT_TRUE(cursor->SetToRecordNumber(id - (id / 7 - 1)));
      ASSERT_EQ(cursor->GetCurrentRecord(record), 0);
      ASSERT_EQ(IDOf(*cursor, record), id);
      cursor->DeleteRecord(record);
    }
    if (!c.Forward) std::reverse(expected.begin(), expected.end());

    cursor->SetIndexPos(PhysicalOrderPos);
    TCairnDataFile& data = cursor->TableManager()->DataFile();
    const uint32_t readsBefore = data.Reads();
    std::vector<int32_t> ids;
    if (c.Forward) {
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record) == 0) ids.push_back(IDOf(*cursor, record));
    } else {
      cursor->SetToEnd();
      while (cursor->GetPriorRecord(record) == 0) ids.push_back(IDOf(*cursor, record));
    }
    EXPECT_EQ(ids, expected);
    EXPECT_LT(data.Reads() - readsBefore, static_cast<uint32_t>(RecordTotal / 8));
    cursor->CloseCursor();
    cursor.reset();
    A.Database->DeleteTable("Clients");
  }
}

// A walk through a table larger than the cache keeps the records it read for a leaf itself. A
// record another cursor of the session changes ahead of the walk is delivered as changed: while
// the cache still holds it, and after the cache has let it go again.
TEST_F(CursorTableTest, AWalkDeliversARecordChangedAheadOfItInItsLeaf) {
  TCairnEngineManager& engine = GetEngineManager();
  const uint32_t savedCount = engine.MaxDataBufferCount();
  engine.SetMaxDataBufferCount(SmallCache);
  TScopeExit restore([&] { engine.SetMaxDataBufferCount(savedCount); });
  constexpr int32_t Changed = 5;
  const auto nameOf = [](TCairnCursor& Cursor, std::span<const uint8_t> Record) {
    std::array<uint8_t, 32> value{};
    bool blank = true;
    Cursor.GetField(FieldName, Record, value, blank);
    const char* text = reinterpret_cast<const char*>(value.data());
    return blank ? std::string() : std::string(text, strnlen(text, value.size()));
  };

  for (const bool evicted : {false, true}) {
    SCOPED_TRACE(evicted ? "the cache let the change go" : "the cache holds the change");
    CreateClients();
    auto walker = A.Open();
    A.Database->StartTransaction();
    for (int32_t i = 0; i < RecordTotal; ++i) {
      const int32_t id = static_cast<int32_t>((int64_t{i} * 7919) % RecordTotal) + 1;
      Append(*walker, id, "Old");
    }
    A.Database->CommitTransaction();

    std::vector<uint8_t> record(walker->RecordSize());
    walker->SetToBegin();
    ASSERT_EQ(walker->GetNextRecord(record), 0);
    ASSERT_EQ(IDOf(*walker, record), 1);

    auto writer = A.Open();
    ASSERT_TRUE(writer->SetToRecordNumber(Changed));
    ASSERT_EQ(writer->GetCurrentRecord(record), 0);
    ASSERT_EQ(writer->GetCurrentRecord(record, true), 0);
    ASSERT_EQ(IDOf(*writer, record), Changed);
    PutText(*writer, record, FieldName, "New");
    writer->ModifyRecord(record);
    if (evicted) {
      // Reads in file order file every record they pass in the cache, pushing the change out.
      writer->SetIndexPos(PhysicalOrderPos);
      writer->SetToBegin();
      for (int32_t i = 0; i < 8 * static_cast<int32_t>(SmallCache); ++i)
        ASSERT_EQ(writer->GetNextRecord(record), 0);
      ASSERT_EQ(walker->TableManager()->DataFile().CachedBuffer(Changed), nullptr);
    }

    for (int32_t id = 2; id <= Changed; ++id) {
      ASSERT_EQ(walker->GetNextRecord(record), 0);
      ASSERT_EQ(IDOf(*walker, record), id);
      EXPECT_EQ(nameOf(*walker, record), id == Changed ? "New" : "Old") << id;
    }
    writer->CloseCursor();
    walker->CloseCursor();
    writer.reset();
    walker.reset();
    A.Database->DeleteTable("Clients");
  }
}

// A transaction that outgrows its cache puts changed records aside; a walk's leaf reads must
// take those, never the older bytes still in the file.
TEST_F(CursorTableTest, LeafReadsInATransactionSeeTheRecordsPutAside) {
  TCairnEngineManager& engine = GetEngineManager();
  const uint32_t savedCount = engine.MaxDataBufferCount();
  engine.SetMaxDataBufferCount(0);  // the smallest it allows
  TScopeExit restore([&] { engine.SetMaxDataBufferCount(savedCount); });
  constexpr int32_t Total = 12000;
  const auto nameOf = [](TCairnCursor& Cursor, std::span<const uint8_t> Record) {
    std::array<uint8_t, 32> value{};
    bool blank = true;
    Cursor.GetField(FieldName, Record, value, blank);
    if (blank) return std::string();
    const char* text = reinterpret_cast<const char*>(value.data());
    return std::string(text, strnlen(text, value.size()));
  };

  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    CreateClients();
    auto cursor = A.Open(exclusive);
    A.Database->StartTransaction();
    for (int32_t i = 0; i < Total; ++i) {
      const int32_t id = static_cast<int32_t>((int64_t{i} * 7919) % Total) + 1;
      Append(*cursor, id, "Old " + std::to_string(id));
    }
    A.Database->CommitTransaction();

    A.Database->StartTransaction();
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetIndexPos(PhysicalOrderPos);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
      std::vector<uint8_t> changed = record;
      PutText(*cursor, changed, FieldName, "New " + std::to_string(IDOf(*cursor, record)));
      cursor->ModifyRecord(changed);
    }
    ASSERT_GT(cursor->TableManager()->DataFile().ParkedBlocks().Count(), 0u);

    const auto walkNames = [&](const std::string& Prefix) {
      cursor->SetIndexPos(0);
      cursor->SetToBegin();
      int32_t expected = 0, wrong = 0;
      while (cursor->GetNextRecord(record) == 0) {
        const int32_t id = IDOf(*cursor, record);
        ++expected;
        if (id != expected || nameOf(*cursor, record) != Prefix + std::to_string(id)) ++wrong;
      }
      EXPECT_EQ(expected, Total);
      EXPECT_EQ(wrong, 0);
    };
    walkNames("New ");
    A.Database->RollbackTransaction();
    walkNames("Old ");
    cursor->CloseCursor();
    cursor.reset();
    A.Database->DeleteTable("Clients");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Walks, LeafReadTest,
    ::testing::Values(TLeafReadCase{"SharedForward", false, false, false, true},
                      TLeafReadCase{"SharedBackward", false, false, false, false},
                      TLeafReadCase{"ExclusiveForward", true, false, false, true},
                      TLeafReadCase{"SecondaryIndexBackward", false, false, true, false},
                      TLeafReadCase{"EncryptedForward", false, true, false, true},
                      TLeafReadCase{"EncryptedSecondaryIndex", true, true, true, true}),
    [](const ::testing::TestParamInfo<TLeafReadCase>& Info) {
      return std::string(Info.param.Name);
    });

}  // namespace
}  // namespace cairn::testing

// The bytes of a table's files after a fixed mix of writes: appends in and out of a transaction,
// changes, deletes and appends into the freed places, with the walks and finds between them that
// fill and empty the caches. The digests are those the engine wrote before its read paths were
// reworked (runs of blocks, memory maps, steps without page copies), so any change in what is
// written, or where, shows here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/storage/data_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/table_crypto.h"
#include "engine/storage/table_manager.h"
#include "engine/support/scope_exit.h"
#include "tests/engine/cursor/cursor_test_table.h"

namespace cairn::testing {
namespace {

class FileBytesTest : public CursorTableTest {
 protected:
  // The hexadecimal MD5 digest of one file of the table directory and its size. The data file's
  // time of the last update is left out: it is the clock's.
  std::string DigestOf(const std::string& Name) const {
    std::string bytes = Directory.ReadFile(Name);
    if (Name.ends_with(".dat") && bytes.size() >= TableFileHeaderSize)
      std::fill_n(bytes.begin() + TCairnDataHeader::OffsetLastUpdated, sizeof(double), '\0');
    TMD5Digest digest{};
    MD5DigestOfString(bytes, digest);
    std::string text;
    char hex[3];
    for (uint8_t b : digest) {
      std::snprintf(hex, sizeof hex, "%02x", b);
      text += hex;
    }
    return text + " " + std::to_string(bytes.size());
  }

  // The ID under the cursor after finding it by walking in key order from the start.
  static bool WalkTo(TCairnCursor& Cursor, int32_t ID, std::vector<uint8_t>& Record) {
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(Record) == 0)
      if (IDOf(Cursor, Record) == ID) return true;
    return false;
  }

  // Keys 1..Count in a scrambled order (a fixed linear congruential walk from Seed), so that
  // the index splits everywhere.
  static std::vector<int32_t> ScrambledIDs(int32_t Count, uint32_t Seed) {
    uint32_t state = Seed;
    std::vector<int32_t> ids;
    for (int32_t i = 1; i <= Count; ++i) ids.push_back(i);
    for (size_t i = ids.size() - 1; i > 0; --i) {
      state = state * 1103515245u + 12345u;
      std::swap(ids[i], ids[(state >> 8) % (i + 1)]);
    }
    return ids;
  }

  void WriteTheMix(bool Exclusive) {
    CreateClients();
    auto cursor = A.Open(Exclusive);
    const std::vector<int32_t> ids = ScrambledIDs(3000, 12345);
    A.Database->StartTransaction();
    for (size_t i = 0; i < 2000; ++i) Append(*cursor, ids[i], "Name " + std::to_string(ids[i]));
    A.Database->CommitTransaction();
    for (size_t i = 2000; i < ids.size(); ++i)
      Append(*cursor, ids[i], "Late " + std::to_string(ids[i]));

    std::vector<uint8_t> record(cursor->RecordSize());
    // Every record read once in key order and once in physical order.
    EXPECT_EQ(ScanForward(*cursor).size(), 3000u);
    cursor->SetIndexPos(PhysicalOrderPos);
    EXPECT_EQ(ScanForward(*cursor).size(), 3000u);
    cursor->SetIndexPos(0);

    // Renames: the secondary index moves its entries.
    for (int32_t id = 7; id <= 3000; id += 37) {
      ASSERT_TRUE(WalkTo(*cursor, id, record)) << id;
      ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
      PutText(*cursor, record, FieldName, std::string("Renamed ") + std::to_string(id) + "   ");
      cursor->ModifyRecord(record);
    }
    // Deletes, then appends that take the freed places.
    for (int32_t id = 11; id <= 3000; id += 23) {
      ASSERT_TRUE(WalkTo(*cursor, id, record)) << id;
      cursor->DeleteRecord(record);
    }
    for (int32_t id = 3001; id <= 3150; ++id) Append(*cursor, id, "New " + std::to_string(id));
    cursor->CloseCursor();
    cursor.reset();
  }

  struct TDigests {
    std::string Data;
    std::string Index;
    bool operator==(const TDigests&) const = default;
  };
  TDigests Digests() const { return {DigestOf("Clients.dat"), DigestOf("Clients.idx")}; }

  // One transaction of 12,000 appends in scrambled key order, committed, then one of 3,000 more
  // rolled back. With SmallCaches the engine's caches are at their smallest, so that both
  // transactions outgrow them: records and index pages are put aside, records partly in the
  // temporary file. Returns the table's digests after the commit; the rollback must leave them.
  TDigests WriteALargeTransaction(bool Exclusive, bool SmallCaches) {
    TCairnEngineManager& engine = GetEngineManager();
    const uint32_t dataCount = engine.MaxDataBufferCount();
    const uint32_t indexCount = engine.MaxIndexBufferCount();
    TScopeExit restore([&] {
      engine.SetMaxDataBufferCount(dataCount);
      engine.SetMaxIndexBufferCount(indexCount);
    });
    if (SmallCaches) {
      engine.SetMaxDataBufferCount(0);  // the smallest each allows
      engine.SetMaxIndexBufferCount(0);
    }
    CreateClients();
    auto cursor = A.Open(Exclusive);
    TCairnTableManager& table = *cursor->TableManager();
    const std::vector<int32_t> ids = ScrambledIDs(15000, 777);
    auto appendIn = [&](size_t From, size_t To) {
      A.Database->StartTransaction();
      for (size_t i = From; i < To; ++i) Append(*cursor, ids[i], "Name " + std::to_string(ids[i]));
      if (SmallCaches) {
        EXPECT_GT(table.DataFile().ParkedBlocks().Count(), 0u);
        EXPECT_GT(table.IndexFile().ParkedBlocks().Count(), 0u);
        EXPECT_GT(table.DataFile().ParkedBlocks().SpilledBytes(), 0);
      }
    };
    appendIn(0, 12000);
    A.Database->CommitTransaction();
    EXPECT_TRUE(table.DataFile().ParkedBlocks().Empty());
    EXPECT_TRUE(table.IndexFile().ParkedBlocks().Empty());
    const TDigests committed = Digests();

    appendIn(12000, ids.size());
    A.Database->RollbackTransaction();
    EXPECT_EQ(Digests(), committed);
    EXPECT_TRUE(table.IndexFile().ParkedBlocks().Empty());
    // Every committed record reads back in key order, none of the rolled back ones.
    std::vector<int32_t> want(ids.begin(), ids.begin() + 12000);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ScanForward(*cursor), want);
    cursor->CloseCursor();
    cursor.reset();
    A.Database->DeleteTable("Clients");
    return committed;
  }
};

TEST_F(FileBytesTest, SharedTableFilesAreTheBytesTheyWere) {
  WriteTheMix(false);
  EXPECT_EQ(DigestOf("Clients.dat"), "7208cf2d1a6b06875021f89435b3d652 171168");
  EXPECT_EQ(DigestOf("Clients.idx"), "93a71a45216e23ddbeaed57aa19543e3 205312");
}

TEST_F(FileBytesTest, ExclusiveTableFilesAreTheBytesTheyWere) {
  WriteTheMix(true);
  EXPECT_EQ(DigestOf("Clients.dat"), "f9c5323c57c4df146f02311a3c6be524 171168");
  EXPECT_EQ(DigestOf("Clients.idx"), "b0a8fd2320d25375eedcd09e5e101d52 205312");
}

// A transaction that outgrows its caches writes the same bytes as one whose caches hold it all.
TEST_F(FileBytesTest, ATransactionPastItsCachesWritesTheSameBytes) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    const TDigests small = WriteALargeTransaction(exclusive, true);
    const TDigests ample = WriteALargeTransaction(exclusive, false);
    EXPECT_EQ(small.Data, ample.Data);
    EXPECT_EQ(small.Index, ample.Index);
  }
}

}  // namespace
}  // namespace cairn::testing

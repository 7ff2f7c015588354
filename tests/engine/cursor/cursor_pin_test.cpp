// Pages and records the cursor holds through the block cache are let go on every path, also when
// a damaged index page raises 8965 halfway through a walk: a buffer left with a use count is
// never reused, never freed and keeps its dirty bytes from the writer until the table closes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/storage/index_page.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::TCursorDatabase;

// 20 clients with IDs 10 to 200; three keys a leaf and three entries a node give a root over
// three nodes, the last of which holds the one leaf of IDs 190 and 200.
class CursorPinTest : public ::testing::Test {
 protected:
  static constexpr int32_t Count = 20;

  CursorPinTest() {
    Db.CreateClients();
    std::vector<std::pair<int32_t, std::string>> rows;
    for (int32_t id = 10; id <= Count * 10; id += 10)
      rows.emplace_back(id, "N" + std::to_string(id));
    Db.Fill("Clients", rows);
  }

  // The root's last child of the primary index becomes a page of the full-text parameter chain
  // that claims far more keys than a page holds: a walk that takes it for a node reads entries
  // past the page's end, which the page refuses with 8965.
  void DamageLastNode() {
    TCairnTableManager* table = Db.Database().OpenTable("Clients");
    TCairnBuffer* buffer = nullptr;
    ASSERT_TRUE(
        table->GetPage(nullptr, 0, static_cast<uint32_t>(table->GetRootPageNumber(0)), buffer));
    auto* root = static_cast<TCairnPage*>(buffer);
    const int32_t last = root->GetRecordNumber(root->NumberOfKeys());
    table->PutPage(root);
    ASSERT_TRUE(table->GetPage(nullptr, 0, static_cast<uint32_t>(last), buffer));
    auto* node = static_cast<TCairnPage*>(buffer);
    node->SetNumberOfKeys(60000);
    node->SetPageType(PAGE_TYPE_PARAMETER);
    node->SetIsDirty(true);
    table->PutPage(node);
    table->FlushBuffers(true, true, true, true, false);
    Db.Database().CloseTable(table);
  }

  std::vector<uint8_t> Record(int32_t ID) {
    std::vector<uint8_t> record(Cursor->RecordSize(), 0);
    const auto& field = Db.Fields()[0];
    record[field.Offset] = 1;
    for (int i = 0; i < 4; ++i)
      record[field.Offset + 1u + i] = static_cast<uint8_t>(static_cast<uint32_t>(ID) >> (8 * i));
    return record;
  }

  std::vector<uint8_t> KeyOf(int32_t ID) {
    std::vector<uint8_t> key(TempKeyBufferSize, 0);
    Cursor->GetKeyValues(Record(ID), key);
    key.resize(Cursor->KeySize());
    return key;
  }

  // The primary keys from Low to High, both included.
  TCairnCursorFilters::TCairnKeyRange Range(int32_t Low, int32_t High) {
    TCairnCursorFilters::TCairnKeyRange range;
    range.Low = {KeyOf(Low), Cursor->KeySize(), true};
    range.High = {KeyOf(High), Cursor->KeySize(), true};
    return range;
  }

  // Buffers of the table's files still held by someone.
  int32_t Pinned() {
    TCairnTableManager& table = *Cursor->TableManager();
    return table.DataFile().PinnedBufferCount() + table.IndexFile().PinnedBufferCount() +
           table.BlobFile().PinnedBufferCount();
  }

  TCursorDatabase Db;
  std::unique_ptr<TCairnCursor> Cursor;
};

TEST_F(CursorPinTest, EveryBufferIsLetGoWhenADamagedIndexPageRaises) {
  DamageLastNode();
  struct TCase {
    const char* Name;
    std::function<void()> Walk;
  };
  const std::vector<TCase> cases = {
      {"last record", [&] { Cursor->GoToLast(); }},
      {"key search", [&] { Cursor->FindKey(KeyOf(195), true, false); }},
      {"key count",
       [&] {
         Cursor->Filters().CountKeysInRange(TCairnFilterIndex(*Cursor, 0), Range(150, 1000));
       }},
      {"key range bits",
       [&] {
         TCairnSparseBitmap bits(true, false);
         bits.SetBitCount(Count);
         Cursor->Filters().SetBitsForKeyRange(TCairnFilterIndex(*Cursor, 0), Range(195, 1000),
                                              bits);
       }},
      {"record append",
       [&] {
         std::vector<uint8_t> record = Record(195);
         Cursor->AppendRecord(record);
       }},
  };
  for (const TCase& c : cases) {
    // A cursor of its own: the table and its cache are opened afresh.
    Cursor = std::make_unique<TCairnCursor>(Db.Database());
    Cursor->SetTableName("Clients");
    Cursor->OpenCursor();  // the first records lie under the sound nodes
    ASSERT_TRUE(Cursor->IsOpen()) << c.Name;
    ASSERT_EQ(Pinned(), 0) << c.Name;
    EXPECT_EQ(CodeOf(c.Walk), CAIRN_INDEXCORRUPT) << c.Name;
    EXPECT_EQ(Pinned(), 0) << c.Name;
    Cursor.reset();
  }
}

}  // namespace
}  // namespace cairn

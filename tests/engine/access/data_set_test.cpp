// The dataset core over the engine, on a local and on a remote session: record buffers, the field
// map, navigation, bookmarks, counts and the database binding.

#include "engine/access/data_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/dataset/db_errors.h"
#include "engine/cursor/table_definition.h"
#include "engine/support/byte_order.h"
#include "tests/engine/access/session_kind_fixture.h"
#include "tests/engine/cursor/cursor_test_table.h"

namespace cairn::testing {
namespace {

// A table dataset as the table component will be: it opens its cursor through the database.
class TTableDataSet : public TCairnDBDataSet {
 public:
  std::string TableName = "Dishes";
  bool NoCursor = false;
  using TCairnDataSet::ActiveBuffer;
  using TCairnDataSet::AllocRecordBuffer;
  using TCairnDataSet::FreeRecordBuffer;
  using TCairnDataSet::GetBookmarkFlag;
  using TCairnDataSet::InitRecord;

 protected:
  std::unique_ptr<TCairnCursor> CreateHandle() override {
    if (NoCursor) return nullptr;
    auto Cursor = std::make_unique<TCairnCursor>(*Database()->Handle());
    Cursor->SetTableName(TableName);
    Cursor->OpenCursor();
    return Cursor;
  }
};

class DataSetCore : public TSessionKindTest {
 protected:
  DataSetCore() {
    Place(Database, "Data");
    DS.SetSessionName("Work");
  }

  // Dishes: ID auto-increment (required), Name, Price money, a hidden Cost, Kind; primary index
  // on ID, ByName on Name.
  void CreateDishes(int32_t Count) {
    std::vector<TCairnFieldDefinition> fields = {
        TestField(1, "ID", dtInteger, 0, subAutoInc), TestField(2, "Name", dtString, 20),
        TestField(3, "Price", dtFloat, 0, subMoney), TestField(4, "Cost", dtInteger),
        TestField(5, "Kind", dtSmallInt)};
    fields[0].Required = true;
    fields[1].Description = "Dish name";
    fields[3].Hidden = true;
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyUnique = true;
    indexes[0].KeyFields[0] = 1;
    indexes[1].IndexName = "ByName";
    indexes[1].KeyFields[0] = 2;
    TCairnTableOptions options;
    TCairnDefinitionErrors errors(GetEngineManager(), "Dishes", "Data");
    ValidateTableDefinition(errors, options, fields, 1, indexes, false);
    CreateTable("Dishes", fields, 1, indexes, options);
    Database.Open();
    TCairnCursor cursor(*Database.Handle());
    cursor.SetTableName("Dishes");
    cursor.OpenCursor();
    for (int32_t i = 0; i < Count; ++i) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record);
      const std::string name = "Dish " + std::to_string(1000 + i);
      const TCairnFieldDefinition& field = *cursor.GetFieldDefinitionByPos(2);
      record[field.Offset] = 1;
      std::memcpy(&record[field.Offset + 1], name.data(), name.size());
      cursor.AppendRecord(record);
    }
    cursor.CloseCursor();
  }

  TCairnDatabase Database;
  TTableDataSet DS;
};

TEST_P(DataSetCore, TheFieldMapFollowsTheEngineDefinitions) {
  CreateDishes(0);
  DS.SetDatabaseName("Data");
  DS.Open();
  ASSERT_EQ(DS.FieldDefs().Count(), 4);  // Cost is hidden
  EXPECT_EQ(DS.FieldDefs().Find("ID")->DataType(), ftAutoInc);
  EXPECT_FALSE(DS.FieldDefs().Find("ID")->Required());
  EXPECT_EQ(DS.FieldDefs().Find("Name")->Size(), 20);
  EXPECT_EQ(DS.FieldDefs().Find("Price")->DataType(), ftCurrency);
  EXPECT_EQ(DS.FindField("Cost"), nullptr);
  EXPECT_EQ(DS.FieldByName("Kind")->FieldNo(), 5);  // the engine's numbering stays
  EXPECT_EQ(DS.FieldByName("Name")->Origin(), "Dishes.Name");
  EXPECT_EQ(DS.FieldByName("Name")->DisplayLabel(), "Name");
  DS.SetAutoDisplayLabels(true);
  EXPECT_EQ(DS.FieldByName("Name")->DisplayLabel(), "Dish name");
  EXPECT_EQ(DS.IndexFieldCount(), 1);
}

TEST_P(DataSetCore, AnEmptyTable) {
  CreateDishes(0);
  DS.SetDatabaseName("Data");
  DS.Open();
  EXPECT_TRUE(DS.Eof());
  EXPECT_TRUE(DS.Bof());
  EXPECT_EQ(DS.RecordCount(), 0);
  EXPECT_TRUE(DS.IsEmpty());
  std::vector<uint8_t> buffer(DS.RecBufSize());
  EXPECT_FALSE(DS.GetCurrentRecord(buffer.data()));
  DS.Last();
  EXPECT_TRUE(DS.Eof());
}

TEST_P(DataSetCore, BufferLayoutAndANewRecord) {
  CreateDishes(3);
  DS.SetDatabaseName("Data");
  DS.Open();
  TCairnCursor& cursor = *DS.Handle();
  EXPECT_EQ(DS.RecordSize(), cursor.RecordSize());
  EXPECT_EQ(DS.RecInfoOfs(), cursor.RecordSize() + DS.CalcFieldsSize());
  EXPECT_EQ(DS.BookmarkOfs(), DS.RecInfoOfs() + 8);
  EXPECT_EQ(DS.RecBufSize(), DS.BookmarkOfs() + cursor.BookmarkSize());
  EXPECT_EQ(DS.BookmarkSize(), cursor.BookmarkSize());
  uint8_t* buffer = DS.AllocRecordBuffer();
  EXPECT_TRUE(std::all_of(buffer, buffer + DS.RecBufSize(), [](uint8_t b) { return b == 0; }));
  std::memset(buffer + DS.RecInfoOfs(), 0x5A, 8);
  DS.InitRecord(buffer);
  EXPECT_EQ(DS.GetBookmarkFlag(buffer), bfInserted);
  EXPECT_EQ(GetI32LE({buffer + DS.RecInfoOfs(), 4}, 0), 0);
  DS.FreeRecordBuffer(buffer);
  EXPECT_EQ(buffer, nullptr);
  // A record read carries the cursor's record number and bookmark.
  EXPECT_EQ(DS.RecNo(), 1);
  EXPECT_EQ(DS.GetBookmarkFlag(DS.ActiveBuffer()), bfCurrent);
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Dish 1000");
}

TEST_P(DataSetCore, Navigation) {
  CreateDishes(5);
  DS.SetDatabaseName("Data");
  DS.Open();
  EXPECT_EQ(DS.RecordCount(), 5);
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Dish 1000");
  std::vector<std::string> seen;
  while (!DS.Eof()) {
    seen.push_back(DS.FieldByName("Name")->AsString());
    DS.Next();
  }
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen.back(), "Dish 1004");
  DS.Last();
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 5);
  EXPECT_EQ(DS.RecNo(), 5);
  DS.Prior();
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Dish 1003");
  EXPECT_EQ(DS.MoveBy(-10), -3);
  EXPECT_TRUE(DS.Bof());
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Dish 1000");
  EXPECT_EQ(DS.MoveBy(2), 2);
  EXPECT_EQ(DS.RecNo(), 3);
  DS.SetRecNo(5);
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Dish 1004");
  DS.Next();
  EXPECT_TRUE(DS.Eof());
  std::vector<uint8_t> buffer(DS.RecBufSize());
  ASSERT_TRUE(DS.GetCurrentRecord(buffer.data()));
  EXPECT_EQ(TCairnCursor::GetRecordID(std::span<const uint8_t>(buffer.data(), DS.RecordSize())),
            DS.RecordID());
}

TEST_P(DataSetCore, BookmarksHashAndCounts) {
  CreateDishes(4);
  DS.SetDatabaseName("Data");
  DS.Open();
  DS.Next();
  const TBookmark second = DS.GetBookmark();
  DS.Next();
  const TBookmark third = DS.GetBookmark();
  EXPECT_EQ(DS.CompareBookmarks({}, {}), 0);
  EXPECT_EQ(DS.CompareBookmarks({}, second), 1);
  EXPECT_EQ(DS.CompareBookmarks(second, {}), -1);
  EXPECT_EQ(DS.CompareBookmarks(second, third), -1);
  EXPECT_EQ(DS.CompareBookmarks(third, second), 1);
  EXPECT_EQ(DS.CompareBookmarks(third, third), 0);
  DS.Last();
  DS.GotoBookmark(second);
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Dish 1001");
  EXPECT_TRUE(DS.BookmarkValid(third));
  EXPECT_FALSE(DS.BookmarkValid({}));

  const std::string hash = DS.RecordHash();
  ASSERT_EQ(hash.size(), 32u);
  EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  const auto digest =
      TCairnCursor::GetRecordHash(std::span<const uint8_t>(DS.ActiveBuffer(), DS.RecordSize()));
  EXPECT_EQ(hash.substr(0, 2),
            (std::string{"0123456789ABCDEF"[digest[0] >> 4], "0123456789ABCDEF"[digest[0] & 15]}));

  EXPECT_EQ(DS.FilterRecordCount(), 4);
  EXPECT_TRUE(DS.IsSequenced());
  Engine().SetFilterRecordCounts(false);
  EXPECT_EQ(DS.RecordCount(), 4);
  EXPECT_TRUE(DS.IsSequenced());
  Engine().SetFilterRecordCounts(true);
}

TEST_P(DataSetCore, ReadSizes) {
  CreateDishes(1);
  DS.SetDatabaseName("Data");
  DS.SetRemoteReadSize(0);
  DS.SetRemoteReadSize(-3);
  EXPECT_EQ(DS.RemoteReadSize(), 1);
  DS.SetRemoteReadSize(8);
  DS.SetLocalReadSize(4);
  DS.Open();
  EXPECT_EQ(DS.Handle()->RecordsToRead(), 8);
  EXPECT_EQ(DS.Handle()->ReadAheadRecords(), 4);
  DS.SetLocalReadSize(6);
  EXPECT_EQ(DS.Handle()->ReadAheadRecords(), 6);
}

TEST_P(DataSetCore, BindingAndBadInput) {
  CreateDishes(1);
  DS.SetDatabaseName("Data");
  DS.NoCursor = true;
  EXPECT_EQ(ComponentErrorOf([&] { DS.Open(); }), "Error creating table handle");
  EXPECT_FALSE(DS.Active());
  EXPECT_EQ(DS.Database(), nullptr);  // the database is handed back
  DS.NoCursor = false;

  // Two datasets on one database name share one component, which both use.
  TTableDataSet other;
  other.SetSessionName("Work");
  other.SetDatabaseName("Data");
  DS.Open();
  other.Open();
  EXPECT_EQ(DS.Database(), &Database);
  EXPECT_EQ(other.Database(), &Database);
  EXPECT_EQ(Database.RefCount(), 2);
  EXPECT_EQ(ComponentErrorOf([&] { DS.SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open dataset");
  DS.Close();
  EXPECT_EQ(Database.RefCount(), 1);

  // A held database-use flag keeps the database in use while the dataset is closed.
  EXPECT_FALSE(DS.SetDatabaseFlag(3, true));
  EXPECT_TRUE(DS.SetDatabaseFlag(3, true));
  EXPECT_FALSE(DS.SetDatabaseFlag(16, true));
  EXPECT_EQ(ComponentErrorOf([&] { DS.SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open database");
  EXPECT_TRUE(DS.SetDatabaseFlag(3, false));
  EXPECT_EQ(DS.Database(), nullptr);
  DS.SetDatabaseName("Other/Place");
  EXPECT_EQ(DS.DatabaseName(), "Other\\Place");
  other.Close();
  EXPECT_EQ(Database.RefCount(), 0);
}

INSTANTIATE_FOR_SESSION_KINDS(DataSetCore);

}  // namespace
}  // namespace cairn::testing

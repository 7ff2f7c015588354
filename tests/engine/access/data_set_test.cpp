// The dataset core over the engine, on a local and on a remote session: record buffers, the field
// map, navigation, bookmarks, counts and the database binding.

#include "engine/access/data_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/access/dataset/db_errors.h"
#include "engine/access/field_defs.h"
#include "engine/cursor/table_definition.h"
#include "engine/support/byte_order.h"
#include "tests/engine/access/session_kind_fixture.h"
#include "tests/engine/cursor/cursor_test_table.h"

namespace cairn::testing {
namespace {

// A table dataset as the table component will be: it opens its cursor through the database.
class TTableDataSet : public TCairnDBDataSet {
 public:
  // CreateHandle reads this at open time, so it has to be set before Open; a later change leaves
  // the cursor already open on its old table.
  std::string TableName = "Dishes";
  // Makes CreateHandle answer null, which Open must turn into the "Error creating table handle"
  // error.
  bool NoCursor = false;
  using TCairnDataSet::ActiveBuffer;
  using TCairnDataSet::AllocRecordBuffer;
  using TCairnDataSet::FreeRecordBuffer;
  using TCairnDataSet::GetBookmarkFlag;
  using TCairnDataSet::InitRecord;

 protected:
  // Dereferences the bound database and its handle, so the core has to bind and open the database
  // before it calls this. The cursor is held by a unique_ptr from the start: if OpenCursor throws,
  // it is freed here, otherwise ownership passes to the caller.
  std::unique_ptr<TCairnCursor> CreateHandle() override {
    if (NoCursor) return nullptr;
    auto Cursor = std::make_unique<TCairnCursor>(*Database()->Handle());
    Cursor->SetTableName(TableName);
    Cursor->OpenCursor();
    return Cursor;
  }
};

// Fixture with one database and one closed dataset. A test first creates its table, which also
// opens the database, and then sets the dataset's database name and opens it.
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
    // Required in the engine's definition on purpose: TheFieldMapFollowsTheEngineDefinitions
    // checks that the dataset's own definition of ID still comes out as not required.
    fields[0].Required = true;
    fields[1].Description = "Dish name";
    fields[3].Hidden = true;
    MakeTable("Dishes", fields);
    TCairnCursor cursor(*Database.Handle());
    cursor.SetTableName("Dishes");
    cursor.OpenCursor();
    // ID is not written, so the engine numbers the rows from 1 in the order they are appended: i =
    // 0 gives "Dish 1000" with ID 1, i = 4 gives "Dish 1004" with ID 5.
    for (int32_t i = 0; i < Count; ++i) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record);
      PutName(cursor, record, "Dish " + std::to_string(1000 + i));
      cursor.AppendRecord(record);
    }
    cursor.CloseCursor();
  }

  // The table in the database, opened, with the primary index on field 1 and ByName on field 2.
  void MakeTable(std::string_view Name, std::vector<TCairnFieldDefinition>& Fields) {
    // Slot 0 is the primary index and stays nameless, which is why a test returns to it by
    // switching to the index "". The key fields are field numbers, so any table made here needs
    // its ID as field 1 and its name as field 2.
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyUnique = true;
    indexes[0].KeyFields[0] = 1;
    indexes[1].IndexName = "ByName";
    indexes[1].KeyFields[0] = 2;
    TCairnTableOptions options;
    TCairnDefinitionErrors errors(GetEngineManager(), std::string(Name), "Data");
    ValidateTableDefinition(errors, options, Fields, 1, indexes, false);
    CreateTable(Name, Fields, 1, indexes, options);
    // Callers dereference Database.Handle() straight after this, so the database must be open by
    // now. This open does not count as a use: RefCount() is back at 0 once the datasets are
    // closed.
    Database.Open();
  }

  // The text into field 2, the name.
  static void PutName(TCairnCursor& Cursor, std::span<uint8_t> Record, std::string_view Name) {
    // A stored field is one marker byte, set to 1 for "has a value", followed by its data, so the
    // text starts at Offset + 1. The length is taken as given, so Name must fit the 20-character
    // field.
    const TCairnFieldDefinition& field = *Cursor.GetFieldDefinitionByPos(2);
    Record[field.Offset] = 1;
    std::memcpy(&Record[field.Offset + 1], Name.data(), Name.size());
  }

  // Declared before the dataset because members are destroyed in reverse order: the dataset goes
  // first, while the database it may still be bound to exists.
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
  // Switched on while the dataset is open: the existing field takes the engine's description as
  // its label without a re-open.
  DS.SetAutoDisplayLabels(true);
  EXPECT_EQ(DS.FieldByName("Name")->DisplayLabel(), "Dish name");
  EXPECT_EQ(DS.IndexFieldCount(), 1);
}

// With no records the dataset stands at both ends at once, and Last must not change that.
// GetCurrentRecord reports the missing record by its result instead of an error.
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
  // The parts of a buffer follow one another: the record, the calculated fields, 8 bytes of record
  // info, then the bookmark. Each offset is therefore the end of the part before, and a change in
  // the size of one part moves all those behind it.
  EXPECT_EQ(DS.RecInfoOfs(), cursor.RecordSize() + DS.CalcFieldsSize());
  EXPECT_EQ(DS.BookmarkOfs(), DS.RecInfoOfs() + 8);
  EXPECT_EQ(DS.RecBufSize(), DS.BookmarkOfs() + cursor.BookmarkSize());
  EXPECT_EQ(DS.BookmarkSize(), cursor.BookmarkSize());
  // The caller owns this buffer until it hands it to FreeRecordBuffer, which takes the pointer by
  // reference and nulls it.
  uint8_t* buffer = DS.AllocRecordBuffer();
  EXPECT_TRUE(std::all_of(buffer, buffer + DS.RecBufSize(), [](uint8_t b) { return b == 0; }));
  // Dirties the info bytes first. On a freshly zeroed buffer the check for 0 below would pass even
  // if InitRecord wrote nothing there.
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
  // Last and Prior left the dataset on record 4, so only three of the ten steps back are possible.
  // MoveBy answers the signed distance really moved, -3, and sets Bof because it was stopped
  // short.
  EXPECT_EQ(DS.MoveBy(-10), -3);
  EXPECT_TRUE(DS.Bof());
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Dish 1000");
  EXPECT_EQ(DS.MoveBy(2), 2);
  EXPECT_EQ(DS.RecNo(), 3);
  DS.SetRecNo(5);
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Dish 1004");
  // Next on the last record cannot move; it sets Eof and keeps record 5 current, so
  // GetCurrentRecord still succeeds afterwards.
  DS.Next();
  EXPECT_TRUE(DS.Eof());
  std::vector<uint8_t> buffer(DS.RecBufSize());
  ASSERT_TRUE(DS.GetCurrentRecord(buffer.data()));
  // The buffer is longer than the engine's record, so the span is cut to RecordSize() before the
  // cursor's function reads it.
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
  // An empty bookmark sorts behind a real one and equals another empty one, so comparing is
  // defined for it even though BookmarkValid refuses it.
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

  // The hash is 16 bytes written as 32 uppercase hex digits, high half first: a first byte of 0x3A
  // would give 0x3A >> 4 = 3 and 0x3A & 15 = 10, so "3A".
  const std::string hash = DS.RecordHash();
  ASSERT_EQ(hash.size(), 32u);
  EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  const auto digest =
      TCairnCursor::GetRecordHash(std::span<const uint8_t>(DS.ActiveBuffer(), DS.RecordSize()));
  EXPECT_EQ(hash.substr(0, 2),
            (std::string{"0123456789ABCDEF"[digest[0] >> 4], "0123456789ABCDEF"[digest[0] & 15]}));

  EXPECT_EQ(DS.FilterRecordCount(), 4);
  EXPECT_TRUE(DS.IsSequenced());
  // This is a setting of the engine, not of the dataset, so it is put back at the end of the test.
  // Without a filter the count is 4 either way.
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
  // Sizes below 1 leave the read size at 1, so a read asks for at least one record.
  EXPECT_EQ(DS.RemoteReadSize(), 1);
  DS.SetRemoteReadSize(8);
  DS.SetLocalReadSize(4);
  DS.Open();
  // Sizes set while closed are kept and handed to the cursor at open: the remote size becomes
  // RecordsToRead, the local one ReadAheadRecords. A local size set later reaches the open cursor
  // at once.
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
  // One use is counted for each open dataset, so closing one of the two leaves the database in use
  // for the other.
  EXPECT_EQ(Database.RefCount(), 2);
  EXPECT_EQ(ComponentErrorOf([&] { DS.SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open dataset");
  DS.Close();
  EXPECT_EQ(Database.RefCount(), 1);

  // A held database-use flag keeps the database in use while the dataset is closed.
  EXPECT_FALSE(DS.SetDatabaseFlag(3, true));
  EXPECT_TRUE(DS.SetDatabaseFlag(3, true));
  // Flag 16 is refused and holds nothing: clearing flag 3 alone is enough below to release the
  // database.
  EXPECT_FALSE(DS.SetDatabaseFlag(16, true));
  EXPECT_EQ(ComponentErrorOf([&] { DS.SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open database");
  // Clearing the last held flag of a closed dataset unbinds the database, after which its name may
  // be changed again.
  EXPECT_TRUE(DS.SetDatabaseFlag(3, false));
  EXPECT_EQ(DS.Database(), nullptr);
  DS.SetDatabaseName("Other/Place");
  // The name is kept with the slash turned into a backslash, so DatabaseName() can differ from the
  // text that was set.
  EXPECT_EQ(DS.DatabaseName(), "Other\\Place");
  other.Close();
  EXPECT_EQ(Database.RefCount(), 0);
}

// The core's protected operations, reached the way the table and query components reach them.
class TProbeDataSet : public TTableDataSet {
 public:
  // Makes the next buffer allocation throw. It has to be reset before the dataset can be opened
  // again, as opening allocates record buffers through the same method.
  bool FailAlloc = false;
  using TCairnDataSet::DataConvert;
  using TCairnDataSet::KeyBufferAt;
  using TCairnDataSet::ResetCursorRange;
  using TCairnDataSet::SwitchIndex;

  // Runs Write in the set-key state on key buffer Index, as a key edit does.
  void InKeyState(int32_t Index, const std::function<void()>& Write) {
    // Field access in dsSetKey goes through FKeyBuffer, so it is pointed at the buffer before the
    // state changes. It stays there after the call, which EachStateAddressesItsOwnBuffer relies
    // on. The dataset must be open, since a closed one has only empty key buffers.
    FKeyBuffer = KeyBufferAt(Index).data();
    const TDataSetState Saved = SetTempState(dsSetKey);
    try {
      Write();
    } catch (...) {
      // Write may throw, as a refused field does. Without this the dataset would stay in dsSetKey
      // and later field access would reach the key buffer instead of the record.
      RestoreState(Saved);
      throw;
    }
    RestoreState(Saved);
  }
  // The buffer fields address in State, and whether there is one.
  uint8_t* ActiveRecBufIn(TDataSetState State) {
    const TDataSetState Saved = SetTempState(State);
    uint8_t* Buffer = nullptr;
    const bool Found = GetActiveRecBuf(Buffer);
    RestoreState(Saved);
    // The result and the pointer have to agree: a buffer exactly when true is answered, null
    // otherwise.
    EXPECT_EQ(Found, Buffer != nullptr);
    return Buffer;
  }
  uint8_t* OldRecord() { return FOldRecordBuffer.data(); }
  // The cursor's cache cursor takes the changes, as when cached updates begin.
  void BeginCaching() {
    // The original cursor is saved before FHandle is replaced; the other way round it would be
    // lost. Needs an open dataset, since FHandle is dereferenced to get the cache cursor.
    FCachedHandle = FHandle;
    FHandle = FHandle->GetCachedUpdatesCursor();
    FCachingUpdates = true;
  }

 protected:
  uint8_t* AllocRecordBuffer() override {
    if (FailAlloc) throw std::bad_alloc();
    return TTableDataSet::AllocRecordBuffer();
  }
};

// Supplies no statements; it is there so that the link between a dataset and its update object can
// be tested without applying anything.
class TProbeUpdateObject : public TCairnDataSetUpdateObject {
 public:
  std::string GetSQL(TUpdateType) override { return {}; }
};

// Adds a second dataset, Probe, whose protected operations can be called. The inherited DS is not
// opened by these tests, so the reference counts they check come from Probe alone.
class DataSetCoreWrites : public DataSetCore {
 protected:
  DataSetCoreWrites() { Probe.SetSessionName("Work"); }

  // Menu: ID auto-increment, Name, Kind, Notes memo; primary index on ID, ByName on Name. Each
  // row is (name, kind, notes); empty notes stay NULL.
  void CreateMenu(const std::vector<std::tuple<std::string, int16_t, std::string>>& Rows) {
    std::vector<TCairnFieldDefinition> fields = {
        TestField(1, "ID", dtInteger, 0, subAutoInc), TestField(2, "Name", dtString, 20),
        TestField(3, "Kind", dtSmallInt), TestField(4, "Notes", dtBlob, 0, subMemo)};
    // MakeTable and PutName both assume the name is field 2, so the field order here must keep ID
    // first and Name second.
    MakeTable("Menu", fields);
    TCairnCursor cursor(*Database.Handle());
    cursor.SetTableName("Menu");
    cursor.OpenCursor();
    for (const auto& [name, kind, notes] : Rows) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record);
      PutName(cursor, record, name);
      // Kind is stored as two bytes, low byte first: 2 becomes 02 00.
      uint8_t k[2];
      PutU16LE(k, 0, static_cast<uint16_t>(kind));
      cursor.PutField(3, record, std::span<const uint8_t>(k, 2));
      // The memo is written into the record before the record is appended, so that the stored row
      // carries it. Skipping the call for empty text is what leaves Notes NULL instead of an empty
      // value.
      if (!notes.empty())
        cursor.WriteWholeBlob(4, record,
                              {reinterpret_cast<const uint8_t*>(notes.data()), notes.size()});
      cursor.AppendRecord(record);
    }
    cursor.CloseCursor();
  }

  // Probe must be closed here, because a database name cannot be changed on an open dataset. The
  // names stay set afterwards, so a plain Open() is enough to open Menu again.
  void OpenMenu() {
    Probe.TableName = "Menu";
    Probe.SetDatabaseName("Data");
    Probe.Open();
  }

  // Walks the records in the order of the current index and through any active filter. It leaves
  // Probe at the end, so a test that needs a certain record must move there afterwards.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (Probe.First(); !Probe.Eof(); Probe.Next())
      names.push_back(Probe.FieldByName("Name")->AsString());
    return names;
  }

  TProbeDataSet Probe;
};

// IDs 1 to 4 follow this order. By name the rows run Apple pie, Custard, Omelette, Soup, so the
// first row shows which index is active. The notes are 15 and 8 characters long, lengths the BLOB
// test counts on.
const std::vector<std::tuple<std::string, int16_t, std::string>> MenuRows = {
    {"Soup", 1, "Hot, with bread"},
    {"Apple pie", 2, ""},
    {"Omelette", 1, "Two eggs"},
    {"Custard", 2, ""}};

TEST_P(DataSetCoreWrites, ChangingTheIndexLaysTheBuffersOutAgain) {
  CreateMenu(MenuRows);
  OpenMenu();
  const int32_t primaryBookmark = Probe.BookmarkSize();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Soup", "Apple pie", "Omelette", "Custard"}));
  EXPECT_EQ(Probe.IndexFieldCount(), 1);
  EXPECT_TRUE(Probe.FieldByName("ID")->IsIndexField());

  // A range on the old index does not survive the switch.
  Probe.Handle()->SetRange(false, {}, 0, {}, 0);
  // Without a range in effect here, finding none after the switch would prove nothing. The
  // modified byte of the range buffer is set by hand below for the same reason.
  ASSERT_TRUE(Probe.Handle()->RangeInEffect());
  Probe.KeyBufferAt(TProbeDataSet::kiCurRangeStart)[0] = 1;
  Probe.SwitchIndex("ByName");
  EXPECT_FALSE(Probe.Handle()->RangeInEffect());
  EXPECT_EQ(Probe.KeyBufferAt(TProbeDataSet::kiCurRangeStart)[0], 0);

  // The bookmark is the index's: a 20-character key instead of an integer.
  EXPECT_EQ(Probe.BookmarkSize(), Probe.Handle()->BookmarkSize());
  EXPECT_GT(Probe.BookmarkSize(), primaryBookmark);
  EXPECT_EQ(Probe.BookmarkOfs(), Probe.RecInfoOfs() + 8);
  EXPECT_EQ(Probe.RecBufSize(), Probe.BookmarkOfs() + Probe.BookmarkSize());
  // KeySize must follow the switch as well, and is compared with the definition of the index the
  // cursor now stands on.
  EXPECT_EQ(Probe.KeySize(),
            Probe.Handle()->GetIndexDefinition(Probe.Handle()->IndexPos())->KeySize);
  EXPECT_TRUE(Probe.FieldByName("Name")->IsIndexField());
  EXPECT_FALSE(Probe.FieldByName("ID")->IsIndexField());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Apple pie", "Custard", "Omelette", "Soup"}));
  // Whole bookmarks of the new size go back and forth.
  Probe.First();
  Probe.Next();
  const TBookmark custard = Probe.GetBookmark();
  // A bookmark kept at the old, shorter size would cut off the name key, and the jump back to
  // Custard could then fail.
  ASSERT_EQ(static_cast<int32_t>(custard.size()), Probe.BookmarkSize());
  Probe.Last();
  Probe.GotoBookmark(custard);
  EXPECT_EQ(Probe.FieldByName("Name")->AsString(), "Custard");
  EXPECT_EQ(Probe.RecordCount(), 4);

  // Back on the primary index the old layout returns.
  Probe.SwitchIndex("");
  EXPECT_EQ(Probe.BookmarkSize(), primaryBookmark);
  EXPECT_EQ(Names().front(), "Soup");
}

TEST_P(DataSetCoreWrites, ABufferListThatCannotBeRebuiltClosesTheDataSet) {
  CreateMenu(MenuRows);
  OpenMenu();
  Probe.FailAlloc = true;
  // SwitchIndex changes the bookmark size and so has to allocate new buffers. When that fails no
  // usable set is left, so the dataset closes itself and releases cursor and database while the
  // original exception goes on to the caller.
  EXPECT_THROW(Probe.SwitchIndex("ByName"), std::bad_alloc);
  Probe.FailAlloc = false;
  EXPECT_FALSE(Probe.Active());
  EXPECT_EQ(Probe.Handle(), nullptr);
  EXPECT_EQ(Probe.Database(), nullptr);
  EXPECT_EQ(Database.RefCount(), 0);
  Probe.Open();
  EXPECT_EQ(Probe.RecordCount(), 4);
}

TEST_P(DataSetCoreWrites, KeyBuffersLiveWhileOpenAndTakeOnlyKeyFields) {
  CreateMenu(MenuRows);
  OpenMenu();
  for (int32_t i = 0; i < 6; ++i) {
    // A key buffer is 8 bytes of its own data followed by a whole record; byte 0 marks it as
    // modified. That is why the key's record part is read from offset 8 on.
    ASSERT_EQ(Probe.KeyBufferAt(i).size(), static_cast<size_t>(Probe.RecordSize()) + 8) << i;
    EXPECT_EQ(Probe.KeyBufferAt(i)[0], 0) << i;  // not modified
  }
  // The key's record part is what field writes reach in the set-key state.
  Probe.InKeyState(TProbeDataSet::kiLookup, [&] {
    Probe.FieldByName("ID")->SetAsInteger(3);
    EXPECT_EQ(Probe.FieldByName("ID")->AsInteger(), 3);
    // Probe is on the primary index, whose one key field is ID, so writing Name is refused even
    // though the state allows key edits.
    EXPECT_EQ(ComponentErrorOf([&] { Probe.FieldByName("Name")->SetAsString("Soup"); }),
              "Field 'Name' is not in the current index");
  });
  std::vector<uint8_t>& key = Probe.KeyBufferAt(TProbeDataSet::kiLookup);
  std::vector<uint8_t> id(4);
  // Starts as true so that the false checked below must come from GetField.
  bool blank = true;
  Probe.Handle()->GetField(1, std::span<uint8_t>(key).subspan(8, Probe.RecordSize()), id, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(GetI32LE(id, 0), 3);
  // The active record is untouched.
  EXPECT_EQ(Probe.FieldByName("ID")->AsInteger(), 1);
  Probe.Close();
  EXPECT_TRUE(Probe.KeyBufferAt(TProbeDataSet::kiLookup).empty());
}

// The key buffers are made when first asked for: after a re-open they are the cleared ones of a
// first open, whatever keys and ranges the last open left in them, and a closed dataset has none.
TEST_P(DataSetCoreWrites, AReopenedDataSetsKeyBuffersAreTheClearedOnes) {
  CreateMenu(MenuRows);
  OpenMenu();
  std::vector<std::vector<uint8_t>> cleared;
  // push_back copies each buffer, so the later key edits cannot change what the reopened buffers
  // are compared with.
  for (int32_t i = 0; i < 6; ++i) cleared.push_back(Probe.KeyBufferAt(i));
  for (const int32_t index : {TProbeDataSet::kiLookup, TProbeDataSet::kiRangeStart}) {
    Probe.InKeyState(index, [&] { Probe.FieldByName("ID")->SetAsInteger(3); });
    Probe.KeyBufferAt(index)[0] = 1;
    // Confirms that the buffers really are dirty before closing; otherwise finding them cleared
    // later would mean nothing.
    ASSERT_NE(Probe.KeyBufferAt(index), cleared[static_cast<size_t>(index)]);
  }
  Probe.Close();
  for (int32_t i = 0; i < 6; ++i) EXPECT_TRUE(Probe.KeyBufferAt(i).empty()) << i;
  // The second round opens after the first has written a key of its own, so it checks again that
  // nothing is carried over.
  for (int32_t round = 0; round < 2; ++round) {
    OpenMenu();
    // Read first, as a scan does, then the buffers.
    EXPECT_EQ(Probe.FieldByName("ID")->AsInteger(), 1);
    for (int32_t i = 0; i < 6; ++i)
      EXPECT_EQ(Probe.KeyBufferAt(i), cleared[static_cast<size_t>(i)]) << round << " " << i;
    // A key written now lands in the buffer made on this open.
    Probe.InKeyState(TProbeDataSet::kiLookup, [&] { Probe.FieldByName("ID")->SetAsInteger(2); });
    std::vector<uint8_t> id(4);
    bool blank = true;
    Probe.Handle()->GetField(
        1,
        std::span<uint8_t>(Probe.KeyBufferAt(TProbeDataSet::kiLookup)).subspan(8, Probe.RecordSize()),
        id, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(GetI32LE(id, 0), 2);
    Probe.Close();
  }
}

TEST_P(DataSetCoreWrites, FieldWritesFollowTheState) {
  CreateMenu(MenuRows);
  OpenMenu();
  // The dataset is only browsing, and a write has to fail before any buffer is touched.
  EXPECT_EQ(ComponentErrorOf([&] { Probe.FieldByName("Name")->SetAsString("Tea"); }),
            "Dataset is not in edit or insert mode");
  int32_t validated = 0;
  std::string seen;
  Probe.FieldByName("Name")->SetOnValidate([&](TField& Field) {
    ++validated;
    seen = Field.AsString();
  });
  // Read-only is a rule of the field and holds even in insert state, where the write to Name
  // succeeds.
  Probe.FieldByName("Kind")->SetReadOnly(true);
  Probe.Append();
  Probe.FieldByName("Name")->SetAsString("Tea");
  EXPECT_EQ(validated, 1);
  EXPECT_EQ(seen, "Tea");  // the handler sees the value being written
  EXPECT_EQ(Probe.FieldByName("Name")->AsString(), "Tea");
  EXPECT_EQ(ComponentErrorOf([&] { Probe.FieldByName("Kind")->SetAsInteger(4); }),
            "Field 'Kind' cannot be modified");
  Probe.FieldByName("Name")->Clear();
  EXPECT_TRUE(Probe.FieldByName("Name")->IsNull());
  // Drops the new record, so nothing of this test reaches the table.
  Probe.Cancel();
}

TEST_P(DataSetCoreWrites, AddedRecordsAreAppendedAsAPostAppendsAndDeletesReachTheTable) {
  CreateMenu(MenuRows);
  OpenMenu();
  Probe.AppendRecord({Null(), Variant("Tea"), Variant(3)});
  EXPECT_EQ(Probe.RecordCount(), 5);
  EXPECT_EQ(Probe.FieldByName("Name")->AsString(), "Tea");
  EXPECT_EQ(Probe.FieldByName("ID")->AsInteger(), 5);  // numbered by the engine
  // A key violation leaves the table as it was.
  EXPECT_NE(EngineErrorOf([&] { Probe.AppendRecord({Variant(2), Variant("Twice")}); }), 0);
  EXPECT_EQ(Probe.RecordCount(), 5);

  Probe.First();
  Probe.Next();
  // Deletes Apple pie, the second row. The dataset then stands on the row that followed, Omelette,
  // not on the one before.
  Probe.Delete();
  EXPECT_EQ(Probe.RecordCount(), 4);
  EXPECT_EQ(Probe.FieldByName("Name")->AsString(), "Omelette");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Soup", "Omelette", "Custard", "Tea"}));
  // A re-open reads the table afresh, which shows that the delete reached it and not just the
  // dataset's buffers.
  Probe.Close();
  Probe.Open();
  EXPECT_EQ(Probe.RecordCount(), 4);
}

TEST_P(DataSetCoreWrites, WhileCachingChangesMarkTheCacheAndCloseEndsCaching) {
  CreateMenu(MenuRows);
  OpenMenu();
  Probe.BeginCaching();
  EXPECT_FALSE(Probe.CachedUpdatesModified());
  Probe.AppendRecord({Null(), Variant("Tea"), Variant(3)});
  EXPECT_TRUE(Probe.CachedUpdatesModified());
  Probe.Close();
  EXPECT_FALSE(Probe.CachingUpdates());
  EXPECT_FALSE(Probe.CachedUpdatesModified());
  // Caching put a second cursor in use; closing must still give up the database completely.
  EXPECT_EQ(Database.RefCount(), 0);
  Probe.Open();
  EXPECT_EQ(Probe.RecordCount(), 4);  // never applied
}

TEST_P(DataSetCoreWrites, BlobData) {
  CreateMenu(MenuRows);
  OpenMenu();
  std::vector<uint8_t> bytes;
  EXPECT_EQ(Probe.GetBlobFieldData(4, bytes), 15);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Hot, with bread");
  EXPECT_EQ(Probe.Handle()->BlobBufferCount(), 0);  // let go after the read
  EXPECT_EQ(Probe.FieldByName("Notes")->AsString(), "Hot, with bread");
  // A shorter value is read into the grown array, which keeps its size.
  Probe.Next();
  Probe.Next();
  EXPECT_EQ(Probe.GetBlobFieldData(4, bytes), 8);
  // The array is grown but not shrunk, so the returned length, 8, says how many bytes are valid,
  // not size(). The bytes behind them belong to the earlier value.
  EXPECT_EQ(bytes.size(), 15u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "Two eggs");
  // An empty value answers 0 and leaves the array as it was.
  Probe.Prior();
  std::vector<uint8_t> untouched = {'x', 'y'};
  EXPECT_EQ(Probe.GetBlobFieldData(4, untouched), 0);
  EXPECT_EQ(untouched, (std::vector<uint8_t>{'x', 'y'}));
  EXPECT_TRUE(Probe.FieldByName("Notes")->IsNull());

  EXPECT_THROW(Probe.CreateBlobStream(Probe.FieldByName("Name"), bmRead), EInvalidCast);
}

TEST_P(DataSetCoreWrites, FieldDataByFieldOrNumberIntoAnArrayOrAPointer) {
  CreateMenu(MenuRows);
  OpenMenu();
  Probe.Next();
  TField* kind = Probe.FieldByName("Kind");
  // A bare pointer carries no size, so the destination must match the field's data: a small
  // integer needs two bytes.
  int16_t raw = 0;
  ASSERT_TRUE(Probe.GetFieldData(kind, &raw));
  EXPECT_EQ(raw, 2);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Probe.GetFieldData(3, bytes));
  ASSERT_EQ(bytes.size(), 2u);  // grown to the data size
  EXPECT_EQ(GetU16LE(bytes, 0), 2);
  raw = 0;
  EXPECT_TRUE(Probe.GetFieldData(3, &raw));
  EXPECT_EQ(raw, 2);
  // With a null destination the call just answers whether the field has a value, true for Kind and
  // false for the NULL notes.
  EXPECT_TRUE(Probe.GetFieldData(kind, nullptr));  // a value without a destination
  EXPECT_FALSE(Probe.GetFieldData(4, nullptr));    // NULL notes
  EXPECT_FALSE(Probe.GetFieldData(99, bytes));     // no such field
}

TEST_P(DataSetCoreWrites, FiltersSetBeforeOpeningApplyAtOpen) {
  CreateMenu(MenuRows);
  Probe.SetFilter("Kind = 2");
  Probe.SetFiltered(true);
  OpenMenu();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Apple pie", "Custard"}));
  EXPECT_EQ(Probe.RecordCount(), 2);
  EXPECT_EQ(Probe.FilterRecordCount(), 2);
  // With filtered counts on, the count is 2 of 4 rows, and record numbers no longer serve as
  // positions.
  EXPECT_FALSE(Probe.IsSequenced());
  EXPECT_EQ(Probe.FilterOptimizeLevel(), olNone);  // no index on Kind
  EXPECT_GE(Probe.FilterExecutionTime(), 0.0);
  // With the engine's filtered counts off the table's count is reported and numbering holds.
  Engine().SetFilterRecordCounts(false);
  EXPECT_EQ(Probe.RecordCount(), 4);
  EXPECT_TRUE(Probe.IsSequenced());
  Engine().SetFilterRecordCounts(true);
  Probe.Close();

  // The callback filter joins the expression filter; a callback that fails rejects the record.
  std::vector<std::string> errors;
  // The handler is application-wide and captures a local vector by reference, so it must be taken
  // off again before the test ends.
  SetApplicationExceptionHandler([&](const std::exception_ptr& E) {
    try {
      std::rethrow_exception(E);
    } catch (const std::exception& X) {
      errors.push_back(X.what());
    }
  });
  // Soup is refused by the answer and Custard by the exception, which goes to the application's
  // handler instead of stopping the scan. Apple pie and Omelette remain.
  Probe.SetOnFilterRecord([](TDataSet& DataSet, bool& Accept) {
    const std::string name = DataSet.FieldByName("Name")->AsString();
    if (name == "Custard") throw std::runtime_error("no custard");
    Accept = name != "Soup";
  });
  // Filtered stays true with an empty expression, so from here the callback alone decides.
  Probe.SetFilter("");
  Probe.Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Apple pie", "Omelette"}));
  SetApplicationExceptionHandler(nullptr);
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "no custard");
  Probe.Close();

  // Nothing passes: an empty dataset has no BLOB to read.
  Probe.SetOnFilterRecord(nullptr);
  Probe.SetFilter("Kind = 9");
  Probe.Open();
  EXPECT_TRUE(Probe.IsEmpty());
  std::vector<uint8_t> bytes{'k'};
  EXPECT_EQ(Probe.GetBlobFieldData(4, bytes), 0);
  EXPECT_EQ(bytes.size(), 1u);
}

TEST_P(DataSetCoreWrites, UpdateObjectPointsBackAndIsLetGoWithTheDataSet) {
  TProbeUpdateObject object;
  {
    TProbeDataSet first;
    first.SetUpdateObject(&object);
    EXPECT_EQ(object.DataSet(), &first);
    EXPECT_EQ(first.UpdateObject(), &object);
    // Another dataset taking the object takes it from the first.
    TProbeDataSet second;
    second.SetUpdateObject(&object);
    EXPECT_EQ(object.DataSet(), &second);
    EXPECT_EQ(first.UpdateObject(), nullptr);
    second.SetUpdateObject(nullptr);
    EXPECT_EQ(object.DataSet(), nullptr);
    // Linked once more so that the end of the scope destroys a dataset which still holds the
    // object; the destructor has to clear the object's pointer back to it.
    first.SetUpdateObject(&object);
  }
  EXPECT_EQ(object.DataSet(), nullptr);
}

TEST_P(DataSetCoreWrites, TransfersAreTheTablesAndQueriesOwn) {
  TMemoryStream stream;
  const std::vector<std::function<void()>> calls = {
      [&] { Probe.ImportTable("menu.txt", ',', true, nullptr, "", "", '.'); },
      [&] { Probe.ExportTable("menu.txt", ',', true, nullptr, "", "", '.'); },
      [&] { Probe.LoadFromStream(stream); }, [&] { Probe.SaveToStream(stream); }};
  // Probe is not even open: these calls end in the core, which has no implementation of its own
  // and throws.
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), EAbstractError) << i;
}

TEST_P(DataSetCoreWrites, TheBoundDatabaseAndItsSession) {
  CreateMenu({});
  Probe.TableName = "Menu";
  Probe.SetDatabaseName("Data");
  EXPECT_EQ(Probe.DBHandle(), nullptr);
  // While closed, the session is looked up by name on each call, so it follows SetSessionName, and
  // a name no session has falls back to the default session. While open, it is the bound
  // database's session.
  EXPECT_EQ(Probe.DBSession(), &Session);
  Probe.Open();
  EXPECT_EQ(Probe.DBHandle(), Database.Handle());
  EXPECT_EQ(Probe.DBSession(), Database.Session());
  Probe.Close();
  EXPECT_EQ(Probe.DBHandle(), nullptr);
  TCairnSession other;
  other.SetSessionName("Other");
  Probe.SetSessionName("Other");
  EXPECT_EQ(Probe.DBSession(), &other);
  Probe.SetSessionName("Missing");
  EXPECT_EQ(Probe.DBSession(), DefaultSession());
}

TEST_P(DataSetCoreWrites, EachStateAddressesItsOwnBuffer) {
  CreateMenu(MenuRows);
  OpenMenu();
  uint8_t* active = Probe.ActiveBuffer();
  // Called with nothing to write, for its side effect: FKeyBuffer now points at the range-end
  // buffer, the one dsSetKey must address. The expected pointer skips the 8 bytes before the
  // record part.
  Probe.InKeyState(TCairnDataSet::kiRangeEnd, [] {});
  uint8_t* key = Probe.KeyBufferAt(TCairnDataSet::kiRangeEnd).data() + 8;
  const struct {
    TDataSetState State;
    // Null means that the state has no buffer for fields to read from or write to.
    uint8_t* Expected;
  } cases[] = {{dsBrowse, active},    {dsInactive, active},
               {dsBlockRead, active}, {dsEdit, active},
               {dsInsert, active},    {dsNewValue, active},
               {dsSetKey, key},       {dsOldValue, Probe.OldRecord()},
               {dsCurValue, nullptr}, {dsInternalCalc, nullptr},
               {dsOpening, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.State));
    EXPECT_EQ(Probe.ActiveRecBufIn(c.State), c.Expected);
  }
  // An empty dataset browses no buffer.
  Probe.Close();
  Probe.SetFilter("Kind = 9");
  Probe.SetFiltered(true);
  Probe.Open();
  EXPECT_EQ(Probe.ActiveRecBufIn(dsBrowse), nullptr);
  // The old-value buffer belongs to the dataset and not to a record, so it is there even when
  // nothing passes the filter.
  EXPECT_NE(Probe.ActiveRecBufIn(dsOldValue), nullptr);
}

TEST_P(DataSetCoreWrites, AFilterThatCannotBeBuiltLeavesTheDataSetClosed) {
  CreateMenu(MenuRows);
  Probe.SetFilter("Kind = ");
  Probe.SetFiltered(true);
  Probe.TableName = "Menu";
  Probe.SetDatabaseName("Data");
  // The expression ends after the operator, which shows up only at open, when the engine builds
  // the filter. By then cursor and database are in use, and the failed open has to release both.
  EXPECT_NE(EngineErrorOf([&] { Probe.Open(); }), 0);
  EXPECT_FALSE(Probe.Active());
  EXPECT_EQ(Probe.Handle(), nullptr);
  EXPECT_EQ(Database.RefCount(), 0);
  Probe.SetFilter("Kind = 1");
  // Nothing of the failed open lingers: with a valid expression the same dataset opens and filters
  // as usual.
  Probe.Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Soup", "Omelette"}));
}

INSTANTIATE_FOR_SESSION_KINDS(DataSetCore);
// Parameterized tests run only once their fixture is instantiated, and the derived fixture is not
// covered by the line for its base.
INSTANTIATE_FOR_SESSION_KINDS(DataSetCoreWrites);

}  // namespace
}  // namespace cairn::testing

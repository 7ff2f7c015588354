/*
 * Drives a cursor over a small index tree and checks where each kind of move leaves it: its begin
 * and end flags, the loaded record and its record numbers. The fixture fills one table and leaves
 * another empty; tests open cursors through Open, build search keys with KeyOf and read the result
 * through CurrentID. The IDs rise in steps of ten, so in the untouched primary index ID n * 10 has
 * record number n. Where a test reads the loaded record after Skip or FindKey, it calls
 * RefreshCurrentRecord first. A second fixture damages pages and expects CAIRN_INDEXCORRUPT
 * instead of an endless walk.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "engine/cursor/cursor.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::TCursorDatabase;

// 20 clients with IDs 10, 20, ... 200, appended in a shuffled order so that index order and
// record order differ; three keys a leaf and three entries a node give a three-level tree.
class CursorNavigationTest : public ::testing::Test {
 protected:
  static constexpr int32_t Count = 20;

  CursorNavigationTest() {
    Db.CreateClients();
    Db.CreateClients("Empty");
    std::vector<std::pair<int32_t, std::string>> rows;
    for (int32_t i = 0; i < Count; ++i) {
      // Since 7 and 20 share no factor, the remainder takes each value from 0 to 19 once and no ID
      // repeats: i = 0, 1, 2, 3 gives 10, 80, 150, 20. A Count divisible by 7 would produce
      // duplicates.
      const int32_t id = ((i * 7) % Count + 1) * 10;
      rows.emplace_back(id, "N" + std::to_string(id));
    }
    Db.Fill("Clients", rows);
  }

  // The caller owns the cursor. Db is a member of the fixture, so it outlives the cursors a test
  // keeps as locals.
  std::unique_ptr<TCairnCursor> Open(std::string_view Table, int32_t Session = 0) {
    auto cursor = std::make_unique<TCairnCursor>(Db.Database(Session));
    cursor->SetTableName(Table);
    cursor->OpenCursor();
    return cursor;
  }

  // The ID of the cursor's current record.
  int32_t CurrentID(TCairnCursor& Cursor) { return Db.IDOf(Cursor.CurrentRecordBuffer()); }

  // Builds a key by filling in a record that holds just the ID and letting the cursor derive the
  // key from it; the other fields stay zero. The ID need not exist in the table, which the
  // searches for missing keys rely on.
  std::vector<uint8_t> KeyOf(TCairnCursor& Cursor, int32_t ID) {
    std::vector<uint8_t> record(Cursor.RecordSize(), 0);
    const auto& field = Db.Fields()[0];
    // The field's first byte is set to 1 and the value follows it, low byte first: ID 300 is
    // stored as 44, 1, 0, 0.
    record[field.Offset] = 1;
    for (int i = 0; i < 4; ++i)
      record[field.Offset + 1u + i] = static_cast<uint8_t>(static_cast<uint32_t>(ID) >> (8 * i));
    std::vector<uint8_t> key(TempKeyBufferSize, 0);
    Cursor.GetKeyValues(record, key);
    return key;
  }

  // Two sessions: 0 is the default for Open, and 1 plays the other user whose changes the first
  // has to notice.
  TCursorDatabase Db{2};
};

// With no record to stand on, both flags are set at once and every number is 0. One cursor runs
// the whole list, so each operation starts from the state the one before it left.
TEST_F(CursorNavigationTest, AnEmptyTableHasNoPositionWhateverTheOperation) {
  auto cursor = Open("Empty");
  const std::vector<std::function<void()>> operations = {
      [&] { cursor->SetToBegin(); },
      [&] { cursor->SetToEnd(); },
      [&] { cursor->SetToRecordNumber(1); },
      [&] { cursor->Skip(1); },
      [&] { cursor->FindKey(KeyOf(*cursor, 10), true, false); },
  };
  for (size_t i = 0; i < operations.size(); ++i) {
    operations[i]();
    EXPECT_TRUE(cursor->Bof()) << i;
    EXPECT_TRUE(cursor->Eof()) << i;
    EXPECT_EQ(cursor->RecordCount(), 0) << i;
    EXPECT_EQ(cursor->RecordNumber(), 0) << i;
    EXPECT_EQ(cursor->PhysicalRecordNumber(), 0) << i;
  }
}

// Bof and Eof are flags on a loaded record, not places outside the table: at the beginning record
// 1 is loaded with Bof set, at the end record 20 with Eof set.
TEST_F(CursorNavigationTest, SetToBeginStandsBeforeTheFirstRecordWithItLoaded) {
  auto cursor = Open("Clients");
  cursor->SetToBegin();
  EXPECT_TRUE(cursor->Bof());
  EXPECT_FALSE(cursor->Eof());
  EXPECT_EQ(CurrentID(*cursor), 10);
  EXPECT_EQ(cursor->RecordNumber(), 1);
  EXPECT_EQ(cursor->RecordCount(), Count);
  cursor->SetToEnd();
  EXPECT_TRUE(cursor->Eof());
  EXPECT_FALSE(cursor->Bof());
  EXPECT_EQ(CurrentID(*cursor), Count * 10);
  EXPECT_EQ(cursor->RecordNumber(), Count);
}

TEST_F(CursorNavigationTest, SkipWalksTheKeysInOrderAcrossLeavesAndStopsAtTheEnds) {
  auto cursor = Open("Clients");
  cursor->GoToFirst();
  for (int32_t n = 1; n <= Count; ++n) {
    cursor->RefreshCurrentRecord(DirectionForward);
    ASSERT_EQ(CurrentID(*cursor), n * 10);
    ASSERT_EQ(cursor->RecordNumber(), n);
    ASSERT_FALSE(cursor->Eof());
    // Eof is set only by the step that finds nothing further: after the skip from 19 to 20 it is
    // still false, and the skip from 20 sets it while record 20 stays loaded.
    cursor->Skip(1);
  }
  EXPECT_TRUE(cursor->Eof());
  cursor->RefreshCurrentRecord(DirectionNone);
  EXPECT_EQ(CurrentID(*cursor), Count * 10);
  // Twenty steps back from record 20: the first 19 reach record 1 and the last one, having nowhere
  // to go, sets Bof.
  for (int32_t n = Count; n >= 1; --n) {
    cursor->Skip(-1);
    cursor->RefreshCurrentRecord(DirectionBackward);
  }
  EXPECT_TRUE(cursor->Bof());
  EXPECT_EQ(CurrentID(*cursor), 10);
}

// A skip that is too long is cut short, not refused. From record 19, three steps forward stop on
// 20 with Eof set; five back then count from record 20 itself and give 15, clearing Eof.
TEST_F(CursorNavigationTest, SkipByMoreThanIsLeftStopsOnTheLastOrFirstRecord) {
  auto cursor = Open("Clients");
  ASSERT_TRUE(cursor->SetToRecordNumber(Count - 1));
  cursor->Skip(3);
  EXPECT_TRUE(cursor->Eof());
  EXPECT_EQ(cursor->RecordNumber(), Count);
  cursor->Skip(-5);
  EXPECT_FALSE(cursor->Eof());
  EXPECT_EQ(cursor->RecordNumber(), Count - 5);
  cursor->Skip(-100);
  EXPECT_TRUE(cursor->Bof());
  EXPECT_EQ(cursor->RecordNumber(), 1);
}

TEST_F(CursorNavigationTest, GoToRecordNumberReachesEveryRecordAndFlagsTheOutside) {
  auto cursor = Open("Clients");
  for (int32_t n = 1; n <= Count; ++n) {
    EXPECT_TRUE(cursor->SetToRecordNumber(n)) << n;
    EXPECT_EQ(cursor->RecordNumber(), n);
    EXPECT_EQ(CurrentID(*cursor), n * 10);
    EXPECT_FALSE(cursor->Bof() || cursor->Eof()) << n;
  }
  // Record numbers start at 1, so 0 lies before the table and sets Bof, while 21 lies behind it
  // and sets Eof. SetToRecordNumber reports the same miss by returning false.
  cursor->GoToRecordNumber(0);
  EXPECT_TRUE(cursor->Bof());
  cursor->GoToRecordNumber(Count + 1);
  EXPECT_TRUE(cursor->Eof());
  EXPECT_FALSE(cursor->SetToRecordNumber(Count + 1));
}

// A near search returns false when the exact key is missing, yet moves to the next higher key: 75
// lands on 80. Past the last key, as with 999, it stands on the last record with Eof set.
TEST_F(CursorNavigationTest, FindKeyFindsExactKeysAndWithNearTheNextOne) {
  auto cursor = Open("Clients");
  struct TCase {
    int32_t Key;
    bool Near;
    bool Found;
    int32_t ExpectedID;  // 0: the cursor did not move
    bool Eof;
  };
  const TCase cases[] = {
      {70, false, true, 70, false},   {70, true, true, 70, false},
      {75, true, false, 80, false},   {5, true, false, 10, false},
      {999, true, false, 200, true},  {75, false, false, 0, false},
  };
  for (const TCase& c : cases) {
    // Each case starts from ID 30, so a search that must not move the cursor can be told from one
    // that does: 75 without Near has to leave 30 loaded.
    ASSERT_TRUE(cursor->SetToRecordNumber(3));
    const bool found = cursor->FindKey(KeyOf(*cursor, c.Key), c.Near, false);
    cursor->RefreshCurrentRecord(DirectionNone);
    EXPECT_EQ(found, c.Found) << c.Key;
    EXPECT_EQ(CurrentID(*cursor), c.ExpectedID == 0 ? 30 : c.ExpectedID) << c.Key;
    EXPECT_EQ(cursor->Eof(), c.Eof) << c.Key;
    if (c.ExpectedID != 0) {
      EXPECT_EQ(cursor->RecordNumber(), (c.ExpectedID / 10)) << c.Key;
    }
  }
  EXPECT_TRUE(cursor->SeekKey(KeyOf(*cursor, 120)));
  EXPECT_FALSE(cursor->SeekKey(KeyOf(*cursor, 125)));
}

// Names sort as text, not as numbers, so N100 comes before N20. The record numbers of the primary
// index therefore say nothing about the order here.
TEST_F(CursorNavigationTest, ASecondaryNonUniqueIndexOrdersByItsKey) {
  auto cursor = Open("Clients");
  cursor->SetCurrentIndexPos(1);
  cursor->GoToFirst();
  std::vector<std::string> names;
  for (int32_t n = 0; n < Count; ++n) {
    cursor->RefreshCurrentRecord(DirectionForward);
    const auto record = cursor->CurrentRecordBuffer();
    // The name starts one byte after the field's offset and is read up to its zero byte.
    names.emplace_back(reinterpret_cast<const char*>(&record[Db.Fields()[1].Offset + 1u]));
    cursor->Skip(1);
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.front(), "N10");
  EXPECT_EQ(cursor->BookmarkSize(), cursor->KeySize());
}

// Without an index the cursor walks the records as they were stored. RecordNumber then stays 0,
// PhysicalRecordNumber gives the position, and GoToRecordNumber takes a physical number.
TEST_F(CursorNavigationTest, PhysicalOrderWalksRecordNumbersAndHasNoRecordNumber) {
  auto cursor = Open("Clients");
  cursor->SetCurrentIndexPos(PhysicalOrderPos);
  cursor->RefreshRangeAndFilters();
  EXPECT_TRUE(cursor->IsPhysicalNavigation());
  EXPECT_EQ(cursor->BookmarkSize(), 4);
  EXPECT_EQ(cursor->RecordCount(), Count);
  cursor->SetToBegin();
  EXPECT_TRUE(cursor->Bof());
  EXPECT_EQ(cursor->PhysicalRecordNumber(), 1);
  for (int32_t n = 2; n <= Count; ++n) {
    cursor->Skip(1);
    ASSERT_EQ(cursor->PhysicalRecordNumber(), n);
    EXPECT_EQ(cursor->RecordNumber(), 0);
  }
  cursor->Skip(1);
  EXPECT_TRUE(cursor->Eof());
  cursor->GoToRecordNumber(5);
  EXPECT_EQ(cursor->PhysicalRecordNumber(), 5);
}

// Record 8 is ID 80, so after the rebuild one step must still give 90, found by key in a new page;
// two steps back from there give 70.
TEST_F(CursorNavigationTest, ALeafEmptiedByAnotherSessionMakesTheNextStepReposition) {
  auto cursor = Open("Clients");
  ASSERT_TRUE(cursor->SetToRecordNumber(8));
  const uint32_t leaf = cursor->CurrentPage()->Number();
  // The other session's changes leave every old page empty and the keys in new pages.
  Db.RebuildIndexes("Clients", 4, 3, 1, true);
  // The reading session has to notice the change before it steps; otherwise the test would not
  // show that the cursor repositions.
  ASSERT_TRUE(cursor->TableManager()->PerformChangeDetection());
  cursor->Skip(1);
  cursor->RefreshCurrentRecord(DirectionForward);
  EXPECT_EQ(CurrentID(*cursor), 90);
  EXPECT_EQ(cursor->RecordNumber(), 9);
  EXPECT_NE(cursor->CurrentPage()->Number(), leaf);
  cursor->Skip(-2);
  cursor->RefreshCurrentRecord(DirectionBackward);
  EXPECT_EQ(CurrentID(*cursor), 70);
}

// A seek's record number is the key's rank in the tree as it stands: the reading cursor stays
// open while its own session, another cursor and another session change the tree between its
// seeks, inside a transaction too, and after a rollback gives the changes back.
TEST_F(CursorNavigationTest, ASeeksRecordNumberFollowsEveryChangeOfTheTree) {
  // Each positioning looks for the other session's changes, also while the cache holds the table.
  Db.Session(0).FStrictChangeDetection = true;
  auto reader = Open("Clients");
  auto writer = Open("Clients");
  auto other = Open("Clients", 1);
  // The IDs the table should hold, in key order; an ID's place in this set is the record number a
  // seek must report.
  std::set<int32_t> model;
  for (int32_t i = 1; i <= Count; ++i) model.insert(i * 10);
  auto Put = [&](TCairnCursor& Cursor, std::vector<uint8_t>& Record, int32_t ID) {
    const std::string name = "N" + std::to_string(ID);
    std::vector<uint8_t> bytes(4);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(ID) >> (8 * i));
    Cursor.PutField(1, Record, std::span<const uint8_t>(bytes));
    // The length includes the closing zero byte, which is part of the stored name.
    Cursor.PutField(2, Record, std::span(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1));
  };
  auto Insert = [&](TCairnCursor& Cursor, int32_t ID) {
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.InitRecord(record);
    Put(Cursor, record, ID);
    Cursor.AppendRecord(record);
    model.insert(ID);
  };
  // To NewID, or deleted when NewID is 0.
  auto Change = [&](TCairnCursor& Cursor, int32_t ID, int32_t NewID) {
    // An ASSERT leaves only the lambda it stands in, so after a failure here the calling step
    // carries on.
    ASSERT_TRUE(Cursor.FindKey(KeyOf(Cursor, ID), false, false)) << ID;
    Cursor.RefreshCurrentRecord(DirectionNone);
    std::vector<uint8_t> record(Cursor.RecordSize());
    ASSERT_EQ(Cursor.GetCurrentRecord(record, true), 0);
    model.erase(ID);
    // Zero marks a deletion, so no record can be re-keyed to ID 0.
    if (NewID == 0) {
      Cursor.DeleteRecord(record);
      return;
    }
    Put(Cursor, record, NewID);
    Cursor.ModifyRecord(record);
    model.insert(NewID);
  };
  // Seeks every ID in the model and compares its record number with its rank. After the insert of
  // 5, for example, ID 10 must have moved from 1 to 2.
  auto Check = [&] {
    int32_t rank = 0;
    for (const int32_t id : model) {
      ++rank;
      std::vector<uint8_t> record(reader->RecordSize());
      reader->InitRecord(record);
      Put(*reader, record, id);
      ASSERT_TRUE(reader->Find(false, record, 1, false, 0)) << id;
      EXPECT_EQ(reader->RecordNumber(), rank) << id;
    }
    EXPECT_EQ(reader->RecordCount(), static_cast<int32_t>(model.size()));
  };
  TCairnDatabaseManager& database = Db.Database();
  struct TStep {
    const char* Name;
    std::function<void()> Act;
  };
  // The steps build on each other: each changes the tree the previous ones left, so an ID used
  // later must still exist and a new one must be free. The model goes from 20 IDs to 83 by the
  // end.
  const TStep steps[] = {
      {"nothing", [] {}},
      {"an insert before every key", [&] { Insert(*writer, 5); }},
      {"an insert in the middle", [&] { Insert(*writer, 105); }},
      {"a delete", [&] { Change(*writer, 60, 0); }},
      {"a re-key to the far end", [&] { Change(*writer, 20, 300); }},
      {"a re-key to the near end", [&] { Change(*writer, 190, 1); }},
      {"the reader's own insert", [&] { Insert(*reader, 125); }},
      {"another session's insert", [&] { Insert(*other, 55); }},
      {"another session's re-key", [&] { Change(*other, 150, 2); }},
      {"many inserts", [&] { for (int32_t id = 201; id <= 260; ++id) Insert(*writer, id); }},
      {"a committed transaction",
       [&] {
         database.StartTransaction();
         Insert(*writer, 8);
         Change(*writer, 100, 0);
         // Checks while the transaction is open; the loop below checks again once it has ended.
         Check();
         database.CommitTransaction();
       }},
      {"a rolled back transaction",
       [&] {
         // A rollback restores the table but not the model, which Insert and Change have already
         // altered, so a copy is put back by hand.
         const std::set<int32_t> before = model;
         database.StartTransaction();
         Insert(*writer, 7);
         Change(*writer, 70, 0);
         Change(*writer, 80, 400);
         Check();
         database.RollbackTransaction();
         model = before;
       }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(std::string("after ") + step.Name);
    step.Act();
    Check();
  }
}

class CursorNavigationCorruptTest : public CursorNavigationTest {
 protected:
  // Rewrites the table's primary root page with the change.
  void DamageRoot(const std::function<void(TCairnPage&, TCairnTableManager&)>& Change) {
    TCairnTableManager* table = Db.Database().OpenTable("Clients");
    TCairnBuffer* buffer = nullptr;
    ASSERT_TRUE(table->GetPage(nullptr, 0, static_cast<uint32_t>(table->GetRootPageNumber(0)),
                               buffer));
    auto* page = static_cast<TCairnPage*>(buffer);
    Change(*page, *table);
    page->SetIsDirty(true);
    table->PutPage(page);
    table->FlushBuffers(true, true, true, true, false);
    Db.Database().CloseTable(table);
  }
};

TEST_F(CursorNavigationCorruptTest, BadTreesGive8965InsteadOfLoopingOrCrashing) {
  struct TCase {
    const char* Name;
    std::function<void(TCairnPage&, TCairnTableManager&)> Change;
  };
  const TCase cases[] = {
      {"root of leaf type", [](TCairnPage& P, TCairnTableManager&) { P.SetPageType(PAGE_TYPE_LEAF); }},
      {"root without keys",
       [](TCairnPage& P, TCairnTableManager&) {
         // The type is kept and set again around clearing the count, so that the missing keys are
         // the only damage.
         const uint8_t type = P.PageType();
         P.SetNumberOfKeys(0);
         P.SetPageType(type);
       }},
      {"root pointing at itself",
       [](TCairnPage& P, TCairnTableManager&) {
         // A descent through the first entry would arrive at the same page for ever.
         P.SetRecordNumber(1, static_cast<int32_t>(P.Number()));
       }},
      {"child beyond the file",
       [](TCairnPage& P, TCairnTableManager&) { P.SetRecordNumber(1, 100000); }},
  };
  for (const TCase& c : cases) {
    // Rebuilds the tree so that the damage of the previous case does not carry over.
    Db.RebuildIndexes("Clients", 3, 3, 0);
    DamageRoot(c.Change);
    // Made directly and not through Open, because OpenCursor itself is the call expected to fail.
    TCairnCursor cursor(Db.Database());
    cursor.SetTableName("Clients");
    EXPECT_EQ(CodeOf([&] { cursor.OpenCursor(); }), CAIRN_INDEXCORRUPT) << c.Name;
    EXPECT_FALSE(cursor.IsOpen()) << c.Name;
  }
}

TEST_F(CursorNavigationCorruptTest, ACircularLeafChainGives8965) {
  auto cursor = Open("Clients");
  cursor->GoToLast();
  // The last leaf names the first one as its right sibling: the walk never ends by itself.
  const int32_t last = static_cast<int32_t>(cursor->CurrentPage()->Number());
  cursor->GoToFirst();
  const int32_t first = static_cast<int32_t>(cursor->CurrentPage()->Number());
  TCairnPageHandle page;
  ASSERT_TRUE(cursor->GetPage(last, page));
  page->SetRightNumber(first);
  page->SetIsDirty(true);
  page.Release();
  // Only record 1 passes the filter. It is ID 10, the first both as stored and in key order, so
  // GoToFirst finds it without following the chain.
  cursor->SetFiltersInEffect(true);
  cursor->FilterBitmap().ClearBits();
  cursor->FilterBitmap().SetBitCount(Count);
  cursor->FilterBitmap().SetBit(1);
  cursor->SetFilterRecordCount(1);
  cursor->GoToFirst();
  ASSERT_FALSE(cursor->Bof() && cursor->Eof());
  // Then no record is visible any more: the walk for the next visible one would circle.
  cursor->FilterBitmap().ClearBit(1);
  EXPECT_EQ(CodeOf([&] { cursor->Skip(1); }), CAIRN_INDEXCORRUPT);
}

// A leaf linked to a neighbour that is no leaf with keys (emptied, or a node or full-text
// parameter page in its place): no fresh start of the step can mend the chain, so the step gives
// 8965 at once rather than starting over until the read lock gives up (found by the table fuzz
// target, both).
TEST_F(CursorNavigationCorruptTest, ALeafLinkedToAPageThatIsNoLeafWithKeysGives8965) {
  const struct {
    const char* Name;
    void (*Change)(TCairnPage&);
  } damages[] = {
      {"no keys",
       [](TCairnPage& P) {
         const uint8_t type = P.PageType();
         P.SetNumberOfKeys(0);
         P.SetPageType(type);
       }},
      {"a parameter page", [](TCairnPage& P) { P.SetPageType(PAGE_TYPE_PARAMETER); }},
      {"a node page", [](TCairnPage& P) { P.SetPageType(PAGE_TYPE_NODE); }},
  };
  for (const auto& damage : damages)
    for (const bool backward : {true, false}) {
      SCOPED_TRACE(std::string(damage.Name) + (backward ? ", backward" : ", forward"));
      auto cursor = Open("Clients");
      if (backward)
        cursor->GoToLast();
      else
        cursor->GoToFirst();
      // The neighbour and the key count are read before the damage and before any move, while the
      // cursor still stands on this leaf.
      const TCairnPage& leaf = *cursor->CurrentPage();
      const int32_t neighbour = backward ? leaf.LeftNumber() : leaf.RightNumber();
      const int32_t keys = leaf.NumberOfKeys();
      // A zero neighbour means the chain ends here, and there would be no page to damage.
      ASSERT_NE(neighbour, 0);
      TCairnPageHandle page;
      ASSERT_TRUE(cursor->GetPage(neighbour, page));
      damage.Change(*page);
      page->SetIsDirty(true);
      page.Release();
      // To the leaf's far end, then one step across.
      cursor->Skip(backward ? -(keys - 1) : keys - 1);
      EXPECT_EQ(CodeOf([&] { cursor->Skip(backward ? -1 : 1); }), CAIRN_INDEXCORRUPT);
      cursor->CloseCursor();
      // Restores the leaves for the next of the six combinations.
      Db.RebuildIndexes("Clients", 3, 3, 0);
    }
}

}  // namespace
}  // namespace cairn

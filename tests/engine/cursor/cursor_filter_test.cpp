// Filters of a cursor: which records are visible, their counts, the key list of a selective
// filter, upkeep after writes, parameter re-binding and record scans, on tables made through the
// cursor in a fresh directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/expr_tree.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/lock_manager.h"
#include "engine/storage/table_manager.h"
#include "tests/engine/cursor/cursor_test_helpers.h"
#include "tests/engine/cursor/fake_remote_session.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::MakeField;
using testing::TCursorDatabase;

// Runs filters against small tables whose contents follow from the record number, so that each
// expected result can be worked out by hand. The fixture creates a table through one cursor, fills
// it through a second and hands that one to the test, which adds filters, writes or navigates and
// then compares the visible IDs, the count, the filter bits and the key list with a model or with
// a full refresh. A filter takes effect only once it has been activated, and the helpers do both
// steps unless told otherwise. The remote tests at the end replace the table with a fake session:
// they queue a reply before the call that consumes it and compare the request bytes sent.
class CursorFilterTest : public ::testing::Test {
 public:
  CursorFilterTest() {
    Db.Session().FLockProtocol = 0;
    Db.Session().FLockWait = 1;
    Db.Session().FLockRetries = 0;
  }

  // ID INTEGER primary, Name VARCHAR(20) with a non-unique index ByName, Amount FLOAT, Notes MEMO.
  // Record i has ID i and a Name that sorts in the reverse order of the IDs.
  std::unique_ptr<TCairnCursor> MakeTable(int32_t Records, std::string_view Name = "Clients",
                                          bool FullText = false) {
    std::vector<TCairnFieldDefinition> fields = {
        MakeField(1, "ID", dtInteger), MakeField(2, "Name", dtString, 20),
        MakeField(3, "Amount", dtFloat), MakeField(4, "Notes", dtBlob, 0, subMemo)};
    // Slot 0 is the primary index and has no name; ByName sits in slot 1, which is the 1 that
    // tests pass as an index position. The full-text index has a slot of its own and covers Notes,
    // the fourth field.
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[1].IndexName = "ByName";
    indexes[1].KeyFields[0] = 2;
    if (FullText) indexes[FullTextIndexPos].KeyFields[0] = 4;
    auto maker = std::make_unique<TCairnCursor>(Db.Database());
    maker->SetTableName(Name);
    maker->SetExclusive(true);
    EXPECT_EQ(CodeOf([&] { maker->CreateTable({}, {}, false, fields, 1, indexes, false); }), 0);
    auto cursor = std::make_unique<TCairnCursor>(Db.Database());
    cursor->SetTableName(Name);
    cursor->OpenCursor();
    for (int32_t id = 1; id <= Records; ++id) Append(*cursor, id);
    return cursor;
  }

  // ID 1 gives N99999 and ID 100 gives N99900, so a higher ID sorts earlier. A negative ID gives
  // six digits, such as N100003 for -3, and still sorts before the N99... names because the text
  // is compared character by character.
  static std::string NameFor(int32_t ID) {
    char text[16];
    std::snprintf(text, sizeof text, "N%05d", 100000 - ID);
    return text;
  }

  // Writes ID, Name with its terminating zero, and Amount as 1.5 times the ID. Notes is left as
  // InitRecord made it, so it is NULL. On a new table, IDs appended as 1, 2, 3 also get those
  // record numbers, which several tests rely on.
  static void Append(TCairnCursor& C, int32_t ID) {
    std::vector<uint8_t> record(C.RecordSize());
    C.InitRecord(record);
    C.PutField(1, record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&ID), 4));
    const std::string name = NameFor(ID);
    C.PutField(2, record, std::span(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1));
    double amount = ID * 1.5;
    C.PutField(3, record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&amount), 8));
    C.AppendRecord(record);
  }

  static int32_t IDOf(TCairnCursor& C, std::span<const uint8_t> Record) {
    int32_t value;
    // The byte at Offset is the field's has-value byte, so the integer starts one behind it. That
    // byte is not looked at here: the record must have an ID.
    std::memcpy(&value, &Record[C.GetFieldDefinition(1)->Offset + 1], 4);
    return value;
  }

  // The IDs the cursor shows from the start, in its order.
  static std::vector<int32_t> Visible(TCairnCursor& C) {
    std::vector<int32_t> ids;
    // The walk ends at 1000 IDs even if the cursor keeps returning records, so navigation that
    // runs in a circle gives a failed comparison and not an endless loop.
    std::vector<uint8_t> record(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(record) == 0 && ids.size() < 1000) ids.push_back(IDOf(C, record));
    return ids;
  }

  // Returns the handle that later calls need. AddFilter compiles the text, so a bad expression
  // raises there, before the activation, and the exception passes through to the caller.
  static int32_t Filter(TCairnCursor& C, std::string_view Text, bool Activate = true) {
    int32_t handle = 0;
    C.AddFilter(Text, nullptr, true, {}, false, false, false, false, handle);
    if (Activate) C.ActivateFilter(handle);
    return handle;
  }

  // The counterpart of Filter for a handler: no text is given, and the fifth argument instead of
  // the third says what the filter consists of. Activation already scans the table, so the handler
  // can run before this returns.
  static int32_t Callback(TCairnCursor& C, TCairnFilterEvent Handler, bool Activate = true) {
    int32_t handle = 0;
    C.AddFilter({}, nullptr, false, std::move(Handler), true, false, false, false, handle);
    if (Activate) C.ActivateFilter(handle);
    return handle;
  }

  static std::vector<int32_t> Range(int32_t From, int32_t To) {
    std::vector<int32_t> ids;
    for (int32_t id = From; id <= To; ++id) ids.push_back(id);
    return ids;
  }

  TCursorDatabase Db;
};

// Gives the empty string when nothing is raised. A search for the expected text then finds
// nothing, so a call that wrongly succeeds still fails the test.
std::string MessageOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const std::exception& E) {
    return E.what();
  }
  return {};
}

// ---- Bad input

TEST_F(CursorFilterTest, BadFiltersAreRefusedWithTheirCodes) {
  auto cursor = MakeTable(3);
  int32_t handle = 0;
  // Amount parses and its field exists, but a FLOAT is not a condition. The next two texts fail
  // for other reasons, an unfinished comparison and an unknown field, and all three give the same
  // code.
  EXPECT_EQ(CodeOf([&] { Filter(*cursor, "Amount"); }), CAIRN_INVALIDFILTER);
  EXPECT_NE(MessageOf([&] { Filter(*cursor, "Amount"); })
                .find("filter expression must be a boolean expression"),
            std::string::npos);
  EXPECT_EQ(CodeOf([&] { Filter(*cursor, "ID >"); }), CAIRN_INVALIDFILTER);
  EXPECT_EQ(CodeOf([&] { Filter(*cursor, "Unknown = 1"); }), CAIRN_INVALIDFILTER);
  const auto none = [&] {
    // Neither a text, a tree nor a handler is given, and both flags that announce one are false,
    // so there is nothing to filter by.
    cursor->AddFilter({}, nullptr, false, {}, false, false, false, false, handle);
  };
  EXPECT_EQ(CodeOf(none), CAIRN_INVALIDFILTER);
  EXPECT_NE(MessageOf(none).find("invalid filter specified"), std::string::npos);
  EXPECT_EQ(cursor->FilterCount(), 0) << "a refused filter leaves nothing behind";
  EXPECT_EQ(CodeOf([&] { cursor->FindFilter(7); }), CAIRN_NOSUCHFILTER);
  EXPECT_EQ(CodeOf([&] { cursor->ActivateFilter(7); }), CAIRN_NOSUCHFILTER);
  // A lone boolean-typed or integer column is compared with TRUE, so it is a valid filter.
  EXPECT_EQ(CodeOf([&] { Filter(*cursor, "ID", false); }), 0);
}

TEST_F(CursorFilterTest, TheSixtyFifthFilterGives9482) {
  auto cursor = MakeTable(2);
  std::vector<int32_t> handles;
  // The filters are added inactive, so filling all 64 places judges no record and only the limit
  // is tested.
  for (int32_t i = 0; i < MaxCursorFilters; ++i)
    handles.push_back(Callback(*cursor, [](auto&, auto, auto, auto) { return true; }, false));
  EXPECT_EQ(cursor->FilterCount(), 64);
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(handles, Range(1, 64)) << "every handle is distinct";
  EXPECT_EQ(CodeOf([&] { Filter(*cursor, "ID = 1", false); }), CAIRN_INTERNALLIMIT);
  cursor->DropFilter(5);
  // With 64 places taken and handle 5 just dropped, 5 is the one handle free, so the new filter
  // must get it.
  EXPECT_EQ(Filter(*cursor, "ID = 1", false), 5) << "a dropped handle is taken again";
  // Handle 0 addresses all filters of the cursor here as well, so the 64 go in one call.
  cursor->DropFilter(0);
  EXPECT_EQ(cursor->FilterCount(), 0);
}

// ---- Visible records and counts

TEST_F(CursorFilterTest, ActiveFiltersIntersectAndHandleZeroMeansAll) {
  auto cursor = MakeTable(20);
  const int32_t above = Filter(*cursor, "ID > 10", false);
  // The handler sees the record image and decides from it alone. It accepts odd IDs, 1 to 19, so
  // it leaves 10 of the 20 records by itself and 5 together with ID > 10.
  const int32_t odd = Callback(*cursor, [](TCairnCursor& C, int32_t, auto Record, int32_t) {
    return IDOf(C, Record) % 2 == 1;
  }, false);
  EXPECT_EQ(cursor->RecordCount(), 20) << "added filters start inactive";
  cursor->ActivateFilter(above);
  EXPECT_EQ(cursor->RecordCount(), 10);
  EXPECT_EQ(Visible(*cursor), Range(11, 20));
  cursor->ActivateFilter(0);
  EXPECT_EQ(cursor->RecordCount(), 5);
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{11, 13, 15, 17, 19}));
  EXPECT_TRUE(cursor->AnyCallbackFilterActive());
  // Taking one filter out of the intersection must bring records back: without ID > 10, the odd
  // IDs 1 to 9 show again beside 11 to 19.
  cursor->DeactivateFilter(above);
  EXPECT_EQ(Visible(*cursor).size(), 10u);
  cursor->DeactivateFilter(0);
  EXPECT_FALSE(cursor->AnyCallbackFilterActive());
  EXPECT_EQ(cursor->RecordCount(), 20);
  cursor->DropFilter(odd);
  EXPECT_EQ(cursor->FilterCount(), 1);
  EXPECT_EQ(CodeOf([&] { cursor->FindFilter(odd); }), CAIRN_NOSUCHFILTER);
}

TEST_F(CursorFilterTest, ExpressionsReadEveryKindOfField) {
  auto cursor = MakeTable(10);
  struct TCase {
    const char* Text;
    std::vector<int32_t> Expected;
  };
  // The expected IDs follow from NameFor and the factor 1.5. Amount >= 12 starts at ID 8, because
  // 8 * 1.5 is 12; N99995 is the name of ID 5; and N9999% covers IDs 1 to 10, which the second
  // condition cuts to 1 and 2.
  const std::vector<TCase> cases = {
      {"Amount >= 12", Range(8, 10)},
      {"Name = 'N99995'", {5}},
      {"Name LIKE 'N9999%' AND ID < 3", {1, 2}},
      {"Name <> 'N99998' AND ID <= 3", {1, 3}},
      {"5 < ID", Range(6, 10)},
      {"NOT (ID <> 4)", {4}},
      // The pseudo-field has no has-value byte: its four bytes are the record's RecordID.
      {"RecordID > 7", Range(8, 10)},
      {"recordid = 3 OR ID = 9", {3, 9}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const int32_t handle = Filter(*cursor, c.Text);
    EXPECT_EQ(Visible(*cursor), c.Expected) << c.Text;
    EXPECT_EQ(cursor->RecordCount(), static_cast<int32_t>(c.Expected.size())) << c.Text;
    // Active filters intersect, so one left over from this case would narrow the results of the
    // next.
    cursor->DropFilter(handle);
  }
}

TEST_F(CursorFilterTest, AppendsChangesAndDeletesKeepTheVisibleRecords) {
  auto cursor = MakeTable(10);
  Filter(*cursor, "ID > 5");
  // Five records pass at first. ID 20 makes it six, while -3 is stored but fails ID > 5 and leaves
  // the count as it is.
  Append(*cursor, 20);
  Append(*cursor, -3);
  EXPECT_EQ(cursor->RecordCount(), 6) << "only the passing append counts";
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{6, 7, 8, 9, 10, 20}));

  // Delete the visible record with ID 7 through the cursor.
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->SetToBegin();
  do {
    // The cursor has to stand on the record that is to be deleted, so it is walked there. The
    // assertion also ends the loop if ID 7 never turns up.
    ASSERT_EQ(cursor->GetNextRecord(record), 0);
  } while (IDOf(*cursor, record) != 7);
  cursor->DeleteRecord(record);
  EXPECT_EQ(cursor->RecordCount(), 5);
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{6, 8, 9, 10, 20}));

  // The upkeep entry points alone, as the write path calls them.
  auto stored = std::vector<uint8_t>(cursor->RecordSize());
  cursor->ReadRecordIntoBuffer(1, stored);  // ID 1: fails the filter
  // Record 1 fails the filter before and after, so this update must neither add it nor take one
  // off the count.
  cursor->RefreshRangeAndFilterUpdate(1, stored, stored);
  EXPECT_EQ(cursor->RecordCount(), 5);
  cursor->ReadRecordIntoBuffer(6, stored);
  // Only the bookkeeping for a deletion runs here; DeleteRecord is not called. Record 6 passed the
  // filter, so the count falls from 5 to 4.
  cursor->RefreshRangeAndFilterDelete(6, stored);
  EXPECT_EQ(cursor->RecordCount(), 4);
}

TEST_F(CursorFilterTest, PhysicalOrderNeverShowsDeletedRecords) {
  auto cursor = MakeTable(6);
  cursor->SetCurrentIndexPos(PhysicalOrderPos);
  // The visible records are rebuilt for the order just chosen, before the walks and deletions that
  // depend on it.
  cursor->RefreshRangeAndFilters();
  std::vector<uint8_t> record(cursor->RecordSize());
  for (int32_t id : {2, 5}) {
    cursor->SetToBegin();
    do {
      ASSERT_EQ(cursor->GetNextRecord(record), 0);
    } while (IDOf(*cursor, record) != id);
    cursor->DeleteRecord(record);
  }
  // Checked before and after the full refresh below: first the state that the two deletions left,
  // then the state built anew from the table. Both must leave out records 2 and 5.
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{1, 3, 4, 6}));
  EXPECT_EQ(cursor->RecordCount(), 4);
  cursor->RefreshRangeAndFilters();
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{1, 3, 4, 6}));
  EXPECT_FALSE(cursor->IsRecordVisible(2));
  EXPECT_TRUE(cursor->IsRecordVisible(3));
  // With a filter in physical order as well.
  Filter(*cursor, "ID >= 3");
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{3, 4, 6}));
}

// SetToBegin and SetToEnd stand on the first and last visible record, loaded, with the flag of
// their end set; a step away from that end reads the record, a step towards it finds nothing.
TEST_F(CursorFilterTest, EdgeReadsStandOnTheFirstAndLastRecordsTheFiltersLeave) {
  // First and Last are meant in the order of the index used. With ByName the names run against the
  // IDs, so the unfiltered table of 12 starts at ID 12 and ends at ID 1.
  struct TCase {
    const char* Filter;  // nullptr: none
    uint8_t IndexPos;
    int32_t First, Last;  // 0: nothing visible
    size_t Count;
  };
  // Amount > 4.5 AND Amount < 15 leaves IDs 4 to 9, since 3 * 1.5 is 4.5 and 10 * 1.5 is 15 and
  // both bounds are excluded. The outermost entries of the index are therefore hidden, and the
  // cursor has to move inwards to find its edge.
  const TCase cases[] = {
      {nullptr, 0, 1, 12, 12},
      {nullptr, 1, 12, 1, 12},
      {nullptr, PhysicalOrderPos, 1, 12, 12},
      // Amount is ID * 1.5 and has no index: the edges of the index are hidden.
      {"Amount > 4.5 AND Amount < 15", 0, 4, 9, 6},
      {"Amount > 4.5 AND Amount < 15", 1, 9, 4, 6},
      {"Amount > 4.5 AND Amount < 15", PhysicalOrderPos, 4, 9, 6},
      {"ID >= 3 AND Amount < 15", 0, 3, 9, 7},
      // Key ranges alone, judged by the key on the primary index.
      {"ID >= 3 AND ID < 8", 0, 3, 7, 5},
      {"ID > 2 AND ID <= 10 AND ID <> 6", 0, 3, 10, 7},
      {"ID >= 3 AND ID < 8", 1, 7, 3, 5},
      {"Amount = 9", 1, 6, 6, 1},
      {"Amount < 0", 0, 0, 0, 0},
      {"Amount < 0", PhysicalOrderPos, 0, 0, 0},
  };
  int32_t tables = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Filter ? c.Filter : "no filter") + " on index " +
                 std::to_string(c.IndexPos));
    // Each case gets a table of its own under a new name, because all of them share one database
    // directory.
    auto cursor = MakeTable(12, "Edges" + std::to_string(++tables));
    cursor->SetCurrentIndexPos(c.IndexPos);
    cursor->RefreshRangeAndFilters();
    if (c.Filter) Filter(*cursor, c.Filter);
    std::vector<uint8_t> record(cursor->RecordSize());
    for (const bool begin : {true, false}) {
      SCOPED_TRACE(begin ? "SetToBegin" : "SetToEnd");
      const int32_t edge = begin ? c.First : c.Last;
      begin ? cursor->SetToBegin() : cursor->SetToEnd();
      if (edge == 0) {
        // With no visible record both ends coincide, so both flags are set, whichever end was
        // asked for.
        EXPECT_TRUE(cursor->Bof() && cursor->Eof());
        EXPECT_NE(cursor->GetNextRecord(record), 0);
        continue;
      }
      EXPECT_EQ(cursor->Bof(), begin);
      EXPECT_EQ(cursor->Eof(), !begin);
      EXPECT_EQ(IDOf(*cursor, cursor->CurrentRecordBuffer()), edge);
      // The edge record is already loaded in the cursor's buffer, yet a read of the current record
      // reports the end flag instead of success. Only a step away from the edge clears it.
      EXPECT_EQ(cursor->GetCurrentRecord(record, false), begin ? CAIRN_BOF : CAIRN_EOF);
      const uint16_t towards = begin ? cursor->GetPriorRecord(record) : cursor->GetNextRecord(record);
      EXPECT_EQ(towards, begin ? CAIRN_BOF : CAIRN_EOF);
      // The cursor is put back on the edge because the step towards the end has just been tried.
      // The step away must then return the edge record itself and not the one after it.
      begin ? cursor->SetToBegin() : cursor->SetToEnd();
      ASSERT_EQ(begin ? cursor->GetNextRecord(record) : cursor->GetPriorRecord(record), 0);
      EXPECT_EQ(IDOf(*cursor, record), edge);
    }
    // GetFirstRecord and GetLastRecord read the same records from the edge as the two steps.
    std::vector<int32_t> forward = Visible(*cursor), fromFirst, fromLast;
    // The first read already returns a record, so it belongs to the list. The backward walk below
    // inserts at the front, which makes both lists comparable with the forward one.
    for (uint16_t r = cursor->GetFirstRecord(record); r == 0; r = cursor->GetNextRecord(record))
      fromFirst.push_back(IDOf(*cursor, record));
    for (uint16_t r = cursor->GetLastRecord(record); r == 0; r = cursor->GetPriorRecord(record))
      fromLast.insert(fromLast.begin(), IDOf(*cursor, record));
    EXPECT_EQ(fromFirst, forward);
    EXPECT_EQ(fromLast, forward);
    EXPECT_EQ(forward.size(), c.Count);
    if (c.First == 0) {
      // On an empty result the codes name the end that the search ran into: looking forwards for a
      // first record ends at EOF, looking backwards for a last one at BOF.
      EXPECT_EQ(cursor->GetFirstRecord(record), CAIRN_EOF);
      EXPECT_EQ(cursor->GetLastRecord(record), CAIRN_BOF);
    }
  }
}

// ---- Upkeep of a single write

// Positions C on the visible record with the ID given and returns its buffer, read for an edit.
std::vector<uint8_t> EditID(TCairnCursor& C, int32_t ID) {
  std::vector<uint8_t> record(C.RecordSize());
  C.SetToBegin();
  while (C.GetNextRecord(record) == 0) {
    int32_t value;
    std::memcpy(&value, &record[C.GetFieldDefinition(1)->Offset + 1], 4);
    if (value == ID) {
      // The record is read a second time with the flag for an edit, so the buffer handed back is
      // the one ModifyRecord or DeleteRecord is to work with.
      EXPECT_EQ(C.GetCurrentRecord(record, true), 0);
      return record;
    }
  }
  // ADD_FAILURE marks the test as failed but does not end it, so the caller goes on with the last
  // buffer read.
  ADD_FAILURE() << "no visible record with ID " << ID;
  return record;
}

// Changes the ID field only. Name and Amount keep the values of the old ID, so on ByName the
// record stays where it was in the order.
void ModifyID(TCairnCursor& C, int32_t From, int32_t To) {
  std::vector<uint8_t> record = EditID(C, From);
  C.PutField(1, record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&To), 4));
  C.ModifyRecord(record);
}

TEST_F(CursorFilterTest, EachWriteKeepsBitsCountAndKeyListAsAFullRefreshWouldHaveThem) {
  // The key list is kept only while the share of visible records is within this percentage. Here 5
  // of 10 pass, and the largest share later is 6 of 11, about 55 percent, so the list stays in use
  // at every step, also after a refresh.
  Db.Engine().SetFilterIndexThreshhold(60);
  auto cursor = MakeTable(10);
  cursor->SetCurrentIndexPos(1);  // ByName: reverse order of the IDs at their append
  cursor->RefreshRangeAndFilters();
  const int32_t handle = Filter(*cursor, "ID > 5");
  ASSERT_TRUE(cursor->FilterKeysInUse());

  // One snapshot of what the writes have to maintain. Keys are index keys in the cursor's order,
  // while Bits are record numbers, so a changed name may move a key but leaves the bits alone.
  struct TState {
    std::vector<int32_t> Visible;
    int32_t Count;
    std::vector<std::vector<uint8_t>> Keys;
    std::vector<int32_t> Bits;
  };
  auto state = [&] {
    TState s{Visible(*cursor), cursor->RecordCount(), cursor->FilterKeys(), {}};
    // NextBitSet moves the number it is given on to the next set bit. Starting from 0 therefore
    // yields the record numbers in ascending order, beginning with 1 at the lowest.
    int32_t bit = 0;
    while (cursor->FindFilter(handle)->FilterBitmap()->NextBitSet(bit)) s.Bits.push_back(bit);
    return s;
  };
  // After each write: what the cursor shows, and the same again after a full refresh.
  auto check = [&](const std::vector<int32_t>& Expected, const char* Step) {
    SCOPED_TRACE(Step);
    // Taken before the refresh further down, which rebuilds everything from the table and would
    // hide what the single write left behind.
    const TState kept = state();
    EXPECT_EQ(kept.Visible, Expected);
    EXPECT_EQ(kept.Count, static_cast<int32_t>(Expected.size()));
    EXPECT_EQ(kept.Keys.size(), Expected.size());
    // Each key must be less than the one after it, so a key entered twice is found as well as one
    // in the wrong place.
    for (size_t i = 1; i < kept.Keys.size(); ++i)
      EXPECT_LT(cursor->CompareKeys(kept.Keys[i - 1], kept.Keys[i], cursor->KeySize()), 0);
    cursor->RefreshRangeAndFilters();
    const TState full = state();
    EXPECT_EQ(kept.Visible, full.Visible);
    EXPECT_EQ(kept.Count, full.Count);
    EXPECT_EQ(kept.Keys, full.Keys);
    EXPECT_EQ(kept.Bits, full.Bits);
  };
  check({10, 9, 8, 7, 6}, "start");
  Append(*cursor, 20);
  check({20, 10, 9, 8, 7, 6}, "append passing");
  Append(*cursor, -2);
  check({20, 10, 9, 8, 7, 6}, "append failing");
  // The record stays in the table and keeps its name, but -7 fails ID > 5, so its bit, its key and
  // its share of the count must all go.
  ModifyID(*cursor, 7, -7);
  check({20, 10, 9, 8, 6}, "modify out of the filter");
  std::vector<uint8_t> record = EditID(*cursor, 9);
  // N99999 sorts last. ID 9 still passes the filter, so its key has to leave the third place and
  // come back at the end. ByName is not unique, so sharing the name with ID 1 is allowed.
  const std::string last = NameFor(1);
  cursor->PutField(2, record,
                   std::span(reinterpret_cast<const uint8_t*>(last.c_str()), last.size() + 1));
  cursor->ModifyRecord(record);
  check({20, 10, 8, 6, 9}, "modify to another place in the order");
  // The ID changes but the name N99990 does not, so 100 appears second, exactly where 10 stood.
  ModifyID(*cursor, 10, 100);
  check({20, 100, 8, 6, 9}, "modify within the filter");
  record = EditID(*cursor, 8);
  cursor->DeleteRecord(record);
  check({20, 100, 6, 9}, "delete");
}

// A modify that changes no field an active filter reads keeps the filters' bits as they were;
// one that changes such a field, in any filter of the chain, judges the record again. Each step
// is checked against a model and against a full refresh, in the primary index's order and in
// physical order, on a shared and on an exclusive open.
TEST_F(CursorFilterTest, AModifyKeepsOrJudgesTheBitsAsTheFiltersReadItsFields) {
  // Expected lists the IDs after the change in ascending order, whatever order the cursor uses.
  // For example, Amount > 9 at first passes IDs 7 to 12, as 7 gives 10.5; writing 9 into record 7
  // takes it out, because 9 is not greater than 9.
  struct TCase {
    std::vector<const char*> Filters;
    int32_t ID;     // the record changed
    int32_t Field;  // 1 ID, 2 Name, 3 Amount
    double Value;   // the new value (Name: the name of that ID)
    std::vector<int32_t> Expected;
  };
  // Amount is 1.5 times the ID; Name N(100000 - ID).
  const std::vector<TCase> cases = {
      // No filter reads Amount: the bits stay, the record with them.
      {{"ID > 5"}, 7, 3, -100, Range(6, 12)},
      {{"ID > 5", "Name < 'N99990'"}, 11, 3, 0, Range(11, 12)},
      // The filter reads the changed field: in, out and across.
      {{"ID > 5"}, 7, 1, -7, {6, 8, 9, 10, 11, 12}},
      {{"ID > 5"}, 8, 1, 30, {6, 7, 9, 10, 11, 12, 30}},
      {{"Amount > 9"}, 8, 3, 1, {7, 9, 10, 11, 12}},
      {{"Amount > 9"}, 7, 3, 9, {8, 9, 10, 11, 12}},
      // Only one filter of the chain reads the field: the record is judged by all again.
      {{"Amount > 9", "ID < 10"}, 9, 3, 1, {7, 8}},
      {{"ID < 10", "Amount > 9"}, 7, 1, 20, {8, 9}},
      {{"Amount > 9", "ID < 10"}, 8, 3, 2, {7, 9}},
      // Only the second reads it.
      {{"ID < 10", "Amount > 9"}, 9, 3, 3, {7, 8}},
      // A function reads its argument: judged again.
      {{"UPPER(Name) > 'N99993'"}, 2, 2, 9, {1, 3, 4, 5, 6}},
      {{"ABS(Amount) > 9"}, 8, 3, 1, {7, 9, 10, 11, 12}},
      // The pseudo field keeps its bytes through a modify.
      {{"RecordID < 4"}, 2, 3, 50, {1, 2, 3}},
  };
  // Numbers the tables across the three loops: 13 cases, 2 orders and 2 ways of opening make 52
  // tables in one directory, each needing its own name.
  int32_t table = 0;
  for (const bool exclusive : {false, true}) {
    for (const bool physical : {false, true}) {
      for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Filters.front()) + " / " + std::to_string(c.ID) +
                     (physical ? " physical" : " primary") +
                     (exclusive ? " exclusive" : " shared"));
        auto cursor = MakeTable(12, "M" + std::to_string(++table));
        // Exclusive: no other writer, so the cursor trusts its bits and nothing judges the record
        // again after the write.
        cursor->CloseCursor();
        cursor->SetExclusive(exclusive);
        cursor->OpenCursor();
        if (physical) cursor->SetCurrentIndexPos(PhysicalOrderPos);
        cursor->RefreshRangeAndFilters();
        std::vector<int32_t> handles;
        for (const char* text : c.Filters) handles.push_back(Filter(*cursor, text));
        // The test is about bits, so no key list may stand between them and navigation. Even a
        // single visible record of 12 is about 8 percent, well over the default threshold of 1
        // percent.
        ASSERT_FALSE(cursor->FilterKeysInUse());
        std::vector<uint8_t> record = EditID(*cursor, c.ID);
        ASSERT_EQ(IDOf(*cursor, record), c.ID);
        if (c.Field == 1) {
          // Value is a double so that one member serves all three fields. For an ID it is
          // converted first, since the field takes four integer bytes and not the eight of the
          // double.
          const int32_t id = static_cast<int32_t>(c.Value);
          cursor->PutField(1, record,
                           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&id), 4));
        } else if (c.Field == 2) {
          const std::string name = NameFor(static_cast<int32_t>(c.Value));
          cursor->PutField(
              2, record,
              std::span(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1));
        } else {
          cursor->PutField(3, record,
                           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&c.Value), 8));
        }
        ASSERT_EQ(CodeOf([&] { cursor->ModifyRecord(record); }), 0);
        auto bits = [&] {
          std::vector<std::vector<int32_t>> all;
          for (const int32_t handle : handles) {
            std::vector<int32_t> set;
            int32_t bit = 0;
            while (cursor->FindFilter(handle)->FilterBitmap()->NextBitSet(bit)) set.push_back(bit);
            all.push_back(set);
          }
          return all;
        };
        // Taken before any walk: reading the records judges them again.
        const auto kept = bits();
        // Read together with the bits and before the walk below, so it shows what ModifyRecord
        // alone did to the count.
        const int32_t keptCount = cursor->RecordCount();
        EXPECT_EQ(keptCount, static_cast<int32_t>(c.Expected.size()));
        std::vector<int32_t> shown = Visible(*cursor);
        // Physical order, and a changed ID in either order, can put the records in another
        // sequence than Expected. Only which records are visible matters here.
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, c.Expected);
        cursor->RefreshRangeAndFilters();
        EXPECT_EQ(kept, bits()) << "the bits as a full refresh makes them";
        EXPECT_EQ(keptCount, cursor->RecordCount());
      }
    }
  }
}

TEST_F(CursorFilterTest, AWriteJudgesOnlyTheWrittenRecordAndKeepsTheRange) {
  auto cursor = MakeTable(30);
  // The handler notes each ID it is asked about. A set is enough because the question is which
  // records are judged, not how often.
  std::set<int32_t> judged;
  Callback(*cursor, [&](TCairnCursor& C, int32_t, auto Record, int32_t) {
    judged.insert(IDOf(C, Record));
    return IDOf(C, Record) % 2 == 0;
  });
  std::vector<uint8_t> low(cursor->RecordSize()), high(cursor->RecordSize());
  cursor->InitRecord(low);
  cursor->InitRecord(high);
  const int32_t from = 5, to = 40;
  cursor->PutField(1, low, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&from), 4));
  cursor->PutField(1, high, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&to), 4));
  // The bounds are record images in which only the ID is set, each compared by one key field. The
  // range is 5 to 40 inclusive, so of the even IDs 6 to 30 remain, which makes 13.
  cursor->SetRange(false, low, 1, high, 1);
  EXPECT_EQ(cursor->RecordCount(), 13);  // 6, 8, .. 30
  // Activation has judged the whole table already; without this the set would hold every ID and
  // say nothing about the appends.
  judged.clear();
  Append(*cursor, 32);  // in the range, passes
  Append(*cursor, 50);  // passes, beyond the range
  Append(*cursor, 33);  // in the range, fails
  EXPECT_EQ(judged, (std::set<int32_t>{32, 50, 33})) << "no other record is judged again";
  // Only 32 raises the count from 13 to 14. The filter accepts 50, but it lies beyond the range,
  // and 33 lies in the range but is odd.
  EXPECT_EQ(cursor->RecordCount(), 14);
  EXPECT_EQ(Visible(*cursor).back(), 32);
}

TEST_F(CursorFilterTest, AnInactiveFilterActivatedAfterWritesSeesThem) {
  auto cursor = MakeTable(10);
  const int32_t handle = Filter(*cursor, "ID > 5");
  cursor->DeactivateFilter(handle);
  // Both writes happen while the filter is inactive. ID 30 becomes record 11 and passes; record 6
  // gets ID 0 and no longer does. Activation must therefore show records 7 to 11, although the
  // filter's bits were first made from other data.
  Append(*cursor, 30);
  ModifyID(*cursor, 6, 0);
  cursor->ActivateFilter(handle);
  // The count first: navigation would mend the bits of the records it visits.
  EXPECT_EQ(cursor->RecordCount(), 5);
  std::vector<int32_t> bits;
  int32_t bit = 0;
  while (cursor->FindFilter(handle)->FilterBitmap()->NextBitSet(bit)) bits.push_back(bit);
  EXPECT_EQ(bits, (std::vector<int32_t>{7, 8, 9, 10, 11}));
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{7, 8, 9, 10, 30}));

  // Another cursor's write reaches this one through its refresh, inactive filters included.
  cursor->DeactivateFilter(handle);
  TCairnCursor other(Db.Database());
  other.SetTableName("Clients");
  other.OpenCursor();
  // Appended through a second cursor on the same session, so this cursor's own write path never
  // sees it. The refresh has to judge the new record 12 for the inactive filter too, or the
  // activation after it would still count 5.
  Append(other, 31);
  cursor->RefreshRangeAndFilters();
  cursor->ActivateFilter(handle);
  EXPECT_EQ(cursor->RecordCount(), 6);
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{7, 8, 9, 10, 30, 31}));
}

// ---- Full-text searches and memo fields

// A table whose records hold the memo texts given (an empty text stays NULL); record i has ID i
// and Amount i.
std::unique_ptr<TCairnCursor> MakeMemos(CursorFilterTest& T,
                                        const std::vector<std::string>& Texts) {
  auto cursor = T.MakeTable(0, "Memos", true);
  for (size_t i = 0; i < Texts.size(); ++i) {
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->InitRecord(record);
    const int32_t id = static_cast<int32_t>(i) + 1;
    cursor->PutField(1, record, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&id), 4));
    double amount = id;
    cursor->PutField(3, record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&amount), 8));
    // An empty text skips the BLOB calls altogether. The field then stays NULL, which is not the
    // same as a memo opened and left empty.
    if (!Texts[i].empty()) {
      int32_t size = 0;
      cursor->OpenBlob(4, record, 2, false, false, size);
      cursor->PutBlob(
          4, record, 0,
          std::span(reinterpret_cast<const uint8_t*>(Texts[i].data()), Texts[i].size()));
    }
    cursor->AppendRecord(record);
    // The text sits in a buffer tied to this record until AppendRecord stores it, so it can be
    // freed only after the append.
    if (!Texts[i].empty()) cursor->FreeBlob(4, record);
  }
  return cursor;
}

TEST_F(CursorFilterTest, TextSearchGivesTheSameRecordsThroughTheIndexAndRecordByRecord) {
  const std::vector<std::string> texts = {"red green blue", "the green house", "greenery", "",
                                          "Red and yellow", "blue moon",       "the and"};
  auto cursor = MakeMemos(*this, texts);
  for (const char* words :
       {"green", "GREEN blue", "gre*", "red", "yellow red", "the and", "nowhere", "moon*"}) {
    SCOPED_TRACE(words);
    std::vector<int32_t> expected;
    // The expected IDs come from calling TextSearch on the plain strings. The index and the record
    // scan are thus both measured against a third result and not just against each other.
    for (size_t i = 0; i < texts.size(); ++i)
      if (cursor->TextSearch(4, "Notes", words, texts[i]))
        expected.push_back(static_cast<int32_t>(i) + 1);
    const std::string search = std::string("TEXTSEARCH('") + words + "' IN Notes)";
    // The index alone, and record by record: an OR with a condition no index serves.
    const int32_t indexed = Filter(*cursor, search);
    EXPECT_EQ(cursor->FindFilter(indexed)->OptimizeLevel(), olFull);
    EXPECT_EQ(Visible(*cursor), expected) << "through the index";
    cursor->DropFilter(indexed);
    // Amount equals the ID and is at least 1, so Amount < 0 adds no record. It only makes the
    // index unusable for the condition as a whole, which the level olNone confirms, and the result
    // must not change.
    const int32_t scanned = Filter(*cursor, search + " OR Amount < 0");
    EXPECT_EQ(cursor->FindFilter(scanned)->OptimizeLevel(), olNone);
    EXPECT_EQ(cursor->RecordCount(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Visible(*cursor), expected) << "record by record";
    cursor->DropFilter(scanned);
  }
}

TEST_F(CursorFilterTest, MemoFieldsInFilterExpressions) {
  auto cursor = MakeMemos(*this, {"first note", "", "Second", "", "second thoughts"});
  struct TCase {
    const char* Text;
    std::vector<int32_t> Expected;
  };
  // Comparisons are case-sensitive: 'second%' finds record 5 but not "Second" in record 3, which
  // needs UPPER. Name is NULL in all five records because MakeMemos does not write it.
  const std::vector<TCase> cases = {
      {"Notes IS NULL", {2, 4}},
      {"Notes IS NOT NULL", {1, 3, 5}},
      {"NOT (Notes IS NULL) AND ID > 1", {3, 5}},
      {"Notes = 'Second'", {3}},
      {"Notes LIKE 'second%'", {5}},
      {"UPPER(Notes) LIKE 'SECOND%'", {3, 5}},
      {"Name IS NULL AND ID IS NOT NULL AND Amount IS NOT NULL", {1, 2, 3, 4, 5}},
      {"ID IS NULL OR Amount IS NULL", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    int32_t handle = 0;
    ASSERT_EQ(CodeOf([&] { handle = Filter(*cursor, c.Text); }), 0);
    EXPECT_EQ(cursor->RecordCount(), static_cast<int32_t>(c.Expected.size()));
    EXPECT_EQ(Visible(*cursor), c.Expected);
    cursor->DropFilter(handle);
  }
}

// ---- The key list

TEST_F(CursorFilterTest, TheKeyListIsBuiltOnlyUpToTheThresholdPercentage) {
  // Keys is the length of list expected, with 0 for no list. The last case has 2 of 200 records
  // visible, exactly 1 percent, and still builds it, so the limit itself is included.
  struct TCase {
    int32_t Records;
    const char* Text;
    size_t Keys;
  };
  // Threshold 1 percent: 1 of 100 builds it; 2 of 100 and 3 of 200 (1.5 percent) do not.
  const std::vector<TCase> cases = {
      {100, "ID = 50", 1}, {100, "ID <= 2", 0}, {200, "ID <= 3", 0}, {200, "ID <= 2", 2}};
  int32_t table = 0;
  for (const TCase& c : cases) {
    auto cursor = MakeTable(c.Records, "T" + std::to_string(++table));
    Filter(*cursor, c.Text);
    EXPECT_EQ(cursor->FilterKeys().size(), c.Keys) << c.Records << " " << c.Text;
    EXPECT_EQ(cursor->FilterKeysInUse(), c.Keys > 0) << c.Text;
  }
}

TEST_F(CursorFilterTest, NavigationWalksTheKeyListInIndexOrder) {
  // The filter below leaves 6 of 100 records, which is more than 1 percent but less than the 10
  // set here. Without the change no key list would be built and the walk would go through the
  // index.
  Db.Engine().SetFilterIndexThreshhold(10);
  auto cursor = MakeTable(100);
  cursor->SetCurrentIndexPos(1);  // ByName: reverse ID order
  cursor->RefreshRangeAndFilters();
  Filter(*cursor, "ID > 95 OR ID = 3");
  ASSERT_TRUE(cursor->FilterKeysInUse());
  EXPECT_EQ(cursor->RecordCount(), 6);
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{100, 99, 98, 97, 96, 3}));

  // GoToRecordNumber and Skip move through the list.
  cursor->GoToRecordNumber(2);
  // Moving by record number and loading the record are separate steps; the buffer is compared only
  // after this call has filled it.
  cursor->RefreshCurrentRecord(DirectionNone);
  EXPECT_EQ(IDOf(*cursor, cursor->CurrentRecordBuffer()), 99);
  EXPECT_EQ(cursor->RecordNumber(), 2);
  // Record number 2 plus 3 is the fifth of the six keys, ID 96. Another 5 would lead past the end,
  // so the cursor sets Eof and stays on the sixth, ID 3.
  cursor->Skip(3);
  cursor->RefreshCurrentRecord(DirectionNone);
  EXPECT_EQ(IDOf(*cursor, cursor->CurrentRecordBuffer()), 96);
  cursor->Skip(5);
  EXPECT_TRUE(cursor->Eof());
  cursor->RefreshCurrentRecord(DirectionNone);
  EXPECT_EQ(IDOf(*cursor, cursor->CurrentRecordBuffer()), 3) << "stays on the last";

  // FindKey: an exact key, and the next greater one for a key that is not visible.
  std::vector<uint8_t> record(cursor->RecordSize()), key(TempKeyBufferSize);
  // Fills just the name into an empty record and lets GetKeyValues form the key for the current
  // index, ByName. The span returned points into the shared key buffer, so the next call
  // overwrites it.
  auto keyFor = [&](int32_t ID) {
    const std::string name = NameFor(ID);
    cursor->InitRecord(record);
    cursor->PutField(2, record, std::span(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1));
    cursor->GetKeyValues(record, key);
    // The name alone: the RecordID suffix is left out of the comparison by a zero suffix.
    return std::span<const uint8_t>(key).first(cursor->KeySize());
  };
  // The key N99950 lies between the visible N99904 of ID 96 and N99997 of ID 3. ID 50 exists in
  // the table but the filter hides it, so the search reports no match and stops at ID 3.
  EXPECT_FALSE(cursor->FindKey(keyFor(50), true, false));
  cursor->RefreshCurrentRecord(DirectionNone);
  EXPECT_EQ(IDOf(*cursor, cursor->CurrentRecordBuffer()), 3) << "the next greater visible key";
  // N99999 is greater than the last visible key, N99997, so there is no next key to stand on.
  EXPECT_FALSE(cursor->FindKey(keyFor(1), true, false));
  EXPECT_TRUE(cursor->Eof()) << "beyond the last visible key";
}

TEST_F(CursorFilterTest, AppendsAndDeletesKeepTheKeyListSorted) {
  Db.Engine().SetFilterIndexThreshhold(10);
  auto cursor = MakeTable(50);
  cursor->SetCurrentIndexPos(1);
  cursor->RefreshRangeAndFilters();
  Filter(*cursor, "ID > 48");
  ASSERT_EQ(cursor->FilterKeys().size(), 2u);
  // N99940 sorts before N99950 and N99951, so the new key has to go in at the front; a key simply
  // added at the end would break the order checked below.
  Append(*cursor, 60);
  Append(*cursor, -7);
  ASSERT_EQ(cursor->FilterKeys().size(), 3u) << "only the passing record joins the list";
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{60, 50, 49}));
  const auto& keys = cursor->FilterKeys();
  for (size_t i = 1; i < keys.size(); ++i)
    EXPECT_LT(cursor->CompareKeys(keys[i - 1], keys[i], cursor->KeySize()), 0);
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  // The first record in the list is ID 60, the one just appended, so its removal restores the two
  // original keys.
  cursor->DeleteRecord(record);
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{50, 49}));
  EXPECT_EQ(cursor->RecordCount(), 2);
}

// ---- Parameters and scans

TEST_F(CursorFilterTest, ResetFilterRebindsParameterConstantsToAnotherRecord) {
  auto cursor = MakeTable(10);
  const int32_t handle = Filter(*cursor, "ID = 0");
  EXPECT_EQ(cursor->RecordCount(), 0);
  // The constant takes its value from a column of another table's current record, as in a join.
  TCairnExprToken* constant = cursor->FindFilter(handle)->FilterTokens()->RightExpToken();
  // The tree for ID = 0 has the comparison at its root, so its right operand is the constant that
  // is to be replaced. The assertion makes sure of this before a parameter is attached.
  ASSERT_EQ(constant->TokenType(), etCONST);
  TCairnExprTree column(new TCairnExprToken);
  column->SetTokenType(etFIELD);
  column->SetFieldName("OtherID");
  column->SetDataType(dtInteger);
  column->SetDataSize(4);
  constant->SetParamExpToken(column.get());
  int32_t fetches = 0;
  // Stands in for the other table's field access: it takes the four bytes of the buffer as the
  // value. A negative number serves as the test's sign for NULL.
  const TCairnFieldValueCallback other = [&](TCairnBaseObject*, std::span<const uint8_t> Buffer,
                                             TCairnExprToken& Node) {
    ++fetches;
    int32_t value;
    std::memcpy(&value, Buffer.data(), 4);
    Node.SetInt32Value(value);
    Node.SetIsNull(value < 0);
  };
  auto rebind = [&](int32_t Value) {
    std::vector<uint8_t> otherRecord(4);
    std::memcpy(otherRecord.data(), &Value, 4);
    // The filter keeps its handle and its text; only the value of the constant is fetched anew
    // from the record passed in, and the records are judged again. That is why 4 and then 9 can be
    // asked for without adding a filter.
    cursor->ResetFilter(handle, otherRecord, other, 0, false);
  };
  rebind(4);
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{4}));
  rebind(9);
  EXPECT_EQ(Visible(*cursor), (std::vector<int32_t>{9}));
  rebind(-1);
  EXPECT_EQ(cursor->RecordCount(), 0) << "a NULL parameter matches nothing";
  EXPECT_GE(fetches, 3);
  // The column tree was created after the cursor and is therefore destroyed before it. The
  // constant, which the cursor's filter still holds, must let go of the token while both exist.
  constant->SetParamExpToken(nullptr);
}

TEST_F(CursorFilterTest, ScansGiveUpTheReadLockBetweenBatchesUnlessDetectionIsStrict) {
  for (bool strict : {false, true}) {
    Db.Session().FStrictChangeDetection = strict;
    auto cursor = MakeTable(300, strict ? "Strict" : "Loose");  // 100 read locks at most: batches of 3 records
    int32_t judged = 0, unlocked = 0;
    Callback(*cursor, [&](TCairnCursor& C, int32_t, auto, int32_t) {
      ++judged;
      // Counts the records that are judged while the cursor holds no read lock. Strict detection
      // must leave this at 0, since the lock is then held for the whole scan; otherwise some
      // records must meet the gap between two batches.
      if (!C.TableManager()->TableLockManager()->InLockState(lsReadLocked)) ++unlocked;
      return true;
    });
    EXPECT_GE(judged, 300) << "every record once, and the one positioned on again";
    if (strict) {
      EXPECT_EQ(unlocked, 0);
    } else {
      EXPECT_GT(unlocked, 0);
    }
    if (!strict) {
      EXPECT_FALSE(cursor->TableManager()->TableLockManager()->InLockState(lsReadLocked));
    }
  }
}

TEST_F(CursorFilterTest, ARecordChangedUnderTheScanIsJudgedAgainNotDropped) {
  auto cursor = MakeTable(5);
  bool raised = false;
  Callback(*cursor, [&](TCairnCursor& C, int32_t, auto Record, int32_t) {
    // The error is raised the first time only. When the scan judges the record again the handler
    // accepts it, so ID 3 must be among the visible records; raising it each time would leave the
    // scan nothing to recover with.
    if (IDOf(C, Record) == 3 && !raised) {
      raised = true;
      C.RaiseCursorError(CAIRN_KEYORRECDELETED);
    }
    return true;
  });
  EXPECT_TRUE(raised);
  EXPECT_EQ(Visible(*cursor), Range(1, 5));
  // Any other failure of the evaluation is the caller's.
  EXPECT_EQ(CodeOf([&] {
              // This error is not one a scan answers by reading again. It comes out of the
              // activation inside Callback with its own code.
              Callback(*cursor, [](TCairnCursor& C, int32_t, auto, int32_t) -> bool {
                C.RaiseCursorError(CAIRN_READERR);
              });
            }),
            CAIRN_READERR);
}

TEST_F(CursorFilterTest, AnImageIsJudgedAsItsFiltersJudgeItOnAnyIndex) {
  // FiltersHold on record images (bounds, either side of them, a NULL key): filters that are
  // nothing but key ranges of the current index are answered from the image's key; the same
  // filters on "ID + 0", on another index and in physical order are evaluated. All agree with
  // the model.
  struct TCase {
    // Filters are added together and must all hold. Twins say the same with ID + 0, which no index
    // key can answer, so both forms share the one model in Holds.
    std::vector<const char*> Filters;
    std::vector<const char*> Twins;
    std::function<bool(std::optional<int32_t>)> Holds;
  };
  // A NULL ID satisfies no comparison, so the models need to describe real numbers only.
  auto Id = [](std::optional<int32_t> ID, auto Test) { return ID && Test(*ID); };
  const std::vector<TCase> Cases = {
      {{"ID >= 10 AND ID < 20"},
       {"ID + 0 >= 10 AND ID + 0 < 20"},
       [=](auto ID) { return Id(ID, [](int32_t I) { return I >= 10 && I < 20; }); }},
      {{"ID > 10", "ID <= 12"},
       {"ID + 0 > 10", "ID + 0 <= 12"},
       [=](auto ID) { return Id(ID, [](int32_t I) { return I > 10 && I <= 12; }); }},
      {{"ID BETWEEN 5 AND 7 AND ID <> 6"},
       {"ID + 0 BETWEEN 5 AND 7 AND ID + 0 <> 6"},
       [=](auto ID) { return Id(ID, [](int32_t I) { return I >= 5 && I <= 7 && I != 6; }); }},
      {{"ID BETWEEN 5 AND 7"},
       {"ID + 0 BETWEEN 5 AND 7"},
       [=](auto ID) { return Id(ID, [](int32_t I) { return I >= 5 && I <= 7; }); }},
      {{"ID = 15"},
       {"ID + 0 = 15"},
       [=](auto ID) { return Id(ID, [](int32_t I) { return I == 15; }); }},
      {{"ID > 30 AND ID < 20"}, {"ID + 0 > 30 AND ID + 0 < 20"}, [](auto) { return false; }},
      {{"ID >= 10 AND ID < 20", "Name = 'N99985'"},
       {"ID + 0 >= 10 AND ID + 0 < 20", "Name = 'N99985'"},
       [=](auto ID) { return Id(ID, [](int32_t I) { return I == 15; }); }},
      {{"ID < 3 AND Amount > 2.0"},
       {"ID + 0 < 3 AND Amount > 2.0"},
       [=](auto ID) { return Id(ID, [](int32_t I) { return I == 2; }); }},
  };
  // Each bound used above appears with the values on either side of it, such as 9, 10, 11 and 19,
  // 20, 21, so a bound wrongly included or left out shows at once.
  const std::vector<std::optional<int32_t>> Images = {
      std::nullopt, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 19, 20, 21, 30, 31, -5};
  int32_t Tables = 0;
  for (const TCase& Case : Cases) {
    for (bool Twin : {false, true}) {
      // The empty name selects the primary index, and the dash, which is no index name, stands for
      // physical order. Only on the primary index can the key of the image settle a range of IDs.
      for (const char* Order : {"", "ByName", "-"}) {
        const std::string What =
            std::string(Case.Filters.front()) + (Twin ? " twin" : "") + " on " + Order;
        SCOPED_TRACE(What);
        auto cursor = MakeTable(40, "Judged" + std::to_string(++Tables));
        if (std::string_view(Order) == "-")
          cursor->SetCurrentIndexPos(PhysicalOrderPos);
        else
          cursor->SetIndexName(Order);
        for (const char* Text : Twin ? Case.Twins : Case.Filters) Filter(*cursor, Text);
        std::vector<uint8_t> record(cursor->RecordSize());
        for (const std::optional<int32_t>& ID : Images) {
          cursor->InitRecord(record);
          // The image without an ID still gets a name and an amount, those of ID 0. The result
          // must therefore come from the NULL key and not from a record that is empty throughout.
          const int32_t Value = ID.value_or(0);
          if (ID)
            cursor->PutField(1, record,
                             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&Value), 4));
          const std::string name = NameFor(Value);
          cursor->PutField(
              2, record,
              std::span(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1));
          const double amount = Value * 1.5;
          cursor->PutField(3, record,
                           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&amount), 8));
          // The image is judged as it stands and is never written to the table, so IDs such as -5
          // need no stored record.
          EXPECT_EQ(cursor->Filters().FiltersHold(record), Case.Holds(ID))
              << (ID ? std::to_string(*ID) : std::string("NULL"));
        }
        cursor->CloseCursor();
      }
    }
  }
}

// ---- Remote cursors

class CursorFilterRemoteTest : public ::testing::Test {
 public:
  std::unique_ptr<TCairnCursor> Create() {
    // The constructor already asks the server for a cursor, so its reply must be waiting. The 77
    // given here is the number that later requests must begin with.
    Session.Reply(testing::TReplyItems().Int32(77));
    auto cursor = std::make_unique<TCairnCursor>(Db.Database(), false, &Session);
    // Drops the request made by the constructor. The tests can then count from Sent[0], also on
    // the second pass of a version loop, which uses the same session.
    Session.Sent.clear();
    return cursor;
  }
  // Builds the expected parameter bytes with the same builder the requests use. The builder's own
  // code does not matter, since only the parameters are returned.
  static std::vector<uint8_t> Packed(const std::function<void(TCairnRequestBuilder&)>& Pack) {
    TCairnRequestBuilder builder(0);
    Pack(builder);
    return {builder.Parameters().begin(), builder.Parameters().end()};
  }
  TCursorDatabase Db;
  testing::TFakeRemoteSession Session;
};

TEST_F(CursorFilterRemoteTest, AddingAFilterSendsItsFlagsWithTheOldServersExtraByte) {
  // The two versions lie on either side of the change: 41000 still gets a zero byte after the
  // flag, while 41100 gets the request without it.
  for (int32_t version : {41000, 41100}) {
    Session.Version = version;
    auto cursor = Create();
    Session.Reply(testing::TReplyItems().Int32(501));
    int32_t handle = 0;
    cursor->AddFilter({}, nullptr, false, [](auto&, auto, auto, auto) { return true; }, true,
                      false, false, false, handle);
    ASSERT_EQ(Session.Sent.size(), 1u);
    EXPECT_EQ(Session.Sent[0].Code, 730);
    EXPECT_EQ(Session.Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
                R.PackInt32(77);
                R.PackBoolean(true);
                if (version < 41100) R.PackByte(0);
              })) << version;
    // The handle belongs to the client, while 501 is the number the server gave the filter; the
    // two are kept apart.
    EXPECT_EQ(cursor->FindFilter(handle)->RemoteID(), 501);
    EXPECT_EQ(cursor->FindFilter(handle)->FilterBitmap(), nullptr) << "no bitmap on the client";
  }
}

TEST_F(CursorFilterRemoteTest, ExpressionTreesTravelPackedAndDowngradedForOldServers) {
  for (int32_t version : {40500, 40600}) {
    Session.Version = version;
    auto cursor = Create();
    TCairnExprToken* root = testing::NotTrueTree();
    // A copy, because the downgrade changes the tokens in place. The original tree goes to the
    // filter and is checked afterwards for still having its own kinds.
    TCairnExprTree expected(CopyExprTokens(root));
    if (version <= 40500) DowngradeExprTokenTypes(expected.get());
    std::vector<uint8_t> bytes;
    // The packed size goes ahead of the tree's bytes in the request, so both are needed for the
    // comparison below.
    const int32_t size = PackExprTokens(expected.get(), bytes);

    Session.Reply(testing::TReplyItems().Int32(600).Byte(olPartial));
    int32_t handle = 0;
    cursor->AddFilter({}, root, true, {}, false, false, false, false, handle);
    ASSERT_EQ(Session.Sent.size(), 1u);
    EXPECT_EQ(Session.Sent[0].Code, 720);
    EXPECT_EQ(Session.Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
                R.PackInt32(77);
                R.PackInt32(size);
                R.Pack(bytes);
                R.PackBoolean(true);
                R.PackBoolean(false);
                R.PackByte(0);
              })) << version;
    EXPECT_EQ(root->TokenType(), etUNARY) << "the filter's own tree keeps its kinds";
    EXPECT_EQ(cursor->FindFilter(handle)->OptimizeLevel(), olPartial);

    // Activation: position, flags and the filter's server id; the time from 4.06 on.
    testing::TReplyItems reply;
    // From 40600 on the reply starts with eight raw bytes holding the execution time. An older
    // server sends the cursor state at once, and the time then has to read 0.
    if (version >= 40600) {
      double seconds = 0.25;
      std::vector<uint8_t> raw(8);
      std::memcpy(raw.data(), &seconds, 8);
      reply.Bytes(raw);
    }
    // The 12 in the server's reply becomes the record count, since this client has no bitmap from
    // which to count.
    reply.CursorInfo(1, 4, 12, {0, 0, 0, 4}, false, false);
    Session.Reply(reply);
    cursor->ActivateFilter(handle);
    EXPECT_EQ(Session.Sent[1].Code, 750);
    EXPECT_EQ(cursor->RecordCount(), 12);
    EXPECT_DOUBLE_EQ(cursor->FilterExecutionTime(), version >= 40600 ? 0.25 : 0.0);
    Session.Reply(testing::TReplyItems().CursorInfo(1, 4, 30, {0, 0, 0, 4}, false, false));
    cursor->DropFilter(0);
    EXPECT_EQ(Session.Sent[2].Code, 740);
    EXPECT_EQ(cursor->FilterCount(), 0);
  }
}

}  // namespace
}  // namespace cairn

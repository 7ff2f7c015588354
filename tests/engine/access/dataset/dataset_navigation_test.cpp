// Navigation: the window of buffers, BOF and EOF, record numbers, bookmarks, filters, the find
// operations, Locate and Lookup.

#include <gtest/gtest.h>

#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/db_errors.h"
#include "test_dataset_helpers.h"

namespace cairn::test {
namespace {

using TTexts = std::vector<std::string>;

// IDs run from 1 to Count in table order, so an ID equals its record number in an unfiltered
// dataset. A Count of 0 gives an empty table.
std::shared_ptr<TTestTable> Numbers(int32_t Count) {
  std::vector<std::vector<Variant>> Rows;
  for (int32_t I = 1; I <= Count; ++I) Rows.push_back({I, "N" + std::to_string(I)});
  return MakeTable({{"ID", ftInteger}, {"Name", ftString, 20}}, Rows);
}

// A grid-like link that shows BufferCount rows and remembers what it heard.
class TRowsLink : public TDataLink {
 public:
  // Notifications in the order they arrive. Tests clear it first to drop what opening the dataset
  // caused.
  std::vector<std::string> Heard;

  // Reads the window without moving the dataset: it points the link's active record at one row
  // after another, so that the field reads that row's buffer.
  std::vector<int32_t> RowIds() {
    std::vector<int32_t> Ids;
    TDataSet* DS = DataSet();
    const int32_t Saved = ActiveRecord();
    // This is the link's RecordCount, the rows present in its window, not the dataset's total: 3
    // for a three-row grid over ten records.
    for (int32_t Row = 0; Row < RecordCount(); ++Row) {
      SetActiveRecord(Row);
      Ids.push_back(DS->FieldByName("ID")->AsInteger());
    }
    // Without this the dataset's fields would go on reading the last row visited instead of the
    // current record.
    SetActiveRecord(Saved);
    return Ids;
  }

 protected:
  void DataSetChanged() override { Heard.push_back("Changed"); }
  // Distance is how far the window moved over the records, not how far the active record moved. It
  // is 0 when the move stays inside the window.
  void DataSetScrolled(int32_t Distance) override {
    Heard.push_back("Scrolled " + std::to_string(Distance));
  }
  void ActiveChanged() override { Heard.push_back(Active() ? "Active" : "Inactive"); }
};

// A dataset of Count numbered records shown by a grid link of Rows rows.
struct TGridView {
  // Members are destroyed in reverse order, so the link and the source go before the dataset they
  // refer to.
  TTestDataSet DS;
  TDataSource Source;
  TRowsLink Grid;

  // The link is sized and connected before Open, so the dataset opens with a window of Rows rows.
  TGridView(int32_t Count, int32_t Rows) : DS(Numbers(Count)) {
    Source.SetDataSet(&DS);
    Grid.SetBufferCount(Rows);
    Grid.SetDataSource(&Source);
    DS.Open();
  }
};

// Bof and Eof tell that a move ran into an end, not merely that the first or last record is
// current. MoveBy returns the number of records really moved, with its sign.
TEST(DataSetNavigation, BofAndEofMarkTheEnds) {
  TTestDataSet DS(Numbers(3));
  DS.Open();
  EXPECT_TRUE(DS.Bof());
  EXPECT_FALSE(DS.Eof());
  EXPECT_EQ(DS.MoveBy(-1), 0);
  // From record 1 of 3 just two steps are possible, so 5 is cut to 2 and Eof is set.
  EXPECT_EQ(DS.MoveBy(5), 2);
  EXPECT_TRUE(DS.Eof());
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 3);
  // Lands exactly on record 1 without trying to pass it, so Bof stays false until the Prior below
  // fails to move.
  EXPECT_EQ(DS.MoveBy(-2), -2);
  EXPECT_FALSE(DS.Bof());
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 1);
  DS.Prior();
  EXPECT_TRUE(DS.Bof());
  DS.Last();
  EXPECT_TRUE(DS.Eof());
  EXPECT_FALSE(DS.Bof());
}

// Record numbers start at 1, and setting one moves to that record.
TEST(DataSetNavigation, RecordNumbersAndCounts) {
  TTestDataSet DS(Numbers(4));
  DS.Open();
  EXPECT_EQ(DS.RecordCount(), 4);
  EXPECT_EQ(DS.RecNo(), 1);
  DS.SetRecNo(3);
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(DS.RecNo(), 3);
  EXPECT_TRUE(DS.IsSequenced());
}

// A window of five rows has six buffers, one more than BufferCount. The number must stay the same
// however far the dataset scrolls.
TEST(DataSetNavigation, ScrollingReadsIntoTheSameBuffers) {
  TGridView View(200, 5);
  TTestDataSet& DS = View.DS;
  EXPECT_EQ(DS.BufferCount(), 5);
  EXPECT_EQ(DS.AllocatedBuffers(), 6);
  // 150 steps from record 1 stay within the 200 records, so the window slides many times before
  // the jumps to both ends.
  for (int32_t I = 0; I < 150; ++I) DS.Next();
  DS.Prior();
  DS.Last();
  DS.First();
  EXPECT_EQ(DS.AllocatedBuffers(), 6);
}

TEST(DataSetNavigation, AGridLinkSeesItsWindowMove) {
  TGridView View(10, 3);
  TTestDataSet& DS = View.DS;
  TRowsLink& Grid = View.Grid;
  EXPECT_EQ(Grid.RowIds(), (std::vector<int32_t>{1, 2, 3}));
  Grid.Heard.clear();
  // Two steps take the active row from 0 to 2 inside the window 1, 2, 3, so both notices carry
  // distance 0.
  DS.Next();
  DS.Next();
  EXPECT_EQ(Grid.ActiveRecord(), 2);
  EXPECT_EQ(Grid.Heard, (TTexts{"Scrolled 0", "Scrolled 0"}));
  DS.Next();  // past the window: it moves one record on
  EXPECT_EQ(Grid.Heard.back(), "Scrolled 1");
  EXPECT_EQ(Grid.RowIds(), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(Grid.ActiveRecord(), 2);
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 4);
  // From record 4 back to record 1. The window starts at record 2, so it needs to move by one row,
  // not three, and the active row goes from 2 to 0.
  DS.MoveBy(-3);
  EXPECT_EQ(Grid.Heard.back(), "Scrolled -1");
  EXPECT_EQ(Grid.RowIds(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Grid.ActiveRecord(), 0);
  // The window is filled backwards from the end, so the last record stands in its bottom row.
  DS.Last();
  EXPECT_EQ(Grid.RowIds(), (std::vector<int32_t>{8, 9, 10}));
  EXPECT_EQ(Grid.ActiveRecord(), 2);
  // A bookmark jump centres the record in the window.
  DS.First();
  DS.Locate("ID", 6, {});
  EXPECT_EQ(Grid.RowIds(), (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(Grid.ActiveRecord(), 1);
}

// Shrinking the window must drop rows around the active record, not the record itself.
TEST(DataSetNavigation, FewerBuffersKeepTheActiveRecord) {
  TGridView View(10, 5);
  TTestDataSet& DS = View.DS;
  TRowsLink& Grid = View.Grid;
  DS.MoveBy(4);
  // Record 5 is in the last of five rows. Keeping the first two would lose it, so the window
  // becomes 4, 5.
  Grid.SetBufferCount(2);
  EXPECT_EQ(DS.BufferCount(), 2);
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 5);
  EXPECT_EQ(Grid.RowIds(), (std::vector<int32_t>{4, 5}));
  DS.Next();
  EXPECT_EQ(Grid.RowIds(), (std::vector<int32_t>{5, 6}));
  // With no link left the window falls back to one buffer, which still holds record 6.
  Grid.SetDataSource(nullptr);
  EXPECT_EQ(DS.BufferCount(), 1);
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 6);
}

TEST(DataSetNavigation, AGrowingWindowReadsAroundARecordBeingInserted) {
  TGridView View(6, 3);
  TTestDataSet& DS = View.DS;
  TRowsLink& Grid = View.Grid;
  DS.MoveBy(2);  // the last row of the window
  // Insert places the new record before the current one, record 3, so the window reads 1, 2, new.
  DS.Insert();
  DS.FieldByName("ID")->SetAsInteger(99);
  Grid.SetBufferCount(5);
  // The new record stands before record 3, which comes right after it.
  EXPECT_EQ(Grid.RowIds(), (std::vector<int32_t>{1, 2, 99, 3, 4}));
  // Refilling the window must neither end the insert nor lose the value already typed into the new
  // record.
  EXPECT_EQ(DS.State(), dsInsert);
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 99);
  DS.Post();
  // The posted record takes the place it was shown in, between 2 and 3.
  EXPECT_EQ(ColumnTexts(DS, "ID"), (TTexts{"1", "2", "99", "3", "4", "5", "6"}));
}

// ---- Bookmarks ----

TEST(DataSetBookmarks, ReturnCompareAndValidate) {
  // Kept in a variable because a second dataset opens the same table below and deletes from it.
  auto Table = Numbers(5);
  TTestDataSet DS(Table);
  DS.Open();
  DS.Next();
  const TBookmark Two = DS.GetBookmark();
  DS.MoveBy(2);
  const TBookmark Four = DS.Bookmark();
  // The result gives the order of the records: -1 when the first bookmark stands earlier, 1 when
  // it stands later. An empty bookmark sorts after a real one, and two empty ones are equal.
  EXPECT_EQ(DS.CompareBookmarks(Two, Four), -1);
  EXPECT_EQ(DS.CompareBookmarks(Four, Two), 1);
  EXPECT_EQ(DS.CompareBookmarks(Two, Two), 0);
  EXPECT_EQ(DS.CompareBookmarks({}, {}), 0);
  EXPECT_EQ(DS.CompareBookmarks({}, Two), 1);
  EXPECT_EQ(DS.CompareBookmarks(Two, {}), -1);
  DS.SetBookmark(Two);
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 2);
  EXPECT_TRUE(DS.BookmarkValid(Four));
  EXPECT_FALSE(DS.BookmarkValid({}));

  // Another user deletes record 4: its bookmark is no longer valid and leads nowhere.
  TTestDataSet Other(Table);
  Other.Open();
  Other.Locate("ID", 4, {});
  Other.Delete();
  DS.Refresh();
  EXPECT_FALSE(DS.BookmarkValid(Four));
  // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
  try {
    DS.GotoBookmark(Four);
    ADD_FAILURE() << "went to a deleted record";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), SRecordNotFound);
  }
}

// Two elements are not the form of bookmark this dataset makes, so the jump throws. An empty
// bookmark is ignored instead, and record 1 stays current.
TEST(DataSetBookmarks, ABookmarkOfAnotherShapeIsRefused) {
  TTestDataSet DS(Numbers(3));
  DS.Open();
  EXPECT_THROW(DS.GotoBookmark(TBookmark{1, 2}), EDatabaseError);
  EXPECT_NO_THROW(DS.GotoBookmark({}));
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 1);
}

TEST(DataSetBookmarks, NoneInAnEmptyDataSetOrOnANewRecord) {
  TTestDataSet DS(Numbers(0));
  DS.Open();
  EXPECT_TRUE(DS.GetBookmark().empty());
  // A record that is still being added has no bookmark yet, so the result stays empty although the
  // dataset now has a current record.
  DS.Append();
  EXPECT_TRUE(DS.GetBookmark().empty());
}

// ---- Filters and find ----

TEST(DataSetFilters, OnFilterRecordHidesRecordsWhileFiltered) {
  TTestDataSet DS(Numbers(6));
  // Setting the handler hides nothing by itself: the count stays 6 until SetFiltered(true), and
  // the records come back when it is switched off.
  DS.SetOnFilterRecord(
      [](TDataSet& D, bool& Accept) { Accept = D.FieldByName("ID")->AsInteger() % 2 == 0; });
  DS.Open();
  EXPECT_EQ(DS.RecordCount(), 6);
  DS.SetFiltered(true);
  EXPECT_EQ(ColumnTexts(DS, "ID"), (TTexts{"2", "4", "6"}));
  DS.SetFiltered(false);
  EXPECT_EQ(DS.RecordCount(), 6);
}

// An exception in the handler does not escape to the caller of Open. Record 2 counts as rejected,
// reading goes on to record 3, and the message goes to the captured exceptions.
TEST(DataSetFilters, AFilterThatFailsRejectsTheRecordAndReportsTheError) {
  TCapturedExceptions Captured;
  TTestDataSet DS(Numbers(3));
  DS.SetOnFilterRecord([](TDataSet& D, bool& Accept) {
    if (D.FieldByName("ID")->AsInteger() == 2) throw EConvertError("'x' is not a valid integer");
    Accept = true;
  });
  DS.SetFiltered(true);
  DS.Open();
  EXPECT_EQ(ColumnTexts(DS, "ID"), (TTexts{"1", "3"}));
  EXPECT_EQ(Captured.Messages, (TTexts{"'x' is not a valid integer"}));
}

// The find operations use the filter handler while Filtered is off. Of six records it accepts 3
// and 6, so those are the stops.
TEST(DataSetFilters, FindAppliesTheFilterWithoutFiltering) {
  TTestDataSet DS(Numbers(6));
  DS.Open();
  DS.SetOnFilterRecord(
      [](TDataSet& D, bool& Accept) { Accept = D.FieldByName("ID")->AsInteger() % 3 == 0; });
  EXPECT_TRUE(DS.FindFirst());
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(DS.FindNext());
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 6);
  // Nothing after 6 matches: the call returns false, Found turns false and record 6 stays current.
  EXPECT_FALSE(DS.FindNext());
  EXPECT_FALSE(DS.Found());
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 6);
  EXPECT_TRUE(DS.FindPrior());
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(DS.FindLast());
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 6);
  // Still all six, so the searches have not left the filter switched on.
  EXPECT_EQ(DS.RecordCount(), 6);
}

// ---- Locate and Lookup ----

std::shared_ptr<TTestTable> Clients() {
  // The names share a prefix in different case, the cities repeat, two dates are null and Notes is
  // a memo, so each search option and refusal has a record or field to act on.
  return MakeTable({{"ID", ftInteger},
                    {"Name", ftString, 20},
                    {"City", ftString, 20},
                    {"Joined", ftDate},
                    {"Notes", ftMemo}},
                   {{1, "Smith", "Oslo", Variant::FromDateTime(EncodeDate(2020, 1, 2)), Null()},
                    {2, "SMITHERS", "Rome", Null(), Null()},
                    {3, "Smithson", "Oslo", Variant::FromDateTime(EncodeDate(2021, 5, 6)), Null()},
                    {4, "Jones", "Rome", Null(), Null()}});
}

TEST(DataSetLocate, FindsByValueWithTheOptionsAsked) {
  TTestDataSet DS(Clients());
  DS.Open();
  struct TCase {
    std::string_view Fields;
    Variant Values;
    TLocateOptions Options;
    int32_t Found;  // 0: none
  };
  // Without options a match is exact and case-sensitive, though field names ignore case. "SMITH"
  // as a partial key finds 2, but ignoring case as well finds 1 first. Values are converted to the
  // field's type: "4" finds ID 4, while "abc" is a miss and not an error. Null finds the first
  // empty date, on record 2.
  const std::vector<TCase> Cases = {
      {"Name", "Smithson", {}, 3},
      {"name", "smithson", {}, 0},
      {"Name", "smithson", {loCaseInsensitive}, 3},
      {"Name", "SMITH", {loPartialKey}, 2},
      {"Name", "smith", {loPartialKey, loCaseInsensitive}, 1},
      {"City;Name", VarArrayOf({"Oslo", "Smithson"}), {}, 3},
      {"City;Name", VarArrayOf({"Rome", "Smith"}), {loPartialKey, loCaseInsensitive}, 2},
      {"ID", "4", {}, 4},
      {"ID", 2.0, {}, 2},
      {"Joined", Variant::FromDateTime(EncodeDate(2021, 5, 6)), {}, 3},
      {"Joined", Null(), {}, 2},
      {"ID", VarArrayOf({3}), {}, 3},
      {"ID", "abc", {}, 0},
  };
  for (const TCase& C : Cases) {
    DS.First();
    DS.Next();  // stand on record 2 so that a miss is seen to stay
    const bool Found = DS.Locate(C.Fields, C.Values, C.Options);
    // Checked apart from the position because some cases expect record 2, where the search also
    // starts, so the ID alone could not tell a hit from a miss.
    EXPECT_EQ(Found, C.Found != 0)
        << C.Fields << " " << VarToStr(C.Values.IsArray() ? C.Values[0] : C.Values);
    EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), C.Found ? C.Found : 2) << C.Fields;
  }
}

TEST(DataSetLocate, RefusesWhatItCannotSearch) {
  TTestDataSet DS(Clients());
  DS.Open();
  // Returns the error text of a failed Locate, so each refusal is one comparison.
  auto Message = [&](std::string_view Fields, const Variant& Values) {
    return ErrorOf([&] { DS.Locate(Fields, Values, {}); });
  };
  EXPECT_EQ(Message("", 1), SNoFieldsForLocate);
  EXPECT_EQ(Message("Notes", "x"), "Blob field 'Notes' not allowed in locate or lookup");
  EXPECT_EQ(Message("Nope", 1), "Field 'Nope' not found");
  // One value for two fields would search the second for an empty value.
  EXPECT_EQ(Message("City;Name", "Oslo"),
            "The number of values does not match the fields 'City;Name'");
  EXPECT_EQ(Message("City;Name", VarArrayOf({"Oslo"})),
            "The number of values does not match the fields 'City;Name'");
  // The count must match in both directions. An array of one value for one field is accepted, as
  // the cases in the test above show.
  EXPECT_EQ(Message("ID", VarArrayOf({1, 2})),
            "The number of values does not match the fields 'ID'");
}

// Lookup must leave no trace: no event fires and record 4 stays current, even after a search that
// finds nothing.
TEST(DataSetLocate, LookupAnswersWithoutMoving) {
  TTestDataSet DS(Clients());
  DS.Open();
  DS.Last();
  std::vector<std::string> Log;
  RecordEvents(DS, Log);
  EXPECT_EQ(DS.Lookup("ID", 3, "Name"), Variant("Smithson"));
  // Several result fields give an array in the order they are named; a single one gives the plain
  // value, and a miss gives null.
  EXPECT_EQ(DS.Lookup("ID", 1, "Name;City"), VarArrayOf({"Smith", "Oslo"}));
  EXPECT_TRUE(DS.Lookup("ID", 9, "Name").IsNull());
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 4);
  // The cursor comes back to the visible record for the next move.
  DS.Prior();
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 3);
}

// ---- Controls and block reads ----

TEST(DataSetControls, DisabledControlsHearOneChangeWhenEnabledAgain) {
  TGridView View(5, 1);
  TTestDataSet& DS = View.DS;
  TRowsLink& Grid = View.Grid;
  Grid.Heard.clear();
  DS.DisableControls();
  // Calls nest, so two DisableControls need two EnableControls. The first EnableControls leaves
  // the link silent; the second reports both moves as one "Changed".
  DS.DisableControls();
  EXPECT_TRUE(DS.ControlsDisabled());
  DS.Next();
  DS.Last();
  DS.EnableControls();
  EXPECT_TRUE(Grid.Heard.empty());
  DS.EnableControls();
  EXPECT_EQ(Grid.Heard, (TTexts{"Changed"}));
  // A state change while disabled is reported when enabled.
  Grid.Heard.clear();
  DS.DisableControls();
  DS.Close();
  DS.EnableControls();
  // Closing changed the active state, so the link hears that instead of "Changed".
  EXPECT_EQ(Grid.Heard, (TTexts{"Inactive"}));
}

// Block reading suits a plain loop over the records: fields and Eof work as usual while links hear
// nothing.
TEST(DataSetControls, BlockReadMovesWithoutNotifyingLinks) {
  TGridView View(5, 1);
  TTestDataSet& DS = View.DS;
  TRowsLink& Grid = View.Grid;
  Grid.Heard.clear();
  DS.SetBlockReadSize(10);
  EXPECT_EQ(DS.State(), dsBlockRead);
  std::vector<int32_t> Ids;
  while (!DS.Eof()) {
    Ids.push_back(DS.FieldByName("ID")->AsInteger());
    DS.Next();
  }
  EXPECT_EQ(Ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(Grid.Heard.empty());
  // A size of 0 ends block reading and returns to browse state. The link's silence is checked
  // before this, so it covers just the loop.
  DS.SetBlockReadSize(0);
  EXPECT_EQ(DS.State(), dsBrowse);
}

}  // namespace
}  // namespace cairn::test

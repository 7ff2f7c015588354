// The fixed order of events and internal operations of every dataset operation.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/access/dataset/data_link.h"
#include "test_dataset_helpers.h"

namespace cairn::test {
namespace {

using TLog = std::vector<std::string>;

// Cases clear the rows or post new names, so each test asks for its own table here. Three records
// leave room for Next and MoveBy(2) to move from the first one.
std::shared_ptr<TTestTable> EventsPeople() {
  return MakeTable({{"ID", ftInteger}, {"Name", ftString, 20}},
                   {{1, "Ann"}, {2, "Bob"}, {3, "Cid"}});
}

// One row of the parameterised suite. Prepare brings the dataset to its starting state unrecorded,
// Act runs the operation under test, and Expected is what the log must then hold.
struct TEventCase {
  const char* Name;
  // May be null, as in the Open case, which starts on a closed dataset. The test body checks for
  // this because calling an empty std::function throws.
  std::function<void(TTestDataSet&)> Prepare;  // before the log starts
  std::function<void(TTestDataSet&)> Act;
  // Compared as a whole, so an extra, missing or swapped entry fails the case.
  TLog Expected;
};

// Failure output names the operation and the events it should fire.
void PrintTo(const TEventCase& Case, std::ostream* Out) {
  *Out << Case.Name << ":";
  // The Close case prints as "Close: BeforeClose InternalClose AfterClose".
  for (const std::string& Event : Case.Expected) *Out << ' ' << Event;
}

// Holds no state: the dataset and its log are locals of the test body, so cases cannot affect one
// another through the fixture.
class DataSetEventOrder : public ::testing::TestWithParam<TEventCase> {};

TEST_P(DataSetEventOrder, FollowsTheFixedSequence) {
  const TEventCase& C = GetParam();
  // Declared before DS because locals are destroyed in reverse order: the dataset keeps this
  // address in Trace, so the log has to outlive it.
  TLog Log;
  TTestDataSet DS(EventsPeople());
  if (C.Prepare) C.Prepare(DS);
  // Recording starts after Prepare, otherwise the events of opening or editing would stand in
  // front of those of Act.
  RecordEvents(DS, Log);
  // The handlers set by RecordEvents log the events, while Trace adds the Internal operations to
  // the same list. Sharing one list is what lets a case check their order relative to each other.
  DS.Trace = &Log;
  C.Act(DS);
  EXPECT_EQ(Log, C.Expected);
}

// A named function so that it can serve both as the Act of the Open case and as the Prepare of the
// many cases that start on the first record.
void Open(TTestDataSet& DS) {
  DS.Open();
}

// The lambda at the end turns Name into the test name, so names must be unique and use characters
// that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Operations, DataSetEventOrder,
    ::testing::Values(
        TEventCase{
            "Open", nullptr, Open, {"BeforeOpen", "InternalOpen", "AfterOpen", "AfterScroll"}},
        TEventCase{"Close",
                   Open,
                   [](TTestDataSet& DS) { DS.Close(); },
                   {"BeforeClose", "InternalClose", "AfterClose"}},
        TEventCase{
            "Next", Open, [](TTestDataSet& DS) { DS.Next(); }, {"BeforeScroll", "AfterScroll"}},
        TEventCase{"NextAtTheEndDoesNotScroll",
                   [](TTestDataSet& DS) {
                     // Next then starts on the last record and has nowhere to go. BeforeScroll
                     // comes before the attempt to move, so it fires anyway; AfterScroll needs a
                     // real move.
                     DS.Open();
                     DS.Last();
                   },
                   [](TTestDataSet& DS) { DS.Next(); },
                   {"BeforeScroll"}},
        TEventCase{
            "Last", Open, [](TTestDataSet& DS) { DS.Last(); }, {"BeforeScroll", "AfterScroll"}},
        TEventCase{"MoveBy",
                   Open,
                   [](TTestDataSet& DS) { DS.MoveBy(2); },
                   {"BeforeScroll", "AfterScroll"}},
        TEventCase{"GotoBookmark",
                   Open,
                   [](TTestDataSet& DS) {
                     // The bookmark is taken on record 3, and First moves away again so that the
                     // jump back is a real move.
                     DS.Last();
                     const TBookmark B = DS.GetBookmark();
                     DS.First();
                     // Trace points at the test's log, so this drops the events of Last and First
                     // and leaves those of GotoBookmark.
                     DS.Trace->clear();
                     DS.GotoBookmark(B);
                   },
                   {"BeforeScroll", "AfterScroll"}},
        TEventCase{"Locate",
                   Open,
                   [](TTestDataSet& DS) { DS.Locate("Name", "Bob", {}); },
                   {"BeforeScroll", "AfterScroll"}},
        TEventCase{"LocateNotFound",
                   Open,
                   [](TTestDataSet& DS) { DS.Locate("Name", "Zed", {}); },
                   {"BeforeScroll"}},
        TEventCase{"RecNo",
                   Open,
                   [](TTestDataSet& DS) { DS.SetRecNo(3); },
                   {"BeforeScroll", "AfterScroll"}},
        TEventCase{"ScrollPostsAModifiedEdit",
                   [](TTestDataSet& DS) {
                     // Assigning the field marks the record as modified, so Next posts it before
                     // its own scroll events begin.
                     DS.Open();
                     DS.Edit();
                     DS.FieldByName("Name")->SetAsString("Amy");
                   },
                   [](TTestDataSet& DS) { DS.Next(); },
                   {"BeforePost", "InternalPost", "AfterPost", "BeforeScroll", "AfterScroll"}},
        TEventCase{
            "ScrollCancelsAnUnmodifiedEdit",
            [](TTestDataSet& DS) {
              // No field is assigned here, which is the one difference from the case above: the
              // edit is cancelled instead of posted.
              DS.Open();
              DS.Edit();
            },
            [](TTestDataSet& DS) { DS.Next(); },
            {"BeforeCancel", "InternalCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
        TEventCase{"Insert",
                   Open,
                   [](TTestDataSet& DS) { DS.Insert(); },
                   {"BeforeInsert", "BeforeScroll", "InternalInsert", "OnNewRecord", "AfterInsert",
                    "AfterScroll"}},
        TEventCase{"Append",
                   Open,
                   [](TTestDataSet& DS) { DS.Append(); },
                   {"BeforeInsert", "BeforeScroll", "InternalInsert", "OnNewRecord", "AfterInsert",
                    "AfterScroll"}},
        TEventCase{"Edit",
                   Open,
                   [](TTestDataSet& DS) { DS.Edit(); },
                   {"BeforeEdit", "InternalEdit", "AfterEdit"}},
        TEventCase{"EditOfAnEmptyDataSetInserts",
                   [](TTestDataSet& DS) {
                     // Emptied before Open, so there is no record to edit. Edit then gives the
                     // same sequence as Insert, with no BeforeEdit.
                     DS.Table().Rows.clear();
                     DS.Open();
                   },
                   [](TTestDataSet& DS) { DS.Edit(); },
                   {"BeforeInsert", "BeforeScroll", "InternalInsert", "OnNewRecord", "AfterInsert",
                    "AfterScroll"}},
        TEventCase{"Post",
                   [](TTestDataSet& DS) {
                     DS.Open();
                     DS.Edit();
                     DS.FieldByName("Name")->SetAsString("Amy");
                   },
                   [](TTestDataSet& DS) { DS.Post(); },
                   {"BeforePost", "InternalPost", "AfterPost"}},
        TEventCase{"PostOfAnInsert",
                   [](TTestDataSet& DS) {
                     // No field is assigned, yet an explicit Post still stores the new record,
                     // unlike a scroll away from an unmodified edit.
                     DS.Open();
                     DS.Insert();
                   },
                   [](TTestDataSet& DS) { DS.Post(); },
                   {"BeforePost", "InternalPost", "AfterPost"}},
        TEventCase{"Cancel",
                   [](TTestDataSet& DS) {
                     DS.Open();
                     DS.Edit();
                   },
                   [](TTestDataSet& DS) { DS.Cancel(); },
                   {"BeforeCancel", "InternalCancel", "AfterCancel"}},
        TEventCase{
            "Delete",
            Open,
            [](TTestDataSet& DS) { DS.Delete(); },
            {"BeforeDelete", "BeforeScroll", "InternalDelete", "AfterDelete", "AfterScroll"}},
        TEventCase{"Refresh",
                   Open,
                   [](TTestDataSet& DS) { DS.Refresh(); },
                   {"BeforeRefresh", "InternalRefresh", "AfterRefresh"}},
        TEventCase{"CloseDoesNotPostAPendingEdit",
                   [](TTestDataSet& DS) {
                     // The edit is modified, but Close neither posts nor cancels it with events:
                     // just the three close entries appear.
                     DS.Open();
                     DS.Edit();
                     DS.FieldByName("Name")->SetAsString("Amy");
                   },
                   [](TTestDataSet& DS) { DS.Close(); },
                   {"BeforeClose", "InternalClose", "AfterClose"}}),
    [](const ::testing::TestParamInfo<TEventCase>& Info) { return std::string(Info.param.Name); });

// With no record to stand on, AfterScroll is left out. Trace is not set here, so InternalOpen is
// absent from the expected list.
TEST(DataSetEvents, OpenOfAnEmptyDataSetHasNoAfterScroll) {
  auto Table = MakeTable({{"ID", ftInteger}});
  TTestDataSet DS(Table);
  TLog Log;
  RecordEvents(DS, Log);
  DS.Open();
  EXPECT_EQ(Log, (TLog{"BeforeOpen", "AfterOpen"}));
  EXPECT_TRUE(DS.IsEmpty());
  // An empty dataset is at its beginning and its end at once.
  EXPECT_TRUE(DS.Bof());
  EXPECT_TRUE(DS.Eof());
}

// Several datasets share one table, so Reader shows what was really stored and not what another
// dataset holds in its buffers.
TEST(DataSetEvents, CloseLosesAnEditThatBeforeCloseDoesNotPost) {
  auto Table = EventsPeople();
  {
    TTestDataSet DS(Table);
    DS.Open();
    DS.Edit();
    DS.FieldByName("Name")->SetAsString("Amy");
    DS.Close();
  }
  TTestDataSet Reader(Table);
  Reader.Open();
  EXPECT_EQ(ColumnTexts(Reader, "Name"), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
  // Closed so that the Open further down reads the table again, after Saver has written to it.
  Reader.Close();

  TTestDataSet Saver(Table);
  // BeforeClose runs while the edit is still pending, so CheckBrowseMode can post it. This is how
  // a caller keeps changes that Close would drop.
  Saver.SetBeforeClose([](TDataSet& D) { D.CheckBrowseMode(); });
  Saver.Open();
  Saver.Edit();
  Saver.FieldByName("Name")->SetAsString("Amy");
  Saver.Close();
  Reader.Open();
  EXPECT_EQ(ColumnTexts(Reader, "Name"), (std::vector<std::string>{"Amy", "Bob", "Cid"}));
}

// Post collects the input of linked controls before it fires BeforePost, so a BeforePost handler
// sees the typed value in the field.
TEST(DataSetEvents, LinksWriteBackBeforeBeforePost) {
  TLog Log;
  TTestDataSet DS(EventsPeople());
  TDataSource Source;
  Source.SetDataSet(&DS);
  TFieldDataLink Link;
  Link.SetFieldName("Name");
  Link.SetDataSource(&Source);
  DS.Open();
  // Stands in for a control that copies its text into the field when the link asks for it.
  Link.SetOnUpdateData([&](TFieldDataLink& L) {
    Log.emplace_back("UpdateData");
    L.Field()->SetAsString("Typed");
  });
  RecordEvents(DS, Log);
  DS.Trace = &Log;
  // Editing through the link puts the dataset into edit state, which gives the first three log
  // entries. It is an ASSERT because the steps below need that state.
  ASSERT_TRUE(Link.Edit());
  // Tells the link that the control holds input to be written back, which Post then requests as
  // UpdateData.
  Link.Modified();
  DS.Post();
  EXPECT_EQ(Log, (TLog{"BeforeEdit", "InternalEdit", "AfterEdit", "UpdateData", "BeforePost",
                       "InternalPost", "AfterPost"}));
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Typed");
}

}  // namespace
}  // namespace cairn::test

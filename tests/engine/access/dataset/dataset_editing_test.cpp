// Editing: error events and their answers, silent aborts, re-entrant handlers, refresh, old
// values and the checks of posts and field writes.

#include <gtest/gtest.h>

#include <ostream>

#include "engine/access/dataset/db_errors.h"
#include "test_dataset_helpers.h"

namespace cairn::test {
namespace {

using TTexts = std::vector<std::string>;

std::shared_ptr<TTestTable> EditingPeople() {
  return MakeTable({{"ID", ftInteger}, {"Name", ftString, 20}},
                   {{1, "Ann"}, {2, "Bob"}, {3, "Cid"}});
}

// Reads the table through a dataset of its own, so the result holds what has been posted, whatever
// the tested dataset still has in edit or hides by a filter, and that dataset's cursor is not
// moved.
TTexts Names(const std::shared_ptr<TTestTable>& Table) {
  TTestDataSet Reader(Table);
  Reader.Open();
  return ColumnTexts(Reader, "Name");
}

// Compares the whole message, including a dataset name in front of it. A silent abort is reported
// as a failure of its own, since it would mean that the user never sees the error.
void ExpectDatabaseError(const std::function<void()>& Action, std::string_view Message) {
  try {
    Action();
    ADD_FAILURE() << "no error, expected: " << Message;
  } catch (const EAbort&) {
    ADD_FAILURE() << "silent abort, expected: " << Message;
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), Message);
  }
}

// ---- Error events ----

struct TAnswerCase {
  const char* Name;
  // What the handler stores in its Action argument.
  TDataAction Answer;
};

// GoogleTest finds this overload by argument type and prints the case by its name instead of its
// bytes.
void PrintTo(const TAnswerCase& Case, std::ostream* Out) {
  *Out << "answer " << Case.Name;
}

class PostErrorAnswers : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(PostErrorAnswers, DecideWhatHappensToTheFailedPost) {
  auto Table = EditingPeople();
  TTestDataSet DS(Table);
  DS.Open();
  int32_t Calls = 0;
  std::string Seen;
  DS.SetOnPostError([&](TDataSet&, EDatabaseError& E, TDataAction& Action) {
    ++Calls;
    Seen = E.Message();
    Action = GetParam().Answer;
  });
  DS.Edit();
  DS.FieldByName("Name")->SetAsString("Amy");
  // Each failed attempt uses up one of these, so the first Post fails and a retry goes through.
  DS.FailingPosts = 1;
  switch (GetParam().Answer) {
    case daFail:
      // daFail lets the original error out and daAbort puts a silent EAbort in its place. Both
      // leave the record in edit, so the user can correct it or cancel.
      ExpectDatabaseError([&] { DS.Post(); }, TestPostFailed);
      EXPECT_EQ(DS.State(), dsEdit);
      break;
    case daAbort:
      EXPECT_THROW(DS.Post(), EAbort);
      EXPECT_EQ(DS.State(), dsEdit);
      break;
    case daRetry:
      DS.Post();
      EXPECT_EQ(DS.State(), dsBrowse);
      break;
  }
  // One call for daRetry as well: the second attempt succeeds and raises no error event.
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(Seen, TestPostFailed);
  // The record shows Amy after each of the answers. Only the table, read at the end, tells a saved
  // value from one still waiting in edit.
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Amy");
  if (GetParam().Answer != daRetry) DS.Cancel();
  EXPECT_EQ(Names(Table)[0], GetParam().Answer == daRetry ? "Amy" : "Ann");
}

// The returned names become the last part of the test names, so they must differ and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, PostErrorAnswers,
                         ::testing::Values(TAnswerCase{"Fail", daFail},
                                           TAnswerCase{"Abort", daAbort},
                                           TAnswerCase{"Retry", daRetry}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DataSetErrorEvents, RetryLoopsUntilTheHandlerStopsIt) {
  TTestDataSet DS(EditingPeople());
  DS.Open();
  int32_t Calls = 0;
  DS.SetOnPostError([&](TDataSet&, EDatabaseError&, TDataAction& Action) {
    // Calls 1 and 2 answer daRetry and call 3 daFail. That makes three attempts, so of the five
    // failures set below two are left over.
    Action = ++Calls < 3 ? daRetry : daFail;
  });
  DS.Edit();
  DS.FieldByName("Name")->SetAsString("Amy");
  DS.FailingPosts = 5;
  EXPECT_THROW(DS.Post(), EDatabaseError);
  EXPECT_EQ(Calls, 3);
  EXPECT_EQ(DS.FailingPosts, 2);
}

TEST(DataSetErrorEvents, EditErrorOfALockedRecordCanBeRetriedOrAborted) {
  auto Table = EditingPeople();
  TTestDataSet DS(Table);
  DS.Open();
  const int32_t Id = Table->Rows[0].Id;
  // The lock is kept in the table by row id, so it stops any dataset that tries to edit or delete
  // this row.
  Table->LockedIds.insert(Id);

  // No handler is set yet, so the error itself comes out.
  ExpectDatabaseError([&] { DS.Edit(); }, TestRecordLocked);
  EXPECT_EQ(DS.State(), dsBrowse);

  DS.SetOnEditError([&](TDataSet&, EDatabaseError&, TDataAction& Action) { Action = daAbort; });
  EXPECT_THROW(DS.Edit(), EAbort);
  EXPECT_EQ(DS.State(), dsBrowse);

  // The other user lets go while the handler asks: the retry edits.
  DS.SetOnEditError([&](TDataSet&, EDatabaseError&, TDataAction& Action) {
    // The cause has to go before daRetry is answered, or the next attempt meets the same lock and
    // the handler is asked again.
    Table->LockedIds.erase(Id);
    Action = daRetry;
  });
  DS.Edit();
  EXPECT_EQ(DS.State(), dsEdit);
}

TEST(DataSetErrorEvents, DeleteErrorAnswers) {
  auto Table = EditingPeople();
  TTestDataSet DS(Table);
  DS.Open();
  Table->LockedIds.insert(Table->Rows[0].Id);
  int32_t Calls = 0;
  DS.SetOnDeleteError([&](TDataSet&, EDatabaseError&, TDataAction& Action) {
    // The first Delete is answered with daAbort and the second with daFail. Neither may remove the
    // record, hence the count of three.
    Action = ++Calls == 1 ? daAbort : daFail;
  });
  EXPECT_THROW(DS.Delete(), EAbort);
  ExpectDatabaseError([&] { DS.Delete(); }, TestRecordLocked);
  EXPECT_EQ(DS.RecordCount(), 3);
  DS.SetOnDeleteError([&](TDataSet&, EDatabaseError&, TDataAction& Action) {
    Table->LockedIds.clear();
    Action = daRetry;
  });
  DS.Delete();
  EXPECT_EQ(Names(Table), (TTexts{"Bob", "Cid"}));
  // After the delete the cursor stands on the record that followed the deleted one.
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Bob");
}

TEST(DataSetErrorEvents, RequiredFieldsFailThePostThroughThePostErrorEvent) {
  auto Table = std::make_shared<TTestTable>();
  Table->AddColumn("ID", ftInteger);
  Table->AddColumn("Name", ftString, 20, true);
  TTestDataSet DS(Table);
  DS.Open();
  DS.Append();
  DS.FieldByName("ID")->SetAsInteger(7);
  std::string Seen;
  // Leaves Action alone, which shows that daFail is what counts when a handler does not answer.
  DS.SetOnPostError([&](TDataSet&, EDatabaseError& E, TDataAction&) { Seen = E.Message(); });
  ExpectDatabaseError([&] { DS.Post(); }, "Field 'Name' must have a value");
  EXPECT_EQ(Seen, "Field 'Name' must have a value");
  // The failed check does not end the insert, so filling in the missing name is enough for the
  // next Post to succeed.
  EXPECT_EQ(DS.State(), dsInsert);
  DS.FieldByName("Name")->SetAsString("Dee");
  DS.Post();
  EXPECT_EQ(DS.RecordCount(), 1);
}

// ---- Silent aborts in before-events ----

struct TAbortCase {
  const char* Name;
  // Puts the given handler on the event under test; Act then does the thing that raises that
  // event.
  std::function<void(TTestDataSet&, TDataSetNotifyEvent)> Install;
  std::function<void(TTestDataSet&)> Act;
  TDataSetState StateAfter;
};

void PrintTo(const TAbortCase& Case, std::ostream* Out) {
  *Out << "abort in " << Case.Name;
}

class SilentAbort : public ::testing::TestWithParam<TAbortCase> {};

TEST_P(SilentAbort, LeavesTheDataSetAsItWas) {
  auto Table = EditingPeople();
  TTestDataSet DS(Table);
  const TAbortCase& C = GetParam();
  // BeforeOpen can only be seen from a closed dataset. The other cases start open and on Bob, so
  // that a slip back to the first record would be noticed.
  if (std::string_view(C.Name) != "BeforeOpen") {
    DS.Open();
    DS.Next();
  }
  // Installed after the opening and the move, so that the abort can strike only inside Act.
  C.Install(DS, [](TDataSet&) { Abort(); });
  EXPECT_THROW(C.Act(DS), EAbort);
  EXPECT_EQ(DS.State(), C.StateAfter);
  if (DS.Active()) {
    EXPECT_EQ(DS.RecordCount(), 3);
    // Only the BeforePost case ends in edit, and there the written Bea must survive in the record
    // although nothing was saved.
    EXPECT_EQ(DS.FieldByName("Name")->AsString(), DS.State() == dsEdit ? "Bea" : "Bob");
  }
  EXPECT_EQ(Names(Table), (TTexts{"Ann", "Bob", "Cid"}));
}

// Each case pairs an event with the action that raises it. OnNewRecord comes when the new record
// can already be written, yet dsBrowse is expected, so the abort has to undo an insert that has
// begun. It is listed for both Insert and Append, which put the new record in different places.
INSTANTIATE_TEST_SUITE_P(
    BeforeEvents, SilentAbort,
    ::testing::Values(
        TAbortCase{"BeforeOpen", [](TTestDataSet& D, TDataSetNotifyEvent E) { D.SetBeforeOpen(E); },
                   [](TTestDataSet& D) { D.Open(); }, dsInactive},
        TAbortCase{"BeforeClose",
                   [](TTestDataSet& D, TDataSetNotifyEvent E) { D.SetBeforeClose(E); },
                   [](TTestDataSet& D) { D.Close(); }, dsBrowse},
        TAbortCase{"BeforeScroll",
                   [](TTestDataSet& D, TDataSetNotifyEvent E) { D.SetBeforeScroll(E); },
                   [](TTestDataSet& D) { D.Next(); }, dsBrowse},
        TAbortCase{"BeforeInsert",
                   [](TTestDataSet& D, TDataSetNotifyEvent E) { D.SetBeforeInsert(E); },
                   [](TTestDataSet& D) { D.Insert(); }, dsBrowse},
        TAbortCase{"OnNewRecord",
                   [](TTestDataSet& D, TDataSetNotifyEvent E) { D.SetOnNewRecord(E); },
                   [](TTestDataSet& D) { D.Insert(); }, dsBrowse},
        TAbortCase{"OnNewRecordOfAppend",
                   [](TTestDataSet& D, TDataSetNotifyEvent E) { D.SetOnNewRecord(E); },
                   [](TTestDataSet& D) { D.Append(); }, dsBrowse},
        TAbortCase{"BeforeEdit", [](TTestDataSet& D, TDataSetNotifyEvent E) { D.SetBeforeEdit(E); },
                   [](TTestDataSet& D) { D.Edit(); }, dsBrowse},
        TAbortCase{"BeforePost", [](TTestDataSet& D, TDataSetNotifyEvent E) { D.SetBeforePost(E); },
                   [](TTestDataSet& D) {
                     // The edit and the write have to succeed first; the handler waits only in
                     // BeforePost.
                     D.Edit();
                     D.FieldByName("Name")->SetAsString("Bea");
                     D.Post();
                   },
                   dsEdit},
        TAbortCase{"BeforeDelete",
                   [](TTestDataSet& D, TDataSetNotifyEvent E) { D.SetBeforeDelete(E); },
                   [](TTestDataSet& D) { D.Delete(); }, dsBrowse}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DataSetEditing, AnAbortedAppendReturnsToTheRecordShownBefore) {
  TTestDataSet DS(EditingPeople());
  DS.Open();
  DS.Next();
  DS.SetOnNewRecord([](TDataSet&) { Abort(); });
  // Append goes to the end of the data, so the aborted call has to find its way back to Bob. This
  // differs from Cancel after a completed Append, which leaves the cursor on the last record.
  EXPECT_THROW(DS.Append(), EAbort);
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Bob");
}

// ---- Re-entrant handlers ----

TEST(DataSetEditing, BeforeEditMayFilterAndMoveToABookmark) {
  auto Table = EditingPeople();
  TTestDataSet DS(Table);
  DS.Open();
  DS.Last();
  // Taken while no filter is set, and it must still find its record when the handler has filtered
  // the rows.
  const TBookmark Cid = DS.GetBookmark();
  DS.First();
  bool Once = false;
  DS.SetBeforeEdit([&](TDataSet& D) {
    // Only the first edit changes the filter and the position; later ones pass straight through.
    if (Once) return;
    Once = true;
    D.SetOnFilterRecord(
        [](TDataSet& F, bool& Accept) { Accept = F.FieldByName("ID")->AsInteger() != 1; });
    D.SetFiltered(true);
    D.GotoBookmark(Cid);
  });
  // The handler hides Ann and moves to Cid, so the edit must open the record that is current after
  // BeforeEdit, not the one that was current when Edit was called.
  DS.Edit();
  DS.FieldByName("Name")->SetAsString("Cy");
  DS.Post();
  EXPECT_EQ(Names(Table), (TTexts{"Ann", "Bob", "Cy"}));
  // The table keeps its three rows, but the filter lets through only Bob and Cy.
  EXPECT_EQ(DS.RecordCount(), 2);
}

TEST(DataSetEditing, BeforeEditThatEmptiesTheDataSetRefusesTheEdit) {
  TTestDataSet DS(EditingPeople());
  DS.Open();
  DS.SetBeforeEdit([](TDataSet& D) {
    D.SetOnFilterRecord([](TDataSet&, bool& Accept) { Accept = false; });
    D.SetFiltered(true);
  });
  // The dataset has records when Edit is called and none once the handler returns, so the check
  // for an empty dataset has to count after BeforeEdit as well.
  ExpectDatabaseError([&] { DS.Edit(); }, SDataSetEmpty);
  EXPECT_EQ(DS.State(), dsBrowse);
}

TEST(DataSetEditing, AfterPostMayEditPostAndDeleteAgain) {
  auto Table = EditingPeople();
  TTestDataSet DS(Table);
  DS.Open();
  int32_t Depth = 0;
  DS.SetAfterPost([&](TDataSet& D) {
    // The Post inside this handler raises AfterPost again. Without the test of Depth the handler
    // would call itself without end; the second call only counts.
    if (++Depth == 1) {
      // A second change of the record just saved, as an audit stamp would be written.
      D.Edit();
      D.FieldByName("ID")->SetAsInteger(10);
      D.Post();
      D.Next();
      D.Delete();
    }
  });
  DS.Edit();
  DS.FieldByName("Name")->SetAsString("Amy");
  DS.Post();
  EXPECT_EQ(Depth, 2);
  EXPECT_EQ(DS.State(), dsBrowse);
  EXPECT_EQ(Names(Table), (TTexts{"Amy", "Cid"}));
  TTestDataSet Reader(Table);
  Reader.Open();
  // The first Post saves Amy, the nested one turns her ID from 1 into 10, then Next moves to Bob
  // and Delete removes him. That leaves 10 and 3.
  EXPECT_EQ(ColumnTexts(Reader, "ID"), (TTexts{"10", "3"}));
}

// ---- Refresh ----

TEST(DataSetEditing, RefreshInsideThePostErrorHandlerLetsTheRetryPostTheUsersValues) {
  auto Table = EditingPeople();
  TTestDataSet Mine(Table);
  TTestDataSet Theirs(Table);
  Mine.Open();
  Theirs.Open();
  Mine.Edit();
  Mine.FieldByName("Name")->SetAsString("Mine");
  // Another user changes the same record meanwhile.
  Theirs.Edit();
  Theirs.FieldByName("ID")->SetAsInteger(100);
  // Changes the stored row after the other dataset began its edit, so that dataset's copy is out
  // of date when it posts.
  Theirs.Post();
  int32_t Calls = 0;
  Mine.SetOnPostError([&](TDataSet& D, EDatabaseError& E, TDataAction& Action) {
    ++Calls;
    EXPECT_EQ(E.Message(), TestRecordChanged);
    // Inside the error event Refresh neither posts nor drops the edit: it fetches the stored row
    // again and keeps the user's values. The retry then no longer counts as a conflict and saves
    // "Mine".
    D.Refresh();
    Action = daRetry;
  });
  Mine.Post();
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(Mine.InternalRefreshCount, 1);
  EXPECT_EQ(Mine.State(), dsBrowse);
  EXPECT_EQ(Names(Table)[0], "Mine");
}

TEST(DataSetEditing, RefreshOfAnEditOutsideAnErrorEventPostsFirst) {
  auto Table = EditingPeople();
  TTestDataSet DS(Table);
  DS.Open();
  DS.Edit();
  DS.FieldByName("Name")->SetAsString("Amy");
  // With no error being handled, Refresh first ends the edit by posting it, so Amy is in the table
  // afterwards.
  DS.Refresh();
  EXPECT_EQ(DS.State(), dsBrowse);
  EXPECT_EQ(Names(Table)[0], "Amy");
}

TEST(DataSetEditing, EditOfARecordChangedByAnotherUserFailsUntilRefreshed) {
  auto Table = EditingPeople();
  TTestDataSet Mine(Table);
  TTestDataSet Theirs(Table);
  Mine.Open();
  Theirs.Open();
  Theirs.Edit();
  Theirs.FieldByName("Name")->SetAsString("Theirs");
  Theirs.Post();
  // This dataset read the row before the other one changed it. Edit notices the difference and
  // refuses, so nobody starts work on outdated values.
  ExpectDatabaseError([&] { Mine.Edit(); }, TestRecordChanged);
  Mine.Refresh();
  EXPECT_EQ(Mine.FieldByName("Name")->AsString(), "Theirs");
  Mine.Edit();
  EXPECT_EQ(Mine.State(), dsEdit);
}

// ---- Old values ----

TEST(DataSetEditing, OldValuesStayReadableAfterThePostAndAreEmptyForANewRow) {
  TTestDataSet DS(EditingPeople());
  DS.Open();
  // One field pointer serves the whole test, because the dataset stays open through the posts, the
  // append and the delete.
  TField* Name = DS.FieldByName("Name");
  DS.Edit();
  Name->SetAsString("Amy");
  EXPECT_EQ(Name->OldValue(), Variant("Ann"));
  EXPECT_EQ(Name->NewValue(), Variant("Amy"));
  DS.Post();
  // Post does not replace the old value with the new one: Ann can still be read while the field
  // already holds Amy.
  EXPECT_EQ(Name->OldValue(), Variant("Ann"));
  EXPECT_EQ(Name->AsString(), "Amy");

  DS.Append();
  Name->SetAsString("New");
  // A new row has no earlier value, and posting it does not supply one.
  EXPECT_TRUE(Name->OldValue().IsNull());
  DS.Post();
  EXPECT_TRUE(Name->OldValue().IsNull());

  DS.First();
  // Delete takes a fresh old value from the record about to go, so the handler sees Amy and no
  // longer Ann, and the same value can be read once the row is gone.
  DS.SetBeforeDelete([&](TDataSet&) { EXPECT_EQ(Name->OldValue(), Variant("Amy")); });
  DS.Delete();
  EXPECT_EQ(Name->OldValue(), Variant("Amy"));
}

TEST(DataSetEditing, NewValueCanBeWrittenInEdit) {
  TTestDataSet DS(EditingPeople());
  DS.Open();
  DS.Edit();
  // Goes into the record being edited, just as an ordinary write does, and leaves it unposted.
  DS.FieldByName("Name")->SetNewValue("Nia");
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Nia");
  EXPECT_EQ(DS.State(), dsEdit);
}

// ---- Inserting ----

TEST(DataSetEditing, InsertGoesBeforeTheCurrentRecordAndAppendAtTheEnd) {
  auto Table = EditingPeople();
  TTestDataSet DS(Table);
  DS.Open();
  DS.Next();
  // Bob is current, so the new record goes between Ann and Bob.
  DS.Insert();
  DS.FieldByName("Name")->SetAsString("Bee");
  DS.Post();
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Bee");
  DS.Append();
  DS.FieldByName("Name")->SetAsString("Zoe");
  DS.Post();
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Zoe");
  // No record follows Zoe, so the appended row really stands at the end of the dataset.
  EXPECT_TRUE(DS.FindNext() == false);
  EXPECT_EQ(Names(Table), (TTexts{"Ann", "Bee", "Bob", "Cid", "Zoe"}));
}

TEST(DataSetEditing, CancelOfAnInsertShowsTheRecordAgain) {
  TTestDataSet DS(EditingPeople());
  DS.Open();
  DS.Next();
  DS.Insert();
  DS.FieldByName("Name")->SetAsString("Bee");
  DS.Cancel();
  // The insert was opened in front of Bob, so cancelling shows him again.
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Bob");
  EXPECT_EQ(DS.RecordCount(), 3);
  DS.Append();
  DS.Cancel();
  // Append had moved to the end, so cancelling it leaves the last record current and not Bob.
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Cid");
}

// The dataset knows which buffer the cursor is on while buffers change places: an insert in a
// window of one record puts the shown record's buffer, where the cursor stays, out of the window.
TEST(DataSetEditing, TheCursorStaysWithItsBufferWhenAnInsertTakesItsPlace) {
  TTestDataSet DS(EditingPeople());
  DS.Open();
  DS.Next();
  ASSERT_EQ(DS.WindowRecordCount(), 1);
  EXPECT_EQ(DS.CurrentRecord(), 0);
  DS.Insert();
  EXPECT_EQ(DS.WindowRecordCount(), 1);
  EXPECT_EQ(DS.CurrentRecord(), 1);
  DS.Cancel();
  EXPECT_EQ(DS.CurrentRecord(), 0);
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Bob");
  // Bob is followed by Cid. Had the cursor and the buffers parted during the insert and its
  // cancel, this move would land on another record.
  DS.Next();
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Cid");
}

TEST(DataSetEditing, AnInsertWithOnlyNewRecordDefaultsIsCancelledOnScroll) {
  auto Table = EditingPeople();
  TTestDataSet DS(Table);
  DS.Open();
  // Defaults written here do not count as the user's changes, so Modified stays false after
  // Append.
  DS.SetOnNewRecord([](TDataSet& D) { D.FieldByName("ID")->SetAsInteger(99); });
  DS.Append();
  EXPECT_FALSE(DS.Modified());
  // Leaving the untouched new record cancels it, and the count stays at three. Once Name has been
  // written, the same move posts the record instead.
  DS.First();
  EXPECT_EQ(DS.RecordCount(), 3);
  DS.Append();
  DS.FieldByName("Name")->SetAsString("Eve");
  DS.First();
  EXPECT_EQ(Names(Table).back(), "Eve");
}

TEST(DataSetEditing, InsertAndAppendRecordPostValuesInFieldOrder) {
  auto Table = EditingPeople();
  TTestDataSet DS(Table);
  DS.Open();
  std::vector<std::string> Log;
  RecordEvents(DS, Log);
  // Values are taken in field order, 7 for ID and Gus for Name, and the call posts the record
  // itself.
  DS.AppendRecord({7, "Gus"});
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Gus");
  DS.First();
  // The insert lands in front of Ann. The 0 is stored as a real value, while Null leaves Name
  // null, which reads as an empty text in the list of names.
  DS.InsertRecord({0, Null()});
  EXPECT_TRUE(DS.FieldByName("Name")->IsNull());
  EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 0);
  EXPECT_EQ(Names(Table), (TTexts{"", "Ann", "Bob", "Cid", "Gus"}));
  // Each of the two calls goes through a normal post with its events.
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "AfterPost"), 2);
}

// ---- Checks ----

TEST(DataSetEditing, WritesOutsideEditAndIntoReadOnlyFieldsAreRefused) {
  TTestDataSet DS(EditingPeople());
  DS.Open();
  TField* Name = DS.FieldByName("Name");
  ExpectDatabaseError([&] { Name->SetAsString("X"); }, SNotEditing);
  ExpectDatabaseError([&] { DS.Post(); }, SNotEditing);
  // This bars only the field: the dataset still goes into edit, and the error comes with the
  // write.
  Name->SetReadOnly(true);
  DS.Edit();
  ExpectDatabaseError([&] { Name->SetAsString("X"); }, "Field 'Name' cannot be modified");
  DS.Cancel();
  // On the whole dataset the refusal comes earlier, when an edit, append or delete is started. The
  // open edit is cancelled first, so that each call begins in browse.
  DS.ReadOnly = true;
  ExpectDatabaseError([&] { DS.Edit(); }, SDataSetReadOnly);
  ExpectDatabaseError([&] { DS.Append(); }, SDataSetReadOnly);
  ExpectDatabaseError([&] { DS.Delete(); }, SDataSetReadOnly);
}

TEST(DataSetEditing, DataSetErrorsCarryTheDataSetsName) {
  // A dataset with a name puts it and a colon in front of its messages; the unnamed ones in the
  // other tests give the bare text.
  TTestDataSet DS(EditingPeople(), "TableClients");
  ExpectDatabaseError([&] { DS.First(); }, "TableClients: " + std::string(SDataSetClosed));
  DS.Open();
  ExpectDatabaseError([&] { DS.FieldByName("Nope"); }, "TableClients: Field 'Nope' not found");
  // The list of fields cannot be extended while the dataset is open.
  ExpectDatabaseError([&] { DS.Fields().Add<TStringField>("Extra"); },
                      "TableClients: " + std::string(SDataSetOpen));
}

TEST(DataSetEditing, DeleteOfAnEmptyDataSetAndOfAnInsertedRecord) {
  auto Table = MakeTable({{"ID", ftInteger}});
  TTestDataSet DS(Table);
  DS.Open();
  // There is no current record to remove, which is an error and not a silent success.
  ExpectDatabaseError([&] { DS.Delete(); }, SDataSetEmpty);
  DS.Append();
  DS.Delete();  // the new record is cancelled
  EXPECT_EQ(DS.State(), dsBrowse);
  EXPECT_TRUE(DS.IsEmpty());
}

TEST(DataSetEditing, ClearFieldsEmptiesTheRecordBeingEdited) {
  TTestDataSet DS(EditingPeople());
  DS.Open();
  ExpectDatabaseError([&] { DS.ClearFields(); }, SNotEditing);
  DS.Edit();
  // Empties all fields of the record, the ID too. Like any other write it needs the edit state, as
  // the refusal above shows.
  DS.ClearFields();
  EXPECT_TRUE(DS.FieldByName("Name")->IsNull());
  EXPECT_TRUE(DS.FieldByName("ID")->IsNull());
}

TEST(DataSetEditing, AnErrorWhileClosingOnDestructionGoesToTheApplicationHandler) {
  // Collects the errors handed to the application handler. It is declared outside the inner block,
  // so it is still there when the dataset is destroyed.
  TCapturedExceptions Captured;
  class TFailingClose : public TTestDataSet {
   public:
    using TTestDataSet::TTestDataSet;
    // The close has to start in this destructor. Once the base class destructor runs, virtual
    // calls no longer reach the InternalClose below, and the error would never be raised.
    ~TFailingClose() override { CloseOnDestroy(); }

   protected:
    void InternalClose() override {
      // The inherited close is completed first and the error comes after it. An exception leaving
      // a destructor would end the program, so the error has to be handed on instead of thrown
      // out.
      TTestDataSet::InternalClose();
      throw EDatabaseError("Cannot close the table");
    }
  };
  std::vector<std::string> Log;
  {
    TFailingClose DS(EditingPeople());
    RecordEvents(DS, Log);
    DS.Open();
    // Drops the events of the opening, so that anything found later would come from the
    // destruction.
    Log.clear();
  }
  EXPECT_EQ(Captured.Messages, (TTexts{"Cannot close the table"}));
  EXPECT_TRUE(Log.empty());  // no events on the way out
}

}  // namespace
}  // namespace cairn::test

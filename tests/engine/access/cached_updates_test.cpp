// Cached updates of the dataset core over the menu table: edits kept in the cursor's private
// copy, applied in one go or thrown away, with the error event deciding about failing records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/access/query.h"
#include "engine/access/record_data_set.h"
#include "engine/support/platform_exceptions.h"
#include "tests/engine/access/data_set_edit_fixture.h"
#include "tests/engine/access/session_kind_fixture.h"

namespace cairn::testing {
namespace {

// Checks that edits made while caching stay in a dataset's private copy until they are applied to
// the table together or dropped. Two datasets are open on the same table: Menu caches, while Other
// writes straight to the table and shows what it holds. Conflicts are made by letting Other change
// a record after Menu has taken its copy; applying then fails, or asks the error handler what to
// do with that record. The later fixtures build on this one for the handler's answers, or repeat
// the conflict on a table created through SQL.
class CachedUpdates : public MenuTest {
 protected:
  // The table has to exist before either dataset opens on it.
  CachedUpdates() {
    Other.SetSessionName("Work");
    CreateMenu(MenuRows);
    OpenMenu(Menu);
    OpenMenu(Other);
  }

  // Renames the record named From in the dataset.
  static void Rename(TMenuDataSet& DataSet, const char* From, const char* To) {
    // A failed ASSERT leaves just this helper, not the calling test, which would go on without the
    // rename.
    ASSERT_TRUE(DataSet.Locate("Name", Variant(From), {}));
    DataSet.Edit();
    DataSet.FieldByName("Name")->SetAsString(To);
    DataSet.Post();
  }

  // The table as another user sees it now.
  std::vector<std::string> TableNames() {
    // Other keeps its own view of the table, so it is refreshed before reading what Menu may have
    // written meanwhile.
    Other.Refresh();
    return Names(Other);
  }

  // Caching with SOUP renamed and CUSTARD deleted in the copy, after another user renamed SOUP
  // in the table: applying the SOUP change meets 8708.
  void CacheWithConflict() {
    // The order matters: Other renames SOUP after the copy was taken, so the copy still has SOUP
    // as the old value while the table has CHOWDER. Renamed earlier, the record would enter the
    // copy as CHOWDER and the first Rename would not find SOUP. The deletion of CUSTARD meets no
    // conflict, which lets tests see what happens to the other changes.
    Menu.BeginCachedUpdates();
    Rename(Menu, "SOUP", "BROTH");
    ASSERT_TRUE(Menu.Locate("Name", Variant("CUSTARD"), {}));
    Menu.Delete();
    Rename(Other, "SOUP", "CHOWDER");
  }

  TMenuDataSet Other;
};

TEST_P(CachedUpdates, EditsStayInTheCopyUntilApplied) {
  // Nothing to apply or cancel without caching.
  Menu.ApplyCachedUpdates();
  Menu.CancelCachedUpdates();
  EXPECT_FALSE(Menu.CachingUpdates());

  Menu.BeginCachedUpdates();
  EXPECT_TRUE(Menu.CachingUpdates());
  EXPECT_FALSE(Menu.CachedUpdatesModified());
  Rename(Menu, "SOUP", "BROTH");
  Menu.Append();
  Menu.FieldByName("Name")->SetAsString("FLAN");
  Menu.FieldByName("Kind")->SetAsInteger(3);
  Menu.Post();
  // After the Post the dataset is no longer on OMELETTE, so it is located before the delete.
  ASSERT_TRUE(Menu.Locate("Name", Variant("OMELETTE"), {}));
  Menu.Delete();
  EXPECT_TRUE(Menu.CachedUpdatesModified());
  // A second begin keeps the first copy with its changes.
  Menu.BeginCachedUpdates();
  EXPECT_TRUE(Menu.CachedUpdatesModified());
  const std::vector<std::string> Cached = {"BROTH", "SMITH PIE", "Smithson tart", "CUSTARD",
                                           "FLAN"};
  EXPECT_EQ(Names(Menu), Cached);
  // The table still has all five original rows: no rename, no FLAN, and OMELETTE in place.
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"SOUP", "SMITH PIE", "Smithson tart",
                                                    "OMELETTE", "CUSTARD"}));

  Menu.ApplyCachedUpdates();
  EXPECT_FALSE(Menu.CachingUpdates());
  EXPECT_FALSE(Menu.CachedUpdatesModified());
  EXPECT_EQ(TableNames(), Cached);
  EXPECT_EQ(Names(Menu), Cached);
  // The dataset writes to the table directly again.
  Rename(Menu, "FLAN", "TART");
  // Seen through Other without another apply, so this rename did not go into a leftover copy.
  EXPECT_EQ(TableNames().back(), "TART");
}

// Covers both a change already posted to the copy and one still being typed. The dataset has to
// come back in browse state, showing the table's rows.
TEST_P(CachedUpdates, CancelThrowsTheChangesAwayAndTheNextCopyStartsFromTheTable) {
  Menu.BeginCachedUpdates();
  Rename(Menu, "SOUP", "BROTH");
  // An edit still open when cancelling goes too.
  Menu.Edit();
  Menu.FieldByName("Name")->SetAsString("STEW");
  Menu.CancelCachedUpdates();
  EXPECT_EQ(Menu.State(), dsBrowse);
  EXPECT_FALSE(Menu.CachingUpdates());
  EXPECT_EQ(Names(Menu), TableNames());
  EXPECT_EQ(Names(Menu)[0], "SOUP");

  // A fresh copy counts as unmodified and holds SOUP, so neither BROTH nor STEW survived the
  // cancel.
  Menu.BeginCachedUpdates();
  EXPECT_FALSE(Menu.CachedUpdatesModified());
  EXPECT_EQ(Names(Menu)[0], "SOUP");
  Menu.ApplyCachedUpdates();
  EXPECT_EQ(TableNames()[0], "SOUP");
}

// Refreshing while caching drops the cached changes but leaves caching on, and the new copy picks
// up what others have written since.
TEST_P(CachedUpdates, ARefreshStartsTheCopyAgainFromTheTable) {
  Menu.BeginCachedUpdates();
  Rename(Menu, "SOUP", "BROTH");
  // Written after Menu took its copy, so FLAN can reach Menu through the refresh alone.
  Rename(Other, "CUSTARD", "FLAN");
  Menu.Refresh();
  EXPECT_TRUE(Menu.CachingUpdates());
  EXPECT_FALSE(Menu.CachedUpdatesModified());
  EXPECT_EQ(Names(Menu), TableNames());
  EXPECT_EQ(Names(Menu).back(), "FLAN");
  // Nothing of the dropped change is applied later.
  Rename(Menu, "OMELETTE", "FRITTATA");
  // Applies the FRITTATA rename alone. SOUP keeps its name, which shows that the earlier BROTH
  // change is gone and not merely hidden.
  Menu.ApplyCachedUpdates();
  EXPECT_EQ(TableNames(),
            (std::vector<std::string>{"SOUP", "SMITH PIE", "Smithson tart", "FRITTATA", "FLAN"}));
}

TEST_P(CachedUpdates, FiltersAndRangeComeBackAfterApplyAndCancel) {
  // The second pass runs on the table the first one left, which by then holds ZABAGLIONE. That
  // name sorts after "T", so the range hides it and the same four rows are expected again.
  for (const bool Apply : {true, false}) {
    SCOPED_TRACE(Apply ? "apply" : "cancel");
    Menu.SetFilter("Kind <= 2");
    Menu.SetFiltered(true);
    Menu.SwitchIndex("ByName");
    Menu.AssignKeyValues(TCairnDataSet::kiRangeStart, {Variant("O")});
    Menu.AssignKeyValues(TCairnDataSet::kiRangeEnd, {Variant("T")});
    ASSERT_TRUE(Menu.ApplyCursorRange());
    // The range runs from "O" to "T" in ByName order, which leaves out CUSTARD. Capitals sort
    // before small letters, so SOUP comes before Smithson tart.
    const std::vector<std::string> Shown = {"OMELETTE", "SMITH PIE", "SOUP", "Smithson tart"};
    ASSERT_EQ(Names(Menu), Shown);

    Menu.BeginCachedUpdates();
    // The copy holds what the filter and range let through, and neither acts on it again.
    EXPECT_FALSE(Menu.Filtered());
    EXPECT_EQ(Menu.Filter(), "");
    Menu.Append();
    // Both names lie beyond "T", so a range still acting on the copy would hide the new record.
    // With no range in effect, the four copied rows and this one make 5.
    Menu.FieldByName("Name")->SetAsString(Apply ? "ZABAGLIONE" : "ZEPPOLE");
    Menu.FieldByName("Kind")->SetAsInteger(1);
    Menu.Post();
    EXPECT_EQ(Names(Menu).size(), 5u);
    if (Apply)
      Menu.ApplyCachedUpdates();
    else
      Menu.CancelCachedUpdates();

    // The filter, its switch and the range are back after either ending, so the new record is out
    // of sight again even when it was applied.
    EXPECT_TRUE(Menu.Filtered());
    EXPECT_EQ(Menu.Filter(), "Kind <= 2");
    EXPECT_TRUE(Menu.Handle()->RangeInEffect());
    EXPECT_EQ(Names(Menu), Shown);
    Menu.ClearAllFilters();
    // In name order ZEPPOLE would come after ZABAGLIONE, so a cancelled record that had reached
    // the table would be last here.
    EXPECT_EQ(Names(Menu).back(), "ZABAGLIONE");  // applied once, the cancelled one never
  }
}

// All three cases run on the same cached changes. This works because a failed apply leaves both
// the copy and the table as they were, so the next case meets the same conflict.
TEST_P(CachedUpdates, AFailedApplyWritesNothingAndKeepsEveryChange) {
  CacheWithConflict();
  struct TCase {
    const char* Name;
    bool Handler;
    TUpdateAction Answer;
  };
  for (const TCase& Case : {TCase{"no handler", false, uaFail}, TCase{"fail", true, uaFail},
                            TCase{"abort", true, uaAbort}}) {
    SCOPED_TRACE(Case.Name);
    int32_t Calls = 0;
    if (Case.Handler)
      Menu.SetOnCachedUpdateError([&](TDataSet&, TCairnRecordWrapper&, const std::exception&,
                                      TUpdateType, TUpdateAction& Action) {
        ++Calls;
        Action = Case.Answer;
      });
    // uaAbort ends the apply with EAbort, while uaFail lets the engine's own error through, just
    // as having no handler does.
    if (Case.Answer == uaAbort)
      EXPECT_THROW(Menu.ApplyCachedUpdates(), EAbort);
    else
      EXPECT_EQ(EngineErrorOf([&] { Menu.ApplyCachedUpdates(); }), CAIRN_KEYORRECDELETED);
    // One call at most: the apply stops at the first failing record.
    EXPECT_EQ(Calls, Case.Handler ? 1 : 0);
    EXPECT_TRUE(Menu.CachingUpdates());
    EXPECT_EQ(Names(Menu),
              (std::vector<std::string>{"BROTH", "SMITH PIE", "Smithson tart", "OMELETTE"}));
    // The deletion after the failing record did not reach the table either.
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"CHOWDER", "SMITH PIE", "Smithson tart",
                                                      "OMELETTE", "CUSTARD"}));
    // The handler refers to Calls, which ends with this pass, so it must not stay installed.
    Menu.SetOnCachedUpdateError(nullptr);
  }
}

struct TAnswerCase {
  const char* Name;
  TUpdateAction Answer;
  std::vector<std::string> Table;
};

// A fixture of its own for the answers that let the apply finish. Being a separate test suite, it
// also needs its own instantiation for the session kinds.
class CachedUpdateAnswers : public CachedUpdates {
 protected:
  // Sets up the SOUP conflict, gives the case's answer from the handler and compares the outcome
  // with the expected table. Beyond the answer, it checks what the handler is told: the sender,
  // the error code, the kind of change, and the new and old values.
  void Answer(const TAnswerCase& Case) {
    CacheWithConflict();
    std::vector<std::string> Seen;
    Menu.SetOnCachedUpdateError([&](TDataSet& Sender, TCairnRecordWrapper& Record,
                                    const std::exception& E, TUpdateType Kind,
                                    TUpdateAction& Action) {
      EXPECT_EQ(&Sender, &Menu);
      const auto* Engine = dynamic_cast<const ECairnEngineError*>(&E);
      // Leaves the handler only; the apply then goes on with the action it passed in.
      ASSERT_NE(Engine, nullptr);
      EXPECT_EQ(Engine->ErrorCode(), CAIRN_KEYORRECDELETED);
      EXPECT_EQ(Kind, utUpdate);
      // The new values, and as old values the record as the table holds it now.
      Seen.push_back(Record.FieldByName("Name")->AsString() + "/" +
                     Record.FieldByName("Name")->OldValue().AsString());
      Action = Case.Answer;
      // A retry needs a value to write, so the name is replaced first. The other answers leave the
      // record as it is.
      if (Case.Answer == uaRetry) Record.SetFieldValue("Name", Variant("GUMBO"));
    });
    Menu.ApplyCachedUpdates();
    // A single entry means the handler was asked once: the retried record went through and the
    // deletion raised no error.
    EXPECT_EQ(Seen, (std::vector<std::string>{"BROTH/CHOWDER"}));
    EXPECT_FALSE(Menu.CachingUpdates());
    EXPECT_EQ(TableNames(), Case.Table);
    // Caching is over, so Menu shows the table's rows too: after a skip that is CHOWDER, not its
    // own BROTH.
    EXPECT_EQ(Names(Menu), Case.Table);
  }
};

// The failing record keeps the other user's value; the deletion still applies.
TEST_P(CachedUpdateAnswers, ASkipAppliesTheOthers) {
  Answer({"skip", uaSkip, {"CHOWDER", "SMITH PIE", "Smithson tart", "OMELETTE"}});
}

TEST_P(CachedUpdateAnswers, AnAppliedAnswerAppliesTheOthers) {
  // uaApplied tells the apply to treat the record as done. Nothing is written for it, so the table
  // ends up as it does after a skip.
  Answer({"applied", uaApplied, {"CHOWDER", "SMITH PIE", "Smithson tart", "OMELETTE"}});
}

// Fixed in the wrapper: the fixed value goes over the record as it is now.
TEST_P(CachedUpdateAnswers, ARetryWritesTheValueFixedInTheWrapper) {
  Answer({"retry", uaRetry, {"GUMBO", "SMITH PIE", "Smithson tart", "OMELETTE"}});
}

// A retry that fails again asks again, about the record as the handler fixed it.
TEST_P(CachedUpdates, ARetryThatFailsAgainShowsTheFixedRecord) {
  // The first answer deliberately swaps one failure for another: the retry gets past the changed
  // record but then breaks the unique index. The wrapper keeps OMELETTE, not BROTH, for the second
  // call.
  CacheWithConflict();
  std::vector<std::string> Seen;
  Menu.SetOnCachedUpdateError([&](TDataSet&, TCairnRecordWrapper& Record, const std::exception& E,
                                  TUpdateType, TUpdateAction& Action) {
    const auto* Engine = dynamic_cast<const ECairnEngineError*>(&E);
    Seen.push_back(Record.FieldByName("Name")->AsString() + " " +
                   std::to_string(Engine != nullptr ? Engine->ErrorCode() : 0));
    // Seen doubles as the call counter, since the entry is added before this test. The second call
    // has to skip, because retrying with the same name would hit the same key again.
    if (Seen.size() == 1) {
      // The unique ByName already holds OMELETTE.
      Record.SetFieldValue("Name", Variant("OMELETTE"));
      Action = uaRetry;
    } else {
      Action = uaSkip;
    }
  });
  Menu.ApplyCachedUpdates();
  EXPECT_EQ(Seen, (std::vector<std::string>{"BROTH " + std::to_string(CAIRN_KEYORRECDELETED),
                                            "OMELETTE " + std::to_string(CAIRN_KEYVIOL)}));
  // The skip leaves CHOWDER in place, and the deletion of CUSTARD is still applied.
  EXPECT_EQ(TableNames(),
            (std::vector<std::string>{"CHOWDER", "SMITH PIE", "Smithson tart", "OMELETTE"}));
}

// After a failed apply no change has to be made again: installing a handler and applying once more
// is enough.
TEST_P(CachedUpdates, AMendedCacheAppliesAfterAFailure) {
  CacheWithConflict();
  EXPECT_EQ(EngineErrorOf([&] { Menu.ApplyCachedUpdates(); }), CAIRN_KEYORRECDELETED);
  Menu.SetOnCachedUpdateError([](TDataSet&, TCairnRecordWrapper&, const std::exception&,
                                 TUpdateType, TUpdateAction& Action) { Action = uaSkip; });
  Menu.ApplyCachedUpdates();
  EXPECT_EQ(TableNames(),
            (std::vector<std::string>{"CHOWDER", "SMITH PIE", "Smithson tart", "OMELETTE"}));
}

TEST_P(CachedUpdates, ADeletionOfARecordChangedMeanwhileIsReportedAsADelete) {
  Menu.BeginCachedUpdates();
  ASSERT_TRUE(Menu.Locate("Name", Variant("SOUP"), {}));
  Menu.Delete();
  // Comes after the deletion in the copy, so the record to be deleted no longer matches the one in
  // the table.
  Rename(Other, "SOUP", "CHOWDER");
  std::vector<TUpdateType> Kinds;
  Menu.SetOnCachedUpdateError([&](TDataSet&, TCairnRecordWrapper& Record, const std::exception&,
                                  TUpdateType Kind, TUpdateAction& Action) {
    Kinds.push_back(Kind);
    EXPECT_EQ(Record.FieldByName("Name")->OldValue().AsString(), "CHOWDER");
    Action = uaRetry;  // over the record as it is now: the deletion goes through
  });
  Menu.ApplyCachedUpdates();
  // One report, of kind utDelete: the retry without any changed value succeeded and the handler
  // was not asked again.
  EXPECT_EQ(Kinds, std::vector<TUpdateType>{utDelete});
  EXPECT_EQ(TableNames(),
            (std::vector<std::string>{"SMITH PIE", "Smithson tart", "OMELETTE", "CUSTARD"}));
}

TEST_P(CachedUpdates, CachingNeedsAnOpenDataSetAndEndsWithIt) {
  TMenuDataSet Closed;
  EXPECT_EQ(ComponentErrorOf([&] { Closed.BeginCachedUpdates(); }),
            "Cannot perform this operation on a closed dataset");
  Menu.BeginCachedUpdates();
  Rename(Menu, "SOUP", "BROTH");
  // Closing drops the cached change instead of applying it, so SOUP is back both after reopening
  // and in the next copy.
  Menu.Close();
  EXPECT_FALSE(Menu.CachingUpdates());
  Menu.Open();
  EXPECT_EQ(Names(Menu)[0], "SOUP");
  Menu.BeginCachedUpdates();
  EXPECT_EQ(Names(Menu)[0], "SOUP");
}

INSTANTIATE_FOR_SESSION_KINDS(CachedUpdates);
INSTANTIATE_FOR_SESSION_KINDS(CachedUpdateAnswers);

}  // namespace
}  // namespace cairn::testing

namespace cairn::testing {
namespace {

// A table dataset on the dishes table of the session kind's database.
class TDishes : public TCairnDBDataSet {
 public:
  TDishes() {
    SetSessionName("Work");
    SetDatabaseName("Data");
  }

 protected:
  // The table name has to be set before the cursor opens. The caller takes ownership of the opened
  // cursor.
  std::unique_ptr<TCairnCursor> CreateHandle() override {
    auto Cursor = std::make_unique<TCairnCursor>(*Database()->Handle());
    Cursor->SetTableName("Dishes");
    Cursor->OpenCursor();
    return Cursor;
  }
};

class CachedUpdatesOnSessions : public TSessionKindTest {
 protected:
  // "Data" is the name that TDishes and Run look the database up by, so the three must agree.
  CachedUpdatesOnSessions() { Place(Database, "Data"); }
  void SetUp() override {
    TSessionKindTest::SetUp();
    Run("CREATE TABLE Dishes (ID INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))");
    Run("INSERT INTO Dishes VALUES (1, 'SOUP')");
    Run("INSERT INTO Dishes VALUES (2, 'PIE')");
    Run("INSERT INTO Dishes VALUES (3, 'TART')");
  }
  void Run(const std::string& SQL) {
    TCairnQuery Query;
    Query.SetSessionName("Work");
    Query.SetDatabaseName("Data");
    Query.SetSQLText(SQL);
    Query.ExecSQL();
  }
  // Finds the record by its key rather than its name, so it works whatever the record has been
  // renamed to.
  static void Rename(TDataSet& DataSet, int32_t Id, const char* To) {
    ASSERT_TRUE(DataSet.Locate("ID", Variant(Id), {}));
    DataSet.Edit();
    DataSet.FieldByName("Name")->SetAsString(To);
    DataSet.Post();
  }
  // Walks the dataset to its end, so callers must locate a record again before editing.
  static std::vector<std::string> Names(TDataSet& DataSet) {
    std::vector<std::string> Result;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
      Result.push_back(DataSet.FieldByName("Name")->AsString());
    return Result;
  }
  // Opens a new dataset for each call, so it needs no refresh and is independent of the datasets
  // under test.
  std::vector<std::string> TableNames() {
    TDishes Reader;
    Reader.Open();
    return Names(Reader);
  }

  TCairnDatabase Database;
};

TEST_P(CachedUpdatesOnSessions, AConflictIsAnsweredAndTheOtherChangesApply) {
  TDishes Dishes;
  Dishes.Open();
  Dishes.BeginCachedUpdates();
  // Record 1 meets no conflict and record 2 will, once Other has renamed it in the table below.
  Rename(Dishes, 1, "BROTH");
  Rename(Dishes, 2, "PASTY");
  TDishes Other;
  Other.Open();
  Rename(Other, 2, "FLAN");

  // Without a handler nothing reaches the table and caching goes on.
  EXPECT_EQ(EngineErrorOf([&] { Dishes.ApplyCachedUpdates(); }), CAIRN_KEYORRECDELETED);
  EXPECT_TRUE(Dishes.CachingUpdates());
  // SOUP shows that the change to record 1, which could have been written, is held back with the
  // failing one.
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"SOUP", "FLAN", "TART"}));

  std::vector<std::string> Seen;
  Dishes.SetOnCachedUpdateError([&](TDataSet&, TCairnRecordWrapper& Record, const std::exception&,
                                    TUpdateType Kind, TUpdateAction& Action) {
    EXPECT_EQ(Kind, utUpdate);
    Seen.push_back(Record.FieldByName("Name")->AsString());
    Action = uaSkip;
  });
  Dishes.ApplyCachedUpdates();
  EXPECT_EQ(Seen, std::vector<std::string>{"PASTY"});
  EXPECT_FALSE(Dishes.CachingUpdates());
  // With the skip, BROTH is written and record 2 keeps FLAN, the other user's value.
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"BROTH", "FLAN", "TART"}));
  EXPECT_EQ(Names(Dishes), TableNames());
}

INSTANTIATE_FOR_SESSION_KINDS(CachedUpdatesOnSessions);

}  // namespace
}  // namespace cairn::testing

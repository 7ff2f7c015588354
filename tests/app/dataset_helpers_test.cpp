/*
 * Checks the helpers that open, close and number the program's tables, and the handlers that turn
 * an engine error into a question or a message. The error texts are tested with errors built by
 * hand; opening, saving and locking run on real tables, on disk or in memory. A handler answers
 * through its Action argument, and what it shows goes through Prompt, so the expected box is
 * registered before the call. The fixture opens the data module before each of its tests.
 */
#include "app/dataset_helpers.h"

#include <gtest/gtest.h>

#include "app/data_module1.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using cairn::daAbort;
using cairn::daFail;
using cairn::daRetry;
using cairn::ECairnEngineError;
using cairn::TCairnTable;
using cairn::TDataAction;
using testing::TAppTest;

// Only the code varies. Tests that expect the error's own text take it from what(), so they do not
// depend on how the exception puts it together.
ECairnEngineError EngineError(uint16_t Code) {
  return ECairnEngineError(Code, cairn::TCairnLastError{}, "the engine's text");
}

// The error is passed as an exception pointer, and the function tells engine errors from others.
// Ten codes share the corruption text; a code without a text of its own, such as 11010, is shown
// with its number and the engine's message.
TEST(OpenTableErrorText, FixedTextsForTheEngineCodes) {
  const std::string Corrupt = "TableClients is corrupted. You *MUST* run a repair ASAP!";
  const struct {
    uint16_t Code;
    std::string Text;
  } Cases[] = {
      {8711, Corrupt},
      {8961, Corrupt},
      {8962, Corrupt},
      {8963, Corrupt},
      {8965, Corrupt},
      {9217, Corrupt},
      {9218, Corrupt},
      {9998, Corrupt},
      {10023, Corrupt},
      {10029, Corrupt},
      {11013, "Cannot open TableClients table. Another user has the table open in exclusive mode."},
      {12035,
       "Cannot open TableClients table. It is an old version and MUST be upgraded. Database "
       "engine error # 12035"},
      {11010, "TableClients: Unknown or unexpected database engine error # 11010 (" +
                  std::string(EngineError(11010).what()) + ")"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(OpenTableErrorText("TableClients", std::make_exception_ptr(EngineError(Case.Code))),
              Case.Text)
        << Case.Code;
  EXPECT_EQ(
      OpenTableErrorText("TableClients", std::make_exception_ptr(cairn::Exception("disk on fire"))),
      "Unknown or unexpected error has occurred with the TableClients table: disk on fire");
  // The whole name is compared without regard to case, so "Memory2" is an ordinary database.
  EXPECT_TRUE(IsMemoryDatabase("MEMORY"));
  EXPECT_TRUE(IsMemoryDatabase("memory"));
  EXPECT_FALSE(IsMemoryDatabase("Memory2"));
}

class DatasetHelpers : public TAppTest {
 protected:
  void SetUp() override { Module = &OpenDataModule(); }
  // Makes a further component over a table, so that a test can change its state without touching
  // the module's own. The first name is the component's, which the error messages show; the second
  // is the table's.
  std::unique_ptr<TCairnTable> Table(std::string_view Name, std::string_view TableName) {
    return NewTable(Name, TableName);
  }
  // Set in SetUp and not owned here.
  TDataModule1* Module = nullptr;
};

TEST_F(DatasetHelpers, OpenTableOpensOnceAndNamesAMissingTable) {
  auto Staff = Table("TableStaffCopy", "staff");
  EXPECT_TRUE(Module->OpenTable(*Staff, false));
  EXPECT_EQ(Staff->RecordCount(), 1);
  Staff->Next();
  // Asks for exclusive use this time. The table is already open, so the call succeeds and leaves
  // it shared, as the next line shows.
  EXPECT_TRUE(Module->OpenTable(*Staff, true)) << "an open table is left as it is";
  EXPECT_FALSE(Staff->Exclusive());

  auto Missing = Table("TableNowhere", "Nowhere");
  // The count may already be above zero after the start, so the test looks for an increase.
  const int SplashBefore = CloseSplashCount;
  try {
    Module->OpenTable(*Missing, false);
    // FAIL records the failure and returns without throwing, so the catch below cannot swallow it.
    FAIL() << "a missing disk table is never created";
  } catch (const cairn::Exception& E) {
    // Only the beginning is compared, since the engine's own text follows in the brackets.
    EXPECT_EQ(std::string(E.what()).rfind(
                  "TableNowhere: Unknown or unexpected database engine error # 11010 (", 0),
              0u)
        << E.what();
  }
  EXPECT_FALSE(Missing->Active());
  EXPECT_GT(CloseSplashCount, SplashBefore);
}

TEST_F(DatasetHelpers, FieldTextOrEmptyIsEmptyForANullOrMissingField) {
  auto Staff = Table("TableStaffCopy", "staff");
  ASSERT_TRUE(Module->OpenTable(*Staff, false));
  // The values are set in the edit buffer and read from there; the Cancel at the end keeps them
  // out of the table.
  Staff->Edit();
  Staff->FieldByName("Staff_Name")->SetAsString("Ann Lee");
  Staff->FieldByName("Theme")->Clear();
  EXPECT_EQ(FieldTextOrEmpty(*Staff, "Staff_Name"), "Ann Lee");
  EXPECT_EQ(FieldTextOrEmpty(*Staff, "Theme"), "");
  EXPECT_EQ(FieldTextOrEmpty(*Staff, "No_Such_Field"), "");
  Staff->Cancel();
}

TEST_F(DatasetHelpers, ReadOnlyReopeningMakesALaterEditFail) {
  auto Config = Table("TableConfigCopy", "Config");
  Module->SetOneTable(*Config, "O");
  EXPECT_TRUE(Config->Active());
  Module->SetOneTable(*Config, "X");
  EXPECT_TRUE(Config->Active()) << "another action does nothing";
  // The table is open at this point, so the call has to close it and open it again for the
  // read-only state to take effect.
  Module->SetOneTable(*Config, "RO");
  EXPECT_TRUE(Config->Active());
  EXPECT_TRUE(Config->ReadOnly());
  EXPECT_ANY_THROW(Config->Edit());
  Module->SetOneTable(*Config, "C");
  EXPECT_FALSE(Config->Active());
}

TEST_F(DatasetHelpers, CloseTableReportsAPendingRowThatCannotBeSaved) {
  auto Staff = Table("TableStaffCopy", "Staff");
  Module->OpenTable(*Staff, false);
  Staff->Append();
  Staff->FieldByName("Staff_ID")->SetAsInteger(1);  // the administrator's number: duplicate
  Staff->FieldByName("User_ID")->SetAsString("admin");
  try {
    // CloseTable first tries to save the pending row. Staff number 1 is taken, so it raises and
    // leaves the table open in insert state.
    Module->CloseTable(*Staff);
    FAIL() << "the failed save was silently dropped";
  } catch (const cairn::Exception& E) {
    EXPECT_NE(std::string(E.what()).find("TableStaffCopy could not be saved"), std::string::npos)
        << E.what();
  }
  EXPECT_TRUE(Staff->Active());
  EXPECT_EQ(Staff->State(), cairn::dsInsert) << "what was typed is still there";
  // With the pending row dropped there is nothing left to save, and the same call now closes the
  // table.
  Staff->Cancel();
  Module->CloseTable(*Staff);
  EXPECT_FALSE(Staff->Active());
}

// In-memory tables: OpenTable creates a missing one from the component's definitions for any
// letter case of "Memory"; CloseTable drops it only for "Memory" written exactly so, and the
// others keep their rows for the next OpenTable.
TEST_F(DatasetHelpers, InMemoryTablesAreCreatedOnOpenAndDroppedOnlyForMemoryExactly) {
  const struct {
    const char* DatabaseName;
    bool Dropped;
  } Cases[] = {{"Memory", true}, {"MEMORY", false}, {"memory", false}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.DatabaseName);
    auto Make = [&] {
      auto T = std::make_unique<TCairnTable>();
      T->SetName("MemTableWork");
      T->SetSessionName("CairnSession1");
      T->SetDatabaseName(Case.DatabaseName);
      // The database name becomes part of the table name, so each case has a table of its own.
      // Otherwise the rows kept for "MEMORY" could turn up in the case for "memory".
      T->SetTableName(std::string("Work") + Case.DatabaseName);
      // OpenTable creates a missing table from these definitions, so they must be in place before
      // it is called.
      T->TableFieldDefs().Add("Code", cairn::ftInteger, 0, true);
      T->TableFieldDefs().Add("Label", cairn::ftString, 30);
      T->IndexDefs().Add("", "Code", cairn::TIndexOptions().Include(cairn::ixPrimary));
      return T;
    };
    auto Work = Make();
    ASSERT_FALSE(Work->Exists());
    EXPECT_TRUE(Module->OpenTable(*Work, false));
    EXPECT_TRUE(Work->Exists());
    EXPECT_EQ(Work->RecordCount(), 0);
    // Added in the order 2, 1. The primary index on Code puts 1 first, which is why a kept table
    // opens on "one" below.
    Work->AppendRecord({2, "two"});
    Work->AppendRecord({1, "one"});
    Module->CloseTable(*Work);
    EXPECT_FALSE(Work->Active());
    EXPECT_EQ(Work->Exists(), !Case.Dropped);

    // The next user of the table: a fresh component over the same name.
    auto Again = Make();
    EXPECT_TRUE(Module->OpenTable(*Again, false));
    EXPECT_EQ(Again->RecordCount(), Case.Dropped ? 0 : 2);
    if (!Case.Dropped) EXPECT_EQ(Again->FieldByName("Label")->AsString(), "one") << "first row";
    Module->CloseTable(*Again);
    if (!Case.Dropped) {
      // CloseTable keeps these tables, so the test deletes them itself and leaves nothing in
      // memory.
      Again->DeleteTable();
      EXPECT_FALSE(Again->Exists());
    }
  }
}

// Each field of the one row is a counter of its own: PERSON_ID has reached 2 when Client_ID still
// starts at 1. The table is closed again after the calls.
TEST_F(DatasetHelpers, UniqueNumbersCountFromAnEmptyCounter) {
  EXPECT_EQ(Module->GetUniqueID(*Module->TableIDNumbers, "PERSON_ID"), 1);
  EXPECT_EQ(Module->GetUniqueID(*Module->TableIDNumbers, "PERSON_ID"), 2);
  EXPECT_EQ(Module->GetUniqueID(*Module->TableIDNumbers, "Client_ID"), 1);
  EXPECT_FALSE(Module->TableIDNumbers->Active());
}

// The counter's own tries answer the lock: the table's edit-error question (an unexpected
// prompt here) is not asked, and the handler is bound again afterwards.
TEST_F(DatasetHelpers, UniqueNumberGivesUpWhileAnotherSessionHoldsTheRow) {
  // Sets the counter to 1, so that the end of the test can show that the failed call used up no
  // number: the next one is 2.
  Module->GetUniqueID(*Module->TableIDNumbers, "PERSON_ID");
  // No retries and the shortest wait, so that the engine reports the lock quickly.
  Module->CairnSession1.SetLockRetryCount(0);
  Module->CairnSession1.SetLockWaitTime(1);

  // A second session in the same process plays the other workstation. Its table opens the same
  // directory by path, so the two meet at the same row.
  cairn::TCairnSession Other;
  Other.SetSessionName("OtherWorkstation");
  Other.SetPrivateDir(TempDirectory);
  TCairnTable Holder;
  Holder.SetSessionName("OtherWorkstation");
  Holder.SetDatabaseName(DataDirectory);
  Holder.SetTableName("IDNOS.dat");
  Holder.Open();
  Holder.Edit();  // locks the row

  try {
    Module->GetUniqueID(*Module->TableIDNumbers, "PERSON_ID");
    FAIL() << "a locked counter gave a number";
  } catch (const cairn::Exception& E) {
    EXPECT_STREQ(E.what(), "Cannot get next unique number. (btGetUniqueNumber)");
  }
  EXPECT_FALSE(Module->TableIDNumbers->Active());
  EXPECT_TRUE(Module->TableIDNumbers->OnEditError()) << "the edit-error handler is bound again";
  // Cancel releases the lock, and Refresh reads the row again before the counter is checked.
  Holder.Cancel();
  Holder.Refresh();
  EXPECT_EQ(Holder.FieldByName("PERSON_ID")->AsInteger(), 1) << "the counter is unchanged";
  Holder.Close();
  EXPECT_EQ(Module->GetUniqueID(*Module->TableIDNumbers, "PERSON_ID"), 2);
}

struct TRowErrorCase {
  const char* Name;
  uint16_t Code;  // 0: not an engine error
  bool Posting;
  TPromptKind Kind;
  // "<msg>" in the text stands for the message of the error itself.
  std::string Text;  // "" for no prompt
  TPromptAnswer Answer;
  TDataAction Action;
};

class RowErrors : public DatasetHelpers, public ::testing::WithParamInterface<TRowErrorCase> {};

TEST_P(RowErrors, TextsAndRetryAnswers) {
  const TRowErrorCase& Case = GetParam();
  ECairnEngineError Engine = EngineError(Case.Code);
  cairn::EDatabaseError Plain("Field 'X' must have a value");
  // A reference to the base class, so the handler receives the whole engine error and can still
  // recognise it. With code 0 it gets the plain database error.
  cairn::EDatabaseError& Error = Case.Code ? static_cast<cairn::EDatabaseError&>(Engine) : Plain;
  std::string Text = Case.Text;
  // Filled in here because the message exists only once the error has been built.
  if (const size_t At = Text.find("<msg>"); At != std::string::npos)
    Text.replace(At, 5, Error.what());
  if (!Text.empty()) Prompt.Expect(Case.Kind, Text, Case.Answer);
  // Starts at a value that no case expects, so the handler must set the answer itself.
  TDataAction Action = daFail;
  if (Case.Posting)
    Module->TablePostError(*Module->TableConfig, Error, Action);
  else
    Module->TableEditError(*Module->TableConfig, Error, Action);
  EXPECT_EQ(Action, Case.Action);
  // Only the error that does not come from the engine is reported; the engine's codes are dealt
  // with by the box alone.
  EXPECT_EQ(ErrorReportCount, Case.Code == 0 ? 1 : 0);
}

const char* const RecordLocked =
    "The record you are trying to edit is currently locked, do you want to try to edit this "
    "record again?";
const char* const TableLocked =
    "The table you are trying to edit is currently locked, do you want to try to edit this "
    "record again?";

// Code 9729 has its duplicate text only when posting; when editing it falls to the general one.
// The lock codes 10258, 10241 and 10227 ask, and Yes means retry while No means abort. Code 8708
// leaves no choice: the box has only OK, and the action is to retry.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowErrors,
    ::testing::Values(
        TRowErrorCase{"PostDuplicate", 9729, true, pkError,
                      "Not able to save this record- it creates a duplicated Code.", paOK, daAbort},
        TRowErrorCase{"EditDuplicateIsPlain", 9729, false, pkError,
                      "Unable to edit this record. <msg>", paOK, daAbort},
        TRowErrorCase{"RecordLockedYes", 10258, true, pkWarning, RecordLocked, paYes, daRetry},
        TRowErrorCase{"RecordLockedNo", 10258, true, pkWarning, RecordLocked, paNo, daAbort},
        TRowErrorCase{"TableLockedYes", 10241, false, pkWarning, TableLocked, paYes, daRetry},
        TRowErrorCase{"TableLockedNo", 10241, true, pkWarning, TableLocked, paNo, daAbort},
        TRowErrorCase{"TableWrittenElsewhereYes", 10227, true, pkWarning, TableLocked, paYes,
                      daRetry},
        TRowErrorCase{"TableWrittenElsewhereNo", 10227, true, pkWarning, TableLocked, paNo,
                      daAbort},
        TRowErrorCase{"ChangedByOther", 8708, true, pkWarning,
                      "The record you are trying to edit has been modified since it was last "
                      "retrieved, the record will now be refreshed",
                      paOK, daRetry},
        TRowErrorCase{"OtherPost", 9999, true, pkError, "Unable to save this record. <msg>", paOK,
                      daAbort},
        TRowErrorCase{"OtherEdit", 9999, false, pkError, "Unable to edit this record. <msg>", paOK,
                      daAbort},
        TRowErrorCase{"NotEngine", 0, true, pkError, "<msg>", paOK, daAbort}),
    [](const ::testing::TestParamInfo<TRowErrorCase>& Info) { return Info.param.Name; });

TEST_F(DatasetHelpers, DeleteRetriesOnlyALockedRowWhenAsked) {
  const char* Question =
      "This record is being updated by another user, would you like to retry the delete "
      "operation ?";
  ECairnEngineError Locked = EngineError(10258);
  // The same locked error is answered twice, with Action set back to daFail before each call, so
  // that the second result cannot be left over from the first.
  for (const auto& [Answer, Wanted] : {std::pair{paYes, daRetry}, std::pair{paNo, daAbort}}) {
    Prompt.Expect(pkConfirmation, Question, Answer);
    TDataAction Action = daFail;
    Module->TableDeleteError(*Module->TableConfig, Locked, Action);
    EXPECT_EQ(Action, Wanted);
  }
  ECairnEngineError Other = EngineError(9999);
  // Any other error is shown in the engine's own words without a question, and the delete is given
  // up.
  Prompt.Expect(pkError, Other.what());
  TDataAction Action = daFail;
  Module->TableDeleteError(*Module->TableConfig, Other, Action);
  EXPECT_EQ(Action, daAbort);
}

}  // namespace
}  // namespace bv

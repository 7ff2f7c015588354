// UPDATE and DELETE on a shared table against another session's locks: a statement that holds
// the table for its rows fails on a record another session holds exactly as the per-row locks
// did (the same error, no row changed), goes through when the held record lies outside its rows,
// and leaves no lock of its own behind either way.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

class ChangeLocksTest : public SQLStatementTest {
 protected:
  ChangeLocksTest() {
    Session->FLockRetries = 1;
    Session->FLockWait = 1;
    std::vector<std::vector<std::string>> Rows;
    for (int32_t ID = 1; ID <= 60; ++ID)
      Rows.push_back({std::to_string(ID), "N" + std::to_string(ID), "C", std::to_string(ID)});
    Insert("Clients", Rows);
    Other = std::make_unique<TCairnSessionManager>(InitializedEngine());
    Other->SetPrivateDirectory(OtherPrivate.Path());
    Other->FLockRetries = 1;
    Other->FLockWait = 1;
    OtherDatabase = Other->OpenDatabase("Data", Directory.Path());
    OtherCursor = std::make_unique<TCairnCursor>(*OtherDatabase);
    OtherCursor->SetTableName("Clients");
    OtherCursor->OpenCursor();
  }
  ~ChangeLocksTest() override {
    OtherCursor->CloseCursor();
    OtherCursor.reset();
    Other->CloseDatabase(OtherDatabase);
  }

  // The other session's edit of the client with this ID, which locks its record.
  void OtherLocks(int32_t ID) {
    std::vector<uint8_t> Record(OtherCursor->RecordSize());
    OtherCursor->SetToBegin();
    while (OtherCursor->GetNextRecord(Record) == 0) {
      std::vector<uint8_t> Value(4);
      bool Blank = true;
      OtherCursor->GetField(1, Record, Value, Blank);
      if (GetI32LE(Value, 0) != ID) continue;
      // An edit started there, as a window of the other session holds it.
      OtherCursor->GetCurrentRecord(Record, true);
      return;
    }
    ADD_FAILURE() << "no client " << ID;
  }

  // ID -> Amount of every client, read afresh.
  std::map<int32_t, std::string> Amounts() {
    std::map<int32_t, std::string> Result;
    for (const auto& Row : Run("SELECT ID, Amount FROM Clients")) Result[std::stoi(Row[0])] = Row[1];
    return Result;
  }

  // Neither session keeps a lock on the table: each can take the table lock in turn.
  void ExpectNoLocksLeft() {
    TCairnCursor Mine(*Database);
    Mine.SetTableName("Clients");
    Mine.OpenCursor();
    Mine.LockTable();
    Mine.UnlockTable();
    Mine.CloseCursor();
    OtherCursor->LockTable();
    OtherCursor->UnlockTable();
  }

  TTempDirectory OtherPrivate;
  std::unique_ptr<TCairnSessionManager> Other;
  TCairnDatabaseManager* OtherDatabase = nullptr;
  std::unique_ptr<TCairnCursor> OtherCursor;
};

struct TChangeCase {
  const char* Statement;
  // What the statement makes of a client's Amount in 11 to 40; "-" for a deleted row.
  const char* Changed;
};

const TChangeCase ChangeCases[] = {
    {"UPDATE Clients SET Amount = 0 WHERE ID >= 11 AND ID <= 40", "0"},
    {"DELETE FROM Clients WHERE ID >= 11 AND ID <= 40", "-"},
};

}  // namespace

TEST_F(ChangeLocksTest, ARecordHeldByAnotherSessionFailsTheStatementAndChangesNothing) {
  for (const TChangeCase& Case : ChangeCases) {
    SCOPED_TRACE(Case.Statement);
    const std::map<int32_t, std::string> Before = Amounts();
    OtherLocks(25);
    const TSQLFailure Failure = FailureOf([&] { Run(Case.Statement); });
    EXPECT_EQ(Failure.Code, CAIRN_RECLOCKFAILED);
    // The other session still holds its record, and this one nothing: the other's table lock
    // is refused only for its own record lock.
    EXPECT_EQ(FailureOf([&] { OtherCursor->LockTable(); }).Code, CAIRN_LOCKED);
    OtherCursor->CancelRecord();
    ExpectNoLocksLeft();
    EXPECT_EQ(Amounts(), Before) << "the statement's own transaction is rolled back";
  }
}

TEST_F(ChangeLocksTest, ARecordHeldOutsideTheRowsLeavesTheStatementItsRows) {
  for (const TChangeCase& Case : ChangeCases) {
    SCOPED_TRACE(Case.Statement);
    std::map<int32_t, std::string> Want = Amounts();
    for (int32_t ID = 11; ID <= 40; ++ID) {
      if (std::string(Case.Changed) == "-")
        Want.erase(ID);
      else
        Want[ID] = Case.Changed;
    }
    OtherLocks(50);
    Run(Case.Statement);
    EXPECT_EQ(Statement->RowsAffected(), 30);
    OtherCursor->CancelRecord();
    // Checked while the statement is still prepared: closing it would drop any lock it kept.
    ExpectNoLocksLeft();
    EXPECT_EQ(Amounts(), Want);
    // Without any lock of another session the statement holds the table, and again leaves no
    // lock behind.
    Run("UPDATE Clients SET Amount = Amount + 1 WHERE ID > 45");
    EXPECT_EQ(Statement->RowsAffected(), 15);
    ExpectNoLocksLeft();
    for (auto& [ID, Amount] : Want)
      if (ID > 45) Amount = std::to_string(std::stoi(Amount) + 1);
    EXPECT_EQ(Amounts(), Want);
  }
}

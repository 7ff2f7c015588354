// Execution of every statement other than SELECT: the data-changing ones are handed on to
// query_change.cpp; the definition and maintenance statements call the table operation of the
// named table's cursor; the transaction statements act on the statement's database.

#include "engine/sql/query_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// For the life of the guard the cursor's maintenance events go to the statement's own. Data
// losses only when the statement has somebody to answer them: a loss nobody is asked about is no
// loss agreed to (a unique index then fails instead of deleting records).
class TRoutedTableEvents {
 public:
  // The handlers capture the statement by reference, so it must outlive the guard. They replace
  // whatever handlers the cursor had, and the destructor clears them without putting earlier ones
  // back.
  TRoutedTableEvents(TCairnQueryOwner& Statement, TCairnCursor& Cursor) : FCursor(Cursor) {
    Cursor.SetOnProgress([&Statement](uint16_t Percent) { Statement.DoProgress(Percent); });
    Cursor.SetOnSteppedProgress([&Statement](std::string_view Step, uint16_t Percent) {
      Statement.DoSteppedProgress(Step, Percent);
    });
    Cursor.SetOnLog([&Statement](std::string_view Message) { Statement.DoLog(Message); });
    if (!Statement.AnswersDataLoss()) return;
    Cursor.SetOnDataLost(
        [&Statement](uint8_t Cause, std::string_view Context, bool& Continue, bool& StopAsking) {
          Statement.DoDataLost(Cause, Context, Continue, StopAsking);
        });
  }
  // Runs on an error too, so the cursor never keeps a handler that points at a finished statement.
  ~TRoutedTableEvents() {
    FCursor.SetOnProgress({});
    FCursor.SetOnSteppedProgress({});
    FCursor.SetOnLog({});
    FCursor.SetOnDataLost({});
  }
  TRoutedTableEvents(const TRoutedTableEvents&) = delete;
  TRoutedTableEvents& operator=(const TRoutedTableEvents&) = delete;

 private:
  TCairnCursor& FCursor;
};

// Counting starts at 1, so bit 0 is never carried over: a set holding 0, 32 and 255 comes out with
// 32 and 255 alone. A size_t counter is needed because a uint8_t would wrap before reaching 256
// and loop forever.
TCairnCharSet ToCharSet(const std::bitset<256>& Set) {
  TCairnCharSet Result{};
  for (size_t C = 1; C < Set.size(); ++C)
    if (Set[C]) IncludeChar(Result, uint8_t(C));
  return Result;
}

// A cursor the operation opened is closed again on every way out.
class TOpenedForStatement {
 public:
  // When OpenCursor throws, the object was never constructed and its destructor does not run, so
  // there is nothing to close.
  explicit TOpenedForStatement(TCairnCursor& Cursor) : FCursor(Cursor) { Cursor.OpenCursor(); }
  ~TOpenedForStatement() {
    try {
      // The operation may have closed the cursor itself. An exception must not leave this
      // destructor: it would end the program, even when no other error is under way.
      if (FCursor.IsOpen()) FCursor.CloseCursor(false);
    } catch (...) {
      // The operation's own outcome is the one to report.
    }
  }
  TOpenedForStatement(const TOpenedForStatement&) = delete;
  TOpenedForStatement& operator=(const TOpenedForStatement&) = delete;

 private:
  TCairnCursor& FCursor;
};

}  // namespace

// ---- dispatch ----

bool TCairnQueryManager::ExecuteStatementOfKind() {
  // The data-changing kinds return their own result, which may be false; the others fall through
  // to true and report failure by raising an error.
  switch (FQueryType) {
    case qtInsert:
      StartChangeExecution();
      // Sub-queries mean the rows come from a SELECT, which ExecuteQuery has already run by the
      // time it gets here.
      return FSubQueries.empty() ? ExecuteInsertValues() : ExecuteInsertSelect();
    case qtUpdate:
      StartChangeExecution();
      return ExecuteUpdate();
    case qtDelete:
      StartChangeExecution();
      return ExecuteDelete();
    case qtCreateTable:
      ExecuteCreateTable();
      break;
    case qtCreateIndex:
      ExecuteCreateIndex();
      break;
    case qtAlterTable:
      ExecuteAlterTable();
      break;
    case qtEmptyTable:
      ExecuteEmptyTable();
      break;
    case qtOptimizeTable:
      ExecuteOptimizeTable();
      break;
    case qtExportTable:
      ExecuteExportTable();
      break;
    case qtImportTable:
      ExecuteImportTable();
      break;
    case qtVerifyTable:
      ExecuteVerifyTable();
      break;
    case qtRepairTable:
      ExecuteRepairTable();
      break;
    case qtUpgradeTable:
      ExecuteUpgradeTable();
      break;
    case qtDropTable:
      ExecuteDropTable();
      break;
    case qtRenameTable:
      ExecuteRenameTable();
      break;
    case qtDropIndex:
      ExecuteDropIndex();
      break;
    case qtStartTransaction:
      ExecuteStartTransaction();
      break;
    case qtRollback:
      ExecuteRollback();
      break;
    case qtCommit:
      ExecuteCommit();
      break;
    default:
      // SELECT does not reach this point through ExecuteQuery, which sends it to ExecuteSelect.
      ExecuteError("Execution of " + GetStatementKindName(FQueryType) +
                   " statements is not available");
  }
  return true;
}

// ---- what the definition statements share ----

TCairnCursor* TCairnQueryManager::MaintenanceTarget(bool Exclusive, bool TableIfExists) {
  // The lines below dereference the cursor, so they count on ExecuteError not returning.
  if (!FResultCursor) ExecuteError("The statement has no table");
  TCairnCursor& Cursor = *FResultCursor;
  // Null means just one thing: IF EXISTS was given and the table is missing. Callers then return
  // quietly and the statement counts as successful.
  if (TableIfExists && FOnlyIfExists && !FResultDatabaseManager->TableExists(Cursor.TableName()))
    return nullptr;
  // The cursor is closed before its modes change and is handed back closed. Operations that need
  // an open table open it themselves through TOpenedForStatement.
  if (Cursor.IsOpen()) Cursor.CloseCursor(false);
  Cursor.SetExclusive(Exclusive);
  Cursor.SetTemporary(false);
  Cursor.SetResultSet(false);
  return &Cursor;
}

TCairnNewTextIndexParams TCairnQueryManager::TextIndexParams() const {
  TCairnNewTextIndexParams Params;
  // With none of the three given, the parameters keep their defaults. As soon as one is given, all
  // three are passed on, so a statement that sets only the stop words also sends both character
  // sets as the statement holds them.
  if (!FStopWordsSet && !FSpaceCharsSet && !FIncludeCharsSet) return Params;
  std::vector<std::string> Words;
  for (int32_t I = 0; I < FStopWords.Count(); ++I) Words.push_back(FStopWords[I]);
  Params.StopWords = std::move(Words);
  Params.SpaceChars = ToCharSet(FSpaceChars);
  Params.IncludeChars = ToCharSet(FIncludeChars);
  return Params;
}

std::vector<TCairnFieldDefinition> TCairnQueryManager::PreparedFieldDefinitions() const {
  std::vector<TCairnFieldDefinition> Fields;
  // Fields are numbered from 1, so the last one sits at FFieldCount itself. Empty slots are
  // skipped and later fields move up: with slots 1 and 3 filled out of 3, the vector holds them at
  // 0 and 1.
  for (uint16_t I = 1; I <= FFieldCount; ++I)
    if (FFieldDefinitions[I]) Fields.push_back(*FFieldDefinitions[I]);
  return Fields;
}

TCairnIndexDefinitions TCairnQueryManager::PreparedIndexDefinitions() const {
  TCairnIndexDefinitions Indexes{};
  // Unlike the fields, each index keeps its position, and an unset slot stays a value-initialised
  // definition: FIndexCount and the positions must go on matching.
  for (size_t I = 0; I < Indexes.size(); ++I)
    if (FIndexDefinitions[I]) Indexes[I] = *FIndexDefinitions[I];
  return Indexes;
}

// ---- definition and maintenance statements ----

void TCairnQueryManager::ExecuteCreateTable() {
  TCairnCursor& Cursor = *MaintenanceTarget();
  // An existing table is left as it is, even when its structure differs from the one the statement
  // describes.
  if (FOnlyIfNotExists && FResultDatabaseManager->TableExists(Cursor.TableName())) return;
  std::vector<TCairnFieldDefinition> Fields = PreparedFieldDefinitions();
  TCairnIndexDefinitions Indexes = PreparedIndexDefinitions();
  Cursor.CreateTable(ResultTableOptions(), TextIndexParams(), false, Fields, FIndexCount, Indexes,
                     false);
}

void TCairnQueryManager::ExecuteCreateIndex() {
  TCairnCursor& Cursor = *MaintenanceTarget(false);
  // The index to add is the one in the last slot, at FIndexCount.
  if (!FIndexDefinitions[FIndexCount]) ExecuteError("The statement defines no index");
  TCairnIndexDefinition Index = *FIndexDefinitions[FIndexCount];
  {
    // The existence check needs the table open, but not exclusively: an index already there ends
    // the statement without asking for exclusive use. The inner block closes the cursor again
    // before its mode changes.
    TOpenedForStatement Shared(Cursor);
    if (FOnlyIfNotExists && Cursor.IndexExists(Index.IndexName)) return;
  }
  Cursor.SetExclusive(true);
  TOpenedForStatement Opened(Cursor);
  // Declared after Opened and so destroyed first: the handlers are gone before the cursor closes.
  TRoutedTableEvents Events(*FStatementManager, Cursor);
  Cursor.AddSecondaryIndex(Index, false, true, true);
}

void TCairnQueryManager::ExecuteAlterTable() {
  // An ALTER TABLE that changes nothing stops before the cursor is touched, so a cursor that is
  // open stays open.
  if (!FStructureAltered) return;
  TCairnCursor* Cursor = MaintenanceTarget();
  if (!Cursor) return;
  std::vector<TCairnFieldDefinition> Fields = PreparedFieldDefinitions();
  TCairnIndexDefinitions Indexes = PreparedIndexDefinitions();
  TRoutedTableEvents Events(*FStatementManager, *Cursor);
  Cursor->AlterTable(ResultTableOptions(), TextIndexParams(), FNoBackups, true, true, Fields,
                     FIndexCount, Indexes);
}

void TCairnQueryManager::ExecuteEmptyTable() {
  TCairnCursor* Cursor = MaintenanceTarget();
  if (!Cursor) return;
  TOpenedForStatement Opened(*Cursor);
  // Counted before the table is emptied, as the count would be 0 afterwards: a table of 250
  // records reports 250 rows affected.
  FRowsAffected = Cursor->RecordCount();
  Cursor->EmptyTable();
}

void TCairnQueryManager::ExecuteOptimizeTable() {
  TCairnCursor* Cursor = MaintenanceTarget();
  if (!Cursor) return;
  TRoutedTableEvents Events(*FStatementManager, *Cursor);
  // The rows affected are whatever count the operation returns.
  FRowsAffected = Cursor->OptimizeTable(FResultIndexName, FNoBackups, true);
}

void TCairnQueryManager::ExecuteExportTable() {
  ExecuteError("Exporting tables is not available");
}

void TCairnQueryManager::ExecuteImportTable() {
  ExecuteError("Importing tables is not available");
}

void TCairnQueryManager::ExecuteVerifyTable() {
  TCairnCursor* Cursor = MaintenanceTarget();
  if (!Cursor) return;
  TRoutedTableEvents Events(*FStatementManager, *Cursor);
  // Verifying and repairing share RepairTable. The first argument sets them apart, and a
  // verification never passes on FForceIndexRebuild.
  Cursor->RepairTable(true, false, true, true, false);
}

void TCairnQueryManager::ExecuteRepairTable() {
  TCairnCursor* Cursor = MaintenanceTarget();
  if (!Cursor) return;
  TRoutedTableEvents Events(*FStatementManager, *Cursor);
  Cursor->RepairTable(false, false, true, true, FForceIndexRebuild);
}

void TCairnQueryManager::ExecuteUpgradeTable() {
  ExecuteError("Upgrading tables is not available");
}

void TCairnQueryManager::ExecuteDropTable() {
  if (TCairnCursor* Cursor = MaintenanceTarget()) Cursor->DeleteTable();
}

void TCairnQueryManager::ExecuteRenameTable() {
  if (TCairnCursor* Cursor = MaintenanceTarget()) Cursor->RenameTable(FNewResultTableName);
}

void TCairnQueryManager::ExecuteDropIndex() {
  // Without a name the primary index would be the one matched: that must be asked for.
  if (TrimBlanks(FResultIndexName).empty())
    ExecuteError("DROP INDEX needs the name of the index to drop");
  // IF EXISTS names the index here, not the table.
  const bool IfExists = FOnlyIfExists;
  // The second argument keeps IF EXISTS from excusing a missing table, so the result is never null
  // and can be dereferenced unchecked.
  TCairnCursor& Cursor = *MaintenanceTarget(true, false);
  TOpenedForStatement Opened(Cursor);
  if (CompareTextNoCase(FResultIndexName, "PRIMARY") == 0) {
    // With an automatic primary index, IF EXISTS finds no primary index to drop and the statement
    // ends without an error.
    if (IfExists && Cursor.AutoPrimaryIndex()) return;
    // "PRIMARY", in any letter case, stands for the index at PrimaryIndexPos, so the name it is
    // really stored under is looked up for the call.
    Cursor.DeleteIndex(Cursor.GetIndexDefinition(PrimaryIndexPos)->IndexName);
  } else if (!IfExists || Cursor.IndexExists(FResultIndexName)) {
    // Without IF EXISTS the name goes straight to DeleteIndex, with no check here that such an
    // index exists.
    Cursor.DeleteIndex(FResultIndexName);
  }
}

// ---- transactions ----

void TCairnQueryManager::ExecuteStartTransaction() {
  TCairnDatabaseManager& Database = *DatabaseManager();
  // Transactions do not nest: a second START TRANSACTION on the same database is an error.
  if (Database.InTransaction())
    ExecuteError("Transaction already in progress for " + Database.ProperDatabaseName() +
                 " database");
  // A missing list and an empty one mean the same: the transaction is started without naming
  // tables.
  if (!FTransactionTables || FTransactionTables->Count() == 0) {
    Database.StartTransaction();
    return;
  }
  std::vector<std::string> Tables;
  for (int32_t I = 0; I < FTransactionTables->Count(); ++I)
    Tables.push_back((*FTransactionTables)[I]);
  Database.StartTransaction(false, &Tables);
}

void TCairnQueryManager::ExecuteRollback() {
  TCairnDatabaseManager& Database = *DatabaseManager();
  // Rolling back with nothing in progress is an error, not a quiet no-op; COMMIT keeps the same
  // rule.
  if (!Database.InTransaction())
    ExecuteError("No transaction in progress for " + Database.ProperDatabaseName() + " database");
  Database.RollbackTransaction();
}

void TCairnQueryManager::ExecuteCommit() {
  TCairnDatabaseManager& Database = *DatabaseManager();
  if (!Database.InTransaction())
    ExecuteError("No transaction in progress for " + Database.ProperDatabaseName() + " database");
  Database.CommitTransaction(FCommitFlush, true);
}

}  // namespace cairn

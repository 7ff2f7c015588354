// Whole-table operations of the cursor that make no new structure: deleting, renaming and
// emptying a table, copying it to another table or database, and optimizing it (its records
// written again in the order of an index into a new table, which then replaces it).

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/progress_rule.h"
#include "engine/cursor/read_access.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Servers from 4.35 on take the copy-data flag; older ones always copy the data.
constexpr int32_t CopyDataVersion = 43500;

// A database the session opened for an operation, closed again on every path.
class TOpenedDatabase {
 public:
  TOpenedDatabase(TCairnSessionManager& Session, TCairnDatabaseManager* Database)
      : FSession(Session), FDatabase(Database) {}
  ~TOpenedDatabase() {
    try {
      FSession.CloseDatabase(FDatabase);
    } catch (...) {
      // The operation's own outcome is the one to report.
    }
  }
  TOpenedDatabase(const TOpenedDatabase&) = delete;
  TOpenedDatabase& operator=(const TOpenedDatabase&) = delete;
  TCairnDatabaseManager& operator*() const { return *FDatabase; }

 private:
  TCairnSessionManager& FSession;
  TCairnDatabaseManager* FDatabase;
};

}  // namespace

// ---- Deleting, renaming, emptying

void TCairnCursor::DeleteTable() {
  CheckTransaction();
  CheckNotOpen();
  if (IsRemote()) {
    RemoteRequest(REQUEST_DELETETABLE, rrNotRepeatable,
                  [&](TCairnRequestBuilder& R) {
                    R.PackInt32(FRemoteID);
                    R.PackString(FTableName);
                  },
                  {});
    return;
  }
  // Only a table of a supported version that the session may open is deleted.
  TCairnDataHeader header;
  std::string password;
  GetDataHeader(header, password);
  FDatabaseManager.DeleteTable(FTableName);
}

void TCairnCursor::RenameTable(std::string_view NewTableName) {
  BuildUnbuiltIndexes();
  CheckTransaction();
  CheckNotOpen();
  // The table stays in its database: only the name part of what was given counts.
  std::string newName =
      TableNameFromFileName(TrimBlanks(NewTableName), Session().Engine().DataExtension());
  // Cut as every table name is cut when a cursor is given it: a longer file name could never
  // be opened again, and the table would be lost.
  if (newName.size() > size_t(MaxTableNameLength)) newName.resize(MaxTableNameLength);
  if (IsRemote()) {
    RemoteRequest(REQUEST_RENAMETABLE, rrNotRepeatable,
                  [&](TCairnRequestBuilder& R) {
                    R.PackInt32(FRemoteID);
                    R.PackString(FTableName);
                    R.PackString(newName);
                  },
                  {});
    return;
  }
  TCairnDataHeader header;
  std::string password;
  GetDataHeader(header, password);
  FDatabaseManager.RenameTable(FTableName, FDatabaseManager, newName, false);
}

void TCairnCursor::EmptyTable() {
  // An index left empty stays so: it has no records to take.
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  TCairnTableManager& table = OpenTableManager();
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_EMPTYTABLE, rrNotRepeatable,
        [&](TCairnRequestBuilder& R) { R.PackInt32(FRemoteID); },
        [&](TCairnReplyReader& R) { UnpackCursorInfo(R); });
    return;
  }
  // The full-text parameters live in the index file: read first, written again afterwards.
  GetTextIndexParams();
  FreeAllBlobs(true);
  table.EmptyTable();
  SaveTextIndexParams();
  FlushBuffers(true, false, true, true, table.BlobFieldCount() > 0);
  ClearRange();
  RefreshRangeAndFilters();
  SetToBegin();
}

void TCairnCursor::EmptyIndex() {
  BuildUnbuiltIndexes();
  TCairnTableManager& table = OpenTableManager();
  if (IsRemote()) throw Exception("The index file of a remote table is the server's to empty");
  table.EmptyIndex();
}

// ---- Copying

TCairnDatabaseManager* TCairnCursor::OpenCopyTargetDatabase(std::string_view NewDatabaseName) {
  TCairnSessionManager& session = Session();
  std::string name = StripTrailingBackslashes(TrimBlanks(NewDatabaseName));
  if (session.IsServer()) {
    // A server names its databases; the user must be allowed to create tables in this one.
    name = name.empty() ? FDatabaseManager.Name() : StripBackslashes(name);
    std::string path;
    session.DoGetPath(name, path);
    TCairnDatabaseManager* database = session.OpenDatabase(name, path);
    try {
      int32_t rights = 0;
      session.DoGetRights(name, rights);
      database->FServerRights = rights;
      session.DoCheckRights(*database, drCreate);
    } catch (...) {
      session.CloseDatabase(database);
      throw;
    }
    return database;
  }
  if (name.empty())
    return session.OpenDatabase(FDatabaseManager.Name(), FDatabaseManager.Directory());
  if (IsMemoryDatabaseName(name)) {
    const std::string memory = StripBackslashes(name);
    std::string path;
    session.DoGetPath(memory, path);
    return session.OpenDatabase(memory, path);
  }
  return session.OpenDatabase(name, name, false, false, false);
}

void TCairnCursor::CopyTable(std::string_view NewDatabaseName, std::string_view NewTableName,
                             bool CopyIndexes, bool SendProgress, bool CopyData) {
  BuildUnbuiltIndexes();
  CheckTransaction();
  TCairnTableManager& table = OpenTableManager();
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_COPYTABLE, rrNotRepeatable,
        [&](TCairnRequestBuilder& R) {
          R.PackInt32(FRemoteID);
          R.PackString(NewDatabaseName);
          R.PackString(NewTableName);
          R.PackBoolean(CopyIndexes);
          R.PackBoolean(SendProgress);
          if (RemoteEngineVersion() >= CopyDataVersion) R.PackBoolean(CopyData);
        },
        [&](TCairnReplyReader& R) { UnpackCursorInfo(R); });
    return;
  }
  TEventsAskedScope asked(*this, SendProgress, false, false);
  TCairnReadScope lock([this] { ReadLockTable(); }, [this] { ReadUnlockTable(); });
  TOpenedDatabase target(Session(), OpenCopyTargetDatabase(NewDatabaseName));

  // The visible fields, in order, stored: hidden helper columns stay behind and calculated
  // values become ordinary ones.
  std::vector<TCairnFieldDefinition> fields;
  std::vector<int32_t> fieldMap(FFieldCount, 0);
  for (int32_t i = 1; i <= FFieldCount; ++i) {
    const TCairnFieldDefinition& source = *GetFieldDefinitionByPos(i);
    if (source.Hidden) continue;
    TCairnFieldDefinition copy = source;
    copy.ExpressionField = false;
    copy.ExpressionTokens = nullptr;
    copy.FieldOrigin.clear();
    copy.OriginFieldNum = 0;
    copy.FieldPos = 0;
    copy.FieldDatabaseOrigin.clear();
    copy.FieldNum = static_cast<uint16_t>(fields.size() + 1);
    fields.push_back(std::move(copy));
    fieldMap[static_cast<size_t>(i - 1)] = static_cast<int32_t>(fields.size());
  }
  // A key field keeps its place in an index when its field came along.
  auto mapKeys = [&](TCairnIndexDefinition& Definition) {
    for (uint16_t& number : Definition.KeyFields) {
      if (number == 0) break;
      if (number == RecordIDFieldNum || number == RecordHashFieldNum) continue;
      uint16_t mapped = 0;
      for (int32_t i = 1; i <= FFieldCount && mapped == 0; ++i)
        if (GetFieldDefinitionByPos(i)->FieldNum == number)
          mapped = static_cast<uint16_t>(fieldMap[static_cast<size_t>(i - 1)]);
      if (mapped == 0) return false;
      number = mapped;
    }
    return true;
  };
  TCairnIndexDefinitions indexes{};
  int32_t secondaries = 0;
  if (CopyIndexes) {
    int32_t copied = 0;
    for (int32_t p = 0; p <= std::min<int32_t>(table.IndexCount(), MaxSecondaryIndexes); ++p) {
      TCairnIndexDefinition definition = *table.GetIndexDefinition(p);
      if (!mapKeys(definition)) continue;
      // Only a unique index can lead: the copy checks no keys, so a non-unique one as the
      // primary index would take equal keys into a unique tree.
      if (copied == 0 && !definition.KeyUnique) copied = 1;
      if (copied > MaxSecondaryIndexes) break;
      indexes[static_cast<size_t>(copied++)] = definition;
    }
    secondaries = std::max(copied - 1, 0);
    TCairnIndexDefinition text = *table.GetIndexDefinition(FullTextIndexPos);
    if (mapKeys(text)) indexes[FullTextIndexPos] = text;
  }

  TCairnCursor copy(*target);
  copy.SetTableName(NewTableName);
  copy.SetErrorTableName(FTableName);
  copy.SetExclusive(true);
  copy.CreateTable(CurrentTableOptions(), CurrentTextIndexParams(), true, fields, secondaries,
                   indexes, CopyData);
  if (!CopyData) return;

  copy.SetSuppressRecordIDs(true);
  copy.SetSuppressTriggers(true);
  copy.SetIndexPos(PhysicalOrderPos);
  TCairnProgressRule progress(ProgressPercent(), ProgressHandler());
  std::vector<uint8_t> record(FRecordSize, 0);
  std::vector<uint8_t> dest(copy.RecordSize(), 0);
  const int32_t total = RecordCount();
  int32_t visited = 0;
  SetToBegin();
  while (GetNextRecord(record) == 0) {
    ++visited;
    if (GetRecordStatus(record) != RecordStatusDeleted) {
      CalculateFields(record);
      copy.InitRecord(dest);
      CopyRecordFields(record, copy, dest, fieldMap);
      PutRecordID(dest, GetRecordID(record));
      // The hash of the copy's own layout: hidden columns left out and calculated ones stored
      // give other bytes than the source's.
      copy.AppendRecord(dest, false, true, true, true);
    }
    progress.Advance(visited, total);
  }
  copy.SetLastAutoIncID(LastAutoIncID());
  copy.SetLastRecordID(LastRecordID());
  copy.CloseCursor();
  progress.Finish();
}

// ---- Optimizing

int32_t TCairnCursor::OptimizeTable(std::string_view OptimizeIndexName, bool SuppressBackups,
                                    bool SendProgress) {
  BuildUnbuiltIndexes();
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) {
    RemoteRequest(REQUEST_OPTIMIZETABLE, rrNotRepeatable,
                  [&](TCairnRequestBuilder& R) {
                    R.PackInt32(FRemoteID);
                    R.PackString(FTableName);
                    R.PackString(OptimizeIndexName);
                    R.PackBoolean(SuppressBackups);
                    R.PackBoolean(SendProgress);
                  },
                  {});
    return 0;
  }
  TEventsAskedScope asked(*this, SendProgress, false, false);
  // Closing the cursor lets its event handlers go: the rule keeps its own.
  TCairnProgressRule progress(ProgressPercent(), ProgressHandler());
  OpenCursor();
  TCairnDatabaseManager* work = OpenWorkDatabase();
  std::string workName;
  int32_t written = 0;
  try {
    SetIndexName(OptimizeIndexName);
    TCairnTableManager& table = *FTableManager;
    std::vector<TCairnFieldDefinition> fields = PhysicalFieldList();
    TCairnIndexDefinitions indexes{};
    const int32_t secondaries = std::min<int32_t>(table.IndexCount(), MaxSecondaryIndexes);
    for (int32_t p = 0; p <= secondaries; ++p)
      indexes[static_cast<size_t>(p)] = *table.GetIndexDefinition(p);
    indexes[FullTextIndexPos] = *table.GetIndexDefinition(FullTextIndexPos);
    workName = work->GetTempTableName();
    if (workName.empty()) RaiseCursorError(CAIRN_OSEACCES);
    {
      TCairnCursor rebuilt(*work);
      rebuilt.SetTableName(workName);
      rebuilt.SetErrorTableName(FTableName);
      rebuilt.SetExclusive(true);
      rebuilt.CreateTable(CurrentTableOptions(), CurrentTextIndexParams(), true, fields,
                          secondaries, indexes, true);
      rebuilt.SetSuppressRecordIDs(true);
      rebuilt.SetSuppressTriggers(true);
      rebuilt.SetIndexPos(PhysicalOrderPos);
      std::vector<int32_t> fieldMap(FFieldCount);
      for (int32_t i = 1; i <= FFieldCount; ++i) fieldMap[static_cast<size_t>(i - 1)] = i;
      std::vector<uint8_t> record(FRecordSize, 0);
      std::vector<uint8_t> target(rebuilt.RecordSize(), 0);
      const int32_t total = RecordCount();
      SetToBegin();
      while (GetNextRecord(record) == 0) {
        if (GetRecordStatus(record) == RecordStatusDeleted) continue;
        rebuilt.InitRecord(target);
        CopyRecordFields(record, rebuilt, target, fieldMap);
        PutRecordID(target, GetRecordID(record));
        rebuilt.AppendRecord(target, false, true, true, true);
        ++written;
        progress.Advance(written, total);
      }
      rebuilt.SetLastAutoIncID(LastAutoIncID());
      rebuilt.SetLastRecordID(LastRecordID());
      rebuilt.CloseCursor();
    }
    CloseCursor();
    ReplaceTable(*work, workName, !SuppressBackups);
  } catch (...) {
    try {
      CloseCursor();
    } catch (...) {
    }
    // The table is as it was; what was built of its copy goes.
    if (!workName.empty()) {
      try {
        work->DeleteTable(workName);
      } catch (...) {
      }
    }
    CloseWorkDatabase(work);
    throw;
  }
  CloseWorkDatabase(work);
  progress.Finish();
  return written;
}

}  // namespace cairn

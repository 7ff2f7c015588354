// Table backup and restore internals of the cursor: the work database a rebuilding operation
// builds its new table in, the backup names of a table's files, the index backup of an index
// rebuild, and the replacement of a table by its rebuilt copy.
//
// A table is never rewritten in place. The rebuilt files replace the old ones in one journaled
// swap (table_file_swap.h): moved beside the table under temporary names (copied when the work
// database lies on another file system) and synced, the old files set aside, the new ones given
// the table's names, and only then the old ones kept under the backup names or deleted. A failure
// on the way leaves the table as it was; a process that dies on the way leaves a journal that the
// table's next open finishes or undoes.

#include <array>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_file_swap.h"
#include "engine/storage/table_manager.h"

namespace cairn {

namespace {

// The extensions of a table's three files, of their backups and of the files an upgrade kept.
struct TTableFileKind {
  const std::string& Extension;
  const std::string& BackupExtension;
  const std::string& UpgradeExtension;
};

std::array<TTableFileKind, 3> TableFileKinds(const TCairnEngineManager& Engine) {
  return {{{Engine.DataExtension(), Engine.DataBackupExtension(), Engine.DataUpgradeExtension()},
           {Engine.IndexExtension(), Engine.IndexBackupExtension(), Engine.IndexUpgradeExtension()},
           {Engine.BlobExtension(), Engine.BlobBackupExtension(), Engine.BlobUpgradeExtension()}}};
}

}  // namespace

// ---- The work database

TCairnDatabaseManager* TCairnCursor::OpenWorkDatabase() {
  TCairnSessionManager& session = Session();
  if (FDatabaseManager.GetInMemory())
    return session.OpenDatabase("Memory", "Temp", false, false, false);
  if (session.Engine().TempTablesInDatabase())
    return session.OpenDatabase(FDatabaseManager.Name(), FDatabaseManager.Directory());
  return session.OpenDatabase("", session.GetPrivateDirectory(), false, false, false);
}

void TCairnCursor::CloseWorkDatabase(TCairnDatabaseManager* WorkDatabase) noexcept {
  try {
    Session().CloseDatabase(WorkDatabase);
  } catch (...) {
    // The operation's own outcome is the one to report.
  }
}

// ---- Backup names and the index backup

void TCairnCursor::InternalBackupTable() {
  BuildUnbuiltIndexes();
  FDatabaseManager.RenameTable(FTableName, FDatabaseManager, FTableName, true);
}

void TCairnCursor::InternalRestoreTable(TCairnDatabaseManager& ActualDatabaseManager,
                                        std::string_view ActualTableName) {
  TCairnEngineManager& engine = Session().Engine();
  const bool inMemory = FDatabaseManager.GetInMemory();
  if (ActualDatabaseManager.GetInMemory() != inMemory) RaiseCursorError(CAIRN_OSENOTSAM);
  const std::string target = TrimTableName(ActualTableName);
  // A closed manager of either table may still name the files; neither may be in use.
  if (FDatabaseManager.FindTableManager(FTableName) != nullptr &&
      FDatabaseManager.FindTableManager(FTableName)->IsOpen())
    RaiseCursorError(CAIRN_OSEACCES);
  std::vector<TCairnTableFileSwap> swaps;
  for (const TTableFileKind& kind : TableFileKinds(engine)) {
    TCairnTableFileSwap swap;
    swap.FileName = ActualDatabaseManager.TableFileName(target, kind.Extension);
    const std::string own = FDatabaseManager.TableFileName(FTableName, kind.Extension);
    if (engine.FileExists(own, inMemory, false)) swap.NewFileName = own;
    swaps.push_back(std::move(swap));
  }
  TCairnErrorContext context;
  context.TableName = target;
  context.DatabaseName = ActualDatabaseManager.ProperDatabaseName();
  SwapInTableFiles(engine, inMemory,
                   ActualDatabaseManager.TableFileName(target, TableSwapJournalExtension), swaps,
                   context);
}

void TCairnCursor::InternalBackupIndex(TCairnDatabaseManager& TempDatabaseManager) {
  BuildUnbuiltIndexes();
  OpenTableManager().InternalBackupIndex(TempDatabaseManager);
}

void TCairnCursor::InternalRestoreIndex(TCairnDatabaseManager& TempDatabaseManager, bool RemoveOnly,
                                        bool RemoveBackup) {
  OpenTableManager().InternalRestoreIndex(TempDatabaseManager, RemoveOnly, RemoveBackup);
}

// ---- Replacing a table by its rebuilt copy

void TCairnCursor::ReplaceTable(TCairnDatabaseManager& WorkDatabase, std::string_view RebuiltName,
                                bool KeepBackups, bool UpgradeNames) {
  BuildUnbuiltIndexes();
  CheckNotOpen();
  TCairnEngineManager& engine = Session().Engine();
  const bool inMemory = FDatabaseManager.GetInMemory();
  if (WorkDatabase.GetInMemory() != inMemory) RaiseCursorError(CAIRN_OSENOTSAM);
  if (TCairnTableManager* open = FDatabaseManager.FindTableManager(FTableName);
      open != nullptr && open->UseCount() > 0)
    RaiseCursorError(CAIRN_OSEACCES);
  std::vector<TCairnTableFileSwap> swaps;
  for (const TTableFileKind& kind : TableFileKinds(engine)) {
    TCairnTableFileSwap swap;
    swap.FileName = FDatabaseManager.TableFileName(FTableName, kind.Extension);
    const std::string rebuilt = WorkDatabase.TableFileName(RebuiltName, kind.Extension);
    if (engine.FileExists(rebuilt, inMemory, false)) swap.NewFileName = rebuilt;
    if (KeepBackups)
      swap.BackupFileName = FDatabaseManager.TableFileName(
          FTableName, UpgradeNames ? kind.UpgradeExtension : kind.BackupExtension);
    swaps.push_back(std::move(swap));
  }
  TCairnErrorContext context;
  context.TableName = ProperTableName();
  context.DatabaseName = ProperDatabaseName();
  SwapInTableFiles(engine, inMemory,
                   FDatabaseManager.TableFileName(FTableName, TableSwapJournalExtension), swaps,
                   context);
}

// ---- What a rebuilt table takes over

TCairnTableOptions TCairnCursor::CurrentTableOptions() {
  TCairnTableManager& table = OpenTableManager();
  TCairnTableOptions options;
  options.LocaleID = table.LocaleID();
  options.UserMajorVersion = table.UserMajorVersion();
  options.UserMinorVersion = table.UserMinorVersion();
  options.Encrypted = table.Encrypted();
  options.Password = table.DataPassword().GetPassword();
  options.Description = table.Description();
  options.IndexPageSize = table.IndexPageSize();
  options.BlobBlockSize = table.BlobBlockSize();
  options.LastAutoIncID = table.GetLastAutoIncID();
  return options;
}

TCairnNewTextIndexParams TCairnCursor::CurrentTextIndexParams() {
  GetTextIndexParams();
  TCairnNewTextIndexParams params;
  params.StopWords.emplace();
  for (int32_t i = 0; i < FTextParams.StopWords.Count(); ++i)
    params.StopWords->push_back(FTextParams.StopWords[i]);
  params.SpaceChars = FTextParams.SpaceChars;
  params.IncludeChars = FTextParams.IncludeChars;
  return params;
}

void TCairnCursor::CopyRecordFields(std::span<uint8_t> Source, TCairnCursor& Target,
                                    std::span<uint8_t> Dest, std::span<const int32_t> FieldMap) {
  std::vector<uint8_t> value;
  for (size_t i = 0; i < FieldMap.size(); ++i) {
    const int32_t to = FieldMap[i];
    if (to == 0) continue;
    const int32_t from = static_cast<int32_t>(i) + 1;
    const TCairnFieldDefinition& field = *GetFieldDefinitionByPos(from);
    bool blank = true;
    GetField(from, Source, {}, blank);
    if (blank) {
      Target.PutField(to, Dest, std::nullopt);
    } else if (field.DataType == dtBlob) {
      Target.WriteWholeBlob(to, Dest, ReadWholeBlob(from, Source));
    } else {
      value.assign(field.DataSize, 0);
      GetField(from, Source, value, blank);
      Target.PutField(to, Dest, std::span<const uint8_t>(value));
    }
  }
}

}  // namespace cairn

/*
 * Manages the shared table managers, cursors, statements and transaction state of one open
 * database. A table call trims its name and looks it up by binary search in FTableManagers. It
 * then reuses the manager found or makes one, which joins the list only after its open or create
 * succeeded. Use counts and the transaction decide when a manager may be closed, renamed or
 * dropped from the list. Transaction calls go to the server first when the session is remote, then
 * to FTransaction, and finally to the engine's trigger. LockManager() opens the lock file on first
 * need, so even asking a local database whether it is read-only can open it.
 */
#include "engine/storage/database_manager.h"

#include <algorithm>
#include <exception>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/storage/table_transaction.h"
#include "engine/support/os_layer.h"
#include "engine/support/scope_exit.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn {

std::string TrimTableName(std::string_view TableName) {
  return std::string(TrimBlanks(TableName));
}

// Blanks are not trimmed here, so callers pass a name that went through TrimTableName. Two dots
// are refused anywhere, not just as a path step: "a.b" passes, while "a..b" and the empty name do
// not.
bool IsPlainTableName(std::string_view TableName) {
  if (TableName.empty()) return false;
  if (TableName.find_first_of("/\\:") != std::string_view::npos) return false;
  return TableName.find("..") == std::string_view::npos;
}

// The constructor relies on this so that a file name can be made by plain joining: " data/x "
// becomes "data/x/", and "data/x/" stays as it is. An empty directory stays empty, because adding
// a separator would turn it into the root.
std::string WithTrailingSeparator(std::string_view Directory) {
  std::string result(TrimBlanks(Directory));
  if (!result.empty() && result.back() != '/' && result.back() != '\\') result += '/';
  return result;
}

// The directory is normalised once here, and TableFileName, ListTableNames and ProperDatabaseName
// build on its closing separator. FTransaction gets a reference to a database that is still being
// constructed. Its constructor may therefore keep the reference, but must not use members declared
// after FTransaction or count on a finished object.
TCairnDatabaseManager::TCairnDatabaseManager(TCairnSessionManager& Owner, std::string_view NewName,
                                             std::string_view NewDirectory)
    : FSessionManager(Owner),
      FName(NewName.substr(0, MaxDatabaseNameLength)),
      FDirectory(WithTrailingSeparator(NewDirectory)),
      FTransaction(std::make_unique<TCairnDatabaseTransaction>(*this)) {}

// Tables are released in the body, while FTransaction and FLockManager still exist. Left to member
// destruction, FTransaction would go first, as it is declared last. Reset runs before FFreeing is
// set, so a statement that removes itself during the reset still leaves the list.
TCairnDatabaseManager::~TCairnDatabaseManager() {
  try {
    Reset(false);
  } catch (...) {
    // Closing goes on: the tables are rolled back one by one regardless.
  }
  FFreeing = true;
  FStatementManagerList.clear();
  FCursorList.clear();
  // The tables give their locks back before the lock file closes.
  while (!FTableManagers.empty()) FTableManagers.pop_back();
  FLockManager.reset();
}

bool TCairnDatabaseManager::GetInMemory() const {
  return IsMemoryDatabaseName(FName);
}

bool TCairnDatabaseManager::IsRemote() const {
  return FSessionManager.FIsRemote;
}

bool TCairnDatabaseManager::IsEncrypted() const {
  return FSessionManager.IsEncrypted();
}

bool TCairnDatabaseManager::Connected() const {
  return FSessionManager.Connected();
}

int32_t TCairnDatabaseManager::ProgressPercent() const {
  return FSessionManager.GetProgressPercent();
}

double TCairnDatabaseManager::RemoteEngineVersion() const {
  return FSessionManager.RemoteEngineVersion();
}

int32_t TCairnDatabaseManager::RemoteEngineBuildNumber() const {
  return FSessionManager.RemoteEngineBuildNumber();
}

std::string TCairnDatabaseManager::ProperDatabaseName() const {
  // The name given, which the application and the server know the database by; a database
  // opened by directory alone is named by that.
  if (!FName.empty() || FDirectory.empty()) return FName;
  std::string directory = FDirectory;
  // A lone separator is kept, since cutting it would leave no name at all: "/data/" gives "/data",
  // but "/" stays "/".
  if (directory.size() > 1) directory.pop_back();
  return directory;
}

// For a local database this goes through LockManager(), which opens the lock file if it is not
// open yet. That is why the method is not const and can raise.
bool TCairnDatabaseManager::ReadOnly() {
  if (IsRemote()) return FReadOnly;
  return LockManager().ReadOnly();
}

void TCairnDatabaseManager::SetRemoteState(int32_t RemoteID, bool ReadOnly) {
  FRemoteID = RemoteID;
  FReadOnly = ReadOnly;
}

std::string TCairnDatabaseManager::TableFileName(std::string_view TableName,
                                                 std::string_view Extension) const {
  // The name may come from SQL text or from a peer: it must not lead out of the directory.
  if (!IsPlainTableName(TableName)) {
    TCairnErrorContext context;
    context.DatabaseName = FName;
    context.TableName = TableName;
    FSessionManager.Engine().RaiseError(CAIRN_OSEACCES, context);
  }
  return FDirectory + std::string(TableName) + std::string(Extension);
}

void TCairnDatabaseManager::CheckNotReadOnly(std::string_view TableName) {
  if (ReadOnly()) RaiseTableInUse(TableName);
}

std::string TCairnDatabaseManager::GetTempTableName() {
  TCairnEngineManager& engine = FSessionManager.Engine();
  if (IsRemote()) {
    // The server's directory is not ours to reserve names in: it is asked name by name.
    const std::string prefix = std::to_string(CurrentThreadID()).substr(0, 5);
    // Tries at most 65,536 names and returns an empty string when the server knows them all, so
    // callers must be ready for an empty result. With prefix "12345" the first names tried are
    // "123450", "123451" and so on. Nothing is reserved on the server by asking.
    for (uint32_t n = 0; n <= 0xFFFF; ++n) {
      std::string name = prefix + std::to_string(n);
      if (!TableExists(name + engine.DataTempExtension(), false, true)) return name;
    }
    return std::string();
  }
  const std::string& extension = engine.DataExtension();
  const std::string fileName = engine.GetTempFileName(FDirectory, extension, GetInMemory(), false);
  if (fileName.empty()) return std::string();
  // Only the bare table name is returned. If the engine gives "/d/123450.x" and the data extension
  // is ".x", the folder is cut to leave "123450.x" and the last two characters are then dropped,
  // leaving "123450".
  size_t cut = fileName.find_last_of("/\\");
  std::string name = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
  return name.substr(0, name.size() - extension.size());
}

// The counter moves on with each name tried, so two calls in a row give different names even
// before a table is created under the first. Should the 32-bit counter wrap to 0, the lookup skips
// names whose tables are still open.
std::string TCairnDatabaseManager::GetMemoryTableName() {
  const std::string prefix = std::to_string(CurrentThreadID()).substr(0, 5);
  for (;;) {
    std::string name = prefix + std::to_string(FMemoryTableCounter++);
    if (FindTableManager(name) == nullptr) return name;
  }
}

bool TCairnDatabaseManager::HoldsWork() const {
  if (InTransaction()) return true;
  // FLockManager is tested directly instead of calling LockManager(), so that asking the question
  // does not open a lock file. A lock file never opened holds no lock.
  if (FLockManager && FLockManager->DatabaseTransLocked()) return true;
  return std::any_of(FTableManagers.begin(), FTableManagers.end(),
                     [](const auto& Table) { return Table->HoldsLocks(); });
}

TCairnDatabaseLockManager& TCairnDatabaseManager::LockManager() {
  if (!FLockManager) {
    // The manager is stored only after Open succeeded. If Open raises, FLockManager stays null and
    // the next call tries again, instead of handing out a manager that is not open.
    auto manager = std::make_unique<TCairnDatabaseLockManager>(*this);
    manager->Open();
    FLockManager = std::move(manager);
  }
  return *FLockManager;
}

// ---- Use by the session

void TCairnDatabaseManager::Reset(bool AResetCursors) {
  // The flag is cleared by the scope exit, so Resetting() turns false again even when a failure is
  // rethrown at the end.
  FResetting = true;
  TScopeExit done([this] { FResetting = false; });
  FCallbackDatabaseObject.reset();
  std::exception_ptr failure;
  // Runs a step and remembers only the first exception. One statement or cursor that fails to
  // reset therefore does not keep the later ones from being reset, and the caller still learns of
  // the first failure.
  auto keepFirst = [&](const std::function<void()>& Step) {
    try {
      Step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  // Calls the transaction object directly and not this class's RollbackTransaction, so a reset
  // neither fires the rollback trigger nor closes unused tables. A remote database's transaction
  // is left alone here.
  if (!IsRemote() && InTransaction()) keepFirst([this] { FTransaction->RollbackTransaction(); });
  // Copies: a reset object may leave the lists.
  for (TCairnDatabaseStatement* statement : std::vector(FStatementManagerList))
    keepFirst([statement] { statement->Reset(); });
  // Cursors are reset before the tables they may be reading. The destructor passes false, as it
  // destroys the table managers itself right afterwards.
  if (AResetCursors) {
    for (TCairnDatabaseCursor* cursor : std::vector(FCursorList))
      keepFirst([cursor] { cursor->Reset(); });
    for (const auto& table : FTableManagers) table->Reset();
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- Cursors and statements

void TCairnDatabaseManager::AddCursor(TCairnDatabaseCursor* Cursor) {
  // A cursor added twice is listed once, so that a reset or a change of handlers reaches it only
  // once.
  if (std::find(FCursorList.begin(), FCursorList.end(), Cursor) == FCursorList.end())
    FCursorList.push_back(Cursor);
}

void TCairnDatabaseManager::RemoveCursor(TCairnDatabaseCursor* Cursor) {
  FSessionManager.DoRemoveCursor(*Cursor);
  if (!FFreeing) std::erase(FCursorList, Cursor);
}

// Local cursors answer 0, so ID must be a real server number: a search for 0 would return the
// first local cursor in the list.
TCairnDatabaseCursor* TCairnDatabaseManager::FindCursorByRemoteID(int32_t ID) const {
  for (TCairnDatabaseCursor* cursor : FCursorList)
    if (cursor->RemoteID() == ID) return cursor;
  return nullptr;
}

void TCairnDatabaseManager::AddStatementManager(TCairnDatabaseStatement* Statement) {
  if (std::find(FStatementManagerList.begin(), FStatementManagerList.end(), Statement) ==
      FStatementManagerList.end())
    FStatementManagerList.push_back(Statement);
}

void TCairnDatabaseManager::RemoveStatementManager(TCairnDatabaseStatement* Statement) {
  FSessionManager.DoRemoveStatementManager(*Statement);
  if (!FFreeing) std::erase(FStatementManagerList, Statement);
}

// Reaches only the cursors listed at this moment; one added later has to be given its handlers
// separately. The loop walks the live list, so a cursor must not add or remove itself while it
// takes the handlers.
void TCairnDatabaseManager::SetCursorEventHandlers(const TCairnDatabaseEventHandlers& Handlers) {
  for (TCairnDatabaseCursor* cursor : FCursorList) cursor->SetCursorEventHandlers(Handlers);
}

void TCairnDatabaseManager::SetStatementEventHandlers(const TCairnDatabaseEventHandlers& Handlers) {
  for (TCairnDatabaseStatement* statement : FStatementManagerList)
    statement->SetStatementEventHandlers(Handlers);
}

// ---- Events

void TCairnDatabaseManager::DoSteppedProgress(std::string_view Step, uint16_t PercentDone) {
  if (FOnSteppedProgress) FOnSteppedProgress(Step, PercentDone);
}

void TCairnDatabaseManager::DoLog(std::string_view LogMessage) {
  if (FOnLog) FOnLog(LogMessage);
}

// Without a handler it returns before any string is built, as it may be called often during a
// copy. With ".x" as the data extension, "/d/orders.x" is reported as "orders (data)".
void TCairnDatabaseManager::CopyProgress(std::string_view FileName, uint16_t PercentDone) {
  if (!FOnSteppedProgress) return;
  const TCairnEngineManager& engine = FSessionManager.Engine();
  const size_t cut = FileName.find_last_of("/\\");
  const std::string_view bare = cut == std::string_view::npos ? FileName : FileName.substr(cut + 1);
  const struct {
    const std::string& Extension;
    std::string_view Step;
  } kinds[] = {{engine.DataExtension(), " (data)"},
               {engine.IndexExtension(), " (indexes)"},
               {engine.BlobExtension(), " (BLOBs)"}};
  for (const auto& kind : kinds) {
    // The length is tested first because the subtraction below is unsigned: for a name shorter
    // than the extension it would wrap around, and substr would throw.
    if (bare.size() < kind.Extension.size() ||
        CompareTextNoCase(bare.substr(bare.size() - kind.Extension.size()), kind.Extension) != 0)
      continue;
    const std::string step =
        std::string(bare.substr(0, bare.size() - kind.Extension.size())) + std::string(kind.Step);
    DoSteppedProgress(step, PercentDone);
    return;
  }
}

// ---- Tables

void TCairnDatabaseManager::RaiseTableInUse(std::string_view TableName) const {
  TCairnErrorContext context;
  context.DatabaseName = ProperDatabaseName();
  context.TableName = std::string(TableName);
  FSessionManager.Engine().RaiseError(CAIRN_OSEACCES, context);
}

void TCairnDatabaseManager::ListTableNames(TStringList& TableNameList) {
  TableNameList.Clear();
  if (IsRemote()) return RemoteListTableNames(TableNameList);
  TCairnEngineManager& engine = FSessionManager.Engine();
  const std::string mask = FDirectory + "*" + engine.DataExtension();
  if (!GetInMemory()) {
    engine.GetFileNames(false, mask, false, false, TableNameList);
    return;
  }
  // The mask's "*" runs over folders too in memory: only this directory's files are its tables.
  TStringList names;
  engine.GetFileNames(true, mask, true, false, names);
  // Keeps a name only if its folder part equals FDirectory without regard to case. With FDirectory
  // "m/", "m/a" is listed as "a", while "m/sub/b" has the folder "m/sub/" and is skipped. With an
  // empty FDirectory only names without a folder pass.
  for (int32_t i = 0; i < names.Count(); ++i) {
    const std::string& name = names[i];
    const size_t cut = name.find_last_of("/\\");
    const std::string_view folder =
        cut == std::string::npos ? std::string_view() : std::string_view(name).substr(0, cut + 1);
    if (folder.size() != FDirectory.size() || CompareTextNoCase(folder, FDirectory) != 0) continue;
    TableNameList.Add(cut == std::string::npos ? name : name.substr(cut + 1));
  }
}

// On a miss, low ends at the first manager that sorts after the name. Looking for "d" among "a",
// "c", "e" tests "c" (low becomes 2), then "e" (high becomes 1), and gives position 2, so
// inserting there keeps the order that this search depends on. The position holds only as long as
// the list is unchanged.
bool TCairnDatabaseManager::FindTableManager(std::string_view TableName, int32_t& Position) const {
  const std::string name = TrimTableName(TableName);
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(FTableManagers.size()) - 1;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    const int32_t order = CompareTextNoCase(
        TrimTableName(FTableManagers[static_cast<size_t>(middle)]->TableName()), name);
    if (order == 0) {
      Position = middle;
      return true;
    }
    if (order < 0)
      low = middle + 1;
    else
      high = middle - 1;
  }
  Position = low;
  return false;
}

TCairnTableManager* TCairnDatabaseManager::FindTableManager(std::string_view TableName) const {
  int32_t position = 0;
  return FindTableManager(TableName, position) ? FTableManagers[static_cast<size_t>(position)].get()
                                               : nullptr;
}

// The transaction is told while the pointer is still valid, because the erase destroys the
// manager. Positions found earlier for later tables are off by one afterwards.
void TCairnDatabaseManager::RemoveTableManagerAt(int32_t Position) {
  FTransaction->RemoveTableManager(FTableManagers[static_cast<size_t>(Position)].get());
  FTableManagers.erase(FTableManagers.begin() + Position);
}

// A listed manager is shared if its mode allows it; otherwise a new one is made and opened. The
// returned pointer stays owned by the database, and each open that is not a system open must be
// matched by a CloseTable with the same result set and source flags.
TCairnTableManager* TCairnDatabaseManager::OpenTable(std::string_view ExistingTableName,
                                                     std::string_view ExistingErrorTableName,
                                                     bool IsExclusive, bool IsTemporary,
                                                     bool IsResultSet, bool IsSourceTable,
                                                     bool IsSystemOpen, bool DoHeaderChecks) {
  const std::string name = TrimTableName(ExistingTableName);
  TableFileName(name, {});  // refuses names that leave the directory
  // A result set read through its source table is one client use, as a plain open is.
  const bool clientUse = !IsSystemOpen && IsResultSet == IsSourceTable;
  int32_t position = 0;
  if (FindTableManager(name, position)) {
    TCairnTableManager* table = FTableManagers[static_cast<size_t>(position)].get();
    if (IsSystemOpen) {
      if (!table->IsOpen()) table->OpenTable(true, DoHeaderChecks);
      return table;
    }
    // A table without users still counts as in use while it is in a transaction, so its mode
    // cannot be changed under the transaction. Two shared opens get along, but if either the
    // present or the requested mode is exclusive the open is refused.
    const bool inUse = table->UseCount() > 0 || table->InTransaction();
    if (inUse && (table->Exclusive() || IsExclusive))
      RaiseTableInUse(ExistingErrorTableName.empty() ? std::string_view(table->ProperTableName())
                                                     : ExistingErrorTableName);
    if (!ExistingErrorTableName.empty()) table->SetErrorTableName(ExistingErrorTableName);
    if (!inUse) {
      // An unused table kept open is opened again in the mode asked for.
      if (table->IsOpen() && table->Exclusive() != IsExclusive) table->CloseTable(true, true);
      // Exclusive and temporary are set only on a closed table. If it is already open, in use or
      // kept open in the right mode, the flags it was opened with stand.
      if (!table->IsOpen()) {
        table->SetExclusive(IsExclusive);
        table->SetTemporary(IsTemporary);
      }
    }
    table->OpenTable(false, DoHeaderChecks);
    if (clientUse) table->IncClientUseCount();
    if (!IsResultSet) FTransaction->JoinTransaction(*table);
    return table;
  }
  auto table = std::make_unique<TCairnTableManager>(*this, name);
  if (!ExistingErrorTableName.empty()) table->SetErrorTableName(ExistingErrorTableName);
  table->SetExclusive(IsExclusive);
  table->SetTemporary(IsTemporary);
  table->SetReadOnly(ReadOnly());
  table->OpenTable(IsSystemOpen, DoHeaderChecks);
  if (clientUse) table->IncClientUseCount();
  // The raw pointer is taken before the move empties the unique_ptr. Insertion waits until the
  // open succeeded, so a failed open destroys the manager and leaves no entry behind. Only then
  // does the table join the transaction, when the list already owns it.
  TCairnTableManager* result = table.get();
  FTableManagers.insert(FTableManagers.begin() + position, std::move(table));
  if (!IsResultSet) FTransaction->JoinTransaction(*result);
  return result;
}

void TCairnDatabaseManager::CloseTable(TCairnTableManager* ExistingTableManager,
                                       bool FreeIfTemporary, bool IsResultSet, bool IsSourceTable,
                                       bool IsSystemOpen) {
  auto it = std::find_if(FTableManagers.begin(), FTableManagers.end(),
                         [&](const auto& Table) { return Table.get() == ExistingTableManager; });
  if (it == FTableManagers.end()) {
    // The manager is not dereferenced: it may be gone already.
    TCairnErrorContext context;
    context.DatabaseName = ProperDatabaseName();
    FSessionManager.Engine().RaiseError(CAIRN_OSENOENT, context);
  }
  TCairnTableManager* table = it->get();
  // Mirrors the client use test of OpenTable. Different flags on open and close would leave the
  // client count too high or too low.
  if (!IsSystemOpen && IsResultSet == IsSourceTable) table->DecClientUseCount();
  table->CloseTable(FreeIfTemporary, IsSystemOpen);
  // All three conditions must hold: a table in a transaction still has work to commit or roll
  // back, and one kept open is there for the next OpenTable. Once removed the manager is
  // destroyed, so the caller must not use its pointer after CloseTable.
  if (table->UseCount() == 0 && !table->InTransaction() && !table->IsOpen())
    RemoveTableManagerAt(static_cast<int32_t>(it - FTableManagers.begin()));
}

TCairnTableManager* TCairnDatabaseManager::CreateTable(
    std::string_view NewTableName, const TCairnTableOptions& Options,
    std::span<const TCairnFieldDefinition> FieldDefinitions, int32_t NumberOfIndexes,
    std::span<const TCairnIndexDefinition> IndexDefinitions, bool IsTemporary,
    bool UseTemporaryFlag, bool IsResultSet, bool KeepInMemory) {
  const std::string name = TrimTableName(NewTableName);
  TableFileName(name, {});
  if (!KeepInMemory) CheckNotReadOnly(name);
  TCairnIndexDefinitions definitions{};
  // The table manager takes a fixed-size set of index definitions. At most that many are copied
  // from the span, and the places left over keep their default values.
  std::copy_n(IndexDefinitions.begin(), std::min(IndexDefinitions.size(), definitions.size()),
              definitions.begin());
  int32_t position = 0;
  TCairnTableManager* table = nullptr;
  std::unique_ptr<TCairnTableManager> made;
  // An unused manager of the same name is closed and reused, so the list never gets a second entry
  // for that name. With none listed, a new manager stays in the local variable "made" until the
  // files exist.
  if (FindTableManager(name, position)) {
    table = FTableManagers[static_cast<size_t>(position)].get();
    if (table->UseCount() > 0 || table->InTransaction()) RaiseTableInUse(name);
    table->CloseTable(true, true);
  } else {
    made = std::make_unique<TCairnTableManager>(*this, name);
    table = made.get();
  }
  table->SetExclusive(true);
  table->SetTemporary(IsTemporary);
  table->SetKeepInMemory(KeepInMemory && IsTemporary);
  table->CreateTable(Options, FieldDefinitions, NumberOfIndexes, definitions, UseTemporaryFlag,
                     IsResultSet);
  // Reached only if the creation did not raise; otherwise the new manager is destroyed with the
  // local variable. A reused manager is listed already, which leaves "made" empty. Unlike
  // OpenTable, nothing here joins the new table to a running transaction.
  if (made) FTableManagers.insert(FTableManagers.begin() + position, std::move(made));
  return table;
}

void TCairnDatabaseManager::DeleteTable(std::string_view ExistingTableName) {
  const std::string name = TrimTableName(ExistingTableName);
  CheckNotReadOnly(name);
  int32_t position = 0;
  if (FindTableManager(name, position)) {
    TCairnTableManager* table = FTableManagers[static_cast<size_t>(position)].get();
    if (table->UseCount() > 0 || table->InTransaction()) RaiseTableInUse(name);
    // A system close: a table kept open lets its files go too. A table kept in memory has
    // nothing left once closed; what lies under its name on disk is not its own.
    table->CloseTable(true, true);
    if (!table->KeepInMemory()) table->DeleteTable();
    RemoveTableManagerAt(position);
    return;
  }
  // The table is not open here, so a manager that is never listed does the work and goes at the
  // end of the call.
  TCairnTableManager table(*this, name);
  table.DeleteTable();
}

void TCairnDatabaseManager::RenameTable(std::string_view ExistingTableName,
                                        TCairnDatabaseManager& NewDatabaseManager,
                                        std::string_view NewTableName, bool BackupExtensions) {
  const std::string name = TrimTableName(ExistingTableName);
  CheckNotReadOnly(name);
  int32_t position = 0;
  if (FindTableManager(name, position)) {
    TCairnTableManager* table = FTableManagers[static_cast<size_t>(position)].get();
    if (table->UseCount() > 0 || table->InTransaction()) RaiseTableInUse(name);
    // The system close also shuts a table that was only being kept open, so its files are not held
    // by this manager while they are renamed.
    table->CloseTable(true, true);
    table->RenameTable(NewDatabaseManager, NewTableName, BackupExtensions);
    // Its files are no longer under this name; it is made again when the table is opened.
    RemoveTableManagerAt(position);
    return;
  }
  TCairnTableManager table(*this, name);
  table.RenameTable(NewDatabaseManager, NewTableName, BackupExtensions);
}

bool TCairnDatabaseManager::TableExists(std::string_view SearchTableName, bool OpenOnly,
                                        bool IsTemporary) {
  TCairnEngineManager& engine = FSessionManager.Engine();
  const std::string& extension = IsTemporary ? engine.DataTempExtension() : engine.DataExtension();
  const std::string searched = TrimTableName(SearchTableName);
  // The name may come with or without the extension, but managers are listed without it, so it is
  // stripped before the search. A manager found in the list answers without a look at the disk or
  // a request to the server.
  std::string key = TableNameFromFileName(searched, extension);
  if (key.size() > MaxTableNameKeyLength) key.resize(MaxTableNameKeyLength);
  if (FindTableManager(key) != nullptr) return true;
  if (OpenOnly) return false;
  if (IsRemote()) return RemoteTableExists(SearchTableName);
  const std::string fileName = ChangeOrAppendExtension(searched, engine.DataExtension(), extension);
  // TableFileName raises for a name that could leave the directory, so such a name gives an error
  // here and not false. With OpenOnly, or on a remote database, the method has returned before
  // this point.
  return engine.FileExists(TableFileName(fileName, {}), GetInMemory(), false);
}

// ---- Transactions

bool TCairnDatabaseManager::InTransaction() const {
  return FTransaction->InTransaction();
}

bool TCairnDatabaseManager::RestrictedTransaction() const {
  return FTransaction->RestrictedTransaction();
}

void TCairnDatabaseManager::FireTransactionTrigger(uint8_t TriggerType,
                                                   const std::vector<std::string>* TablesList) {
  // Only a local database fires the trigger, so the start, commit and rollback methods can call
  // this without testing for a remote session themselves.
  if (IsRemote() || FSuppressTriggers) return;
  TStringList tables;
  if (TablesList != nullptr)
    for (const std::string& name : *TablesList) tables.Add(name);
  // A null list is passed on as null, which keeps a transaction over the whole database distinct
  // from one with an empty table list. The list passed is a local copy and lasts only for this
  // call.
  FSessionManager.Engine().Events().TransactionTrigger(TriggerType, &FSessionManager, this,
                                                       TablesList != nullptr ? &tables : nullptr);
}

void TCairnDatabaseManager::CloseUnusedTables() noexcept {
  // The unused managers are collected first because CloseTable may erase from FTableManagers,
  // which would invalidate a loop over it. The collected pointers stay good, since an erase moves
  // the unique_ptrs and not the managers they own.
  std::vector<TCairnTableManager*> unused;
  for (const auto& table : FTableManagers)
    if (table->UseCount() == 0) unused.push_back(table.get());
  for (TCairnTableManager* table : unused) {
    try {
      CloseTable(table, true, false, false, false);
    } catch (...) {
      // The transaction wrote its changes already; a table that fails to close stays listed.
    }
  }
}

void TCairnDatabaseManager::StartTransaction(bool NoRemoteCall,
                                             const std::vector<std::string>* TablesList) {
  CheckNotReadOnly(ProperDatabaseName());
  if (InTransaction()) {
    TCairnErrorContext context;
    context.DatabaseName = ProperDatabaseName();
    FSessionManager.Engine().RaiseError(CAIRN_TRANSLOCK, context);
  }
  // The server is asked before any local state changes: if it refuses, the exception leaves this
  // side outside a transaction. With NoRemoteCall only the local state is started.
  if (IsRemote() && !NoRemoteCall) RemoteStartTransaction(TablesList);
  FTransaction->StartTransaction(TablesList);
  FireTransactionTrigger(TransactionStarted, TablesList);
}

void TCairnDatabaseManager::CommitTransaction(bool ForceFlush, bool ReleaseLocks,
                                              bool NoRemoteCall) {
  if (ReadOnly() || !InTransaction()) return;
  // A failure on the server leaves the local transaction running, so the caller can still commit
  // again or roll back.
  if (IsRemote() && !NoRemoteCall) RemoteCommitTransaction(ForceFlush, ReleaseLocks);
  FTransaction->CommitTransaction(ForceFlush, ReleaseLocks);
  // CommitTransaction(true, false) ends here: the transaction goes on, so its tables must stay
  // open and the committed trigger is not fired.
  if (!ReleaseLocks) return;
  CloseUnusedTables();
  FireTransactionTrigger(TransactionCommitted, nullptr);
}

void TCairnDatabaseManager::RollbackTransaction(bool NoRemoteCall) {
  if (ReadOnly() || !InTransaction()) return;
  if (IsRemote() && !NoRemoteCall) RemoteRollbackTransaction();
  FTransaction->RollbackTransaction();
  // Closing comes after the rollback, since CloseTable keeps a manager listed for as long as its
  // table is in a transaction.
  CloseUnusedTables();
  FireTransactionTrigger(TransactionRolledBack, nullptr);
}

void TCairnDatabaseManager::CheckTransaction() {
  // NoRemoteCall keeps its default of false, so for a remote database the server commits too.
  if (InTransaction()) CommitTransaction(true, true);
}

}  // namespace cairn

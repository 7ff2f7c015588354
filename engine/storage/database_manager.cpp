#include "engine/storage/database_manager.h"

#include <algorithm>

#include "engine/support/utils.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/storage/table_password.h"
#include "engine/storage/table_transaction.h"

namespace cairn {

std::string TrimTableName(std::string_view TableName) {
  const size_t first = TableName.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  const size_t last = TableName.find_last_not_of(' ');
  return std::string(TableName.substr(first, last - first + 1));
}

bool IsPlainTableName(std::string_view TableName) {
  if (TableName.empty()) return false;
  if (TableName.find_first_of("/\\:") != std::string_view::npos) return false;
  return TableName.find("..") == std::string_view::npos;
}

TCairnDatabaseManager::TCairnDatabaseManager(TCairnSessionManager& ASessionManager,
                                             std::string_view AName, std::string_view ADirectory)
    : FSessionManager(ASessionManager),
      FName(AName),
      FDirectory(ADirectory),
      FTransaction(std::make_unique<TCairnDatabaseTransaction>(*this)) {
  if (!FDirectory.empty() && FDirectory.back() != '/' && FDirectory.back() != '\\')
    FDirectory += '/';
}

TCairnDatabaseManager::~TCairnDatabaseManager() {
  try {
    FTransaction->RollbackTransaction();
  } catch (...) {
    // Closing goes on: the tables are rolled back one by one regardless.
  }
  // The tables give their locks back before the lock file closes.
  while (!FTableManagers.empty()) FTableManagers.pop_back();
}

bool TCairnDatabaseManager::GetInMemory() const {
  return IsMemoryDatabaseName(FName);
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

std::string TCairnDatabaseManager::GetTempTableName() {
  TCairnEngineManager& engine = FSessionManager.Engine();
  const std::string& extension = engine.DataExtension();
  const std::string fileName = engine.GetTempFileName(FDirectory, extension, GetInMemory(), false);
  if (fileName.empty()) return std::string();
  size_t cut = fileName.find_last_of("/\\");
  std::string name = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
  return name.substr(0, name.size() - extension.size());
}

std::string TCairnDatabaseManager::ProperDatabaseName() const {
  if (!FName.empty()) return FName;
  std::string directory = FDirectory;
  if (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\'))
    directory.pop_back();
  return directory;
}

TCairnDatabaseLockManager& TCairnDatabaseManager::LockManager() {
  if (!FLockManager) {
    auto manager = std::make_unique<TCairnDatabaseLockManager>(*this);
    manager->Open();
    FLockManager = std::move(manager);
  }
  return *FLockManager;
}

TCairnPasswordList& TCairnDatabaseManager::Passwords() {
  if (!FPasswords)
    FPasswords = std::make_unique<TCairnPasswordList>(FSessionManager.Engine().CodecHooks());
  return *FPasswords;
}

// ---- Tables

void TCairnDatabaseManager::RaiseTableInUse(std::string_view TableName) const {
  TCairnErrorContext context;
  context.DatabaseName = ProperDatabaseName();
  context.TableName = std::string(TableName);
  FSessionManager.Engine().RaiseError(CAIRN_OSEACCES, context);
}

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

TCairnTableManager* TCairnDatabaseManager::OpenTable(std::string_view TableName, bool IsExclusive,
                                                     bool DoHeaderChecks, bool IsSystemOpen) {
  const std::string name = TrimTableName(TableName);
  TableFileName(name, {});  // refuses names that leave the directory
  int32_t position = 0;
  if (FindTableManager(name, position)) {
    TCairnTableManager* table = FTableManagers[static_cast<size_t>(position)].get();
    const bool inUse = table->UseCount() > 0 || table->InTransaction();
    if ((table->Exclusive() && inUse) || (IsExclusive && inUse && !table->Exclusive()))
      RaiseTableInUse(name);
    // An unused table kept open is opened again in the mode asked for.
    if (!inUse && table->IsOpen() && table->Exclusive() != IsExclusive)
      table->CloseTable(true, true);
    if (!table->IsOpen()) table->SetExclusive(IsExclusive);
    table->OpenTable(IsSystemOpen, DoHeaderChecks);
    return table;
  }
  auto table = std::make_unique<TCairnTableManager>(*this, name);
  table->SetExclusive(IsExclusive);
  table->OpenTable(IsSystemOpen, DoHeaderChecks);
  TCairnTableManager* result = table.get();
  FTableManagers.insert(FTableManagers.begin() + position, std::move(table));
  FTransaction->JoinTransaction(*result);
  return result;
}

void TCairnDatabaseManager::CloseTable(TCairnTableManager* TableManager, bool IsSystemOpen) {
  auto it = std::find_if(FTableManagers.begin(), FTableManagers.end(),
                         [&](const auto& Table) { return Table.get() == TableManager; });
  if (it == FTableManagers.end()) {
    TCairnErrorContext context;
    context.DatabaseName = ProperDatabaseName();
    FSessionManager.Engine().RaiseError(CAIRN_OSENOENT, context);
  }
  TableManager->CloseTable(true, IsSystemOpen);
  if (TableManager->UseCount() == 0 && !TableManager->InTransaction() && !TableManager->IsOpen()) {
    FTransaction->RemoveTableManager(TableManager);
    FTableManagers.erase(it);
  }
}

TCairnTableManager* TCairnDatabaseManager::CreateTable(
    std::string_view TableName, const TCairnTableOptions& Options,
    std::span<const TCairnFieldDefinition> FieldDefinitions, int32_t NumberOfIndexes,
    std::span<const TCairnIndexDefinition> IndexDefinitions) {
  const std::string name = TrimTableName(TableName);
  TableFileName(name, {});
  TCairnIndexDefinitions definitions{};
  std::copy_n(IndexDefinitions.begin(), std::min(IndexDefinitions.size(), definitions.size()),
              definitions.begin());
  int32_t position = 0;
  TCairnTableManager* table = nullptr;
  std::unique_ptr<TCairnTableManager> made;
  if (FindTableManager(name, position)) {
    table = FTableManagers[static_cast<size_t>(position)].get();
    if (table->UseCount() > 0 || table->InTransaction()) RaiseTableInUse(name);
    table->CloseTable(true, true);
  } else {
    made = std::make_unique<TCairnTableManager>(*this, name);
    table = made.get();
  }
  table->SetExclusive(true);
  table->CreateTable(Options, FieldDefinitions, NumberOfIndexes, definitions);
  if (made) FTableManagers.insert(FTableManagers.begin() + position, std::move(made));
  return table;
}

void TCairnDatabaseManager::DeleteTable(std::string_view TableName) {
  const std::string name = TrimTableName(TableName);
  int32_t position = 0;
  if (FindTableManager(name, position)) {
    TCairnTableManager* table = FTableManagers[static_cast<size_t>(position)].get();
    if (table->UseCount() > 0 || table->InTransaction()) RaiseTableInUse(name);
    table->CloseTable(true, true);
    table->DeleteTable();
    FTransaction->RemoveTableManager(table);
    FTableManagers.erase(FTableManagers.begin() + position);
    return;
  }
  TCairnTableManager table(*this, name);
  table.DeleteTable();
}

void TCairnDatabaseManager::RenameTable(std::string_view TableName,
                                        TCairnDatabaseManager& NewDatabaseManager,
                                        std::string_view NewTableName, bool BackupExtensions) {
  const std::string name = TrimTableName(TableName);
  int32_t position = 0;
  if (FindTableManager(name, position)) {
    TCairnTableManager* table = FTableManagers[static_cast<size_t>(position)].get();
    if (table->UseCount() > 0 || table->InTransaction()) RaiseTableInUse(name);
    table->CloseTable(true, true);
    table->RenameTable(NewDatabaseManager, NewTableName, BackupExtensions);
    // Its files are no longer under this name; it is made again when the table is opened.
    FTransaction->RemoveTableManager(table);
    FTableManagers.erase(FTableManagers.begin() + position);
    return;
  }
  TCairnTableManager table(*this, name);
  table.RenameTable(NewDatabaseManager, NewTableName, BackupExtensions);
}

bool TCairnDatabaseManager::TableExists(std::string_view TableName) {
  const std::string name = TrimTableName(TableName);
  if (TCairnTableManager* table = FindTableManager(name); table != nullptr && table->IsOpen())
    return true;
  TCairnEngineManager& engine = FSessionManager.Engine();
  return engine.FileExists(TableFileName(name, engine.DataExtension()), GetInMemory(), false);
}

// ---- Transactions

void TCairnDatabaseManager::StartTransaction(const std::vector<std::string>* TablesList) {
  FTransaction->StartTransaction(TablesList);
}

void TCairnDatabaseManager::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  FTransaction->CommitTransaction(ForceFlush, ReleaseLocks);
}

void TCairnDatabaseManager::RollbackTransaction() {
  FTransaction->RollbackTransaction();
}

bool TCairnDatabaseManager::InTransaction() const {
  return FTransaction->InTransaction();
}

bool TCairnDatabaseManager::RestrictedTransaction() const {
  return FTransaction->RestrictedTransaction();
}

}  // namespace cairn

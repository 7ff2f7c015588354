#include "engine/storage/database_manager.h"

#include "engine/access/support/utils.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"

namespace cairn {

bool IsPlainTableName(std::string_view TableName) {
  if (TableName.empty()) return false;
  if (TableName.find_first_of("/\\:") != std::string_view::npos) return false;
  return TableName.find("..") == std::string_view::npos;
}

TCairnDatabaseManager::TCairnDatabaseManager(TCairnSessionManager& ASessionManager,
                                             std::string_view AName, std::string_view ADirectory)
    : FSessionManager(ASessionManager), FName(AName), FDirectory(ADirectory) {
  if (!FDirectory.empty() && FDirectory.back() != '/' && FDirectory.back() != '\\')
    FDirectory += '/';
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

}  // namespace cairn

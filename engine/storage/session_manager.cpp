#include "engine/storage/session_manager.h"

#include <algorithm>

#include "engine/support/os_layer.h"
#include "engine/support/utils.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"

namespace cairn {

TCairnSessionManager::TCairnSessionManager(TCairnEngineManager& AEngine)
    : FEngine(AEngine), FPrivateDirectory(GetTempDirectory()) {}

TCairnSessionManager::~TCairnSessionManager() = default;

int32_t TCairnSessionManager::GetProgressPercent() const {
  return FProgressSteps <= 0 ? 100 : 100 / FProgressSteps;
}

std::string TCairnSessionManager::GetPrivateDirectory() const {
  std::string result = FPrivateDirectory;
  if (!result.empty() && result.back() != '/' && result.back() != '\\') result += '/';
  return result;
}

TCairnDatabaseManager* TCairnSessionManager::OpenDatabase(std::string_view DatabaseName,
                                                          std::string_view DatabasePath) {
  std::string directory(DatabasePath);
  if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') directory += '/';
  for (TOpenDatabase& open : FDatabases)
    if (CompareTextNoCase(open.Database->Name(), DatabaseName) == 0 &&
        CompareTextNoCase(open.Database->Directory(), directory) == 0) {
      ++open.UseCount;
      return open.Database.get();
    }
  FDatabases.push_back(
      {std::make_unique<TCairnDatabaseManager>(*this, DatabaseName, directory), 1});
  return FDatabases.back().Database.get();
}

void TCairnSessionManager::CloseDatabase(TCairnDatabaseManager* ExistingDatabaseManager) {
  auto it = std::find_if(FDatabases.begin(), FDatabases.end(), [&](const TOpenDatabase& open) {
    return open.Database.get() == ExistingDatabaseManager;
  });
  if (it == FDatabases.end()) return;
  if (--it->UseCount <= 0) FDatabases.erase(it);
}

}  // namespace cairn

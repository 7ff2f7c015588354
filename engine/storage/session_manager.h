#pragma once
// An engine session as the storage layer sees it: its settings for locking, flushing and change
// detection, its private directory and the databases it has open. The engine manager owns the
// sessions; the remote side of a session and its passwords are added by the session layer.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/base_object.h"

namespace cairn {

class TCairnEngineManager;
class TCairnDatabaseManager;

class TCairnSessionManager : public TCairnBaseObject {
 public:
  explicit TCairnSessionManager(TCairnEngineManager& AEngine);
  ~TCairnSessionManager() override;
  TCairnSessionManager(const TCairnSessionManager&) = delete;
  TCairnSessionManager& operator=(const TCairnSessionManager&) = delete;

  TCairnEngineManager& Engine() const { return FEngine; }

  // The database of a directory, or the in-memory database for the name "Memory", opened on
  // first use; each call counts a use that CloseDatabase releases.
  TCairnDatabaseManager* OpenDatabase(std::string_view DatabaseName, std::string_view DatabasePath);
  void CloseDatabase(TCairnDatabaseManager* ExistingDatabaseManager);

  // 100 div the progress step count; 100 when the count is 0.
  int32_t GetProgressPercent() const;
  int32_t ProgressSteps() const { return FProgressSteps; }
  void SetProgressSteps(int32_t Value) { FProgressSteps = Value; }
  // The directory for work and temporary tables, ending with a path separator.
  std::string GetPrivateDirectory() const;
  void SetPrivateDirectory(std::string_view Value) { FPrivateDirectory = Value; }
  // Set while the engine runs an application handler for this session (a trigger, a server
  // procedure); such calls do not count as a remote client's.
  bool InsideEngine() const { return FInsideEngine; }
  void SetInsideEngine(bool Value) { FInsideEngine = Value; }

  bool FIsRemote = false;
  bool FIsEncrypted = false;
  bool FConnected = true;
  double FRemoteEngineVersion = 0;
  uint8_t FLockProtocol = 0;  // 0 pessimistic, 1 optimistic
  uint8_t FLockRetries = 15;
  uint16_t FLockWait = 100;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  int32_t FSessionLastAutoInc = 0;

 private:
  struct TOpenDatabase {
    std::unique_ptr<TCairnDatabaseManager> Database;
    int32_t UseCount;
  };

  TCairnEngineManager& FEngine;
  int32_t FProgressSteps = 0;
  bool FInsideEngine = false;
  std::string FPrivateDirectory;
  std::vector<TOpenDatabase> FDatabases;
};

}  // namespace cairn

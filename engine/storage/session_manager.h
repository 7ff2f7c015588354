#pragma once
// The engine side of one session: the settings every database, table, cursor and statement of the
// session reads (locking, change detection, flushing, progress steps, the private directory), the
// table passwords the session knows, its open databases shared by use count, the hooks through
// which the engine asks the application, and for a remote session its connection to the server.
//
// The storage layer reads the lock, change-detection and flush fields directly; their setters add
// the resend rule of a logged-in remote session. The remote branches (passwords, opening and
// closing databases, the session parameters) are in engine/access/session_remote.cpp; the
// connection itself is any TCairnRemoteSession the session is given.
//
// Thread contract: a session belongs to the thread that uses it, and its local state (passwords,
// databases, settings) takes no lock. Only the connection is shared, with the ping thread: every
// remote request holds it between StartRemoteRequest and EndRemoteRequest.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/database_events.h"
#include "engine/storage/signature.h"
#include "engine/storage/table_password.h"
#include "engine/support/base_object.h"
#include "engine/support/threads.h"

namespace cairn {

class TCairnEngineManager;
class TCairnDatabaseManager;
class TCairnRemoteSession;
struct TCairnFieldDefinition;

class TCairnSessionManager;
// True when the handler supplied a password (through AddPassword) that should be tried.
using TCairnSessionPasswordEvent = std::function<bool(TCairnSessionManager& Session)>;
using TCairnGetPathEvent = std::function<void(std::string_view DatabaseName, std::string& Path)>;
using TCairnGetRightsEvent = std::function<void(std::string_view DatabaseName, int32_t& Rights)>;
// Raises when the session's user lacks the right (a database right's ordinal).
using TCairnCheckRightsEvent =
    std::function<void(TCairnDatabaseManager& DatabaseManager, uint8_t RightToCheck)>;
using TCairnProcedureProgressEvent =
    std::function<void(std::string_view Status, uint16_t PercentDone, bool& Abort)>;
using TCairnRemoveCursorEvent = std::function<void(TCairnDatabaseCursor& Cursor)>;
using TCairnRemoveStatementEvent = std::function<void(TCairnDatabaseStatement& Statement)>;

class TCairnSessionManager : public TCairnBaseObject, public TCairnPasswordSource {
 public:
  static constexpr int32_t DatabaseHandleCapacity = 512;
  static constexpr uint16_t DefaultProgress = 20;
  static constexpr int32_t DefaultPort = 12005;
  // The server versions (times 10,000) from which request 60 carries the keep-open flag.
  static constexpr int32_t KeepSharedTablesOpenVersion = 41700;

  explicit TCairnSessionManager(TCairnEngineManager& AEngine);
  // Resets every open database twice (first without, then with its cursors), frees the callback
  // object, lets the connection go and frees the databases and the passwords. Logging out is the
  // caller's business before.
  ~TCairnSessionManager() override;
  TCairnSessionManager(const TCairnSessionManager&) = delete;
  TCairnSessionManager& operator=(const TCairnSessionManager&) = delete;

  TCairnEngineManager& Engine() const { return FEngine; }
  // The server names its sessions user name + "_" + session handle.
  const std::string& Name() const { return FName; }
  void SetName(std::string_view Value) { FName = Value; }

  // ---- Settings that a logged-in remote session sends to the server again when they change
  // (request 40); an unchanged value sends nothing.

  void SetLockRetries(uint8_t Value);
  void SetLockWait(uint16_t Value);
  // 0 pessimistic, 1 optimistic.
  void SetLockProtocol(uint8_t Value);
  void SetStrictChangeDetection(bool Value);
  void SetForceBufferFlush(bool Value);
  uint16_t Progress() const { return FProgress; }
  void SetProgress(uint16_t Value);
  // The smallest change of percentage between two progress events: 100 div Progress, 100 when
  // Progress is 0.
  int32_t GetProgressPercent() const;

  // ---- Connection settings: taken only while not connected

  bool IsRemote() const { return FIsRemote; }
  void SetIsRemote(bool Value);
  bool IsEncrypted() const { return FIsEncrypted; }
  void SetIsEncrypted(bool Value);
  const std::string& EncryptPassword() const { return FEncryptPassword; }
  void SetEncryptPassword(std::string_view Value);
  const std::string& Host() const { return FHost; }
  void SetHost(std::string_view Value) { FHost = Value; }
  const std::string& Address() const { return FAddress; }
  void SetAddress(std::string_view Value) { FAddress = Value; }
  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value) { FPort = Value; }
  const std::string& Service() const { return FService; }
  void SetService(std::string_view Value) { FService = Value; }
  const std::string& UserName() const { return FUserName; }
  void SetUserName(std::string_view Value) { FUserName = Value; }

  // ---- The connection of a remote session. The session owns it; the remote client of the
  // access layer provides it, tests a scripted one. Its own state tells whether it is up.

  void SetConnection(std::unique_ptr<TCairnRemoteSession> Value);
  TCairnRemoteSession* Connection() const { return FConnection.get(); }
  // The connection of a remote session; 11280 naming the server when it has none.
  TCairnRemoteSession& RemoteConnection() const;
  bool Connected() const;
  // Set by the login and logout of the connection.
  bool LoggedIn() const { return FLoggedIn; }
  void SetLoggedIn(bool Value) { FLoggedIn = Value; }
  // Times 10,000 (45000 is 4.50); 0 without a connection.
  int32_t RemoteEngineVersion() const;
  int32_t RemoteEngineBuildNumber() const;
  // Empty for a local session; else Host when set, else Address. Connection errors name it.
  std::string GetRemoteLocation() const;
  // Request 40 with the current settings, under the connection's lock without a connection
  // check (engine/access/session_remote.cpp).
  void SetSessionParams();

  // ---- Directories and the engine's own calls

  // The stored directory when set, else the current one; ends with a path separator.
  std::string GetPrivateDirectory() const;
  // Trimmed, with a separator added to a non-empty text; empty clears it. A change lets the
  // database of the old directory go (OpenPrivateDatabase).
  void SetPrivateDirectory(std::string_view Value);
  // The database of the private directory (the tables of canned results), opened at its first
  // use and held by the session from then on, so that its directory is not opened, listed and
  // locked for every statement again; with one more use for the caller, who closes it as any
  // (CloseDatabase).
  TCairnDatabaseManager* OpenPrivateDatabase();
  // Set while the engine runs an application handler for the session (a trigger, a server
  // procedure). Setting it saves the password handler, clearing it puts the saved one back.
  bool InsideEngine() const { return FInsideEngine; }
  void SetInsideEngine(bool Value);
  // A server engine serving a client, outside the engine's own calls.
  bool IsServer() const;

  // ---- Passwords. A remote session sends them to the server (80, 90, 100) and keeps none; a
  // password travels only over an encrypted connection (11277 otherwise).

  void AddPassword(std::string_view Value);
  void DeletePassword(std::string_view Value);
  void DeleteAllPasswords();
  bool CheckForPassword(std::string_view Value) const;
  TCairnPassword* GetDataPassword(std::string_view Value) override;
  TCairnPassword* FindPasswordByDigest(const TMD5Digest& StoredDigest) override;
  // The password handler's answer; false without one.
  bool AskForPassword() override;
  const TCairnPasswordList& PasswordList() const { return FPasswordList; }
  const TCairnSessionPasswordEvent& OnPassword() const { return FOnPassword; }
  void SetOnPassword(TCairnSessionPasswordEvent Value) { FOnPassword = std::move(Value); }

  // ---- Databases

  // The database of a directory, the in-memory database ("Memory" in any case, its directory
  // empty without a path) or a server's named database, shared by use count. Locally a database
  // of the same directory (and, with CompareNames, the same name) is reused. A remote session
  // asks the server (request 60) only for a database it does not hold yet; with NoRemoteCall it
  // asks nothing.
  TCairnDatabaseManager* OpenDatabase(std::string_view DatabaseName, std::string_view DatabasePath,
                                      bool KeepSharedTablesOpen = false, bool NoRemoteCall = false,
                                      bool CompareNames = true);
  // Releases one use; the last one unregisters, tells the server (request 70, whose failure is
  // ignored), resets and frees the database.
  void CloseDatabase(TCairnDatabaseManager* ExistingDatabaseManager, bool NoRemoteCall = false);
  bool HasOpenDirectories() const;
  // The open databases in handle order.
  std::vector<TCairnDatabaseManager*> DatabaseManagers() const;
  // Every open database's stepped progress, and the handlers of its cursors and statements.
  void SetDatabaseEventHandlers(const TCairnDatabaseEventHandlers& Handlers);

  // ---- The server's hooks: each does nothing without its handler

  void DoGetPath(std::string_view DatabaseName, std::string& Path);
  void DoGetRights(std::string_view DatabaseName, int32_t& Rights);
  void DoCheckRights(TCairnDatabaseManager& DatabaseManager, uint8_t RightToCheck);
  void DoProcedureProgress(std::string_view Status, uint16_t PercentDone, bool& Abort);
  void DoRemoveCursor(TCairnDatabaseCursor& Cursor);
  void DoRemoveStatementManager(TCairnDatabaseStatement& Statement);
  // A server procedure run for this session through the engine, with empty outputs first.
  void ServerProcedure(std::string_view ProcedureName, uint16_t InParamCount,
                       std::span<const TCairnFieldDefinition* const> InParamDefinitions,
                       std::span<const uint8_t> InRecordBuffer,
                       std::span<const std::vector<uint8_t>> InBlobBuffers, uint16_t& OutParamCount,
                       std::vector<TCairnFieldDefinition>& OutParamDefinitions,
                       std::vector<uint8_t>& OutRecordBuffer, uint16_t& OutBlobCount,
                       std::vector<std::vector<uint8_t>>& OutBlobBuffers);

  void SetOnGetPath(TCairnGetPathEvent Value) { FOnGetPath = std::move(Value); }
  void SetOnGetRights(TCairnGetRightsEvent Value) { FOnGetRights = std::move(Value); }
  void SetOnCheckRights(TCairnCheckRightsEvent Value) { FOnCheckRights = std::move(Value); }
  void SetOnProcedureProgress(TCairnProcedureProgressEvent Value) {
    FOnProcedureProgress = std::move(Value);
  }
  void SetOnRemoveCursor(TCairnRemoveCursorEvent Value) { FOnRemoveCursor = std::move(Value); }
  // Called just before a database of this session is freed, while it can still be used.
  void SetOnFreeDatabase(std::function<void(TCairnDatabaseManager&)> Value) {
    FOnFreeDatabase = std::move(Value);
  }
  void SetOnRemoveStatementManager(TCairnRemoveStatementEvent Value) {
    FOnRemoveStatementManager = std::move(Value);
  }

  // An object the application hangs on the session; freed with it.
  TCairnBaseObject* CallbackSessionObject() const { return FCallbackSessionObject.get(); }
  void SetCallbackSessionObject(std::unique_ptr<TCairnBaseObject> Value) {
    FCallbackSessionObject = std::move(Value);
  }

  // ---- Read by the storage, cursor and statement layers (the setters above add the resend rule)

  bool FIsRemote = false;
  uint8_t FLockProtocol = 0;  // 0 pessimistic, 1 optimistic
  uint8_t FLockRetries = 15;
  uint16_t FLockWait = 100;  // milliseconds between lock tries
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  // The last auto-increment value the session assigned.
  int32_t FSessionLastAutoInc = 0;

 private:
  // Stores a changed value and sends the session parameters again (the resend rule).
  template <class T>
  void ChangeSetting(T& Setting, T Value);
  void ResendSessionParams();
  TCairnDatabaseManager* FindDatabase(const std::function<bool(TCairnDatabaseManager&)>& Match);
  // Both names trimmed, without regard to case.
  TCairnDatabaseManager* FindDatabaseByName(std::string_view Name);
  TCairnDatabaseManager* RegisterDatabase(std::unique_ptr<TCairnDatabaseManager> Database,
                                          bool KeepSharedTablesOpen);
  // The remote branches (engine/access/session_remote.cpp).
  TCairnDatabaseManager* OpenRemoteDatabase(std::string_view DatabaseName,
                                            bool KeepSharedTablesOpen);
  void RemoteCloseDatabase(TCairnDatabaseManager& Database);
  void RemotePasswordRequest(uint16_t RequestCode, std::string_view Value);
  void ResetDatabases(bool AResetCursors) noexcept;

  TCairnEngineManager& FEngine;
  std::string FName;
  std::string FPrivateDirectory;
  // The session's own use of the private directory's database; null until the first.
  TCairnDatabaseManager* FPrivateDatabase = nullptr;
  void ReleasePrivateDatabase();
  uint16_t FProgress = DefaultProgress;
  TCairnPasswordList FPasswordList;
  bool FInsideEngine = false;
  TCairnSessionPasswordEvent FOnPassword;
  TCairnSessionPasswordEvent FSaveOnPassword;
  bool FIsEncrypted = false;
  // The built-in one, so that a client and a server that keep their defaults agree.
  std::string FEncryptPassword{DEFAULT_ENCRYPTION_PASSWORD};
  std::string FHost;
  std::string FAddress = "127.0.0.1";
  int32_t FPort = DefaultPort;
  std::string FService;
  std::string FUserName;
  bool FLoggedIn = false;
  TCairnGetPathEvent FOnGetPath;
  TCairnGetRightsEvent FOnGetRights;
  TCairnCheckRightsEvent FOnCheckRights;
  TCairnProcedureProgressEvent FOnProcedureProgress;
  TCairnRemoveCursorEvent FOnRemoveCursor;
  std::function<void(TCairnDatabaseManager&)> FOnFreeDatabase;
  TCairnRemoveStatementEvent FOnRemoveStatementManager;
  std::unique_ptr<TCairnBaseObject> FCallbackSessionObject;
  std::unique_ptr<TCairnRemoteSession> FConnection;
  // Declared last: the databases go before the connection and the passwords they use.
  TCairnHandleObjects FDatabaseManagers{DatabaseHandleCapacity};
};

}  // namespace cairn

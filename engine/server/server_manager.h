#pragma once
// The database server itself: one per engine that runs as a server, made by the engine's
// Initialize through the factory InstallServerManagerFactory installs. It owns the configuration
// (loaded from its file at creation), the session registry, the two listeners (main and
// administration, server_listener.h), the dead-session timer and the scheduled-event timer, and
// writes the server log by handing each record to the engine's host log event.
//
// Thread contract. Any thread may call any public operation. Locks, in the order they are taken:
// the registry lock (read for lookups and scans, write for adding and removing sessions and for
// the in-memory purge; never held while a request runs or while waiting), then a session's lock
// (only tried, 1 ms at a time, under the registry lock), then the configuration's lock, and the
// log lock last of all. Lookups by handle give up after their wait with 10243.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/connection_gate.h"
#include "engine/server/server_config.h"
#include "engine/server/server_listener.h"
#include "engine/server/server_log.h"
#include "engine/server/server_session.h"
#include "engine/storage/compression.h"
#include "engine/storage/server_services.h"
#include "engine/support/threads.h"

namespace cairn {
class TCairnEngineManager;
}

namespace cairn::server {

class TCairnScheduledEventThread;

inline constexpr int32_t MaxServerSessions = 4096;
// How long lookups by handle wait for a busy session, in ms.
inline constexpr uint32_t SessionLockWait = 2000;
inline constexpr int32_t ScheduledEventInterval = 60000;
// How often dead sessions are looked at for a transaction or locks to roll back, in ms.
inline constexpr int32_t DeadWorkCheckInterval = 1000;
inline constexpr std::string_view DefaultConfigFileName = "dazoro";
inline constexpr std::string_view ConfigFileExtension = ".scf";

// What the host gives its server beyond the engine's server settings.
struct TCairnServerOptions {
  // The password of the administrator a server without a configuration file starts with.
  std::string DefaultAdminPassword{DefaultAdministratorPassword};
  // Makes the listeners; without one the listeners accept nothing.
  TCairnServerListenerFactory ListenerFactory;
  // Files the server keeps for itself besides its configuration (its log): no client request
  // may name them.
  std::vector<std::string> ServerFiles;
  // The limits on clients (server_config.h).
  TCairnServerLimits Limits;
};

class TCairnServerManager : public ::cairn::TCairnServerManager {
 public:
  // Reads the configuration file: a file that exists but cannot be read raises (9217) and no
  // server is made. An empty encryption or configuration password means the built-in default;
  // while a built-in password is in use a warning is logged, never the password.
  TCairnServerManager(TCairnEngineManager& Engine, const TCairnServerArguments& Arguments,
                      const TCairnServerOptions& Options = {});
  ~TCairnServerManager() override;
  TCairnServerManager(const TCairnServerManager&) = delete;
  TCairnServerManager& operator=(const TCairnServerManager&) = delete;

  TCairnEngineManager& Engine() const { return FEngine; }
  const std::vector<std::string>& ServerFiles() const { return FServerFiles; }
  std::string Name() const override { return FName; }
  const std::string& Description() const { return FDescription; }
  const std::string& ConfigFileName() const { return FConfigFileName; }
  TCairnServerConfiguration& Configuration() override { return *FConfiguration; }
  TCairnThreadTimer& DeadSessionTimer() override { return FDeadSessionTimer; }
  TCairnThreadTimer& ScheduledEventTimer() { return FScheduledEventTimer; }
  const std::string& MainAddress() const { return FMainAddress; }
  int32_t MainPort() const { return FMainPort; }
  int32_t MainThreadCacheSize() const { return FMainThreadCacheSize; }
  const std::string& AdminAddress() const { return FAdminAddress; }
  int32_t AdminPort() const { return FAdminPort; }
  int32_t AdminThreadCacheSize() const { return FAdminThreadCacheSize; }
  bool EncryptedOnly() const { return FEncryptedOnly; }
  // The connection cipher state; each connection starts from a copy of it.
  TCairnCryptoData EncryptionData() const { return FEncryptionData; }
  // The ports the listeners listen on: the one the system chose when port 0 was asked for, the
  // configured one while a listener is closed.
  int32_t ListeningMainPort();
  int32_t ListeningAdminPort();
  TCairnServerListener& MainListener() { return *FMainServer; }
  TCairnServerListener& AdminListener() { return *FAdminServer; }

  // ---- Listeners

  // Starting the main listener when it runs already does nothing.
  void StartMainServer() override;
  void StopMainServer() override;
  void StartAdminServer() override;
  void StopAdminServer() override;
  bool Stopped() const;

  // ---- Log

  void LogEvent(TLogCategory Category, TLogEventType EventType, int32_t SessionHandle,
                uint32_t ThreadID, uint16_t RequestCode, std::string_view UserName, bool Encrypted,
                std::string_view Address, std::string_view UniqueID, int64_t ClientVersion,
                int64_t ServerVersion, std::string_view Text, double DateTime);
  // An entry with no connection, session or client.
  void LogEvent(TLogCategory Category, TLogEventType EventType, std::string_view Text);
  // An entry with the connection's details and the session's handle, user and unique ID.
  void LogEvent(TLogCategory Category, TLogEventType EventType,
                const TCairnSessionConnection& Connection, int32_t SessionHandle,
                std::string_view UserName, std::string_view UniqueID, std::string_view Text);
  int32_t GetLogCount();
  TCairnLogRecord GetLogRecord(int32_t Number);

  // ---- Status

  double GetUTCDateTime() override;
  // Whole seconds since the main listener started; -1 while it is stopped.
  int64_t GetUpTime() override;
  double GetMemoryUsage() override { return 0; }
  int32_t GetServerSessionCount() override;
  int32_t GetConnectedServerSessionCount() override;
  bool GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID, double& CreatedOn,
                            double& LastConnectedOn, std::string& SessionUserName,
                            std::string& SessionUserAddress, bool& IsEncryptedSession,
                            std::string& LastUserAddress) override;
  // The connections of the listener (administration or main) that have not logged in yet.
  TCairnPendingConnections& PendingConnections(bool Administration) {
    return FPending[Administration ? 1 : 0];
  }
  // Logs how many of the listener's connections not logged in were closed to make room since
  // last told: at once the first time, then once a minute, and with Final whatever is left.
  void LogClosedForRoom(bool Administration, bool Final);
  // Failed logins by address and user name, and the password checks under way, of both
  // listeners.
  TCairnLoginThrottle& LoginThrottle() { return FLoginThrottle; }
  TCairnPasswordChecks& PasswordChecks() { return FPasswordChecks; }

  // Client sessions connected and logged in.
  int32_t GetLoggedInConnectedSessionCount();
  // True while fewer logged-in client sessions are connected than the configuration allows.
  bool CheckMaxConnections();
  // Held around a login's check of the connection limit and the login itself, so that logins
  // at once cannot all pass the same last place.
  std::mutex& LoginSection() { return FLoginSection; }

  // ---- Session registry

  // Registers the session under the lowest free handle, locked when asked. A full registry
  // raises the handle table's capacity error and frees the session.
  TCairnBaseSession* AddSession(std::unique_ptr<TCairnBaseSession> Session, bool AcquireLock);
  // Unregisters the session (releasing its lock when asked) and hands it back; null when it was
  // not registered.
  std::unique_ptr<TCairnBaseSession> RemoveSession(TCairnBaseSession* Session, bool ReleaseLock);
  void LockSession(TCairnBaseSession& Session, uint32_t WaitTimeout);
  bool TryLockSession(TCairnBaseSession& Session, uint32_t WaitTimeout);
  void UnlockSession(TCairnBaseSession& Session);
  // The one lookup behind every access by handle. With AcquireLock the session is locked and
  // must match the identity given (unique ID, else process and thread, else anything); a busy
  // session is retried until WaitTimeout ms have passed (then 10243), and with CancelIfBusy its
  // connection is closed first when the identity matches.
  bool FindAndLockSession(int32_t Handle, TCairnBaseSession*& Session, uint32_t ClientThread,
                          std::string_view ClientProcess, std::string_view ClientUniqueID,
                          bool CancelIfBusy, uint32_t WaitTimeout, bool AcquireLock);
  void BeginSessionScan();
  // The next session after Handle. Administration sessions come unlocked; client sessions are
  // locked when Lock is set (and not ExcludedHandle), retried until WaitTimeout (then 10243).
  // A session that comes unlocked may be used only between BeginSessionScan and EndSessionScan.
  bool NextSession(int32_t& Handle, TCairnBaseSession*& Session, int32_t ExcludedHandle, bool Lock,
                   uint32_t WaitTimeout);
  void EndSessionScan();
  void FreeAllSessions();

  // ---- Client sessions

  // A new session attached to the connection, returned locked; the caller unlocks it.
  TCairnServerSession* ConnectServerSession(TCairnSessionConnection& Connection);
  // The client session of the handle; null for none or an administration session.
  TCairnServerSession* AcquireServerSession(int32_t Handle, bool AcquireLock);
  bool ReconnectServerSession(TCairnSessionConnection& Connection, int32_t Handle,
                              TCairnServerSession*& Session);
  void LoginServerSession(TCairnServerSession& Session, std::string_view UserName);
  // The session's connection is closed; a session without a user is freed, one with a user
  // stays as a dead session. False for no client session of that handle.
  bool DisconnectServerSession(int32_t SessionID) override;
  // The same at the end of a connection, only while that connection still serves the session:
  // once the session was removed or taken over, its handle may already be another client's.
  bool DisconnectServerSession(int32_t SessionID, const TCairnSessionConnection& Connection);
  // Logs the session out and frees it. False for no client session of that handle.
  bool RemoveServerSession(int32_t SessionID) override;

  // ---- Administration sessions

  TCairnAdminSession* ConnectAdminSession(TCairnSessionConnection& Connection);
  TCairnAdminSession* AcquireAdminSession(int32_t Handle, bool AcquireLock);
  bool ReconnectAdminSession(TCairnSessionConnection& Connection, int32_t Handle,
                             TCairnAdminSession*& Session);
  void LoginAdminSession(TCairnAdminSession& Session, std::string_view UserName);
  bool DisconnectAdminSession(int32_t SessionID);
  bool DisconnectAdminSession(int32_t SessionID, const TCairnSessionConnection& Connection);
  bool RemoveAdminSession(int32_t SessionID);

  // ---- Host notifications

  TCairnServerUserData DisplayConnect(bool IsEncrypted, std::string_view Address);
  void DisplayReconnect(bool IsEncrypted, std::string_view Address, TCairnBaseObject* UserData);
  void DisplayLogin(std::string_view UserName, TCairnBaseObject* UserData);
  void DisplayLogout(TCairnServerUserData& UserData);
  void DisplayDisconnect(TCairnBaseObject* UserData, std::string_view LastAddress);

  // ---- In-memory files

  // Deletes every in-memory file whose name with path matches the Windows mask; a file that
  // cannot be deleted is skipped.
  void DeleteMemoryFiles(std::string_view Mask);
  void DeleteAllMemoryFiles();
  // Deletes the table files (data, index and BLOB files in each of their forms) directly in the
  // in-memory directory, ignoring files that cannot be deleted.
  void DeleteMemoryArea(std::string_view Directory);
  // A registered client session has the in-memory directory (ignoring case).
  bool MemoryAreaInUse(std::string_view Directory);

  // ---- Timers

  // The dead-session clean-up: with no client session left every in-memory file goes; a dead
  // client session that holds a transaction or a lock is rolled back and removed once it has
  // been dead for DeadWorkTimeout; other dead client sessions beyond MaxDeadSessions or older
  // than DeadSessionExpires, and dead administration sessions older than DeadSessionExpires, are
  // removed. Busy sessions are passed over.
  void RemoveDeadSessions();
  // The dead client sessions holding a transaction or a lock for DeadWorkTimeout are rolled
  // back and removed; the dead-work timer's work, every second while dead sessions may be left.
  void RollBackDeadWork();
  // The connected client sessions idle inside a transaction for the idle-transaction time-out
  // are rolled back (their next request is told); the dead-work timer's work too, every second.
  void RollBackIdleTransactions();
  // Starts a runner for every scheduled event that is due now.
  void CheckScheduledEvents();
  // Marks the event in progress and runs it on a thread of its own; nothing when it is gone.
  void StartScheduledEvent(std::string_view EventName);
  // Waits for every runner started so far to end.
  void WaitForScheduledEvents();

 private:
  enum TSessionLookup : uint8_t { slFound, slBusy, slNone };

  // One try of NextSession; on slBusy Handle is the busy session's.
  TSessionLookup NextSessionStep(int32_t& Handle, TCairnBaseSession*& Session,
                                 int32_t ExcludedHandle, bool Lock, bool LockAdminSessions);
  template <class TSession>
  TSession* ConnectSession(TCairnSessionConnection& Connection);
  template <class TSession>
  TSession* AcquireSession(int32_t Handle, bool AcquireLock);
  template <class TSession>
  bool ReconnectSession(TCairnSessionConnection& Connection, int32_t Handle, TSession*& Session);
  // The session of the handle, locked, when it is of the kind; a busy one has its connection
  // closed so that it lets go. With Only, just while that connection serves the session, and a
  // busy one is waited for instead.
  template <class TSession>
  TSession* TakeSession(int32_t Handle, const TCairnSessionConnection* Only = nullptr);
  // Logs the end of the session's connection and counts its user's connection out; the
  // connection, null when there was none.
  TCairnSessionConnection* EndConnection(TCairnBaseSession& Session, const TCairnSessionInfo& Info,
                                         std::string_view ClosedText);
  template <class TSession>
  bool DisconnectSession(int32_t Handle, std::string_view ClosedText,
                         const TCairnSessionConnection* Only = nullptr);
  template <class TSession>
  bool RemoveSessionByHandle(int32_t Handle, std::string_view ClosedText,
                             std::string_view LogoutText);
  void LoginSession(TCairnBaseSession& Session, std::string_view UserName);
  // Frees a locked session, logging and swallowing a failure with the given text.
  void FreeSession(TCairnBaseSession* Session, TLogEventType EventType,
                   std::string_view FailureText);
  void RemoveDeadSession(TCairnBaseSession& Session, std::string_view RemovedText);
  // A dead client session (locked) holding work for its time is removed (true, its lock gone
  // with it); one holding work not yet that long sets Waiting.
  bool RemoveDeadSessionHoldingWork(TCairnBaseSession& Session, double Now, bool& Waiting);
  void PurgeMemoryFilesWhenIdle();
  void LogListener(TLogEventType EventType, std::string_view What, const std::string& Address,
                   int32_t Port);
  void WarnOfDefaultPasswords(bool DefaultEncryptionPassword);
  void ReapScheduledEvents(bool WaitForAll);

  TCairnEngineManager& FEngine;
  std::string FName;
  std::string FDescription;
  std::string FConfigFileName;
  std::vector<std::string> FServerFiles;
  std::unique_ptr<TCairnServerConfiguration> FConfiguration;
  std::string FMainAddress;
  int32_t FMainPort;
  int32_t FMainThreadCacheSize;
  std::string FAdminAddress;
  int32_t FAdminPort;
  int32_t FAdminThreadCacheSize;
  std::unique_ptr<TCairnServerListener> FMainServer;
  std::unique_ptr<TCairnServerListener> FAdminServer;
  bool FEncryptedOnly;
  TCairnCryptoData FEncryptionData;
  // Guards the running state of the main listener; re-entrant for the host's start and stop
  // events.
  mutable TCairnCriticalSection FServerSection;
  double FStartTime = 0;
  bool FStopped = true;
  TCairnReadWriteLock FSessionsLock;
  TCairnHandleObjects FSessions;
  TCairnCriticalSection FLogSection;
  std::mutex FLoginSection;
  // The connections not logged in yet, by listener (0 main, 1 administration).
  std::array<TCairnPendingConnections, 2> FPending;
  TCairnLoginThrottle FLoginThrottle;
  TCairnPasswordChecks FPasswordChecks;
  std::mutex FEventThreadsSection;
  std::vector<std::unique_ptr<TCairnScheduledEventThread>> FEventThreads;
  // Set when a session lost its connection; the dead-work timer clears it.
  std::atomic<bool> FSessionsMayBeDead{false};
  // Last, so that their threads end before anything they use.
  TCairnThreadTimer FDeadSessionTimer;
  TCairnThreadTimer FDeadWorkTimer;
  TCairnThreadTimer FScheduledEventTimer;
};

// Installs the maker of this server as the engine's server factory.
void InstallServerManagerFactory(TCairnEngineManager& Engine, TCairnServerOptions Options = {});

}  // namespace cairn::server

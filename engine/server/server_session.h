#pragma once
// The server's sessions. A session is registered in the server manager's session registry under
// its handle (1 to 4096) and is connected while a connection serves it, dead when a logged-in
// session lost its connection (its client may reconnect), or new while connected without a user.
// Client sessions (of the main listener) own an engine session; administration sessions own
// nothing.
//
// The connection serving a session is seen through TCairnSessionConnection, which the
// listeners' connection threads implement.
//
// Thread contract: the connection thread holds the session's registry lock for each request;
// Connect, Disconnect and the Display events run under that lock. The descriptive state (user,
// addresses, times, connection) is also guarded by a small lock of its own, so that counts,
// listings and a cancel from another thread (which hold no session lock) read it safely.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/server_admin.h"
#include "engine/support/threads.h"

namespace cairn {
class TCairnCursor;
class TCairnDatabaseCursor;
class TCairnStatementManager;
class TCairnDatabaseManager;
class TCairnSessionManager;
}  // namespace cairn

namespace cairn::server {

class TCairnServerManager;

// What a session needs of the connection that serves it.
class TCairnSessionConnection {
 public:
  virtual ~TCairnSessionConnection() = default;

  virtual std::string ClientAddress() const = 0;
  // The client's process identification (computer name and process number) and thread tag.
  virtual std::string ClientProcess() const = 0;
  virtual uint32_t ClientThread() const = 0;
  virtual std::string ClientUniqueID() const = 0;
  virtual bool ClientEncrypted() const = 0;
  // The client engine's version times 10000.
  virtual int64_t ClientVersion() const = 0;
  // The system id of the thread serving the connection, and the request it serves (0 none),
  // for the log.
  virtual uint32_t ThreadID() const = 0;
  virtual uint16_t RequestCode() const = 0;
  // The session this connection serves: its handle, 0 for none.
  virtual void SetSessionHandle(int32_t Handle) = 0;
  // Closes the connection; safe from any thread, it ends a request waiting on the socket. It is
  // called with the session's state lock held, so it must not wait for the session.
  virtual void CloseConnection() = 0;
};

// A session's descriptive state at one moment.
struct TCairnSessionInfo {
  int32_t Handle = 0;
  double Created = 0;
  double LastConnected = 0;
  std::string UserName;
  std::string UserAddress;
  std::string LastAddress;
  std::string UniqueID;
  std::string UserProcess;
  uint32_t UserThread = 0;
  bool IsEncrypted = false;
  bool Connected = false;
  bool UserCounted = false;
};

class TCairnBaseSession : public TCairnHandleObject {
 public:
  explicit TCairnBaseSession(TCairnServerManager& Owner);
  ~TCairnBaseSession() override;
  TCairnBaseSession(const TCairnBaseSession&) = delete;
  TCairnBaseSession& operator=(const TCairnBaseSession&) = delete;

  // Attaches the connection. A connection still attached is detached and closed first, so that
  // it can no longer act for the session.
  virtual void Connect(TCairnSessionConnection& Connection);
  // Detaches the connection (closing it): without a user the logout event, otherwise the
  // disconnect event fires.
  virtual void Disconnect();
  virtual void DisplayConnect() {}
  virtual void DisplayReconnect() {}
  virtual void DisplayLogin() {}
  virtual void DisplayLogout() {}
  virtual void DisplayDisconnect() {}
  // Whether counts, listings and the dead-session count consider the session: client sessions.
  virtual bool IncludeInScans() const { return false; }

  // The session's registry lock: Lock raises 10243 with the handle when it is not had in time.
  void Lock(uint32_t WaitTimeout);
  bool TryLock(uint32_t WaitTimeout);
  void Unlock();

  // Closes the attached connection, if any, so that a request running on it ends.
  void CancelProgress();
  bool Connected() const;
  TCairnSessionInfo Info() const;
  std::string UserName() const;
  void SetUserName(std::string_view Value);
  // The user the session logged in as, kept after a logout cleared the user name.
  std::string LoginName() const;
  // The current connection counts as one of its user's connections (taken at login or at a
  // reconnect that fitted the user's limit); given back when the connection ends.
  bool UserCounted() const;
  void SetUserCounted(bool Value);
  double LastConnected() const;
  const std::string& UniqueID() const { return FUserUniqueID; }
  // The connection while one is attached; only its own thread, under the session lock, uses it.
  TCairnSessionConnection* Thread() const;
  // Whether the connection the session was made on was encrypted; a reconnection must be alike.
  bool MadeEncrypted() const;
  // A client identifies its session by unique ID when it sends one, else by process and thread.
  bool MatchesIdentity(uint32_t ClientThread, std::string_view ClientProcess,
                       std::string_view ClientUniqueID) const;

  TCairnServerManager& ServerManager() const { return FServerManager; }

 private:
  TCairnServerManager& FServerManager;
  const std::string FUserUniqueID;
  mutable std::mutex FStateSection;
  double FCreated;
  double FLastConnected;
  TCairnSessionConnection* FThread = nullptr;
  std::string FUserName;
  std::string FLoginName;
  std::string FUserAddress;
  std::string FLastAddress;
  std::string FUserProcess;
  uint32_t FUserThread = 0;
  bool FIsEncrypted = false;
  bool FUserCounted = false;
  bool FAttachedOnce = false;
  bool FMadeEncrypted = false;
};

// The in-memory directory of a user's client process: the user name and the process's
// identification text joined by "@", each with every character that could lead elsewhere, act
// as a wildcard or join made "_" ("_" for none). The process text is the client's own word, so
// alone it would let anyone reach another user's tables.
std::string MemoryDirectoryOf(std::string_view UserName, std::string_view ClientProcess);

// A session of the main listener, driving an engine session of its own whose private directory
// is the configuration's temporary directory. The engine session resolves database names and
// rights through this session: "Memory" is the client process's own in-memory area with every
// right, any other name a database of the configuration with the user's rights on it.
class TCairnServerSession : public TCairnBaseSession {
 public:
  explicit TCairnServerSession(TCairnServerManager& Owner);
  ~TCairnServerSession() override;

  // Also gives the engine session the address and this session's handlers.
  void Connect(TCairnSessionConnection& Connection) override;
  void Disconnect() override;
  void DisplayConnect() override;
  void DisplayReconnect() override;
  void DisplayLogin() override;
  void DisplayLogout() override;
  void DisplayDisconnect() override;
  bool IncludeInScans() const override { return true; }

  TCairnSessionManager& SessionManager() const { return *FSessionManager; }
  // What the host's connect event gave the session; handed back to its later events.
  TCairnBaseObject* UserData() const { return FUserData.get(); }

  // The open database of the engine session with the handle; 11308 for none.
  TCairnDatabaseManager& FindDatabase(int32_t Handle) const;

  // ---- The cursors the client knows by handle (1 to 4096, the lowest free one taken)

  // Registers a cursor made for the client and returns its handle; the session frees it with
  // itself unless it is a result set's (its statement owns it). Beyond the capacity the handle
  // table's error is raised and a cursor given to the session is freed.
  int32_t AddCursor(std::unique_ptr<TCairnCursor> Cursor);
  int32_t AddResultSetCursor(TCairnCursor& Cursor);
  // The cursor of the handle; null for none.
  TCairnCursor* FindCursor(int32_t Handle) const;
  // The client lets go of a handle: a cursor the session owns goes with it, a statement's result
  // cursor stays with its statement. False when there is no such handle.
  bool FreeCursor(int32_t Handle);
  // The handle the client knows the cursor by; 0 for a cursor not registered.
  int32_t CursorHandle(const TCairnCursor& Cursor) const;
  int32_t CursorCount() const;
  // Releases one use of the database; with the last one the session's cursors on it go first.
  void CloseDatabase(TCairnDatabaseManager& Database);
  // An open transaction or a lock held on any of the session's databases: a dead session with
  // work blocks every other writer until it goes.
  bool HoldsWork() const;

  // ---- A client that stops between the requests of its transaction

  // Around each request of the client, under the session's lock: the session is idle from the
  // request's end on. Only the time is kept: whether a transaction is open is asked once the
  // session has been idle for the time-out, not after every request.
  void RequestStarted() { FIdleSince.store(0, std::memory_order_relaxed); }
  void RequestEnded() {
    FIdleSince.store(
        std::max<int64_t>(std::chrono::steady_clock::now().time_since_epoch().count(), 1),
        std::memory_order_relaxed);
  }
  // How long the session has been without a request; zero inside one, and once found idle
  // outside any transaction (it cannot start one without a request).
  std::chrono::steady_clock::duration IdleFor(std::chrono::steady_clock::time_point Now) const;
  // Under the session's lock, when it has been idle for Limit: rolls back every transaction of
  // the session, which lets go of their locks, and keeps the notice its next request is answered
  // with. The names of the databases rolled back; none when it was not idle so long or held no
  // transaction.
  std::vector<std::string> RollBackIdleTransactions(std::chrono::seconds Limit);
  // The rollback's notice (the idle seconds), once; empty when there was none.
  std::string TakeIdleRollbackNotice() {
    if (FIdleRollbackNotice.empty()) return {};
    return std::exchange(FIdleRollbackNotice, {});
  }
  // The in-memory directory of the client process: its identification text, kept a plain name.
  std::string MemoryDirectory() const;

  // ---- The SQL statements the client knows by handle (1 to 2048)

  // Registers a statement made for the client and returns its handle; beyond the capacity the
  // handle table's error is raised and the statement is freed.
  int32_t AddStatement(std::unique_ptr<TCairnStatementManager> Statement);
  // The statement of the handle; null for none.
  TCairnStatementManager* FindStatement(int32_t Handle) const;
  // Frees the statement, and its result cursor with it.
  void FreeStatement(TCairnStatementManager& Statement);

  // Each raises 11288 naming the user and the database when the user lacks the right on it.
  void CheckRight(const TCairnDatabaseManager& Database, uint8_t Right) const;
  void CheckRead(const TCairnDatabaseManager& Database) const;
  void CheckInsert(const TCairnDatabaseManager& Database) const;
  void CheckUpdate(const TCairnDatabaseManager& Database) const;
  void CheckDelete(const TCairnDatabaseManager& Database) const;
  void CheckCreate(const TCairnDatabaseManager& Database) const;
  void CheckAlter(const TCairnDatabaseManager& Database) const;
  void CheckDrop(const TCairnDatabaseManager& Database) const;
  void CheckRename(const TCairnDatabaseManager& Database) const;
  void CheckMaintain(const TCairnDatabaseManager& Database) const;
  void CheckBackup(const TCairnDatabaseManager& Database) const;
  void CheckRestore(const TCairnDatabaseManager& Database) const;

  // The engine session's database hooks.
  void DoGetPath(std::string_view DatabaseName, std::string& Path) const;
  void DoGetRights(std::string_view DatabaseName, int32_t& Rights) const;

 private:
  void InstallEngineHandlers();
  // Unregisters the cursors (of the database, or all for none), freeing the session's own;
  // result sets are their statements' to free.
  void FreeCursors(const TCairnDatabaseManager* Database);
  // Frees the statements (of the database, or all for none): none may outlive its database.
  void FreeStatements(const TCairnDatabaseManager* Database);
  // The engine frees a cursor: its handle goes, the cursor is not freed again.
  void ForgetCursor(const TCairnDatabaseCursor& Cursor);

  TCairnSessionManager* FSessionManager = nullptr;  // owned by the engine manager
  // Since when the session is without a request (steady clock ticks); 0: in a request, or
  // looked at since its last one.
  std::atomic<int64_t> FIdleSince{0};
  std::string FIdleRollbackNotice;
  std::unique_ptr<TCairnHandleObjects> FCursors;
  std::unique_ptr<TCairnHandleObjects> FStatements;
  TCairnServerUserData FUserData;
};

// A session of the administration listener.
class TCairnAdminSession : public TCairnBaseSession {
 public:
  using TCairnBaseSession::TCairnBaseSession;
};

}  // namespace cairn::server

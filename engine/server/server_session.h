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

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/support/threads.h"
#include "engine/storage/server_admin.h"

namespace cairn {
class TCairnSessionManager;
}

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
  double LastConnected() const;
  const std::string& UniqueID() const { return FUserUniqueID; }
  // The connection while one is attached; only its own thread, under the session lock, uses it.
  TCairnSessionConnection* Thread() const;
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
  std::string FUserAddress;
  std::string FLastAddress;
  std::string FUserProcess;
  uint32_t FUserThread = 0;
  bool FIsEncrypted = false;
};

// A session of the main listener, driving an engine session of its own whose private directory
// is the configuration's temporary directory.
class TCairnServerSession : public TCairnBaseSession {
 public:
  explicit TCairnServerSession(TCairnServerManager& Owner);
  ~TCairnServerSession() override;

  void DisplayConnect() override;
  void DisplayReconnect() override;
  void DisplayLogin() override;
  void DisplayLogout() override;
  void DisplayDisconnect() override;
  bool IncludeInScans() const override { return true; }

  TCairnSessionManager& SessionManager() const { return *FSessionManager; }
  // What the host's connect event gave the session; handed back to its later events.
  TCairnBaseObject* UserData() const { return FUserData.get(); }

 private:
  TCairnSessionManager* FSessionManager = nullptr;  // owned by the engine manager
  TCairnServerUserData FUserData;
};

// A session of the administration listener.
class TCairnAdminSession : public TCairnBaseSession {
 public:
  using TCairnBaseSession::TCairnBaseSession;
};

}  // namespace cairn::server

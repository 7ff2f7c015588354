#pragma once
// The connection thread of the main listener: the handshake that makes a client session, the
// reconnection that re-attaches a dead one, login and logout, and the dispatch of every request
// code of the remote protocol to its handler under the session's lock.
//
// Every request but the handshake, ping, reconnect and logout needs the connection's session,
// locked for the whole request (a session busy for 2000 ms ends the connection); every request
// but login needs a logged-in session. During a callback wait only the passwords, the server's
// name, description and time, and during a filter callback the BLOB reads, are served.
//
// Thread contract: as TCairnBaseServerThread; the handlers run on the thread, under the lock of
// the session they serve.

#include <cstdint>
#include <optional>

#include "engine/server/base_server_thread.h"
#include "engine/storage/database_rights.h"

namespace cairn {
class TCairnDatabaseManager;
}

namespace cairn::server {

class TCairnServerSession;

// The client's engine major version the server serves.
// Client versions (times 10,000) from which requests carry more.
inline constexpr int64_t KeepTablesOpenVersion = 41700;
inline constexpr int64_t TransactionTablesVersion = 40600;

class TCairnServerThread : public TCairnBaseServerThread {
 public:
  using THandler = void (TCairnServerThread::*)(TCairnServerSession& Session);

  // One row of the request table: the code, the right the request needs on the database of the
  // object it names (none: no right is checked before the operation), and its handler.
  struct TRequestEntry {
    uint16_t Code;
    std::optional<TDatabaseRight> Right;
    THandler Handler;
  };

  using TCairnBaseServerThread::TCairnBaseServerThread;

  // The entry of a code; null for one the main listener does not serve.
  static const TRequestEntry* FindRequest(uint16_t Code);
  // The codes served during a callback wait of the type.
  static bool ServedDuringCallback(uint16_t Code, uint16_t CallbackType);

 protected:
  // Also disconnects the session the connection served.
  void Reset() override;
  void HandleReceive(uint16_t ARequestCode, bool Callback, uint16_t CallbackType) override;

  // The right of the request being served, checked on the database it concerns (11288).
  void CheckRequestRight(TCairnServerSession& Session, const TCairnDatabaseManager& Database);

 private:
  // ---- Requests served without a session
  // How this listener's handshakes make and find their sessions.
  THandshakeRules HandshakeRules();
  void HandleLogout();

  // ---- Requests of a session
  void HandleSessionParams(TCairnServerSession& Session);
  void HandleDeleteMemoryTables(TCairnServerSession& Session);
  void HandleGetTableNames(TCairnServerSession& Session);
  void HandleOpenDatabase(TCairnServerSession& Session);
  void HandleCloseDatabase(TCairnServerSession& Session);
  void HandleAddPassword(TCairnServerSession& Session);
  void HandleDeletePassword(TCairnServerSession& Session);
  void HandleDeleteAllPasswords(TCairnServerSession& Session);
  void HandleStartTransaction(TCairnServerSession& Session);
  void HandleCommitTransaction(TCairnServerSession& Session);
  void HandleRollbackTransaction(TCairnServerSession& Session);
  void HandleModifyUserPassword(TCairnServerSession& Session);
  void HandleGetDatabaseNames(TCairnServerSession& Session);
  void HandleGetProcedureNames(TCairnServerSession& Session);
  void HandleGetDatabaseUser(TCairnServerSession& Session);
  void HandleGetServerName(TCairnServerSession& Session);
  void HandleGetServerDescription(TCairnServerSession& Session);
  void HandleGetDateTime(TCairnServerSession& Session);
  void HandleGetUTCDateTime(TCairnServerSession& Session);
  // A request of the protocol whose handler this server does not have: a clear engine error.
  void HandleNotServed(TCairnServerSession& Session);

  // Runs the handler, answering any exception with an error reply for the session's user.
  void Dispatch(const TRequestEntry& Entry, TCairnServerSession& Session);
  [[noreturn]] void RaiseServerError(uint16_t Code, TCairnErrorContext Context);

  static const TRequestEntry Requests[];
  const TRequestEntry* FEntry = nullptr;
};

}  // namespace cairn::server

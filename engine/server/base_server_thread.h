#pragma once
// The connection thread of both listeners: it serves one accepted connection at a time, reading
// each request off the socket through the remote message module (signature, sizes within limits,
// deciphering and capped inflation there), handing it to the dispatcher HandleReceive of the
// main or the administration protocol, and framing and sending the reply the dispatcher built.
// A failure inside a handler becomes an error reply; only a bad message, a lost connection, a
// time-out or a session that cannot be locked ends the connection.
//
// The first request of a connection (the handshake) is read plain and answered plain; after it
// every request and reply is enciphered when the client asked for it at connect.
//
// Thread contract: the thread alone reads and replies. The connection's description (address,
// process, version, unique ID) may be read by other threads that log about the session it
// serves, and CloseConnection may be called from any thread: both take a small lock of their own
// that nothing holds while waiting, so closing never waits for the session or the request.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/remote_message.h"
#include "engine/server/connection_gate.h"
#include "engine/server/server_log.h"
#include "engine/server/server_session.h"
#include "engine/storage/compression.h"
#include "engine/storage/remote_session.h"
#include "engine/support/sockets.h"

namespace cairn::server {

class TCairnServerManager;

// What the handshake tells a client of the server.
inline constexpr std::string_view ServerEditionText = "CairnVCLSTD";
inline constexpr int32_t ServerBuildNumber = 5;
// Client versions (times 10,000) from which the handshake reply grows.
inline constexpr int64_t BuildNumberVersion = 42300;
// The major version of the clients served (a version divided by 10,000).
inline constexpr int64_t ServedMajorVersion = 4;
inline constexpr int64_t UniqueIDVersion = 43800;
// The largest request the server takes, before and after inflation.
inline constexpr std::size_t MaxServerRequestSize = DefaultMaxRemoteMessageSize;
// A whole request may take this many idle time-outs from its first byte, however its pieces
// are spaced, so that a sender trickling bytes cannot hold a thread for ever.
inline constexpr uint32_t RequestDeadlineTimeOuts = 4;
// How long a connection turned away because the server is busy is waited for to send the
// request its answer goes to, in ms.
inline constexpr uint32_t BusyAnswerWait = 2000;

class TCairnBaseServerThread : public TCairnServerClientThread, public TCairnSessionConnection {
 public:
  TCairnBaseServerThread(TCairnServerManager& Owner, TCairnServerSocketWrapper* Listener);
  // Ends the thread before its members go.
  ~TCairnBaseServerThread() override;

  // ---- The connection as its session sees it

  std::string ClientAddress() const override;
  std::string ClientProcess() const override;
  uint32_t ClientThread() const override;
  std::string ClientUniqueID() const override;
  bool ClientEncrypted() const override;
  int64_t ClientVersion() const override;
  uint32_t ThreadID() const override { return TCairnThread::ThreadID(); }
  uint16_t RequestCode() const override { return FRequestCode.load(); }
  void SetSessionHandle(int32_t Handle) override { FSessionHandle.store(Handle); }
  // Closes the client socket while a connection is served; safe from any thread, and any
  // failure while closing is swallowed.
  void CloseConnection() override;

  int32_t SessionHandle() const { return FSessionHandle.load(); }
  TCairnServerManager& ServerManager() const { return FServerManager; }

 protected:
  // Serves one connection: Initialize, the request loop, Reset.
  void ClientExecute() override;
  // The start of a connection: plain, no session, a fresh copy of the server's cipher state.
  virtual void Initialize();
  // The end of a connection: buffers and cipher state let go. Descendants disconnect their
  // session after it.
  virtual void Reset();
  // The administration listener's threads say so: the limits on connections not logged in are
  // counted by listener.
  virtual bool AdministrationListener() const { return false; }
  // The dispatcher: builds and encodes the reply to the request read. Callback is true for a
  // request that came while the server waited for a callback answer of CallbackType.
  virtual void HandleReceive(uint16_t ARequestCode, bool Callback, uint16_t CallbackType);

  // 1 a whole request is there, 0 none came within the time-out, 2 a bad message or a failed
  // read.
  int32_t Receive();
  // True when the whole reply went out.
  bool Send();
  void ProcessReceive();
  // Positions the reader on the received request's first parameter and takes the compression
  // level the client wants for replies.
  void DecodeRequest();

  // ---- Reading parameters (15002 for an item outside the request or of the wrong width)

  TCairnRequestReader& Request();

  // ---- Building a reply

  // Starts a reply with its result code (0 for success).
  void BeginReply(uint16_t ResultCode);
  // The empty reply of a request done.
  void ReplyDone();
  TCairnRequestBuilder& Reply();
  // A count and that many texts.
  void PackList(const TStringList& List);
  // Frames the reply: compression by the client's level and version, padding, and the cipher
  // once the connection is established and encrypted.
  void EncodeReply();
  // Logs the exception (unless it is one of the quiet record errors) and answers it with its
  // code (11279 for one that is not an engine error) and its context.
  void ReplyException(const std::exception& E, std::string_view UserName,
                      std::string_view AdditionalInfo = {});
  // 11308 with an empty context.
  void ReplyInvalidRequest();
  // A refusal the server decides itself: the code with an empty context but for the user name.
  void ReplyRefusal(uint16_t ResultCode, std::string_view UserName = {});
  void PackErrorContext(const std::exception& E);
  // A file the client named and was refused: the error's table name, which the reply gives as
  // the client wrote it instead of cutting it to a table's name.
  void SetRefusedClientFile(std::string_view Value) { FRefusedClientFile = Value; }
  // The code an error reply gives the exception.
  static uint16_t ErrorCodeOf(const std::exception& E);
  void PackEmptyErrorContext(std::string_view UserName = {});
  void LogEngineError(const std::exception& E, std::string_view UserName,
                      std::string_view AdditionalInfo);
  // True when the session has logged in; otherwise replies 11308.
  bool CheckLoggedIn(const TCairnBaseSession& Session);

  // ---- Callbacks: a reply sent in the middle of a request, whose answer is awaited

  // Holds the reply being built (and the request being read) aside while a callback and the
  // nested requests of its wait use the buffers; RestoreReply puts them back.
  void SaveReply();
  void RestoreReply();
  // Waits for the answer (request 780) to a callback of the type, serving the nested requests
  // that come first: 1 the answer is the current request, positioned at its first parameter;
  // 0 none came in time or the connection ended; 2 a bad message.
  int32_t ReceiveCallback(uint16_t CallbackType);

  // ---- Handshake pieces both protocols share

  struct TConnectParams {
    int64_t Version = 0;
    int32_t Handle = 0;  // a reconnection's session
    bool Encrypted = false;
    std::string Process;
    uint32_t Thread = 0;
    std::string UniqueID;  // a reconnection's, from clients of 4.38
  };
  // Reads the handshake's parameters (with Reconnect the reconnection's) and keeps the client's
  // identity.
  TConnectParams ReadConnectParams(bool Reconnect);
  // The handshake's reply for the new session: its handle, the server's version and, by the
  // client's version, the build number, the edition and the session's unique ID.
  void ReplyConnected(const TCairnBaseSession& Session);
  // A handshake or reconnection refused: the code, a warning in the log, the connection closed
  // after the reply.
  void RefuseConnection(uint16_t ResultCode, TLogEventType EventType, int32_t Handle,
                        std::string_view Text, std::string_view UserName = {});
  // What tells the two listeners' handshakes apart: the session kind they make and find, and
  // whether every connection must be encrypted (else as the server's encrypted-only setting
  // says) and the server's connection limit applies. The log texts begin with "Admin " for
  // administration sessions.
  struct THandshakeRules {
    bool Administration = false;
    bool EncryptionRequired = false;
    bool ConnectionLimit = true;
    // Makes the new session, registered, locked and attached to this connection.
    std::function<TCairnBaseSession&()> Connect;
    // Re-attaches the session of the handle to this connection; false when it is not found.
    std::function<bool(int32_t Handle)> Reconnect;
    // Logs the session in as the user.
    std::function<void(TCairnBaseSession& Session, const std::string& UserName)> Login;
  };
  // REQUEST_CONNECTPARAMS: the version, encryption, connection limit and address checks in this
  // order, then the new session and its reply. Any exception is answered with an error reply;
  // a refusal or failure closes the connection after the reply.
  void ServeConnect(const THandshakeRules& Rules);
  // REQUEST_RECONNECT: the same checks without the version; the session's unique ID must prove
  // it, then its user must get one more connection within the user's limit.
  void ServeReconnect(const THandshakeRules& Rules);
  // REQUEST_LOGIN on the session: the login block read; refused while the configuration denies
  // logins (the main listener only: an administrator must be able to let them in again), for
  // an unknown user or a wrong password, for a user who is not an administrator (the
  // administration listener), beyond the user's connection limit and, with the connection
  // limit, when as many logged-in sessions are connected as the configuration allows. The
  // password check waits its turn (connection_gate.h) up to the connection's time to log in,
  // and is refused unchecked when that passes. A refusal keeps the session and the connection
  // as they were, but for the failures a wrong password counts against the connection.
  void ServeLogin(TCairnBaseSession& Session, const THandshakeRules& Rules);
  // The login request's user name and password; false for a block that does not hold together.
  bool ReadLoginCredentials(std::string& UserName, std::string& Password);

  // A log entry with this connection's details.
  void Log(TLogCategory Category, TLogEventType EventType, int32_t Handle,
           std::string_view UserName, std::string_view Text);

  // ---- The connection's state, for the dispatchers

  bool InitializingConnection() const { return FInitializingConnection; }
  void SetCloseAfterSend(bool Value) { FCloseAfterSend = Value; }
  // Stores what the client said of itself in the handshake.
  void SetClientIdentity(int64_t Version, bool Encrypted, std::string_view Process, uint32_t Thread,
                         std::string_view UniqueID);
  void SetClientUniqueID(std::string_view Value);
  // The connection's cipher state (also for the login block, enciphered whatever the flag).
  TCairnCryptoData& ClientEncryptionData() { return FClientEncryptionData; }
  bool ConnectionServed() const;
  // The connection's session is a logged-in one (by login or by reconnection to it): the limits
  // before login no longer apply.
  void SetLoggedIn();
  // How far the connection has come towards its login, for the choice of the one to close when
  // the limits are reached.
  void SetPendingStage(TCairnPendingConnections::TStage Stage);
  bool LoggedIn() const { return FLoggedIn; }

 private:
  // Before login: what is left of the time to log in, in ms (0 once it has passed).
  uint32_t LoginTimeLeft() const;
  // The checks before a handshake's session is looked at; a refusal is answered and logged as
  // Rejected followed by its reason, and false returned.
  bool CheckHandshake(const TConnectParams& Params, bool Reconnect, const THandshakeRules& Rules,
                      std::string_view Rejected);
  // A handshake on a connection that has a session already is refused (true returned).
  bool RefuseSecondSession();
  // Runs a handshake step; any exception is answered with an error reply, and the connection
  // closes after it.
  void RunHandshake(const std::function<void()>& Step);
  TCairnMessageOptions MessageOptions();
  void ServeConnection();
  // A connection beyond the limits: its first request is answered with the server busy code.
  void AnswerBusy();
  TCairnPendingConnections& Pending() const;
  // After a reconnection to the handle: with the session locked again, its user gets one more
  // connection when that fits the user's limit (true) or not (false); none when the session is
  // no longer this connection's. UserName is the session's user.
  std::optional<bool> CountReconnectedUser(int32_t Handle, std::string& UserName);

  TCairnServerManager& FServerManager;
  std::atomic<int32_t> FSessionHandle{0};
  std::atomic<uint16_t> FRequestCode{0};
  bool FInitializingConnection = false;
  bool FCloseAfterSend = false;
  bool FLoggedIn = false;
  // The connection counts among those not logged in; or it was turned away, the server busy.
  bool FPendingCounted = false;
  bool FBusy = false;
  // The wrong passwords given on this connection, which slow its own further tries.
  TCairnLoginThrottle::TConnectionFailures FLoginFailures;
  // Set by CloseConnection, from any thread: a login waiting for its turn gives it up.
  std::atomic<bool> FClosed{false};
  std::atomic<bool> FWaitingForTurn{false};
  std::string FRefusedClientFile;
  std::chrono::steady_clock::time_point FConnectedAt;
  TCairnCryptoData FClientEncryptionData;
  uint8_t FClientCompression = 0;

  // The connection's description, read by other threads.
  mutable std::mutex FConnectionSection;
  int64_t FClientVersion = 0;
  bool FClientEncrypted = false;
  std::string FClientAddress;
  std::string FClientUniqueID;
  std::string FClientProcess;
  uint32_t FClientThread = 0;
  // While set, CloseConnection may touch the client socket: the socket is not replaced then.
  bool FServing = false;

  TCairnIncomingMessage FReceive;
  std::optional<TCairnRequestReader> FRequest;
  TCairnOutgoingMessage FSend;
  uint16_t FResultCode = 0;
  TCairnRequestBuilder FReply{0};
  bool FReplyEncoded = false;

  // What SaveReply held aside: the reply and the request of the interrupted request.
  struct TSavedReply {
    uint16_t ResultCode = 0;
    TCairnRequestBuilder Reply{0};
    bool ReplyEncoded = false;
    uint16_t RequestCode = 0;
    std::vector<uint8_t> Request;
    std::size_t RequestPosition = 0;
    bool HadRequest = false;
  };
  std::vector<TSavedReply> FSavedReplies;
  // The interrupted request once restored: its reader reads this copy.
  std::vector<uint8_t> FSavedRequest;
};

}  // namespace cairn::server

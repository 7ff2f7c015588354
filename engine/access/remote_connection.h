#pragma once
// The client end of a remote session: one TCP connection to a database server, opened and
// introduced (the connect parameters), logged in and out, re-established and reattached to the
// same server session when it is lost, and kept alive by a ping thread between requests. It is
// the TCairnRemoteSession the session manager holds, so the cursors, statements, the session and
// its databases all send their requests through it.
//
// A session component uses it in this order: AttachRemoteConnection gives the session its
// connection (settings and events are set on it), then OpenRemoteSession connects, logs in and
// sends the session parameters; CloseRemoteSession logs out.
//
// Resending: Send sends a request again after a reconnect only while the request has not gone
// out whole, since the server cannot have run it then; once it has, a lost reply is the caller's
// to handle (only requests IsRepeatableRequest allows are sent again, anything else gives 11276).
//
// Threads: the session's thread makes the requests; the ping timer ticks on a thread of its own
// and the pings go out on the ping thread. Both reach the socket only under the session lock,
// which every request holds from StartRemoteRequest to EndRemoteRequest; a ping waiting for it
// gives up when pinging stops, so stopping never waits for a request. OnTrace, and OnTimeout
// during the ping's reconnect, may fire on the ping thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/access/remote_events.h"
#include "engine/access/remote_message.h"
#include "engine/storage/compression.h"
#include "engine/storage/remote_session.h"
#include "engine/support/os_layer.h"
#include "engine/support/sockets.h"
#include "engine/support/threads.h"

namespace cairn {

class TCairnSessionManager;
class TCairnRemoteConnection;

// The engine version this client reports, times 10,000 (4.50).
inline constexpr int32_t ClientEngineVersion = 45000;
// Server versions (times 10,000) from which the connect reply carries more.
inline constexpr int32_t BuildNumberVersion = 42300;
inline constexpr int32_t UniqueSessionIDVersion = 43800;
// Login attempts before the login fails with 11287.
inline constexpr int32_t MaxLoginAttempts = 3;
// A server that says it is busy is tried again after a pause that doubles from the first up to
// the longest, until it has been tried for the whole wait (all in ms).
inline constexpr uint32_t BusyServerPause = 50;
inline constexpr uint32_t BusyServerLongestPause = 2000;
inline constexpr uint32_t BusyServerWait = 30000;

// Sends a ping over its connection each time its event is signalled.
class TCairnPingThread final : public TCairnThread {
 public:
  explicit TCairnPingThread(TCairnRemoteConnection& Connection);
  ~TCairnPingThread() override;
  // Also wakes the thread.
  void Terminate() override;
  void Signal() { FEvent.Signal(); }

 protected:
  void Execute() override;

 private:
  TCairnRemoteConnection& FConnection;
  TCairnEvent FEvent;
};

class TCairnRemoteConnection : public TCairnRemoteSession {
 public:
  static constexpr uint16_t DefaultTimeOut = 300;
  static constexpr uint16_t DefaultPingInterval = 60;

  // The connection settings (host, address, port, service, user name, encryption and its
  // password) are the session's.
  explicit TCairnRemoteConnection(TCairnSessionManager& ASession);
  // Stops pinging and disconnects; logging out is the caller's business before.
  ~TCairnRemoteConnection() override;
  TCairnRemoteConnection(const TCairnRemoteConnection&) = delete;
  TCairnRemoteConnection& operator=(const TCairnRemoteConnection&) = delete;

  TCairnSessionManager& Session() const { return FSession; }

  // ---- Settings

  const std::string& Password() const { return FPassword; }
  void SetPassword(std::string_view Value) { FPassword = Value; }
  // 0 to 9.
  uint8_t Compression() const { return FCompression; }
  void SetCompression(uint8_t Value) { FCompression = Value > 9 ? 9 : Value; }
  // Seconds to wait for reply data.
  uint16_t TimeOut() const { return FTimeOut; }
  void SetTimeOut(uint16_t Value) { FTimeOut = Value; }
  bool Ping() const { return FPing; }
  // True starts pinging (once logged in), false stops it.
  void SetPing(bool Value);
  // Seconds.
  uint16_t PingInterval() const { return FPingInterval; }
  // A changed interval restarts pinging with it.
  void SetPingInterval(uint16_t Value);
  bool Tracing() const { return FTracing; }
  void SetTracing(bool Value) { FTracing = Value; }
  // The largest reply taken, before and after inflation.
  void SetMaxMessageSize(std::size_t Value) { FMaxMessageSize = Value; }

  void SetOnLogin(TCairnLoginEvent Value) { FOnLogin = std::move(Value); }
  void SetOnReconnect(TCairnReconnectEvent Value) { FOnReconnect = std::move(Value); }
  void SetOnTimeout(TCairnTimeoutEvent Value) { FOnTimeout = std::move(Value); }
  void SetOnTrace(TCairnTraceEvent Value) { FOnTrace = std::move(Value); }
  void SetOnSend(TCairnRemoteProgressEvent Value) { FOnSend = std::move(Value); }
  void SetOnReceive(TCairnRemoteProgressEvent Value) { FOnReceive = std::move(Value); }

  // ---- Connecting

  // Opens the connection and exchanges the connect parameters; nothing when connected. 11280
  // when the server cannot be reached, the server's code when it refuses. A server busy with
  // other connections (11278, or a connection it closes before its answer) is tried again a few
  // times, each pause longer than the one before.
  void Connect();
  // Logs in, asking OnLogin for missing credentials; 11287 after three refusals; a silent abort
  // when there are no credentials and no handler gives any. A login the server did not check
  // because it is busy (11278) or after wrong passwords just before (11317) is tried again on a
  // fresh connection, with the pauses of Connect.
  void Login();
  // Logs out (the request only goes out, with one reconnect) and disconnects; errors are
  // swallowed.
  void Logout();
  // Closes the connection and frees the socket; under the session lock.
  void Disconnect();
  // Re-opens the connection and reattaches it to the same server session.
  void Reconnect();
  // Nothing when connected; else HandleReconnect when Interactive, Reconnect otherwise.
  void CheckForConnection(bool Interactive);
  // Fires OnReconnect and answers true; false without a handler.
  bool CheckReconnect(bool& Continue, bool& StopAsking);
  // Closes the socket under the session without changing its state, so that the next request
  // meets a dead connection (for tests).
  void ChaosDisconnect();

  bool LoggedIn() const;
  int32_t RemoteID() const { return FRemoteID; }
  const std::string& RemoteUniqueID() const { return FRemoteUniqueID; }
  bool Pinging() const { return FPinging.load(); }
  bool PingThreadRunning() const { return FPingThread != nullptr; }
  // Its ticks come from here (tests fire it by hand).
  TCairnThreadTimer& PingTimer() { return FPingTimer; }

  // ---- TCairnRemoteSession

  void StartRemoteRequest() override;
  void EndRemoteRequest() override;
  void CheckForConnection() override { CheckForConnection(true); }
  void Send(uint16_t RequestCode, std::span<const uint8_t> Parameters) override;
  std::span<const uint8_t> Receive(uint16_t& CallbackType) override;
  void CheckForException() override;
  void UnpackException(TCairnReplyReader& Reply) override;
  void HandleReconnect() override;
  std::array<uint8_t, RemoteHeaderSize> LastRequestHeader() const override;
  std::string RemoteLocation() const override;
  int32_t RemoteEngineVersion() const override { return FRemoteEngineVersion.load(); }
  int32_t RemoteEngineBuildNumber() const override { return FRemoteEngineBuildNumber; }
  bool IsEncrypted() const override;
  bool Connected() const override { return FConnected.load(); }
  int32_t DatabaseRemoteID(const TCairnDatabaseManager& Database) const override;

 private:
  friend class TCairnPingThread;

  TCairnMessageOptions MessageOptions() const;
  // Opens a new socket: 11280 naming the server on any failure, after disconnecting.
  void OpenSocket(TTraceEventType EventType);
  // Sends the framed message once: false when it did not go out whole.
  bool SendMessage(TCairnOutgoingMessage& Message);
  // Sends Message or disconnects and raises 11276.
  void SendOrFail(TCairnOutgoingMessage& Message);
  // One final reply of the connect or reconnect exchange: the server's refusal raised after
  // disconnecting.
  TCairnReplyReader Introduce(const TCairnRequestBuilder& Request);
  void ExchangeConnectParams();
  // The pause before the next try of a busy server first tried at Since (a tick count), or false
  // when its wait is over.
  bool PauseForBusyServer(int32_t Tries, uint32_t Since);
  void AnswerCallback(std::span<const uint8_t> Answer);
  [[noreturn]] void RaiseWithLocation(uint16_t ErrorCode, std::string_view UserName = {});
  [[noreturn]] void RaiseConnectionLost();
  void Trace(TTraceEventType EventType, uint32_t StartTicks, uint16_t Code = 0, int32_t Size = 0);
  bool Silent() const;

  void StartPinging();
  void StopPinging();
  void PingTick();
  // On the ping thread.
  void SendPing(const TCairnPingThread& Thread);

  TCairnSessionManager& FSession;
  TCairnCriticalSection FSessionLock;
  std::unique_ptr<TCairnClientSocket> FSocket;
  std::atomic<bool> FConnected{false};
  bool FInitializingConnection = false;
  bool FReconnectStopAsking = false;
  int32_t FRemoteID = 0;
  std::string FRemoteUniqueID;
  std::atomic<int32_t> FRemoteEngineVersion{0};
  int32_t FRemoteEngineBuildNumber = 0;
  // The session key; enciphering runs its chaining on it.
  mutable TCairnCryptoData FCipher;
  TCairnOutgoingMessage FRequest;
  TCairnIncomingMessage FReply;
  uint16_t FLastResultCode = 0;
  std::array<uint8_t, RemoteHeaderSize> FLastRequestHeader{};
  int32_t FRequestDepth = 0;

  std::string FPassword;
  uint8_t FCompression = 0;
  uint16_t FTimeOut = DefaultTimeOut;
  bool FPing = false;
  uint16_t FPingInterval = DefaultPingInterval;
  bool FTracing = false;
  std::size_t FMaxMessageSize = DefaultMaxRemoteMessageSize;

  TCairnThreadTimer FPingTimer;
  std::unique_ptr<TCairnPingThread> FPingThread;
  std::atomic<bool> FPinging{false};
  // Set while the ping thread sends: its messages fire no progress events.
  std::atomic<bool> FPingSending{false};

  TCairnLoginEvent FOnLogin;
  TCairnReconnectEvent FOnReconnect;
  TCairnTimeoutEvent FOnTimeout;
  TCairnTraceEvent FOnTrace;
  TCairnRemoteProgressEvent FOnSend;
  TCairnRemoteProgressEvent FOnReceive;
};

// ---- The session component's entry points

// The session's connection, created and given to the session when it has none (or has another
// kind). The session is made remote.
TCairnRemoteConnection& AttachRemoteConnection(TCairnSessionManager& Session);
// Connect, Login and the session parameters, on the attached connection (attached now when
// missing). A failure leaves the session disconnected.
TCairnRemoteConnection& OpenRemoteSession(TCairnSessionManager& Session);
// Logout and disconnect when the session has a connection; nothing otherwise.
void CloseRemoteSession(TCairnSessionManager& Session);

}  // namespace cairn

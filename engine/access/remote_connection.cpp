// The client end of a remote session: connecting and introducing the client, logging in and
// out, reconnecting to the same server session, the requests' send and receive with the
// session's own callbacks, and the ping thread.

#include "engine/access/remote_connection.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>
#include <vector>

#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_crypto.h"
#include "engine/support/byte_order.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace cairn {

namespace {

// Callback types the connection serves itself.
constexpr uint16_t CallbackPassword = 0;
constexpr uint16_t CallbackProcedureProgress = 7;
// The callback type that opens a callback's results: a 4-byte length and 2 bytes.
constexpr std::size_t CallbackTypeItemSize = 4 + 2;
// How often a waiting ping looks whether it was told to end.
constexpr uint32_t PingLockPollMilliseconds = 5;
constexpr std::size_t MaxCredentialLength = 255;

// The computer's name followed by the number of the process.
std::string ClientProcessText() {
  return GetComputerNameText() + std::to_string(CurrentProcessID());
}

// A Currency: signed 64 bits scaled by 10,000; versions are already scaled.
void PackCurrency(TCairnRequestBuilder& Request, int64_t ScaledValue) {
  std::array<uint8_t, 8> bytes{};
  PutU64LE(bytes, 0, static_cast<uint64_t>(ScaledValue));
  Request.Pack(bytes);
}

int32_t UnpackVersion(TCairnReplyReader& Reply) {
  std::array<uint8_t, 8> bytes{};
  Reply.Unpack(bytes);
  const auto value = static_cast<int64_t>(GetU64LE(bytes, 0));
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX));
}

// The login's credential block: each text behind its length byte, zero-padded to whole cipher
// blocks.
std::vector<uint8_t> CredentialBlock(std::string_view UserName, std::string_view Password) {
  UserName = UserName.substr(0, MaxCredentialLength);
  Password = Password.substr(0, MaxCredentialLength);
  const std::size_t used = UserName.size() + Password.size() + 2;
  std::vector<uint8_t> block((used + 7) / 8 * 8, 0);
  block[0] = static_cast<uint8_t>(UserName.size());
  std::copy(UserName.begin(), UserName.end(), block.begin() + 1);
  block[1 + UserName.size()] = static_cast<uint8_t>(Password.size());
  std::copy(Password.begin(), Password.end(),
            block.begin() + 2 + static_cast<std::ptrdiff_t>(UserName.size()));
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TCairnPingThread

TCairnPingThread::TCairnPingThread(TCairnRemoteConnection& Connection)
    : TCairnThread(tpLower), FConnection(Connection) {}

TCairnPingThread::~TCairnPingThread() {
  TerminateAndWait();
}

void TCairnPingThread::Terminate() {
  TCairnThread::Terminate();
  FEvent.Signal();
}

void TCairnPingThread::Execute() {
  while (FEvent.WaitFor(INFINITE_TIMEOUT) == wrSignaled && !Terminated())
    FConnection.SendPing(*this);
}

// ---------------------------------------------------------------------------------------------
// TCairnRemoteConnection

TCairnRemoteConnection::TCairnRemoteConnection(TCairnSessionManager& ASession)
    : FSession(ASession) {}

TCairnRemoteConnection::~TCairnRemoteConnection() {
  try {
    StopPinging();
    Disconnect();
  } catch (...) {
    // The connection goes regardless.
  }
}

bool TCairnRemoteConnection::LoggedIn() const {
  return FSession.LoggedIn();
}

std::string TCairnRemoteConnection::RemoteLocation() const {
  return FSession.GetRemoteLocation();
}

bool TCairnRemoteConnection::IsEncrypted() const {
  return FSession.IsEncrypted();
}

int32_t TCairnRemoteConnection::DatabaseRemoteID(const TCairnDatabaseManager& Database) const {
  return Database.RemoteID();
}

std::array<uint8_t, RemoteHeaderSize> TCairnRemoteConnection::LastRequestHeader() const {
  return FLastRequestHeader;
}

TCairnMessageOptions TCairnRemoteConnection::MessageOptions() const {
  TCairnMessageOptions options;
  options.Compression = FCompression;
  options.PeerEngineVersion = FRemoteEngineVersion.load();
  // The connect and reconnect exchanges are never enciphered.
  options.Cipher = FSession.IsEncrypted() && !FInitializingConnection ? &FCipher : nullptr;
  options.TimeOut = static_cast<uint32_t>(FTimeOut) * 1000;
  options.ProgressPercent = static_cast<uint16_t>(FSession.GetProgressPercent());
  options.MaxMessageSize = FMaxMessageSize;
  return options;
}

bool TCairnRemoteConnection::Silent() const {
  return FPingSending.load();
}

[[noreturn]] void TCairnRemoteConnection::RaiseWithLocation(uint16_t ErrorCode,
                                                            std::string_view UserName) {
  TCairnErrorContext context;
  context.RemoteName = RemoteLocation();
  context.UserName = UserName;
  FSession.Engine().RaiseError(ErrorCode, context);
}

[[noreturn]] void TCairnRemoteConnection::RaiseConnectionLost() {
  RaiseWithLocation(CAIRN_REMOTECOMMLOST);
}

void TCairnRemoteConnection::Trace(TTraceEventType EventType, uint32_t StartTicks, uint16_t Code,
                                   int32_t Size) {
  if (!FTracing || !FOnTrace) return;
  TTraceRecord record;
  record.DateTime = CurrentUTCDateTime();
  record.EventType = EventType;
  record.ElapsedTime = TickDifference(StartTicks, TickCount());
  record.RemoteEncryption = FSession.IsEncrypted();
  record.RemoteCompression = FCompression;
  record.RemoteHost = FSession.Host();
  record.RemoteAddress = FSession.Address();
  record.RemotePort = FSession.Port();
  record.RemoteService = FSession.Service();
  record.RemoteUser = FSession.UserName();
  if (EventType == TTraceEventType::teRequest) {
    record.RemoteRequestID = Code;
    record.RemoteRequestName = TranslateRequestConstant(Code);
    record.RemoteRequestSize = static_cast<uint32_t>(Size);
  } else if (EventType == TTraceEventType::teReply) {
    record.RemoteReplyResultID = Code;
    record.RemoteReplyResultName = TranslateErrorConstant(Code);
    record.RemoteReplySize = static_cast<uint32_t>(Size);
  }
  try {
    FOnTrace(record);
  } catch (...) {
    // Tracing never breaks the request it watches.
  }
}

// ---- The session lock

void TCairnRemoteConnection::StartRemoteRequest() {
  FSessionLock.Enter();
  ++FRequestDepth;
}

void TCairnRemoteConnection::EndRemoteRequest() {
  // Only the outermost request gives the buffers back: a nested one (a handler's request inside
  // a callback) must not drop the reply the outer one still reads.
  if (--FRequestDepth == 0) {
    FRequest.ReleaseBuffer();
    FReply.ReleaseBuffer();
  }
  FSessionLock.Leave();
}

// ---- Opening and closing

void TCairnRemoteConnection::OpenSocket(TTraceEventType EventType) {
  const uint32_t start = TickCount();
  std::string failure;
  try {
    auto socket = std::make_unique<TCairnClientSocket>();
    socket->SetPort(FSession.Port());
    socket->SetHost(FSession.Host());
    socket->SetAddress(FSession.Address());
    socket->SetService(FSession.Service());
    FSocket = std::move(socket);
    FSocket->Open();
  } catch (const ECairnSocketException& E) {
    FSession.Engine().SetSocketErrorNumber(E.SocketErrorCode());
    failure = E.what();
  } catch (const std::exception& E) {
    failure = E.what();
  }
  if (!failure.empty() || !FSocket || !FSocket->Opened()) {
    Disconnect();
    TCairnErrorContext context;
    context.RemoteName = RemoteLocation();
    context.Message = failure;
    FSession.Engine().RaiseError(CAIRN_REMOTECONNECT, context);
  }
  FReply.Discard();
  FConnected = true;
  Trace(EventType, start);
}

void TCairnRemoteConnection::Disconnect() {
  // Not while the ping thread uses the socket; a request waits at most its time-out.
  std::lock_guard<TCairnCriticalSection> lock(FSessionLock);
  FReply.Discard();
  if (!FSocket) {
    FConnected = false;
    return;
  }
  const uint32_t start = TickCount();
  const bool wasConnected = FConnected.exchange(false);
  try {
    FSocket->Close();
  } catch (...) {
    // The socket object goes in every case.
  }
  FSocket.reset();
  if (wasConnected) Trace(TTraceEventType::teDisconnect, start);
}

void TCairnRemoteConnection::ChaosDisconnect() {
  if (FSocket) FSocket->SocketWrapper().Close();
}

void TCairnRemoteConnection::Connect() {
  // Under the session lock: a ping thread left from a lost connection may be reconnecting.
  TCairnRemoteRequestScope scope(*this);
  if (FConnected) return;
  FReconnectStopAsking = false;
  FRemoteID = 0;
  FRemoteUniqueID.clear();
  // Until the server tells its version, the protocol takes the oldest form.
  FRemoteEngineVersion = 0;
  FRemoteEngineBuildNumber = 0;
  const uint32_t since = TickCount();
  for (int32_t tries = 1;; ++tries) {
    OpenSocket(TTraceEventType::teConnect);
    try {
      FCipher =
          FSession.Engine().CodecHooks().CryptoInit(MD5DigestOfString(FSession.EncryptPassword()));
    } catch (...) {
      Disconnect();
      RaiseWithLocation(CAIRN_REMOTECONNECT);
    }
    try {
      ExchangeConnectParams();
      return;
    } catch (const ECairnEngineError& E) {
      // Closed before its answer: turned away by a server with too many connections waiting.
      const bool busy = E.ErrorCode() == CAIRN_REMOTEBUSY || E.ErrorCode() == CAIRN_REMOTECOMMLOST;
      if (!busy || !PauseForBusyServer(tries, since)) throw;
    }
  }
}

bool TCairnRemoteConnection::PauseForBusyServer(int32_t Tries, uint32_t Since) {
  const uint32_t waited = TickDifference(Since, TickCount());
  if (waited >= BusyServerWait) return false;
  const uint32_t pause =
      std::min(BusyServerLongestPause, BusyServerPause << std::clamp(Tries - 1, 0, 16));
  // Clients turned away together come back apart.
  std::uniform_int_distribution<uint32_t> spread(0, pause / 2);
  thread_local std::mt19937 random{std::random_device{}()};
  SleepThread(std::min(pause + spread(random), BusyServerWait - waited));
  return true;
}

TCairnReplyReader TCairnRemoteConnection::Introduce(const TCairnRequestBuilder& Request) {
  FInitializingConnection = true;
  TScopeExit cleared([this] { FInitializingConnection = false; });
  try {
    // A message of its own: the interrupted request's stays as it is, to be sent again.
    TCairnOutgoingMessage message;
    message.Frame(Request.RequestCode(), Request.Parameters(), MessageOptions());
    SendOrFail(message);
    uint16_t callbackType = 0;
    Receive(callbackType);
    if (FLastResultCode != 0) {
      Disconnect();
      RaiseWithLocation(FLastResultCode);
    }
    return TCairnReplyReader(FReply.Bytes());
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TCairnRemoteConnection::ExchangeConnectParams() {
  TCairnRequestBuilder request(REQUEST_CONNECTPARAMS);
  PackCurrency(request, ClientEngineVersion);
  request.PackBoolean(FSession.IsEncrypted());
  request.PackString(ClientProcessText());
  request.PackInt32(static_cast<int32_t>(CurrentThreadID()));
  TCairnReplyReader reply = Introduce(request);
  try {
    FRemoteID = reply.UnpackInt32();
    const int32_t version = UnpackVersion(reply);
    FRemoteEngineBuildNumber = version >= BuildNumberVersion ? reply.UnpackInt32() : 0;
    reply.Skip();  // the server's edition
    // An encrypted session's ID is empty here: it comes enciphered with the login's reply.
    if (version >= UniqueSessionIDVersion) FRemoteUniqueID = reply.UnpackString();
    FRemoteEngineVersion = version;
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TCairnRemoteConnection::Reconnect() {
  if (FConnected) return;
  // The interrupted request keeps the lock; a reconnect of its own (the ping's) takes it.
  std::lock_guard<TCairnCriticalSection> lock(FSessionLock);
  OpenSocket(TTraceEventType::teReconnect);
  TCairnRequestBuilder request(REQUEST_RECONNECT);
  PackCurrency(request, ClientEngineVersion);
  request.PackInt32(FRemoteID);
  request.PackBoolean(FSession.IsEncrypted());
  request.PackString(ClientProcessText());
  request.PackInt32(static_cast<int32_t>(CurrentThreadID()));
  if (FRemoteEngineVersion >= UniqueSessionIDVersion) {
    if (FSession.IsEncrypted()) {
      // The reconnection travels plain: the ID that proves the session goes enciphered, as the
      // login's credentials do.
      std::vector<uint8_t> block = CredentialBlock(FRemoteUniqueID, {});
      FSession.Engine().CodecHooks().Encrypt(FCipher, block);
      request.Pack(block);
    } else {
      request.PackString(FRemoteUniqueID);
    }
  }
  const uint32_t since = TickCount();
  for (int32_t tries = 1;; ++tries) {
    try {
      Introduce(request);
      return;
    } catch (const ECairnEngineError& E) {
      if (E.ErrorCode() != CAIRN_REMOTEBUSY || !PauseForBusyServer(tries, since)) throw;
    }
    OpenSocket(TTraceEventType::teReconnect);
  }
}

bool TCairnRemoteConnection::CheckReconnect(bool& Continue, bool& StopAsking) {
  if (!FOnReconnect) return false;
  FOnReconnect(Continue, StopAsking);
  return true;
}

void TCairnRemoteConnection::HandleReconnect() {
  if (FReconnectStopAsking) throw EAbort();
  bool carryOn = true;
  bool stopAsking = FReconnectStopAsking;
  CheckReconnect(carryOn, stopAsking);
  FReconnectStopAsking = stopAsking;
  if (!carryOn) throw EAbort();
  FReconnectStopAsking = false;
  Reconnect();
}

void TCairnRemoteConnection::CheckForConnection(bool Interactive) {
  if (FConnected) return;
  if (Interactive)
    HandleReconnect();
  else
    Reconnect();
}

// ---- Logging in and out

void TCairnRemoteConnection::Login() {
  TCairnRemoteRequestScope scope(*this);
  int32_t busyTries = 0;
  uint32_t busySince = 0;  // when the server first said busy, so a password prompt is not counted
  for (int32_t failures = 0;;) {
    if (FSession.UserName().empty() || FPassword.empty()) {
      std::string userName = FSession.UserName();
      std::string password = FPassword;
      if (!FOnLogin || !FOnLogin(userName, password)) {
        Disconnect();
        throw EAbort();
      }
      FSession.SetUserName(userName);
      FPassword = password;
    }
    // Enciphered whether or not the session is.
    std::vector<uint8_t> block = CredentialBlock(FSession.UserName(), FPassword);
    FSession.Engine().CodecHooks().Encrypt(FCipher, block);
    TCairnRequestBuilder request(REQUEST_LOGIN);
    request.PackInt32(static_cast<int32_t>(block.size()));
    request.Pack(block);
    std::fill(block.begin(), block.end(), uint8_t{0});
    FRequest.Frame(REQUEST_LOGIN, request.Parameters(), MessageOptions());
    FLastRequestHeader = FRequest.Header();
    SendOrFail(FRequest);
    uint16_t callbackType = 0;
    Receive(callbackType);
    const uint16_t result = FLastResultCode;
    if (result == 0) {
      // An encrypted session learns its unique ID here, never in the plain handshake.
      TCairnReplyReader reply(FReply.Bytes());
      if (FSession.IsEncrypted() && FRemoteEngineVersion >= UniqueSessionIDVersion &&
          reply.Remaining() > 0)
        FRemoteUniqueID = reply.UnpackString();
      FSession.SetLoggedIn(true);
      StartPinging();
      return;
    }
    // Too many logins at once for the server's password checks, or a turn that did not come in
    // the connection's time after wrong passwords: the same login a little later, on a fresh
    // connection (the server closes one whose time to log in has passed).
    if (result == CAIRN_REMOTEBUSY || result == CAIRN_REMOTELOGINDELAYED) {
      if (busyTries == 0) busySince = TickCount();
      if (PauseForBusyServer(++busyTries, busySince)) {
        Disconnect();
        Connect();
        continue;
      }
    }
    if (result != CAIRN_REMOTEINVLOGIN) {
      const std::string userName = FSession.UserName();
      Disconnect();
      RaiseWithLocation(result, userName);
    }
    FSession.SetUserName("");
    FPassword.clear();
    if (++failures >= MaxLoginAttempts) {
      Disconnect();
      RaiseWithLocation(CAIRN_REMOTEINVLOGIN);
    }
  }
}

void TCairnRemoteConnection::Logout() {
  if (!LoggedIn()) return;
  StopPinging();
  try {
    TCairnRemoteRequestScope scope(*this);
    // No reply comes; Send reconnects once when the connection is down or the send fails.
    Send(REQUEST_LOGOUT, {});
  } catch (...) {
    // Logging out never fails: the server ends a session whose connection is gone.
  }
  FSession.SetLoggedIn(false);
  try {
    Disconnect();
  } catch (...) {
  }
}

// ---- Sending and receiving

bool TCairnRemoteConnection::SendMessage(TCairnOutgoingMessage& Message) {
  if (!FSocket || !FConnected) return false;
  const uint32_t start = TickCount();
  const TCairnMessageProgressEvent progress = [this](int32_t NumBytes, uint16_t PercentDone) {
    if (FOnSend && !Silent()) FOnSend(NumBytes, PercentDone);
  };
  if (!Message.SendTo(FSocket->SocketWrapper(), MessageOptions(), progress)) {
    if (Message.SocketErrorCode() != 0)
      FSession.Engine().SetSocketErrorNumber(Message.SocketErrorCode());
    return false;
  }
  const TCairnRequestHeader header = Message.RequestHeader();
  Trace(TTraceEventType::teRequest, start, header.RequestCode, header.TotalRequestSize);
  return true;
}

void TCairnRemoteConnection::SendOrFail(TCairnOutgoingMessage& Message) {
  if (SendMessage(Message)) return;
  Disconnect();
  RaiseConnectionLost();
}

void TCairnRemoteConnection::Send(uint16_t RequestCode, std::span<const uint8_t> Parameters) {
  FRequest.Frame(RequestCode, Parameters, MessageOptions());
  FLastRequestHeader = FRequest.Header();
  if (SendMessage(FRequest)) return;
  Disconnect();
  // A request that has not gone out whole cannot have run on the server, so it goes again once
  // the connection is back. An answer to a callback belongs to the lost connection's exchange,
  // and the connect exchanges reconnect themselves to nothing.
  if (RequestCode == REQUEST_CALLBACKRESPONSE || FInitializingConnection) RaiseConnectionLost();
  HandleReconnect();
  SendOrFail(FRequest);
}

void TCairnRemoteConnection::AnswerCallback(std::span<const uint8_t> Answer) {
  TCairnRequestBuilder response(REQUEST_CALLBACKRESPONSE);
  response.Pack(Answer);
  TCairnOutgoingMessage message;
  message.Frame(REQUEST_CALLBACKRESPONSE, response.Parameters(), MessageOptions());
  SendOrFail(message);
}

std::span<const uint8_t> TCairnRemoteConnection::Receive(uint16_t& CallbackType) {
  CallbackType = 0;
  const TCairnMessageProgressEvent progress = [this](int32_t NumBytes, uint16_t PercentDone) {
    if (FOnReceive && !Silent()) FOnReceive(NumBytes, PercentDone);
  };
  for (;;) {
    if (!FSocket || !FConnected) {
      Disconnect();
      RaiseConnectionLost();
    }
    const uint32_t start = TickCount();
    const TCairnReceiveResult result =
        FReply.ReceiveFrom(FSocket->SocketWrapper(), MessageOptions(), progress);
    if (result == rrTimedOut) {
      bool stayConnected = false;
      if (FOnTimeout) FOnTimeout(stayConnected);
      if (stayConnected) continue;
      Disconnect();
      throw EAbort();
    }
    if (result == rrFailed) {
      if (FReply.SocketErrorCode() != 0)
        FSession.Engine().SetSocketErrorNumber(FReply.SocketErrorCode());
      Disconnect();
      RaiseConnectionLost();
    }
    TCairnReplyReader reply(FReply.Bytes());
    FLastResultCode = reply.Header().ResultCode;
    Trace(TTraceEventType::teReply, start, FLastResultCode, reply.Header().TotalReplySize);
    if (FLastResultCode != RemoteCallbackResultCode) return FReply.Bytes();

    const uint16_t type = reply.UnpackUInt16();
    if (type == CallbackPassword) {
      const uint8_t answer = FSession.AskForPassword() ? 1 : 0;
      AnswerCallback(std::span<const uint8_t>(&answer, 1));
      continue;
    }
    if (type == CallbackProcedureProgress) {
      const std::string status = reply.UnpackString();
      const uint16_t percentDone = reply.UnpackUInt16();
      bool abort = reply.UnpackBoolean();
      FSession.DoProcedureProgress(status, percentDone, abort);
      const uint8_t answer = abort ? 1 : 0;
      AnswerCallback(std::span<const uint8_t>(&answer, 1));
      continue;
    }
    // Whoever serves the callback reads what follows the type: take the type out.
    std::span<uint8_t> message = FReply.MutableBytes();
    TCairnReplyHeader header = FReply.ReplyHeader();
    const std::size_t total = static_cast<std::size_t>(header.TotalReplySize);
    std::copy(message.begin() + RemoteHeaderSize + CallbackTypeItemSize,
              message.begin() + static_cast<std::ptrdiff_t>(total),
              message.begin() + RemoteHeaderSize);
    header.ResultSize -= static_cast<int32_t>(CallbackTypeItemSize);
    header.TotalReplySize -= static_cast<int32_t>(CallbackTypeItemSize);
    header.WriteTo(message.first<RemoteHeaderSize>());
    CallbackType = type;
    return message.first(static_cast<std::size_t>(header.TotalReplySize));
  }
}

void TCairnRemoteConnection::CheckForException() {
  if (FLastResultCode == 0) return;
  TCairnReplyReader reply(FReply.Bytes());
  UnpackException(reply);
}

void TCairnRemoteConnection::UnpackException(TCairnReplyReader& Reply) {
  RaiseRemoteError(Reply, FRemoteEngineVersion.load(), RemoteLocation());
}

// ---- Pinging

void TCairnRemoteConnection::SetPing(bool Value) {
  if (Value == FPing) return;
  FPing = Value;
  if (Value)
    StartPinging();
  else
    StopPinging();
}

void TCairnRemoteConnection::SetPingInterval(uint16_t Value) {
  if (Value == FPingInterval) return;
  FPingInterval = Value;
  StartPinging();
}

void TCairnRemoteConnection::StartPinging() {
  // Never more than one ping thread, and a new interval counts from now.
  StopPinging();
  if (!FPing || !LoggedIn() || FPingInterval == 0) return;
  FPingThread = std::make_unique<TCairnPingThread>(*this);
  FPingThread->Start();
  FPingTimer.SetInterval(static_cast<int32_t>(FPingInterval) * 1000);
  FPingTimer.SetOnTimer([this](TCairnBaseObject*) { PingTick(); });
  FPingTimer.SetEnabled(true);
}

void TCairnRemoteConnection::StopPinging() {
  FPingTimer.SetEnabled(false);
  if (FPingThread) {
    FPingThread->Terminate();
    FPingThread->WaitFor();
    FPingThread.reset();
  }
  // A ping that was still waiting is dropped with its thread; the next start pings again.
  FPinging = false;
}

void TCairnRemoteConnection::PingTick() {
  // A ping still waiting for the session swallows the tick.
  if (FPinging.exchange(true)) return;
  if (FPingThread) FPingThread->Signal();
}

void TCairnRemoteConnection::SendPing(const TCairnPingThread& Thread) {
  // Waits for the session's request to end, but gives up once told to end, so that stopping
  // never waits for a request.
  while (!FSessionLock.TryEnter()) {
    if (Thread.Terminated()) {
      FPinging = false;
      return;
    }
    SleepThread(PingLockPollMilliseconds);
  }
  FPingSending = true;
  for (int32_t attempt = 0; attempt < 2 && !Thread.Terminated(); ++attempt) {
    try {
      TCairnOutgoingMessage ping;
      ping.Frame(REQUEST_PING, {}, MessageOptions());
      if (SendMessage(ping)) break;
      Disconnect();
    } catch (...) {
      // Framing a ping fails only for want of memory; the next tick tries again.
    }
    try {
      Reconnect();
    } catch (...) {
      // The server is gone: the next request of the application reports it.
      break;
    }
  }
  FPingSending = false;
  FSessionLock.Leave();
  FPinging = false;
}

// ---------------------------------------------------------------------------------------------
// Entry points

TCairnRemoteConnection& AttachRemoteConnection(TCairnSessionManager& Session) {
  Session.SetIsRemote(true);
  if (auto* existing = dynamic_cast<TCairnRemoteConnection*>(Session.Connection()))
    return *existing;
  auto connection = std::make_unique<TCairnRemoteConnection>(Session);
  TCairnRemoteConnection& result = *connection;
  Session.SetConnection(std::move(connection));
  return result;
}

TCairnRemoteConnection& OpenRemoteSession(TCairnSessionManager& Session) {
  TCairnRemoteConnection& connection = AttachRemoteConnection(Session);
  connection.Connect();
  connection.Login();
  try {
    Session.SetSessionParams();
  } catch (...) {
    connection.Logout();
    throw;
  }
  return connection;
}

void CloseRemoteSession(TCairnSessionManager& Session) {
  auto* connection = dynamic_cast<TCairnRemoteConnection*>(Session.Connection());
  if (connection == nullptr) return;
  connection->Logout();
  // Also a connection that never logged in.
  connection->Disconnect();
}

}  // namespace cairn

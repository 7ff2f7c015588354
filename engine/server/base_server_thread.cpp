// The connection thread both listeners share: the request loop, reading and replying.

#include "engine/server/base_server_thread.h"

#include <algorithm>
#include <thread>

#include "engine/access/remote_login.h"
#include "engine/server/server_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"
#include "engine/support/scope_exit.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn::server {

namespace {

using TGuard = std::lock_guard<std::mutex>;

constexpr uint8_t MaxCompressionLevel = 9;

// Record errors a client meets in normal work: answered, not logged.
bool IsQuietError(const std::exception& E) {
  const auto* Engine = dynamic_cast<const ECairnEngineError*>(&E);
  if (Engine == nullptr) return false;
  switch (Engine->ErrorCode()) {
    case CAIRN_KEYORRECDELETED:
    case CAIRN_NOCURRREC:
    case CAIRN_RECNOTFOUND:
    case CAIRN_KEYVIOL:
      return true;
    default:
      return false;
  }
}

int32_t PeerVersion(int64_t Version) {
  return static_cast<int32_t>(std::clamp<int64_t>(Version, 0, INT32_MAX));
}

}  // namespace

TCairnBaseServerThread::TCairnBaseServerThread(TCairnServerManager& Owner,
                                               TCairnServerSocketWrapper* Listener)
    : TCairnServerClientThread(Listener), FServerManager(Owner) {}

TCairnBaseServerThread::~TCairnBaseServerThread() {
  TerminateAndWait();
}

// ---- The connection's description

std::string TCairnBaseServerThread::ClientAddress() const {
  TGuard Guard(FConnectionSection);
  return FClientAddress;
}

std::string TCairnBaseServerThread::ClientProcess() const {
  TGuard Guard(FConnectionSection);
  return FClientProcess;
}

uint32_t TCairnBaseServerThread::ClientThread() const {
  TGuard Guard(FConnectionSection);
  return FClientThread;
}

std::string TCairnBaseServerThread::ClientUniqueID() const {
  TGuard Guard(FConnectionSection);
  return FClientUniqueID;
}

bool TCairnBaseServerThread::ClientEncrypted() const {
  TGuard Guard(FConnectionSection);
  return FClientEncrypted;
}

int64_t TCairnBaseServerThread::ClientVersion() const {
  TGuard Guard(FConnectionSection);
  return FClientVersion;
}

void TCairnBaseServerThread::SetClientIdentity(int64_t Version, bool Encrypted,
                                               std::string_view Process, uint32_t Thread,
                                               std::string_view UniqueID) {
  TGuard Guard(FConnectionSection);
  FClientVersion = Version;
  FClientEncrypted = Encrypted;
  FClientProcess = Process;
  FClientThread = Thread;
  FClientUniqueID = UniqueID;
}

void TCairnBaseServerThread::SetClientUniqueID(std::string_view Value) {
  TGuard Guard(FConnectionSection);
  FClientUniqueID = Value;
}

bool TCairnBaseServerThread::ConnectionServed() const {
  TGuard Guard(FConnectionSection);
  return FServing;
}

void TCairnBaseServerThread::CloseConnection() {
  {
    // The socket is only replaced between connections, when FServing is false.
    TGuard Guard(FConnectionSection);
    if (!FServing) return;
    FClosed.store(true);
    try {
      if (TCairnServerClientSocketWrapper* Socket = ClientSocketWrapper()) Socket->Close();
    } catch (...) {
      // Closing leaves nothing to undo.
    }
  }
  // A login waiting for its turn gives it up at once: its connection is gone.
  if (FWaitingForTurn.load()) {
    FServerManager.LoginThrottle().Wake();
    FServerManager.PasswordChecks().Wake();
  }
}

// ---- The request loop

void TCairnBaseServerThread::ClientExecute() {
  TCairnServerClientSocketWrapper* Socket = ClientSocketWrapper();
  if (Terminated() || Socket == nullptr || !Socket->Connected()) return;
  {
    TGuard Guard(FConnectionSection);
    FServing = true;
  }
  try {
    Initialize();
    ServeConnection();
  } catch (const std::exception& E) {
    Log(lcError, leNone, SessionHandle(), {}, "Internal error [" + std::string(E.what()) + "]");
  }
  try {
    Reset();
  } catch (const std::exception& E) {
    Log(lcError, leNone, SessionHandle(), {}, "Internal error [" + std::string(E.what()) + "]");
  }
  TGuard Guard(FConnectionSection);
  FServing = false;
}

void TCairnBaseServerThread::ServeConnection() {
  TCairnServerClientSocketWrapper& Socket = *ClientSocketWrapper();
  if (FBusy) return AnswerBusy();
  while (!Terminated() && Socket.Connected()) {
    int32_t Received = 2;
    try {
      Received = Receive();
    } catch (const std::exception& E) {
      Log(lcError, leNone, SessionHandle(), {},
          "Internal error receiving request [" + std::string(E.what()) + "]");
      CloseConnection();
      continue;
    }
    if (Received != 1) {
      // A time-out or a bad message: the connection ends without a word.
      CloseConnection();
      continue;
    }
    try {
      ProcessReceive();
    } catch (const std::exception& E) {
      LogEngineError(E, {}, {});
      Log(lcError, leNone, SessionHandle(), {},
          "Internal error processing request [" + std::string(E.what()) + "]");
      CloseConnection();
    }
  }
}

void TCairnBaseServerThread::AnswerBusy() {
  // The client's first request, which it sends at once, is answered; one that does not come
  // soon holds the thread no longer.
  if (Receive() == 1) {
    FReplyEncoded = false;
    try {
      FRequest.emplace(FReceive.Bytes());
      FRequestCode.store(FRequest->RequestCode());
      ReplyRefusal(CAIRN_REMOTEBUSY);
      Send();
    } catch (const std::exception&) {
      // Only the answer is lost; the connection closes all the same.
    }
    FRequest.reset();
  }
  CloseConnection();
}

void TCairnBaseServerThread::Initialize() {
  FInitializingConnection = true;
  FSessionHandle.store(0);
  FRequestCode.store(0);
  FCloseAfterSend = false;
  std::string Address;
  try {
    Address = ClientSocketWrapper()->RemoteAddress();
  } catch (const ECairnSocketException&) {
    // The peer is gone already; the first read ends the connection.
  }
  {
    TGuard Guard(FConnectionSection);
    FClientAddress = Address;
    FClientUniqueID.clear();
    FClientProcess.clear();
    FClientThread = 0;
    FClientEncrypted = false;
    FClientVersion = 0;
  }
  FClientEncryptionData = FServerManager.EncryptionData();
  FClientCompression = 0;
  FLoggedIn = false;
  FLoginFailures = {};
  FClosed.store(false);
  FConnectedAt = std::chrono::steady_clock::now();
  const TCairnServerLimits Limits = FServerManager.Configuration().Limits();
  FPendingCounted =
      Pending().Enter(*this, Address, Limits.MaxPendingConnections, Limits.MaxPendingPerAddress);
  // A thread and its buffers per connection: strangers must not be able to take them all. The
  // connection gets one answer, that the server is busy, which the client reads as a reason to
  // try again shortly.
  FBusy = !FPendingCounted;
  if (FBusy)
    Log(lcWarning, leMaxConnect, 0, {},
        std::string(AdministrationListener() ? "Admin connection" : "Connection") +
            " rejected, too many connections not logged in");
  FServerManager.LogClosedForRoom(AdministrationListener(), false);
}

TCairnPendingConnections& TCairnBaseServerThread::Pending() const {
  return FServerManager.PendingConnections(AdministrationListener());
}

void TCairnBaseServerThread::SetPendingStage(TCairnPendingConnections::TStage Stage) {
  if (FPendingCounted) Pending().SetStage(*this, Stage);
}

void TCairnBaseServerThread::SetLoggedIn() {
  FLoggedIn = true;
  if (FPendingCounted) Pending().Leave(*this);
  FPendingCounted = false;
}

uint32_t TCairnBaseServerThread::LoginTimeLeft() const {
  const auto Limit = std::chrono::seconds(FServerManager.Configuration().Limits().LoginTimeout);
  const auto Spent = std::chrono::steady_clock::now() - FConnectedAt;
  if (Spent >= Limit) return 0;
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Limit - Spent).count() + 1);
}

void TCairnBaseServerThread::Reset() {
  if (FPendingCounted) Pending().Leave(*this);
  FPendingCounted = false;
  FBusy = false;
  FLoggedIn = false;
  FClientEncryptionData.clear();
  FRequest.reset();
  FReceive.ReleaseBuffer();
  FSend.ReleaseBuffer();
  FReply = TCairnRequestBuilder(0);
  FInitializingConnection = false;
  FCloseAfterSend = false;
}

void TCairnBaseServerThread::HandleReceive(uint16_t, bool, uint16_t) {
  ReplyInvalidRequest();
}

TCairnMessageOptions TCairnBaseServerThread::MessageOptions() {
  TCairnMessageOptions Options;
  Options.Compression = FClientCompression;
  Options.PeerEngineVersion = PeerVersion(ClientVersion());
  // The handshake travels plain whatever the client asks for.
  if (!FInitializingConnection && ClientEncrypted()) Options.Cipher = &FClientEncryptionData;
  Options.TimeOut = uint32_t{FServerManager.Configuration().Timeout()} * 1000;
  Options.MessageTimeOut = Options.TimeOut * RequestDeadlineTimeOuts;
  Options.MaxMessageSize = MaxServerRequestSize;
  if (!FLoggedIn) {
    // Before login nobody is known: small requests only, and the whole way to the login within
    // its time, however the client spaces its requests and pings. A connection turned away
    // waits only briefly for the request it is to be told so in.
    Options.MaxMessageSize = PreLoginRequestSize;
    const uint32_t Left = std::max<uint32_t>(
        FBusy ? std::min<uint32_t>(LoginTimeLeft(), BusyAnswerWait) : LoginTimeLeft(), 1);
    Options.TimeOut = std::min(Options.TimeOut, Left);
    Options.MessageTimeOut = std::min(Options.MessageTimeOut, Left);
  }
  return Options;
}

int32_t TCairnBaseServerThread::Receive() {
  TCairnServerClientSocketWrapper& Socket = *ClientSocketWrapper();
  // Whatever ends a connection that has not logged in once its time is up, the log says why.
  const auto Ended = [&](int32_t Result) {
    if (!FLoggedIn && LoginTimeLeft() == 0)
      Log(lcWarning, leNone, SessionHandle(), {}, "Connection closed, no login in time");
    return Result;
  };
  if (!FLoggedIn && LoginTimeLeft() == 0) return Ended(2);
  const TCairnMessageOptions Options = MessageOptions();
  for (;;) {
    switch (FReceive.ReceiveFrom(Socket, Options, {})) {
      case rrComplete:
        return 1;
      case rrFailed:
        return Ended(2);
      case rrTimedOut:
        if (!FReceive.Partial()) return Ended(0);
        // A pause inside a message: it goes on until the message's deadline.
        if (Terminated() || !Socket.Connected()) {
          FReceive.Discard();
          return 2;
        }
        break;
    }
  }
}

bool TCairnBaseServerThread::Send() {
  return FSend.SendTo(*ClientSocketWrapper(), MessageOptions(), {});
}

void TCairnBaseServerThread::DecodeRequest() {
  FRequest.emplace(FReceive.Bytes());
  const uint8_t Byte = FRequest->Header().ReplyCompression;
  const uint8_t Wanted = Byte < 10 ? Byte : static_cast<uint8_t>(Byte / 10);
  FClientCompression = std::min(Wanted, MaxCompressionLevel);
}

void TCairnBaseServerThread::ProcessReceive() {
  DecodeRequest();
  const uint16_t Code = FRequest->RequestCode();
  FRequestCode.store(Code);
  FReplyEncoded = false;  // nothing is sent unless the handler encodes a reply
  HandleReceive(Code, false, 0);
  TCairnServerClientSocketWrapper& Socket = *ClientSocketWrapper();
  const bool Reply = !Terminated() && Socket.Connected() && Code != REQUEST_PING && FReplyEncoded;
  if (Reply) {
    if (!Send() || FCloseAfterSend) CloseConnection();
    // The connection is introduced once its first reply went out (a ping has none).
    FInitializingConnection = false;
  }
  // Only a request that made the buffers grow pays for trimming them back.
  FRequest.reset();
  if (FReceive.BufferSize() > RemoteMessageBufferSize) FReceive.ReleaseBuffer();
  if (FSend.BufferSize() > RemoteMessageBufferSize) FSend.ReleaseBuffer();
}

void TCairnBaseServerThread::SaveReply() {
  TSavedReply Saved;
  Saved.ResultCode = FResultCode;
  Saved.Reply = FReply;
  Saved.ReplyEncoded = FReplyEncoded;
  Saved.RequestCode = FRequestCode.load();
  if (FRequest) {
    // The nested requests of the wait reuse the receive buffer.
    const std::span<const uint8_t> Bytes = FRequest->Message();
    Saved.Request.assign(Bytes.begin(), Bytes.end());
    Saved.RequestPosition = FRequest->Position();
    Saved.HadRequest = true;
  }
  FSavedReplies.push_back(std::move(Saved));
}

void TCairnBaseServerThread::RestoreReply() {
  if (FSavedReplies.empty()) return;
  TSavedReply& Saved = FSavedReplies.back();
  FResultCode = Saved.ResultCode;
  FReply = std::move(Saved.Reply);
  FReplyEncoded = Saved.ReplyEncoded;
  FRequestCode.store(Saved.RequestCode);
  FRequest.reset();
  if (Saved.HadRequest) {
    FSavedRequest = std::move(Saved.Request);
    FRequest.emplace(FSavedRequest);
    FRequest->Position() = Saved.RequestPosition;
  }
  FSavedReplies.pop_back();
}

int32_t TCairnBaseServerThread::ReceiveCallback(uint16_t CallbackType) {
  TCairnServerClientSocketWrapper& Socket = *ClientSocketWrapper();
  int32_t Result = 0;
  while (!Terminated() && Socket.Connected()) {
    Result = Receive();
    if (Result != 1) return Result;
    DecodeRequest();
    const uint16_t Code = FRequest->RequestCode();
    if (Code == REQUEST_CALLBACKRESPONSE) return 1;
    FRequestCode.store(Code);
    FReplyEncoded = false;
    HandleReceive(Code, true, CallbackType);
    if (Terminated() || !Socket.Connected()) return 0;
    if (Code != REQUEST_PING && FReplyEncoded && !Send()) CloseConnection();
  }
  return Result;
}

TCairnRequestReader& TCairnBaseServerThread::Request() {
  if (!FRequest) FServerManager.Engine().RaiseError(CAIRN_UNCOMPRESS);
  return *FRequest;
}

// ---- Replies

void TCairnBaseServerThread::BeginReply(uint16_t ResultCode) {
  FResultCode = ResultCode;
  FReply = TCairnRequestBuilder(ResultCode);
}

void TCairnBaseServerThread::ReplyDone() {
  BeginReply(0);
  EncodeReply();
}

TCairnRequestBuilder& TCairnBaseServerThread::Reply() {
  return FReply;
}

void TCairnBaseServerThread::PackList(const TStringList& List) {
  FReply.PackInt32(List.Count());
  for (int32_t I = 0; I < List.Count(); ++I) FReply.PackString(List[I]);
}

void TCairnBaseServerThread::EncodeReply() {
  FSend.Frame(FResultCode, FReply.Parameters(), MessageOptions());
  FReplyEncoded = true;
}

void TCairnBaseServerThread::PackEmptyErrorContext(std::string_view UserName) {
  FReply.PackString(UserName);
  for (int32_t I = 0; I < 7; ++I) FReply.PackString({});
  if (ClientVersion() >= ErrorPositionVersion) {
    FReply.PackInt32(0);
    FReply.PackInt32(0);
  }
}

void TCairnBaseServerThread::PackErrorContext(const std::exception& E) {
  const auto* Engine = dynamic_cast<const ECairnEngineError*>(&E);
  if (Engine == nullptr) {
    for (int32_t I = 0; I < 5; ++I) FReply.PackString({});
    FReply.PackString(E.what());
    FReply.PackString({});
    FReply.PackString({});
    if (ClientVersion() >= ErrorPositionVersion) {
      FReply.PackInt32(0);
      FReply.PackInt32(0);
    }
    return;
  }
  FReply.PackString(Engine->ErrorUserName());
  FReply.PackString(Engine->ErrorDatabaseName());
  // A table's file name says where the server keeps it: the client gets the table's name. A file
  // the client named itself is named back as it wrote it.
  const bool ClientsOwn =
      !FRefusedClientFile.empty() && Engine->ErrorTableName() == FRefusedClientFile;
  FReply.PackString(ClientsOwn ? Engine->ErrorTableName()
                               : TableNameFromFileName(Engine->ErrorTableName(),
                                                       FServerManager.Engine().DataExtension()));
  FRefusedClientFile.clear();
  FReply.PackString(Engine->ErrorFieldName());
  FReply.PackString(Engine->ErrorIndexName());
  FReply.PackString(Engine->ErrorMessage());
  FReply.PackString(Engine->ErrorProcedureName());
  FReply.PackString(Engine->ErrorEventName());
  if (ClientVersion() >= ErrorPositionVersion) {
    FReply.PackInt32(Engine->ErrorLine());
    FReply.PackInt32(Engine->ErrorColumn());
  }
}

uint16_t TCairnBaseServerThread::ErrorCodeOf(const std::exception& E) {
  const auto* Engine = dynamic_cast<const ECairnEngineError*>(&E);
  return Engine != nullptr ? Engine->ErrorCode() : CAIRN_REMOTEUNKNOWN;
}

void TCairnBaseServerThread::ReplyException(const std::exception& E, std::string_view UserName,
                                            std::string_view AdditionalInfo) {
  LogEngineError(E, UserName, AdditionalInfo);
  BeginReply(ErrorCodeOf(E));
  PackErrorContext(E);
  EncodeReply();
}

void TCairnBaseServerThread::ReplyInvalidRequest() {
  ReplyRefusal(CAIRN_REMOTEINVREQUEST);
}

void TCairnBaseServerThread::ReplyRefusal(uint16_t ResultCode, std::string_view UserName) {
  // The context goes along, empty, so that the client raises the code and not a short reply.
  BeginReply(ResultCode);
  PackEmptyErrorContext(UserName);
  EncodeReply();
}

void TCairnBaseServerThread::LogEngineError(const std::exception& E, std::string_view UserName,
                                            std::string_view AdditionalInfo) {
  if (IsQuietError(E)) return;
  std::string Text = "Engine error [" + std::string(E.what()) + "]";
  if (!AdditionalInfo.empty())
    Text += " Additional info [" + MaskTablePasswords(AdditionalInfo) + "]";
  Log(lcError, leNone, SessionHandle(), UserName, Text);
}

bool TCairnBaseServerThread::CheckLoggedIn(const TCairnBaseSession& Session) {
  if (!Session.UserName().empty()) return true;
  ReplyInvalidRequest();
  return false;
}

// ---- Handshake pieces

TCairnBaseServerThread::TConnectParams TCairnBaseServerThread::ReadConnectParams(bool Reconnect) {
  TCairnRequestReader& R = Request();
  TConnectParams Params;
  Params.Version = R.UnpackInt64();
  if (Reconnect) Params.Handle = R.UnpackInt32();
  Params.Encrypted = R.UnpackBoolean();
  Params.Process = R.UnpackString();
  Params.Thread = static_cast<uint32_t>(R.UnpackInt32());
  if (Reconnect && Params.Version >= UniqueIDVersion) {
    if (Params.Encrypted) {
      // Enciphered as the login's credentials are: the handshake itself travels plain. A block
      // that does not decipher proves no session.
      std::vector<uint8_t> Block = R.UnpackBytes(MaxLoginBlockSize);
      std::string Unused;
      if (!ReadLoginBlock(FClientEncryptionData, Block, Params.UniqueID, Unused))
        Params.UniqueID.clear();
    } else {
      Params.UniqueID = R.UnpackString();
    }
  }
  SetClientIdentity(Params.Version, Params.Encrypted, Params.Process, Params.Thread,
                    Params.UniqueID);
  return Params;
}

void TCairnBaseServerThread::ReplyConnected(const TCairnBaseSession& Session) {
  const int64_t Version = ClientVersion();
  BeginReply(0);
  FReply.PackInt32(Session.Handle());
  FReply.PackInt64(ServerEngineVersion);
  if (Version >= BuildNumberVersion) FReply.PackInt32(ServerBuildNumber);
  FReply.PackString(ServerEditionText);
  // The handshake travels plain: an encrypted session's ID comes with its login reply instead.
  if (Version >= UniqueIDVersion)
    FReply.PackString(ClientEncrypted() ? std::string() : Session.UniqueID());
  EncodeReply();
}

void TCairnBaseServerThread::RefuseConnection(uint16_t ResultCode, TLogEventType EventType,
                                              int32_t Handle, std::string_view Text,
                                              std::string_view UserName) {
  ReplyRefusal(ResultCode, UserName);
  Log(lcWarning, EventType, Handle, UserName, Text);
  FCloseAfterSend = true;
}

bool TCairnBaseServerThread::CheckHandshake(const TConnectParams& Params, bool Reconnect,
                                            const THandshakeRules& Rules,
                                            std::string_view Rejected) {
  const auto Refuse = [&](uint16_t ResultCode, TLogEventType EventType, std::string_view Reason) {
    RefuseConnection(ResultCode, EventType, Params.Handle,
                     std::string(Rejected) + std::string(Reason));
    return false;
  };
  // A reconnection makes no version check: its session was accepted once already.
  if (!Reconnect && Params.Version / 10000 != ServedMajorVersion)
    return Refuse(CAIRN_REMOTEVERSION, leVersionMismatch, "incorrect client version");
  if ((Rules.EncryptionRequired || FServerManager.EncryptedOnly()) && !Params.Encrypted)
    return Refuse(CAIRN_REMOTEENCRYPTREQ, leEncryptionMismatch, "encrypted connection required");
  if (Rules.ConnectionLimit && !FServerManager.CheckMaxConnections())
    return Refuse(CAIRN_REMOTEMAXCONNECT, leMaxConnect, "max connections reached");
  if (!FServerManager.Configuration().CheckIPAddress(ClientAddress()))
    return Refuse(CAIRN_REMOTEADDRESSBLOCK, leAddressBlock, "address is blocked");
  return true;
}

bool TCairnBaseServerThread::RefuseSecondSession() {
  // A connection serves one session: the first would be left behind attached to it.
  if (SessionHandle() == 0) return false;
  ReplyInvalidRequest();
  FCloseAfterSend = true;
  return true;
}

void TCairnBaseServerThread::RunHandshake(const std::function<void()>& Step) {
  try {
    Step();
  } catch (const std::exception& E) {
    ReplyException(E, {});
    FCloseAfterSend = true;
  }
}

void TCairnBaseServerThread::ServeConnect(const THandshakeRules& Rules) {
  const std::string Who = Rules.Administration ? "Admin connection" : "Connection";
  RunHandshake([&] {
    if (RefuseSecondSession()) return;
    const TConnectParams Params = ReadConnectParams(false);
    if (!CheckHandshake(Params, false, Rules, Who + " rejected, ")) return;
    // The new session is locked as it was made, until its reply is built.
    TCairnBaseSession& Session = Rules.Connect();
    TScopeExit Unlock([&] { Session.Unlock(); });
    SetClientUniqueID(Session.UniqueID());
    ReplyConnected(Session);
    SetPendingStage(TCairnPendingConnections::psIntroduced);
    Log(lcInformation, leConnect, Session.Handle(), {}, Who + " accepted");
  });
}

void TCairnBaseServerThread::ServeReconnect(const THandshakeRules& Rules) {
  const std::string Who = Rules.Administration ? "Admin re-connection" : "Re-connection";
  RunHandshake([&] {
    if (RefuseSecondSession()) return;
    const TConnectParams Params = ReadConnectParams(true);
    const int32_t Handle = Params.Handle;
    if (!CheckHandshake(Params, true, Rules, Who + " rejected, ")) return;
    // The session's random unique ID proves the session: without it a handle and a process
    // text, both easy to guess, would be enough to take over another client's session. Older
    // clients log in again instead.
    const std::string NotFound = Who + " rejected, session not found";
    if (Params.UniqueID.empty() || !Rules.Reconnect(Handle))
      return RefuseConnection(CAIRN_REMOTECONNECT, leNoSession, Handle, NotFound);
    std::string UserName;
    const std::optional<bool> Fits = CountReconnectedUser(Handle, UserName);
    if (!Fits) return RefuseConnection(CAIRN_REMOTECONNECT, leNoSession, Handle, NotFound);
    // Refused, the session becomes a dead session again when this connection closes.
    if (!*Fits)
      return RefuseConnection(CAIRN_REMOTEMAXCONNECT, leMaxConnect, Handle,
                              Who + " rejected, max user connections reached", UserName);
    SetLoggedIn();
    BeginReply(0);
    EncodeReply();
    Log(lcInformation, leReconnect, Handle, UserName, Who + " accepted");
  });
}

void TCairnBaseServerThread::ServeLogin(TCairnBaseSession& Session, const THandshakeRules& Rules) {
  TCairnServerConfiguration& Config = FServerManager.Configuration();
  TCairnLoginThrottle& Throttle = FServerManager.LoginThrottle();
  const std::string Invalid = Rules.Administration ? "Invalid admin login" : "Invalid login";
  std::string UserName, Password;
  TScopeExit Wipe([&] { std::fill(Password.begin(), Password.end(), '\0'); });
  const auto Refuse = [&](uint16_t ResultCode, TLogEventType EventType, std::string_view Text) {
    ReplyRefusal(ResultCode, UserName);
    Log(lcWarning, EventType, Session.Handle(), UserName, Text);
  };
  const std::string Address = ClientAddress();
  // Refusals a guesser or a flood brings about are logged as such deserve: the address's first,
  // then once in a while with the count of those not logged.
  const auto LogRefusal = [&](TLogEventType EventType, const std::string& Text, bool LogNow,
                              int32_t Unlogged) {
    if (!LogNow) return;
    Log(lcWarning, EventType, Session.Handle(), UserName,
        Unlogged == 0 ? Text
                      : Text + " (" + std::to_string(Unlogged) +
                            " more refused logins from this address not logged)");
  };
  const auto RefuseUnchecked = [&](uint16_t ResultCode, TLogEventType EventType,
                                   const std::string& Text) {
    // Closed to make room while it waited: nobody is there to tell.
    if (FClosed.load()) return;
    bool LogNow = false;
    int32_t Unlogged = 0;
    Throttle.Refused(Address, LogNow, Unlogged);
    ReplyRefusal(ResultCode, UserName);
    LogRefusal(EventType, Text, LogNow, Unlogged);
  };
  // Idle again after a refusal: one that does not try again makes room first.
  TScopeExit Idle([&] {
    if (!FLoggedIn) SetPendingStage(TCairnPendingConnections::psIntroduced);
  });
  try {
    // One user per session: a second login would count the connection twice.
    if (!Session.UserName().empty()) return ReplyInvalidRequest();
    SetPendingStage(TCairnPendingConnections::psLoggingIn);
    const bool Sound = ReadLoginCredentials(UserName, Password);
    if (!Rules.Administration && Config.DenyLogins())
      return Refuse(CAIRN_REMOTENOLOGIN, leLoginDenied, "Login denied");
    // The password check costs the server far more than anything a client sends: a connection
    // that has failed waits its turn behind the checks of everyone else, as long as it may.
    const auto Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(LoginTimeLeft());
    const std::function<bool()> Gone = [this] { return FClosed.load(); };
    TCairnLoginThrottle::TPriority Priority = TCairnLoginThrottle::lpClean;
    FWaitingForTurn.store(true);
    TScopeExit Waited([&] { FWaitingForTurn.store(false); });
    if (!Throttle.Admit(Address, UserName, FLoginFailures, Deadline, Gone, Priority))
      return RefuseUnchecked(CAIRN_REMOTELOGINDELAYED, leInvalidLogin,
                             std::string(Rules.Administration ? "Admin login" : "Login") +
                                 " not checked in time, failed logins just before");
    bool Checked = false;
    TScopeExit Unreported([&] {
      if (!Checked) Throttle.Abandon(Address, UserName, Priority);
    });
    // Logins at once queue for the checks, which run a few at a time.
    if (!FServerManager.PasswordChecks().Enter(Priority, Deadline, Gone))
      return RefuseUnchecked(CAIRN_REMOTEBUSY, leMaxConnect,
                             std::string(Rules.Administration ? "Admin login" : "Login") +
                                 " not checked in time, too many logins waiting for a check");
    FWaitingForTurn.store(false);
    bool Valid = false;
    {
      TScopeExit Leave([&] { FServerManager.PasswordChecks().Leave(); });
      Valid = Sound && Config.LoginUser(UserName, Password);
    }
    // A right password of a user who is no administrator counts as a guess on that listener.
    uint16_t Refusal = Valid ? 0 : CAIRN_REMOTEINVLOGIN;
    if (Valid && Rules.Administration && !Config.CheckForAdministrator(UserName))
      Refusal = CAIRN_REMOTENOTADMIN;
    Checked = true;
    if (Refusal != 0) {
      // This connection guesses slower from now on, and is the first to go for a newcomer.
      ++FLoginFailures.Count;
      FLoginFailures.Last = std::chrono::steady_clock::now();
      if (FPendingCounted) Pending().SetFailed(*this);
      bool LogNow = false;
      int32_t Unlogged = 0;
      Throttle.Failed(Address, UserName, Priority, LogNow, Unlogged);
      ReplyRefusal(Refusal, UserName);
      LogRefusal(leInvalidLogin, Invalid, LogNow, Unlogged);
      return;
    }
    Throttle.Succeeded(Address, UserName, Priority);
    if (!Config.CheckUserMaxConnections(UserName))
      return Refuse(CAIRN_REMOTEMAXCONNECT, leMaxConnect,
                    std::string(Rules.Administration ? "Admin connection" : "Connection") +
                        " rejected, max user connections reached");
    {
      std::lock_guard<std::mutex> Guard(FServerManager.LoginSection());
      if (Rules.ConnectionLimit && !FServerManager.CheckMaxConnections())
        return Refuse(CAIRN_REMOTEMAXCONNECT, leMaxConnect,
                      "Connection rejected, max connections reached");
      Rules.Login(Session, UserName);
    }
    SetLoggedIn();
    BeginReply(0);
    // An encrypted session learns its unique ID here, enciphered, and never in the plain
    // handshake.
    if (ClientEncrypted() && ClientVersion() >= UniqueIDVersion)
      FReply.PackString(Session.UniqueID());
    EncodeReply();
    Log(lcInformation, leLogin, Session.Handle(), UserName,
        Rules.Administration ? "Admin login" : "Login");
  } catch (const std::exception& E) {
    ReplyException(E, UserName);
  }
}

std::optional<bool> TCairnBaseServerThread::CountReconnectedUser(int32_t Handle,
                                                                 std::string& UserName) {
  UserName.clear();
  TCairnBaseSession* Session = nullptr;
  if (!FServerManager.FindAndLockSession(Handle, Session, 0, {}, {}, false, SessionLockWait, true))
    return std::nullopt;
  std::optional<bool> Fits;
  // Someone may have taken the session over meanwhile: only the connection it serves counts.
  if (Session->Thread() == this && SessionHandle() == Handle) {
    UserName = Session->UserName();
    Fits = FServerManager.Configuration().CheckUserMaxConnections(UserName);
    Session->SetUserCounted(*Fits);
  }
  Session->Unlock();
  return Fits;
}

bool TCairnBaseServerThread::ReadLoginCredentials(std::string& UserName, std::string& Password) {
  Request().UnpackInt32();  // the client's size of the block, which carries its own length
  std::vector<uint8_t> Block = Request().UnpackBytes(MaxLoginBlockSize);
  return ReadLoginBlock(FClientEncryptionData, Block, UserName, Password);
}

void TCairnBaseServerThread::Log(TLogCategory Category, TLogEventType EventType, int32_t Handle,
                                 std::string_view UserName, std::string_view Text) {
  FServerManager.LogEvent(Category, EventType, *this, Handle, UserName, ClientUniqueID(), Text);
}

}  // namespace cairn::server

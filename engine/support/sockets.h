#pragma once
// The engine's thin layer over TCP sockets (IPv4). A socket wrapper connects with a time-out,
// sends and receives one system call at a time under its lock and reports failures as
// ECairnSocketException; the client socket component is what a remote session creates, sets up
// and opens. The listening side serves the database server: a listener wrapper with an accept
// thread, one connection thread per accepted connection and a cache of idle connection threads,
// wrapped by the server socket component. What a connection thread does with its connection is
// the server's: it overrides ClientExecute.
//
// Failures carry the WinSock numbers the engine has always reported (a time-out is 10060, a
// refused connection 10061), whatever the system's own error numbers are.
//
// Threads: send, receive, close and the address queries of one wrapper are serialised by the
// wrapper lock, so a receive blocked in the system holds up a send on the same wrapper. Closing
// first shuts the socket down without the lock, which wakes a receive, send, wait or accept
// blocked on it, and only then takes the lock to close: closing never waits for a blocked
// receive. WaitForData takes no lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/object_lists.h"
#include "engine/support/os_layer.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/threads.h"

namespace cairn {

// The socket layer's exception. SocketErrorCode is the WinSock number of a failed call, 0 for the
// layer's own refusals ("Socket already open" ...); whoever turns the failure into an engine
// error records it with the engine manager as the pending socket number.
class ECairnSocketException : public Exception {
 public:
  explicit ECairnSocketException(std::string_view Message, int32_t ASocketErrorCode = 0)
      : Exception(Message), FSocketErrorCode(ASocketErrorCode) {}
  int32_t SocketErrorCode() const { return FSocketErrorCode; }

 private:
  int32_t FSocketErrorCode;
};

// WinSock numbers the layer itself produces or tests rely on.
inline constexpr int32_t SOCKET_ERROR_INVALID_ARGUMENT = 10022;
inline constexpr int32_t SOCKET_ERROR_CONNECTION_RESET = 10054;
inline constexpr int32_t SOCKET_ERROR_TIMED_OUT = 10060;
inline constexpr int32_t SOCKET_ERROR_CONNECTION_REFUSED = 10061;
inline constexpr int32_t SOCKET_ERROR_HOST_NOT_FOUND = 11001;

// The WinSock number standing for a system error number of a socket call (10000 + the number
// for one WinSock does not know).
int32_t WinSockErrorCode(int32_t SystemErrorNumber);
// The system's text for a WinSock number.
std::string SocketErrorText(int32_t WinSockErrorNumber);
// Raises "Socket error: <text> (<code>), on API '<name>'".
[[noreturn]] void RaiseSocketError(int32_t WinSockErrorNumber, std::string_view APIName);
// Raises the socket error of the calling thread's last error when Result is not 0.
void CheckSocketResult(int32_t Result, std::string_view APIName);

enum TCairnSocketEvent : uint8_t { seConnecting, seConnect, seDisconnect, seListen, seAccept };
// This layer reports eeSend and eeReceive.
enum TCairnSocketError : uint8_t {
  eeGeneral,
  eeSend,
  eeReceive,
  eeConnect,
  eeDisconnect,
  eeAccept
};

using TCairnSocketHandle = int32_t;
inline constexpr TCairnSocketHandle INVALID_SOCKET_HANDLE = -1;

// The keep-alive of a server's connections: the first probe after this many idle seconds, then
// one every interval; after the probes the connection is given up, as it is when what it sends
// stays unacknowledged as long (the system acknowledges, not the client's program).
inline constexpr int KeepAliveIdleSeconds = 5;
inline constexpr int KeepAliveIntervalSeconds = 2;
inline constexpr int KeepAliveProbes = 3;
inline constexpr int KeepAliveNoticeSeconds =
    KeepAliveIdleSeconds + KeepAliveIntervalSeconds * KeepAliveProbes;

// An IPv4 address and port, both in network byte order.
struct TCairnSocketAddress {
  uint32_t Address = 0;
  uint16_t Port = 0;
};

class TCairnSocketWrapper;
class TCairnServerClientSocketWrapper;
class TCairnServerSocketWrapper;
class TCairnServerClientThread;

using TCairnSocketEventEvent = std::function<void(
    TCairnBaseObject* Sender, TCairnSocketWrapper* SocketWrapper, TCairnSocketEvent SocketEvent)>;
using TCairnSocketErrorEvent =
    std::function<void(TCairnBaseObject* Sender, TCairnSocketWrapper* SocketWrapper,
                       TCairnSocketError Error, int32_t& ErrorCode)>;
using TCairnSocketNotifyEvent =
    std::function<void(TCairnBaseObject* Sender, TCairnSocketWrapper* Socket)>;
using TCairnThreadNotifyEvent =
    std::function<void(TCairnBaseObject* Sender, TCairnServerClientThread* Thread)>;
// A handler may supply a thread (not yet started) for a new connection.
using TCairnGetThreadEvent = std::function<void(
    TCairnBaseObject* Sender, std::unique_ptr<TCairnServerClientThread>& SocketThread)>;
// A handler may supply the wrapper of an accepted socket.
using TCairnGetSocketWrapperEvent =
    std::function<void(TCairnBaseObject* Sender, TCairnSocketHandle Socket,
                       std::unique_ptr<TCairnServerClientSocketWrapper>& ClientSocket)>;

// ---------------------------------------------------------------------------------------------
// Socket wrappers

class TCairnSocketWrapper : public TCairnHandleObject {
 public:
  // Takes over an open socket (connected when it is not INVALID_SOCKET_HANDLE).
  explicit TCairnSocketWrapper(TCairnSocketHandle ASocket = INVALID_SOCKET_HANDLE);
  // Fires no events; closes the socket.
  ~TCairnSocketWrapper() override;
  TCairnSocketWrapper(const TCairnSocketWrapper&) = delete;
  TCairnSocketWrapper& operator=(const TCairnSocketWrapper&) = delete;

  // Connects to the host Name, else to the dotted Address; a Service name replaces Port. Timeout
  // in ms. A name that does not resolve, a malformed address or neither raise.
  void Open(std::string_view Name, std::string_view Address, std::string_view Service,
            uint16_t Port, uint32_t Timeout, bool NoDelay);
  // Listens on the host Name or the dotted Address, all local addresses when both are empty.
  virtual void Listen(std::string_view Name, std::string_view Address, std::string_view Service,
                      uint16_t Port, bool NoDelay);
  void Close() { Disconnect(); }
  // Fires seDisconnect and closes the socket, when there is one.
  virtual void Disconnect();
  // Waits for a connection on the listening socket: the new socket, -1 on failure or once the
  // listening socket is closed.
  virtual TCairnSocketHandle AcceptConnection();

  // One send call: the number of bytes sent, which may be fewer than asked; 0 when not
  // connected. A failure closes the socket and raises, or returns -1 when the OnErrorEvent
  // handler cleared the code.
  int32_t SendBuffer(std::span<const uint8_t> Buffer);
  // One receive call, as SendBuffer; 0 also when the peer closed the connection.
  int32_t ReceiveBuffer(std::span<uint8_t> Buffer);
  // True when the socket becomes readable (data, or the peer closing) within Timeout ms
  // (INFINITE_TIMEOUT: no limit); false on time-out or error.
  bool WaitForData(uint32_t Timeout);

  void Lock() { FSocketSection.Enter(); }
  void Unlock() { FSocketSection.Leave(); }

  // The first IPv4 address of the host (network byte order); none when it does not resolve.
  static std::optional<uint32_t> LookupName(std::string_view Name);
  // The port of the TCP service; 0 when there is no such service.
  static uint16_t LookupService(std::string_view Service);

  // Empty or -1 when there is no socket or the query fails.
  std::string LocalAddress();
  std::string LocalHost();
  int32_t LocalPort();
  // Empty or 0 when not connected; a failing query raises (naming "getpeername").
  std::string RemoteAddress();
  std::string RemoteHost();  // by reverse lookup; empty when the address has no name
  int32_t RemotePort();

  TCairnSocketHandle Socket() const { return FSocket.load(); }
  bool Connected() const { return FConnected.load(); }
  TCairnSocketAddress Addr() const { return FAddr; }
  int32_t LastErrorCode() const { return FLastErrorCode.load(); }

  const TCairnSocketEventEvent& OnSocketEvent() const { return FOnSocketEvent; }
  void SetOnSocketEvent(TCairnSocketEventEvent Value) { FOnSocketEvent = std::move(Value); }
  const TCairnSocketErrorEvent& OnErrorEvent() const { return FOnErrorEvent; }
  void SetOnErrorEvent(TCairnSocketErrorEvent Value) { FOnErrorEvent = std::move(Value); }

 protected:
  // Connects the created socket to FAddr within Timeout ms.
  virtual void Connect(uint32_t Timeout, bool NoDelay);
  virtual void DoSocketEvent(TCairnSocketWrapper* SocketWrapper, TCairnSocketEvent SocketEvent);
  virtual void DoErrorEvent(TCairnSocketWrapper* SocketWrapper, TCairnSocketError Error,
                            int32_t& ErrorCode);

  // Wakes every call blocked on the socket without taking the wrapper lock; the socket stays
  // open until Disconnect closes it.
  void ShutdownSocket();
  bool NoDelaySet() const { return FNoDelaySet.load(); }
  static void SwitchNoDelayOn(TCairnSocketHandle Socket);
  // The system probes an idle peer and gives the connection up when it stays silent: a client
  // machine that vanished without closing is noticed within about KeepAliveNoticeSeconds, and
  // one that no longer acknowledges what is sent as soon.
  static void SwitchKeepAliveOn(TCairnSocketHandle Socket);

 private:
  void CreateSocket();
  void ResolveAddress(std::string_view Name, std::string_view Address, std::string_view Service,
                      uint16_t Port, bool RaiseWhenNone);
  void WaitForConnect(uint32_t Timeout);
  // Under the lock.
  void CloseSocket();
  int32_t TransferFailed(TCairnSocketError Error, int32_t SystemErrorNumber,
                         std::string_view APIName);

  std::atomic<TCairnSocketHandle> FSocket;
  std::atomic<bool> FConnected;
  TCairnSocketAddress FAddr;
  TCairnSocketEventEvent FOnSocketEvent;
  TCairnSocketErrorEvent FOnErrorEvent;
  TCairnCriticalSection FSocketSection;  // the wrapper lock
  // Guards the handle against being closed (and reused) while it is shut down; never held
  // across a blocking call.
  std::mutex FCloseSection;
  std::atomic<int32_t> FLastErrorCode{0};
  std::atomic<bool> FNoDelaySet{false};

  friend class TCairnServerAcceptThread;
};

class TCairnClientSocketWrapper : public TCairnSocketWrapper {
 public:
  using TCairnSocketWrapper::TCairnSocketWrapper;
};

// One accepted connection of a listener.
class TCairnServerClientSocketWrapper : public TCairnSocketWrapper {
 public:
  TCairnServerClientSocketWrapper(TCairnSocketHandle ASocket,
                                  TCairnServerSocketWrapper* AServerSocketWrapper)
      : TCairnSocketWrapper(ASocket), FServerSocketWrapper(AServerSocketWrapper) {}
  TCairnServerSocketWrapper* ServerSocketWrapper() const { return FServerSocketWrapper; }

 private:
  TCairnServerSocketWrapper* FServerSocketWrapper;
};

// ---------------------------------------------------------------------------------------------
// The listening side

// Accepts connections for its listener until terminated; runs at tpLower from its creation.
class TCairnServerAcceptThread final : public TCairnThread {
 public:
  explicit TCairnServerAcceptThread(TCairnServerSocketWrapper* AServerSocketWrapper);
  ~TCairnServerAcceptThread() override;
  // Also wakes the blocked accept.
  void Terminate() override;

 protected:
  void Execute() override;

 private:
  TCairnServerSocketWrapper* FServerSocketWrapper;
};

// Serves one connection at a time, then waits in its listener's cache for the next. Descendants
// override ClientExecute, which runs once per connection and ends when the connection is done
// (or closed under it by Terminate); a descendant whose ClientExecute uses its own members calls
// TerminateAndWait first thing in its destructor.
class TCairnServerClientThread : public TCairnThread {
 public:
  // Not started: the listener starts it. Runs at tpLower.
  explicit TCairnServerClientThread(TCairnServerSocketWrapper* AServerSocketWrapper);
  // Ends the thread, then frees its connection.
  ~TCairnServerClientThread() override;

  // Also closes the connection being served (which wakes a blocked receive) and wakes the thread.
  void Terminate() override;

  TCairnServerClientSocketWrapper* ClientSocketWrapper() const {
    return FClientSocketWrapper.get();
  }
  TCairnServerSocketWrapper* ServerSocketWrapper() const { return FServerSocketWrapper; }

  // The connection to serve next; the previous one is freed. Its events go to the listener.
  // Only the listener calls it, while the thread is idle.
  void AssignClientSocket(std::unique_ptr<TCairnServerClientSocketWrapper> Wrapper);
  // Starts serving the assigned connection.
  void Wake() { FEvent.Signal(); }

 protected:
  void Execute() override;
  virtual void ClientExecute() {}
  virtual void DoSocketEvent(TCairnSocketWrapper* SocketWrapper, TCairnSocketEvent SocketEvent);
  virtual void DoErrorEvent(TCairnSocketWrapper* SocketWrapper, TCairnSocketError Error,
                            int32_t& ErrorCode);

 private:
  void CloseClientSocket();

  std::unique_ptr<TCairnServerClientSocketWrapper> FClientSocketWrapper;
  TCairnServerSocketWrapper* FServerSocketWrapper;
  TCairnEvent FEvent;
};

// A listening socket with its accept thread and connection threads. Its events run on the
// accept thread or on the connection threads. Never disconnect a listener from one of its own
// connection threads: the disconnection waits for them all.
class TCairnServerSocketWrapper : public TCairnSocketWrapper {
 public:
  TCairnServerSocketWrapper();
  // Disconnects first when listening.
  ~TCairnServerSocketWrapper() override;

  // Listens, creates the active-thread table of MaxNumThreads slots and starts the accept
  // thread.
  void Listen(std::string_view Name, std::string_view Address, std::string_view Service,
              uint16_t Port, bool NoDelay) override;
  // Accepts one connection and hands it to a connection thread; -1 at once while disconnecting.
  // A connection beyond MaxNumThreads active ones is closed at once.
  TCairnSocketHandle AcceptConnection() override;
  // Stops accepting, closes the listening socket, ends every connection thread (closing its
  // connection) and clears the cache; returns when all of them have ended.
  void Disconnect() override;

  int32_t ThreadCacheSize() const { return FThreadCacheSize.load(); }
  void SetThreadCacheSize(int32_t Value) { FThreadCacheSize.store(Value); }
  int32_t MaxNumThreads() const { return FMaxNumThreads; }
  // Takes effect at the next Listen.
  void SetMaxNumThreads(int32_t Value) { FMaxNumThreads = Value; }
  int32_t ActiveConnections() const { return FNumConnections.load(); }
  int32_t IdleThreads() { return FThreadStack.Count(); }
  int32_t ActiveThreads();

  // Connection threads report through these.
  void ClientSocketEvent(TCairnSocketWrapper* SocketWrapper, TCairnSocketEvent SocketEvent);
  virtual void DoClientError(TCairnSocketWrapper* SocketWrapper, TCairnSocketError Error,
                             int32_t& ErrorCode);

  const TCairnGetSocketWrapperEvent& OnGetSocketWrapper() const { return FOnGetSocketWrapper; }
  void SetOnGetSocketWrapper(TCairnGetSocketWrapperEvent Value) {
    FOnGetSocketWrapper = std::move(Value);
  }
  const TCairnGetThreadEvent& OnGetThread() const { return FOnGetThread; }
  void SetOnGetThread(TCairnGetThreadEvent Value) { FOnGetThread = std::move(Value); }
  const TCairnThreadNotifyEvent& OnThreadStart() const { return FOnThreadStart; }
  void SetOnThreadStart(TCairnThreadNotifyEvent Value) { FOnThreadStart = std::move(Value); }
  const TCairnThreadNotifyEvent& OnThreadEnd() const { return FOnThreadEnd; }
  void SetOnThreadEnd(TCairnThreadNotifyEvent Value) { FOnThreadEnd = std::move(Value); }
  const TCairnSocketNotifyEvent& OnClientConnect() const { return FOnClientConnect; }
  void SetOnClientConnect(TCairnSocketNotifyEvent Value) { FOnClientConnect = std::move(Value); }
  const TCairnSocketNotifyEvent& OnClientDisconnect() const { return FOnClientDisconnect; }
  void SetOnClientDisconnect(TCairnSocketNotifyEvent Value) {
    FOnClientDisconnect = std::move(Value);
  }
  const TCairnSocketErrorEvent& OnClientError() const { return FOnClientError; }
  void SetOnClientError(TCairnSocketErrorEvent Value) { FOnClientError = std::move(Value); }

 protected:
  virtual std::unique_ptr<TCairnServerClientThread> CreateClientThread();
  virtual void DoThreadEnd(TCairnServerClientThread* Thread);
  virtual void DoThreadStart(TCairnServerClientThread* Thread);
  virtual std::unique_ptr<TCairnServerClientSocketWrapper> GetSocketWrapper(
      TCairnSocketHandle Socket);
  // Hands the connection to a cached, supplied or new thread; Wrapper is moved out only once a
  // thread holds it.
  virtual void GetThread(std::unique_ptr<TCairnServerClientSocketWrapper>& Wrapper);
  virtual void DoClientConnect(TCairnSocketWrapper* SocketWrapper);
  virtual void DoClientDisconnect(TCairnSocketWrapper* SocketWrapper);

 private:
  bool HasRoomForThread();
  void AddActiveThread(std::unique_ptr<TCairnServerClientThread> Thread);
  // After a connection: back to the cache, or (cache full, or Reusable false) ending.
  void RemoveActiveThread(TCairnServerClientThread* Thread, bool Reusable);
  // Frees the ending threads that have ended; with Wait, waits for all of them.
  void FreeEndingThreads(bool Wait);

  std::atomic<int32_t> FThreadCacheSize{64};
  int32_t FMaxNumThreads = 4096;
  std::atomic<int32_t> FNumConnections{0};
  TCairnThreadStack FThreadStack;
  TCairnReadWriteSpinLock FThreadsLock;  // guards FThreads and FNumThreads
  std::unique_ptr<TCairnHandleObjects> FThreads;
  int32_t FNumThreads = 0;
  std::atomic<bool> FDisconnecting{false};
  std::mutex FDisconnectSection;  // one disconnection at a time
  std::unique_ptr<TCairnServerAcceptThread> FDataServerAcceptThread;
  // Threads that served their last connection, freed once they have ended.
  std::mutex FEndingSection;
  std::vector<std::unique_ptr<TCairnServerClientThread>> FEndingThreads;

  TCairnGetSocketWrapperEvent FOnGetSocketWrapper;
  TCairnGetThreadEvent FOnGetThread;
  TCairnThreadNotifyEvent FOnThreadStart;
  TCairnThreadNotifyEvent FOnThreadEnd;
  TCairnSocketNotifyEvent FOnClientConnect;
  TCairnSocketNotifyEvent FOnClientDisconnect;
  TCairnSocketErrorEvent FOnClientError;

  friend class TCairnServerClientThread;
};

// ---------------------------------------------------------------------------------------------
// Components

// Settings and events shared by the client and the server socket. Address, host, port, service
// and time-out can only change while closed.
class TCairnCustomSocket : public TCairnBaseObject {
 public:
  TCairnCustomSocket() = default;
  ~TCairnCustomSocket() override = default;
  TCairnCustomSocket(const TCairnCustomSocket&) = delete;
  TCairnCustomSocket& operator=(const TCairnCustomSocket&) = delete;

  void Open(bool NoDelay = false) { SetActive(true, NoDelay); }
  void Close() { SetActive(false, false); }

  bool Opened() const { return FOpened.load(); }
  void SetOpened(bool Value);
  // The low 16 bits are the TCP port.
  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value) { StoreClosedOnly(FPort, Value); }
  const std::string& Address() const { return FAddress; }
  void SetAddress(std::string_view Value) { StoreClosedOnly(FAddress, Value); }
  const std::string& Host() const { return FHost; }
  void SetHost(std::string_view Value) { StoreClosedOnly(FHost, Value); }
  const std::string& Service() const { return FService; }
  void SetService(std::string_view Value) { StoreClosedOnly(FService, Value); }
  // In ms.
  int32_t ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(int32_t Value) { StoreClosedOnly(FConnectTimeout, Value); }

  const TCairnSocketNotifyEvent& OnConnect() const { return FOnConnect; }
  void SetOnConnect(TCairnSocketNotifyEvent Value) { FOnConnect = std::move(Value); }
  const TCairnSocketNotifyEvent& OnConnecting() const { return FOnConnecting; }
  void SetOnConnecting(TCairnSocketNotifyEvent Value) { FOnConnecting = std::move(Value); }
  const TCairnSocketNotifyEvent& OnDisconnect() const { return FOnDisconnect; }
  void SetOnDisconnect(TCairnSocketNotifyEvent Value) { FOnDisconnect = std::move(Value); }
  const TCairnSocketNotifyEvent& OnListen() const { return FOnListen; }
  void SetOnListen(TCairnSocketNotifyEvent Value) { FOnListen = std::move(Value); }
  const TCairnSocketNotifyEvent& OnAccept() const { return FOnAccept; }
  void SetOnAccept(TCairnSocketNotifyEvent Value) { FOnAccept = std::move(Value); }
  const TCairnSocketErrorEvent& OnError() const { return FOnError; }
  void SetOnError(TCairnSocketErrorEvent Value) { FOnError = std::move(Value); }

 protected:
  virtual void SetActive(bool Value, bool NoDelay) = 0;
  virtual void DoSocketEvent(TCairnSocketWrapper* SocketWrapper, TCairnSocketEvent SocketEvent);
  virtual void DoError(TCairnSocketWrapper* SocketWrapper, TCairnSocketError Error,
                       int32_t& ErrorCode);
  // Raises "Cannot perform this operation when the socket is open".
  void CheckNotOpened() const;
  // Routes the wrapper's events to DoSocketEvent and DoError.
  void HookSocketWrapper(TCairnSocketWrapper& Wrapper);

 private:
  // Stores a changed value, refused while open; texts differ only beyond letter case.
  void StoreClosedOnly(int32_t& Field, int32_t Value);
  void StoreClosedOnly(std::string& Field, std::string_view Value);

  std::atomic<bool> FOpened{false};
  int32_t FPort = 0;
  std::string FAddress;
  std::string FHost;
  std::string FService;
  int32_t FConnectTimeout = 15000;
  TCairnSocketNotifyEvent FOnConnect;
  TCairnSocketNotifyEvent FOnConnecting;
  TCairnSocketNotifyEvent FOnDisconnect;
  TCairnSocketNotifyEvent FOnListen;
  TCairnSocketNotifyEvent FOnAccept;
  TCairnSocketErrorEvent FOnError;
};

class TCairnClientSocket : public TCairnCustomSocket {
 public:
  TCairnClientSocket();
  ~TCairnClientSocket() override;

  TCairnClientSocketWrapper& SocketWrapper() { return *FClientSocketWrapper; }

 protected:
  void SetActive(bool Value, bool NoDelay) override;

 private:
  std::unique_ptr<TCairnClientSocketWrapper> FClientSocketWrapper;
};

class TCairnServerSocket : public TCairnCustomSocket {
 public:
  // The listener keeps 10 idle threads.
  TCairnServerSocket();
  ~TCairnServerSocket() override;

  TCairnServerSocketWrapper& SocketWrapper() { return *FServerSocketWrapper; }

  int32_t ThreadCacheSize() const { return FServerSocketWrapper->ThreadCacheSize(); }
  // Allowed while open.
  void SetThreadCacheSize(int32_t Value) { FServerSocketWrapper->SetThreadCacheSize(Value); }
  int32_t MaxNumThreads() const { return FServerSocketWrapper->MaxNumThreads(); }
  // Only while closed, even for the same value.
  void SetMaxNumThreads(int32_t Value);

 protected:
  void SetActive(bool Value, bool NoDelay) override;

 private:
  std::unique_ptr<TCairnServerSocketWrapper> FServerSocketWrapper;
};

}  // namespace cairn

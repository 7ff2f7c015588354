// TCP sockets over the POSIX socket interface, with WinSock's error numbers.

#include "engine/support/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// The longest queue of connections not yet accepted that the system allows.
int ListenBacklog() {
  int Value = 0;
  if (FILE* Limit = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
    if (std::fscanf(Limit, "%d", &Value) != 1) Value = 0;
    std::fclose(Limit);
  }
  // A file that is absent, does not parse or holds zero or less falls back to the compile-time
  // SOMAXCONN; a file holding 4096 gives 4096.
  return Value > 0 ? Value : SOMAXCONN;
}

// System error numbers and the WinSock numbers that stand for them.
struct TSocketErrorPair {
  int32_t System;
  int32_t WinSock;
};

// Searched from the front in both directions, so order matters where a WinSock number occurs
// twice: 10054 stands for both ECONNRESET and EPIPE, and SocketErrorText answers with the text of
// ECONNRESET because it comes first.
constexpr TSocketErrorPair SocketErrorPairs[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    // A write to a connection the peer has reset.
    {EPIPE, 10054},
};

// Offset for system errors that have no pair in the table. WinSockErrorCode adds it and
// SocketErrorText takes it off again, so such an error keeps its own message: system error 2
// travels as 10002 and is looked up as 2.
constexpr int32_t WinSockBase = 10000;

// Retries a system call that a signal interrupted.
template <class F>
auto Retry(F&& call) {
  for (;;) {
    auto result = call();
    // errno means something only after a negative result. On any other failure it is left as the
    // call set it, so the caller can read it right after Retry returns.
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Polls one socket for Events within Timeout ms (INFINITE_TIMEOUT: no limit), resuming after a
// signal with what is left of the time: the revents, 0 on time-out, -1 on failure.
int PollSocket(TCairnSocketHandle socket, short events, uint32_t timeout) {
  if (socket == INVALID_SOCKET_HANDLE) return -1;
  const uint32_t start = TickCount();
  for (;;) {
    int wait = -1;
    if (timeout != INFINITE_TIMEOUT) {
      // Measured from the first round, not from the last signal: with a timeout of 500, a signal
      // after 200 ms leaves 300 for the next poll.
      const uint32_t elapsed = TickDifference(start, TickCount());
      const uint32_t left = elapsed >= timeout ? 0 : timeout - elapsed;
      // poll takes a signed wait and reads a negative one as "no limit", so a value above INT_MAX
      // is capped instead of being cast to a negative number.
      wait = left > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
    }
    pollfd entry{socket, events, 0};
    const int result = ::poll(&entry, 1, wait);
    // POLLNVAL says that the descriptor is not open. POLLERR and POLLHUP are reported even when
    // not asked for, so the answer can hold bits that were not in events.
    if (result > 0) return (entry.revents & POLLNVAL) != 0 ? -1 : entry.revents;
    if (result == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

bool SetBlocking(TCairnSocketHandle socket, bool blocking) {
  const int flags = ::fcntl(socket, F_GETFL, 0);
  if (flags < 0) return false;
  // The other status flags are carried over unchanged, and the second fcntl is skipped when the
  // mode is already the wanted one.
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return wanted == flags || ::fcntl(socket, F_SETFL, wanted) == 0;
}

// Address and port are copied without conversion because ResolveAddress has already stored both in
// network byte order; another htons here would swap the port back.
sockaddr_in ToSockAddr(const TCairnSocketAddress& address) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_addr.s_addr = address.Address;
  result.sin_port = address.Port;
  return result;
}

std::string DottedAddress(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return {};
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Errors

int32_t WinSockErrorCode(int32_t SystemErrorNumber) {
  // Zero stays zero, so "no error" survives the translation and TransferFailed can test for it.
  // ECONNREFUSED becomes 10061 through the table.
  if (SystemErrorNumber == 0) return 0;
  for (const TSocketErrorPair& pair : SocketErrorPairs)
    if (pair.System == SystemErrorNumber) return pair.WinSock;
  return WinSockBase + SystemErrorNumber;
}

std::string SocketErrorText(int32_t WinSockErrorNumber) {
  // This failure comes from name resolution, not from errno, so no system message belongs to it
  // and its text is given here.
  if (WinSockErrorNumber == SOCKET_ERROR_HOST_NOT_FOUND) return "Host not found";
  for (const TSocketErrorPair& pair : SocketErrorPairs)
    if (pair.WinSock == WinSockErrorNumber) return SystemErrorMessage(pair.System);
  if (WinSockErrorNumber > WinSockBase) return SystemErrorMessage(WinSockErrorNumber - WinSockBase);
  return SystemErrorMessage(WinSockErrorNumber);
}

// The number appears in the text and also travels in the exception, so a caller can tell errors
// apart without parsing: 10061 from connect ends in "(10061), on API 'connect'".
void RaiseSocketError(int32_t WinSockErrorNumber, std::string_view APIName) {
  throw ECairnSocketException("Socket error: " + SocketErrorText(WinSockErrorNumber) + " (" +
                                  std::to_string(WinSockErrorNumber) + "), on API '" +
                                  std::string(APIName) + "'",
                              WinSockErrorNumber);
}

// Reads errno itself, so it has to be the first thing done after the system call; another call in
// between could replace the error.
void CheckSocketResult(int32_t Result, std::string_view APIName) {
  if (Result != 0) RaiseSocketError(WinSockErrorCode(errno), APIName);
}

// ---------------------------------------------------------------------------------------------
// TCairnSocketWrapper

TCairnSocketWrapper::TCairnSocketWrapper(TCairnSocketHandle ASocket)
    : FSocket(ASocket), FConnected(ASocket != INVALID_SOCKET_HANDLE) {}

TCairnSocketWrapper::~TCairnSocketWrapper() {
  // Dropped first, so that closing from the destructor raises no event. The qualified call below
  // runs this class's Disconnect; a derived class with more to end, such as the server's threads,
  // has to do so in its own destructor.
  FOnSocketEvent = nullptr;
  if (FSocket.load() != INVALID_SOCKET_HANDLE) {
    try {
      TCairnSocketWrapper::Disconnect();
    } catch (...) {
      // A failing close leaves nothing to undo.
    }
  }
}

void TCairnSocketWrapper::CreateSocket() {
  if (FSocket.load() != INVALID_SOCKET_HANDLE) Disconnect();  // a socket left unconnected
  // The sockets are IPv4 throughout, matching the sockaddr_in used everywhere else. SOCK_CLOEXEC
  // keeps the descriptor from being inherited by a program the process starts with exec.
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) throw ECairnSocketException("Cannot create new socket");
  FSocket.store(handle);
}

// Creates the socket, resolves the target and connects, in that order. A failure in the last two
// steps closes the socket again, which also raises seDisconnect, and leaves the wrapper ready for
// another Open. Timeout covers the connecting alone; a name lookup takes as long as the resolver
// needs.
void TCairnSocketWrapper::Open(std::string_view Name, std::string_view Address,
                               std::string_view Service, uint16_t Port, uint32_t Timeout,
                               bool NoDelay) {
  if (FConnected.load()) throw ECairnSocketException("Socket already open");
  CreateSocket();
  try {
    ResolveAddress(Name, Address, Service, Port, true);
    Connect(Timeout, NoDelay);
  } catch (...) {
    Disconnect();
    throw;
  }
}

// Name wins over Address, and Service over Port. With neither a name nor an address, RaiseWhenNone
// decides: Open passes true because it needs a target, Listen passes false and gets all local
// interfaces. The result is built aside and stored last, so a refusal leaves FAddr as it was.
void TCairnSocketWrapper::ResolveAddress(std::string_view Name, std::string_view Address,
                                         std::string_view Service, uint16_t Port,
                                         bool RaiseWhenNone) {
  TCairnSocketAddress result;
  // A name or address that leads nowhere is refused: standing for "any address" it would
  // connect to this computer, or listen on every network, unasked.
  if (!Name.empty()) {
    const std::optional<uint32_t> found = LookupName(Name);
    if (!found)
      throw ECairnSocketException("Cannot resolve host name '" + std::string(Name) + "'",
                                  SOCKET_ERROR_HOST_NOT_FOUND);
    result.Address = *found;
  } else if (!Address.empty()) {
    in_addr parsed{};
    // inet_pton needs text that ends in a zero, which a string_view does not promise, hence the
    // temporary string. It answers 1 only for a complete dotted address.
    if (::inet_pton(AF_INET, std::string(Address).c_str(), &parsed) != 1)
      throw ECairnSocketException("Invalid socket address '" + std::string(Address) + "'",
                                  SOCKET_ERROR_INVALID_ARGUMENT);
    result.Address = parsed.s_addr;
  } else if (RaiseWhenNone) {
    throw ECairnSocketException("No socket address specified");
  } else {
    result.Address = htonl(INADDR_ANY);
  }
  // Both sources give the port in host byte order, so one htons serves either: port 80 is stored
  // as the bytes 0 and 80.
  result.Port = htons(Service.empty() ? Port : LookupService(Service));
  FAddr = result;
}

// Answers the first IPv4 address the resolver gives, in network byte order; further addresses of
// the same host are not tried. An empty optional covers both a failed lookup and a list without a
// usable entry.
std::optional<uint32_t> TCairnSocketWrapper::LookupName(std::string_view Name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(std::string(Name).c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return std::nullopt;
  // Frees the resolver's list on both ways out. The address is copied out as a number before the
  // guard runs.
  TScopeExit release([found] { ::freeaddrinfo(found); });
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr != nullptr)
      return reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
  }
  return std::nullopt;
}

// The reentrant lookup writes into the local entry and buffer, so threads do not share a result.
// The port is turned to host order here because ResolveAddress applies htons afterwards.
uint16_t TCairnSocketWrapper::LookupService(std::string_view Service) {
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  if (::getservbyname_r(std::string(Service).c_str(), "tcp", &entry, buffer, sizeof buffer,
                        &found) != 0 ||
      found == nullptr)
    return 0;
  return ntohs(static_cast<uint16_t>(found->s_port));
}

void TCairnSocketWrapper::SwitchNoDelayOn(TCairnSocketHandle Socket) {
  // Turns off the gathering of small writes (Nagle's algorithm). The result is ignored: without
  // the option the connection still works, with more delay.
  const int on = 1;
  ::setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void TCairnSocketWrapper::SwitchKeepAliveOn(TCairnSocketHandle Socket) {
  // Probing starts after the idle time, repeats at the interval and gives up after the set number
  // of unanswered probes. TCP_USER_TIMEOUT bounds how long sent data may stay unacknowledged; it
  // is in milliseconds, hence the factor 1000.
  const int on = 1;
  ::setsockopt(Socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(Socket, IPPROTO_TCP, TCP_KEEPIDLE, &KeepAliveIdleSeconds, sizeof(int));
  ::setsockopt(Socket, IPPROTO_TCP, TCP_KEEPINTVL, &KeepAliveIntervalSeconds, sizeof(int));
  ::setsockopt(Socket, IPPROTO_TCP, TCP_KEEPCNT, &KeepAliveProbes, sizeof(int));
  // Also the keep-alive's limit, which this time overrides: kept the same.
  const unsigned int unanswered = KeepAliveNoticeSeconds * 1000u;
  ::setsockopt(Socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &unanswered, sizeof unanswered);
}

void TCairnSocketWrapper::Connect(uint32_t Timeout, bool NoDelay) {
  DoSocketEvent(this, seConnecting);
  const TCairnSocketHandle socket = FSocket.load();
  // A blocking connect would wait as long as the system likes. Non-blocking, it returns at once
  // and WaitForConnect applies the caller's timeout; afterwards the socket goes back to blocking
  // for the transfers.
  SetBlocking(socket, false);
  if (NoDelay) {
    SwitchNoDelayOn(socket);
    FNoDelaySet.store(true);
  }
  const sockaddr_in address = ToSockAddr(FAddr);
  const int result = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Saved before SetBlocking, whose fcntl calls may overwrite errno.
  const int error = errno;
  SetBlocking(socket, true);
  // A connection refused at once has no pending error left for the wait to find.
  if (result != 0 && error != EINPROGRESS && error != EINTR)
    RaiseSocketError(WinSockErrorCode(error), "connect");
  // A result of 0 means already connected. EINPROGRESS and EINTR both leave the attempt running in
  // the background, so it is waited for and not started again.
  if (result != 0) WaitForConnect(Timeout);
  // Set before the event, so that a seConnect handler can already send and receive; both transfers
  // answer 0 while the flag is off.
  FConnected.store(true);
  DoSocketEvent(this, seConnect);
}

// Waits until the socket turns writable, which happens when the connection stands and also when it
// fails. SO_ERROR then tells the two apart: 0 is success, ECONNREFUSED is raised as 10061. A wait
// that ends without an event, by time-out or by a failed poll, is raised as timed out.
void TCairnSocketWrapper::WaitForConnect(uint32_t Timeout) {
  const TCairnSocketHandle socket = FSocket.load();
  if (PollSocket(socket, POLLOUT, Timeout) <= 0)
    RaiseSocketError(SOCKET_ERROR_TIMED_OUT, "connect");
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
    RaiseSocketError(WinSockErrorCode(errno), "getsockopt");
  if (error != 0) RaiseSocketError(WinSockErrorCode(error), "connect");
}

// Binds and listens on the resolved address. FConnected then means "listening" for this socket,
// which is why Open and a second Listen refuse it. Any failure after the socket exists closes it
// again before the exception goes on.
void TCairnSocketWrapper::Listen(std::string_view Name, std::string_view Address,
                                 std::string_view Service, uint16_t Port, bool NoDelay) {
  if (FConnected.load()) throw ECairnSocketException("Cannot listen on an open socket");
  CreateSocket();
  try {
    ResolveAddress(Name, Address, Service, Port, false);
    const TCairnSocketHandle socket = FSocket.load();
    // So that a restarted server can listen again while connections of its previous run linger.
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = ToSockAddr(FAddr);
    CheckSocketResult(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                      "bind");
    SetBlocking(socket, true);
    if (NoDelay) {
      SwitchNoDelayOn(socket);
      // Remembered beyond this socket: the server reads the flag for each connection it accepts
      // and sets the option there too.
      FNoDelaySet.store(true);
    }
    // Raised after bind but before the system takes connections, so a handler that throws still
    // stops the start. If listen fails afterwards, Disconnect raises the matching seDisconnect.
    DoSocketEvent(this, seListen);
    // The system's largest queue: a burst of clients connecting at once must not wait for the
    // retries of a dropped handshake.
    CheckSocketResult(::listen(socket, ListenBacklog()), "listen");
    FConnected.store(true);
  } catch (...) {
    Disconnect();
    throw;
  }
}

// Blocks without holding FSocketSection, so Disconnect on another thread is not kept waiting;
// ShutdownSocket wakes it. SOCK_CLOEXEC is given again because an accepted socket does not inherit
// it from the listener.
TCairnSocketHandle TCairnSocketWrapper::AcceptConnection() {
  const TCairnSocketHandle socket = FSocket.load();
  if (socket == INVALID_SOCKET_HANDLE) return INVALID_SOCKET_HANDLE;
  const int accepted =
      Retry([socket] { return ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC); });
  return accepted < 0 ? INVALID_SOCKET_HANDLE : accepted;
}

void TCairnSocketWrapper::ShutdownSocket() {
  // Keeps CloseSocket from closing the handle between the load and the shutdown. The system reuses
  // descriptor numbers, so without the lock the shutdown could hit an unrelated socket. No
  // blocking call runs under this mutex, so it can be taken while a receive holds FSocketSection.
  std::lock_guard<std::mutex> guard(FCloseSection);
  const TCairnSocketHandle socket = FSocket.load();
  if (socket != INVALID_SOCKET_HANDLE) ::shutdown(socket, SHUT_RDWR);
}

void TCairnSocketWrapper::Disconnect() {
  // Shut down before taking the lock: a receive blocked under the lock returns at once.
  ShutdownSocket();
  // TransferFailed comes here with this section already held by the same thread, so the section
  // has to be re-entrant.
  std::lock_guard<TCairnCriticalSection> guard(FSocketSection);
  CloseSocket();
}

// Expects FSocketSection to be held, as Disconnect does. Once the handle is gone a further call
// does nothing, so repeated disconnects raise no second event.
void TCairnSocketWrapper::CloseSocket() {
  if (FSocket.load() == INVALID_SOCKET_HANDLE) return;
  int result = 0;
  int error = 0;
  {
    // The socket closes even when a handler of the event raises.
    TScopeExit close([&] {
      // Handle, address and flags are reset together under the lock that ShutdownSocket takes.
      // errno is copied at once, since later steps could change it.
      std::lock_guard<std::mutex> guard(FCloseSection);
      result = ::close(FSocket.load());
      error = errno;
      FSocket.store(INVALID_SOCKET_HANDLE);
      FAddr = {};
      FConnected.store(false);
      FNoDelaySet.store(false);
    });
    // Raised while the handle and FConnected still stand; the guard above closes the socket when
    // this block ends.
    DoSocketEvent(this, seDisconnect);
  }
  // After close the handle is gone whatever it says, unless it never was one.
  if (result != 0 && error == EBADF) RaiseSocketError(WinSockErrorCode(error), "closesocket");
}

// Common end of a failed send or receive: records the code, tells the error handler, closes the
// connection and then raises. The handler gets the code by reference and can set it to 0; then
// nothing is raised and the caller sees -1. FLastErrorCode keeps the original number either way.
int32_t TCairnSocketWrapper::TransferFailed(TCairnSocketError Error, int32_t SystemErrorNumber,
                                            std::string_view APIName) {
  int32_t code = WinSockErrorCode(SystemErrorNumber);
  FLastErrorCode.store(code);
  DoErrorEvent(this, Error, code);
  Disconnect();
  if (code != 0) RaiseSocketError(code, APIName);
  return -1;
}

// Makes one send and answers how many bytes the system took, which can be fewer than given;
// sending the rest is up to the caller. Without a connection it answers 0.
int32_t TCairnSocketWrapper::SendBuffer(std::span<const uint8_t> Buffer) {
  std::lock_guard<TCairnCriticalSection> guard(FSocketSection);
  const TCairnSocketHandle socket = FSocket.load();
  if (!FConnected.load() || socket == INVALID_SOCKET_HANDLE) return 0;
  // The count is answered as an int32_t, so one call moves at most INT32_MAX bytes.
  const std::size_t count = std::min<std::size_t>(Buffer.size(), INT32_MAX);
  // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it the SIGPIPE signal
  // would by default end the process.
  const ssize_t sent = Retry([&] { return ::send(socket, Buffer.data(), count, MSG_NOSIGNAL); });
  if (sent < 0) return TransferFailed(eeSend, errno, "send");
  return static_cast<int32_t>(sent);
}

// Answers 0 when the peer has closed its side in order, and also when there is no connection. It
// can block while holding FSocketSection, which keeps a send on another thread waiting;
// WaitForData takes no lock and can be called first.
int32_t TCairnSocketWrapper::ReceiveBuffer(std::span<uint8_t> Buffer) {
  std::lock_guard<TCairnCriticalSection> guard(FSocketSection);
  const TCairnSocketHandle socket = FSocket.load();
  if (!FConnected.load() || socket == INVALID_SOCKET_HANDLE) return 0;
  const std::size_t count = std::min<std::size_t>(Buffer.size(), INT32_MAX);
  const ssize_t received = Retry([&] { return ::recv(socket, Buffer.data(), count, 0); });
  if (received < 0) return TransferFailed(eeReceive, errno, "recv");
  return static_cast<int32_t>(received);
}

bool TCairnSocketWrapper::WaitForData(uint32_t Timeout) {
  const int events = PollSocket(FSocket.load(), POLLIN, Timeout);
  // The sign is tested first because -1 has every bit set and would pass the mask. Hang-up and
  // error count as data: the next receive then returns at once and reports them.
  return events > 0 && (events & (POLLIN | POLLHUP | POLLERR)) != 0;
}

std::string TCairnSocketWrapper::LocalAddress() {
  std::lock_guard<TCairnCriticalSection> guard(FSocketSection);
  // Asked of the system, not taken from FAddr, which on a client holds the remote end.
  sockaddr_in address{};
  socklen_t size = sizeof address;
  const TCairnSocketHandle socket = FSocket.load();
  if (socket == INVALID_SOCKET_HANDLE ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return {};
  return DottedAddress(address);
}

std::string TCairnSocketWrapper::LocalHost() {
  std::lock_guard<TCairnCriticalSection> guard(FSocketSection);
  if (FSocket.load() == INVALID_SOCKET_HANDLE) return {};
  // One byte is held back and stays zero, so a name that gnethostname cuts off is still
  // terminated.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Reads the port from the socket, so it also finds one the system picked when the bind asked for
// port 0. Without a socket the answer is -1, where RemotePort gives 0.
int32_t TCairnSocketWrapper::LocalPort() {
  std::lock_guard<TCairnCriticalSection> guard(FSocketSection);
  sockaddr_in address{};
  socklen_t size = sizeof address;
  const TCairnSocketHandle socket = FSocket.load();
  if (socket == INVALID_SOCKET_HANDLE ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return -1;
  return ntohs(address.sin_port);
}

namespace {

// Raises on failure instead of answering an empty address. Callers check FConnected first, but a
// listening socket passes that check as well and has no peer: getpeername fails with ENOTCONN,
// raised as 10057.
sockaddr_in PeerAddress(TCairnSocketHandle socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  CheckSocketResult(::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size),
                    "getpeername");
  return address;
}

}  // namespace

std::string TCairnSocketWrapper::RemoteAddress() {
  std::lock_guard<TCairnCriticalSection> guard(FSocketSection);
  if (!FConnected.load()) return {};
  return DottedAddress(PeerAddress(FSocket.load()));
}

std::string TCairnSocketWrapper::RemoteHost() {
  std::lock_guard<TCairnCriticalSection> guard(FSocketSection);
  if (!FConnected.load()) return {};
  const sockaddr_in address = PeerAddress(FSocket.load());
  // NI_NAMEREQD makes the lookup fail for an address without a name, so the answer is empty and
  // not the dotted address. The lookup runs with FSocketSection held and delays transfers
  // meanwhile.
  char name[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name,
                    nullptr, 0, NI_NAMEREQD) != 0)
    return {};
  return name;
}

int32_t TCairnSocketWrapper::RemotePort() {
  std::lock_guard<TCairnCriticalSection> guard(FSocketSection);
  if (!FConnected.load()) return 0;
  return ntohs(PeerAddress(FSocket.load()).sin_port);
}

// The sender is this wrapper, while SocketWrapper is the one concerned. They differ for seAccept,
// where the server reports the new client's wrapper.
void TCairnSocketWrapper::DoSocketEvent(TCairnSocketWrapper* SocketWrapper,
                                        TCairnSocketEvent SocketEvent) {
  if (FOnSocketEvent) FOnSocketEvent(this, SocketWrapper, SocketEvent);
}

void TCairnSocketWrapper::DoErrorEvent(TCairnSocketWrapper* SocketWrapper, TCairnSocketError Error,
                                       int32_t& ErrorCode) {
  if (FOnErrorEvent) FOnErrorEvent(this, SocketWrapper, Error, ErrorCode);
}

// ---------------------------------------------------------------------------------------------
// TCairnServerAcceptThread

TCairnServerAcceptThread::TCairnServerAcceptThread(TCairnServerSocketWrapper* AServerSocketWrapper)
    : TCairnThread(tpLower), FServerSocketWrapper(AServerSocketWrapper) {
  // Started last, once the base and the listener pointer are set, because Execute can begin before
  // the constructor returns.
  Start();
}

TCairnServerAcceptThread::~TCairnServerAcceptThread() {
  TerminateAndWait();
}

void TCairnServerAcceptThread::Terminate() {
  // The flag goes up before the shutdown wakes the blocked accept; in the other order the loop
  // could see it still down and go round again.
  TCairnThread::Terminate();
  FServerSocketWrapper->ShutdownSocket();
}

void TCairnServerAcceptThread::Execute() {
  while (!Terminated()) {
    // Stays false when nothing was accepted and when a handler raised, and both then pause 10 ms.
    // A connection refused for lack of room still answers its number, so it counts as accepted and
    // the loop goes on at once.
    bool accepted = false;
    try {
      accepted = FServerSocketWrapper->AcceptConnection() != INVALID_SOCKET_HANDLE;
    } catch (const std::exception& e) {
      // A handler's failure loses that one connection, not the listener.
      ReportThreadError(std::string("Accepting a connection failed: ") + e.what());
    }
    // Out of descriptors or memory: give the system a moment rather than spin.
    if (!accepted && !Terminated()) SleepThread(10);
  }
}

// ---------------------------------------------------------------------------------------------
// TCairnServerClientThread

TCairnServerClientThread::TCairnServerClientThread(TCairnServerSocketWrapper* AServerSocketWrapper)
    : TCairnThread(tpLower), FServerSocketWrapper(AServerSocketWrapper) {}

TCairnServerClientThread::~TCairnServerClientThread() {
  // The connection is freed only once nothing can be serving it.
  TerminateAndWait();
  FClientSocketWrapper.reset();
}

void TCairnServerClientThread::Terminate() {
  // The flag comes first, then both places where the thread can be blocked are woken: closing ends
  // a receive in progress, the signal ends the wait for work. Either way the loop finds Terminated
  // set.
  TCairnThread::Terminate();
  CloseClientSocket();
  FEvent.Signal();
}

// Replaces the wrapper of the previous connection, freeing it. From here the connection's events
// reach the listener through this thread; the seConnect was raised earlier by AcceptConnection,
// which calls the listener directly.
void TCairnServerClientThread::AssignClientSocket(
    std::unique_ptr<TCairnServerClientSocketWrapper> Wrapper) {
  FClientSocketWrapper = std::move(Wrapper);
  if (!FClientSocketWrapper) return;
  FClientSocketWrapper->SetOnSocketEvent(
      [this](TCairnBaseObject*, TCairnSocketWrapper* SocketWrapper, TCairnSocketEvent Event) {
        DoSocketEvent(SocketWrapper, Event);
      });
  FClientSocketWrapper->SetOnErrorEvent(
      [this](TCairnBaseObject*, TCairnSocketWrapper* SocketWrapper, TCairnSocketError Error,
             int32_t& Code) { DoErrorEvent(SocketWrapper, Error, Code); });
}

void TCairnServerClientThread::CloseClientSocket() {
  // An already closed socket is left alone, so this can run after each round and again from
  // Terminate.
  if (FClientSocketWrapper && FClientSocketWrapper->Socket() != INVALID_SOCKET_HANDLE)
    FClientSocketWrapper->Close();
}

void TCairnServerClientThread::DoSocketEvent(TCairnSocketWrapper* SocketWrapper,
                                             TCairnSocketEvent SocketEvent) {
  FServerSocketWrapper->ClientSocketEvent(SocketWrapper, SocketEvent);
}

void TCairnServerClientThread::DoErrorEvent(TCairnSocketWrapper* SocketWrapper,
                                            TCairnSocketError Error, int32_t& ErrorCode) {
  FServerSocketWrapper->DoClientError(SocketWrapper, Error, ErrorCode);
}

// One round serves one connection: wait for the signal, run ClientExecute, close, hand the thread
// back to the listener. The scope guard pairs DoThreadStart with DoThreadEnd, also when the work
// throws.
void TCairnServerClientThread::Execute() {
  TCairnServerSocketWrapper& listener = *FServerSocketWrapper;
  listener.DoThreadStart(this);
  TScopeExit end([&] { listener.DoThreadEnd(this); });
  while (!Terminated()) {
    if (FEvent.WaitFor(INFINITE_TIMEOUT) != wrSignaled || Terminated()) break;
    try {
      ClientExecute();
    } catch (...) {
      // A thread whose work failed is not trusted with another connection.
      CloseClientSocket();
      listener.RemoveActiveThread(this, false);
      throw;
    }
    // Has to come before RemoveActiveThread: once the thread is in the cache, the accept thread
    // can give it a new connection, and closing then would hit that one.
    CloseClientSocket();
    listener.RemoveActiveThread(this, true);
  }
}

// ---------------------------------------------------------------------------------------------
// TCairnServerSocketWrapper

TCairnServerSocketWrapper::TCairnServerSocketWrapper() = default;

TCairnServerSocketWrapper::~TCairnServerSocketWrapper() {
  try {
    // The base destructor knows nothing of the threads, so they are ended here. The second test
    // covers an accept thread that outlives a listening socket closed by other means.
    if (Connected() || FDataServerAcceptThread) Disconnect();
  } catch (...) {
    // Ending threads and closing sockets leaves nothing to undo.
  }
  FThreadStack.Clear();
  FreeEndingThreads(true);
}

void TCairnServerSocketWrapper::Listen(std::string_view Name, std::string_view Address,
                                       std::string_view Service, uint16_t Port, bool NoDelay) {
  TCairnSocketWrapper::Listen(Name, Address, Service, Port, NoDelay);
  if (!Connected()) return;
  try {
    // The table has to exist before the accept thread starts, since HasRoomForThread takes a null
    // table as full. Its capacity is set here, so a changed thread limit counts from the next
    // Listen.
    FThreadsLock.BeginWrite();
    FThreads = std::make_unique<TCairnHandleObjects>(FMaxNumThreads, false);
    FNumThreads = 0;
    FThreadsLock.EndWrite();
    FDataServerAcceptThread = std::make_unique<TCairnServerAcceptThread>(this);
  } catch (...) {
    Disconnect();
    throw;
  }
}

// Counts threads that hold a connection; idle ones in the cache are not included.
int32_t TCairnServerSocketWrapper::ActiveThreads() {
  FThreadsLock.BeginRead();
  const int32_t count = FNumThreads;
  FThreadsLock.EndRead();
  return count;
}

bool TCairnServerSocketWrapper::HasRoomForThread() {
  FThreadsLock.BeginRead();
  const bool room = FThreads && FNumThreads < FThreads->Capacity();
  FThreadsLock.EndRead();
  return room;
}

// Runs on the accept thread. It takes a connection, frees finished threads, checks the limit,
// raises the events and hands the wrapper to a client thread. The answer tells the accept loop
// whether a connection was taken; after a refusal it is the number of a closed handle and must not
// be used.
TCairnSocketHandle TCairnServerSocketWrapper::AcceptConnection() {
  if (FDisconnecting.load()) return INVALID_SOCKET_HANDLE;
  const TCairnSocketHandle socket = TCairnSocketWrapper::AcceptConnection();
  if (socket == INVALID_SOCKET_HANDLE) return INVALID_SOCKET_HANDLE;
  FreeEndingThreads(false);
  // Only this thread adds active threads, so the room found stays there. A connection beyond
  // the limit is refused before anything is told of it.
  if (FDisconnecting.load() || !HasRoomForThread()) {
    ::close(socket);
    return socket;
  }
  std::unique_ptr<TCairnServerClientSocketWrapper> wrapper = GetSocketWrapper(socket);
  if (NoDelaySet()) SwitchNoDelayOn(socket);
  // A client that dies with its machine or its network holds its session's locks until this
  // end notices.
  SwitchKeepAliveOn(socket);
  bool counted = false;
  try {
    DoSocketEvent(wrapper.get(), seAccept);
    ClientSocketEvent(wrapper.get(), seConnect);
    counted = true;
    // Takes the wrapper by reference and empties it once a thread owns it. The catch block tests
    // for that and raises seDisconnect only while the wrapper is still here.
    GetThread(wrapper);
  } catch (...) {
    // Not handed over: the connection closes here, and leaves the count as it found it.
    if (wrapper && counted) ClientSocketEvent(wrapper.get(), seDisconnect);
    throw;
  }
  return socket;
}

std::unique_ptr<TCairnServerClientSocketWrapper> TCairnServerSocketWrapper::GetSocketWrapper(
    TCairnSocketHandle Socket) {
  std::unique_ptr<TCairnServerClientSocketWrapper> wrapper;
  // A handler can supply its own wrapper; if it leaves the pointer empty, the default one is made.
  if (FOnGetSocketWrapper) FOnGetSocketWrapper(this, Socket, wrapper);
  if (!wrapper) wrapper = std::make_unique<TCairnServerClientSocketWrapper>(Socket, this);
  return wrapper;
}

std::unique_ptr<TCairnServerClientThread> TCairnServerSocketWrapper::CreateClientThread() {
  return std::make_unique<TCairnServerClientThread>(this);
}

void TCairnServerSocketWrapper::GetThread(
    std::unique_ptr<TCairnServerClientSocketWrapper>& Wrapper) {
  // An idle thread from the cache is preferred, then one from the handler, then the default kind.
  std::unique_ptr<TCairnServerClientThread> thread(
      static_cast<TCairnServerClientThread*>(FThreadStack.Pop().release()));
  if (!thread && FOnGetThread) FOnGetThread(this, thread);
  if (!thread) thread = CreateClientThread();
  thread->Start();
  // The order matters: the thread stays in its wait until Wake, so it finds its connection set,
  // and it is already in the table when it finishes. RemoveActiveThread does nothing for a thread
  // it cannot find there.
  thread->AssignClientSocket(std::move(Wrapper));
  // The table takes over ownership in the next step, so a plain pointer is kept for the wake-up.
  TCairnServerClientThread* raw = thread.get();
  AddActiveThread(std::move(thread));
  raw->Wake();
}

void TCairnServerSocketWrapper::AddActiveThread(std::unique_ptr<TCairnServerClientThread> Thread) {
  FThreadsLock.BeginWrite();
  // Releases the lock even when AddObject throws; the count is raised only after the thread is in
  // the table, so the two stay in step.
  TScopeExit leave([this] { FThreadsLock.EndWrite(); });
  FThreads->AddObject(std::move(Thread));
  ++FNumThreads;
}

void TCairnServerSocketWrapper::RemoveActiveThread(TCairnServerClientThread* Thread,
                                                   bool Reusable) {
  // All under the write side, so that a disconnection either takes the thread from the table
  // itself or finds it in the cache or among the ending ones.
  FThreadsLock.BeginWrite();
  TScopeExit leave([this] { FThreadsLock.EndWrite(); });
  // Not found means that Disconnect has taken the thread and will free it, so nothing here may
  // touch its ownership.
  if (!FThreads || !FThreads->RemoveObject(Thread)) return;
  --FNumThreads;
  std::unique_ptr<TCairnServerClientThread> owned(Thread);
  // With a cache size of 10, a thread that finds ten idle ones is ended instead of kept. During a
  // disconnection the limit is ignored, since Disconnect empties the cache afterwards.
  if (Reusable && (FDisconnecting.load() || FThreadStack.Count() < FThreadCacheSize.load())) {
    FThreadStack.Push(std::move(owned));
    return;
  }
  // The thread calls this on itself and so cannot be freed here: its destructor waits for it to
  // finish. It is parked until another thread runs FreeEndingThreads.
  owned->Terminate();
  std::lock_guard<std::mutex> guard(FEndingSection);
  FEndingThreads.push_back(std::move(owned));
}

// With Wait false, frees threads that have already finished and leaves the rest for a later call;
// with Wait true, takes all of them and blocks until each has ended.
void TCairnServerSocketWrapper::FreeEndingThreads(bool Wait) {
  std::vector<std::unique_ptr<TCairnServerClientThread>> done;
  {
    std::lock_guard<std::mutex> guard(FEndingSection);
    for (auto it = FEndingThreads.begin(); it != FEndingThreads.end();) {
      if (Wait || (*it)->Finished()) {
        done.push_back(std::move(*it));
        it = FEndingThreads.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Freed outside the section: freeing waits for each thread.
  done.clear();
}

// Ends the parts in the order that stops new work first: accept thread, listening socket, serving
// threads, then cached and ending ones. It waits for the accept thread and the serving threads, so
// it belongs on a thread that is neither. A second caller queues on FDisconnectSection.
void TCairnServerSocketWrapper::Disconnect() {
  std::lock_guard<std::mutex> serial(FDisconnectSection);
  FDisconnecting.store(true);
  TScopeExit done([this] { FDisconnecting.store(false); });
  if (FDataServerAcceptThread) {
    FDataServerAcceptThread->Terminate();  // wakes the blocked accept
    FDataServerAcceptThread->WaitFor();
    FDataServerAcceptThread.reset();
  }
  TCairnSocketWrapper::Disconnect();

  std::vector<std::unique_ptr<TCairnServerClientThread>> serving;
  FThreadsLock.BeginWrite();
  if (FThreads) {
    // The entries are listed before any is removed, so that the walk does not run over a changing
    // table.
    std::vector<TCairnHandleObject*> registered;
    int32_t handle = 0;
    TCairnHandleObject* object = nullptr;
    while (FThreads->NextObject(handle, object)) registered.push_back(object);
    for (TCairnHandleObject* entry : registered) {
      FThreads->RemoveObject(entry);
      serving.emplace_back(static_cast<TCairnServerClientThread*>(entry));
    }
    FNumThreads = 0;
  }
  // Released before the waiting below: a thread that is finishing needs this write side in
  // RemoveActiveThread, and waiting with it held would deadlock.
  FThreadsLock.EndWrite();
  // Every connection closes at once; then each thread is waited for.
  for (auto& thread : serving) thread->Terminate();
  for (auto& thread : serving) thread->WaitFor();
  serving.clear();

  FThreadsLock.BeginWrite();
  FThreads.reset();
  FThreadsLock.EndWrite();
  // Emptied after the serving threads, because one that finished before the table was cleared may
  // have put itself in the cache or among the ending ones.
  FThreadStack.Clear();
  FreeEndingThreads(true);
}

// Connects are counted on the accept thread and disconnects on whichever thread closes the
// connection, hence the atomic steps. The count changes before the handler runs, so the handler
// sees the new number.
void TCairnServerSocketWrapper::ClientSocketEvent(TCairnSocketWrapper* SocketWrapper,
                                                  TCairnSocketEvent SocketEvent) {
  switch (SocketEvent) {
    case seConnect:
      AtomicIncrement(FNumConnections);
      DoClientConnect(SocketWrapper);
      break;
    case seDisconnect:
      AtomicDecrement(FNumConnections);
      DoClientDisconnect(SocketWrapper);
      break;
    default:
      break;
  }
}

void TCairnServerSocketWrapper::DoThreadStart(TCairnServerClientThread* Thread) {
  if (FOnThreadStart) FOnThreadStart(this, Thread);
}

void TCairnServerSocketWrapper::DoThreadEnd(TCairnServerClientThread* Thread) {
  if (FOnThreadEnd) FOnThreadEnd(this, Thread);
}

void TCairnServerSocketWrapper::DoClientConnect(TCairnSocketWrapper* SocketWrapper) {
  if (FOnClientConnect) FOnClientConnect(this, SocketWrapper);
}

void TCairnServerSocketWrapper::DoClientDisconnect(TCairnSocketWrapper* SocketWrapper) {
  if (FOnClientDisconnect) FOnClientDisconnect(this, SocketWrapper);
}

void TCairnServerSocketWrapper::DoClientError(TCairnSocketWrapper* SocketWrapper,
                                              TCairnSocketError Error, int32_t& ErrorCode) {
  if (FOnClientError) FOnClientError(this, SocketWrapper, Error, ErrorCode);
}

// ---------------------------------------------------------------------------------------------
// Components

void TCairnCustomSocket::CheckNotOpened() const {
  if (Opened())
    throw ECairnSocketException("Cannot perform this operation when the socket is open");
}

void TCairnCustomSocket::SetOpened(bool Value) {
  if (Value != Opened()) SetActive(Value, false);
}

void TCairnCustomSocket::StoreClosedOnly(int32_t& Field, int32_t Value) {
  // Storing the value already held is accepted even while open; a different one raises.
  if (Value == Field) return;
  CheckNotOpened();
  Field = Value;
}

void TCairnCustomSocket::StoreClosedOnly(std::string& Field, std::string_view Value) {
  // Compared without regard to case, so storing "LocalHost" over "localhost" keeps the old
  // spelling and is allowed while open.
  if (CompareTextNoCase(Value, Field) == 0) return;
  CheckNotOpened();
  Field = Value;
}

// Makes the component the sender of its wrapper's events. The lambdas hold a plain pointer to the
// component, so the wrapper must not outlive it; both destructors free the wrapper first.
void TCairnCustomSocket::HookSocketWrapper(TCairnSocketWrapper& Wrapper) {
  Wrapper.SetOnSocketEvent(
      [this](TCairnBaseObject*, TCairnSocketWrapper* SocketWrapper, TCairnSocketEvent Event) {
        DoSocketEvent(SocketWrapper, Event);
      });
  Wrapper.SetOnErrorEvent([this](TCairnBaseObject*, TCairnSocketWrapper* SocketWrapper,
                                 TCairnSocketError Error,
                                 int32_t& Code) { DoError(SocketWrapper, Error, Code); });
}

// FOpened follows the events and changes before the handler is called, so a handler already sees
// the new state. seConnecting and seAccept leave it alone.
void TCairnCustomSocket::DoSocketEvent(TCairnSocketWrapper* SocketWrapper,
                                       TCairnSocketEvent SocketEvent) {
  switch (SocketEvent) {
    case seConnecting:
      if (FOnConnecting) FOnConnecting(this, SocketWrapper);
      break;
    case seConnect:
      FOpened.store(true);
      if (FOnConnect) FOnConnect(this, SocketWrapper);
      break;
    case seDisconnect:
      FOpened.store(false);
      if (FOnDisconnect) FOnDisconnect(this, SocketWrapper);
      break;
    case seListen:
      FOpened.store(true);
      if (FOnListen) FOnListen(this, SocketWrapper);
      break;
    case seAccept:
      if (FOnAccept) FOnAccept(this, SocketWrapper);
      break;
  }
}

void TCairnCustomSocket::DoError(TCairnSocketWrapper* SocketWrapper, TCairnSocketError Error,
                                 int32_t& ErrorCode) {
  if (FOnError) FOnError(this, SocketWrapper, Error, ErrorCode);
}

TCairnClientSocket::TCairnClientSocket()
    : FClientSocketWrapper(std::make_unique<TCairnClientSocketWrapper>()) {
  HookSocketWrapper(*FClientSocketWrapper);
}

TCairnClientSocket::~TCairnClientSocket() {
  // The wrapper's destructor drops its event handler before closing, so a connection still open at
  // this point ends without OnDisconnect.
  FClientSocketWrapper.reset();
}

void TCairnClientSocket::SetActive(bool Value, bool NoDelay) {
  if (Value == FClientSocketWrapper->Connected()) return;
  if (!Value) {
    FClientSocketWrapper->Disconnect();
    return;
  }
  // The mask keeps the low 16 bits of the port: 80 stays 80, 70000 becomes 4464.
  FClientSocketWrapper->Open(Host(), Address(), Service(), static_cast<uint16_t>(Port() & 0xFFFF),
                             static_cast<uint32_t>(ConnectTimeout()), NoDelay);
}

TCairnServerSocket::TCairnServerSocket()
    : FServerSocketWrapper(std::make_unique<TCairnServerSocketWrapper>()) {
  HookSocketWrapper(*FServerSocketWrapper);
  // Keeps up to ten idle client threads for reuse; RemoveActiveThread compares the cache against
  // this number.
  FServerSocketWrapper->SetThreadCacheSize(10);
}

TCairnServerSocket::~TCairnServerSocket() {
  try {
    // Disconnects while the hooks still work, so closing here raises OnDisconnect, unlike in the
    // client's destructor.
    SetActive(false, false);
  } catch (...) {
    // Closing leaves nothing to undo.
  }
  FServerSocketWrapper.reset();
}

void TCairnServerSocket::SetMaxNumThreads(int32_t Value) {
  // The table of threads gets its capacity in Listen, so a change while open would not reach it.
  CheckNotOpened();
  FServerSocketWrapper->SetMaxNumThreads(Value);
}

void TCairnServerSocket::SetActive(bool Value, bool NoDelay) {
  if (Value == FServerSocketWrapper->Connected()) return;
  if (!Value) {
    FServerSocketWrapper->Disconnect();
    return;
  }
  // Host and address may both be empty here, which listens on all local interfaces.
  FServerSocketWrapper->Listen(Host(), Address(), Service(), static_cast<uint16_t>(Port() & 0xFFFF),
                               NoDelay);
}

}  // namespace cairn

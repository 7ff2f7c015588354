/*
 * Tests the client and server socket classes against real TCP connections on the loopback
 * interface. The fixture runs an echo server: the listener asks a handler for a thread object,
 * that thread sends back what it receives, and further handlers raise counters. Tests connect,
 * compare the echo with a byte pattern, then poll the listener's thread and connection counts,
 * which change on other threads. StartServer must come before Connect, since it stores the port
 * the listener got. Raw system sockets play peers that reset, stay silent or leave connections
 * unaccepted.
 */
#include "engine/support/sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace cairn {
namespace {

// Waits for a condition another thread brings about; the limit only keeps a broken build from
// hanging.
bool WaitUntil(const std::function<bool()>& Condition) {
  for (int round = 0; round < 20000; ++round) {
    if (Condition()) return true;
    SleepThread(1);
  }
  return Condition();
}

// A send may take just part of the span, so the rest is offered again. A result of 0 or less fails
// the test and leaves this helper, but the caller goes on.
void SendAll(TCairnSocketWrapper& Socket, std::span<const uint8_t> Bytes) {
  while (!Bytes.empty()) {
    const int32_t sent = Socket.SendBuffer(Bytes);
    ASSERT_GT(sent, 0);
    Bytes = Bytes.subspan(static_cast<std::size_t>(sent));
  }
}

// Returns fewer than Count bytes when the peer closes, a receive fails silently or a wait runs
// out, because the buffer is cut to what came. Tests also call this with a Count of 1, where an
// empty result is how they look for a closed connection.
std::vector<uint8_t> ReceiveExactly(TCairnSocketWrapper& Socket, std::size_t Count) {
  std::vector<uint8_t> bytes(Count);
  std::size_t have = 0;
  while (have < Count && Socket.WaitForData(20000)) {
    const int32_t got = Socket.ReceiveBuffer(std::span<uint8_t>(bytes).subspan(have));
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return bytes;
}

std::vector<uint8_t> Pattern(std::size_t Count) {
  std::vector<uint8_t> bytes(Count);
  // The i / 251 term keeps the bytes from repeating every 256: index 0 gives 0, while index 256
  // gives 1792 + 1 = 1793, stored as 1. A lost or doubled block of 256 bytes thus shows up in the
  // comparison.
  for (std::size_t i = 0; i < Count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// A port on which nothing listens (as far as anyone can tell right after closing it).
uint16_t ClosedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which makes bind pick a free one; getsockname then reads back which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(s);
  return ntohs(address.sin_port);
}

// A plain listening socket of the system's, for peers that behave in ways our listener never
// would.
class TRawListener {
 public:
  explicit TRawListener(int Backlog) {
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(FSocket, Backlog);
    socklen_t size = sizeof address;
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size);
    FPort = ntohs(address.sin_port);
  }
  ~TRawListener() { ::close(FSocket); }
  uint16_t Port() const { return FPort; }
  // The caller owns the returned descriptor and must close it; the destructor closes just the
  // listening socket.
  int Accept() { return ::accept(FSocket, nullptr, nullptr); }

 private:
  int FSocket;
  uint16_t FPort;
};

// Echoes what it receives until the client closes; a receive blocks inside the wrapper.
class TEchoThread : public TCairnServerClientThread {
 public:
  using TCairnServerClientThread::TCairnServerClientThread;
  // The thread must end while this class is still whole. Once this destructor is done, the object
  // counts as its base class and a virtual call to ClientExecute would no longer reach the
  // override.
  ~TEchoThread() override { TerminateAndWait(); }

 protected:
  void ClientExecute() override {
    TCairnSocketWrapper& socket = *ClientSocketWrapper();
    std::vector<uint8_t> buffer(8192);
    for (;;) {
      const int32_t got = socket.ReceiveBuffer(buffer);
      // 0 means that the connection was closed, a negative value a failure silenced by a handler.
      // Returning gives up the connection, not necessarily the thread, which the listener may
      // cache for the next one.
      if (got <= 0) return;
      std::span<const uint8_t> rest(buffer.data(), static_cast<std::size_t>(got));
      while (!rest.empty()) {
        const int32_t sent = socket.SendBuffer(rest);
        if (sent <= 0) return;
        rest = rest.subspan(static_cast<std::size_t>(sent));
      }
    }
  }
};

// An echo server on 127.0.0.1 with counters of its threads and connections.
class SocketsTest : public ::testing::Test {
 protected:
  // The handlers are in place before Open, so the first connection already finds them. No port is
  // set here; the one in use is read from the listener after Open.
  void StartServer(int32_t CacheSize, int32_t MaxThreads = 4096,
                   std::string Address = "127.0.0.1") {
    Server.SetAddress(Address);
    Server.SetThreadCacheSize(CacheSize);
    Server.SetMaxNumThreads(MaxThreads);
    TCairnServerSocketWrapper& listener = Server.SocketWrapper();
    listener.SetOnGetThread(
        [&listener](TCairnBaseObject*, std::unique_ptr<TCairnServerClientThread>& Thread) {
          Thread = std::make_unique<TEchoThread>(&listener);
        });
    listener.SetOnThreadStart([this](TCairnBaseObject*, TCairnServerClientThread*) { ++Started; });
    listener.SetOnThreadEnd([this](TCairnBaseObject*, TCairnServerClientThread*) { ++Ended; });
    listener.SetOnClientConnect([this](TCairnBaseObject*, TCairnSocketWrapper*) { ++Connects; });
    listener.SetOnClientDisconnect(
        [this](TCairnBaseObject*, TCairnSocketWrapper*) { ++Disconnects; });
    Server.Open();
    Port = static_cast<uint16_t>(listener.LocalPort());
  }

  std::unique_ptr<TCairnClientSocket> Connect() {
    auto client = std::make_unique<TCairnClientSocket>();
    client->SetAddress("127.0.0.1");
    client->SetPort(Port);
    client->Open();
    return client;
  }

  // The whole pattern goes out before the first byte is read back, so the system's socket buffers
  // must hold what is echoed meanwhile. With a far larger Count both ends could block in their
  // sends.
  void ExpectEcho(TCairnClientSocket& Client, std::size_t Count) {
    const std::vector<uint8_t> bytes = Pattern(Count);
    SendAll(Client.SocketWrapper(), bytes);
    EXPECT_EQ(ReceiveExactly(Client.SocketWrapper(), Count), bytes);
  }

  // Threads and connections are counted separately and change after the client's call has
  // returned, hence the polling. Active stands for both, as each connection being served holds one
  // thread.
  bool Settled(int32_t Active, int32_t Idle) {
    TCairnServerSocketWrapper& listener = Server.SocketWrapper();
    return WaitUntil([&] {
      return listener.ActiveThreads() == Active && listener.ActiveConnections() == Active &&
             listener.IdleThreads() == Idle;
    });
  }

  TCairnServerSocket Server;
  uint16_t Port = 0;
  std::atomic<int> Started{0};
  std::atomic<int> Ended{0};
  std::atomic<int> Connects{0};
  std::atomic<int> Disconnects{0};
};

// ---- Wrapper and client socket

TEST(SocketWrapper, ClosedWrapperTransfersNothingAndReportsNoEnds) {
  TCairnClientSocketWrapper wrapper;
  std::vector<uint8_t> buffer(16, 1);
  EXPECT_EQ(wrapper.SendBuffer(buffer), 0);
  EXPECT_EQ(wrapper.ReceiveBuffer(buffer), 0);
  EXPECT_FALSE(wrapper.WaitForData(0));
  EXPECT_EQ(wrapper.RemoteAddress(), "");
  EXPECT_EQ(wrapper.RemotePort(), 0);
  EXPECT_EQ(wrapper.LocalAddress(), "");
  EXPECT_EQ(wrapper.LocalPort(), -1);
}

TEST_F(SocketsTest, ClientEchoesOverLoopbackAndKnowsBothEnds) {
  StartServer(10);
  std::vector<std::string> events;
  TCairnClientSocket client;
  client.SetAddress("127.0.0.1");
  client.SetPort(Port);
  client.SetOnConnecting(
      [&](TCairnBaseObject*, TCairnSocketWrapper*) { events.push_back("connecting"); });
  client.SetOnConnect(
      [&](TCairnBaseObject*, TCairnSocketWrapper*) { events.push_back("connect"); });
  client.SetOnDisconnect(
      [&](TCairnBaseObject*, TCairnSocketWrapper*) { events.push_back("disconnect"); });
  client.Open();
  EXPECT_TRUE(client.Opened());

  // More than fits one send or receive call.
  ExpectEcho(client, 300000);
  TCairnClientSocketWrapper& wrapper = client.SocketWrapper();
  EXPECT_EQ(wrapper.RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(wrapper.RemotePort(), Port);
  EXPECT_EQ(wrapper.LocalAddress(), "127.0.0.1");
  EXPECT_GT(wrapper.LocalPort(), 0);
  EXPECT_NE(wrapper.LocalPort(), Port);
  EXPECT_EQ(Server.SocketWrapper().ActiveConnections(), 1);

  client.Close();
  EXPECT_FALSE(client.Opened());
  EXPECT_EQ(events, (std::vector<std::string>{"connecting", "connect", "disconnect"}));
  EXPECT_TRUE(Settled(0, 1));
  EXPECT_EQ(Disconnects.load(), 1);
}

TEST(ClientSocket, ClosedPortIsRefusedNamingConnect) {
  TCairnClientSocket client;
  client.SetAddress("127.0.0.1");
  client.SetPort(ClosedPort());
  try {
    client.Open();
    FAIL() << "connected to a closed port";
  } catch (const ECairnSocketException& e) {
    EXPECT_EQ(e.SocketErrorCode(), SOCKET_ERROR_CONNECTION_REFUSED);
    // The number is the Winsock one for a refused connection, not the errno value of the system's
    // own connect.
    EXPECT_EQ(e.Message(), "Socket error: Connection refused (10061), on API 'connect'");
  }
  EXPECT_FALSE(client.Opened());
  EXPECT_EQ(client.SocketWrapper().Socket(), INVALID_SOCKET_HANDLE);
}

TEST(ClientSocket, UnansweredConnectTimesOutWith10060AndStaysClosed) {
  // A backlog of 0 holds one connection; the system answers no further handshake.
  TRawListener full(0);
  // Fills the one place in the queue. No one accepts it, so the place stays taken while the second
  // client tries.
  TCairnClientSocket first;
  first.SetAddress("127.0.0.1");
  first.SetPort(full.Port());
  first.Open();

  TCairnClientSocket late;
  late.SetAddress("127.0.0.1");
  late.SetPort(full.Port());
  late.SetConnectTimeout(200);
  try {
    late.Open();
    FAIL() << "a full backlog accepted the connection";
  } catch (const ECairnSocketException& e) {
    EXPECT_EQ(e.SocketErrorCode(), SOCKET_ERROR_TIMED_OUT);
    EXPECT_NE(e.Message().find("(10060), on API 'connect'"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(late.Opened());
  EXPECT_EQ(late.SocketWrapper().Socket(), INVALID_SOCKET_HANDLE);
}

TEST(ClientSocket, AddressesThatLeadNowhereAreRefusedClearly) {
  struct TCase {
    const char* Host;
    const char* Address;
    const char* Message;
    int32_t Code;
  };
  const TCase cases[] = {
      {"", "", "No socket address specified", 0},
      {"", "300.1.2.3", "Invalid socket address '300.1.2.3'", SOCKET_ERROR_INVALID_ARGUMENT},
      {"", "10.0.0", "Invalid socket address '10.0.0'", SOCKET_ERROR_INVALID_ARGUMENT},
      {"no-such-host.invalid", "127.0.0.1", "Cannot resolve host name 'no-such-host.invalid'",
       SOCKET_ERROR_HOST_NOT_FOUND},
  };
  for (const TCase& c : cases) {
    TCairnClientSocket client;
    client.SetHost(c.Host);
    client.SetAddress(c.Address);
    client.SetPort(ClosedPort());
    try {
      client.Open();
      ADD_FAILURE() << "opened with host '" << c.Host << "' address '" << c.Address << "'";
    } catch (const ECairnSocketException& e) {
      EXPECT_EQ(e.Message(), c.Message);
      EXPECT_EQ(e.SocketErrorCode(), c.Code);
    }
    EXPECT_FALSE(client.Opened());
  }
}

TEST_F(SocketsTest, HostNameWinsOverAddress) {
  StartServer(1);
  TCairnClientSocket client;
  client.SetHost("localhost");
  // An address that Open would refuse, as the case table above shows, so success proves the host
  // name was used.
  client.SetAddress("300.1.2.3");
  client.SetPort(Port);
  client.Open();
  ExpectEcho(client, 10);
}

TEST(SocketWrapper, LooksUpNamesAndServices) {
  // The address comes back in network byte order, hence htonl, while an unknown name gives an
  // empty optional. Services come back in host order, 80 for http, and 0 when unknown.
  EXPECT_EQ(TCairnSocketWrapper::LookupName("127.0.0.1"), htonl(INADDR_LOOPBACK));
  EXPECT_TRUE(TCairnSocketWrapper::LookupName("localhost").has_value());
  EXPECT_FALSE(TCairnSocketWrapper::LookupName("no-such-host.invalid").has_value());
  EXPECT_EQ(TCairnSocketWrapper::LookupService("no-such-service"), 0);
  if (TCairnSocketWrapper::LookupService("http") == 0) GTEST_SKIP() << "no services database";
  EXPECT_EQ(TCairnSocketWrapper::LookupService("http"), 80);
}

TEST_F(SocketsTest, SettingsChangeOnlyWhileClosed) {
  StartServer(1);
  const char* open = "Cannot perform this operation when the socket is open";
  auto client = Connect();
  // The same values pass; letter case does not make a name differ.
  EXPECT_NO_THROW(client->SetPort(Port));
  EXPECT_NO_THROW(client->SetAddress("127.0.0.1"));
  EXPECT_NO_THROW(client->SetConnectTimeout(15000));
  // Each of these must throw. The last one passes the value already set and is still refused,
  // unlike the client's setters above.
  const std::vector<std::function<void()>> changes = {
      [&] { client->SetPort(Port + 1); },
      [&] { client->SetAddress("127.0.0.2"); },
      [&] { client->SetHost("localhost"); },
      [&] { client->SetService("http"); },
      [&] { client->SetConnectTimeout(1000); },
      [&] { Server.SetMaxNumThreads(Server.MaxNumThreads()); },
  };
  for (const auto& change : changes) {
    try {
      change();
      ADD_FAILURE() << "changed a setting of an open socket";
    } catch (const ECairnSocketException& e) {
      EXPECT_EQ(e.Message(), open);
    }
  }
  EXPECT_EQ(client->Port(), Port);
  // The cache size is the exception: it may change while the server listens, and the new value
  // reaches the listener.
  EXPECT_NO_THROW(Server.SetThreadCacheSize(3));
  EXPECT_EQ(Server.SocketWrapper().ThreadCacheSize(), 3);

  client->Close();
  client->SetPort(Port + 1);
  EXPECT_EQ(client->Port(), Port + 1);
}

TEST(ServerSocket, DefaultsOfListenerAndComponent) {
  TCairnServerSocketWrapper listener;
  EXPECT_EQ(listener.ThreadCacheSize(), 64);
  EXPECT_EQ(listener.MaxNumThreads(), 4096);
  TCairnServerSocket server;
  EXPECT_EQ(server.ThreadCacheSize(), 10);
  TCairnClientSocket client;
  EXPECT_EQ(client.ConnectTimeout(), 15000);
}

TEST_F(SocketsTest, OpenAndListenRefuseAWrapperInUse) {
  StartServer(1);
  try {
    Server.SocketWrapper().Listen("", "127.0.0.1", "", 0, false);
    ADD_FAILURE() << "listened twice";
  } catch (const ECairnSocketException& e) {
    EXPECT_EQ(e.Message(), "Cannot listen on an open socket");
  }
  auto client = Connect();
  try {
    client->SocketWrapper().Open("", "127.0.0.1", "", Port, 1000, false);
    ADD_FAILURE() << "opened twice";
  } catch (const ECairnSocketException& e) {
    EXPECT_EQ(e.Message(), "Socket already open");
  }
  // A second listener on the same port.
  TCairnServerSocket other;
  // This socket was not opened before, so the refusal comes from the system's bind and not from
  // the wrapper's own check, as it did above.
  other.SetAddress("127.0.0.1");
  other.SetPort(Port);
  try {
    other.Open();
    ADD_FAILURE() << "two listeners on one port";
  } catch (const ECairnSocketException& e) {
    EXPECT_EQ(e.SocketErrorCode(), 10048);
    EXPECT_NE(e.Message().find("on API 'bind'"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(other.Opened());
}

TEST(SocketWrapper, FailedReceiveClosesAndAHandlerCanSilenceIt) {
  for (const bool silence : {false, true}) {
    TRawListener raw(1);
    TCairnClientSocket client;
    client.SetAddress("127.0.0.1");
    client.SetPort(raw.Port());
    std::vector<TCairnSocketError> errors;
    client.SetOnError(
        [&](TCairnBaseObject*, TCairnSocketWrapper*, TCairnSocketError Error, int32_t& Code) {
          errors.push_back(Error);
          // Code is passed by reference: setting it to 0 tells the wrapper to return -1 instead of
          // throwing.
          if (silence) Code = 0;
        });
    client.Open();
    // The peer resets the connection.
    const int peer = raw.Accept();
    // Lingering switched on with a time of 0 makes close send a reset instead of an orderly end,
    // which the client would see as a receive of 0 bytes.
    const linger abort{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(peer);

    TCairnClientSocketWrapper& wrapper = client.SocketWrapper();
    ASSERT_TRUE(wrapper.WaitForData(20000));
    std::vector<uint8_t> buffer(16);
    if (silence) {
      EXPECT_EQ(wrapper.ReceiveBuffer(buffer), -1);
    } else {
      try {
        wrapper.ReceiveBuffer(buffer);
        ADD_FAILURE() << "a reset connection received";
      } catch (const ECairnSocketException& e) {
        EXPECT_EQ(e.Message(), "Socket error: Connection reset by peer (10054), on API 'recv'");
      }
    }
    EXPECT_EQ(errors, std::vector<TCairnSocketError>{eeReceive});
    // The silenced run ends in the same state: the wrapper keeps the real error code although the
    // handler set Code to 0, and the connection is closed either way.
    EXPECT_EQ(wrapper.LastErrorCode(), SOCKET_ERROR_CONNECTION_RESET);
    EXPECT_FALSE(wrapper.Connected());
    EXPECT_FALSE(client.Opened());
  }
}

TEST(SocketWrapper, ClosingDoesNotWaitForABlockedReceive) {
  TRawListener raw(1);
  TCairnClientSocket client;
  client.SetAddress("127.0.0.1");
  client.SetPort(raw.Port());
  client.Open();
  const int peer = raw.Accept();  // sends nothing
  TCairnClientSocketWrapper& wrapper = client.SocketWrapper();

  std::atomic<bool> receiving{false};
  std::atomic<int32_t> received{-2};
  std::thread reader([&] {
    std::vector<uint8_t> buffer(16);
    receiving = true;
    received = wrapper.ReceiveBuffer(buffer);  // holds the wrapper lock while blocked
  });
  ASSERT_TRUE(WaitUntil([&] { return receiving.load(); }));
  // The flag is set before the call, so it does not yet prove that the reader is blocked.
  SleepThread(20);  // let the receive block in the system
  // Must get through without the lock the reader holds. The peer never sends, so if this waited
  // for the receive, neither call would return.
  wrapper.Disconnect();
  reader.join();
  // The cut-off receive returns 0, like an orderly close. An exception there would leave the
  // thread function and end the process.
  EXPECT_EQ(received.load(), 0);
  EXPECT_FALSE(wrapper.Connected());
  ::close(peer);
}

// ---- Listener

TEST_F(SocketsTest, ConnectionsOneAfterAnotherReuseOneCachedThread) {
  StartServer(1);
  for (int i = 0; i < 3; ++i) {
    auto client = Connect();
    ExpectEcho(*client, 1000);
    client->Close();
    // Without this wait the next client could connect while the thread still counts as active; a
    // second thread would start and Started would exceed 1.
    ASSERT_TRUE(Settled(0, 1));
  }
  EXPECT_EQ(Started.load(), 1);
  EXPECT_EQ(Ended.load(), 0);
  EXPECT_EQ(Connects.load(), 3);
  EXPECT_EQ(Disconnects.load(), 3);
}

TEST_F(SocketsTest, ConcurrentConnectionsBeyondTheCacheEndTheirThreads) {
  StartServer(1);
  std::vector<std::unique_ptr<TCairnClientSocket>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(Connect());
  for (auto& client : clients) ExpectEcho(*client, 100);
  ASSERT_TRUE(Settled(3, 0));
  for (auto& client : clients) client->Close();
  // Three threads finish with room for one: one turns idle, and 3 - 1 = 2 end.
  ASSERT_TRUE(Settled(0, 1));
  ASSERT_TRUE(WaitUntil([&] { return Ended.load() == 2; }));
  EXPECT_EQ(Started.load(), 3);
}

TEST_F(SocketsTest, ConnectionsBeyondMaxNumThreadsAreClosedAtOnce) {
  StartServer(4, 1);
  auto first = Connect();
  ExpectEcho(*first, 10);
  auto second = Connect();  // the system completes the handshake; the listener then refuses
  EXPECT_TRUE(ReceiveExactly(second->SocketWrapper(), 1).empty());
  EXPECT_EQ(Server.SocketWrapper().ActiveConnections(), 1);
  // The refused connection raised no connect event, so the handlers see just the one that was
  // served.
  EXPECT_EQ(Connects.load(), 1);
  ExpectEcho(*first, 10);
}

TEST_F(SocketsTest, ListenerServesManyConnectionsAndStopsCleanly) {
  StartServer(4);
  int32_t served = 0;
  for (int round = 0; round < 8; ++round) {
    // Bursts the listener's backlog of 5 holds even before the accept thread runs.
    std::vector<std::unique_ptr<TCairnClientSocket>> clients;
    for (int i = 0; i < 5; ++i) clients.push_back(Connect());
    std::vector<std::thread> talkers;
    for (auto& client : clients)
      talkers.emplace_back([this, &client] { ExpectEcho(*client, 20000); });
    for (auto& talker : talkers) talker.join();
    served += static_cast<int32_t>(clients.size());
  }
  ASSERT_TRUE(Settled(0, 4));
  EXPECT_EQ(Connects.load(), served);
  EXPECT_LE(Started.load(), served);

  // Stopping with clients connected, their threads blocked in a receive.
  std::vector<std::unique_ptr<TCairnClientSocket>> connected;
  for (int i = 0; i < 5; ++i) connected.push_back(Connect());
  for (auto& client : connected) ExpectEcho(*client, 10);
  ASSERT_TRUE(Settled(5, 0));
  // Has to break off the five blocked receives and wait for the threads to end: the counts below
  // are read at once, without polling.
  Server.Close();
  EXPECT_FALSE(Server.Opened());
  TCairnServerSocketWrapper& listener = Server.SocketWrapper();
  EXPECT_EQ(listener.ActiveThreads(), 0);
  EXPECT_EQ(listener.IdleThreads(), 0);
  EXPECT_EQ(listener.ActiveConnections(), 0);
  // Idle threads end here too, so the cache holds none back.
  EXPECT_EQ(Ended.load(), Started.load());
  EXPECT_EQ(Disconnects.load(), Connects.load());
  for (auto& client : connected)
    EXPECT_TRUE(ReceiveExactly(client->SocketWrapper(), 1).empty()) << "connection left open";

  // Nothing listens any more; the listener can start again.
  TCairnClientSocket refused;
  refused.SetAddress("127.0.0.1");
  refused.SetPort(Port);
  EXPECT_THROW(refused.Open(), ECairnSocketException);
  // The system chose this port the first time; asking for it by number checks that the listener
  // gave it up.
  Server.SetPort(Port);
  Server.Open();
  auto again = Connect();
  ExpectEcho(*again, 10);
}

TEST_F(SocketsTest, EmptyListenerAddressMeansAllLocalAddresses) {
  StartServer(1, 4096, "");
  EXPECT_EQ(Server.SocketWrapper().LocalAddress(), "0.0.0.0");
  // The wildcard address covers loopback, so Connect still reaches the server through 127.0.0.1.
  auto client = Connect();
  ExpectEcho(*client, 10);
}

}  // namespace
}  // namespace cairn

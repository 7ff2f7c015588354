/*
 * Drives a child server over loopback TCP for tests, with a client that frames its own requests
 * and reads the replies back as raw bytes. A request is built by a packing callback, framed with
 * the client's current options and sent; the reply is copied out of the shared incoming buffer and
 * unpacked in wire order. Connect or Reconnect has to come first, because the handshake settles
 * whether later messages are enciphered, and Login follows on the same connection. The fixture
 * starts the server, then configures it and adds users through short-lived administration
 * connections.
 */
#include "tests/engine/server/wire_test_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/access/remote_login.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"

extern char** environ;

namespace cairn::server::testing {

// ---- Replies

std::string TWireReply::ErrorMessage() const {
  // The reader works on a copy of Message, so the text can be asked for repeatedly. Strings can
  // only be reached in order, hence the five read and dropped first.
  TReplyItems R = Reader();
  for (int32_t I = 0; I < 5; ++I) R.UnpackString();
  return R.UnpackString();
}

// An empty Pack gives a request without parameters; calling an empty std::function would throw
// instead.
TCairnRequestBuilder Request(uint16_t Code,
                             const std::function<void(TCairnRequestBuilder&)>& Pack) {
  TCairnRequestBuilder Builder(Code);
  if (Pack) Pack(Builder);
  return Builder;
}

// Reads from the reader's current position and leaves it just after the last text, so a caller can
// go on unpacking. A count of zero gives an empty list.
std::vector<std::string> ListOf(TCairnReplyReader& Reader) {
  std::vector<std::string> Texts;
  const int32_t Count = Reader.UnpackInt32();
  for (int32_t I = 0; I < Count; ++I) Texts.push_back(Reader.UnpackString());
  return Texts;
}

// ---- The client

TWireClient::TWireClient(int32_t Port, int64_t Version)
    : FSocket(std::make_unique<TCairnClientSocketWrapper>()), FVersion(Version) {
  FSocket->Open({}, "127.0.0.1", {}, static_cast<uint16_t>(Port), 5000, true);
  // Prepared even for a plain connection, since Login makes its block with this cipher whether or
  // not the session is encrypted.
  FCipher = GetEngineManager().CodecHooks().CryptoInit(MD5DigestOfString(TestEncryptionPassword));
}

TWireClient::TWireClient(int32_t Port, const std::string& FromAddress) : FVersion(45000) {
  const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so bind fixes only the source address and the system picks a free port.
  sockaddr_in Local{};
  Local.sin_family = AF_INET;
  ::inet_pton(AF_INET, FromAddress.c_str(), &Local.sin_addr);
  sockaddr_in Remote{};
  Remote.sin_family = AF_INET;
  Remote.sin_port = htons(static_cast<uint16_t>(Port));
  Remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool Connected =
      Socket >= 0 && ::bind(Socket, reinterpret_cast<const sockaddr*>(&Local), sizeof Local) == 0 &&
      ::connect(Socket, reinterpret_cast<const sockaddr*>(&Remote), sizeof Remote) == 0;
  // One that cannot connect gets no reply to its first request.
  if (!Connected && Socket >= 0) ::close(Socket);
  // FSocket is set even after a failure, so the other methods can use it without a null check;
  // Send finds it unconnected.
  FSocket = std::make_unique<TCairnClientSocketWrapper>(Connected ? Socket : INVALID_SOCKET_HANDLE);
  FCipher = GetEngineManager().CodecHooks().CryptoInit(MD5DigestOfString(TestEncryptionPassword));
}

TWireClient::~TWireClient() {
  Close();
}

// Also runs from the destructor, where an escaping exception would end the whole test program, so
// errors on closing are dropped.
void TWireClient::Close() {
  try {
    FSocket->Close();
  } catch (...) {
  }
}

TCairnMessageOptions TWireClient::Options() const {
  TCairnMessageOptions Options;
  Options.Compression = FCompression;
  Options.PeerEngineVersion = 45000;
  // Points into this client, so the options must not outlive it. The cast is needed because this
  // method is const while the option takes a mutable pointer.
  if (FEncrypted) Options.Cipher = const_cast<TCairnCryptoData*>(&FCipher);
  Options.TimeOut = 10000;
  return Options;
}

void TWireClient::Send(const TCairnRequestBuilder& Request) {
  TCairnOutgoingMessage Message;
  Message.Frame(Request.RequestCode(), Request.Parameters(), Options());
  // The connection is tested first, so nothing is sent on a closed socket. A failed send is
  // recorded without stopping the test, and a caller waiting for a reply then learns of it from
  // Receive.
  const bool Sent = FSocket->Connected() && Message.SendTo(*FSocket, Options(), {});
  if (!FCloseExpected) EXPECT_TRUE(Sent);
}

void TWireClient::SendRaw(std::span<const uint8_t> Bytes) {
  // One send may take only part of the bytes: of 10 with 4 taken, the next round offers the
  // remaining 6. A result of zero has to stop the loop, or it would never end.
  while (!Bytes.empty()) {
    const int32_t Sent = FSocket->SendBuffer(Bytes);
    ASSERT_GT(Sent, 0);
    Bytes = Bytes.subspan(static_cast<std::size_t>(Sent));
  }
}

std::optional<TWireReply> TWireClient::Receive(uint32_t TimeOut) {
  TCairnMessageOptions Options = this->Options();
  Options.TimeOut = TimeOut;
  for (;;) {
    switch (FIncoming.ReceiveFrom(*FSocket, Options, {})) {
      case rrComplete: {
        TWireReply Reply;
        Reply.ResultCode = FIncoming.ReplyHeader().ResultCode;
        Reply.Compression = FIncoming.ReplyHeader().ReplyCompression;
        const auto Bytes = FIncoming.Bytes();
        // Copied because FIncoming is used again for the next reply.
        Reply.Message.assign(Bytes.begin(), Bytes.end());
        return Reply;
      }
      case rrTimedOut:
        // TimeOut limits each wait, not the whole call. With 100 ms and half a message arrived,
        // another 100 ms wait begins, so a slow reply is not cut in the middle.
        if (FIncoming.Partial()) continue;
        return std::nullopt;
      case rrFailed:
        return std::nullopt;
    }
  }
}

std::optional<TWireReply> TWireClient::TryCall(const TCairnRequestBuilder& Request) {
  Send(Request);
  return Receive();
}

TWireReply TWireClient::Call(const TCairnRequestBuilder& Request) {
  std::optional<TWireReply> Reply = TryCall(Request);
  // The substitute code lets a caller treat a dropped connection like any refused request. Without
  // FCloseExpected, a missing reply is recorded as a failure and the test goes on with an empty
  // one.
  if (FCloseExpected) return Reply.value_or(TWireReply{CAIRN_REMOTECOMMLOST, 0, {}});
  EXPECT_TRUE(Reply.has_value()) << "no reply to request " << Request.RequestCode();
  return Reply.value_or(TWireReply{});
}

TWireReply TWireClient::Call(uint16_t Code,
                             const std::function<void(TCairnRequestBuilder&)>& Pack) {
  return Call(Request(Code, Pack));
}

TWireReply TWireClient::ReadHandshake(const TCairnRequestBuilder& Request, bool Encrypted) {
  // The first exchange of a connection travels plain.
  FEncrypted = false;
  TWireReply Reply = Call(Request);
  // Switched on only after the plain reply has been read, and only if the server accepted; a
  // refused handshake leaves the connection plain.
  FEncrypted = Encrypted && Reply.ResultCode == 0;
  return Reply;
}

TWireReply TWireClient::Connect(bool Encrypted, std::string_view Process, uint32_t Thread) {
  TWireReply Reply = ReadHandshake(testing::Request(REQUEST_CONNECTPARAMS,
                                                    [&](TCairnRequestBuilder& R) {
                                                      R.PackInt64(FVersion);
                                                      R.PackBoolean(Encrypted);
                                                      R.PackString(Process);
                                                      R.PackInt32(static_cast<int32_t>(Thread));
                                                    }),
                                   Encrypted);
  if (Reply.ResultCode == 0) {
    // Values that are not kept must still be unpacked to reach those behind them. The version
    // decides which exist: 42000 has neither the extra integer nor the unique ID, 42300 has the
    // integer alone, and 43800 has both.
    TReplyItems R = Reply.Reader();
    FHandle = R.UnpackInt32();
    R.UnpackInt64();
    if (FVersion >= 42300) R.UnpackInt32();
    R.UnpackString();
    if (FVersion >= 43800) FUniqueID = R.UnpackString();
  }
  return Reply;
}

TWireReply TWireClient::Reconnect(int32_t Handle, std::string_view UniqueID, bool Encrypted,
                                  std::string_view Process, uint32_t Thread) {
  TWireReply Reply =
      ReadHandshake(testing::Request(REQUEST_RECONNECT,
                                     [&](TCairnRequestBuilder& R) {
                                       // The order differs from Connect's: the handle stands
                                       // between the version and the encryption flag. Below
                                       // version 43800 no unique ID is sent at all.
                                       R.PackInt64(FVersion);
                                       R.PackInt32(Handle);
                                       R.PackBoolean(Encrypted);
                                       R.PackString(Process);
                                       R.PackInt32(static_cast<int32_t>(Thread));
                                       // Enciphered for an encrypted session, as
                                       // the engine's client sends it.
                                       if (FVersion >= 43800 && Encrypted)
                                         R.Pack(MakeLoginBlock(FCipher, UniqueID, ""));
                                       else if (FVersion >= 43800)
                                         R.PackString(UniqueID);
                                     }),
                    Encrypted);
  // The identity kept is the one asked for; nothing is unpacked from the reply.
  if (Reply.ResultCode == 0) {
    FHandle = Handle;
    FUniqueID = UniqueID;
  }
  return Reply;
}

TWireReply TWireClient::Login(std::string_view UserName, std::string_view Password) {
  const std::vector<uint8_t> Block = MakeLoginBlock(FCipher, UserName, Password);
  TWireReply Reply = Call(REQUEST_LOGIN, [&](TCairnRequestBuilder& R) {
    // The block is raw bytes, so its length goes ahead of it.
    R.PackInt32(static_cast<int32_t>(Block.size()));
    R.Pack(Block);
  });
  // An encrypted session's unique ID comes with its login, enciphered.
  if (Reply.ResultCode == 0 && FEncrypted && FVersion >= 43800) {
    TReplyItems R = Reply.Reader();
    // A successful reply without content leaves the ID as it was.
    if (R.Remaining() > 0) FUniqueID = R.UnpackString();
  }
  return Reply;
}

bool TWireClient::ClosedByServer(uint32_t TimeOut) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeOut);
  uint8_t Buffer[4096];
  while (std::chrono::steady_clock::now() < Deadline) {
    if (!FSocket->Connected()) return true;
    // Waiting in slices of 100 ms lets the loop look at the deadline and the connection regularly;
    // the call can overrun TimeOut by about one slice.
    if (!FSocket->WaitForData(100)) continue;
    try {
      // Whatever is read here is lost to a later Receive. An end of stream and a socket error both
      // count as closed.
      if (FSocket->ReceiveBuffer(Buffer) <= 0) return true;
    } catch (const ECairnSocketException&) {
      return true;
    }
  }
  return false;
}

// ---- The fixture

void TWireFixture::StartServer(std::vector<std::string> Extra,
                               const std::vector<std::string>& Unset,
                               const std::vector<std::string>& Set) {
  std::filesystem::create_directories(MealsDirectory());
  // Port 0 has the system choose free ports, so the clients ask Server for the actual numbers.
  std::vector<std::string> Arguments{
      "--config", ConfigFile(), "--database", "Meals=" + MealsDirectory(), "--address", "127.0.0.1",
      "--admin-address", "127.0.0.1", "--port", "0", "--admin-port", "0",
      // The test's own files (exports, backups) are exchanged through its folder.
      "--exchange-folder", Dir.Path()};
  Arguments.insert(Arguments.end(), Extra.begin(), Extra.end());
  Server.Start(Arguments, Unset, Set);
  // A failed assertion returns from this function only; the calling test carries on unless it
  // checks for a fatal failure.
  ASSERT_TRUE(Server.Started()) << Server.Output();
}

std::unique_ptr<TWireClient> TWireFixture::Administrator() {
  auto Client = std::make_unique<TWireClient>(Server.AdminPort());
  // EXPECT rather than ASSERT, which cannot be used in a function returning a value. The caller
  // gets a client even when the login failed.
  EXPECT_EQ(Client->Connect(true).ResultCode, 0);
  EXPECT_EQ(Client->Login("Admin", TestAdminPassword).ResultCode, 0);
  return Client;
}

void TWireFixture::ModifyServer(uint16_t MaxConnections, uint16_t DeadInterval,
                                const std::string& Authorised) {
  auto Admin = Administrator();
  const TWireReply Reply = Admin->Call(REQUEST_MODIFYCONFIG, [&](TCairnRequestBuilder& R) {
    // The fields have no names on the wire, so their order and widths must stay as they are. Calls
    // differ only in the three arguments; the other settings are sent with the same values each
    // time.
    R.PackBoolean(false);
    R.PackUInt16(MaxConnections);
    R.PackUInt16(300);
    R.PackUInt16(DeadInterval);
    R.PackUInt16(43200);
    R.PackUInt16(64);
    R.PackString(Dir.Path() + "temp");
    R.PackInt32(1);
    R.PackString(Authorised);
    R.PackInt32(0);
  });
  ASSERT_EQ(Reply.ResultCode, 0) << Reply.ErrorMessage();
}

void TWireFixture::AddMealsUser(std::string_view Name, std::string_view Password, int32_t Rights,
                                uint16_t MaxConnections) {
  auto Admin = Administrator();
  ASSERT_EQ(Admin
                ->Call(REQUEST_ADDUSER,
                       [&](TCairnRequestBuilder& R) {
                         R.PackString(Name);
                         R.PackString(Password);
                         R.PackString("");
                         R.PackBoolean(false);
                         R.PackUInt16(MaxConnections);
                       })
                .ResultCode,
            0);
  // The user must exist before it is given rights, so this second request follows the first on the
  // same connection, and is skipped when there are none to give.
  if (Rights == 0) return;
  ASSERT_EQ(Admin
                ->Call(REQUEST_ADDDBUSER,
                       [&](TCairnRequestBuilder& R) {
                         R.PackString("Meals");
                         R.PackString(Name);
                         R.PackInt32(Rights);
                       })
                .ResultCode,
            0);
}

std::unique_ptr<TWireClient> TWireFixture::LoggedIn(std::string_view UserName,
                                                    std::string_view Password,
                                                    std::string_view Process) {
  auto Client = std::make_unique<TWireClient>(Server.MainPort());
  // Plain, unlike the administration connection, and made to the main port.
  EXPECT_EQ(Client->Connect(false, Process).ResultCode, 0);
  EXPECT_EQ(Client->Login(UserName, Password).ResultCode, 0);
  return Client;
}

}  // namespace cairn::server::testing

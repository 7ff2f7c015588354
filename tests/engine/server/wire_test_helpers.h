#pragma once
// What the server's tests over TCP need: the built cairn_server started as a child process on
// temporary files and free ports of 127.0.0.1, and a client that speaks the protocol through
// the framing module only (the process's engine is a client's; no session of its own).

#include <gtest/gtest.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/access/remote_message.h"
#include "engine/storage/compression.h"
#include "engine/storage/remote_session.h"
#include "engine/support/sockets.h"
#include "tests/engine/storage/storage_test_helpers.h"
#include "tests/engine/support/server_process.h"

namespace cairn::server::testing {

using cairn::testing::TTempDirectory;

struct TReplyBytes {
  std::vector<uint8_t> Bytes;
};

// A reader over its own copy of a reply, so that it outlives the reply it was taken from.
class TReplyItems : private TReplyBytes, public TCairnReplyReader {
 public:
  explicit TReplyItems(std::vector<uint8_t> Message)
      : TReplyBytes{std::move(Message)}, TCairnReplyReader(TReplyBytes::Bytes) {}
  TReplyItems(const TReplyItems&) = delete;
  TReplyItems& operator=(const TReplyItems&) = delete;
};

// One reply as the client read it.
struct TWireReply {
  uint16_t ResultCode = 0;
  uint8_t Compression = 0;  // the compression byte as sent
  std::vector<uint8_t> Message;
  TReplyItems Reader() const { return TReplyItems(Message); }
  // The error context's message text (the sixth string) of an error reply.
  std::string ErrorMessage() const;
};

// A connection to a server port, framing with the module both ends share.
class TWireClient {
 public:
  TWireClient(int32_t Port, int64_t Version = 45000);
  // From another address of this machine (127.0.0.2 and on), as another computer would be.
  TWireClient(int32_t Port, const std::string& FromAddress);
  ~TWireClient();

  TCairnClientSocketWrapper& Socket() { return *FSocket; }
  // The handshake: its reply. On success the handle and unique ID are kept and, when Encrypted,
  // every later message is enciphered.
  TWireReply Connect(bool Encrypted = false, std::string_view Process = "WIRETEST4711",
                     uint32_t Thread = 7);
  TWireReply Reconnect(int32_t Handle, std::string_view UniqueID, bool Encrypted = false,
                       std::string_view Process = "WIRETEST4711", uint32_t Thread = 7);
  TWireReply Login(std::string_view UserName, std::string_view Password);
  // One request and its reply; none when the connection closed without one.
  std::optional<TWireReply> TryCall(const TCairnRequestBuilder& Request);
  // As TryCall, failing the test when no reply came.
  TWireReply Call(const TCairnRequestBuilder& Request);
  TWireReply Call(uint16_t Code, const std::function<void(TCairnRequestBuilder&)>& Pack = {});
  void Send(const TCairnRequestBuilder& Request);
  std::optional<TWireReply> Receive(uint32_t TimeOut = 10000);
  // Bytes as they are, for messages the framing module would not make.
  void SendRaw(std::span<const uint8_t> Bytes);
  // True when the server closed the connection within the time (reading and dropping anything
  // it sent before).
  bool ClosedByServer(uint32_t TimeOut = 10000);
  void Close();

  // For a connection the server may close at any time (a guesser's): a send that fails or a
  // reply that does not come gives 11276, the connection lost, instead of failing the test.
  void SetCloseExpected(bool Value) { FCloseExpected = Value; }
  int32_t Handle() const { return FHandle; }
  const std::string& UniqueID() const { return FUniqueID; }
  void SetCompression(uint8_t Level) { FCompression = Level; }
  TCairnMessageOptions Options() const;

 private:
  TWireReply ReadHandshake(const TCairnRequestBuilder& Request, bool Encrypted);

  std::unique_ptr<TCairnClientSocketWrapper> FSocket;
  int64_t FVersion;
  bool FEncrypted = false;
  uint8_t FCompression = 0;
  TCairnCryptoData FCipher;
  TCairnIncomingMessage FIncoming;
  int32_t FHandle = 0;
  std::string FUniqueID;
  bool FCloseExpected = false;
};

// A child server on temporary files, with the database "Meals" published from a directory of
// its own.
class TWireFixture : public ::testing::Test {
 protected:
  // The test's folder is the server's exchange folder unless Extra names another. Unset names
  // test settings of the environment left out, Set gives others (TServerProcess::Start).
  void StartServer(std::vector<std::string> Extra = {}, const std::vector<std::string>& Unset = {},
                   const std::vector<std::string>& Set = {});
  std::string ConfigFile() const { return Dir.File("wire.scf"); }
  std::string MealsDirectory() const { return Dir.Path() + "meals"; }
  // An administration connection, encrypted and logged in as Admin.
  std::unique_ptr<TWireClient> Administrator();
  // A user of the server with its password and connection limit, through the administration
  // listener; with Rights not 0 it has them on the database "Meals".
  void AddMealsUser(std::string_view Name, std::string_view Password, int32_t Rights = 0,
                    uint16_t MaxConnections = 10);
  // The connection settings, with the dead-session timer every DeadInterval seconds and the
  // client addresses authorised.
  void ModifyServer(uint16_t MaxConnections, uint16_t DeadInterval,
                    const std::string& Authorised = "127.0.0.1");
  // A main connection that logged in.
  std::unique_ptr<TWireClient> LoggedIn(std::string_view UserName, std::string_view Password,
                                        std::string_view Process = "WIRETEST4711");

  TTempDirectory Dir;
  TServerProcess Server;
};

// Packing helpers for requests.
TCairnRequestBuilder Request(uint16_t Code,
                             const std::function<void(TCairnRequestBuilder&)>& Pack = {});
// The texts of a list reply (a count and the texts).
std::vector<std::string> ListOf(TCairnReplyReader& Reader);

}  // namespace cairn::server::testing

/*
 * Tests how remote messages are framed, sent, received and turned back into blocks, and how a
 * peer's error is packed and raised again. Most tests run on a fixture with a connected socket
 * pair: a message framed on one side goes out at the far end, and a single incoming message object
 * reads at the near end, so a test can also check what one receive leaves for the next. Expected
 * values are written out as wire offsets and sizes: a 27-byte header, the block from there, then
 * padding. Tests without the fixture cover the compression rule and remote errors in memory, and a
 * last one runs client and scripted server over a real listener.
 */
#include "engine/access/remote_message.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/table_crypto.h"
#include "engine/support/byte_order.h"
#include "engine/support/scope_exit.h"
#include "tests/engine/access/remote_test_server.h"

namespace cairn {
namespace {

using testing::TReceivedRequest;
using testing::TScriptedConnection;
using testing::TScriptedServer;

// Repeatable test data: values run from 0 to 16, for example byte 97 is 97 % 13 + 1 = 7. The short
// cycle makes it compress well, and the second term shifts it every 97 bytes, so misplaced
// stretches are likely to show in a comparison. A second call with the same count gives the same
// bytes, so tests need not keep the original.
std::vector<uint8_t> Pattern(std::size_t Count) {
  std::vector<uint8_t> bytes(Count);
  for (std::size_t i = 0; i < Count; ++i) bytes[i] = static_cast<uint8_t>(i % 13 + (i / 97) % 5);
  return bytes;
}

// Copies, because std::span has no operator== for the test macros to use; the copy also stays
// valid when the message is framed again.
std::vector<uint8_t> BytesOf(std::span<const uint8_t> Bytes) {
  return {Bytes.begin(), Bytes.end()};
}

// Both ends of an encrypted exchange call this with the same password, so they start from equal
// but separate key states.
TCairnCryptoData SessionKey(std::string_view Password) {
  return GetEngineManager().CodecHooks().CryptoInit(MD5DigestOfString(Password));
}

// Two connected ends of a stream socket, each in a wrapper.
struct TSocketPair {
  TSocketPair() {
    int ends[2] = {-1, -1};
    // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor. After a failure the wrappers are still made, around -1.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Near = std::make_unique<TCairnClientSocketWrapper>(ends[0]);
    Far = std::make_unique<TCairnClientSocketWrapper>(ends[1]);
  }
  // Writes bytes as they are, with no framing, so tests can send damaged or partial messages.
  void SendRaw(std::span<const uint8_t> Bytes) {
    while (!Bytes.empty()) {
      // A stream socket may take part of the bytes, so the loop goes on from what was taken. A
      // result of 0 or less must stop it, or the cast below would turn a negative count into a
      // huge offset.
      const int32_t sent = Far->SendBuffer(Bytes);
      ASSERT_GT(sent, 0);
      Bytes = Bytes.subspan(static_cast<std::size_t>(sent));
    }
  }
  std::unique_ptr<TCairnClientSocketWrapper> Near;
  std::unique_ptr<TCairnClientSocketWrapper> Far;
};

// Each test gets a new connection and an empty receiver, while the engine manager is shared by the
// whole process.
class RemoteMessage : public ::testing::Test {
 protected:
  // The signature lives in the shared engine manager; a test that changes it would otherwise alter
  // the digests framed by the tests after it.
  void TearDown() override { GetEngineManager().SetSignature(DEFAULT_ENGINE_SIGNATURE); }

  // Frames Block with Sending on the far end and reads it with Receiving on the near end.
  TCairnReceiveResult Exchange(uint16_t Code, std::span<const uint8_t> Block,
                               const TCairnMessageOptions& Sending,
                               const TCairnMessageOptions& Receiving) {
    TCairnOutgoingMessage message;
    message.Frame(Code, Block, Sending);
    // Taken before sending, so tests can look at the compressed and enciphered bytes beside the
    // restored block.
    Sent = BytesOf(message.Bytes());
    // Sending needs its own thread: a block larger than the socket's buffers blocks the sender
    // until the near end reads.
    std::thread sender([&] { EXPECT_TRUE(message.SendTo(*Pipe.Far, Sending, {})); });
    // Joins when ReceiveFrom throws as well, which the inflation limit test relies on; destroying
    // a thread that is still joinable ends the process. Declared after the thread, so it runs
    // before the thread is destroyed.
    TScopeExit join([&] { sender.join(); });
    return Received.ReceiveFrom(*Pipe.Near, Receiving, {});
  }

  TSocketPair Pipe;
  // Kept between receives, since a receive that timed out continues from the bytes held here.
  TCairnIncomingMessage Received;
  // The wire bytes of the latest Exchange, padding included.
  std::vector<uint8_t> Sent;
};

// ---- Compression rule

TEST(RemoteCompression, CompressionByteAndLevelRules) {
  struct TCase {
    // Configured is the level asked for, Used the level applied to the block, and Byte what the
    // header carries for the two.
    uint8_t Configured;
    int32_t PeerVersion;
    std::size_t BlockSize;
    uint8_t Used;
    uint8_t Byte;
  };
  // With a newer peer, blocks up to 16 bytes stay uncompressed, up to 1,024 use level 1, and
  // larger ones the configured level; versions 41000 and 0 get the configured level at any size.
  // When the used level differs from the configured one, the byte is configured * 10 + used: 6
  // with 0 gives 60, 9 with 1 gives 91. When they agree it is the plain level, so 1 with 1 gives
  // 1, not 11.
  const TCase cases[] = {
      {6, 45000, 12, 0, 60},   {6, 45000, 16, 0, 60},  {6, 45000, 17, 1, 61},
      {6, 45000, 1024, 1, 61}, {6, 45000, 1025, 6, 6}, {6, 41100, 12, 0, 60},
      {6, 41000, 12, 6, 6},    {6, 0, 12, 6, 6},       {1, 45000, 500, 1, 1},
      {1, 45000, 5, 0, 10},    {0, 45000, 5000, 0, 0}, {9, 45000, 100, 1, 91},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "configured " << int(c.Configured) << ", version "
                                      << c.PeerVersion << ", " << c.BlockSize << " bytes");
    const uint8_t used = UsedCompressionLevel(c.Configured, c.PeerVersion, c.BlockSize);
    EXPECT_EQ(used, c.Used);
    EXPECT_EQ(CompressionByteOf(used, c.Configured), c.Byte);
    // Reading the byte back must give the level used, its last digit, because that decides how the
    // receiver treats the block.
    EXPECT_EQ(CompressionLevelOf(c.Byte), c.Used);
  }
}

// ---- Framing

TEST_F(RemoteMessage, EmptyRequestIsThirtyTwoBytes) {
  TCairnOutgoingMessage message;
  message.Frame(REQUEST_PING, {}, {});
  // 27 header bytes and 5 of zero padding, which brings the total to a multiple of 8.
  ASSERT_EQ(message.Bytes().size(), 32u);
  const TCairnRequestHeader header = message.RequestHeader();
  EXPECT_EQ(header.RequestSignature, GetEngineManager().SignatureDigest());
  EXPECT_EQ(header.TotalRequestSize, 32);
  EXPECT_EQ(header.RequestCompression, 0);
  EXPECT_EQ(header.RequestCode, REQUEST_PING);
  EXPECT_EQ(header.RequestParamSize, 0);
  EXPECT_EQ(BytesOf(message.Bytes().first(RemoteHeaderSize)), BytesOf(message.Header()));
  EXPECT_EQ(BytesOf(message.Bytes().subspan(RemoteHeaderSize)), std::vector<uint8_t>(5, 0));

  // Enciphered: bytes 20 to 27 are the one cipher block, 28 to 31 stay padding.
  TCairnCryptoData key = SessionKey("secret");
  TCairnMessageOptions encrypted;
  encrypted.Cipher = &key;
  TCairnOutgoingMessage secret;
  secret.Frame(REQUEST_PING, {}, encrypted);
  ASSERT_EQ(secret.Bytes().size(), 32u);
  // The digest (bytes 0 to 15) and the total (16 to 19) stay in clear, so a receiver can check
  // them and know the length before it deciphers.
  EXPECT_EQ(BytesOf(secret.Bytes().first(20)), BytesOf(message.Bytes().first(20)));
  EXPECT_NE(BytesOf(secret.Bytes().subspan(20, 8)), BytesOf(message.Bytes().subspan(20, 8)));
  EXPECT_EQ(BytesOf(secret.Bytes().subspan(28)), std::vector<uint8_t>(4, 0));
  // Header() gives the header before enciphering, so it still matches the plain message although
  // bytes 20 to 26 differ on the wire.
  EXPECT_EQ(BytesOf(secret.Header()), BytesOf(message.Header()));
}

TEST_F(RemoteMessage, NoBlockByteTravelsInClear) {
  TCairnCryptoData key = SessionKey("secret");
  TCairnMessageOptions encrypted;
  encrypted.Cipher = &key;
  // 41 sizes in a row take the rounding to 8 through its whole cycle several times.
  for (std::size_t size = 0; size <= 40; ++size) {
    SCOPED_TRACE(::testing::Message() << size << " bytes");
    TCairnOutgoingMessage message;
    message.Frame(REQUEST_TABLEEXISTS, Pattern(size), encrypted);
    const std::size_t total = message.Bytes().size();
    EXPECT_EQ(total % 8, 0u);
    EXPECT_EQ(static_cast<std::size_t>(message.RequestHeader().TotalRequestSize), total);
    // The cipher covers whole blocks from offset 20; what it leaves are the last 4 bytes, which
    // must lie past the block.
    const std::size_t enciphered = 20 + (total - 20) / 8 * 8;
    // For 2 bytes the block ends at 29. A total of 32 would encipher up to 28 and leave one byte
    // in clear, so the total has to be 40, enciphered up to 36.
    EXPECT_GE(enciphered, RemoteHeaderSize + size);
    EXPECT_EQ(BytesOf(message.Bytes().subspan(total - 4)), std::vector<uint8_t>(4, 0));
  }
}

TEST_F(RemoteMessage, ReplyIsAcceptedWithTheCurrentOrTheDefaultSignatureDigest) {
  TCairnOutgoingMessage underDefault;
  // Framed before the signature changes: the digest is written by Frame, so this message keeps the
  // default one.
  underDefault.Frame(0, Pattern(3), {});
  GetEngineManager().SetSignature("'Another Signature'");
  TCairnOutgoingMessage underCurrent;
  underCurrent.Frame(0, Pattern(3), {});
  EXPECT_EQ(underCurrent.ReplyHeader().ReplySignature, MD5DigestOfString("'Another Signature'"));
  EXPECT_NE(underCurrent.ReplyHeader().ReplySignature, DefaultSignatureDigest());
  std::vector<uint8_t> foreign = BytesOf(underCurrent.Bytes());
  // Changes a byte inside the digest, so it no longer equals the current one.
  foreign[0] ^= 0x5A;

  // Both are read while the other signature is current, so the first can only pass by the default
  // digest.
  for (const auto& bytes : {BytesOf(underDefault.Bytes()), BytesOf(underCurrent.Bytes())}) {
    Pipe.SendRaw(bytes);
    ASSERT_EQ(Received.ReceiveFrom(*Pipe.Near, {}, {}), rrComplete);
    EXPECT_EQ(BytesOf(Received.Block()), Pattern(3));
  }
  Pipe.SendRaw(foreign);
  EXPECT_EQ(Received.ReceiveFrom(*Pipe.Near, {}, {}), rrFailed);
  EXPECT_FALSE(Received.Partial());
}

TEST_F(RemoteMessage, SmallBlocksToANewServerGoUncompressedOrAtLevelOne) {
  TCairnMessageOptions options;
  options.Compression = 6;
  options.PeerEngineVersion = 45000;

  // 12 bytes: uncompressed, byte 60; the receiver reads level 0 and takes the block as it is.
  const std::vector<uint8_t> small = Pattern(12);
  // The receiving options stay at their defaults: the level comes from the header byte, not from
  // the receiver's settings.
  ASSERT_EQ(Exchange(REQUEST_TABLEEXISTS, small, options, {}), rrComplete);
  EXPECT_EQ(Sent[TCairnRequestHeader::OffsetRequestCompression], 60);
  EXPECT_EQ(GetI32LE(Sent, TCairnRequestHeader::OffsetRequestParamSize), 12);
  // The block starts right after the 27 header bytes, so its 12 bytes are 27 to 38.
  EXPECT_EQ(std::vector<uint8_t>(Sent.begin() + 27, Sent.begin() + 39), small);
  EXPECT_EQ(Received.RequestHeader().RequestCompression, 60);
  EXPECT_EQ(BytesOf(Received.Block()), small);

  // 1,000 bytes: level 1, byte 61, sent smaller and inflated again.
  const std::vector<uint8_t> medium = Pattern(1000);
  ASSERT_EQ(Exchange(REQUEST_TABLEEXISTS, medium, options, {}), rrComplete);
  EXPECT_EQ(Sent[TCairnRequestHeader::OffsetRequestCompression], 61);
  // On the wire this field holds the compressed size; the received header below holds the inflated
  // one.
  EXPECT_LT(GetI32LE(Sent, TCairnRequestHeader::OffsetRequestParamSize), 1000);
  EXPECT_EQ(Received.RequestHeader().RequestParamSize, 1000);
  // The received total is restated as header plus inflated block, 27 + 1000, without padding.
  // WireSize() keeps the length that was sent.
  EXPECT_EQ(Received.RequestHeader().TotalRequestSize, 1027);
  EXPECT_EQ(BytesOf(Received.Block()), medium);

  // Larger blocks at the configured level; an older server gets it for small ones too.
  ASSERT_EQ(Exchange(REQUEST_TABLEEXISTS, Pattern(5000), options, {}), rrComplete);
  EXPECT_EQ(Sent[TCairnRequestHeader::OffsetRequestCompression], 6);
  options.PeerEngineVersion = 41000;
  ASSERT_EQ(Exchange(REQUEST_TABLEEXISTS, small, options, {}), rrComplete);
  EXPECT_EQ(Sent[TCairnRequestHeader::OffsetRequestCompression], 6);
  EXPECT_EQ(BytesOf(Received.Block()), small);
}

TEST_F(RemoteMessage, RoundTripsEveryCombinationOfCompressionAndCipher) {
  // Two key states, as two programs would have; both go through the same run of messages, so one
  // left out of step by a message would spoil the next.
  TCairnCryptoData senderKey = SessionKey("secret");
  TCairnCryptoData receiverKey = SessionKey("secret");
  for (const bool encrypted : {false, true}) {
    for (const uint8_t level : {uint8_t{0}, uint8_t{6}}) {
      // At level 6 these sizes reach each branch of the compression rule: 0 and 5 uncompressed,
      // 100 at level 1, the large ones at level 6. The large ones also outgrow a single read.
      for (const std::size_t size : {0u, 5u, 100u, 70000u, 300000u}) {
        SCOPED_TRACE(::testing::Message() << "cipher " << encrypted << ", level " << int(level)
                                          << ", " << size << " bytes");
        TCairnMessageOptions sending;
        sending.Compression = level;
        sending.PeerEngineVersion = 45000;
        sending.Cipher = encrypted ? &senderKey : nullptr;
        TCairnMessageOptions receiving;
        receiving.Cipher = encrypted ? &receiverKey : nullptr;
        const std::vector<uint8_t> block = Pattern(size);
        ASSERT_EQ(Exchange(REQUEST_EXECUTESTMT, block, sending, receiving), rrComplete);
        EXPECT_EQ(Received.RequestHeader().RequestCode, REQUEST_EXECUTESTMT);
        EXPECT_EQ(Received.WireSize(), Sent.size());
        // Exact, so the padding has been dropped from the received message.
        EXPECT_EQ(Received.Bytes().size(), RemoteHeaderSize + size);
        EXPECT_EQ(BytesOf(Received.Block()), block);
        // An empty block is left out because std::search finds an empty sequence at the very
        // start, which would look like a leak.
        if (encrypted && size > 0) {
          EXPECT_EQ(std::search(Sent.begin(), Sent.end(), block.begin(),
                                block.begin() +
                                    static_cast<std::ptrdiff_t>(std::min<std::size_t>(size, 64))),
                    Sent.end())
              << "block bytes in clear";
        }
      }
    }
  }
}

// ---- Receiving: checks before anything is taken

TEST_F(RemoteMessage, UnsoundHeadersFailWithoutTakingTheMessage) {
  TCairnOutgoingMessage good;
  good.Frame(0, Pattern(20), {});
  struct TCase {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
  };
  // Each case breaks one rule. A total of 26 is one short of the header, 1 << 21 is twice the
  // limit set below, and a block of total - 26 is one byte more than the total - 27 that fits.
  // Byte 7 lies in the signature digest.
  const TCase cases[] = {
      {"total below the header", [](auto& m) { PutI32LE(m, 16, 26); }},
      {"negative total", [](auto& m) { PutI32LE(m, 16, -8); }},
      {"total beyond the limit", [](auto& m) { PutI32LE(m, 16, 1 << 21); }},
      {"negative block size", [](auto& m) { PutI32LE(m, 23, -1); }},
      {"block beyond the total", [](auto& m) { PutI32LE(m, 23, GetI32LE(m, 16) - 26); }},
      {"foreign signature", [](auto& m) { m[7] ^= 1; }},
      {"cut off inside the header", [](auto& m) { m.resize(10); }},
      {"cut off inside the block", [](auto& m) { m.resize(m.size() - 3); }},
  };
  TCairnMessageOptions options;
  options.MaxMessageSize = 1 << 20;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new pair for each case, since the damaged bytes and the close leave the old one unusable.
    TSocketPair pipe;
    std::vector<uint8_t> bytes = BytesOf(good.Bytes());
    c.Damage(bytes);
    pipe.SendRaw(bytes);
    // With the far end closed, a message that was cut off meets the end of the stream instead of
    // waiting for the rest.
    pipe.Far->Close();
    TCairnIncomingMessage received;
    EXPECT_EQ(received.ReceiveFrom(*pipe.Near, options, {}), rrFailed);
    EXPECT_FALSE(received.Partial());
    EXPECT_TRUE(received.Bytes().empty());
  }
}

TEST_F(RemoteMessage, BufferGrowsOnlyWithTheBytesThatArrive) {
  TCairnOutgoingMessage good;
  good.Frame(0, {}, {});
  std::vector<uint8_t> header = BytesOf(good.Bytes().first(RemoteHeaderSize));
  // 512 << 20 still fits a signed 32-bit total, and the block size below is exactly the total less
  // the header, so the header passes the checks and the receive goes on to the block.
  PutI32LE(header, 16, 512 << 20);         // claims half a gigabyte
  PutI32LE(header, 23, (512 << 20) - 27);  // of results
  Pipe.SendRaw(header);
  Pipe.SendRaw(Pattern(1000));
  TCairnMessageOptions options;
  options.TimeOut = 50;
  ASSERT_EQ(Received.ReceiveFrom(*Pipe.Near, options, {}), rrTimedOut);
  EXPECT_TRUE(Received.Partial());
  // A buffer sized from the header's claim would be hundreds of megabytes here; 1,027 bytes
  // arrived.
  EXPECT_LE(Received.BufferSize(), 2 * RemoteMessageBufferSize);
  Pipe.Far->Close();
  // The same unfinished message now fails instead of timing out, as the rest can no longer come.
  EXPECT_EQ(Received.ReceiveFrom(*Pipe.Near, options, {}), rrFailed);
}

TEST_F(RemoteMessage, EveryWaitTimesOutAndTheReceiveResumes) {
  TCairnMessageOptions options;
  options.TimeOut = 20;
  EXPECT_EQ(Received.ReceiveFrom(*Pipe.Near, options, {}), rrTimedOut);
  // No byte has arrived, so a time-out on an idle connection leaves nothing to resume.
  EXPECT_FALSE(Received.Partial());

  TCairnOutgoingMessage message;
  const std::vector<uint8_t> block = Pattern(200000);
  message.Frame(REQUEST_PUTBLOB, block, {});
  const std::vector<uint8_t> bytes = BytesOf(message.Bytes());
  // Stops inside the header, then inside the block.
  for (const std::size_t cut : {std::size_t{10}, std::size_t{150000}}) {
    SCOPED_TRACE(cut);
    std::atomic<bool> sent{false};
    // On a thread, because 150,000 bytes may not fit into the socket's buffers before the loop
    // below reads.
    std::thread sender([&] {
      Pipe.SendRaw(std::span(bytes).first(cut));
      sent = true;
    });
    // A time-out once everything sent so far was there: all of it has been read.
    for (bool drained = false; !drained;) {
      // The flag is read before the receive. Read afterwards, it could turn true for bytes that
      // arrived just after the time-out and are still unread.
      drained = sent.load();
      ASSERT_EQ(Received.ReceiveFrom(*Pipe.Near, options, {}), rrTimedOut);
    }
    sender.join();
    EXPECT_TRUE(Received.Partial());
    std::thread rest([&] { Pipe.SendRaw(std::span(bytes).subspan(cut)); });
    // Further time-outs may come while the rest is on its way; each new call carries on with the
    // same message.
    TCairnReceiveResult result = rrTimedOut;
    while (result == rrTimedOut) result = Received.ReceiveFrom(*Pipe.Near, options, {});
    rest.join();
    ASSERT_EQ(result, rrComplete);
    EXPECT_EQ(BytesOf(Received.Block()), block);
  }
}

TEST_F(RemoteMessage, AMessageTricklingInBeyondItsDeadlineFails) {
  TCairnOutgoingMessage message;
  message.Frame(REQUEST_PING, {}, {});
  const std::vector<uint8_t> bytes = BytesOf(message.Bytes());
  ASSERT_EQ(bytes.size(), 32u);
  // One byte every 20 ms: each wait is far shorter than the time-out, the whole is not.
  const auto Trickle = [&](std::atomic<bool>& Stop) {
    // The flag ends the sending soon after the receiver has given up.
    for (std::size_t i = 0; i < bytes.size() && !Stop; ++i) {
      Pipe.SendRaw(std::span(bytes).subspan(i, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  // The pass without a deadline comes first and reads its message whole. The failing pass leaves
  // stray bytes in the stream, so nothing can follow it on this connection.
  for (const uint32_t deadline : {INFINITE_TIMEOUT, uint32_t{150}}) {
    SCOPED_TRACE(deadline);
    TCairnMessageOptions options;
    options.TimeOut = 5000;
    // The 31 pauses between 32 bytes take at least 620 ms, so a deadline of 150 ms passes partway
    // although no single wait comes near 5,000 ms.
    options.MessageTimeOut = deadline;
    std::atomic<bool> stop{false};
    std::thread sender([&] { Trickle(stop); });
    const TCairnReceiveResult result = Received.ReceiveFrom(*Pipe.Near, options, {});
    stop = true;
    sender.join();
    if (deadline == INFINITE_TIMEOUT) {
      EXPECT_EQ(result, rrComplete);
    } else {
      EXPECT_EQ(result, rrFailed);
      EXPECT_FALSE(Received.Partial());
    }
  }
}

TEST_F(RemoteMessage, InflationStopsAtTheLimit) {
  TCairnMessageOptions sending;
  sending.Compression = 9;
  // Zeros shrink to a small fraction, so the message is well under the limit on the wire and three
  // times over it once inflated.
  const std::vector<uint8_t> zeros(300000, 0);
  TCairnMessageOptions receiving;
  receiving.MaxMessageSize = 100000;
  try {
    Exchange(REQUEST_PUTBLOB, zeros, sending, receiving);
    FAIL() << "inflated past the limit";
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), CAIRN_UNCOMPRESS);
  }
  EXPECT_LT(Sent.size(), 100000u);  // it passed the header check: the limit is on inflation
  EXPECT_FALSE(Received.Partial());
  // The connection is still in step.
  ASSERT_EQ(Exchange(REQUEST_PUTBLOB, Pattern(30), sending, receiving), rrComplete);
  EXPECT_EQ(BytesOf(Received.Block()), Pattern(30));
}

// ---- Progress, failures, buffers

TEST_F(RemoteMessage, ProgressStartsAtZeroStepsByTheSettingAndEndsAtTheWhole) {
  TCairnOutgoingMessage message;
  message.Frame(REQUEST_PUTBLOB, Pattern(600000), {});
  const int32_t total = static_cast<int32_t>(message.Bytes().size());
  TCairnMessageOptions options;
  options.ProgressPercent = 20;
  // Each list is filled by one thread, and both are compared after the join, so they need no lock.
  std::vector<std::pair<int32_t, uint16_t>> sending, receiving;
  std::thread sender([&] {
    EXPECT_TRUE(message.SendTo(*Pipe.Far, options, [&](int32_t Bytes, uint16_t Percent) {
      sending.emplace_back(Bytes, Percent);
    }));
  });
  ASSERT_EQ(Received.ReceiveFrom(
                *Pipe.Near, options,
                [&](int32_t Bytes, uint16_t Percent) { receiving.emplace_back(Bytes, Percent); }),
            rrComplete);
  sender.join();
  for (const auto* events : {&sending, &receiving}) {
    ASSERT_GE(events->size(), 3u);
    EXPECT_EQ(events->front(), std::make_pair(0, uint16_t{0}));
    EXPECT_EQ(events->back(), std::make_pair(total, uint16_t{100}));
    // Leaves out the last event, whose step may be shorter than the setting: after 80 percent or
    // more, only the end is left to report.
    for (std::size_t i = 1; i + 1 < events->size(); ++i) {
      EXPECT_GE((*events)[i].second - (*events)[i - 1].second, 20);
      EXPECT_LT((*events)[i].second, 100);
      // The percentage is rounded down, 179,999 bytes giving 29, so 100 is kept for the whole
      // message.
      EXPECT_EQ((*events)[i].second,
                static_cast<uint16_t>(int64_t{(*events)[i].first} * 100 / total));
    }
  }
}

TEST_F(RemoteMessage, SendToAClosedPeerFailsAndKeepsTheMessage) {
  TCairnOutgoingMessage message;
  message.Frame(REQUEST_PUTBLOB, Pattern(2000000), {});
  const std::vector<uint8_t> framed = BytesOf(message.Bytes());
  // Closed before the send, which is too large to pass into the socket's buffers unnoticed.
  Pipe.Near->Close();
  EXPECT_FALSE(message.SendTo(*Pipe.Far, {}, {}));
  EXPECT_LT(message.BytesSent(), framed.size());
  EXPECT_EQ(message.SocketErrorCode(), SOCKET_ERROR_CONNECTION_RESET);
  // The failed send has closed the sender's own socket too, so the next attempt fails at once.
  EXPECT_FALSE(Pipe.Far->Connected());
  // Nothing to send on a closed socket; the message stays as framed for a resend.
  EXPECT_FALSE(message.SendTo(*Pipe.Far, {}, {}));
  EXPECT_EQ(BytesOf(message.Bytes()), framed);
  EXPECT_EQ(Received.ReceiveFrom(*Pipe.Near, {}, {}), rrFailed);
}

TEST_F(RemoteMessage, BuffersReturnToTheirSizeWhenReleased) {
  ASSERT_EQ(Exchange(REQUEST_PUTBLOB, Pattern(400000), {}, {}), rrComplete);
  // At least, not exactly: the buffer also holds the header and may have grown in larger steps.
  EXPECT_GE(Received.BufferSize(), 400000u);
  Received.ReleaseBuffer();
  // Releasing gives up the message along with the memory, so the block must be used or copied
  // before.
  EXPECT_EQ(Received.BufferSize(), RemoteMessageBufferSize);
  EXPECT_TRUE(Received.Bytes().empty());
  TCairnOutgoingMessage message;
  message.Frame(REQUEST_PUTBLOB, Pattern(400000), {});
  EXPECT_GE(message.BufferSize(), 400000u);
  message.ReleaseBuffer();
  EXPECT_EQ(message.BufferSize(), RemoteMessageBufferSize);
  EXPECT_TRUE(message.Bytes().empty());
}

// ---- Errors a peer reports

TEST(RemoteError, ServerContextComesBackWithTheRemoteLocation) {
  // Each field gets its own value, so two fields swapped between packing and reading would show.
  TCairnErrorContext context;
  context.UserName = "Admin";
  context.DatabaseName = "Meals";
  context.TableName = "Clients";
  context.FieldName = "Last_Name";
  context.IndexName = "ByName";
  context.Message = "near WHERE";
  context.ProcedureName = "Nightly";
  context.EventName = "Backup";
  context.Line = 3;
  context.Column = 17;
  std::unique_ptr<ECairnEngineError> serverError;
  try {
    GetEngineManager().RaiseError(CAIRN_SQLPARSE, context);
  } catch (const ECairnEngineError& e) {
    // Copied, because the caught exception is gone once the handler ends.
    serverError = std::make_unique<ECairnEngineError>(e);
  }
  ASSERT_TRUE(serverError);

  for (const int32_t version : {45000, 40800}) {
    SCOPED_TRACE(version);
    TCairnRequestBuilder results(CAIRN_SQLPARSE);
    // Packing and reading must be given the same version, since it decides which fields are in the
    // block. Line and column travel from 40900 on, so 40800 yields 0 for both.
    PackRemoteError(results, *serverError, version);
    TCairnOutgoingMessage reply;
    reply.Frame(CAIRN_SQLPARSE, results.Parameters(), {});
    // The reader gets header and parameters without the padding, which would otherwise count as
    // unread bytes in the check of Remaining().
    TCairnReplyReader reader(reply.Bytes().first(RemoteHeaderSize + results.Parameters().size()));
    try {
      RaiseRemoteError(reader, version, "127.0.0.1:12005");
      FAIL() << "no error raised";
    } catch (const ECairnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), CAIRN_SQLPARSE);
      EXPECT_EQ(e.ErrorRemoteName(), "127.0.0.1:12005");
      EXPECT_EQ(e.ErrorUserName(), "Admin");
      EXPECT_EQ(e.ErrorDatabaseName(), "Meals");
      EXPECT_EQ(e.ErrorTableName(), "Clients");
      EXPECT_EQ(e.ErrorFieldName(), "Last_Name");
      EXPECT_EQ(e.ErrorIndexName(), "ByName");
      EXPECT_EQ(e.ErrorMessage(), "near WHERE");
      EXPECT_EQ(e.ErrorProcedureName(), "Nightly");
      EXPECT_EQ(e.ErrorEventName(), "Backup");
      EXPECT_EQ(e.ErrorLine(), version >= 40900 ? 3 : 0);
      EXPECT_EQ(e.ErrorColumn(), version >= 40900 ? 17 : 0);
    }
    EXPECT_EQ(reader.Remaining(), 0u);
  }

  // Cut short: the reader's own failure.
  TCairnRequestBuilder partial(CAIRN_SQLPARSE);
  // One string where the reader expects the whole context, so it runs out while reading and raises
  // its own code in place of the reported one.
  partial.PackString("Admin");
  TCairnOutgoingMessage reply;
  reply.Frame(CAIRN_SQLPARSE, partial.Parameters(), {});
  TCairnReplyReader reader(reply.Bytes().first(RemoteHeaderSize + partial.Parameters().size()));
  try {
    RaiseRemoteError(reader, 45000, "server");
    FAIL() << "no error raised";
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), CAIRN_UNCOMPRESS);
  }
}

// A callback carries its error's code after the context, its own result code being the mark of
// a callback; a peer that sends no code leaves the mark.
TEST(RemoteError, ACallbackCarriesItsErrorsCodeAfterTheContext) {
  TCairnErrorContext context;
  context.TableName = "Menu";
  std::unique_ptr<ECairnEngineError> serverError;
  try {
    GetEngineManager().RaiseError(CAIRN_KEYORRECDELETED, context);
  } catch (const ECairnEngineError& e) {
    serverError = std::make_unique<ECairnEngineError>(e);
  }
  ASSERT_TRUE(serverError);
  for (const bool withCode : {true, false}) {
    SCOPED_TRACE(withCode);
    TCairnRequestBuilder results(RemoteCallbackResultCode);
    PackRemoteError(results, *serverError, 45000);
    // Appended last, since the reader looks for the code once it has taken the context.
    if (withCode) results.PackUInt16(CAIRN_KEYORRECDELETED);
    TCairnOutgoingMessage reply;
    reply.Frame(RemoteCallbackResultCode, results.Parameters(), {});
    TCairnReplyReader reader(reply.Bytes().first(RemoteHeaderSize + results.Parameters().size()));
    try {
      RaiseRemoteError(reader, 45000, "server");
      FAIL() << "no error raised";
    } catch (const ECairnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), withCode ? CAIRN_KEYORRECDELETED : RemoteCallbackResultCode);
      EXPECT_EQ(e.ErrorTableName(), "Menu");
    }
    // With or without the code, the reader must end exactly at the end of the block.
    EXPECT_EQ(reader.Remaining(), 0u);
  }
}

// ---- Over the listener

TEST(RemoteMessageLoopback, EncryptedCompressedRequestAndReplyOverTheListener) {
  TCairnMessageOptions options;
  options.Compression = 6;
  options.PeerEngineVersion = 45000;
  options.TimeOut = 20000;
  // The scripted server answers every request with its block reversed; a ping gets no answer.
  TScriptedServer server(
      [](const TReceivedRequest& Request, TScriptedConnection& Connection) {
        // The client must not wait for a reply to a ping; a stray answer would be taken for the
        // reply to the next request.
        if (Request.Header.RequestCode == REQUEST_PING) return;
        std::vector<uint8_t> results(Request.Block.rbegin(), Request.Block.rend());
        Connection.Reply(0, results);
      },
      options, SessionKey("shared secret"));

  TCairnClientSocket client;
  client.SetAddress("127.0.0.1");
  client.SetPort(server.Port());
  client.Open();
  TCairnCryptoData key = SessionKey("shared secret");
  // Set after the server has copied the options, so the two sides do not share a key state; the
  // server's thread installs its own copy.
  options.Cipher = &key;

  TCairnOutgoingMessage request;
  TCairnIncomingMessage reply;
  request.Frame(REQUEST_PING, {}, options);
  ASSERT_TRUE(request.SendTo(client.SocketWrapper(), options, {}));
  for (const std::size_t size : {12u, 1000u, 100000u}) {
    const std::vector<uint8_t> block = Pattern(size);
    request.Frame(REQUEST_EXECUTESTMT, block, options);
    ASSERT_TRUE(request.SendTo(client.SocketWrapper(), options, {}));
    ASSERT_EQ(reply.ReceiveFrom(client.SocketWrapper(), options, {}), rrComplete);
    const TCairnReplyHeader header = reply.ReplyHeader();
    EXPECT_EQ(header.ResultCode, 0);
    // The server frames replies with the same options, so the size rule gives 60 for 12 bytes, 61
    // for 1,000 and 6 for 100,000.
    EXPECT_EQ(header.ReplyCompression, size <= 16 ? 60 : size <= 1024 ? 61 : 6);
    EXPECT_EQ(BytesOf(reply.Block()), std::vector<uint8_t>(block.rbegin(), block.rend()));
  }

  // The server records a request before it calls the handler, so once the last reply is here all
  // four are in the list.
  const std::vector<TReceivedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Header.RequestCode, REQUEST_PING);
  // Encryption and a configured level add nothing to an empty request: it is still 27 bytes padded
  // to 32.
  EXPECT_EQ(requests[0].WireSize, 32u);
  EXPECT_EQ(requests[1].Header.RequestCompression, 60);
  EXPECT_EQ(requests[1].Block, Pattern(12));
  EXPECT_EQ(requests[2].Header.RequestCompression, 61);
  EXPECT_EQ(requests[3].Block, Pattern(100000));
}

}  // namespace
}  // namespace cairn

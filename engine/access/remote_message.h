#pragma once
// The remote protocol's messages on the wire, for both ends of a connection: framing a request
// or a reply (signature, compression, padding, encryption), sending it in pieces with progress,
// and receiving, checking and unpacking the next message with a time-out on every wait. The
// client's connection and the server's connection threads both frame and read through here;
// what a message means, and what to do when one fails, is theirs.
//
// A message is the 27-byte header (remote_session.h), then the parameter or result block, then
// padding. Requests and replies share the layout: the code field is the request code or the
// result code, the size field the block's size as sent.
//
// The block is compressed at the level the compression rule picks; the compression byte tells
// the receiver that level and the sender's configured level. With a key, everything from offset
// 20 on is enciphered in whole 8-byte blocks (the chaining restarts for each message); the total
// is 27 + block + 4 rounded up to 8, so the 4 bytes the cipher leaves at the end are always
// padding and no byte of the block travels in clear. An empty block gives 32 bytes.
//
// Threads: a message object belongs to one connection and is used by one thread at a time (the
// client's session lock, or the server's connection thread).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/compression.h"
#include "engine/storage/remote_session.h"
#include "engine/support/engine_exception.h"
#include "engine/support/sockets.h"

namespace cairn {

// Bytes handed to the socket at a time, and the size the buffers return to after a request.
inline constexpr std::size_t RemoteMessagePieceSize = 65536;
inline constexpr std::size_t RemoteMessageBufferSize = 65536;
// The largest message a receiver takes by default, before and after inflation.
inline constexpr std::size_t DefaultMaxRemoteMessageSize = std::size_t{1} << 30;
// Peers from this version (times 10,000) are sent small blocks uncompressed or at level 1.
inline constexpr int32_t SmallBlockCompressionVersion = 41100;
// Peers from this version send the line and column of an error.
inline constexpr int32_t ErrorPositionVersion = 40900;

// The level a compression byte stands for: the byte below 10, else the byte mod 10.
uint8_t CompressionLevelOf(uint8_t CompressionByte);
// The byte the sender writes: the used level when it is the configured one, else the used level
// plus 10 times the configured one (configured 6, sent uncompressed: 60).
uint8_t CompressionByteOf(uint8_t UsedLevel, uint8_t ConfiguredLevel);
// The level a block is sent at: the configured one, except that a peer of version 4.11 or later
// gets a block of at most 16 bytes uncompressed and one of at most 1,024 bytes at level 1.
uint8_t UsedCompressionLevel(uint8_t ConfiguredLevel, int32_t PeerEngineVersion,
                             std::size_t BlockSize);
// The total size of a message whose block, as sent, has BlockSize bytes.
std::size_t RemoteMessageTotalSize(std::size_t BlockSize);

// Progress of one message: bytes so far and the percentage done (truncated).
using TCairnMessageProgressEvent = std::function<void(int32_t NumBytes, uint16_t PercentDone)>;

// How one connection frames and reads its messages; the connection refreshes them before each
// request.
struct TCairnMessageOptions {
  // The configured compression level, 0 to 9.
  uint8_t Compression = 0;
  // The peer's engine version times 10,000; 0 until the peer has told it.
  int32_t PeerEngineVersion = 0;
  // The connection's cipher state (CryptoInit of the MD5 digest of its encryption password);
  // null when the connection is not encrypted, and while the connection is being introduced.
  TCairnCryptoData* Cipher = nullptr;
  // Milliseconds each wait for data may take; INFINITE_TIMEOUT for no limit.
  uint32_t TimeOut = 300000;
  // Milliseconds a whole incoming message may take from its first byte, however its pieces are
  // spaced; passing it fails the message. INFINITE_TIMEOUT for no limit.
  uint32_t MessageTimeOut = INFINITE_TIMEOUT;
  // The smallest growth of the percentage between two progress events.
  uint16_t ProgressPercent = 100;
  // The largest message received, before and after inflation (at most 2^31 - 1).
  std::size_t MaxMessageSize = DefaultMaxRemoteMessageSize;
};

// A framed message ready to go out. It keeps its bytes until framed again or released, so that
// a message that did not go out whole can be sent again unchanged.
class TCairnOutgoingMessage {
 public:
  TCairnOutgoingMessage();

  // Frames Code (a request code, or a reply's result code) with its block: the current signature
  // digest, the block compressed by the rule (15001 when that fails), zero padding, and with a
  // cipher the encryption. A message above 2^31 - 1 bytes raises 15001.
  void Frame(uint16_t Code, std::span<const uint8_t> Block, const TCairnMessageOptions& Options);

  // The message as it goes on the wire.
  std::span<const uint8_t> Bytes() const { return {FBuffer.data(), FSize}; }
  // Its header before encryption (the session's last request header).
  const std::array<uint8_t, RemoteHeaderSize>& Header() const { return FHeader; }
  TCairnRequestHeader RequestHeader() const;
  TCairnReplyHeader ReplyHeader() const;

  // Sends the whole message in pieces of at most RemoteMessagePieceSize bytes: OnProgress (when
  // assigned) gets 0 bytes first, then a percentage each time it has grown by ProgressPercent,
  // then the whole size at 100. True when every byte went out; false when the socket was closed,
  // failed (SocketErrorCode then holds its number) or took no more.
  bool SendTo(TCairnSocketWrapper& Socket, const TCairnMessageOptions& Options,
              const TCairnMessageProgressEvent& OnProgress);
  // Bytes of the message the last SendTo handed to the socket.
  std::size_t BytesSent() const { return FBytesSent; }
  int32_t SocketErrorCode() const { return FSocketErrorCode; }

  // Drops the message and sets the buffer back to RemoteMessageBufferSize bytes.
  void ReleaseBuffer();
  std::size_t BufferSize() const { return FBuffer.size(); }

 private:
  std::vector<uint8_t> FBuffer;
  std::size_t FSize = 0;
  std::array<uint8_t, RemoteHeaderSize> FHeader{};
  std::vector<uint8_t> FCompressed;
  std::size_t FBytesSent = 0;
  int32_t FSocketErrorCode = 0;
};

enum TCairnReceiveResult : uint8_t { rrComplete, rrTimedOut, rrFailed };

// Reads messages off a socket. A message is taken only when its header is sound: a signature
// the engine accepts, a total from 27 to MaxMessageSize bytes and a block size within it; the
// buffer grows only with the bytes that actually arrive, so a hostile header costs nothing.
class TCairnIncomingMessage {
 public:
  TCairnIncomingMessage();

  // Reads the next message, waiting at most TimeOut for each piece:
  // - rrComplete: the message is unpacked (deciphered, the block inflated, at most
  //   MaxMessageSize - 27 bytes, else 15002) and its header rewritten with the block's size and
  //   a total of 27 + that size, the padding dropped;
  // - rrTimedOut: no data came in time; what has arrived is kept and the next call goes on with
  //   the same message (Partial tells whether any of it came);
  // - rrFailed: the connection closed or failed (SocketErrorCode then holds the number), the
  //   header is unsound, or the message took longer than MessageTimeOut; the partial message is
  //   dropped.
  // OnProgress fires as in sending, starting when the first data is there.
  TCairnReceiveResult ReceiveFrom(TCairnSocketWrapper& Socket, const TCairnMessageOptions& Options,
                                  const TCairnMessageProgressEvent& OnProgress);
  // Some of a message has arrived and the rest is still to come.
  bool Partial() const { return FPhase != TPhase::Idle; }
  // Drops a partial message, for a connection given up or reopened.
  void Discard();

  // The last complete message, unpacked; empty before the first.
  std::span<const uint8_t> Bytes() const { return {FBuffer.data(), FSize}; }
  // The same for readers that unpack record blocks in place.
  std::span<uint8_t> MutableBytes() { return {FBuffer.data(), FSize}; }
  std::span<const uint8_t> Block() const;
  TCairnRequestHeader RequestHeader() const;
  TCairnReplyHeader ReplyHeader() const;
  // Its total size as it came over the wire, padding included.
  std::size_t WireSize() const { return FWireSize; }
  int32_t SocketErrorCode() const { return FSocketErrorCode; }

  // Sets the buffer back to RemoteMessageBufferSize bytes; drops any message.
  void ReleaseBuffer();
  std::size_t BufferSize() const { return FBuffer.size(); }

 private:
  enum class TPhase : uint8_t { Idle, Header, Body };
  enum class TReadResult : uint8_t { Read, TimedOut, Failed };

  TReadResult ReadSome(TCairnSocketWrapper& Socket, std::span<uint8_t> Into,
                       const TCairnMessageOptions& Options, std::size_t& Count);
  TCairnReceiveResult Fail();
  bool CheckHeader(const TCairnMessageOptions& Options);
  void Unpack(const TCairnMessageOptions& Options);
  void Report(const TCairnMessageProgressEvent& OnProgress, uint16_t ProgressPercent, bool Last);

  std::vector<uint8_t> FBuffer;
  std::size_t FSize = 0;
  std::size_t FWireSize = 0;
  TPhase FPhase = TPhase::Idle;
  // The header as it arrives: 27 bytes, 28 for an enciphered message (its first cipher block).
  std::array<uint8_t, RemoteHeaderSize + 1> FHeaderBytes{};
  std::size_t FHeaderNeeded = RemoteHeaderSize;
  std::size_t FReceived = 0;
  std::size_t FTotal = 0;
  int32_t FLastPercent = 0;
  int32_t FSocketErrorCode = 0;
  // The tick count at the message's first byte.
  uint32_t FStartTick = 0;
};

// Raises the engine error a reply carries: its result code, with the context the peer packed
// (user, database, table, field, index, message, procedure and scheduled-event names, then from
// version 4.09 the line and the column) and RemoteLocation as the remote name. In a callback the
// code follows the context. A reply too short for that raises 15002.
[[noreturn]] void RaiseRemoteError(TCairnReplyReader& Reply, int32_t PeerEngineVersion,
                                   std::string_view RemoteLocation);
// Packs an engine error's context in the order RaiseRemoteError reads it.
void PackRemoteError(TCairnRequestBuilder& Results, const ECairnEngineError& Error,
                     int32_t PeerEngineVersion);

}  // namespace cairn

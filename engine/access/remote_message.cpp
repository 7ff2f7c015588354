// Framing, sending and receiving the remote protocol's messages.

#include "engine/access/remote_message.h"

#include <algorithm>
#include <limits>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/support/byte_order.h"

namespace cairn {

namespace {

// Requests and replies share the header layout, so one set of offsets serves both.
using THeader = TCairnRequestHeader;
// The receiving code reads replies through the request offsets too, so these stop the build if a
// field moves in one header and not in the other.
static_assert(TCairnRequestHeader::OffsetTotalRequestSize ==
              TCairnReplyHeader::OffsetTotalReplySize);
static_assert(TCairnRequestHeader::OffsetRequestCompression ==
              TCairnReplyHeader::OffsetReplyCompression);
static_assert(TCairnRequestHeader::OffsetRequestCode == TCairnReplyHeader::OffsetResultCode);
static_assert(TCairnRequestHeader::OffsetRequestParamSize == TCairnReplyHeader::OffsetResultSize);

// The cipher starts at the compression byte; the signature and the total stay readable.
constexpr std::size_t EncryptedFrom = THeader::OffsetRequestCompression;
constexpr std::size_t CipherBlockSize = 8;
// Bytes after the block that keep the last (never enciphered) bytes free of it.
constexpr std::size_t TrailingPadding = 4;

// The header carries the total and the block size as signed 32-bit numbers, so a larger message
// could not be described.
constexpr std::size_t MaxWireMessage = std::numeric_limits<int32_t>::max();

// Rounds up to a multiple of Step and leaves exact multiples alone: with a step of 8, 36 becomes
// 40 and 40 stays 40.
constexpr std::size_t RoundUp(std::size_t Value, std::size_t Step) {
  return (Value + Step - 1) / Step * Step;
}

// Grows a buffer to hold Needed bytes in steps of the buffer size; new bytes are zero.
void GrowBuffer(std::vector<uint8_t>& Buffer, std::size_t Needed) {
  if (Buffer.size() < Needed) Buffer.resize(RoundUp(Needed, RemoteMessageBufferSize));
}

// Progress events of one message: the first at 0, then whenever the percentage has grown by the
// step, then the last at 100.
class TProgress {
 public:
  // Holds a reference to the handler, not a copy, so the object must not outlive the call that was
  // given the handler.
  TProgress(const TCairnMessageProgressEvent& OnProgress, uint16_t Step)
      : FOnProgress(OnProgress), FStep(Step) {}
  void Start() const {
    if (FOnProgress) FOnProgress(0, 0);
  }
  // Last is the percentage last reported and belongs to the caller, so that a receive resumed
  // after a time-out goes on counting from there. For 200,000 bytes at a step of 25, pieces of
  // 65,536 report 32, 65 and 98. A percentage of 100 is left to Finish, so the closing event comes
  // once.
  void Piece(std::size_t Done, std::size_t Total, int32_t& Last) const {
    if (!FOnProgress || Total == 0) return;
    // Multiplied in 64 bits, since Done * 100 passes 32 bits from about 43 MB on.
    const int32_t percent = static_cast<int32_t>(static_cast<uint64_t>(Done) * 100 / Total);
    if (percent < 100 && percent - Last >= FStep) {
      Last = percent;
      FOnProgress(static_cast<int32_t>(Done), static_cast<uint16_t>(percent));
    }
  }
  void Finish(std::size_t Total) const {
    if (FOnProgress) FOnProgress(static_cast<int32_t>(Total), 100);
  }

 private:
  const TCairnMessageProgressEvent& FOnProgress;
  int32_t FStep;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Compression rule and sizes

uint8_t CompressionLevelOf(uint8_t CompressionByte) {
  // Undoes CompressionByteOf: 61 gives level 1, and a plain 6 stays 6.
  return CompressionByte < 10 ? CompressionByte : static_cast<uint8_t>(CompressionByte % 10);
}

uint8_t CompressionByteOf(uint8_t UsedLevel, uint8_t ConfiguredLevel) {
  if (UsedLevel == ConfiguredLevel) return UsedLevel;
  return static_cast<uint8_t>(UsedLevel + 10 * ConfiguredLevel);
}

// A configured level of 0 is returned before the size rules, else a 100-byte block would go out at
// level 1 although compression is off. A peer whose version is still 0 counts as old and gets the
// configured level. With 6 configured, 1,000 bytes go at level 1 to version 41100 but at level 6
// to 40900.
uint8_t UsedCompressionLevel(uint8_t ConfiguredLevel, int32_t PeerEngineVersion,
                             std::size_t BlockSize) {
  if (ConfiguredLevel == 0 || PeerEngineVersion < SmallBlockCompressionVersion)
    return ConfiguredLevel;
  if (BlockSize <= 16) return 0;
  if (BlockSize <= 1024) return 1;
  return ConfiguredLevel;
}

// With a 5-byte block, 27 + 5 + 4 = 36 becomes 40. The cipher then covers offsets 20 to 35 in two
// blocks and leaves 36 to 39, while the block itself ends at 31. Lowering the padding could let
// block bytes fall into that uncovered tail.
std::size_t RemoteMessageTotalSize(std::size_t BlockSize) {
  return RoundUp(RemoteHeaderSize + BlockSize + TrailingPadding, CipherBlockSize);
}

// ---------------------------------------------------------------------------------------------
// TCairnOutgoingMessage

TCairnOutgoingMessage::TCairnOutgoingMessage() : FBuffer(RemoteMessageBufferSize) {}

// Builds the message in the order compress, size, header, padding, encrypt, since each step needs
// the result of the one before. Block must not point into this object's own Bytes(), because the
// buffer may be reallocated and is overwritten here.
void TCairnOutgoingMessage::Frame(uint16_t Code, std::span<const uint8_t> Block,
                                  const TCairnMessageOptions& Options) {
  // A failure below leaves no stale message to be sent again.
  FSize = 0;
  FBytesSent = 0;
  const TCairnCodecHooks& hooks = GetEngineManager().CodecHooks();
  const uint8_t level =
      UsedCompressionLevel(Options.Compression, Options.PeerEngineVersion, Block.size());
  std::span<const uint8_t> sent = Block;
  if (level > 0) {
    hooks.Compress(Block, level, FCompressed);
    sent = FCompressed;
  }
  // Computed from the size after compression, which is also what the header's size field carries.
  const std::size_t total = RemoteMessageTotalSize(sent.size());
  if (total > MaxWireMessage) GetEngineManager().RaiseError(CAIRN_COMPRESS);

  THeader header;
  header.RequestSignature = GetEngineManager().SignatureDigest();
  header.TotalRequestSize = static_cast<int32_t>(total);
  header.RequestCompression = CompressionByteOf(level, Options.Compression);
  header.RequestCode = Code;
  header.RequestParamSize = static_cast<int32_t>(sent.size());
  // Kept apart from the buffer, which is enciphered in place below, so that Header() and the two
  // header readers still give plain values.
  header.WriteTo(FHeader);

  GrowBuffer(FBuffer, total);
  std::copy(FHeader.begin(), FHeader.end(), FBuffer.begin());
  std::copy(sent.begin(), sent.end(), FBuffer.begin() + RemoteHeaderSize);
  // The buffer is reused, so the padding area may hold bytes of an earlier, longer message. They
  // have to be cleared, as the last four bytes go out unenciphered.
  std::fill(FBuffer.begin() + static_cast<std::ptrdiff_t>(RemoteHeaderSize + sent.size()),
            FBuffer.begin() + static_cast<std::ptrdiff_t>(total), uint8_t{0});
  if (Options.Cipher != nullptr)
    hooks.Encrypt(*Options.Cipher,
                  std::span<uint8_t>(FBuffer.data() + EncryptedFrom, total - EncryptedFrom));
  // Set last, so that an exception from compressing, growing or enciphering leaves Bytes() empty.
  FSize = total;
}

TCairnRequestHeader TCairnOutgoingMessage::RequestHeader() const {
  TCairnRequestHeader header;
  header.ReadFrom(FHeader);
  return header;
}

TCairnReplyHeader TCairnOutgoingMessage::ReplyHeader() const {
  TCairnReplyHeader header;
  header.ReadFrom(FHeader);
  return header;
}

bool TCairnOutgoingMessage::SendTo(TCairnSocketWrapper& Socket, const TCairnMessageOptions& Options,
                                   const TCairnMessageProgressEvent& OnProgress) {
  // Sending starts again from the first byte, even if an earlier attempt stopped halfway. The
  // framed bytes are not touched, so a repeat is identical.
  FBytesSent = 0;
  FSocketErrorCode = 0;
  const TProgress progress(OnProgress, Options.ProgressPercent);
  progress.Start();
  int32_t lastPercent = 0;
  while (FBytesSent < FSize) {
    const std::size_t piece = std::min(RemoteMessagePieceSize, FSize - FBytesSent);
    int32_t sent = 0;
    try {
      sent = Socket.SendBuffer(std::span<const uint8_t>(FBuffer.data() + FBytesSent, piece));
    } catch (const ECairnSocketException& e) {
      FSocketErrorCode = e.SocketErrorCode();
      return false;
    }
    // A result of 0 ends the sending with the error code left at 0, which tells it apart from a
    // socket error.
    if (sent <= 0) {
      if (sent < 0) FSocketErrorCode = Socket.LastErrorCode();
      return false;
    }
    // The socket may take less than the piece offered; the next round goes on from the first byte
    // it did not take.
    FBytesSent += static_cast<std::size_t>(sent);
    progress.Piece(FBytesSent, FSize, lastPercent);
  }
  progress.Finish(FSize);
  return true;
}

// Assigning a smaller size keeps the capacity, so shrink_to_fit is what asks for the memory of a
// large message to be given back.
void TCairnOutgoingMessage::ReleaseBuffer() {
  FBuffer.assign(RemoteMessageBufferSize, 0);
  FBuffer.shrink_to_fit();
  FCompressed.clear();
  FCompressed.shrink_to_fit();
  FSize = 0;
  FBytesSent = 0;
}

// ---------------------------------------------------------------------------------------------
// TCairnIncomingMessage

TCairnIncomingMessage::TCairnIncomingMessage() : FBuffer(RemoteMessageBufferSize) {}

// Does one wait and one receive. TimedOut means the message can still be continued; Failed means
// it must be dropped. Count is above 0 only with Read, so the callers' loops advance each time
// they go round.
TCairnIncomingMessage::TReadResult TCairnIncomingMessage::ReadSome(
    TCairnSocketWrapper& Socket, std::span<uint8_t> Into, const TCairnMessageOptions& Options,
    std::size_t& Count) {
  Count = 0;
  if (!Socket.Connected()) return TReadResult::Failed;
  // The wait is cut at the message's deadline, so that pieces trickling in cannot keep the
  // message open for ever.
  uint32_t wait = Options.TimeOut;
  bool lastWait = false;
  if (Options.MessageTimeOut != INFINITE_TIMEOUT) {
    // Both ticks go through TickDifference to get the time spent since the first data was seen.
    // With 10,000 ms allowed and 9,000 spent, a TimeOut of 5,000 is cut to 1,000.
    const uint32_t spent = TickDifference(FStartTick, TickCount());
    if (spent >= Options.MessageTimeOut) return TReadResult::Failed;
    const uint32_t left = Options.MessageTimeOut - spent;
    if (wait == INFINITE_TIMEOUT || left <= wait) {
      wait = left;
      lastWait = true;
    }
  }
  // Running out of the shortened wait means the whole message is late, so it fails instead of
  // being offered for another try.
  if (!Socket.WaitForData(wait))
    return Socket.Connected() && !lastWait ? TReadResult::TimedOut : TReadResult::Failed;
  int32_t received = 0;
  try {
    received = Socket.ReceiveBuffer(Into);
  } catch (const ECairnSocketException& e) {
    FSocketErrorCode = e.SocketErrorCode();
    return TReadResult::Failed;
  }
  if (received <= 0) {
    if (received < 0) FSocketErrorCode = Socket.LastErrorCode();
    return TReadResult::Failed;
  }
  Count = static_cast<std::size_t>(received);
  return TReadResult::Read;
}

// ReceiveFrom returns its failures through here, so the call after a failure starts on a new
// message and does not append to the broken one.
TCairnReceiveResult TCairnIncomingMessage::Fail() {
  Discard();
  return rrFailed;
}

// Leaves the buffer's memory and WireSize() as they are; with FSize at 0 the old bytes can no
// longer be reached through Bytes() or Block().
void TCairnIncomingMessage::Discard() {
  FPhase = TPhase::Idle;
  FReceived = 0;
  FTotal = 0;
  FSize = 0;
}

// Runs once per message, when exactly 27 bytes are there. It can work before deciphering because
// the signature and the total lie ahead of the enciphered part.
bool TCairnIncomingMessage::CheckHeader(const TCairnMessageOptions& Options) {
  TMD5Digest signature{};
  std::copy_n(FHeaderBytes.begin(), signature.size(), signature.begin());
  if (!GetEngineManager().IsValidSignatureDigest(signature)) return false;
  const int32_t total = GetI32LE(FHeaderBytes, THeader::OffsetTotalRequestSize);
  const std::size_t limit = std::min(Options.MaxMessageSize, MaxWireMessage);
  // The signed comparison comes first: a negative total is refused before the cast would turn it
  // into a huge size.
  if (total < static_cast<int32_t>(RemoteHeaderSize) || static_cast<std::size_t>(total) > limit)
    return false;
  FTotal = static_cast<std::size_t>(total);
  // An enciphered header ends inside the first cipher block; its last byte is needed too.
  if (Options.Cipher != nullptr && FTotal >= EncryptedFrom + CipherBlockSize)
    FHeaderNeeded = EncryptedFrom + CipherBlockSize;
  return true;
}

// A small state machine that can be re-entered: Idle waits for the first data, Header collects and
// checks 27 or 28 bytes, Body collects the rest. After a time-out the phase and the counters stay,
// and the next call resumes where this one stopped. Until the message is complete, the caller must
// pass the same cipher and go on with the same socket.
TCairnReceiveResult TCairnIncomingMessage::ReceiveFrom(
    TCairnSocketWrapper& Socket, const TCairnMessageOptions& Options,
    const TCairnMessageProgressEvent& OnProgress) {
  FSocketErrorCode = 0;
  const TProgress progress(OnProgress, Options.ProgressPercent);
  if (FPhase == TPhase::Idle) {
    // The previous message is given up as soon as the next receive begins, even if no data comes.
    // Callers must be done with its spans by then.
    FSize = 0;
    if (!Socket.Connected()) return Fail();
    // A time-out here leaves the phase Idle, so Partial() stays false and the caller can tell a
    // quiet connection from an interrupted message.
    if (!Socket.WaitForData(Options.TimeOut)) return Socket.Connected() ? rrTimedOut : Fail();
    FReceived = 0;
    FTotal = 0;
    FHeaderNeeded = RemoteHeaderSize;
    FLastPercent = 0;
    // Taken after the wait, so the quiet time before a message does not count against
    // MessageTimeOut.
    FStartTick = TickCount();
    FPhase = TPhase::Header;
    progress.Start();
  }

  if (FPhase == TPhase::Header) {
    while (FReceived < FHeaderNeeded) {
      std::size_t count = 0;
      const TReadResult read = ReadSome(
          Socket, std::span<uint8_t>(FHeaderBytes).subspan(FReceived, FHeaderNeeded - FReceived),
          Options, count);
      if (read == TReadResult::TimedOut) return rrTimedOut;
      if (read == TReadResult::Failed) return Fail();
      FReceived += count;
      // Each read asks for no more than FHeaderNeeded - FReceived bytes, so the count stops at
      // exactly 27 and the check is not skipped. With a cipher CheckHeader then raises the need to
      // 28, and the loop fetches one more byte.
      if (FReceived == RemoteHeaderSize && !CheckHeader(Options)) return Fail();
    }
    // The block size, deciphered from a copy of the first cipher block where there is one.
    std::array<uint8_t, RemoteHeaderSize + 1> plain = FHeaderBytes;
    if (FHeaderNeeded > RemoteHeaderSize)
      GetEngineManager().CodecHooks().Decrypt(
          *Options.Cipher, std::span<uint8_t>(plain).subspan(EncryptedFrom, CipherBlockSize));
    const int32_t blockSize = GetI32LE(plain, THeader::OffsetRequestParamSize);
    // The subtraction cannot wrap, as CheckHeader refused totals below 27. A block size of 14 in a
    // message of 40 bytes is refused, since 40 - 27 = 13.
    if (blockSize < 0 || static_cast<std::size_t>(blockSize) > FTotal - RemoteHeaderSize)
      return Fail();
    // Room for what has arrived and the next piece; the rest grows as the bytes come.
    GrowBuffer(FBuffer, std::min(FTotal, RemoteMessageBufferSize));
    // The bytes are stored as they arrived, still enciphered. Unpack deciphers the message from
    // offset 20 in one run, so storing the plain copy would decipher the first block twice and
    // ruin it.
    std::copy_n(FHeaderBytes.begin(), FReceived, FBuffer.begin());
    FPhase = TPhase::Body;
  }

  while (FReceived < FTotal) {
    const std::size_t piece = std::min(RemoteMessagePieceSize, FTotal - FReceived);
    // Doubling keeps the number of reallocations low, and the announced total caps it. For a total
    // of 1,000,000 the buffer goes from 65,536 through 131,072, 262,144 and 524,288 to 1,048,576,
    // the total rounded up to a whole step.
    if (FBuffer.size() < FReceived + piece)
      GrowBuffer(FBuffer, std::min(FTotal, std::max(FReceived + piece, 2 * FBuffer.size())));
    std::size_t count = 0;
    const TReadResult read =
        ReadSome(Socket, std::span<uint8_t>(FBuffer.data() + FReceived, piece), Options, count);
    if (read == TReadResult::TimedOut) return rrTimedOut;
    if (read == TReadResult::Failed) return Fail();
    FReceived += count;
    progress.Piece(FReceived, FTotal, FLastPercent);
  }

  // Back to Idle before unpacking: if Unpack raises, nothing is left partial, FSize is still 0 and
  // the next call begins with the following message.
  FPhase = TPhase::Idle;
  FWireSize = FTotal;
  progress.Finish(FTotal);
  Unpack(Options);
  return rrComplete;
}

// Turns the wire bytes in FBuffer into the form Bytes() shows: decipher, inflate if needed,
// rewrite the header. FSize is set at the end, so the message becomes visible when all of it has
// succeeded.
void TCairnIncomingMessage::Unpack(const TCairnMessageOptions& Options) {
  const TCairnCodecHooks& hooks = GetEngineManager().CodecHooks();
  if (Options.Cipher != nullptr)
    hooks.Decrypt(*Options.Cipher,
                  std::span<uint8_t>(FBuffer.data() + EncryptedFrom, FTotal - EncryptedFrom));
  THeader header;
  header.ReadFrom(std::span<const uint8_t, RemoteHeaderSize>(FBuffer.data(), RemoteHeaderSize));
  // Checked on the deciphered copy of this block already; the same bytes give the same size.
  std::size_t blockSize = static_cast<std::size_t>(header.RequestParamSize);
  // Tests the level and not the whole byte: 60 means configured 6 but sent uncompressed, and must
  // not be inflated.
  if (CompressionLevelOf(header.RequestCompression) != 0) {
    std::vector<uint8_t> inflated;
    // Inflated into a separate vector because the source lies in FBuffer, which may move when it
    // grows and is overwritten by the result. The limit cannot go below zero, since CheckHeader
    // held a total of at least 27 against the same maximum.
    hooks.DecompressAtMost(std::span<const uint8_t>(FBuffer.data() + RemoteHeaderSize, blockSize),
                           std::min(Options.MaxMessageSize, MaxWireMessage) - RemoteHeaderSize,
                           inflated);
    GrowBuffer(FBuffer, RemoteHeaderSize + inflated.size());
    std::copy(inflated.begin(), inflated.end(), FBuffer.begin() + RemoteHeaderSize);
    blockSize = inflated.size();
  }
  // Readers go by these sizes, so they must describe the inflated block. The compression byte
  // keeps the value it was sent with.
  header.RequestParamSize = static_cast<int32_t>(blockSize);
  header.TotalRequestSize = static_cast<int32_t>(RemoteHeaderSize + blockSize);
  header.WriteTo(std::span<uint8_t, RemoteHeaderSize>(FBuffer.data(), RemoteHeaderSize));
  FSize = RemoteHeaderSize + blockSize;
}

// Empty both when there is no message and when a message has an empty block.
std::span<const uint8_t> TCairnIncomingMessage::Block() const {
  if (FSize < RemoteHeaderSize) return {};
  return std::span<const uint8_t>(FBuffer.data() + RemoteHeaderSize, FSize - RemoteHeaderSize);
}

// Without a complete message this gives a default header instead of stale buffer bytes.
TCairnRequestHeader TCairnIncomingMessage::RequestHeader() const {
  TCairnRequestHeader header;
  if (FSize >= RemoteHeaderSize)
    header.ReadFrom(std::span<const uint8_t, RemoteHeaderSize>(FBuffer.data(), RemoteHeaderSize));
  return header;
}

TCairnReplyHeader TCairnIncomingMessage::ReplyHeader() const {
  TCairnReplyHeader header;
  if (FSize >= RemoteHeaderSize)
    header.ReadFrom(std::span<const uint8_t, RemoteHeaderSize>(FBuffer.data(), RemoteHeaderSize));
  return header;
}

void TCairnIncomingMessage::ReleaseBuffer() {
  Discard();
  FBuffer.assign(RemoteMessageBufferSize, 0);
  FBuffer.shrink_to_fit();
}

// ---------------------------------------------------------------------------------------------
// Errors a peer reports

void RaiseRemoteError(TCairnReplyReader& Reply, int32_t PeerEngineVersion,
                      std::string_view RemoteLocation) {
  // The strings carry no tags and are told apart by position alone, so this order must match
  // PackRemoteError line for line.
  TCairnErrorContext context;
  context.RemoteName = RemoteLocation;
  context.UserName = Reply.UnpackString();
  context.DatabaseName = Reply.UnpackString();
  context.TableName = Reply.UnpackString();
  context.FieldName = Reply.UnpackString();
  context.IndexName = Reply.UnpackString();
  context.Message = Reply.UnpackString();
  context.ProcedureName = Reply.UnpackString();
  context.EventName = Reply.UnpackString();
  // Reading these from an older peer would take bytes it did not pack as positions, or run past
  // the end of the reply.
  if (PeerEngineVersion >= ErrorPositionVersion) {
    context.Line = Reply.UnpackInt32();
    context.Column = Reply.UnpackInt32();
  }
  // A callback's result code only marks it as one: the error it carries follows the context.
  uint16_t code = Reply.Header().ResultCode;
  // If nothing follows the context, the callback code itself is raised.
  if (code == RemoteCallbackResultCode && Reply.Remaining() > 0) code = Reply.UnpackUInt16();
  GetEngineManager().RaiseError(code, context);
}

// Packs the context but not the error's code, which the caller has to send as the result code or,
// in a callback, after this context. A new field needs a version test here and in
// RaiseRemoteError, or older peers lose their place.
void PackRemoteError(TCairnRequestBuilder& Results, const ECairnEngineError& Error,
                     int32_t PeerEngineVersion) {
  Results.PackString(Error.ErrorUserName());
  Results.PackString(Error.ErrorDatabaseName());
  Results.PackString(Error.ErrorTableName());
  Results.PackString(Error.ErrorFieldName());
  Results.PackString(Error.ErrorIndexName());
  Results.PackString(Error.ErrorMessage());
  Results.PackString(Error.ErrorProcedureName());
  Results.PackString(Error.ErrorEventName());
  if (PeerEngineVersion >= ErrorPositionVersion) {
    Results.PackInt32(Error.ErrorLine());
    Results.PackInt32(Error.ErrorColumn());
  }
}

}  // namespace cairn

// Message headers and the packing and checked unpacking of request parameters and reply results.

#include "engine/storage/remote_session.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"
#include "engine/support/byte_order.h"

namespace cairn {

// Turns message headers and items into bytes and back, little-endian throughout. A request builder
// appends its parameters to a single buffer through Pack, as a four-byte length and then the
// bytes, while the typed Pack methods only prepare the bytes. A reply reader checks the header in
// its constructor and then hands out items through NextItem, which the Unpack methods and Skip
// share along with its read position. Items carry no type, so they must be unpacked in the order
// and with the widths they were packed.
void TCairnRequestHeader::WriteTo(std::span<uint8_t, RemoteHeaderSize> Bytes) const {
  std::copy(RequestSignature.begin(), RequestSignature.end(), Bytes.begin());
  PutU32LE(Bytes, OffsetTotalRequestSize, static_cast<uint32_t>(TotalRequestSize));
  Bytes[OffsetRequestCompression] = RequestCompression;
  PutU16LE(Bytes, OffsetRequestCode, RequestCode);
  PutU32LE(Bytes, OffsetRequestParamSize, static_cast<uint32_t>(RequestParamSize));
}

// The sizes are taken over unchecked, so a wire value with its top bit set turns negative: FF FF
// FF FF reads as -1. Whoever uses them has to check the range first.
void TCairnRequestHeader::ReadFrom(std::span<const uint8_t, RemoteHeaderSize> Bytes) {
  std::copy_n(Bytes.begin(), RequestSignature.size(), RequestSignature.begin());
  TotalRequestSize = static_cast<int32_t>(GetU32LE(Bytes, OffsetTotalRequestSize));
  RequestCompression = Bytes[OffsetRequestCompression];
  RequestCode = GetU16LE(Bytes, OffsetRequestCode);
  RequestParamSize = static_cast<int32_t>(GetU32LE(Bytes, OffsetRequestParamSize));
}

void TCairnReplyHeader::WriteTo(std::span<uint8_t, RemoteHeaderSize> Bytes) const {
  std::copy(ReplySignature.begin(), ReplySignature.end(), Bytes.begin());
  PutU32LE(Bytes, OffsetTotalReplySize, static_cast<uint32_t>(TotalReplySize));
  Bytes[OffsetReplyCompression] = ReplyCompression;
  PutU16LE(Bytes, OffsetResultCode, ResultCode);
  PutU32LE(Bytes, OffsetResultSize, static_cast<uint32_t>(ResultSize));
}

// The fields sit at the same offsets as in a request header, so a request read through this method
// leaves its request code in ResultCode, which is where TCairnRequestReader looks for it.
void TCairnReplyHeader::ReadFrom(std::span<const uint8_t, RemoteHeaderSize> Bytes) {
  std::copy_n(Bytes.begin(), ReplySignature.size(), ReplySignature.begin());
  TotalReplySize = static_cast<int32_t>(GetU32LE(Bytes, OffsetTotalReplySize));
  ReplyCompression = Bytes[OffsetReplyCompression];
  ResultCode = GetU16LE(Bytes, OffsetResultCode);
  ResultSize = static_cast<int32_t>(GetU32LE(Bytes, OffsetResultSize));
}

// Unlisted codes fall to false, so a new request is not resent until someone has decided that
// running it twice does no harm and adds it here.
bool IsRepeatableRequest(uint16_t RequestCode) {
  switch (RequestCode) {
    case REQUEST_GETTABLENAMES:
    case REQUEST_BACKUPINFO:
    case REQUEST_SETTOBEGIN:
    case REQUEST_SETTOEND:
    case REQUEST_SETTORECNO:
    case REQUEST_SETTOBOOKMARK:
    case REQUEST_GETDATAHEADER:
    case REQUEST_TABLEEXISTS:
    case REQUEST_TABLESIZE:
    case REQUEST_GETBLOBSIZE:
    case REQUEST_GETFILTEROPTIMIZELEVEL:
    case REQUEST_READFIRSTRECORDBLOCK:
    case REQUEST_READLASTRECORDBLOCK:
    case REQUEST_READABSOLUTERECORDBLOCK:
    case REQUEST_READBOOKMARKRECORDBLOCK:
      return true;
    default:
      return false;
  }
}

// ---- Requests

void TCairnRequestBuilder::Pack(std::span<const uint8_t> Bytes) {
  // The old end is kept before the buffer grows, because the length goes there. Packing 4 bytes
  // into an empty buffer makes it 8 long: the length at 0, the data at 4. An empty item still
  // takes its 4 length bytes. Bytes must not point into FParameters, since the resize may move it.
  const std::size_t at = FParameters.size();
  FParameters.resize(at + 4 + Bytes.size());
  PutU32LE(FParameters, at, static_cast<uint32_t>(Bytes.size()));
  std::copy(Bytes.begin(), Bytes.end(), FParameters.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

void TCairnRequestBuilder::PackString(std::string_view Text) {
  Pack(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
}

void TCairnRequestBuilder::PackInt32(int32_t Value) {
  std::array<uint8_t, 4> bytes{};
  PutU32LE(bytes, 0, static_cast<uint32_t>(Value));
  Pack(bytes);
}

void TCairnRequestBuilder::PackUInt16(uint16_t Value) {
  std::array<uint8_t, 2> bytes{};
  PutU16LE(bytes, 0, Value);
  Pack(bytes);
}

void TCairnRequestBuilder::PackInt64(int64_t Value) {
  std::array<uint8_t, 8> bytes{};
  PutU64LE(bytes, 0, static_cast<uint64_t>(Value));
  Pack(bytes);
}

void TCairnRequestBuilder::PackDouble(double Value) {
  std::array<uint8_t, 8> bytes{};
  PutF64LE(bytes, 0, Value);
  Pack(bytes);
}

void TCairnRequestBuilder::PackByte(uint8_t Value) {
  const std::array<uint8_t, 1> bytes{Value};
  Pack(bytes);
}

// ---- Replies

TCairnReplyReader::TCairnReplyReader(std::span<const uint8_t> Message) : FMessage(Message) {
  // Must come before first(), which requires that many bytes to exist.
  if (Message.size() < RemoteHeaderSize) RaiseReplyCorrupt();
  FHeader.ReadFrom(Message.first<RemoteHeaderSize>());
  // The header's total may include the padding the session already removed; never past the
  // bytes actually held.
  if (FHeader.TotalReplySize < static_cast<int32_t>(RemoteHeaderSize)) RaiseReplyCorrupt();
  // The negative totals are gone by now, so the cast keeps the value. FTotal is at least 27, where
  // FPosition starts, so the subtractions in NextItem begin without wrapping.
  FTotal = std::min<std::size_t>(static_cast<std::size_t>(FHeader.TotalReplySize), Message.size());
}

void TCairnReplyReader::RaiseReplyCorrupt() {
  GetEngineManager().RaiseError(CAIRN_UNCOMPRESS);
}

// Returns a view into the message rather than a copy, so the item lives no longer than the buffer
// given to the constructor. The position moves only after both checks, so a refused item leaves it
// alone.
std::span<const uint8_t> TCairnReplyReader::NextItem(std::size_t MaxLength) {
  if (FTotal - FPosition < 4) RaiseReplyCorrupt();
  const uint32_t length = GetU32LE(FMessage, FPosition);
  // Compares with what is left instead of adding to the position, so a huge length cannot overflow
  // the sum. With FTotal 40 and FPosition 27, 9 bytes remain after the length and a length of 10
  // raises. A negative length reads as 2^31 or more, above any FTotal.
  if (length > FTotal - FPosition - 4 || length > MaxLength) RaiseReplyCorrupt();
  std::span<const uint8_t> item = FMessage.subspan(FPosition + 4, length);
  FPosition += 4 + length;
  return item;
}

void TCairnReplyReader::Unpack(std::span<uint8_t> Destination) {
  const std::size_t saved = FPosition;
  std::span<const uint8_t> item = NextItem(Destination.size());
  if (item.size() != Destination.size()) {
    // NextItem accepts a shorter item and steps past it, so the position is put back before
    // raising.
    FPosition = saved;
    RaiseReplyCorrupt();
  }
  std::copy(item.begin(), item.end(), Destination.begin());
}

std::vector<uint8_t> TCairnReplyReader::UnpackBytes(std::size_t MaxLength) {
  std::span<const uint8_t> item = NextItem(MaxLength);
  return {item.begin(), item.end()};
}

// The position passes the whole item even when the text is cut at a zero byte, so the next read
// starts at the following item.
std::string TCairnReplyReader::UnpackString(std::size_t MaxLength) {
  std::span<const uint8_t> item = NextItem(MaxLength);
  std::string text(item.begin(), item.end());
  // A terminator sent along ends the text.
  const auto zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

int32_t TCairnReplyReader::UnpackInt32() {
  std::array<uint8_t, 4> bytes{};
  Unpack(bytes);
  return static_cast<int32_t>(GetU32LE(bytes, 0));
}

int64_t TCairnReplyReader::UnpackInt64() {
  std::array<uint8_t, 8> bytes{};
  Unpack(bytes);
  return static_cast<int64_t>(GetU64LE(bytes, 0));
}

uint16_t TCairnReplyReader::UnpackUInt16() {
  std::array<uint8_t, 2> bytes{};
  Unpack(bytes);
  return GetU16LE(bytes, 0);
}

uint8_t TCairnReplyReader::UnpackByte() {
  std::array<uint8_t, 1> bytes{};
  Unpack(bytes);
  return bytes[0];
}

double TCairnReplyReader::UnpackDouble() {
  std::array<uint8_t, 8> bytes{};
  Unpack(bytes);
  uint64_t value = 0;
  // Starts with the last byte, the most significant, so that the first ends up lowest. The index
  // is signed because the loop ends at -1.
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[static_cast<std::size_t>(i)];
  return std::bit_cast<double>(value);
}

std::size_t TCairnReplyReader::Skip() {
  // With no destination to protect, the length limit is lifted; the check against the rest of the
  // reply still applies.
  return NextItem(std::numeric_limits<std::size_t>::max()).size();
}

}  // namespace cairn

// The server's log record.

#include "engine/storage/server_services.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/support/byte_order.h"

namespace cairn {

namespace {

// Offsets in the packed record.
constexpr std::size_t OffDateTime = 0;
constexpr std::size_t OffCategory = 8;
constexpr std::size_t OffEventType = 9;
constexpr std::size_t OffText = 10;
// Each text takes one length byte plus its full width, so this is 10 + 1 + 255 = 266. Each later
// offset builds on the one before it, so a changed width moves the fields behind it.
constexpr std::size_t OffServerVersion = OffText + 1 + TCairnLogRecord::MaxTextLength;
constexpr std::size_t OffClientVersion = OffServerVersion + 8;
constexpr std::size_t OffClientAddress = OffClientVersion + 8;
constexpr std::size_t OffClientEncrypted =
    OffClientAddress + 1 + TCairnLogRecord::MaxClientAddressLength;
constexpr std::size_t OffClientUser = OffClientEncrypted + 1;
// 344 + 1 + 30 = 375, an odd offset: fields are not aligned, so numbers go through PutUInt and
// GetUInt byte by byte instead of through a cast pointer.
constexpr std::size_t OffClientRequest = OffClientUser + 1 + TCairnLogRecord::MaxClientUserLength;
constexpr std::size_t OffClientRequestName = OffClientRequest + 2;
constexpr std::size_t OffClientThread =
    OffClientRequestName + 1 + TCairnLogRecord::MaxClientRequestNameLength;
constexpr std::size_t OffClientSession = OffClientThread + 4;
// The last field starts at 412 and takes 4 bytes, which gives 416. A width changed without
// RecordSize stops the build here.
static_assert(OffClientSession + 4 == TCairnLogRecord::RecordSize);

using TBytes = std::span<uint8_t, TCairnLogRecord::RecordSize>;
using TConstBytes = std::span<const uint8_t, TCairnLogRecord::RecordSize>;

// Writes the low Size bytes, lowest first, on a machine of either byte order: 0x1234 with Size 2
// becomes 0x34, 0x12. Higher bytes of Value are dropped.
void PutUInt(TBytes B, std::size_t Offset, uint64_t Value, std::size_t Size) {
  for (std::size_t I = 0; I < Size; ++I) B[Offset + I] = static_cast<uint8_t>(Value >> (8 * I));
}
uint64_t GetUInt(TConstBytes B, std::size_t Offset, std::size_t Size) {
  uint64_t Value = 0;
  // The byte is widened before the shift, because a shift of 32 or more on a plain int would be
  // undefined. The result is zero-extended; Unpack's casts bring the sign back.
  for (std::size_t I = 0; I < Size; ++I) Value |= uint64_t(B[Offset + I]) << (8 * I);
  return Value;
}
}  // namespace

void TCairnLogRecord::Pack(std::span<uint8_t, RecordSize> Bytes) const {
  // Clearing first keeps the buffer's earlier contents out of the record, so equal entries pack to
  // equal bytes.
  std::fill(Bytes.begin(), Bytes.end(), uint8_t{0});
  PutUInt(Bytes, OffDateTime, std::bit_cast<uint64_t>(DateTime), 8);
  Bytes[OffCategory] = Category;
  Bytes[OffEventType] = EventType;
  PutShortString(Bytes, OffText, Text, MaxTextLength);
  PutUInt(Bytes, OffServerVersion, static_cast<uint64_t>(ServerVersion.Value), 8);
  PutUInt(Bytes, OffClientVersion, static_cast<uint64_t>(ClientVersion.Value), 8);
  PutShortString(Bytes, OffClientAddress, ClientAddress, MaxClientAddressLength);
  Bytes[OffClientEncrypted] = ClientEncrypted ? 1 : 0;
  PutShortString(Bytes, OffClientUser, ClientUser, MaxClientUserLength);
  PutUInt(Bytes, OffClientRequest, ClientRequest, 2);
  PutShortString(Bytes, OffClientRequestName, ClientRequestName, MaxClientRequestNameLength);
  // A negative id keeps its 32-bit pattern: -1 is stored as four 0xFF bytes, and Unpack's cast to
  // int32_t gives -1 again.
  PutUInt(Bytes, OffClientThread, static_cast<uint32_t>(ClientThread), 4);
  PutUInt(Bytes, OffClientSession, static_cast<uint32_t>(ClientSession), 4);
}

// Reads the fields at the offsets Pack uses, so a field added to one must be added to the other.
// An entry whose texts were cut does not compare equal after the round trip.
TCairnLogRecord TCairnLogRecord::Unpack(std::span<const uint8_t, RecordSize> Bytes) {
  TCairnLogRecord R;
  R.DateTime = std::bit_cast<double>(GetUInt(Bytes, OffDateTime, 8));
  R.Category = Bytes[OffCategory];
  R.EventType = Bytes[OffEventType];
  R.Text = GetShortString(Bytes, OffText, MaxTextLength);
  // The version travels as its scaled integer, so no floating-point rounding comes in.
  R.ServerVersion =
      TCurrency::FromScaled(static_cast<int64_t>(GetUInt(Bytes, OffServerVersion, 8)));
  R.ClientVersion =
      TCurrency::FromScaled(static_cast<int64_t>(GetUInt(Bytes, OffClientVersion, 8)));
  R.ClientAddress = GetShortString(Bytes, OffClientAddress, MaxClientAddressLength);
  // Pack writes only 0 or 1, but a nonzero byte of another value also reads as true.
  R.ClientEncrypted = Bytes[OffClientEncrypted] != 0;
  R.ClientUser = GetShortString(Bytes, OffClientUser, MaxClientUserLength);
  R.ClientRequest = static_cast<uint16_t>(GetUInt(Bytes, OffClientRequest, 2));
  R.ClientRequestName = GetShortString(Bytes, OffClientRequestName, MaxClientRequestNameLength);
  R.ClientThread = static_cast<int32_t>(GetUInt(Bytes, OffClientThread, 4));
  R.ClientSession = static_cast<int32_t>(GetUInt(Bytes, OffClientSession, 4));
  return R;
}

}  // namespace cairn

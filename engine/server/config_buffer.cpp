// The configuration body's primitives.

#include "engine/server/config_buffer.h"

#include <algorithm>
#include <array>
#include <bit>

#include "engine/support/byte_order.h"
#include "engine/support/platform_exceptions.h"

namespace cairn::server {

namespace {

// Numbers and texts become bytes appended to one vector, and come back from a read position that
// moves forward as they are taken. Fixed-size writes fill a small local array and append it whole
// through Write. Every read goes through Take, which checks the bounds and advances, so fields
// must be read in the order and width they were written.
template <std::size_t N>
using TBytes = std::array<uint8_t, N>;

}  // namespace

void TCairnConfigBuffer::Write(std::span<const uint8_t> Bytes) {
  FBytes.insert(FBytes.end(), Bytes.begin(), Bytes.end());
}

void TCairnConfigBuffer::WriteByte(uint8_t Value) {
  FBytes.push_back(Value);
}

void TCairnConfigBuffer::WriteUInt16(uint16_t Value) {
  TBytes<2> B;
  PutU16LE(B, 0, Value);
  Write(B);
}

void TCairnConfigBuffer::WriteInt32(int32_t Value) {
  TBytes<4> B;
  PutI32LE(B, 0, Value);
  Write(B);
}

void TCairnConfigBuffer::WriteInt64(int64_t Value) {
  TBytes<8> B;
  PutU64LE(B, 0, static_cast<uint64_t>(Value));
  Write(B);
}

void TCairnConfigBuffer::WriteDouble(double Value) {
  TBytes<8> B;
  PutF64LE(B, 0, Value);
  Write(B);
}

// The prefix counts bytes and no terminator follows: "abc" takes seven bytes, 3 0 0 0 and the
// three letters.
void TCairnConfigBuffer::WriteString(std::string_view Text) {
  WriteInt32(static_cast<int32_t>(Text.size()));
  Write(std::span(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
}

// A longer text is cut silently: 300 bytes are stored as length 255 and the first 255.
void TCairnConfigBuffer::WriteShortString(std::string_view Text) {
  const std::size_t Length = std::min<std::size_t>(Text.size(), 255);
  WriteByte(static_cast<uint8_t>(Length));
  Write(std::span(reinterpret_cast<const uint8_t*>(Text.data()), Length));
}

// The span points into FBytes, so it must be used before the buffer grows again.
std::span<const uint8_t> TCairnConfigBuffer::Take(std::size_t Count) {
  // Comparing with what is left avoids a sum that could wrap, and a refused read leaves the
  // position unmoved.
  if (Count > Remaining()) throw Exception("The configuration ends before its last field");
  std::span<const uint8_t> Bytes(FBytes.data() + FPosition, Count);
  FPosition += Count;
  return Bytes;
}

void TCairnConfigBuffer::Read(std::span<uint8_t> Bytes) {
  const std::span<const uint8_t> Source = Take(Bytes.size());
  std::copy(Source.begin(), Source.end(), Bytes.begin());
}

uint8_t TCairnConfigBuffer::ReadByte() {
  return Take(1)[0];
}

uint16_t TCairnConfigBuffer::ReadUInt16() {
  return GetU16LE(Take(2), 0);
}

int32_t TCairnConfigBuffer::ReadInt32() {
  return GetI32LE(Take(4), 0);
}

int64_t TCairnConfigBuffer::ReadInt64() {
  return static_cast<int64_t>(GetU64LE(Take(8), 0));
}

double TCairnConfigBuffer::ReadDouble() {
  return GetF64LE(Take(8), 0);
}

std::string TCairnConfigBuffer::ReadString() {
  const int32_t Length = ReadInt32();
  if (Length < 0) throw Exception("The configuration holds a text of negative length");
  const std::span<const uint8_t> Bytes = Take(static_cast<std::size_t>(Length));
  return std::string(Bytes.begin(), Bytes.end());
}

std::string TCairnConfigBuffer::ReadShortString() {
  const std::span<const uint8_t> Bytes = Take(ReadByte());
  return std::string(Bytes.begin(), Bytes.end());
}

int32_t TCairnConfigBuffer::ReadCount(std::size_t MinEntrySize) {
  const int32_t Count = ReadInt32();
  // Dividing avoids an overflowing product, and the floor of 1 a division by zero. With 20 bytes
  // left after the count and entries of at least 8, 2 passes and 3 raises.
  if (Count < 0 ||
      static_cast<std::size_t>(Count) > Remaining() / std::max<std::size_t>(MinEntrySize, 1))
    throw Exception("The configuration holds an impossible number of entries");
  return Count;
}

}  // namespace cairn::server

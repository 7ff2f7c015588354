#pragma once
// The body of the server's configuration file while it is written or read: little-endian
// integers and doubles, texts as a signed 32-bit length and that many bytes, and the one-byte
// length short texts of the layout before 4.00. Writing grows the buffer to exactly the bytes
// written; reading checks every length against what is left and raises on a body that ends early
// or claims more than it holds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cairn::server {

class TCairnConfigBuffer {
 public:
  // An empty buffer to write.
  TCairnConfigBuffer() = default;
  // A body to read from its start.
  explicit TCairnConfigBuffer(std::vector<uint8_t> Bytes) : FBytes(std::move(Bytes)) {}

  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  std::size_t Position() const { return FPosition; }
  std::size_t Remaining() const { return FBytes.size() - FPosition; }

  void Write(std::span<const uint8_t> Bytes);
  void WriteByte(uint8_t Value);
  void WriteBoolean(bool Value) { WriteByte(Value ? 1 : 0); }
  void WriteUInt16(uint16_t Value);
  void WriteInt32(int32_t Value);
  void WriteInt64(int64_t Value);
  void WriteDouble(double Value);
  void WriteString(std::string_view Text);
  // One length byte and the characters (at most 255).
  void WriteShortString(std::string_view Text);

  void Read(std::span<uint8_t> Bytes);
  uint8_t ReadByte();
  bool ReadBoolean() { return ReadByte() != 0; }
  uint16_t ReadUInt16();
  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadDouble();
  std::string ReadString();
  std::string ReadShortString();
  // A count of entries each at least MinEntrySize bytes long: one that is negative or that the
  // rest of the body cannot hold raises.
  int32_t ReadCount(std::size_t MinEntrySize);

 private:
  std::span<const uint8_t> Take(std::size_t Count);

  std::vector<uint8_t> FBytes;
  std::size_t FPosition = 0;
};

}  // namespace cairn::server

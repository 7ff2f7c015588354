/*
 * Encodes and decodes the table stream in memory, part by part. The writer appends to the caller's
 * buffer, while the reader walks a span it does not own and advances FPosition in ReadBytes,
 * through which every read goes. The caller keeps the parts in order on both sides; ReadVersion
 * must come before ReadField and ReadRecordHeader, because FVersion chooses their layouts.
 */
#include "engine/cursor/table_stream.h"

#include <algorithm>

#include "engine/support/byte_order.h"

namespace cairn {

// ---- Writing

void TCairnStreamWriter::Put(std::span<const uint8_t> Bytes) {
  FOut.insert(FOut.end(), Bytes.begin(), Bytes.end());
}

void TCairnStreamWriter::WriteHeader(const TMD5Digest& Signature,
                                     std::span<const TCairnStreamField> Fields) {
  std::array<uint8_t, TableStreamOffsets::Fields> head{};
  std::copy(Signature.begin(), Signature.end(), head.begin() + TableStreamOffsets::Signature);
  PutU64LE(head, TableStreamOffsets::Version, static_cast<uint64_t>(TableStreamVersion));
  PutU16LE(head, TableStreamOffsets::FieldCount, static_cast<uint16_t>(Fields.size()));
  Put(head);
  for (const TCairnStreamField& field : Fields) {
    std::array<uint8_t, 5> descriptor{};
    descriptor[0] = field.DataType;
    PutU16LE(descriptor, 1, field.DataSize);
    descriptor[3] = field.DataDecimals;
    // The length is stored in one byte, so a longer name is cut: a name of 300 bytes is written as
    // length 255 and its first 255 bytes.
    const std::size_t length = std::min<std::size_t>(field.Name.size(), 255);
    descriptor[4] = static_cast<uint8_t>(length);
    Put(descriptor);
    Put(std::span(reinterpret_cast<const uint8_t*>(field.Name.data()), length));
  }
}

void TCairnStreamWriter::WriteRecordHeader(const TCairnStreamRecordHeader& Header) {
  std::array<uint8_t, StreamRecordHeaderSize> bytes{};
  PutI32LE(bytes, 0, Header.RecordNumber);
  PutI32LE(bytes, 4, Header.RecordID);
  std::copy(Header.Hash.begin(), Header.Hash.end(), bytes.begin() + 8);
  bytes[8 + RecordHashSize] = Header.Status;
  Put(bytes);
}

void TCairnStreamWriter::WriteNull() {
  FOut.push_back(0);
}

void TCairnStreamWriter::WriteValue(std::span<const uint8_t> Value) {
  FOut.push_back(StreamValuePresent);
  Put(Value);
}

void TCairnStreamWriter::WriteBlob(std::span<const uint8_t> Bytes) {
  std::array<uint8_t, 5> head{StreamValuePresent};
  PutU32LE(head, 1, static_cast<uint32_t>(Bytes.size()));
  Put(head);
  Put(Bytes);
}

// ---- Reading

bool TCairnStreamReader::ReadBytes(std::size_t Size, std::span<const uint8_t>& Bytes) {
  // Compares Size with what is left instead of adding it to FPosition, a sum that could overflow.
  // FPosition never passes the end, so the subtraction cannot wrap. On a shortfall neither
  // FPosition nor Bytes changes.
  if (FStream.size() - FPosition < Size) return false;
  Bytes = FStream.subspan(FPosition, Size);
  FPosition += Size;
  return true;
}

bool TCairnStreamReader::ReadSignature(TMD5Digest& Digest) {
  std::span<const uint8_t> bytes;
  if (!ReadBytes(Digest.size(), bytes)) return false;
  std::copy(bytes.begin(), bytes.end(), Digest.begin());
  return true;
}

bool TCairnStreamReader::ReadVersion() {
  std::span<const uint8_t> bytes;
  if (!ReadBytes(8, bytes)) return false;
  FVersion = static_cast<int64_t>(GetU64LE(bytes, 0));
  return true;
}

bool TCairnStreamReader::ReadFieldCount(uint16_t& Count) {
  std::span<const uint8_t> bytes;
  if (!ReadBytes(2, bytes)) return false;
  Count = GetU16LE(bytes, 0);
  // Count is already set when a value that is too large gives false; 1024 itself passes.
  return Count <= MaxStreamFields;
}

bool TCairnStreamReader::ReadField(TCairnStreamField& Field) {
  const bool wideSize = FVersion >= StreamWideDataSizeVersion;
  std::span<const uint8_t> bytes;
  if (!ReadBytes(wideSize ? 5 : 4, bytes)) return false;
  Field.DataType = bytes[0];
  Field.DataSize = wideSize ? GetU16LE(bytes, 1) : bytes[1];
  // With a two-byte size the decimals are at 3 and the name length at 4; with a one-byte size they
  // are at 2 and 3.
  const std::size_t next = wideSize ? 3 : 2;
  Field.DataDecimals = bytes[next];
  const uint8_t length = bytes[next + 1];
  std::span<const uint8_t> name;
  if (!ReadBytes(length, name)) return false;
  Field.Name.assign(name.begin(), name.end());
  return true;
}

bool TCairnStreamReader::ReadRecordHeader(TCairnStreamRecordHeader& Header) {
  Header.HasHash = FVersion >= StreamRecordHashVersion;
  std::span<const uint8_t> bytes;
  if (!ReadBytes(Header.HasHash ? StreamRecordHeaderSize : StreamRecordHeaderSizeNoHash, bytes))
    return false;
  Header.RecordNumber = GetI32LE(bytes, 0);
  Header.RecordID = GetI32LE(bytes, 4);
  // The status follows the hash if there is one: with a 16-byte hash it is at 8 + 16 = 24,
  // otherwise at 8.
  std::size_t at = 8;
  // Cleared so that a Header reused from record to record holds no earlier hash when this stream
  // has none.
  Header.Hash.fill(0);
  if (Header.HasHash) {
    std::copy_n(bytes.begin() + 8, RecordHashSize, Header.Hash.begin());
    at += RecordHashSize;
  }
  Header.Status = bytes[at];
  return true;
}

bool TCairnStreamReader::ReadFlag(uint8_t& Flag) {
  std::span<const uint8_t> bytes;
  if (!ReadBytes(1, bytes)) return false;
  Flag = bytes[0];
  return true;
}

bool TCairnStreamReader::ReadBlobSize(uint32_t& Size) {
  std::span<const uint8_t> bytes;
  if (!ReadBytes(4, bytes)) return false;
  Size = GetU32LE(bytes, 0);
  return true;
}

}  // namespace cairn

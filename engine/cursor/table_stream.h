#pragma once
// The table stream: a self-describing memory image of a set of records, written by
// TCairnCursor::SaveToStream and read by TCairnCursor::LoadFromStream (cursor_streams.cpp).
// All integers are little-endian.
//
//   offset  size  content
//   0       16    the engine's signature digest (a stream of the built-in default signature is
//                 read as well)
//   16      8     the engine version that wrote it, times 10,000 (signed 64-bit)
//   24      2     field count N, at most 1,024
//   26            N field descriptors: data type (1), data size (2; 1 before version 4.02), data
//                 decimals (1), name length L (1), L bytes of name
//                 then records up to the end
//
// Record: in modes 1 and 2 a header first: record number (4, signed), RecordID (4), record hash
// (16; from version 4.18 on), status (1). Then per field in descriptor order a flag byte (1: a
// value follows, anything else: NULL) and, for a value, a BLOB's byte count (4) and bytes, or the
// field's DataSize value bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/data_file.h"
#include "engine/storage/signature.h"

namespace cairn {

// What a stream holds and what loading it does.
enum TCairnStreamMode : uint8_t {
  // The visible records, values only; loading appends them as new records.
  smRecords = 0,
  // The visible records with their headers; loading appends them keeping record number, RecordID
  // and hash (the fill of a cache table).
  smKeepIdentity = 1,
  // The changed records of a cache table with their headers; loading inserts, updates or deletes
  // each in the table (the apply of cached updates).
  smChanges = 2
};

namespace TableStreamOffsets {
inline constexpr std::size_t Signature = 0;
inline constexpr std::size_t Version = 16;
inline constexpr std::size_t FieldCount = 24;
inline constexpr std::size_t Fields = 26;
}  // namespace TableStreamOffsets
static_assert(TableStreamOffsets::Version == TableStreamOffsets::Signature + sizeof(TMD5Digest));
static_assert(TableStreamOffsets::Fields == TableStreamOffsets::FieldCount + 2);

// The version this engine writes (4.50), and the versions from which the layout grew.
inline constexpr int64_t TableStreamVersion = 45000;
inline constexpr int64_t StreamWideDataSizeVersion = 40200;
inline constexpr int64_t StreamRecordHashVersion = 41800;
inline constexpr uint16_t MaxStreamFields = 1024;
// Record header: number, RecordID, hash, status.
inline constexpr std::size_t StreamRecordHeaderSize = 4 + 4 + RecordHashSize + 1;
inline constexpr std::size_t StreamRecordHeaderSizeNoHash = 4 + 4 + 1;

inline constexpr uint8_t StreamValuePresent = 1;

struct TCairnStreamField {
  uint8_t DataType = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  std::string Name;
};

struct TCairnStreamRecordHeader {
  int32_t RecordNumber = 0;
  int32_t RecordID = 0;
  std::array<uint8_t, RecordHashSize> Hash{};
  bool HasHash = false;
  uint8_t Status = 0;
};

// Appends the parts of a stream to a buffer that grows as needed.
class TCairnStreamWriter {
 public:
  explicit TCairnStreamWriter(std::vector<uint8_t>& Out) : FOut(Out) {}

  void WriteHeader(const TMD5Digest& Signature, std::span<const TCairnStreamField> Fields);
  void WriteRecordHeader(const TCairnStreamRecordHeader& Header);
  void WriteNull();
  void WriteValue(std::span<const uint8_t> Value);
  void WriteBlob(std::span<const uint8_t> Bytes);

 private:
  void Put(std::span<const uint8_t> Bytes);
  std::vector<uint8_t>& FOut;
};

// Reads a stream in order. Every size is checked against what is left: a shortfall gives false
// (or an empty result) and the caller reports the part it was reading.
class TCairnStreamReader {
 public:
  explicit TCairnStreamReader(std::span<const uint8_t> Stream) : FStream(Stream) {}

  bool ReadSignature(TMD5Digest& Digest);
  bool ReadVersion();
  // False for a missing count or more than 1,024 fields.
  bool ReadFieldCount(uint16_t& Count);
  bool ReadField(TCairnStreamField& Field);
  bool ReadRecordHeader(TCairnStreamRecordHeader& Header);
  bool ReadFlag(uint8_t& Flag);
  // The next Size bytes.
  bool ReadBytes(std::size_t Size, std::span<const uint8_t>& Bytes);
  bool ReadBlobSize(uint32_t& Size);

  int64_t Version() const { return FVersion; }
  bool AtEnd() const { return FPosition >= FStream.size(); }
  std::size_t Position() const { return FPosition; }
  std::size_t Size() const { return FStream.size(); }

 private:
  std::span<const uint8_t> FStream;
  std::size_t FPosition = 0;
  int64_t FVersion = 0;
};

}  // namespace cairn

#pragma once
// What the data, index and BLOB files of a table have in common. Each starts with a 512-byte
// header whose first bytes are the same: the update stamp other sessions watch for changes, the
// format version and the signature of the engine that made the file. The header goes through the
// same life cycle in all three: made for a new file, read and checked on opening, written back
// when dirty, re-read to see whether another session wrote. What follows the prefix, in the
// header and after it, is each file's own.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/buffer_cache.h"
#include "engine/storage/errors.h"
#include "engine/storage/signature.h"
#include "engine/storage/table_file_owner.h"

namespace cairn {

inline constexpr std::size_t TableFileHeaderSize = 512;

// The next value of a header counter (the update stamp, a next-ending block number): counters
// wrap, so the arithmetic is done unsigned.
inline int32_t NextCounterValue(int32_t Value) {
  return static_cast<int32_t>(static_cast<uint32_t>(Value) + 1u);
}

// The prefix of every table file's header, and the header's dirty flag in memory (each file
// stores that flag at a place of its own).
struct TCairnTableFileHeader {
  static constexpr std::size_t OffsetUpdateStamp = 0;
  static constexpr std::size_t OffsetEmptySpace1 = 4;
  static constexpr std::size_t OffsetVersionNum = 8;
  static constexpr std::size_t OffsetFileSignature = 9;
  // Each file's own fields start here.
  static constexpr std::size_t PrefixSize = 25;

  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature{};
  // In memory: the header differs from the file.
  bool IsDirty = false;

  bool operator==(const TCairnTableFileHeader&) const = default;

 protected:
  // Zero-fills the whole header, then writes the prefix.
  void WritePrefixTo(std::span<uint8_t, TableFileHeaderSize> Bytes) const;
  void ReadPrefixFrom(std::span<const uint8_t, TableFileHeaderSize> Bytes);
};
static_assert(TCairnTableFileHeader::OffsetFileSignature + sizeof(TMD5Digest) ==
              TCairnTableFileHeader::PrefixSize);

class TCairnTableFile : public TCairnBufferedFile {
 public:
  // The header as it stands and as it is read back, with the file's section held around the
  // transfer. Reading clears the dirty flag; writing (only when forced or dirty) first advances
  // the update stamp and returns whether it wrote.
  void ReadHeader() override;
  bool WriteHeader(bool ForceHeader) override;
  // Marks the header changed for other sessions without writing it yet.
  void UpdateHeaderStamp() override;
  // Re-reads the header: true when another session wrote it since.
  bool CheckForChanges() override;
  int32_t LastUpdateStamp() const override { return FFileHeader.UpdateStamp; }
  // A clear table's blocks are read through the file's memory map when the engine allows it.
  bool MappedReads() const override;
  bool HeaderIsDirty() const { return FFileHeader.IsDirty; }
  // Moves on whenever the file's field or index definitions may have changed (the file opened,
  // made, closed or repaired, a definition set or read), so that what a cursor worked out from
  // them holds while the stamp stays. Unique in the process: no later file repeats one.
  uint64_t DefinitionStamp() const { return FDefinitionStamp; }

  // The table's cipher on one unit of this file: nothing unless the table is encrypted.
  virtual bool IsEncrypted() const;
  void EncipherUnit(std::span<uint8_t> Unit);
  void DecipherUnit(std::span<uint8_t> Unit);

 protected:
  // Header is the file's own header, whose prefix this class looks after; it is only bound here.
  TCairnTableFile(TCairnTableFileOwner* Owner, TCairnEngineManager* AEngineManager,
                  TCairnTableFileHeader& Header);

  // The file's own header layout.
  virtual void PackHeader(std::span<uint8_t, TableFileHeaderSize> Bytes) = 0;
  virtual void UnpackHeader(std::span<const uint8_t, TableFileHeaderSize> Bytes) = 0;
  // Whether the header block goes through the table's cipher.
  virtual bool EnciphersHeader() const { return true; }
  // After the header block is written, before the table learns that the file was written to.
  virtual void HeaderWritten() {}

  // A new file: this engine's version and signature; the header is dirty.
  void StartHeader();
  // On opening: 12035 for an older version, 12036 for a newer one or a foreign signature.
  void VerifyHeader() const;
  // Base part of ClearHeader: the file is cut after its header and the stamp starts again.
  void ClearHeader() override;

  // Bytes at Position, with the file's section held, through the table's cipher when Enciphered.
  // A unit written is enciphered in place.
  void ReadUnit(int64_t Position, std::span<uint8_t> Bytes, bool Enciphered);
  void WriteUnit(int64_t Position, std::span<uint8_t> Bytes, bool Enciphered);
  // Flushes the file when the table asks for every write to reach the disk.
  void ForcedFlush();
  // The next item of a remote table's reply, which must be Size bytes long: 15002 otherwise.
  std::vector<uint8_t> ReplyItemOfSize(std::size_t Size);

  void DefinitionsChanged();

  TCairnTableFileOwner* FOwner;

 private:
  TCairnTableFileHeader& FFileHeader;
  uint64_t FDefinitionStamp = 0;
};

}  // namespace cairn

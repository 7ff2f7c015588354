#pragma once
// The index file of a table: a 512-byte header, 32 index definition slots of 768 bytes, then the
// pages of every index's B-tree. Position 0 is the primary index (the automatic one on the record
// identifier when none was defined), 1 to IndexCount the secondary indexes without gaps, 31 the
// full-text index "Sys Text". The file keeps the header and the definitions in memory for the
// table manager, which writes them when they are dirty; the B-tree code walks the cached pages.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/storage/buffer_cache.h"
#include "engine/storage/errors.h"
#include "engine/storage/index_page.h"
#include "engine/storage/signature.h"
#include "engine/storage/table_file.h"
#include "engine/storage/table_file_owner.h"

namespace cairn {

class TCairnCursor;

inline constexpr std::size_t IndexHeaderSize = TableFileHeaderSize;
inline constexpr std::size_t IndexDefinitionSize = 768;
inline constexpr int32_t IndexDefinitionCount = 32;
inline constexpr std::size_t IndexDefinitionAreaSize = IndexDefinitionSize * IndexDefinitionCount;
// Header and definitions: page 1 starts here.
inline constexpr int64_t IndexFileHeaderSize = IndexHeaderSize + IndexDefinitionAreaSize;
static_assert(IndexDefinitionAreaSize == 24576);
static_assert(IndexFileHeaderSize == 25088);

inline constexpr int32_t PrimaryIndexPos = 0;
inline constexpr int32_t MaxSecondaryIndexes = 30;
inline constexpr int32_t FullTextIndexPos = 31;
inline constexpr int32_t MaxIndexKeyFields = 128;
inline constexpr std::size_t MaxIndexNameLength = 60;
// Largest key before the record identifier of a non-unique index is appended.
inline constexpr uint32_t MaxIndexKeySize = 4106;
inline constexpr uint16_t FullTextKeySize = 68;
inline constexpr std::string_view FullTextIndexName = "Sys Text";
// Key bytes of the two pseudo fields an index may hold.
inline constexpr uint32_t RecordIDKeySize = 5;
inline constexpr uint32_t RecordHashKeySize = 17;
// The record identifier appended to the keys of a non-unique index.
inline constexpr uint32_t NonUniqueKeyExtra = 4;
// Page sizes a page can be addressed with: more than its header, and no more than the 16-bit
// counts of a page can describe.
inline constexpr int32_t MaxIndexPageSize = 65536;

struct TCairnIndexHeader : TCairnTableFileHeader {
  static constexpr std::size_t OffsetNextFreePage = 25;
  static constexpr std::size_t OffsetNextEndingPage = 29;
  static constexpr std::size_t OffsetIndexCount = 33;
  static constexpr std::size_t OffsetRootPages = 34;
  static constexpr std::size_t OffsetDataRootPages = 162;
  static constexpr std::size_t OffsetIsDirty = 290;
  static constexpr std::size_t OffsetEmptySpace2 = 291;
  static constexpr std::size_t EmptySpace2Size = 221;

  int32_t NextFreePage = 0;
  int32_t NextEndingPage = 0;
  uint8_t IndexCount = 0;
  std::array<int32_t, IndexDefinitionCount> RootPages{};
  std::array<int32_t, IndexDefinitionCount> DataRootPages{};

  // The dirty flag is written as it stands and cleared on reading.
  void WriteTo(std::span<uint8_t, IndexHeaderSize> Bytes) const;
  void ReadFrom(std::span<const uint8_t, IndexHeaderSize> Bytes);
  bool operator==(const TCairnIndexHeader&) const = default;
};
static_assert(TCairnIndexHeader::OffsetNextFreePage == TCairnTableFileHeader::PrefixSize);
static_assert(TCairnIndexHeader::OffsetDataRootPages ==
              TCairnIndexHeader::OffsetRootPages + 4 * IndexDefinitionCount);
static_assert(TCairnIndexHeader::OffsetIsDirty ==
              TCairnIndexHeader::OffsetDataRootPages + 4 * IndexDefinitionCount);
static_assert(TCairnIndexHeader::OffsetEmptySpace2 + TCairnIndexHeader::EmptySpace2Size ==
              IndexHeaderSize);

struct TCairnIndexDefinition {
  static constexpr std::size_t OffsetIndexName = 0;
  static constexpr std::size_t OffsetKeySize = 61;
  static constexpr std::size_t OffsetKeyForeign = 63;
  static constexpr std::size_t OffsetKeyForeignRule = 64;
  static constexpr std::size_t OffsetKeyForeignTable = 65;
  static constexpr std::size_t OffsetKeyDescending = 126;
  static constexpr std::size_t OffsetKeyCaseInsensitive = 127;
  static constexpr std::size_t OffsetKeyUnique = 128;
  static constexpr std::size_t OffsetKeyCompressionType = 129;
  static constexpr std::size_t OffsetKeyFieldCount = 130;
  static constexpr std::size_t OffsetKeyDescendingFields = 131;
  static constexpr std::size_t OffsetKeyFields = 259;
  static constexpr std::size_t OffsetNoKeyStatistics = 515;
  static constexpr std::size_t OffsetIndexChanged = 516;
  static constexpr std::size_t OffsetRemoveIndex = 517;
  static constexpr std::size_t OffsetEmptySpace = 518;
  static constexpr std::size_t EmptySpaceSize = 250;

  // At most 60 characters in a sound slot. A damaged length byte is read as it stands (the name
  // then runs into the bytes after it within the slot) so that checks and repairs can see it.
  std::string IndexName;
  uint16_t KeySize = 0;
  uint8_t KeyForeign = 0;
  uint8_t KeyForeignRule = 0;
  std::string KeyForeignTable;
  bool KeyDescending = false;
  bool KeyCaseInsensitive = false;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = icNone;
  uint8_t KeyFieldCount = 0;
  std::array<bool, MaxIndexKeyFields> KeyDescendingFields{};
  std::array<uint16_t, MaxIndexKeyFields> KeyFields{};
  bool NoKeyStatistics = false;
  bool IndexChanged = false;
  bool RemoveIndex = false;

  // Writes all 768 bytes; names longer than their room are cut.
  void WriteTo(std::span<uint8_t, IndexDefinitionSize> Bytes) const;
  void ReadFrom(std::span<const uint8_t, IndexDefinitionSize> Bytes);
  bool operator==(const TCairnIndexDefinition&) const = default;
};
static_assert(TCairnIndexDefinition::OffsetKeySize ==
              TCairnIndexDefinition::OffsetIndexName + 1 + MaxIndexNameLength);
static_assert(TCairnIndexDefinition::OffsetKeyFields ==
              TCairnIndexDefinition::OffsetKeyDescendingFields + MaxIndexKeyFields);
static_assert(TCairnIndexDefinition::OffsetNoKeyStatistics ==
              TCairnIndexDefinition::OffsetKeyFields + 2 * MaxIndexKeyFields);
static_assert(TCairnIndexDefinition::OffsetEmptySpace + TCairnIndexDefinition::EmptySpaceSize ==
              IndexDefinitionSize);

// The automatic primary index: a unique index on the record identifier.
TCairnIndexDefinition AutoPrimaryIndexDefinition();
// The full-text slot with no fields: "Sys Text", key size 68, full compression, no statistics.
TCairnIndexDefinition EmptyFullTextIndexDefinition();
// True for the first characters an index or field name may have: a letter, "_" or a byte from
// 128 to 254.
bool IsValidNameStart(char C);

class TCairnIndexFile : public TCairnTableFile, public TCairnPageOwner {
 public:
  // Owner is the table manager; the engine manager defaults to the process's one.
  explicit TCairnIndexFile(TCairnTableFileOwner* Owner,
                           TCairnEngineManager* AEngineManager = nullptr);
  ~TCairnIndexFile() override;

  // Opens and reads the header and definitions: 12035 for an older version, 12036 for another
  // version or a foreign signature, 8961 for more than 30 secondary indexes or a page size the
  // pages cannot be addressed with.
  void OpenFile() override;
  // A new, empty file: version 6, the engine's signature, no pages; the caller stores the
  // definitions and writes the header and the definitions.
  void CreateFile() override;
  void CloseFile() override;

  void ClearHeader() override;
  // 8961 with the table and database names at the first inconsistency.
  void CheckHeader() override;
  bool RepairHeader(TCairnCursor* Cursor, bool VerifyOnly) override;
  void GetHeader(TCairnIndexHeader& Header) const { Header = FHeader; }
  const TCairnIndexHeader& Header() const { return FHeader; }

  void ReadIndexDefinitions();
  bool WriteIndexDefinitions(bool Force);
  // Positions 0 to 31; others raise the index corruption error.
  TCairnIndexDefinition* GetIndexDefinition(int32_t IndexPos);
  const TCairnIndexDefinition* GetIndexDefinition(int32_t IndexPos) const;
  void SetIndexDefinition(int32_t IndexPos, const TCairnIndexDefinition& Buffer);
  void UpdateIndexDefinition(int32_t IndexPos, const TCairnIndexDefinition& Buffer);
  // Refusals leave the header and the definitions as they were.
  void AddPrimaryIndex(const TCairnIndexDefinition& NewIndexDefinition);
  void AddSecondaryIndex(const TCairnIndexDefinition& NewIndexDefinition);
  void DeleteIndex(int32_t IndexPos, bool AdjustIndexDefinitions);
  bool IndexExists(std::string_view NewName) const;

  int32_t GetRootPageNumber(int32_t IndexPos) const;
  void SetRootPageNumber(int32_t IndexPos, int32_t Value);
  int32_t GetDataRootPageNumber(int32_t IndexPos) const;
  void SetDataRootPageNumber(int32_t IndexPos, int32_t Value);
  int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(int32_t Value);
  uint8_t IndexCount() const { return FHeader.IndexCount; }
  void SetIndexCount(uint8_t Value);
  bool AutoPrimaryIndex() const;
  bool IndexesAreDirty() const { return FIndexesAreDirty; }
  // Inline: every page fetched is checked.
  bool IsValidPageNumber(int32_t Value) const {
    if (Value == 0) return true;
    if (FHeader.NextEndingPage <= 1) return false;
    return Value >= 1 && Value <= FHeader.NextEndingPage - 1;
  }

  // A table of a remote session: the header, the definitions of positions 0 to IndexCount and
  // that of position 31, one reply item each.
  void UnpackStaticTableInfo();

  // ---- Block cache
  std::unique_ptr<TCairnBuffer> CreateBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  void AddIOBlock() override;
  int32_t GetMaxBuffers() override;
  int32_t GetReadAheadBufferCount() override { return 1; }
  uint32_t IOBlockSize() const override;
  uint32_t BufferSize() const override;
  int64_t HeaderSize() const override { return IndexFileHeaderSize; }
  uint32_t IOBlocksUsed() const override;
  int32_t MRUBuffers() const override { return 2; }
  int32_t BufferExpand() const override { return 4; }
  // A transaction keeps up to 8 MB of pages in the cache (16 times its nominal size at most)
  // and parked pages of up to 16 times the nominal size in memory (8 MB at most); the pages
  // beyond wait in the temporary file, whose map gives them back without a read.
  int32_t TransactionBufferLimit() override;
  int64_t ParkedMemoryLimit() override;

  // ---- What the pages ask of their file
  uint32_t IndexPageSize() const override;
  TCairnPageKeyAttributes IndexPageKeyAttributes(int32_t DefinitionPos) const override;
  void DecipherIndexPage(std::span<uint8_t> Page) override;
  void EncipherIndexPage(std::span<uint8_t> Page) override;
  bool IndexPagesEnciphered() const override { return IsEncrypted(); }
  [[noreturn]] void RaiseIndexPageCorrupt() override;

 protected:
  void PackHeader(std::span<uint8_t, TableFileHeaderSize> Bytes) override;
  void UnpackHeader(std::span<const uint8_t, TableFileHeaderSize> Bytes) override;

 private:
  // Raises with the table, database and index names.
  [[noreturn]] void RaiseIndexError(uint16_t ErrorCode, std::string_view IndexName,
                                    std::string_view FieldName = {}) const;
  // Secondary positions in use, never past the slots whatever the header says.
  int32_t LastIndexPos() const;
  const TCairnFieldDefinition* FindField(uint16_t FieldNum) const;
  void CheckDefinitionRules(int32_t IndexPos) const;
  void CheckIndexPos(int32_t IndexPos) const;
  // The largest key a page holds three of.
  uint32_t KeySizePageLimit() const;

  TCairnIndexHeader FHeader;
  bool FIndexesAreDirty = false;
  std::array<TCairnIndexDefinition, IndexDefinitionCount> FIndexDefinitions{};
};

}  // namespace cairn

#pragma once
// The data file of a table: a 512-byte header, one 768-byte field definition per field, then the
// physical records, all of one length. The header is the authority for the table's counters
// (records in use, last RecordID, last AUTOINC value, last BLOB signature) and is never
// enciphered, so that an encrypted table can be recognised before its password is known; the
// definitions are one enciphered unit and every record is one unit of its own.
//
// A deleted record keeps its slot and joins the free chain, whose head is in the header; the next
// insert takes the newest freed slot first and appends only when the chain is empty.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"
#include "engine/storage/buffer_cache.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/signature.h"
#include "engine/storage/table_file.h"
#include "engine/storage/table_file_owner.h"

namespace cairn {

class TCairnCursor;
class TCairnDataFile;

inline constexpr std::size_t DataHeaderSize = TableFileHeaderSize;
inline constexpr uint16_t MaxTableFieldCount = 1024;
inline constexpr uint16_t MaxTableBlobFieldCount = 256;
inline constexpr uint32_t MaxRecordLength = 65534;
// The header of every physical record, before the first field's has-value byte: the status byte,
// the next record on the free chain (a deleted record) or the record's own number (one in use),
// the RecordID and the RecordHash.
namespace RecordHeaderOffsets {
inline constexpr std::size_t Status = 0;
inline constexpr std::size_t Number = 1;
inline constexpr std::size_t RecordID = 5;
inline constexpr std::size_t RecordHash = 9;
}  // namespace RecordHeaderOffsets
inline constexpr uint16_t RecordIDSize = 4;
inline constexpr uint16_t RecordHashSize = 16;
inline constexpr uint16_t RecordHeaderSize = 25;
static_assert(RecordHeaderOffsets::Number == RecordHeaderOffsets::Status + 1);
static_assert(RecordHeaderOffsets::RecordID == RecordHeaderOffsets::Number + 4);
static_assert(RecordHeaderOffsets::RecordHash == RecordHeaderOffsets::RecordID + RecordIDSize);
static_assert(RecordHeaderSize == RecordHeaderOffsets::RecordHash + RecordHashSize);
// The format this engine writes ("4.00"); 0 to 5 are the older ones, upgraded elsewhere.
inline constexpr uint8_t DataFileVersionNum = CurrentTableVersion;
inline constexpr std::size_t MaxTableDescriptionLength = 100;
// LastUpdated is stored as a TDateTime; readers see it on the engine's day count.
inline constexpr double LastUpdatedDayOffset = 693594.0;
// The remote engine version (times 10,000) from which a server's table information carries the
// table password item.
inline constexpr double RemotePasswordItemVersion = 41600.0;

// Record status byte.
inline constexpr uint8_t RecordStatusInUse = 0;
inline constexpr uint8_t RecordStatusDeleted = 1;
inline constexpr uint8_t RecordStatusRemoteBlock = 2;
inline constexpr uint8_t RecordStatusCachedUpdate = 3;

struct TCairnDataHeader : TCairnTableFileHeader {
  static constexpr std::size_t OffsetNextFreeRecord = 25;
  static constexpr std::size_t OffsetNextEndingRecord = 29;
  static constexpr std::size_t OffsetLastRecordID = 33;
  static constexpr std::size_t OffsetLastAutoIncID = 37;
  static constexpr std::size_t OffsetRecordCount = 41;
  static constexpr std::size_t OffsetRecordLength = 45;
  static constexpr std::size_t OffsetFieldCount = 47;
  static constexpr std::size_t OffsetBlobFieldCount = 49;
  static constexpr std::size_t OffsetBlobBlockSize = 51;
  static constexpr std::size_t OffsetLastBlobSignature = 55;
  static constexpr std::size_t OffsetIndexPageSize = 59;
  static constexpr std::size_t OffsetLastUpdated = 63;
  static constexpr std::size_t OffsetDescription = 71;
  static constexpr std::size_t OffsetEncrypted = 172;
  static constexpr std::size_t OffsetDigest = 173;
  static constexpr std::size_t OffsetLocaleID = 189;
  static constexpr std::size_t OffsetUserMajorVersion = 193;
  static constexpr std::size_t OffsetUserMinorVersion = 195;
  static constexpr std::size_t OffsetIsDirty = 197;
  static constexpr std::size_t OffsetEmptySpace2 = 198;
  static constexpr std::size_t EmptySpace2Size = 314;

  int32_t NextFreeRecord = 0;
  int32_t NextEndingRecord = 0;
  int32_t LastRecordID = 0;
  int32_t LastAutoIncID = 0;
  int32_t RecordCount = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  int32_t BlobBlockSize = 0;
  int32_t LastBlobSignature = 0;
  int32_t IndexPageSize = 0;
  double LastUpdated = 0;  // TDateTime of the last header write
  std::string Description;
  bool Encrypted = false;
  TMD5Digest Digest{};
  uint32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;

  void WriteTo(std::span<uint8_t, DataHeaderSize> Bytes) const;
  // A description length byte beyond its room is cut to the room. The dirty flag is read as
  // stored.
  void ReadFrom(std::span<const uint8_t, DataHeaderSize> Bytes);
  bool operator==(const TCairnDataHeader&) const = default;
};
static_assert(TCairnDataHeader::OffsetNextFreeRecord == TCairnTableFileHeader::PrefixSize);
static_assert(TCairnDataHeader::OffsetEncrypted ==
              TCairnDataHeader::OffsetDescription + 1 + MaxTableDescriptionLength);
static_assert(TCairnDataHeader::OffsetEmptySpace2 + TCairnDataHeader::EmptySpace2Size ==
              DataHeaderSize);

// The length of a record holding the stored fields, rounded up to a multiple of 8.
uint32_t CalculateRecordLength(std::span<const TCairnFieldDefinition> Definitions);

// What the data file needs of its table manager beyond what the index and BLOB files need.
class TCairnDataFileOwner : public TCairnTableFileOwner {
 public:
  // Finds a password of the session that deciphers the stored digest to its own (asking the
  // session's password event when none is known) and makes it the table's; 10498 when none.
  virtual void VerifyDigest(const TMD5Digest& StoredDigest) = 0;
  // The server's engine version times 10,000; 0 for a local table.
  virtual double RemoteEngineVersion() const { return 0; }
  // Blocks the cursor wants read in one go on a miss in that direction.
  virtual int32_t CursorReadAheadCount(TCairnCursor* /*Cursor*/, int32_t /*Direction*/) {
    return 1;
  }
};

// One physical record in memory.
class TCairnRecord final : public TCairnBuffer {
 public:
  explicit TCairnRecord(TCairnDataFile* Owner);
  // A record of Owner's cache, its bytes in the same allocation right behind it.
  static std::unique_ptr<TCairnRecord> MakeCached(TCairnDataFile* Owner);

  uint8_t Status() const;
  void SetStatus(uint8_t Value);
  // The next record on the free chain; 0 unless the record is deleted.
  int32_t NextFreeNumber() const;
  void SetNextFreeNumber(int32_t Value);
  // A record in use keeps its own number here; setting it does not make the record dirty.
  int32_t OriginalNumber() const;
  void SetOriginalNumber(int32_t Value);
  int32_t ID() const;
  void SetID(int32_t Value);
  std::array<uint8_t, RecordHashSize> Hash() const;
  void SetHash(const std::array<uint8_t, RecordHashSize>& Value);

  void Copy(const TCairnBuffer& Other) override;
  void Initialize(int32_t DefinitionPos) override;
  // An encrypted table's record is deciphered as it is loaded and enciphered as it is stored.
  void Read(std::span<const uint8_t> ReadBuffer) override;
  void Write(std::span<uint8_t> WriteBuffer) override;

 private:
  TCairnRecord(TCairnDataFile* Owner, std::size_t TrailingCount);
  int32_t GetInt(std::size_t At) const;
  void PutInt(std::size_t At, int32_t Value);
};

// A record held through the data file's cache.
using TCairnRecordHandle = TCairnBufferHandle<TCairnRecord>;

class TCairnDataFile : public TCairnTableFile {
 public:
  // Owner is the table manager; the engine manager defaults to the process's one. Sets up the
  // RecordID and RecordHash pseudo-fields; no file is touched.
  explicit TCairnDataFile(TCairnDataFileOwner* Owner,
                          TCairnEngineManager* AEngineManager = nullptr);
  ~TCairnDataFile() override;

  // A new, empty file: version 6, the engine's signature, no records, header dirty. The caller
  // then stores the header values and definitions and writes both.
  void CreateFile() override;
  // Reads the header and the definitions: 12035 for an older version, 12036 for a newer one or a
  // foreign signature, 8961 for values no access could survive (more than 1024 fields, records
  // shorter than their own prefix, fields reaching past the record), 10498 from the password.
  void OpenFile() override;
  void CloseFile() override;

  // A table opened for repair keeps the field layout checks for RepairHeader, which fixes what
  // it finds before any record is read.
  bool OpenForRepair() const { return FOpenForRepair; }
  void SetOpenForRepair(bool Value) { FOpenForRepair = Value; }

  void ClearHeader() override;
  // 8961 at the first inconsistency of the definitions or of the file's size; 15878 for a locale
  // that is not installed.
  void CheckHeader() override;
  // Reports every inconsistency to the cursor's log; unless VerifyOnly, fixes it. True when
  // nothing was found.
  bool RepairHeader(TCairnCursor* Cursor, bool VerifyOnly) override;

  std::array<uint8_t, DataHeaderSize> GetHeader() const;
  const TCairnDataHeader& Header() const { return FHeader; }
  void UpdateHeader(uint32_t NewLocaleID, uint16_t NewUserMajorVersion,
                    uint16_t NewUserMinorVersion, bool NewEncrypted, const TMD5Digest& NewDigest,
                    std::string_view NewDescription, int32_t NewIndexPageSize,
                    int32_t NewBlobBlockSize, int32_t NewLastAutoIncID);

  // Stores the definitions as they come (offsets and sizes included): 9498 for a 257th BLOB
  // field, 9477 for a record above 65,534 bytes, 9492 for more than 1,024 fields.
  void SetFieldDefinitions(std::span<const TCairnFieldDefinition> Definitions);
  void ReadFieldDefinitions();
  bool WriteFieldDefinitions();
  bool FieldsAreDirty() const { return FFieldsAreDirty; }

  // -1 and -2 are the pseudo-fields; 1 to FieldCount the stored ones; anything else none.
  TCairnFieldDefinition* GetFieldDefinitionByPos(int32_t FieldPos);
  TCairnFieldDefinition* GetFieldDefinitionByNumber(int32_t FieldNum);
  TCairnFieldDefinition* GetFieldDefinitionByName(std::string_view FieldName);
  // -1, -2, the field's position, or 0 for an unknown name.
  int32_t GetFieldNumber(std::string_view FieldName);
  void UpdateFieldDefinitionByPos(int32_t FieldPos, const TCairnFieldDefinition& Definition);

  // ---- Counters
  int32_t RecordCount() const { return FHeader.RecordCount; }
  void SetRecordCount(int32_t Value);
  void IncRecordCount();
  void DecRecordCount();
  int32_t GetLastRecordID() const { return FHeader.LastRecordID; }
  void SetLastRecordID(int32_t Value);
  // Last + 1, 2147483647 followed by 1.
  int32_t GetNextRecordID();
  int32_t GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
  void SetLastAutoIncID(int32_t Value);
  int32_t GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
  void SetLastBlobSignature(int32_t Value);
  int32_t GetNextBlobSignature();
  // The head of the free chain, or the number an append would get.
  int32_t GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(int32_t Value);

  // ---- The free chain
  // Marks the record deleted and, outside cached updates, pushes it onto the free chain.
  void FreeRecord(TCairnRecord* Record, bool CachedUpdates);
  // Takes the record an insert goes into: the head of the free chain, else a new one appended.
  // Empty when the table changed under the cursor. A chain pointing outside the file raises 8962.
  TCairnRecordHandle PinNewRecord(TCairnCursor* Cursor);
  // Record N; OriginalNumber is set for a record in use unless the cursor works with cached
  // updates. Empty when the table changed under the cursor.
  TCairnRecordHandle PinRecord(TCairnCursor* Cursor, uint32_t N, bool ReadAhead, int32_t Direction,
                               bool CachedUpdates = false);
  // The same for a caller that gives the record back itself: false (and no record) when the table
  // changed, else the record with its use count raised.
  bool CreateRecord(TCairnCursor* Cursor, TCairnRecord*& Record) {
    Record = PinNewRecord(Cursor).Detach();
    return Record != nullptr;
  }
  bool GetRecord(TCairnCursor* Cursor, uint32_t N, bool ReadAhead, int32_t Direction,
                 TCairnRecord*& Record, bool CachedUpdates = false) {
    Record = PinRecord(Cursor, N, ReadAhead, Direction, CachedUpdates).Detach();
    return Record != nullptr;
  }
  void PutRecord(TCairnRecord* Record) { PutBuffer(Record); }

  // ---- Header values
  uint16_t FieldCount() const { return FHeader.FieldCount; }
  uint16_t BlobFieldCount() const { return FHeader.BlobFieldCount; }
  int32_t BlobBlockSize() const { return FHeader.BlobBlockSize; }
  int32_t IndexPageSize() const { return FHeader.IndexPageSize; }
  uint32_t LocaleID() const { return FHeader.LocaleID; }
  uint16_t UserMajorVersion() const { return FHeader.UserMajorVersion; }
  uint16_t UserMinorVersion() const { return FHeader.UserMinorVersion; }
  uint8_t VersionNum() const { return FHeader.VersionNum; }
  const std::string& Description() const { return FHeader.Description; }
  // On the engine's day count.
  double LastUpdated() const { return FHeader.LastUpdated + LastUpdatedDayOffset; }
  bool Encrypted() const { return FHeader.Encrypted; }
  uint16_t RecordLength() const { return FHeader.RecordLength; }

  // ---- Locks in the data file; each returns whether it was granted.
  bool LockRecord(int32_t N);
  bool UnlockRecord(int32_t N);
  bool LockTable();
  bool UnlockTable();
  bool LockSemaphore(int32_t N);
  bool UnlockSemaphore(int32_t N);

  // ---- A table of a remote session: what the server's reply says of it, item by item.
  void UnpackStaticTableInfo();
  void UnpackVariableTableInfo();
  // The same from the cursor's copy of the reply: items of a 32-bit length and that many bytes,
  // starting at Position, which moves past them. 15002 when the reply ends early.
  void LocalUnpackVariableTableInfo(std::span<const uint8_t> Reply, std::size_t& Position);

  // ---- Block cache
  std::unique_ptr<TCairnBuffer> CreateBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  void CheckFileLimits() override;
  void AddIOBlock() override;
  int32_t GetMaxBuffers() override;
  int32_t GetReadAheadBufferCount() override;
  uint32_t IOBlockSize() const override { return FHeader.RecordLength; }
  uint32_t BufferSize() const override { return FHeader.RecordLength; }
  int64_t HeaderSize() const override;
  uint32_t IOBlocksUsed() const override;
  int32_t MRUBuffers() const override { return 4; }
  int32_t BufferExpand() const override { return 64; }
  int32_t GetReadAheadCount(TCairnCursor* Cursor, int32_t Direction) override;

  // The table's cipher, for the definitions and the records: an encrypted table's header says so.
  bool IsEncrypted() const override;

 protected:
  void PackHeader(std::span<uint8_t, TableFileHeaderSize> Bytes) override;
  void UnpackHeader(std::span<const uint8_t, TableFileHeaderSize> Bytes) override;
  // The header is never enciphered, so that an encrypted table is recognised before its
  // password is known.
  bool EnciphersHeader() const override { return false; }
  void HeaderWritten() override { ForcedFlush(); }

 private:
  [[noreturn]] void RaiseDataError(uint16_t ErrorCode) const;
  void ClearDefinitions();
  // Refuses the values no access could survive.
  void CheckStructure() const;
  void CheckFieldLayout() const;
  void UnpackVariable(const std::function<std::vector<uint8_t>()>& NextItem);

  TCairnDataFileOwner* FDataOwner;
  TCairnDataHeader FHeader;
  bool FFieldsAreDirty = false;
  bool FOpenForRepair = false;
  // Slot 0 is unused; slot i holds field i.
  std::vector<TCairnFieldDefinition> FFieldDefinitions;
  // Name length bytes as stored, for the repair of names longer than their room.
  std::vector<uint8_t> FStoredNameLengths;
  TCairnFieldDefinition FRecordIDField;
  TCairnFieldDefinition FRecordHashField;
};

}  // namespace cairn

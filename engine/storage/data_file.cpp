/*
 * Keeps a table's records in fixed-length slots behind a header and an array of field definitions,
 * and hands them out as pinned cache buffers. Opening reads the header, checks the password
 * digest, reads the definitions and only then sets up the buffers, whose size depends on them. The
 * header is shared state: its counters decide where a new record goes, how many records exist and
 * which deleted one is reused first, and a change to them marks it dirty for a later write. For
 * remote tables the same header and definitions are filled from server replies instead.
 */
#include "engine/storage/data_file.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/file.h"
#include "engine/storage/locales.h"
#include "engine/storage/table_crypto.h"
#include "engine/support/byte_order.h"
#include "engine/support/utils.h"

namespace cairn {
namespace {

using H = TCairnDataHeader;

// Counters wrap from the largest signed value to 1; the arithmetic is done unsigned.
int32_t NextWrapped(int32_t Last) {
  // A negative value restarts at 1 as well, so 0 never comes out: 0 gives 1, 41 gives 42, and
  // 2,147,483,647 gives 1.
  return Last >= INT32_MAX || Last < 0 ? 1 : Last + 1;
}

uint32_t RoundUp8(uint32_t Value) {
  // Adding 7 and clearing the low three bits gives the next multiple of 8: 27 becomes 34, then 32,
  // while 32 becomes 39 and falls back to 32.
  return (Value + 7u) & ~7u;
}

std::string TrimmedUpper(std::string_view Name) {
  // Bytes up to the space, control characters included, are dropped at both ends, so " Name" and
  // "NAME" count as duplicates in CheckHeader and RepairHeader.
  std::size_t First = 0, Last = Name.size();
  while (First < Last && static_cast<uint8_t>(Name[First]) <= ' ') ++First;
  while (Last > First && static_cast<uint8_t>(Name[Last - 1]) <= ' ') --Last;
  return AnsiUpperCase(Name.substr(First, Last - First));
}

bool IsBlankName(std::string_view Name) {
  // An empty name counts as blank too, since there is no character to fail the test.
  return std::all_of(Name.begin(), Name.end(), [](char C) { return C == ' '; });
}

bool IsValidFieldNameStart(char C) {
  // The comparison needs the unsigned byte: where char is signed, letters above 127 would be
  // negative and fail the last range. Digits and byte 255 are refused.
  const auto B = static_cast<uint8_t>(C);
  return (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') || B == '_' || (B >= 128 && B <= 254);
}

bool HasLength(uint8_t DataType) {
  // Only these types carry a declared length; for every other type CheckHeader demands a Length of
  // 0.
  return DataType == dtString || DataType == dtBytes || DataType == dtVarBytes;
}

uint16_t MaxLengthOf(const TCairnFieldDefinition& D) {
  return D.SubType == subWide ? 256 : 512;
}

std::string Cut60(std::string Name) {
  if (Name.size() > MaxFieldNameLength) Name.resize(MaxFieldNameLength);
  return Name;
}

// Describes a value that lies in the record header in the form of a field, so that callers can
// treat it like a stored one. Members not passed in keep their defaults.
TCairnFieldDefinition PseudoField(uint16_t FieldNum, std::string_view Name, uint8_t DataType,
                                  uint8_t SubType, uint16_t Length, uint16_t DataSize,
                                  uint16_t Offset) {
  TCairnFieldDefinition D;
  D.FieldNum = FieldNum;
  D.FieldName = std::string(Name);
  D.DataType = DataType;
  D.SubType = SubType;
  D.Length = Length;
  D.DataSize = DataSize;
  D.Offset = Offset;
  return D;
}

// A table's field definitions: slot 0 unused, slot i field i. There is a slot for every field the
// header counts (up to the 1,024 a table may have), made as the count is read or set, so that a
// table of few fields does not make and clear 1,025 definitions at every open.
void SizeDefinitions(const TCairnDataHeader& Header,
                     std::vector<TCairnFieldDefinition>& Definitions,
                     std::vector<uint8_t>& StoredNameLengths) {
  // The extra slot is the unused slot 0: a header that counts 3 fields gives 4 slots.
  const std::size_t Slots = std::min<std::size_t>(Header.FieldCount, MaxTableFieldCount) + 1;
  // The vectors only grow here and keep the same length rule, so one index serves both. Growing
  // may move the definitions and invalidate pointers handed out earlier.
  if (Definitions.size() < Slots) Definitions.resize(Slots);
  if (StoredNameLengths.size() < Slots) StoredNameLengths.resize(Slots, 0);
}

// Fields 1 to this one have a slot: the header's count, bounded by the slots there are.
uint16_t DefinedFieldCount(const TCairnDataHeader& Header,
                           const std::vector<TCairnFieldDefinition>& Definitions) {
  // Needs at least slot 0, since an empty vector would make the subtraction wrap; ClearDefinitions
  // leaves it in place. A header that counts 2,000 fields yields 1,024 here.
  return static_cast<uint16_t>(std::min<std::size_t>(Header.FieldCount, Definitions.size() - 1));
}

}  // namespace

// ---- Header

void TCairnDataHeader::WriteTo(std::span<uint8_t, DataHeaderSize> Bytes) const {
  WritePrefixTo(Bytes);
  PutI32LE(Bytes, OffsetNextFreeRecord, NextFreeRecord);
  PutI32LE(Bytes, OffsetNextEndingRecord, NextEndingRecord);
  PutI32LE(Bytes, OffsetLastRecordID, LastRecordID);
  PutI32LE(Bytes, OffsetLastAutoIncID, LastAutoIncID);
  PutI32LE(Bytes, OffsetRecordCount, RecordCount);
  PutU16LE(Bytes, OffsetRecordLength, RecordLength);
  PutU16LE(Bytes, OffsetFieldCount, FieldCount);
  PutU16LE(Bytes, OffsetBlobFieldCount, BlobFieldCount);
  PutI32LE(Bytes, OffsetBlobBlockSize, BlobBlockSize);
  PutI32LE(Bytes, OffsetLastBlobSignature, LastBlobSignature);
  PutI32LE(Bytes, OffsetIndexPageSize, IndexPageSize);
  PutF64LE(Bytes, OffsetLastUpdated, LastUpdated);
  // The description is stored as a length byte and its characters. Bytes behind the characters are
  // not touched, so what they hold is up to the buffer passed in.
  const std::size_t N = std::min(Description.size(), MaxTableDescriptionLength);
  Bytes[OffsetDescription] = static_cast<uint8_t>(N);
  std::memcpy(Bytes.data() + OffsetDescription + 1, Description.data(), N);
  Bytes[OffsetEncrypted] = Encrypted ? 1 : 0;
  std::copy(Digest.begin(), Digest.end(), Bytes.begin() + OffsetDigest);
  PutU32LE(Bytes, OffsetLocaleID, LocaleID);
  PutU16LE(Bytes, OffsetUserMajorVersion, UserMajorVersion);
  PutU16LE(Bytes, OffsetUserMinorVersion, UserMinorVersion);
  Bytes[OffsetIsDirty] = IsDirty ? 1 : 0;
}

void TCairnDataHeader::ReadFrom(std::span<const uint8_t, DataHeaderSize> Bytes) {
  ReadPrefixFrom(Bytes);
  NextFreeRecord = GetI32LE(Bytes, OffsetNextFreeRecord);
  NextEndingRecord = GetI32LE(Bytes, OffsetNextEndingRecord);
  LastRecordID = GetI32LE(Bytes, OffsetLastRecordID);
  LastAutoIncID = GetI32LE(Bytes, OffsetLastAutoIncID);
  RecordCount = GetI32LE(Bytes, OffsetRecordCount);
  RecordLength = GetU16LE(Bytes, OffsetRecordLength);
  FieldCount = GetU16LE(Bytes, OffsetFieldCount);
  BlobFieldCount = GetU16LE(Bytes, OffsetBlobFieldCount);
  BlobBlockSize = GetI32LE(Bytes, OffsetBlobBlockSize);
  LastBlobSignature = GetI32LE(Bytes, OffsetLastBlobSignature);
  IndexPageSize = GetI32LE(Bytes, OffsetIndexPageSize);
  LastUpdated = GetF64LE(Bytes, OffsetLastUpdated);
  // The length byte comes from the file, so it is bounded before use; a damaged one would
  // otherwise pull the bytes of later header fields into the description.
  const std::size_t N = std::min<std::size_t>(Bytes[OffsetDescription], MaxTableDescriptionLength);
  Description.assign(reinterpret_cast<const char*>(Bytes.data() + OffsetDescription + 1), N);
  Encrypted = Bytes[OffsetEncrypted] != 0;
  std::copy_n(Bytes.begin() + OffsetDigest, Digest.size(), Digest.begin());
  LocaleID = GetU32LE(Bytes, OffsetLocaleID);
  UserMajorVersion = GetU16LE(Bytes, OffsetUserMajorVersion);
  UserMinorVersion = GetU16LE(Bytes, OffsetUserMinorVersion);
  IsDirty = Bytes[OffsetIsDirty] != 0;
}

uint32_t CalculateRecordLength(std::span<const TCairnFieldDefinition> Definitions) {
  // Each stored field takes one byte more than its data, and expression fields take none. Fields
  // of 4 and 20 bytes add 5 + 21 = 26 to the record header before the sum is rounded up to a
  // multiple of 8. The sum is 32 bits wide so that an oversized layout can still be seen by the
  // limit check in SetFieldDefinitions.
  uint32_t Length = RecordHeaderSize;
  for (const auto& D : Definitions)
    if (!D.ExpressionField) Length += static_cast<uint32_t>(D.DataSize) + 1;
  return RoundUp8(Length);
}

// ---- Record

TCairnRecord::TCairnRecord(TCairnDataFile* Owner) : TCairnBuffer(Owner) {}

// The buffer's bytes start right behind the object itself, so this constructor is valid only in an
// allocation that has TrailingCount extra bytes, as MakeCached makes it.
TCairnRecord::TCairnRecord(TCairnDataFile* Owner, std::size_t TrailingCount)
    : TCairnBuffer(Owner, reinterpret_cast<uint8_t*>(this + 1), TrailingCount) {}

std::unique_ptr<TCairnRecord> TCairnRecord::MakeCached(TCairnDataFile* Owner) {
  // The size is read once and used for both the allocation and the constructor, so the two cannot
  // disagree.
  const std::size_t count = Owner->BufferSize();
  return std::unique_ptr<TCairnRecord>(new (TTrailingBytes{count}) TCairnRecord(Owner, count));
}

int32_t TCairnRecord::GetInt(std::size_t At) const {
  // A buffer too short for the value reads as 0 instead of being read past its end; PutInt drops
  // the write in the same case.
  return FSize >= At + 4 ? GetI32LE(Data(), At) : 0;
}

void TCairnRecord::PutInt(std::size_t At, int32_t Value) {
  if (FSize >= At + 4) PutI32LE(Data(), At, Value);
}

uint8_t TCairnRecord::Status() const {
  return FSize > RecordHeaderOffsets::Status ? FBuffer[RecordHeaderOffsets::Status] : 0;
}

void TCairnRecord::SetStatus(uint8_t Value) {
  if (FSize > RecordHeaderOffsets::Status) FBuffer[RecordHeaderOffsets::Status] = Value;
  FIsDirty = true;
}

int32_t TCairnRecord::NextFreeNumber() const {
  // One header slot serves two purposes: in a deleted record it holds the next number of the free
  // chain, in any other the record's own number. A record in use therefore answers 0, which is
  // also the end of the chain.
  return Status() == RecordStatusDeleted ? GetInt(RecordHeaderOffsets::Number) : 0;
}

void TCairnRecord::SetNextFreeNumber(int32_t Value) {
  PutInt(RecordHeaderOffsets::Number, Value);
  FIsDirty = true;
}

int32_t TCairnRecord::OriginalNumber() const {
  return GetInt(RecordHeaderOffsets::Number);
}

void TCairnRecord::SetOriginalNumber(int32_t Value) {
  // The record is not marked dirty: PinRecord calls this for records it merely reads, and marking
  // them would turn reads into writes.
  PutInt(RecordHeaderOffsets::Number, Value);
}

int32_t TCairnRecord::ID() const {
  return GetInt(RecordHeaderOffsets::RecordID);
}

void TCairnRecord::SetID(int32_t Value) {
  PutInt(RecordHeaderOffsets::RecordID, Value);
}

std::array<uint8_t, RecordHashSize> TCairnRecord::Hash() const {
  // A buffer shorter than the record header gives an all-zero hash.
  std::array<uint8_t, RecordHashSize> Value{};
  if (FSize >= RecordHeaderSize)
    std::copy_n(FBuffer.begin() + RecordHeaderOffsets::RecordHash, RecordHashSize, Value.begin());
  return Value;
}

void TCairnRecord::SetHash(const std::array<uint8_t, RecordHashSize>& Value) {
  if (FSize >= RecordHeaderSize)
    std::copy(Value.begin(), Value.end(), FBuffer.begin() + RecordHeaderOffsets::RecordHash);
}

void TCairnRecord::Copy(const TCairnBuffer& Other) {
  TCairnBuffer::Copy(Other);
}

void TCairnRecord::Initialize(int32_t DefinitionPos) {
  TCairnBuffer::Initialize(DefinitionPos);
}

void TCairnRecord::Read(std::span<const uint8_t> ReadBuffer) {
  // Taken before the base call, which may change these flags. Only bytes loaded by this call are
  // enciphered; running the cipher again over a record already plain in the cache would garble it.
  const bool Loads = !(FUseCount > 0 || FIsDirty || FReadFlag);
  TCairnBuffer::Read(ReadBuffer);
  auto* File = static_cast<TCairnDataFile*>(FBufferedFile);
  if (Loads && File != nullptr && File->IsEncrypted())
    File->DecipherUnit(Data().first(std::min<std::size_t>(FSize, File->IOBlockSize())));
}

void TCairnRecord::Write(std::span<uint8_t> WriteBuffer) {
  // The cipher runs on the outgoing copy, not on the record's own buffer, so the cached record
  // stays plain and usable after the write.
  TCairnBuffer::Write(WriteBuffer);
  auto* File = static_cast<TCairnDataFile*>(FBufferedFile);
  if (File != nullptr && File->IsEncrypted())
    File->EncipherUnit(
        WriteBuffer.first(std::min<std::size_t>(WriteBuffer.size(), File->IOBlockSize())));
}

// ---- Data file

TCairnDataFile::TCairnDataFile(TCairnDataFileOwner* Owner, TCairnEngineManager* AEngineManager)
    : TCairnTableFile(Owner, AEngineManager, FHeader), FDataOwner(Owner) {
  // The two pseudo fields are kept outside the definition vector, so clearing or resizing the
  // definitions never touches them. Their offsets point into the record header.
  FRecordIDField = PseudoField(RecordIDFieldNum, "RecordID", dtInteger, subNone, 0, RecordIDSize,
                               RecordHeaderOffsets::RecordID);
  FRecordHashField = PseudoField(RecordHashFieldNum, "RecordHash", dtBytes, 100, RecordHashSize,
                                 RecordHashSize, RecordHeaderOffsets::RecordHash);
  // Leaves slot 0 in place, on which DefinedFieldCount relies even before a file is opened.
  ClearDefinitions();
}

TCairnDataFile::~TCairnDataFile() = default;

void TCairnDataFile::RaiseDataError(uint16_t ErrorCode) const {
  RaiseTableError(ErrorCode);
}

// Replaces the definitions with blank ones, as many as the header counts at this moment. A caller
// that changes the field count must therefore do so before calling.
void TCairnDataFile::ClearDefinitions() {
  DefinitionsChanged();
  FFieldDefinitions.clear();
  FStoredNameLengths.clear();
  SizeDefinitions(FHeader, FFieldDefinitions, FStoredNameLengths);
}

bool TCairnDataFile::IsEncrypted() const {
  // Without an owner the answer is false whatever the header says, and the records' Read and Write
  // then skip the cipher steps.
  return FHeader.Encrypted && FOwner != nullptr;
}

void TCairnDataFile::CreateFile() {
  TCairnBufferedFile::CreateFile();
  FHeader = TCairnDataHeader{};
  ClearDefinitions();
  StartHeader();
  // The next record to append is number 1, which IOBlocksUsed reads as an empty file.
  FHeader.NextEndingRecord = 1;
  FFieldsAreDirty = false;
}

void TCairnDataFile::CheckStructure() const {
  // Must pass before the field definitions are used: UnpackStaticTableInfo loops over the header's
  // count without a bound of its own, and a record shorter than its header would leave no room for
  // status and number.
  if (FHeader.FieldCount > MaxTableFieldCount || FHeader.RecordLength < RecordHeaderSize)
    RaiseDataError(CAIRN_HEADERCORRUPT);
}

void TCairnDataFile::CheckFieldLayout() const {
  // A field reaching past the record would be read beyond its buffer.
  for (uint16_t I = 1; I <= DefinedFieldCount(FHeader, FFieldDefinitions); ++I) {
    // A field takes its offset, one byte and its data: with a record length of 128, offset 100 and
    // 27 data bytes end exactly at 128 and pass, while 28 data bytes are refused.
    const auto& D = FFieldDefinitions[I];
    if (D.Offset < RecordHeaderSize ||
        static_cast<uint32_t>(D.Offset) + 1 + D.DataSize > FHeader.RecordLength)
      RaiseDataError(CAIRN_HEADERCORRUPT);
  }
}

// The steps build on each other: the header gives the field count and record length, the structure
// check bounds them, and the definitions and buffers use them.
void TCairnDataFile::OpenFile() {
  TCairnBufferedFile::OpenFile();
  try {
    FHeader = TCairnDataHeader{};
    ClearDefinitions();
    ReadHeader();
    VerifyHeader();
    CheckStructure();
    // The digest is checked before the field definitions are read, so a wrong password stops the
    // open early. A file without a data owner has nobody to check it and is refused.
    if (FHeader.Encrypted) {
      if (FDataOwner == nullptr) RaiseDataError(CAIRN_NOTSUFFTABLERIGHTS);
      FDataOwner->VerifyDigest(FHeader.Digest);
    }
    ReadFieldDefinitions();
    // An open for repair accepts a bad layout, because RepairHeader needs the file open to correct
    // the offsets.
    if (!FOpenForRepair) CheckFieldLayout();
    InitializeBuffers();
  } catch (...) {
    // A failure after the base open would leave the file open with half-filled definitions, so it
    // is closed before the error goes on to the caller.
    CloseFile();
    throw;
  }
}

void TCairnDataFile::CloseFile() {
  ClearDefinitions();
  TCairnBufferedFile::CloseFile();
}

void TCairnDataFile::PackHeader(std::span<uint8_t, TableFileHeaderSize> Bytes) {
  // The header keeps the time of its last write.
  FHeader.LastUpdated = Now();
  FHeader.WriteTo(Bytes);
}

void TCairnDataFile::UnpackHeader(std::span<const uint8_t, TableFileHeaderSize> Bytes) {
  const uint16_t fieldCount = FHeader.FieldCount;
  // The address is kept only for comparison: a different one after resizing means that pointers to
  // definitions given out earlier no longer hold.
  const TCairnFieldDefinition* slots = FFieldDefinitions.data();
  FHeader.ReadFrom(Bytes);
  SizeDefinitions(FHeader, FFieldDefinitions, FStoredNameLengths);
  // A change check re-reads this header each time: only a new field count or new slots matter.
  if (FHeader.FieldCount != fieldCount || FFieldDefinitions.data() != slots) DefinitionsChanged();
}

void TCairnDataFile::ClearHeader() {
  TCairnTableFile::ClearHeader();
  FHeader.NextFreeRecord = 0;
  FHeader.LastRecordID = 0;
  FHeader.LastAutoIncID = 0;
  FHeader.RecordCount = 0;
  // With the free chain at 0 and this at 1, the next new record is number 1 again.
  FHeader.NextEndingRecord = 1;
}

std::array<uint8_t, DataHeaderSize> TCairnDataFile::GetHeader() const {
  // WriteTo leaves the unused part of the description alone, so the zeroed array makes those bytes
  // defined.
  std::array<uint8_t, DataHeaderSize> Bytes{};
  FHeader.WriteTo(Bytes);
  return Bytes;
}

void TCairnDataFile::UpdateHeader(uint32_t NewLocaleID, uint16_t NewUserMajorVersion,
                                  uint16_t NewUserMinorVersion, bool NewEncrypted,
                                  const TMD5Digest& NewDigest, std::string_view NewDescription,
                                  int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                                  int32_t NewLastAutoIncID) {
  FHeader.LocaleID = NewLocaleID;
  FHeader.UserMajorVersion = NewUserMajorVersion;
  FHeader.UserMinorVersion = NewUserMinorVersion;
  FHeader.Encrypted = NewEncrypted;
  FHeader.Digest = NewDigest;
  // The description is cut here as well, so the value in memory equals what a later read of the
  // header returns.
  FHeader.Description = std::string(NewDescription.substr(0, MaxTableDescriptionLength));
  FHeader.IndexPageSize = NewIndexPageSize;
  FHeader.BlobBlockSize = NewBlobBlockSize;
  FHeader.LastAutoIncID = NewLastAutoIncID;
  // The header is only marked here; nothing is written by this call.
  FHeader.IsDirty = true;
}

// ---- Definitions

void TCairnDataFile::SetFieldDefinitions(std::span<const TCairnFieldDefinition> Definitions) {
  // All limits are checked before the header changes, so a refused list leaves header and
  // definitions as they were. The list must not be a view of this file's own definitions, because
  // ClearDefinitions destroys those before the copying starts.
  DefinitionsChanged();
  if (Definitions.size() > MaxTableFieldCount) RaiseDataError(CAIRN_FLDLIMIT);
  std::size_t Blobs = 0;
  // The count goes up only for BLOB fields, because the type test comes first in the condition;
  // the total is stored in the header below.
  for (const auto& D : Definitions)
    if (D.DataType == dtBlob && ++Blobs > MaxTableBlobFieldCount) RaiseDataError(CAIRN_BLOBLIMIT);
  const uint32_t Length = CalculateRecordLength(Definitions);
  if (Length > MaxRecordLength) RaiseDataError(CAIRN_RECTOOBIG);

  // Set before ClearDefinitions, which makes as many slots as the header counts; the loop below
  // writes into them.
  FHeader.FieldCount = static_cast<uint16_t>(Definitions.size());
  ClearDefinitions();
  for (std::size_t I = 0; I < Definitions.size(); ++I) {
    // The list starts at 0 and the slots at 1, so the first definition becomes field 1.
    FFieldDefinitions[I + 1] = Definitions[I];
    FStoredNameLengths[I + 1] =
        static_cast<uint8_t>(std::min(Definitions[I].FieldName.size(), MaxFieldNameLength));
  }
  FHeader.BlobFieldCount = static_cast<uint16_t>(Blobs);
  FHeader.RecordLength = static_cast<uint16_t>(Length);
  FHeader.IsDirty = true;
  // The definitions have a dirty flag of their own because WriteFieldDefinitions writes them apart
  // from the header.
  FFieldsAreDirty = true;
}

void TCairnDataFile::ReadFieldDefinitions() {
  DefinitionsChanged();
  const std::size_t Count = std::min<std::size_t>(FHeader.FieldCount, MaxTableFieldCount);
  std::vector<uint8_t> Bytes(Count * FieldDefinitionSize);
  // The definitions lie side by side right behind the header and are read as one unit: field 3
  // starts two definition sizes into it.
  ReadUnit(DataHeaderSize, Bytes, true);
  ClearDefinitions();
  for (std::size_t I = 0; I < Count; ++I) {
    std::span<const uint8_t, FieldDefinitionSize> Slot(Bytes.data() + I * FieldDefinitionSize,
                                                       FieldDefinitionSize);
    FFieldDefinitions[I + 1].ReadFrom(Slot, fiStored);
    // The length byte is kept as the file has it, so that CheckHeader and RepairHeader can still
    // tell that a stored name was over the limit.
    FStoredNameLengths[I + 1] = Slot[FieldDefinitionOffsets::FieldName];
  }
  // The raw bytes are wiped before the vector gives its memory back.
  SecureZero(Bytes.data(), Bytes.size());
  FFieldsAreDirty = false;
}

bool TCairnDataFile::WriteFieldDefinitions() {
  // False tells the caller that nothing had to be written.
  if (!FFieldsAreDirty) return false;
  const std::size_t Count = std::min<std::size_t>(FHeader.FieldCount, MaxTableFieldCount);
  std::vector<uint8_t> Bytes(Count * FieldDefinitionSize);
  for (std::size_t I = 0; I < Count; ++I)
    FFieldDefinitions[I + 1].WriteTo(
        std::span<uint8_t, FieldDefinitionSize>(Bytes.data() + I * FieldDefinitionSize,
                                                FieldDefinitionSize),
        fiStored);
  WriteUnit(DataHeaderSize, Bytes, true);
  ForcedFlush();
  if (FOwner != nullptr) FOwner->SetWrittenTo();
  // Cleared only after the write and the flush, so a failure in either leaves the definitions
  // dirty and a later call writes them again.
  FFieldsAreDirty = false;
  return true;
}

TCairnFieldDefinition* TCairnDataFile::GetFieldDefinitionByPos(int32_t FieldPos) {
  // Positions -1 and -2 stand for the record ID and record hash; 0, other negatives and positions
  // above the count give null. The pointer stays good only until the definitions are cleared or
  // grow.
  if (FieldPos == -1) return &FRecordIDField;
  if (FieldPos == -2) return &FRecordHashField;
  if (FieldPos < 1 || FieldPos > DefinedFieldCount(FHeader, FFieldDefinitions)) return nullptr;
  return &FFieldDefinitions[static_cast<std::size_t>(FieldPos)];
}

TCairnFieldDefinition* TCairnDataFile::GetFieldDefinitionByNumber(int32_t FieldNum) {
  if (FieldNum == -1) return &FRecordIDField;
  if (FieldNum == -2) return &FRecordHashField;
  // Compares the stored numbers instead of taking the number for a position, since the two can
  // differ in a damaged table. The position found is noted in the definition for the caller.
  for (uint16_t I = 1; I <= DefinedFieldCount(FHeader, FFieldDefinitions); ++I) {
    auto& D = FFieldDefinitions[I];
    if (D.FieldNum == FieldNum) {
      D.FieldPos = I;
      return &D;
    }
  }
  return nullptr;
}

TCairnFieldDefinition* TCairnDataFile::GetFieldDefinitionByName(std::string_view FieldName) {
  const std::string Wanted = AnsiUpperCase(FieldName);
  // The two reserved names are tested first, so a stored field of the same name is not reachable
  // through this search.
  if (Wanted == "RECORDID") return &FRecordIDField;
  if (Wanted == "RECORDHASH") return &FRecordHashField;
  for (uint16_t I = 1; I <= DefinedFieldCount(FHeader, FFieldDefinitions); ++I) {
    auto& D = FFieldDefinitions[I];
    if (AnsiUpperCase(D.FieldName) == Wanted) {
      D.FieldPos = I;
      return &D;
    }
  }
  return nullptr;
}

int32_t TCairnDataFile::GetFieldNumber(std::string_view FieldName) {
  // The result is a position, not the definition's FieldNum: the search has just set FieldPos. It
  // can be passed to GetFieldDefinitionByPos, where 0, the answer for an unknown name, gives null.
  const TCairnFieldDefinition* D = GetFieldDefinitionByName(FieldName);
  if (D == nullptr) return 0;
  if (D == &FRecordIDField) return -1;
  if (D == &FRecordHashField) return -2;
  return D->FieldPos;
}

void TCairnDataFile::UpdateFieldDefinitionByPos(int32_t FieldPos,
                                                const TCairnFieldDefinition& Definition) {
  // Only properties that can change without moving data are taken over with the sub type.
  // DataType, Length, DataSize and Offset keep their values, so the offsets of stored records
  // still hold. The pseudo positions -1 and -2 are refused.
  DefinitionsChanged();
  if (FieldPos < 1 || FieldPos > DefinedFieldCount(FHeader, FFieldDefinitions))
    RaiseDataError(CAIRN_FILECORRUPT);
  auto& D = FFieldDefinitions[static_cast<std::size_t>(FieldPos)];
  D.FieldNum = Definition.FieldNum;
  D.FieldName = Definition.FieldName;
  D.SubType = Definition.SubType;
  D.Description = Definition.Description;
  D.Required = Definition.Required;
  D.Minimum = Definition.Minimum;
  D.Maximum = Definition.Maximum;
  D.Default = Definition.Default;
  FFieldsAreDirty = true;
}

// ---- Counters

void TCairnDataFile::SetRecordCount(int32_t Value) {
  // An unchanged count does not dirty the header, which saves a needless write.
  if (FHeader.RecordCount == Value) return;
  FHeader.RecordCount = Value;
  FHeader.IsDirty = true;
}

void TCairnDataFile::IncRecordCount() {
  ++FHeader.RecordCount;
  FHeader.IsDirty = true;
}

void TCairnDataFile::DecRecordCount() {
  --FHeader.RecordCount;
  FHeader.IsDirty = true;
}

void TCairnDataFile::SetLastRecordID(int32_t Value) {
  FHeader.LastRecordID = Value;
  FHeader.IsDirty = true;
}

int32_t TCairnDataFile::GetNextRecordID() {
  // The new ID is stored and returned in one step, so a table whose last ID is 0 hands out 1
  // first. After the wrap, numbers given out long ago come round again.
  FHeader.LastRecordID = NextWrapped(FHeader.LastRecordID);
  FHeader.IsDirty = true;
  return FHeader.LastRecordID;
}

void TCairnDataFile::SetLastAutoIncID(int32_t Value) {
  FHeader.LastAutoIncID = Value;
  FHeader.IsDirty = true;
}

void TCairnDataFile::SetLastBlobSignature(int32_t Value) {
  FHeader.LastBlobSignature = Value;
  FHeader.IsDirty = true;
}

int32_t TCairnDataFile::GetNextBlobSignature() {
  FHeader.LastBlobSignature = NextWrapped(FHeader.LastBlobSignature);
  FHeader.IsDirty = true;
  return FHeader.LastBlobSignature;
}

int32_t TCairnDataFile::GetNextFreeRecordNumber() const {
  // Only looks and takes nothing. Deleted records are reused before the file grows: with a chain
  // head of 7 the answer is 7, with none and a next ending record of 21 it is 21.
  return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
}

void TCairnDataFile::SetNextFreeRecordNumber(int32_t Value) {
  if (FHeader.NextFreeRecord == Value) return;
  FHeader.NextFreeRecord = Value;
  FHeader.IsDirty = true;
}

// ---- Free chain

void TCairnDataFile::FreeRecord(TCairnRecord* Record, bool CachedUpdates) {
  if (Record == nullptr) return;
  // Under cached updates the record is only marked as deleted, and the free chain of the file
  // stays as it is.
  Record->SetStatus(RecordStatusDeleted);
  if (CachedUpdates) return;
  // The record goes to the front of the chain. With head 4, freeing record 9 stores 4 in record 9
  // and makes 9 the head, so the last record freed is the first reused. The old head has to be
  // stored before it is replaced.
  Record->SetNextFreeNumber(FHeader.NextFreeRecord);
  SetNextFreeRecordNumber(static_cast<int32_t>(Record->Number()));
}

TCairnRecordHandle TCairnDataFile::PinNewRecord(TCairnCursor* Cursor) {
  // Remembered before anything changes: a record taken from the chain must be marked deleted, an
  // appended one need not be.
  const bool FromChain = FHeader.NextFreeRecord != 0;
  const int64_t N = GetNextFreeRecordNumber();
  // Beyond the next append there is no record; before 1 neither.
  if (N < 1 || N > static_cast<int64_t>(IOBlocksUsed()) + 1) RaiseBuffersCorrupt();
  // As under cached updates: the record's own number is set once the chain is checked.
  TCairnRecordHandle Taken =
      PinRecord(Cursor, static_cast<uint32_t>(N), false, READ_DIRECTION_NONE, true);
  // When no record could be pinned the chain is untouched, so the same number is offered next
  // time.
  if (!Taken) return {};
  // Read before SetOriginalNumber below overwrites the same slot. If head 9 holds 4, record 9 is
  // handed out and 4 becomes the head; 0 means that the chain is used up and the following record
  // is appended.
  const int32_t Next = Taken->NextFreeNumber();
  // A chain that leads to a record in use, to itself or outside the file would hand out a record
  // that holds data.
  if ((FromChain && Taken->Status() != RecordStatusDeleted) || Next < 0 || Next == N ||
      static_cast<int64_t>(Next) > static_cast<int64_t>(IOBlocksUsed()))
    RaiseBuffersCorrupt();
  SetNextFreeRecordNumber(Next);
  // The link is replaced by the record's own number, but the status is not changed here.
  Taken->SetOriginalNumber(static_cast<int32_t>(N));
  return Taken;
}

TCairnRecordHandle TCairnDataFile::PinRecord(TCairnCursor* Cursor, uint32_t N, bool ReadAhead,
                                             int32_t Direction, bool CachedUpdates) {
  TCairnBuffer* Buffer = nullptr;
  // An empty handle means that the cache could not supply the record, so callers must test it
  // before use.
  if (!GetBuffer(Cursor, 0, N, ReadAhead, Direction, Buffer)) return {};
  // The data file caches records only: no check of the kind on this path of every record read.
  TCairnRecordHandle Record(this, static_cast<TCairnRecord*>(Buffer));
  // A deleted record keeps its slot untouched, because the number there is the link to the next
  // free record and overwriting it would break the chain.
  if (!CachedUpdates && Record->Status() != RecordStatusDeleted)
    Record->SetOriginalNumber(static_cast<int32_t>(N));
  return Record;
}

// ---- Locks

bool TCairnDataFile::LockRecord(int32_t N) {
  // Record locks are single bytes counted downwards from the base, so each record number has its
  // own byte.
  return LockRegion(true, 1, EngineManager().RecordLockByte() - N);
}

bool TCairnDataFile::UnlockRecord(int32_t N) {
  return LockRegion(false, 1, EngineManager().RecordLockByte() - N);
}

bool TCairnDataFile::LockTable() {
  // Covers the bytes that record locks use. With a base of 1,000 and a range of 100 the region is
  // 900 to 999: record 1 is byte 999 and record 100 is byte 900, so a table lock collides with a
  // lock on any of them.
  const auto& M = EngineManager();
  return LockRegion(true, M.RecordLockRange(), M.RecordLockByte() - M.RecordLockRange());
}

bool TCairnDataFile::UnlockTable() {
  // The region must equal the one in LockTable, byte for byte.
  const auto& M = EngineManager();
  return LockRegion(false, M.RecordLockRange(), M.RecordLockByte() - M.RecordLockRange());
}

bool TCairnDataFile::LockSemaphore(int32_t N) {
  // Works like a record lock but counts down from a base of its own.
  return LockRegion(true, 1, EngineManager().SemaphoreLockByte() - N);
}

bool TCairnDataFile::UnlockSemaphore(int32_t N) {
  return LockRegion(false, 1, EngineManager().SemaphoreLockByte() - N);
}

// ---- Remote tables

void TCairnDataFile::UnpackStaticTableInfo() {
  // Takes items in the order the server sends them: the header, a password item from newer
  // servers, then one item for each field. Leaving one out would shift all that follow.
  DefinitionsChanged();
  std::vector<uint8_t> Item = ReplyItemOfSize(DataHeaderSize);
  FHeader.ReadFrom(std::span<const uint8_t, DataHeaderSize>(Item.data(), DataHeaderSize));
  // The header describes the server's file, so there is nothing here to write back.
  FHeader.IsDirty = false;
  CheckStructure();
  if (FDataOwner->RemoteEngineVersion() >= RemotePasswordItemVersion) {
    // The server runs every cipher step of a remote table; a password sent back is not kept.
    std::vector<uint8_t> Password = FOwner->UnpackReplyItem();
    SecureZero(Password.data(), Password.size());
  }
  // Makes the slots for the count just received, so that the loop can fill them by position.
  ClearDefinitions();
  for (uint16_t I = 1; I <= FHeader.FieldCount; ++I) {
    Item = ReplyItemOfSize(FieldDefinitionSize);
    FFieldDefinitions[I].ReadFrom(
        std::span<const uint8_t, FieldDefinitionSize>(Item.data(), FieldDefinitionSize),
        fiComplete);
    FStoredNameLengths[I] = Item[FieldDefinitionOffsets::FieldName];
  }
  // Checked last, when all offsets and sizes are known, because the records that arrive later are
  // read by them.
  CheckFieldLayout();
  FFieldsAreDirty = false;
}

void TCairnDataFile::UnpackVariable(const std::function<std::vector<uint8_t>()>& NextItem) {
  // An item of any other size is refused, so the fixed-size reads below cannot run past its end.
  auto Take = [&](std::size_t Size) {
    std::vector<uint8_t> Item = NextItem();
    if (Item.size() != Size) RaiseDataError(CAIRN_UNCOMPRESS);
    return Item;
  };
  // The values are collected first and the header is changed only after all of them have passed,
  // so a bad reply leaves the old counters standing.
  const int32_t Physical = GetI32LE(Take(4), 0);
  const int32_t AutoInc = GetI32LE(Take(4), 0);
  const double Updated = GetF64LE(Take(8), 0);
  const int32_t Count = GetI32LE(Take(4), 0);
  // The largest value is refused because the next line adds 1 and would overflow.
  if (Physical < 0 || Physical == INT32_MAX) RaiseDataError(CAIRN_UNCOMPRESS);
  // The reply counts the records in the file while the header names the next one: 12 becomes 13.
  FHeader.NextEndingRecord = Physical + 1;
  FHeader.LastAutoIncID = AutoInc;
  FHeader.LastUpdated = Updated - LastUpdatedDayOffset;
  FHeader.RecordCount = Count;
}

void TCairnDataFile::UnpackVariableTableInfo() {
  // The items come from the owner's current reply, so without an owner there is nothing to take
  // them from.
  if (FOwner == nullptr) RaiseDataError(CAIRN_UNCOMPRESS);
  UnpackVariable([this] { return FOwner->UnpackReplyItem(); });
}

void TCairnDataFile::LocalUnpackVariableTableInfo(std::span<const uint8_t> Reply,
                                                  std::size_t& Position) {
  // Reads the same four items from a plain byte buffer, each behind a 4-byte length. Items of 4,
  // 4, 8 and 4 bytes move Position on by 8 + 8 + 12 + 8 = 36, leaving it at whatever follows.
  UnpackVariable([&]() {
    // The position is compared with the size first, since the unsigned subtraction would wrap if
    // it lay beyond the end.
    if (Position > Reply.size() || Reply.size() - Position < 4) RaiseDataError(CAIRN_UNCOMPRESS);
    const uint32_t Length = GetU32LE(Reply, Position);
    // Compares what is left with the length instead of adding the length to the position, so a
    // huge length cannot wrap round and pass.
    if (Reply.size() - Position - 4 < Length) RaiseDataError(CAIRN_UNCOMPRESS);
    std::vector<uint8_t> Item(Reply.begin() + static_cast<std::ptrdiff_t>(Position + 4),
                              Reply.begin() + static_cast<std::ptrdiff_t>(Position + 4 + Length));
    Position += 4 + Length;
    return Item;
  });
}

// ---- Block cache

std::unique_ptr<TCairnBuffer> TCairnDataFile::CreateBuffer() {
  // The cache gets its buffers from here and so holds records only, which is what makes the
  // unchecked cast in PinRecord valid.
  return TCairnRecord::MakeCached(this);
}

void TCairnDataFile::RaiseBuffersCorrupt() {
  RaiseDataError(CAIRN_FILECORRUPT);
}

void TCairnDataFile::CheckFileLimits() {
  // Refuses the append when the limit is already reached: with a maximum of 100, the hundredth
  // record still goes in and the next one raises.
  if (IOBlocksUsed() >= EngineManager().MaximumNumRecords()) RaiseDataError(CAIRN_TABLEFULL);
  TCairnBufferedFile::CheckFileLimits();
}

void TCairnDataFile::AddIOBlock() {
  // Moving this number on is what makes the file one record longer for IOBlocksUsed.
  ++FHeader.NextEndingRecord;
  FHeader.IsDirty = true;
}

int32_t TCairnDataFile::GetMaxBuffers() {
  const auto& M = EngineManager();
  const uint32_t Count = M.MaxDataBufferCount();
  // A temporary table's records (a result's rows, written once and read once) are held to what
  // they cost on the heap, each record's buffer object with its bytes, so that a result's cache
  // stays within the budget however small its rows; a lasting table keeps its cache of records.
  const uint32_t Size = BufferSize() == 0 ? 0
                        : Temporary()     ? BufferSize() + uint32_t{sizeof(TCairnRecord)} + 16
                                          : BufferSize();
  // The smaller of the two limits wins: a budget of 1,000,000 bytes and records of 250 give 4,000
  // buffers, unless the count limit is lower. While the buffer size is still 0 only the count
  // applies, which also avoids a division by zero.
  const uint32_t Max = Size == 0 ? Count : std::min(M.MaxDataBufferSize() / Size, Count);
  // At least one buffer is allowed even if a single record is larger than the whole budget,
  // because a record cannot be pinned without one.
  return static_cast<int32_t>(std::clamp<uint32_t>(Max, 1, INT32_MAX));
}

int32_t TCairnDataFile::GetReadAheadBufferCount() {
  // A quarter of the cache, so reading ahead does not push out everything else: 40 buffers give
  // 10, and fewer than 4 still give 1.
  return std::max(1, BufferCapacity() / 4);
}

int64_t TCairnDataFile::HeaderSize() const {
  // Records start behind the last field definition, so a change of the field count moves the start
  // of record 1.
  return static_cast<int64_t>(DataHeaderSize) +
         static_cast<int64_t>(FieldDefinitionSize) * FHeader.FieldCount;
}

uint32_t TCairnDataFile::IOBlocksUsed() const {
  // The header names the next record to append: 13 means 12 in use. Values of 1 and below, damaged
  // ones included, count as an empty file instead of wrapping to a huge number.
  return FHeader.NextEndingRecord > 1 ? static_cast<uint32_t>(FHeader.NextEndingRecord - 1) : 0;
}

int32_t TCairnDataFile::GetReadAheadCount(TCairnCursor* Cursor, int32_t Direction) {
  return FDataOwner != nullptr ? std::max(1, FDataOwner->CursorReadAheadCount(Cursor, Direction))
                               : 1;
}

// ---- Header check and repair

void TCairnDataFile::CheckHeader() {
  // A locale of 0 is accepted without a lookup.
  if (FHeader.LocaleID != 0 && !TCairnLocaleList::IsValidLocale(FHeader.LocaleID))
    RaiseDataError(CAIRN_CANNOTLOADLDDRV);
  const uint16_t Count = std::min<uint16_t>(FHeader.FieldCount, MaxTableFieldCount);
  // Every open checks the names: each is upper-cased once and the duplicates found by sorting,
  // not by comparing every pair of names afresh.
  std::vector<std::string> Names;
  Names.reserve(Count);
  for (uint16_t I = 1; I <= Count; ++I)
    Names.push_back(TrimmedUpper(FFieldDefinitions[I].FieldName));
  // Sorting puts equal names next to each other, so one pass over neighbours finds every
  // duplicate.
  std::sort(Names.begin(), Names.end());
  if (std::adjacent_find(Names.begin(), Names.end()) != Names.end())
    RaiseDataError(CAIRN_HEADERCORRUPT);
  // Holds the offset the next field must have. If the first field has 4 data bytes, the second
  // must start 5 bytes after it; a gap or an overlap is an error.
  uint32_t Running = RecordHeaderSize;
  for (uint16_t I = 1; I <= Count; ++I) {
    auto& D = FFieldDefinitions[I];
    // Size and decimals are worked out afresh from the type and length, so the offset check does
    // not depend on what the file stored.
    CalculateFieldDataSize(D);
    CalculateFieldDataDecimals(D);
    // Field numbers are checked below: each must be its position, so none repeats.
    bool Bad = D.FieldName.empty() || FStoredNameLengths[I] > MaxFieldNameLength ||
               !IsValidFieldNameStart(D.FieldName[0]);
    Bad = Bad || D.DataType == dtNone;
    Bad = Bad || (HasLength(D.DataType) ? D.Length > MaxLengthOf(D) : D.Length != 0);
    Bad = Bad || !IsValidFieldValueText(D.Default, D.DataType) ||
          !IsValidFieldValueText(D.Minimum, D.DataType) ||
          !IsValidFieldValueText(D.Maximum, D.DataType);
    Bad = Bad || (D.DataType != dtDecimal && D.Decimals != 0);
    Bad = Bad || D.Offset != Running || D.FieldNum != I;
    if (Bad) RaiseDataError(CAIRN_HEADERCORRUPT);
    Running += static_cast<uint32_t>(D.DataSize) + 1;
  }
  // Also rules out a record length of 0, by which the lines below divide.
  if (RoundUp8(Running) != FHeader.RecordLength || FHeader.RecordLength == 0)
    RaiseDataError(CAIRN_HEADERCORRUPT);
  const int64_t S = GetSize();
  // A file shorter than its header counts as having no records instead of a negative body.
  const int64_t Body = std::max<int64_t>(0, S - HeaderSize());
  if (Body % FHeader.RecordLength != 0) RaiseDataError(CAIRN_HEADERCORRUPT);
  const int64_t Records = Body / FHeader.RecordLength;
  // A body of 1,280 bytes with records of 128 makes 10 records: the next ending record must then
  // be 11 and the chain head between 0 and 10.
  if (Records + 1 != FHeader.NextEndingRecord || FHeader.NextFreeRecord < 0 ||
      FHeader.NextFreeRecord > Records)
    RaiseDataError(CAIRN_HEADERCORRUPT);
}

// Goes through the same rules as CheckHeader but reports each breach and carries on. Corrections
// are collected in copies and local values and applied together near the end, unless the call only
// verifies.
bool TCairnDataFile::RepairHeader(TCairnCursor* Cursor, bool VerifyOnly) {
  DefinitionsChanged();
  bool Sound = true;
  auto Report = [&](const std::string& Message) {
    Sound = false;
    if (FOwner != nullptr) FOwner->LogRepairMessage(Cursor, Message);
  };
  const std::string Suffix = VerifyOnly ? " in table header" : " in table header, error fixed";
  const std::string Fixed = VerifyOnly ? "" : ", error fixed";

  const uint16_t Count = std::min<uint16_t>(FHeader.FieldCount, MaxTableFieldCount);
  // Verification works on copies so that it changes nothing.
  std::vector<TCairnFieldDefinition> Work(FFieldDefinitions.begin(),
                                          FFieldDefinitions.begin() + Count + 1);
  uint32_t Running = RecordHeaderSize;
  uint16_t Blobs = 0;
  for (uint16_t I = 1; I <= Count; ++I) {
    // Later checks see the corrected values also when only verifying, so one fault is not reported
    // again as its own consequence.
    auto& D = Work[I];
    const std::string Number = std::to_string(I);
    CalculateFieldDataSize(D);
    CalculateFieldDataDecimals(D);
    if (D.FieldName.empty() || IsBlankName(D.FieldName)) {
      Report("Invalid field name (blank) for field # " + Number + Suffix);
      // The position makes the name distinct: a blank third field becomes "Repaired_Fld3".
      D.FieldName = "Repaired_Fld" + Number;
    } else if (!IsValidFieldNameStart(D.FieldName[0])) {
      Report("Invalid field name (first character) for field " + D.FieldName + Suffix);
      D.FieldName = Cut60("_" + D.FieldName);
    }
    if (FStoredNameLengths[I] > MaxFieldNameLength) {
      Report("Invalid field name (too long) for field " + D.FieldName + Suffix);
      D.FieldName = Cut60(D.FieldName);
    }
    // Only earlier fields are compared, and these already have their corrected names, so the first
    // of two equal names is kept and the later one changes: "NAME" at position 3 becomes "_3NAME".
    for (uint16_t J = 1; J < I; ++J)
      if (TrimmedUpper(Work[J].FieldName) == TrimmedUpper(D.FieldName)) {
        Report("Invalid field name (duplicate) for field " + D.FieldName + Suffix);
        // A leading digit would break the first-character rule; "_" keeps the name valid.
        D.FieldName = Cut60("_" + Number + D.FieldName);
        break;
      }
    if (D.DataType == dtNone)
      Report("Invalid field data type (Unknown) for field " + D.FieldName +
             (VerifyOnly ? " in table header" : " in table header, error cannot be fixed"));
    if (HasLength(D.DataType)) {
      // Built before the length is corrected, so the message shows the value that was found.
      const std::string Head = "Invalid field length for field " + D.FieldName +
                               " in table header (" + std::to_string(D.Length);
      if (D.Length > MaxLengthOf(D)) {
        Report(Head + (VerifyOnly ? ")" : "), error fixed"));
        D.Length = MaxLengthOf(D);
        // The data size follows from the length and has to be worked out again before it is added
        // to the running offset below.
        CalculateFieldDataSize(D);
      } else if (D.Length == 0) {
        Report(Head + (VerifyOnly ? ")" : "), error cannot be fixed"));
      }
    } else if (D.Length != 0) {
      Report("Invalid field length for field " + D.FieldName + Suffix);
      D.Length = 0;
      CalculateFieldDataSize(D);
    }
    if (!IsValidFieldValueText(D.Default, D.DataType)) {
      Report("Invalid default value for field " + D.FieldName + Suffix);
      D.Default.clear();
    }
    if (!IsValidFieldValueText(D.Minimum, D.DataType)) {
      Report("Invalid minimum value for field " + D.FieldName + Suffix);
      D.Minimum.clear();
    }
    if (!IsValidFieldValueText(D.Maximum, D.DataType)) {
      Report("Invalid maximum value for field " + D.FieldName + Suffix);
      D.Maximum.clear();
    }
    if (D.DataType != dtDecimal && D.Decimals != 0) {
      Report("Invalid field decimals for field " + D.FieldName + Suffix);
      D.Decimals = 0;
      CalculateFieldDataDecimals(D);
    }
    if (D.Offset != Running) {
      Report("Invalid field offset for field " + D.FieldName + Suffix);
      D.Offset = static_cast<uint16_t>(std::min<uint32_t>(Running, UINT16_MAX));
    }
    if (D.FieldNum != I) {
      Report("Invalid field number for field " + D.FieldName + Suffix);
      D.FieldNum = I;
    }
    if (D.DataType == dtBlob) ++Blobs;
    // Uses the corrected size, so a change in one field moves the expected offset of all fields
    // behind it.
    Running += static_cast<uint32_t>(D.DataSize) + 1;
  }

  // The file rules use the length the fields call for, so that a damaged header value can
  // neither divide by zero nor hide how the records really lie.
  const uint32_t Length = RoundUp8(Running);
  uint16_t NewRecordLength = FHeader.RecordLength;
  if (FHeader.RecordLength != Length) {
    Report("Invalid physical record length in table header" + Fixed);
    NewRecordLength = static_cast<uint16_t>(std::min<uint32_t>(Length, UINT16_MAX));
  }
  const int64_t H = HeaderSize();
  int64_t S = GetSize();
  // With 1,000 bytes before the records, a length of 128 and a file of 1,300 bytes, 300 % 128 = 44
  // bytes are left over and the file should end at 1,256, after two records.
  if (S > H && (S - H) % Length != 0) {
    Report("Physical records not aligned on even record size boundaries" + Fixed);
    if (!VerifyOnly) {
      const int64_t Remainder = (S - H) % Length;
      // The section is held across the seek and the write, which depend on the same file position.
      TCairnFileSectionGuard Guard(*this);
      Seek(SEEK_FROM_END, -Remainder);
      Write(std::span<const uint8_t>());
      // Keeps the local size in step with the file, as the record count is taken from it next.
      S -= Remainder;
    }
  }
  if (!VerifyOnly) ForcedFlush();
  // The divisor cannot be 0, since it includes the record header. An incomplete record at the end
  // is not counted.
  const int64_t Records = std::max<int64_t>(0, S - H) / Length;
  int32_t NewNextEnding = FHeader.NextEndingRecord;
  if (Records + 1 != FHeader.NextEndingRecord) {
    Report("Physical record count not correct" + Fixed);
    NewNextEnding = static_cast<int32_t>(std::min<int64_t>(Records + 1, INT32_MAX));
  }
  // Nothing is prepared here, because the repair below resets the chain head whether or not it was
  // valid.
  if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > Records)
    Report("Invalid next free record pointer" + Fixed);
  uint16_t NewBlobCount = FHeader.BlobFieldCount;
  if (FHeader.BlobFieldCount != Blobs) {
    Report("Invalid BLOB field count in table header" + Fixed);
    NewBlobCount = Blobs;
  }

  if (!VerifyOnly) {
    for (uint16_t I = 1; I <= Count; ++I) {
      FFieldDefinitions[I] = Work[I];
      // The lengths are taken from the corrected names, so a later check no longer sees the
      // over-long values from the file.
      FStoredNameLengths[I] = static_cast<uint8_t>(Work[I].FieldName.size());
    }
    FHeader.RecordLength = NewRecordLength;
    FHeader.NextEndingRecord = NewNextEnding;
    FHeader.BlobFieldCount = NewBlobCount;
    FHeader.VersionNum = DataFileVersionNum;
    // The repair pass over the records pushes every deleted record onto the chain again.
    FHeader.NextFreeRecord = 0;
    FHeader.IsDirty = true;
    FFieldsAreDirty = true;
    // Cached records have the old length.
    FreeBuffers();
    // Buffers are set up again only after the new record length is in the header, as their size
    // comes from it.
    if (IsOpen()) InitializeBuffers();
  }
  // False means that something was found, also when all of it has been fixed.
  return Sound;
}

}  // namespace cairn

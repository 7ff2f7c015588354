/*
 * Keeps the index side of a table file: a header with page counters and root pointers, followed by
 * a fixed area of definition slots. Slot 0 holds the primary index, the slots after it the
 * secondary indexes counted by IndexCount, and the full text index has a slot of its own whatever
 * that count is. Opening reads the header first, because the count in it decides which slots are
 * decoded. Changes are made in memory and noted in two flags, FHeader.IsDirty for the header and
 * FIndexesAreDirty for the definition area, and WriteIndexDefinitions stores the latter.
 * CheckHeader raises on the first broken rule, while RepairHeader walks the definitions, logs what
 * it finds and mends it when asked. The remaining methods give the page cache its sizes, limits
 * and key attributes.
 */
#include "engine/storage/index_file.h"

#include <algorithm>
#include <vector>

#include "engine/support/byte_order.h"
#include "engine/support/utils.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/transaction_limits.h"

namespace cairn {

namespace {

// Blanks and control characters off both ends.
std::string_view TrimText(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

bool SameText(std::string_view A, std::string_view B) {
  return CompareTextNoCase(A, B) == 0;
}

// Definitions are stored with names of at most MaxIndexNameLength bytes, so the copy in memory is
// cut to the same length and reads back unchanged.
std::string CutName(std::string Name) {
  if (Name.size() > MaxIndexNameLength) Name.resize(MaxIndexNameLength);
  return Name;
}

// Removes key field Index of a definition: the later entries move down and the last becomes 0.
void RemoveKeyField(TCairnIndexDefinition& Definition, std::size_t Index) {
  // Stopping one short of the end keeps the read of I + 1 inside the arrays. Fields 5, 0, 7, 0
  // with Index 1 become 5, 7, 0, 0, and each descending flag travels with its field.
  for (std::size_t I = Index; I + 1 < MaxIndexKeyFields; ++I) {
    Definition.KeyFields[I] = Definition.KeyFields[I + 1];
    Definition.KeyDescendingFields[I] = Definition.KeyDescendingFields[I + 1];
  }
  Definition.KeyFields[MaxIndexKeyFields - 1] = 0;
  Definition.KeyDescendingFields[MaxIndexKeyFields - 1] = false;
}

// A zero entry ends the key fields when the next one is zero too or it is the last entry.
bool EndsKeyFields(const TCairnIndexDefinition& Definition, std::size_t Index) {
  // Callers ask this only about an entry that is zero. In 3, 7, 0, 0 entry 2 ends the list; in 3,
  // 0, 7, 0 entry 1 does not, since 7 follows, and counts as a hole. The bound is tested first so
  // that the last entry never reads past the array.
  return Index + 1 >= MaxIndexKeyFields || Definition.KeyFields[Index + 1] == 0;
}

// Memo blobs are accepted here although ordinary indexes refuse blob fields altogether.
bool IsFullTextFieldType(const TCairnFieldDefinition& Field) {
  return Field.DataType == dtString || (Field.DataType == dtBlob && Field.SubType == subMemo);
}

}  // namespace

// ---- Records

void TCairnIndexHeader::WriteTo(std::span<uint8_t, IndexHeaderSize> Bytes) const {
  WritePrefixTo(Bytes);
  PutI32LE(Bytes, OffsetNextFreePage, NextFreePage);
  PutI32LE(Bytes, OffsetNextEndingPage, NextEndingPage);
  Bytes[OffsetIndexCount] = IndexCount;
  for (std::size_t I = 0; I < IndexDefinitionCount; ++I) {
    // The two pointer tables run in parallel, four bytes an entry, so the pointer of index 3 lies
    // 12 bytes into each.
    PutI32LE(Bytes, OffsetRootPages + 4 * I, RootPages[I]);
    PutI32LE(Bytes, OffsetDataRootPages + 4 * I, DataRootPages[I]);
  }
  Bytes[OffsetIsDirty] = IsDirty ? 1 : 0;
}

void TCairnIndexHeader::ReadFrom(std::span<const uint8_t, IndexHeaderSize> Bytes) {
  ReadPrefixFrom(Bytes);
  NextFreePage = GetI32LE(Bytes, OffsetNextFreePage);
  NextEndingPage = GetI32LE(Bytes, OffsetNextEndingPage);
  IndexCount = Bytes[OffsetIndexCount];
  for (std::size_t I = 0; I < IndexDefinitionCount; ++I) {
    RootPages[I] = GetI32LE(Bytes, OffsetRootPages + 4 * I);
    DataRootPages[I] = GetI32LE(Bytes, OffsetDataRootPages + 4 * I);
  }
  // The stored flag is not taken over: a header just read has no changes of its own waiting to be
  // written.
  IsDirty = false;
}

void TCairnIndexDefinition::WriteTo(std::span<uint8_t, IndexDefinitionSize> Bytes) const {
  // Clearing first gives every byte that no field covers, such as the rest of a short name, a
  // fixed value instead of what the buffer held before.
  std::fill(Bytes.begin(), Bytes.end(), uint8_t{0});
  PutShortString(Bytes, OffsetIndexName, IndexName, MaxIndexNameLength);
  PutU16LE(Bytes, OffsetKeySize, KeySize);
  Bytes[OffsetKeyForeign] = KeyForeign;
  Bytes[OffsetKeyForeignRule] = KeyForeignRule;
  PutShortString(Bytes, OffsetKeyForeignTable, KeyForeignTable, MaxIndexNameLength);
  Bytes[OffsetKeyDescending] = KeyDescending ? 1 : 0;
  Bytes[OffsetKeyCaseInsensitive] = KeyCaseInsensitive ? 1 : 0;
  Bytes[OffsetKeyUnique] = KeyUnique ? 1 : 0;
  Bytes[OffsetKeyCompressionType] = KeyCompressionType;
  Bytes[OffsetKeyFieldCount] = KeyFieldCount;
  for (std::size_t I = 0; I < MaxIndexKeyFields; ++I) {
    Bytes[OffsetKeyDescendingFields + I] = KeyDescendingFields[I] ? 1 : 0;
    PutU16LE(Bytes, OffsetKeyFields + 2 * I, KeyFields[I]);
  }
  Bytes[OffsetNoKeyStatistics] = NoKeyStatistics ? 1 : 0;
  Bytes[OffsetIndexChanged] = IndexChanged ? 1 : 0;
  Bytes[OffsetRemoveIndex] = RemoveIndex ? 1 : 0;
}

void TCairnIndexDefinition::ReadFrom(std::span<const uint8_t, IndexDefinitionSize> Bytes) {
  // The limit is the slot rather than MaxIndexNameLength, which WriteTo uses, so that a stored
  // name that is too long can reach the length tests in CheckDefinitionRules and RepairHeader.
  IndexName = GetShortString(Bytes, OffsetIndexName, IndexDefinitionSize - 1);
  KeySize = GetU16LE(Bytes, OffsetKeySize);
  KeyForeign = Bytes[OffsetKeyForeign];
  KeyForeignRule = Bytes[OffsetKeyForeignRule];
  KeyForeignTable = GetShortString(Bytes, OffsetKeyForeignTable, MaxIndexNameLength);
  KeyDescending = Bytes[OffsetKeyDescending] != 0;
  KeyCaseInsensitive = Bytes[OffsetKeyCaseInsensitive] != 0;
  KeyUnique = Bytes[OffsetKeyUnique] != 0;
  KeyCompressionType = Bytes[OffsetKeyCompressionType];
  KeyFieldCount = Bytes[OffsetKeyFieldCount];
  for (std::size_t I = 0; I < MaxIndexKeyFields; ++I) {
    KeyDescendingFields[I] = Bytes[OffsetKeyDescendingFields + I] != 0;
    KeyFields[I] = GetU16LE(Bytes, OffsetKeyFields + 2 * I);
  }
  NoKeyStatistics = Bytes[OffsetNoKeyStatistics] != 0;
  IndexChanged = Bytes[OffsetIndexChanged] != 0;
  RemoveIndex = Bytes[OffsetRemoveIndex] != 0;
}

// The stand-by primary index of a table without a key of its own: unique, over the record ID
// alone. AutoPrimaryIndex recognises it by that first key field, so the field must stay in place
// 0.
TCairnIndexDefinition AutoPrimaryIndexDefinition() {
  TCairnIndexDefinition Definition;
  Definition.KeyUnique = true;
  Definition.KeyCompressionType = icNone;
  Definition.KeyFieldCount = 1;
  Definition.KeyFields[0] = RecordIDFieldNum;
  Definition.KeySize = RecordIDKeySize;
  return Definition;
}

// The name, key size, compression and statistics flag set here are the four values
// CheckDefinitionRules insists on for the full text slot; changing one means changing it there and
// in RepairHeader too.
TCairnIndexDefinition EmptyFullTextIndexDefinition() {
  TCairnIndexDefinition Definition;
  Definition.IndexName = FullTextIndexName;
  Definition.KeySize = FullTextKeySize;
  Definition.KeyCompressionType = icFull;
  Definition.NoKeyStatistics = true;
  return Definition;
}

bool IsValidNameStart(char C) {
  // Where char is signed, bytes from 128 up would be negative and fail the last range, hence the
  // cast. Digits are refused at the start: "2nd" fails and "_2nd" passes.
  const auto B = static_cast<unsigned char>(C);
  return (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') || B == '_' || (B >= 128 && B <= 254);
}

// ---- TCairnIndexFile

TCairnIndexFile::TCairnIndexFile(TCairnTableFileOwner* Owner, TCairnEngineManager* AEngineManager)
    : TCairnTableFile(Owner, AEngineManager, FHeader) {}

TCairnIndexFile::~TCairnIndexFile() = default;

void TCairnIndexFile::PackHeader(std::span<uint8_t, TableFileHeaderSize> Bytes) {
  FHeader.WriteTo(Bytes);
}

void TCairnIndexFile::UnpackHeader(std::span<const uint8_t, TableFileHeaderSize> Bytes) {
  FHeader.ReadFrom(Bytes);
}

// IndexCount leaves out the primary index, so the count is also the last position in use: with 3
// secondary indexes the positions are 0 to 3, and loops must run up to and including this value.
// The cap keeps a damaged count from leading a loop past the secondary slots.
int32_t TCairnIndexFile::LastIndexPos() const {
  return std::min<int32_t>(FHeader.IndexCount, MaxSecondaryIndexes);
}

// Returns null without an owner as well as for a field that cannot be found. The record ID and
// record hash numbers need their own treatment before a null is taken as an error.
const TCairnFieldDefinition* TCairnIndexFile::FindField(uint16_t FieldNum) const {
  return FOwner != nullptr ? FOwner->FindFieldDefinition(FieldNum) : nullptr;
}

void TCairnIndexFile::RaiseIndexError(uint16_t ErrorCode, std::string_view IndexName,
                                      std::string_view FieldName) const {
  TCairnErrorContext Context;
  Context.TableName = TableName();
  Context.DatabaseName = ProperDatabaseName();
  Context.IndexName = IndexName;
  Context.FieldName = FieldName;
  EngineManager().RaiseError(ErrorCode, Context);
}

void TCairnIndexFile::OpenFile() {
  // Each method that alters the set of definitions announces it before touching them.
  DefinitionsChanged();
  TCairnBufferedFile::OpenFile();
  // Header and definitions start from their defaults, so nothing of an earlier opening survives in
  // slots that the file does not use.
  FHeader = TCairnIndexHeader{};
  FIndexDefinitions.fill(TCairnIndexDefinition{});
  ReadHeader();
  VerifyHeader();
  // Tested here on the raw count, because LastIndexPos caps it and would hide an excess from the
  // code that follows.
  if (FHeader.IndexCount > MaxSecondaryIndexes) RaiseTableError(CAIRN_HEADERCORRUPT);
  // Pages of a size no larger than their header, or beyond what the 16-bit counts of a page can
  // describe, cannot be read at all.
  if (IndexPageSize() == 0) RaiseTableError(CAIRN_HEADERCORRUPT);
  ReadIndexDefinitions();
  InitializeBuffers();
}

void TCairnIndexFile::CreateFile() {
  DefinitionsChanged();
  TCairnBufferedFile::CreateFile();
  FHeader = TCairnIndexHeader{};
  FIndexDefinitions.fill(TCairnIndexDefinition{});
  StartHeader();
  // Page numbers start at 1, as 0 stands for no page. An ending page of 1 therefore means an empty
  // file, and IOBlocksUsed returns 0.
  FHeader.NextEndingPage = 1;
  // The new file has no definition area yet; the flag makes the next WriteIndexDefinitions store
  // one even without Force.
  FIndexesAreDirty = true;
}

void TCairnIndexFile::CloseFile() {
  DefinitionsChanged();
  FIndexDefinitions.fill(TCairnIndexDefinition{});
  TCairnBufferedFile::CloseFile();
}

void TCairnIndexFile::ClearHeader() {
  // The pages go with the cut: cached ones must not be written back past the new end.
  FreeBuffers();
  TCairnTableFile::ClearHeader();
  // Only the page counters and root pointers are reset in this part. The definitions stay in
  // FIndexDefinitions, so the same indexes begin again as empty trees.
  FHeader.VersionNum = CurrentTableVersion;
  FHeader.NextEndingPage = 1;
  FHeader.NextFreePage = 0;
  FHeader.RootPages.fill(0);
  FHeader.DataRootPages.fill(0);
}

// Needs FHeader filled in already, since LastIndexPos decides how many slots are decoded. The
// whole area is read in one go. Slots between the last secondary index and the full text one are
// skipped and keep what they hold in memory.
void TCairnIndexFile::ReadIndexDefinitions() {
  DefinitionsChanged();
  std::vector<uint8_t> Area(IndexDefinitionAreaSize);
  ReadUnit(IndexHeaderSize, Area, true);
  auto Slot = [&Area](int32_t Pos) {
    return std::span<const uint8_t, IndexDefinitionSize>(
        Area.data() + static_cast<std::size_t>(Pos) * IndexDefinitionSize, IndexDefinitionSize);
  };
  for (int32_t Pos = 0; Pos <= LastIndexPos(); ++Pos) FIndexDefinitions[Pos].ReadFrom(Slot(Pos));
  FIndexDefinitions[FullTextIndexPos].ReadFrom(Slot(FullTextIndexPos));
  FIndexesAreDirty = false;
}

// Returns true only when the area was written; without Force, unchanged definitions cost nothing.
bool TCairnIndexFile::WriteIndexDefinitions(bool Force) {
  if (!Force && !FIndexesAreDirty) return false;
  // Starts as zeros, so slots no longer in use are stored blank rather than with the remains of a
  // deleted index.
  std::vector<uint8_t> Area(IndexDefinitionAreaSize, 0);
  auto Slot = [&Area](int32_t Pos) {
    return std::span<uint8_t, IndexDefinitionSize>(
        Area.data() + static_cast<std::size_t>(Pos) * IndexDefinitionSize, IndexDefinitionSize);
  };
  for (int32_t Pos = 0; Pos <= LastIndexPos(); ++Pos) FIndexDefinitions[Pos].WriteTo(Slot(Pos));
  FIndexDefinitions[FullTextIndexPos].WriteTo(Slot(FullTextIndexPos));
  WriteUnit(IndexHeaderSize, Area, true);
  ForcedFlush();
  // Cleared only after the flush, so that an exception on the way leaves the definitions marked
  // for another attempt.
  FIndexesAreDirty = false;
  return true;
}

// Accepts every slot of the array, including secondary ones not in use; it does not compare with
// IndexCount. Callers index the arrays straight after it, so they depend on RaiseError not
// returning.
void TCairnIndexFile::CheckIndexPos(int32_t IndexPos) const {
  if (IndexPos < 0 || IndexPos >= IndexDefinitionCount) {
    TCairnErrorContext Context;
    Context.TableName = TableName();
    Context.DatabaseName = ProperDatabaseName();
    EngineManager().RaiseError(CAIRN_INDEXCORRUPT, Context);
  }
}

// The pointer leads into the live array. Changes made through it set neither dirty flag and call
// no DefinitionsChanged, and after a DeleteIndex that closes the gap the same pointer may show
// another index.
TCairnIndexDefinition* TCairnIndexFile::GetIndexDefinition(int32_t IndexPos) {
  CheckIndexPos(IndexPos);
  return &FIndexDefinitions[IndexPos];
}

const TCairnIndexDefinition* TCairnIndexFile::GetIndexDefinition(int32_t IndexPos) const {
  CheckIndexPos(IndexPos);
  return &FIndexDefinitions[IndexPos];
}

// Gives an existing position a new key layout. The foreign key members and RemoveIndex of the slot
// are left alone, as they are not among the members copied.
void TCairnIndexFile::SetIndexDefinition(int32_t IndexPos, const TCairnIndexDefinition& Buffer) {
  DefinitionsChanged();
  CheckIndexPos(IndexPos);
  TCairnIndexDefinition& Slot = FIndexDefinitions[IndexPos];
  Slot.IndexName = CutName(Buffer.IndexName);
  Slot.KeySize = Buffer.KeySize;
  Slot.KeyDescending = Buffer.KeyDescending;
  Slot.KeyCaseInsensitive = Buffer.KeyCaseInsensitive;
  Slot.KeyUnique = Buffer.KeyUnique;
  Slot.KeyCompressionType = Buffer.KeyCompressionType;
  Slot.NoKeyStatistics = Buffer.NoKeyStatistics;
  Slot.KeyFieldCount = Buffer.KeyFieldCount;
  Slot.KeyFields = Buffer.KeyFields;
  Slot.KeyDescendingFields = Buffer.KeyDescendingFields;
  Slot.IndexChanged = false;
  // The keys in the old tree were made for the former layout, so the index must start again
  // without a root page.
  FHeader.RootPages[IndexPos] = 0;
  FHeader.IsDirty = true;
  FIndexesAreDirty = true;
}

// Changes the name and the field list only. Key size, field count and root page stay, so the
// existing tree remains in use; this suits only changes that leave the stored keys as they are.
void TCairnIndexFile::UpdateIndexDefinition(int32_t IndexPos, const TCairnIndexDefinition& Buffer) {
  DefinitionsChanged();
  CheckIndexPos(IndexPos);
  TCairnIndexDefinition& Slot = FIndexDefinitions[IndexPos];
  Slot.IndexName = CutName(Buffer.IndexName);
  Slot.KeyFields = Buffer.KeyFields;
  Slot.KeyDescendingFields = Buffer.KeyDescendingFields;
  FIndexesAreDirty = true;
}

void TCairnIndexFile::AddPrimaryIndex(const TCairnIndexDefinition& NewIndexDefinition) {
  DefinitionsChanged();
  constexpr std::string_view Name = "Primary";
  const TCairnIndexDefinition& Current = FIndexDefinitions[PrimaryIndexPos];
  // A slot that is empty (key size 0) or holds the automatic record ID index may be overwritten; a
  // primary key that was defined for the table must be removed first.
  if (Current.KeySize != 0 && !AutoPrimaryIndex()) RaiseIndexError(CAIRN_PRIMARYKEYREDEFINE, Name);
  if (NewIndexDefinition.KeyFieldCount > MaxIndexKeyFields) RaiseIndexError(CAIRN_INDEXLIMIT, Name);
  for (int32_t I = NewIndexDefinition.KeyFieldCount - 1; I >= 0; --I) {
    const TCairnFieldDefinition* Field = FindField(NewIndexDefinition.KeyFields[I]);
    if (Field != nullptr && Field->DataType == dtBlob)
      RaiseIndexError(CAIRN_SEARCHCOLREQD, Name, Field->FieldName);
  }
  TCairnIndexDefinition& Slot = FIndexDefinitions[PrimaryIndexPos];
  // The primary index has no stored name; "Primary" serves the messages only. CheckDefinitionRules
  // refuses a primary definition that has a name or is not unique, so both are set here whatever
  // the caller passed.
  Slot.IndexName.clear();
  Slot.KeySize = NewIndexDefinition.KeySize;
  Slot.KeyDescending = NewIndexDefinition.KeyDescending;
  Slot.KeyCaseInsensitive = NewIndexDefinition.KeyCaseInsensitive;
  Slot.KeyUnique = true;
  Slot.KeyCompressionType = NewIndexDefinition.KeyCompressionType;
  Slot.NoKeyStatistics = NewIndexDefinition.NoKeyStatistics;
  Slot.KeyFieldCount = NewIndexDefinition.KeyFieldCount;
  Slot.KeyFields = NewIndexDefinition.KeyFields;
  Slot.KeyDescendingFields = NewIndexDefinition.KeyDescendingFields;
  FHeader.RootPages[PrimaryIndexPos] = 0;
  FHeader.DataRootPages[PrimaryIndexPos] = 0;
  FHeader.IsDirty = true;
  FIndexesAreDirty = true;
}

void TCairnIndexFile::AddSecondaryIndex(const TCairnIndexDefinition& NewIndexDefinition) {
  DefinitionsChanged();
  const std::string& Name = NewIndexDefinition.IndexName;
  if (FHeader.IndexCount >= MaxSecondaryIndexes) RaiseIndexError(CAIRN_INDEXLIMIT, Name);
  if (NewIndexDefinition.KeyFieldCount > MaxIndexKeyFields) RaiseIndexError(CAIRN_INDEXLIMIT, Name);
  // Must come before the next test, which reads the first character of the name.
  if (Name.empty()) RaiseIndexError(CAIRN_INDEXNAMEREQUIRED, Name);
  if (!IsValidNameStart(Name.front())) RaiseIndexError(CAIRN_INVALIDINDEXNAME, Name);
  // Both names are compared trimmed and without regard to case, so " ByDate" collides with
  // "BYDATE". The search starts at 1 because the primary index is nameless.
  const std::string_view Trimmed = TrimText(Name);
  for (int32_t Pos = 1; Pos <= LastIndexPos(); ++Pos)
    if (SameText(Trimmed, TrimText(FIndexDefinitions[Pos].IndexName)))
      RaiseIndexError(CAIRN_INDEXEXISTS, Name);
  for (int32_t I = 0; I < NewIndexDefinition.KeyFieldCount; ++I) {
    const TCairnFieldDefinition* Field = FindField(NewIndexDefinition.KeyFields[I]);
    if (Field != nullptr && Field->DataType == dtBlob)
      RaiseIndexError(CAIRN_SEARCHCOLREQD, Name, Field->FieldName);
  }
  // Raised only after all the tests, so a refused index leaves the header and slots as they were.
  // With 2 indexes in place the count becomes 3 and the new one takes position 3.
  ++FHeader.IndexCount;
  const int32_t Pos = FHeader.IndexCount;
  // A slot past the ones in use may still hold what an earlier index left in memory.
  TCairnIndexDefinition& Slot = FIndexDefinitions[Pos];
  // This also clears the foreign key members and flags, which the copies below do not set.
  Slot = TCairnIndexDefinition{};
  Slot.IndexName = CutName(Name);
  Slot.KeySize = NewIndexDefinition.KeySize;
  Slot.KeyDescending = NewIndexDefinition.KeyDescending;
  Slot.KeyCaseInsensitive = NewIndexDefinition.KeyCaseInsensitive;
  Slot.KeyUnique = NewIndexDefinition.KeyUnique;
  Slot.KeyCompressionType = NewIndexDefinition.KeyCompressionType;
  Slot.NoKeyStatistics = NewIndexDefinition.NoKeyStatistics;
  Slot.KeyFieldCount = NewIndexDefinition.KeyFieldCount;
  Slot.KeyFields = NewIndexDefinition.KeyFields;
  Slot.KeyDescendingFields = NewIndexDefinition.KeyDescendingFields;
  FHeader.RootPages[Pos] = 0;
  FHeader.DataRootPages[Pos] = 0;
  FHeader.IsDirty = true;
  FIndexesAreDirty = true;
}

// Works in two ways. With AdjustIndexDefinitions a secondary index disappears and the later ones
// move down a place, so positions held by callers change. Otherwise the slot stays and just loses
// its root page, and a defined primary index falls back to the record ID one. An automatic primary
// index is left as it is. Only the pointers to a tree are dropped, its pages are not freed here.
void TCairnIndexFile::DeleteIndex(int32_t IndexPos, bool AdjustIndexDefinitions) {
  DefinitionsChanged();
  CheckIndexPos(IndexPos);
  if (AdjustIndexDefinitions && IndexPos >= 1 && IndexPos <= MaxSecondaryIndexes) {
    // Definitions and both pointer tables must move together, or an index would be read through
    // the tree of its neighbour. Deleting 2 of 4 moves 3 to 2 and 4 to 3. The last slot read is
    // MaxSecondaryIndexes, so the full text index stays where it is.
    for (int32_t Pos = IndexPos; Pos < MaxSecondaryIndexes; ++Pos) {
      FIndexDefinitions[Pos] = FIndexDefinitions[Pos + 1];
      FHeader.RootPages[Pos] = FHeader.RootPages[Pos + 1];
      FHeader.DataRootPages[Pos] = FHeader.DataRootPages[Pos + 1];
    }
    FIndexDefinitions[MaxSecondaryIndexes] = TCairnIndexDefinition{};
    FHeader.RootPages[MaxSecondaryIndexes] = 0;
    FHeader.DataRootPages[MaxSecondaryIndexes] = 0;
    // The count is an unsigned byte: lowering it from 0 would give 255.
    if (FHeader.IndexCount > 0) --FHeader.IndexCount;
  } else if (!(IndexPos == PrimaryIndexPos && AutoPrimaryIndex())) {
    FHeader.RootPages[IndexPos] = 0;
    if (IndexPos == PrimaryIndexPos)
      FIndexDefinitions[PrimaryIndexPos] = AutoPrimaryIndexDefinition();
  }
  FHeader.IsDirty = true;
  FIndexesAreDirty = true;
}

bool TCairnIndexFile::IndexExists(std::string_view NewName) const {
  // Position 0 is included and the primary index is nameless, so a blank name is found. Unlike
  // AddSecondaryIndex, this compares the names untrimmed.
  for (int32_t Pos = 0; Pos <= LastIndexPos(); ++Pos)
    if (SameText(NewName, FIndexDefinitions[Pos].IndexName)) return true;
  return false;
}

int32_t TCairnIndexFile::GetRootPageNumber(int32_t IndexPos) const {
  CheckIndexPos(IndexPos);
  return FHeader.RootPages[IndexPos];
}

void TCairnIndexFile::SetRootPageNumber(int32_t IndexPos, int32_t Value) {
  CheckIndexPos(IndexPos);
  // Setting the same value again leaves the header clean and saves a needless write.
  if (FHeader.RootPages[IndexPos] == Value) return;
  FHeader.RootPages[IndexPos] = Value;
  FHeader.IsDirty = true;
}

int32_t TCairnIndexFile::GetDataRootPageNumber(int32_t IndexPos) const {
  CheckIndexPos(IndexPos);
  return FHeader.DataRootPages[IndexPos];
}

void TCairnIndexFile::SetDataRootPageNumber(int32_t IndexPos, int32_t Value) {
  CheckIndexPos(IndexPos);
  if (FHeader.DataRootPages[IndexPos] == Value) return;
  FHeader.DataRootPages[IndexPos] = Value;
  FHeader.IsDirty = true;
}

// Tells where the next page would go without claiming it: the head of the free list if there is
// one, else the page just past the end. With NextFreePage 4 the answer is 4; with 0 and an ending
// page of 9 it is 9.
int32_t TCairnIndexFile::GetNextFreePageNumber() const {
  return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TCairnIndexFile::SetNextFreePageNumber(int32_t Value) {
  if (FHeader.NextFreePage == Value) return;
  FHeader.NextFreePage = Value;
  FHeader.IsDirty = true;
}

void TCairnIndexFile::SetIndexCount(uint8_t Value) {
  if (FHeader.IndexCount == Value) return;
  // The count decides which slots are in use, so changing it changes the set of definitions even
  // though no slot is touched.
  DefinitionsChanged();
  FHeader.IndexCount = Value;
  FHeader.IsDirty = true;
}

// The first key field alone decides, so a longer key that begins with the record ID counts as
// automatic too.
bool TCairnIndexFile::AutoPrimaryIndex() const {
  return FIndexDefinitions[PrimaryIndexPos].KeyFields[0] == RecordIDFieldNum;
}

uint32_t TCairnIndexFile::KeySizePageLimit() const {
  // A page of 13 header bytes must hold three keys.
  const uint32_t PageSize = IndexPageSize();
  // A page of 4096 bytes leaves 4083 after the header, which allows keys of up to 1361 bytes. An
  // unusable page size gives 0, a limit no key can meet.
  return PageSize > TCairnPageHeader::Size ? (PageSize - TCairnPageHeader::Size) / 3 : 0;
}

// ---- Checks

void TCairnIndexFile::CheckDefinitionRules(int32_t IndexPos) const {
  // Raises at the first broken rule and relies on Fail not returning, for instance before Field is
  // dereferenced further down.
  const TCairnIndexDefinition& Definition = FIndexDefinitions[IndexPos];
  auto Fail = [this] { RaiseTableError(CAIRN_HEADERCORRUPT); };
  const bool FullText = IndexPos == FullTextIndexPos;
  if (FullText) {
    // No lower bound here: a full text index may have no fields, whereas the others need at least
    // one.
    if (Definition.KeyFieldCount > MaxIndexKeyFields) Fail();
    if (!SameText(Definition.IndexName, FullTextIndexName) ||
        Definition.KeySize != FullTextKeySize || Definition.KeyCompressionType != icFull ||
        !Definition.NoKeyStatistics)
      Fail();
  } else {
    if (IndexPos >= 1) {
      if (Definition.IndexName.empty() || !IsValidNameStart(Definition.IndexName.front())) Fail();
      if (Definition.IndexName.size() > MaxIndexNameLength) Fail();
      for (int32_t Other = 1; Other <= LastIndexPos(); ++Other)
        if (Other != IndexPos &&
            SameText(Definition.IndexName, TrimText(FIndexDefinitions[Other].IndexName)))
          Fail();
    } else if (!Definition.IndexName.empty() || !Definition.KeyUnique ||
               Definition.KeyFields[0] == 0) {
      // The primary index must be nameless, unique and have a first key field.
      Fail();
    }
    if (Definition.KeyFieldCount < 1 || Definition.KeyFieldCount > MaxIndexKeyFields) Fail();
  }

  // Adds up the key bytes in 32 bits, so that large fields cannot wrap the sum before it is
  // compared with the limits.
  uint32_t RunningSize = 0;
  for (std::size_t I = 0; I < MaxIndexKeyFields; ++I) {
    const uint16_t FieldNum = Definition.KeyFields[I];
    if (FieldNum == 0) {
      if (EndsKeyFields(Definition, I)) break;
      Fail();
    }
    // The two system fields have fixed key sizes and are not looked up in the table. A full text
    // index may not use them, so there the numbers go on to FindField like any other.
    if (!FullText && FieldNum == RecordIDFieldNum) {
      RunningSize += RecordIDKeySize;
    } else if (!FullText && FieldNum == RecordHashFieldNum) {
      RunningSize += RecordHashKeySize;
    } else {
      const TCairnFieldDefinition* Field = FindField(FieldNum);
      if (Field == nullptr) Fail();
      if (FullText ? !IsFullTextFieldType(*Field) : Field->DataType == dtBlob) Fail();
      // Each table field takes one byte more than its own key size: fields of 10 and 4 bytes give
      // 11 + 5 = 16.
      RunningSize += uint32_t{GetFieldKeySize(*Field)} + 1;
    }
  }
  // The key size of a full text index is fixed and was compared above, so its sum has no meaning
  // here.
  if (!FullText) {
    const uint32_t PageLimit = KeySizePageLimit();
    if (RunningSize < 1 || RunningSize > MaxIndexKeySize || RunningSize > PageLimit) Fail();
  }
  if (!IsValidPageNumber(FHeader.RootPages[IndexPos]) ||
      !IsValidPageNumber(FHeader.DataRootPages[IndexPos]))
    Fail();
}

void TCairnIndexFile::CheckHeader() {
  if (!IsValidPageNumber(FHeader.NextFreePage)) RaiseTableError(CAIRN_HEADERCORRUPT);
  for (int32_t Pos = 0; Pos <= LastIndexPos(); ++Pos) CheckDefinitionRules(Pos);
  CheckDefinitionRules(FullTextIndexPos);
}

// Returns false as soon as anything was wrong, even if it has been repaired, so true means that
// nothing was found. With VerifyOnly the problems are logged without the suffix on what was done,
// and the definitions keep their contents apart from the RemoveIndex flags.
bool TCairnIndexFile::RepairHeader(TCairnCursor* Cursor, bool VerifyOnly) {
  DefinitionsChanged();
  bool Result = true;
  auto Report = [&](const std::string& Message, std::string_view Suffix) {
    Result = false;
    std::string Text = Message;
    if (!VerifyOnly) Text += Suffix;
    if (FOwner != nullptr) FOwner->LogRepairMessage(Cursor, Text);
  };
  constexpr std::string_view Fixed = ", error fixed";
  constexpr std::string_view FieldRemoved = ", error fixed and field removed from index";

  if (!IsValidPageNumber(FHeader.NextFreePage)) Report("Invalid free index page pointer", Fixed);

  // Walks the key fields, reporting and (when repairing) removing the entries that cannot be
  // there; returns the number of sound entries and adds their key bytes to RunningSize.
  auto WalkKeyFields = [&](TCairnIndexDefinition& Definition, bool FullText,
                           uint32_t& RunningSize) -> int32_t {
    int32_t Walked = 0;
    std::size_t I = 0;
    while (I < MaxIndexKeyFields) {
      const uint16_t FieldNum = Definition.KeyFields[I];
      // An entry of 0 that gets past this line is a hole with another field behind it.
      if (FieldNum == 0 && EndsKeyFields(Definition, I)) break;
      std::string Problem;
      if (FieldNum == 0) {
        Problem = "Invalid field number 0 in index " + Definition.IndexName;
      } else if (!FullText && FieldNum == RecordIDFieldNum) {
        RunningSize += RecordIDKeySize;
      } else if (!FullText && FieldNum == RecordHashFieldNum) {
        RunningSize += RecordHashKeySize;
      } else if (const TCairnFieldDefinition* Field = FindField(FieldNum); Field == nullptr) {
        Problem =
            "Invalid field number " + IntegerToText(FieldNum) + " in index " + Definition.IndexName;
      } else if (FullText && !IsFullTextFieldType(*Field)) {
        Problem = "Invalid field type " +
                  DataTypeToSQLTypeName(Field->DataType, Field->SubType, Field->DataSize,
                                        Field->Decimals) +
                  " in index " + Definition.IndexName;
      } else {
        RunningSize += uint32_t{GetFieldKeySize(*Field)} + 1;
      }
      // No message means the entry is sound, so it is counted and the walk moves on.
      if (Problem.empty()) {
        ++Walked;
        ++I;
        continue;
      }
      Report(Problem, FieldRemoved);
      // Both ways end with the same count. For 5, 0, 7, 0 verification steps over the hole and
      // counts 5 and 7; a repair closes the hole, looks at place 1 again and finds 7 there. Each
      // removal brings a zero in at the end, so the loop comes to a stop.
      if (VerifyOnly)
        ++I;
      else
        RemoveKeyField(Definition, I);  // the same place is looked at again
    }
    return Walked;
  };

  auto CheckCountAndPointers = [&](int32_t Pos, int32_t Walked) {
    TCairnIndexDefinition& Definition = FIndexDefinitions[Pos];
    // The count is compared with the sound entries only, so fields removed by the walk lower it
    // here as well.
    if (Definition.KeyFieldCount != Walked) {
      Report("Invalid key field count of " + IntegerToText(Definition.KeyFieldCount) +
                 " for index " + Definition.IndexName,
             Fixed);
      if (!VerifyOnly) Definition.KeyFieldCount = static_cast<uint8_t>(Walked);
    }
    if (!IsValidPageNumber(FHeader.RootPages[Pos]))
      Report("Invalid root page pointer for index " + Definition.IndexName, Fixed);
    if (!IsValidPageNumber(FHeader.DataRootPages[Pos]))
      Report("Invalid data root page pointer for index " + Definition.IndexName, Fixed);
  };

  for (int32_t Pos = 0; Pos <= LastIndexPos(); ++Pos) {
    TCairnIndexDefinition& Definition = FIndexDefinitions[Pos];
    // The flag is part of the stored definition. One left over from earlier would make the last
    // loop of a repair delete a sound index.
    Definition.RemoveIndex = false;
    if (Pos >= 1) {
      // Trimmed and in upper case for the tests only; repairs build on the name as stored.
      const std::string N = AnsiUpperCase(TrimText(Definition.IndexName));
      if (N.empty()) {
        Report("Invalid index name (blank) for index " + Definition.IndexName, Fixed);
        // The position in the name keeps several blank names apart, as in Repaired_Index2 and
        // Repaired_Index3.
        if (!VerifyOnly) Definition.IndexName = "Repaired_Index" + IntegerToText(Pos);
      } else if (!IsValidNameStart(N.front())) {
        Report("Invalid index name for index " + Definition.IndexName, Fixed);
        if (!VerifyOnly) Definition.IndexName = CutName("_" + Definition.IndexName);
      } else if (N.size() > MaxIndexNameLength) {
        Report("Invalid index name (too long) for index " + Definition.IndexName, Fixed);
        if (!VerifyOnly) Definition.IndexName = CutName(Definition.IndexName);
      }
      // Compares with the name as it was on entry. If positions 1 and 2 are both ByDate, a repair
      // makes the first _ByDate and then finds nothing wrong with the second. Verification renames
      // nothing and reports both.
      if (!N.empty()) {
        for (int32_t Other = 1; Other <= LastIndexPos(); ++Other) {
          if (Other == Pos || !SameText(TrimText(FIndexDefinitions[Other].IndexName), N)) continue;
          Report("Duplicate index name for index " + Definition.IndexName, Fixed);
          if (!VerifyOnly) Definition.IndexName = CutName("_" + Definition.IndexName);
        }
      }
    } else if (!Definition.IndexName.empty() || !Definition.KeyUnique ||
               Definition.KeyFields[0] == 0) {
      Report("Invalid primary index definition", Fixed);
      if (!VerifyOnly) {
        // Without a first key field there is nothing to keep, so the record ID index takes over.
        // Otherwise the key columns are kept and just the name and uniqueness are put right. This
        // comes before the walk, which then measures the new definition.
        if (Definition.KeyFields[0] == 0) {
          Definition = AutoPrimaryIndexDefinition();
        } else {
          Definition.IndexName.clear();
          Definition.KeyUnique = true;
        }
      }
    }

    uint32_t RunningSize = 0;
    // The walk comes first: the size tests below must see the key without the fields it rejected.
    const int32_t Walked = WalkKeyFields(Definition, false, RunningSize);
    const uint32_t PageLimit = KeySizePageLimit();
    // Verification reports what a repair would: an index found beyond saving gets no further
    // key size message either way.
    bool Removed = false;
    // A sum of 0 means that no usable field is left. The index is only marked here, since deleting
    // it now would shift the positions this loop is going through.
    if (RunningSize > MaxIndexKeySize || RunningSize == 0 || RunningSize > PageLimit) {
      Report("Invalid key size of " + IntegerToText(static_cast<int32_t>(RunningSize)) +
                 " for index " + Definition.IndexName,
             ", error fixed and index removed");
      Removed = true;
      if (!VerifyOnly) Definition.RemoveIndex = true;
    }
    if (!Removed) {
      // Keys that may repeat take NonUniqueKeyExtra bytes more than their fields. A field sum of
      // 16 is thus the full key size for a unique index, and 16 plus that extra for any other.
      const uint32_t Expected = RunningSize + (Definition.KeyUnique ? 0 : NonUniqueKeyExtra);
      if (Definition.KeySize != Expected) {
        Report("Invalid key size of " + IntegerToText(Definition.KeySize) + " for index " +
                   Definition.IndexName,
               Fixed);
        if (!VerifyOnly) Definition.KeySize = static_cast<uint16_t>(Expected);
      }
    }
    CheckCountAndPointers(Pos, Walked);
  }

  TCairnIndexDefinition& FullText = FIndexDefinitions[FullTextIndexPos];
  if (!SameText(FullText.IndexName, FullTextIndexName) || FullText.KeySize != FullTextKeySize ||
      FullText.KeyCompressionType != icFull || !FullText.NoKeyStatistics) {
    Report("Invalid index definition for index " + FullText.IndexName, Fixed);
    if (!VerifyOnly) {
      // The key fields are kept; just the four fixed values are restored, and the walk below then
      // looks at the fields.
      FullText.IndexName = FullTextIndexName;
      FullText.KeySize = FullTextKeySize;
      FullText.KeyCompressionType = icFull;
      FullText.NoKeyStatistics = true;
    }
  }
  // The walk needs somewhere to add its sum, but the full text key size does not depend on the
  // fields.
  uint32_t Unused = 0;
  CheckCountAndPointers(FullTextIndexPos, WalkKeyFields(FullText, true, Unused));

  if (!VerifyOnly) {
    // Runs from the last to the first because DeleteIndex moves later indexes down. Going upwards
    // with 2 and 3 marked, deleting 2 would bring 3 into its place, and the step to 3 would pass
    // it by. Position 0 does not disappear but falls back to the record ID index.
    for (int32_t Pos = LastIndexPos(); Pos >= 0; --Pos)
      if (FIndexDefinitions[Pos].RemoveIndex) DeleteIndex(Pos, true);
    // Done even when nothing was wrong, so a repair always leaves header and definitions marked
    // for writing.
    FHeader.VersionNum = CurrentTableVersion;
    FHeader.IsDirty = true;
    FIndexesAreDirty = true;
  }
  return Result;
}

// ---- Remote tables

void TCairnIndexFile::UnpackStaticTableInfo() {
  DefinitionsChanged();
  // Everything is decoded into local copies first. If an item has the wrong size or the count is
  // too high, the raise leaves the present header and definitions untouched.
  TCairnIndexHeader Header;
  Header.ReadFrom(std::span<const uint8_t, IndexHeaderSize>(ReplyItemOfSize(IndexHeaderSize)));
  // The count sets the bounds of the loop below and must be within the array before it is used.
  if (Header.IndexCount > MaxSecondaryIndexes) RaiseTableError(CAIRN_HEADERCORRUPT);
  std::array<TCairnIndexDefinition, IndexDefinitionCount> Definitions{};
  // The items must be taken in the order in which they were packed: header, primary, secondary
  // indexes, full text. A count of 2 means five items in all.
  for (int32_t Pos = 0; Pos <= Header.IndexCount; ++Pos)
    Definitions[Pos].ReadFrom(
        std::span<const uint8_t, IndexDefinitionSize>(ReplyItemOfSize(IndexDefinitionSize)));
  Definitions[FullTextIndexPos].ReadFrom(
      std::span<const uint8_t, IndexDefinitionSize>(ReplyItemOfSize(IndexDefinitionSize)));
  FHeader = Header;
  FIndexDefinitions = std::move(Definitions);
  // These definitions came in the reply, so there is nothing here to write back.
  FIndexesAreDirty = false;
}

// ---- Block cache

std::unique_ptr<TCairnBuffer> TCairnIndexFile::CreateBuffer() {
  return std::make_unique<TCairnPage>(this, this);
}

void TCairnIndexFile::RaiseBuffersCorrupt() {
  RaiseTableError(CAIRN_INDEXCORRUPT);
}

void TCairnIndexFile::RaiseIndexPageCorrupt() {
  RaiseTableError(CAIRN_INDEXCORRUPT);
}

void TCairnIndexFile::AddIOBlock() {
  // Moving the end takes in the page that GetNextFreePageNumber offers when the free list is
  // empty.
  FHeader.NextEndingPage = NextCounterValue(FHeader.NextEndingPage);
  FHeader.IsDirty = true;
}

// Turns the memory limit into a number of pages, held between 1 and the count limit. With 1000000
// bytes and a payload of 4083, 244 pages fit; a count limit of 200 lowers that to 200. Without a
// usable page size the count limit alone applies.
int32_t TCairnIndexFile::GetMaxBuffers() {
  const int64_t Count = EngineManager().MaxIndexBufferCount();
  const uint32_t Payload = BufferSize();
  const int64_t Buffers = Payload == 0 ? Count : EngineManager().MaxIndexBufferSize() / Payload;
  // The inner max keeps the upper bound from falling below 1, as std::clamp is undefined when its
  // bounds cross.
  return static_cast<int32_t>(std::clamp<int64_t>(Buffers, 1, std::max<int64_t>(Count, 1)));
}

int32_t TCairnIndexFile::TransactionBufferLimit() {
  // Pages of random inserts come back often: they stay in the cache longer than records. A
  // page in the cache takes up to about twice its size on the heap (its keys unpacked), and
  // one parked in the mapped temporary file comes back with a copy: more of either buys a large
  // transaction little time for much memory.
  return TransactionBlockLimit(GetMaxBuffers(), IndexPageSize(), 8 * 1024 * 1024, 16);
}

int64_t TCairnIndexFile::ParkedMemoryLimit() {
  // Uses the same figures as TransactionBufferLimit; change the two together so that cached and
  // parked pages stay in proportion.
  return ParkedByteLimit(GetMaxBuffers(), IndexPageSize(), 8 * 1024 * 1024, 16);
}

uint32_t TCairnIndexFile::IOBlockSize() const {
  return IndexPageSize();
}

uint32_t TCairnIndexFile::BufferSize() const {
  const uint32_t PageSize = IndexPageSize();
  // Cannot wrap, because IndexPageSize returns either 0 or more than the header size. A page of
  // 4096 bytes gives 4083.
  return PageSize == 0 ? 0 : PageSize - TCairnPageHeader::Size;
}

uint32_t TCairnIndexFile::IOBlocksUsed() const {
  // Pages are numbered from 1 up to just before the ending page, so an ending page of 9 means 8 in
  // use. A zero or negative value from a damaged header gives 0 instead of a huge unsigned number.
  return FHeader.NextEndingPage > 1 ? static_cast<uint32_t>(FHeader.NextEndingPage - 1) : 0;
}

// ---- Pages

uint32_t TCairnIndexFile::IndexPageSize() const {
  // Kept signed until it is tested, so a negative size is refused instead of turning into a large
  // unsigned one. Without an owner the size is 0, which the sizes derived from it treat as no
  // pages.
  const int32_t PageSize = FOwner != nullptr ? FOwner->IndexPageSize() : 0;
  // A size the pages cannot be addressed with reads as none; opening refuses it.
  if (PageSize <= static_cast<int32_t>(TCairnPageHeader::Size) || PageSize > MaxIndexPageSize)
    return 0;
  return static_cast<uint32_t>(PageSize);
}

TCairnPageKeyAttributes TCairnIndexFile::IndexPageKeyAttributes(int32_t DefinitionPos) const {
  // Unlike CheckIndexPos this raises nothing: a position outside the array gets default
  // attributes, and the caller has to cope with them.
  if (DefinitionPos < 0 || DefinitionPos >= IndexDefinitionCount) return {};
  const TCairnIndexDefinition& Definition = FIndexDefinitions[DefinitionPos];
  TCairnPageKeyAttributes Attributes;
  Attributes.KeySize = Definition.KeySize;
  Attributes.KeyUnique = Definition.KeyUnique;
  Attributes.KeyCompressionType = Definition.KeyCompressionType;
  Attributes.NoKeyStatistics = Definition.NoKeyStatistics;
  return Attributes;
}

void TCairnIndexFile::DecipherIndexPage(std::span<uint8_t> Page) {
  DecipherUnit(Page);
}

void TCairnIndexFile::EncipherIndexPage(std::span<uint8_t> Page) {
  EncipherUnit(Page);
}

}  // namespace cairn

// Record writing of the cursor: field writes, new records with their defaults, validity checks,
// AUTOINC values, RecordIDs and the record hash, then appends, modifies and deletes that keep
// every index, the full-text index, the BLOB chains, the free chain and the header stamps right
// in one pass under the table's write lock, with the engine's triggers and error events around
// them.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "engine/cursor/btree.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/read_access.h"
#include "engine/cursor/record_values.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_events.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/scope_exit.h"

namespace cairn {

namespace {

// The greatest key a deferred index holds, kept in place: every append behind it replaces it
// with a key of the same size.
void KeepGreatestKey(std::vector<uint8_t>& Greatest, std::span<const uint8_t> Key) {
  if (Greatest.size() == Key.size())
    std::memcpy(Greatest.data(), Key.data(), Key.size());
  else
    Greatest.assign(Key.begin(), Key.end());
}

inline constexpr uint8_t LockProtocolPessimistic = 0;
// The most bytes of deferred keys held before they go in.
inline constexpr size_t DeferredKeysLimit = size_t{4} << 20;

std::atomic<bool> KeysDeferrable{true};
// A unique key out of the order of those held before it, with fewer than this many held since
// the last time, ends its index's deferral.
inline constexpr size_t FewHeldKeys = 16;

// Puts entries in the order of their numbers: a byte at a time from the lowest, each pass keeping
// the order of the one before, and a pass skipped where every number has the same byte (the
// leading bytes of keys often do). Few entries go by a plain sort.
void SortByPrefix(std::vector<std::pair<uint64_t, uint32_t>>& Entries) {
  const size_t count = Entries.size();
  if (count < 256) {
    std::sort(Entries.begin(), Entries.end());
    return;
  }
  std::vector<std::pair<uint64_t, uint32_t>> sorted(count);
  for (int shift = 0; shift < 64; shift += 8) {
    std::array<size_t, 256> at{};
    for (const auto& entry : Entries) ++at[(entry.first >> shift) & 0xFF];
    if (at[(Entries.front().first >> shift) & 0xFF] == count) continue;
    size_t next = 0;
    for (size_t& slot : at) next += std::exchange(slot, next);
    for (const auto& entry : Entries) sorted[at[(entry.first >> shift) & 0xFF]++] = entry;
    Entries.swap(sorted);
  }
}

}  // namespace

// ---- Field values

TCairnDefinitionErrors TCairnCursor::DefinitionErrors() const {
  TCairnEngineManager& engine =
      FTableManager != nullptr ? FTableManager->Engine() : GetEngineManager();
  return TCairnDefinitionErrors(engine, ProperTableName(), ProperDatabaseName());
}

std::vector<TCairnFieldDefinition> TCairnCursor::PhysicalFieldList() const {
  std::vector<TCairnFieldDefinition> fields;
  if (FTableManager == nullptr) return fields;
  const uint16_t count = FTableManager->FieldCount();
  fields.reserve(count);
  for (int32_t i = 1; i <= count; ++i) {
    if (const TCairnFieldDefinition* f = FTableManager->GetFieldDefinitionByPos(i))
      fields.push_back(*f);
  }
  return fields;
}

void TCairnCursor::CheckRecordBuffer(std::span<const uint8_t> RecordBuffer) const {
  if (RecordBuffer.size() < FRecordSize)
    throw Exception("Record buffer of " + std::to_string(RecordBuffer.size()) +
                    " bytes for records of " + std::to_string(FRecordSize) + " bytes");
}

void TCairnCursor::PutFieldTo(const TCairnFieldDefinition& Field, std::span<uint8_t> RecordBuffer,
                              std::optional<std::span<const uint8_t>> FieldBuffer,
                              bool BlobEmpty) {
  if (Field.FieldNum == RecordIDFieldNum || Field.FieldNum == RecordHashFieldNum) return;
  if (FieldBuffer)
    PutFieldValue(Field, RecordBuffer, *FieldBuffer, {FLocaleID, FSuppressFieldTrimming}, BlobEmpty);
  else
    PutFieldNull(Field, RecordBuffer);
}

void TCairnCursor::PutField(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                            std::optional<std::span<const uint8_t>> FieldBuffer,
                            bool WriteToExpressions, bool BlobEmpty) {
  TCairnFieldDefinition* field = GetFieldDefinition(FieldNum);
  if (field == nullptr) RaiseCursorError(CAIRN_OUTOFRANGE, std::to_string(FieldNum));
  // Calculated fields are the evaluator's to write.
  if (field->ExpressionField && !WriteToExpressions) return;
  PutFieldTo(*field, RecordBuffer, FieldBuffer, BlobEmpty);
  if (!field->ExpressionField) CalculateFields(RecordBuffer);
}

void TCairnCursor::PutPhysicalField(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                                    std::optional<std::span<const uint8_t>> FieldBuffer,
                                    bool BlobEmpty) {
  TCairnFieldDefinition* field = GetPhysicalFieldDefinition(FieldNum);
  if (field == nullptr) RaiseCursorError(CAIRN_OUTOFRANGE, std::to_string(FieldNum));
  PutFieldTo(*field, RecordBuffer, FieldBuffer, BlobEmpty);
  CalculateFields(RecordBuffer);
}

void TCairnCursor::InitRecord(std::span<uint8_t> RecordBuffer) {
  const size_t size = std::min<size_t>(RecordBuffer.size(), FRecordSize);
  std::fill(RecordBuffer.begin(), RecordBuffer.begin() + static_cast<std::ptrdiff_t>(size),
            uint8_t{0});
  if (!FHasDefaultValues) return;
  CheckRecordBuffer(RecordBuffer);
  InitRecordValues(PhysicalFieldList(), RecordBuffer.first(FRecordSize),
                   {FLocaleID, FSuppressFieldTrimming});
}

void TCairnCursor::CheckRecordValidity(std::span<const uint8_t> RecordBuffer) {
  CheckRecordBuffer(RecordBuffer);
  CheckRecordValues(DefinitionErrors(), PhysicalFieldList(), RecordBuffer, FLocaleID);
}

void TCairnCursor::SetAutoIncFields(std::span<uint8_t> RecordBuffer, bool Increment) {
  TCairnTableManager& table = *FTableManager;
  const uint16_t count = table.FieldCount();
  for (int32_t i = 1; i <= count; ++i) {
    const TCairnFieldDefinition* field = table.GetFieldDefinitionByPos(i);
    if (field == nullptr || !IsAutoIncField(*field)) continue;
    std::array<uint8_t, 4> value{};
    const bool blank = GetFieldValue(*field, RecordBuffer, value);
    int32_t number;
    std::memcpy(&number, value.data(), 4);
    if (!Increment) {
      if (!blank) continue;
      number = NextAutoIncValue(table.GetLastAutoIncID());
      std::memcpy(value.data(), &number, 4);
      PutFieldValue(*field, RecordBuffer, value, {});
    } else if (!blank) {
      table.SetLastAutoIncID(AutoIncValueAfterInsert(table.GetLastAutoIncID(), number));
      Session().FSessionLastAutoInc = table.GetLastAutoIncID();
    }
  }
}

void TCairnCursor::RaiseAutoIncCounter(std::span<const uint8_t> OldRecord,
                                       std::span<const uint8_t> NewRecord) {
  TCairnTableManager& table = *FTableManager;
  const uint16_t count = table.FieldCount();
  for (int32_t i = 1; i <= count; ++i) {
    const TCairnFieldDefinition* field = table.GetFieldDefinitionByPos(i);
    if (field == nullptr || !IsAutoIncField(*field)) continue;
    std::array<uint8_t, 4> before{}, after{};
    const bool wasBlank = GetFieldValue(*field, OldRecord, before);
    if (GetFieldValue(*field, NewRecord, after) || (!wasBlank && before == after)) continue;
    int32_t number;
    std::memcpy(&number, after.data(), 4);
    table.SetLastAutoIncID(AutoIncValueAfterInsert(table.GetLastAutoIncID(), number));
  }
}

void TCairnCursor::SetRecordID(std::span<uint8_t> RecordBuffer, bool Increment) {
  TCairnTableManager& table = *FTableManager;
  if (!Increment) {
    if (FSuppressRecordIDs) return;
    // The keys of non-unique indexes end with the RecordID, so a RecordID must never be handed
    // out twice: once the counter is exhausted the table takes no more records.
    if (table.GetLastRecordID() == INT32_MAX) RaiseCursorError(CAIRN_TABLEFULL);
    PutRecordIDOf(RecordBuffer, std::max(table.GetLastRecordID(), 0) + 1);
    return;
  }
  table.SetLastRecordID(std::max(table.GetLastRecordID(), GetRecordIDOf(RecordBuffer)));
}

TMD5Digest TCairnCursor::CalcRecordHash(std::span<const uint8_t> RecordBuffer) {
  // Without BLOB fields the whole field area is hashed: no definition needs looking at. A
  // temporary result leaves its hidden columns out (DISTINCT and the set operations compare what
  // the caller sees); a result kept under a name is a table like any other and is hashed as
  // every cursor that reads it later hashes it.
  if (FTableManager->BlobFieldCount() == 0 && (!FResultSet || !FTemporary))
    return CalcRecordHashOf({}, RecordBuffer, FTableManager->RecordSize(), true);
  return CalcRecordHashBy(HashLayout(), RecordBuffer, FHashScratch);
}

const TCairnRecordHashLayout& TCairnCursor::HashLayout() {
  const TCairnTableManager& table = *FTableManager;
  const THashLayoutSource source{&table, table.DataFile().DefinitionStamp(), table.RecordSize()};
  if (source != FHashLayoutSource) {
    FHashLayout = RecordHashLayout(PhysicalFieldList(), table.RecordSize());
    FHashLayoutSource = source;
  }
  return FHashLayout;
}

// ---- The write frame

// Takes the table write lock (inside a transaction only the change check) and the record lock of
// the write, and gives both back on every path. A write that fails after its first change,
// outside a transaction, drops the table's dirty buffers and re-reads the headers before the lock
// goes, so that no half-written record reaches the disk. An exclusive cursor keeps its earlier
// writes in the cache; they are written out before a write makes its first change, so that the
// buffers dropped after a failure are the failed write's alone.
class TCairnCursor::TWriteScope {
 public:
  explicit TWriteScope(TCairnCursor& Cursor) : FCursor(Cursor), FTable(*Cursor.FTableManager) {
    FInTransaction = FTable.InTransaction();
    if (FInTransaction) {
      FCursor.CheckForChanges();
    } else {
      // A read lock left from a cache miss outside a read operation would hold off our own
      // write lock; read locks do not nest, so it is simply given back.
      FCursor.ReadUnlockTable();
      FCursor.WriteLockTable();
      FWriteLocked = true;
    }
  }
  ~TWriteScope() {
    if (FChanged && !FFlushed && !FInTransaction && std::uncaught_exceptions() > FExceptions) {
      try {
        FTable.FreeBuffers(false, true, true);
        FCursor.SynchLastUpdateStamps();
      } catch (...) {
        // The write's own failure is the one to report.
      }
    }
    try {
      if (FRecordLock != 0) FCursor.UnlockRecord(FRecordLock, true);
    } catch (...) {
    }
    try {
      if (FWriteLocked) FCursor.WriteUnlockTable();
    } catch (...) {
    }
  }
  TWriteScope(const TWriteScope&) = delete;
  TWriteScope& operator=(const TWriteScope&) = delete;

  // Exclusive tables take no record locks; a record this session holds already stays as it is.
  void LockRecord(int32_t RecordNumber, bool AppendedAtEnd = false) {
    if (FCursor.FExclusive || FCursor.FMarkedReadOnly || FTable.RecordIsLocked(RecordNumber)) return;
    // A transaction's append into a slot run reserved already: the lock and its release would
    // only put the record among the transaction's locks. Taken so unless a record-lock trigger
    // wants to see the pair, or the change check done above may be skipped (then the lock's
    // own check runs).
    if (AppendedAtEnd && FInTransaction && !FCursor.FNoCursorChangeDetection &&
        (FCursor.FSuppressTriggers || !FTable.Engine().Events().OnRecordLockTrigger()) &&
        FTable.KeepAppendedRecordLock(RecordNumber))
      return;
    FCursor.LockRecord(RecordNumber, AppendedAtEnd);
    FRecordLock = RecordNumber;
  }
  void Changing() {
    if (!FChanged && !FInTransaction && FCursor.FExclusive && !FCursor.FHoldingWrites)
      FTable.FlushBuffers(false, false, false, false, false);
    FChanged = true;
  }
  void Flushed() { FFlushed = true; }

 private:
  TCairnCursor& FCursor;
  TCairnTableManager& FTable;
  int FExceptions = std::uncaught_exceptions();
  bool FInTransaction = false;
  bool FWriteLocked = false;
  bool FChanged = false;
  bool FFlushed = false;
  int32_t FRecordLock = 0;
};

void TCairnCursor::RunRecordWrite(uint8_t ErrorType, int32_t RecordNumber,
                                  std::span<uint8_t> RecordBuffer,
                                  const std::function<void()>& BeforeTrigger,
                                  const std::function<void()>& Change) {
  if (FSuppressTriggers) {
    Change();
    return;
  }
  FTableManager->Engine().Events().RunRecordChange(ErrorType, &Session(), &FDatabaseManager, this,
                                                   RecordNumber, RecordBuffer, BeforeTrigger,
                                                   Change);
}

void TCairnCursor::FireRecordTrigger(uint8_t TriggerType, int32_t RecordNumber,
                                     std::span<uint8_t> RecordBuffer,
                                     std::span<uint8_t> OldRecordBuffer) {
  if (FSuppressTriggers) return;
  FTableManager->Engine().Events().Trigger(TriggerType, &Session(), &FDatabaseManager, this,
                                           RecordNumber, RecordBuffer, OldRecordBuffer);
}

const std::vector<TCairnIndexKey>& TCairnCursor::WriteKeys() {
  const TCairnTableManager& table = *FTableManager;
  const TWriteKeysSource source{&table,         table.DataFile().DefinitionStamp(),
                                table.IndexFile().DefinitionStamp(),
                                table.IndexCount(), FLocaleID, FCharMap};
  if (source == FWriteKeysSource && !FWriteKeys.empty()) return FWriteKeys;
  FWriteTrees.clear();
  FWriteKeys.clear();
  FWriteKeysSource = {};
  const int32_t last = std::min<int32_t>(source.IndexCount, MaxSecondaryIndexes);
  FWriteKeys.reserve(static_cast<size_t>(last) + 1);
  FWriteKeysWithRecordID = 0;
  for (int32_t pos = 0; pos <= last; ++pos) {
    FWriteKeys.push_back(KeyLayer(static_cast<uint8_t>(pos)));
    if (const TCairnIndexDefinition* definition = GetIndexDefinition(static_cast<uint8_t>(pos))) {
      const auto fields =
          std::span(definition->KeyFields)
              .first(std::min<size_t>(definition->KeyFieldCount, definition->KeyFields.size()));
      if (std::find(fields.begin(), fields.end(), RecordIDFieldNum) != fields.end())
        FWriteKeysWithRecordID |= uint64_t{1} << pos;
    }
  }
  // The trees refer to the key layers, which stay where they are until the next rebuild.
  for (const TCairnIndexKey& keys : FWriteKeys)
    FWriteTrees.push_back(std::make_unique<TCairnBTree>(FTableManager->IndexFile(), keys, this));
  FWriteKeysSource = source;
  return FWriteKeys;
}

std::span<const TCairnFieldDefinition> TCairnCursor::ChangeCheckFields() {
  if (FTableManager == nullptr) return {};
  TCairnTableManager& table = *FTableManager;
  const THashLayoutSource source{&table, table.DataFile().DefinitionStamp(), table.RecordSize()};
  if (source != FChangeCheckSource) {
    FChangeCheckFields.clear();
    for (int32_t i = 1; i <= table.FieldCount(); ++i) {
      const TCairnFieldDefinition* f = table.GetFieldDefinitionByPos(i);
      if (f != nullptr && f->DataType == dtBlob && !f->ExpressionField)
        FChangeCheckFields.push_back(*f);
    }
    FChangeCheckSource = source;
  }
  return FChangeCheckFields;
}

std::span<uint8_t> TCairnCursor::WriteKeyBuffer() {
  if (FWriteKeyBuffer.size() != TempKeyBufferSize) FWriteKeyBuffer.assign(TempKeyBufferSize, 0);
  return FWriteKeyBuffer;
}

TCairnRecordHandle TCairnCursor::FetchStoredRecord(int32_t RecordNumber) {
  TCairnRecordHandle record;
  for (int attempt = 0; attempt < 2 && !record; ++attempt)
    record = FTableManager->DataFile().PinRecord(this, static_cast<uint32_t>(RecordNumber), false,
                                                 READ_DIRECTION_NONE, FCachedUpdates);
  if (!record) RaiseCursorError(CAIRN_READERR);
  return record;
}

void TCairnCursor::ReReadCurrentRecord() {
  if (PhysicalRecordNumber() < 1 || !FCurrentRecord) return;
  TCairnRecordHandle stored = FetchStoredRecord(PhysicalRecordNumber());
  FCurrentRecord->Copy(*stored);
  FCurrentRecord->SetSize(FRecordSize);
}

// The old image stays while the attempt runs (a retry compares with it again); a finished write
// clears it.
void TCairnCursor::FinishWrite(bool RefreshFilter, std::span<const uint8_t> OldImage, bool Deleted,
                               const TCairnInsertedKey& Appended, bool AnswersUnchanged) {
  if (!RefreshFilter) return;
  // Only the written record changed: its bits and key-list entry follow, nothing is rescanned.
  // The stored record's own number: an append's position on the index pages is not yet known.
  const int32_t number = static_cast<int32_t>(FCurrentRecord->Number());
  if (Deleted)
    RefreshRangeAndFilterDelete(number, OldImage);
  else
    FFilters->RefreshRangeAndFilterUpdate(number, FCurrentRecord->Data(), OldImage,
                                          AnswersUnchanged);
  if (Appended.Page != 0 && TakeAppendedPosition(Appended)) return;
  // A record rewritten where it lies (a modify: the old image comes along) that its bits,
  // brought up to date above, still show: in physical order the search for the nearest visible
  // record would find this one again. So it would without a filter or range: every record in
  // use is visible then.
  if (!Deleted && !OldImage.empty() && IsPhysicalNavigation() && !FBOF && !FEOF &&
      number == FCurRecordNumber &&
      ((!FFilters->AnyFilterActive() && !FRangeInEffect) ||
       (FFilters->VisibleBitKnown(number) && FFilters->VisibleBit(number)))) {
    FSequenceNumber = 0;
    return;
  }
  RepositionCurrentRecord();
}

bool TCairnCursor::TakeAppendedPosition(const TCairnInsertedKey& Appended) {
  // FindKey's own work in this case, bar the search: no range or filter can hide the entry, no
  // end flag needs keeping, and the lower-key counts give the sequence number.
  if (IsPhysicalNavigation() || !FIndexKey.HasIndex() || FIndexKey.IsFullTextIndex() ||
      FIndexKey.NoKeyStatistics() || FFiltersInEffect || FRangeInEffect || FilterKeysInUse() ||
      FBOF || FEOF || !FCurrentRecord || !FCurrentPage || FCurRecordNumber < 1 ||
      !HasVisibleRecords())
    return false;
  TCairnPageHandle page;
  if (!GetPage(Appended.Page, page)) return false;
  if (!page->IsLeafPage() || page->KeySize() != KeySize() || Appended.KeyCounter < 1 ||
      Appended.KeyCounter > page->NumberOfKeys() ||
      page->GetRecordNumber(Appended.KeyCounter) != FCurRecordNumber)
    return false;
  ResetSequenceBounds();
  // Appends in a row would each copy a leaf that the next append replaces: the cursor keeps the
  // leaf's number and its entry, and a step reads the leaf again by number.
  const std::span<const uint8_t> key = page->GetKey(Appended.KeyCounter);
  FDeferredKey.assign(key.begin(), key.end());
  FDeferredRecordNumber = FCurRecordNumber;
  FCurrentPage->Initialize(IndexPos());
  FCurrentPage->SetNumber(page->Number());
  FCurrentPageFresh = false;
  FCurrentPageDeferred = true;
  FCurKeyCounter = Appended.KeyCounter;
  FSequenceNumber = Appended.SequenceNumber;
  page.Release();
  // The current record is the one just stored; read back, it would carry its own number as the
  // original one (a copy of a record number keeps that one in the table).
  if (FCachedUpdates)
    RefreshCurrentRecord(DirectionNone);
  else if (FCurrentRecord->Status() != RecordStatusDeleted)
    FCurrentRecord->SetOriginalNumber(FCurRecordNumber);
  VerifyCurrentRecord(DirectionNone);
  return true;
}

// ---- Appends

void TCairnCursor::CheckWritable() const {
  CheckNotReadOnly();
  // A cursor made but never opened (a server's, before its open request) has no table to write.
  if (!IsRemote() && FTableManager == nullptr) throw Exception("The cursor is not open");
}

void TCairnCursor::AppendRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter,
                                bool SetRecordHash, bool SkipKeyChecks, bool SkipAutoInc,
                                bool CopyRecordNo) {
  CheckWritable();
  CheckRecordBuffer(RecordBuffer);
  if (IsRemote()) {
    RemoteWriteWithBlobs(REQUEST_APPENDRECORD, RecordBuffer, [&](TCairnRequestBuilder& R) {
      R.Pack(RecordForServer(RecordBuffer));
      R.PackBoolean(RefreshFilter);
    });
    if (BlobFieldCount() > 0) FreeAllBlobs(false, true);
    return;
  }
  // Without triggers nothing runs around the append: no function objects are made for it.
  if (FSuppressTriggers) {
    DoAppendRecord(RecordBuffer, RefreshFilter, SetRecordHash, SkipKeyChecks, SkipAutoInc,
                   CopyRecordNo);
    ClearLastRecord();
    return;
  }
  // The arguments in one place, so that each step below captures two pointers and fits in its
  // function object without a heap block on every append.
  const struct {
    std::span<uint8_t> Record;
    bool RefreshFilter, SetRecordHash, SkipKeyChecks, SkipAutoInc, CopyRecordNo;
  } args{RecordBuffer, RefreshFilter, SetRecordHash, SkipKeyChecks, SkipAutoInc, CopyRecordNo};
  RunRecordWrite(
      ErrorOnInsert, -1, RecordBuffer,
      [this, &args] {
        FLastRecord->Initialize(0);
        FLastRecord->SetSize(FRecordSize);
        FireRecordTrigger(TriggerBeforeInsert, -1, args.Record, FLastRecord->Data());
      },
      [this, &args] {
        DoAppendRecord(args.Record, args.RefreshFilter, args.SetRecordHash, args.SkipKeyChecks,
                       args.SkipAutoInc, args.CopyRecordNo);
        ClearLastRecord();
      });
}

void TCairnCursor::DoAppendRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter,
                                  bool SetRecordHash, bool SkipKeyChecks, bool SkipAutoInc,
                                  bool CopyRecordNo) {
  if (!RefreshFilter) FFilters->MarkBitsStale();
  TCairnTableManager& table = *FTableManager;
  {
    TWriteScope scope(*this);
    const int32_t number = table.GetNextFreeRecordNumber();
    PutRecordNoOf(FLastRecord->Data(), number);
    scope.LockRecord(number, number > static_cast<int64_t>(table.PhysicalRecordsUsed()));

    std::span<uint8_t> scratch = FScratchRecord->Data();
    std::copy_n(RecordBuffer.begin(), FRecordSize, scratch.begin());
    FScratchRecord->SetNumber(static_cast<uint32_t>(number));
    if (!CopyRecordNo) PutRecordNoOf(scratch, 0);
    const bool autoInc = FHasAutoIncFields && !FKeepAutoIncValues;
    if (!SkipAutoInc && autoInc) SetAutoIncFields(scratch, false);
    if (FHasValidityChecks) CheckRecordValidity(scratch);
    SetRecordID(scratch, false);
    if (SetRecordHash) {
      const TMD5Digest hash = CalcRecordHash(scratch);
      std::copy(hash.begin(), hash.end(), scratch.begin() + RecordHeaderOffsets::RecordHash);
    }

    const std::vector<TCairnIndexKey>& keys = WriteKeys();
    const std::span<uint8_t> key = WriteKeyBuffer();
    // Which unique keys are checked: all but those of a result that end in the RecordID just
    // handed out, which no stored key can equal, and those of a deferred index that sort behind
    // every key it has and holds.
    uint64_t checked = 0;
    // The keys the checks worked out, which the inserts take again: nothing the append changes
    // after its checks is part of a key.
    uint64_t known = 0;
    if (!SkipKeyChecks) {
      // Each unique index's insert below takes again the path its check found.
      for (size_t i = 0; i < keys.size(); ++i) {
        const TCairnIndexKey& k = keys[i];
        if (!k.KeyUnique() || KeyHoldsNewRecordID(k)) continue;
        if (FCheckedKeys.size() <= i) FCheckedKeys.resize(keys.size());
        std::vector<uint8_t>& checkedKey = FCheckedKeys[i];
        checkedKey.resize(k.KeySize());
        k.GetKeyValues(scratch, checkedKey);
        known |= uint64_t{1} << i;
        const std::span<const uint8_t> value = checkedKey;
        if (TDeferredIndex* held = DeferredIndex(i)) {
          if (held->Greatest.empty() || k.CompareKeys(held->Greatest, value, k.KeySize()) < 0)
            continue;
          // The tree answers once it has every key. Keys that fall out of order again and again
          // would send a few held keys in each time: the index takes them one by one from then.
          const bool few = held->Keys.size() < FewHeldKeys * (size_t{k.KeySize()} + 4);
          InsertHeldKeys(*held);
          if (few) EndDeferral(i);
        }
        checked |= uint64_t{1} << i;
        TCairnBTree& tree = *FWriteTrees[i];
        if (tree.SeekForInsert(value, RefreshFilter && k.IndexPos() == IndexPos()))
          tree.RaiseDuplicateKey();
      }
    }

    scope.Changing();
    // Handed back once: before the flush, which writes only released buffers, or when the write
    // fails.
    TCairnRecordHandle record = table.DataFile().PinNewRecord(this);
    if (!record) record = table.DataFile().PinNewRecord(this);
    if (!record) RaiseCursorError(CAIRN_READERR);
    const int32_t taken = static_cast<int32_t>(record->Number());
    if (taken != number) {
      // Another writer's append took the slot between our look and our take: use the one given.
      FScratchRecord->SetNumber(static_cast<uint32_t>(taken));
    }
    TScopeExit blobHandles([this] { ClearWriteBlobHandles(); });
    if (table.BlobFieldCount() > 0) {
      SetWriteBlobHandles(scratch, true);
      CopyBlobBlocks(record->Data(), scratch, true);
    }
    record->CopyBuffer(scratch);
    if (FCachedUpdates)
      record->SetStatus(RecordStatusCachedUpdate);
    else
      record->SetStatus(RecordStatusInUse);
    // A record inserted in a cache table has no number in the real table.
    record->SetOriginalNumber(CopyRecordNo ? GetRecordNoOf(scratch) : FCachedUpdates ? 0 : taken);
    record->SetIsDirty(true);

    table.IncRecordCount();
    if (autoInc) SetAutoIncFields(record->Data(), true);
    SetRecordID(record->Data(), true);

    FAppendedKey = {};
    for (size_t i = 0; i < keys.size(); ++i) {
      const TCairnIndexKey& k = keys[i];
      // An index left empty takes every key when it is built: its key is not even made now.
      if (IndexUnbuilt(static_cast<uint8_t>(i))) continue;
      std::span<const uint8_t> value;
      if ((known >> i & 1) != 0) {
        value = FCheckedKeys[i];
      } else {
        k.GetKeyValues(record->Data(), key);
        value = key.first(k.KeySize());
      }
      const bool repositions = RefreshFilter && k.IndexPos() == IndexPos();
      TDeferredIndex* held = DeferredIndex(i);
      const bool behind =
          held != nullptr &&
          (held->Greatest.empty() || k.CompareKeys(held->Greatest, value, k.KeySize()) < 0);
      if (held != nullptr && repositions) {
        // An append that repositions the cursor on a deferred index finds every key there; its
        // tree changed since the check, so the insert searches afresh.
        InsertHeldKeys(*held);
        checked &= ~(uint64_t{1} << i);
      } else if (held != nullptr && (checked >> i & 1) == 0) {
        held->InOrder = held->InOrder && behind;
        if (behind) KeepGreatestKey(held->Greatest, value);
        // The key and its record number, in one growth of the held keys.
        const size_t at = held->Keys.size();
        held->Keys.resize(at + value.size() + 4);
        std::memcpy(held->Keys.data() + at, value.data(), value.size());
        std::memcpy(held->Keys.data() + at + value.size(), &taken, 4);
        FDeferredBytes += value.size() + 4;
        continue;
      }
      if (behind) KeepGreatestKey(held->Greatest, value);
      // Where the key went serves only the refresh of the cursor's position.
      FWriteTrees[i]->InsertKey(value, taken, repositions ? &FAppendedKey : nullptr,
                                (checked >> i & 1) != 0);
    }
    InsertTextIndexKeys(record->Data());
    if (FDeferredBytes >= DeferredKeysLimit)
      for (TDeferredIndex& index : FDeferredIndexes) InsertHeldKeys(index);

    bool blobsWritten = false;
    if (table.BlobFieldCount() > 0) {
      UpdateBlobBlocks(record->Data(), true, true);
      UpdateBlobSignatures(record->Data(), true);
      blobsWritten = SaveBlobBuffers();
      UpdateBlobBlocks(record->Data(), false, true);
      FreeAllBlobs(false);
    }

    FCurrentRecord->Copy(*record);
    FCurrentRecord->SetSize(FRecordSize);
    FCurRecordNumber = taken;
    PutRecordNoOf(RecordBuffer, taken);
    record.Release();

    // Held writes raise the headers' stamps once, as the hold ends: nobody else sees the table.
    if (FHoldingWrites && !IsRemote())
      FHeldStamps |= HeldDataStamp | HeldIndexStamp | (blobsWritten ? HeldBlobStamp : 0);
    else
      FlushBuffers(false, false, true, true, blobsWritten);
    scope.Flushed();
    FireRecordTrigger(TriggerAfterInsert, taken, FCurrentRecord->Data(), FLastRecord->Data());
  }
  // Only this append's own insert says where its key went, and only while nothing could have
  // changed the index since: an after-insert trigger may have written to the table.
  const TCairnInsertedKey appended = std::exchange(FAppendedKey, {});
  const bool triggered =
      !FSuppressTriggers && static_cast<bool>(table.Engine().Events().OnTrigger());
  FinishWrite(RefreshFilter, {}, false, triggered ? TCairnInsertedKey{} : appended);
}

bool TCairnCursor::KeyHoldsNewRecordID(const TCairnIndexKey& Key) {
  if (!FResultSet || !FTemporary || FSuppressRecordIDs) return false;
  return Key.IndexPos() < 64 && (FWriteKeysWithRecordID >> Key.IndexPos() & 1) != 0;
}

void TCairnCursor::EndDeferral(std::size_t Position) {
  std::erase_if(FDeferredIndexes, [&](const TDeferredIndex& Index) {
    if (Index.Position != Position) return false;
    FDeferredBytes -= std::min(FDeferredBytes, Index.Keys.size());
    return true;
  });
}

TCairnCursor::TDeferredIndex* TCairnCursor::DeferredIndex(std::size_t Position) {
  for (TDeferredIndex& index : FDeferredIndexes)
    if (index.Position == Position) return &index;
  return nullptr;
}

void TCairnCursor::SetIndexKeysDeferrable(bool Value) {
  KeysDeferrable = Value;
}

bool TCairnCursor::IndexKeysDeferrable() {
  return KeysDeferrable;
}

bool TCairnCursor::DeferIndexKeys(uint8_t Position) {
  if (!FHoldingWrites || !KeysDeferrable || Position > FTableManager->IndexCount() ||
      Position > MaxSecondaryIndexes)
    return false;
  if (DeferredIndex(Position) != nullptr) return true;
  const std::vector<TCairnIndexKey>& keys = WriteKeys();
  if (Position >= keys.size()) return false;
  TDeferredIndex index;
  index.Position = Position;
  index.Greatest = FWriteTrees[Position]->LastKey();
  FDeferredIndexes.push_back(std::move(index));
  return true;
}

void TCairnCursor::InsertHeldKeys(TDeferredIndex& Index) {
  const std::vector<TCairnIndexKey>& keys = WriteKeys();
  if (Index.Position >= keys.size()) throw Exception("The deferred index is gone");
  const TCairnIndexKey& k = keys[Index.Position];
  const std::vector<uint8_t>& held = Index.Keys;
  const size_t size = k.KeySize(), stride = size + 4;
  const size_t count = held.size() / stride;
  const auto entry = [&](size_t n) {
    return std::span<const uint8_t>(held).subspan(n * stride, size);
  };
  // Keys of a non-unique index end in the RecordID, those of a unique one deferred are unique:
  // no two are equal.
  std::vector<uint32_t> order;
  if (!Index.InOrder) {
    order.resize(count);
    if (k.Bytewise()) {
      // Keys that order as their bytes sort by their first eight bytes read as one number; only
      // ties compare the rest.
      std::vector<std::pair<uint64_t, uint32_t>> prefixed(count);
      for (uint32_t n = 0; n < count; ++n) {
        uint64_t prefix = 0;
        std::memcpy(&prefix, held.data() + n * stride, std::min<size_t>(size, 8));
        prefixed[n] = {__builtin_bswap64(prefix), n};
      }
      SortByPrefix(prefixed);
      // Equal prefixes, rare, are put in order by the rest of their keys.
      for (size_t from = 0; from < count;) {
        size_t to = from + 1;
        while (to < count && prefixed[to].first == prefixed[from].first) ++to;
        if (to - from > 1)
          std::sort(prefixed.begin() + static_cast<std::ptrdiff_t>(from),
                    prefixed.begin() + static_cast<std::ptrdiff_t>(to),
                    [&](const auto& a, const auto& b) {
                      return k.CompareKeys(entry(a.second), entry(b.second),
                                           static_cast<uint32_t>(size)) < 0;
                    });
        from = to;
      }
      for (uint32_t n = 0; n < count; ++n) order[n] = prefixed[n].second;
    } else {
      for (uint32_t n = 0; n < count; ++n) order[n] = n;
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return k.CompareKeys(entry(a), entry(b), static_cast<uint32_t>(size)) < 0;
      });
    }
  }
  const auto keyAt = [&](size_t N, int32_t& RecordNumber) {
    const size_t n = order.empty() ? N : order[N];
    std::memcpy(&RecordNumber, held.data() + n * stride + size, 4);
    return entry(n);
  };
  TCairnBTree& tree = *FWriteTrees[Index.Position];
  // Behind the tree's keys they fill its pages from the edge; among them, each goes where it
  // falls.
  if (!tree.AppendOrderedKeys(count, keyAt)) {
    for (size_t n = 0; n < count; ++n) {
      int32_t number = 0;
      const std::span<const uint8_t> value = keyAt(n, number);
      tree.InsertKey(value, number);
    }
  }
  FDeferredBytes -= std::min(FDeferredBytes, Index.Keys.size());
  Index.Keys.clear();
  Index.InOrder = true;
}

bool TCairnCursor::LeaveIndexUnbuilt(uint8_t Position) {
  if (!FHoldingWrites || !KeysDeferrable || !FResultSet || !FTemporary || !FExclusive ||
      Position == PrimaryIndexPos || Position > FTableManager->IndexCount() ||
      Position > MaxSecondaryIndexes || DeferredIndex(Position) != nullptr)
    return false;
  if (IndexUnbuilt(Position)) return true;
  const std::vector<TCairnIndexKey>& keys = WriteKeys();
  // Only an index still empty may be left so: its build takes every record.
  if (Position >= keys.size() || keys[Position].KeyUnique() ||
      !FWriteTrees[Position]->LastKey().empty())
    return false;
  FUnbuiltIndexes |= uint64_t{1} << Position;
  return true;
}

void TCairnCursor::BuildUnbuiltIndexes() {
  if (FUnbuiltIndexes == 0) return;
  const uint64_t unbuilt = FUnbuiltIndexes;
  const std::vector<TCairnIndexKey>& keys = WriteKeys();
  const std::span<uint8_t> key = WriteKeyBuffer();
  std::vector<TDeferredIndex> built;
  for (size_t i = 0; i < keys.size(); ++i)
    if ((unbuilt >> i & 1) != 0) built.push_back({static_cast<uint8_t>(i), {}, false, {}});
  // The records' keys, in record order; sorted as they go in.
  {
    TCairnReadAccess access(*this);
    const int64_t used = std::min<int64_t>(PhysicalRecordsUsed(), INT32_MAX);
    std::vector<uint8_t> row(FRecordSize);
    auto scratch = CreateRecord();
    for (int32_t number = 1; number <= used; ++number) {
      bool inUse = false;
      if (!ReadRecordInUse(number, row, *scratch, inUse) &&
          !ReadRecordInUse(number, row, *scratch, inUse))
        RaiseCursorError(CAIRN_READERR);
      if (!inUse) continue;
      for (TDeferredIndex& index : built) {
        const TCairnIndexKey& k = keys[index.Position];
        k.GetKeyValues(row, key);
        const std::span<const uint8_t> value = key.first(k.KeySize());
        index.Keys.insert(index.Keys.end(), value.begin(), value.end());
        std::array<uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), &number, 4);
        index.Keys.insert(index.Keys.end(), bytes.begin(), bytes.end());
      }
    }
  }
  TWriteScope scope(*this);
  scope.Changing();
  // Cleared first: the build's own reads and writes must not start it again.
  FUnbuiltIndexes = 0;
  for (TDeferredIndex& index : built) {
    FDeferredBytes += index.Keys.size();
    InsertHeldKeys(index);
  }
  FlushBuffers(false, false, false, true, false);
  scope.Flushed();
}

void TCairnCursor::InsertDeferredKeys() {
  if (FDeferredIndexes.empty()) return;
  {
    TWriteScope scope(*this);
    scope.Changing();
    TScopeExit ended([this] {
      FDeferredIndexes.clear();
      FDeferredBytes = 0;
    });
    for (TDeferredIndex& index : FDeferredIndexes)
      if (!index.Keys.empty()) InsertHeldKeys(index);
    FlushBuffers(false, false, false, true, false);
    scope.Flushed();
  }
}

// ---- Modifies

// Handles that trigger code opened on the old image go on every path of a modify or delete.
void TCairnCursor::ReleaseTriggerBlobHandles() noexcept {
  // A table without BLOB fields has no handles to give back.
  if (FSuppressTriggers || FTableManager == nullptr || FTableManager->BlobFieldCount() == 0) return;
  try {
    ReleaseRecordBlobHandles(FLastRecord->Data(), true);
  } catch (...) {
  }
}

void TCairnCursor::ModifyRecord(std::span<uint8_t> RecordBuffer, bool UnlockIt, bool RefreshFilter,
                                bool SkipKeyChecks) {
  CheckWritable();
  CheckRecordBuffer(RecordBuffer);
  if (IsRemote()) {
    RemoteWriteWithBlobs(REQUEST_MODIFYRECORD, RecordBuffer, [&](TCairnRequestBuilder& R) {
      R.Pack(RecordForServer(RecordBuffer));
      R.PackBoolean(UnlockIt);
      R.PackBoolean(RefreshFilter);
    });
    // The server took and released the lock; the client only keeps its record of it.
    if (UnlockIt && Session().FLockProtocol == LockProtocolPessimistic && FTableManager != nullptr &&
        FTableManager->RecordIsLocked(PhysicalRecordNumber()))
      UnlockRecord(PhysicalRecordNumber(), true);
    return;
  }
  // Each step captures two pointers, as an append's do: no heap block on every modify.
  const struct {
    std::span<uint8_t> Record;
    bool UnlockIt, RefreshFilter, SkipKeyChecks;
  } args{RecordBuffer, UnlockIt, RefreshFilter, SkipKeyChecks};
  RunRecordWrite(
      ErrorOnUpdate, PhysicalRecordNumber(), RecordBuffer,
      [this, &args] {
        FireRecordTrigger(TriggerBeforeUpdate, PhysicalRecordNumber(), args.Record,
                          FLastRecord->Data());
      },
      [this, &args] {
        {
          TScopeExit releaseHandles([this] { ReleaseTriggerBlobHandles(); });
          DoModifyRecord(args.Record, args.UnlockIt, args.RefreshFilter, args.SkipKeyChecks);
        }
        ClearLastRecord();
      });
}

void TCairnCursor::DoModifyRecord(std::span<uint8_t> RecordBuffer, bool UnlockIt,
                                  bool RefreshFilter, bool SkipKeyChecks) {
  // A change finds every key of the record in its index.
  BuildUnbuiltIndexes();
  InsertDeferredKeys();
  if (!RefreshFilter) FFilters->MarkBitsStale();
  TCairnTableManager& table = *FTableManager;
  const bool pessimistic = Session().FLockProtocol == LockProtocolPessimistic;
  bool answersUnchanged = false;
  {
    TWriteScope scope(*this);
    if (PhysicalRecordNumber() < 1 || (FBOF && FEOF)) RaiseCursorError(CAIRN_NOCURRREC);
    const int32_t number = PhysicalRecordNumber();
    ReReadCurrentRecord();
    if (!pessimistic && !FExclusive) {
      if (RecordChangedSince(ChangeCheckFields(), FLastRecord->Data(), FCurrentRecord->Data()) ||
          FCurrentRecord->Status() == RecordStatusDeleted)
        RaiseCursorError(CAIRN_KEYORRECDELETED);
      scope.LockRecord(number);
    } else if (FCurrentRecord->Status() == RecordStatusDeleted) {
      RaiseCursorError(CAIRN_KEYORRECDELETED);
    }
    // A record deleted meanwhile moves the cursor on to its neighbour: the caller's record is
    // gone, and its image must not overwrite the record that now stands in its place.
    if (FLastRecord && FLastRecord->Number() != 0 &&
        (FLastRecord->Number() != static_cast<uint32_t>(number) ||
         GetRecordIDOf(FLastRecord->Data()) != GetRecordIDOf(FCurrentRecord->Data())))
      RaiseCursorError(CAIRN_KEYORRECDELETED);

    std::span<uint8_t> scratch = FScratchRecord->Data();
    std::copy_n(RecordBuffer.begin(), FRecordSize, scratch.begin());
    PutRecordNoOf(scratch, number);
    if (FHasValidityChecks) CheckRecordValidity(scratch);
    if (!FSuppressRecordIDs) PutRecordIDOf(scratch, GetRecordIDOf(FCurrentRecord->Data()));
    if (!FCachedUpdates) {
      const TMD5Digest hash = CalcRecordHash(scratch);
      std::copy(hash.begin(), hash.end(), scratch.begin() + RecordHeaderOffsets::RecordHash);
    }

    const std::vector<TCairnIndexKey>& keys = WriteKeys();
    if (FOldKeyBuffer.size() != TempKeyBufferSize) FOldKeyBuffer.assign(TempKeyBufferSize, 0);
    if (FNewKeyBuffer.size() != TempKeyBufferSize) FNewKeyBuffer.assign(TempKeyBufferSize, 0);
    std::vector<uint8_t>& oldKey = FOldKeyBuffer;
    std::vector<uint8_t>& newKey = FNewKeyBuffer;
    auto keysOf = [&](const TCairnIndexKey& k, std::span<const uint8_t> OldImage,
                      std::span<const uint8_t> NewImage) {
      // A write that leaves the key's fields alone leaves its key: nothing to make or compare.
      if (k.SameKeyBytes(OldImage, NewImage)) return false;
      k.GetKeyValues(OldImage, oldKey);
      k.GetKeyValues(NewImage, newKey);
      return k.CompareKeys(oldKey, newKey, k.KeySize()) != 0;
    };
    // The indexes the check found with the same key: the stored record gets the scratch image,
    // so their keys need not be worked out again below.
    uint64_t sameKey = 0;
    if (!SkipKeyChecks) {
      for (size_t i = 0; i < keys.size(); ++i) {
        const TCairnIndexKey& k = keys[i];
        if (!k.KeyUnique()) continue;
        if (!keysOf(k, FCurrentRecord->Data(), scratch)) {
          if (i < 64) sameKey |= uint64_t{1} << i;
          continue;
        }
        TCairnBTree tree(table.IndexFile(), k, this);
        if (tree.KeyExists(std::span<const uint8_t>(newKey).first(k.KeySize())))
          tree.RaiseDuplicateKey();
      }
    }

    scope.Changing();
    TCairnRecordHandle record = FetchStoredRecord(number);
    record->CopyBuffer(scratch);
    // A cache table's record keeps its number in the real table.
    if (FCachedUpdates) record->SetStatus(RecordStatusCachedUpdate);
    record->SetOriginalNumber(FCachedUpdates ? GetRecordNoOf(FCurrentRecord->Data()) : number);
    record->SetIsDirty(true);
    SetRecordID(record->Data(), true);
    if (FHasAutoIncFields) RaiseAutoIncCounter(FCurrentRecord->Data(), record->Data());

    bool indexesChanged = false;
    for (size_t i = 0; i < keys.size(); ++i) {
      const TCairnIndexKey& k = keys[i];
      if (i < 64 && (sameKey >> i & 1) != 0) continue;
      if (!keysOf(k, FCurrentRecord->Data(), record->Data())) continue;
      TCairnBTree(table.IndexFile(), k, this)
          .ModifyKey(std::span<const uint8_t>(oldKey).first(k.KeySize()),
                     std::span<const uint8_t>(newKey).first(k.KeySize()), number);
      indexesChanged = true;
    }
    if (UpdateTextIndexKeys(record->Data(), FCurrentRecord->Data())) indexesChanged = true;

    bool blobsWritten = false;
    TScopeExit blobHandles([this] { ClearWriteBlobHandles(); });
    if (table.BlobFieldCount() > 0) {
      SetWriteBlobHandles(record->Data(), true);
      UpdateBlobSignatures(record->Data(), true);
      blobsWritten = SaveBlobBuffers();
      UpdateBlobBlocks(record->Data(), false, true);
      FreeAllBlobs(false);
    }

    // The current record is still the stored image the write replaces, which the bits describe:
    // the write path refreshed them when the table changed, and a statement that set change
    // detection aside judged the record as it read it.
    answersUnchanged =
        RefreshFilter && FFilters->FilterAnswersUnchanged(record->Data(), FCurrentRecord->Data());
    FCurrentRecord->Copy(*record);
    FCurrentRecord->SetSize(FRecordSize);
    FScratchRecord->Copy(*record);
    FScratchRecord->SetSize(FRecordSize);
    record.Release();

    FlushBuffers(false, false, true, indexesChanged, blobsWritten);
    scope.Flushed();
    FireRecordTrigger(TriggerAfterUpdate, number, FScratchRecord->Data(), FLastRecord->Data());
    if (UnlockIt && pessimistic && table.RecordIsLocked(number)) UnlockRecord(number, true);
  }
  FinishWrite(RefreshFilter, FLastRecord->Data(), false, {}, answersUnchanged);
}

// ---- Deletes

void TCairnCursor::DeleteRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter) {
  CheckWritable();
  CheckRecordBuffer(RecordBuffer);
  if (IsRemote()) {
    RemoteWrite(REQUEST_DELETERECORD, [&](TCairnRequestBuilder& R) {
      R.Pack(RecordBuffer.first(FRecordSize));
      R.PackBoolean(RefreshFilter);
    });
    return;
  }
  const struct {
    std::span<uint8_t> Record;
    bool RefreshFilter;
  } args{RecordBuffer, RefreshFilter};
  RunRecordWrite(
      ErrorOnDelete, PhysicalRecordNumber(), RecordBuffer,
      [this] {
        FLastRecord->Copy(*FCurrentRecord);
        FLastRecord->SetSize(FRecordSize);
        FireRecordTrigger(TriggerBeforeDelete, PhysicalRecordNumber(), FCurrentRecord->Data(),
                          FLastRecord->Data());
      },
      [this, &args] {
        {
          TScopeExit releaseHandles([this] { ReleaseTriggerBlobHandles(); });
          DoDeleteRecord(args.Record, args.RefreshFilter);
        }
        ClearLastRecord();
      });
}

void TCairnCursor::DoDeleteRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter) {
  BuildUnbuiltIndexes();
  InsertDeferredKeys();
  if (!RefreshFilter) FFilters->MarkBitsStale();
  {
    TWriteScope scope(*this);
    // No current record is told as such before any lock is asked for: a lock on record 0 would
    // report a lock failure that no retry can cure.
    if (PhysicalRecordNumber() < 1 || (FBOF && FEOF)) {
      std::fill(RecordBuffer.begin(), RecordBuffer.begin() + FRecordSize, uint8_t{0});
      RaiseCursorError(CAIRN_NOCURRREC);
    }
    const int32_t number = PhysicalRecordNumber();
    scope.LockRecord(number);
    ReReadCurrentRecord();
    if (!FExclusive &&
        (RecordChangedSince(ChangeCheckFields(), RecordBuffer, FCurrentRecord->Data()) ||
         FCurrentRecord->Status() == RecordStatusDeleted))
      RaiseCursorError(CAIRN_KEYORRECDELETED);

    const std::vector<TCairnIndexKey>& keys = WriteKeys();
    scope.Changing();
    TCairnRecordHandle record = FetchStoredRecord(number);
    const bool blobsWritten = EraseStoredRecord(*record, keys, true);
    FCurrentRecord->Copy(*record);
    FCurrentRecord->SetSize(FRecordSize);
    record.Release();

    if (FHoldingWrites && !IsRemote())
      FHeldStamps |= HeldDataStamp | HeldIndexStamp | (blobsWritten ? HeldBlobStamp : 0);
    else
      FlushBuffers(false, false, true, true, blobsWritten);
    scope.Flushed();
    FScratchRecord->Initialize(0);
    FScratchRecord->SetSize(FRecordSize);
    PutRecordNoOf(FScratchRecord->Data(), number);
    FireRecordTrigger(TriggerAfterDelete, number, FScratchRecord->Data(), FLastRecord->Data());
  }
  FinishWrite(RefreshFilter, FLastRecord->Data(), true);
}

bool TCairnCursor::EraseStoredRecord(TCairnRecord& Record, std::span<const TCairnIndexKey> Keys,
                                     bool TextKeys) {
  TCairnTableManager& table = *FTableManager;
  if (FOldKeyBuffer.size() != TempKeyBufferSize) FOldKeyBuffer.assign(TempKeyBufferSize, 0);
  std::vector<uint8_t>& key = FOldKeyBuffer;
  for (const TCairnIndexKey& k : Keys) {
    k.GetKeyValues(Record.Data(), key);
    TCairnBTree(table.IndexFile(), k, this)
        .DeleteKey(std::span<const uint8_t>(key).first(k.KeySize()));
  }
  table.DecRecordCount();

  bool blobsWritten = false;
  TScopeExit blobHandles([this] { ClearWriteBlobHandles(); });
  if (table.BlobFieldCount() > 0) {
    // Every value is opened and emptied first; the full-text layer takes a memo's words from
    // the contents it was opened with.
    DeleteAllBlobs(Record.Data());
    SetWriteBlobHandles(Record.Data(), true);
    if (TextKeys) DeleteTextIndexKeys(Record.Data());
    UpdateBlobSignatures(Record.Data(), true);
    blobsWritten = SaveBlobBuffers();
    UpdateBlobBlocks(Record.Data(), false, true);
    FreeAllBlobs(false);
  } else if (TextKeys) {
    DeleteTextIndexKeys(Record.Data());
  }
  table.FreeRecord(&Record, FCachedUpdates);
  Record.SetIsDirty(true);
  return blobsWritten;
}

void TCairnCursor::EraseRecordNumber(int32_t RecordNumber, std::span<const TCairnIndexKey> Keys,
                                     bool TextKeys) {
  TCairnRecordHandle record = FetchStoredRecord(RecordNumber);
  EraseStoredRecord(*record, Keys, TextKeys);
}

void TCairnCursor::ClearLastRecord() {
  if (!FLastRecord) return;
  FLastRecord->Initialize(0);
  FLastRecord->SetNumber(0);  // no edit stands open
  FLastRecord->SetSize(FRecordSize);
}

void TCairnCursor::CancelRecord() {
  const bool pessimistic = Session().FLockProtocol == LockProtocolPessimistic;
  if (IsRemote()) {
    RemoteRequest(REQUEST_CANCELRECORD, rrNotRepeatable,
                  [&](TCairnRequestBuilder& R) { R.PackInt32(FRemoteID); }, {});
  }
  // The lock is the edited record's, also when that record was deleted meanwhile and the
  // cursor stands on its neighbour now.
  const int32_t edited = FLastRecord && FLastRecord->Number() != 0
                             ? static_cast<int32_t>(FLastRecord->Number())
                             : PhysicalRecordNumber();
  if (pessimistic && FTableManager != nullptr && FTableManager->RecordIsLocked(edited))
    UnlockRecord(edited, true);
  ClearLastRecord();
}

void TCairnCursor::RemoteWrite(uint16_t RequestCode,
                               const std::function<void(TCairnRequestBuilder&)>& PackRest) {
  RemoteRequest(
      RequestCode, rrNotRepeatable,
      [&](TCairnRequestBuilder& R) {
        R.PackInt32(FRemoteID);
        R.Pack(BookmarkBuffer());
        R.PackBoolean(FBOF);
        R.PackBoolean(FEOF);
        PackRest(R);
      },
      [&](TCairnReplyReader& Reply) { UnpackCursorInfo(Reply); });
}

// An append or modify: the changed values of the record's own BLOBs travel after the rest and
// are clean only once the server took them.
void TCairnCursor::RemoteWriteWithBlobs(
    uint16_t RequestCode, std::span<const uint8_t> RecordBuffer,
    const std::function<void(TCairnRequestBuilder&)>& PackRest) {
  SetWriteBlobHandles(RecordBuffer, false);
  TScopeExit blobHandles([this] { ClearWriteBlobHandles(); });
  RemoteWrite(RequestCode, [&](TCairnRequestBuilder& R) {
    PackRest(R);
    SaveBlobBuffers(&R);
  });
  RemoteBlobBuffersSaved();
}

// ---- Buffers

void TCairnCursor::FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader,
                                bool ForceIndexHeader, bool ForceBlobHeader) {
  if (IsRemote()) {
    RemoteRequest(REQUEST_FLUSHBUFFERS, rrRepeatable, [&](TCairnRequestBuilder& R) {
      R.PackInt32(FRemoteID);
      R.PackBoolean(ForceFlush);
      R.PackBoolean(AdjustBuffers);
      R.PackBoolean(ForceDataHeader);
      R.PackBoolean(ForceIndexHeader);
      R.PackBoolean(ForceBlobHeader);
    }, {});
    return;
  }
  if (FTableManager == nullptr) throw Exception("The cursor is not open");
  TCairnTableManager& table = *FTableManager;
  if (ForceFlush || !FExclusive)
    table.FlushBuffers(AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader, false);
  else
    table.UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
  SynchLastUpdateStamps();
}

// Only an exclusive, temporary, local table may hold its writes: any other is seen by someone
// else, or keeps what it wrote when a later write fails.
void TCairnCursor::HoldWrites() {
  FHoldingWrites = FIsOpen && FExclusive && FTemporary && !IsRemote() && !FMarkedReadOnly;
}

void TCairnCursor::RaiseHeldStamps() {
  const uint8_t stamps = std::exchange(FHeldStamps, uint8_t{0});
  if (stamps == 0 || FTableManager == nullptr) return;
  FTableManager->UpdateHeaderStamps((stamps & HeldDataStamp) != 0, (stamps & HeldIndexStamp) != 0,
                                    (stamps & HeldBlobStamp) != 0);
}

void TCairnCursor::EndHeldWrites() {
  if (!FHoldingWrites) return;
  FHoldingWrites = false;
  RaiseHeldStamps();
  if (!FTableManager->InTransaction())
    FTableManager->FlushBuffers(false, false, false, false, false);
  SynchLastUpdateStamps();
}

void TCairnCursor::FlushOSBuffers() {
  if (IsRemote()) {
    RemoteRequest(REQUEST_FLUSHOSBUFFERS, rrRepeatable,
                  [&](TCairnRequestBuilder& R) { R.PackInt32(FRemoteID); }, {});
    return;
  }
  if (FTableManager == nullptr) throw Exception("The cursor is not open");
  FTableManager->FlushOSBuffers();
}

void TCairnCursor::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
  if (FTableManager != nullptr && !IsRemote())
    FTableManager->FreeBuffers(AdjustBuffers, ReadHeaders, ReadIndexes);
}

}  // namespace cairn

#include "engine/sql/key_search.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/btree.h"
#include "engine/cursor/read_access.h"
#include "engine/storage/data_file.h"
#include "engine/storage/errors.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/table_manager.h"

namespace cairn {

TCairnKeySearch::TCairnKeySearch(TCairnCursor& Cursor, uint8_t IndexPos)
    : FCursor(Cursor), FIndexPos(IndexPos), FIndex(Cursor, IndexPos) {
  const TCairnIndexKey& Keys = FIndex.Keys();
  if (Keys.KeyFieldCount() == 0) return;
  const TCairnFieldDefinition* Field = Keys.KeyFieldDefinition(1);
  if (Field && !Field->ExpressionField && WholeNumberWidth(Field->DataType) != 0)
    FExactField = Field;
}

const std::string& TCairnKeySearch::IndexName() const {
  static const std::string None;
  const TCairnIndexDefinition* Definition = FCursor.GetIndexDefinition(FIndexPos);
  return Definition ? Definition->IndexName : None;
}

void TCairnKeySearch::Clear() {
  FRecords.clear();
  FValueSearched = false;
  Rewind();
}

void TCairnKeySearch::AddEqualKeys(const TCairnExprToken& Value) {
  FValueSearched = false;
  // "=" holds for no NULL, so the NULL keys are never walked.
  if (Value.IsNull() || FIndex.Keys().KeyFieldCount() == 0) return;
  const TCairnFieldDefinition& Field = *FIndex.Keys().KeyFieldDefinition(1);
  AddEqualValue(Value.ValueBuffer().first(std::min<size_t>(size_t(std::max(Value.DataSize(), 0)),
                                                           Value.ValueBuffer().size())),
                Value.DataType() == Field.DataType && Value.DataSize() == Field.DataSize);
}

void TCairnKeySearch::AddEqualStoredValue(std::span<const uint8_t> Stored) {
  FValueSearched = false;
  if (FIndex.Keys().KeyFieldCount() == 0) return;
  AddEqualValue(Stored, true);
}

void TCairnKeySearch::AddEqualValue(std::span<const uint8_t> Bytes, bool OwnType) {
  const TCairnIndexKey& Keys = FIndex.Keys();
  // The key of "= Value" over the first field's length, as BuildRangeKeys makes both bounds of
  // it. A join searches once per outer row, so the key is built in place in buffers kept
  // between searches, only the first field's bytes written.
  TCairnCursorFilters::TCairnKeyBound& Low = FRange.Low;
  const TCairnFieldDefinition& Field = *Keys.KeyFieldDefinition(1);
  const size_t ValueSize = std::max<size_t>(Field.DataSize, 64) + 8;
  if (FValue.size() != ValueSize) {
    FValue.assign(ValueSize, 0);
    Low.Key.assign(CursorKeyBufferSize, 0);
    Low.Length = Keys.PartialKeyLength(1);
    Low.Inclusive = true;
  }
  std::vector<uint8_t>& Key = Low.Key;
  std::fill_n(Key.begin(), std::min<size_t>(Low.Length, Key.size()), 0);
  // The value in the field's stored form, zero-padded to the field's size, and its key behind
  // the has-value byte (ConditionValueKey's form of it). A whole number's own bytes need no
  // padding: the key takes its width.
  const size_t Copied = std::min(Bytes.size(), FValue.size());
  std::copy_n(Bytes.begin(), Copied, FValue.begin());
  if (!OwnType || FExactField != &Field)
    std::fill(FValue.begin() + std::ptrdiff_t(Copied), FValue.end(), 0);
  if (Field.DataType == dtString && Field.DataSize > 0) FValue[Field.DataSize - 1u] = 0;
  Key[0] = 1;
  BuildFieldKey(Field, FValue, Key, 1, Keys.LocaleID(), Keys.KeyCaseInsensitive());
  FValueSearched = OwnType;
  AddEqualRun();
}

namespace {

bool IsLeaf(const TCairnPage& Page) {
  return Page.PageType() == PAGE_TYPE_LEAF || Page.PageType() == PAGE_TYPE_ROOT_LEAF;
}

// The searched key against a page's entries: each entry's compared bytes read as one number
// where the keys order as their bytes and those bytes fit eight (a whole-number or day key),
// else the key layer's comparison. Every unpacked entry takes its key and ten bytes more, so
// eight bytes read from any key's start lie within its entry.
class TKeyOrder {
 public:
  TKeyOrder(const TCairnIndexKey& Keys, std::span<const uint8_t> Key, uint32_t Length)
      : FKeys(Keys), FKey(Key), FLength(Length) {
    const uint32_t Bytes = std::min<uint32_t>(Length, Keys.KeySize());
    FWhole = Keys.Bytewise() && Bytes >= 1 && Bytes <= 8 && Key.size() >= 8;
    if (!FWhole) return;
    FMask = Bytes == 8 ? ~uint64_t{0} : ~(~uint64_t{0} >> (8 * Bytes));
    FWanted = Read(Key.data());
  }

  // Entry holds at least eight bytes when the order reads whole numbers.
  int32_t Compare(std::span<const uint8_t> Entry) const {
    if (!FWhole) return FKeys.CompareKeys(Entry, FKey, FLength);
    const uint64_t Value = Read(Entry.data());
    return Value < FWanted ? -1 : Value > FWanted ? 1 : 0;
  }

  // The first entry whose key is at least the searched key; NumberOfKeys + 1 when none is.
  int32_t FirstAtLeast(const TCairnPage& Page) const {
    const int32_t Count = Page.NumberOfKeys();
    if (!FWhole || Count == 0 || Page.KeySize() != FKeys.KeySize())
      return FindFirstAtLeast(Page, FKeys, FKey, FLength);
    // The first and the last entry lie in the page, so every one between does.
    const uint8_t* First = Page.GetKey(1).data();
    (void)Page.GetKey(Count);
    return FirstAtLeast(First, Count, Page.EntrySize());
  }

  // The same over Count keys of the key size, Stride bytes apart from First, eight bytes at
  // least readable from each.
  int32_t FirstAtLeast(const uint8_t* First, int32_t Count, size_t Stride) const {
    if (Count == 0) return 1;
    const auto Before = [&](int32_t Index) {
      const uint8_t* Entry = First + size_t(Index) * Stride;
      return FWhole ? Read(Entry) < FWanted
                    : FKeys.CompareKeys(std::span<const uint8_t>(Entry, FKeys.KeySize()), FKey,
                                        FLength) < 0;
    };
    // The entries before the key are a leading run: halved without a branch on each step.
    int32_t Base = 0;
    for (int32_t N = Count; N > 1;) {
      const int32_t Half = N / 2;
      Base = Before(Base + Half) ? Base + Half : Base;
      N -= Half;
    }
    return 1 + Base + (Before(Base) ? 1 : 0);
  }

 private:
  uint64_t Read(const uint8_t* Bytes) const {
    uint64_t Value;
    std::memcpy(&Value, Bytes, 8);
    return __builtin_bswap64(Value) & FMask;
  }

  const TCairnIndexKey& FKeys;
  std::span<const uint8_t> FKey;
  uint32_t FLength;
  bool FWhole = false;
  uint64_t FMask = 0;
  uint64_t FWanted = 0;
};

}  // namespace

void TCairnKeySearch::AddEqualRun() {
  const TCairnIndexKey& Keys = FIndex.Keys();
  const TKeyOrder Order(Keys, FRange.Low.Key, FRange.Low.Length);
  const size_t Start = FRecords.size();
  const TCairnTableManager* Table = FCursor.TableManager();
  // One read access for the walk: its change check first, the read lock given back at its end.
  TCairnReadAccess Access(FCursor);
  // Sound leaves hold at least one key each, so a walk over more pages than keys runs in a circle.
  const int64_t PageLimit = int64_t(FCursor.TotalRecordCount()) + 2;
  for (int32_t Restarts = 0;; FCursor.CheckRestarts(Restarts)) {
    FRecords.resize(Start);
    int32_t First = 1;
    TCairnPageHandle Page;
    // The leaf the last search ended in, unchanged since (the same update stamp and cache
    // generation of the index file): keys equal to this one start in it when its first key is
    // smaller (an equal first key may continue a run from the leaf before) and its last is not.
    if (FPageReuse && FLeaf != 0 && Table && Table->LastIndexUpdateStamp() == FLeafStamp &&
        Table->IndexFile().Generation() == FLeafGeneration && Order.Compare(FLeafFirst) < 0 &&
        Order.Compare(FLeafLast) >= 0) {
      Page = FIndex.Page(FLeaf);
      if (Page && IsLeaf(*Page) && Page->NumberOfKeys() == FLeafCount) {
        // The next value in the index's order mostly starts where the last search stopped.
        const int32_t Next = FLeafNext;
        First = Next >= 2 && Next <= FLeafCount && Order.Compare(Page->GetKey(Next - 1)) < 0 &&
                        Order.Compare(Page->GetKey(Next)) >= 0
                    ? Next
                    : Order.FirstAtLeast(*Page);
      } else {
        Page.Release();
      }
    }
    FLeaf = 0;
    if (!Page) {
      // Down to the leaf of the first key not before this one: under the last entry whose key
      // is smaller, or the first. The root's entries as copied at an earlier descent serve
      // while the index is unchanged, so that the descent starts below the root.
      int32_t Level = 1;
      if (FPageReuse && FRootPage != 0 && Table && Table->LastIndexUpdateStamp() == FRootStamp &&
          Table->IndexFile().Generation() == FRootGeneration &&
          Table->GetRootPageNumber(Keys.IndexPos()) == FRootPage) {
        const int32_t Count = int32_t(FRootChildren.size());
        const int32_t Entry =
            std::max(1, Order.FirstAtLeast(FRootKeys.data(), Count, FRootStride) - 1);
        Page = FIndex.Page(FRootChildren[size_t(Entry - 1)]);
        if (!Page) {
          FRootPage = 0;
          continue;
        }
        Level = 2;
      } else {
        FRootPage = 0;
        bool Restart = false;
        Page = FIndex.Root(Restart);
        if (!Page) {
          if (Restart) continue;
          break;
        }
        if (FPageReuse && !IsLeaf(*Page)) KeepRoot(*Page);
      }
      for (; !IsLeaf(*Page); ++Level) {
        if (Level >= MaxIndexLevels || Page->NumberOfKeys() == 0)
          FCursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
        const int32_t Child = Page->GetRecordNumber(std::max(1, Order.FirstAtLeast(*Page) - 1));
        Page.Release();
        if (Child == 0) FCursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
        Page = FIndex.Page(Child);
        if (!Page) break;
      }
      if (!Page) continue;
      First = Order.FirstAtLeast(*Page);
    }
    // Along the leaves while the keys equal this one.
    bool Lost = false;
    for (int64_t Pages = 0;; ++Pages) {
      if (Pages > PageLimit || !IsLeaf(*Page)) FCursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
      const int32_t Count = Page->NumberOfKeys();
      int32_t K = First;
      while (K <= Count && Order.Compare(Page->GetKey(K)) == 0)
        FRecords.push_back(Page->GetRecordNumber(K++));
      const int32_t Right = Page->RightNumber();
      if (K <= Count || Right == 0) {
        if (FPageReuse && Count > 0) KeepLeaf(*Page, K);
        break;
      }
      Page.Release();
      Page = FIndex.Page(Right);
      if (!Page) {
        Lost = true;
        break;
      }
      First = 1;
    }
    if (!Lost) break;
  }
  Access.Release();
}

void TCairnKeySearch::KeepRoot(const TCairnPage& Root) {
  const TCairnTableManager* Table = FCursor.TableManager();
  const int32_t Count = Root.NumberOfKeys();
  if (!Table || Count == 0 || Root.KeySize() != FIndex.Keys().KeySize()) return;
  // Eight bytes readable from each key (TKeyOrder), and a child for each.
  FRootStride = std::max<size_t>(Root.KeySize(), 8);
  FRootKeys.assign(size_t(Count) * FRootStride + 8, 0);
  FRootChildren.resize(size_t(Count));
  for (int32_t K = 1; K <= Count; ++K) {
    const int32_t Child = Root.GetRecordNumber(K);
    if (Child == 0) return;
    const std::span<const uint8_t> Key = Root.GetKey(K);
    std::copy(Key.begin(), Key.end(),
              FRootKeys.begin() + std::ptrdiff_t(size_t(K - 1) * FRootStride));
    FRootChildren[size_t(K - 1)] = Child;
  }
  FRootPage = int32_t(Root.Number());
  FRootStamp = Table->LastIndexUpdateStamp();
  FRootGeneration = Table->IndexFile().Generation();
}

void TCairnKeySearch::KeepLeaf(const TCairnPage& Leaf, int32_t Next) {
  const TCairnTableManager* Table = FCursor.TableManager();
  if (!Table) return;
  const int32_t Count = Leaf.NumberOfKeys();
  // Eight bytes past the key at least, so that a whole-number order reads within them.
  const size_t Size = size_t(Leaf.KeySize()) + 8;
  if (FLeafFirst.size() != Size) {
    FLeafFirst.assign(Size, 0);
    FLeafLast.assign(Size, 0);
  }
  const uint8_t* Low = Leaf.GetKey(1).data();
  const uint8_t* High = Leaf.GetKey(Count).data();
  // The key, or eight bytes from its start, which lie within its entry (TKeyOrder).
  if (Leaf.KeySize() <= 8) {
    std::memcpy(FLeafFirst.data(), Low, 8);
    std::memcpy(FLeafLast.data(), High, 8);
  } else {
    std::memcpy(FLeafFirst.data(), Low, Leaf.KeySize());
    std::memcpy(FLeafLast.data(), High, Leaf.KeySize());
  }
  FLeaf = int32_t(Leaf.Number());
  FLeafCount = Count;
  FLeafNext = Next;
  FLeafStamp = Table->LastIndexUpdateStamp();
  FLeafGeneration = Table->IndexFile().Generation();
}

bool TCairnKeySearch::HoldsSearchedValue(std::span<const uint8_t> Record) const {
  const TCairnFieldDefinition* Field = FValueSearched ? FExactField : nullptr;
  if (!Field || size_t(Field->Offset) + 1 + Field->DataSize > Record.size() ||
      Field->DataSize > FValue.size())
    return false;
  // Whole numbers are stored as their bytes: equal bytes are equal values.
  return Record[Field->Offset] != 0 && std::equal(FValue.begin(), FValue.begin() + Field->DataSize,
                                                  Record.begin() + Field->Offset + 1);
}

void TCairnKeySearch::AddKeysBetween(const TCairnExprToken& Low, const TCairnExprToken& High) {
  const TCairnIndexKey& Keys = FIndex.Keys();
  if (Low.IsNull() || High.IsNull() || Keys.KeyFieldCount() == 0) return;
  TCairnCursorFilters::TCairnKeyRange From = TCairnCursorFilters::BuildRangeKeys(
      Keys, eoGE, false, false, TCairnCursorFilters::ConditionValueKey(Keys, Low), 0);
  TCairnCursorFilters::TCairnKeyRange To = TCairnCursorFilters::BuildRangeKeys(
      Keys, eoLE, false, false, TCairnCursorFilters::ConditionValueKey(Keys, High), 0);
  // Each end's bound of the value; a descending field has them the other way round.
  TCairnCursorFilters::TCairnKeyRange Range;
  const bool Descending = Keys.KeyDescendingField(1);
  Range.Low = std::move(Descending ? To.Low : From.Low);
  Range.High = std::move(Descending ? From.High : To.High);
  AddRange(Range);
}

void TCairnKeySearch::AddNullKeys() {
  const TCairnIndexKey& Keys = FIndex.Keys();
  if (Keys.KeyFieldCount() == 0) return;
  AddRange(TCairnCursorFilters::BuildRangeKeys(Keys, eoEQ, false, true, {}, 0));
}

void TCairnKeySearch::AddRange(const TCairnCursorFilters::TCairnKeyRange& Range) {
  // One read access for the walk: its change check first, the read lock given back at its end.
  TCairnReadAccess Access(FCursor);
  FCursor.Filters().KeyRangeRecords(FIndex, Range, FFound);
  Access.Release();
  FRecords.insert(FRecords.end(), FFound.begin(), FFound.end());
}

void TCairnKeySearch::AddAllRecords() {
  const int64_t Used = FCursor.PhysicalRecordsUsed();
  for (int64_t Number = 1; Number <= Used && Number <= INT32_MAX; ++Number)
    FRecords.push_back(int32_t(Number));
}

bool TCairnKeySearch::AddVisibleRecords() {
  TCairnCursorFilters& Filters = FCursor.Filters();
  // The change check first: a table another session changed has bitmaps to rebuild, which the
  // cursor's own walk sees to.
  TCairnReadAccess Access(FCursor);
  const bool Known = Filters.AnyFilterActive() && Filters.VisibleBitKnown(1);
  if (Known) {
    const TCairnSparseBitmap& Visible = Filters.VisibleBitmap();
    for (int32_t Position = 0; Visible.NextBitSet(Position);) FRecords.push_back(Position);
  }
  Access.Release();
  return Known;
}

void TCairnKeySearch::LoadAhead() {
  TCairnTableManager* Manager = FCursor.TableManager();
  FLoaded = FRecords.size();
  if (!Manager) return;
  TCairnDataFile& Data = Manager->DataFile();
  const size_t Most = size_t(std::max(1, Data.BufferCapacity() / 2));
  FLoaded = std::min(FRecords.size(), FNext + Most);
  FBlocks.assign(FRecords.begin() + std::ptrdiff_t(FNext),
                 FRecords.begin() + std::ptrdiff_t(FLoaded));
  // Only a read ahead: a block it leaves out is read by its own fetch.
  TCairnReadAccess Access(FCursor);
  Data.LoadBlocks(&FCursor, 0, FBlocks);
  Access.Release();
}

void TCairnKeySearch::Finish() {
  // Record order is the order the joined reading walks a table in, and the file's order. A
  // bitmap's records and one key's come in that order already.
  if (!std::is_sorted(FRecords.begin(), FRecords.end()))
    std::sort(FRecords.begin(), FRecords.end());
  FRecords.erase(std::unique(FRecords.begin(), FRecords.end()), FRecords.end());
  FNext = 0;
}

bool TCairnKeySearch::ReadNext(std::span<uint8_t> Buffer) {
  if (!FRecord) FRecord = FCursor.CreateRecord();
  if (!FRecord) return false;
  TCairnCursorFilters& Filters = FCursor.Filters();
  while (FNext < FRecords.size()) {
    // One record needs no read ahead; more are brought in together.
    if (FNext >= FLoaded && FRecords.size() - FNext > 1) LoadAhead();
    const int32_t Number = FRecords[FNext++];
    FCurrent = Number;
    TCairnReadAccess Access(FCursor);
    // A fetch that meets another session's change is repeated once, as every record read is.
    if (!FCursor.GetRecord(Number, false, false, *FRecord, DirectionNone) &&
        !FCursor.GetRecord(Number, false, false, *FRecord, DirectionNone))
      FCursor.RaiseCursorError(CAIRN_READERR);
    Access.Release();
    if (FRecord->Status() != RecordStatusInUse) continue;
    FRecord->CopyToBuffer(Buffer.first(FCursor.RecordSize()));
    FCursor.CalculateFields(Buffer);
    if (Filters.AnyFilterActive()) {
      const bool Visible = Filters.VisibleBitKnown(Number) ? Filters.VisibleBit(Number)
                                                           : Filters.FiltersHold(Buffer);
      if (!Visible) continue;
    }
    return true;
  }
  return false;
}

}  // namespace cairn

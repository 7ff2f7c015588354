#include "engine/sql/key_search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/cursor/btree.h"
#include "engine/cursor/read_access.h"
#include "engine/cursor/record_values.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/table_manager.h"
#include "engine/support/utils.h"

namespace cairn {

TCairnKeySearch::TCairnKeySearch(TCairnCursor& Cursor, uint8_t IndexPos)
    : FCursor(Cursor), FIndexPos(IndexPos), FIndex(Cursor, IndexPos) {
  const TCairnIndexKey& Keys = FIndex.Keys();
  if (Keys.KeyFieldCount() == 0) return;
  const TCairnFieldDefinition* Field = Keys.KeyFieldDefinition(1);
  if (Field && !Field->ExpressionField && WholeNumberWidth(Field->DataType) != 0)
    FExactField = Field;
}

TCairnKeySearch::TCairnKeySearch(TCairnCursor& Cursor, const TCairnFieldDefinition& ValueField)
    : FCursor(Cursor), FIndexPos(PhysicalOrderPos), FIndex(Cursor, PhysicalOrderPos) {
  FValueField = &ValueField;
  FExactField = &ValueField;
}

bool TCairnKeySearch::CanSearchValues(TCairnCursor& Cursor, const TCairnFieldDefinition& Field) {
  const TCairnTableManager* Table = Cursor.TableManager();
  return Table != nullptr && !Cursor.IsRemote() && !Cursor.Temporary() && !Table->Temporary() &&
         !Cursor.CachedUpdates() && !Field.ExpressionField &&
         WholeNumberWidth(Field.DataType) != 0 &&
         WholeNumberWidth(Field.DataType) == Field.DataSize &&
         size_t(Field.Offset) + 1 + Field.DataSize <= Cursor.RecordSize() &&
         Cursor.PhysicalRecordsUsed() <= MaxValueRecords;
}

const std::string& TCairnKeySearch::IndexName() const {
  static const std::string None;
  const TCairnIndexDefinition* Definition = FCursor.GetIndexDefinition(FIndexPos);
  return Definition ? Definition->IndexName : None;
}

void TCairnKeySearch::Clear() {
  FRecords.clear();
  FValueSearched = false;
  FBetweenSearched = false;
  FNextValues.clear();
  FNextCount = 0;
  FPreRead = 0;
  FBatchFound = 0;
  FBatchWithSearch = false;
  Rewind();
}

void TCairnKeySearch::AddEqualKeys(const TCairnExprToken& Value) {
  FValueSearched = false;
  // "=" holds for no NULL, so the NULL keys are never walked.
  if (Value.IsNull() || (!FValueField && FIndex.Keys().KeyFieldCount() == 0)) return;
  const TCairnFieldDefinition& Field =
      FValueField ? *FValueField : *FIndex.Keys().KeyFieldDefinition(1);
  AddEqualValue(Value.ValueBuffer().first(std::min<size_t>(size_t(std::max(Value.DataSize(), 0)),
                                                           Value.ValueBuffer().size())),
                Value.DataType() == Field.DataType && Value.DataSize() == Field.DataSize);
}

void TCairnKeySearch::AddEqualStoredValue(std::span<const uint8_t> Stored) {
  FValueSearched = false;
  if (!FValueField && FIndex.Keys().KeyFieldCount() == 0) return;
  AddEqualValue(Stored, true);
}

namespace {

// The key bytes BuildFieldKey writes for a whole number (WholeNumberWidth of its type bytes at
// Key), from the number's stored bytes.
void PutWholeNumberKey(uint8_t DataType, const uint8_t* Stored, std::span<uint8_t> Key) {
  const int64_t Value = ReadWholeNumber(DataType, Stored);
  const auto Put = [&](const auto& Bytes) { std::copy(Bytes.begin(), Bytes.end(), Key.begin()); };
  switch (DataType) {
    case dtSmallInt:
      Put(SmallIntToKeyBytes(int16_t(Value)));
      break;
    case dtWord:
      Put(WordToKeyBytes(uint16_t(Value)));
      break;
    case dtLargeInt:
      Put(Int64ToKeyBytes(Value));
      break;
    default:
      Put(Int32ToKeyBytes(int32_t(Value)));
      break;
  }
}

}  // namespace

const TCairnFieldDefinition* TCairnKeySearch::NextKeyField(size_t More) const {
  const TCairnIndexKey& Keys = FIndex.Keys();
  const size_t N = 2 + More;
  if (FValueField || Keys.IsFullTextIndex() || N > Keys.KeyFieldCount()) return nullptr;
  const TCairnFieldDefinition* Field = Keys.KeyFieldDefinition(int32_t(N));
  const uint32_t Width = Field ? WholeNumberWidth(Field->DataType) : 0;
  if (Width == 0 || Field->ExpressionField || Field->DataSize != Width ||
      Keys.PartialKeyLength(int32_t(N)) != Keys.PartialKeyLength(int32_t(N - 1)) + 1 + Width)
    return nullptr;
  return Field;
}

void TCairnKeySearch::AddNextKeyValue(std::span<const uint8_t> Stored) {
  const TCairnFieldDefinition* Field = NextKeyField(FNextCount);
  if (!Field || Stored.size() < Field->DataSize) return;
  FNextValues.insert(FNextValues.end(), Stored.begin(), Stored.begin() + Field->DataSize);
  ++FNextCount;
}

void TCairnKeySearch::AddEqualValue(std::span<const uint8_t> Bytes, bool OwnType) {
  if (const TCairnFieldDefinition* Field = FValueField) {
    // The value's stored bytes are those of the records that hold it.
    if (!OwnType || Bytes.size() < Field->DataSize) {
      AddAllRecords();
      return;
    }
    FValue.assign(std::max<size_t>(Field->DataSize, 8), 0);
    std::copy_n(Bytes.begin(), Field->DataSize, FValue.begin());
    FValueSearched = true;
    AddValueRecords(ReadWholeNumber(Field->DataType, FValue.data()));
    return;
  }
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
    Low.Inclusive = true;
  }
  Low.Length = Keys.PartialKeyLength(1);
  std::vector<uint8_t>& Key = Low.Key;
  const size_t Copied = std::min(Bytes.size(), FValue.size());
  std::copy_n(Bytes.begin(), Copied, FValue.begin());
  Key[0] = 1;
  // A whole number of the field's own type and width: its key bytes are all the key's first
  // field holds, written straight from the stored ones.
  const uint32_t Width = WholeNumberWidth(Field.DataType);
  if (OwnType && FExactField == &Field && Width == Field.DataSize && Copied >= Width &&
      Low.Length == Width + 1) {
    PutWholeNumberKey(Field.DataType, FValue.data(), std::span<uint8_t>(Key).subspan(1, Width));
    FValueSearched = true;
    AddNextKeys();
    AddEqualRun();
    return;
  }
  const size_t Length = std::min<size_t>(Low.Length, Key.size());
  if (Length > 1) std::fill_n(Key.begin() + 1, Length - 1, 0);
  // The value in the field's stored form, zero-padded to the field's size, and its key behind
  // the has-value byte (ConditionValueKey's form of it).
  std::fill(FValue.begin() + std::ptrdiff_t(Copied), FValue.end(), 0);
  if (Field.DataType == dtString && Field.DataSize > 0) FValue[Field.DataSize - 1u] = 0;
  BuildFieldKey(Field, FValue, Key, 1, Keys.LocaleID(), Keys.KeyCaseInsensitive());
  FValueSearched = OwnType;
  AddNextKeys();
  AddEqualRun();
}

void TCairnKeySearch::AddNextKeys() {
  // Each field's has-value byte and key bytes behind those of the fields before it; the search
  // compares over all of them.
  const TCairnIndexKey& Keys = FIndex.Keys();
  TCairnCursorFilters::TCairnKeyBound& Low = FRange.Low;
  const uint8_t* Stored = FNextValues.data();
  for (size_t More = 0; More < FNextCount; ++More) {
    const TCairnFieldDefinition& Field = *NextKeyField(More);
    const size_t At = Keys.PartialKeyLength(int32_t(1 + More));
    const uint32_t Width = WholeNumberWidth(Field.DataType);
    if (At + 1 + Width > Low.Key.size()) return;
    Low.Key[At] = 1;
    PutWholeNumberKey(Field.DataType, Stored, std::span<uint8_t>(Low.Key).subspan(At + 1, Width));
    Stored += Width;
    Low.Length = Keys.PartialKeyLength(int32_t(2 + More));
  }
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
  [[gnu::always_inline]] int32_t Compare(std::span<const uint8_t> Entry) const {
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
    if (FWhole)
      return 1 +
             CountBelow(Count, [&](int32_t Index) { return Read(First + size_t(Index) * Stride); });
    if (Count == 0) return 1;
    const auto Before = [&](int32_t Index) {
      return FKeys.CompareKeys(
                 std::span<const uint8_t>(First + size_t(Index) * Stride, FKeys.KeySize()), FKey,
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

  // A whole-number order: the number of Count ascending values (At(Index), Index from 0) below
  // the searched one. Keys that spread evenly between the first and the last (numbers given out
  // in turn) put it where the guess from those two says, which two reads confirm; otherwise the
  // values between are halved without a branch on each step.
  template <typename TAt>
  int32_t CountBelow(int32_t Count, const TAt& At) const {
    if (Count == 0) return 0;
    const uint64_t Low = At(0);
    if (FWanted <= Low) return 0;
    const uint64_t High = At(Count - 1);
    if (FWanted > High) return Count;
    // Low < Wanted <= High: the answer lies in 1 to Count - 1, the place of the first value
    // not below the wanted one: its share of the way rounded up (one that lands on a value,
    // but for the error of the division, stays there).
    const double Share = double(FWanted - Low) / double(High - Low);
    const int32_t Guess =
        std::clamp<int32_t>(int32_t(Share * double(Count - 1) + 0.999999), 1, Count - 1);
    int32_t Base = 1;
    int32_t N = Guess - 1;
    if (At(Guess) < FWanted) {
      Base = Guess + 1;
      N = Count - 1 - Guess;
    } else if (At(Guess - 1) < FWanted) {
      return Guess;
    }
    // Keys out of order (a damaged page) leave nothing between.
    if (N <= 0) return Base;
    for (; N > 1;) {
      const int32_t Half = N / 2;
      Base = At(Base + Half) < FWanted ? Base + Half : Base;
      N -= Half;
    }
    return Base + (At(Base) < FWanted ? 1 : 0);
  }

  bool Whole() const { return FWhole; }
  uint64_t Mask() const { return FMask; }
  // A key's compared bytes as the whole-number order reads them.
  [[gnu::always_inline]] uint64_t Value(const uint8_t* Key) const { return Read(Key); }

 private:
  [[gnu::always_inline]] uint64_t Read(const uint8_t* Bytes) const {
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

// From Page, at Level of the tree (the root's is 1), down to the leaf of Order's key: under the
// last entry whose key is smaller, or the first. Empty where a page is gone (the caller's walk
// starts again).
TCairnPageHandle DescendToLeaf(const TCairnFilterIndex& Index, TCairnCursor& Cursor,
                               TCairnPageHandle Page, const TKeyOrder& Order, int32_t Level) {
  for (; Page && !IsLeaf(*Page); ++Level) {
    if (Level >= MaxIndexLevels || Page->NumberOfKeys() == 0)
      Cursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
    const int32_t Child = Page->GetRecordNumber(std::max(1, Order.FirstAtLeast(*Page) - 1));
    Page.Release();
    if (Child == 0) Cursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
    Page = Index.Page(Child);
  }
  return Page;
}

}  // namespace

void TCairnKeySearch::AddEqualRun() {
  AddKeyRun(FRange.Low, FRange.Low);
}

void TCairnKeySearch::AddKeyRun(const TCairnCursorFilters::TCairnKeyBound& Low,
                                const TCairnCursorFilters::TCairnKeyBound& High) {
  const TCairnIndexKey& Keys = FIndex.Keys();
  const TKeyOrder Order(Keys, Low.Key, Low.Length);
  // The run ends at the first key past High over its length; for an equality High is Low, and
  // the keys from the first not before it that are not past it are those equal to it.
  std::optional<TKeyOrder> Other;
  if (&High != &Low) Other.emplace(Keys, High.Key, High.Length);
  const TKeyOrder& Until = Other ? *Other : Order;
  const size_t Start = FRecords.size();
  FPreRead = 0;
  const TCairnTableManager* Table = FCursor.TableManager();
  // One read access for the walk: its change check first, the read lock given back at its end.
  TCairnReadAccess Access(FCursor);
  for (int32_t Restarts = 0;; FCursor.CheckRestarts(Restarts)) {
    FRecords.resize(Start);
    // The pages kept from earlier searches are as they were while the index file's update stamp
    // and cache generation are those of then.
    if (!FPageReuse || !Table || Table->LastIndexUpdateStamp() != FKeptStamp ||
        Table->IndexFile().Generation() != FKeptGeneration) {
      FLeaf = 0;
      FRootPage = 0;
    }
    int32_t First = 1;
    TCairnPageHandle Page;
    // The leaf the last search ended in: the keys from this one on start in it when its first
    // key is smaller (an equal first key may continue a run from the leaf before) and its last
    // is not.
    if (FLeaf != 0 && Order.Compare(FLeafFirst) < 0 && Order.Compare(FLeafLast) >= 0) {
      Page = FIndex.Page(FLeaf);
      if (Page && IsLeaf(*Page) && Page->NumberOfKeys() == FLeafCount) {
        FLeafMisses = 0;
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
      FLeafMisses = std::min<uint32_t>(FLeafMisses + 1, LeafMissLimit + 1);
      // Down to the leaf of the first key not before this one: under the last entry whose key
      // is smaller, or the first. The root's entries as copied at an earlier descent serve
      // while the index is unchanged, so that the descent starts below the root.
      int32_t Level = 1;
      if (FRootPage != 0 && Table->GetRootPageNumber(Keys.IndexPos()) == FRootPage) {
        const int32_t Count = int32_t(FRootChildren.size());
        const int32_t Below =
            !FRootValues.empty() && Order.Whole() && Order.Mask() == FRootMask
                ? Order.CountBelow(Count, [&](int32_t Index) { return FRootValues[size_t(Index)]; })
                : Order.FirstAtLeast(FRootKeys.data(), Count, FRootStride) - 1;
        const int32_t Entry = std::max(1, Below);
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
        if (FPageReuse && !IsLeaf(*Page)) {
          KeepRoot(*Page);
          // A whole-number order reads the copied keys as numbers once for all descents.
          if (FRootPage != 0 && Order.Whole()) {
            FRootValues.resize(FRootChildren.size());
            for (size_t K = 0; K < FRootValues.size(); ++K)
              FRootValues[K] = Order.Value(FRootKeys.data() + K * FRootStride);
            FRootMask = Order.Mask();
          }
        }
      }
      Page = DescendToLeaf(FIndex, FCursor, std::move(Page), Order, Level);
      if (!Page) continue;
      First = Order.FirstAtLeast(*Page);
    }
    // Along the leaves while the keys are not past the high bound.
    bool Lost = false;
    for (int64_t Pages = 0;; ++Pages) {
      // Sound leaves hold at least one key each, so a walk over more pages than keys runs in a
      // circle.
      if (!IsLeaf(*Page) || (Pages > 0 && Pages > int64_t(FCursor.TotalRecordCount()) + 2))
        FCursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
      const int32_t Count = Page->NumberOfKeys();
      int32_t K = First;
      while (K <= Count && Until.Compare(Page->GetKey(K)) <= 0)
        FRecords.push_back(Page->GetRecordNumber(K++));
      const int32_t Right = Page->RightNumber();
      if (K <= Count || Right == 0) {
        // Values in no order of the index rarely land in the last leaf: after a few misses
        // the leaf is kept only now and then, to notice when they come in order again.
        if (FPageReuse && Count > 0 && (FLeafMisses < LeafMissLimit || ++FLeafProbe % 16 == 0))
          KeepLeaf(*Page, K);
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
  // The one record found, read before the access ends; a few, read so as one batch in record
  // order (Finish's), without a read ahead of their own.
  if (FRow && Start == 0 && FRecords.size() == 1 && FetchInUse(FRecords[0], *FRow, FPreReadInUse)) {
    FPreRead = FRecords[0];
  } else if (FRow && FBatchReads && Start == 0 && FRecords.size() > 1 &&
             FRecords.size() <= BatchRecords) {
    std::sort(FRecords.begin(), FRecords.end());
    FNext = 0;
    FBatchCount = FBatchNext = 0;
    FillBatch(FRecords.size());
    FBatchFound = FRecords.size();
  }
  Access.Release();
}

namespace {

// A whole-number key field's value from its key bytes after the has-value byte.
std::optional<int64_t> WholeNumberFromKey(uint8_t DataType, const uint8_t* Key) {
  switch (DataType) {
    case dtSmallInt:
      return KeyBytesToSmallInt(std::span<const uint8_t, 2>(Key, 2));
    case dtWord:
      return KeyBytesToWord(std::span<const uint8_t, 2>(Key, 2));
    case dtInteger:
      return KeyBytesToInt32(std::span<const uint8_t, 4>(Key, 4));
    case dtLargeInt:
      return KeyBytesToInt64(std::span<const uint8_t, 8>(Key, 8));
    default:
      return std::nullopt;
  }
}

}  // namespace

bool TCairnKeySearch::VisibleKeyValues(std::optional<int64_t> Low, int64_t High,
                                       std::vector<int64_t>& Values, bool& HasNull) {
  const TCairnIndexKey& Keys = FIndex.Keys();
  const TCairnFieldDefinition* Field = FExactField;
  if (!Field || FValueField || FCursor.IsRemote() || !FCursor.TableManager() ||
      Keys.KeyDescendingField(1))
    return false;
  const uint32_t Width = WholeNumberWidth(Field->DataType);
  const TWholeNumberRange Range = WholeNumberRange(Field->DataType);
  uint8_t Probe[8] = {};
  // A least value below every one the field holds bounds nothing.
  if (Low && *Low < Range.Low) Low.reset();
  if (Width != Field->DataSize || Keys.PartialKeyLength(1) != Width + 1 || Range.Width != Width ||
      !WholeNumberFromKey(Field->DataType, Probe) || (Low && !Range.Holds(*Low)))
    return false;
  // The key the walk starts at: the least value's, or the NULL key's, which sorts first.
  std::vector<uint8_t> Key(std::max<size_t>(Keys.KeySize(), 8) + 8, 0);
  if (Low) {
    std::array<uint8_t, 8> Stored{};
    PutWholeNumber(*Low, Width, Stored);
    Key[0] = 1;
    PutWholeNumberKey(Field->DataType, Stored.data(), std::span<uint8_t>(Key).subspan(1, Width));
  }
  const TKeyOrder Order(Keys, Key, Width + 1);
  TCairnCursorFilters& Filters = FCursor.Filters();
  const size_t Start = Values.size();
  Values.reserve(Start + size_t(std::max(0, Filters.VisibleCount())));
  bool Null = false;
  bool Whole = false;
  // One read access for the walk: the bitmap's answer and the index's pages hold within it.
  TCairnReadAccess Access(FCursor);
  for (int32_t Restarts = 0;; FCursor.CheckRestarts(Restarts)) {
    Values.resize(Start);
    Null = false;
    if (!Filters.AnyFilterActive() || !Filters.VisibleBitsKnown()) break;
    bool Restart = false;
    TCairnPageHandle Page = FIndex.Root(Restart);
    if (!Page) {
      if (Restart) continue;
      break;
    }
    Page = DescendToLeaf(FIndex, FCursor, std::move(Page), Order, 1);
    if (!Page) continue;
    // Along the leaves up to the first key past High; every record is one key of the index, so
    // as many visible keys as visible records are all of them.
    int64_t Found = 0;
    bool Known = true;
    bool Lost = false;
    int32_t K = Order.FirstAtLeast(*Page);
    for (int64_t Pages = 0; Known;) {
      if (!IsLeaf(*Page) || (++Pages > int64_t(FCursor.TotalRecordCount()) + 2))
        FCursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
      const int32_t Count = Page->NumberOfKeys();
      bool Past = false;
      for (; K <= Count; ++K) {
        const uint8_t* Entry = Page->GetKey(K).data();
        const int32_t Number = Page->GetRecordNumber(K);
        std::optional<int64_t> Value;
        if (Entry[0] != 0) {
          Value = WholeNumberFromKey(Field->DataType, Entry + 1);
          if (*Value > High) {
            Past = true;
            break;
          }
        }
        if (!Filters.InVisibleBits(Number)) {
          Known = false;
          break;
        }
        if (!Filters.VisibleBit(Number)) continue;
        ++Found;
        if (Value)
          Values.push_back(*Value);
        else
          Null = true;
      }
      const int32_t Right = Page->RightNumber();
      if (Past || !Known || Right == 0) break;
      Page.Release();
      Page = FIndex.Page(Right);
      if (!Page) {
        Lost = true;
        break;
      }
      K = 1;
    }
    if (Lost) continue;
    Whole = Known && Found == int64_t(Filters.VisibleBitmap().TotalBitsSet());
    break;
  }
  Access.Release();
  if (!Whole) {
    Values.resize(Start);
    return false;
  }
  HasNull = HasNull || Null;
  return true;
}

void TCairnKeySearch::KeepStamp() {
  const TCairnTableManager* Table = FCursor.TableManager();
  const int32_t Stamp = Table->LastIndexUpdateStamp();
  const uint32_t Generation = Table->IndexFile().Generation();
  // A page kept under another stamp or generation may be gone.
  if (Stamp != FKeptStamp || Generation != FKeptGeneration) {
    FLeaf = 0;
    FRootPage = 0;
    FKeptStamp = Stamp;
    FKeptGeneration = Generation;
  }
}

void TCairnKeySearch::KeepRoot(const TCairnPage& Root) {
  const int32_t Count = Root.NumberOfKeys();
  if (!FCursor.TableManager() || Count == 0 || Root.KeySize() != FIndex.Keys().KeySize()) return;
  KeepStamp();
  FRootValues.clear();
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
}

void TCairnKeySearch::KeepLeaf(const TCairnPage& Leaf, int32_t Next) {
  if (!FCursor.TableManager()) return;
  KeepStamp();
  const int32_t Count = Leaf.NumberOfKeys();
  // The key, and eight bytes from its start at least, which lie within its entry (TKeyOrder).
  const size_t Size = std::max<size_t>(Leaf.KeySize(), 8);
  if (FLeafFirst.size() != Size) {
    FLeafFirst.assign(Size, 0);
    FLeafLast.assign(Size, 0);
  }
  std::memcpy(FLeafFirst.data(), Leaf.GetKey(1).data(), Size);
  std::memcpy(FLeafLast.data(), Leaf.GetKey(Count).data(), Size);
  FLeaf = int32_t(Leaf.Number());
  FLeafCount = Count;
  FLeafNext = Next;
}

bool TCairnKeySearch::HoldsSearchedValue(std::span<const uint8_t> Record) const {
  if (FBetweenSearched) {
    const TCairnFieldDefinition& Field = *FExactField;
    if (size_t(Field.Offset) + 1 + Field.DataSize > Record.size() || Record[Field.Offset] == 0)
      return false;
    const int64_t Value = ReadWholeNumber(Field.DataType, &Record[Field.Offset + 1u]);
    return Value >= FBetweenLow && Value <= FBetweenHigh;
  }
  const TCairnFieldDefinition* Field = FValueSearched ? FExactField : nullptr;
  if (!Field || size_t(Field->Offset) + 1 + Field->DataSize > Record.size() ||
      Field->DataSize > FValue.size())
    return false;
  // Whole numbers are stored as their bytes: equal bytes are equal values.
  return Record[Field->Offset] != 0 && std::equal(FValue.begin(), FValue.begin() + Field->DataSize,
                                                  Record.begin() + Field->Offset + 1);
}

void TCairnKeySearch::AddKeysBetween(const TCairnExprToken& Low, const TCairnExprToken& High) {
  if (FValueField) {
    AddAllRecords();
    return;
  }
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

bool TCairnKeySearch::AddWholeNumbersBetween(int64_t Low, int64_t High) {
  FValueSearched = false;
  FBetweenSearched = false;
  const TCairnFieldDefinition* Field = FExactField;
  if (!Field || FValueField) return false;
  const TCairnIndexKey& Keys = FIndex.Keys();
  const uint32_t Width = WholeNumberWidth(Field->DataType);
  TWholeNumberRange Holdable = WholeNumberRange(Field->DataType);
  // A day or a time is stored as an INTEGER is.
  if (Width == 4) Holdable = {INT32_MIN, INT32_MAX, 4};
  if (Keys.KeyDescendingField(1) || Width != Field->DataSize || Holdable.Width != Width ||
      Keys.PartialKeyLength(1) != Width + 1)
    return false;
  FBetweenSearched = true;
  FBetweenLow = Low;
  FBetweenHigh = High;
  Low = std::max(Low, Holdable.Low);
  High = std::min(High, Holdable.High);
  if (Low > High) return true;
  // Each bound as BuildRangeKeys makes the bound of "= value": the has-value byte and the
  // value's key bytes, compared over the first field's length.
  const auto Put = [&](TCairnCursorFilters::TCairnKeyBound& Bound, int64_t Value) {
    if (Bound.Key.size() != CursorKeyBufferSize) Bound.Key.assign(CursorKeyBufferSize, 0);
    Bound.Length = Width + 1;
    Bound.Inclusive = true;
    std::array<uint8_t, 8> Stored{};
    PutWholeNumber(Value, Width, Stored);
    Bound.Key[0] = 1;
    PutWholeNumberKey(Field->DataType, Stored.data(),
                      std::span<uint8_t>(Bound.Key).subspan(1, Width));
  };
  Put(FBetween.Low, Low);
  Put(FBetween.High, High);
  // The equality's walk, from the root's copy or the leaf kept from the last search (a join's
  // outer rows in key order bring their ranges in order).
  AddKeyRun(FBetween.Low, FBetween.High);
  return true;
}

void TCairnKeySearch::AddNullKeys() {
  if (FValueField) {
    AddValueRecords(std::nullopt);
    return;
  }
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

void TCairnKeySearch::AddKeyRanges(std::span<const TCairnCursorFilters::TCairnKeyRange> Ranges) {
  if (FValueField) {
    AddAllRecords();
    return;
  }
  TCairnReadAccess Access(FCursor);
  FCursor.Filters().KeyRangesRecords(FIndex, Ranges, FFound);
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

std::array<uint64_t, 5> TCairnKeySearch::ValuesState() const {
  const TCairnTableManager& Table = *FCursor.TableManager();
  const TCairnBufferedFile& Data = Table.DataFile();
  return {reinterpret_cast<uintptr_t>(&Table), uint32_t(Table.LastDataUpdateStamp()),
          Data.Generation(), Data.WriteStamp(), uint64_t(FCursor.PhysicalRecordsUsed())};
}

void TCairnKeySearch::GatherValues() {
  const TCairnFieldDefinition& Field = *FValueField;
  if (!FRecord) FRecord = FCursor.CreateRecord();
  std::vector<uint8_t> Row(FCursor.RecordSize());
  const int32_t MaxReadLocks =
      std::max<int32_t>(1, FCursor.TableManager()->Engine().MaxReadLockCount());
  FValuesKept = false;
  for (int32_t Tries = 0; Tries < 2 && !FValuesKept; ++Tries) {
    FValues.clear();
    FNullValues.clear();
    // The state after the first access's change check is the one the records are read in.
    std::array<uint64_t, 5> State{};
    const int64_t Used = std::min<int64_t>(FCursor.PhysicalRecordsUsed(), INT32_MAX);
    // The read lock is given back between batches, as a scan of every record gives it back.
    const int64_t Batch = std::max<int64_t>(1, Used / MaxReadLocks);
    bool Changed = false;
    for (int64_t First = 1; First <= Used && !Changed; First += Batch) {
      TCairnReadAccess Access(FCursor);
      if (First == 1) State = ValuesState();
      for (int64_t Number = First; Number < First + Batch && Number <= Used; ++Number) {
        bool InUse = false;
        if (!FCursor.ReadRecordInUse(int32_t(Number), Row, *FRecord, InUse)) {
          Changed = true;
          break;
        }
        if (!InUse) continue;
        if (Row[Field.Offset] == 0)
          FNullValues.push_back(int32_t(Number));
        else
          FValues.emplace_back(ReadWholeNumber(Field.DataType, &Row[Field.Offset + 1u]),
                               int32_t(Number));
      }
      Access.Release();
    }
    if (Changed) continue;
    if (Used == 0) {
      TCairnReadAccess Access(FCursor);
      State = ValuesState();
      Access.Release();
    }
    // Records are read in their order: a stable sort by value keeps each value's in it.
    std::stable_sort(FValues.begin(), FValues.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    FValuesState = State;
    FValuesKept = ValuesState() == State;
  }
}

void TCairnKeySearch::AddValueRecords(std::optional<int64_t> Value) {
  const size_t Start = FRecords.size();
  FPreRead = 0;
  for (int32_t Tries = 0;; ++Tries) {
    // One read access for the look-up: its change check first, then the state the values
    // describe, and the one record found read within it.
    TCairnReadAccess Access(FCursor);
    if (FValuesKept && ValuesState() == FValuesState) {
      if (!Value) {
        FRecords.insert(FRecords.end(), FNullValues.begin(), FNullValues.end());
      } else {
        auto At = std::lower_bound(FValues.begin(), FValues.end(), *Value,
                                   [](const auto& Entry, int64_t V) { return Entry.first < V; });
        for (; At != FValues.end() && At->first == *Value; ++At) FRecords.push_back(At->second);
      }
      if (FRow && Start == 0 && FRecords.size() == 1 &&
          FetchInUse(FRecords[0], *FRow, FPreReadInUse))
        FPreRead = FRecords[0];
      Access.Release();
      return;
    }
    Access.Release();
    if (Tries > 0) break;
    // Gathered outside the access, so that its batches give the read lock back.
    GatherValues();
  }
  // A table that changes under every gathering is read whole, each record judged.
  FRecords.resize(Start);
  AddAllRecords();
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
  if (!std::is_sorted(FRecords.begin(), FRecords.end())) {
    const auto [Least, Most] = std::minmax_element(FRecords.begin(), FRecords.end());
    const int32_t First = *Least;
    const uint64_t Span = uint64_t(int64_t(*Most) - First) + 1;
    if (FRecords.size() >= 256 && Span / 64 <= FRecords.size()) {
      // Many numbers within a span not much wider: marked as bits and read back in order,
      // each once, where a sort would compare them over and over.
      std::vector<uint64_t>& Bits = FSortBits;
      Bits.assign(size_t(Span / 64 + 1), 0);
      for (const int32_t Number : FRecords) {
        const uint64_t Bit = uint64_t(int64_t(Number) - First);
        Bits[size_t(Bit / 64)] |= uint64_t{1} << (Bit % 64);
      }
      FRecords.clear();
      for (size_t Word = 0; Word < Bits.size(); ++Word)
        for (uint64_t Set = Bits[Word]; Set != 0; Set &= Set - 1)
          FRecords.push_back(int32_t(First + int64_t(Word * 64) + std::countr_zero(Set)));
    } else {
      std::sort(FRecords.begin(), FRecords.end());
    }
  }
  FRecords.erase(std::unique(FRecords.begin(), FRecords.end()), FRecords.end());
  // The batch read with the search stands while nothing was added after it.
  FBatchWithSearch = FBatchFound != 0 && FBatchFound == FRecords.size();
  FBatchFound = 0;
  if (FBatchWithSearch) {
    FNext = FRecords.size();
    FBatchNext = 0;
    return;
  }
  FNext = 0;
  FBatchCount = FBatchNext = 0;
}

bool TCairnKeySearch::FetchInUse(int32_t Number, std::span<uint8_t> Buffer, bool& InUse) {
  if (!FRecord) FRecord = FCursor.CreateRecord();
  if (!FRecord) return false;
  // A fetch that meets another session's change is repeated once, as every record read is.
  return FCursor.ReadRecordInUse(Number, Buffer, *FRecord, InUse) ||
         FCursor.ReadRecordInUse(Number, Buffer, *FRecord, InUse);
}

bool TCairnKeySearch::Visible(int32_t Number, std::span<const uint8_t> Buffer, bool BitsKnown) {
  TCairnCursorFilters& Filters = FCursor.Filters();
  if (!Filters.AnyFilterActive()) return true;
  if (BitsKnown && Filters.InVisibleBits(Number)) return Filters.VisibleBit(Number);
  return Filters.VisibleBitKnown(Number) ? Filters.VisibleBit(Number) : Filters.FiltersHold(Buffer);
}

bool TCairnKeySearch::ReadBatch() {
  FBatchCount = FBatchNext = 0;
  while (FBatchCount == 0 && FNext < FRecords.size()) {
    if (FNext >= FLoaded && FRecords.size() - FNext > 1) LoadAhead();
    // The records up to those read ahead, under one access: the change check at its start holds
    // for the batch.
    const size_t End =
        std::min({FRecords.size(), std::max(FLoaded, FNext + 1), FNext + BatchRecords});
    TCairnReadAccess Access(FCursor);
    FillBatch(End);
    Access.Release();
  }
  return FBatchCount > 0;
}

void TCairnKeySearch::FillBatch(size_t End) {
  const size_t Size = FCursor.RecordSize();
  if (FBatch.size() != BatchRecords * Size) FBatch.resize(BatchRecords * Size);
  if (!FRecord) FRecord = FCursor.CreateRecord();
  const bool BitsKnown =
      FCursor.Filters().AnyFilterActive() && FCursor.Filters().VisibleBitsKnown();
  // The answer of the filters' bitmaps holds for the batch until a fetch meets another
  // session's change, which ends the batch.
  for (bool Changed = false; !Changed && FNext < End;) {
    const int32_t Number = FRecords[FNext++];
    const std::span<uint8_t> Row = std::span(FBatch).subspan(FBatchCount * Size, Size);
    bool InUse = false;
    if (!FCursor.ReadRecordInUse(Number, Row, *FRecord, InUse)) {
      Changed = true;
      if (!FCursor.ReadRecordInUse(Number, Row, *FRecord, InUse))
        FCursor.RaiseCursorError(CAIRN_READERR);
    }
    if (!InUse) continue;
    FCursor.CalculateFields(Row);
    if (!Visible(Number, Row, BitsKnown && !Changed)) continue;
    FBatchNumbers[FBatchCount++] = Number;
  }
}

bool TCairnKeySearch::ReadNext(std::span<uint8_t> Buffer) {
  if (!FRecord) FRecord = FCursor.CreateRecord();
  if (!FRecord) return false;
  if (FBatchReads && (FBatchNext < FBatchCount || FRecords.size() - FNext > 1)) {
    if (FBatchNext >= FBatchCount && !ReadBatch()) return false;
    const size_t Size = FCursor.RecordSize();
    std::memcpy(Buffer.data(), FBatch.data() + FBatchNext * Size, std::min(Size, Buffer.size()));
    FCurrent = FBatchNumbers[FBatchNext++];
    return true;
  }
  while (FNext < FRecords.size()) {
    const int32_t Number = FRecords[FNext];
    bool InUse = false;
    if (FPreRead != 0 && FNext == 0 && FRow && Buffer.data() == FRow->data() &&
        Buffer.size() == FRow->size() && Number == FPreRead) {
      // Read with the search, into this buffer.
      InUse = FPreReadInUse;
      FPreRead = 0;
      ++FNext;
    } else {
      // One record needs no read ahead; more are brought in together.
      if (FNext >= FLoaded && FRecords.size() - FNext > 1) LoadAhead();
      ++FNext;
      TCairnReadAccess Access(FCursor);
      if (!FetchInUse(Number, Buffer.first(FCursor.RecordSize()), InUse))
        FCursor.RaiseCursorError(CAIRN_READERR);
      Access.Release();
    }
    FCurrent = Number;
    if (!InUse) continue;
    FCursor.CalculateFields(Buffer);
    if (Visible(Number, Buffer, false)) return true;
  }
  return false;
}

}  // namespace cairn

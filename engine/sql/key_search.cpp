#include "engine/sql/key_search.h"

#include <algorithm>

#include "engine/cursor/read_access.h"
#include "engine/storage/data_file.h"
#include "engine/storage/errors.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/table_manager.h"

namespace cairn {

TCairnKeySearch::TCairnKeySearch(TCairnCursor& Cursor, uint8_t IndexPos)
    : FCursor(Cursor), FIndexPos(IndexPos), FIndex(Cursor, IndexPos) {}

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
  const TCairnIndexKey& Keys = FIndex.Keys();
  FValueSearched = false;
  // "=" holds for no NULL, so the NULL keys are never walked.
  if (Value.IsNull() || Keys.KeyFieldCount() == 0) return;
  // The range of "= Value": both bounds the value's key over the first field's length, as
  // BuildRangeKeys makes it. A join searches once per outer row, so the key is built in place in
  // buffers kept between searches, only the first field's bytes written, instead of a whole key
  // buffer made, cleared and copied twice each time.
  const uint32_t Length = Keys.PartialKeyLength(1);
  for (TCairnCursorFilters::TCairnKeyBound* Bound : {&FRange.Low, &FRange.High}) {
    if (Bound->Key.size() != CursorKeyBufferSize) Bound->Key.assign(CursorKeyBufferSize, 0);
    Bound->Length = Length;
    Bound->Inclusive = true;
  }
  std::vector<uint8_t>& Key = FRange.Low.Key;
  std::fill_n(Key.begin(), std::min<size_t>(Length, Key.size()), 0);
  // The value in the field's stored form, zero-padded to the field's size, and its key behind
  // the has-value byte (ConditionValueKey's form of it).
  const TCairnFieldDefinition& Field = *Keys.KeyFieldDefinition(1);
  FValue.assign(std::max<size_t>(Field.DataSize, 64) + 8, 0);
  const std::span<const uint8_t> Bytes = Value.ValueBuffer().first(
      std::min<size_t>(size_t(std::max(Value.DataSize(), 0)), Value.ValueBuffer().size()));
  std::copy_n(Bytes.begin(), std::min(Bytes.size(), FValue.size()), FValue.begin());
  if (Field.DataType == dtString && Field.DataSize > 0) FValue[Field.DataSize - 1u] = 0;
  Key[0] = 1;
  BuildFieldKey(Field, FValue, Key, 1, Keys.LocaleID(), Keys.KeyCaseInsensitive());
  std::copy_n(Key.begin(), std::min<size_t>(Length, Key.size()), FRange.High.Key.begin());
  FValueSearched = Value.DataType() == Field.DataType && Value.DataSize() == Field.DataSize;
  AddRange(FRange);
}

const TCairnFieldDefinition* TCairnKeySearch::ExactKeyField() const {
  const TCairnIndexKey& Keys = FIndex.Keys();
  if (Keys.KeyFieldCount() == 0) return nullptr;
  const TCairnFieldDefinition* Field = Keys.KeyFieldDefinition(1);
  if (!Field || Field->ExpressionField || WholeNumberWidth(Field->DataType) == 0) return nullptr;
  return Field;
}

bool TCairnKeySearch::HoldsSearchedValue(std::span<const uint8_t> Record) const {
  const TCairnFieldDefinition* Field = FValueSearched ? ExactKeyField() : nullptr;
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

// Which index orders a cursor and which slice of it is visible: switching the current index by
// name or position, finding an index that serves a list of fields, and ranges between a begin and
// an end key of the current index. The range's first and last sequence numbers make record
// numbers and counts range-relative without a scan; the bitmap of the records in the range, which
// filters start from, is the filter engine's (cursor_filters.h).

#include <algorithm>
#include <stdexcept>

#include "engine/cursor/cursor.h"
#include "engine/cursor/read_access.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"

namespace cairn {

namespace {

// Case-insensitive equality of two index names (ASCII letters; the names are 8-bit text).
bool SameIndexName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    auto upper = [](char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C; };
    if (upper(A[i]) != upper(B[i])) return false;
  }
  return true;
}

// Turns a null table pointer into an exception, so that callers can work with a reference and need
// no check of their own.
TCairnTableManager& TableOf(TCairnTableManager* Table) {
  if (Table == nullptr) throw Exception("The cursor is not open");
  return *Table;
}

}  // namespace

// ---- Keys

void TCairnCursor::BuildSearchKey(bool KeyProvided, std::span<const uint8_t> Buffer,
                                  std::span<uint8_t> Key) const {
  // Clearing first gives an empty Buffer an all-zero key and leaves zeros behind a key shorter
  // than Key. Key must hold at least KeySize() bytes, since the copy below doesn't check its
  // length.
  std::fill(Key.begin(), Key.end(), uint8_t{0});
  if (Buffer.empty()) return;
  if (KeyProvided) {
    // A caller's key shorter than the current index's key is refused rather than over-read.
    if (Buffer.size() < KeySize()) RaiseCursorError(CAIRN_INVALIDKEY);
    std::copy_n(Buffer.begin(), KeySize(), Key.begin());
  } else {
    GetKeyValues(Buffer, Key);
  }
}

// Copies at most KeySize() bytes and clears the whole buffer first, so that a shorter key can't
// keep tail bytes of the previous one. SetRangeEnd works the same way.
void TCairnCursor::SetRangeBegin(std::span<const uint8_t> Key) {
  FBeginBuffer.fill(0);
  std::copy_n(Key.begin(), std::min<std::size_t>(Key.size(), KeySize()), FBeginBuffer.begin());
}

void TCairnCursor::SetRangeEnd(std::span<const uint8_t> Key) {
  FEndBuffer.fill(0);
  std::copy_n(Key.begin(), std::min<std::size_t>(Key.size(), KeySize()), FEndBuffer.begin());
}

// ---- Ranges

void TCairnCursor::SetRange(bool KeysProvided, std::span<const uint8_t> BeginBuffer,
                            int32_t BeginFieldCount, std::span<const uint8_t> EndBuffer,
                            int32_t EndFieldCount) {
  // Both scratch keys are larger than the key itself; the first(KeySize()) calls below rely on
  // TempKeyBufferSize being no smaller than KeySize().
  std::vector<uint8_t> begin(TempKeyBufferSize, 0);
  std::vector<uint8_t> end(TempKeyBufferSize, 0);
  // Without a buffer an end stays all zero bytes, as the server expects it.
  auto build = [&](std::span<const uint8_t> Buffer, int32_t FieldCount, std::vector<uint8_t>& Key,
                   bool High) {
    if (Buffer.empty()) return;
    BuildSearchKey(KeysProvided, Buffer, Key);
    const int32_t fields = KeyFieldCount();
    // Padding is skipped only when a unique index gets its full key. With three key fields, a
    // count of 2 pads after the second field; counts of 0, 3 or 5 mean all three, and these are
    // padded only if the index isn't unique, where several entries can share the same field
    // values.
    if ((FieldCount > 0 && FieldCount < fields) || !KeyUnique()) {
      const int32_t count = (FieldCount <= 0 || FieldCount > fields) ? fields : FieldCount;
      const uint32_t length = FIndexKey.PartialKeyLength(count);
      // The begin key is filled low and the end key high from the same length, so that entries
      // sharing the given leading fields fall between the two, whatever their remaining bytes are.
      if (High)
        FIndexKey.FillKeyHigh(Key, length);
      else
        FIndexKey.FillKeyLow(Key, length);
    }
  };
  build(BeginBuffer, BeginFieldCount, begin, false);
  build(EndBuffer, EndFieldCount, end, true);

  if (IsRemote()) {
    RemoteRequest(
        REQUEST_SETRANGE, rrByRequestCode,
        [&](TCairnRequestBuilder& R) {
          PackSearchPosition(R);
          R.Pack(std::span<const uint8_t>(begin).first(KeySize()));
          R.PackInt32(BeginFieldCount);
          R.Pack(std::span<const uint8_t>(end).first(KeySize()));
          R.PackInt32(EndFieldCount);
        },
        [&](TCairnReplyReader& R) { UnpackCursorInfo(R); });
    // The local copies and the flag are set after the request has returned, so an exception from
    // it skips them. No sequence numbers are computed here, because ComputeRangeSequenceNumbers
    // does nothing for a remote cursor.
    SetRangeBegin(std::span<const uint8_t>(begin).first(KeySize()));
    SetRangeEnd(std::span<const uint8_t>(end).first(KeySize()));
    FRangeInEffect = true;
    return;
  }
  TCairnReadScope access([this] { TakeReadAccess(); }, [this] { ReleaseReadAccess(); });
  // Both keys have to be stored before the refresh, since the sequence numbers are derived from
  // these buffers. The current record is repositioned last, when the new range is known.
  SetRangeBegin(std::span<const uint8_t>(begin).first(KeySize()));
  SetRangeEnd(std::span<const uint8_t>(end).first(KeySize()));
  SetRangeActive(true);
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TCairnCursor::ResetRange() {
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_RESETRANGE, rrByRequestCode,
        [&](TCairnRequestBuilder& R) { PackSearchPosition(R); },
        [&](TCairnReplyReader& R) { UnpackCursorInfo(R); });
    ClearRange();
    return;
  }
  TCairnReadScope access([this] { TakeReadAccess(); }, [this] { ReleaseReadAccess(); });
  ClearRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

// Drops the range without refreshing filters or moving the current record; that is left to the
// caller. A local cursor goes back to the span 1 to TotalRecordCount(), which is 1 to 0 for an
// empty table. A remote one loses only the flag and keeps its key buffers.
void TCairnCursor::ClearRange() {
  if (!IsRemote()) {
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = TotalRecordCount();
  }
  FRangeInEffect = false;
}

void TCairnCursor::ComputeRangeSequenceNumbers() {
  if (IsRemote() || FTableManager == nullptr) return;
  // In these cases the index range can't number the records, so the span covers the whole table.
  // Active filters belong here even when a range is set.
  if (IsPhysicalNavigation() || !FRangeInEffect || FFiltersInEffect || !FIndexKey.HasIndex()) {
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = TotalRecordCount();
    return;
  }
  // A begin key above the end key, such as 20 to 10, can match nothing. It is settled as 0 and 0
  // without walking the index.
  if (CompareKeys(FBeginBuffer, FEndBuffer, KeySize()) > 0) {
    FBeginSequenceNumber = 0;
    FEndSequenceNumber = 0;
    return;
  }
  // CheckRestarts runs only between attempts, after one has returned false, and gets the running
  // counter.
  for (int32_t restarts = 0;; CheckRestarts(restarts)) {
    if (TryComputeRangeSequenceNumbers()) return;
  }
}

// Finds the two ends with one descent each. With keys 10, 20, 30, 40 and a range of 15 to 30,
// begin is 2 and end is 3, so two records are in range. A range of 21 to 29 gives begin 3 and end
// 2, which is empty. Returns false if the attempt has to be repeated.
bool TCairnCursor::TryComputeRangeSequenceNumbers() {
  // A walk that meets another session's change throws the navigation's restart signal, which is
  // no std::exception: engine and platform errors pass, the restart starts over.
  try {
    TWalkPosition position = NewWalkPosition();
    int32_t begin = 0;
    // The key found is compared again before its number is taken; begin stays 0 when no key
    // reaches the begin key.
    if (Descend(psFirstAtLeast, FBeginBuffer, KeySize(), 0, position) && !position.Below &&
        CompareKeys(position.Page->GetKey(position.KeyCounter), FBeginBuffer, KeySize()) >= 0)
      begin = position.SequenceNumber;
    int32_t end = 0;
    TWalkPosition last = NewWalkPosition();
    if (Descend(psLastAtMost, FEndBuffer, KeySize(), 0, last)) {
      if (CompareKeys(last.Page->GetKey(last.KeyCounter), FEndBuffer, KeySize()) <= 0) {
        // The descent can stop on a key above the end key. One step back then gives the last key
        // inside: for an end of 25 among 10, 20, 30, it moves from 30 to 20. If that fails as
        // well, end stays 0.
        end = last.SequenceNumber;
      } else if (StepKey(last, false) &&
                 CompareKeys(last.Page->GetKey(last.KeyCounter), FEndBuffer, KeySize()) <= 0) {
        end = last.SequenceNumber;
      }
    }
    // Stored only after both walks have succeeded, so an abandoned attempt never leaves one new
    // number beside an old one.
    FBeginSequenceNumber = begin;
    FEndSequenceNumber = end;
    return true;
  } catch (const std::exception&) {
    // This handler must stay ahead of the catch-all, which would otherwise turn a real error into
    // another attempt.
    throw;
  } catch (...) {
    return false;
  }
}

// ---- Index switching

void TCairnCursor::SetIndexPos(uint8_t Position) {
  if (Position == IndexPos()) return;
  TCairnReadScope access([this] { TakeReadAccess(); }, [this] { ReleaseReadAccess(); });
  // The range keys are laid out for the old index and mean nothing in the new one, so the range
  // goes before the position changes. Selecting the position already in use returns above and
  // keeps the range.
  ClearRange();
  SetCurrentIndexPos(Position);
  // Physical order always walks the visible-record bitmap; an index order only while filters
  // are active.
  FFilters->UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TCairnCursor::SetIndexName(std::string_view Name) {
  // A matching name alone isn't enough: in physical order, or without an index in use, the switch
  // still has to be made.
  if (SameIndexName(Name, IndexName()) && !IsPhysicalNavigation() && FIndexKey.HasIndex()) return;
  TCairnTableManager& table = TableOf(FTableManager);
  int32_t found = -1;
  // The bound is inclusive: with an IndexCount() of 2, positions 0, 1 and 2 are looked at, and a
  // slot may be null.
  for (int32_t position = 0; position <= table.IndexCount(); ++position) {
    const TCairnIndexDefinition* definition = table.GetIndexDefinition(position);
    if (definition != nullptr && SameIndexName(definition->IndexName, Name)) {
      found = position;
      break;
    }
  }
  if (found < 0) {
    TCairnErrorContext context;
    context.TableName = ProperTableName();
    context.DatabaseName = ProperDatabaseName();
    context.IndexName = std::string(Name);
    if (IsRemote()) context.RemoteName = FRemoteSession->RemoteLocation();
    // The code below relies on this call not returning, because found is still -1 and the casts
    // would make it position 255.
    Session().Engine().RaiseError(CAIRN_INVALIDINDEXNAME, context);
  }
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_SETINDEXNAME, rrByRequestCode,
        [&](TCairnRequestBuilder& R) {
          PackSearchPosition(R);
          R.PackString(Name);
        },
        [&](TCairnReplyReader& R) { UnpackCursorInfo(R); });
    // The local state follows only after the server has accepted the switch.
    ClearRange();
    SetCurrentIndexPos(static_cast<uint8_t>(found));
    FFilters->UpdateFiltersInEffect();
    return;
  }
  if (static_cast<uint8_t>(found) == IndexPos()) return;
  SetIndexPos(static_cast<uint8_t>(found));
}

// ---- Index choice

bool TCairnCursor::IsStringFieldNumber(uint16_t FieldNum) {
  if (FTableManager == nullptr) return false;
  const TCairnFieldDefinition* field = FTableManager->FindFieldDefinition(FieldNum);
  return field != nullptr && field->DataType == dtString;
}

// The comparison isn't symmetric: the first definition is the pattern, and its field list ends at
// the first zero. With PartialFieldsMatch, a pattern of fields 3, 5 matches an index on 3, 5, 7,
// but not one on 5, 3.
bool TCairnCursor::CompareIndexDefinitions(const TCairnIndexDefinition& FirstIndexDefinition,
                                           const TCairnIndexDefinition& SecondIndexDefinition,
                                           bool PartialFieldsMatch, bool DescendingFieldsMatch) {
  const auto& first = FirstIndexDefinition;
  const auto& second = SecondIndexDefinition;
  bool hasString = false;
  std::size_t count = 0;
  for (; count < MaxIndexKeyFields && first.KeyFields[count] != 0; ++count)
    if (IsStringFieldNumber(first.KeyFields[count])) hasString = true;
  if (!PartialFieldsMatch && first.KeyFieldCount != second.KeyFieldCount) return false;
  if (DescendingFieldsMatch && first.KeyDescending != second.KeyDescending) return false;
  // Case sensitivity can only matter for text, so a pattern without string fields ignores the
  // flag.
  if (hasString && first.KeyCaseInsensitive != second.KeyCaseInsensitive) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (second.KeyFields[i] != first.KeyFields[i]) return false;
    if (DescendingFieldsMatch && first.KeyDescendingFields[i] != second.KeyDescendingFields[i])
      return false;
  }
  return true;
}

bool TCairnCursor::IndexAvailableForFields(int32_t NumberOfFields, std::span<const uint16_t> Fields,
                                           bool IsCaseInsensitive, bool MatchDescending,
                                           int32_t& AvailableIndexPos) {
  // A bad count is answered with false before the table is touched. AvailableIndexPos is written
  // only on success.
  if (NumberOfFields <= 0 || NumberOfFields > static_cast<int32_t>(MaxIndexKeyFields) ||
      static_cast<std::size_t>(NumberOfFields) > Fields.size())
    return false;
  TCairnTableManager& table = TableOf(FTableManager);
  // The descending flags of this pattern are left as the type initialises them; with
  // MatchDescending, those are the values an index has to match.
  TCairnIndexDefinition wanted;
  wanted.KeyCaseInsensitive = IsCaseInsensitive;
  wanted.KeyFieldCount = static_cast<uint8_t>(NumberOfFields);
  for (int32_t i = 0; i < NumberOfFields; ++i)
    wanted.KeyFields[static_cast<std::size_t>(i)] = Fields[static_cast<std::size_t>(i)];
  // The lowest matching position wins, even if a later index fits the fields more closely.
  for (int32_t position = 0; position <= table.IndexCount(); ++position) {
    const TCairnIndexDefinition* definition = table.GetIndexDefinition(position);
    // An empty slot (a table without a primary key) serves nothing.
    if (definition == nullptr || definition->KeyFieldCount == 0) continue;
    if (CompareIndexDefinitions(wanted, *definition, true, MatchDescending)) {
      AvailableIndexPos = position;
      return true;
    }
  }
  return false;
}

bool TCairnCursor::ChangeToIndexForFields(int32_t FieldNum, bool IsCaseInsensitive, bool AnyIndex) {
  const int32_t best = IndexForField(FieldNum, IsCaseInsensitive, AnyIndex);
  if (best < 0) return false;
  // Unlike SetIndexPos, this changes only the position: range, filters and current record are left
  // to the caller. Without a suitable index nothing changes.
  SetCurrentIndexPos(static_cast<uint8_t>(best));
  return true;
}

int32_t TCairnCursor::IndexForField(int32_t FieldNum, bool IsCaseInsensitive, bool AnyIndex) {
  TCairnTableManager& table = TableOf(FTableManager);
  int32_t best = -1;
  uint16_t bestSize = 0;
  for (int32_t position = 0; position <= table.IndexCount(); ++position) {
    const TCairnIndexDefinition* definition = table.GetIndexDefinition(position);
    if (definition == nullptr || definition->KeyFieldCount == 0) continue;
    if (definition->KeyFields[0] != FieldNum) continue;
    // A different case setting rules an index out only when its first field is a string, and
    // AnyIndex waives even that.
    if (!AnyIndex && definition->KeyCaseInsensitive != IsCaseInsensitive &&
        IsStringFieldNumber(definition->KeyFields[0]))
      continue;
    // Prefers the smallest key; on a tie the lower position stays. Key sizes of 24, 12 and 12
    // select the second index.
    if (best < 0 || definition->KeySize < bestSize) {
      best = position;
      bestSize = definition->KeySize;
    }
  }
  return best;
}

bool TCairnCursor::IsIndexUnique(int32_t Position) {
  const TCairnIndexDefinition* definition = GetIndexDefinition(Position);
  // A position without a definition counts as not unique.
  return definition != nullptr && definition->KeyUnique;
}

}  // namespace cairn

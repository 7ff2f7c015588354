// Navigation through the sorted keys of the visible records: when a filter leaves few records
// visible on an index order, the filter engine keeps their keys in a list and the cursor steps
// through the list instead of testing every entry of the tree. The list names the key; an exact
// descent gives the position the rest of the cursor works with.

#include <algorithm>

#include "engine/cursor/cursor.h"
#include "engine/storage/errors.h"

namespace cairn {

bool TCairnCursor::SeekFilterKeyPos(int32_t Position) {
  FFilters->SetKeyPos(Position);
  const std::span<const uint8_t> wanted = FFilters->Keys()[static_cast<size_t>(Position)];
  // The key is the current entry or its neighbour in the leaf the cursor still holds as cached
  // (a step, or a seek of the key already reached): no descent.
  if (CurrentPageIsFresh()) {
    const TCairnPage& page = *FCurrentPage;
    for (const int32_t delta : {0, 1, -1}) {
      const int32_t counter = FCurKeyCounter + delta;
      if (counter < 1 || counter > page.NumberOfKeys() ||
          CompareKeys(page.GetKey(counter), wanted, KeySize()) != 0)
        continue;
      FCurKeyCounter = counter;
      FSequenceNumber += delta;
      FBOF = false;
      FEOF = false;
      return true;
    }
  }
  bool restart = false;
  for (int32_t attempt = 0; attempt < MaxWalkRestarts; ++attempt) {
    if (ExactSeekWithSequence(FFilters->Keys()[static_cast<size_t>(Position)], restart))
      return true;
    if (!restart) return false;
  }
  RaiseCursorError(CAIRN_READLOCK);
}

void TCairnCursor::SyncFilterKeyPos() {
  // The cursor may have moved by other means: find the current key in the list.
  const std::span<const uint8_t> current = GetCurrentKey();
  if (current.empty()) return;
  const auto& keys = FFilters->Keys();
  const int32_t position = FFilters->KeyPos();
  if (position >= 0 && position < static_cast<int32_t>(keys.size()) &&
      CompareKeys(keys[static_cast<size_t>(position)], current, KeySize()) == 0)
    return;
  const size_t at = FFilters->KeyLowerBound(current, KeySize());
  FFilters->SetKeyPos(static_cast<int32_t>(std::min(at, keys.size() - 1)));
}

void TCairnCursor::FilterKeyGoToEdge(bool First) {
  const int32_t position = First ? 0 : static_cast<int32_t>(FFilters->Keys().size()) - 1;
  if (!SeekFilterKeyPos(position)) {
    ClearPosition();
    return;
  }
  FBOF = false;
  FEOF = false;
}

void TCairnCursor::FilterKeySkip(int32_t Count) {
  SyncFilterKeyPos();
  const int64_t last = static_cast<int64_t>(FFilters->Keys().size()) - 1;
  const int64_t from = FFilters->KeyPos();
  const int64_t wanted = from + Count;
  const int64_t target = std::clamp<int64_t>(wanted, 0, last);
  if (!SeekFilterKeyPos(static_cast<int32_t>(target))) {
    ClearPosition();
    return;
  }
  FBOF = wanted < 0;
  FEOF = wanted > last;
  if (target != from) ReadLeafRecordsOnStep(Count > 0);
}

bool TCairnCursor::FilterKeyFind(std::span<const uint8_t> Key, bool Near) {
  const auto& keys = FFilters->Keys();
  const size_t at = FFilters->KeyLowerBound(Key, KeySize());
  const bool found = at < keys.size() && CompareKeys(keys[at], Key, KeySize()) == 0;
  if (!found && !Near) return false;
  if (at >= keys.size()) {
    // Beyond the last visible key: the last one, at the end.
    if (!SeekFilterKeyPos(static_cast<int32_t>(keys.size()) - 1)) {
      ClearPosition();
      return false;
    }
    FBOF = false;
    FEOF = true;
    return false;
  }
  if (!SeekFilterKeyPos(static_cast<int32_t>(at))) {
    ClearPosition();
    return false;
  }
  FBOF = false;
  FEOF = false;
  return found;
}

bool TCairnCursor::FilterKeyFindKey(std::span<const uint8_t> Key, bool Near, bool Reposition) {
  const bool wasBOF = FBOF;
  const bool wasEOF = FEOF;
  const bool found = FilterKeyFind(Key, Near);
  if ((!found && !Near) || (FBOF && FEOF)) return found;
  if (Reposition) {
    // As on the tree: the flags stay set only when the record found is still the first (last).
    const bool atEnd = FEOF;
    if (wasBOF) {
      Skip(-1);
      if (!FBOF) Skip(1);
    } else {
      FBOF = false;
    }
    if (wasEOF || atEnd) {
      Skip(1);
      if (!FEOF) Skip(-1);
    } else {
      FEOF = false;
    }
  }
  return found;
}

void TCairnCursor::FilterKeyGoToRecordNumber(int32_t N) {
  const int32_t count = static_cast<int32_t>(FFilters->Keys().size());
  if (!SeekFilterKeyPos(std::clamp(N, 1, count) - 1)) {
    ClearPosition();
    return;
  }
  FBOF = N < 1;
  FEOF = N > count;
}

}  // namespace cairn

// How a cursor finds and keeps its place: descents of the current index's B-tree, stepping
// through leaf pages, the first and last record, record numbers and nearest keys, and physical
// record order through the bitmap of visible records.
//
// Every walk is bounded. A descent deeper than 64 levels, a page without keys, a page of the
// wrong kind or a sibling chain longer than the table's keys is a corrupt index (8965), never an
// endless loop. A walk that meets another session's change starts over from the root; after
// MaxWalkRestarts of those it gives up with a read lock time-out, because a busy table is not a
// corrupt one.

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/cursor/btree.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/read_access.h"
#include "engine/storage/data_file.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/table_manager.h"

namespace cairn {

namespace {

// Thrown inside a walk when a page read reported a change: the walk starts over.
struct TWalkRestart {};

// A walk that knows the records of its next steps (RecordAt(n): the record n steps ahead, 0 for
// none) asks the data cache for them, each stage of a lookup at its own distance, so that the
// steps find their lookups in the processor's cache instead of waiting on memory for each.
template <typename TRecordAt>
void PrefetchRecordsAhead(const TCairnDataFile& Data, TRecordAt RecordAt) {
  constexpr int32_t Distance = 8;
  const auto ahead = [&](int32_t Steps, TCairnBufferedFile::TPrefetchStage Stage) {
    const int32_t number = RecordAt(Steps);
    if (number > 0) Data.PrefetchBlock(static_cast<uint32_t>(number), Stage);
  };
  ahead(Distance, TCairnBufferedFile::psBytes);
  ahead(2 * Distance, TCairnBufferedFile::psBuffer);
  ahead(3 * Distance, TCairnBufferedFile::psSlot);
}

}  // namespace

// ---- Small helpers

void TCairnCursor::CheckRestarts(int32_t& Restarts) const {
  if (++Restarts > MaxWalkRestarts) RaiseCursorError(CAIRN_READLOCK);
}

void TCairnCursor::ResetCurrentPage() {
  if (!FCurrentPage) FCurrentPage = CreatePage();
  if (FCurrentPage) FCurrentPage->Initialize(IndexPos());
  FCurrentPageFresh = false;
  FCurrentPageDeferred = false;
  FCurKeyCounter = 0;
}

bool TCairnCursor::CurrentPageIsFresh() const {
  // Appends this cursor holds raise the index's stamp only as the hold ends: once one has put a
  // key in, the stamp no longer tells whether a leaf copied before has changed.
  return FCurrentPageFresh && FCurrentPage && FTableManager != nullptr &&
         (FHeldStamps & HeldIndexStamp) == 0 && FCurrentPageIndexPos == IndexPos() &&
         FCurrentPageStamp == FTableManager->LastIndexUpdateStamp() &&
         FCurrentPageGeneration == FTableManager->IndexFile().Generation();
}

void TCairnCursor::MarkCurrentPageFresh() {
  ++FCurrentPageMark;
  FCurrentPageFresh = FCurrentPage && FCurrentPage->Number() != 0 && FTableManager != nullptr;
  if (!FCurrentPageFresh) return;
  FCurrentPageIndexPos = IndexPos();
  FCurrentPageStamp = FTableManager->LastIndexUpdateStamp();
  FCurrentPageGeneration = FTableManager->IndexFile().Generation();
}

void TCairnCursor::ClearPosition() {
  FSequenceNumber = 0;
  FBeginSequenceNumber = 0;
  FEndSequenceNumber = 0;
  SetFilterRecordCount(0);
  FFilters->SetKeyPos(0);
  FBOF = true;
  FEOF = true;
  ResetCurrentPage();
  FCurRecordNumber = 0;
}

void TCairnCursor::ResetSequenceBounds() {
  // Without a range and filters the bounds are the whole index; a cleared position zeroed them.
  if (FTableManager == nullptr || FRangeInEffect || FFiltersInEffect) return;
  FBeginSequenceNumber = 1;
  FEndSequenceNumber = FTableManager->RecordCount();
}

bool TCairnCursor::HasVisibleRecords() const {
  if (FTableManager == nullptr) return false;
  if (FFiltersInEffect || IsPhysicalNavigation()) return FilterRecordCount() > 0;
  return FTableManager->RecordCount() > 0 && RootPageNumber() != 0;
}

bool TCairnCursor::InRange(std::span<const uint8_t> Key) const {
  if (!FRangeInEffect) return true;
  return CompareKeys(Key, FBeginBuffer, KeySize()) >= 0 &&
         CompareKeys(Key, FEndBuffer, KeySize()) <= 0;
}

bool TCairnCursor::EntryQualifies(const TCairnPage& Page, int32_t KeyCounter) {
  if (KeyCounter < 1 || KeyCounter > Page.NumberOfKeys()) return false;
  if (!InRange(Page.GetKey(KeyCounter))) return false;
  if (!FFiltersInEffect) return true;
  if (!FFilters->InWalkRanges(Page.GetKey(KeyCounter))) return false;
  // Bitmaps that still describe the table answer without a read; the record a walk stops at
  // is judged again as it is read (VerifyCurrentRecord).
  const int32_t number = Page.GetRecordNumber(KeyCounter);
  if (FFilters->VisibleBitKnown(number)) return FFilters->VisibleBit(number);
  return IsRecordVisible(number);
}

void TCairnCursor::CommitPosition(TWalkPosition& Position) {
  FCurrentPage.swap(Position.Page);
  FCurrentPageDeferred = false;
  FCurKeyCounter = Position.KeyCounter;
  FSequenceNumber = Position.SequenceNumber;
  // The walk read its pages after the last change it met, so the copy is the cached leaf.
  MarkCurrentPageFresh();
}

TCairnCursor::TWalkPosition::TWalkPosition(TWalkPosition&& Other) noexcept
    : Owner(std::exchange(Other.Owner, nullptr)),
      Page(std::move(Other.Page)),
      KeyCounter(Other.KeyCounter),
      SequenceNumber(Other.SequenceNumber),
      Found(Other.Found),
      Below(Other.Below) {}

TCairnCursor::TWalkPosition::~TWalkPosition() {
  if (Owner == nullptr || !Page) return;
  Owner->FSparePage = std::move(Page);
  Owner->FSparePageIndexPos = Owner->IndexPos();
}

TCairnCursor::TWalkPosition TCairnCursor::NewWalkPosition() {
  TWalkPosition position(this);
  if (FSparePage && FSparePageIndexPos == IndexPos())
    position.Page = std::move(FSparePage);
  else
    position.Page = CreatePage();
  return position;
}

bool TCairnCursor::StepInCurrentPage(int32_t Count) {
  // Filters that must read records may meet another session's change: only a walk that needs
  // nothing but the range and bitmaps that still describe the table goes without the cache.
  if (!CurrentPageIsFresh()) return false;
  const TCairnPage& page = *FCurrentPage;
  const int32_t keys = page.NumberOfKeys();
  if (keys == 0 || FCurKeyCounter < 1 || FCurKeyCounter > keys) return false;
  const int32_t step = Count > 0 ? 1 : -1;
  const bool single = Count == 1 || Count == -1;
  // Nothing is read while the leaf's entries are stepped over: the bitmaps are asked once
  // whether they still describe the table.
  // Filters that are nothing but whole-number key ranges hold for exactly the keys within them:
  // an entry of the fresh leaf is judged by its key, as a read of its record would judge it.
  const TCairnCursorFilters::TCairnWalkRanges* walk =
      FFiltersInEffect ? &FFilters->WalkRanges() : nullptr;
  const bool byKey = walk != nullptr && walk->Exact;
  const bool bitsKnown = walk != nullptr && (byKey || FFilters->VisibleBitsKnown());
  if (FFiltersInEffect && !bitsKnown) return false;
  // Filters without key ranges on this index leave every key within them.
  const bool keyRanges = walk != nullptr && (walk->Empty || !walk->Ranges.empty());
  int32_t counter = FCurKeyCounter;
  for (int32_t i = 0; i < std::abs(Count); ++i) {
    for (;;) {
      counter += step;
      if (counter < 1 || counter > keys)
        return single && StepPastCurrentPage(step > 0, std::abs(counter - FCurKeyCounter) - 1);
      // The keys within the range, and those within the walk ranges, are each one run of the
      // leaf's order: a key outside it past a current entry within it lies beyond its end.
      if (FRangeInEffect && !InRange(page.GetKey(counter)))
        return single && EndInCurrentPage(step > 0);
      if (!FFiltersInEffect) break;
      if (keyRanges && !InWalkRun(page, counter)) return single && EndInCurrentPage(step > 0);
      if (byKey) break;
      const int32_t number = page.GetRecordNumber(counter);
      if (!FFilters->InVisibleBits(number)) return false;
      if (FFilters->VisibleBit(number)) break;
    }
  }
  // An entry judged by its bit was judged as VerifyCurrentRecord would judge it.
  if (FStepJudgedNumber == StepJudgeAsked)
    FStepJudgedNumber = FFiltersInEffect && !byKey ? page.GetRecordNumber(counter) : 0;
  FSequenceNumber += counter - FCurKeyCounter;
  FCurKeyCounter = counter;
  FBOF = false;
  FEOF = false;
  if (FLeafReadPage == page.Number() &&
      (step > 0 ? counter > FLeafReadEnd : counter < FLeafReadEnd))
    ReadLeafRecords(step > 0);
  PrefetchLeafRecords(page, counter, step);
  return true;
}

bool TCairnCursor::InWalkRun(const TCairnPage& Page, int32_t Counter) {
  const uint64_t ranges = FFilters->WalkRangesVersion();
  if (FKeyRunMark == FCurrentPageMark && FKeyRunRanges == ranges && Counter >= FKeyRunLow &&
      Counter <= FKeyRunHigh)
    return true;
  auto within = [&](int32_t At) { return FFilters->InWalkRanges(Page.GetKey(At)); };
  if (!within(Counter)) return false;
  // The run around Counter: the entries at its ends are searched for, the leaf's ends first
  // (a leaf inside the ranges all through is the common case).
  const int32_t keys = Page.NumberOfKeys();
  int32_t high = Counter;
  if (within(keys)) {
    high = keys;
  } else {
    for (int32_t lo = Counter + 1, hi = keys - 1; lo <= hi;) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (within(mid)) {
        high = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
  }
  int32_t low = Counter;
  if (within(1)) {
    low = 1;
  } else {
    for (int32_t lo = 2, hi = Counter - 1; lo <= hi;) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (within(mid)) {
        low = mid;
        hi = mid - 1;
      } else {
        lo = mid + 1;
      }
    }
  }
  FKeyRunMark = FCurrentPageMark;
  FKeyRunRanges = ranges;
  FKeyRunLow = low;
  FKeyRunHigh = high;
  return true;
}

bool TCairnCursor::EndInCurrentPage(bool Forward) {
  // As Skip finds the end: back on the current entry, which must qualify as it would be judged
  // there; the bitmaps answer for it only while they still describe the table.
  const TCairnPage& page = *FCurrentPage;
  if (!InRange(page.GetKey(FCurKeyCounter))) return false;
  if (FFiltersInEffect) {
    if (!FFilters->VisibleBitsKnown()) return false;
    if (!FFilters->InWalkRanges(page.GetKey(FCurKeyCounter))) return false;
    const int32_t number = page.GetRecordNumber(FCurKeyCounter);
    if (!FFilters->InVisibleBits(number) || !FFilters->VisibleBit(number)) return false;
  }
  FEOF = Forward;
  FBOF = !Forward;
  return true;
}

bool TCairnCursor::StepPastCurrentPage(bool Forward, int32_t Stepped) {
  // Only entries every one of which qualifies, or that the bitmaps alone judge: a range or key
  // ranges end the walk somewhere in the next leaves, which Skip's own walk finds.
  const bool byBits = FFiltersInEffect && FFilters->WalkRanges().Ranges.empty() &&
                      !FFilters->WalkRanges().Empty && !FFilters->WalkRanges().Exact;
  if (FRangeInEffect || (FFiltersInEffect && !byBits)) return false;
  int32_t sibling = Forward ? FCurrentPage->RightNumber() : FCurrentPage->LeftNumber();
  if (sibling == 0) return EndInCurrentPage(Forward);
  // A sound index holds one key per record: a walk past that many entries runs in a circle,
  // which Skip's own walk reports.
  const int64_t limit = static_cast<int64_t>(TotalRecordCount()) + 2;
  TCairnPageHandle leaf;
  while (Stepped <= limit) {
    if (!GetPage(sibling, leaf)) return false;  // a change was met: Skip starts over
    const int32_t keys = leaf->NumberOfKeys();
    if (keys == 0 || leaf->PageType() != PAGE_TYPE_LEAF) return false;
    int32_t counter = 0;
    if (!FFiltersInEffect) {
      counter = Forward ? 1 : keys;
    } else {
      for (int32_t i = 1; i <= keys && counter == 0; ++i) {
        const int32_t at = Forward ? i : keys - i + 1;
        const int32_t number = leaf->GetRecordNumber(at);
        if (!FFilters->InVisibleBits(number)) return false;
        if (FFilters->VisibleBit(number)) counter = at;
      }
    }
    if (counter != 0) {
      // Stepped counts the entries passed in the current leaf; each entry is one sequence step.
      const int32_t passed = Stepped + 1 + (Forward ? counter - 1 : keys - counter);
      if (FStepJudgedNumber == StepJudgeAsked)
        FStepJudgedNumber = FFiltersInEffect ? leaf->GetRecordNumber(counter) : 0;
      TWalkPosition position = NewWalkPosition();
      position.Page->Copy(*leaf);
      position.Page->SetNumber(leaf->Number());
      leaf.Release();
      position.KeyCounter = counter;
      position.SequenceNumber = FSequenceNumber + (Forward ? passed : -passed);
      CommitPosition(position);
      FBOF = false;
      FEOF = false;
      ReadLeafRecords(Forward);
      return true;
    }
    Stepped += keys;
    sibling = Forward ? leaf->RightNumber() : leaf->LeftNumber();
    leaf.Release();
    if (sibling == 0) return EndInCurrentPage(Forward);
  }
  return false;
}

void TCairnCursor::PrefetchLeafRecords(const TCairnPage& Page, int32_t KeyCounter, int32_t Step) {
  // The records of a leaf lie anywhere in the data file. Those the walk keeps itself are not in
  // the cache.
  if (FLeafReadPage == Page.Number() && WalkKeepsRecords(FTableManager->DataFile())) return;
  const int32_t keys = Page.NumberOfKeys();
  PrefetchRecordsAhead(FTableManager->DataFile(), [&](int32_t Steps) {
    const int32_t counter = KeyCounter + Step * Steps;
    return counter >= 1 && counter <= keys ? Page.GetRecordNumber(counter) : 0;
  });
}

void TCairnCursor::ReadLeafRecords(bool Forward) {
  // Filters decide per record which entries a walk reads: without bitmaps that still describe
  // the table that takes a read each. Remote tables have no local cache.
  if (IsRemote() || FTableManager == nullptr || !FCurrentPage) return;
  const TCairnPage& page = *FCurrentPage;
  const int32_t keys = page.NumberOfKeys();
  if (FCurKeyCounter < 1 || FCurKeyCounter > keys) return;
  const int32_t step = Forward ? 1 : -1;
  TCairnDataFile& data = FTableManager->DataFile();
  // No more than half the cache at once, so that the records read stay until the walk gets
  // there; the walk asks again for the rest of the leaf when it passes the last one asked for.
  // Records the walk keeps itself take no more than MaxWalkImageBytes of its memory.
  const bool keeps = WalkKeepsRecords(data);
  auto most = static_cast<size_t>(std::max(1, data.BufferCapacity() / 2));
  if (keeps)
    most = std::min(most, std::max<size_t>(1, MaxWalkImageBytes / std::max<uint32_t>(
                                                                      1, data.IOBlockSize())));
  FLeafRecordNumbers.clear();
  const bool bitsKnown = FFiltersInEffect && FFilters->VisibleBitsKnown();
  int32_t counter = FCurKeyCounter;
  for (; counter >= 1 && counter <= keys && FLeafRecordNumbers.size() < most; counter += step) {
    const int32_t number = page.GetRecordNumber(counter);
    if (number <= 0) continue;
    if (FFiltersInEffect) {
      if (!bitsKnown || !FFilters->InVisibleBits(number)) break;
      if (!FFilters->VisibleBit(number)) continue;
    }
    FLeafRecordNumbers.push_back(static_cast<uint32_t>(number));
  }
  FLeafReadPage = page.Number();
  FLeafReadEnd = counter - step;
  // A change met here frees the caches; the walk's own reads see to the rest, as on any miss.
  if (!keeps) {
    data.LoadBlocks(this, 0, FLeafRecordNumbers);
    return;
  }
  // Records that follow each other in the file (an index in the order the records were
  // written) are one run: read as such, without sorting or looking up each number. As the
  // scattered read, it reads only when one of them is neither cached nor put aside.
  const size_t count = FLeafRecordNumbers.size();
  const uint32_t first = count == 0 ? 0 : FLeafRecordNumbers.front();
  const auto inRun = [&](size_t I) {
    return Forward ? FLeafRecordNumbers[I] == first + I : FLeafRecordNumbers[I] + I == first;
  };
  size_t i = 1;
  while (i < count && inRun(i)) ++i;
  if (count < 2 || i < count) {
    data.ReadBlocksThrough(this, FLeafRecordNumbers, FLeafImages);
    return;
  }
  const uint32_t low = Forward ? first : FLeafRecordNumbers.back();
  const uint32_t used = data.IOBlocksUsed();
  FLeafImages.Clear();
  for (uint32_t n = low; n < low + count; ++n)
    if (n >= 1 && n <= used && data.CachedBuffer(n) == nullptr &&
        (data.ParkedBlocks().Empty() || !data.ParkedBlocks().Contains(n))) {
      data.ReadRunThrough(this, low, static_cast<uint32_t>(count), FLeafImages);
      return;
    }
}

void TCairnCursor::ReadLeafRecordsOnStep(bool Forward) {
  if (!FCurrentPage || FCurrentPageDeferred) return;
  const bool passed = Forward ? FCurKeyCounter > FLeafReadEnd : FCurKeyCounter < FLeafReadEnd;
  if (FLeafReadPage != FCurrentPage->Number() || passed) ReadLeafRecords(Forward);
}

void TCairnCursor::ReadVisibleRecords(int32_t From, bool Forward) {
  if (IsRemote() || FTableManager == nullptr || FCachedUpdates || From < 1) return;
  TCairnDataFile& data = FTableManager->DataFile();
  const auto number = static_cast<uint32_t>(From);
  if (data.CachedBuffer(number) != nullptr ||
      (!data.ParkedBlocks().Empty() && data.ParkedBlocks().Contains(number)) ||
      (!FLeafImages.Empty() && !FLeafImages.Find(data, number).empty()))
    return;
  // As many records as a read-ahead of the file's run would read, but only those the walk will
  // visit: in a bitmap of few visible records most of a run would be read for nothing.
  const int32_t most =
      std::clamp(TCairnTableManager::MaxReadAheadBytes / std::max<int32_t>(1, data.RecordLength()),
                 1, std::max(1, data.ReadAheadBuffers()));
  FLeafRecordNumbers.clear();
  const TCairnSparseBitmap& visible = FFilters->VisibleBitmap();
  int32_t position = From;
  do {
    FLeafRecordNumbers.push_back(static_cast<uint32_t>(position));
  } while (static_cast<int32_t>(FLeafRecordNumbers.size()) < most &&
           (Forward ? visible.NextBitSet(position) : visible.PriorBitSet(position)));
  if (!Forward) std::reverse(FLeafRecordNumbers.begin(), FLeafRecordNumbers.end());
  // A change met here frees the caches; the walk's own reads see to the rest, as on any miss.
  data.LoadBlocks(this, 0, FLeafRecordNumbers);
}

bool TCairnCursor::WalkKeepsRecords(const TCairnDataFile& Data) const {
  // Records of a table larger than the cache would only push each other out again. Records of
  // cached updates live in their own table's cache.
  if (FCachedUpdates || static_cast<int64_t>(Data.IOBlocksUsed()) <= Data.BufferCapacity())
    return false;
  // A walk through filters whose visible records the cache can hold files them there: a range
  // read again (a statement executed anew, a result walked twice) then finds them without reading
  // or checking the table again while its stamps stay.
  return !FFiltersInEffect || FFilters->VisibleCount() > std::max(1, Data.BufferCapacity());
}

// ---- Pages

bool TCairnCursor::GetRootPage(TCairnPageHandle& Page, bool& Restart) {
  Page.Release();
  Restart = false;
  const int32_t root = RootPageNumber();
  if (root == 0) return false;
  if (!GetPage(root, Page)) {
    Restart = true;
    return false;
  }
  const uint8_t type = Page->PageType();
  if ((type != PAGE_TYPE_ROOT_NODE && type != PAGE_TYPE_ROOT_LEAF) || Page->NumberOfKeys() == 0) {
    Page.Release();
    RaiseCursorError(CAIRN_INDEXCORRUPT);
  }
  return true;
}

void TCairnCursor::LoadPage(int32_t PageNum, TCairnPage& Into, bool& Restart) {
  TCairnPageHandle page;
  Restart = false;
  if (!GetPage(PageNum, page)) {
    Restart = true;
    return;
  }
  Into.Copy(*page);
  Into.SetNumber(page->Number());
}

// ---- Descent

int32_t TCairnCursor::RootKeysBefore(const TCairnPage& Root, int32_t KeyCounter) {
  TRootKeysBefore& kept = FRootKeysBefore;
  const int32_t count = Root.NumberOfKeys();
  const TCairnIndexFile& file = FTableManager->IndexFile();
  const int32_t stamp = FTableManager->LastIndexUpdateStamp();
  // A root being changed is summed up to the entry each time, as any other node is.
  if (Root.IsDirty() || (FHeldStamps & HeldIndexStamp) != 0) return Root.GetPageKeyCount(KeyCounter);
  // A root that is clean now, as it was when its sums were kept, with no block of the file
  // written and no cache dropped since, holds the bytes the sums were made from: a change to
  // it leaves it dirty until it is written, and a write moves the write stamp.
  if (kept.Page != static_cast<int32_t>(Root.Number()) || kept.IndexPos != IndexPos() ||
      kept.Stamp != stamp || kept.Generation != file.Generation() ||
      kept.WriteStamp != file.WriteStamp() || kept.Before.size() != static_cast<size_t>(count) + 1) {
    // Summed as GetPageKeyCount sums, with its wrap-around.
    kept.Before.resize(static_cast<size_t>(count) + 1);
    uint32_t sum = 0;
    kept.Before[0] = 0;
    for (int32_t i = 1; i <= count; ++i) {
      sum += static_cast<uint32_t>(Root.GetLowerKeyCount(i));
      kept.Before[static_cast<size_t>(i)] = sum;
    }
    kept.Page = static_cast<int32_t>(Root.Number());
    kept.IndexPos = IndexPos();
    kept.Stamp = stamp;
    kept.Generation = file.Generation();
    kept.WriteStamp = file.WriteStamp();
  }
  const int32_t last = std::clamp(KeyCounter - 1, 0, count);
  return static_cast<int32_t>(kept.Before[static_cast<size_t>(last)]);
}

bool TCairnCursor::Descend(TPageSearch Search, std::span<const uint8_t> Key, uint32_t CompareLength,
                           int32_t TargetSequence, TWalkPosition& Result) {
  TCairnPageHandle page;
  bool restart = false;
  if (!GetRootPage(page, restart)) {
    if (restart) throw TWalkRestart{};
    return false;
  }
  int32_t sequence = 1;
  Result.Found = false;
  Result.Below = false;
  for (int32_t level = 1;; ++level) {
    if (level > MaxIndexLevels) RaiseCursorError(CAIRN_INDEXCORRUPT);
    const int32_t count = page->NumberOfKeys();
    const uint8_t type = page->PageType();
    const bool leaf = type == PAGE_TYPE_LEAF || type == PAGE_TYPE_ROOT_LEAF;
    const bool validType = level == 1 ? (type == PAGE_TYPE_ROOT_NODE || type == PAGE_TYPE_ROOT_LEAF)
                                      : (type == PAGE_TYPE_NODE || type == PAGE_TYPE_LEAF);
    if (count == 0 || !validType) RaiseCursorError(CAIRN_INDEXCORRUPT);
    int32_t chosen = 1;
    switch (Search) {
      case psFirst:
        chosen = 1;
        break;
      case psLast:
        chosen = count;
        break;
      case psFirstAtLeast: {
        // Nodes: the last entry below the key (its child may still hold keys equal to a partial
        // key); leaves: the first entry at or above it.
        const int32_t below = FindFirstAtLeast(*page, FIndexKey, Key, CompareLength) - 1;
        if (leaf) {
          if (below == count) {
            chosen = count;
            Result.Below = true;
          } else {
            chosen = below + 1;
            Result.Found = CompareKeys(page->GetKey(chosen), Key, CompareLength) == 0;
          }
        } else {
          chosen = std::max(below, 1);
        }
        break;
      }
      case psLastAtMost: {
        const int32_t atMost = FindLastAtMost(*page, FIndexKey, Key, CompareLength);
        chosen = std::max(atMost, 1);
        if (leaf) {
          Result.Below = atMost == 0;  // every key lies above
          Result.Found = atMost > 0 && CompareKeys(page->GetKey(chosen), Key, CompareLength) == 0;
        }
        break;
      }
      case psSequence: {
        if (leaf) {
          chosen = std::clamp(TargetSequence - sequence + 1, 1, count);
          Result.Found = sequence + chosen - 1 == TargetSequence;
        } else {
          int32_t before = 0;
          chosen = count;
          for (int32_t i = 1; i <= count; ++i) {
            const int32_t lower = page->GetLowerKeyCount(i);
            if (sequence + before + lower > TargetSequence) {
              chosen = i;
              break;
            }
            if (i < count) before += lower;
          }
        }
        break;
      }
    }
    sequence +=
        level == 1 && !leaf ? RootKeysBefore(*page, chosen) : page->GetPageKeyCount(chosen);
    if (leaf) {
      Result.Page->Copy(*page);
      Result.Page->SetNumber(page->Number());
      Result.KeyCounter = chosen;
      Result.SequenceNumber = sequence;
      page.Release();
      if (Search == psFirstAtLeast && Result.Below && Result.Page->RightNumber() != 0) {
        // Nodes lead to the last child below the key, so the first key at or above it may be
        // the right sibling's first.
        StepKey(Result, true);
        Result.Below = false;
        Result.Found = CompareKeys(Result.Page->GetKey(1), Key, CompareLength) == 0;
      }
      return true;
    }
    const int32_t child = page->GetRecordNumber(chosen);
    page.Release();
    if (child == 0 || !GetPage(child, page)) {
      if (child == 0) RaiseCursorError(CAIRN_INDEXCORRUPT);
      throw TWalkRestart{};
    }
  }
}

// ---- Stepping

bool TCairnCursor::StepKey(TWalkPosition& Position, bool Forward) {
  TCairnPage& page = *Position.Page;
  if (Forward && Position.KeyCounter < page.NumberOfKeys()) {
    ++Position.KeyCounter;
    ++Position.SequenceNumber;
    return true;
  }
  if (!Forward && Position.KeyCounter > 1) {
    --Position.KeyCounter;
    --Position.SequenceNumber;
    return true;
  }
  const int32_t sibling = Forward ? page.RightNumber() : page.LeftNumber();
  if (sibling == 0) return false;
  bool restart = false;
  LoadPage(sibling, page, restart);
  if (restart) throw TWalkRestart{};
  // Read after every change it could meet: a linked page that is no leaf with keys is a broken
  // chain, which no fresh start would mend (in a sound tree every sibling is a plain leaf).
  if (page.NumberOfKeys() == 0 || page.PageType() != PAGE_TYPE_LEAF)
    RaiseCursorError(CAIRN_INDEXCORRUPT);
  Position.KeyCounter = Forward ? 1 : page.NumberOfKeys();
  Position.SequenceNumber += Forward ? 1 : -1;
  return true;
}

bool TCairnCursor::StepQualified(TWalkPosition& Position, bool Forward) {
  // A sound index holds one key per record, so a walk past that many entries runs in a circle.
  const int64_t limit = static_cast<int64_t>(TotalRecordCount()) + 2;
  // Filters without key ranges on this index, and no range: an entry qualifies by its record's
  // visible bit alone wherever the bitmaps still describe the table, which is asked once per
  // leaf (nothing between two entries of a leaf reads anything).
  const bool byBits = FFiltersInEffect && !FRangeInEffect && !FFilters->WalkRanges().Empty &&
                      FFilters->WalkRanges().Ranges.empty();
  uint32_t knownPage = 0;
  bool known = false;
  for (int64_t steps = 0; steps < limit; ++steps) {
    if (!StepKey(Position, Forward)) return false;
    if (byBits) {
      const TCairnPage& page = *Position.Page;
      if (page.Number() != knownPage || knownPage == 0) {
        knownPage = page.Number();
        known = FFilters->VisibleBitsKnown();
      }
      const int32_t number = page.GetRecordNumber(Position.KeyCounter);
      if (known && FFilters->InVisibleBits(number)) {
        if (FFilters->VisibleBit(number)) return true;
        continue;
      }
      // The record is read to judge it, which may change, through a change another session
      // made, whether the bitmaps describe the table.
      knownPage = 0;
      if (IsRecordVisible(number)) return true;
      continue;
    }
    const auto key = Position.Page->GetKey(Position.KeyCounter);
    if (FRangeInEffect) {
      if (Forward && CompareKeys(key, FEndBuffer, KeySize()) > 0) return false;
      if (!Forward && CompareKeys(key, FBeginBuffer, KeySize()) < 0) return false;
    }
    // No entry past the filters' key ranges can be visible.
    if (FFiltersInEffect && FFilters->BeyondWalkRanges(key, Forward)) return false;
    if (EntryQualifies(*Position.Page, Position.KeyCounter)) return true;
  }
  RaiseCursorError(CAIRN_INDEXCORRUPT);
}

bool TCairnCursor::StepToQualifying(TWalkPosition& Position, bool Forward) {
  // From an entry that may not qualify: on to the next one that does; when there is none the
  // last qualifying entry the other way, else nothing.
  const int32_t savedPage = static_cast<int32_t>(Position.Page->Number());
  const int32_t savedCounter = Position.KeyCounter;
  const int32_t savedSequence = Position.SequenceNumber;
  if (StepQualified(Position, Forward)) return true;
  if (static_cast<int32_t>(Position.Page->Number()) != savedPage) {
    bool restart = false;
    LoadPage(savedPage, *Position.Page, restart);
    if (restart) throw TWalkRestart{};
  }
  Position.KeyCounter = std::min<int32_t>(savedCounter, Position.Page->NumberOfKeys());
  Position.SequenceNumber = savedSequence;
  if (EntryQualifies(*Position.Page, Position.KeyCounter)) return false;
  if (StepQualified(Position, !Forward)) return false;
  Position.KeyCounter = 0;
  return false;
}

// ---- Physical order

bool TCairnCursor::WalksByStatus() const {
  return IsPhysicalNavigation() && !FRangeInEffect && FTableManager != nullptr && !IsRemote() &&
         !FFilters->AnyFilterActive();
}

int32_t TCairnCursor::FilterRecordCount() const {
  return WalksByStatus() ? TotalRecordCount() : FFilters->VisibleCount();
}

bool TCairnCursor::PhysicalRecordLive(int32_t RecordNum, uint8_t Direction) {
  if (RecordNum < 1 || RecordNum > PhysicalRecordsUsed()) return false;
  TCairnDataFile& data = OpenTableManager().DataFile();
  const auto number = static_cast<uint32_t>(RecordNum);
  if (WalkKeepsRecords(data)) {
    std::span<const uint8_t> image = FLeafImages.Find(data, number);
    if (image.empty() && data.CachedBuffer(number) == nullptr &&
        (data.ParkedBlocks().Empty() || !data.ParkedBlocks().Contains(number))) {
      // The run a read-ahead would file in the cache, kept by the walk instead.
      const bool backward = Direction == DirectionBackward;
      const int64_t left = backward ? int64_t{number} : PhysicalRecordsUsed() - number + 1;
      const int64_t count =
          std::clamp<int64_t>(data.GetReadAheadCount(this, backward ? READ_DIRECTION_BACKWARD
                                                                    : READ_DIRECTION_FORWARD),
                              1, left);
      FLeafRecordNumbers.clear();
      for (int64_t i = 0; i < count; ++i)
        FLeafRecordNumbers.push_back(static_cast<uint32_t>(backward ? number - i : number + i));
      data.ReadBlocksThrough(this, FLeafRecordNumbers, FLeafImages);
      image = FLeafImages.Find(data, number);
    }
    if (!image.empty()) {
      if (!data.IsEncrypted()) return image[RecordHeaderOffsets::Status] == RecordStatusInUse;
      FStatusImage.assign(image.begin(), image.end());
      data.DecipherUnit(FStatusImage);
      return FStatusImage[RecordHeaderOffsets::Status] == RecordStatusInUse;
    }
  }
  // A read that meets another session's change is repeated once, as every record read is.
  TCairnRecordHandle record = data.PinRecord(this, number, true, Direction, FCachedUpdates);
  if (!record) record = data.PinRecord(this, number, true, Direction, FCachedUpdates);
  if (!record) RaiseCursorError(CAIRN_READERR);
  return record->Status() == RecordStatusInUse;
}

bool TCairnCursor::StepPhysical(int32_t& Position, bool Forward) {
  if (!WalksByStatus()) {
    TCairnSparseBitmap& visible = FilterBitmap();
    if (!(Forward ? visible.NextBitSet(Position) : visible.PriorBitSet(Position))) return false;
    ReadVisibleRecords(Position, Forward);
    return true;
  }
  const int32_t used = static_cast<int32_t>(PhysicalRecordsUsed());
  const uint8_t direction = Forward ? DirectionForward : DirectionBackward;
  int32_t at = Forward ? std::max(Position, 0) : std::min(Position, used + 1);
  const TCairnDataFile& data = OpenTableManager().DataFile();
  for (;;) {
    at += Forward ? 1 : -1;
    if (at < 1 || at > used) return false;
    PrefetchRecordsAhead(data, [&](int32_t Steps) {
      const int32_t number = at + (Forward ? Steps : -Steps);
      return number >= 1 && number <= used ? number : 0;
    });
    if (PhysicalRecordLive(at, direction)) {
      Position = at;
      return true;
    }
  }
}

bool TCairnCursor::StepPhysicalInRuns(TCairnScanRuns& Runs, std::span<uint8_t> Record,
                                      int32_t& Number, bool DeferCurrent) {
  if (FBOF || FEOF || !FCurrentRecord || Record.size() < FRecordSize) return false;
  const int32_t used = static_cast<int32_t>(std::min<int64_t>(PhysicalRecordsUsed(), INT32_MAX));
  for (int32_t at = FCurRecordNumber + 1; at >= 1 && at <= used; ++at) {
    const std::span<const uint8_t> image = Runs.Image(at, used);
    if (image.size() == FRecordSize) {
      if (image[RecordHeaderOffsets::Status] != RecordStatusInUse) continue;
      std::copy(image.begin(), image.end(), Record.begin());
    } else {
      // The runs never hold a block the cache holds: its bytes are the record's.
      bool inUse = false;
      if (!image.empty() || !CopyCachedRecord(at, Record, inUse)) return false;
      if (!inUse) continue;
    }
    // As a step, a refresh of the current record and its delivery leave them.
    FCurRecordNumber = at;
    if (!DeferCurrent) LoadCurrentRecord(Record.first(FRecordSize), at);
    CalculateFields(Record.first(FRecordSize));
    Number = at;
    return true;
  }
  return false;
}

bool TCairnCursor::CopyCachedRecord(int32_t RecordNumber, std::span<uint8_t> Record, bool& InUse) {
  if (FCachedUpdates) return false;
  TCairnDataFile& data = FTableManager->DataFile();
  TCairnBuffer* cached = data.PinCachedBuffer(static_cast<uint32_t>(RecordNumber));
  if (cached == nullptr) return false;
  // As PinRecord hands the record out: one not deleted holds its own number.
  auto& held = *static_cast<TCairnRecord*>(cached);
  if (held.Status() != RecordStatusDeleted) held.SetOriginalNumber(RecordNumber);
  InUse = held.Status() == RecordStatusInUse && held.Data().size() >= FRecordSize;
  if (InUse) std::memcpy(Record.data(), held.Data().data(), FRecordSize);
  data.PutBuffer(cached);
  return true;
}

void TCairnCursor::LoadCurrentRecord(std::span<const uint8_t> Image, int32_t RecordNumber) {
  FCurrentRecord->Initialize(0);
  FCurrentRecord->SetSize(FRecordSize);
  std::copy(Image.begin(), Image.end(), FCurrentRecord->Data().begin());
  FCurrentRecord->SetNumber(static_cast<uint32_t>(RecordNumber));
}

void TCairnCursor::FindNearestVisibleRecord() {
  int32_t position = FCurRecordNumber - 1;
  if (StepPhysical(position, true)) {
    FCurRecordNumber = position;
    return;
  }
  position = FCurRecordNumber + 1;
  if (StepPhysical(position, false)) {
    FCurRecordNumber = position;
    return;
  }
  ClearPosition();
}

void TCairnCursor::SetPhysicalPosition(int32_t RecordNumber) {
  if (RecordNumber == 0 || !IsPhysicalNavigation()) return;
  FBOF = false;
  FEOF = false;
  FSequenceNumber = 0;
  const int32_t used = static_cast<int32_t>(FTableManager->PhysicalRecordsUsed());
  FCurRecordNumber = std::clamp(RecordNumber, 1, std::max(used, 1));
  FindNearestVisibleRecord();
}

void TCairnCursor::PhysicalSkip(int32_t Count) {
  const bool forward = Count > 0;
  for (int32_t i = 0; i < std::abs(Count); ++i) {
    int32_t position = FCurRecordNumber;
    if (!StepPhysical(position, forward)) {
      if (forward) {
        FEOF = true;
        FBOF = false;
      } else {
        FBOF = true;
        FEOF = false;
      }
      return;
    }
    FCurRecordNumber = position;
  }
  FBOF = false;
  FEOF = false;
}

// ---- Positioning

bool TCairnCursor::DoGoToEdge(bool First) {
  TWalkPosition position = NewWalkPosition();
  if (FRangeInEffect) {
    const std::span<const uint8_t> bound =
        First ? std::span<const uint8_t>(FBeginBuffer) : std::span<const uint8_t>(FEndBuffer);
    if (CompareKeys(FBeginBuffer, FEndBuffer, KeySize()) > 0) return false;
    if (!Descend(First ? psFirstAtLeast : psLastAtMost, bound, KeySize(), 0, position))
      return false;
    if (position.Below) {
      // The leaf's keys all lie on the wrong side of the bound: the sibling may hold the edge.
      if (!StepKey(position, First)) return false;
    }
  } else if (const TCairnCursorFilters::TCairnKeyBound* edge = FilterWalkEdge(First)) {
    // The filters' key ranges name where the visible keys begin (end): the walk starts there.
    if (!Descend(First ? psFirstAtLeast : psLastAtMost, edge->Key, edge->Length, 0, position))
      return false;
    if (position.Below) {
      if (!StepKey(position, First)) return false;
    }
  } else {
    if (!Descend(First ? psFirst : psLast, {}, 0, 0, position)) return false;
  }
  if (!EntryQualifies(*position.Page, position.KeyCounter)) {
    if (!StepQualified(position, First)) return false;
  }
  CommitPosition(position);
  FBOF = false;
  FEOF = false;
  // The edge's own record is read alone: a caller after one end of the order (MIN, MAX, the
  // first row) reads no more. The leaf's records are read together once the walk steps on.
  FLeafReadPage = FCurrentPage ? FCurrentPage->Number() : 0;
  FLeafReadEnd = FCurKeyCounter;
  return true;
}

bool TCairnCursor::EdgeInCurrentPage(bool First) {
  // Without a range or filters every entry is visible, and the edge is the first (last) entry
  // of the leaf with no sibling on that side: when that is the leaf the cursor still holds as
  // cached, a descent would copy the same leaf again. Entries of one leaf are numbered one
  // after the other, so the edge's sequence number follows from the current one's.
  if (FRangeInEffect || FFiltersInEffect || (FBOF && FEOF) || FCurrentPageDeferred ||
      !CurrentPageIsFresh())
    return false;
  const TCairnPage& page = *FCurrentPage;
  const int32_t keys = page.NumberOfKeys();
  if (!page.IsLeafPage() || keys == 0 || FCurKeyCounter < 1 || FCurKeyCounter > keys ||
      (First ? page.LeftNumber() : page.RightNumber()) != 0)
    return false;
  const int32_t counter = First ? 1 : keys;
  FSequenceNumber += counter - FCurKeyCounter;
  FCurKeyCounter = counter;
  FBOF = false;
  FEOF = false;
  FLeafReadPage = page.Number();
  FLeafReadEnd = counter;
  return true;
}

const TCairnCursorFilters::TCairnKeyBound* TCairnCursor::FilterWalkEdge(bool First) {
  if (!FFiltersInEffect || IsPhysicalNavigation()) return nullptr;
  const TCairnCursorFilters::TCairnWalkRanges& walk = FFilters->WalkRanges();
  if (walk.Empty) return nullptr;
  // The visible keys lie within every range: the walk starts at the innermost bound of the
  // side, so that no entry before it is stepped over one by one (a bound that only leaves out
  // NULL keys, say, would start at the first key). Of two bounds equal as far as the shorter
  // goes, the longer is the narrower.
  const TCairnCursorFilters::TCairnKeyBound* best = nullptr;
  for (const auto& range : walk.Ranges) {
    const auto& bound = First ? range.Low : range.High;
    if (bound.Length == 0) continue;
    if (best == nullptr) {
      best = &bound;
      continue;
    }
    const uint32_t length = std::min(best->Length, bound.Length);
    const int32_t c = CompareKeys(bound.Key, best->Key, length);
    if ((First ? c > 0 : c < 0) || (c == 0 && bound.Length > best->Length)) best = &bound;
  }
  return best;
}

void TCairnCursor::GoToEdge(bool First) {
  if (IsPhysicalNavigation()) {
    if (FilterRecordCount() <= 0) {
      ClearPosition();
      return;
    }
    const int32_t last =
        WalksByStatus() ? static_cast<int32_t>(PhysicalRecordsUsed()) : FilterBitmap().BitCount();
    int32_t position = First ? 0 : last + 1;
    if (!StepPhysical(position, First)) {
      ClearPosition();
      return;
    }
    FBOF = false;
    FEOF = false;
    FSequenceNumber = 0;
    FCurRecordNumber = position;
    return;
  }
  if (FilterKeysInUse()) {
    FilterKeyGoToEdge(First);
    return;
  }
  ResetSequenceBounds();
  if (EdgeInCurrentPage(First)) return;
  for (int32_t restarts = 0;; CheckRestarts(restarts)) {
    try {
      if (!HasVisibleRecords() || !DoGoToEdge(First)) ClearPosition();
      return;
    } catch (const TWalkRestart&) {
    }
  }
}

void TCairnCursor::GoToFirst() {
  GoToEdge(true);
}

void TCairnCursor::GoToLast() {
  GoToEdge(false);
}

void TCairnCursor::Skip(int32_t Count) {
  if (Count == 0 || (FBOF && FEOF)) return;
  if (IsPhysicalNavigation()) {
    PhysicalSkip(Count);
    return;
  }
  if (FilterKeysInUse()) {
    FilterKeySkip(Count);
    return;
  }
  if (!FCurrentPage) {
    // No leaf to step from (the position went with a change to the table): the step starts at
    // the edge it moves away from, and one already past that edge stays there.
    if (Count > 0 ? FEOF : FBOF) return;
    GoToEdge(Count > 0);
    if (Count > 1 || Count < -1) Skip(Count > 0 ? Count - 1 : Count + 1);
    return;
  }
  if (StepInCurrentPage(Count)) return;
  const bool forward = Count > 0;
  for (int32_t restarts = 0;; CheckRestarts(restarts)) {
    try {
      // The leaf may have changed since it was copied: read it again by its number.
      TWalkPosition position = NewWalkPosition();
      bool restart = false;
      const int32_t pageNumber = static_cast<int32_t>(FCurrentPage->Number());
      if (pageNumber != 0) LoadPage(pageNumber, *position.Page, restart);
      if (restart) throw TWalkRestart{};
      if (pageNumber == 0 || position.Page->NumberOfKeys() == 0 ||
          position.Page->PageType() == PAGE_TYPE_PARAMETER) {
        // Another session emptied or freed the leaf: find the current record's key again.
        if (!FCurrentRecord) return;
        std::vector<uint8_t> key(TempKeyBufferSize);
        GetKeyValues(FCurrentRecord->Data(), key);
        FindKey(key, true, true);
        if (FBOF && FEOF) return;
        continue;
      }
      position.KeyCounter = std::clamp<int32_t>(FCurKeyCounter, 1, position.Page->NumberOfKeys());
      position.SequenceNumber = FSequenceNumber;
      bool reachedEnd = false;
      for (int32_t i = 0; i < std::abs(Count); ++i) {
        const int32_t savedPage = static_cast<int32_t>(position.Page->Number());
        const int32_t savedCounter = position.KeyCounter;
        const int32_t savedSequence = position.SequenceNumber;
        if (!StepQualified(position, forward)) {
          // Back to the last entry reached, which qualifies unless the start did not.
          if (static_cast<int32_t>(position.Page->Number()) != savedPage) {
            LoadPage(savedPage, *position.Page, restart);
            if (restart) throw TWalkRestart{};
          }
          position.KeyCounter = std::min<int32_t>(savedCounter, position.Page->NumberOfKeys());
          position.SequenceNumber = savedSequence;
          if (!EntryQualifies(*position.Page, position.KeyCounter) &&
              !StepQualified(position, !forward)) {
            ClearPosition();
            return;
          }
          reachedEnd = true;
          break;
        }
      }
      CommitPosition(position);
      if (FCurrentPage->Number() != static_cast<uint32_t>(pageNumber)) ReadLeafRecords(forward);
      if (reachedEnd) {
        FEOF = forward;
        FBOF = !forward;
      } else {
        FBOF = false;
        FEOF = false;
      }
      return;
    } catch (const TWalkRestart&) {
    }
  }
}

bool TCairnCursor::FindKey(std::span<const uint8_t> Key, bool Near, bool Reposition) {
  if (IsPhysicalNavigation()) return false;
  const bool wasBOF = FBOF;
  const bool wasEOF = FEOF;
  ResetSequenceBounds();
  bool found = false;
  if (FilterKeysInUse()) return FilterKeyFindKey(Key, Near, Reposition);
  for (int32_t restarts = 0;; CheckRestarts(restarts)) {
    try {
      if (!HasVisibleRecords()) {
        ClearPosition();
        return false;
      }
      if (FRangeInEffect) {
        if (CompareKeys(Key, FBeginBuffer, KeySize()) < 0) {
          GoToFirst();
          return false;
        }
        if (CompareKeys(Key, FEndBuffer, KeySize()) > 0) {
          GoToLast();
          return false;
        }
      }
      TWalkPosition position = NewWalkPosition();
      if (!Descend(psFirstAtLeast, Key, KeySize(), 0, position)) {
        ClearPosition();
        return false;
      }
      found = position.Found && EntryQualifies(*position.Page, position.KeyCounter);
      if (found) {
        CommitPosition(position);
        FBOF = false;
        FEOF = false;
      } else if (Near) {
        if (position.Below || !EntryQualifies(*position.Page, position.KeyCounter)) {
          if (StepToQualifying(position, true)) {
            CommitPosition(position);
            FBOF = false;
            FEOF = false;
          } else if (position.KeyCounter == 0) {
            ClearPosition();
            return false;
          } else {
            CommitPosition(position);
            FBOF = false;
            FEOF = true;
          }
        } else {
          CommitPosition(position);
          FBOF = false;
          FEOF = false;
        }
      } else {
        return false;
      }
      break;
    } catch (const TWalkRestart&) {
    }
  }
  if (Reposition) {
    // The flags stay set only when the record found is still the first (last) visible one.
    if (wasBOF) {
      Skip(-1);
      if (!FBOF) Skip(1);
    } else {
      FBOF = false;
    }
    if (wasEOF) {
      Skip(1);
      if (!FEOF) Skip(-1);
    } else {
      FEOF = false;
    }
  }
  return found;
}

bool TCairnCursor::SeekKey(std::span<const uint8_t> Key) {
  for (int32_t restarts = 0;; CheckRestarts(restarts)) {
    try {
      TWalkPosition position = NewWalkPosition();
      if (!Descend(psFirstAtLeast, Key, KeySize(), 0, position)) return false;
      return position.Found;
    } catch (const TWalkRestart&) {
    }
  }
}

bool TCairnCursor::ExactSeek(std::span<const uint8_t> Key) {
  // A non-unique index compares all but the RecordID suffix.
  const uint32_t length = KeyUnique() ? KeySize() : KeySize() - NonUniqueKeyExtra;
  for (int32_t restarts = 0;; CheckRestarts(restarts)) {
    try {
      TWalkPosition position = NewWalkPosition();
      if (!Descend(psFirstAtLeast, Key, length, 0, position)) {
        ClearPosition();
        return false;
      }
      if (!position.Found) return false;
      const int32_t sequence = FSequenceNumber;
      CommitPosition(position);
      FSequenceNumber = sequence;
      FBOF = false;
      FEOF = false;
      return true;
    } catch (const TWalkRestart&) {
    }
  }
}

bool TCairnCursor::ExactSeekWithSequence(std::span<const uint8_t> Key, bool& Restart) {
  Restart = false;
  try {
    TWalkPosition position = NewWalkPosition();
    if (!Descend(psFirstAtLeast, Key, KeySize(), 0, position) || !position.Found) return false;
    CommitPosition(position);
    FBOF = false;
    FEOF = false;
    return true;
  } catch (const TWalkRestart&) {
    Restart = true;
    return false;
  }
}

int32_t TCairnCursor::FindUniqueKeyRecord(std::span<const uint8_t> Key,
                                          std::vector<uint8_t>& FoundKey, bool KeepLeaf) {
  FoundKey.clear();
  for (int32_t restarts = 0;; CheckRestarts(restarts)) {
    try {
      TWalkPosition position = NewWalkPosition();
      if (!Descend(psFirstAtLeast, Key, KeySize(), 0, position) || !position.Found) return 0;
      const std::span<const uint8_t> key = position.Page->GetKey(position.KeyCounter);
      FoundKey.assign(key.begin(), key.begin() + std::min<size_t>(key.size(), KeySize()));
      const int32_t record = position.Page->GetRecordNumber(position.KeyCounter);
      // The flags still say that the cursor stands nowhere: the leaf is only where the next
      // positioning looks first.
      if (KeepLeaf && FBOF && FEOF && FCurRecordNumber == 0) CommitPosition(position);
      return record;
    } catch (const TWalkRestart&) {
    }
  }
}

void TCairnCursor::GoToRecordNumber(int32_t N) {
  if (IsPhysicalNavigation()) {
    if (FilterRecordCount() <= 0) {
      ClearPosition();
      return;
    }
    FBOF = false;
    FEOF = false;
    FCurRecordNumber = 0;
    for (int32_t i = 0; i < N; ++i) {
      int32_t position = FCurRecordNumber;
      if (!StepPhysical(position, true)) {
        FEOF = true;
        return;
      }
      FCurRecordNumber = position;
    }
    return;
  }
  if (FilterKeysInUse()) {
    FilterKeyGoToRecordNumber(N);
    return;
  }
  GoToFirst();
  if (FBOF && FEOF) return;
  if (N < RecordNumber()) {
    FBOF = true;
    return;
  }
  GoToLast();
  if (N > RecordNumber()) {
    FEOF = true;
    return;
  }
  for (int32_t restarts = 0;; CheckRestarts(restarts)) {
    try {
      TWalkPosition position = NewWalkPosition();
      if (!Descend(psSequence, {}, 0, N + FBeginSequenceNumber - 1, position)) {
        ClearPosition();
        return;
      }
      const bool qualifies = position.Found && EntryQualifies(*position.Page, position.KeyCounter);
      bool atEnd = false;
      if (!qualifies && !StepToQualifying(position, true)) {
        if (position.KeyCounter == 0) {
          ClearPosition();
          return;
        }
        atEnd = true;
      }
      CommitPosition(position);
      FBOF = false;
      FEOF = atEnd;
      return;
    } catch (const TWalkRestart&) {
    }
  }
}

// ---- Counts

int32_t TCairnCursor::RecordNumber() const {
  if (IsRemote()) return FSequenceNumber;
  if (IsPhysicalNavigation() || (FBOF && FEOF) || FSequenceNumber == 0) return 0;
  if (FilterKeysInUse()) return FFilters->KeyPos() + 1;
  return FSequenceNumber - FBeginSequenceNumber + 1;
}

int32_t TCairnCursor::RecordCount() const {
  if (IsRemote()) return FRecordCount;
  if (FFiltersInEffect || IsPhysicalNavigation()) return FilterRecordCount();
  if (FBeginSequenceNumber > 0 && FEndSequenceNumber > 0)
    return std::max(0, FEndSequenceNumber - FBeginSequenceNumber + 1);
  return 0;
}

int32_t TCairnCursor::PhysicalRecordNumber() const {
  if (IsRemote()) return FCurRecordNumber;
  if (FBOF && FEOF) return 0;
  if (IsPhysicalNavigation()) return FCurRecordNumber;
  if (FCurrentPageDeferred) return FDeferredRecordNumber;
  if (!FCurrentPage || FCurKeyCounter < 1 || FCurKeyCounter > FCurrentPage->NumberOfKeys())
    return 0;
  return FCurrentPage->GetRecordNumber(FCurKeyCounter);
}

int32_t TCairnCursor::TotalRecordCount() const {
  return FTableManager == nullptr ? 0 : FTableManager->RecordCount();
}

void TCairnCursor::SetTotalRecordCount(int32_t Value) {
  if (FTableManager != nullptr) FTableManager->SetRecordCount(Value);
}

void TCairnCursor::IncTotalRecordCount() {
  if (FTableManager != nullptr) FTableManager->IncRecordCount();
}

void TCairnCursor::DecTotalRecordCount() {
  if (FTableManager != nullptr) FTableManager->DecRecordCount();
}

bool TCairnCursor::InTransaction() const {
  return FTableManager != nullptr && FTableManager->InTransaction();
}

// ---- Records under the position

void TCairnCursor::RefreshCurrentRecord(uint8_t Direction) {
  if (!FCurrentRecord) return;
  const int32_t number = PhysicalRecordNumber();
  if (number != 0) {
    if (!GetRecord(number, Direction != DirectionNone, true, *FCurrentRecord, Direction) &&
        !GetRecord(number, Direction != DirectionNone, true, *FCurrentRecord, Direction))
      RaiseCursorError(CAIRN_READERR);
    return;
  }
  FCurrentRecord->Initialize(0);
  FCurrentRecord->SetSize(FRecordSize);
  FCurrentRecord->SetNumber(0);
}

void TCairnCursor::SetCurrentRecord(int32_t RecNumber) {
  if (!FCurrentRecord) return;
  if (RecNumber < 1 || RecNumber > PhysicalRecordsUsed()) {
    FCurrentRecord->Initialize(0);
    FCurrentRecord->SetSize(FRecordSize);
    return;
  }
  FCurRecordNumber = RecNumber;
  if (!GetRecord(RecNumber, false, true, *FCurrentRecord, DirectionNone) &&
      !GetRecord(RecNumber, false, true, *FCurrentRecord, DirectionNone))
    RaiseCursorError(CAIRN_READERR);
  FBOF = false;
  FEOF = false;
}

void TCairnCursor::RepositionCurrentRecord() {
  // A cursor without a position has no record to stay near; clearing it again would also
  // zero the count of visible records just worked out.
  if (FBOF && FEOF && FCurRecordNumber == 0) return;
  if (IsPhysicalNavigation()) {
    FSequenceNumber = 0;
    FindNearestVisibleRecord();
  } else if (HasVisibleRecords() && FCurrentRecord) {
    std::vector<uint8_t> key(TempKeyBufferSize);
    GetKeyValues(FCurrentRecord->Data(), key);
    FindKey(key, true, true);
  } else {
    ClearPosition();
  }
  RefreshCurrentRecord(DirectionNone);
  VerifyCurrentRecord(DirectionNone);
}

void TCairnCursor::VerifyCurrentRecord(uint8_t Direction) {
  const int32_t judged = std::exchange(FStepJudgedNumber, 0);
  if (!FFiltersInEffect && !IsPhysicalNavigation()) return;  // every entry is visible
  auto visible = [&] {
    const int32_t number = PhysicalRecordNumber();
    if (number == 0) return false;
    // The step judged this entry by the bitmaps, and no read since has met a change.
    if (number == judged && !PerformChangeDetection() && FCurrentRecord &&
        static_cast<int32_t>(FCurrentRecord->Number()) == number &&
        FCurrentRecord->Status() == RecordStatusInUse)
      return true;
    // The record was just read, and bitmaps that still describe the table answer for it. They
    // were built at the stamps the cursor still sees, and so was the image: a read that meets
    // another session's change moves the table's stamps before it gives any bytes (a miss takes
    // the read lock and reads the header; while the lock is held nobody writes), and every cache
    // and kept image of the table goes with it. Judging the image again could only repeat the
    // bitmaps' answer, on a shared table as on an exclusive one.
    if (FFilters->VisibleBitKnown(number) && FCurrentRecord &&
        static_cast<int32_t>(FCurrentRecord->Number()) == number &&
        FCurrentRecord->Status() == RecordStatusInUse)
      return FFilters->VisibleBit(number);
    return IsRecordVisible(number);
  };
  // The bound is asked for only when the record under the cursor is not visible (seldom).
  int64_t limit = -1;
  auto walk = [&](bool Forward) {
    for (int64_t i = 0; limit < 0 || i < limit; ++i) {
      if (Forward ? FEOF : FBOF) return false;
      if (visible()) return true;
      if (limit < 0) limit = static_cast<int64_t>(TotalRecordCount()) + 2;
      Skip(Forward ? 1 : -1);
      RefreshCurrentRecord(Forward ? DirectionForward : DirectionBackward);
    }
    return false;
  };
  const bool forwardFirst = Direction != DirectionBackward;
  if (walk(forwardFirst)) return;
  if (walk(!forwardFirst)) {
    if (forwardFirst)
      FEOF = true;
    else
      FBOF = true;
    return;
  }
  ClearPosition();
  RefreshCurrentRecord(DirectionNone);
}

void TCairnCursor::CheckError(uint16_t ErrorCode, std::string_view ErrorMsg) {
  if (ErrorCode == 0) return;
  RaiseCursorError(ErrorCode, {}, ErrorMsg);
}

// ---- Read access around the public positioning operations

// The same start as every other read: a change seen here (another cursor's stamps, or under
// strict detection the table's headers) rebuilds the range, the filters and the position before
// the operation moves. Without strict detection the read lock is taken only by a cache miss and
// given back at the end.
void TCairnCursor::TakeReadAccess() {
  FReadAccessTaken = false;
  FStepJudgedNumber = 0;
  if (FTableManager == nullptr || FExclusive || FMarkedReadOnly) return;
  // Set first: reads nested in the rebuild (a filter opening a BLOB, the full-text parameters)
  // leave the release to this operation.
  FReadAccessTaken = true;
  try {
    BeginReadAccess();
  } catch (...) {
    // A rebuild that failed after the lock was taken must not keep the lock.
    try {
      ReleaseReadAccess();
    } catch (...) {
    }
    throw;
  }
}

void TCairnCursor::ReleaseReadAccess() {
  if (!FReadAccessTaken) return;
  FReadAccessTaken = false;
  FTableManager->ReadUnlockTable();
}

void TCairnCursor::RemotePositioning(uint16_t RequestCode,
                                     const std::function<void(TCairnRequestBuilder&)>& Extra) {
  // Absolute positioning: repeating it after a lost connection lands on the same place.
  RemoteRequest(
      RequestCode, rrByRequestCode,
      [&](TCairnRequestBuilder& R) {
        R.PackInt32(FRemoteID);
        if (Extra) Extra(R);
      },
      [&](TCairnReplyReader& R) { UnpackCursorInfo(R); });
}

// ---- Settled places

TCairnCursor::TSettledState TCairnCursor::SettledState() const {
  TSettledState state;
  if (FTableManager == nullptr || !FCurrentRecord) return state;
  // Flags bits 1 and 2 are FBOF and FEOF (kept states change them as their flags move). Held
  // writes are not in it: each write they hold raises a held stamp (or flushes), which is.
  const TCairnBufferedFile& data = FTableManager->DataFile();
  const TCairnBufferedFile& index = FTableManager->IndexFile();
  state.Table = FTableManager;
  state.DataStamp = data.LastUpdateStamp();
  state.IndexStamp = index.LastUpdateStamp();
  state.DataGeneration = data.Generation();
  state.DataWrites = data.WriteStamp();
  state.IndexGeneration = index.Generation();
  state.IndexWrites = index.WriteStamp();
  state.PageMark = FCurrentPageMark;
  if (FFiltersInEffect) {
    const TCairnSparseBitmap& visible = FFilters->VisibleBitmap();
    state.BitsIdentity = visible.Identity();
    state.BitsChanges = visible.ChangeCount();
  }
  state.Sequence = FSequenceNumber;
  state.KeyCounter = FCurKeyCounter;
  state.CurRecordNumber = FCurRecordNumber;
  state.RecordNumber = static_cast<int32_t>(FCurrentRecord->Number());
  state.KeyPos = FFilters->KeyPos();
  state.Keys = FFilters->Keys().size();
  state.Filters = FFilters->FilterCount();
  state.IndexPos = IndexPos();
  state.Flags =
      static_cast<uint16_t>((FBOF ? 1u : 0u) | (FEOF ? 2u : 0u) | (FFiltersInEffect ? 4u : 0u) |
                            (FRangeInEffect ? 8u : 0u) | (FHeldStamps != 0 ? 32u : 0u) |
                            (FCachedUpdates ? 64u : 0u) | (FCurrentPageFresh ? 128u : 0u) |
                            (FCurrentPageDeferred ? 256u : 0u) | (FExclusive ? 512u : 0u));
  return state;
}

bool TCairnCursor::MaySettle() const {
  // On a shared table each read takes its lock and checks the headers anyway, and the record
  // must be read again for another session's change: the walk skipped would save nothing.
  if (!FExclusive || FTableManager == nullptr || IsRemote() || FCachedUpdates || FHoldingWrites ||
      FHeldStamps != 0 || FRangeInEffect || IsPhysicalNavigation() || FCurrentPageDeferred ||
      !FCurrentRecord || (FBOF && FEOF) || !CurrentPageIsFresh() ||
      (FFiltersInEffect && FFilters->AnyCallbackFilterActive()))
    return false;
  // Only a verified record in use under the cursor is a place to come back to.
  const int32_t number = PhysicalRecordNumber();
  return number != 0 && FCurrentRecord->Status() == RecordStatusInUse &&
         static_cast<int32_t>(FCurrentRecord->Number()) == number;
}

void TCairnCursor::MarkSettled(TSettledKind Kind) {
  FSettledKind = skNone;
  if (Kind == skNone || !MaySettle()) return;
  FSettledState = SettledState();
  FSettledKind = Kind;
}

std::span<const uint8_t> TCairnCursor::SettledRecordImage() const {
  if (FSettledKind == skNone || SettledState() != FSettledState) return {};
  return FCurrentRecord->Data().first(std::min<size_t>(FCurrentRecord->Data().size(), FRecordSize));
}

bool TCairnCursor::SettledOnLast() const {
  if (FilterKeysInUse())
    return FFilters->KeyPos() == static_cast<int32_t>(FFilters->Keys().size()) - 1;
  return !FFiltersInEffect && RecordCount() == 1;
}

void TCairnCursor::SetToBegin() {
  if (IsRemote()) {
    RemotePositioning(REQUEST_SETTOBEGIN, {});
    return;
  }
  TCairnReadScope access([this] { TakeReadAccess(); }, [this] { ReleaseReadAccess(); });
  // Where MoveToBegin left the cursor, with nothing changed since: the cursor stands there.
  if (SettledHolds(skBegin)) return;
  // Past the end on the only visible record, which is also the first: only the flags move.
  if (SettledHolds(skEnd)) {
    FBOF = true;
    FEOF = false;
    FSettledKind = skBegin;
    FSettledState.Flags = static_cast<uint16_t>((FSettledState.Flags & ~2u) | 1u);
    return;
  }
  MoveToBegin();
}

void TCairnCursor::MoveToBegin() {
  FSettledKind = skNone;
  GoToFirst();
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  // On the first visible record a step back finds nothing and stays: only the flag changes, and
  // the leaf and the record need not be read once more.
  if (!FBOF && !FEOF) {
    FBOF = true;
    MarkSettled(skBegin);
    return;
  }
  Skip(-1);
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
}

void TCairnCursor::ResetFilterToBegin(int32_t FilterHandle, std::span<const uint8_t> RecordBuffer,
                                      const TCairnFieldValueCallback& FieldEvaluationHandler,
                                      uint32_t LocaleID, bool ForceReset) {
  if (IsRemote() || FTableManager == nullptr) {
    ResetFilter(FilterHandle, RecordBuffer, FieldEvaluationHandler, LocaleID, ForceReset);
    SetToBegin();
    return;
  }
  TCairnFilter& filter = *FindFilter(FilterHandle);
  TakeReadAccess();
  try {
    FFilters->ResetFilterInAccess(filter, RecordBuffer, FieldEvaluationHandler, LocaleID,
                                  ForceReset, true);
    MoveToBegin();
  } catch (...) {
    try {
      ReleaseReadAccess();
    } catch (...) {
      // The operation's own failure is the one to report.
    }
    throw;
  }
  ReleaseReadAccess();
}

void TCairnCursor::SetToEnd() {
  if (IsRemote()) {
    RemotePositioning(REQUEST_SETTOEND, {});
    return;
  }
  TCairnReadScope access([this] { TakeReadAccess(); }, [this] { ReleaseReadAccess(); });
  GoToLast();
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
  if (!FBOF && !FEOF) {
    FEOF = true;
    return;
  }
  Skip(1);
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
}

bool TCairnCursor::SetToRecordNumber(int32_t Value) {
  if (IsRemote()) {
    bool result = false;
    RemoteRequest(
        REQUEST_SETTORECNO, rrByRequestCode,
        [&](TCairnRequestBuilder& R) {
          R.PackInt32(FRemoteID);
          R.PackInt32(Value);
        },
        [&](TCairnReplyReader& R) {
          result = R.UnpackBoolean();
          UnpackCursorInfo(R);
        });
    return result;
  }
  TCairnReadScope access([this] { TakeReadAccess(); }, [this] { ReleaseReadAccess(); });
  GoToRecordNumber(Value);
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  return RecordNumber() == Value;
}

// ---- Read-ahead

int32_t TCairnCursor::GetReadAheadCount(int32_t MaxCount, uint8_t Direction) {
  int32_t count = 1;
  if (MaxCount > 0) {
    if (WalksByStatus()) {
      // Every slot the walk may visit in the direction, deleted ones included: it reads them all.
      const int64_t left = Direction == DirectionBackward
                               ? static_cast<int64_t>(FCurRecordNumber) - 1
                               : PhysicalRecordsUsed() - FCurRecordNumber;
      count = static_cast<int32_t>(std::clamp<int64_t>(left, 1, MaxCount));
    } else if (IsPhysicalNavigation()) {
      // The file's run from the current record that reaches the last visible record within
      // MaxCount records in the direction: the visible records of the run, not as many visible
      // records as the run may hold, which would read a run of mostly hidden records and stop
      // short of the visible ones after it.
      const TCairnSparseBitmap& visible = FilterBitmap();
      const bool backward = Direction == DirectionBackward;
      int32_t position = FCurRecordNumber;
      while (backward ? visible.PriorBitSet(position) : visible.NextBitSet(position)) {
        const int64_t reach = backward ? int64_t{FCurRecordNumber} - position + 1
                                       : int64_t{position} - FCurRecordNumber + 1;
        if (reach > MaxCount) break;
        count = static_cast<int32_t>(reach);
      }
    } else if (FCurrentPage && FCurKeyCounter >= 1 &&
               FCurKeyCounter <= FCurrentPage->NumberOfKeys()) {
      // Entries of the leaf whose records follow each other on disk in the direction.
      count = 1;
      const int32_t step = Direction == DirectionBackward ? -1 : 1;
      int32_t previous = FCurrentPage->GetRecordNumber(FCurKeyCounter);
      for (int32_t i = FCurKeyCounter + step;
           count < MaxCount && i >= 1 && i <= FCurrentPage->NumberOfKeys(); i += step) {
        const int32_t number = FCurrentPage->GetRecordNumber(i);
        if (number != previous + step) break;
        previous = number;
        ++count;
      }
    }
  }
  const int32_t result = std::max(count, FReadAheadRecords);
  ++FTotalReadAheads;
  FTotalSizeReadAheads += result;
  return result;
}

int32_t TCairnCursor::GetBlobBlockCount(int32_t Length, int32_t Offset) {
  if (Length == 0 || Offset >= Length) return 1;
  const int32_t payload = BlobBlockBufferSize();
  if (payload <= 0) return 1;
  return (Length - Offset + payload - 1) / payload;
}

int32_t TCairnCursor::LimitReadAheadBlocks(int32_t Count) const {
  return std::min(FReadAheadBlocks, Count);
}

}  // namespace cairn

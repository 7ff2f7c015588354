/*
 * Keeps one index of an index file as a B-tree of pages: it finds, inserts, deletes and
 * bulk-appends keys, and walks or checks the whole tree. A change descends from the root to a
 * leaf, noting in FParentPages and FIndexKeyCounters the page and entry taken at each level and
 * adjusting key counts, then climbs that path when a page splits, empties or gets a new first key.
 * Levels and entry positions count from 1; position 0 means before the first entry. A seek can
 * leave its path in the FKept fields for the change that follows. Each child's first key is
 * repeated as its entry's key in the parent.
 */
#include "engine/cursor/btree.h"

#include <algorithm>
#include <utility>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/support/engine_exception.h"

namespace cairn {

// ---- Pages

TCairnPageHandle FetchIndexPage(TCairnIndexFile& File, TCairnCursor* Cursor, int32_t DefinitionPos,
                                int32_t PageNumber) {
  // A page number taken from a damaged page is refused before the cache is asked for it. The
  // handle can still come back empty when the cache was dropped, so callers have to test it.
  if (PageNumber < 1 || !File.IsValidPageNumber(PageNumber)) File.RaiseIndexPageCorrupt();
  return File.PinBuffer<TCairnPage>(Cursor, DefinitionPos, static_cast<uint32_t>(PageNumber), false,
                                    READ_DIRECTION_NONE);
}

namespace {

// How many of the page's keys (in order) Pred holds for, where it holds for a first run of them
// only: halving without a branch on each comparison, which a search could not predict anyway.
template <typename TPred>
int32_t CountLeading(const TCairnPage& Page, TPred Pred) {
  // Pred must hold for a first run of entries and fail from there on, as a comparison on a sorted
  // page does. With keys 10 20 30 40 50 and "at most 35", n goes 5, 3, 2, 1 and base goes 0, 2, 2,
  // 2; the last test holds for index 2, so the count is 3.
  const int32_t count = Page.NumberOfKeys();
  if (count == 0) return 0;
  // Checked once for all: the first and the last entry lie in the page, so every one between does.
  const uint8_t* first = Page.GetKey(1).data();
  (void)Page.GetKey(count);
  // Entries lie EntrySize apart but only KeySize bytes of each are key, so the step and the length
  // of the span differ.
  const std::size_t stride = Page.EntrySize();
  const std::size_t size = Page.KeySize();
  const auto holds = [&](int32_t Index) {
    return Pred(std::span<const uint8_t>(first + static_cast<std::size_t>(Index) * stride, size));
  };
  int32_t base = 0;
  for (int32_t n = count; n > 1;) {
    // n shrinks by the same amount whether or not Pred held, so the number of rounds depends on
    // the count alone. An entry may be tested twice, as index 3 is in the example, without harm to
    // the result.
    const int32_t half = n / 2;
    base = holds(base + half) ? base + half : base;
    n -= half;
  }
  // base is the last index found to hold, or 0 when none has yet. This test tells those two apart
  // and turns the index into a count.
  return base + (holds(base) ? 1 : 0);
}

}  // namespace

namespace {

// The bytes two keys are compared over, the same for every entry of a page: CompareKeys takes the
// least of these on every call, a search takes it once.
uint32_t CompareLengthOn(const TCairnPage& Page, const TCairnIndexKey& Keys,
                         std::span<const uint8_t> Key, uint32_t CompareLength) {
  // The least length keeps the comparison inside both the entry and the searched key. A short key
  // or a small CompareLength therefore compares prefixes.
  return std::min<uint32_t>(
      {CompareLength, Keys.KeySize(), Page.KeySize(), static_cast<uint32_t>(Key.size())});
}

}  // namespace

// Gives the position of the last entry not above Key, or 0 when the page is empty or starts above
// it. On keys 10 20 30, a search for 25 gives 2, for 35 gives 3 and for 5 gives 0. Of several
// entries equal over the compared bytes it gives the last.
int32_t FindLastAtMost(const TCairnPage& Page, const TCairnIndexKey& Keys,
                       std::span<const uint8_t> Key, uint32_t CompareLength) {
  // This branch is a shortcut and has to order entries exactly as CompareKeys does, or a page
  // would be searched in another order than it was sorted by.
  if (Keys.Bytewise()) {
    const uint32_t Length = CompareLengthOn(Page, Keys, Key, CompareLength);
    const uint8_t* Wanted = Key.data();
    return CountLeading(Page, [Length, Wanted](std::span<const uint8_t> Entry) {
      return CompareBytesInOrder(Entry.data(), Wanted, Length) <= 0;
    });
  }
  return CountLeading(Page, [&](std::span<const uint8_t> Entry) {
    return Keys.CompareKeys(Entry, Key, CompareLength) <= 0;
  });
}

// Counts the entries below Key and steps one past them. On keys 10 20 30, a search for 20 gives 2,
// for 25 gives 3 and for 35 gives 4, which is past the last entry: compare the result with
// NumberOfKeys before using it as a position.
int32_t FindFirstAtLeast(const TCairnPage& Page, const TCairnIndexKey& Keys,
                         std::span<const uint8_t> Key, uint32_t CompareLength) {
  if (Keys.Bytewise()) {
    const uint32_t Length = CompareLengthOn(Page, Keys, Key, CompareLength);
    const uint8_t* Wanted = Key.data();
    return 1 + CountLeading(Page, [Length, Wanted](std::span<const uint8_t> Entry) {
             return CompareBytesInOrder(Entry.data(), Wanted, Length) < 0;
           });
  }
  return 1 + CountLeading(Page, [&](std::span<const uint8_t> Entry) {
           return Keys.CompareKeys(Entry, Key, CompareLength) < 0;
         });
}

// ---- The tree

TCairnBTree::TCairnBTree(TCairnIndexFile& IndexFile, const TCairnIndexKey& Keys,
                         TCairnCursor* Cursor)
    : FIndexFile(IndexFile), FKeys(Keys), FCursor(Cursor), FIndexPos(Keys.IndexPos()) {
  // With a key size of 0 every comparison would run over no bytes and find all keys equal, so such
  // an index is refused at construction.
  if (!Keys.HasIndex() || Keys.KeySize() == 0) RaiseCorrupt();
}

void TCairnBTree::RaiseCorrupt() const {
  FIndexFile.RaiseIndexPageCorrupt();
  FIndexFile.EngineManager().RaiseError(CAIRN_INDEXCORRUPT);
}

void TCairnBTree::RaiseTableError(uint16_t ErrorCode, std::string_view IndexName) const {
  TCairnErrorContext Context;
  Context.TableName = FIndexFile.TableName();
  Context.DatabaseName = FIndexFile.ProperDatabaseName();
  Context.IndexName = IndexName;
  FIndexFile.EngineManager().RaiseError(ErrorCode, Context);
}

void TCairnBTree::RaiseDuplicateKey() const {
  RaiseTableError(CAIRN_KEYVIOL, FKeys.IndexName().empty() ? std::string_view("Primary")
                                                           : std::string_view(FKeys.IndexName()));
}

int32_t TCairnBTree::RootPageNumber() const {
  return FIndexFile.GetRootPageNumber(FIndexPos);
}

void TCairnBTree::SetRootPageNumber(int32_t Value) {
  FIndexFile.SetRootPageNumber(FIndexPos, Value);
}

void TCairnBTree::IncIndexLevel() {
  // The path arrays are indexed by level, so the test comes before the step. A cycle among node
  // pages looks like an endlessly deep tree and ends here, not past the end of the arrays.
  if (FCurIndexLevel >= MaxBTreeLevels) RaiseCorrupt();
  ++FCurIndexLevel;
  FPathDepth = std::max(FPathDepth, FCurIndexLevel);
}

void TCairnBTree::ClearPath(int32_t Depth) {
  // Zeroes the slots from 0 to the previous depth, hence the extra 1, and not the whole arrays: a
  // path that was 3 deep costs 4 slots.
  const auto End = static_cast<std::ptrdiff_t>(std::clamp(FPathDepth, 0, MaxBTreeLevels)) + 1;
  std::fill(FParentPages.begin(), FParentPages.begin() + End, 0);
  std::fill(FIndexKeyCounters.begin(), FIndexKeyCounters.begin() + End, 0);
  FPathDepth = std::clamp(Depth, 1, MaxBTreeLevels);
}

TCairnPageHandle TCairnBTree::Fetch(int32_t PageNumber) {
  TCairnPageHandle Page = FetchIndexPage(FIndexFile, FCursor, FIndexPos, PageNumber);
  // The write lock keeps other sessions out: a dropped cache here has lost this change's pages.
  if (!Page) RaiseCorrupt();
  // A page with another key length cannot belong to this tree. It is caught here, before positions
  // on it are worked out.
  if (Page->KeySize() != FKeys.KeySize()) RaiseCorrupt();
  return Page;
}

namespace {

// A page of a tree at a level: roots at level 1 only, and never without keys.
bool IsTreePageAt(const TCairnPage& Page, int32_t Level) {
  // An empty page has no first key to compare and no child to follow. A freed page is turned away
  // by this test too, since FreePage sets its key count to 0.
  if (Page.NumberOfKeys() == 0) return false;
  const uint8_t Type = Page.PageType();
  if (Level == 1) return Type == PAGE_TYPE_ROOT_NODE || Type == PAGE_TYPE_ROOT_LEAF;
  return Type == PAGE_TYPE_NODE || Type == PAGE_TYPE_LEAF;
}

std::vector<uint8_t> CopyKey(const TCairnPage& Page, int32_t KeyCounter) {
  // The key is copied because GetKey's span points into the page, whose entries may move, or whose
  // handle may be released, before the caller is done with the key.
  const std::span<const uint8_t> Key = Page.GetKey(KeyCounter);
  return {Key.begin(), Key.end()};
}

}  // namespace

// ---- Free pages

TCairnPageHandle TCairnBTree::AllocatePage() {
  // The head is either the first page of the free chain, linked through the right numbers, or the
  // number just past the pages in use when the chain is empty. With 20 pages in use, 21 means that
  // the file grows and 7 means that page 7 is used again.
  const int32_t Head = FIndexFile.GetNextFreePageNumber();
  const uint32_t Used = FIndexFile.IOBlocksUsed();
  TCairnPageHandle Page;
  if (Head >= 1 && static_cast<uint32_t>(Head) == Used + 1) {
    // A new page past the end: the cache creates it and the file grows by one page.
    Page = FIndexFile.PinBuffer<TCairnPage>(FCursor, FIndexPos, static_cast<uint32_t>(Head), false,
                                            READ_DIRECTION_NONE);
    if (!Page) RaiseCorrupt();
    FIndexFile.SetNextFreePageNumber(0);
  } else {
    if (Head < 1 || !FIndexFile.IsValidPageNumber(Head)) RaiseCorrupt();
    Page = FetchIndexPage(FIndexFile, FCursor, FIndexPos, Head);
    if (!Page) RaiseCorrupt();
    // A free page holds no keys: a chain that leads into a live tree is corrupt, and following it
    // would overwrite that tree.
    if (Page->NumberOfKeys() != 0) RaiseCorrupt();
    // The link is read while the page still holds it, since the page is initialized afterwards. A
    // page linked to itself would stay the head and be handed out twice.
    const int32_t Next = Page->RightNumber();
    if (Next != 0 && (Next == Head || !FIndexFile.IsValidPageNumber(Next))) RaiseCorrupt();
    FIndexFile.SetNextFreePageNumber(Next);
  }
  Page->Initialize(FIndexPos);
  Page->SetIsDirty(true);
  return Page;
}

void TCairnBTree::FreePage(TCairnPageHandle& Page) {
  const int32_t OldHead = FIndexFile.GetNextFreePageNumber();
  // When the chain is empty, the head names a page that does not exist yet. Storing that number as
  // a link would lead the chain out of the file, so the chain ends in 0 instead.
  const bool ChainEmpty = static_cast<uint32_t>(OldHead) == FIndexFile.IOBlocksUsed() + 1;
  // AllocatePage refuses a free page that still counts keys, so the count has to be 0 before the
  // page joins the chain.
  Page->SetNumberOfKeys(0);
  Page->CalculateCompressedSize();
  Page->SetLeftNumber(0);
  Page->SetRightNumber(ChainEmpty ? 0 : OldHead);
  Page->SetIsDirty(true);
  FIndexFile.SetNextFreePageNumber(Page.Number());
  // The caller's handle is empty from here on; anything needed from the page has to be read before
  // the call.
  Page.Release();
}

// ---- Descents

bool TCairnBTree::Seek(std::span<const uint8_t> Key, bool KeepPath) {
  // A root number of 0 is a tree without keys. Below it, the walk takes the last entry not above
  // Key on each page until it reaches a leaf.
  const int32_t Root = RootPageNumber();
  if (Root == 0) return false;
  const uint32_t Length = FKeys.KeySize();
  TCairnPageHandle Page = Fetch(Root);
  for (int32_t Level = 1;; ++Level) {
    if (Level > MaxBTreeLevels || !IsTreePageAt(*Page, Level)) RaiseCorrupt();
    const int32_t Position = FindLastAtMost(*Page, FKeys, Key, Length);
    // The path can be used only when Seek returns true: a key missing at a leaf sets FKeptLevel to
    // 0, and a return from a node leaves FKeptLevel as it was.
    if (KeepPath) {
      FKeptPages[Level] = Page.Number();
      FKeptCounters[Level] = Position;
    }
    if (Page->IsLeafPage()) {
      const bool Found =
          Position > 0 && FKeys.CompareKeys(Page->GetKey(Position), Key, Length) == 0;
      if (KeepPath) FKeptLevel = Found ? Level : 0;
      return Found;
    }
    // Parent entries repeat the first key of their child, so a key below the first entry is below
    // the whole subtree and no further page needs reading.
    if (Position == 0) return false;
    const int32_t Child = Page->GetRecordNumber(Position);
    Page = Fetch(Child);
  }
}

bool TCairnBTree::KeyExists(std::span<const uint8_t> Key) {
  return Seek(Key);
}

int32_t TCairnBTree::FindPosition(const TCairnPage& Page, std::span<const uint8_t> Key,
                                  uint32_t Length, bool& AtEnd) const {
  // Keys written in order go behind the last entry of every page on their way down: one
  // comparison answers the search then. The first page where it does not ends the run.
  if (AtEnd) {
    const int32_t Last = Page.NumberOfKeys();
    // An equal last key counts as well, which is the answer FindLastAtMost would give; the
    // shortcut must not change the position chosen.
    if (Last > 0 && FKeys.CompareKeys(Page.GetKey(Last), Key, Length) <= 0) return Last;
    AtEnd = false;
  }
  return FindLastAtMost(Page, FKeys, Key, Length);
}

// Walks to the leaf for Key and changes the key count of each entry it passes by Delta's sign, so
// the insert or delete has to follow or the counts stay wrong. On return FCurIndexLevel is the
// leaf's level, and the path arrays hold what a split or a merge needs to climb back.
TCairnPageHandle TCairnBTree::DescendForChange(std::span<const uint8_t> Key, int32_t Delta) {
  const uint32_t Length = FKeys.KeySize();
  FCurIndexLevel = 1;
  ClearPath(1);
  // Only an insert looks at the last entries first, after an insert that went behind them.
  bool atEnd = Delta > 0 && FLastAtEnd;
  bool lastOnEveryPage = true;
  TCairnPageHandle Page = Fetch(RootPageNumber());
  for (;;) {
    if (!IsTreePageAt(*Page, FCurIndexLevel)) RaiseCorrupt();
    int32_t Position = FindPosition(*Page, Key, Length, atEnd);
    // Taken before a position of 0 is raised to 1, so that a key in front of a page with a single
    // entry does not count as lying at the end. An insert leaves the outcome in FLastAtEnd as a
    // hint for the next one.
    lastOnEveryPage = lastOnEveryPage && Position == Page->NumberOfKeys();
    if (Page->IsLeafPage()) {
      if (Delta > 0) FLastAtEnd = lastOnEveryPage;
      FIndexKeyCounters[FCurIndexLevel] = Position;
      // A negative FKeysBefore means that nobody asked for the key's ordinal. Otherwise it adds
      // up, level by level, the keys to the left of the path.
      if (FKeysBefore >= 0) FKeysBefore += Position;
      return Page;
    }
    // A key below the whole tree still needs a leaf, so it goes into the first child.
    // InsertIntoPage then carries the new first key up through UpdateParentFirstKey.
    if (Position == 0) Position = 1;
    FIndexKeyCounters[FCurIndexLevel] = Position;
    // The children before the chosen one hold only smaller keys.
    if (FKeysBefore >= 0) FKeysBefore += Page->GetPageKeyCount(Position);
    if (Delta > 0)
      Page->IncLowerKeyCount(Position);
    else if (Delta < 0)
      Page->DecLowerKeyCount(Position);
    const int32_t Parent = Page.Number();
    const int32_t Child = Page->GetRecordNumber(Position);
    IncIndexLevel();
    // The slot of a level names the parent of the page at that level, so it is written after the
    // level was raised. Taking entry 3 of root page 5 gives FIndexKeyCounters[1] = 3 and
    // FParentPages[2] = 5.
    FParentPages[FCurIndexLevel] = Parent;
    Page = Fetch(Child);
  }
}

// ---- Insert

bool TCairnBTree::SeekForInsert(std::span<const uint8_t> Key, bool CountKeysBefore) {
  // Looks for the key and for the place it would take in one walk, without touching a count, so a
  // duplicate is noticed before the tree changes. It returns true when the key is present and then
  // keeps no path. On false the path, the key's bytes and, if asked for, the number of keys before
  // it stay for InsertKey; an empty tree gives false with nothing kept.
  FKept = false;
  const uint32_t Length = FKeys.KeySize();
  if (Key.size() < Length) RaiseCorrupt();
  const int32_t Root = RootPageNumber();
  if (Root == 0) return false;
  int32_t keysBefore = 0;
  TCairnPageHandle Page = Fetch(Root);
  bool atEnd = FLastAtEnd;
  bool lastOnEveryPage = true;
  for (int32_t Level = 1;; ++Level) {
    if (Level > MaxBTreeLevels || !IsTreePageAt(*Page, Level)) RaiseCorrupt();
    int32_t Position = FindPosition(*Page, Key, Length, atEnd);
    lastOnEveryPage = lastOnEveryPage && Position == Page->NumberOfKeys();
    FKeptPages[Level] = Page.Number();
    if (Page->IsLeafPage()) {
      FLastAtEnd = lastOnEveryPage;
      if (Position > 0 && FKeys.CompareKeys(Page->GetKey(Position), Key, Length) == 0) return true;
      FKeptCounters[Level] = Position;
      FKeptLevel = Level;
      // The -1 marks a path whose keys were not counted. InsertKey passes over such a path when
      // its caller wants the ordinal, and descends again.
      FKeptKeysBefore = CountKeysBefore ? keysBefore + Position : -1;
      FKeptKey.assign(Key.begin(), Key.begin() + Length);
      FKept = true;
      return false;
    }
    if (Position == 0) Position = 1;
    FKeptCounters[Level] = Position;
    if (CountKeysBefore) keysBefore += Page->GetPageKeyCount(Position);
    const int32_t Child = Page->GetRecordNumber(Position);
    Page = Fetch(Child);
  }
}

// Turns the kept path into the live one. Only page numbers and positions were kept, so the pages
// are fetched and their types checked again. The positions fit only if the tree has not changed
// since the seek.
TCairnPageHandle TCairnBTree::DescendKeptPath(int32_t Delta) {
  // DescendForChange's walk over the pages the seek chose, changing the same counts.
  if (FKeptLevel < 1 || FKeptLevel > MaxBTreeLevels) RaiseCorrupt();
  // The whole depth is set at once, because this walk fills the slots itself and does not go
  // through IncIndexLevel.
  ClearPath(FKeptLevel);
  for (int32_t Level = 1; Level < FKeptLevel; ++Level) {
    TCairnPageHandle Page = Fetch(FKeptPages[Level]);
    if (!IsTreePageAt(*Page, Level) || Page->IsLeafPage()) RaiseCorrupt();
    FIndexKeyCounters[Level] = FKeptCounters[Level];
    if (Delta > 0)
      Page->IncLowerKeyCount(FKeptCounters[Level]);
    else
      Page->DecLowerKeyCount(FKeptCounters[Level]);
    FParentPages[Level + 1] = FKeptPages[Level];
  }
  TCairnPageHandle Leaf = Fetch(FKeptPages[FKeptLevel]);
  if (!IsTreePageAt(*Leaf, FKeptLevel) || !Leaf->IsLeafPage()) RaiseCorrupt();
  FCurIndexLevel = FKeptLevel;
  FIndexKeyCounters[FKeptLevel] = FKeptCounters[FKeptLevel];
  return Leaf;
}

// Adds Key with its record number, along the kept path when AfterSeek is set and the key bytes
// match, otherwise by a new descent. It does not look for an equal key: a caller that needs unique
// keys asks SeekForInsert or KeyExists first. Inserted, when given, receives the page and position
// where the key ended up after any split, and its ordinal from 1: with 41 keys before it, 42.
void TCairnBTree::InsertKey(std::span<const uint8_t> Key, int32_t RecordNumber,
                            TCairnInsertedKey* Inserted, bool AfterSeek) {
  if (Key.size() < FKeys.KeySize()) RaiseCorrupt();
  const bool kept = AfterSeek && FKept && (Inserted == nullptr || FKeptKeysBefore >= 0) &&
                    std::equal(FKeptKey.begin(), FKeptKey.end(), Key.begin());
  // Cleared before the pages change: the kept positions are good for one insert, and after it they
  // may point to other entries.
  FKept = false;
  if (kept && RootPageNumber() != 0) {
    // Pages are numbered from 1, so 0 tells InsertIntoPage that its next call is the one for the
    // leaf.
    FInsertedPage = 0;
    TCairnPageHandle Leaf = DescendKeptPath(1);
    InsertIntoPage(Leaf, Key, 0, RecordNumber);
    if (Inserted != nullptr) *Inserted = {FInsertedPage, FInsertedCounter, FKeptKeysBefore + 1};
    return;
  }
  if (RootPageNumber() == 0) {
    // The first key makes a page that is root and leaf at once. The root number is stored only
    // after the page has its entry, because a tree page without keys counts as corrupt.
    TCairnPageHandle Page = AllocatePage();
    Page->SetPageType(PAGE_TYPE_ROOT_LEAF);
    int32_t KeyCounter = 0;
    Page->InsertKey(Key, KeyCounter);
    Page->SetRecordNumber(KeyCounter, RecordNumber);
    Page->AdjustCompressedSize(KeyCounter, true, false);
    SetRootPageNumber(Page.Number());
    FCurIndexLevel = 1;
    FIndexKeyCounters[1] = KeyCounter;
    if (Inserted != nullptr) *Inserted = {Page.Number(), KeyCounter, 1};
    return;
  }
  FKeysBefore = Inserted != nullptr ? 0 : -1;
  FInsertedPage = 0;
  TCairnPageHandle Leaf = DescendForChange(Key, 1);
  const int32_t keysBefore = FKeysBefore;
  FKeysBefore = -1;
  InsertIntoPage(Leaf, Key, 0, RecordNumber);
  if (Inserted != nullptr) *Inserted = {FInsertedPage, FInsertedCounter, keysBefore + 1};
}

// ---- Keys in order, at the right edge

void TCairnBTree::WalkRightEdge(std::vector<int32_t>& Pages, std::vector<uint8_t>& LastKey) {
  // Collects the pages from the root down to the last leaf, root first, by following the last
  // entry of each. Nothing can lie to the right of this edge, so a right link there is damage. A
  // tree without keys leaves both results empty.
  Pages.clear();
  LastKey.clear();
  const int32_t Root = RootPageNumber();
  if (Root == 0) return;
  TCairnPageHandle Page = Fetch(Root);
  for (int32_t Level = 1;; ++Level) {
    if (Level > MaxBTreeLevels || !IsTreePageAt(*Page, Level) || Page->RightNumber() != 0)
      RaiseCorrupt();
    Pages.push_back(Page.Number());
    if (Page->IsLeafPage()) {
      LastKey = CopyKey(*Page, Page->NumberOfKeys());
      return;
    }
    const int32_t Child = Page->GetRecordNumber(Page->NumberOfKeys());
    Page = Fetch(Child);
  }
}

std::vector<uint8_t> TCairnBTree::LastKey() {
  std::vector<int32_t> Pages;
  std::vector<uint8_t> Key;
  WalkRightEdge(Pages, Key);
  return Key;
}

TCairnPageHandle TCairnBTree::AllocatePageBehind(TCairnPageHandle& Left, uint8_t PageType) {
  TCairnPageHandle Page = AllocatePage();
  Page->SetPageType(PageType);
  // Left is an empty handle for the first page of a new level. No right link is set, as the new
  // page becomes the last of its level.
  if (Left) {
    Left->SetRightNumber(Page.Number());
    Page->SetLeftNumber(Left.Number());
  }
  return Page;
}

// Adds entries for new child pages at the end of one level, first into the edge page if there is
// one, then into new node pages behind it. It returns an entry for each page it made, which the
// level above takes in. The page sizes are planned before the first entry is written.
std::vector<TCairnBTree::TEdgeEntry> TCairnBTree::AppendNodeEntries(
    TCairnPageHandle& Edge, const std::vector<TEdgeEntry>& Entries) {
  std::vector<TEdgeEntry> Made;
  if (Entries.empty()) return Made;
  const uint32_t EntryBytes = uint32_t{FKeys.KeySize()} + (FKeys.NoKeyStatistics() ? 4u : 8u);
  const int32_t Capacity =
      static_cast<int32_t>((FIndexFile.IndexPageSize() - TCairnPageHeader::Size) / EntryBytes);
  // With room for one entry only, each level would have as many pages as the one below, and the
  // tree would never close at a single root.
  if (Capacity < 2 || Entries.size() > static_cast<std::size_t>(INT32_MAX / 2)) RaiseCorrupt();
  const int32_t Half = Capacity / 2;
  const int32_t Own = Edge ? Edge->NumberOfKeys() : 0;
  const int32_t Total = Own + static_cast<int32_t>(Entries.size());
  // Every page full from the first on, but the last, which takes from the one before it what it
  // lacks of half a page: the share below which a delete would merge it again.
  std::vector<int32_t> Sizes{std::min(Total, Capacity)};
  for (int32_t Rest = Total - Sizes[0]; Rest > 0; Rest -= Sizes.back())
    Sizes.push_back(std::min(Rest, Capacity));
  // With room for 5 and a total of 11 the plan is first 5, 5, 1. Half a page is 2, so it becomes
  // 5, 4, 2.
  if (Sizes.size() > 1 && Sizes.back() < Half) {
    Sizes[Sizes.size() - 2] -= Half - Sizes.back();
    Sizes.back() = Half;
  }
  std::size_t Next = 0;
  TCairnPageHandle Newest;
  for (std::size_t P = 0; P < Sizes.size(); ++P) {
    if (P > 0 || !Edge) {
      // Page 1 goes behind the edge page, later ones behind the newest. If a full edge of 5 gets
      // one more entry, the plan is 4 and 2: the edge hands its fifth entry to the new page before
      // the added one is appended there.
      TCairnPageHandle Fresh = AllocatePageBehind(P == 1 && Edge ? Edge : Newest, PAGE_TYPE_NODE);
      Newest = std::move(Fresh);
      // The edge keeps no more than its share: its last entries lead the next page.
      if (P == 1 && Edge && Own > Sizes[0]) Edge->MoveEntriesTo(*Newest, Sizes[0] + 1);
    }
    TCairnPage& Page = P == 0 && Edge ? *Edge : *Newest;
    while (Page.NumberOfKeys() < Sizes[P]) {
      // The planned sizes add up to the total, so running out of entries here, or having some left
      // after the loop, means that the pages did not hold what they counted.
      if (Next >= Entries.size()) RaiseCorrupt();
      const TEdgeEntry& Entry = Entries[Next++];
      int32_t KeyCounter = Page.NumberOfKeys();
      Page.InsertKey(Entry.Key, KeyCounter);
      Page.SetRecordNumber(KeyCounter, Entry.Page);
      Page.SetLowerKeyCount(KeyCounter, Entry.Count);
      Page.AdjustCompressedSize(KeyCounter, true, false);
    }
    // The edge page is left out because its parent already has an entry for it, or, for the old
    // root, because the caller adds one.
    if (P > 0 || !Edge)
      Made.push_back({CopyKey(Page, 1), Newest.Number(), Page.TotalLowerKeyCount()});
  }
  if (Next != Entries.size()) RaiseCorrupt();
  return Made;
}

// Adds Count keys behind the last one, filling leaves in a row and then building the levels above,
// without a descent per key. It returns false, with no page changed, when a key is not above the
// one before it, so equal keys are refused; a Count of 0 succeeds. KeyAt is called twice for each
// key and has to answer alike both times, and its spans must stay valid for a batch of 256 calls.
bool TCairnBTree::AppendOrderedKeys(std::size_t Count, const TKeyAt& KeyAt) {
  FKept = false;
  if (Count == 0) return true;
  const uint32_t Length = FKeys.KeySize();
  // The right edge, its leaf first.
  std::vector<int32_t> Edge;
  std::vector<uint8_t> LastKey;
  WalkRightEdge(Edge, LastKey);
  // From here levels count upwards from the leaves: Edge[0] is the last leaf and Edge[Height - 1]
  // the root.
  std::reverse(Edge.begin(), Edge.end());
  // The order is checked before anything changes.
  {
    std::span<const uint8_t> Previous(LastKey);
    int32_t Number = 0;
    for (std::size_t N = 0; N < Count; ++N) {
      const std::span<const uint8_t> Key = KeyAt(N, Number);
      if (Key.size() < Length) RaiseCorrupt();
      // Previous starts as the tree's last key, so the first new key is checked against what is
      // already stored; in an empty tree there is nothing to check it against.
      if (!Previous.empty() && FKeys.CompareKeys(Previous, Key, Length) >= 0) return false;
      Previous = Key;
    }
  }

  const int32_t Height = static_cast<int32_t>(Edge.size());
  // The pages of the level just built that the level above has no entry for yet, and the keys
  // under that level's edge page.
  std::vector<TEdgeEntry> Up;
  int32_t EdgeCount = 0;
  {
    TCairnPageHandle Leaf;
    if (Height > 0) Leaf = Fetch(Edge[0]);
    bool OnEdge = Height > 0;
    std::vector<uint8_t> EdgeFirst;
    // Called when filling moves past the old last leaf, or at the end if it never did. The count
    // and first key are read while Leaf still refers to that page; from then on added keys are
    // counted in the last entry of Up.
    const auto LeaveEdge = [&] {
      EdgeCount = Leaf->NumberOfKeys();
      EdgeFirst = CopyKey(*Leaf, 1);
      OnEdge = false;
    };
    // The keys go to the leaves a batch at a time, each leaf taking as many as fit in one step.
    constexpr std::size_t BatchSize = 256;
    std::vector<std::span<const uint8_t>> Keys;
    std::vector<int32_t> Numbers;
    Keys.reserve(std::min(Count, BatchSize));
    Numbers.reserve(Keys.capacity());
    // Leaf lives outside this loop, so a leaf partly filled by one batch is continued by the next.
    // The step is the size of the batch just done, as Keys is refilled in the body.
    for (std::size_t From = 0; From < Count; From += Keys.size()) {
      Keys.clear();
      Numbers.clear();
      for (std::size_t N = From; N < Count && Keys.size() < BatchSize; ++N) {
        int32_t Number = 0;
        Keys.push_back(KeyAt(N, Number));
        Numbers.push_back(Number);
      }
      for (std::size_t Done = 0;;) {
        // The result says how many entries fitted. If 100 of 256 went in, the leaf is full and the
        // other 156 start on a new one.
        const std::size_t Put =
            Leaf ? Leaf->AppendLeafEntries(std::span(Keys).subspan(Done),
                                           std::span(Numbers).subspan(Done))
                 : 0;
        // A leaf without keys takes at least one.
        if (Leaf && Put == 0 && Leaf->NumberOfKeys() == 0) RaiseCorrupt();
        if (!OnEdge && Put > 0) Up.back().Count += static_cast<int32_t>(Put);
        Done += Put;
        if (Done == Keys.size()) break;
        if (OnEdge) LeaveEdge();
        TCairnPageHandle Page = AllocatePageBehind(Leaf, PAGE_TYPE_LEAF);
        Leaf = std::move(Page);
        const std::span<const uint8_t> Key = Keys[Done];
        // The entry starts with a count of 0, which grows as the next rounds put keys into the
        // leaf.
        Up.push_back({{Key.begin(), Key.begin() + Length}, Leaf.Number(), 0});
      }
    }
    if (OnEdge) LeaveEdge();
    // A root leaf with new leaves beside it is one of them now.
    if (Height == 1 && !Up.empty())
      Up.insert(Up.begin(), {std::move(EdgeFirst), Edge[0], EdgeCount});
  }
  for (int32_t Level = 1;; ++Level) {
    // An empty Up does not end the loop while the old tree reaches this level: the last entry's
    // count has to be corrected on each edge page up to the old root, even when no page was added.
    const bool HasEdge = Level < Height;
    if (!HasEdge && Up.size() <= 1) break;
    if (Level >= MaxBTreeLevels) RaiseCorrupt();
    TCairnPageHandle Page;
    if (HasEdge) {
      Page = Fetch(Edge[static_cast<std::size_t>(Level)]);
      if (!Page->IsNodePage()) RaiseCorrupt();
      Page->SetLowerKeyCount(Page->NumberOfKeys(), EdgeCount);
    }
    std::vector<TEdgeEntry> Made = AppendNodeEntries(Page, Up);
    if (HasEdge) {
      EdgeCount = Page->TotalLowerKeyCount();
      // The old root had no entry above it. Now that its level has more pages it needs one, and it
      // comes first because it is the leftmost.
      if (Level == Height - 1 && !Made.empty())
        Made.insert(Made.begin(), {CopyKey(*Page, 1), Page.Number(), EdgeCount});
    }
    Up = std::move(Made);
  }
  // A single entry left is the page on top of all others. Up is empty instead when the old root
  // had room, and then the root stays as it is.
  if (Up.size() == 1) {
    // A new top: the old root, if any, is a page of the level below now.
    if (Height > 0) {
      TCairnPageHandle Old = Fetch(Edge.back());
      Old->SetPageType(Old->IsLeafPage() ? PAGE_TYPE_LEAF : PAGE_TYPE_NODE);
    }
    TCairnPageHandle Root = Fetch(Up[0].Page);
    Root->SetPageType(Root->IsLeafPage() ? PAGE_TYPE_ROOT_LEAF : PAGE_TYPE_ROOT_NODE);
    SetRootPageNumber(Root.Number());
  }
  FLastAtEnd = true;
  return true;
}

// Copies a changed first key into the parent's entry. It climbs further only while that entry is
// itself the first of its page, since only then did the parent's first key change too; at entry 3
// it stops after one step.
void TCairnBTree::UpdateParentFirstKey(TCairnPage& Page, int32_t KeyCounter) {
  if (KeyCounter != 1 || Page.NumberOfKeys() == 0) return;
  const std::vector<uint8_t> Key = CopyKey(Page, 1);
  for (int32_t Level = FCurIndexLevel; Level > 1; --Level) {
    const int32_t ParentNumber = FParentPages[Level];
    if (ParentNumber == 0) RaiseCorrupt();
    TCairnPageHandle Parent = Fetch(ParentNumber);
    if (!Parent->IsNodePage()) RaiseCorrupt();
    int32_t Entry = FIndexKeyCounters[Level - 1];
    if (Entry == 0) Entry = 1;
    Parent->UpdateKey(Key, Entry);
    if (Entry != 1) break;
  }
}

// Adds an entry behind the position noted for the current level, which must be Page's level. If
// the page then overflows it is split, and the new half's entry goes into the parent through this
// same method. Pointer is a record number in a leaf and a child page in a node; LowerKeyCount is
// the number of keys below that child, 0 for a leaf entry.
void TCairnBTree::InsertIntoPage(TCairnPageHandle& Page, std::span<const uint8_t> Key,
                                 int32_t LowerKeyCount, int32_t Pointer) {
  const int32_t Level = FCurIndexLevel;
  int32_t KeyCounter = FIndexKeyCounters[Level];
  if (KeyCounter < 0 || KeyCounter > Page->NumberOfKeys()) RaiseCorrupt();
  // KeyCounter goes in as the position to insert behind and comes back as the position of the new
  // entry: 0 becomes 1 at the front of a page.
  Page->InsertKey(Key, KeyCounter);
  FIndexKeyCounters[Level] = KeyCounter;
  Page->SetRecordNumber(KeyCounter, Pointer);
  Page->SetLowerKeyCount(KeyCounter, LowerKeyCount);
  Page->AdjustCompressedSize(KeyCounter, true, false);
  UpdateParentFirstKey(*Page, KeyCounter);
  // The leaf's call comes first; the parents' calls that a split makes leave it as it is.
  const bool leafCall = FInsertedPage == 0;
  if (leafCall) {
    FInsertedPage = Page.Number();
    FInsertedCounter = KeyCounter;
  }

  // The size is tested after the entry went in, so Split works on a page that already has the new
  // key and needs no case for which half it belongs to.
  if (!Page->PageDataOverflowed()) return;

  const bool WasRoot =
      Page->PageType() == PAGE_TYPE_ROOT_NODE || Page->PageType() == PAGE_TYPE_ROOT_LEAF;
  if (WasRoot && Level != 1) RaiseTableError(CAIRN_TABLEFULL);
  TCairnPageHandle NewPage = AllocatePage();
  Split(*Page, *NewPage);
  // The upper part of the entries moved, in order, to the new page.
  if (leafCall && KeyCounter > Page->NumberOfKeys()) {
    FInsertedPage = NewPage.Number();
    // Position 5 on a page that kept 3 entries is position 2 on the new page.
    FInsertedCounter = KeyCounter - Page->NumberOfKeys();
  }

  // The old root stays in place as the left half, and a new root with two entries is put above
  // both. The tree grows at the top, so the leaves all stay equally deep.
  if (WasRoot) {
    TCairnPageHandle Root = AllocatePage();
    Root->SetPageType(PAGE_TYPE_ROOT_NODE);
    int32_t Entry = 0;
    Root->InsertKey(Page->GetKey(1), Entry);
    Root->SetRecordNumber(Entry, Page.Number());
    Root->SetLowerKeyCount(Entry, Page->TotalLowerKeyCount());
    Root->InsertKey(NewPage->GetKey(1), Entry);
    Root->SetRecordNumber(Entry, NewPage.Number());
    Root->SetLowerKeyCount(Entry, NewPage->TotalLowerKeyCount());
    Root->AdjustCompressedSize(Entry, true, false);
    SetRootPageNumber(Root.Number());
    FIndexKeyCounters[Level] = 2;
    return;
  }

  const int32_t ParentNumber = FParentPages[Level];
  if (ParentNumber == 0) RaiseCorrupt();
  // What the parent needs is copied out before the two pages are released, so they are not held
  // while splits go on further up.
  const int32_t OldTotal = Page->TotalLowerKeyCount();
  const int32_t NewTotal = NewPage->TotalLowerKeyCount();
  const int32_t NewNumber = NewPage.Number();
  const std::vector<uint8_t> NewFirstKey = CopyKey(*NewPage, 1);
  Page.Release();
  NewPage.Release();

  TCairnPageHandle Parent = Fetch(ParentNumber);
  if (!Parent->IsNodePage()) RaiseCorrupt();
  FCurIndexLevel = Level - 1;
  int32_t Entry = FIndexKeyCounters[FCurIndexLevel];
  if (Entry == 0) Entry = 1;
  FIndexKeyCounters[FCurIndexLevel] = Entry;
  // The descent counted the new key for the undivided page. If 101 keys were split into 51 and 50,
  // the old entry is set to 51 and the new one gets 50, and the sum in the parent stays right.
  Parent->SetLowerKeyCount(Entry, OldTotal);
  InsertIntoPage(Parent, NewFirstKey, NewTotal, NewNumber);
  FCurIndexLevel = Level;
}

// Puts entry From of Source behind entry After of Target, with 0 for the front. The entry is
// deleted last, because its key, pointer, count and size are still read from Source until then.
void TCairnBTree::MoveEntry(TCairnPage& Source, int32_t From, TCairnPage& Target, int32_t After) {
  int32_t KeyCounter = After;
  Target.InsertKey(Source.GetKey(From), KeyCounter);
  Target.SetRecordNumber(KeyCounter, Source.GetRecordNumber(From));
  Target.SetLowerKeyCount(KeyCounter, Source.GetLowerKeyCount(From));
  Target.AdjustCompressedSize(KeyCounter, true, true);
  Source.AdjustCompressedSize(From, false, true);
  int32_t Removed = From;
  Source.DeleteKey(Removed);
}

void TCairnBTree::Split(TCairnPage& OldPage, TCairnPage& NewPage) {
  const int32_t Count = OldPage.NumberOfKeys();
  // The old page keeps the odd entry: of 5, 3 stay and 2 move.
  const int32_t Keep = Count - Count / 2;
  const uint8_t Type = OldPage.IsNodePage() ? PAGE_TYPE_NODE : PAGE_TYPE_LEAF;
  OldPage.SetPageType(Type);
  NewPage.SetPageType(Type);

  // The upper half, appended in order, then cut from the old page's end: straight across when
  // every entry has the same size.
  if (!OldPage.IsCompressedLeaf() && !NewPage.IsCompressedLeaf()) {
    OldPage.MoveEntriesTo(NewPage, Keep + 1);
  } else {
    for (int32_t N = Keep + 1; N <= Count; ++N) {
      int32_t KeyCounter = NewPage.NumberOfKeys();
      NewPage.InsertKey(OldPage.GetKey(N), KeyCounter);
      NewPage.SetRecordNumber(KeyCounter, OldPage.GetRecordNumber(N));
      NewPage.SetLowerKeyCount(KeyCounter, OldPage.GetLowerKeyCount(N));
      NewPage.AdjustCompressedSize(KeyCounter, true, true);
    }
    // Deleting from the end leaves the positions still to be deleted where they are.
    for (int32_t N = Count; N > Keep; --N) {
      int32_t KeyCounter = N;
      OldPage.DeleteKey(KeyCounter);
    }
  }

  // The old right link is read before it is replaced. The new page goes between the old one and
  // its neighbour, and the links are set in both directions.
  const int32_t Right = OldPage.RightNumber();
  if (Right != 0) {
    TCairnPageHandle Neighbour = Fetch(Right);
    Neighbour->SetLeftNumber(static_cast<int32_t>(NewPage.Number()));
  }
  NewPage.SetRightNumber(Right);
  NewPage.SetLeftNumber(static_cast<int32_t>(OldPage.Number()));
  OldPage.SetRightNumber(static_cast<int32_t>(NewPage.Number()));

  OldPage.CalculateCompressedSize();
  NewPage.CalculateCompressedSize();
  if (!OldPage.IsCompressedLeaf()) return;

  // Packed sizes differ per entry: shift entries until both halves fit.
  const uint32_t Payload = OldPage.PayloadSize();
  // Half the entries may still be more than half the bytes. Entries go one at a time from the end
  // of the old page to the front of the new one, which keeps the order, and the sizes are worked
  // out again after each move.
  while (OldPage.CompressedSize() > Payload && OldPage.NumberOfKeys() > 1) {
    MoveEntry(OldPage, OldPage.NumberOfKeys(), NewPage, 0);
    OldPage.CalculateCompressedSize();
    NewPage.CalculateCompressedSize();
  }
  // The other direction, for a new page that is too large. It stops once the old page goes over
  // the limit, so the two loops cannot pass entries back and forth.
  while (NewPage.CompressedSize() > Payload && NewPage.NumberOfKeys() > 1 &&
         OldPage.CompressedSize() <= Payload) {
    MoveEntry(NewPage, 1, OldPage, OldPage.NumberOfKeys());
    OldPage.CalculateCompressedSize();
    NewPage.CalculateCompressedSize();
  }
  if (OldPage.PageDataOverflowed() || NewPage.PageDataOverflowed()) RaiseCorrupt();
}

// ---- Delete

void TCairnBTree::DeleteKey(std::span<const uint8_t> Key) {
  if (Key.size() < FKeys.KeySize()) RaiseCorrupt();
  DeleteFound(Key);
}

void TCairnBTree::ModifyKey(std::span<const uint8_t> OldKey, std::span<const uint8_t> NewKey,
                            int32_t RecordNumber) {
  if (OldKey.size() < FKeys.KeySize() || NewKey.size() < FKeys.KeySize()) RaiseCorrupt();
  // The new key may belong on another leaf, so this is a full delete followed by a full insert.
  // The insert descends from the root again, because the delete may have freed pages or replaced
  // the root.
  DeleteFound(OldKey);
  InsertKey(NewKey, RecordNumber);
}

void TCairnBTree::DeleteFound(std::span<const uint8_t> Key) {
  // The search that finds the key keeps its path; the counts along it are lowered only once the
  // key is known to be there, and the descent does not search the pages again. An insert's kept
  // path is gone with the change.
  FKept = false;
  if (!Seek(Key, true)) RaiseCorrupt();
  TCairnPageHandle Leaf = DescendKeptPath(-1);
  DeleteFromPage(Leaf);
}

// Removes the entry noted for the current level and then repairs the tree's shape: an empty leaf
// goes, and a thin node is merged with a sibling or evened out with it. When that costs the parent
// an entry, the method calls itself one level up, with FCurIndexLevel lowered for the call and put
// back after it.
void TCairnBTree::DeleteFromPage(TCairnPageHandle& Page) {
  const int32_t Level = FCurIndexLevel;
  int32_t KeyCounter = FIndexKeyCounters[Level];
  if (KeyCounter < 1 || KeyCounter > Page->NumberOfKeys()) RaiseCorrupt();
  Page->AdjustCompressedSize(KeyCounter, false, false);
  Page->DeleteKey(KeyCounter);
  FIndexKeyCounters[Level] = KeyCounter;
  if (Page->NumberOfKeys() > 0) UpdateParentFirstKey(*Page, KeyCounter);

  // Takes the page out of its level's links and frees it, then removes its entry from the parent.
  auto RemovePageFromParent = [&](TCairnPageHandle& Gone) {
    // The neighbours are joined to each other before FreePage, which overwrites both links of the
    // page. The parent's entry is removed last.
    const int32_t Left = Gone->LeftNumber();
    const int32_t Right = Gone->RightNumber();
    if (Right != 0) Fetch(Right)->SetLeftNumber(Left);
    if (Left != 0) Fetch(Left)->SetRightNumber(Right);
    const int32_t ParentNumber = FParentPages[Level];
    if (ParentNumber == 0) RaiseCorrupt();
    FreePage(Gone);
    TCairnPageHandle Parent = Fetch(ParentNumber);
    if (!Parent->IsNodePage()) RaiseCorrupt();
    FCurIndexLevel = Level - 1;
    if (FIndexKeyCounters[FCurIndexLevel] == 0) FIndexKeyCounters[FCurIndexLevel] = 1;
    DeleteFromPage(Parent);
    FCurIndexLevel = Level;
  };

  if (Page->IsLeafPage()) {
    // Leaves are never merged: they go only when empty.
    if (Page->NumberOfKeys() > 0) return;
    if (Level > 1) {
      RemovePageFromParent(Page);
    } else {
      FreePage(Page);
      // A root number of 0 is the empty tree, from which InsertKey starts again with a new page.
      SetRootPageNumber(0);
    }
    return;
  }

  const int32_t Count = Page->NumberOfKeys();
  const int32_t Capacity = Page->MaximumKeys();
  // With room for 10 entries, 5 are enough and 4 start a repair. The test for 0 matters when there
  // is room for one entry only: half of that is 0, and an empty node would pass.
  if (Count >= Capacity / 2 && Count > 0) return;

  if (Level == 1) {
    if (Count == 1) {
      // A root with one child hands the tree to that child.
      TCairnPageHandle Child = Fetch(Page->GetRecordNumber(1));
      // The type has to change with the place, as only root types are accepted at level 1.
      Child->SetPageType(Child->IsLeafPage() ? PAGE_TYPE_ROOT_LEAF : PAGE_TYPE_ROOT_NODE);
      Child->SetLeftNumber(0);
      Child->SetRightNumber(0);
      SetRootPageNumber(Child.Number());
      FreePage(Page);
    } else if (Count == 0) {
      FreePage(Page);
      SetRootPageNumber(0);
    }
    return;
  }

  const int32_t ParentNumber = FParentPages[Level];
  if (ParentNumber == 0) RaiseCorrupt();
  TCairnPageHandle Parent = Fetch(ParentNumber);
  if (!Parent->IsNodePage()) RaiseCorrupt();
  int32_t Entry = FIndexKeyCounters[Level - 1];
  if (Entry == 0) Entry = 1;
  // Siblings are chosen by the position of this entry, so it must really point to the page;
  // otherwise pages that are not neighbours would be merged.
  if (Entry > Parent->NumberOfKeys() || Parent->GetRecordNumber(Entry) != Page.Number())
    RaiseCorrupt();

  if (Parent->NumberOfKeys() == 1) {
    // No sibling to balance with (only with very large keys): a node that still has entries
    // stays as it is, an empty one goes like an empty leaf.
    if (Count > 0) return;
    Parent.Release();
    RemovePageFromParent(Page);
    return;
  }

  // The left sibling is preferred; the first entry has none under this parent and takes the right
  // one.
  const bool UseRight = Entry == 1;
  const int32_t SiblingEntry = UseRight ? Entry + 1 : Entry - 1;
  TCairnPageHandle Sibling = Fetch(Parent->GetRecordNumber(SiblingEntry));
  if (!Sibling->IsNodePage() || Sibling->PageType() == PAGE_TYPE_ROOT_NODE) RaiseCorrupt();

  // Merging asks for one place to spare. With room for 10, 4 and 5 entries become one page, while
  // 4 and 6 are evened out below.
  if (Sibling->NumberOfKeys() + Count < Capacity) {
    if (UseRight) {
      // Going from the last entry to the first, each to the sibling's front, keeps the keys in
      // order. It also gives the sibling a new first key, which its entry in the parent then has
      // to repeat.
      for (int32_t N = Page->NumberOfKeys(); N >= 1; --N) MoveEntry(*Page, N, *Sibling, 0);
      const int32_t Left = Page->LeftNumber();
      Sibling->SetLeftNumber(Left);
      if (Left != 0) Fetch(Left)->SetRightNumber(Sibling.Number());
      Parent->UpdateKey(Sibling->GetKey(1), SiblingEntry);
    } else {
      while (Page->NumberOfKeys() > 0) MoveEntry(*Page, 1, *Sibling, Sibling->NumberOfKeys());
      const int32_t Right = Page->RightNumber();
      Sibling->SetRightNumber(Right);
      if (Right != 0) Fetch(Right)->SetLeftNumber(Sibling.Number());
    }
    // The sibling's entry now answers for the keys of both pages, so its count is renewed before
    // the emptied page's entry is taken out. That removal may leave the parent thin in turn.
    Parent->SetLowerKeyCount(SiblingEntry, Sibling->TotalLowerKeyCount());
    Sibling.Release();
    FreePage(Page);
    FCurIndexLevel = Level - 1;
    FIndexKeyCounters[FCurIndexLevel] = Entry;
    DeleteFromPage(Parent);
    FCurIndexLevel = Level;
    return;
  }

  // Redistribute: the sibling keeps the larger half.
  const int32_t Total = Sibling->NumberOfKeys() + Count;
  TCairnPage& Left = UseRight ? *Page : *Sibling;
  TCairnPage& Right = UseRight ? *Sibling : *Page;
  const int32_t LeftEntry = UseRight ? Entry : SiblingEntry;
  // Of 11 entries the page gets 5 and the sibling 6, so the left page is filled to 5 when it is
  // the page itself and to 6 when it is the sibling.
  const int32_t LeftTarget = UseRight ? Total / 2 : Total - Total / 2;
  while (Left.NumberOfKeys() > LeftTarget) MoveEntry(Left, Left.NumberOfKeys(), Right, 0);
  while (Left.NumberOfKeys() < LeftTarget) MoveEntry(Right, 1, Left, Left.NumberOfKeys());
  // The border between the two pages has moved, so both counts and the key that leads to the right
  // page are written again.
  Parent->SetLowerKeyCount(LeftEntry, Left.TotalLowerKeyCount());
  Parent->SetLowerKeyCount(LeftEntry + 1, Right.TotalLowerKeyCount());
  Parent->UpdateKey(Right.GetKey(1), LeftEntry + 1);
}

// ---- Checks for repair

bool TCairnBTree::VerifyKeyForRecord(std::span<const uint8_t> Key, int32_t RecordNumber) {
  // True only when Key leads to a leaf entry with the same key and this record number. On the way
  // down each child's first key has to equal the entry that led to it. A corrupt index is an
  // answer here and gives false; other engine errors go on to the caller.
  if (Key.size() < FKeys.KeySize()) return false;
  const uint32_t Length = FKeys.KeySize();
  try {
    const int32_t Root = RootPageNumber();
    if (Root == 0) return false;
    TCairnPageHandle Page = Fetch(Root);
    for (int32_t Level = 1; Level <= MaxBTreeLevels; ++Level) {
      if (!IsTreePageAt(*Page, Level)) return false;
      int32_t Position = FindLastAtMost(*Page, FKeys, Key, Length);
      if (Page->IsLeafPage())
        return Position > 0 && FKeys.CompareKeys(Page->GetKey(Position), Key, Length) == 0 &&
               Page->GetRecordNumber(Position) == RecordNumber;
      if (Position == 0) Position = 1;
      const std::vector<uint8_t> EntryKey = CopyKey(*Page, Position);
      TCairnPageHandle Child = Fetch(Page->GetRecordNumber(Position));
      if (Child->NumberOfKeys() == 0 || FKeys.CompareKeys(Child->GetKey(1), EntryKey, Length) != 0)
        return false;
      Page = std::move(Child);
    }
  } catch (const ECairnEngineError& Error) {
    if (Error.ErrorCode() != CAIRN_INDEXCORRUPT) throw;
  }
  return false;
}

// ---- Walks over the whole tree

void TCairnBTree::WalkPages(const TPageVisitor& Before, const TPageVisitor& After) {
  const int32_t Root = RootPageNumber();
  if (Root == 0) return;
  // One slot more than the pages in use, so that a page number is its own index and slot 0 stays
  // unused.
  std::vector<bool> Visited(static_cast<std::size_t>(FIndexFile.IOBlocksUsed()) + 1, false);
  WalkPage(Root, 1, Visited, Before, After);
}

void TCairnBTree::WalkPage(int32_t PageNumber, int32_t Level, std::vector<bool>& Visited,
                           const TPageVisitor& Before, const TPageVisitor& After) {
  if (Level > MaxBTreeLevels) RaiseCorrupt();
  if (PageNumber < 1 || static_cast<std::size_t>(PageNumber) >= Visited.size()) RaiseCorrupt();
  // A page reached twice is a cycle or a shared child: following it again would never end.
  if (Visited[static_cast<std::size_t>(PageNumber)]) RaiseCorrupt();
  Visited[static_cast<std::size_t>(PageNumber)] = true;
  TCairnPageHandle Page = Fetch(PageNumber);
  if (!IsTreePageAt(*Page, Level)) RaiseCorrupt();
  // Before sees a page ahead of its children, After once they are done; either may be empty.
  if (Before) Before(*Page, Level);
  if (Page->IsNodePage()) {
    const int32_t Count = Page->NumberOfKeys();
    // The handle keeps the page in the cache while its children are walked.
    for (int32_t N = 1; N <= Count; ++N)
      WalkPage(Page->GetRecordNumber(N), Level + 1, Visited, Before, After);
  }
  if (After) After(*Page, Level);
}

void TCairnBTree::FreeIndexPages() {
  std::vector<int32_t> Pages;
  WalkPages({}, [&](const TCairnPage& Page, int32_t) {
    Pages.push_back(static_cast<int32_t>(Page.Number()));
  });
  // The whole tree is walked before the first page is freed: a damaged tree is refused before the
  // free chain takes anything from it.
  for (int32_t Number : Pages) {
    TCairnPageHandle Page = Fetch(Number);
    // Each freed page becomes the head of the free chain, so the pages are handed out again in the
    // reverse of the order they were walked in.
    FreePage(Page);
  }
  SetRootPageNumber(0);
}

bool TCairnBTree::VerifyIndex(int32_t KeyCount, int32_t RecordsUsed) {
  const int32_t Root = RootPageNumber();
  // An index without a root is right only when no keys are expected.
  if (Root == 0) return KeyCount == 0;
  return VerifyIndexPage(Root, std::nullopt, KeyCount, RecordsUsed);
}

bool TCairnBTree::VerifyIndexPage(int32_t PageNumber,
                                  std::optional<std::span<const uint8_t>> ParentKey,
                                  int32_t ExpectedCount, int32_t RecordsUsed) {
  // Each check starts with its own record of visited pages. Inside it, a corrupt page raised as an
  // error becomes a plain false, while other errors pass through.
  std::vector<bool> Visited(static_cast<std::size_t>(FIndexFile.IOBlocksUsed()) + 1, false);
  try {
    return VerifyPage(PageNumber, ParentKey, ExpectedCount, RecordsUsed, 1, Visited);
  } catch (const ECairnEngineError& Error) {
    if (Error.ErrorCode() != CAIRN_INDEXCORRUPT) throw;
  }
  return false;
}

// Checks a page and everything below it: reached once, of a type that fits its place, keys rising,
// first key equal to the parent's entry, record numbers from 1 to RecordsUsed, and the number of
// keys the parent states. An empty ParentKey marks the root.
bool TCairnBTree::VerifyPage(int32_t PageNumber, std::optional<std::span<const uint8_t>> ParentKey,
                             int32_t ExpectedCount, int32_t RecordsUsed, int32_t Depth,
                             std::vector<bool>& Visited) {
  if (Depth > MaxBTreeLevels) return false;
  if (PageNumber < 1 || static_cast<std::size_t>(PageNumber) >= Visited.size()) return false;
  // A page reached twice is a cycle or a shared child: either way not a tree.
  if (Visited[static_cast<std::size_t>(PageNumber)]) return false;
  Visited[static_cast<std::size_t>(PageNumber)] = true;

  TCairnPageHandle Page = Fetch(PageNumber);
  const int32_t Count = Page->NumberOfKeys();
  if (Count == 0) return false;
  if (!ParentKey && !IsTreePageAt(*Page, 1)) return false;
  // Level 2 stands for each level below the root, as IsTreePageAt sets only level 1 apart.
  if (ParentKey && !IsTreePageAt(*Page, 2)) return false;
  const uint32_t Length = FKeys.KeySize();
  if (ParentKey && FKeys.CompareKeys(Page->GetKey(1), *ParentKey, Length) != 0) return false;
  for (int32_t N = 2; N <= Count; ++N)
    if (FKeys.CompareKeys(Page->GetKey(N - 1), Page->GetKey(N), Length) >= 0) return false;

  int64_t Sum = 0;
  if (Page->IsLeafPage()) {
    for (int32_t N = 1; N <= Count; ++N) {
      const int32_t Pointer = Page->GetRecordNumber(N);
      if (Pointer < 1 || Pointer > RecordsUsed) return false;
    }
    Sum = Count;
  } else {
    // Children are checked one at a time so that only one path of pages is held at once.
    for (int32_t N = 1; N <= Count; ++N) {
      const std::vector<uint8_t> EntryKey = CopyKey(*Page, N);
      const int32_t Child = Page->GetRecordNumber(N);
      const int32_t ChildCount = Page->GetLowerKeyCount(N);
      if (!VerifyPage(Child, std::span<const uint8_t>(EntryKey), ChildCount, RecordsUsed, Depth + 1,
                      Visited))
        return false;
      // With key statistics on, the call above has just checked the child against this count, so
      // the stored number can be added. Children of 40 and 35 keys make 75, which has to be the
      // count expected of this page.
      Sum += ChildCount;
    }
  }
  return FKeys.NoKeyStatistics() || Sum == ExpectedCount;
}

}  // namespace cairn

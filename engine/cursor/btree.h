#pragma once
// Upkeep of one index B-tree of a table: inserting a key with leaf splits and root growth,
// deleting a key with the merge or redistribution of node pages, the lower-key counts that give
// record numbers, the parent keys that mirror each child's first key, and the index file's chain
// of free pages. Record writing calls it once per index for every appended, changed or removed
// record; index building, the full-text index and repair call it too.
//
// The tree works on the pages of the table's index file through its block cache and orders keys
// with the key layer of the index it is given. It runs under the table's write lock, so nobody
// changes the file meanwhile: a page fetch that reports a change means the cache is gone under a
// half-done change, which is reported as a corrupt index rather than retried.
//
// Every walk is bounded: a path deeper than 64 levels, a page that is no page of the file, a
// node without keys, a cycle or a key that should be there and is not give 8965.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/cursor/index_key.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_page.h"

namespace cairn {

class TCairnCursor;

// Levels a tree may have; the root is level 1.
inline constexpr int32_t MaxBTreeLevels = 64;

// Fetches page PageNumber of the index at DefinitionPos. Empty when the table changed under the
// caller (every cache was dropped: a reader restarts its walk). 8965 for a number that is no page
// of the file.
TCairnPageHandle FetchIndexPage(TCairnIndexFile& File, TCairnCursor* Cursor, int32_t DefinitionPos,
                                int32_t PageNumber);

// Searches a page with the order of Keys over CompareLength bytes: the last entry whose key is at
// most Key, 0 when every key is greater (or the page is empty).
int32_t FindLastAtMost(const TCairnPage& Page, const TCairnIndexKey& Keys,
                       std::span<const uint8_t> Key, uint32_t CompareLength);
// The first entry whose key is at least Key; NumberOfKeys + 1 when every key is smaller.
int32_t FindFirstAtLeast(const TCairnPage& Page, const TCairnIndexKey& Keys,
                         std::span<const uint8_t> Key, uint32_t CompareLength);

class TCairnBTree {
 public:
  // The tree of the index Keys currently stands on (positions 0 to 31). Cursor is handed to the
  // cache for its change checks and may be null.
  TCairnBTree(TCairnIndexFile& IndexFile, const TCairnIndexKey& Keys,
              TCairnCursor* Cursor = nullptr);

  // Adds a key; the caller has checked uniqueness. Inserted, when given, learns where it went.
  // AfterSeek: the caller's SeekForInsert of this same key came last on this tree, and nothing
  // changed the tree since (one write under the table's write lock): its path is taken again
  // instead of searching every page once more.
  void InsertKey(std::span<const uint8_t> Key, int32_t RecordNumber,
                 TCairnInsertedKey* Inserted = nullptr, bool AfterSeek = false);
  // KeyExists for a key about to be inserted: the insert's descent, changing nothing, with the
  // path kept for InsertKey. CountKeysBefore also counts the smaller keys, for Inserted.
  bool SeekForInsert(std::span<const uint8_t> Key, bool CountKeysBefore);
  // Keys in ascending order that all sort behind the tree's last key, each with its record
  // number, put in at the tree's right edge in one pass: the last leaf and new leaves after it
  // are filled to capacity, and each level above takes the new pages' entries the same way, its
  // non-root nodes kept at least half full as one-by-one inserts keep them. KeyAt gives key N
  // (0 to Count - 1) and its record number; the bytes it gives stay valid through the call. False,
  // with nothing changed, when the keys are not in that order: the caller inserts them one by one.
  // It is asked twice for every key, so it is a plain reference to the caller's callable, which
  // must outlive the call (a lambda written in the call does).
  class TKeyAt {
   public:
    template <typename TFunction>
    requires(!std::is_same_v<std::decay_t<TFunction>, TKeyAt>) TKeyAt(const TFunction& Function)
        : FFunction(&Function), FCall([](const void* F, std::size_t N, int32_t& RecordNumber) {
            return (*static_cast<const TFunction*>(F))(N, RecordNumber);
          }) {}
    std::span<const uint8_t> operator()(std::size_t N, int32_t& RecordNumber) const {
      return FCall(FFunction, N, RecordNumber);
    }

   private:
    const void* FFunction;
    std::span<const uint8_t> (*FCall)(const void*, std::size_t, int32_t&);
  };
  bool AppendOrderedKeys(std::size_t Count, const TKeyAt& KeyAt);
  // Removes a key; 8965 when it is not in the tree.
  void DeleteKey(std::span<const uint8_t> Key);
  // 8965 when the old key is missing, else the old key is removed and the new one added.
  void ModifyKey(std::span<const uint8_t> OldKey, std::span<const uint8_t> NewKey,
                 int32_t RecordNumber);
  bool KeyExists(std::span<const uint8_t> Key);
  // The tree's greatest key; empty for an empty tree.
  std::vector<uint8_t> LastKey();
  // 9729 naming the index, or "Primary" for an index without a name.
  [[noreturn]] void RaiseDuplicateKey() const;

  // Checks for repair: the path to the key mirrors every parent key and ends at an entry that
  // points at RecordNumber.
  bool VerifyKeyForRecord(std::span<const uint8_t> Key, int32_t RecordNumber);
  // The subtree under PageNumber: pages exist and hold keys, each child starts with its parent
  // entry's key, leaf pointers lie in 1..RecordsUsed and the counts add up to ExpectedCount
  // (unless the index keeps no key statistics). Every page is visited at most once.
  bool VerifyIndexPage(int32_t PageNumber, std::optional<std::span<const uint8_t>> ParentKey,
                       int32_t ExpectedCount, int32_t RecordsUsed);
  // The whole tree from its root; KeyCount is the number of keys it should hold.
  bool VerifyIndex(int32_t KeyCount, int32_t RecordsUsed);

  // Every page of the tree from the root, each once: Before sees a page ahead of its children,
  // After (when given) behind them. Only one path of pages is held at a time. A page met twice, a
  // path deeper than 64 levels, a number that is no page of the file or a page that is no page of
  // this tree give 8965. An empty tree visits nothing.
  using TPageVisitor = std::function<void(const TCairnPage& Page, int32_t Level)>;
  void WalkPages(const TPageVisitor& Before, const TPageVisitor& After = {});
  // Hands every page of the tree to the free-page chain, children before their parents, and
  // leaves the index empty.
  void FreeIndexPages();

  // The free-page chain: the head (or a new page past the end) initialised for the index, and a
  // page handed back as the new head.
  TCairnPageHandle AllocatePage();
  void FreePage(TCairnPageHandle& Page);

  int32_t RootPageNumber() const;
  // The path of the last insert or delete.
  int32_t CurIndexLevel() const { return FCurIndexLevel; }

 private:
  [[noreturn]] void RaiseCorrupt() const;
  [[noreturn]] void RaiseTableError(uint16_t ErrorCode, std::string_view IndexName = {}) const;
  TCairnPageHandle Fetch(int32_t PageNumber);
  void SetRootPageNumber(int32_t Value);
  void IncIndexLevel();
  // Descends from the root to the leaf where Key goes, adjusting each chosen entry's lower-key
  // count by Delta and recording parents and key counters; returns the leaf.
  TCairnPageHandle DescendForChange(std::span<const uint8_t> Key, int32_t Delta);
  // FindLastAtMost on Page, trying the last entry first while AtEnd holds; AtEnd is cleared at
  // the first page where Key sorts before the last entry.
  int32_t FindPosition(const TCairnPage& Page, std::span<const uint8_t> Key, uint32_t Length,
                       bool& AtEnd) const;
  // The same descent along the path SeekForInsert (or a Seek keeping it) kept, the counts
  // changed by Delta.
  TCairnPageHandle DescendKeptPath(int32_t Delta);
  // True when the tree holds Key, with no change made. KeepPath: the pages and entries the
  // search chose are kept for DescendKeptPath.
  bool Seek(std::span<const uint8_t> Key, bool KeepPath = false);
  void InsertIntoPage(TCairnPageHandle& Page, std::span<const uint8_t> Key, int32_t LowerKeyCount,
                      int32_t Pointer);
  void DeleteFromPage(TCairnPageHandle& Page);
  void UpdateParentFirstKey(TCairnPage& Page, int32_t KeyCounter);
  void Split(TCairnPage& OldPage, TCairnPage& NewPage);
  // A page of the right edge's level, for AppendOrderedKeys: its first key, its number and the
  // keys under it.
  struct TEdgeEntry {
    std::vector<uint8_t> Key;
    int32_t Page = 0;
    int32_t Count = 0;
  };
  // The last page of every level from the root down, and the last key of the last leaf.
  void WalkRightEdge(std::vector<int32_t>& Pages, std::vector<uint8_t>& LastKey);
  // A new page of the given type behind Left (a page of the same level, or none) on its level.
  TCairnPageHandle AllocatePageBehind(TCairnPageHandle& Left, uint8_t PageType);
  // Puts Entries behind the node Edge (or, without one, into new pages), at least half of a
  // node's capacity on every page; returns the pages after the first, for the level above.
  std::vector<TEdgeEntry> AppendNodeEntries(TCairnPageHandle& Edge,
                                            const std::vector<TEdgeEntry>& Entries);
  // Moves entry From of Source into Target after entry After (0: in front).
  void MoveEntry(TCairnPage& Source, int32_t From, TCairnPage& Target, int32_t After);
  // Removes Key, which the tree must hold (8965 otherwise).
  void DeleteFound(std::span<const uint8_t> Key);
  void WalkPage(int32_t PageNumber, int32_t Level, std::vector<bool>& Visited,
                const TPageVisitor& Before, const TPageVisitor& After);
  bool VerifyPage(int32_t PageNumber, std::optional<std::span<const uint8_t>> ParentKey,
                  int32_t ExpectedCount, int32_t RecordsUsed, int32_t Depth,
                  std::vector<bool>& Visited);

  TCairnIndexFile& FIndexFile;
  const TCairnIndexKey& FKeys;
  TCairnCursor* FCursor;
  int32_t FIndexPos;
  int32_t FCurIndexLevel = 1;
  // While an insert reports where its key goes: the keys below it so far (-1: not counted), and
  // the leaf and entry it took.
  int32_t FKeysBefore = -1;
  int32_t FInsertedPage = 0;
  int32_t FInsertedCounter = 0;
  // The last insert's key (or the last seek's) sorted behind every key of the tree: the next
  // one is tried there first. Only a hint; every page is still compared as it is now.
  bool FLastAtEnd = false;
  // The path SeekForInsert kept: the page and the chosen entry at each level down to the leaf,
  // the key it was for and the keys below it (-1: not counted).
  bool FKept = false;
  int32_t FKeptLevel = 0;
  int32_t FKeptKeysBefore = -1;
  std::vector<uint8_t> FKeptKey;
  std::array<int32_t, MaxBTreeLevels + 1> FKeptPages;
  std::array<int32_t, MaxBTreeLevels + 1> FKeptCounters;
  // Indexed by level (1 to 64): the parent page of the page at that level and the entry position
  // on the page at that level. Every descent for a change fills them first, so a tree made only
  // to search (one per unique index on every append) does not zero them.
  std::array<int32_t, MaxBTreeLevels + 1> FParentPages;
  std::array<int32_t, MaxBTreeLevels + 1> FIndexKeyCounters;
  // Levels past this one are zero in both: a descent writes only down to the level it reaches,
  // so clearing up to here is clearing them whole.
  int32_t FPathDepth = MaxBTreeLevels;
  // Zeroes both before a descent, and notes the level it goes down to.
  void ClearPath(int32_t Depth);
};

}  // namespace cairn

#pragma once
// The filter engine of a cursor: which records of its table are visible. It owns the cursor's
// expression and callback filters (filter.h) with their bitmaps, the bitmap of the range, the
// bitmap and count of the visible records, the sorted keys of the visible records that navigation
// walks when few remain, the bitmaps of the nodes of execution trees (index conditions) and the
// optimiser that decides which nodes the indexes resolve and at what cost.
//
// The engine works on its cursor only through the cursor's public interface: the range and filter
// state the navigation honours (cursor.h), the table the cursor has open, record reads and the
// cursor's read access. It reads any index of the table through a key layer of its own
// (TCairnFilterIndex), so neither an estimate nor an index condition moves the cursor's current
// index or position. The conditions of a statement can therefore use the same engine on the
// cursor of their table.
//
// Thread use: like its cursor, one thread at a time.
//
// Sources: cursor_filters.cpp (filters, visible records, key list, record scans, field reader),
// cursor_index_conditions.cpp (node bitmaps, key ranges, index choice) and
// cursor_filter_optimizer.cpp (levels, estimates, reordering of AND chains).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cursor/btree.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/index_key.h"
#include "engine/expr/expr_compiled.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_token.h"
#include "engine/storage/buffer_cache.h"
#include "engine/storage/data_file.h"
#include "engine/support/byte_order.h"
#include "engine/support/base_object.h"
#include "engine/support/bitmaps.h"

namespace cairn {

class TCairnCursor;
class TCairnDataFile;
class TCairnExprParser;
class TCairnRecord;
class RURADIREdorUrederov;

// One index of the cursor's table (positions 0 to 31) as the filter engine reads it: a key layer
// of its own and the index's pages through the table's cache, with the cursor's change checks.
// Any other position (physical order, no index) has no key fields and no pages.
class TCairnFilterIndex {
 public:
  TCairnFilterIndex(TCairnCursor& Cursor, uint8_t Position);

  const TCairnIndexKey& Keys() const { return FKeys; }
  // The root page; empty for an empty index, or with Restart set when the table changed. 8965
  // for a root that is no root or holds no keys.
  TCairnPageHandle Root(bool& Restart) const;
  // Empty when the table changed (the walk starts over); 8965 for a number that is no page.
  TCairnPageHandle Page(int32_t PageNumber) const;

 private:
  TCairnCursor& FCursor;
  TCairnIndexKey FKeys;
};

// The records of a scan in ascending order, read from the data file in runs of neighbours (one
// positional read each) instead of through the cache block by block, and handed out where they
// lie (deciphered for an encrypted table, and a record in use with its own number as the cache
// gives it). A record the run does not hold is none of its: one
// the cache or the parked blocks hold (the cache's bytes are the record's), one the read did not
// get whole, or any record of a cursor the runs do not serve (remote, cached updates, a mapped
// layout); the caller reads those as it reads every record.
class TCairnScanRuns {
 public:
  // A run is at most MaxBytes long.
  explicit TCairnScanRuns(TCairnCursor& Cursor, size_t MaxBytes = 256 * 1024);
  // Record RecordNumber's bytes, reading the run from it up to Last when it lies outside the
  // last run read; empty when the run does not hold it. Valid until the next call. Inline for
  // the record of a clear table's run read already, as it lies there.
  std::span<const uint8_t> Image(int32_t RecordNumber, int32_t Last) {
    const auto number = static_cast<uint32_t>(RecordNumber);
    if (FData != nullptr && !FEncrypted && number >= FAskedFirst && number < FAskedEnd) {
      const std::span<const uint8_t> image = FImages.FindInRun(*FData, number);
      if (image.size() >= RecordHeaderSize &&
          (image[RecordHeaderOffsets::Status] == RecordStatusDeleted ||
           GetI32LE(image, RecordHeaderOffsets::Number) == RecordNumber))
        return image;
    }
    return OtherImage(RecordNumber, Last);
  }

 private:
  // Image's other cases: a run to read, a record to decipher or to give its number.
  std::span<const uint8_t> OtherImage(int32_t RecordNumber, int32_t Last);
  TCairnCursor& FCursor;
  TCairnDataFile* FData = nullptr;
  uint32_t FRunBlocks = 0;
  bool FEncrypted = false;
  // The records the last run asked for (the images may hold fewer).
  uint32_t FAskedFirst = 0;
  uint32_t FAskedEnd = 0;
  // The table changed at both tries of the last run: its records are read one by one.
  bool FGaveUp = false;
  TCairnBlockImages FImages;
  // A record deciphered, or given its own number.
  std::vector<uint8_t> FCopy;
};

class TCairnCursorFilters {
 public:
  explicit TCairnCursorFilters(TCairnCursor& Cursor);
  ~TCairnCursorFilters();
  TCairnCursorFilters(const TCairnCursorFilters&) = delete;
  TCairnCursorFilters& operator=(const TCairnCursorFilters&) = delete;

  TCairnCursor& Cursor() const { return FCursor; }

  // ---- Filters (cursor_filters.cpp)

  // Handle 0 stands for every filter of the cursor. A NextToken tree with FreeTokens belongs to
  // the engine from the call on, also when the add fails.
  void AddFilter(std::string_view FilterExpr, TCairnExprToken* NextToken, bool FreeTokens,
                 TCairnFilterEvent FilterHandler, bool UseExisting, bool CalculateCosts,
                 bool CaseInsensitive, bool NoPartialMatch, int32_t& FilterHandle);
  // 10050 for a handle that is no filter of this cursor.
  TCairnFilter* FindFilter(int32_t FilterHandle) const;
  // Null for a handle that is no filter of this cursor, with no error raised or recorded.
  TCairnFilter* FilterWithHandle(int32_t FilterHandle) const;
  void DropFilter(int32_t FilterHandle, bool NoRemoteCall = false);
  void ActivateFilter(int32_t FilterHandle);
  void DeactivateFilter(int32_t FilterHandle);
  void ResetFilter(int32_t FilterHandle, std::span<const uint8_t> RecordBuffer,
                   const TCairnFieldValueCallback& FieldEvaluationHandler, uint32_t LocaleID,
                   bool ForceReset);
  // ResetFilter's work inside a read access the caller holds (and gives back). PositionFollows:
  // the caller positions the cursor at once, so a lookup's leaf may be left where that looks.
  void ResetFilterInAccess(TCairnFilter& Filter, std::span<const uint8_t> RecordBuffer,
                           const TCairnFieldValueCallback& FieldEvaluationHandler,
                           uint32_t LocaleID, bool ForceReset, bool PositionFollows);
  void SetFilterEventHandlers(const TCairnFilterEvent& FilterHandler);
  TCairnOptimizeLevel FilterOptimizeLevel() const;
  bool AnyCallbackFilterActive() const;
  bool AnyFilterActive() const;
  // The visible bitmap as every live record, for a walk by status byte that keeps none.
  void MarkLiveRecords();
  int32_t FilterCount() const { return static_cast<int32_t>(FFilters.size()); }
  // Seconds the last activation took.
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  // The cursor closes: its filters and the keys of the visible records go.
  void Clear();
  // Physical order always walks the visible bitmap; an index order only while a filter is active.
  void UpdateFiltersInEffect();

  // ---- Visible records

  // Both are null on a remote cursor, whose bitmaps live on the server.
  TCairnSparseBitmap& VisibleBitmap() { return *FVisibleBitmap; }
  TCairnSparseBitmap& RangeBitmap() { return *FRangeBitmap; }
  int32_t VisibleCount() const { return FVisibleCount; }
  void SetVisibleCount(int32_t Value) { FVisibleCount = Value; }
  // Recomputes the range and the visible records.
  void RefreshRangeAndFilters();
  // Brings the record's bits up to date and answers whether it is visible.
  bool IsRecordVisible(int32_t RecordNumber);
  // The visible bitmap answers for the record without a read: every active filter's bitmap was
  // built since the cursor last wrote without keeping its bitmaps, the table has not changed
  // since the cursor last looked, and no callback filter (whose answers cannot be kept) is
  // active.
  bool VisibleBitKnown(int32_t RecordNumber) const {
    return InVisibleBits(RecordNumber) && VisibleBitsKnown();
  }
  // VisibleBitKnown in two parts, so that a walk over a leaf asks the part that does not depend
  // on the record (the change check among it) once for the leaf.
  bool VisibleBitsKnown() const;
  bool InVisibleBits(int32_t RecordNumber) const {
    return RecordNumber >= 1 && RecordNumber <= FVisibleBitmap->BitCount();
  }
  bool VisibleBit(int32_t RecordNumber) const { return FVisibleBitmap->BitSet(RecordNumber); }
  // The range and every active filter hold for the image; no bitmap changes. Filters that are
  // exact walk ranges judge the image's key instead of evaluating their expressions.
  bool FiltersHold(std::span<const uint8_t> RecordBuffer);
  // A write the bitmaps did not follow: until every active filter is built again, records are
  // judged by reading them.
  void MarkBitsStale() { FBitsStale = true; }
  // After a record write and after a delete (the record buffers are the new and old images).
  // AnswersUnchanged: FilterAnswersUnchanged held for the new image and the stored one it
  // replaced, with bits that described the stored one.
  void RefreshRangeAndFilterUpdate(int32_t RecordUpdated, std::span<const uint8_t> RecordBuffer,
                                   std::span<const uint8_t> OldRecordBuffer,
                                   bool AnswersUnchanged = false);
  void RefreshRangeAndFilterDelete(int32_t RecordDeleted, std::span<const uint8_t> RecordBuffer);
  // Every active filter is an expression that reads only non-BLOB fields whose bytes are the
  // same in both images, and no range or key list is kept: the write leaves every bit as it is.
  bool FilterAnswersUnchanged(std::span<const uint8_t> NewImage,
                              std::span<const uint8_t> OldImage) const;

  // ---- The sorted keys of the visible records (few visible on an index order)

  const std::vector<std::vector<uint8_t>>& Keys() const { return FKeys; }
  // Navigation walks the list instead of the tree while the cursor stands on its index.
  bool KeysInUse(uint8_t CurrentIndexPos) const {
    return !FKeys.empty() && FKeyIndexPos == CurrentIndexPos;
  }
  int32_t KeyPos() const { return FKeyPos; }
  void SetKeyPos(int32_t Value) { FKeyPos = Value; }
  // The first entry not before Key over CompareLength bytes of the current index's order.
  size_t KeyLowerBound(std::span<const uint8_t> Key, uint32_t CompareLength) const;

  // ---- Record scans and the field reader of filter expressions

  // Judges the records of Bitmap (UpperAnd) or every record with the filter, record by record,
  // in batches between which the table's read lock is given up.
  void ScanRecords(TCairnSparseBitmap& Bitmap, TCairnFilter& Filter, bool UpperAnd);
  // Clears the bits of deleted records.
  void ClearDeletedRecords(TCairnSparseBitmap& Bitmap);
  void EvaluateFilterField(std::span<const uint8_t> RecordBuffer, TCairnExprToken& FieldToken);
  TCairnFieldValueCallback FilterFieldReader();
  // Where the compiled form of a condition reads a column node's value in this table's records:
  // the stored columns EvaluateFilterField reads, with their has-value byte.
  TCairnFieldPlacer CompiledFieldPlacer() const;
  // The data source that the cursor's field nodes name in expressions: TEXTSEARCH and TEXTOCCURS
  // on them reach the table's full-text parameters through it.
  TCairnBaseObject* FunctionDataSource();

  // ---- Index conditions (cursor_index_conditions.cpp)
  // Bitmaps of the records that satisfy the nodes of an execution tree, taken from index key
  // ranges where the optimiser marked a node as resolvable, else by reading records.

  // One bound of a key range in key order: keys whose first Length bytes compare with Key as
  // Inclusive asks (at or beyond, or strictly beyond). Length 0 leaves the side open.
  struct TCairnKeyBound {
    std::vector<uint8_t> Key;
    uint32_t Length = 0;
    bool Inclusive = true;
  };
  struct TCairnKeyRange {
    TCairnKeyBound Low;
    TCairnKeyBound High;
    bool Empty = false;
  };
  // The key ranges of the current index that every visible record's key lies in: those the
  // active filters' top-level AND conjuncts name on the index's first key field. A walk in key
  // order starts at their edge and stops where a key leaves one of them, instead of judging
  // every entry before and after. Worked out again after every change to the filters and
  // whenever the current index is another one.
  struct TCairnWalkRanges {
    std::vector<TCairnKeyRange> Ranges;
    bool Empty = false;  // a conjunct no key satisfies
    // Every active filter is nothing but these ranges, of values compared on a whole-number
    // first key field: a record the filters hold for is one whose key lies within them.
    bool Exact = false;
  };
  const TCairnWalkRanges& WalkRanges();
  // Counts the times the walk ranges were worked out: equal counts after WalkRanges mean the
  // same ranges, so that a walk may keep what it found out about keys against them.
  uint64_t WalkRangesVersion() const { return FWalkRangesVersion; }
  // The records a condition holds for, counted from one index's keys when the indexes alone
  // answer it: an AND of key ranges on the first field of one index with at most one bound on
  // each side (the optimiser has set its levels). None for any other condition.
  std::optional<int32_t> CountConditionKeys(TCairnExprToken& Tree);
  // The key ranges of one index whose common keys hold every record a condition holds for: an
  // AND of conditions that are each key ranges on the first field of that index (the optimiser
  // has set its levels), Empty when one holds no key. False for any other condition. The keys
  // may hold more records than the condition does (an exclusive bound, a prefix): a caller
  // still tests it on each.
  // Exact, where given, tells whether the keys say of each record what the condition does: every
  // conjunct compares with a value (no NULL, no prefix) a whole-number first key field. Narrowing
  // passes over the conjuncts that are no such ranges and that no index answers (the keys then
  // hold more records than the condition), as long as one is a range.
  bool ConditionKeyRanges(TCairnExprToken& Tree, int32_t& IndexPos,
                          std::vector<TCairnKeyRange>& Ranges, bool& Empty, bool* Exact = nullptr,
                          bool Narrowing = false);
  // Whether a key of the current index lies within every walk range.
  bool InWalkRanges(std::span<const uint8_t> Key);
  // Whether the key lies beyond a walk range in the walk's direction (the walk can stop there).
  bool BeyondWalkRanges(std::span<const uint8_t> Key, bool Forward);
  // Recomputes the node's bitmap when it is new (or, for record scans and constant nodes, when a
  // Mask is given); true when it was recomputed.
  bool BuildTokenBitmap(TCairnExprToken& Node, const TCairnSparseBitmap* Mask = nullptr);
  TCairnSparseBitmap* TokenBitmap(const TCairnExprToken& Node) const;
  // A node the indexes resolve by themselves (a comparison, IN or BETWEEN; no AND, OR or NOT)
  // whose bitmap is not kept: its records built straight into Bitmap, with the bits
  // BuildTokenBitmap would give it, and no node bitmap kept. False, Bitmap untouched, for any
  // other node.
  // An AND of conditions that are each one key range of the same index (`ID >= x AND ID < y`)
  // is built the same way, from one walk of the keys the ranges share.
  bool BuildLeafBitmap(TCairnExprToken& Node, TCairnSparseBitmap& Bitmap);
  // Drops the cached bitmaps of every node of the tree (a reset filter or a changed parameter).
  void DropTokenBitmaps(const TCairnExprToken* Tree);
  void DropAllTokenBitmaps() { FTokenBitmaps.clear(); }
  // Bits of the records whose key on Index satisfies Operator against Constant (null or NULL:
  // the NULL key) on the index's first field; PartialLength > 0 compares a prefix.
  void IndexScanComparison(const TCairnFilterIndex& Index, TCairnSparseBitmap& Bitmap,
                           TCairnExprOperator Operator, int32_t PartialLength,
                           const TCairnExprToken* Constant);
  void IndexScanBetween(const TCairnFilterIndex& Index, TCairnSparseBitmap& Bitmap,
                        TCairnExprOperator Operator, const TCairnExprToken* High,
                        const TCairnExprToken* Low);
  // The records whose field FieldNum holds every search word, through the full-text index. A
  // search of stop words only holds for every record, as the record-by-record search has it.
  void TextSearchBitmap(TCairnSparseBitmap& Bitmap, int32_t FieldNum, std::string_view Words,
                        std::string_view FieldName);
  // The key range of a condition on the first key field of Keys. ValueKey is flag byte and field
  // key of the value (ignored when ValueIsNull).
  static TCairnKeyRange BuildRangeKeys(const TCairnIndexKey& Keys, TCairnExprOperator Operator,
                                       bool KeepNulls, bool ValueIsNull,
                                       std::span<const uint8_t> ValueKey, int32_t PartialLength);
  // A constant an index on the column Field can look up: not clamped into the column's type, and
  // in that type (NULL aside). A fraction compared with a whole-number column keeps a type of its
  // own, whose bytes are no key of the column, so only the records can judge it.
  static bool KeyableConstant(const TCairnExprToken* Constant, const TCairnExprToken* Field);
  // The value key of a constant for the first key field of Keys (flag byte 1 and the field key,
  // with the index's case-insensitivity).
  static std::vector<uint8_t> ConditionValueKey(const TCairnIndexKey& Keys,
                                                const TCairnExprToken& Constant);
  // The same into Key, with Value as the room for the stored form: both are kept by the caller,
  // so that a key made again for every value allocates nothing. A Key of the key buffer's size
  // already has only the index's key size cleared before the value is written.
  static void WriteConditionValueKey(const TCairnIndexKey& Keys, const TCairnExprToken& Constant,
                                     std::vector<uint8_t>& Key, std::vector<uint8_t>& Value);
  void SetBitsForKeyRange(const TCairnFilterIndex& Index, const TCairnKeyRange& Range,
                          TCairnSparseBitmap& Bitmap);
  // The records within every one of Ranges (ANDed ranges of one index), in one walk.
  void SetBitsForKeyRanges(const TCairnFilterIndex& Index, std::span<const TCairnKeyRange> Ranges,
                           TCairnSparseBitmap& Bitmap);
  // The record numbers of the keys of Index in the range, in key order: the walk of
  // SetBitsForKeyRange without a bitmap, for a key search that reads just those records. The
  // caller's read access covers the walk (the table read lock is not given back here).
  void KeyRangeRecords(const TCairnFilterIndex& Index, const TCairnKeyRange& Range,
                       std::vector<int32_t>& Records);
  // The same for the keys that lie in every one of the ranges; with KeyBytes, each key's bytes
  // too, one after another in the same order.
  void KeyRangesRecords(const TCairnFilterIndex& Index, std::span<const TCairnKeyRange> Ranges,
                        std::vector<int32_t>& Records, std::vector<uint8_t>* KeyBytes = nullptr);
  // The record numbers in ascending order.
  void SortRecordNumbers(std::vector<int32_t>& Records);
  // Keys of Index in the range, from the lower-key counts (two descents).
  int32_t CountKeysInRange(const TCairnFilterIndex& Index, const TCairnKeyRange& Range);
  // The narrowest index whose first key field is FieldNum (for strings with the case-
  // insensitivity asked); -1 when there is none.
  int32_t IndexPosForField(uint16_t FieldNum, bool CaseInsensitive);
  // The bit count node bitmaps take: the record slots of the table.
  int32_t TokenBitmapBitCount() const;
  // Reads every record whose bit is set (every record when not Masked, all bits set first) and
  // clears the bits of deleted records and of those Node does not hold for.
  void ScanConditionRecords(TCairnExprToken& Node, TCairnSparseBitmap& Bitmap, bool Masked);

  // ---- Filter optimiser (cursor_filter_optimizer.cpp)
  // Whether and how far indexes resolve the nodes of an execution tree, what they yield and cost,
  // and the reordering of AND chains so that the cheapest condition comes first.

  static TCairnOptimizeLevel EvaluateAndOptimizeLevels(TCairnOptimizeLevel LeftLevel,
                                                       TCairnOptimizeLevel RightLevel);
  static TCairnOptimizeLevel EvaluateOrOptimizeLevels(TCairnOptimizeLevel LeftLevel,
                                                      TCairnOptimizeLevel RightLevel);
  TCairnOptimizeLevel GetExpressionOptimizeLevel(TCairnExprToken* NextToken, bool CalculateCosts);
  bool RewriteExpression(TCairnExprToken* NextToken, bool UseCosts);
  TCairnExprToken* GetSmallestCost(TCairnExprToken* UpperToken, TCairnExprToken* NextToken,
                                   bool UseCosts);
  static TCairnExprToken* CompareCosts(TCairnExprToken* LeftToken, TCairnExprToken* RightToken,
                                       bool UseCosts);
  // Estimates on Index from its lower-key counts.
  int32_t GetOptimizationCount(const TCairnFilterIndex& Index, TCairnExprOperator Operator,
                               const TCairnExprToken* ConstantToken, int32_t PartialLength);
  // The fewest keys a search word has in the full-text index.
  int32_t GetTextSearchOptimizationCount(int32_t FieldNum, std::string_view FieldName,
                                         std::string_view Words);

 private:
  // Filters.
  TCairnFilter* FilterAt(size_t Index) const;
  int32_t ActiveFilterCount() const;
  TCairnExprToken* ParseFilterExpression(std::string_view FilterExpr);
  void VerifyFilterExpression(TCairnExprToken* Expression);
  bool FindFilterField(TCairnExprToken& ExpToken);
  void NormalizeFilterComparison(TCairnExprToken* Expression);
  void AddToFilterList(std::unique_ptr<TCairnFilter> Filter);
  int32_t NewFilterHandle() const;
  void AddRemoteFilter(TCairnFilter& Filter, bool FreeTokens, bool UseExisting);
  void RemoteFilterRequest(uint16_t RequestCode, const TCairnFilter* Filter);
  // One filter's bitmap recomputed (with the range's, which it starts from).
  void UpdateOneFilter(TCairnFilter& Filter);
  // UpdateOneFilter and CombineFilterBitmaps for the cursor's only filter when it is one key of a
  // unique index of one field (`ID = 5`, reset for another value): the few records the key names
  // replace the bits of the filter and of the visible records in place, instead of both bitmaps
  // being emptied, built and copied whole. False, nothing changed, for any other filter.
  bool UpdateOneKeyFilter(TCairnFilter& Filter, bool PositionFollows);
  // After UpdateOneKeyFilter found its key on the current index: the key list BuildFilterKeyList
  // would make, from the key found. False, nothing changed, when it did not search that index.
  bool OneKeyFilterKeyList();
  // Whether the visible records are few enough on an index order for a key list of their own.
  bool KeyListWanted() const;
  // Visible records.
  void ResetActiveFilters();
  void UpdateAllFilters();
  void UpdateFilter(TCairnFilter& Filter);
  void BuildRangeBitmap();
  bool RecordInRange(std::span<const uint8_t> RecordBuffer) const;
  void RebuildPhysicalBitmap();
  void CombineFilterBitmaps();
  // CombineFilterBitmaps after a write of one record, whose visible bit was WasVisible; Deleted:
  // the write deleted it and DeleteRecordFromFilters cleared its bits.
  void CombineRecordBits(int32_t RecordNumber, bool WasVisible, bool Deleted = false);
  void BuildFilterKeyList();
  // The key list from the current index's keys within the walk ranges whose records are
  // visible, without reading a record; false, the list untouched, where those keys are not
  // exactly the visible records.
  bool KeyListFromWalkRanges();
  // Empties the key list, its keys' buffers kept in FKeyRoom for the next list.
  void SpareFilterKeys();
  void UpdateRecordInFilters(int32_t RecordNumber, std::span<const uint8_t> RecordBuffer);
  void UpdateFilterKey(int32_t RecordNumber, std::span<const uint8_t> RecordBuffer,
                       std::span<const uint8_t> OldRecordBuffer);
  void DeleteRecordFromFilters(int32_t RecordNumber);
  void RemoveFilterKey(std::span<const uint8_t> RecordBuffer);
  void RefreshAfterFilterChange();
  std::vector<uint8_t> FilterKeyOf(std::span<const uint8_t> RecordBuffer) const;
  // Whether a scan reads the records through the cache rather than in runs of the file.
  bool ScanThroughCache() const;
  // Record scans: a read that meets another session's change is repeated once.
  bool ReadScanRecord(int32_t RecordNumber, TCairnRecord& Record);
  // Visits the records of Bitmap: a record that is gone or deleted loses its bit, and so does
  // one Holds (when given) is false for; a record changed under Holds is judged once more as it
  // is now. The table's read lock is given up between batches of ToVisit / MaxReadLockCount.
  using TRecordTest = std::function<bool(int32_t RecordNumber, std::span<const uint8_t> Data)>;
  void ScanBitmap(TCairnSparseBitmap& Bitmap, int32_t ToVisit, const TRecordTest& Holds);
  // ScanBitmap of a bitmap whose bits 1 to BitCount are all to be judged.
  // With Held, the positions set are left there too.
  void ScanAllRecords(TCairnSparseBitmap& Bitmap, const TRecordTest& Holds,
                      std::vector<int32_t>* Held = nullptr);
  // One record of a scan: whether it is in use and (with Holds) holds. Its bytes come from Runs
  // (reading on up to Last) where they hold it, else it is read into Record as every record is.
  bool JudgeScanRecord(int32_t Position, int32_t Last, TCairnScanRuns* Runs, TCairnRecord& Record,
                       const TRecordTest& Holds);
  // The locale of the open table's expressions (0 while closed).
  uint32_t TableLocaleID() const;
  // Index conditions.
  // Inclusive whole keys (the cursor's range).
  void SetBitsForKeyRange(const TCairnFilterIndex& Index, std::span<const uint8_t> Low,
                          std::span<const uint8_t> High, TCairnSparseBitmap& Bitmap);
  TCairnSparseBitmap& CheckBitmap(const TCairnExprToken& Node, bool& IsNew);
  static bool IsIndexLeaf(const TCairnExprToken& Node);
  // An AND of two or more index leaves that are each one key range of the same index: that index
  // and the ranges (Empty set when one holds no key). A comparison the optimiser's costs left to
  // the records joins the chain when its keys say what its records say (see ConjunctKeyRanges),
  // as long as one leaf of the chain is index-resolved. False for any other node.
  bool RangeChainRanges(TCairnExprToken& Node, int32_t& IndexPos,
                        std::vector<TCairnKeyRange>& Ranges, bool& Empty);
  // The bits of such an AND from one walk; false, Bitmap untouched, for any other node.
  bool FillRangeChainBitmap(TCairnExprToken& Node, TCairnSparseBitmap& Bitmap);
  // The bits of such a leaf from its index (or from the records when no index serves it).
  void FillLeafBitmap(TCairnExprToken& Node, TCairnSparseBitmap& Bitmap);
  // An AND chain's equalities with a value on the leading key fields of a compound index, two
  // fields or more: the index, the conjunct of each of those fields in key order (Covered), those
  // whose records still decide them (Recheck: text, whose equal keys need not hold equal texts)
  // and the chain's other conjuncts (Rest), tested on the records of the prefix's keys.
  struct TCompoundPrefix {
    int32_t IndexPos = -1;
    std::vector<TCairnExprToken*> Covered;
    std::vector<TCairnExprToken*> Recheck;
    std::vector<TCairnExprToken*> Rest;
  };
  // The compound index serving the most leading fields of the chain at Node (the narrowest of
  // equals); IndexPos given: that index only. False when none serves two fields.
  bool FindCompoundPrefix(TCairnExprToken& Node, TCompoundPrefix& Prefix, int32_t IndexPos = -1);
  // The one key range of the covered conjuncts' values on Keys; false when a value is no key the
  // index holds (NULL, or of another type), which leaves the chain to its conjuncts' own plan.
  static bool CompoundPrefixRange(const TCairnIndexKey& Keys, const TCompoundPrefix& Prefix,
                                  TCairnKeyRange& Range);
  // Marks an AND node the optimiser resolves by a compound prefix (its OptimizeNumber the index,
  // -1 for none) with that plan's level, count and cost, where it is no dearer than the
  // conjuncts' own.
  void ChooseCompoundPrefix(TCairnExprToken& Node, bool CalculateCosts, int64_t RecordSize);
  // The prefix of an AND node so marked, as its values stand; false for any other node.
  bool MarkedCompoundPrefix(TCairnExprToken& Node, TCompoundPrefix& Prefix, TCairnKeyRange& Range);
  // The bits of such a node: its keys' records, the rest tested on them; false, Bitmap
  // untouched, for any other node.
  bool FillCompoundPrefixBitmap(TCairnExprToken& Node, TCairnSparseBitmap& Bitmap);
  // The field node a condition compares: the field itself, or the field inside UPPER or LOWER
  // when the node is case-insensitive; null for anything else.
  static TCairnExprToken* ConditionField(const TCairnExprToken& Node, TCairnExprToken* Operand);
  int32_t CountKeysBelow(const TCairnFilterIndex& Index, const TCairnKeyBound& Bound, bool Beyond);
  // The full-text key range of every search word that is not a stop word.
  std::vector<TCairnKeyRange> TextWordRanges(int32_t FieldNum, std::string_view Words,
                                             std::string_view FieldName);
  bool ConstantTruth(TCairnExprToken& Node);
  // Optimiser.
  static int64_t IndexCost(const TCairnIndexKey& Keys, int32_t Count);
  int32_t CountTextSearch(const TCairnFilterIndex& Index, int32_t FieldNum,
                          std::string_view FieldName, std::string_view Words);

  TCairnCursor& FCursor;
  std::unique_ptr<TCairnExprParser> FParser;
  std::unique_ptr<RURADIREdorUrederov> FVerifier;
  // Declared before the filters: a filter going drops its nodes' bitmaps.
  std::unordered_map<const TCairnExprToken*, std::unique_ptr<TCairnSparseBitmap>> FTokenBitmaps;
  std::vector<std::unique_ptr<TCairnFilter>> FFilters;
  std::unique_ptr<TCairnSparseBitmap> FVisibleBitmap;
  std::unique_ptr<TCairnSparseBitmap> FRangeBitmap;
  int32_t FVisibleCount = 0;
  std::vector<std::vector<uint8_t>> FKeys;
  int32_t FKeyIndexPos = 0;
  int32_t FKeyPos = 0;
  double FFilterExecutionTime = 0;
  // Set while the engine rebuilds: writes and refreshes it causes do not start another rebuild.
  bool FUpdating = false;
  // The cursor wrote without keeping the bitmaps (see MarkBitsStale).
  bool FBitsStale = false;
  // The walk ranges and the index they were worked out for; FWalkRangesValid false after a
  // change to the filters.
  TCairnWalkRanges FWalkRanges;
  int32_t FWalkRangesIndexPos = -1;
  bool FWalkRangesValid = false;
  uint64_t FWalkRangesVersion = 0;
  // The top-level AND conjuncts' key ranges on the current index.
  // True when the node is nothing but such conjuncts, each comparing with a value.
  bool AddWalkRanges(TCairnExprToken& Node);
  // One conjunct the index IndexPos (any index when negative; then the one found) resolves
  // fully as one key range of its first field: its ranges added (none for a range of every
  // key, Empty set for one of no key); false for any other conjunct. A comparison the
  // optimiser's costs lowered to a record scan counts when its field is a whole number, a day or
  // a time: there its key range holds exactly the records it holds.
  bool ConjunctKeyRanges(TCairnExprToken& Node, int32_t& IndexPos,
                         std::vector<TCairnKeyRange>& Ranges, bool& Empty);
  std::unique_ptr<TCairnBaseObject> FFunctionDataSource;
  // The key FiltersHold builds of a record image.
  std::vector<uint8_t> FHoldKey;
  // The bits SortRecordNumbers puts numbers in order through.
  std::vector<uint64_t> FSortWords;
  // Key buffers of earlier key lists, and the walk a key list is taken from.
  std::vector<std::vector<uint8_t>> FKeyRoom;
  std::vector<int32_t> FWalkRecords;
  std::vector<uint8_t> FWalkKeyBytes;
  // A walk of key ranges kept for the next walk of the same ranges: a prepared statement reads
  // the same range again and again. Its records (and keys) hold while the table is as it was
  // when they were found: the same files, header stamps (every record write moves the data
  // stamp, also in a transaction and on an exclusive table) and cache generations and write
  // stamps (a refresh after another session's change, a rollback or an emptied cache moves
  // them), the same slots used and the same root.
  struct TKeptRangeWalk {
    bool Valid = false;
    uint8_t IndexPos = 0;
    std::vector<TCairnKeyRange> Ranges;
    std::array<uint64_t, 9> Table{};
  };
  // The table's state a kept walk depends on; false when walks are not kept on this table (a
  // temporary table holds its writes' stamps back).
  bool RangeWalkTableState(const TCairnFilterIndex& Index, std::array<uint64_t, 9>& State);
  // Whether Kept holds the walk of Ranges on Index now. The index's root is fetched first, as
  // the walk would (with its lock and its change check), so that a change found there counts.
  bool KeptRangeWalkHolds(const TKeptRangeWalk& Kept, const TCairnFilterIndex& Index,
                          std::span<const TCairnKeyRange> Ranges);
  // Kept as the walk of Ranges on Index just made (Valid false when the table's walks are not
  // kept).
  void KeepRangeWalk(TKeptRangeWalk& Kept, const TCairnFilterIndex& Index,
                     std::span<const TCairnKeyRange> Ranges);
  // SetBitsForKeyRanges's records in ascending order, and KeyListFromWalkRanges's walk (its
  // records and keys in FWalkRecords and FWalkKeyBytes).
  TKeptRangeWalk FKeptBitsWalk;
  std::vector<int32_t> FKeptBitsRecords;
  // A bitmap as it stood at one moment: while its identity, change count and bit count are the
  // same it holds the same positions. Epoch names the kept walk whose records it holds.
  struct TBitsMark {
    uint64_t Identity = 0;
    uint64_t Changes = 0;
    int32_t BitCount = -1;
    uint64_t Epoch = 0;
    bool operator==(const TBitsMark&) const = default;
  };
  static TBitsMark MarkOf(const TCairnSparseBitmap& Bitmap, uint64_t Epoch) {
    return {Bitmap.Identity(), Bitmap.ChangeCount(), Bitmap.BitCount(), Epoch};
  }
  // FKeptBitsWalk's records as bits, for the next bitmap filled with them: a prepared range's
  // filter, dropped after each execution, hands its bits back here and the next one takes them
  // without setting a bit or making a node. Null while a bitmap holds them (or none does).
  // FKeptBitsEpoch moves whenever the walk is made anew or dropped.
  std::unique_ptr<TCairnSparseBitmap> FKeptBits;
  uint64_t FKeptBitsEpoch = 1;
  // The bitmap last filled with the kept walk's records, as it was then.
  TBitsMark FKeptBitsHolder;
  // The visible bitmap as CombineFilterBitmaps made it a copy of the one filter's bits that were
  // the kept walk's, and the count of them: a filter of the same kept bits leaves it as it is.
  TBitsMark FVisibleFromKept;
  int32_t FVisibleFromKeptCount = 0;
  // The key list as KeyListFromWalkRanges made it from FKeptKeysWalk (Epoch: FKeptKeysEpoch,
  // which moves whenever that walk is made anew or dropped) and the visible bitmap as it was
  // then; cleared by every other change of the list. While both hold the list is made as it is.
  TBitsMark FKeysFromWalk;
  uint64_t FKeptKeysEpoch = 1;
  // Whether the key list just kept is the one BuildFilterKeyList would make now.
  bool KeptKeyListHolds();
  // Drops the kept walk of SetBitsForKeyRanges and its bits.
  void DropKeptBitsWalk();
  // Before a filter goes: its bitmap's positions back to FKeptBits when they are still the
  // kept walk's records.
  void TakeBackKeptBits(TCairnFilter& Filter);
  TKeptRangeWalk FKeptKeysWalk;
  // The records a scan of the whole table found a condition of the records' own bytes (its
  // compiled form) to hold for, kept for the next scan of the same condition with the same
  // constants while the table's data is as it was: a prepared statement over an unindexed
  // column scans for the same values again and again.
  struct TKeptScan {
    bool Valid = false;
    std::vector<uint8_t> Condition;  // the node packed, with its constants
    uint32_t LocaleID = 0;
    int32_t BitCount = 0;
    std::array<uint64_t, 5> Table{};
    std::vector<int32_t> Positions;
  };
  // The data's state a kept scan depends on; false where scans are not kept.
  bool ScanTableState(std::array<uint64_t, 5>& State);
  TKeptScan FKeptScan;
  std::vector<uint8_t> FScanCondition;
  // The records UpdateOneKeyFilter found last.
  std::vector<int32_t> FOneKeyRecords;
  // The filter and tree UpdateOneKeyFilter last built: while they are the cursor's only filter,
  // FiltersHold judges an image by the one comparison rather than working out walk ranges that
  // each reset drops again.
  const TCairnFilter* FOneKeyFilter = nullptr;
  const TCairnExprToken* FOneKeyTree = nullptr;
  // UpdateOneKeyFilter searched the current index: FOneKeyFound is the key of the record found
  // (empty for none). FOneKeyValue and FOneKeyValueScratch are the value key and its room.
  bool FOneKeyFoundOnCurrent = false;
  std::vector<uint8_t> FOneKeyFound;
  std::vector<uint8_t> FOneKeyValue;
  std::vector<uint8_t> FOneKeyValueScratch;
};

}  // namespace cairn

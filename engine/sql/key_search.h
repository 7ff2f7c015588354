#pragma once
// A key search on one index of a source table: the records whose key equals a value, found by
// seeking the index and walking its equal keys, then read one by one in record order. A join
// reads its target so for each row of the tables before it, instead of folding a filter on the
// target again and rebuilding its bitmaps; an IN (sub-select) reads its outer table so for the
// sub-select's values, instead of judging every outer row.
//
// The search is a narrowing only: the records it yields are those of the cursor that are in use
// and that the cursor's active filters let through, and the caller still tests its whole
// condition on each. A record another session changed or deleted after the walk is judged as it
// is when it is read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/expr/expr_token.h"

namespace cairn {

class TCairnKeySearch {
 public:
  // IndexPos is an index of the cursor's table (not the full-text one); the cursor is local.
  TCairnKeySearch(TCairnCursor& Cursor, uint8_t IndexPos);
  // A search of a field no index serves (CanSearchValues): the values the table's records hold
  // in it are gathered once into a list in memory, and again whenever the table has changed
  // since, and each equality search looks its value up there. A join reads a small reference
  // table so, where a filter would scan the table once for every outer row. Searches of
  // another kind (between bounds, a value of another type) find every record.
  TCairnKeySearch(TCairnCursor& Cursor, const TCairnFieldDefinition& ValueField);
  // Whether Field of the cursor's table can be searched so: a stored whole number (not
  // calculated) of a local table that is not temporary, with at most MaxValueRecords records.
  static bool CanSearchValues(TCairnCursor& Cursor, const TCairnFieldDefinition& Field);
  static constexpr int64_t MaxValueRecords = 262144;
  // The field searched without an index; null for an index search.
  const TCairnFieldDefinition* ValueField() const { return FValueField; }
  TCairnKeySearch(const TCairnKeySearch&) = delete;
  TCairnKeySearch& operator=(const TCairnKeySearch&) = delete;

  uint8_t IndexPos() const { return FIndexPos; }
  // The index's definition name ("" for the primary index).
  const std::string& IndexName() const;

  // Forgets the records found.
  void Clear();
  // Adds the records whose key's first field equals Value, a constant in that field's type:
  // the key range the index condition "= Value" takes. A NULL value matches nothing.
  void AddEqualKeys(const TCairnExprToken& Value);
  // AddEqualKeys of a value of the first field's own type as a record stores it: the bytes after
  // the has-value byte of a field that is not NULL.
  void AddEqualStoredValue(std::span<const uint8_t> Stored);
  // The key field after the first and the More before it whose equality the next equality
  // search can take too: a stored whole number whose key is its own width, of an index search;
  // null otherwise.
  const TCairnFieldDefinition* NextKeyField(size_t More) const;
  // The value of that field (the next after those added since Clear), a whole number of its
  // own type as a record stores it: the next AddEqualKeys or AddEqualStoredValue walks the keys
  // equal over the first field and these, a compound key's one run instead of every key of its
  // first value.
  void AddNextKeyValue(std::span<const uint8_t> Stored);
  // Lets an equality search, or one of whole numbers between two bounds, use pages of the last
  // one where the index is as it was then: the root's entries as copied, so that the descent
  // starts below the root, and the leaf the last search ended in when the key lies within it (a
  // join's outer values often come in the index's order). Off for a statement that may change
  // the table between two searches.
  void SetPageReuse(bool Value) {
    FPageReuse = Value;
    FLeaf = 0;
    FRootPage = 0;
  }
  // Lets an equality search that finds one record read it into Row within the walk's own read
  // access, so that the index walk and the record's read share one change check (and, under
  // strict change detection, one read lock); the first ReadNext into Row after the search then
  // hands it out as read. With batch reads on, a search by AddKeyRun that finds a few records
  // (up to BatchRecords) reads them so as one batch, in record order, for the ReadNext calls
  // after Finish, unless more records are added before it. Null: every record is read by
  // ReadNext. Row must outlive the search.
  void SetReadsWithSearch(std::vector<uint8_t>* Row) {
    FRow = Row;
    FPreRead = 0;
  }
  // Lets ReadNext read up to BatchRecords of the records found at a time, under one read access
  // with one look at whether the filters' bitmaps answer, and hand them out one by one: for a
  // reader that writes the table in no way between two reads (a SELECT). Off: each record is
  // read when ReadNext is asked for it.
  void SetBatchReads(bool Value) {
    FBatchReads = Value;
    FBatchWithSearch = false;
    FBatchCount = FBatchNext = 0;
  }
  // Adds the records whose key's first field lies between Low and High (constants in that
  // field's type, neither NULL), both included.
  void AddKeysBetween(const TCairnExprToken& Low, const TCairnExprToken& High);
  // AddKeysBetween of two whole numbers in ExactKeyField's own terms, Low to High both included,
  // the bounds' keys built in place in buffers kept between searches (a join's range for each
  // outer row); bounds beyond what the field holds reach no further than its own range, and Low
  // above High finds nothing. False, nothing added, where the first key field is no such field
  // stored as its ascending key.
  bool AddWholeNumbersBetween(int64_t Low, int64_t High);
  // Adds the records whose keys lie within every one of Ranges (key ranges of this search's
  // index, as TCairnCursorFilters::ConditionKeyRanges gives them), in one walk of the index.
  void AddKeyRanges(std::span<const TCairnCursorFilters::TCairnKeyRange> Ranges);
  // Adds the records whose key's first field is NULL (an IN whose values hold a NULL finds them).
  void AddNullKeys();
  // Adds every record slot of the table: a value the index cannot look up.
  void AddAllRecords();
  // Adds the records of the cursor's visible bitmap, the rows its physical walk would visit,
  // when that bitmap answers for every record without a read; false, nothing added, when it
  // does not (the table changed, a bitmap is stale, a callback filter is active).
  bool AddVisibleRecords();
  // Puts the records found in record order, each once, and reads from the first on.
  void Finish();
  // Reads from the first record found again (a record read with the search is handed out
  // still, unless a ReadNext took it already; so are the records read with it as a batch).
  void Rewind() {
    FCurrent = 0;
    if (FBatchWithSearch && FBatchNext == 0) return;
    FBatchWithSearch = false;
    FNext = 0;
    FLoaded = 0;
    FBatchCount = FBatchNext = 0;
  }
  size_t Count() const { return FRecords.size(); }
  // The next record found that is in use and visible through the cursor's active filters, into
  // Buffer with its calculated fields; false past the last.
  bool ReadNext(std::span<uint8_t> Buffer);
  // The first key field's values of the records the cursor's visible bitmap holds, read from
  // the index's leaves without a record read: the keys from Low to High (whole numbers, both
  // included; no Low: from the first key on, NULL keys among them) are walked, each visible
  // one's value appended to Values and a visible NULL key noted in HasNull. False, Values and
  // HasNull as they were, where the bitmap does not answer for every record, the first field is
  // no whole number stored as its ascending key, or the keys found visible are not every
  // visible record (one lies outside the bounds).
  bool VisibleKeyValues(std::optional<int64_t> Low, int64_t High, std::vector<int64_t>& Values,
                        bool& HasNull);
  // The record ReadNext fetched last; 0 before the first.
  int32_t CurrentRecord() const { return FCurrent; }
  // The index's first key field, when its stored bytes decide "=" as the expression does: a
  // whole number, a day or a time, stored in the record (no calculated field); null otherwise.
  const TCairnFieldDefinition* ExactKeyField() const { return FExactField; }
  // Whether Record holds in that field, not NULL, exactly the value the last AddEqualKeys
  // searched, or a value within the bounds the last AddWholeNumbersBetween searched (false when
  // there is no such field): the condition the search was made for then holds without being
  // evaluated.
  bool HoldsSearchedValue(std::span<const uint8_t> Record) const;

 private:
  void AddRange(const TCairnCursorFilters::TCairnKeyRange& Range);
  // The search of "= value" for the value's bytes in the first field's stored form; OwnType:
  // the value is of that field's type and size.
  void AddEqualValue(std::span<const uint8_t> Bytes, bool OwnType);
  // The records whose keys equal FRange.Low over its length, in the index's order: one descent
  // (or the leaf kept from the last search) and the leaves the run of equal keys spans.
  void AddEqualRun();
  // The records whose keys lie from Low to High (both included, each over its length; High may
  // be Low itself) in the index's order, walked as AddEqualRun walks.
  void AddKeyRun(const TCairnCursorFilters::TCairnKeyBound& Low,
                 const TCairnCursorFilters::TCairnKeyBound& High);
  // Writes AddNextKeyValue's values into the searched key behind its first field's, lengthening
  // the compared part over them.
  void AddNextKeys();
  // Remembers the leaf an equality search ended in, at entry Next.
  void KeepLeaf(const TCairnPage& Leaf, int32_t Next);
  // Copies the entries of the index's root, a node page, for the descents that follow.
  void KeepRoot(const TCairnPage& Root);
  // Notes the index file's stamp and generation for a page about to be kept, dropping the pages
  // kept under others.
  void KeepStamp();
  // Brings the blocks of the next records to read into the table's cache through one scattered
  // read, at most half the cache at once so that they stay until they are read.
  void LoadAhead();
  // Record Number into Buffer when it is in use (InUse), the fetch repeated once when the table
  // changed under it; false when it changed at both tries.
  bool FetchInUse(int32_t Number, std::span<uint8_t> Buffer, bool& InUse);
  // Whether the cursor's active filters let the record in Buffer through (true without any);
  // BitsKnown: the filters' bitmaps answer for every record (VisibleBitsKnown).
  bool Visible(int32_t Number, std::span<const uint8_t> Buffer, bool BitsKnown);
  // Reads the next batch of records found that are in use and visible into FBatch; false when
  // none is left.
  bool ReadBatch();
  // Reads the records found from FNext up to End (at most BatchRecords of them) that are in use
  // and visible into FBatch behind those it holds, within the caller's read access.
  void FillBatch(size_t End);
  // The value search: the table's state the gathered values describe (its table, data stamp,
  // cache generation, write stamp and records used).
  std::array<uint64_t, 5> ValuesState() const;
  // Gathers the values again, record by record in batches of the scans' size; FValuesKept stays
  // false when the table changed under both tries.
  void GatherValues();
  // The records holding Value (a NULL value: the NULL records) appended to FRecords, the values
  // gathered again first when the table changed; every record when they cannot be had.
  void AddValueRecords(std::optional<int64_t> Value);

  TCairnCursor& FCursor;
  uint8_t FIndexPos;
  TCairnFilterIndex FIndex;
  TCairnCursorFilters::TCairnKeyRange FRange;
  std::vector<int32_t> FRecords;
  std::vector<int32_t> FFound;
  std::vector<uint64_t> FSortBits;  // Finish's marks of the records found
  size_t FNext = 0;
  size_t FLoaded = 0;  // the records before this one have been brought into the cache
  int32_t FCurrent = 0;
  std::vector<uint32_t> FBlocks;
  std::vector<uint8_t> FValue;  // the searched value in its field's stored form
  bool FValueSearched = false;  // FValue is the value of the last AddEqualKeys, not NULL
  // AddNextKeyValue's values, each field's stored bytes one after the other, and their count.
  std::vector<uint8_t> FNextValues;
  size_t FNextCount = 0;
  // AddWholeNumbersBetween's bounds as asked for (FBetweenSearched: the last search was one),
  // and the key range it walked.
  bool FBetweenSearched = false;
  int64_t FBetweenLow = 0;
  int64_t FBetweenHigh = 0;
  TCairnCursorFilters::TCairnKeyRange FBetween;
  std::unique_ptr<TCairnRecord> FRecord;
  // SetReadsWithSearch's row, and the record read into it with the search (0 none) and whether
  // that record was in use.
  std::vector<uint8_t>* FRow = nullptr;
  // SetBatchReads: the records of the batch read last (RecordSize bytes apart) with their
  // numbers, FBatchCount of them, handed out up to FBatchNext.
  static constexpr size_t BatchRecords = 64;
  bool FBatchReads = false;
  std::vector<uint8_t> FBatch;
  std::array<int32_t, BatchRecords> FBatchNumbers{};
  size_t FBatchCount = 0;
  size_t FBatchNext = 0;
  // The records found when the search read them as the batch (0: it did not), and whether the
  // batch holds them since Finish.
  size_t FBatchFound = 0;
  bool FBatchWithSearch = false;
  int32_t FPreRead = 0;
  bool FPreReadInUse = false;
  const TCairnFieldDefinition* FExactField = nullptr;  // ExactKeyField
  // The value search: its field, the values of the records in use that hold one with their
  // record numbers (ascending by value, then record), the records in use that hold NULL, and
  // the table's state they describe (FValuesKept: they describe one).
  const TCairnFieldDefinition* FValueField = nullptr;
  std::vector<std::pair<int64_t, int32_t>> FValues;
  std::vector<int32_t> FNullValues;
  std::array<uint64_t, 5> FValuesState{};
  bool FValuesKept = false;
  bool FPageReuse = false;
  // The index file's update stamp and cache generation when the pages below were kept: the same
  // stamp and generation mean the same pages.
  int32_t FKeptStamp = 0;
  uint32_t FKeptGeneration = 0;
  // The leaf the last equality search ended in (0 none), its key count, the entry the search
  // stopped at, and its first and last key (at least eight bytes each, see TKeyOrder).
  int32_t FLeaf = 0;
  int32_t FLeafCount = 0;
  int32_t FLeafNext = 0;
  // Searches in a row the kept leaf did not serve (at most LeafMissLimit + 1), and a count of
  // the searches past that limit, every sixteenth of which keeps its leaf.
  static constexpr uint32_t LeafMissLimit = 8;
  uint32_t FLeafMisses = 0;
  uint32_t FLeafProbe = 0;
  std::vector<uint8_t> FLeafFirst;
  std::vector<uint8_t> FLeafLast;
  // The root's page number (0 none), keys (FRootStride bytes apart) and children as copied.
  int32_t FRootPage = 0;
  size_t FRootStride = 0;
  std::vector<uint8_t> FRootKeys;
  // The same keys as a whole-number order reads them under FRootMask; empty for another order.
  std::vector<uint64_t> FRootValues;
  uint64_t FRootMask = 0;
  std::vector<int32_t> FRootChildren;
};

}  // namespace cairn

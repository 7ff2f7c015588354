#pragma once
// One filter of a cursor: an expression over the record's fields, or a callback of the caller that
// judges one record. A local filter keeps the bitmap of the record numbers that pass it; the
// cursor's filter engine (cursor_filters.h) intersects the bitmaps of its active filters (and its
// range) into the bitmap of visible records.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/support/bitmaps.h"
#include "engine/support/threads.h"
#include "engine/expr/expr_compiled.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_token.h"

namespace cairn {

class TCairnCursor;
class TCairnCursorFilters;

using TCairnFilterEvent = std::function<bool(TCairnCursor& Cursor, int32_t RecordSize,
                                             std::span<const uint8_t> RecordBuffer,
                                             int32_t RecordNum)>;

class TCairnFilter : public TCairnHandleObject {
 public:
  // An expression filter takes NextToken (the execution tree); FreeTokens makes it the tree's
  // owner. Without a tree the filter calls FilterHandler.
  TCairnFilter(TCairnCursorFilters& Owner, std::string_view Expression, TCairnExprToken* NextToken,
               bool FreeTokens, bool UseExisting, bool CalculateCosts,
               TCairnFilterEvent FilterHandler);
  ~TCairnFilter() override;
  TCairnFilter(const TCairnFilter&) = delete;
  TCairnFilter& operator=(const TCairnFilter&) = delete;

  TCairnCursor& Cursor() const { return FCursor; }
  const std::string& FilterExpr() const { return FFilterExpr; }
  TCairnExprToken* FilterTokens() const { return FFilterTokens; }
  bool IsActive() const { return FIsActive; }
  bool IsCallbackFilter() const { return FIsCallbackFilter; }
  TCairnOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
  bool UseExistingBitmaps() const { return FUseExistingBitmaps; }
  bool Costs() const { return FCosts; }
  bool Rewritten() const { return FRewritten; }
  int32_t RemoteID() const { return FRemoteID; }
  void SetRemoteID(int32_t Value) { FRemoteID = Value; }
  void SetOnFilter(TCairnFilterEvent Value) { FOnFilter = std::move(Value); }
  // Null on a remote cursor.
  TCairnSparseBitmap* FilterBitmap() const { return FFilterBitmap.get(); }
  // The bitmap from now on keeps the nodes it empties, for a filter whose few bits move on every
  // reset: it is empty afterwards (its bit count kept), to be filled by the caller.
  void KeepBitmapNodes();

  // The level at which indexes can resolve the expression; a callback filter stays olNone.
  void SetOptimizeLevel();
  // A remote filter takes the level its server worked out.
  void SetRemoteOptimizeLevel(TCairnOptimizeLevel Value) { FOptimizeLevel = Value; }
  void Activate() { FIsActive = true; }
  void Deactivate() { FIsActive = false; }
  // Recomputes the bitmap. UpperAnd: the bitmap already holds the records that may pass (the
  // range or the filters before this one) and only those are judged.
  void Update(bool UpperAnd);
  // Drops what was cached about the tree; the next Update judges every record afresh.
  void Reset();
  // Brings the record's bit up to date; true when the record passes.
  bool VerifyRecord(int32_t RecordToVerify, std::span<const uint8_t> RecordBuffer);
  void UpdateRecord(int32_t RecordToUpdate, std::span<const uint8_t> RecordBuffer);
  void DeleteRecord(int32_t RecordDeleted);
  // Re-binds constants that take their values from another table's current record (parameter
  // expressions of SQL joins) to RecordBuffer; true when any value changed (or ForceReset).
  bool ResetFilterExpression(std::span<const uint8_t> RecordBuffer,
                             const TCairnFieldValueCallback& FieldEvaluationHandler,
                             uint32_t LocaleID, bool ForceReset);
  // Judges one record; a failing record's bit is cleared in Bitmap.
  bool EvaluateRecord(TCairnSparseBitmap& Bitmap, int32_t RecordNumber,
                      std::span<const uint8_t> RecordBuffer);
  // The expression's truth for one record (not NULL and true), on the record's bytes where the
  // tree has a compiled form.
  bool TreeHolds(std::span<const uint8_t> RecordBuffer);
  // The tree reads nothing but the record's own non-BLOB columns, and their bytes (with their
  // has-value bytes) are the same in both images: it answers for both alike.
  bool ReadsOnlySameFields(std::span<const uint8_t> NewImage,
                           std::span<const uint8_t> OldImage) const;

 private:
  // Column: the column side a constant on the right of a comparison is folded into the type of
  // (null: the constant keeps the type it has).
  bool ResetFilterTokens(TCairnExprToken* Node, std::span<const uint8_t> RecordBuffer,
                         const TCairnFieldValueCallback& FieldEvaluationHandler,
                         uint32_t LocaleID, bool ForceReset, int32_t Depth,
                         const TCairnExprToken* Column = nullptr);
  bool ResetFilterConstant(TCairnExprToken& Node, std::span<const uint8_t> RecordBuffer,
                           const TCairnFieldValueCallback& FieldEvaluationHandler,
                           uint32_t LocaleID, bool ForceReset, const TCairnExprToken* Column);

  TCairnCursorFilters& FOwner;
  TCairnCursor& FCursor;
  bool FFreeFilterTokens = false;
  std::string FFilterExpr;
  TCairnExprToken* FFilterTokens = nullptr;
  TCairnFilterEvent FOnFilter;
  std::unique_ptr<TCairnSparseBitmap> FFilterBitmap;
  bool FIsActive = false;
  bool FIsCallbackFilter = false;
  TCairnOptimizeLevel FOptimizeLevel = olNone;
  bool FUseExistingBitmaps = false;
  int32_t FRemoteID = 0;
  bool FRewritten = false;
  bool FCosts = false;
  // The tree's compiled form, made when first asked after the tree or its constants may have
  // changed (a rewrite, a re-bind, a refresh).
  TCairnCompiledCondition FCompiled;
  const TCairnExprToken* FCompiledTree = nullptr;
  // The byte ranges of the columns the tree reads (ReadsOnlySameFields), worked out again on
  // the same occasions as the compiled form and after a change of the table's definitions.
  mutable std::vector<std::pair<size_t, size_t>> FFieldBytes;
  mutable bool FReadsOnlyFields = false;
  mutable const TCairnExprToken* FFieldBytesTree = nullptr;
  mutable uint64_t FFieldBytesStamp = 0;
  void DropTreeForms() {
    FCompiledTree = nullptr;
    FFieldBytesTree = nullptr;
  }
};

}  // namespace cairn

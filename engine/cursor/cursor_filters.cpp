// Which records of a cursor are visible: up to 64 filters, each with the bitmap of the records that
// pass it, intersected with the range into the bitmap of visible records and its count. When few
// records stay visible on an index order, their keys are kept in a sorted list that navigation
// walks instead of the tree. The bitmaps follow every append, change and delete.

#include "engine/cursor/cursor_filters.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/cursor/cursor.h"
#include "engine/cursor/record_values.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_functions.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/expr_verifier.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/os_layer.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Servers before 4.11 read one more byte after the flags of a new filter.
constexpr int32_t FilterFlagsOnlyVersion = 41100;
// Servers up to 4.05 number the node kinds of expression trees the old way.
constexpr int32_t OldTokenTypesVersion = 40500;
// From 4.06 the server says how long an activation took.
constexpr int32_t ExecutionTimeVersion = 40600;

// Sets a flag for the lifetime of the guard.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& Flag) : FFlag(Flag), FSaved(Flag) { FFlag = true; }
  ~TFlagGuard() { FFlag = FSaved; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& FFlag;
  bool FSaved;
};

// Runs Work inside the cursor's read access; a failing release after a successful Work is
// reported, one after a failed Work gives way to the Work's error.
template <typename TWork>
void WithReadAccess(TCairnCursor& Cursor, TWork&& Work) {
  Cursor.TakeReadAccess();
  try {
    Work();
  } catch (...) {
    Cursor.ReleaseReadAccess();
    throw;
  }
  Cursor.ReleaseReadAccess();
}

}  // namespace

// ---- TCairnFilter

TCairnFilter::TCairnFilter(TCairnCursorFilters& Owner, std::string_view Expression,
                           TCairnExprToken* NextToken, bool FreeTokens, bool UseExisting,
                           bool CalculateCosts, TCairnFilterEvent FilterHandler)
    : FOwner(Owner), FCursor(Owner.Cursor()), FUseExistingBitmaps(UseExisting) {
  if (NextToken == nullptr) {
    FIsCallbackFilter = true;
    FOnFilter = std::move(FilterHandler);
    FCosts = false;
  } else {
    FFilterExpr = std::string(Expression);
    FFilterTokens = NextToken;
    FFreeFilterTokens = FreeTokens;
    FCosts = CalculateCosts;
  }
  if (!FCursor.IsRemote()) FFilterBitmap = std::make_unique<TCairnSparseBitmap>();
}

void TCairnFilter::KeepBitmapNodes() {
  if (!FFilterBitmap || !FFilterBitmap->Minimal()) return;
  auto kept = std::make_unique<TCairnSparseBitmap>(false, FFilterBitmap->OwnsObjects());
  kept->SetBitCount(FFilterBitmap->BitCount());
  FFilterBitmap = std::move(kept);
}

TCairnFilter::~TCairnFilter() {
  // Cached node bitmaps are keyed by node: none may outlive the tree.
  FOwner.DropTokenBitmaps(FFilterTokens);
  if (FFreeFilterTokens) FreeExprTokens(FFilterTokens);
  FIsActive = false;
  FOptimizeLevel = olNone;
}

void TCairnFilter::SetOptimizeLevel() {
  FRewritten = false;
  DropTreeForms();
  if (FIsCallbackFilter || FFilterTokens == nullptr) {
    FOptimizeLevel = olNone;
    return;
  }
  FOptimizeLevel = FOwner.GetExpressionOptimizeLevel(FFilterTokens, FCosts);
  FRewritten = FOwner.RewriteExpression(FFilterTokens, FCosts);
  if (FRewritten) FOptimizeLevel = FOwner.GetExpressionOptimizeLevel(FFilterTokens, FCosts);
}

void TCairnFilter::Update(bool UpperAnd) {
  DropTreeForms();
  if (!FFilterBitmap) return;
  if (FIsCallbackFilter || FFilterTokens == nullptr) {
    FOwner.ScanRecords(*FFilterBitmap, *this, UpperAnd);
    return;
  }
  const int32_t bitCount = FFilterBitmap->BitCount();
  // A lone index condition (a point lookup, one range) is built as the filter's own bitmap: a
  // node bitmap would be made, copied here and dropped with the filter.
  if (!UpperAnd && FOwner.BuildLeafBitmap(*FFilterTokens, *FFilterBitmap)) {
    FFilterBitmap->SetBitCount(bitCount);
    return;
  }
  // The tree's bitmap comes from the indexes where it can, else from reading only the records
  // still in the mask.
  FOwner.BuildTokenBitmap(*FFilterTokens, UpperAnd ? FFilterBitmap.get() : nullptr);
  const TCairnSparseBitmap* tree = FOwner.TokenBitmap(*FFilterTokens);
  if (tree == nullptr) {
    FFilterBitmap->ClearBits();
  } else if (UpperAnd) {
    FFilterBitmap->AndBits(*tree);
  } else {
    FFilterBitmap->Assign(*tree);
    FFilterBitmap->SetBitCount(bitCount);
  }
}

void TCairnFilter::Reset() {
  DropTreeForms();
  FOwner.DropTokenBitmaps(FFilterTokens);
}

bool TCairnFilter::EvaluateRecord(TCairnSparseBitmap& Bitmap, int32_t RecordNumber,
                                  std::span<const uint8_t> RecordBuffer) {
  bool passes = false;
  if (FIsCallbackFilter) {
    passes = FOnFilter && FOnFilter(FCursor, FCursor.RecordSize(), RecordBuffer, RecordNumber);
  } else if (FFilterTokens != nullptr) {
    passes = TreeHolds(RecordBuffer);
  }
  if (!passes) Bitmap.ClearBit(RecordNumber);
  return passes;
}

bool TCairnFilter::TreeHolds(std::span<const uint8_t> RecordBuffer) {
  if (FCompiledTree != FFilterTokens) {
    FCompiledTree = FFilterTokens;
    FCompiled.Compile(*FFilterTokens, FOwner.CompiledFieldPlacer());
  }
  if (FCompiled.Compiled() && RecordBuffer.size() >= FCompiled.RecordSizeNeeded())
    return FCompiled.Holds(RecordBuffer);
  EvaluateExprTokens(FFilterTokens, RecordBuffer, FCursor.LocaleID(), FOwner.FilterFieldReader(),
                     &FCursor);
  return !FFilterTokens->IsNull() && FFilterTokens->WordValue() != 0;
}

bool TCairnFilter::VerifyRecord(int32_t RecordToVerify, std::span<const uint8_t> RecordBuffer) {
  if (!FFilterBitmap) return true;
  FFilterBitmap->SetBitCount(static_cast<int32_t>(FCursor.PhysicalRecordsUsed()));
  FFilterBitmap->SetBit(RecordToVerify);
  return EvaluateRecord(*FFilterBitmap, RecordToVerify, RecordBuffer);
}

void TCairnFilter::UpdateRecord(int32_t RecordToUpdate, std::span<const uint8_t> RecordBuffer) {
  VerifyRecord(RecordToUpdate, RecordBuffer);
}

void TCairnFilter::DeleteRecord(int32_t RecordDeleted) {
  if (FFilterBitmap) FFilterBitmap->ClearBit(RecordDeleted);
}

bool TCairnFilter::ResetFilterConstant(TCairnExprToken& Node, std::span<const uint8_t> RecordBuffer,
                                       const TCairnFieldValueCallback& FieldEvaluationHandler,
                                       uint32_t LocaleID, bool ForceReset,
                                       const TCairnExprToken* Column) {
  TCairnExprToken* source = Node.ParamExpToken();
  if (source == nullptr) return ForceReset;
  // A constant source (a parameter) that already has its column's type folds into a copy of
  // its own value, which evaluating a constant leaves as it is: the value is taken straight.
  const TCairnExprToken& column = Column ? *Column : Node;
  if (source->TokenType() == etCONST &&
      (IsExprStringOrMemo(*source) || source->DataType() == column.DataType() ||
       column.DataType() == dtNone)) {
    const bool changed =
        source->IsNull() != Node.IsNull() ||
        (!source->IsNull() &&
         (source->DataSize() != Node.DataSize() ||
          !std::equal(source->ValueBuffer().begin(),
                      source->ValueBuffer().begin() + std::max(0, source->DataSize()),
                      Node.ValueBuffer().begin())));
    if (!ForceReset && !changed) return false;
    Node.CopyValue(*source);
    return true;
  }
  EvaluateExprTokens(source, RecordBuffer, LocaleID, FieldEvaluationHandler, nullptr);
  // The value in its column's type, as the folding made it in the first place: a fraction the
  // last value kept in a type of its own does not stay for the values after it.
  TCairnExprTree folded(FoldConstantExpression(Column ? *Column : Node, *source, RecordBuffer,
                                               LocaleID, FieldEvaluationHandler, nullptr));
  const bool nullChanged = folded->IsNull() != Node.IsNull();
  const bool valueChanged =
      !folded->IsNull() &&
      (folded->DataSize() != Node.DataSize() ||
       !std::equal(folded->ValueBuffer().begin(),
                   folded->ValueBuffer().begin() + std::max(0, folded->DataSize()),
                   Node.ValueBuffer().begin()));
  if (!ForceReset && !nullChanged && !valueChanged) return false;
  Node.CopyValue(*folded);
  Node.SetIsNull(folded->IsNull());
  Node.SetInvalidValue(folded->InvalidValue());
  return true;
}

bool TCairnFilter::ResetFilterTokens(TCairnExprToken* Node, std::span<const uint8_t> RecordBuffer,
                                     const TCairnFieldValueCallback& FieldEvaluationHandler,
                                     uint32_t LocaleID, bool ForceReset, int32_t Depth,
                                     const TCairnExprToken* Column) {
  if (Node == nullptr) return false;
  if (Depth > MaxEvaluateDepth) FCursor.RaiseCursorError(CAIRN_INVALIDFILTER);
  bool changed = ForceReset;
  switch (Node->TokenType()) {
    case etCONST:
      changed = ResetFilterConstant(*Node, RecordBuffer, FieldEvaluationHandler, LocaleID,
                                    ForceReset, Column);
      break;
    case etUNARY:
      changed = ResetFilterTokens(Node->LeftExpToken(), RecordBuffer, FieldEvaluationHandler,
                                  LocaleID, ForceReset, Depth + 1) ||
                ForceReset;
      break;
    case etBINARY:
    case etCOMPARE: {
      const bool left = ResetFilterTokens(Node->LeftExpToken(), RecordBuffer,
                                          FieldEvaluationHandler, LocaleID, ForceReset, Depth + 1);
      // A comparison's constant takes the type of the column it is compared with.
      const TCairnExprToken* Left = Node->LeftExpToken();
      const bool Compared = IsComparisonOperator(Node->TokenOperator()) && Left != nullptr &&
                            (Left->TokenType() == etFIELD || Left->IsUpperLowerOfFieldToken());
      const bool right =
          ResetFilterTokens(Node->RightExpToken(), RecordBuffer, FieldEvaluationHandler, LocaleID,
                            ForceReset || left, Depth + 1, Compared ? Left : nullptr);
      changed = left || right || ForceReset;
      break;
    }
    case etFUNC:
    case etEXTBINARY: {
      bool any = false;
      if (Node->LeftExpToken() != nullptr)
        any = ResetFilterTokens(Node->LeftExpToken(), RecordBuffer, FieldEvaluationHandler,
                                LocaleID, ForceReset, Depth + 1);
      for (TCairnExprToken* argument : Node->ArgumentExpTokens())
        any = ResetFilterTokens(argument, RecordBuffer, FieldEvaluationHandler, LocaleID,
                                ForceReset, Depth + 1) ||
              any;
      changed = any || ForceReset;
      break;
    }
    default:
      break;
  }
  return changed;
}

bool TCairnFilter::ResetFilterExpression(std::span<const uint8_t> RecordBuffer,
                                         const TCairnFieldValueCallback& FieldEvaluationHandler,
                                         uint32_t LocaleID, bool ForceReset) {
  FIsActive = true;
  DropTreeForms();
  if (FIsCallbackFilter || FFilterTokens == nullptr) return ForceReset;
  const bool changed = ResetFilterTokens(FFilterTokens, RecordBuffer, FieldEvaluationHandler,
                                         LocaleID, ForceReset, 0);
  // A changed constant changes every node above it; dropping the whole tree's bitmaps is the
  // safe superset.
  if (changed) FOwner.DropTokenBitmaps(FFilterTokens);
  return changed;
}

// ---- The engine

TCairnCursorFilters::TCairnCursorFilters(TCairnCursor& Cursor)
    : FCursor(Cursor),
      FParser(std::make_unique<TCairnExprParser>(&Cursor)),
      FVerifier(std::make_unique<RURADIREdorUrederov>(&Cursor)) {
  if (!Cursor.IsRemote()) {
    FVisibleBitmap = std::make_unique<TCairnSparseBitmap>();
    // Walks ask it for entry after entry; only this cursor's thread reads and writes it.
    FVisibleBitmap->SetFlatLookups(true);
    FRangeBitmap = std::make_unique<TCairnSparseBitmap>();
  }
}

TCairnCursorFilters::~TCairnCursorFilters() = default;

uint32_t TCairnCursorFilters::TableLocaleID() const {
  // A closed cursor has no locale (a closed table's header is not read for it).
  return FCursor.IsOpen() ? FCursor.LocaleID() : 0;
}

// ---- Adding, finding and dropping filters

TCairnFilter* TCairnCursorFilters::FilterAt(size_t Index) const {
  return FFilters[Index].get();
}

int32_t TCairnCursorFilters::ActiveFilterCount() const {
  int32_t count = 0;
  for (size_t i = 0; i < FFilters.size(); ++i) count += FilterAt(i)->IsActive() ? 1 : 0;
  return count;
}

bool TCairnCursorFilters::AnyFilterActive() const {
  for (const auto& filter : FFilters)
    if (filter->IsActive()) return true;
  return false;
}

TCairnExprToken* TCairnCursorFilters::ParseFilterExpression(std::string_view FilterExpr) {
  TCairnExprParser& parser = *FParser;
  parser.SetErrorCode(CAIRN_INVALIDFILTER);
  parser.SetErrorDBName(FCursor.ProperDatabaseName());
  parser.SetErrorTableName(FCursor.ProperTableName());
  parser.SetErrorContext("filter expression");
  parser.SetExpression(FilterExpr, 1, 1);
  parser.NextToken();
  TCairnExprTree tree(parser.ParseExpression1(ParseOption(pmAllowExtPredicates)));
  if (!parser.CheckToken(tkEndOfText)) parser.InvalidExpressionError(false);
  return tree.release();
}

bool TCairnCursorFilters::FindFilterField(TCairnExprToken& ExpToken) {
  const TCairnFieldDefinition* field = nullptr;
  if (TCairnTableManager* table = FCursor.TableManager(); table != nullptr) {
    field = table->DataFile().GetFieldDefinitionByName(ExpToken.FieldName());
  } else {
    // A remote cursor knows the fields the server sent.
    for (int32_t i = 1; i <= FCursor.FieldCount() && field == nullptr; ++i) {
      const TCairnFieldDefinition* candidate = FCursor.GetFieldDefinition(i);
      if (candidate != nullptr &&
          CompareTextNoCase(candidate->FieldName, ExpToken.FieldName()) == 0)
        field = candidate;
    }
  }
  if (field == nullptr) return false;
  ExpToken.SetFieldNumber(field->FieldNum);
  ExpToken.SetDataType(field->DataType);
  ExpToken.SetSubType(field->SubType);
  ExpToken.SetDataSize(field->DataSize);
  ExpToken.SetDataDecimals(field->DataDecimals);
  return true;
}

void TCairnCursorFilters::VerifyFilterExpression(TCairnExprToken* Expression) {
  RURADIREdorUrederov& verifier = *FVerifier;
  verifier.SetErrorCode(CAIRN_INVALIDFILTER);
  verifier.SetErrorDBName(FCursor.ProperDatabaseName());
  verifier.SetErrorTableName(FCursor.ProperTableName());
  verifier.SetErrorContext("filter expression");
  verifier.SetOnVerifyField([this](TCairnExprToken& Node) { return FindFilterField(Node); });
  // Unknown types allowed: a NULL literal (IS NULL, IS NOT NULL) has no type of its own.
  verifier.VerifyExpression(Expression, true, true, false);
  if (Expression->DataType() != dtBoolean)
    RaiseExprError(CAIRN_INVALIDFILTER, FCursor.ProperDatabaseName(), FCursor.ProperTableName(),
                   "filter expression must be a boolean expression", Expression->Line(),
                   Expression->Column());
}

void TCairnCursorFilters::NormalizeFilterComparison(TCairnExprToken* Expression) {
  TCairnExprToken* node = Expression;
  for (int32_t depth = 0;
       node != nullptr && node->TokenType() == etUNARY && depth < MaxEvaluateDepth; ++depth)
    node = node->LeftExpToken();
  if (node == nullptr || node->TokenType() != etBINARY ||
      !IsComparisonOperator(node->TokenOperator()))
    return;
  if (!ExprReferencesFields(node->LeftExpToken()) && ExprReferencesFields(node->RightExpToken()))
    ReverseComparison(node);
}

int32_t TCairnCursorFilters::NewFilterHandle() const {
  for (int32_t handle = 1; handle <= MaxCursorFilters; ++handle) {
    bool used = false;
    for (const auto& filter : FFilters)
      if (filter->Handle() == handle) used = true;
    if (!used) return handle;
  }
  FCursor.RaiseCursorError(CAIRN_INTERNALLIMIT);
}

void TCairnCursorFilters::AddToFilterList(std::unique_ptr<TCairnFilter> Filter) {
  // Filters that cannot start from the others' bitmaps go first, so that those that can only
  // judge the records still left.
  auto at = FFilters.end();
  if (!Filter->UseExistingBitmaps()) {
    at = std::find_if(FFilters.begin(), FFilters.end(),
                      [](const auto& F) { return F->UseExistingBitmaps(); });
  }
  FFilters.insert(at, std::move(Filter));
}

void TCairnCursorFilters::AddFilter(std::string_view FilterExpr, TCairnExprToken* NextToken,
                                    bool FreeTokens, TCairnFilterEvent FilterHandler,
                                    bool UseExisting, bool CalculateCosts, bool CaseInsensitive,
                                    bool NoPartialMatch, int32_t& FilterHandle) {
  FilterHandle = 0;
  // A tree handed over with FreeTokens is ours from here on, also when the add fails.
  TCairnExprTree ownedTree(FilterExpr.empty() && FreeTokens ? NextToken : nullptr);
  if (static_cast<int32_t>(FFilters.size()) >= MaxCursorFilters)
    FCursor.RaiseCursorError(CAIRN_INTERNALLIMIT);
  TCairnExprToken* tree = NextToken;
  bool freeTokens = FreeTokens;
  if (!FilterExpr.empty()) {
    TCairnExprTree parsed(ParseFilterExpression(FilterExpr));
    VerifyFilterExpression(parsed.get());
    NormalizeFilterComparison(parsed.get());
    ownedTree.reset(OptimizeExprTokens(parsed.get(), FCursor.LocaleID(), CaseInsensitive,
                                       NoPartialMatch, FilterFieldReader(), &FCursor));
    if (!ownedTree)
      RaiseExprError(CAIRN_INVALIDFILTER, FCursor.ProperDatabaseName(), FCursor.ProperTableName(),
                     "invalid filter specified", 1, 1);
    tree = ownedTree.get();
    freeTokens = true;
  } else if (tree == nullptr && !FilterHandler) {
    RaiseExprError(CAIRN_INVALIDFILTER, FCursor.ProperDatabaseName(), FCursor.ProperTableName(),
                   "invalid filter specified", 1, 1);
  }
  if (FCursor.IsRemote() && tree == nullptr) FCursor.SetOnFilter(FilterHandler);
  auto filter = std::make_unique<TCairnFilter>(*this, FilterExpr, tree, freeTokens, UseExisting,
                                               CalculateCosts, std::move(FilterHandler));
  ownedTree.release();  // the filter owns it now
  if (FCursor.IsRemote())
    AddRemoteFilter(*filter, FreeTokens, UseExisting);
  else if (FCursor.TableManager() != nullptr)
    WithReadAccess(FCursor, [&] { filter->SetOptimizeLevel(); });
  filter->SetHandle(NewFilterHandle());
  FilterHandle = filter->Handle();
  AddToFilterList(std::move(filter));
}

TCairnFilter* TCairnCursorFilters::FilterWithHandle(int32_t FilterHandle) const {
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->Handle() == FilterHandle) return FilterAt(i);
  return nullptr;
}

TCairnFilter* TCairnCursorFilters::FindFilter(int32_t FilterHandle) const {
  if (TCairnFilter* Filter = FilterWithHandle(FilterHandle)) return Filter;
  FCursor.RaiseCursorError(CAIRN_NOSUCHFILTER);
}

void TCairnCursorFilters::Clear() {
  FFilters.clear();
  // The table opened next may be another one, or this one changed by a restructure.
  DropKeptBitsWalk();
  FKeptKeysWalk.Valid = false;
  ++FKeptKeysEpoch;
  FKeysFromWalk = {};
  FKeptScan.Valid = false;
  FKeys.clear();
  FKeyRoom.clear();
  FKeyRoom.shrink_to_fit();
}

void TCairnCursorFilters::UpdateFiltersInEffect() {
  FWalkRangesValid = false;
  FCursor.SetFiltersInEffect(FCursor.IsPhysicalNavigation() || AnyFilterActive());
}

void TCairnCursorFilters::RefreshAfterFilterChange() {
  // A remote cursor's bitmaps live on the server; its reply already brought the new position.
  if (FCursor.TableManager() == nullptr || FCursor.IsRemote()) return;
  FCursor.ComputeRangeSequenceNumbers();
  RebuildPhysicalBitmap();
  CombineFilterBitmaps();
  BuildFilterKeyList();
  FCursor.RepositionCurrentRecord();
}

void TCairnCursorFilters::UpdateOneFilter(TCairnFilter& Filter) {
  FVisibleBitmap->SetBitCount(static_cast<int32_t>(FCursor.PhysicalRecordsUsed()));
  if (FCursor.RangeInEffect()) BuildRangeBitmap();
  UpdateFilter(Filter);
}

void TCairnCursorFilters::ActivateFilter(int32_t FilterHandle) {
  TCairnFilter* one = FilterHandle == 0 ? nullptr : FindFilter(FilterHandle);
  if (one != nullptr)
    one->Activate();
  else
    for (size_t i = 0; i < FFilters.size(); ++i) FilterAt(i)->Activate();
  UpdateFiltersInEffect();
  if (FCursor.IsRemote()) {
    RemoteFilterRequest(REQUEST_ACTIVATEFILTER, one);
    return;
  }
  if (FCursor.TableManager() == nullptr) return;
  WithReadAccess(FCursor, [&] {
    FCursor.ComputeRangeSequenceNumbers();
    const uint32_t start = TickCount();
    {
      TFlagGuard updating(FUpdating);
      if (one != nullptr)
        UpdateOneFilter(*one);
      else
        UpdateAllFilters();
    }
    const uint32_t stop = TickCount();
    FFilterExecutionTime = stop < start ? 0.0 : (stop - start) / 1000.0;
    if (one == nullptr || ActiveFilterCount() == 1) FBitsStale = false;
    CombineFilterBitmaps();
    BuildFilterKeyList();
    FCursor.RepositionCurrentRecord();
  });
}

void TCairnCursorFilters::DeactivateFilter(int32_t FilterHandle) {
  if (FilterHandle == 0)
    for (size_t i = 0; i < FFilters.size(); ++i) FilterAt(i)->Deactivate();
  else
    FindFilter(FilterHandle)->Deactivate();
  UpdateFiltersInEffect();
  if (FCursor.IsRemote()) {
    RemoteFilterRequest(REQUEST_DEACTIVATEFILTER,
                        FilterHandle == 0 ? nullptr : FindFilter(FilterHandle));
    return;
  }
  RefreshAfterFilterChange();
}

void TCairnCursorFilters::DropFilter(int32_t FilterHandle, bool NoRemoteCall) {
  if (FCursor.IsRemote() && !NoRemoteCall)
    RemoteFilterRequest(REQUEST_DROPFILTER, FilterHandle == 0 ? nullptr : FindFilter(FilterHandle));
  if (FilterHandle == 0) {
    for (size_t i = 0; i < FFilters.size(); ++i) TakeBackKeptBits(*FilterAt(i));
    FFilters.clear();
  } else {
    TCairnFilter* filter = FindFilter(FilterHandle);
    TakeBackKeptBits(*filter);
    FFilters.erase(std::find_if(FFilters.begin(), FFilters.end(),
                                [filter](const auto& F) { return F.get() == filter; }));
  }
  UpdateFiltersInEffect();
  RefreshAfterFilterChange();
}

void TCairnCursorFilters::AddRemoteFilter(TCairnFilter& Filter, bool FreeTokens, bool UseExisting) {
  const bool extraByte = FCursor.RemoteEngineVersion() < FilterFlagsOnlyVersion;
  if (Filter.IsCallbackFilter()) {
    // The server judges each record by calling back into the cursor's filter handler.
    FCursor.RemoteRequest(
        REQUEST_ADDCALLBACKFILTER, rrNotRepeatable,
        [&](TCairnRequestBuilder& R) {
          R.PackInt32(FCursor.RemoteID());
          R.PackBoolean(UseExisting);
          if (extraByte) R.PackByte(0);
        },
        [&](TCairnReplyReader& R) { Filter.SetRemoteID(R.UnpackInt32()); });
    return;
  }
  // The filter's own tree stays as it is; the copy sent takes the server's node kinds.
  TCairnExprTree sent(CopyExprTokens(Filter.FilterTokens()));
  if (FCursor.RemoteEngineVersion() <= OldTokenTypesVersion) DowngradeExprTokenTypes(sent.get());
  std::vector<uint8_t> packed;
  const int32_t size = PackExprTokens(sent.get(), packed);
  FCursor.RemoteRequest(
      REQUEST_ADDEXPRFILTER, rrNotRepeatable,
      [&](TCairnRequestBuilder& R) {
        R.PackInt32(FCursor.RemoteID());
        R.PackInt32(size);
        R.Pack(packed);
        R.PackBoolean(FreeTokens);
        R.PackBoolean(UseExisting);
        if (extraByte) R.PackByte(0);
      },
      [&](TCairnReplyReader& R) {
        Filter.SetRemoteID(R.UnpackInt32());
        const uint8_t level = R.UnpackByte();
        if (level > olFull) TCairnReplyReader::RaiseReplyCorrupt();
        Filter.SetRemoteOptimizeLevel(static_cast<TCairnOptimizeLevel>(level));
      });
}

void TCairnCursorFilters::RemoteFilterRequest(uint16_t RequestCode, const TCairnFilter* Filter) {
  FCursor.RemoteRequest(
      RequestCode, rrByRequestCode,
      [&](TCairnRequestBuilder& R) {
        R.PackInt32(FCursor.RemoteID());
        R.Pack(FCursor.BookmarkBuffer());
        R.PackBoolean(FCursor.Bof());
        R.PackBoolean(FCursor.Eof());
        R.PackInt32(Filter == nullptr ? 0 : Filter->RemoteID());
      },
      [&](TCairnReplyReader& R) {
        if (RequestCode == REQUEST_ACTIVATEFILTER &&
            FCursor.RemoteEngineVersion() >= ExecutionTimeVersion) {
          const double seconds = R.UnpackDouble();
          FFilterExecutionTime = seconds >= 0 ? seconds : 0;
        }
        FCursor.UnpackCursorInfo(R);
      });
}

void TCairnCursorFilters::ResetFilter(int32_t FilterHandle, std::span<const uint8_t> RecordBuffer,
                                      const TCairnFieldValueCallback& FieldEvaluationHandler,
                                      uint32_t LocaleID, bool ForceReset) {
  TCairnFilter* filter = FindFilter(FilterHandle);
  if (FCursor.TableManager() == nullptr) return;
  WithReadAccess(FCursor, [&] {
    ResetFilterInAccess(*filter, RecordBuffer, FieldEvaluationHandler, LocaleID, ForceReset,
                        false);
  });
}

void TCairnCursorFilters::ResetFilterInAccess(TCairnFilter& Filter,
                                              std::span<const uint8_t> RecordBuffer,
                                              const TCairnFieldValueCallback& FieldEvaluationHandler,
                                              uint32_t LocaleID, bool ForceReset,
                                              bool PositionFollows) {
  const bool changed =
      Filter.ResetFilterExpression(RecordBuffer, FieldEvaluationHandler, LocaleID, ForceReset);
  UpdateFiltersInEffect();
  if (!changed) return;
  FCursor.ComputeRangeSequenceNumbers();
  if (!UpdateOneKeyFilter(Filter, PositionFollows)) {
    {
      TFlagGuard updating(FUpdating);
      UpdateOneFilter(Filter);
    }
    if (ActiveFilterCount() == 1) FBitsStale = false;
    CombineFilterBitmaps();
    BuildFilterKeyList();
  } else if (!OneKeyFilterKeyList()) {
    BuildFilterKeyList();
  }
  FCursor.RepositionCurrentRecord();
}

namespace {

// Bitmap, which keeps its emptied nodes, holds just the listed positions up to BitCount
// afterwards; the count of them it holds. The positions are distinct: the records of distinct
// keys.
int32_t ReplaceListedBits(TCairnSparseBitmap& Bitmap, int32_t BitCount,
                          std::span<const int32_t> Positions) {
  Bitmap.SetBitCount(BitCount);
  return Bitmap.ReplaceWithListedBits(Positions);
}

}  // namespace

bool TCairnCursorFilters::UpdateOneKeyFilter(TCairnFilter& Filter, bool PositionFollows) {
  FOneKeyFoundOnCurrent = false;
  TCairnSparseBitmap* bitmap = Filter.FilterBitmap();
  TCairnExprToken* node = Filter.FilterTokens();
  const int64_t used = FCursor.PhysicalRecordsUsed();
  if (FFilters.size() != 1 || FilterAt(0) != &Filter || !Filter.IsActive() ||
      Filter.IsCallbackFilter() || bitmap == nullptr || node == nullptr ||
      FCursor.RangeInEffect() || !FCursor.FiltersInEffect() || FCursor.WalksByStatus() ||
      used <= 0 || used > INT32_MAX)
    return false;
  // The leaf FillLeafBitmap would look up with one key range: `Field = constant`.
  if (!IsIndexLeaf(*node) || TokenBitmap(*node) != nullptr || node->TokenOperator() != eoEQ ||
      !(node->TokenType() == etBINARY ||
        (node->TokenType() == etCOMPARE && node->PartialLength() <= 0)))
    return false;
  TCairnExprToken* left = node->LeftExpToken();
  TCairnExprToken* right = node->RightExpToken();
  if (left == nullptr || left->IsTextSearchToken()) return false;
  const TCairnExprToken* field = ConditionField(*node, left);
  if (field == nullptr || !KeyableConstant(right, field)) return false;
  int32_t position = node->OptimizeNumber();
  if (position < 0) position = IndexPosForField(field->FieldNumber(), node->CaseInsensitive());
  if (position < 0 || position >= FullTextIndexPos) return false;
  const TCairnIndexDefinition* definition = FCursor.TableManager()->GetIndexDefinition(position);
  if (definition == nullptr || !definition->KeyUnique || definition->KeyFieldCount != 1)
    return false;
  // A value looked up on the cursor's own index is found by the cursor's key layer with one
  // descent, which also leaves the leaf where the position made next looks first; any other
  // index, the NULL key and collated text (whose equal keys need not be equal bytes) go through
  // a key layer of their own and a walk of the key range.
  const TCairnIndexKey& own = FCursor.IndexKey();
  const bool onCurrent =
      position == FCursor.IndexPos() && !right->IsNull() && own.KeyFieldCount() == 1 &&
      own.PartialKeyLength(1) == own.KeySize() &&
      (own.LocaleID() == 0 || own.KeyFieldDefinition(1)->DataType != dtString);
  // On the heap: only a lookup off the cursor's own index needs one, and an empty optional's two
  // kilobytes of room would be zeroed on every lookup.
  std::unique_ptr<TCairnFilterIndex> index;
  if (!onCurrent)
    index = std::make_unique<TCairnFilterIndex>(FCursor, static_cast<uint8_t>(position));
  const TCairnIndexKey& keys = onCurrent ? own : index->Keys();
  if (keys.KeyFieldCount() == 0) return false;
  // The bits move to other nodes on nearly every reset: both bitmaps keep their nodes.
  Filter.KeepBitmapNodes();
  bitmap = Filter.FilterBitmap();
  if (FVisibleBitmap->Minimal()) {
    FVisibleBitmap = std::make_unique<TCairnSparseBitmap>(false, FVisibleBitmap->OwnsObjects());
    FVisibleBitmap->SetFlatLookups(true);
  }
  const bool lockHeld = FCursor.TableReadLocked();
  {
    TFlagGuard updating(FUpdating);
    const bool isNull = right->IsNull();
    if (onCurrent) {
      WriteConditionValueKey(keys, *right, FOneKeyValue, FOneKeyValueScratch);
      FOneKeyRecords.clear();
      const int32_t record =
          FCursor.FindUniqueKeyRecord(FOneKeyValue, FOneKeyFound, PositionFollows);
      if (record != 0) FOneKeyRecords.push_back(record);
      FOneKeyFoundOnCurrent = true;
    } else {
      const std::vector<uint8_t> key =
          isNull ? std::vector<uint8_t>(CursorKeyBufferSize, 0) : ConditionValueKey(keys, *right);
      KeyRangeRecords(*index, BuildRangeKeys(keys, eoEQ, false, isNull, key, 0), FOneKeyRecords);
      std::sort(FOneKeyRecords.begin(), FOneKeyRecords.end());
    }
    // As after any scan of a filter: other processes may write before the next one, unless the
    // lock was held before the scan, by a caller that gives it back itself.
    if (!FCursor.Session().FStrictChangeDetection && !lockHeld)
      FCursor.TableManager()->ReadUnlockTable();
    FVisibleBitmap->SetBitCount(static_cast<int32_t>(used));
    ReplaceListedBits(*bitmap, static_cast<int32_t>(used), FOneKeyRecords);
  }
  FBitsStale = false;
  FWalkRangesValid = false;
  FVisibleCount = ReplaceListedBits(*FVisibleBitmap, static_cast<int32_t>(used), FOneKeyRecords);
  FOneKeyFilter = &Filter;
  FOneKeyTree = node;
  return true;
}

bool TCairnCursorFilters::OneKeyFilterKeyList() {
  if (!FOneKeyFoundOnCurrent) return false;
  FOneKeyFoundOnCurrent = false;
  FKeysFromWalk = {};
  // The list BuildFilterKeyList makes of the visible records' keys, which here are the one key
  // just found (or none): the keys of the range, every one of them visible.
  if (!KeyListWanted()) {
    FKeys.clear();
    FKeyPos = 0;
    return true;
  }
  if (FOneKeyRecords.size() != 1 || FVisibleCount != 1 || FOneKeyFound.empty()) return false;
  // The list's one buffer serves every reset.
  if (FKeys.size() != 1) {
    FKeys.clear();
    FKeys.emplace_back();
  }
  FKeys.front().assign(FOneKeyFound.begin(), FOneKeyFound.end());
  FKeyPos = 0;
  FKeyIndexPos = FCursor.IndexPos();
  return true;
}

void TCairnCursorFilters::SetFilterEventHandlers(const TCairnFilterEvent& FilterHandler) {
  if (FCursor.IsRemote()) FCursor.SetOnFilter(FilterHandler);
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsCallbackFilter()) FilterAt(i)->SetOnFilter(FilterHandler);
}

TCairnOptimizeLevel TCairnCursorFilters::FilterOptimizeLevel() const {
  if (FFilters.empty()) return olNone;
  TCairnOptimizeLevel level = FilterAt(0)->OptimizeLevel();
  for (size_t i = 1; i < FFilters.size(); ++i)
    level = EvaluateAndOptimizeLevels(level, FilterAt(i)->OptimizeLevel());
  return level;
}

bool TCairnCursorFilters::AnyCallbackFilterActive() const {
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive() && FilterAt(i)->IsCallbackFilter()) return true;
  return false;
}

// ---- Bitmaps

void TCairnCursorFilters::RefreshRangeAndFilters() {
  if (FCursor.TableManager() == nullptr || FCursor.IsRemote() || FUpdating) return;
  TFlagGuard updating(FUpdating);
  UpdateFiltersInEffect();
  FCursor.ComputeRangeSequenceNumbers();
  // Inactive filters too: their cached node bitmaps would come back on their next activation.
  FTokenBitmaps.clear();
  if (!FCursor.FiltersInEffect()) {
    FKeys.clear();
    FKeysFromWalk = {};
    return;
  }
  ResetActiveFilters();
  UpdateAllFilters();
  FBitsStale = false;
  RebuildPhysicalBitmap();
  CombineFilterBitmaps();
  BuildFilterKeyList();
}

void TCairnCursorFilters::ResetActiveFilters() {
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive()) FilterAt(i)->Reset();
}

void TCairnCursorFilters::UpdateAllFilters() {
  const int32_t used = static_cast<int32_t>(FCursor.PhysicalRecordsUsed());
  if (!FCursor.FiltersInEffect() || used <= 0) return;
  FVisibleBitmap->SetBitCount(used);
  if (FCursor.RangeInEffect()) BuildRangeBitmap();
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive()) UpdateFilter(*FilterAt(i));
}

void TCairnCursorFilters::UpdateFilter(TCairnFilter& Filter) {
  TCairnSparseBitmap* bitmap = Filter.FilterBitmap();
  if (bitmap == nullptr) return;
  const int32_t used = static_cast<int32_t>(FCursor.PhysicalRecordsUsed());
  bool upperAnd = false;
  if (FCursor.RangeInEffect()) {
    bitmap->Assign(*FRangeBitmap);
    upperAnd = true;
  }
  bitmap->SetBitCount(used);
  if (Filter.OptimizeLevel() != olFull && Filter.UseExistingBitmaps()) {
    for (size_t i = 0; i < FFilters.size() && FilterAt(i) != &Filter; ++i) {
      const TCairnFilter* before = FilterAt(i);
      if (!before->IsActive() || before->FilterBitmap() == nullptr) continue;
      if (upperAnd) {
        bitmap->AndBits(*before->FilterBitmap());
      } else {
        bitmap->Assign(*before->FilterBitmap());
        bitmap->SetBitCount(used);
        upperAnd = true;
      }
    }
  }
  Filter.Update(upperAnd);
}

bool TCairnCursorFilters::RecordInRange(std::span<const uint8_t> RecordBuffer) const {
  if (!FCursor.RangeInEffect()) return true;
  std::vector<uint8_t> key = FilterKeyOf(RecordBuffer);
  return FCursor.InRange(key);
}

void TCairnCursorFilters::BuildRangeBitmap() {
  FRangeBitmap->ClearBits();
  FRangeBitmap->SetBitCount(FVisibleBitmap->BitCount());
  const auto begin = std::span<const uint8_t>(FCursor.BeginBuffer()).first(FCursor.KeySize());
  const auto end = std::span<const uint8_t>(FCursor.EndBuffer()).first(FCursor.KeySize());
  if (FCursor.CompareKeys(begin, end, FCursor.KeySize()) > 0) return;  // an empty range
  SetBitsForKeyRange(TCairnFilterIndex(FCursor, FCursor.IndexPos()), begin, end, *FRangeBitmap);
}

void TCairnCursorFilters::RebuildPhysicalBitmap() {
  // Physical order without filters or range walks the records by their status byte: reading
  // the whole table for a bitmap first would read it twice. The bitmap of an earlier filter goes.
  if (!FCursor.WalksByStatus()) return;
  FVisibleBitmap->SetBitCount(0);
}

void TCairnCursorFilters::CombineFilterBitmaps() {
  FWalkRangesValid = false;
  if (!FCursor.FiltersInEffect() || FCursor.TableManager() == nullptr) return;
  if (FCursor.WalksByStatus()) {
    // Physical order without filters walks by status byte; its count is the table's.
    FVisibleCount = FCursor.TotalRecordCount();
    return;
  }
  const int32_t used = static_cast<int32_t>(FCursor.PhysicalRecordsUsed());
  FVisibleBitmap->SetBitCount(used);
  if (used <= 0) {
    FVisibleBitmap->ClearBits();
    FVisibleCount = 0;
    return;
  }
  const bool rangeInEffect = FCursor.RangeInEffect();
  // The filters from this one on are combined into the visible bits.
  size_t firstCombined = 0;
  if (rangeInEffect) {
    FVisibleBitmap->Assign(*FRangeBitmap);
    FVisibleBitmap->SetBitCount(used);
  } else if (AnyFilterActive()) {
    for (size_t i = 0; i < FFilters.size(); ++i) {
      if (!FilterAt(i)->IsActive()) continue;
      const TCairnSparseBitmap& bits = *FilterAt(i)->FilterBitmap();
      const bool kept = ActiveFilterCount() == 1 && FKeptBitsHolder.Identity != 0 &&
                        MarkOf(bits, FKeptBitsEpoch) == FKeptBitsHolder;
      // The one filter's bits are the kept walk's, of which the visible bits are still the copy.
      if (kept && bits.BitCount() == used && FVisibleFromKept.Identity != 0 &&
          MarkOf(*FVisibleBitmap, FKeptBitsEpoch) == FVisibleFromKept) {
        FVisibleCount = FVisibleFromKeptCount;
        return;
      }
      FVisibleFromKept = {};
      FVisibleBitmap->Assign(bits);
      FVisibleBitmap->SetBitCount(used);
      if (kept) {
        FVisibleCount = FVisibleBitmap->TotalBitsSet();
        FVisibleFromKept = MarkOf(*FVisibleBitmap, FKeptBitsEpoch);
        FVisibleFromKeptCount = FVisibleCount;
        return;
      }
      // The first filter's bits are the start: the others are combined with them below.
      firstCombined = i + 1;
      break;
    }
  } else {
    // Filters in effect, none of them active (the filter engine is updating, or the order left
    // physical order since): the bitmap holds the live records, made afresh after a walk by
    // status byte, which keeps none.
    if (FVisibleBitmap->TotalBitsSet() == 0) MarkLiveRecords();
    FVisibleCount = FVisibleBitmap->TotalBitsSet();
    return;
  }
  for (size_t i = firstCombined; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive()) FVisibleBitmap->AndBits(*FilterAt(i)->FilterBitmap());
  FVisibleCount = FVisibleBitmap->TotalBitsSet();
  if (rangeInEffect) FVisibleCount = std::min(FVisibleCount, FCursor.TotalRecordCount());
}

std::vector<uint8_t> TCairnCursorFilters::FilterKeyOf(std::span<const uint8_t> RecordBuffer) const {
  std::vector<uint8_t> key(TempKeyBufferSize);
  FCursor.GetKeyValues(RecordBuffer, key);
  key.resize(FCursor.KeySize());
  return key;
}

bool TCairnCursorFilters::KeyListWanted() const {
  const int64_t used = FCursor.PhysicalRecordsUsed();
  if (FCursor.IsPhysicalNavigation() || FCursor.RangeInEffect() || used <= 0 || FVisibleCount <= 0)
    return false;
  const double percent = static_cast<double>(FVisibleCount) / static_cast<double>(used) * 100.0;
  return percent <= static_cast<double>(FCursor.TableManager()->Engine().FilterIndexThreshhold());
}

void TCairnCursorFilters::SpareFilterKeys() {
  // The buffers of the list go to the room the next list takes its buffers from: a prepared
  // range makes a list of the same size again and again. The room grows to no more buffers
  // than the longest list had, whichever way the lists were made.
  FKeysFromWalk = {};
  const size_t keep = FKeys.size();
  for (std::vector<uint8_t>& Key : FKeys) {
    if (FKeyRoom.size() >= keep) break;
    FKeyRoom.push_back(std::move(Key));
  }
  FKeys.clear();
}

void TCairnCursorFilters::BuildFilterKeyList() {
  if (!FCursor.FiltersInEffect()) return;
  if (KeptKeyListHolds()) {
    FKeyPos = 0;
    return;
  }
  SpareFilterKeys();
  FKeyPos = 0;
  if (!KeyListWanted()) return;
  if (KeyListFromWalkRanges()) {
    FKeyIndexPos = FCursor.IndexPos();
    return;
  }
  auto record = FCursor.CreateRecord();
  int32_t position = 0;
  while (FVisibleBitmap->NextBitSet(position)) {
    if (!ReadScanRecord(position, *record) || record->Status() != RecordStatusInUse) continue;
    FKeys.push_back(FilterKeyOf(record->Data()));
  }
  FKeyIndexPos = FCursor.IndexPos();
  std::sort(FKeys.begin(), FKeys.end(),
            [this](const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
              return FCursor.CompareKeys(A, B, FCursor.KeySize()) < 0;
            });
}

bool TCairnCursorFilters::KeptKeyListHolds() {
  if (FKeysFromWalk.Identity == 0 || FKeysFromWalk.Epoch != FKeptKeysEpoch ||
      MarkOf(*FVisibleBitmap, FKeptKeysEpoch) != FKeysFromWalk ||
      FKeyIndexPos != FCursor.IndexPos() || FKeys.size() != static_cast<size_t>(FVisibleCount) ||
      !KeyListWanted())
    return false;
  const TCairnWalkRanges& walk = WalkRanges();
  if (walk.Empty || walk.Ranges.empty() || FWalkRangesIndexPos != FCursor.IndexPos()) return false;
  const TCairnFilterIndex index(FCursor, FCursor.IndexPos());
  // As the walk it stands for: its lock goes back after it unless held before.
  const bool lockHeld = FCursor.TableReadLocked();
  const bool holds = KeptRangeWalkHolds(FKeptKeysWalk, index, walk.Ranges);
  if (!FCursor.Session().FStrictChangeDetection && !lockHeld)
    FCursor.TableManager()->ReadUnlockTable();
  return holds;
}

bool TCairnCursorFilters::KeyListFromWalkRanges() {
  // Every visible record's key lies within the walk ranges (each is a condition of an active
  // filter on this index): the index holds the list's keys in its own order. Reading the
  // records instead costs a read each, scattered over the table.
  const TCairnWalkRanges& walk = WalkRanges();
  if (walk.Empty || walk.Ranges.empty() || FWalkRangesIndexPos != FCursor.IndexPos()) return false;
  const TCairnFilterIndex index(FCursor, FCursor.IndexPos());
  const size_t size = FCursor.KeySize();
  std::vector<int32_t>& records = FWalkRecords;
  std::vector<uint8_t>& bytes = FWalkKeyBytes;
  // The lock the walk takes goes back after it, as after a filter's scan; one held before it is
  // the caller's to give back.
  const bool lockHeld = FCursor.TableReadLocked();
  if (!KeptRangeWalkHolds(FKeptKeysWalk, index, walk.Ranges)) {
    FKeptKeysWalk.Valid = false;
    ++FKeptKeysEpoch;
    KeyRangesRecords(index, walk.Ranges, records, &bytes);
    if (bytes.size() == records.size() * size) KeepRangeWalk(FKeptKeysWalk, index, walk.Ranges);
  }
  if (!FCursor.Session().FStrictChangeDetection && !lockHeld)
    FCursor.TableManager()->ReadUnlockTable();
  if (bytes.size() != records.size() * size) return false;
  std::vector<std::vector<uint8_t>> keys;
  keys.reserve(static_cast<size_t>(FVisibleCount));
  for (size_t i = 0; i < records.size(); ++i) {
    if (!FVisibleBitmap->BitSet(records[i])) continue;
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(i * size);
    if (FKeyRoom.empty()) {
      keys.emplace_back(first, first + static_cast<std::ptrdiff_t>(size));
      continue;
    }
    keys.push_back(std::move(FKeyRoom.back()));
    FKeyRoom.pop_back();
    keys.back().assign(first, first + static_cast<std::ptrdiff_t>(size));
  }
  // A visible record the walk did not meet (the bitmap older than the index): read them all.
  if (keys.size() != static_cast<size_t>(FVisibleCount)) return false;
  FKeys = std::move(keys);
  if (FKeptKeysWalk.Valid) FKeysFromWalk = MarkOf(*FVisibleBitmap, FKeptKeysEpoch);
  return true;
}

bool TCairnCursorFilters::IsRecordVisible(int32_t RecordNumber) {
  if (FCursor.TableManager() == nullptr || FCursor.PhysicalRecordsUsed() <= 0) return false;
  if (!FCursor.FiltersInEffect() && !FCursor.RangeInEffect()) return true;
  // Physical order alone: a record in use is visible.
  if (FCursor.WalksByStatus()) return FCursor.PhysicalRecordLive(RecordNumber, DirectionNone);
  // Filters in effect while none is active (the filter engine is updating, or the order left
  // physical order since): the bitmap holds the live records, made afresh after a walk by status
  // byte, which keeps none.
  if (!AnyFilterActive() && !FCursor.RangeInEffect()) {
    if (FVisibleBitmap->BitCount() == 0) MarkLiveRecords();
    return FVisibleBitmap->BitSet(RecordNumber);
  }
  auto record = FCursor.CreateRecord();
  if (!ReadScanRecord(RecordNumber, *record)) return false;
  const std::span<const uint8_t> data = record->Data();
  if (record->Status() == RecordStatusDeleted) {
    // Deleted slots are never visible, in physical order least of all.
    if (FCursor.FiltersInEffect()) DeleteRecordFromFilters(RecordNumber);
    return false;
  }
  if (!FCursor.FiltersInEffect()) return RecordInRange(data);
  bool visible = true;
  if (FCursor.RangeInEffect()) {
    FRangeBitmap->SetBitCount(static_cast<int32_t>(FCursor.PhysicalRecordsUsed()));
    if (RecordInRange(data)) {
      FRangeBitmap->SetBit(RecordNumber);
    } else {
      FRangeBitmap->ClearBit(RecordNumber);
      visible = false;
    }
  }
  // Every filter judges, so that each bitmap is current; the visible bit follows them, as the
  // writes keep it (CombineRecordBits).
  const bool wasVisible = FVisibleBitmap->BitSet(RecordNumber);
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive() && !FilterAt(i)->VerifyRecord(RecordNumber, data)) visible = false;
  if (!FCursor.RangeInEffect() && !FUpdating) CombineRecordBits(RecordNumber, wasVisible);
  return visible;
}

bool TCairnCursorFilters::VisibleBitsKnown() const {
  if (FBitsStale || FUpdating) return false;
  if (!FCursor.FiltersInEffect() || FCursor.WalksByStatus() || !AnyFilterActive() ||
      AnyCallbackFilterActive())
    return false;
  return FCursor.FilterBitsCurrent();
}

bool TCairnCursorFilters::FiltersHold(std::span<const uint8_t> RecordBuffer) {
  if (!RecordInRange(RecordBuffer)) return false;
  // A one-key filter since reset: its comparison is as cheap as a key, without the walk ranges.
  const bool oneKey = !FWalkRangesValid && FFilters.size() == 1 && FilterAt(0) == FOneKeyFilter &&
                      FilterAt(0)->FilterTokens() == FOneKeyTree;
  if (!oneKey && !FCursor.IsPhysicalNavigation() && AnyFilterActive() && WalkRanges().Exact) {
    if (FWalkRanges.Empty) return false;
    FHoldKey.resize(TempKeyBufferSize);
    FCursor.GetKeyValues(RecordBuffer, FHoldKey);
    return InWalkRanges(std::span<const uint8_t>(FHoldKey).first(FCursor.KeySize()));
  }
  for (size_t i = 0; i < FFilters.size(); ++i) {
    TCairnFilter& filter = *FilterAt(i);
    if (!filter.IsActive()) continue;
    if (filter.IsCallbackFilter() || filter.FilterTokens() == nullptr) return false;
    if (!filter.TreeHolds(RecordBuffer)) return false;
  }
  return true;
}

// ---- Upkeep after writes

void TCairnCursorFilters::UpdateRecordInFilters(int32_t RecordNumber,
                                                std::span<const uint8_t> RecordBuffer) {
  const int32_t used = static_cast<int32_t>(FCursor.PhysicalRecordsUsed());
  if (FCursor.RangeInEffect()) {
    FRangeBitmap->SetBitCount(used);
    if (RecordInRange(RecordBuffer))
      FRangeBitmap->SetBit(RecordNumber);
    else
      FRangeBitmap->ClearBit(RecordNumber);
  }
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive()) FilterAt(i)->UpdateRecord(RecordNumber, RecordBuffer);
  if (FCursor.IsPhysicalNavigation() && !FCursor.WalksByStatus()) {
    FVisibleBitmap->SetBitCount(used);
    FVisibleBitmap->SetBit(RecordNumber);
  }
}

void TCairnCursorFilters::UpdateFilterKey(int32_t RecordNumber,
                                          std::span<const uint8_t> RecordBuffer,
                                          std::span<const uint8_t> OldRecordBuffer) {
  if (!KeysInUse(FCursor.IndexPos()) && FKeys.empty()) return;
  FKeysFromWalk = {};
  if (!OldRecordBuffer.empty()) RemoveFilterKey(OldRecordBuffer);
  if (!FVisibleBitmap->BitSet(RecordNumber)) return;
  std::vector<uint8_t> key = FilterKeyOf(RecordBuffer);
  const size_t at = KeyLowerBound(key, FCursor.KeySize());
  FKeys.insert(FKeys.begin() + static_cast<std::ptrdiff_t>(at), std::move(key));
}

void TCairnCursorFilters::RemoveFilterKey(std::span<const uint8_t> RecordBuffer) {
  if (FKeys.empty()) return;
  FKeysFromWalk = {};
  std::vector<uint8_t> key = FilterKeyOf(RecordBuffer);
  const size_t at = KeyLowerBound(key, FCursor.KeySize());
  if (at < FKeys.size() && FCursor.CompareKeys(FKeys[at], key, FCursor.KeySize()) == 0)
    FKeys.erase(FKeys.begin() + static_cast<std::ptrdiff_t>(at));
}

void TCairnCursorFilters::DeleteRecordFromFilters(int32_t RecordNumber) {
  if (FCursor.RangeInEffect()) FRangeBitmap->ClearBit(RecordNumber);
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive()) FilterAt(i)->DeleteRecord(RecordNumber);
  if (!FCursor.WalksByStatus()) FVisibleBitmap->ClearBit(RecordNumber);
}

namespace {

// The byte ranges of the record's own non-BLOB columns the tree reads; false when it reads
// anything else (a function may read more than its arguments: the clock, another table, the
// full-text index).
bool CollectFieldBytes(const TCairnExprToken* Node, const TCairnTableManager& Table,
                       std::vector<std::pair<size_t, size_t>>& Ranges) {
  if (Node == nullptr) return true;
  if (Node->TokenType() == etFUNC) return false;
  if (Node->TokenType() == etFIELD) {
    const TCairnFieldDefinition* field = Table.FindFieldDefinition(Node->FieldNumber());
    if (field == nullptr || field->DataType == dtBlob || field->ExpressionField) return false;
    // The has-value byte goes with the value, but for the pseudo fields that have none.
    const bool pseudo =
        field->FieldNum == RecordIDFieldNum || field->FieldNum == RecordHashFieldNum;
    const size_t begin = static_cast<size_t>(field->Offset);
    const size_t end = begin + field->DataSize + (pseudo ? 0 : 1);
    if (std::find(Ranges.begin(), Ranges.end(), std::pair{begin, end}) == Ranges.end())
      Ranges.emplace_back(begin, end);
    return true;
  }
  if (!CollectFieldBytes(Node->LeftExpToken(), Table, Ranges)) return false;
  if (Node->TokenType() != etUNARY && !CollectFieldBytes(Node->RightExpToken(), Table, Ranges))
    return false;
  for (const TCairnExprToken* argument : Node->ArgumentExpTokens())
    if (!CollectFieldBytes(argument, Table, Ranges)) return false;
  return true;
}

}  // namespace

bool TCairnFilter::ReadsOnlySameFields(std::span<const uint8_t> NewImage,
                                       std::span<const uint8_t> OldImage) const {
  // The columns the tree reads are looked up once for the tree and the table's definitions, not
  // for every write.
  const TCairnTableManager& table = *FCursor.TableManager();
  const uint64_t stamp = table.DataFile().DefinitionStamp();
  if (FFieldBytesTree != FFilterTokens || FFieldBytesStamp != stamp) {
    FFieldBytes.clear();
    FReadsOnlyFields = CollectFieldBytes(FFilterTokens, table, FFieldBytes);
    FFieldBytesTree = FFilterTokens;
    FFieldBytesStamp = stamp;
  }
  if (!FReadsOnlyFields) return false;
  for (const auto& [begin, end] : FFieldBytes) {
    if (end > NewImage.size() || end > OldImage.size()) return false;
    if (!std::equal(NewImage.begin() + static_cast<std::ptrdiff_t>(begin),
                    NewImage.begin() + static_cast<std::ptrdiff_t>(end),
                    OldImage.begin() + static_cast<std::ptrdiff_t>(begin)))
      return false;
  }
  return true;
}

bool TCairnCursorFilters::FilterAnswersUnchanged(std::span<const uint8_t> NewImage,
                                                 std::span<const uint8_t> OldImage) const {
  // A range judges the index key, the key list holds it: both are kept up the usual way.
  if (OldImage.empty() || FCursor.RangeInEffect() || !FKeys.empty() || FCursor.WalksByStatus())
    return false;
  bool any = false;
  for (size_t i = 0; i < FFilters.size(); ++i) {
    const TCairnFilter& filter = *FilterAt(i);
    if (!filter.IsActive()) continue;
    if (filter.IsCallbackFilter() || filter.FilterTokens() == nullptr ||
        filter.FilterBitmap() == nullptr || !filter.ReadsOnlySameFields(NewImage, OldImage))
      return false;
    any = true;
  }
  return any;
}

void TCairnCursorFilters::RefreshRangeAndFilterUpdate(int32_t RecordUpdated,
                                                      std::span<const uint8_t> RecordBuffer,
                                                      std::span<const uint8_t> OldRecordBuffer,
                                                      bool AnswersUnchanged) {
  if (FCursor.TableManager() == nullptr || FCursor.IsRemote() || FUpdating) return;
  FCursor.ComputeRangeSequenceNumbers();
  // Cached node bitmaps describe the table before the write; the next activation builds anew.
  FTokenBitmaps.clear();
  if (!FCursor.FiltersInEffect()) return;
  // No active filter reads a field the write changed: every filter answers for the record as it
  // did, and a filter later in the chain was judged on the same answers before it. Its bits, the
  // visible bit and the count stay.
  if (AnswersUnchanged) return;
  const bool hadKeys = !FKeys.empty();
  const bool wasVisible = FVisibleBitmap->BitSet(RecordUpdated);
  UpdateRecordInFilters(RecordUpdated, RecordBuffer);
  CombineRecordBits(RecordUpdated, wasVisible);
  if (hadKeys) UpdateFilterKey(RecordUpdated, RecordBuffer, OldRecordBuffer);
}

void TCairnCursorFilters::RefreshRangeAndFilterDelete(int32_t RecordDeleted,
                                                      std::span<const uint8_t> RecordBuffer) {
  if (FCursor.TableManager() == nullptr || FCursor.IsRemote() || FUpdating) return;
  FCursor.ComputeRangeSequenceNumbers();
  FTokenBitmaps.clear();
  if (!FCursor.FiltersInEffect()) return;
  const bool wasVisible = FVisibleBitmap->BitSet(RecordDeleted);
  DeleteRecordFromFilters(RecordDeleted);
  CombineRecordBits(RecordDeleted, wasVisible, true);
  RemoveFilterKey(RecordBuffer);
}

void TCairnCursorFilters::CombineRecordBits(int32_t RecordNumber, bool WasVisible, bool Deleted) {
  // Only the written record's bits changed: its visible bit and the count follow from the
  // filters' bits at that record alone, where the visible bitmap is the AND of the filters'.
  // The other forms (a walk by status byte, a range, no active filter) are combined whole.
  if (FCursor.TableManager() == nullptr || FCursor.WalksByStatus() || FCursor.RangeInEffect() ||
      !AnyFilterActive() || FCursor.PhysicalRecordsUsed() <= 0 ||
      RecordNumber > static_cast<int32_t>(std::min<int64_t>(FCursor.PhysicalRecordsUsed(),
                                                           INT32_MAX))) {
    CombineFilterBitmaps();
    return;
  }
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive() && FilterAt(i)->FilterBitmap() == nullptr) {
      CombineFilterBitmaps();
      return;
    }
  FVisibleBitmap->SetBitCount(static_cast<int32_t>(FCursor.PhysicalRecordsUsed()));
  // A deleted record's bits went with it (DeleteRecordFromFilters), its visible bit among them.
  bool visible = !Deleted;
  for (size_t i = 0; i < FFilters.size() && visible; ++i)
    if (FilterAt(i)->IsActive()) visible = FilterAt(i)->FilterBitmap()->BitSet(RecordNumber);
  if (visible)
    FVisibleBitmap->SetBit(RecordNumber);
  else if (!Deleted)
    FVisibleBitmap->ClearBit(RecordNumber);
  if (visible != WasVisible) FVisibleCount += visible ? 1 : -1;
}

// ---- Record scans

TCairnScanRuns::TCairnScanRuns(TCairnCursor& Cursor, size_t MaxBytes) : FCursor(Cursor) {
  // Records as the cursor reads them: its own layout (no field mapping), from its own table's
  // file (no cached updates), local.
  TCairnTableManager* table = Cursor.TableManager();
  if (table == nullptr || Cursor.IsRemote() || Cursor.CachedUpdates()) return;
  TCairnDataFile& data = table->DataFile();
  const uint32_t size = data.IOBlockSize();
  if (size == 0 || Cursor.RecordSize() != size) return;
  FData = &data;
  FRunBlocks = static_cast<uint32_t>(std::clamp<size_t>(MaxBytes / size, 1, UINT32_MAX));
  FEncrypted = data.IsEncrypted();
}

std::span<const uint8_t> TCairnScanRuns::OtherImage(int32_t RecordNumber, int32_t Last) {
  if (FData == nullptr || RecordNumber < 1) return {};
  const auto number = static_cast<uint32_t>(RecordNumber);
  // Runs read before a write or a change another session made hold nothing any more.
  if (number >= FAskedEnd || number < FAskedFirst || (!FGaveUp && !FImages.Current(*FData))) {
    // The next run: from the record to Last, at most FRunBlocks. A change another session made
    // frees the caches and is met by the run's own check; the run is then read again once, and
    // left to the records' own reads when the table changes once more.
    const uint32_t want =
        std::min<uint32_t>(FRunBlocks, static_cast<uint32_t>(std::max(Last, RecordNumber)) -
                                           number + 1);
    FAskedFirst = number;
    FAskedEnd = number + want;
    FGaveUp = !FData->ReadRunThrough(&FCursor, number, want, FImages) &&
              !FData->ReadRunThrough(&FCursor, number, want, FImages);
    if (FGaveUp) FImages.Clear();
  }
  std::span<const uint8_t> image = FImages.FindInRun(*FData, number);
  if (image.empty()) return image;
  if (FEncrypted) {
    FCopy.assign(image.begin(), image.end());
    FData->DecipherUnit(FCopy);
    image = FCopy;
  }
  // A record in use holds its own number, as the cache hands it out (TCairnDataFile::PinRecord).
  if (image.size() < RecordHeaderSize || image[RecordHeaderOffsets::Status] == RecordStatusDeleted ||
      GetI32LE(image, RecordHeaderOffsets::Number) == RecordNumber)
    return image;
  if (!FEncrypted) FCopy.assign(image.begin(), image.end());
  PutI32LE(FCopy, RecordHeaderOffsets::Number, RecordNumber);
  return FCopy;
}

bool TCairnCursorFilters::ReadScanRecord(int32_t RecordNumber, TCairnRecord& Record) {
  if (FCursor.GetRecord(RecordNumber, true, false, Record, DirectionForward)) return true;
  return FCursor.GetRecord(RecordNumber, true, false, Record, DirectionForward);
}

// Inline: both scans ask it for every record.
inline bool TCairnCursorFilters::JudgeScanRecord(int32_t Position, int32_t Last,
                                                 TCairnScanRuns* Runs, TCairnRecord& Record,
                                                 const TRecordTest& Holds) {
  auto live = [&] {
    return ReadScanRecord(Position, Record) && Record.Status() == RecordStatusInUse;
  };
  std::span<const uint8_t> data = Runs != nullptr ? Runs->Image(Position, Last)
                                                  : std::span<const uint8_t>();
  bool keep = false;
  if (!data.empty()) {
    keep = data[RecordHeaderOffsets::Status] == RecordStatusInUse;
  } else {
    keep = live();
    data = Record.Data();
  }
  if (!keep || !Holds) return keep;
  try {
    return Holds(Position, data);
  } catch (const ECairnEngineError& E) {
    if (E.ErrorCode() != CAIRN_KEYORRECDELETED) throw;
    // The record changed under the scan: judge it once more as it is now, and drop it only when
    // it is gone.
    return live() && Holds(Position, Record.Data());
  }
}

bool TCairnCursorFilters::ScanThroughCache() const {
  // A table that fits in half the cache is read through it: filed there once, its records are
  // found again without a read (or a read lock) when the scan comes back, as a join's target is
  // scanned for every row of the tables before it. The runs, which end with each batch, serve
  // the tables the cache cannot keep.
  const TCairnTableManager* table = FCursor.TableManager();
  if (table == nullptr) return false;
  const TCairnDataFile& data = table->DataFile();
  return data.IOBlocksUsed() <= static_cast<uint32_t>(std::max(1, data.BufferCapacity() / 2));
}

void TCairnCursorFilters::ScanBitmap(TCairnSparseBitmap& Bitmap, int32_t ToVisit,
                                     const TRecordTest& Holds) {
  TCairnTableManager& table = *FCursor.TableManager();
  const int32_t maxReadLocks = std::max<int32_t>(1, table.Engine().MaxReadLockCount());
  const int32_t batch = std::max(1, ToVisit / maxReadLocks);
  const bool strict = FCursor.Session().FStrictChangeDetection;
  auto record = FCursor.CreateRecord();
  // A bitmap that names a good part of the table reads its records in runs, as a scan of every
  // record does; a thin one reads those it names.
  const int32_t count = Bitmap.BitCount();
  std::optional<TCairnScanRuns> runs;
  if (count > 0 && int64_t{ToVisit} * 8 >= count && !ScanThroughCache()) runs.emplace(FCursor);
  int32_t inBatch = 0;
  int32_t position = 0;
  while (Bitmap.NextBitSet(position)) {
    if (!JudgeScanRecord(position, count, runs ? &*runs : nullptr, *record, Holds))
      Bitmap.ClearBit(position);
    if (++inBatch >= batch) {
      inBatch = 0;
      if (!strict) table.ReadUnlockTable();
    }
  }
  if (!strict) table.ReadUnlockTable();
}

void TCairnCursorFilters::ScanAllRecords(TCairnSparseBitmap& Bitmap, const TRecordTest& Holds,
                                         std::vector<int32_t>* Held) {
  // ScanBitmap over a bitmap with every bit set, without its walk: the positions are counted
  // off, and the records that hold are set afterwards, neighbours together. The records are read
  // in runs of the file (TCairnScanRuns) and judged where they lie; one the run does not hold
  // (cached, changed by this session, past what is written) is read as every record is.
  TCairnTableManager& table = *FCursor.TableManager();
  const int32_t count = Bitmap.BitCount();
  const int32_t maxReadLocks = std::max<int32_t>(1, table.Engine().MaxReadLockCount());
  const int32_t batch = std::max(1, count / maxReadLocks);
  const bool strict = FCursor.Session().FStrictChangeDetection;
  auto record = FCursor.CreateRecord();
  std::optional<TCairnScanRuns> runs;
  if (!ScanThroughCache()) runs.emplace(FCursor);
  std::vector<int32_t> kept;
  int32_t inBatch = 0;
  int32_t position = 0;
  Bitmap.ClearBits();
  try {
    for (position = 1; position <= count; ++position) {
      // A run ends with the batch, so that each is read under the read lock its batch takes.
      if (JudgeScanRecord(position, std::min(count, position + (batch - inBatch) - 1),
                          runs ? &*runs : nullptr, *record, Holds))
        kept.push_back(position);
      if (++inBatch >= batch) {
        inBatch = 0;
        if (!strict) table.ReadUnlockTable();
      }
    }
  } catch (...) {
    // The bits as the walk leaves them when a record fails: those not yet judged stay set.
    for (; position <= count; ++position) kept.push_back(position);
    Bitmap.SetListedBits(kept);
    throw;
  }
  if (!strict) table.ReadUnlockTable();
  Bitmap.SetListedBits(kept);
  if (Held != nullptr) *Held = std::move(kept);
}

void TCairnCursorFilters::ScanRecords(TCairnSparseBitmap& Bitmap, TCairnFilter& Filter,
                                      bool UpperAnd) {
  if (FCursor.TableManager() == nullptr) return;
  auto holds = [&](int32_t RecordNumber, std::span<const uint8_t> Data) {
    return Filter.EvaluateRecord(Bitmap, RecordNumber, Data);
  };
  if (!UpperAnd) {
    ScanAllRecords(Bitmap, holds);
    return;
  }
  ScanBitmap(Bitmap, Bitmap.TotalBitsSet(), holds);
}

void TCairnCursorFilters::MarkLiveRecords() {
  FVisibleBitmap->SetBitCount(static_cast<int32_t>(FCursor.PhysicalRecordsUsed()));
  FVisibleBitmap->SetBits();
  ClearDeletedRecords(*FVisibleBitmap);
}

void TCairnCursorFilters::ClearDeletedRecords(TCairnSparseBitmap& Bitmap) {
  if (FCursor.TableManager() == nullptr) return;
  ScanBitmap(Bitmap, Bitmap.TotalBitsSet(), {});
}

// ---- The field reader of filter expressions

TCairnFieldValueCallback TCairnCursorFilters::FilterFieldReader() {
  return [this](TCairnBaseObject*, std::span<const uint8_t> RecordBuffer, TCairnExprToken& Node) {
    EvaluateFilterField(RecordBuffer, Node);
  };
}

TCairnFieldPlacer TCairnCursorFilters::CompiledFieldPlacer() const {
  return [this](const TCairnExprToken& FieldToken, TCairnCompiledFieldPlace& Place) {
    const TCairnTableManager* table = FCursor.TableManager();
    const TCairnFieldDefinition* field =
        table != nullptr ? table->FindFieldDefinition(FieldToken.FieldNumber()) : nullptr;
    // RecordID and RecordHash have no has-value byte; a node of another type than its column's
    // reads the column's bytes in its own type: both stay with the tree walk.
    if (field == nullptr || field->FieldNum == RecordIDFieldNum ||
        field->FieldNum == RecordHashFieldNum || field->DataType != FieldToken.DataType() ||
        field->DataSize != FixedDataTypeSize(field->DataType))
      return false;
    Place.FlagOffset = field->Offset;
    Place.ValueOffset = field->Offset + 1;
    Place.DataType = field->DataType;
    return true;
  };
}

void TCairnCursorFilters::EvaluateFilterField(std::span<const uint8_t> RecordBuffer,
                                              TCairnExprToken& FieldToken) {
  if (FieldToken.DataSource() == nullptr) FieldToken.SetDataSource(FunctionDataSource());
  const TCairnTableManager* table = FCursor.TableManager();
  const TCairnFieldDefinition* field =
      table != nullptr ? table->FindFieldDefinition(FieldToken.FieldNumber()) : nullptr;
  if (field == nullptr) FCursor.RaiseCursorError(CAIRN_INVALIDFILTER, FieldToken.FieldName());
  // RecordID and RecordHash have no has-value byte: their bytes lie at their offset and are
  // never blank.
  const bool pseudo = field->FieldNum == RecordIDFieldNum || field->FieldNum == RecordHashFieldNum;
  const size_t valueOffset = static_cast<size_t>(field->Offset) + (pseudo ? 0 : 1);
  if (valueOffset + field->DataSize > RecordBuffer.size())
    FCursor.RaiseCursorError(CAIRN_INVALIDFILTER, FieldToken.FieldName());
  if (pseudo) {
    const uint8_t* value = RecordBuffer.data() + valueOffset;
    if (field->DataType == dtString) {
      const size_t length = strnlen(reinterpret_cast<const char*>(value), field->DataSize);
      FieldToken.SetStringValue(std::string_view(reinterpret_cast<const char*>(value), length));
    } else {
      FieldToken.SetDataSize(field->DataSize);
      std::memcpy(FieldToken.Value(), value, field->DataSize);
    }
    FieldToken.SetIsNull(false);
    return;
  }
  FCursor.ReadFieldIntoExprToken(*field, field->FieldNum, true, false, RecordBuffer, FieldToken);
}

namespace {

// The cursor as the expression functions see it; it answers nothing else (LASTAUTOINC is a
// query source table's).
class TCursorFunctionSource : public TCairnBaseObject, public TCairnFunctionDataSource {
 public:
  explicit TCursorFunctionSource(TCairnCursor& Cursor) : FCursor(Cursor) {}
  bool TextSearch(uint16_t FieldNum, std::string_view FieldName, std::string_view ColumnText,
                  std::string_view SearchText) override {
    return FCursor.TextSearch(FieldNum, FieldName, SearchText, ColumnText);
  }
  int32_t TextOccurs(uint16_t FieldNum, std::string_view FieldName, std::string_view ColumnText,
                     std::string_view SearchText) override {
    const int64_t count = FCursor.TextOccurs(FieldNum, FieldName, SearchText, ColumnText);
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
  }

 private:
  TCairnCursor& FCursor;
};

}  // namespace

TCairnBaseObject* TCairnCursorFilters::FunctionDataSource() {
  if (!FFunctionDataSource) FFunctionDataSource = std::make_unique<TCursorFunctionSource>(FCursor);
  return FFunctionDataSource.get();
}

// ---- The key list

size_t TCairnCursorFilters::KeyLowerBound(std::span<const uint8_t> Key,
                                          uint32_t CompareLength) const {
  auto at = std::lower_bound(
      FKeys.begin(), FKeys.end(), Key,
      [this, CompareLength](const std::vector<uint8_t>& Entry, std::span<const uint8_t> Wanted) {
        return FCursor.CompareKeys(Entry, Wanted, CompareLength) < 0;
      });
  return static_cast<size_t>(at - FKeys.begin());
}

}  // namespace cairn

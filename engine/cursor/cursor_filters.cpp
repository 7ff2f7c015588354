// Which records of a cursor are visible: up to 64 filters, each with the bitmap of the records that
// pass it, intersected with the range into the bitmap of visible records and its count. When few
// records stay visible on an index order, their keys are kept in a sorted list that navigation
// walks instead of the tree. The bitmaps follow every append, change and delete.

#include <algorithm>
#include <cstring>

#include "engine/support/os_layer.h"
#include "engine/support/utils.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/record_values.h"
#include "engine/storage/remote_session.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_functions.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_verifier.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"

namespace cairn {

namespace {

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

}  // namespace

// ---- TCairnFilter

TCairnFilter::TCairnFilter(TCairnCursor& Owner, std::string_view Expression,
                           TCairnExprToken* NextToken, bool FreeTokens, bool UseExisting,
                           bool CalculateCosts, TCairnFilterEvent FilterHandler)
    : FCursor(Owner), FUseExistingBitmaps(UseExisting) {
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
  if (!Owner.IsRemote()) FFilterBitmap = std::make_unique<TCairnSparseBitmap>();
}

TCairnFilter::~TCairnFilter() {
  // Cached node bitmaps are keyed by node: none may outlive the tree.
  FCursor.DropTokenBitmaps(FFilterTokens);
  if (FFreeFilterTokens) FreeExprTokens(FFilterTokens);
  FIsActive = false;
  FOptimizeLevel = olNone;
}

void TCairnFilter::SetOptimizeLevel() {
  FRewritten = false;
  if (FIsCallbackFilter || FFilterTokens == nullptr) {
    FOptimizeLevel = olNone;
    return;
  }
  FOptimizeLevel = FCursor.GetExpressionOptimizeLevel(FFilterTokens, FCosts);
  FRewritten = FCursor.RewriteExpression(FFilterTokens, FCosts);
  if (FRewritten) FOptimizeLevel = FCursor.GetExpressionOptimizeLevel(FFilterTokens, FCosts);
}

void TCairnFilter::Update(bool UpperAnd) {
  if (!FFilterBitmap) return;
  if (FIsCallbackFilter || FFilterTokens == nullptr) {
    FCursor.ScanRecords(*FFilterBitmap, *this, UpperAnd);
    return;
  }
  // The tree's bitmap comes from the indexes where it can, else from reading only the records
  // still in the mask.
  FCursor.BuildTokenBitmap(*FFilterTokens, UpperAnd ? FFilterBitmap.get() : nullptr);
  const TCairnSparseBitmap* tree = FCursor.TokenBitmap(*FFilterTokens);
  const int32_t bitCount = FFilterBitmap->BitCount();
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
  FCursor.DropTokenBitmaps(FFilterTokens);
}

bool TCairnFilter::EvaluateRecord(TCairnSparseBitmap& Bitmap, int32_t RecordNumber,
                                  std::span<const uint8_t> RecordBuffer) {
  bool passes = false;
  if (FIsCallbackFilter) {
    passes = FOnFilter && FOnFilter(FCursor, FCursor.RecordSize(), RecordBuffer, RecordNumber);
  } else if (FFilterTokens != nullptr) {
    EvaluateExprTokens(FFilterTokens, RecordBuffer, FCursor.LocaleID(), FCursor.FilterFieldReader(),
                       &FCursor);
    passes = !FFilterTokens->IsNull() && FFilterTokens->WordValue() != 0;
  }
  if (!passes) Bitmap.ClearBit(RecordNumber);
  return passes;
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

bool TCairnFilter::ResetFilterConstant(TCairnExprToken& Node,
                                       std::span<const uint8_t> RecordBuffer,
                                       const TCairnFieldValueCallback& FieldEvaluationHandler,
                                       uint32_t LocaleID, bool ForceReset) {
  TCairnExprToken* source = Node.ParamExpToken();
  if (source == nullptr) return ForceReset;
  EvaluateExprTokens(source, RecordBuffer, LocaleID, FieldEvaluationHandler, nullptr);
  // The value in the constant's own type, as the folding made it in the first place.
  TCairnExprTree folded(FoldConstantExpression(Node, *source, RecordBuffer, LocaleID,
                                               FieldEvaluationHandler, nullptr));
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
                                     uint32_t LocaleID, bool ForceReset, int32_t Depth) {
  if (Node == nullptr) return false;
  if (Depth > MaxEvaluateDepth) FCursor.RaiseCursorError(CAIRN_INVALIDFILTER);
  bool changed = ForceReset;
  switch (Node->TokenType()) {
    case etCONST:
      changed = ResetFilterConstant(*Node, RecordBuffer, FieldEvaluationHandler, LocaleID,
                                    ForceReset);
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
      const bool right = ResetFilterTokens(Node->RightExpToken(), RecordBuffer,
                                           FieldEvaluationHandler, LocaleID, ForceReset || left,
                                           Depth + 1);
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
  if (FIsCallbackFilter || FFilterTokens == nullptr) return ForceReset;
  const bool changed = ResetFilterTokens(FFilterTokens, RecordBuffer, FieldEvaluationHandler,
                                         LocaleID, ForceReset, 0);
  // A changed constant changes every node above it; dropping the whole tree's bitmaps is the
  // safe superset.
  if (changed) FCursor.DropTokenBitmaps(FFilterTokens);
  return changed;
}

// ---- Cursor: adding, finding and dropping filters

TCairnFilter* TCairnCursor::FilterAt(size_t Index) const {
  return static_cast<TCairnFilter*>(FFilters[Index].get());
}

TCairnExprToken* TCairnCursor::ParseFilterExpression(std::string_view FilterExpr) {
  TCairnExprParser& parser = *FFilterExpressionParser;
  parser.SetErrorCode(CAIRN_INVALIDFILTER);
  parser.SetErrorDBName(ProperDatabaseName());
  parser.SetErrorTableName(ProperTableName());
  parser.SetErrorContext("filter expression");
  parser.SetExpression(FilterExpr, 1, 1);
  parser.NextToken();
  TCairnExprTree tree(parser.ParseExpression1(ParseOption(pmAllowExtPredicates)));
  if (!parser.CheckToken(tkEndOfText)) parser.InvalidExpressionError(false);
  return tree.release();
}

bool TCairnCursor::FindFilterField(TCairnExprToken& ExpToken) {
  const TCairnFieldDefinition* field = nullptr;
  if (FTableManager != nullptr) {
    field = FTableManager->DataFile().GetFieldDefinitionByName(ExpToken.FieldName());
  } else {
    // A remote cursor knows the fields the server sent.
    for (int32_t i = 1; i <= FFieldCount && field == nullptr; ++i) {
      const TCairnFieldDefinition* candidate = GetFieldDefinition(i);
      if (candidate != nullptr && CompareTextNoCase(candidate->FieldName, ExpToken.FieldName()) == 0)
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

void TCairnCursor::VerifyFilterExpression(TCairnExprToken* Expression) {
  RURADIREdorUrederov& verifier = *FFilterExpressionVerifier;
  verifier.SetErrorCode(CAIRN_INVALIDFILTER);
  verifier.SetErrorDBName(ProperDatabaseName());
  verifier.SetErrorTableName(ProperTableName());
  verifier.SetErrorContext("filter expression");
  verifier.SetOnVerifyField([this](TCairnExprToken& Node) { return FindFilterField(Node); });
  // Unknown types allowed: a NULL literal (IS NULL, IS NOT NULL) has no type of its own.
  verifier.VerifyExpression(Expression, true, true, false);
  if (Expression->DataType() != dtBoolean)
    RaiseExprError(CAIRN_INVALIDFILTER, ProperDatabaseName(), ProperTableName(),
                   "filter expression must be a boolean expression", Expression->Line(),
                   Expression->Column());
}

void TCairnCursor::NormalizeFilterComparison(TCairnExprToken* Expression) {
  TCairnExprToken* node = Expression;
  for (int32_t depth = 0; node != nullptr && node->TokenType() == etUNARY &&
                          depth < MaxEvaluateDepth;
       ++depth)
    node = node->LeftExpToken();
  if (node == nullptr || node->TokenType() != etBINARY ||
      !IsComparisonOperator(node->TokenOperator()))
    return;
  if (!ExprReferencesFields(node->LeftExpToken()) && ExprReferencesFields(node->RightExpToken()))
    ReverseComparison(node);
}

int32_t TCairnCursor::NewFilterHandle() const {
  for (int32_t handle = 1; handle <= MaxCursorFilters; ++handle) {
    bool used = false;
    for (const auto& filter : FFilters)
      if (static_cast<const TCairnFilter*>(filter.get())->Handle() == handle) used = true;
    if (!used) return handle;
  }
  RaiseCursorError(CAIRN_INTERNALLIMIT);
}

void TCairnCursor::AddToFilterList(std::unique_ptr<TCairnFilter> Filter) {
  // Filters that cannot start from the others' bitmaps go first, so that those that can only
  // judge the records still left.
  auto at = FFilters.end();
  if (!Filter->UseExistingBitmaps()) {
    at = std::find_if(FFilters.begin(), FFilters.end(), [](const auto& F) {
      return static_cast<const TCairnFilter*>(F.get())->UseExistingBitmaps();
    });
  }
  FFilters.insert(at, std::move(Filter));
}

void TCairnCursor::AddFilter(std::string_view FilterExpr, TCairnExprToken* NextToken,
                             bool FreeTokens, TCairnFilterEvent FilterHandler, bool UseExisting,
                             bool CalculateCosts, bool CaseInsensitive, bool NoPartialMatch,
                             int32_t& FilterHandle) {
  FilterHandle = 0;
  // A tree handed over with FreeTokens is ours from here on, also when the add fails.
  TCairnExprTree ownedTree(FilterExpr.empty() && FreeTokens ? NextToken : nullptr);
  if (static_cast<int32_t>(FFilters.size()) >= MaxCursorFilters)
    RaiseCursorError(CAIRN_INTERNALLIMIT);
  TCairnExprToken* tree = NextToken;
  bool freeTokens = FreeTokens;
  if (!FilterExpr.empty()) {
    TCairnExprTree parsed(ParseFilterExpression(FilterExpr));
    VerifyFilterExpression(parsed.get());
    NormalizeFilterComparison(parsed.get());
    ownedTree.reset(OptimizeExprTokens(parsed.get(), LocaleID(), CaseInsensitive, NoPartialMatch,
                                       FilterFieldReader(), this));
    if (!ownedTree) RaiseExprError(CAIRN_INVALIDFILTER, ProperDatabaseName(), ProperTableName(),
                                   "invalid filter specified", 1, 1);
    tree = ownedTree.get();
    freeTokens = true;
  } else if (tree == nullptr && !FilterHandler) {
    RaiseExprError(CAIRN_INVALIDFILTER, ProperDatabaseName(), ProperTableName(),
                   "invalid filter specified", 1, 1);
  }
  if (IsRemote() && tree == nullptr) FOnFilter = FilterHandler;
  auto filter = std::make_unique<TCairnFilter>(*this, FilterExpr, tree, freeTokens, UseExisting,
                                               CalculateCosts, std::move(FilterHandler));
  ownedTree.release();  // the filter owns it now
  if (IsRemote()) {
    AddRemoteFilter(*filter, FreeTokens, UseExisting);
  } else if (FTableManager != nullptr) {
    TakeReadAccess();
    try {
      filter->SetOptimizeLevel();
    } catch (...) {
      ReleaseReadAccess();
      throw;
    }
    ReleaseReadAccess();
  }
  filter->SetHandle(NewFilterHandle());
  FilterHandle = filter->Handle();
  AddToFilterList(std::move(filter));
}

TCairnFilter* TCairnCursor::FindFilter(int32_t FilterHandle) const {
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->Handle() == FilterHandle) return FilterAt(i);
  RaiseCursorError(CAIRN_NOSUCHFILTER);
}

void TCairnCursor::UpdateFiltersInEffect() {
  bool active = IsPhysicalNavigation();
  for (size_t i = 0; i < FFilters.size() && !active; ++i) active = FilterAt(i)->IsActive();
  FFiltersInEffect = active;
}

void TCairnCursor::RefreshAfterFilterChange() {
  // A remote cursor's bitmaps live on the server; its reply already brought the new position.
  if (FTableManager == nullptr || IsRemote()) return;
  ComputeSequenceBounds();
  RebuildPhysicalBitmap();
  CombineFilterBitmaps();
  BuildFilterKeyList();
  RepositionCurrentRecord();
}

void TCairnCursor::ActivateFilter(int32_t FilterHandle) {
  TCairnFilter* one = FilterHandle == 0 ? nullptr : FindFilter(FilterHandle);
  if (one != nullptr)
    one->Activate();
  else
    for (size_t i = 0; i < FFilters.size(); ++i) FilterAt(i)->Activate();
  UpdateFiltersInEffect();
  if (IsRemote()) {
    RemoteFilterRequest(750, one);
    return;
  }
  if (FTableManager == nullptr) return;
  TakeReadAccess();
  try {
    ComputeSequenceBounds();
    const uint32_t start = TickCount();
    {
      TFlagGuard updating(FRangeFilterUpdating);
      if (one != nullptr) {
        FFilterBitmap->SetBitCount(static_cast<int32_t>(PhysicalRecordsUsed()));
        if (FRangeInEffect) BuildRangeBitmap();
        UpdateFilter(*one);
      } else {
        UpdateAllFilters();
      }
    }
    const uint32_t stop = TickCount();
    FFilterExecutionTime = stop < start ? 0.0 : (stop - start) / 1000.0;
    CombineFilterBitmaps();
    BuildFilterKeyList();
    RepositionCurrentRecord();
  } catch (...) {
    ReleaseReadAccess();
    throw;
  }
  ReleaseReadAccess();
}

void TCairnCursor::DeactivateFilter(int32_t FilterHandle) {
  if (FilterHandle == 0)
    for (size_t i = 0; i < FFilters.size(); ++i) FilterAt(i)->Deactivate();
  else
    FindFilter(FilterHandle)->Deactivate();
  UpdateFiltersInEffect();
  if (IsRemote()) {
    RemoteFilterRequest(760, FilterHandle == 0 ? nullptr : FindFilter(FilterHandle));
    return;
  }
  RefreshAfterFilterChange();
}

void TCairnCursor::DropFilter(int32_t FilterHandle, bool NoRemoteCall) {
  if (IsRemote() && !NoRemoteCall)
    RemoteFilterRequest(740, FilterHandle == 0 ? nullptr : FindFilter(FilterHandle));
  if (FilterHandle == 0) {
    FFilters.clear();
  } else {
    TCairnFilter* filter = FindFilter(FilterHandle);
    FFilters.erase(std::find_if(FFilters.begin(), FFilters.end(),
                                [filter](const auto& F) { return F.get() == filter; }));
  }
  UpdateFiltersInEffect();
  RefreshAfterFilterChange();
}

void TCairnCursor::AddRemoteFilter(TCairnFilter& Filter, bool FreeTokens, bool UseExisting) {
  // Servers before 4.11 read one more byte after the flags.
  const bool extraByte = RemoteEngineVersion() < 41100;
  if (Filter.IsCallbackFilter()) {
    // The server judges each record by calling back into the cursor's filter handler.
    RemoteRequest(
        730, rrNotRepeatable,
        [&](TCairnRequestBuilder& R) {
          R.PackInt32(FRemoteID);
          R.PackBoolean(UseExisting);
          if (extraByte) R.PackByte(0);
        },
        [&](TCairnReplyReader& R) { Filter.SetRemoteID(R.UnpackInt32()); });
    return;
  }
  // Servers up to 4.05 number the node kinds the old way; the filter's own tree stays as it is.
  TCairnExprTree sent(CopyExprTokens(Filter.FilterTokens()));
  if (RemoteEngineVersion() <= 40500) DowngradeExprTokenTypes(sent.get());
  std::vector<uint8_t> packed;
  const int32_t size = PackExprTokens(sent.get(), packed);
  RemoteRequest(
      720, rrNotRepeatable,
      [&](TCairnRequestBuilder& R) {
        R.PackInt32(FRemoteID);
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

void TCairnCursor::RemoteFilterRequest(uint16_t RequestCode, const TCairnFilter* Filter) {
  RemoteRequest(
      RequestCode, rrByRequestCode,
      [&](TCairnRequestBuilder& R) {
        R.PackInt32(FRemoteID);
        R.Pack(BookmarkBuffer());
        R.PackBoolean(FBOF);
        R.PackBoolean(FEOF);
        R.PackInt32(Filter == nullptr ? 0 : Filter->RemoteID());
      },
      [&](TCairnReplyReader& R) {
        // From 4.06 the server says how long the activation took.
        if (RequestCode == 750 && RemoteEngineVersion() >= 40600) {
          const double seconds = R.UnpackDouble();
          FFilterExecutionTime = seconds >= 0 ? seconds : 0;
        }
        UnpackCursorInfo(R);
      });
}

void TCairnCursor::ResetFilter(int32_t FilterHandle, std::span<const uint8_t> RecordBuffer,
                               const TCairnFieldValueCallback& FieldEvaluationHandler,
                               uint32_t LocaleID, bool ForceReset) {
  TCairnFilter* filter = FindFilter(FilterHandle);
  if (FTableManager == nullptr) return;
  TakeReadAccess();
  try {
    const bool changed =
        filter->ResetFilterExpression(RecordBuffer, FieldEvaluationHandler, LocaleID, ForceReset);
    UpdateFiltersInEffect();
    if (changed) {
      ComputeSequenceBounds();
      {
        TFlagGuard updating(FRangeFilterUpdating);
        FFilterBitmap->SetBitCount(static_cast<int32_t>(PhysicalRecordsUsed()));
        if (FRangeInEffect) BuildRangeBitmap();
        UpdateFilter(*filter);
      }
      CombineFilterBitmaps();
      BuildFilterKeyList();
      RepositionCurrentRecord();
    }
  } catch (...) {
    ReleaseReadAccess();
    throw;
  }
  ReleaseReadAccess();
}

void TCairnCursor::SetFilterEventHandlers(const TCairnFilterEvent& FilterHandler) {
  if (IsRemote()) FOnFilter = FilterHandler;
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsCallbackFilter()) FilterAt(i)->SetOnFilter(FilterHandler);
}

TCairnOptimizeLevel TCairnCursor::FilterOptimizeLevel() const {
  if (FFilters.empty()) return olNone;
  TCairnOptimizeLevel level = FilterAt(0)->OptimizeLevel();
  for (size_t i = 1; i < FFilters.size(); ++i)
    level = EvaluateAndOptimizeLevels(level, FilterAt(i)->OptimizeLevel());
  return level;
}

bool TCairnCursor::AnyCallbackFilterActive() const {
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive() && FilterAt(i)->IsCallbackFilter()) return true;
  return false;
}

// ---- Bitmaps

void TCairnCursor::ComputeSequenceBounds() {
  // The whole index without a range; a range's first and last sequence numbers with one.
  ComputeRangeSequenceNumbers();
}

void TCairnCursor::RefreshRangeAndFilters() {
  if (FTableManager == nullptr || IsRemote() || FRangeFilterUpdating) return;
  TFlagGuard updating(FRangeFilterUpdating);
  UpdateFiltersInEffect();
  ComputeSequenceBounds();
  // Inactive filters too: their cached node bitmaps would come back on their next activation.
  FTokenBitmaps.clear();
  if (!FFiltersInEffect) {
    FFilterKeys.clear();
    return;
  }
  ResetActiveFilters();
  UpdateAllFilters();
  RebuildPhysicalBitmap();
  CombineFilterBitmaps();
  BuildFilterKeyList();
}

void TCairnCursor::ResetActiveFilters() {
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive()) FilterAt(i)->Reset();
}

void TCairnCursor::UpdateAllFilters() {
  const int32_t used = static_cast<int32_t>(PhysicalRecordsUsed());
  if (!FFiltersInEffect || used <= 0) return;
  FFilterBitmap->SetBitCount(used);
  if (FRangeInEffect) BuildRangeBitmap();
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive()) UpdateFilter(*FilterAt(i));
}

void TCairnCursor::UpdateFilter(TCairnFilter& Filter) {
  TCairnSparseBitmap* bitmap = Filter.FilterBitmap();
  if (bitmap == nullptr) return;
  const int32_t used = static_cast<int32_t>(PhysicalRecordsUsed());
  bool upperAnd = false;
  if (FRangeInEffect) {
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

bool TCairnCursor::RecordInRange(std::span<const uint8_t> RecordBuffer) const {
  if (!FRangeInEffect) return true;
  std::vector<uint8_t> key = FilterKeyOf(RecordBuffer);
  return InRange(key);
}

void TCairnCursor::BuildRangeBitmap() {
  FRangeBitmap->ClearBits();
  FRangeBitmap->SetBitCount(FFilterBitmap->BitCount());
  if (CompareKeys(FBeginBuffer, FEndBuffer, KeySize()) > 0) return;  // an empty range
  SetBitsForKeyRange(std::span<const uint8_t>(FBeginBuffer).first(KeySize()),
                     std::span<const uint8_t>(FEndBuffer).first(KeySize()), *FRangeBitmap);
}

void TCairnCursor::RebuildPhysicalBitmap() {
  // Physical order without active filters: every live record, never a deleted slot.
  if (!IsPhysicalNavigation() || FTableManager == nullptr) return;
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive()) return;
  FFilterBitmap->SetBitCount(static_cast<int32_t>(PhysicalRecordsUsed()));
  FFilterBitmap->SetBits();
  ClearDeletedRecords(*FFilterBitmap);
}

void TCairnCursor::CombineFilterBitmaps() {
  if (!FFiltersInEffect || FTableManager == nullptr) return;
  const int32_t used = static_cast<int32_t>(PhysicalRecordsUsed());
  FFilterBitmap->SetBitCount(used);
  if (used <= 0) {
    FFilterBitmap->ClearBits();
    FFilterRecordCount = 0;
    return;
  }
  bool anyActive = false;
  for (size_t i = 0; i < FFilters.size(); ++i) anyActive = anyActive || FilterAt(i)->IsActive();
  if (FRangeInEffect) {
    FFilterBitmap->Assign(*FRangeBitmap);
    FFilterBitmap->SetBitCount(used);
  } else if (anyActive) {
    bool first = true;
    for (size_t i = 0; i < FFilters.size(); ++i) {
      if (!FilterAt(i)->IsActive()) continue;
      if (first) {
        FFilterBitmap->Assign(*FilterAt(i)->FilterBitmap());
        FFilterBitmap->SetBitCount(used);
        first = false;
      }
    }
  } else {
    // Physical order without filters: the bitmap holds the live records (RebuildPhysicalBitmap).
    FFilterRecordCount = FFilterBitmap->TotalBitsSet();
    return;
  }
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive()) FFilterBitmap->AndBits(*FilterAt(i)->FilterBitmap());
  FFilterRecordCount = FFilterBitmap->TotalBitsSet();
  if (FRangeInEffect) FFilterRecordCount = std::min(FFilterRecordCount, TotalRecordCount());
}

std::vector<uint8_t> TCairnCursor::FilterKeyOf(std::span<const uint8_t> RecordBuffer) const {
  std::vector<uint8_t> key(TempKeyBufferSize);
  GetKeyValues(RecordBuffer, key);
  key.resize(KeySize());
  return key;
}

void TCairnCursor::BuildFilterKeyList() {
  if (!FFiltersInEffect) return;
  FFilterKeys.clear();
  FFilterKeyPos = 0;
  const int64_t used = PhysicalRecordsUsed();
  if (IsPhysicalNavigation() || FRangeInEffect || used <= 0 || FFilterRecordCount <= 0) return;
  const double percent = static_cast<double>(FFilterRecordCount) / static_cast<double>(used) * 100.0;
  if (percent > static_cast<double>(FTableManager->Engine().FilterIndexThreshhold())) return;
  auto record = CreateRecord();
  int32_t position = 0;
  while (FFilterBitmap->NextBitSet(position)) {
    if (!ReadScanRecord(position, *record) || record->Status() != RecordStatusInUse) continue;
    FFilterKeys.push_back(FilterKeyOf(record->Data()));
  }
  FFilterKeyIndexPos = IndexPos();
  std::sort(FFilterKeys.begin(), FFilterKeys.end(),
            [this](const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
              return CompareKeys(A, B, KeySize()) < 0;
            });
}

bool TCairnCursor::IsRecordVisible(int32_t RecordNumber) {
  if (FTableManager == nullptr || PhysicalRecordsUsed() <= 0) return false;
  if (!FFiltersInEffect && !FRangeInEffect) return true;
  bool anyActive = false;
  for (size_t i = 0; i < FFilters.size(); ++i) anyActive = anyActive || FilterAt(i)->IsActive();
  // Physical order alone: the visible bitmap holds exactly the live records.
  if (!anyActive && !FRangeInEffect) return FFilterBitmap->BitSet(RecordNumber);
  auto record = CreateRecord();
  if (!ReadScanRecord(RecordNumber, *record)) return false;
  const std::span<const uint8_t> data = record->Data();
  if (record->Status() == RecordStatusDeleted) {
    // Deleted slots are never visible, in physical order least of all.
    if (FFiltersInEffect) {
      if (FRangeInEffect) FRangeBitmap->ClearBit(RecordNumber);
      for (size_t i = 0; i < FFilters.size(); ++i)
        if (FilterAt(i)->IsActive()) FilterAt(i)->DeleteRecord(RecordNumber);
      FFilterBitmap->ClearBit(RecordNumber);
    }
    return false;
  }
  if (!FFiltersInEffect) return RecordInRange(data);
  bool visible = true;
  if (FRangeInEffect) {
    FRangeBitmap->SetBitCount(static_cast<int32_t>(PhysicalRecordsUsed()));
    if (RecordInRange(data)) {
      FRangeBitmap->SetBit(RecordNumber);
    } else {
      FRangeBitmap->ClearBit(RecordNumber);
      visible = false;
    }
  }
  // Every filter judges, so that each bitmap is current.
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive() && !FilterAt(i)->VerifyRecord(RecordNumber, data)) visible = false;
  return visible;
}

// ---- Upkeep after writes

void TCairnCursor::UpdateRecordInFilters(int32_t RecordNumber,
                                         std::span<const uint8_t> RecordBuffer) {
  const int32_t used = static_cast<int32_t>(PhysicalRecordsUsed());
  if (FRangeInEffect) {
    FRangeBitmap->SetBitCount(used);
    if (RecordInRange(RecordBuffer))
      FRangeBitmap->SetBit(RecordNumber);
    else
      FRangeBitmap->ClearBit(RecordNumber);
  }
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive()) FilterAt(i)->UpdateRecord(RecordNumber, RecordBuffer);
  if (IsPhysicalNavigation()) {
    // Physical order without filters: the bitmap itself holds the live records.
    FFilterBitmap->SetBitCount(used);
    FFilterBitmap->SetBit(RecordNumber);
  }
}

void TCairnCursor::UpdateFilterKey(int32_t RecordNumber, std::span<const uint8_t> RecordBuffer,
                                   std::span<const uint8_t> OldRecordBuffer) {
  if (!FilterKeysInUse() && FFilterKeys.empty()) return;
  if (!OldRecordBuffer.empty()) RemoveFilterKey(OldRecordBuffer);
  if (!FFilterBitmap->BitSet(RecordNumber)) return;
  std::vector<uint8_t> key = FilterKeyOf(RecordBuffer);
  const size_t at = FilterKeyLowerBound(key, KeySize());
  FFilterKeys.insert(FFilterKeys.begin() + static_cast<std::ptrdiff_t>(at), std::move(key));
}

void TCairnCursor::RemoveFilterKey(std::span<const uint8_t> RecordBuffer) {
  if (FFilterKeys.empty()) return;
  std::vector<uint8_t> key = FilterKeyOf(RecordBuffer);
  const size_t at = FilterKeyLowerBound(key, KeySize());
  if (at < FFilterKeys.size() && CompareKeys(FFilterKeys[at], key, KeySize()) == 0)
    FFilterKeys.erase(FFilterKeys.begin() + static_cast<std::ptrdiff_t>(at));
}

void TCairnCursor::DeleteRecordFromFilters(int32_t RecordNumber) {
  if (FRangeInEffect) FRangeBitmap->ClearBit(RecordNumber);
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FilterAt(i)->IsActive()) FilterAt(i)->DeleteRecord(RecordNumber);
  FFilterBitmap->ClearBit(RecordNumber);
}

void TCairnCursor::RefreshRangeAndFilterUpdate(int32_t RecordUpdated,
                                               std::span<const uint8_t> RecordBuffer,
                                               std::span<const uint8_t> OldRecordBuffer) {
  if (FTableManager == nullptr || IsRemote() || FRangeFilterUpdating) return;
  ComputeSequenceBounds();
  // Cached node bitmaps describe the table before the write; the next activation builds anew.
  FTokenBitmaps.clear();
  if (!FFiltersInEffect) return;
  const bool hadKeys = !FFilterKeys.empty();
  UpdateRecordInFilters(RecordUpdated, RecordBuffer);
  CombineFilterBitmaps();
  if (hadKeys) UpdateFilterKey(RecordUpdated, RecordBuffer, OldRecordBuffer);
}

void TCairnCursor::RefreshRangeAndFilterDelete(int32_t RecordDeleted,
                                               std::span<const uint8_t> RecordBuffer) {
  if (FTableManager == nullptr || IsRemote() || FRangeFilterUpdating) return;
  ComputeSequenceBounds();
  FTokenBitmaps.clear();
  if (!FFiltersInEffect) return;
  DeleteRecordFromFilters(RecordDeleted);
  CombineFilterBitmaps();
  RemoveFilterKey(RecordBuffer);
}

// ---- Record scans

bool TCairnCursor::ReadScanRecord(int32_t RecordNumber, TCairnRecord& Record) {
  // A read that meets another session's change is repeated once.
  if (GetRecord(RecordNumber, true, false, Record, DirectionForward)) return true;
  return GetRecord(RecordNumber, true, false, Record, DirectionForward);
}

void TCairnCursor::ScanRecords(TCairnSparseBitmap& Bitmap, TCairnFilter& Filter, bool UpperAnd) {
  if (FTableManager == nullptr) return;
  if (!UpperAnd) Bitmap.SetBits();
  const int32_t toVisit = UpperAnd ? Bitmap.TotalBitsSet() : Bitmap.BitCount();
  const int32_t maxReadLocks = std::max<int32_t>(1, FTableManager->Engine().MaxReadLockCount());
  const int32_t batch = std::max(1, toVisit / maxReadLocks);
  const bool strict = Session().FStrictChangeDetection;
  auto record = CreateRecord();
  int32_t inBatch = 0;
  int32_t position = 0;
  while (Bitmap.NextBitSet(position)) {
    if (!ReadScanRecord(position, *record)) {
      Bitmap.ClearBit(position);
    } else if (record->Status() != RecordStatusInUse) {
      Bitmap.ClearBit(position);
    } else {
      try {
        Filter.EvaluateRecord(Bitmap, position, record->Data());
      } catch (const ECairnEngineError& E) {
        if (E.ErrorCode() != CAIRN_KEYORRECDELETED) throw;
        // The record changed under the scan: judge it once more as it is now, and drop it only
        // when it is gone.
        if (!ReadScanRecord(position, *record) || record->Status() != RecordStatusInUse)
          Bitmap.ClearBit(position);
        else
          Filter.EvaluateRecord(Bitmap, position, record->Data());
      }
    }
    if (++inBatch >= batch) {
      inBatch = 0;
      if (!strict) FTableManager->ReadUnlockTable();
    }
  }
  if (!strict) FTableManager->ReadUnlockTable();
}

void TCairnCursor::ClearDeletedRecords(TCairnSparseBitmap& Bitmap) {
  if (FTableManager == nullptr) return;
  const int32_t toVisit = Bitmap.TotalBitsSet();
  const int32_t maxReadLocks = std::max<int32_t>(1, FTableManager->Engine().MaxReadLockCount());
  const int32_t batch = std::max(1, toVisit / maxReadLocks);
  const bool strict = Session().FStrictChangeDetection;
  auto record = CreateRecord();
  int32_t inBatch = 0;
  int32_t position = 0;
  while (Bitmap.NextBitSet(position)) {
    if (!ReadScanRecord(position, *record) || record->Status() != RecordStatusInUse)
      Bitmap.ClearBit(position);
    if (++inBatch >= batch) {
      inBatch = 0;
      if (!strict) FTableManager->ReadUnlockTable();
    }
  }
  if (!strict) FTableManager->ReadUnlockTable();
}

// ---- The field reader of filter expressions

TCairnFieldValueCallback TCairnCursor::FilterFieldReader() {
  return [this](TCairnBaseObject*, std::span<const uint8_t> RecordBuffer, TCairnExprToken& Node) {
    EvaluateFilterField(RecordBuffer, Node);
  };
}

void TCairnCursor::EvaluateFilterField(std::span<const uint8_t> RecordBuffer,
                                       TCairnExprToken& FieldToken) {
  if (FieldToken.DataSource() == nullptr) FieldToken.SetDataSource(FunctionDataSource());
  const TCairnFieldDefinition* field =
      FTableManager != nullptr ? FTableManager->FindFieldDefinition(FieldToken.FieldNumber())
                               : nullptr;
  if (field == nullptr) RaiseCursorError(CAIRN_INVALIDFILTER, FieldToken.FieldName());
  if (static_cast<size_t>(field->Offset) + 1 + field->DataSize > RecordBuffer.size())
    RaiseCursorError(CAIRN_INVALIDFILTER, FieldToken.FieldName());
  const bool blank = GetFieldValue(*field, RecordBuffer);
  const uint8_t* value = RecordBuffer.data() + field->Offset + 1;
  if (field->DataType == dtString) {
    const size_t length = blank ? 0 : strnlen(reinterpret_cast<const char*>(value), field->DataSize);
    FieldToken.SetStringValue(std::string_view(reinterpret_cast<const char*>(value), length));
  } else if (field->DataType == dtBlob) {
    std::string bytes;
    if (!blank) {
      std::vector<uint8_t> copy(RecordBuffer.begin(), RecordBuffer.end());
      int32_t size = 0;
      OpenBlob(field->FieldNum, copy, 1, true, false, size);
      try {
        bytes.resize(static_cast<size_t>(std::max(0, size)));
        uint32_t actual = 0;
        GetBlob(field->FieldNum, copy, 0,
                std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()), actual, true);
        bytes.resize(actual);
      } catch (...) {
        FreeBlob(field->FieldNum, copy, true);
        throw;
      }
      FreeBlob(field->FieldNum, copy, true);
    }
    if (field->SubType == subMemo) {
      FieldToken.SetStringValue(bytes);
    } else {
      FieldToken.SetDataSize(static_cast<int32_t>(bytes.size()));
      if (!bytes.empty()) std::memcpy(FieldToken.Value(), bytes.data(), bytes.size());
    }
  } else {
    FieldToken.SetDataSize(field->DataSize);
    std::memcpy(FieldToken.Value(), value, field->DataSize);
  }
  FieldToken.SetIsNull(blank);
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

TCairnBaseObject* TCairnCursor::FunctionDataSource() {
  if (!FFunctionDataSource) FFunctionDataSource = std::make_unique<TCursorFunctionSource>(*this);
  return FFunctionDataSource.get();
}

// ---- Navigation through the key list

size_t TCairnCursor::FilterKeyLowerBound(std::span<const uint8_t> Key,
                                         uint32_t CompareLength) const {
  auto at = std::lower_bound(FFilterKeys.begin(), FFilterKeys.end(), Key,
                             [this, CompareLength](const std::vector<uint8_t>& Entry,
                                                   std::span<const uint8_t> Wanted) {
                               return CompareKeys(Entry, Wanted, CompareLength) < 0;
                             });
  return static_cast<size_t>(at - FFilterKeys.begin());
}

bool TCairnCursor::SeekFilterKeyPos(int32_t Position) {
  // The list names the key; the tree gives the position the rest of the cursor works with.
  FFilterKeyPos = Position;
  bool restart = false;
  for (int32_t attempt = 0; attempt < MaxWalkRestarts; ++attempt) {
    if (ExactSeekWithSequence(FFilterKeys[static_cast<size_t>(Position)], restart)) return true;
    if (!restart) return false;
  }
  RaiseCursorError(CAIRN_READLOCK);
}

void TCairnCursor::SyncFilterKeyPos() {
  // The cursor may have moved by other means: find the current key in the list.
  const std::span<const uint8_t> current = GetCurrentKey();
  if (current.empty()) return;
  if (FFilterKeyPos >= 0 && FFilterKeyPos < static_cast<int32_t>(FFilterKeys.size()) &&
      CompareKeys(FFilterKeys[static_cast<size_t>(FFilterKeyPos)], current, KeySize()) == 0)
    return;
  const size_t at = FilterKeyLowerBound(current, KeySize());
  FFilterKeyPos = static_cast<int32_t>(std::min(at, FFilterKeys.size() - 1));
}

void TCairnCursor::FilterKeyGoToEdge(bool First) {
  const int32_t position = First ? 0 : static_cast<int32_t>(FFilterKeys.size()) - 1;
  if (!SeekFilterKeyPos(position)) {
    ClearPosition();
    return;
  }
  FBOF = false;
  FEOF = false;
}

void TCairnCursor::FilterKeySkip(int32_t Count) {
  SyncFilterKeyPos();
  const int64_t last = static_cast<int64_t>(FFilterKeys.size()) - 1;
  const int64_t wanted = static_cast<int64_t>(FFilterKeyPos) + Count;
  const int64_t target = std::clamp<int64_t>(wanted, 0, last);
  if (!SeekFilterKeyPos(static_cast<int32_t>(target))) {
    ClearPosition();
    return;
  }
  FBOF = wanted < 0;
  FEOF = wanted > last;
}

bool TCairnCursor::FilterKeyFind(std::span<const uint8_t> Key, bool Near) {
  const size_t at = FilterKeyLowerBound(Key, KeySize());
  const bool found = at < FFilterKeys.size() && CompareKeys(FFilterKeys[at], Key, KeySize()) == 0;
  if (!found && !Near) return false;
  if (at >= FFilterKeys.size()) {
    // Beyond the last visible key: the last one, at the end.
    if (!SeekFilterKeyPos(static_cast<int32_t>(FFilterKeys.size()) - 1)) {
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
  const int32_t count = static_cast<int32_t>(FFilterKeys.size());
  if (!SeekFilterKeyPos(std::clamp(N, 1, count) - 1)) {
    ClearPosition();
    return;
  }
  FBOF = N < 1;
  FEOF = N > count;
}

}  // namespace cairn

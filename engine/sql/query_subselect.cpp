// IN and NOT IN sub-selects: how the outer condition sees the sub-select's one column, and how
// each evaluation of the IN node is answered by a filter on the sub-select's result. The filter
// is built at the first evaluation of an execution and afterwards only its constant is folded
// again from the outer value, so the sub-select itself runs once per statement. A whole-number
// sub-select answers from a set of its values instead, and where the outer column is indexed and
// the values are few the outer rows are found through that index, one key search per value.

#include <algorithm>
#include <bit>

#include "engine/cursor/filter.h"
#include "engine/cursor/record_values.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_text.h"
#include "engine/sql/key_search.h"
#include "engine/sql/query_manager.h"
#include "engine/support/utils.h"

namespace cairn {

bool TCairnQueryManager::BindSubSelectColumn(TCairnExprToken& Token) {
  if (FResultFields.empty()) return false;
  const TCairnResultField& Column = *FResultFields.front();
  if (FLiveResult) {
    // A live result is the table's own cursor: its filter reads the table's field.
    if (Column.FIsExpression || !Column.FSourceTable) return false;
    const TCairnFieldDefinition* Field = Column.FSourceTable->FindFieldDefinition(Column.FFieldNum);
    if (!Field) return false;
    Token.SetFieldName(Field->FieldName);
    BindField(Token, *Column.FSourceTable, Column.FFieldNum);
    return true;
  }
  // A canned result is read through its one result column.
  Token.SetFieldName(Column.FResultName);
  BindResultColumn(Token, Column, Column.FResultNum);
  return true;
}

TCairnExprTree TCairnQueryManager::BuildSubSelectFilterTokens(TCairnExprToken& InExpToken) {
  TCairnExprToken* Outer = InExpToken.GetArgumentExpToken(0);
  TCairnExprToken* SubColumn = InExpToken.GetArgumentExpToken(1);
  if (!Outer || !SubColumn) ExecuteError("Internal error: sub-query expression incomplete");
  // The column as the result cursor's own filters name it.
  TCairnExprTree Column(CopyExprTokens(SubColumn));
  Column->SetSourceObject(nullptr);
  Column->SetDataSource(nullptr);
  TCairnExprTree Node(new TCairnExprToken);
  Node->SetTokenType(etBINARY);
  Node->SetTokenOperator(eoEQ);
  Node->SetTokenLiteral("=");
  Node->SetDataType(dtBoolean);
  Node->SetDataSize(2);
  Node->SetLine(InExpToken.Line());
  Node->SetColumn(InExpToken.Column());
  // NOT IN filters the same way: the evaluator negates the count.
  TCairnExprToken* Constant =
      FoldConstantExpression(*Column, *FSubSelectValue, {}, FLocaleID, SourceFieldReader(), this);
  Column->SetUpperExpToken(Node.get());
  Constant->SetUpperExpToken(Node.get());
  Node->SetLeftExpToken(Column.release());
  Node->SetRightExpToken(Constant);
  return Node;
}

void TCairnQueryManager::AddSubSelectPlanLines(TCairnExprToken& InExpToken) {
  if (!GeneratePlan()) return;
  const TCairnFilter* Filter = FResultCursor->FindFilter(FSubSelectFilterHandle);
  const TCairnExprToken* Tree = Filter->FilterTokens();
  AddPlanLine("Sub-Query Execution");
  AddPlanLine(std::string(19, '-'));
  AddPlanLine();
  AddPlanLine("The expression:");
  AddPlanLine();
  AddPlanLine(ExprTokensToText(&InExpToken));
  AddPlanLine();
  AddPlanLine(std::string(Filter->Rewritten() ? "has been rewritten and is " : "is ") +
              LevelWord(Filter->OptimizeLevel()) + " and is estimated to cost " +
              std::to_string(Tree ? Tree->OptimizeCost() : 0) + " bytes per candidate row");
  AddPlanLine();
}

namespace {

// The most values a sub-select's set holds; a larger result is answered by its filter.
constexpr int32_t MostSubSelectKeys = 1000000;
// The outer table is probed per value only when it has this many rows per value at least.
constexpr int64_t MostProbesPerRow = 4;

// Values that "=" compares as whole numbers: integers of every width with each other, days with
// days, times with times. 0 for any other type.
int32_t KeyKind(uint8_t DataType) {
  switch (DataType) {
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
      return 1;
    case dtDate:
      return 2;
    case dtTime:
      return 3;
    default:
      return 0;
  }
}

std::optional<int64_t> KeyValue(uint8_t DataType, std::span<const uint8_t> Bytes) {
  const uint32_t Width = WholeNumberWidth(DataType);
  if (Width == 0 || Bytes.size() < Width) return std::nullopt;
  return ReadWholeNumber(DataType, Bytes.data());
}

// The value in the stored form of a whole-number column of the type; false when it does not
// fit (no row of the column can hold it).
bool StoreKeyValue(uint8_t DataType, int64_t Value, std::span<uint8_t> Bytes) {
  switch (DataType) {
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
      break;
    case dtDate:
    case dtTime:
      DataType = dtInteger;
      break;
    default:
      return false;
  }
  const TWholeNumberRange Range = WholeNumberRange(DataType);
  if (!Range.Holds(Value) || Bytes.size() < Range.Width) return false;
  PutWholeNumber(Value, Range.Width, Bytes);
  return true;
}

// Bounds a whole-number field holds in every record the cursor's active filters let through:
// the comparisons of the field with a whole-number constant among each filter's top-level AND
// conjuncts (the rest of a filter only narrows further). Low: none when nothing bounds it below.
struct TFieldBounds {
  std::optional<int64_t> Low;
  int64_t High = INT64_MAX;
};

TFieldBounds ActiveFilterBounds(TCairnCursor& Cursor, uint16_t FieldNum) {
  TFieldBounds Bounds;
  TCairnCursorFilters& Filters = Cursor.Filters();
  std::vector<TCairnExprToken*> Parts;
  for (int32_t Handle = 1, Seen = 0; Handle <= MaxCursorFilters && Seen < Filters.FilterCount();
       ++Handle) {
    const TCairnFilter* Filter = Filters.FilterWithHandle(Handle);
    if (!Filter) continue;
    ++Seen;
    if (!Filter->IsActive() || !Filter->FilterTokens()) continue;
    Parts.clear();
    CollectConjuncts(Filter->FilterTokens(), Parts);
    for (const TCairnExprToken* Part : Parts) {
      const TCairnExprToken* Left = Part->LeftExpToken();
      const TCairnExprToken* Right = Part->RightExpToken();
      if (Part->TokenType() != etBINARY || !Left || !Right) continue;
      TCairnExprOperator Operator = Part->TokenOperator();
      if (Right->TokenType() == etFIELD) {
        std::swap(Left, Right);
        // The same comparison with the field on the left.
        Operator = Operator == eoGT   ? eoLT
                   : Operator == eoLT ? eoGT
                   : Operator == eoGE ? eoLE
                   : Operator == eoLE ? eoGE
                                      : Operator;
      }
      if (Left->TokenType() != etFIELD || Left->FieldNumber() != FieldNum ||
          Right->TokenType() != etCONST || Right->IsNull() || KeyKind(Right->DataType()) != 1)
        continue;
      const std::optional<int64_t> Value = KeyValue(Right->DataType(), Right->ValueBuffer());
      if (!Value) continue;
      const auto Above = [&](int64_t Least) {
        if (!Bounds.Low || *Bounds.Low < Least) Bounds.Low = Least;
      };
      const auto Below = [&](int64_t Most) { Bounds.High = std::min(Bounds.High, Most); };
      switch (Operator) {
        case eoEQ:
          Above(*Value);
          Below(*Value);
          break;
        case eoGE:
          Above(*Value);
          break;
        case eoGT:
          if (*Value < INT64_MAX) Above(*Value + 1);
          break;
        case eoLE:
          Below(*Value);
          break;
        case eoLT:
          if (*Value > INT64_MIN) Below(*Value - 1);
          break;
        default:
          break;
      }
    }
  }
  return Bounds;
}

}  // namespace

const std::vector<int64_t>* TCairnQueryManager::SubSelectKeys(uint8_t OuterType) {
  if (FSubSelectKeysState == skUnused || !FResultCursor || FResultFields.empty()) return nullptr;
  const TCairnResultField& Column = *FResultFields.front();
  TCairnCursor& Result = *FResultCursor;
  // A live result's fields are mapped to the result's columns, as a canned result's are.
  const TCairnFieldDefinition* Field = Result.GetFieldDefinition(Column.FResultNum);
  if (!Field || KeyKind(Field->DataType) == 0 || KeyKind(OuterType) != KeyKind(Field->DataType))
    return nullptr;
  if (FSubSelectKeysState == skUnread) {
    // The filter's rows at its first use: every visible row's value that is not NULL.
    if (FSubSelectFilterHandle != 0 || Result.RecordCount() > MostSubSelectKeys) {
      FSubSelectKeysState = skUnused;
      return nullptr;
    }
    std::vector<uint8_t> Record(Result.RecordSize());
    std::vector<uint8_t> Bytes(std::max<size_t>(Field->DataSize, 8));
    const bool Local = !Result.IsRemote() && Result.TableManager() && Result.IsPhysicalNavigation();
    // A live result whose column is the first key field of an index of its table: the values
    // are the keys of its visible records, read from the index's leaves between the bounds the
    // filters set, without a record read.
    const bool Covered = Local && ReadSubSelectKeysFromIndex(Column, Result);
    // A live result's rows are those its filters' bitmap names: read in record order with their
    // blocks brought in together, where the cursor would step and guess its read-ahead per row.
    // Any other result is walked by its cursor.
    TCairnKeySearch Walk(Result, PhysicalOrderPos);
    Walk.SetBatchReads(true);
    const bool Walked = !Covered && Local && Walk.AddVisibleRecords();
    if (Walked) Walk.Finish();
    Result.SetToBegin();
    while (!Covered && (Walked ? Walk.ReadNext(Record) : Result.GetNextRecord(Record) == 0)) {
      bool Blank = true;
      Result.GetField(Column.FResultNum, Record, Bytes, Blank);
      if (Blank) {
        FSubSelectHasNull = true;
        continue;
      }
      if (const std::optional<int64_t> Key = KeyValue(Field->DataType, Bytes))
        FSubSelectKeys.push_back(*Key);
    }
    FSubSelectKeyBits.clear();
    if (!FSubSelectKeys.empty()) {
      const auto [Least, Most] = std::minmax_element(FSubSelectKeys.begin(), FSubSelectKeys.end());
      const uint64_t Span = uint64_t(*Most) - uint64_t(*Least);
      if (Span < uint64_t(FSubSelectKeys.size()) * 8 + 512) {
        FSubSelectKeyLeast = *Least;
        FSubSelectKeyBits.assign(size_t(Span / 64 + 1), 0);
        for (const int64_t Key : FSubSelectKeys) {
          const uint64_t Bit = uint64_t(Key) - uint64_t(FSubSelectKeyLeast);
          FSubSelectKeyBits[size_t(Bit / 64)] |= uint64_t{1} << (Bit % 64);
        }
        FSubSelectKeys.clear();
        for (size_t Word = 0; Word < FSubSelectKeyBits.size(); ++Word)
          for (uint64_t Bits = FSubSelectKeyBits[Word]; Bits != 0; Bits &= Bits - 1)
            FSubSelectKeys.push_back(int64_t(uint64_t(FSubSelectKeyLeast) + Word * 64 +
                                             uint64_t(std::countr_zero(Bits))));
      } else {
        std::sort(FSubSelectKeys.begin(), FSubSelectKeys.end());
        FSubSelectKeys.erase(std::unique(FSubSelectKeys.begin(), FSubSelectKeys.end()),
                             FSubSelectKeys.end());
      }
    }
    Result.SetToBegin();
    FSubSelectKeysState = skRead;
  }
  return &FSubSelectKeys;
}

bool TCairnQueryManager::ReadSubSelectKeysFromIndex(const TCairnResultField& Column,
                                                    TCairnCursor& Result) {
  if (!FLiveResult || Column.FIsExpression || !Column.FSourceTable ||
      Column.FSourceTable->Cursor() != &Result)
    return false;
  const TCairnFieldDefinition* Stored = Column.FSourceTable->FindFieldDefinition(Column.FFieldNum);
  if (!Stored || Stored->ExpressionField || KeyKind(Stored->DataType) != 1) return false;
  const int32_t Position = Result.Filters().IndexPosForField(Stored->FieldNum, false);
  if (Position < 0 || Position >= FullTextIndexPos) return false;
  TCairnKeySearch Keys(Result, uint8_t(Position));
  if (!Keys.ExactKeyField() || Keys.ExactKeyField()->FieldNum != Stored->FieldNum) return false;
  const TFieldBounds Bounds = ActiveFilterBounds(Result, Stored->FieldNum);
  // Unbounded, the walk reads every key of the index: worth it only where the records it
  // replaces are a good share of them.
  if (!Bounds.Low && Bounds.High == INT64_MAX &&
      int64_t(Result.RecordCount()) * 8 < int64_t(Result.TotalRecordCount()))
    return false;
  return Keys.VisibleKeyValues(Bounds.Low, Bounds.High, FSubSelectKeys, FSubSelectHasNull);
}

bool TCairnQueryManager::SubSelectKeyHeld(int64_t Value) const {
  if (FSubSelectKeyBits.empty())
    return std::binary_search(FSubSelectKeys.begin(), FSubSelectKeys.end(), Value);
  const uint64_t Bit = uint64_t(Value) - uint64_t(FSubSelectKeyLeast);
  return Bit / 64 < FSubSelectKeyBits.size() &&
         (FSubSelectKeyBits[size_t(Bit / 64)] >> (Bit % 64) & 1) != 0;
}

bool TCairnQueryManager::AnswerSubSelectFromKeys(TCairnExprToken& InExpToken) {
  TCairnExprToken* Outer = InExpToken.GetArgumentExpToken(0);
  const TCairnQueryManager& Top = TopQuery();
  // The values are read once, at the first row: for a change statement before its first change.
  if (!Outer || Outer->IsNull() || GeneratePlan() || !Top.FExecuting ||
      (Top.FQueryType != qtSelect && Top.FQueryType != qtUpdate && Top.FQueryType != qtDelete))
    return false;
  const std::optional<int64_t> Value = KeyValue(Outer->DataType(), Outer->ValueBuffer());
  if (!Value) return false;
  const std::vector<int64_t>* Keys = SubSelectKeys(Outer->DataType());
  if (!Keys) return false;
  FSubSelectKeyFound = SubSelectKeyHeld(*Value);
  return true;
}

std::optional<bool> TCairnQueryManager::ScanSubSelectHeld() {
  const TCairnSourceTable* Driver = MasterSourceTable();
  const TCairnFieldDefinition& Column = *FScanSubField;
  const size_t Offset = size_t(Column.Offset);
  if (!Driver || Driver->FNullRecord ||
      Offset + 1 + WholeNumberWidth(Column.DataType) > Driver->FCurRecordBuffer.size() ||
      Driver->FCurRecordBuffer[Offset] == 0)
    return std::nullopt;
  // AnswerSubSelectFromKeys's answer for the column's value.
  if (!FScanSubQuery->SubSelectKeys(Column.DataType)) return std::nullopt;
  return FScanSubQuery->SubSelectKeyHeld(
      ReadWholeNumber(Column.DataType, Driver->FCurRecordBuffer.data() + Offset + 1));
}

std::unique_ptr<TCairnKeySearch> TCairnQueryManager::ProbeSubSelectValues() {
  FScanSubQuery = nullptr;
  FScanSubField = nullptr;
  TCairnSourceTable* Driver = MasterSourceTable();
  // An UPDATE or DELETE of one table finds its rows so too: the values are read before its
  // first change, and its rows are then changed in record order.
  const bool Change =
      (FQueryType == qtUpdate || FQueryType == qtDelete) && FSourceTables.size() == 1;
  if ((FQueryType != qtSelect && !Change) || FLiveResult || FOrderByExistingIndex || !Driver ||
      !FScanExpressionTokens || !Driver->Cursor())
    return nullptr;
  TCairnCursor& Cursor = *Driver->Cursor();
  if (Cursor.IsRemote() || !Cursor.TableManager()) return nullptr;
  // A change goes to the cursor's record, which a record number positions in physical order.
  if (Change && !Cursor.IsPhysicalNavigation()) return nullptr;
  // An IN (sub-select) on an indexed column of the driver that the whole scan condition needs:
  // the driver's rows are then those the sub-select's values find in the index, in record
  // order, and the condition is still tested on each.
  std::vector<TCairnExprToken*> Parts;
  CollectConjuncts(FScanExpressionTokens.get(), Parts);
  for (TCairnExprToken* Part : Parts) {
    if (Part->TokenOperator() != eoSUBIN || Part->ArgumentCount() < 2) continue;
    TCairnExprToken* Outer = Part->GetArgumentExpToken(0);
    TCairnExprToken* Column = Part->GetArgumentExpToken(1);
    if (!Outer || !Column || Outer->TokenType() != etFIELD || Outer->DataSource() != Driver)
      continue;
    auto* SubQuery = dynamic_cast<TCairnQueryManager*>(Column->SourceObject());
    const int32_t Position = Cursor.Filters().IndexPosForField(Outer->FieldNumber(), false);
    if (!SubQuery || Position < 0 || Position >= FullTextIndexPos) continue;
    const std::vector<int64_t>* Keys = SubQuery->SubSelectKeys(Outer->DataType());
    // A probe per value pays a descent of the index: worth it only for few values.
    if (!Keys || int64_t(Keys->size()) * MostProbesPerRow > Cursor.TotalRecordCount()) continue;
    auto Probe = std::make_unique<TCairnKeySearch>(Cursor, uint8_t(Position));
    // The values come sorted, and nothing writes the table while a SELECT reads it; a change
    // statement writes it between two reads.
    Probe->SetPageReuse(!Change);
    Probe->SetBatchReads(!Change);
    TCairnExprToken Value;
    Value.SetTokenType(etCONST);
    Value.SetDataType(Outer->DataType());
    Value.SetDataSize(Outer->DataSize());
    TCairnExprToken High;
    High.SetTokenType(etCONST);
    High.SetDataType(Outer->DataType());
    High.SetDataSize(Outer->DataSize());
    // The values are sorted: the least first, the most last.
    const int64_t* Least = Keys->empty() ? nullptr : &Keys->front();
    const int64_t* Most = Keys->empty() ? nullptr : &Keys->back();
    // Values that lie close together: one walk from the least to the most finds a few rows
    // more than the values do, which the condition then turns away, for one descent.
    const bool Close = !Keys->empty() &&
                       uint64_t(*Most) - uint64_t(*Least) < uint64_t(Keys->size()) * 2 &&
                       StoreKeyValue(Outer->DataType(), *Least, Value.ValueBuffer()) &&
                       StoreKeyValue(Outer->DataType(), *Most, High.ValueBuffer());
    if (Close) {
      Probe->AddKeysBetween(Value, High);
    } else {
      for (const int64_t Key : *Keys) {
        if (!StoreKeyValue(Outer->DataType(), Key, Value.ValueBuffer())) continue;
        Probe->AddEqualKeys(Value);
      }
    }
    // The sub-select's NULL is found by the outer rows whose value is NULL.
    if (SubQuery->FSubSelectHasNull) Probe->AddNullKeys();
    Probe->Finish();
    // The condition nothing but this IN, whose evaluation answers each value not NULL from the
    // set (AnswerSubSelectFromKeys): the column's stored value is looked up in it directly.
    const TCairnQueryManager& Top = TopQuery();
    const TCairnFieldDefinition* Stored = Driver->FindFieldDefinition(Outer->FieldNumber());
    if (Parts.size() == 1 && !GeneratePlan() && Top.FExecuting && Top.FQueryType == qtSelect &&
        Stored && !Stored->ExpressionField && Stored->FieldNum != RecordIDFieldNum &&
        Stored->FieldNum != RecordHashFieldNum && Stored->DataType == Outer->DataType() &&
        WholeNumberWidth(Stored->DataType) != 0) {
      FScanSubQuery = SubQuery;
      FScanSubField = Stored;
    }
    if (GeneratePlan()) {
      AddPlanLine("The expression:");
      AddPlanLine();
      AddPlanLine(ExprTokensToText(Part));
      AddPlanLine();
      const std::string Index = Position == 0 ? std::string("the primary index")
                                              : "the secondary index " + Probe->IndexName();
      AddPlanLine("will read the " + Driver->TableName() + " table (" + Driver->AliasName() +
                  ") by a key search of " + Index +
                  (Close ? " from the least to the most of the " : " for each of the ") +
                  std::to_string(Keys->size()) + " values of the sub-query");
      AddPlanLine();
    }
    return Probe;
  }
  return nullptr;
}

void TCairnQueryManager::BuildSubSelectFilter(TCairnExprToken& InExpToken) {
  TCairnExprToken* Outer = InExpToken.GetArgumentExpToken(0);
  if (!Outer || !FResultCursor) ExecuteError("Internal error: sub-query has no result");
  FSubSelectKeyFound.reset();
  if (AnswerSubSelectFromKeys(InExpToken)) return;
  // The outer value as it stands for this row; the filter's constant folds from this copy, so
  // the filter never reads the outer tables itself.
  if (!FSubSelectValue) {
    FSubSelectValue.reset(new TCairnExprToken);
    FSubSelectValue->SetTokenType(etCONST);
  }
  FSubSelectValue->CopyValue(*Outer);
  FSubSelectValue->SetTokenLiteral(ExprTokensToText(Outer));
  TCairnCursor& Result = *FResultCursor;
  if (FSubSelectFilterHandle != 0) {
    Result.ResetFilter(FSubSelectFilterHandle, {}, SourceFieldReader(), FLocaleID, false);
    return;
  }
  TCairnExprTree Filter = BuildSubSelectFilterTokens(InExpToken);
  int32_t Handle = 0;
  Result.AddFilter({}, Filter.release(), true, {}, false, true, false, true, Handle);
  FSubSelectFilterHandle = Handle;
  AddSubSelectPlanLines(InExpToken);
  Result.ActivateFilter(Handle);
}

int64_t TCairnQueryManager::GetSubSelectRecordCount() {
  if (FSubSelectKeyFound) return *FSubSelectKeyFound ? 1 : 0;
  return FResultCursor ? FResultCursor->RecordCount() : 0;
}

}  // namespace cairn

// Grouped, aggregated and distinct results: the hidden columns that carry the aggregates of
// larger expressions, HAVING bound to the result columns, the three row generators (one
// aggregate row, rows grouped in memory by their "GroupBy" key, distinct rows kept apart by
// the bytes their record hash is taken over; both with sorted runs on file beyond the memory
// bound), the aggregate arithmetic with its NULL rules and its final passes, and the TOP rows
// kept while a result is built.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/cursor/read_access.h"
#include "engine/cursor/record_values.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_text.h"
#include "engine/expr/expr_values.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

// A numeric or text value of one result column. Which member holds it follows the column's
// type: I for the integer kinds, date and time; F for float and timestamp; C for BCD; S for text;
// Raw for the types an aggregate keeps as they are (Boolean, bytes).
struct TCairnAggregateValue {
  bool Null = true;
  int64_t I = 0;
  double F = 0;
  TCurrency C;
  std::string S;
  std::vector<uint8_t> Raw;
};

// One value a group folds: a field of the result row and how it folds. AVG folds its sum and
// its count, STDDEV its sum of squares, sum and count, apart: a NULL value adds a count of 0.
struct TCairnFoldSlot {
  const TCairnResultField* Column;
  uint16_t FieldNum;
  TCairnResultCalculation Calculation;
  uint8_t DataType;
  const TCairnFieldDefinition* Field = nullptr;  // the result's
  // In a column's first slot: the table whose current record its argument is worked out on
  // (Argument), where the plan can; null where the tree walk evaluates it.
  TCairnSourceTable* Table = nullptr;
  TCairnCompiledValue Argument;
  // What the slot takes of that value, found out once for the column's types: 1, 1 unless the
  // value is NULL, the value itself; or nothing known, and each row asks the node.
  enum TQuick : uint8_t { fqNone, fqOne, fqCounted, fqValue };
  TQuick Quick = fqNone;
};

namespace {

bool IsAggregateCall(const TCairnExprToken* Node) {
  return Node && Node->TokenType() == etFUNC && IsAggregateOperator(Node->TokenOperator());
}

// Visits the aggregate calls of a tree (not what lies inside them) and the column nodes outside
// every aggregate call, left to right.
template <class TOnCall, class TOnField>
void VisitAggregateCalls(TCairnExprToken* Node, const TOnCall& OnCall, const TOnField& OnField) {
  if (!Node) return;
  if (IsAggregateCall(Node)) {
    OnCall(*Node);
    return;
  }
  if (Node->TokenType() == etFIELD) {
    OnField(*Node);
    return;
  }
  VisitAggregateCalls(Node->LeftExpToken(), OnCall, OnField);
  VisitAggregateCalls(Node->RightExpToken(), OnCall, OnField);
  for (TCairnExprToken* Argument : Node->ArgumentExpTokens())
    VisitAggregateCalls(Argument, OnCall, OnField);
}

bool IsSumKind(TCairnResultCalculation Calculation) {
  return Calculation == rcSum || Calculation == rcRunSum || Calculation == rcAvg;
}

// ---- values of result columns as the aggregates work on them ----

enum TValueKind : uint8_t { vkInteger, vkFloat, vkCurrency, vkText, vkOther };

TValueKind KindOf(uint8_t DataType) {
  switch (DataType) {
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtLargeInt:
      return vkInteger;
    case dtFloat:
    case dtTimestamp:
      return vkFloat;
    case dtDecimal:
      return vkCurrency;
    case dtString:
      return vkText;
    default:
      return vkOther;
  }
}

int64_t ReadInteger(uint8_t DataType, std::span<const uint8_t> Bytes) {
  switch (DataType) {
    case dtSmallInt:
      return int16_t(GetU16LE(Bytes, 0));
    case dtWord:
      return GetU16LE(Bytes, 0);
    case dtLargeInt:
      return int64_t(GetU64LE(Bytes, 0));
    default:
      return GetI32LE(Bytes, 0);
  }
}

// The stored bytes of an integer-kind value; false when it does not fit the type.
bool WriteInteger(uint8_t DataType, int64_t Value, std::span<uint8_t> Bytes) {
  switch (DataType) {
    case dtSmallInt:
      if (Value < INT16_MIN || Value > INT16_MAX) return false;
      PutU16LE(Bytes, 0, uint16_t(int16_t(Value)));
      return true;
    case dtWord:
      if (Value < 0 || Value > UINT16_MAX) return false;
      PutU16LE(Bytes, 0, uint16_t(Value));
      return true;
    case dtLargeInt:
      PutU64LE(Bytes, 0, uint64_t(Value));
      return true;
    default:
      if (Value < INT32_MIN || Value > INT32_MAX) return false;
      PutI32LE(Bytes, 0, int32_t(Value));
      return true;
  }
}

// Orders grouping keys as the "GroupBy" index does.
struct TGroupKeyLess {
  const TCairnCursor* Cursor;
  uint32_t Length;
  bool operator()(std::span<const uint8_t> A, std::span<const uint8_t> B) const {
    return Cursor->CompareKeys(A, B, Length) < 0;
  }
  bool operator()(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) const {
    return (*this)(std::span<const uint8_t>(A), std::span<const uint8_t>(B));
  }
};

// The groups in memory by their grouping key. Where the index orders its keys as their bytes,
// equal keys are equal bytes and are found by a hash of them; otherwise (locale text) by the
// index's own comparison.
class TGroupKeys {
 public:
  static constexpr size_t None = SIZE_MAX;

  explicit TGroupKeys(const TGroupKeyLess& Less)
      : FLess(Less), FBytewise(Less.Cursor->IndexKey().Bytewise()), FOrdered(Less) {}

  size_t Find(std::span<const uint8_t> Key) {
    if (FBytewise) {
      FWanted.assign(reinterpret_cast<const char*>(Key.data()), Key.size());
      const auto Found = FHashed.find(FWanted);
      return Found == FHashed.end() ? None : Found->second;
    }
    FWantedBytes.assign(Key.begin(), Key.end());
    const auto Found = FOrdered.find(FWantedBytes);
    return Found == FOrdered.end() ? None : Found->second;
  }

  void Add(std::span<const uint8_t> Key, size_t Group) {
    if (FBytewise)
      FHashed.emplace(std::string(reinterpret_cast<const char*>(Key.data()), Key.size()), Group);
    else
      FOrdered.emplace(std::vector<uint8_t>(Key.begin(), Key.end()), Group);
  }

  void Clear() {
    FHashed.clear();
    FOrdered.clear();
  }

  // Each key with its group, in key order.
  template <class TVisit>
  void VisitInOrder(const TVisit& Visit) const {
    if (!FBytewise) {
      for (const auto& [Key, Group] : FOrdered) Visit(std::span<const uint8_t>(Key), Group);
      return;
    }
    auto Bytes = [](const std::string& Key) {
      return std::span(reinterpret_cast<const uint8_t*>(Key.data()), Key.size());
    };
    std::vector<const std::pair<const std::string, size_t>*> Sorted;
    Sorted.reserve(FHashed.size());
    for (const auto& Entry : FHashed) Sorted.push_back(&Entry);
    std::sort(Sorted.begin(), Sorted.end(), [&](const auto* A, const auto* B) {
      return FLess(Bytes(A->first), Bytes(B->first));
    });
    for (const auto* Entry : Sorted) Visit(Bytes(Entry->first), Entry->second);
  }

 private:
  TGroupKeyLess FLess;
  bool FBytewise;
  std::unordered_map<std::string, size_t> FHashed;
  std::map<std::vector<uint8_t>, size_t, TGroupKeyLess> FOrdered;
  std::string FWanted;
  std::vector<uint8_t> FWantedBytes;
};

// The parts of a row that hold its grouping columns (each has-value byte and value): a row's
// key is made from those bytes alone, so rows with the same image have the same key, and a row
// whose image was seen finds its group without its key being made. None where a grouping
// column has no has-value byte or no room in the row, or there is no index to read them from.
std::vector<TCairnImageSet::TPart> GroupingParts(TCairnCursor& Result, uint8_t IndexPos,
                                                 size_t RowSize) {
  std::vector<TCairnImageSet::TPart> Parts;
  const TCairnIndexDefinition* Index = Result.GetIndexDefinition(IndexPos);
  if (!Index) return Parts;
  for (uint32_t K = 0; K < Index->KeyFieldCount; ++K) {
    const TCairnFieldDefinition* Field = Result.GetFieldDefinition(Index->KeyFields[K]);
    if (!Field || Field->FieldNum == RecordIDFieldNum || Field->FieldNum == RecordHashFieldNum ||
        Field->DataType == dtBlob || size_t(Field->Offset) + 1 + Field->DataSize > RowSize)
      return {};
    Parts.push_back({Field->Offset, uint32_t(1 + Field->DataSize)});
  }
  return Parts;
}

// Half to even, as the aggregates round a currency quotient.
int64_t DivideRoundedToEven(int64_t Value, int64_t Divisor) {
  int64_t Quotient = Value / Divisor;
  const int64_t Remainder = Value % Divisor;
  const uint64_t Twice = uint64_t(Remainder < 0 ? -Remainder : Remainder) * 2;
  const uint64_t Whole = uint64_t(Divisor < 0 ? -Divisor : Divisor);
  const bool Negative = (Value < 0) != (Divisor < 0);
  if (Twice > Whole || (Twice == Whole && (Quotient & 1) != 0)) Quotient += Negative ? -1 : 1;
  return Quotient;
}

}  // namespace

// ---- preparation ----

void TCairnQueryManager::ExtractAggregates() {
  if (!FHiddenResultFields.empty()) return;
  TCairnExprVerifier& V = Verifier();
  const size_t Visible = FResultFields.size();
  for (size_t P = 0; P < Visible; ++P) {
    TCairnResultField& Item = *FResultFields[P];
    if (!Item.FIsAggregateExpression) continue;
    VisitAggregateCalls(
        Item.FExpressionTokens.get(),
        [&](TCairnExprToken& Call) {
          auto Hidden = std::make_unique<TCairnResultField>(*this);
          Hidden->FIsHidden = true;
          Hidden->FExpressionTokens.reset(CopyExprTokens(&Call));
          Hidden->FExpressionLiteral = ExprTokensToText(&Call);
          SetupAggregateColumn(*Hidden);
          FHiddenResultFields.push_back(Hidden.get());
          FResultFields.push_back(std::move(Hidden));
        },
        [&](TCairnExprToken& Field) {
          V.GeneralError(&Field, "Invalid use of non-aggregated column in expression");
        });
  }
}

void TCairnQueryManager::MakeResultReference(TCairnExprToken& Node,
                                             const TCairnResultField& Column) {
  for (TCairnExprToken* Argument : Node.ArgumentExpTokens()) FreeExprTokens(Argument);
  Node.ClearArgumentExpTokens();
  TCairnExprToken* Left = Node.LeftExpToken();
  TCairnExprToken* Right = Node.RightExpToken();
  FreeExprTokens(Left);
  FreeExprTokens(Right);
  Node.SetLeftExpToken(nullptr);
  Node.SetRightExpToken(nullptr);
  Node.SetFunctionDefinition(nullptr);
  Node.SetTokenType(etFIELD);
  Node.SetTokenOperator(eoFIELD);
  Node.SetFieldName(Column.FResultName);
  Node.SetSourceAlias({});
  Node.SetFieldNumber(Column.FResultNum);
  Node.SetDataType(Column.FResultDataType);
  Node.SetSubType(Column.FResultSubType);
  Node.SetDataSize(Column.FResultDataSize);
  Node.SetDataDecimals(Column.FResultDataDecimals);
  // Marks the node as bound to this query's result already.
  Node.SetDataSource(this);
}

void TCairnQueryManager::ReplaceAggregateReferences() {
  for (const auto& Column : FResultFields) {
    if (!Column->FIsAggregateExpression) continue;
    VisitAggregateCalls(
        Column->FExpressionTokens.get(),
        [&](TCairnExprToken& Call) {
          // The hidden column made for this call, or an equal one before it.
          for (TCairnResultField* Hidden : FHiddenResultFields)
            if (ExprTokensEqual(Hidden->FExpressionTokens.get(), &Call)) {
              MakeResultReference(Call, *Hidden);
              return;
            }
        },
        [](TCairnExprToken&) {});
  }
  // A LIST separator is evaluated once, now; the empty text reads as NULL and means none.
  for (const auto& Column : FResultFields) {
    if (Column->FCalculationType != rcList) continue;
    TCairnExprToken* Separator = Column->FExpressionTokens->GetArgumentExpToken(1);
    if (!Separator) continue;
    EvaluateExprTokens(Separator, {}, FLocaleID, {}, this);
    Column->FListSeparator = Separator->IsNull() ? std::string() : Separator->StringValue();
  }
}

void TCairnQueryManager::VerifyHavingExpression(bool AggregatesResolved) {
  Verify(FHavingExpressionTokens.get(),
         AggregatesResolved ? &TCairnQueryManager::ResolveResultField
                            : &TCairnQueryManager::ResolveHavingField,
         true, true, false);
  if (AggregatesResolved) CheckBooleanCondition(FHavingExpressionTokens.get());
}

void TCairnQueryManager::ResolveHavingAggregates() {
  VisitAggregateCalls(
      FHavingExpressionTokens.get(),
      [&](TCairnExprToken& Call) {
        const TCairnResultField* Column = FindResultColumnByExpression(&Call);
        if (!Column)
          Verifier().GeneralError(&Call, "Expression in HAVING clause not found in source columns");
        MakeResultReference(Call, *Column);
      },
      [](TCairnExprToken&) {});
}

void TCairnQueryManager::PrepareHavingExpression() {
  if (!FHasHavingExpression) return;
  VerifyHavingExpression(false);
  ResolveHavingAggregates();
  VerifyHavingExpression(true);
}

// ---- result rows of aggregates ----

namespace {

// Room for a field value: on the stack for the fixed-size types and short texts.
class TFieldBytes {
 public:
  explicit TFieldBytes(size_t Size) {
    if (Size > FSmall.size()) FLarge.resize(Size);
    FBytes = FLarge.empty() ? std::span<uint8_t>(FSmall) : std::span<uint8_t>(FLarge);
    std::fill(FBytes.begin(), FBytes.end(), 0);
  }
  std::span<uint8_t> Bytes() const { return FBytes; }

 private:
  std::array<uint8_t, 64> FSmall;
  std::vector<uint8_t> FLarge;
  std::span<uint8_t> FBytes;
};

TCairnAggregateValue ReadAggregateValue(TCairnCursor& Result, uint16_t FieldNum,
                                        std::span<const uint8_t> Row) {
  TCairnAggregateValue Value;
  const TCairnFieldDefinition& Field = *Result.GetFieldDefinition(FieldNum);
  TFieldBytes Room(std::max<size_t>(Field.DataSize, BcdRecordSize));
  const std::span<uint8_t> Bytes = Room.Bytes();
  bool Blank = true;
  Result.GetField(FieldNum, Row, Bytes, Blank);
  Value.Null = Blank;
  if (Blank) return Value;
  switch (KindOf(Field.DataType)) {
    case vkInteger:
      Value.I = ReadInteger(Field.DataType, Bytes);
      break;
    case vkFloat:
      Value.F = GetF64LE(Bytes, 0);
      break;
    case vkCurrency:
      Value.C = ExprBcdValue(Bytes);
      break;
    case vkText:
      Value.S.assign(reinterpret_cast<const char*>(Bytes.data()),
                     strnlen(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
      break;
    case vkOther:
      Value.Raw.assign(Bytes.begin(), Bytes.end());
      break;
  }
  return Value;
}

void PutCount(TCairnCursor& Result, uint16_t FieldNum, std::span<uint8_t> Row, int64_t Count) {
  std::array<uint8_t, 4> Bytes{};
  PutI32LE(Bytes, 0, int32_t(Count));
  Result.PutField(FieldNum, Row, std::span<const uint8_t>(Bytes));
}

// A value of the integer or float kinds, set in place (a fresh value would free and rebuild
// the text and byte members for every row).
void SetAggregateNumber(TCairnAggregateValue& Out, bool Null, int64_t I, double F) {
  Out.Null = Null;
  Out.I = I;
  Out.F = F;
  Out.C = {};
  Out.S.clear();
  Out.Raw.clear();
}

// A value as a fold slot takes it: absent for COUNT(*), else NULL or its type, size and bytes.
struct TSlotInput {
  bool Present = true;
  bool Null = false;
  uint8_t DataType = 0;
  int32_t DataSize = 0;
  std::span<const uint8_t> Bytes;
};

// The value a fold slot would read back from a row that PrepareAggregateValue filled from
// Value, taken from Value itself where storing it copies its bytes as they are; false where
// storing converts, checks or truncates, and the row must carry the value.
bool DirectSlotValue(TCairnCursor& Result, const TCairnFoldSlot& Slot,
                     const TCairnResultField& Column, const TSlotInput& Value,
                     TCairnAggregateValue& Out) {
  const TCairnFieldDefinition& Field =
      Slot.Field ? *Slot.Field : *Result.GetFieldDefinition(Slot.FieldNum);
  if (Field.ExpressionField) return false;
  const bool Count = Column.FCalculationType == rcCount && Slot.FieldNum == Column.FResultNum;
  if (!Value.Present) {
    // COUNT(*): PutCount's 1.
    if (!Count || Field.DataType != dtInteger) return false;
    SetAggregateNumber(Out, false, 1, 0);
    return true;
  }
  const bool Beside = (Column.FCalculationType == rcAvg || Column.FCalculationType == rcStdDev) &&
                      Slot.FieldNum == Column.FCountNum;
  if (Count || Beside) {
    // A row counts 1 unless its value is NULL.
    if (Field.DataType != dtInteger) return false;
    SetAggregateNumber(Out, false, Value.Null ? 0 : 1, 0);
    return true;
  }
  if (Slot.FieldNum != Column.FResultNum || Column.FCalculationType == rcStdDev) return false;
  if (Value.Null) {
    SetAggregateNumber(Out, true, 0, 0);
    return true;
  }
  const TValueKind Kind = KindOf(Field.DataType);
  if (Kind != vkInteger && Kind != vkFloat) return false;
  const std::span<const uint8_t> Bytes = Value.Bytes;
  if (Field.DataType == Value.DataType) {
    // StoreColumnValue copies the value's first DataSize bytes.
    const bool Short = Field.DataType == dtSmallInt || Field.DataType == dtWord;
    const uint32_t Width = Kind == vkFloat || Field.DataType == dtLargeInt ? 8 : Short ? 2 : 4;
    if (Value.DataSize < int32_t(Field.DataSize) || Bytes.size() < Field.DataSize ||
        Field.DataSize < Width)
      return false;
    if (Kind == vkFloat)
      SetAggregateNumber(Out, false, 0, GetF64LE(Bytes, 0));
    else
      SetAggregateNumber(Out, false, ReadInteger(Field.DataType, Bytes), 0);
    return true;
  }
  // A SUM, RUNSUM or AVG of a smaller integer kind widens when the value fits its column.
  if (!IsSumKind(Column.FCalculationType) || Kind != vkInteger ||
      KindOf(Value.DataType) != vkInteger)
    return false;
  const int64_t Wide = ReadInteger(Value.DataType, Bytes);
  std::array<uint8_t, 8> Room{};
  if (!WriteInteger(Field.DataType, Wide, Room)) return false;
  SetAggregateNumber(Out, false, Wide, 0);
  return true;
}

TSlotInput TokenInput(const TCairnExprToken* Value) {
  if (!Value) return {false};
  return {true, Value->IsNull(), Value->DataType(), Value->DataSize(), Value->ValueBuffer()};
}

// What each slot of one column takes of its argument (COUNT(*) when the first slot has none to
// work out), asked of DirectSlotValue itself with a value and with NULL. A slot takes the value
// as it is only where every value of the argument's type fits: its own type, or LARGEINT. One
// slot not known leaves the whole column to the node.
void PlanQuickSlots(TCairnCursor& Result, std::span<TCairnFoldSlot> Slots) {
  const bool CountAll = !Slots.front().Table;
  const uint8_t Type = Slots.front().Argument.DataType();
  const int32_t Width = int32_t(WholeNumberWidth(Type));
  std::array<uint8_t, 8> Seven{};
  PutU64LE(Seven, 0, 7);
  const TSlotInput Some =
      CountAll ? TSlotInput{false} : TSlotInput{true, false, Type, Width, Seven};
  const TSlotInput Null = CountAll ? TSlotInput{false} : TSlotInput{true, true, Type, Width, Seven};
  for (TCairnFoldSlot& Slot : Slots) {
    TCairnAggregateValue OfSome, OfNull;
    Slot.Quick = TCairnFoldSlot::fqNone;
    if (!DirectSlotValue(Result, Slot, *Slot.Column, Some, OfSome) ||
        !DirectSlotValue(Result, Slot, *Slot.Column, Null, OfNull) || OfSome.Null)
      break;
    const uint8_t Into = Slot.Field ? Slot.Field->DataType : uint8_t(0);
    if (OfSome.I == 1 && !OfNull.Null && OfNull.I == (CountAll ? 1 : 0))
      Slot.Quick = CountAll ? TCairnFoldSlot::fqOne : TCairnFoldSlot::fqCounted;
    else if (!CountAll && OfSome.I == 7 && OfNull.Null && (Into == Type || Into == dtLargeInt))
      Slot.Quick = TCairnFoldSlot::fqValue;
    else
      break;
  }
  if (std::any_of(Slots.begin(), Slots.end(),
                  [](const TCairnFoldSlot& Slot) { return Slot.Quick == TCairnFoldSlot::fqNone; }))
    for (TCairnFoldSlot& Slot : Slots) Slot.Quick = TCairnFoldSlot::fqNone;
}

}  // namespace

void TCairnQueryManager::FreshSlotValues(std::span<const TCairnFoldSlot> Slots,
                                         std::span<uint8_t> Row,
                                         std::vector<TCairnAggregateValue>& Fresh) {
  TCairnCursor& Result = *FResultCursor;
  Fresh.resize(Slots.size());
  for (size_t S = 0; S < Slots.size();) {
    const TCairnResultField& Column = *Slots[S].Column;
    size_t End = S;
    while (End < Slots.size() && Slots[End].Column == &Column) ++End;
    if (Slots[S].Quick != TCairnFoldSlot::fqNone) {
      // The argument worked out on the source record, taken as the slots were found to take it.
      int64_t Value = 0;
      bool Null = false;
      bool Known = true;
      if (const TCairnSourceTable* Table = Slots[S].Table) {
        const std::vector<uint8_t>& Record = Table->FCurRecordBuffer;
        if (Table->FNullRecord || Record.empty())
          Null = true;
        else if (Record.size() >= Slots[S].Argument.RecordSizeNeeded())
          Null = !Slots[S].Argument.Evaluate(Record.data(), Value);
        else
          Known = false;  // the node refuses it
      }
      if (Known) {
        for (size_t K = S; K < End; ++K) {
          switch (Slots[K].Quick) {
            case TCairnFoldSlot::fqOne:
              SetAggregateNumber(Fresh[K], false, 1, 0);
              break;
            case TCairnFoldSlot::fqCounted:
              SetAggregateNumber(Fresh[K], false, Null ? 0 : 1, 0);
              break;
            default:
              SetAggregateNumber(Fresh[K], Null, Null ? 0 : Value, 0);
              break;
          }
        }
        S = End;
        continue;
      }
    }
    TCairnExprToken* Call = Column.FExpressionTokens.get();
    TCairnExprToken* Argument = Call ? Call->GetArgumentExpToken(0) : nullptr;
    const bool CountOnly = Column.FCountAll || !Argument;
    if (!CountOnly) {
      if (Argument->TokenType() == etFIELD)
        ReadSourceFieldValue(*Argument);
      else
        EvaluateExprTokens(Argument, {}, FLocaleID, SourceFieldReader(), this);
    }
    bool Direct = true;
    const TSlotInput Input = TokenInput(CountOnly ? nullptr : Argument);
    for (size_t K = S; K < End && Direct; ++K)
      Direct = DirectSlotValue(Result, Slots[K], Column, Input, Fresh[K]);
    if (!Direct) {
      // As PrepareAggregateValues fills the row, read back field by field.
      if (CountOnly)
        PutCount(Result, Column.FResultNum, Row, 1);
      else
        PrepareAggregateValue(Column, *Argument, Row);
      for (size_t K = S; K < End; ++K)
        Fresh[K] = ReadAggregateValue(Result, Slots[K].FieldNum, Row);
    }
    S = End;
  }
}

void TCairnQueryManager::WriteAggregateValue(const TCairnResultField& Column, uint16_t FieldNum,
                                             const TCairnAggregateValue& Value,
                                             std::span<uint8_t> Row) {
  TCairnCursor& Result = *FResultCursor;
  if (Value.Null) {
    Result.PutField(FieldNum, Row, std::nullopt);
    return;
  }
  const TCairnFieldDefinition& Field = *Result.GetFieldDefinition(FieldNum);
  TFieldBytes Room(std::max<size_t>(Field.DataSize, BcdRecordSize));
  const std::span<uint8_t> Bytes = Room.Bytes();
  switch (KindOf(Field.DataType)) {
    case vkInteger:
      if (!WriteInteger(Field.DataType, Value.I, Bytes))
        ExecuteError("Numeric overflow in the aggregate column " + Column.FResultName);
      break;
    case vkFloat:
      if (!std::isfinite(Value.F))
        ExecuteError("Numeric overflow in the aggregate column " + Column.FResultName);
      PutF64LE(Bytes, 0, Value.F);
      break;
    case vkCurrency:
      SetExprBcdValue(Bytes, Field.DataDecimals, Value.C);
      break;
    case vkText:
      std::copy_n(Value.S.begin(), std::min(Value.S.size(), Bytes.size() - 1), Bytes.begin());
      break;
    case vkOther:
      std::copy_n(Value.Raw.begin(), std::min(Value.Raw.size(), Bytes.size()), Bytes.begin());
      break;
  }
  Result.PutField(FieldNum, Row, Bytes.first(std::max<size_t>(Field.DataSize, 1)));
}

void TCairnQueryManager::PrepareAggregateValue(const TCairnResultField& Column,
                                               TCairnExprToken& Value, std::span<uint8_t> Row) {
  TCairnCursor& Result = *FResultCursor;
  const bool Null = Value.IsNull();
  switch (Column.FCalculationType) {
    case rcCount:
      // Never NULL: a row whose value is NULL counts nothing.
      PutCount(Result, Column.FResultNum, Row, Column.FCountAll || !Null ? 1 : 0);
      return;
    case rcStdDev: {
      TCairnAggregateValue Sum, Square;
      if (!Null) {
        const double X = Value.DataType() == dtDecimal
                             ? double(ExprBcdValue(Value.ValueBuffer()).Value) / TCurrency::Scale
                             : ExprValueAsFloat(Value.DataType(), Value.ValueBuffer());
        Sum.Null = Square.Null = false;
        Sum.F = X;
        Square.F = X * X;
      }
      WriteAggregateValue(Column, Column.FSumNum, Sum, Row);
      WriteAggregateValue(Column, Column.FResultNum, Square, Row);
      PutCount(Result, Column.FCountNum, Row, Null ? 0 : 1);
      return;
    }
    default:
      break;
  }
  if (Column.FCalculationType == rcAvg) PutCount(Result, Column.FCountNum, Row, Null ? 0 : 1);
  // SUM, RUNSUM and AVG of the small integer kinds widen; everything else is stored as it is.
  const uint8_t Target = Result.GetFieldDefinition(Column.FResultNum)->DataType;
  if (IsSumKind(Column.FCalculationType) && !Null && Target != Value.DataType() &&
      KindOf(Value.DataType()) == vkInteger && KindOf(Target) == vkInteger) {
    TCairnAggregateValue Wide;
    Wide.Null = false;
    Wide.I = ReadInteger(Value.DataType(), Value.ValueBuffer());
    WriteAggregateValue(Column, Column.FResultNum, Wide, Row);
    return;
  }
  StoreColumnValue(Column, Value, Row);
}

void TCairnQueryManager::PrepareAggregateValues(std::span<uint8_t> Row) {
  for (const auto& Column : FResultFields) {
    if (Column->FCalculationType == rcNone) continue;
    TCairnExprToken* Call = Column->FExpressionTokens.get();
    TCairnExprToken* Argument = Call ? Call->GetArgumentExpToken(0) : nullptr;
    if (Column->FCountAll || !Argument) {
      PutCount(*FResultCursor, Column->FResultNum, Row, 1);
      continue;
    }
    if (Argument->TokenType() == etFIELD)
      ReadSourceFieldValue(*Argument);
    else
      EvaluateExprTokens(Argument, {}, FLocaleID, SourceFieldReader(), this);
    PrepareAggregateValue(*Column, *Argument, Row);
  }
}

void TCairnQueryManager::BuildGroupRow(std::span<uint8_t> Row) {
  BuildResultRow(Row);
  PrepareAggregateValues(Row);
}

void TCairnQueryManager::AccumulateValue(const TCairnResultField& Column,
                                         TCairnResultCalculation Calculation, uint8_t DataType,
                                         TCairnAggregateValue& Group,
                                         const TCairnAggregateValue& New) {
  if (New.Null) return;
  if (Group.Null) {
    Group = New;
    return;
  }
  auto Overflow = [&] {
    ExecuteError("Numeric overflow in the aggregate column " + Column.FResultName);
  };
  const bool Sum = IsSumKind(Calculation) || Calculation == rcStdDev || Calculation == rcCount;
  const int32_t Sign = Calculation == rcMin ? -1 : 1;  // the new value wins when it compares so
  switch (KindOf(DataType)) {
    case vkInteger:
      if (Sum) {
        if (__builtin_add_overflow(Group.I, New.I, &Group.I)) Overflow();
      } else if ((New.I > Group.I ? 1 : New.I < Group.I ? -1 : 0) == Sign) {
        Group = New;
      }
      break;
    case vkFloat:
      if (Sum) {
        Group.F += New.F;
        if (!std::isfinite(Group.F)) Overflow();
      } else if ((New.F > Group.F ? 1 : New.F < Group.F ? -1 : 0) == Sign) {
        Group = New;
      }
      break;
    case vkCurrency:
      if (Sum) {
        if (__builtin_add_overflow(Group.C.Value, New.C.Value, &Group.C.Value)) Overflow();
      } else if ((New.C > Group.C ? 1 : New.C < Group.C ? -1 : 0) == Sign) {
        Group = New;
      }
      break;
    case vkText:
      if (!Sum && CompareLocaleStrings(FLocaleID, New.S, Group.S, 0, false) == Sign) Group = New;
      break;
    case vkOther:
      // Boolean and bytes keep their first value.
      break;
  }
}

void TCairnQueryManager::AppendListValue(const TCairnResultField& Column, std::span<uint8_t> NewRow,
                                         std::span<uint8_t> GroupRow) {
  TCairnCursor& Result = *FResultCursor;
  const uint16_t FieldNum = Column.FResultNum;
  bool Blank = true;
  std::array<uint8_t, 8> Slot{};
  Result.GetField(FieldNum, NewRow, Slot, Blank);
  if (Blank) return;
  uint32_t Size = 0;
  Result.GetBlobSize(FieldNum, NewRow, Size);
  std::vector<uint8_t> Bytes(Column.FListSeparator.begin(), Column.FListSeparator.end());
  const size_t At = Bytes.size();
  Bytes.resize(At + Size);
  uint32_t Read = 0;
  Result.GetBlob(FieldNum, NewRow, 0, std::span(Bytes).subspan(At), Read);
  Bytes.resize(At + Read);
  Result.FreeBlob(FieldNum, NewRow);
  int32_t NewSize = 0;
  if (!Result.ValidBlobHandle(FieldNum, GroupRow))
    Result.OpenBlob(FieldNum, GroupRow, 2, false, false, NewSize);
  uint32_t End = 0;
  Result.GetBlobSize(FieldNum, GroupRow, End);
  Result.PutBlob(FieldNum, GroupRow, End, Bytes);
}

void TCairnQueryManager::AccumulateGroupRow(std::span<uint8_t> NewRow,
                                            std::span<uint8_t> GroupRow) {
  TCairnCursor& Result = *FResultCursor;
  auto Fold = [&](const TCairnResultField& Column, uint16_t FieldNum,
                  TCairnResultCalculation Calculation) {
    const TCairnAggregateValue New = ReadAggregateValue(Result, FieldNum, NewRow);
    if (New.Null) return false;
    TCairnAggregateValue Group = ReadAggregateValue(Result, FieldNum, GroupRow);
    AccumulateValue(Column, Calculation, Result.GetFieldDefinition(FieldNum)->DataType, Group, New);
    WriteAggregateValue(Column, FieldNum, Group, GroupRow);
    return true;
  };
  for (const auto& Column : FResultFields) {
    switch (Column->FCalculationType) {
      case rcNone:
        break;
      case rcList:
        AppendListValue(*Column, NewRow, GroupRow);
        break;
      case rcAvg:
        if (Fold(*Column, Column->FResultNum, rcSum)) Fold(*Column, Column->FCountNum, rcCount);
        break;
      case rcStdDev:
        if (Fold(*Column, Column->FResultNum, rcStdDev)) {
          Fold(*Column, Column->FSumNum, rcSum);
          Fold(*Column, Column->FCountNum, rcCount);
        }
        break;
      default:
        Fold(*Column, Column->FResultNum, Column->FCalculationType);
        break;
    }
  }
}

void TCairnQueryManager::CalculateAvgsAndStdDevs(std::span<uint8_t> Row) {
  TCairnCursor& Result = *FResultCursor;
  for (const auto& Column : FResultFields) {
    if (Column->FCalculationType != rcAvg && Column->FCalculationType != rcStdDev) continue;
    const int64_t N = ReadAggregateValue(Result, Column->FCountNum, Row).I;
    if (Column->FCalculationType == rcAvg) {
      TCairnAggregateValue Sum = ReadAggregateValue(Result, Column->FResultNum, Row);
      if (Sum.Null) continue;
      switch (KindOf(Result.GetFieldDefinition(Column->FResultNum)->DataType)) {
        case vkInteger:
          Sum.I = N == 0 ? 0 : Sum.I / N;
          break;
        case vkFloat:
          Sum.F = N == 0 ? 0 : Sum.F / double(N);
          break;
        case vkCurrency:
          Sum.C.Value = N == 0 ? 0 : DivideRoundedToEven(Sum.C.Value, N);
          break;
        default:
          break;
      }
      WriteAggregateValue(*Column, Column->FResultNum, Sum, Row);
      continue;
    }
    const TCairnAggregateValue S = ReadAggregateValue(Result, Column->FSumNum, Row);
    if (S.Null) continue;
    TCairnAggregateValue Q = ReadAggregateValue(Result, Column->FResultNum, Row);
    const double M = N == 0 ? 0 : S.F * S.F / double(N);
    const double D = Q.F - M;
    // Rounding can leave the difference of equal values slightly below zero.
    Q.Null = false;
    Q.F = N <= 1 || D <= 0 ? 0 : std::sqrt(D / double(N - 1));
    WriteAggregateValue(*Column, Column->FResultNum, Q, Row);
  }
}

void TCairnQueryManager::StartRunningSums(std::span<const uint8_t> Row,
                                          std::vector<TCairnAggregateValue>& Totals) {
  Totals.clear();
  for (const auto& Column : FResultFields)
    if (Column->FCalculationType == rcRunSum)
      Totals.push_back(ReadAggregateValue(*FResultCursor, Column->FResultNum, Row));
}

void TCairnQueryManager::AddRunningSums(std::span<uint8_t> Row,
                                        std::vector<TCairnAggregateValue>& Totals) {
  TCairnCursor& Result = *FResultCursor;
  size_t T = 0;
  for (const auto& Column : FResultFields) {
    if (Column->FCalculationType != rcRunSum) continue;
    TCairnAggregateValue& Total = Totals[T++];
    AccumulateValue(*Column, rcRunSum, Result.GetFieldDefinition(Column->FResultNum)->DataType,
                    Total, ReadAggregateValue(Result, Column->FResultNum, Row));
    if (!Total.Null) WriteAggregateValue(*Column, Column->FResultNum, Total, Row);
  }
}

void TCairnQueryManager::CalculateAggregateExpressions(std::span<uint8_t> Row) {
  for (const auto& Column : FResultFields) {
    if (!Column->FIsAggregateExpression) continue;
    TCairnExprToken* Tree = Column->FExpressionTokens.get();
    EvaluateExprTokens(Tree, Row, FLocaleID, ResultFieldReader(), this);
    StoreColumnValue(*Column, *Tree, Row);
  }
}

TCairnFieldValueCallback TCairnQueryManager::ResultFieldReader() {
  return [this](TCairnBaseObject*, std::span<const uint8_t> RecordBuffer, TCairnExprToken& Token) {
    ReadResultFieldValue(Token, RecordBuffer);
  };
}

bool TCairnQueryManager::HavingExpressionTrue(std::span<const uint8_t> Row) {
  TCairnExprToken* Tree = FHavingExpressionTokens.get();
  EvaluateExprTokens(Tree, Row, FLocaleID, ResultFieldReader(), this);
  return !Tree->IsNull() && Tree->BooleanValue();
}

bool TCairnQueryManager::RowMatchesHaving(std::span<const uint8_t> Row) {
  return !FHasHavingExpression || HavingExpressionTrue(Row);
}

// ---- the row generators ----

bool TCairnQueryManager::GenerateSingleGroupedRow() {
  try {
    return BuildSingleGroupedRow();
  } catch (...) {
    // A failed execution leaves no row, as when the rows were deleted before it began.
    try {
      DeleteResultRows();
    } catch (...) {
    }
    throw;
  }
}

bool TCairnQueryManager::CountsAllRowsOnly() const {
  // Each column would take PutCount's 1 from every row (PrepareAggregateValues) and add it up.
  return !FResultFields.empty() && !FHasBlobFields &&
         std::all_of(FResultFields.begin(), FResultFields.end(), [](const auto& Column) {
           const TCairnExprToken* Call = Column->FExpressionTokens.get();
           return Column->FCalculationType == rcCount &&
                  (Column->FCountAll || !Call || !Call->GetArgumentExpToken(0));
         });
}

bool TCairnQueryManager::BuildSingleGroupedRow() {
  TCairnCursor& Result = *FResultCursor;
  std::vector<uint8_t>& Group = FSingleGroupRow;
  Group.assign(Result.RecordSize(), 0);
  Result.InitRecord(Group);
  bool Finished = true;
  if (FSimpleFunctionResult) {
    TCairnSourceTable& Table = *MasterSourceTable();
    TCairnCursor& Cursor = *Table.Cursor();
    const TCairnResultField& Column = *FResultFields.front();
    if (Column.FCalculationType == rcCount) {
      // The filters already leave only the rows that count, unless the keys counted them.
      PutCount(Result, Column.FResultNum, Group,
               FWhereKeyCount ? *FWhereKeyCount : Cursor.RecordCount());
    } else {
      // MIN from the low end of its index, MAX from the high end; NULLs sort first and are
      // passed over. The cursor stays on the index between executions: nothing but this row
      // reads it, and a switch of index loads the key definition again each time.
      Cursor.SetCurrentIndexPos(FSimpleFunctionIndexPos);
      const TCairnIndexDefinition* Index = Cursor.GetIndexDefinition(FSimpleFunctionIndexPos);
      const bool Descending = Index && Index->KeyDescendingFields[0];
      const bool FromLow = (Column.FCalculationType == rcMin) != Descending;
      TCairnExprToken* Node = Column.FExpressionTokens->GetArgumentExpToken(0);
      bool Found = FromLow ? Table.FirstRecord() : Table.LastRecord();
      while (Found) {
        ReadSourceFieldValue(*Node);
        if (!Node->IsNull()) {
          // BuildGroupRow for the one column, whose field value was just read (no expression
          // column is evaluated in between).
          BuildResultRow(Group);
          if (Node->TokenType() == etFIELD && !FHasExpressions)
            PrepareAggregateValue(Column, *Node, Group);
          else
            PrepareAggregateValues(Group);
          break;
        }
        Found = FromLow ? Table.NextRecord() : Table.PriorRecord();
      }
    }
    bool Abort = false;
    FStatementManager->DoAbortProgress(100, Abort);
    Finished = !Abort;
  } else if (CountsAllRowsOnly()) {
    // COUNT(*) alone counts the accepted rows: no row is built for each of them.
    int64_t Count = 0;
    Finished = RunCandidateRows([&] {
      ++Count;
      return true;
    });
    TCairnAggregateValue Value;
    SetAggregateNumber(Value, false, Count, 0);
    for (const auto& Column : FResultFields)
      WriteAggregateValue(*Column, Column->FResultNum, Value, Group);
  } else {
    // Every accepted row is folded into the first: a caller's row limit applies to the one
    // result row, not to the rows it sums up.
    std::vector<uint8_t> Row(Result.RecordSize());
    bool Any = false;
    Finished = RunCandidateRows([&] {
      if (!Any) {
        BuildGroupRow(Group);
        Any = true;
      } else {
        BuildGroupRow(Row);
        AccumulateGroupRow(Row, Group);
      }
      return true;
    });
    if (!Any) {
      Result.InitRecord(Group);
      for (const auto& Column : FResultFields) {
        if (Column->FCalculationType == rcCount) PutCount(Result, Column->FResultNum, Group, 0);
        if (Column->FCountNum != 0) PutCount(Result, Column->FCountNum, Group, 0);
      }
    }
    if (Finished) {
      if (FHasAvgs || FHasStdDevs) CalculateAvgsAndStdDevs(Group);
      if (FHasAggregateCalcs) CalculateAggregateExpressions(Group);
    }
  }
  if (!Finished) {
    DeleteResultRows();
    Result.FreeAllBlobs(true);
    return false;
  }
  if (FMaxNumOfRows != 0 && FTopRows != 0) {
    if (!StoredRowEquals(Group)) {
      DeleteResultRows();
      Result.AppendRecord(Group, false);
    }
  } else {
    DeleteResultRows();
    Result.FreeAllBlobs(true);
  }
  return true;
}

bool TCairnQueryManager::SingleRowMayStay() {
  TCairnCursor& Result = *FResultCursor;
  if (!FSingleRowResult || !FResultTableName.empty() || Result.HasAutoIncFields()) return false;
  for (int32_t Field = 1; Field <= Result.FieldCount(); ++Field)
    if (Result.GetFieldDefinition(Field)->DataType == dtBlob) return false;
  return true;
}

namespace {

// A computed field's value is had only through a positioning, never from the stored image.
bool HasExpressionField(TCairnCursor& Cursor) {
  for (int32_t Field = 1; Field <= Cursor.FieldCount(); ++Field)
    if (Cursor.GetFieldDefinition(Field)->ExpressionField) return true;
  return false;
}

}  // namespace

bool TCairnQueryManager::StoredRowEquals(std::span<const uint8_t> Row) {
  TCairnCursor& Result = *FResultCursor;
  if (Result.TotalRecordCount() != 1) return false;
  // The result still stands on its one record as its caller left it: its image is the row.
  std::span<const uint8_t> Stored = Result.SettledRecordImage();
  if (Stored.size() < Result.RecordSize() || Result.FilterCount() != 0 || Result.RangeInEffect() ||
      HasExpressionField(Result)) {
    FStoredSingleRow.assign(Result.RecordSize(), 0);
    if (!ReadKeptSingleRow(FStoredSingleRow)) {
      if (Result.GetFirstRecord(FStoredSingleRow) != 0) return false;
      FStoredSingleRowNumber = Result.PhysicalRecordNumber();
    }
    Stored = FStoredSingleRow;
  }
  // Every value with its has-value byte; the record's own number and hash are not values.
  for (int32_t Field = 1; Field <= Result.FieldCount(); ++Field) {
    const TCairnFieldDefinition& D = *Result.GetFieldDefinition(Field);
    if (D.FieldNum == RecordIDFieldNum || D.FieldNum == RecordHashFieldNum) continue;
    const size_t From = D.Offset, To = size_t(D.Offset) + 1 + D.DataSize;
    if (To > Row.size() || To > Stored.size() ||
        !std::equal(Row.begin() + From, Row.begin() + To, Stored.begin() + From))
      return false;
  }
  return true;
}

bool TCairnQueryManager::ReadKeptSingleRow(std::span<uint8_t> Stored) {
  TCairnCursor& Result = *FResultCursor;
  const int32_t Number = FStoredSingleRowNumber;
  // The first record of the result is its only one only while no range or filter hides it, and
  // a computed field's value is only had through a positioning.
  if (Number < 1 || Result.IsRemote() || Result.RangeInEffect() || Result.FilterCount() != 0 ||
      Number > Result.PhysicalRecordsUsed())
    return false;
  for (int32_t Field = 1; Field <= Result.FieldCount(); ++Field)
    if (Result.GetFieldDefinition(Field)->ExpressionField) return false;
  // With one record in the table, a slot in use is that record, wherever the last execution left
  // it; a slot freed or reused since reads as not in use or as the one record.
  bool InUse = false;
  TCairnReadAccess Access(Result);
  const bool Read = Result.ReadRecordInUse(Number, Stored, FStoredSingleScratch, InUse) ||
                    Result.ReadRecordInUse(Number, Stored, FStoredSingleScratch, InUse);
  Access.Release();
  return Read && InUse;
}

void TCairnQueryManager::DeleteResultRows() {
  TCairnCursor& Result = *FResultCursor;
  std::vector<uint8_t> Record(Result.RecordSize());
  while (Result.GetFirstRecord(Record) == 0) Result.DeleteRecord(Record, false);
}

bool TCairnQueryManager::GenerateGroupedRows() {
  TCairnCursor& Result = *FResultCursor;
  std::vector<uint8_t> Row(Result.RecordSize());
  std::vector<uint8_t> Group(Result.RecordSize());
  constexpr uint8_t GroupByIndexPos = 1;
  Result.SetCurrentIndexPos(GroupByIndexPos);
  PlanResultRows();
  TScopeExit Unplan([this] { FRowPlan.Clear(); });
  // LIST values are BLOBs.
  const bool ResultBlobs =
      std::any_of(FResultFields.begin(), FResultFields.end(), [](const auto& C) {
        return C->FResultDataType == dtBlob || C->FCalculationType == rcList;
      });
  // The groups are folded in memory, found by their "GroupBy" key as the index would find them,
  // and appended in the order they began. When they fill their share of the memory bound they
  // go out, sorted by key, to runs on file and memory starts afresh; the runs are folded per key
  // at the end. BLOB values (open handles are few) go on in the result table itself.
  const TGroupKeyLess Less{&Result, Result.IndexKey().PartialKeyLength(Result.KeyFieldCount())};
  TGroupKeys Keys(Less);
  std::vector<std::vector<uint8_t>> Groups;
  std::vector<uint64_t> Began;  // each group's number in the order groups began
  uint64_t Started = 0;
  // The folded values of each group in memory, written to its row when it leaves memory.
  std::vector<TCairnFoldSlot> Slots;
  for (const auto& Column : FResultFields) {
    auto Add = [&](uint16_t FieldNum, TCairnResultCalculation Calculation) {
      const TCairnFieldDefinition* Field = Result.GetFieldDefinition(FieldNum);
      Slots.push_back({Column.get(), FieldNum, Calculation, Field->DataType, Field});
    };
    switch (Column->FCalculationType) {
      case rcNone:
      case rcList:
        break;
      case rcAvg:
        Add(Column->FResultNum, rcSum);
        Add(Column->FCountNum, rcCount);
        break;
      case rcStdDev:
        Add(Column->FResultNum, rcStdDev);
        Add(Column->FSumNum, rcSum);
        Add(Column->FCountNum, rcCount);
        break;
      default:
        Add(Column->FResultNum, Column->FCalculationType);
        break;
    }
  }
  // The aggregates' arguments worked out on the source records where the plan can.
  if (FRowPlan.Ready)
    for (size_t S = 0; S < Slots.size(); ++S) {
      if (S > 0 && Slots[S - 1].Column == Slots[S].Column) continue;
      const TCairnExprToken* Call = Slots[S].Column->FExpressionTokens.get();
      const TCairnExprToken* Argument = Call ? Call->GetArgumentExpToken(0) : nullptr;
      if (!Slots[S].Column->FCountAll && Argument) {
        Slots[S].Table = CompileSourceValue(*Argument, Slots[S].Argument);
        if (!Slots[S].Table) continue;
      }
      size_t End = S;
      while (End < Slots.size() && Slots[End].Column == Slots[S].Column) ++End;
      PlanQuickSlots(Result, std::span(Slots).subspan(S, End - S));
    }
  std::vector<std::vector<TCairnAggregateValue>> Values;
  const size_t MaxGroups =
      ResultBlobs ? 0
                  : std::max<size_t>(1, FHashMemoryBudget / 2 /
                                            (Row.size() + Less.Length + 64 +
                                             Slots.size() * sizeof(TCairnAggregateValue)));
  const bool InMemory = MaxGroups > 0;
  // Rows found by their grouping columns' bytes where the plan builds them; images not seen
  // yet go by their key and are noted, within a quarter of the bound.
  TCairnImageSet Images(FRowPlan.Ready ? GroupingParts(Result, GroupByIndexPos, Row.size())
                                       : std::vector<TCairnImageSet::TPart>());
  const size_t MostImages =
      Images.Enabled() ? std::max<size_t>(1, FHashMemoryBudget / 4 / Images.BytesPerImage()) : 0;
  auto Settle = [&](size_t N) {
    for (size_t S = 0; S < Slots.size(); ++S)
      WriteAggregateValue(*Slots[S].Column, Slots[S].FieldNum, Values[N][S], Groups[N]);
  };
  std::vector<uint8_t> Key(TempKeyBufferSize, 0);
  // A run record: the key, the number the group began with, the group row.
  const uint32_t KeyLength = Less.Length;
  std::unique_ptr<TCairnSpillSort> Runs;
  std::vector<uint8_t> RunRecord;
  auto SpillToRuns = [&] {
    if (!Runs) {
      Runs = NewSpillSort(KeyLength + 8 + Row.size(),
                          [&Result, KeyLength](std::span<const uint8_t> A,
                                               std::span<const uint8_t> B) {
                            return Result.CompareKeys(A, B, KeyLength) < 0;
                          });
      RunRecord.assign(Runs->RecordSize(), 0);
    }
    // In key order, so that a run holds each key once.
    Keys.VisitInOrder([&](std::span<const uint8_t> Stored, size_t N) {
      Settle(N);
      std::copy(Stored.begin(), Stored.end(), RunRecord.begin());
      PutSortNumber(std::span(RunRecord).subspan(KeyLength, 8), Began[N]);
      std::copy(Groups[N].begin(), Groups[N].end(), RunRecord.begin() + KeyLength + 8);
      Runs->Add(RunRecord);
    });
    Groups.clear();
    Values.clear();
    Began.clear();
    Keys.Clear();
    Images.Clear();
  };
  std::vector<TCairnAggregateValue> Fresh;
  const bool Finished = RunCandidateRows([&] {
    if (InMemory) {
      // The row carries the grouping key; the fold values go straight to the slots, and Settle
      // writes them to the group's row.
      BuildResultRow(Row);
      FreshSlotValues(Slots, Row, Fresh);
      size_t Found = Images.Enabled() ? Images.Find(Row) : TCairnImageSet::None;
      if (Found == TCairnImageSet::None) {
        Result.GetKeyValues(Row, Key);
        const std::span<const uint8_t> Wanted = std::span(Key).first(Less.Length);
        Found = Keys.Find(Wanted);
        if (Found == TGroupKeys::None) {
          if (Groups.size() >= MaxGroups) SpillToRuns();
          Keys.Add(Wanted, Groups.size());
          if (Images.Size() < MostImages) Images.Add(Groups.size());
          Groups.push_back(Row);
          Values.push_back(Fresh);
          Began.push_back(Started++);
          return true;
        }
        if (Images.Size() < MostImages) Images.Add(Found);
      }
      std::vector<TCairnAggregateValue>& Group = Values[Found];
      for (size_t S = 0; S < Slots.size(); ++S)
        AccumulateValue(*Slots[S].Column, Slots[S].Calculation, Slots[S].DataType, Group[S],
                        Fresh[S]);
      return true;
    }
    BuildGroupRow(Row);
    if (Result.ExactFind(Row, Group)) {
      AccumulateGroupRow(Row, Group);
      Result.ModifyRecord(Group, true, false, true);
      // The folded row's own BLOB values go with it.
      if (ResultBlobs) Result.FreeAllBlobs(true);
    } else {
      Result.AppendRecord(Row, false);
    }
    return true;
  });
  // An abort keeps the groups built so far, without their final passes.
  if (Runs) {
    SpillToRuns();
    AppendSpilledGroups(*Runs, KeyLength, Row.size());
    Runs.reset();
  } else {
    for (size_t N = 0; N < Groups.size(); ++N) {
      Settle(N);
      Result.AppendRecord(Groups[N], false);
    }
    Groups.clear();
  }
  if (!Finished) return false;
  if (FHasRunSums) {
    // In result order: each group holds the total over itself and every group before it.
    Result.SetCurrentIndexPos(PrimaryIndexPos);
    std::vector<TCairnAggregateValue> Totals;
    Result.SetToBegin();
    if (Result.GetNextRecord(Row) == 0) {
      StartRunningSums(Row, Totals);
      while (Result.GetNextRecord(Row) == 0) {
        AddRunningSums(Row, Totals);
        Result.ModifyRecord(Row, true, false, true);
      }
    }
  }
  if (FHasAvgs || FHasStdDevs || FHasAggregateCalcs || FHasHavingExpression) {
    // The final values, then the groups HAVING refuses: found again by their grouping key, as a
    // deletion moves the cursor on.
    Result.SetCurrentIndexPos(GroupByIndexPos);
    std::vector<std::vector<uint8_t>> Refused;
    Result.SetToBegin();
    while (Result.GetNextRecord(Row) == 0) {
      if (FHasAvgs || FHasStdDevs) CalculateAvgsAndStdDevs(Row);
      if (FHasAggregateCalcs) CalculateAggregateExpressions(Row);
      if (FHasAvgs || FHasStdDevs || FHasAggregateCalcs)
        Result.ModifyRecord(Row, true, false, true);
      if (!RowMatchesHaving(Row)) Refused.push_back(Row);
    }
    for (std::vector<uint8_t>& Gone : Refused)
      if (Result.ExactFind(Gone, Row)) Result.DeleteRecord(Row, false);
  }
  TrimResultRows();
  return true;
}

void TCairnQueryManager::AppendSpilledGroups(TCairnSpillSort& Runs, uint32_t KeyLength,
                                             size_t RowSize) {
  TCairnCursor& Result = *FResultCursor;
  Runs.Finish();
  FSpillRuns += Runs.RunsWritten();
  // Equal keys come in the order their runs were written, so each group folds its partial
  // groups as the rows came; the folded groups are then put back in the order they began.
  const size_t Skip = KeyLength + 8;
  std::unique_ptr<TCairnSpillSort> Ordered =
      NewSpillSort(8 + RowSize, [](std::span<const uint8_t> A, std::span<const uint8_t> B) {
        return std::memcmp(A.data(), B.data(), 8) < 0;
      });
  std::vector<uint8_t> Current(Runs.RecordSize());
  std::vector<uint8_t> Next(Runs.RecordSize());
  bool Have = Runs.Next(Current);
  while (Have) {
    bool More = false;
    while ((More = Runs.Next(Next)) && Result.CompareKeys(Next, Current, KeyLength) == 0)
      AccumulateGroupRow(std::span(Next).subspan(Skip), std::span(Current).subspan(Skip));
    Ordered->Add(std::span(Current).subspan(KeyLength));
    std::swap(Current, Next);
    Have = More;
  }
  Ordered->Finish();
  FSpillRuns += Ordered->RunsWritten();
  std::vector<uint8_t> Record(Ordered->RecordSize());
  while (Ordered->Next(Record)) Result.AppendRecord(std::span(Record).subspan(8), false);
}

bool TCairnQueryManager::DistinctRowIsNew(std::span<uint8_t> Row, TCairnImageSet& Seen,
                                          size_t Limit, bool& Late) {
  CanonicalizeRow(Row);
  // Rows with the same image have the same record hash: only a row kept has its hash worked out,
  // unless the image is the hash.
  if (Seen.ImagesAreHashes()) TCairnCursor::PutRecordHash(Row, FResultCursor->CalcRecordHash(Row));
  Late = false;
  if (Seen.Size() < Limit) {
    if (!Seen.Insert(Row)) return false;
  } else if (Seen.Contains(Row)) {
    return false;
  } else {
    Late = true;
  }
  if (!Seen.ImagesAreHashes())
    TCairnCursor::PutRecordHash(Row, FResultCursor->CalcRecordHash(Row));
  return true;
}

bool TCairnQueryManager::MakeDistinctRow(std::span<uint8_t> Row, TCairnImageSet& Seen,
                                         size_t Limit, bool& Late) {
  TCairnRowPlan& Plan = FRowPlan;
  if (Plan.ProbeState == TCairnRowPlan::psUnasked) {
    // The probe row is the made row only where each step writes its column whole over what the
    // last row left, and the row needs no other change before it is looked up.
    TCairnCursor& Result = *FResultCursor;
    bool Usable = Plan.Ready && !Plan.Steps.empty() && !FHasBlobFields && Seen.Enabled() &&
                  !Seen.ImagesAreHashes();
    for (const TCairnColumnStep& Step : Plan.Steps)
      Usable = Usable && (Step.Kind == TCairnColumnStep::ckCopyFixed ||
                          Step.Kind == TCairnColumnStep::ckCompiled);
    for (const auto& Column : FResultFields) {
      const TCairnFieldDefinition* Field = Result.GetFieldDefinition(Column->FResultNum);
      Usable = Usable && Field && Field->DataType != dtDecimal;
    }
    Plan.ProbeState = Usable ? TCairnRowPlan::psUsable : TCairnRowPlan::psUnusable;
    if (Usable) {
      Plan.Probe.assign(Row.size(), 0);
      Result.InitRecord(Plan.Probe);
    }
  }
  const auto WriteProbe = [&Plan] {
    for (const TCairnColumnStep& Step : Plan.Steps)
      if (!WriteStepBytes(Step, Plan.Probe)) return false;
    return true;
  };
  if (Plan.ProbeState != TCairnRowPlan::psUsable || Plan.Probe.size() != Row.size() ||
      !WriteProbe()) {
    BuildResultRow(Row);
    return DistinctRowIsNew(Row, Seen, Limit, Late);
  }
  // As DistinctRowIsNew judges it, the image taken once.
  Late = false;
  if (Seen.Find(Plan.Probe) != TCairnImageSet::None) return false;
  if (Seen.Size() < Limit)
    Seen.Add(Seen.Size());
  else
    Late = true;
  std::copy(Plan.Probe.begin(), Plan.Probe.end(), Row.begin());
  TCairnCursor::PutRecordHash(Row, FResultCursor->CalcRecordHash(Row));
  return true;
}

void TCairnQueryManager::AppendLateDistinctRows(TCairnSpillSort& Late, bool KeepTop,
                                                std::span<uint8_t> Scratch) {
  TCairnCursor& Result = *FResultCursor;
  Late.Finish();
  FSpillRuns += Late.RunsWritten();
  // A late record: the row's digest, its number in the order rows came, the row. Sorted by
  // digest with the earliest first, the first of each digest is the one that stays.
  const size_t RowSize = Late.RecordSize() - RecordHashSize - 8;
  std::unique_ptr<TCairnSpillSort> Ordered =
      NewSpillSort(8 + RowSize, [](std::span<const uint8_t> A, std::span<const uint8_t> B) {
        return std::memcmp(A.data(), B.data(), 8) < 0;
      });
  std::vector<uint8_t> Record(Late.RecordSize());
  std::array<uint8_t, RecordHashSize> Last{};
  bool Any = false;
  while (Late.Next(Record)) {
    if (Any && std::equal(Last.begin(), Last.end(), Record.begin())) continue;
    std::copy_n(Record.begin(), RecordHashSize, Last.begin());
    Any = true;
    Ordered->Add(std::span(Record).subspan(RecordHashSize));
  }
  Ordered->Finish();
  FSpillRuns += Ordered->RunsWritten();
  std::vector<uint8_t> Row(Ordered->RecordSize());
  while (Ordered->Next(Row)) {
    const std::span<uint8_t> Bytes = std::span(Row).subspan(8);
    if (KeepTop)
      InsertTopRow(Bytes, Scratch);
    else
      Result.AppendRecord(Bytes, false, false);
  }
}

std::unique_ptr<TCairnSpillSort> TCairnQueryManager::NewSpillSort(size_t RecordSize,
                                                                  TCairnSpillSort::TLess Less) {
  const TCairnSessionManager* Session = SessionManager();
  return std::make_unique<TCairnSpillSort>(
      RecordSize, std::max<size_t>(FHashMemoryBudget / 2, 1),
      Session ? Session->GetPrivateDirectory() : std::string(), std::move(Less),
      [this](const std::string& Message) { ExecuteError(Message); });
}

TCairnImageSet TCairnQueryManager::ResultRowImages() const {
  // The bytes CalcRecordHash takes a result row's hash over: the whole field area of a table
  // without BLOB fields that is not a temporary result, else the has-value byte and value of each
  // field neither BLOB nor hidden. Rows with the same bytes there have the same hash.
  TCairnCursor& Result = *FResultCursor;
  const TCairnTableManager& Table = *Result.TableManager();
  const uint16_t Length = Table.RecordSize();
  std::vector<TCairnImageSet::TPart> Parts;
  if (Table.BlobFieldCount() == 0 && (!Result.ResultSet() || !Result.Temporary())) {
    Parts.push_back({RecordHeaderSize, uint32_t(std::max<int32_t>(0, Length - RecordHeaderSize))});
  } else {
    std::vector<TCairnFieldDefinition> Fields;
    for (int32_t Pos = 1; Pos <= Result.PhysicalFieldCount(); ++Pos)
      Fields.push_back(*Result.GetPhysicalFieldDefinitionByPos(Pos));
    for (const auto& Span : RecordHashLayout(Fields, Length).Spans)
      if (Span.From >= RecordHeaderSize && Span.From + Span.Count <= Length)
        Parts.push_back({uint32_t(Span.From), uint32_t(Span.Count)});
  }
  TCairnImageSet Images(Parts);
  // Wide rows are told apart by their hashes, which take less memory than their bytes; up to
  // twice a digest's room the bytes are worth it, each row spared its hash.
  if (Images.BytesPerImage() > 2 * TCairnDigestSet::BytesPerDigest) {
    Images = TCairnImageSet({{uint32_t(RecordHeaderOffsets::RecordHash), RecordHashSize}});
    Images.SetImagesAreHashes(true);
  }
  return Images;
}

size_t TCairnQueryManager::ImageLimit(const TCairnImageSet& Images) const {
  return std::max<size_t>(1, FHashMemoryBudget / 2 / Images.BytesPerImage());
}

void TCairnQueryManager::CanonicalizeRow(std::span<uint8_t> Row) {
  // Equal DECIMAL values written with other digit counts get one byte image.
  TCairnCursor& Result = *FResultCursor;
  for (const auto& Column : FResultFields) {
    const TCairnFieldDefinition& Field = *Result.GetFieldDefinition(Column->FResultNum);
    if (Field.DataType != dtDecimal) continue;
    TCairnAggregateValue Value = ReadAggregateValue(Result, Column->FResultNum, Row);
    if (!Value.Null) WriteAggregateValue(*Column, Column->FResultNum, Value, Row);
  }
}

// ---- TOP ----

namespace {

// The whole-number reading of a value of the types whose key order is their numeric order.
bool TopOrderValue(uint8_t DataType, const uint8_t* Bytes, int64_t& Value) {
  if (WholeNumberWidth(DataType) == 0) return false;
  Value = ReadWholeNumber(DataType, Bytes);
  return true;
}

}  // namespace

void TCairnQueryManager::StartTopRows() {
  // Made once: each key is written whole into them before it is compared.
  if (FTopLastKey.size() != TempKeyBufferSize) FTopLastKey.assign(TempKeyBufferSize, 0);
  if (FTopNewKey.size() != TempKeyBufferSize) FTopNewKey.assign(TempKeyBufferSize, 0);
  FTopLastKeyValid = false;
  FTopLastValueValid = false;
  FTopQuick.reset();
  TCairnCursor& Result = *FResultCursor;
  const TCairnIndexDefinition* Primary = Result.GetIndexDefinition(PrimaryIndexPos);
  if (!FOrderedResult || !Primary || Primary->KeyDescending || Primary->KeyFieldCount < 2 ||
      Primary->KeyDescendingFields[0] || Primary->KeyFields[0] == RecordIDFieldNum)
    return;
  const int32_t OrderFields =
      std::min(int32_t(FOrderByFields.size()), int32_t(Primary->KeyFieldCount) - 1);
  if (OrderFields <= 0) return;
  const uint16_t FieldNum = Primary->KeyFields[0];
  const auto Column = std::find_if(FResultFields.begin(), FResultFields.end(),
                                   [&](const auto& C) { return C->FResultNum == FieldNum; });
  if (Column == FResultFields.end()) return;
  const TCairnResultField& Field = **Column;
  const TCairnExprToken* Node = Field.FExpressionTokens.get();
  if (!Node || Node->TokenType() != etFIELD || Field.FIsExpression ||
      Field.FCalculationType != rcNone || Field.FIsAggregateExpression)
    return;
  TCairnSourceTable* Table = nullptr;
  for (const auto& Own : FSourceTables)
    if (static_cast<TCairnBaseObject*>(Own.get()) == Node->DataSource()) Table = Own.get();
  if (!Table || !Table->Cursor() || !Table->Cursor()->TableManager()) return;
  const TCairnFieldDefinition* Source =
      Table->Cursor()->TableManager()->FindFieldDefinition(Node->FieldNumber());
  const TCairnFieldDefinition* Kept = Result.GetFieldDefinition(FieldNum);
  int64_t Probe = 0;
  const uint8_t Zero[8] = {};
  if (!Source || !Kept || Source->FieldNum == RecordIDFieldNum ||
      Source->FieldNum == RecordHashFieldNum || Source->DataType != Kept->DataType ||
      Source->DataSize != FixedDataTypeSize(Source->DataType) ||
      Kept->DataSize != Source->DataSize || !TopOrderValue(Source->DataType, Zero, Probe))
    return;
  FTopQuick = TTopQuickOrder{Table, Source, Kept, OrderFields == 1};
}

bool TCairnQueryManager::TopRowOutByValue() const {
  if (!FTopLastValueKnown) return false;
  const TCairnSourceTable& Table = *FTopQuick->Table;
  const TCairnFieldDefinition& Source = *FTopQuick->Source;
  if (Table.FNullRecord ||
      Table.FCurRecordBuffer.size() < size_t(Source.Offset) + 1 + Source.DataSize)
    return false;
  const uint8_t* At = Table.FCurRecordBuffer.data() + Source.Offset;
  int64_t Value = 0;
  // A blank value sorts by the key's own rules: the whole row decides.
  if (At[0] == 0 || !TopOrderValue(Source.DataType, At + 1, Value)) return false;
  return FTopQuick->Single ? Value >= FTopLastValue : Value > FTopLastValue;
}

void TCairnQueryManager::InsertTopRow(std::span<uint8_t> Row, std::span<uint8_t> Scratch) {
  TCairnCursor& Result = *FResultCursor;
  const uint8_t Previous = Result.IndexPos();
  Result.SetCurrentIndexPos(PrimaryIndexPos);
  TScopeExit Back([&] { Result.SetCurrentIndexPos(Previous); });
  if (Result.TotalRecordCount() < FTopRows) {
    Result.AppendRecord(Row, false, !FDistinctResult);
    FTopLastKeyValid = false;
    FTopLastValueValid = false;
    return;
  }
  if (!TopRowEnters(Row, Scratch)) return;
  Result.AppendRecord(Row, false, !FDistinctResult);
  Result.SetToEnd();
  if (Result.GetPriorRecord(Scratch) == 0) Result.DeleteRecord(Scratch, false);
  FTopLastKeyValid = false;
  FTopLastValueValid = false;
}

bool TCairnQueryManager::TopRowEnters(std::span<const uint8_t> Row, std::span<uint8_t> Scratch) {
  TCairnCursor& Result = *FResultCursor;
  // The order's key fields, without the RecordID the primary index ends with; without an order
  // the rows generated first are the top ones.
  const int32_t OrderFields =
      FOrderedResult ? std::min(int32_t(FOrderByFields.size()), int32_t(Result.KeyFieldCount()) - 1)
                     : 0;
  if (FTopRows == 0 || OrderFields <= 0) return false;
  if (!FTopLastKeyValid) {
    Result.SetToEnd();
    if (Result.GetPriorRecord(Scratch) != 0) return false;
    Result.GetKeyValues(Scratch, FTopLastKey);
    FTopLastKeyValid = true;
  }
  Result.GetKeyValues(Row, FTopNewKey);
  // Among equal values the rows generated first stay.
  return Result.CompareKeys(FTopNewKey, FTopLastKey,
                            Result.IndexKey().PartialKeyLength(OrderFields)) < 0;
}

bool TCairnQueryManager::TopRowCanEnter(std::span<uint8_t> Row, std::span<uint8_t> Scratch) {
  // The last kept value is only known while the TOP is full.
  if (FTopQuick && FTopLastValueValid && TopRowOutByValue()) return false;
  TCairnCursor& Result = *FResultCursor;
  const uint8_t Previous = Result.IndexPos();
  Result.SetCurrentIndexPos(PrimaryIndexPos);
  TScopeExit Back([&] { Result.SetCurrentIndexPos(Previous); });
  if (Result.TotalRecordCount() < FTopRows) return true;
  if (FTopQuick && !FTopLastValueValid) {
    Result.SetToEnd();
    if (Result.GetPriorRecord(Scratch) == 0) {
      const TCairnFieldDefinition& Kept = *FTopQuick->Result;
      FTopLastValueKnown = Scratch[Kept.Offset] != 0 &&
                           TopOrderValue(Kept.DataType, Scratch.data() + Kept.Offset + 1,
                                         FTopLastValue);
      FTopLastValueValid = true;
      if (TopRowOutByValue()) return false;
    }
  }
  const TCairnIndexDefinition* Primary = Result.GetIndexDefinition(PrimaryIndexPos);
  if (!Primary) return true;
  Result.InitRecord(Row);
  for (uint32_t Key = 0; Key < Primary->KeyFieldCount; ++Key) {
    const uint16_t FieldNum = Primary->KeyFields[Key];
    if (FieldNum == RecordIDFieldNum) continue;
    const auto Column = std::find_if(FResultFields.begin(), FResultFields.end(),
                                     [&](const auto& C) { return C->FResultNum == FieldNum; });
    // A key field no plain or calculated column fills: the whole row decides.
    if (Column == FResultFields.end()) return true;
    const TCairnResultField& Field = **Column;
    TCairnExprToken* Node = Field.FExpressionTokens.get();
    if (!Node || Field.FCalculationType != rcNone || Field.FIsAggregateExpression) return true;
    if (Field.FIsExpression) {
      EvaluateExprTokens(Node, {}, FLocaleID, SourceFieldReader(), this);
    } else {
      if (Node->TokenType() != etFIELD) return true;
      ReadSourceFieldValue(*Node);
    }
    StoreColumnValue(Field, *Node, Row);
  }
  return TopRowEnters(Row, Scratch);
}

void TCairnQueryManager::TrimResultRows() {
  TCairnCursor& Result = *FResultCursor;
  int32_t Keep = INT32_MAX;
  if (FTopRows >= 0 && FMergeQueries.empty()) Keep = FTopRows;
  if (FMaxNumOfRows >= 0) Keep = std::min(Keep, FMaxNumOfRows);
  if (Keep == INT32_MAX) return;
  Result.SetCurrentIndexPos(PrimaryIndexPos);
  std::vector<uint8_t> Row(Result.RecordSize());
  while (Result.TotalRecordCount() > Keep) {
    Result.SetToEnd();
    if (Result.GetPriorRecord(Row) != 0) break;
    Result.DeleteRecord(Row, false);
  }
}

}  // namespace cairn

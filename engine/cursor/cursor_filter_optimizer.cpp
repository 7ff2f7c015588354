// The filter optimiser: for each node of an execution tree, whether an index can produce the
// records that satisfy it (olFull), only part of them (olPartial) or not at all (olNone), which
// index, how many records it yields and how many bytes that costs to read; and the reordering of
// AND chains so that the cheapest condition is evaluated first and the others read only its
// records.
//
// Each estimate reads the index it is for through a key layer of its own (TCairnFilterIndex); the
// cursor's current index and position stay as they are.
//
// The cost model compares bytes: whole records for conditions evaluated record by record, keys
// plus an overhead for index ranges. Counts come from the lower-key counts of the index nodes.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/storage/table_manager.h"

namespace cairn {

namespace {

// The size test comes before WordValue, so a constant with fewer than two bytes of value is turned
// down instead of being read as a word. A null constant and a null node also count as not true.
bool IsTrueConstant(const TCairnExprToken* Node) {
  return Node != nullptr && Node->TokenType() == etCONST && !Node->IsNull() &&
         Node->ValueBufferSize() >= 2 && Node->WordValue() != 0;
}

}  // namespace

// A record that passes an AND satisfies both sides, so one indexed side is enough to narrow the
// records. olFull with olNone gives olPartial: the index yields candidates, and the other
// condition still has to be judged on them.
TCairnOptimizeLevel TCairnCursorFilters::EvaluateAndOptimizeLevels(TCairnOptimizeLevel LeftLevel,
                                                                   TCairnOptimizeLevel RightLevel) {
  if (LeftLevel == olFull && RightLevel == olFull) return olFull;
  if (LeftLevel != olNone || RightLevel != olNone) return olPartial;
  return olNone;
}

// Stricter than the AND rule: a record may match through the side without an index alone, and that
// index would miss it. olFull with olNone therefore gives olNone, while olFull with olPartial
// gives olPartial.
TCairnOptimizeLevel TCairnCursorFilters::EvaluateOrOptimizeLevels(TCairnOptimizeLevel LeftLevel,
                                                                  TCairnOptimizeLevel RightLevel) {
  if (LeftLevel == olFull && RightLevel == olFull) return olFull;
  if (LeftLevel != olNone && RightLevel != olNone) return olPartial;
  return olNone;
}

// The key bytes plus 30% for compressed keys or 40% for uncompressed ones. 100 keys of 20 bytes
// cost 2000 + 800 = 2800 uncompressed and 2600 compressed. The product is widened to 64 bits
// before multiplying, so large counts do not overflow.
int64_t TCairnCursorFilters::IndexCost(const TCairnIndexKey& Keys, int32_t Count) {
  const int64_t Bytes = int64_t{Keys.KeySize()} * Count;
  const double Overhead = Keys.KeyCompressionType() != icNone ? 0.3 : 0.4;
  return Bytes + static_cast<int64_t>(std::trunc(static_cast<double>(Bytes) * Overhead));
}

// Works bottom-up: each AND, OR or NOT rates its operands first and combines their results, while
// a condition on a field looks for an index. The outcome is left on the nodes as level, index
// number, count and cost. Count and cost are written only when CalculateCosts is set; otherwise
// they keep what they held before.
TCairnOptimizeLevel TCairnCursorFilters::GetExpressionOptimizeLevel(TCairnExprToken* NextToken,
                                                                    bool CalculateCosts) {
  if (NextToken == nullptr) return olNone;
  TCairnExprToken& Node = *NextToken;
  // A bitmap kept for this node (or for a node that lived at its address) belongs to levels
  // that are being decided anew.
  FTokenBitmaps.erase(&Node);
  // Only the argument list is cleared here; the operands of an AND, OR or NOT clear their own
  // entries when the recursion reaches them.
  for (const TCairnExprToken* Argument : Node.ArgumentExpTokens()) FTokenBitmaps.erase(Argument);
  TCairnTableManager* Table = FCursor.TableManager();
  const int64_t RecordsUsed = Table != nullptr ? Table->RecordCount() : 0;
  const int64_t RecordSize = Table != nullptr ? FCursor.PhysicalRecordSize() : 0;
  // The price of having no index: every record of the table at its full size. 1000 records of 200
  // bytes cost 200000. The count is capped at INT32_MAX, the cost stays in 64 bits.
  auto ReadAll = [&] {
    if (!CalculateCosts) return;
    Node.SetOptimizeCount(static_cast<int32_t>(std::min<int64_t>(RecordsUsed, INT32_MAX)));
    Node.SetOptimizeCost(RecordSize * RecordsUsed);
  };

  // A condition without fields has the same result for every record, so no index is looked for.
  // Its level depends on the parent link, which the caller must have set before descending: olNone
  // below an AND, olFull anywhere else.
  if (!ExprReferencesFields(&Node)) {
    ReadAll();
    const TCairnExprToken* Parent = Node.UpperExpToken();
    const bool UnderAnd =
        Parent != nullptr && Parent->TokenType() == etBINARY && Parent->TokenOperator() == eoAND;
    Node.SetOptimizeLevel(UnderAnd ? olNone : olFull);
    return Node.OptimizeLevel();
  }

  // The starting point for all cases below: no index, whole table read. Each early break in the
  // switch leaves the node with these values, so a case only has to act when it finds something
  // better.
  Node.SetOptimizeLevel(olNone);
  ReadAll();
  const uint8_t Operator = Node.TokenOperator();
  TCairnExprToken* Left = Node.LeftExpToken();
  TCairnExprToken* Right = Node.RightExpToken();

  // An index-resolved node: its index chosen, its count estimated on that index (read through a
  // key layer of its own, the cursor's current index untouched) and the cost of reading that many
  // keys.
  using TCount = std::function<int32_t(const TCairnFilterIndex&)>;
  // Level and index number are set even without costs; the index is opened only when a count is
  // wanted. An index without key statistics gives an estimate of 0, and so a cost of 0, without
  // calling Count.
  auto Resolved = [&](TCairnOptimizeLevel Level, int32_t Position, const TCount& Count,
                      bool ReadsRecordsToo) {
    Node.SetOptimizeLevel(Level);
    Node.SetOptimizeNumber(Position);
    if (!CalculateCosts) return;
    const TCairnFilterIndex Index(FCursor, static_cast<uint8_t>(Position));
    const int32_t Estimate = Index.Keys().NoKeyStatistics() ? 0 : Count(Index);
    Node.SetOptimizeCount(Estimate);
    int64_t Cost = IndexCost(Index.Keys(), Estimate);
    if (ReadsRecordsToo) Cost += RecordSize * Estimate;
    Node.SetOptimizeCost(Cost);
  };

  switch (Node.TokenType()) {
    case etBINARY: {
      if (Operator == eoAND || Operator == eoOR) {
        if (Left == nullptr || Right == nullptr) break;
        // The links must be in place before the descent, because a constant operand reads its
        // parent to choose its level.
        Left->SetUpperExpToken(&Node);
        Right->SetUpperExpToken(&Node);
        GetExpressionOptimizeLevel(Left, CalculateCosts);
        GetExpressionOptimizeLevel(Right, CalculateCosts);
        if (Operator == eoOR) {
          Node.SetOptimizeLevel(
              EvaluateOrOptimizeLevels(Left->OptimizeLevel(), Right->OptimizeLevel()));
          // Both sides have to be read, so counts and costs add up; a record matching both is
          // counted twice, which makes the count an upper bound. At olNone the node keeps the
          // full-read figures set above.
          if (CalculateCosts && Node.OptimizeLevel() != olNone) {
            Node.SetOptimizeCount(static_cast<int32_t>(std::min<int64_t>(
                int64_t{Left->OptimizeCount()} + Right->OptimizeCount(), INT32_MAX)));
            Node.SetOptimizeCost(Left->OptimizeCost() + Right->OptimizeCost());
          }
          break;
        }
        if (CalculateCosts) {
          // The cheaper side's records are read instead of the dearer side's index range.
          auto ReadFrom = [&](TCairnExprToken& Cheap, TCairnExprToken& Dear) {
            // With 100-byte records, a left side of 100 records costing 2800 and a right side
            // costing 50000, testing the right condition on the left's records costs 100 * 100 =
            // 10000. The right side drops to olNone with that cost, and the AND costs 12800 in
            // place of 52800.
            Dear.SetOptimizeLevel(olNone);
            Dear.SetOptimizeCount(Cheap.OptimizeCount());
            Dear.SetOptimizeCost(int64_t{Cheap.OptimizeCount()} * RecordSize);
          };
          const int64_t LeftCost = Left->OptimizeCost();
          const int64_t RightCost = Right->OptimizeCost();
          // Taken before ReadFrom can overwrite a side's count. An AND cannot yield more records
          // than its smaller side, so the minimum is an upper bound.
          Node.SetOptimizeCount(std::min(Left->OptimizeCount(), Right->OptimizeCount()));
          // Equal costs are charged once and both sides keep their levels, as when neither side
          // has an index and one pass over the table serves both.
          if (LeftCost == RightCost) {
            Node.SetOptimizeCost(LeftCost);
          } else {
            if (LeftCost < RightCost && int64_t{Left->OptimizeCount()} * RecordSize < RightCost)
              ReadFrom(*Left, *Right);
            else if (RightCost < LeftCost &&
                     int64_t{Right->OptimizeCount()} * RecordSize < LeftCost)
              ReadFrom(*Right, *Left);
            Node.SetOptimizeCost(Left->OptimizeCost() + Right->OptimizeCost());
          }
        }
        // Has to follow the cost step, which may have lowered one side to olNone: two full sides
        // then make the AND olPartial, not olFull. ChooseCompoundPrefix comes last because it
        // competes with the level and cost settled here.
        Node.SetOptimizeLevel(
            EvaluateAndOptimizeLevels(Left->OptimizeLevel(), Right->OptimizeLevel()));
        ChooseCompoundPrefix(Node, CalculateCosts, RecordSize);
        break;
      }
      if (!IsComparisonOperator(Operator) || Left == nullptr) break;
      if (Left->IsTextSearchToken()) {
        // TEXTSEARCH(words IN field) = TRUE, as filter preparation writes a TEXTSEARCH call.
        // Other comparisons of it are left to the records.
        TCairnExprToken* Words = Left->GetArgumentExpToken(0);
        TCairnExprToken* Field = Left->GetArgumentExpToken(1);
        if (Operator != eoEQ || !IsTrueConstant(Right) || Words == nullptr ||
            Words->TokenType() != etCONST || Field == nullptr || Field->TokenType() != etFIELD ||
            !FCursor.IsTextIndexField(Field->FieldNumber()))
          break;
        Resolved(
            olFull, FullTextIndexPos,
            [&](const TCairnFilterIndex& Index) {
              return CountTextSearch(Index, Field->FieldNumber(), Field->FieldName(),
                                     Words->StringValue());
            },
            false);
        if (CalculateCosts &&
            TextWordRanges(Field->FieldNumber(), Words->StringValue(), Field->FieldName())
                .empty()) {
          // Stop words only: every record matches, which costs what reading them all costs.
          Node.SetOptimizeCount(static_cast<int32_t>(std::min<int64_t>(RecordsUsed, INT32_MAX)));
          Node.SetOptimizeCost(RecordSize * RecordsUsed);
        }
        break;
      }
      TCairnExprToken* Field = ConditionField(Node, Left);
      // The condition stays at olNone unless it compares a field with a constant that can be made
      // into a key, and an index is found for that field with the node's case sensitivity.
      if (Field == nullptr || !KeyableConstant(Right, Field)) break;
      const int32_t Position = IndexPosForField(Field->FieldNumber(), Node.CaseInsensitive());
      if (Position < 0) break;
      Resolved(
          olFull, Position,
          [&](const TCairnFilterIndex& Index) {
            return GetOptimizationCount(Index, Node.TokenOperator(), Right, 0);
          },
          false);
      break;
    }
    case etCOMPARE: {
      TCairnExprToken* Field = ConditionField(Node, Left);
      if (Field == nullptr || !KeyableConstant(Right, Field)) break;
      const int32_t Position = IndexPosForField(Field->FieldNumber(), Node.CaseInsensitive());
      if (Position < 0) break;
      // A not-equal on a partial length is estimated as everything outside the matching range. It
      // is rated olPartial, and the cost of reading the records is added to that of the keys.
      const bool Excluding = Operator == eoNE && Node.PartialLength() > 0;
      Resolved(
          Excluding ? olPartial : olFull, Position,
          [&](const TCairnFilterIndex& Index) {
            return GetOptimizationCount(Index, Node.TokenOperator(), Right, Node.PartialLength());
          },
          Excluding);
      break;
    }
    case etEXTBINARY: {
      if (Node.ArgumentCount() < 2) break;
      TCairnExprToken* Field = ConditionField(Node, Node.GetArgumentExpToken(0));
      if (Field == nullptr) break;
      const bool List = Operator == eoIN || Operator == eoNOTIN;
      const bool Between = Operator == eoBETWEEN || Operator == eoNOTBETWEEN;
      if (!List && !(Between && Node.ArgumentCount() >= 3)) break;
      bool Constants = true;
      // BETWEEN needs its two bounds as constants, a list all of its items. A single item that
      // cannot be made into a key leaves the whole list without an index.
      for (int32_t I = 1; I < (Between ? 3 : Node.ArgumentCount()); ++I)
        Constants = Constants && KeyableConstant(Node.GetArgumentExpToken(I), Field);
      if (!Constants) break;
      const int32_t Position = IndexPosForField(Field->FieldNumber(), Node.CaseInsensitive());
      if (Position < 0) break;
      Resolved(
          olFull, Position,
          [&](const TCairnFilterIndex& Index) -> int32_t {
            // A BETWEEN is estimated from its two open-ended ranges, not from the range between
            // them: with 600 keys at or above the lower bound and 500 at or below the upper one,
            // the estimate is 500, an upper bound.
            if (Between)
              return std::min(GetOptimizationCount(Index, eoGE, Node.GetArgumentExpToken(1), 0),
                              GetOptimizationCount(Index, eoLE, Node.GetArgumentExpToken(2), 0));
            // Items are counted one by one and repeats are not removed: IN (5, 5) with 10 matching
            // keys gives 20. The sum is kept in 64 bits and capped, since many items could pass
            // the 32-bit range.
            int64_t Sum = 0;
            for (int32_t I = 1; I < Node.ArgumentCount(); ++I)
              Sum += GetOptimizationCount(Index, Operator == eoIN ? eoEQ : eoNE,
                                          Node.GetArgumentExpToken(I), 0);
            return static_cast<int32_t>(std::min<int64_t>(Sum, INT32_MAX));
          },
          false);
      break;
    }
    case etUNARY: {
      if (Operator != eoNOT || Left == nullptr) break;
      Left->SetUpperExpToken(&Node);
      const TCairnOptimizeLevel Child = GetExpressionOptimizeLevel(Left, CalculateCosts);
      // Even a fully indexed operand makes the NOT no better than olPartial. The count is taken
      // over from the operand, and reading that many records is charged on top of the operand's
      // own cost.
      Node.SetOptimizeLevel(Child == olNone ? olNone : olPartial);
      if (CalculateCosts) {
        Node.SetOptimizeCount(Left->OptimizeCount());
        Node.SetOptimizeCost(Left->OptimizeCost() + RecordSize * Left->OptimizeCount());
      }
      break;
    }
    default:
      break;
  }
  return Node.OptimizeLevel();
}

// Lets one index range stand for several conjuncts of an AND, if that is no dearer than the plan
// already on the node. Only the AND node itself is changed; its operands keep their own levels and
// costs.
void TCairnCursorFilters::ChooseCompoundPrefix(TCairnExprToken& Node, bool CalculateCosts,
                                               int64_t RecordSize) {
  // Clears an index number left from an earlier pass. Each early return below leaves -1, which
  // tells that the node has no compound range.
  Node.SetOptimizeNumber(-1);
  TCompoundPrefix Prefix;
  if (!FindCompoundPrefix(Node, Prefix)) return;
  // Text equalities and the other conjuncts are still judged on the prefix's records.
  TCairnOptimizeLevel Level = Prefix.Recheck.empty() ? olFull : olPartial;
  // Conjuncts without fields do not lower the level, since they need nothing from the record.
  for (const TCairnExprToken* Part : Prefix.Rest)
    if (ExprReferencesFields(Part)) Level = olPartial;
  if (CalculateCosts) {
    const TCairnFilterIndex Index(FCursor, static_cast<uint8_t>(Prefix.IndexPos));
    TCairnKeyRange Range;
    // Values no key holds: the conjuncts' own plan is the estimate, and their bitmaps the bits.
    if (CompoundPrefixRange(Index.Keys(), Prefix, Range)) {
      const int32_t Count = Index.Keys().NoKeyStatistics() ? 0 : CountKeysInRange(Index, Range);
      int64_t Cost = IndexCost(Index.Keys(), Count);
      // 50 uncompressed keys of 12 bytes cost 600 + 240 = 840. If conditions remain to be judged,
      // 50 records of 200 bytes add 10000, so the range competes at 10840. A tie goes to the
      // compound range, and a node at olNone takes it at any cost.
      if (Level != olFull) Cost += RecordSize * Count;
      if (Node.OptimizeLevel() != olNone && Cost > Node.OptimizeCost()) return;
      Node.SetOptimizeCount(Count);
      Node.SetOptimizeCost(Cost);
    }
  }
  Node.SetOptimizeNumber(Prefix.IndexPos);
  Node.SetOptimizeLevel(Level);
}

// Picks the operand to evaluate first; on a full tie the left one stays, so equal conditions keep
// their order. A null operand loses to the other.
TCairnExprToken* TCairnCursorFilters::CompareCosts(TCairnExprToken* LeftToken,
                                                   TCairnExprToken* RightToken, bool UseCosts) {
  if (LeftToken == nullptr) return RightToken;
  if (RightToken == nullptr) return LeftToken;
  const bool LeftOptimised = LeftToken->OptimizeLevel() != olNone;
  const bool RightOptimised = RightToken->OptimizeLevel() != olNone;
  // A cheaper right side wins only if it has an index or the left has none: an indexed left
  // costing 500 is kept against an unindexed right costing 300. Levels alone decide below when
  // costs are equal or not used.
  if (UseCosts && LeftToken->OptimizeCost() != RightToken->OptimizeCost()) {
    if (RightToken->OptimizeCost() < LeftToken->OptimizeCost() &&
        (RightOptimised || !LeftOptimised))
      return RightToken;
    return LeftToken;
  }
  if ((!LeftOptimised && RightOptimised) ||
      (LeftToken->OptimizeLevel() == olPartial && RightToken->OptimizeLevel() == olFull))
    return RightToken;
  return LeftToken;
}

// Finds the best condition of an AND chain and, on the way, renews the parent link and depth of
// each node it visits. RewriteExpression depends on those depths to see which candidate sits
// higher.
TCairnExprToken* TCairnCursorFilters::GetSmallestCost(TCairnExprToken* UpperToken,
                                                      TCairnExprToken* NextToken, bool UseCosts) {
  if (NextToken == nullptr) return nullptr;
  // Iterative over the AND chain's nodes; the leaves compete.
  TCairnExprToken* Best = nullptr;
  std::vector<std::pair<TCairnExprToken*, TCairnExprToken*>> Pending{{UpperToken, NextToken}};
  while (!Pending.empty()) {
    // The pair is copied out before the pop, because the pushes below may reuse or move the
    // vector's storage.
    auto [Upper, Next] = Pending.back();
    Pending.pop_back();
    Next->SetUpperExpToken(Upper);
    Next->SetLevel(Upper != nullptr ? Upper->Level() + 1 : 1);
    if (Next->TokenType() == etBINARY && Next->TokenOperator() == eoAND &&
        Next->LeftExpToken() != nullptr && Next->RightExpToken() != nullptr) {
      // Right first on the stack so that the left side is met first, as a recursive walk would.
      Pending.emplace_back(Next, Next->RightExpToken());
      Pending.emplace_back(Next, Next->LeftExpToken());
      continue;
    }
    Best = Best == nullptr ? Next : CompareCosts(Best, Next, UseCosts);
  }
  return Best;
}

// Brings the best condition to the left of the top AND, then does the same within both operands.
// Returns whether anything moved. Anything but an AND with two operands is left alone, which also
// ends the recursion.
bool TCairnCursorFilters::RewriteExpression(TCairnExprToken* NextToken, bool UseCosts) {
  if (NextToken == nullptr || NextToken->TokenType() != etBINARY ||
      NextToken->TokenOperator() != eoAND || NextToken->LeftExpToken() == nullptr ||
      NextToken->RightExpToken() == nullptr)
    return false;
  NextToken->SetLevel(1);
  TCairnExprToken* LeftCandidate = GetSmallestCost(NextToken, NextToken->LeftExpToken(), UseCosts);
  TCairnExprToken* RightCandidate =
      GetSmallestCost(NextToken, NextToken->RightExpToken(), UseCosts);
  bool Moved = false;
  TCairnExprToken* Winner = CompareCosts(LeftCandidate, RightCandidate, UseCosts);
  if (Winner == LeftCandidate) {
    // In (a AND b) AND c with a the winner, a lies at level 3 and c at 2. Exchanging them gives (c
    // AND b) AND a, and swapping the operands gives a AND (c AND b). If the right candidate is no
    // higher, the winner stays for the recursion to raise.
    if (RightCandidate->Level() < LeftCandidate->Level()) {
      ExchangeExprTokens(LeftCandidate, RightCandidate);
      SwapExprOperands(NextToken);
      Moved = true;
    }
  } else if (LeftCandidate->Level() < RightCandidate->Level()) {
    // In c AND (a AND b) with a the winner, the exchange alone gives a AND (c AND b): the winner
    // is already on the left, so swapping the operands here would undo the gain.
    ExchangeExprTokens(RightCandidate, LeftCandidate);
    Moved = true;
  } else {
    SwapExprOperands(NextToken);
    Moved = true;
  }
  // Both calls are made before the results are combined; joined directly with ||, a move on the
  // left would skip the right operand.
  const bool LeftMoved = RewriteExpression(NextToken->LeftExpToken(), UseCosts);
  const bool RightMoved = RewriteExpression(NextToken->RightExpToken(), UseCosts);
  return Moved || LeftMoved || RightMoved;
}

// Counts the index keys that a comparison with a constant selects, by turning it into one or two
// key ranges. The data type of the index's first key field decides how a null constant is treated.
int32_t TCairnCursorFilters::GetOptimizationCount(const TCairnFilterIndex& Index,
                                                  TCairnExprOperator Operator,
                                                  const TCairnExprToken* ConstantToken,
                                                  int32_t PartialLength) {
  const TCairnIndexKey& Keys = Index.Keys();
  if (Keys.KeyFieldCount() == 0) return 0;
  const bool String = Keys.KeyFieldDefinition(1)->DataType == dtString;
  const bool IsNull = ConstantToken == nullptr || ConstantToken->IsNull();
  // The tests here ignore the operator's top bit, but the last call hands the operator on with
  // that bit intact.
  const uint8_t Op = Operator & 0x7F;
  // Nothing is counted below null for any type, nor above null for types other than strings; a
  // string compared as greater than null goes on to a range count.
  if (IsNull && (Op == eoLT || (Op == eoGT && !String))) return 0;
  const std::vector<uint8_t> Key = IsNull ? std::vector<uint8_t>(CursorKeyBufferSize, 0)
                                          : ConditionValueKey(Keys, *ConstantToken);
  if (Op == eoNE && !IsNull) {
    if (PartialLength > 0) {
      const TCairnTableManager* Table = FCursor.TableManager();
      const int64_t Used = Table != nullptr ? Table->RecordCount() : 0;
      const TCairnKeyRange Equal = BuildRangeKeys(Keys, eoEQ, false, false, Key, PartialLength);
      // With 1000 records and 30 keys in the equal range the result is 970. The floor of 0 covers
      // an index count larger than the table's record count.
      return static_cast<int32_t>(std::max<int64_t>(Used - CountKeysInRange(Index, Equal), 0));
    }
    // Without a partial length, not-equal is the keys below the value plus those above it.
    return CountKeysInRange(Index, BuildRangeKeys(Keys, eoLT, true, false, Key, 0)) +
           CountKeysInRange(Index, BuildRangeKeys(Keys, eoGT, true, false, Key, 0));
  }
  return CountKeysInRange(Index, BuildRangeKeys(Keys, Operator, false, IsNull, Key, PartialLength));
}

int32_t TCairnCursorFilters::GetTextSearchOptimizationCount(int32_t FieldNum,
                                                            std::string_view FieldName,
                                                            std::string_view Words) {
  return CountTextSearch(TCairnFilterIndex(FCursor, FullTextIndexPos), FieldNum, FieldName, Words);
}

// Each range is counted and the smallest count is the estimate: ranges of 400 and 25 keys give 25.
// The INT32_MAX start value is only a seed, as at least one range is present by then.
int32_t TCairnCursorFilters::CountTextSearch(const TCairnFilterIndex& Index, int32_t FieldNum,
                                             std::string_view FieldName, std::string_view Words) {
  const std::vector<TCairnKeyRange> Ranges = TextWordRanges(FieldNum, Words, FieldName);
  if (Ranges.empty()) {
    // Stop words only match every record (as record by record), so they are never cheapest.
    const TCairnTableManager* Table = FCursor.TableManager();
    return Table != nullptr
               ? static_cast<int32_t>(std::min<int64_t>(Table->RecordCount(), INT32_MAX))
               : 0;
  }
  int32_t Smallest = INT32_MAX;
  for (const TCairnKeyRange& Range : Ranges)
    Smallest = std::min(Smallest, CountKeysInRange(Index, Range));
  return Smallest;
}

}  // namespace cairn

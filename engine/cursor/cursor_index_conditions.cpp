// Bitmaps of the records that satisfy the nodes of a filter's execution tree. A condition the
// optimiser marked as resolvable becomes a key range of its index whose record numbers are taken
// from the leaves without reading a record; AND, OR and NOT combine their children's bitmaps; the
// rest is evaluated record by record. Counting a range for the optimiser uses the lower-key
// counts of the node pages, so an estimate costs two descents.
//
// Every index is read through a TCairnFilterIndex of its own: the cursor's current index and its
// position stay where they are.
//
// A range is held as two bounds compared over a prefix of the key (the first key field, or the
// first characters of it) rather than as stepped successor and predecessor keys: a bound that
// excludes its value then needs no next key, which collation cannot always give.

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/read_access.h"
#include "engine/cursor/record_values.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_values.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/scope_exit.h"

namespace cairn {

using TCairnKeyBound = TCairnCursorFilters::TCairnKeyBound;
using TCairnKeyRange = TCairnCursorFilters::TCairnKeyRange;

namespace {

bool NodeTrue(const TCairnExprToken& Node) {
  return !Node.IsNull() && Node.ValueBufferSize() >= 2 && Node.WordValue() != 0;
}

TCairnKeyBound MakeBound(std::span<const uint8_t> Key, uint32_t Length, bool Inclusive) {
  TCairnKeyBound Bound;
  Bound.Key.assign(CursorKeyBufferSize, 0);
  std::copy_n(Key.begin(), std::min<std::size_t>(Key.size(), Bound.Key.size()), Bound.Key.begin());
  Bound.Length = Length;
  Bound.Inclusive = Inclusive;
  return Bound;
}

bool IsRootType(uint8_t Type) {
  return Type == PAGE_TYPE_ROOT_NODE || Type == PAGE_TYPE_ROOT_LEAF;
}

}  // namespace

// ---- An index as the engine reads it

TCairnFilterIndex::TCairnFilterIndex(TCairnCursor& Cursor, uint8_t Position) : FCursor(Cursor) {
  if (Cursor.IndexUnbuilt(Position)) Cursor.BuildUnbuiltIndexes();
  TCairnTableManager* Table = Cursor.TableManager();
  if (Cursor.IsOpen() && Cursor.CharMap() != nullptr)
    FKeys.SetTableLocale(Cursor.LocaleID(), *Cursor.CharMap());
  const TCairnIndexDefinition* Definition = nullptr;
  if (Position <= FullTextIndexPos && Table != nullptr)
    Definition = Table->GetIndexDefinition(Position);
  FKeys.LoadKeyDefinition(Position, Definition, [Table](uint16_t FieldNum) {
    return Table == nullptr ? nullptr : Table->FindFieldDefinition(FieldNum);
  });
}

TCairnPageHandle TCairnFilterIndex::Root(bool& Restart) const {
  Restart = false;
  TCairnTableManager* Table = FCursor.TableManager();
  if (Table == nullptr || !FKeys.HasIndex()) return {};
  const int32_t RootNumber = Table->GetRootPageNumber(FKeys.IndexPos());
  if (RootNumber == 0) return {};
  TCairnPageHandle Root = Page(RootNumber);
  if (!Root) {
    Restart = true;
    return {};
  }
  if (!IsRootType(Root->PageType()) || Root->NumberOfKeys() == 0)
    FCursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
  return Root;
}

TCairnPageHandle TCairnFilterIndex::Page(int32_t PageNumber) const {
  return FetchIndexPage(FCursor.TableManager()->IndexFile(), &FCursor, FKeys.IndexPos(),
                        PageNumber);
}

// ---- Node bitmaps

int32_t TCairnCursorFilters::TokenBitmapBitCount() const {
  if (FCursor.TableManager() == nullptr) return 0;
  return static_cast<int32_t>(std::min<int64_t>(FCursor.PhysicalRecordsUsed(), INT32_MAX));
}

TCairnSparseBitmap& TCairnCursorFilters::CheckBitmap(const TCairnExprToken& Node, bool& IsNew) {
  auto& Slot = FTokenBitmaps[&Node];
  IsNew = Slot == nullptr;
  if (IsNew) Slot = std::make_unique<TCairnSparseBitmap>(true, false);
  return *Slot;
}

TCairnSparseBitmap* TCairnCursorFilters::TokenBitmap(const TCairnExprToken& Node) const {
  const auto Found = FTokenBitmaps.find(&Node);
  return Found == FTokenBitmaps.end() ? nullptr : Found->second.get();
}

void TCairnCursorFilters::DropTokenBitmaps(const TCairnExprToken* Tree) {
  if (Tree == nullptr || FTokenBitmaps.empty()) return;
  // Explicit stack: trees are as deep as the verifier allows.
  std::vector<const TCairnExprToken*> Pending{Tree};
  int64_t Visited = 0;
  while (!Pending.empty() && ++Visited < 10'000'000) {
    const TCairnExprToken* Node = Pending.back();
    Pending.pop_back();
    FTokenBitmaps.erase(Node);
    if (Node->LeftExpToken()) Pending.push_back(Node->LeftExpToken());
    if (Node->RightExpToken()) Pending.push_back(Node->RightExpToken());
    for (const TCairnExprToken* Argument : Node->ArgumentExpTokens())
      if (Argument) Pending.push_back(Argument);
  }
}

TCairnExprToken* TCairnCursorFilters::ConditionField(const TCairnExprToken& Node,
                                                     TCairnExprToken* Operand) {
  if (Operand == nullptr) return nullptr;
  if (Operand->TokenType() == etFIELD) return Operand;
  if (Node.CaseInsensitive() && Operand->IsUpperLowerOfFieldToken())
    return Operand->GetArgumentExpToken(0);
  return nullptr;
}

bool TCairnCursorFilters::ConstantTruth(TCairnExprToken& Node) {
  EvaluateExprTokens(&Node, {}, TableLocaleID(), {}, nullptr);
  return NodeTrue(Node);
}

bool TCairnCursorFilters::BuildTokenBitmap(TCairnExprToken& Node, const TCairnSparseBitmap* Mask) {
  bool IsNew = false;
  TCairnSparseBitmap& Bitmap = CheckBitmap(Node, IsNew);
  const int32_t BitCount = TokenBitmapBitCount();

  if (!ExprReferencesFields(&Node)) {
    if (!IsNew && Mask == nullptr) return false;
    Bitmap.SetBitCount(BitCount);
    Bitmap.ClearBits();
    if (ConstantTruth(Node)) {
      if (Mask != nullptr) {
        Bitmap.Assign(*Mask);
        Bitmap.SetBitCount(BitCount);
      } else {
        Bitmap.SetBits();
        ClearDeletedRecords(Bitmap);
      }
    }
    return true;
  }

  if (Node.OptimizeLevel() == olNone) {
    if (!IsNew && Mask == nullptr) return false;
    if (Mask != nullptr) {
      Bitmap.Assign(*Mask);
      Bitmap.SetBitCount(BitCount);
    } else {
      Bitmap.SetBitCount(BitCount);
    }
    ScanConditionRecords(Node, Bitmap, Mask != nullptr);
    return true;
  }

  const uint8_t Operator = Node.TokenOperator();
  TCairnExprToken* Left = Node.LeftExpToken();
  TCairnExprToken* Right = Node.RightExpToken();

  if (Node.TokenType() == etUNARY && Operator == eoNOT && Left != nullptr) {
    const bool ChildNew = BuildTokenBitmap(*Left, nullptr);
    if (!ChildNew && !IsNew) return false;
    Bitmap.Assign(*TokenBitmap(*Left));
    Bitmap.SetBitCount(BitCount);
    Bitmap.NotBits();
    ClearDeletedRecords(Bitmap);
    return true;
  }

  if (Node.TokenType() == etBINARY && (Operator == eoAND || Operator == eoOR) && Left != nullptr &&
      Right != nullptr) {
    // Its children's bitmaps go with it: a kept one stands for them all.
    if (Operator == eoAND && !IsNew) {
      int32_t Pos = -1;
      std::vector<TCairnKeyRange> Ranges;
      bool Empty = false;
      if (RangeChainRanges(Node, Pos, Ranges, Empty)) return false;
      TCompoundPrefix Prefix;
      TCairnKeyRange Range;
      if (MarkedCompoundPrefix(Node, Prefix, Range)) return false;
    }
    if (Operator == eoAND && IsNew && FillRangeChainBitmap(Node, Bitmap)) return true;
    const bool LeftNew = BuildTokenBitmap(*Left, Mask);
    const bool RightNew =
        BuildTokenBitmap(*Right, Operator == eoAND ? TokenBitmap(*Left) : nullptr);
    if (!LeftNew && !RightNew && !IsNew) return false;
    Bitmap.Assign(*TokenBitmap(*Left));
    Bitmap.SetBitCount(BitCount);
    if (Operator == eoAND)
      Bitmap.AndBits(*TokenBitmap(*Right));
    else
      Bitmap.OrBits(*TokenBitmap(*Right));
    return true;
  }

  // Index-resolved leaves: computed once and kept until the bitmaps are dropped.
  if (!IsNew) return false;
  FillLeafBitmap(Node, Bitmap);
  return true;
}

bool TCairnCursorFilters::IsIndexLeaf(const TCairnExprToken& Node) {
  if (!ExprReferencesFields(&Node) || Node.OptimizeLevel() == olNone) return false;
  const uint8_t Operator = Node.TokenOperator();
  if (Node.TokenType() == etUNARY && Operator == eoNOT && Node.LeftExpToken() != nullptr)
    return false;
  return !(Node.TokenType() == etBINARY && (Operator == eoAND || Operator == eoOR) &&
           Node.LeftExpToken() != nullptr && Node.RightExpToken() != nullptr);
}

bool TCairnCursorFilters::BuildLeafBitmap(TCairnExprToken& Node, TCairnSparseBitmap& Bitmap) {
  if (TokenBitmap(Node) != nullptr) return false;
  if (IsIndexLeaf(Node)) {
    FillLeafBitmap(Node, Bitmap);
    return true;
  }
  return FillRangeChainBitmap(Node, Bitmap);
}

bool TCairnCursorFilters::RangeChainRanges(TCairnExprToken& Node, int32_t& IndexPos,
                                           std::vector<TCairnKeyRange>& Ranges, bool& Empty) {
  std::vector<TCairnExprToken*> Pending{&Node};
  int32_t Conjuncts = 0;
  int32_t Resolved = 0;
  while (!Pending.empty()) {
    TCairnExprToken* Part = Pending.back();
    Pending.pop_back();
    TCairnExprToken* Left = Part->LeftExpToken();
    TCairnExprToken* Right = Part->RightExpToken();
    if (Part->TokenType() == etBINARY && Part->TokenOperator() == eoAND && Left != nullptr &&
        Right != nullptr) {
      // An AND the optimiser left to the records would be judged by reading them.
      if (Part->OptimizeLevel() == olNone || !ExprReferencesFields(Part)) return false;
      Pending.push_back(Right);
      Pending.push_back(Left);
      continue;
    }
    // A leaf the costs left to the records: ConjunctKeyRanges takes it only where its keys decide
    // it exactly.
    const bool Lowered = Part->OptimizeLevel() == olNone && ExprReferencesFields(Part);
    if (!Lowered && !IsIndexLeaf(*Part)) return false;
    // The leaf's own bitmap takes the index only for a constant it can look up.
    if ((Part->TokenType() == etBINARY || Part->TokenType() == etCOMPARE) &&
        !KeyableConstant(Right, ConditionField(*Part, Left)))
      return false;
    if (!ConjunctKeyRanges(*Part, IndexPos, Ranges, Empty)) return false;
    ++Conjuncts;
    if (!Lowered) ++Resolved;
  }
  return Conjuncts >= 2 && Resolved >= 1 && IndexPos >= 0;
}

bool TCairnCursorFilters::FillRangeChainBitmap(TCairnExprToken& Node, TCairnSparseBitmap& Bitmap) {
  if (FillCompoundPrefixBitmap(Node, Bitmap)) return true;
  // Conditions of one index ANDed: the keys they share are one run, walked once instead of a
  // bitmap per condition.
  int32_t Pos = -1;
  std::vector<TCairnKeyRange> Ranges;
  bool Empty = false;
  if (!RangeChainRanges(Node, Pos, Ranges, Empty)) return false;
  Bitmap.SetBitCount(TokenBitmapBitCount());
  Bitmap.ClearBits();
  if (Empty) return true;
  SetBitsForKeyRanges(TCairnFilterIndex(FCursor, static_cast<uint8_t>(Pos)), Ranges, Bitmap);
  return true;
}

// ---- Compound prefixes

bool TCairnCursorFilters::FindCompoundPrefix(TCairnExprToken& Node, TCompoundPrefix& Prefix,
                                             int32_t IndexPos) {
  Prefix = {};
  TCairnTableManager* Table = FCursor.TableManager();
  if (Table == nullptr || FCursor.IsRemote() || Node.TokenType() != etBINARY ||
      Node.TokenOperator() != eoAND)
    return false;
  // Most tables have no compound index: nothing of the chain is gathered for them.
  const int32_t First = IndexPos >= 0 ? IndexPos : 0;
  const int32_t Last = std::min<int32_t>(IndexPos >= 0 ? IndexPos : Table->IndexCount(),
                                         FullTextIndexPos - 1);
  bool AnyCompound = false;
  for (int32_t Position = First; Position <= Last && !AnyCompound; ++Position) {
    const TCairnIndexDefinition* Index = Table->GetIndexDefinition(Position);
    AnyCompound = Index != nullptr && Index->KeyFieldCount >= 2;
  }
  if (!AnyCompound) return false;
  std::vector<TCairnExprToken*> Conjuncts;
  std::vector<TCairnExprToken*> Pending{&Node};
  while (!Pending.empty()) {
    TCairnExprToken* Part = Pending.back();
    Pending.pop_back();
    if (Part->TokenType() == etBINARY && Part->TokenOperator() == eoAND &&
        Part->LeftExpToken() != nullptr && Part->RightExpToken() != nullptr) {
      Pending.push_back(Part->RightExpToken());
      Pending.push_back(Part->LeftExpToken());
    } else {
      Conjuncts.push_back(Part);
    }
  }
  // The field each conjunct holds equal to a constant (null for any other conjunct): a whole
  // number, a day or a time, whose keys decide "=" as its records do, or text, whose records
  // decide it among the keys found.
  std::vector<const TCairnExprToken*> Fields(Conjuncts.size(), nullptr);
  bool Any = false;
  for (size_t I = 0; I < Conjuncts.size(); ++I) {
    const TCairnExprToken& Part = *Conjuncts[I];
    TCairnExprToken* Left = Part.LeftExpToken();
    const TCairnExprToken* Right = Part.RightExpToken();
    if (Part.TokenOperator() != eoEQ || Left == nullptr || Left->IsTextSearchToken() ||
        Right == nullptr || Right->TokenType() != etCONST ||
        !(Part.TokenType() == etBINARY ||
          (Part.TokenType() == etCOMPARE && Part.PartialLength() <= 0)))
      continue;
    const TCairnExprToken* Field = ConditionField(Part, Left);
    if (Field == nullptr) continue;
    const TCairnFieldDefinition* Definition = Table->FindFieldDefinition(Field->FieldNumber());
    if (Definition == nullptr || Definition->ExpressionField ||
        (Definition->DataType != dtString && (WholeNumberWidth(Definition->DataType) == 0 ||
                                              Field != Left)))
      continue;
    Fields[I] = Field;
    Any = true;
  }
  if (!Any) return false;
  uint16_t BestSize = 0;
  std::vector<size_t> Best;
  std::vector<size_t> Taken;
  for (int32_t Position = First; Position <= Last; ++Position) {
    const TCairnIndexDefinition* Index = Table->GetIndexDefinition(Position);
    if (Index == nullptr || Index->KeyFieldCount < 2) continue;
    Taken.clear();
    for (uint8_t N = 0; N < Index->KeyFieldCount; ++N) {
      size_t Found = Conjuncts.size();
      for (size_t I = 0; I < Conjuncts.size() && Found == Conjuncts.size(); ++I) {
        if (Fields[I] == nullptr || Fields[I]->FieldNumber() != Index->KeyFields[N] ||
            std::find(Taken.begin(), Taken.end(), I) != Taken.end())
          continue;
        // Text under UPPER or LOWER has keys only in an index that ignores case.
        if (Conjuncts[I]->CaseInsensitive() && !Index->KeyCaseInsensitive) continue;
        Found = I;
      }
      if (Found == Conjuncts.size()) break;
      Taken.push_back(Found);
    }
    if (Taken.size() < 2) continue;
    if (Taken.size() > Best.size() || (Taken.size() == Best.size() && Index->KeySize < BestSize)) {
      Best = Taken;
      BestSize = Index->KeySize;
      Prefix.IndexPos = Position;
    }
  }
  if (Prefix.IndexPos < 0) return false;
  for (const size_t I : Best) {
    Prefix.Covered.push_back(Conjuncts[I]);
    const TCairnFieldDefinition* Definition = Table->FindFieldDefinition(Fields[I]->FieldNumber());
    if (Definition->DataType == dtString) Prefix.Recheck.push_back(Conjuncts[I]);
  }
  for (size_t I = 0; I < Conjuncts.size(); ++I)
    if (std::find(Best.begin(), Best.end(), I) == Best.end()) Prefix.Rest.push_back(Conjuncts[I]);
  return true;
}

bool TCairnCursorFilters::CompoundPrefixRange(const TCairnIndexKey& Keys,
                                              const TCompoundPrefix& Prefix,
                                              TCairnKeyRange& Range) {
  Range = {};
  const size_t Count = Prefix.Covered.size();
  if (!Keys.HasIndex() || Keys.KeyFieldCount() < Count || Count < 2) return false;
  std::vector<uint8_t> Key(CursorKeyBufferSize, 0);
  std::vector<uint8_t> Value;
  uint32_t Offset = 0;
  for (size_t N = 1; N <= Count; ++N) {
    const TCairnExprToken& Part = *Prefix.Covered[N - 1];
    const TCairnExprToken* Constant = Part.RightExpToken();
    const TCairnExprToken* Field = ConditionField(Part, Part.LeftExpToken());
    const TCairnFieldDefinition* Definition = Keys.KeyFieldDefinition(static_cast<int32_t>(N));
    if (Field == nullptr || Definition == nullptr || Definition->FieldNum != Field->FieldNumber() ||
        !KeyableConstant(Constant, Field) || Constant->IsNull())
      return false;
    // The value in the field's stored form, zero-padded to the field's size, keyed as a record's
    // value is (WriteConditionValueKey does so for a first field).
    Value.assign(std::max<std::size_t>(Definition->DataSize, 64) + 8, 0);
    const auto Bytes = Constant->ValueBuffer().first(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(Constant->DataSize(), 0)),
                              Constant->ValueBuffer().size()));
    std::copy_n(Bytes.begin(), std::min(Bytes.size(), Value.size()), Value.begin());
    if (Definition->DataType == dtString && Definition->DataSize > 0)
      Value[Definition->DataSize - 1u] = 0;
    Key[Offset] = 1;
    BuildFieldKey(*Definition, Value, Key, Offset + 1, Keys.LocaleID(), Keys.KeyCaseInsensitive());
    Offset = Keys.PartialKeyLength(static_cast<int32_t>(N));
  }
  Range.Low = MakeBound(Key, Offset, true);
  Range.High = Range.Low;
  return true;
}

bool TCairnCursorFilters::MarkedCompoundPrefix(TCairnExprToken& Node, TCompoundPrefix& Prefix,
                                               TCairnKeyRange& Range) {
  if (Node.TokenType() != etBINARY || Node.TokenOperator() != eoAND ||
      Node.OptimizeLevel() == olNone || Node.OptimizeNumber() < 0 ||
      Node.OptimizeNumber() >= FullTextIndexPos)
    return false;
  if (!FindCompoundPrefix(Node, Prefix, Node.OptimizeNumber())) return false;
  const TCairnFilterIndex Index(FCursor, static_cast<uint8_t>(Prefix.IndexPos));
  return CompoundPrefixRange(Index.Keys(), Prefix, Range);
}

bool TCairnCursorFilters::FillCompoundPrefixBitmap(TCairnExprToken& Node,
                                                   TCairnSparseBitmap& Bitmap) {
  TCompoundPrefix Prefix;
  TCairnKeyRange Range;
  if (!MarkedCompoundPrefix(Node, Prefix, Range)) return false;
  Bitmap.SetBitCount(TokenBitmapBitCount());
  Bitmap.ClearBits();
  SetBitsForKeyRange(TCairnFilterIndex(FCursor, static_cast<uint8_t>(Prefix.IndexPos)), Range,
                     Bitmap);
  // The records of those keys decide the text equalities and the other conjuncts.
  for (TCairnExprToken* Part : Prefix.Recheck) {
    if (Bitmap.TotalBitsSet() == 0) break;
    ScanConditionRecords(*Part, Bitmap, true);
  }
  for (TCairnExprToken* Part : Prefix.Rest) {
    if (Bitmap.TotalBitsSet() == 0) break;
    ScanConditionRecords(*Part, Bitmap, true);
  }
  return true;
}

void TCairnCursorFilters::FillLeafBitmap(TCairnExprToken& Node, TCairnSparseBitmap& Bitmap) {
  const int32_t BitCount = TokenBitmapBitCount();
  Bitmap.SetBitCount(BitCount);
  Bitmap.ClearBits();
  const uint8_t Operator = Node.TokenOperator();
  TCairnExprToken* Left = Node.LeftExpToken();
  TCairnExprToken* Right = Node.RightExpToken();

  // The index the optimiser chose for the node, else the narrowest one on its field.
  auto NodeIndex = [&](const TCairnExprToken* Field) -> std::optional<TCairnFilterIndex> {
    int32_t Pos = Node.OptimizeNumber();
    if (Pos < 0 && Field != nullptr)
      Pos = IndexPosForField(Field->FieldNumber(), Node.CaseInsensitive());
    if (Pos < 0 || Pos >= FullTextIndexPos) return std::nullopt;
    return std::optional<TCairnFilterIndex>(std::in_place, FCursor, static_cast<uint8_t>(Pos));
  };

  if (Node.TokenType() == etBINARY && IsComparisonOperator(Operator) && Left != nullptr) {
    if (Left->IsTextSearchToken()) {
      TCairnExprToken* Words = Left->GetArgumentExpToken(0);
      TCairnExprToken* Field = Left->GetArgumentExpToken(1);
      if (Words != nullptr && Field != nullptr && Field->TokenType() == etFIELD) {
        TextSearchBitmap(Bitmap, Field->FieldNumber(), Words->StringValue(), Field->FieldName());
        return;
      }
    } else if (const auto Index = NodeIndex(ConditionField(Node, Left));
               Index && KeyableConstant(Right, ConditionField(Node, Left))) {
      IndexScanComparison(*Index, Bitmap, Node.TokenOperator(), 0, Right);
      return;
    }
  } else if (Node.TokenType() == etCOMPARE && Left != nullptr) {
    if (const auto Index = NodeIndex(ConditionField(Node, Left));
        Index && KeyableConstant(Right, ConditionField(Node, Left))) {
      IndexScanComparison(*Index, Bitmap, Node.TokenOperator(), Node.PartialLength(), Right);
      return;
    }
  } else if (Node.TokenType() == etEXTBINARY && Node.ArgumentCount() >= 2) {
    TCairnExprToken* Field = ConditionField(Node, Node.GetArgumentExpToken(0));
    const int32_t Values =
        Operator == eoBETWEEN || Operator == eoNOTBETWEEN ? 3 : Node.ArgumentCount();
    for (int32_t I = 1; I < Values && Field != nullptr; ++I)
      if (!KeyableConstant(Node.GetArgumentExpToken(I), Field)) Field = nullptr;
    if (Field == nullptr) {
      // A value no index can look up: the records decide.
    } else if (Operator == eoIN || Operator == eoNOTIN) {
      if (const auto Index = NodeIndex(Field)) {
        const bool In = Operator == eoIN;
        if (!In) {
          Bitmap.SetBits();
          ClearDeletedRecords(Bitmap);
        }
        for (int32_t I = 1; I < Node.ArgumentCount(); ++I) {
          TCairnExprToken* Value = Node.GetArgumentExpToken(I);
          if (Value == nullptr) continue;
          bool ValueNew = false;
          TCairnSparseBitmap& ValueBitmap = CheckBitmap(*Value, ValueNew);
          if (ValueNew) {
            ValueBitmap.SetBitCount(BitCount);
            IndexScanComparison(*Index, ValueBitmap, In ? eoEQ : eoNE, 0, Value);
          }
          if (In)
            Bitmap.OrBits(ValueBitmap);
          else
            Bitmap.AndBits(ValueBitmap);
        }
        return;
      }
    } else if ((Operator == eoBETWEEN || Operator == eoNOTBETWEEN) && Node.ArgumentCount() >= 3) {
      if (const auto Index = NodeIndex(Field)) {
        IndexScanBetween(*Index, Bitmap, Node.TokenOperator(), Node.GetArgumentExpToken(2),
                         Node.GetArgumentExpToken(1));
        return;
      }
    }
  }
  // A shape the index cannot serve after all: the records decide.
  ScanConditionRecords(Node, Bitmap, false);
}

// ---- Record scans

void TCairnCursorFilters::ScanConditionRecords(TCairnExprToken& Node, TCairnSparseBitmap& Bitmap,
                                               bool Masked) {
  // The filter layer's rules for a scan: deleted records drop out, a record changed under the
  // scan is judged again as it is now, and the read lock is given up between batches.
  if (FCursor.TableManager() == nullptr) return;
  const TCairnFieldValueCallback Reader = FilterFieldReader();
  const uint32_t LocaleID = TableLocaleID();
  // A condition of number and date columns against constants is judged on the record's bytes.
  TCairnCompiledCondition Compiled;
  Compiled.Compile(Node, CompiledFieldPlacer());
  auto holds = [&](int32_t, std::span<const uint8_t> Data) {
    if (Compiled.Compiled() && Data.size() >= Compiled.RecordSizeNeeded())
      return Compiled.Holds(Data);
    EvaluateExprTokens(&Node, Data, LocaleID, Reader, &FCursor);
    return NodeTrue(Node);
  };
  if (Masked) {
    ScanBitmap(Bitmap, Bitmap.TotalBitsSet(), holds);
    return;
  }
  // A compiled condition reads nothing but the record's bytes and its constants: the same
  // condition over the same data holds for the same records.
  std::array<uint64_t, 5> State{};
  if (!Compiled.Compiled() || !ScanTableState(State)) {
    ScanAllRecords(Bitmap, holds);
    return;
  }
  FScanCondition.clear();
  PackExprTokens(&Node, FScanCondition);
  // The condition names the cursor's fields, which a field mapping may place anew.
  for (int32_t Field = 1; Field <= FCursor.FieldCount(); ++Field) {
    const TCairnFieldDefinition* Definition = FCursor.GetFieldDefinition(Field);
    if (Definition == nullptr) continue;
    for (const uint32_t Part : {uint32_t(Definition->FieldNum), uint32_t(Definition->Offset),
                                uint32_t(Definition->DataSize), uint32_t(Definition->DataType),
                                uint32_t(Definition->ExpressionField ? 1 : 0)})
      for (int32_t Byte = 0; Byte < 4; ++Byte)
        FScanCondition.push_back(static_cast<uint8_t>(Part >> (8 * Byte)));
  }
  TCairnTableManager& Table = *FCursor.TableManager();
  const bool Strict = FCursor.Session().FStrictChangeDetection;
  // The lock the scan's first read would take, with its change check, before the state is
  // compared; given back as the scan gives it back.
  Table.ReadLockTable();
  TScopeExit Unlock([&] {
    if (!Strict) Table.ReadUnlockTable();
  });
  ScanTableState(State);
  const bool Same = FKeptScan.Valid && State == FKeptScan.Table &&
                    FKeptScan.BitCount == Bitmap.BitCount() && FKeptScan.LocaleID == LocaleID &&
                    FKeptScan.Condition == FScanCondition;
  if (Same) {
    Bitmap.ClearBits();
    Bitmap.SetListedBits(FKeptScan.Positions);
    return;
  }
  FKeptScan.Valid = false;
  const int32_t BitCount = Bitmap.BitCount();
  ScanAllRecords(Bitmap, holds, &FKeptScan.Positions);
  // The state as the scan left it is the one its records describe.
  FKeptScan.Valid = ScanTableState(FKeptScan.Table) && FKeptScan.Table == State;
  FKeptScan.Condition.swap(FScanCondition);
  FKeptScan.LocaleID = LocaleID;
  FKeptScan.BitCount = BitCount;
}

bool TCairnCursorFilters::ScanTableState(std::array<uint64_t, 5>& State) {
  TCairnTableManager* Table = FCursor.TableManager();
  if (Table == nullptr || FCursor.IsRemote() || FCursor.Temporary() || Table->Temporary())
    return false;
  const TCairnBufferedFile& Data = Table->DataFile();
  State = {reinterpret_cast<uintptr_t>(Table), static_cast<uint32_t>(Table->LastDataUpdateStamp()),
           Data.Generation(), Data.WriteStamp(),
           static_cast<uint64_t>(FCursor.PhysicalRecordsUsed())};
  return true;
}

// ---- Index choice

int32_t TCairnCursorFilters::IndexPosForField(uint16_t FieldNum, bool CaseInsensitive) {
  // The choice the index selection makes, without moving the cursor to that index.
  if (FCursor.TableManager() == nullptr) return -1;
  return FCursor.IndexForField(FieldNum, CaseInsensitive, false);
}

// ---- Key ranges

bool TCairnCursorFilters::KeyableConstant(const TCairnExprToken* Constant,
                                          const TCairnExprToken* Field) {
  if (Constant == nullptr || Constant->TokenType() != etCONST || Constant->InvalidValue())
    return false;
  return Constant->IsNull() || Field == nullptr || Constant->DataType() == Field->DataType();
}

std::vector<uint8_t> TCairnCursorFilters::ConditionValueKey(const TCairnIndexKey& Keys,
                                                            const TCairnExprToken& Constant) {
  std::vector<uint8_t> Key;
  std::vector<uint8_t> Value;
  WriteConditionValueKey(Keys, Constant, Key, Value);
  return Key;
}

void TCairnCursorFilters::WriteConditionValueKey(const TCairnIndexKey& Keys,
                                                 const TCairnExprToken& Constant,
                                                 std::vector<uint8_t>& Key,
                                                 std::vector<uint8_t>& Value) {
  // A key buffer made before needs only the index's key size cleared: no comparison of keys of
  // this index reads past it, and the bytes past it stay as the first clearing left them or as
  // a longer key of another index wrote them.
  if (Key.size() != CursorKeyBufferSize)
    Key.assign(CursorKeyBufferSize, 0);
  else
    std::fill_n(Key.begin(), std::min<size_t>(Key.size(), Keys.KeySize()), uint8_t{0});
  if (Constant.IsNull() || Keys.KeyFieldCount() == 0) return;
  const TCairnFieldDefinition& Field = *Keys.KeyFieldDefinition(1);
  // The value in the field's stored form, zero-padded to the field's size.
  Value.assign(std::max<std::size_t>(Field.DataSize, 64) + 8, 0);
  const auto Bytes = Constant.ValueBuffer().first(std::min<std::size_t>(
      static_cast<std::size_t>(std::max(Constant.DataSize(), 0)), Constant.ValueBuffer().size()));
  std::copy_n(Bytes.begin(), std::min(Bytes.size(), Value.size()), Value.begin());
  if (Field.DataType == dtString && Field.DataSize > 0) Value[Field.DataSize - 1u] = 0;
  Key[0] = 1;
  BuildFieldKey(Field, Value, Key, 1, Keys.LocaleID(), Keys.KeyCaseInsensitive());
}

TCairnKeyRange TCairnCursorFilters::BuildRangeKeys(const TCairnIndexKey& Keys,
                                                   TCairnExprOperator Operator, bool KeepNulls,
                                                   bool ValueIsNull,
                                                   std::span<const uint8_t> ValueKey,
                                                   int32_t PartialLength) {
  TCairnKeyRange Range;
  if (Keys.KeyFieldCount() == 0) {
    Range.Empty = true;
    return Range;
  }
  const TCairnFieldDefinition& Field = *Keys.KeyFieldDefinition(1);
  const bool String = Field.DataType == dtString;
  const bool Descending = Keys.KeyDescendingField(1);
  const uint32_t FieldLength = Keys.PartialKeyLength(1);
  const uint32_t Length =
      ValueIsNull ? 1
                  : (PartialLength > 0
                         ? std::min<uint32_t>(static_cast<uint32_t>(PartialLength) + 1, FieldLength)
                         : FieldLength);
  const std::array<uint8_t, 1> NullKey{0};
  const std::array<uint8_t, 1> ValueFlag{1};

  // Bounds in value order (NULL lowest); a descending key field turns them round below.
  std::optional<TCairnKeyBound> Lo;
  std::optional<TCairnKeyBound> Hi;
  // Each bound is made only where it is used: a key buffer is large.
  auto Value = [&] {
    return MakeBound(ValueIsNull ? std::span<const uint8_t>(NullKey) : ValueKey, Length, true);
  };
  auto Exclusive = [](TCairnKeyBound B) {
    B.Inclusive = false;
    return B;
  };
  auto NonNull = [&] { return MakeBound(ValueFlag, 1, true); };
  auto OnlyNull = [&] { return MakeBound(NullKey, 1, true); };
  const bool DropNulls = !KeepNulls && !String;

  switch (Operator & 0x7F) {
    case eoEQ:
    case eoBETWEEN:
      Lo = ValueIsNull ? OnlyNull() : Value();
      Hi = Lo;
      break;
    case eoNE:
      // Only the NULL form comes here: every value that is not NULL.
      Lo = NonNull();
      break;
    case eoGT:
      if (ValueIsNull) {
        if (String)
          Lo = NonNull();
        else
          Range.Empty = true;
      } else {
        Lo = Exclusive(Value());
      }
      break;
    case eoGE:
      if (ValueIsNull) {
        if (!String) Lo = Hi = OnlyNull();
      } else {
        Lo = Value();
      }
      break;
    case eoLT:
      if (ValueIsNull) {
        Range.Empty = true;
      } else {
        Hi = Exclusive(Value());
        if (DropNulls) Lo = NonNull();
      }
      break;
    case eoLE:
      if (ValueIsNull) {
        Lo = Hi = OnlyNull();
      } else {
        Hi = Value();
        if (DropNulls) Lo = NonNull();
      }
      break;
    default:
      Range.Empty = true;
      break;
  }
  if (Descending) std::swap(Lo, Hi);
  if (Lo) Range.Low = std::move(*Lo);
  if (Hi) Range.High = std::move(*Hi);
  return Range;
}

void TCairnCursorFilters::IndexScanComparison(const TCairnFilterIndex& Index,
                                              TCairnSparseBitmap& Bitmap,
                                              TCairnExprOperator Operator, int32_t PartialLength,
                                              const TCairnExprToken* Constant) {
  const TCairnIndexKey& Keys = Index.Keys();
  if (Keys.KeyFieldCount() == 0) return;
  const bool String = Keys.KeyFieldDefinition(1)->DataType == dtString;
  const bool IsNull = Constant == nullptr || Constant->IsNull();
  const uint8_t Op = Operator & 0x7F;
  if (IsNull && (Op == eoLT || (Op == eoGT && !String))) return;
  const std::vector<uint8_t> Key =
      IsNull ? std::vector<uint8_t>(CursorKeyBufferSize, 0) : ConditionValueKey(Keys, *Constant);
  if (Op == eoNE && !IsNull) {
    if (PartialLength > 0) {
      SetBitsForKeyRange(Index, BuildRangeKeys(Keys, eoEQ, false, false, Key, PartialLength),
                         Bitmap);
      Bitmap.NotBits();
      ClearDeletedRecords(Bitmap);
    } else {
      SetBitsForKeyRange(Index, BuildRangeKeys(Keys, eoLT, true, false, Key, 0), Bitmap);
      SetBitsForKeyRange(Index, BuildRangeKeys(Keys, eoGT, true, false, Key, 0), Bitmap);
    }
    return;
  }
  SetBitsForKeyRange(Index, BuildRangeKeys(Keys, Operator, false, IsNull, Key, PartialLength),
                     Bitmap);
}

void TCairnCursorFilters::IndexScanBetween(const TCairnFilterIndex& Index,
                                           TCairnSparseBitmap& Bitmap, TCairnExprOperator Operator,
                                           const TCairnExprToken* High,
                                           const TCairnExprToken* Low) {
  const TCairnIndexKey& Keys = Index.Keys();
  if (Keys.KeyFieldCount() == 0) return;
  const bool String = Keys.KeyFieldDefinition(1)->DataType == dtString;
  const bool LowNull = Low == nullptr || Low->IsNull();
  const bool HighNull = High == nullptr || High->IsNull();
  if (!String && LowNull != HighNull) {
    // One NULL bound: BETWEEN holds for no record, NOT BETWEEN for every one.
    if ((Operator & 0x7F) == eoNOTBETWEEN) {
      Bitmap.SetBits();
      ClearDeletedRecords(Bitmap);
    }
    return;
  }
  const std::vector<uint8_t> Zero(CursorKeyBufferSize, 0);
  const std::vector<uint8_t> LowKey = LowNull ? Zero : ConditionValueKey(Keys, *Low);
  const std::vector<uint8_t> HighKey = HighNull ? Zero : ConditionValueKey(Keys, *High);
  if ((Operator & 0x7F) == eoNOTBETWEEN) {
    if (!LowNull)
      SetBitsForKeyRange(Index, BuildRangeKeys(Keys, eoLT, true, false, LowKey, 0), Bitmap);
    if (!HighNull || String)
      SetBitsForKeyRange(Index, BuildRangeKeys(Keys, eoGT, true, HighNull, HighKey, 0), Bitmap);
    return;
  }
  if (LowNull && HighNull) {
    SetBitsForKeyRange(Index, BuildRangeKeys(Keys, eoEQ, false, true, Zero, 0), Bitmap);
    return;
  }
  // The records at or above the low bound that are also at or below the high one.
  TCairnSparseBitmap UpTo(true, false);
  UpTo.SetBitCount(Bitmap.BitCount());
  SetBitsForKeyRange(Index, BuildRangeKeys(Keys, eoGE, false, LowNull, LowKey, 0), Bitmap);
  SetBitsForKeyRange(Index, BuildRangeKeys(Keys, eoLE, false, HighNull, HighKey, 0), UpTo);
  Bitmap.AndBits(UpTo);
}

std::vector<TCairnKeyRange> TCairnCursorFilters::TextWordRanges(int32_t FieldNum,
                                                                std::string_view Words,
                                                                std::string_view FieldName) {
  const TCairnTextContext Context = FCursor.TextContext();
  TCairnLocaleStringList List;
  Context.SplitSearchText(FieldName, Words, List);
  std::vector<TCairnKeyRange> Ranges;
  for (int32_t I = 0; I < List.Count(); ++I) {
    std::string Word = List[I];
    if (Context.Params.IsStopWord(Word)) continue;
    // Flag, field number and the whole word; a word ending in "*" is a prefix.
    uint32_t Length = static_cast<uint32_t>(FullTextRecordIDOffset);
    if (!Word.empty() && Word.back() == TextSearchWildcard) {
      while (!Word.empty() && Word.back() == TextSearchWildcard) Word.pop_back();
      Length = static_cast<uint32_t>(FullTextWordOffset +
                                     std::min<std::size_t>(Word.size(), FullTextWordSize));
    }
    std::vector<uint8_t> Key(CursorKeyBufferSize, 0);
    BuildTextIndexKey(static_cast<uint16_t>(FieldNum), Word, 0, TableLocaleID(), Key);
    TCairnKeyRange Range;
    Range.Low = MakeBound(Key, Length, true);
    Range.High = Range.Low;
    Ranges.push_back(std::move(Range));
  }
  return Ranges;
}

void TCairnCursorFilters::TextSearchBitmap(TCairnSparseBitmap& Bitmap, int32_t FieldNum,
                                           std::string_view Words, std::string_view FieldName) {
  const std::vector<TCairnKeyRange> Ranges = TextWordRanges(FieldNum, Words, FieldName);
  if (Ranges.empty()) {
    // Stop words only: the record-by-record search holds for every record, and so does this.
    Bitmap.SetBits();
    ClearDeletedRecords(Bitmap);
    return;
  }
  const TCairnFilterIndex Index(FCursor, FullTextIndexPos);
  TCairnSparseBitmap WordBits(true, false);
  for (std::size_t I = 0; I < Ranges.size(); ++I) {
    WordBits.SetBitCount(Bitmap.BitCount());
    WordBits.ClearBits();
    SetBitsForKeyRange(Index, Ranges[I], WordBits);
    if (I == 0)
      Bitmap.Assign(WordBits);
    else
      Bitmap.AndBits(WordBits);
  }
}

// ---- Walking and counting ranges

namespace {

// Whether a key lies before the low bound (it is then outside the range).
bool BeforeLow(const TCairnIndexKey& Keys, std::span<const uint8_t> Key,
               const TCairnKeyBound& Low) {
  if (Low.Length == 0) return false;
  const int32_t C = Keys.CompareKeys(Key, Low.Key, Low.Length);
  return Low.Inclusive ? C < 0 : C <= 0;
}

bool WithinHigh(const TCairnIndexKey& Keys, std::span<const uint8_t> Key,
                const TCairnKeyBound& High) {
  if (High.Length == 0) return true;
  const int32_t C = Keys.CompareKeys(Key, High.Key, High.Length);
  return High.Inclusive ? C <= 0 : C < 0;
}

bool IsLeafType(uint8_t Type) {
  return Type == PAGE_TYPE_LEAF || Type == PAGE_TYPE_ROOT_LEAF;
}

}  // namespace

void TCairnCursorFilters::SetBitsForKeyRange(const TCairnFilterIndex& Index,
                                             const TCairnKeyRange& Range,
                                             TCairnSparseBitmap& Bitmap) {
  SetBitsForKeyRanges(Index, std::span<const TCairnKeyRange>(&Range, 1), Bitmap);
}

namespace {

bool SameBound(const TCairnCursorFilters::TCairnKeyBound& A,
               const TCairnCursorFilters::TCairnKeyBound& B) {
  return A.Length == B.Length && A.Inclusive == B.Inclusive && A.Key == B.Key;
}

bool SameRanges(std::span<const TCairnCursorFilters::TCairnKeyRange> A,
                std::span<const TCairnCursorFilters::TCairnKeyRange> B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (A[I].Empty != B[I].Empty || !SameBound(A[I].Low, B[I].Low) ||
        !SameBound(A[I].High, B[I].High))
      return false;
  return true;
}

// The most records a kept walk holds: a walk over most of a large table is not kept.
constexpr size_t MaxKeptWalkRecords = size_t{1} << 20;

}  // namespace

bool TCairnCursorFilters::RangeWalkTableState(const TCairnFilterIndex& Index,
                                              std::array<uint64_t, 9>& State) {
  TCairnTableManager* Table = FCursor.TableManager();
  if (Table == nullptr || FCursor.IsRemote() || FCursor.Temporary() || Table->Temporary() ||
      !Index.Keys().HasIndex())
    return false;
  const TCairnBufferedFile& Data = Table->DataFile();
  const TCairnBufferedFile& Indexes = Table->IndexFile();
  State = {reinterpret_cast<uintptr_t>(Table),
           static_cast<uint32_t>(Table->LastDataUpdateStamp()),
           static_cast<uint32_t>(Table->LastIndexUpdateStamp()),
           Data.Generation(),
           Data.WriteStamp(),
           Indexes.Generation(),
           Indexes.WriteStamp(),
           static_cast<uint64_t>(FCursor.PhysicalRecordsUsed()),
           static_cast<uint32_t>(Table->GetRootPageNumber(Index.Keys().IndexPos()))};
  return true;
}

bool TCairnCursorFilters::KeptRangeWalkHolds(const TKeptRangeWalk& Kept,
                                             const TCairnFilterIndex& Index,
                                             std::span<const TCairnKeyRange> Ranges) {
  if (!Kept.Valid || Kept.IndexPos != Index.Keys().IndexPos() || !SameRanges(Kept.Ranges, Ranges))
    return false;
  bool Restart = false;
  if (!Index.Root(Restart)) return false;
  std::array<uint64_t, 9> State{};
  return RangeWalkTableState(Index, State) && State == Kept.Table;
}

void TCairnCursorFilters::KeepRangeWalk(TKeptRangeWalk& Kept, const TCairnFilterIndex& Index,
                                        std::span<const TCairnKeyRange> Ranges) {
  Kept.Valid = RangeWalkTableState(Index, Kept.Table);
  if (!Kept.Valid) return;
  Kept.IndexPos = Index.Keys().IndexPos();
  Kept.Ranges.assign(Ranges.begin(), Ranges.end());
}

void TCairnCursorFilters::SetBitsForKeyRanges(const TCairnFilterIndex& Index,
                                              std::span<const TCairnKeyRange> Ranges,
                                              TCairnSparseBitmap& Bitmap) {
  std::vector<int32_t>& Records = FKeptBitsRecords;
  if (!KeptRangeWalkHolds(FKeptBitsWalk, Index, Ranges)) {
    DropKeptBitsWalk();
    KeyRangesRecords(Index, Ranges, Records);
    // In record order the bits of one leaf of the bitmap are set together.
    SortRecordNumbers(Records);
    if (Records.size() <= MaxKeptWalkRecords) KeepRangeWalk(FKeptBitsWalk, Index, Ranges);
  }
  // An empty bitmap takes the walk's bits as the last bitmap filled with them handed them back.
  const bool fresh = Bitmap.Empty();
  if (!(fresh && FKeptBitsWalk.Valid && FKeptBits && Bitmap.SwapPositions(*FKeptBits)))
    Bitmap.SetListedBits(Records);
  FKeptBits.reset();
  FKeptBitsHolder = fresh && FKeptBitsWalk.Valid ? MarkOf(Bitmap, FKeptBitsEpoch) : TBitsMark{};
  if (!FKeptBitsWalk.Valid && Records.capacity() > MaxKeptWalkRecords) {
    Records.clear();
    Records.shrink_to_fit();
  }
  // Other processes may write between the scans of a filter unless change detection is strict.
  if (FCursor.TableManager() != nullptr && !FCursor.Session().FStrictChangeDetection)
    FCursor.TableManager()->ReadUnlockTable();
}

void TCairnCursorFilters::DropKeptBitsWalk() {
  FKeptBitsWalk.Valid = false;
  FKeptBits.reset();
  FKeptBitsHolder = {};
  FVisibleFromKept = {};
  ++FKeptBitsEpoch;
}

void TCairnCursorFilters::TakeBackKeptBits(TCairnFilter& Filter) {
  TCairnSparseBitmap* Bitmap = Filter.FilterBitmap();
  if (Bitmap == nullptr || FKeptBits || !FKeptBitsWalk.Valid || FKeptBitsHolder.Identity == 0 ||
      MarkOf(*Bitmap, FKeptBitsEpoch) != FKeptBitsHolder)
    return;
  auto Kept = std::make_unique<TCairnSparseBitmap>(Bitmap->Minimal(), Bitmap->OwnsObjects());
  Kept->SetBitCount(Bitmap->BitCount());
  if (Kept->SwapPositions(*Bitmap)) FKeptBits = std::move(Kept);
  FKeptBitsHolder = {};
}

void TCairnCursorFilters::SortRecordNumbers(std::vector<int32_t>& Records) {
  if (std::is_sorted(Records.begin(), Records.end())) return;
  // Many numbers of a part of the table are put in order through a bit for each record of
  // that part, which costs a pass over the part's words instead of a comparison sort. The
  // numbers of an index's keys are distinct; numbers that repeat are sorted the usual way.
  const auto [Low, High] = std::minmax_element(Records.begin(), Records.end());
  const int64_t Span = int64_t(*High) - *Low + 1;
  if (Records.size() < 64 || Span / 64 > int64_t(Records.size()) * 4) {
    std::sort(Records.begin(), Records.end());
    return;
  }
  const int32_t Base = *Low;
  FSortWords.assign(size_t((Span + 63) / 64), 0);
  for (const int32_t Record : Records) {
    const uint64_t At = uint64_t(int64_t(Record) - Base);
    const uint64_t Bit = uint64_t{1} << (At % 64);
    if ((FSortWords[At / 64] & Bit) != 0) {
      std::sort(Records.begin(), Records.end());
      return;
    }
    FSortWords[At / 64] |= Bit;
  }
  Records.clear();
  for (size_t Word = 0; Word < FSortWords.size(); ++Word)
    for (uint64_t Bits = FSortWords[Word]; Bits != 0; Bits &= Bits - 1)
      Records.push_back(Base + int32_t(Word * 64 + size_t(std::countr_zero(Bits))));
}

void TCairnCursorFilters::KeyRangeRecords(const TCairnFilterIndex& Index,
                                          const TCairnKeyRange& Range,
                                          std::vector<int32_t>& Records) {
  KeyRangesRecords(Index, std::span<const TCairnKeyRange>(&Range, 1), Records);
}

void TCairnCursorFilters::KeyRangesRecords(const TCairnFilterIndex& Index,
                                           std::span<const TCairnKeyRange> Ranges,
                                           std::vector<int32_t>& Records,
                                           std::vector<uint8_t>* KeyBytes) {
  Records.clear();
  if (KeyBytes != nullptr) KeyBytes->clear();
  const TCairnIndexKey& Keys = Index.Keys();
  if (!Keys.HasIndex()) return;
  for (const TCairnKeyRange& Range : Ranges)
    if (Range.Empty) return;
  // A prefix of a case-sensitive string under a collation: the strings that share it need not
  // lie together (case decides only after the whole string, so "Ab" sorts between "ab" and
  // "abc"). Such a range is walked whole and every key tested.
  bool Scattered = false;
  if (Keys.LocaleID() != 0 && !Keys.IsFullTextIndex() && !Keys.KeyCaseInsensitive() &&
      Keys.KeyFieldCount() > 0 && Keys.KeyFieldDefinition(1)->DataType == dtString) {
    const uint32_t FieldLength = Keys.PartialKeyLength(1);
    auto Partial = [&](const TCairnKeyBound& B) { return B.Length > 1 && B.Length < FieldLength; };
    for (const TCairnKeyRange& Range : Ranges)
      Scattered = Scattered || Partial(Range.Low) || Partial(Range.High);
  }
  // Keys before any low bound lie together at the start of the index, and keys past any high
  // bound together at its end, so the ranges' common keys are one run between them.
  auto BeforeAnyLow = [&](std::span<const uint8_t> Key) {
    for (const TCairnKeyRange& Range : Ranges)
      if (BeforeLow(Keys, Key, Range.Low)) return true;
    return false;
  };
  auto WithinEveryHigh = [&](std::span<const uint8_t> Key) {
    for (const TCairnKeyRange& Range : Ranges)
      if (!WithinHigh(Keys, Key, Range.High)) return false;
    return true;
  };
  bool AnyLow = false;
  for (const TCairnKeyRange& Range : Ranges) AnyLow = AnyLow || Range.Low.Length != 0;
  const bool Descends = AnyLow && !Scattered;
  // Sound leaves hold at least one key each, so a walk over more pages than keys runs in a circle.
  const int64_t PageLimit = static_cast<int64_t>(FCursor.TotalRecordCount()) + 2;
  for (int32_t Restarts = 0;; FCursor.CheckRestarts(Restarts)) {
    Records.clear();
    if (KeyBytes != nullptr) KeyBytes->clear();
    bool Restart = false;
    TCairnPageHandle Page = Index.Root(Restart);
    if (!Page) {
      if (Restart) continue;
      return;
    }
    // Descent to the leaf that holds the first key not before the low bounds.
    bool Ok = true;
    for (int32_t Level = 1; !IsLeafType(Page->PageType()); ++Level) {
      const int32_t Count = Page->NumberOfKeys();
      if (Level >= MaxIndexLevels || Count == 0) FCursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
      int32_t Lo = 1, Hi = Count, Chosen = 1;
      while (Descends && Lo <= Hi) {
        const int32_t Mid = Lo + (Hi - Lo) / 2;
        if (BeforeAnyLow(Page->GetKey(Mid))) {
          Chosen = Mid;
          Lo = Mid + 1;
        } else {
          Hi = Mid - 1;
        }
      }
      const int32_t Child = Page->GetRecordNumber(Chosen);
      Page.Release();
      if (Child == 0) FCursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
      Page = Index.Page(Child);
      if (!Page) {
        Ok = false;
        break;
      }
    }
    if (!Ok) continue;
    // Along the leaves while the keys stay within the high bounds.
    bool Done = false;
    for (int64_t Pages = 0; !Done; ++Pages) {
      if (Pages > PageLimit || !IsLeafType(Page->PageType()))
        FCursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
      const int32_t Count = Page->NumberOfKeys();
      // The first leaf's keys before the low bounds lie together at its start, unless scattered.
      int32_t First = 1;
      if (Pages == 0 && Descends) {
        int32_t Lo = 1, Hi = Count;
        First = Count + 1;
        while (Lo <= Hi) {
          const int32_t Mid = Lo + (Hi - Lo) / 2;
          if (BeforeAnyLow(Page->GetKey(Mid))) {
            Lo = Mid + 1;
          } else {
            First = Mid;
            Hi = Mid - 1;
          }
        }
      }
      for (int32_t K = First; K <= Count; ++K) {
        const auto Key = Page->GetKey(K);
        if (BeforeAnyLow(Key)) continue;
        if (!WithinEveryHigh(Key)) {
          if (Scattered) continue;
          Done = true;
          break;
        }
        Records.push_back(Page->GetRecordNumber(K));
        if (KeyBytes != nullptr) KeyBytes->insert(KeyBytes->end(), Key.begin(), Key.end());
      }
      const int32_t Right = Page->RightNumber();
      Page.Release();
      if (Done || Right == 0) break;
      Page = Index.Page(Right);
      if (!Page) {
        Ok = false;
        break;
      }
    }
    if (!Ok) continue;
    break;
  }
}

void TCairnCursorFilters::SetBitsForKeyRange(const TCairnFilterIndex& Index,
                                             std::span<const uint8_t> Low,
                                             std::span<const uint8_t> High,
                                             TCairnSparseBitmap& Bitmap) {
  const uint16_t KeySize = Index.Keys().KeySize();
  TCairnKeyRange Range;
  Range.Low = MakeBound(Low, KeySize, true);
  Range.High = MakeBound(High, KeySize, true);
  SetBitsForKeyRange(Index, Range, Bitmap);
}

// ---- The walk ranges of the current index

bool TCairnCursorFilters::ConjunctKeyRanges(TCairnExprToken& Node, int32_t& IndexPos,
                                            std::vector<TCairnKeyRange>& Ranges, bool& Empty) {
  const uint8_t Operator = Node.TokenOperator();
  TCairnExprToken* Left = Node.LeftExpToken();
  TCairnExprToken* Right = Node.RightExpToken();
  if (!ExprReferencesFields(&Node)) return false;
  // Left to the records by the costs alone (an AND reads the cheaper side's records instead of
  // the dearer side's keys): its keys are used only where they decide it as its records do.
  const bool Lowered = Node.OptimizeLevel() == olNone;
  if (!Lowered && Node.OptimizeLevel() != olFull) return false;
  if (Lowered && Node.TokenType() != etBINARY && Node.TokenType() != etEXTBINARY) return false;
  // Only the shapes that are one range of the index's keys: the range the bitmap is built from.
  const TCairnExprToken* Field = nullptr;
  if ((Node.TokenType() == etBINARY && IsComparisonOperator(Operator) && Left != nullptr &&
       !Left->IsTextSearchToken()) ||
      (Node.TokenType() == etCOMPARE && Left != nullptr))
    Field = ConditionField(Node, Left);
  else if (Node.TokenType() == etEXTBINARY && Operator == eoBETWEEN && Node.ArgumentCount() >= 3)
    Field = ConditionField(Node, Node.GetArgumentExpToken(0));
  if (Field == nullptr) return false;
  // A lowered node's index is the one the optimiser would choose for its field now.
  int32_t Pos = Lowered ? -1 : Node.OptimizeNumber();
  if (Pos < 0) Pos = IndexPosForField(Field->FieldNumber(), Node.CaseInsensitive());
  if (Pos < 0 || Pos >= FullTextIndexPos || (IndexPos >= 0 && Pos != IndexPos)) return false;
  const TCairnFilterIndex Index(FCursor, static_cast<uint8_t>(Pos));
  const TCairnIndexKey& Keys = Index.Keys();
  if (Keys.KeyFieldCount() == 0 || Keys.KeyFieldDefinition(1)->FieldNum != Field->FieldNumber())
    return false;
  // Text and fractions compare in records by rules of their own; whole numbers as their keys.
  if (Lowered && WholeNumberWidth(Keys.KeyFieldDefinition(1)->DataType) == 0) return false;
  const bool String = Keys.KeyFieldDefinition(1)->DataType == dtString;
  std::vector<TCairnKeyRange> Found;
  if (Node.TokenType() == etEXTBINARY) {
    const TCairnExprToken* Low = Node.GetArgumentExpToken(1);
    const TCairnExprToken* High = Node.GetArgumentExpToken(2);
    if (Low == nullptr || Low->IsNull() || High == nullptr || High->IsNull())
      return false;  // the NULL forms are left to the bitmap
    if (!KeyableConstant(Low, Field) || !KeyableConstant(High, Field)) return false;
    Found.push_back(BuildRangeKeys(Keys, eoGE, false, false, ConditionValueKey(Keys, *Low), 0));
    Found.push_back(BuildRangeKeys(Keys, eoLE, false, false, ConditionValueKey(Keys, *High), 0));
  } else {
    const uint8_t Op = Operator & 0x7F;
    const bool IsNull = Right == nullptr || Right->IsNull();
    if (Op == eoNE) return false;  // two ranges
    if (Right != nullptr && !KeyableConstant(Right, Field)) return false;
    if (IsNull && (Op == eoLT || (Op == eoGT && !String))) {
      Found.push_back({});
      Found.back().Empty = true;
    } else {
      const std::vector<uint8_t> Key = IsNull ? std::vector<uint8_t>(CursorKeyBufferSize, 0)
                                              : ConditionValueKey(Keys, *Right);
      const int32_t Partial = Node.TokenType() == etCOMPARE ? Node.PartialLength() : 0;
      Found.push_back(BuildRangeKeys(Keys, Node.TokenOperator(), false, IsNull, Key, Partial));
    }
  }
  for (const TCairnKeyRange& Range : Found) {
    // A prefix of a case-sensitive string under a collation is no contiguous run of keys.
    if (!Range.Empty && Keys.LocaleID() != 0 && !Keys.KeyCaseInsensitive() && String) {
      const uint32_t FieldLength = Keys.PartialKeyLength(1);
      auto Partial = [&](const TCairnKeyBound& B) { return B.Length > 1 && B.Length < FieldLength; };
      if (Partial(Range.Low) || Partial(Range.High)) return false;
    }
  }
  IndexPos = Pos;
  for (TCairnKeyRange& Range : Found) {
    if (Range.Empty) Empty = true;
    if (Range.Empty || (Range.Low.Length == 0 && Range.High.Length == 0)) continue;
    Ranges.push_back(std::move(Range));
  }
  return true;
}

bool TCairnCursorFilters::AddWalkRanges(TCairnExprToken& Node) {
  TCairnExprToken* Left = Node.LeftExpToken();
  TCairnExprToken* Right = Node.RightExpToken();
  if (Node.TokenType() == etBINARY && Node.TokenOperator() == eoAND && Left != nullptr &&
      Right != nullptr) {
    const bool LeftExact = AddWalkRanges(*Left);
    const bool RightExact = AddWalkRanges(*Right);
    return LeftExact && RightExact;
  }
  // Only a conjunct on the current index; the others are judged by the bitmaps alone.
  int32_t Pos = FCursor.IndexPos();
  if (!ConjunctKeyRanges(Node, Pos, FWalkRanges.Ranges, FWalkRanges.Empty)) return false;
  // A comparison with a value (no NULL, no prefix) says of a key what it says of its record.
  if (Node.TokenType() == etEXTBINARY) return true;
  return Right != nullptr && !Right->IsNull() &&
         (Node.TokenType() != etCOMPARE || Node.PartialLength() == 0);
}

bool TCairnCursorFilters::ConditionKeyRanges(TCairnExprToken& Tree, int32_t& IndexPos,
                                             std::vector<TCairnKeyRange>& Ranges, bool& Empty,
                                             bool* Exact, bool Narrowing) {
  if (Exact) *Exact = false;
  IndexPos = -1;
  Ranges.clear();
  Empty = false;
  if (FCursor.IsRemote() || FCursor.TableManager() == nullptr) return false;
  // The conjuncts from the left: the optimiser puts the cheapest first.
  std::vector<TCairnExprToken*> Pending{&Tree};
  std::vector<TCairnExprToken*> Conjuncts;
  while (!Pending.empty()) {
    TCairnExprToken* Node = Pending.back();
    Pending.pop_back();
    if (Node->TokenType() == etBINARY && Node->TokenOperator() == eoAND &&
        Node->LeftExpToken() != nullptr && Node->RightExpToken() != nullptr) {
      Pending.push_back(Node->RightExpToken());
      Pending.push_back(Node->LeftExpToken());
    } else {
      Conjuncts.push_back(Node);
    }
  }
  bool Values = true;
  for (TCairnExprToken* Node : Conjuncts) {
    // A conjunct that is no range of the index leaves nothing behind (ConjunctKeyRanges changes
    // its arguments only when it takes the conjunct).
    if (!ConjunctKeyRanges(*Node, IndexPos, Ranges, Empty)) {
      // One the indexes answer otherwise may find fewer records than the ranges do.
      if (!Narrowing || Node->OptimizeLevel() != olNone) return false;
      Values = false;
      continue;
    }
    // As the walk ranges judge a conjunct exact (AddWalkRanges).
    const TCairnExprToken* Right = Node->RightExpToken();
    Values = Values && (Node->TokenType() == etEXTBINARY ||
                        (Right != nullptr && !Right->IsNull() &&
                         (Node->TokenType() != etCOMPARE || Node->PartialLength() == 0)));
  }
  if (IndexPos < 0) return false;
  if (Exact) {
    const TCairnFilterIndex Index(FCursor, static_cast<uint8_t>(IndexPos));
    const TCairnIndexKey& Keys = Index.Keys();
    *Exact = Values && Keys.HasIndex() && Keys.KeyFieldCount() > 0 &&
             WholeNumberWidth(Keys.KeyFieldDefinition(1)->DataType) != 0;
  }
  return true;
}

std::optional<int32_t> TCairnCursorFilters::CountConditionKeys(TCairnExprToken& Tree) {
  int32_t Pos = -1;
  std::vector<TCairnKeyRange> Ranges;
  bool Empty = false;
  if (!ConditionKeyRanges(Tree, Pos, Ranges, Empty)) return std::nullopt;
  if (Empty) return 0;
  // One range: at most one bound on each side, or the bounds would need comparing. The bound
  // that only leaves out NULL gives way to any bound on a value, which leaves it out as well.
  auto OnlyNotNull = [](const TCairnKeyBound& B) {
    return B.Length == 1 && B.Inclusive && !B.Key.empty() && B.Key[0] == 1;
  };
  auto Merge = [&](TCairnKeyBound& Into, const TCairnKeyBound& Bound) {
    if (Bound.Length == 0) return true;
    if (Into.Length == 0 || (OnlyNotNull(Into) && Bound.Key[0] == 1)) {
      Into = Bound;
      return true;
    }
    return OnlyNotNull(Bound) && Into.Key[0] == 1;
  };
  TCairnKeyRange Combined;
  for (const TCairnKeyRange& Range : Ranges)
    if (!Merge(Combined.Low, Range.Low) || !Merge(Combined.High, Range.High)) return std::nullopt;
  const TCairnFilterIndex Index(FCursor, static_cast<uint8_t>(Pos));
  if (!Index.Keys().HasIndex()) return std::nullopt;
  TCairnReadAccess Access(FCursor);
  const int32_t Count = Combined.Low.Length == 0 && Combined.High.Length == 0
                            ? FCursor.TotalRecordCount()
                            : CountKeysInRange(Index, Combined);
  Access.Release();
  return Count;
}

const TCairnCursorFilters::TCairnWalkRanges& TCairnCursorFilters::WalkRanges() {
  const int32_t Pos = FCursor.IndexPos();
  if (FWalkRangesValid && FWalkRangesIndexPos == Pos) return FWalkRanges;
  FWalkRanges = {};
  FWalkRangesIndexPos = Pos;
  FWalkRangesValid = true;
  ++FWalkRangesVersion;
  if (FCursor.IsRemote() || FCursor.TableManager() == nullptr || FCursor.IsPhysicalNavigation() ||
      Pos >= FullTextIndexPos)
    return FWalkRanges;
  // Exact while every active filter is nothing but such ranges.
  bool Exact = true;
  bool Any = false;
  for (size_t i = 0; i < FFilters.size(); ++i) {
    TCairnFilter& Filter = *FilterAt(i);
    if (!Filter.IsActive()) continue;
    if (Filter.IsCallbackFilter() || Filter.FilterTokens() == nullptr) {
      Exact = false;
      continue;
    }
    Any = true;
    if (!AddWalkRanges(*Filter.FilterTokens())) Exact = false;
  }
  // Whole numbers compare as their keys do; text, fractions and the like keep their own rules.
  const TCairnIndexKey& Keys = FCursor.IndexKey();
  const bool WholeNumbers = Keys.HasIndex() && Keys.KeyFieldCount() > 0 &&
                            WholeNumberWidth(Keys.KeyFieldDefinition(1)->DataType) != 0;
  FWalkRanges.Exact = Any && Exact && WholeNumbers;
  return FWalkRanges;
}

bool TCairnCursorFilters::InWalkRanges(std::span<const uint8_t> Key) {
  const TCairnWalkRanges& Walk = WalkRanges();
  if (Walk.Empty) return false;
  const TCairnIndexKey& Keys = FCursor.IndexKey();
  for (const TCairnKeyRange& Range : Walk.Ranges)
    if (BeforeLow(Keys, Key, Range.Low) || !WithinHigh(Keys, Key, Range.High)) return false;
  return true;
}

bool TCairnCursorFilters::BeyondWalkRanges(std::span<const uint8_t> Key, bool Forward) {
  const TCairnWalkRanges& Walk = WalkRanges();
  if (Walk.Empty) return true;
  const TCairnIndexKey& Keys = FCursor.IndexKey();
  for (const TCairnKeyRange& Range : Walk.Ranges)
    if (Forward ? !WithinHigh(Keys, Key, Range.High) : BeforeLow(Keys, Key, Range.Low))
      return true;
  return false;
}

int32_t TCairnCursorFilters::CountKeysBelow(const TCairnFilterIndex& Index,
                                            const TCairnKeyBound& Bound, bool Beyond) {
  // Keys before the bound (Beyond false: those BeforeLow excludes) or up to it (Beyond true: those
  // WithinHigh admits), from the lower-key counts of the nodes on one descent.
  const TCairnIndexKey& Keys = Index.Keys();
  auto Counts = [&](std::span<const uint8_t> Key) {
    return Beyond ? WithinHigh(Keys, Key, Bound) : BeforeLow(Keys, Key, Bound);
  };
  for (int32_t Restarts = 0;; FCursor.CheckRestarts(Restarts)) {
    bool Restart = false;
    TCairnPageHandle Page = Index.Root(Restart);
    if (!Page) {
      if (Restart) continue;
      return 0;
    }
    int64_t Total = 0;
    bool Ok = true;
    for (int32_t Level = 1;; ++Level) {
      const int32_t Count = Page->NumberOfKeys();
      if (Level > MaxIndexLevels || Count == 0) FCursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
      int32_t Lo = 1, Hi = Count, Last = 0;
      while (Lo <= Hi) {
        const int32_t Mid = Lo + (Hi - Lo) / 2;
        if (Counts(Page->GetKey(Mid))) {
          Last = Mid;
          Lo = Mid + 1;
        } else {
          Hi = Mid - 1;
        }
      }
      if (IsLeafType(Page->PageType())) {
        Total += Last;
        break;
      }
      // Last 0: every key of this subtree lies at or beyond its first node key.
      if (Last == 0) break;
      Total += Page->GetPageKeyCount(Last);
      const int32_t Child = Page->GetRecordNumber(Last);
      Page.Release();
      if (Child == 0) FCursor.RaiseCursorError(CAIRN_INDEXCORRUPT);
      Page = Index.Page(Child);
      if (!Page) {
        Ok = false;
        break;
      }
    }
    if (Ok) return static_cast<int32_t>(std::min<int64_t>(Total, INT32_MAX));
  }
}

int32_t TCairnCursorFilters::CountKeysInRange(const TCairnFilterIndex& Index,
                                              const TCairnKeyRange& Range) {
  if (Range.Empty || !Index.Keys().HasIndex()) return 0;
  if (Index.Keys().NoKeyStatistics()) {
    // Without lower-key counts only a walk can count.
    TCairnSparseBitmap Bits(true, false);
    Bits.SetBitCount(TokenBitmapBitCount());
    SetBitsForKeyRange(Index, Range, Bits);
    return Bits.TotalBitsSet();
  }
  const int32_t Before = Range.Low.Length == 0 ? 0 : CountKeysBelow(Index, Range.Low, false);
  const int32_t UpTo = CountKeysBelow(Index, Range.High, true);
  return std::max(UpTo - Before, 0);
}

}  // namespace cairn

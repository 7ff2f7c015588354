// The join tree of a statement over several tables: built once at preparation from the FROM
// chain, the ON conditions and the WHERE comparisons between two tables, re-rooted at a smaller
// driver at execution, and read through a filter on each join's target.

#include <algorithm>
#include <array>

#include "engine/cursor/record_values.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_text.h"
#include "engine/expr/expr_values.h"
#include "engine/sql/key_search.h"
#include "engine/sql/query_manager.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

constexpr std::string_view InvalidJoinTable = " in JOIN clause expression is invalid";

TCairnSourceTable* FieldTable(const TCairnExprToken* Node) {
  if (!Node) return nullptr;
  const TCairnExprToken* Field = FindFirstFieldToken(const_cast<TCairnExprToken*>(Node));
  return Field ? dynamic_cast<TCairnSourceTable*>(Field->DataSource()) : nullptr;
}

// Every column of Node belongs to Table (and there is one).
bool ReadsOnly(const TCairnExprToken* Node, const TCairnSourceTable* Table) {
  if (!Node) return true;
  if (Node->TokenType() == etFIELD) return Node->DataSource() == Table;
  if (!ReadsOnly(Node->LeftExpToken(), Table) || !ReadsOnly(Node->RightExpToken(), Table))
    return false;
  for (const TCairnExprToken* Argument : Node->ArgumentExpTokens())
    if (!ReadsOnly(Argument, Table)) return false;
  return true;
}

bool IsComparison(const TCairnExprToken* Node) {
  return Node && (Node->TokenType() == etBINARY || Node->TokenType() == etCOMPARE) &&
         IsComparisonOperator(Node->TokenOperator());
}

bool IsAndOr(const TCairnExprToken* Node) {
  return Node && Node->TokenType() == etBINARY &&
         (Node->TokenOperator() == eoAND || Node->TokenOperator() == eoOR);
}

void Mirror(TCairnExprToken* Node) {
  SwapExprOperands(Node);
  MirrorComparisonOperator(Node);
}

TCairnExprToken* Detach(TCairnExprToken* Node) {
  if (Node) Node->SetUpperExpToken(nullptr);
  return Node;
}

std::string JoinKind(TCairnJoinType Type) {
  switch (Type) {
    case jtInner:
      return "INNER JOIN";
    case jtLeftOuter:
      return "LEFT OUTER JOIN";
    default:
      return "CARTESIAN JOIN";
  }
}

}  // namespace

// ---- queries on the tree ----

TCairnSourceTable* TCairnQueryManager::FindJoiningTable(TCairnJoinType JoinType,
                                                        const TCairnSourceTable* Table) const {
  for (const auto& Source : FSourceTables)
    if (Source->FindJoinTo(Table, JoinType)) return Source.get();
  return nullptr;
}

bool TCairnQueryManager::IsInnerJoinTarget(const TCairnSourceTable* Table) const {
  return FindJoiningTable(jtInner, Table) != nullptr;
}

bool TCairnQueryManager::IsTypedJoinTarget(const TCairnSourceTable* Table,
                                           const TCairnJoin* Except) const {
  for (const auto& Source : FSourceTables)
    for (const auto& Join : Source->FJoins)
      if (Join.get() != Except && Join->FTargetTable == Table && Join->FJoinType != jtNone)
        return true;
  return false;
}

bool TCairnQueryManager::IsInsideJoinTarget(TCairnJoinType JoinType,
                                            const TCairnSourceTable* Table) const {
  for (size_t Steps = 0; Table && Steps <= FSourceTables.size(); ++Steps) {
    if (FindJoiningTable(JoinType, Table)) return true;
    Table = FindJoiningTable(jtInner, Table);
  }
  return false;
}

TCairnSourceTable* TCairnQueryManager::FindJoinRoot(TCairnSourceTable* Table) const {
  for (size_t Steps = 0; Steps <= FSourceTables.size(); ++Steps) {
    TCairnSourceTable* Joining = FindJoiningTable(jtInner, Table);
    if (!Joining) Joining = FindJoiningTable(jtLeftOuter, Table);
    if (!Joining) Joining = FindJoiningTable(jtRightOuter, Table);
    if (!Joining) return Table;
    Table = Joining;
  }
  return Table;
}

bool TCairnQueryManager::IsJoinedThrough(const TCairnSourceTable* From,
                                         const TCairnSourceTable* To) const {
  std::vector<const TCairnSourceTable*> Pending{From};
  for (size_t Steps = 0; !Pending.empty() && Steps <= FSourceTables.size() * 4; ++Steps) {
    const TCairnSourceTable* Current = Pending.back();
    Pending.pop_back();
    for (const auto& Join : Current->FJoins) {
      if (Join->FJoinType == jtNone) continue;
      if (Join->FTargetTable == To) return true;
      Pending.push_back(Join->FTargetTable);
    }
  }
  return false;
}

bool TCairnQueryManager::MixesTables(TCairnExprToken* Node) {
  std::string Aliases;
  return GetReferencedAliases(Node, Aliases) || Aliases.find(';') != std::string::npos;
}

// ---- building the tree ----

void TCairnQueryManager::ChainSourceTables() {
  for (size_t I = 0; I + 1 < FSourceTables.size(); ++I)
    FSourceTables[I]->AddJoin(jtNone, nullptr, FSourceTables[I + 1].get());
}

TCairnSourceTable* TCairnQueryManager::FindJoinSourceTable(TCairnExprToken* Node,
                                                           TCairnSourceTable* Target) {
  if (!Node) return nullptr;
  if (IsAndOr(Node)) {
    TCairnSourceTable* Left = FindJoinSourceTable(Node->LeftExpToken(), Target);
    TCairnSourceTable* Right = FindJoinSourceTable(Node->RightExpToken(), Target);
    if (Left && Right) return Left->FJoinOrder > Right->FJoinOrder ? Left : Right;
    return Left ? Left : Right;
  }
  if (IsComparison(Node)) {
    const bool LeftColumns = ExprReferencesFields(Node->LeftExpToken());
    const bool RightColumns = ExprReferencesFields(Node->RightExpToken());
    if (LeftColumns && RightColumns) {
      TCairnSourceTable* Left = FieldTable(Node->LeftExpToken());
      if (Left && Left != Target) return Left;
      TCairnSourceTable* Right = FieldTable(Node->RightExpToken());
      if (!Right || Right == Target) return nullptr;
      if (Left == Target) Mirror(Node);
      return Right;
    }
    if (LeftColumns) return FindJoinSourceTable(Node->LeftExpToken(), Target);
    if (RightColumns) return FindJoinSourceTable(Node->RightExpToken(), Target);
    return nullptr;
  }
  if (Node->TokenType() == etUNARY)
    return FindJoinSourceTable(Node->LeftExpToken() ? Node->LeftExpToken() : Node->RightExpToken(),
                               Target);
  if (Node->TokenType() == etEXTBINARY || Node->TokenType() == etFUNC) {
    const std::vector<TCairnExprToken*>& Arguments = Node->ArgumentExpTokens();
    if (Arguments.empty() || !ExprReferencesFields(Arguments[0])) return nullptr;
    TCairnSourceTable* First = FieldTable(Arguments[0]);
    for (size_t I = 1; I < Arguments.size(); ++I) {
      if (!ExprReferencesFields(Arguments[I])) continue;
      TCairnSourceTable* Other = FieldTable(Arguments[I]);
      if (First && First != Target) return First;
      if (Other && Other != Target) return Other;
    }
  }
  return nullptr;
}

bool TCairnQueryManager::JoinReferencesValid(const TCairnExprToken* Node, uint16_t JoinOrder) {
  if (!Node) return true;
  if (Node->TokenType() == etFIELD) {
    auto* Query = dynamic_cast<TCairnQueryManager*>(Node->SourceObject());
    if (Query && Query != this && Query->FSubSelectType == stSubSelect && !Query->FLiveResult)
      return true;
    auto* Table = dynamic_cast<TCairnSourceTable*>(Node->DataSource());
    return Table && Table->FJoinOrder <= JoinOrder;
  }
  if (!JoinReferencesValid(Node->LeftExpToken(), JoinOrder) ||
      !JoinReferencesValid(Node->RightExpToken(), JoinOrder))
    return false;
  for (const TCairnExprToken* Argument : Node->ArgumentExpTokens())
    if (!JoinReferencesValid(Argument, JoinOrder)) return false;
  return true;
}

void TCairnQueryManager::AttachJoinExpressions() {
  TCairnExprVerifier& V = Verifier();
  for (const auto& Expression : FJoinExpressions) {
    TCairnSourceTable* Target = Expression->FTargetTable;
    TCairnExprToken* Condition = Expression->FJoinTokens.get();
    TCairnSourceTable* Source = FindJoinSourceTable(Condition, Target);
    if (!Source)
      V.GeneralError(Condition,
                     "JOIN clause expression for table " + Target->AliasName() + " is invalid");
    if (Source->FJoinOrder >= Target->FJoinOrder ||
        !JoinReferencesValid(Condition, Target->FJoinOrder))
      V.GeneralError(Condition, "Table correlation name " + Source->AliasName() +
                                    std::string(InvalidJoinTable));
    Source->AddJoin(Expression->FJoinType, std::move(Expression->FJoinTokens), Target);
  }
  FJoinExpressions.clear();
}

void TCairnQueryManager::NumberSourceTables() {
  for (size_t I = 0; I < FSourceTables.size(); ++I) FSourceTables[I]->FJoinOrder = uint16_t(I + 1);
}

void TCairnQueryManager::SortSourceTables() {
  std::stable_sort(FSourceTables.begin(), FSourceTables.end(), [](const auto& A, const auto& B) {
    return CompareSourceTablesByJoinOrder(*A, *B) < 0;
  });
}

void TCairnQueryManager::MoveSourceTable(TCairnSourceTable* Table, size_t Position) {
  auto At = std::find_if(FSourceTables.begin(), FSourceTables.end(),
                         [Table](const auto& Item) { return Item.get() == Table; });
  if (At == FSourceTables.end()) return;
  std::unique_ptr<TCairnSourceTable> Taken = std::move(*At);
  FSourceTables.erase(At);
  Position = std::min(Position, FSourceTables.size());
  FSourceTables.insert(FSourceTables.begin() + std::ptrdiff_t(Position), std::move(Taken));
}

void TCairnQueryManager::MakeDriverTable(TCairnJoinType JoinType, TCairnSourceTable* Table,
                                         size_t Depth) {
  TCairnSourceTable* Joining = FindJoiningTable(JoinType, Table);
  if (!Joining && JoinType == jtRightOuter) Joining = FindJoiningTable(jtInner, Table);
  if (!Joining) Joining = FindJoiningTable(jtNone, Table);
  if (!Joining) return;
  // The path up to the root passes each table once: a longer one is a loop, not a tree.
  if (Depth >= FSourceTables.size()) ExecuteError("Internal error: join optimization error");
  MakeDriverTable(JoinType, Joining, Depth + 1);
  auto At = std::find_if(Joining->FJoins.begin(), Joining->FJoins.end(),
                         [Table](const auto& Join) { return Join->FTargetTable == Table; });
  if (At == Joining->FJoins.end()) ExecuteError("Internal error: join optimization error");
  const size_t JoinCount = Joining->FJoins.size();
  std::unique_ptr<TCairnJoin> Join = std::move(*At);
  Joining->FJoins.erase(At);
  Join->FSourceTable = Table;
  Join->FTargetTable = Joining;
  Join->FlipJoinTokens();
  if (Join->FJoinType == jtRightOuter) Join->FJoinType = jtLeftOuter;
  const size_t Position = Table->GetJoinPosition(*Join);
  Table->FJoins.insert(Table->FJoins.begin() + std::ptrdiff_t(Position), std::move(Join));
  auto PositionOf = [this](const TCairnSourceTable* Item) {
    for (size_t I = 0; I < FSourceTables.size(); ++I)
      if (FSourceTables[I].get() == Item) return I;
    return FSourceTables.size();
  };
  if (JoinCount > 1) {
    MoveSourceTable(Table, PositionOf(Joining));
    for (const auto& Other : Table->FJoins)
      if (Other->FTargetTable != Joining) MoveSourceTable(Other->FTargetTable, PositionOf(Joining));
  } else {
    std::swap(FSourceTables[PositionOf(Table)], FSourceTables[PositionOf(Joining)]);
  }
}

void TCairnQueryManager::ConvertRightOuterJoins() {
  for (size_t Guard = 0; Guard <= FSourceTables.size() * 2; ++Guard) {
    TCairnSourceTable* Found = nullptr;
    for (const auto& Table : FSourceTables)
      if (IsInsideJoinTarget(jtRightOuter, Table.get())) {
        Found = Table.get();
        break;
      }
    if (!Found) return;
    if (FQueryType != qtSelect && FindJoinRoot(Found) == MasterSourceTable())
      Verifier().GeneralError(
          Found->FLine, Found->FColumn,
          Found->TableName() + " table cannot be the " + "target of a RIGHT OUTER JOIN");
    MakeDriverTable(jtRightOuter, Found);
    NumberSourceTables();
  }
}

bool TCairnQueryManager::ContainsJoinCondition(TCairnExprToken* Node) {
  if (!Node) return false;
  if (IsAndOr(Node) || (Node->TokenType() == etUNARY && Node->TokenOperator() == eoNOT))
    return ContainsJoinCondition(Node->LeftExpToken()) ||
           ContainsJoinCondition(Node->RightExpToken());
  auto Differ = [this](TCairnExprToken* A, TCairnExprToken* B) {
    std::string First, Second;
    const bool Mixed = GetReferencedAliases(A, First) | GetReferencedAliases(B, Second);
    return Mixed || CompareTextNoCase(First, Second) != 0;
  };
  if (IsComparison(Node))
    return ExprReferencesFields(Node->LeftExpToken()) &&
           ExprReferencesFields(Node->RightExpToken()) &&
           Differ(Node->LeftExpToken(), Node->RightExpToken());
  if (Node->TokenType() == etEXTBINARY) {
    const std::vector<TCairnExprToken*>& Arguments = Node->ArgumentExpTokens();
    if (Arguments.empty() || !ExprReferencesFields(Arguments[0])) return false;
    for (size_t I = 1; I < Arguments.size(); ++I)
      if (ExprReferencesFields(Arguments[I]) && Differ(Arguments[0], Arguments[I])) return true;
  }
  return false;
}

bool TCairnQueryManager::MoveWhereComparison(TCairnExprToken* Node) {
  std::string LeftAlias, RightAlias;
  if (GetReferencedAliases(Node->LeftExpToken(), LeftAlias) ||
      GetReferencedAliases(Node->RightExpToken(), RightAlias) ||
      LeftAlias.find(';') != std::string::npos || RightAlias.find(';') != std::string::npos) {
    AddScanExpression(Detach(Node));
    return true;
  }
  // A column of an enclosing query is a value here, not a table to join.
  if (LeftAlias.empty() || RightAlias.empty() || CompareTextNoCase(LeftAlias, RightAlias) == 0)
    return false;
  if (FNoWhereJoins) {
    AddScanExpression(Detach(Node));
    return true;
  }
  TCairnSourceTable* L = FindSourceTableByAlias(LeftAlias);
  TCairnSourceTable* R = FindSourceTableByAlias(RightAlias);
  if (!L || !R)
    ExecuteError("Internal error: cannot validate table correlation names involved in join");
  if (R->FJoinOrder < L->FJoinOrder) {
    Mirror(Node);
    std::swap(L, R);
  }
  auto ToScan = [&] {
    AddScanExpression(Detach(Node));
    return true;
  };
  if (L->FindJoinTo(R, jtInner)) {
  } else if (L->FindJoinTo(R, jtLeftOuter) || R->FindJoinTo(L, jtLeftOuter)) {
    return ToScan();
  } else if (R->FindJoinTo(L, jtInner)) {
    Mirror(Node);
    std::swap(L, R);
  } else if (!IsInnerJoinTarget(R)) {
  } else if (IsJoinedThrough(L, R) || IsInnerJoinTarget(L)) {
    return ToScan();
  } else if (FQueryType != qtSelect) {
    if (L != MasterSourceTable()) return ToScan();
    MakeDriverTable(jtInner, R);
    NumberSourceTables();
    Mirror(Node);
    std::swap(L, R);
  } else {
    Mirror(Node);
    std::swap(L, R);
    R->FJoinOrder = uint16_t(L->FJoinOrder + 1);
    R->BumpJoinOrders();
    // The table moved under another keeps its cartesian links to its old neighbours, which
    // would close a loop: they are laid again once every comparison has found its place.
    FRelinkCartesianJoins = true;
  }
  TCairnExprToken* Right = Node->RightExpToken();
  if (Right && Right->TokenType() != etCONST && ExprContainsConstant(Right)) return ToScan();
  L->AddJoin(jtInner, TCairnExprTree(Detach(Node)), R);
  FJoinedResult = true;
  return true;
}

TCairnExprToken* TCairnQueryManager::MoveWhereCondition(TCairnExprToken* Node) {
  if (!Node) return nullptr;
  auto ToScan = [&]() -> TCairnExprToken* {
    AddScanExpression(Detach(Node));
    return nullptr;
  };
  switch (Node->TokenType()) {
    case etUNARY:
      if (Node->TokenOperator() == eoNOT && (MixesTables(Node) || ContainsJoinCondition(Node)))
        return ToScan();
      return Node;
    case etBINARY:
    case etCOMPARE: {
      if (IsComparison(Node)) {
        const bool LeftColumns = ExprReferencesFields(Node->LeftExpToken());
        const bool RightColumns = ExprReferencesFields(Node->RightExpToken());
        if (LeftColumns && RightColumns) return MoveWhereComparison(Node) ? nullptr : Node;
        if (!LeftColumns && !RightColumns) return Node;
        if (!LeftColumns) ReverseComparison(Node);
        return MixesTables(Node) ? ToScan() : Node;
      }
      if (!IsAndOr(Node)) return MixesTables(Node) ? ToScan() : Node;
      if (Node->TokenOperator() == eoOR &&
          (MixesTables(Node) || ContainsJoinCondition(Node->LeftExpToken()) ||
           ContainsJoinCondition(Node->RightExpToken())))
        return ToScan();
      TCairnExprToken* Left = Detach(Node->LeftExpToken());
      TCairnExprToken* Right = Detach(Node->RightExpToken());
      Node->SetLeftExpToken(nullptr);
      Node->SetRightExpToken(nullptr);
      Left = MoveWhereCondition(Left);
      Right = MoveWhereCondition(Right);
      if (!Left || !Right) {
        TCairnExprToken* Kept = Left ? Left : Right;
        if (Kept) Kept->SetUpperExpToken(Node->UpperExpToken());
        FreeExprTokens(Node);
        return Kept;
      }
      Node->SetLeftExpToken(Left);
      Node->SetRightExpToken(Right);
      Left->SetUpperExpToken(Node);
      Right->SetUpperExpToken(Node);
      return Node;
    }
    case etEXTBINARY:
    case etFUNC:
      return MixesTables(Node) ? ToScan() : Node;
    default:
      return Node;
  }
}

void TCairnQueryManager::MoveWhereJoins() {
  if (!FWhereExpressionTokens) return;
  FRelinkCartesianJoins = false;
  FWhereExpressionTokens.reset(MoveWhereCondition(FWhereExpressionTokens.release()));
  if (!FWhereExpressionTokens) FHasWhereExpression = false;
  if (FRelinkCartesianJoins) RelinkCartesianJoins();
}

void TCairnQueryManager::RelinkCartesianJoins() {
  // The typed joins form a forest; the cartesian links chain its roots in join order, so that
  // the whole stays one tree whose root is the first of them.
  for (const auto& Table : FSourceTables)
    std::erase_if(Table->FJoins, [](const auto& Join) { return Join->FJoinType == jtNone; });
  std::vector<TCairnSourceTable*> Roots;
  for (const auto& Table : FSourceTables)
    if (!IsTypedJoinTarget(Table.get(), nullptr)) Roots.push_back(Table.get());
  std::stable_sort(Roots.begin(), Roots.end(), [](const auto* A, const auto* B) {
    return A->FJoinOrder < B->FJoinOrder;
  });
  for (size_t I = 0; I + 1 < Roots.size(); ++I)
    Roots[I]->AddJoin(jtNone, nullptr, Roots[I + 1]);
}

void TCairnQueryManager::RemoveRedundantJoins() {
  for (const auto& Table : FSourceTables) {
    for (size_t I = Table->FJoins.size(); I-- > 0;) {
      TCairnJoin& Join = *Table->FJoins[I];
      if (IsTypedJoinTarget(Join.FTargetTable, &Join)) {
        if (Join.FJoinType != jtNone) {
          const std::string Message = "Table correlation name " + Join.FTargetTable->AliasName() +
                                      " is the target of multiple " +
                                      "join conditions in the WHERE or JOIN clause";
          if (Join.FJoinTokens) Verifier().GeneralError(Join.FJoinTokens.get(), Message);
          Verifier().GeneralError(Join.FTargetTable->FLine, Join.FTargetTable->FColumn, Message);
        }
        Table->FJoins.erase(Table->FJoins.begin() + std::ptrdiff_t(I));
      } else if (Join.FJoinType == jtNone && Join.FTargetTable->FJoinOrder == 1) {
        Table->FJoins.erase(Table->FJoins.begin() + std::ptrdiff_t(I));
      }
    }
  }
}

void TCairnQueryManager::PrepareJoins() {
  ClearJoins();
  NumberSourceTables();
  ChainSourceTables();
  AttachJoinExpressions();
  ConvertRightOuterJoins();
  if (FHasWhereExpression) MoveWhereJoins();
  SortSourceTables();
  NumberSourceTables();
  RemoveRedundantJoins();
}

// ---- execution ----

TCairnExprTree TCairnQueryManager::BuildTargetFilterTokens(TCairnJoin& Join) {
  TCairnSourceTable* Target = Join.FTargetTable;
  std::vector<TCairnExprToken*> Parts;
  CollectConjuncts(Join.FJoinTokens.get(), Parts);
  TCairnExprToken* Filter = nullptr;
  for (TCairnExprToken* Part : Parts) {
    if (!IsComparison(Part)) continue;
    TCairnExprToken* Left = Part->LeftExpToken();
    TCairnExprToken* Right = Part->RightExpToken();
    const bool TargetLeft =
        ExprReferencesFields(Left) && ReadsOnly(Left, Target) && !ExprReadsTable(Right, Target);
    const bool TargetRight =
        ExprReferencesFields(Right) && ReadsOnly(Right, Target) && !ExprReadsTable(Left, Target);
    if (!TargetLeft && !TargetRight) continue;
    TCairnExprTree Node(CopyExprTokens(Part));
    Node->SetUpperExpToken(nullptr);
    if (!TargetLeft) Mirror(Node.get());
    // The other tables' side becomes a constant folded again from their current rows.
    TCairnExprToken* Source = Detach(Node->RightExpToken());
    Node->SetRightExpToken(nullptr);
    // UPPER or LOWER of the target's column against the same function of the other side
    // ignores case, so that an index without regard to case can serve it.
    const TCairnExprToken* Column = Node->LeftExpToken();
    if (Column->IsUpperLowerOfFieldToken() && Source->IsUpperLowerToken() &&
        Source->TokenOperator() == Column->TokenOperator())
      Node->SetCaseInsensitive(true);
    Join.FParamTokens.emplace_back(Source);
    TCairnExprToken* Constant = FoldConstantExpression(*Node->LeftExpToken(), *Source, {},
                                                       FLocaleID, SourceFieldReader(), this);
    Constant->SetUpperExpToken(Node.get());
    Node->SetRightExpToken(Constant);
    AndExprTokens(Filter, Node.release());
  }
  return TCairnExprTree(Filter);
}

void TCairnQueryManager::BuildJoinFilters() {
  AddJoinExecutionPlan();
  for (const auto& Table : FSourceTables) {
    Table->FIncomingJoin = nullptr;
    Table->FKeySearch = nullptr;
    Table->FNullRecord = false;
  }
  for (const auto& Table : FSourceTables) {
    for (const auto& Join : Table->FJoins) {
      Join->DropKeySearch();
      Join->FParamTokens.clear();
      Join->FJoinFilterHandle = 0;
      TCairnExprTree Filter = BuildTargetFilterTokens(*Join);
      if (Filter) {
        int32_t Handle = 0;
        Join->FTargetTable->Cursor()->AddFilter({}, Filter.release(), true, {}, true,
                                                FJoinOptimizeCosts, false, true, Handle);
        Join->FJoinFilterHandle = Handle;
        Join->FJoinFilterReset = true;
        SetupJoinKeySearch(*Join);
      }
      AddJoinFilterPlanLines(*Join);
    }
  }
}

void TCairnQueryManager::SetupJoinKeySearch(TCairnJoin& Join) {
  TCairnCursor& Cursor = *Join.FTargetTable->Cursor();
  if (Join.FJoinFilterHandle == 0 || Cursor.IsRemote() || !Cursor.TableManager()) return;
  // The first equality with an index on the target's column, as the filter's optimiser chooses
  // it: the rest of the condition is tested on each record the search reads. The optimiser
  // judged the filter by its first value, which may have no key (a fraction against a
  // whole-number column); the search looks at each value itself.
  std::vector<TCairnExprToken*> Parts;
  CollectConjuncts(Cursor.FindFilter(Join.FJoinFilterHandle)->FilterTokens(), Parts);
  // Without an index for any equality, the first equality of a column itself whose values can
  // be gathered in memory (TCairnKeySearch::CanSearchValues) is searched there.
  TCairnExprToken* ValuePart = nullptr;
  const TCairnFieldDefinition* ValueField = nullptr;
  for (TCairnExprToken* Part : Parts) {
    if ((Part->TokenOperator() & 0x7F) != eoEQ) continue;
    const bool Plain = Part->TokenType() == etBINARY ||
                       (Part->TokenType() == etCOMPARE && Part->PartialLength() == 0);
    TCairnExprToken* Left = Part->LeftExpToken();
    TCairnExprToken* Right = Part->RightExpToken();
    if (!Plain || !Left || !Right || Right->TokenType() != etCONST || !Right->ParamExpToken())
      continue;
    // The column itself, or inside UPPER or LOWER when the comparison ignores case.
    TCairnExprToken* Field = Left->TokenType() == etFIELD ? Left : nullptr;
    if (!Field && Part->CaseInsensitive() && Left->IsUpperLowerOfFieldToken())
      Field = Left->GetArgumentExpToken(0);
    if (!Field || Left->IsTextSearchToken()) continue;
    int32_t Position = Part->OptimizeLevel() == olFull ? Part->OptimizeNumber() : -1;
    if (Position < 0)
      Position = Cursor.Filters().IndexPosForField(Field->FieldNumber(), Part->CaseInsensitive());
    if (Position < 0 || Position >= FullTextIndexPos) {
      if (!ValuePart && Field == Left && Part->TokenOperator() == eoEQ && !Part->CaseInsensitive())
        if (const TCairnFieldDefinition* Column =
                Join.FTargetTable->FindFieldDefinition(Field->FieldNumber());
            Column && TCairnKeySearch::CanSearchValues(Cursor, *Column)) {
          ValuePart = Part;
          ValueField = Column;
        }
      continue;
    }
    Join.FKeySearch = std::make_unique<TCairnKeySearch>(Cursor, uint8_t(Position));
    SetupKeySearchReads(Join, Parts, Part, Field);
    return;
  }
  if (ValuePart) {
    Join.FKeySearch = std::make_unique<TCairnKeySearch>(Cursor, *ValueField);
    SetupKeySearchReads(Join, Parts, ValuePart, ValuePart->LeftExpToken());
    return;
  }
  SetupJoinRangeSearch(Join, Parts);
}

namespace {

// The column of a comparison `column op constant` of the join's filter whose operator is a
// lower bound (>=, >) or an upper one (<=, <), the constant folded from the other tables' side;
// null for any other part.
TCairnExprToken* BoundColumn(TCairnExprToken* Part, bool Lower) {
  const auto Operator = Part->TokenOperator();
  const bool Fits =
      Lower ? Operator == eoGE || Operator == eoGT : Operator == eoLE || Operator == eoLT;
  const bool Plain = Part->TokenType() == etBINARY ||
                     (Part->TokenType() == etCOMPARE && Part->PartialLength() == 0);
  TCairnExprToken* Left = Part->LeftExpToken();
  TCairnExprToken* Right = Part->RightExpToken();
  if (!Fits || !Plain || Part->CaseInsensitive() || !Left || !Right ||
      Left->TokenType() != etFIELD || Right->TokenType() != etCONST || !Right->ParamExpToken())
    return nullptr;
  return Left;
}

// A side read from its table's current record (TCairnJoin::TStoredSource) as the number the
// evaluation gives in the side's own type; none for NULL.
std::optional<int64_t> StoredSourceNumber(const TCairnJoin::TStoredSource& From) {
  const TCairnSourceTable& Table = *From.Table;
  const TCairnFieldDefinition& Column = *From.Field;
  const std::span<const uint8_t> Record(Table.FCurRecordBuffer);
  const size_t Offset = size_t(Column.Offset);
  // NULL in either operand makes the value NULL.
  if (Table.FNullRecord || Offset + 1 + Column.DataSize > Record.size() || Record[Offset] == 0 ||
      (From.Addend && From.Addend->IsNull()))
    return std::nullopt;
  const int64_t Value = ReadWholeNumber(Column.DataType, &Record[Offset + 1]);
  if (!From.Addend) return Value;
  const uint64_t A = uint64_t(Value);
  const uint64_t B =
      uint64_t(ReadWholeNumber(From.Addend->DataType(), From.Addend->ValueBuffer().data()));
  std::array<uint8_t, 8> Stored{};
  PutWholeNumber(int64_t(From.Subtracts ? A - B : A + B), WholeNumberWidth(From.DataType), Stored);
  return ReadWholeNumber(From.DataType, Stored.data());
}

}  // namespace

void TCairnQueryManager::SetupJoinRangeSearch(TCairnJoin& Join,
                                              const std::vector<TCairnExprToken*>& Parts) {
  TCairnCursor& Cursor = *Join.FTargetTable->Cursor();
  for (TCairnExprToken* LowPart : Parts) {
    TCairnExprToken* Field = BoundColumn(LowPart, true);
    if (!Field) continue;
    for (TCairnExprToken* HighPart : Parts) {
      const TCairnExprToken* Upper = BoundColumn(HighPart, false);
      if (!Upper || Upper->FieldNumber() != Field->FieldNumber()) continue;
      const int32_t Position = Cursor.Filters().IndexPosForField(Field->FieldNumber(), false);
      if (Position < 0 || Position >= FullTextIndexPos) return;
      auto Search = std::make_unique<TCairnKeySearch>(Cursor, uint8_t(Position));
      // Keys that order as the numbers they hold: the range of the bounds is the keys between
      // them, whatever the index's locale or case rules.
      const TCairnFieldDefinition* Exact = Search->ExactKeyField();
      if (!Exact || Exact->FieldNum != Field->FieldNumber()) return;
      Join.FKeySearch = std::move(Search);
      // Nothing writes a SELECT's source tables while it reads them.
      Join.FKeySearch->SetPageReuse(FQueryType == qtSelect);
      Join.FKeySearch->SetBatchReads(FQueryType == qtSelect);
      // The target's rows are read with each search, in the same read access.
      Join.FKeySearch->SetReadsWithSearch(
          FQueryType == qtSelect ? &Join.FTargetTable->FCurRecordBuffer : nullptr);
      Join.FKeyTemplate.reset(CopyExprTokens(Field));
      Join.FKeyTemplate->SetUpperExpToken(nullptr);
      Join.FKeySource = LowPart->RightExpToken()->ParamExpToken();
      Join.FKeyHighSource = HighPart->RightExpToken()->ParamExpToken();
      Join.FKeyStored = StoredKeySource(Join, *Join.FKeySource, *Exact);
      Join.FKeyHighStored = StoredKeySource(Join, *Join.FKeyHighSource, *Exact);
      Join.FKeyLowOpen = LowPart->TokenOperator() == eoGT;
      Join.FKeyHighOpen = HighPart->TokenOperator() == eoLT;
      // The condition is these two comparisons of the column itself: a record whose stored
      // number lies between the bounds meets it.
      std::vector<TCairnExprToken*> Conditions;
      CollectConjuncts(Join.FJoinTokens.get(), Conditions);
      Join.FKeyDecides = Parts.size() == 2 && Conditions.size() == 2 &&
                         LowPart->TokenType() == etBINARY && HighPart->TokenType() == etBINARY &&
                         std::all_of(Conditions.begin(), Conditions.end(), [](const auto* Part) {
                           return IsComparison(Part) && Part->TokenType() == etBINARY;
                         });
      return;
    }
  }
}

void TCairnQueryManager::SetupKeySearchReads(TCairnJoin& Join,
                                             const std::vector<TCairnExprToken*>& Parts,
                                             TCairnExprToken* Part, TCairnExprToken* Field) {
  TCairnExprToken* Left = Part->LeftExpToken();
  TCairnExprToken* Right = Part->RightExpToken();
  // Nothing writes a SELECT's source tables while it reads them.
  Join.FKeySearch->SetPageReuse(FQueryType == qtSelect);
  Join.FKeySearch->SetBatchReads(FQueryType == qtSelect);
  // The target's row is read with each search, in the same read access.
  Join.FKeySearch->SetReadsWithSearch(FQueryType == qtSelect ? &Join.FTargetTable->FCurRecordBuffer
                                                             : nullptr);
  // The values are folded into the column side's type (the filter's constant took the type
  // its first value had, which a fraction keeps).
  Join.FKeyTemplate.reset(CopyExprTokens(Left));
  Join.FKeyTemplate->SetUpperExpToken(nullptr);
  Join.FKeySource = Right->ParamExpToken();
  // The condition is this one equality of the column itself, compared as its stored bytes.
  std::vector<TCairnExprToken*> Conditions;
  CollectConjuncts(Join.FJoinTokens.get(), Conditions);
  const TCairnFieldDefinition* Exact = Join.FKeySearch->ExactKeyField();
  Join.FKeyDecides = Parts.size() == 1 && Conditions.size() == 1 && IsComparison(Conditions[0]) &&
                     Conditions[0]->TokenType() == etBINARY && Part->TokenType() == etBINARY &&
                     Part->TokenOperator() == eoEQ && !Part->CaseInsensitive() && Field == Left &&
                     Exact && Exact->FieldNum == Field->FieldNumber();
  if (Exact && Field == Left && Exact->FieldNum == Field->FieldNumber())
    Join.FKeyStored = StoredKeySource(Join, *Join.FKeySource, *Exact);
  // A compound index: the equalities of its next key fields, as far as they go in key order.
  for (const TCairnFieldDefinition* Next;
       (Next = Join.FKeySearch->NextKeyField(Join.FKeyNext.size()));) {
    const auto Equality =
        std::find_if(Parts.begin(), Parts.end(), [&](const TCairnExprToken* Other) {
          const TCairnExprToken* Column = Other->LeftExpToken();
          const TCairnExprToken* Value = Other->RightExpToken();
          return Other != Part && Other->TokenType() == etBINARY &&
                 Other->TokenOperator() == eoEQ && !Other->CaseInsensitive() && Column &&
                 Column->TokenType() == etFIELD && Column->FieldNumber() == Next->FieldNum &&
                 Value && Value->TokenType() == etCONST && Value->ParamExpToken();
        });
    if (Equality == Parts.end()) break;
    Join.FKeyNext.emplace_back((*Equality)->RightExpToken()->ParamExpToken(), Next);
  }
}

TCairnJoin::TStoredSource TCairnQueryManager::StoredKeySource(
    const TCairnJoin& Join, const TCairnExprToken& Side, const TCairnFieldDefinition& Key) const {
  // A stored whole-number column of the searched column's type and size, whose bytes in the
  // record are the value the evaluation gives; or a whole-number column plus or minus a
  // whole-number constant, of the searched column's INTEGER or LARGEINT type, which the
  // evaluation works out with two's-complement wrap-around in that type's width.
  const TCairnExprToken* Source = &Side;
  const TCairnExprToken* Addend = nullptr;
  const bool Sum = Source->TokenType() == etBINARY &&
                   (Source->TokenOperator() == eoADD || Source->TokenOperator() == eoSUB);
  if (Sum && Source->DataType() == Key.DataType &&
      (Key.DataType == dtInteger || Key.DataType == dtLargeInt) && Source->RightExpToken() &&
      Source->RightExpToken()->TokenType() == etCONST &&
      IsExprIntegerType(Source->RightExpToken()->DataType())) {
    Addend = Source->RightExpToken();
    Source = Source->LeftExpToken();
  } else if (Sum) {
    return {};
  }
  if (!Source || Source->TokenType() != etFIELD) return {};
  for (const auto& Table : FSourceTables) {
    if (static_cast<TCairnBaseObject*>(Table.get()) != Source->DataSource() ||
        Table.get() == Join.FTargetTable)
      continue;
    const TCairnFieldDefinition* Column = Table->FindFieldDefinition(Source->FieldNumber());
    if (!Column || Column->ExpressionField || Column->FieldNum == RecordIDFieldNum ||
        Column->FieldNum == RecordHashFieldNum ||
        size_t(Column->Offset) + 1 + Column->DataSize > Table->FRecordSize)
      return {};
    const bool Fits = Addend ? IsExprIntegerType(Column->DataType) &&
                                   WholeNumberWidth(Column->DataType) == Column->DataSize
                             : Column->DataType == Key.DataType && Column->DataSize == Key.DataSize;
    if (!Fits) return {};
    return {Table.get(), Column, Addend, Side.TokenOperator() == eoSUB, Side.DataType()};
  }
  return {};
}

void TCairnQueryManager::AddJoinExecutionPlan() {
  if (!GeneratePlan()) return;
  AddPlanLine("Join Execution");
  AddPlanLine(std::string(14, '-'));
  AddPlanLine();
  if (FJoinOptimizeCosts) {
    AddPlanLine("Costs ARE being taken into account when executing this join");
    AddPlanLine(
        "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
        "optimizer to stop considering costs when optimizing this join");
  } else {
    AddPlanLine("Costs ARE NOT being taken into account when executing this join");
    AddPlanLine(
        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer "
        "to consider costs when optimizing this join");
  }
  AddPlanLine();
}

void TCairnQueryManager::AddJoinFilterPlanLines(const TCairnJoin& Join) {
  if (!GeneratePlan()) return;
  if (Join.FJoinFilterHandle != 0 && Join.FJoinTokens) {
    const TCairnFilter* Filter = Join.FTargetTable->Cursor()->FindFilter(Join.FJoinFilterHandle);
    const TCairnExprToken* Tree = Filter->FilterTokens();
    AddConditionNotes(Join.FJoinTokens.get());
    AddPlanLine("The expression:");
    AddPlanLine();
    AddPlanLine(ExprTokensToText(Join.FJoinTokens.get()));
    AddPlanLine();
    std::string Line = std::string(Filter->Rewritten() ? "has been rewritten and is " : "is ") +
                       LevelWord(Filter->OptimizeLevel());
    if (FJoinOptimizeCosts)
      Line += " and is estimated to cost " + std::to_string(Tree ? Tree->OptimizeCost() : 0) +
              " bytes per candidate row";
    AddPlanLine(Line);
    AddPlanLine();
  }
  if (Join.FKeySearch) {
    const TCairnSourceTable& Target = *Join.FTargetTable;
    const TCairnSourceTable& Source = *Join.FSourceTable;
    const TCairnFieldDefinition* Values = Join.FKeySearch->ValueField();
    const std::string Index = Values ? std::string()
                              : Join.FKeySearch->IndexPos() == 0
                                  ? std::string("the primary index")
                                  : "the secondary index " + Join.FKeySearch->IndexName();
    AddPlanLine(
        "The " + Target.TableName() + " table (" + Target.AliasName() + ") will be read " +
        (Values ? "by a search of the " + Values->FieldName + " values of its records"
         : !Join.FKeyNext.empty() ? "by a key search of " + Index + " over its first " +
                                        std::to_string(1 + Join.FKeyNext.size()) + " key fields"
         : Join.FKeyHighSource ? "by a key search of " + Index + " between the bounds of its " +
                                     Join.FKeyTemplate->FieldName() + " values"
                               : "by a key search of " + Index) +
        " for each row of the " + Source.TableName() + " table (" + Source.AliasName() + ")");
    AddPlanLine();
  }
  // Conditions on the target no filter can take are tested on each joined row.
  if (const TCairnExprToken* Scan = Join.FTargetTable->FJoinScanTokens.get()) {
    AddPlanLine("The expression:");
    AddPlanLine();
    AddPlanLine(ExprTokensToText(Scan));
    AddPlanLine();
    AddPlanLine("is UN-OPTIMIZED");
    AddPlanLine();
  }
}

void TCairnQueryManager::InitializeJoinRange(TCairnJoin& Join, TCairnKeySearch& Search) {
  // Whole numbers of the column's kind are searched as the numbers they are, an open bound's own
  // value left out: the keys between them are built in place, and where the condition is the
  // two bounds alone each record's stored number decides it. Bounds read from the other tables'
  // records where their shape allows are not evaluated (a NULL one is, below).
  TCairnExprToken& LowSource = *Join.FKeySource;
  TCairnExprToken& HighSource = *Join.FKeyHighSource;
  std::optional<int64_t> Low;
  std::optional<int64_t> High;
  if (Join.FKeyStored.Field && Join.FKeyHighStored.Field) {
    Low = StoredSourceNumber(Join.FKeyStored);
    High = StoredSourceNumber(Join.FKeyHighStored);
  }
  const bool Evaluated = !Low || !High;
  const auto Evaluate = [&] {
    EvaluateExprTokens(&LowSource, {}, FLocaleID, SourceFieldReader(), this);
    EvaluateExprTokens(&HighSource, {}, FLocaleID, SourceFieldReader(), this);
  };
  if (Evaluated) {
    Low.reset();
    High.reset();
    Evaluate();
    const uint8_t Type = Join.FKeyTemplate->DataType();
    const auto Whole = [Type](const TCairnExprToken& Value) {
      const uint8_t Own = Value.DataType();
      return !Value.IsNull() && !Value.InvalidValue() && WholeNumberWidth(Own) != 0 &&
             Value.ValueBuffer().size() >= WholeNumberWidth(Own) &&
             (Own == Type || (IsExprIntegerType(Own) && IsExprIntegerType(Type)));
    };
    if (Whole(LowSource) && Whole(HighSource)) {
      Low = ReadWholeNumber(LowSource.DataType(), LowSource.ValueBuffer().data());
      High = ReadWholeNumber(HighSource.DataType(), HighSource.ValueBuffer().data());
    }
  }
  if (Low && High) {
    const bool None =
        (Join.FKeyLowOpen && *Low == INT64_MAX) || (Join.FKeyHighOpen && *High == INT64_MIN);
    if (None) {
      Search.Finish();
      return;
    }
    if (Search.AddWholeNumbersBetween(*Low + (Join.FKeyLowOpen ? 1 : 0),
                                      *High - (Join.FKeyHighOpen ? 1 : 0))) {
      Join.FKeyValueExact = Join.FKeyDecides;
      Search.Finish();
      return;
    }
  }
  if (!Evaluated) Evaluate();
  // Else each bound in the column's type, as the filter's constants were folded; the records
  // between them are a narrowing the whole condition judges, exclusive bounds included.
  const auto Bound = [&](TCairnExprToken& Source) {
    return TCairnExprTree(FoldConstantExpression(*Join.FKeyTemplate, Source, {}, FLocaleID,
                                                 SourceFieldReader(), this));
  };
  const TCairnExprTree LowBound = Bound(LowSource);
  const TCairnExprTree HighBound = Bound(HighSource);
  // NULL >= NULL and NULL <= NULL hold, as NULL = NULL does, and a NULL against a value never
  // does: a NULL bound can meet only the NULL keys, and the condition judges their records.
  if (LowBound->IsNull() || HighBound->IsNull()) {
    Search.AddNullKeys();
    Search.Finish();
    return;
  }
  // A bound that keeps a type of its own (a fraction against a whole-number column) has no key:
  // every record is judged by the condition.
  const uint8_t Type = Join.FKeyTemplate->DataType();
  if (LowBound->DataType() != Type || HighBound->DataType() != Type || LowBound->InvalidValue() ||
      HighBound->InvalidValue())
    Search.AddAllRecords();
  else
    Search.AddKeysBetween(*LowBound, *HighBound);
  Search.Finish();
}

void TCairnQueryManager::InitializeJoinFilter(TCairnJoin& Join) {
  if (TCairnKeySearch* Search = Join.FKeySearch.get()) {
    Search->Clear();
    Join.FKeyValueExact = false;
    if (Join.FKeyHighSource) {
      InitializeJoinRange(Join, *Search);
      return;
    }
    // The next key fields' values that are of their field's own type, up to the first that is
    // not (a NULL, a converted value): the search walks the keys equal over them too.
    for (const auto& [Next, Field] : Join.FKeyNext) {
      EvaluateExprTokens(Next, {}, FLocaleID, SourceFieldReader(), this);
      if (Next->IsNull() || Next->InvalidValue() || Next->DataType() != Field->DataType ||
          Next->ValueBuffer().size() < Field->DataSize)
        break;
      Search->AddNextKeyValue(Next->ValueBuffer().first(Field->DataSize));
    }
    // A value read from another table's record as the evaluation would give it.
    if (const TCairnFieldDefinition* Column = Join.FKeyStored.Field) {
      const TCairnSourceTable& From = *Join.FKeyStored.Table;
      const std::span<const uint8_t> Record(From.FCurRecordBuffer);
      const size_t Offset = size_t(Column->Offset);
      const TCairnExprToken* Addend = Join.FKeyStored.Addend;
      // NULL in either operand makes the value NULL.
      if (From.FNullRecord || Offset + 1 + Column->DataSize > Record.size() ||
          Record[Offset] == 0 || (Addend && Addend->IsNull())) {
        Search->AddNullKeys();
      } else if (!Addend) {
        Join.FKeyValueExact = Join.FKeyDecides;
        Search->AddEqualStoredValue(Record.subspan(Offset + 1, Column->DataSize));
      } else {
        const uint64_t A = uint64_t(ReadWholeNumber(Column->DataType, &Record[Offset + 1]));
        const uint64_t B =
            uint64_t(ReadWholeNumber(Addend->DataType(), Addend->ValueBuffer().data()));
        const uint64_t Value = Join.FKeyStored.Subtracts ? A - B : A + B;
        std::array<uint8_t, 8> Stored{};
        PutWholeNumber(int64_t(Value), WholeNumberWidth(Join.FKeySource->DataType()), Stored);
        Join.FKeyValueExact = Join.FKeyDecides;
        Search->AddEqualStoredValue(
            std::span<const uint8_t>(Stored).first(WholeNumberWidth(Join.FKeySource->DataType())));
      }
      Search->Finish();
      return;
    }
    // A value that comes out in the column's own type needs no conversion: it is searched as
    // the other side leaves it, without a folded copy per outer row. A decimal takes the
    // column's scale, so it is folded.
    TCairnExprToken& Source = *Join.FKeySource;
    EvaluateExprTokens(&Source, {}, FLocaleID, SourceFieldReader(), this);
    // NULL = NULL holds, as the filter's index condition finds it: a NULL value reads the NULL
    // keys, and the condition judges each of their records.
    if (Source.IsNull()) {
      Search->AddNullKeys();
      Search->Finish();
      return;
    }
    if (Source.DataType() == Join.FKeyTemplate->DataType() && Source.DataType() != dtDecimal) {
      // Searched as it is, the value's bytes are those the column's records hold when equal.
      Join.FKeyValueExact = Join.FKeyDecides;
      Search->AddEqualKeys(Source);
      Search->Finish();
      return;
    }
    // The searched value in the target column's type, as the filter's constant is folded.
    const TCairnExprTree Value(FoldConstantExpression(*Join.FKeyTemplate, Source, {}, FLocaleID,
                                                      SourceFieldReader(), this));
    // A value that keeps a type of its own (a fraction against an integer column) has no key:
    // every record is judged by the condition.
    if (Value->IsNull())
      Search->AddNullKeys();
    else if (Value->DataType() == Join.FKeyTemplate->DataType())
      Search->AddEqualKeys(*Value);
    else
      Search->AddAllRecords();
    Search->Finish();
    return;
  }
  // The filter's constants are folded again from the current records of the other tables.
  if (Join.FJoinFilterHandle == 0) return;
  Join.FTargetTable->Cursor()->ResetFilter(Join.FJoinFilterHandle, {}, SourceFieldReader(),
                                           FLocaleID, std::exchange(Join.FJoinFilterReset, false));
}

bool TCairnQueryManager::JoinOrderValid() {
  for (const auto& Table : FSourceTables)
    for (const auto& Join : Table->FJoins)
      if (Join->FSourceTable->FJoinOrder >= Join->FTargetTable->FJoinOrder ||
          !JoinReferencesValid(Join->FJoinTokens.get(), Join->FTargetTable->FJoinOrder))
        return false;
  return true;
}

TCairnOptimizeLevel TCairnQueryManager::GetJoinOptimizeLevel() {
  TCairnOptimizeLevel Level = olFull;
  for (const auto& Table : FSourceTables)
    for (const auto& Join : Table->FJoins) {
      if (!Join->FJoinTokens) continue;
      std::vector<TCairnExprTree> Saved = std::move(Join->FParamTokens);
      TCairnExprTree Filter = BuildTargetFilterTokens(*Join);
      TCairnCursor& Cursor = *Join->FTargetTable->Cursor();
      Join->FJoinOptimizeLevel =
          Filter ? Cursor.GetExpressionOptimizeLevel(Filter.get(), false) : olNone;
      // The cursor keeps what it worked out by node; the nodes go now.
      if (Filter) Cursor.DropTokenBitmaps(Filter.get());
      Filter.reset();
      Join->FParamTokens = std::move(Saved);
      Level = TCairnCursor::EvaluateAndOptimizeLevels(Level, Join->FJoinOptimizeLevel);
    }
  return Level;
}

std::string TCairnQueryManager::GenerateJoinPlanText() {
  TCairnSourceTable& Driver = *MasterSourceTable();
  std::string Text =
      "The driver table is the " + Driver.TableName() + " table (" + Driver.AliasName() + ")";
  for (const auto& Table : FSourceTables)
    for (const auto& Join : Table->FJoins) {
      const TCairnSourceTable& Target = *Join->FTargetTable;
      Text += "\n\nThe " + Table->TableName() + " table (" + Table->AliasName() +
              ") is joined to the " + Target.TableName() + " table (" + Target.AliasName() + ")";
      if (Join->FJoinType == jtNone) {
        Text += " with a " + JoinKind(jtNone);
      } else if (Join->FJoinTokens || Target.FJoinScanTokens) {
        Text += " with the " + JoinKind(Join->FJoinType) + " expression:\n\n";
        if (Join->FJoinTokens) Text += ExprTokensToText(Join->FJoinTokens.get());
        if (Join->FJoinTokens && Target.FJoinScanTokens) Text += " AND ";
        if (Target.FJoinScanTokens) Text += ExprTokensToText(Target.FJoinScanTokens.get());
      }
    }
  return Text;
}

bool TCairnQueryManager::CanReorderJoins(TCairnSourceTable*& Candidate) {
  Candidate = nullptr;
  if (FNoJoinOptimizations) return false;
  for (const auto& Table : FSourceTables)
    if (Table->FJoinScanTokens) return false;
  TCairnSourceTable* Driver = MasterSourceTable();
  int32_t Smallest = 0;
  for (const auto& Table : FSourceTables) {
    TCairnSourceTable* V = Table.get();
    if (FQueryType != qtSelect && V == Driver) continue;
    TCairnSourceTable* Joining = FindJoiningTable(jtInner, V);
    if (!Joining || IsInsideJoinTarget(jtLeftOuter, Joining)) continue;
    if (FQueryType != qtSelect && FindJoinRoot(V) == Driver) continue;
    if (std::find(FLastSmallestTable.begin(), FLastSmallestTable.end(), V) !=
        FLastSmallestTable.end())
      continue;
    const int32_t Count = V->Cursor()->RecordCount();
    if (!Candidate || Count < Smallest) {
      Candidate = V;
      Smallest = Count;
    }
  }
  return Candidate && Candidate != Driver && Smallest < Driver->Cursor()->RecordCount();
}

void TCairnQueryManager::OptimizeJoinOrder() {
  const TCairnOptimizeLevel Before = GetJoinOptimizeLevel();
  if (GeneratePlan()) {
    AddPlanLine("Join Ordering");
    AddPlanLine(std::string(13, '-'));
    AddPlanLine();
    AddPlanLine(GenerateJoinPlanText());
    AddPlanLine();
    if (!FNoJoinOptimizations) {
      AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
      AddPlanLine(
          "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer "
          "to leave the joins in their declared order");
      AddPlanLine();
    }
  }
  FLastSmallestTable.clear();
  bool Attempted = false;
  bool Kept = false;
  for (size_t Attempt = 0; Attempt < FSourceTables.size() && !Kept; ++Attempt) {
    TCairnSourceTable* Candidate = nullptr;
    if (!CanReorderJoins(Candidate)) break;
    Attempted = true;
    TCairnSourceTable* Former = MasterSourceTable();
    FLastSmallestTable.push_back(Candidate);
    MakeDriverTable(jtInner, Candidate);
    NumberSourceTables();
    const TCairnOptimizeLevel After = GetJoinOptimizeLevel();
    const bool Worse =
        (Before == olFull && After != olFull) || (Before == olPartial && After == olNone);
    Kept = !Worse && JoinOrderValid();
    if (!Kept) {
      MakeDriverTable(jtInner, Former);
      NumberSourceTables();
    }
  }
  if (!GeneratePlan()) return;
  if (Kept) {
    AddPlanLine("Optimized Join Ordering");
    AddPlanLine(std::string(23, '-'));
    AddPlanLine();
    AddPlanLine(GenerateJoinPlanText());
  } else if (!Attempted && FNoJoinOptimizations) {
    AddPlanLine(
        "The joins have not been attempted to be optimized due to the inclusion of the "
        "NOJOINOPTIMIZE clause");
  } else {
    AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
  }
  AddPlanLine();
}

}  // namespace cairn

// The WHERE condition at execution: cut into single-table pieces, each installed as a filter on
// its table's cursor (where the cursor's optimiser can answer it from indexes) or kept as a
// condition tested on every candidate row; and the plan text that tells the caller what was
// done, section by section.

#include <algorithm>

#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_text.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/conversions.h"
#include "engine/support/utils.h"

namespace cairn {

const char* LevelWord(TCairnOptimizeLevel Level) {
  switch (Level) {
    case olFull:
      return "OPTIMIZED";
    case olPartial:
      return "PARTIALLY-OPTIMIZED";
    // olNone, and any level without a case of its own, reads as un-optimized, so callers can
    // append the result without testing it for null.
    default:
      return "UN-OPTIMIZED";
  }
}

namespace {

// The limit counts bytes and is inclusive. A text of exactly 80 passes whole, which keeps the
// 80-character rules of the headers in one piece although a hyphen is a break character.
constexpr size_t PlanLineWidth = 80;

std::string Repeat(char C, size_t Count) {
  return std::string(Count, C);
}

bool IsBreakCharacter(char C) {
  return C == ' ' || C == ',' || C == '-' || C == '\r' || C == '\n';
}

// The field nodes of an execution copy read their values from the record the cursor judges; only
// the functions that need the table reach it through the node.
void ClearDataSources(TCairnExprToken* Node, TCairnBaseObject* Keep) {
  // Walks both operands and all arguments, since a field can sit at any depth. The node is written
  // only when its source differs from Keep, and nodes other than fields keep the source they have.
  if (!Node) return;
  if (Node->TokenType() == etFIELD && Node->DataSource() != Keep) Node->SetDataSource(Keep);
  ClearDataSources(Node->LeftExpToken(), Keep);
  ClearDataSources(Node->RightExpToken(), Keep);
  for (TCairnExprToken* Argument : Node->ArgumentExpTokens()) ClearDataSources(Argument, Keep);
}

// Whether the tree joins conditions with AND or OR: the optimiser then weighs their costs against
// each other to choose how each is resolved.
bool JoinsConditions(const TCairnExprToken* Node) {
  // Looks only at the root and through unary operators, so NOT (A AND B) counts as joined. A plain
  // comparison returns false without a search of its operands, because AND or OR above it would
  // have been met first.
  if (!Node) return false;
  if (Node->TokenType() == etBINARY &&
      (Node->TokenOperator() == eoAND || Node->TokenOperator() == eoOR))
    return true;
  return Node->TokenType() == etUNARY && JoinsConditions(Node->LeftExpToken());
}

}  // namespace

// ---- plan lines ----

std::vector<std::string> TCairnQueryManager::WrapPlanText(std::string_view Text) {
  // Takes pieces off the front until at most 80 bytes remain. Each piece ends after the last break
  // character outside quotes within its first 80 bytes: with 100 bytes and the last such space at
  // index 70, the first piece has 71 bytes and the second 29. An empty text still gives one empty
  // piece, which is how a blank plan line comes about.
  std::vector<std::string> Pieces;
  bool Quoted = false;
  while (Text.size() > PlanLineWidth) {
    size_t Cut = 0;
    // Quoted is the state at the start of the piece, State the running one, and QuotedAtCut the
    // one that holds where the cut falls. The scan runs on past the cut, so State itself would be
    // wrong for the next piece whenever a quote opens between the cut and the limit.
    bool QuotedAtCut = Quoted;
    bool State = Quoted;
    for (size_t I = 0; I < PlanLineWidth; ++I) {
      // A doubled quote inside a literal toggles twice and so leaves the state as it was; no
      // special case is needed for it.
      if (Text[I] == '\'') State = !State;
      if (!State && IsBreakCharacter(Text[I])) {
        Cut = I + 1;
        QuotedAtCut = State;
      }
    }
    if (Cut == 0) {
      // Nowhere to break: the piece is cut at the limit.
      Cut = PlanLineWidth;
      // The whole window was scanned and the cut is at its end, so here the running state is the
      // right one to carry over.
      QuotedAtCut = State;
    }
    std::string Piece(Text.substr(0, Cut));
    while (!Piece.empty() && (Piece.back() == '\r' || Piece.back() == '\n')) Piece.pop_back();
    Pieces.push_back(std::move(Piece));
    Text.remove_prefix(Cut);
    Quoted = QuotedAtCut;
  }
  Pieces.emplace_back(Text);
  return Pieces;
}

void TCairnQueryManager::AddPlanLine(std::string_view Text) {
  // Callers that only add lines may leave out their own test, as this one makes the call do
  // nothing. Those that look up filters or cursors for the text test first, to spare that work or
  // because the filter may not be there to describe.
  if (!GeneratePlan()) return;
  const std::vector<std::string> Pieces = WrapPlanText(Text);
  // All pieces of one call form a single plan entry with line breaks inside it, so a wrapped
  // expression stays together.
  std::string Entry;
  for (size_t I = 0; I < Pieces.size(); ++I) {
    if (I > 0) Entry += "\r\n";
    Entry += Pieces[I];
  }
  FStatementManager->AddPlanEntry(std::move(Entry));
}

void TCairnQueryManager::AddPlanHeader() {
  if (!GeneratePlan()) return;
  // Works on a copy, and trims trailing blanks and control characters. The cast to unsigned keeps
  // bytes from 0x80 up, which a signed char would hold as negative and the comparison would trim.
  std::string Text = FStatementText;
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.pop_back();
  if (FSubSelectType == stSubSelect) {
    AddPlanLine(Repeat('-', 80));
    AddPlanLine("Sub-query");
    AddPlanLine(Repeat('-', 80));
  } else if (IsMergeMember()) {
    // Indexed by FMergeType, so the order must follow the values of that type and a new merge type
    // needs its name at the same place. The empty first entry keeps index 0 valid.
    static constexpr const char* Names[] = {
        "", "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"};
    AddPlanLine(Repeat('-', 80));
    AddPlanLine(std::string(Names[FMergeType]) + " query");
    AddPlanLine(Repeat('-', 80));
  } else {
    AddPlanLine(Repeat('=', 80));
    AddPlanLine("SQL statement (Executed with 4.50 Build 5)");
    AddPlanLine(Repeat('=', 80));
  }
  AddPlanLine();
  AddPlanLine(Text);
  AddPlanLine();
}

void TCairnQueryManager::AddPlanFooter() {
  if (!GeneratePlan()) return;
  // Sub-queries and merge members close with a rule only. The row count and the time are printed
  // for the statement as a whole.
  if (FSubSelectType == stSubSelect || IsMergeMember()) {
    AddPlanLine(Repeat('-', 80));
    AddPlanLine();
    return;
  }
  AddPlanLine(Repeat('=', 80));
  AddPlanLine(">>>>> " + std::to_string(FRowsAffected) + " rows affected in " +
              FloatToStr(FExecutionTime) + " seconds");
  AddPlanLine(Repeat('=', 80));
}

void TCairnQueryManager::AddTablesPlan() {
  if (!GeneratePlan()) return;
  AddPlanLine("Tables Involved");
  AddPlanLine(Repeat('-', 15));
  AddPlanLine();
  for (const auto& Table : FSourceTables) {
    // A table without a cursor is listed with 0 rows rather than left out.
    const int32_t Count = Table->Cursor() ? Table->Cursor()->TotalRecordCount() : 0;
    AddPlanLine(Table->TableName() + " (" + Table->AliasName() + ") table opened " +
                (Table->FExclusive ? "exclusive" : "shared") + ", has " + std::to_string(Count) +
                " rows");
  }
  AddPlanLine();
}

void TCairnQueryManager::AddOrderPlanLine() {
  TCairnSourceTable* Driver = MasterSourceTable();
  const std::string Name = Driver ? Driver->TableName() : std::string();
  // This test has to come first: index position 0 means the primary index, so a live sub-select or
  // merge member whose position is 0 would otherwise be reported as ordered by it.
  if (FLiveResult && (FSubSelectType == stSubSelect || IsMergeMember())) {
    AddPlanLine("Result set will be in physical record order for the table " + Name);
  } else if (FOrderByIndexPos == 0) {
    AddPlanLine("Result set will be ordered by the primary index for the table " + Name);
  } else {
    const TCairnIndexDefinition* Index =
        Driver ? Driver->Cursor()->GetIndexDefinition(FOrderByIndexPos) : nullptr;
    AddPlanLine("Result set will be ordered by the secondary index " +
                (Index ? Index->IndexName : std::string()) + " for the table " + Name);
  }
  AddPlanLine();
}

void TCairnQueryManager::AddResultStoragePlan() {
  if (!GeneratePlan() || !FResultCursor) return;
  const TCairnTableManager* Table = FResultCursor->TableManager();
  // Only a result table that was meant to stay in memory and has spilled is worth a line; one that
  // stayed in memory adds nothing to the plan.
  if (!Table || !Table->KeepInMemory() || !Table->Spilled()) return;
  AddPlanLine("Result set outgrew the memory for result sets and is kept on disk");
  AddPlanLine();
}

void TCairnQueryManager::AddResultSetPlan() {
  if (!GeneratePlan()) return;
  AddPlanLine("Result Set Generation");
  AddPlanLine(Repeat('-', 21));
  AddPlanLine();
  // A live result is the table's own cursor, so the grouping, duplicate, temporary-index and merge
  // sections below are skipped and only its order is left to tell.
  if (FLiveResult) {
    AddPlanLine("Result set will be live");
    AddPlanLine();
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine();
    AddOrderPlanLine();
    return;
  }
  AddPlanLine("Result set will be canned");
  AddPlanLine();
  const bool ManyGroups = FGroupedResult && !FSingleRowResult;
  if (FGroupedResult && FSingleRowResult) {
    AddPlanLine("Result set will consist of one grouped row");
    AddPlanLine();
  } else if (ManyGroups) {
    AddPlanLine("Result set will consist of one or more grouped rows");
    AddPlanLine();
    AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
    AddPlanLine();
    // FFieldNum counts result columns from 1. With three result columns, 1 to 3 name a column by
    // its result name, while 0 or 4 falls back to the text of the expression; the range test also
    // guards the subtraction of 1 from 0.
    for (const auto& Item : FGroupByFields)
      AddPlanLine(Item->FFieldNum >= 1 && Item->FFieldNum <= FResultFields.size()
                      ? FResultFields[Item->FFieldNum - 1]->FResultName
                      : Item->FExpressionLiteral);
    AddPlanLine();
    if (FHasHavingExpression) {
      AddPlanLine("The expression:");
      AddPlanLine();
      AddPlanLine(ExprTokensToText(FHavingExpressionTokens.get()));
      AddPlanLine();
      AddPlanLine(
          "will be applied to each grouped row in the result set after the result set is "
          "generated");
      AddPlanLine();
    }
  } else if (FDistinctResult) {
    AddPlanLine("Result set will consist of one or more distinct rows");
    AddPlanLine();
    AddPlanLine(
        "Duplicate result set rows will be removed using a temporary index on all of the result "
        "set columns");
    AddPlanLine();
  } else {
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine();
  }
  if (FOrderedResult) {
    if (FOrderByExistingIndex) {
      AddOrderPlanLine();
    } else {
      AddPlanLine(std::string("Result set will be ordered by the following column(s) using a ") +
                  (FOrderByCaseInsensitive ? "case-insensitive" : "case-sensitive") +
                  " temporary index:");
      AddPlanLine();
      for (const auto& Item : FOrderByFields) {
        const std::string Name = Item->FFieldNum >= 1 && Item->FFieldNum <= FResultFields.size()
                                     ? FResultFields[Item->FFieldNum - 1]->FResultName
                                     : Item->FExpressionLiteral;
        AddPlanLine(Name + " " + (Item->FDescending ? "DESC" : "ASC"));
      }
      AddPlanLine();
    }
  } else if (ManyGroups) {
    // Without an ORDER BY of its own, a result of many groups comes out in the order of the
    // grouping's index. A single grouped row has no order to report.
    AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
    AddPlanLine();
  }
  if (!FMergeQueries.empty()) {
    AddPlanLine(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
        "operations, and any distinct merging will use a temporary index");
    AddPlanLine();
  }
}

void TCairnQueryManager::AddWherePlanHeader(bool OptimizedOnly) {
  // The heading is written before the conditions are distributed, so that the lines each installed
  // filter adds fall under it.
  if (!GeneratePlan() || !FHasWhereExpression || !FWhereExpressionTokens) return;
  if (OptimizedOnly) {
    AddPlanLine("WHERE Clause Execution (Optimized Only)");
    // The count is the length of the heading above it, 39 here and 51 for the other one. A
    // reworded heading needs its count changed too.
    AddPlanLine(Repeat('-', 39));
  } else {
    AddPlanLine("WHERE Clause Execution (Optimized and Un-Optimized)");
    AddPlanLine(Repeat('-', 51));
  }
  AddPlanLine();
  if (!FNoWhereJoins) {
    AddPlanLine(
        "Optimizer will attempt to move any joins in the WHERE clause into the JOIN clause");
    AddPlanLine(
        "Use the NOWHEREJOINS clause at the end of the SQL statement to force the optimizer to "
        "leave the joins in the WHERE clause so that they are evaluated after the JOIN clause "
        "expressions");
    AddPlanLine();
  }
  AddConditionNotes(FWhereExpressionTokens.get());
}

void TCairnQueryManager::AddConditionNotes(const TCairnExprToken* Condition) {
  // The two notes are independent, and a condition with both TEXTSEARCH() and NOT gets both.
  if (ExprContainsTextSearch(Condition)) {
    AddPlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for "
        "any I/O costs");
    AddPlanLine();
  }
  if (ExprContainsNot(Condition)) {
    AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
        "due to the need for an additional record scan to remove deleted records");
    AddPlanLine();
  }
}

void TCairnQueryManager::AddScanPlan() {
  if (!GeneratePlan() || !FScanExpressionTokens) return;
  AddPlanLine("Scan Expression Execution");
  AddPlanLine(Repeat('-', 25));
  AddPlanLine();
  AddPlanLine("The expression:");
  AddPlanLine();
  AddPlanLine(ExprTokensToText(FScanExpressionTokens.get()));
  AddPlanLine();
  AddPlanLine(
      "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result "
      "set is generated");
  AddPlanLine();
}

void TCairnQueryManager::AddFilterPlanLines(TCairnExprToken* Node, TCairnSourceTable& Table,
                                            int32_t Handle) {
  if (!GeneratePlan()) return;
  // The handle must belong to a filter that is still installed, since the result is used without a
  // null test. OptimizeWhereClause therefore calls this only once it has decided to keep the
  // filter.
  const TCairnFilter* Filter = Table.Cursor()->FindFilter(Handle);
  const TCairnExprToken* Tree = Filter->FilterTokens();
  AddPlanLine("The expression:");
  AddPlanLine();
  // The text comes from Node, the condition as it stands in the WHERE clause, while level, count
  // and cost come from the filter's own tree, which the cursor may have rewritten.
  AddPlanLine(ExprTokensToText(Node));
  AddPlanLine();
  AddPlanLine(std::string(Filter->Rewritten() ? "has been rewritten and is " : "is ") +
              LevelWord(Filter->OptimizeLevel()) + ", covers " +
              std::to_string(Tree ? Tree->OptimizeCount() : 0) + " rows or index keys, costs " +
              std::to_string(Tree ? Tree->OptimizeCost() : 0) +
              " bytes, and will be applied to the " + Table.TableName() + " table (" +
              Table.AliasName() + ") before any joins");
  AddPlanLine();
}

// ---- which tables a condition references ----

bool TCairnQueryManager::CombineAliases(std::string_view First, std::string_view Second,
                                        std::string& Combined) {
  // Joins two lists of aliases separated by semicolons, and returns true when one list covers the
  // other, with the larger left in Combined. "a;b" with "B" gives "a;b" and true, as case is
  // ignored; "a" with "b" gives "a;b" and false. An empty side, such as a plain constant, agrees
  // with anything.
  if (First.empty() || Second.empty()) {
    Combined = First.empty() ? std::string(Second) : std::string(First);
    return true;
  }
  const bool FirstSingle = First.find(';') == std::string_view::npos;
  const bool SecondSingle = Second.find(';') == std::string_view::npos;
  if (FirstSingle && SecondSingle) {
    if (CompareTextNoCase(First, Second) == 0) {
      Combined = First;
      return true;
    }
    Combined = std::string(First) + ";" + std::string(Second);
    return false;
  }
  auto Split = [](std::string_view Text) {
    std::vector<std::string> Names;
    while (!Text.empty()) {
      // With no semicolon left, find returns npos and the minimum turns it into the length, so the
      // last name is taken whole. The second minimum keeps remove_prefix from stepping past the
      // end.
      const size_t At = std::min(Text.find(';'), Text.size());
      Names.emplace_back(Text.substr(0, At));
      Text.remove_prefix(std::min(At + 1, Text.size()));
    }
    std::sort(Names.begin(), Names.end(),
              [](const auto& A, const auto& B) { return CompareTextNoCase(A, B) < 0; });
    return Names;
  };
  const std::vector<std::string> A = Split(First);
  const std::vector<std::string> B = Split(Second);
  auto Contains = [](const std::vector<std::string>& Set, const std::string& Name) {
    return std::any_of(Set.begin(), Set.end(),
                       [&](const auto& S) { return CompareTextNoCase(S, Name) == 0; });
  };
  auto ContainsAll = [&](const std::vector<std::string>& Large,
                         const std::vector<std::string>& Small) {
    return std::all_of(Small.begin(), Small.end(),
                       [&](const auto& N) { return Contains(Large, N); });
  };
  if (A.size() == B.size() && ContainsAll(A, B)) {
    Combined = First;
    return true;
  }
  if (A.size() > B.size() && ContainsAll(A, B)) {
    Combined = First;
    return true;
  }
  if (B.size() > A.size() && ContainsAll(B, A)) {
    Combined = Second;
    return true;
  }
  // The lists are appended as they are, so a shared name appears twice: "a;b" with "b;c" gives
  // "a;b;b;c". The coverage tests above tolerate such repeats in the smaller list.
  Combined = std::string(First) + ";" + std::string(Second);
  return false;
}

// Returns true when the condition mixes tables and cannot go to one cursor, and false when it can;
// Aliases receives the names found. As a side effect, fields that are resolved on the way are
// bound to their tables, so a call is more than a question.
bool TCairnQueryManager::GetReferencedAliases(TCairnExprToken* Node, std::string& Aliases) {
  Aliases.clear();
  if (!Node) return false;
  switch (Node->TokenType()) {
    case etUNARY:
      return GetReferencedAliases(
          Node->LeftExpToken() ? Node->LeftExpToken() : Node->RightExpToken(), Aliases);
    case etBINARY:
    case etCOMPARE: {
      std::string Left, Right;
      const bool LeftMixes = GetReferencedAliases(Node->LeftExpToken(), Left);
      const bool RightMixes = GetReferencedAliases(Node->RightExpToken(), Right);
      // A mix below makes the whole node a mix, even if the combined lists happen to agree, so the
      // result of CombineAliases is ignored here and only its list is kept.
      if (LeftMixes || RightMixes) {
        CombineAliases(Left, Right, Aliases);
        return true;
      }
      const bool Same = CombineAliases(Left, Right, Aliases);
      // A comparison such as a.x = b.y is reported as not mixed although Aliases becomes "a;b".
      // Returning true would send DistributeWhereConditions into the two bare fields, where it
      // does nothing, and the comparison would vanish without a word.
      if (IsComparisonOperator(Node->TokenOperator()) &&
          ExprReferencesFields(Node->LeftExpToken()) && ExprReferencesFields(Node->RightExpToken()))
        return false;
      return !Same;
    }
    case etEXTBINARY:
    case etFUNC: {
      // Answered by running another query, so it is never offered to a table as a filter. Aliases
      // stays empty on this path.
      if (Node->TokenOperator() == eoSUBIN || Node->TokenOperator() == eoNOTSUBIN) return true;
      std::vector<TCairnExprToken*> Parts;
      if (Node->LeftExpToken()) Parts.push_back(Node->LeftExpToken());
      if (Node->RightExpToken()) Parts.push_back(Node->RightExpToken());
      for (TCairnExprToken* Argument : Node->ArgumentExpTokens())
        if (Argument) Parts.push_back(Argument);
      for (TCairnExprToken* Part : Parts) {
        std::string Own;
        if (GetReferencedAliases(Part, Own)) return true;
        // A separate string is needed because CombineAliases reads its inputs as views while it
        // writes the output, and Aliases is one of those inputs.
        std::string Combined;
        if (!CombineAliases(Aliases, Own, Combined)) {
          Aliases = Combined;
          return true;
        }
        Aliases = Combined;
      }
      return false;
    }
    case etFIELD: {
      auto* Query = dynamic_cast<TCairnQueryManager*>(Node->SourceObject());
      if (!Query) Query = this;
      // A column of a canned sub-select belongs to no table of this query, so it counts like a
      // constant and leaves Aliases empty.
      if (Query != this && Query->FSubSelectType == stSubSelect && !Query->FLiveResult)
        return false;
      int32_t FieldNum = 0;
      TCairnSourceTable* Table =
          Query->FindSourceTableForField(Node->SourceAlias(), Node->FieldName(), FieldNum, false);
      if (!Table) return false;
      if (FieldNum != 0) Query->BindField(*Node, *Table, FieldNum);
      Aliases = Table->AliasName();
      return false;
    }
    case etCONST:
      // A constant may carry a table's alias and then counts for that table; without one it fits
      // either side.
      Aliases = Node->SourceAlias();
      return false;
    default:
      return false;
  }
}

// ---- conditions kept for every row ----

void TCairnQueryManager::AddScanExpression(TCairnExprToken* Node) {
  // The old tree is released first because the joined tree may hold it as a child; reset would
  // otherwise destroy it while it is in use. Node belongs to the tree from here on.
  TCairnExprToken* Tree = FScanExpressionTokens.release();
  AndExprTokens(Tree, Node);
  FScanExpressionTokens.reset(Tree);
  FHasScanExpressions = true;
}

void TCairnQueryManager::AddTempScanExpression(TCairnExprToken* Node) {
  TCairnExprToken* Tree = FTempScanExpressionTokens.release();
  AndExprTokens(Tree, Node);
  FTempScanExpressionTokens.reset(Tree);
  FHasTempScanExpressions = true;
}

void TCairnQueryManager::AddWhereCondition(TCairnExprToken* Node) {
  TCairnExprToken* Tree = FWhereExpressionTokens.release();
  AndExprTokens(Tree, Node);
  FWhereExpressionTokens.reset(Tree);
  FHasWhereExpression = true;
}

namespace {

bool ConditionTrue(TCairnExprToken* Tree, uint32_t LocaleID, const TCairnFieldValueCallback& Reader,
                   TCairnBaseObject* Query) {
  EvaluateExprTokens(Tree, {}, LocaleID, Reader, Query);
  // The evaluation leaves its result in the root node. NULL counts as not true, as SQL asks of a
  // WHERE condition, and has to be tested before the value is read.
  return !Tree->IsNull() && Tree->WordValue() != 0;
}

}  // namespace

bool TCairnQueryManager::ScanExpressionTrue() {
  // FScanSubField is set when the scan condition is a single IN that its value set can answer. An
  // empty answer, as for a NULL column, falls through to the full evaluation below.
  if (FScanSubField)
    if (const std::optional<bool> Held = ScanSubSelectHeld()) return *Held;
  return !FScanExpressionTokens ||
         ConditionTrue(FScanExpressionTokens.get(), FLocaleID, SourceFieldReader(), this);
}

bool TCairnQueryManager::TempScanExpressionTrue() {
  return !FTempScanExpressionTokens ||
         ConditionTrue(FTempScanExpressionTokens.get(), FLocaleID, SourceFieldReader(), this);
}

// ---- distribution ----

void TCairnQueryManager::ApplyWhereClause(bool OptimizedOnly) {
  if (!FHasWhereExpression || !FWhereExpressionTokens) return;
  DistributeWhereConditions(OptimizedOnly, FWhereExpressionTokens.get());
}

std::optional<int32_t> TCairnQueryManager::CountWhereKeys() {
  // An empty result tells the caller that the count has to be found another way. A requested plan
  // rules this path out, because no filter is installed here and so no filter lines would be
  // written.
  if (!FSimpleFunctionResult || FLiveResult || !FHasWhereExpression || !FWhereExpressionTokens ||
      GeneratePlan() || FResultFields.empty() ||
      FResultFields.front()->FCalculationType != rcCount)
    return std::nullopt;
  TCairnExprToken* Node = FWhereExpressionTokens.get();
  const uint8_t Type = Node->TokenType();
  if (Type != etUNARY && Type != etBINARY && Type != etCOMPARE && Type != etEXTBINARY)
    return std::nullopt;
  std::string Aliases;
  // The whole condition must belong to the driving table alone, since keys of one index cannot
  // count rows that depend on a second table.
  if (GetReferencedAliases(Node, Aliases)) return std::nullopt;
  TCairnSourceTable* Table = FindSourceTableByAlias(Aliases);
  if (Table == nullptr || Table != MasterSourceTable() || Table->Cursor() == nullptr)
    return std::nullopt;
  TCairnCursor& Cursor = *Table->Cursor();
  TCairnExprTree Copy = ExecutionCopy(Node, *Table);
  // Anything less than full optimization leaves rows to be tested one by one, which a count of
  // keys cannot do.
  if (!Copy || Cursor.GetExpressionOptimizeLevel(Copy.get(), false) != olFull)
    return std::nullopt;
  std::optional<int32_t> Count = Cursor.Filters().CountConditionKeys(*Copy);
  // This copy never becomes a filter, so no cursor cleans up after it: its bitmaps are dropped
  // here, after the count is taken and before the copy itself is freed on return.
  Cursor.DropTokenBitmaps(Copy.get());
  return Count;
}

// Cuts the condition into the largest pieces that touch one table. In a.x = 1 AND b.y = 2 the
// aliases differ, so each half goes to its own table, while a.x = 1 AND a.y = 2 stays whole and
// becomes one condition on a.
void TCairnQueryManager::DistributeWhereConditions(bool OptimizedOnly, TCairnExprToken* Node) {
  if (!Node) return;
  std::string Aliases;
  // Reads Aliases by reference at the time of the call, so GetReferencedAliases must have filled
  // it first. ExecuteError is relied on not to return, as the pointer is dereferenced right after.
  auto TableOf = [&]() -> TCairnSourceTable& {
    TCairnSourceTable* Table = FindSourceTableByAlias(Aliases);
    if (!Table)
      ExecuteError("Internal error: table correlation name " + Aliases +
                   " referenced in WHERE clause is not defined in the FROM clause");
    return *Table;
  };
  switch (Node->TokenType()) {
    case etUNARY:
    case etBINARY:
    case etCOMPARE:
      if (GetReferencedAliases(Node, Aliases)) {
        DistributeWhereConditions(OptimizedOnly, Node->LeftExpToken());
        if (Node->TokenType() != etUNARY)
          DistributeWhereConditions(OptimizedOnly, Node->RightExpToken());
        return;
      }
      OptimizeWhereClause(OptimizedOnly, Node, TableOf());
      return;
    case etEXTBINARY:
      // Unlike AND, such a node has no halves that could stand as conditions of their own, so a
      // mix of tables ends the statement with an error.
      if (GetReferencedAliases(Node, Aliases)) ExecuteError("Internal error: table filter error");
      OptimizeWhereClause(OptimizedOnly, Node, TableOf());
      return;
    default:
      return;
  }
}

// Node itself is left untouched, because it is still needed for the plan text and possibly for a
// second copy. The caller owns the result until it releases it to a cursor or a scan expression.
TCairnExprTree TCairnQueryManager::ExecutionCopy(TCairnExprToken* Node, TCairnSourceTable& Table) {
  // SQL compares with "=" and "<>" exactly: a trailing "*" is no prefix match there.
  TCairnExprTree Copy(OptimizeExprTokens(Node, FLocaleID, false, true, SourceFieldReader(), this));
  ClearDataSources(Copy.get(), &Table);
  return Copy;
}

void TCairnQueryManager::OptimizeWhereClause(bool OptimizedOnly, TCairnExprToken* Node,
                                             TCairnSourceTable& Table) {
  // For a canned result, a condition that an index can help with is dealt with when OptimizedOnly
  // is set and any other when it is not, so neither pass repeats the other's work. A condition
  // already taken as the change range is skipped in both.
  TCairnCursor& Cursor = *Table.Cursor();
  auto Install = [&](TCairnExprTree Copy, bool AddCost) {
    int32_t Handle = 0;
    // A lone condition's estimate feeds only the plan and the joins' cost total: a live or
    // simple-function result without a plan goes without the descents it takes.
    const bool Costs = AddCost || GeneratePlan() || JoinsConditions(Copy.get());
    Cursor.AddFilter({}, Copy.release(), true, {}, false, Costs, false, true, Handle);
    // The running total covers the filters of all tables, and is what later un-optimized
    // conditions of a joined query are weighed against.
    if (AddCost) {
      const TCairnExprToken* Tree = Cursor.FindFilter(Handle)->FilterTokens();
      FTotalWhereCost += Tree ? Tree->OptimizeCost() : 0;
      FWhereCostSet = true;
    }
    AddFilterPlanLines(Node, Table, Handle);
    Cursor.ActivateFilter(Handle);
  };
  auto KeepForEveryRow = [&](TCairnExprTree Copy) {
    AddTempScanExpression(Copy.release());
    if (!GeneratePlan()) return;
    AddPlanLine("The expression:");
    AddPlanLine();
    AddPlanLine(ExprTokensToText(Node));
    AddPlanLine();
    AddPlanLine("is UN-OPTIMIZED and will be applied to each candidate row in the " +
                Table.TableName() + " table (" + Table.AliasName() +
                ") as the result set is generated");
    AddPlanLine();
  };
  // A change statement's range is read from the index's keys, not from a filter's bitmaps.
  if (FChangeRangeNode == Node || (OptimizedOnly && TakeChangeRange(Node, Table))) return;
  // These results are read straight from the table's cursor, so each condition becomes a filter
  // whatever its level; a condition kept for candidate rows has no place here. The cost total is
  // left alone.
  if (FLiveResult || FSimpleFunctionResult) {
    // A simple-function result installs its filters in the first pass only.
    if (FSimpleFunctionResult && !FLiveResult && !OptimizedOnly) return;
    Install(ExecutionCopy(Node, Table), false);
    return;
  }
  // A filter on the target side of an OUTER join would remove the target's rows before the join,
  // which then yields NULLs for them: the condition is tested on the joined rows instead.
  auto KeepForJoinedRows = [&](TCairnExprTree Copy) {
    AddTempScanExpression(Copy.release());
    if (!GeneratePlan()) return;
    AddPlanLine("The expression:");
    AddPlanLine();
    AddPlanLine(ExprTokensToText(Node));
    AddPlanLine();
    AddPlanLine("will be applied to each candidate row in the result set as the result set is "
                "generated due to the " +
                Table.TableName() + " table (" + Table.AliasName() +
                ") being the target of an OUTER join");
    AddPlanLine();
  };
  // Decides between a filter before the join and a test after it, and applies to optimized and
  // un-optimized conditions alike.
  const bool OuterTarget = FJoinedResult && IsInsideJoinTarget(jtLeftOuter, &Table);
  TCairnExprTree Copy = ExecutionCopy(Node, Table);
  const TCairnOptimizeLevel Level = Cursor.GetExpressionOptimizeLevel(Copy.get(), true);
  if (Level != olNone) {
    if (!OptimizedOnly) return;
    if (OuterTarget)
      KeepForJoinedRows(std::move(Copy));
    else
      Install(std::move(Copy), true);
    return;
  }
  if (OptimizedOnly) return;
  // With a single table, a filter that no index helps would read the same rows as the scan itself,
  // so the condition is tested during the scan.
  if (!FJoinedResult) {
    KeepForEveryRow(std::move(Copy));
    return;
  }
  if (OuterTarget) {
    KeepForJoinedRows(std::move(Copy));
    return;
  }
  // Joined: an unserved condition still filters its table before the joins unless it would
  // cost more than the optimised filters already installed.
  int32_t Handle = 0;
  // The filter is added first because its cost is known only afterwards. It takes no effect until
  // ActivateFilter, so it can still be withdrawn.
  Cursor.AddFilter({}, Copy.release(), true, {}, false, true, false, true, Handle);
  const TCairnExprToken* Tree = Cursor.FindFilter(Handle)->FilterTokens();
  const int64_t Cost = Tree ? Tree->OptimizeCost() : 0;
  // With a total of 5000, a cost of 8000 is turned away, while 3000 is accepted and raises the
  // total to 8000 for the next condition. An equal cost is accepted, and so is any cost when no
  // filter has set the total yet.
  if (FWhereCostSet && Cost > FTotalWhereCost) {
    Cursor.DropFilter(Handle);
    // The first copy was handed to the cursor and must not be used after DropFilter, so a new one
    // is made from Node.
    KeepForEveryRow(ExecutionCopy(Node, Table));
    return;
  }
  FTotalWhereCost += Cost;
  FWhereCostSet = true;
  AddFilterPlanLines(Node, Table, Handle);
  Cursor.ActivateFilter(Handle);
}

}  // namespace cairn

// IN and NOT IN sub-selects: how the outer condition sees the sub-select's one column, and how
// each evaluation of the IN node is answered by a filter on the sub-select's result. The filter
// is built at the first evaluation of an execution and afterwards only its constant is folded
// again from the outer value, so the sub-select itself runs once per statement.

#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_text.h"
#include "engine/sql/query_manager.h"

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

void TCairnQueryManager::BuildSubSelectFilter(TCairnExprToken& InExpToken) {
  TCairnExprToken* Outer = InExpToken.GetArgumentExpToken(0);
  if (!Outer || !FResultCursor) ExecuteError("Internal error: sub-query has no result");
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
  return FResultCursor ? FResultCursor->RecordCount() : 0;
}

}  // namespace cairn

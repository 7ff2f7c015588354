/*
 * Runs a code table's stamps, numbering, usage checks and code changes around the insert, post and
 * delete of a record, driven by a TCodeEditorDef. A delete goes through CheckGuards and a post
 * through CarryCodeChange; both look for rows with HasRows. When a changed code is in use,
 * RunInChange opens a change on the TCodeTable and executes the updates, leaving commit or
 * rollback to the table. FQueryCheckForUsage serves checks and updates alike, so it is closed
 * before it gets new SQL. Refusals and stops leave by throwing EAbort.
 */
#include "refdata/code_editor_rules.h"

#include <algorithm>
#include <cctype>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/support/date_time.h"
#include "engine/support/scope_exit.h"
#include "refdata/code_table.h"

namespace bv {

using namespace cairn;

namespace {

std::string Upper(std::string_view Text) {
  std::string Result(Text);
  std::transform(Result.begin(), Result.end(), Result.begin(),
                 [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
  return Result;
}

// Makes Null and an empty text the same, so that a field going from one to the other does not
// count as a changed code.
std::string CodeText(const Variant& Value) {
  return Value.IsClear() ? std::string() : Value.AsString();
}

// The words of a statement after a keyword ("set" gives the field it sets).
std::string WordAfter(const std::string& SQL, std::string_view Keyword) {
  const std::string Text = Upper(SQL);
  const std::string Key = " " + Upper(Keyword) + " ";
  // The added blank lets a keyword at the very start match too. It also shifts positions by one,
  // which the minus 1 below takes back: in "UPDATE Clients SET" the key " UPDATE " is found at 0
  // and At becomes 7, the C of Clients in SQL.
  size_t At = (" " + Text).find(Key);
  if (At == std::string::npos) return {};
  At += Key.size() - 1;
  while (At < SQL.size() && SQL[At] == ' ') ++At;
  size_t End = At;
  while (End < SQL.size() && SQL[End] != ' ' && SQL[End] != '=') ++End;
  return SQL.substr(At, End - At);
}

// What the progress shows for a statement: "Updating Clients (Def_Rte)".
std::string StepText(const std::string& SQL) {
  const size_t Start = SQL.find_first_not_of(' ');
  const std::string Verb = Start == std::string::npos
                               ? std::string()
                               : Upper(SQL.substr(Start, SQL.find(' ', Start) - Start));
  if (Verb == "DELETE") return "Deleting from " + WordAfter(SQL, "from");
  if (Verb == "UPDATE")
    return "Updating " + WordAfter(SQL, "update") + " (" + WordAfter(SQL, "set") + ")";
  return "Updating";
}

}  // namespace

// Keeps references to all five arguments, so they must outlive the rules.
TCodeEditorRules::TCodeEditorRules(TDataModule1& Module, const TCodeEditorDef& Def,
                                   TCodeTable& Table, TCairnQuery& QueryGetLastID,
                                   TCairnQuery& QueryCheckForUsage)
    : FModule(Module),
      FDef(Def),
      FTable(Table),
      FQueryGetLastID(QueryGetLastID),
      FQueryCheckForUsage(QueryCheckForUsage) {}

TCodeEditorRules::~TCodeEditorRules() = default;

void TCodeEditorRules::StampFields(TDataSet& DataSet, std::string_view Part) {
  const std::string Wanted = Upper(Part);
  for (int I = 0; I < DataSet.FieldCount(); ++I) {
    TField* Field = DataSet.Fields()[I];
    if (Upper(Field->FieldName()).find(Wanted) == std::string::npos) continue;
    // Edit is called at the first matching field, so a dataset without one keeps its state.
    if (DataSet.State() != dsEdit && DataSet.State() != dsInsert) DataSet.Edit();
    Field->SetAsDateTime(Now());
  }
}

int32_t TCodeEditorRules::NextNumber() {
  return TDataModule1::NextCodeID(FQueryGetLastID, FDef.NumberSQL, FDef.NumberColumn);
}

void TCodeEditorRules::AfterInsert(TDataSet& DataSet) {
  StampFields(DataSet, "CREATE");
  if (!FDef.NumberField.empty()) DataSet.FieldByName(FDef.NumberField)->SetAsInteger(NextNumber());
}

void TCodeEditorRules::BeforePost(TDataSet& DataSet) {
  StampFields(DataSet, "UPDATE");
  if (FDef.Change) CarryCodeChange(DataSet, *FDef.Change);
}

void TCodeEditorRules::BeforeDelete(TDataSet& DataSet) {
  CheckGuards(DataSet, FDef.Guards);
}

void TCodeEditorRules::Refuse(std::string_view Text) {
  // Off before the prompt appears. Busy ignores a repeated value, so a caller's scope guard may
  // turn it off again.
  Busy(false);
  FModule.Prompt().Show(pkWarning, Text);
  throw EAbort();
}

bool TCodeEditorRules::Ask(std::string_view Text) {
  return FModule.Prompt().Ask(pkConfirmation, Text, pbYesNo) == paYes;
}

bool TCodeEditorRules::HasRows(std::string_view SQL, std::string_view Param, const Variant& Value) {
  // Nothing uses a code that is not there; an empty one would match every row left empty.
  if (CodeText(Value).empty()) return false;
  TCairnQuery& Query = FQueryCheckForUsage;
  Query.Close();
  Query.SetSQLText(SQL);
  Query.ParamByName(Param).SetValue(Value);
  // Set before the open, so that a failing select is closed too; the result is computed before the
  // guard runs.
  TScopeExit Closed([&Query] { Query.Close(); });
  FModule.OpenQuery(Query);
  return !Query.IsEmpty();
}

void TCodeEditorRules::CheckGuards(TDataSet& DataSet, const std::vector<TUsageGuard>& Guards) {
  for (const TUsageGuard& Guard : Guards) {
    Busy(true);
    bool Found = false;
    {
      TScopeExit Restored([this] { Busy(false); });
      Found = HasRows(Guard.SQL, Guard.Param, DataSet.FieldByName(Guard.Field)->Value());
    }
    if (!Found) continue;
    if (Guard.Kind == gkBlocking) Refuse(Guard.Message);
    if (FModule.Prompt().Ask(pkWarning, Guard.Message, pbYesNo) != paYes) throw EAbort();
  }
}

void TCodeEditorRules::CarryCodeChange(TDataSet& DataSet, const TCodeChange& Change) {
  if (DataSet.State() != dsEdit) return;
  TField* Field = DataSet.FieldByName(Change.Field);
  const Variant Old = Field->OldValue();
  const Variant New = Field->Value();
  if (CodeText(Old) == CodeText(New)) return;
  // This return also skips the duplicate check. Without the flag the new code is still checked,
  // but an empty old code then finds no users.
  if (Change.SkipEmptyOldCode && CodeText(Old).empty()) return;
  bool Used = false;
  {
    Busy(true);
    TScopeExit Restored([this] { Busy(false); });
    if (HasRows(Change.DuplicateSQL, Change.DuplicateParam, New)) Refuse(DuplicatedChangeText);
    Used = HasRows(Change.UsersSQL, Change.UsersParam, Old);
  }
  if (!Used) return;
  if (!Ask(Change.Confirmation)) throw EAbort();
  // The new code may have been added elsewhere while the question was open.
  if (Change.RecheckDuplicate && HasRows(Change.DuplicateSQL, Change.DuplicateParam, New))
    Refuse(DuplicatedChangeText);
  std::vector<TChangeStatement> Statements;
  for (const std::string& SQL : Change.Updates)
    Statements.push_back({SQL, {{Change.NewParam, New}, {Change.OldParam, Old}}});
  RunInChange(Statements);
}

void TCodeEditorRules::RunInChange(const std::vector<TChangeStatement>& Statements) {
  // Still open when this method returns: the table's post or delete commits it with the record, or
  // rolls it back when anything throws.
  FTable.BeginChange();
  TCairnQuery& Query = FQueryCheckForUsage;
  Busy(true);
  TScopeExit Restored([this, &Query] {
    Query.SetOnQueryProgress({});
    Query.Close();
    Busy(false);
    if (ProgressEnd) ProgressEnd();
  });
  const int Count = static_cast<int>(Statements.size());
  for (int I = 0; I < Count; ++I) {
    const TChangeStatement& Statement = Statements[static_cast<size_t>(I)];
    const std::string Step = StepText(Statement.SQL);
    bool Stopped = Progress && !Progress(Step, I * 100 / Count);
    if (Stopped) throw EAbort();
    Query.Close();
    Query.SetSQLText(Statement.SQL);
    // Names are compared without regard to case, and a parameter that the statement does not list
    // is left as it is.
    for (int P = 0; P < Query.ParamCount(); ++P) {
      TCairnParam& Param = *Query.Params().Items(P);
      for (const auto& [Name, Value] : Statement.Params)
        if (Upper(Name) == Upper(Param.Name())) Param.SetValue(Value);
    }
    // Each statement gets an equal share of the whole: the second of four, half done, reports (1 *
    // 100 + 50) / 4 = 37 percent.
    if (Progress)
      Query.SetOnQueryProgress([&](TDataSet&, uint16_t Percent, bool& Abort) {
        if (!Progress(Step, (I * 100 + Percent) / Count)) Stopped = Abort = true;
      });
    Query.ExecSQL();
    Query.SetOnQueryProgress({});
    // Covers a stop after which ExecSQL returns normally, so that the next statement does not
    // start.
    if (Stopped) throw EAbort();
  }
  // The last chance to stop: the updates have run but are not yet committed.
  if (Progress && !Progress("", 100)) throw EAbort();
}

}  // namespace bv

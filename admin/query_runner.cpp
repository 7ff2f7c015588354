/*
 * Offers the stored statements, loads one, and runs the text last given to SetText. Two queries on
 * the same session and database share the work: FLookup reads the Queries table and is closed
 * after each use, while FStatement runs the text and keeps an opened result for the caller.
 * SetText must come before Execute, which joins the kept lines and combines their scan with the
 * kinds the engine reports. FSQL_Name links loading to running, since it names the statement in
 * the History event.
 */
#include "admin/query_runner.h"

#include <cctype>

#include "admin/sql_text.h"
#include "app/data_module1.h"
#include "app/rules_support.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

std::string JoinLines(const std::vector<std::string>& Lines) {
  std::string Text;
  for (const std::string& Line : Lines) Text += Line + "\r\n";
  return Text;
}

std::unique_ptr<cairn::TCairnQuery> NewStatementQuery(TDataModule1& Module) {
  auto Query = std::make_unique<cairn::TCairnQuery>();
  Query->SetSessionName(Module.CairnDatabase1.SessionName());
  Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  return Query;
}

}  // namespace

bool QueriesTableExists(TDataModule1& Module) {
  return TableExists(Module, "Queries");
}

// Conversions are tried on the trimmed text and the first that accepts it wins. The fallback
// passes Value itself, so spaces around a text parameter are kept.
void SetParameterValue(cairn::TCairnParam& Param, std::string_view Value) {
  const std::string Text = Trim(Value);
  double Number = 0;
  cairn::TDateTime Date = 0;
  if (!Text.empty() && cairn::TryStrToFloat(Text, Number)) {
    Param.SetAsFloat(Number);
    return;
  }
  if (const std::optional<int32_t> Whole = WholeNumber(Text)) {
    Param.SetAsInteger(*Whole);
    return;
  }
  if (!Text.empty() && cairn::TryStrToDate(Text, Date)) {
    Param.SetAsDate(Date);
    return;
  }
  Param.SetAsString(Value);
}

std::string ExecutedEvent(std::string_view StatementName) {
  if (StatementName.empty()) return std::string(SystemQueryExecutedText);
  // Cutting comes before trimming: a 45-character name whose only outer space is its 40th
  // character gives 39 characters, and 49 with the ending.
  return Trim(StatementName.substr(0, 40)) + " executed.";
}

TQueryRunner::TQueryRunner(TDataModule1& Module)
    : FModule(Module), FStatement(NewStatementQuery(Module)), FLookup(NewStatementQuery(Module)) {
  // The handler is set once and reads FProgress at each call, so Execute can swap the receiver for
  // each run; an empty one is skipped.
  FStatement->SetOnQueryProgress([this](cairn::TDataSet&, uint16_t Percent, bool&) {
    if (FProgress) FProgress(Percent);
  });
}

TQueryRunner::~TQueryRunner() {
  try {
    Close();
  } catch (const std::exception&) {
    // Closing never stops the window from going.
  }
}

std::vector<std::string> TQueryRunner::StoredQueryNames() {
  std::vector<std::string> Names;
  if (!QueriesTableExists(FModule)) return Names;
  FLookup->Close();
  FLookup->SetSQLText(
      "Select Query_Name from Queries where Upper(Query_Name) like '%UPDATE%' or "
      "Upper(Query_Name) like '%SELECT%' or Upper(Query_Name) like '%DELETE%' Order by "
      "Query_Name");
  FModule.OpenQuery(*FLookup);
  // The scope exit closes the lookup even when reading a row raises.
  cairn::TScopeExit CloseLookup([this] { FLookup->Close(); });
  for (; !FLookup->Eof(); FLookup->Next())
    Names.push_back(FLookup->FieldByName("Query_Name")->AsString());
  return Names;
}

std::vector<std::string> TQueryRunner::LoadStoredQuery(std::string_view Name) {
  if (!QueriesTableExists(FModule)) throw cairn::Exception(std::string(QueriesTableMissingText));
  FLookup->Close();
  FLookup->SetSQLText("Select Query_Lines from Queries where Upper(Query_Name) = :Query_Name");
  FLookup->ParamByName("Query_Name").SetAsString(Upper(Name));
  FModule.OpenQuery(*FLookup);
  cairn::TScopeExit CloseLookup([this] { FLookup->Close(); });
  FSQL_Name = Upper(Name);
  if (FLookup->Eof()) throw cairn::Exception(std::string(StoredStatementMissingText));
  const std::string Text = FLookup->FieldByName("Query_Lines")->AsString();
  std::vector<std::string> Lines = TextLines(Text);
  if (!ScanStatementLines(Lines).Executable)
    throw cairn::Exception(std::string(StoredStatementEmptyText));
  return Lines;
}

void TQueryRunner::SetText(std::vector<std::string> Lines) {
  FLines = std::move(Lines);
  FScan = ScanStatementLines(FLines);
}

// The order matters: the right is required before any question is asked, and a declined warning
// returns before FStatement is closed, so an earlier result stays open. Declining the parameter
// comes later, when that result is already gone.
TQueryRunner::TOutcome TQueryRunner::Execute(const THooks& Hooks) {
  const std::string Text = JoinLines(FLines);
  const TStatementKinds Kinds = PrepareStatementKinds(FModule, Text);
  FModule.RequireRight(Kinds.NeededRight());
  const bool Changes = FScan.ChangesData || Kinds.ChangesData();
  if (Changes && FModule.Prompt().Ask(pkConfirmation, IrreversibleChangesText, pbYesNo) != paYes)
    return eoDeclined;
  FStatement->Close();
  FStatement->SetSQLText(Text);
  // Parameters are read from the statement, so its text has to be set first. A missing
  // AskParameter hook counts as a declined dialog.
  if (FStatement->ParamCount() > 0) {
    const std::string Prompt = FStatement->Params().Items(0)->Name() + ":";
    const std::optional<std::string> Value =
        Hooks.AskParameter ? Hooks.AskParameter(Prompt) : std::nullopt;
    if (!Value) return eoDeclined;
    SetParameterValue(*FStatement->Params().Items(0), *Value);
  }
  if (Hooks.Starting) Hooks.Starting();
  FProgress = Hooks.Progress;
  // The hook belongs to this call; clearing it on every exit, exceptions included, keeps later
  // progress events from reaching it.
  cairn::TScopeExit ForgetProgress([this] { FProgress = nullptr; });
  if (!Changes) {
    FModule.OpenQuery(*FStatement);
    return eoOpened;
  }
  {
    // The inner block closes the statement before the History row is added. If ExecSQL raises, it
    // is still closed, but no row is written and no completion message is shown.
    cairn::TScopeExit CloseStatement([this] { FStatement->Close(); });
    FStatement->ExecSQL();
  }
  AddHistoryRow(FModule, THistoryRow{std::nullopt, std::nullopt, ExecutedEvent(FSQL_Name),
                                     std::nullopt, std::nullopt});
  FModule.Prompt().Show(pkInformation, QueryCompletedText);
  return eoExecuted;
}

void TQueryRunner::Close() {
  FStatement->Close();
  FLookup->Close();
}

}  // namespace bv

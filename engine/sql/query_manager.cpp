/*
 * Carries the parts of a query manager that parsing, preparation and execution share: the table of
 * statement kinds, ownership and release of the parsed statement and its result, the nesting of
 * queries and the small token readers. Nested queries form a tree owned from the top down, yet
 * they use one parser and verifier, reached through the statement's owner. For a sub-select the
 * expression parser first calls CreateSubSelect to hang a new query in the tree, then
 * ParseSubSelect to fill it through ParseNested, which puts the shared parser state back.
 * SetResult takes in a result, and CloseResult, which the destructor also calls, lets it go.
 */
#include "engine/sql/query_manager.h"

#include <algorithm>
#include <charconv>

#include "engine/expr/expr_evaluator.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/session_manager.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// One row of the table below. An empty Right means that the kind is known but needs no right, as
// for COMMIT.
struct TStatementKind {
  uint8_t QueryType;
  const char* Name;
  std::optional<TDatabaseRight> Right;
};

// A new statement kind needs a row here: without one it is named "UNKNOWN" and CheckRights asks
// for nothing. The right follows the effect on the data, not the keyword, so EMPTY TABLE needs
// drDelete and EXPORT TABLE needs drRead.
constexpr TStatementKind StatementKinds[] = {
    {qtSelect, "SELECT", drRead},
    {qtInsert, "INSERT", drInsert},
    {qtUpdate, "UPDATE", drUpdate},
    {qtDelete, "DELETE", drDelete},
    {qtCreateTable, "CREATE TABLE", drCreate},
    {qtAlterTable, "ALTER TABLE", drAlter},
    {qtEmptyTable, "EMPTY TABLE", drDelete},
    {qtOptimizeTable, "OPTIMIZE TABLE", drMaintain},
    {qtExportTable, "EXPORT TABLE", drRead},
    {qtImportTable, "IMPORT TABLE", drInsert},
    {qtVerifyTable, "VERIFY TABLE", drMaintain},
    {qtRepairTable, "REPAIR TABLE", drMaintain},
    {qtUpgradeTable, "UPGRADE TABLE", drMaintain},
    {qtDropTable, "DROP TABLE", drDrop},
    {qtRenameTable, "RENAME TABLE", drRename},
    {qtCreateIndex, "CREATE INDEX", drCreate},
    {qtDropIndex, "DROP INDEX", drDrop},
    {qtStartTransaction, "START TRANSACTION", std::nullopt},
    {qtRollback, "ROLLBACK", std::nullopt},
    {qtCommit, "COMMIT", std::nullopt},
    {qtBackup, "BACKUP", drBackup},
    {qtRestore, "RESTORE", drRestore},
};

const TStatementKind* FindStatementKind(uint8_t QueryType) {
  for (const TStatementKind& Kind : StatementKinds)
    if (Kind.QueryType == QueryType) return &Kind;
  return nullptr;
}

// The text that stands for a password wherever a statement's text is shown.
constexpr std::string_view MaskedSecret = "'********'";

}  // namespace

// An empty answer has two causes, a kind without a right and a code not in the table; callers
// cannot tell them apart.
std::optional<TDatabaseRight> StatementKindRight(uint8_t QueryType) {
  const TStatementKind* Kind = FindStatementKind(QueryType);
  return Kind ? Kind->Right : std::nullopt;
}

// ---- life cycle ----

TCairnQueryManager::TCairnQueryManager(TCairnQueryOwner& Owner) : FStatementManager(&Owner) {}

// The order matters in places: the joins go while the source tables still exist, because
// ClearJoins walks those tables. CloseResult runs after the tables are gone, which works because
// it leaves an in-place cursor, owned by a source table, untouched.
TCairnQueryManager::~TCairnQueryManager() {
  FFields.reset();
  FTransactionTables.reset();
  FStopWords.Clear();
  ClearJoins();
  FSourceTables.clear();
  FExtraTables.clear();
  FLastSmallestTable.clear();
  FJoinExpressions.clear();
  try {
    CloseResult();
  } catch (...) {
    // Nothing can report a failure while the statement goes.
  }
  FResultFields.clear();
  FHiddenResultFields.clear();
  FUpdateFields.clear();
  FUpdateValues.clear();
  FCreateFields.clear();
  FCreateIndexes.clear();
  FCreateTextIndex.reset();
  FreeFieldDefinitions();
  FreeIndexDefinitions();
  FOrderByFields.clear();
  FGroupByFields.clear();
  FWhereExpressionTokens.reset();
  FHavingExpressionTokens.reset();
  FScanExpressionTokens.reset();
  FTempScanExpressionTokens.reset();
  FSubQueries.clear();
  FMergeQueries.clear();
}

TCairnSessionManager* TCairnQueryManager::SessionManager() const {
  TCairnDatabaseManager* Database = DatabaseManager();
  return Database ? &Database->SessionManager() : nullptr;
}

TCairnSourceTable* TCairnQueryManager::MasterSourceTable() const {
  return FSourceTables.empty() ? nullptr : FSourceTables.front().get();
}

std::string TCairnQueryManager::StatementDatabaseName() const {
  const TCairnDatabaseManager* Database = DatabaseManager();
  if (!Database) return std::string();
  if (IsServerSession()) return Database->Name();
  if (Database->GetInMemory()) return "Memory";
  return PosixDirectory(Database->Directory());
}

// The returned pointer stays valid when the list grows, since the vector moves only the owning
// pointers and not the queries.
TCairnQueryManager* TCairnQueryManager::AddSubQuery(
    std::unique_ptr<TCairnQueryManager> NewSubQuery) {
  FSubQueries.push_back(std::move(NewSubQuery));
  return FSubQueries.back().get();
}

TCairnQueryManager* TCairnQueryManager::AddMergeQuery(
    std::unique_ptr<TCairnQueryManager> NewMergeQuery) {
  FMergeQueries.push_back(std::move(NewMergeQuery));
  return FMergeQueries.back().get();
}

// An earlier result is overwritten, not closed, so CloseResult must have run before a second
// result is set.
void TCairnQueryManager::SetResult(TCairnDatabaseManager* DatabaseManager, TCairnCursor* Cursor,
                                   bool InPlace) {
  FResultDatabaseManager = DatabaseManager;
  FResultCursor = Cursor;
  FInPlaceResult = InPlace;
}

void TCairnQueryManager::CloseResult() {
  TCairnDatabaseManager* Database = std::exchange(FResultDatabaseManager, nullptr);
  // Declared before the cursor's owner so that it runs after it: locals are destroyed in reverse
  // order, so the cursor is freed before its database is closed, also when CloseCursor throws.
  TScopeExit CloseDatabase([Database] {
    if (Database) Database->SessionManager().CloseDatabase(Database);
  });
  // An in-place cursor is not taken over here, only forgotten. With both members null afterwards,
  // a second call does nothing.
  std::unique_ptr<TCairnCursor> Cursor(FInPlaceResult ? nullptr : FResultCursor);
  FResultCursor = nullptr;
  if (Cursor && Cursor->IsOpen()) Cursor->CloseCursor();
}

// Empties every slot instead of stopping at FFieldCount, so no definition survives beyond the
// count.
void TCairnQueryManager::FreeFieldDefinitions() {
  for (auto& Definition : FFieldDefinitions) Definition.reset();
  FFieldCount = 0;
}

// Goes through the whole array because the full-text index has a slot of its own, apart from the
// counted ones.
void TCairnQueryManager::FreeIndexDefinitions() {
  for (auto& Definition : FIndexDefinitions) Definition.reset();
  FIndexCount = 0;
}

void TCairnQueryManager::ClearJoins() {
  for (auto& Table : FSourceTables) Table->FJoins.clear();
}

void TCairnQueryManager::CheckRights(TCairnDatabaseManager* DatabaseManager) {
  if (!IsServerSession()) return;
  if (const std::optional<TDatabaseRight> Right = StatementKindRight(FQueryType))
    FStatementManager->DoCheckRights(DatabaseManager, *Right);
}

std::string TCairnQueryManager::GetStatementKindName(uint8_t QueryType) {
  const TStatementKind* Kind = FindStatementKind(QueryType);
  return Kind ? Kind->Name : "UNKNOWN";
}

// ---- the expression parser's owner ----

void TCairnQueryManager::AddConstantParameter(TCairnExprToken* Parameter) {
  FStatementManager->AddConstantParameter(Parameter);
}

// Replaces keeps its default of false, so Copy is noted beside the registered node, which stays
// alive.
void TCairnQueryManager::AddParameterCopy(const TCairnExprToken* Parameter,
                                          TCairnExprToken* Copy) {
  FStatementManager->AddParameterCopy(Parameter, Copy);
}

// The new query must hang below the query being parsed, which need not be this one; this one
// serves only when the context is null or no query manager.
TCairnBaseObject* TCairnQueryManager::CreateSubSelect(TCairnBaseObject* ObjectContext) {
  auto* Context = dynamic_cast<TCairnQueryManager*>(ObjectContext);
  return &(Context ? Context : this)->NewNestedQuery(false);
}

void TCairnQueryManager::ParseSubSelect(TCairnBaseObject* SubQuery,
                                        TCairnBaseObject* CallingQuery) {
  auto* Query = dynamic_cast<TCairnQueryManager*>(SubQuery);
  auto* Caller = dynamic_cast<TCairnQueryManager*>(CallingQuery);
  if (!Query) return;
  (Caller ? Caller : this)->ParseNested(*Query, false);
}

std::string TCairnQueryManager::SubSelectStatementText(TCairnBaseObject* SubQuery) {
  auto* Query = dynamic_cast<TCairnQueryManager*>(SubQuery);
  return Query ? Query->FStatementText : std::string();
}

// The parent link is not set here; the new query learns its parent when ParseNested passes it to
// ParseQuery.
TCairnQueryManager& TCairnQueryManager::NewNestedQuery(bool Merge) {
  auto Query = std::make_unique<TCairnQueryManager>(*FStatementManager);
  Query->FWantLiveResult = true;
  if (Merge) return *AddMergeQuery(std::move(Query));
  Query->FSubSelectType = stSubSelect;
  return *AddSubQuery(std::move(Query));
}

void TCairnQueryManager::ParseNested(TCairnQueryManager& Nested, bool SwitchObjectContext) {
  TCairnExprParser& P = Parser();
  const size_t StatementMark = P.StatementMark();
  // Taken as a copy, because the nested parse may replace the parser's own context text.
  const std::string Context = P.ErrorContext();
  TCairnBaseObject* ObjectContext = P.ObjectContext();
  TScopeExit Restore([&] {
    P.RestoreStatementMark(StatementMark);
    SetErrorContext(Context);
    P.SetObjectContext(ObjectContext);
  });
  if (SwitchObjectContext) P.SetObjectContext(&Nested);
  Nested.ParseQuery(this);
}

// ---- shared pieces of the parsers ----

TCairnQueryManager& TCairnQueryManager::TopQuery() {
  TCairnQueryManager* Query = this;
  while (Query->FParentQuery) Query = Query->FParentQuery;
  return *Query;
}

// Parser and verifier both raise errors for the same statement, so their contexts must change
// together.
void TCairnQueryManager::SetErrorContext(std::string_view Context) {
  Parser().SetErrorContext(Context);
  Verifier().SetErrorContext(Context);
}

// Secret ranges are positions in the parser's whole text, while Text starts at the statement mark.
// Ranges not wholly inside this query's text are skipped, and the others are shifted by the mark:
// with the mark at 100, a password at 130 is masked at 30.
std::string TCairnQueryManager::MaskedStatementText() {
  TCairnExprParser& P = Parser();
  std::string Text = P.StatementAsString();
  const size_t Start = P.StatementMark();
  std::vector<std::pair<size_t, size_t>> Ranges;
  for (const auto& [Position, Length] : TopQuery().FSecretRanges)
    if (Position >= Start && Position + Length <= Start + Text.size())
      Ranges.emplace_back(Position - Start, Length);
  // From the last one back, so that the earlier positions stay valid.
  std::sort(Ranges.rbegin(), Ranges.rend());
  // The mask is 10 characters long, so replacing a 5-character password at 20 first would push one
  // at 40 to 45.
  for (const auto& [Position, Length] : Ranges) Text.replace(Position, Length, MaskedSecret);
  return Text;
}

// For "ASC DESC" the first pass tests "ASC" and drops four characters; the last word has no blank
// after it, so the clamped lengths leave the list empty and end the loop.
bool TCairnQueryManager::AtAnyOf(std::string_view Keywords) const {
  while (!Keywords.empty()) {
    const size_t Blank = std::min(Keywords.find(' '), Keywords.size());
    if (Parser().CheckTokenSymbol(Keywords.substr(0, Blank))) return true;
    Keywords.remove_prefix(std::min(Blank + 1, Keywords.size()));
  }
  return false;
}

bool TCairnQueryManager::SkipSymbol(std::string_view Keyword) {
  if (!Parser().CheckTokenSymbol(Keyword)) return false;
  Parser().NextToken();
  return true;
}

void TCairnQueryManager::ErrorIfNotSkipSymbol(std::string_view Keyword) {
  Parser().ErrorIfNotSymbol(Keyword);
  Parser().NextToken();
}

// At most one word is read. With no direction written nothing is consumed and the order is
// ascending.
bool TCairnQueryManager::ParseDirection() {
  if (SkipSymbol("DESC") || SkipSymbol("DESCENDING")) return true;
  if (!SkipSymbol("ASC")) SkipSymbol("ASCENDING");
  return false;
}

std::string TCairnQueryManager::ParseName(std::string_view What) {
  TCairnExprParser& P = Parser();
  if (!P.TokenIsSymbol()) P.ExpectedExpressionError(What, false);
  std::string Name = P.TokenAsString();
  P.NextToken();
  return Name;
}

int64_t TCairnQueryManager::ParseInteger(int64_t Minimum, int64_t Maximum) {
  TCairnExprParser& P = Parser();
  int64_t Value = 0;
  bool Valid = false;
  if (P.CheckToken(tkInteger)) {
    const std::string Text = P.TokenLiteralString();
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // The whole token must convert: a number too large for 64 bits gives an error code and is
    // refused like one outside the limits.
    Valid = Error == std::errc() && End == Text.data() + Text.size() && Value >= Minimum &&
            Value <= Maximum;
  }
  if (!Valid) P.ExpectedExpressionError("Integer", false);
  P.NextToken();
  return Value;
}

std::string TCairnQueryManager::ParseConstantString(std::string_view NonEmpty) {
  TCairnExprParser& P = Parser();
  TCairnExprVerifier& V = Verifier();
  TCairnExprTree Tree(P.ParseExpression5(0));
  // The evaluation below has no record to read from, so a column is refused first, with the error
  // placed at that column.
  if (TCairnExprToken* Field = FindFirstFieldToken(Tree.get()))
    V.ExpectedTokenTypesError(Field, ExprTokenTypeBit(etCONST));
  std::string Text;
  // A bare NULL skips the string type check and leaves Text empty; an expression that only
  // evaluates to NULL ends the same way after the check.
  if (Tree->TokenType() != etCONST || !Tree->IsNull()) {
    V.VerifyExpression(Tree.get(), false, false, false);
    V.CheckTypes(Tree.get(), MakeTypeSet({dtString}), MakeTypeSet({subNone, subFixed}), false);
    EvaluateExprTokens(Tree.get(), {}, 0, {}, nullptr);
    if (!Tree->IsNull()) Text = Tree->StringValue();
  }
  if (Text.empty() && !NonEmpty.empty()) V.ExpectedExpressionError(Tree.get(), NonEmpty);
  return Text;
}

}  // namespace cairn

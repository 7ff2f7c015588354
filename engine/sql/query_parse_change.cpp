// The data-changing statements: INSERT, UPDATE and DELETE with their COMMIT clause. Each works on
// the live cursor of its first source table.

#include "engine/sql/query_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Words that end a table's correlation name, per place.
constexpr std::string_view InsertTableStopWords = "EXCLUSIVE VALUES SELECT";
constexpr std::string_view UpdateTableStopWords = "EXCLUSIVE SET";
// The FROM lists of UPDATE and DELETE.
constexpr std::string_view ChangeFromStopWords =
    "EXCLUSIVE LEFT RIGHT INNER FULL JOIN WHERE COMMIT NOJOINOPTIMIZE JOINOPTIMIZECOSTS "
    "NOWHEREJOINS";

constexpr TCairnParseOptions InsertValueOptions =
    ParseOption(pmAllowExtPredicates) | ParseOption(pmAllowParameters);
// Unlike an INSERT value, an UPDATE value may carry a table qualifier, since its FROM list can
// bring in further tables whose columns need telling apart.
constexpr TCairnParseOptions UpdateValueOptions = ParseOption(pmAllowExtPredicates) |
                                                  ParseOption(pmAllowParameters) |
                                                  ParseOption(pmAllowTableQualifier);

}  // namespace

// The mark is set before parsing so that ExpressionAsString can return the column as written. The
// token type is checked before alias and field name are taken from it, so only a token accepted as
// a column fills them.
void TCairnQueryManager::ParseUpdateColumn(TCairnUpdateField& Item) {
  TCairnExprParser& P = Parser();
  P.MarkExpression();
  Item.FExpressionTokens.reset(P.ParseExpression8(ParseOption(pmAllowTableQualifier)));
  Item.FExpressionLiteral = P.ExpressionAsString();
  Verifier().CheckFieldTokenType(Item.FExpressionTokens.get());
  Item.FAliasName = Item.FExpressionTokens->SourceAlias();
  Item.FFieldName = Item.FExpressionTokens->FieldName();
}

// Values are matched to FUpdateFields by position, so they must be appended in the order in which
// they are written.
void TCairnQueryManager::ParseUpdateValue(TCairnParseOptions ParseOptions) {
  TCairnExprParser& P = Parser();
  auto Value = std::make_unique<TCairnUpdateValue>(*this);
  P.MarkExpression();
  Value->FExpressionTokens.reset(P.ParseExpression1(ParseOptions));
  Value->FExpressionLiteral = P.ExpressionAsString();
  FUpdateValues.push_back(std::move(Value));
}

// COMMIT INTERVAL 500 FLUSH sets the interval to 500 and the flush flag, while COMMIT FLUSH leaves
// the interval alone. FCommitIntervalSet tells a written INTERVAL 0 from no interval at all.
// COMMIT with neither word after it is an error.
void TCairnQueryManager::ParseCommitClause() {
  if (!SkipSymbol("COMMIT")) return;
  if (SkipSymbol("INTERVAL")) {
    FCommitInterval = int32_t(ParseInteger(0, INT32_MAX));
    FCommitIntervalSet = true;
    if (SkipSymbol("FLUSH")) FCommitFlush = true;
  } else if (SkipSymbol("FLUSH")) {
    FCommitFlush = true;
  } else {
    Parser().ExpectedExpressionError("INTERVAL and/or FLUSH", false);
  }
}

void TCairnQueryManager::ParseInsertOptions() {
  ParseCommitClause();
}

void TCairnQueryManager::ParseUpdateOptions() {
  ParseCommitClause();
  ParseNoJoinOptimize();
  ParseJoinOptimizeCosts();
  ParseNoWhereJoins();
}

void TCairnQueryManager::ParseDeleteOptions() {
  ParseUpdateOptions();
}

// Builds by hand the token that parsing a column would have produced, so an INSERT without a
// column list still has one entry in FUpdateFields. Its line and column are those of the current
// token, as no text stands for it.
void TCairnQueryManager::AddAllColumnsUpdateField() {
  TCairnExprParser& P = Parser();
  auto Field = std::make_unique<TCairnUpdateField>(*this);
  TCairnExprTree All(new TCairnExprToken);
  All->SetTokenType(etFIELD);
  All->SetFieldName("*");
  All->SetTokenLiteral("*");
  All->SetLine(P.CurLine());
  All->SetColumn(P.CurColumn());
  All->SetSourceObject(this);
  Field->FFieldName = "*";
  Field->FExpressionLiteral = "*";
  Field->FExpressionTokens = std::move(All);
  FUpdateFields.push_back(std::move(Field));
}

// ---- INSERT ----

void TCairnQueryManager::ParseInsert() {
  TCairnExprParser& P = Parser();
  FWantLiveResult = true;
  ErrorIfNotSkipSymbol("INTO");
  TCairnSourceTable& Target = NewSourceTable();
  Target.SetTableName(ParseTableName());
  if (std::optional<std::string> Alias = ParseCorrelationName(InsertTableStopWords))
    Target.SetAliasName(*Alias);
  if (SkipSymbol("EXCLUSIVE")) Target.FExclusive = true;

  // An opening parenthesis may start a column list or a SELECT, and it is consumed before the next
  // word decides. The flag remembers that a closing one is still owed after the SELECT.
  bool SelectInParentheses = false;
  if (P.SkipToken('(')) {
    if (P.CheckTokenSymbol("SELECT")) {
      SelectInParentheses = true;
    } else {
      do {
        FUpdateFields.push_back(std::make_unique<TCairnUpdateField>(*this));
        ParseUpdateColumn(*FUpdateFields.back());
      } while (P.SkipToken(','));
      P.ErrorIfNotSkipToken(')');
    }
  }
  // This also covers INSERT INTO T (SELECT ...), where a parenthesis was read but no column was
  // named.
  if (FUpdateFields.empty()) AddAllColumnsUpdateField();

  if (!SelectInParentheses && SkipSymbol("VALUES")) {
    P.ErrorIfNotSkipToken('(');
    do {
      ParseUpdateValue(InsertValueOptions);
    } while (P.SkipToken(','));
    P.ErrorIfNotSkipToken(')');
  } else {
    if (!P.CheckTokenSymbol("SELECT")) P.ExpectedExpressionError("VALUES or SELECT", false);
    // Both marks must be set before the pointer is moved into AddSubQuery, after which Select no
    // longer owns the nested query.
    auto Select = std::make_unique<TCairnQueryManager>(*FStatementManager);
    Select->FWantLiveResult = true;
    Select->FSubSelectType = stInsertSelect;
    ParseNested(*AddSubQuery(std::move(Select)), true);
    // The parenthesis closes before the options are read, so a COMMIT clause belongs outside it.
    if (SelectInParentheses) P.ErrorIfNotSkipToken(')');
  }
  ParseInsertOptions();
  ParseEndOfStatement();
}

// ---- UPDATE ----

void TCairnQueryManager::ParseUpdate() {
  TCairnExprParser& P = Parser();
  FWantLiveResult = true;
  TCairnSourceTable& Target = NewSourceTable();
  Target.SetTableName(ParseTableName());
  if (std::optional<std::string> Alias = ParseCorrelationName(UpdateTableStopWords))
    Target.SetAliasName(*Alias);
  if (SkipSymbol("EXCLUSIVE")) Target.FExclusive = true;

  ErrorIfNotSkipSymbol("SET");
  // Each pass adds one field and one value, which keeps the two lists equally long: SET A = 1, B =
  // 2 gives the fields A, B and the values 1, 2 at the same positions.
  do {
    FUpdateFields.push_back(std::make_unique<TCairnUpdateField>(*this));
    ParseUpdateColumn(*FUpdateFields.back());
    P.ErrorIfNotSkipToken('=');
    ParseUpdateValue(UpdateValueOptions);
  } while (P.SkipToken(','));

  if (SkipSymbol("FROM")) ParseUpdateFromItems();
  ParseWhereClause();
  ParseUpdateOptions();
  ParseEndOfStatement();
}

void TCairnQueryManager::ParseUpdateFromItems() {
  TCairnExprParser& P = Parser();
  TCairnSourceTable& Target = *FSourceTables.front();
  // The first item names the UPDATE table again; it makes no table of its own.
  int32_t Open = SkipOpenParentheses();
  // The position is marked before the name is read, because the parser has already moved past it
  // when the comparison below can fail.
  P.MarkSaveToken();
  const TCairnTableNameParts Written =
      SplitTableName(ParseTableName(), GetEngineManager().DataExtension(), IsServerSession());
  // Only the table part of the written name is compared, and case is ignored, so UPDATE Orders may
  // be followed by FROM orders.
  if (CompareTextNoCase(Written.TableName, Target.TableName()) != 0)
    P.ExpectedExpressionError("UPDATE table name", true);
  ParseCorrelationName(ChangeFromStopWords, &Target.AliasName());
  if (SkipSymbol("EXCLUSIVE")) Target.FExclusive = true;
  CheckDuplicateCorrelationName(Target);
  ParseJoins(Open);
  // A comma makes the result a joined one even without a JOIN word. The count of open parentheses
  // is taken anew for each item, since ParseJoins works with those of its own item only.
  while (P.SkipToken(',')) {
    FJoinedResult = true;
    Open = SkipOpenParentheses();
    ParseSourceTable(ChangeFromStopWords);
    ParseJoins(Open);
  }
}

// ---- DELETE ----

void TCairnQueryManager::ParseDelete() {
  FWantLiveResult = true;
  ErrorIfNotSkipSymbol("FROM");
  ParseFromItems(ChangeFromStopWords);
  ParseWhereClause();
  ParseDeleteOptions();
  ParseEndOfStatement();
}

}  // namespace cairn

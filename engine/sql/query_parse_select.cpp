// Statement dispatch, the end of a statement, table and correlation names, FROM lists with their
// joins, and the whole SELECT grammar.

#include <utility>

#include "engine/expr/expr_evaluator.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/locales.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Words that end a table's correlation name, per place.
constexpr std::string_view SelectTableStopWords =
    "EXCLUSIVE LEFT RIGHT INNER FULL JOIN WHERE ORDER GROUP HAVING TOP RANGE ENCRYPTED LOCALE "
    "NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS UNION INTERSECT EXCEPT";
// Where a COMMIT clause may follow the FROM list.
constexpr std::string_view InsertSelectTableStopWords =
    "EXCLUSIVE LEFT RIGHT INNER FULL JOIN WHERE ORDER GROUP HAVING TOP RANGE ENCRYPTED LOCALE "
    "NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS UNION INTERSECT EXCEPT COMMIT";
// After JOIN a table has to be followed by ON, so these two words are enough to end its name:
// "JOIN Orders ON" has no correlation name, while "JOIN Orders O ON" has O.
constexpr std::string_view JoinTableStopWords = "EXCLUSIVE ON";

// Text for the error message alone. ParseQuery tests the words itself, so a new statement needs a
// branch there as well as a mention here.
constexpr std::string_view FirstWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
    "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

constexpr TCairnParseOptions Options(std::initializer_list<TCairnParseModifiers> Modifiers) {
  TCairnParseOptions Result = 0;
  for (TCairnParseModifiers M : Modifiers) Result |= ParseOption(M);
  return Result;
}

// Select items take aggregates and "*", but neither parameters nor sub-selects.
constexpr TCairnParseOptions SelectItemOptions =
    Options({pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates, pmAllowTableQualifier});
// For WHERE. Aggregates are left out because the condition picks rows before they are grouped.
constexpr TCairnParseOptions ConditionOptions =
    Options({pmAllowExtPredicates, pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier});
// HAVING tests groups, hence the aggregates; unlike WHERE it takes no parameters or sub-selects.
constexpr TCairnParseOptions HavingOptions =
    Options({pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier});
constexpr TCairnParseOptions JoinOptions =
    Options({pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier});
// For places that take a name or a number rather than a whole expression: a result name, a GROUP
// BY item or an ORDER BY item.
constexpr TCairnParseOptions QualifierOnly = Options({pmAllowTableQualifier});

// An operator without a case here gives rcNone, which preparation reads as a column without a
// calculation. A new aggregate operator therefore has to be added to this switch too.
TCairnResultCalculation CalculationOf(TCairnExprOperator Operator) {
  switch (Operator) {
    case eoSUM:
      return rcSum;
    case eoRUNSUM:
      return rcRunSum;
    case eoCOUNT:
      return rcCount;
    case eoMIN:
      return rcMin;
    case eoMAX:
      return rcMax;
    case eoAVG:
      return rcAvg;
    case eoSTDDEV:
      return rcStdDev;
    case eoLIST:
      return rcList;
    default:
      return rcNone;
  }
}

// Looks at the top node alone: SUM(Price) qualifies, SUM(Price) * 2 does not, since its top node
// is the multiplication. A null node gives false.
bool IsAggregateCallNode(const TCairnExprToken* Node) {
  return Node && Node->TokenType() == etFUNC && IsAggregateOperator(Node->TokenOperator());
}

}  // namespace

// ---- dispatch ----

void TCairnQueryManager::ParseQuery(TCairnQueryManager* CallingQuery) {
  if (FIsOpen) return;
  TCairnExprParser& P = Parser();
  FParentQuery = CallingQuery;
  // The statement itself has depth 0 and a nested query one more than its caller. The limit is
  // tested before a token is read, which bounds the recursion.
  FNestingDepth = CallingQuery ? CallingQuery->FNestingDepth + 1 : 0;
  if (FNestingDepth > TCairnExprParser::MaxNestingDepth)
    P.GeneralError(P.CurLine(), P.CurColumn(), "Sub-queries nested too deeply");

  // A leading parenthesis may enclose nothing but a SELECT. ParseSelect asks for the matching ")"
  // because of the flag set here.
  if (P.CheckToken('(')) {
    P.NextToken();
    FUsingParentheses = true;
    P.ErrorIfNotSymbol("SELECT");
  } else if (CallingQuery && !P.CheckTokenSymbol("SELECT")) {
    // A sub-select or merge member is a SELECT whatever it begins with.
    P.ExpectedExpressionError("SELECT", false);
  }
  // The marks are set after "(" has been skipped, so the statement's text starts at its keyword.
  // The expression mark lets the keywords read below be fetched as one string for the error
  // context.
  P.MarkStatement();
  P.MarkExpression();

  // The first keyword chooses the kind; the words after it are read as far as the kind needs.
  FQueryType = 0;
  // Reads one more token, which must be one of Words, and leaves the parser standing on it. The
  // view returned points to a string literal, so it outlives the list. Without a match the error
  // call throws, which is why no return follows it.
  auto After = [&](std::string_view Expected, std::initializer_list<std::string_view> Words) {
    P.NextToken();
    for (std::string_view Word : Words)
      if (P.CheckTokenSymbol(Word)) return Word;
    P.ExpectedExpressionError(Expected, false);
  };
  if (P.CheckTokenSymbol("SELECT")) {
    FQueryType = qtSelect;
  } else if (P.CheckTokenSymbol("INSERT")) {
    FQueryType = qtInsert;
  } else if (P.CheckTokenSymbol("UPDATE")) {
    FQueryType = qtUpdate;
  } else if (P.CheckTokenSymbol("DELETE")) {
    FQueryType = qtDelete;
  } else if (P.CheckTokenSymbol("CREATE")) {
    const std::string_view Word =
        After("TABLE, INDEX, UNIQUE, or NOCASE", {"TABLE", "INDEX", "UNIQUE", "NOCASE"});
    // For CREATE UNIQUE and CREATE NOCASE the dispatch stops at that word and leaves what follows
    // to ParseCreateIndex. CREATE UNIQUE gives qtCreateIndex with FUniqueIndex true and
    // FNoCaseIndex false.
    FQueryType = Word == "TABLE" ? qtCreateTable : qtCreateIndex;
    FUniqueIndex = Word == "UNIQUE";
    FNoCaseIndex = Word == "NOCASE";
  } else if (P.CheckTokenSymbol("DROP")) {
    FQueryType = After("TABLE or INDEX", {"TABLE", "INDEX"}) == "TABLE" ? qtDropTable : qtDropIndex;
  } else if (P.CheckTokenSymbol("START")) {
    After("TRANSACTION", {"TRANSACTION"});
    FQueryType = qtStartTransaction;
  } else if (P.CheckTokenSymbol("ROLLBACK")) {
    FQueryType = qtRollback;
  } else if (P.CheckTokenSymbol("COMMIT")) {
    FQueryType = qtCommit;
  } else {
    // Statements that need TABLE right after their first word. The kind is set once TABLE has been
    // found.
    static constexpr std::pair<std::string_view, TCairnQueryType> TableStatements[] = {
        {"ALTER", qtAlterTable},   {"EMPTY", qtEmptyTable},     {"OPTIMIZE", qtOptimizeTable},
        {"EXPORT", qtExportTable}, {"IMPORT", qtImportTable},   {"VERIFY", qtVerifyTable},
        {"REPAIR", qtRepairTable}, {"UPGRADE", qtUpgradeTable}, {"RENAME", qtRenameTable},
    };
    for (const auto& [Word, Kind] : TableStatements)
      if (P.CheckTokenSymbol(Word)) {
        After("TABLE", {"TABLE"});
        FQueryType = Kind;
        break;
      }
    if (FQueryType == 0) P.ExpectedExpressionError(FirstWords, false);
  }
  // Steps past the last keyword, so the method chosen below starts on the first token it has to
  // read itself.
  P.NextToken();
  // Set before the grammar is read, so that an error raised there can name the statement, for
  // instance "CREATE TABLE SQL statement".
  SetErrorContext(AnsiUpperCase(P.ExpressionAsString()) + " SQL statement");

  switch (FQueryType) {
    case qtSelect:
      ParseSelect();
      break;
    case qtInsert:
      ParseInsert();
      break;
    case qtUpdate:
      ParseUpdate();
      break;
    case qtDelete:
      ParseDelete();
      break;
    case qtCreateTable:
      ParseCreateTable();
      break;
    case qtAlterTable:
      ParseAlterTable();
      break;
    case qtEmptyTable:
    case qtVerifyTable:
    case qtUpgradeTable:
    case qtDropTable:
      ParseTableStatement();
      break;
    case qtOptimizeTable:
      ParseOptimizeTable();
      break;
    case qtExportTable:
      ParseExportTable();
      break;
    case qtImportTable:
      ParseImportTable();
      break;
    case qtRepairTable:
      ParseRepairTable();
      break;
    case qtRenameTable:
      ParseRenameTable();
      break;
    case qtCreateIndex:
      ParseCreateIndex();
      break;
    case qtDropIndex:
      ParseDropIndex();
      break;
    case qtStartTransaction:
      ParseStartTransaction();
      break;
    case qtRollback:
      ParseRollback();
      break;
    case qtCommit:
      ParseCommit();
      break;
    default:
      break;
  }
  // Taken after parsing, because ParseEncryptedClause records where a password stands while it
  // reads the clause, and the masking depends on those places.
  FStatementText = MaskedStatementText();
}

// Accepts ";" or the end of the text. Anything else is an error, so a misplaced or misspelt clause
// is reported rather than ignored.
void TCairnQueryManager::ParseEndOfStatement() {
  TCairnExprParser& P = Parser();
  if (P.CheckToken(';')) {
    // The ";" closes this statement; what follows it is the next statement's, not read here.
    P.EndTextAtToken();
    return;
  }
  if (!P.CheckToken(tkEndOfText)) P.ExpectedExpressionError("end of statement", false);
}

// ---- names ----

std::string TCairnQueryManager::ParseTableName() {
  // Reads "Orders" or "Sales\Orders". At most one backslash is taken, and the parts come back as
  // one string; for a result table SplitTableName divides it again at preparation.
  TCairnExprParser& P = Parser();
  std::string Name = ParseName("table name");
  if (P.CheckToken('\\')) {
    P.NextToken();
    Name += "\\" + ParseName("table name");
  }
  return Name;
}

// Has to run while the parser stands on the table's first token, since line and column are taken
// from it for later messages. FOutputOrder counts from 1. The reference returned stays valid as
// the list grows, because the list holds pointers.
TCairnSourceTable& TCairnQueryManager::NewSourceTable() {
  TCairnExprParser& P = Parser();
  auto Table = std::make_unique<TCairnSourceTable>(*this);
  Table->FOutputOrder = uint16_t(FSourceTables.size() + 1);
  Table->FLine = P.CurLine();
  Table->FColumn = P.CurColumn();
  FSourceTables.push_back(std::move(Table));
  return *FSourceTables.back();
}

// Without AS a word counts as the name unless it is in StopWords. After AS the list is not
// consulted, so "Orders AS Left" names the table Left. nullopt means that no name was written.
// With MustEqual the name has to repeat the given one, ignoring case.
std::optional<std::string> TCairnQueryManager::ParseCorrelationName(std::string_view StopWords,
                                                                    const std::string* MustEqual) {
  TCairnExprParser& P = Parser();
  if (SkipSymbol("AS")) {
    if (!P.TokenIsSymbol()) P.ExpectedExpressionError("table correlation name", false);
  } else {
    if (!P.TokenIsSymbol() || AtAnyOf(StopWords)) return std::nullopt;
  }
  std::string Name = P.TokenAsString();
  if (MustEqual && CompareTextNoCase(Name, *MustEqual) != 0)
    P.ExpectedExpressionError("UPDATE table correlation name", false);
  P.NextToken();
  return Name;
}

TCairnSourceTable& TCairnQueryManager::ParseSourceTable(std::string_view StopWords) {
  TCairnSourceTable& Table = NewSourceTable();
  Table.SetTableName(ParseTableName());
  if (std::optional<std::string> Alias = ParseCorrelationName(StopWords))
    Table.SetAliasName(*Alias);
  if (SkipSymbol("EXCLUSIVE")) Table.FExclusive = true;
  // Needs the correlation name to be settled: "Orders A, Orders B" passes, "Orders A, Items a"
  // does not.
  CheckDuplicateCorrelationName(Table);
  return Table;
}

// The error points at the other table in the list, the one that had the name first, and not at
// Table.
void TCairnQueryManager::CheckDuplicateCorrelationName(const TCairnSourceTable& Table) {
  for (const auto& Other : FSourceTables)
    if (Other.get() != &Table && CompareTextNoCase(Other->AliasName(), Table.AliasName()) == 0)
      Parser().GeneralError(Other->FLine, Other->FColumn,
                            "Duplicate table or table correlation name " + Table.AliasName());
}

// A comma makes the statement a joined one just as JOIN does, which rules out a live result. In
// "A, (B JOIN C ON x)" the second round counts one "(" and hands it to ParseJoins to be closed.
void TCairnQueryManager::ParseFromItems(std::string_view StopWords) {
  for (;;) {
    const int32_t Open = SkipOpenParentheses();
    ParseSourceTable(StopWords);
    ParseJoins(Open);
    if (!Parser().SkipToken(',')) break;
    FJoinedResult = true;
  }
}

int32_t TCairnQueryManager::SkipOpenParentheses() {
  int32_t Count = 0;
  while (Parser().SkipToken('(')) ++Count;
  return Count;
}

// For "((A JOIN B ON x) JOIN C ON y)" the count starts at 2, falls to 1 after x and to 0 after y.
// What follows JOIN is a single table, read without parentheses of its own.
void TCairnQueryManager::ParseJoins(int32_t OpenParentheses) {
  TCairnExprParser& P = Parser();
  // Full outer joins are not supported.
  if (P.CheckTokenSymbol("FULL")) P.InvalidExpressionError(false);
  while (AtAnyOf("JOIN INNER LEFT RIGHT")) {
    TCairnJoinType JoinType = jtInner;
    if (SkipSymbol("INNER")) {
      ErrorIfNotSkipSymbol("JOIN");
    } else if (P.CheckTokenSymbol("LEFT") || P.CheckTokenSymbol("RIGHT")) {
      // The side is read off the current token, so this has to come before NextToken.
      JoinType = P.CheckTokenSymbol("LEFT") ? jtLeftOuter : jtRightOuter;
      P.NextToken();
      SkipSymbol("OUTER");
      ErrorIfNotSkipSymbol("JOIN");
    } else {
      P.NextToken();
    }
    FJoinedResult = true;
    TCairnSourceTable& Target = ParseSourceTable(JoinTableStopWords);
    ErrorIfNotSkipSymbol("ON");
    TCairnExprTree Condition = ParseJoinCondition();
    // The condition is kept apart from the tables until preparation turns it into a join. Target
    // stays valid meanwhile, since FSourceTables owns it through a pointer.
    FJoinExpressions.push_back(
        std::make_unique<TCairnJoinExpression>(*this, JoinType, std::move(Condition), &Target));
    while (OpenParentheses > 0 && P.SkipToken(')')) --OpenParentheses;
  }
  // Parentheses opened before a table close after it too, joined or not: an unbalanced FROM
  // item is refused rather than read as far as it goes.
  while (OpenParentheses > 0 && P.SkipToken(')')) --OpenParentheses;
  // FULL can also follow a finished join. The loop's word list does not include it, so the test is
  // made again here.
  if (P.CheckTokenSymbol("FULL")) P.InvalidExpressionError(false);
  if (OpenParentheses > 0) P.ExpectedExpressionError(")", false);
}

TCairnExprTree TCairnQueryManager::ParseJoinCondition() {
  return TCairnExprTree(Parser().ParseExpression1(JoinOptions));
}

// ---- SELECT ----

void TCairnQueryManager::ParseSelect() {
  TCairnExprParser& P = Parser();
  // "@@IDENTITY" is read as two "@" tokens and a word. It takes the place of the select list, and
  // no FROM or later clause is read.
  if (P.CheckToken('@')) {
    P.NextToken();
    P.ErrorIfNotSkipToken('@');
    ErrorIfNotSkipSymbol("IDENTITY");
    FIdentityOnly = true;
    if (!FParentQuery) ParseEndOfStatement();
    return;
  }
  SkipSymbol("ALL");
  if (SkipSymbol("DISTINCT")) FDistinctResult = true;

  do {
    FResultFields.push_back(std::make_unique<TCairnResultField>(*this));
    ParseSelectItem(*FResultFields.back());
  } while (P.SkipToken(','));
  // True for "SELECT * FROM T", but not for "SELECT *, A FROM T", nor for "SELECT COUNT(*) FROM
  // T", whose item gets no field name.
  FSelectAllColumns = FResultFields.size() == 1 && FResultFields.front()->FieldName() == "*";

  ParseIntoClause();
  ErrorIfNotSkipSymbol("FROM");
  ParseFromItems(FSubSelectType == stInsertSelect ? InsertSelectTableStopWords
                                                  : SelectTableStopWords);

  ParseWhereClause();
  ParseGroupByClause();
  ParseHavingClause();
  // A merge member leaves ORDER BY unread, since it orders the merged rows. ParseMergeQueries of
  // the leading SELECT reads it after the last member.
  if (!IsMergeMember()) ParseOrderByClause();
  ParseSelectOptions();
  // Closed before the merge words are looked for, so that "(SELECT ...) UNION (SELECT ...)" can be
  // read with each SELECT in its own parentheses.
  if (FUsingParentheses) P.ErrorIfNotSkipToken(')');
  if (!IsMergeMember()) {
    // An ORDER BY closes the SELECT to merging: a UNION after it is not read here, and
    // ParseEndOfStatement refuses it at the top level. A nested SELECT leaves the token after it
    // to its caller.
    if (!FOrderedResult) ParseMergeQueries();
    if (FSubSelectType == stNone) ParseEndOfStatement();
  }
  // A sub-select without an order of its own is ordered by its first column.
  if (FSubSelectType == stSubSelect && !FOrderedResult) AddAutomaticOrderBy();
}

void TCairnQueryManager::ParseSelectItem(TCairnResultField& Item) {
  TCairnExprParser& P = Parser();
  P.MarkExpression();
  Item.FExpressionTokens.reset(P.ParseExpression1(SelectItemOptions));
  Item.FExpressionLiteral = P.ExpressionAsString();

  const bool As = SkipSymbol("AS");
  // AS may be left out, as in "SELECT Price P FROM T". INTO and FROM are excepted because they
  // start the next clause.
  if (As || (P.TokenIsSymbol() && !P.CheckTokenSymbol("INTO") && !P.CheckTokenSymbol("FROM"))) {
    P.MarkExpression();
    Item.FResultExpressionTokens.reset(P.ParseExpression8(QualifierOnly));
    Item.FResultExpressionLiteral = P.ExpressionAsString();
    Verifier().CheckFieldTokenType(Item.FResultExpressionTokens.get());
    Item.FResultName = Item.FResultExpressionTokens->FieldName();
    // Tells SetupAggregateColumn to keep the written name instead of clearing it for a derived
    // one.
    Item.FAutoResultName = false;
  }

  // Price is a plain column, SUM(Price) an aggregate column, SUM(Price) * 2 an expression with an
  // aggregate inside and Price * 2 an ordinary expression. SUM(Price) contains an aggregate too,
  // so the direct call has to be tested before the general case.
  const TCairnExprToken* Node = Item.FExpressionTokens.get();
  if (Node->TokenType() == etFIELD) {
    Item.FIsExpression = false;
    Item.FAliasName = Node->SourceAlias();
    Item.SetFieldName(Node->FieldName());
  } else if (IsAggregateCallNode(Node)) {
    SetupAggregateColumn(Item);
  } else if (ExprContainsAggregate(Node)) {
    // Its aggregates become hidden items of their own when the statement is prepared.
    Item.FIsExpression = true;
    Item.FIsAggregateExpression = true;
    FHasExpressions = true;
    FHasAggregateCalcs = true;
  } else {
    Item.FIsExpression = true;
    FHasExpressions = true;
  }
}

// Expects the result name to have been read already, since it tests FAutoResultName. An aggregate
// within an aggregate, as in SUM(MAX(Price)), is refused.
void TCairnQueryManager::SetupAggregateColumn(TCairnResultField& Item) {
  const TCairnExprToken* Call = Item.FExpressionTokens.get();
  for (const TCairnExprToken* Argument : Call->ArgumentExpTokens())
    if (ExprContainsAggregate(Argument))
      Verifier().GeneralError(Argument, "Invalid nesting of aggregate functions");
  Item.FCalculationType = CalculationOf(Call->TokenOperator());
  switch (Item.FCalculationType) {
    case rcRunSum:
      FHasRunSums = true;
      break;
    case rcAvg:
      FHasAvgs = true;
      break;
    case rcStdDev:
      FHasStdDevs = true;
      break;
    case rcList:
      // A separator written as a string constant is known now; any other expression is
      // evaluated when the statement is prepared.
      if (const TCairnExprToken* Separator = Call->GetArgumentExpToken(1);
          Separator && Separator->TokenType() == etCONST && Separator->DataType() == dtString)
        Item.FListSeparator = Separator->StringValue();
      break;
    default:
      break;
  }
  const TCairnExprToken* Argument = Call->GetArgumentExpToken(0);
  if (Item.FCalculationType == rcCount && Argument && Argument->TokenType() == etFIELD &&
      Argument->FieldName() == "*") {
    Item.FCountAll = true;
  } else if (Argument && Argument->TokenType() == etFIELD) {
    // Named after its column; the result name is derived when the columns are resolved.
    Item.FAliasName = Argument->SourceAlias();
    Item.SetFieldName(Argument->FieldName());
    if (Item.FAutoResultName) Item.FResultName.clear();
  } else {
    // SUM(Price * 2) ends up here, as does a call without arguments: there is no single column to
    // name the item after.
    Item.FIsExpression = true;
    FHasExpressions = true;
  }
}

void TCairnQueryManager::ParseIntoClause() {
  TCairnExprParser& P = Parser();
  if (!P.CheckTokenSymbol("INTO")) return;
  // Only the statement itself may name a result table.
  if (FParentQuery) P.InvalidExpressionError(false);
  P.NextToken();
  FResultTableName = ParseTableName();
  // The rows go to a table of their own, so a live result is ruled out.
  FWantLiveResult = false;
}

void TCairnQueryManager::ParseWhereClause() {
  if (!SkipSymbol("WHERE")) return;
  FHasWhereExpression = true;
  FWhereExpressionTokens.reset(Parser().ParseExpression1(ConditionOptions));
}

void TCairnQueryManager::ParseGroupByClause() {
  if (!SkipSymbol("GROUP")) return;
  ErrorIfNotSkipSymbol("BY");
  FGroupedResult = true;
  do {
    FGroupByFields.push_back(std::make_unique<TCairnGroupByField>(*this));
    ParseGroupByItem(*FGroupByFields.back());
  } while (Parser().SkipToken(','));
}

void TCairnQueryManager::ParseGroupByItem(TCairnGroupByField& Item) {
  TCairnExprParser& P = Parser();
  P.MarkExpression();
  Item.FFieldNum = ParseColumnOrPosition(Item.FExpressionTokens, Item.FAliasName, Item.FFieldName);
  Item.FExpressionLiteral = P.ExpressionAsString();
}

// Accepted here with or without GROUP BY; PrepareSelect reports a HAVING that has no grouping.
void TCairnQueryManager::ParseHavingClause() {
  if (!SkipSymbol("HAVING")) return;
  FHasHavingExpression = true;
  FHavingResult = true;
  FHavingExpressionTokens.reset(Parser().ParseExpression1(HavingOptions));
}

// NOCASE is written once, after the last item, and applies to the whole order, as in "ORDER BY
// Name DESC, City NOCASE".
void TCairnQueryManager::ParseOrderByClause() {
  if (!SkipSymbol("ORDER")) return;
  ErrorIfNotSkipSymbol("BY");
  FOrderedResult = true;
  do {
    FOrderByFields.push_back(std::make_unique<TCairnOrderByField>(*this));
    ParseOrderByItem(*FOrderByFields.back());
  } while (Parser().SkipToken(','));
  if (SkipSymbol("NOCASE")) FOrderByCaseInsensitive = true;
}

void TCairnQueryManager::ParseOrderByItem(TCairnOrderByField& Item) {
  TCairnExprParser& P = Parser();
  P.MarkExpression();
  Item.FFieldNum = ParseColumnOrPosition(Item.FExpressionTokens, Item.FAliasName, Item.FFieldName);
  // Taken before the direction is read, so the text kept is "Name" and not "Name DESC".
  Item.FExpressionLiteral = P.ExpressionAsString();
  Item.FDescending = ParseDirection();
}

// Returns the position for a number and 0 for a name, whose parts go to AliasName and FieldName.
// "ORDER BY 2" gives 2; "ORDER BY O.Name" gives 0 with "O" and "Name", until ResolveSortItem finds
// the column. 70000 gives 0 as well, but its node is a constant, and that tells the two apart.
uint16_t TCairnQueryManager::ParseColumnOrPosition(TCairnExprTree& Node, std::string& AliasName,
                                                   std::string& FieldName) {
  TCairnExprVerifier& V = Verifier();
  Node.reset(Parser().ParseExpression8(QualifierOnly));
  V.CheckFieldConstantTokenType(Node.get());
  if (Node->TokenType() == etFIELD) {
    AliasName = Node->SourceAlias();
    FieldName = Node->FieldName();
    return 0;
  }
  V.CheckTypes(Node.get(), MakeTypeSet({dtSmallInt, dtInteger, dtWord, dtLargeInt}),
               MakeTypeSet({subNone, subAutoInc}), false);
  const int64_t Position = Node->DataType() == dtLargeInt ? Node->Int64Value() : Node->Int32Value();
  // A number that cannot be a position stays out of range (0) for preparation to report.
  return Position >= 1 && Position <= UINT16_MAX ? uint16_t(Position) : 0;
}

// Adds what a written "ORDER BY 1" would add. FAutoOrderedResult lets FindOrderByIndex be less
// strict about the direction of an index.
void TCairnQueryManager::AddAutomaticOrderBy() {
  TCairnExprParser& P = Parser();
  FOrderedResult = true;
  FAutoOrderedResult = true;
  FOrderByCaseInsensitive = false;
  auto Item = std::make_unique<TCairnOrderByField>(*this);
  // Filled in as for a written 1, because ResolveSortItem recognises a position by its etCONST
  // node. The current token lends its line and column for messages.
  TCairnExprTree One(new TCairnExprToken);
  One->SetTokenType(etCONST);
  One->SetTokenLiteral("1");
  One->SetDataType(dtInteger);
  One->SetInt32Value(1);
  One->SetLine(P.CurLine());
  One->SetColumn(P.CurColumn());
  One->SetSourceObject(this);
  Item->FExpressionTokens = std::move(One);
  Item->FExpressionLiteral = "1";
  Item->FFieldNum = 1;
  FOrderByFields.push_back(std::move(Item));
}

// Each option may be left out, but the order is fixed: a TOP written after LOCALE is not read
// here.
void TCairnQueryManager::ParseSelectOptions() {
  ParseTopClause();
  ParseLocaleClause();
  ParseEncryptedClause();
  ParseNoJoinOptimize();
  ParseJoinOptimizeCosts();
  ParseNoWhereJoins();
}

// A negative FTopRows stands for no TOP, so TOP 0 is a real limit.
void TCairnQueryManager::ParseTopClause() {
  if (SkipSymbol("TOP")) FTopRows = int32_t(ParseInteger(0, INT32_MAX));
}

void TCairnQueryManager::ParseLocaleClause() {
  TCairnExprParser& P = Parser();
  if (!SkipSymbol("LOCALE")) return;
  if (SkipSymbol("CODE")) {
    int64_t Code = -1;
    if (P.CheckToken(tkInteger)) {
      const std::string Text = P.TokenLiteralString();
      // UINT32_MAX is 4294967295, ten digits, so longer text cannot be a code and is not
      // converted, which keeps stoll from overflowing. 4294967296 passes this test and fails the
      // range test below.
      if (Text.size() <= 10) Code = std::stoll(Text);
    }
    if (Code < 0 || Code > UINT32_MAX || !TCairnLocaleList::IsValidLocale(uint32_t(Code)))
      P.ExpectedExpressionError("locale code", false);
    FLocaleID = uint32_t(Code);
    P.NextToken();
  } else {
    const TCairnLocaleList& Locales = GetEngineManager().Locales();
    if (!P.TokenIsSymbol() || !Locales.IsValidLocaleConstant(P.TokenAsString()))
      P.ExpectedExpressionError("locale constant", false);
    FLocaleID = Locales.ConvertLocaleConstantToID(P.TokenAsString());
    P.NextToken();
  }
  // Keeps OpenQueryTables from replacing the locale with that of the first table.
  FLocaleIDSet = true;
}

void TCairnQueryManager::ParseEncryptedClause() {
  TCairnExprParser& P = Parser();
  if (!SkipSymbol("ENCRYPTED")) return;
  ErrorIfNotSkipSymbol("WITH");
  if (!P.TokenIsString()) P.ExpectedExpressionError("String", false);
  // A requested encryption never silently does not happen.
  if (P.TokenAsString().empty()) P.ExpectedExpressionError("encryption password", false);
  FEncryptionPassword = P.TokenAsString();
  FEncrypted = true;
  // Records that the clause was written, which ALTER TABLE needs in order to tell a request from
  // the table's present state.
  FEncryptedSet = true;
  // The length is that of the literal as written, so it is read before NextToken replaces the
  // token. With the mark at 0, 40 characters read and a literal of 8, the range recorded is (32,
  // 8).
  const size_t Length = P.TokenLiteralString().size();
  P.NextToken();
  const size_t End = P.StatementMark() + P.StatementAsString().size();
  TopQuery().FSecretRanges.emplace_back(End - Length, Length);
}

void TCairnQueryManager::ParseNoJoinOptimize() {
  if (SkipSymbol("NOJOINOPTIMIZE")) FNoJoinOptimizations = true;
}

void TCairnQueryManager::ParseJoinOptimizeCosts() {
  if (SkipSymbol("JOINOPTIMIZECOSTS")) FJoinOptimizeCosts = true;
}

void TCairnQueryManager::ParseNoWhereJoins() {
  if (SkipSymbol("NOWHEREJOINS")) FNoWhereJoins = true;
}

void TCairnQueryManager::ParseMergeQueries() {
  TCairnExprParser& P = Parser();
  bool Merged = false;
  // Members do not look for merge words themselves, so this loop gathers them in one flat list: "A
  // UNION B EXCEPT C" gives A two members.
  for (;;) {
    TCairnMergeType Type;
    if (P.CheckTokenSymbol("UNION"))
      Type = mtUnion;
    else if (P.CheckTokenSymbol("INTERSECT"))
      Type = mtIntersect;
    else if (P.CheckTokenSymbol("EXCEPT"))
      Type = mtExcept;
    else
      break;
    P.NextToken();
    // The ALL kinds follow their plain kind.
    if (SkipSymbol("ALL"))
      Type = TCairnMergeType(Type + 1);
    else
      SkipSymbol("DISTINCT");
    TCairnQueryManager& Member = NewNestedQuery(true);
    Member.FMergeType = Type;
    ParseNested(Member, true);
    Merged = true;
  }
  // Without a member, ParseSelect has read ORDER BY and the options already; going on would accept
  // them a second time.
  if (!Merged) return;
  // The last member read a TOP written after it; it limits the merged result.
  TCairnQueryManager& Last = *FMergeQueries.back();
  // In "SELECT ... UNION SELECT ... TOP 10" the member gives up its 10, goes back to -1, and the
  // leading SELECT takes the limit. A TOP after the merged ORDER BY is read below and replaces it.
  if (Last.FTopRows >= 0) FTopRows = std::exchange(Last.FTopRows, -1);
  ParseOrderByClause();
  ParseSelectOptions();
}

}  // namespace cairn

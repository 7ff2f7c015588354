/*
 * Feeds statement texts to the query parser and compares what comes back: the fields of the query
 * manager for texts that parse, and the message, line and column for texts that do not. A
 * TTestStatement holds the parser, the parameters and the latest query; its Parse hands back the
 * query manager, so the checks on one text stand before the next Parse on the same object. Broken
 * texts go in tables to ExpectErrors, or singly through ParseError where the start position or the
 * error code matters. The cases run from the choice of statement kind, through positions, to the
 * clauses of SELECT, its merged and nested queries and the nesting limits.
 */
#include <gtest/gtest.h>

#include "engine/sql/query_manager.h"
#include "tests/engine/sql/sql_error_cases.h"

using namespace cairn;
using namespace cairn::testing;

// ---- dispatch ----

TEST(SQLDispatch, LeadingKeywordsChooseTheKind) {
  // Mixed spellings such as "Update t Set" show that keywords match in any case, and a leading
  // parenthesis must still give qtSelect. For CREATE the second word does not settle the kind:
  // UNIQUE or NOCASE may stand between it and INDEX.
  const std::pair<const char*, uint8_t> Cases[] = {
      {"SELECT a FROM t", qtSelect},
      {"select a from t", qtSelect},
      {"(SELECT a FROM t)", qtSelect},
      {"INSERT INTO t VALUES (1)", qtInsert},
      {"Update t Set a = 1", qtUpdate},
      {"DELETE FROM t", qtDelete},
      {"CREATE TABLE t (a INTEGER)", qtCreateTable},
      {"ALTER TABLE t ADD b INTEGER", qtAlterTable},
      {"EMPTY TABLE t", qtEmptyTable},
      {"OPTIMIZE TABLE t", qtOptimizeTable},
      {"EXPORT TABLE t TO x", qtExportTable},
      {"IMPORT TABLE t FROM x", qtImportTable},
      {"VERIFY TABLE t", qtVerifyTable},
      {"REPAIR TABLE t", qtRepairTable},
      {"UPGRADE TABLE t", qtUpgradeTable},
      {"DROP TABLE t", qtDropTable},
      {"RENAME TABLE t TO u", qtRenameTable},
      {"CREATE INDEX i ON t (a)", qtCreateIndex},
      {"create unique index i on t (a)", qtCreateIndex},
      {"CREATE NOCASE INDEX i ON t (a)", qtCreateIndex},
      {"DROP INDEX t.i", qtDropIndex},
      {"START TRANSACTION", qtStartTransaction},
      {"ROLLBACK", qtRollback},
      {"COMMIT", qtCommit},
  };
  // Each row gets its own Statement, so nothing set by one text can satisfy the checks of the
  // next. The text is streamed into the message because the failing line is the same for all rows.
  for (const auto& [Text, Kind] : Cases) {
    TTestStatement Statement;
    EXPECT_NO_THROW(Statement.Parse(Text)) << Text;
    EXPECT_EQ(Statement.Query->QueryType(), Kind) << Text;
  }
}

// UNIQUE and NOCASE are recorded twice, on the query and on the index entry it creates, and both
// places have to agree whichever word comes first.
TEST(SQLDispatch, UniqueAndNocaseInEitherOrderSetBothFlags) {
  for (const char* Text :
       {"CREATE UNIQUE NOCASE INDEX i ON t (a)", "CREATE NOCASE UNIQUE INDEX i ON t (a)"}) {
    TTestStatement Statement;
    const TCairnQueryManager& Q = Statement.Parse(Text);
    EXPECT_TRUE(Q.FUniqueIndex) << Text;
    EXPECT_TRUE(Q.FNoCaseIndex) << Text;
    // ASSERT, not EXPECT: the next lines read element 0, which must not happen on an empty list.
    ASSERT_EQ(Q.FCreateIndexes.size(), 1u);
    EXPECT_TRUE(Q.FCreateIndexes[0]->FUnique) << Text;
    EXPECT_TRUE(Q.FCreateIndexes[0]->FCaseInsensitive) << Text;
    EXPECT_EQ(Q.FCreateIndexes[0]->FIndexName, "i");
  }
  // The counterpart with UNIQUE alone: it must set its own flag and leave the case-insensitive one
  // unset in both places.
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse("CREATE UNIQUE INDEX i ON t (a)");
  EXPECT_TRUE(Q.FCreateIndexes[0]->FUnique);
  EXPECT_FALSE(Q.FCreateIndexes[0]->FCaseInsensitive);
  EXPECT_FALSE(Q.FNoCaseIndex);
}

TEST(SQLDispatch, WrongLeadingWords) {
  // The list of leading keywords is part of three messages. A new leading keyword, or a change in
  // their order, has to be followed here.
  const std::string First =
      "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
      "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";
  const std::string Bad = "Expected " + First + " but instead found SELEC in SQL statement";
  // A bracketed word is a name, not a keyword, so [SELECT] cannot open a statement, and the
  // message shows it with its brackets.
  const std::string Bracketed =
      "Expected " + First + " but instead found [SELECT] in SQL statement";
  // Messages come in two forms: "Missing" when the text ends where something is required,
  // "Expected ... but instead found" when another token stands there. A text holding just blanks
  // and a comment counts as ended.
  const std::string Empty = "Missing " + First + " in SQL statement";
  const TErrorCase Cases[] = {
      {"SELEC a FROM t", Bad.c_str(), 1, 1},
      {"[SELECT] a FROM t", Bracketed.c_str(), 1, 1},
      {"  -- nothing\n  ", Empty.c_str(), 2, 3},
      {"CREATE VIEW v",
       "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 1, 8},
      {"DROP VIEW v", "Expected TABLE or INDEX but instead found VIEW in SQL statement", 1, 6},
      {"START WORK", "Expected TRANSACTION but instead found WORK in SQL statement", 1, 7},
      {"ALTER INDEX i", "Expected TABLE but instead found INDEX in SQL statement", 1, 7},
      {"EMPTY t", "Expected TABLE but instead found t in SQL statement", 1, 7},
      {"OPTIMIZE", "Missing TABLE in SQL statement", 1, 9},
      {"EXPORT INDEX", "Expected TABLE but instead found INDEX in SQL statement", 1, 8},
      {"IMPORT x", "Expected TABLE but instead found x in SQL statement", 1, 8},
      {"VERIFY x", "Expected TABLE but instead found x in SQL statement", 1, 8},
      {"REPAIR x", "Expected TABLE but instead found x in SQL statement", 1, 8},
      {"UPGRADE x", "Expected TABLE but instead found x in SQL statement", 1, 9},
      {"RENAME x", "Expected TABLE but instead found x in SQL statement", 1, 8},
      {"(INSERT INTO t", "Expected SELECT but instead found INSERT in SQL statement", 1, 2},
      {"CREATE NOCASE i ON t (a)",
       "Expected INDEX but instead found i in CREATE NOCASE SQL statement", 1, 15},
  };
  ExpectErrors(Cases);
}

TEST(SQLDispatch, ContextIsTheLeadingKeywordsAsWritten) {
  // The context is the source text of the leading keywords in upper case, with blanks kept and
  // line breaks dropped: "drop   table" keeps its three blanks, while Create and Index on two
  // lines run together as CREATEINDEX. Words after the leading keywords, such as WITH, are not
  // part of it.
  const TErrorCase Cases[] = {
      {"drop   table", "Missing table name in DROP   TABLE SQL statement", 1, 13},
      {"Create\r\nIndex", "Missing index name in CREATEINDEX SQL statement", 2, 6},
      {"start transaction with", "Missing table name in START TRANSACTION SQL statement", 1, 23},
      {"rollback 5", "Expected end of statement but instead found 5 in ROLLBACK SQL statement", 1,
       10},
  };
  ExpectErrors(Cases);
}

// ---- positions and the end of a statement ----

TEST(SQLPositions, ErrorsCountLinesFromTheOffset) {
  const std::string Text = "SELECT a\r\n  FROM t\nWHERE x = = 1";
  TSQLError E = ParseError(Text, 1, 1);
  EXPECT_EQ(E.Message, "Expected expression but instead found = in SELECT SQL statement");
  EXPECT_EQ(E.Line, 3);
  EXPECT_EQ(E.Column, 11);
  // A statement that starts on line 5, column 10 of its script: only its first line is shifted.
  E = ParseError(Text, 5, 10);
  EXPECT_EQ(E.Line, 7);
  EXPECT_EQ(E.Column, 11);
  // Here the error is on the first line, so the column moves too. The text has 21 characters, its
  // end is column 22, and 22 + 10 - 1 = 31.
  E = ParseError("SELECT a FROM t WHERE", 5, 10);
  EXPECT_EQ(E.Message, "Missing expression in SELECT SQL statement");
  EXPECT_EQ(E.Line, 5);
  EXPECT_EQ(E.Column, 31);
}

TEST(SQLPositions, TextAfterTheSemicolonIsNotRead) {
  // An unclosed literal, an unclosed comment and stray brackets follow the semicolon. They would
  // be errors if they were read, so parsing without a throw shows that scanning stops there.
  for (const char* Text : {"SELECT a FROM t; 'not closed", "SELECT a FROM t; /* not closed",
                           "SELECT a FROM t;\n]]] ) garbage"}) {
    TTestStatement Statement;
    EXPECT_NO_THROW(Statement.Parse(Text)) << Text;
    // The semicolon itself belongs to the statement's text; nothing after it does.
    EXPECT_EQ(Statement.Query->StatementText(), "SELECT a FROM t;");
    EXPECT_EQ(Statement.Parser->Token(), tkEndOfText);
    // Asking for a further token must stay at the end of the text and not step over the semicolon.
    EXPECT_EQ(Statement.Parser->NextToken(), tkEndOfText) << Text;
  }
  TTestStatement Statement;
  Statement.Parse("  SELECT a\r\n FROM t  -- done\n");
  // Leading blanks and the trailing comment are cut off, while the line break inside the statement
  // is kept as written.
  EXPECT_EQ(Statement.Query->StatementText(), "SELECT a\r\n FROM t");
  // A zero byte ends the text.
  Statement.Parse(std::string_view("SELECT a FROM t\0 WHERE", 22));
  // The length is passed explicitly: 15 characters, the zero byte and 6 more make 22. A plain char
  // pointer would end at the zero, and the parser would never meet it.
  EXPECT_EQ(Statement.Query->StatementText(), "SELECT a FROM t");
}

// ---- SELECT ----

TEST(SQLSelect, SelectItems) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "SELECT Name, t.Id AS Key, COUNT(*), SUM(Amount), AVG(t.x) Mean, STDDEV(x), RUNSUM(x),\r\n"
      " UPPER(Name), SUM(a) / COUNT(a), LIST(Name, ';'), MAX(a + 1), * FROM t");
  // The star counts as an item of its own beside the other eleven. The indexes below follow the
  // order of the select list.
  ASSERT_EQ(Q.FResultFields.size(), 12u);
  const auto& F = Q.FResultFields;
  EXPECT_EQ(F[0]->FieldName(), "Name");
  EXPECT_EQ(F[0]->FResultName, "Name");
  // Without AS the result name is taken over from the column, and the flag records that it was not
  // written by the user. For t.Id AS Key below the flag is false.
  EXPECT_TRUE(F[0]->FAutoResultName);
  EXPECT_FALSE(F[0]->FIsExpression);
  EXPECT_EQ(F[1]->FAliasName, "t");
  EXPECT_EQ(F[1]->FieldName(), "Id");
  EXPECT_EQ(F[1]->FResultName, "Key");
  EXPECT_FALSE(F[1]->FAutoResultName);
  EXPECT_EQ(F[1]->FExpressionLiteral, "t.Id");
  // The result expression refers to the column by its result name Key, while FExpressionLiteral
  // keeps the source text t.Id.
  ASSERT_NE(F[1]->FResultExpressionTokens, nullptr);
  EXPECT_EQ(F[1]->FResultExpressionTokens->FieldName(), "Key");
  EXPECT_EQ(F[2]->FCalculationType, rcCount);
  EXPECT_TRUE(F[2]->FCountAll);
  EXPECT_EQ(F[3]->FCalculationType, rcSum);
  EXPECT_EQ(F[3]->FieldName(), "Amount");
  EXPECT_EQ(F[3]->FResultName, "");  // derived when the columns are resolved
  EXPECT_EQ(F[4]->FCalculationType, rcAvg);
  EXPECT_EQ(F[4]->FAliasName, "t");
  EXPECT_EQ(F[4]->FResultName, "Mean");
  EXPECT_EQ(F[5]->FCalculationType, rcStdDev);
  EXPECT_EQ(F[6]->FCalculationType, rcRunSum);
  // A plain function call is an expression but no aggregate one. SUM(a) / COUNT(a) is both, as it
  // computes on finished aggregates.
  EXPECT_TRUE(F[7]->FIsExpression);
  EXPECT_FALSE(F[7]->FIsAggregateExpression);
  EXPECT_TRUE(F[8]->FIsExpression);
  EXPECT_TRUE(F[8]->FIsAggregateExpression);
  EXPECT_EQ(F[8]->FExpressionLiteral, "SUM(a) / COUNT(a)");
  EXPECT_EQ(F[9]->FCalculationType, rcList);
  EXPECT_EQ(F[9]->FListSeparator, ";");
  // MAX(a + 1) is an aggregate over an expression, so it carries a calculation type and the
  // expression flag together, unlike SUM(Amount), whose argument is a bare column.
  EXPECT_EQ(F[10]->FCalculationType, rcMax);
  EXPECT_TRUE(F[10]->FIsExpression);
  EXPECT_EQ(F[11]->FieldName(), "*");
  EXPECT_EQ(F[11]->FResultName, "");
  EXPECT_TRUE(Q.FHasAvgs && Q.FHasStdDevs && Q.FHasRunSums);
  EXPECT_TRUE(Q.FHasExpressions && Q.FHasAggregateCalcs);
  // A star among other items does not select all columns in this sense; the flag needs the star to
  // be the whole list, as in the next statement.
  EXPECT_FALSE(Q.FSelectAllColumns);

  Statement.Parse("SELECT * FROM t");
  EXPECT_TRUE(Statement.Query->FSelectAllColumns);
}

TEST(SQLSelect, SelectListErrors) {
  // Each column is that of the token at fault, not of the item around it: in SUM(COUNT(a)) it is
  // 12, where the inner COUNT starts. @@IDENTITY stands alone, so even a FROM after it is an
  // error.
  const TErrorCase Cases[] = {
      {"SELECT a AS 5 FROM t", "Expected column name but instead found 5 in SELECT SQL statement",
       1, 13},
      {"SELECT a, ? FROM t", "Invalid expression ? found in SELECT SQL statement", 1, 11},
      {"SELECT SUM(COUNT(a)) FROM t",
       "Invalid nesting of aggregate functions in SELECT SQL statement", 1, 12},
      {"SELECT a", "Missing FROM in SELECT SQL statement", 1, 9},
      {"SELECT a 5", "Expected FROM but instead found 5 in SELECT SQL statement", 1, 10},
      {"SELECT a;", "Expected FROM but instead found ; in SELECT SQL statement", 1, 9},
      {"SELECT @IDENTITY", "Expected @ but instead found IDENTITY in SELECT SQL statement", 1, 9},
      {"SELECT @@ID", "Expected IDENTITY but instead found ID in SELECT SQL statement", 1, 10},
      {"SELECT @@IDENTITY FROM t",
       "Expected end of statement but instead found FROM in SELECT SQL statement", 1, 19},
      {"(SELECT a FROM t", "Missing ) in SELECT SQL statement", 1, 17},
  };
  ExpectErrors(Cases);
  TTestStatement Statement;
  EXPECT_TRUE(Statement.Parse("select @@identity;").FIdentityOnly);
  // ALL before DISTINCT is accepted and does not cancel it.
  EXPECT_TRUE(Statement.Parse("SELECT ALL DISTINCT a FROM t").FDistinctResult);
  EXPECT_TRUE(Statement.Parse("(SELECT a FROM t)").FUsingParentheses);
}

TEST(SQLSelect, IntoNamesTheResultTableOfTheStatementOnly) {
  TTestStatement Statement;
  // The live result is asked for before parsing, so the false below can be laid to INTO and not to
  // an unset field.
  Statement.BeforeParse = [](TCairnQueryManager& Q) { Q.FWantLiveResult = true; };
  const TCairnQueryManager& Q = Statement.Parse("SELECT a INTO \"Memory\\Work\" FROM t");
  EXPECT_EQ(Q.FResultTableName, "Memory\\Work");
  EXPECT_FALSE(Q.FWantLiveResult);
  // INTO is refused at the keyword itself in a sub-select and in a merged member, where there is
  // no result table of the statement to name.
  const TErrorCase Cases[] = {
      {"SELECT a FROM t WHERE a IN (SELECT b INTO x FROM u)",
       "Invalid expression INTO found in SELECT SQL statement", 1, 38},
      {"SELECT a FROM t UNION SELECT b INTO x FROM u",
       "Invalid expression INTO found in SELECT SQL statement", 1, 32},
  };
  ExpectErrors(Cases);
}

TEST(SQLSelect, ClausesAndTheirItems) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "SELECT a, COUNT(*) FROM t WHERE a > ? AND b IN (1, 2) GROUP BY t.a, 2 "
      "HAVING COUNT(*) > 1 ORDER BY a DESC, t.b ASCENDING, 3 DESCENDING, c ASC NOCASE");
  EXPECT_TRUE(Q.FHasWhereExpression);
  ASSERT_NE(Q.FWhereExpressionTokens, nullptr);
  EXPECT_EQ(Statement.Parameters.size(), 1u);
  EXPECT_TRUE(Q.FGroupedResult);
  ASSERT_EQ(Q.FGroupByFields.size(), 2u);
  EXPECT_EQ(Q.FGroupByFields[0]->FAliasName, "t");
  EXPECT_EQ(Q.FGroupByFields[0]->FFieldName, "a");
  // An item given by name has position 0, and an item given by number has its 1-based place in the
  // select list. Zero is therefore never a valid place, and the 70000 below falls back to it.
  EXPECT_EQ(Q.FGroupByFields[0]->FFieldNum, 0);
  EXPECT_EQ(Q.FGroupByFields[1]->FFieldNum, 2);
  EXPECT_EQ(Q.FGroupByFields[1]->FExpressionLiteral, "2");
  EXPECT_TRUE(Q.FHasHavingExpression && Q.FHavingResult);
  EXPECT_TRUE(Q.FOrderedResult);
  EXPECT_FALSE(Q.FAutoOrderedResult);
  // NOCASE is one flag for the whole ORDER BY and not a property of the last item it follows.
  EXPECT_TRUE(Q.FOrderByCaseInsensitive);
  ASSERT_EQ(Q.FOrderByFields.size(), 4u);
  EXPECT_TRUE(Q.FOrderByFields[0]->FDescending);
  EXPECT_EQ(Q.FOrderByFields[0]->FExpressionLiteral, "a");
  EXPECT_EQ(Q.FOrderByFields[1]->FAliasName, "t");
  EXPECT_FALSE(Q.FOrderByFields[1]->FDescending);
  EXPECT_EQ(Q.FOrderByFields[2]->FFieldNum, 3);
  EXPECT_TRUE(Q.FOrderByFields[2]->FDescending);
  EXPECT_FALSE(Q.FOrderByFields[3]->FDescending);

  // A number that cannot be a select-list position stays out of range.
  EXPECT_EQ(Statement.Parse("SELECT a FROM t ORDER BY 70000").FOrderByFields[0]->FFieldNum, 0);

  // HAVING refuses both parameters and sub-selects, though WHERE takes them. ORDER BY belongs to
  // the whole merged statement, so no UNION may follow it, and TOP comes after ORDER BY, not
  // before.
  const TErrorCase Cases[] = {
      {"SELECT a FROM t GROUP a", "Expected BY but instead found a in SELECT SQL statement", 1, 23},
      {"SELECT a FROM t ORDER a", "Expected BY but instead found a in SELECT SQL statement", 1, 23},
      {"SELECT a FROM t GROUP BY UPPER(a)",
       "Expected column name, or constant value but instead found UPPER in SELECT SQL statement", 1,
       26},
      {"SELECT a FROM t ORDER BY 1.5",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
       "1.5 in SELECT SQL statement",
       1, 26},
      {"SELECT a FROM t HAVING a = ?", "Invalid expression ? found in SELECT SQL statement", 1, 28},
      {"SELECT a FROM t HAVING a IN (SELECT b FROM u)",
       "Invalid expression SELECT found in SELECT SQL statement", 1, 30},
      {"SELECT a FROM t ORDER BY a UNION SELECT b FROM u",
       "Expected end of statement but instead found UNION in SELECT SQL statement", 1, 28},
      {"SELECT a FROM t TOP 10 ORDER BY a",
       "Expected end of statement but instead found ORDER in SELECT SQL statement", 1, 24},
  };
  ExpectErrors(Cases);
}

TEST(SQLSelect, OptionsAfterOrderBy) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "SELECT a FROM t ORDER BY a TOP 5 LOCALE CODE 1033 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE "
      "JOINOPTIMIZECOSTS NOWHEREJOINS");
  EXPECT_EQ(Q.FTopRows, 5);
  EXPECT_EQ(Q.FLocaleID, 1033u);
  // The separate flag is needed because a locale ID can be 0, as "ANSI Standard" below shows; the
  // number alone would not tell that the clause was written.
  EXPECT_TRUE(Q.FLocaleIDSet);
  EXPECT_TRUE(Q.FEncrypted && Q.FEncryptedSet);
  EXPECT_EQ(Q.FEncryptionPassword, "pw");
  EXPECT_TRUE(Q.FNoJoinOptimizations && Q.FJoinOptimizeCosts && Q.FNoWhereJoins);
  // The password does not stand in the statement's text.
  EXPECT_EQ(Q.StatementText(),
            "SELECT a FROM t ORDER BY a TOP 5 LOCALE CODE 1033 ENCRYPTED WITH '********' "
            "NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS");

  EXPECT_EQ(Statement.Parse("SELECT a FROM t LOCALE \"ANSI Standard\"").FLocaleID, 0u);
  EXPECT_TRUE(Statement.Query->FLocaleIDSet);

  // The number 99999999999 does not fit a 32-bit integer and is reported as a wrong token instead
  // of being cut down. The last row shows that the options have a fixed order: TOP cannot follow
  // NOWHEREJOINS.
  const TErrorCase Cases[] = {
      {"SELECT a FROM t TOP x", "Expected Integer but instead found x in SELECT SQL statement", 1,
       21},
      {"SELECT a FROM t TOP 99999999999",
       "Expected Integer but instead found 99999999999 in SELECT SQL statement", 1, 21},
      {"SELECT a FROM t LOCALE CODE 99999",
       "Expected locale code but instead found 99999 in SELECT SQL statement", 1, 29},
      {"SELECT a FROM t LOCALE CODE x",
       "Expected locale code but instead found x in SELECT SQL statement", 1, 29},
      {"SELECT a FROM t LOCALE \"Nowhere\"",
       "Expected locale constant but instead found \"Nowhere\" in SELECT SQL statement", 1, 24},
      {"SELECT a FROM t ENCRYPTED 'pw'",
       "Expected WITH but instead found 'pw' in SELECT SQL statement", 1, 27},
      {"SELECT a FROM t ENCRYPTED WITH pw",
       "Expected String but instead found pw in SELECT SQL statement", 1, 32},
      {"SELECT a FROM t ENCRYPTED WITH ''",
       "Expected encryption password but instead found '' in SELECT SQL statement", 1, 32},
      {"SELECT a FROM t NOWHEREJOINS TOP 5",
       "Expected end of statement but instead found TOP in SELECT SQL statement", 1, 30},
  };
  ExpectErrors(Cases);
}

TEST(SQLSelect, MergedSelects) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "SELECT a FROM t WHERE a = 1 UNION SELECT b FROM u WHERE b = 2 ORDER BY 1 TOP 10");
  ASSERT_EQ(Q.FMergeQueries.size(), 1u);
  // The first SELECT is the statement itself, and just the later ones are kept in FMergeQueries.
  // That is why one UNION gives one member.
  const TCairnQueryManager& Member = *Q.FMergeQueries[0];
  EXPECT_EQ(Member.FMergeType, mtUnion);
  EXPECT_TRUE(Member.FWantLiveResult);
  EXPECT_EQ(Member.ParentQuery(), &Q);
  EXPECT_TRUE(Member.FOrderByFields.empty());
  // -1 means that no TOP was given. TOP and ORDER BY at the end go to the outer query although
  // they follow the member's text, and the member's own text therefore stops before ORDER BY.
  EXPECT_EQ(Member.FTopRows, -1);
  ASSERT_EQ(Q.FOrderByFields.size(), 1u);
  EXPECT_EQ(Q.FOrderByFields[0]->FFieldNum, 1);
  EXPECT_EQ(Q.FTopRows, 10);
  // Each query's nodes belong to it; the parser is back on the statement's own.
  EXPECT_EQ(Q.FWhereExpressionTokens->SourceObject(), &Q);
  EXPECT_EQ(Member.FWhereExpressionTokens->SourceObject(), &Member);
  EXPECT_EQ(Statement.Parser->ObjectContext(), Statement.Query.get());
  EXPECT_EQ(Member.StatementText(), "SELECT b FROM u WHERE b = 2");
  EXPECT_EQ(Q.StatementText(),
            "SELECT a FROM t WHERE a = 1 UNION SELECT b FROM u WHERE b = 2 ORDER BY 1 TOP 10");

  // DISTINCT after the operator changes nothing, so it shares the kind of the bare word; ALL has a
  // kind of its own.
  const std::pair<const char*, TCairnMergeType> Kinds[] = {{"UNION", mtUnion},
                                                           {"UNION ALL", mtUnionAll},
                                                           {"UNION DISTINCT", mtUnion},
                                                           {"INTERSECT", mtIntersect},
                                                           {"INTERSECT ALL", mtIntersectAll},
                                                           {"INTERSECT DISTINCT", mtIntersect},
                                                           {"EXCEPT", mtExcept},
                                                           {"EXCEPT ALL", mtExceptAll},
                                                           {"EXCEPT DISTINCT", mtExcept}};
  for (const auto& [Word, Kind] : Kinds) {
    const TCairnQueryManager& M =
        Statement.Parse(std::string("(SELECT a FROM t) ") + Word + " (SELECT b FROM u) " + Word +
                        " SELECT c FROM v");
    // Three SELECTs in a row give two members side by side in the first query, not one nested in
    // the other, and each carries the operator written before it.
    ASSERT_EQ(M.FMergeQueries.size(), 2u) << Word;
    EXPECT_EQ(M.FMergeQueries[0]->FMergeType, Kind) << Word;
    EXPECT_TRUE(M.FMergeQueries[0]->FUsingParentheses);
    EXPECT_EQ(M.FMergeQueries[1]->FMergeType, Kind) << Word;
  }
}

TEST(SQLSelect, FailingMemberGivesTheContextsBack) {
  TTestStatement Statement;
  EXPECT_THROW(Statement.Parse("SELECT a FROM t UNION SELECT b FROM u WHERE"), ECairnEngineError);
  // The member's WHERE has no expression, so parsing throws while the member is the current
  // context. The parser must still be back on the statement's own query, or later nodes would be
  // given to the wrong owner.
  EXPECT_EQ(Statement.Parser->ObjectContext(), Statement.Query.get());
  // A merged member in parentheses ends at its closing parenthesis without an ORDER BY. A
  // sub-select, in contrast, may have one.
  const TErrorCase Cases[] = {
      {"SELECT a FROM t UNION INSERT INTO u",
       "Expected SELECT but instead found INSERT in SELECT SQL statement", 1, 23},
      {"SELECT a FROM t UNION (SELECT b FROM u ORDER BY b)",
       "Expected ) but instead found ORDER in SELECT SQL statement", 1, 40},
  };
  ExpectErrors(Cases);
}

TEST(SQLSelect, SubSelects) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "SELECT a FROM t WHERE a = ? AND a IN (SELECT b FROM u WHERE c = ?) "
      "AND a NOT IN (SELECT d FROM v ORDER BY d DESC)");
  ASSERT_EQ(Q.FSubQueries.size(), 2u);
  const TCairnQueryManager& First = *Q.FSubQueries[0];
  EXPECT_EQ(First.FSubSelectType, stSubSelect);
  EXPECT_TRUE(First.FWantLiveResult);
  EXPECT_EQ(First.ParentQuery(), &Q);
  EXPECT_EQ(First.StatementText(), "SELECT b FROM u WHERE c = ?");
  // The IN node names the sub-select by its text.
  const TCairnExprToken* In = Q.FWhereExpressionTokens->LeftExpToken()->RightExpToken();
  // AND groups to the left, as ((a = ? AND a IN ...) AND a NOT IN ...). The root's left child is
  // thus the inner AND, and the right child of that is the first IN.
  ASSERT_EQ(In->TokenOperator(), eoSUBIN);
  EXPECT_EQ(In->GetArgumentExpToken(1)->TokenLiteral(), First.StatementText());
  EXPECT_EQ(In->GetArgumentExpToken(1)->SourceObject(), &First);
  // Without an ORDER BY of its own a sub-select is ordered by its first column.
  EXPECT_TRUE(First.FOrderedResult && First.FAutoOrderedResult);
  // The parser supplies an item equal to a written ORDER BY 1, with position, literal and
  // expression node all filled in, so code that walks the list needs no special case.
  ASSERT_EQ(First.FOrderByFields.size(), 1u);
  EXPECT_EQ(First.FOrderByFields[0]->FFieldNum, 1);
  EXPECT_EQ(First.FOrderByFields[0]->FExpressionLiteral, "1");
  EXPECT_EQ(First.FOrderByFields[0]->FExpressionTokens->Int32Value(), 1);
  EXPECT_FALSE(First.FOrderByFields[0]->FDescending);
  const TCairnQueryManager& Second = *Q.FSubQueries[1];
  // An ORDER BY written in the sub-select is kept as it is, here descending, and the automatic
  // flag stays off.
  EXPECT_FALSE(Second.FAutoOrderedResult);
  EXPECT_TRUE(Second.FOrderByFields[0]->FDescending);
  // Parameters in the order of the text, the sub-select's among them.
  EXPECT_EQ(Statement.Parameters.size(), 2u);
  EXPECT_EQ(Statement.Parser->ObjectContext(), &Q);
  // Errors after a sub-select are reported in the context of the statement around it.
  const TErrorCase Cases[] = {
      {"UPDATE t SET a = 1 WHERE a IN (SELECT b FROM u) COMMIT",
       "Missing INTERVAL and/or FLUSH in UPDATE SQL statement", 1, 55},
  };
  ExpectErrors(Cases);
}

TEST(SQLSelect, FromListsAndJoins) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "SELECT * FROM (a LEFT OUTER JOIN b ON a.x = b.x) RIGHT JOIN c EXCLUSIVE ON c.y = b.y "
      "INNER JOIN \"d.dat\" dd ON dd.z = c.z AND dd.w = ?, e AS f EXCLUSIVE WHERE f.k = a.k");
  EXPECT_TRUE(Q.FJoinedResult);
  ASSERT_EQ(Q.FSourceTables.size(), 5u);
  const char* Aliases[] = {"a", "b", "c", "dd", "f"};
  for (size_t I = 0; I < 5; ++I) {
    EXPECT_EQ(Q.FSourceTables[I]->AliasName(), Aliases[I]);
    // The output order counts from 1 over the FROM list as written, across joins, parentheses and
    // commas alike.
    EXPECT_EQ(Q.FSourceTables[I]->FOutputOrder, I + 1);
  }
  // The quoted name loses its extension: "d.dat" is table d, while dd is just its alias.
  EXPECT_EQ(Q.FSourceTables[3]->TableName(), "d");
  EXPECT_TRUE(Q.FSourceTables[2]->FExclusive);
  EXPECT_TRUE(Q.FSourceTables[4]->FExclusive);
  // The column is that of the table name e, not of its alias f. The first string piece has 85
  // characters and e is the 51st of the second, so 85 + 51 = 136.
  EXPECT_EQ(Q.FSourceTables[4]->FColumn, 136);
  // Five tables give three joins: a opens the chain and e comes in by the comma. Each join's
  // target is the table on its right, so the first one points to b.
  ASSERT_EQ(Q.FJoinExpressions.size(), 3u);
  EXPECT_EQ(Q.FJoinExpressions[0]->FJoinType, jtLeftOuter);
  EXPECT_EQ(Q.FJoinExpressions[0]->FTargetTable, Q.FSourceTables[1].get());
  EXPECT_EQ(Q.FJoinExpressions[1]->FJoinType, jtRightOuter);
  EXPECT_EQ(Q.FJoinExpressions[2]->FJoinType, jtInner);
  EXPECT_NE(Q.FJoinExpressions[2]->FJoinTokens, nullptr);
  EXPECT_EQ(Statement.Parameters.size(), 1u);

  // Parentheses around a table without a join are balanced too.
  EXPECT_NO_THROW(Statement.Parse("SELECT * FROM ((t)) WHERE a = 1"));
  EXPECT_FALSE(Statement.Query->FJoinedResult);

  // FULL is no correlation name, so FULL JOIN fails at that word wherever it stands. Names are
  // compared without regard to case, and the duplicate error shows the later name but stands at
  // the earlier table: for "t, u T" it names T at column 15, where t is. A sub-select is refused
  // in ON, as in HAVING.
  const TErrorCase Cases[] = {
      {"SELECT * FROM a FULL JOIN b ON a.x = b.x",
       "Invalid expression FULL found in SELECT SQL statement", 1, 17},
      {"SELECT * FROM a x FULL OUTER JOIN b ON a.x = b.x",
       "Invalid expression FULL found in SELECT SQL statement", 1, 19},
      {"SELECT * FROM a JOIN b ON a.x = b.x FULL JOIN c ON c.x = a.x",
       "Invalid expression FULL found in SELECT SQL statement", 1, 37},
      {"SELECT * FROM (a JOIN b ON a.x = b.x) FULL JOIN c ON c.x = a.x",
       "Invalid expression FULL found in SELECT SQL statement", 1, 39},
      {"SELECT * FROM (a JOIN b ON a.x = b.x", "Missing ) in SELECT SQL statement", 1, 37},
      {"SELECT * FROM (a JOIN b ON a.x = b.x WHERE a.y = 1",
       "Expected ) but instead found WHERE in SELECT SQL statement", 1, 38},
      {"SELECT * FROM (t WHERE a = 1", "Expected ) but instead found WHERE in SELECT SQL statement",
       1, 18},
      {"SELECT * FROM t)", "Expected end of statement but instead found ) in SELECT SQL statement",
       1, 16},
      {"SELECT * FROM a INNER b ON a.x = b.x",
       "Expected JOIN but instead found b in SELECT SQL statement", 1, 23},
      {"SELECT * FROM a LEFT OUTER b", "Expected JOIN but instead found b in SELECT SQL statement",
       1, 28},
      {"SELECT * FROM a JOIN b x y", "Expected ON but instead found y in SELECT SQL statement", 1,
       26},
      {"SELECT * FROM a JOIN b ON b.x IN (SELECT y FROM c)",
       "Invalid expression SELECT found in SELECT SQL statement", 1, 35},
      {"SELECT * FROM a AS", "Missing table correlation name in SELECT SQL statement", 1, 19},
      {"SELECT * FROM 5", "Expected table name but instead found 5 in SELECT SQL statement", 1, 15},
      {"SELECT * FROM Memory\\", "Missing table name in SELECT SQL statement", 1, 22},
      {"SELECT * FROM t, u T",
       "Duplicate table or table correlation name T in SELECT SQL statement", 1, 15},
      {"SELECT * FROM a x JOIN b X ON x.i = X.i",
       "Duplicate table or table correlation name X in SELECT SQL statement", 1, 15},
  };
  ExpectErrors(Cases);
  // The part before the backslash is the database, and the table name follows it; an empty name
  // after the backslash is the error tested above.
  EXPECT_EQ(Statement.Parse("SELECT * FROM Memory\\Work w").FSourceTables[0]->DatabaseName(),
            "Memory");
}

TEST(SQLSelect, CorrelationNameStopWords) {
  const char* SelectStops[] = {"EXCLUSIVE",
                               "LEFT",
                               "RIGHT",
                               "INNER",
                               "FULL",
                               "JOIN",
                               "WHERE",
                               "ORDER",
                               "GROUP",
                               "HAVING",
                               "TOP",
                               "RANGE",
                               "ENCRYPTED",
                               "LOCALE",
                               "NOJOINOPTIMIZE",
                               "JOINOPTIMIZECOSTS",
                               "NOWHEREJOINS",
                               "UNION",
                               "INTERSECT",
                               "EXCEPT"};
  // A table without a correlation name answers to its own name. Getting "t" back thus means the
  // word ended the table reference, and getting another alias means the word was taken as the
  // name. The number picks the table in the FROM list.
  for (const char* Word : SelectStops) {
    EXPECT_EQ(AliasAfter("SELECT * FROM t ", Word, 0), "t") << Word;
    EXPECT_EQ(AliasAfter("INSERT INTO x SELECT * FROM t ", Word, 0, true), "t") << Word;
  }
  // COMMIT ends the FROM list only where a COMMIT clause may follow.
  EXPECT_EQ(AliasAfter("SELECT * FROM t ", "COMMIT", 0), "COMMIT");
  // After INSERT ... SELECT a COMMIT clause can follow, so there the same word is a stop word and
  // the alias stays t.
  EXPECT_EQ(AliasAfter("INSERT INTO x SELECT * FROM t ", "COMMIT", 0, true), "t");
  // These words are free to be names after the first table, and brackets turn even a stop word
  // such as WHERE into a name.
  for (const char* Word : {"ON", "SET", "VALUES", "x", "[WHERE]"})
    EXPECT_NE(AliasAfter("SELECT * FROM t ", Word, 0), "t") << Word;
  for (const char* Word : {"EXCLUSIVE", "ON"})
    EXPECT_EQ(AliasAfter("SELECT * FROM t JOIN u ", Word, 1), "u") << Word;
  // After a joined table ON has to come next, so WHERE is not a stop word there and is read as the
  // correlation name.
  EXPECT_EQ(AliasAfter("SELECT * FROM t JOIN u ", "WHERE", 1), "WHERE");
}

TEST(SQLSelect, NestingIsLimited) {
  // Depth counts the sub-selects wrapped around the innermost SELECT: 0 gives the plain statement
  // and 2 gives two nested IN lists. The limit itself must parse, and one more must fail.
  auto Nested = [](int Depth) {
    std::string Text = "SELECT a FROM t";
    for (int I = 0; I < Depth; ++I) Text = "SELECT a FROM t WHERE a IN (" + Text + ")";
    return Text;
  };
  TTestStatement Statement;
  EXPECT_NO_THROW(Statement.Parse(Nested(TCairnExprParser::MaxNestingDepth)));
  const TSQLError E = ParseError(Nested(TCairnExprParser::MaxNestingDepth + 1));
  EXPECT_EQ(E.Code, SQLParseErrorCode);
  EXPECT_EQ(E.Message, "Sub-queries nested too deeply in SELECT SQL statement");
  // A merge member is one level, and so is the sub-select inside it.
  auto InMembers = [](int Levels) {
    // Each round adds two levels, one for the member and one for its sub-select. With a limit of
    // 10, for instance, 5 rounds reach it exactly and the sixth makes 12. An odd limit works too,
    // as the halving rounds down and one more round still passes it.
    std::string Text = "SELECT a FROM t";
    for (int I = 0; I < Levels; ++I)
      Text = "SELECT a FROM t UNION SELECT a FROM t WHERE a IN (" + Text + ")";
    return Text;
  };
  EXPECT_NO_THROW(Statement.Parse(InMembers(TCairnExprParser::MaxNestingDepth / 2)));
  EXPECT_EQ(ParseError(InMembers(TCairnExprParser::MaxNestingDepth / 2 + 1)).Message,
            "Sub-queries nested too deeply in SELECT SQL statement");
  // Parentheses in an expression have a limit with a message of its own, apart from the one for
  // sub-queries. Such a text must end in an ordinary parse error however deep it goes.
  const std::string Deep =
      "SELECT a FROM t WHERE " + std::string(5000, '(') + "a = 1" + std::string(5000, ')');
  EXPECT_EQ(ParseError(Deep).Message, "Expression nested too deeply in SELECT SQL statement");
}

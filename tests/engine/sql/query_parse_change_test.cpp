/*
 * Checks how INSERT, UPDATE and DELETE text is turned into the fields of a query manager, and
 * which message, line and column a faulty statement gives. A test parses through a TTestStatement,
 * reads the query it gets back, and is done with that result before it parses the next text on the
 * same object. Nested SELECTs are reached through FSubQueries, and the parameter markers of the
 * whole text through Statement.Parameters. Tables of faulty statements go to ExpectErrors, and
 * AliasAfter shows whether a word after a table ends the table item or is taken as its correlation
 * name.
 */
#include <gtest/gtest.h>

#include "engine/sql/query_manager.h"
#include "tests/engine/sql/sql_error_cases.h"

using namespace cairn;
using namespace cairn::testing;

// ---- INSERT ----

TEST(SQLInsert, WithoutColumnsOneFieldStandsForAll) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse("INSERT INTO Clients c VALUES (1, 'a' || 'b', ?)");
  EXPECT_TRUE(Q.FWantLiveResult);
  ASSERT_EQ(Q.FSourceTables.size(), 1u);
  EXPECT_EQ(Q.FSourceTables[0]->FOutputOrder, 1);
  EXPECT_EQ(Q.FSourceTables[0]->AliasName(), "c");
  // Columns count from 1: "INSERT INTO " fills twelve, so Clients starts at 13.
  EXPECT_EQ(Q.FSourceTables[0]->FColumn, 13);
  ASSERT_EQ(Q.FUpdateFields.size(), 1u);
  // With no column list the parser adds one field named "*", although three values follow. The
  // number of fields and the number of values therefore need not agree after parsing.
  const TCairnUpdateField& All = *Q.FUpdateFields[0];
  EXPECT_EQ(All.FFieldName, "*");
  ASSERT_NE(All.FExpressionTokens, nullptr);
  EXPECT_EQ(All.FExpressionTokens->TokenType(), etFIELD);
  EXPECT_EQ(All.FExpressionTokens->FieldName(), "*");
  // At the token after the table: VALUES.
  EXPECT_EQ(All.FExpressionTokens->Column(), 23);
  ASSERT_EQ(Q.FUpdateValues.size(), 3u);
  // The literal is the source text of the whole expression, with its quotes and operator. It is
  // not folded to 'ab'.
  EXPECT_EQ(Q.FUpdateValues[1]->FExpressionLiteral, "'a' || 'b'");
  EXPECT_EQ(Statement.Parameters.size(), 1u);
  // The parameter entry is a plain pointer to the very token the third value holds, not a copy, so
  // it depends on that value keeping its tokens.
  EXPECT_EQ(Statement.Parameters[0], Q.FUpdateValues[2]->FExpressionTokens.get());
}

TEST(SQLInsert, ColumnListsAndSelects) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "INSERT INTO t EXCLUSIVE (a, t.b) SELECT x, y FROM u WHERE z = ? ORDER BY x "
      "COMMIT INTERVAL 100 FLUSH");
  EXPECT_TRUE(Q.FSourceTables[0]->FExclusive);
  ASSERT_EQ(Q.FUpdateFields.size(), 2u);
  EXPECT_EQ(Q.FUpdateFields[1]->FAliasName, "t");
  EXPECT_EQ(Q.FUpdateFields[1]->FFieldName, "b");
  // Rows come from the SELECT, so no values are stored here; the SELECT is the one entry in
  // FSubQueries.
  EXPECT_TRUE(Q.FUpdateValues.empty());
  ASSERT_EQ(Q.FSubQueries.size(), 1u);
  const TCairnQueryManager& Select = *Q.FSubQueries[0];
  EXPECT_EQ(Select.QueryType(), qtSelect);
  EXPECT_EQ(Select.FSubSelectType, stInsertSelect);
  EXPECT_TRUE(Select.FWantLiveResult);
  EXPECT_EQ(Select.ParentQuery(), &Q);
  EXPECT_FALSE(Select.FAutoOrderedResult);
  EXPECT_EQ(Select.FWhereExpressionTokens->SourceObject(), &Select);
  // After the nested SELECT the parser's context is the INSERT again, while the WHERE tokens above
  // keep the SELECT as their source object.
  EXPECT_EQ(Statement.Parser->ObjectContext(), &Q);
  // COMMIT follows the ORDER BY of the SELECT but is stored on the INSERT.
  EXPECT_EQ(Q.FCommitInterval, 100);
  EXPECT_TRUE(Q.FCommitIntervalSet && Q.FCommitFlush);
  // The marker inside the nested SELECT lands in the list of the whole statement.
  EXPECT_EQ(Statement.Parameters.size(), 1u);

  // After the table, "(" may open a column list or a SELECT. Here SELECT follows, so the field is
  // again "*". The second half of the UNION hangs below the first in FMergeQueries, which gives a
  // count of 1 there.
  const TCairnQueryManager& Parenthesised =
      Statement.Parse("INSERT INTO t (SELECT * FROM u UNION SELECT * FROM v)");
  EXPECT_EQ(Parenthesised.FUpdateFields.at(0)->FFieldName, "*");
  EXPECT_EQ(Parenthesised.FSubQueries.at(0)->FMergeQueries.size(), 1u);
  EXPECT_EQ(Statement.Parse("INSERT INTO t SELECT * FROM u").FUpdateFields.at(0)->FFieldName, "*");
}

TEST(SQLInsert, Errors) {
  // A case holds the text, the message, the line and the column. A "Missing" error points just
  // past the end: "INSERT INTO t x" has 15 characters, so it is reported at 16. In that text x is
  // taken as the correlation name. The INTO case names the SELECT statement because the nested
  // query reports it, while a bad COMMIT after a SELECT is reported for the INSERT.
  const TErrorCase Cases[] = {
      {"INSERT t VALUES (1)", "Expected INTO but instead found t in INSERT SQL statement", 1, 8},
      {"INSERT INTO 5", "Expected table name but instead found 5 in INSERT SQL statement", 1, 13},
      {"INSERT INTO t x", "Missing VALUES or SELECT in INSERT SQL statement", 1, 16},
      {"INSERT INTO t (a) 5",
       "Expected VALUES or SELECT but instead found 5 in INSERT SQL statement", 1, 19},
      {"INSERT INTO t (a, b VALUES (1)",
       "Expected ) but instead found VALUES in INSERT SQL statement", 1, 21},
      {"INSERT INTO t (5) VALUES (1)",
       "Expected column name but instead found 5 in INSERT SQL statement", 1, 16},
      {"INSERT INTO t VALUES 1", "Expected ( but instead found 1 in INSERT SQL statement", 1, 22},
      {"INSERT INTO t VALUES (1", "Missing ) in INSERT SQL statement", 1, 24},
      {"INSERT INTO t VALUES (u.a)", "Invalid expression . found in INSERT SQL statement", 1, 24},
      {"INSERT INTO t VALUES (SUM(a))", "Invalid expression SUM found in INSERT SQL statement", 1,
       23},
      {"INSERT INTO t VALUES (a IN (SELECT b FROM u))",
       "Invalid expression SELECT found in INSERT SQL statement", 1, 29},
      {"INSERT INTO t (SELECT a FROM u", "Missing ) in INSERT SQL statement", 1, 31},
      {"INSERT INTO t SELECT a INTO x FROM u",
       "Invalid expression INTO found in SELECT SQL statement", 1, 24},
      {"INSERT INTO t VALUES (1) COMMIT", "Missing INTERVAL and/or FLUSH in INSERT SQL statement",
       1, 32},
      {"INSERT INTO t VALUES (1) COMMIT WORK",
       "Expected INTERVAL and/or FLUSH but instead found WORK in INSERT SQL statement", 1, 33},
      {"INSERT INTO t VALUES (1) COMMIT INTERVAL", "Missing Integer in INSERT SQL statement", 1,
       41},
      {"INSERT INTO t VALUES (1) COMMIT INTERVAL x",
       "Expected Integer but instead found x in INSERT SQL statement", 1, 42},
      {"INSERT INTO t VALUES (1) COMMIT FLUSH INTERVAL 10",
       "Expected end of statement but instead found INTERVAL in INSERT SQL statement", 1, 39},
      {"INSERT INTO t SELECT a FROM u COMMIT x",
       "Expected INTERVAL and/or FLUSH but instead found x in INSERT SQL statement", 1, 38},
  };
  // The COMMIT cases also settle an order: INTERVAL comes before FLUSH, so INTERVAL after FLUSH
  // counts as text beyond the end of the statement.
  ExpectErrors(Cases);
}

TEST(SQLInsert, TargetStopWords) {
  // These words end the target, and the alias then falls back to the table name t. The last
  // argument is the index of the source table whose alias is returned.
  for (const char* Word : {"EXCLUSIVE", "VALUES", "SELECT"})
    EXPECT_EQ(AliasAfter("INSERT INTO t ", Word, 0), "t") << Word;
  // SET starts no clause of an INSERT, so it is taken as the correlation name.
  EXPECT_EQ(AliasAfter("INSERT INTO t ", "SET", 0), "SET");
}

// ---- UPDATE ----

TEST(SQLUpdate, AssignmentsConditionAndOptions) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "UPDATE Clients AS c SET Name = UPPER(Name), c.Hits = Hits + ? WHERE Id IN "
      "(SELECT Id FROM Moves) COMMIT FLUSH NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS");
  EXPECT_TRUE(Q.FWantLiveResult);
  ASSERT_EQ(Q.FSourceTables.size(), 1u);
  EXPECT_EQ(Q.FSourceTables[0]->AliasName(), "c");
  ASSERT_EQ(Q.FUpdateFields.size(), 2u);
  // Fields and values run in parallel: the value at an index belongs to the field at the same
  // index.
  ASSERT_EQ(Q.FUpdateValues.size(), 2u);
  EXPECT_EQ(Q.FUpdateFields[0]->FFieldName, "Name");
  EXPECT_EQ(Q.FUpdateValues[0]->FExpressionLiteral, "UPPER(Name)");
  EXPECT_EQ(Q.FUpdateFields[1]->FAliasName, "c");
  EXPECT_EQ(Q.FUpdateFields[1]->FFieldName, "Hits");
  EXPECT_EQ(Q.FUpdateValues[1]->FExpressionLiteral, "Hits + ?");
  EXPECT_EQ(Statement.Parameters.size(), 1u);
  // The SELECT inside the IN condition is listed under the UPDATE as well as being part of its
  // WHERE expression.
  EXPECT_EQ(Q.FSubQueries.size(), 1u);
  EXPECT_TRUE(Q.FHasWhereExpression);
  EXPECT_TRUE(Q.FCommitFlush && Q.FNoJoinOptimizations && Q.FJoinOptimizeCosts && Q.FNoWhereJoins);
  // One source table is no join, even when the condition holds a subquery.
  EXPECT_FALSE(Q.FJoinedResult);
}

TEST(SQLUpdate, FromNamesTheUpdateTableFirst) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "UPDATE t x SET a = y.b FROM (T x EXCLUSIVE JOIN u y ON y.k = x.k), v WHERE v.k = x.k");
  // UPDATE and FROM name four tables between them, but the first FROM item repeats the target and
  // is merged into entry 0. T matches t despite the case.
  ASSERT_EQ(Q.FSourceTables.size(), 3u);
  // EXCLUSIVE is written in the FROM clause, yet it ends up on the target's own entry.
  EXPECT_TRUE(Q.FSourceTables[0]->FExclusive);
  EXPECT_EQ(Q.FSourceTables[1]->AliasName(), "y");
  EXPECT_EQ(Q.FSourceTables[1]->FOutputOrder, 2);
  EXPECT_EQ(Q.FSourceTables[2]->AliasName(), "v");
  EXPECT_EQ(Q.FSourceTables[2]->FOutputOrder, 3);
  ASSERT_EQ(Q.FJoinExpressions.size(), 1u);
  EXPECT_EQ(Q.FJoinExpressions[0]->FTargetTable, Q.FSourceTables[1].get());
  EXPECT_TRUE(Q.FJoinedResult);
  // The first item may carry the data file extension, and needs no correlation name.
  EXPECT_NO_THROW(Statement.Parse("UPDATE t SET a = 1 FROM \"t.dat\" AS t, u"));

  // The first FROM item must match the target in both table and correlation name. Its error text
  // includes the token after the name, hence "u," and "u)". The duplicate case shows the later
  // spelling T but points at column 8, where the target stands.
  const TErrorCase Cases[] = {
      {"UPDATE t SET a = 1 FROM u, t",
       "Expected UPDATE table name but instead found u, in UPDATE SQL statement", 1, 25},
      {"UPDATE t SET a = 1 FROM (u)",
       "Expected UPDATE table name but instead found u) in UPDATE SQL statement", 1, 26},
      {"UPDATE t SET a = 1 FROM t x, u",
       "Expected UPDATE table correlation name but instead found x in UPDATE SQL statement", 1, 27},
      {"UPDATE t y SET a = 1 FROM t AS x",
       "Expected UPDATE table correlation name but instead found x in UPDATE SQL statement", 1, 32},
      {"UPDATE t SET a = 1 FROM t, u T",
       "Duplicate table or table correlation name T in UPDATE SQL statement", 1, 8},
      {"UPDATE t SET a = 1 FROM t FULL JOIN u ON u.a = t.a",
       "Invalid expression FULL found in UPDATE SQL statement", 1, 27},
  };
  ExpectErrors(Cases);
}

TEST(SQLUpdate, Errors) {
  // In the second case a is read as a correlation name, so the error falls on "=" at column 12.
  // The last case shows that COMMIT must come before the join options.
  const TErrorCase Cases[] = {
      {"UPDATE 5 SET a = 1", "Expected table name but instead found 5 in UPDATE SQL statement", 1,
       8},
      {"UPDATE t a = 1", "Expected SET but instead found = in UPDATE SQL statement", 1, 12},
      {"UPDATE t SET a 1", "Expected = but instead found 1 in UPDATE SQL statement", 1, 16},
      {"UPDATE t SET 5 = 1", "Expected column name but instead found 5 in UPDATE SQL statement", 1,
       14},
      {"UPDATE t SET a = SUM(b)", "Invalid expression SUM found in UPDATE SQL statement", 1, 18},
      {"UPDATE t SET a = 1 WHERE", "Missing expression in UPDATE SQL statement", 1, 25},
      {"UPDATE t SET a = 1 NOWHEREJOINS COMMIT FLUSH",
       "Expected end of statement but instead found COMMIT in UPDATE SQL statement", 1, 33},
  };
  ExpectErrors(Cases);
  for (const char* Word : {"EXCLUSIVE", "SET"}) EXPECT_EQ(AliasAfter("UPDATE t ", Word, 0), "t");
}

// ---- DELETE ----

TEST(SQLDelete, FurtherTablesAndJoins) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "DELETE FROM t x, u y LEFT JOIN v ON v.a = y.a WHERE x.b = y.b AND v.c = ? "
      "COMMIT INTERVAL 5 NOJOINOPTIMIZE");
  EXPECT_TRUE(Q.FWantLiveResult);
  EXPECT_TRUE(Q.FJoinedResult);
  ASSERT_EQ(Q.FSourceTables.size(), 3u);
  EXPECT_EQ(Q.MasterSourceTable()->AliasName(), "x");
  // FOutputOrder counts from 1 in source order, and the table brought in by LEFT JOIN simply takes
  // the next number.
  for (size_t I = 0; I < 3; ++I) EXPECT_EQ(Q.FSourceTables[I]->FOutputOrder, I + 1);
  // The comma between t and u adds no join expression, so three tables give one.
  ASSERT_EQ(Q.FJoinExpressions.size(), 1u);
  EXPECT_EQ(Q.FJoinExpressions[0]->FJoinType, jtLeftOuter);
  EXPECT_EQ(Q.FCommitInterval, 5);
  EXPECT_FALSE(Q.FCommitFlush);
  EXPECT_TRUE(Q.FNoJoinOptimizations);
  EXPECT_EQ(Statement.Parameters.size(), 1u);
  EXPECT_FALSE(Statement.Parse("DELETE FROM t").FJoinedResult);
}

TEST(SQLDelete, Errors) {
  // The duplicate is reported at column 13, the first t, and not at column 18 where the name is
  // repeated.
  const TErrorCase Cases[] = {
      {"DELETE t", "Expected FROM but instead found t in DELETE SQL statement", 1, 8},
      {"DELETE FROM t x, t x",
       "Duplicate table or table correlation name x in DELETE SQL statement", 1, 13},
      {"DELETE FROM t COMMIT", "Missing INTERVAL and/or FLUSH in DELETE SQL statement", 1, 21},
      {"DELETE FROM t WHERE a = 1 ORDER BY a",
       "Expected end of statement but instead found ORDER in DELETE SQL statement", 1, 27},
  };
  ExpectErrors(Cases);
  // These words end a table item both in DELETE and in the FROM list of an UPDATE, where index 1
  // picks u. A word dropped from the parser's list would be swallowed as an alias and its clause
  // lost.
  for (const char* Word : {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "FULL", "JOIN", "WHERE", "COMMIT",
                           "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS", "NOWHEREJOINS"}) {
    EXPECT_EQ(AliasAfter("DELETE FROM t ", Word, 0), "t") << Word;
    EXPECT_EQ(AliasAfter("UPDATE t SET a = 1 FROM t, u ", Word, 1), "u") << Word;
  }
  // No such clause exists in a DELETE, so these words become the alias.
  for (const char* Word : {"ORDER", "UNION", "TOP"})
    EXPECT_EQ(AliasAfter("DELETE FROM t ", Word, 0), Word) << Word;
}

// The query component on a local and on a remote session: runs of several statements, the
// preparation and its database-use flags, live and canned results, the events of a run, the
// query-error answers, master-detail parameters and the database's ad-hoc statements.

#include "engine/access/query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/storage/errors.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/stream.h"
#include "tests/engine/access/session_kind_fixture.h"

namespace cairn::testing {
namespace {

// Exercises a SQL query component end to end on a five-row Dishes table, with the same test bodies
// repeated for each session kind. A test gives Query a text, runs or opens it, and then checks the
// table through helpers that use a query object of their own, so that a check does not disturb the
// state under test. Query, the helpers and the database meet by name, which is also why a
// transaction begun through one query object can be ended through another. A second fixture adds a
// master query whose current row feeds the parameters of Query.
class QueryComponent : public TSessionKindTest {
 protected:
  // Names and private directory are settled here, before SetUp runs the first statement, because a
  // run already needs the session and the database.
  QueryComponent() {
    Place(Database, "Data");
    Bind(Query);
    // Canned results are temporary tables of the private directory: the test's own.
    if (!Remote()) Session.SetPrivateDir(FPrivate.Path());
  }
  void SetUp() override {
    TSessionKindTest::SetUp();
    // Dishes: 1..5, kinds 1, 1, 2, 2, 2, prices 10 * ID.
    Run("CREATE TABLE Dishes (ID INTEGER, Name VARCHAR(20), Price INTEGER, Kind INTEGER, "
        "PRIMARY KEY (ID))");
    // The counts throughout the tests rest on these rows: kind 1 holds dishes 1 and 2 at prices 10
    // and 20, kind 2 holds dishes 3, 4 and 5 at 30, 40 and 50. Changing a row here changes
    // expected numbers far below.
    for (int32_t Id = 1; Id <= 5; ++Id)
      Run("INSERT INTO Dishes VALUES (" + std::to_string(Id) + ", 'Dish " + std::to_string(Id) +
          "', " + std::to_string(Id * 10) + ", " + std::to_string(Id <= 2 ? 1 : 2) + ")");
  }

  static void Bind(TCairnQuery& Target) {
    Target.SetSessionName("Work");
    Target.SetDatabaseName("Data");
  }
  // Runs a text through a query of its own; its rows affected.
  int32_t Run(const std::string& SQL) {
    // The helper's query lives only for this call, so no statement or cursor of it stays behind to
    // hold a table open. An error in the text is not caught and reaches the calling test.
    TCairnQuery Other;
    Bind(Other);
    Other.SetSQLText(SQL);
    Other.ExecSQL();
    return Other.RowsAffected();
  }
  // The one integer a SELECT answers.
  int32_t Scalar(const std::string& SQL) {
    // Reads the first field of the first row, so the SELECT must yield a row; COUNT(*) does so
    // even when nothing matches. A missing table raises from Open, which the SaveToTable test
    // relies on.
    TCairnQuery Other;
    Bind(Other);
    Other.SetSQLText(SQL);
    Other.Open();
    return Other.Fields()[0]->AsInteger();
  }
  // The condition is pasted in unchanged, so it has to be a complete SQL expression with its own
  // quotes.
  int32_t Rows(const std::string& Where) {
    return Scalar("SELECT COUNT(*) FROM Dishes WHERE " + Where);
  }

  // Declared ahead of Database and Query, and therefore destroyed after them: members go in
  // reverse order, so the directory object outlives the query whose results may lie in it.
  TTempDirectory FPrivate;
  TCairnDatabase Database;
  TCairnQuery Query;
};

// The message of the EDatabaseError the call raises, or of the engine error; "(none)" without.
std::string QueryErrorOf(const std::function<void()>& Call) {
  // Exceptions outside these two families pass through and fail the test, so "(none)" means that
  // the call really completed. The engine clause comes first and would win for an exception that
  // belonged to both.
  try {
    Call();
  } catch (const ECairnEngineError& E) {
    return E.what();
  } catch (const EDatabaseError& E) {
    return E.Message();
  }
  return "(none)";
}

// ---- Runs of several statements

TEST_P(QueryComponent, UpdateThenSelectOpensOnTheSelectAndSumsRowsAffected) {
  const std::string Update = "UPDATE Dishes SET Price = :p WHERE Kind = 1";
  const std::string Select = "SELECT * FROM Dishes WHERE Price = :p";
  Query.SetSQLText(Update + ";\r\n" + Select + ";\r\n");
  ASSERT_EQ(Query.ParamCount(), 1);
  // One value serves both statements. The update puts price 7 on the two dishes of kind 1, and the
  // SELECT then finds exactly those two, since no dish starts with a price of 7.
  Query.ParamByName("p").SetAsInteger(7);
  Query.ExecSQL();
  ASSERT_TRUE(Query.Active());
  EXPECT_EQ(Query.SQLStatementType(), stSelect);
  EXPECT_EQ(Query.RecordCount(), 2);
  EXPECT_EQ(Query.FieldByName("Price")->AsInteger(), 7);
  const int32_t Both = Query.RowsAffected();
  Query.Close();

  // The sum of what each statement reports alone.
  TCairnQuery Single;
  Bind(Single);
  Single.SetSQLText(Update);
  Single.ParamByName("p").SetAsInteger(8);
  Single.ExecSQL();
  // Taken before the text is replaced, because the next ExecSQL reports its own count. The update
  // selects by Kind, not by price, so it meets two rows again although they now cost 7.
  const int32_t UpdateRows = Single.RowsAffected();
  Single.SetSQLText(Select);
  Single.ParamByName("p").SetAsInteger(8);
  Single.ExecSQL();
  EXPECT_EQ(UpdateRows, 2);
  EXPECT_EQ(Both, UpdateRows + Single.RowsAffected());
}

TEST_P(QueryComponent, EmptyStatementsArePassedOverAndTheRestRuns) {
  const std::string A = "INSERT INTO Dishes (ID) VALUES (10)";
  const std::string B = "INSERT INTO Dishes (ID) VALUES (11)";
  // The empty statements come as a bare semicolon, blanks and line breaks, a block comment and a
  // line comment, and stand before, between and after the two inserts.
  for (const std::string& SQL :
       {A + ";;" + B, A + ";  \r\n  ;" + B, A + "; /* nothing */ ;" + B, ";" + A + ";" + B,
        A + ";" + B + ";;  ", A + ";\r\n-- note\r\n;" + B + ";\r\n"}) {
    SCOPED_TRACE(SQL);
    // ID is the primary key, so rows 10 and 11 of the previous round must go or the same inserts
    // would fail as duplicates.
    Run("DELETE FROM Dishes WHERE ID >= 10");
    Query.SetSQLText(SQL);
    Query.ExecSQL();
    EXPECT_EQ(Rows("ID IN (10, 11)"), 2);
    // Text describes the first statement that is not empty.
    EXPECT_NE(Query.Text().find("VALUES (10)"), std::string::npos);
  }
}

TEST_P(QueryComponent, TextLeftAfterTheLastSemicolonIsRunNotIgnored) {
  // The lone x is a statement of its own and fails when its turn comes. The insert before it has
  // already run and, with no transaction started by the run, its row stays.
  Query.SetSQLText("INSERT INTO Dishes (ID) VALUES (10);x");
  EXPECT_NE(QueryErrorOf([&] { Query.ExecSQL(); }), "(none)");
  EXPECT_EQ(Rows("ID = 10"), 1);
}

TEST_P(QueryComponent, TheLastResultOfARunIsKept) {
  // Trailing empty statements and a later statement without result keep the SELECT's result.
  for (const std::string& SQL :
       {std::string(
            "UPDATE Dishes SET Name = 'A' WHERE ID = 1; SELECT * FROM Dishes WHERE Kind = 2;;"),
        std::string(
            "SELECT * FROM Dishes WHERE Kind = 2; UPDATE Dishes SET Name = 'B' WHERE ID = 1")}) {
    SCOPED_TRACE(SQL);
    Query.SetSQLText(SQL);
    Query.ExecSQL();
    ASSERT_TRUE(Query.Active());
    EXPECT_EQ(Query.SQLStatementType(), stSelect);
    EXPECT_EQ(Query.RecordCount(), 3);
    Query.Close();
  }
  // The last text has its UPDATE after the SELECT. Finding name B shows that the run went on to
  // the end while the result of the SELECT was being kept.
  EXPECT_EQ(Rows("ID = 1 AND Name = 'B'"), 1);
}

TEST_P(QueryComponent, ParameterValuesAreKeptByNameOverTheRun) {
  // The second statement has no p: the third one still gets the value set before the run.
  Query.SetSQLText(
      "UPDATE Dishes SET Price = :p WHERE ID = 1;\r\n"
      "UPDATE Dishes SET Price = :q WHERE ID = 2;\r\n"
      "UPDATE Dishes SET Name = 'kept' WHERE Price = :p");
  // Before the run the collection describes the first statement alone: q is not in it yet, so its
  // value cannot be set here and has to come from the handler below.
  ASSERT_EQ(Query.ParamCount(), 1);
  Query.ParamByName("p").SetAsInteger(55);
  // A value given to q while its statement runs.
  Query.SetBeforeExecute([](TDataSet& Sender) {
    auto& Q = static_cast<TCairnQuery&>(Sender);
    // The handler is called for each of the three statements, but q exists only while the second
    // is current; FindParam answers null for the others and they are left alone. The value still
    // arrives in time, as the event comes before the execution.
    if (TCairnParam* Q2 = Q.Params().FindParam("q")) Q2->SetAsInteger(66);
  });
  Query.ExecSQL();
  // The third statement matches on price 55, the value the first one wrote, so the name changes
  // only if p kept its value across the statement that lacks it.
  EXPECT_EQ(Rows("ID = 1 AND Price = 55 AND Name = 'kept'"), 1);
  EXPECT_EQ(Rows("ID = 2 AND Price = 66"), 1);
  // Afterwards the first statement's parameters, with their values.
  ASSERT_EQ(Query.ParamCount(), 1);
  EXPECT_EQ(Query.Params().Items(0)->Name(), "p");
  EXPECT_EQ(Query.ParamByName("p").AsInteger(), 55);
  EXPECT_NE(Query.Text().find("ID = 1"), std::string::npos);
}

TEST_P(QueryComponent, AnErrorInALaterStatementGivesItsPlaceInTheWholeText) {
  const std::string Third = "WHERE Price = = 2";
  Query.SetSQLText("UPDATE Dishes SET Price = 1 WHERE ID = 9;\r\nSELECT *\r\nFROM Dishes " + Third);
  const std::string Message = QueryErrorOf([&] { Query.ExecSQL(); });
  const std::string Column =
      std::to_string(std::string("FROM Dishes ").size() + Third.rfind("= 2") + 1);
  EXPECT_NE(Message.find("at line 3, column " + Column), std::string::npos) << Message;
}

TEST_P(QueryComponent, PreparingTypesTheParametersFromTheStatement) {
  Query.SetSQLText("UPDATE Dishes SET Name = :n WHERE Price = :p");
  ASSERT_EQ(Query.ParamCount(), 2);
  EXPECT_EQ(Query.ParamByName("p").DataType(), ftUnknown);
  // The types come from the columns the parameters meet: p is compared with the INTEGER Price and
  // n is assigned to the VARCHAR Name. Until then they are unknown, since the text alone does not
  // tell.
  Query.Prepare();
  EXPECT_EQ(Query.ParamByName("p").DataType(), ftInteger);
  EXPECT_EQ(Query.ParamByName("n").DataType(), ftString);
  // Untyped and NULL before the preparation: it runs, matching no row.
  Query.ExecSQL();
  EXPECT_EQ(Query.RowsAffected(), 0);
  Query.ParamByName("p").SetAsInteger(30);
  Query.ParamByName("n").SetAsString("Thirty");
  Query.ExecSQL();
  EXPECT_EQ(Rows("ID = 3 AND Name = 'Thirty'"), 1);

  // A type with no engine type cannot travel.
  Query.ParamByName("p").SetDataType(ftVariant);
  EXPECT_EQ(QueryErrorOf([&] { Query.ExecSQL(); }), "No parameter type for parameter 'p'");
}

// ---- Opening and its refusals

TEST_P(QueryComponent, OpeningATextWhoseLastStatementHasNoResultRunsNothingOfIt) {
  Query.SetSQLText("INSERT INTO Dishes (ID) VALUES (20)");
  // The missing result is noticed before the statement is executed, which the count of zero for ID
  // 20 shows: an insert run first and refused afterwards would have left its row.
  EXPECT_EQ(QueryErrorOf([&] { Query.Open(); }), SHandleError);
  EXPECT_EQ(Rows("ID = 20"), 0);
  EXPECT_FALSE(Query.Active());
  // A refused open must also give back its use of the database, or the flag would keep the
  // statement held.
  EXPECT_EQ(Query.DBFlags(), 0);

  // The earlier statements run as ExecSQL would run them.
  Query.SetSQLText("INSERT INTO Dishes (ID) VALUES (21); INSERT INTO Dishes (ID) VALUES (22)");
  // Only the last statement is held back. Row 21 is in the table after the error and row 22 is
  // not, so a failed Open can still have changed data.
  EXPECT_EQ(QueryErrorOf([&] { Query.Open(); }), SHandleError);
  EXPECT_EQ(Rows("ID = 21"), 1);
  EXPECT_EQ(Rows("ID = 22"), 0);
}

TEST_P(QueryComponent, NoSQLStatementAvailable) {
  // Here no text has been set at all; the loop below covers texts that hold nothing but blanks,
  // separators or a comment, with the same answer.
  EXPECT_EQ(QueryErrorOf([&] { Query.ExecSQL(); }), SNoSQLStatement);
  EXPECT_EQ(QueryErrorOf([&] { Query.Open(); }), SNoSQLStatement);
  for (const char* SQL : {"   ", ";", " ; ;\r\n", "-- only a comment"}) {
    SCOPED_TRACE(SQL);
    Query.SetSQLText(SQL);
    EXPECT_EQ(QueryErrorOf([&] { Query.Prepare(); }), SNoSQLStatement);
    EXPECT_FALSE(Query.Prepared());
    EXPECT_EQ(QueryErrorOf([&] { Query.ExecSQL(); }), SNoSQLStatement);
    // Called although the Prepare before it failed: it has to accept a query that holds no
    // statement and leave no use flag behind.
    Query.UnPrepare();
    EXPECT_EQ(Query.DBFlags(), 0);
  }
}

// ---- Preparing and the database

TEST_P(QueryComponent, PrepareHoldsTheStatementAcrossRuns) {
  Query.SetSQLText("UPDATE Dishes SET Price = :p WHERE ID = 1");
  Query.Prepare();
  ASSERT_TRUE(Query.Prepared());
  // DBFlags is a set of bits, one for each kind of use. Comparing the whole value, not just the
  // one bit, also shows that no other use is left over.
  EXPECT_EQ(Query.DBFlags(), 1u << TCairnQuery::PrepareFlag);
  EXPECT_TRUE(Database.Connected());
  // Kept to compare by address: the same pointer after each run means that the statement was
  // executed again and not prepared anew.
  TCairnStatementManager* Statement = Query.StmtHandle();
  ASSERT_NE(Statement, nullptr);
  EXPECT_EQ(Query.TableName(), "Dishes");
  for (int32_t Price : {31, 32}) {
    Query.ParamByName("p").SetAsInteger(Price);
    Query.ExecSQL();
    EXPECT_EQ(Query.StmtHandle(), Statement);
    EXPECT_EQ(Rows("ID = 1 AND Price = " + std::to_string(Price)), 1);
  }
  // Handle, flags, table name and statement type all describe the prepared statement, so they fall
  // back to their empty values together.
  Query.UnPrepare();
  EXPECT_EQ(Query.StmtHandle(), nullptr);
  EXPECT_EQ(Query.DBFlags(), 0);
  EXPECT_EQ(Query.TableName(), "");
  EXPECT_EQ(Query.SQLStatementType(), stUnknown);
}

// Each execution of a prepared statement carries the values, types and NULLs of its parameters
// as they are then, however they changed since the last one.
TEST_P(QueryComponent, APreparedStatementTakesEachRunsParametersAsTheyAreThen) {
  Query.SetSQLText("INSERT INTO Dishes (ID, Name, Price, Kind) VALUES (:id, :n, :p, :k)");
  Query.Prepare();
  struct TRun {
    int32_t ID;
    std::function<void(TCairnParams&)> Set;
    const char* Expected;  // Name, Price, Kind as the table holds them
  };
  auto P = [](TCairnParams& Params, const char* Name) -> TCairnParam& {
    return Params.ParamByName(Name);
  };
  // Each entry sets only what changes, and the other values carry over from the entry before, so
  // the order matters. Run 12 clears the name and still expects price 4 and kind 1, which run 11
  // set.
  const TRun Runs[] = {
      {11,
       [&](TCairnParams& S) {
         P(S, "n").SetAsString("Soup");
         P(S, "p").SetAsInteger(4);
         P(S, "k").SetAsInteger(1);
       },
       "Soup|4|1"},
      {12, [&](TCairnParams& S) { P(S, "n").Clear(); }, "NULL|4|1"},
      {13, [&](TCairnParams& S) { P(S, "n").SetAsString("A much longer name"); },
       "A much longer name|4|1"},
      // Wider and narrower types move every value after them.
      {14,
       [&](TCairnParams& S) {
         // The quotient is 3000000: a value of the large integer type that still fits the INTEGER
         // column, so the type changes without an overflow.
         P(S, "p").SetAsLargeInt(3000000000LL / 1000);
         P(S, "k").SetAsSmallInt(2);
       },
       "A much longer name|3000000|2"},
      {15,
       [&](TCairnParams& S) {
         P(S, "p").Clear();
         P(S, "n").SetAsString("B");
       },
       "B|NULL|2"},
      {16,
       [&](TCairnParams& S) {
         // A float and a text go into INTEGER columns and come back as 7 and 3, so the values are
         // converted to the column's type. The name B is still the one from run 15.
         P(S, "p").SetAsFloat(7);
         P(S, "k").SetText("3");
       },
       "B|7|3"},
  };
  for (const TRun& R : Runs) {
    SCOPED_TRACE("ID " + std::to_string(R.ID));
    Query.ParamByName("id").SetAsInteger(R.ID);
    R.Set(Query.Params());
    Query.ExecSQL();
    TCairnQuery Read;
    Bind(Read);
    Read.SetSQLText("SELECT Name, Price, Kind FROM Dishes WHERE ID = " + std::to_string(R.ID));
    Read.Open();
    std::string Row;
    for (int32_t I = 0; I < 3; ++I) {
      const TField& F = *Read.Fields()[I];
      Row += (I ? "|" : "") + (F.IsNull() ? std::string("NULL") : F.AsString());
    }
    EXPECT_EQ(Row, R.Expected);
  }
}

// The definitions and fields an open gives, every property each has.
std::string Describe(TCairnQuery& Query) {
  // Flattens definitions, fields and the current row's values into one string, so that a single
  // comparison covers them and a failure prints both sides. The query has to be open for the
  // values to be read.
  std::string Out;
  for (int32_t I = 0; I < Query.FieldDefs().Count(); ++I) {
    const TFieldDef& D = *Query.FieldDefs()[I];
    Out += D.Name() + " " + std::to_string(int(D.DataType())) + " " + std::to_string(D.Size()) +
           " " + std::to_string(D.Precision()) + " " + std::to_string(D.Attributes().Bits()) +
           " " + std::to_string(D.FieldNo()) + (D.InternalCalcField() ? " calc" : "") + "; ";
  }
  Out += "| ";
  for (int32_t I = 0; I < Query.FieldCount(); ++I) {
    TField& F = *Query.Fields()[I];
    Out += F.FieldName() + " " + std::to_string(int(F.DataType())) + " " +
           std::to_string(F.Size()) + (F.Required() ? " required" : "") +
           (F.ReadOnly() ? " read-only" : "") + (F.IsBlob() ? " blob" : "");
    if (auto* S = dynamic_cast<TStringField*>(&F)) Out += S->FixedChar() ? " fixed" : " varying";
    Out += " = " + (F.IsNull() ? std::string("NULL") : F.AsString()) + "; ";
  }
  return Out;
}

TEST_P(QueryComponent, APreparedQueryOpenedAgainHasTheDefinitionsAndFieldsOfAFreshOne) {
  Run("CREATE TABLE Kinds (ID INTEGER NOT NULL, Code CHAR(4), Name VARCHAR(20), Notes MEMO, "
      "Born DATE, Amount DECIMAL(10,2), PRIMARY KEY (ID))");
  Run("INSERT INTO Kinds VALUES (1, 'AB', 'Anna', 'long text', '2001-02-03', 12.5)");
  Run("INSERT INTO Kinds VALUES (2, NULL, 'Bert', NULL, NULL, NULL)");
  const std::string Text = "SELECT * FROM Kinds WHERE ID = :p";
  // The yardstick: a new query, never prepared by the caller and used once, so nothing from an
  // earlier open can colour its description.
  auto Fresh = [&](int32_t ID) {
    TCairnQuery Other;
    Bind(Other);
    Other.SetSQLText(Text);
    Other.ParamByName("p").SetAsInteger(ID);
    Other.Open();
    return Describe(Other);
  };
  Query.SetSQLText(Text);
  Query.Prepare();
  // The order is chosen for leftovers: a full row, a row that is mostly NULL, the full row again,
  // and an ID with no row. A value or definition that outlived its open would differ from the
  // fresh query's.
  for (const int32_t ID : {1, 2, 1, 3}) {
    SCOPED_TRACE("ID " + std::to_string(ID));
    Query.ParamByName("p").SetAsInteger(ID);
    Query.Open();
    EXPECT_EQ(Describe(Query), Fresh(ID));
    Query.Close();
    // What a caller sets on the definitions while the query is closed goes with the next open,
    // which makes them from the columns again.
    Query.FieldDefs()[1]->SetAttributes(TFieldAttributes{faReadonly});
    Query.FieldDefs()[2]->SetPrecision(3);
  }
}

TEST_P(QueryComponent, AnOpenStandsOnTheFirstRowItsFiltersLeave) {
  // The statement leaves its result before its first row; the open starts there, and from the
  // beginning again when the dataset's own filter came on, live and canned, prepared or not.
  // Dishes 1 to 5 cost 10 * ID; the filter leaves those above 20.
  auto Walk = [](TCairnQuery& Q) {
    // Records whether the dataset stands at its beginning right after the open, before the loop
    // moves it. There is deliberately no First here, as that would hide a wrong starting row.
    std::string Out = std::string(Q.Bof() ? "bof" : "") + ":";
    for (; !Q.Eof(); Q.Next()) Out += " " + Q.Fields()[0]->AsString();
    return Out;
  };
  for (const bool Live : {true, false})
    for (const bool Filtered : {false, true})
      for (const bool Prepared : {false, true}) {
        SCOPED_TRACE(std::string(Live ? "live" : "canned") + (Filtered ? " filtered" : "") +
                     (Prepared ? " prepared" : ""));
        Query.SetSQLText("SELECT ID, Price FROM Dishes WHERE ID >= :p");
        Query.SetRequestLive(Live);
        // Set in each combination, also where Filtered is off, so those rounds check that a filter
        // text alone leaves the rows as they are.
        Query.SetFilter("Price > 20");
        Query.SetFiltered(Filtered);
        if (Prepared) Query.Prepare();
        // The empty result from 6 is followed by one with rows, so when prepared the same
        // statement must recover from having matched nothing.
        for (const int32_t From : {1, 3, 6, 2}) {
          SCOPED_TRACE("from " + std::to_string(From));
          std::string Want = "bof:";
          // Price above 20 means ID 3 or higher. From 2 with the filter gives max(2, 3) = 3 and "
          // 3 4 5"; from 6 the loop adds nothing and "bof:" alone is expected, an empty result
          // being at its beginning and its end at once.
          const int32_t First = std::max(From, Filtered ? 3 : 1);
          for (int32_t ID = First; ID <= 5; ++ID) Want += " " + std::to_string(ID);
          Query.ParamByName("p").SetAsInteger(From);
          Query.Open();
          EXPECT_EQ(Walk(Query), Want);
          Query.Close();
        }
        if (Prepared) Query.UnPrepare();
      }
}

TEST_P(QueryComponent, WithoutPrepareTheStatementGoesWithTheLastFlag) {
  // A statement is held for as long as some use flag is set. Preparing and having a cursor open
  // are separate uses, so closing frees the statement only when Prepare does not hold it too.
  Query.SetSQLText("UPDATE Dishes SET Price = 1 WHERE ID = 1");
  Query.ExecSQL();
  EXPECT_EQ(Query.StmtHandle(), nullptr);
  EXPECT_FALSE(Query.Prepared());
  EXPECT_EQ(Query.DBFlags(), 0);

  Query.SetSQLText("SELECT * FROM Dishes");
  Query.Open();
  EXPECT_NE(Query.StmtHandle(), nullptr);
  EXPECT_EQ(Query.DBFlags(), 1u << TCairnQuery::CursorOpenFlag);
  Query.Close();
  EXPECT_EQ(Query.StmtHandle(), nullptr);
  EXPECT_EQ(Query.DBFlags(), 0);

  // Prepared and then opened: closing keeps the statement.
  Query.Prepare();
  Query.Open();
  Query.Close();
  EXPECT_NE(Query.StmtHandle(), nullptr);
  EXPECT_EQ(Query.DBFlags(), 1u << TCairnQuery::PrepareFlag);
}

TEST_P(QueryComponent, ChangingTheTextClosesAndUnprepares) {
  Query.SetSQLText("SELECT * FROM Dishes WHERE ID = :id");
  Query.Prepare();
  TCairnStatementManager* Statement = Query.StmtHandle();
  // The same text changes nothing.
  Query.SetSQLText("SELECT * FROM Dishes WHERE ID = :id");
  EXPECT_EQ(Query.StmtHandle(), Statement);
  int32_t Changes = 0;
  // Set after the repeated text above, so the count covers just the real change that follows.
  Query.SetOnSQLChanged([&](TDataSet&) { ++Changes; });
  Query.Open();
  // The new text arrives while the query is open and prepared. One assignment closes it, releases
  // the statement and replaces parameter id by kind.
  Query.SetSQLText("SELECT * FROM Dishes WHERE Kind = :kind");
  EXPECT_EQ(Changes, 1);
  EXPECT_FALSE(Query.Active());
  EXPECT_FALSE(Query.Prepared());
  EXPECT_EQ(Query.DBFlags(), 0);
  ASSERT_EQ(Query.ParamCount(), 1);
  EXPECT_EQ(Query.Params().Items(0)->Name(), "kind");
  // Text is what the engine gets: the named parameter has become a question mark, and the line
  // ends with a line break that the assigned string did not have.
  EXPECT_EQ(Query.Text(), "SELECT * FROM Dishes WHERE Kind = ?\r\n");

  // ParamCheck off: the text no longer makes parameters.
  Query.SetParamCheck(false);
  Query.SetSQLText("SELECT * FROM Dishes WHERE ID = :id");
  // The collection is neither refilled nor emptied, so it still holds kind although the text now
  // names id. With ParamCheck off, keeping the two in step is up to the caller.
  EXPECT_EQ(Query.ParamCount(), 1);
  EXPECT_EQ(Query.Params().Items(0)->Name(), "kind");
}

TEST_P(QueryComponent, MaxRowCountReachesAPreparedStatementAtOnce) {
  Query.SetSQLText("SELECT * FROM Dishes");
  Query.Prepare();
  TCairnStatementManager* Statement = Query.StmtHandle();
  // The limit is changed between opens of one prepared statement: first 2, then 4, then -1, which
  // stands for no limit and gives all five rows. The unchanged handle shows that no new
  // preparation was needed.
  for (int32_t Limit : {2, 4, -1}) {
    Query.SetMaxRowCount(Limit);
    Query.Open();
    EXPECT_EQ(Query.RecordCount(), Limit < 0 ? 5 : Limit);
    Query.Close();
    EXPECT_EQ(Query.StmtHandle(), Statement);
  }
}

TEST_P(QueryComponent, LiveOnlyWhereTheStatementAllowsIt) {
  const struct {
    const char* SQL;
    bool RequestLive;
    bool Live;
  } Cases[] = {{"SELECT * FROM Dishes WHERE Kind = 2", true, true},
               {"SELECT * FROM Dishes WHERE Kind = 2", false, false},
               {"SELECT DISTINCT Kind FROM Dishes", true, false},
               {"SELECT Kind, COUNT(*) FROM Dishes GROUP BY Kind", true, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.SQL);
    Query.SetRequestLive(C.RequestLive);
    Query.SetSQLText(C.SQL);
    Query.Open();
    // RequestLive is a wish, not a command. DISTINCT and GROUP BY build rows that are not rows of
    // the table, so these open as canned results without an error.
    EXPECT_EQ(Query.ResultIsLive(), C.Live);
    EXPECT_GT(Query.RecordCount(), 0);
    if (C.Live) {
      // A live result is the table: an edit reaches it.
      EXPECT_TRUE(Query.CanModify());
      Query.Edit();
      Query.FieldByName("Name")->SetAsString("Live");
      Query.Post();
    }
    Query.Close();
  }
  // One of the four cases is live and edits the one row it opened on, hence a single changed dish.
  EXPECT_EQ(Rows("Name = 'Live'"), 1);
  Query.SetReadOnly(true);
  Query.SetRequestLive(true);
  Query.SetSQLText("SELECT * FROM Dishes");
  Query.Open();
  // ReadOnly outweighs the request for a live result. It is set while the query is closed, before
  // the open it applies to.
  EXPECT_FALSE(Query.CanModify());
}

TEST_P(QueryComponent, LocateFindsTheRowInALiveResultOfSomeColumns) {
  // A live result over some of the table's columns, in another order: Locate compares the
  // columns it names, as in a canned result.
  for (bool Live : {false, true}) {
    SCOPED_TRACE(Live ? "live" : "canned");
    Query.SetRequestLive(Live);
    // Price above 10 leaves dishes 2 to 5, so kind 1 can be found only as dish 2, and dish 1
    // exists in the table without being part of the result.
    Query.SetSQLText("SELECT Kind, ID FROM Dishes WHERE Price > 10");
    Query.Open();
    ASSERT_EQ(Query.ResultIsLive(), Live);
    EXPECT_TRUE(Query.Locate("ID", Variant(int32_t(4)), {}));
    EXPECT_EQ(Query.FieldByName("ID")->AsInteger(), 4);
    // The dataset stands on dish 4 from the search before, and the match is dish 2. Locate
    // therefore has to look at the whole result, not just onward from the current row.
    EXPECT_TRUE(Query.Locate("Kind", Variant(int32_t(1)), {}));
    EXPECT_EQ(Query.FieldByName("ID")->AsInteger(), 2);
    EXPECT_FALSE(Query.Locate("ID", Variant(int32_t(1)), {})) << "outside the WHERE";
    Query.Close();
  }
}

TEST_P(QueryComponent, GeneratePlanFillsThePlan) {
  EXPECT_EQ(TCairnQuery::EngineVersion(), "4.50 Build 5");
  Query.SetSQLText("SELECT * FROM Dishes WHERE ID = 3");
  Query.Open();
  EXPECT_EQ(Query.Plan().Count(), 0);
  Query.Close();
  Query.SetGeneratePlan(true);
  Query.Open();
  ASSERT_GT(Query.Plan().Count(), 0);
  std::string Plan;
  for (int32_t I = 0; I < Query.Plan().Count(); ++I) Plan += Query.Plan()[I] + "\n";
  // The wording of the plan is not fixed by the test; it only has to mention the table the
  // statement reads.
  EXPECT_NE(Plan.find("Dishes"), std::string::npos) << Plan;
  EXPECT_GE(Query.ExecutionTime(), 0.0);
}

// ---- Events of a run

TEST_P(QueryComponent, EventsOfARunComeOncePerStatement) {
  std::vector<std::string> Calls;
  Query.SetBeforeExecute([&](TDataSet& S) {
    Calls.push_back("before " + std::to_string(static_cast<TCairnQuery&>(S).SQLStatementType()));
  });
  Query.SetAfterExecute([&](TDataSet&) { Calls.push_back("after"); });
  // Comes only for a statement that has parameters, which is why Items(0) can be used without a
  // check: the UPDATE and the CREATE INDEX cause no call.
  Query.SetOnGetParams([&](TDataSet& S) {
    Calls.push_back("params " + static_cast<TCairnQuery&>(S).Params().Items(0)->Name());
    static_cast<TCairnQuery&>(S).Params().Items(0)->SetAsInteger(3);
  });
  Query.SetSQLText(
      "UPDATE Dishes SET Price = 0 WHERE ID = 1;"
      "DELETE FROM Dishes WHERE ID = :gone;"
      "CREATE INDEX ByPrice ON Dishes (Price)");
  Query.ExecSQL();
  // For the delete, the parameter event precedes the before event, so a handler of the latter sees
  // values already filled in. The statement type is that of the statement about to run, not of the
  // first one in the text.
  const std::vector<std::string> Want = {"before " + std::to_string(stUpdate),
                                         "after",
                                         "params gone",
                                         "before " + std::to_string(stDelete),
                                         "after",
                                         "before " + std::to_string(stCreateIndex),
                                         "after"};
  EXPECT_EQ(Calls, Want);
  EXPECT_EQ(Rows("ID = 3"), 0);
}

TEST_P(QueryComponent, ProgressGoesToTheEventOfTheStatementKind) {
  Run("CREATE TABLE Many (ID INTEGER, PRIMARY KEY (ID))");
  // Puts the 300 single inserts into one transaction. It has to outlast the helper query that
  // issued it, and is closed by another helper below.
  Run("START TRANSACTION");
  TCairnQuery Insert;
  Bind(Insert);
  Insert.SetSQLText("INSERT INTO Many VALUES (:id)");
  Insert.Prepare();
  for (int32_t Id = 1; Id <= 300; ++Id) {
    Insert.ParamByName("id").SetAsInteger(Id);
    Insert.ExecSQL();
  }
  Run("COMMIT");
  // A prepared statement holds its table open, which optimizing refuses.
  Insert.UnPrepare();

  std::vector<std::string> Heard;
  auto Note = [&](const char* Event) {
    // Event is captured by value because it is a parameter of Note and is gone once Note returns;
    // Heard belongs to the test and outlives the handlers' calls, so a reference is enough.
    return [&Heard, Event](TDataSet&, uint16_t) { Heard.push_back(Event); };
  };
  Query.SetOnQueryProgress([&](TDataSet&, uint16_t, bool&) { Heard.push_back("query"); });
  Query.Events().OnIndexProgress = Note("index");
  Query.Events().OnOptimizeProgress = Note("optimize");
  Query.Events().OnVerifyProgress = [&](TDataSet&, const std::string&, uint16_t) {
    Heard.push_back("verify");
  };
  // The cases run in order on the same table. The update moves keys 1 to 300 to 1001 to 1300, so
  // no new key meets an old one in the primary key.
  const struct {
    const char* SQL;
    const char* Event;
  } Cases[] = {{"UPDATE Many SET ID = ID + 1000", "query"},
               {"CREATE INDEX Desc ON Many (ID DESC)", "index"},
               {"OPTIMIZE TABLE Many", "optimize"},
               {"VERIFY TABLE Many", "verify"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.SQL);
    Heard.clear();
    Query.SetSQLText(C.SQL);
    Query.ExecSQL();
    ASSERT_FALSE(Heard.empty());
    // The count of the expected event equals the number of calls heard, so nothing went to one of
    // the other three handlers.
    EXPECT_EQ(std::count(Heard.begin(), Heard.end(), std::string(C.Event)),
              static_cast<std::ptrdiff_t>(Heard.size()));
  }
}

TEST_P(QueryComponent, DataLossOfAnAlterIsAskedThroughTheEvent) {
  // SMALLINT ends at 32767, so 70000 cannot survive the change of type, while the other prices, 10
  // to 40, fit.
  Run("UPDATE Dishes SET Price = 70000 WHERE ID = 5");
  std::vector<std::string> Lost;
  Query.Events().OnDataLost = [&](TDataSet& Sender, TDataLossCause, const std::string& Context,
                                  bool& Continue, bool&) {
    EXPECT_EQ(&Sender, &Query);
    Lost.push_back(Context);
    // Lets the alteration go on at the cost of the value, which becomes NULL as the last check
    // shows.
    Continue = true;
  };
  Query.SetSQLText("ALTER TABLE Dishes REDEFINE Price SMALLINT NOBACKUP");
  Query.ExecSQL();
  EXPECT_EQ(Lost, std::vector<std::string>{"Price"});
  EXPECT_EQ(Rows("Price IS NULL"), 1);
}

TEST_P(QueryComponent, QueryProgressCanAbortTheStatement) {
  Query.SetOnQueryProgress([](TDataSet&, uint16_t, bool& Abort) { Abort = true; });
  Query.SetSQLText("UPDATE Dishes SET Price = 0");
  // No exception is expected: an abort asked for through the progress event ends the statement
  // quietly, unlike the aaAbort answer to an error, which raises EAbort.
  Query.ExecSQL();
  // How far the update got before the abort is left open; the check only demands that it did not
  // reach all five rows.
  EXPECT_LT(Rows("Price = 0"), 5);
}

// ---- The query-error answers

TEST_P(QueryComponent, QueryErrorAnswersDecideTheRun) {
  // The middle statement fails because Missing does not exist. That comes to light only at its
  // turn, when dish 40 is already in, so the three answers differ in what happens to the middle
  // statement and to dish 41.
  const std::string SQL =
      "INSERT INTO Dishes (ID) VALUES (40);"
      "INSERT INTO Missing (ID) VALUES (1);"
      "INSERT INTO Dishes (ID) VALUES (41)";
  // Continue: the failing statement is skipped.
  int32_t Errors = 0;
  Query.SetOnQueryError([&](TDataSet&, const std::exception&, TAbortAction& Action) {
    ++Errors;
    Action = aaContinue;
  });
  Query.SetSQLText(SQL);
  Query.ExecSQL();
  EXPECT_EQ(Errors, 1);
  EXPECT_EQ(Rows("ID IN (40, 41)"), 2);

  // Retry: the same statement again, here after the handler made the table.
  Run("DELETE FROM Dishes WHERE ID >= 40");
  Errors = 0;
  Query.SetOnQueryError([&](TDataSet&, const std::exception&, TAbortAction& Action) {
    ++Errors;
    // Runs a query of its own in the midst of the failed run. With the table made, the second
    // attempt succeeds, so the handler is called once and Missing ends with one row.
    Run("CREATE TABLE Missing (ID INTEGER)");
    Action = aaRetry;
  });
  Query.ExecSQL();
  EXPECT_EQ(Errors, 1);
  EXPECT_EQ(Rows("ID IN (40, 41)"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Missing"), 1);

  // Abort: silently, and nothing after it runs.
  Run("DELETE FROM Dishes WHERE ID >= 40");
  // Takes away what the retry handler created, so that the same text fails at its second statement
  // again.
  Run("DROP TABLE Missing");
  Query.SetOnQueryError(
      [](TDataSet&, const std::exception&, TAbortAction& Action) { Action = aaAbort; });
  EXPECT_THROW(Query.ExecSQL(), EAbort);
  EXPECT_EQ(Rows("ID = 40"), 1);
  EXPECT_EQ(Rows("ID = 41"), 0);
}

TEST_P(QueryComponent, AFailedRunRollsBackTheTransactionItStarted) {
  // What decides is who started the transaction. One begun by the text is rolled back on failure,
  // with or without a handler that answers abort; one begun by the caller stays open for the
  // caller to settle.
  const struct {
    bool StartedByRun;
    bool Handler;  // answers abort
    bool RolledBack;
  } Cases[] = {{true, false, true}, {true, true, true}, {false, false, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.StartedByRun) + std::to_string(C.Handler));
    Run("DELETE FROM Dishes WHERE ID >= 50");
    if (!C.StartedByRun) Database.StartTransaction();
    // Clears the handler of the round before, so a case without one meets the plain error.
    Query.SetOnQueryError(nullptr);
    if (C.Handler)
      Query.SetOnQueryError(
          [](TDataSet&, const std::exception&, TAbortAction& Action) { Action = aaAbort; });
    Query.SetSQLText(std::string(C.StartedByRun ? "START TRANSACTION;" : "") +
                     "INSERT INTO Dishes (ID) VALUES (50); INSERT INTO Missing VALUES (1)");
    // The type of the exception depends on the case, the engine's error or the EAbort of the
    // handler's answer, so either is accepted here.
    EXPECT_ANY_THROW(Query.ExecSQL());
    EXPECT_EQ(Database.InTransaction(), !C.RolledBack);
    // Settles the caller's own transaction, so the insert of dish 50 is kept and the next round
    // starts outside a transaction.
    if (Database.InTransaction()) Database.Commit();
    EXPECT_EQ(Rows("ID = 50"), C.RolledBack ? 0 : 1);
  }
}

// ---- Master and detail

class QueryMasterDetail : public QueryComponent {
 protected:
  // Dishes come from the base set-up; Kinds supplies a master row for each of their two kinds. The
  // master is left closed, and each test opens it if it needs to.
  void SetUp() override {
    QueryComponent::SetUp();
    Run("CREATE TABLE Kinds (Kind INTEGER, Title VARCHAR(10), PRIMARY KEY (Kind))");
    Run("INSERT INTO Kinds VALUES (1, 'Soup')");
    Run("INSERT INTO Kinds VALUES (2, 'Main')");
    Bind(Master);
    Master.SetSQLText("SELECT * FROM Kinds ORDER BY Kind");
    MasterSource.SetDataSet(&Master);
  }
  TCairnQuery Master;
  TDataSource MasterSource;
};

TEST_P(QueryMasterDetail, UnboundParametersFollowTheMaster) {
  Query.SetSQLText("SELECT * FROM Dishes WHERE Kind = :Kind AND Price >= :MinPrice");
  // Giving a value binds the parameter, and a bound one is not touched by the master. Kind is left
  // unset and takes the master's field of the same name.
  Query.ParamByName("MinPrice").SetAsInteger(20);
  Query.SetDataSource(&MasterSource);
  Master.Open();
  Query.Open();
  EXPECT_EQ(Query.RecordCount(), 1);  // kind 1, price 20
  EXPECT_FALSE(Query.ParamByName("Kind").Bound());
  EXPECT_TRUE(Query.ParamByName("MinPrice").Bound());
  // No call goes to Query: moving the master to kind 2 reopens it by itself. Prices 30, 40 and 50
  // pass the bound minimum of 20, hence three rows.
  Master.Next();
  EXPECT_TRUE(Query.Active());
  EXPECT_EQ(Query.RecordCount(), 3);
  EXPECT_EQ(Query.ParamByName("Kind").AsInteger(), 2);
  Master.First();
  EXPECT_EQ(Query.RecordCount(), 1);

  std::vector<TField*> MasterFields, DetailFields;
  Query.GetDetailLinkFields(MasterFields, DetailFields);
  // MinPrice has no part in the link, so one pair remains: the master's Kind and the detail field
  // of that name.
  ASSERT_EQ(MasterFields.size(), 1u);
  EXPECT_EQ(MasterFields[0], Master.FieldByName("Kind"));
  ASSERT_EQ(DetailFields.size(), 1u);
  EXPECT_EQ(DetailFields[0], Query.FieldByName("Kind"));
}

// A detail that follows its master runs again over one prepared statement and one result table
// for all the master's moves: each run shows the table as it is then, edits of the canned rows
// last until the next move, and the detail's own close (or a failed run) takes statement and
// result table away.
TEST_P(QueryMasterDetail, ADetailRunsAgainOverOneStatementAsTheMasterMoves) {
  // A remote session gives an empty list, so the file comparisons tell something only for a local
  // one. The names are sorted because directory iteration has no defined order.
  auto PrivateFiles = [this] {
    std::vector<std::string> Names;
    if (!Remote())
      for (const auto& Entry : std::filesystem::directory_iterator(FPrivate.Path()))
        Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
  };
  auto Names = [this] {
    std::string Seen;
    for (Query.First(); !Query.Eof(); Query.Next())
      Seen += Query.FieldByName("Name")->AsString() + ";";
    return Seen;
  };
  Query.SetSQLText("SELECT ID, Name, Price FROM Dishes WHERE Kind = :Kind ORDER BY Price DESC");
  Query.SetDataSource(&MasterSource);
  Master.Open();
  const std::vector<std::string> MastersFiles = PrivateFiles();
  Query.Open();
  EXPECT_EQ(Names(), "Dish 2;Dish 1;");
  // The detail's result lives in memory: no file of its own.
  const std::vector<std::string> Files = PrivateFiles();
  EXPECT_EQ(Files, MastersFiles);

  // Another session's rows and the canned result's own edit, then moves both ways.
  Query.First();
  // Names leaves the dataset past its last row, so First above is needed for the edit to hit Dish
  // 2. The result is canned: the change shows here but not in Dishes, and it is gone after the
  // next move.
  Query.Edit();
  Query.FieldByName("Name")->SetAsString("Edited");
  Query.Post();
  EXPECT_EQ(Names(), "Edited;Dish 1;");
  Run("INSERT INTO Dishes VALUES (6, 'Dish 6', 5, 1)");
  Run("DELETE FROM Dishes WHERE ID = 4");
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE(Round);
    Master.Next();
    // Dish 4 was deleted, so kind 2 first gives dishes 5 and 3 by falling price. Dish 7, price 1,
    // is added at the end of round 0 and appears last from round 1 on.
    EXPECT_EQ(Names(), Round == 0 ? "Dish 5;Dish 3;" : "Dish 5;Dish 3;Dish 7;");
    EXPECT_EQ(Query.RecordCount(), Round == 0 ? 2 : 3);
    Master.First();
    EXPECT_EQ(Names(), "Dish 2;Dish 1;Dish 6;");
    EXPECT_EQ(PrivateFiles(), Files);
    // The rows went into the same result table: their RecordIDs go on from the last run's.
    Query.First();
    // Counting from 1, the first open uses 1 and 2; round 0 then adds two rows and three, so the
    // current rows are 5 to 7, above 3. Each later round adds six: 11 to 13 exceed 9, and 17 to 19
    // exceed 15. A new table would start over and fail.
    EXPECT_GT(Query.RecordID(), 3 + 6 * Round);
    if (Round == 0) Run("INSERT INTO Dishes VALUES (7, 'Dish 7', 1, 2)");
  }
  // The test never called Prepare: following a master keeps the statement prepared between the
  // moves, and the detail's own Close ends that.
  EXPECT_TRUE(Query.Prepared());

  Query.Close();
  EXPECT_FALSE(Query.Prepared());
  EXPECT_EQ(PrivateFiles(), MastersFiles);

  // A run that fails on a move leaves the detail closed, unprepared and without a result.
  Query.Open();
  Query.SetBeforeExecute([](TDataSet&) { throw std::runtime_error("refused"); });
  // The detail's failure comes out of the master's Next, since the detail is rerun inside that
  // call. A caller that moves a master has to expect errors of its details.
  EXPECT_ANY_THROW(Master.Next());
  EXPECT_FALSE(Query.Active());
  EXPECT_FALSE(Query.Prepared());
  EXPECT_EQ(PrivateFiles(), MastersFiles);
}

TEST_P(QueryMasterDetail, CircularLinksAreRefused) {
  Query.SetSQLText("SELECT * FROM Dishes WHERE Kind = :Kind");
  Query.SetDataSource(&MasterSource);
  TDataSource DetailSource;
  // Query already follows Master, so letting Master follow Query would make each move trigger the
  // other without end. The refusal leaves the master with no source at all.
  DetailSource.SetDataSet(&Query);
  EXPECT_EQ(QueryErrorOf([&] { Master.SetDataSource(&DetailSource); }), SCircularDataLink);
  EXPECT_EQ(Master.DataSource(), nullptr);
}

// ---- The result and the database

TEST_P(QueryComponent, SaveToTableWritesTheOpenResult) {
  Query.SetSQLText("SELECT ID, Name FROM Dishes WHERE Kind = 2");
  // The database as the engine names it: its folder, or the server's database.
  const std::string Target = Remote() ? FServer->DatabaseName() : FDirectory.Path();
  Query.SaveToTable(Target, "Copied");  // closed: nothing
  // The message has to name the missing table. Had the closed query written one, the helper would
  // answer "(none)", which does not contain the name.
  EXPECT_EQ(QueryErrorOf([&] { Scalar("SELECT COUNT(*) FROM Copied"); }).find("Copied") !=
                std::string::npos,
            true);
  Query.Open();
  Query.SaveToTable(Target, "Copied");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Copied"), 3);
}

TEST_P(QueryComponent, StreamsOfTheResult) {
  Query.SetSQLText("SELECT * FROM Dishes WHERE Kind = 1");
  Query.Open();
  TMemoryStream Stream;
  Query.SaveToStream(Stream);
  Query.Close();
  Run("DELETE FROM Dishes WHERE Kind = 1");
  // The rows are to land in Dishes itself, so the receiving query must be live; loaded into a
  // canned result they would not reach the table that is counted afterwards.
  Query.SetRequestLive(true);
  Query.SetSQLText("SELECT * FROM Dishes");
  Query.Open();
  Query.LoadFromStream(Stream);
  Query.Close();
  EXPECT_EQ(Rows("Kind = 1"), 2);
  EXPECT_EQ(QueryErrorOf([&] { Query.SaveToStream(Stream); }), SDataSetClosed);
}

TEST_P(QueryComponent, ExportAndImportOfTheResult) {
  const std::string File = OutsideFile("dishes.txt");
  Query.SetSQLText("SELECT ID, Name FROM Dishes WHERE Kind = 2");
  EXPECT_EQ(QueryErrorOf([&] { Query.ExportTable(File, ',', true, nullptr, "", "", '.'); }),
            SDataSetClosed);
  Query.Open();
  Query.ExportTable(File, ',', true, nullptr, "", "", '.');
  Query.Close();
  Run("CREATE TABLE Imported (ID INTEGER, Name VARCHAR(20))");
  Query.SetRequestLive(true);
  Query.SetSQLText("SELECT * FROM Imported");
  Query.Open();
  // Takes the same arguments as the export, so the file is read by the rules it was written with.
  // The query is live, which lets the rows reach Imported and be counted after the close.
  Query.ImportTable(File, ',', true, nullptr, "", "", '.');
  // The dataset shows what the cursor now holds.
  EXPECT_EQ(Query.RecordCount(), 3);
  Query.Close();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Imported WHERE Name LIKE 'Dish%'"), 3);
}

TEST_P(QueryComponent, ProviderAnswersComeFromTheSQLText) {
  TProviderSupport& Support = Query;
  Query.SetSQLText("SELECT ID, Name FROM Dishes WHERE Kind = :k ORDER BY Name DESC, ID");
  EXPECT_EQ(Support.PSGetTableName(), "Dishes");
  std::unique_ptr<TIndexDef> Order = Support.PSGetDefaultOrder();
  ASSERT_NE(Order, nullptr);
  // Fields lists the ORDER BY columns in their order, and DescFields repeats those that fall, so
  // Name appears in both and ID in the first alone.
  EXPECT_EQ(Order->Fields(), "Name;ID");
  EXPECT_EQ(Order->DescFields(), "Name");

  // Values travel by name both ways; a name the query lacks is passed over.
  TParams Given;
  // The capital K still finds parameter k, so names are matched without regard to case.
  Given.Add("K", ftInteger, Variant(2));
  Given.Add("other", ftInteger, Variant(9));
  Query.Open();
  Support.PSSetParams(Given);
  // New values close an open query, because its rows belong to the old ones; opening it again is
  // left to the caller.
  EXPECT_FALSE(Query.Active());
  EXPECT_EQ(Query.ParamByName("k").AsInteger(), 2);
  const TParams* Back = Support.PSGetParams();
  ASSERT_NE(Back, nullptr);
  ASSERT_EQ(Back->Count(), 1);
  EXPECT_EQ((*Back)[0].Name, "k");
  EXPECT_EQ((*Back)[0].Value.AsInteger(), 2);

  // An empty command text leaves the present statement alone, where a real one replaces it.
  Support.PSSetCommandText("");
  EXPECT_NE(Query.Text().find("ORDER BY"), std::string::npos);
  Support.PSSetCommandText("DELETE FROM Dishes WHERE Kind = 1");
  Support.PSExecute();
  EXPECT_EQ(Query.RowsAffected(), 2);
  EXPECT_EQ(Support.PSGetDefaultOrder(), nullptr);
}

TEST_P(QueryComponent, DatabaseExecuteRunsThroughAQuery) {
  TCairnParams Values;
  Values.CreateParam(ftInteger, "k").SetAsInteger(2);
  EXPECT_EQ(Database.Execute("UPDATE Dishes SET Price = 1 WHERE Kind = :k", &Values), 3);
  EXPECT_EQ(Rows("Price = 1"), 3);
  // Never bound by the test: Execute runs on the query it is handed and gives it the database's
  // name, and the caller can look at it afterwards.
  TCairnQuery Given;
  EXPECT_EQ(Database.Execute("DELETE FROM Dishes WHERE ID = 1", nullptr, &Given), 1);
  EXPECT_EQ(Given.DatabaseName(), "Data");
  EXPECT_EQ(Rows("ID = 1"), 0);
}

// A TEST_P body runs only for a suite that is instantiated. The master-detail fixture is a suite
// of its own in spite of its base class, so it needs its own line, and the base's tests are not
// repeated under it.
INSTANTIATE_FOR_SESSION_KINDS(QueryComponent);
INSTANTIATE_FOR_SESSION_KINDS(QueryMasterDetail);

}  // namespace
}  // namespace cairn::testing

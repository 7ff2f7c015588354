// Statement texts that are broken in every way must end in the parse error, placed inside the
// text, and nothing else.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "engine/sql/query_manager.h"
#include "tests/engine/sql/sql_test_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

const char* const Corpus[] = {
    "SELECT DISTINCT a , t.b AS c , COUNT ( * ) FROM t x LEFT OUTER JOIN u ON u.k = x.k , v "
    "WHERE a IN ( SELECT d FROM w ) AND b = ? GROUP BY a , 2 HAVING COUNT ( * ) > 1 "
    "ORDER BY 1 DESC NOCASE TOP 10 LOCALE CODE 1033 ENCRYPTED WITH 'p' NOWHEREJOINS ;",
    "( SELECT a FROM t ) UNION ALL ( SELECT b FROM u ) EXCEPT SELECT c FROM v ORDER BY 1",
    "SELECT @@IDENTITY",
    "INSERT INTO t ( a , b ) SELECT x , y FROM u WHERE z = ? COMMIT INTERVAL 10 FLUSH",
    "INSERT INTO t VALUES ( 1 , 'a' , ? )",
    "UPDATE t x SET a = 1 , x.b = ? FROM t x , ( u JOIN v ON v.a = u.a ) WHERE x.k = u.k "
    "COMMIT FLUSH NOJOINOPTIMIZE",
    "DELETE FROM t , u WHERE t.a = u.a",
    "CREATE TABLE IF NOT EXISTS t ( a INTEGER NOT NULL PRIMARY KEY , b VARCHAR ( 20 ) DEFAULT "
    "- 5 CHARCASE UPPER , CONSTRAINT c PRIMARY KEY ( a DESC ) COMPRESS FULL TEXT INDEX ( b ) "
    "STOP WORDS 'a b' DESCRIPTION 'd' INDEX PAGE SIZE 8192 USER MAJOR VERSION 2 LAST AUTOINC 5 )",
    "CREATE UNIQUE NOCASE INDEX i ON t ( a , b DESC ) COMPRESS DUPBYTE NOKEYSTATS",
    "ALTER TABLE t ADD COLUMN a INTEGER AT 2 , REDEFINE b c VARCHAR ( 5 ) , DROP d , "
    "ADD PRIMARY KEY ( a ) NOBACKUP",
    "EXPORT TABLE t EXCLUSIVE TO \"f.csv\" DELIMITER ';' WITH HEADERS COLUMNS ( a , b ) DATE "
    "'yyyy' TIME 'hh' DECIMAL ','",
    "IMPORT TABLE t FROM [f.csv]",
    "OPTIMIZE TABLE t ON i NOBACKUP",
    "REPAIR TABLE IF EXISTS t FORCEINDEXREBUILD",
    "RENAME TABLE t TO u",
    "DROP INDEX t . i",
    "START TRANSACTION WITH t , u",
    "COMMIT WORK FLUSH",
};

const char* const Vocabulary[] = {
    "SELECT", "FROM",   "WHERE", "JOIN",  "ON",          "UNION",  "ORDER", "BY",   "GROUP",
    "INTO",   "VALUES", "SET",   "TABLE", "INDEX",       "CREATE", "ALTER", "ADD",  "DROP",
    "COMMIT", "TOP",    "AS",    "IN",    "NOT",         "NULL",   "FULL",  "LEFT", "IF",
    "EXISTS", "(",      ")",     ",",     ".",           ";",      "=",     "?",    "@",
    "\\",     "+",      "-",     "*",     "'s'",         "\"q\"",  "[b]",   "1",    "2.5",
    "#65",    "a",      "t",     "\n",    "\r\n",        "/*",     "*/",    "--",   "'",
    "\"",     "[",      "]",     "''",    "99999999999", "SUM",    "COUNT", "CASE",
};

std::vector<std::string> Tokens(const std::string& Text) {
  std::istringstream In(Text);
  std::vector<std::string> Result;
  for (std::string Token; In >> Token;) Result.push_back(Token);
  return Result;
}

// Every line of the text with its length (CR, LF and CR LF end a line).
std::vector<size_t> LineLengths(const std::string& Text) {
  std::vector<size_t> Lengths{0};
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\r' || Text[I] == '\n') {
      if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
      Lengths.push_back(0);
    } else {
      ++Lengths.back();
    }
  }
  return Lengths;
}

// Parses the text; the parse error must point into the text. Answers whether it parsed.
bool ParsesOrFailsInside(const std::string& Text) {
  TTestStatement Statement;
  try {
    Statement.Parse(Text);
    // The statement's text is the text's own, with any password masked.
    std::string Shown = Text;
    for (size_t At; (At = Shown.find("WITH 'p'")) != std::string::npos;)
      Shown.replace(At, 8, "WITH '********'");
    EXPECT_NE(Shown.find(Statement.Query->StatementText()), std::string::npos) << Text;
    return true;
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), SQLParseErrorCode) << Text;
    const std::vector<size_t> Lengths = LineLengths(Text);
    EXPECT_GE(E.ErrorLine(), 1) << Text;
    EXPECT_LE(E.ErrorLine(), int32_t(Lengths.size())) << Text;
    if (E.ErrorLine() >= 1 && E.ErrorLine() <= int32_t(Lengths.size())) {
      EXPECT_GE(E.ErrorColumn(), 1) << Text;
      EXPECT_LE(E.ErrorColumn(), int32_t(Lengths[size_t(E.ErrorLine() - 1)]) + 1) << Text << "\n"
                                                                                  << E.what();
    }
  }
  // Whatever else escapes fails the test by itself.
  return false;
}

}  // namespace

TEST(SQLRobustness, TheCorpusParses) {
  for (const char* Text : Corpus) EXPECT_TRUE(ParsesOrFailsInside(Text)) << Text;
}

TEST(SQLRobustness, MutatedStatementsFailInsideTheirText) {
  std::mt19937 Random(20240611);
  auto Pick = [&](size_t N) { return std::uniform_int_distribution<size_t>(0, N - 1)(Random); };
  int32_t Parsed = 0;
  for (int32_t Round = 0; Round < 6000; ++Round) {
    std::vector<std::string> T = Tokens(Corpus[Pick(std::size(Corpus))]);
    for (size_t Change = 0, Count = 1 + Pick(3); Change < Count && !T.empty(); ++Change) {
      switch (Pick(4)) {
        case 0:
          T.erase(T.begin() + std::ptrdiff_t(Pick(T.size())));
          break;
        case 1:
          T.insert(T.begin() + std::ptrdiff_t(Pick(T.size() + 1)),
                   Vocabulary[Pick(std::size(Vocabulary))]);
          break;
        case 2:
          std::swap(T[Pick(T.size())], T[Pick(T.size())]);
          break;
        default: {
          const size_t At = Pick(T.size());
          T.insert(T.begin() + std::ptrdiff_t(At), T[At]);
          break;
        }
      }
    }
    std::string Text;
    for (const std::string& Token : T) Text += Token + (Pick(8) == 0 ? "" : " ");
    if (ParsesOrFailsInside(Text)) ++Parsed;
  }
  // Some mutations leave a valid statement (a swapped pair of names, a doubled comma inside a
  // literal); most do not.
  EXPECT_GT(Parsed, 0);
  EXPECT_LT(Parsed, 6000);
}

TEST(SQLRobustness, EndsAndBytesTheTextHolds) {
  // Every prefix of a statement ends in the error at or before its end.
  const std::string Text = Corpus[0];
  for (size_t Length = 0; Length < Text.size(); ++Length)
    ParsesOrFailsInside(Text.substr(0, Length));
  // Bytes above 127 and control characters are names or single-character tokens.
  std::string Bytes = "SELECT ";
  for (int C = 1; C < 256; ++C)
    if (C != '\'' && C != '"' && C != '[') Bytes.push_back(char(C));
  ParsesOrFailsInside(Bytes);
  ParsesOrFailsInside(std::string(100000, '('));
  ParsesOrFailsInside("SELECT a FROM t" + std::string(50000, ','));
}

#pragma once
// Tables of statements that must fail, with the exact message, line and column, and the
// correlation name a table takes before a given word.

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "tests/engine/sql/sql_test_helpers.h"

namespace cairn::testing {

struct TErrorCase {
  const char* Text;
  const char* Message;
  int32_t Line;
  int32_t Column;
};

inline void ExpectErrors(std::span<const TErrorCase> Cases) {
  for (const TErrorCase& C : Cases) {
    const TSQLError E = ParseError(C.Text);
    EXPECT_EQ(E.Code, SQLParseErrorCode) << C.Text;
    EXPECT_EQ(E.Message, C.Message) << C.Text;
    EXPECT_EQ(E.Line, C.Line) << C.Text;
    EXPECT_EQ(E.Column, C.Column) << C.Text;
  }
}

// The correlation name of the Table-th source table (of the first sub-query when Nested) after
// the text Prefix + Word has been parsed, whether or not it parsed to the end.
inline std::string AliasAfter(const std::string& Prefix, const std::string& Word, size_t Table,
                              bool Nested = false) {
  TTestStatement Statement;
  try {
    Statement.Parse(Prefix + Word);
  } catch (const ECairnEngineError&) {
  }
  const TCairnQueryManager& Q = Nested ? *Statement.Query->FSubQueries.at(0) : *Statement.Query;
  return Q.FSourceTables.at(Table)->AliasName();
}

}  // namespace cairn::testing

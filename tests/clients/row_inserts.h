#pragma once
// The engine takes one row per insert: "insert into T (...) values (a), (b)" written in a test
// runs as one insert per row.

#include <string>
#include <vector>

namespace bv::testing {

inline std::vector<std::string> OneInsertPerRow(const std::string& SQL) {
  const size_t Values = SQL.find(" values (");
  if (SQL.rfind("insert", 0) != 0 || Values == std::string::npos) return {SQL};
  const std::string Head = SQL.substr(0, Values + 8);
  std::vector<std::string> Statements;
  size_t Start = Values + 8;
  for (size_t Next; (Next = SQL.find("), (", Start)) != std::string::npos; Start = Next + 3)
    Statements.push_back(Head + SQL.substr(Start, Next + 1 - Start));
  Statements.push_back(Head + SQL.substr(Start));
  return Statements;
}

}  // namespace bv::testing

#pragma once
// A statement as the query manager sees one: its parser and verifier set up as the statement
// manager sets them, a database on a directory, the "?" parameters it is given and the rights it
// is asked to check.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"

namespace cairn::testing {

class TTestStatement : public TCairnQueryOwner {
 public:
  explicit TTestStatement(std::string_view DatabaseName = "",
                          std::string_view Directory = "/data/bv")
      : Session(std::make_unique<TCairnSessionManager>(GetEngineManager())) {
    Database = Session->OpenDatabase(DatabaseName, Directory);
    Renew();
  }
  ~TTestStatement() {
    Query.reset();
    Session->CloseDatabase(Database);
  }

  // Loads the text as the statement manager does and parses it into a new query manager (the
  // parser's owner).
  TCairnQueryManager& Parse(std::string_view Text, int32_t LineOffset = 1,
                            int32_t ColumnOffset = 1) {
    Renew();
    if (BeforeParse) BeforeParse(*Query);
    Parser->SetExpression(Text, LineOffset, ColumnOffset);
    Parser->NextToken();
    Query->ParseQuery(nullptr);
    return *Query;
  }

  TCairnExprParser& ExpressionParser() override { return *Parser; }
  TCairnExprVerifier& ExpressionVerifier() override { return *Verifier; }
  TCairnDatabaseManager* DatabaseManager() const override { return Database; }
  void AddConstantParameter(TCairnExprToken* Parameter) override {
    Parameters.push_back(Parameter);
  }
  bool IsServer() const override { return Server; }
  void DoCheckRights(TCairnDatabaseManager* DatabaseManager, TDatabaseRight Right) override {
    RightsAsked.emplace_back(DatabaseManager, Right);
  }

  std::unique_ptr<TCairnSessionManager> Session;
  TCairnDatabaseManager* Database = nullptr;
  std::unique_ptr<TCairnQueryManager> Query;
  std::unique_ptr<TCairnExprParser> Parser;
  std::unique_ptr<TCairnExprVerifier> Verifier;
  std::vector<TCairnExprToken*> Parameters;
  bool Server = false;
  // Runs on each new query manager before it parses (what the statement manager sets first).
  std::function<void(TCairnQueryManager&)> BeforeParse;
  std::vector<std::pair<TCairnDatabaseManager*, TDatabaseRight>> RightsAsked;

 private:
  void Renew() {
    Parameters.clear();
    Query.reset();
    Query = std::make_unique<TCairnQueryManager>(*this);
    Parser = std::make_unique<TCairnExprParser>(Query.get());
    Parser->SetErrorCode(SQLParseErrorCode);
    Parser->SetErrorDBName("Data");
    Parser->SetErrorContext("SQL statement");
    Parser->SetObjectContext(Query.get());
    Verifier = std::make_unique<TCairnExprVerifier>(nullptr);
    Verifier->SetErrorCode(SQLParseErrorCode);
    Verifier->SetErrorDBName("Data");
    Verifier->SetErrorContext("SQL statement");
  }
};

struct TSQLError {
  uint16_t Code = 0;
  std::string Message;
  int32_t Line = 0;
  int32_t Column = 0;
};

inline std::ostream& operator<<(std::ostream& Out, const TSQLError& E) {
  return Out << E.Code << " \"" << E.Message << "\" at " << E.Line << ":" << E.Column;
}

// The error a fresh statement's text raises; a failure when it parses.
inline TSQLError ParseError(std::string_view Text, int32_t LineOffset = 1,
                            int32_t ColumnOffset = 1) {
  TTestStatement Statement;
  try {
    Statement.Parse(Text, LineOffset, ColumnOffset);
  } catch (const ECairnExprError& E) {
    return {E.ErrorCode(), E.ErrorMessage(), E.ErrorLine(), E.ErrorColumn()};
  }
  ADD_FAILURE() << "no error for: " << Text;
  return {};
}

}  // namespace cairn::testing

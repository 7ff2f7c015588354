#pragma once
// The administrator's tools' tests: the app fixture signed in, a statement runner for seeding,
// each row of a query as one text, and the History events written.

#include <string>
#include <vector>

#include "engine/access/query.h"
#include "tests/app/sql_app_test.h"

namespace bv::testing {

class TAdminTest : public TSqlAppTest {
 protected:
  // Each row's columns as text joined by "|", "-" for no value.
  std::vector<std::string> Rows(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(SQL);
    Query.Open();
    std::vector<std::string> Result;
    for (; !Query.Eof(); Query.Next()) {
      std::string Row;
      for (int32_t I = 0; I < Query.FieldCount(); ++I) {
        const cairn::TField* F = Query.Fields()[I];
        Row += (I ? "|" : "") + (F->IsNull() ? std::string("-") : F->AsString());
      }
      Result.push_back(Row);
    }
    Query.Close();
    return Result;
  }
  std::vector<std::string> HistoryEvents() {
    return Rows("select Event from History where Event not like 'logged%' order by Event");
  }
  // Lee of Oslo (person 1) and Day of Rome (person 2).
  void SeedTwoClients() {
    Run("insert into Clients (Person_ID, Client_ID, Last_Name, City) values (1, '1.0', "
        "'Lee', 'Oslo')");
    Run("insert into Clients (Person_ID, Client_ID, Last_Name, City) values (2, '2.0', "
        "'Day', 'Rome')");
  }
  void StoreQuery(const std::string& Name, const std::string& Lines) {
    Run("insert into Queries (Query_Name, Query_Lines) values (" +
        cairn::TCairnEngine::QuotedSQLStr(Name) + ", " + cairn::TCairnEngine::QuotedSQLStr(Lines) +
        ")");
  }
};

}  // namespace bv::testing

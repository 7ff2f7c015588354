#pragma once
// The app fixture with the module opened on first use, a statement runner for seeding rows and
// a reader of rows.

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/password_hash.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "tests/support/app_fixture.h"

namespace bv::testing {

class TSqlAppTest : public TAppTest {
 protected:
  TDataModule1& Module() { return FDataModule ? *FDataModule : OpenDataModule(); }
  void Run(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(SQL);
    Query.ExecSQL();
  }
  // An active staff member who signs in with the password (hashed with few rounds).
  void AddStaff(int ID, const char* User, const char* Name, const char* Level,
                const char* Password) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(
        "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level, Password) "
        "values (:ID, :User, :Name, true, :Level, :Password)");
    Query.ParamByName("ID").SetAsInteger(ID);
    Query.ParamByName("User").SetAsString(User);
    Query.ParamByName("Name").SetAsString(Name);
    Query.ParamByName("Level").SetAsString(Level);
    Query.ParamByName("Password").SetAsString(HashPassword(Password, 10));
    Query.ExecSQL();
  }
  // The statement's rows, each as its values joined by "|".
  std::vector<std::string> Column(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(SQL);
    Query.Open();
    std::vector<std::string> Values;
    for (Query.First(); !Query.Eof(); Query.Next()) {
      std::string Row;
      for (int I = 0; I < Query.FieldCount(); ++I)
        Row += (I ? "|" : "") + Query.Fields()[I]->AsString();
      Values.push_back(Row);
    }
    Query.Close();
    return Values;
  }
};

}  // namespace bv::testing

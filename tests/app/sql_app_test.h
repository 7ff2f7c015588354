#pragma once
// The app fixture with the module opened on first use and a statement runner for seeding rows.

#include <string>

#include "app/data_module1.h"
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
};

}  // namespace bv::testing

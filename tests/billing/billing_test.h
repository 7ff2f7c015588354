#pragma once
// The billing tests' fixture: the app fixture with its statement runner, the billing data module
// made on it (its tables checked and seeded), and each row of a query as one text.

#include <memory>
#include <string>
#include <vector>

#include "billing/data_module_corvestra.h"
#include "engine/access/query.h"
#include "tests/app/sql_app_test.h"

namespace bv::testing {

class TBillingTest : public TSqlAppTest {
 protected:
  // Signs the administrator in with the rights letter and makes the billing data module (the
  // billing tables with their first rows, the first currency "US $").
  TDataModuleCorvestra& OpenBilling(std::string_view Rights = "A") {
    SignIn(Rights);
    // The first currency is named by the postal format.
    Run("update Config set Postal_Format = 'USA'");
    Billing = std::make_unique<TDataModuleCorvestra>(Module());
    Billing->DataModuleCreate();
    return *Billing;
  }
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
  void TearDown() override {
    Billing.reset();
    TSqlAppTest::TearDown();
  }
  std::unique_ptr<TDataModuleCorvestra> Billing;
};

}  // namespace bv::testing

#pragma once
// The client rules' tests: the client's queries opened for person 7, and rows read back as
// "value|value" texts.

#include <string>
#include <vector>

#include "tests/app/sql_app_test.h"

namespace bv::testing {

class TClientRulesTest : public TSqlAppTest {
 protected:
  cairn::TCairnQuery& Open(const char* Component) {
    cairn::TCairnQuery& Query = Module().Query(Component);
    Query.Close();
    Query.ParamByName("Person_ID").SetAsInteger(7);
    Module().OpenQuery(Query);
    return Query;
  }
};

}  // namespace bv::testing

#include "app/delivery_numbers.h"

#include <gtest/gtest.h>

#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class DeliveryNumbers : public testing::TSqlAppTest {
 protected:
  std::string Counter() {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("select DELIV_ID from IDNOS");
    Query.Open();
    const std::string Value = Query.Fields()[0]->AsString();
    Query.Close();
    return Value;
  }
};

// The block starts at the counter, or after the highest delivery when the counter is empty or
// 0; the counter is left one number past the block.
TEST_F(DeliveryNumbers, BlockStartsAtTheCounterOrAfterTheHighestDelivery) {
  struct Case {
    const char* Counter;
    const char* HighestDelivery;  // nullptr: none
    int32_t Count;
    int32_t First;
    const char* After;
  } Cases[] = {
      {"500", nullptr, 3, 500, "504"}, {"500", "900", 1, 500, "502"},
      {"null", nullptr, 2, 1, "4"},    {"0", "41", 1, 42, "44"},
      {"null", "7", 0, 8, "9"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Counter) + " " + std::to_string(C.Count));
    Run("delete from Deliveries");
    if (C.HighestDelivery)
      Run(std::string("insert into Deliveries (Deliv_ID) values (") + C.HighestDelivery + ")");
    Run(std::string("update IDNOS set DELIV_ID = ") + C.Counter);
    EXPECT_EQ(ReserveDeliveryIDs(Module(), C.Count), C.First);
    EXPECT_EQ(Counter(), C.After);
  }
  // Blocks one after another never overlap.
  const int32_t A = ReserveDeliveryIDs(Module(), 2);
  const int32_t B = ReserveDeliveryIDs(Module(), 2);
  EXPECT_GE(B, A + 2);
}

}  // namespace
}  // namespace bv

/*
 * Checks how requests for episodic deliveries are credited, that is, turned into delivery records.
 * Prepare reads the open requests up to a date into a list of rows, and Save writes that list as
 * deliveries with their items and funding, marks the requests, moves the number counter and adds a
 * history entry. The list is plain data between the two calls, so the tests drop or alter rows
 * before saving. Results are read back from the tables as text with columns parted by bars, and
 * expected warnings are registered before the call that raises them.
 */
#include "deliveries/crediting_rules.h"

#include <gtest/gtest.h>

#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

// Blanks around the parts are trimmed and empty parts leave no double blank; the saved text
// switches from "delivery" to "deliveries" at two.
TEST(CreditingTexts, NamesAndSavedText) {
  EXPECT_EQ(CreditFullName(" Ann ", "", "Lee "), "Ann Lee");
  EXPECT_EQ(CreditFullName("Ann", "B", "Lee"), "Ann B Lee");
  EXPECT_EQ(CreditFullName("", "", "Lee"), "Lee");
  const cairn::TDateTime D = cairn::EncodeDate(2026, 12, 14);
  EXPECT_EQ(CreditSavedText(D, 1), "Episodics through 12/14/2026 saved, 1 delivery.");
  EXPECT_EQ(CreditSavedText(D, 2), "Episodics through 12/14/2026 saved, 2 deliveries.");
}

// Prepares two clients with different diets and a small diet table, on top of the shared delivery
// fixture.
class Crediting : public testing::TDeliveriesTest {
 protected:
  // Both dates lie in the week before today: 12/7/2026 is a Monday and 12/8/2026 a Tuesday. The
  // weekday matters because items, funding and address overrides are looked up by it.
  const cairn::TDateTime Monday = FixtureToday - 7, Tuesday = FixtureToday - 6;
  void SetUp() override {
    TDeliveriesTest::SetUp();
    Run("update Clients set DIET_RESTR = 0 where PERSON_ID = 8");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low salt', 'LS')");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Diabetic', 'DB')");
    // A value of 3 has the two lowest bits set and comes out as both diets, "LS / DB". Person 8
    // has 0 and gets an empty text.
    Run("update Clients set DIET_RESTR = 3, MID_NAME = 'B', ORG_CLIENT = 'Y' where PERSON_ID = 7");
  }
  // Works on a rules object that lives for this call, so nothing but the returned rows carries
  // over to Save.
  std::vector<TCreditRow> Prepare(cairn::TDateTime UpTo = FixtureToday) {
    return TCreditingRules(Module()).Prepare(UpTo);
  }
  // Sets the next delivery number, so that the numbers given by Save can be foretold. The value is
  // put into the SQL as text.
  void Counter(const char* Value) { Run(std::string("update IDNOS set DELIV_ID = ") + Value); }
};

// Of four requests two are listed. A comped request still counts as open and keeps its C, while
// one marked Y or dated after the limit is left out.
TEST_F(Crediting, PrepareListsUncreditedRequestsWithTypesRoutesAndComps) {
  Request(7, Monday, "E", "W", "");
  Request(8, Monday, "S", "D", "C", 1, "null");  // no route of its own: the client's
  Request(8, Tuesday, "E", "D", "Y");            // credited: not listed
  Request(7, FixtureToday + 1, "E", "D", "");    // after the date: not listed
  const std::vector<TCreditRow> List = Prepare();
  // Stops the test if the count is wrong, before the rows are compared in detail.
  ASSERT_EQ(List.size(), 2u);
  Rows Got;
  // The delivery type joins the two letters of the request, so E and W become EW. The first row
  // has the request's route R2, the second the client's R1.
  for (const TCreditRow& R : List)
    Got.push_back(std::to_string(R.PersonID) + "|" + R.DeliveryType + "|" + R.RouteID + "|" +
                  R.DeliveryStatus + "|" + R.FullName + "|" + R.ServicesUsedNamed + "|" +
                  R.DietRestrictionsNamed + "|" + (R.Congregate ? "Y" : "N"));
  // Sorted by last and then first name.
  EXPECT_EQ(Got, (Rows{"7|EW|R2||Ann7 B Lee|Home Meals|LS / DB|Y",
                       "8|SD|R1|C|Ann8 Lee|Home Meals||N"}));
}

// A request that cannot be credited is dropped from the list with a warning that names the client
// and the date.
TEST_F(Crediting, PrepareWarnsOfMissingRoutesAndInvalidServices) {
  // Takes away the client's own route, which would otherwise stand in for the route missing from
  // the request.
  Run("update Clients set DEF_RTE = null where PERSON_ID = 8");
  Request(8, Monday, "E", "D", "", 1, "null");
  // This request has a route but asks for service 9, which is not valid, so the other of the two
  // warnings is raised.
  Request(7, Monday, "E", "D", "", 9);
  Prompt.Expect(pkWarning, "Ann8 Lee is missing a Route for 12/7/2026. This date will not "
                           "appear in the list to be credited!");
  Prompt.Expect(pkWarning, "Ann7 B Lee has an invalid Service for 12/7/2026. This date will "
                           "not appear in the list to be credited!");
  EXPECT_TRUE(Prepare().empty());
}

// Two overrides fit the same Monday, one by weekday and one by date. The one for the single date
// must win, although it was inserted last.
TEST_F(Crediting, AOneDateOverrideWinsOverAWeekdayOne) {
  // The overrides are tried with the alternate addresses switched on in the configuration.
  Run("update Config set ENABLE_ALTERNATE_ADDRESSES = true");
  Run("insert into Address_Overrides (Person_ID, Override_Type, DOW, Address1, Route, Stop) "
      "values (7, 'O', 'MON', 'Weekday St', 'RO', 2)");
  Run("insert into Address_Overrides (Person_ID, Override_Type, Deliv_Date, Address1, Route, "
      "Stop) values (7, 'D', " +
      Date(Monday) + ", 'One Day St', 'RD', 5)");
  Request(7, Monday, "E", "D", "");
  const std::vector<TCreditRow> List = Prepare();
  ASSERT_EQ(List.size(), 1u);
  EXPECT_EQ(List[0].Address1, "One Day St");
  // The route comes from the same override as the address, so the delivery goes onto the route
  // that serves that address.
  EXPECT_EQ(List[0].RouteID, "RD");
  EXPECT_TRUE(List[0].AddressOverridden);
}

TEST_F(Crediting, SaveWritesDeliveriesItemsFundingNumbersAndHistory) {
  // Person 7 has items of the request's own; person 8 the service defaults of the weekday.
  Request(7, Monday, "E", "W", "");
  Request(7, Monday, "E", "D", "");  // the client's second request of the date
  Request(8, Tuesday, "S", "D", "C");
  // This item names client 7 and request 1, so it is used for that request alone and marks the
  // delivery as having custom items.
  Run("insert into Default_Items (PERSON_ID, DELIV_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
      "SORT_ORDER) values (7, 1, 1, 'MON', 2, 10, 1)");
  // Person 0 with no delivery number is a default of the service. It applies to person 8, whose
  // request falls on a Tuesday and has no items of its own.
  Run("insert into Default_Items (PERSON_ID, DELIV_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
      "SORT_ORDER) values (0, null, 1, 'TUE', 1, 12, 3)");
  // Service 0 in a funding use fits whatever service is requested, so client 7 is funded by MON on
  // Monday. Person 8 has no use at all and gets OAA.
  Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, MONDAY, TUESDAY) values (7, 0, "
      "'MON', true, false)");
  Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, MONDAY, TUESDAY) values (7, 1, "
      "'TUE', false, true)");
  Counter("500");
  std::vector<TCreditRow> List = Prepare();
  // Only the walk-in request is credited; the other of the same client and date is marked too.
  List.erase(List.begin() + 1);
  // Three requests were prepared and one was taken out, which leaves the walk-in of client 7 and
  // the comped request of client 8.
  ASSERT_EQ(List.size(), 2u);
  EXPECT_TRUE(TCreditingRules(Module()).Save(List, FixtureToday));
  // The numbers start at the counter and follow the list. The comped request keeps its C as
  // delivery status, so crediting does not lose it.
  EXPECT_EQ(Column("select Deliv_ID, Person_ID, DOW, Delivery_Type, Number_Meals, "
                   "Number_Labels, Custom_Items, Funding_Desc, Delivery_Status, Diet_Descr, "
                   "Route_ID from Deliveries order by Deliv_ID"),
            (Rows{"500|7|MON|EW|4|2|True|MON||LS / DB|R2",
                  "501|8|TUE|SD|3|2|False|OAA|C||R2"}));
  // Delivery 500 gets the two pieces of item 10 from the request, delivery 501 the one piece of
  // item 12 from the service default.
  EXPECT_EQ(Column("select Deliv_ID, Item_ID, Quantity, Congregate, Modified_Ml, Sort_Order, "
                   "DOW from Delivered_Items order by Deliv_ID"),
            (Rows{"500|10|2|True|True|1|MON", "501|12|1|False|False|3|TUE"}));
  // The counter must end up above the numbers just used, 500 and 501, or the next delivery would
  // reuse one of them.
  EXPECT_EQ(Column("select DELIV_ID from IDNOS"), Rows{"503"});
  // The request taken out of the list is marked as well, so it will not turn up in the next
  // Prepare. The comped one changes from C to Y.
  EXPECT_EQ(Column("select Fulfilled from EpisodicDeliveries"), (Rows{"Y", "Y", "Y"}));
  // One entry covers the whole run, so it has no person or client code.
  EXPECT_EQ(History(),
            Rows{"||Episodics through 12/14/2026 saved, 2 deliveries.||Ada Admin"});
}

// Three requests of one client on three weekdays show that funding is looked up per date and not
// once per client.
TEST_F(Crediting, FundingFollowsTheWeekdayOfEachDate) {
  Request(7, Monday, "E", "D", "");
  Request(7, Tuesday, "E", "D", "");
  Request(7, Tuesday + 1, "E", "D", "");  // no funding use that day: the service default
  Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, MONDAY) values (7, 1, 'MON', true)");
  // Service 0 is the entry for whatever service is used, so it applies to Tuesday's request for
  // service 1.
  Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, TUESDAY) values (7, 0, 'TUE', true)");
  Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, WEDNESDAY) values (7, 2, 'WED', "
      "true)");  // another service
  ASSERT_TRUE(TCreditingRules(Module()).Save(Prepare(), FixtureToday));
  // Wednesday has a funding use, but for service 2. The request is for service 1, so the service's
  // own OAA is taken.
  EXPECT_EQ(Column("select Deliv_ID, DOW, Funding_Desc from Deliveries order by Deliv_ID"),
            (Rows{"1|MON|MON", "2|TUE|TUE", "3|WED|OAA"}));
}

// Saving is all or nothing: a bad row must undo the rows before it too.
TEST_F(Crediting, AnInvalidServiceLeavesNothingBehind) {
  Request(7, Monday, "E", "D", "");
  Request(8, Monday, "E", "D", "");
  Counter("500");
  // The service is spoilt after Prepare, which would have dropped such a row itself; this way the
  // check made by Save is reached.
  std::vector<TCreditRow> List = Prepare();
  ASSERT_EQ(List.size(), 2u);
  List[1].SvcsUsed = 3;  // above the highest delivery service
  // The warning puts the text about the rollback first and then names the person whose service is
  // invalid.
  Prompt.Expect(pkWarning,
                std::string(SaveRolledBackText) + InvalidServiceText(List[1].PersonID));
  EXPECT_FALSE(TCreditingRules(Module()).Save(List, FixtureToday));
  EXPECT_EQ(Column("select count(*) from Deliveries"), Rows{"0"});
  EXPECT_EQ(Column("select count(*) from Delivered_Items"), Rows{"0"});
  // The counter goes back as well, so no number is lost; the repeated save below starts at 500
  // again.
  EXPECT_EQ(Column("select DELIV_ID from IDNOS"), Rows{"500"});
  EXPECT_EQ(Column("select count(*) from EpisodicDeliveries where Fulfilled = 'Y'"), Rows{"0"});
  EXPECT_EQ(History(), Rows{});
  // The highest service itself is valid.
  List[1].SvcsUsed = 2;
  // The same list can be saved again once the service is corrected, since the failed attempt left
  // the requests open.
  EXPECT_TRUE(TCreditingRules(Module()).Save(List, FixtureToday));
  EXPECT_EQ(Column("select Deliv_ID from Deliveries order by Deliv_ID"), (Rows{"500", "501"}));
}

}  // namespace
}  // namespace bv

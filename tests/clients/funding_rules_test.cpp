/*
 * Tests the funding uses of a client, the rates and pledges that hang on them, and the checks and
 * masking of a card number. The fixture makes client 7 current; its helpers insert rows by SQL and
 * open the funding query. The rules act on the current row of the module's queries, so a test
 * opens and positions these first. Adding leaves a row pending in insert state, and deleting such
 * a row must get round the save checks without leaving them off. The last three tests call plain
 * functions and need no database.
 */
#include "clients/funding_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/service_rules.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TCairnQuery;

// Person 7 ("12.0") as the current client, with its funding queries open.
class Funding : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    SignIn("A");
    // The card, rate and funding tests need no more of the client than its key; the fund uses and
    // prices are added by each test.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED) values (7, '12.0', 3)");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  // Days fills the MONDAY and TUESDAY columns in that order, as SQL text.
  void FundUse(int Service, const char* Source, const char* Days = "True, False") {
    Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, MONDAY, TUESDAY) values (7, " +
        std::to_string(Service) + ", '" + Source + "', " + Days + ")");
  }
  // The unit is fixed at 'L'. Method is 'F' for a funder's rate and 'P' for a pledge, and both
  // kinds share the Pricing table, so a delete has to tell them apart by it.
  void Rate(int Person, int Service, const char* Source, const char* Method, double Amount) {
    Run("insert into Pricing (Person_ID, Service_ID, Fund_CD, Unit, Amount, Method) values (" +
        std::to_string(Person) + ", " + std::to_string(Service) + ", '" + Source + "', 'L', " +
        std::to_string(Amount) + ", '" + Method + "')");
  }
  // Rows a test adds with SQL are wanted in the query, so it is called after them.
  TCairnQuery& FundUses() {
    TCairnQuery& Query = Open("QueryFundUses");
    return Query;
  }
};

TEST_F(Funding, DeleteFundingRemovesTheUseAndOnlyItsFunderRates) {
  // Two uses of the same source, for services 3 and 4. A delete that matched on source alone would
  // take both.
  FundUse(3, "OAA");
  FundUse(4, "OAA", "False, True");
  // The first rate matches the deleted use in client, service, source and method. Each of the
  // others differs from it in exactly one of these and must remain. The amounts are all different,
  // so the result shows which rows are left.
  Rate(7, 3, "OAA", "F", 1.5);  // goes with the use
  Rate(7, 4, "OAA", "F", 2.5);  // another service
  Rate(7, 3, "T3", "F", 3.5);   // another source
  Rate(7, 3, "OAA", "P", 4.5);  // a pledge
  Rate(8, 3, "OAA", "F", 5.5);  // another client
  TCairnQuery& Uses = FundUses();
  ASSERT_TRUE(Uses.Locate("SERVICE_ID", cairn::Variant(3), {}));
  TFundingRules Rules(Module());
  // Answering No must leave both the use and its rates. The same row is still current for the
  // second call, which answers Yes.
  Prompt.Expect(pkConfirmation, DeleteFundingText, paNo);
  Rules.DeleteFunding();
  EXPECT_EQ(Column("select SERVICE_ID from FundUses order by SERVICE_ID"),
            (std::vector<std::string>{"3", "4"}));
  Prompt.Expect(pkConfirmation, DeleteFundingText, paYes);
  Rules.DeleteFunding();
  EXPECT_EQ(Column("select SERVICE_ID, FUND_CD from FundUses"),
            std::vector<std::string>{"4|OAA"});
  EXPECT_EQ(Column("select Amount, Person_ID, Service_ID, Fund_CD, Method from Pricing order by "
                   "Amount"),
            (std::vector<std::string>{"2.5|7|4|OAA|F", "3.5|7|3|T3|F", "4.5|7|3|OAA|P",
                                      "5.5|8|3|OAA|F"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Funding, AHalfFilledNewUseIsDeletedWithoutTheSaveChecks) {
  TCairnQuery& Uses = FundUses();
  TFundingRules Rules(Module());
  Rules.AddFunding();
  ASSERT_EQ(Uses.State(), cairn::dsInsert);
  // An empty source would be refused by the save check, so this row can be got rid of only if the
  // delete bypasses that check. Only the question is queued, with no warning.
  Uses.FieldByName("FUND_CD")->SetAsString("");
  Prompt.Expect(pkConfirmation, DeleteFundingText, paYes);
  Rules.DeleteFunding();
  EXPECT_TRUE(Column("select RECORD_ID from FundUses").empty());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // The checks are back on for the next save.
  EXPECT_FALSE(Module().ServiceRules().lSkipSaveCheck);
  Rules.AddFunding();
  Uses.FieldByName("FUND_CD")->SetAsString("");
  Prompt.Expect(pkWarning, FundingIncompleteText);
  // The refused Post raises EAbort after its warning and leaves the row pending, so the Cancel
  // below is needed to end the insert.
  EXPECT_THROW(Uses.Post(), cairn::EAbort);
  Uses.Cancel();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Funding, AnItemRateNeedsAFundingSource) {
  FundUses();
  TFundingRules Rules(Module());
  Prompt.Expect(pkWarning, FundingSourceFirstText);
  Rules.AddItemRate();
  // Active is asked first: a query that was never opened is as good as one that has no row
  // pending.
  EXPECT_FALSE(Module().Query("QueryClientSpecificFundingRates").Active() &&
               Module().Query("QueryClientSpecificFundingRates").State() == cairn::dsInsert);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});

  FundUse(3, "OAA");
  // Opened again because the use was inserted by SQL after the first opening and is not yet in the
  // query.
  TCairnQuery& Uses = FundUses();
  ASSERT_FALSE(Uses.IsEmpty());
  Rules.AddItemRate();
  TCairnQuery& Rates = Module().Query("QueryClientSpecificFundingRates");
  ASSERT_EQ(Rates.State(), cairn::dsInsert);
  // The new rate takes its source from the current funding use and its method from the kind of
  // rate. Unit and amount are left to the user, and are filled in below so that the save check
  // accepts the row.
  EXPECT_EQ(Rates.FieldByName("Fund_CD")->AsString(), "OAA");
  EXPECT_EQ(Rates.FieldByName("Method")->AsString(), "F");
  Rates.FieldByName("Unit")->SetAsString("L");
  Rates.FieldByName("Amount")->SetAsFloat(2.25);
  Rates.Post();
  EXPECT_EQ(Column("select Person_ID, Fund_CD, Unit, Amount, Method from Pricing"),
            std::vector<std::string>{"7|OAA|L|2.25|F"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Funding, RateAndPledgeDeletesAskAndSkipTheCheckForAPendingRow) {
  // Item rates and pledges must behave alike, so one set of steps runs for both through pointers
  // to the add and delete methods.
  struct TCase {
    const char* Component;
    std::string_view Question;
    void (TFundingRules::*Add)();
    void (TFundingRules::*Delete)();
  };
  FundUse(3, "OAA");
  const TCase Cases[] = {
      {"QueryClientSpecificFundingRates", DeleteItemRateText, &TFundingRules::AddItemRate,
       &TFundingRules::DeleteItemRate},
      {"QueryItemPledgeRates", DeleteItemPledgeText, &TFundingRules::AddPledgeItem,
       &TFundingRules::DeletePledgeItem},
  };
  for (const TCase& C : Cases) {
    // Both kinds live in Pricing, so it is emptied before each case, and the final check can then
    // ask simply whether the table has any row.
    Run("delete from Pricing");
    FundUses();
    TFundingRules Rules(Module());
    (Rules.*C.Add)();
    TCairnQuery& Rates = Module().Query(C.Component);
    ASSERT_EQ(Rates.State(), cairn::dsInsert) << C.Component;
    // Zero and no item: its save check would refuse it.
    Prompt.Expect(pkConfirmation, C.Question, paNo);
    (Rules.*C.Delete)();
    EXPECT_EQ(Rates.State(), cairn::dsInsert) << "a No leaves the row alone";
    Prompt.Expect(pkConfirmation, C.Question, paYes);
    (Rules.*C.Delete)();
    // The pending row was never stored, and the delete must not store it on the way either.
    EXPECT_TRUE(Column("select Record_ID from Pricing").empty()) << C.Component;
    EXPECT_FALSE(Module().ServiceRules().lSkipSaveCheck);
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{}) << C.Component;
  }
}

TEST_F(Funding, ASavedPledgeIsDeletedOnYes) {
  Rate(7, 0, "", "P", 4);
  Rate(7, 0, "", "P", 6);
  TCairnQuery& Pledges = Open("QueryItemPledgeRates");
  // Moves to the second pledge, so the test shows that the current row is deleted and not just the
  // first. The 4 is the one left over.
  ASSERT_TRUE(Pledges.Locate("Amount", cairn::Variant(6.0), {}));
  TFundingRules Rules(Module());
  Prompt.Expect(pkConfirmation, DeleteItemPledgeText, paYes);
  Rules.DeletePledgeItem();
  EXPECT_EQ(Column("select Amount from Pricing"), std::vector<std::string>{"4"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST(RatePanels, FollowTheMethod) {
  struct TCase {
    const char* Method;
    bool Time, Items;
  };
  // The method may be given as the full wording or as a single letter. The item wording starts
  // with M while its letter is "I", so the function cannot go by the first letter alone. An empty
  // method shows neither panel.
  const TCase Cases[] = {{"Time Period", true, false}, {"T", true, false},
                         {"Meals or Meal Items", false, true}, {"I", false, true},
                         {"", false, false}};
  for (const TCase& C : Cases) {
    const TRatePanels Panels = RatePanelsFor(C.Method);
    EXPECT_EQ(Panels.TimeRates, C.Time) << C.Method;
    EXPECT_EQ(Panels.ItemRates, C.Items) << C.Method;
  }
}

TEST(CardNumber, ColourShowsTheCheck) {
  struct TCase {
    const char* Text;
    TCardColour Colour;
  };
  // Yellow marks a wrong shape and magenta a well-shaped number whose check digit fails. Shape
  // comes first: by the usual Luhn sum 7111111111111111 adds up to 27 and fails too, yet it is
  // yellow for its first digit. Fifteen and sixteen digits are accepted, fourteen and nineteen are
  // not. A blank may be left out, but one that is present must stand where the mask has it, as
  // after digits 4, 8 and 12.
  const TCase Cases[] = {
      {"", ccNormal},
      {" ", ccNormal},
      {"4111111111111111", ccNormal},
      {"4111111111111112", ccMagenta},        // check digit wrong
      {"7111111111111111", ccYellow},         // first digit outside 3 to 6
      {"5555 55 55 55 55 4444", ccNormal},    // the mask's own groups
      {"4111 1111 1111 1111", ccNormal},      // the blanks are optional
      {"41 11 1111 1111 1111", ccYellow},     // a blank where the mask has none
      {"4111  11 11 11 11 111", ccYellow},    // two blanks
      {"41111111111111", ccYellow},           // too short for the mask
      {"4111111111111111111", ccYellow},      // too long
      {"378282246310005", ccNormal},
      {"4111x11111111111", ccYellow},
  };
  for (const TCase& C : Cases) EXPECT_EQ(CardNumberColour(C.Text), C.Colour) << C.Text;
}

TEST(CardNumber, IsShownInClearOnlyWhileAWriterEditsIt) {
  struct TCase {
    const char* Rights;
    bool Editing;
    const char* Shown;
  };
  // The number is clear only when the rights are "A" or "W" and the field is being edited; either
  // one alone leaves it masked. The mask replaces digits and keeps the blanks, and the last four
  // digits stay readable even when a blank divides them, as in "*1 111".
  const TCase Cases[] = {
      {"A", true, "4111 11 11 11 11 111"}, {"W", true, "4111 11 11 11 11 111"},
      {"A", false, "**** ** ** ** *1 111"}, {"R", true, "**** ** ** ** *1 111"},
      {"O", true, "**** ** ** ** *1 111"}, {"", false, "**** ** ** ** *1 111"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(CardNumberShown("4111 11 11 11 11 111", C.Rights, C.Editing), C.Shown)
        << C.Rights << C.Editing;
  // With four digits left readable, a three-digit text has nothing to mask and comes back as it
  // is. An empty text stays empty.
  EXPECT_EQ(CardNumberShown("123", "R", false), "123");
  EXPECT_EQ(CardNumberShown("", "R", false), "");
}

}  // namespace
}  // namespace bv

/*
 * Fills the clients, Bill-To individuals, funding sources and meal items of a freshly seeded
 * database with SQL, runs TBillingSync over them and compares the Customer and Item tables as
 * joined text. The two fixture helpers that run the sync queue its completion message first; tests
 * of refusals or callbacks build their own TBillingSync. Runs within one test share the ID
 * counters in CustCtl and ItemCtl, so an expected ID follows from the blocks taken before it.
 * Several tests run the sync twice, because inserting a row and refreshing it later must give the
 * same result.
 */
#include "billing/billing_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/diagnostic_log.h"
#include "billing/data_module_corvestra.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/billing/billing_test.h"

namespace bv {
namespace {

using namespace cairn;

// Client, BillTo and Rows share the one QueryGeneric, so Rows copies its result into strings and
// closes the query before another helper replaces the SQL.
class BillingSync : public testing::TBillingTest {
 protected:
  void SetUp() override { OpenBilling(); }
  void Client(int Person, const char* ClientID, const char* Last, const char* First,
              const char* Address1 = "1 Main St", const char* Address2 = "") {
    TCairnQuery& Q = Module().Query("QueryGeneric");
    Q.SetSQLText(
        "insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, ADDRESS1, ADDRESS2, "
        "CITY, STATE, ZIP, PHONE, EMAIL) values (:P, :C, :L, :F, :A1, :A2, 'Springfield', 'IL', "
        "'62701', :Phone, :Mail)");
    Q.ParamByName("P").SetAsInteger(Person);
    Q.ParamByName("C").SetAsString(ClientID);
    Q.ParamByName("L").SetAsString(Last);
    Q.ParamByName("F").SetAsString(First);
    Q.ParamByName("A1").SetAsString(Address1);
    Q.ParamByName("A2").SetAsString(Address2);
    Q.ParamByName("Phone").SetAsString("555-" + std::to_string(1000 + Person));
    Q.ParamByName("Mail").SetAsString("p" + std::to_string(Person) + "@example.org");
    Q.ExecSQL();
  }
  // A Bill-To individual of the person.
  void BillTo(int Person, int Indiv, const char* First, const char* Last, const char* Org,
              const char* Address1, const char* Address2) {
    TCairnQuery& Q = Module().Query("QueryGeneric");
    Q.SetSQLText(
        "insert into Individuals (INDIV_ID, FIRST_NAME, LAST_NAME, ORGANIZATION, ADDRESS1, "
        "ADDRESS2, CITY, STATE, ZIP, PHONE1, PHONE2, EMAIL) values (:I, :F, :L, :O, :A1, :A2, "
        "'Shelbyville', 'IN', '46176', '555-2000', '555-2001', 'billing@example.org')");
    Q.ParamByName("I").SetAsInteger(Indiv);
    Q.ParamByName("F").SetAsString(First);
    Q.ParamByName("L").SetAsString(Last);
    Q.ParamByName("O").SetAsString(Org);
    Q.ParamByName("A1").SetAsString(Address1);
    Q.ParamByName("A2").SetAsString(Address2);
    Q.ExecSQL();
    // Indiv serves as both the relationship's record ID and the individual's ID, so calls within
    // one test pass different numbers, even for the same person.
    Run("insert into Relationships (Record_ID, PERSON_ID, INDIV_ID, RELATIONSHIP) values (" +
        std::to_string(Indiv) + ", " + std::to_string(Person) + ", " + std::to_string(Indiv) +
        ", 'Bill-To')");
  }
  // Price is pasted in without quotes, so "2.5" arrives as a number and "NULL" as no price. Meal
  // and Description are pasted between quotes and must not contain an apostrophe.
  void Item(int ID, const char* Meal, const char* Description, const char* Price) {
    Run("insert into Items (ITEM_ID, MEAL, MEAL_ITEM, BILLED_AMOUNT) values (" +
        std::to_string(ID) + ", '" + Meal + "', '" + Description + "', " + Price + ")");
  }
  // The expected rows list these 23 columns in this order. The last six are what a new customer
  // gets as defaults; a refresh leaves them alone, so they tell inserted rows from refreshed ones.
  std::vector<std::string> Customers() {
    return Rows(
        "select CustomerID, CustomerNo, CustomerName, Contact, AddressLine1, AddressLine2, City, "
        "StateProv, ZipCode, Country, Phone, Fax, EMail, ShipToName, ShipToAddressLine1, "
        "ShipToCity, CustomerType, CurrencyID, NetDays, COD, Suspended, PrintStatement, "
        "AllowBackorders from Customer order by CustomerID");
  }
  // Returned as rows rather than as a number, so comparing with one text also checks that CustCtl
  // still has a single row.
  std::vector<std::string> NextCustomerID() { return Rows("select NextCustomerID from CustCtl"); }
  // The completion message is queued before the run because the sync shows it from inside the
  // call. Each call builds a new TBillingSync, so two runs in a test share the tables and the
  // module's queries but no callbacks.
  void SynchronizeClients() {
    Prompt.Expect(pkInformation, SyncCompletedText);
    TBillingSync Sync(*Billing);
    Sync.SynchronizeClients();
  }
  void SynchronizeItems() {
    Prompt.Expect(pkInformation, SyncCompletedText);
    TBillingSync Sync(*Billing);
    Sync.SynchronizeItems();
  }
  // Includes the twelve seeded items, which hold the IDs 1 to 12; what the sync inserts starts at
  // 13.
  std::vector<std::string> Items() {
    return Rows(
        "select ItemID, ItemNo, ItemDescription, UnitPrice, ItemTypeID, Suspended from Item "
        "order by ItemID");
  }
};

TEST_F(BillingSync, ClientsAndFundersBecomeCustomersAndExistingOnesAreRefreshedStepByStep) {
  // Step 2: the control row stands at the highest ID in use.
  Run("update CustCtl set NextCustomerID = 57");
  // These customers start without contact or address, so the contact equal to the name in rows 51
  // to 56 below was written by the run. Rows 54 and 55 carry type F to show which step may change
  // a type already set: the "." rule does, the leading digit rule does not.
  for (const char* Row : {"50, 'C1001', 'Old Name', 'C'", "51, 'PRI', 'Private Pay', NULL",
                          "52, '123', 'Numbered', NULL", "53, 'ABC', 'Lettered', NULL",
                          "54, '9XY', 'Funder by digit', 'F'", "55, '12.5', 'Dotted', 'F'",
                          "56, NULL, 'Walk-in', 'C'", "57, 'MOW', 'Old Funder', NULL"})
    Run(std::string("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType) "
                    "values (") +
        Row + ")");
  // Step 3 refreshes C1001; step 6 inserts the rest by client code.
  Client(1, "C1001", "Smith", "Jane", "12 Elm St", "Apt 2");
  // The apostrophe goes in through a query parameter and must come out unchanged in both the
  // customer name and the ship-to name.
  Client(2, "C1002", "O'Brien", "Pat");
  // A single Bill-To replaces the contact, address, phone, fax and e-mail of the new customer,
  // while the ship-to columns keep the client's own name and address.
  BillTo(2, 1, "Mary", "Lee", "", "4 Oak Rd", "Suite 5");
  Client(3, "C1003", "Doe", "John");
  BillTo(3, 2, "", "", "Acme Care", "9 Pine Ave", "");
  Client(5, "C1005", "", "");
  // No client code: no customer, and no customer without a number is taken for it.
  Client(6, "", "Nocode", "Nina");
  Client(7, "C1007", "Fox", "");
  // MOW already exists as customer 57 and is refreshed in place; CTY, added next, has no customer
  // yet and is inserted.
  Run("insert into Fundsrcs (FUND_CD, FUND_SRCE, CONTACT, ADDRESS1, CITY, STATE, ZIP, PHONE, "
      "FAX, EMAIL) values ('MOW', 'Meals Fund', 'Al Grant', '1 Fund Way', 'Capital', 'IL', "
      "'62000', '555-3000', '555-3001', 'fund@example.org')");
  Run("insert into Fundsrcs (FUND_CD, FUND_SRCE, CONTACT, ADDRESS1, CITY, STATE, ZIP, PHONE, "
      "FAX, EMAIL) values ('CTY', 'County Aging', NULL, '2 County Rd', 'Capital', 'IL', "
      "'62001', '555-4000', NULL, NULL)");
  // Differs from the seeded 30 days, so the 21 in the new rows shows that the organisation's
  // current value is taken.
  Run("update Company set DefaultNetDays = 21");

  SynchronizeClients();
  EXPECT_EQ(
      Customers(),
      (std::vector<std::string>{
          // Step 3: the client's name, address, contact, ship-to and type.
          "50|C1001|Smith, Jane|Jane Smith|12 Elm St|Apt 2|Springfield|IL|62701|-|555-1001|-|"
          "p1@example.org|Jane Smith|12 Elm St|Springfield|C|-|-|-|-|-|-",
          // Step 5: "PRI" and a leading digit are clients, the others funders; a type set stays.
          "51|PRI|Private Pay|Private Pay|-|-|-|-|-|-|-|-|-|-|-|-|C|-|-|-|-|-|-",
          "52|123|Numbered|Numbered|-|-|-|-|-|-|-|-|-|-|-|-|C|-|-|-|-|-|-",
          "53|ABC|Lettered|Lettered|-|-|-|-|-|-|-|-|-|-|-|-|F|-|-|-|-|-|-",
          "54|9XY|Funder by digit|Funder by digit|-|-|-|-|-|-|-|-|-|-|-|-|F|-|-|-|-|-|-",
          // Step 9: a number with a "." is a client's, no number a funder's.
          "55|12.5|Dotted|Dotted|-|-|-|-|-|-|-|-|-|-|-|-|C|-|-|-|-|-|-",
          "56|-|Walk-in|Walk-in|-|-|-|-|-|-|-|-|-|-|-|-|F|-|-|-|-|-|-",
          // Step 7: the funder's name, address and contact.
          "57|MOW|Meals Fund|Al Grant|1 Fund Way|-|Capital|IL|62000|-|555-3000|555-3001|"
          "fund@example.org|-|-|-|F|-|-|-|-|-|-",
          // Step 6 from 58 (the highest in use + 1): one Bill-To gives the billing address.
          "58|C1002|O'Brien, Pat|Mary Lee|4 Oak Rd|Suite 5|Shelbyville|IN|46176|-|555-2000|"
          "555-2001|billing@example.org|Pat O'Brien|1 Main St|Springfield|C|1|21|False|False|"
          "True|True",
          // An organisation alone: "% " and its name, its name as the first line.
          "59|C1003|Doe, John|% Acme Care|Acme Care|9 Pine Ave|Shelbyville|IN|46176|-|555-2000|"
          "555-2001|billing@example.org|John Doe|1 Main St|Springfield|C|1|21|False|False|True|"
          "True",
          // No name: nothing to join; no first name: the last alone.
          "60|C1005|-|-|1 Main St|-|Springfield|IL|62701|-|555-1005|-|p5@example.org|-|"
          "1 Main St|Springfield|C|1|21|False|False|True|True",
          "61|C1007|Fox|Fox|1 Main St|-|Springfield|IL|62701|-|555-1007|-|p7@example.org|Fox|"
          "1 Main St|Springfield|C|1|21|False|False|True|True",
          // Step 8 after a block of four and the ID left untaken: a funder without a contact
          // has its name as contact; no ship-to.
          "63|CTY|County Aging|County Aging|2 County Rd|-|Capital|IL|62001|-|555-4000|-|-|-|-|-|"
          "F|1|21|False|False|True|True",
      }));
  // The four clients take 58 to 61 and move the counter to 58 + 4 + 1 = 63; the one funder takes
  // 63 and moves it to 63 + 1 + 1 = 65.
  EXPECT_EQ(NextCustomerID(), std::vector<std::string>{"65"});

  // A second run inserts nothing and changes nothing.
  const std::vector<std::string> First = Customers();
  // With nothing to insert the run takes no IDs, so the counter must stay at 65 as well.
  SynchronizeClients();
  EXPECT_EQ(Customers(), First);
  EXPECT_EQ(NextCustomerID(), std::vector<std::string>{"65"});
}

// Inserting and refreshing are separate steps of the run, and both must build the contact and
// address lines by the same rule. Each case is therefore inserted, spoilt and refreshed, then
// compared with the same expectation.
TEST_F(BillingSync, ABillToContactIsTheSameWhenInsertedAndWhenRefreshed) {
  struct TCase {
    const char *First, *Last, *Org, *Address2;
    const char* Expected;  // Contact|AddressLine1|AddressLine2
  };
  // A person's name wins as contact, and an organisation beside it takes the first address line.
  // An organisation alone also becomes the contact after "% ", and since it uses up the first
  // line, street and suite are joined in the second: "4 Oak Rd Suite 5". With neither, the contact
  // is "In Care Of".
  const TCase Cases[] = {
      {"Mary", "Lee", "", "Suite 5", "Mary Lee|4 Oak Rd|Suite 5"},
      {"Mary", "", "", "", "Mary|4 Oak Rd|-"},
      {"", "Lee", "Lee Trust", "", "Lee|Lee Trust|4 Oak Rd"},
      {"", "", "Acme Care", "Suite 5", "% Acme Care|Acme Care|4 Oak Rd Suite 5"},
      {"", "", "", "", "In Care Of|4 Oak Rd|-"},
  };
  int Person = 0;
  for (const TCase& Case : Cases) {
    ++Person;
    Client(Person, ("C" + std::to_string(Person)).c_str(), "Client", "Ann");
    BillTo(Person, Person, Case.First, Case.Last, Case.Org, "4 Oak Rd", Case.Address2);
  }
  // Sorting by number as text matches the order of the cases while there are fewer than ten; "C10"
  // would sort before "C2".
  const std::string Columns =
      "select Contact, AddressLine1, AddressLine2, CustomerNo from Customer order by CustomerNo";
  SynchronizeClients();
  std::vector<std::string> Expected;
  // Counting starts again so that the expected numbers run from C1 in step with the clients made
  // above.
  Person = 0;
  for (const TCase& Case : Cases)
    Expected.push_back(std::string(Case.Expected) + "|C" + std::to_string(++Person));
  EXPECT_EQ(Rows(Columns), Expected) << "inserted";
  // Spoils all three columns, so a refresh that skipped one of them would leave an "x" behind.
  Run("update Customer set Contact = 'x', AddressLine1 = 'x', AddressLine2 = 'x'");
  SynchronizeClients();
  EXPECT_EQ(Rows(Columns), Expected) << "refreshed";
}

// With two Bill-To individuals the insert has no single one to choose and falls back to the
// client's own data. The empty fax confirms it, since BillTo gives each individual 555-2001.
TEST_F(BillingSync, AClientWithSeveralBillToRelationshipsIsInsertedAtItsOwnAddress) {
  Client(1, "C1", "Roe", "Rick", "8 Own St");
  BillTo(1, 1, "Mary", "Lee", "", "4 Oak Rd", "");
  BillTo(1, 2, "Tom", "Lee", "", "6 Ash Rd", "");
  SynchronizeClients();
  EXPECT_EQ(Rows("select Contact, AddressLine1, City, Fax from Customer"),
            std::vector<std::string>{"Rick Roe|8 Own St|Springfield|-"});
  // The next run's refresh writes one of them over it.
  SynchronizeClients();
  const std::vector<std::string> After = Rows("select AddressLine1, City from Customer");
  // Stops the test before After[0] is read from an empty result. Which of the two individuals the
  // refresh leaves is not fixed, so either address passes.
  ASSERT_EQ(After.size(), 1u);
  EXPECT_TRUE(After[0] == "4 Oak Rd|Shelbyville" || After[0] == "6 Ash Rd|Shelbyville") << After[0];
}

// GetCustomerID gives the first free ID without moving the counter, and SetCustomerID moves it
// past the number of IDs used plus one more. The caller has to make both calls, and the run must
// arrive at the same numbers.
TEST_F(BillingSync, ABlockOfCustomerIDsLeavesOneUntaken) {
  TBillingSync Sync(*Billing);
  EXPECT_EQ(Sync.GetCustomerID(), 1) << "an empty control row";
  // From an empty control row the counter goes to 0 + 2 + 1 = 3, so IDs 1 and 2 are followed
  // directly by 3; the gap appears once the counter holds a value.
  Sync.SetCustomerID(2);
  EXPECT_EQ(NextCustomerID(), std::vector<std::string>{"3"});
  Run("update CustCtl set NextCustomerID = 100");
  EXPECT_EQ(Sync.GetCustomerID(), 100);
  EXPECT_EQ(NextCustomerID(), std::vector<std::string>{"100"}) << "taking moves nothing";
  Sync.SetCustomerID(3);  // 100 to 102 taken
  EXPECT_EQ(NextCustomerID(), std::vector<std::string>{"104"});
  // A block of none must not add the extra one either, or runs without new customers would use up
  // IDs.
  Sync.SetCustomerID(0);
  EXPECT_EQ(NextCustomerID(), std::vector<std::string>{"104"});
  // The run does the same in one locked round.
  Client(1, "C1", "Smith", "Jane");
  Client(2, "C2", "Smith", "Joe");
  Run("update CustCtl set NextCustomerID = 200");
  // There are no customers yet, so 200 stands and is itself the first ID given. Two clients move
  // the counter to 200 + 2 + 1 = 203.
  SynchronizeClients();
  EXPECT_EQ(Rows("select CustomerID from Customer order by CustomerID"),
            (std::vector<std::string>{"200", "201"}));
  EXPECT_EQ(NextCustomerID(), std::vector<std::string>{"203"});
}

// An exception thrown from the progress callback plays the part of a failure in the middle of the
// run. With three clients the reports are 0 and then 33 after the first, which is where it stops.
TEST_F(BillingSync, AFailureStopsTheRunKeepsWhatWasInsertedAndIsShownLoggedAndPassedOn) {
  for (int Person = 1; Person <= 3; ++Person)
    Client(Person, ("C" + std::to_string(Person)).c_str(), "Smith", "Jo");
  TBillingSync Sync(*Billing);
  std::vector<int> Percents;
  std::vector<bool> Busy;
  Sync.OnBusy = [&](bool Value) { Busy.push_back(Value); };
  Sync.OnProgress = [&](int Percent) {
    Percents.push_back(Percent);
    // The count of reports limits the throw to the second one; the final reset to 0 must pass,
    // because it is reported while the failure is being handled.
    if (Percent > 0 && Percent < 100 && Percents.size() == 2) throw Exception("The disk is full.");
  };
  // Capturing has to start before the run, and the lines are taken before it is switched off
  // again.
  SetLogCapture(true);
  Prompt.Expect(pkError, "The disk is full.");
  EXPECT_THROW(Sync.SynchronizeClients(), Exception);
  const std::vector<std::string> Log = TakeCapturedLog();
  SetLogCapture(false);
  EXPECT_TRUE(std::any_of(Log.begin(), Log.end(), [](const std::string& Line) {
    return Line.find("ActionSynchronizeClientsExecute") != std::string::npos &&
           Line.find("The disk is full.") != std::string::npos;
  }));
  // The first client was inserted before the failure and stays; there is no rollback of the whole
  // run.
  EXPECT_EQ(Rows("select CustomerNo from Customer"), std::vector<std::string>{"C1"});
  EXPECT_EQ(Percents, (std::vector<int>{0, 33, 0})) << "reset at the end";
  // Busy must be switched off on the way out of a failure too, or the caller's busy display would
  // stay on.
  EXPECT_EQ(Busy, (std::vector<bool>{true, false}));
  // The failure leaves the loop while these queries are in use. They belong to the module and
  // serve the next run, so they must be closed whichever way the run ends.
  for (TCairnQuery* Query :
       {Billing->QueryGetClientsNotCustomers.get(), Billing->QueryGetBillingContact.get(),
        Billing->QueryInsertCustomer.get(), Billing->QueryGetLastCustomerIDUsed.get()})
    EXPECT_FALSE(Query->Active()) << Query->Name();
  // The next run goes on from there.
  Sync.OnProgress = nullptr;
  // The helper's own TBillingSync works on the same module. It finds C1 already a customer and
  // inserts the two that are left.
  SynchronizeClients();
  EXPECT_EQ(Rows("select CustomerNo from Customer order by CustomerNo"),
            (std::vector<std::string>{"C1", "C2", "C3"}));
}

// Both runs show the refusal, but they end differently: the client run passes the exception on to
// its caller, while the item run returns normally. Neither may write, so the customers stay empty
// and the items stay at the seeded twelve.
TEST_F(BillingSync, ChangingDataNeedsTheRightToWrite) {
  SignIn("R");
  Client(1, "C1", "Smith", "Jane");
  Item(1, "B", "Oatmeal", "2.5");
  TBillingSync Sync(*Billing);
  Prompt.Expect(pkError, RightsRefusedText);
  EXPECT_THROW(Sync.SynchronizeClients(), ERightsRefused);
  Prompt.Expect(pkError, RightsRefusedText);
  Sync.SynchronizeItems();
  EXPECT_TRUE(Rows("select * from Customer").empty());
  EXPECT_EQ(Rows("select count(*) from Item"), std::vector<std::string>{"12"});
}

TEST_F(BillingSync, MealItemsBecomeItemsAndPledgeTwinsByTheirTrimmedMealCode) {
  struct TCase {
    const char* Meal;
    int Type;
  };
  // Trailing blanks do not matter, so "B " is type 1 like "B". Codes outside the first five, such
  // as "S", "BV" or none at all, fall to type 6, Other.
  const TCase Cases[] = {{"B ", 1}, {"L", 2},  {"D", 3},  {"MF", 4}, {"SM", 5},
                         {"S", 6},  {"BV", 6}, {"O ", 6}, {"", 6},   {" S", 6}};
  int ID = 0;
  for (const TCase& Case : Cases) {
    ++ID;
    Item(ID, Case.Meal, ("Meal " + std::to_string(ID)).c_str(), ID == 2 ? "NULL" : "2.5");
  }
  // The description fills all 40 characters, so the twin's ", Pledge" is cut off entirely and both
  // items read the same.
  Item(11, "D", "Forty characters of description to test!", "4");
  // Without an Item_ID an item is nobody's: not even a seeded item's, whose number reads as none.
  Run("insert into Items (MEAL, MEAL_ITEM, BILLED_AMOUNT) values ('B', 'Nobody', 1)");
  TBillingSync Sync(*Billing);
  EXPECT_TRUE(Sync.HasNewCoreItems());
  SynchronizeItems();
  // The row without an Item_ID is still there, so this also shows that it does not count as new;
  // otherwise the answer would stay true for good.
  EXPECT_FALSE(Sync.HasNewCoreItems());
  std::vector<std::string> Expected = Items();
  // Keeps the seeded rows as the run left them; the two checks below compare the first and the
  // last with their seeded values.
  Expected.resize(12);  // the seeded items, not linked to any core item by their letters
  EXPECT_EQ(Expected[0], "1|B|Breakfast|-|1|False");
  EXPECT_EQ(Expected[11], "12|PO|Other, Pledge|-|6|False");
  int Next = 13;
  for (int Pledge = 0; Pledge < 2; ++Pledge, ++Next) {  // the untaken ID after each block
    // Eleven core items take 13 to 23, and the outer step skips 24, so the pledge twins take 25 to
    // 35 in the same order.
    for (int Core = 1; Core <= 11; ++Core, ++Next) {
      const std::string Description =
          Core == 11 ? "Forty characters of description to test!" : "Meal " + std::to_string(Core);
      Expected.push_back(std::to_string(Next) + "|" + (Pledge ? "P" : "") + std::to_string(Core) +
                         "|" + (Pledge ? (Description + ", Pledge").substr(0, 40) : Description) +
                         "|" +
                         (Core == 2    ? "0"
                          : Core == 11 ? "4"
                                       : "2.5") +
                         "|" + std::to_string(Core == 11 ? 3 : Cases[Core - 1].Type) + "|False");
    }
  }
  EXPECT_EQ(Items(), Expected);
  // 13 + 11 + 1 = 25 after the first block, and 25 + 11 + 1 = 37 after the second.
  EXPECT_EQ(Rows("select NextItemID from ItemCtl"), std::vector<std::string>{"37"});
  // A second run changes nothing.
  SynchronizeItems();
  EXPECT_EQ(Items(), Expected);
}

// Types are set to 99 by hand as a marker: where it survives a run, the row was not rewritten.
// Item 2 has no price and must compare equal to its stored 0, or it would be rewritten at each
// run.
TEST_F(BillingSync, ItemsAreRefreshedOnlyWhenTheirDescriptionOrPriceDiffers) {
  Item(1, "B", "Oatmeal", "2.5");
  Item(2, "L", "Soup", "NULL");
  SynchronizeItems();
  // The type alone is not looked at; an empty price is 0.00, as the billing item has it.
  Run("update Item set ItemTypeID = 99 where ItemNo in ('1', 'P1', '2', 'P2')");
  SynchronizeItems();
  EXPECT_EQ(Rows("select ItemNo, ItemTypeID from Item where ItemTypeID = 99 order by ItemNo"),
            (std::vector<std::string>{"1|99", "2|99", "P1|99", "P2|99"}));
  // A new price reaches the item and its twin, with the type of the meal code.
  Run("update Items set BILLED_AMOUNT = 2.75, MEAL = 'D' where ITEM_ID = 1");
  // A changed description is enough to rewrite the item and its twin, and the rewrite restores the
  // type from the meal code: 99 becomes 2 for "L".
  Run("update Items set MEAL_ITEM = 'Broth' where ITEM_ID = 2");
  SynchronizeItems();
  EXPECT_EQ(Rows("select ItemNo, ItemDescription, UnitPrice, ItemTypeID from Item where "
                 "ItemID > 12 order by ItemNo"),
            (std::vector<std::string>{"1|Oatmeal|2.75|3", "2|Broth|0|2",
                                      "P1|Oatmeal, Pledge|2.75|3", "P2|Broth, Pledge|0|2"}));
}

// Items are linked by reading ItemNo as a number. "B" and "PB" read as no value, so they match no
// core item.
TEST_F(BillingSync, TheEngineReadsALetterAsNoIntegerSoTheSeededItemsStayUnlinked) {
  EXPECT_EQ(Rows("select ItemNo, CAST(ItemNo AS INTEGER) from Item where ItemID in (1, 7)"),
            (std::vector<std::string>{"B|-", "PB|-"}));
  // A core item numbered like a seeded item's ID leaves the seeded item alone.
  Item(1, "B", "Oatmeal", "2.5");
  SynchronizeItems();
  EXPECT_EQ(Rows("select ItemNo, ItemDescription from Item where ItemID = 1"),
            std::vector<std::string>{"B|Breakfast"});
}

TEST_F(BillingSync, AFailedRefreshIsShownAndTheRunGoesOn) {
  Item(1, "B", "Oatmeal", "2.5");
  // Makes each refresh statement fail while the inserting queries still work.
  Billing->QueryUpdateItemFromItems->SetSQLText("UPDATE NoSuchTable SET X = 1");
  std::string Message;
  // Runs the same faulty statement separately to learn the engine's exact message, so the test
  // does not fix its wording.
  try {
    TCairnQuery Probe;
    Probe.SetSessionName("CairnSession1");
    Probe.SetDatabaseName("Brondevalle");
    Probe.SetSQLText("UPDATE NoSuchTable SET X = 1");
    Probe.ExecSQL();
  } catch (const std::exception& E) {
    Message = E.what();
  }
  // Without a message there would be nothing definite to expect from the run.
  ASSERT_FALSE(Message.empty());
  // Queued before the helper adds the completion message: the run shows the failure first and
  // still reports that it completed.
  Prompt.Expect(pkError, Message);
  SynchronizeItems();
  EXPECT_EQ(Rows("select ItemNo from Item where ItemID > 12 order by ItemNo"),
            (std::vector<std::string>{"1", "P1"}));
}

}  // namespace
}  // namespace bv

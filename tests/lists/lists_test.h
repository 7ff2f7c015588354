/*
 * Signs a user in and stops the clock before a test body runs, so stamps written by the rules can
 * be compared as literal text. The seed helpers turn their arguments into one insert statement and
 * run it at once, while Lists() builds the data module on first use from the module the user is
 * signed in to. TearDown drops that data module before the base class clears up.
 */
#pragma once
// The list module's tests: a signed-in user ("kim", full name "Kim Ode"), a fixed day, clients,
// services, items and lists seeded by statements, and the module's data module made on demand.

#include <memory>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/support/date_time.h"
#include "lists/data_module_lists.h"
#include "tests/app/client_rules_test.h"

namespace bv::testing {

class TListsTest : public TClientRulesTest {
 protected:
  // Wednesday 4 March 2026, 10:30.
  static cairn::TDateTime Day() { return cairn::EncodeDate(2026, 3, 4); }
  // Day() is midnight, so adding 10:30 gives the stamp the tests read back as "3/4/2026 10:30:00
  // AM".
  static cairn::TDateTime NowStamp() { return Day() + cairn::EncodeTime(10, 30, 0, 0); }

  void SetUp() override {
    Clock.SetNow(NowStamp());
    SignInAs("A");
  }
  // The data module was constructed on Module(), so it goes first, ahead of the base class's own
  // teardown.
  void TearDown() override {
    FLists.reset();
    TClientRulesTest::TearDown();
  }
  // The names are assigned after SignIn, so they hold whatever that call leaves in them. A test
  // may call this again to change the rights letter.
  void SignInAs(const char* Letter) {
    SignIn(Letter);
    Module().cUserName = "kim";
    Module().cUserFullName = "Kim Ode";
  }
  TDataModuleLists& Lists() {
    if (!FLists) FLists = std::make_unique<TDataModuleLists>(Module());
    return *FLists;
  }
  // The next call to Lists() then builds a fresh data module.
  void CloseLists() { FLists.reset(); }

  // A client; Status "" leaves it without one.
  void Client(int Person, const std::string& Status, const std::string& DeliveryType = "O",
              int Service = 1, const std::string& Last = "") {
    const std::string Id = std::to_string(Person);
    // Client(7, "A") becomes client C7, First7 Last7.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, "
        "DELIVERY_TYPE, SVCS_USED, DEF_RTE, DEF_STOP) values (" +
        Id + ", 'C" + Id + "', 'First" + Id + "', '" + (Last.empty() ? "Last" + Id : Last) + "', " +
        (Status.empty() ? "NULL" : "'" + Status + "'") + ", '" + DeliveryType + "', " +
        std::to_string(Service) + ", 'R9', 90)");
  }
  void Service(int Id, const std::string& Description, const std::string& Type = "D") {
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (" +
        std::to_string(Id) + ", '" + Description + "', '" + Type + "')");
  }
  void Item(int Id, const std::string& Name) {
    Run("insert into Items (ITEM_ID, MEAL_ITEM) values (" + std::to_string(Id) + ", '" + Name +
        "')");
  }
  void List(int Id, const std::string& Name, const std::string& Reason = "LST") {
    Run("insert into Lists (Record_ID, List_Name, Reason) values (" + std::to_string(Id) + ", '" +
        Name + "', '" + Reason + "')");
  }
  // A membership; Confirmed "" leaves it without a mark.
  void Member(int List, int Person, const std::string& Confirmed = "", bool Visible = true,
              const std::string& Quantity = "NULL", const std::string& Invited = "N") {
    // Quantity goes in unquoted, so the default "NULL" stays a null and "2" arrives as a number.
    Run("insert into List_Members (List_ID, Person_ID, Client_ID, RecVisible, Invited, "
        "Confirmed, Quantity) values (" +
        std::to_string(List) + ", " + std::to_string(Person) + ", 'C" + std::to_string(Person) +
        "', " + (Visible ? "True" : "False") + ", '" + Invited + "', " +
        (Confirmed.empty() ? "NULL" : "'" + Confirmed + "'") + ", " + Quantity + ")");
  }
  std::vector<std::string> History() {
    return Column("select Person_ID, Client_ID, Tran_Date, Event, User, Event_Date from History");
  }

  std::unique_ptr<TDataModuleLists> FLists;
};

}  // namespace bv::testing

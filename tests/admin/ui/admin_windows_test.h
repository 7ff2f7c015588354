#pragma once
// The administrator's windows on the test data directory: the module signed in as an
// administrator, a few clients and individuals, and a user's typing into a window.

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <string>

#include "app/data_module1.h"
#include "tests/app/client_rules_test.h"

namespace bv::testing {

class TAdminWindowTest : public TClientRulesTest {
 protected:
  void SetUp() override { SignIn("A"); }
  void SeedPeople() {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, ZIP) "
        "values (7, '12.0', 'Jo', 'Smith', '1 Elm St', '10001')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, ZIP) "
        "values (8, '13.0', 'Joe', 'Smith', '9 Oak Rd', '10002')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, ZIP) "
        "values (9, '14.0', 'Ann', 'Adams', '3 Pine Ave', '10003')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, ZIP) "
        "values (10, '15.0', 'Bo', 'Baker', '5 Ash Ct', '10004')");
    Run("insert into Individuals (FIRST_NAME, LAST_NAME, ORGANIZATION, PHONE1) values ('Ann', "
        "'Lee', 'Meals Trust', '555-0101')");
    Run("insert into Individuals (FIRST_NAME, LAST_NAME, ORGANIZATION, PHONE1) values ('Anne', "
        "'Lee', 'Meals Trust', '555-0102')");
    Run("insert into Individuals (FIRST_NAME, LAST_NAME, ORGANIZATION, PHONE1) values ('Cy', "
        "'Moss', 'County Office', '555-0300')");
  }
  // Types into an entry as a user does, after clicking into it.
  static void Type(QLineEdit& Entry, const QString& Text) {
    Entry.setFocus();
    QTest::keyClicks(&Entry, Text);
  }
};

}  // namespace bv::testing

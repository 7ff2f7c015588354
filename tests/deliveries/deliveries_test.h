/*
 * Puts the shared starting rows into the test database and offers small insert helpers with which
 * a derived fixture lays out its scenario. SetUp fills Items, SERVICES and Clients, then the tests
 * add dated rows through Delivery, DeliveredItem, Request and Event, run the rules, and read the
 * log back with History. The helpers build plain SQL text and keep no state, so nothing but the
 * ids, persons and days that a test passes ties a delivery to its items, requests and events.
 */
#pragma once
// The recorded-delivery rules' tests: two clients (person 7 "C-7" and person 8 "C-8", service
// 1), the delivery services 1 and 2 with their events, items worth 2, 0 and 3 meals, and rows
// read back as "value|value" texts. The fixture's today is Monday 12/14/2026.

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/date_time.h"
#include "tests/app/sql_app_test.h"

namespace bv::testing {

inline const cairn::TDateTime FixtureToday = cairn::EncodeDate(2026, 12, 14);

class TDeliveriesTest : public TSqlAppTest {
 protected:
  // A derived fixture that overrides SetUp calls this one first, as its own rows refer to these
  // clients, items and services.
  void SetUp() override {
    // This name shows up in the last column of the History rows the corrections write.
    Module().cUserFullName = "Ada Admin";
    Run("insert into Items (ITEM_ID, MEAL_ITEM, NUMBER_MEALS, NUMBER_LABELS) values (10, 'Soup', "
        "2, 1)");
    Run("insert into Items (ITEM_ID, MEAL_ITEM, NUMBER_MEALS, NUMBER_LABELS) values (11, "
        "'Bread', 0, 0)");
    Run("insert into Items (ITEM_ID, MEAL_ITEM, NUMBER_MEALS, NUMBER_LABELS) values (12, "
        "'Stew', 3, 2)");
    // Service 1 has default event 55, which the funding tests use to tell its events from those of
    // service 2, with 56.
    Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL, "
        "DEFAULT_EVENT, Default_Funding_CD) values (1, 1, 'Home Meals', 'D', true, 55, 'OAA')");
    Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL, "
        "DEFAULT_EVENT) values (2, 2, 'Frozen', 'D', true, 56)");
    for (int P : {7, 8})
      Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
          "DELIVERY_TYPE, DEF_RTE, STATUS) values (" +
          std::to_string(P) + ", 'C-" + std::to_string(P) + "', 'Ann" + std::to_string(P) +
          "', 'Lee', 1, 'E', 'R1', 'A')");
  }
  // Gives an SQL expression to splice in without quotes: 12/7/2026 becomes cast('2026-12-07' as
  // date). Just year, month and day are read, so a time of day is dropped.
  static std::string Date(cairn::TDateTime D) {
    int32_t Y, M, Day;
    cairn::DecodeDate(D, Y, M, Day);
    char Text[16];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d", Y, M, Day);
    return std::string("cast('") + Text + "' as date)";
  }
  // A recorded delivery; returns its Deliv_ID.
  int Delivery(int ID, int Person, cairn::TDateTime Day, const char* Type = "OD", int Service = 1,
               int Meals = 0, const char* Status = "") {
    // DOW is 'MON' whatever the day, so a later 'TUE' must come from the code under test. Type and
    // Status go in unescaped and may not hold a quote.
    Run("insert into Deliveries (Deliv_ID, Person_ID, Client_ID, Deliv_Dt, DOW, Svcs_Used, "
        "Delivery_Type, Number_Meals, Delivery_Status) values (" +
        std::to_string(ID) + ", " + std::to_string(Person) + ", 'C-" + std::to_string(Person) +
        "', " + Date(Day) + ", 'MON', " + std::to_string(Service) + ", '" + Type + "', " +
        std::to_string(Meals) + ", '" + Status + "')");
    return ID;
  }
  // Service_ID is 1 even when the delivery belongs to service 2.
  void DeliveredItem(int DelivID, int Person, cairn::TDateTime Day, int Item, int Qty) {
    Run("insert into Delivered_Items (Deliv_ID, Person_ID, Deliv_Dt, DOW, Item_ID, Quantity, "
        "Service_ID) values (" +
        std::to_string(DelivID) + ", " + std::to_string(Person) + ", " + Date(Day) + ", 'MON', " +
        std::to_string(Item) + ", " + std::to_string(Qty) + ", 1)");
  }
  // Route is spliced in as it stands and so brings its own quotes, unlike the other texts, which
  // are quoted here.
  void Request(int Person, cairn::TDateTime Day, const char* Schedule, const char* Type,
               const char* Fulfilled, int Service = 1, const char* Route = "'R2'") {
    Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
        "Svcs_Used, Delivery_Type, Route, Fulfilled) values (" +
        std::to_string(Person) + ", 'C-" + std::to_string(Person) + "', " + Date(Day) + ", '" +
        Schedule + "', " + std::to_string(Service) + ", '" + Type + "', " + Route + ", '" +
        Fulfilled + "')");
  }
  void Event(int Person, cairn::TDateTime Day, int EventID) {
    Run("insert into Events (PERSON_ID, CLIENT_ID, EVENT_DATE, EVENT_ID) values (" +
        std::to_string(Person) + ", 'C-" + std::to_string(Person) + "', " + Date(Day) + ", " +
        std::to_string(EventID) + ")");
  }
  // Every History row: "person|client|event|event date|user".
  std::vector<std::string> History() {
    return Column("select Person_ID, Client_ID, Event, Event_Date, User from History");
  }
};

}  // namespace bv::testing

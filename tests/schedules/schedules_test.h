/*
 * Gives the schedule tests a common base: SetUp seeds items, services and delivery days by SQL,
 * and helpers add Default_Items rows or read tables back. The Clients row is left to the derived
 * fixtures that need one.
 */
#pragma once
// The schedule rules' tests: a client (person 7, "C-7", service 1) with items, services and
// the organisation's delivery days seeded, and rows read back as "value|value" texts.

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv::testing {

class TSchedulesTest : public TSqlAppTest {
 protected:
  // A derived SetUp calls this first and then adds its own rows or changes the delivery days.
  void SetUp() override {
    Module().cUserFullName = "Ada Admin";
    Run("insert into Items (ITEM_ID, MEAL_ITEM) values (10, 'Soup')");
    Run("insert into Items (ITEM_ID, MEAL_ITEM) values (11, 'Bread')");
    Run("insert into Items (ITEM_ID, MEAL_ITEM) values (12, 'Apple')");
    Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE) values (1, 2, "
        "'Home Meals', 'D')");
    Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE) values (2, 1, "
        "'Frozen', 'D')");
    Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE) values (3, 3, "
        "'Counseling', 'C')");
    DeliveryDays("MON TUE WED THU FRI");
  }
  // The organisation delivers on the days named ("MON TUE ...").
  void DeliveryDays(const std::string& Days) {
    const char* Fields[] = {"DMON", "DTUE", "DWED", "DTHU", "DFRI", "DSAT", "DSUN"};
    const char* Names[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
    // All seven fields are written, so a day that is not named becomes false and a later call
    // replaces the earlier set.
    for (int I = 0; I < 7; ++I)
      Run(std::string("update Config set ") + Fields[I] + " = " +
          (Days.find(Names[I]) != std::string::npos ? "true" : "false"));
  }
  // Deliv is put into the statement as SQL text: "null" stores a null and "55" a number. Person 0
  // holds a service's defaults.
  void Item(int Person, int Service, const char* Day, int ItemID, int Qty, int Sort,
            const char* Deliv = "null") {
    Run("insert into Default_Items (PERSON_ID, DELIV_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
        "SORT_ORDER) values (" +
        std::to_string(Person) + ", " + Deliv + ", " + std::to_string(Service) + ", '" + Day +
        "', " + std::to_string(Qty) + ", " + std::to_string(ItemID) + ", " +
        std::to_string(Sort) + ")");
  }
  // Person 7's rows: "day|item|qty|sort", by day, sort and record.
  std::vector<std::string> ClientRows(const std::string& Where = "DELIV_ID is null") {
    // A caller's condition replaces the DELIV_ID one, so it must repeat that if it still matters.
    // Days sort as text: FRI, MON, SAT, SUN, THU, TUE, WED.
    return Column("select DEL_DAY, ITEM_ID, QUANTITY, SORT_ORDER from Default_Items where "
                  "PERSON_ID = 7 and " +
                  Where + " order by DEL_DAY, SORT_ORDER, ITEM_ID");
  }
  std::vector<std::string> HistoryEvents() {
    return Column("select Event from History where Person_ID = 7 and Client_ID = 'C-7' and "
                  "Event_Date is null and User = 'Ada Admin'");
  }
  // Counts the events of all clients, unlike HistoryEvents.
  int HistoryCount() { return int(Column("select Event from History").size()); }
};

}  // namespace bv::testing

/*
 * Checks the rules for a client's weekday routes and stops, and for reassigning a route. The
 * fixture gives client 7 a Tuesday route with a stop and a Wednesday stop without a route; the
 * tests then read these into a TWeekdayRoutes value, change it and write it back through an open
 * table. Weekday arrays run from Monday at index 0 to Sunday at 6.
 */
#include "schedules/alternate_routes_rules.h"

#include <gtest/gtest.h>

#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;

class AlternateRoutes : public testing::TSchedulesTest {
 protected:
  // The base set-up must come first, since the inserts need its database. R3 goes in before R2, so
  // that the sorted choices below cannot come from insertion order.
  void SetUp() override {
    TSchedulesTest::SetUp();
    Run("insert into Clients (PERSON_ID, CLIENT_ID, DEF_RTE, TUE_RTE, TUE_STOP, WED_STOP) values "
        "(7, 'C-7', 'R2', 'R3', 5, 8)");
    Run("insert into Routes (Route_ID, Route_Desc) values ('R3', 'East')");
    Run("insert into Routes (Route_ID, Route_Desc) values ('R2', 'South')");
  }
  // Expire is raw SQL, so "null" leaves the override open-ended.
  void WeekdayOverride(const char* DOW, const char* Expire, int Person = 7) {
    Run(std::string("insert into Address_Overrides (Person_ID, Override_Type, DOW, "
                    "Effective_Date, Expire_Date, Route) values (") +
        std::to_string(Person) + ", 'O', '" + DOW + "', cast('2026-11-01' as date), " + Expire +
        ", 'R9')");
  }
};

TEST_F(AlternateRoutes, WeekdayRoutesOpenOnAgencyDaysWithoutAWeekdayAddress) {
  // The agency delivers Monday to Friday.
  using Open = std::array<bool, 7>;
  EXPECT_EQ(EditableWeekdayRoutes(Module(), 7), (Open{true, true, true, true, true, false, false}));
  WeekdayOverride("WED", "null");
  WeekdayOverride("THU", "cast('2026-12-13' as date)");  // expired yesterday
  WeekdayOverride("FRI", "cast('2026-12-14' as date)");  // its last day is today
  WeekdayOverride("MON", "null", 8);                     // another client's
  // Wednesday and Friday close. Thursday's override has run out and Monday's is for client 8, so
  // those two days stay open.
  EXPECT_EQ(EditableWeekdayRoutes(Module(), 7),
            (Open{true, true, false, true, false, false, false}));
  EXPECT_TRUE(WeekdayStopEnabled(true, "R3"));
  EXPECT_FALSE(WeekdayStopEnabled(true, ""));
  EXPECT_FALSE(WeekdayStopEnabled(false, "R3"));
  // Negative stops become 0, while fractions such as 4.5 pass unchanged.
  EXPECT_EQ(NonNegativeStop(-3), 0);
  EXPECT_EQ(NonNegativeStop(4.5), 4.5);
}

TEST_F(AlternateRoutes, StopsGoWithTheirRoutesAndCancelRestoresAll) {
  std::unique_ptr<cairn::TCairnTable> Clients = NewTable("TableAltClients", "Clients");
  Clients->Open();
  Clients->First();
  const TWeekdayRoutes Before = ReadWeekdayRoutes(*Clients);
  EXPECT_EQ(Before.Routes[1], "R3");
  EXPECT_EQ(Before.Stops[1], 5);
  EXPECT_EQ(Before.Stops[2], 8);
  TWeekdayRoutes Changed = Before;
  Changed.Routes[0] = "R2";
  Changed.Stops[0] = 1;
  // Clearing the route leaves stop 5 in place; the next call is what removes it.
  Changed.Routes[1].clear();
  ClearStopsWithoutRoute(Changed);
  EXPECT_EQ(Changed.Stops[0], 1);
  EXPECT_FALSE(Changed.Stops[1]);
  EXPECT_FALSE(Changed.Stops[2]);  // Wednesday had a stop without a route
  // The write sets fields on the current record, so it has to stand between Edit and Post.
  Clients->Edit();
  WriteWeekdayRoutes(*Clients, Changed);
  Clients->Post();
  EXPECT_EQ(Column("select MON_RTE, MON_STOP, TUE_RTE, TUE_STOP, WED_STOP from Clients"),
            Rows{"R2|1|||"});
  // Cancelling the dialog writes the remembered fourteen back.
  Clients->Edit();
  WriteWeekdayRoutes(*Clients, Before);
  Clients->Post();
  EXPECT_EQ(ReadWeekdayRoutes(*Clients), Before);
  Clients->Close();
}

TEST_F(AlternateRoutes, ReassignmentChoices) {
  // Starts at a value that is no valid index, to show that the call sets it. An unknown route such
  // as R7 selects the first entry.
  int Selected = -1;
  EXPECT_EQ(ReassignRouteEntries(Module(), "R3", &Selected), (Rows{"R2 - South", "R3 - East"}));
  EXPECT_EQ(Selected, 1);
  ReassignRouteEntries(Module(), "R7", &Selected);
  EXPECT_EQ(Selected, 0);
  TReassignDays Days{};
  EXPECT_FALSE(ReassignOKEnabled(Days, "R2 - South"));
  // The command sets all seven days instead of adding to them: later, dcWeekdays after dcCheckAll
  // also unticks the weekend.
  ApplyDayCheckCommand(Days, dcWeekendDays);
  EXPECT_EQ(Days, (TReassignDays{false, false, false, false, false, true, true}));
  EXPECT_TRUE(ReassignOKEnabled(Days, "R2 - South"));
  EXPECT_FALSE(ReassignOKEnabled(Days, ""));
  ApplyDayCheckCommand(Days, dcReverse);
  EXPECT_EQ(Days, (TReassignDays{true, true, true, true, true, false, false}));
  ApplyDayCheckCommand(Days, dcUncheckAll);
  EXPECT_EQ(Days, TReassignDays{});
  ApplyDayCheckCommand(Days, dcCheckAll);
  EXPECT_EQ(Days, (TReassignDays{true, true, true, true, true, true, true}));
  ApplyDayCheckCommand(Days, dcWeekdays);
  EXPECT_EQ(Days, (TReassignDays{true, true, true, true, true, false, false}));
  EXPECT_EQ(ReassignDialogWidth("O"), 444);
  EXPECT_EQ(ReassignDialogWidth("E"), 289);
  // A type without a known width gives no value, not a default number.
  EXPECT_EQ(ReassignDialogWidth(""), std::nullopt);
}

}  // namespace
}  // namespace bv

/*
 * Follows login history from its date limit to the two lists shown. The first tests call the
 * start-date and pairing functions directly with fixed values. The last one writes rows to
 * History, lets TLoginActivity.Refresh read a number of days back, and compares both the full list
 * of sign-ins and sign-outs and the list of most recent events. Sign-ins and sign-outs are told
 * apart by the wording of the event text.
 */
#include "refdata/login_activity.h"

#include <gtest/gtest.h>

#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

using cairn::EncodeDate;
using cairn::TDateTime;

TEST(LoginActivity, TheStartDateIsMidnightOfTheDaysBack) {
  // The 0.75 puts the time at 18:00, which the result must drop.
  const TDateTime Now = EncodeDate(2026, 12, 14) + 0.75;
  EXPECT_EQ(LoginStartDate(Now, 1), EncodeDate(2026, 12, 13));
  // November has 30 days, so 31 days before 14 December is 13 November.
  EXPECT_EQ(LoginStartDate(Now, 31), EncodeDate(2026, 11, 13));
}

// A sign-out is kept when the same user has an earlier sign-in among the rows. Ann's at 10 comes
// before her sign-in at 11 and is dropped, and Cy has no sign-in at all. The kept rows are passed
// on unmerged and in their order.
TEST(LoginActivity, SignOutsPairWithTheSignInBeforeThem) {
  const TDateTime D = EncodeDate(2026, 12, 14);
  const std::vector<TLoginEvent> Rows = {
      // Ann signed in at 9 and at 11 and out at 10: only the 11 o'clock sign-in is kept.
      {"ann", "ann logged into Brondevalle", D + 11.0 / 24, std::nullopt},
      {"ann", "ann logged out of Brondevalle", std::nullopt, D + 10.0 / 24},
      // Bob signed in and out after it.
      {"bob", "bob logged into Brondevalle", D + 8.0 / 24, std::nullopt},
      {"bob", "bob logged out of Brondevalle", std::nullopt, D + 9.0 / 24},
      // Cy only signed out in the period.
      {"cy", "cy logged out of Brondevalle", std::nullopt, D + 9.0 / 24},
  };
  EXPECT_EQ(PairMostRecentEvents(Rows), (std::vector<TLoginEvent>{Rows[0], Rows[2], Rows[3]}));
}

class LoginActivityQueries : public testing::TRefdataTest {
 protected:
  // The user's name is stored in its own field and again at the start of the event text.
  void Event(const char* User, const char* Event, const char* When) {
    Run(std::string("insert into History (User, Event, Tran_Date) values ('") + User + "', '" +
        User + " " + Event + "', '" + When + "')");
  }
};

TEST_F(LoginActivityQueries, BothListsReadTheHistoryOfThePeriod) {
  // The fixture's clock stands on 2026-12-14; one day back starts at midnight of the 13th.
  const TDateTime Today = cairn::Today();
  const std::string Day = cairn::FormatDateTime("yyyy-mm-dd", Today);
  const std::string Yesterday = cairn::FormatDateTime("yyyy-mm-dd", Today - 1);
  const std::string Older = cairn::FormatDateTime("yyyy-mm-dd", Today - 2);
  Event("Ann", "logged into Brondevalle", (Day + " 09:00:00").c_str());
  Event("Ann", "logged out of Brondevalle", (Day + " 10:00:00").c_str());
  Event("Ann", "logged into Brondevalle", (Day + " 11:00:00").c_str());
  Event("bob", "logged into Brondevalle", (Yesterday + " 08:00:00").c_str());
  Event("bob", "logged out of Brondevalle", (Yesterday + " 17:00:00").c_str());
  // Lies a day before the start of the period, so it must be missing from the first lists and
  // appear with the longer one.
  Event("Cy", "logged into Brondevalle", (Older + " 08:00:00").c_str());
  // Falls inside the period but is neither a sign-in nor a sign-out, so no list may show it.
  Event("Cy", "changed the route", (Day + " 08:00:00").c_str());

  TLoginActivity Activity(Module());
  Activity.Refresh(1);
  cairn::TCairnQuery& All = Activity.QueryLogIns();
  std::vector<std::string> Seen;
  for (All.First(); !All.Eof(); All.Next())
    Seen.push_back(All.FieldByName("User")->AsString() + " " +
                   All.FieldByName("Action")->AsString() + " " +
                   cairn::FormatDateTime("hh:nn", All.FieldByName("Tran_Date")->AsDateTime()));
  // Sorted by user, and within a user from the newest event to the oldest.
  EXPECT_EQ(Seen, (std::vector<std::string>{"Ann Logged In 11:00", "Ann Logged Out 10:00",
                                            "Ann Logged In 09:00", "bob Logged Out 17:00",
                                            "bob Logged In 08:00"}));
  cairn::TCairnTable& Recent = Activity.MemTableMostRecentEvents();
  Seen.clear();
  for (Recent.First(); !Recent.Eof(); Recent.Next())
    Seen.push_back(
        Recent.FieldByName("User")->AsString() + " " +
        (Recent.FieldByName("Login_Time")->IsNull()
             ? "-"
             : cairn::FormatDateTime("hh:nn", Recent.FieldByName("Login_Time")->AsDateTime())) +
        " " +
        (Recent.FieldByName("Logout_Time")->IsNull()
             ? "-"
             : cairn::FormatDateTime("hh:nn", Recent.FieldByName("Logout_Time")->AsDateTime())));
  // Each row holds one of the two times. Ann's sign-out at 10:00 is gone because her latest
  // sign-in is later, while Bob's at 17:00 follows his and gets its own row.
  EXPECT_EQ(Seen, (std::vector<std::string>{"Ann 11:00 -", "bob 08:00 -", "bob - 17:00"}));

  Activity.Refresh(31);
  // The five events from before plus Cy's older sign-in; the route change stays out.
  EXPECT_EQ(Activity.QueryLogIns().RecordCount(), 6);
  Activity.Close();
  EXPECT_FALSE(Recent.Active());
}

}  // namespace
}  // namespace bv

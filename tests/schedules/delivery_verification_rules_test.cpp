/*
 * Checks the seven conditions that decide whether a client gets a delivery on a date, and the list
 * of dates a weekly schedule yields. The fixture holds a client in memory that passes on a Monday;
 * tests alter its fields, or add requests and suspensions to the database, and verify again.
 * Results are compared by row position, so the order of the conditions is part of what is tested.
 */
#include "schedules/delivery_verification_rules.h"

#include <gtest/gtest.h>

#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using cairn::EncodeDate;

const cairn::TDateTime VerifyMonday = EncodeDate(2026, 12, 14);
// Dates count in days, so adding one gives the next day, 12/15/2026.
const cairn::TDateTime VerifyTuesday = VerifyMonday + 1;

// Which rows failed, by index, with their reasons; "" when all passed.
std::string FailedRows(const TVerification& V) {
  // Positions start at zero: "3:..." is the fourth condition, the one about the day. Joining the
  // failures into one text also catches a condition that fails unexpectedly beside the intended
  // one.
  std::string T;
  for (size_t I = 0; I < V.Rows.size(); ++I)
    if (!V.Rows[I].Passed) T += std::to_string(I) + ":" + V.Rows[I].Reason + ";";
  return T;
}

class Verification : public testing::TSchedulesTest {
 protected:
  void SetUp() override {
    TSchedulesTest::SetUp();
    // These fields are set directly, not read from Clients, so a test can change them without SQL.
    // Together they satisfy each condition for Monday 12/14/2026 and no day flag but Monday's is
    // set.
    Client.PersonID = 7;
    Client.ClientID = "C-7";
    Client.Status = "A";
    Client.SvcsUsed = 1;
    Client.DefRte = "R1";
    Client.DeliveryType = "O";
    Client.OngoingFrequency = "A";
    Client.StartDte = EncodeDate(2026, 11, 2);
    Client.DayFlags[1] = true;  // Monday (Sunday first)
  }
  void Request(cairn::TDateTime Date, const char* Schedule) {
    Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type) values "
        "(7, 'C-7', cast('" +
        cairn::FormatDateTime("yyyy-mm-dd", Date) + "' as date), '" + Schedule + "')");
  }
  // A suspension ends before its resume date: on that day deliveries take place again.
  void Suspension(const char* StopDt, const char* ResumeDt) {
    Run(std::string("insert into Suspends (Person_ID, CLIENT_ID, Stop_Dt, Resume_Dt) values (7, "
                    "'C-7', cast('") +
        StopDt + "' as date), cast('" + ResumeDt + "' as date))");
  }
  // Uses Client as it stands at the call, so field changes between two calls take effect.
  TVerification Verify(cairn::TDateTime D) {
    return VerifyDeliveryConditions(Module(), Client, D);
  }
  TRequestClient Client;
};

TEST_F(Verification, OngoingClientOnItsDayPassesEverything) {
  const TVerification V = Verify(VerifyMonday);
  EXPECT_EQ(FailedRows(V), "");
  EXPECT_TRUE(V.Qualifies);
  // The captions in row order. The ones for the day and the suspension vary with the client and
  // the data; these are the texts of an ongoing client without a suspension.
  const char* Captions[] = {"The client's status must be 'Active'",
                            "The client must be on a service",
                            "The client must be assigned to a route",
                            "Day of the week must be selected for the date",
                            "The start date must be prior to the delivery date",
                            "The stop date, if present, must be after the delivery date",
                            "A suspension cannot be in effect during the delivery"};
  for (size_t I = 0; I < 7; ++I) EXPECT_EQ(V.Rows[I].Caption, Captions[I]);
}

// Each case breaks one condition and expects only that row to fail. The edge days differ: a
// delivery on the start date is allowed, one on the stop date is not.
TEST_F(Verification, EachConditionFailsWithItsReason) {
  struct Case {
    const char* Name;
    // A plain function pointer is enough because the lambdas capture nothing; each works only on
    // the client it is handed.
    void (*Change)(TRequestClient&);
    cairn::TDateTime Date;
    const char* Failed;
  } Cases[] = {
      {"stopped", [](TRequestClient& C) { C.Status = "S"; }, VerifyMonday, "0:Status is Stopped;"},
      {"not started", [](TRequestClient& C) { C.Status = "N"; }, VerifyMonday,
       "0:Status is Not Yet Started;"},
      {"waiting", [](TRequestClient& C) { C.Status = "W"; }, VerifyMonday, "0:Status is Inactive;"},
      {"no service", [](TRequestClient& C) { C.SvcsUsed = 0; }, VerifyMonday,
       "1:No service has been assigned;"},
      {"no route", [](TRequestClient& C) { C.DefRte.clear(); }, VerifyMonday,
       "2:There is no default route;"},
      {"other day", [](TRequestClient&) {}, VerifyTuesday,
       "3:The day of the week isn't assigned for delivery;"},
      {"odd weeks", [](TRequestClient& C) { C.OngoingFrequency = "O"; }, VerifyMonday,
       "3:The day of the week isn't assigned for delivery;"},
      {"no start", [](TRequestClient& C) { C.StartDte.reset(); }, VerifyMonday,
       "4:There is no Start Date;"},
      {"start later", [](TRequestClient& C) { C.StartDte = VerifyTuesday + 6; }, VerifyMonday,
       "4:Chosen date is before the Start date;"},
      {"start that day", [](TRequestClient& C) { C.StartDte = VerifyMonday; }, VerifyMonday, ""},
      {"stop that day", [](TRequestClient& C) { C.StopDte = VerifyMonday; }, VerifyMonday,
       "5:There is a stop date in effect;"},
      {"stop after", [](TRequestClient& C) { C.StopDte = VerifyTuesday; }, VerifyMonday, ""},
      {"episodic without request", [](TRequestClient& C) { C.DeliveryType = "E"; }, VerifyMonday,
       "3:There is no delivery scheduled.;"},
  };
  const TRequestClient Base = Client;
  for (const Case& C : Cases) {
    // Restores the passing client, or the changes of earlier cases would add up and several rows
    // would fail.
    Client = Base;
    C.Change(Client);
    const TVerification V = Verify(C.Date);
    EXPECT_EQ(FailedRows(V), C.Failed) << C.Name;
    // An empty expectation means that the date qualifies, so the overall result must agree with
    // the rows.
    EXPECT_EQ(V.Qualifies, std::string(C.Failed).empty()) << C.Name;
  }
  // Monday 12/14/2026 falls in an even week: "E" gives it.
  Client = Base;
  Client.OngoingFrequency = "E";
  EXPECT_TRUE(Verify(VerifyMonday).Qualifies);
}

// Tuesday is not among the client's days, yet a scheduled request makes it a delivery day for an
// ongoing client. For an episodic client only an episodic request counts, and the caption changes
// to say so.
TEST_F(Verification, RequestsGiveTheDay) {
  Request(VerifyTuesday, "S");
  EXPECT_EQ(FailedRows(Verify(VerifyTuesday)), "");
  Client.DeliveryType = "E";
  // An episodic client needs an episodic request; the scheduled one does not count.
  EXPECT_EQ(FailedRows(Verify(VerifyTuesday)), "3:There is no delivery scheduled.;");
  Request(VerifyTuesday, "E");
  const TVerification V = Verify(VerifyTuesday);
  EXPECT_EQ(FailedRows(V), "");
  EXPECT_EQ(V.Rows[3].Caption, "There must be an episodic delivery for the date");
}

// The suspension does not touch episodic clients. For ongoing ones a scheduled request overrides
// it, unless the configuration says that scheduled deliveries are suspended too. Six days after
// Monday is 12/20, the resume date, so the ordinary caption returns.
TEST_F(Verification, SuspensionOutcomes) {
  Suspension("2026-12-10", "2026-12-20");
  Suspension("2026-12-01", "2026-12-14");  // resumed that day: not in effect
  Request(VerifyTuesday, "S");
  struct Case {
    const char* DeliveryType;
    cairn::TDateTime Date;
    bool SuspendScheduled;
    bool Passed;
    const char* Caption;
  } Cases[] = {
      {"E", VerifyMonday, false, true, "A suspension exists but does not apply"},
      {"O", VerifyMonday, false, false, "A suspension is in effect for this date"},
      {"O", VerifyTuesday, false, true, "A suspension exists but a scheduled delivery overrides it"},
      {"O", VerifyTuesday, true, false, "A suspension is in effect for this date"},
      {"O", VerifyMonday + 6, false, true, "A suspension cannot be in effect during the delivery"},
  };
  for (const Case& C : Cases) {
    // Written for every case, since the setting stays in the table from one case to the next.
    Run(std::string("update Config set SUSPEND_SCHEDULED_DELIVERIES = ") +
        (C.SuspendScheduled ? "true" : "false"));
    Client.DeliveryType = C.DeliveryType;
    const TVerification V = Verify(C.Date);
    // Only the suspension row is checked for a pass, because another condition may fail: the
    // episodic client has no request on Monday.
    EXPECT_EQ(V.Rows[6].Passed, C.Passed) << C.Caption;
    EXPECT_EQ(V.Rows[6].Caption, C.Caption);
    if (!C.Passed) EXPECT_FALSE(V.Qualifies);
  }
  // Another client's suspension is not this one's.
  Run("update Suspends set CLIENT_ID = 'C-8'");
  Client.DeliveryType = "O";
  EXPECT_TRUE(Verify(VerifyMonday).Rows[6].Passed);
}

// Entries depend on the weekday flags and the frequency alone, without a client or requests. In
// the last call Tuesday, the day after the start, is not chosen, which leaves one entry.
TEST(ScheduleCalendar, WeekdaysAndFrequencyOnly) {
  TFixedClockAndLocale Clock{VerifyMonday};
  std::array<bool, 7> Days{};
  Days[1] = Days[4] = true;  // Monday, Thursday
  // The range runs to 1/3/2027. Even weeks keep 12/14 and 12/17, skip 12/21 and 12/24, and keep
  // 12/28 and 12/31.
  const Rows Even = ScheduleCalendarEntries(Days, "E", VerifyMonday, VerifyMonday + 20);
  EXPECT_EQ(Even, (Rows{"MON\t12/14/2026", "THU\t12/17/2026", "MON\t12/28/2026",
                       "THU\t12/31/2026"}));
  std::array<bool, 7> Wednesday{};
  Wednesday[3] = true;
  // "2" selects the second such weekday of a month. December's was 12/9, before the start, so the
  // list begins with 1/13/2027.
  EXPECT_EQ(ScheduleCalendarEntries(Wednesday, "2", VerifyMonday, VerifyMonday + 90),
            (Rows{"WED\t1/13/2027", "WED\t2/10/2027", "WED\t3/10/2027"}));
  // Both ends count, so the range is 91 days or 13 weeks, and two days a week make 26 entries.
  EXPECT_EQ(ScheduleCalendarEntries(Days, "A", VerifyMonday, VerifyMonday + 90).size(), 26u);
  // A start after the end lists the start and the day after.
  EXPECT_EQ(ScheduleCalendarEntries(Days, "A", VerifyMonday, VerifyMonday - 5), Rows{"MON\t12/14/2026"});
}

}  // namespace
}  // namespace bv

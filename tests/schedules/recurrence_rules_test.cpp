/*
 * Checks which dates a recurrence pattern yields, then that the generator turns them into delivery
 * rows. The first tests run RunRecurrence with a callback that records dates, so no database takes
 * part. The dialog test covers when OK is enabled and how start and end dates pull each other
 * along. The AutoSchedule tests send a pattern through Generate, which asks, filters by service
 * and agency days, picks route and stop, inserts and reports.
 */
#include "schedules/recurrence_rules.h"

#include <gtest/gtest.h>

#include "app/clock.h"
#include "engine/support/conversions.h"
#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using cairn::EncodeDate;

std::array<bool, 7> AllDays() {
  std::array<bool, 7> A{};
  A.fill(true);
  return A;
}

// The dates a pattern gives, as "M/d" texts.
struct TWalk {
  std::string Dates;
  TRecurrenceRun Run;
};
// The callback's result says whether a delivery was made. Returning true lets each offered date
// count towards the occurrences, and the dates are joined in the order in which they arrive.
TWalk Walk(const TRecurrencePattern& P, std::array<bool, 7> Active = AllDays(),
           std::optional<cairn::TDateTime> Stop = std::nullopt) {
  TWalk W;
  W.Run = RunRecurrence(P, Active, Stop, [&](cairn::TDateTime D) {
    W.Dates += (W.Dates.empty() ? "" : " ") + cairn::FormatDateTime("m/d", D);
    return true;
  });
  return W;
}

// The remaining fields keep the pattern's own defaults, so a test sets only what it varies.
TRecurrencePattern Pattern(TRecurrenceTab Tab, cairn::TDateTime Start, int Occurrences) {
  TRecurrencePattern P;
  P.Tab = Tab;
  P.Start = Start;
  P.Occurrences = Occurrences;
  return P;
}

class Recurrence : public ::testing::Test {
  // "m/d" as the agency writes it.
  TFixedClockAndLocale Clock{EncodeDate(2026, 12, 14)};
};

TEST_F(Recurrence, DailyPatterns) {
  // Monday 3/2/2026.
  const cairn::TDateTime Monday = EncodeDate(2026, 3, 2);
  // From a Saturday the weekday option has to look ahead to Monday 3/2, whereas the weekend option
  // takes the start date itself and then 3/1 and 3/7.
  const cairn::TDateTime Saturday = EncodeDate(2026, 2, 28);
  struct Case {
    TDailyOption Option;
    int Every;
    cairn::TDateTime Start;
    int Occurrences;
    const char* Dates;
  } Cases[] = {
      {doEvery, 3, Monday, 4, "3/2 3/5 3/8 3/11"},
      {doEveryWeekday, 1, Saturday, 5, "3/2 3/3 3/4 3/5 3/6"},
      {doEveryWeekendDay, 1, Saturday, 3, "2/28 3/1 3/7"},
  };
  for (const Case& C : Cases) {
    TRecurrencePattern P = Pattern(rtDaily, C.Start, C.Occurrences);
    P.Daily = C.Option;
    P.DailyEvery = C.Every;
    const TWalk W = Walk(P);
    EXPECT_EQ(W.Dates, C.Dates) << int(C.Option);
    EXPECT_EQ(W.Run.Count, C.Occurrences);
    EXPECT_FALSE(W.Run.Cut);
  }
}

TEST_F(Recurrence, WeeklyCompletesTheLastWeekAndSkipsWeeks) {
  TRecurrencePattern P = Pattern(rtWeekly, EncodeDate(2026, 3, 2), 2);
  // WeekDays counts from Monday as 0, so these are Monday, Wednesday and Friday. Two occurrences
  // are asked for, but the week is completed and gives three dates.
  P.WeekDays[0] = P.WeekDays[2] = P.WeekDays[4] = true;
  EXPECT_EQ(Walk(P).Dates, "3/2 3/4 3/6");
  // Every two weeks from a Thursday: weeks run Thursday to Wednesday.
  TRecurrencePattern Q = Pattern(rtWeekly, EncodeDate(2026, 3, 5), 3);
  Q.EveryWeeks = 2;
  Q.WeekDays[0] = Q.WeekDays[3] = true;  // Monday, Thursday
  // The first week, 3/5 to 3/11, gives two dates and the next one is skipped. The third occurrence
  // falls on 3/19, and completing that week adds 3/23 as a fourth date.
  EXPECT_EQ(Walk(Q).Dates, "3/5 3/9 3/19 3/23");
  // End By limits the days of the last week.
  Q.RangeEnd = reEndBy;
  // Ending on the 19th cuts off 3/23, which the same pattern gave when it ended after a number of
  // occurrences.
  Q.End = EncodeDate(2026, 3, 19);
  EXPECT_EQ(Walk(Q).Dates, "3/5 3/9 3/19");
}

TEST_F(Recurrence, MonthlyDayRunsIntoTheNextMonthWithoutThatDay) {
  TRecurrencePattern P = Pattern(rtMonthly, EncodeDate(2026, 4, 1), 2);
  // April and June have no 31st, so the two occurrences fall in May and July.
  P.DayOfMonth = 31;
  EXPECT_EQ(Walk(P).Dates, "5/31 7/31");
  // A start inside a month begins with the next month.
  TRecurrencePattern Q = Pattern(rtMonthly, EncodeDate(2026, 4, 10), 2);
  Q.DayOfMonth = 10;
  Q.MonthEvery1 = 2;
  // April gives no date although the start is itself the 10th. May comes first, and the step of
  // two months leads to July.
  EXPECT_EQ(Walk(Q).Dates, "5/10 7/10");
}

TEST_F(Recurrence, MonthlyInstanceOfKind) {
  struct Case {
    TMonthInstance Instance;
    int Kind;
    const char* Dates;
  } Cases[] = {
      // May 2026 ends on a Sunday.
      {miLast, mkWeekday, "5/29 6/30"},
      {miSecond, mkMonday + 5, "5/9 6/13"},  // Saturday
      {miFirst, mkDay, "5/1 6/1"},
      {miLast, mkDay, "5/31 6/30"},
      {miFourth, mkWeekendDay, "5/10 6/14"},
      {miThird, mkWeekday, "5/5 6/3"},
  };
  // May 1, 2026 is a Friday. The third weekday is therefore Tuesday 5/5 (after 5/1 and 5/4), and
  // the fourth weekend day is Sunday 5/10 (after 5/2, 5/3 and 5/9).
  for (const Case& C : Cases) {
    TRecurrencePattern P = Pattern(rtMonthly, EncodeDate(2026, 5, 1), 2);
    P.Monthly = moThe;
    P.Instance = C.Instance;
    P.Kind = C.Kind;
    EXPECT_EQ(Walk(P).Dates, C.Dates) << int(C.Instance) << " " << C.Kind;
  }
}

TEST_F(Recurrence, MonthlyEndByRunsToTheEndOfTheEndMonth) {
  // The single occurrence does not limit this run, because the range ends by date. The end of 7/3
  // still lets 7/31 through.
  TRecurrencePattern P = Pattern(rtMonthly, EncodeDate(2026, 5, 1), 1);
  P.Monthly = moThe;
  P.Instance = miLast;
  P.Kind = mkDay;
  P.RangeEnd = reEndBy;
  P.End = EncodeDate(2026, 7, 3);
  EXPECT_EQ(Walk(P).Dates, "5/31 6/30 7/31");
  // An end before the first candidate becomes the last day of that month.
  P.Start = EncodeDate(2026, 5, 10);
  // The start on 5/10 lies inside May, so June is the first month and 6/30 the first candidate,
  // later than this end. MovedEnd reports the date used instead.
  P.End = EncodeDate(2026, 5, 20);
  const TWalk W = Walk(P);
  EXPECT_EQ(W.Dates, "6/30");
  EXPECT_EQ(W.Run.MovedEnd, EncodeDate(2026, 6, 30));
}

TEST_F(Recurrence, EveryDateIsTestedAgainstTheDaysAndTheStop) {
  // These days are indexed differently from the pattern's WeekDays: here Monday is 1, there it is
  // 0. Friday to Sunday are passed over without counting, so the fifth date is 3/9.
  std::array<bool, 7> MonToThu{};
  for (size_t D = 1; D <= 4; ++D) MonToThu[D] = true;
  TRecurrencePattern P = Pattern(rtDaily, EncodeDate(2026, 3, 2), 5);
  EXPECT_EQ(Walk(P, MonToThu).Dates, "3/2 3/3 3/4 3/5 3/9");
  // A stop inside the range: End After runs out of passes, and says so.
  const TWalk W = Walk(P, MonToThu, EncodeDate(2026, 3, 4));
  // The stop date itself still gets a delivery. Only three of five occurrences can be made, so the
  // run goes on testing dates until the pass limit ends it.
  EXPECT_EQ(W.Dates, "3/2 3/3 3/4");
  EXPECT_TRUE(W.Run.Cut);
  EXPECT_EQ(W.Run.Passes, RecurrencePassLimit);
}

TEST_F(Recurrence, PassLimitCutsALongRun) {
  TRecurrencePattern P = Pattern(rtDaily, EncodeDate(2026, 1, 1), 1);
  P.RangeEnd = reEndBy;
  // Two full years are 730 days, more than the limit allows, so the count equals the limit.
  P.End = EncodeDate(2027, 12, 31);
  const TWalk W = Walk(P);
  EXPECT_EQ(W.Run.Count, RecurrencePassLimit);
  EXPECT_TRUE(W.Run.Cut);
  // A run that ends on its last allowed pass is not cut.
  P.End = EncodeDate(2026, 1, 1) + RecurrencePassLimit - 1;
  EXPECT_FALSE(Walk(P).Run.Cut);
}

TEST_F(Recurrence, OnlyRequestsMadeCount) {
  TRecurrencePattern P = Pattern(rtDaily, EncodeDate(2026, 3, 2), 3);
  int Calls = 0;
  const TRecurrenceRun Run = RunRecurrence(P, AllDays(), std::nullopt, [&](cairn::TDateTime) {
    return ++Calls != 2;  // the second insert fails
  });
  // A date whose callback returns false uses up a call but no occurrence, so three deliveries take
  // four calls.
  EXPECT_EQ(Run.Count, 3);
  EXPECT_EQ(Calls, 4);
}

TEST(RecurrenceDialog, OKRuleAndDateOrder) {
  TRecurrencePattern P;
  EXPECT_FALSE(RecurrenceOKEnabled(P));  // no start
  P.Start = EncodeDate(2026, 3, 2);
  EXPECT_TRUE(RecurrenceOKEnabled(P));
  P.Tab = rtWeekly;
  EXPECT_FALSE(RecurrenceOKEnabled(P));
  // The weekly tab needs at least one weekday before OK is enabled.
  P.WeekDays[6] = true;
  EXPECT_TRUE(RecurrenceOKEnabled(P));
  P.RangeEnd = reEndBy;
  EXPECT_FALSE(RecurrenceOKEnabled(P));
  P.End = EncodeDate(2026, 2, 1);
  // The end of 2/1 lies before the start of 3/2, so the start is pulled back to it. Below, a start
  // after the end pushes the end forward in the same way.
  RecurrenceEndChanged(P);
  EXPECT_EQ(P.Start, P.End);
  EXPECT_TRUE(RecurrenceOKEnabled(P));
  P.Start = EncodeDate(2026, 4, 1);
  RecurrenceStartChanged(P);
  EXPECT_EQ(P.End, EncodeDate(2026, 4, 1));
  P.RangeEnd = reNone;
  EXPECT_FALSE(RecurrenceOKEnabled(P));
  EXPECT_EQ(RecurrenceReportText(0), "Completed the process but no deliveries were scheduled.");
  EXPECT_EQ(RecurrenceReportText(1), "Finished creating one Scheduled Delivery.");
  EXPECT_EQ(RecurrenceReportText(12), "Finished creating 12 Scheduled Deliveries.");
}

// The client has a default route with stop 4 and a separate Wednesday route with stop 9, so the
// stored route and stop show which rule was applied.
class AutoSchedule : public testing::TSchedulesTest {
 protected:
  void SetUp() override {
    TSchedulesTest::SetUp();
    Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED, DELIVERY_TYPE, DEF_RTE, DEF_STOP, "
        "WED_RTE, WED_STOP) values (7, 'C-7', 1, 'O', 'R1', 4, 'RW', 9)");
    Run("insert into Routes (Route_ID, Route_Desc) values ('R2', 'South')");
    // Service 1 delivers Monday to Friday; the agency Monday to Thursday.
    Run("update SERVICES set DMON = true, DTUE = true, DWED = true, DTHU = true, DFRI = true "
        "where SERVICE_ID = 1");
    DeliveryDays("MON TUE WED THU");
  }
  // Reads the client at this point, so a test updates the Clients row before calling it.
  TRecurrenceRules Rules() { return TRecurrenceRules(Module(), ReadRequestClient(Module(), 7)); }
  Rows Made() {
    // The filter includes client, service and creation date, so a delivery stored with a wrong
    // value in one of them shows up as a missing row.
    return Column("select Deliv_Date, Schedule_Type, Delivery_Type, Route, Stop, List_ID, "
                  "Fulfilled, Created_By from EpisodicDeliveries where Person_ID = 7 and "
                  "Client_ID = 'C-7' and Svcs_Used = 1 and Create_Date = cast('2026-12-14' as "
                  "date) order by Deliv_Date");
  }
};

TEST_F(AutoSchedule, ServiceAndAgencyDaysAndTheRouteRules) {
  TRecurrenceRules R = Rules();
  int Selected = -1;
  const Rows Services = R.ServiceEntries(&Selected);
  // Three services are seeded, but only two are offered.
  ASSERT_EQ(Services.size(), 2u);
  // An entry is the description, a fixed gap of 19 spaces and the key in brackets. Other tests
  // pass "Home Meals [1]" with a single space, so the width of the gap does not matter to
  // Generate.
  EXPECT_EQ(Services[size_t(Selected)], "Home Meals" + std::string(19, ' ') + "[1]");
  EXPECT_EQ(R.RouteEntries(), (Rows{std::string(RegularRouteEntry),
                                    "South" + std::string(19, ' ') + "[R2]"}));
  TRecurrencePattern P = Pattern(rtDaily, EncodeDate(2027, 1, 5), 4);  // a Tuesday
  Prompt.Expect(pkConfirmation, CreateDeliveriesQuestionText, paYes);
  Prompt.Expect(pkInformation, "Finished creating 4 Scheduled Deliveries.");
  const auto Run = R.Generate(P, Services[size_t(Selected)], RegularRouteEntry, dlServiceDays);
  ASSERT_TRUE(Run);
  EXPECT_EQ(Run->Count, 4);
  // No Friday (the agency's), the weekday route on Wednesday, the default route otherwise.
  EXPECT_EQ(Made(), (Rows{"1/5/2027|S|D|R1|4|-1||Ada Admin (AutoSched)",
                          "1/6/2027|S|D|RW|9|-1||Ada Admin (AutoSched)",
                          "1/7/2027|S|D|R1|4|-1||Ada Admin (AutoSched)",
                          "1/11/2027|S|D|R1|4|-1||Ada Admin (AutoSched)"}));
}

TEST_F(AutoSchedule, ChosenRouteStopsAtZeroAndEpisodicClientsGetE) {
  Run("update Clients set DELIVERY_TYPE = 'E'");
  TRecurrenceRules R = Rules();
  R.SetDeliveryType("Scheduled");
  EXPECT_EQ(R.Caption(), "Auto-Create Scheduled Deliveries");
  TRecurrencePattern P = Pattern(rtDaily, EncodeDate(2027, 1, 8), 1);  // a Friday
  Prompt.Expect(pkConfirmation, CreateDeliveriesQuestionText, paYes);
  Prompt.Expect(pkInformation, "Finished creating one Scheduled Delivery.");
  // The agency does not deliver on Fridays, but without a limitation the date is used all the
  // same.
  R.Generate(P, "Home Meals [1]", "South [R2]", dlNoLimitation);
  EXPECT_EQ(Made(), Rows{"1/8/2027|E|D|R2|0|-1||Ada Admin (AutoSched)"});
}

TEST_F(AutoSchedule, MissingServiceMakesNothing) {
  Prompt.Expect(pkConfirmation, CreateDeliveriesQuestionText, paYes);
  Prompt.Expect(pkWarning, ServiceNotLocatedText);
  Prompt.Expect(pkInformation, "Completed the process but no deliveries were scheduled.");
  TRecurrencePattern P = Pattern(rtDaily, EncodeDate(2027, 1, 5), 1);
  P.RangeEnd = reEndBy;
  // The range spans 16 days, yet one warning is scripted, not one for each day.
  P.End = EncodeDate(2027, 1, 20);
  Rules().Generate(P, "Gone [9]", RegularRouteEntry, dlServiceDays);
  EXPECT_EQ(Made(), Rows{});
  // Declined: nothing is asked further and nothing made.
  Prompt.Expect(pkConfirmation, CreateDeliveriesQuestionText, paNo);
  // Generate gives an empty result when the question is declined, which is different from a run
  // that made nothing.
  EXPECT_FALSE(Rules().Generate(P, "Home Meals [1]", RegularRouteEntry, dlAgencyDays));
  EXPECT_EQ(Made(), Rows{});
}

TEST_F(AutoSchedule, ACutRunWarns) {
  // Stopping on 1/6 leaves two usable dates, 1/5 and 1/6, for five occurrences. The run therefore
  // reaches the pass limit and warns before it reports the two made.
  Run("update Clients set STOP_DTE = cast('2027-01-06' as date)");
  Prompt.Expect(pkConfirmation, CreateDeliveriesQuestionText, paYes);
  Prompt.Expect(pkWarning, PassLimitText);
  Prompt.Expect(pkInformation, "Finished creating 2 Scheduled Deliveries.");
  TRecurrencePattern P = Pattern(rtDaily, EncodeDate(2027, 1, 5), 5);
  Rules().Generate(P, "Home Meals [1]", RegularRouteEntry, dlAgencyDays);
  EXPECT_EQ(Made().size(), 2u);
}

}  // namespace
}  // namespace bv

/*
 * Checks when a scheduled event falls due and what a timer check then does with it. The first
 * group passes hand-built event records and a fixed moment straight to IsScheduledEventDue. The
 * second group goes through a server: AddEvent stores an event in its configuration, a job
 * registered with the host under the event's name does the work, and CheckAt sets the clock, fires
 * the timer and waits for the run. The outcome is then read back from the stored event, the log
 * and whatever the job recorded.
 */
#include "engine/server/scheduled_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/support/date_time.h"
#include "tests/engine/server/server_test_helpers.h"

namespace cairn::server {
namespace {

using testing::TServerFixture;

// A TDateTime counts days, with the time of day as a fraction, so date and time simply add up:
// noon is the date plus 0.5.
TDateTime At(int32_t Year, int32_t Month, int32_t Day, int32_t Hour = 0, int32_t Min = 0,
             int32_t Sec = 0, int32_t MSec = 0) {
  return EncodeDate(Year, Month, Day) + EncodeTime(Hour, Min, Sec, MSec);
}

// Every day of 2024, all day, every month and weekday; each case narrows what it tests.
TCairnConfigEvent OpenEvent(uint8_t RunType, uint16_t Interval = 1) {
  TCairnConfigEvent Event;
  Event.FRunType = RunType;
  Event.FInterval = Interval;
  Event.FStartDate = EncodeDate(2024, 1, 1);
  Event.FEndDate = EncodeDate(2024, 12, 31);
  Event.FStartTime = 0;
  // The window is compared to the millisecond, so "all day" has to end at 23:59:59.999.
  Event.FEndTime = EncodeTime(23, 59, 59, 999);
  Event.FDays.fill(true);
  Event.FMonths.fill(true);
  return Event;
}

TEST(ScheduledEventDue, EachRunTypeMeasuresFromTheLastRun) {
  struct TCase {
    const char* What;
    TCairnConfigEvent Event;
    TDateTime Now;
    bool Due;
  };
  const auto With = [](TCairnConfigEvent Event, TDateTime LastRun) {
    Event.FLastRun = LastRun;
    return Event;
  };
  const TDateTime Noon = At(2024, 5, 15, 12);
  // The interval counts from the last run and its end is included: 59 s is too early for one
  // minute, 60 s is enough. Without a last run there is nothing to measure from, so the daily
  // event with interval 30 is due at once. The end date is stored as midnight yet covers its whole
  // day, hence the case at 23:59:59.999.
  const TCase Cases[] = {
      {"once, never run", OpenEvent(rtOnce), Noon, true},
      {"once, run before", With(OpenEvent(rtOnce), At(2024, 1, 2)), Noon, false},
      {"once, after its end date", OpenEvent(rtOnce), At(2025, 1, 1, 12), false},
      {"once, on its end date", OpenEvent(rtOnce), At(2024, 12, 31, 23, 59, 59, 999), true},
      {"once, before its start date", OpenEvent(rtOnce), At(2023, 12, 31, 12), false},
      {"minute, 59 s after", With(OpenEvent(rtMinute), Noon - EncodeTime(0, 0, 59, 0)), Noon,
       false},
      {"minute, 60 s after", With(OpenEvent(rtMinute), Noon - EncodeTime(0, 1, 0, 0)), Noon, true},
      {"hourly 2, 1 h after", With(OpenEvent(rtHourly, 2), Noon - EncodeTime(1, 0, 0, 0)), Noon,
       false},
      {"hourly 2, 2 h after", With(OpenEvent(rtHourly, 2), Noon - EncodeTime(2, 0, 0, 0)), Noon,
       true},
      {"daily, same day", With(OpenEvent(rtDaily), At(2024, 5, 15, 1)), Noon, false},
      {"daily, a day after", With(OpenEvent(rtDaily), At(2024, 5, 14, 12)), Noon, true},
      {"daily, never run", OpenEvent(rtDaily, 30), Noon, true},
      {"interval 0, just run", With(OpenEvent(rtDaily, 0), Noon), Noon, true},
      {"unknown run type", OpenEvent(6), Noon, false},
  };
  for (const TCase& C : Cases) EXPECT_EQ(IsScheduledEventDue(C.Event, C.Now), C.Due) << C.What;
}

TEST(ScheduledEventDue, TheTimeWindowCountsToTheMillisecondWithBothEnds) {
  TCairnConfigEvent Event = OpenEvent(rtOnce);
  Event.FStartTime = EncodeDate(1999, 9, 9) + EncodeTime(2, 0, 0, 0);  // only the time counts
  Event.FEndTime = EncodeTime(3, 0, 0, 0);
  EXPECT_FALSE(IsScheduledEventDue(Event, At(2024, 5, 15, 1, 59, 59, 999)));
  EXPECT_TRUE(IsScheduledEventDue(Event, At(2024, 5, 15, 2)));
  EXPECT_TRUE(IsScheduledEventDue(Event, At(2024, 5, 15, 3)));
  EXPECT_FALSE(IsScheduledEventDue(Event, At(2024, 5, 15, 3, 0, 0, 1)));
}

TEST(ScheduledEventDue, WeeklyEventsNeedAFlaggedDayAndWholeWeeks) {
  TCairnConfigEvent Event = OpenEvent(rtWeekly);
  Event.FDays.fill(false);
  // FDays counts from Sunday at index 0, while DayOfWeek counts from Sunday as 1. Monday is
  // therefore index 1 here and 2 in the assertion below.
  Event.FDays[1] = Event.FDays[4] = true;  // Monday and Thursday
  const TDateTime Monday = At(2024, 5, 13, 9);
  ASSERT_EQ(DayOfWeek(Monday), 2);
  EXPECT_TRUE(IsScheduledEventDue(Event, Monday));
  EXPECT_FALSE(IsScheduledEventDue(Event, Monday + 1));  // Tuesday
  Event.FLastRun = Monday;
  EXPECT_FALSE(IsScheduledEventDue(Event, Monday + 3));  // Thursday, but not a week later
  // 6.9 days after Monday 09:00 is the next Monday at 06:36. The day is flagged, but seven full
  // days have not passed.
  EXPECT_FALSE(IsScheduledEventDue(Event, Monday + 6.9));
  EXPECT_TRUE(IsScheduledEventDue(Event, Monday + 7));
}

TEST(ScheduledEventDue, MonthlyEventsRunOnTheirDayOfFlaggedMonthsOnce) {
  TCairnConfigEvent Day31 = OpenEvent(rtMonthly);
  Day31.FDayOfMonth = 31;
  EXPECT_TRUE(IsScheduledEventDue(Day31, At(2024, 5, 31, 8)));
  EXPECT_FALSE(IsScheduledEventDue(Day31, At(2024, 6, 30, 8)));  // June has no 31st
  // FMonths counts from January at index 0, so 4 is May.
  Day31.FMonths[4] = false;
  EXPECT_FALSE(IsScheduledEventDue(Day31, At(2024, 5, 31, 8)));  // May not flagged
  Day31.FMonths[4] = true;
  Day31.FLastRun = At(2024, 5, 31, 7);
  EXPECT_FALSE(IsScheduledEventDue(Day31, At(2024, 5, 31, 8)));  // once a day at most

  // These values name no day, so the event must stay idle on each day of May.
  for (uint8_t Never : {0, 37, 255}) {
    TCairnConfigEvent Event = OpenEvent(rtMonthly);
    Event.FDayOfMonth = Never;
    for (int32_t Day = 1; Day <= 31; ++Day)
      EXPECT_FALSE(IsScheduledEventDue(Event, At(2024, 5, Day, 8))) << int(Never);
  }
  TCairnConfigEvent SecondTuesday = OpenEvent(rtMonthly);
  // Values above 31 pick a weekday by its place in the month: 33 with weekday 3 is the second
  // Tuesday. In May 2024 that is the 14th; the 7th is the first.
  SecondTuesday.FDayOfMonth = 33;
  SecondTuesday.FDayOfWeek = 3;
  EXPECT_TRUE(IsScheduledEventDue(SecondTuesday, At(2024, 5, 14, 8)));
  EXPECT_FALSE(IsScheduledEventDue(SecondTuesday, At(2024, 5, 7, 8)));
}

// ---- Running events on a server

class ScheduledEvents : public TServerFixture {
 protected:
  ScheduledEvents() { Make(); }

  // A failed ASSERT_TRUE leaves this helper and not the calling test, which then carries on
  // without the event.
  void AddEvent(const char* Name, uint8_t RunType, TDateTime StartTime, TDateTime EndTime,
                uint16_t Interval = 1, uint8_t DayOfMonth = 0, uint8_t DayOfWeek = 1) {
    TCairnConfigDays Days;
    Days.fill(true);
    TCairnConfigMonths Months;
    Months.fill(true);
    ASSERT_TRUE(Server->Configuration().AddEvent(Name, "", RunType, EncodeDate(2024, 1, 1),
                                                 EncodeDate(2026, 12, 31), StartTime, EndTime,
                                                 Interval, Days, DayOfMonth, DayOfWeek, Months));
  }
  // One tick of the scheduled-event timer at that moment, its runs done.
  void CheckAt(TDateTime Moment) {
    // The override must last until the wait returns, because the jobs read Now() while they run.
    TClockOverride Clock(Moment);
    Server->ScheduledEventTimer().FireTimer();
    Server->WaitForScheduledEvents();
  }
  TCairnConfigEvent Event(const char* Name) {
    TCairnConfigEvent Entry;
    EXPECT_TRUE(Server->Configuration().GetEvent(Name, Entry));
    return Entry;
  }

  // Filled by the jobs, and read after CheckAt has waited for them.
  std::vector<TDateTime> Runs;
};

TEST_F(ScheduledEvents, AMonthlyEventOnTheLastFridayRunsThereOnce) {
  EXPECT_TRUE(Server->ScheduledEventTimer().Enabled());
  EXPECT_EQ(Server->ScheduledEventTimer().Interval(), 60000);
  // 36 with weekday 6 means the last Friday. May 2024 has five Fridays, so the 24th, the fourth,
  // must not trigger it. The job below differs from the event in case and is still found.
  AddEvent("Invoices", rtMonthly, 0, EncodeTime(23, 59, 59, 999), 0, 36, 6);
  Host.Jobs().Add("invoices", [this] {
    Runs.push_back(Now());
    return true;
  });
  // The check at 09:00 on the 31st starts the run; those at 10:00 and 17:00 find that it already
  // ran that day.
  for (int32_t Day = 1; Day <= 31; ++Day)
    for (int32_t Hour : {9, 10, 17}) CheckAt(At(2024, 5, Day, Hour));
  EXPECT_EQ(Runs, std::vector<TDateTime>{At(2024, 5, 31, 9)});  // 31 May 2024 is a Friday
  EXPECT_EQ(Event("Invoices").FLastRun, At(2024, 5, 31, 9));
  EXPECT_EQ(CountLogged("Scheduled event Invoices started"), 1);
  EXPECT_EQ(CountLogged("Scheduled event Invoices completed"), 1);
}

TEST_F(ScheduledEvents, ADailyEventInItsWindowRunsOnceANight) {
  AddEvent("Nightly", rtDaily, EncodeTime(2, 0, 0, 0), EncodeTime(3, 0, 0, 0));
  Host.Jobs().Add("Nightly", [this] {
    Runs.push_back(Now());
    return true;
  });
  // The first check inside the window is at 02:00:30. On the second night the same check comes
  // exactly one day after the last run, which is just enough for interval 1.
  for (int32_t Night : {14, 15})
    for (int32_t Minute = 116; Minute <= 182; ++Minute)  // 01:56:30 to 03:02:30
      CheckAt(At(2024, 5, Night, Minute / 60, Minute % 60, 30));
  EXPECT_EQ(Runs, (std::vector<TDateTime>{At(2024, 5, 14, 2, 0, 30), At(2024, 5, 15, 2, 0, 30)}));
  EXPECT_FALSE(Event("Nightly").FInProgress);
}

TEST_F(ScheduledEvents, ARunThatDoesNotCompleteIsLoggedAndRunsAgainAtTheNextCheck) {
  AddEvent("Nightly", rtDaily, EncodeTime(2, 0, 0, 0), EncodeTime(3, 0, 0, 0));
  int32_t Tries = 0;
  // Returning true is what counts as completed, so the first two tries leave the last run unset
  // and the event due at the next check.
  Host.Jobs().Add("Nightly", [&] { return ++Tries == 3; });
  for (int32_t Minute = 0; Minute < 10; ++Minute) CheckAt(At(2024, 5, 14, 2, Minute, 30));
  EXPECT_EQ(Tries, 3);
  EXPECT_EQ(CountLogged("Scheduled event Nightly did not complete"), 2);
  EXPECT_EQ(CountLogged("Scheduled event Nightly completed"), 1);
  // The last run is the start of the run that completed, the third check.
  EXPECT_EQ(Event("Nightly").FLastRun, At(2024, 5, 14, 2, 2, 30));

  // An event without a job never completes, and the host says so.
  AddEvent("Misspelt", rtMinute, 0, EncodeTime(23, 59, 59, 999), 0);
  CheckAt(At(2024, 5, 14, 4));
  EXPECT_TRUE(Logged("Scheduled event Misspelt has no job on this server"));
  EXPECT_TRUE(Logged("Scheduled event Misspelt did not complete"));
  EXPECT_EQ(Event("Misspelt").FLastRun, 0);
}

TEST_F(ScheduledEvents, AFailingJobIsLoggedAndLeavesTheEventIdle) {
  AddEvent("Export", rtOnce, 0, EncodeTime(23, 59, 59, 999));
  // The exception must end inside the run: its text goes to the log, the in-progress flag is
  // cleared and the last run stays 0.
  Host.Jobs().Add("Export", []() -> bool { throw Exception("disk full"); });
  CheckAt(At(2024, 5, 14, 4));
  EXPECT_TRUE(Logged("Scheduled event Export error [disk full]"));
  const TCairnConfigEvent After = Event("Export");
  EXPECT_FALSE(After.FInProgress);
  EXPECT_EQ(After.FLastRun, 0);
  // Records are numbered from 1, so Count() is the index of the newest.
  const TCairnLogRecord Last = Host.LogStore().Record(Host.LogStore().Count());
  EXPECT_EQ(Last.Category, lcError);
  EXPECT_EQ(Last.EventType, leScheduledEvent);
  EXPECT_EQ(Last.ClientSession, 0);
}

TEST_F(ScheduledEvents, AnEventInProgressIsNotStartedAgain) {
  AddEvent("Slow", rtMinute, 0, EncodeTime(23, 59, 59, 999), 0);
  std::mutex Section;
  std::condition_variable Changed;
  bool Release = false;
  std::atomic<int32_t> Started{0};
  Host.Jobs().Add("Slow", [&] {
    ++Started;
    std::unique_lock<std::mutex> Lock(Section);
    Changed.wait(Lock, [&] { return Release; });
    return true;
  });
  {
    TClockOverride Clock(At(2024, 5, 14, 4));
    // Called directly because CheckAt would wait for a job that cannot finish before Release is
    // set. With interval 0 and no last run the event is due at each check, so FInProgress alone
    // holds back the next two.
    Server->CheckScheduledEvents();
    EXPECT_TRUE(Event("Slow").FInProgress);
    Server->CheckScheduledEvents();
    Server->CheckScheduledEvents();
    {
      // Release changes under the mutex so that the job cannot miss the notification between
      // testing it and going to sleep.
      std::lock_guard<std::mutex> Lock(Section);
      Release = true;
    }
    Changed.notify_all();
    Server->WaitForScheduledEvents();
  }
  EXPECT_EQ(Started, 1);
  EXPECT_FALSE(Event("Slow").FInProgress);
}

TEST_F(ScheduledEvents, AnEventDeletedWhileItRunsEndsQuietly) {
  AddEvent("Gone", rtOnce, 0, EncodeTime(23, 59, 59, 999));
  // The job deletes its own event and returns true, so the server finishes a run whose entry is
  // gone. That must still be logged as completed.
  Host.Jobs().Add("Gone", [this] { return Server->Configuration().DeleteEvent("Gone"); });
  CheckAt(At(2024, 5, 14, 4));
  TCairnConfigEvent Entry;
  EXPECT_FALSE(Server->Configuration().GetEvent("Gone", Entry));
  EXPECT_TRUE(Logged("Scheduled event Gone completed"));
  Server->StartScheduledEvent("Gone");  // nothing to start
  Server->WaitForScheduledEvents();
  EXPECT_EQ(CountLogged("Scheduled event Gone started"), 1);
}

}  // namespace
}  // namespace cairn::server

// The due check and the runner of scheduled events.

#include "engine/server/scheduled_events.h"

#include <exception>

#include "engine/server/server_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/server_admin.h"
#include "engine/support/sql_routines.h"

namespace cairn::server {

namespace {

// Splits each value into a day number and milliseconds since midnight, so the time part of the
// date fields and the date part of the time fields do not count. For a window of 08:00 to 17:00,
// Time must lie from 28800000 to 61200000. A start time later than the end time matches nothing,
// so a window cannot span midnight.
bool WithinWindows(const TCairnConfigEvent& Event, TDateTime Now) {
  const TTimeStamp Stamp = DateTimeToTimeStamp(Now);
  const int32_t StartDay = DateTimeToTimeStamp(Event.FStartDate).Date;
  const int32_t EndDay = DateTimeToTimeStamp(Event.FEndDate).Date;
  const int32_t StartMs = DateTimeToTimeStamp(Event.FStartTime).Time;
  const int32_t EndMs = DateTimeToTimeStamp(Event.FEndTime).Time;
  return Stamp.Date >= StartDay && Stamp.Date <= EndDay && Stamp.Time >= StartMs &&
         Stamp.Time <= EndMs;
}

bool IsMonthlyDay(const TCairnConfigEvent& Event, TDateTime Now) {
  if (Event.FDayOfMonth >= 1 && Event.FDayOfMonth <= 31) {
    int32_t Year = 0, Month = 0, Day = 0;
    // The caller has already decoded this same day number successfully, so the result is not
    // tested again. A chosen day of 31 finds no match in a 30-day month.
    DecodeDayNumber(DateTimeToTimeStamp(Now).Date, Year, Month, Day);
    return Day == Event.FDayOfMonth;
  }
  return IsNthWeekdayOfMonth(Event.FDayOfMonth, Event.FDayOfWeek, Now);
}

}  // namespace

bool IsScheduledEventDue(const TCairnConfigEvent& Event, TDateTime Now) {
  const int64_t Interval = Event.FInterval;
  switch (Event.FRunType) {
    case rtOnce:
      return Event.FLastRun == 0 && WithinWindows(Event, Now);
    case rtMinute:
      // Whole units count: with an Interval of 5 and a last run at 10:00:30, the event becomes due
      // at 10:05:30, not at 10:05:00.
      return MinutesBetweenDateTimes(Event.FLastRun, Now) >= Interval && WithinWindows(Event, Now);
    case rtHourly:
      return HoursBetweenDateTimes(Event.FLastRun, Now) >= Interval && WithinWindows(Event, Now);
    case rtDaily:
      return DaysBetweenDateTimes(Event.FLastRun, Now) >= Interval && WithinWindows(Event, Now);
    case rtWeekly:
      return WeeksBetweenDateTimes(Event.FLastRun, Now) >= Interval &&
             Event.FDays[static_cast<std::size_t>(DayOfWeek(Now) - 1)] && WithinWindows(Event, Now);
    case rtMonthly: {
      const TTimeStamp Today = DateTimeToTimeStamp(Now);
      int32_t Year = 0, Month = 0, Day = 0;
      // Must succeed before Month - 1 indexes FMonths: a Month left at 0 would index out of range.
      if (!DecodeDayNumber(Today.Date, Year, Month, Day)) return false;
      return Today.Date > DateTimeToTimeStamp(Event.FLastRun).Date &&
             Event.FMonths[static_cast<std::size_t>(Month - 1)] && IsMonthlyDay(Event, Now) &&
             WithinWindows(Event, Now);
    }
    default:
      return false;
  }
}

TCairnScheduledEventThread::TCairnScheduledEventThread(TCairnServerManager& ServerManager,
                                                       std::string_view EventName)
    : TCairnThread(tpLower), FServerManager(ServerManager), FEventName(EventName) {
  Start();  // the class is final: it is fully built here
}

// Execute reads FEventName and FServerManager, so the wait has to end before the members are
// destroyed.
TCairnScheduledEventThread::~TCairnScheduledEventThread() {
  // A run is never cut short: terminating a thread that has not begun would skip it.
  WaitFor();
}

void TCairnScheduledEventThread::Execute() {
  TCairnServerConfiguration& Config = FServerManager.Configuration();
  const std::string Prefix = "Scheduled event " + FEventName;
  FServerManager.LogEvent(lcInformation, leScheduledEvent, Prefix + " started");
  try {
    bool Completed = false;
    FServerManager.Engine().ServerAdmin().ServerScheduledEvent(FEventName, Completed);
    if (Completed) {
      // Must come before the in-progress flag is cleared: after that a new run could begin and
      // overwrite the start time this call copies.
      Config.ModifyEventLastRun(FEventName);
      FServerManager.LogEvent(lcInformation, leScheduledEvent, Prefix + " completed");
    } else {
      FServerManager.LogEvent(lcWarning, leScheduledEvent, Prefix + " did not complete");
    }
  } catch (const std::exception& E) {
    FServerManager.LogEvent(lcError, leScheduledEvent,
                            Prefix + " error [" + std::string(E.what()) + "]");
  } catch (...) {
    FServerManager.LogEvent(lcError, leScheduledEvent, Prefix + " error [unknown exception]");
  }
  // Both handlers let control reach this line, so a failed run releases the event too.
  Config.ModifyEventInProgress(FEventName, false);
}

}  // namespace cairn::server

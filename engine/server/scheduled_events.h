#pragma once
// Scheduled events: when an event of the configuration is due, and the thread that runs one.
// The server keeps only the schedule; the host's scheduled-event handler does the work and says
// whether it completed. A completed run moves the event's last run to the run's start, which the
// interval rules measure from; a run that did not complete or failed leaves it, so the event is
// due again at the next check.

#include <string>
#include <string_view>

#include "engine/server/server_config.h"
#include "engine/support/date_time.h"
#include "engine/support/threads.h"

namespace cairn::server {

class TCairnServerManager;

// Whether the event is due at Now (local time): within its date window (dates only, both ends
// included) and time window (times of day to the millisecond, both ends included), and by its
// run type: once never run; minute, hourly, daily: at least Interval whole units since the last
// run; weekly: at least Interval whole weeks and today flagged; monthly: not yet run today, this
// month flagged, and today the day of month (1-31) or the selected weekday occurrence (32-36).
bool IsScheduledEventDue(const TCairnConfigEvent& Event, TDateTime Now);

// Runs one event: logs its start, calls the host's handler with no server lock held, records a
// completed run, logs the outcome and finally clears the event's in-progress flag. The server
// manager owns the thread and waits for it before it goes.
class TCairnScheduledEventThread final : public TCairnThread {
 public:
  // Starts at once, at the lower priority.
  TCairnScheduledEventThread(TCairnServerManager& ServerManager, std::string_view EventName);
  ~TCairnScheduledEventThread() override;

  const std::string& EventName() const { return FEventName; }

 protected:
  void Execute() override;

 private:
  TCairnServerManager& FServerManager;
  const std::string FEventName;
};

}  // namespace cairn::server

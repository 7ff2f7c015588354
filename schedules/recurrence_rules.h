#pragma once
// The auto-scheduler: many delivery requests of one client at once from a daily, weekly or
// monthly pattern, limited to the delivery days of a service, of the agency, or not at all.
// Each request it makes carries List_ID -1 and a creator ending in " (AutoSched)".

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"
#include "schedules/delivery_requests_rules.h"

namespace bv {

class TDataModule1;

enum TRecurrenceTab : uint8_t { rtDaily, rtWeekly, rtMonthly };
enum TDailyOption : uint8_t { doEvery, doEveryWeekday, doEveryWeekendDay };
enum TMonthlyOption : uint8_t { moDay, moThe };
// "first" .. "fourth", "last".
enum TMonthInstance : uint8_t { miFirst, miSecond, miThird, miFourth, miLast };
// "day", "weekday", "weekend day", then "Monday" .. "Sunday" (mkDay + 2 + ISO day number).
enum TMonthKind : uint8_t { mkDay, mkWeekday, mkWeekendDay, mkMonday };
enum TRangeEnd : uint8_t { reNone, reEndAfter, reEndBy };
enum TDayLimit : uint8_t { dlServiceDays, dlAgencyDays, dlNoLimitation };

struct TRecurrencePattern {
  TRecurrenceTab Tab = rtMonthly;
  TDailyOption Daily = doEvery;
  int DailyEvery = 1;  // 1-31
  int EveryWeeks = 1;  // 1-52
  std::array<bool, 7> WeekDays{};  // Monday first
  TMonthlyOption Monthly = moDay;
  int DayOfMonth = 1;    // 1-31
  int MonthEvery1 = 1;   // 1-12, "Day"
  TMonthInstance Instance = miFirst;
  int Kind = mkDay;      // TMonthKind, or mkMonday + 0..6
  int MonthEvery2 = 1;   // 1-12, "The"
  std::optional<cairn::TDateTime> Start, End;
  TRangeEnd RangeEnd = reEndAfter;
  int Occurrences = 1;  // 1-365
};

// Most candidates (days, or weeks for the weekly pattern) one run examines.
inline constexpr int RecurrencePassLimit = 375;

struct TRecurrenceRun {
  int Count = 0;       // requests made
  int Passes = 0;
  bool Cut = false;    // the pass limit ended the run before its end condition
  // The last day of the month that an "End By" before the first candidate is moved to.
  std::optional<cairn::TDateTime> MovedEnd;
};

// Walks the pattern. Active: Sunday first. Make is called for each date that passes the test
// (its weekday active, not after Stop) and tells whether the request was made; only those count.
TRecurrenceRun RunRecurrence(const TRecurrencePattern& Pattern, const std::array<bool, 7>& Active,
                             std::optional<cairn::TDateTime> Stop,
                             const std::function<bool(cairn::TDateTime)>& Make);

// The OK button's rule.
bool RecurrenceOKEnabled(const TRecurrencePattern& Pattern);

// Keeping the range's dates in order: a start after the end moves the end; an end before the
// start, or an end while the start is empty, moves the start.
void RecurrenceStartChanged(TRecurrencePattern& Pattern);
void RecurrenceEndChanged(TRecurrencePattern& Pattern);

inline constexpr std::string_view CreateDeliveriesQuestionText = "Create the specified deliveries?";
inline constexpr std::string_view ServiceNotLocatedText =
    "The Client's Service could not be located!";
inline constexpr std::string_view RegularRouteEntry =
    "Client's regular day-assigned route                      [---]";
inline constexpr std::string_view PassLimitText =
    "The schedule was cut short: no more than 375 days are examined in one run. Start a new run "
    "after the last delivery created to schedule the rest.";

// A limit to days on which nothing is ever delivered: no run could make a request.
inline constexpr std::string_view NoServiceDaysText =
    "The selected service has no delivery days, so no deliveries can be scheduled on them. Tick "
    "its \"Default Delivery Days\" under Table Maintenance > Services, or choose \"Any Agency "
    "Delivery Days\" or \"No Llimitation\".";
inline constexpr std::string_view NoAgencyDaysText =
    "The agency has no delivery days, so no deliveries can be scheduled on them. Tick its "
    "\"Organization Service Days\" under Table Maintenance > Configuration, or choose \"No "
    "Llimitation\".";

// The report after a run.
std::string RecurrenceReportText(int Count);

class TRecurrenceRules {
 public:
  TRecurrenceRules(TDataModule1& Module, TRequestClient Client);

  void SetDeliveryType(std::string_view Kind) { cDeliveryType = std::string(Kind); }
  std::string Caption() const { return "Auto-Create " + cDeliveryType + " Deliveries"; }
  // Service_Desc + 19 blanks + "[" + id + "]", in query order; Selected the client's service
  // (the first entry when none matches).
  std::vector<std::string> ServiceEntries(int* Selected = nullptr);
  // The regular route first, then one entry per route.
  std::vector<std::string> RouteEntries();

  // The flags of the days a request may be made on, Sunday first.
  std::array<bool, 7> ActiveDays(TDayLimit Limit, std::string_view ServiceCode);
  // Before the question: refuses, with what to do, a limit that leaves no weekday at all.
  bool DaysToScheduleOn(std::string_view ServiceEntry, TDayLimit Limit);

  // The OK button: asks, then makes the requests and reports. Returns the run (none when the
  // question was declined).
  std::optional<TRecurrenceRun> Generate(const TRecurrencePattern& Pattern,
                                         std::string_view ServiceEntry,
                                         std::string_view RouteEntry, TDayLimit Limit);

  std::string cDeliveryType = "Episodic";
  std::string cServiceID;
  std::string cDefRoute;

 private:
  bool MakeRequest(cairn::TDateTime Date);
  TDataModule1& FModule;
  TRequestClient FClient;
};

}  // namespace bv

/*
 * Turns a recurrence pattern into dated delivery requests for one client. Generate asks for
 * confirmation, takes the service and route codes from the chosen entries, works out the allowed
 * weekdays and hands them to RunRecurrence, which walks the dates and calls MakeRequest for each
 * one that fits. MakeRequest inserts the row and reports success, and only successes are counted.
 * Weekday arrays come in two orders: the agency's, the service's and the pattern's start on
 * Monday, the active days and the client's day routes on Sunday.
 */
#include "schedules/recurrence_rules.h"

#include <algorithm>
#include <optional>

#include "app/data_module1.h"
#include "app/helpers.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/custom_items_rules.h"
#include "schedules/statement.h"

namespace bv {

namespace {

int32_t DayOfMonth(cairn::TDateTime Date) {
  int32_t Y = 0, M = 0, D = 0;
  cairn::DecodeDate(Date, Y, M, D);
  return D;
}

cairn::TDateTime FirstOfMonth(cairn::TDateTime Date, int AddMonths = 0) {
  int32_t Y = 0, M = 0, D = 0;
  cairn::DecodeDate(Date, Y, M, D);
  // Counting in whole months carries the year over by itself: November 2024 plus 3 is 2024 * 12 +
  // 10 + 3 = 24301, which divides into year 2025 and remainder 1, so 1 February 2025.
  const int Index = Y * 12 + (M - 1) + AddMonths;
  return cairn::EncodeDate(Index / 12, Index % 12 + 1, 1);
}

// One day before the next month's first, which gets month lengths and leap years right without a
// table.
cairn::TDateTime LastOfMonth(cairn::TDateTime Date) { return FirstOfMonth(Date, 1) - 1; }

// DayOfTheWeek runs from Monday 1 to Sunday 7, unlike DayOfWeek, which starts at Sunday 1; both
// are used here.
bool IsWeekend(cairn::TDateTime Date) { return cairn::DayOfTheWeek(Date) >= 6; }

bool IsKind(cairn::TDateTime Date, int Kind) {
  switch (Kind) {
    case mkDay: return true;
    case mkWeekday: return !IsWeekend(Date);
    case mkWeekendDay: return IsWeekend(Date);
    default: return cairn::DayOfTheWeek(Date) == Kind - mkMonday + 1;
  }
}

// The day of the month of First that the "The" option names.
cairn::TDateTime InstanceDay(cairn::TDateTime First, TMonthInstance Instance, int Kind) {
  const cairn::TDateTime Last = LastOfMonth(First);
  // Searches backwards: in a month that ends on Sunday the 31st, the last Friday is found at the
  // third step, on the 29th.
  if (Instance == miLast) {
    for (cairn::TDateTime D = Last; D >= First; D -= 1)
      if (IsKind(D, Kind)) return D;
    return Last;
  }
  int Seen = 0;
  // Instance counts from 0, so a value of 2 returns the third matching day. If too few days match,
  // the month's last day is the answer.
  for (cairn::TDateTime D = First; D <= Last; D += 1)
    if (IsKind(D, Kind) && ++Seen == int(Instance) + 1) return D;
  return Last;
}

}  // namespace

// Walks candidate dates from the start and calls Make for those that pass. Without a start date or
// a known range end it returns an empty run. Count rises only when Make returns true, so under
// reEndAfter a failed date is made up for by a later one.
TRecurrenceRun RunRecurrence(const TRecurrencePattern& P, const std::array<bool, 7>& Active,
                             std::optional<cairn::TDateTime> Stop,
                             const std::function<bool(cairn::TDateTime)>& Make) {
  TRecurrenceRun Run;
  if (!P.Start) return Run;
  const auto Passes = [&](cairn::TDateTime D) {
    // Active is indexed Sunday first. The stop date itself still passes.
    return Active[size_t(cairn::DayOfWeek(D) - 1)] && (!Stop || D <= *Stop);
  };
  const auto Request = [&](cairn::TDateTime D) {
    if (Make(D)) ++Run.Count;
  };
  const bool EndAfter = P.RangeEnd == reEndAfter;
  const bool EndBy = P.RangeEnd == reEndBy;
  if (!EndAfter && !EndBy) return Run;
  // The time of day is dropped here and from the start, so that a candidate falling on the end
  // date is still within the range.
  cairn::TDateTime End = P.End ? cairn::DateOf(*P.End) : 0;
  // True while the run's end condition is not reached.
  const auto Continue = [&](cairn::TDateTime Candidate, cairn::TDateTime Limit) {
    if (EndAfter && Run.Count >= P.Occurrences) return false;
    if (EndBy && Candidate > Limit) return false;
    // Guards against a run that can never finish, such as an occurrence count that no date raises
    // because no weekday is active. Cut tells the caller that the run stopped early.
    if (Run.Passes >= RecurrencePassLimit) {
      Run.Cut = true;
      return false;
    }
    ++Run.Passes;
    return true;
  };
  cairn::TDateTime Candidate = cairn::DateOf(*P.Start);

  if (P.Tab == rtDaily) {
    while (Continue(Candidate, End)) {
      const bool Accepts = P.Daily == doEvery ||
                           (P.Daily == doEveryWeekday ? !IsWeekend(Candidate)
                                                      : IsWeekend(Candidate));
      if (Passes(Candidate) && Accepts) Request(Candidate);
      // The step is at least 1; a step of 0 would request the same date again and again. The
      // weekday and weekend options look at each day in turn.
      Candidate += P.Daily == doEvery ? std::max(1, P.DailyEvery) : 1;
    }
  } else if (P.Tab == rtWeekly) {
    while (Continue(Candidate, End)) {
      // With an end date, the last week is cut off at that date. Otherwise the limit lies 730 days
      // ahead, beyond the seven days looked at, and cuts nothing.
      const cairn::TDateTime Limit = EndBy ? End : Candidate + 730;
      for (int D = 0; D < 7; ++D) {
        const cairn::TDateTime Day = Candidate + D;
        if (Day > Limit) continue;
        if (P.WeekDays[size_t(cairn::DayOfTheWeek(Day) - 1)] && Passes(Day)) Request(Day);
      }
      // Weeks are counted from the start date, not from Monday: a start on Wednesday gives blocks
      // from Wednesday to Tuesday, and every 2 weeks moves on 14 days.
      Candidate += 7 * std::max(1, P.EveryWeeks);
    }
  } else {
    // Monthly runs work from the first of a month: a start on 15 March moves to 1 April, while 1
    // March stays.
    if (DayOfMonth(Candidate) != 1) Candidate = FirstOfMonth(Candidate, 1);
    // That move can pass the end date: with a start on 15 March and an end on 25 March, the end
    // becomes 30 April, and MovedEnd lets the caller know.
    if (EndBy && End < Candidate) {
      End = LastOfMonth(Candidate);
      Run.MovedEnd = End;
    }
    // The end month counts in full, so an end on 10 June allows dates up to 30 June.
    const cairn::TDateTime EffectiveEnd = EndBy ? LastOfMonth(End) : 0;
    // At least 1, or the walk would return to the same month after each request.
    const int Every = std::max(1, P.Monthly == moDay ? P.MonthEvery1 : P.MonthEvery2);
    while (Continue(Candidate, EffectiveEnd)) {
      cairn::TDateTime Day = Candidate;
      if (P.Monthly == moDay) {
        // Looks for the day one date at a time, each step using up a pass. A month without that
        // day is walked through: for day 31, April has no match and the search goes on to 31 May.
        if (DayOfMonth(Candidate) != P.DayOfMonth) {
          Candidate += 1;
          continue;
        }
      } else {
        Day = InstanceDay(Candidate, P.Instance, P.Kind);
      }
      if (Passes(Day)) Request(Day);
      Candidate = FirstOfMonth(Candidate, Every);
    }
  }
  return Run;
}

bool RecurrenceOKEnabled(const TRecurrencePattern& P) {
  // A weekly pattern with no day ticked could never produce a date, so OK stays off whatever the
  // range says.
  if (P.Tab == rtWeekly) {
    bool Any = false;
    for (bool D : P.WeekDays) Any = Any || D;
    if (!Any) return false;
  }
  switch (P.RangeEnd) {
    case reEndAfter: return P.Start.has_value() && P.Occurrences > 0;
    case reEndBy: return P.Start.has_value() && P.End.has_value();
    default: return false;
  }
}

// The date just changed wins and the other follows: a start moved to 10 May with the end on 3 May
// sets the end to 10 May. RecurrenceEndChanged does the reverse and also fills in a missing start.
void RecurrenceStartChanged(TRecurrencePattern& P) {
  if (P.Start && P.End && *P.Start > *P.End) P.End = P.Start;
}

void RecurrenceEndChanged(TRecurrencePattern& P) {
  if (!P.End) return;
  if (!P.Start || *P.End < *P.Start) P.Start = P.End;
}

std::string RecurrenceReportText(int Count) {
  if (Count == 1) return "Finished creating one Scheduled Delivery.";
  if (Count == 0) return "Completed the process but no deliveries were scheduled.";
  return "Finished creating " + std::to_string(Count) + " Scheduled Deliveries.";
}

TRecurrenceRules::TRecurrenceRules(TDataModule1& Module, TRequestClient Client)
    : FModule(Module), FClient(std::move(Client)) {}

// Each entry ends with the service's ID in brackets, which GetCodeInBrackets later reads back.
// Selected receives the index of the client's own service, or 0 when none matches.
std::vector<std::string> TRecurrenceRules::ServiceEntries(int* Selected) {
  std::vector<std::string> Entries;
  if (Selected) *Selected = 0;
  TStatement(FModule).ForEach(
      "Select Service_Desc, Service_ID from Services where Service_Type = 'D'", {},
      [&](cairn::TDataSet& Row) {
        const cairn::TField* ID = Row.Fields()[1];
        if (Selected && !ID->IsNull() && ID->AsInteger() == FClient.SvcsUsed)
          *Selected = int(Entries.size());
        Entries.push_back(Row.Fields()[0]->AsString() + std::string(19, ' ') + "[" +
                          ID->AsString() + "]");
      });
  return Entries;
}

std::vector<std::string> TRecurrenceRules::RouteEntries() {
  std::vector<std::string> Entries{std::string(RegularRouteEntry)};
  TStatement(FModule).ForEach("Select Route_Desc, Route_ID from Routes", {},
                              [&](cairn::TDataSet& Row) {
                                Entries.push_back(Row.Fields()[0]->AsString() +
                                                  std::string(19, ' ') + "[" +
                                                  Row.Fields()[1]->AsString() + "]");
                              });
  return Entries;
}

namespace {

// The service's delivery days, Monday first; none when no service has that code.
std::optional<std::array<bool, 7>> RecurrenceServiceDays(TDataModule1& Module,
                                                         std::string_view ServiceCode) {
  // A code that is not a whole number gives the same result as an unknown service.
  const std::optional<int32_t> ID = WholeNumber(ServiceCode);
  if (!ID) return std::nullopt;
  std::optional<std::array<bool, 7>> Days;
  TStatement(Module).ForEach(
      "select dMon, dTue, dWed, dThu, dFri, dSat, dSun from Services where Service_ID = "
      ":Service_ID",
      {{"Service_ID", *ID}}, [&](cairn::TDataSet& Row) {
        if (Days) return;
        Days.emplace();
        for (size_t I = 0; I < 7; ++I) (*Days)[I] = Row.Fields()[I]->AsBoolean();
      });
  return Days;
}

}  // namespace

// Returns the days Sunday first, as RunRecurrence indexes them. A service that cannot be found
// leaves all seven days off, so the run makes no request.
std::array<bool, 7> TRecurrenceRules::ActiveDays(TDayLimit Limit, std::string_view ServiceCode) {
  std::array<bool, 7> Days{};
  if (Limit == dlNoLimitation) {
    Days.fill(true);
    return Days;
  }
  const std::array<bool, 7> Agency = AgencyDeliveryDays(FModule);  // Monday first
  std::array<bool, 7> Service{};
  // Starts with every day allowed, so that without the service limit the agency's days alone
  // decide.
  Service.fill(true);
  if (Limit == dlServiceDays) {
    const std::optional<std::array<bool, 7>> Found = RecurrenceServiceDays(FModule, ServiceCode);
    if (!Found) {
      FModule.Prompt().Show(pkWarning, ServiceNotLocatedText);
      return Days;
    }
    Service = *Found;
  }
  // Shifts Monday first to Sunday first: Sunday, at 6, goes to (6 + 1) % 7 = 0 and Monday, at 0,
  // goes to 1.
  for (size_t Monday = 0; Monday < 7; ++Monday)
    Days[(Monday + 1) % 7] = Agency[Monday] && Service[Monday];
  return Days;
}

// Tells beforehand whether the limit leaves any weekday at all: an agency delivering on Monday and
// Wednesday and a service on Tuesday and Thursday share none, which gives a warning and false.
// Generate does not call this itself.
bool TRecurrenceRules::DaysToScheduleOn(std::string_view ServiceEntry, TDayLimit Limit) {
  if (Limit == dlNoLimitation) return true;
  const std::array<bool, 7> Agency = AgencyDeliveryDays(FModule);
  if (std::none_of(Agency.begin(), Agency.end(), [](bool D) { return D; })) {
    FModule.Prompt().Show(pkWarning, NoAgencyDaysText);
    return false;
  }
  if (Limit != dlServiceDays) return true;
  const std::optional<std::array<bool, 7>> Service =
      RecurrenceServiceDays(FModule, GetCodeInBrackets(ServiceEntry));
  // A service that cannot be found is told by the run itself.
  if (!Service) return true;
  for (size_t I = 0; I < 7; ++I)
    if ((*Service)[I] && Agency[I]) return true;
  FModule.Prompt().Show(pkWarning, NoServiceDaysText);
  return false;
}

// Relies on cServiceID and cDefRoute, which Generate sets before the run. A specific route is
// stored with stop 0; with "---" the client's route for that weekday is used, or the default route
// when that day has none.
bool TRecurrenceRules::MakeRequest(cairn::TDateTime Date) {
  std::string Route = cDefRoute;
  double Stop = 0;
  if (cDefRoute == "---") {
    const size_t Day = size_t(cairn::DayOfWeek(Date) - 1);
    // Route and stop are taken as a pair from the same source, so a day's stop is never combined
    // with the default route.
    if (!FClient.DayRoutes[Day].empty()) {
      Route = FClient.DayRoutes[Day];
      Stop = FClient.DayStops[Day];
    } else {
      Route = FClient.DefRte;
      Stop = FClient.DefStop;
    }
  }
  try {
    TStatement(FModule).Exec(
        "insert into EpisodicDeliveries (Person_ID, Client_ID, List_ID, Deliv_Date, Svcs_Used, "
        "Delivery_Type, Schedule_Type, Route, Stop, Fulfilled, Create_Date, Last_Updated, "
        "Created_By) values (:Person_ID, :Client_ID, :List_ID, :Deliv_Date, :Svcs_Used, "
        ":Delivery_Type, :Schedule_Type, :Route, :Stop, :Fulfilled, :Create_Date, :Last_Updated, "
        ":Created_By)",
        {{"Person_ID", FClient.PersonID},
         {"Client_ID", FClient.ClientID},
         {"List_ID", -1},
         {"Deliv_Date", TDateValue{Date}},
         {"Svcs_Used", WholeNumber(cServiceID).value_or(0)},
         {"Delivery_Type", std::string("D")},
         {"Schedule_Type", std::string(FClient.DeliveryType == "E" ? "E" : "S")},
         {"Route", Route},
         {"Stop", Stop},
         {"Fulfilled", std::string()},
         {"Create_Date", TDateValue{cairn::Today()}},
         {"Last_Updated", TStampValue{cairn::Now()}},
         {"Created_By", FModule.cUserFullName + " (AutoSched)"}});
    return true;
  } catch (const cairn::EAbort&) {
    // An abort ends the whole run: it passes through RunRecurrence to Generate, which restores the
    // cursor.
    throw;
  } catch (const std::exception& E) {
    // The run goes on with the next date; the report counts only the requests made.
    FModule.Prompt().Show(pkError, E.what());
    return false;
  }
}

// Returns nothing only when the user declines. Run is assigned once RunRecurrence has returned, so
// an error before that is shown and an empty run comes back.
std::optional<TRecurrenceRun> TRecurrenceRules::Generate(const TRecurrencePattern& Pattern,
                                                         std::string_view ServiceEntry,
                                                         std::string_view RouteEntry,
                                                         TDayLimit Limit) {
  if (FModule.Prompt().Ask(pkConfirmation, CreateDeliveriesQuestionText, pbYesNo) != paYes)
    return std::nullopt;
  SetBusyCursor(FModule, true);
  TRecurrenceRun Run;
  try {
    // Both codes must be set before the run, since MakeRequest reads them for every date.
    cServiceID = GetCodeInBrackets(ServiceEntry);
    cDefRoute = GetCodeInBrackets(RouteEntry);
    const std::array<bool, 7> Active = ActiveDays(Limit, cServiceID);
    Run = RunRecurrence(Pattern, Active, FClient.StopDte,
                        [this](cairn::TDateTime D) { return MakeRequest(D); });
    if (Run.Cut) FModule.Prompt().Show(pkWarning, PassLimitText);
    FModule.Prompt().Show(pkInformation, RecurrenceReportText(Run.Count));
  } catch (const cairn::EAbort&) {
    // The cursor is restored by hand on each way out: here for an abort, and at the end for
    // success and for errors already shown.
    SetBusyCursor(FModule, false);
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  SetBusyCursor(FModule, false);
  return Run;
}

}  // namespace bv

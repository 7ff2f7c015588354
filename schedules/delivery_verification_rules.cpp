/*
 * Decides whether a client qualifies for a delivery on a date, and lists the dates on which an
 * ongoing client is due. The check fills seven rows in a fixed order, each with a caption, a
 * result and a reason, and the client qualifies only if all of them pass. Both functions combine
 * the weekday flags with ShouldOngoingDeliveryOccur, while requests, suspensions and the
 * configuration flag are read from the database for the check alone.
 */
#include "schedules/delivery_verification_rules.h"

#include "app/data_module1.h"
#include "app/helpers.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// Deliv_Date is compared for equality, so Date must come without a time of day; the caller cuts it
// off once at its start.
bool HasRequest(TDataModule1& Module, int32_t PersonID, cairn::TDateTime Date,
                std::string_view ScheduleType) {
  return TStatement(Module)
             .Integer("select count(*) from EpisodicDeliveries where Person_ID = :Person_ID and "
                      "Deliv_Date = :Deliv_Date and Schedule_Type = :Schedule_Type",
                      {{"Person_ID", PersonID},
                       {"Deliv_Date", TDateValue{Date}},
                       {"Schedule_Type", std::string(ScheduleType)}})
             .value_or(0) > 0;
}

// The first day of a suspension counts and the resume day does not: from day 10 with resumption on
// 15, days 10 to 14 are suspended.
bool SuspensionInEffect(TDataModule1& Module, std::string_view ClientID, cairn::TDateTime Date) {
  return TStatement(Module)
             .Integer("select count(*) from suspends where stop_dt <= :Delivery_Date and "
                      "resume_dt > :Delivery_Date and client_id = :Client_ID",
                      {{"Delivery_Date", TDateValue{Date}}, {"Client_ID", std::string(ClientID)}})
             .value_or(0) > 0;
}

// No row or a null flag means false, which lets a scheduled request override a suspension. With
// several rows the last one read decides.
bool SuspendScheduledDeliveries(TDataModule1& Module) {
  bool Flag = false;
  TStatement(Module).ForEach("select SUSPEND_SCHEDULED_DELIVERIES from Config", {},
                             [&](cairn::TDataSet& Row) {
                               const cairn::TField* F = Row.Fields()[0];
                               Flag = !F->IsNull() && F->AsBoolean();
                             });
  return Flag;
}

}  // namespace

// There is no early exit, so the caller gets the outcome of each condition and not just the first
// failure. Reasons are filled in for passed rows too and mean something only where Passed is
// false.
TVerification VerifyDeliveryConditions(TDataModule1& Module, const TRequestClient& C,
                                       cairn::TDateTime Date) {
  TVerification V;
  Date = cairn::DateOf(Date);
  const bool Ongoing = C.DeliveryType == "O";

  TVerificationRow& Status = V.Rows[0];
  Status.Caption = "The client's status must be 'Active'";
  Status.Passed = C.Status == "A";
  Status.Reason = C.Status == "N"   ? "Status is Not Yet Started"
                  : C.Status == "S" ? "Status is Stopped"
                                    : "Status is Inactive";

  V.Rows[1] = {"The client must be on a service", C.SvcsUsed > 0, "No service has been assigned"};
  V.Rows[2] = {"The client must be assigned to a route", !C.DefRte.empty(),
               "There is no default route"};

  TVerificationRow& Day = V.Rows[3];
  if (!Ongoing) {
    Day.Caption = "There must be an episodic delivery for the date";
    Day.Passed = HasRequest(Module, C.PersonID, Date, "E");
    Day.Reason = "There is no delivery scheduled.";
  } else {
    Day.Caption = "Day of the week must be selected for the date";
    // A flagged weekday is settled by the frequency alone; a scheduled request is looked for only
    // when the day is not flagged. Wednesday is day 4 and so reads index 3.
    Day.Passed = C.DayFlags[size_t(cairn::DayOfWeek(Date) - 1)]
                     ? ShouldOngoingDeliveryOccur(C.OngoingFrequency, Date)
                     : HasRequest(Module, C.PersonID, Date, "S");
    Day.Reason = "The day of the week isn't assigned for delivery";
  }

  TVerificationRow& Start = V.Rows[4];
  Start.Caption = "The start date must be prior to the delivery date";
  // The start date itself passes, and a missing one fails. The stop date below works the other
  // way: the date itself fails and a missing one passes.
  Start.Passed = C.StartDte && Date >= *C.StartDte;
  Start.Reason = C.StartDte ? "Chosen date is before the Start date" : "There is no Start Date";

  V.Rows[5] = {"The stop date, if present, must be after the delivery date",
               !C.StopDte || Date < *C.StopDte, "There is a stop date in effect"};

  TVerificationRow& Suspension = V.Rows[6];
  Suspension.Reason = "There is a suspension in effect";
  // The order of the branches matters: no suspension, then clients who are not ongoing, then a
  // scheduled request that the configuration lets through. Only what remains fails.
  if (!SuspensionInEffect(Module, C.ClientID, Date)) {
    Suspension.Caption = "A suspension cannot be in effect during the delivery";
    Suspension.Passed = true;
  } else if (!Ongoing) {
    Suspension.Caption = "A suspension exists but does not apply";
    Suspension.Passed = true;
  } else if (HasRequest(Module, C.PersonID, Date, "S") && !SuspendScheduledDeliveries(Module)) {
    Suspension.Caption = "A suspension exists but a scheduled delivery overrides it";
    Suspension.Passed = true;
  } else {
    Suspension.Caption = "A suspension is in effect for this date";
    Suspension.Passed = false;
  }

  V.Qualifies = true;
  for (const TVerificationRow& R : V.Rows) V.Qualifies = V.Qualifies && R.Passed;
  return V;
}

std::vector<std::string> ScheduleCalendarEntries(const std::array<bool, 7>& DayFlags,
                                                 std::string_view Frequency,
                                                 cairn::TDateTime Start, cairn::TDateTime End) {
  Start = cairn::DateOf(Start);
  End = cairn::DateOf(End);
  // A reversed range becomes the start and the day after it: 20 to 15 is read as 20 to 21.
  if (Start > End) End = Start + 1;
  std::vector<std::string> Entries;
  for (cairn::TDateTime D = Start; D <= End; D += 1) {
    if (!DayFlags[size_t(cairn::DayOfWeek(D) - 1)]) continue;
    if (!ShouldOngoingDeliveryOccur(Frequency, D)) continue;
    Entries.push_back(GetDayAbbreviation(D) + "\t" +
                      cairn::FormatDateTime(cairn::FormatSettings().ShortDateFormat, D));
  }
  return Entries;
}

}  // namespace bv

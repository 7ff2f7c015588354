#pragma once
// The outcome of a recorded delivery: missed ("M"), missed and excused ("E") or comped ("C"),
// kept in Delivery_Status with a History row per change. The missed-delivery History rows are
// the list the excuse and clear dialogs work from, so their texts are data and are written
// exactly as the dialogs look for them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

// date + ", Missed Delivery", + " (Excused)" for an excused one.
std::string MissedHistoryText(cairn::TDateTime Date, bool Excused);
// date + " comped-" + reason; date + "deliv. comped" without a reason.
std::string CompHistoryText(cairn::TDateTime Date, std::string_view Reason);

// An entry of the excuse or clear list: "dddd" + "; " + short date, + " (Excused)" for an
// excused row in the clear list.
struct TMissedEntry {
  std::string Text;
  cairn::TDateTime EventDate = 0;
};

class TDeliveryOutcomes {
 public:
  TDeliveryOutcomes(TDataModule1& Module, int32_t PersonID, std::string ClientID);

  // "Record Missed Delivery"'s OK: the check of the date's status with its messages and
  // questions; returns whether the dialog may close.
  bool MayRecordMissed(cairn::TDateTime Date);
  // Marks all of the client's deliveries of the date and writes the History row, User being
  // the "Recorded By:" text.
  void RecordMissed(cairn::TDateTime Date, bool Excused, std::string_view RecordedBy);

  std::vector<TMissedEntry> ExcuseEntries();
  std::vector<TMissedEntry> ClearEntries();
  // Excuses the checked entries in list order; an entry without its History row shows the
  // locating error and is skipped.
  void Excuse(const std::vector<TMissedEntry>& Checked);
  // Clears the checked entries in one transaction; a failure rolls all of it back and is
  // shown. Returns whether it was kept.
  bool Clear(const std::vector<TMissedEntry>& Checked);

  // Comps one delivery after its status check; returns whether it was comped.
  bool Comp(int64_t DelivID, cairn::TDateTime DelivDt, std::string_view Status,
            std::string_view Reason, std::string_view RecordedBy);

 private:
  std::vector<TMissedEntry> Entries(std::string_view SQL, bool MarkExcused);
  // The Event of the first listed row of the date.
  std::optional<std::string> LocateMissed(std::string_view SQL, cairn::TDateTime Date);
  void SetDayStatus(cairn::TDateTime Date, std::string_view Status);
  TDataModule1& FModule;
  int32_t FPersonID;
  std::string FClientID;
};

// The date text of an entry: after the ";" (with its leading blank), cut before "(".
std::string EntryDateText(std::string_view Entry);

// Counts every client's missed and excused deliveries since the date into Missed_Deliveries
// and Excused_Deliveries; clients without any keep null. Progress gets whole percents.
void SummarizeMissedDeliveries(TDataModule1& Module, cairn::TDateTime Since,
                               const std::function<void(std::string_view Step, int Percent)>& Progress);

inline constexpr std::string_view AlreadyMissedText =
    "That delivery has already been marked as missed.";
inline constexpr std::string_view CompedToMissedText =
    "That delivery was comped! Change it to missed?";
inline constexpr std::string_view NoDeliveryMissedText =
    "The client did not receive a delivery on that date. \r\n Do you want to record it as missed "
    "anyway?";
inline constexpr std::string_view AlreadyCompedDotText = "That delivery has already been Comped.";
inline constexpr std::string_view MissedToCompedText =
    "That delivery was missed! Change it to Comped?";
inline constexpr std::string_view LocateMissedErrorText =
    "Error locating the missed delivery using the Delivery Date.";

}  // namespace bv

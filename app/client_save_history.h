#pragma once
// The History rows written when a client record is saved. Other parts of the program search
// these texts (rows whose event begins with "Stop date of", for example), so every text is data
// and is written exactly as it stands here.
//
// Each row is its own statement through the main data module's QueryInsertHistory. A two-row
// event binds only Event again for its second row, so both rows carry one time, user and event
// date. Rows already written stay when a later one fails; an engine error reaches the caller.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
class TDataSet;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view AllUncreditedDeletedText =
    "All uncredited sched/episodic deliveries deleted";
inline constexpr std::string_view FutureUncreditedDeletedText =
    "Future uncredited sched/episodic deliveries deleted";

// The values of a client record that decide its History rows: as editing began, or as saved.
struct TClientHistoryValues {
  std::string Status;              // "" when null
  std::optional<int32_t> Service;  // SVCS_USED
  int32_t DietMask = 0;            // DIET_RESTR, 0 when null
  std::string DeliveryType;        // "" when null
  std::optional<std::string> DefaultRoute;
  std::string Address1;  // "" when null
  std::optional<std::string> Phone;
  std::optional<std::string> PhoneDesc;
  std::string DeliveryDays;  // DeliveryDaysText
  std::optional<cairn::TDateTime> StartDate, StopDate, RecertDate;
  std::string StopCode;  // STOP_CODE as text
  std::string StopReason;
};

// "Mo", "Tu", "We", "Th", "Fr", "Sa", "Su" of the set weekday flags, in weekday order.
std::string DeliveryDaysText(const cairn::TDataSet& Clients);
// The values of the client table's current row.
TClientHistoryValues ReadClientHistoryValues(const cairn::TDataSet& Clients);

// The status row's text for a change from OldStatus to NewStatus.
std::string StatusChangeText(std::string_view OldStatus, std::string_view NewStatus);
// The beginning of the phone row, chosen by the old PHONE_DESC (nullopt: null).
std::string PhoneChangeBeginning(const std::optional<std::string>& OldPhoneDesc);

class TClientHistory {
 public:
  // The rows go to this client (PERSON_ID and CLIENT_ID of the saved record).
  TClientHistory(TDataModule1& Module, int32_t PersonID, std::string ClientID);
  ~TClientHistory();

  // One row at the current time by the signed-in user.
  void WriteEvent(std::string_view Event, std::optional<cairn::TDateTime> EventDate);
  // The second row of a two-row event: time, user and event date of the row before.
  void WriteSecondRow(std::string_view Event);

  // The rows of one save's changes, each step in the order the follow-ups take them.
  void WriteStatusChange(const TClientHistoryValues& Old, const TClientHistoryValues& New);
  void WriteServiceChange(const TClientHistoryValues& Old, const TClientHistoryValues& New);
  void WriteDietChange(const TClientHistoryValues& Old, const TClientHistoryValues& New);
  void WriteDeliveryTypeChange(const TClientHistoryValues& Old, const TClientHistoryValues& New);
  void WriteRouteChange(const TClientHistoryValues& Old, const TClientHistoryValues& New);
  // True when the address counts as changed (the geocoding step needs to know).
  bool WriteAddressChange(const TClientHistoryValues& Old, const TClientHistoryValues& New);
  void WritePhoneChange(const TClientHistoryValues& Old, const TClientHistoryValues& New);
  void WriteDeliveryDaysChange(const TClientHistoryValues& Old, const TClientHistoryValues& New);
  void WriteStopDateChange(const TClientHistoryValues& Old, const TClientHistoryValues& New);
  void WriteStartDateChange(const TClientHistoryValues& Old, const TClientHistoryValues& New);
  void WriteRecertificationChange(const TClientHistoryValues& Old, const TClientHistoryValues& New);
  // A stop date cleared on reactivation, or because a later start date was entered. The row
  // carries the cleared date as its event date.
  void WriteStopDateCleared(bool Reactivation, cairn::TDateTime StopDate);

  // Every change row above in order (the deletion rows and the "cleared" rows come from the
  // follow-ups that delete and clear).
  void WriteChanges(const TClientHistoryValues& Old, const TClientHistoryValues& New);

 private:
  std::optional<std::string> ServiceDescription(const std::optional<int32_t>& Service);
  std::string ServiceName(const std::optional<int32_t>& Service);
  std::string StopReasonDescription(std::string_view StopCode);
  std::string DietList(int32_t Mask);

  TDataModule1& FModule;
  int32_t FPersonID;
  std::string FClientID;
  std::unique_ptr<cairn::TCairnQuery> FLookup;
};

}  // namespace bv

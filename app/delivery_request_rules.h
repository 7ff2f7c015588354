#pragma once
// The rules of a client's dated delivery requests (rows of EpisodicDeliveries shown through the
// main data module's episodic and scheduled request queries) and the copying of a client's
// delivery settings onto another member of the household.
//
// A request is complete before it is saved, dated within the client's service period (a date
// outside it is moved to the period's edge, with a warning) and never edited once credited.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace cairn {
class TCairnQuery;
class TDataSet;
}  // namespace cairn

namespace bv {

class TDataModule1;

// Which list a request is edited in: the episodic requests or the scheduled ones.
enum TDeliveryRequestList : uint8_t { rlEpisodic, rlScheduled };

// The client's weekday flags, Monday to Sunday.
inline constexpr const char* DeliveryDayFields[7] = {"MONDAY", "TUESDAY",  "WEDNESDAY", "THURSDAY",
                                                     "FRIDAY", "SATURDAY", "SUNDAY"};
// Their names as the windows show them.
inline constexpr const char* DeliveryDayNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday"};

inline constexpr std::string_view MigrateDeliveryDaysText = "Should the delivery days be migrated?";

// What the mandatory-field, credited and service-period messages say for one list.
struct TDeliveryRequestTexts {
  std::string_view BlankService, BlankRoute, BlankDate, BlankDeliveryType;
  std::string_view Credited, BeforeStart, AfterStop;
};
const TDeliveryRequestTexts& DeliveryRequestTexts(TDeliveryRequestList List);

// The display format of a request's delivery date for a short date format.
std::string DeliveryDateDisplayFormat(std::string_view ShortDateFormat);

// The delivery settings of the client saved last, as the household snapshot holds them: the
// service and the dates as text (the dates in the system's date format, "" for none).
struct TDeliverySnapshot {
  std::string Status, DeliveryType, Service, OngoingFrequency;
  std::string StartDate, StopDate;
  std::array<bool, 7> Days{};         // Monday to Sunday
  std::array<std::string, 8> Routes;  // Monday to Sunday, default
  std::array<double, 8> Stops{};      // Monday to Sunday, default
};
// The snapshot of the client table's current row.
TDeliverySnapshot ReadDeliverySnapshot(const cairn::TDataSet& Clients);

class TDeliveryRequestRules {
 public:
  explicit TDeliveryRequestRules(TDataModule1& Module);

  // Attaches the rules to the module's two request queries.
  void Bind();
  void RequestsAfterOpen(cairn::TDataSet& DataSet);
  // Remembers the delivery date; a credited request is refused (warning, then EAbort).
  void RequestsBeforeEdit(cairn::TDataSet& DataSet, TDeliveryRequestList List);
  // Refusals show a warning and raise EAbort, leaving the row in edit; a date outside the
  // service period is corrected with a warning and the save goes on.
  void RequestsBeforePost(cairn::TDataSet& DataSet, TDeliveryRequestList List);

  // Copies the snapshot onto the client table's current row (the member that receives it) and
  // saves it. On any failure the edit is cancelled, the error shown and raised again.
  void MigrateDeliveryInfo(const TDeliverySnapshot& Snapshot);

  // The date of the request being edited, as text, for the schedule dialogs.
  std::string cEpisodicDate;
  // The client record's before-save checks, run on the member's row before it is posted.
  std::function<void(cairn::TDataSet& Clients)> ClientBeforeSaveChecks;

 private:
  TDataModule1& FModule;
};

}  // namespace bv

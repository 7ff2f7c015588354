#pragma once
// A client's dated delivery requests as the two request editors keep them: the calendar's
// bounds, adding a request, deleting one or a range of them with what was recorded for a
// credited one, and moving the future requests of some weekdays to another route.
//
// Each deletion is a transaction of its own: a failed request keeps all of its rows, and the
// requests deleted before it in a range stay deleted.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/delivery_request_rules.h"
#include "engine/support/date_time.h"

namespace cairn {
class TDataSet;
}

namespace bv {

class TDataModule1;

// The client values the editors and the auto-scheduler work from.
struct TRequestClient {
  int32_t PersonID = 0;
  std::string ClientID;
  std::string FirstName, LastName;
  int32_t SvcsUsed = 0;
  std::string DeliveryType;  // "E" episodic, "O" ongoing
  std::string Status;
  std::string OngoingFrequency;
  std::optional<cairn::TDateTime> StartDte, StopDte;
  std::string DefRte;
  double DefStop = 0;
  // Sunday first, as DayOfWeek counts.
  std::array<std::string, 7> DayRoutes;
  std::array<double, 7> DayStops{};
  std::array<bool, 7> DayFlags{};
};
// The Clients row of the person; raises cairn::Exception when there is none.
TRequestClient ReadRequestClient(TDataModule1& Module, int32_t PersonID);
// The client of a Clients row as it stands (an edit not yet saved included).
TRequestClient RequestClientOf(const cairn::TDataSet& Clients);

// The caption of a window about the client: the prefix, then the trimmed first and last names.
std::string RequestWindowCaption(std::string_view Prefix, std::string_view FirstName,
                                 std::string_view LastName);

// The main window's delivery tab by the delivery type shown: the service days and routes for an
// ongoing client, the episodic requests for an episodic one. The route and suspension commands
// follow the type only for users who may change data; for others they are left as they are.
struct TDeliveryTabState {
  bool ServiceDays = true, Scheduled = false;
  std::optional<bool> RouteCommands;
};
TDeliveryTabState DeliveryTabState(std::string_view ShownType, std::string_view Rights);

struct TCalendarBounds {
  std::optional<cairn::TDateTime> Min;  // none: no lower bound
  cairn::TDateTime Max = 0;
  cairn::TDateTime Date = 0;  // the date the calendar opens on
};
// The editors' calendar: the record's dates bound it when they are real ones (after 1900 for
// the episodic editor, after 1980 for the scheduled one), else a span around today.
TCalendarBounds RequestCalendarBounds(TDeliveryRequestList List,
                                      std::optional<cairn::TDateTime> Start,
                                      std::optional<cairn::TDateTime> Stop,
                                      cairn::TDateTime Today);

// One request as the editors' lists hold it.
struct TRequestRow {
  int32_t RecordID = 0;
  cairn::TDateTime DelivDate = 0;
  int32_t SvcsUsed = 0;
  std::string ScheduleType, DeliveryType, Route, Fulfilled, CreatedBy;
  double Stop = 0;
  std::optional<int32_t> ListID;
  std::optional<cairn::TDateTime> LastUpdated;
  bool Credited() const { return Fulfilled == "Y"; }
};
// The person's requests of one list, latest first (record order within a day).
std::vector<TRequestRow> ReadRequests(TDataModule1& Module, int32_t PersonID,
                                      TDeliveryRequestList List);

// Which of the reassignment dialog's weekdays are checked, Monday first.
using TWeekdayChoice = std::array<bool, 7>;
// The reassignment's statement; the n-th weekday from Monday is the engine's day number n.
std::string ReassignRoutesSQL(const TWeekdayChoice& Days);

struct TDeletionTexts {
  std::string_view Uncredited, Credited, Failed, BeforeStart;
};
const TDeletionTexts& RequestTexts(TDeliveryRequestList List);

inline constexpr std::string_view CreditedItemsWarningText =
    "This delivery has been saved and credited. Modifications to the \r\ndelivery items will only "
    "be applied if the deliveries for this date are reprocessed.";
inline constexpr std::string_view SaveItemsQuestionText = "Save your changes to the delivery items?";
inline constexpr std::string_view SaveRequestQuestionText =
    "Save your changes to the delivery that you are editing?";

// Where a new request comes from: the calendar and its button take the calendar's date, the
// shortcut and the pop-up menu today.
enum TAddSource : uint8_t { asCalendar, asShortcut };

class TDeliveryRequestsRules {
 public:
  TDeliveryRequestsRules(TDataModule1& Module, TDeliveryRequestList List, TRequestClient Client);

  // Inserts a request; returns its date. A shortcut add before the start date warns and takes
  // the start date. An engine failure is shown and nothing is added (none).
  std::optional<cairn::TDateTime> AddRequest(TAddSource Source, cairn::TDateTime CalendarDate);

  // Deletes one request (see the class comment); returns whether it was deleted.
  bool DeleteRequest(const TRequestRow& Row, bool DeleteFulfilled);
  // The first request of each day from Begin to End, one per day; returns how many went.
  int DeleteRange(cairn::TDateTime Begin, cairn::TDateTime End, bool DeleteFulfilled);

  // The main window's "Delete Selected Delivery": asks (a credited request with the warning
  // that its credits go too), then deletes it as a deletion with the box ticked does.
  bool DeleteSelected(const TRequestRow& Row);

  // Gives the requests from today on that fall on the checked weekdays the route; returns the
  // number of rows changed. The list follows the client's delivery type.
  int ReassignRoutes(const TWeekdayChoice& Days, std::string_view RouteEntry);

  // The commands' enabling: items and address overrides need an uncredited current request.
  static bool ItemsEnabled(const TRequestRow* Current) {
    return Current != nullptr && !Current->Credited();
  }
  // "Set Delivery Items" on a credited request warns first; the caption of its dialog.
  std::string ItemsCaption(const TRequestRow& Row) const;
  bool WarnBeforeItems(const TRequestRow& Row) const;

  const TRequestClient& Client() const { return FClient; }

 private:
  void DeleteRecorded(const TRequestRow& Row);
  std::string DefaultDeliveryType();
  TDataModule1& FModule;
  TDeliveryRequestList FList;
  TRequestClient FClient;
};

inline constexpr std::string_view DeleteSelectedQuestionText =
    "Delete the selected episodic delivery?";
inline constexpr std::string_view DeleteCreditedQuestionText =
    "This episodic delivery has been credited. The credits will be deleted as well. Proceed?";

// The review of a client's uncredited requests before crediting: one entry per request of
// either kind dated on or before UpTo, by date: long date + ",  " + schedule and delivery type
// + ": " + service + " [Record ID: n]".
std::vector<std::string> UncreditedReviewEntries(TDataModule1& Module, int32_t PersonID,
                                                 cairn::TDateTime UpTo);
// The number between "[Record ID:" and the closing "]"; none when the entry has none.
std::optional<int32_t> ReviewRecordID(std::string_view Entry);
// Deletes the checked entries' requests with their items and History rows, all in one
// transaction. An error rolls all of it back and is shown; returns whether it was kept.
bool DeleteReviewedRequests(TDataModule1& Module, int32_t PersonID, std::string_view ClientID,
                            const std::vector<std::string>& Checked);

}  // namespace bv

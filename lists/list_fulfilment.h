#pragma once
// Fulfilling a list: one dated delivery request per chosen member (and, with a selected item,
// one item row tied to it) for the daily run to deliver; and the two ways of taking a list's
// requests back before they are delivered. Each run is one transaction, with its History row,
// so that a failure leaves nothing of it behind; no question is asked while one is open.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/support/date_time.h"

namespace cairn {
class TDataSet;
}

namespace bv {

class TDataModuleLists;

inline constexpr std::string_view ListNotLocatedText = "Error locating the List using the List ID!";
inline constexpr std::string_view NoMatchingMembersText =
    "There were no records matching your fulfillment specifications.";
inline constexpr std::string_view SchedulingDeliveriesText = "Scheduling Deliveries...";
inline constexpr std::string_view GeneratedDeliveriesText =
    "Successfully generated the deliveries.";
inline constexpr std::string_view CancelPendingQuestionText =
    "Delete all pending deliveries to this list's members?";
inline constexpr std::string_view PendingCancelledText =
    "Successfully removed delivery requests that have not been converted to deliveries.";

// The choices of the fulfilment dialog, each a place in its code string (0: none chosen).
enum TConfirmedChoice : uint8_t { ccNone, ccChecked, ccUnchecked, ccUnknown, ccIrrelevant };
enum TServiceChoice : uint8_t { scNone, scClientsOwn, scSelected };
enum TItemsChoice : uint8_t { icNone, icServiceDefaults, icSelected };

struct TFulfilmentOptions {
  std::optional<int32_t> ListID;
  std::string ListName;
  cairn::TDateTime DeliveryDate = 0;
  TConfirmedChoice Confirmed = ccNone;
  TServiceChoice Service = scNone;
  std::optional<int32_t> ServiceID;
  TItemsChoice Items = icNone;
  std::optional<int32_t> ItemID;
  int32_t Quantity = 0;
};

// A list's default options from its Lists row: the codes by their places in "CUNI", "CS" and
// "DS" (an empty or unknown code chooses nothing), its service, item and quantity.
TFulfilmentOptions ListFulfilmentOptions(cairn::TDataSet& List);
// Whether OK may be pressed: a list, a date after 1 January 1900, a service choice (with a
// service when selected) and an items choice (with an item and a quantity above 0 when
// selected).
bool FulfilmentOptionsComplete(const TFulfilmentOptions& Options);

// The candidate statement for the Confirmed choice: the list's visible members with their
// client's service, delivery type and routes. "Unchecked" takes every member not marked "Y",
// those with no mark included.
std::string FulfilmentCandidateSQL(TConfirmedChoice Confirmed);

// The item row's quantity: the larger of the shown and the member's own; 0 or none gives 1.
int32_t FulfilmentItemQuantity(int32_t Shown, std::optional<int32_t> Member);
// The History text of a run: the list name cut to 20 characters and trimmed, " list fulfilled
// to ", the count, " for " and the date in the short date format.
std::string ListFulfilledText(std::string_view ListName, int32_t Count, cairn::TDateTime Date);
// "M-D-YY": month and day without leading zeros, a two-digit year.
std::string RequestDateText(cairn::TDateTime Date);
// "Please confirm that you would like to fulfill this list of " + count + " member(s)!"
std::string ConfirmFulfilmentText(int32_t Count);
std::string TotalDeliveriesText(int32_t Count);
std::string RequestsDeletedText(cairn::TDateTime Date);

class TListFulfilment {
 public:
  explicit TListFulfilment(TDataModuleLists& Lists) : FLists(Lists) {}

  // Reads the candidates (under the hourglass), asks for confirmation and writes the requests in
  // one transaction while the notice window shows "Scheduling Deliveries..." with the count done
  // and "Total Deliveries: " + the count; answers the number fulfilled (0 when nothing was
  // written). Errors are passed on.
  int32_t Fulfill(const TFulfilmentOptions& Options);
  // Asks, then removes the list's requests not marked "Y" (no mark included) and their item
  // rows; answers whether it did.
  bool CancelPendingRequests(int32_t ListID, std::string_view ListName);
  // Removes the list's requests of that date whatever their mark, with their item rows.
  void DeleteRequestsForDate(int32_t ListID, std::string_view ListName, cairn::TDateTime Date);
  // The removal of pending requests, without question, History row or message (the caller
  // holds the transaction).
  void RemovePendingRequests(int32_t ListID);

 private:
  TDataModuleLists& FLists;
};

}  // namespace bv

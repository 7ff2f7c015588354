#pragma once
// A client's recorded deliveries and their items as staff correct them: the recent list, the
// funding codes edited in it, deleting a delivery with what hangs on it, and the item
// operations that keep the delivery's meal count in step.
//
// The meal count of a delivery is always changed by the meals of the items added, removed or
// moved (Quantity times the item's Number_Meals), never set from a count read earlier, so that
// a second window or workstation changing the same delivery loses nothing. Each operation is
// one transaction; a failure rolls it back and is shown with its own message.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnTable;
}

namespace bv {

class TDataModule1;

struct TRecordedDelivery {
  int64_t DelivID = 0;
  int32_t PersonID = 0;
  cairn::TDateTime DelivDt = 0;
  std::string DOW;
  int32_t SvcsUsed = 0;
  std::string ServiceDesc;
  std::string DeliveryType;
  bool AddressOverridden = false;
  std::string RouteID;
  double Stop = 0;
  int32_t NumberMeals = 0;
  bool CustomItems = false;
  std::string DietDescr, DeliveryStatus, FundingDesc;
};

// The person's deliveries dated strictly after today minus Days, newest first.
std::vector<TRecordedDelivery> ReadRecentDeliveries(TDataModule1& Module, int32_t PersonID,
                                                    int32_t Days);
// All of the person's deliveries, oldest first (the comp dialog's list).
std::vector<TRecordedDelivery> ReadAllDeliveries(TDataModule1& Module, int32_t PersonID);
// "Select Max( Deliv_Dt ) from Deliveries where Person_ID = :Person_ID".
std::optional<cairn::TDateTime> LastDeliveryDate(TDataModule1& Module, int32_t PersonID);
// The "Last Delivery" box: "dddd, mmmm d, yyyy"; "" without one.
std::string LastDeliveryText(std::optional<cairn::TDateTime> Date);
// Every Fund_Cd of Fundsrcs in table order.
std::vector<std::string> FundingCodes(TDataModule1& Module);

inline constexpr int32_t RecencyMin = 1, RecencyMax = 1095, RecencyDefault = 45;

// The funding codes edited in the list since it was opened, in the order they were posted, in
// the in-memory table TableFundingChanges (made when missing, emptied when the list opens); a
// row changed twice is written twice, so the last code wins.
class TFundingChanges {
 public:
  explicit TFundingChanges(TDataModule1& Module);
  ~TFundingChanges();
  // Before the list opens: the table made when missing, emptied and opened.
  void Open();
  // A posted row: recorded only when the code changed.
  void Posted(int64_t DelivID, std::string_view OldCode, std::string_view NewCode);
  // Writes every change in order and empties the table (before the list closes).
  void Write();
  size_t Count();

 private:
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnTable> FTable;
};

struct TDeliveredItem {
  int32_t RecordID = 0;
  int64_t DelivID = 0;
  int32_t PersonID = 0;
  cairn::TDateTime DelivDt = 0;
  std::string DOW;
  int32_t Quantity = 0;
  std::optional<int32_t> ItemID;
  std::string MealItem;
  int32_t ItemMeals = 0;  // meals one unit counts for; 0 without an Items row
  int32_t TotalMeals() const { return Quantity * ItemMeals; }
};
// The delivery's items by Record_ID.
std::vector<TDeliveredItem> ReadDeliveredItems(TDataModule1& Module, int64_t DelivID);

// A delivery an item can be moved to.
struct TMoveCandidate {
  int64_t DelivID = 0;
  cairn::TDateTime DelivDt = 0;
  std::string DOW;
};
// "Moving " + quantity + " " + item, with "(s)" from 2 on.
std::string MovingLabel(const TDeliveredItem& Item);
// The edit dialog's OK: adding always, editing only while the quantity differs.
inline bool EditQuantityOKEnabled(bool Adding, int32_t Start, int32_t Quantity) {
  return Adding || Quantity != Start;
}
inline constexpr int32_t QuantityMin = 1, QuantityMax = 99;

class TRecordedDeliveriesRules {
 public:
  TRecordedDeliveriesRules(TDataModule1& Module, int32_t PersonID, std::string ClientID);

  // Asks, then deletes the delivery, its items, its service event and reopens the requests it
  // fulfilled (of its kind and service only), with a History row, in one transaction. Returns
  // whether it was deleted; a failure shows its text and keeps everything.
  bool DeleteDelivery(const TRecordedDelivery& Delivery);

  // The item operations; each returns whether it was kept.
  bool EditQuantity(const TDeliveredItem& Item, int32_t NewQuantity);
  bool AddItem(const TRecordedDelivery& Delivery, int32_t ItemID, int32_t Quantity);
  // Asks first.
  bool RemoveItem(const TDeliveredItem& Item);
  // The item client's deliveries within 14 days of the item's date, of any service, without
  // the item's own date, by date.
  std::vector<TMoveCandidate> MoveCandidates(const TDeliveredItem& Item);
  bool MoveItem(const TDeliveredItem& Item, const TMoveCandidate& To);

 private:
  bool RunShowingError(const std::function<void()>& Work);
  TDataModule1& FModule;
  int32_t FPersonID;
  std::string FClientID;
};

inline constexpr std::string_view DeleteDeliveryFailedText =
    "Unable to commit the delete delivery transaction.";
inline constexpr std::string_view RemoveItemQuestionText =
    "Remove the selected item from the delivery?";
inline constexpr std::string_view AlreadyCompedText = "That delivery has already been Comped!";
std::string DeleteDeliveryQuestion(const TRecordedDelivery& Delivery);

}  // namespace bv

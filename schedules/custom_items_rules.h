#pragma once
// What a client receives, and the editor of a client's own items.
//
// One row layout of Default_Items serves three uses: the service defaults (Person_ID 0), a
// client's weekday rows (which replace the defaults of that service and weekday as soon as the
// client has one) and the rows of one delivery request (Deliv_ID set), which belong to that
// request alone. The editor works on the pair (service, weekday) of one client, or on one
// request; every command ends by reading that pair's lists again.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/rules_support.h"
#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

inline constexpr std::array<const char*, 7> ItemDays = {"MON", "TUE", "WED", "THU",
                                                        "FRI", "SAT", "SUN"};

// One row of a day's list, in Sort_Order order.
struct TItemRow {
  int32_t RecordID = 0;
  int32_t Quantity = 0;
  std::optional<int32_t> ItemID;
  // The item's Meal_Item; "" without an item, "Item " + id for an item Items no longer holds.
  std::string Description;
  int32_t SortOrder = 0;
  std::string Day;
  // Of the item: its Confirmation_Required code and its meals and labels per unit ("" and 0 for
  // an item Items does not hold).
  std::string Confirmation;
  int32_t MealsPerUnit = 0;
  int32_t LabelsPerUnit = 0;
};

// Which rows of a list count (the daily run's confirmation of items). It is asked before a
// level is chosen: a list whose rows are all left out counts as none, so the next level serves.
using TItemFilter = std::function<bool(const TItemRow& Row)>;

// The item rule: the client's own weekday rows of the service and day when there is one, else
// the service defaults. Custom tells which of the two was taken.
std::vector<TItemRow> WeekdayItems(TDataModule1& Module, int32_t PersonID, int32_t ServiceID,
                                   std::string_view Day, bool* Custom = nullptr,
                                   const TItemFilter& Include = {});
// The rows of one delivery request.
std::vector<TItemRow> RequestItems(TDataModule1& Module, int32_t DelivID,
                                   const TItemFilter& Include = {});

// The same rule for every delivery of one date at once: the day's weekday lists and the lists
// of the date's requests are each read in one statement, so that a run over thousands of
// deliveries asks the database twice rather than twice per delivery.
class TDayItemLists {
 public:
  TDayItemLists(TDataModule1& Module, std::string_view Day, cairn::TDateTime Date);
  std::vector<TItemRow> WeekdayItems(int32_t PersonID, int32_t ServiceID, bool* Custom = nullptr,
                                     const TItemFilter& Include = {}) const;
  std::vector<TItemRow> RequestItems(int32_t DelivID, const TItemFilter& Include = {}) const;

 private:
  std::map<std::pair<int32_t, int32_t>, std::vector<TItemRow>> FWeekday;  // person, service
  std::map<int32_t, std::vector<TItemRow>> FRequests;                     // the request's id
};
// Whether the client has any weekday row of the service (the bold "Modify Items").
bool HasCustomItems(TDataModule1& Module, int32_t PersonID, int32_t ServiceID);
// The name History gives an item: its Meal_Item, "" for none, "Item " + id when it is missing.
std::string ItemDescription(TDataModule1& Module, std::optional<int32_t> ItemID);
// "Select Item_ID, Meal_Item from Items Order by Meal_Item NoCase".
std::vector<std::pair<int32_t, std::string>> MealItems(TDataModule1& Module);
// The organisation's delivery days (dMon .. dSun of Config), Monday first.
std::array<bool, 7> AgencyDeliveryDays(TDataModule1& Module);
// One line per delivery service in Sort_Order: Service_Desc, seven blanks, "[", id, "]".
std::vector<std::string> DeliveryServiceLines(TDataModule1& Module);

// The calendar-based view of a client's open requests, which stores nothing: one row per
// request from Start to End not yet credited, with a breakfast, lunch, dinner and medical-food
// choice each.
inline constexpr std::array<const char*, 4> CalendarMeals = {"B", "L", "D", "MF"};
struct TCalendarRequestRow {
  int32_t RecordID = 0;
  cairn::TDateTime Date = 0;
  bool Deliver = true;
  std::array<int32_t, 4> Quantity{1, 1, 1, 0};
  std::array<int32_t, 4> Item{};
};
std::vector<TCalendarRequestRow> CalendarRequests(TDataModule1& Module, int32_t PersonID,
                                                  cairn::TDateTime Start, cairn::TDateTime End);
// The items of one meal ("B", "L", "D" or "MF"), by name.
std::vector<std::pair<int32_t, std::string>> MealItemsOf(TDataModule1& Module,
                                                         std::string_view Meal);

inline constexpr std::string_view DeleteItemText = "Delete the selected delivery item?";
inline constexpr std::string_view ClearDayText = "Clear the items for this day for this client?";
inline constexpr std::string_view ClearRequestText = "Clear all items for this delivery date?";
inline constexpr std::string_view ClearAllText = "Clear all custom items for this client?";
inline constexpr std::string_view NoDefaultItemsText = "There are no default items for that day.";
inline constexpr std::string_view CustomItemsCaption = "Set Custom Delivery Items";

// What the signed-in user's letter leaves of the editor.
enum TItemsAccess : uint8_t { iaFull, iaReadOnly, iaReportsOnly };

// Which command a copy serves.
enum TCopyCommand : uint8_t { ccSelectedDay, ccEntireWeek, ccDupeMonday };

class TCustomItemsRules {
 public:
  // The client whose items are edited and the client's own service (Svcs_Used).
  TCustomItemsRules(TDataModule1& Module, int32_t PersonID, std::string ClientID, int32_t SvcsUsed);

  // Makes the editor work on one request: its record, date and service.
  void SetRequest(int32_t DelivID, cairn::TDateTime DelivDate, int32_t ServiceID);
  bool IsRequest() const { return nDeliv_ID != 0; }

  // The rights check of the editor's showing: the letter decides what stays; any letter but
  // "A", "W", "R" or "O" shows the error, ends the program and raises EAbort. Then the service,
  // the delivery days and the first delivery day (Monday without one) are set and the lists read.
  TItemsAccess FormShow();

  int32_t nService = 0;
  int nDaySelected = 0;
  std::array<std::string, 7> aDays;
  // Request mode.
  int32_t nDeliv_ID = 0;
  cairn::TDateTime dDeliv_Date = 0;
  int32_t nService_ID = 0;

  const std::array<bool, 7>& DeliveryDays() const { return FDeliveryDays; }
  // The weekday shown: the request's in request mode, else the selected one.
  std::string SelectedDay() const;

  // Reads the client's rows and the comparison list for the service and day.
  void OpenQueries();
  const std::vector<TItemRow>& ClientItems() const { return FClientItems; }
  // The read-only list: the service defaults of the day; for a request the client's own rows
  // of its service and weekday, else those defaults.
  const std::vector<TItemRow>& ServiceDefaults() const { return FServiceDefaults; }
  // The editable grid shows only while the client has rows for the day; "Delete Item" and
  // "Clear All Days of All Items" are enabled only then.
  bool ClientGridVisible() const { return !FClientItems.empty(); }

  void SelectDay(int Day);
  // A blank row of quantity 1, sorted after the day's last, posted at once (with its History).
  // Returns its index in ClientItems.
  size_t AddItem();
  // Writes a changed row of ClientItems, with the History of what changed.
  void PostRow(size_t Index, int32_t Quantity, std::optional<int32_t> ItemID, int32_t SortOrder);
  // Each asks first; declined, nothing happens (false).
  bool DeleteItem(size_t Index);
  bool ClearDay();
  bool ClearAll();
  // Copies the source of the command into the selected day, adding to what is there.
  void CopyItems(TCopyCommand Command);
  void CopyEntireWeek();
  void DupeMonday();
  // Request mode: the client's own weekday rows, else the defaults, into the request.
  void CopyDefaultItemsForDay();
  // Sets the quantity of the given rows (each post writes its History).
  void SetQuantity(const std::vector<size_t>& Indexes, int32_t Quantity);

  // Service n (1 to 5), or the client's own with 0; returns the caption to show.
  std::string SelectService(int32_t Service);
  // A line of DeliveryServiceLines; returns the caption.
  std::string SelectServiceFromLine(std::string_view Line);

  // The clean-up of closing: blank weekday rows of the shown service go; a request's stay.
  void Close();

 private:
  void RequireChange() const;
  void History(std::string_view Event);
  void InsertRow(std::string_view Day, std::optional<int32_t> ItemID, int32_t Quantity,
                 int32_t SortOrder);
  void CopyRows(const std::vector<TItemRow>& Source, std::string_view Day, bool WriteHistory);
  int32_t LastSortOrder();
  TDataModule1& FModule;
  int32_t FPersonID;
  std::string FClientID;
  int32_t FSvcsUsed;
  std::array<bool, 7> FDeliveryDays{};
  std::vector<TItemRow> FClientItems;
  std::vector<TItemRow> FServiceDefaults;
};

}  // namespace bv

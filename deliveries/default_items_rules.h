#pragma once
// The default delivery items of each delivery service and weekday: the rows of Default_Items
// with person 0 and no request, listed by their sort order. Items are added after the last one
// with a quantity of 1, moved up and down by swapping sort orders with the neighbour (the
// clients' own rows of the same service, day and order are never touched), and Monday's list is
// copied to the agency's other service days.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnQuery;
class TDataSet;
}  // namespace cairn

namespace bv {

class TDataModule1;

// The weekday codes by the window's day index: 1 Monday to 7 Sunday, 0 none.
inline constexpr std::array<const char*, 8> DefaultItemDays = {"",    "MON", "TUE", "WED",
                                                               "THU", "FRI", "SAT", "SUN"};

// Whether the agency delivers on each weekday, by the same index (0 is false).
std::array<bool, 8> AgencyServiceDays(TDataModule1& Module);

// The delivery services the window offers, "number - description" in number order: a service
// described as "Custom" (in any letter case) is left out.
std::vector<std::string> DefaultItemServiceEntries(TDataModule1& Module);
// The service number in front of the first "-" of an entry; raises for an entry without one.
int32_t ServiceOfEntry(std::string_view Entry);

// How an item's confirmation code reads in the list.
std::string ConfirmationText(std::string_view Code);

class TDefaultItemsRules {
 public:
  explicit TDefaultItemsRules(TDataModule1& Module);
  ~TDefaultItemsRules();

  // The live list of the service and day shown (QueryDefaultItems).
  cairn::TCairnQuery& QueryDefaultItems() const { return *FDefaultItems; }
  int32_t Service() const { return FService; }
  const std::string& Day() const { return FDay; }
  // Shows another service or day: a pending edit is saved, the list read again.
  void Show(int32_t Service, std::string_view Day);
  void Close();

  // The highest sort order of the service and day (0 when none).
  int32_t LastSortOrder(std::string_view Day) const;
  // A new row after the last, quantity 1, saved and made the current one.
  void AddItem();
  // The current row one place up (not above 1) or down (not below the last; a row at 0 stays).
  void MoveUp();
  void MoveDown();
  // Monday's rows added to each later service day of Days, in Monday's sort orders; the day
  // shown stays.
  void DupeMonday(const std::array<bool, 8>& Days);
  // Monday's rows added to one day.
  void DupeMondayTo(std::string_view Day);

  // What a new row gets: person 0, the service and day shown, quantity 1, the order after the
  // last.
  void AfterInsert(cairn::TDataSet& DataSet);

 private:
  void PostPending();
  void Move(int32_t Step);
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FDefaultItems;
  std::unique_ptr<cairn::TCairnQuery> FGetLastSortOrder;
  std::unique_ptr<cairn::TCairnQuery> FAddDefaultItems;
  std::unique_ptr<cairn::TCairnQuery> FMoveExisting;
  int32_t FService = 0;
  std::string FDay;
};

}  // namespace bv

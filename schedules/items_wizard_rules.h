#pragma once
// The items wizard: a client's weekday items of one service built from a starting list, a
// typical day and optionally one adjusted weekday. Finish replaces the client's weekday rows of
// the service, storing a day only where its list differs from that day's service defaults, so
// that every other day keeps following the defaults.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class TDataModule1;

// A row of the wizard's working lists.
struct TWizardItem {
  int32_t ItemID = 0;
  int32_t Quantity = 0;
  int32_t SortOrder = 0;
};
// Kept in Sort_Order order (rows of equal sort order keep their order).
using TWizardList = std::vector<TWizardItem>;

// The starting options; which group is offered depends on whether the client has rows.
enum TStartOption : uint8_t {
  soNone,
  soModifyExisting,   // "Modify the existing items"
  soClearToDefaults,  // "Clear all items and start with the default items for this service"
  soClearToScratch,   // "Clear all items and start from scratch"
  soDefaults,         // "Start with the default items for the client's service"
  soScratch,          // "Start from scratch"
};

// How the adjusted day starts.
enum TDayMethod : uint8_t { dmModifyExisting, dmUseWizard, dmDefaults, dmScratch };

inline constexpr std::string_view BothItemAndQuantityText =
    "Both the item and quantity must be completed.";
inline constexpr std::string_view NotIdentifiedText =
    "This client has items assigned, but the wizard\r\nwas not able to identify those items for "
    "editing.";
inline constexpr std::string_view NoDefaultsText =
    "There do not appear to be any default items \r\nfor this client's service!";
inline constexpr std::string_view NoItemsForDayText =
    "This client does not appear to have\r\nitems assigned for the day you chose.\r\nThe items "
    "for a different day will be used.";
inline constexpr std::string_view MoveUpSameSortText =
    "The item being moved has the same sort order as the one \r\nabove it. You will need to "
    "change the sort on one or the other \r\nmanually in order to move this item up.";
inline constexpr std::string_view MoveDownSameSortText =
    "The item being moved has the same sort order as the one \r\nbelow it. You will need to "
    "change the sort on one or the other \r\nmanually in order to move this item down.";
inline constexpr std::string_view NoItemsSpecifiedText =
    "You did not specify any items to be assigned.";
inline constexpr std::string_view SaveClientBeforeWizardText =
    "Save your edits to the Client before\r\nstarting the Items Wizard?";

// The main window's step before it opens the wizard for the current client: a client record
// being edited is saved (Yes) or its edit cancelled (No); Cancel stops the command (false).
bool SaveClientBeforeItemsWizard(TDataModule1& Module);

// The visible buttons of a page.
struct TWizardButtons {
  bool Start = false, Prior = false, Next = false, Finish = false;
};
TWizardButtons WizardButtons(int Page);

class TItemsWizardRules {
 public:
  TItemsWizardRules(TDataModule1& Module, int32_t PersonID, int32_t SvcsUsed);

  // Whether the client has weekday rows of the service (the "currently assigned" group); an
  // error reading them is shown and counts as none.
  void FormShow();
  bool HasCurrentItems() const { return FHasCurrentItems; }
  // The day methods offered ("Modify the existing items for this day" only with current rows).
  std::vector<std::string> MethodEntries() const;
  std::vector<TDayMethod> Methods() const;

  // Moves between pages as Next and Prior do, filling the lists when leaving pages 1 and 3.
  void Next();
  void Prior();

  void FillTypicalFromCurrent();
  void FillTypicalFromDefaults();
  void FillAdjusted();

  // Adds a row of Item and Quantity after the list's last; on the typical day a row without
  // item or quantity is refused with an error (false).
  bool AddItem(TWizardList& List, int32_t ItemID, int32_t Quantity);
  bool EditItem(TWizardList& List, size_t Index, int32_t ItemID, int32_t Quantity);
  // Asks first.
  bool DeleteItem(TWizardList& List, size_t Index);
  // Return the row's index afterwards.
  size_t MoveUp(TWizardList& List, size_t Index);
  size_t MoveDown(TWizardList& List, size_t Index);

  // True when the list differs from the service defaults of the day: in the number of rows, or
  // in Item_ID and Quantity walked in Item_ID order (Sort_Order does not count).
  bool CheckForAssignedBeingDifferentThanDefault(const TWizardList& List, std::string_view Day);
  // Inserts the list's complete rows for the day when it differs from that day's defaults.
  void CopyItemsToClient(const TWizardList& List, std::string_view Day);
  // Deletes the client's weekday rows of the service (request rows stay).
  void DeleteClientItems();
  // Finish: the delete and the seven days in one transaction. A failure is shown, nothing of
  // it is kept, and false is returned.
  bool Finish();
  // The activation variant's close: Exit closes; Finish is reported and closes once a starting
  // option was chosen, else it warns and stays open.
  bool ActivationCloseQuery();

  // ---- State
  std::string cWhichButton = "None";
  int32_t iSvcsUsed = 0;
  int Page = 0;
  TStartOption StartOption = soNone;
  bool AdjustOneDay = false;  // "Yes"
  int AdjustDay = 0;          // Monday 0
  size_t MethodIndex = 0;     // into Methods()
  TWizardList Typical;
  TWizardList Adjusted;
  // Told each day before Finish writes it (a progress display's hook).
  std::function<void(std::string_view Day)> OnWriteDay;
  // The activation wizard's SetItemsCloseButton.
  std::function<void(const std::string& Button)> SetItemsCloseButton;

 private:
  bool IsTypical(const TWizardList& List) const { return &List == &Typical; }
  // Rows of the client (PersonID) or of the defaults (0) for the service and day.
  TWizardList DayRows(int32_t PersonID, std::string_view Day, bool ByItem = false);
  TDataModule1& FModule;
  int32_t FPersonID;
  bool FHasCurrentItems = false;
};

}  // namespace bv

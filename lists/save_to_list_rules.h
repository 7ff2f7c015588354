#pragma once
// The rules of the "Save to Another List" dialog: a new list started in the dialog or an existing
// one picked by name, each with its fulfilment defaults shown and editable, and the target the
// copy of the selected members goes to.
//
// A list started here takes the module's new-list defaults except the editor, and is saved
// without the editor and time stamps.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cairn {
class TCairnQuery;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModuleLists;

inline constexpr std::string_view SaveListBeforeNavigatingText =
    "Save your changes to the list before navigating?";
inline constexpr std::string_view ListByRecordIDErrorText = "Error locating the list by Record ID!";
inline constexpr std::string_view SaveListBeforeClosingText =
    "Save your changes to the List before closing?";

class TSaveToListRules {
 public:
  explicit TSaveToListRules(TDataModuleLists& Lists);
  ~TSaveToListRules();

  // "Select * from Lists" of the module's own lists (live), and the picker's names.
  cairn::TCairnQuery& QueryLists() const { return *FLists; }
  cairn::TCairnQuery& QueryListNames() const { return *FNames; }
  cairn::TCairnQuery& QueryServices() const { return *FServices; }
  cairn::TCairnQuery& QueryItems() const { return *FItems; }
  cairn::TDataSource& DataSourceLists() const { return *FListsSource; }

  // Opens the queries; true when the dialog opens on "Existing List" (the module has two lists
  // or more), with the first list selected.
  bool Open();
  // "New List": a list row is started unless one is; "Existing List": a started one is dropped
  // and the list picked is selected.
  void ShowNewList();
  void ShowExistingList(std::optional<int32_t> PickedListID);
  // Picking another list: a pending edit of the selected one is saved or dropped as the user
  // answers; false with ListByRecordIDErrorText shown when the list cannot be found.
  bool PickList(int32_t ListID);
  void ServicePicked();
  void ItemPicked();

  // OK: the pending list is saved and located by name; false (an error shown) when that fails,
  // and the dialog then closes as cancelled.
  bool Accept(bool NewList);
  // Cancel: both results cleared, a started list dropped.
  void Cancel();
  // Closing with a list still edited asks to save it.
  void SettleBeforeClosing();

  // "N" new, "E" existing, "" after Cancel; and the target list's name.
  std::string cNewOrExistingList;
  std::string cSelectedListName;
  std::optional<int32_t> TargetListID;

 private:
  bool Editing() const;
  TDataModuleLists& FModuleLists;
  std::unique_ptr<cairn::TCairnQuery> FLists;
  std::unique_ptr<cairn::TCairnQuery> FNames;
  std::unique_ptr<cairn::TCairnQuery> FServices;
  std::unique_ptr<cairn::TCairnQuery> FItems;
  std::unique_ptr<cairn::TDataSource> FListsSource;
};

}  // namespace bv

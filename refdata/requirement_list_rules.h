#pragma once
// The per-service requirement lists: for each service the ordered documents a client must
// provide (ServiceDocs over Docs) and the ordered conditions for certification
// (ServiceConditions over Conditions), each entry with its requirement level ("R" required, "O"
// one of several, "W" wild card) and its sort order, 1 for the first.
//
// The rules hold the window's queries: the services, the chosen service's live list, the items
// to pick from, the highest sort order and the move of the entries at one position. They act on
// the list's current row, as the window's grid leaves it. The live list is read in the table's
// order, so that its rows stay editable (the table has no index by sort order); the window shows
// them by sort order.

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

struct TRequirementListDef {
  const char* FormClass;    // "TFormEditServiceDocs"
  const char* Caption;      // "Edit Client Documents"
  const char* Table;        // "ServiceDocs"
  const char* ItemField;    // "Doc_ID"
  const char* PickTable;    // "Docs"
  const char* PickName;     // the item's name in the pick list: "Doc_Name"
  const char* ColumnTitle;  // "Document"
  bool Reorders;            // the up and down buttons show
};
const TRequirementListDef& ServiceDocsList();
const TRequirementListDef& ServiceConditionsList();

// The requirement levels: code and the text shown.
struct TRequirementLevel {
  std::string_view Code;
  std::string_view Caption;
};
const std::vector<TRequirementLevel>& RequirementLevels();

inline constexpr std::string_view DeleteSelectedItemText = "Delete the selected item?";
inline constexpr std::string_view SaveBeforeReorderingText =
    "Save your changes first before reordering?";
inline constexpr std::string_view SaveTheChangesText = "Save the changes to the data?";

// A service's entry of the service list: its number, " - " and its description.
std::string ServiceListEntry(int32_t ServiceID, std::string_view Description);
// The service of an entry: its first two characters, trimmed, as a number (services numbered
// 100 and above read as their first two digits). Raises cairn::EConvertError for another text.
int32_t ServiceOfListEntry(std::string_view Entry);

struct TPickItem {
  int32_t ID = 0;
  std::string Name;
  std::string Level;  // its default requirement level
};

class TRequirementListRules {
 public:
  TRequirementListRules(TDataModule1& Module, const TRequirementListDef& Def);
  ~TRequirementListRules();

  const TRequirementListDef& Def() const { return FDef; }
  cairn::TCairnQuery& QueryUses() const { return *FUses; }

  // The service list (QueryComboServices), in service order.
  std::vector<std::string> ServiceEntries();
  // The items to pick from (QueryPickList), read on showing.
  void OpenPickList();
  const std::vector<TPickItem>& PickList() const { return FPickList; }
  const TPickItem* PickItem(int32_t ID) const;

  // Shows the list of another service, opening QueryUses for it.
  void ShowService(int32_t ServiceID);
  int32_t ServiceID() const { return FServiceID; }
  bool HasRows() const;
  bool Editing() const;
  // Makes the entry of that number the current row (a pending edit is saved first).
  bool GotoRecord(int32_t RecordID);
  // Saves or drops a pending edit, as the list's navigator does.
  void Post();
  void Cancel();

  // A new entry after the service's last (sort order MaxSort + 1, or 1 for the first), with the
  // service, today and the signed-in user's full name; it stays unsaved until posted.
  void Add();
  // Asks; Yes saves a pending row and deletes the current one when there is one. Answers
  // whether a row was deleted.
  bool Delete();
  // The item picked for the current row: it takes the item's level and is saved at once.
  void ChooseItem(int32_t ItemID);
  // The row's level differs from its item's non-empty default: the item's level again.
  void RestoreItemLevel();
  // A level or sort order typed in the grid: the row is edited and saved.
  void SetLevel(std::string_view Code);
  void SetSortOrder(int32_t SortOrder);
  // One place up or down: a pending edit first (asked; No cancels it and stops), then the row
  // exchanges its position with the rows at the neighbouring one. Nothing at the ends.
  void MoveUp();
  void MoveDown();
  // Closing: a pending edit is asked about; Yes saves it, No leaves it unsaved.
  void Close();

 private:
  void AfterInsert(cairn::TDataSet& DataSet);
  void BeforePost(cairn::TDataSet& DataSet);
  void PostPending();
  // The question before a move: false when the move should not go on.
  bool SavedForMove();
  int32_t MaxSort();
  void MoveOthers(int32_t NewSort, int32_t OldSort, int32_t RecordID);
  void Refresh();

  TDataModule1& FModule;
  const TRequirementListDef& FDef;
  std::unique_ptr<cairn::TCairnQuery> FComboServices;
  std::unique_ptr<cairn::TCairnQuery> FUses;
  std::unique_ptr<cairn::TCairnQuery> FPickQuery;
  std::unique_ptr<cairn::TCairnQuery> FGetLastSortOrder;
  std::unique_ptr<cairn::TCairnQuery> FMoveExisting;
  std::vector<TPickItem> FPickList;
  int32_t FServiceID = 1;
};

}  // namespace bv

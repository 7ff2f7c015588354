#pragma once
// The list module's data module: the lists and their members, the pickers of services, items and
// clients, and the tables fulfilment writes requests into. The lists window owns it while it
// is open; every window of the module works through it.
//
// The record rules of the list query: a new list starts with the module's defaults, every save
// stamps the editor and time and is flushed at once so that other workstations see it, and a
// refused save (a duplicate or blank name) is answered with the module's own texts and leaves the
// row in its edit so that the user can correct it.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cairn {
class TCairnQuery;
class TCairnTable;
class TDataSet;
class TDataSource;
class EDatabaseError;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view DuplicateListNameText =
    "An entry with the same List Name already exists, please change the entry to make the List "
    "Name unique.";
inline constexpr std::string_view BlankListNameText =
    "A List Name must be entered... it can't be left blank.";

// The one-letter option codes, read back by their place in a code string.
inline constexpr std::string_view CheckboxSettingCodes = "CUNI";
inline constexpr std::string_view ServiceMethodCodes = "CS";
inline constexpr std::string_view ItemMethodCodes = "DS";
// The place of Code in Codes counting from 1; 0 for an empty or unknown code.
int OptionPosition(std::string_view Codes, std::string_view Code);

// The message a failed save of a list shows: the duplicate-name text for engine error 9729, the
// blank-name text for 9732 (or the dataset's own check of the required name), else the error's
// own message.
std::string ListPostErrorText(const std::exception& E);

class TDataModuleLists {
 public:
  // Makes the datasets and opens the pickers and lists (DataModuleCreate): a failure is shown and
  // logged, and the module is made all the same.
  explicit TDataModuleLists(TDataModule1& Module);
  // Closes the lists and the pickers.
  ~TDataModuleLists();
  TDataModuleLists(const TDataModuleLists&) = delete;
  TDataModuleLists& operator=(const TDataModuleLists&) = delete;

  TDataModule1& Module() const { return FModule; }
  void DataModuleCreate();
  void DataModuleDestroy();

  // The list being edited in the lists window (live), with the record rules.
  cairn::TCairnQuery& QueryLists() const { return *FQueryLists; }
  // The same lists, read-only, for the pickers.
  cairn::TCairnQuery& QueryListLookup() const { return *FQueryListLookup; }
  // One list's members joined with their clients (the member window's source).
  cairn::TCairnQuery& QueryListMembers() const { return *FQueryListMembers; }
  cairn::TCairnQuery& QueryServices() const { return *FQueryServices; }
  cairn::TCairnQuery& QueryItems() const { return *FQueryItems; }
  cairn::TCairnQuery& QueryClientLookUp() const { return *FQueryClientLookUp; }
  // The requests fulfilment writes, as rows of the table: the key of each is read from the row
  // just written. (The newest request of the list, person and date could be another
  // workstation's, which would leave one request two item rows and another none.)
  cairn::TCairnTable& TableEpisodicDeliveries() const { return *FTableEpisodicDeliveries; }
  // Their item rows; rows of a table too, so that a run of thousands is not a statement each.
  cairn::TCairnTable& TableDefaultItems() const { return *FTableDefaultItems; }

  // The lists window's controls stand over the list query through it.
  cairn::TDataSource& DataSourceLists() const { return *FDataSourceLists; }

  // The record rules of the list query (bound at creation; public for the dialogs that keep a
  // list query of their own).
  void QueryListsAfterInsert(cairn::TDataSet& DataSet);
  void QueryListsBeforePost(cairn::TDataSet& DataSet);
  void QueryListsAfterPost(cairn::TDataSet& DataSet);
  void QueryListsPostError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E);

  // Whether the list query holds a row being edited or inserted.
  bool ListEditing() const;
  // The current list's key and name (none and "" without one).
  std::optional<int32_t> CurrentListID() const;
  std::string CurrentListName() const;
  // The Record_ID of the list of that name in the whole table; none when there is none.
  std::optional<int32_t> ListIDFromName(std::string_view Name);
  // Opens the list query again on the same list (or the first when it is gone).
  void ReopenLists(std::optional<int32_t> ListID = std::nullopt);
  // Reopens a query read-only, keeping its current row where it can.
  void ReopenReadOnly(cairn::TCairnQuery& Query);

 private:
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FQueryLists;
  std::unique_ptr<cairn::TCairnQuery> FQueryListLookup;
  std::unique_ptr<cairn::TCairnQuery> FQueryListMembers;
  std::unique_ptr<cairn::TCairnQuery> FQueryServices;
  std::unique_ptr<cairn::TCairnQuery> FQueryItems;
  std::unique_ptr<cairn::TCairnQuery> FQueryClientLookUp;
  std::unique_ptr<cairn::TCairnQuery> FQueryGetListIDFromListName;
  std::unique_ptr<cairn::TCairnTable> FTableEpisodicDeliveries;
  std::unique_ptr<cairn::TCairnTable> FTableDefaultItems;
  std::unique_ptr<cairn::TDataSource> FDataSourceLists;
};

// A query or table of the module's own on the main session and database.
std::unique_ptr<cairn::TCairnQuery> NewModuleQuery(TDataModule1& Module, std::string_view Name,
                                                   std::string_view SQL);
std::unique_ptr<cairn::TCairnTable> NewModuleTable(TDataModule1& Module, std::string_view Name,
                                                   std::string_view TableName);

// The module's History row: only Tran_Date (now), Event and User (the signed-in user's name).
void AddListHistoryRow(TDataModule1& Module, std::string_view Event);

}  // namespace bv

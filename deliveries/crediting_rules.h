#pragma once
// Crediting delivery requests: the working list of every uncredited request up to a date, and
// its save as Deliveries rows with their items, the requests marked fulfilled and one History
// row, all in one transaction. The list is kept as it was when a save fails.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnTable;
}

namespace bv {

class TDataModule1;

// One row of the working list.
struct TCreditRow {
  int32_t RecordID = 0;  // the list row's key
  cairn::TDateTime DeliveryDate = 0;
  std::string ClientID;
  int32_t PersonID = 0;
  std::string RouteID;
  double Stop = 0;
  std::string FullName, FirstName, LastName;
  std::string Address1, City, State, Zip;
  int32_t AddressOverrideID = 0;
  bool AddressOverridden = false;
  int32_t SvcsUsed = 0;
  std::string ServicesUsedNamed;
  int32_t CuisineID = 0;
  int32_t DietRestr = 0;
  std::string DietRestrictionsNamed;
  bool Congregate = false;
  std::string DeliveryType;  // "ED", "EW", "SD", "SW"
  int32_t DelivID = 0;       // the request's Record_ID
  std::string HouseholdName;
  int32_t ColdBagID = 0;
  std::string DeliveryStatus;  // "C" for a comped request
};

// First, middle and last name, each after one blank when not empty.
std::string CreditFullName(std::string_view First, std::string_view Middle, std::string_view Last);
// The History text of a save.
std::string CreditSavedText(cairn::TDateTime Through, size_t Rows);

// The working list: an in-memory table of its own (MemTableDeliveries and a number, beside the
// daily preparation's), made when missing and dropped when the list closes.
class TCreditWorkingList {
 public:
  explicit TCreditWorkingList(TDataModule1& Module);
  ~TCreditWorkingList();
  // Made when missing and opened on the index.
  void Open(std::string_view IndexName);
  void Empty();
  // Adds a row (its RecordID is the table's); raises the engine's error.
  void Append(const TCreditRow& Row);
  void SetIndex(std::string_view IndexName);
  // Every row in the order of the current index.
  std::vector<TCreditRow> Rows();
  // The date, route and stop corrected in the grid.
  void Correct(int32_t RecordID, cairn::TDateTime Date, std::string_view Route, double Stop);
  void Close();
  // The table the crediting window's grid shows and edits (date, route, stop).
  cairn::TCairnTable& Table() const { return *FTable; }

 private:
  bool Locate(int32_t RecordID);
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnTable> FTable;
};

class TCreditingRules {
 public:
  explicit TCreditingRules(TDataModule1& Module);

  // "Prepare!": the working list emptied and filled with the uncredited requests dated up to
  // the date, then listed by last and first name. A request without a route or with an
  // unknown service is left out with its warning; one the list refuses, with the error.
  std::vector<TCreditRow> Prepare(cairn::TDateTime UpTo);
  TCreditWorkingList& List() { return FList; }
  // The diet codes of a mask (the window's, from its diet list); empty: the data module's.
  std::function<std::string(int32_t Mask)> DietCodes;

  // "Save Calendar-Based Data": returns whether the save was kept. Progress gets whole
  // percents; a failure rolls all of it back and shows the rollback message.
  bool Save(const std::vector<TCreditRow>& Rows, cairn::TDateTime Through,
            const std::function<void(int Percent)>& Progress = nullptr);

 private:
  void SaveRow(const TCreditRow& Row, int32_t DelivID);
  TDataModule1& FModule;
  TCreditWorkingList FList;
};

inline constexpr std::string_view SaveRolledBackText =
    "Unable to commit the Save Deliveries transaction.\n\r";
std::string InvalidServiceText(int32_t PersonID);

}  // namespace bv

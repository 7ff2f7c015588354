#pragma once
// The racial and ethnic identities: the agency's categories (one per line of
// Config.ETHNIC_CATEGORIES), the identities list with its in-use check, and the assigning and
// removing of a client's identities between the two lists of the client's dialog.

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

inline constexpr std::string_view RemoveEthnicityText =
    "Remove the Race/Ethnicity from this client?";
inline constexpr std::string_view IdentityInUseText =
    "This Racial/Ethnic Identity is assigned to one or more clients and can not be deleted.";
inline constexpr std::string_view CategoryLengthNoteText =
    "Note: each item can be no longer than 20 characters!";

// The configured categories (Config opened when closed).
std::vector<std::string> EthnicCategories(TDataModule1& Module);
// Replaces the whole list; no lines leaves it empty.
void SaveEthnicCategories(TDataModule1& Module, const std::vector<std::string>& Lines);

// The identities editor's rules over its own table of Ethnic_Identities.
class TEthnicIdentityRules {
 public:
  explicit TEthnicIdentityRules(TDataModule1& Module);
  ~TEthnicIdentityRules();
  // How many clients' rows carry the identity.
  int32_t UsageCount(int32_t RecordID);
  // A new identity is dated today; a saved one stamped now (where the table keeps the dates).
  void AfterInsert(cairn::TDataSet& DataSet);
  void BeforePost(cairn::TDataSet& DataSet);
  // An identity in use is not deleted: the warning, then EAbort.
  void BeforeDelete(cairn::TDataSet& DataSet);

 private:
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> QueryCheckForUsage;
};

// The client's identities dialog: the identities the current client has not (its own query)
// and those it has (the module's QueryClientEthnicities).
class TClientEthnicityRules {
 public:
  explicit TClientEthnicityRules(TDataModule1& Module);
  ~TClientEthnicityRules();
  cairn::TCairnQuery& QueryAvailableRaceEthnicities() const { return *FAvailable; }
  cairn::TCairnQuery& QueryClientEthnicities() const;
  // Showing: a pending change saved, both lists open.
  void Show();
  // The selected available identity becomes the client's (not primary, sort 1).
  void AssignSelected();
  // After Yes, the selected identity of the client goes back to the available list.
  void RemoveSelected();
  bool CanAssign() const;
  bool CanRemove() const;
  // Closing: a pending change saved, the available list closed.
  void Close();

 private:
  void ReopenBoth();
  int32_t PersonID() const;
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FAvailable;
};

}  // namespace bv

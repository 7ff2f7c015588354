#pragma once
// The intake of new people: the search for similar names that comes before any addition, a new
// name with the agency's defaults, a found name made a head client or a guardian's dependent
// with the client code that follows, and the buttons the selected row allows. Everything is
// written on the main data module's client table, so its save rules apply.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace cairn {
class TCairnQuery;
class TCairnTable;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view NameNotFoundText =
    "That name was not found in the database.\r\nAdd the name as a new entry?";
inline constexpr std::string_view PersonIDErrorText =
    "An error occurred obtaining the next Person ID!";
inline constexpr std::string_view AddNewClientErrorText =
    "An error occurred while adding the new client: ";
inline constexpr std::string_view AlreadyAClientText = "The selected person is already a client!";
inline constexpr std::string_view ClientIDErrorText =
    "An error occurred obtaining the next Client ID!";
inline constexpr std::string_view BuildClientIDErrorText =
    "An error was encountered while building the Client ID!";
inline constexpr std::string_view LocateByPersonIDErrorText =
    " Error locating the selected name by Person ID. The Clients table may need reindexing.";
inline constexpr std::string_view InvalidClientIDText =
    " Application Error: an Invalid Client ID was created. ";
inline constexpr std::string_view UnableToLocateText = "Unable to locate that record!";
inline constexpr std::string_view UnableToLocateByPersonIDText =
    "Unable to locate that record by the Person ID!";
// What the phone edit shows when nothing was typed.
inline constexpr std::string_view EmptyPhoneText = "   -   -    ";
// The most characters a client code column holds.
inline constexpr size_t ClientIDLength = 7;

// The intake's own failures while a client code is built.
class EBadStuff : public cairn::Exception {
 public:
  using Exception::Exception;
};

// The search statement for the typed names and phone.
std::string SimilarNamesSQL(std::string_view First, std::string_view Last, std::string_view Phone);
// "&Search" is offered when something was typed.
bool SearchEnabled(std::string_view First, std::string_view Last, std::string_view Phone);
// The phone entry mask for the agency's postal format; Designed for a format it does not know.
std::string PhoneMaskFor(std::string_view PostalFormat, std::string_view Designed);
// The designed mask (the UK one).
std::string DesignedPhoneMask();

// The code of a guardian's next dependent from the codes of the family (the guardian's among
// them): the guardian's number, "." and one more than the largest suffix.
std::string NextDependentCode(std::string_view GuardianCode,
                              const std::vector<std::string>& FamilyCodes);
// A head client's code for a counter value.
std::string HeadClientCode(int32_t Number);

// What the selected row of the results allows.
struct TIntakeButtons {
  bool Search = false;
  bool AddNew = false;
  bool MakeClient = false;
  bool MakeDependent = false;
  bool EditExisting = false;
  bool Wizard = false;
};

class TIntakeRules {
 public:
  explicit TIntakeRules(TDataModule1& Module);
  ~TIntakeRules();

  // The dialog's result list.
  cairn::TCairnQuery& QuerySearchSimilarNames() const { return *FResults; }
  TIntakeButtons Buttons;

  // The typed values; the search and the addition read them.
  std::string First, Last, Phone;
  void TextChanged();

  // Runs the search; with no row asks whether to add the name (and adds it on Yes).
  void Search();
  // The buttons for the row the result list is on.
  void SelectedRowChanged();
  // Adds the typed name; returns its person number (0 when the counter failed). Errors arrive
  // as AddNewClientErrorText + their message.
  int32_t AddNewName();
  // Makes the selected name a client. ChooseGuardian (dependents only) shows the guardian
  // look-up over the open table given, leaves it on the chosen guardian and answers whether one
  // was chosen.
  void MakeClient(bool Dependent,
                  const std::function<bool(cairn::TCairnTable& Guardians)>& ChooseGuardian = {});
  // Puts the client table on the selected person; false when there is none or it is not found.
  bool LocateSelected();

 private:
  void OpenResults(int32_t SelectPersonID);
  cairn::TCairnTable& Clients() const;
  void BuildAndPost(bool Dependent, const std::function<bool(cairn::TCairnTable&)>& Choose);

  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FResults;
  std::unique_ptr<cairn::TCairnQuery> FFamilyCodes;
  std::string FStatement;
};

}  // namespace bv

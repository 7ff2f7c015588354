#pragma once
// What the main window's start and end do with the data: the sign-in and sign-out rows of
// History, the read-only reopening of the client datasets for an "R" user, the index a user
// prefers, the alerts due at start, the mapping key, the stored layout values and the removal of
// leftover temporary tables.

#include <string>
#include <string_view>
#include <vector>

#include "app/rules_support.h"

namespace bv {

class TDataModule1;

inline constexpr std::string_view DataModuleErrorTitle = "DataModule1 Error";
inline constexpr std::string_view DataModuleCreationErrorText =
    "Error encountered during DataModule creation.";
inline constexpr std::string_view LoginHistoryErrorText =
    "An error has occurred while inserting the log-in to History: ";
// The main window's own rights step (the dialogs' check has RightsErrorText of app/rules_support.h).
inline constexpr std::string_view SignInRightsErrorText =
    "An unanticipated User Rights error has occurred... Brondevalle will now close.";
inline constexpr std::string_view RightsErrorTitle = "User-Rights Error";
inline constexpr std::string_view AlertsDueText =
    "You may have an Alert or Follow-Up due!\r\nYour list of Alerts will now be displayed.";

// name + " logged into Brondevalle"; a failure raises LoginHistoryErrorText + its message.
void WriteLoginHistory(TDataModule1& Module);
// name + " logged out of Brondevalle"; a failure is passed on.
void WriteLogoutHistory(TDataModule1& Module);

// The fourteen client datasets reopened read-only, and the relationship editor's query closed
// and made read-only.
void ReopenClientDatasetsReadOnly(TDataModule1& Module);
const std::vector<std::string>& ReadOnlyClientDatasets();

// The signed-in user's DSORT_ORDER when set, else Config.DSORT_ORDER.
std::string PreferredClientIndex(TDataModule1& Module);

// Alerts for the signed-in user due from seven days ago to the end of today.
bool AlertsDue(TDataModule1& Module);

// The main database's folder with "/" separators (the component keeps the engine's).
std::string DataDirectoryPath(const TDataModule1& Module);

// The splitter positions, panel height and tab indexes kept in the user ini file.
struct TClientWindowLayout {
  int ServicesTopPercent = 19;
  int ServicesBottomPercent = 33;
  int HealthHistoryPercent = 50;
  int OtherInformationHeight = 66;
  int CounselingIndex = 0;
  int CaseManagementIndex = 0;
};
// An empty or unreadable value gives its default.
TClientWindowLayout ReadClientWindowLayout(const std::string& IniFileName);
void WriteClientWindowLayout(const std::string& IniFileName, const TClientWindowLayout& Layout);

// Deletes the ".dat" and ".idx" files of the data directory whose names hold DietTrans,
// DecodedDiet or SpecLabels, pattern by pattern, and answers the names deleted. A table another
// session holds open is left alone.
std::vector<std::string> DeleteLeftoverTemporaryTables(TDataModule1& Module);

}  // namespace bv

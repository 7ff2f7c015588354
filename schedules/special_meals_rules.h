#pragma once
// Special meals by delivery date: one Special_Meals row per date holds up to five rules, each
// saying whose labels the daily run flags for that meal (a code, and with "S" a diet mask with
// its matching logic). Here: the browse list, the qualification dialog's rules and layout, and
// copying one date's rules to other dates through an in-memory list of destination dates.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnTable;
class TDataSet;
class EDatabaseError;
enum TDataAction : uint8_t;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TPromptService;

// Special1_Label .. Special5_Label and Special1_Abbrev .. Special5_Abbrev of Config.
struct TSpecialMealLabels {
  std::array<std::string, 5> Label, Abbrev;
};
TSpecialMealLabels ReadSpecialMealLabels(TDataModule1& Module);
// The highest meal (2 to 5) with a label or abbreviation, at least 1.
int VisibleMealCount(const TSpecialMealLabels& Labels);
// Meal 0 to 4: the abbreviation, else the label, else "Meal n".
std::string MealColumnTitle(const TSpecialMealLabels& Labels, int Meal);

struct TMealColumnLayout {
  int DateWidth, MealWidth, TitleLength;
};
TMealColumnLayout MealColumnLayout(int MealColumns);
// The weekday name and the date in the long date format, for captions; a long date format
// that shows the weekday itself is not preceded by it again.
std::string WeekdayLongDate(cairn::TDateTime Date);
// The browse list's date format for the machine's short date format.
std::string SpecialMealsDateFormat(std::string_view ShortDateFormat);
// The copy list's.
std::string CopyListDateFormat(std::string_view ShortDateFormat);

// ---- The qualification dialog
// The combo's entries of meal 0 to 4 (the first blank).
std::vector<std::string> QualificationEntries(int Meal);
// The entry of a stored code: its position in "IDS" (meals 1 to 3) or "S" (4 and 5); 0 else.
int ComboIndexForCode(int Meal, std::string_view Code);
std::string CodeForComboIndex(int Meal, int Index);
inline constexpr std::string_view SelectedDietsCode = "S";
// Diet i (from 0) is bit i of the mask.
std::vector<bool> DietChecks(int32_t Mask, size_t Count);
int32_t DietMask(const std::vector<bool>& Checks);
// DIET_DESC + " - " + DIET_CODE, in DIET_ID order.
std::vector<std::string> DietEntries(TDataModule1& Module);
int SpecialMealsFormWidth(int Meals, int ScreenWidth);
// The splitters' percentages, left to right; 0 for a hidden splitter.
std::array<int, 4> SplitterPercents(int Meals);
std::string PanelCaption(const TSpecialMealLabels& Labels, int Meal, int Meals);

// What one panel holds.
struct TMealRule {
  int ComboIndex = 0;
  bool MatchAll = false;
  std::vector<bool> Diets;
};
// The dialog's results after OK.
struct TSpecialMealResults {
  std::array<std::string, 5> cLabelLimit;
  std::array<int32_t, 5> nDiet{};
  std::array<bool, 5> lFilterAll{};
};
// The check of OK and Copy: fills the results and warns, per meal chosen "Selected diet
// restrictions" without a diet; returns lCanClose.
bool SetPublicVariables(const std::array<TMealRule, 5>& Rules,
                        const std::array<std::string, 5>& Captions, TPromptService& Prompt,
                        TSpecialMealResults& Results);

// One date's stored rules.
struct TSpecialMealRow {
  int32_t RecordID = 0;
  cairn::TDateTime Date = 0;
  TSpecialMealResults Values;
  std::array<bool, 5> Defined{};
};
// The panels' starting state from a row.
std::array<TMealRule, 5> RulesFromRow(const TSpecialMealRow& Row, size_t DietCount);

// The daily preparation's use of the dialog: the panels from the date's row, or without a row
// "Selected diet restrictions" for each of meals 1 to 3 the configuration names.
std::array<TMealRule, 5> PreparationRules(TDataModule1& Module, cairn::TDateTime Date,
                                          size_t DietCount);
// Writes meals 1 to 3 of the results into the date's row, appending the row when missing.
void WritePreparationResults(TDataModule1& Module, cairn::TDateTime Date,
                             const TSpecialMealResults& Results);

inline constexpr std::string_view DateExistsText =
    "The Special Meal specifications for that date already exist. \r\nThat date will be "
    "presented for editing in the next window.";
inline constexpr std::string_view DeleteDateText =
    "Delete the Special Meal(s) assigned to the selected date?";
inline constexpr std::string_view DateGoneText =
    "The Special Meal specifications for that date no longer exist, so these choices were not "
    "saved.";
inline constexpr std::string_view DuplicateListDateText =
    "That date already exists in the list and can't be added more than once.";
inline constexpr std::string_view CopyConfirmText =
    "Copy the current diet modifications to the selected dates?";

class TSpecialMealsRules {
 public:
  explicit TSpecialMealsRules(TDataModule1& Module) : FModule(Module) {}
  // Every date, latest first.
  std::vector<TSpecialMealRow> BrowseRows();
  std::optional<TSpecialMealRow> LoadDate(cairn::TDateTime Date);
  // Appends a row of only the date when there is none (true), else warns (false).
  bool AddDate(cairn::TDateTime Date);
  // Writes the results into the date's row; a row gone meanwhile is said (false).
  bool WriteResults(cairn::TDateTime Date, const TSpecialMealResults& Results);
  // Asks first.
  bool DeleteDate(int32_t RecordID);

 private:
  TDataModule1& FModule;
};

// The copy list's post errors by engine code: a listed date is refused, locks are retried on
// Yes, a changed row is refreshed and retried, anything else is reported.
void CopyListPostError(TPromptService& Prompt, cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                       cairn::TDataAction& Action);

// The copy dialog's list of destination dates (MemTableDestinationDates).
class TCopySpecialMealsRules {
 public:
  explicit TCopySpecialMealsRules(TDataModule1& Module);
  ~TCopySpecialMealsRules();

  // Dates before 1 January 1900 (an empty date) start at today.
  void SetVariables(cairn::TDateTime OriginalDate);
  cairn::TDateTime dOriginalDate = 0;
  std::string Caption() const;

  // Creates the list when missing, opened empty in date order.
  void Open();
  // Closes and drops the list.
  void Close();
  // A date already listed is refused with its message and dropped (false).
  bool AddDate(cairn::TDateTime Date);
  struct TDestination {
    cairn::TDateTime Date;
    bool DeletionCandidate;
  };
  std::vector<TDestination> Dates();
  void SetDeletionCandidate(cairn::TDateTime Date, bool Ticked);
  bool AnyTicked();
  void DeleteChecked();
  // "Copy To Selected Dates" is enabled while the list has rows and none is ticked.
  bool CopyEnabled();
  // Asks, then inserts the results for each date (ticked ones only when confirmed, existing
  // ones skipped with a warning); returns the number of rows inserted. A failure keeps the rows
  // inserted before it.
  int CopyToSelectedDates(const TSpecialMealResults& Results);

  cairn::TCairnTable& Table() { return *FTable; }

 private:
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnTable> FTable;
};

}  // namespace bv

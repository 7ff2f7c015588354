#pragma once
// The client tabs' small rules: the fixed pick lists and the configured ones, the masks by
// postal format, the delivery-service selector, the funding page layout, the weekday boxes, the
// delivery window's start and end, the two calculators, the reversal of funded days, the delivery
// weeks captions, the combo histories, and what a tab change settles, closes and opens.

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TDataSet;
}

namespace bv {

class TDataModule1;
class TIniFile;
class TPromptService;

// ---- Pick lists: each item a caption, a TAB and the stored code.
struct TFixedPickList {
  const char* Control;
  std::vector<std::string> Items;
};
const std::vector<TFixedPickList>& FixedPickLists();
// The honorary suggestions of the free-text title combo.
const std::vector<std::string>& HonoraryChoices();
std::vector<std::string> IncomeCategoryItems(std::string_view Setting);
// The run-time lists' fixed tails and head.
constexpr const char* AllServicesItem = "All Services\t0";
const std::vector<std::string>& FundingItemTail();
const std::vector<std::string>& PledgeItemTail();
std::string FundingSourceItem(std::string_view FundSrce, std::string_view FundCD);
// The lines of a configuration memo (CR LF or LF); a final empty line is not a line.
std::vector<std::string> MemoLines(std::string_view Memo);
constexpr const char* NoPreferenceItem = "No Pref.";

// ---- Masks and captions by Config.POSTAL_FORMAT; other values change nothing.
struct TPostalLayout {
  std::string CityStateZipCaption;
  bool ZipLookup = false;  // the ZIP look-up instead of the postal edit
  std::string PostalMask;
  std::string PhoneMask;
  std::string IdentityMask;
};
std::optional<TPostalLayout> PostalLayout(std::string_view PostalFormat);
// Feet, an apostrophe, an optional blank, then optionally 0 to 11 inches and an inch sign.
extern const char* const HeightMask;

// ---- The delivery-service selector: radio buttons for up to ten services.
constexpr int MaxServiceRadioButtons = 10;
std::string ServiceRadioCaption(std::string_view Description);

// ---- Funding page layout by Config.FUNDING_CONFIGURATION.
struct TFundingLayout {
  int Page = 0;
  bool FundingTab = true;
  bool PledgesTab = true;
};
std::optional<TFundingLayout> FundingLayout(std::string_view Setting);

// ---- Weekday boxes, Monday first: enabled on the agency's days for a client with a code.
std::array<bool, 7> DeliveryDaysEnabled(const std::array<bool, 7>& AgencyDays, bool HasClientCode);

// ---- The delivery window: both lists "No Pref." then the configured times. The index the
// other list's choice is set to, or none.
std::optional<int> WindowEndForStart(int StartIndex, int EndIndex, int Count);
std::optional<int> WindowStartForEnd(int StartIndex, int EndIndex);

// ---- Ideal weight from a height as typed through the mask.
int InchesOverFiveFeet(std::string_view Height);
std::optional<int32_t> IdealWeight(std::string_view Height, std::string_view Sex);

// ---- Poverty percentage from the stored monthly income (whole units) and household size.
struct TPovertyInputs {
  int64_t YearlyIncome = 0;
  int32_t HouseholdSize = 0;
};
TPovertyInputs PovertyInputs(double IncomeMonth, int32_t HouseholdSize);
// The warning when the inputs cannot give a level, else empty.
std::string PovertyInputsWarning(const TPovertyInputs& Inputs);
extern const char* const NoGuidelineWarning;
// 12 x income / guideline x 100 in single precision, rounded halves to even.
int32_t PovertyPercentage(int64_t YearlyIncome, double Guideline);

// ---- Funding uses: invert Monday to Friday, Saturday and Sunday, or all seven.
enum class TFundedDays { Weekdays, Weekends, All };
void ReverseFundedDays(cairn::TDataSet& FundUse, TFundedDays Days);

// ---- The delivery-weeks calendar's caption by schedule code; none leaves the design caption.
std::optional<std::string> DeliveryWeeksCaption(std::string_view ScheduleCode);

// ---- Combo histories, kept in the data directory's shared Brondevalle.ini.
// Limit 0 keeps every entry; a value already present moves to the front.
std::vector<std::string> AddHistoryItem(std::vector<std::string> History, std::string_view Value,
                                        size_t Limit);
constexpr size_t InsuranceHistoryLimit = 25;
// The notes category filter's history.
inline constexpr std::string_view CategoryFilterSection = "wwDBComboBoxCategoryFilter";
constexpr size_t CategoryFilterHistoryLimit = 50;
std::vector<std::string> LoadComboHistory(const TIniFile& File, std::string_view Combo);
void SaveComboHistory(TIniFile& File, std::string_view Combo,
                      const std::vector<std::string>& History);
std::string IniWriteError(std::string_view DataDirectory);

// ---- Tab change
struct TPendingDetail {
  const char* DataSet;
  const char* Question;
  bool Close;
  std::vector<const char*> AlsoClosed;
};
// The client's detail datasets a tab change settles, in order.
const std::vector<TPendingDetail>& TabChangeDetails();
// Settles every pending edit in that order (Yes posts, No cancels) and closes those marked.
void SettleDetailsOnTabChange(TDataModule1& Module, TPromptService& Prompt);
// The datasets the page opens, in order (the map page opens none).
const std::vector<const char*>& PageDatasets(int Page);
void OpenPageDatasets(TDataModule1& Module, int Page);

}  // namespace bv

namespace bv {

// ---- Command availability of the client tabs: the "add" commands need a current client, the
// others a current row of their query.
struct TEnablingCommand {
  const char* Name;
  const char* Caption;
  const char* Query;  // empty: an "add" command
};
struct TEnablingRoutine {
  const char* Routine;
  int Page;
  std::vector<TEnablingCommand> Commands;
};
const std::vector<TEnablingRoutine>& EnablingRoutines();
const TEnablingRoutine& EnablingRoutine(std::string_view Routine);
// Command name -> enabled, by whether the clients table and each query have a current row.
std::vector<std::pair<std::string, bool>> EnablingStates(const TEnablingRoutine& Routine, bool ClientRow,
                                                         const std::function<bool(const char*)>& QueryRow);

}  // namespace bv

namespace bv {

// ---- The funding tab's item rates: going to the resulting rates settles the client-specific
// rate being entered (a blank new one is dropped, any other saved).
void SettleClientRateForResultingRates(cairn::TDataSet& ClientRates);
// Client-specific rows ("E") of the resulting rates are drawn white on this grey.
constexpr uint32_t ClientSpecificRateGrey = 10789024;  // red 160, green 160, blue 164
bool ClientSpecificRate(std::string_view Reason);

}  // namespace bv

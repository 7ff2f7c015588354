#pragma once
// The organisation's billing settings (the one row of Company) and the two-digit years staff
// type in the billing windows.
//
// Years are shown in full (2024) and typed as their last two digits: 50 to 99 stand for 1950 to
// 1999, 0 to 49 for 2000 to 2049, and an empty text empties the year. A number outside 0 to 99
// is refused with the field's own text followed by CR and "Enter year as 2 digits"; a text that
// is no number with the platform's integer conversion message. Invoice entry, payments and the
// receivables reports read their years the same way, each with its own refusal text.
//
//   BindTwoDigitYear(*Company.FieldByName("FiscalYear"), "Current Fiscal Year invalid...");
//   Field.SetText("24");   // stores 2024; Field.Text() is "24", DisplayText() "2024"
//
// The organisation row: a missing row is made with the first settings (number 1, this year as
// fiscal year, invoice style 0, one copy, version "2.55"); every showing of the setup window
// copies the organisation's name, address and phone from the core configuration into it, where
// they are kept. Before the row is saved its name must be there and its fiscal year lie within
// 1989 to 2050; the ledger periods take 1 to 12.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TDataSet;
class TField;
}  // namespace cairn

namespace bv {

struct TBillingListMember;

inline constexpr std::string_view EnterYearAs2DigitsText = "Enter year as 2 digits";
inline constexpr std::string_view FiscalYearRangeText = "Fiscal Year must be between 1989 and 2050";
inline constexpr std::string_view CompanyNameRequiredText =
    "Field 'Company Name' must have a value";

// Invalid + CR + "Enter year as 2 digits".
std::string TwoDigitYearRefusal(std::string_view Invalid);
// The year a two-digit entry stands for (blanks around it ignored; nullopt for an empty text).
// Raises EConvertError: the platform's integer conversion message for a text that is no number,
// TwoDigitYearRefusal(Invalid) for a number outside 0 to 99 (a field refusal the controls show
// at their edit).
std::optional<int32_t> YearFromTwoDigits(std::string_view Text, std::string_view Invalid);
// The third and fourth characters of the year's text ("" for none, the whole text of a shorter
// one).
std::string TwoDigitsOfYear(std::optional<int32_t> Year);
// Makes the field's edit text the two digits and its written text a two-digit entry; its shown
// text stays the full year.
void BindTwoDigitYear(cairn::TField& Field, std::string Invalid);

// The organisation row as an edit-window member: "Your Organization", its name required.
const TBillingListMember& CompanyMember();

// The six years of the organisation row with their refusal texts and display labels.
struct TCompanyYear {
  std::string Field;
  std::string Invalid;  // "Current Fiscal Year invalid..."
  std::string Label;    // "Default Period (year)"
};
const std::vector<TCompanyYear>& CompanyYears();

// The field settings of the window's own table on Company (after it opened): the required
// fields, the periods' range 1 to 12, the display labels and the two-digit years.
void BindCompanyFields(cairn::TDataSet& Company);
// Gives an empty table its row (when it is not inserting one already) and copies the core
// configuration's organisation name, first address lines and phone into the row, posted.
void PrepareCompanyRow(cairn::TDataSet& Company, const cairn::TDataSet& Config,
                       int32_t CurrentYear);
// The checks before the row is saved, in order: the name ("CompanyName"), the fiscal year
// ("FiscalYear"); raises EBillingFieldRefused.
void CheckCompanyRow(const cairn::TDataSet& Company);

}  // namespace bv

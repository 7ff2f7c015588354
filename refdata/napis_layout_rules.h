#pragma once
// The layout of the NAPIS entry form, which has none of its own: one labelled control for each
// visible field of the NAPIS query, its kind from the field's control type (characters 6 to 10
// of its name), its page from the field's tag, one row after another on each page. The agency's
// drop-down choices of a field come from CUSTOM_LOOKUP_CHOICES.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cairn {
class TDataSet;
class TField;
}  // namespace cairn

namespace bv {

class TDataModule1;

enum TNAPISControlKind : uint8_t {
  nkNone,      // not shown
  nkComboBox,  // drop-down of the agency's choices, the code stored
  nkEdit,      // text and numbers
  nkCurrency,  // a currency edit with two decimal places
  nkMemo,      // three rows of its page
  nkDate,      // a calendar date
  nkCheckBox,  // "Y" checked, "N" not
};

// The places of the tags: 0 the header above the pages, 1 to 6 the pages, 7 the footer.
inline constexpr int NAPISPlaceCount = 8;
const std::vector<std::string>& NAPISPageCaptions();  // "&Demographics" .. "&Other Factors"

struct TNAPISControlPlan {
  std::string FieldName;
  TNAPISControlKind Kind = nkNone;
  std::string Name;  // the name prefix of the kind and the field name
  int Place = -1;    // 0 to 7; -1 placed nowhere (made and bound, not shown)
  int Row = 0;       // 1 for the first row of the place
  int Left = 200;
  int Top = 0;  // RowHeight x Row
  int Width = 0;
  int Height = 0;  // 0: the control's own
  std::string Caption;
};

// 24 pixels at 96 dots per inch, scaled to the monitor and rounded.
int NAPISRowHeight(double DotsPerInch);
// The control type of a NAPIS field: "DATE_" for CREATE_DATE, "COMBO" for CASE_MANAGER, else
// characters 6 to 10 of its name (upper case).
std::string NAPISControlType(std::string_view FieldName);
TNAPISControlKind NAPISControlKind(std::string_view FieldName);
// The field's display label when it differs from its name; otherwise the name from its 12th
// character on, with underscores as blanks.
std::string NAPISFieldCaption(const cairn::TField& Field);
// The plan of the visible fields in field order; Tags: the page of each field by upper-case
// name (the stored visible-fields setting), 0 when missing; CASE_MANAGER always on the header.
std::vector<TNAPISControlPlan> PlanNAPISLayout(const cairn::TDataSet& NAPIS,
                                               const std::map<std::string, int32_t>& Tags,
                                               int RowHeight);

inline constexpr std::string_view NAPISChoicesSQL =
    " Select Field_Code, Field_Choice from Custom_Lookup_Choices where Dialogue = 'NAPIS' and "
    "Field_Name = :Field_Name order by Field_Choice ";
// The agency's choices of a field: (choice shown, code stored), by choice.
std::vector<std::pair<std::string, std::string>> NAPISChoices(TDataModule1& Module,
                                                              std::string_view FieldName);

inline constexpr std::string_view NAPISReportTemplate = "NSI_ADL_Report.rtm";

}  // namespace bv

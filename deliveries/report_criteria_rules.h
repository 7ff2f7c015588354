#pragma once
// The rules behind the small criteria dialogs of the reports: the label limitation codes, the
// diet lists and their bit masks, the selected-diet titles, and the dates a date-range dialog
// restores from its settings.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

// The label selection dialog's limitations: the captions in list order, and the code of an
// index (" " for index 0; "" outside the list).
const std::vector<std::string>& LabelLimitCaptions();
std::string LabelLimitCode(int Index);
inline constexpr int SelectedDietsLimit = 3;  // "Diet restrictions selected below"
const std::vector<std::string>& LabelSortOrders();
const std::vector<std::string>& DeliveryDietSortOrders();

// One line per row of the Diets table in its order, "DIET_DESC - DIET_CODE"; the table is
// opened when closed and left on its first row, also after a failure (which is passed on).
std::vector<std::string> DietListLines(TDataModule1& Module);
// The diet bit mask of the checked lines: line i sets bit (i mod 32).
int32_t DietMaskOf(const std::vector<bool>& Checked);
// A diet line's description as the titles use it: the text up to and including the blank
// before " - " (the whole line when there is none).
std::string DietDescriptionOfLine(std::string_view Line);
inline constexpr std::string_view AnyOfTitlePrefix = "One or more of: ";
// The title of a selected-diets report: with "match any" and more than one diet, "One or more
// of: " before the descriptions.
std::string SelectedDietsTitle(bool MatchAny, int32_t SelectedCount, const std::string& DietDesc);

// A date the settings keep as a short date of the workstation's locale: Today when missing, not
// a date, or before 1 January 1900.
cairn::TDateTime StoredDateOr(std::string_view Text, cairn::TDateTime Today);
// A list index the settings keep as decimal text: 0 for anything that is not a number.
int StoredIndex(std::string_view Text);

// The data directory's file of that name ("Brondevalle.ini" holds the report options).
std::string DataDirectoryFile(const TDataModule1& Module, std::string_view Name);

}  // namespace bv

/*
 * Supplies the fixed choice lists of the report dialogs and turns their positions, ticks and
 * stored texts into codes, masks, titles and dates. The functions keep no state between calls
 * apart from constant lists built on first use. Positions carry meaning: a label limit's code
 * follows from its place in the captions, and a diet's mask bit from its place among the lines.
 * Stored text that cannot be read falls back to a default instead of raising an error.
 */
#include "deliveries/report_criteria_rules.h"

#include <algorithm>
#include <charconv>

#include "app/data_module1.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/scope_exit.h"

namespace bv {

const std::vector<std::string>& LabelLimitCaptions() {
  static const std::vector<std::string> Captions = {
      "No limit - Print ALL labels",
      "Any Special Meal",
      "Any diet restriction",
      "Diet restrictions selected below",
      "Items other than the default",
      "Special Meal 1",
      "Not Special Meal 1",
      "Any diet restriction other than Special Meal 1",
      "Special Meal 2",
      "Not Special Meal 2",
      "Any diet restriction other than Special Meal 2",
      "Special Meal 3",
      "Not Special Meal 3",
      "Any diet restriction other than Special Meal 3",
  };
  return Captions;
}

std::string LabelLimitCode(int Index) {
  static constexpr const char* First[] = {" ", "A", "D", "S", "I"};
  if (Index >= 0 && Index < 5) return First[Index];
  // From index 5 the code is the index less 4, so 5 gives "1" and the last caption, 13, gives "9";
  // inserting a caption shifts the codes after it.
  if (Index >= 5 && Index < int(LabelLimitCaptions().size())) return std::to_string(Index - 4);
  return {};
}

const std::vector<std::string>& LabelSortOrders() {
  static const std::vector<std::string> Orders = {"Route / Stop",           "Client ID",
                                                  "Last Name / First Name", "Diet / Client ID",
                                                  "Diet / Last Name",       "Diet / Route / Stop"};
  return Orders;
}

const std::vector<std::string>& DeliveryDietSortOrders() {
  static const std::vector<std::string> Orders = {"Route / Stop", "Last Name, First Name",
                                                  "Client ID", "Diet Description"};
  return Orders;
}

std::vector<std::string> DietListLines(TDataModule1& Module) {
  cairn::TCairnTable& Diets = Module.Table("TableDietTypes");
  if (!Diets.Active()) Module.OpenTable(Diets, false);
  // Declared after the opening, so the rewind also runs when reading a row throws, but not when
  // the opening itself fails.
  cairn::TScopeExit First([&] {
    if (Diets.Active()) Diets.First();
  });
  std::vector<std::string> Lines;
  for (Diets.First(); !Diets.Eof(); Diets.Next())
    Lines.push_back(Diets.FieldByName("DIET_DESC")->AsString() + " - " +
                    Diets.FieldByName("DIET_CODE")->AsString());
  return Lines;
}

int32_t DietMaskOf(const std::vector<bool>& Checked) {
  uint32_t Mask = 0;
  for (size_t I = 0; I < Checked.size(); ++I)
    if (Checked[I]) Mask |= uint32_t(1) << (I % 32);
  return int32_t(Mask);
}

std::string DietDescriptionOfLine(std::string_view Line) {
  // The first " - " decides: "Diabetic - DB" gives "Diabetic " with its trailing blank.
  const size_t Dash = Line.find(" - ");
  return std::string(Dash == std::string_view::npos ? Line : Line.substr(0, Dash + 1));
}

std::string SelectedDietsTitle(bool MatchAny, int32_t SelectedCount, const std::string& DietDesc) {
  return MatchAny && SelectedCount > 1 ? std::string(AnyOfTitlePrefix) + DietDesc : DietDesc;
}

cairn::TDateTime StoredDateOr(std::string_view Text, cairn::TDateTime Today) {
  cairn::TDateTime Date = 0;
  if (Text.empty() || !cairn::TryStrToDate(Text, Date)) return Today;
  return Date < cairn::EncodeDate(1900, 1, 1) ? Today : Date;
}

int StoredIndex(std::string_view Text) {
  int Value = 0;
  // The whole text must be a number: "12" gives 12, while "12x", " 12" and a value too large for
  // int give 0. A minus sign is accepted, so the result can be negative.
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc() && End == Text.data() + Text.size() ? Value : 0;
}

std::string DataDirectoryFile(const TDataModule1& Module, std::string_view Name) {
  std::string Path = Module.CairnDatabase1.Directory();
  std::replace(Path.begin(), Path.end(), '\\', '/');
  // An empty directory gets no slash, which leaves the bare name as a relative path.
  if (!Path.empty() && Path.back() != '/') Path += '/';
  return Path + std::string(Name);
}

}  // namespace bv

/*
 * Holds the plain decisions behind the mapping options: captions by index, which controls an
 * option leaves usable, and the settings' trip to and from the ini file. The functions keep no
 * state beyond constant caption lists, so they can be called in any order. Option and label
 * numbers are list positions, and these positions are also what the ini file stores, so reordering
 * a list changes the meaning of saved settings.
 */
#include "routing/mapping_options.h"

#include <charconv>

#include "app/ini_file.h"

namespace bv {

namespace {

// The whole text must be a number in int range: "12" gives 12, while "", "12x", " 12" and an
// overflowing value give 0.
int NumberOr0(const std::string& Text) {
  int Value = 0;
  const char* End = Text.data() + Text.size();
  const auto [At, Error] = std::from_chars(Text.data(), End, Value);
  return Error == std::errc() && At == End ? Value : 0;
}

const char* CheckText(bool Checked) {
  return Checked ? "Checked" : "Unchecked";
}

}  // namespace

// MappingOptionState tests these positions. The deliveries captions stand in a different order, so
// an option number from one list does not fit the other.
const std::vector<std::string>& MappingOptionCaptions() {
  static const std::vector<std::string> Captions = {"Integrate with Google Maps",
                                                    "Integrate with Maptitude",
                                                    "Integrate with WorkWave", "Export to a file"};
  return Captions;
}

// Each caption describes the entry at the same position in LabelLines in mapping_data.cpp; change
// both together.
const std::vector<std::string>& PushpinLabelCaptions() {
  static const std::vector<std::string> Captions = {
      "John S : First Name Surname Initial",
      "John Smith : First Name Surname",
      "John S / 1011.0 : First Name Surname Initial / Client ID",
      "Smith, J : Surname, First Name Initial",
      "Smith, John : Surname, First Name",
      "Smith, J / 1011.0 : Last Name, First Initial / Client ID",
      "1011.0 / John S : Client ID / First Name Surname Initial",
      "1011.0 / Smith, J : Client ID / Last Name, First Initial",
      "1011.0 : Client ID only"};
  return Captions;
}

// The match is exact and case-sensitive. An empty State caption means the format has none, which
// differs from no result at all.
std::optional<TPostalCaptions> PostalCaptionsFor(std::string_view PostalFormat) {
  if (PostalFormat == "USA") return TPostalCaptions{"City:", "State:", "ZIP:"};
  if (PostalFormat == "CAN") return TPostalCaptions{"City:", "Province:", "Postal:"};
  if (PostalFormat == "UK") return TPostalCaptions{"Town:", "", "Postal:"};
  if (PostalFormat == "OTH") return TPostalCaptions{"City:", "", "Postal:"};
  return std::nullopt;
}

bool LabelAllowsOptimize(int LabelIndex) {
  return LabelIndex == 2 || (LabelIndex >= 5 && LabelIndex <= 8);
}

// Option 3 without a file name shows the file group but keeps OK off. An option outside the list,
// such as -1, shows neither group, keeps OK off and counts as not implemented.
TMappingOptionState MappingOptionState(int Option, bool HasFileName) {
  TMappingOptionState S;
  S.FileGroupCaption = Option == 3 ? "Export File Name" : "Optimize Route";
  S.FileShown = Option == 3;
  S.OptimizeShown = Option >= 0 && Option <= 2;
  S.OptimizeEnabled = Option == 0 || Option == 1;
  S.OKEnabled = (Option >= 0 && Option <= 2) || (Option == 3 && HasFileName);
  // Only Google and the export lead anywhere.
  if (Option == 1 || Option == 2) S.OKEnabled = false;
  S.NotImplemented = Option != 0 && Option != 3;
  return S;
}

// Only the exact word "Checked" reads as true. With no entry stored, the starting location is
// included and the ending one is not.
TMappingOptionsSettings ReadMappingOptionsSettings(const TIniFile& Ini) {
  const auto Read = [&Ini](const char* Key, const char* Default) {
    return Ini.ReadString(MappingOptionsSection, Key, Default);
  };
  TMappingOptionsSettings S;
  S.Action = NumberOr0(Read("Action", "0"));
  S.FileName = Read("FileName", "");
  S.OptimizeAndRetrieve = Read("OptimizeAndRetrieve", "Unchecked") == "Checked";
  S.LabelOptions = NumberOr0(Read("LabelOptions", "0"));
  S.DistCenters = NumberOr0(Read("DistCenters", "0"));
  S.IncludeStartingLocation = Read("IncludeStartingLocation", "Checked") == "Checked";
  S.IncludeEndingLocation = Read("IncludeEndingLocation", "Unchecked") == "Checked";
  return S;
}

// Keys and the two check words must stay the same as those ReadMappingOptionsSettings looks for.
void WriteMappingOptionsSettings(TIniFile& Ini, const TMappingOptionsSettings& S) {
  Ini.WriteString(MappingOptionsSection, "Action", std::to_string(S.Action));
  Ini.WriteString(MappingOptionsSection, "FileName", S.FileName);
  Ini.WriteString(MappingOptionsSection, "OptimizeAndRetrieve", CheckText(S.OptimizeAndRetrieve));
  Ini.WriteString(MappingOptionsSection, "LabelOptions", std::to_string(S.LabelOptions));
  Ini.WriteString(MappingOptionsSection, "DistCenters", std::to_string(S.DistCenters));
  Ini.WriteString(MappingOptionsSection, "IncludeStartingLocation",
                  CheckText(S.IncludeStartingLocation));
  Ini.WriteString(MappingOptionsSection, "IncludeEndingLocation",
                  CheckText(S.IncludeEndingLocation));
}

}  // namespace bv

#pragma once
// The rules of the stop-ordering window's "Mapping Options": the captions of the address labels
// by postal format, the settings kept in the data directory's "Brondevalle.ini", and which
// controls each mapping option and pushpin label leave usable.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class TIniFile;

inline constexpr const char* NotYetImplementedText = "That option is not yet implemented.";
inline constexpr const char* OrganizationAddressEntry = "Organization Address";
inline constexpr const char* MappingOptionsSection = "FormMappingOptionsForOrderRoutes";

const std::vector<std::string>& MappingOptionCaptions();
const std::vector<std::string>& PushpinLabelCaptions();

// City, state and ZIP captions for the postal format; none: keep the design captions.
struct TPostalCaptions {
  std::string City, State, ZIP;
};
std::optional<TPostalCaptions> PostalCaptionsFor(std::string_view PostalFormat);

// The labels that carry the Client ID allow optimising.
bool LabelAllowsOptimize(int LabelIndex);

// What a mapping option leaves usable.
struct TMappingOptionState {
  std::string FileGroupCaption;
  bool FileShown = false;
  bool OptimizeShown = false;
  bool OptimizeEnabled = false;
  bool OKEnabled = false;
  bool NotImplemented = false;
};
TMappingOptionState MappingOptionState(int Option, bool HasFileName);

struct TMappingOptionsSettings {
  int Action = 0;
  std::string FileName;
  bool OptimizeAndRetrieve = false;
  int LabelOptions = 0;
  int DistCenters = 0;
  bool IncludeStartingLocation = true;
  bool IncludeEndingLocation = false;
};
TMappingOptionsSettings ReadMappingOptionsSettings(const TIniFile& Ini);
void WriteMappingOptionsSettings(TIniFile& Ini, const TMappingOptionsSettings& Settings);

}  // namespace bv

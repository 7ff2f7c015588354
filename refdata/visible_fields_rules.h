#pragma once
// The visible fields of the evaluation datasets (the NAPIS screenings and the nutrition
// assessments): the setting is one text of the configuration row with a line per visible field
// in display order, "label TAB field name TAB tag", the tag being the page the field shows on.
// These rules build the dialog's two lists from a dataset, describe a field, edit one line,
// store the visible list and apply it to the dataset, and read the lines of "NAPISFields.txt".
//
// Field names of these datasets carry their control type as characters 6 to 10
// ("HEAD_DATE__Assessment_Date": "DATE_").

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TDataSet;
class TField;
}  // namespace cairn

namespace bv {

// The page names of the tags: the NAPIS query's eight ("Header" .. "Footer"), or the seven of any
// other dataset.
const std::vector<std::string>& FieldTagNames(bool NapisDataSet);

// "label TAB name TAB tag".
std::string FieldMetadataLine(std::string_view Label, std::string_view Name, std::string_view Tag);
// The text before the first TAB, right-trimmed (the whole line without one).
std::string MetadataLineLabel(std::string_view Line);
// The line's tag as a number; 0 when it is not one.
int32_t MetadataLineTag(std::string_view Line);
// The tags of a setting's lines by upper-case field name.
std::map<std::string, int32_t> FieldTagsOfSetting(std::string_view Setting);

// Characters 6 to 10 of a name ("" when shorter).
std::string ControlTypeOfName(std::string_view FieldName);
// How the metadata dialog names the control type: "Drop-Down List", "Calendar", "Checkbox",
// "Numeric Edit", "Text Edit", "Memo", or "".
std::string ControlTypeCaption(std::string_view FieldName);

// The information message of a field: its name, kind, size, label and tag, a line each.
std::string FieldInformationText(const cairn::TField& Field, std::string_view Tag);

struct TFieldLists {
  std::vector<std::string> Available;
  std::vector<std::string> Visible;
};
// The dataset's fields in their order, a line each (display label and name right-trimmed, the
// tag from Tags or 0): the visible ones in Visible, the others in Available.
TFieldLists FieldListsOf(const cairn::TDataSet& DataSet,
                         const std::map<std::string, int32_t>& Tags);

// The metadata dialog's result: the typed label (the derived one when empty), the name in upper
// case and the chosen tag index (0 when none).
std::string EditedMetadataLine(const cairn::TDataSet* DataSet, const cairn::TDataSet* NapisQuery,
                               std::string_view Line, std::string_view TypedLabel, int TagIndex);

// The stored setting of a visible list: its lines joined by CR LF, or a single blank for none.
std::string VisibleFieldsSetting(const std::vector<std::string>& Lines);
// The lines of a stored setting (CR LF or LF), a final line break making no empty last line.
std::vector<std::string> SettingLines(std::string_view Setting);

inline constexpr std::string_view VisibleFieldCountErrorText =
    "An error may have been encountered.\r\nThe correct number of fields may not have been made "
    "visible.";

struct TAppliedVisibleFields {
  int Visible = 0;
  int Identifiers = 0;  // lines naming an identifier field, kept hidden
  // The visible and identifier fields do not add up to the lines while some field shows.
  bool CountMismatch = false;
};
// Hides every field, then for each line at position i moves its field to position i and shows
// it with its derived label, unless the name holds "_ID" or is "RECORDID" (kept hidden and
// counted). A line without a name is passed over; a name the dataset lacks raises, leaving the
// fields in the state reached.
TAppliedVisibleFields ApplyVisibleFieldLines(cairn::TDataSet& DataSet,
                                             const std::vector<std::string>& Lines,
                                             const cairn::TDataSet* NapisQuery);

// The shipped field lines both restore commands read.
inline constexpr std::string_view NAPISFieldsFileName = "NAPISFields.txt";
// The lines of "NAPISFields.txt" in the data directory ("/" separators); raises "Cannot open file
// " + the quoted path + "." when it cannot be read.
std::vector<std::string> ReadNAPISFieldsFile(const std::string& DataDirectory);

}  // namespace bv

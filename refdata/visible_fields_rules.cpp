/*
 * Turns the visible-fields setting into lines and back, and carries it onto a dataset. Stored text
 * is split into lines, the lines yield tags by field name, and those tags are merged with the
 * dataset's own fields to fill the available and visible lists. An edited line is rebuilt in the
 * same three-part form, and the visible list is joined into text again for storage. Applying the
 * lines changes the order, visibility and labels of the dataset's fields. The functions share no
 * changing state, but they all depend on the same line layout.
 */
#include "refdata/visible_fields_rules.h"

#include <algorithm>
#include <charconv>
#include <fstream>

#include "app/text_routines.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

// Strips every trailing byte up to the blank, so tabs and carriage returns go too. The cast
// matters where char is signed: without it, bytes above 127 would compare as negative and accented
// endings would be cut off. The result is a view into the caller's text and must not outlive it.
std::string_view RightTrimmed(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

// Changes only the letters a to z, whatever the locale; other bytes pass through as they are.
std::string UpperName(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Result;
}

}  // namespace

const std::vector<std::string>& FieldTagNames(bool NapisDataSet) {
  // The position in the list is the tag number: "Header" is 0, "NSI (Tab 2)" is 2 and "Footer" is
  // 7 here but 6 in the other list. Reordering or inserting a name would change what the tags
  // already stored mean.
  static const std::vector<std::string> Napis = {
      "Header",       "Demographics (Tab 1)", "NSI (Tab 2)",   "ADL (Tab 3)",
      "IADL (Tab 4)", "Health (Tab 5)",       "Other (Tab 6)", "Footer"};
  static const std::vector<std::string> Other = {"Header",
                                                 "Subjective/Objective (Tab 1)",
                                                 "Patient History (Tab 2)",
                                                 "Test Results (Tab 3)",
                                                 "Summary/Recommendation (Tab 4)",
                                                 "Outcomes (Tab 5)",
                                                 "Footer"};
  return NapisDataSet ? Napis : Other;
}

// The parts are not escaped, so a label must not hold a TAB itself: MetadataLineLabel takes the
// text before the first one as the whole label.
std::string FieldMetadataLine(std::string_view Label, std::string_view Name, std::string_view Tag) {
  std::string Line(Label);
  Line += '\t';
  Line += Name;
  Line += '\t';
  Line += Tag;
  return Line;
}

std::string MetadataLineLabel(std::string_view Line) {
  const size_t Tab = Line.find('\t');
  return std::string(RightTrimmed(Tab == std::string_view::npos ? Line : Line.substr(0, Tab)));
}

int32_t MetadataLineTag(std::string_view Line) {
  const std::string Tag = GetTagFromMemoLine(Line);
  int32_t Value = 0;
  const auto [End, Error] = std::from_chars(Tag.data(), Tag.data() + Tag.size(), Value);
  // The number must fill the whole tag: "3" gives 3, while "3a", an empty tag or a value too large
  // for 32 bits gives 0, which is also the tag of the header page.
  return Error == std::errc() && End == Tag.data() + Tag.size() && !Tag.empty() ? Value : 0;
}

std::map<std::string, int32_t> FieldTagsOfSetting(std::string_view Setting) {
  std::map<std::string, int32_t> Tags;
  for (const std::string& Line : SettingLines(Setting)) {
    const std::string Name = GetFieldNameFromMemoLine(Line);
    // When a name occurs twice, emplace keeps the tag of the first line and ignores the later one.
    if (!Name.empty()) Tags.emplace(Name, MetadataLineTag(Line));
  }
  return Tags;
}

std::string ControlTypeOfName(std::string_view FieldName) {
  // The length check ensures five full characters, so a short name gives an empty type instead of
  // a partial one or an out-of-range error.
  if (FieldName.size() < 10) return {};
  return UpperName(FieldName.substr(5, 5));
}

std::string ControlTypeCaption(std::string_view FieldName) {
  const std::string Type = ControlTypeOfName(FieldName);
  if (Type == "COMBO") return "Drop-Down List";
  if (Type == "DATE_") return "Calendar";
  if (Type == "CHBOX") return "Checkbox";
  if (Type == "FLOAT" || Type == "CRNCY") return "Numeric Edit";
  if (Type == "STRNG") return "Text Edit";
  if (Type == "MEMO_") return "Memo";
  return {};
}

std::string FieldInformationText(const cairn::TField& Field, std::string_view Tag) {
  // Size stays empty for the undetermined and other kinds, so their line ends after "Field size:
  // ". Numbers show a fixed 10 rather than the field's own size, and only the character kinds ask
  // the field.
  std::string Kind, Size;
  switch (Field.DataType()) {
    case cairn::ftUnknown:
    case cairn::ftVariant:
      Kind = "Undetermined type";
      break;
    case cairn::ftString:
    case cairn::ftFixedChar:
    case cairn::ftWideString:
      Kind = "Character";
      Size = std::to_string(Field.Size());
      break;
    case cairn::ftSmallint:
    case cairn::ftInteger:
    case cairn::ftWord:
    case cairn::ftLargeint:
      Kind = "Integer Number";
      Size = "10";
      break;
    case cairn::ftBoolean:
      Kind = "True/False";
      Size = "  ";
      break;
    case cairn::ftFloat:
      Kind = "Decimal Number";
      Size = "10";
      break;
    case cairn::ftCurrency:
      Kind = "Currency";
      Size = "10";
      break;
    case cairn::ftDate:
      Kind = "Date";
      Size = "  ";
      break;
    case cairn::ftTime:
      Kind = "Time";
      Size = "  ";
      break;
    case cairn::ftDateTime:
      Kind = "Date/Time";
      Size = "  ";
      break;
    case cairn::ftAutoInc:
      Kind = "System-assigned Number";
      Size = "  ";
      break;
    case cairn::ftBlob:
    case cairn::ftMemo:
    case cairn::ftFmtMemo:
      Kind = "Memo";
      Size = "As Needed";
      break;
    default:
      Kind = "Other type";
      break;
  }
  return "Field Name: " + Field.FieldName() + "\r\nField type: " + Kind +
         "\r\nField size: " + Size + "\r\nDisplay label: " + Field.DisplayLabel() +
         "\r\nTag: " + std::string(Tag);
}

TFieldLists FieldListsOf(const cairn::TDataSet& DataSet,
                         const std::map<std::string, int32_t>& Tags) {
  TFieldLists Lists;
  for (int32_t I = 0; I < DataSet.Fields().Count(); ++I) {
    const cairn::TField& Field = *DataSet.Fields()[I];
    const std::string Name(RightTrimmed(Field.FieldName()));
    // The name is raised to upper case for the lookup only; the line keeps the spelling of the
    // dataset.
    const auto Tag = Tags.find(UpperName(Name));
    const std::string Line = FieldMetadataLine(RightTrimmed(Field.DisplayLabel()), Name,
                                               std::to_string(Tag == Tags.end() ? 0 : Tag->second));
    (Field.Visible() ? Lists.Visible : Lists.Available).push_back(Line);
  }
  return Lists;
}

std::string EditedMetadataLine(const cairn::TDataSet* DataSet, const cairn::TDataSet* NapisQuery,
                               std::string_view Line, std::string_view TypedLabel, int TagIndex) {
  const std::string Name = GetFieldNameFromMemoLine(Line);
  std::string Label(TypedLabel);
  if (Label.empty()) Label = GetFieldLabelFromMemoLine(DataSet, Line, NapisQuery);
  return FieldMetadataLine(Label, Name, std::to_string(TagIndex < 0 ? 0 : TagIndex));
}

std::string VisibleFieldsSetting(const std::vector<std::string>& Lines) {
  // Read back through SettingLines, this blank is one line holding one blank, not an empty list.
  if (Lines.empty()) return " ";
  std::string Text;
  for (size_t I = 0; I < Lines.size(); ++I) {
    if (I) Text += "\r\n";
    Text += Lines[I];
  }
  return Text;
}

// Empty lines in the middle are kept, because a line's index serves as its display position: "A",
// CR LF, CR LF, "B" gives "A", "" and "B". A final break puts Start at the end of the text, which
// stops the loop before another line is added.
std::vector<std::string> SettingLines(std::string_view Setting) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (Start < Setting.size()) {
    size_t End = Setting.find('\n', Start);
    if (End == std::string_view::npos) End = Setting.size();
    std::string_view Line = Setting.substr(Start, End - Start);
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    Lines.emplace_back(Line);
    Start = End + 1;
  }
  return Lines;
}

TAppliedVisibleFields ApplyVisibleFieldLines(cairn::TDataSet& DataSet,
                                             const std::vector<std::string>& Lines,
                                             const cairn::TDataSet* NapisQuery) {
  TAppliedVisibleFields Applied;
  // Everything is hidden first so that a field the lines do not name ends up hidden, whatever it
  // was before.
  for (int32_t I = 0; I < DataSet.Fields().Count(); ++I) DataSet.Fields()[I]->SetVisible(false);
  const int32_t Last = DataSet.Fields().Count() - 1;
  for (size_t I = 0; I < Lines.size(); ++I) {
    const std::string Name = GetFieldNameFromMemoLine(Lines[I]);
    if (Name.empty()) continue;
    cairn::TField& Field = *DataSet.FieldByName(Name);
    // Working from the front, each move takes its field from behind the places already filled:
    // with fields A, B, C and the lines C, A, the order becomes C, A, B and then stays so. Last
    // caps the position when there are more lines than fields. Skipped lines still use up their
    // index.
    Field.SetIndex(std::min(static_cast<int32_t>(I), Last));
    // The match is on "_ID" anywhere in the name, not just at its end. The field has already been
    // moved by now, so identifiers take their place in the order although they stay hidden.
    if (Name.find("_ID") != std::string::npos || Name == "RECORDID") {
      ++Applied.Identifiers;
      continue;
    }
    Field.SetVisible(true);
    Field.SetDisplayLabel(GetFieldLabelFromMemoLine(&DataSet, Lines[I], NapisQuery));
    ++Applied.Visible;
  }
  // Five lines with three shown fields, one identifier and one line without a name give 3 + 1
  // against 5, a mismatch. Lines that show nothing at all are not reported.
  Applied.CountMismatch = Applied.Visible > 0 &&
                          Applied.Visible + Applied.Identifiers != static_cast<int>(Lines.size());
  return Applied;
}

std::vector<std::string> ReadNAPISFieldsFile(const std::string& DataDirectory) {
  std::string Path = DataDirectory;
  if (!Path.empty() && Path.back() != '/') Path += '/';
  Path += NAPISFieldsFileName;
  // Binary mode leaves the line breaks as they are in the file; SettingLines then accepts either
  // kind.
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw cairn::Exception("Cannot open file \"" + Path + "\".");
  std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::vector<std::string> Lines = SettingLines(Text);
  // Blank lines at the end of the file are no fields.
  while (!Lines.empty() && RightTrimmed(Lines.back()).empty()) Lines.pop_back();
  return Lines;
}

}  // namespace bv

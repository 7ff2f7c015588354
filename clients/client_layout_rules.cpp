/*
 * Translates stored configuration values into what the main window shows or runs. ClientTabLayout
 * decodes a bit mask into tabs, ApplyVisibleFieldList plays a stored list of lines onto a
 * dataset's fields, and the remaining functions choose captions, grid columns, ini entries and
 * statements. Apart from that change to the dataset, results come back as values for the caller to
 * apply. Small text helpers for case, lines and numbers are shared among them.
 */
#include "clients/client_layout_rules.h"

#include <charconv>

#include "app/text_routines.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

// Changes ASCII letters only and keeps the length, so a position found in the upper-case copy is
// also valid in the original text. ExecuteOnPostSQL relies on that.
std::string LayoutUpper(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Result;
}

// Accepts LF or CR LF. A break at the end adds no further line, but blank lines in between are
// kept, because ApplyVisibleFieldList uses the line number as a field position.
std::vector<std::string> LayoutLines(std::string_view Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string_view::npos) End = Text.size();
    std::string Line(Text.substr(Start, End - Start));
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(std::move(Line));
    Start = End + 1;
  }
  return Lines;
}

// The entire text must be a number that fits: blanks, a plus sign, "12a" and an overflow all fail.
// Value may be changed even on failure, since "12a" stores 12 before it is refused, so a caller
// must not use it then.
bool LayoutWholeNumber(std::string_view Text, int32_t& Value) {
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc() && End == Text.data() + Text.size() && !Text.empty();
}

// A position past the end means the last place, which lets callers ask for more than the dataset
// has.
void LayoutMoveField(cairn::TDataSet& DataSet, cairn::TField& Field, int32_t Position) {
  const int32_t Last = DataSet.Fields().Count() - 1;
  Field.SetIndex(std::min(Position, Last));
}

}  // namespace

const std::array<const char*, ClientTabCount>& ClientTabCaptions() {
  static const std::array<const char*, ClientTabCount> Captions = {
      "Map",           "Health/Nutrition", "Suspensions",     "Delivery/Route",
      "Funding/Billing", "Service/Diet",   "Relationships",   "Status/Dates",
      "Biographic Info", "Notes",          "Case Management", "Client Services"};
  return Captions;
}

TTabLayout ClientTabLayout(std::optional<int32_t> VisibleTabs, std::optional<int32_t> DTab) {
  TTabLayout Layout;
  // Only the low 12 bits count, and bit 0 stands for page 11. No value, or none of these bits set,
  // shows every tab, so at least one page is always shown. For example, 9 has bits 0 and 3 set and
  // shows pages 11 and 8, captioned "&1 Client Services" and "&2 Biographic Info".
  const uint32_t Bits = static_cast<uint32_t>(VisibleTabs.value_or(0)) & 0xFFF;
  for (int Page = 0; Page < ClientTabCount; ++Page)
    Layout.Shown[Page] = Bits == 0 || (Bits & (1u << (11 - Page))) != 0;
  int Number = 0;
  // Numbers run from the last page down to the first. A hidden page keeps its plain caption and
  // uses up no number.
  for (int Page = ClientTabCount - 1; Page >= 0; --Page) {
    Layout.Captions[Page] = ClientTabCaptions()[Page];
    if (!Layout.Shown[Page]) continue;
    // The digit is the tab's accelerator: "&1" to "&9", then "1&0"; from 11 on a tab has none,
    // so no two tabs answer one key.
    const std::string Digits = std::to_string(++Number);
    const std::string Numbered = Number <= 9 ? "&" + Digits : Number == 10 ? "1&0" : Digits;
    Layout.Captions[Page] = (Numbered + " " + Layout.Captions[Page]).substr(0, 25);
  }
  // Zero means no preference, so DTab cannot select page 0. A hidden or out-of-range page is
  // ignored too, leaving Biographic Info or, when that is hidden, the highest page shown.
  const int32_t Wanted = DTab.value_or(0);
  if (Wanted > 0 && Wanted < ClientTabCount && Layout.Shown[Wanted]) {
    Layout.OpenPage = Wanted;
  } else if (!Layout.Shown[BiographicInfoPage]) {
    for (int Page = ClientTabCount - 1; Page >= 0; --Page)
      if (Layout.Shown[Page]) {
        Layout.OpenPage = Page;
        break;
      }
  }
  return Layout;
}

std::string VisibleFieldListSQL(std::string_view DataSetName) {
  return LayoutUpper(DataSetName).find("ASSESS") != std::string::npos
             ? "Select Assessment_Visible_Fields as Visible_Fields from Config"
             : "Select ADL_Visible_Fields as Visible_Fields from Config";
}

TFieldListResult ApplyVisibleFieldList(cairn::TDataSet& DataSet, std::string_view DataSetName,
                                       std::string_view List, const cairn::TDataSet* NapisQuery) {
  TFieldListResult Result;
  for (int32_t I = 0; I < DataSet.Fields().Count(); ++I) DataSet.Fields()[I]->SetVisible(false);
  const std::vector<std::string> Lines = LayoutLines(List);
  if (Lines.empty() || Lines[0].empty()) {
    for (const char* Name : {"SUMMARY", "PLAN", "NUTRITION_DIAGNOSIS", "ASSESSMENT_DATE"})
      for (int32_t I = 0; I < DataSet.Fields().Count(); ++I)
        if (DataSet.Fields()[I]->FieldName() == Name) DataSet.Fields()[I]->SetVisible(true);
    return Result;
  }
  for (size_t I = 0; I < Lines.size(); ++I) {
    const std::string Name = GetFieldNameFromMemoLine(Lines[I]);
    if (Name.empty()) continue;
    try {
      cairn::TField* Field = DataSet.FieldByName(Name);
      // The line number counts skipped lines as well, so a line without a field name still takes
      // up a position.
      const int32_t Position = static_cast<int32_t>(I);
      LayoutMoveField(DataSet, *Field, Position);
      // A name holding "_ID" is moved into place but stays hidden and gets no tag.
      if (Name.find("_ID") != std::string::npos) continue;
      if (Name == "CASE_MANAGER" || Name == "CREATE_DATE") {
        const bool Manager = Name == "CASE_MANAGER";
        Field->SetVisible(true);
        Field->SetDisplayLabel(Manager ? "Case Manager" : "Create Date");
        Result.Tags[Name] = 0;
        // These two go to the front, whichever line names them, and take a fixed label and tag 0
        // instead of what the line says.
        LayoutMoveField(DataSet, *Field, Manager ? 0 : 1);
        continue;
      }
      Field->SetVisible(true);
      Field->SetDisplayLabel(GetFieldLabelFromMemoLine(&DataSet, Lines[I], NapisQuery));
      int32_t Tag = 0;
      // Resets what a partly read number may have left behind, so a bad tag counts as 0.
      if (!LayoutWholeNumber(GetTagFromMemoLine(Lines[I]), Tag)) Tag = 0;
      Result.Tags[Name] = Tag;
      // Moves the field a second time, ten places further on and at most to the end: line index 2
      // goes to 12 among 30 fields, but to 7 among 8.
      LayoutMoveField(DataSet, *Field, Position + 10);
    } catch (const std::exception& Error) {
      Result.Errors.push_back(
          "An error was encountered while setting the visibility of\r\n" + Name + "\r\n" +
          (LayoutUpper(DataSetName).find("ASSESSMENTS") != std::string::npos
               ? "The Assessment Visible Fields list may have a bad field name in it."
               : "The NAPIS Visible Fields list may have a bad field name in it."));
      Result.Errors.emplace_back(Error.what());
      // The first failing line ends the work. Fields set up by earlier lines keep their
      // visibility, labels and positions.
      break;
    }
  }
  return Result;
}

std::vector<std::string> EvaluationGridColumns(std::string_view DataSetName) {
  if (DataSetName != "QueryNAPIS") return {};
  return {"HEAD_DATE__Assessment_Date\t15\tAssessment Date", "Case_Manager\t25\tCase Manager"};
}

std::string FirstServiceCaption(std::string_view Method) {
  return Method == "S" ? "First Meal/Counsel:" : "First Service Date:";
}

std::string ReportMenuCaption(int Number, std::string_view Label) {
  return Label.empty() ? "Report &" + std::to_string(Number) : std::string(Label);
}

bool HivAwareWidthGood(std::string_view Entry) {
  int32_t Width = 0;
  // Without a ";;" the whole entry is taken as the width, so "12" alone is good, while an empty
  // entry is not.
  return LayoutWholeNumber(Entry.substr(0, Entry.find(";;")), Width) && Width != 0;
}

std::optional<std::string> HivAwareEntry(std::string_view Entry, std::string_view ShortLabel) {
  const std::string Title = ShortLabel.empty() ? "Aware" : std::string(ShortLabel);
  if (Entry.find(Title) != std::string_view::npos) return std::nullopt;
  // Keeps a usable width and replaces the rest: "12;;Old;;F" with the label "New" becomes
  // "12;;New;;F", and an unusable width becomes 5.
  const std::string Width =
      HivAwareWidthGood(Entry) ? std::string(Entry.substr(0, Entry.find(";;"))) : "5";
  return Width + ";;" + Title + ";;F";
}

std::string ExecuteOnPostSQL(std::string_view Stored, int32_t StaffID) {
  std::string Result(Stored);
  const std::string Number = std::to_string(StaffID);
  // The upper-case copy is made anew on each pass because a replacement shifts the text after it.
  // 9 is the length of ":STAFF_ID", and the search resumes behind the inserted number.
  for (size_t At = 0; (At = LayoutUpper(Result).find(":STAFF_ID", At)) != std::string::npos;) {
    Result.replace(At, 9, Number);
    At += Number.size();
  }
  return Result;
}

}  // namespace bv

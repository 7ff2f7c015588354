/*
 * Supplies the client tabs with their fixed choices, layouts, captions and small calculations,
 * mostly as constant tables and functions that touch no dataset. Changing tabs is driven by
 * tables: one names the datasets to save and close, another those a page opens, and a third the
 * commands that depend on a row in them. Page numbers and query names have to agree across these
 * tables. The lists are built on first use and handed out by reference, so they stay valid for the
 * rest of the run.
 */
#include "clients/client_tab_rules.h"

#include <charconv>
#include <stdexcept>
#include <cmath>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "app/service_rules.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"

namespace bv {

namespace {

// Zero stands for anything that is not entirely a whole number: "11" gives 11, while "6a", an
// empty text and a value too large for int give 0. Callers cannot tell such a text from a real
// zero.
int TabRulesNumber(std::string_view Text) {
  int Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc() && End == Text.data() + Text.size() ? Value : 0;
}

}  // namespace

// Every item is the caption, a tab and the code. Captions can be reworded freely, but changing a
// code changes how stored rows read. The order is the display order and need not follow the codes,
// as in the HIV list, where 5 comes before 4.
const std::vector<TFixedPickList>& FixedPickLists() {
  static const std::vector<TFixedPickList> Lists = {
      {"wwDBComboStatus",
       {"Active\tA", "Inactive\tI", "Stopped\tS", "Wait Listed\tW", "Not Yet Started\tN"}},
      {"DBComboBoxGender",
       {"Male\tM", "Female\tF", "Transgender M to F\tT", "Transgender F to M\tS",
        "Refused to Report\tR", "Unknown\tU"}},
      {"wwDBComboBoxTransGender",
       {"Yes\tY", "No\tN", "Male to Femaile\tM", "Female to Male\tF",
        "Don't Understand Question\tU", "Don't Know\tD", "Refused to Answer\tR"}},
      {"wwDBComboBoxSexualOrientation",
       {"Straight\tST", "Gay\tGY", "Lesbian\tLE", "Bisexual\tBI", "Same-Gender Loving\tSG",
        "Same-Sex Loving\tSS", "Queer\tQR", "Questioning\tQU", "Pansexual\tPS", "Asexual\tAS",
        "Other\tOT", "Don't Know\tDK", "Doesn't Understand Question\tDU",
        "Refused to Answer\tRA", "Unknown\tUK"}},
      // "GrandSon's" keeps the code the list always gave it, that of "Son's": stored phones
      // read the same as before.
      {"wwDBComboBoxPhoneDesc",
       {"Primary\tP", "Home\tH", "Work\tW", "Cell/Mobile\tC", "Mother's\tM", "Father's\tF",
        "Sister's\tS", "Brother's\tB", "Daughter's\tD", "Son's\tN", "GrandSon's\tN",
        "GrandDaughter's\tE", "Grandparent's\tG", "Friend's\tR", "Other\tO", "No Phone\tX"}},
      {"wwDBComboBoxHIV",
       {"HIV+, not AIDS\t1", "HIV+, AIDS status unknown\t2", "CDC-defined AIDS\t3",
        "Pediatric AIDS\t5", "HIV Negative\t4", "Unknown\t9"}},
      {"wwDBComboBoxVetStatus",
       {"Veteran\tV", "Disabled Veteran\tD", "Not a Veteran\tN", "Spouse of a Veteran\tS",
        "Don't Know\t9", "Refused to Answer\tR"}},
      {"wwDBComboBoxEnglishProficiency",
       {"Very Well\t3", "Well\t2", "Not Well\t1", "Not At All\t0", "Don't Know\t9",
        "Refused to Answer\tR"}},
      {"wwDBComboBoxFrameSize", {"Small\tS", "Medium\tM", "Large\tL"}},
      {"wwDBComboBoxDeliveryType", {"Ongoing\tO", "Episodic\tE"}},
      {"wwDBComboBoxSchedule",
       {"Every Week\tA", "A Weeks\tO", "B Weeks\tE", "1st occurrence of day in month\t1",
        "2nd occurrence of day in month\t2", "3rd occurrence of day in month\t3",
        "4th occurrence of day in month\t4"}},
  };
  return Lists;
}

// Plain texts without a tab and code, unlike the lists above.
const std::vector<std::string>& HonoraryChoices() {
  static const std::vector<std::string> Choices = {"Mr.",  "Ms.",  "Mrs.",  "Miss",
                                                   "Dr.",  "Rev.", "Prof.", "Hon."};
  return Choices;
}

// "AB" gives two choices and "RA" nine; any other setting, an empty one included, falls back to
// the three levels.
std::vector<std::string> IncomeCategoryItems(std::string_view Setting) {
  if (Setting == "AB") return {"Below\tB", "Above\tA"};
  if (Setting == "RA") {
    std::vector<std::string> Ranges;
    // Builds "Range 1" with code 1 up to "Range 9" with code 9, so the codes stay one character
    // long.
    for (int I = 1; I <= 9; ++I) Ranges.push_back("Range " + std::to_string(I) + "\t" + std::to_string(I));
    return Ranges;
  }
  return {"Low\tL", "Medium\tM", "High\tH"};
}

// The codes and their order are the same as in PledgeItemTail; only the captions differ. A
// category added to one list belongs in the other too if the two are to stay in step.
const std::vector<std::string>& FundingItemTail() {
  static const std::vector<std::string> Tail = {
      "Breakfasts\tB", "Lunches\tL",       "Dinners\tD",
      "Snacks\tS",     "Other\tO",         "Medical Food\tMF",
      "Specialized Medical Food\tSM"};
  return Tail;
}

const std::vector<std::string>& PledgeItemTail() {
  static const std::vector<std::string> Tail = {
      "Breakfasts Category\tB", "Lunches Category\tL",      "Dinners Category\tD",
      "Snacks Category\tS",     "Other Category\tO",        "Medical Food Category\tMF",
      "Specialized Medical Food Category\tSM"};
  return Tail;
}

std::string FundingSourceItem(std::string_view FundSrce, std::string_view FundCD) {
  // The code appears twice, in the caption for the reader and after the tab as the item's value:
  // "City Fund" with "CF" gives "City Fund (CF)", a tab and "CF".
  return std::string(FundSrce) + " (" + std::string(FundCD) + ")\t" + std::string(FundCD);
}

// Splits at line feeds and drops the carriage return before each, so both styles of line end work.
// "a\r\n\r\nb" gives "a", an empty line and "b". A line end at the very end of the memo adds no
// empty line, and an empty memo gives no lines.
std::vector<std::string> MemoLines(std::string_view Memo) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (Start < Memo.size()) {
    size_t End = Memo.find('\n', Start);
    // The last line may have no line feed and then runs to the end of the memo. Start moves past
    // the size afterwards, which ends the loop.
    if (End == std::string_view::npos) End = Memo.size();
    std::string Line(Memo.substr(Start, End - Start));
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(std::move(Line));
    Start = End + 1;
  }
  return Lines;
}

// The digit for the feet and the apostrophe are required; the blank and the inches from 0 to 11
// with their quote are optional. InchesOverFiveFeet reads texts of this shape, so the two have to
// change together.
const char* const HeightMask = "#'[ ][{10,11,0,1,2,3,4,5,6,7,8,9}\"]";

// An unknown format gives none, which is not the same as "OTH": that one has a layout, but with
// its pictures left empty.
std::optional<TPostalLayout> PostalLayout(std::string_view PostalFormat) {
  static const char* const NorthAmericanPhone = "###-###-####[ x#][#][#][#][#]";
  if (PostalFormat == "USA") return TPostalLayout{"City/State/ZIP", true, "", NorthAmericanPhone, "###-##-####"};
  // Letters and digits alternate around the blank. The first letter has a narrower choice than the
  // other two, lacking W and Z.
  if (PostalFormat == "CAN")
    return TPostalLayout{
        "City/Prov/Postal", false,
        "{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,X,Y}#{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,W,X,Y,Z} "
        "#{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,W,X,Y,Z}#",
        NorthAmericanPhone, "###-###-###"};
  if (PostalFormat == "UK")
    return TPostalLayout{"Town/ /Postcode", false, "&[&][&][&][#][#][&][ #&&]",
                         "{##### ######,#### ### ####,### #### ####}[x#][#][#][#][#]", ""};
  if (PostalFormat == "OTH") return TPostalLayout{"City/State/ZIP", false, "", "", ""};
  return std::nullopt;
}

std::string ServiceRadioCaption(std::string_view Description) {
  // Counts bytes; a shorter description is kept whole.
  return std::string(Description.substr(0, 28));
}

std::optional<TFundingLayout> FundingLayout(std::string_view Setting) {
  if (Setting == "1") return TFundingLayout{0, true, true};
  if (Setting == "2") return TFundingLayout{0, true, false};
  if (Setting == "3") return TFundingLayout{1, true, true};
  if (Setting == "4") return TFundingLayout{1, false, true};
  // There is no default layout, so the caller has to deal with none for an empty or unknown
  // setting.
  return std::nullopt;
}

std::array<bool, 7> DeliveryDaysEnabled(const std::array<bool, 7>& AgencyDays, bool HasClientCode) {
  std::array<bool, 7> Enabled{};
  // A day needs both conditions, so without a client code all seven are off. The result keeps the
  // day order of AgencyDays.
  for (size_t Day = 0; Day < 7; ++Day) Enabled[Day] = AgencyDays[Day] && HasClientCode;
  return Enabled;
}

// Keeps a time window in order after its start was picked; both indexes count in the same list,
// and a negative one means nothing is picked. With 10 entries, start 4 and end 3 move the end to
// 5, while end 7 stands and gives none. Start 9 has no later entry, so the end becomes 9 as well.
std::optional<int> WindowEndForStart(int StartIndex, int EndIndex, int Count) {
  if (StartIndex < 0 || StartIndex < EndIndex) return std::nullopt;
  return StartIndex + 1 < Count ? StartIndex + 1 : StartIndex;
}

std::optional<int> WindowStartForEnd(int StartIndex, int EndIndex) {
  // These two ends give their own index as the start, whatever it was. An end of 0 therefore never
  // leads to a start of -1.
  if (EndIndex == 0 || EndIndex == 1) return EndIndex;
  // A start that is missing or not before the end moves to the entry just before it: start 5 with
  // end 3 becomes 2, while start 2 with end 5 stands.
  if (StartIndex < 0 || StartIndex >= EndIndex) return EndIndex - 1;
  return std::nullopt;
}

// For 5'10" the feet are 5 and the inches 10, which gives 10. For 6' 2" the blank is skipped and
// the result is 2 + 12 = 14. Without an apostrophe the whole text counts as feet, so "6" gives 12.
int InchesOverFiveFeet(std::string_view Height) {
  const size_t Apostrophe = Height.find('\'');
  const int Feet = TabRulesNumber(Height.substr(0, Apostrophe));
  int Inches = 0;
  if (Apostrophe != std::string_view::npos) {
    size_t From = Apostrophe + 1;
    // The length is tested before the character is read, because the text may end right after the
    // apostrophe.
    if (Height.find(' ') != std::string_view::npos && From < Height.size() && Height[From] == ' ')
      ++From;
    // Two characters are enough for 10 and 11. With a single digit the second one is the quote,
    // which the next line cuts off. Nothing after the apostrophe leaves an empty part, read as 0
    // inches.
    std::string_view Part = Height.substr(From, 2);
    Part = Part.substr(0, Part.find('"'));
    Inches = TabRulesNumber(Part);
  }
  // Below five feet the answer is 0, never negative, so IdealWeight does not go under its base
  // value.
  return Feet >= 5 ? Inches + 12 * (Feet - 5) : 0;
}

// At 5'10" a man gets 106 + 6 * 10 = 166 and a woman 100 + 5 * 10 = 150. An empty height or any
// other code for the sex gives none. A height that cannot be read counts as 0 inches over and
// gives the base of 106 or 100.
std::optional<int32_t> IdealWeight(std::string_view Height, std::string_view Sex) {
  if (Height.empty()) return std::nullopt;
  const int Over = InchesOverFiveFeet(Height);
  if (Sex == "M") return 106 + 6 * Over;
  if (Sex == "F") return 100 + 5 * Over;
  return std::nullopt;
}

// The month is cut to whole units before it is multiplied: 1000.99 gives 12000, not 12011. A
// monthly income under 1 therefore becomes 0, which PovertyInputsWarning reports as not entered.
TPovertyInputs PovertyInputs(double IncomeMonth, int32_t HouseholdSize) {
  // Whole units of the stored amount, whatever the locale shows.
  return {12 * static_cast<int64_t>(std::trunc(IncomeMonth)), HouseholdSize};
}

std::string PovertyInputsWarning(const TPovertyInputs& Inputs) {
  // An empty text means the calculation can go ahead.
  if (Inputs.YearlyIncome >= 1 && Inputs.HouseholdSize >= 1) return "";
  // Tested before the single cases; otherwise a zero income would hide that the household size is
  // missing too.
  if (Inputs.YearlyIncome == 0 && Inputs.HouseholdSize == 0)
    return "Not able to calculate a Poverty level. Both income and household size must be "
           "entered.";
  if (Inputs.YearlyIncome == 0) return "Not able to calculate a Poverty level. Income must be entered.";
  return "Not able to calculate a Poverty level. Household size must be entered.";
}

const char* const NoGuidelineWarning =
    "Not able to calculate a Poverty level. Perhaps no income for the household size entered?";

// An income of 12000 against a guideline of 15000 gives 80. A share of 62.5 becomes 62 and one of
// 63.5 becomes 64. The guideline must not be zero, since the quotient would then have no value
// that fits the result.
int32_t PovertyPercentage(int64_t YearlyIncome, double Guideline) {
  const float Share = static_cast<float>(YearlyIncome) / static_cast<float>(Guideline) * 100.0f;
  return static_cast<int32_t>(std::nearbyint(Share));  // the default rounding: halves to even
}

// Flips each chosen day on its own, so a mixed week stays mixed: Monday on and Tuesday off become
// Monday off and Tuesday on. Calling it twice restores the row. The row is left in edit state, and
// posting is up to the caller.
void ReverseFundedDays(cairn::TDataSet& FundUse, TFundedDays Days) {
  static const char* const Names[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                       "Friday", "Saturday", "Sunday"};
  if (FundUse.State() != cairn::dsEdit && FundUse.State() != cairn::dsInsert) FundUse.Edit();
  for (int Day = 0; Day < 7; ++Day) {
    // Relies on the order of Names, where 5 and 6 are Saturday and Sunday. The names are also the
    // field names, so they cannot be translated or reordered alone.
    const bool Weekend = Day >= 5;
    if (Days == TFundedDays::Weekdays && Weekend) continue;
    if (Days == TFundedDays::Weekends && !Weekend) continue;
    cairn::TField* Field = FundUse.FieldByName(Names[Day]);
    Field->SetAsBoolean(!Field->AsBoolean());
  }
}

// Takes the codes of the schedule pick list. Mind that "O" stands for the A weeks and "E" for the
// B weeks, while the code "A" means every week. An unknown code gives none.
std::optional<std::string> DeliveryWeeksCaption(std::string_view ScheduleCode) {
  if (ScheduleCode == "A") return "All Delivery Weeks";
  if (ScheduleCode == "O") return "\"A\" Delivery Weeks";
  if (ScheduleCode == "E") return "\"B\" Delivery Weeks";
  if (ScheduleCode == "1") return "First Week of the Month Deliveries";
  if (ScheduleCode == "2") return "Second Week of the Month Deliveries";
  if (ScheduleCode == "3") return "Third Week of the Month Deliveries";
  if (ScheduleCode == "4") return "Fourth Week of the Month Deliveries";
  return std::nullopt;
}

// Keeps the latest value in front. Adding "c" to b, a, c gives c, b, a; adding "d" to that with a
// limit of 3 gives d, c, b. A limit of 0 means no limit, and an empty value returns the list
// untouched, not even shortened.
std::vector<std::string> AddHistoryItem(std::vector<std::string> History, std::string_view Value,
                                        size_t Limit) {
  if (Value.empty()) return History;
  // Removed first, so a repeated value moves to the front instead of standing twice. The
  // comparison is exact, and values that differ in case are kept apart.
  std::erase(History, std::string(Value));
  History.insert(History.begin(), std::string(Value));
  if (Limit > 0 && History.size() > Limit) History.resize(Limit);
  return History;
}

std::vector<std::string> LoadComboHistory(const TIniFile& File, std::string_view Combo) {
  std::vector<std::string> History;
  // The keys are ignored: the order of the history is the order in which the section's values are
  // returned.
  for (const auto& [Key, Value] : File.ReadSectionValues(Combo)) History.push_back(Value);
  return History;
}

void SaveComboHistory(TIniFile& File, std::string_view Combo,
                      const std::vector<std::string>& History) {
  std::vector<std::pair<std::string, std::string>> Values;
  // Numbered from Item0, the first in the list, so a list from AddHistoryItem is written with its
  // newest value first.
  for (size_t I = 0; I < History.size(); ++I) Values.emplace_back("Item" + std::to_string(I), History[I]);
  File.WriteSection(Combo, Values);
}

std::string IniWriteError(std::string_view DataDirectory) {
  // The file's path as this platform writes paths.
  return "Error writing to the ini file:\r\n" + std::string(DataDirectory) + "/Brondevalle.ini";
}

// The order here is the order in which the questions come. Only the alternate address stays open
// after its question. The names at the end of an entry are datasets closed along with it, without
// a question of their own.
const std::vector<TPendingDetail>& TabChangeDetails() {
  static const std::vector<TPendingDetail> Details = {
      {"QueryAlternateAddressDisplay",
       "Save your changes to the alternate address before changing tabs?", false, {}},
      {"QueryDocs", "Save your changes to the Documents before changing tabs?", true, {}},
      {"QueryConditions", "Save your changes to the Conditions before changing tabs?", true, {}},
      {"QueryServiceApps", "Save your changes to the Application before changing tabs?", true, {}},
      {"QueryEpisodicDeliveries", "Save your changes to the Deliveries before changing tabs?", true, {}},
      {"QueryClientSpecificFundingRates",
       "Save your changes to the Funding Rates before changing tabs?", true,
       {"QueryServiceFundingRates", "QueryServiceDayRate"}},
      {"QueryFundUses", "Save your changes to the Funding Sources before changing tabs?", true, {}},
      {"QueryItemPledgeRates", "Save your changes to the Pledges before changing tabs?", true, {}},
      {"QueryAssessments", "Save your changes to the Assessments before changing tabs?", true, {}},
      {"QueryClientDiseases", "Save your changes to the Diseases before changing tabs?", true,
       {"QueryDiseaseLookup"}},
      {"QueryCounselingEvents", "Save your changes to the Counseling Events before changing tabs?",
       true, {}},
      {"QueryRelationships", "Save your changes to the Relationships before changing tabs?", true, {}},
      {"QuerySuspends", "Save your changes to the Suspension before changing tabs?", true, {}},
      {"QueryCaseManagement",
       "Save your changes to the Case Management entry before changing tabs?", true, {}},
      {"QueryNotes", "Save your changes to the Note before changing tabs?", true, {}},
  };
  return Details;
}

void SettleDetailsOnTabChange(TDataModule1& Module, TPromptService& Prompt) {
  for (const TPendingDetail& Detail : TabChangeDetails()) {
    cairn::TDataSet& DataSet = Module.DataSet(Detail.DataSet);
    // Has to come before Close, while an unsaved edit is still there to ask about.
    SavePendingOnClose(DataSet, Prompt, Detail.Question, pkConfirmation);
    if (!Detail.Close) continue;
    DataSet.Close();
    // Every dataset closed here is opened again by some page of PageDatasets. The reverse does not
    // hold: QueryColdBagCodes, QueryEthnicIdentities, QueryClientEthnicities, QueryNAPIS and
    // QueryCaseManagers are opened by pages but are not closed here.
    for (const char* Other : Detail.AlsoClosed) Module.DataSet(Other).Close();
  }
}

// The position in the list is the page number, so a page put in the middle shifts those after it,
// and the page numbers in EnablingRoutines must follow.
const std::vector<const char*>& PageDatasets(int Page) {
  static const std::vector<std::vector<const char*>> Pages = {
      /* 0 Map */ {},
      /* 1 Health/Nutrition */
      {"QueryCounselingEvents", "QueryAssessments", "QueryDiseaseLookup", "QueryClientDiseases"},
      /* 2 Suspensions */ {"QuerySuspends"},
      /* 3 Delivery/Route */ {"QueryEpisodicDeliveries"},
      /* 4 Funding/Billing */
      {"QueryFundUses", "QueryClientSpecificFundingRates", "QueryServiceFundingRates",
       "QueryServiceDayRate", "QueryItemPledgeRates"},
      /* 5 Service/Diet */ {"QueryColdBagCodes"},
      /* 6 Relationships */ {"QueryRelationships"},
      /* 7 Status/Dates */ {},
      /* 8 Biographic Info */ {"QueryEthnicIdentities", "QueryClientEthnicities"},
      /* 9 Notes */ {"QueryNotes"},
      /* 10 Case Management */ {"QueryCaseManagement", "QueryNAPIS"},
      /* 11 Client Services */ {"QueryCaseManagers", "QueryServiceApps", "QueryConditions", "QueryDocs"},
  };
  static const std::vector<const char*> None;
  // Any page outside 0 to 11 gets the empty list. It is static because the function returns a
  // reference.
  return Page >= 0 && Page < static_cast<int>(Pages.size()) ? Pages[Page] : None;
}

void OpenPageDatasets(TDataModule1& Module, int Page) {
  // Opens in the listed order; a page without datasets does nothing.
  for (const char* Name : PageDatasets(Page)) Module.OpenQuery(Module.Query(Name));
}

}  // namespace bv

namespace bv {

// Each entry has the routine's name, its page and its commands as component, caption and query. An
// empty query means that the command needs only a client, as the Add commands do; the others need
// a row in the query named. Those queries are among the ones PageDatasets opens for the same page,
// and a new command should keep to that.
const std::vector<TEnablingRoutine>& EnablingRoutines() {
  static const std::vector<TEnablingRoutine> Routines = {
      {"EnableDisableNotesActions", 9,
       {{"ActionAddNote", "&Add Note", ""},
        {"ActionEditNote", "&Edit Note", "QueryNotes"},
        {"ActionAttachFile", "A&ttach File", "QueryNotes"},
        {"ActionViewFile", "&View File", "QueryNotes"},
        {"ActionRemoveFile", "&Remove File", "QueryNotes"},
        {"ActionPrintNotes", "&Print All", "QueryNotes"}}},
      {"EnableDisableRelationshipActions", 6,
       {{"ButtonAddRelationship", "Add Relationship", ""},
        {"ButtonEditRelationship", "Edit Relationship", "QueryRelationships"},
        {"ButtonDeleteRelationship", "Delete Relationship", "QueryRelationships"}}},
      {"EnableDisableSuspensionActions", 2,
       {{"ButtonAddSuspension", "Add Suspension", ""},
        {"ButtonEditSuspension", "Edit Suspension", "QuerySuspends"},
        {"ButtonDeleteSuspension", "Delete Suspension", "QuerySuspends"}}},
      {"EnableDisableCaseManagementActions", 10,
       {{"ButtonAddCaseManagement", "Add Event", ""},
        {"ButtonEditCaseManagement", "Edit Event", "QueryCaseManagement"},
        {"ButtonDeleteCaseManagement", "Delete Event", "QueryCaseManagement"}}},
      {"EnableDisableNAPISActions", 10,
       {{"ButtonAddADL", "Add Evaluation", ""},
        {"ButtonEditADL", "Edit Evaluation", "QueryNAPIS"},
        {"ButtonDeleteADL", "Delete Evaluation", "QueryNAPIS"}}},
      {"EnableDisableDiseases", 1,
       {{"ButtonAddDisease", "Add Disease", ""}, {"ActionDeleteDisease", "Delete Disease", "QueryClientDiseases"}}},
      {"EnableDisableNutritionAssessments", 1,
       {{"ButtonAddAssessment", "Add Assessment", ""},
        {"ButtonEditAssessment", "Edit Assessment", "QueryAssessments"},
        {"ButtonDeleteAssessment", "Delete Assessment", "QueryAssessments"}}},
      {"EnableDisableNutritionCounselingEvents", 1,
       {{"ButtonAddConsultation", "Add Consultation", ""},
        {"ButtonEditConsultation", "Edit Consultation", "QueryCounselingEvents"},
        {"ButtonDeleteConsultation", "Delete Consultation", "QueryCounselingEvents"}}},
      {"EnableDisableFundingActions", 4,
       {{"ButtonAddFundUse", "Add Funding", ""},
        {"ButtonAddItemRate", "Add Item Rate", ""},
        {"ButtonDeleteFundUse", "Delete Funding", "QueryFundUses"},
        {"ButtonDeleteItemRate", "Delete Item Rate", "QueryClientSpecificFundingRates"}}},
  };
  return Routines;
}

const TEnablingRoutine& EnablingRoutine(std::string_view Routine) {
  for (const TEnablingRoutine& Entry : EnablingRoutines())
    if (Entry.Routine == Routine) return Entry;
  // An unknown name is a mistake in the calling code, so it throws instead of answering with an
  // empty routine. The match is exact, including case.
  throw std::out_of_range("no enabling routine " + std::string(Routine));
}

std::vector<std::pair<std::string, bool>> EnablingStates(const TEnablingRoutine& Routine, bool ClientRow,
                                                         const std::function<bool(const char*)>& QueryRow) {
  std::vector<std::pair<std::string, bool>> States;
  // Tests the first character of the query's name, so the name may be empty but not null. With a
  // client and no suspensions, Add Suspension is on and Edit and Delete are off. For a command
  // with a query only that query's row counts, not ClientRow.
  for (const TEnablingCommand& Command : Routine.Commands)
    States.emplace_back(Command.Name, *Command.Query ? QueryRow(Command.Query) : ClientRow);
  return States;
}

}  // namespace bv

namespace bv {

void SettleClientRateForResultingRates(cairn::TDataSet& ClientRates) {
  if (!ClientRates.Active()) return;
  // A new row with neither item nor amount was never filled in and is dropped instead of stored.
  // One of the two is enough to keep it: an amount of 5 without an item is posted below. A row
  // being edited is not dropped, even when both are blank.
  if (ClientRates.State() == cairn::dsInsert && ClientRates.FieldByName("Item_ID")->AsString().empty() &&
      ClientRates.FieldByName("Amount")->AsFloat() == 0) {
    ClientRates.Cancel();
    return;
  }
  // In any other state there is nothing pending, and the dataset is left as it is.
  if (ClientRates.State() == cairn::dsEdit || ClientRates.State() == cairn::dsInsert) ClientRates.Post();
}

// Only the exact code counts; a lower-case "e" or an empty reason gives false.
bool ClientSpecificRate(std::string_view Reason) { return Reason == "E"; }

}  // namespace bv

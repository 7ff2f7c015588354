/*
 * Builds the report choices, date conditions and SQL text for delivery reports and labels.
 * RangeDateLogic or SeparateDatesLogic turns the chosen dates into one condition holding the token
 * &FieldName, which is then filled in for Deliveries and for Delivered_Items. The SQL builders
 * join that condition with the service, route and meal limits, whose lines start with " and" and
 * so must follow an existing where condition. No query runs here: names such as :Deliv_Dt,
 * :Person_ID and :Number_Labels stay in the text as parameters to be bound before it is run. The
 * catalogue and user report functions lead from a list entry to its template file.
 */
#include "deliveries/delivery_report_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "app/text_routines.h"
#include "engine/access/engine.h"

namespace bv {

namespace {

// Strips blanks and control characters from both ends. The unsigned cast keeps bytes above 127
// from counting as negative and being stripped as well.
std::string_view TrimmedOfControls(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

// Terms " (" + field + " = " + value + ")" joined by " or " lines inside Open and " ) ".
std::vector<std::string> OrGroup(std::string_view Open, std::string_view Field,
                                 const std::vector<std::string>& Values) {
  // Values go in as they are, so text values must arrive already quoted. Two values 1 and 2 give
  // the opening, " (F = 1)", " or ", " (F = 2)" and the closing bracket, each as its own line.
  std::vector<std::string> Lines = {std::string(Open)};
  for (size_t I = 0; I < Values.size(); ++I) {
    if (I) Lines.emplace_back(" or ");
    Lines.push_back(" (" + std::string(Field) + " = " + Values[I] + ")");
  }
  Lines.emplace_back(" ) ");
  return Lines;
}

// The weekday route expressions of the filler rows, Sunday first.
constexpr std::array<const char*, 7> WeekdayCodes = {"SUN", "MON", "TUE", "WED",
                                                     "THU", "FRI", "SAT"};
// Day runs from 0 for Sunday to 6 and is not checked. Day 3 turns "WED" into "Wed", the spelling
// of the Clients columns Wed_Rte and Wed_Stop.
std::string WeekdayPrefix(int Day) {
  const std::string Code = WeekdayCodes[size_t(Day)];
  return std::string(1, Code[0]) + char(std::tolower(Code[1])) + char(std::tolower(Code[2]));
}
// The client's route for the weekday, or the default route where that is null. It serves as the
// field of the route limits, so filler rows are filtered by the same route they show.
std::string WeekdayRoute(int Day) {
  const std::string W = WeekdayPrefix(Day);
  return "IfNull(Clients." + W + "_Rte then Clients.Def_Rte else Clients." + W + "_Rte) ";
}

}  // namespace

// ---- Catalogue

const std::vector<TDeliveryReportDef>& DeliveryReportDefs() {
  // The position in this table is the report's index, and other functions test fixed positions: 0
  // and 1 for the separate-dates templates and 24 for the controls. Adding or moving an entry
  // means changing those too, and NATIVEREPORTCOUNT must not exceed the number of entries.
  static const std::vector<TDeliveryReportDef> Defs = {
      {"Daily Run Sheets", "DailyRunRAP190506.rtm"},
      {"Daily Labels", "LabelDaily210119A.rtm"},
      {"Labels with Preferences", "LabelPreferences210119.rtm"},
      {"Delivery Labels with Addresses", "LabelAddress210119.rtm"},
      {"Detailed Info for One Service", "KitchenDetailItem030418.rtm"},
      {"Client Count by Service / Route / Diet", "CliCntSvcRteDiet.rtm"},
      {"Client Count by Service / Diet /  Route", "CliCntSvcDietRte.rtm"},
      {"Client Count by Route /  Service / Diet", "CliCntRteSvcDiet.rtm"},
      {"Item Count by Center / Route /  Diet", "ItemCntDistRteDiet.rtm"},
      {"Item Count by Center /  Route / Service / Diet", "ItemCntDistRteSvcDiet.rtm"},
      {"Item Count by Center / Route / Service / Diet Crosstab",
       "ItemCntDistRteSvcDietCrosstab.rtm"},
      {"Item Count by Diet / Center / Route", "ItemCntDietDistRteSvc.rtm"},
      {"Item Count by Diet / Center / Route Crosstab", "ItemCntDietDistRteSvcCrosstab.rtm"},
      {"Item Count by Route /  Item / Cuisine / Diet", "ItemCntDietDistRteSvc.rtm"},
      {"Birthdays", "Birthdays.rtm"},
      {"Summarized Demographic Meal Count", "DemogMlCt040109.rtm"},
      {"Kitchen Counts Crosstab", "KitchenSchCrosstab.rtm"},
      {"Kitchen Counts Report", "KitchenSchReport.rtm"},
      {"Kitchen Client Counts by Standard or Special Diets",
       "Count_Of_Clients_By_Special_Or_Standard_Meals.rtm"},
      {"Selected Item Counts by Standard or Special Diets",
       "Count_Of_Items_By_Special_Or_Standard_Meals.rtm"},
      {"Selected Diet Restrictions", "DeliveryDietRestrictions.rtm"},
      {"Delivery Details by Client Name", "ItemsByClientByNameDate.rtm"},
      {"Delivery Details by Center / Route / Client", "ItemsByClientByCenterRouteName.rtm"},
      {"Delivery Details by Route / Client", "ItemsByClientByRouteName.rtm"},
      {"Bar-Code Listing", "BarcodeListing.rtm"},
  };
  return Defs;
}

std::vector<std::string> DeliveryReportCaptions() {
  std::vector<std::string> Captions;
  for (const TDeliveryReportDef& Def : DeliveryReportDefs()) Captions.emplace_back(Def.Caption);
  return Captions;
}

std::string DeliveryReportTemplate(int Index, bool SeparateDates) {
  // An index outside the built-in reports, such as that of a user-defined one, gives an empty
  // name. The test also guards the table access below.
  if (Index < 0 || Index >= NATIVEREPORTCOUNT) return {};
  // Only the run sheets and the daily labels have a template of their own for separate dates; the
  // other reports use the same one in both modes.
  if (SeparateDates && Index == 0) return "DailyRunRAPMultiDay.rtm";
  if (SeparateDates && Index == 1) return "LabelDaily210119B.rtm";
  return DeliveryReportDefs()[size_t(Index)].Template;
}

std::vector<std::string> UserReportEntries(const std::string& Directory, std::string_view Prefix) {
  std::vector<std::string> Names;
  std::error_code Error;
  // With the error code given, a directory that cannot be opened yields an empty list instead of
  // an exception.
  for (const auto& Entry : std::filesystem::directory_iterator(Directory, Error)) {
    const std::string File = Entry.path().filename().string();
    const std::string Folded = UpperCaseByLocale(File);
    // Prefix is compared with the upper-cased file name, so it must itself be upper case. The
    // length test demands at least one character between the prefix and the four of ".RTM". With
    // the prefix "ABC", "abcWeekly.rtm" is listed as "Weekly".
    if (File.size() <= Prefix.size() + 4 || !Folded.starts_with(Prefix) ||
        !Folded.ends_with(".RTM"))
      continue;
    Names.push_back(File.substr(Prefix.size(), File.size() - Prefix.size() - 4));
  }
  // Sorted without regard to case; names differing only in case fall back to a plain comparison,
  // so that their order does not depend on the directory's.
  std::sort(Names.begin(), Names.end(), [](const std::string& A, const std::string& B) {
    const std::string UA = UpperCaseByLocale(A), UB = UpperCaseByLocale(B);
    return UA != UB ? UA < UB : A < B;
  });
  for (std::string& Name : Names) Name += UserDefinedSuffix;
  return Names;
}

std::string UserReportFile(const std::string& Directory, std::string_view Prefix,
                           std::string_view Entry) {
  std::string_view Name = Entry;
  // Undoes the suffix UserReportEntries added; an entry without it is taken as it stands.
  if (Name.ends_with(UserDefinedSuffix)) Name.remove_suffix(UserDefinedSuffix.size());
  const std::string Wanted = std::string(Prefix) + std::string(Name) + ".rtm";
  std::string Folder = Directory;
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
  // The name as listed may differ in case from the file.
  std::error_code Error;
  for (const auto& File : std::filesystem::directory_iterator(Directory, Error))
    if (UpperCaseByLocale(File.path().filename().string()) == UpperCaseByLocale(Wanted))
      return Folder + File.path().filename().string();
  // Without a match the expected path is still returned, so a result does not prove that the file
  // exists.
  return Folder + Wanted;
}

std::vector<std::string> UserDeliveryReportEntries(const std::string& Directory) {
  return UserReportEntries(Directory, UserReportPrefix);
}

std::string UserDeliveryReportFile(const std::string& Directory, std::string_view Entry) {
  return UserReportFile(Directory, UserReportPrefix, Entry);
}

int SelectedDeliveryReport(int Preference, int IniIndex, int Count, int Current) {
  // The preference wins over the stored index, and either one is passed over when it lies outside
  // 0 to Count - 1. With Count 25, a Preference of 30 and an IniIndex of 3 give 3.
  if (Preference >= 0 && Preference < Count) return Preference;
  if (IniIndex >= 0 && IniIndex < Count) return IniIndex;
  return Current;
}

TDeliveryReportControls DeliveryReportControls(int Index) {
  // Index 24, the last entry of the catalogue, is the first to lose the first flag. The second
  // goes at NATIVEREPORTCOUNT, and the third holds for the run sheets alone.
  return {Index < 24, Index < NATIVEREPORTCOUNT, Index == 0};
}

// ---- Dates

bool PickerDateSet(cairn::TDateTime Date) {
  int32_t Y = 0, M = 0, D = 0;
  // A year before 1900 means that no date is chosen. SeparateDatesAfterChange clears a picker with
  // 0 and relies on that value reading as unset here.
  return cairn::DecodeDate(Date, Y, M, D) && Y >= 1900;
}

// Yields a quoted year-month-day literal with leading zeros, independent of local date settings. A
// four-digit year takes 12 characters and the terminator, which fits the buffer of 16.
std::string QuotedDate(cairn::TDateTime Date) {
  int32_t Y = 0, M = 0, D = 0;
  cairn::DecodeDate(Date, Y, M, D);
  char Text[16];
  std::snprintf(Text, sizeof Text, "'%04d-%02d-%02d'", Y, M, D);
  return Text;
}

// cDateLogic keeps its token, so one selection can be written out for the date column of any
// table, as AddressOverridesSQL does for its own.
std::string DateLogicFor(const std::string& cDateLogic, std::string_view Field) {
  std::string Text = cDateLogic;
  ReplaceAllText(Text, "&FieldName", Field);
  return Text;
}

namespace {
// Both callers leave one bracket open, and it is closed here. The token is replaced only
// afterwards, so the two table versions get the bracket as well.
TDeliveryDateLogic Finished(TDeliveryDateLogic Logic) {
  Logic.cDateLogic += " )";
  Logic.cDeliveriesDateLogic = DateLogicFor(Logic.cDateLogic, "Deliveries.Deliv_Dt");
  Logic.cDeliveredItemsDateLogic = DateLogicFor(Logic.cDateLogic, "Delivered_Items.Deliv_Dt");
  return Logic;
}
}  // namespace

TDeliveryDateLogic RangeDateLogic(cairn::TDateTime Start, cairn::TDateTime End) {
  TDeliveryDateLogic Logic;
  // Times are dropped before the comparison: 45000.25 and 45000.75 are both day 45000 and give the
  // single-date condition.
  Start = std::trunc(Start);
  End = std::trunc(End);
  if (End != Start) {
    Logic.cDateLogic =
        "(&FieldName >= " + QuotedDate(Start) + ") and (&FieldName <= " + QuotedDate(End);
    // Dates holds just the two ends of a range, not the days between them.
    Logic.Dates = {Start, End};
  } else {
    Logic.cDateLogic = "(&FieldName = " + QuotedDate(Start);
    Logic.Dates = {Start};
  }
  // The ends are not swapped, so an End before Start gives a minimum above the maximum and a
  // condition that no date meets.
  Logic.dMinDeliveryDate = Start;
  Logic.dMaxDeliveryDate = End;
  return Finished(std::move(Logic));
}

TDeliveryDateLogic SeparateDatesLogic(const std::array<cairn::TDateTime, 4>& Pickers,
                                      cairn::TDateTime Now) {
  TDeliveryDateLogic Logic;
  // Starting values that any chosen date replaces. Without a first date the minimum stays 2000
  // days above the maximum and Dates stays empty.
  Logic.dMinDeliveryDate = Now + 1000;
  Logic.dMaxDeliveryDate = Now - 1000;
  // The first picker opens the condition that the others extend with " or", so they count only
  // when it is set.
  if (PickerDateSet(Pickers[0])) {
    const cairn::TDateTime First = std::trunc(Pickers[0]);
    Logic.cDateLogic = "( (&FieldName = " + QuotedDate(First) + ")";
    Logic.dMinDeliveryDate = Logic.dMaxDeliveryDate = First;
    Logic.Dates.push_back(First);
    for (size_t I = 1; I < 4; ++I) {
      // A gap among the later pickers is skipped rather than ending the list. The dates need not
      // be in order, which is why minimum and maximum are worked out for each one.
      if (!PickerDateSet(Pickers[I])) continue;
      const cairn::TDateTime Day = std::trunc(Pickers[I]);
      Logic.cDateLogic += " or (&FieldName = " + QuotedDate(Day) + ")";
      Logic.dMinDeliveryDate = std::min(Logic.dMinDeliveryDate, Day);
      Logic.dMaxDeliveryDate = std::max(Logic.dMaxDeliveryDate, Day);
      Logic.Dates.push_back(Day);
    }
  }
  return Finished(std::move(Logic));
}

std::array<cairn::TDateTime, 4> SeparateDatesAfterChange(std::array<cairn::TDateTime, 4> Pickers) {
  // Clearing one picker clears all behind it: with the second unset, {A, 0, C, D} becomes {A, 0,
  // 0, 0}. The set dates therefore form an unbroken run from the first.
  for (size_t I = 0; I < 3; ++I)
    if (!PickerDateSet(Pickers[I]))
      for (size_t J = I + 1; J < 4; ++J) Pickers[J] = 0;
  return Pickers;
}

std::array<bool, 4> SeparatePickersEnabled(const std::array<cairn::TDateTime, 4>& Pickers) {
  // A picker opens only once the one before it has a date, which matches the clearing in
  // SeparateDatesAfterChange.
  return {true, PickerDateSet(Pickers[0]), PickerDateSet(Pickers[1]), PickerDateSet(Pickers[2])};
}

std::optional<cairn::TDateTime> ProposedSeparateDate(const std::array<cairn::TDateTime, 4>& Pickers,
                                                     int Index) {
  if (Index < 1 || Index > 3) return std::nullopt;
  // A date already chosen is never overwritten, and without a date before it there is nothing to
  // count from.
  if (PickerDateSet(Pickers[size_t(Index)]) || !PickerDateSet(Pickers[size_t(Index) - 1]))
    return std::nullopt;
  // The day after the previous picker's, without its time: 45000.5 proposes 45001.
  return std::trunc(Pickers[size_t(Index) - 1]) + 1;
}

// ---- Limitations

std::vector<std::string> TDeliveryLimitations::ServiceLines(std::string_view Field) const {
  // No chosen service means no limit, not an empty result.
  if (ServiceIDs.empty()) return {};
  std::vector<std::string> Codes;
  for (int32_t ID : ServiceIDs) Codes.push_back(std::to_string(ID));
  return OrGroup(" and ( ", Field, Codes);
}

std::vector<std::string> TDeliveryLimitations::RouteLines(std::string_view Field) const {
  // Without the route limit nothing is added. An empty route list outside centre mode ends the
  // same way, with all routes admitted.
  if (!RoutesLimited) return {};
  if (RouteIDs.empty()) {
    // No route in the checked centres: only those routes were wanted, so nothing matches; left
    // out, there is nothing to exclude.
    if (ExcludeRoutes || !CentersMode) return {};
    return {" and (" + std::string(Field) + " = " + cairn::TCairnEngine::QuotedSQLStr("^%$#@") +
            ")"};
  }
  std::vector<std::string> Quoted;
  for (const std::string& Route : RouteIDs)
    Quoted.push_back(cairn::TCairnEngine::QuotedSQLStr(Route));
  // Excluding negates the whole group, so routes A and B become not (A or B). Quoting each value
  // keeps a quote inside a route name from ending the literal.
  return OrGroup(ExcludeRoutes ? " and not ( " : " and ( ", Field, Quoted);
}

std::vector<std::string> MealLimitationLines(std::string_view Field, int32_t MealsLineItems) {
  // Each bit stands for the entry of MealCodes at its position: 5 is bits 0 and 2, so the first
  // and third codes are admitted. Zero or a negative value sets no limit, nor do bits beyond the
  // list.
  if (MealsLineItems <= 0) return {};
  std::vector<std::string> Codes;
  for (size_t Bit = 0; Bit < MealCodes.size(); ++Bit)
    if (MealsLineItems & (1 << Bit))
      Codes.push_back(cairn::TCairnEngine::QuotedSQLStr(MealCodes[Bit]));
  if (Codes.empty()) return {};
  return OrGroup(" and ( ", Field, Codes);
}

std::optional<int32_t> ItemIDOfEntry(std::string_view Entry) {
  // Searching from the end lets a name contain brackets of its own: "Soup [large] [42]" gives 42.
  const size_t Close = Entry.rfind(']');
  if (Close == std::string_view::npos) return std::nullopt;
  const size_t Open = Entry.rfind('[', Close);
  if (Open == std::string_view::npos) return std::nullopt;
  const std::string_view Code = TrimmedOfControls(Entry.substr(Open + 1, Close - Open - 1));
  int32_t Value = 0;
  const auto [End, Error] = std::from_chars(Code.data(), Code.data() + Code.size(), Value);
  // The whole text between the brackets must be a number that fits 32 bits. "[4x]", "[]" and an
  // overflowing value all give none instead of a partial result.
  if (Code.empty() || Error != std::errc() || End != Code.data() + Code.size()) return std::nullopt;
  return Value;
}

std::string ItemLimitationLine(std::string_view Field, int32_t ItemID) {
  return " and " + std::string(Field) + " = " + std::to_string(ItemID);
}

// ---- Labels

std::string LabelSelectionLine(std::string_view Code, bool FilterAll) {
  // Codes 1 to 3, 4 to 6 and 7 to 9 put the same three tests to the first, second and third label:
  // created, not created, and not created with a diet restriction. Code S brings in the parameter
  // :nLabelDiet, which then has to be bound.
  static const std::array<std::pair<char, const char*>, 13> Lines = {{
      {'A',
       "and ((Deliveries.Label_Created = true) or (Deliveries.Label2_Created = true) or "
       "(Deliveries.Label3_Created = true))"},
      {'D', "and (Deliveries.diet_restr > 0)"},
      {'S', "and (Deliveries.diet_restr = :nLabelDiet) "},
      {'I', "and (Deliveries.custom_items = true) "},
      {'1', "and (Deliveries.Label_Created = true)"},
      {'2', "and not (Deliveries.Label_Created = true)"},
      {'3', "and (Deliveries.diet_restr > 0) and not (Deliveries.Label_Created = true) "},
      {'4', "and (Deliveries.Label2_Created = true)"},
      {'5', "and not (Deliveries.Label2_Created = true)"},
      {'6', "and (Deliveries.diet_restr > 0) and not (Deliveries.Label2_Created = true) "},
      {'7', "and (Deliveries.Label3_Created = true)"},
      {'8', "and not (Deliveries.Label3_Created = true)"},
      {'9', "and (Deliveries.diet_restr > 0) and not (Deliveries.Label3_Created = true) "},
  }};
  if (Code.size() != 1) return {};
  // With FilterAll off, S adds no condition and so no :nLabelDiet parameter; LabelDietFilterOn is
  // true in exactly that case.
  if (Code[0] == 'S' && !FilterAll) return {};
  for (const auto& [Letter, Line] : Lines)
    if (Letter == Code[0]) return Line;
  // An unknown letter, like a code that is not one character long, leaves the selection
  // unrestricted.
  return {};
}

bool LabelDietFilterOn(std::string_view Code, bool FilterAll) {
  return Code == "S" && !FilterAll;
}

std::string AcceptedLabelLimit(std::string_view Code, int32_t Diet) {
  // S needs a diet to select by. With Diet 0 it falls back to A, the deliveries with at least one
  // label created.
  return Code == "S" && Diet == 0 ? "A" : std::string(Code);
}

std::string LabelOrderLine(int SortIndex) {
  static const std::array<const char*, 6> Lines = {
      " order by Deliv_Dt, Route_ID, Stop, Household_ID, Client_ID ",
      " order by Client_ID ",
      " order by Last_Name, First_Name nocase ",
      " order by Diet_Descr, Client_ID nocase ",
      " order by Diet_Descr, Last_Name nocase ",
      " order by Diet_Descr, Route_ID, Stop nocase "};
  // An index outside the list sorts by date, route and stop, as 0 does.
  return SortIndex >= 0 && SortIndex < 6 ? Lines[size_t(SortIndex)] : Lines[0];
}

std::string LabelCopyIndex(int SortIndex) {
  static const std::array<const char*, 5> Indexes = {"DateRouteStopClientID", "Client_ID",
                                                     "Last_First", "Diet_Descr_Client_ID",
                                                     "Diet_Descr_Last"};
  // Names exist for the first five sorts only, so sort 5, by diet, route and stop, gives an empty
  // name although LabelOrderLine knows it.
  return SortIndex >= 0 && SortIndex < 5 ? Indexes[size_t(SortIndex)] : "";
}

// ---- SQL

std::string DeliveriesMasterSQL(const TDeliveryReportSQL& R, bool Filler,
                                std::string_view NoDeliveryLabel) {
  // The filler select below is joined by Union, so its columns must keep the same number and order
  // as these sixteen.
  std::vector<std::string> L = {
      "Select Distinct Deliveries.Deliv_Dt, Deliveries.Deliv_ID, Deliveries.Route_ID, "
      "Deliveries.Stop, Deliveries.Person_ID, Deliveries.Client_ID, Clients.Household_ID, "
      "Clients.Cross_Street, ",
      "       Deliveries.DOW, Deliveries.Address_Overridden, Deliveries.Diet_Restr, "
      "Deliveries.Diet_Descr, Deliveries.Funding_Desc, Deliveries.Label_Created, "
      "Deliveries.Label2_Created, Deliveries.Label3_Created",
      "from Deliveries join Clients on Deliveries.Person_ID = Clients.Person_ID",
      "where " + R.Dates.cDeliveriesDateLogic};
  AppendLines(L, R.Limits.ServiceLines("Deliveries.Svcs_Used"));
  AppendLines(L, R.Limits.RouteLines("Deliveries.route_id"));
  // Filler adds a row for each client within the limits who has no delivery in the selection. The
  // weekday and the shown date come from Picker1 alone, even when the selection covers more dates.
  if (Filler) {
    const int Day = cairn::DayOfWeek(R.Picker1) - 1;
    const std::string W = WeekdayPrefix(Day);
    L.emplace_back(" Union ");
    // Filler rows carry 0 as Deliv_ID.
    L.push_back(" Select Cast(" + QuotedDate(R.Picker1) + " as Date), 0,");
    // The stop depends on the weekday's route being null, not on the stop itself, so route and
    // stop come from the same pair, either the weekday's or the default.
    L.push_back(" IfNull( Clients." + W + "_Rte then Clients.Def_Rte else Clients." + W +
                "_Rte) as Def_Rte, IfNull(Clients." + W +
                "_Rte then Clients.Def_Stop else Clients." + W + "_Stop) as Def_Stop, ");
    L.emplace_back(
        " Clients.Person_ID, Clients.Client_ID, Clients.Household_ID, Clients.Cross_Street, ");
    L.push_back(" '" + std::string(WeekdayCodes[size_t(Day)]) + "', ");
    const std::string Description = NoDeliveryLabel.empty()
                                        ? std::string(NoDeliveryText)
                                        : "          *** " + std::string(NoDeliveryLabel) + " *** ";
    L.push_back(" False, 999, " + cairn::TCairnEngine::QuotedSQLStr(Description) +
                ", '', False, False, False ");
    // This adds the parameter :Deliv_Date, which the query has only with the filler.
    L.emplace_back(
        " from Clients where (Status = 'A' or Status='S' ) and Start_Dte <= :Deliv_Date ");
    AppendLines(L, R.Limits.ServiceLines("Clients.Svcs_Used"));
    // The route expression is written out again because a where clause cannot use the Def_Rte
    // alias of the select list.
    AppendLines(L, R.Limits.RouteLines(WeekdayRoute(Day)));
    // The subquery applies the dates but not the service or route limits. A client served that day
    // by another service or route is therefore not shown as having no delivery.
    L.push_back(" and Person_ID not in (Select Person_ID from Deliveries where " +
                R.Dates.cDeliveriesDateLogic + ")");
  }
  // Leaving the date out for separate dates puts a client's rows of several days next to each
  // other when route and stop agree.
  L.emplace_back(R.SeparateDates ? "order by Route_ID, Stop, Household_ID, Person_ID"
                                 : "order by Deliv_Dt, Route_ID, Stop, Household_ID, Person_ID");
  return LinesText(L);
}

// Selection must end inside a where clause, as the limit lines are added straight after it and
// Sort after them. The tokens are replaced last, over the whole text, so Sort may contain them
// too.
std::string DeliveryCountsSQL(const TDeliveryReportSQL& R, std::string_view Selection,
                              std::string_view Sort) {
  std::string Text(Selection);
  if (!Text.empty() && Text.back() != '\n') Text += '\n';
  std::vector<std::string> L;
  AppendLines(L, R.Limits.ServiceLines("Deliveries.Svcs_Used"));
  AppendLines(L, R.Limits.RouteLines("Deliveries.Route_ID"));
  Text += LinesText(L);
  if (!Sort.empty()) Text += std::string(Sort) + "\n";
  // Separate dates are written in as literals. Otherwise the text holds :Deliv_Dt and covers the
  // one date bound to it; the second token does the same for Delivered_Items.
  ReplaceAllText(
      Text, "&DateLogic1",
      R.SeparateDates ? R.Dates.cDeliveriesDateLogic : "Deliveries.Deliv_Dt = :Deliv_Dt");
  ReplaceAllText(
      Text, "&DateLogic2",
      R.SeparateDates ? R.Dates.cDeliveredItemsDateLogic : "Delivered_Items.Deliv_Dt = :Deliv_Dt");
  return Text;
}

std::string DeliveryDetailsSQL(const TDeliveryReportSQL& R, int32_t MealsLineItems) {
  // The items of one delivery, tied to a master row by :Person_ID and :Deliv_ID. The date
  // condition has its own brackets so that it stays one term beside the others.
  std::vector<std::string> L = {
      " Select Distinct Delivered_Items.Record_ID, Delivered_Items.Deliv_ID, "
      "Delivered_Items.Service_ID, ",
      " Delivered_Items.Person_ID, Delivered_Items.Deliv_Dt, Delivered_Items.Sort_Order, "
      "Delivered_Items.Quantity, ",
      " Delivered_Items.Item_ID, Items.Meal_Item, Services.Service_Desc ",
      " from Delivered_Items join Items on Delivered_Items.Item_ID = Items.Item_ID ",
      "                      join Services on Delivered_Items.Service_ID = Services.Service_ID ",
      "where  (" +
          (R.SeparateDates ? DateLogicFor(R.Dates.cDateLogic, "Delivered_Items.Deliv_Dt")
                           : std::string("Delivered_Items.Deliv_Dt = :Deliv_Dt")) +
          ") and (Delivered_Items.Person_ID = :Person_ID ) and (Delivered_Items.Deliv_ID = "
          ":Deliv_ID)"};
  // A MealsLineItems of 0 adds nothing here, so items of every meal are listed.
  AppendLines(L, MealLimitationLines("Items.Meal", MealsLineItems));
  L.emplace_back(" order by Delivered_Items.Service_ID, Delivered_Items.Sort_Order ");
  return LinesText(L);
}

std::string DeliveryIDItemsSQL(const TDeliveryReportSQL& R) {
  // Uses the same date, service and route limits as the recorded part of DeliveriesMasterSQL, so
  // both cover the same deliveries; filler clients have none and do not appear. The dates are
  // literals in either mode.
  std::vector<std::string> L = {"Select Deliveries.Deliv_ID, Deliveries.Person_ID ",
                                "from Deliveries ", "where " + R.Dates.cDeliveriesDateLogic};
  AppendLines(L, R.Limits.ServiceLines("Deliveries.Svcs_Used"));
  AppendLines(L, R.Limits.RouteLines("Deliveries.route_id"));
  return LinesText(L);
}

std::string AddressOverridesSQL(const TDeliveryReportSQL& R, const std::string& ResourceText) {
  std::string Text = ResourceText;
  // The token here has an underscore, unlike &DateLogic1 elsewhere. The condition is built from
  // cDateLogic because Finished prepares it only for the two delivery tables.
  ReplaceAllText(Text, "&Date_Logic1",
                 DateLogicFor(R.Dates.cDateLogic, "Address_Overrides.Deliv_Date"));
  return Text;
}

std::string DeliveryStopsCountSQL(const TDeliveryReportSQL& R, const std::string& ResourceText) {
  // The third line goes back to its token before it is replaced.
  std::vector<std::string> L;
  size_t Start = 0;
  // Start may equal the text's length, so a text ending in a line break yields a last empty line
  // instead of losing it.
  while (Start <= ResourceText.size()) {
    const size_t End = ResourceText.find('\n', Start);
    L.push_back(
        ResourceText.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  while (L.size() < 3) L.emplace_back();
  // Replaces the third line whatever it held; the padding above makes sure that there is one in a
  // shorter text. The route is left as the parameter :Route_ID.
  L[2] = "where &DateLogic1 and Route_ID =  :Route_ID";
  std::string Text = LinesText(L);
  ReplaceAllText(
      Text, "&DateLogic1",
      R.SeparateDates ? R.Dates.cDeliveriesDateLogic : "Deliveries.Deliv_Dt = :Deliv_Dt");
  return Text;
}

std::string CustomItemsFlagSQL(const TDeliveryReportSQL& R, const std::string& ResourceText) {
  std::string Text = ResourceText;
  // Takes the literal dates in both modes, so this text gains no :Deliv_Dt parameter from the
  // replacement.
  ReplaceAllText(Text, "&DelivLogic1", R.Dates.cDeliveriesDateLogic);
  return Text;
}

std::string LabelsSQL(const TDeliveryReportSQL& R, std::string_view LabelLimit, bool FilterAll,
                      int SortIndex) {
  // For separate dates the delivery ID, date and weekday are constants, so that Distinct can fold
  // a client's deliveries of several days into one label row. Rows still stay apart when another
  // column differs, such as the route or the diet.
  std::vector<std::string> L = {
      R.SeparateDates
          ? "Select Distinct Cast( 0 as LargeInt) as Deliv_ID, Cast('1900-01-01' as Date) as "
            "Deliv_Dt, 'XXX' as DOW, Deliveries.Person_ID, Deliveries.Client_ID, "
            "Clients.Svcs_Used, "
          : "Select Distinct Deliveries.Deliv_ID, Deliveries.Deliv_Dt, Deliveries.DOW, "
            "Deliveries.Person_ID, Deliveries.Client_ID, Clients.Svcs_Used, ",
      "Deliveries.Route_ID, Deliveries.Stop, Deliveries.Diet_Descr, Deliveries.Cold_Bag_ID, "
      "Deliveries.Cuisine_ID, Deliveries.Address_Overridden, ",
      "Clients.First_Name, Clients.Mid_Name, Clients.Last_Name, Clients.User_Def1, "
      "Clients.User_Def2, ",
      "Clients.Address1, Clients.Address2, Clients.City, Clients.State, Clients.ZIP, "
      "Clients.Household_ID, ",
      "Services.Service_Desc, Deliveries.Diet_Restr, Deliveries.Label_Created, "
      "Deliveries.Label2_Created, Deliveries.Label3_Created ",
      "from deliveries join clients on (Deliveries.Person_id=Clients.Person_ID) join services on "
      "(Clients.Svcs_Used=Services.Service_ID) where",
      "Deliveries.Number_Labels >= :Number_Labels ",
      " and " + R.Dates.cDeliveriesDateLogic};
  // With code S and FilterAll this line adds :nLabelDiet to be bound besides :Number_Labels.
  const std::string Selection = LabelSelectionLine(LabelLimit, FilterAll);
  if (!Selection.empty()) L.push_back(Selection);
  AppendLines(L, R.Limits.ServiceLines("Deliveries.Svcs_Used"));
  AppendLines(L, R.Limits.RouteLines("Deliveries.route_id"));
  // A negative SortIndex leaves the rows unordered, whereas an index too high gets the first order
  // from LabelOrderLine.
  if (SortIndex >= 0) L.push_back(LabelOrderLine(SortIndex));
  // A directive to the engine rather than a condition, so it has to come last, after any order by.
  L.emplace_back(" NoJoinOptimize ");
  return LinesText(L);
}

std::string LabelItemsSQL(const TDeliveryReportSQL& R, const std::string& ResourceText) {
  std::string Text = ResourceText;
  // In separate-dates mode LabelsSQL returns 0 for every Deliv_ID, so the items are found by
  // person and dates. Otherwise the row's own Deliv_ID links them.
  ReplaceAllText(Text, "&DataSourceField",
                 R.SeparateDates ? " (Delivered_Items.Person_ID = :Person_ID) and (" +
                                       R.Dates.cDeliveredItemsDateLogic + ")"
                                 : std::string(" (Delivered_Items.Deliv_ID = :Deliv_ID)"));
  return Text;
}

std::string LinesText(const std::vector<std::string>& Lines) {
  std::string Text;
  // Every line, the last included, ends in a line break, so further text can be added without
  // running into it.
  for (const std::string& Line : Lines) Text += Line + "\n";
  return Text;
}

// Lines and More must be different vectors, because inserting a vector's own range into itself is
// not allowed.
void AppendLines(std::vector<std::string>& Lines, const std::vector<std::string>& More) {
  Lines.insert(Lines.end(), More.begin(), More.end());
}

}  // namespace bv

/*
 * Builds the read-only result tables behind a browsing screen over clients, meal deliveries,
 * counseling events and assessments, and formats their captions and summaries. Run turns the saved
 * options into one SQL statement, reads the whole result into memory as text, and re-applies the
 * disease filter. The filter, row acceptance and household statistics then work from that stored
 * table and its options, so they describe the last successful load. One query object serves nearly
 * all statements, so each step closes it before the next. Construction inserts a placeholder
 * client that Close removes along with the in-memory tables.
 */
#include "admin/intelligent_browse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "admin/sql_text.h"
#include "app/data_module1.h"
#include "app/ini_file.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

// The SQL double quotes are part of these names, because the backslashes would not parse in a bare
// identifier. This table holds person and household pairs for HouseholdStatistics, which empties
// and refills it on each use.
constexpr const char* MemHouseholdTable = "\"\\Memory\\MemHouseholdPersonIDs\"";
// Built by AllServicesSteps and joined by the all-services view, so the steps have to run before
// that view is opened. Close drops it.
constexpr const char* ClientsWithServiceTable = "\"\\Memory\\ClientsWithService\"";
// Holds delivery and meal totals with one row per person. HouseholdStatistics drops and rebuilds
// it for the current date range.
constexpr const char* MemDeliveriesTable = "\"\\Memory\\Deliveries\"";

// The fixed decodings, written once for every view.
const std::string Gender =
    "CASE WHEN Clients.Sex = 'M' THEN 'Male' WHEN Clients.Sex = 'F' THEN 'Female' WHEN "
    "Clients.Sex = 'T' THEN 'Transgendered' WHEN Clients.Sex = 'R' THEN 'Refused to Report' "
    "WHEN Clients.Sex = 'U' THEN 'Unknown' ELSE '' END";
// The ELSE branch also catches NULL, so a client with no stored veteran status reads
// 'Refused/Unknown'.
const std::string Veteran =
    "CASE WHEN Clients.Veteran_Status = 'V' THEN 'Veteran' WHEN Clients.Veteran_Status = 'D' "
    "THEN 'Disabled Vet' WHEN Clients.Veteran_Status = 'N' THEN 'Not a Vet' WHEN "
    "Clients.Veteran_Status = 'S' THEN 'Spouse of Vet' ELSE 'Refused/Unknown' END";
// NULL is tested explicitly, because it would match neither comparison and would otherwise fall
// through to the ELSE with the remaining codes.
const std::string Hiv =
    "CASE WHEN Clients.HIV_Status IS NULL OR Clients.HIV_Status = '9' THEN 'Unknown' WHEN "
    "Clients.HIV_Status = '4' THEN 'HIV-' ELSE 'HIV+' END";
// A NULL restriction makes the comparison not true, so it reads as the standard diet. A stored 0
// gives 'Std' and a stored 3 gives 'Mod'.
const std::string Diet = "CASE WHEN Clients.Diet_Restr > 0 THEN 'Mod' ELSE 'Std' END";
const std::string DietLong = "CASE WHEN Clients.Diet_Restr > 0 THEN 'Modified' ELSE 'Standard' END";
// The character after the "." of the client number: "0" the client, any other a dependent.
const std::string ClientOrDependent =
    "CASE WHEN SUBSTRING(Clients.Client_ID FROM POSITION('.' IN Clients.Client_ID) + 1 FOR 1) = "
    "'0' THEN 'Client' ELSE 'Depend' END";
// A date written into a statement: made from the date's number, never from typed text.
std::string DateLiteral(cairn::TDateTime Date) {
  return "cast('" + cairn::FormatDateTime("yyyy-mm-dd", Date) + "' as date)";
}

// Whole years from the birth date to the date (the engine takes no parameter in a computed
// column, so the run's end date is written in).
std::string AgeAt(cairn::TDateTime Date) {
  // The date difference is in days, and 365.25 spreads the leap day over four years. For example,
  // 22000 days divided by 365.25 is about 60.23, which gives age 60.
  return "CAST((" + DateLiteral(Date) + " - Clients.DOB) / 365.25 AS INTEGER)";
}

// Last name, a space and the first initial, such as "Smith J". Different people can share this
// text, so the statements that list persons also select Person_ID.
const std::string Name = "Clients.Last_Name + ' ' + SUBSTRING(Clients.First_Name FROM 1 FOR 1)";
// The client's race by its description; a code the race table lacks shows as stored.
const std::string Race = "COALESCE(RACE.RACE_DESC, Clients.Race) as Race";
// Any statement that selects Race must also append this join, or RACE.RACE_DESC has no table to
// come from. The outer join keeps clients whose code has no match.
const std::string RaceJoin = "\r\nleft outer join RACE on RACE.RACE_CD = Clients.Race";
// The aliases match the column names returned by UserDefinedColumns, which is how a configured
// caption finds its column.
const std::string UserFields =
    "Clients.User_Def1 as User_Def1, Clients.User_Def2 as User_Def2, Clients.User_Def4 as "
    "User_Def4";

// Whole values print without decimals and others with two, so 12.0 gives "12" and 2.5 gives
// "2.50". NaN stands for "no value seen" in SummaryText and becomes empty text instead of a
// printed "nan".
std::string NumberText(double Value) {
  if (std::isnan(Value)) return "";
  char Buffer[64];
  if (Value == std::floor(Value) && std::fabs(Value) < 1e15)
    std::snprintf(Buffer, sizeof Buffer, "%.0f", Value);
  else
    std::snprintf(Buffer, sizeof Buffer, "%.2f", Value);
  return Buffer;
}

}  // namespace

// The position in this list is the numeric value stored for the service choice, and its size is
// the upper bound ReadBrowseOptions accepts. Reordering entries would change the meaning of
// settings already saved.
const std::vector<std::string>& BrowseServiceNames() {
  static const std::vector<std::string> Names{"Meal Delivery Services", "Counseling Services",
                                              "All Services", "All Clients", "Health Assessments"};
  return Names;
}

// As with the service names, the position is the saved value and the size bounds what is read
// back.
const std::vector<std::string>& DiseaseFilteringNames() {
  static const std::vector<std::string> Names{
      "No Disease Filtering", "Include All Assigned Diseases", "Primary Disease Only"};
  return Names;
}

std::string BrowseDateText(cairn::TDateTime Date) {
  return cairn::FormatDateTime("m/d/yyyy", Date);
}

// Falls back to Today for anything that is not a complete, real date. The extra %c detects
// trailing text: "3/15/2024" converts three items and is accepted, while "3/15/2024x" converts
// four and is refused. A two-digit year such as "3/15/24" reads as year 24 and fails the 1900
// limit, and a day such as 2/30 fails the encoding.
cairn::TDateTime ReadBrowseDate(std::string_view Text, cairn::TDateTime Today) {
  int Month = 0, Day = 0, Year = 0;
  char Tail = 0;
  const std::string Copy(Text);
  if (std::sscanf(Copy.c_str(), "%d/%d/%d%c", &Month, &Day, &Year, &Tail) != 3) return Today;
  cairn::TDateTime Date = 0;
  if (Year < 1900 || !cairn::TryEncodeDate(Year, Month, Day, Date)) return Today;
  return Date;
}

TBrowseOptions ReadBrowseOptions(const TIniFile& Ini, cairn::TDateTime Today) {
  TBrowseOptions Options;
  // Reads a saved list position and returns 0 unless the text is exactly one integer within the
  // list. With three disease choices, "2" is kept while "3", "-1" and "2a" all become 0. This
  // bound matters because the result is cast to an enum that BrowseCaption later uses as an array
  // index.
  auto Choice = [&Ini](std::string_view Key, int Count) {
    const std::string Text = Ini.ReadString(BrowseOptionsSection, Key, "0");
    int Value = 0;
    char Tail = 0;
    if (std::sscanf(Text.c_str(), "%d%c", &Value, &Tail) != 1 || Value < 0 || Value >= Count)
      return 0;
    return Value;
  };
  Options.Service = static_cast<TBrowseService>(
      Choice("ServiceSelection", static_cast<int>(BrowseServiceNames().size())));
  Options.Diseases = static_cast<TDiseaseFiltering>(
      Choice("IncludeDiseases", static_cast<int>(DiseaseFilteringNames().size())));
  // Only the exact text "0" turns this off. A missing key takes the default "1", and any other
  // text also counts as on.
  Options.UnduplicatedClients =
      Ini.ReadString(BrowseOptionsSection, "UnduplicatedClients", "1") != "0";
  Options.Start = ReadBrowseDate(Ini.ReadString(BrowseOptionsSection, "StartDate", ""), Today);
  Options.End = ReadBrowseDate(Ini.ReadString(BrowseOptionsSection, "EndDate", ""), Today);
  return Options;
}

// Writes the dates in the month/day/year form that ReadBrowseDate parses and the choices as plain
// integers, so what is written here reads back unchanged. A change of format must be made on both
// sides.
void WriteBrowseOptions(TIniFile& Ini, const TBrowseOptions& Options) {
  Ini.WriteSection(BrowseOptionsSection,
                   {{"ServiceSelection", std::to_string(Options.Service)},
                    {"IncludeDiseases", std::to_string(Options.Diseases)},
                    {"UnduplicatedClients", Options.UnduplicatedClients ? "1" : "0"},
                    {"StartDate", BrowseDateText(Options.Start)},
                    {"EndDate", BrowseDateText(Options.End)}});
}

std::string BrowseCaption(const TBrowseOptions& Options) {
  // Indexed directly by the service value, so the entries must stay in enum order and a new
  // service needs an entry here.
  static const char* const Captions[] = {"Meal Deliveries", "Nutritional Counseling",
                                         "All Services", "All Clients", "Health Assessments"};
  std::string Caption = Captions[Options.Service];
  if (Options.Diseases == dfAllAssigned) Caption += " - All Diseases Filter";
  if (Options.Diseases == dfPrimaryOnly) Caption += " - Primary Disease Filter";
  return Caption;
}

// Shortens the postal code to the part that identifies an area, so rows can be grouped by it.
// Under "USA", "12345-6789" becomes "12345"; under "CAN", "K1A 0B1" becomes "K1A". Any other
// format, including the empty text Run passes when Config has no row, leaves the code whole.
std::string ZipColumn(std::string_view PostalFormat) {
  if (PostalFormat == "USA") return "SUBSTRING(Clients.Zip FROM 1 FOR 5)";
  if (PostalFormat == "CAN") return "SUBSTRING(Clients.Zip FROM 1 FOR 3)";
  return "Clients.Zip";
}

// Returns the SELECT for one view. The column aliases are a contract: ViewSummaries,
// UserDefinedColumns and PersonOf look columns up by these names. The meals, counseling and
// assessments statements contain :dStart and :dEnd, which Run must bind; the other two contain no
// parameters.
std::string ViewStatement(TBrowseService Service, bool UnduplicatedClients,
                          std::string_view PostalFormat, cairn::TDateTime End) {
  const std::string Zip = ZipColumn(PostalFormat);
  const std::string Age = AgeAt(End);
  switch (Service) {
    // The grouping decides what a row means. Unduplicated gives one row per person with meals
    // summed over the whole range; otherwise there is one row per person, service and funding.
    // ClientCount is the constant 1, so its sum counts rows: a person with meals under two
    // services adds 1 in the first mode and 2 in the second.
    case bsMeals:
      return "Select Clients.Org_Client, Clients.City, Clients.State, " + Zip +
             " as Zip, Clients.County, Clients.Rural, " + Diet + " as Diet, " + Gender +
             " as Gender, " + Race + ", Clients.Ethnicity, " + Veteran +
             " as Veteran_Status, Clients.DOB, " + Age + " as Age, " + ClientOrDependent +
             " as Client_Or_Dependent, Clients.Dependent, " + Hiv +
             " as HIV_Status, Clients.Income_Category, Clients.Income_Month, "
             "SUBSTRING(Services.Service_Desc FROM 1 FOR 20) as Service, "
             "Deliveries.Funding_Desc, " +
             Name +
             " as Name, Clients.Person_ID, Clients.Client_ID, Clients.Household_ID, "
             "Sum(Deliveries.Number_Meals) as \"Sum of Number_Meals\", "
             "Count(Deliveries.Deliv_ID) as \"Count of Deliveries\", 1 as ClientCount, " +
             UserFields +
             "\r\nfrom Clients join Deliveries on Deliveries.Person_ID = Clients.Person_ID"
             "\r\njoin Services on Services.Service_ID = Deliveries.Svcs_Used"
             "\r\nleft outer join Zips on Zips.Zip = SUBSTRING(Clients.Zip FROM 1 FOR 5)" +
             RaceJoin + "\r\nwhere Deliveries.Deliv_Dt between :dStart and :dEnd\r\n" +
             (UnduplicatedClients ? "GROUP BY Person_ID"
                                  : "GROUP BY Person_ID, Service, Funding_Desc ") +
             "\r\nORDER BY Name, Person_ID";
    // One row per event whose service type is 'C', with no grouping. AgeNow is taken at the end of
    // the chosen range, while AgeAtTime uses the date of the event itself, so the two can differ
    // within a row.
    case bsCounseling:
      return "Select Clients.Org_Client, Clients.City, Clients.State, " + Zip +
             " as Zip, Clients.County, Clients.Sex as Gender, " + Race +
             ", Clients.Ethnicity, Clients.DOB, " + Veteran + " as Veteran_Status, " + Name +
             " as Name, Clients.Client_ID, Clients.Person_ID, " + UserFields +
             ", Events.Event_Date, Locations.Location, EventCds.Event_Desc, "
             "Staff.Staff_Name as Counselor, Events.Time_Spent as Hours, Events.Num_Sessions "
             "as Sessions, 1 as Events, Events.Funding_Desc, " +
             Age +
             " as AgeNow, CAST((Events.Event_Date - Clients.DOB) / 365.25 AS INTEGER) "
             "as AgeAtTime"
             "\r\nfrom Events join Clients on Clients.Person_ID = Events.Person_ID"
             "\r\njoin Locations on Locations.Location_ID = Events.Loc_Code"
             "\r\njoin EventCds on EventCds.Event_ID = Events.Event_ID"
             "\r\njoin Services on Services.Service_ID = EventCds.Service_ID"
             "\r\nleft outer join Staff on Staff.Staff_ID = Events.Counselor_ID" +
             RaceJoin +
             "\r\nwhere Services.Service_Type = 'C' and Events.Event_Date between "
             ":dStart and :dEnd"
             "\r\nORDER BY Events.Event_Date, Name";
    // The date range is already applied in the in-memory table, so this statement only joins to
    // it. The age groups are tested from the highest down: age 45 fails the 60 test and passes the
    // 18 test, giving '18 to 59'. A missing birth date makes every comparison not true and ends in
    // 'Unknown'.
    case bsAllServices:
      return std::string(
                 "Select Clients.Person_ID, Clients.Client_ID, Clients.Org_Client, "
                 "Clients.City, Clients.State, SUBSTRING(Clients.Zip FROM 1 FOR 5) as "
                 "Zip, Clients.County, Clients.Sex as Gender, ") +
             Race + ", Clients.Ethnicity, " + Veteran + " as Veteran_Status, " + Age +
             " as Age, CASE WHEN " + Age + " >= 60 THEN '60 and over' WHEN " + Age +
             " >= 18 THEN '18 to 59' WHEN " + Age +
             " > 0 THEN '0 to under 18' ELSE 'Unknown' END as Age_Group, CASE WHEN "
             "Clients.Dependent IS NULL OR Clients.Dependent = 'N' THEN 'Client' ELSE " +
             ClientOrDependent + " END as Client_Or_Dependent, Clients.Dependent, " + UserFields +
             ", Clients.Rural, " + Diet + " as Diet, " + Hiv + " as HIV_Status, " + Name +
             " as Name, 1 as ClientCount, S.Meals, S.Nutrition" + "\r\nfrom Clients join " +
             ClientsWithServiceTable + " S on S.Person_ID = Clients.Person_ID" + RaceJoin +
             "\r\nORDER BY Name, Clients.Person_ID";
    // Covers all clients regardless of dates, so the range end only affects the age column. The
    // lookups are outer joins to keep clients with no service, household or stop reason. The test
    // on Person_ID excludes the placeholder client inserted by the constructor.
    case bsAllClients:
      return "Select Clients.Last_Name, Clients.First_Name, Clients.Address1, "
             "Clients.Address2, Clients.City, Clients.State, " +
             Zip +
             " as Zip, Clients.County, Services.Service_Desc as Service, CASE WHEN "
             "Clients.Status = 'A' THEN 'Active' WHEN Clients.Status = 'I' THEN 'Inactive' "
             "WHEN Clients.Status = 'S' THEN 'Stopped' WHEN Clients.Status = 'W' THEN "
             "'Waitlisted' WHEN Clients.Status = 'N' THEN 'Never Started' ELSE Clients.Status "
             "END as Status, Clients.First_Ml_Dte, Clients.First_Cnsl_Dte, Clients.Start_Dte, "
             "Clients.Stop_Dte, StopReasons.Stop_Reason, Clients.Stop_Reason as Stop_Comment, "
             "Clients.Recert_Dte, " +
             Gender + " as Gender, " + Race + ", Clients.Ethnicity, " + Veteran +
             " as Veteran_Status, Clients.DOB, " + Age + " as Age, " + Hiv +
             " as HIV_Status, Clients.Income_Category, Clients.Income_Month, " + UserFields +
             ", Households.Household_Name, Clients.Number_In_Household, Clients.Child_Nbr, "
             "CASE WHEN Clients.Delivery_Type = 'O' THEN 'Ongoing' WHEN Clients.Delivery_Type "
             "= 'E' THEN 'Episodic' ELSE '' END as Delivery_Type, Clients.Def_Rte, "
             "Clients.Monday, Clients.Tuesday, Clients.Wednesday, Clients.Thursday, "
             "Clients.Friday, Clients.Saturday, Clients.Sunday, Clients.Person_ID, "
             "Clients.Client_ID, CASE WHEN Clients.Client_ID IS NULL THEN 0 ELSE 1 END as "
             "ClientCount, CASE WHEN Clients.Dependent = 'Y' THEN 1 ELSE 0 END as DependentCount"
             "\r\nfrom Clients left outer join Services on Services.Service_ID = "
             "Clients.Svcs_Used"
             "\r\nleft outer join Zips on Zips.Zip = SUBSTRING(Clients.Zip FROM 1 FOR 5)"
             "\r\nleft outer join Households on Households.Household_ID = Clients.Household_ID"
             "\r\nleft outer join StopReasons on StopReasons.Stop_ID = Clients.Stop_Code" +
             RaceJoin +
             "\r\nwhere Clients.Person_ID <> 0"
             "\r\nORDER BY Clients.Last_Name, Clients.First_Name";
    case bsAssessments:
      return "Select " + Name + " as Name, " + Gender + " as Gender, Clients.DOB, " + Race +
             ", Clients.Ethnicity, Clients.Height, "
             "Clients.Frame_Size, Clients.Ideal_Weight, Clients.Usual_Weight, " +
             Hiv + " as HIV_Status, " + Age +
             " as AgeNow, Assessments.*"
             "\r\nfrom Clients join Assessments on Assessments.Person_ID = Clients.Person_ID" +
             RaceJoin +
             "\r\nwhere Assessments.Assessment_Date between :dStart and :dEnd"
             "\r\nORDER BY Assessments.Assessment_Date, Name";
  }
  return "";
}

// Returns the statements that rebuild the in-memory table for the all-services view, to be
// executed in this order. The drop comes first because "select into" creates the table, and the
// updates need the rows in place. Both ends of the date range are included.
std::vector<std::string> AllServicesSteps(cairn::TDateTime Start, cairn::TDateTime End) {
  // The dates are written in as literals because the steps are run through Exec, which binds no
  // parameters.
  const std::string Range = " between " + DateLiteral(Start) + " and " + DateLiteral(End);
  // Both halves of the union select the same 'N' constants, so a person with deliveries and events
  // gives identical rows that the union merges into one. Setting 'Y' already in the select would
  // make those rows differ and list the person twice; the two updates set the flags afterwards
  // instead.
  return {
      std::string("Drop table if exists ") + ClientsWithServiceTable,
      std::string("Select Distinct Person_ID, 'N' as Meals, 'N' as Nutrition into ") +
          ClientsWithServiceTable + " from Deliveries where Deliv_Dt" + Range +
          " union Select Distinct Person_ID, 'N' as Meals, 'N' as Nutrition from Events "
          "where Event_Date" +
          Range,
      std::string("Create index if not exists Person_ID on ") + ClientsWithServiceTable +
          " (Person_ID)",
      std::string("Update ") + ClientsWithServiceTable +
          " set Meals = 'Y' where Person_ID in (Select Person_ID from Deliveries where "
          "Deliv_Dt" +
          Range + ")",
      std::string("Update ") + ClientsWithServiceTable +
          " set Nutrition = 'Y' where Person_ID in (Select Person_ID from Events where "
          "Event_Date" +
          Range + ")",
  };
}

// Each summary names its column by the alias used in ViewStatement. A name that matches no column
// raises no error; SummaryText then shows the pattern with an empty value. The definitions are
// static, so the returned reference stays valid.
const TViewSummaries& ViewSummaries(TBrowseService Service) {
  static const TViewSummaries Meals{{{"Count of Deliveries", skSum, "Deliveries=######"},
                                     {"Sum of Number_Meals", skSum, "Meals=######"},
                                     {"Client_ID", skCount, "Clients=#####"},
                                     {"Age", skAverage, "Avg=##"},
                                     {"Income_Month", skAverage, "Avg=$####"},
                                     {"ClientCount", skSum, "Clients=#####"}},
                                    {{"Count of Deliveries", skSum, "Deliveries=######"},
                                     {"Sum of Number_Meals", skSum, "Meals=######"},
                                     {"ClientCount", skSum, "Clients=#####"},
                                     {"Client_ID", skCount, "Clients=#####"}}};
  // A counseling row is one event, so clients are counted by distinct Client_ID: a client with
  // three events adds 3 to Events but 1 to Distinct Clients.
  static const TViewSummaries Counseling{
      {{"Client_ID", skDistinctCount, "Distinct Clients=###### "},
       {"Events", skSum, "Events=#####"},
       {"Hours", skSum, "Hours=#####"},
       {"Sessions", skSum, "Sessions=#####"}},
      {{"Events", skSum, "Events=#####"},
       {"Hours", skSum, "Hours=#####"},
       {"Sessions", skSum, "Sessions=#####"}}};
  static const TViewSummaries AllServices{{{"ClientCount", skSum, "Clients=#####"}}, {}};
  static const TViewSummaries AllClients{{{"ClientCount", skSum, "Clients=#####"},
                                          {"Start_Dte", skMin, "Earliest=#"},
                                          {"Stop_Dte", skMin, "Earliest=#"},
                                          {"Last_Name", skCount, "Names=#####"},
                                          {"DependentCount", skSum, "Dependents=####"},
                                          {"Age", skAverage, "Avg=##"}},
                                         {{"Person_ID", skCount, "Clients=######"}}};
  static const TViewSummaries Assessments{
      {{"Name", skCount, "Clients=#####"},
       {"Time_Spent", skSum, "Hours=####"},
       {"Assessment_Date", skCount, "Assessments=####"},
       {"Weight", skMin, "Min=###"}},
      {{"AgeNow", skMin, "Min ##"}, {"AgeNow", skMax, "Max ##"}, {"AgeNow", skAverage, "Avg ##"}}};
  switch (Service) {
    case bsMeals:
      return Meals;
    case bsCounseling:
      return Counseling;
    case bsAllServices:
      return AllServices;
    case bsAllClients:
      return AllClients;
    case bsAssessments:
      return Assessments;
  }
  return Meals;
}

// Goes with the table returned by HouseholdStatistics and uses that statement's aliases, not those
// of the browse views.
const TViewSummaries& HouseholdSummaries() {
  static const TViewSummaries Summaries{{{"Number_Deliveries", skSum, "Deliveries=######"},
                                         {"Number_Meals", skSum, "Meals=#######"},
                                         {"Person_ID", skCount, "Clients=######"}},
                                        {{"Number_Deliveries", skSum, "Deliveries=######"},
                                         {"Number_Meals", skSum, "Meals=#######"},
                                         {"Person_ID", skCount, "Clients=######"}}};
  return Summaries;
}

// Ignores case and returns the first match, or -1 when there is none. The index can be used on any
// row directly, since Load gives each row one cell per column.
int TBrowseTable::ColumnIndex(std::string_view Name) const {
  for (size_t I = 0; I < Columns.size(); ++I)
    if (cairn::CompareTextNoCase(Columns[I], Name) == 0) return static_cast<int>(I);
  return -1;
}

// Computes one summary over the given rows and places it in the pattern. A null RowIndexes means
// the whole table, while an empty list means no rows. Passing the result of AcceptedRows limits
// the summary to what the disease filter lets through.
std::string SummaryText(const TSummaryDef& Def, const TBrowseTable& Table,
                        const std::vector<size_t>* RowIndexes) {
  const int Column = Table.ColumnIndex(Def.Column);
  std::vector<size_t> All;
  if (!RowIndexes) {
    for (size_t I = 0; I < Table.Rows.size(); ++I) All.push_back(I);
    RowIndexes = &All;
  }
  std::string Value;
  if (Column >= 0) {
    double Sum = 0, Count = 0, Numbers = 0;
    // NaN marks that no number has been seen yet, so a minimum or maximum over no numbers comes
    // out as empty text and not as a misleading 0.
    double Min = NAN, Max = NAN;
    std::string MinText;
    cairn::TDateTime MinDate = 0;
    bool Dates = false;
    std::set<std::string> Seen;
    for (size_t Row : *RowIndexes) {
      const std::string& Text = Table.Rows[Row][Column];
      // Load stores NULL as empty text, so missing values are left out of counts, averages and
      // minimums.
      if (Text.empty()) continue;
      ++Count;
      // Each value counted once: a value already counted lowers the count again.
      if (Def.Kind == skDistinctCount && !Seen.insert(Text).second) --Count;
      double Number = 0;
      cairn::TDateTime Date = 0;
      // A number is tried before a date. Text that is neither still raises Count, which is what
      // lets names and client numbers be counted, but it does not raise Numbers.
      if (cairn::TryStrToFloat(Text, Number)) {
        Sum += Number;
        ++Numbers;
        if (std::isnan(Min) || Number < Min) Min = Number;
        if (std::isnan(Max) || Number > Max) Max = Number;
      } else if (cairn::TryStrToDate(Text, Date)) {
        if (!Dates || Date < MinDate) {
          MinDate = Date;
          MinText = Text;
        }
        Dates = true;
      }
    }
    switch (Def.Kind) {
      case skSum:
        Value = NumberText(Sum);
        break;
      case skCount:
      case skDistinctCount:
        Value = NumberText(Count);
        break;
      case skAverage:
        // Divides by the number of numeric cells, not by Count, and rounds to a whole number. Ages
        // 3 and 4 average 3.5 and show as 4; with no numeric cell the value is empty and the
        // division is skipped.
        Value = Numbers ? NumberText(std::round(Sum / Numbers)) : "";
        break;
      case skMin:
        // Once a date has been seen, the earliest date wins and is shown with its stored text, so
        // no reformatting takes place.
        Value = Dates ? MinText : NumberText(Min);
        break;
      case skMax:
        Value = NumberText(Max);
        break;
    }
  }
  // The run of # marks is only a place holder; its length does not limit or pad the value.
  // "Avg=$####" with 950 gives "Avg=$950", and text after the marks is kept. A pattern without #
  // gets the value appended.
  const size_t First = Def.Pattern.find('#');
  if (First == std::string::npos) return Def.Pattern + Value;
  const size_t Last = Def.Pattern.find_first_not_of('#', First);
  return Def.Pattern.substr(0, First) + Value +
         (Last == std::string::npos ? "" : Def.Pattern.substr(Last));
}

// Returns the three user-defined columns with their configured captions. A blank label, or a
// Config table with no row, leaves the default caption. It uses a query of its own, so neither the
// browse query nor the shared one is disturbed.
std::vector<TUserDefinedColumn> UserDefinedColumns(TDataModule1& Module) {
  std::vector<TUserDefinedColumn> Columns{{1, "User_Def1", "User-Defined 1"},
                                          {2, "User_Def2", "User-Defined 2"},
                                          {4, "User_Def4", "User-Defined 4"}};
  cairn::TCairnQuery Query;
  Query.SetSessionName(Module.CairnDatabase1.SessionName());
  Query.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  // The labels are read by position, so this list must keep the order of Columns above: the third
  // field is label 4, matching the third entry.
  Query.SetSQLText("Select User_Label_1, User_Label_2, User_Label_4 from Config");
  Module.OpenQuery(Query);
  cairn::TScopeExit CloseQuery([&Query] { Query.Close(); });
  if (!Query.Eof())
    for (size_t I = 0; I < Columns.size(); ++I) {
      const std::string Label = Trim(Query.Fields()[static_cast<int32_t>(I)]->AsString());
      if (!Label.empty()) Columns[I].Caption = Label;
    }
  return Columns;
}

TIntelligentBrowse::TIntelligentBrowse(TDataModule1& Module)
    : FModule(Module), FQuery(std::make_unique<cairn::TCairnQuery>()) {
  FQuery->SetSessionName(Module.CairnDatabase1.SessionName());
  FQuery->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  // Deliveries and events of removed clients still join to a row while the browse is open.
  cairn::TCairnQuery& General = Module.Query("QueryGeneric");
  General.Close();
  // Close deletes by this same pair of Person_ID 0 and Client_ID '0.0', so the values must stay in
  // step with it. The row is real while the browse is open, which is why the all-clients view and
  // the household list exclude person 0.
  General.SetSQLText(
      " Insert into Clients (Person_ID, Client_ID, First_Name, Last_Name) values (0, '0.0', "
      "'Deleted', 'Deleted') ");
  General.ExecSQL();
}

TIntelligentBrowse::~TIntelligentBrowse() {
  try {
    Close();
  } catch (const std::exception&) {
    // Closing never stops the window from going.
  }
}

void TIntelligentBrowse::Close() {
  // Makes a second call harmless, as when the destructor follows an explicit Close. The flag is
  // set before the work, so a Close that failed halfway is not tried again. Calling Close directly
  // lets its errors reach the caller, while the destructor swallows them.
  if (FClosed) return;
  FClosed = true;
  // The placeholder row goes even when an in-memory table cannot be dropped.
  cairn::TScopeExit DeletePlaceholder([this] {
    cairn::TCairnQuery& General = FModule.Query("QueryGeneric");
    General.Close();
    General.SetSQLText(" Delete from Clients where Person_ID = 0 and Client_ID = '0.0' ");
    General.ExecSQL();
  });
  FQuery->Close();
  CloseHouseholdStatistics();
  Exec(std::string("Drop table if exists ") + ClientsWithServiceTable);
}

// Runs a statement that returns no rows. It closes the shared query first, so a result still open
// on it is lost; callers must have finished reading.
void TIntelligentBrowse::Exec(const std::string& SQL) {
  FQuery->Close();
  FQuery->SetSQLText(SQL);
  FQuery->ExecSQL();
}

// Reads from the current row to the end and leaves opening and closing to the caller. Every cell
// becomes text, with NULL and empty text no longer distinguishable.
TBrowseTable TIntelligentBrowse::Load(cairn::TCairnQuery& Query) {
  TBrowseTable Table;
  for (int32_t I = 0; I < Query.FieldCount(); ++I)
    Table.Columns.push_back(Query.Fields()[I]->FieldName());
  for (; !Query.Eof(); Query.Next()) {
    std::vector<std::string> Row;
    Row.reserve(Table.Columns.size());
    for (int32_t I = 0; I < Query.FieldCount(); ++I) {
      const cairn::TField* Field = Query.Fields()[I];
      Row.push_back(Field->IsNull() ? std::string() : Field->AsString());
    }
    Table.Rows.push_back(std::move(Row));
  }
  return Table;
}

// Loads the chosen view and makes it the current table. The returned reference is to the stored
// table, so its contents change with the next Run.
const TBrowseTable& TIntelligentBrowse::Run(const TBrowseOptions& Options) {
  std::string PostalFormat;
  {
    cairn::TCairnQuery& General = FModule.Query("QueryGeneric");
    General.Close();
    General.SetSQLText("Select Postal_Format from Config");
    General.Open();
    if (!General.Eof()) PostalFormat = Trim(General.Fields()[0]->AsString());
    General.Close();
  }
  if (Options.Service == bsAllServices)
    // Each step is its own execution: the engine runs one statement a time.
    for (const std::string& Step : AllServicesSteps(Options.Start, Options.End)) Exec(Step);
  FQuery->Close();
  FQuery->SetSQLText(
      ViewStatement(Options.Service, Options.UnduplicatedClients, PostalFormat, Options.End));
  // The two excluded statements have no date parameters to bind: all services had its range
  // written into the steps above, and all clients has none.
  if (Options.Service != bsAllClients && Options.Service != bsAllServices) {
    FQuery->ParamByName("dStart").SetAsDate(Options.Start);
    FQuery->ParamByName("dEnd").SetAsDate(Options.End);
  }
  FModule.OpenQuery(*FQuery);
  cairn::TScopeExit CloseQuery([this] { FQuery->Close(); });
  // Read into a local first, so a failure while opening or reading leaves the previous table and
  // its options in place and still matching each other.
  TBrowseTable Table = Load(*FQuery);
  FTable = std::move(Table);
  // Must be set before the filter is applied, because SetDiseaseFilter reads the disease choice
  // from here. Choosing no disease filtering passes an empty list, which also forgets the
  // previously chosen diseases.
  FOptions = Options;
  // A filter still chosen is applied again to the new rows, by the new filtering choice.
  SetDiseaseFilter(Options.Diseases == dfNone ? std::vector<int32_t>{} : FFilterIDs);
  return FTable;
}

// The inner join limits the list to diseases assigned to at least one client, so the user is not
// offered a filter on a disease nobody has.
std::vector<TDisease> TIntelligentBrowse::Diseases() {
  FQuery->Close();
  FQuery->SetSQLText(
      "Select Distinct Diseases.Disease_ID, Diseases.Disease from Diseases join Client_Diseases "
      "on Client_Diseases.Disease_ID = Diseases.Disease_ID order by Diseases.Disease");
  FModule.OpenQuery(*FQuery);
  cairn::TScopeExit CloseQuery([this] { FQuery->Close(); });
  std::vector<TDisease> List;
  for (; !FQuery->Eof(); FQuery->Next())
    List.push_back({FQuery->Fields()[0]->AsInteger(), FQuery->Fields()[1]->AsString()});
  return List;
}

// Returns one person's diseases in rank order as a separate table; the browsed rows and the filter
// are untouched.
TBrowseTable TIntelligentBrowse::ClientDiseases(int32_t PersonID) {
  FQuery->Close();
  FQuery->SetSQLText(
      "Select Client_Diseases.Person_ID, Diseases.Disease, Client_Diseases.Sort_Order as Rank, "
      "Client_Diseases.Diagonosis_Date, Client_Diseases.User_Boolean from Client_Diseases join "
      "Diseases on Client_Diseases.Disease_ID = Diseases.Disease_ID where "
      "Client_Diseases.Person_ID = :Person_ID order by Client_Diseases.Sort_Order");
  FQuery->ParamByName("Person_ID").SetAsInteger(PersonID);
  FModule.OpenQuery(*FQuery);
  cairn::TScopeExit CloseQuery([this] { FQuery->Close(); });
  return Load(*FQuery);
}

// Reads the persons having at least one of the given diseases and keeps them for Accepts. The view
// is not queried again, so changing the filter only changes which loaded rows are accepted.
void TIntelligentBrowse::SetDiseaseFilter(const std::vector<int32_t>& DiseaseIDs) {
  FFilterPersons.clear();
  FFilterIDs = DiseaseIDs;
  // Kept apart from the person set because an empty set is ambiguous: with no disease chosen every
  // row is accepted, but with diseases chosen that nobody has, rows with a readable person are all
  // refused.
  FFilterActive = !DiseaseIDs.empty();
  if (!FFilterActive) return;
  std::string SQL =
      "select Person_ID\r\nfrom Client_Diseases join Diseases on Client_Diseases.Disease_ID = "
      "Diseases.Disease_ID\r\nWhere Client_Diseases.Disease_ID in (";
  // Makes one numbered parameter per disease, so ids 7 and 12 give "in (:Disease1, :Disease2)".
  // The binding loop below must use the same numbering from 1.
  for (size_t I = 0; I < DiseaseIDs.size(); ++I)
    SQL += (I ? ", :Disease" : ":Disease") + std::to_string(I + 1);
  SQL += ")";
  // Rank 1 is the primary disease. The alternative condition is true for every row and so
  // restricts nothing.
  SQL +=
      FOptions.Diseases == dfPrimaryOnly ? " and Client_Diseases.Sort_Order = 1 " : " and (2=2) ";
  FQuery->Close();
  FQuery->SetSQLText(SQL);
  for (size_t I = 0; I < DiseaseIDs.size(); ++I)
    FQuery->ParamByName("Disease" + std::to_string(I + 1)).SetAsInteger(DiseaseIDs[I]);
  FModule.OpenQuery(*FQuery);
  cairn::TScopeExit CloseQuery([this] { FQuery->Close(); });
  // A person with several of the chosen diseases comes back more than once; the set keeps one
  // entry.
  for (; !FQuery->Eof(); FQuery->Next()) FFilterPersons.insert(FQuery->Fields()[0]->AsInteger());
}

// Returns -1 when the view has no Person_ID column, the row is out of range, or the cell is empty
// or not a number. Callers treat a negative result as "unknown person", distinct from the
// placeholder's 0.
int32_t TIntelligentBrowse::PersonOf(size_t Row) const {
  const int Column = FTable.ColumnIndex("Person_ID");
  if (Column < 0 || Row >= FTable.Rows.size()) return -1;
  try {
    return std::stoi(FTable.Rows[Row][Column]);
  } catch (const std::exception&) {
    return -1;
  }
}

bool TIntelligentBrowse::Accepts(size_t Row) const {
  if (!FFilterActive) return true;
  const int32_t Person = PersonOf(Row);
  // A row whose person cannot be read stays shown, as a failing test of a row does.
  return Person < 0 || FFilterPersons.count(Person) > 0;
}

// Gives positions in the current table, which stop being meaningful once Run replaces it.
std::vector<size_t> TIntelligentBrowse::AcceptedRows() const {
  std::vector<size_t> Rows;
  for (size_t I = 0; I < FTable.Rows.size(); ++I)
    if (Accepts(I)) Rows.push_back(I);
  return Rows;
}

void TIntelligentBrowse::CloseHouseholdStatistics() {
  Exec(std::string(" Drop table if exists ") + MemHouseholdTable + "; ");
  Exec(std::string("Drop table if exists ") + MemDeliveriesTable);
}

// Totals deliveries and meals for the accepted persons and the other members of their households,
// over the range of the last Run. Views other than meals and all services give an empty table. The
// work goes in three stages: list the persons, total per person, then join both to the client
// data.
TBrowseTable TIntelligentBrowse::HouseholdStatistics() {
  const bool AllServices = FOptions.Service == bsAllServices;
  if (FOptions.Service != bsMeals && !AllServices) return {};
  Exec(std::string("Create table if not exists ") + MemHouseholdTable +
       " (Person_ID INTEGER, Household_ID INTEGER)");
  // The table may remain from an earlier call, in which case the create above does nothing and the
  // old rows must go. The count that follows confirms this, since leftover persons would slip into
  // the new statistics.
  Exec(std::string("Delete from ") + MemHouseholdTable);
  FQuery->Close();
  FQuery->SetSQLText(std::string("Select Count(*) from ") + MemHouseholdTable);
  FModule.OpenQuery(*FQuery);
  const int32_t Left = FQuery->Fields()[0]->AsInteger();
  FQuery->Close();
  if (Left != 0) throw cairn::Exception(std::string(HouseholdListNotEmptyText));

  // The browsed persons with their households, each once.
  std::set<int32_t> Persons;
  // The set lists each person once however many rows they have. The test above 0 drops both the
  // placeholder client and rows whose person could not be read.
  for (size_t Row : AcceptedRows())
    if (const int32_t Person = PersonOf(Row); Person > 0) Persons.insert(Person);
  FQuery->Close();
  FQuery->SetSQLText(std::string("Insert into ") + MemHouseholdTable +
                     " (Person_ID, Household_ID) Select Person_ID, Household_ID from Clients "
                     "where Person_ID = :Person_ID");
  // Prepared once and executed for each person with only the parameter changing.
  FQuery->Prepare();
  for (int32_t Person : Persons) {
    FQuery->ParamByName("Person_ID").SetAsInteger(Person);
    FQuery->ExecSQL();
  }
  FQuery->Close();
  // Adds the members of every household already listed. Persons listed before are added again
  // here, which the final Select Distinct and the per-person totals below allow for. A person with
  // no household matches nothing in this join but stays in from the first insert.
  Exec(std::string(" Insert into ") + MemHouseholdTable + " (Person_ID, Household_ID) " +
       " Select Household_Members.Person_ID, Household_Members.Household_ID from "
       "Household_Members join " +
       MemHouseholdTable + " M on Household_Members.Household_ID = M.Household_ID ");

  const std::string Range = " between :dStart and :dEnd";
  Exec(std::string("Drop table if exists ") + MemDeliveriesTable);
  FQuery->Close();
  // Totals are taken per person before any join, and the list is used only through "in", so a
  // person listed twice does not have meals counted twice. Two deliveries of 5 meals each give 2
  // and 10.
  FQuery->SetSQLText(std::string("Select Person_ID, Count(Deliv_ID) as Deliveries, "
                                 "Sum(Number_Meals) as Meals into ") +
                     MemDeliveriesTable + " from Deliveries where Deliv_Dt" + Range +
                     " and Person_ID in (Select Person_ID from " + MemHouseholdTable +
                     ") group by Person_ID");
  FQuery->ParamByName("dStart").SetAsDate(FOptions.Start);
  FQuery->ParamByName("dEnd").SetAsDate(FOptions.End);
  FQuery->ExecSQL();
  // In the all-services view a person may have events but no deliveries. They get a row of zeros
  // here, because the final inner join would otherwise drop them. The "not in" test keeps persons
  // who already have totals from getting a second row.
  if (AllServices) {
    FQuery->Close();
    FQuery->SetSQLText(std::string("Insert into ") + MemDeliveriesTable +
                       " (Person_ID, Deliveries, Meals) Select Distinct Person_ID, 0, 0 from "
                       "Events where Event_Date" +
                       Range + " and Person_ID in (Select Person_ID from " + MemHouseholdTable +
                       ") and Person_ID not in (Select Person_ID from " + MemDeliveriesTable + ")");
    FQuery->ParamByName("dStart").SetAsDate(FOptions.Start);
    FQuery->ParamByName("dEnd").SetAsDate(FOptions.End);
    FQuery->ExecSQL();
  }
  FQuery->Close();
  // Household members with no row in the totals table are left out by the inner join, while the
  // outer join keeps persons with no household. Distinct merges the repeated person and household
  // pairs from the member insert.
  FQuery->SetSQLText(
      "Select Distinct D.Deliveries as Number_Deliveries, D.Meals as Number_Meals, " + Name +
      " as Client, Clients.Org_Client, Clients.County, " + Gender + " as Gender, " +
      ClientOrDependent + " as Client_Or_Dependent, Households.Household_Name, " + DietLong +
      " as Diet, " + Race + ", " + AgeAt(FOptions.End) + " as Age, " + Hiv +
      " as HIV_Status, Clients.Income_Category, Clients.Income_Month, Clients.Person_ID, " +
      UserFields + "\r\nfrom " + MemHouseholdTable +
      " M join Clients on Clients.Person_ID = M.Person_ID\r\njoin " + MemDeliveriesTable +
      " D on D.Person_ID = M.Person_ID\r\nleft outer join Households on Households.Household_ID "
      "= M.Household_ID" +
      RaceJoin + "\r\nORDER BY Households.Household_Name, Client");
  FModule.OpenQuery(*FQuery);
  cairn::TScopeExit CloseQuery([this] { FQuery->Close(); });
  return Load(*FQuery);
}

}  // namespace bv

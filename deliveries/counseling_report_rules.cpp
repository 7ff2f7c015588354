/*
 * Supplies the report options with catalogue entries, template paths and SQL text; it runs no
 * query itself. The list index ties the functions together: 0 is the summary, fed by
 * CounselingSummaryQueries, and 1 to 3 are the session listings. A listing's statement is made of
 * CounselingReportLines, then any limitation lines, then CounselingReportOrder, because the first
 * part ends in an open where clause that the limitations extend with "and".
 */
#include "deliveries/counseling_report_rules.h"

#include "app/helpers.h"

namespace bv {

namespace {

// The counseling events of the period: their codes belong to a service of type "C".
const std::string CounselingEventsOfPeriod =
    "from Events join EventCds on Events.Event_ID = EventCds.Event_ID\n"
    "join Services on EventCds.Service_ID = Services.Service_ID\n"
    "where Services.Service_Type = 'C' and Events.Event_Date >= :dStart and Events.Event_Date <= "
    ":dEnd";
// The same, joined to the clients who had them.
const std::string ClientsOfPeriod =
    "from Clients join Events on Clients.Person_ID = Events.Person_ID\n" +
    CounselingEventsOfPeriod.substr(std::string_view("from Events").size());
// The null test is needed because in SQL a comparison of null with 'Y' is not true, so clients
// with no mark would drop out of the counts.
constexpr const char* NotOrganisation =
    " and (Clients.Org_Client is null or Clients.Org_Client <> 'Y')";
// The whole number of years nearest to the days lived / 365.
constexpr const char* Age = "Round((Current_Date - Clients.DOB) / 365)";

}  // namespace

// The position of an entry is its meaning elsewhere: the controls, the select lines and the order
// are all chosen by this index, so reordering the entries means changing those functions too.
const std::vector<TDeliveryReportDef>& CounselingReportDefs() {
  static const std::vector<TDeliveryReportDef> Defs = {
      {"Summary of Statistics with Demographics", "LifeSpanSummaryParent.rtm"},
      {"Summary of Sessions by Location", "CounselingSummaryByLocation.rtm"},
      {"Sessions by Counselor", "CounselingByCounselor.rtm"},
      {"Sessions by Client", "CounselingByClient.rtm"},
  };
  return Defs;
}

std::string CounselingReportTemplate(int Index, std::string_view Entry,
                                     const std::string& Directory) {
  // The range is tested before the index is converted to size_t, so a negative index goes to the
  // agency's own template instead of reading outside the catalogue.
  if (Index >= 0 && Index < CounselingBuiltIns) {
    std::string Folder = Directory;
    // Adds the slash only where it is missing: "data" and "data/" both give
    // "data/CounselingByClient.rtm" for index 3. An empty directory leaves the bare file name.
    if (!Folder.empty() && Folder.back() != '/') Folder += '/';
    return Folder + CounselingReportDefs()[size_t(Index)].Template;
  }
  return UserReportFile(Directory, CounselingUserReportPrefix, Entry);
}

// The two values fill Dates and Lists in that order. Index 0 gives dates without lists, 2 gives
// both, and 4 or -1 gives neither.
TCounselingControls CounselingControls(int Index) {
  return {Index >= 0 && Index < CounselingBuiltIns, Index >= 1 && Index <= 3};
}

// LocationLimitationLines reads the code back out of the brackets, so this layout and
// ExtractServiceID have to stay in step.
std::string CodedItem(std::string_view Text, std::string_view Code) {
  return std::string(Text) + "     [" + std::string(Code) + "]";
}

// Index 1 lists by location and 2 by counselor; every other index gets the listing by client.
std::vector<std::string> CounselingReportLines(int Index) {
  std::vector<std::string> Lines;
  if (Index == 1) {
    Lines = {
        " select Locations.Location, Events.Loc_Code, events.counselor_id, events.person_id, "
        "events.event_date, events.event_id, events.time_spent, events.num_sessions, "
        "events.num_professionals, ",
        "        events.num_consumers, events.comments, eventcds.event_desc, "
        "staff.staff_name "};
  } else {
    const std::string First =
        " select events.counselor_id, events.person_id, events.event_date, events.event_id, "
        "events.time_spent, events.num_sessions, events.num_professionals, ";
    // Both branches define LastFirst, which the order line of these listings sorts by; renaming it
    // here would break CounselingReportOrder.
    if (Index == 2)
      Lines = {First,
               "        events.num_consumers, events.comments, events.Fllw_Up_Dt, "
               "events.Fllw_Compl, events.Funding_Desc, eventcds.event_desc, staff.staff_name, "
               "clients.first_name, clients.last_name, Clients.Last_Name+', '+Clients.First_Name "
               "as LastFirst "};
    else
      Lines = {First,
               "        events.num_consumers, events.comments, events.Fllw_Up_Dt, "
               "events.Fllw_Compl, events.Funding_Desc, eventcds.event_desc, staff.staff_name, ",
               "        clients.first_name, clients.last_name, Clients.Last_name+', "
               "'+Clients.First_Name as LastFirst, Clients.Client_ID "};
  }
  Lines.emplace_back(" from events join eventcds on events.event_id = eventcds.event_id ");
  // Only the listing by location selects from Locations. As an inner join, it leaves out events
  // whose location code has no match.
  if (Index == 1)
    Lines.emplace_back("             join Locations on events.Loc_Code = Locations.Location_id ");
  Lines.emplace_back("             join services on eventcds.service_id = services.service_id ");
  Lines.emplace_back("             join staff on events.counselor_id = staff.staff_id ");
  // The listing by location selects no client columns and goes without this join.
  if (Index != 1)
    Lines.emplace_back("             join clients on events.person_id = clients.person_id ");
  // The where clause comes after all joins and stays open at the end, so that limitation lines
  // beginning with " and" can follow.
  Lines.emplace_back(" where events.event_date >= :dStart and events.event_date <= :dEnd ");
  Lines.emplace_back("   and services.service_type = 'C' ");
  return Lines;
}

// The branches must match those of CounselingReportLines: Locations.Location exists only in the
// listing for index 1, and LastFirst only in the others.
std::string CounselingReportOrder(int Index) {
  switch (Index) {
    case 1:
      return "  order by Locations.Location, events.person_id, events.event_date ";
    case 2:
      return "  order by Staff.Staff_Name, events.counselor_id, LastFirst, events.person_id, "
             "events.event_date NoCase ";
    default:
      return "  order by LastFirst, events.person_id, events.event_date NoCase";
  }
}

// Example with Field events.Loc_Code and three items coded 3, 7 and 9, the first two checked: the
// lines are " and ( ", " (events.Loc_Code = 3)", " or ", " (events.Loc_Code = 7)" and " ) ". With
// Exclude the first line becomes " and not ( ".
std::vector<std::string> LocationLimitationLines(std::string_view Field,
                                                 const std::vector<std::string>& Items,
                                                 const std::vector<bool>& Checked, bool Exclude) {
  std::vector<std::string> Codes;
  // Stops at the shorter of the two lists, so an item without a check mark counts as unchecked.
  for (size_t I = 0; I < Items.size() && I < Checked.size(); ++I)
    if (Checked[I]) Codes.push_back(std::to_string(ExtractServiceID(Items[I], srAfterBracket)));
  // With every item checked there is no clause even when Exclude is set, so the listing is then
  // not limited at all.
  if (Codes.empty() || Codes.size() == Items.size()) return {};
  std::vector<std::string> Lines = {Exclude ? " and not ( " : " and ( "};
  for (size_t I = 0; I < Codes.size(); ++I) {
    if (I) Lines.emplace_back(" or ");
    Lines.push_back(" (" + std::string(Field) + " = " + Codes[I] + ")");
  }
  Lines.emplace_back(" ) ");
  return Lines;
}

// Distinct keeps a client with several sessions from being counted once per session; the queries
// that also select the event count a client once for each event type. The age bands are tested
// from the oldest down and the first match wins, so 4599 days, 12.6 years, round to 13 and fall in
// '13+'. A missing birth date fails every test and ends in '0+'. The last query narrows the one
// before it to clients taken in during the period.
const std::vector<std::pair<const char*, std::string>>& CounselingSummaryQueries() {
  static const std::vector<std::pair<const char*, std::string>> Queries = {
      {"QueryCounselingSums",
       "Select Events.Event_Date, Events.Event_ID, Events.Time_Spent, Events.Num_Sessions, "
       "Events.Num_Professionals, Events.Num_Consumers, EventCds.Event_Desc\n" +
           CounselingEventsOfPeriod + "\norder by Events.Event_ID"},
      {"QueryCounselingGenderCounts",
       "Select Distinct Clients.Sex, Clients.Client_ID, Clients.Person_ID\n" + ClientsOfPeriod +
           NotOrganisation + "\norder by Clients.Sex"},
      {"QueryCounselingRaceCounts", "Select Distinct Clients.Race, Clients.Client_ID\n" +
                                        ClientsOfPeriod + NotOrganisation +
                                        "\norder by Clients.Race"},
      {"QueryCounselingBirthdays", std::string("Select Distinct Case when ") + Age +
                                       " >= 60 then '60+' when " + Age + " >= 41 then '41+' when " +
                                       Age + " >= 20 then '20+' when " + Age +
                                       " >= 13 then '13+' when " + Age +
                                       " >= 6 then '6+' else '0+' end as Age_Band, "
                                       "Clients.DOB, Clients.Client_ID\n" +
                                       ClientsOfPeriod + NotOrganisation + "\norder by Age_Band"},
      {"QueryCounselingClientCounts",
       "Select Distinct Events.Event_ID, EventCds.Event_Desc, Clients.Client_ID\n" +
           ClientsOfPeriod + "\norder by Events.Event_ID"},
      {"QueryNewCounselingClients",
       "Select Distinct Events.Event_ID, EventCds.Event_Desc, Clients.Client_ID\n" +
           ClientsOfPeriod +
           "\nand Clients.Intake_Dte >= :dStart and Clients.Intake_Dte <= :dEnd"
           "\norder by Events.Event_ID"},
  };
  return Queries;
}

std::string EventCodesErrorText(int32_t Code) {
  if (Code == 11013)
    return "Cannot open Event Codes query, another user has the table open already";
  // Any other code is shown as its number, for example "error # 42".
  return "Event Codes: Unknown or unexpected database engine error # " + std::to_string(Code);
}

}  // namespace bv

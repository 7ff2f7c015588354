/*
 * Supplies the agency reports with their template files, date labels and SQL text; nothing here
 * runs a query. A report's position in AgencyReportDefs is the index the other functions branch
 * on, so the list and TAgencyReport must stay in step. The SQL leaves its dates as named
 * parameters for the caller to bind. ClientDiseasesSQL may read an in-memory table, and the
 * ClientsWithServiceSQL statement must then have been run first to fill it.
 */
#include "deliveries/agency_report_rules.h"

namespace bv {

const std::vector<TDeliveryReportDef>& AgencyReportDefs() {
  // Order is significant: entries 3 to 10 also pick their sort order by position in
  // AgencyTransactionSQL, so inserting a report shifts the indexes after it.
  static const std::vector<TDeliveryReportDef> Defs = {
      {"Agency Client Count", "AARParent.rtm"},
      {"Starting Client Demographics", "NewClientDemographics030412.rtm"},
      {"All Active Client Demographics", "ActiveClientDemographics.rtm"},
      {"Daily Transaction Log by Client", "DailyTransactionLogByClient.rtm"},
      {"Daily Transaction Log by Funder", "DailyTransactionLogByFunder.rtm"},
      {"Transaction Report by Client", "TransactionLogByClient.rtm"},
      {"Transaction Report by Funder", "TransactionLogByFunder.rtm"},
      {"Transaction Report by Funder and County", "TransactionLogByFunderCounty.rtm"},
      {"Transaction Report by County and Funder", "TransactionLogByCountyFunder.rtm"},
      {"Transaction Summary by Funder and County", "TransactionSummaryByFunderCounty.rtm"},
      {"Transaction Summary by County and Funder", "TransactionSummaryByCountyFunder.rtm"},
      {"Client Diseases, ranked", "ClientDiseasesRanked.rtm"},
      {"Client Diseases, alphabetical", "ClientDiseasesAlpha.rtm"},
  };
  return Defs;
}

// A built-in index takes its file from the list, adding a slash only when the folder is not empty
// and lacks one: "/reports" and index 0 give "/reports/AARParent.rtm". Any other index is left to
// UserReportFile, which works from the entry.
std::string AgencyReportTemplate(int Index, std::string_view Entry, const std::string& Directory) {
  if (Index >= 0 && Index < AgencyBuiltIns) {
    std::string Folder = Directory;
    if (!Folder.empty() && Folder.back() != '/') Folder += '/';
    return Folder + AgencyReportDefs()[size_t(Index)].Template;
  }
  return UserReportFile(Directory, AgencyUserReportPrefix, Entry);
}

TAgencyDateLabels AgencyDateLabels(int Index) {
  if (Index == arActiveDemographics) return {"Use Stop Dates as of", "To (and including)", false};
  return {"From", "To (and including)", true};
}

const std::vector<const char*>& AgencyClientCountQueries() {
  static const std::vector<const char*> Names = {
      "QueryTotalClients", "QueryNewClients", "QueryGender",  "QueryRace",
      "QueryAge",          "QueryHIVStatus",  "QueryAARDates"};
  return Names;
}

namespace {

// Opens two nested ifs that the lists below continue with two more, so their text must end in four
// closing brackets. Round takes the nearest whole year: 16,425 days / 365 = 45 falls in '45-59'.
const char* const AgeLine1 =
    "if ( Round( (Current_Date - Clients.DOB) /365) >= 60 then '60+' else if ( Round( "
    "(Current_Date - Clients.DOB) /365) >= 45 then '45-59' else ";
// A client whose status was never entered is not reported as HIV+: no status is "Unknown", as 9.
const char* const HIVLine =
    "if ( clients.HIV_Status='4' then 'Non-HIV' else if (clients.Hiv_Status='9' or "
    "clients.HIV_Status is null or clients.HIV_Status = '' then 'Unknown' "
    "else  'HIV+' )) \"HIV Status\", ";

}  // namespace

// Picks clients with an intake date from :dStart to :dEnd. A digit above 0 after the dot of the
// client ID marks a dependent, so 123.1 is 'Depend', while 123.0 goes by the Dependent flag. The
// order by uses the column aliases, so renaming one means changing both.
std::vector<std::string> NewClientDemographicsLines() {
  return {
      "select Clients.Intake_Dte as Start, ",
      "if (substring( clients.client_id from Pos('.' in Client_ID)+1 for 1 ) > '0'  then "
      "'Depend'  else if ",
      " (Clients.Dependent='Y' then 'Depend' else 'Client')) as \"Client/Dependent\", ",
      AgeLine1,
      "if ( Round( (Current_Date - Clients.DOB) /365) >= 20 then '20-44' else  if ( Round( "
      "(Current_Date - Clients.DOB) /365) >= 14 then '14-19' else '0-13' )))) as Age, ",
      HIVLine,
      "clients.client_id \"Clients\", clients.sex \"Gender\", race.race_Desc \"Race\", "
      "Clients.Other_Disease",
      "from clients left join race on clients.race = race.race_cd",
      "where clients.Intake_dte >= :dStart and clients.Intake_dte <= :dEnd and ",
      "clients.org_client <> 'Y' ",
      "order by \"Client/Dependent\", \"HIV Status\", Gender, Race, Age",
  };
}

// Shares the dependent, age and HIV columns with the new-client text, but picks by status 'A' and
// takes one parameter, :Stop_Dte, in place of a date range.
std::vector<std::string> ActiveClientDemographicsLines() {
  return {
      "Select if (substring( clients.client_id from Pos('.' in Client_ID)+1 for 1 ) > '0'  then "
      "'Depend'  else ",
      "if (Clients.Dependent='Y' then 'Depend' else if (Clients.Dependent='N' then 'Client'  else "
      "'Client'))) as \"Client/Dependent\", ",
      AgeLine1,
      "if ( Round( (Current_Date - Clients.DOB) /365) >= 20 then '20-44' else  if ( Round( "
      "(Current_Date - Clients.DOB) /365) >= 14 then '14-19' else '0-13' )))) as Age,",
      HIVLine,
      "clients.client_id \"Clients\", clients.sex \"Gender\", race.race_Desc \"Race\", "
      "Clients.Other_Disease, ",
      "clients.Start_Dte, clients.Stop_Dte ",
      "from clients left join race on clients.race = race.race_cd",
      "where clients.Status='A' and (not Clients.Stop_Dte >= :Stop_Dte ) ",
      "and clients.org_client <> 'Y' ",
      "order by \"Client/Dependent\", Gender, Race, Age, \"HIV Status\" ",
  };
}

std::string AgencyTransactionSQL(int Index) {
  // These reports sort by Zips.County, so the ZIP column, the county column and the join to Zips
  // go in together.
  const bool County = Index >= 7;
  // The rate is the funder's rate for the delivered item: the client's own before the agency's
  // (Person_ID 0), a rate of the item before one of its meal, a rate of the delivery's service
  // or of any service (0 or none, as the funding sources' editor leaves it).
  static const char* const Rates[] = {"ClientItem", "ClientMeal", "AgencyItem", "AgencyMeal"};
  // Builds for "Amount" the text Coalesce(ClientItem.Amount, ClientMeal.Amount, AgencyItem.Amount,
  // AgencyMeal.Amount); the first value that is not null wins, so the order of Rates is the
  // priority. The resize drops the last comma and space.
  const auto Coalesced = [](const char* Field) {
    std::string Text = "Coalesce(";
    for (const char* Rate : Rates) Text += std::string(Rate) + "." + Field + ", ";
    Text.resize(Text.size() - 2);
    return Text + ")";
  };
  std::string SQL = "Select deliveries.DELIV_DT, ";
  if (County) SQL += "deliveries.ZIP, ";
  SQL += "deliveries.FUNDING_DESC, " + Coalesced("FUND_CD") +
         " as FUND_CD, "
         "deliveries.CLIENT_ID, Clients.LAST_NAME, Clients.FIRST_NAME, Clients.MID_NAME, "
         "Clients.URN, Delivered_Items.QUANTITY, Items.NUMBER_MEALS, Delivered_Items.ITEM_ID, "
         "Items.MEAL_ITEM, " +
         Coalesced("Amount") + " as Amount, \n" +
         "if( deliveries.Delivery_Status='C' then 0.00 else " + Coalesced("Amount") +
         ") as CostWithCompInConsideration, \n"
         "Fundsrcs.FUND_SRCE, Fundsrcs.BILLED_PARTY, \n"
         "Clients.Last_Name+', '+Clients.First_Name + ' '+Clients.Mid_Name as Last_First";
  if (County) SQL += ", Zips.County";
  // Builds the join condition of one Pricing alias. Meal chooses whether the rate's Unit must
  // match the item's meal or its Item_ID the delivered item; only rates with method 'F' take part.
  const auto RateOn = [](const std::string& Alias, const char* Person, bool Meal) {
    return " on " + Alias + ".Fund_CD = deliveries.FUNDING_DESC and " + Alias +
           ".Method = 'F' and " + Alias + ".Person_ID = " + Person + " and (" + Alias +
           ".Service_ID = deliveries.Svcs_Used or " + Alias + ".Service_ID = 0 or " + Alias +
           ".Service_ID is null) and " +
           // The engine takes two nulls for equal: an item without a meal has no meal rate.
           (Meal ? Alias + ".Unit = Items.Meal and Items.Meal is not null"
                 : Alias + ".Item_ID = Delivered_Items.Item_ID") +
           " \n";
  };
  SQL +=
      "\nfrom Deliveries inner join Clients on deliveries.PERSON_ID = Clients.PERSON_ID \n"
      "inner join Delivered_Items on deliveries.DELIV_ID = Delivered_Items.DELIV_ID \n"
      "inner join Items on Delivered_Items.ITEM_ID = Items.ITEM_ID \n";
  // Joins Pricing once per alias, reading the alias's own name: AgencyMeal does not start with
  // "Client" and ends in "Meal", so it gets Person_ID 0 and the meal condition. Outer joins keep
  // items without a rate, with a null Amount.
  for (const char* Rate : Rates) {
    const std::string_view Name = Rate;
    SQL += "left outer join Pricing " + std::string(Rate) +
           RateOn(Rate, Name.starts_with("Client") ? "deliveries.PERSON_ID" : "0",
                  Name.ends_with("Meal"));
  }
  SQL += "left outer join Fundsrcs on Fundsrcs.FUND_CD = deliveries.FUNDING_DESC \n";
  if (County) SQL += "left outer join Zips on deliveries.ZIP = Zips.Zip \n";
  SQL +=
      "where deliveries.DELIV_DT >= :dStart and deliveries.DELIV_DT <= :dEnd and "
      "Delivered_Items.Deliv_Dt >= :dStart and Delivered_Items.Deliv_Dt <= :dEnd \n";
  static const char* const Orders[] = {
      "order by deliveries.DELIV_DT, Clients.LAST_NAME, Clients.FIRST_NAME, "
      "deliveries.CLIENT_ID, deliveries.FUNDING_DESC",
      "order by deliveries.DELIV_DT, deliveries.FUNDING_DESC, Clients.LAST_NAME, "
      "Clients.FIRST_NAME, deliveries.CLIENT_ID",
      "order by Clients.LAST_NAME, Clients.FIRST_NAME, deliveries.CLIENT_ID, "
      "deliveries.FUNDING_DESC, deliveries.DELIV_DT",
      "order by deliveries.FUNDING_DESC, Clients.LAST_NAME, Clients.FIRST_NAME, "
      "deliveries.CLIENT_ID, deliveries.DELIV_DT",
      "order by deliveries.FUNDING_DESC, Zips.County, Clients.LAST_NAME, Clients.FIRST_NAME, "
      "deliveries.CLIENT_ID, deliveries.DELIV_DT",
      "order by Zips.County, deliveries.FUNDING_DESC, Clients.LAST_NAME, Clients.FIRST_NAME, "
      "deliveries.CLIENT_ID, deliveries.DELIV_DT",
      "order by deliveries.FUNDING_DESC, Zips.County, Clients.LAST_NAME, Clients.FIRST_NAME, "
      "deliveries.CLIENT_ID",
      "order by Zips.County, deliveries.FUNDING_DESC, Clients.LAST_NAME, Clients.FIRST_NAME, "
      "deliveries.CLIENT_ID",
  };
  // Report 7 gives 7 - 3 = 4, funder then county. An index outside 3 to 10 takes the first order
  // instead of reading past the array.
  const int Order =
      Index < arFirstTransaction || Index > arLastTransaction ? 0 : Index - arFirstTransaction;
  return SQL + Orders[Order];
}

std::string ClientsWithServiceSQL() {
  // Union keeps a person once, however many deliveries and events of type 'C' services match.
  return " Select Person_ID into \"\\Memory\\ClientsWithService\" from Deliveries where Deliv_Dt "
         ">= :dStart and Deliv_Dt <= :dEnd \n"
         " Union \n"
         " select Events.person_id \n"
         " from Events join eventcds on Events.event_id = EventCds.event_id \n"
         " join services on EventCds.Service_ID = Services.Service_ID \n"
         " where Upper(Services.Service_Type) = 'C' and EVENTS.EVENT_DATE >= :dStart and "
         "EVENTS.EVENT_DATE <= :dEnd \n";
}

// The date range sits inside the person subquery. With a ServiceIndex other than 0 or 1 the
// statement has no date parameters, as the range was applied when the in-memory table was filled.
std::string ClientDiseasesSQL(int Index, int ServiceIndex, bool PrimaryDiseaseOnly) {
  const bool Ranked = Index == arDiseasesRanked;
  std::string SQL = " Select Disease, Sort_Order \n";
  // Both layouts name this column "Client Count", though the alphabetical one holds a person's ID
  // on each disease row and no count.
  SQL += Ranked ? " , count(*) as \"Client Count\" \n" : " , Person_ID as \"Client Count\" \n";
  SQL +=
      " from Client_Diseases join Diseases on client_Diseases.disease_id = Diseases.Disease_ID \n"
      " Where \n";
  if (PrimaryDiseaseOnly) SQL += " Sort_Order=1 and \n";
  // The person condition is always added, so the where clause is never empty and the "and" after
  // Sort_Order=1 always has a right side.
  SQL += " Client_Diseases.Person_ID in \n";
  if (ServiceIndex == 0)
    SQL +=
        " (Select distinct Person_ID FROM EVENTS join EVENTCDS on events.event_id = "
        "eventcds.event_id \n"
        "  join SERVICES on eventcds.service_id = services.service_id \n"
        "  WHERE  EVENTS.EVENT_DATE >= :dStart and EVENTS.EVENT_DATE <= :dEnd and \n"
        "  services.service_type = 'C' ) \n";
  else if (ServiceIndex == 1)
    SQL +=
        " (Select Distinct Person_ID from Deliveries where Deliv_Dt >= :dStart \n"
        "  and Deliv_Dt <= :dEnd ) \n";
  else
    SQL += " (Select distinct Person_ID from \"\\Memory\\ClientsWithService\") \n";
  SQL += Ranked ? " Group by Disease \n Order by \"Client Count\" desc \n"
                : " Order by Disease, Sort_Order \n";
  return SQL;
}

}  // namespace bv

/*
 * Builds the datasets behind the delivery, label, count and counseling reports, together with the
 * pipelines the report templates read them through. Tables, queries, data sources and pipelines
 * are made from lists in the code and kept by component name, so the rest of the program reaches
 * them through name lookups. A detail query takes its parameters from the current row of its
 * master's data source, and a pipeline reads whatever dataset its source stands over. Construction
 * runs tables, queries, pipelines, the opening of the parameter table and last the registration
 * with the main module. Destruction closes that table and then takes the pipelines off the
 * register. The main module lends its session, database and sources, so it must outlive this one.
 */
#include "deliveries/data_module2.h"

#include <algorithm>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/diagnostic_log.h"
#include "app/report_pipeline.h"
#include "deliveries/named_components.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCairnTable;
using cairn::TDataSet;
using cairn::TDataSource;

namespace {

// Organisation clients are those whose org_client is "Y"; the empty text is null.
constexpr const char* NotOrganisationClient =
    "(Clients.Org_Client is null or Clients.Org_Client <> 'Y')";
// The clients with an Events row in the period.
const std::string ServedInPeriod =
    std::string("from Clients join Events on Clients.Person_ID = Events.Person_ID ") +
    "where Events.Event_Date >= :dStart and Events.Event_Date <= :dEnd and " +
    NotOrganisationClient + " ";

// The same as a filter of Clients, each client once.
const std::string ServedInPeriodFilter =
    std::string("where ") + NotOrganisationClient +
    " and Clients.Person_ID in (Select Events.Person_ID from Events where Events.Event_Date >= "
    ":dStart and Events.Event_Date <= :dEnd)";

// One row of the query list. CreateQueries reads it twice: first to make the component with its
// text, then to link it to its master once the sources exist.
struct TQueryDefinition {
  const char* Component;
  // A std::string because several statistics texts are joined from the shared clauses above when
  // the list is built. Empty means the query has nothing to run until other code gives it a text.
  std::string SQL;
  // Left empty when the query follows no other; its parameters, if it has them, must then be set
  // by whoever opens it. A "DataModule1." prefix points to a source of the main module instead of
  // one made here.
  const char* Master = "";  // the data source whose current row gives the parameters
};

// The module's queries with their starting texts: fixed texts are the data contract of the
// templates; the others are rebuilt by the report dialogs, from these texts where they keep
// tokens to replace.
const std::vector<TQueryDefinition>& QueryDefinitions() {
  // Built once, on the first call, and shared from then on. The totals use the "in (Select ...)"
  // filter because a join gives one row per event: a client with three events would count as 3 in
  // Count(*), while the lists joined to Events drop the repeats with Distinct. In each age Case
  // the first true branch wins, so the limits must run from high to low: 50 also passes ">= 20"
  // and would land in '20-44' if that test came first. Texts with an & token cannot run until the
  // token is replaced.
  static const std::vector<TQueryDefinition> Definitions = {
      // Run sheets, labels and details (built by the delivery report options).
      {"QueryDeliveries", ""},
      {"QueryDeliveryCounts",
       "Select Deliveries.Svcs_Used, Services.Service_Desc, Deliveries.Client_ID, "
       "Deliveries.Diet_Restr, Deliveries.Diet_Descr, Deliveries.Stop\n"
       "from Deliveries join Services on Deliveries.Svcs_Used = Services.Service_ID\n"
       "where Deliveries.Route_ID = :Route_ID\n"
       "order by Services.Service_Desc, Deliveries.Diet_Descr"},
      {"QueryDeliveryDetails",
       " Select Distinct Delivered_Items.Record_ID, Delivered_Items.Deliv_ID, "
       "Delivered_Items.Service_ID, \n"
       " Delivered_Items.Person_ID, Delivered_Items.Deliv_Dt, Delivered_Items.Sort_Order, "
       "Delivered_Items.Quantity, \n"
       " Delivered_Items.Item_ID, Items.Meal_Item, Services.Service_Desc \n"
       " from Delivered_Items join Items on Delivered_Items.Item_ID = Items.Item_ID \n"
       "                      join Services on Delivered_Items.Service_ID = Services.Service_ID \n"
       "where  (&DateLogic1) and (Delivered_Items.Person_ID = :Person_ID ) and "
       "(Delivered_Items.Deliv_ID = :Deliv_ID)\n"
       " order by Delivered_Items.Service_ID, Delivered_Items.Sort_Order ",
       "DataSourceDeliveries"},
      {"QueryDeliveryStopsCount",
       "Select Distinct Route_ID, Trunc( Stop ) as Counter\n"
       "from Deliveries \n"
       "where &DateLogic1 and Route_ID =  :Route_ID ",
       "DataSourceDeliveries"},
      {"QueryCustomItemsFlag",
       "select Count( custom_items ) as CustomCount\n"
       "from deliveries \n"
       "where &DelivLogic1\n"
       "   and deliveries.Person_ID = :Person_ID \n"
       "   and deliveries.custom_items",
       "DataSourceDeliveries"},
      {"QueryDeliveryIDITems", ""},
      {"QueryAddressOverrides",
       "select Record_ID, Override_Type from address_overrides\n"
       "where Person_id = :Person_ID and Override_Type = 'D' and &Date_Logic1 \n"
       "union\n"
       "select Record_ID, Override_Type from address_overrides \n"
       "where Person_id = :Person_ID and Override_Type = 'T' and Effective_Date <= :Max_Deliv_Dt "
       "and (Expire_Date >= :Min_Deliv_Dt or Expire_Date is null) \n"
       "union\n"
       "select Record_ID, Override_Type from address_overrides \n"
       "where Person_id = :Person_ID and Override_Type = 'O' and Upper(DOW) = :DOW and "
       "Effective_Date <= :Max_Deliv_Dt and (Expire_Date >= :Min_Deliv_Dt or Expire_Date is null)\n"
       "order by Override_Type top 1",
       "DataSourceQueryLabels"},
      {"QueryAddressOverrideDetails",
       "Select * from Address_Overrides\n"
       "where Record_ID = :Record_ID",
       "DataSourceAddressOverrides"},
      {"QueryLabels", ""},
      {"QueryLabelItems",
       "select Delivered_Items.Sort_Order,Delivered_Items.Quantity, Delivered_Items.Item_ID, "
       "Delivered_Items.Deliv_Dt, Items.Meal_Item, Items.Meal, Delivered_Items.Deliv_ID\n"
       "from Delivered_Items join Items on Delivered_Items.Item_ID = Items.Item_ID \n"
       "where  &DataSourceField\n"
       "Order by Sort_Order",
       "DataSourceQueryLabels"},
      {"QueryGetMaxLabels",
       "Select Max( Number_Labels) as Max_Labels from Deliveries where Deliv_Dt >= :dStart and "
       "Deliv_Dt <= :dEnd"},
      {"QuerySpecialDiets",
       "Select * from Special_Diets \n"
       "where Deliv_ID = :Deliv_ID",
       "DataSourceQueryLabels"},
      {"QueryClientPreferences",
       "Select Preferences\n"
       "From Clients\n"
       "Where Person_ID = :Person_ID"},
      {"QueryClients",
       "Select Person_ID, Client_ID, First_Name, Mid_Name, Last_Name, Address1, Address2, City, "
       "State, Zip, County, Phone, "
       "Phone_Desc, OPhone, ODesc, Email, Language, Preferred_Language, English_Ability, "
       "Handicapped, Def_Rte, Mon_Rte, Tue_Rte, Wed_Rte, Thu_Rte, Fri_Rte, Sat_Rte, Sun_Rte, "
       "Def_Stop, Directions, Cross_Street, Cuisine_ID, Cold_Bag_ID, Household_ID, Svcs_Used, "
       "Preferences\n"
       "from Clients\n"
       "where Person_ID = :Person_ID",
       "DataSourceQueryLabels"},
      {"QueryRoutes", "select * from routes where route_id = :Route_ID", "DataSourceDeliveries"},
      {"QueryCuisine", "select Cuisine from Cuisines where Cuisine_ID = :Cuisine_ID"},
      {"QueryDeliveryDirections", "Select * from Delivery_Directions  where Deliv_ID = :Deliv_ID",
       "DataSourceDeliveries"},
      // Count, kitchen and detail reports (built by their report dialogs).
      {"QueryClientCounts", ""},
      {"QueryItemCounts", ""},
      {"QueryKitchenSchedule", ""},
      {"QueryDetailMealItems", ""},
      {"QueryBirthdays", ""},
      {"QueryDemogMlCt", ""},
      {"QueryDietsInUse",
       "Select Clients.Person_ID, Clients.Client_ID, Clients.First_Name, Clients.Mid_Name, "
       "Clients.Last_Name, Clients.Status, Services.Service_Desc, Clients.Diet_Restr, "
       "Clients.Diet_Desc, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday, "
       "Delivery_Type, Def_Rte, Mon_Rte, Tue_Rte, Wed_Rte, Thu_Rte, Fri_Rte, Sat_Rte, Sun_Rte\n"
       "from Clients left outer join Services on Clients.Svcs_Used = Services.Service_ID\n"
       "where Clients.Status = 'A'\n"
       "order by Clients.Last_Name, Clients.First_Name"},
      // Counseling reports (their report options give the texts).
      {"QueryCounselingReportData", ""},
      {"QueryCounselingSums", ""},
      {"QueryCounselingGenderCounts", ""},
      {"QueryCounselingRaceCounts", ""},
      {"QueryCounselingBirthdays", ""},
      {"QueryCounselingClientCounts", ""},
      {"QueryNewCounselingClients", ""},
      // Agency statistics over :dStart to :dEnd, both days included.
      {"QueryTotalClients",
       "Select Count(*) as Total_Clients from Clients\n" + ServedInPeriodFilter},
      {"QueryNewClients",
       "Select Count(*) as New_Clients from Clients\n" + ServedInPeriodFilter +
           "\nand Clients.Intake_Dte >= :dStart and Clients.Intake_Dte <= :dEnd"},
      {"QueryGender", "Select Distinct Clients.Client_ID, Clients.Sex\n" + ServedInPeriod +
                          "\norder by Clients.Sex"},
      {"QueryRace",
       "Select Distinct Clients.Client_ID, Clients.Race, Race.Race_Desc\n"
       "from Clients join Events on Clients.Person_ID = Events.Person_ID\n"
       "left outer join Race on Clients.Race = Race.Race_Cd\n"
       "where Events.Event_Date >= :dStart and Events.Event_Date <= :dEnd and " +
           std::string(NotOrganisationClient) + "\norder by Clients.Race"},
      {"QueryAge",
       "Select Distinct Clients.Client_ID, \n"
       "Case when Round((Current_Date - Clients.DOB) / 365) >= 45 then '45+' \n"
       "     when Round((Current_Date - Clients.DOB) / 365) >= 20 then '20-44' \n"
       "     when Round((Current_Date - Clients.DOB) / 365) >= 13 then '13-19' \n"
       "     else '0-12' end as Age\n" +
           ServedInPeriod + "\norder by Age"},
      {"QueryHIVStatus", "Select Distinct Clients.Client_ID, Clients.HIV_Status\n" +
                             ServedInPeriod + "\norder by Clients.HIV_Status"},
      {"QueryAARDates",
       "Select Event_Date from Events\n"
       "where Event_Date >= :dStart and Event_Date <= :dEnd"},
      {"QueryNewClientDemographics",
       "Select Clients.Intake_Dte as \"Start\", \n"
       "Case when Substring(Clients.Client_ID from Position('.' in Clients.Client_ID) + 1 for 1) > "
       "'0' or Clients.Dependent = 'Y' then 'Depend' else 'Client' end as \"Client/Dependent\", \n"
       "Case when Round((Current_Date - Clients.DOB) / 365) >= 60 then '60+' \n"
       "     when Round((Current_Date - Clients.DOB) / 365) >= 45 then ' 45-59' \n"
       "     when Round((Current_Date - Clients.DOB) / 365) >= 20 then '20-44' \n"
       "     when Round((Current_Date - Clients.DOB) / 365) >= 14 then '14-19' \n"
       "     else '0-13' end as Age, \n"
       "Case when Clients.HIV_Status = '4' then 'Non-HIV' when Clients.HIV_Status = '9' or "
       "Clients.HIV_Status is null or Clients.HIV_Status = '' then 'Unknown' else 'HIV+' end "
       "as HIV_Status, \n"
       "Clients.Client_ID as Clients, Clients.Sex as Gender, Race.Race_Desc as Race, "
       "Clients.Other_Disease\n"
       "from Clients left outer join Race on Clients.Race = Race.Race_Cd\n"
       "where Clients.Intake_Dte >= :dStart and Clients.Intake_Dte <= :dEnd and " +
           std::string(NotOrganisationClient) +
           "\norder by \"Client/Dependent\", HIV_Status, Gender, Race, Age"},
      // Child meals, the month's service count and the service name: for templates that open
      // them through their pipelines.
      {"QueryChildMealCount",
       "Select Delivered_Items.Deliv_Dt, \n"
       "Case when Upper(Deliveries.Diet_Descr) like '%STAR%' or Upper(Deliveries.Diet_Descr) like "
       "'%CHILD%' or Upper(Deliveries.Diet_Descr) like '%SMALL%' then 'Child' else 'Standard' end "
       "as Meal_Size, \n"
       "Items.Meal_Item, Sum(Delivered_Items.Quantity) as Quantity\n"
       "from Delivered_Items join Deliveries on Delivered_Items.Deliv_ID = Deliveries.Deliv_ID and "
       "Delivered_Items.Person_ID = Deliveries.Person_ID\n"
       "join Items on Delivered_Items.Item_ID = Items.Item_ID\n"
       "where Delivered_Items.Deliv_Dt >= :dStart and Delivered_Items.Deliv_Dt <= :dEnd\n"
       "group by Delivered_Items.Deliv_Dt, Meal_Size, Items.Meal_Item\n"
       "order by Delivered_Items.Deliv_Dt, Meal_Size, Items.Meal_Item"},
      // Aged 18 or under at :dEnd; the age printed is today's, as the engine takes no
      // parameter among the selected columns.
      {"QueryChildDemographicMealCount",
       "Select Clients.Client_ID, Clients.Last_Name, Clients.First_Name, Clients.Sex, "
       "Clients.Race, Clients.DOB, Trunc((Current_Date - Clients.DOB) / 365) as Age, "
       "Clients.Zip, Deliveries.Deliv_Dt, Sum(Deliveries.Number_Meals) as Meals\n"
       "from Deliveries join Clients on Deliveries.Person_ID = Clients.Person_ID\n"
       "where Deliveries.Deliv_Dt >= :dStart and Deliveries.Deliv_Dt <= :dEnd and "
       "(:dEnd - Clients.DOB) / 365 <= 18\n"
       "group by Clients.Client_ID, Clients.Last_Name, Clients.First_Name, Clients.Sex, "
       "Clients.Race, Clients.DOB, Age, Clients.Zip, Deliveries.Deliv_Dt\n"
       "order by Clients.Last_Name, Clients.First_Name, Deliveries.Deliv_Dt"},
      {"QueryMnthCts",
       "Select Sum(Quantity) as Meals from Delivered_Items\n"
       "where Service_ID = 1 and Deliv_Dt >= :dStart and Deliv_Dt <= :dEnd"},
      {"QueryClientServiceNameFromIDX",
       "Select Service_Desc from Services where Service_ID = :Svcs_Used"},
      {"QueryHealthAssessments",
       "Select * from Assessments where Person_ID = :Person_ID\n"
       "order by Assessment_Date descending"},
      {"QueryCurrentClient", "Select * from Clients where Person_ID = :Person_ID;",
       "DataModule1.DataSourceClients"},
  };
  // A reference to the one static list, so callers may keep pointers to its entries for as long as
  // the program runs.
  return Definitions;
}

// The fields a template sees of a query, whatever its run-time text selects.
const std::vector<std::string> QueryLabelsFields = {
    "Deliv_ID",      "Deliv_Dt",      "DOW",
    "Person_ID",     "Client_ID",     "Svcs_Used",
    "Route_ID",      "Stop",          "Diet_Descr",
    "Cold_Bag_ID",   "Cuisine_ID",    "Address_Overridden",
    "First_Name",    "Mid_Name",      "Last_Name",
    "User_Def1",     "User_Def2",     "Address1",
    "Address2",      "City",          "State",
    "ZIP",           "Household_ID",  "Service_Desc",
    "Diet_Restr",    "Label_Created", "Label2_Created",
    "Label3_Created"};
// Shared by the three pipelines over QueryClientCounts. That query starts with an empty text, so
// its columns cannot be learned from the query when the pipelines are made.
const std::vector<std::string> QueryClientCountsFields = {"deliv_dt",   "svcs_used",   "diet_restr",
                                                          "diet_descr", "route_id",    "route_desc",
                                                          "client_id",  "service_desc"};
// The text a dialog gives QueryBirthdays has to deliver these names, since templates bind to them
// and not to the SQL.
const std::vector<std::string> QueryBirthdaysFields = {
    "First_Name", "Last_Name",  "DOB",     "Def_Rte",       "Monday",      "Tuesday",
    "Wednesday",  "Thursday",   "Friday",  "Saturday",      "Sunday",      "DD",
    "Client_ID",  "Birth_Year", "Mon_Rte", "Tue_Rte",       "Wed_Rte",     "Thu_Rte",
    "Fri_Rte",    "Sat_Rte",    "Sun_Rte", "Delivery_Type", "Service_Desc"};
// The six columns of the fixed QueryDeliveryCounts text, in the same order but in upper case. A
// column added to that Select has to be added here as well to be named in the pipeline.
const std::vector<std::string> DeliveryCountsFields = {"SVCS_USED",  "SERVICE_DESC", "CLIENT_ID",
                                                       "DIET_RESTR", "DIET_DESCR",   "STOP"};

}  // namespace

// Closes the queries of a finished report. Those in Rebuilt are also unprepared, because their
// text changes from run to run. The pointers are used unchecked, so neither list may hold a null
// one.
void CloseReportQueries(const std::vector<TCairnQuery*>& Queries,
                        const std::vector<TCairnQuery*>& Rebuilt) {
  for (TCairnQuery* Query : Queries) {
    // The try stands inside the loop so that one query failing to close is logged and the
    // remaining ones still get their turn. Nothing derived from std::exception reaches the caller.
    try {
      Query->Close();
    } catch (const std::exception& E) {
      LogError("CloseReportQueries", E.what());
    }
  }
  for (TCairnQuery* Query : Rebuilt) {
    try {
      Query->Close();
      // Comes after Close, and is skipped when Close throws. The test keeps UnPrepare away from a
      // query that was never prepared, such as one whose report was cancelled before it ran.
      if (Query->Prepared()) Query->UnPrepare();
    } catch (const std::exception& E) {
      LogError("CloseReportQueries", E.what());
    }
  }
}

// The order of the steps matters: CreatePipelines looks up the tables, queries and sources the two
// steps before it made, and DataModuleCreate needs its table to exist. An exception from one of
// them leaves the constructor, and what was already made is freed with the members.
TDataModule2::TDataModule2(TDataModule1& Module) : FModule(Module) {
  CreateTables();
  CreateQueries();
  CreatePipelines();
  DataModuleCreate();
  // Only a module that came into being offers its pipelines: one whose creation failed is gone
  // before any template could read them.
  for (const auto& Pipeline : FPipelines) FModule.ReportPipelines().Register(*Pipeline);
}

// DataModuleDestroy rethrows after logging, and an exception leaving a destructor would end the
// program, so it stops here.
TDataModule2::~TDataModule2() {
  try {
    DataModuleDestroy();
  } catch (...) {
    // Logged by DataModuleDestroy; the module goes all the same.
  }
  // Runs even when closing the table failed. The register was given references to objects owned by
  // FPipelines, which is freed right after this body, so they have to be withdrawn first.
  for (const auto& Pipeline : FPipelines) FModule.ReportPipelines().Unregister(*Pipeline);
}

// Opens just the in-memory parameter table; the label table, the configuration table and the
// queries stay closed until a report needs them.
void TDataModule2::DataModuleCreate() {
  try {
    FModule.OpenTable(Table("MemTableBrondevalleReportParameters"), false);
  } catch (const std::exception& E) {
    LogError("TDataModule2.DataModuleCreate", E.what());
    // Passed on so that the constructor fails too: a module without its parameter table must not
    // go on to register its pipelines.
    throw;
  }
}

// The counterpart of DataModuleCreate. It logs and rethrows in the same way, and the destructor is
// what finally absorbs the error.
void TDataModule2::DataModuleDestroy() {
  try {
    FModule.CloseTable(Table("MemTableBrondevalleReportParameters"));
  } catch (const std::exception& E) {
    LogError("TDataModule2.DataModuleDestroy", E.what());
    throw;
  }
}

// Makes the three tables and describes the two in-memory ones, fields first and then the indexes
// that name them. No table is opened or created in storage here.
void TDataModule2::CreateTables() {
  const std::string Session = FModule.CairnSession1.SessionName();
  // Makes one table, hands it to FTables and returns a plain pointer for further setup. The map
  // keeps the ownership, so callers must not delete it. Component names must be unique: emplace
  // keeps the first entry of a name, and the pointer to a second would outlive its table.
  const auto Make = [&](const char* Component, const char* TableName, bool Memory) {
    auto Table = std::make_unique<TCairnTable>();
    Table->SetName(Component);
    Table->SetSessionName(Session);
    // In-memory tables live in the database named "Memory"; the others use the main module's
    // database. Both kinds share its session.
    Table->SetDatabaseName(Memory ? std::string("Memory") : FModule.CairnDatabase1.DatabaseName());
    Table->SetTableName(TableName);
    // Taken before the move below, which leaves the local pointer empty. The table itself stays at
    // the same address.
    TCairnTable& Made = *Table;
    FTables.emplace(Component, std::move(Table));
    return &Made;
  };
  TCairnTable* Config = Make("TableConfig", "CONFIG.DAT", false);
  // Reports only read the configuration, so this component cannot change it by accident.
  Config->SetReadOnly(true);

  // Holds copied label rows, over which the label source can stand in place of QueryLabels. Field
  // names therefore have to match those the label pipeline reads.
  TCairnTable* Labels = Make("MemTableLabels", "MemTableLabels", true);
  // A local description of one field. Size is the length of a string field and 0 for types whose
  // size is fixed or open.
  struct TField {
    const char* Name;
    cairn::TFieldType Type;
    int32_t Size;
  };
  // The string lengths limit what a copied row can hold, so a column widened in the database has
  // to be widened here too. Stop is a float: a stop of 2.5 sorts between 2 and 3, and 10 comes
  // after 9 and not after 1 as it would in text.
  static constexpr TField LabelFields[] = {
      {"Deliv_ID", cairn::ftInteger, 0},
      {"Deliv_Dt", cairn::ftDate, 0},
      {"DOW", cairn::ftString, 3},
      {"Client_ID", cairn::ftString, 7},
      {"Person_ID", cairn::ftInteger, 0},
      {"Svcs_Used", cairn::ftInteger, 0},
      {"Route_ID", cairn::ftString, 20},
      {"Stop", cairn::ftFloat, 0},
      {"Diet_Descr", cairn::ftString, 50},
      {"First_Name", cairn::ftString, 25},
      {"Mid_Name", cairn::ftString, 25},
      {"Last_Name", cairn::ftString, 25},
      {"Service_Desc", cairn::ftString, 50},
      {"Diet_Restr", cairn::ftInteger, 0},
      {"User_Def1", cairn::ftString, 25},
      {"User_Def2", cairn::ftString, 25},
      {"Preferences", cairn::ftMemo, 0},
      {"Cold_Bag_ID", cairn::ftInteger, 0},
      {"Cuisine_ID", cairn::ftInteger, 0},
      {"Address_Overridden", cairn::ftBoolean, 0},
      {"Label_Created", cairn::ftBoolean, 0},
      {"Label2_Created", cairn::ftBoolean, 0},
      // The third mark too: copied labels print all three like single ones.
      {"Label3_Created", cairn::ftBoolean, 0},
      {"Address1", cairn::ftString, 35},
      {"Address2", cairn::ftString, 30},
      {"City", cairn::ftString, 18},
      {"State", cairn::ftString, 2},
      {"Zip", cairn::ftString, 10},
  };
  for (const TField& F : LabelFields) Labels->TableFieldDefs().Add(F.Name, F.Type, F.Size, false);
  // Used for the indexes on names and diet descriptions, so that entries differing only in upper
  // and lower case sort together. The indexes led by the date or the client's ID take no options.
  const cairn::TIndexOptions NoCase = cairn::TIndexOptions().Include(cairn::ixCaseInsensitive);
  // Delivery order: by date, within it by route, then by stop, with the client's ID deciding
  // between two clients at one stop. The index names are what a caller selects an order by, so
  // renaming one breaks that caller.
  Labels->IndexDefs().Add("DateRouteStopClientID", "Deliv_Dt;Route_ID;Stop;Client_ID",
                          cairn::TIndexOptions());
  Labels->IndexDefs().Add("Client_ID", "Client_ID", cairn::TIndexOptions());
  Labels->IndexDefs().Add("Last_First", "Last_Name;First_Name", NoCase);
  Labels->IndexDefs().Add("Diet_Descr_Client_ID", "Diet_Descr;Client_ID", NoCase);
  Labels->IndexDefs().Add("Diet_Descr_Last", "Diet_Descr;Last_Name", NoCase);
  // Attaches the test without switching filtering on. The handler holds this module's pointer,
  // which is sound because the module owns the table.
  Labels->SetOnFilterRecord(
      [this](TDataSet& DataSet, bool& Accept) { MemTableLabelsFilterRecord(DataSet, Accept); });

  // Carries the values a report prints about its own run: the period as text, up to four delivery
  // dates and two texts of restrictions.
  TCairnTable* Parameters =
      Make("MemTableBrondevalleReportParameters", "MemTableBrondevalleReportParameters", true);
  // The period limits are strings and not dates, so a template prints them just as they were
  // written; the four delivery dates stay real dates and can be formatted by the template.
  static constexpr TField ParameterFields[] = {
      {"Period_Beginning", cairn::ftString, 25}, {"Period_Ending", cairn::ftString, 25},
      {"DeliveryDate1", cairn::ftDate, 0},       {"DeliveryDate2", cairn::ftDate, 0},
      {"DeliveryDate3", cairn::ftDate, 0},       {"DeliveryDate4", cairn::ftDate, 0},
      {"Restrictions1", cairn::ftString, 150},   {"Restrictions2", cairn::ftString, 150},
  };
  for (const TField& F : ParameterFields)
    Parameters->TableFieldDefs().Add(F.Name, F.Type, F.Size, false);
  // RecordID is missing from the fields above because it is the table's own row key, as in the
  // crediting list. The index makes it the unique primary key.
  Parameters->IndexDefs().Add(
      "MemTableBrondevalleReportParametersDBISA1", "RecordID",
      cairn::TIndexOptions().Include(cairn::ixPrimary).Include(cairn::ixUnique));
}

// Works in two passes over the list, with the named sources made in between. A detail may stand
// before its master, as QueryAddressOverrides stands before QueryLabels, so linking during the
// first pass would look for a source that is not there yet.
void TDataModule2::CreateQueries() {
  const std::string Session = FModule.CairnSession1.SessionName();
  const std::string Database = FModule.CairnDatabase1.DatabaseName();
  for (const TQueryDefinition& Definition : QueryDefinitions()) {
    auto Query = std::make_unique<TCairnQuery>();
    Query->SetName(Definition.Component);
    Query->SetSessionName(Session);
    Query->SetDatabaseName(Database);
    Query->SetSQLText(Definition.SQL);
    // A second copy of the text, kept apart from the component, because dialogs overwrite the SQL
    // of the query. RestoreResourceText reads it back.
    FResourceTexts.emplace(Definition.Component, Definition.SQL);
    FQueries.emplace(Definition.Component, std::move(Query));
  }
  // The sources the masters are known by.
  SourceOf(Query("QueryDeliveries"), "DataSourceDeliveries");
  // The name stays with the source and not with the dataset: details linked to
  // DataSourceQueryLabels follow it also when it is set over the copied label rows.
  SourceOf(Query("QueryLabels"), "DataSourceQueryLabels");
  // Second link of a chain: a label row selects its address override, and that override's
  // Record_ID selects the details.
  SourceOf(Query("QueryAddressOverrides"), "DataSourceAddressOverrides");
  // The main module has a source of the same name. This one stands over the module's own
  // QueryClients; the other is reached only through the prefix handled below.
  SourceOf(Query("QueryClients"), "DataSourceClients");
  for (const TQueryDefinition& Definition : QueryDefinitions()) {
    const std::string_view Master = Definition.Master;
    // Without a master the query keeps no data source, and its parameters are not filled from
    // another dataset.
    if (Master.empty()) continue;
    // "DataModule1.DataSourceClients" starts with these 12 characters, so the rest,
    // "DataSourceClients", is looked up in the main module. "DataSourceDeliveries" has no prefix
    // and is looked up here.
    constexpr std::string_view FromMain = "DataModule1.";
    Query(Definition.Component)
        .SetDataSource(Master.starts_with(FromMain)
                           ? &FModule.DataSource(Master.substr(FromMain.size()))
                           : &DataSource(Master));
  }
  // The handlers belong to the component and not to its text, so they stay in force when a dialog
  // replaces the SQL.
  TCairnQuery& Labels = Query("QueryLabels");
  Labels.SetAfterOpen([this](TDataSet& DataSet) { QueryLabelsAfterOpen(DataSet); });
  Labels.SetOnFilterRecord(
      [this](TDataSet& DataSet, bool& Accept) { QueryLabelsFilterRecord(DataSet, Accept); });
}

// Returns the source over a dataset, making it when there is none. With a name, both dataset and
// name must match; without one, a source already standing over the dataset will do. That lets the
// pipelines over QueryClientCounts share one source instead of getting three.
TDataSource& TDataModule2::SourceOf(TDataSet& DataSet, std::string Name) {
  for (const auto& [Known, Source] : FDataSources)
    if (Source->DataSet() == &DataSet && (Name.empty() || Known == Name)) return *Source;
  // The default name is built from the dataset's: QueryGender gets "DataSourceQueryGender".
  if (Name.empty()) Name = "DataSource" + DataSet.Name();
  auto Source = std::make_unique<TDataSource>();
  Source->SetName(Name);
  Source->SetDataSet(&DataSet);
  TDataSource& Made = *Source;
  // A new name must not be in use for another dataset. Emplace would keep the old entry, and the
  // reference returned below would point to a source already freed.
  FDataSources.emplace(Name, std::move(Source));
  return Made;
}

// Makes a source with no dataset, for pipelines that exist only by name. It does not look for an
// existing one, so call it once for each name.
TDataSource& TDataModule2::SourceOfNothing(const std::string& Name) {
  auto Source = std::make_unique<TDataSource>();
  Source->SetName(Name);
  TDataSource& Made = *Source;
  FDataSources.emplace(Name, std::move(Source));
  return Made;
}

// The vector holds pointers, so the returned reference stays good while further pipelines are
// added. Names are not checked for duplicates here.
TDBPipeline& TDataModule2::AddPipeline(std::string_view Name, TDataSource& Source) {
  auto Pipeline = std::make_unique<TDBPipeline>(Name, Source);
  TDBPipeline& Made = *Pipeline;
  FPipelines.push_back(std::move(Pipeline));
  return Made;
}

// Turns the list into pipelines, then adds the ones that need special treatment. Fields are
// declared only after the loop because those calls find their pipelines by name.
void TDataModule2::CreatePipelines() {
  struct TPipelineDefinition {
    const char* Name;
    const char* Dataset;  // a query or table of the module
    bool Keep = false;    // does not close its data source when the report ends
    // Set for three pipelines, all over queries that follow a master and may find no rows for it.
    bool PrintMasterWhenEmpty = false;
  };
  // The flags go by position: "false, true" for the delivery details closes the source at the end
  // and sets the empty-detail flag, while a single "true" only keeps the source open. Pipelines
  // sharing a dataset also share its current row and its closing, so their flags should agree.
  static const TPipelineDefinition Definitions[] = {
      {"DBPipelineDeliveries", "QueryDeliveries"},
      {"DBPipelineDeliveryCounts", "QueryDeliveryCounts", true},
      {"DBPipelineDeliveryDetails", "QueryDeliveryDetails", false, true},
      {"DBPipelineDeliveryStopsCount", "QueryDeliveryStopsCount"},
      {"DBPipelineDeliveryIDItems", "QueryDeliveryIDITems", true},
      {"DBPipelineDeliveryDirections", "QueryDeliveryDirections", true},
      {"DBPipelineCustomItemsFlag", "QueryCustomItemsFlag"},
      {"DBPipelineRoutes", "QueryRoutes"},
      {"DBPipelineClients", "QueryClients"},
      {"DBPipelineCuisine", "QueryCuisine", true},
      {"DBPipelineClientPreferences", "QueryClientPreferences", true},
      {"DBPipelineSpecialDiets", "QuerySpecialDiets", true, true},
      {"DBPipelineQueryLabelitems", "QueryLabelItems", false, true},
      {"DBPipelineAddressOverRides", "QueryAddressOverrideDetails"},
      {"DBPipeline1", "QueryAddressOverrides", true},
      {"DBPipelineReportParameters", "MemTableBrondevalleReportParameters", true},
      {"DBPipelineConfig", "TableConfig"},
      {"DBPipelineRSDC", "QueryClientCounts"},
      {"DBPipelineRouteDiet", "QueryClientCounts"},
      {"DBPipelineDietRoute", "QueryClientCounts"},
      {"DBPipelineItemCounts", "QueryItemCounts"},
      {"DBPipelineItemDRSDC", "QueryItemCounts"},
      {"DBPipelineKitchenSchedule", "QueryKitchenSchedule"},
      {"DBPipelineDetailMealItems", "QueryDetailMealItems"},
      {"DBPipelineBirthdays", "QueryBirthdays"},
      {"DBPipelineDemogMlCt", "QueryDemogMlCt"},
      {"DBPipelineQueryDietsInUse", "QueryDietsInUse", true},
      {"DBPipelineChildMealCount", "QueryChildMealCount"},
      {"DBPipelineChildDemographicMealCount", "QueryChildDemographicMealCount"},
      {"DBPipelineTotalClients", "QueryTotalClients"},
      {"DBPipelineNewClients", "QueryNewClients"},
      {"DBPipelineGender", "QueryGender"},
      {"DBPipelineRace", "QueryRace"},
      {"DBPipelineAge", "QueryAge"},
      {"DBPipelineHIVStatus", "QueryHIVStatus"},
      {"DBPipelineAARDates", "QueryAARDates"},
      {"DBPipelineNewClientDemographics", "QueryNewClientDemographics", true},
      {"DBPipelineCounselingSums", "QueryCounselingSums"},
      {"DBPipelineCounselingGenderCounts", "QueryCounselingGenderCounts"},
      {"DBPipelineCounselingRaceCounts", "QueryCounselingRaceCounts"},
      {"DBPipelineCounselingBirthdays", "QueryCounselingBirthdays"},
      {"DBPipelineCounselingClientCounts", "QueryCounselingClientCounts"},
      {"DBPipelineNewCounselingClients", "QueryNewCounselingClients"},
      {"DBPipelineCounselingReportData", "QueryCounselingReportData"},
      {"DBPipelineHealthAssessments", "QueryHealthAssessments"},
      {"DBPipelineCurrentClient", "QueryCurrentClient"},
      {"DBPipelineClientServiceNameFromID", "QueryClientServiceNameFromIDX", true},
  };
  for (const TPipelineDefinition& D : Definitions) {
    // Queries are searched first and the rest is taken for a table, so a misspelt dataset name is
    // looked up, and reported, as a table. The casts give both branches the common base type that
    // the conditional needs.
    TDataSet& Data = FQueries.count(D.Dataset) ? static_cast<TDataSet&>(Query(D.Dataset))
                                               : static_cast<TDataSet&>(Table(D.Dataset));
    // The masters are asked for by their fixed names, so a pipeline moves on the very source its
    // details follow. With a separate source, a later change of dataset on the named one would
    // pass the pipeline by. Other datasets take the source SourceOf finds or makes.
    TDataSource& Source = Data.Name() == "QueryDeliveries" ? DataSource("DataSourceDeliveries")
                          : Data.Name() == "QueryLabels"   ? DataSource("DataSourceQueryLabels")
                          : Data.Name() == "QueryClients"  ? DataSource("DataSourceClients")
                          : Data.Name() == "QueryAddressOverrides"
                              ? DataSource("DataSourceAddressOverrides")
                              : SourceOf(Data);
    TDBPipeline& Pipeline = AddPipeline(D.Name, Source);
    // The list marks the exceptions, so the sense is turned round: no flag means the source is
    // closed at the end of the report.
    Pipeline.SetCloseDataSource(!D.Keep);
    Pipeline.SetPrintMasterWhenEmpty(D.PrintMasterWhenEmpty);
  }
  // Whatever the label source stands over: the query, or the copied rows.
  TDBPipeline& Labels = AddPipeline("DBPipelineQueryLabels", DataSource("DataSourceQueryLabels"));
  // The names are fixed in advance because QueryLabels has no text yet, and because they must hold
  // for the copied rows too.
  Labels.DeclareFields(Query("QueryLabels"), QueryLabelsFields);
  // This query has a fixed text, so the names are simply listed and no query is passed along.
  DBPipeline("DBPipelineDeliveryCounts").SetFieldNames(DeliveryCountsFields);
  for (const char* Name : {"DBPipelineRSDC", "DBPipelineRouteDiet", "DBPipelineDietRoute"})
    DBPipeline(Name).DeclareFields(Query("QueryClientCounts"), QueryClientCountsFields);
  DBPipeline("DBPipelineBirthdays").DeclareFields(Query("QueryBirthdays"), QueryBirthdaysFields);
  // Both columns come from the three-part union, whose text still holds a token at this point and
  // cannot be run to find them.
  DBPipeline("DBPipeline1")
      .DeclareFields(Query("QueryAddressOverrides"), {"Record_ID", "Override_Type"});
  DBPipeline("DBPipelineCuisine").DeclareFields(Query("QueryCuisine"), {"Cuisine"});
  // The client on the main window, and nothing else.
  DBPipeline("DBPipelineCurrentClient").SetCurrentRecordOnly();
  // This source belongs to the main module; only the pipeline is owned and freed here.
  AddPipeline("DBPipelineDefaultDeliveries", FModule.DataSource("DataSourceDefDeliveries"));
  // Pipelines the templates of the agency's other reports may name; no dataset stands behind
  // them, so reading one fails naming it.
  AddPipeline("DBPipelineAllClients", SourceOfNothing("DataSourceAllClients"));
  AddPipeline("DBPipelineClientDiseases", SourceOfNothing("DataSourceClientDiseases"))
      .SetCloseDataSource(false);
  // Supplies the report's title and label from values instead of rows. Both fields take up to 250
  // characters.
  auto Title = std::make_unique<TJITPipeline>(
      "JITPipeline1",
      std::vector<TJITPipeline::TField>{{"ReportTitle", 250}, {"ReportLabel", 250}});
  // With no dataset to count, the starting index and the number of records have to be given by
  // hand.
  Title->SetInitialIndex(0);
  Title->SetRecordCount(99999999);
  // Kept as a plain pointer of the exact type before the move, because FPipelines knows it only as
  // a general pipeline. The vector stays the owner.
  FJITPipeline1 = Title.get();
  FPipelines.push_back(std::move(Title));
}

// Const covers the map but not what its pointers lead to, so callers get a query they can change,
// and a change is seen by everyone using that name.
TCairnQuery& TDataModule2::Query(std::string_view Component) const {
  return NamedComponent(FQueries, Component, "query");
}

TCairnTable& TDataModule2::Table(std::string_view Component) const {
  return NamedComponent(FTables, Component, "table");
}

TDataSource& TDataModule2::DataSource(std::string_view Component) const {
  return NamedComponent(FDataSources, Component, "data source");
}

TReportPipeline& TDataModule2::Pipeline(std::string_view Name) const {
  return NamedPipeline(FPipelines, Name);
}

// For settings that only database pipelines have. A pipeline of another type under that name gives
// a null cast and raises an error, so the result is always usable.
TDBPipeline& TDataModule2::DBPipeline(std::string_view Name) const {
  auto* Result = dynamic_cast<TDBPipeline*>(&Pipeline(Name));
  if (!Result) throw cairn::Exception("No database pipeline " + std::string(Name));
  return *Result;
}

// In the order they were added: the list first, then the label pipeline and the single ones, with
// JITPipeline1 at the end.
std::vector<std::string> TDataModule2::PipelineNames() const {
  std::vector<std::string> Names;
  for (const auto& Pipeline : FPipelines) Names.push_back(Pipeline->Name());
  return Names;
}

// Read from the definitions and not from the component map, which keeps the names in the order of
// the list.
std::vector<std::string> TDataModule2::QueryNames() const {
  std::vector<std::string> Names;
  for (const TQueryDefinition& Definition : QueryDefinitions())
    Names.push_back(Definition.Component);
  return Names;
}

// The starting text, whatever the query holds now. Dialogs that replace tokens must begin from it,
// since a token once replaced is gone from the component. It may be empty for queries built
// entirely elsewhere; an unknown name raises an error.
const std::string& TDataModule2::ResourceText(std::string_view Component) const {
  auto It = FResourceTexts.find(std::string(Component));
  if (It == FResourceTexts.end()) throw cairn::Exception("No query " + std::string(Component));
  return It->second;
}

// Puts a query back as it was created. It is closed first, so the text never changes under an open
// cursor. The master link and the handlers remain, but & tokens are back as well and need
// replacing before the next opening.
void TDataModule2::RestoreResourceText(std::string_view Component) {
  TCairnQuery& Q = Query(Component);
  Q.Close();
  Q.SetSQLText(ResourceText(Component));
}

void TDataModule2::QueryLabelsAfterOpen(TDataSet& DataSet) {
  // Leaves the number of labels found in the log, where an empty label run can be told from a
  // printing problem.
  LogValue("QueryLabels.RecordCount", std::to_string(DataSet.RecordCount()));
}

// Keeps a label row when its diet matches the one asked for. Rows whose dataset lacks Diet_Restr,
// or where it is null, are dropped whatever the choice. LabelDiet is called anew for each row, so
// it should be quick and must not move the dataset; when it is not set, 0 is passed.
void TDataModule2::QueryLabelsFilterRecord(TDataSet& DataSet, bool& Accept) {
  const cairn::TField* Diet = DataSet.FindField("Diet_Restr");
  Accept =
      Diet && !Diet->IsNull() && LabelDietMatches(Diet->AsInteger(), LabelDiet ? LabelDiet() : 0);
}

// Copied labels go through the same test as queried ones, so both ways of printing select the same
// diets. It relies on Diet_Restr having the same name in the in-memory table.
void TDataModule2::MemTableLabelsFilterRecord(TDataSet& DataSet, bool& Accept) {
  QueryLabelsFilterRecord(DataSet, Accept);
}

}  // namespace bv

// The table and query components the subsystems share, with their tables, indexes and
// statements, so that every subsystem reaches the same rows through the same names.
#include "app/data_module1_datasets.h"

#include "app/client_detail_rules.h"
#include "app/code_table_rules.h"
#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/delivery_request_rules.h"
#include "app/field_labels.h"
#include "app/schema.h"
#include "app/service_rules.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

namespace {
// Both component loops in CreateDatasets use this one name, with one session name beside it, so
// the tables and queries of the lists below work in the same database and session.
constexpr std::string_view DatasetDatabaseName = "Brondevalle";

// The queries that show one table's rows with that table's field labels.
struct TLabelledQuery {
  // Compared as it stands, case included, with the component's name; a row that matches no query
  // has no effect and raises no error.
  const char* Component;
  const char* Table;
};
// A row here does two things: CreateDatasets hooks QueryAfterOpen to the query even when its kind
// is not qkLive, and that handler then applies the labels of Table. Several queries may name one
// table, as the two on Suspends do.
constexpr TLabelledQuery LabelledQueries[] = {
    {"QueryNotes", "Notes"},
    {"QuerySuspends", "Suspends"},
    {"QuerySelectSuspensionForDeletion", "Suspends"},
    {"QueryHistory", "History"},
    {"QueryClientDiseases", "Client_Diseases"},
    {"QueryServiceApps", "ServiceApps"},
    {"QueryDocs", "DocUses"},
    {"QueryConditions", "ConditionUses"},
    {"QueryLookUpClientByPersonID", "Clients"},
};

// Returns an empty text for a query without a row above. Both callers test for that:
// CreateDatasets to decide on the hook, QueryAfterOpen to skip the labels.
std::string LabelTable(std::string_view Component) {
  for (const TLabelledQuery& L : LabelledQueries)
    if (Component == L.Component) return L.Table;
  return "";
}
}  // namespace

// Each row gives the component name, the table, the index, the filter and whether it is read-only.
// An empty index or filter is not set at all. Component names must differ, because they are the
// keys of FTables, while a table may recur: TableClients and TableHouseholdMembersLkUp both open
// Clients.DAT, each with its own index.
const std::vector<TModuleTableDefinition>& DataModule1Tables() {
  // The guardian lookup is the one row with a filter. It keeps clients whose Client_ID contains
  // '.0' and whose Dependent is not 'Y': 1234.01 passes the first test and 1234.12 does not. The
  // list is built at the first call and lives until the program ends, so references to it stay
  // valid.
  static const std::vector<TModuleTableDefinition> Tables = {
      {"TableClients", "Clients.DAT", "CLIENT_ID", "", false},
      {"TableHouseholdMembers", "Clients", "", "", false},
      {"TableHouseholdMembersLkUp", "Clients.DAT", "LAST_FIRST", "", true},
      {"TableGuardianLookUp", "Clients", "LAST_FIRST",
       "Pos('.0' in Client_ID)>0 and (not Dependent='Y') ", true},
      {"TableDietTypes", "Diets", "DIET_ID", "", false},
      {"TableRace", "RACE.dat", "RACE", "", false},
      {"TableServices", "SERVICES.dat", "SERVICE_ID", "", false},
      {"TableMaritalStatus", "Marital_Status", "MARITAL_ID", "", false},
      {"TableDefaultItems", "Default_Items", "PERSON_ID", "", false},
      {"TableEventCds", "EventCds.DAT", "Event_ID", "", false},
      {"TableStops", "StopReasons.DAT", "STOP_ID", "", false},
      {"TableIndividuals", "Individuals", "LAST_FIRST", "", false},
      {"TableFundSrcs", "Fundsrcs", "FUND_CD", "", false},
      {"TableDocsLookUp", "Docs", "", "", true},
      {"TableConditionsLookUp", "Conditions", "", "", true},
      {"TableLocations", "Locations", "", "", false},
      {"TableDiet_Translations", "Diet_Translations", "", "", false},
  };
  return Tables;
}

// Each row gives the component name, its master, the statement and the kind. With a master, the
// parameters are filled by name from the master's current row, and a master may itself be a query:
// moving in TableClients changes Person_ID for QueryServiceApps, whose current row then gives
// App_ID to QueryDocs and QueryConditions. With an empty master, the caller must set the
// parameters before opening. The kind decides whether CreateDatasets asks for a live result and
// whether it forbids edits.
const std::vector<TModuleQueryDefinition>& DataModule1Queries() {
  // QueryServiceFundingRates joins three sources of a rate, the client's own first. Reason is 'E'
  // for those and 'I' for the rest. If the client has unit D at 5.00 and the general rows
  // (Person_ID 0) have D at 4.00 and L at 3.00, the result is E D 5.00 and I L 3.00, since the
  // second part leaves out units the client prices. The third part adds the items with a billed
  // amount that neither price list names for that fund.
  static const std::vector<TModuleQueryDefinition> Queries = {
      // Bound to the current client.
      {"QueryServiceApps", "TableClients",
       "select * from ServiceApps where Person_ID = :Person_ID order by App_Date desc", qkLive},
      {"QueryDocs", "QueryServiceApps",
       "Select * from DocUses where App_ID = :App_ID order by Sort_Order", qkLive},
      {"QueryConditions", "QueryServiceApps",
       "Select * from ConditionUses where App_ID = :App_ID Order by Sort_Order", qkLive},
      {"QueryFundUses", "TableClients", "Select * from FundUses where Person_ID = :Person_ID",
       qkLive},
      {"QueryClientSpecificFundingRates", "QueryFundUses",
       "Select Pricing.Record_ID, Pricing.Person_ID, Service_ID, Pricing.Fund_CD, Pricing.Unit, "
       "Pricing.Item_ID, Pricing.Amount, Pricing.Method, Pricing.Created_By, Pricing.Date_Created, "
       "Pricing.Last_Update from Pricing where Fund_CD = :Fund_Cd and Person_ID= :Person_ID and "
       "Method='F'",
       qkLive},
      {"QueryItemPledgeRates", "TableClients",
       "Select * from Pricing where  Person_ID= :Person_ID and Method='P'", qkLive},
      {"QueryServiceFundingRates", "QueryFundUses",
       "Select 'E' as Reason, P.Unit, P.Amount, "
       "coalesce(I.Meal_Item, case P.Unit when 'D' then 'Dinners' when 'L' then 'Lunches' "
       "when 'B' then 'Breakfasts' when 'S' then 'Snacks' when 'MF' then 'Medical Food' "
       "when 'SM' then 'Specialized Medical Food' else 'Other' end) as Item "
       "from Pricing P left outer join Items I on I.Item_ID = P.Item_ID "
       "where P.Fund_CD = :Fund_CD and P.Person_ID = :Person_ID and P.Method = 'F' "
       "union "
       "Select 'I' as Reason, A.Unit, A.Amount, "
       "coalesce(I.Meal_Item, case A.Unit when 'D' then 'Dinners' when 'L' then 'Lunches' "
       "when 'B' then 'Breakfasts' when 'S' then 'Snacks' when 'MF' then 'Medical Food' "
       "when 'SM' then 'Specialized Medical Food' else 'Other' end) as Item "
       "from Pricing A left outer join Items I on I.Item_ID = A.Item_ID "
       "where A.Fund_CD = :Fund_CD and A.Person_ID = 0 and A.Method = 'F' and A.Unit not in "
       "(select Unit from Pricing where Fund_CD = :Fund_CD and Person_ID = :Person_ID and "
       "Method = 'F') "
       "union "
       "Select 'I' as Reason, substring(cast(Item_ID as varchar(10)) from 1 for 2) as Unit, "
       "Billed_Amount as Amount, Meal_Item as Item from Items where Billed_Amount > 0 and "
       "Item_ID not in (select Item_ID from Pricing where Fund_CD = :Fund_CD and Method = 'F' "
       "and (Person_ID = 0 or Person_ID = :Person_ID) and Item_ID is not null) "
       "order by 1, 2",
       qkLiveReadOnly},
      {"QueryServiceDayRate", "QueryFundUses",
       "Select 'I' as Reason, Reimbursement_Method, Reimbursement_Rate, Reimbursement_Period from "
       "FundSrcs where Fund_CD = :Fund_CD",
       qkLiveReadOnly},
      {"QueryEpisodicDeliveries", "TableClients",
       "select * from EpisodicDeliveries where Person_ID = :Person_ID and Schedule_Type = 'E' "
       "order by Deliv_Date descending",
       qkLive},
      {"QueryScheduledDeliveries", "TableClients",
       "select * from EpisodicDeliveries where Person_ID = :Person_ID and (not Person_ID is null "
       ") and Schedule_Type = 'S' order by Deliv_Date descending",
       qkLive},
      {"QueryNotes", "TableClients",
       "Select * from Notes where Person_ID = :Person_ID order by Note_Date Desc", qkLive},
      {"QueryGetClientAlert", "TableClients",
       "Select Person_ID, Note, Client_PopUp, User, Create_Date, Last_Update from Alerts where "
       "Person_ID = :Person_ID and Client_PopUp = True",
       qkLive},
      {"QueryCounselingEvents", "TableClients",
       "select record_id, person_id, client_id, event_date, event_id, Event_Type, loc_code, "
       "counselor_id, num_sessions, Num_Consumers, Num_Professionals, time_spent, comments, "
       "fllw_up_dt, fllw_compl, staff_member, Funding_Desc, Note_ID from Events where "
       "Person_ID = :Person_ID and Event_Type = 'C' order by event_date desc",
       qkLive},
      {"QueryCaseManagement", "TableClients",
       "select Record_ID, Person_ID, Event_Date, Counselor_ID, Event_ID, Event_Type, Loc_Code, "
       "Contact_Type, Contact_Method, Time_Spent, Comments, Note_ID, Referred_From, Referred_To, "
       "fllw_up_dt, fllw_compl, Num_Sessions, Num_Consumers, Num_Professionals, staff_member, "
       "Create_Date, Last_Updated from Events where Person_ID = :Person_ID and (Event_ID = -1 "
       "or Event_Type = 'M') order by Event_Date desc",
       qkLive},
      {"QueryRelationships", "TableClients",
       "Select R.*, I.First_Name, I.Last_Name, I.Salutation, I.Organization, I.Address1, "
       "I.Address2, I.City, I.State, I.Zip, I.Phone1_Desc, I.Phone1, I.Phone2_Desc, I.Phone2, "
       "I.Email from Relationships R join Individuals I on I.Indiv_ID = R.Indiv_ID join Clients "
       "C on C.Person_ID = R.Person_ID where R.Person_ID = :Person_ID",
       qkLive},
      {"QueryEditRelationship", "TableClients",
       "Select * from Relationships where Person_ID = :Person_ID", qkLive},
      {"QueryIndivLookup", "QueryEditRelationship",
       "Select * from Individuals where Indiv_ID = :Indiv_ID", qkLive},
      {"QueryClientDiseases", "TableClients",
       "Select * from Client_Diseases where Person_ID = :Person_ID order by Sort_Order", qkLive},
      {"QueryGetNextDiseaseSortOrder", "QueryClientDiseases",
       "Select Max(Sort_Order) MaxSort from Client_Diseases where Person_ID = :Person_ID",
       qkReadOnly},
      {"QueryClientEthnicities", "TableClients",
       "Select Ethnic_ID, Primary, Sort, Person_ID from Client_Ethnicities C where C.Person_ID = "
       ":Person_ID Order by Sort",
       qkLive},
      {"QueryAssessments", "TableClients",
       "Select * from Assessments where Person_ID = :Person_ID order by Assessment_Date desc",
       qkLive},
      {"QueryNAPIS", "TableClients",
       "Select * from NAPIS where Person_ID = :Person_ID Order by HEAD_DATE__Assessment_Date  "
       "desc",
       qkLive},
      {"QuerySuspends", "TableClients",
       "select * from Suspends where Person_ID = :Person_ID order by Stop_Dt desc", qkLive},
      {"QueryHouseholdName", "TableClients",
       "Select Household_Name from Households where Household_ID = :Household_ID"},
      // The billing module's tables.
      {"QueryCustomerBalance", "TableClients",
       "Select Balance from Customer join CBalance on Customer.CustomerID = CBalance.CustomerID "
       "where CustomerNo = :Client_ID",
       qkPlain, true},
      {"QueryBillToCount", "TableClients",
       "Select * from Relationships where Person_ID = :Person_ID and Relationship = 'Bill-To' and "
       "Indiv_ID > 0;",
       qkReadOnly},
      // Parameters set by their callers.
      {"QueryEnableHistoryButton", "", "select Person_ID from history where Person_id = :Person_id",
       qkReadOnly},
      {"QueryEventsEnable", "",
       "select E.Person_ID, E.Client_ID from Events E join EventCds C on C.Event_ID = E.Event_ID "
       "join Services S on S.Service_ID = C.Service_ID where E.Person_ID = :Person_ID and "
       "S.Service_Type = 'C'",
       qkReadOnly},
      {"QuerySuspendsFilter", "",
       "Select Record_ID from Suspends where Person_ID = :Person_ID and stop_dt <= Current_Date "
       "and resume_dt > Current_Date",
       qkReadOnly},
      {"QueryEnableAppsControls", "",
       "Select Person_ID from ServiceApps where Person_ID = :Person_ID", qkReadOnly},
      {"QueryCountFutureDeliveries", "",
       "select Deliv_Date from EpisodicDeliveries where Person_ID = :Person_ID and (not "
       "Person_ID is null ) and Schedule_Type = 'S' and Deliv_Date >= :Current_Date",
       qkReadOnly},
      {"QueryCheckForScheduledDeliveries", "",
       "Select Record_ID from EpisodicDeliveries where Person_ID = :Person_ID and Deliv_Date >= "
       ":Stop_Dt and Deliv_Date < :Resume_Dt and Schedule_Type = 'S'"},
      {"QueryCheckForFundingExistence", "",
       "Select * from FundUses where Person_ID = :Person_ID and Service_ID = :Service_ID"},
      {"QueryCountAlternateAddresses", "",
       "Select Record_ID from Address_Overrides where Person_ID = :Person_ID and (((Override_Type "
       "= 'O' or Override_Type = 'T') and (Expire_Date >= :Expire_Date or Expire_Date is Null))  "
       "or  ( Override_Type = 'D' and deliv_date >= :Expire_Date ));"},
      // 'D' sorts before 'O' and 'O' before 'T', so the first row is the one that applies.
      {"QuerySelectAlternateAddress", "",
       "select * from Address_Overrides where Person_ID = :Person_ID and ((Override_Type = 'D' "
       "and Deliv_Date = :Deliv_Date) or (Override_Type = 'T' and Effective_Date <= :Deliv_Date "
       "and (Expire_Date >= :Deliv_Date or Expire_Date is null)) or (Override_Type = 'O' and "
       "upper(DOW) = upper(:DOW) and (Effective_Date <= :Deliv_Date or Effective_Date is null) "
       "and (Expire_Date >= :Deliv_Date or Expire_Date is null))) order by Override_Type top 1"},
      {"QueryAlternateAddressDisplay", "",
       "Select * from Address_Overrides where Record_ID = :Record_ID", qkLive},
      {"QueryCountCustomItems", "",
       "Select Record_ID from Default_Items where Person_ID = :nPerson_ID and Service_ID = "
       ":nService_ID and Deliv_ID is null"},
      {"QueryHouseholdMembersExcludingCurrentMember", "",
       "Select Record_ID, Household_ID, Person_ID, Role, Head_of_Household, Last_Updated from "
       "Household_Members where Household_Members.Household_ID = :Household_ID and Person_ID <> "
       ":Person_ID"},
      {"QueryGetHeadOfHouseholdPersonID", "",
       "Select Person_ID from Household_Members where Household_ID = :Household_ID and "
       "Head_of_Household = True and not Person_ID = :Person_ID;"},
      {"QueryLookUpClientByPersonID", "",
       "Select Person_ID, Client_ID, First_Name, Mid_Name, Last_Name from Clients where Person_ID "
       "= :Person_ID"},
      {"QuerySelectSuspensionForDeletion", "",
       "Select * from Suspends where Record_ID = :Record_ID", qkLive},
      {"QuerySelectSuspensionGroupForDeletion", "",
       "Select Record_ID, Person_ID, Client_ID, Stop_Dt, Resume_Dt from Suspends where Group_ID "
       "= :Group_ID Order by Record_ID"},
      {"QueryGetServiceDocs", "",
       "Select * from ServiceDocs where Service_ID = :nService_ID order by Sort_Order"},
      {"QueryGetServiceConditions", "",
       "Select * from ServiceConditions where Service_ID = :nService_ID order by Sort_Order"},
      {"QueryGetDefaultDeliveryType", "", "select * from Services where Service_ID = :Service_ID"},
      {"QueryGetBagCodeFromDiet", "",
       "Select Bag_ID from Cold_Bag_Usage where Diet_Restr = :Diet_Restr"},
      {"QueryLookUpDietCodeFromID", "", "Select Diet_Code from Diets where Diet_ID = :Diet_ID"},
      {"QueryGetDocOrConditionNameFromID", "", "Select Doc_Name from Docs where Doc_ID = :Doc_ID"},
      {"QueryPovertyGuidelines", "",
       "Select Poverty_Guideline from Federal_Poverty_Guidelines where Household_Size = "
       ":Household_Size"},
      {"QueryAlertsDue", "",
       "select R.Responsibility_Code, N.Subject, N.Alert_DateTime from Notes N join "
       "Alert_Recipients R on R.Alert_ID = N.Record_ID where R.Recipient_ID = :Recipient_ID and "
       "(N.Status <> 'C' or N.Status is null) and N.Alert_DateTime >= :Begin_Period and "
       "cast(N.Alert_DateTime as date) <= :End_Period"},
      // Statements.
      {"QueryInsertHistory", "",
       "Insert into History (Person_ID, Client_ID, Tran_Date, User, Event, Event_Date) Values "
       "(:Person_ID, :Client_ID, :Tran_Date, :User, :Event, :Event_Date);"},
      {"QueryAddDelivery", "",
       "Insert into EpisodicDeliveries ( Person_ID, Client_ID, Deliv_Date, Svcs_Used, "
       "Schedule_Type, Delivery_Type, Route, Stop, Create_Date, Last_Updated, Created_By ) values "
       "(:Person_ID, :Client_ID, :Deliv_Date,  :Svcs_Used, :Schedule_Type,  :Delivery_Type, "
       ":Route, :Stop, :Create_Date, :Last_Updated, :Created_By )"},
      {"QueryDeleteDelivery", "", "Delete from EpisodicDeliveries where Record_ID = :Record_ID"},
      {"QueryDeleteEpisodicItems", "",
       "Delete from Default_Items where Person_ID = :Person_ID and Deliv_ID = :Deliv_ID"},
      {"QueryResetEpisodicItemsDate", "",
       "Update Default_Items set Deliv_Date = :Deliv_Date, Del_Day = :Del_Day where Deliv_ID = "
       ":Deliv_ID"},
      {"QueryInsertDocUse", "",
       "Insert into DocUses (App_ID, Person_ID, Service_ID, Doc_ID, Requirement_Level, "
       "Sort_Order, Create_Date, Last_Updated) values ( :nApp_ID, :nPerson_ID, :nService_ID, "
       ":nDoc_ID, :cRequirement_Level, :nSort_Order, Current_Date, Current_Date);"},
      {"QueryInsertConditionUse", "",
       "Insert into ConditionUses (App_ID, Person_ID, Service_ID, Condition_ID, "
       "Requirement_Level, Sort_Order, Create_Date, Last_Updated) values ( :nApp_ID, "
       ":nPerson_ID, :nService_ID, :nCondition_ID, :cRequirement_Level, :nSort_Order, "
       "Current_Date, Current_Date);"},
      {"QueryDeleteServiceDocs", "", "Delete from DocUses where App_ID = :nApp_ID"},
      {"QueryDeleteServiceConditions", "", "Delete from ConditionUses where App_ID = :nApp_ID"},
      {"QueryDeleteServiceApp", "", "Delete from ServiceApps where App_ID = :nApp_ID"},
      {"QueryDeleteDocOrConditionUse", "", "Delete from DocUses where DocUse_ID = :DocUse_ID"},
      {"QueryInsertSuspension", "",
       "Insert into Suspends (Person_ID, Client_ID, Group_ID,  Tran_Type, Valid, Stop_Dt, "
       "Resume_Dt, Reason, User, Create_Date, Last_Updated) values (:Person_ID, :Client_ID, "
       ":Group_ID, :Tran_Type, True, :Stop_Dt, :Resume_Dt, :Reason, :User, Current_Date, "
       "Current_Date)"},
      {"QueryDeleteRelationship", "QueryRelationships",
       "Delete from Relationships where Record_ID = :Record_ID"},
      {"QueryDeleteIndividual", "", "delete from clients where Person_ID = :iPerson_ID"},
      // Lists of code tables.
      {"QueryRoutes", "",
       "Select Record_ID, Route_ID, Route_Desc, Route_Type, Dist_Center_ID, Create_Date, "
       "Last_Updated, Dist_Center_CD, Route_ID +' - '+ Route_Desc as Route_ID_Desc from Routes "
       "Order by Route_ID"},
      {"QueryItems", "", "Select * from Items Order By Item_ID"},
      {"QueryGetItems", "", "Select Meal_Item, Item_ID, Meal from Items order by Meal, Meal_Item"},
      {"QueryCuisines", "", "Select * from Cuisines"},
      {"QueryDiseaseLookup", "", "Select * from Diseases order by Disease"},
      {"QueryDocumentConditionLookUp", "",
       "Select Doc_ID, Doc_Name, Doc_Description, Requirement_Level from Docs order by Doc_Name"},
      {"QueryColdBagCodes", "", "Select * from Cold_Bag_Codes order by Bag_Code"},
      {"QueryZIPs", "", "Select * from ZIPS order by ZIP"},
      {"QueryEthnicIdentities", "", "Select * from Ethnic_Identities order by Record_ID"},
      {"QueryLanguages", "", "Select Language_CD, Language, Sort from Language order by Sort"},
      {"QueryCaseManagers", "", "select * from staff where (Case_Manager) order by staff_name"},
      {"QueryMutuallyExclusiveDeliveryServices", "",
       "Select * from Services where Mutl_Excl = True and Service_Type = 'D' order by Sort_Order"},
      {"QueryGetMutExclSvcsCnt", "",
       "select count(*) as ExclusiveServicesCount from services where (mutl_excl = true)"},
      {"QueryGetCaseManagementEventCode", "",
       "Select Event_ID from EventCds join Services on EventCds.Service_ID = Services.Service_ID "
       "where Services.Service_Type = 'M'"},
      {"QueryDefaultCounselingHours", "",
       "select Event_Desc, Default_Hours, Default_Sessions from EventCds, Config where "
       "EventCds.Service_ID = Config.DCounselingSvc Order by Event_Desc",
       qkLive},
      {"QueryHistory", "", "Select * from History order by Person_ID;"},
      // Texts their users set at run time.
      {"QueryTempHolder", "", ""},
      {"QueryGeneric", "", ""},
      {"QueryMemTableMaker", "", ""},
      {"QueryDeleteEpisodicDelivery", "", ""},
      {"QueryMoveClientDisease", "TableClients", ""},
  };
  // The rows with an empty statement at the end of the list are created without SQL text, so
  // whoever uses one sets its text first. The components are shared: a text or parameter set by
  // one user is still there for the next.
  return Queries;
}

// The order of rows matters where two share a dataset: CreateDatasets links a master's detail
// queries through the first source listed over it. The dataset may also be TableConfig,
// TableIDNumbers or TableStaff, which are in neither list above; DataSet() finds them in their own
// members, so these must exist before CreateDatasets runs.
const std::vector<TModuleDataSourceDefinition>& DataModule1DataSources() {
  static const std::vector<TModuleDataSourceDefinition> Sources = {
      {"DataSourceClients", "TableClients"},
      {"DataSourceDietTypes", "TableDietTypes"},
      {"DataSourceMaritalStatus", "TableMaritalStatus"},
      {"DataSourceConfig", "TableConfig"},
      {"DataSourceDefDeliveries", "TableDefaultItems"},
      {"DataSourceServices", "TableServices"},
      {"DataSourceIDNumbers", "TableIDNumbers"},
      {"DataSourceRace", "TableRace"},
      {"DataSourceStops", "TableStops"},
      {"DataSourceIndividuals", "TableIndividuals"},
      {"DataSourceStaff", "TableStaff"},
      {"DataSourceEventCds", "TableEventCds"},
      {"DataSourceSpouseLkUp", "TableHouseholdMembersLkUp"},
      {"DataSourceNotes", "QueryNotes"},
      {"DataSourceQueryCounselingEvents", "QueryCounselingEvents"},
      {"DataSourceTableEventsXX", "QueryCaseManagement"},
      {"DataSourceCaseManagement", "QueryCaseManagement"},
      {"DataSourceQueryRelationships", "QueryRelationships"},
      {"DataSourceQueryEditRelationship", "QueryEditRelationship"},
      {"DataSourceIndivLookUp", "QueryIndivLookup"},
      {"DataSourceFundUses", "QueryFundUses"},
      {"DataSourceServiceApps", "QueryServiceApps"},
      {"DataSourceDocs", "QueryDocs"},
      {"DataSourceConditions", "QueryConditions"},
      {"DataSourceQueryAssessments", "QueryAssessments"},
      {"DataSourceEpisodicDeliveries", "QueryEpisodicDeliveries"},
      {"DataSourceScheduledDeliveries", "QueryScheduledDeliveries"},
      {"DataSourceHouseholdName", "QueryHouseholdName"},
      {"DataSourceClientSpecificFundingRates", "QueryClientSpecificFundingRates"},
      {"DataSourceItemPledgeRates", "QueryItemPledgeRates"},
      {"DataSourceCuisines", "QueryCuisines"},
      {"DataSourceClientDiseases", "QueryClientDiseases"},
      {"DataSourceClientPopUp", "QueryGetClientAlert"},
      {"DataSourceSelectAlternateAddress", "QuerySelectAlternateAddress"},
      {"DataSourceAlternateAddressDisplay", "QueryAlternateAddressDisplay"},
      {"DataSourceSuspends", "QuerySuspends"},
      {"DataSourceNAPIS", "QueryNAPIS"},
      {"DataSourceCaseManagers", "QueryCaseManagers"},
      {"DataSourceServiceFundingRates", "QueryServiceFundingRates"},
      {"DataSourceServiceDayRate", "QueryServiceDayRate"},
      {"DataSourceSuspendsFilter", "QuerySuspendsFilter"},
      {"DataSourceRoutes", "QueryRoutes"},
      {"DataSourceHistory", "QueryHistory"},
      {"DataSourceZIPs", "QueryZIPs"},
      {"DataSourceCustomertBalance", "QueryCustomerBalance"},
      {"DataSourceClientEthnicities", "QueryClientEthnicities"},
      {"DataSourceDefaultCounselingHours", "QueryDefaultCounselingHours"},
  };
  return Sources;
}

// Builds in the order of need: tables and queries, then the data sources over them, then the links
// from detail to master, and last the handlers and rule objects, which reach components by name.
// Table(), Query() and DataSource() throw for a name not yet in their maps, so a step moved ahead
// of what it uses fails at once. The components are owned by FTables, FQueries and FDataSources.
void TDataModule1::CreateDatasets() {
  for (const TModuleTableDefinition& D : DataModule1Tables()) {
    auto Table = std::make_unique<TCairnTable>();
    Table->SetName(D.Component);
    Table->SetSessionName("CairnSession1");
    Table->SetDatabaseName(DatasetDatabaseName);
    Table->SetTableName(D.Table);
    // An index name is passed on only when the row gives one; otherwise the component's own
    // default stays.
    if (!D.Index.empty()) Table->SetIndexName(D.Index);
    if (!D.Filter.empty()) {
      // The filter text comes before the switch, so that filtering is not turned on without one.
      Table->SetFilter(D.Filter);
      Table->SetFiltered(true);
    }
    if (D.ReadOnly) Table->SetReadOnly(true);
    // The flag is true for the tables that can be edited and false for the read-only lookups.
    BindErrorHandlers(*Table, !D.ReadOnly);
    // A null Schema means no labels, and the second test is reached only when a schema table was
    // found. The handler keeps the schema's name instead of D.Table, because the list spells one
    // table in more than one way, such as Clients and Clients.DAT.
    if (const TSchemaTable* Schema = FindSchemaTable(D.Table);
        Schema && HasFieldLabels(Schema->Name))
      Table->SetAfterOpen([Name = Schema->Name](TDataSet& T) { ApplyFieldLabels(T, Name); });
    // The map takes ownership; Table() looks the component up under this name from now on.
    FTables.emplace(D.Component, std::move(Table));
  }
  for (const TModuleQueryDefinition& D : DataModule1Queries()) {
    auto Query = std::make_unique<TCairnQuery>();
    // QueryAfterOpen finds the query's definition and labels by this name, so it has to equal
    // D.Component.
    Query->SetName(D.Component);
    Query->SetSessionName("CairnSession1");
    Query->SetDatabaseName(DatasetDatabaseName);
    if (!D.SQL.empty()) Query->SetSQLText(D.SQL);
    // The two settings come from one kind: qkLive gives live and editable, qkLiveReadOnly live but
    // read-only, qkReadOnly neither live nor editable, and another kind such as qkPlain sets both
    // to false. A live request is only a request: the engine may still answer with a copy, which
    // QueryAfterOpen checks for.
    Query->SetRequestLive(D.Kind == qkLive || D.Kind == qkLiveReadOnly);
    Query->SetReadOnly(D.Kind == qkReadOnly || D.Kind == qkLiveReadOnly);
    // A live query the engine can answer only with a copy (a join, a union, an ordering no index
    // gives) refuses edits: a change to the copy would never reach the table.
    if (D.Kind == qkLive || !LabelTable(D.Component).empty())
      Query->SetAfterOpen([](TDataSet& Data) { QueryAfterOpen(static_cast<TCairnQuery&>(Data)); });
    FQueries.emplace(D.Component, std::move(Query));
  }
  for (const TModuleDataSourceDefinition& D : DataModule1DataSources()) {
    auto Source = std::make_unique<TDataSource>();
    Source->SetName(D.Component);
    // DataSet() throws for a name it cannot find, so a misspelt dataset in the list stops the
    // creation here instead of leaving an unbound source.
    Source->SetDataSet(&DataSet(D.DataSet));
    FDataSources.emplace(D.Component, std::move(Source));
  }
  // A detail query takes its parameters from its master's current row and runs again whenever
  // the master moves: through the first data source over the master.
  for (const TModuleQueryDefinition& D : DataModule1Queries()) {
    // Without a master the query gets no data source, and its parameters stay with its callers.
    if (D.Master.empty()) continue;
    TDataSource* Master = nullptr;
    // The test on Master keeps the first match. For QueryDocs the master is QueryServiceApps, so
    // the link goes through DataSourceServiceApps; for the details of TableClients it goes through
    // DataSourceClients.
    for (const TModuleDataSourceDefinition& S : DataModule1DataSources())
      if (!Master && S.DataSet == D.Master) Master = &DataSource(S.Component);
    // A master with no source in the list gets one named after it: a master QueryX would get
    // DataSourceQueryX, found later by DataSource() like the listed ones.
    if (!Master) {
      auto Source = std::make_unique<TDataSource>();
      Source->SetName("DataSource" + D.Master);
      Source->SetDataSet(&DataSet(D.Master));
      // Taken before the move: the object stays at the same address when its ownership passes to
      // FDataSources, so the pointer remains good for the link below.
      Master = Source.get();
      FDataSources.emplace(Source->Name(), std::move(Source));
    }
    Query(D.Component).SetDataSource(Master);
  }
  // Takes DataSourceNotes and DataSourceNAPIS from the map filled above.
  CreatePipelines();
  // Sets the field-creating and editing handlers of TableClients and TableHouseholdMembers; these
  // must be in place before either table is opened, or the calculated and lookup fields would not
  // be created.
  CreateClientFields();
  // The rule objects work on this module and are kept in its members, where the accessors below
  // find them. Each is constructed and then bound; until then its accessor has no object to
  // return.
  FCodeTableRules = std::make_unique<TCodeTableRules>(*this);
  FCodeTableRules->BindDiets(Table("TableDietTypes"));
  FCodeTableRules->BindServices(Table("TableServices"));
  FServiceRules = std::make_unique<TServiceRules>(*this);
  FServiceRules->Bind();
  FClientDetailRules = std::make_unique<TClientDetailRules>(*this);
  FClientDetailRules->Bind();
  FDeliveryRequestRules = std::make_unique<TDeliveryRequestRules>(*this);
  FDeliveryRequestRules->Bind();
  // A monthly income is entered within 0 to 10000.
  Table("TableClients").SetAfterOpen([](TDataSet& D) {
    // The table loop may already have given this table a handler that applies labels. The one set
    // here takes its place, so it has to apply them itself before setting the limits.
    ApplyFieldLabels(D, "Clients");
    // FindField may find no such field, and the cast of a null pointer is null as well; a field of
    // another type also gives null. In each case the limits are left out and the open goes on.
    if (auto* Income = dynamic_cast<TFloatField*>(D.FindField("INCOME_MONTH"))) {
      Income->SetMinValue(0);
      Income->SetMaxValue(10000.0);
    }
  });
  Table("TableRace").SetAfterInsert([this](TDataSet& D) {
    // The ID is filled in as soon as the insert starts, so the user need not enter it and the row
    // has it before the save.
    D.FieldByName("RACE_ID")->SetAsInteger(NextCodeTableID("Race"));
  });
  Table("TableEventCds").SetAfterInsert([this](TDataSet& D) {
    // As for races, but the number is asked for under the table's name EventCds.
    D.FieldByName("EVENT_ID")->SetAsInteger(NextCodeTableID("EventCds"));
  });
}

// Looks only in FTables, where CreateDatasets puts the listed tables; TableConfig, TableIDNumbers
// and TableStaff are reached through their members or DataSet(). The table returned stays owned by
// the map.
TCairnTable& TDataModule1::Table(std::string_view Component) const {
  auto It = FTables.find(std::string(Component));
  if (It == FTables.end()) throw Exception("No table component " + std::string(Component));
  return *It->second;
}

// Every caller gets the same component, with whatever statement, parameters and open state the
// last one left. TableClientsBeforePost, for example, replaces the statement of
// QueryGetDefaultDeliveryType. So close the query and set its parameters before opening it again.
TCairnQuery& TDataModule1::Query(std::string_view Component) const {
  auto It = FQueries.find(std::string(Component));
  if (It == FQueries.end()) throw Exception("No query component " + std::string(Component));
  return *It->second;
}

// Tries the three tables held in members, then FTables, then the queries. An unknown name thus
// ends in Query(), whose error speaks of a query component even when a table was meant. The three
// members must be set by then, as they are dereferenced directly.
TDataSet& TDataModule1::DataSet(std::string_view Component) const {
  if (Component == "TableConfig") return *TableConfig;
  if (Component == "TableIDNumbers") return *TableIDNumbers;
  if (Component == "TableStaff") return *TableStaff;
  if (auto It = FTables.find(std::string(Component)); It != FTables.end()) return *It->second;
  return Query(Component);
}

// Knows the listed sources and those CreateDatasets adds for masters without one; an unknown name
// throws.
TDataSource& TDataModule1::DataSource(std::string_view Component) const {
  auto It = FDataSources.find(std::string(Component));
  if (It == FDataSources.end()) throw Exception("No data source " + std::string(Component));
  return *It->second;
}

// This accessor and the ones for the other rule objects return a reference to what a member holds,
// and CreateDatasets fills those members, so they may be called only after it has reached the one
// wanted.
TCodeTableRules& TDataModule1::CodeTableRules() const {
  return *FCodeTableRules;
}

TServiceRules& TDataModule1::ServiceRules() const {
  return *FServiceRules;
}

TClientDetailRules& TDataModule1::ClientDetailRules() const {
  return *FClientDetailRules;
}

// Runs after each open of a query that is qkLive or has a row in LabelledQueries. It uses nothing
// of the module object and works from the query's name alone.
void TDataModule1::QueryAfterOpen(TCairnQuery& Query) {
  const std::string Component = Query.Name();
  // QueryRelationships, for one, asks for a live result over a join of three tables. If the engine
  // answers with a copy, ResultIsLive() is false and the query turns read-only. Queries hooked
  // only for their labels match no qkLive row and keep their setting.
  for (const TModuleQueryDefinition& D : DataModule1Queries())
    // Only ever made read-only here: a query the user's rights reopened read-only stays so.
    if (D.Component == Component && D.Kind == qkLive && !Query.ResultIsLive())
      Query.SetReadOnly(true);
  if (const std::string Labels = LabelTable(Component); !Labels.empty())
    ApplyFieldLabels(Query, Labels);
}

TDeliveryRequestRules& TDataModule1::DeliveryRequestRules() const {
  return *FDeliveryRequestRules;
}

}  // namespace bv

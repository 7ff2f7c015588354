// The core tables of a new data directory, each as the statements that create it: the table
// with its fields and primary index, then its other indexes. Kept in the order the program's
// tables are listed, Clients first.
#include "app/schema.h"

namespace bv {

// Returns more than the entries written out below: the static list All joins them with the pick
// lists, the household and application tables, the report designer's tables and the archive
// tables. FindSchemaTable searches that joined list and takes the first name that matches without
// regard to case, so a name must be unique across all five sources, even in its capitals.
// Otherwise the later entry can never be found by name. The work is done on the first call; later
// calls return the same vector.
const std::vector<TSchemaTable>& CoreSchemaTables() {
  // Each entry is a name followed by its statements, and adjacent string literals join into one
  // statement. A comma between literals therefore starts a new statement: Config has one statement
  // spread over many literals, while Queries has two. A comma missing after a statement would fuse
  // it with the next, and a stray one would cut a field list in half. The name is also repeated
  // inside the statements, where nothing here compares the two, so change both together. Index
  // names recur between tables, such as PERSON_ID on Clients and EVENTS, and identify an index
  // only along with its table.
  static const std::vector<TSchemaTable> Tables = {
      {"Clients",
       {
           "CREATE TABLE \"Clients\" (\"Record_ID\" AUTOINC, \"PERSON_ID\" INTEGER, "
           "\"CLIENT_ID\" VARCHAR(7), \"LAST_NAME\" VARCHAR(25), \"FIRST_NAME\" VARCHAR(15), "
           "\"MID_NAME\" VARCHAR(15), \"PRE_NAME\" VARCHAR(5), \"ORG_CLIENT\" VARCHAR(1), "
           "\"SEX\" VARCHAR(2), \"TRANSGENDER\" VARCHAR(1), \"SEXUAL_ORIENTATION\" VARCHAR(2), "
           "\"DOB\" DATE, \"RACE\" VARCHAR(1), \"ETHNICITY\" VARCHAR(1), \"MARITAL_ST\" "
           "VARCHAR(2), "
           "\"VETERAN_STATUS\" VARCHAR(2), \"HEIGHT\" VARCHAR(6), \"CHILD_NBR\" INTEGER, "
           "\"CHILD_RECV\" INTEGER, \"NUMBER_IN_HOUSEHOLD\" INTEGER, \"DEPENDENT\" VARCHAR(1), "
           "\"HOUSE_NO\" VARCHAR(6), \"ADDRESS1\" VARCHAR(35), \"ADDRESS2\" VARCHAR(30), "
           "\"CITY\" VARCHAR(18), \"STATE\" VARCHAR(2), \"ZIP\" VARCHAR(10), "
           "\"COUNTY\" VARCHAR(25), \"LATITUDE\" FLOAT, \"LONGITUDE\" FLOAT, \"DIRECTIONS\" MEMO, "
           "\"CROSS_STREET\" VARCHAR(25), \"INTAKE_DTE\" DATE, \"FIRST_CNSL_DTE\" DATE, "
           "\"FIRST_ML_DTE\" DATE, \"START_DTE\" DATE, \"STOP_DTE\" DATE, \"INACTIVE_D\" DATE, "
           "\"RECERT_DTE\" DATE, \"CONTRACTUAL_START_DTE\" DATE, \"CONTRACTUAL_STOP_DTE\" DATE, "
           "\"SUSPENDED\" BOOLEAN, \"STATUS\" VARCHAR(1), \"DELIVERY_TYPE\" VARCHAR(1), "
           "\"ONGOING_FREQUENCY\" VARCHAR(1), \"MONDAY\" BOOLEAN, \"TUESDAY\" BOOLEAN, "
           "\"WEDNESDAY\" BOOLEAN, \"THURSDAY\" BOOLEAN, \"FRIDAY\" BOOLEAN, \"SATURDAY\" BOOLEAN, "
           "\"SUNDAY\" BOOLEAN, \"DIET_RESTR\" INTEGER, \"DIET_DESC\" VARCHAR(40), "
           "\"COLD_BAG_ID\" INTEGER, \"CUISINE_ID\" INTEGER, \"PREFERENCES\" MEMO, "
           "\"STOP_CODE\" SMALLINT, \"STOP_REASON\" VARCHAR(40), \"MON_RTE\" VARCHAR(5), "
           "\"TUE_RTE\" VARCHAR(5), \"WED_RTE\" VARCHAR(5), \"THU_RTE\" VARCHAR(5), "
           "\"FRI_RTE\" VARCHAR(5), \"SAT_RTE\" VARCHAR(5), \"SUN_RTE\" VARCHAR(5), "
           "\"DEF_RTE\" VARCHAR(5), \"MON_STOP\" FLOAT, \"TUE_STOP\" FLOAT, \"WED_STOP\" FLOAT, "
           "\"THU_STOP\" FLOAT, \"FRI_STOP\" FLOAT, \"SAT_STOP\" FLOAT, \"SUN_STOP\" FLOAT, "
           "\"DEF_STOP\" FLOAT, \"DELIVERY_WINDOW_START\" VARCHAR(10), "
           "\"DELIVERY_WINDOW_END\" VARCHAR(10), \"PHONE\" VARCHAR(19), "
           "\"PHONE_DESC\" VARCHAR(1), \"EMAIL\" VARCHAR(65), \"OPHONE\" VARCHAR(19), "
           "\"ODESC\" VARCHAR(14), \"SOCIAL_SECURITY_NUMBER\" VARCHAR(48), \"URN\" VARCHAR(25), "
           "\"SVCS_USED\" INTEGER, \"CNSLG_SVCS\" INTEGER, \"HIV_STATUS\" VARCHAR(1), "
           "\"USER_DEF1\" VARCHAR(25), \"USER_DEF2\" VARCHAR(25), \"USER_DEF3\" INTEGER, "
           "\"USER_DEF3_DESC\" VARCHAR(25), \"USER_DEF4\" VARCHAR(1), \"USER_DEF5\" VARCHAR(25), "
           "\"INCOME_CATEGORY\" VARCHAR(1), \"INCOME_MONTH\" MONEY, \"INCOME_SOURCES\" INTEGER, "
           "\"FEDERAL_POVERTY_PERCENTAGE\" INTEGER, \"INCOME_DESC\" VARCHAR(25), "
           "\"HOUSING_ARRANGEMENT\" VARCHAR(25), \"LANGUAGE\" VARCHAR(2), "
           "\"ENGLISH_ABILITY\" VARCHAR(1), \"ILLITERATE\" VARCHAR(1), \"IDEAL_WEIGHT\" SMALLINT, "
           "\"PREFERRED_LANGUAGE\" VARCHAR(2), \"USUAL_WEIGHT\" SMALLINT, "
           "\"OTHER_DISEASE\" VARCHAR(50), \"PRIMARY_CONTACT\" INTEGER, "
           "\"MENTAL_HLTH_DX\" VARCHAR(50), \"OTHER_INFO_DESC\" VARCHAR(25), "
           "\"CUSTOM_DEL\" BOOLEAN, \"MISSED_DELIVERIES\" SMALLINT, "
           "\"EXCUSED_DELIVERIES\" SMALLINT, \"HOUSEHOLD_ID\" INTEGER, \"FRAME_SIZE\" VARCHAR(1), "
           "\"PLEDGE_AMOUNT\" MONEY, \"PLEDGE_PERIOD\" VARCHAR(2), \"PLEDGE_METHOD\" VARCHAR(1), "
           "\"PLEDGE_UPDATE\" DATE, \"PLEDGE_UPDATED_BY\" VARCHAR(25), \"BILLING\" VARCHAR(1), "
           "\"BILLTO\" VARCHAR(1), \"HANDICAPPED\" VARCHAR(1), \"RURAL\" VARCHAR(1), "
           "\"INSURANCE_CARRIER\" VARCHAR(35), \"INSURANCE_ID_NUMBER\" VARCHAR(35), "
           "\"CC_NUMBER\" VARCHAR(56), \"CC_EXPIRATION\" VARCHAR(32), "
           "\"CC_SECURITY\" VARCHAR(10), \"CC_CARDHOLDER\" VARCHAR(80), \"ADD_DTE\" DATE, "
           "\"EDIT_DTE\" DATE, PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"PERSON_ID\" ON \"Clients\" (\"PERSON_ID\")",
           "CREATE INDEX \"CLIENT_ID\" ON \"Clients\" (\"CLIENT_ID\")",
           "CREATE INDEX \"PHONE\" ON \"Clients\" (\"PHONE\")",
           "CREATE INDEX \"DEF_RTE\" ON \"Clients\" (\"DEF_RTE\")",
           "CREATE NOCASE INDEX \"FIRST_LAST\" ON \"Clients\" (\"FIRST_NAME\", \"LAST_NAME\")",
           "CREATE NOCASE INDEX \"LAST_FIRST\" ON \"Clients\" (\"LAST_NAME\", \"FIRST_NAME\")",
           "CREATE INDEX \"ZIP\" ON \"Clients\" (\"ZIP\")",
           "CREATE NOCASE INDEX \"STATUS\" ON \"Clients\" (\"STATUS\")",
           "CREATE INDEX \"HOUSEHOLD_ID\" ON \"Clients\" (\"HOUSEHOLD_ID\")",
           "CREATE INDEX \"PLEDGE_PERIOD\" ON \"Clients\" (\"PLEDGE_PERIOD\", \"BILLING\")",
           "CREATE INDEX \"DEF_RTE_DEF_STOP\" ON \"Clients\" (\"DEF_RTE\", \"DEF_STOP\")",
           "CREATE INDEX \"SOCIAL_SECURITY_NUMBER\" ON \"Clients\" (\"SOCIAL_SECURITY_NUMBER\")",
           "CREATE INDEX \"SVCS_USED\" ON \"Clients\" (\"SVCS_USED\")",
           "CREATE NOCASE INDEX \"ADDRESS\" ON \"Clients\" (\"ADDRESS1\")",
           "CREATE NOCASE INDEX \"URN\" ON \"Clients\" (\"URN\")",
           "CREATE NOCASE INDEX \"USER_DEFINED4\" ON \"Clients\" (\"USER_DEF4\")",
       }},
      {"Config",
       {
           "CREATE TABLE \"Config\" (\"Record_ID\" AUTOINC, \"ORGANIZATN\" VARCHAR(50), "
           "\"ORG_ADDR\" VARCHAR(50), \"ORG_CITY\" VARCHAR(25), \"ORG_STATE\" VARCHAR(2), "
           "\"ORG_ZIP\" VARCHAR(10), \"ORG_PHONE\" VARCHAR(15), \"DCITY\" VARCHAR(18), "
           "\"DSTATE\" VARCHAR(2), \"DZIP\" VARCHAR(10), \"DIET_TYPE\" VARCHAR(2), "
           "\"PASSWORD\" VARCHAR(10), \"DMON\" BOOLEAN, \"DTUE\" BOOLEAN, \"DWED\" BOOLEAN, "
           "\"DTHU\" BOOLEAN, \"DFRI\" BOOLEAN, \"DSAT\" BOOLEAN, \"DSUN\" BOOLEAN, "
           "\"DSERVICE\" INTEGER, \"DDIET\" INTEGER, \"DMENUMOD\" INTEGER, \"DSUSPEND\" "
           "VARCHAR(1), "
           "\"MAXDIETMOD\" INTEGER, \"RECERT_WKS\" INTEGER, \"STD_DIET_LABEL\" VARCHAR(15), "
           "\"DSORT_ORDER\" VARCHAR(15), \"MAPPING\" VARCHAR(1), \"MAPPING_URL\" VARCHAR(250), "
           "\"EXCEL\" BOOLEAN, \"DCOUNSELINGSVC\" INTEGER, \"DCOUNSELINGEVENT\" INTEGER, "
           "\"USERDEF1\" VARCHAR(20), \"USERDEF2\" VARCHAR(20), \"USERDEF3\" MEMO, "
           "\"USER_LABEL_1\" VARCHAR(25), \"USER_LABEL_2\" VARCHAR(25), "
           "\"USER_LABEL_3\" VARCHAR(25), \"TRUNCATE_CROSSTABS\" SMALLINT, "
           "\"TRUNCATE_CHECKLISTS\" SMALLINT, \"STOPPED2INACTIVE_DAYS\" SMALLINT, "
           "\"USERDEF1_VISIBLE\" BOOLEAN, \"USERDEF2_VISIBLE\" BOOLEAN, "
           "\"USERDEF3_VISIBLE\" BOOLEAN, \"ASSESS_LEVEL\" VARCHAR(1), \"INCOME_LIST\" MEMO, "
           "\"RELATIONSHIP_LIST\" MEMO, \"APP_USER_LABEL_1\" VARCHAR(25), "
           "\"APPUSERDEF1_VISIBLE\" BOOLEAN, \"APPUSERDEF1\" VARCHAR(10), \"APPUSERDEF2\" MEMO, "
           "\"APPUSERDEF2_VISIBLE\" BOOLEAN, \"APP_USER_LABEL_3\" VARCHAR(25), "
           "\"APP_DENIAL_REASONS\" MEMO, \"MEETS_CONDITIONS_STATE\" VARCHAR(1), "
           "\"CONDITION_STATUS_ENTRIES\" MEMO, \"COMPLETED_STATE\" VARCHAR(1), "
           "\"DOCUMENT_STATUS_ENTRIES\" MEMO, \"MEALS_LINE_ITEMS\" INTEGER, "
           "\"DELIV_REPORT_SHOW_ITEMS\" VARCHAR(1), \"DELIV_REPORT_SHOW_COUNTS\" VARCHAR(1), "
           "\"DELIV_REPORT_SHOW_SPEC_LABELS\" BOOLEAN, \"DELIV_REPORT_SHOW_BARCODES\" BOOLEAN, "
           "\"DELIV_REPORT_MSG_TOP\" MEMO, \"DELIV_REPORT_MSG_BOT\" MEMO, "
           "\"ADDR_OVERRIDE_DESC\" MEMO, \"DELIV_DEFAULT_FONT_DEMO\" MEMO, "
           "\"DELIV_DEFAULT_FONT_NAME\" VARCHAR(25), \"DELIV_DEFAULT_FONT_SIZE\" INTEGER, "
           "\"NSI_ADL_DEFAULT_TAB\" VARCHAR(1), \"CASE_MGT_VISIBLE_FIELDS\" MEMO, "
           "\"ASSESSMENT_VISIBLE_FIELDS\" MEMO, \"ADL_VISIBLE_FIELDS\" MEMO, "
           "\"ONE_FUNDING_SOURCE\" BOOLEAN, \"USER_LABEL_4\" VARCHAR(50), "
           "\"USERDEF4_VISIBLE\" BOOLEAN, \"HIV_STATUS_VISIBLE\" BOOLEAN, "
           "\"FUNDING_CONFIGURATION\" VARCHAR(1), \"ORG_REPORT_NAME\" VARCHAR(50), "
           "\"INCOME_CATEGORIES\" VARCHAR(2), \"POSTAL_FORMAT\" VARCHAR(3), "
           "\"PREFERENCES_VISIBLE\" BOOLEAN, \"CUISINE_VISIBLE\" BOOLEAN, "
           "\"COLD_BAG_VISIBLE\" BOOLEAN, \"ALLOW_NOTES_EDITING\" VARCHAR(1), "
           "\"NOTE_CATEGORIES_LIST\" MEMO, \"LINE_ITEM_RETENTION\" INTEGER, "
           "\"POST_DELIVERIES_TO_EVENTS\" BOOLEAN, \"ENABLE_ALTERNATE_ADDRESSES\" BOOLEAN, "
           "\"DCYCLE_WEEKS\" INTEGER, \"CREATE_MENU_TEMPLATES\" BOOLEAN, "
           "\"ALLOW_BYPASSING_CONTRACT_DATES\" BOOLEAN, "
           "\"FIRST_SERVICE_DATE_METHOD\" VARCHAR(1), \"SPECIAL1_LABEL\" VARCHAR(15), "
           "\"SPECIAL2_LABEL\" VARCHAR(15), \"SPECIAL3_LABEL\" VARCHAR(15), "
           "\"SPECIAL4_LABEL\" VARCHAR(10), \"SPECIAL5_LABEL\" VARCHAR(10), "
           "\"SPECIAL1_ABBREV\" VARCHAR(2), \"SPECIAL2_ABBREV\" VARCHAR(2), "
           "\"SPECIAL3_ABBREV\" VARCHAR(2), \"SPECIAL4_ABBREV\" VARCHAR(2), "
           "\"SPECIAL5_ABBREV\" VARCHAR(2), \"SPECIAL_MEALS_ACTION_VISIBLE\" BOOLEAN, "
           "\"ADVANCE_PREP_DAYS\" INTEGER, \"VISIBLE_COMPONENTS\" MEMO, "
           "\"USER_DEFINED_REPORT01_LABEL\" VARCHAR(35), "
           "\"USER_DEFINED_REPORT02_LABEL\" VARCHAR(35), "
           "\"USER_DEFINED_REPORT03_LABEL\" VARCHAR(35), "
           "\"USER_DEFINED_REPORT04_LABEL\" VARCHAR(35), "
           "\"USER_DEFINED_REPORT05_LABEL\" VARCHAR(35), \"CONSOLIDATE_DELIVERIES\" BOOLEAN, "
           "\"SUSPEND_SCHEDULED_DELIVERIES\" BOOLEAN, \"INCLUDE_ALL_ACTIVE_CLIENTS\" BOOLEAN, "
           "\"NO_DELIVERY_LABEL\" VARCHAR(25), \"LAST_UPDATED\" TIMESTAMP, "
           "\"NSI_SCORE_FIELDNAME\" VARCHAR(25), \"NSI_SCORE_COMPARISON_OPERATOR\" VARCHAR(2), "
           "\"NSI_SCORE_VALUE\" INTEGER, \"NSI_FOLLOWUP_DAYS\" INTEGER, "
           "\"CASE_MGT_DEFAULT_EVENT\" VARCHAR(1), \"CASE_MGT_DEFAULT_CONT_METHOD\" VARCHAR(1), "
           "\"CASE_MGT_DEFAULT_LENGTH\" FLOAT, \"CASE_MGT_REFERRALS_FROM\" MEMO, "
           "\"CASE_MGT_REFERRALS_TO\" MEMO, \"ETHNICITY_LABEL\" VARCHAR(25), "
           "\"USER_LABEL_5\" VARCHAR(25), \"DELIVERY_WINDOW_ENTRIES\" MEMO, "
           "\"AWARE_LABEL\" VARCHAR(30), \"AWARE_SHORT_LABEL\" VARCHAR(6), "
           "\"BACKUP_SERVICE\" VARCHAR(1), \"ETHNIC_CATEGORIES\" MEMO, \"FIELD_KEY_CHECK\" VARCHAR(40), "
           "PRIMARY KEY (\"Record_ID\"))",
       }},
      {"IDNOS",
       {
           "CREATE TABLE \"IDNOS\" (\"Record_ID\" AUTOINC, \"FUND_ID\" INTEGER, "
           "\"PERSON_ID\" INTEGER, \"CLIENT_ID\" INTEGER, \"DIET_ID\" INTEGER, \"ITEM_ID\" "
           "INTEGER, "
           "\"SERV_ID\" INTEGER, \"ORNT_ID\" INTEGER, \"DELIV_ID\" INTEGER, "
           "\"SUSPENSION_GROUP_ID\" INTEGER, \"NSI_ADL_IADL_ID\" INTEGER, "
           "PRIMARY KEY (\"Record_ID\"))",
       }},
      {"Staff",
       {
           "CREATE TABLE \"Staff\" (\"Record_ID\" AUTOINC, \"Staff_ID\" INTEGER, "
           "\"User_ID\" VARCHAR(12), \"Staff_Name\" VARCHAR(25), \"Active\" BOOLEAN, "
           "\"Nutritionist\" BOOLEAN, \"Case_Manager\" BOOLEAN, \"Driver\" BOOLEAN, "
           "\"Volunteer\" BOOLEAN, \"Password\" VARCHAR(128), \"Access_Level\" VARCHAR(1), "
           "\"PreferredTab\" VARCHAR(20), \"DSort_Order\" VARCHAR(15), \"Visible_Tabs\" INTEGER, "
           "\"DTab\" INTEGER, \"Preferred_Delivery_Report\" INTEGER, "
           "\"Preferred_Case_Management_Report\" INTEGER, "
           "\"Preferred_Counseling_Report\" INTEGER, \"Preferred_Alerts_Report\" INTEGER, "
           "\"Preferred_Agency_Report\" INTEGER, \"Execute_OnOpen_Query\" BOOLEAN, "
           "\"Execute_OnClose_Query\" BOOLEAN, \"Prepare_Data_Prompt\" VARCHAR(1), "
           "\"Display_Prepared_Data\" VARCHAR(1), \"Theme\" VARCHAR(50), \"Create_Date\" DATE, "
           "\"Last_Updated\" TIMESTAMP, PRIMARY KEY (\"Record_ID\"))",
           "CREATE NOCASE INDEX \"STAFF_NAME\" ON \"Staff\" (\"Staff_Name\")",
           "CREATE UNIQUE INDEX \"STAFF_ID\" ON \"Staff\" (\"Staff_ID\")",
           "CREATE NOCASE INDEX \"USER_ID\" ON \"Staff\" (\"User_ID\")",
       }},
      {"Queries",
       {
           "CREATE TABLE \"Queries\" (\"QUERY_NAME\" VARCHAR(60), \"QUERY_LINES\" MEMO)",
           "CREATE NOCASE INDEX \"QUERY_NAME\" ON \"Queries\" (\"QUERY_NAME\")",
       }},
      {"EpisodicDeliveries",
       {
           "CREATE TABLE \"EpisodicDeliveries\" (\"Record_ID\" AUTOINC, \"Person_ID\" INTEGER, "
           "\"Client_ID\" VARCHAR(7), \"Deliv_Date\" DATE, \"Schedule_Type\" VARCHAR(1), "
           "\"Svcs_Used\" SMALLINT, \"Delivery_Type\" VARCHAR(1), \"Route\" VARCHAR(5), "
           "\"Stop\" FLOAT, \"Fulfilled\" VARCHAR(1), \"Create_Date\" DATE, "
           "\"Last_Updated\" TIMESTAMP, \"Created_By\" VARCHAR(25), \"List_ID\" INTEGER, "
           "PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"DELIV_DATE_DESC\" ON \"EpisodicDeliveries\" (\"Deliv_Date\" DESC)",
       }},
      {"Default_Items",
       {
           "CREATE TABLE \"Default_Items\" (\"Record_ID\" AUTOINC, \"PERSON_ID\" INTEGER, "
           "\"DELIV_ID\" INTEGER, \"SERVICE_ID\" INTEGER, \"DEL_DAY\" VARCHAR(3), "
           "\"QUANTITY\" INTEGER, \"ITEM_ID\" INTEGER, \"SORT_ORDER\" SMALLINT, "
           "\"DELIV_DATE\" DATE, PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"DAY\" ON \"Default_Items\" (\"DEL_DAY\")",
           "CREATE INDEX \"SERVICE_ID\" ON \"Default_Items\" (\"SERVICE_ID\")",
           "CREATE INDEX \"SORT_ORDER\" ON \"Default_Items\" (\"SORT_ORDER\")",
           "CREATE INDEX \"PERSON_ID\" ON \"Default_Items\" (\"PERSON_ID\")",
           "CREATE INDEX \"DELIV_ID\" ON \"Default_Items\" (\"DELIV_ID\")",
           "CREATE INDEX \"PERSON_SERVICE_DAY\" ON \"Default_Items\" (\"PERSON_ID\", "
           "\"SERVICE_ID\", \"DEL_DAY\")",
           "CREATE INDEX \"ITEM_ID\" ON \"Default_Items\" (\"ITEM_ID\")",
       }},
      {"Deliveries",
       {
           "CREATE TABLE \"Deliveries\" (\"Deliv_ID\" LARGEINT, \"Deliv_Dt\" DATE, "
           "\"DOW\" VARCHAR(3), \"Person_ID\" INTEGER, \"Client_ID\" VARCHAR(7), "
           "\"Svcs_Used\" INTEGER, \"Route_ID\" VARCHAR(5), \"Stop\" FLOAT, \"Diet_Restr\" "
           "INTEGER, "
           "\"Diet_Descr\" VARCHAR(50), \"Cold_Bag_ID\" INTEGER, \"Cuisine_ID\" INTEGER, "
           "\"Address_Overridden\" BOOLEAN, \"Label_Created\" BOOLEAN, "
           "\"Label2_Created\" BOOLEAN, \"Label3_Created\" BOOLEAN, \"Delivery_Type\" VARCHAR(2), "
           "\"Number_Meals\" INTEGER, \"Number_Labels\" INTEGER, \"Custom_Items\" BOOLEAN, "
           "\"Funding_Desc\" VARCHAR(50), \"Delivery_Status\" VARCHAR(1), \"ZIP\" VARCHAR(50))",
           // The daily run clears and rewrites one date and updates one delivery at a time;
           // the reports look deliveries up by id, client and day, and a day's by route.
           "CREATE INDEX \"DELIV_DT\" ON \"Deliveries\" (\"Deliv_Dt\")",
           "CREATE INDEX \"DELIV_ID\" ON \"Deliveries\" (\"Deliv_ID\")",
           "CREATE INDEX \"PERSON_ID\" ON \"Deliveries\" (\"Person_ID\")",
           "CREATE INDEX \"DELIV_DT_ROUTE\" ON \"Deliveries\" (\"Deliv_Dt\", \"Route_ID\")",
       }},
      {"Delivered_Items",
       {
           "CREATE TABLE \"Delivered_Items\" (\"Record_ID\" AUTOINC, \"Deliv_ID\" LARGEINT, "
           "\"Deliv_Dt\" DATE, \"DOW\" VARCHAR(3), \"Person_ID\" INTEGER, \"Service_ID\" INTEGER, "
           "\"Item_ID\" INTEGER, \"Quantity\" INTEGER, \"Sort_Order\" INTEGER, "
           "\"Congregate\" BOOLEAN, \"Modified_Ml\" BOOLEAN, PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"DELIV_DT\" ON \"Delivered_Items\" (\"Deliv_Dt\")",
           "CREATE INDEX \"DELIV_ID\" ON \"Delivered_Items\" (\"Deliv_ID\")",
           "CREATE INDEX \"PERSON_ID\" ON \"Delivered_Items\" (\"Person_ID\")",
       }},
      {"Address_Overrides",
       {
           "CREATE TABLE \"Address_Overrides\" (\"Record_ID\" AUTOINC, \"Person_ID\" INTEGER, "
           "\"Override_Type\" VARCHAR(1), \"Deliv_Date\" DATE, \"Effective_Date\" DATE, "
           "\"Expire_Date\" DATE, \"DOW\" VARCHAR(3), \"Addr_Desc\" VARCHAR(50), "
           "\"Address1\" VARCHAR(50), \"Address2\" VARCHAR(50), \"City\" VARCHAR(50), "
           "\"State\" VARCHAR(50), \"ZIP\" VARCHAR(50), \"Phone\" VARCHAR(50), "
           "\"Phone_Desc\" VARCHAR(50), \"Route\" VARCHAR(50), \"Stop\" FLOAT, \"Directions\" "
           "MEMO, "
           "\"Latitude\" FLOAT, \"Longitude\" FLOAT, PRIMARY KEY (\"Record_ID\"))",
       }},
      {"Special_Meals",
       {
           "CREATE TABLE \"Special_Meals\" (\"Record_ID\" AUTOINC, \"Deliv_Date\" DATE, "
           "\"Selection_Option\" VARCHAR(50), \"Selection_Option2\" VARCHAR(50), "
           "\"Selection_Option3\" VARCHAR(50), \"Selection_Option4\" VARCHAR(50), "
           "\"Selection_Option5\" VARCHAR(50), \"Filter_All\" BOOLEAN, \"Filter_All2\" BOOLEAN, "
           "\"Filter_All3\" BOOLEAN, \"Filter_All4\" BOOLEAN, \"Filter_All5\" BOOLEAN, "
           "\"Special_Restr\" INTEGER, \"Special_Restr2\" INTEGER, \"Special_Restr3\" INTEGER, "
           "\"Special_Restr4\" INTEGER, \"Special_Restr5\" INTEGER, \"Action\" VARCHAR(50), "
           "\"Action2\" VARCHAR(50), \"Action3\" VARCHAR(50), \"Action4\" VARCHAR(50), "
           "\"Action5\" VARCHAR(50), PRIMARY KEY (\"Record_ID\"))",
       }},
      {"Delivery_Status",
       {
           "CREATE TABLE \"Delivery_Status\" (\"Record_ID\" AUTOINC, \"Person_ID\" INTEGER, "
           "\"Deliv_Date\" DATE, \"Delivery_Time\" TIMESTAMP, \"Delivery_Status\" VARCHAR(50), "
           "\"Confirmation_Method\" VARCHAR(50), \"Date_Created\" DATE, "
           "\"Last_Updated\" TIMESTAMP, PRIMARY KEY (\"Record_ID\"))",
       }},
      {"Individuals",
       {
           "CREATE TABLE \"Individuals\" (\"INDIV_ID\" AUTOINC, \"FIRST_NAME\" VARCHAR(20), "
           "\"LAST_NAME\" VARCHAR(20), \"SALUTATION\" VARCHAR(25), \"ORGANIZATION\" VARCHAR(40), "
           "\"ADDRESS1\" VARCHAR(50), \"ADDRESS2\" VARCHAR(50), \"CITY\" VARCHAR(25), "
           "\"STATE\" VARCHAR(2), \"ZIP\" VARCHAR(10), \"PHONE1_DESC\" VARCHAR(20), "
           "\"PHONE2_DESC\" VARCHAR(20), \"PHONE1\" VARCHAR(19), \"PHONE2\" VARCHAR(19), "
           "\"EMAIL\" VARCHAR(65), \"MISC_INFO\" VARCHAR(75), \"USER\" VARCHAR(20), "
           "\"CREATE_DATE\" DATE, \"LAST_UPDATED\" TIMESTAMP, PRIMARY KEY (\"INDIV_ID\"))",
           "CREATE NOCASE INDEX \"LAST_FIRST\" ON \"Individuals\" (\"LAST_NAME\", \"FIRST_NAME\")",
           "CREATE NOCASE INDEX \"FIRST_LAST\" ON \"Individuals\" (\"FIRST_NAME\", \"LAST_NAME\")",
           "CREATE NOCASE INDEX \"ORGANIZATION\" ON \"Individuals\" (\"ORGANIZATION\")",
           "CREATE INDEX \"PHONE\" ON \"Individuals\" (\"PHONE1\")",
           "CREATE INDEX \"INDIV_ID\" ON \"Individuals\" (\"INDIV_ID\")",
       }},
      {"Relationships",
       {
           "CREATE TABLE \"Relationships\" (\"Record_ID\" INTEGER, \"PERSON_ID\" INTEGER, "
           "\"INDIV_ID\" INTEGER, \"RELATIONSHIP\" VARCHAR(50), \"NOTE\" BLOB, "
           "\"HIV_AWARE\" BOOLEAN, \"REFERRER\" BOOLEAN, \"EMERGENCY_CONTACT\" BOOLEAN, "
           "\"User\" VARCHAR(50), \"CREATE_DATE\" DATE, \"LAST_UPDATED\" DATE)",
       }},
      {"Client_Ethnicities",
       {
           "CREATE TABLE \"Client_Ethnicities\" (\"Person_ID\" INTEGER, "
           "\"Ethnic_ID\" INTEGER, \"Primary\" VARCHAR(50), \"Sort\" INTEGER)",
           "CREATE INDEX \"SORT\" ON \"Client_Ethnicities\" (\"Sort\")",
       }},
      {"Client_Diseases",
       {
           "CREATE TABLE \"Client_Diseases\" (\"Record_ID\" AUTOINC, \"Person_ID\" INTEGER, "
           "\"Disease_ID\" INTEGER, \"Diagonosis_Date\" DATE, "
           "\"Secondary_Conditions\" VARCHAR(100), \"User_Boolean\" BOOLEAN, "
           "\"Comments\" VARCHAR(100), \"Sort_Order\" INTEGER, \"Create_Date\" DATE, "
           "\"Last_Updated\" TIMESTAMP, \"User\" VARCHAR(25), PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"SORT_ORDER\" ON \"Client_Diseases\" (\"Sort_Order\")",
       }},
      {"ServiceApps",
       {
           "CREATE TABLE \"ServiceApps\" (\"App_ID\" AUTOINC, \"App_Date\" DATE, "
           "\"Assigned_To\" INTEGER, \"Person_ID\" INTEGER, \"Service_ID\" INTEGER, "
           "\"App_Status\" VARCHAR(10), \"Status_Comments\" MEMO, \"User_Def1\" VARCHAR(100), "
           "\"User_Def2\" INTEGER, \"User_Def2_Desc\" VARCHAR(50), \"User_Def3\" INTEGER, "
           "\"Physical_Location\" VARCHAR(25), \"Updated_By\" VARCHAR(25), \"Last_Updated\" DATE, "
           "PRIMARY KEY (\"App_ID\"))",
           "CREATE INDEX \"APP_DATE_DESC\" ON \"ServiceApps\" (\"App_Date\" DESC)",
       }},
      {"FundUses",
       {
           "CREATE TABLE \"FundUses\" (\"RECORD_ID\" AUTOINC, \"PERSON_ID\" INTEGER, "
           "\"SERVICE_ID\" INTEGER, \"FUND_CD\" VARCHAR(3), \"REIMBURSEMENT_METHOD\" VARCHAR(1), "
           "\"REIMBURSEMENT_RATE\" MONEY, \"REIMBURSEMENT_PERIOD\" VARCHAR(1), "
           "\"MONDAY\" BOOLEAN, \"TUESDAY\" BOOLEAN, \"WEDNESDAY\" BOOLEAN, \"THURSDAY\" BOOLEAN, "
           "\"FRIDAY\" BOOLEAN, \"SATURDAY\" BOOLEAN, \"SUNDAY\" BOOLEAN, \"CREATE_DATE\" DATE, "
           "\"LAST_UPDATED\" TIMESTAMP, PRIMARY KEY (\"RECORD_ID\"))",
       }},
      {"Pricing",
       {
           "CREATE TABLE \"Pricing\" (\"Record_ID\" AUTOINC, \"Person_ID\" INTEGER, "
           "\"Service_ID\" INTEGER, \"Fund_CD\" VARCHAR(3), \"Unit\" VARCHAR(3), "
           "\"Item_ID\" INTEGER, \"Amount\" MONEY, \"Method\" VARCHAR(1), "
           "\"Created_By\" VARCHAR(25), \"Date_Created\" DATE, \"Last_Update\" TIMESTAMP, "
           "PRIMARY KEY (\"Record_ID\"))",
       }},
      {"Diets",
       {
           "CREATE TABLE \"Diets\" (\"_RecordID\" AUTOINC, \"DIET_ID\" INTEGER, "
           "\"DIET_DESC\" VARCHAR(35), \"DIET_CODE\" VARCHAR(30), \"DATE_CREATED\" DATE, "
           "\"LAST_UPDATED\" TIMESTAMP, PRIMARY KEY (\"_RecordID\"))",
           "CREATE NOCASE INDEX \"DIET_ID\" ON \"Diets\" (\"DIET_ID\")",
       }},
      {"RACE",
       {
           "CREATE TABLE \"RACE\" (\"Record_ID\" AUTOINC, \"RACE_ID\" INTEGER, "
           "\"RACE_CD\" VARCHAR(1), \"RACE_DESC\" VARCHAR(20), \"CREATE_DATE\" DATE, "
           "\"LAST_UPDATED\" TIMESTAMP, \"REPORTING_CODE\" VARCHAR(1), "
           "PRIMARY KEY (\"Record_ID\"))",
           "CREATE UNIQUE NOCASE INDEX \"RACE\" ON \"RACE\" (\"RACE_CD\")",
       }},
      {"SERVICES",
       {
           "CREATE TABLE \"SERVICES\" (\"Record_ID\" AUTOINC, \"SERVICE_ID\" INTEGER, "
           "\"SORT_ORDER\" INTEGER, \"SERVICE_DESC\" VARCHAR(40), \"SERVICE_TYPE\" VARCHAR(1), "
           "\"MUTL_EXCL\" BOOLEAN, \"DEFAULT_EVENT\" INTEGER, \"DEFAULT_FUNDING_SOURCE\" INTEGER, "
           "\"DEFAULT_FREQUENCY\" VARCHAR(1), \"DEFAULT_DELIVERY_TYPE\" VARCHAR(1), "
           "\"DMON\" BOOLEAN, \"DTUE\" BOOLEAN, \"DWED\" BOOLEAN, \"DTHU\" BOOLEAN, \"DFRI\" "
           "BOOLEAN, "
           "\"DSAT\" BOOLEAN, \"DSUN\" BOOLEAN, \"CREATE_DATE\" DATE, \"LAST_UPDATED\" TIMESTAMP, "
           "\"Default_Funding_CD\" VARCHAR(10), PRIMARY KEY (\"Record_ID\"))",
           "CREATE UNIQUE INDEX \"SERVICE_ID\" ON \"SERVICES\" (\"SERVICE_ID\")",
           "CREATE NOCASE INDEX \"SERVICE_TYPE\" ON \"SERVICES\" (\"SERVICE_TYPE\")",
           "CREATE INDEX \"SORT_ORDER\" ON \"SERVICES\" (\"SORT_ORDER\")",
           "CREATE NOCASE INDEX \"SERVICE_DESC\" ON \"SERVICES\" (\"SERVICE_DESC\")",
       }},
      {"Marital_Status",
       {
           "CREATE TABLE \"Marital_Status\" (\"Record_ID\" AUTOINC, \"Marital_ID\" VARCHAR(2), "
           "\"Marital_Desc\" VARCHAR(25), \"CREATE_DATE\" DATE, \"LAST_UPDATED\" TIMESTAMP, "
           "PRIMARY KEY (\"Record_ID\"))",
           "CREATE UNIQUE NOCASE INDEX \"MARITAL_ID\" ON \"Marital_Status\" (\"Marital_ID\")",
       }},
      {"EventCds",
       {
           "CREATE TABLE \"EventCds\" (\"RECORD_ID\" AUTOINC NOT NULL, "
           "\"EVENT_ID\" INTEGER NOT NULL, \"EVENT_DESC\" VARCHAR(40), "
           "\"SERVICE_ID\" INTEGER NOT NULL, \"SERVICE_DESC\" VARCHAR(40), "
           "\"DEFAULT_HOURS\" INTEGER, \"DEFAULT_SESSIONS\" INTEGER, PRIMARY KEY (\"RECORD_ID\"))",
           "CREATE UNIQUE INDEX \"Event_ID\" ON \"EventCds\" (\"EVENT_ID\")",
           "CREATE NOCASE INDEX \"Event_Desc\" ON \"EventCds\" (\"EVENT_DESC\")",
           "CREATE INDEX \"Service_Event\" ON \"EventCds\" (\"SERVICE_ID\", \"EVENT_ID\")",
           "CREATE INDEX \"SERVICE_ID\" ON \"EventCds\" (\"SERVICE_ID\")",
       }},
      {"StopReasons",
       {
           "CREATE TABLE \"StopReasons\" (\"_RecordID\" AUTOINC, \"STOP_ID\" SMALLINT, "
           "\"STOP_REASON\" VARCHAR(30), \"CREATE_DATE\" DATE, \"LAST_UPDATED\" TIMESTAMP, "
           "PRIMARY KEY (\"_RecordID\"))",
           "CREATE UNIQUE INDEX \"STOP_ID\" ON \"StopReasons\" (\"STOP_ID\")",
       }},
      {"Fundsrcs",
       {
           "CREATE TABLE \"Fundsrcs\" (\"Record_ID\" AUTOINC, \"FUND_CD\" VARCHAR(5), "
           "\"FUND_SRCE\" VARCHAR(50), \"BILLED_PARTY\" VARCHAR(1), "
           "\"REIMBURSEMENT_METHOD\" VARCHAR(1), \"REIMBURSEMENT_RATE\" MONEY, "
           "\"REIMBURSEMENT_PERIOD\" VARCHAR(1), \"Harvond_CUSTOMERNO\" VARCHAR(10), "
           "\"ADDRESS1\" VARCHAR(35), \"ADDRESS2\" VARCHAR(35), \"CITY\" VARCHAR(35), "
           "\"STATE\" VARCHAR(2), \"ZIP\" VARCHAR(10), \"COUNTRY\" VARCHAR(20), "
           "\"CONTACT\" VARCHAR(40), \"PHONE\" VARCHAR(20), \"FAX\" VARCHAR(20), "
           "\"EMAIL\" VARCHAR(65), \"WEBPAGE\" VARCHAR(30), \"MASTER_FUND_CD\" VARCHAR(5), "
           "\"CREATE_DATE\" DATE, \"LAST_UPDATED\" TIMESTAMP, \"FUND_ID\" INTEGER, "
           "\"Person_ID\" INTEGER, \"Service_ID\" INTEGER, PRIMARY KEY (\"Record_ID\"))",
           "CREATE UNIQUE INDEX \"FUND_CD\" ON \"Fundsrcs\" (\"FUND_CD\")",
           "CREATE NOCASE INDEX \"FUND_SRCE\" ON \"Fundsrcs\" (\"FUND_SRCE\")",
           "CREATE INDEX \"Harvond_CUSTOMERNO\" ON \"Fundsrcs\" (\"Harvond_CUSTOMERNO\")",
           "CREATE INDEX \"BILLED_PARTY\" ON \"Fundsrcs\" (\"BILLED_PARTY\")",
           "CREATE INDEX \"MASTER_FUND_CD\" ON \"Fundsrcs\" (\"MASTER_FUND_CD\")",
           "CREATE INDEX \"FUND_ID\" ON \"Fundsrcs\" (\"FUND_ID\")",
       }},
      {"Docs",
       {
           "CREATE TABLE \"Docs\" (\"Doc_ID\" AUTOINC, \"Doc_Name\" VARCHAR(50), "
           "\"Doc_Description\" VARCHAR(100), \"Requirement_Level\" VARCHAR(1), "
           "\"Created_By\" VARCHAR(25), \"Create_Date\" DATE, \"Last_Updated\" TIMESTAMP, "
           "PRIMARY KEY (\"Doc_ID\"))",
           "CREATE NOCASE INDEX \"DOC_NAME\" ON \"Docs\" (\"Doc_Name\")",
       }},
      {"Conditions",
       {
           "CREATE TABLE \"Conditions\" (\"Condition_ID\" AUTOINC, \"Condition\" VARCHAR(100), "
           "\"Requirement_Level\" VARCHAR(1), \"Created_By\" VARCHAR(25), \"Create_Date\" DATE, "
           "\"Last_Updated\" TIMESTAMP, PRIMARY KEY (\"Condition_ID\"))",
           "CREATE NOCASE INDEX \"CONDITION\" ON \"Conditions\" (\"Condition\")",
       }},
      {"ServiceDocs",
       {
           "CREATE TABLE \"ServiceDocs\" (\"Service_ID\" INTEGER, \"Doc_ID\" INTEGER, "
           "\"Requirement_Level\" VARCHAR(1), \"Create_Date\" DATE, \"Created_By\" VARCHAR(25), "
           "\"Sort_Order\" INTEGER, \"Record_ID\" AUTOINC, \"Last_Updated\" TIMESTAMP, "
           "PRIMARY KEY (\"Record_ID\"))",
       }},
      {"ServiceConditions",
       {
           "CREATE TABLE \"ServiceConditions\" (\"Service_ID\" INTEGER, \"Condition_ID\" INTEGER, "
           "\"Requirement_Level\" VARCHAR(1), \"Create_Date\" DATE, \"Created_By\" VARCHAR(25), "
           "\"Sort_Order\" INTEGER, \"Record_ID\" AUTOINC, \"Last_Updated\" TIMESTAMP, "
           "PRIMARY KEY (\"Record_ID\"))",
       }},
      {"Locations",
       {
           "CREATE TABLE \"Locations\" (\"RECORD_ID\" AUTOINC NOT NULL, "
           "\"LOCATION_ID\" INTEGER NOT NULL, "
           "\"LOCATION\" VARCHAR(50), \"COUNSELING_LOCATION\" BOOLEAN, \"SITE_TYPE\" VARCHAR(1), "
           "\"CREATE_DATE\" DATE, \"LAST_UPDATED\" TIMESTAMP, \"LOCATION_CD\" VARCHAR(10), "
           "\"LOCATION_ADDRESS\" VARCHAR(50), \"LOCATION_CITY\" VARCHAR(25), "
           "\"LOCATION_STATE\" VARCHAR(2), \"LOCATION_ZIP\" VARCHAR(10), "
           "\"LOCATION_PHONE\" VARCHAR(18), \"DISTRIBUTION_CENTER\" BOOLEAN, "
           "PRIMARY KEY (\"RECORD_ID\"))",
           "CREATE NOCASE INDEX \"Location\" ON \"Locations\" (\"LOCATION\")",
           "CREATE UNIQUE INDEX \"Location_ID\" ON \"Locations\" (\"LOCATION_ID\")",
           "CREATE NOCASE INDEX \"Type_Location\" ON \"Locations\" (\"SITE_TYPE\", \"LOCATION\")",
           "CREATE UNIQUE INDEX \"LOCATION_CD\" ON \"Locations\" (\"LOCATION_CD\")",
       }},
      {"Items",
       {
           "CREATE TABLE \"Items\" (\"Record_ID\" AUTOINC, \"ITEM_ID\" INTEGER, "
           "\"MEAL\" VARCHAR(2), \"MEAL_SORT\" INTEGER, \"MEAL_ITEM\" VARCHAR(40), "
           "\"ITEM_SORT\" INTEGER, \"CONFIRMATION_REQUIRED\" VARCHAR(1), \"FROZEN_ITM\" BOOLEAN, "
           "\"BULK_ITEM\" BOOLEAN, \"NUMBER_MEALS\" INTEGER, \"NUMBER_LABELS\" INTEGER, "
           "\"NUMBER_BAGS\" INTEGER, \"BILLED_AMOUNT\" MONEY, \"ITEMIZE_DIETS\" BOOLEAN, "
           "\"CREATE_DATE\" DATE, \"LAST_UPDATED\" TIMESTAMP, PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"ITEM_ID\" ON \"Items\" (\"ITEM_ID\")",
       }},
      {"ROUTES",
       {
           "CREATE TABLE \"ROUTES\" (\"Record_ID\" AUTOINC, \"ROUTE_ID\" VARCHAR(5) NOT NULL, "
           "\"ROUTE_DESC\" VARCHAR(40), \"ROUTE_TYPE\" VARCHAR(2), \"DIST_CENTER_ID\" INTEGER, "
           "\"DIST_CENTER_CD\" VARCHAR(10), \"CREATE_DATE\" DATE, \"LAST_UPDATED\" TIMESTAMP, "
           "PRIMARY KEY (\"Record_ID\"))",
           "CREATE UNIQUE INDEX \"ROUTE_ID\" ON \"ROUTES\" (\"ROUTE_ID\")",
           "CREATE NOCASE INDEX \"DIST_CENTER_ID\" ON \"ROUTES\" (\"DIST_CENTER_ID\")",
           "CREATE NOCASE INDEX \"DIST_CENTER_RTE\" ON \"ROUTES\" (\"DIST_CENTER_ID\", "
           "\"ROUTE_ID\")",
       }},
      {"Zips",
       {
           "CREATE TABLE \"Zips\" (\"Record_ID\" AUTOINC, \"ZIP\" VARCHAR(5), \"CITY\" "
           "VARCHAR(28), "
           "\"ST\" VARCHAR(2), \"COUNTY\" VARCHAR(15), \"REGION\" VARCHAR(25), "
           "\"CREATE_DATE\" DATE, \"LAST_UPDATED\" TIMESTAMP, PRIMARY KEY (\"Record_ID\"))",
           "CREATE UNIQUE INDEX \"ZIP\" ON \"Zips\" (\"ZIP\")",
           "CREATE NOCASE INDEX \"CITY\" ON \"Zips\" (\"CITY\")",
           "CREATE NOCASE INDEX \"STATE\" ON \"Zips\" (\"ST\")",
           "CREATE NOCASE INDEX \"COUNTY\" ON \"Zips\" (\"COUNTY\")",
       }},
      {"Notes",
       {
           "CREATE TABLE \"Notes\" (\"Record_ID\" AUTOINC, \"Person_ID\" INTEGER, "
           "\"Note_Date\" DATE, \"Alert_DateTime\" TIMESTAMP, \"Subject\" VARCHAR(50), "
           "\"Priority\" VARCHAR(1), \"Category\" VARCHAR(15), \"Department\" VARCHAR(25), "
           "\"Status\" VARCHAR(1), \"Note\" BLOB, \"Attachment\" BLOB, \"Creator_ID\" INTEGER, "
           "\"User\" VARCHAR(25), \"Create_Date\" DATE, \"Last_Updated\" TIMESTAMP, "
           "PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"NOTE_DATE_DESC\" ON \"Notes\" (\"Note_Date\" DESC)",
       }},
      {"Alert_Recipients",
       {
           "CREATE TABLE \"Alert_Recipients\" (\"Alert_ID\" INTEGER, \"Recipient_ID\" INTEGER, "
           "\"Responsibility_Code\" VARCHAR(1), \"Person_ID\" INTEGER)",
       }},
      {"Alerts",
       {
           "CREATE TABLE \"Alerts\" (\"Person_ID\" INTEGER, \"Note\" VARCHAR(250), "
           "\"Client_PopUp\" BOOLEAN, \"User\" VARCHAR(50), \"Create_Date\" TIMESTAMP, "
           "\"Last_Update\" TIMESTAMP)",
       }},
      {"EVENTS",
       {
           "CREATE TABLE \"EVENTS\" (\"Record_ID\" AUTOINC, \"PERSON_ID\" INTEGER, "
           "\"CLIENT_ID\" VARCHAR(7), \"EVENT_DATE\" DATE, \"EVENT_ID\" INTEGER, "
           "\"Event_Type\" VARCHAR(1), \"LOC_CODE\" INTEGER, \"CONTACT_TYPE\" VARCHAR(1), "
           "\"CONTACT_METHOD\" VARCHAR(1), \"COUNSELOR_ID\" INTEGER, \"NUM_SESSIONS\" INTEGER, "
           "\"TIME_SPENT\" FLOAT, \"NUM_CONSUMERS\" INTEGER, \"NUM_PROFESSIONALS\" INTEGER, "
           "\"COMMENTS\" VARCHAR(50), \"FLLW_UP_DT\" DATE, \"FLLW_COMPL\" BOOLEAN, "
           "\"FUNDING_SOURCE\" INTEGER, \"FUNDING_DESC\" VARCHAR(25), "
           "\"REFERRED_FROM\" VARCHAR(50), \"REFERRED_TO\" VARCHAR(50), \"NOTE_ID\" INTEGER, "
           "\"STAFF_MEMBER\" VARCHAR(20), \"CREATE_DATE\" DATE, \"LAST_UPDATED\" TIMESTAMP, "
           "PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"PERSON_ID\" ON \"EVENTS\" (\"PERSON_ID\")",
           "CREATE INDEX \"CLIENT_ID\" ON \"EVENTS\" (\"CLIENT_ID\")",
           "CREATE INDEX \"EVENT_DATE\" ON \"EVENTS\" (\"EVENT_DATE\")",
           "CREATE INDEX \"EVENT_ID\" ON \"EVENTS\" (\"EVENT_ID\")",
           "CREATE INDEX \"COUNSELOR_ID\" ON \"EVENTS\" (\"COUNSELOR_ID\")",
           "CREATE INDEX \"LOC_CODE\" ON \"EVENTS\" (\"LOC_CODE\")",
           "CREATE INDEX \"CONTACT_TYPE\" ON \"EVENTS\" (\"CONTACT_TYPE\")",
           "CREATE INDEX \"PERSON_ID_DATE\" ON \"EVENTS\" (\"PERSON_ID\", \"EVENT_DATE\")",
           "CREATE INDEX \"EVENT_DATE_DESC\" ON \"EVENTS\" (\"EVENT_DATE\" DESC)",
           "CREATE INDEX \"CONTACT_METHOD\" ON \"EVENTS\" (\"CONTACT_METHOD\")",
       }},
      {"Suspends",
       {
           "CREATE TABLE \"Suspends\" (\"Record_ID\" AUTOINC, \"Person_ID\" INTEGER, "
           "\"CLIENT_ID\" VARCHAR(7), \"GROUP_ID\" INTEGER, \"Stop_Dt\" DATE, \"Resume_Dt\" DATE, "
           "\"REASON\" VARCHAR(40), \"VALID\" BOOLEAN, \"TRAN_TYPE\" VARCHAR(5), "
           "\"USER\" VARCHAR(50), \"CREATE_DATE\" DATE, \"LAST_UPDATED\" TIMESTAMP, "
           "PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"STOP_DT_DESC\" ON \"Suspends\" (\"Stop_Dt\" DESC)",
       }},
      {"History",
       {
           "CREATE TABLE \"History\" (\"Person_ID\" INTEGER, \"Client_ID\" VARCHAR(50), "
           "\"Tran_Date\" TIMESTAMP, \"User\" VARCHAR(50), \"Event\" VARCHAR(250), "
           "\"Event_Date\" DATE)",
       }},
      {"Assessments",
       {
           "CREATE TABLE \"Assessments\" (\"DATE_LAST_MD_VISIT\" DATE, \"DATE_LAST_RD_VISIT\" "
           "DATE, "
           "\"NUMBER_HOSPITALIZATIONS\" INTEGER, \"NUMBER_DAYS_HOSPITALIZED\" INTEGER, "
           "\"NUMBER_ER_VISITS\" INTEGER, \"DIABETIC_MEDICATION\" VARCHAR(1), "
           "\"HYPERTENSION_MEDICATION\" VARCHAR(1), \"NUTRITION_DIAGNOSIS\" VARCHAR(75), "
           "\"ALBUMIN\" INTEGER, \"OVERALL_HEALTH\" VARCHAR(5), \"NUMBER_MEALS\" VARCHAR(5), "
           "\"ENERGY_LEVEL\" VARCHAR(5), \"EMOTIONAL_HEALTH\" VARCHAR(5), "
           "\"DIET_KNOWLEDGE\" VARCHAR(5), \"STRESS\" VARCHAR(5), \"SYSTOLIC_PRESSURE\" INTEGER, "
           "\"DIASTOLIC_PRESSURE\" INTEGER, \"HEART_RATE\" INTEGER, \"HDL_CHOLESTEROL\" INTEGER, "
           "\"LDL_CHOLESTEROL\" INTEGER, \"LDL_HDL_RATIO\" FLOAT, \"CRP\" FLOAT, "
           "\"TASTE_CHANGES_BOOL\" BOOLEAN, \"TASTE_CHANGES_DESC\" VARCHAR(25), "
           "\"DRY_MOUTH_BOOL\" BOOLEAN, \"DRY_MOUTH_DESC\" VARCHAR(25), \"OUTCOMES01\" VARCHAR(5), "
           "\"OUTCOMES01_BOOL\" BOOLEAN, \"OUTCOMES01_DESC\" VARCHAR(25), \"OUTCOMES02\" "
           "VARCHAR(5), "
           "\"OUTCOMES02_BOOL\" BOOLEAN, \"OUTCOMES02_DESC\" VARCHAR(25), \"OUTCOMES03\" "
           "VARCHAR(5), "
           "\"OUTCOMES03_BOOL\" BOOLEAN, \"OUTCOMES03_DESC\" VARCHAR(25), \"OUTCOMES04\" "
           "VARCHAR(5), "
           "\"OUTCOMES04_BOOL\" BOOLEAN, \"OUTCOMES04_DESC\" VARCHAR(25), \"OUTCOMES05\" "
           "VARCHAR(5), "
           "\"OUTCOMES05_BOOL\" BOOLEAN, \"OUTCOMES05_DESC\" VARCHAR(25), \"OUTCOMES06\" "
           "VARCHAR(5), "
           "\"OUTCOMES06_BOOL\" BOOLEAN, \"OUTCOMES06_DESC\" VARCHAR(25), \"OUTCOMES07\" "
           "VARCHAR(5), "
           "\"OUTCOMES07_BOOL\" BOOLEAN, \"OUTCOMES07_DESC\" VARCHAR(25), \"OUTCOMES08\" "
           "VARCHAR(5), "
           "\"OUTCOMES08_BOOL\" BOOLEAN, \"OUTCOMES08_DESC\" VARCHAR(25), \"OUTCOMES09\" "
           "VARCHAR(5), "
           "\"OUTCOMES09_BOOL\" BOOLEAN, \"OUTCOMES09_DESC\" VARCHAR(25), \"OUTCOMES10\" "
           "VARCHAR(5), "
           "\"OUTCOMES10_BOOL\" BOOLEAN, \"OUTCOMES10_DESC\" VARCHAR(25), \"OUTCOMES11\" "
           "VARCHAR(5), "
           "\"OUTCOMES11_BOOL\" BOOLEAN, \"OUTCOMES11_DESC\" VARCHAR(25), \"OUTCOMES12\" "
           "VARCHAR(5), "
           "\"OUTCOMES12_BOOL\" BOOLEAN, \"OUTCOMES12_DESC\" VARCHAR(25), \"OUTCOMES13\" "
           "VARCHAR(5), "
           "\"OUTCOMES13_BOOL\" BOOLEAN, \"OUTCOMES13_DESC\" VARCHAR(25), \"OUTCOMES14\" "
           "VARCHAR(5), "
           "\"OUTCOMES14_BOOL\" BOOLEAN, \"OUTCOMES14_DESC\" VARCHAR(25), \"OUTCOMES15\" "
           "VARCHAR(5), "
           "\"OUTCOMES15_BOOL\" BOOLEAN, \"OUTCOMES15_DESC\" VARCHAR(25), \"NOTE_ID\" INTEGER, "
           "\"ASSESSMENT_DATE\" DATE, \"STAFF_MEMB\" VARCHAR(25), \"LOCATION\" INTEGER, "
           "\"APPETITE\" VARCHAR(1), \"NAUSEA_BOOL\" BOOLEAN, \"VOMITING_BOOL\" BOOLEAN, "
           "\"CHEWING_BOOL\" BOOLEAN, \"SWALLOWING_BOOL\" BOOLEAN, \"FD_ALLERGY_BOOL\" BOOLEAN, "
           "\"FD_ALLERGY_DESC\" VARCHAR(50), \"INTOLER_BOOL\" BOOLEAN, \"INTOLER_DESC\" "
           "VARCHAR(50), "
           "\"EXERCISE_BOOL\" BOOLEAN, \"DIARRHEA_BOOL\" BOOLEAN, \"CONSTIPATION_BOOL\" BOOLEAN, "
           "\"ORAL_PROB_BOOL\" BOOLEAN, \"ORAL_PROB_DESC\" VARCHAR(50), \"DYSGEUSIA_BOOL\" "
           "BOOLEAN, "
           "\"VITAMINS\" VARCHAR(50), \"FOODMONEY\" VARCHAR(1), \"BREAKFAST\" VARCHAR(100), "
           "\"LUNCH\" VARCHAR(100), \"DINNER\" VARCHAR(100), \"SNACKS\" VARCHAR(100), "
           "\"DXRX\" VARCHAR(50), \"PMH\" VARCHAR(50), \"MEDICATION\" VARCHAR(250), "
           "\"DIET\" VARCHAR(50), \"AGE\" SMALLINT, \"WEIGHT\" SMALLINT, \"USUAL_WT\" SMALLINT, "
           "\"PCT_USL_WT\" FLOAT, \"IDEAL_WT\" SMALLINT, \"E_PROTN_ND\" VARCHAR(50), "
           "\"E_ENRGY_ND\" VARCHAR(50), \"AVG_INTAKE\" VARCHAR(2), \"NUT_STAT\" VARCHAR(2), "
           "\"MENTL_STAT\" VARCHAR(50), \"SUMMARY\" MEMO, \"PLAN\" VARCHAR(250), "
           "\"REC_MVI_BOOL\" BOOLEAN, \"MVI_DESC\" VARCHAR(50), \"REC_STIM_BOOL\" BOOLEAN, "
           "\"STIM_DESC\" VARCHAR(50), \"REC_LIQSUP_BOOL\" BOOLEAN, \"LIQSUP_DESC\" VARCHAR(50), "
           "\"REFERRAL_BOOL\" BOOLEAN, \"REFERRAL_DESC\" VARCHAR(50), \"REC_OTHER_BOOL\" BOOLEAN, "
           "\"OTHER_CMNT\" VARCHAR(50), \"OPPORT_INFECTION_BOOL\" BOOLEAN, "
           "\"OPPORT_INFECTION_DESC\" VARCHAR(50), \"CD4\" SMALLINT, \"VIRAL_LOAD\" LARGEINT, "
           "\"MENTAL_ILLNESS_BOOL\" BOOLEAN, \"MENTAL_ILLNESS_DESC\" VARCHAR(50), "
           "\"PHYSICAL_CONDITION\" MEMO, \"BLOOD_GLUCOSE\" INTEGER, "
           "\"BLOOD_GLUCOSE_COMMENT\" VARCHAR(25), \"HGBA1C\" FLOAT, \"TRIGLYCERIDES\" INTEGER, "
           "\"TESTOSTERONE\" INTEGER, \"BCM\" INTEGER, \"ECT\" INTEGER, \"FAT\" INTEGER, "
           "\"PHASE_ANGLE\" INTEGER, \"GOAL_BCM\" INTEGER, \"NEEDS_MED_INTERVENTION_BOOL\" "
           "BOOLEAN, "
           "\"ANABOLIC_AGENT_BOOL\" BOOLEAN, \"GROWTH_HORMONE_BOOL\" BOOLEAN, \"WEIGHT_LOSS\" "
           "INTEGER, "
           "\"BMI\" FLOAT, \"GOAL_BMI\" FLOAT, \"VIRAL_LOAD_COMMENT\" VARCHAR(10), "
           "\"WEIGHT_LOSS_BOOL\" BOOLEAN, \"ASSESSMENT_ID\" INTEGER, \"PERSON_ID\" INTEGER, "
           "\"CLIENT_ID\" VARCHAR(7), \"TIME_SPENT\" FLOAT, \"CHOLESTEROL\" INTEGER, "
           "\"HEMAGLOBIN\" FLOAT, \"TOTAL_TESTOSTERONE\" INTEGER, \"FREE_TESTOSTERONE\" FLOAT, "
           "\"PRO_LACTIN_TESTOSTERONE\" FLOAT, \"ANABOLIC_AGENT_DESC\" VARCHAR(75), "
           "\"GROWTH_HORMONE_DESC\" VARCHAR(75), \"BREAST_SIZE\" VARCHAR(25), \"HIPS\" "
           "VARCHAR(25), "
           "\"WAIST\" VARCHAR(25), \"MID_ARM_CIRCUMFERENCE\" VARCHAR(25), "
           "\"MID_THIGH_CIRCUMFERENCE\" VARCHAR(25), \"DATE_LAST_HOSPITALIZED\" DATE, "
           "\"HOSPITAL_NAME\" VARCHAR(50), \"FOLLOW_UP_DATE\" DATE, \"FOLLOW_UP_COMPLETED\" "
           "BOOLEAN, "
           "\"CREATED_BY\" VARCHAR(25), \"CREATE_DATE\" DATE, \"LAST_UPDATED\" TIMESTAMP, "
           "\"NUTRITION_DIAGNOSIS_CODE\" VARCHAR(10), \"Pct_Ideal_Wt\" FLOAT, \"PCT_GOAL_BMI\" "
           "FLOAT, "
           "\"PCT_GOAL_BCM\" FLOAT)",
           "CREATE INDEX \"ASSESSMENT_DATE_DESC\" ON \"Assessments\" (\"ASSESSMENT_DATE\" DESC)",
       }},
      {"NAPIS",
       {
           "CREATE TABLE \"NAPIS\" (\"Record_ID\" INTEGER, \"User_ID\" VARCHAR(12), "
           "\"Create_Date\" DATE, \"Last_Updated\" TIMESTAMP, \"Person_ID\" INTEGER, "
           "\"Case_Manager\" VARCHAR(50), \"HEAD_DATE__Assessment_Date\" DATE, "
           "\"HEAD_DATE__Initial_Intake_Date\" DATE, \"HEAD_DATE__DOB\" DATE, "
           "\"HEAD_COMBO_Assessment_Type\" VARCHAR(1), \"DEMO_COMBO_Age_Group\" VARCHAR(5), "
           "\"DEMO_COMBO_Gender\" VARCHAR(5), \"DEMO_COMBO_Race\" VARCHAR(5), "
           "\"DEMO_COMBO_Speaks_English\" VARCHAR(5), \"DEMO_COMBO_Rural\" VARCHAR(5), "
           "\"DEMO_CHBOX_Rural\" VARCHAR(1), \"DEMO_COMBO_Annual_Income\" VARCHAR(5), "
           "\"DEMO_CRNCY_Annual_Income\" MONEY, \"DEMO_COMBO_Poverty_Level\" VARCHAR(5), "
           "\"DEMO_COMBO_Living_Situation\" VARCHAR(5), "
           "\"DEMO_STRNG_Living_Situation_Desc\" VARCHAR(100), "
           "\"NSI__COMBO_Eating_Change_due_Illness\" VARCHAR(5), "
           "\"NSI__COMBO_Fewer_Than_2_Meals\" VARCHAR(5), "
           "\"NSI__COMBO_Fewer_Than_2_Veg_Srvgs\" VARCHAR(5), "
           "\"NSI__COMBO_Fewer_Than_2_Dairy_Srvgs\" VARCHAR(5), "
           "\"NSI__COMBO_3_or_More_Drinks\" VARCHAR(5), "
           "\"NSI__COMBO_Tooth_or_Mouth_Problems\" VARCHAR(5), "
           "\"NSI__COMBO_Biting_Problem\" VARCHAR(5), \"NSI__COMBO_Chewing_Problem\" VARCHAR(5), "
           "\"NSI__COMBO_Swallowing_Problem\" VARCHAR(5), \"NSI__COMBO_Not_Enough_Money\" "
           "VARCHAR(5), "
           "\"NSI__COMBO_Eats_Alone\" VARCHAR(5), \"NSI__COMBO_3_or_More_Drugs\" VARCHAR(5), "
           "\"NSI__COMBO_Gained_or_Lost_Weight\" VARCHAR(5), \"NSI__COMBO_Gained_Weight\" "
           "VARCHAR(5), "
           "\"NSI__COMBO_Lost_Weight\" VARCHAR(5), \"NSI__COMBO_Unable_to_Cook_Shop_Feed\" "
           "VARCHAR(5), "
           "\"NSI__COMBO_Unable_to_Cook\" VARCHAR(5), \"NSI__COMBO_Unable_to_Shop\" VARCHAR(5), "
           "\"NSI__COMBO_Unable_to_Feed_Self\" VARCHAR(5), \"NSI__COMBO_Refuse_to_Answer\" "
           "VARCHAR(5), "
           "\"ADL__COMBO_Eating_Difficulties\" VARCHAR(5), "
           "\"ADL__COMBO_Bathing_Difficulties\" VARCHAR(5), "
           "\"ADL__COMBO_Grooming_Difficulties\" VARCHAR(5), "
           "\"ADL__COMBO_Dressing_Difficulties\" VARCHAR(5), "
           "\"ADL__COMBO_Transferring_Difficulties\" VARCHAR(5), "
           "\"ADL__COMBO_Toileting_Difficulties\" VARCHAR(5), "
           "\"ADL__COMBO_Walking_Difficulties\" VARCHAR(5), "
           "\"ADL__COMBO_Med_Device_Difficulties\" VARCHAR(5), "
           "\"ADL__COMBO_Bed_Mobility_Difficulties\" VARCHAR(5), "
           "\"ADL__COMBO_Behavior_Difficulties\" VARCHAR(5), "
           "\"ADL__COMBO_Able_to_Leave_Home\" VARCHAR(5), "
           "\"ADL__COMBO_Need_Assistance_In_Home\" VARCHAR(5), "
           "\"ADL__COMBO_Uses_Ambulatory_Device\" VARCHAR(5), "
           "\"ADL__STRNG_Ambulatory_Device_Desc\" VARCHAR(100), \"HLTH_COMBO_Vision\" VARCHAR(5), "
           "\"HLTH_COMBO_Hearing\" VARCHAR(5), \"HLTH_COMBO_Teeth\" VARCHAR(5), "
           "\"HLTH_COMBO_General_Health\" VARCHAR(5), \"HLTH_COMBO_Diabetes\" VARCHAR(5), "
           "\"HLTH_COMBO_Hypo_or_Hypertension\" VARCHAR(5), \"HLTH_COMBO_Cancer\" VARCHAR(5), "
           "\"HLTH_COMBO_Stroke\" VARCHAR(5), \"HLTH_COMBO_COPD\" VARCHAR(5), "
           "\"HLTH_COMBO_Renal_Failure\" VARCHAR(5), \"HLTH_COMBO_Neurological\" VARCHAR(5), "
           "\"HLTH_STRNG_Other_Debilitating_Condition_Desc\" VARCHAR(100), "
           "\"HLTH_COMBO_Blind\" VARCHAR(5), \"HLTH_COMBO_Fall_Risk\" VARCHAR(5), "
           "\"IADL_COMBO_Meal_Preparation\" VARCHAR(5), "
           "\"IADL_COMBO_Household_Maintenance\" VARCHAR(5), \"IADL_COMBO_Housekeeping\" "
           "VARCHAR(5), "
           "\"IADL_COMBO_Managing_Money\" VARCHAR(5), \"IADL_COMBO_Med_Equip_Management\" "
           "VARCHAR(5), "
           "\"IADL_COMBO_Shopping\" VARCHAR(5), \"IADL_COMBO_Managing_Medications\" VARCHAR(5), "
           "\"IADL_COMBO_Using_Telephone\" VARCHAR(5), \"IADL_COMBO_Transportation\" VARCHAR(5), "
           "\"IADL_COMBO_Laundry\" VARCHAR(5), \"IADL_COMBO_Child_Care\" VARCHAR(5), "
           "\"IADL_COMBO_Care_of_Support_Animals\" VARCHAR(5), "
           "\"IADL_COMBO_Visually_Impaired_Mobility\" VARCHAR(5), "
           "\"IADL_COMBO_How_Many_Relatives_Nearby\" VARCHAR(5), "
           "\"IADL_COMBO_How_Often_Sees_Relatives\" VARCHAR(5), "
           "\"IADL_COMBO_Receiving_Social_Services\" VARCHAR(5), "
           "\"IADL_STRNG_Receiving_Soc_Svcs_Desc\" VARCHAR(100), "
           "\"IADL_COMBO_Care_Available\" VARCHAR(5), "
           "\"GENL_COMBO_Prior_Nursing_Home_Admission\" VARCHAR(5), "
           "\"GENL_COMBO_Prior_Acute_Care_Admission\" VARCHAR(5), "
           "\"GENL_COMBO_Cognitive_Impairmet\" VARCHAR(5), \"GENL_COMBO_Mental_Disorder\" "
           "VARCHAR(5), "
           "\"GENL_COMBO_Supportive_Care\" VARCHAR(5), \"GENL_COMBO_Age_Range\" VARCHAR(5), "
           "\"GENL_COMBO_Benefits_From_Socialization\" VARCHAR(5), "
           "\"GENL_COMBO_Needs_Transportation\" VARCHAR(5), "
           "\"GENL_COMBO_Needs_HDM_Due_to_Injury\" VARCHAR(5), "
           "\"GENL_COMBO_Food_Insecurity_A\" VARCHAR(5), \"GENL_COMBO_Food_Insecurity_B\" "
           "VARCHAR(5), "
           "\"GENL_COMBO_SSI_Living_In_Home\" VARCHAR(5), "
           "\"GENL_COMBO_Eligible_Spouse_Under_60\" VARCHAR(5), "
           "\"GENL_COMBO_Eligible_Spouse_Over_60\" VARCHAR(5), \"GENL_MEMO__Comments\" MEMO, "
           "\"GENL_COMBO_Rehab_Admission\" VARCHAR(5), "
           "\"GENL_COMBO_Cognitive_Forgets_to_Eat\" VARCHAR(5), "
           "\"GENL_COMBO_Cognitive_Forgets_Cooked_Meal\" VARCHAR(5), "
           "\"GENL_COMBO_Cognitive_Preparing_Food_Confuses\" VARCHAR(5), "
           "\"GENL_COMBO_Diagnosed_Mental_Disorder\" VARCHAR(5), "
           "\"GENL_COMBO_Acute_Care_Admission\" VARCHAR(5), \"FOOT_FLOAT_Self_Score\" FLOAT, "
           "\"FOOT_FLOAT_Self_ADL_IADL_Score\" FLOAT, \"FOOT_FLOAT_NSI_Score\" FLOAT, "
           "\"FOOT_FLOAT_ADL_Score\" FLOAT, \"FOOT_FLOAT_IADL_Score\" FLOAT, "
           "\"FOOT_FLOAT_Demographics_Score\" FLOAT, \"FOOT_FLOAT_Minority_Score\" FLOAT, "
           "\"FOOT_FLOAT_Impoverished_Score\" FLOAT, \"FOOT_FLOAT_Frail_Score\" FLOAT, "
           "\"FOOT_FLOAT_Vulnerable_Score\" FLOAT, \"FOOT_FLOAT_Health_Score\" FLOAT, "
           "\"FOOT_FLOAT_Total_Score\" FLOAT, \"SELF_COMBO_Illness_changed_food\" VARCHAR(5), "
           "\"SELF_COMBO_Fewer_Than_2_Meals\" VARCHAR(5), "
           "\"SELF_COMBO_Eats_Few_Vegetables\" VARCHAR(5), \"SELF_COMBO_3_or_more_Drinks\" "
           "VARCHAR(5), "
           "\"SELF_COMBO_Tooth_or_Mouth_Problems\" VARCHAR(5), "
           "\"SELF_COMBO_Not_Enough_Money\" VARCHAR(5), \"SELF_COMBO_Eats_Alone\" VARCHAR(5), "
           "\"SELF_COMBO_3_or_more_Drugs\" VARCHAR(5), "
           "\"SELF_COMBO_Gained_or_Lost_Weight\" VARCHAR(5), \"SELF_COMBO_Unable_To_Shop\" "
           "VARCHAR(5), "
           "\"SELF_COMBO_Bathing_Difficulties\" VARCHAR(5), "
           "\"SELF_COMBO_Dressing_Difficulties\" VARCHAR(5), "
           "\"SELF_COMBO_Transferring_Difficulties\" VARCHAR(5), "
           "\"SELF_COMBO_Toileting_Difficulties\" VARCHAR(5), "
           "\"SELF_COMBO_Eating_Difficulties\" VARCHAR(5), \"SELF_COMBO_Using_Telephone\" "
           "VARCHAR(5), "
           "\"SELF_COMBO_Unable_to_Cook\" VARCHAR(5), \"SELF_COMBO_Housekeeping\" VARCHAR(5), "
           "\"SELF_COMBO_Managing_Medications\" VARCHAR(5), \"SELF_COMBO_Managing_Money\" "
           "VARCHAR(5))",
           "CREATE INDEX \"ASSESSMENT_DATE_DESC\" ON \"NAPIS\" (\"HEAD_DATE__Assessment_Date\" "
           "DESC)",
       }},
  };
  // Built by a lambda that is called at once, so the joined list can be const and still be
  // assembled in steps. The lambda needs no capture because Tables is static, and Tables must be
  // declared first since it is copied here. Simultaneous first callers wait until one of them has
  // finished, and if building throws, the next call tries again. None of the four list functions
  // may call CoreSchemaTables or FindSchemaTable while they build their lists: that would enter
  // this initialisation a second time from within itself, which the language leaves undefined.
  static const std::vector<TSchemaTable> All = [] {
    // Copies the entries, leaving Tables as it was, so the core tables exist twice in memory. Only
    // the copies in All are handed out, and a pointer from FindSchemaTable never leads into
    // Tables. Starting from the copy also keeps Clients at index 0 and the core tables ahead of
    // everything appended below.
    std::vector<TSchemaTable> Result = Tables;
    // The order of this list is the order of the result. The 42 core tables take indexes 0 to 41,
    // the 12 pick lists follow from 42 with Diet_Translations, the 6 household and application
    // tables from 54 with Households, and the 5 report designer tables from 60 with rbFolder, so
    // the archive tables begin at 65. Adding a table to an earlier list shifts those behind it.
    // Taking addresses avoids copying whole vectors into the loop's list, and it requires each
    // function to return a reference to a vector that outlives the call. A new list function has
    // to be added here to be found by name.
    for (const auto* More : {&PickListSchemaTables(), &HouseholdAndApplicationSchemaTables(),
                             &ReportDesignerSchemaTables(), &ArchiveSchemaTables()})
      Result.insert(Result.end(), More->begin(), More->end());
    // Appending may have moved the entries in memory several times, which does no harm as no
    // pointer to them has been given out yet. From here on the vector is const and its entries
    // keep their addresses.
    return Result;
  }();
  // Hands out a reference, not a copy, which FindSchemaTable depends on: it returns the address of
  // an entry, and that would dangle as soon as its loop ended if this function returned the vector
  // by value. Such pointers and references last until the program's static objects are destroyed
  // at exit, so other static objects should not use them in their destructors unless they are sure
  // to be destroyed earlier.
  return All;
}

}  // namespace bv

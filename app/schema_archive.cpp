// The archive twins of the history tables: the administrator moves old rows of six working
// tables here and back (admin/archive_rules.h). Each keeps the moved columns as wide as their
// source; a request keeps the number it had, so that its items find it again on its return.
#include "app/schema.h"

namespace bv {

// The list is built on the first call and shared by later ones. In each entry CREATE TABLE must
// stay first: CreateDatabase runs the front statement, records the name and only then runs the
// rest. The name must also match the one quoted in the statement, because cleanup drops the table
// by it and ExistingCoreTables looks for it with ".dat" added.
const std::vector<TSchemaTable>& ArchiveSchemaTables() {
  // Each table has one index, on a date column, and none is unique, since many rows can share a
  // day. Archived_Deliveries and Archived_MealCrdt have no primary key, and their Deliv_ID is a
  // plain number that the insert must supply. The other four number their own rows through an
  // AUTOINC Record_ID; Archived_EpisodicDeliveries has Original_Record_ID besides, so a source
  // number has a column apart from the new one. Archived_History is indexed on Tran_Date, not on
  // its Event_Date.
  static const std::vector<TSchemaTable> Tables = {
      {"Archived_Deliveries",
       {
           "CREATE TABLE \"Archived_Deliveries\" (\"Deliv_ID\" LARGEINT, \"Person_ID\" INTEGER, "
           "\"Client_ID\" VARCHAR(7), \"Deliv_Dt\" DATE, \"ZIP\" VARCHAR(50), \"Route_ID\" "
           "VARCHAR(5), \"Svcs_Used\" INTEGER, \"Cuisine_ID\" INTEGER, \"Diet_Restr\" INTEGER, "
           "\"Number_Meals\" INTEGER, \"Funding_Desc\" VARCHAR(50), \"Delivery_Type\" "
           "VARCHAR(2), \"Delivery_Status\" VARCHAR(1))",
           "CREATE INDEX \"DELIV_DT\" ON \"Archived_Deliveries\" (\"Deliv_Dt\")",
       }},
      {"Archived_MealCrdt",
       {
           "CREATE TABLE \"Archived_MealCrdt\" (\"Deliv_ID\" LARGEINT, \"Person_ID\" INTEGER, "
           "\"Congregate\" BOOLEAN, \"Service_ID\" INTEGER, \"Deliv_Dt\" DATE, \"Quantity\" "
           "INTEGER, \"Item_ID\" INTEGER)",
           "CREATE INDEX \"DELIV_DT\" ON \"Archived_MealCrdt\" (\"Deliv_Dt\")",
       }},
      {"Archived_Suspends",
       {
           "CREATE TABLE \"Archived_Suspends\" (\"Record_ID\" AUTOINC, \"Person_ID\" INTEGER, "
           "\"Client_ID\" VARCHAR(7), \"Stop_Dt\" DATE, \"Resume_Dt\" DATE, \"Tran_Type\" "
           "VARCHAR(5), PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"STOP_DT\" ON \"Archived_Suspends\" (\"Stop_Dt\")",
       }},
      {"Archived_EpisodicDeliveries",
       {
           "CREATE TABLE \"Archived_EpisodicDeliveries\" (\"Record_ID\" AUTOINC, "
           "\"Original_Record_ID\" INTEGER, \"Person_ID\" INTEGER, \"Client_ID\" VARCHAR(7), "
           "\"List_ID\" INTEGER, \"Deliv_Date\" DATE, \"Svcs_Used\" SMALLINT, \"Delivery_Type\" "
           "VARCHAR(1), \"Schedule_Type\" VARCHAR(1), \"Route\" VARCHAR(5), \"Fulfilled\" "
           "VARCHAR(1), PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"DELIV_DATE\" ON \"Archived_EpisodicDeliveries\" (\"Deliv_Date\")",
       }},
      {"Archived_Events",
       {
           "CREATE TABLE \"Archived_Events\" (\"Record_ID\" AUTOINC, \"PERSON_ID\" INTEGER, "
           "\"CLIENT_ID\" VARCHAR(7), \"EVENT_DATE\" DATE, \"EVENT_ID\" INTEGER, \"LOC_CODE\" "
           "INTEGER, \"CONTACT_TYPE\" VARCHAR(1), \"CONTACT_METHOD\" VARCHAR(1), "
           "\"COUNSELOR_ID\" INTEGER, \"NUM_SESSIONS\" INTEGER, \"TIME_SPENT\" FLOAT, "
           "\"NUM_CONSUMERS\" INTEGER, \"NUM_PROFESSIONALS\" INTEGER, \"REFERRED_FROM\" "
           "VARCHAR(50), \"REFERRED_TO\" VARCHAR(50), \"NOTE_ID\" INTEGER, \"STAFF_MEMBER\" "
           "VARCHAR(20), \"FUNDING_SOURCE\" INTEGER, \"FUNDING_DESC\" VARCHAR(25), "
           "PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"EVENT_DATE\" ON \"Archived_Events\" (\"EVENT_DATE\")",
       }},
      {"Archived_History",
       {
           "CREATE TABLE \"Archived_History\" (\"Record_ID\" AUTOINC, \"Person_ID\" INTEGER, "
           "\"Client_ID\" VARCHAR(50), \"Tran_Date\" TIMESTAMP, \"Event_Date\" DATE, \"Event\" "
           "VARCHAR(250), \"User\" VARCHAR(50), PRIMARY KEY (\"Record_ID\"))",
           "CREATE INDEX \"TRAN_DATE\" ON \"Archived_History\" (\"Tran_Date\")",
       }},
  };
  // The static list lives until the program ends, so callers may keep the reference.
  return Tables;
}

}  // namespace bv

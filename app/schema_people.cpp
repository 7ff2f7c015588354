// Households and the requirement lists copied into a client's service applications.
#include "app/schema.h"

namespace bv {

// CoreSchemaTables copies these entries into its full list, after the pick lists and before the
// report designer's tables. FindSchemaTable reaches them through that copy, so a table added here
// can be found by name without any further registration.
const std::vector<TSchemaTable>& HouseholdAndApplicationSchemaTables() {
  // Households and Household_Members have plain INTEGER ids and no primary key, so the code that
  // inserts rows must supply the numbers and keep them distinct. The other four tables number
  // their rows through AUTOINC. LIST_PERSON is unique over list and person together: person 7 may
  // be on lists 1 and 2, but a second row for person 7 on list 1 is refused. LIST_NAME likewise
  // refuses a second list of the same name, and the name may not be null.
  static const std::vector<TSchemaTable> Tables = {
      {"Households",
       {"CREATE TABLE \"Households\" (\"Household_ID\" INTEGER, \"Household_Name\" VARCHAR(50), "
        "\"Create_Date\" DATE, \"User\" VARCHAR(50), \"Last_Updated\" TIMESTAMP)",
        "CREATE INDEX \"Household_ID\" ON \"Households\" (\"Household_ID\")"}},
      {"Household_Members",
       {"CREATE TABLE \"Household_Members\" (\"Record_ID\" INTEGER, \"Household_ID\" INTEGER, "
        "\"Person_ID\" INTEGER, \"Role\" VARCHAR(50), \"Head_of_Household\" BOOLEAN, "
        "\"Last_Updated\" TIMESTAMP)",
        "CREATE INDEX \"Household_ID\" ON \"Household_Members\" (\"Household_ID\")"}},
      {"DocUses",
       {"CREATE TABLE \"DocUses\" (\"DocUse_ID\" AUTOINC, \"App_ID\" INTEGER, \"App_Date\" DATE, "
        "\"Person_ID\" INTEGER, \"Service_ID\" INTEGER, \"Doc_ID\" INTEGER, "
        "\"Requirement_Level\" VARCHAR(1), \"Completed\" VARCHAR(1), \"Completed_Date\" DATE, "
        "\"Doc_Status\" VARCHAR(15), \"Comments\" VARCHAR(100), \"Sort_Order\" INTEGER, "
        "\"Create_Date\" DATE, \"Last_Updated\" TIMESTAMP, PRIMARY KEY (\"DocUse_ID\"))",
        "CREATE INDEX \"SORT_ORDER\" ON \"DocUses\" (\"Sort_Order\")"}},
      {"ConditionUses",
       {"CREATE TABLE \"ConditionUses\" (\"ConditionUse_ID\" AUTOINC, \"App_ID\" INTEGER, "
        "\"Person_ID\" INTEGER, \"Service_ID\" INTEGER, \"Condition_ID\" INTEGER, "
        "\"Requirement_Level\" VARCHAR(1), \"Meets_Conditions\" VARCHAR(1), \"Date_Met\" DATE, "
        "\"Condition_Status\" VARCHAR(15), \"Comments\" VARCHAR(100), \"Sort_Order\" INTEGER, "
        "\"Create_Date\" DATE, \"Last_Updated\" TIMESTAMP, PRIMARY KEY (\"ConditionUse_ID\"))",
        "CREATE INDEX \"SORT_ORDER\" ON \"ConditionUses\" (\"Sort_Order\")"}},
      // The list module's named lists of clients and their members.
      {"Lists",
       {"CREATE TABLE \"Lists\" (\"Record_ID\" AUTOINC, \"List_Name\" VARCHAR(50) NOT NULL, "
        "\"List_Desc\" VARCHAR(250), \"Reason\" VARCHAR(3), \"Active_Only\" VARCHAR(1), "
        "\"Checkbox_Setting\" VARCHAR(1), \"Service_Method\" VARCHAR(1), "
        "\"Service_Used\" INTEGER, \"Item_Method\" VARCHAR(1), \"Item_to_Deliver\" INTEGER, "
        "\"Quantity\" INTEGER, \"Create_Date\" DATE, \"Updated_By\" VARCHAR(25), "
        "\"Last_Update\" TIMESTAMP, \"Add_Mode\" VARCHAR(1), PRIMARY KEY (\"Record_ID\"))",
        "CREATE UNIQUE INDEX \"LIST_NAME\" ON \"Lists\" (\"List_Name\")"}},
      {"List_Members",
       {"CREATE TABLE \"List_Members\" (\"Record_ID\" AUTOINC, \"List_ID\" INTEGER, "
        "\"Person_ID\" INTEGER, \"Client_ID\" VARCHAR(7), \"RecVisible\" BOOLEAN, "
        "\"Invited\" VARCHAR(1), \"Confirmed\" VARCHAR(1), \"Quantity\" INTEGER, "
        "\"Route_ID\" VARCHAR(5), \"Stop\" FLOAT, \"Create_Date\" DATE, "
        "\"Updated_By\" VARCHAR(25), \"Last_Update\" TIMESTAMP, PRIMARY KEY (\"Record_ID\"))",
        "CREATE UNIQUE INDEX \"LIST_PERSON\" ON \"List_Members\" (\"List_ID\", \"Person_ID\")",
        "CREATE INDEX \"PERSON_ID\" ON \"List_Members\" (\"Person_ID\")"}},
  };
  // The reference stays valid after the return because the vector is static; it is filled on the
  // first call and not changed afterwards.
  return Tables;
}

}  // namespace bv

// Households and the requirement lists copied into a client's service applications.
#include "app/schema.h"

namespace bv {

const std::vector<TSchemaTable>& HouseholdAndApplicationSchemaTables() {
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
  };
  return Tables;
}

}  // namespace bv

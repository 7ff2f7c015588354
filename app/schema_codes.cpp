// The small pick lists of the code tables, read by statements only. Their widths follow the
// values the dialogs write. Cold_Bag_Codes carries a Bag_Code, since its list is ordered by it.
#include "app/schema.h"

namespace bv {

const std::vector<TSchemaTable>& PickListSchemaTables() {
  static const std::vector<TSchemaTable> Tables = {
      {"Diet_Translations",
       {"CREATE TABLE \"Diet_Translations\" (\"Record_ID\" AUTOINC, \"Diet_Restr\" INTEGER, "
        "\"Diet_Translated\" VARCHAR(250), \"Create_Date\" DATE, \"Last_Updated\" TIMESTAMP, "
        "PRIMARY KEY (\"Record_ID\"))",
        "CREATE INDEX \"Diet_Restr\" ON \"Diet_Translations\" (\"Diet_Restr\")"}},
      // The editors number cuisines, diseases, cold-bag codes and their usage rows themselves.
      {"Cuisines",
       {"CREATE TABLE \"Cuisines\" (\"Cuisine_ID\" AUTOINC, \"Cuisine\" VARCHAR(25), "
        "\"Date_Created\" DATE, \"Last_Updated\" TIMESTAMP, PRIMARY KEY (\"Cuisine_ID\"))"}},
      {"Cold_Bag_Codes",
       {"CREATE TABLE \"Cold_Bag_Codes\" (\"Record_ID\" AUTOINC, \"Bag_ID\" INTEGER, "
        "\"Bag_Code\" VARCHAR(10), \"Bag_Desc\" VARCHAR(40), PRIMARY KEY (\"Record_ID\"))"}},
      {"Cold_Bag_Usage",
       {"CREATE TABLE \"Cold_Bag_Usage\" (\"Record_ID\" AUTOINC, \"Bag_ID\" INTEGER, "
        "\"Diet_Restr\" INTEGER, PRIMARY KEY (\"Record_ID\"))"}},
      {"Diseases",
       {"CREATE TABLE \"Diseases\" (\"DISEASE_ID\" AUTOINC, \"DISEASE\" VARCHAR(100), "
        "\"Create_Date\" DATE, \"Last_Updated\" TIMESTAMP, PRIMARY KEY (\"DISEASE_ID\"))",
        "CREATE NOCASE INDEX \"DISEASE\" ON \"Diseases\" (\"DISEASE\")"}},
      {"Ethnic_Identities",
       {"CREATE TABLE \"Ethnic_Identities\" (\"Record_ID\" AUTOINC, \"Ethnic_Category\" "
        "VARCHAR(50), \"Ethnic_Identity\" VARCHAR(50), PRIMARY KEY (\"Record_ID\"))"}},
      {"Federal_Poverty_Guidelines",
       {"CREATE TABLE \"Federal_Poverty_Guidelines\" (\"Household_Size\" INTEGER, "
        "\"Poverty_Guideline\" INTEGER)",
        // The guidelines window edits the rows through a query in this order.
        "CREATE INDEX \"Household_Size\" ON \"Federal_Poverty_Guidelines\" (\"Household_Size\")"}},
      {"Custom_Lookup_Choices",
       {"CREATE TABLE \"Custom_Lookup_Choices\" (\"Record_ID\" AUTOINC, \"Dialogue\" VARCHAR(25), "
        "\"Field_Name\" VARCHAR(50), \"Field_Code\" VARCHAR(7), \"Field_Choice\" VARCHAR(50), "
        "PRIMARY KEY (\"Record_ID\"))"}},
      {"Case_Management_Choices",
       {"CREATE TABLE \"Case_Management_Choices\" (\"Contact_CD\" VARCHAR(2), "
        "\"Contact_Desc\" VARCHAR(50), \"Usage\" VARCHAR(1), \"Record_ID\" AUTOINC, "
        "\"Create_Date\" DATE, \"Last_Updated\" TIMESTAMP, PRIMARY KEY (\"Record_ID\"))",
        "CREATE INDEX \"CONTACT_CD\" ON \"Case_Management_Choices\" (\"Contact_CD\")"}},
      {"Language",
       {"CREATE TABLE \"Language\" (\"Language_CD\" VARCHAR(2), \"Language\" VARCHAR(30), "
        "\"Sort\" INTEGER)"}},
      // Per special meal of a delivery, the mask and the codes of the diets it qualified by.
      {"Special_Diets",
       {"CREATE TABLE \"Special_Diets\" (\"Deliv_ID\" LARGEINT, \"Person_ID\" INTEGER, "
        "\"Deliv_Dt\" DATE, \"Special_Diet_Restr\" INTEGER, \"Special_Diet_Descr\" VARCHAR(50), "
        "\"Special2_Diet_Restr\" INTEGER, \"Special2_Diet_Descr\" VARCHAR(50), "
        "\"Special3_Diet_Restr\" INTEGER, \"Special3_Diet_Descr\" VARCHAR(50), "
        "\"Special4_Diet_Restr\" INTEGER, \"Special4_Diet_Descr\" VARCHAR(50), "
        "\"Special5_Diet_Restr\" INTEGER, \"Special5_Diet_Descr\" VARCHAR(50))",
        "CREATE INDEX \"DELIV_ID\" ON \"Special_Diets\" (\"Deliv_ID\")",
        "CREATE INDEX \"DELIV_DT\" ON \"Special_Diets\" (\"Deliv_Dt\")"}},
      {"Delivery_Directions",
       {"CREATE TABLE \"Delivery_Directions\" (\"Deliv_ID\" LARGEINT, \"Deliv_Dt\" DATE, "
        "\"Route_ID\" VARCHAR(5), \"Origin\" VARCHAR(250), \"Destination\" VARCHAR(250))"}},
  };
  return Tables;
}

}  // namespace bv

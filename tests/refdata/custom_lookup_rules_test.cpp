// The agency's drop-down choices: which fields may have them, saving only complete rows with
// codes cut to their field's length, and their order.
#include "refdata/custom_lookup_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

// The empty subclass gives these tests their own suite name; Module(), Run() and Value() are
// inherited.
class CustomLookups : public testing::TRefdataTest {};

bool Has(const std::vector<std::string>& Names, const char* Name) {
  return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

TEST_F(CustomLookups, TheFieldListHoldsTheDialoguesShortTextFields) {
  TCustomLookupRules Rules(Module());
  EXPECT_EQ(LookupFieldNamesSQL("ASSESSMENTS"), " Select * from Assessments ");
  // An empty dialogue name falls back to the NAPIS table; FieldNames("") below follows the same
  // rule.
  EXPECT_EQ(LookupFieldNamesSQL(""), " Select * from NAPIS ");
  const std::vector<std::string> Napis = Rules.FieldNames("NAPIS");
  EXPECT_TRUE(Has(Napis, "DEMO_COMBO_GENDER"));
  EXPECT_TRUE(Has(Napis, "DEMO_CHBOX_RURAL"));
  EXPECT_FALSE(Has(Napis, "DEMO_STRNG_LIVING_SITUATION_DESC")) << "100 characters";
  EXPECT_FALSE(Has(Napis, "FOOT_FLOAT_NSI_SCORE")) << "a number";
  EXPECT_EQ(Rules.FieldNames(""), Napis);
  const std::vector<std::string> Assessments = Rules.FieldNames("ASSESSMENTS");
  EXPECT_TRUE(Has(Assessments, "OVERALL_HEALTH"));
  EXPECT_TRUE(Has(Assessments, "NUTRITION_DIAGNOSIS_CODE")) << "ten characters, named apart";
  EXPECT_FALSE(Has(Assessments, "TASTE_CHANGES_DESC"));
  EXPECT_FALSE(Has(Assessments, "DEMO_COMBO_GENDER"));
}

TEST_F(CustomLookups, OnlyCompleteRowsAreSavedWithTheirCodesCut) {
  TCustomLookupRules Rules(Module());
  // RecordID 0 marks a row not yet stored. Save refuses while Choice is empty and leaves the ID at
  // 0; once it succeeds it writes the new ID into Row.
  TLookupChoice Row{0, "NAPIS", "demo_combo_gender", "F", ""};
  EXPECT_FALSE(Rules.Save(Row));
  EXPECT_EQ(Row.RecordID, 0);
  EXPECT_EQ(Value("select count(*) from Custom_Lookup_Choices"), "0");
  Row.Choice = "Female";
  ASSERT_TRUE(Rules.Save(Row));
  EXPECT_NE(Row.RecordID, 0);
  // Value joins the columns with a bar. The field name was given in lower case and is stored in
  // upper case.
  EXPECT_EQ(Value("select Dialogue, Field_Name, Field_Code, Field_Choice from "
                  "Custom_Lookup_Choices"),
            "NAPIS|DEMO_COMBO_GENDER|F|Female");
  // Five characters for an ordinary field, seven for the nutrition diagnosis code.
  TLookupChoice Long{0, "NAPIS", "DEMO_COMBO_RACE", "ABCDEF", "Six"};
  ASSERT_TRUE(Rules.Save(Long));
  // The cut shows in the caller's own row, not just in the table: the sixth character goes here,
  // and below the eighth of NC-1.1AB.
  EXPECT_EQ(Long.Code, "ABCDE");
  TLookupChoice Diagnosis{0, "ASSESSMENTS", "NUTRITION_DIAGNOSIS_CODE", "NC-1.1AB", "Swallowing"};
  ASSERT_TRUE(Rules.Save(Diagnosis));
  EXPECT_EQ(Diagnosis.Code, "NC-1.1A");
  // A saved row changes in place.
  Row.Choice = "Woman";
  // Row now carries an ID, so Save updates that record instead of adding one; the count stays at 3
  // for Row, Long and Diagnosis.
  ASSERT_TRUE(Rules.Save(Row));
  EXPECT_EQ(Value("select count(*) from Custom_Lookup_Choices"), "3");
  EXPECT_EQ(Value("select Field_Choice from Custom_Lookup_Choices where Record_ID = " +
                  std::to_string(Row.RecordID)),
            "Woman");
  Rules.Delete(Long.RecordID);
  EXPECT_EQ(Value("select count(*) from Custom_Lookup_Choices"), "2");
}

TEST_F(CustomLookups, ChoicesComeByDialogueFieldAndCodeRegardlessOfCase) {
  // Inserted by plain SQL and out of order, so the sequence has to come from Choices(). Field
  // outranks code: A_FIELD with Z comes before B_FIELD with X.
  for (const char* Row : {"'NAPIS', 'B_FIELD', 'y', 'Yes'", "'NAPIS', 'B_FIELD', 'X', 'Ex'",
                          "'ASSESSMENTS', 'Z_FIELD', 'a', 'Ay'", "'NAPIS', 'A_FIELD', 'Z', 'Zed'"})
    Run(std::string("insert into Custom_Lookup_Choices (Dialogue, Field_Name, Field_Code, "
                    "Field_Choice) values (") +
        Row + ")");
  TCustomLookupRules Rules(Module());
  std::vector<std::string> Order;
  for (const TLookupChoice& C : Rules.Choices())
    Order.push_back(C.Dialogue + " " + C.FieldName + " " + C.Code);
  EXPECT_EQ(Order, (std::vector<std::string>{"ASSESSMENTS Z_FIELD a", "NAPIS A_FIELD Z",
                                             "NAPIS B_FIELD X", "NAPIS B_FIELD y"}));
}

}  // namespace
}  // namespace bv

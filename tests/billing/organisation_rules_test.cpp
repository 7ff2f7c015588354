/*
 * Checks the rules for the company row: years typed as two digits, the range of the period fields,
 * the checks before saving, and the filling of the row from the core's Config table. The first
 * test calls the conversion functions alone; the fixture then works through a Company table opened
 * on the billing module's session, with its fields bound by BindCompanyFields. Edits there are
 * cancelled, so only the last test, which prepares the row, reads stored results.
 */
#include "billing/organisation_rules.h"

#include <gtest/gtest.h>

#include "billing/billing_list_rules.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "tests/billing/billing_test.h"

namespace bv {
namespace {

using namespace cairn;

TEST(TwoDigitYears, EntriesBecomeYearsAndBadOnesAreRefusedWithTheFieldsText) {
  struct TCase {
    const char* Text;
    std::optional<int32_t> Year;
  };
  // Entries 0 to 49 fall in the 2000s and 50 to 99 in the 1900s, so "49" is 2049 and "50" is 1950.
  // Blank text means no year, while "0" is the year 2000.
  const TCase Cases[] = {{"24", 2024},  {"0", 2000},        {"00", 2000},
                         {"49", 2049},  {"50", 1950},       {"99", 1999},
                         {" 7 ", 2007}, {"", std::nullopt}, {"  ", std::nullopt}};
  for (const TCase& C : Cases)
    EXPECT_EQ(YearFromTwoDigits(C.Text, "Default Period invalid..."), C.Year) << C.Text;
  for (const char* Text : {"100", "-1", "2024"}) {
    try {
      YearFromTwoDigits(Text, "Current Fiscal Year invalid...");
      ADD_FAILURE() << Text;
    } catch (const EConvertError& E) {
      EXPECT_STREQ(E.what(), "Current Fiscal Year invalid...\rEnter year as 2 digits");
    }
  }
  // Text that is no number fails in the conversion, before the range is looked at, so the message
  // lacks the caller's opening words.
  try {
    YearFromTwoDigits("ab", "Warn After Period invalid...");
    ADD_FAILURE();
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "'ab' is not a valid integer value");
  }
  EXPECT_EQ(TwoDigitsOfYear(2024), "24");
  EXPECT_EQ(TwoDigitsOfYear(1975), "75");
  EXPECT_EQ(TwoDigitsOfYear(std::nullopt), "");
}

class OrganisationRow : public testing::TBillingTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Company.SetSessionName(Module().CairnDatabase1.SessionName());
    Company.SetDatabaseName(Module().CairnDatabase1.DatabaseName());
    Company.SetTableName("Company");
    Company.Open();
    BindCompanyFields(Company);
  }
  void TearDown() override {
    Company.Close();
    TBillingTest::TearDown();
  }
  TCairnTable Company;
};

TEST_F(OrganisationRow, YearsAreTypedAsTwoDigitsAndShownInFull) {
  Company.Edit();
  for (const TCompanyYear& Year : CompanyYears()) {
    TField* Field = Company.FieldByName(Year.Field);
    Field->SetText("24");
    EXPECT_EQ(Field->AsInteger(), 2024) << Year.Field;
    // Text is what the user edits, two digits; DisplayText is what is shown otherwise, the full
    // year.
    EXPECT_EQ(Field->Text(), "24");
    EXPECT_EQ(Field->DisplayText(), "2024");
    try {
      Field->SetText("100");
      ADD_FAILURE() << Year.Field;
    } catch (const Exception& E) {
      EXPECT_EQ(E.what(), Year.Invalid + "\rEnter year as 2 digits");
    }
    EXPECT_EQ(Field->AsInteger(), 2024) << "a refused entry changes nothing";
    // Empty text clears the field to null; it does not become the year 2000.
    Field->SetText("");
    EXPECT_TRUE(Field->IsNull());
  }
  EXPECT_EQ(CompanyYears()[0].Invalid, "Current Fiscal Year invalid...");
  EXPECT_EQ(Company.FieldByName("WPeriodFromYYYY")->DisplayName(), "Warn Before Period (year)");
  // Periods take 1 to 12.
  for (const char* Period :
       {"DefaultPeriodPP", "WPeriodFromPP", "WPeriodToPP", "EPeriodFromPP", "EPeriodToPP"}) {
    TField* Field = Company.FieldByName(Period);
    Field->SetAsInteger(12);
    // The values just outside the range are refused as they are set, not at the save, and the 12
    // set before stays.
    for (int32_t Bad : {0, 13}) EXPECT_ANY_THROW(Field->SetAsInteger(Bad)) << Period << Bad;
    EXPECT_EQ(Field->AsInteger(), 12);
  }
  Company.Cancel();
}

TEST_F(OrganisationRow, TheChecksBeforeSavingInOrder) {
  Company.Edit();
  // Name and year are both wrong here, so the refusal for CompanyName proves that it is checked
  // first.
  Company.FieldByName("CompanyName")->SetAsString("");
  Company.FieldByName("FiscalYear")->SetAsInteger(1975);
  try {
    CheckCompanyRow(Company);
    ADD_FAILURE();
  } catch (const EBillingFieldRefused& E) {
    EXPECT_EQ(E.FieldName(), "CompanyName");
    EXPECT_STREQ(E.what(), "Field 'Company Name' must have a value");
  }
  Company.FieldByName("CompanyName")->SetAsString("Meals on Call");
  // 1975 is what typing "75" gives, so the conversion alone does not keep a year in range. The
  // limits 1989 and 2050 themselves pass, as the next loop shows.
  for (int32_t Year : {1988, 2051, 1975}) {
    Company.FieldByName("FiscalYear")->SetAsInteger(Year);
    try {
      CheckCompanyRow(Company);
      ADD_FAILURE() << Year;
    } catch (const EBillingFieldRefused& E) {
      EXPECT_EQ(E.FieldName(), "FiscalYear");
      EXPECT_STREQ(E.what(), "Fiscal Year must be between 1989 and 2050");
    }
  }
  for (int32_t Year : {1989, 2050}) {
    Company.FieldByName("FiscalYear")->SetAsInteger(Year);
    EXPECT_NO_THROW(CheckCompanyRow(Company)) << Year;
  }
  Company.Cancel();
}

TEST_F(OrganisationRow, AMissingRowGetsItsFirstSettingsAndTheCoreOrganisationIsCopied) {
  // The table is closed while its only row is deleted, then opened on an empty table for
  // PrepareCompanyRow to fill.
  Company.Close();
  Run("delete from Company");
  Run("update Config set Organizatn = 'Meals on Call', Org_Addr = '12 Main St', "
      "Org_City = 'Springfield', Org_State = NULL, Org_ZIP = '62701', Org_Phone = '555-0100'");
  Company.Open();
  TCairnTable& Config = *Billing->TableConfig;
  if (!Config.Active()) Config.Open();
  Config.Refresh();
  // The year passed in goes only into a new row. The second address line joins city, state and
  // ZIP; with the state null it reads "Springfield 62701", without a double space.
  PrepareCompanyRow(Company, Config, 2031);
  EXPECT_EQ(Rows("select CompanyNo, FiscalYear, ARInvoiceStyle, ARInvoiceAustralia, "
                 "ARInvoiceCopies, ApplicationVersion, CompanyName, AddressLine1, AddressLine2, "
                 "Phone from Company"),
            std::vector<std::string>{
                "1|2031|0|False|1|2.55|Meals on Call|12 Main St|Springfield 62701|555-0100"});
  // An existing row keeps its settings; the four copied fields come back from the core.
  Run("update Company set CompanyName = 'Changed here', FiscalYear = 2020");
  Run("update Config set Organizatn = 'Meals on Call West'");
  // Both tables were changed by SQL behind their open cursors and are reread first. The year 2031
  // is passed again, yet FiscalYear stays 2020, and the count of 1 shows that no second row was
  // added.
  Company.Refresh();
  Config.Refresh();
  PrepareCompanyRow(Company, Config, 2031);
  EXPECT_EQ(Rows("select count(*), FiscalYear, CompanyName from Company group by FiscalYear, "
                 "CompanyName"),
            std::vector<std::string>{"1|2020|Meals on Call West"});
}

}  // namespace
}  // namespace bv

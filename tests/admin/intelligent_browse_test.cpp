// The intelligent browse's rules on the real engine: the options' dates as "m/d/yyyy", the
// placeholder client row, each view's statement with its decodings, ages at the run's end date,
// the ZIP by postal format, "All Services" step by step, the disease filter bound as parameters,
// the footers and the household member statistics.
#include "admin/intelligent_browse.h"

#include <gtest/gtest.h>

#include <map>

#include "app/ini_file.h"
#include "engine/support/date_time.h"
#include "engine/support/format_settings.h"
#include "tests/admin/admin_test.h"

namespace bv {
namespace {

// Day numbers count on by one: 46370 is 12/14/2026, 46381 is 12/25/2026.
constexpr cairn::TDateTime Dec1 = 46357, Dec31 = 46387;  // 12/1/2026 and 12/31/2026

TEST(IntelligentBrowseOptions, DatesReadAsMonthDayYearOrToday) {
  const cairn::TDateTime Today = 46370;
  struct TCase {
    const char* Text;
    cairn::TDateTime Expected;
  };
  // Only the first two texts are taken as dates. An impossible month and day, a date before 1900,
  // an empty text, another notation and a trailing character each give Today, so a damaged setting
  // never stops the browse from opening with a usable date.
  for (const TCase& Case :
       {TCase{"12/25/2026", 46381}, TCase{"1/1/1900", cairn::EncodeDate(1900, 1, 1)},
        TCase{"13/45/2024", Today}, TCase{"12/31/1899", Today}, TCase{"", Today},
        TCase{"2026-12-25", Today}, TCase{"12/25/2026x", Today}})
    EXPECT_EQ(ReadBrowseDate(Case.Text, Today), Case.Expected) << Case.Text;
}

TEST(IntelligentBrowseOptions, WrittenAsMonthDayYearWhateverTheDateFormat) {
  cairn::TFormatSettings UK = cairn::FormatSettings();
  // With the day first, 12/1/2026 would be written 01/12/2026. The texts expected from the ini
  // file below hold only if the writer ignores these settings.
  UK.ShortDateFormat = "dd/mm/yyyy";
  UK.DateSeparator = '/';
  cairn::TFormatSettingsOverride Override(UK);
  QTemporaryDir Dir;
  TIniFile Ini((Dir.path() + "/Brondevalle.ini").toStdString());
  // Nothing has been written to the ini file yet, so these are the defaults: meals, no disease
  // filter, unduplicated clients, and the day passed in as the start.
  TBrowseOptions Defaults = ReadBrowseOptions(Ini, 46370);
  EXPECT_EQ(Defaults.Service, bsMeals);
  EXPECT_EQ(Defaults.Diseases, dfNone);
  EXPECT_TRUE(Defaults.UnduplicatedClients);
  EXPECT_EQ(Defaults.Start, 46370);
  TBrowseOptions Options{bsCounseling, dfPrimaryOnly, false, 46357, 46381};
  WriteBrowseOptions(Ini, Options);
  EXPECT_EQ(Ini.ReadString("FormDateRange2", "StartDate", ""), "12/1/2026");
  EXPECT_EQ(Ini.ReadString("FormDateRange2", "EndDate", ""), "12/25/2026");
  EXPECT_EQ(Ini.ReadString("FormDateRange2", "UnduplicatedClients", ""), "0");
  // Reading back under the same day-first settings proves that the reader and the writer agree on
  // month first: 12/1/2026 must not come back as the 12th of January.
  const TBrowseOptions Read = ReadBrowseOptions(Ini, 46370);
  EXPECT_EQ(Read.Service, bsCounseling);
  EXPECT_EQ(Read.Diseases, dfPrimaryOnly);
  EXPECT_FALSE(Read.UnduplicatedClients);
  EXPECT_EQ(Read.End, 46381);
  Ini.WriteString("FormDateRange2", "ServiceSelection", "9");
  EXPECT_EQ(ReadBrowseOptions(Ini, 46370).Service, bsMeals) << "an unknown choice is the first";
  EXPECT_EQ(BrowseCaption(Options), "Nutritional Counseling - Primary Disease Filter");
}

TEST(IntelligentBrowseSummaries, PatternsHoldTheValue) {
  // The blank Hours cell and the repeated Client_ID are there on purpose: they tell a sum, a count
  // and a distinct count apart.
  TBrowseTable Table{{"Client_ID", "Hours", "Income_Month"},
                     {{"1.0", "1.5", "1000"}, {"1.0", "2", "1501"}, {"2.0", "", "0"}}};
  // Only the run of # is replaced, so the pattern's trailing space stays. 1.0 occurs twice and
  // counts once, which gives 2.
  EXPECT_EQ(SummaryText({"Client_ID", skDistinctCount, "Distinct Clients=###### "}, Table),
            "Distinct Clients=2 ");
  // 1.5 + 2 and a blank that adds nothing make 3.5, shown with two decimals.
  EXPECT_EQ(SummaryText({"Hours", skSum, "Hours=#####"}, Table), "Hours=3.50");
  // (1000 + 1501 + 0) / 3 is 833.67, which is rounded to a whole 834. The row with zero income
  // takes part in the divisor.
  EXPECT_EQ(SummaryText({"Income_Month", skAverage, "Avg=$####"}, Table), "Avg=$834");
  EXPECT_EQ(SummaryText({"Client_ID", skCount, "Clients=#####"}, Table), "Clients=3");
  // A group is a list of row indexes. Row 2 has blank hours, so its sum is 0, and a whole number
  // is shown without decimals.
  const std::vector<size_t> Group{2};
  EXPECT_EQ(SummaryText({"Hours", skSum, "Hours=#####"}, Table, &Group), "Hours=0");
}

// Seeds one small database for all the views. The expected counts in the tests below are worked
// out from these rows, so a row added or changed here shifts several of them at once. Each person
// covers a different path: Lee has both meals and counselling, Day has codes and a ZIP of another
// kind, Ray has no deliveries or household, and Kim has hardly any values filled in.
class IntelligentBrowse : public testing::TAdminTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("update Config set Postal_Format = 'USA'");
    Run("insert into Services (Service_ID, Service_Desc, Service_Type) values (1, "
        "'Home Delivered Meals Weekday Route', 'D')");
    Run("insert into Services (Service_ID, Service_Desc, Service_Type) values (2, 'Frozen', "
        "'D')");
    Run("insert into Services (Service_ID, Service_Desc, Service_Type) values (3, "
        "'Counseling', 'C')");
    // Lee: a veteran woman born 6/15/1950 on a modified diet; Day: a dependent born 1/1/2010;
    // Ray: counselled only; Kim: Lee's household member.
    Run("insert into Clients (Person_ID, Client_ID, Last_Name, First_Name, Sex, "
        "Veteran_Status, DOB, Diet_Restr, Zip, Household_ID, Dependent, Status, Income_Month) "
        "values (1, '1.0', 'Lee', 'Ann', 'F', 'V', cast('1950-06-15' as date), 2, "
        "'12345-6789', 10, 'N', 'A', 1000)");
    Run("insert into Clients (Person_ID, Client_ID, Last_Name, First_Name, Sex, HIV_Status, "
        "DOB, Diet_Restr, Zip, Household_ID, Dependent, Status, Income_Month) values (2, '2.1', "
        "'Day', 'Bo', 'X', '4', cast('2010-01-01' as date), 0, 'M5V 2T6', 20, 'Y', 'S', 500)");
    Run("insert into Clients (Person_ID, Client_ID, Last_Name, First_Name, HIV_Status, DOB, "
        "Status) values (3, '3.0', 'Ray', 'Cy', '1', cast('1940-12-20' as date), 'Q')");
    Run("insert into Clients (Person_ID, Client_ID, Last_Name, First_Name, Household_ID) "
        "values (4, '4.1', 'Kim', 'Di', 10)");
    Run("insert into Households (Household_ID, Household_Name) values (10, 'Lee house')");
    Run("insert into Household_Members (Household_ID, Person_ID) values (10, 1)");
    Run("insert into Household_Members (Household_ID, Person_ID) values (10, 4)");
    // Delivery numbers run from 1 in the order of the calls below.
    int ID = 0;
    auto Delivery = [&](int Person, const char* Date, int Service, const char* Funding, int Meals) {
      Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Svcs_Used, Funding_Desc, "
          "Number_Meals) values (" +
          std::to_string(++ID) + ", cast('" + Date + "' as date), " + std::to_string(Person) +
          ", " + std::to_string(Service) + ", '" + Funding + "', " + std::to_string(Meals) + ")");
    };
    // Within December Lee has three deliveries with 2 + 2 + 1 = 5 meals, Day one with 1 and Kim
    // one with 3. That makes five deliveries and nine meals for the footers.
    Delivery(1, "2026-12-01", 1, "Title III", 2);
    Delivery(1, "2026-12-02", 1, "Title III", 2);
    Delivery(1, "2026-12-03", 2, "Private", 1);
    Delivery(1, "2026-11-30", 1, "Title III", 9);  // before the range
    Delivery(2, "2026-12-31", 1, "Title III", 1);
    Delivery(4, "2026-12-10", 2, "Private", 3);
    Run("insert into Locations (Location_ID, Location) values (1, 'Center')");
    // The event code leads to service 3, whose type is C, while the delivered services have type
    // D.
    Run("insert into EventCds (Event_ID, Event_Desc, Service_ID) values (5, 'Session', 3)");
    Run("insert into Staff (Staff_ID, Staff_Name) values (7, 'Eve')");
    auto Event = [&](int Person, const char* ClientID, const char* Date, double Hours) {
      Run("insert into Events (Person_ID, Client_ID, Event_Date, Event_ID, Loc_Code, "
          "Counselor_ID, Time_Spent, Num_Sessions) values (" +
          std::to_string(Person) + ", '" + ClientID + "', cast('" + Date +
          "' as date), 5, 1, "
          "7, " +
          std::to_string(Hours) + ", 1)");
    };
    Event(3, "3.0", "2026-12-05", 1.5);
    Event(3, "3.0", "2026-12-20", 1);
    Event(1, "1.0", "2026-12-06", 2);
    // The rows of Client_Diseases below count on Diabetes getting the ID 1 and Asthma 2, so the
    // order of these two inserts matters.
    Run("insert into Diseases (Disease) values ('Diabetes')");
    Run("insert into Diseases (Disease) values ('Asthma')");
    Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (1, 1, 1)");
    // Sort_Order 1 marks the primary disease. Day has Diabetes second and Asthma first, so the
    // filters for assigned and for primary diseases give different answers for the same choice.
    Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (2, 1, 2)");
    Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (2, 2, 1)");
  }

  // The rows as maps of column to value, keyed by the chosen column.
  static std::map<std::string, std::map<std::string, std::string>> ByKey(const TBrowseTable& Table,
                                                                         const std::string& Key) {
    // Rows with the same key end up in one entry that holds the last row's values, so the size of
    // the result is the number of distinct keys. Column names keep the table's own letter case,
    // and lookups in the result must use it too.
    std::map<std::string, std::map<std::string, std::string>> Result;
    const int K = Table.ColumnIndex(Key);
    EXPECT_GE(K, 0) << Key;
    for (const auto& Row : Table.Rows) {
      auto& Map = Result[Row[K]];
      for (size_t I = 0; I < Table.Columns.size(); ++I) Map[Table.Columns[I]] = Row[I];
    }
    return Result;
  }
  // The base options of most tests: no disease filter, one row per client, and December 2026
  // unless another end is given. Tests that need something else change a copy.
  static TBrowseOptions Options(TBrowseService Service, cairn::TDateTime End = Dec31) {
    return {Service, dfNone, true, Dec1, End};
  }
};

TEST_F(IntelligentBrowse, PlaceholderClientRowLivesWhileTheBrowseIsOpen) {
  const std::string Query =
      "select Client_ID, First_Name, Last_Name from Clients where Person_ID = 0";
  {
    TIntelligentBrowse Browse(Module());
    EXPECT_EQ(Rows(Query), (std::vector<std::string>{"0.0|Deleted|Deleted"}));
  }
  EXPECT_TRUE(Rows(Query).empty());
}

TEST_F(IntelligentBrowse, MealsPerClientWithTheirDecodings) {
  TIntelligentBrowse Browse(Module());
  // ByKey copies the cells, so Lee and Day below stay valid while the browse's own table is read
  // again for the footers.
  auto Rows = ByKey(Browse.Run(Options(bsMeals)), "Person_ID");
  ASSERT_EQ(Rows.size(), 3u) << "one row per client with deliveries in the range";
  auto& Lee = Rows["1"];
  EXPECT_EQ(Lee["Count of Deliveries"], "3");
  EXPECT_EQ(Lee["Sum of Number_Meals"], "5") << "the delivery of 11/30 is outside";
  EXPECT_EQ(Lee["Gender"], "Female");
  EXPECT_EQ(Lee["Veteran_Status"], "Veteran");
  // Lee's HIV_Status was never set. The empty value is decoded to a word, as is Day's missing
  // Veteran_Status, while Day's unlisted sex X gives an empty gender.
  EXPECT_EQ(Lee["HIV_Status"], "Unknown");
  EXPECT_EQ(Lee["Diet"], "Mod");
  EXPECT_EQ(Lee["Client_Or_Dependent"], "Client");
  // Born 6/15/1950, Lee is 76 on 12/31/2026, the end of the range.
  EXPECT_EQ(Lee["Age"], "76");
  // In the USA format the ZIP is cut to five characters, so 12345-6789 loses its extension.
  EXPECT_EQ(Lee["Zip"], "12345");
  EXPECT_EQ(Lee["Name"], "Lee A");
  EXPECT_EQ(Lee["ClientCount"], "1");
  auto& Day = Rows["2"];
  EXPECT_EQ(Day["Gender"], "");
  EXPECT_EQ(Day["Veteran_Status"], "Refused/Unknown");
  EXPECT_EQ(Day["HIV_Status"], "HIV-");
  EXPECT_EQ(Day["Diet"], "Std");
  EXPECT_EQ(Day["Client_Or_Dependent"], "Depend");
  // Day was born on 1/1/2010 and turns 17 the day after the range ends, so an age taken from the
  // years alone would be wrong here.
  EXPECT_EQ(Day["Age"], "16");
  EXPECT_EQ(Day["Service"], "Home Delivered Meals") << "the first 20 characters";

  const TViewSummaries& Sums = ViewSummaries(bsMeals);
  // Footers are found by their position in the view's list, so reordering that list means changing
  // the indexes here. The per-client figures are added up: 3 + 1 + 1 deliveries, 5 + 1 + 3 meals.
  EXPECT_EQ(SummaryText(Sums.Footer[0], Browse.Table()), "Deliveries=5");
  EXPECT_EQ(SummaryText(Sums.Footer[1], Browse.Table()), "Meals=9");
  EXPECT_EQ(SummaryText(Sums.Footer[5], Browse.Table()), "Clients=3");
}

TEST_F(IntelligentBrowse, WithoutUnduplicatedClientsOneRowPerServiceAndFunding) {
  TIntelligentBrowse Browse(Module());
  TBrowseOptions Split = Options(bsMeals);
  // Lee's meals now fall apart into service 1 paid by Title III, with two deliveries, and service
  // 2 paid privately, with one. Day and Kim used a single service each and keep one row.
  Split.UnduplicatedClients = false;
  const TBrowseTable& Table = Browse.Run(Split);
  std::vector<std::string> Got;
  for (const auto& Row : Table.Rows)
    Got.push_back(Row[Table.ColumnIndex("Person_ID")] + " " +
                  Row[Table.ColumnIndex("Funding_Desc")] + " " +
                  Row[Table.ColumnIndex("Count of Deliveries")]);
  // The test makes no claim about the view's row order, so the texts are sorted before they are
  // compared.
  std::sort(Got.begin(), Got.end());
  EXPECT_EQ(Got, (std::vector<std::string>{"1 Private 1", "1 Title III 2", "2 Title III 1",
                                           "4 Private 1"}));
}

TEST_F(IntelligentBrowse, AgesFollowTheEndDateOfEachRun) {
  // One browse serves both runs, so an age kept from the first run would show up as 76 in the
  // second.
  TIntelligentBrowse Browse(Module());
  EXPECT_EQ(ByKey(Browse.Run(Options(bsMeals)), "Person_ID")["1"]["Age"], "76");
  // Lee turns 77 on 6/15/2027: a run to 6/20/2027 sees it.
  EXPECT_EQ(ByKey(Browse.Run(Options(bsMeals, 46558)), "Person_ID")["1"]["Age"], "77");
}

TEST_F(IntelligentBrowse, ZipFollowsThePostalFormat) {
  struct TCase {
    const char* Format;
    const char* Lee;
    const char* Day;
  };
  TIntelligentBrowse Browse(Module());
  // USA keeps the first five characters, CAN the first three and UK the whole code. The format
  // alone decides: Day's Canadian code is cut to "M5V 2" under USA.
  for (const TCase& Case : {TCase{"USA", "12345", "M5V 2"}, TCase{"CAN", "123", "M5V"},
                            TCase{"UK", "12345-6789", "M5V 2T6"}}) {
    // The setting changes while the browse is already open, so it has to be read again for each
    // run and not once on construction.
    Run(std::string("update Config set Postal_Format = '") + Case.Format + "'");
    auto Rows = ByKey(Browse.Run(Options(bsMeals)), "Person_ID");
    EXPECT_EQ(Rows["1"]["Zip"], Case.Lee) << Case.Format;
    EXPECT_EQ(Rows["2"]["Zip"], Case.Day) << Case.Format;
  }
}

TEST_F(IntelligentBrowse, AllServicesMarksMealsAndNutrition) {
  TIntelligentBrowse Browse(Module());
  // Inside this loop Run is the counter and hides the fixture's method of that name, so no SQL can
  // be run through it here.
  for (int Run = 0; Run < 2; ++Run) {  // the in-memory table is made afresh each run
    auto Rows = ByKey(Browse.Run(Options(bsAllServices)), "Person_ID");
    ASSERT_EQ(Rows.size(), 4u);
    // The two marks are joined to check both at once: the first letter is for meals, the second
    // for nutrition. Lee has deliveries and a counselling event, hence YY.
    EXPECT_EQ(Rows["1"]["Meals"] + Rows["1"]["Nutrition"], "YY");
    EXPECT_EQ(Rows["2"]["Meals"] + Rows["2"]["Nutrition"], "YN");
    EXPECT_EQ(Rows["3"]["Meals"] + Rows["3"]["Nutrition"], "NY") << "counselled only";
    EXPECT_EQ(Rows["1"]["Age_Group"], "60 and over");
    EXPECT_EQ(Rows["2"]["Age_Group"], "0 to under 18");
    // Kim has no date of birth and still gets a group of her own rather than falling into the
    // youngest one.
    EXPECT_EQ(Rows["4"]["Age_Group"], "Unknown");
    EXPECT_EQ(Rows["1"]["Client_Or_Dependent"], "Client");
    EXPECT_EQ(Rows["4"]["Client_Or_Dependent"], "Client") << "no Dependent value";
    EXPECT_EQ(Rows["2"]["Client_Or_Dependent"], "Depend");
  }
}

TEST_F(IntelligentBrowse, CounselingRowsPerEventWithDistinctClients) {
  TIntelligentBrowse Browse(Module());
  const TBrowseTable& Table = Browse.Run(Options(bsCounseling));
  // Counted on the table itself: Ray's two events and Lee's one each keep a row, although
  // unduplicated clients are asked for.
  ASSERT_EQ(Table.Rows.size(), 3u);
  auto Rows = ByKey(Table, "Event_Date");
  EXPECT_EQ(Rows["12/5/2026"]["Counselor"], "Eve");
  EXPECT_EQ(Rows["12/5/2026"]["Location"], "Center");
  // Ray was born on 12/20/1940. On the day of the event, 12/5/2026, he is still 85, and by the end
  // of the range, 12/31/2026, he is 86.
  EXPECT_EQ(Rows["12/5/2026"]["AgeAtTime"], "85");
  EXPECT_EQ(Rows["12/5/2026"]["AgeNow"], "86");
  const TViewSummaries& Sums = ViewSummaries(bsCounseling);
  // Three rows but two clients, since Ray comes twice. The hours are 1.5 + 1 + 2 = 4.5.
  EXPECT_EQ(SummaryText(Sums.Footer[0], Table), "Distinct Clients=2 ");
  EXPECT_EQ(SummaryText(Sums.Footer[2], Table), "Hours=4.50");
}

TEST_F(IntelligentBrowse, AllClientsDecodeTheStatus) {
  TIntelligentBrowse Browse(Module());
  auto Rows = ByKey(Browse.Run(Options(bsAllClients)), "Person_ID");
  // The row with Person_ID 0 is in Clients while the browse is open, so the view has to leave it
  // out itself.
  EXPECT_EQ(Rows.count("0"), 0u) << "the placeholder is no client";
  EXPECT_EQ(Rows["1"]["Status"], "Active");
  EXPECT_EQ(Rows["2"]["Status"], "Stopped");
  EXPECT_EQ(Rows["3"]["Status"], "Q") << "an unknown code as it is";
  EXPECT_EQ(Rows["1"]["Household_Name"], "Lee house");
  // Day has Dependent set to Y, which the view turns into a 1 that can be added up.
  EXPECT_EQ(Rows["2"]["DependentCount"], "1");
}

TEST_F(IntelligentBrowse, AssessmentsOfTheRangeWithTheirClients) {
  Run("insert into Assessments (Assessment_ID, Person_ID, Client_ID, Assessment_Date, Weight, "
      "Time_Spent, Appetite) values (1, 1, '1.0', cast('2026-12-04' as date), 140, 1.5, 'G')");
  Run("insert into Assessments (Assessment_ID, Person_ID, Client_ID, Assessment_Date, Weight, "
      "Time_Spent) values (2, 2, '2.1', cast('2026-12-09' as date), 95, 1)");
  Run("insert into Assessments (Assessment_ID, Person_ID, Client_ID, Assessment_Date, Weight) "
      "values (3, 1, '1.0', cast('2026-11-04' as date), 150)");  // before the range
  TIntelligentBrowse Browse(Module());
  const TBrowseTable& Table = Browse.Run(Options(bsAssessments));
  auto Rows = ByKey(Table, "Assessment_ID");
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows["1"]["Name"], "Lee A");
  EXPECT_EQ(Rows["1"]["AgeNow"], "76");
  EXPECT_EQ(Rows["1"]["APPETITE"], "G");
  const TViewSummaries& Sums = ViewSummaries(bsAssessments);
  // 1.5 + 1 from the two December assessments. The November one is out of range and has no hours.
  EXPECT_EQ(SummaryText(Sums.Footer[1], Table), "Hours=2.50");
  // The lower of the weights 140 and 95.
  EXPECT_EQ(SummaryText(Sums.Footer[3], Table), "Min=95");
}

TEST_F(IntelligentBrowse, EveryViewShowsTheRaceByItsDescription) {
  Run("insert into RACE (RACE_CD, RACE_DESC) values ('W', 'White')");
  Run("insert into RACE (RACE_CD, RACE_DESC) values ('B', 'Black')");
  Run("update Clients set Race = 'W' where Person_ID = 1");
  Run("update Clients set Race = 'B' where Person_ID = 3");
  // Z is left out of RACE on purpose. A join that needs a match there would lose Day's row, so the
  // view must keep the row and show the code.
  Run("update Clients set Race = 'Z' where Person_ID = 2");
  Run("insert into Assessments (Assessment_ID, Person_ID, Client_ID, Assessment_Date) values "
      "(1, 1, '1.0', cast('2026-12-04' as date))");
  TIntelligentBrowse Browse(Module());
  struct TCase {
    TBrowseService Service;
    const char* Key;
    const char* Row;
    const char* Race;
  } Cases[] = {
      {bsMeals, "Person_ID", "1", "White"},
      {bsMeals, "Person_ID", "2", "Z"},  // a code the table lacks shows as stored
      {bsCounseling, "Event_Date", "12/6/2026", "White"},
      {bsCounseling, "Event_Date", "12/5/2026", "Black"},
      {bsAllServices, "Person_ID", "3", "Black"},
      {bsAllClients, "Person_ID", "1", "White"},
      {bsAllClients, "Person_ID", "4", ""},
      {bsAssessments, "Assessment_ID", "1", "White"},
  };
  for (const TCase& Case : Cases) {
    // Names the view and the row in a failure, as all cases share the same checks.
    SCOPED_TRACE(std::to_string(Case.Service) + " " + Case.Row);
    auto Rows = ByKey(Browse.Run(Options(Case.Service)), Case.Key);
    ASSERT_EQ(Rows.count(Case.Row), 1u);
    EXPECT_EQ(Rows[Case.Row]["Race"], Case.Race);
  }
  // The statistics cover the households of the last run, and the last case above ran the
  // assessments view. The meals view is therefore run again first.
  Browse.Run(Options(bsMeals));
  auto Members = ByKey(Browse.HouseholdStatistics(), "Person_ID");
  EXPECT_EQ(Members["1"]["Race"], "White");
  Browse.CloseHouseholdStatistics();
}

TEST_F(IntelligentBrowse, DiseaseFilterKeepsTheChosenDiseasesPersons) {
  TIntelligentBrowse Browse(Module());
  const std::vector<TDisease> Diseases = Browse.Diseases();
  ASSERT_EQ(Diseases.size(), 2u);
  // The list comes sorted by name, so Asthma precedes Diabetes although it was inserted later. The
  // ID is taken from the list instead of being assumed from the position.
  EXPECT_EQ(Diseases[0].Name, "Asthma");
  const int32_t Diabetes = Diseases[1].ID;
  auto Persons = [&Browse] {
    std::vector<std::string> Got;
    // AcceptedRows gives indexes into the browse's table, which itself still holds the rows the
    // filter turns away.
    for (size_t Row : Browse.AcceptedRows())
      Got.push_back(Browse.Table().Rows[Row][Browse.Table().ColumnIndex("Person_ID")]);
    std::sort(Got.begin(), Got.end());
    return Got;
  };
  struct TCase {
    TDiseaseFiltering Filtering;
    std::vector<int32_t> Chosen;
    std::vector<std::string> Expected;
  };
  // Lee and Day both have Diabetes, but only Lee has it first. Adding Asthma brings Day back
  // through her primary disease. With nothing chosen the filter lets everyone through, Kim without
  // any disease included.
  for (const TCase& Case :
       {TCase{dfAllAssigned, {Diabetes}, {"1", "2"}}, TCase{dfPrimaryOnly, {Diabetes}, {"1"}},
        TCase{dfPrimaryOnly, {Diabetes, Diseases[0].ID}, {"1", "2"}},
        TCase{dfPrimaryOnly, {}, {"1", "2", "4"}}}) {
    TBrowseOptions Filtered = Options(bsMeals);
    // The kind of filtering belongs to the options and is set before the run, while the chosen
    // diseases are given afterwards and act on the rows of that run.
    Filtered.Diseases = Case.Filtering;
    Browse.Run(Filtered);
    Browse.SetDiseaseFilter(Case.Chosen);
    EXPECT_EQ(Persons(), Case.Expected) << Case.Filtering << " " << Case.Chosen.size();
  }
  const TBrowseTable Details = Browse.ClientDiseases(2);
  ASSERT_EQ(Details.Rows.size(), 2u);
  // Asthma has rank 1 for Day and Diabetes rank 2. The names happen to sort the same way.
  EXPECT_EQ(Details.Rows[0][Details.ColumnIndex("Disease")], "Asthma") << "by rank";
}

TEST_F(IntelligentBrowse, HouseholdStatisticsListEveryMemberOfTheBrowsedHouseholds) {
  TIntelligentBrowse Browse(Module());
  TBrowseOptions Filtered = Options(bsMeals);
  Filtered.Diseases = dfPrimaryOnly;
  Browse.Run(Filtered);
  // The filter accepts Lee alone, yet Kim must appear below: the accepted rows choose the
  // households, and then the members of those households are listed whatever their diseases.
  Browse.SetDiseaseFilter({1});  // Diabetes as primary: Lee alone
  auto Rows = ByKey(Browse.HouseholdStatistics(), "Person_ID");
  ASSERT_EQ(Rows.size(), 2u) << "Lee and Kim of her household, each once";
  EXPECT_EQ(Rows["1"]["Number_Deliveries"], "3");
  EXPECT_EQ(Rows["1"]["Number_Meals"], "5");
  EXPECT_EQ(Rows["4"]["Number_Meals"], "3");
  EXPECT_EQ(Rows["4"]["Household_Name"], "Lee house");
  // The statistics spell the diet out, where the meals view shows "Mod" for the same value.
  EXPECT_EQ(Rows["1"]["Diet"], "Modified");

  // This run has no disease filter, so the earlier choice must no longer narrow the households.
  Browse.Run(Options(bsAllServices));
  auto All = ByKey(Browse.HouseholdStatistics(), "Person_ID");
  // Ray has neither a household nor a delivery. His row shows that browsed clients without a
  // household are listed too, and that missing deliveries count as 0 and not as blank.
  EXPECT_EQ(All.count("3"), 1u) << "counselled without deliveries, with zeros";
  EXPECT_EQ(All["3"]["Number_Deliveries"], "0");
  Browse.CloseHouseholdStatistics();
}

}  // namespace
}  // namespace bv

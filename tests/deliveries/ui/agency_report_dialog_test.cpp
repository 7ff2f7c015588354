// The agency report options as staff use them, opened through the window catalogue: the
// catalogue with the agency's templates and the preference rule, the date labels of the
// demographics as of a stop date, every built-in printed to PDF and read back (each delivered
// item priced once, by its fund, service and method, the client's own rate first), the stored
// statements that replace the built-in demographics, the client disease options and their
// settings, and the report chosen kept in the user's "Brondev.ini".

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <fstream>

#include "app/ini_file.h"
#include "app/ui/db_date_edit.h"
#include "deliveries/agency_report_rules.h"
#include "deliveries/ui/form_agency_report_choice.h"
#include "deliveries/ui/form_date_range3.h"
#include "engine/access/table.h"
#include "tests/deliveries/ui/counseling_agency_dialogs_test.h"

namespace bv {
namespace {

using testing::FixtureToday;

class AgencyReportDialog : public testing::TCounselingAgencyTest {
 protected:
  void SetUp() override {
    TCounselingAgencyTest::SetUp();
    Run("update Clients set ORG_CLIENT = 'N', DEPENDENT = 'N'");
    // Client 7 goes on; client 8 stops after the stop dates' day.
    Run("update Clients set STOP_DTE = " + Date(FixtureToday + 5) + " where Person_ID = 8");
    Session(7, FixtureToday - 2, 70, 1, 21, 1.5, "First talk");
    Session(8, FixtureToday - 1, 71, 2, 22, 1, "Group one");
    for (const auto& [ID, Person, Day, Fund, Zip, Status] :
         {std::tuple{1, 7, FixtureToday - 1, "OAA", "10001", ""},
          std::tuple{2, 8, FixtureToday - 1, "OAA", "10002", ""},
          std::tuple{3, 8, FixtureToday, "XYZ", "10002", "C"},
          std::tuple{4, 7, FixtureToday - 40, "OAA", "10001", ""}}) {
      Delivery(ID, Person, Day, "OD", 1, 0, Status);
      Run("update Deliveries set Funding_Desc = '" + std::string(Fund) + "', ZIP = '" + Zip +
          "' where Deliv_ID = " + std::to_string(ID));
      DeliveredItem(ID, Person, Day, 10, 2);
    }
    DeliveredItem(2, 8, FixtureToday - 1, 12, 1);
    // Item 10: the agency's rate of fund OAA and service 1, client 7's own, and rates that do
    // not apply (another service, another method, another fund).
    for (const char* Row : {"0, 1, 'OAA', 10, 5.00, 'F'", "7, 1, 'OAA', 10, 4.00, 'F'",
                            "0, 2, 'OAA', 10, 91.00, 'F'", "0, 1, 'OAA', 10, 92.00, 'U'",
                            "0, 1, 'XYZ', 10, 3.00, 'F'", "0, 1, 'OAA', 12, 7.50, 'F'"})
      Run(std::string("insert into Pricing (Person_ID, Service_ID, Fund_CD, Item_ID, Amount, "
                      "Method) values (") +
          Row + ")");
    // Fund MOW's rates as the funding sources' editor keeps them: no service, a unit that is a
    // meal (lunches) or an item's number.
    Delivery(5, 7, FixtureToday - 2, "OD", 1, 0, "");
    Run("update Deliveries set Funding_Desc = 'MOW', ZIP = '10001' where Deliv_ID = 5");
    DeliveredItem(5, 7, FixtureToday - 2, 10, 1);
    DeliveredItem(5, 7, FixtureToday - 2, 12, 1);
    Run("update Items set Meal = 'L' where Item_ID = 10");
    Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount, Method) values (0, 'MOW', 'L', "
        "5.00, 'F')");
    Run("insert into Pricing (Person_ID, Fund_CD, Unit, Item_ID, Amount, Method) values (0, "
        "'MOW', '12', 12, 6.25, 'F')");
    Run("insert into Fundsrcs (FUND_CD, FUND_SRCE, BILLED_PARTY) values ('MOW', 'Meals Fund', "
        "'3')");
    Run("insert into Fundsrcs (FUND_CD, FUND_SRCE, BILLED_PARTY) values ('OAA', 'Older "
        "Americans', 'F')");
    Run("insert into Fundsrcs (FUND_CD, FUND_SRCE, BILLED_PARTY) values ('XYZ', 'Xylo Fund', "
        "'C')");
    Run("insert into Zips (ZIP, CITY, COUNTY) values ('10001', 'York', 'Kings')");
    Run("insert into Zips (ZIP, CITY, COUNTY) values ('10002', 'York', 'Queens')");
    Run("insert into Diseases (DISEASE) values ('Diabetes')");
    Run("insert into Diseases (DISEASE) values ('Asthma')");
    Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (7, 1, 1)");
    Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (7, 2, 2)");
    Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (8, 2, 1)");
  }
  std::unique_ptr<TFormAgencyReportChoice> Open() {
    auto Form = TCounselingAgencyTest::Open<TFormAgencyReportChoice>("TFormAgencyReportChoice");
    Form->Picker(1)->SetValue(FixtureToday - 7);
    Form->Picker(2)->SetValue(FixtureToday);
    return Form;
  }
  // The disease options answered once they are shown: a service (-1 none), the check box, OK or
  // Cancel.
  void AnswerDiseaseOptions(int Service, bool Primary, bool Accept) {
    auto* Timer = new QTimer(QApplication::instance());
    QObject::connect(Timer, &QTimer::timeout, [=] {
      auto* Dialog = qobject_cast<TFormDateRange3*>(QApplication::activeModalWidget());
      if (!Dialog) return;
      Timer->stop();
      Timer->deleteLater();
      AskedService = Dialog->ComboBoxService()->currentIndex();
      AskedPrimary = Dialog->wwCheckBoxPrimaryDiseaseOnly()->isChecked();
      AskedStart = Dialog->DateTimePickerStart()->Value().value_or(0);
      Dialog->ComboBoxService()->setCurrentIndex(Service);
      Dialog->wwCheckBoxPrimaryDiseaseOnly()->setChecked(Primary);
      QTest::mouseClick(Accept ? Dialog->ButtonOK() : Dialog->ButtonCancel(), Qt::LeftButton);
    });
    Timer->start(10);
  }
  std::string AppDataFile(const char* Name) { return Module().cAppDataFolder + Name; }
  // Whether one line of the text holds these parts, in this order.
  static bool LineHas(const std::string& Text, const std::vector<std::string>& Parts) {
    size_t Begin = 0;
    while (Begin < Text.size()) {
      const size_t End = std::min(Text.find('\n', Begin), Text.size());
      const std::string Line = Text.substr(Begin, End - Begin);
      size_t At = 0;
      bool All = true;
      for (const std::string& Part : Parts) {
        At = Line.find(Part, At);
        if (At == std::string::npos) {
          All = false;
          break;
        }
        At += Part.size();
      }
      if (All) return true;
      Begin = End + 1;
    }
    return false;
  }
  int AskedService = -2;
  bool AskedPrimary = false;
  cairn::TDateTime AskedStart = 0;
};

TEST_F(AgencyReportDialog, CatalogueDateLabelsAndThePreferenceRule) {
  std::ofstream(DataDirectoryFile(Module(), "USERREPORTAGENCYYearly.rtm")) << "{}";
  Run("update Staff set Preferred_Agency_Report = 4 where Staff_ID = 21");
  auto Form = Open();
  EXPECT_EQ(Form->windowTitle(), "Agency Report Options");
  EXPECT_FALSE(Form->GroupBoxServices()->isVisible());
  EXPECT_FALSE(Form->GroupBoxRouteLimit()->isVisible());
  QComboBox* Reports = Form->RzComboBoxReportName();
  ASSERT_EQ(Reports->count(), AgencyBuiltIns + 1);
  EXPECT_EQ(Reports->itemText(6), "Transaction Report by Funder");
  EXPECT_EQ(Reports->itemText(13), "Yearly (User-Defined)");
  EXPECT_EQ(Reports->currentIndex(), 4) << "the staff member's preference";

  Reports->setCurrentIndex(arActiveDemographics);
  EXPECT_EQ(Form->LabelStart()->text(), "Use Stop Dates as of");
  EXPECT_FALSE(Form->Picker(2)->isVisible());
  EXPECT_FALSE(Form->LabelEnd()->isVisible());
  Reports->setCurrentIndex(3);
  EXPECT_EQ(Form->LabelStart()->text(), "From");
  EXPECT_EQ(Form->LabelEnd()->text(), "To (and including)");
  EXPECT_TRUE(Form->Picker(2)->isVisible());
  EXPECT_TRUE(Form->Picker(1)->isEnabled());
  Reports->setCurrentIndex(13);
  EXPECT_FALSE(Form->Picker(1)->isEnabled()) << "a template of the agency's own";
  Reports->setCurrentIndex(8);
  Form->reject();
  EXPECT_EQ(
      TIniFile(AppDataFile("Brondev.ini")).ReadString("FormAgencyReportChoice", "ReportChoice", ""),
      "8");
  // A preference beyond the list, none set, or no staff row: the saved choice decides.
  for (const char* Preference : {"99", "null", "0"}) {
    Run(std::string("update Staff set Preferred_Agency_Report = ") + Preference);
    if (std::string_view(Preference) == "0") Module().cUserName = "nobody";
    Form->show();
    EXPECT_EQ(Reports->currentIndex(), 8) << Preference;
    Form->reject();
  }
  std::filesystem::remove(DataDirectoryFile(Module(), "USERREPORTAGENCYYearly.rtm"));
  Form->show();
  EXPECT_EQ(Reports->count(), AgencyBuiltIns);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(AgencyReportDialog, EveryCountDemographicAndTransactionReportPrints) {
  auto Form = Open();
  for (int Index = 0; Index <= arLastTransaction; ++Index) {
    SCOPED_TRACE(Index);
    Form->RzComboBoxReportName()->setCurrentIndex(Index);
    const std::string Text = Print(*Form);
    testing::ExpectMatchesReference(Text, "deliveries",
                                    "agency_report_" + std::to_string(Index) + ".txt");
    EXPECT_EQ(Port.TemplateFile(),
              DataDirectoryFile(Module(), AgencyReportDefs()[size_t(Index)].Template));
    EXPECT_EQ(Port.ExportFileName, "Delivery Report.pdf");
    if (Index >= arFirstTransaction) {
      // Rates of another service, method or fund never join; the client's own wins.
      for (const char* Wrong : {"91.00", "92.00", "Ann7 C-7 OAA 10 2 5.00"})
        EXPECT_FALSE(Has(Text, Wrong)) << Wrong;
      EXPECT_FALSE(Has(Text, "11/")) << "deliveries before the period";
      // Each item by its name with the funder's rate as cost: of its meal, of the item itself.
      if (Index <= arLastTransaction - 2) {
        EXPECT_TRUE(LineHas(Text, {"Lee, Ann7", "MOW", "Soup", "1", "5.00", "5.00"})) << Text;
        EXPECT_TRUE(LineHas(Text, {"Lee, Ann7", "MOW", "Stew", "1", "6.25", "6.25"})) << Text;
      }
    }
  }
  EXPECT_FALSE(Reports->Query("QueryDemogMlCt").Active());
  EXPECT_FALSE(Reports->Table("MemTableBrondevalleReportParameters").Active());
  EXPECT_EQ(PrintCount, arLastTransaction + 1);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(AgencyReportDialog, StoredStatementsReplaceTheBuiltInDemographics) {
  auto Form = Open();
  // The columns the template prints.
  const std::string Columns =
      "Client_ID as Clients, ''Kind'' as \"Client/Dependent\", ''Any'' as Age, ''?'' as \"HIV "
      "Status\", Sex as Gender, ";
  Run("insert into Queries (QUERY_NAME, QUERY_LINES) values ('NEW_CLIENT_DEMOGRAPHICS', 'select "
      "Intake_Dte as Start, " +
      Columns +
      "''Stored'' as Race from Clients where Intake_Dte >= :dStart and Intake_Dte <= "
      ":dEnd')");
  Form->RzComboBoxReportName()->setCurrentIndex(arStartingDemographics);
  std::string Text = Print(*Form);
  EXPECT_TRUE(Has(Text, "Stored")) << Text;
  EXPECT_TRUE(Has(Text, "C-7")) << Text;
  EXPECT_FALSE(Has(Text, "C-8")) << "taken in before the period";
  // A stored text without the stop date runs without it.
  Run("insert into Queries (QUERY_NAME, QUERY_LINES) values ('ALL_ACTIVE_CLIENT_DEMOGRAPHICS', "
      "'select " +
      Columns + "''Everyone'' as Race, Start_Dte, Stop_Dte from Clients')");
  Form->RzComboBoxReportName()->setCurrentIndex(arActiveDemographics);
  Text = Print(*Form);
  EXPECT_TRUE(Has(Text, "Everyone") && Has(Text, "C-7") && Has(Text, "C-8")) << Text;
  // An empty stored statement leaves the built-in text.
  Run("update Queries set QUERY_LINES = '' where QUERY_NAME = 'ALL_ACTIVE_CLIENT_DEMOGRAPHICS'");
  Text = Print(*Form);
  EXPECT_FALSE(Has(Text, "Everyone")) << Text;
  EXPECT_TRUE(Has(Text, "C-7")) << Text;
  EXPECT_FALSE(Has(Text, "C-8")) << "stopped before the date";
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(AgencyReportDialog, ClientDiseasesAskTheirOptionsAndKeepThem) {
  auto Form = Open();
  Form->RzComboBoxReportName()->setCurrentIndex(arDiseasesRanked);
  struct TCase {
    int Index, Service;
    bool Primary;
    const char* Reference;
  } Cases[] = {
      {arDiseasesRanked, 0, false, "agency_report_11.txt"},
      {arDiseasesAlphabetical, 1, true, "agency_report_12.txt"},
      {arDiseasesRanked, 2, false, "agency_report_11_all.txt"},
      {arDiseasesRanked, 2, false, "agency_report_11_all.txt"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Reference);
    Form->RzComboBoxReportName()->setCurrentIndex(C.Index);
    AnswerDiseaseOptions(C.Service, C.Primary, true);
    testing::ExpectMatchesReference(Print(*Form), "deliveries", C.Reference);
    EXPECT_EQ(AskedStart, FixtureToday - 7) << "the dialog starts on this window's dates";
  }
  EXPECT_EQ(AskedService, 2) << "the service chosen last time";
  // Cancelled: nothing printed, the window usable, the choices kept.
  AnswerDiseaseOptions(1, true, false);
  EXPECT_EQ(Print(*Form), "");
  EXPECT_TRUE(Form->ButtonOK()->isEnabled());
  const TIniFile User(Module().UserIniFileName());
  EXPECT_EQ(User.ReadString("FormDateRange3", "ServiceSelection", ""), "1");
  EXPECT_EQ(User.ReadString("FormDateRange3", "PrimaryDisease", ""), "1");
  AnswerDiseaseOptions(-1, false, false);
  EXPECT_EQ(Print(*Form), "");
  EXPECT_TRUE(AskedPrimary);
  EXPECT_EQ(PrintCount, 4);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(AgencyReportDialog, AnAgencyTemplateThatIsGoneIsNamed) {
  const std::string Mine = DataDirectoryFile(Module(), "USERREPORTAGENCYMine.rtm");
  std::ofstream(Mine) << R"({"brondevalleReport": 1, "title": {"height": 8, "components": [
      {"type": "text", "text": "Ours to {DBPipelineReportParameters.Period_Ending}",
       "width": 150, "height": 6}]}})";
  auto Form = Open();
  Form->RzComboBoxReportName()->setCurrentIndex(AgencyBuiltIns);
  EXPECT_TRUE(Has(Print(*Form), "Ours to 12/14/2026"));
  std::filesystem::remove(Mine);
  Prompt.Expect(pkWarning, std::string(MissingTemplateText) + Mine);
  EXPECT_EQ(Print(*Form), "");
  EXPECT_TRUE(Form->ButtonCancel()->isEnabled());
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv

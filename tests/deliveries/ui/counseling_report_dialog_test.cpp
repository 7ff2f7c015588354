// The counseling report options as staff use them, opened through the window catalogue: the
// event and location lists, the catalogue with the agency's templates and the preference rule,
// the controls each report offers, the four built-ins printed to PDF and read back, the event
// and location limits, the report chosen kept in the data directory, a missing template and
// event codes that cannot be read.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QRadioButton>
#include <QTabWidget>
#include <fstream>

#include "app/ini_file.h"
#include "app/ui/check_combo.h"
#include "app/ui/db_date_edit.h"
#include "deliveries/counseling_report_rules.h"
#include "deliveries/ui/form_counseling_report_choice.h"
#include "tests/deliveries/ui/counseling_agency_dialogs_test.h"

namespace bv {
namespace {

using testing::FixtureToday;

class CounselingReportDialog : public testing::TCounselingAgencyTest {
 protected:
  void SetUp() override {
    TCounselingAgencyTest::SetUp();
    Session(7, FixtureToday - 2, 70, 1, 21, 1.5, "First talk");
    Session(7, FixtureToday - 1, 71, 2, 22, 2, "Group one");
    Session(8, FixtureToday - 1, 70, 3, 22, 0.5, "Short one");
    Session(8, FixtureToday - 30, 71, 1, 21, 1, "Long ago");
    Session(8, FixtureToday - 1, 55, 1, 21, 1, "A meal");
  }
  void Prefer(const char* Value) {
    Run(std::string("update Staff set Preferred_Counseling_Report = ") + Value +
        " where Staff_ID = 21");
  }
  void SaveChoice(int Index) {
    TIniFile(DataDirectoryFile(Module(), "Brondev.ini"))
        .WriteString("FormCounselingReportChoice", "ReportChoice", std::to_string(Index));
  }
  std::unique_ptr<TFormCounselingReportChoice> Open() {
    return TCounselingAgencyTest::Open<TFormCounselingReportChoice>("TFormCounselingReportChoice");
  }
};

TEST_F(CounselingReportDialog, ListsCatalogueAndThePreferenceRule) {
  std::ofstream(DataDirectoryFile(Module(), "USERREPORTCOUNSELINGMonthly.rtm")) << "{}";
  auto Form = Open();
  EXPECT_EQ(Form->windowTitle(), "Counseling Report Options");
  EXPECT_EQ(Form->GroupBoxServices()->title(), "Limit the report to specific events?");
  EXPECT_EQ(Form->GroupBoxRouteLimit()->title(), "Location Selection");
  EXPECT_FALSE(Form->RzPageControlDateRangeType()->isTabVisible(1));
  EXPECT_FALSE(Form->RadioButtonRoutes()->isVisible());
  EXPECT_EQ(Form->CheckedComboBoxServices()->Items(),
            QStringList({"Intake Talk     [70]", "Group Session     [71]"}));
  EXPECT_EQ(Form->CheckedComboBoxRoute()->Items(),
            QStringList({"East Wing     [3]", "North Centre     [1]", "South Hall     [2]"}));
  EXPECT_EQ(Form->Picker(1)->Value(), cairn::Today());
  QComboBox* Reports = Form->RzComboBoxReportName();
  ASSERT_EQ(Reports->count(), 5);
  EXPECT_EQ(Reports->itemText(4), "Monthly (User-Defined)");
  EXPECT_FALSE(Form->QueryEvents().Active());

  // The dates for the built-ins, the lists for the session listings only.
  struct TControls {
    int Index;
    bool Dates, Lists;
  } Controls[] = {{0, true, false}, {2, true, true}, {4, false, false}};
  for (const TControls& C : Controls) {
    Reports->setCurrentIndex(C.Index);
    EXPECT_EQ(Form->Picker(1)->isEnabled(), C.Dates) << C.Index;
    EXPECT_EQ(Form->Picker(2)->isEnabled(), C.Dates) << C.Index;
    EXPECT_EQ(Form->CheckedComboBoxServices()->isEnabled(), C.Lists) << C.Index;
    EXPECT_EQ(Form->CheckedComboBoxRoute()->isEnabled(), C.Lists) << C.Index;
    EXPECT_EQ(Form->RzRadioButtonExcludeRoutes()->isEnabled(), C.Lists) << C.Index;
  }
  Reports->setCurrentIndex(3);
  Form->reject();
  EXPECT_EQ(TIniFile(DataDirectoryFile(Module(), "Brondev.ini"))
                .ReadString("FormCounselingReportChoice", "ReportChoice", ""),
            "3");

  // A preference within the list wins; none, or 0, starts on report 0 whatever was saved; one
  // out of the list lets the saved choice decide.
  struct TCase {
    const char* Preferred;
    int Saved, Selected;
  } Cases[] = {{"2", 3, 2}, {"null", 3, 0}, {"0", 3, 0}, {"-1", 3, 3}, {"9", 4, 4}, {"9", 7, 0}};
  for (const TCase& C : Cases) {
    Prefer(C.Preferred);
    SaveChoice(C.Saved);
    Form->show();
    EXPECT_EQ(Reports->currentIndex(), C.Selected) << C.Preferred << " " << C.Saved;
    Form->reject();
  }
  // The same window shown again without the agency's template lists the four built-ins.
  std::filesystem::remove(DataDirectoryFile(Module(), "USERREPORTCOUNSELINGMonthly.rtm"));
  Form->show();
  EXPECT_EQ(Reports->count(), CounselingBuiltIns);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(CounselingReportDialog, EveryBuiltInPrintsItsSessionsAndTheListsLimitThem) {
  auto Form = Open();
  Form->Picker(1)->SetValue(FixtureToday - 7);
  Form->Picker(2)->SetValue(FixtureToday);
  for (int Index = 0; Index < CounselingBuiltIns; ++Index) {
    SCOPED_TRACE(Index);
    Form->RzComboBoxReportName()->setCurrentIndex(Index);
    const std::string Text = Print(*Form);
    testing::ExpectMatchesReference(Text, "deliveries",
                                    "counseling_report_" + std::to_string(Index) + ".txt");
    EXPECT_EQ(Port.TemplateFile(),
              DataDirectoryFile(Module(), CounselingReportDefs()[size_t(Index)].Template));
    EXPECT_EQ(Port.ExportFileName, "Delivery Report.pdf");
    EXPECT_TRUE(Port.ShowPrintDialog);
    EXPECT_FALSE(Has(Text, "A meal")) << "a meal is no counseling";
    EXPECT_FALSE(Has(Text, "Long ago")) << "before the period";
  }
  for (const char* Name : {"QueryCounselingSums", "QueryCounselingReportData"})
    EXPECT_FALSE(Reports->Query(Name).Active()) << Name;

  // One event, then all locations but North Centre.
  Form->RzComboBoxReportName()->setCurrentIndex(3);
  Form->CheckedComboBoxServices()->ClickCheck(0);  // Intake Talk
  std::string Text = Print(*Form);
  EXPECT_TRUE(Has(Text, "First talk") && Has(Text, "Short one")) << Text;
  EXPECT_FALSE(Has(Text, "Group one")) << Text;
  Form->CheckedComboBoxServices()->ClickCheck(0);
  Form->CheckedComboBoxRoute()->ClickCheck(1);  // North Centre
  Form->RzRadioButtonExcludeRoutes()->setChecked(true);
  Text = Print(*Form);
  EXPECT_TRUE(Has(Text, "Group one") && Has(Text, "Short one")) << Text;
  EXPECT_FALSE(Has(Text, "First talk")) << Text;
  EXPECT_EQ(PrintCount, 6);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(CounselingReportDialog, AgencyTemplatesMissingOnesAndUnreadableEventCodes) {
  const std::string Mine = DataDirectoryFile(Module(), "USERREPORTCOUNSELINGMine.rtm");
  std::ofstream(Mine) << R"({"brondevalleReport": 1, "title": {"height": 8, "components": [
      {"type": "text", "text": "Our own report from {DBPipelineReportParameters.Period_Beginning}",
       "width": 150, "height": 6}]}})";
  auto Form = Open();
  Form->RzComboBoxReportName()->setCurrentIndex(4);
  EXPECT_TRUE(Has(Print(*Form), "Our own report from 12/14/2026"));
  EXPECT_EQ(Port.TemplateFile(), Mine);
  std::filesystem::remove(Mine);
  Prompt.Expect(pkWarning, std::string(MissingTemplateText) + Mine);
  EXPECT_EQ(Print(*Form), "");
  // A built-in template that is missing: named by the printing, the window stays usable.
  const std::string Location = DataDirectoryFile(Module(), "CounselingSummaryByLocation.rtm");
  std::filesystem::remove(Location);
  Form->RzComboBoxReportName()->setCurrentIndex(1);
  Prompt.Expect(pkError, ReportTemplateNotFound(Location));
  EXPECT_EQ(Print(*Form), "");
  EXPECT_TRUE(Form->ButtonOK()->isEnabled());
  EXPECT_TRUE(Form->ButtonCancel()->isEnabled());
  EXPECT_FALSE(Reports->Query("QueryCounselingReportData").Active());
  EXPECT_TRUE(Prompt.Failures().empty());
  Form->reject();

  // Event codes that cannot be read: the engine's code in the message.
  // Nothing of the report data holds the table any more.
  Reports->Query("QueryCounselingReportData").UnPrepare();
  Run("drop table EventCds");
  Prompt.Expect(pkError, EventCodesErrorText(11010));
  Form->show();
  EXPECT_FALSE(Form->QueryEvents().Active());
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv

// The delivery report options window as staff use it: the catalogue with the agency's
// templates, the report selected on show, the controls each report offers, the separate-dates
// pickers, the settings kept in the data directory, and OK running a report and leaving the
// window open until Cancel.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "app/ini_file.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/check_combo.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/data_module2.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/form_delivery_diet_criteria.h"
#include "deliveries/ui/form_delivery_report_choice.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "engine/access/table.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

// Gives each test a signed-in user, two routes, two agency templates and a report window whose
// output goes to a recording printer. The window is built but not shown, since several tests
// change the database or the settings file before it opens.
class DeliveryReportChoice : public testing::TDeliveriesTest {
 protected:
  // The base class comes first because the lines after it need its module. The template files are
  // written before the window that lists them is made.
  void SetUp() override {
    testing::TDeliveriesTest::SetUp();
    // The name by which the window finds the user's row in Staff, and with it the preferred
    // report.
    Module().cUserName = "admin";
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R2', 'South')");
    // The two names differ in the case of prefix and extension; both must be listed, so the match
    // has to ignore case.
    for (const char* Name : {"USERREPORTDELIVERYDrivers.rtm", "userreportdeliveryCoolers.RTM"})
      std::ofstream(DataDirectoryFile(Module(), Name)) << "{}";
    DM2 = std::make_unique<TDataModule2>(Module());
    Printer.Attach(Port);
    Form = std::make_unique<TFormDeliveryReportChoice>(Module(), *DM2, Port);
  }
  // The window holds references to the data module and the port, so it goes first, then the data
  // module, and the base class last.
  void TearDown() override {
    Form.reset();
    DM2.reset();
    testing::TDeliveriesTest::TearDown();
  }
  // Opens the settings file anew on each call, so it sees what the window has just written. A
  // missing key reads as "?", which cannot be mistaken for a stored empty value. The cast is there
  // because Module() is not const.
  std::string Ini(const char* Key) const {
    return TIniFile(DataDirectoryFile(const_cast<DeliveryReportChoice*>(this)->Module(),
                                      "Brondevalle.ini"))
        .ReadString("FormDeliveryReportChoice", Key, "?");
  }
  // The picker gains the focus, as a click or Tab gives it.
  static void Enter(QWidget* Picker) {
    // The event is sent straight to the picker and handled before the call returns, so the test
    // does not depend on the desktop making the window active.
    QFocusEvent Event(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(Picker, &Event);
  }
  // Members are destroyed in reverse order, so the window would still go before the printer, the
  // port and the data module it uses if TearDown had not run.
  std::unique_ptr<TDataModule2> DM2;
  TReportPort Port;
  TRecordingPrinter Printer;
  std::unique_ptr<TFormDeliveryReportChoice> Form;
};

TEST_F(DeliveryReportChoice, TheCatalogueEndsWithTheAgencysTemplatesAndTheListsAreFilled) {
  Form->show();
  EXPECT_EQ(Form->windowTitle(), "Delivery Report Options");
  QComboBox* Reports = Form->RzComboBoxReportName();
  // 25 built-in reports at indexes 0 to 24, then the two templates at 25 and 26. Coolers comes
  // before Drivers although its file was written second.
  ASSERT_EQ(Reports->count(), 27);
  EXPECT_EQ(Reports->itemText(6).toStdString(), "Client Count by Service / Diet /  Route");
  EXPECT_EQ(Reports->itemText(25).toStdString(), "Coolers (User-Defined)");
  EXPECT_EQ(Reports->itemText(26).toStdString(), "Drivers (User-Defined)");
  EXPECT_EQ(Reports->currentIndex(), 0);
  EXPECT_EQ(Form->CheckedComboBoxServices()->Items(),
            QStringList({"Home Meals  [1]", "Frozen  [2]"}));
  EXPECT_EQ(Form->CheckedComboBoxRoute()->Items(), QStringList({"R1", "R2"}));
  EXPECT_EQ(Form->RzRadioButtonIncludeRoutes()->text(), "Include these routes");
  // Both date pages open; pickers 1 and 3 start tomorrow.
  Form->RzPageControlDateRangeType()->setCurrentIndex(1);
  EXPECT_TRUE(Form->Picker(3)->isVisible());
  EXPECT_EQ(Form->Picker(3)->Value(), testing::FixtureToday + 1);
  // The first separate date is filled but the second is not, so the third cannot be entered yet.
  EXPECT_FALSE(Form->Picker(5)->isEnabled());
  // Routes and distribution centres share one list and one pair of buttons: the choice relabels
  // the buttons and refills the list.
  Form->RadioButtonDistCenters()->click();
  EXPECT_EQ(Form->RzRadioButtonExcludeRoutes()->text(), "Exclude these centers");
  EXPECT_TRUE(Form->CheckedComboBoxRoute()->Items().isEmpty()) << "no distribution centres";
  QTest::mouseClick(Form->ButtonCancel(), Qt::LeftButton);
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(DeliveryReportChoice, EachReportOffersItsControls) {
  Form->show();
  // One report for each combination: 0 offers everything, 3 lacks duplex, 24 takes no dates, and
  // 26, an agency template, offers none of these controls.
  struct TCase {
    int Index;
    bool Pickers, Lists, Duplex;
  } Cases[] = {{0, true, true, true},
               {3, true, true, false},
               {24, false, true, false},
               {26, false, false, false}};
  for (const TCase& C : Cases) {
    Form->RzComboBoxReportName()->setCurrentIndex(C.Index);
    EXPECT_EQ(Form->Picker(1)->isEnabled(), C.Pickers) << C.Index;
    EXPECT_EQ(Form->Picker(2)->isEnabled(), C.Pickers) << C.Index;
    EXPECT_EQ(Form->CheckedComboBoxServices()->isEnabled(), C.Lists) << C.Index;
    EXPECT_EQ(Form->CheckedComboBoxRoute()->isEnabled(), C.Lists) << C.Index;
    EXPECT_EQ(Form->RzRadioButtonExcludeRoutes()->isEnabled(), C.Lists) << C.Index;
    EXPECT_EQ(Form->CheckBoxDuplex()->isEnabled(), C.Duplex) << C.Index;
  }
}

TEST_F(DeliveryReportChoice, TheSettingsRoundTripAndThePreferenceComesFirst) {
  Form->show();
  Form->RzComboBoxReportName()->setCurrentIndex(26);
  Form->CheckedComboBoxServices()->SetChecked(1, true);
  Form->RzRadioButtonPrinter()->setChecked(true);
  Form->RzPageControlDateRangeType()->setCurrentIndex(1);
  // Closing the window is what writes the settings, so the file is read after this line.
  Form->close();
  EXPECT_EQ(Ini("ReportChoice"), "26");
  // The box checked at index 1 is "Frozen  [2]" and is stored as 2, not as its index.
  EXPECT_EQ(Ini("ServiceChoices"), "2");
  EXPECT_EQ(Ini("PrintDestination"), "Printer");
  EXPECT_EQ(Ini("DateRangeType"), "1");

  // Changes the hidden window away from what was stored. Whatever shows after the next opening
  // must therefore have been read from the file and not left over in the controls.
  Form->RzPageControlDateRangeType()->setCurrentIndex(0);
  Form->RzRadioButtonScreen()->setChecked(true);
  Form->CheckedComboBoxServices()->SetChecked(1, false);
  Form->show();
  EXPECT_EQ(Form->RzComboBoxReportName()->currentIndex(), 0)
      << "the user's preference (0 without one) comes before the stored index";
  EXPECT_TRUE(Form->CheckedComboBoxServices()->IsChecked(1));
  EXPECT_FALSE(Form->CheckedComboBoxServices()->IsChecked(0));
  EXPECT_TRUE(Form->RzRadioButtonPrinter()->isChecked());
  EXPECT_EQ(Form->RzPageControlDateRangeType()->currentIndex(), 1);
  Form->close();

  // The signed-in user's preference wins; one past the list falls back to the stored index,
  // and a stored index past the list too leaves the first report.
  struct TCase {
    int Preference;
    const char* Stored;
    int Expected;
  } Cases[] = {{2, "26", 2}, {30, "25", 25}, {30, "40", 0}};
  for (const TCase& C : Cases) {
    // Removes the row of the round before, so that the user has one preference at a time.
    Run("delete from Staff where User_ID = 'admin'");
    Run("insert into Staff (STAFF_ID, USER_ID, PREFERRED_DELIVERY_REPORT) values (90, 'admin', " +
        std::to_string(C.Preference) + ")");
    // Written before each show, because the window picks its report as it opens; whatever an
    // earlier round stored is overwritten.
    TIniFile(DataDirectoryFile(Module(), "Brondevalle.ini"))
        .WriteString("FormDeliveryReportChoice", "ReportChoice", C.Stored);
    Form->show();
    EXPECT_EQ(Form->RzComboBoxReportName()->currentIndex(), C.Expected) << C.Preference;
    Form->hide();
  }
  // No message came up that the test had not announced, not even for the indexes past the list.
  EXPECT_TRUE(Prompt.Failures().empty());
}

// Pickers 3 to 6 hold the separate dates and must be filled without gaps. With the first at
// 12/15/2026, entering the second proposes 12/16 and entering the third 12/17.
TEST_F(DeliveryReportChoice, SeparateDatesStayAPrefixAndProposeTheNextDay) {
  Form->show();
  Form->RzPageControlDateRangeType()->setCurrentIndex(1);
  const cairn::TDateTime First = testing::FixtureToday + 1;
  Enter(Form->Picker(4));
  EXPECT_EQ(Form->Picker(4)->Value(), First + 1) << "entering the empty second date";
  EXPECT_TRUE(Form->Picker(5)->isEnabled());
  Enter(Form->Picker(5));
  EXPECT_EQ(Form->Picker(5)->Value(), First + 2);
  // Emptying a date in the middle would leave a gap, so the later date is cleared and its picker
  // disabled along with the one after it.
  Form->Picker(4)->SetValue(std::nullopt);
  EXPECT_FALSE(Form->Picker(5)->Value().has_value()) << "clearing the second clears the third";
  EXPECT_FALSE(Form->Picker(5)->isEnabled());
  EXPECT_FALSE(Form->Picker(6)->isEnabled());
  // The range pickers drag each other along.
  Form->Picker(1)->SetValue(First + 5);
  // The start moved to 12/20, past the end, so the end follows; next the end moves back to 12/17
  // and pulls the start with it. The start is thus never later than the end here.
  EXPECT_EQ(Form->Picker(2)->Value(), First + 5);
  Form->Picker(2)->SetValue(First + 2);
  EXPECT_EQ(Form->Picker(1)->Value(), First + 2);
}

TEST_F(DeliveryReportChoice, OKRunsTheReportAndTheWindowStaysOpenForTheNext) {
  // Puts the report templates into the data directory, where the paths expected below point.
  InstallReportTemplates(DataDirectoryFile(Module(), ""));
  Form->show();
  Form->RzRadioButtonPrinter()->setChecked(true);
  Form->CheckBoxDuplex()->setChecked(true);
  // No report was chosen, so the first in the list runs, for the default date of tomorrow.
  QTest::mouseClick(Form->ButtonOK(), Qt::LeftButton);
  ASSERT_EQ(Printer.Printed.size(), 1u);
  EXPECT_EQ(Printer.Printed[0].TemplateFile, DataDirectoryFile(Module(), "DailyRunRAP190506.rtm"));
  EXPECT_EQ(Printer.Printed[0].Device, rdPrinter);
  EXPECT_TRUE(Printer.Printed[0].Duplex);
  EXPECT_TRUE(Printer.Printed[0].FirstGroupOnOddPage);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_TRUE(Form->ButtonOK()->isEnabled());
  EXPECT_TRUE(Form->ButtonCancel()->isEnabled());
  // The run leaves its parameters in this table, the date both as a date value and as text for
  // printing: 12/15/2026.
  cairn::TCairnTable& Parameters = DM2->Table("MemTableBrondevalleReportParameters");
  EXPECT_EQ(Parameters.FieldByName("DeliveryDate1")->AsDateTime(), testing::FixtureToday + 1);
  EXPECT_EQ(Parameters.FieldByName("Period_Beginning")->AsString(), "12/15/2026");

  // The separate-dates page with no date is refused.
  Form->RzPageControlDateRangeType()->setCurrentIndex(1);
  // The first date is emptied, so none of the separate dates is set and OK has no day to report
  // on.
  Form->Picker(3)->SetValue(std::nullopt);
  Prompt.Expect(pkWarning, NoDateChosenText);
  QTest::mouseClick(Form->ButtonOK(), Qt::LeftButton);
  // Still the one report from before: the refusal came ahead of any printing, and the window stays
  // open to be corrected.
  EXPECT_EQ(Printer.Printed.size(), 1u);
  EXPECT_TRUE(Form->isVisible());
  Form->reject();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(Prompt.Failures().empty());
}

// Runs two reports from one window. The first prints straight away; the second asks for diets, and
// its rows and title must reflect the answer.
TEST_F(DeliveryReportChoice, OKPrintsTheCountReportsAndAsksTheDietsOfTheSelectedDietReport) {
  InstallReportTemplates(DataDirectoryFile(Module(), ""));
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low Salt', 'LS')");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Renal', 'RN')");
  const cairn::TDateTime Tomorrow = testing::FixtureToday + 1;
  // Both deliveries fall on tomorrow, the date the window proposes, so the test need not set the
  // pickers.
  Delivery(1, 7, Tomorrow);
  Delivery(2, 8, Tomorrow);
  // Gives client 8 alone the Renal diet, so the diet report should list that client and leave out
  // client 7.
  Run("update Deliveries set Route_ID = 'R1', Diet_Restr = 2, Diet_Descr = 'Renal' where "
      "Deliv_ID = 2");
  DeliveredItem(1, 7, Tomorrow, 10, 2);
  Form->show();
  Form->RzComboBoxReportName()->setCurrentIndex(9);
  QTest::mouseClick(Form->ButtonOK(), Qt::LeftButton);
  ASSERT_EQ(Printer.Printed.size(), 1u);
  EXPECT_EQ(Printer.Printed[0].TemplateFile,
            DataDirectoryFile(Module(), "ItemCntDistRteSvcDiet.rtm"));

  // The diet dialog asks first; both diets checked, any of them.
  Form->RzComboBoxReportName()->setCurrentIndex(20);
  bool Asked = false;
  // The diet dialog blocks the click until it is closed, so the answer must be queued beforehand;
  // the timer fires inside the dialog's own event loop.
  QTimer::singleShot(0, [&Asked] {
    auto* Dialog = qobject_cast<TFormDeliveryDietCriteria*>(QApplication::activeModalWidget());
    ASSERT_NE(Dialog, nullptr);
    // A failed ASSERT leaves just this lambda, so the test checks afterwards through this flag
    // that the dialog really was there.
    Asked = true;
    Dialog->ClickCheck(0);
    Dialog->ClickCheck(1);
    QTest::mouseClick(Dialog->findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  });
  std::string Template, Title;
  std::vector<std::string> Rows;
  // Takes over printing for this run and copies the template, rows and title while the report is
  // being produced, so the checks below compare what a printer would have been given.
  Port.SetPrinter([&](TReportPort& Report) {
    Template = Report.TemplateFile();
    cairn::TCairnQuery& Query = DM2->Query("QueryDietsInUse");
    for (Query.First(); !Query.Eof(); Query.Next())
      Rows.push_back(Query.FieldByName("First_Name")->AsString());
    TReportPipeline& Titles = DM2->Pipeline("JITPipeline1");
    // The title is read inside a traversal, as a report reads its fields.
    Titles.BeginTraversal();
    Title = Titles.FieldValue("ReportTitle").Text;
    Titles.EndTraversal();
  });
  QTest::mouseClick(Form->ButtonOK(), Qt::LeftButton);
  EXPECT_TRUE(Asked);
  EXPECT_EQ(Template, DataDirectoryFile(Module(), "DeliveryDietRestrictions.rtm"));
  // Both diets were checked, but a match on either is enough and nobody has Low Salt, so one
  // client is listed. The title still names both diets.
  EXPECT_EQ(Rows, std::vector<std::string>{"Ann8"});
  EXPECT_EQ(Title, "One or more of: Low Salt Renal ");
  EXPECT_TRUE(Form->isVisible());
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(DeliveryReportChoice, ThePopUpOpensTheDesignerThroughTheCatalogueAndCloses) {
  Form->show();
  QMenu* Popup = Form->PopupMenu1();
  QStringList Entries;
  for (QAction* A : Popup->actions())
    if (!A->isSeparator()) Entries << A->text();
  EXPECT_EQ(Entries, QStringList({"Edit Report Driver Messages", "Report Designer", "Close"}));
  // Nothing is registered under the designer's name yet, so the menu entry answers with a message
  // instead of a window.
  Prompt.Expect(pkInformation, NotAvailableText("Report Designer"));
  Form->findChild<QAction*>("ReportDesigner1")->trigger();
  bool Shown = false;
  TWindowCatalogue::Instance().RegisterDialog(
      "TmyEndUserSolution", [&Shown](TDataModule1&, QWidget*) {
        auto Designer = std::make_unique<QDialog>();
        // The timer belongs to the dialog, so it cannot fire once the dialog is gone. It keeps the
        // plain pointer because the unique_ptr is handed to the caller on return, and accept()
        // ends the dialog so that trigger() can come back.
        QTimer::singleShot(0, Designer.get(), [&Shown, D = Designer.get()] {
          Shown = D->isVisible();
          D->accept();
        });
        return Designer;
      });
  Form->findChild<QAction*>("ReportDesigner1")->trigger();
  EXPECT_TRUE(Shown);
  // The catalogue is one shared instance and the registered function refers to the local Shown, so
  // the entry must be removed before the test ends.
  TWindowCatalogue::Instance().Unregister("TmyEndUserSolution");
  Form->findChild<QAction*>("Close1")->trigger();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(Prompt.Failures().empty());
}

// The print action is expected to open the report window the fixture has already built, although
// the test never hands that window to the preparation window.
TEST_F(DeliveryReportChoice, ThePreparationWindowsPrintReportShowsTheSameWindow) {
  TFormPrepareDeliveries Preparation(Module());
  QAction* Print = Preparation.findChild<QAction*>("ActionPrintReport");
  ASSERT_NE(Print, nullptr);
  bool Shown = false;
  // Queued before the trigger, because the window opens modally and trigger() does not return
  // until reject() closes it. The state is noted first, as it is lost on closing.
  QTimer::singleShot(0, Form.get(), [&] {
    Shown = Form->isVisible() && Form->isModal();
    Form->reject();
  });
  Print->trigger();
  EXPECT_TRUE(Shown);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv

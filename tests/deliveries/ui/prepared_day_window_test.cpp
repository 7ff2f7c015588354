// The daily preparation window's editing and output actions driven as staff use them: the grid
// filled from a saved day, the row actions on the selection, removal, the export, the delivery
// reports' save question, the quick listing, Save As and the range of dates. The fixture's
// today is Monday 12/14/2026.
#include <gtest/gtest.h>

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/report_printer.h"
#include "deliveries/prepared_day_rules.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/save_deliveries_rules.h"
#include "deliveries/ui/form_prepare_date_range.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "deliveries/ui/form_repopulate_options.h"
#include "deliveries/ui/form_report_destination.h"
#include "deliveries/ui/form_save_deliveries_as.h"
#include "engine/access/table.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

class PreparedDayWindow : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    Run("delete from Clients");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R2', 'South')");
    Run("update Config set ADVANCE_PREP_DAYS = 0");
    // Three ongoing Monday clients on R1, stops 1 to 3.
    for (int P : {1, 2, 3})
      Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
          "DELIVERY_TYPE, STATUS, START_DTE, MONDAY, DEF_RTE, DEF_STOP, ONGOING_FREQUENCY, "
          "ADDRESS1) values (" +
          std::to_string(P) + ", 'C-" + std::to_string(P) + "', 'Ann" + std::to_string(P) +
          "', 'Lee', 1, 'O', 'A', " + Date(FixtureToday - 10) + ", true, 'R1', " +
          std::to_string(P) + ", 'A', '" + std::to_string(P) + " Main St')");
    Form = std::make_unique<TFormPrepareDeliveries>(Module());
    Form->show();
  }
  void TearDown() override {
    Form.reset();
    TDeliveriesTest::TearDown();
  }
  Rows Grid() {
    return Column("select Person_ID, Route_ID, Stop from \"" +
                  Form->Rules().MemTableDeliveriesSQLName() + "\" order by Person_ID");
  }
  QString Count() { return Form->findChild<QLabel*>("RzStatusPaneClientCount")->text(); }
  // Selects the grid rows of these persons, in this order, as Ctrl+clicks do.
  void Select(std::initializer_list<int> Persons) {
    TMultiSelectGrid* Grid = Form->Grid();
    Grid->UnselectAll();
    for (int Person : Persons)
      for (int Row = 0; Row < Grid->Model()->rowCount(); ++Row)
        if (Grid->Model()->Cell(Row, "Person_ID") == std::to_string(Person))
          Grid->AddToSelection(Row);
  }
  void Key(const char* Sequence) {
    const QKeySequence Keys(Sequence);
    Form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    QTest::keyClick(Form.get(), Keys[0].key(), Keys[0].keyboardModifiers());
  }
  std::unique_ptr<TFormPrepareDeliveries> Form;
};

TEST_F(PreparedDayWindow, ASavedDayIsReloadedThroughTheDateDialog) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  cairn::TDateTime Chosen = FixtureToday;
  Form->OnDialogShown = [&Chosen](QDialog& Dialog) {
    auto& Dates = dynamic_cast<TFormRepopulateOptions&>(Dialog);
    EXPECT_EQ(Dialog.windowTitle(), "Repopulate the Grid");
    EXPECT_EQ(Dates.GroupBoxSelectDate()->title(), "Select a Previously Saved Date:");
    Dates.SetSelectedDate(Chosen);
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  Prompt.Expect(pkInformation, NoSavedDeliveriesText);
  Key("Ctrl+Alt+P");
  EXPECT_FALSE(Form->Grid()->isVisible());

  Delivery(71, 2, FixtureToday, "OD");
  Run("update Deliveries set Route_ID = 'R2', Stop = 9");
  Key("Ctrl+Alt+P");
  EXPECT_EQ(Grid(), Rows{"2|R2|9"});
  EXPECT_EQ(Count(), "Client Count: 1");
  EXPECT_EQ(Form->windowTitle(), "Daily Run Preparation: Monday, December 14, 2026");
  EXPECT_TRUE(Form->Rules().lSaved);
  EXPECT_EQ(Form->Rules().dtPrepTimeStamp, cairn::Now());
  EXPECT_FALSE(Form->Action("ActionSaveData")->isEnabled()) << "the rows are the saved ones";
  EXPECT_TRUE(Form->Action("ActionResetRoutes")->isEnabled());
  EXPECT_TRUE(Form->Grid()->isVisible());
}

TEST_F(PreparedDayWindow, RowActionsTakeTheSelectionAndRemovalWritesHistory) {
  Form->ActionPrepareExecute();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  ASSERT_EQ(Grid(), (Rows{"1|R1|1", "2|R1|2", "3|R1|3"}));
  Form->Action("ActionSaveData")->setEnabled(false);
  int Shown = 0;
  Form->OnDialogShown = [&Shown](QDialog& Dialog) {
    ++Shown;
    if (auto* Routes = Dialog.findChild<QComboBox*>("RzComboBoxRoutes"))
      Routes->setCurrentIndex(Routes->findText("R2", Qt::MatchStartsWith));
    if (auto* Stop = Dialog.findChild<QDoubleSpinBox*>()) Stop->setValue(-0.5);
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  Form->Grid()->SetCurrentRow(0);
  Key("Ctrl+R");
  EXPECT_EQ(Grid(), (Rows{"1|R1|1", "2|R1|2", "3|R1|3"})) << "the current row alone is not chosen";
  Select({3, 1});
  Key("Ctrl+R");
  EXPECT_EQ(Grid(), (Rows{"1|R2|1", "2|R1|2", "3|R2|3"}));
  EXPECT_TRUE(Form->Action("ActionSaveData")->isEnabled()) << "an edit of the day";
  EXPECT_TRUE(Form->Grid()->SelectedRows().empty());
  Select({2});
  Key("Ctrl+I");
  EXPECT_EQ(Grid(), (Rows{"1|R2|1", "2|R1|1.5", "3|R2|3"}));
  EXPECT_EQ(Shown, 3);

  // Removal asks first; Cancel keeps every row.
  Select({1, 2});
  Prompt.Expect(pkWarning, RemoveDeliveriesQuestion, paCancel);
  Key("Ctrl+Del");
  EXPECT_EQ(Grid().size(), 3u);
  Select({1, 2});
  Prompt.Expect(pkWarning, RemoveDeliveriesQuestion, paOK);
  Key("Ctrl+Del");
  EXPECT_EQ(Grid(), Rows{"3|R2|3"});
  EXPECT_EQ(Count(), "Client Count: 1");
  EXPECT_EQ(Column("select Person_ID, Event, Event_Date from History order by Person_ID"),
            (Rows{"1|Removed from prepared deliveries for 12/14/2026|12/14/2026",
                  "2|Removed from prepared deliveries for 12/14/2026|12/14/2026"}));
}

TEST_F(PreparedDayWindow, AClickedRowsStopIsResetShownAndSavedWithTheDaysCounts) {
  // Soup twice a delivery: 4 meals and 2 labels each.
  Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, ITEM_ID, QUANTITY, SORT_ORDER) "
      "values (0, 1, 'MON', 10, 2, 1)");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
  TMultiSelectGrid* View = Form->Grid();
  ASSERT_EQ(View->Model()->rowCount(), 3);
  // A plain click on the second row, then "Reset stops" with 5 typed and OK.
  const QRect Row = View->visualRect(View->Model()->index(1, View->Model()->ColumnOf("Stop")));
  QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, Row.center());
  EXPECT_EQ(View->SelectedRows(), std::vector<int>{1}) << "the clicked row is chosen";
  Form->OnDialogShown = [](QDialog& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), "Select a Stop Value");
    auto* Stop = Dialog.findChild<QDoubleSpinBox*>("wwDBSpinEditStop");
    Stop->setFocus();
    Stop->selectAll();
    QTest::keyClicks(Stop, "5");
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  Key("Ctrl+S");
  EXPECT_EQ(Grid(), (Rows{"1|R1|1", "2|R1|5", "3|R1|3"}));
  bool Shown = false;
  for (int R = 0; R < View->Model()->rowCount(); ++R)
    if (View->Model()->Cell(R, "Person_ID") == "2") Shown = View->Model()->Cell(R, "Stop") == "5";
  EXPECT_TRUE(Shown) << "the grid shows the new stop";
  EXPECT_TRUE(Form->Action("ActionSaveData")->isEnabled());

  Prompt.Expect(pkWarning, NoMapsKeyText);
  Form->Action("ActionSaveData")->trigger();
  EXPECT_EQ(Column("select Person_ID, Stop, Number_Meals, Number_Labels from Deliveries order by "
                   "Person_ID"),
            (Rows{"1|1|4|2", "2|5|4|2", "3|3|4|2"}));
  // The saved day's counts show in the grid.
  for (int R = 0; R < View->Model()->rowCount(); ++R) {
    EXPECT_EQ(View->Model()->Cell(R, "Number_Meals"), "4") << R;
    EXPECT_EQ(View->Model()->Cell(R, "Number_Labels"), "2") << R;
  }
}

TEST_F(PreparedDayWindow, AClickOnTheHighlightedRowChoosesItForTheRowCommands) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
  TMultiSelectGrid* View = Form->Grid();
  ASSERT_EQ(View->Model()->rowCount(), 3);
  // The prepared day opens on its first row, highlighted; the clerk clicks that very row on its
  // date, a cell that is not edited in place.
  ASSERT_TRUE(View->selectionModel()->isRowSelected(0, {}));
  const QRect Row = View->visualRect(View->Model()->index(0, 0));
  QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, Row.center());
  EXPECT_EQ(View->SelectedRows(), std::vector<int>{0}) << "the clicked row is chosen";
  Form->OnDialogShown = [](QDialog& Dialog) {
    auto* Stop = Dialog.findChild<QDoubleSpinBox*>("wwDBSpinEditStop");
    Stop->setFocus();
    Stop->selectAll();
    QTest::keyClicks(Stop, "5");
    QTest::keyClick(Stop, Qt::Key_Return);
  };
  Key("Ctrl+S");
  EXPECT_EQ(Grid(), (Rows{"1|R1|5", "2|R1|2", "3|R1|3"}));
  EXPECT_TRUE(Form->Action("ActionSaveData")->isEnabled());
}

TEST_F(PreparedDayWindow, ApplyRouteChangesWritesTheWeekdayRoutes) {
  Form->ActionPrepareExecute();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  Form->OnDialogShown = [](QDialog& Dialog) {
    Dialog.findChild<QComboBox*>("RzComboBoxRoutes")->setCurrentIndex(1);
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  Select({2});
  Key("Ctrl+R");
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonApplyRouteChanges"), Qt::LeftButton);
  EXPECT_EQ(Column("select Person_ID, Mon_Rte, Mon_Stop from Clients order by Person_ID"),
            (Rows{"1||", "2|R2|2", "3||"}));
  EXPECT_TRUE(Form->Action("ActionApplyRouteChanges")->isEnabled());
}

TEST_F(PreparedDayWindow, TheGridIsExportedByItsVisibleColumns) {
  Form->ActionPrepareExecute();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  QTemporaryDir Folder;
  const QString File = Folder.filePath("day.csv");
  bool SelectedOnly = false;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    Dialog.findChild<QComboBox*>("ComboExportType")->setCurrentIndex(0);
    Dialog.findChild<QLineEdit*>("EditFileName")->setText(File);
    Dialog.findChild<QCheckBox*>("RzCheckBoxSelectedRecordsOnly")->setChecked(SelectedOnly);
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  const auto Lines = [&] {
    QFile Read(File);
    EXPECT_TRUE(Read.open(QIODevice::ReadOnly));
    return QString::fromLatin1(Read.readAll()).split("\r\n", Qt::SkipEmptyParts);
  };
  Prompt.Expect(pkInformation, FinishedExportingText);
  Key("Ctrl+E");
  QStringList Written = Lines();
  ASSERT_EQ(Written.size(), 4);
  EXPECT_TRUE(Written[0].startsWith("\"Delivery Date\",\"Route\",\"Stop\""))
      << Written[0].toStdString();
  EXPECT_FALSE(Written[0].contains("Exclude_From_Routing")) << "hidden columns stay out";
  EXPECT_TRUE(Written[1].startsWith("\"12/14/2026\",\"R1\",\"1\"")) << Written[1].toStdString();
  // The selection only, in the order chosen, when asked for.
  SelectedOnly = true;
  Select({3, 1});
  Prompt.Expect(pkInformation, FinishedExportingText);
  Key("Ctrl+E");
  Written = Lines();
  ASSERT_EQ(Written.size(), 3);
  EXPECT_TRUE(Written[1].startsWith("\"12/14/2026\",\"R1\",\"3\"")) << Written[1].toStdString();
  EXPECT_TRUE(Written[2].startsWith("\"12/14/2026\",\"R1\",\"1\"")) << Written[2].toStdString();
}

TEST_F(PreparedDayWindow, PrintReportAsksToSaveFirstAndTheQuickListingPrints) {
  Form->ActionPrepareExecute();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  Prompt.Expect(pkConfirmation, SaveFirstQuestion, paNo);
  Prompt.Expect(pkWarning, NoReportChoiceText);
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonPrintReport"), Qt::LeftButton);

  InstallReportTemplates(DataDirectoryFile(Module(), ""));
  QTemporaryDir Folder;
  const std::string Pdf = Folder.filePath("quick.pdf").toStdString();
  TReportDevice Device = rdPDF;
  Form->ReportPort().SetPrinter([&](TReportPort& Report) {
    Device = Report.Device;
    testing::RenderReportToPdf(Report, &Module().ReportPipelines(), Pdf);
  });
  Form->OnDialogShown = [](QDialog& Dialog) {
    dynamic_cast<TFormReportDestination&>(Dialog).SetItemIndex(1);
    Dialog.accept();
  };
  Key("Ctrl+L");
  EXPECT_EQ(Device, rdPrinter);
  const std::string Text = testing::PdfText(Pdf);
  EXPECT_NE(Text.find("Quick Clients Listing for 12/14/2026"), std::string::npos) << Text;
  for (const char* Name : {"Ann1 Lee", "Ann2 Lee", "Ann3 Lee", "Clients:"})
    EXPECT_NE(Text.find(Name), std::string::npos) << Name << "\n" << Text;
  const std::string Template = DataDirectoryFile(Module(), QuickListingTemplate);
  std::filesystem::remove(Template);
  Prompt.Expect(pkWarning, std::string(MissingTemplateText) + Template);
  Key("Ctrl+L");
}

TEST_F(PreparedDayWindow, SaveAsFillsANewListOrRefusesADuplicateName) {
  Run("insert into Lists (List_Name, Reason, Add_Mode) values ('Holiday', 'LST', 'R')");
  Form->ActionPrepareExecute();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  QString Name = "Winter";
  Form->OnDialogShown = [&Name](QDialog& Dialog) {
    auto& Save = dynamic_cast<TFormSaveDeliveriesAs&>(Dialog);
    EXPECT_EQ(Save.Tab(), 1) << "a list exists";
    EXPECT_TRUE(Save.ReplaceItem()->isChecked()) << "the list's own mode";
    Save.RzTabControl1()->setCurrentIndex(0);
    EXPECT_FALSE(Save.BitBtnOK()->isEnabled());
    QTest::keyClicks(Save.DBEditListName(), Name);
    EXPECT_TRUE(Save.BitBtnOK()->isEnabled());
    EXPECT_EQ(Save.RzCheckBoxConfirmedState()->text(), "Unknown");
    QTest::mouseClick(Save.RzCheckBoxInvitedState(), Qt::LeftButton);
    EXPECT_EQ(Save.RzCheckBoxInvitedState()->text(), "Checked");
    QTest::mouseClick(Save.BitBtnOK(), Qt::LeftButton);
  };
  Prompt.Expect(pkInformation, FinishedSavingToListText("Winter"));
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonSaveAs"), Qt::LeftButton);
  EXPECT_EQ(Column("select List_Name, Reason, Add_Mode, Create_Date from Lists order by "
                   "List_Name"),
            (Rows{"Holiday|LST|R|", "Winter|LST|A|12/14/2026"}));
  EXPECT_EQ(Column("select m.Person_ID, m.Invited, m.Confirmed from List_Members m join Lists l "
                   "on m.List_ID = l.Record_ID where l.List_Name = 'Winter' order by m.Person_ID"),
            (Rows{"1|Y|", "2|Y|", "3|Y|"}));
  Name = "Holiday";
  Prompt.Expect(pkError, DuplicateListText);
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonSaveAs"), Qt::LeftButton);
  EXPECT_EQ(Column("select count(*) from Lists"), Rows{"2"});
  EXPECT_EQ(Column("select count(*) from List_Members"), Rows{"3"});
}

TEST_F(PreparedDayWindow, TheListDialogStartsANewListOrReturnsTheExistingOnesMode) {
  {
    // No list yet: a new one, OK waiting for its name; Cancel leaves no list.
    TFormSaveDeliveriesAs Save(Module());
    EXPECT_EQ(Save.ListCount(), 0);
    Save.SetTab(0);
    Save.show();
    EXPECT_FALSE(Save.GroupBoxSelectList()->isVisible());
    EXPECT_FALSE(Save.BitBtnOK()->isEnabled());
    EXPECT_FALSE(Save.ReplaceItem()->isEnabled());
    QTest::keyClicks(Save.DBEditListName(), "Spring");
    QTest::mouseClick(Save.BitBtnCancel(), Qt::LeftButton);
    EXPECT_EQ(Save.result(), QDialog::Rejected);
    EXPECT_EQ(Save.cSelectedListName, "");
    EXPECT_EQ(Column("select count(*) from Lists"), Rows{"0"});
    // The confirmed box goes through its three states.
    QCheckBox* Confirmed = Save.RzCheckBoxConfirmedState();
    std::vector<std::string> Captions;
    for (int I = 0; I < 3; ++I) {
      QTest::mouseClick(Confirmed, Qt::LeftButton);
      Captions.push_back(Confirmed->text().toStdString());
    }
    EXPECT_EQ(Captions, (Rows{"Checked", "Unchecked", "Unknown"}));
  }
  Run("insert into Lists (List_Name, Reason, Add_Mode) values ('beta', 'LST', 'A')");
  Run("insert into Lists (List_Name, Reason, Add_Mode) values ('Alpha', 'LST', 'R')");
  Run("insert into Lists (List_Name, Reason, Add_Mode) values ('Other', 'XYZ', 'A')");
  TFormSaveDeliveriesAs Save(Module());
  ASSERT_EQ(Save.ListCount(), 2) << "only the lists made by the user";
  Save.SetTab(1);
  Save.show();
  EXPECT_EQ(Save.wwDBLookupComboListName()->currentText(), "Alpha") << "by name, any case";
  EXPECT_TRUE(Save.ReplaceItem()->isChecked());
  Save.wwDBLookupComboListName()->setCurrentIndex(1);
  EXPECT_TRUE(Save.AddItem()->isChecked());
  // A changed mode is kept with the list on OK.
  QTest::mouseClick(Save.ReplaceItem(), Qt::LeftButton);
  QTest::mouseClick(Save.BitBtnOK(), Qt::LeftButton);
  EXPECT_EQ(Save.result(), QDialog::Accepted);
  EXPECT_EQ(Save.cSelectedListName, "beta");
  EXPECT_EQ(Save.cNewOrExistingList, "E");
  EXPECT_EQ(Save.cAddOrReplace, "R");
  EXPECT_EQ(Column("select Add_Mode from Lists where List_Name = 'beta'"), Rows{"R"});
}

TEST_F(PreparedDayWindow, ARangeOfDatesPreparesAndSavesEachCheckedDay) {
  // Monday to the next Monday, Mondays only: two days, the second with fewer than a tenth of
  // the active clients (3 of 40).
  for (int P = 10; P < 47; ++P)
    Run("insert into Clients (PERSON_ID, CLIENT_ID, STATUS) values (" + std::to_string(P) +
        ", 'X-" + std::to_string(P) + "', 'A')");
  Run("update Clients set STOP_DTE = " + Date(FixtureToday + 7) + " where PERSON_ID < 4");
  Form->OnDialogShown = [](QDialog& Dialog) {
    if (auto* Range = dynamic_cast<TFormPrepareDateRange*>(&Dialog)) {
      EXPECT_EQ(Range->StartDate(), FixtureToday);
      EXPECT_EQ(Range->EndDate(), FixtureToday + 7);
      for (int I = 0; I < 7; ++I) Range->CheckBoxDay(I)->setChecked(I == 0);
    }
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  Prompt.Expect(pkWarning, FewDeliveriesOnText(FixtureToday));
  Prompt.Expect(pkWarning, NoMapsKeyText);
  Prompt.Expect(pkWarning, NoDeliveriesOnText(FixtureToday + 7));
  Prompt.Expect(pkWarning, NoMapsKeyText);
  Form->Action("ActionPrepareDateRange")->trigger();
  EXPECT_EQ(Column("select Deliv_Dt, count(*) from Deliveries group by Deliv_Dt"),
            Rows{"12/14/2026|3"});
  EXPECT_EQ(Column("select Event from History order by Event"),
            (Rows{"Saved 12/14/2026 All Delivery Types, 3 names.",
                  "Saved 12/21/2026 All Delivery Types, 0 names."}));
}

}  // namespace
}  // namespace bv

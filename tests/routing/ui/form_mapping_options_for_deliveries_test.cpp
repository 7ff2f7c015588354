// The daily run's mapping options as staff use them: opened from the preparation window's "Send
// to Routing", the route grid with its clicks, pop-up commands and centre drop-downs, the option
// and label rules, OK mapping the flagged routes to a file while the window stays open, and the
// stored choices on closing.
#include "routing/ui/form_mapping_options_for_deliveries.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <sstream>

#include "app/file_dialog_port.h"
#include "app/ini_file.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "routing/mapping_options_for_deliveries.h"
#include "routing/route_json.h"
#include "routing/ui/form_google_routing.h"
#include "routing/ui/routing_windows.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::FixtureToday;

// Two centres, two routes and three clients. R1 belongs to a centre and has one client, while R2
// has no centre and two clients, so that filled and empty centre cells are both covered.
class MappingOptionsForDeliveriesWindow : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    Run("delete from Clients");
    Run("insert into Locations (LOCATION_ID, LOCATION_CD, LOCATION, LOCATION_ADDRESS, "
        "LOCATION_CITY, LOCATION_STATE, LOCATION_ZIP, DISTRIBUTION_CENTER) values (1, 'DC1', "
        "'North Kitchen', '9 Depot Rd', 'Keizer', 'OR', '97303', True)");
    Run("insert into Locations (LOCATION_ID, LOCATION_CD, LOCATION, LOCATION_ADDRESS, "
        "LOCATION_CITY, LOCATION_STATE, LOCATION_ZIP, DISTRIBUTION_CENTER) values (2, 'DC2', "
        "'South Kitchen', '5 Mill Rd', 'Salem', 'OR', '97302', True)");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R1', 'North', 1)");
    // Without a centre the grid's centre cells for R2 start out empty, and a start on this route
    // has no name to borrow.
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R2', 'South', NULL)");
    Run("update Config set ADVANCE_PREP_DAYS = 0");
    int Person = 0;
    // The person number also serves as the stop: R1 gets stop 1 and R2 gets stops 2 and 3. The
    // tests look for these numbers in the mapped results.
    for (const char* Route : {"R1", "R2", "R2"}) {
      ++Person;
      Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
          "DELIVERY_TYPE, STATUS, START_DTE, MONDAY, DEF_RTE, DEF_STOP, ONGOING_FREQUENCY, "
          "ADDRESS1, CITY, STATE, ZIP, LATITUDE, LONGITUDE) values (" +
          std::to_string(Person) + ", 'C-" + std::to_string(Person) + "', 'Ann" +
          std::to_string(Person) + "', 'Lee', 1, 'O', 'A', " + Date(FixtureToday - 10) +
          ", true, '" + Route + "', " + std::to_string(Person) +
          ", 'A', '1 Main St', 'Salem', 'OR', '97301', 44.9, -123.0)");
    }
    RegisterRoutingWindows();
  }
  void TearDown() override {
    // The catalogue outlives the fixture, so the entry made in SetUp is taken out before the base
    // class clears up.
    TWindowCatalogue::Instance().Unregister("TFormMappingOptionsForDeliveries");
    TDeliveriesTest::TearDown();
  }
  // The preparation window with the day prepared, and its mapping options opened from it.
  TFormMappingOptionsForDeliveries* OpenOptions(TFormPrepareDeliveries& Prepare) {
    // Prepares the day on each call, also when a test opens the options a second time. It returns
    // null after a recorded failure, because the ASSERT macros cannot be used in a function that
    // returns a value, so callers assert on the result.
    Prepare.show();
    QTest::mouseClick(Prepare.findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
    QPushButton* Send = nullptr;
    // The button is looked up by its caption, in which the ampersand marks the shortcut letter and
    // is part of the text.
    for (QPushButton* B : Prepare.findChildren<QPushButton*>())
      if (B->text() == "Send to &Routing") Send = B;
    EXPECT_NE(Send, nullptr);
    if (Send == nullptr) return nullptr;
    QTest::mouseClick(Send, Qt::LeftButton);
    // This window is not modal, so the click returns while it is open and the preparation window
    // hands it out. The cast gives null for no window as well as for one of another type.
    auto* Options = qobject_cast<TFormMappingOptionsForDeliveries*>(Prepare.MappingOptions());
    EXPECT_NE(Options, nullptr);
    if (Options) EXPECT_TRUE(QTest::qWaitForWindowExposed(Options));
    return Options;
  }
  // The cell is scrolled into view first, because a click outside the visible area would miss it.
  // visualItemRect counts in viewport coordinates, so the click goes to the viewport and not to
  // the grid. The cell must have an item.
  static void ClickCell(QTableWidget* Grid, int Row, int Column) {
    Grid->scrollToItem(Grid->item(Row, Column));
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {},
                      Grid->visualItemRect(Grid->item(Row, Column)).center());
  }
  // Finds a pop-up command by its exact caption, so that a test can trigger it without opening the
  // menu. An unknown caption is recorded as a failure.
  static QAction* Command(TFormMappingOptionsForDeliveries& Form, const char* Caption) {
    for (QAction* A : Form.PopupMenu()->actions())
      if (A->text() == Caption) return A;
    ADD_FAILURE() << Caption;
    return nullptr;
  }
};

TEST_F(MappingOptionsForDeliveriesWindow, OpenedFromThePreparationItMapsTheFlaggedRoutesToAFile) {
  TFormPrepareDeliveries Prepare(Module());
  TFormMappingOptionsForDeliveries* Form = OpenOptions(Prepare);
  ASSERT_NE(Form, nullptr);
  EXPECT_FALSE(Form->isModal());
  EXPECT_EQ(Form->windowTitle(), "Mapping Options");
  QTableWidget* Grid = Form->wwDBGridGenerateOptions();
  // One row per route: R1 in row 0 and R2 in row 1. Column 1 flags a route for mapping, column 3
  // includes its start, and columns 5 and 12 hold the names of the starting and ending centres.
  ASSERT_EQ(Grid->rowCount(), 2);
  EXPECT_EQ(Grid->item(0, 0)->text(), "R1");
  EXPECT_EQ(Grid->item(0, 5)->text(), "North Kitchen") << "the route's centre";
  // The second argument of CenterBox chooses the starting centre when true and the ending one when
  // false.
  EXPECT_EQ(Form->CenterBox(0, true)->currentText(), "DC1");
  EXPECT_EQ(Grid->item(1, 5)->text(), "") << "a route without a centre";
  EXPECT_FALSE(Form->CheckBoxRetainRoutes()->isVisible());
  // First use: Maptitude, which leaves OK on.
  EXPECT_EQ(Form->RzComboBoxMappingOption()->currentText(), "Integrate with Maptitude");
  EXPECT_TRUE(Form->ButtonOK()->isEnabled());

  // The export needs a file name before OK.
  Form->RzComboBoxMappingOption()->setCurrentIndex(3);
  EXPECT_FALSE(Form->ButtonOK()->isEnabled());
  EXPECT_TRUE(Form->RzButtonEditFileName()->isEnabled());
  EXPECT_FALSE(Form->CheckBoxOptimizeAndRetrieve()->isEnabled());
  TScriptedFileDialogs Dialogs;
  const std::string File = DataDirectory + "/routes.txt";
  // Queued before the browse button is clicked, which takes the path from here and puts it in the
  // edit. That in turn enables OK.
  Dialogs.Answer(File);
  Form->SetFileDialogs(Dialogs);
  QTest::mouseClick(Form->findChild<QPushButton*>("RzButtonEditFileNameButton"), Qt::LeftButton);
  EXPECT_EQ(Form->RzButtonEditFileName()->text().toStdString(), File);
  EXPECT_TRUE(Form->ButtonOK()->isEnabled());

  // Every route flagged, then R2 clicked off again; R1 starts at its centre.
  Command(*Form, "Select all routes for routing")->trigger();
  EXPECT_EQ(Grid->item(1, 1)->checkState(), Qt::Checked);
  // A click on a ticked cell clears it, which leaves R1 as the only flagged route.
  ClickCell(Grid, 1, 1);
  EXPECT_FALSE(Form->Rules().Routes()[1].Generate);
  // Including the start is what brings the centre's name into the exported file below.
  ClickCell(Grid, 0, 3);
  EXPECT_TRUE(Form->Rules().Routes()[0].Include_Starting);

  Prompt.Expect(pkInformation, "Finished exporting route 'R1'");
  QTest::mouseClick(Form->ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Form->cWhichButton, "ButtonOK");
  // The route ids come in quotes, ready for use in a list. An empty selection gives an empty text,
  // as checked further down.
  EXPECT_EQ(Form->cRoutes(), "'R1'");
  EXPECT_EQ(Form->iRoutesSelected(), 1);
  EXPECT_TRUE(Form->isVisible()) << "it stays open for the next mapping";
  std::ifstream In(File);
  std::stringstream Read;
  Read << In.rdbuf();
  const std::string Text = Read.str();
  EXPECT_NE(Text.find("North Kitchen"), std::string::npos) << Text;
  // Stop 1 is the default stop of the client on R1.
  EXPECT_NE(Text.find("Rte: R1 Stop: 1"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("R2"), std::string::npos) << Text;

  // Nothing flagged: OK maps nothing.
  Command(*Form, "Deselect all routes for mapping and optimization")->trigger();
  // No prompt is expected this time, and the two results must be reset and not repeat those of the
  // mapping before.
  QTest::mouseClick(Form->ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Form->cRoutes(), "");
  EXPECT_EQ(Form->iRoutesSelected(), 0);

  // Cancel closes it and keeps the option and the file for the next time.
  QTest::mouseClick(Form->findChild<QPushButton*>("BtnCancel"), Qt::LeftButton);
  // Qt deletes such a window through a posted event that waits for the event loop, so the test has
  // it delivered by hand. Form and Grid point to deleted objects from here on.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Prepare.MappingOptions(), nullptr) << "closed and deleted";
  // The choices are written as the window closes, so they are read after that.
  const TDeliveriesMappingSettings S =
      ReadDeliveriesMappingSettings(TIniFile(DataDirectory + "/Brondevalle.ini"));
  EXPECT_EQ(S.Action, 3);
  EXPECT_EQ(S.FileName, File);
  TFormMappingOptionsForDeliveries* Again = OpenOptions(Prepare);
  ASSERT_NE(Again, nullptr);
  EXPECT_EQ(Again->RzComboBoxMappingOption()->currentText(), "Export to a file");
  // Unlike on the first use of the export, OK is on at once because the stored file name came back
  // with the option.
  EXPECT_TRUE(Again->ButtonOK()->isEnabled());
}

// Follows the optimise box through changes of label and mapping option, then the centre boxes.
// Being disabled does not clear the box: its tick still reaches the request.
TEST_F(MappingOptionsForDeliveriesWindow, TheLabelAndOptionRulesAndTheCentreDropDowns) {
  TFormPrepareDeliveries Prepare(Module());
  TFormMappingOptionsForDeliveries* Form = OpenOptions(Prepare);
  ASSERT_NE(Form, nullptr);
  QCheckBox* Optimize = Form->CheckBoxOptimizeAndRetrieve();
  // This label option allows optimising, so the box can be ticked before the next option disables
  // it.
  Form->RzComboBoxLabelOptions()->setCurrentIndex(6);
  ASSERT_TRUE(Optimize->isEnabled());
  Optimize->setFocus();
  // The space bar toggles the box through its own key handling, as a user at the keyboard would.
  QTest::keyClick(Optimize, Qt::Key_Space);
  ASSERT_TRUE(Optimize->isChecked());
  // "Smith, J / 1011.0 ..." disables it here and leaves it checked.
  Form->RzComboBoxLabelOptions()->setCurrentIndex(5);
  EXPECT_FALSE(Optimize->isEnabled());
  EXPECT_TRUE(Optimize->isChecked());
  // Google: disabled, its state passed on.
  Form->RzComboBoxMappingOption()->setCurrentIndex(2);
  EXPECT_FALSE(Optimize->isEnabled());
  EXPECT_TRUE(Form->Request().Optimize);
  EXPECT_FALSE(Form->RzButtonEditFileName()->isEnabled());
  Form->RzComboBoxMappingOption()->setCurrentIndex(1);
  EXPECT_TRUE(Form->CheckBoxRetainRoutes()->isEnabled());

  // An ending centre, then a starting one on the same row: the starting one sets both.
  QComboBox* Ending = Form->CenterBox(1, false);
  Ending->setFocus();
  Ending->setCurrentIndex(Ending->findText("DC1"));
  // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user, so the
  // test sends it itself.
  emit Ending->activated(Ending->currentIndex());
  EXPECT_EQ(Form->wwDBGridGenerateOptions()->item(1, 12)->text(), "North Kitchen");
  // An ending centre changes its own side only, and the start of the row stays empty.
  EXPECT_EQ(Form->wwDBGridGenerateOptions()->item(1, 5)->text(), "");
  QComboBox* Starting = Form->CenterBox(1, true);
  Starting->setCurrentIndex(Starting->findText("DC2"));
  emit Starting->activated(Starting->currentIndex());
  // Read after both choices: the ending centre was DC1 until the starting choice set it to DC2
  // too.
  const TRouteUsed& Row = Form->Rules().Routes()[1];
  EXPECT_EQ(Row.Starting.Name, "South Kitchen");
  EXPECT_EQ(Row.Ending.Dist_Center_Cd, "DC2");
  EXPECT_EQ(Form->wwDBGridGenerateOptions()->item(1, 12)->text(), "South Kitchen");
  EXPECT_EQ(Form->CenterBox(1, false)->currentText(), "DC2");
  // A name typed in the grid is what the mapping reads.
  QTableWidget* Grid = Form->wwDBGridGenerateOptions();
  // Changing the item's text stands for typing in the cell. The rules must follow the edit, since
  // the mapping reads them and not the grid.
  Grid->item(0, 5)->setText("Back Dock");
  EXPECT_EQ(Form->Rules().Routes()[0].Starting.Name, "Back Dock");
}

// The same two flagged routes go first to Google and then to WorkWave from one open window. R2's
// included start tells the two apart: it is a row of its own for the directions but not an order
// in the upload.
TEST_F(MappingOptionsForDeliveriesWindow, OKSendsTheDayToWorkWaveOrShowsEachRoutesDirections) {
  TFormPrepareDeliveries Prepare(Module());
  TFormMappingOptionsForDeliveries* Form = OpenOptions(Prepare);
  ASSERT_NE(Form, nullptr);
  Command(*Form, "Select all routes for routing")->trigger();
  QTableWidget* Grid = Form->wwDBGridGenerateOptions();
  ClickCell(Grid, 1, 3);  // R2 starts at a location of its own
  ASSERT_TRUE(Form->Rules().Routes()[1].Include_Starting);

  // Google: one window per route, its table holding that route only.
  Module().GoogleAPIKey = "maps-key";
  Form->RzComboBoxMappingOption()->setCurrentIndex(2);
  std::vector<std::string> Shown;
  // The table must be read inside this handler, while it still holds the route of the window being
  // shown. Once the click has returned, the first route's rows have given way to the second's.
  Form->OnDirectionsWindow = [&Shown, this](TFormGoogleRouting& Window) {
    std::string Rows = Window.windowTitle().toStdString() + ":";
    for (const std::string& Row :
         Column("select Route_ID, Stop, Name from \"\\Memory\\MemMappingData\" order by Stop"))
      Rows += " " + Row;
    Shown.push_back(Rows);
  };
  QTest::mouseClick(Form->ButtonOK(), Qt::LeftButton);
  // The included start carries stop -1 and so sorts ahead of the clients. R1 has no such row
  // because its start was not included.
  EXPECT_EQ(Shown,
            (std::vector<std::string>{
                "Directions for route R1: R1|1|ANN1 L",
                "Directions for route R2: R2|-1|Starting Location R2|2|ANN2 L R2|3|ANN3 L"}));

  // WorkWave: one upload with the stops of both routes, the start left out.
  testing::TFakeHttpServer Server;
  std::string Orders;
  // Answers by the end of the path. The territory and vehicle lists get real content, and other
  // requests get just a request id. The body of the orders request is kept for the checks below.
  Server.SetHandler([&Orders](const testing::TFakeRequest& Sent) {
    if (Sent.Path.ends_with("/territories"))
      return testing::TFakeHttpServer::Json(
          R"({"territories":{"t":{"id":"t","name":"N","center":[1,2],"timeZoneCode":"C",)"
          R"("languageCode":"en"}}})");
    // The one vehicle has R2 as its external id, so it can be matched to that route and to no
    // other.
    if (Sent.Path.ends_with("/vehicles"))
      return testing::TFakeHttpServer::Json(R"({"vehicles":{"v":{"id":"v","externalId":"R2"}}})");
    if (Sent.Path.ends_with("/orders")) Orders = Sent.Body;
    return testing::TFakeHttpServer::Json(R"({"requestId":"q"})");
  });
  // The address is needed only for the WorkWave part, so it is stored here, before OK is clicked.
  TIniFile(DataDirectory + "/Brondevalle.ini")
      .WriteString("WorkWave", "PrefURL", Server.BaseURL() + "/api/v1/");
  Form->RzComboBoxMappingOption()->setCurrentIndex(1);
  Prompt.Expect(pkConfirmation, "Deliveries have been successfully sent to WorkWave.");
  QTest::mouseClick(Form->ButtonOK(), Qt::LeftButton);
  ASSERT_EQ(Server.Requests().size(), 4u);
  const TJSON Sent = TJSON::parse(Orders)["orders"];
  // Three clients make three orders. R2's start is still included in the grid, and a fourth order
  // would mean that it had been sent as a delivery.
  ASSERT_EQ(Sent.size(), 3u);
  EXPECT_EQ(Sent[0]["name"], "Ann1 Lee");
  // The date allowed for a delivery is the day prepared, written as year, month and day without
  // separators.
  EXPECT_EQ(Sent[2]["eligibility"]["onDates"], TJSON::array({"20261214"}));
  // The id of the matched vehicle is written back to the prepared routes. R1 found no vehicle with
  // its name, so its column stays empty.
  EXPECT_EQ(Column("select Route_ID, WWRM_Vehicle_ID from \"" +
                   Prepare.Rules().MemTableRoutesSQLName() + "\" order by Route_ID"),
            (std::vector<std::string>{"R1|", "R2|v"}));
}

}  // namespace
}  // namespace bv

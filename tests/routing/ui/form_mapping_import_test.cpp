// The import of routing results as staff use it: opened from the preparation window's "Import
// Map File", a routing file browsed for and loaded, its columns mapped, the routes and stops
// written into the prepared day, and the options and mapping kept for the next time.
#include "routing/ui/form_mapping_import.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "app/file_dialog_port.h"
#include "app/ini_file.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "routing/ui/routing_windows.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

// Leaves exactly two clients who are due on the day prepared, both on R1 with stops 1 and 2, so a
// change made by the import shows in both rows.
class MappingImportWindow : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    // Clients from the base fixture would add rows to the prepared day and upset the counts below.
    Run("delete from Clients");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    // The day prepared is a Monday, which is why the clients have MONDAY set. Their start date
    // lies ten days back, so their service has already begun.
    Run("update Config set ADVANCE_PREP_DAYS = 0");
    for (int P : {1, 2})
      Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
          "DELIVERY_TYPE, STATUS, START_DTE, MONDAY, DEF_RTE, DEF_STOP, ONGOING_FREQUENCY) values "
          "(" +
          std::to_string(P) + ", 'C-" + std::to_string(P) + "', 'Ann', 'Lee', 1, 'O', 'A', " +
          Date(FixtureToday - 10) + ", true, 'R1', " + std::to_string(P) + ", 'A')");
    // Puts the import window in the catalogue, from which the preparation window can open it.
    // TearDown takes the entry out again because the catalogue is shared by the whole program.
    RegisterRoutingWindows();
  }
  void TearDown() override {
    TWindowCatalogue::Instance().Unregister("TFormMappingImport");
    TDeliveriesTest::TearDown();
  }
  // Picks a column by its caption in the cell of a mapped field. An ASSERT here leaves only this
  // function, not the test that called it. findText gives -1 for an unknown caption, hence the
  // check for at least 0.
  static void Choose(TFormMappingImport& Form, const char* Field, const char* Column) {
    QComboBox* Cell = Form.MappingCell(Field);
    ASSERT_NE(Cell, nullptr) << Field;
    const int At = Cell->findText(Column);
    ASSERT_GE(At, 0) << Column;
    Cell->setCurrentIndex(At);
  }
};

// Opens the import three times from one preparation window: with nothing prepared, then for the
// real import, then to see what was kept. The dialog runs and closes within the click that opens
// it, so the handler must be set before the click and the results can be read right after it.
TEST_F(MappingImportWindow, AFileLoadedAndMappedSetsThePreparedRoutes) {
  TFormPrepareDeliveries Prepare(Module());
  Prepare.show();
  // With nothing prepared the saved deliveries are the only target.
  Prepare.OnDialogShown = [](QDialog& Dialog) {
    auto& Form = dynamic_cast<TFormMappingImport&>(Dialog);
    EXPECT_EQ(Form.ComboBoxLocationOfData()->currentText(), "Saved deliveries");
    EXPECT_FALSE(Form.ComboBoxLocationOfData()->isEnabled());
    EXPECT_EQ(Form.ButtonApply()->text(), "Retrieve Mapping");
    Form.reject();
  };
  QTest::mouseClick(Prepare.findChild<QPushButton*>("ButtonImportMappingFile"), Qt::LeftButton);

  QTest::mouseClick(Prepare.findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
  // The table's name is asked for after the preparation, which fills it. The record ids come from
  // there too, so the file has to be written from them.
  const std::string Mem = Prepare.Rules().MemTableDeliveriesSQLName();
  const Rows Ids = Column("select Record_ID from \"" + Mem + "\" order by Record_ID");
  ASSERT_EQ(Ids.size(), 2u);
  const std::string File = TempDirectory + "/routes.csv";
  // Binary mode keeps the line ends exactly as written, on Windows too. The heading "Record ID"
  // turns up below as the column Record_ID.
  std::ofstream(File, std::ios::binary) << "Record ID,Vehicle,Sequence,Lat,Lng\r\n"
                                        << Ids[0] << ",R7,30600,41.1,-81.1\r\n"
                                        << Ids[1] << ",R7,32400,0,0\r\n";
  TScriptedFileDialogs Files;
  // The answer waits in the scripted dialog until the browse button asks for a file.
  Files.Answer(File);
  Prepare.OnDialogShown = [&](QDialog& Dialog) {
    auto& Form = dynamic_cast<TFormMappingImport&>(Dialog);
    Form.SetFileDialogs(Files);
    EXPECT_EQ(Form.windowTitle(), "Convert and Import Mapping Export File");
    EXPECT_EQ(Form.DateTimePicker1()->date(), QDate(2026, 12, 14));
    EXPECT_FALSE(Form.DateTimePicker1()->isEnabled());
    // Entry 1 is the import from a file, which needs a loaded file before it can be applied. Entry
    // 0 retrieves from WorkWave.
    Form.RzComboBoxMappingOption()->setCurrentIndex(1);
    EXPECT_FALSE(Form.ButtonApply()->isEnabled()) << "nothing loaded yet";
    QTest::mouseClick(Form.findChild<QPushButton*>("RzButtonEditImportButton"), Qt::LeftButton);
    EXPECT_EQ(Form.RzButtonEditImport()->text().toStdString(), File);
    Prompt.Expect(pkInformation,
                  "Successfully imported the mapping data.\r\nNext: Map the imported data fields "
                  "to the \r\nequivalent Brondevalle fields.");
    QTest::mouseClick(Form.ButtonLoadFile(), Qt::LeftButton);
    EXPECT_EQ(Form.MappingCell("Stop")->count(), 6) << "Ignore and the five columns";
    // A blank cell is refused.
    Prompt.Expect(pkWarning, BlankMappingText);
    QTest::mouseClick(Form.ButtonApply(), Qt::LeftButton);
    // Ignore goes into every cell first, since a blank one is refused, and then three cells get
    // their column. The other way round, this loop would wipe those three.
    for (const char* Field : MappedFieldNames) Choose(Form, Field, "Ignore");
    Choose(Form, "Record_ID", "Record_ID");
    Choose(Form, "Route_ID", "Vehicle");
    Choose(Form, "Stop", "Sequence");
    // Together with the ignored fields this limits the import to route and stop. The state is also
    // stored, as "Unchecked".
    Form.CheckBoxLatitudeLongitude()->setChecked(false);
    Prompt.Expect(pkInformation, RoutingImportedText);
    QTest::mouseClick(Form.ButtonApply(), Qt::LeftButton);
    QTest::mouseClick(Form.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  };
  QTest::mouseClick(Prepare.findChild<QPushButton*>("ButtonImportMappingFile"), Qt::LeftButton);
  // Both clients started on R1 with stops 1 and 2. The file moves them to R7 and its large
  // sequence numbers are taken over unchanged as stops.
  EXPECT_EQ(Column("select Person_ID, Route_ID, Stop from \"" + Mem + "\" order by Person_ID"),
            (Rows{"1|R7|30600", "2|R7|32400"}));
  // The import writes to the table, so this shows that the grid's model was refreshed and does not
  // still hold stop 1.
  EXPECT_EQ(Prepare.Grid()->Model()->Cell(0, "Stop"), "30600") << "the grid shows them";

  // The options and the mapping are there the next time.
  const TIniFile Ini(DataDirectoryFile(Module(), "PrepareDeliveries.ini"));
  EXPECT_EQ(Ini.ReadString(MappingImportSection, "RzComboBoxMappingOption", ""), "1");
  EXPECT_EQ(Ini.ReadString(MappingImportSection, "ImportFileName", ""), File);
  EXPECT_EQ(Ini.ReadString(MappingImportSection, "CheckBoxLatitudeLongitude", ""), "Unchecked");
  // The column mapping is kept in a file of its own, apart from the options above.
  const TFieldMappings Kept =
      ReadFieldMappings(DataDirectoryFile(Module(), std::string(FieldMappingsFileName)));
  EXPECT_EQ(Kept.Of("Route_ID"), "Vehicle");
  Prepare.OnDialogShown = [](QDialog& Dialog) {
    auto& Form = dynamic_cast<TFormMappingImport&>(Dialog);
    EXPECT_EQ(Form.RzComboBoxMappingOption()->currentIndex(), 1);
    EXPECT_EQ(Form.MappingCell("Stop")->currentText(), "Sequence");
    // The file name restored from the settings is enough to allow loading at once.
    EXPECT_TRUE(Form.ButtonLoadFile()->isEnabled());
    Form.reject();
  };
  QTest::mouseClick(Prepare.findChild<QPushButton*>("ButtonImportMappingFile"), Qt::LeftButton);
}

// Two refusals in a row within one open dialog: an answer without territories, then an HTTP error
// whose body becomes part of the message.
TEST_F(MappingImportWindow, RetrieveMappingTellsTheServicesRefusals) {
  testing::TFakeHttpServer Server;
  // The service address must be stored before the retrieval, or the request would not reach the
  // fake server.
  TIniFile(DataDirectory + "/Brondevalle.ini")
      .WriteString("WorkWave", "PrefURL", Server.BaseURL() + "/api/v1/");
  TFormPrepareDeliveries Prepare(Module());
  Prepare.show();
  Prepare.OnDialogShown = [&](QDialog& Dialog) {
    auto& Form = dynamic_cast<TFormMappingImport&>(Dialog);
    Form.RzComboBoxMappingOption()->setCurrentIndex(0);
    ASSERT_EQ(Form.ButtonApply()->text(), "Retrieve Mapping");
    Server.Reply(testing::TFakeHttpServer::Json("{}"));
    Prompt.Expect(pkError, "WorkWave Territory list was empty.");
    QTest::mouseClick(Form.ButtonApply(), Qt::LeftButton);
    Server.Reply(testing::TFakeHttpServer::Status(401, "bad key"));
    Prompt.Expect(pkError, "WorkWave error bad key");
    QTest::mouseClick(Form.ButtonApply(), Qt::LeftButton);
    // A refusal must leave the button usable, so that staff can try again without reopening the
    // window.
    EXPECT_TRUE(Form.ButtonApply()->isEnabled());
    Form.reject();
  };
  Prepare.Action("ActionImportMappingFile")->trigger();
  // One request per click: both attempts stopped at their first request.
  EXPECT_EQ(Server.Requests().size(), 2u);
}

}  // namespace
}  // namespace bv

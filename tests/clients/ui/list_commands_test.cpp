// The main window's list-membership, geo-data and copy commands on its current client.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include "app/clipboard_port.h"
#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/password_hash.h"
#include "app/ui/web_view.h"
#include "clients/client_report_rules.h"
#include "clients/main_window_rules.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/form_list_membership.h"
#include "deliveries/ui/form_delivery_directions_options.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "routing/geocoding_service.h"
#include "routing/ui/form_edit_geo_data.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

// Runs the main window's commands against one seeded client and checks what they leave on the
// clipboard, in the tables and in the report log. The set-up writes a staff member, a client and
// two lists, then opens the window and signs in without a dialog. A test that opens a dialog first
// installs OnDialogShown, which receives the dialog, fills it in and closes it while the command
// is still running. Hooks and expected prompts must therefore be in place before the command is
// called. The window points into the fixture, so it has to be destroyed before the fixture's other
// members.
class MainWindowListCommands : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // Installed before the window is built, so that web views made through the factory from here
    // on are recording ones.
    SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
    Module().cUserRights.clear();
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(
        "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level, Password) "
        "values (21, 'tess', 'Tess Tester', true, 'W', :Password)");
    // The row stores a hash, while the sign-in port below passes the plain text. Both must start
    // from the same word, or SignInUser does not accept the user.
    Query.ParamByName("Password").SetAsString(HashPassword("tess-secret", 10));
    Query.ExecSQL();
    Run("update Config set POSTAL_FORMAT = 'USA'");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, PRE_NAME, FIRST_NAME, LAST_NAME, ADDRESS1, "
        "CITY, STATE, ZIP, STATUS, COUNTY, LATITUDE, LONGITUDE) values (1, 'C1', 'Ms', 'Maeve', "
        "'Obi', '3 Elm Rd', 'Salem', 'OR', '97301', 'A', 'Marion', 44.9429, -123.0351)");
    Run("insert into Lists (Record_ID, List_Name, Reason) values (1, 'Picnic', 'LST')");
    Run("insert into Lists (Record_ID, List_Name, Reason) values (2, 'Gala', 'LST')");
    Form = std::make_unique<TFormClients>(Module());
    // Answers the sign-in in code, so no dialog waits for input. Anything but soAccepted counts as
    // a refusal.
    Form->SetSignInPort([](TDataModule1& M, QWidget*) {
      return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
    });
    Form->show();
    Form->FormActivate();
    // The window keeps a bare pointer to this member.
    Form->Clipboard = &Kept;
  }
  void TearDown() override {
    // Members are destroyed in reverse order, which would end Kept before Form. Resetting the
    // window here ends it while Kept and the data module are still there.
    Form.reset();
    SetWebViewFactory({});
    TSqlAppTest::TearDown();
  }
  cairn::TCairnTable& Clients() { return Module().Table("TableClients"); }
  std::unique_ptr<TFormClients> Form;
  TKeptClipboard Kept;
};

TEST_F(MainWindowListCommands, TheClientsBlockGoesToTheClipboard) {
  Form->ActionCopyNameAndAddressToClipboardExecute();
  // The comparison is exact: CR LF between lines, none after the last, and two spaces between the
  // comma and the state.
  EXPECT_EQ(Kept.Text(), "Ms Maeve Obi\r\n3 Elm Rd\r\nSalem,  OR 97301");
}

TEST_F(MainWindowListCommands, TheIndividualsBlockComesFromTheClientsRelations) {
  Run("insert into Individuals (INDIV_ID, FIRST_NAME, LAST_NAME, SALUTATION, ORGANIZATION, "
      "ADDRESS1, CITY, STATE, ZIP) values (5, 'Rose', 'Obi', 'Dear Rose', 'Salem Care', "
      "'9 Ash Ln', 'Salem', 'OR', '97302')");
  Run("insert into Relationships (Record_ID, PERSON_ID, INDIV_ID, RELATIONSHIP) values (1, 1, 5, "
      "'Daughter')");
  cairn::TCairnQuery& Relations = Module().Query("QueryRelationships");
  // The command reads the relationship rows from this query, so it is opened here unless the
  // window already did so.
  if (!Relations.Active()) Module().OpenQuery(Relations);
  Form->ActionCopyIndividualNameAndAddressToClipboardExecute();
  EXPECT_EQ(Kept.Text(), "Rose Obi\r\nSalem Care\r\n9 Ash Ln\r\nSalem OR 97302\r\n\r\nDear Rose");
}

TEST_F(MainWindowListCommands, PopulateURNFillsTheCurrentClientAndKeepsIt) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS) values (2, 'C2', 'Zed', "
      "'A')");
  // The doubled quotes become single ones in the stored statement, so for client 2 it sets URN to
  // 'N' + 'C2', that is NC2.
  Run("insert into Queries (QUERY_NAME, QUERY_LINES) values ('POPULATE_URN', 'update Clients "
      "set URN = ''N'' + CLIENT_ID where PERSON_ID = :Person_ID')");
  // Client 2 was inserted by SQL past the open table, so the table is read again before Locate
  // looks for the row.
  Clients().Refresh();
  // Standing on the second client shows that the command takes the current row and returns to it,
  // not to the first.
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(2), {}));
  Form->ActionPopulateURNExecute();
  EXPECT_EQ(Clients().FieldByName("PERSON_ID")->AsInteger(), 2);
  EXPECT_EQ(Clients().FieldByName("URN")->AsString(), "NC2");
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(MainWindowListCommands, GeoDataIsPresetAndWrittenBackOnOKOnly) {
  // Cancel comes first because it must leave Marion in place. The other way round, the second pass
  // would open on Polk and fail the preset check.
  for (const bool OK : {false, true}) {
    Form->OnDialogShown = [&](QDialog& Dialog) {
      auto& Geo = dynamic_cast<TFormEditGeoData&>(Dialog);
      EXPECT_EQ(Geo.SpinEditLatitude()->text(), "44.9429");
      EXPECT_EQ(Geo.EditCounty()->text(), "Marion");
      EXPECT_EQ(Geo.LabelAddress()->text(), "3 Elm Rd\nSalem, OR 97301");
      Geo.EditCounty()->setText("Polk");
      if (OK)
        Geo.accept();
      else
        Geo.reject();
    };
    Form->ActionEditGeoDataExecute();
    EXPECT_EQ(Clients().FieldByName("COUNTY")->AsString(), OK ? "Polk" : "Marion");
    // OK puts the values into the record but does not post them: the table stays in dsEdit until
    // the user saves. Cancel after the loop drops that edit.
    EXPECT_EQ(Clients().State(), OK ? cairn::dsEdit : cairn::dsBrowse);
  }
  Clients().Cancel();
}

TEST_F(MainWindowListCommands, GeoDataGeocodesThroughTheConfiguredService) {
  testing::TFakeHttpServer Server;
  Server.Reply(testing::TFakeHttpServer::Json(
      testing::GoogleGeocodeResult(44.94290987, -123.03509876, "3 Elm Rd, Salem, OR")));
  // Points the geocoder at the local server, and must be written before the command runs.
  TIniFile(DataDirectory + "/Brondevalle.ini")
      .WriteString("Geocoding", "GoogleURL", Server.BaseURL() + "/maps/api/geocode/json");
  Module().GoogleAPIKey = "k-main";
  EXPECT_EQ(Module().AfterSaveHooks.Geocoder, &Form->Geocoder())
      << "a saved client's changed address is geocoded by the main window's service";
  Form->OnDialogShown = [&](QDialog& Dialog) {
    auto& Geo = dynamic_cast<TFormEditGeoData&>(Dialog);
    EXPECT_EQ(Geo.SpinEditLatitude()->toolTip(), "This must fall between 25.500 and 72.000");
    // A second dialog opens from inside the first. ButtonGeoCodeClick does not return until it
    // closes, so this hook has to be set before the click.
    Geo.OnGeoCodeShown = [](TFormGeoCode& GeoCode) {
      EXPECT_EQ(GeoCode.ComboBoxState()->currentText(), "Oregon");
      GeoCode.ButtonUserGeocodeClick();
      EXPECT_TRUE(GeoCode.WaitForAnswer());
      GeoCode.done(TFormGeoCode::ResultClose);
    };
    Geo.ButtonGeoCodeClick();
    Geo.accept();
  };
  Form->ActionEditGeoDataExecute();
  ASSERT_EQ(Server.Requests().size(), 1u);
  // The address is form-encoded: spaces become + and commas %2C. The key comes from the module's
  // GoogleAPIKey.
  EXPECT_EQ(Server.Requests()[0].Query, "address=3+Elm+Rd%2C+Salem%2C+OR+97301&key=k-main");
  // The answer is kept to six decimals: 44.94290987 becomes 44.94291, and -123.03509876 becomes
  // -123.035099.
  EXPECT_DOUBLE_EQ(Clients().FieldByName("LATITUDE")->AsFloat(), 44.94291);
  EXPECT_DOUBLE_EQ(Clients().FieldByName("LONGITUDE")->AsFloat(), -123.035099);
  Clients().Cancel();
}

TEST_F(MainWindowListCommands, ListMembershipOpensOnTheClientAndMovesIt) {
  // The checks inside the hook run only if the dialog appears, so this flag makes a dialog that
  // never opened fail the test.
  bool Opened = false;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    auto& Lists = dynamic_cast<TFormListMembership&>(Dialog);
    Opened = true;
    EXPECT_EQ(Lists.windowTitle(), "List Memberships for Maeve Obi");
    ASSERT_EQ(Lists.GridAvailableLists()->rowCount(), 2);
    // The lists are offered by name, not in the order of their numbers: Gala is record 2 but
    // stands before Picnic, record 1.
    EXPECT_EQ(Lists.GridAvailableLists()->item(0, 0)->text(), "Gala");
    Lists.ActionAddToListExecute();
    EXPECT_EQ(Lists.GridListsBelongedTo()->rowCount(), 1);
    EXPECT_EQ(Lists.GridListsBelongedTo()->item(0, 0)->text(), "Gala");
    EXPECT_EQ(Lists.GridAvailableLists()->rowCount(), 1);
    Lists.accept();
  };
  Form->ActionEditListMembershipExecute();
  EXPECT_TRUE(Opened);
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("select List_ID, Client_ID, Updated_By from List_Members");
  Query.Open();
  EXPECT_EQ(Query.RecordCount(), 1);
  // The membership row holds Gala's Record_ID, the client's CLIENT_ID text rather than PERSON_ID
  // 1, and the staff member's name rather than the user ID tess.
  EXPECT_EQ(Query.Fields()[0]->AsInteger(), 2);
  EXPECT_EQ(Query.Fields()[1]->AsString(), "C1");
  EXPECT_EQ(Query.Fields()[2]->AsString(), "Tess Tester");
  Query.Close();
}

TEST_F(MainWindowListCommands, TheReportsGoThroughTheirDialogs) {
  TRecordingPrinter Printer;
  Printer.Attach(Form->ReportPort());
  // Fixed to true so that the result does not depend on the printers of the machine running the
  // test.
  Form->PrinterInstalled = [] { return true; };
  const std::string Folder = DataDirectoryPath(Module()) + "/";
  // The templates need only exist, as the printer records instead of printing. Opening for writing
  // creates an empty file, and the temporary QFile closes it at once.
  for (const char* Name : {"Health.rtm", "OneClientDeliveryDirections040406.rtm"})
    ASSERT_TRUE(QFile(QString::fromStdString(Folder + Name)).open(QIODevice::WriteOnly));
  // The destination dialog: Cancel prints nothing, the printer item prints there.
  for (const bool OK : {false, true}) {
    Form->OnDialogShown = [&](QDialog& Dialog) {
      auto& Destination = dynamic_cast<TFormReportDestination&>(Dialog);
      Destination.SetItemIndex(1);
      if (OK)
        Destination.accept();
      else
        Destination.reject();
    };
    Form->RunSelfContainedReport({rsButton, "ButtonPrintHealth"});
    ASSERT_EQ(Printer.Printed.size(), OK ? 1u : 0u);
  }
  EXPECT_EQ(Printer.Printed[0].TemplateFile, Folder + "Health.rtm");
  EXPECT_EQ(Printer.Printed[0].Device, rdPrinter);
  EXPECT_EQ(Printer.Printed[0].Parameters.at("Person_ID"), "1");
  // The directions: the date dialog, then the older template on the chosen screen.
  Printer.Printed.clear();
  Form->OnDialogShown = [&](QDialog& Dialog) {
    auto& Options = dynamic_cast<TFormDeliveryDirectionsOptions&>(Dialog);
    Options.SetSelectedDate(cairn::EncodeDate(2026, 3, 6));
    Options.accept();
  };
  Form->ActionPrintDeliveryDirectionsExecute();
  ASSERT_EQ(Printer.Printed.size(), 1u);
  EXPECT_EQ(Printer.Printed[0].TemplateFile, Folder + "OneClientDeliveryDirections040406.rtm");
  EXPECT_EQ(Printer.Printed[0].Device, rdScreen);
  // A null override cursor means that a wait cursor set during the reports was also restored.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowListCommands, AllOnTheClientReadsThePrintAllPipelinesOfTheCurrentClient) {
  TRecordingPrinter Printer;
  Printer.Attach(Form->ReportPort());
  Form->PrinterInstalled = [] { return false; };
  const std::string Folder = DataDirectoryPath(Module()) + "/";
  // The first click finds no template and must warn without printing. The second, after the file
  // is created, must print, and goes to the screen although no printer is installed.
  Prompt.Expect(pkWarning,
                "The report template " + Folder + "PrintAll2010.rtm could not be found.");
  Form->AllonthisClient1Click();
  EXPECT_TRUE(Printer.Printed.empty());
  ASSERT_TRUE(
      QFile(QString::fromStdString(Folder + "PrintAll2010.rtm")).open(QIODevice::WriteOnly));
  Form->AllonthisClient1Click();
  ASSERT_EQ(Printer.Printed.size(), 1u);
  const TPrintedReport& Printed = Printer.Printed[0];
  EXPECT_EQ(Printed.Device, rdScreen);
  ASSERT_EQ(Printed.Rows.count("DBPipelineClientInfo"), 1u);
  ASSERT_EQ(Printed.Rows.at("DBPipelineClientInfo").size(), 1u);
  EXPECT_NE(Printed.Rows.at("DBPipelineClientInfo")[0].find("Maeve"), std::string::npos);
  EXPECT_EQ(Printed.Rows.at("DBPipelineFundingSources").size(), 1u) << "the placeholder row";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace bv

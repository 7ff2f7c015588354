// The stop-ordering window and the directions cleaner as staff drive them, opened through the
// window catalogue as the main menu opens them.
#include "routing/ui/form_order_routes.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/ini_file.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/grouped_header.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/ui/form_reset_stops.h"
#include "engine/access/dataset/client_dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "routing/directions_cleaner.h"
#include "routing/order_routes_rules.h"
#include "routing/ui/form_directions_cleaner2.h"
#include "routing/ui/form_mapping_options_for_order_routes.h"
#include "routing/ui/routing_windows.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// Works the stop-ordering window and the directions cleaner against a small database and checks
// both the widgets and the rows written. The fixture seeds two routes and three active clients on
// R1, and its helpers read results back from the grid model or by a new SQL query. Buttons, keys
// and actions are triggered as staff would use them. Secondary dialogs are answered by the
// callback in OnDialogShown and messages by expectations queued in Prompt, so both must be set
// before the action that raises them.
class OrderRoutesWindow : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    for (const char* Route : {"'R1', 'North'", "'R2', 'South'"})
      Run(std::string("insert into Routes (ROUTE_ID, ROUTE_DESC) values (") + Route + ")");
    // Each literal gives the leading column values and the shared tail adds status A and route R1.
    // Stops 20, 10 and 30 for clients 1, 2 and 3 make the stop order 2, 1, 3, so a list in id
    // order would be noticed.
    for (const char* Client :
         {"1, 'C1', 'Ada', 'Zeta', 20, 'Back door'", "2, 'C2', 'Bob', 'Young', 10, 'Ring'",
          "3, 'C3', 'Cy', 'Able', 30, NULL"})
      Run(std::string("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, DEF_STOP, "
                      "DIRECTIONS, STATUS, DEF_RTE) values (") +
          Client + ", 'A', 'R1')");
    RegisterRoutingWindows();
  }
  // The catalogue is one shared instance, so entries registered in SetUp would outlast this test
  // if they were not removed by name. The base class clears up last.
  void TearDown() override {
    for (const char* Name : {"TFormOrderRoutes", "TFormDirectionsCleaner2"})
      TWindowCatalogue::Instance().Unregister(Name);
    TSqlAppTest::TearDown();
  }
  // Returns all rows as one string, with a colon between fields and a space after each row, the
  // last one included. Rows (1, 20) and (2, 15) read as "1:20 2:15 ". No rows give an empty
  // string, while a row with one empty field still gives its space.
  std::string Stored(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(SQL);
    Query.Open();
    std::string Text;
    for (; !Query.Eof(); Query.Next()) {
      for (int I = 0; I < Query.FieldCount(); ++I)
        Text += (I ? ":" : "") + Query.Fields()[I]->AsString();
      Text += " ";
    }
    // The query is fetched from the module by name and used again by later calls, so it is closed
    // before they set new SQL.
    Query.Close();
    return Text;
  }
  // Reads one field from the first model row to the last, so comparing the list checks the row
  // order as well as the values.
  QStringList Column(TMultiSelectGrid& Grid, const char* Field) {
    QStringList Cells;
    for (int Row = 0; Row < Grid.Model()->rowCount(); ++Row)
      Cells << QString::fromStdString(Grid.Model()->Cell(Row, Field));
    return Cells;
  }
};

TEST_F(OrderRoutesWindow, RetrieveRenumberAndSaveFromTheWindow) {
  std::unique_ptr<QDialog> Dialog =
      TWindowCatalogue::Instance().CreateDialog("TFormOrderRoutes", Module(), nullptr);
  ASSERT_NE(Dialog, nullptr);
  // The cast to a reference throws if the catalogue built another type of dialog, which fails the
  // test at this point.
  auto& Form = dynamic_cast<TFormOrderRoutes&>(*Dialog);
  EXPECT_EQ(TFormOrderRoutes::Global(), &Form);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  EXPECT_EQ(Form.windowTitle(), "Order Stops within Routes");
  EXPECT_EQ(Form.RzComboBoxRoutes()->currentText(), "R1 - North");
  EXPECT_EQ(Form.RzComboBoxRoutes()->count(), 2);
  // Index -1 means no day is chosen, and the combo box then shows its placeholder.
  EXPECT_EQ(Form.RzComboBoxDay()->currentIndex(), -1);
  EXPECT_EQ(Form.RzComboBoxDay()->placeholderText(), "Default Route Only");
  EXPECT_TRUE(Form.CheckBoxActiveOnly()->isChecked());
  // Moving and resetting stops stay disabled until a retrieve has brought rows to work on.
  EXPECT_FALSE(Form.Action("ActionMoveUp")->isEnabled());
  EXPECT_FALSE(Form.findChild<QPushButton*>("ButtonResetStops")->isEnabled());

  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRetrieve"), Qt::LeftButton);
  TMultiSelectGrid& Grid = *Form.wwDBGridRoute();
  EXPECT_EQ(Column(Grid, "person_id"), QStringList({"2", "1", "3"}));
  EXPECT_TRUE(Form.Action("ActionMoveUp")->isEnabled());
  EXPECT_TRUE(Form.findChild<QPushButton*>("ButtonResetStops")->isEnabled());
  EXPECT_EQ(Grid.GroupField(), "Stop");
  // The directions box follows the grid's current row, which after the retrieve is client 2 at
  // stop 10.
  EXPECT_EQ(Form.DBRichEditdirections()->toPlainText(), "Ring");

  // Two rows selected, reset to 15 through the dialog.
  Grid.AddToSelection(0);
  Grid.AddToSelection(2);
  // The callback runs during the button click below and presses OK itself. Rows 0 and 2 are
  // selected, which are clients 2 and 3.
  Form.OnDialogShown = [](QDialog& D) {
    auto& Stops = dynamic_cast<TFormResetStops&>(D);
    Stops.SetValue(15);
    QTest::mouseClick(Stops.ButtonOK(), Qt::LeftButton);
  };
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonResetStops"), Qt::LeftButton);
  // Stops 10 and 30 both become 15 and now sort ahead of client 1, who keeps 20. The selection is
  // dropped once it has been used.
  EXPECT_EQ(Column(Grid, "Stop"), QStringList({"15", "15", "20"}));
  EXPECT_TRUE(Grid.SelectedRows().empty());

  // A title click sorts; an unsortable one says so.
  emit Grid.TitleClicked("city");
  EXPECT_EQ(Grid.GroupField(), "City");
  Prompt.Expect(pkInformation, CantSortText);
  // The refused title also clears the grouping, so City from the click before does not remain.
  emit Grid.TitleClicked("Sched");
  EXPECT_EQ(Grid.GroupField(), "");

  // Closing asks to save; Yes writes the route's new stops, and the check item is kept.
  Form.Action("IncludeEpisodics")->trigger();
  EXPECT_TRUE(Form.Rules().IncludeEpisodics);
  // The answer Yes is queued before the close button is clicked, as the question is asked during
  // that click.
  Prompt.Expect(pkConfirmation, MakeChangesPermanentText, paYes);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  EXPECT_EQ(Form.result(), QDialog::Accepted);
  // A separate TIniFile reads the setting back, so this checks what reached the user's file and
  // not what the form holds in memory.
  EXPECT_EQ(
      TIniFile(Module().UserIniFileName()).ReadString("FormOrderRoutes", "IncludeEpisodics", ""),
      "1");
  // Clients 2 and 3 were written with 15, and client 1, who was not selected, still has 20.
  EXPECT_EQ(Stored("select PERSON_ID, DEF_STOP from Clients order by PERSON_ID"),
            "1:20 2:15 3:15 ");
}

TEST_F(OrderRoutesWindow, TheGridsTitlesAddressWindowAndExport) {
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('NORTH', 'Far North')");
  // Only client 1 moves to NORTH, so the retrieve gives a single row. The stop stays 20, which the
  // exported line below relies on.
  Run("update Clients set DEF_RTE = 'NORTH', ADDRESS1 = '5 Elm St' where PERSON_ID = 1");
  TFormOrderRoutes Form(Module());
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  // The entry is found by its text, so its place in the list does not matter. findText gives -1
  // for a missing entry, which would leave no route chosen.
  Form.RzComboBoxRoutes()->setCurrentIndex(Form.RzComboBoxRoutes()->findText("NORTH - Far North"));
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRetrieve"), Qt::LeftButton);
  TMultiSelectGrid& Grid = *Form.wwDBGridRoute();
  // The steps below all work on row 0, so the test stops here if that row is not the expected
  // client.
  ASSERT_EQ(Column(Grid, "person_id"), QStringList({"1"}));

  // "Routing" over Route and Stop, "Name" over First and Last; the route code is not cut.
  auto* Header = dynamic_cast<TGroupedHeader*>(Grid.horizontalHeader());
  ASSERT_NE(Header, nullptr);
  // Columns are looked up by field name, so the header checks do not depend on fixed positions.
  const int Route = Grid.Model()->ColumnOf("Route");
  const int Stop = Grid.Model()->ColumnOf("Stop");
  const int First = Grid.Model()->ColumnOf("first_name");
  EXPECT_EQ(Header->GroupOf(Route), "Routing");
  EXPECT_EQ(Header->GroupOf(Stop), "Routing");
  EXPECT_EQ(Header->GroupOf(First), "Name");
  EXPECT_EQ(Header->GroupOf(Grid.Model()->ColumnOf("last_name")), "Name");
  EXPECT_EQ(Header->GroupOf(Grid.Model()->ColumnOf("city")), "");
  EXPECT_EQ(Header->GroupRect(Route), Header->GroupRect(Stop)) << "one title over both";
  EXPECT_EQ(Grid.Model()->headerData(Route, Qt::Horizontal, Qt::DisplayRole).toString(), "Route");
  // The width must hold the whole code NORTH with 6 pixels to spare, and also eight average
  // characters, whichever is wider in the current font.
  EXPECT_GE(Grid.columnWidth(Route), Grid.fontMetrics().horizontalAdvance("NORTH") + 6);
  EXPECT_GE(Grid.columnWidth(Route), 8 * Grid.fontMetrics().averageCharWidth());

  // A double click on a row opens the client's address window.
  int Shown = 0;
  // Each dialog is counted and then rejected, so the double click saves nothing and a second
  // window would show up in the count.
  Form.OnDialogShown = [&Shown](QDialog& D) {
    ++Shown;
    D.reject();
  };
  // visualRect answers in viewport coordinates, so the double click is sent to the viewport and
  // not to the grid, whose origin lies above the header.
  const QRect Cell = Grid.visualRect(Grid.Model()->index(0, Grid.Model()->ColumnOf("client_id")));
  QTest::mouseDClick(Grid.viewport(), Qt::LeftButton, {}, Cell.center());
  EXPECT_EQ(Shown, 1);
  // View Client Address Info (and a double click): the client's address, saved on OK.
  Form.OnDialogShown = [](QDialog& D) {
    auto* Address = D.findChild<QLineEdit*>("DBEditAddress1");
    // A failed assertion leaves only this callback, not the whole test.
    ASSERT_NE(Address, nullptr) << "the quick edit of the client";
    EXPECT_EQ(Address->text(), "5 Elm St");
    Address->setFocus();
    // Selecting the old address makes the typed text replace it; otherwise the two would be
    // joined.
    Address->selectAll();
    QTest::keyClicks(Address, "7 Oak Ave");
    D.accept();
  };
  // Ctrl+V sent to the form opens the address window. The query after it shows that accepting the
  // dialog wrote the typed address to the database.
  QTest::keyClick(&Form, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Stored("select ADDRESS1 from Clients where PERSON_ID = 1"), "7 Oak Ave ");

  // Export Data: the grid's columns and rows to a comma-delimited file.
  const std::string File = TempDirectory + "/stops.txt";
  Form.OnDialogShown = [&File](QDialog& D) {
    auto* Type = D.findChild<QComboBox*>("ComboExportType");
    // The export type is chosen by its data value T, so the order of the entries does not matter.
    Type->setCurrentIndex(Type->findData("T"));
    auto* Name = D.findChild<QLineEdit*>("EditFileName");
    Name->setText(QString::fromStdString(File));
    D.accept();
  };
  Prompt.Expect(pkInformation, "Finished exporting the data.");
  Form.Action("ActionExportRecords")->trigger();
  QFile Written(QString::fromStdString(File));
  ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
  const QString Text = QString::fromLatin1(Written.readAll());
  EXPECT_TRUE(Text.startsWith("\"Route\",\"Stop\",\"Client ID\"")) << Text.toStdString();
  // Numbers are quoted like text: client 1 is written with route NORTH, stop 20 and code C1.
  EXPECT_NE(Text.indexOf("\"NORTH\",\"20\",\"C1\""), -1) << Text.toStdString();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(OrderRoutesWindow, SendToMappingExportsTheRouteThroughTheOptions) {
  TFormOrderRoutes Form(Module());
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRetrieve"), Qt::LeftButton);
  const std::string File = DataDirectory + "/north.txt";
  Form.OnDialogShown = [&File](QDialog& D) {
    auto& Options = dynamic_cast<TFormMappingOptionsForOrderRoutes&>(D);
    // Option 3 is the export to a file and keeps OK disabled without a name, so the name is filled
    // in before the click.
    Options.RzComboBoxMappingOption()->setCurrentIndex(3);
    Options.RzButtonEditFileName()->setText(QString::fromStdString(File));
    QTest::mouseClick(Options.ButtonOK(), Qt::LeftButton);
  };
  // The message names the route as the combo box shows it, code and description together.
  Prompt.Expect(pkInformation, "Finished exporting route 'R1 - North'");
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonSendToMapping"), Qt::LeftButton);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(File)));
  // The three clients and, as the options start, the starting location.
  EXPECT_EQ(Form.Rules().Mapping().RowCount(), 4);
}

TEST_F(OrderRoutesWindow, TheCleanerStoresRichDirectionsAsPlainLines) {
  // The doubled backslashes are C++ escapes for single ones. In RTF the b and b0 words switch bold
  // on and off and par ends a paragraph, so the readable text is two lines.
  Run("update Clients set DIRECTIONS = '{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\b Side "
      "door\\b0\\par Ring twice}' where PERSON_ID = 1");
  // The cleaner works on the module's shared TableClients, so the table has to be open and
  // standing on client 1 before the window is created.
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  if (!Clients.Active()) Module().OpenTable(Clients, false);
  ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(1), {}));
  std::unique_ptr<QDialog> Dialog =
      TWindowCatalogue::Instance().CreateDialog("TFormDirectionsCleaner2", Module(), nullptr);
  ASSERT_NE(Dialog, nullptr);
  auto& Form = dynamic_cast<TFormDirectionsCleaner2&>(*Dialog);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  EXPECT_EQ(Form.windowTitle(), "Directions Cleaner");
  // The memo shows the stored field as raw text, while the rich edit shows the same field
  // rendered.
  EXPECT_TRUE(Form.DBMemo1()->toPlainText().startsWith("{\\rtf1"));
  EXPECT_EQ(Form.DBRichEdit1()->toPlainText(), "Side door\nRing twice");

  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonConvert"), Qt::LeftButton);
  // The memo separates its lines with a line feed alone, while the database text checked next has
  // a carriage return and line feed.
  EXPECT_EQ(Form.DBMemo1()->toPlainText(), "Side door\nRing twice");
  EXPECT_EQ(Stored("select DIRECTIONS from Clients where PERSON_ID = 1"),
            "Side door\r\nRing twice ");

  // Plain stays plain; an empty text stays empty; Cancel leaves a pending edit alone.
  QTest::mouseClick(Form.findChild<QPushButton*>("DBNavigator1Next"), Qt::LeftButton);
  // The navigator moved the shared table itself, so the next conversion applies to client 2.
  EXPECT_EQ(Clients.FieldByName("PERSON_ID")->AsInteger(), 2);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonConvert"), Qt::LeftButton);
  EXPECT_EQ(Stored("select DIRECTIONS from Clients where PERSON_ID = 2"), "Ring ");
  QTest::mouseClick(Form.findChild<QPushButton*>("DBNavigator1Next"), Qt::LeftButton);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonConvert"), Qt::LeftButton);
  // Client 3 began with NULL directions. The single space is the row separator added by Stored, so
  // the field itself is empty.
  EXPECT_EQ(Stored("select DIRECTIONS from Clients where PERSON_ID = 3"), " ");
  Clients.Edit();
  Clients.FieldByName("LAST_NAME")->SetAsString("Abel");
  Prompt.Expect(pkConfirmation, SaveBeforeCleaningText, paCancel);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonConvert"), Qt::LeftButton);
  EXPECT_EQ(Clients.State(), cairn::dsEdit);
  // The edit is still pending after Cancel, so the question comes again. No drops the edit: the
  // typed Abel does not reach the database, and the stored name is still Able.
  Prompt.Expect(pkConfirmation, SaveBeforeCleaningText, paNo);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonConvert"), Qt::LeftButton);
  EXPECT_EQ(Stored("select LAST_NAME from Clients where PERSON_ID = 3"), "Able ");
}

}  // namespace
}  // namespace bv

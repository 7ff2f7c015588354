// The code-table editors on a real (virtual) X display, each on a few rows, so that their
// layouts can be looked at. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QImage>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "app/data_module1.h"
#include "app/ui/window_catalogue.h"
#include "engine/access/table.h"
#include "refdata/code_editor_rules.h"
#include "refdata/ui/form_edit_base.h"
#include "refdata/ui/form_edit_cold_bag_code_usage.h"
#include "refdata/ui/refdata_windows.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// This fixture saves pictures of the code-table editors filled with sample rows. SetUp puts a row
// or two into the tables the editors show, and the test registers the windows, creates each editor
// of the family by its class name through the window catalogue, and saves its edit page and then
// its browse page. The pictures are for looking at; the test itself checks that the windows appear
// and are saved.
class CodeEditorsScreenshot : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("update Config set POSTAL_FORMAT = 'USA', DMON = true, DTUE = true, DWED = true, DTHU = "
        "true, DFRI = true");
    // Config was changed with SQL behind the back of the module's table, so the table is refreshed
    // to pick up the new values.
    Module().TableConfig->Refresh();
    for (const char* Row :
         {"insert into Race (RACE_ID, RACE_CD, RACE_DESC) values (1, 'W', 'White')",
          "insert into Routes (ROUTE_ID, ROUTE_DESC, ROUTE_TYPE, DIST_CENTER_ID) values ('R1', "
          "'North side', 'D', 1)",
          "insert into Locations (LOCATION_ID, LOCATION_CD, LOCATION, LOCATION_ADDRESS, "
          "LOCATION_CITY, LOCATION_STATE, LOCATION_ZIP, DISTRIBUTION_CENTER) values (1, 'DC1', "
          "'Main Kitchen', '12 Mill Road', 'Springfield', 'IL', '62701', true)",
          "insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, DEFAULT_FREQUENCY, "
          "DEFAULT_DELIVERY_TYPE, DMON, DWED) values (1, 'Home Delivered Meals', 'D', 'O', 'D', "
          "true, true)",
          "insert into Items (ITEM_ID, MEAL, MEAL_ITEM, CONFIRMATION_REQUIRED, NUMBER_MEALS) "
          "values "
          "(1, 'L', 'Hot lunch', '-', 1)",
          "insert into Fundsrcs (FUND_ID, FUND_CD, FUND_SRCE, BILLED_PARTY, REIMBURSEMENT_METHOD, "
          "CITY, STATE, ZIP, EMAIL) values (1, 'OAA', 'Older Americans Act', '3', 'I', "
          "'Springfield', 'IL', '62701', 'grants@oaa.example.org')",
          "insert into Pricing (Person_ID, Fund_CD, Unit, Item_ID, Amount, Method) values (0, "
          "'OAA', '1', 1, 4.25, 'F')",
          "insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low Salt', 'LS')",
          "insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Diabetic', 'DB')",
          "insert into Cold_Bag_Codes (Record_ID, Bag_Code) values (1, 'BLUE')",
          "insert into Cold_Bag_Usage (Bag_ID, Diet_Restr) values (1, 3)",
          "insert into Queries (QUERY_NAME, QUERY_LINES) values ('EXECUTE_ON_OPEN', 'select * "
          "from Clients')"})
      Run(Row);
  }
  // The catalogue is a single shared instance that outlives the test, so the editors registered by
  // the test are taken out again.
  void TearDown() override {
    for (const TCodeEditorDef& Def : CodeEditorFamily())
      TWindowCatalogue::Instance().Unregister(Def.FormClass);
    TSqlAppTest::TearDown();
  }
  // Waits until the window is exposed, then 30 ms more for pending painting, before grabbing it. A
  // failed ASSERT leaves this method but not the calling test, which goes on to the next picture.
  void Save(QWidget& Window, const QString& Name) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(30);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), Name + ".png");
  }
};

TEST_F(CodeEditorsScreenshot, EachEditorOnItsEditAndBrowsePages) {
  RegisterRefdataWindows();
  for (const TCodeEditorDef& Def : CodeEditorFamily()) {
    // Adds the class name to failures inside the loop, including those from Save, which would
    // otherwise not tell which editor was on show.
    SCOPED_TRACE(Def.FormClass);
    std::unique_ptr<QDialog> Dialog =
        TWindowCatalogue::Instance().CreateDialog(Def.FormClass, Module(), nullptr);
    // The cast is to a reference, so a registered dialog not derived from TFormEditBase throws
    // here and does not carry on with a null pointer.
    auto& Editor = dynamic_cast<TFormEditBase&>(*Dialog);
    // Drops the first nine characters, the length of "TFormEdit", and lowers the rest:
    // TFormEditBase would give "base" and the file edit_base.png.
    const QString Name = QString::fromStdString(Def.FormClass).mid(9).toLower();
    Save(Editor, "edit_" + Name);
    // Switches the page on the same open window, so both pictures show the same data.
    Editor.RzPageControl1()->setCurrentWidget(Editor.TabBrowse());
    Save(Editor, "browse_" + Name);
    Editor.reject();
  }
  TFormDietCombinations Combinations;
  // This window is not in the family loop and takes its lines directly, each a text and a number
  // separated by a tab, so no query is needed to fill it.
  Combinations.SetItems({"LS\t1", "LS / DB\t3", "DB\t2"});
  Save(Combinations, "diet_combinations");
}

}  // namespace
}  // namespace bv

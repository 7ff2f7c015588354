// The main window's client tabs on a virtual X display with every configurable control shown and
// a client with values in the bound controls, funding uses, a disease, an application with its
// documents and conditions, and counseling and case-management events: every grid's titles
// whole and nothing drawn over a grid.
#include <gtest/gtest.h>

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "app/data_module1.h"
#include "app/password_hash.h"
#include "app/ui/grid_layout.h"
#include "app/ui/web_view.h"
#include "clients/check_tree.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "engine/access/query.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Fills the database with a client and rows for the grids of the client tabs, switches on the
// configurable controls, signs in and walks through seven pages. On each page ExpectGridsClear
// measures the grids on the live widgets, then a picture is saved. The measuring needs a window
// that is exposed, resized and given time to lay itself out, so it comes after the wait on each
// page.
class ClientTabsScreenshot : public testing::TSqlAppTest {};

// The grids of the page shown: every title whole and no other control over a grid.
void ExpectGridsClear(QWidget& Page) {
  // The search goes through all levels below the page, so grids inside group boxes and nested tabs
  // are found too.
  for (QTableView* Grid : Page.findChildren<QTableView*>()) {
    // A grid on a nested tab that is not in front has no meaningful place on the page, and one
    // without a model has no titles to measure.
    if (!Grid->isVisible() || Grid->model() == nullptr) continue;
    // Adds the grid's name to each failure reported in this pass of the loop.
    SCOPED_TRACE(Grid->objectName().toStdString());
    const QHeaderView* Header = Grid->horizontalHeader();
    for (int Column = 0; Column < Grid->model()->columnCount(); ++Column)
      if (!Header->isSectionHidden(Column)) {
        const QString Title = Grid->model()->headerData(Column, Qt::Horizontal).toString();
        // A section exactly as wide as its title needs still passes; one pixel less would cut the
        // title.
        EXPECT_GE(Header->sectionSize(Column), TGridLayoutView::TitleWidth(*Grid, Column))
            << Title.toStdString();
        // Field names such as App_Date carry underscores, so an underscore in a title means the
        // column was given no caption of its own.
        EXPECT_FALSE(Title.contains('_')) << "a bare field name: " << Title.toStdString();
      }
    // The grid and the other controls may have different parents, so both rectangles are converted
    // to the page's coordinates before they are compared.
    const QRect Area(Grid->mapTo(&Page, QPoint(0, 0)), Grid->size());
    for (QWidget* Other : Page.findChildren<QWidget*>()) {
      // Left out are the grid itself, controls not on view, the grid's own parts such as headers
      // and scroll bars, the containers around it, and separate windows.
      if (Other == Grid || !Other->isVisible() || Grid->isAncestorOf(Other) ||
          Other->isAncestorOf(Grid) || Other->isWindow())
        continue;
      // Only the page's own controls: the containers a grid sits in hold it, they do not cover it.
      if (!Other->findChildren<QTableView*>().isEmpty()) continue;
      // Controls that only touch do not count as overlapping: a grid at y 0 with height 50 covers
      // rows 0 to 49, so a label starting at y 50 passes. A second grid is checked as well, since
      // findChildren does not count the widget it is called on.
      const QRect Covers(Other->mapTo(&Page, QPoint(0, 0)), Other->size());
      EXPECT_FALSE(Area.intersects(Covers))
          << Other->objectName().toStdString() << " lies over the grid";
    }
  }
}

TEST_F(ClientTabsScreenshot, TheBoundTabsOfAClient) {
  SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
  // Doubled quotes are SQL escapes, so the stored height reads 5'04" and the name O'Brien.
  // PRIMARY_CONTACT 20 is the number of the staff row added near the end of the seeding.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, STATE, ZIP, STATUS, "
      "SEX, DOB, HEIGHT, ONGOING_FREQUENCY, DELIVERY_TYPE, MONDAY, WEDNESDAY, DELIVERY_WINDOW_START, "
      "DELIVERY_WINDOW_END, INCOME_CATEGORY, INCOME_MONTH, NUMBER_IN_HOUSEHOLD, INCOME_SOURCES, DIET_RESTR, "
      "SVCS_USED, PREFERENCES, INSURANCE_CARRIER, HOUSING_ARRANGEMENT, ETHNICITY, OPHONE, PRIMARY_CONTACT) "
      "values (1, 'C1001', 'Maeve', 'O''Brien', '12 Oak Lane', 'Mill Town', 'NY', '10001', 'A', 'F', "
      "cast('1950-06-01' as date), '5''04\"', 'O', 'O', true, true, '9:00 AM', '11:00 AM', 'L', 1250, 2, 3, 2, "
      "7, 'No onions, soft food', 'Acme Health', 'Lives alone', 'Y', '555-010-0199', 20)");
  // Any services already in the new database are removed first, so that ids 7 to 9 cannot collide
  // and the lists show just these three. Diets are treated the same way below.
  Run("delete from SERVICES");
  Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) values "
      "(7, 1, 'Hot Meals', 'D', true)");
  Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) values "
      "(8, 2, 'Frozen Meals', 'D', true)");
  Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) values "
      "(9, 3, 'Counseling', 'C', false)");
  Run("delete from Diets");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Diabetic', 'DB')");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Low Sodium', 'LS')");
  Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('CO', 'County')");
  // Ties client 1 and service 7 to the funding source CO added just above; the Pricing row that
  // follows uses the same code.
  Run("insert into FundUses (Person_ID, Service_ID, Fund_CD, Monday, Wednesday, Reimbursement_Method) values "
      "(1, 7, 'CO', true, true, 'I')");
  Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount, Method) values (1, 'CO', 'L', 3, 'F')");
  Run("insert into Diseases (Disease_ID, Disease) values (3, 'Diabetes')");
  Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order, Comments) values (1, 3, 1, "
      "'Type 2')");
  Run("update Config set POSTAL_FORMAT = 'USA', DMON = true, DWED = true, DFRI = true, "
      "INCOME_CATEGORIES = 'LH'");
  // App_ID 1 is the key that the DocUses and ConditionUses rows below refer to.
  Run("insert into ServiceApps (App_ID, Person_ID, Service_ID, App_Date, App_Status, Assigned_To, "
      "Physical_Location, User_Def1, User_Def2_Desc, User_Def3) values (1, 1, 7, cast('2026-11-02' "
      "as date), "
      "'P', 20, 'Cabinet 2', 'Referred by clinic', 'Needs a ramp', 42)");
  Run("insert into Docs (Doc_ID, Doc_Name, Doc_Description) values (10, 'Proof of income', 'Tax "
      "form')");
  Run("insert into DocUses (App_ID, Person_ID, Doc_ID, Requirement_Level, Completed, Doc_Status, "
      "Comments, "
      "Sort_Order) values (1, 1, 10, 'R', 'N', 'Requested', 'Asked by phone', 99)");
  Run("insert into Conditions (Condition_ID, Condition) values (20, 'Homebound')");
  Run("insert into ConditionUses (App_ID, Person_ID, Condition_ID, Meets_Conditions, "
      "Condition_Status, "
      "Sort_Order) values (1, 1, 20, 'Y', 'Verified', 99)");
  Run("insert into Locations (LOCATION_ID, LOCATION, COUNSELING_LOCATION) values (4, 'Senior "
      "Center', true)");
  Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (31, 'Nutrition Counseling', "
      "9)");
  // The codes resolve through rows added before: Loc_Code 4 is the Senior Center and Event_ID 31
  // is Nutrition Counseling, which belongs to service 9.
  Run("insert into Events (Person_ID, Client_ID, Event_Type, Event_ID, Event_Date, Loc_Code, "
      "Counselor_ID, "
      "Num_Sessions, Time_Spent, Comments, Staff_Member) values (1, 'C1001', 'C', 31, "
      "cast('2026-10-14' as date), 4, 20, 1, 0.75, 'Reviewed the diet plan', 'Tess Tester')");
  Run("insert into Case_Management_Choices (Contact_CD, Contact_Desc, Usage) values ('H', 'Home "
      "Visit', 'E')");
  Run("insert into Case_Management_Choices (Contact_CD, Contact_Desc, Usage) values ('P', "
      "'Telephone', 'C')");
  // A case-management event takes its texts from the choices above, H for Home Visit and P for
  // Telephone. Its Event_ID of -1 matches none of the event codes added here.
  Run("insert into Events (Person_ID, Event_Type, Event_ID, Event_Date, Contact_Type, "
      "Contact_Method, "
      "Counselor_ID, Time_Spent, Referred_From, Comments, Staff_Member) values (1, 'M', -1, "
      "cast('2026-10-20' as date), 'H', 'P', 20, 1.5, 'Hospital discharge', 'Checked the pantry', "
      "'Tess Tester')");
  std::string Tree;
  // Each default node becomes one line with a tab per level: level 1 with the text Gender gives a
  // tab, then 2|0|0|Gender and CR LF. Building on the default tree means that nodes added to it
  // later are covered here too.
  for (const TCheckTreeNode& Node : DefaultComponentTree())
    Tree += std::string(static_cast<size_t>(Node.Level), '\t') + "2|0|0|" + Node.Text + "\r\n";
  // These three entries are appended at the top level, without a tab, after the default ones.
  Tree += "2|0|0|Preferred Delivery Window\r\n2|0|0|Staff Contact\r\n2|0|0|Housing Arrangement\r\n";
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("update Config set VISIBLE_COMPONENTS = :Tree, DELIVERY_WINDOW_ENTRIES = :Times, "
                   "INCOME_LIST = :Income");
  Query.ParamByName("Tree").SetAsString(Tree);
  Query.ParamByName("Times").SetAsString("9:00 AM\r\n11:00 AM\r\n1:00 PM");
  Query.ParamByName("Income").SetAsString("Pension\r\nWages\r\nBenefits");
  Query.ExecSQL();
  Query.SetSQLText(
      "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level, Password) values "
      "(20, 'tess', 'Tess Tester', true, 'W', :Password)");
  Query.ParamByName("Password").SetAsString(HashPassword("tess-secret", 10));
  Query.ExecSQL();
  TFormClients Form(Module());
  // 1440 lies above the 975 pixels from which the address drop-down and the delivery window are
  // shown, so they take part in the overlap check.
  Form.ScreenWidth = [] { return 1440; };
  Form.SetSignInPort([](TDataModule1& M, QWidget*) {
    return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
  });
  Form.show();
  Form.FormActivate();
  ASSERT_FALSE(Form.EndedProgram());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  Form.resize(1440, 900);
  for (const int Page : {11, 10, 8, 5, 4, 3, 1}) {
    Form.SetActivePage(Page);
    QTest::qWait(50);
    // currentWidget is the page SetActivePage has just brought to the front, so each pass checks
    // that page alone.
    ExpectGridsClear(*Form.findChild<QTabWidget*>("RzPageControlMain")->currentWidget());
    const QImage Image = Form.grab().toImage();
    testing::ExpectScreenshotSaved(Image, QString("brondevalle_client_tab_page%1.png").arg(Page));
  }
  Form.close();
  SetWebViewFactory({});
}

}  // namespace
}  // namespace bv

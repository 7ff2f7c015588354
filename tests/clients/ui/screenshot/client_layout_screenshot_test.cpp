// The main window on a virtual X display on screens 974 and 975 pixels wide: the user-defined
// address drop-down and the preferred delivery window show only on the wider one.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTabWidget>
#include <QTest>

#include "app/data_module1.h"
#include "app/password_hash.h"
#include "app/ui/web_view.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Seeds one client, the configuration and a staff user in the fixture's database, then builds the
// main window once per screen width and checks which controls are hidden. In each pass a sign-in
// port checks the seeded user in place of a person typing, so the staff row must exist before
// FormActivate. Both passes read the same rows, which leaves the width as the only difference
// between them.
class ClientLayoutScreenshot : public testing::TSqlAppTest {};

TEST_F(ClientLayoutScreenshot, TheNarrowScreenHidesTheAddressDropDownAndTheDeliveryWindow) {
  SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
  Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, STATE, ZIP, "
      "STATUS, SEX, DOB) values (1, 'C1001', 'Maeve', 'O''Brien', '12 Oak Lane', 'Mill Town', 'NY', "
      "'10001', 'A', 'F', cast('1950-06-01' as date))");
  Run("update Config set POSTAL_FORMAT = 'USA', DMON = true, DWED = true, DFRI = true, "
      "USER_LABEL_5 = 'Building'");
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("update Config set VISIBLE_COMPONENTS = :Tree, DELIVERY_WINDOW_ENTRIES = :Times");
  // One entry per line, ended by CR LF; leading tabs give the depth, so Gender sits one level
  // below the Biographic Info Tab.
  Query.ParamByName("Tree").SetAsString(
      "1|0|0|[Biographic Info Tab]\r\n\t2|0|0|Date of Birth\r\n\t2|0|0|Gender\r\n\t2|0|0|Height\r\n"
      "\t2|0|0|Race\r\n\t1|0|0|Rural\r\n2|0|0|User-Defined Address Drop-Down\r\n"
      "2|0|0|Preferred Delivery Window\r\n2|0|0|Record\r\n2|0|0|Excuse\r\n1|0|0|Delete\r\n");
  Query.ParamByName("Times").SetAsString("9:00 AM\r\n11:00 AM\r\n1:00 PM");
  Query.ExecSQL();
  Query.SetSQLText(
      "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level, Password) values "
      "(20, 'tess', 'Tess Tester', true, 'W', :Password)");
  Query.ParamByName("Password").SetAsString(HashPassword("tess-secret", 10));
  Query.ExecSQL();
  // These are the two sides of the limit: 974 >= 975 is false, so all four controls must be
  // hidden, and 975 >= 975 is true, so all four must show.
  for (const int Width : {974, 975}) {
    TFormClients Form(Module());
    // The form asks this function for the screen width, so the real display does not matter, nor
    // does the later resize to 1440.
    Form.ScreenWidth = [Width] { return Width; };
    Form.SetSignInPort([](TDataModule1& M, QWidget*) {
      return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
    });
    Form.show();
    Form.FormActivate();
    ASSERT_FALSE(Form.EndedProgram());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    // isHidden tells whether the control itself was hidden; isVisible would also be false for a
    // control on a tab page that is not in front.
    for (const char* Name : {"RzGroupBoxUserDef5", "RzDBComboBoxWindowStart", "RzDBComboBoxWindowEnd",
                             "LabelPreferredWindow"})
      EXPECT_EQ(!Form.findChild<QWidget*>(Name)->isHidden(), Width >= 975) << Name << " at " << Width;
    EXPECT_FALSE(Form.findChild<QWidget*>("ButtonDeleteMissedMeal")->isHidden() &&
                 Form.findChild<QWidget*>("ButtonMissedMeal")->isHidden());
    Form.resize(1440, 900);
    for (const int Page : {8, 3}) {
      Form.SetActivePage(Page);
      QTest::qWait(50);
      const QImage Image = Form.grab().toImage();
      testing::ExpectScreenshotSaved(Image, QString("brondevalle_clients_%1_page%2.png").arg(Width).arg(Page));
    }
    Form.close();
  }
  SetWebViewFactory({});
}

}  // namespace
}  // namespace bv

// The main window's client tabs on a virtual X display with every configurable control shown and
// a client with values in the bound controls, funding uses and a disease.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include "app/data_module1.h"
#include "app/password_hash.h"
#include "app/ui/web_view.h"
#include "clients/check_tree.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "engine/access/query.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class ClientTabsScreenshot : public testing::TSqlAppTest {};

TEST_F(ClientTabsScreenshot, TheBoundTabsOfAClient) {
  SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
  Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, STATE, ZIP, STATUS, "
      "SEX, DOB, HEIGHT, ONGOING_FREQUENCY, DELIVERY_TYPE, MONDAY, WEDNESDAY, DELIVERY_WINDOW_START, "
      "DELIVERY_WINDOW_END, INCOME_CATEGORY, INCOME_MONTH, NUMBER_IN_HOUSEHOLD, INCOME_SOURCES, DIET_RESTR, "
      "SVCS_USED, PREFERENCES, INSURANCE_CARRIER, HOUSING_ARRANGEMENT, ETHNICITY, OPHONE, PRIMARY_CONTACT) "
      "values (1, 'C1001', 'Maeve', 'O''Brien', '12 Oak Lane', 'Mill Town', 'NY', '10001', 'A', 'F', "
      "cast('1950-06-01' as date), '5''04\"', 'O', 'O', true, true, '9:00 AM', '11:00 AM', 'L', 1250, 2, 3, 2, "
      "7, 'No onions, soft food', 'Acme Health', 'Lives alone', 'Y', '555-010-0199', 20)");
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
  Run("insert into FundUses (Person_ID, Service_ID, Fund_CD, Monday, Wednesday, Reimbursement_Method) values "
      "(1, 7, 'CO', true, true, 'I')");
  Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount, Method) values (1, 'CO', 'L', 3, 'F')");
  Run("insert into Diseases (Disease_ID, Disease) values (3, 'Diabetes')");
  Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order, Comments) values (1, 3, 1, 'Type 2')");
  Run("update Config set POSTAL_FORMAT = 'USA', DMON = true, DWED = true, DFRI = true, INCOME_CATEGORIES = 'LH'");
  std::string Tree;
  for (const TCheckTreeNode& Node : DefaultComponentTree())
    Tree += std::string(static_cast<size_t>(Node.Level), '\t') + "2|0|0|" + Node.Text + "\r\n";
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
  Form.ScreenWidth = [] { return 1440; };
  Form.SetSignInPort([](TDataModule1& M, QWidget*) {
    return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
  });
  Form.show();
  Form.FormActivate();
  ASSERT_FALSE(Form.EndedProgram());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  Form.resize(1440, 900);
  for (const int Page : {11, 8, 5, 4, 3, 1}) {
    Form.SetActivePage(Page);
    QTest::qWait(50);
    const QImage Image = Form.grab().toImage();
    testing::ExpectScreenshotSaved(Image, QString("brondevalle_client_tab_page%1.png").arg(Page));
  }
  Form.close();
  SetWebViewFactory({});
}

}  // namespace
}  // namespace bv

// The client-services tab with an application, its documents and conditions, on a virtual X
// display.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include "app/data_module1.h"
#include "app/password_hash.h"
#include "app/ui/web_view.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "engine/access/query.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Writes one client with an application, a document use and a condition use, signs in a staff user
// through a port and saves a picture of the page that shows them. The rows hang together by App_ID
// 1 and Person_ID 1, while Doc_ID 10 and Condition_ID 20 lead to the names. All of it is stored
// before the form is built and activated.
class ClientServicesScreenshot : public testing::TSqlAppTest {};

TEST_F(ClientServicesScreenshot, TheTabShowsTheApplicationWithItsDocumentsAndConditions) {
  SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
  Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS) values (1, "
      "'C1001', 'Maeve', 'Brien', 'A')");
  Run("insert into ServiceApps (App_ID, Person_ID, Service_ID, App_Date, App_Status, "
      "Physical_Location, User_Def1, User_Def3) values (1, 1, 1, cast('2026-11-02' as date), 'P', "
      "'Cabinet 2', 'Referred by clinic', 42)");
  Run("insert into Docs (Doc_ID, Doc_Name, Doc_Description) values (10, 'Proof of income', "
      "'Tax form')");
  Run("insert into DocUses (App_ID, Person_ID, Doc_ID, Completed, Doc_Status, Sort_Order) values "
      "(1, 1, 10, 'N', 'Requested', 99)");
  Run("insert into Conditions (Condition_ID, Condition) values (20, 'Homebound')");
  Run("insert into ConditionUses (App_ID, Person_ID, Condition_ID, Meets_Conditions, "
      "Condition_Status, Sort_Order) values (1, 1, 20, 'Y', 'Verified', 99)");
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("update Config set DOCUMENT_STATUS_ENTRIES = :Docs, CONDITION_STATUS_ENTRIES = :Conditions");
  // The lists hold one status per line and include the values stored above, Requested for the
  // document and Verified for the condition.
  Query.ParamByName("Docs").SetAsString("Requested\r\nReceived");
  Query.ParamByName("Conditions").SetAsString("Verified\r\nNot met");
  Query.ExecSQL();
  Query.SetSQLText(
      "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level, Password) values "
      "(20, 'tess', 'Tess Tester', true, 'W', :Password)");
  // The hash must come from the same text the sign-in port passes below, or SignInUser would not
  // accept the user.
  Query.ParamByName("Password").SetAsString(HashPassword("tess-secret", 10));
  Query.ExecSQL();
  TFormClients Form(Module());
  Form.SetSignInPort([](TDataModule1& M, QWidget*) {
    return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
  });
  Form.show();
  Form.FormActivate();
  ASSERT_FALSE(Form.EndedProgram());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  Form.resize(1280, 860);
  Form.SetActivePage(11);
  // Runs the event loop for a moment so that the layout and painting started by the resize and the
  // page change are done before the grab.
  QTest::qWait(100);
  // findChild also returns hidden controls, so this proves that the button exists; how the tab
  // looks is left to the picture.
  ASSERT_NE(Form.findChild<QWidget*>("ButtonAddApplication"), nullptr);
  const QImage Image = Form.grab().toImage();
  testing::ExpectScreenshotSaved(Image, "brondevalle_client_services.png");
  Form.close();
  SetWebViewFactory({});
}

}  // namespace
}  // namespace bv

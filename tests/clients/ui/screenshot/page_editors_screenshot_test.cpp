// The client pages with a row of each being edited in its controls, on a virtual X display: the
// services page's application, the funding use's days and a rate, a disease on the health
// history, and the relationships' two pages. Every editor is shown whole.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "app/data_module1.h"
#include "app/ui/web_view.h"
#include "clients/ui/form_clients.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "tests/app/sql_app_test.h"
#include "tests/clients/ui/signed_in_main_window.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Walks the main window through four client pages, with an edit under way on the first three, and
// saves the pictures. The seeded rows hang together through person 1, service 7, fund CO, disease
// 3 and individual 5. On the editing pages a control is typed into or clicked, ExpectWhole checks
// the named editors, Shot takes the picture and the edited query is cancelled before the next
// page. The web view factory is set before the window is built and emptied at the end.
class PageEditorsScreenshot : public testing::TSqlAppTest {};

// An editor of the page: shown, and no narrower than its text needs.
void ExpectWhole(QWidget& Form, const char* Name) {
  // The name goes into the failure messages, which would otherwise not tell which editor of a loop
  // failed.
  SCOPED_TRACE(Name);
  QWidget* Editor = Form.findChild<QWidget*>(Name);
  ASSERT_NE(Editor, nullptr);
  EXPECT_TRUE(Editor->isVisible());
  // The minimum size hint is what the widget needs for its contents; a plain widget without a
  // layout gives -1, and then the size checks pass whatever the size.
  EXPECT_GE(Editor->width(), Editor->minimumSizeHint().width());
  EXPECT_GE(Editor->height(), Editor->minimumSizeHint().height());
}

TEST_F(PageEditorsScreenshot, ThePagesWithARowBeingEdited) {
  SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
  Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, DELIVERY_TYPE) "
      "values (1, "
      "'C1001', 'Maeve', 'Brien', 'A', 'O')");
  Run("insert into Services (Service_ID, Service_Desc, Service_Type, Sort_Order) values (7, 'Hot "
      "Meals', 'D', 1)");
  Run("insert into ServiceApps (App_ID, Person_ID, Service_ID, App_Date, App_Status, "
      "Physical_Location) values "
      "(1, 1, 7, cast('2026-11-02' as date), 'P', 'Cabinet 2')");
  Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('CO', 'County')");
  Run("insert into FundUses (Person_ID, Service_ID, Fund_CD, Monday, Wednesday, Friday, "
      "Reimbursement_Method) "
      "values (1, 7, 'CO', true, true, false, 'I')");
  Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount, Method) values (1, 'CO', 'L', 3.25, "
      "'F')");
  Run("insert into Diseases (Disease_ID, Disease) values (3, 'Diabetes')");
  Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order, Comments, "
      "Secondary_Conditions) values "
      "(1, 3, 1, 'Type 2', 'Neuropathy')");
  Run("insert into Individuals (INDIV_ID, FIRST_NAME, LAST_NAME, CITY) values (5, 'Rita', 'Doyle', "
      "'Salem')");
  Run("insert into Relationships (Person_ID, Indiv_ID, Relationship) values (1, 5, 'Daughter')");
  auto Window = testing::SignedInMainWindow(Module());
  TFormClients& Form = *Window;
  ASSERT_FALSE(Form.EndedProgram());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  Form.resize(1440, 900);
  // Takes the full file name with its ending, and waits 80 ms first so that the change just made
  // can be painted.
  const auto Shot = [&Form](const char* Name) {
    QTest::qWait(80);
    testing::ExpectScreenshotSaved(Form.grab().toImage(), Name);
  };
  // The application's file location being typed.
  Form.SetActivePage(11);
  auto* Location = Form.findChild<QLineEdit*>("DBEditFileLocation");
  Location->setFocus();
  QTest::keyClicks(Location, " top shelf");
  for (const char* Name :
       {"wwDBDateTimePickerAppDate", "wwDBLookupComboService", "wwDBComboBoxAppStatus",
        "wwDBLookupComboAssignedTo", "DBEditFileLocation", "DBNavigatorServiceApps"})
    ExpectWhole(Form, Name);
  Shot("brondevalle_page_editors_services.png");
  // Drops the typed text, so the row keeps Cabinet 2 as its location and is not left in edit when
  // the page changes.
  Module().Query("QueryServiceApps").Cancel();
  // Friday being ticked on the funding use, and its rate.
  Form.SetActivePage(4);
  // Friday is seeded false, so one click ticks it beside Monday and Wednesday, which are true from
  // the start.
  QTest::mouseClick(Form.findChild<QAbstractButton*>("DBCheckBoxFundedFriday"), Qt::LeftButton);
  Form.findChild<QTabWidget*>("RzPageControllItemRates")->setCurrentIndex(1);
  for (const char* Name : {"GroupBoxDaysFunded", "DBNavigatorFundUses",
                           "wwDBSpinEditItemRateAmount", "DBNavigatorItemRates"})
    ExpectWhole(Form, Name);
  Shot("brondevalle_page_editors_funding.png");
  Module().Query("QueryFundUses").Cancel();
  // The disease's comments being typed.
  Form.SetActivePage(1);
  auto* Comments = Form.findChild<QLineEdit*>("DBEditDiseaseComments");
  Comments->setFocus();
  QTest::keyClicks(Comments, ", insulin");
  for (const char* Name :
       {"wwDBLookupComboDisease", "wwDBDateTimePickerDxDate", "wwDBSpinEditDiseaseRank",
        "wwCheckBoxDiseaseFlag", "DBEditSecondaryConditions", "DBEditDiseaseComments",
        "DBNavigatorDiseases"})
    ExpectWhole(Form, Name);
  Shot("brondevalle_page_editors_health.png");
  // Drops the typed text, so the stored comment stays Type 2.
  Module().Query("QueryClientDiseases").Cancel();
  // The relationships' two pages.
  Form.SetActivePage(6);
  // No row is edited from here on, so no Cancel follows; the pictures show the tab widget first as
  // it opens and then at index 1, its second tab.
  auto* Pages = Form.findChild<QTabWidget*>("RzPageControlRelationships");
  Shot("brondevalle_page_editors_relations.png");
  Pages->setCurrentIndex(1);
  Shot("brondevalle_page_editors_individuals.png");
  Form.close();
  SetWebViewFactory({});
}

}  // namespace
}  // namespace bv

// The main window on a virtual X display for an episodic client with an alternate address in
// force today: the address tabs on "Alternate" and the delivery tab's episodic requests.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include "app/ui/web_view.h"
#include "tests/app/sql_app_test.h"
#include "tests/clients/ui/signed_in_main_window.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Stores a client with delivery type E, an alternate address and one episodic delivery, takes a
// signed-in main window from the shared helper and pictures its delivery page. The three tables
// are linked by Person_ID 1, and the same route R1 runs through all of them. The rows are written
// before the window is made.
class DeliveryTabScreenshot : public testing::TSqlAppTest {};

TEST_F(DeliveryTabScreenshot, AnEpisodicClientWithAnAlternateAddress) {
  SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
  for (const char* SQL :
       {"insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE) values (1, 1, "
        "'Home Meals', 'D')",
        "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, STATE, "
        "ZIP, STATUS, SVCS_USED, DELIVERY_TYPE, DEF_RTE) values (1, 'C1001', 'Maeve', 'O''Brien', "
        "'12 Oak Lane', 'Mill Town', 'NY', '10001', 'A', 1, 'E', 'R1')",
        "insert into Address_Overrides (Person_ID, Override_Type, Effective_Date, Route, Addr_Desc, "
        "Address1, City, State, ZIP, Directions) values (1, 'T', cast('2026-12-01' as date), 'R1', "
        "'Daughter', '9 Pine Road', 'Mill Town', 'NY', '10002', 'Side gate')",
        "insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
        "Svcs_Used, Delivery_Type, Route, Stop, Created_By) values (1, 'C1001', "
        "cast('2026-12-17' as date), 'E', 1, 'D', 'R1', 2, 'Tess Tester')",
        "update Config set POSTAL_FORMAT = 'USA', DMON = true, DWED = true, DFRI = true"})
    Run(SQL);
  // The test owns the window through this pointer; Form below is only a reference to it and must
  // not outlive it.
  std::unique_ptr<TFormClients> Window = testing::SignedInMainWindow(Module());
  TFormClients& Form = *Window;
  ASSERT_FALSE(Form.EndedProgram());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  Form.resize(1280, 860);
  Form.SetActivePage(3);
  QTest::qWait(50);
  // The address tabs must not have been hidden for a client who has an override row; isHidden
  // looks at the control's own state, not at whether its parents are on view.
  EXPECT_FALSE(Form.findChild<QWidget*>("RzTabControlAlternateAddress")->isHidden());
  const QImage Image = Form.grab().toImage();
  testing::ExpectScreenshotSaved(Image, "brondevalle_clients_delivery_tab.png");
  Form.close();
  // The factory is set by a free function and not on the form, so it would stay in force for later
  // tests in the same process if it were not reset.
  SetWebViewFactory({});
}

}  // namespace
}  // namespace bv

// The main window's delivery-requests frame offscreen over the real engine: its groups by the
// delivery type, the episodic requests of the current client, their deletion and the windows it
// opens with their captions.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "engine/access/table.h"
#include "schedules/ui/form_address_override.h"
#include "schedules/ui/frame_delivery_requests.h"
#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;

// The child is looked up by type and object name. EXPECT is used because gtest's fatal checks need
// a void function; a miss is reported under the name and null goes back to the caller.
template <class T>
T* FrameChild(QWidget& Form, const char* Name) {
  T* W = Form.findChild<T*>(Name);
  EXPECT_NE(W, nullptr) << Name;
  return W;
}

// Client 7 is the current record of TableClients when a test begins, and the frame takes its
// client from there: no test passes it a person id.
class DeliveryRequestsFrame : public testing::TSchedulesTest {
 protected:
  void SetUp() override {
    TSchedulesTest::SetUp();
    Module().cUserRights = "W";
    // The names are stored with stray blanks: ' Ada ' and 'Client ' have to come out as "Ada
    // Client" in the window captions.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
        "DELIVERY_TYPE, DEF_RTE, DEF_STOP) values (7, 'C-7', ' Ada ', 'Client ', 1, 'E', 'R1', 2)");
    // Ties service 1 to event 40, the Event_ID that the deletion test stores and expects to vanish
    // with the credit.
    Run("update SERVICES set DEFAULT_EVENT = 40 where SERVICE_ID = 1");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  // Fulfilled 'Y' makes a credited request, an empty string an open one. Both arguments are pasted
  // into the SQL text, so they must not contain quotes.
  void Request(const char* Date, const char* Fulfilled) {
    Run(std::string("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, "
                    "Schedule_Type, Svcs_Used, Delivery_Type, Route, Fulfilled) values (7, 'C-7', "
                    "cast('") + Date + "' as date), 'E', 1, 'D', 'R1', '" + Fulfilled + "')");
  }
  // Reads the database, not the grid, and oldest first, while the grid lists the latest first:
  // 12/16 is the first row here and row 1 there.
  Rows Requests() {
    return Column("select Deliv_Date, Fulfilled from EpisodicDeliveries order by Deliv_Date");
  }
};

TEST_F(DeliveryRequestsFrame, GroupsFollowTheDeliveryType) {
  struct Case {
    const char* Rights;
    const char* Shown;
    // Routes counts only together with ServiceDays: the R row has it true and still expects the
    // button to be hidden.
    bool ServiceDays, Routes;
  } Cases[] = {{"W", "Episodic", false, false}, {"W", "Ongoing", true, true},
               {"R", "Episodic", false, true}, {"A", "Episodic", false, false}};
  for (const Case& C : Cases) {
    Module().cUserRights = C.Rights;
    TFrameDeliveryRequests Frame(Module(), nullptr);
    // isVisible is true only when the parents are shown too, so without this every group would
    // count as hidden.
    Frame.show();
    Frame.wwDBComboBoxDeliveryTypeChange(C.Shown);
    EXPECT_EQ(FrameChild<QGroupBox>(Frame, "RzGroupBoxServiceDays")->isVisible(), C.ServiceDays)
        << C.Rights << C.Shown;
    EXPECT_EQ(FrameChild<QGroupBox>(Frame, "RzGroupBoxScheduledDeliveries")->isVisible(),
              !C.ServiceDays)
        << C.Rights << C.Shown;
    EXPECT_EQ(FrameChild<QPushButton>(Frame, "ButtonEditRoutes")->isVisible(),
              C.Routes && C.ServiceDays)
        << C.Rights << C.Shown;
  }
}

TEST_F(DeliveryRequestsFrame, DeleteSelectedAsksAndTakesTheCredits) {
  Request("2026-12-16", "Y");
  Request("2026-12-18", "");
  // The delivery and the event belong to the same client and day as the credited request; a
  // confirmed deletion has to take them along.
  Run("insert into Deliveries (Deliv_ID, Person_ID, Client_ID, Svcs_Used, Deliv_Dt, "
      "Delivery_Type) values (901, 7, 'C-7', 1, cast('2026-12-16' as date), 'E')");
  Run("insert into Events (Event_ID, Person_ID, Client_ID, Event_Date) values (40, 7, 'C-7', "
      "cast('2026-12-16' as date))");
  TFrameDeliveryRequests Frame(Module(), nullptr);
  Frame.show();
  Frame.wwDBComboBoxDeliveryTypeChange("Episodic");
  auto* Grid = FrameChild<QTableWidget>(Frame, "wwDBGridEpisodicDeliveries");
  ASSERT_EQ(Grid->rowCount(), 2);
  EXPECT_EQ(Grid->item(1, 7)->checkState(), Qt::Checked);
  auto* Delete = FrameChild<QPushButton>(Frame, "ButtonDeleteEpisodicDelivery");

  Grid->selectRow(1);
  // The answer is queued before the click, because the question comes up while the click is
  // handled. A credited request brings a warning, an open one a plain confirmation.
  Prompt.Expect(pkWarning, DeleteCreditedQuestionText, paNo);
  Delete->click();
  Prompt.Expect(pkConfirmation, DeleteSelectedQuestionText, paNo);
  Grid->selectRow(0);
  Delete->click();
  EXPECT_EQ(Requests(), (Rows{"12/16/2026|Y", "12/18/2026|"})) << "No changes nothing";
  EXPECT_EQ(HistoryCount(), 0);

  Grid->selectRow(1);
  // The same row as in the first round, now answered yes: the request, its delivery and its event
  // go, one history entry is written and 12/18 is left.
  Prompt.Expect(pkWarning, DeleteCreditedQuestionText, paYes);
  Delete->click();
  EXPECT_EQ(Requests(), Rows{"12/18/2026|"});
  EXPECT_TRUE(Column("select Person_ID from Deliveries").empty());
  EXPECT_TRUE(Column("select Person_ID from Events").empty());
  EXPECT_EQ(HistoryEvents(), Rows{"Credited episodic delivery for 12/16/2026 deleted"});
  EXPECT_EQ(Grid->rowCount(), 1);
}

TEST_F(DeliveryRequestsFrame, EditsInTheGridWaitForPostOrCancel) {
  Run("insert into Routes (Route_ID, Route_Desc) values ('R1', 'North')");
  Run("insert into Routes (Route_ID, Route_Desc) values ('R2', 'South')");
  Request("2026-12-16", "Y");
  Request("2026-12-18", "");
  TFrameDeliveryRequests Frame(Module(), nullptr);
  Frame.show();
  Frame.wwDBComboBoxDeliveryTypeChange("Episodic");
  auto* Grid = FrameChild<QTableWidget>(Frame, "wwDBGridEpisodicDeliveries");
  auto* Post = FrameChild<QToolButton>(Frame, "NavigatorEpisodicPost");
  auto* Cancel = FrameChild<QToolButton>(Frame, "NavigatorEpisodicCancel");
  const auto Stored = [this] {
    return Column("select Deliv_Date, Route, Delivery_Type from EpisodicDeliveries order by Deliv_Date");
  };
  // The stop's cell editor runs to 999 here.
  Grid->setCurrentCell(0, 3);
  // The editor is created as a child of the viewport, so it has to be searched for there, after
  // this call.
  Grid->editItem(Grid->item(0, 3));
  auto* Spin = Grid->viewport()->findChild<QDoubleSpinBox*>();
  ASSERT_NE(Spin, nullptr);
  EXPECT_EQ(Spin->maximum(), 999);
  Grid->closePersistentEditor(Grid->item(0, 3));
  // Route and delivery type change in the same pending row, 12/18, and one Cancel drops both.
  Frame.EditCell(0, 2, QString("R2"));
  Frame.EditCell(0, 4, QString("W"));
  EXPECT_TRUE(Post->isEnabled());
  EXPECT_EQ(Grid->item(0, 4)->text(), "Walk-In");
  Cancel->click();
  EXPECT_EQ(Grid->item(0, 2)->text(), "R1");
  EXPECT_EQ(Stored(), (Rows{"12/16/2026|R1|D", "12/18/2026|R1|D"}));
  // Edited afresh after the cancel: the stored row ends as R2|D, so the dropped 'W' did not slip
  // into the post.
  Frame.EditCell(0, 2, QString("R2"));
  Post->click();
  EXPECT_FALSE(Frame.Pending());
  EXPECT_EQ(Stored(), (Rows{"12/16/2026|R1|D", "12/18/2026|R2|D"}));
  // Row 1 is the credited 12/16. The edit is refused at once, with nothing left pending and the
  // old route back in the cell.
  Prompt.Expect(pkWarning, "An episodic delivery can't be edited once it has been credited.");
  Frame.EditCell(1, 2, QString("R2"));
  EXPECT_FALSE(Frame.Pending());
  EXPECT_EQ(Grid->item(1, 2)->text(), "R1");
}

TEST_F(DeliveryRequestsFrame, TheGridFollowsTheClientTable) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
      "DELIVERY_TYPE, DEF_RTE) values (8, 'C-8', 'Bo', 'Other', 1, 'E', 'R1')");
  Request("2026-12-16", "");
  Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
      "Svcs_Used, Delivery_Type, Route) values (8, 'C-8', cast('2026-12-20' as date), 'E', 1, "
      "'D', 'R7')");
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  // The table was opened in SetUp, before client 8 existed. The refresh brings the new row in, and
  // Locate then puts the cursor on 7 wherever the refresh left it.
  Clients.Refresh();
  ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  TFrameDeliveryRequests Frame(Module(), nullptr);
  Frame.show();
  Frame.wwDBComboBoxDeliveryTypeChange("Episodic");
  auto* Grid = FrameChild<QTableWidget>(Frame, "wwDBGridEpisodicDeliveries");
  ASSERT_EQ(Grid->rowCount(), 1);
  EXPECT_EQ(Grid->item(0, 2)->text(), "R1");
  // Moving the table is all that happens here, with no call to the frame. Both clients have one
  // request, so the route, R1 or R7, tells whose row is shown.
  ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(8), {}));
  ASSERT_EQ(Grid->rowCount(), 1);
  EXPECT_EQ(Grid->item(0, 2)->text(), "R7");
}

TEST_F(DeliveryRequestsFrame, WindowsOpenWithTheClientsName) {
  TFrameDeliveryRequests Frame(Module(), nullptr);
  std::vector<std::string> Opened;
  // Takes the place of running the dialog, so no window blocks the test. Rejected tells the frame
  // that nothing was accepted.
  Frame.RunDialog = [&](QDialog& Dialog) {
    Opened.push_back(std::string(Dialog.metaObject()->className()) + ": " +
                     Dialog.windowTitle().toStdString());
    return int(QDialog::Rejected);
  };
  Frame.ActionShowEpisodicDeliveriesFormExecute();
  Frame.ActionShowScheduledDeliveriesExecute();
  Frame.ActionVerifyDeliveryConditionsExecute();
  Frame.ActionAddressOverrideExecute();
  EXPECT_EQ(Opened, (std::vector<std::string>{
                        "bv::TFormEditEpisodicDeliveries: Maintain Episodic Deliveries for Ada Client",
                        "bv::TFormEditScheduledDeliveries: Maintain Scheduled Deliveries for Ada Client",
                        "bv::TFormDeliveryVerification: Verification of delivery conditions for Ada Client",
                        "bv::TFormAddressOverride: Alternate Addresses"}));
}

}  // namespace
}  // namespace bv

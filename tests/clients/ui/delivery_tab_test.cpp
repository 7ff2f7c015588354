// The main window hosts the delivery requests: the frame on the delivery tab follows the
// delivery type, and the buttons and the Utilities menu open the request windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>

#include "app/ui/web_view.h"
#include "tests/clients/ui/signed_in_main_window.h"
#include "schedules/ui/frame_delivery_requests.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class MainWindowDeliveryTab : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
    Module().cUserRights.clear();
    Run("update Config set ENABLE_ALTERNATE_ADDRESSES = true");
    Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE) values (1, 1, "
        "'Home Meals', 'D')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, SVCS_USED, "
        "DELIVERY_TYPE) values (1, 'C1', 'Maeve', 'Obi', 'A', 1, 'O')");
    Form = testing::SignedInMainWindow(Module());
  }
  void TearDown() override {
    Form.reset();
    SetWebViewFactory({});
    TSqlAppTest::TearDown();
  }
  template <class T>
  T* Child(const char* Name) {
    T* W = Form->findChild<T*>(Name);
    EXPECT_NE(W, nullptr) << Name;
    return W;
  }
  std::unique_ptr<TFormClients> Form;
};

TEST_F(MainWindowDeliveryTab, TheFrameSitsOnTheDeliveryPageAndFollowsTheType) {
  auto* Frame = Child<TFrameDeliveryRequests>("FrameDeliveryRequests");
  ASSERT_NE(Frame, nullptr);
  EXPECT_TRUE(Form->Page(3)->isAncestorOf(Frame));
  Form->SetActivePage(3);
  auto* Type = Child<QComboBox>("wwDBComboBoxDeliveryType");
  auto* ServiceDays = Child<QGroupBox>("RzGroupBoxServiceDays");
  auto* Requests = Child<QGroupBox>("RzGroupBoxScheduledDeliveries");
  // The stored type shows, and its group with it.
  EXPECT_EQ(Type->currentText(), "Ongoing");
  EXPECT_TRUE(ServiceDays->isVisible());
  EXPECT_FALSE(Requests->isVisible());
  Type->setCurrentIndex(Type->findText("Episodic"));
  EXPECT_FALSE(ServiceDays->isVisible());
  EXPECT_TRUE(Requests->isVisible());
  // A user who may write loses the route and suspension commands for an episodic client.
  EXPECT_FALSE(Child<QPushButton>("ButtonEditRoutes")->isVisibleTo(Frame));
  for (const char* Name : {"ButtonAddSuspension", "ButtonEditSuspension", "ButtonDeleteSuspension"})
    EXPECT_TRUE(Child<QPushButton>(Name)->isHidden()) << Name;
  Type->setCurrentIndex(Type->findText("Ongoing"));
  EXPECT_TRUE(ServiceDays->isVisible());
  EXPECT_FALSE(Requests->isVisible());
  EXPECT_TRUE(Child<QPushButton>("ButtonEditRoutes")->isVisibleTo(Frame));
  for (const char* Name : {"ButtonAddSuspension", "ButtonEditSuspension", "ButtonDeleteSuspension"})
    EXPECT_FALSE(Child<QPushButton>(Name)->isHidden()) << Name;
}

// The weekday boxes stand one even gap apart, whatever the widths of the captions and edits of
// the rows above them.
TEST_F(MainWindowDeliveryTab, TheWeekdayBoxesAreEvenlySpaced) {
  Run("update Config set DMON = true, DTUE = true, DWED = true, DTHU = true, DFRI = true");
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  Form->resize(1280, 860);
  Form->SetActivePage(3);
  QTest::qWait(20);
  std::vector<QRect> Boxes;
  for (const char* Name : {"DBCheckBoxMon", "DBCheckBoxTue", "DBCheckBoxWed", "DBCheckBoxThu",
                           "DBCheckBoxFri"}) {
    QWidget* Box = Child<QWidget>(Name);
    ASSERT_NE(Box, nullptr);
    ASSERT_TRUE(Box->isVisible()) << Name;
    // What the box draws (its mark and caption), not the cell it may be stretched over.
    Boxes.push_back(QRect(Box->mapTo(Form.get(), QPoint(0, 0)), Box->sizeHint()));
  }
  const auto Gap = [&](size_t I) { return Boxes[I].left() - Boxes[I - 1].right(); };
  for (size_t I = 1; I < Boxes.size(); ++I) {
    EXPECT_EQ(Boxes[I].top(), Boxes[0].top()) << I;
    EXPECT_GT(Gap(I), 0) << I;
    EXPECT_EQ(Gap(I), Gap(1)) << I;
  }
}

TEST_F(MainWindowDeliveryTab, ButtonsAndMenuOpenTheRequestWindows) {
  std::vector<std::string> Opened;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    Opened.push_back(std::string(Dialog.metaObject()->className()) + ": " +
                     Dialog.windowTitle().toStdString());
    if (Dialog.inherits("bv::TFormAddressOverride"))
      Run("insert into Address_Overrides (Person_ID, Override_Type, Effective_Date, Route) values "
          "(1, 'T', cast('2026-12-01' as date), 'R1')");
    Dialog.reject();
  };
  auto* Addresses = Child<QPushButton>("ButtonAddrOverride");
  EXPECT_FALSE(Addresses->font().bold());
  Addresses->click();
  // The address in force today shows in bold once the dialog closes.
  EXPECT_TRUE(Addresses->font().bold());
  Child<QPushButton>("ButtonExtraDelivery")->click();
  Child<QAction>("ActionVerifyDeliveryConditions")->trigger();
  EXPECT_EQ(Child<QAction>("ActionVerifyDeliveryConditions")->shortcut(),
            QKeySequence("Ctrl+Alt+V"));
  EXPECT_EQ(Opened,
            (std::vector<std::string>{
                "bv::TFormAddressOverride: Alternate Addresses",
                "bv::TFormEditScheduledDeliveries: Maintain Scheduled Deliveries for Maeve Obi",
                "bv::TFormDeliveryVerification: Verification of delivery conditions for Maeve Obi"}));
}

TEST_F(MainWindowDeliveryTab, AddressTabsSwitchBetweenTheClientAndTheAddressInForce) {
  Run("update Clients set ADDRESS1 = '1 Home Street', DIRECTIONS = 'Front door'");
  auto* Tabs = Child<QTabBar>("RzTabControlAlternateAddress");
  auto* Address = Child<QLineEdit>("DBEditAddress1");
  Form->BookmarkClients();
  Form->BoldAddressOverridesButton(1);
  EXPECT_TRUE(Tabs->isHidden()) << "no alternate address in force";
  Run("insert into Address_Overrides (Person_ID, Override_Type, Effective_Date, Route, Address1, "
      "Directions) values (1, 'T', cast('2026-12-01' as date), 'R1', '9 Away Road', 'Side gate')");
  Form->BoldAddressOverridesButton(1);
  EXPECT_FALSE(Tabs->isHidden());
  EXPECT_EQ(Tabs->currentIndex(), 1);
  EXPECT_EQ(Address->text(), "9 Away Road");
  auto* Directions = Child<QTextEdit>("DBRichEditDirections");
  EXPECT_EQ(Directions->toPlainText(), "Side gate");
  // Typing on the alternate tab edits the address row; changing tab saves it.
  Address->setFocus();
  Address->selectAll();
  QTest::keyClicks(Address, "10 Away Road");
  Tabs->setCurrentIndex(0);
  EXPECT_EQ(Address->text(), "1 Home Street");
  EXPECT_EQ(Child<QTabBar>("RzTabControlAlternateDirections")->currentIndex(), 0);
  EXPECT_EQ(Directions->toPlainText(), "Front door");
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("select Address1 from Address_Overrides");
  Query.Open();
  EXPECT_EQ(Query.FieldByName("Address1")->AsString(), "10 Away Road");
  Query.Close();
  // The address ends while it is shown: the tabs hide on the client's.
  Tabs->setCurrentIndex(1);
  EXPECT_EQ(Address->text(), "10 Away Road");
  Run("delete from Address_Overrides");
  Form->BoldAddressOverridesButton(1);
  EXPECT_TRUE(Tabs->isHidden());
  EXPECT_EQ(Tabs->currentIndex(), 0);
  EXPECT_EQ(Address->text(), "1 Home Street");
}

}  // namespace
}  // namespace bv

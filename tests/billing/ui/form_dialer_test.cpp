// The dialer and its setup, as the customer window's dial button opens them.
#include "billing/ui/form_dialer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/ui/multi_select_grid.h"
#include "billing/modem_dialer.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_customer.h"
#include "billing/ui/form_customers.h"
#include "billing/ui/form_sales_lists.h"
#include "tests/billing/ui/billing_windows_test.h"

namespace bv {
namespace {

// A serial port that accepts everything and notes the device names and bytes it is given. The
// dialer gets its ports from a factory and the test never holds one, so the records are static and
// outlast each port. They are shared by all tests here and have to be cleared before each one.
struct TRecordingPort : TSerialPort {
  static inline std::vector<std::string> Opened, Written;
  bool Open(const std::string& Device) override {
    Opened.push_back(Device);
    return true;
  }
  bool Write(std::span<const uint8_t> Bytes) override {
    Written.emplace_back(Bytes.begin(), Bytes.end());
    return true;
  }
  void Close() override {}
};

// Points the dialer at a settings file in a temporary folder and at recording ports, so a test
// touches neither real settings nor a modem. Both are set through static functions of TfrmDialer
// and would carry over to later tests, which is why TearDown takes them back.
class Dialer : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenModules();
    // The settings path below is built from this folder, so the set-up stops if it couldn't be
    // created.
    ASSERT_TRUE(Folder.isValid());
    TfrmDialer::SetSettingsFileName(Folder.filePath("Harvond.ini").toStdString());
    TfrmDialer::SetPortFactory([] { return std::make_unique<TRecordingPort>(); });
    TRecordingPort::Opened.clear();
    TRecordingPort::Written.clear();
  }
  void TearDown() override {
    TfrmDialer::SetPortFactory({});
    TfrmDialer::SetSettingsFileName("");
    testing::TBillingWindowTest::TearDown();
  }
  QTemporaryDir Folder;
};

TEST_F(Dialer, TheCustomersDialButtonDialsItsPhoneOnThePortTheSetupChose) {
  TIniFile Settings(TfrmDialer::SettingsFileName());
  // Written before the dialer opens; the setup dialog must then show COM4 as checked.
  Settings.WriteString("General", "DialerPort", "com4");
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, Contact, Phone, CurrencyID) "
      "values (5, '5', 'Zoe Brown', 'Sam Brown', '555-0199', 1)");
  auto* List = new TfrmCustomers(Module());
  List->show();
  ASSERT_TRUE(List->GotoID(5));
  List->Action("ActionEdit")->trigger();
  auto* Customer = qobject_cast<TfrmCustomer*>(List->LastEditForm());
  ASSERT_NE(Customer, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Customer));
  ASSERT_TRUE(Customer->btnDial()->isEnabled());
  // The setup shows the port, and OK with none chosen writes an empty value.
  QTimer::singleShot(0, [] {
    auto* Dialog = qobject_cast<TfrmDialer*>(QApplication::activeModalWidget());
    ASSERT_NE(Dialog, nullptr);
    EXPECT_EQ(Dialog->windowTitle(), "Dialer");
    EXPECT_EQ(Dialog->Label1()->text(), "Phone 'Sam Brown'\nat 555-0199");
    QTimer::singleShot(0, [] {
      auto* Setup = qobject_cast<TfrmDialerSetup*>(QApplication::activeModalWidget());
      ASSERT_NE(Setup, nullptr);
      EXPECT_EQ(Setup->RadioGroupPort()->checkedId(), dpCOM4);
      Setup->RadioGroupPort()->button(dpCOM2)->click();
      Setup->accept();
    });
    Dialog->btnSetup()->click();
    // A new TIniFile reads the settings afresh, so this shows that accepting the setup stored com2
    // in place of com4.
    EXPECT_EQ(TIniFile(TfrmDialer::SettingsFileName()).ReadString("General", "DialerPort", ""),
              "com2");
    Dialog->Dial();
  });
  Prompt.Expect(pkInformation, PickUpText);
  QTest::mouseClick(Customer->btnDial(), Qt::LeftButton);
  // The port chosen in the setup is used at once, in the same dialer: com2 opens /dev/ttyS1, as
  // Linux numbers serial ports from zero.
  EXPECT_EQ(TRecordingPort::Opened, std::vector<std::string>{"/dev/ttyS1"});
  // ATDT is the modem command for tone dialling and ATH the one for hanging up; each is a separate
  // write ending in a carriage return and line feed.
  EXPECT_EQ(TRecordingPort::Written, (std::vector<std::string>{"ATDT555-0199\r\n", "ATH\r\n"}));
  // Cancel sends nothing.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  QTest::mouseClick(Customer->btnDial(), Qt::LeftButton);
  EXPECT_EQ(TRecordingPort::Written.size(), 2u);
  Customer->CancelRow();
}

// The dialer a click opens: its label, then Cancel.
std::string DialerLabelShown(const std::function<void()>& Click) {
  // Click returns after the modal dialer has been rejected, so the timer's function can fill Label
  // by reference. The result stays empty if the active dialog is not a dialer.
  std::string Label;
  QTimer::singleShot(0, [&] {
    auto* Dialog = qobject_cast<TfrmDialer*>(QApplication::activeModalWidget());
    if (Dialog == nullptr) return;
    Label = Dialog->Label1()->text().toStdString();
    Dialog->reject();
  });
  Click();
  return Label;
}

TEST_F(Dialer, TheSalesmanWindowAndTheListsDialAndMailTheirRowsNumbersAndAddresses) {
  std::vector<std::string> Opened;
  // Catches the targets that would otherwise be opened as documents. The function refers to the
  // local Opened, so it is replaced with an empty one at the end of the test.
  SetDocumentOpener([&](const std::string& Target) {
    Opened.push_back(Target);
    return true;
  });
  Run("insert into Salesman (SalesmanID, FirstName, LastName, BusinessPhone, Cellular, EMail) "
      "values (1, 'Ann', 'Lee', '555-0100', '555-0101', 'ann lee@example.org')");
  Run("insert into Salesman (SalesmanID, FirstName, LastName) values (2, 'Bob', 'Ng')");
  auto* Salesmen = new TfrmSalesmen(Module());
  Salesmen->show();
  ASSERT_TRUE(Salesmen->GotoID(1));
  QAction* Phone = Salesmen->Action("ActionPhone");
  QAction* Mail = Salesmen->Action("ActionEMail");
  ASSERT_NE(Phone, nullptr);
  ASSERT_NE(Mail, nullptr);
  EXPECT_TRUE(Salesmen->DBGrid1()->actions().contains(Phone)) << "on the grid's pop-up menu";
  EXPECT_TRUE(Phone->isEnabled());
  EXPECT_TRUE(Mail->isEnabled());
  EXPECT_EQ(DialerLabelShown([&] { Phone->trigger(); }), "Phone 'Ann Lee'\nat 555-0100");
  Mail->trigger();
  // The space in the address must be encoded as %20 in the mailto target.
  EXPECT_EQ(Opened, std::vector<std::string>{"mailto:ann%20lee@example.org"});
  // A salesman without a number or an address offers neither.
  ASSERT_TRUE(Salesmen->GotoID(2));
  // Moving to another row is enough to update the actions; Bob was inserted with neither number
  // nor address.
  EXPECT_FALSE(Phone->isEnabled());
  EXPECT_FALSE(Mail->isEnabled());

  // The window dials each number from the button beside it; an empty number's button is off.
  ASSERT_TRUE(Salesmen->GotoID(1));
  Salesmen->Action("ActionEdit")->trigger();
  auto* Salesman = qobject_cast<TfrmSalesman*>(Salesmen->LastEditForm());
  ASSERT_NE(Salesman, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Salesman));
  const auto Button = [&](const char* Name) {
    auto* Found = Salesman->findChild<QToolButton*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  };
  EXPECT_TRUE(Button("btnDialBusiness1")->isEnabled());
  EXPECT_TRUE(Button("btnDialCellular")->isEnabled());
  // Ann's row has just a business number and a cellular one, so these three have nothing to dial.
  for (const char* Name : {"btnDialBusiness2", "btnDialPager", "btnDialHome"})
    EXPECT_FALSE(Button(Name)->isEnabled()) << Name;
  EXPECT_EQ(DialerLabelShown([&] { QTest::mouseClick(Button("btnDialCellular"), Qt::LeftButton); }),
            "Phone 'Ann Lee'\nat 555-0101");
  QTest::mouseClick(Salesman->btnMail(), Qt::LeftButton);
  EXPECT_EQ(Opened.size(), 2u);
  EXPECT_TRUE(TRecordingPort::Written.empty()) << "Cancel dials nothing";
  Salesman->CancelRow();

  // The customer list names the customer.
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, Contact, Phone, CurrencyID) "
      "values (5, '5', 'Zoe Brown', 'Sam Brown', '555-0199', 1)");
  auto* Customers = new TfrmCustomers(Module());
  Customers->show();
  ASSERT_TRUE(Customers->GotoID(5));
  EXPECT_FALSE(Customers->Action("ActionEMail")->isEnabled());
  // The list names the customer, Zoe Brown, where the customer window's dialer names the contact,
  // Sam Brown, for the same row.
  EXPECT_EQ(DialerLabelShown([&] { Customers->Action("ActionPhone")->trigger(); }),
            "Phone 'Zoe Brown'\nat 555-0199");
  SetDocumentOpener({});
}

TEST_F(Dialer, SetupWithNoPortChosenWritesAnEmptyValue) {
  TIniFile Settings(TfrmDialer::SettingsFileName());
  Settings.WriteString("General", "DialerPort", "modem");
  TfrmDialerSetup Setup(Settings);
  Setup.show();
  // The stored word modem matches none of the port choices, so no button is checked.
  EXPECT_EQ(Setup.RadioGroupPort()->checkedId(), -1) << "another value selects nothing";
  Setup.Save();
  EXPECT_TRUE(Settings.ValueExists("General", "DialerPort"));
  // The default x would come back if the key were missing, so an empty result shows that the key
  // was written with no value.
  EXPECT_EQ(Settings.ReadString("General", "DialerPort", "x"), "");
}

}  // namespace
}  // namespace bv

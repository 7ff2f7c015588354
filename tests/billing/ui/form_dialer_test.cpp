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

#include "app/ini_file.h"
#include "billing/modem_dialer.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_customer.h"
#include "billing/ui/form_customers.h"
#include "tests/billing/ui/billing_windows_test.h"

namespace bv {
namespace {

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

class Dialer : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenModules();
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
    EXPECT_EQ(TIniFile(TfrmDialer::SettingsFileName()).ReadString("General", "DialerPort", ""),
              "com2");
    Dialog->Dial();
  });
  Prompt.Expect(pkInformation, PickUpText);
  QTest::mouseClick(Customer->btnDial(), Qt::LeftButton);
  EXPECT_EQ(TRecordingPort::Opened, std::vector<std::string>{"/dev/ttyS1"});
  EXPECT_EQ(TRecordingPort::Written, (std::vector<std::string>{"ATDT555-0199\r\n", "ATH\r\n"}));
  // Cancel sends nothing.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  QTest::mouseClick(Customer->btnDial(), Qt::LeftButton);
  EXPECT_EQ(TRecordingPort::Written.size(), 2u);
  Customer->CancelRow();
}

TEST_F(Dialer, SetupWithNoPortChosenWritesAnEmptyValue) {
  TIniFile Settings(TfrmDialer::SettingsFileName());
  Settings.WriteString("General", "DialerPort", "modem");
  TfrmDialerSetup Setup(Settings);
  Setup.show();
  EXPECT_EQ(Setup.RadioGroupPort()->checkedId(), -1) << "another value selects nothing";
  Setup.Save();
  EXPECT_TRUE(Settings.ValueExists("General", "DialerPort"));
  EXPECT_EQ(Settings.ReadString("General", "DialerPort", "x"), "");
}

}  // namespace
}  // namespace bv

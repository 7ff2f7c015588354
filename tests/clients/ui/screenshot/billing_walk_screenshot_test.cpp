// The billing module as staff reach it in the program on a real (virtual) X display: the
// program starts on a new data directory, the administrator signs in, Plug-Ins > Corvestra
// opens the billing main window, Edit > Other > Currencies its currency list, New a currency
// typed in and saved; closing the billing window frees it and the next Corvestra makes it again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/data_module1.h"
#include "billing/data_module_corvestra.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_billing_edit.h"
#include "billing/ui/form_billing_list.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/program_start.h"
#include "engine/access/query.h"
#include "tests/clients/ui/program_test.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class BillingWalkScreenshot : public testing::TProgramTest {};

TEST_F(BillingWalkScreenshot, CorvestraOpensTheBillingWindowWhereACurrencyIsAdded) {
  {
    TDataModule1& Seed = OpenDataModule();
    cairn::TCairnQuery& Query = Seed.Query("QueryGeneric");
    Query.SetSQLText(
        "update Config set POSTAL_FORMAT = 'USA', ORGANIZATN = 'Meals on Call', "
        "ORG_ADDR = '12 Main St', ORG_CITY = 'Springfield', ORG_STATE = 'IL'");
    Query.ExecSQL();
    CloseDataModule();
  }
  TProgramOptions Options = AdministratorOptions(Prompt);
  TProgram Program(Options);
  Program.Start();
  TFormClients* Main = Program.FormClients();
  ASSERT_NE(Main, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));

  // Plug-Ins > Corvestra.
  Main->MenuItem("Corvestra1")->trigger();
  QPointer<TFormARSystem> Billing =
      qobject_cast<TFormARSystem*>(TFormARSystem::FindFormByName("FormARSystem"));
  ASSERT_FALSE(Billing.isNull());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Billing));
  EXPECT_EQ(Billing->windowTitle(), "Brondevalle Corvestra");
  EXPECT_EQ(Billing->Billing().tblCompany->FieldByName("CompanyName")->AsString(), "Meals on Call");
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Billing->grab().toImage(), "billing_walk_main_window.png");

  // Edit > Other > Currencies, then New, a name typed in, OK.
  Billing->findChild<QAction*>("Currencies1")->trigger();
  auto* Currencies = Billing->findChild<TFormBillingList*>("frmCurrencies");
  ASSERT_NE(Currencies, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Currencies));
  QTest::mouseClick(Currencies->btnNew(), Qt::LeftButton);
  TFormBillingEdit* Currency = Currencies->LastEditForm();
  ASSERT_NE(Currency, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Currency));
  QTest::keyClicks(Currency->focusWidget(), "Euro");
  QTest::keyClick(Currency->focusWidget(), Qt::Key_Return);
  QTest::keyClicks(Currency->focusWidget(), "1.08");
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Currency->grab().toImage(), "billing_walk_new_currency.png");
  QTest::mouseClick(Currency->btnOK(), Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_EQ(Currencies->Table1().FieldByName("CurrencyName")->AsString(), "Euro");
  testing::ExpectScreenshotSaved(Currencies->grab().toImage(), "billing_walk_currencies.png");

  // Closing frees the window and its modules; Corvestra makes them again.
  Billing->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Billing.isNull());
  EXPECT_EQ(TDataModuleCorvestra::Current(), nullptr);
  Main->MenuItem("Corvestra1")->trigger();
  auto* Second = qobject_cast<TFormARSystem*>(TFormARSystem::FindFormByName("FormARSystem"));
  ASSERT_NE(Second, nullptr);
  EXPECT_NE(TDataModuleCorvestra::Current(), nullptr);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv

// The billing windows on a real (virtual) X display: the billing main window, its about box and
// progress box, and the currency, bank and location lists with their edit windows. The pictures
// stay in the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTest>

#include "billing/ui/form_about_ar_system.h"
#include "billing/ui/form_ar_message_box.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_banks.h"
#include "billing/ui/form_billing_edit.h"
#include "billing/ui/form_currencies.h"
#include "billing/ui/form_warehouses.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Pictures the main window, an opened submenu, two boxes filled by hand and three reference lists
// with their edit windows. Currency, bank and location rows are inserted before the main window is
// made, so each list has something to open for editing. Save serves ordinary windows; the submenu
// repeats its steps by hand because it has to be popped up at a position. The loop at the end
// takes each list from menu action to list to edit window.
class BillingWindowsScreenshot : public testing::TBillingWindowTest {
 protected:
  static void Save(QWidget& Window, const char* File) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), File);
  }
};

TEST_F(BillingWindowsScreenshot, TheMainWindowItsBoxesAndTheReferenceLists) {
  OpenBilling();
  Billing.reset();
  RegisterBillingWindows();
  Run("update Config set Organizatn = 'Meals on Call'");
  Run("insert into Currency (CurrencyID, CurrencyName, ExchangeRate) values (2, 'Canadian $', "
      "0.73)");
  // The bank refers to currency 2, so that currency is inserted first.
  Run("insert into Bank (BankID, BankName, CurrencyID) values (2, 'Community Savings', 2)");
  // No column list is given, so the values follow the column order of Warehse: the ID, then the
  // name.
  Run("insert into Warehse values (2, 'North Kitchen')");
  auto* Window = new TFormARSystem(Module());
  Save(*Window, "billing_main_window.png");
  // Edit > Other, where the item types are kept.
  auto* Other = Window->findChild<QMenu*>("Other1");
  ASSERT_NE(Other, nullptr);
  // popup() returns at once, where exec() would block until the menu closed and the picture could
  // never be taken. The point lies inside the main window and is mapped to screen coordinates, as
  // popup() expects.
  Other->popup(Window->mapToGlobal(QPoint(40, 40)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Other));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Other->grab().toImage(), "billing_main_window_edit_other.png");
  // An open popup menu takes mouse and keyboard input, so it is put away before the next windows
  // are shown.
  Other->hide();

  TFormAboutARSystem About(Window);
  Save(About, "billing_about.png");
  TFormARMessageBox Progress(Window);
  // No run is going on: the box is filled by hand with values that agree, as 120 of 340 is about
  // 35 percent, the value given to the bar.
  Progress.Label1()->setText("Generating invoices");
  Progress.LabelRecordCount()->setText("120 of 340");
  Progress.RzProgressBarSaveStatus()->setValue(35);
  Save(Progress, "billing_progress_box.png");

  // Both file names are complete here, extension included, because each edit window gets a single
  // picture straight from Save.
  struct TList {
    const char* Action;
    const char* Name;
    const char* File;
    const char* EditFile;
  };
  for (const TList& L :
       {TList{"ActionEditCurrencies", "frmCurrencies", "billing_currencies.png",
              "billing_currency.png"},
        TList{"ActionEditBanks", "frmBanks", "billing_banks.png", "billing_bank.png"},
        TList{"ActionEditLocations", "frmWarehouses", "billing_locations.png",
              "billing_location.png"}}) {
    SCOPED_TRACE(L.Name);
    Window->Action(L.Action)->trigger();
    // Searching by the shared base class lets the loop treat the three lists alike, and the
    // assertion stops the test before a missing list is used.
    auto* List = Window->findChild<TFormBillingList*>(L.Name);
    ASSERT_NE(List, nullptr);
    Save(*List, L.File);
    List->Edit();
    TFormBillingEdit* Edit = List->LastEditForm();
    ASSERT_NE(Edit, nullptr);
    Save(*Edit, L.EditFile);
    Edit->close();
  }
}

}  // namespace
}  // namespace bv

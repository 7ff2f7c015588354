// The merge-file windows and the parameter prompt on a real (virtual) X display. The pictures
// stay in the build tree, their scale in the name (QT_SCALE_FACTOR=1.5: "_150").
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "admin/ui/form_client_bills.h"
#include "admin/ui/form_custom_merge.h"
#include "tests/admin/merge_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class MergeWindowsScreenshot : public testing::TMergeTest {
 protected:
  // Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves this
  // helper only, and the calling test goes on with its next window.
  static void Save(QWidget& Window, const QString& File) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(50);
    // A variable that is set but not a number converts to 0, which would end the file name in
    // "_0". When it is unset the scale is 1 and the name gets no suffix.
    const double Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                             ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                             : 1.0;
    const QString Suffix = Scale == 1.0 ? QString() : QString("_%1").arg(qRound(Scale * 100));
    testing::ExpectScreenshotSaved(Window.grab().toImage(), File + Suffix + ".png");
  }
};

TEST_F(MergeWindowsScreenshot, TheThreeMergeWindowsAndTheParameterPrompt) {
  // The meal codes are two characters wide, padded with a blank, and the last item has an empty
  // one, so the tree also has to place an item without a meal.
  for (const char* Item : {"(1, 'Hot lunch', 'L ', 4.25)", "(2, 'Cold supper', 'D ', 3.5)",
                           "(3, 'Continental breakfast', 'B ', 2)", "(4, 'Holiday basket', '', 9)"})
    Run(std::string("insert into Items (Item_ID, Meal_Item, Meal, Billed_Amount) values ") + Item);
  Run("insert into Queries (Query_Name, Query_Lines) values ('Active clients merge', "
      "'select * from Clients')");
  TFormClientBills Bills(Module());
  Bills.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Bills));
  Bills.RzCheckTreeMealItems()->expandAll();
  // The tree needs at least two top-level entries, the second with a child, for this to reach an
  // item. One checked box among unchecked ones shows both states in the picture.
  Bills.RzCheckTreeMealItems()->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
  Bills.RzComboBoxBillingMethod()->setCurrentIndex(bmPledgedAmount);
  Save(Bills, "admin_client_bills");

  TFormCustomMerge Custom(Module());
  Save(Custom, "admin_custom_merge");
  TFormFilteredClientsMerge Filtered(Module());
  Save(Filtered, "admin_filtered_clients_merge");

  // The prompt is modal: its picture is taken once it shows, then it is closed.
  QTimer::singleShot(200, [] {
    // The lambda has no pointer to the prompt, which is created inside AskQueryParameter, so it
    // looks for it by object name among the application's top-level windows.
    for (QWidget* Window : QApplication::topLevelWidgets())
      if (Window->objectName() == "FormQueryParameter" && Window->isVisible()) {
        Save(*Window, "admin_query_parameter");
        // Accepting ends the modal loop. Without it AskQueryParameter would not return and the
        // test would hang.
        static_cast<QDialog*>(Window)->accept();
      }
  });
  // This call blocks until the dialog closes, so the timer has to be started before it. The
  // dialog's own event loop is what lets the timer fire.
  AskQueryParameter(&Custom, "PID:");
}

}  // namespace
}  // namespace bv

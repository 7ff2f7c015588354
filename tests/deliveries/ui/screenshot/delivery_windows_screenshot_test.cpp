// The recorded-delivery windows on a real (virtual) X display, each with a few rows, so that
// their layouts can be looked at. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <functional>
#include <memory>
#include <set>

#include "deliveries/ui/form_batch_recording.h"
#include "deliveries/ui/form_client_deliveries.h"
#include "deliveries/ui/form_delivered_item_dialogs.h"
#include "deliveries/ui/form_delivery_corrections.h"
#include "deliveries/ui/form_delivery_outcomes.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

using testing::FixtureToday;

// Builds each recorded-delivery window over the same few deliveries and hands it to Save, which
// shows it, takes its picture and hides it again. The rows are inserted first, since the windows
// are built on them.
class DeliveryWindowsScreenshot : public testing::TDeliveriesTest {
 protected:
  // Waits until the window is exposed and then a little longer, so that it has been painted before
  // the grab. A failed wait leaves only Save; the test goes on to the next window.
  void Save(QWidget& Window, const char* Name) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(30);
    const QImage Image = Window.grab().toImage();
    testing::ExpectScreenshotSaved(Image, QString(Name) + ".png");
    // The windows mostly live until the test ends, so each is hidden to keep it out of the way of
    // the next.
    Window.hide();
  }
};

TEST_F(DeliveryWindowsScreenshot, EachWindow) {
  Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('OAA', 'Older Americans Act')");
  Delivery(1, 7, FixtureToday - 1, "OD", 1, 2);
  Delivery(2, 7, FixtureToday, "EW", 1, 3, "C");
  DeliveredItem(1, 7, FixtureToday - 1, 10, 1);
  {
    TFormClientDeliveries Form(Module(), 7, "C-7");
    Save(Form, "client_deliveries");
    Form.findChild<QWidget*>("wwDBGridDeliveries");
    // The items window is reached through Form, so it is saved while Form still exists, inside the
    // block.
    Save(*Form.ItemsWindow(), "delivered_items");
  }
  TFormEditDeliveredItem Edit(Module(), true, "12/14/2026", "Soup", 1);
  Save(Edit, "edit_delivered_item");
  TFormSelectNewDeliveryDate Move("Moving 2 Soup(s)", {{1, FixtureToday - 1, "SUN"}});
  Save(Move, "select_new_delivery_date");
  TFormDeleteDelivery Delete(Module());
  Save(Delete, "delete_delivery");
  TFormAssignDeliveriesToNewDate Shift(Module());
  Save(Shift, "shift_deliveries");
  TFormReassignFunding Funding(Module());
  Save(Funding, "reassign_funding");
  TFormMissedDelivery Missed(Module(), 7, "C-7");
  Save(Missed, "missed_delivery");
  TFormDeleteMissedMeals Clear(Module(), 7, "C-7");
  Save(Clear, "clear_missed_deliveries");
  TFormCompADelivery Comp(Module(), 7, "C-7");
  Save(Comp, "comp_a_delivery");
  TFormSummarizeMissedDeliveries Summary(Module());
  Save(Summary, "summarize_missed_deliveries");
  TFormBatchAddWalkIns WalkIns(Module());
  // The rows go straight into the batch, without the search box. The result is dereferenced at
  // once, so clients 7 and 8 must be in the fixture.
  WalkIns.Batch().Add(*FindBatchClient(Module(), bkPersonID, "7", true), FixtureToday, 0, "", true);
  WalkIns.Batch().Add(*FindBatchClient(Module(), bkPersonID, "8", true), FixtureToday, 0, "", false);
  Save(WalkIns, "batch_walk_ins");
  // WalkIns stays alive to the end of the test; emptied here, it is destroyed with no rows left in
  // its batch.
  WalkIns.Batch().Rows().clear();
  TFormBatchAddMissedDeliveries MissedBatch(Module());
  Save(MissedBatch, "batch_missed_deliveries");
}

}  // namespace
}  // namespace bv

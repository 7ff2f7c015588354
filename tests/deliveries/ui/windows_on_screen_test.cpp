// The delivered-items window opens beside the deliveries window, and on the screen where there
// is no room beside it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "deliveries/ui/form_client_deliveries.h"
#include "deliveries/ui/form_delivered_item_dialogs.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

class WindowsOnScreen : public testing::TDeliveriesTest {};

TEST_F(WindowsOnScreen, TheDeliveredItemsWindowLiesOnTheScreen) {
  const QRect Available = QGuiApplication::primaryScreen()->availableGeometry();
  for (const int Left : {Available.left(), Available.right() - 300}) {
    TFormClientDeliveries Form(Module(), 7, "C-7");
    Form.move(Left, Available.top());
    Form.show();
    ASSERT_NE(Form.ItemsWindow(), nullptr);
    const QRect Items = Form.ItemsWindow()->frameGeometry();
    EXPECT_TRUE(Available.contains(Items)) << Left << ": " << Items.x() << "," << Items.y() << " "
                                           << Items.width() << "x" << Items.height();
    // Where there is room it stays beside, top aligned.
    if (Form.frameGeometry().right() + 10 + Items.width() <= Available.right())
      EXPECT_EQ(Items.left(), Form.frameGeometry().right() + 10);
  }
}

}  // namespace
}  // namespace bv

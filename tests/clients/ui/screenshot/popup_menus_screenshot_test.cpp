// The main window's general pop-up menu opened on the client area, and the application comment
// window with the services page it opens from, on a virtual X display.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include "app/ui/db_rich_edit.h"
#include "clients/ui/form_app_comments.h"
#include "tests/clients/ui/main_window_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Opens the main window on one client, saves the general pop-up menu and its first submenu, then
// the services page and the application comment dialog. The comment is inserted before the window
// opens, so that the page has it to show. Menus are shown with popup, which returns at once, so
// the test can grab and hide them itself.
class PopupMenusScreenshot : public testing::TMainWindowTest {};

TEST_F(PopupMenusScreenshot, TheGeneralMenuAndTheApplicationComments) {
  Run("insert into ServiceApps (App_ID, Person_ID, Status_Comments) values (1, 1, 'Waiting for "
      "the doctor''s letter; the ramp at the back door is being built.')");
  OpenWindow("A", {testing::MaeveObiRow});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  Form->resize(1280, 860);

  QMenu* General = Form->PopupMenu("PopupMenuGeneral");
  ASSERT_NE(General, nullptr);
  General->popup(Form->mapToGlobal(QPoint(200, 120)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(General));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(General->grab().toImage(), "popup_menu_general.png");
  QMenu* Households = General->actions().front()->menu();
  ASSERT_NE(Households, nullptr);
  // The point is the top right corner of the general menu, so the submenu stands beside it.
  Households->popup(General->mapToGlobal(QPoint(General->width(), 0)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Households));
  testing::ExpectScreenshotSaved(Households->grab().toImage(), "popup_menu_general_households.png");
  Households->hide();
  General->hide();

  Form->SetActivePage(11);
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Form->grab().toImage(), "client_services_comments.png");
  // The hook must be in place before the action runs at the end of the test; it rejects the dialog
  // when the picture is taken.
  Form->OnDialogShown = [](QDialog& Dialog) {
    Dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Dialog.grab().toImage(), "application_comments.png");
    Dialog.reject();
  };
  Form->ActionEditApplicationCommentExecute();
}

}  // namespace
}  // namespace bv

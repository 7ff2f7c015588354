// The main menu of an administrator on a real (virtual) X display: the menu bar and every menu
// opened, the longer submenus beside them, in one picture.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>

#include "tests/clients/ui/main_window_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Opens the main window with rights A, grabs the menu bar, its visible menus and six named
// submenus one at a time, and paints them onto one sheet. OpenedMenu shows a menu, takes its
// picture and hides it again before the next one opens. The object names of the top menus are also
// compared, in order, with the expected seven.
class MainMenuScreenshot : public testing::TMainWindowTest {};

// The picture of a menu as it shows when opened.
QImage OpenedMenu(QMenu& Menu, const QPoint& At) {
  Menu.popup(At);
  // EXPECT is used because a failing ASSERT returns without a value, which a function returning a
  // QImage cannot do.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&Menu));
  QTest::qWait(30);
  QImage Image = Menu.grab().toImage();
  Menu.hide();
  return Image;
}

TEST_F(MainMenuScreenshot, AnAdministratorsFullMainMenu) {
  OpenWindow("A", {testing::MaeveObiRow});
  ASSERT_FALSE(Form->EndedProgram());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  QMenuBar* Bar = Form->menuBar();
  std::vector<QImage> Pictures;
  std::vector<std::string> Titles;
  for (QAction* Top : Bar->actions())
    if (Top->menu() && Top->isVisible()) {
      Titles.push_back(Top->menu()->objectName().toStdString());
      Pictures.push_back(OpenedMenu(*Top->menu(), Form->mapToGlobal(QPoint(20, 40))));
    }
  EXPECT_EQ(Titles, (std::vector<std::string>{"File1", "Edit1", "View1", "Reports1", "Utilities1",
                                              "PlugIns1", "Help1"}));
  for (const char* Sub : {"Print1", "SupportingTableMaintenance1", "DailyRunReport1",
                          "OtherReports1", "Analyze1", "BatchUpdateUtilities1"}) {
    auto* Menu = Bar->findChild<QMenu*>(Sub);
    ASSERT_NE(Menu, nullptr) << Sub;
    Pictures.push_back(OpenedMenu(*Menu, Form->mapToGlobal(QPoint(20, 40))));
  }
  const QImage BarImage = Bar->grab().toImage();
  int Width = 0;
  int Height = 0;
  // The pictures stand side by side with 8 pixels after each, and the tallest sets the height:
  // menus of 100 by 200 and 150 by 300 give a width of 108 + 158 = 266 and a height of 300.
  for (const QImage& Picture : Pictures) {
    Width += Picture.width() + 8;
    Height = std::max(Height, Picture.height());
  }
  QImage Sheet(std::max(Width, BarImage.width()), BarImage.height() + 8 + Height,
               QImage::Format_RGB32);
  Sheet.fill(Qt::white);
  QPainter Painter(&Sheet);
  Painter.drawImage(0, 0, BarImage);
  int X = 0;
  for (const QImage& Picture : Pictures) {
    Painter.drawImage(X, BarImage.height() + 8, Picture);
    X += Picture.width() + 8;
  }
  Painter.end();
  testing::ExpectScreenshotSaved(Sheet, "brondevalle_main_menu.png");
}

}  // namespace
}  // namespace bv

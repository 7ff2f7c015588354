// The check-list box and the checked combo box in a real window on a virtual X display, driven
// with the mouse as a user would. The picture stays in the build tree.
#include <gtest/gtest.h>

#include <QAction>
#include <QCalendarWidget>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/check_combo.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/qz_db_check_list_box.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/table.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

using testing::TAppTest;

// Where a click ticks the item's check box.
QPoint CheckIndicator(QListWidget& List, int Row) {
  // The style decides where the check box is drawn, so it is asked for the place instead of a
  // fixed offset being used. The result is in the viewport's coordinates, which is why the clicks
  // go to the viewport and not to the list.
  QStyleOptionViewItem Option;
  Option.initFrom(List.viewport());
  Option.rect = List.visualItemRect(List.item(Row));
  // Without this flag the style takes the item to have no check box and gives no usable rectangle
  // for it.
  Option.features |= QStyleOptionViewItem::HasCheckIndicator;
  return List.style()
      ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &Option, &List)
      .center();
}

// One client row of the real table, shown through Source.
class ControlsScreenshot : public TAppTest {
 protected:
  // The row is posted before Source gets the dataset, so the controls start from a stored row and
  // not from an insert in progress. The session, database and table names have to be set before
  // Open.
  void OpenClientRow(const char* Field, const cairn::Variant& Value) {
    OpenDataModule();
    Clients.SetSessionName("CairnSession1");
    Clients.SetDatabaseName("Brondevalle");
    Clients.SetTableName("Clients");
    Clients.Open();
    Clients.Append();
    Clients.FieldByName(Field)->SetValue(Value);
    Clients.Post();
    Source.SetDataSet(&Clients);
  }
  // Clients is declared before Source and therefore destroyed after it, so Source does not outlive
  // the dataset it points to.
  cairn::TCairnTable Clients;
  cairn::TDataSource Source;
};

TEST_F(ControlsScreenshot, BothControlsWorkWithTheMouseInAWindow) {
  // Zero means that no diet is ticked. Each item stands for one bit by its position, so ticking
  // items 0 and 1 gives 1 + 2 = 3 in the field.
  OpenClientRow("DIET_RESTR", cairn::Variant(0));

  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Diets = new TQzDbCheckListBox(&Window);
  auto* Routes = new TCheckedComboBox(&Window);
  auto* Other = new QLineEdit(&Window);
  Layout->addWidget(Diets);
  Layout->addWidget(Routes);
  Layout->addWidget(Other);
  Diets->SetItems({"Diabetic", "Low Sodium", "Renal"});
  // Each name is cut to six characters in the translation field: "Diabetic" becomes "Diabet" and
  // "Low Sodium" becomes "Low So", joined by a tilde.
  Diets->SetTruncateLength(6);
  Diets->SetDataSource(&Source);
  Diets->SetDataField("DIET_RESTR");
  Diets->SetTranslationField("DIET_DESC");
  Routes->SetPrompt(&Prompt);
  Routes->SetItems({"North", "South", "East"});
  Routes->SetQuoteStyle(qsSingle);
  Window.resize(300, 260);
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));

  QTest::mouseClick(Diets->viewport(), Qt::LeftButton, {}, CheckIndicator(*Diets, 0));
  QTest::mouseClick(Diets->viewport(), Qt::LeftButton, {}, CheckIndicator(*Diets, 1));
  EXPECT_TRUE(Diets->Checked(0));
  EXPECT_TRUE(Diets->Checked(1));
  // Focus leaves the list before the post, as when a user goes on to the next control.
  Other->setFocus();
  Clients.Post();
  EXPECT_EQ(Clients.FieldByName("DIET_RESTR")->AsInteger(), 3);
  EXPECT_EQ(Clients.FieldByName("DIET_DESC")->AsString(), "Diabet~Low So");

  auto* Button = Routes->findChild<QToolButton*>("DropButton");
  ASSERT_NE(Button, nullptr);
  QTest::mouseClick(Button, Qt::LeftButton);
  // The drop-down is a window of its own and must be on the screen before its list can be clicked.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Routes->DropDownWindow()));
  QListWidget& List = *Routes->CheckList();
  QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, CheckIndicator(List, 2));
  QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, CheckIndicator(List, 0));
  // East is item 2 and North item 0, so the text does not follow the list order. The single quotes
  // belong to GetText alone; DisplayText leaves them out.
  EXPECT_EQ(Routes->GetText(), "'East','North'");
  EXPECT_EQ(Routes->DisplayText(), "East,North");
  QTest::keyClick(&List, Qt::Key_Escape);
  EXPECT_FALSE(Routes->DropDownWindow()->isVisible());

  const QImage Image = Window.grab().toImage();
  testing::ExpectScreenshotSaved(Image, "brondevalle_check_controls.png");
}

TEST_F(ControlsScreenshot, TheDateEditDropsItsCalendarByKeyAndByItsButton) {
  OpenClientRow("DOB", cairn::Variant::FromDateTime(cairn::EncodeDate(1950, 2, 13)));

  QWidget Window;
  Window.setWindowTitle("Client Details");
  auto* Layout = new QFormLayout(&Window);
  auto* Birth = new TDBDateEdit(&Window);
  Birth->SetDataSource(&Source);
  Birth->SetDataField("DOB");
  auto* Weight = new TDBEdit(&Window);
  Weight->SetDataSource(&Source);
  Weight->SetDataField("USUAL_WEIGHT");
  Layout->addRow("Birth Date:", Birth);
  Layout->addRow("Usual Weight:", Weight);
  Window.resize(360, 320);
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  EXPECT_EQ(Birth->text(), "2/13/1950");
  // The button at the edit's right drops the calendar down below the edit.
  QAction* Drop = Birth->findChild<QAction*>("ActionCalendar");
  ASSERT_NE(Drop, nullptr);
  Drop->trigger();
  QCalendarWidget* Calendar = Birth->Calendar();
  ASSERT_NE(Calendar, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Calendar->window()));
  // One pixel of overlap with the edit's lower edge is allowed.
  EXPECT_GE(Calendar->window()->geometry().top(),
            Birth->mapToGlobal(QPoint(0, Birth->height())).y() - 1);
  // The window with the calendar over it, as the user sees them.
  const QPoint Dropped = Window.mapFromGlobal(Calendar->window()->pos());
  // The calendar is a separate window, so grabbing Window does not include it, and the two
  // pictures are put together here. The image takes the larger extent each way: a calendar 300 by
  // 200 at (100, 60) over a 360 by 320 window would need 400 by 320.
  QImage Image(Window.size().expandedTo(QSize(Dropped.x() + Calendar->window()->width(),
                                              Dropped.y() + Calendar->window()->height())),
               QImage::Format_RGB32);
  // A new QImage holds undefined pixels, and the parts covered by neither picture would show them.
  Image.fill(Window.palette().window().color());
  QPainter Painter(&Image);
  Painter.drawImage(0, 0, Window.grab().toImage());
  Painter.drawImage(Dropped, Calendar->window()->grab().toImage());
  // Painting has to be finished before the image is handed on to be saved.
  Painter.end();
  testing::ExpectScreenshotSaved(Image, "brondevalle_date_edit.png");
  // A widget with a focus proxy leaves the keyboard to it, so the key is sent there when there is
  // one.
  QTest::keyClick(Calendar->focusProxy() ? Calendar->focusProxy() : Calendar, Qt::Key_Escape);
  // Calendar() is null again once the calendar is closed, so the pointer fetched above is not used
  // from here on.
  EXPECT_EQ(Birth->Calendar(), nullptr);
  // And Alt+Down from the edit.
  Birth->setFocus();
  QTest::keyClick(Birth, Qt::Key_Down, Qt::AltModifier);
  EXPECT_NE(Birth->Calendar(), nullptr);
}

}  // namespace
}  // namespace bv

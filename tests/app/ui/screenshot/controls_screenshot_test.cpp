// The check-list box and the checked combo box in a real window on a virtual X display, driven
// with the mouse as a user would. The picture stays in the build tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/check_combo.h"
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
  QStyleOptionViewItem Option;
  Option.initFrom(List.viewport());
  Option.rect = List.visualItemRect(List.item(Row));
  Option.features |= QStyleOptionViewItem::HasCheckIndicator;
  return List.style()
      ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &Option, &List)
      .center();
}

class ControlsScreenshot : public TAppTest {};

TEST_F(ControlsScreenshot, BothControlsWorkWithTheMouseInAWindow) {
  OpenDataModule();
  cairn::TCairnTable Clients;
  Clients.SetSessionName("CairnSession1");
  Clients.SetDatabaseName("Brondevalle");
  Clients.SetTableName("Clients");
  Clients.Open();
  Clients.Append();
  Clients.FieldByName("DIET_RESTR")->SetAsInteger(0);
  Clients.Post();
  cairn::TDataSource Source;
  Source.SetDataSet(&Clients);

  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Diets = new TQzDbCheckListBox(&Window);
  auto* Routes = new TCheckedComboBox(&Window);
  auto* Other = new QLineEdit(&Window);
  Layout->addWidget(Diets);
  Layout->addWidget(Routes);
  Layout->addWidget(Other);
  Diets->SetItems({"Diabetic", "Low Sodium", "Renal"});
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
  Other->setFocus();
  Clients.Post();
  EXPECT_EQ(Clients.FieldByName("DIET_RESTR")->AsInteger(), 3);
  EXPECT_EQ(Clients.FieldByName("DIET_DESC")->AsString(), "Diabet~Low So");

  auto* Button = Routes->findChild<QToolButton*>("DropButton");
  ASSERT_NE(Button, nullptr);
  QTest::mouseClick(Button, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Routes->DropDownWindow()));
  QListWidget& List = *Routes->CheckList();
  QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, CheckIndicator(List, 2));
  QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, CheckIndicator(List, 0));
  EXPECT_EQ(Routes->GetText(), "'East','North'");
  EXPECT_EQ(Routes->DisplayText(), "East,North");
  QTest::keyClick(&List, Qt::Key_Escape);
  EXPECT_FALSE(Routes->DropDownWindow()->isVisible());

  const QImage Image = Window.grab().toImage();
  testing::ExpectScreenshotSaved(Image, "brondevalle_check_controls.png");
}

}  // namespace
}  // namespace bv

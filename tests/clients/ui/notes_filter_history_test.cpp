// The notes tab's category filter keeps the categories used in a history of its own, shared
// through the data directory and offered again after a restart.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include "app/ini_file.h"
#include "clients/client_tab_rules.h"
#include "tests/clients/ui/main_window_test.h"

namespace bv {
namespace {

class NotesFilterHistory : public testing::TMainWindowTest {
 protected:
  void SetUp() override {
    OpenWindow("W", {testing::MaeveObiRow, "update Config set NOTE_CATEGORIES_LIST = 'Medical'"});
  }
  QComboBox* Filter() { return Form->findChild<QComboBox*>("wwDBComboBoxCategoryFilter"); }
  // Filters by the category typed, then clears the filter again.
  void FilterBy(const QString& Category) {
    auto* Button = Form->findChild<QPushButton*>("ActionFilterNotes");
    Filter()->setCurrentText(Category);
    Button->click();
    ASSERT_EQ(Button->text(), "C&lear");
    Button->click();
    ASSERT_EQ(Button->text(), "&Filter");
  }
  QStringList Items() {
    QStringList Texts;
    for (int I = 0; I < Filter()->count(); ++I) Texts << Filter()->itemText(I);
    return Texts;
  }
  // The main window closed and opened again on the same data.
  void Restart() {
    Form.reset();
    Form = std::make_unique<TFormClients>(Module());
    Form->SetSignInPort([](TDataModule1& M, QWidget*) {
      return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
    });
    Form->show();
    Form->FormActivate();
  }
};

TEST_F(NotesFilterHistory, TheLatestFiftyCategoriesSurviveARestart) {
  ASSERT_NE(Filter(), nullptr);
  EXPECT_EQ(Items(), QStringList{"Medical"});
  for (int I = 1; I <= 51; ++I) FilterBy(QString("Cat %1").arg(I));
  // A category used again moves to the front instead of being listed twice.
  FilterBy(" Cat 40 ");
  Restart();
  const QStringList Shown = Items();
  ASSERT_EQ(Shown.size(), 51);  // the history and the configured category
  EXPECT_EQ(Shown.front(), "Cat 40");
  EXPECT_EQ(Shown[1], "Cat 51");
  EXPECT_EQ(Shown[49], "Cat 2");
  EXPECT_EQ(Shown.back(), "Medical");
  EXPECT_FALSE(Shown.contains("Cat 1"));
  TIniFile File(DataDirectory + "/Brondevalle.ini");
  EXPECT_EQ(LoadComboHistory(File, CategoryFilterSection).size(), CategoryFilterHistoryLimit);
  // An empty filter value is no category.
  FilterBy("   ");
  EXPECT_EQ(Items().front(), "Cat 40");
}

}  // namespace
}  // namespace bv

// The poverty guidelines window and the login activity browser.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include "app/data_module1.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/db_edit.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "refdata/login_activity.h"
#include "refdata/poverty_guidelines.h"
#include "refdata/ui/form_browse_logins.h"
#include "refdata/ui/form_edit_poverty_guidelines.h"
#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

// The tests below cover two windows on the reference-data fixture: the editor of income levels per
// household size, and the browser of sign-in events. Each test writes its rows with SQL before it
// constructs the window, then works through the grid, buttons and menu and compares the models or
// the tables with the expected text. A prompt that a test expects is queued before the click that
// raises it, and the closing check of Prompt.Failures() catches a prompt that did not go as
// expected.
class PovertyGuidelines : public testing::TRefdataTest {};

TEST_F(PovertyGuidelines, TheTwentyNineteenLevelsFillTheExistingSizesOnly) {
  // The sizes are chosen for their gaps: 9 is never added, 5 is deleted below, and 10 lies beyond
  // the figures being filled in.
  for (int Size : {1, 2, 3, 4, 5, 6, 7, 8, 10})
    Run("insert into Federal_Poverty_Guidelines (Household_Size, Poverty_Guideline) values (" +
        std::to_string(Size) + ", 1)");
  Run("delete from Federal_Poverty_Guidelines where Household_Size = 5");
  TFormEditPovertyGuidelines Window(Module());
  Window.show();
  EXPECT_EQ(Window.windowTitle(), "Edit Poverty Guidelines");
  // Nine sizes were inserted and one deleted, which leaves eight rows.
  EXPECT_EQ(Window.Grid()->model()->rowCount(), 8);
  EXPECT_EQ(Window.Grid()->model()->headerData(1, Qt::Horizontal).toString(),
            "Poverty Income Level Guideline");
  QAction* Repopulate = Window.PopupMenu()->actions().at(0);
  EXPECT_EQ(Repopulate->text(), "Repopulate Income Levels with 2019 figures");
  Repopulate->trigger();
  // The levels rise by 4320 a person: 12140 + 4320 = 16460, and so on up to 42380 for eight. Size
  // 5 is not added back, which is why 25100 is followed by 33740, two steps on, and size 10 keeps
  // its old value of 1.
  EXPECT_EQ(Rows("select Household_Size, Poverty_Guideline from Federal_Poverty_Guidelines "
                 "order by Household_Size"),
            (std::vector<std::string>{"1|12140", "2|16460", "3|20780", "4|25100", "6|33740",
                                      "7|38060", "8|42380", "10|1"}));
  // The grid shows the new figure without the window being reopened, so the open query has been
  // read again after the update.
  EXPECT_EQ(Window.Grid()->model()->index(0, 1).data().toString(), "12140");
  QTest::mouseClick(Window.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  EXPECT_FALSE(Window.isVisible()) << "nothing pending: no question";
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(PovertyGuidelines, ClosingWithAnEditAsksAndCancelKeepsTheWindowAndTheChange) {
  Run("insert into Federal_Poverty_Guidelines (Household_Size, Poverty_Guideline) values (1, 5)");
  TFormEditPovertyGuidelines Window(Module());
  Window.show();
  TDBEdit* Level = Window.EditLevel();
  Level->setFocus();
  Level->selectAll();
  // The typed level is still pending in the window when Close is clicked, and that is what raises
  // the question.
  QTest::keyClicks(Level, "777");
  Prompt.Expect(pkConfirmation, SaveYourChangesText, paCancel);
  QTest::mouseClick(Window.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  EXPECT_TRUE(Window.isVisible());
  EXPECT_EQ(Level->text(), "777");
  // After Cancel the edit is still pending, so the second Close asks again; this time Yes saves
  // 777 and lets the window go.
  Prompt.Expect(pkConfirmation, SaveYourChangesText, paYes);
  QTest::mouseClick(Window.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  EXPECT_FALSE(Window.isVisible());
  // Closing the window closes its query too.
  EXPECT_FALSE(Window.QueryPovertyGuidelines().Active());
  EXPECT_EQ(Value("select Poverty_Guideline from Federal_Poverty_Guidelines"), "777");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(PovertyGuidelines, AMissingTableShowsAnEmptyGrid) {
  // The table is dropped before the window is built, so opening, repopulating and closing all have
  // to cope without it, and without a prompt.
  Run("drop table Federal_Poverty_Guidelines");
  TFormEditPovertyGuidelines Window(Module());
  Window.show();
  EXPECT_EQ(Window.Grid()->model()->rowCount(), 0);
  Window.RepopulateIncomeLevels1Click();
  QTest::mouseClick(Window.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  EXPECT_FALSE(Window.isVisible());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Fixture for the sign-in browser; the events it shows are rows of History, added by the test
// itself.
class BrowseLogins : public testing::TRefdataTest {};

TEST_F(BrowseLogins, BothPagesShowThePeriodOnTheirColours) {
  // The events are dated today, so they fall within the period whatever day the test runs.
  const std::string Day = cairn::FormatDateTime("yyyy-mm-dd", cairn::Today());
  // The event text begins with the user's name, as in "ann logged into", and the times set the
  // order expected in the grid.
  for (const auto& [User, Event, Time] : {std::tuple{"ann", "logged into Brondevalle", "08:00"},
                                          std::tuple{"ann", "logged out of Brondevalle", "16:00"},
                                          std::tuple{"bob", "logged into Brondevalle", "09:00"}})
    Run(std::string("insert into History (User, Event, Tran_Date) values ('") + User + "', '" +
        User + " " + Event + "', '" + Day + " " + Time + ":00')");
  // An event from 2020 lies outside even the longest period of 31 days, so it must stay out of the
  // all-activity page before and after the refresh.
  Run("insert into History (User, Event, Tran_Date) values ('old', 'old logged into "
      "Brondevalle', '2020-01-01 08:00:00')");
  TFormBrowseLogins Window(Module());
  Window.show();
  EXPECT_EQ(Window.windowTitle(), "User Login Activity");
  EXPECT_EQ(Window.wwDBSpinEditRecency()->minimum(), 1);
  EXPECT_EQ(Window.wwDBSpinEditRecency()->maximum(), 31);
  QAbstractItemModel* All = Window.wwDBGridAllActivity()->model();
  ASSERT_EQ(All->rowCount(), 3);
  // Columns are found by field name, so the checks do not depend on the order in which the grid
  // shows them.
  const int Action = Window.AllActivityModel().ColumnOf("Action");
  // The newest event comes first: ann's sign-out at 16:00 is row 0 on green, and bob's sign-in at
  // 09:00 is row 1 on yellow.
  EXPECT_EQ(All->index(0, Action).data().toString(), "Logged Out");
  EXPECT_EQ(All->index(0, Action).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::green));
  EXPECT_EQ(All->index(1, Action).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow));
  QAbstractItemModel* Recent = Window.wwDBGridMostRecentEvents()->model();
  ASSERT_EQ(Recent->rowCount(), 3);
  const int User = Window.MostRecentModel().ColumnOf("User");
  EXPECT_EQ(Recent->index(1, User).data().toString(), "ann");
  // The later of ann's two events is the sign-out, so her row has the sign-out colour.
  EXPECT_EQ(Recent->index(1, User).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::green));
  EXPECT_EQ(Recent->index(2, User).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow));
  EXPECT_EQ(Window.wwDBGridMostRecentEvents()->model()->headerData(
                Window.MostRecentModel().ColumnOf("Login_Time"), Qt::Horizontal),
            "Log-in");
  // Thirty-one days back still leaves the old sign-in out; the spin edit refuses more.
  Window.wwDBSpinEditRecency()->setValue(40);
  // A QSpinBox limits a value to its range, so 40 becomes the maximum, 31.
  EXPECT_EQ(Window.wwDBSpinEditRecency()->value(), 31);
  QTest::mouseClick(Window.findChild<QPushButton*>("ButtonRefresh"), Qt::LeftButton);
  EXPECT_EQ(All->rowCount(), 3);
  QTest::mouseClick(Window.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  // The result 1 is QDialog::Accepted, so Close ends the dialog as accepted, and the in-memory
  // table behind the recent page is closed with it.
  EXPECT_EQ(Window.result(), 1);
  EXPECT_FALSE(Window.Activity().MemTableMostRecentEvents().Active());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv

/*
 * Drives the list membership window with real clicks and reads the outcome back from List_Members.
 * The fixture seeds one client on one list, and each test signs in with a rights letter, builds
 * the dialog and shows it. Changes made in the grids stay in the dialog until it is accepted or
 * closed, so the tests look at the table after that point. The client must be the current row of
 * TableClients before the dialog is built, because the dialog is handed only the module.
 */
#include "clients/ui/form_list_membership.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>

#include "app/data_module1.h"
#include "clients/list_membership_rules.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

class ListMembershipWindow : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    // The clock is fixed at 4 March 2026, 9:15, the time the last test expects to find in
    // Last_Update.
    Clock.SetNow(cairn::EncodeDate(2026, 3, 4) + cairn::EncodeTime(9, 15, 0, 0));
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME) values (7, '12.0', "
        "'Ann', 'Lee')");
    Run("insert into Lists (Record_ID, List_Name, Reason) values (1, 'Picnic', 'LST')");
    Run("insert into Lists (Record_ID, List_Name, Reason) values (2, 'Gala', 'LST')");
    // This list has the reason RTE and not LST. The client never joins it, yet being on Picnic and
    // Gala is enough for the window to report that no lists are available.
    Run("insert into Lists (Record_ID, List_Name, Reason) values (3, 'Routing', 'RTE')");
    // The client starts on Picnic, neither invited nor confirmed, which leaves Gala as the list
    // that can be added.
    Run("insert into List_Members (List_ID, Person_ID, Invited, Confirmed, RecVisible) values "
        "(1, 7, 'N', ' ', True)");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  // Saves a picture when BV_SCREENSHOT_DIR is set, creating the folder if needed, and otherwise
  // does nothing, so ordinary runs write no files.
  static void Screenshot(QWidget& Window, const char* File) {
    if (const char* Folder = std::getenv("BV_SCREENSHOT_DIR")) {
      QDir().mkpath(Folder);
      Window.grab().save(QString(Folder) + "/" + File);
    }
  }
};

// Runs the same add, tick and accept for four letters. A and W change the table, R shows the grids
// disabled, and O hides them.
TEST_F(ListMembershipWindow, TheRightsLetterDecidesWhatCanBeSeenAndChanged) {
  struct TCase {
    const char* Letter;
    bool GridsShown, GridsEnabled, CanMove;
  };
  const TCase Cases[] = {
      {"A", true, true, true},
      {"W", true, true, true},
      {"R", true, false, false},
      {"O", false, false, false},
  };
  for (const TCase& C : Cases) {
    SignIn(C.Letter);
    TFormListMembership Dialog(Module());
    Dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    EXPECT_EQ(Dialog.GridAvailableLists()->isVisible(), C.GridsShown) << C.Letter;
    EXPECT_EQ(Dialog.GridListsBelongedTo()->isVisible(), C.GridsShown) << C.Letter;
    EXPECT_EQ(Dialog.GridListsBelongedTo()->isEnabled(), C.GridsEnabled) << C.Letter;
    EXPECT_EQ(Dialog.ActionAddToList()->isEnabled(), C.CanMove) << C.Letter;
    EXPECT_EQ(Dialog.ActionRemoveFromList()->isEnabled(), C.CanMove) << C.Letter;
    // The panel means that no lists are left to join. It must stay hidden for O too, where the
    // grids are missing because of the rights.
    EXPECT_FALSE(Dialog.PanelNoLists()->isVisible()) << C.Letter;
    if (*C.Letter == 'A') Screenshot(Dialog, "list_membership.png");
    // A move the letter forbids does nothing, by shortcut or by call.
    Dialog.ActionAddToListExecute();
    // Clicks the Invited cell of the first row, Picnic. The click goes to the viewport because
    // visualItemRect gives its coordinates there.
    QTest::mouseClick(Dialog.GridListsBelongedTo()->viewport(), Qt::LeftButton, {},
                      Dialog.GridListsBelongedTo()->visualItemRect(
                          Dialog.GridListsBelongedTo()->item(0, 1)).center());
    Dialog.accept();
    // With the right to move, Picnic turns to Y and Gala is added with N. Without it the seeded
    // row stays as it was.
    const std::vector<std::string> Expected =
        C.CanMove ? std::vector<std::string>{"1|Y", "2|N"} : std::vector<std::string>{"1|N"};
    EXPECT_EQ(Column("select List_ID, Invited from List_Members order by List_ID"), Expected)
        << C.Letter;
    // The cases share one database, so Gala is removed and Picnic set back to N before the next
    // letter.
    Run("delete from List_Members where List_ID = 2");
    Run("update List_Members set Invited = 'N'");
  }
  EXPECT_TRUE(Prompt.Failures().empty());
}

// X is none of the four known letters. The window must report the error, ask once for the program
// to end, and stay hidden.
TEST_F(ListMembershipWindow, AnUnknownLetterEndsTheProgram) {
  SignIn("X");
  Prompt.Expect(pkError, ListMembershipRightsErrorText);
  TFormListMembership Dialog(Module());
  Dialog.show();
  EXPECT_EQ(TerminateCount, 1);
  EXPECT_FALSE(Dialog.isVisible());
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListMembershipWindow, OnEveryListThePanelStandsInForTheAvailableLists) {
  SignIn("A");
  // With this row the client is on both LST lists, so nothing remains to be offered.
  Run("insert into List_Members (List_ID, Person_ID) values (2, 7)");
  TFormListMembership Dialog(Module());
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  EXPECT_TRUE(Dialog.PanelNoLists()->isVisible());
  EXPECT_EQ(Dialog.PanelNoLists()->text().toStdString(), NoListsAvailableText);
  EXPECT_FALSE(Dialog.GridAvailableLists()->isVisible());
  // The letter A allows adding, so the action is disabled here for want of a list and not for want
  // of rights.
  EXPECT_FALSE(Dialog.ActionAddToList()->isEnabled());
  EXPECT_TRUE(Dialog.ActionRemoveFromList()->isEnabled());
  Screenshot(Dialog, "list_membership_no_lists.png");
}

TEST_F(ListMembershipWindow, ATickSavedAtCloseCarriesTheEditorAndTime) {
  SignIn("W");
  TFormListMembership Dialog(Module());
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  QTableWidget* Grid = Dialog.GridListsBelongedTo();
  // Column 2 is Confirmed, next to Invited in column 1. The cell is measured after the window is
  // exposed, when the grid has its final layout.
  const QPoint Confirmed = Grid->visualItemRect(Grid->item(0, 2)).center();
  QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Confirmed);
  EXPECT_EQ(Grid->item(0, 2)->checkState(), Qt::Checked);
  EXPECT_EQ(Column("select Confirmed from List_Members"), (std::vector<std::string>{""}))
      << "nothing saved before the close";
  QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  // The close writes the tick together with the signed-in user's name and the fixed clock time.
  EXPECT_EQ(Column("select Confirmed, Updated_By, Last_Update from List_Members"),
            (std::vector<std::string>{"Y|Ada Admin|3/4/2026 9:15:00 AM"}));
}

}  // namespace
}  // namespace bv

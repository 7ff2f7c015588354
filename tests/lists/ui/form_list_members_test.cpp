/*
 * Drives the members window with real clicks and keys and compares three things: the rows in its
 * grid, its panes and footers, and the rows stored in the database. The fixture opens the lists
 * window first, because the members window works on that window's data module. Dialogs are
 * answered through OnDialogShown, set before the action that opens them, and message boxes through
 * expectations on Prompt. One seeded member is hidden, which shows which commands and counts reach
 * beyond the visible rows.
 */
#include "lists/ui/form_list_members.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <fstream>
#include <sstream>

#include "app/file_dialog_port.h"
#include "app/ui/multi_select_grid.h"
#include "engine/access/dataset/client_dataset.h"
#include "engine/access/dataset/field.h"
#include "lists/list_members_rules.h"
#include "lists/member_additions.h"
#include "lists/save_to_list_rules.h"
#include "lists/ui/form_add_list_members.h"
#include "lists/ui/form_list_member_view.h"
#include "lists/ui/form_save_to_new_list.h"
#include "lists/ui/lists_dialogs.h"
#include "tests/lists/ui/lists_window_test.h"

namespace bv {
namespace {

class ListMembersWindow : public testing::TListsWindowTest {
 protected:
  // The last names sort differently from the person numbers: Adams 8, Baker 10, Lee 7, Moss 9.
  // Confirmed covers Y, N and no mark among the visible three, so each filter leaves exactly one
  // row. Moss is hidden but confirmed, and the cities form one pair each for grouping.
  void SetUp() override {
    testing::TListsWindowTest::SetUp();
    Service(1, "Hot Meals");
    List(1, "Gala");
    List(2, "Picnic");
    Client(7, "A", "O", 1, "Lee");
    Client(8, "A", "O", 1, "Adams");
    Client(9, "A", "O", 1, "Moss");
    Client(10, "A", "O", 1, "Baker");
    Run("update Clients set CITY = 'York' where PERSON_ID in (7, 10)");
    Run("update Clients set CITY = 'Albany' where PERSON_ID in (8, 9)");
    Member(1, 7, "Y", true, "2");
    Member(1, 8, "N");
    Member(1, 9, "Y", false);  // hidden
    Member(1, 10, "");
  }
  // The members window uses the data module of the lists window, so it has to be destroyed before
  // the base class takes that one down.
  void TearDown() override {
    FMembers.reset();
    testing::TListsWindowTest::TearDown();
  }
  // Signs in, opens the lists window and then the members of list 1, with the same letter for all
  // three. Waiting for exposure matters because the clicks are aimed at cell positions, which need
  // a window that has been laid out.
  TFormListMembers& Open(const char* Rights = "A") {
    SignInAs(Rights);
    OpenWindow(Rights);
    FMembers = std::make_unique<TFormListMembers>(FForm->DataModuleLists(), 1, Rights);
    FMembers->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(FMembers.get()));
    return *FMembers;
  }
  TMultiSelectGrid& Grid() { return *FMembers->Grid(); }
  // Looked up anew for each use, as sorting, hiding and removing move the rows. A missing name is
  // recorded as a failure and gives -1, so the test goes on from there.
  int RowOf(const char* LastName) {
    for (int R = 0; R < Grid().Model()->rowCount(); ++R)
      if (Grid().Model()->Cell(R, "Last_Name") == LastName) return R;
    ADD_FAILURE() << LastName;
    return -1;
  }
  // Reads the grid's model, so it returns the rows in display order without the hidden members.
  std::vector<std::string> Shown(const char* Field = "Last_Name") {
    std::vector<std::string> Names;
    for (int R = 0; R < Grid().Model()->rowCount(); ++R)
      Names.push_back(Grid().Model()->Cell(R, Field));
    return Names;
  }
  // The rectangle is in viewport coordinates, which is why the clicks are sent to the viewport and
  // not to the grid itself.
  QRect CellRect(int Row, const char* Field) {
    return Grid().visualRect(Grid().Model()->index(Row, Grid().Model()->ColumnOf(Field)));
  }
  // A click on the first, Ctrl+click on the others; one name alone is the current row.
  void Select(std::initializer_list<const char*> Names) {
    bool First = true;
    for (const char* Name : Names) {
      // The plain first click replaces an earlier selection; with Ctrl the following ones add to
      // it.
      QTest::mouseClick(Grid().viewport(), Qt::LeftButton,
                        First ? Qt::NoModifier : Qt::ControlModifier,
                        CellRect(RowOf(Name), "Last_Name").center());
      First = false;
    }
  }
  void Trigger(const char* Action) { FMembers->Action(Action)->trigger(); }
  // Reads the table and not the grid, so hidden person 9 is included. The order is by number: 7,
  // 8, 9, 10.
  std::vector<std::string> Marks() {
    return Column(
        "select Person_ID, RecVisible, Invited, Confirmed, Quantity, Updated_By from "
        "List_Members where List_ID = 1 order by Person_ID");
  }
  std::unique_ptr<TFormListMembers> FMembers;
};

// The pane counts all four members, while the footers cover only the three visible rows: Client_ID
// counts them and Quantity adds up to 2, as only Lee has one.
TEST_F(ListMembersWindow, OpensOnTheVisibleMembersWithAllCountedAndTheFooters) {
  TFormListMembers& Window = Open();
  EXPECT_EQ(Window.windowTitle(), "List Members - Gala");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Adams", "Baker", "Lee"}));
  EXPECT_EQ(Window.PaneCount()->text(), "Members: 4");
  EXPECT_EQ(Window.PaneFilter()->text(), "Filter: None");
  EXPECT_EQ(Window.ComboBoxSort()->currentText(), "Last Name");
  EXPECT_EQ(Grid().FooterText("Quantity"), "2");
  EXPECT_EQ(Grid().FooterText("Client_ID"), "3");
  EXPECT_TRUE(Window.EditSearch()->hasFocus());
  // The titles as stored, with their line breaks; the days under their band's captions.
  EXPECT_EQ(Grid()
                .Model()
                ->headerData(Grid().Model()->ColumnOf("Invited"), Qt::Horizontal, Qt::DisplayRole)
                .toString(),
            "Inv\nited");
  EXPECT_FALSE(Grid().isColumnHidden(Grid().Model()->ColumnOf("Monday")));
  EXPECT_TRUE(Grid().isColumnHidden(Grid().Model()->ColumnOf("Record_ID")));
}

TEST_F(ListMembersWindow, AClickedCheckBoxIsWrittenThroughTheUpdateRule) {
  TFormListMembers& Window = Open();
  const QRect Box = CellRect(RowOf("Adams"), "Confirmed");
  // Eight pixels in from the cell's left edge lands on the check box; the centre of the cell could
  // miss it.
  QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {},
                    QPoint(Box.left() + 8, Box.center().y()));
  EXPECT_EQ(Grid().Model()->Cell(RowOf("Adams"), "Confirmed"), "Y");
  EXPECT_EQ(Column("select Confirmed from List_Members where Person_ID = 8"),
            (std::vector<std::string>{"N"}))
      << "written when the window reloads or closes";
  // Closing the window writes the waiting change. The row is then stamped "(List)" in Updated_By,
  // not with the user's name.
  Window.accept();
  EXPECT_EQ(Column("select Confirmed, Updated_By from List_Members where Person_ID = 8"),
            (std::vector<std::string>{"Y|(List)"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

// The commands for all also reach hidden Moss, who gets Y for Invited, and they leave Updated_By
// empty. The commands for selected rows stamp "(List)", so only 8 and 10 carry it.
TEST_F(ListMembersWindow, TheMarkCommandsForAllAndForTheSelectedRows) {
  TFormListMembers& Window = Open();
  Trigger("ActionCheckAllInvited");
  Select({"Baker", "Adams"});
  Trigger("ActionCheckSelectedConfirmed");
  EXPECT_EQ(Grid().SelectedRows(), std::vector<int>{}) << "the selection is cleared";
  Select({"Baker"});
  // Has to be in place before the action is triggered, since the dialog is answered from here
  // while it is open.
  Window.OnDialogShown = [](QDialog& Dialog) {
    auto& Set = dynamic_cast<TFormSetQuantity&>(Dialog);
    Set.SpinQuantity()->setValue(12);
    QTest::mouseClick(Set.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  Trigger("ActionSetQuantities");
  EXPECT_EQ(Marks(), (std::vector<std::string>{"7|True|Y|Y|2|", "8|True|Y|Y||(List)",
                                               "9|False|Y|Y||", "10|True|Y|Y|12|(List)"}));
  // Lee's 2 and Baker's new 12.
  EXPECT_EQ(Grid().FooterText("Quantity"), "14");
  // Sets N rather than removing the mark, and does so for all four members, the hidden one
  // included.
  Trigger("ActionClearAllConfirmed");
  EXPECT_EQ(Column("select count(*) from List_Members where Confirmed = 'N'"),
            (std::vector<std::string>{"4"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListMembersWindow, HiddenNamesStayHiddenAcrossReopeningUntilAllAreMadeVisible) {
  Open();
  Select({"Baker", "Lee"});
  Trigger("ActionHideSelected");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Adams"}));
  FMembers->accept();
  // The first window is destroyed before Open() makes another, so what the second one shows can
  // come only from the stored rows.
  FMembers.reset();
  Open();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Adams"}));
  EXPECT_EQ(FMembers->PaneCount()->text(), "Members: 4");
  // Moss was hidden from the start and appears too, so the command is not limited to the names
  // hidden in this session.
  Trigger("ActionMakeAllVisible");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Adams", "Baker", "Lee", "Moss"}));
}

TEST_F(ListMembersWindow, RemovalAsksTheSingularOrThePluralQuestion) {
  Open();
  // Nothing is selected here, so the removal falls back to the current row and asks in the
  // singular. With two rows selected it asks in the plural.
  Grid().SetCurrentRow(RowOf("Lee"));
  Prompt.Expect(pkConfirmation, RemoveMemberText, paYes);
  QTest::mouseClick(FMembers->findChild<QPushButton*>("ButtonRemove"), Qt::LeftButton);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Adams", "Baker"}));
  Select({"Adams", "Baker"});
  Prompt.Expect(pkConfirmation, RemoveMembersText, paYes);
  Trigger("ActionRemoveSelected");
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(Grid().FooterText("Quantity"), "0");
  EXPECT_EQ(Grid().FooterText("Client_ID"), "0");
  // Hidden Moss survives, because the selection could hold only visible rows; the footers fall to
  // 0 although the list still has a member.
  EXPECT_EQ(Column("select Person_ID from List_Members"), (std::vector<std::string>{"9"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

// The three filters exclude each other: turning one on releases the one before, and triggering the
// active one again returns to no filter.
TEST_F(ListMembersWindow, TheConfirmedFiltersAreToggledWithTheirPanes) {
  TFormListMembers& Window = Open();
  Trigger("ActionFilterConfirmed");
  EXPECT_TRUE(Window.Action("ActionFilterConfirmed")->isChecked());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Lee"}));
  EXPECT_EQ(Window.PaneFilter()->text(), "Filter: Confirmed is Yes");
  // Lee and Moss are both confirmed, yet the count is 1. Under a filter the hidden member is left
  // out, whereas the unfiltered count included him.
  EXPECT_EQ(Window.PaneCount()->text(), "Members: 1");
  Trigger("ActionFilterUnknown");
  EXPECT_FALSE(Window.Action("ActionFilterConfirmed")->isChecked());
  EXPECT_TRUE(Window.Action("ActionFilterUnknown")->isChecked());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Baker"}));
  EXPECT_EQ(Window.PaneFilter()->text(), "Filter: Confirmed is Not Known");
  Trigger("ActionFilterNotConfirmed");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Adams"}));
  EXPECT_EQ(Window.PaneFilter()->text(), "Filter: Confirmed is No");
  Trigger("ActionFilterNotConfirmed");
  EXPECT_FALSE(Window.Action("ActionFilterNotConfirmed")->isChecked());
  EXPECT_EQ(Window.PaneFilter()->text(), "Filter: None");
  EXPECT_EQ(Shown().size(), 3u);
}

TEST_F(ListMembersWindow, AColumnTitleSortsAndGroupsAndTheSearchFindsInTheOrder) {
  TFormListMembers& Window = Open();
  QHeaderView* Header = Grid().horizontalHeader();
  const auto ClickTitle = [&](const char* Field) {
    const int Logical = Grid().Model()->ColumnOf(Field);
    // Five pixels inside the left edge of the section and halfway down, away from the middle of
    // the title. The position is asked for at each click because it depends on the current layout.
    QTest::mouseClick(Header->viewport(), Qt::LeftButton, {},
                      QPoint(Header->sectionViewportPosition(Logical) + 5, Header->height() / 2));
  };
  ClickTitle("City");
  EXPECT_EQ(Window.ComboBoxSort()->currentText(), "City");
  EXPECT_EQ(Grid().GroupField(), "City");
  EXPECT_EQ(Shown("City"), (std::vector<std::string>{"Albany", "York", "York"}));
  // Row 0 is Albany and row 1 the first York, so a group starts at 1. Row 2 is York again and
  // continues it.
  EXPECT_TRUE(Grid().StartsGroup(1));
  EXPECT_FALSE(Grid().StartsGroup(2));
  ClickTitle("Address1");  // no order of its own: nothing changes
  EXPECT_EQ(Window.ComboBoxSort()->currentText(), "City");
  ClickTitle("First_Name");
  EXPECT_EQ(Window.ComboBoxSort()->currentText(), "First Name");
  // First Name sorts without grouping, so the group left by City has to be cleared.
  EXPECT_EQ(Grid().GroupField(), "");
  Window.ComboBoxSort()->setCurrentIndex(Window.ComboBoxSort()->findText("Client ID"));
  // The order is that of text, not of numbers, which puts C10 before C7. The search for C8 then
  // stops at row 2.
  EXPECT_EQ(Shown("Client_ID"), (std::vector<std::string>{"C10", "C7", "C8"}));
  QTest::keyClicks(Window.EditSearch(), "c8");
  EXPECT_EQ(Window.EditSearch()->text(), "C8") << "typed in capitals";
  EXPECT_EQ(Grid().CurrentRow(), 2);
}

// Menus and buttons that change members disappear, and the check box loses its checkable flag, so
// a click in the grid can't change a mark either. Reports and the rows themselves stay available.
TEST_F(ListMembersWindow, AReadingLetterHidesTheChangingMenusAndButtons) {
  TFormListMembers& Window = Open("R");
  EXPECT_FALSE(Window.Menu("MenuManageMembers")->menuAction()->isVisible());
  EXPECT_FALSE(Window.Menu("MenuCheckmarks")->menuAction()->isVisible());
  EXPECT_TRUE(Window.Menu("MenuReports")->menuAction()->isVisible());
  EXPECT_FALSE(Window.findChild<QPushButton*>("ButtonAdd")->isVisible());
  EXPECT_FALSE(Window.findChild<QPushButton*>("ButtonRemove")->isVisible());
  EXPECT_FALSE(Window.Action("ActionAddNames")->isEnabled());
  const QModelIndex Box =
      Grid().Model()->index(RowOf("Adams"), Grid().Model()->ColumnOf("Confirmed"));
  EXPECT_FALSE(Grid().Model()->flags(Box) & Qt::ItemIsUserCheckable);
  EXPECT_EQ(Shown().size(), 3u);
}

TEST_F(ListMembersWindow, NamesAreAddedAndCopiedThroughTheirDialogs) {
  TFormListMembers& Window = Open();
  // Inserted with the window already open. The four earlier clients are members, Moss among them,
  // so the default choice of the dialog adds exactly this one.
  Client(11, "A", "E", 1, "Zhou");
  Window.OnDialogShown = [this](QDialog& Dialog) {
    auto& Add = dynamic_cast<TFormAddListMembers&>(Dialog);
    EXPECT_TRUE(Add.RadioButtonStatus()->isChecked());
    Prompt.Expect(pkInformation, AddedMembersText(1));
    QTest::mouseClick(Add.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  QTest::mouseClick(Window.findChild<QPushButton*>("ButtonAdd"), Qt::LeftButton);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Adams", "Baker", "Lee", "Zhou"}));
  EXPECT_EQ(Window.PaneCount()->text(), "Members: 5");

  Select({"Zhou", "Adams"});
  Window.OnDialogShown = [](QDialog& Dialog) {
    auto& Save = dynamic_cast<TFormSaveToNewList&>(Dialog);
    Save.ComboBoxLists()->setCurrentIndex(Save.ComboBoxLists()->findText("Picnic"));
    // Setting the index from code doesn't emit activated, which Qt reserves for a choice by the
    // user, so the signal is sent by hand to make the dialog take up Picnic.
    emit Save.ComboBoxLists()->activated(Save.ComboBoxLists()->currentIndex());
    QTest::mouseClick(Save.ButtonOK(), Qt::LeftButton);
  };
  Trigger("ActionCopySelected");
  // Each copy keeps the marks of its source row: Adams brings N for Confirmed, while Zhou, added
  // with the box undecided, has none.
  EXPECT_EQ(Column("select Person_ID, Invited, Confirmed from List_Members where List_ID = 2 "
                   "order by Person_ID"),
            (std::vector<std::string>{"8|N|N", "11|N|"}));
  EXPECT_EQ(Grid().SelectedRows(), std::vector<int>{});
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListMembersWindow, TheMembersClientRecordAndTheExports) {
  TFormListMembers& Window = Open();
  Grid().SetCurrentRow(RowOf("Baker"));
  // Without this flag the test would pass even if no dialog opened, because the checks sit inside
  // the handler.
  bool Viewed = false;
  Window.OnDialogShown = [&Viewed](QDialog& Dialog) {
    Viewed = true;
    EXPECT_EQ(Dialog.windowTitle(), "Edit View");
    EXPECT_EQ(Dialog.findChild<QLineEdit*>("DBEditLAST_NAME")->text(), "Baker");
    Dialog.accept();
  };
  Trigger("ActionViewMember");
  EXPECT_TRUE(Viewed);
  TScriptedFileDialogs Files;
  // Replaces the file dialogs with scripted answers: a path accepts and std::nullopt cancels.
  // Asked() then tells which dialog was requested and with which filter.
  Window.SetFileDialogs(&Files);
  const std::string File = Root.path().toStdString() + "/members.xml";
  Files.Answer(File);
  Prompt.Expect(pkInformation, FinishedExportingText);
  Trigger("ActionExportXml");
  EXPECT_EQ(Files.Asked(), (std::vector<std::string>{std::string("save ") + XmlExport.Filter}));
  std::ifstream In(File, std::ios::binary);
  std::stringstream Text;
  Text << In.rdbuf();
  EXPECT_NE(Text.str().find("<Field Name=\"Last Name\" Value=\"Baker\"/>"), std::string::npos);
  EXPECT_EQ(Text.str().find("Moss"), std::string::npos) << "the hidden member is not shown";
  Files.Answer(std::nullopt);
  Trigger("ActionExportSylk");  // cancelled: nothing written, nothing said
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListMembersWindow, TheListsWindowOpensTheMembersOfItsCurrentList) {
  SignInAs("W");
  TFormLists& Lists = OpenWindow("W");
  bool Opened = false;
  // The lists window opens on its first list, so the members must be those of Gala. The handler
  // also closes the dialog, which lets the click return.
  Lists.OnDialogShown = [&](QDialog& Dialog) {
    auto& Members = dynamic_cast<TFormListMembers&>(Dialog);
    Opened = true;
    EXPECT_EQ(Members.windowTitle(), "List Members - Gala");
    EXPECT_EQ(Members.PaneCount()->text(), "Members: 4");
    Members.accept();
  };
  QTest::mouseClick(Lists.findChild<QPushButton*>("ButtonEditListMembers"), Qt::LeftButton);
  EXPECT_TRUE(Opened);
}

}  // namespace
}  // namespace bv

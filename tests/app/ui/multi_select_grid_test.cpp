// The multi-select grid over a memory table: selection order, in-place edits of the records,
// check boxes, and the column layout through reloads and the ini file.
#include "app/ui/multi_select_grid.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QTest>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/ui/db_date_edit.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using Rows = std::vector<int>;

// Four rows of a memory table stand behind these tests. Under the RouteStop index they read Ann
// (R1, 1), Bo (R1, 2), Cy (R2, 1), Di (R2, 5), and row numbers 0 to 3 below mean this order. Text
// reads what the grid's model holds and Record reads the table, so comparing both shows whether an
// edit reached the record as well as the row.
class MultiSelectGrid : public testing::TAppTest {
 protected:
  void SetUp() override {
    OpenDataModule();
    Table.SetName("MemGridTest");
    Table.SetSessionName("CairnSession1");
    Table.SetDatabaseName("Memory");
    Table.SetTableName("MemGridTest");
    // Fields and indexes are defined before OpenTable, and RouteStop is chosen once the table is
    // open. Record_ID numbers itself, so the seed rows give no value for it.
    Table.TableFieldDefs().Add("Record_ID", cairn::ftAutoInc);
    Table.TableFieldDefs().Add("Route_ID", cairn::ftString, 5);
    Table.TableFieldDefs().Add("Stop", cairn::ftFloat);
    Table.TableFieldDefs().Add("Name", cairn::ftString, 20);
    Table.TableFieldDefs().Add("Confirmed", cairn::ftString, 1);
    Table.TableFieldDefs().Add("Active", cairn::ftBoolean);
    Table.TableFieldDefs().Add("Due", cairn::ftDate);
    Table.IndexDefs().Add("", "Record_ID", cairn::TIndexOptions().Include(cairn::ixPrimary));
    Table.IndexDefs().Add("RouteStop", "Route_ID;Stop", cairn::TIndexOptions());
    FDataModule->OpenTable(Table, false);
    Table.SetIndexName("RouteStop");
    const struct {
      const char* Route;
      double Stop;
      const char* Name;
      const char* Confirmed;
    } Seed[] = {
        {"R1", 1, "Ann", "Y"}, {"R1", 2, "Bo", "N"}, {"R2", 1, "Cy", "N"}, {"R2", 5, "Di", "Y"}};
    for (const auto& S : Seed) {
      Table.Append();
      Table.FieldByName("Route_ID")->SetAsString(S.Route);
      Table.FieldByName("Stop")->SetAsFloat(S.Stop);
      Table.FieldByName("Name")->SetAsString(S.Name);
      Table.FieldByName("Confirmed")->SetAsString(S.Confirmed);
      Table.FieldByName("Active")->SetAsBoolean(S.Confirmed[0] == 'Y');
      Table.FieldByName("Due")->SetAsDateTime(cairn::EncodeDate(2026, 12, 14));
      Table.Post();
    }
    // The last row posted is Di. The grid takes its first current row from the dataset, so the
    // table goes back to Ann before it is bound.
    Table.First();
    Grid.SetDefaultLayout({{"Route_ID", 6, "Route", false},
                           {"Stop", 6, "Stop", false},
                           {"Name", 12, "Name", false},
                           {"Confirmed", 4, "OK", false},
                           {"Active", 4, "Active", false},
                           {"Due", 10, "Due", false}});
    // ROUTE_ID is written in another case than the field, yet Route_ID can be edited below: names
    // match without regard to case. Name and Active are not listed, and the tests count on the
    // grid refusing to edit them.
    Grid.SetEditableFields({"ROUTE_ID", "Stop", "Confirmed", "Due"});
    Grid.SetDataSet(Table);
    Grid.Model()->SetCheckBoxField("Confirmed");
    Grid.resize(600, 300);
    Grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
  }
  void TearDown() override {
    FDataModule->CloseTable(Table);
    TAppTest::TearDown();
  }
  // Aims at the Name cell, which cannot be edited and has no check box, so a click there only
  // moves or selects. The column's place is asked of the view each time, so this still works after
  // columns have been moved.
  QPoint RowPoint(int Row) const {
    return Grid.visualRect(Grid.Model()->index(Row, Grid.Model()->ColumnOf("Name"))).center();
  }
  void Click(int Row, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, Modifiers, RowPoint(Row));
  }
  QString Text(int Row, const char* Field) const {
    return QString::fromStdString(Grid.Model()->Cell(Row, Field));
  }
  // Locate moves the table's current record, so a call does more than read. A name that is not
  // found fails the test without stopping it, and the value returned is then not that of the
  // record asked for.
  std::string Record(const char* Name, const char* Field) {
    EXPECT_TRUE(Table.Locate("Name", cairn::Variant(std::string(Name)), {}));
    return Table.FieldByName(Field)->AsString();
  }

  // Declared before the grid so that it is destroyed after it: members go in reverse order, and
  // the grid is bound to this table.
  cairn::TCairnTable Table;
  TMultiSelectGrid Grid;
};

// Keeps two things apart: the current row, which follows the dataset, and the selection, which
// lists rows in the order they were added. A plain move leaves the selection empty, yet the row
// moved to counts as its first row once Ctrl or Shift extends it.
TEST_F(MultiSelectGrid, ReportsTheRowsInTheOrderSelectedButNotTheCurrentRowAlone) {
  ASSERT_EQ(Grid.Model()->rowCount(), 4);
  EXPECT_EQ(Grid.CurrentRow(), 0) << "the dataset's current record";
  EXPECT_EQ(Grid.SelectedRows(), Rows{});
  Click(1);
  EXPECT_EQ(Grid.CurrentRow(), 1);
  EXPECT_EQ(Grid.SelectedRows(), Rows{}) << "a plain click only moves";
  QTest::keyClick(&Grid, Qt::Key_Down);
  EXPECT_EQ(Grid.CurrentRow(), 2);
  EXPECT_EQ(Grid.SelectedRows(), Rows{}) << "so does an arrow key";
  Click(3, Qt::ControlModifier);
  Click(0, Qt::ControlModifier);
  EXPECT_EQ(Grid.SelectedRows(), (Rows{2, 3, 0})) << "the row moved to, then the added ones";
  Click(3, Qt::ControlModifier);
  EXPECT_EQ(Grid.SelectedRows(), (Rows{2, 0})) << "Ctrl+click takes a row out again";
  Click(1);
  EXPECT_EQ(Grid.SelectedRows(), Rows{});
  QTest::keyClick(&Grid, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(Grid.SelectedRows(), (Rows{1, 2}));
  QTest::keyClick(&Grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Grid.SelectedRows().size(), 4u);
  Grid.UnselectAll();
  Grid.AddToSelection(3);
  Grid.AddToSelection(1);
  EXPECT_EQ(Grid.SelectedRows(), (Rows{3, 1}));
  // Bookmarks come in the order of SelectedRows: {3, 1} puts Di's first, then Bo's.
  const std::vector<cairn::TBookmark> Marks = Grid.SelectedBookmarks();
  ASSERT_EQ(Marks.size(), 2u);
  Table.GotoBookmark(Marks[0]);
  EXPECT_EQ(Table.FieldByName("Name")->AsString(), "Di");
  Grid.Reload();
  EXPECT_EQ(Grid.SelectedRows(), Rows{}) << "a reload empties the selection";
}

// Edits three fields through their own editors and then reads the grid again. Meanwhile the
// table's order becomes Bo (R1, 2), Ann (R1, 11), Di (R2, 5), Cy (R9, 1), but rows 0 to 3 go on
// meaning Ann, Bo, Cy, Di until Reload.
TEST_F(MultiSelectGrid, EditsWriteTheRecordAndTheRowStaysUntilTheNextReload) {
  int Edits = 0;
  Table.SetAfterEdit([&](cairn::TDataSet&) { ++Edits; });
  // An error reported here fails the test, so the refused date further down must go to the prompt
  // and not to this handler.
  Grid.SetOnError([](const std::exception& E) { ADD_FAILURE() << E.what(); });
  Grid.SetSpinEditor("Stop", 0, 999, 1, 1);
  Grid.SetLookupEditor("Route_ID", [] {
    return std::vector<TGridLookupItem>{
        {"R1", "R1 - North"}, {"R2", "R2 - South"}, {"R9", "R9 - Depot"}};
  });
  // The stop of Ann (first row) through its spin box: R1 10.5 now sorts after Bo, yet the row
  // stays first until the grid is read again.
  Grid.setCurrentIndex(Grid.Model()->index(0, Grid.Model()->ColumnOf("Stop")));
  QTest::keyClick(&Grid, Qt::Key_F2);
  auto* Spin = Grid.findChild<QDoubleSpinBox*>("GridSpinEditor");
  ASSERT_NE(Spin, nullptr);
  EXPECT_EQ(Spin->value(), 1);
  EXPECT_EQ(Spin->maximum(), 999);
  Spin->setValue(10.5);
  QTest::keyClick(Spin, Qt::Key_Return);
  QCoreApplication::processEvents();  // the editor commits once the key is through
  EXPECT_EQ(Record("Ann", "Stop"), "10.5");
  EXPECT_EQ(Text(0, "Stop"), "10.5");
  EXPECT_EQ(Text(0, "Name"), "Ann");
  EXPECT_EQ(Edits, 1);
  // In the table Ann now stands second, behind Bo, so a write by row position would land in the
  // wrong record.
  EXPECT_TRUE(Grid.Model()->setData(Grid.Model()->index(0, Grid.Model()->ColumnOf("Stop")), 11.0,
                                    Qt::EditRole))
      << "the moved record is still the row's";
  EXPECT_EQ(Record("Ann", "Stop"), "11");
  // The route of Cy from its list.
  Grid.setCurrentIndex(Grid.Model()->index(2, Grid.Model()->ColumnOf("Route_ID")));
  QTest::keyClick(&Grid, Qt::Key_F2);
  auto* Combo = Grid.findChild<QComboBox*>("GridLookupEditor");
  ASSERT_NE(Combo, nullptr);
  EXPECT_EQ(Combo->currentText(), "R2 - South");
  // Index 2 is the third item, R9. The list shows the description, while the record and the cell
  // get the key.
  Combo->setCurrentIndex(2);
  QTest::keyClick(Combo, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(Record("Cy", "Route_ID"), "R9");
  EXPECT_EQ(Text(2, "Route_ID"), "R9");
  // A date in the shared date edit; one that is no date is refused in the cell.
  Grid.setCurrentIndex(Grid.Model()->index(1, Grid.Model()->ColumnOf("Due")));
  QTest::keyClick(&Grid, Qt::Key_F2);
  auto* Due = Grid.findChild<TDBDateEdit*>();
  ASSERT_NE(Due, nullptr);
  EXPECT_EQ(Due->text(), "12/14/2026");
  Due->selectAll();
  QTest::keyClicks(Due, "2/30/2026");
  // Set up before Return is pressed, as the warning comes while the edit is being committed. The
  // editor stays open afterwards: the same Due pointer takes the corrected date below.
  Prompt.Expect(pkWarning, "'2/30/2026' is not a valid date");
  QTest::keyClick(Due, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(Record("Bo", "Due"), "12/14/2026") << "refused, the record unchanged";
  Due->selectAll();
  QTest::keyClicks(Due, "12/20/2026");
  QTest::keyClick(Due, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(Record("Bo", "Due"), "12/20/2026");
  Grid.Reload();
  EXPECT_EQ(Text(0, "Name"), "Bo");
  EXPECT_EQ(Text(1, "Name"), "Ann");
  EXPECT_EQ(Text(3, "Name"), "Cy");
  // A field outside the editable ones is not edited.
  const QModelIndex Name = Grid.Model()->index(0, Grid.Model()->ColumnOf("Name"));
  EXPECT_FALSE(Grid.Model()->flags(Name) & Qt::ItemIsEditable);
  // The model refuses the write itself and does not rely on its flags alone.
  EXPECT_FALSE(Grid.Model()->setData(Name, "Zed", Qt::EditRole));
  EXPECT_EQ(Record("Bo", "Name"), "Bo");
}

// The BeforePost handler refuses two values by throwing. For both, setData has to answer false and
// leave 2 in the record, and after the first the table must be back in dsBrowse; the difference is
// that the ordinary exception reaches the error handler and EAbort does not.
TEST_F(MultiSelectGrid, ARefusedEditIsReportedAndUndone) {
  Table.SetBeforePost([](cairn::TDataSet& D) {
    if (D.FieldByName("Stop")->AsFloat() == 13) throw cairn::Exception("No stop 13");
    if (D.FieldByName("Stop")->AsFloat() == 14) throw cairn::EAbort();
  });
  std::vector<std::string> Errors;
  Grid.SetOnError([&](const std::exception& E) { Errors.push_back(E.what()); });
  const QModelIndex Stop = Grid.Model()->index(1, Grid.Model()->ColumnOf("Stop"));
  EXPECT_FALSE(Grid.Model()->setData(Stop, 13.0, Qt::EditRole));
  EXPECT_EQ(Errors, std::vector<std::string>{"No stop 13"});
  EXPECT_EQ(Table.State(), cairn::dsBrowse);
  EXPECT_EQ(Record("Bo", "Stop"), "2");
  EXPECT_EQ(Text(1, "Stop"), "2");
  EXPECT_FALSE(Grid.Model()->setData(Stop, 14.0, Qt::EditRole));
  EXPECT_EQ(Errors.size(), 1u) << "a silent abort is not reported";
  EXPECT_EQ(Record("Bo", "Stop"), "2");
  EXPECT_TRUE(Grid.Model()->setData(Stop, 3.0, Qt::EditRole));
  EXPECT_EQ(Record("Bo", "Stop"), "3");
}

// Confirmed is a text field named through SetCheckBoxField, with Y and N as its two states. Active
// is a boolean field and shows a check state without being named.
TEST_F(MultiSelectGrid, CheckBoxesShowAndWriteTheirTexts) {
  const int Confirmed = Grid.Model()->ColumnOf("Confirmed");
  const int Active = Grid.Model()->ColumnOf("Active");
  EXPECT_EQ(Grid.Model()->index(0, Confirmed).data(Qt::CheckStateRole), Qt::Checked);
  EXPECT_EQ(Grid.Model()->index(1, Confirmed).data(Qt::CheckStateRole), Qt::Unchecked);
  EXPECT_EQ(Grid.Model()->index(0, Active).data(Qt::CheckStateRole), Qt::Checked);
  EXPECT_EQ(Grid.Model()->index(2, Active).data(Qt::CheckStateRole), Qt::Unchecked);
  EXPECT_FALSE(Grid.Model()->flags(Grid.Model()->index(0, Active)) & Qt::ItemIsUserCheckable)
      << "not an editable field";
  EXPECT_TRUE(
      Grid.Model()->setData(Grid.Model()->index(1, Confirmed), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(Record("Bo", "Confirmed"), "Y");
  EXPECT_TRUE(
      Grid.Model()->setData(Grid.Model()->index(0, Confirmed), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(Record("Ann", "Confirmed"), "N");
}

TEST_F(MultiSelectGrid, TheLayoutSurvivesReloadsAndIsKeptInTheIniFile) {
  QHeaderView* Header = Grid.horizontalHeader();
  const int Name = Grid.Model()->ColumnOf("Name");
  EXPECT_TRUE(Grid.isColumnHidden(Grid.Model()->ColumnOf("Record_ID")))
      << "not in the default layout";
  EXPECT_EQ(Grid.Model()
                ->headerData(Grid.Model()->ColumnOf("Confirmed"), Qt::Horizontal, Qt::DisplayRole)
                .toString(),
            "OK");
  // moveSection takes visual positions, while resizeSection takes the logical index, which stays
  // the same for Name wherever the column stands.
  Header->moveSection(Header->visualIndex(Name), 0);
  Header->resizeSection(Name, 200);
  Click(3);
  Grid.Reload();
  EXPECT_EQ(Header->logicalIndex(0), Name);
  EXPECT_EQ(Header->sectionSize(Name), 200);
  EXPECT_EQ(Table.FieldByName("Name")->AsString(), "Di") << "the dataset follows the grid";
  EXPECT_EQ(Grid.CurrentRow(), 3) << "and its record stays current";

  TIniFile File(AppData + "/Brondevalle.ini");
  Grid.SaveLayout(File, "FormTestGrid");
  // A second grid without a default layout of its own, so the column order and the hidden
  // Record_ID checked below come from the saved file.
  TMultiSelectGrid Other;
  Other.SetDataSet(Table);
  Other.LoadLayout(File, "FormTestGrid");
  EXPECT_EQ(Other.horizontalHeader()->logicalIndex(0), Name);
  EXPECT_TRUE(Other.isColumnHidden(Other.Model()->ColumnOf("Record_ID")));
  // A default of Record_ID alone swaps which of the two columns is visible, so the fallback can be
  // told from the layout loaded before.
  Other.SetDefaultLayout({{"Record_ID", 5, "ID", true}});
  Other.LoadLayout(TIniFile(AppData + "/Other.ini"), "FormTestGrid");
  EXPECT_FALSE(Other.isColumnHidden(Other.Model()->ColumnOf("Record_ID")))
      << "no saved layout: the default";
  EXPECT_TRUE(Other.isColumnHidden(Other.Model()->ColumnOf("Name")));
}

TEST_F(MultiSelectGrid, TheFooterStandsUnderItsColumnAndGoesWithoutText) {
  QWidget* Footer = Grid.findChild<QWidget*>("GridFooter");
  ASSERT_NE(Footer, nullptr);
  EXPECT_FALSE(Footer->isVisible());
  // A height in pixels; inside this test the name hides the alias Rows.
  const int Rows = Grid.viewport()->height();
  Grid.SetFooterText("Stop", "9");
  EXPECT_TRUE(Footer->isVisible());
  EXPECT_EQ(Grid.FooterText("STOP"), "9");
  EXPECT_LT(Grid.viewport()->height(), Rows) << "the rows make room for it";
  EXPECT_GE(Footer->geometry().top(), Grid.viewport()->geometry().bottom());
  Grid.SetFooterText("Stop", "");
  EXPECT_FALSE(Footer->isVisible());
  EXPECT_EQ(Grid.viewport()->height(), Rows);
}

// Groups are numbered from 0 in row order, and the number goes up where the field's value changes:
// R1, R1, R2, R2 gives 0, 0, 1, 1. The first row counts as the start of a group.
TEST_F(MultiSelectGrid, GroupsFollowTheFieldsValuesThroughReloads) {
  EXPECT_TRUE(Grid.alternatingRowColors());
  Grid.SetGroupField("Route_ID");
  EXPECT_FALSE(Grid.alternatingRowColors()) << "the groups are shaded instead";
  EXPECT_EQ((std::vector<int>{Grid.GroupOf(0), Grid.GroupOf(1), Grid.GroupOf(2), Grid.GroupOf(3)}),
            (std::vector<int>{0, 0, 1, 1}));
  EXPECT_TRUE(Grid.StartsGroup(0));
  EXPECT_FALSE(Grid.StartsGroup(1));
  EXPECT_TRUE(Grid.StartsGroup(2));
  // A record moved to another route is read with the rows again.
  Table.First();
  // The first record is Ann. With route R3 she sorts last, so after the reload the rows read R1,
  // R2, R2, R3 and are numbered 0, 1, 1, 2.
  Table.Edit();
  Table.FieldByName("Route_ID")->SetAsString("R3");
  Table.Post();
  Grid.Reload();
  EXPECT_EQ((std::vector<int>{Grid.GroupOf(0), Grid.GroupOf(1), Grid.GroupOf(2), Grid.GroupOf(3)}),
            (std::vector<int>{0, 1, 1, 2}));
  Grid.SetGroupField("");
  EXPECT_FALSE(Grid.StartsGroup(0));
  EXPECT_TRUE(Grid.alternatingRowColors());
}

}  // namespace
}  // namespace bv

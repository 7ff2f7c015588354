/*
 * Drives the base table editor through its navigator on the Docs table, with a settable clock and
 * queued prompt answers. SetUp stores one document with Doc_ID 1, which the second test collides
 * with. Both tests look at the editor's own table, so they see the pending row as well as the
 * result of a post.
 */
#include "refdata/ui/form_edit_base.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "app/data_module1.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class EditBase : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("insert into Docs (Doc_ID, Doc_Name) values (1, 'Lease')");
  }
  void Click(QWidget& Window, const char* Name) {
    QTest::mouseClick(Window.findChild<QPushButton*>(Name), Qt::LeftButton);
  }
};

TEST_F(EditBase, ANewRowIsDatedAndASavedOneStamped) {
  // The fraction is the time of day: Create_Date drops the half day and keeps 46370, while
  // Last_Updated, stamped at the post, keeps the quarter day of 46371.25.
  Clock.SetNow(46370.5);
  TFormEditBase Editor(Module(), "Docs");
  Editor.show();
  cairn::TCairnTable& Table = Editor.Table1();
  ASSERT_TRUE(Table.Active());
  Click(Editor, "NavigatorInsert");
  EXPECT_EQ(Editor.RzPageControl1()->currentWidget(), Editor.TabEdit());
  EXPECT_EQ(Table.FieldByName("Create_Date")->AsDateTime(), 46370);  // a date field
  EXPECT_TRUE(Table.FieldByName("Last_Updated")->IsNull());
  Table.FieldByName("Doc_Name")->SetAsString("Income");
  Clock.SetNow(46371.25);
  Click(Editor, "NavigatorPost");
  EXPECT_DOUBLE_EQ(Table.FieldByName("Last_Updated")->AsDateTime(), 46371.25);
}

TEST_F(EditBase, ADuplicateCodeIsRefusedAndClosingAsksAboutThePendingRow) {
  TFormEditBase Editor(Module(), "Docs");
  Editor.show();
  cairn::TCairnTable& Table = Editor.Table1();
  Click(Editor, "NavigatorInsert");
  Table.FieldByName("Doc_ID")->SetAsInteger(1);
  Prompt.Expect(pkError, "Not able to save this record- it creates a duplicated Code.");
  Click(Editor, "NavigatorPost");
  // The refused row is still being inserted, which is why closing has something to ask about.
  EXPECT_EQ(Table.State(), cairn::dsInsert);
  Prompt.Expect(pkConfirmation, SaveBeforeClosingWindowText, paNo);
  Click(Editor, "ButtonClose");
  EXPECT_FALSE(Table.Active());
  EXPECT_FALSE(Editor.isVisible());
}

}  // namespace
}  // namespace bv

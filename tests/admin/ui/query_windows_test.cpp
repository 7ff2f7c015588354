// The stored-query runner and the query builder, driven as staff do: loading a stored statement,
// typing, the parameter dialog, the result page and its export; picking tables and fields,
// writing a statement by hand and leaving the text, and the files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "admin/query_files.h"
#include "admin/query_runner.h"
#include "admin/ui/form_active_query.h"
#include "admin/ui/form_execute_query.h"
#include "app/file_dialog_port.h"
#include "app/rules_support.h"
#include "deliveries/ui/form_grid_export_options.h"
#include "tests/admin/admin_test.h"

namespace bv {
namespace {

// Drives two query windows against a database seeded with two clients, checking both what the
// widgets show and what is left in the tables. The fixture owns the windows, and its OnDialog hook
// plays the user in dialogs the runner opens. Messages are scripted through Prompt.Expect, which
// has to be called before the click that raises them. In the builder control runs both ways: ticks
// in the tree write the statement, and moving the focus out of the text reads the statement back
// into ticks and joins.
template <class T>
T* Child(QWidget& Parent, const char* Name) {
  T* Found = Parent.findChild<T*>(Name);
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. A wrong name is reported here and the null pointer goes back to the caller.
  EXPECT_NE(Found, nullptr) << Name;
  return Found;
}

class QueryWindows : public testing::TAdminTest {
 protected:
  // Tests rely on the seeded rows: person 1 is Lee in Oslo, the other client is Day, and exactly
  // one client lives in Rome.
  void SetUp() override {
    SignIn("A");
    SeedTwoClients();
  }
  // The windows were built on Module(), so they are destroyed before the base class takes its own
  // state down.
  void TearDown() override {
    Runner.reset();
    Builder.reset();
    TAdminTest::TearDown();
  }
  // The hook looks at OnDialog each time a dialog appears, not when the window opens, so a test
  // may set or replace its script afterwards. A dialog that is still visible after the script, or
  // that had none, is rejected, so it ends as cancelled instead of waiting for input.
  TFormExecuteQuery& OpenRunner() {
    Runner = std::make_unique<TFormExecuteQuery>(Module());
    Runner->OnDialogShown = [this](QDialog& Dialog) {
      if (OnDialog) OnDialog(Dialog);
      if (Dialog.isVisible()) Dialog.reject();
    };
    Runner->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Runner.get()));
    return *Runner;
  }
  // Sends one key event per character, which is what the windows react to as typing. Text goes in
  // at the cursor, so whatever the memo already holds stays.
  void Type(QPlainTextEdit* Memo, const QString& Text) {
    Memo->setFocus();
    QTest::keyClicks(Memo, Text);
  }
  std::unique_ptr<TFormExecuteQuery> Runner;
  std::unique_ptr<TFormActiveQuery> Builder;
  // While empty it tests false, and a dialog the runner shows is simply rejected.
  std::function<void(QDialog&)> OnDialog;
};

TEST_F(QueryWindows, RunnerLoadsAStoredSelectAndShowsItsRowsThenExportsThem) {
  // Stored with CRLF; the memo is expected to give back a bare line feed, as Qt's text widgets
  // normalise line ends.
  StoreQuery("Select Cities", "select Last_Name, City\r\nfrom Clients");
  StoreQuery("Monthly Count", "select count(*) from Clients");
  TFormExecuteQuery& W = OpenRunner();
  EXPECT_EQ(W.windowTitle(), "Execute Update Query Utility");
  auto* Names = Child<QComboBox>(W, "ComboBoxQueries");
  // Two queries are stored but one is offered: the count query must not appear in this list.
  ASSERT_EQ(Names->count(), 1);
  EXPECT_EQ(Names->itemText(0), "Select Cities");
  auto* Load = Child<QPushButton>(W, "ButtonLoad");
  auto* Execute = Child<QPushButton>(W, "ButtonExecute");
  // Nothing is chosen and the memo is empty, so neither button may work yet. Choosing a name makes
  // Load usable, and the loaded text makes Execute usable.
  EXPECT_FALSE(Load->isEnabled());
  EXPECT_FALSE(Execute->isEnabled());
  Names->setCurrentIndex(0);
  QTest::mouseClick(Load, Qt::LeftButton);
  EXPECT_EQ(Child<QPlainTextEdit>(W, "MemoSQL")->toPlainText(),
            "select Last_Name, City\nfrom Clients");
  // The name is held in capitals, and it stays only until the text is edited by hand.
  EXPECT_EQ(W.Runner().SQL_Name(), "SELECT CITIES");
  ASSERT_TRUE(Execute->isEnabled());
  QTest::mouseClick(Execute, Qt::LeftButton);
  // Page 0 holds the statement and page 1 the results; a select moves the user there.
  EXPECT_EQ(Child<QTabWidget>(W, "PageControl1")->currentIndex(), 1);
  auto* Grid = Child<QTableView>(W, "DBGridResults");
  ASSERT_EQ(Grid->model()->rowCount(), 2);
  EXPECT_TRUE(HistoryEvents().empty()) << "a select is not recorded";

  const std::string File = TempDirectory + "/results.txt";
  // Set only now, so that the script meets the export dialog and no earlier one. The cast depends
  // on that.
  OnDialog = [&File](QDialog& Dialog) {
    auto& Export = static_cast<TFormGridExportOptions&>(Dialog);
    EXPECT_FALSE(Export.RzCheckBoxSelectedRecordsOnly()->isEnabled());
    auto* Kind = Dialog.findChild<QComboBox*>("ComboExportType");
    // The kind is found by the letter stored with the entry, so the test does not depend on the
    // order or wording of the list. "B" writes tab-separated text.
    Kind->setCurrentIndex(Kind->findData("B"));
    Dialog.findChild<QLineEdit*>("EditFileName")->setText(QString::fromStdString(File));
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  Prompt.Expect(pkInformation, "Finished exporting the data.");
  W.ExportResultsClick();
  QFile Written(QString::fromStdString(File));
  ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
  const QStringList Lines = QString::fromLatin1(Written.readAll()).split("\r\n");
  // A header and two rows joined by CRLF split into three pieces, or four when the last row also
  // ends in CRLF and leaves an empty piece.
  ASSERT_GE(Lines.size(), 3);
  EXPECT_EQ(Lines[1].split('\t').size(), 2) << Lines[1].toStdString();
  // The select has no order, so Lee may come in either row.
  EXPECT_TRUE(Lines[1].contains("Lee") || Lines[2].contains("Lee"));
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

TEST_F(QueryWindows, RunnerExportsItsResultsInTheFourForms) {
  TFormExecuteQuery& W = OpenRunner();
  Type(Child<QPlainTextEdit>(W, "MemoSQL"),
       "select Last_Name, City from Clients where Person_ID = 1");
  QTest::mouseClick(Child<QPushButton>(W, "ButtonExecute"), Qt::LeftButton);
  ASSERT_EQ(Child<QTableView>(W, "DBGridResults")->model()->rowCount(), 1);
  // One export form: its letter in the dialog, the file extension, and two fragments to look for.
  // The header fragments show that the column Last_Name is exported under the title "Last Name".
  struct TCase {
    const char* Letter;
    const char* Extension;
    const char* Header;  // what the file starts with
    const char* Row;     // what its first row holds
  } Cases[] = {
      {"T", "csv", "\"Last Name\",\"City\"", "\"Lee\",\"Oslo\""},
      {"B", "txt", "\"Last Name\"\t\"City\"", "\"Lee\"\t\"Oslo\""},
      {"S", "slk", "ID;", "K\"Oslo\""},
      {"H", "html", "<!DOCTYPE html>", "<td>Oslo</td>"},
  };
  for (const TCase& C : Cases) {
    const std::string File = TempDirectory + "/results." + C.Extension;
    // Replaced on each pass because it captures this pass's File and C by reference.
    // ExportResultsClick has to finish with the dialog before the pass ends.
    OnDialog = [&](QDialog& Dialog) {
      auto* Kind = Dialog.findChild<QComboBox*>("ComboExportType");
      Kind->setCurrentIndex(Kind->findData(C.Letter));
      Dialog.findChild<QLineEdit*>("EditFileName")->setText(QString::fromStdString(File));
      QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
    };
    Prompt.Expect(pkInformation, "Finished exporting the data.");
    W.ExportResultsClick();
    QFile Written(QString::fromStdString(File));
    ASSERT_TRUE(Written.open(QIODevice::ReadOnly)) << C.Letter;
    const QString Text = QString::fromLatin1(Written.readAll());
    // The start of the file tells the form apart, and the row is only searched for, because the
    // SLK and HTML forms wrap the values in markup of their own.
    EXPECT_TRUE(Text.startsWith(C.Header)) << C.Letter << " " << Text.left(80).toStdString();
    EXPECT_TRUE(Text.contains(C.Row)) << C.Letter << " " << Text.toStdString();
  }
}

TEST_F(QueryWindows, RunnerAsksTheParameterAndTypingMakesASystemQuery) {
  // The parameter name is quoted because it contains a space; the dialog shows it as "New City:",
  // without the quotes.
  StoreQuery("Update City", "update Clients set City = :\"New City\" where Person_ID = 1");
  TFormExecuteQuery& W = OpenRunner();
  auto* Names = Child<QComboBox>(W, "ComboBoxQueries");
  Names->setCurrentIndex(0);
  QTest::mouseClick(Child<QPushButton>(W, "ButtonLoad"), Qt::LeftButton);
  auto* Memo = Child<QPlainTextEdit>(W, "MemoSQL");
  // Puts the cursor after the final 1, so the typed space lands at the end and leaves the meaning
  // of the update unchanged while still counting as an edit.
  Memo->moveCursor(QTextCursor::End);
  Type(Memo, " ");
  EXPECT_EQ(W.Runner().SQL_Name(), "") << "a typed key makes it the user's own";
  // A failed ASSERT leaves only this lambda. The fixture's hook then finds the dialog still
  // visible and rejects it, so the test goes on to fail at the checks below.
  OnDialog = [](QDialog& Dialog) {
    auto& Parameter = static_cast<TFormQueryParameter&>(Dialog);
    EXPECT_EQ(Parameter.windowTitle(), "Query Parameter");
    EXPECT_EQ(Parameter.Label1()->text(), "New City:");
    EXPECT_FALSE(Parameter.ButtonOK()->isEnabled());
    QTest::keyClicks(Parameter.EditParameter(), "Bergen");
    ASSERT_TRUE(Parameter.ButtonOK()->isEnabled());
    QTest::mouseClick(Parameter.ButtonOK(), Qt::LeftButton);
  };
  // Two messages in this order: the question before the data is changed, answered yes, then the
  // notice that the statement has run.
  Prompt.Expect(pkConfirmation, IrreversibleChangesText, paYes);
  Prompt.Expect(pkInformation, QueryCompletedText);
  QTest::mouseClick(Child<QPushButton>(W, "ButtonExecute"), Qt::LeftButton);
  EXPECT_EQ(Rows("select City from Clients where Person_ID = 1"),
            std::vector<std::string>{"Bergen"});
  // The edit cleared the name, so the history records a system query and not "Update City".
  EXPECT_EQ(HistoryEvents(), std::vector<std::string>{"System query executed."});
  // An update has no rows to show, so the window stays on the statement page.
  EXPECT_EQ(Child<QTabWidget>(W, "PageControl1")->currentIndex(), 0);
  EXPECT_TRUE(Child<QPushButton>(W, "ButtonClose")->isEnabled());
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

TEST_F(QueryWindows, RunnerWithoutTheQueriesTableStillRunsTypedStatements) {
  // Dropped before the window opens, so the window meets the missing table while filling its list.
  // The message then takes the place of the names and the whole load group is switched off.
  Run("drop table Queries");
  TFormExecuteQuery& W = OpenRunner();
  auto* Names = Child<QComboBox>(W, "ComboBoxQueries");
  ASSERT_EQ(Names->count(), 1);
  EXPECT_EQ(Names->itemText(0), "The Queries table could not be located.");
  EXPECT_FALSE(Child<QGroupBox>(W, "GroupBoxLoad")->isEnabled());
  Type(Child<QPlainTextEdit>(W, "MemoSQL"), "select City from Clients where City = 'Rome'");
  QTest::mouseClick(Child<QPushButton>(W, "ButtonExecute"), Qt::LeftButton);
  EXPECT_EQ(Child<QTableView>(W, "DBGridResults")->model()->rowCount(), 1);
  // A statement the engine cannot prepare counts as changing data; its failure is shown, and
  // the window stays usable.
  std::string Failure;
  // Runs the same faulty statement directly to get the engine's own wording, which the window has
  // to show unchanged. If it did not throw, Failure would stay empty and the test would stop.
  try {
    Run("select Nothing from Clients");
  } catch (const std::exception& E) {
    Failure = E.what();
  }
  ASSERT_FALSE(Failure.empty());
  auto* Memo = Child<QPlainTextEdit>(W, "MemoSQL");
  // Typing inserts at the cursor, so without this the new statement would be added to the previous
  // one.
  Memo->clear();
  Type(Memo, "select Nothing from Clients");
  Prompt.Expect(pkConfirmation, IrreversibleChangesText, paYes);
  Prompt.Expect(pkError, Failure);
  QTest::mouseClick(Child<QPushButton>(W, "ButtonExecute"), Qt::LeftButton);
  EXPECT_TRUE(Child<QPushButton>(W, "ButtonExecute")->isEnabled());
  // Neither the select nor the failed statement may leave an entry.
  EXPECT_TRUE(HistoryEvents().empty());
}

TEST_F(QueryWindows, BuilderPicksGiveTheSelectAndLeavingTheTextGivesThePicks) {
  Builder = std::make_unique<TFormActiveQuery>(Module());
  TFormActiveQuery& W = *Builder;
  W.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
  EXPECT_EQ(W.windowTitle(), "Query Builder");
  auto* Tree = Child<QTreeWidget>(W, "TreeTables");
  auto* Memo = Child<QPlainTextEdit>(W, "MemoSQL");
  auto* Execute = Child<QPushButton>(W, "ButtonExecute");
  EXPECT_FALSE(Execute->isEnabled()) << "a design with no tables";
  EXPECT_FALSE(Child<QPushButton>(W, "ButtonExport")->isEnabled());
  EXPECT_FALSE(W.findChild<QAction*>("ActionAddTable")->isEnabled());
  QTreeWidgetItem* Clients = nullptr;
  for (int I = 0; I < Tree->topLevelItemCount(); ++I)
    if (Tree->topLevelItem(I)->text(0) == "Clients") Clients = Tree->topLevelItem(I);
  ASSERT_NE(Clients, nullptr);
  // Field names are compared without regard to case, so the test does not depend on how the engine
  // spells them.
  for (int I = 0; I < Clients->childCount(); ++I)
    if (Clients->child(I)->text(0).compare("Last_Name", Qt::CaseInsensitive) == 0)
      Clients->child(I)->setCheckState(0, Qt::Checked);
  // Only a field was ticked; its table has to follow by itself.
  EXPECT_EQ(Clients->checkState(0), Qt::Checked);
  EXPECT_TRUE(Memo->toPlainText().startsWith("Select Clients."))
      << Memo->toPlainText().toStdString();
  ASSERT_TRUE(Execute->isEnabled());
  QTest::mouseClick(Execute, Qt::LeftButton);
  EXPECT_EQ(Child<QTabWidget>(W, "PageControl1")->currentIndex(), 1);
  EXPECT_EQ(Child<QTableView>(W, "DBGridResults")->model()->rowCount(), 2);
  EXPECT_TRUE(Child<QPushButton>(W, "ButtonExport")->isEnabled());

  // A hand-written INSERT: leaving the text clears the picks; Execute runs it without a grid.
  W.ActionNewQueryExecute();
  Memo->setFocus();
  QTest::keyClicks(Memo, "insert into Clients (Person_ID, Client_ID) values (3, '3.0')");
  // Moving the focus away is what makes the builder read the typed text; processEvents lets
  // anything queued by the change run before the checks.
  Tree->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(W.lUpdateQuery());
  EXPECT_TRUE(W.Design().Empty());
  EXPECT_EQ(Clients->checkState(0), Qt::Unchecked);
  QTest::mouseClick(Execute, Qt::LeftButton);
  // An insert opens no result set, so the statement is closed afterwards and the grid that showed
  // two rows is empty.
  EXPECT_FALSE(W.Statement().Active());
  EXPECT_EQ(Child<QTableView>(W, "DBGridResults")->model()->rowCount(), 0);
  // The two seeded clients and the one just inserted.
  EXPECT_EQ(Rows("select count(*) from Clients"), std::vector<std::string>{"3"});
  // Unlike the runner, the builder writes no history entry for a change of data.
  EXPECT_TRUE(HistoryEvents().empty());

  // Typed plain select: leaving the text picks its fields.
  W.ActionNewQueryExecute();
  Memo->setFocus();
  QTest::keyClicks(Memo, "select City from Clients");
  Tree->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(Clients->checkState(0), Qt::Checked);
  // City is typed without its table and still has to be found under Clients. Counting the ticks
  // proves that nothing else was picked along with it.
  int Picked = 0;
  for (int I = 0; I < Clients->childCount(); ++I)
    if (Clients->child(I)->checkState(0) == Qt::Checked) {
      ++Picked;
      EXPECT_EQ(Clients->child(I)->text(0).toUpper(), "CITY");
    }
  EXPECT_EQ(Picked, 1);
}

// The tree item of a table, or of one of its fields (case ignored).
QTreeWidgetItem* TreeItem(QTreeWidget& Tree, const QString& Table, const QString& Field = {}) {
  for (int I = 0; I < Tree.topLevelItemCount(); ++I) {
    QTreeWidgetItem* T = Tree.topLevelItem(I);
    if (T->text(0).compare(Table, Qt::CaseInsensitive) != 0) continue;
    // With no field asked for, the table's own item is the answer.
    if (Field.isEmpty()) return T;
    for (int F = 0; F < T->childCount(); ++F)
      if (T->child(F)->text(0).compare(Field, Qt::CaseInsensitive) == 0) return T->child(F);
  }
  // Callers use the result at once, so the names they pass must exist in the tree.
  return nullptr;
}

// Chooses the entry of a join's drop-down as a user does: the drop-down's own key moves to it.
void ChooseEntry(QComboBox& Box, const QString& Text) {
  // MatchFixedString ignores case, so the spelling of field names does not matter here.
  const int At = Box.findText(Text, Qt::MatchFixedString);
  ASSERT_GE(At, 0) << Text.toStdString();
  Box.setFocus();
  // Each key moves one entry: from entry 0 to entry 2 takes two Downs. The entries passed on the
  // way become current too, as they would for a user.
  while (Box.currentIndex() != At)
    QTest::keyClick(&Box, Box.currentIndex() < At ? Qt::Key_Down : Qt::Key_Up);
  QApplication::processEvents();
}

TEST_F(QueryWindows, BuilderJoinsASecondTableAndShowsTheJoinedRows) {
  // Both deliveries belong to person 1, with 3 and 2 meals, and Day has none. That difference is
  // what separates the inner join from the outer one below.
  Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Number_Meals) values (1, "
      "'2024-03-04', 1, 3)");
  Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Number_Meals) values (2, "
      "'2024-03-05', 1, 2)");
  Builder = std::make_unique<TFormActiveQuery>(Module());
  TFormActiveQuery& W = *Builder;
  W.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
  auto* Tree = Child<QTreeWidget>(W, "TreeTables");
  auto* Memo = Child<QPlainTextEdit>(W, "MemoSQL");
  auto* Joins = Child<QTableWidget>(W, "GridJoins");
  auto* Problem = Child<QLabel>(W, "LabelDesignProblem");
  EXPECT_FALSE(Child<QGroupBox>(W, "GroupBoxJoins")->isVisible()) << "one table joins nothing";
  // The order of ticking matters: Clients comes first and becomes the From table, and Deliveries
  // is the one joined to it.
  TreeItem(*Tree, "Clients", "Last_Name")->setCheckState(0, Qt::Checked);
  TreeItem(*Tree, "Deliveries", "Number_Meals")->setCheckState(0, Qt::Checked);

  // The second table comes joined on the person, as an inner join.
  ASSERT_TRUE(Child<QGroupBox>(W, "GroupBoxJoins")->isVisible());
  // The first table has no row of its own, so two tables give one join. The columns are the table,
  // the kind of join, the field of an earlier table and the table's own field.
  ASSERT_EQ(Joins->rowCount(), 1);
  EXPECT_EQ(Joins->item(0, 0)->text(), "Deliveries");
  auto* Kind = qobject_cast<QComboBox*>(Joins->cellWidget(0, 1));
  auto* Other = qobject_cast<QComboBox*>(Joins->cellWidget(0, 2));
  auto* Own = qobject_cast<QComboBox*>(Joins->cellWidget(0, 3));
  ASSERT_TRUE(Kind && Other && Own);
  EXPECT_EQ(Kind->currentText(), "Inner join");
  EXPECT_EQ(Other->currentText().toUpper(), "CLIENTS.PERSON_ID");
  EXPECT_EQ(Own->currentText().toUpper(), "DELIVERIES.PERSON_ID");
  EXPECT_FALSE(Problem->isVisible());
  // The closing $ makes the join the end of the statement, so an added clause would fail the
  // match.
  EXPECT_TRUE(Memo->toPlainText().contains(
      QRegularExpression("\\nFrom Clients\\n  join Deliveries on Clients.PERSON_ID = "
                         "Deliveries.Person_ID$",
                         QRegularExpression::CaseInsensitiveOption)))
      << Memo->toPlainText().toStdString();
  auto* Execute = Child<QPushButton>(W, "ButtonExecute");
  ASSERT_TRUE(Execute->isEnabled());
  QTest::mouseClick(Execute, Qt::LeftButton);
  // Joins the first two columns with a bar and sorts the lines, since the statement sets no order.
  // An empty meal count leaves nothing after the bar, as in "Day|".
  const auto Shown = [&] {
    QStringList Lines;
    QAbstractItemModel* M = Child<QTableView>(W, "DBGridResults")->model();
    for (int R = 0; R < M->rowCount(); ++R)
      Lines << M->index(R, 0).data().toString() + "|" + M->index(R, 1).data().toString();
    Lines.sort();
    return Lines;
  };
  EXPECT_EQ(Shown(), (QStringList{"Lee|2", "Lee|3"})) << "Day has no deliveries";

  // A left outer join keeps the client without deliveries.
  Child<QTabWidget>(W, "PageControl1")->setCurrentIndex(0);
  // The drop-down is taken from the grid again each time, so the test does not rely on the builder
  // keeping the same widget after a change.
  ChooseEntry(*qobject_cast<QComboBox*>(Joins->cellWidget(0, 1)), "Left outer join");
  EXPECT_TRUE(Memo->toPlainText().contains(
      "left outer join Deliveries on Clients.PERSON_ID = Deliveries.Person_ID",
      Qt::CaseInsensitive))
      << Memo->toPlainText().toStdString();
  QTest::mouseClick(Execute, Qt::LeftButton);
  EXPECT_EQ(Shown(), (QStringList{"Day|", "Lee|2", "Lee|3"}));

  // A pair of fields holding different kinds of value is refused with both names; the join stays.
  Child<QTabWidget>(W, "PageControl1")->setCurrentIndex(0);
  // The statement with the left outer join; both the refused pair and the table ticked and
  // unticked later have to lead back to exactly this text.
  const QString Before = Memo->toPlainText();
  Prompt.Expect(pkWarning,
                "Clients.PERSON_ID holds numbers and Deliveries.Client_ID holds text: a join "
                "needs two fields that hold the same kind of value. Choose another pair of "
                "fields.");
  ChooseEntry(*qobject_cast<QComboBox*>(Joins->cellWidget(0, 3)), "Deliveries.Client_ID");
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
  EXPECT_EQ(Memo->toPlainText(), Before);
  // The drop-down must also return to the former field, or it would disagree with the statement.
  EXPECT_EQ(qobject_cast<QComboBox*>(Joins->cellWidget(0, 3))->currentText().toUpper(),
            "DELIVERIES.PERSON_ID");

  // A table that shares no field with those picked is not joined: no statement, and the
  // builder says which table and what to do.
  std::string Lonely;
  // Finds a suitable table at run time instead of naming one. Each is tried on a copy of the
  // design, so the window's own stays as it is. Adding Clients or Deliveries again keeps the count
  // at 2, so requiring 3 leaves out the tables already picked; no join offers means nothing to
  // join on.
  for (const TTableMetadata& M : LoadMetadata(Module())) {
    TQueryDesign Trial = W.Design();
    Trial.SetTable(M.Name, true);
    if (Trial.Tables.size() == 3 && JoinOffers(Trial, M.Name, LoadMetadata(Module())).empty()) {
      Lonely = M.Name;
      break;
    }
  }
  ASSERT_FALSE(Lonely.empty());
  TreeItem(*Tree, QString::fromStdString(Lonely))->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(Memo->toPlainText().isEmpty()) << Memo->toPlainText().toStdString();
  EXPECT_FALSE(Execute->isEnabled());
  ASSERT_TRUE(Problem->isVisible());
  EXPECT_EQ(Problem->text().toStdString(),
            Lonely +
                " is not joined to the tables before it: choose the pair of fields that "
                "joins it under \"Joins\", or untick " +
                Lonely + ".");
  // Removing the table has to bring back the statement with its join, not merely an empty design.
  TreeItem(*Tree, QString::fromStdString(Lonely))->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(Memo->toPlainText(), Before);
  EXPECT_FALSE(Problem->isVisible());

  // A join typed by hand comes back into the joins when the text is left.
  W.ActionNewQueryExecute();
  Memo->setFocus();
  // Typed with the Deliveries field first, the reverse of what the builder writes. The pair must
  // still be sorted out so that the Deliveries field lands in the table's own column.
  QTest::keyClicks(Memo,
                   "select Last_Name from Clients left outer join Deliveries on "
                   "Deliveries.Person_ID = Clients.Person_ID");
  Tree->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(Joins->rowCount(), 1);
  EXPECT_EQ(qobject_cast<QComboBox*>(Joins->cellWidget(0, 1))->currentText(), "Left outer join");
  EXPECT_EQ(qobject_cast<QComboBox*>(Joins->cellWidget(0, 3))->currentText().toUpper(),
            "DELIVERIES.PERSON_ID");
}

TEST_F(QueryWindows, BuilderRefusesChangesUnderReadOnlyRights) {
  // Replaces the sign-in made by SetUp, and comes before the window is built so that the builder
  // works under the new rights.
  SignIn("R");
  Builder = std::make_unique<TFormActiveQuery>(Module());
  Builder->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Builder.get()));
  auto* Memo = Child<QPlainTextEdit>(*Builder, "MemoSQL");
  Memo->setFocus();
  QTest::keyClicks(Memo, "delete from Clients");
  // Only the refusal is expected, with no question about irreversible changes before it. The count
  // afterwards shows that both clients are still there.
  Prompt.Expect(pkError, RightsRefusedText);
  QTest::mouseClick(Child<QPushButton>(*Builder, "ButtonExecute"), Qt::LeftButton);
  EXPECT_EQ(Rows("select count(*) from Clients"), std::vector<std::string>{"2"});
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

TEST_F(QueryWindows, BuilderLoadsAndSavesQueryFiles) {
  TScriptedFileDialogs Files;
  Builder = std::make_unique<TFormActiveQuery>(Module());
  Builder->SetFileDialogs(&Files);
  Builder->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Builder.get()));
  auto* Memo = Child<QPlainTextEdit>(*Builder, "MemoSQL");
  const std::string Saved = TempDirectory + "/saved.sql";
  Memo->setPlainText("select City\nfrom Clients");
  // Each file dialog uses up an answer, so the same path is given once for saving and once for
  // loading.
  Files.Answer(Saved);
  Builder->ActionSaveExecute();
  // Emptied so that the text checked below can only have come from the file.
  Memo->clear();
  Files.Answer(Saved);
  Builder->ActionLoadExecute();
  EXPECT_EQ(Memo->toPlainText(), "select City\nfrom Clients");
  // Loading reads the statement into the design as well, without the focus having to leave the
  // text.
  EXPECT_FALSE(Builder->Design().Empty());
  // A binary file is refused and leaves the text empty.
  const std::string Binary = TempDirectory + "/binary.sql";
  {
    // The inner block closes the file, and so writes it out, before the builder opens it.
    QFile Out(QString::fromStdString(Binary));
    ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
    // The length is given because the text contains a zero byte: six letters, the zero and one
    // control byte make 8. Without it the array would end at "select" and the file would be plain
    // text.
    Out.write(QByteArray("select\0\x01", 8));
  }
  Files.Answer(Binary);
  Prompt.Expect(pkError, QueryFileNotTextText);
  Builder->ActionLoadExecute();
  EXPECT_TRUE(Memo->toPlainText().isEmpty());
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

}  // namespace
}  // namespace bv

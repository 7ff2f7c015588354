/*
 * Drives the client window with triggered actions, key presses and mouse clicks, then checks the
 * outcome through SQL, the clients table or the widgets. The base fixture seeds two persons, and a
 * test opens the form through a helper that adds a staff account and signs it in. Prompts are
 * scripted: a test queues the expected questions and answers before the step that raises them. A
 * derived fixture adds a real notice window and logs notices and questions in one sequence, so
 * their order can be compared.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "app/data_module1.h"
#include "app/password_hash.h"
#include "app/ui/command_actions.h"
#include "app/ui/form_message.h"
#include "app/ui/qz_db_check_list_box.h"
#include "app/ui/web_view.h"
#include "clients/client_tab_button_rules.h"
#include "clients/person_deletion_rules.h"
#include "clients/service_application_rules.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/form_lookup_dialog.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class ClientTabButtonsWindow : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME) values (1, 'C1', "
        "'Maeve', 'Brien')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME) values (2, 'C2', "
        "'Ann', 'Abel')");
  }
  void TearDown() override {
    SetWebViewFactory({});
    TSqlAppTest::TearDown();
  }
  // Call it once per test, because the staff row has a fixed key. Rows the form should find on
  // opening, such as diets or the diet limit, are written before this call. Level becomes the
  // account's Access_Level: with "R" the deletion is refused, with "W" it goes ahead.
  std::unique_ptr<TFormClients> Window(const char* Level) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(
        "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level, Password) "
        "values (20, 'tess', 'Tess Tester', true, :Level, :Password)");
    Query.ParamByName("Level").SetAsString(Level);
    // The hash must be made from the same password that the sign-in port passes below, or the
    // outcome is not soAccepted.
    Query.ParamByName("Password").SetAsString(HashPassword("tess-secret", 10));
    Query.ExecSQL();
    auto Form = std::make_unique<TFormClients>(Module());
    // Set before the form is shown and activated, so that signing in needs no user at a dialog.
    Form->SetSignInPort([](TDataModule1& M, QWidget*) {
      return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
    });
    Form->show();
    Form->FormActivate();
    return Form;
  }
  // Returns the first field of the first row as text, which is why counts are compared with
  // strings such as "1". It takes over the shared QueryGeneric, replacing whatever SQL that held.
  std::string Value(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(SQL);
    Query.Open();
    // Copied out before Close, so the result does not depend on the query staying open.
    const std::string V = Query.Fields()[0]->AsString();
    Query.Close();
    return V;
  }
  // The form works on this same table, so a Locate here chooses the person that its buttons and
  // menu items act on.
  cairn::TCairnTable& Clients() { return Module().Table("TableClients"); }
};

TEST_F(ClientTabButtonsWindow, CtrlDelDeletesThePersonAndShowsTheNextOne) {
  auto Form = Window("W");
  ASSERT_FALSE(Form->EndedProgram());
  QAction* Delete = Form->Actions().Action("DeleteCurrentPerson1");
  ASSERT_NE(Delete, nullptr);
  EXPECT_EQ(Delete->shortcut(), QKeySequence("Ctrl+Del"));
  QMenu* Edit = Form->menuBar()->findChild<QMenu*>("Edit1");
  ASSERT_NE(Edit, nullptr);
  EXPECT_TRUE(Edit->actions().contains(Form->MenuItem("DeleteCurrentPerson1")));
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(1), {}));
  const int Shown = Clients().FieldByName("PERSON_ID")->AsInteger();
  // Queued in the order asked: first the person, then the deliveries.
  Prompt.Expect(pkWarning, DeletePersonQuestionText, paYes);
  Prompt.Expect(pkConfirmation, DeleteDeliveriesQuestionText, paYes);
  Delete->trigger();
  EXPECT_EQ(Value("select count(*) from Clients"), "1");
  // The cursor must have left the deleted person 1 for the remaining record.
  EXPECT_NE(Clients().FieldByName("PERSON_ID")->AsInteger(), Shown);
}

// The deletion's notice window stands on top while it works; a question asked meanwhile must not
// lie under it.
class DeletionNoticeWindow : public ClientTabButtonsWindow {
 protected:
  void SetUp() override {
    TDataModuleHooks Hooks;
    Hooks.ShowNotice = [this](const std::string& Text) {
      Notice.LabelMessage()->setText(QString::fromStdString(Text));
      Notice.LabelMessage()->show();
      Notice.show();
      Seen.push_back("show " + Text);
    };
    // Visibility is read before hide(), so the entry shows whether the notice was still up when
    // the deletion ended.
    Hooks.HideNotice = [this] {
      Seen.push_back(std::string("hide, ") + (Notice.isVisible() ? "shown" : "hidden") +
                     " until then");
      Notice.hide();
    };
    // The module is opened with the hooks before the base SetUp inserts its rows, so those rows
    // land in the module under test.
    OpenDataModule(Hooks);
    ClientTabButtonsWindow::SetUp();
  }
  TFormMessage Notice;
  std::vector<std::string> Seen;
};

TEST_F(DeletionNoticeWindow, IsHiddenWhileTheDeletionsQuestionsAreAsked) {
  auto Form = Window("W");
  Seen.clear();  // the start's notices
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(1), {}));
  // Runs as each question is asked, and marks it if the notice is visible at that moment.
  Prompt.SetOnAsk([this](const std::string& Asked) {
    Seen.push_back(Asked + (Notice.isVisible() ? " [under the notice]" : ""));
  });
  Prompt.Expect(pkWarning, DeletePersonQuestionText, paYes);
  Prompt.Expect(pkConfirmation, DeleteDeliveriesQuestionText, paNo);
  Form->DeleteCurrentPerson1Click();
  Prompt.SetOnAsk({});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // The notice goes up after the first question. The second carries no "[under the notice]" mark,
  // so the notice was hidden for it, and the last entry proves it was shown again afterwards.
  EXPECT_EQ(Seen, (std::vector<std::string>{
                      "warning: " + std::string(DeletePersonQuestionText),
                      "show " + std::string(DeletingIndividualText),
                      "confirmation: " + std::string(DeleteDeliveriesQuestionText),
                      "hide, shown until then",
                  }));
  // Answering No about the deliveries does not stop the deletion: two persons become one.
  EXPECT_EQ(Value("select count(*) from Clients"), "1");
}

TEST_F(ClientTabButtonsWindow, AReadOnlyUserIsRefusedByTheDeletionItself) {
  auto Form = Window("R");
  Prompt.Expect(pkError, RightsRefusedText);
  // Calling the handler directly bypasses the menu, so the refusal has to come from the deletion
  // itself.
  Form->DeleteCurrentPerson1Click();
  EXPECT_EQ(Value("select count(*) from Clients"), "2");
}

TEST_F(ClientTabButtonsWindow, TheClientServicesButtonsAddAndDeleteApplications) {
  auto Form = Window("W");
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(2), {}));
  auto* Add = Form->findChild<QPushButton*>("ButtonAddApplication");
  ASSERT_NE(Add, nullptr);
  QTest::mouseClick(Add, Qt::LeftButton);
  EXPECT_EQ(Value("select count(*) from ServiceApps where Person_ID = 2"), "1");
  Prompt.Expect(pkConfirmation, DeleteApplicationText, paOK);
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonDeleteApplication"), Qt::LeftButton);
  EXPECT_EQ(Value("select count(*) from ServiceApps"), "0");
  EXPECT_EQ(Value("select Event from History where Event like 'Service%'"),
            "Service Application deleted.");
}

TEST_F(ClientTabButtonsWindow, TheListsPopUpHidesHeadingsAndItsDeleteItemDoesNothing) {
  Run("insert into ServiceApps (App_ID, Person_ID) values (1, 1)");
  auto Form = Window("W");
  auto* Docs = Form->findChild<QTableView*>("wwDBGridDocUses");
  ASSERT_NE(Docs, nullptr);
  QMenu* Menu = Form->PopupMenu("PopupMenuApplications");
  ASSERT_NE(Menu, nullptr);
  auto* Headings = Menu->findChild<QAction*>("ShowColumnHeadings1");
  auto* Delete = Menu->findChild<QAction*>("DeleteApplication1");
  ASSERT_NE(Headings, nullptr);
  ASSERT_NE(Delete, nullptr);
  Delete->trigger();  // no question, nothing deleted
  EXPECT_EQ(Value("select count(*) from ServiceApps"), "1");
  Headings->trigger();
  EXPECT_TRUE(Docs->horizontalHeader()->isHidden());
  EXPECT_FALSE(Headings->isChecked());
  Headings->trigger();
  EXPECT_FALSE(Docs->horizontalHeader()->isHidden());
}

TEST_F(ClientTabButtonsWindow, AFourthDietModificationIsRefusedWithTheLimitOfThree) {
  // Diets 1 to 5 fill list rows 0 to 4.
  for (int Diet = 1; Diet <= 5; ++Diet)
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(Diet) +
        ", 'Diet " + std::to_string(Diet) + "', 'D" + std::to_string(Diet) + "')");
  Run("update Config set MAXDIETMOD = 3");
  auto Form = Window("W");
  Form->SetActivePage(5);
  auto* Diets = Form->findChild<TQzDbCheckListBox*>("QzDbCheckListBoxDietRestrictions");
  ASSERT_NE(Diets, nullptr);
  ASSERT_EQ(Diets->count(), 5);
  // The space bar ticks the current item, as a user does.
  const auto Tick = [Diets](int Row) {
    Diets->setCurrentRow(Row);
    QTest::keyClick(Diets, Qt::Key_Space);
    // Lets events queued by the key press run before the next tick.
    QCoreApplication::processEvents();
  };
  for (int I = 0; I < 3; ++I) Tick(I);
  Prompt.Expect(pkWarning, "No more than 3 modifications may be selected.");
  // Row 3 is the fourth tick, one above the MAXDIETMOD of 3.
  Tick(3);
  int Checked = 0;
  for (int I = 0; I < Diets->count(); ++I) Checked += Diets->Checked(I) ? 1 : 0;
  EXPECT_EQ(Checked, 3);
  // The refused item is the one left unticked; the three earlier ticks stay.
  EXPECT_FALSE(Diets->Checked(3));
  Clients().Cancel();
}

TEST_F(ClientTabButtonsWindow, ThePrintPathPrintsTheWindowOrReportsAFailedJob) {
  auto Form = Window("W");
  QTemporaryDir Folder;
  const QString File = Folder.filePath("window.pdf");
  struct TCase {
    bool Chosen;
    QString Output;  // "" : a printer that cannot start a job
    bool Failed;
  };
  // In turn: the printer choice is declined, so no file and no error; a job succeeds and writes
  // the file; a job fails because its folder does not exist, and the error is reported.
  const TCase Cases[] = {
      {false, File, false}, {true, File, false}, {true, "/no/such/dir/x.pdf", true}};
  for (const TCase& C : Cases) {
    // Without this, the file from the second case would still exist in the third, which expects
    // none.
    QFile::remove(File);
    Form->ChoosePrinter = [&](QPrinter& Printer) {
      Printer.setOutputFormat(QPrinter::PdfFormat);
      Printer.setOutputFileName(C.Output);
      return C.Chosen;
    };
    if (C.Failed) Prompt.Expect(pkError, PrintFailedText);
    Form->findChild<QAction*>("Screen1")->trigger();
    EXPECT_EQ(QFile::exists(File), C.Chosen && !C.Failed);
  }
}

TEST_F(ClientTabButtonsWindow, TheZipEllipsisPicksAnEntryAndAsksAboutTheCounty) {
  Run("insert into Zips (ZIP, CITY, ST, COUNTY) values ('12345', 'Springfield', 'IL', 'Sangamon')");
  // There is no where clause, so the old values apply whichever client is current. LATITUDE starts
  // non-null so that its clearing can be seen.
  Run("update Clients set ZIP = '99999', COUNTY = 'Lake', LATITUDE = 1");
  auto Form = Window("W");
  Clients().Refresh();
  // Must be set before the lookup opens, since it operates the dialog from inside that call. The
  // reference cast throws if another kind of dialog appears.
  Form->OnDialogShown = [](QDialog& Dialog) {
    auto& Lookup = dynamic_cast<TFormLookupDialog&>(Dialog);
    EXPECT_EQ(Lookup.windowTitle(), "ZIP Lookup");
    // Typing the prefix "123" is enough to reach entry 12345.
    QTest::keyClicks(Lookup.SearchText(), "123");
    QTest::mouseClick(Lookup.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  Prompt.Expect(pkConfirmation,
                "The client is now in a different county. Change the county from Lake to Sangamon?",
                paYes);
  Form->ZipLookupCloseUp();
  EXPECT_EQ(Clients().FieldByName("ZIP")->AsString(), "12345");
  EXPECT_EQ(Clients().FieldByName("CITY")->AsString(), "Springfield");
  EXPECT_EQ(Clients().FieldByName("COUNTY")->AsString(), "Sangamon");
  EXPECT_TRUE(Clients().FieldByName("LATITUDE")->IsNull());
  // Drops the edit that the lookup left on the record; the checks above read it from the table's
  // current fields.
  Clients().Cancel();
}

}  // namespace
}  // namespace bv

// Two workstations' programs through one database server, set up exactly as the README says,
// each driven with keys and clicks: a day prepared and saved on one while the other edits a
// client, posts it and leaves; a save that fails and is saved again; and each workstation seeing
// what the other saved.

#include "tests/clients/ui/workstations/two_workstations.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <iostream>
#include <string>
#include <vector>

#include "app/ui/command_actions.h"
#include "app/ui/web_view.h"
#include "app/ui/window_catalogue.h"
#include "app/workstation_settings.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_client_browse.h"
#include "clients/ui/form_clients.h"
#include "deliveries/crediting_rules.h"
#include "deliveries/save_deliveries_rules.h"
#include "deliveries/ui/deliveries_windows.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"
#include "tests/engine/support/server_process.h"
#include "tests/support/child_process.h"

namespace bv {
namespace {

using cairn::server::testing::TestAdminPassword;
using cairn::server::testing::TestEncryptionPassword;
using cairn::server::testing::TServerProcess;
using Rows = std::vector<std::string>;
using namespace testing;

// The fixture's Monday, 12/14/2026: the day prepared.
constexpr const char* PreparedDay = "cast('2026-12-14' as date)";

// One workstation's main window as staff use it.
class TWorkstationWindow {
 public:
  // The sign-in port is set before the form is shown and activated. Both users of this class
  // compare the module's cUserName with the expected user right after construction, so signing in
  // has to be finished by the time the constructor returns.
  TWorkstationWindow(TDataModule1& Module, const char* User) {
    Form = std::make_unique<TFormClients>(Module);
    Form->SetSignInPort([User](TDataModule1& M, QWidget*) {
      return SignInUser(M, User, WorkstationPassword).Outcome == soAccepted;
    });
    Form->show();
    Form->FormActivate();
  }
  template <class T>
  T* Find(const char* Name) const {
    // A missing widget throws instead of returning null, so the callers use the result directly.
    // In the child process the command loop catches this and sends the text back as an "error"
    // answer.
    T* Found = Form->findChild<T*>(Name);
    if (Found == nullptr) throw std::runtime_error(std::string("no widget ") + Name);
    return Found;
  }
  // Types the last name into the search box of the name index.
  void Search(const std::string& LastName) {
    // The index is chosen before typing, because the letters are looked up in whichever index is
    // current. Ctrl+A then makes the first key replace what an earlier search left in the box.
    auto* Index = Find<QComboBox>("wwKeyCombo1");
    Index->setCurrentIndex(Index->findText("LAST_FIRST"));
    auto* Box = Find<QLineEdit>("wwIncrementalSearch1");
    QTest::mouseClick(Box, Qt::LeftButton);
    QTest::keyClick(Box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Box, QString::fromStdString(LastName));
  }
  // Clicks into the edit and types over its text.
  void Type(const char* Edit, const std::string& Text) {
    // The text is typed but not posted: the edit stays pending until NavigatorPost is clicked or
    // something else saves it. An edit that exists but is hidden counts as a failure, since staff
    // could not type into it.
    auto* Box = Find<QLineEdit>(Edit);
    if (!Box->isVisible()) throw std::runtime_error(std::string(Edit) + " is not shown");
    QTest::mouseClick(Box, Qt::LeftButton);
    QTest::keyClick(Box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Box, QString::fromStdString(Text));
  }
  void Click(const char* Button) {
    QTest::mouseClick(Find<QAbstractButton>(Button), Qt::LeftButton);
  }
  std::string Shown(const char* Edit) const { return Find<QLineEdit>(Edit)->text().toStdString(); }

  std::unique_ptr<TFormClients> Form;
};

// Workstation B: this program run again by the fixture below, reading its commands.
class SecondWorkstation : public TAppTest {};

// The child's whole life: open the program on the settings file, sign in, send one answer nobody
// asked for, then one answer for each command line. It ends on "quit", on a failed start, or when
// its standard input closes. In an ordinary run the variable is not set and the test is skipped.
TEST_F(SecondWorkstation, FollowsCommands) {
  const char* SettingsFile = std::getenv(SecondWorkstationVariable);
  if (SettingsFile == nullptr) GTEST_SKIP() << "run by the two-workstation tests";
  SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
  Settings = std::make_unique<TWorkstationSettings>(SettingsFile);
  // Sends the prompts gathered since the last answer and clears them, so each answer carries just
  // those of its own command. The flush of std::endl matters: output to a pipe is buffered, and
  // the first workstation would otherwise wait for a line still held here.
  const auto Answer = [this](bool Ok, const std::string& Text) {
    std::vector<std::string> Fields{Ok ? "ok" : "error", Text};
    for (const std::string& Asked : Prompt.Asked()) Fields.push_back(Asked);
    Prompt.Clear();
    std::cout << AnswerMark << JoinAnswerFields(Fields) << std::endl;
  };
  std::unique_ptr<TWorkstationWindow> Window;
  try {
    TDataModule1& Module = OpenDataModule();
    if (!Module.lGoOn) throw std::runtime_error("the program did not start");
    Window = std::make_unique<TWorkstationWindow>(Module, WorkstationBUser);
    // Signing in as somebody else is reported as an error, with the name found as its text.
    Answer(Module.cUserName == WorkstationBUser, Module.cUserName);
  } catch (const std::exception& E) {
    Answer(false, E.what());
    return;
  }
  std::string Line;
  while (std::getline(std::cin, Line)) {
    const std::vector<std::string> Words = SplitAnswerFields(Line);
    const std::string& Command = Words[0];
    // A word left out reads as empty text, so a short command line never indexes past the end.
    const auto Word = [&](size_t I) { return I < Words.size() ? Words[I] : std::string(); };
    try {
      std::string Text;
      if (Command == "search") {
        Window->Search(Word(1));
      } else if (Command == "type") {
        Window->Type(Word(1).c_str(), Word(2));
      } else if (Command == "click") {
        Window->Click(Word(1).c_str());
      } else if (Command == "shown") {
        Text = Window->Shown(Word(1).c_str());
      } else if (Command == "sql") {
        cairn::TCairnQuery& Query = FDataModule->Query("QueryGeneric");
        Query.Close();
        Query.SetSQLText(Word(1));
        Query.ExecSQL();
      } else if (Command == "quit") {
        // The window goes before the data module it was built on. The answer comes last, so "ok"
        // tells the first workstation that closing is complete, and prompts raised on the way out
        // are included.
        Window->Form->close();
        Window.reset();
        CloseDataModule();
        Answer(true, "");
        return;
      } else {
        throw std::runtime_error("unknown command " + Command);
      }
      Answer(true, Text);
    } catch (const std::exception& E) {
      // A failed command does not end the loop; the next line is read as usual.
      Answer(false, E.what());
    }
  }
  // The first workstation's test ended without a word: this one ends too.
  Window.reset();
}

// Holds the server, workstation B's process and workstation A's window for one test. SetUp seeds
// the data, starts the server over it, writes both settings files, starts B and then opens A. Both
// workstations reach the same data directory through the server, so each test can change something
// on one and look at it from the other.
class TwoWorkstations : public TSqlAppTest {
 protected:
  void SetUp() override {
    SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
    Seed();
    // The module is closed between seeding and starting the server that publishes the same
    // directory. OpenDataModule opens it again further down, after Settings has been pointed at
    // the server.
    CloseDataModule();
    StartServerAsTheReadmeSays();
    // An ASSERT inside a helper returns only from that helper, so SetUp has to check for itself
    // and stop.
    if (HasFatalFailure()) return;
    const std::string Base = Root.path().toStdString();
    const std::string SettingsA = Base + "/config/Brondevalle4.ini";
    const std::string SettingsB = Base + "/workstation-b/Brondevalle4.ini";
    QDir().mkpath(QString::fromStdString(Base + "/workstation-b"));
    WriteReadmeSettings(SettingsA, Server.MainPort(), TestEncryptionPassword);
    WriteReadmeSettings(SettingsB, Server.MainPort(), TestEncryptionPassword);
    Settings = std::make_unique<TWorkstationSettings>(SettingsA);
    const TSecondWorkstation::TAnswer Started = B.Start(SettingsB);
    ASSERT_TRUE(Started.Ok) << Started.Text;
    EXPECT_EQ(Started.Prompts, Rows{}) << "the second workstation starts without a word";
    RegisterDeliveriesWindows();
    TDataModule1& Module = OpenDataModule();
    ASSERT_TRUE(Module.lGoOn) << StartupError;
    A = std::make_unique<TWorkstationWindow>(Module, WorkstationAUser);
    ASSERT_EQ(Module.cUserName, WorkstationAUser);
  }
  void TearDown() override {
    // Windows go first, then the main window, then the data module they use. GoogleTest calls
    // TearDown after a failed SetUp too, so A may still be null and B not started. A test that has
    // already called B.Quit leaves Running false, and B is not asked again. The server is a member
    // and is destroyed only after this method.
    TWindowCatalogue::Instance().CloseModuleWindows();
    A.reset();
    if (B.Running()) {
      EXPECT_EQ(B.Quit(), 0) << "the second workstation's own checks";
    }
    CloseDataModule();
    SetWebViewFactory({});
    TSqlAppTest::TearDown();
  }

  // The agency as a day's run needs it, made on the data directory before the server starts:
  // the two staff members, a service, a route and two Monday clients.
  void Seed() {
    AddStaff(31, WorkstationAUser, WorkstationAName, "W", WorkstationPassword);
    AddStaff(32, WorkstationBUser, WorkstationBName, "W", WorkstationPassword);
    Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) "
        "values (1, 1, 'Home Meals', 'D', true)");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    Run("update Config set ADVANCE_PREP_DAYS = 0");
    // Obi becomes person 1 at stop 1 with "Flat 1", Zimmer person 2 at stop 2 with "Unit 9". The
    // tests rely on there being just these two: from Obi the navigator's next has to reach Zimmer,
    // and a saved day has two rows.
    int Stop = 0;
    for (const auto& [Person, First, Last, Address2] :
         {std::tuple{1, "Maeve", "Obi", "Flat 1"}, std::tuple{2, "Walt", "Zimmer", "Unit 9"}})
      Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, ADDRESS2, "
          "CITY, STATE, ZIP, SVCS_USED, DELIVERY_TYPE, STATUS, START_DTE, MONDAY, DEF_RTE, "
          "DEF_STOP, ONGOING_FREQUENCY) values (" +
          std::to_string(Person) + ", 'C-" + std::to_string(Person) + "', '" + First + "', '" +
          Last + "', '1 Main St', '" + Address2 +
          "', 'Mill Town', 'NY', '10001', 1, 'O', 'A', cast('2026-12-01' as date), true, 'R1', " +
          std::to_string(++Stop) + ", 'A')");
  }
  // "scripts/run-server.sh --data DIR" and the README's "cairn_server admin add-user" with its
  // default rights.
  void StartServerAsTheReadmeSays() {
    // Port 0 lets the system pick free ports, which MainPort and AdminPort then give. One
    // directory is published under two database names, and the add-user command below names both.
    Server.Start({"--config", Root.path().toStdString() + "/srv/dazoro.scf", "--address",
                  "127.0.0.1", "--admin-address", "127.0.0.1", "--port", "0", "--admin-port", "0",
                  "--database", "Brondevalle=" + DataDirectory, "--database",
                  "Brondevalle4=" + DataDirectory});
    ASSERT_TRUE(Server.Started()) << Server.Output();
    const TChildResult Added = RunChild(
        {CAIRN_SERVER_PROGRAM, "admin", "--port", std::to_string(Server.AdminPort()), "add-user",
         ServerUser, "--database", "Brondevalle", "--database", "Brondevalle4"},
        {{"CAIRN_ADMIN_PASSWORD", TestAdminPassword},
         {"CAIRN_ENCRYPTION_PASSWORD", TestEncryptionPassword},
         {"CAIRN_USER_PASSWORD", ServerUserPassword}});
    ASSERT_EQ(Added.ExitCode, 0) << Added.Errors;
  }
  // A command of workstation B that must succeed; its prompts.
  Rows OnB(const std::vector<std::string>& Words) {
    // EXPECT is used because GoogleTest's ASSERT macros need a function returning void. A failed
    // command is therefore recorded and the test goes on with whatever prompts came back.
    const TSecondWorkstation::TAnswer Answer = B.Send(Words);
    EXPECT_TRUE(Answer.Ok) << Words[0] << ": " << Answer.Text;
    return Answer.Prompts;
  }
  std::string ShownOnB(const char* Edit) {
    const TSecondWorkstation::TAnswer Answer = B.Send({"shown", Edit});
    EXPECT_TRUE(Answer.Ok) << Answer.Text;
    return Answer.Text;
  }
  // Ctrl+D on workstation A's main window: the daily preparation window.
  TFormPrepareDeliveries* PrepareWindow() {
    // A window's shortcut works only while that window is active, hence the wait before the key is
    // sent. The focus is put on a plain edit so that Ctrl+D arrives the way it does for somebody
    // working on a client.
    A->Form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(A->Form.get()));
    QWidget* Name = A->Find<QWidget>("DBEditFirstName");
    Name->setFocus();
    QTest::keyClick(Name, Qt::Key_D, Qt::ControlModifier);
    for (QWidget* Window : QApplication::topLevelWidgets())
      if (auto* Form = qobject_cast<TFormPrepareDeliveries*>(Window); Form && Form->isVisible())
        return Form;
    ADD_FAILURE() << "Ctrl+D opened no preparation window";
    // Callers have to check for null: the failure is recorded here, but the test itself is not
    // stopped.
    return nullptr;
  }
  static std::string Pane(TFormPrepareDeliveries& Form) {
    return Form.findChild<QLabel*>("RzStatusPaneTransaction")->text().toStdString();
  }
  // The day's saved deliveries: "person|number".
  Rows SavedDay() {
    // Column joins the fields of a row with "|", so person 1 with number 4 reads "1|4". The order
    // by person gives the comparisons a fixed sequence.
    return Column(std::string("select Person_ID, Deliv_ID from Deliveries where Deliv_Dt = ") +
                  PreparedDay + " order by Person_ID");
  }
  Rows SavedHistory() { return Column("select Event from History where Event like 'Saved %'"); }

  TServerProcess Server;
  TSecondWorkstation B;
  std::unique_ptr<TWorkstationWindow> A;
};

// Saves the same day three times from A while B is in three different states: holding an unposted
// edit, having posted it, and gone. The stages build on each other, so their order matters. Each
// save has to succeed with nothing but the maps key warning, and B's address change has to survive
// them all.
TEST_F(TwoWorkstations, ADayIsSavedWhileTheOtherEditsAClientAfterItPostedAndAfterItLeft) {
  // Asked lists a prompt as kind and text in one string, whereas Expect takes the two separately;
  // this is the joined form.
  const std::string NoKey = "warning: " + std::string(NoMapsKeyText);
  const struct {
    const char* Stage;
    std::function<void()> OnB;
  } Stages[] = {
      {"while B edits a client",
       [&] {
         // The edit is deliberately left unposted, so B is still in the middle of it when A saves.
         OnB({"search", "Obi"});
         OnB({"type", "DBEditAddress2", "Flat 2"});
       }},
      {"after B posted",
       [&] {
         EXPECT_EQ(OnB({"click", "NavigatorPost"}), Rows{});
       }},
      {"after B left", [&] { EXPECT_EQ(B.Quit(), 0); }},
  };
  int Saves = 0;
  for (const auto& Stage : Stages) {
    SCOPED_TRACE(Stage.Stage);
    Stage.OnB();
    TFormPrepareDeliveries* Form = PrepareWindow();
    ASSERT_NE(Form, nullptr);
    EXPECT_EQ(Prompt.Asked(), Rows{}) << "the window opens with the README's rights";
    // The expected prompt has to be queued before the click that raises it.
    Prompt.Expect(pkWarning, NoMapsKeyText);
    QTest::mouseClick(Form->findChild<QAbstractButton*>("ButtonPrepareAndSave"), Qt::LeftButton);
    ++Saves;
    EXPECT_EQ(Prompt.Asked(), Rows{NoKey});
    Prompt.Clear();
    EXPECT_EQ(Pane(*Form), "OK");
    // Each save replaces the day's rows with numbers of its own from the counter.
    const Rows Saved = SavedDay();
    ASSERT_EQ(Saved.size(), 2u);
    // The first save gives numbers 1 and 2 and leaves the counter at 4, the second gives 4 and 5
    // and leaves 7, the third 7 and 8 and leaves 10. The counter moves by three for each save of
    // two rows.
    EXPECT_EQ(Saved[0], "1|" + std::to_string(3 * Saves - 2));
    EXPECT_EQ(Saved[1], "2|" + std::to_string(3 * Saves - 1));
    EXPECT_EQ(Column("select DELIV_ID from IDNOS"), Rows{std::to_string(3 * Saves + 1)});
    // Deliveries are replaced by each save, but the history gains one line every time.
    EXPECT_EQ(SavedHistory().size(), size_t(Saves));
    EXPECT_FALSE(Form->Action("ActionSaveData")->isEnabled()) << "saved";
  }
  EXPECT_EQ(Column("select ADDRESS2 from Clients where PERSON_ID = 1"), Rows{"Flat 2"})
      << "what B typed while A saved is kept";
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// Goes through five ways in which A comes to show what B has posted, with no prompt on either
// side. Then the direction is turned: A edits the row B changed, posts it, and B reads it back.
TEST_F(TwoWorkstations, WhatOneSavedShowsOnTheOtherAfterAMoveARefreshAndInTheBrowseWindow) {
  A->Search("Obi");
  ASSERT_EQ(A->Shown("DBEditAddress2"), "Flat 1");
  // Finds the column by its heading and the row by "Obi" in column 3. When the window or the cell
  // is missing it returns a sentence, which cannot equal a saved value, so the comparison fails
  // and shows the reason.
  const auto BrowseCell = [&](const char* Title) {
    TFormClientBrowse* Browse = A->Form->FormClientBrowse();
    if (Browse == nullptr) return std::string("no browse window");
    QAbstractItemModel* Model = Browse->Grid()->model();
    for (int Column = 0; Column < Model->columnCount(); ++Column)
      if (Model->headerData(Column, Qt::Horizontal).toString() == Title)
        for (int Row = 0; Row < Model->rowCount(); ++Row)
          if (Model->index(Row, 3).data().toString() == "Obi")
            return Model->index(Row, Column).data().toString().toStdString();
    return std::string("no such cell");
  };
  // OnA is the step that should bring the new value in, and ShownOnA reads it afterwards. The
  // third case changes Zimmer, the client A moves to, and the last changes ADDRESS1, which the
  // Browse window lists under "Address".
  const struct {
    const char* Way;
    const char* Client;  // the last name B moves to
    const char* Edit;    // the edit B types into
    std::function<void()> OnA;
    std::function<std::string()> ShownOnA;
  } Cases[] = {
      {"moving to another client and back", "Obi", "DBEditAddress2",
       [&] {
         A->Search("Zimmer");
         A->Search("Obi");
       },
       [&] { return A->Shown("DBEditAddress2"); }},
      {"the navigator's next and prior", "Obi", "DBEditAddress2",
       [&] {
         A->Click("NavigatorNext");
         A->Click("NavigatorPrior");
       },
       [&] { return A->Shown("DBEditAddress2"); }},
      {"the navigator's next, to the client changed", "Zimmer", "DBEditAddress2",
       [&] { A->Click("NavigatorNext"); }, [&] { return A->Shown("DBEditAddress2"); }},
      {"File > Refresh Lists", "Obi", "DBEditAddress2",
       [&] { A->Form->Actions().Action("RefreshView1")->trigger(); },
       [&] { return A->Shown("DBEditAddress2"); }},
      {"the Browse window", "Obi", "DBEditAddress1", [&] { A->Click("ButtonBrowse"); },
       [&] { return BrowseCell("Address"); }},
  };
  // Counted up before use, so the cases save "Flat 2" to "Flat 6". With a new value each time, one
  // left over from an earlier case cannot pass for the current one.
  int Change = 1;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Way);
    const std::string Saved = "Flat " + std::to_string(++Change);
    // A moves to Obi before B changes anything; only then does the step under test have an older
    // row to replace.
    A->Search("Obi");
    OnB({"search", Case.Client});
    EXPECT_EQ(OnB({"type", Case.Edit, Saved}), Rows{});
    EXPECT_EQ(OnB({"click", "NavigatorPost"}), Rows{});
    Case.OnA();
    EXPECT_EQ(Case.ShownOnA(), Saved);
    EXPECT_EQ(Prompt.Asked(), Rows{});
  }
  if (TFormClientBrowse* Browse = A->Form->FormClientBrowse()) Browse->close();

  // Editing the row shown goes on from what B saved, every key kept; B sees A's post.
  A->Search("Obi");
  A->Type("DBEditAddress2", "Flat 9");
  EXPECT_EQ(A->Shown("DBEditAddress2"), "Flat 9");
  A->Click("NavigatorPost");
  EXPECT_EQ(Prompt.Asked(), Rows{}) << "no \"modified since it was last retrieved\"";
  // ADDRESS1 still holds "Flat 6" from the Browse case, so A's post has changed its own field
  // without putting back an older value in the other.
  EXPECT_EQ(Column("select ADDRESS2, ADDRESS1 from Clients where PERSON_ID = 1"),
            Rows{"Flat 9|Flat 6"});
  // B moves away and back so that its edit shows the row as read again, not as it was when B last
  // left it.
  OnB({"search", "Zimmer"});
  OnB({"search", "Obi"});
  EXPECT_EQ(ShownOnB("DBEditAddress2"), "Flat 9");
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// Here A does not move after B's post, unlike in the test above, so its first key meets a row that
// has changed underneath. One warning is expected, and the key has to land in the refreshed row.
TEST_F(TwoWorkstations, TypingIntoARowTheOtherChangedMeanwhileRefreshesItAndKeepsTheKeys) {
  A->Search("Obi");
  ASSERT_EQ(A->Shown("DBEditAddress2"), "Flat 1");
  OnB({"search", "Obi"});
  OnB({"type", "DBEditAddress2", "Flat 2"});
  OnB({"click", "NavigatorPost"});
  // A has not moved: its screen still shows the old row when the user types at its end.
  auto* Box = A->Find<QLineEdit>("DBEditAddress2");
  // The Type helper is not used because its Ctrl+A would replace the whole text. With the cursor
  // at the end, the result shows both the row and the key: "Flat 1b" would mean the old row was
  // kept, "Flat 2" that the key was lost.
  QTest::mouseClick(Box, Qt::LeftButton);
  QTest::keyClick(Box, Qt::Key_End);
  Prompt.Expect(pkWarning,
                "The record you are trying to edit has been modified since it was last "
                "retrieved, the record will now be refreshed");
  QTest::keyClicks(Box, "b");
  EXPECT_EQ(A->Shown("DBEditAddress2"), "Flat 2b") << "B's row, with the key typed";
  A->Click("NavigatorPost");
  EXPECT_EQ(Column("select ADDRESS2 from Clients where PERSON_ID = 1"), Rows{"Flat 2b"});
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// A prepares a day, B deletes the service its rows use, and the save is refused. The checks then
// cover every place a save writes to in these tests: deliveries, items, the number counter and the
// history. After B puts the service back, the same prepared rows are saved without preparing them
// again.
TEST_F(TwoWorkstations, ASaveRefusedKeepsNothingSaysWhatToDoAndIsSavedAgain) {
  TFormPrepareDeliveries* Form = PrepareWindow();
  ASSERT_NE(Form, nullptr);
  // This button only prepares; the rows stay unsaved in the window, which leaves B time to act
  // before the save.
  QTest::mouseClick(Form->findChild<QAbstractButton*>("ButtonPrepare"), Qt::LeftButton);
  ASSERT_TRUE(Form->Action("ActionSaveData")->isEnabled());
  // Meanwhile the other workstation takes away the service the prepared rows deliver.
  OnB({"sql", "delete from SERVICES where SERVICE_ID = 1"});
  // Two warnings are expected from a single save: the one about the maps key, then the refusal,
  // whose text names service 1.
  Prompt.Expect(pkWarning, NoMapsKeyText);
  Prompt.Expect(pkWarning, std::string(SaveRolledBackText) + InvalidServiceText(1) + "\n\r" +
                               std::string(RolledBackCorrectText));
  Form->Action("ActionSaveData")->trigger();
  EXPECT_EQ(Pane(*Form), RolledBackPaneText);
  EXPECT_EQ(SavedDay(), Rows{});
  EXPECT_EQ(Column("select count(*) from Delivered_Items"), Rows{"0"});
  EXPECT_EQ(Column("select DELIV_ID from IDNOS"), Rows{""}) << "no number taken";
  EXPECT_EQ(SavedHistory(), Rows{});
  // A transaction left open could keep locks that stand in the way of the insert B makes next.
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  ASSERT_TRUE(Form->Action("ActionSaveData")->isEnabled()) << "the rows can be saved again";

  // The same row as in Seed, with the same SERVICE_ID, so the rows A still holds refer to an
  // existing service again.
  OnB({"sql",
       "insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) "
       "values (1, 1, 'Home Meals', 'D', true)"});
  Prompt.Expect(pkWarning, NoMapsKeyText);
  Form->Action("ActionSaveData")->trigger();
  EXPECT_EQ(Pane(*Form), "OK");
  // Numbering starts at 1 because the refused save used up no numbers. The extra parentheses are
  // needed: the macro would otherwise split its arguments at the comma inside the braces.
  EXPECT_EQ(SavedDay(), (Rows{"1|1", "2|2"}));
  // A single history line stands for the two attempts, since only the second was kept.
  EXPECT_EQ(SavedHistory(), Rows{"Saved 12/14/2026 All Delivery Types, 2 names."});
  EXPECT_FALSE(Form->Action("ActionSaveData")->isEnabled());
}

}  // namespace
}  // namespace bv

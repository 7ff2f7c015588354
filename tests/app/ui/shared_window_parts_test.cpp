/*
 * Tries out the helpers that windows have in common, each with a small real widget. A window
 * position goes through an ini file into a second window, command actions take their state from
 * the command table and the user's rights, and an edit passes its text to a table field. The last
 * two tests need no database: one swaps the factory behind NewWebView, and the other converts text
 * between the engine's code page and Qt.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "app/command_table.h"
#include "app/data_module1.h"
#include "app/helpers.h"
#include "app/ui/command_actions.h"
#include "app/ui/db_edit.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "app/ui/web_view.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class SharedWindowParts : public testing::TSqlAppTest {};

TEST_F(SharedWindowParts, AWindowPositionIsSavedAndRestored) {
  const std::string Ini = AppData + "/Brondevalle.ini";
  QWidget Window;
  Window.setGeometry(40, 50, 420, 310);
  Window.show();
  // The name and the ini file together identify the saved position, so SetFormPos below must be
  // given the same two.
  SaveFormPos(TPositionedWidget(Window), "ClientEdit", Ini);
  QWidget Other;
  Other.show();
  TPositionedWidget Restored(Other);
  SetFormPos(Restored, "ClientEdit", Ini);
  EXPECT_EQ(Other.width(), 420);
  EXPECT_EQ(Other.height(), 310);
  EXPECT_EQ(Restored.WindowState(), wsNormal);
  Restored.SetWindowState(wsMaximized);
  EXPECT_EQ(Restored.WindowState(), wsMaximized);
}

TEST_F(SharedWindowParts, CommandActionsFollowTheTableAndTheGate) {
  SignIn("R");
  TCommandTable Commands(Module());
  int Viewed = 0, Added = 0;
  Commands.Add({"ActionView", "&View", "Ctrl+W", rkRead, NeedsClient, [&] { ++Viewed; }});
  Commands.Add({"ActionAdd", "&Add", "", rkWrite, {}, [&] { ++Added; }});
  TCommandFacts Facts{.Client = true, .State = cairn::dsBrowse};
  QWidget Window;
  // Facts is captured by reference and read through this callback, so a later change to it shows
  // in the actions only after UpdateStates is called again.
  TCommandActions Actions(Commands, Prompt, [&] { return Facts; }, &Window);
  Actions.UpdateStates();
  QAction* View = Actions.Action("ActionView");
  ASSERT_NE(View, nullptr);
  EXPECT_EQ(View->text(), "&View");
  EXPECT_EQ(View->shortcut(), QKeySequence("Ctrl+W"));
  EXPECT_TRUE(View->isVisible());
  EXPECT_TRUE(View->isEnabled());
  // The letter R grants reading but not writing, so the add command is hidden, not merely greyed
  // out.
  EXPECT_FALSE(Actions.Action("ActionAdd")->isVisible());
  View->trigger();
  EXPECT_EQ(Viewed, 1);
  // A hidden action does nothing; the table refuses however it is reached.
  Actions.Action("ActionAdd")->trigger();
  EXPECT_THROW(Commands.Run("ActionAdd", Facts), ERightsRefused);
  EXPECT_EQ(Added, 0);
  Facts.Client = false;
  Actions.UpdateStates();
  // Missing rights hide an action, while an unmet need such as NeedsClient only disables it.
  EXPECT_FALSE(View->isEnabled());
}

TEST_F(SharedWindowParts, ADataAwareEditShowsAndWritesItsField) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS) values (1, 'C1', "
      "'M\xfcller', 'A')");
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Module().OpenTable(Clients, false);
  QWidget Window;
  auto* Edit = new TDBEdit(&Window);
  auto* Other = new QLineEdit(&Window);
  Edit->SetDataSource(&Module().DataSource("DataSourceClients"));
  Edit->SetDataField("LAST_NAME");
  Window.show();
  // The table holds the single byte FC for the u-umlaut; the edit has to show it as the Unicode
  // letter, written here as two UTF-8 bytes.
  EXPECT_EQ(Edit->text(), QString::fromUtf8("M\xc3\xbcller"));
  Edit->setFocus();
  Edit->selectAll();
  QTest::keyClicks(Edit, "O'Brien");
  // Typing alone puts the table into edit state; the test does not call Edit.
  EXPECT_EQ(Clients.State(), cairn::dsEdit);
  // Focus leaves the edit before the table is posted, as when a user moves on to another control.
  Other->setFocus();
  QTest::qWait(0);
  Edit->clearFocus();
  Clients.Post();
  EXPECT_EQ(Clients.FieldByName("LAST_NAME")->AsString(), "O'Brien");
  Edit->SetReadOnly(true);
  EXPECT_TRUE(Edit->isReadOnly());
}

TEST(WebView, TheRecordingViewKeepsEveryAddress) {
  // The factory is shared by later calls of NewWebView, so it is emptied again at the end of the
  // test. The cast below is valid only because this factory made the view.
  SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
  QWidget Window;
  std::unique_ptr<TWebView> View = NewWebView(&Window);
  View->Navigate("https://maps.example/?q=1+Main");
  View->Navigate("https://maps.example/?q=2+Main");
  EXPECT_EQ(static_cast<TRecordingWebView&>(*View).Addresses(),
            (std::vector<std::string>{"https://maps.example/?q=1+Main",
                                      "https://maps.example/?q=2+Main"}));
  EXPECT_EQ(View->Widget()->objectName(), "EdgeBrowser1");
  SetWebViewFactory({});
}

TEST(QtText, EngineTextRoundTripsThroughQt) {
  // Byte 80 is the euro sign in Windows-1252 but a control character in Latin-1, so a Latin-1
  // conversion would fail here even though it handles E9 correctly.
  const std::string Ansi = "Caf\xe9 \x80 5";
  EXPECT_EQ(ToQString(Ansi), QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac 5"));
  EXPECT_EQ(FromQString(ToQString(Ansi)), Ansi);
}

}  // namespace
}  // namespace bv

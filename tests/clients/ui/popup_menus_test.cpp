// The main window's pop-up menus: their items and commands under each rights letter, the keys
// they share with the window's commands, the application comment window and the notes and
// health prints.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "app/ui/command_actions.h"
#include "app/ui/db_rich_edit.h"
#include "clients/client_report_rules.h"
#include "clients/main_window_rules.h"
#include "clients/suspension_rules.h"
#include "clients/ui/form_app_comments.h"
#include "clients/ui/form_edit_note.h"
#include "clients/ui/frame_health.h"
#include "app/report_port.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/data_module2.h"
#include "deliveries/ui/deliveries_windows.h"
#include "deliveries/ui/form_delivery_report_choice.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/table.h"
#include "tests/clients/ui/main_window_test.h"

namespace bv {
namespace {

// An item of a menu or of its submenus, by name.
QAction* Item(const QMenu& Menu, const char* Name) {
  // The search goes depth first in menu order: an action's own name is tested before its submenu
  // is entered, so the first match wins and the action that carries a submenu can itself be found.
  for (QAction* Action : Menu.actions()) {
    if (Action->objectName() == Name) return Action;
    if (Action->menu())
      if (QAction* Found = Item(*Action->menu(), Name)) return Found;
  }
  return nullptr;
}

// Menu, Item and Command are looked up as identifiers, while Caption is compared letter for
// letter, with its & mnemonic. Shortcut is parsed by QKeySequence, so it has to be written in a
// form Qt reads, such as Ctrl+Alt+F.
struct TItemCase {
  const char* Menu;
  const char* Item;
  const char* Caption;
  const char* Command;  // nullptr: the item does nothing
  const char* Shortcut;
};

// Every item of the table; the rich-text items are the same in both of their menus.
const TItemCase ItemCases[] = {
    {"PopupMenuGeneral", "HouseholdMembers1", "Household &Members", "ActionEditHouseholdMembers", "Ctrl+M"},
    {"PopupMenuGeneral", "Households1", "&Households", "ActionEditHouseholds", "Ctrl+H"},
    {"PopupMenuGeneral", "EditNote1", "Edit Note", nullptr, ""},
    {"PopupMenuGeneral", "CreateAlert1", "Create Alert/&Follow-Up", "ActionCreateAlert", "Ctrl+Alt+F"},
    {"PopupMenuGeneral", "EditPreferences1", "Edit Preferences/Dislikes", nullptr, "Ctrl+P"},
    {"PopupMenuGeneral", "EditCuisine1", "Edit Cuisine", "ActionEditClientCuisine", "Ctrl+Alt+C"},
    {"PopupMenuGeneral", "ModifyItems1", "Modify Items", "ActionModifyMealItems", "Ctrl+I"},
    {"PopupMenuGeneral", "EditGeoData2", "Edit Geo Data", "ActionEditGeoData", "Ctrl+G"},
    {"PopupMenuGeneral", "PopulateURN1", "Populate URN", "ActionPopulateURN", "Ctrl+Alt+U"},
    {"PopupMenuGeneral", "CopyNameandAddress1", "Copy Name and Address",
     "ActionCopyNameAndAddressToClipboard", "Ctrl+Alt+N"},
    {"PopupMenuSuspensions", "AddSuspension1", "Add New Suspension", "ActionAddSuspension", "Ctrl+N"},
    {"PopupMenuSuspensions", "DeleteSuspension1", "Delete Selected Suspension",
     "ActionDeleteSuspension", "Ctrl+D"},
    {"PopupMenuSuspensions", "SaveChanges2", "Save Changes", "ActionSaveSuspension", "Ctrl+S"},
    {"PopupMenuSuspensions", "AbandonChanges2", "Abandon Changes", "ActionAbandonSuspension", "Ctrl+A"},
    {"PopupMenuRelations", "EditRelationship1", "Edit Relationship", "ActionEditRelationship", ""},
    {"PopupMenuRelations", "DeleteRelationship1", "Delete Relationship", nullptr, ""},
    {"PopupMenuRelations", "CopyIndividualNameandAddress1", "Copy Individual Name and Address",
     "ActionCopyIndividualNameAndAddressToClipboard", "Ctrl+Alt+I"},
    {"PopupMenuIndividuals", "EditIndividual1", "Edit Individual", "ActionEditIndividual", ""},
    {"PopupMenuIndividuals", "DeleteIndividual1", "Delete Individual", "ActionDeleteIndividual", ""},
    {"PopupMenuIndividuals", "ShowRelatedClients1", "Show Related Clients", "ActionShowRelatedClients", ""},
    {"PopupMenuIndividuals", "CopyIndividualNameandAddress2", "Copy Individual Name and Address",
     "ActionCopyIndividualNameAndAddressToClipboard", "Ctrl+Alt+I"},
    {"PopupMenuApplications", "AddApplication1", "Add Application", "ActionAddApplication", ""},
    {"PopupMenuApplications", "DeleteApplication1", "Delete Application", nullptr, ""},
    {"PopupMenuApplications", "AddDocument1", "Add Document", "ActionAddDocument", ""},
    {"PopupMenuApplications", "DeleteDocument1", "Delete Document", "ActionDeleteDocument", ""},
    {"PopupMenuApplications", "AddCondition1", "Add Condition", "ActionAddCondition", ""},
    {"PopupMenuApplications", "DeleteCondition1", "Delete Condition", "ActionDeleteCondition", ""},
    {"PopupMenuApplications", "ShowColumnHeadings1", "Show Column Headings",
     "ActionShowApplicationColumnHeadings", ""},
    {"PopupMenuClientDiseases", "MoveDiseaseUp1", "Move Disease Up", "MoveDiseaseUp", "Ctrl+U"},
    {"PopupMenuClientDiseases", "MoveDiseaseDown1", "Move Disease Down", "MoveDiseaseDown", "Ctrl+D"},
    {"PopupMenuClientDiseases", "DeleteDisease1", "Delete Disease", "DeleteDisease", ""},
    {"PopupMenuFundingSources", "Weekdays1", "Reverse Weekdays", "ActionReverseWeekdays", ""},
    {"PopupMenuFundingSources", "Weekends1", "Reverse Weekends", "ActionReverseWeekends", ""},
    {"PopupMenuFundingSources", "Alldays1", "Reverse All Days", "ActionReverseAllDays", ""},
    {"PopupMenuIdealWeight", "CalculateIdealWeight1", "Calculate Ideal Weight",
     "ActionCalculateIdealWeight", ""},
    {"PopupMenuDirections", "Undo1", "&Undo", "RichEditUndo", "Ctrl+Z"},
    {"PopupMenuDirections", "Cut1", "Cu&t", "RichEditCut", "Ctrl+X"},
    {"PopupMenuDirections", "Copy1", "&Copy", "RichEditCopy", "Ctrl+C"},
    {"PopupMenuDirections", "Paste1", "&Paste", "RichEditPaste", "Ctrl+V"},
    {"PopupMenuDirections", "Regular1", "Regular", "RichEditRegular", ""},
    {"PopupMenuDirections", "Bold1", "&Bold", "RichEditBold", "Ctrl+B"},
    {"PopupMenuDirections", "Italic1", "&Italic", "RichEditItalic", "Ctrl+I"},
    {"PopupMenuPreferences", "Underline1", "&Underline", "RichEditUnderline", "Ctrl+U"},
    {"PopupMenuPreferences", "Larager1", "Larager", "RichEditLarger", ""},
    {"PopupMenuPreferences", "Smaller1", "Smaller", "RichEditSmaller", ""},
    {"PopupMenuPreferences", "SelectColor1", "Select &Color...", "ColorSelect", ""},
    {"PopupMenuPreferences", "Font1", "&Font...", "ActionFont", ""},
    {"PopupMenuPreferences", "AlignLeft1", "Align &Left", "RichEditAlignLeft", ""},
    {"PopupMenuPreferences", "Center1", "&Center", "RichEditAlignCenter", ""},
    {"PopupMenuPreferences", "AlignRight1", "Align &Right", "RichEditAlignRight", ""},
};

// Nothing is opened in a SetUp here: each test calls Open itself, because the rights letter
// differs and some rows have to be in the database before the window reads them.
class PopupMenus : public testing::TMainWindowTest {
 protected:
  // The handler installed here only records and rejects. A test that has to work inside a dialog
  // replaces it after calling Open.
  void Open(const char* Rights) {
    OpenWindow(Rights, {testing::MaeveObiRow});
    // Every dialog a command opens is named and closed.
    Form->OnDialogShown = [this](QDialog& Dialog) {
      // The class name comes with its namespace, so an entry reads bv::TFormEditGeoData.
      Opened.push_back(Dialog.metaObject()->className());
      Dialog.reject();
    };
  }
  // Gives null for an unknown menu as well as for an unknown item, so a caller can assert on one
  // pointer.
  QAction* ItemOf(const char* Menu, const char* Name) {
    QMenu* Found = Form->PopupMenu(Menu);
    return Found ? Item(*Found, Name) : nullptr;
  }
  QAction* Command(const char* Id) { return Form->Actions().Action(Id); }
  // The window active and the control focused, as a user's click leaves them.
  void Focus(const char* Control) {
    // A widget reports focus only while its window is active, so activation is awaited first. The
    // ASSERT macros leave just this function, not the calling test; a key pressed after a failed
    // Focus is still sent.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    auto* Widget = Form->findChild<QWidget*>(Control);
    ASSERT_NE(Widget, nullptr) << Control;
    Widget->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Widget->hasFocus(); }, 1000)) << Control;
  }
  // Grows over the whole test, so it is cleared before a step whose own windows are to be
  // compared.
  std::vector<std::string> Opened;
};

TEST_F(PopupMenus, EachItemShowsItsCaptionAndKeyAndRunsItsCommand) {
  Open("A");
  for (const TItemCase& C : ItemCases) {
    QAction* Action = ItemOf(C.Menu, C.Item);
    ASSERT_NE(Action, nullptr) << C.Menu << " " << C.Item;
    // The copy items for an individual appear in two menus with the same caption and key, so the
    // checks name items by menu and item together.
    EXPECT_EQ(Action->text().toStdString(), C.Caption) << C.Item;
    EXPECT_EQ(Action->shortcut(), QKeySequence(C.Shortcut)) << C.Item;
    EXPECT_TRUE(Action->isVisible()) << C.Item;
    if (C.Command == nullptr) continue;
    ASSERT_NE(Form->Commands().Find(C.Command), nullptr) << C.Command;
    // The item follows its command's action, which the rights gate stands behind.
    QAction* Target = Command(C.Command);
    // Only the command's action is changed and only the menu item is read, which proves the link
    // between them. Both states are put back afterwards because a later row can share the command,
    // as the two copy items for an individual do.
    Target->setVisible(false);
    EXPECT_FALSE(Action->isVisible()) << C.Item;
    Target->setVisible(true);
    Target->setEnabled(false);
    EXPECT_FALSE(Action->isEnabled()) << C.Item;
    Target->setEnabled(true);
    EXPECT_TRUE(Action->isVisible()) << C.Item;
  }
  // The items without a command open nothing and change nothing.
  for (const TItemCase& C : ItemCases)
    if (C.Command == nullptr) ItemOf(C.Menu, C.Item)->trigger();
  EXPECT_TRUE(Opened.empty());
  // Browse state shows that none of the items triggered so far put the client row into editing.
  EXPECT_EQ(Module().Table("TableClients").State(), cairn::dsBrowse);
  // The items run their commands: a table of the ones that open a window.
  Run("insert into ServiceApps (App_ID, Person_ID, Status_Comments) values (1, 1, 'Ramp')");
  // The page is chosen after the application row is stored, so data read on the page change can
  // include it. The comment command further down works on that row.
  Form->SetActivePage(11);
  const std::pair<const char*, const char*> Windows[] = {
      {"ModifyItems1", "bv::TFormSetCustomDeliveries"},
      {"EditGeoData2", "bv::TFormEditGeoData"},
      {"EditCuisine1", "bv::TFormEditClientCuisine"},
  };
  for (const auto& [Name, Window] : Windows) {
    // Without this the list would still hold the previous window, and the comparison with a single
    // name would fail from the second pass on.
    Opened.clear();
    ItemOf("PopupMenuGeneral", Name)->trigger();
    EXPECT_EQ(Opened, std::vector<std::string>{Window}) << Name;
  }
  const std::pair<const char*, const char*> Commands[] = {
      {"ActionCompDelivery", "bv::TFormCompADelivery"},
      {"ActionEditApplicationComment", "bv::TFormAppComments"},
  };
  for (const auto& [Id, Window] : Commands) {
    Opened.clear();
    Command(Id)->trigger();
    EXPECT_EQ(Opened, std::vector<std::string>{Window}) << Id;
  }
  // Comping has its button beside the missed-delivery ones.
  Opened.clear();
  // The button is clicked rather than its action triggered, so this covers the button's own wiring
  // to the command.
  Form->findChild<QPushButton*>("ButtonCompDelivery")->click();
  EXPECT_EQ(Opened, std::vector<std::string>{"bv::TFormCompADelivery"});
}

// Under a rights letter every item shows as its command's right allows; a forbidden item is
// disabled too, so neither the menu nor its key runs it.
void ExpectItemsFollowRights(TFormClients& Form, const char* Rights) {
  // Precondition: each command named in ItemCases is registered with the window, since the result
  // of Find is dereferenced. The expectation is worked out from the command's Right, so it follows
  // a changed right without an edit to the table.
  for (const TItemCase& C : ItemCases) {
    if (C.Command == nullptr) continue;
    const bool Allowed = RightsAllow(Rights, Form.Commands().Find(C.Command)->Right);
    QAction* Action = Item(*Form.PopupMenu(C.Menu), C.Item);
    EXPECT_EQ(Action->isVisible(), Allowed) << Rights << " " << C.Item;
    // Enabled state is checked for forbidden items only. An allowed item may still be disabled by
    // the state of the data, as abandoning a suspension is while none is being edited.
    if (!Allowed) EXPECT_FALSE(Action->isEnabled()) << Rights << " " << C.Item;
  }
}

TEST_F(PopupMenus, AWritersItemsAreTheWritersCommands) {
  Open("W");
  ExpectItemsFollowRights(*Form, "W");
}

TEST_F(PopupMenus, AReportUserHasNoneOfTheItemsThatCarryACommand) {
  Open("O");
  ExpectItemsFollowRights(*Form, "O");
  // The helper accepts whatever the rights rule yields. This loop pins the result for the letter
  // O: a command whose right came to include it would pass the helper and fail here.
  for (const TItemCase& C : ItemCases)
    if (C.Command != nullptr) EXPECT_FALSE(ItemOf(C.Menu, C.Item)->isVisible()) << C.Item;
}

TEST_F(PopupMenus, AReadersForbiddenItemsNeitherShowNorRunByMenuOrKey) {
  // The stored statement makes a run of the command visible: a CLIENT_ID of C1 would give the URN
  // NC1. It is inserted before the window opens, so the reader is stopped by rights and not by an
  // absent query.
  Run("insert into Queries (QUERY_NAME, QUERY_LINES) values ('POPULATE_URN', 'update Clients "
      "set URN = ''N'' + CLIENT_ID where PERSON_ID = :Person_ID')");
  Open("R");
  ExpectItemsFollowRights(*Form, "R");
  ItemOf("PopupMenuGeneral", "EditGeoData2")->trigger();
  ItemOf("PopupMenuGeneral", "PopulateURN1")->trigger();
  // A plain edit has the focus, so no grid or rich-text menu competes for the keys sent next.
  Focus("DBEditCity");
  // The modifiers follow the table: Edit Geo Data is on Ctrl+G, while Populate URN is on
  // Ctrl+Alt+U, so the U key alone gets Alt added.
  for (const Qt::Key Key : {Qt::Key_G, Qt::Key_U})
    QTest::keyClick(Form->findChild<QWidget*>("DBEditCity"), Key,
                    Key == Qt::Key_U ? Qt::ControlModifier | Qt::AltModifier : Qt::ControlModifier);
  EXPECT_TRUE(Opened.empty());
  // The items a reader may use still run: the meal items open to be viewed.
  QTest::keyClick(Form->findChild<QWidget*>("DBEditCity"), Qt::Key_I, Qt::ControlModifier);
  // This also proves that keys sent to this edit reach the window's commands, so the empty list
  // above is not merely the result of a lost key press.
  EXPECT_EQ(Opened, std::vector<std::string>{"bv::TFormSetCustomDeliveries"});
  EXPECT_EQ(Value("select URN from Clients"), "");
  EXPECT_EQ(Module().Table("TableClients").State(), cairn::dsBrowse);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(PopupMenus, TheFocusedControlsPopupWinsTheKeysItSharesWithTheWindow) {
  Run("insert into Suspends (Person_ID, CLIENT_ID, Stop_Dt, Resume_Dt, REASON) values (1, 'C1', "
      "'2026-01-05', '2026-01-09', 'Hospital')");
  Open("A");
  // The main menu's commands of the same keys, window-wide: the agency report options open (on
  // the report data of the delivery report options), the daily preparation window is left out
  // of the catalogue here, so it says so.
  RegisterDeliveriesWindows();
  // The order matters: taken out before the registration above, the window could be put back by
  // it, and Ctrl+D would then open a dialog instead of giving the message expected below.
  TWindowCatalogue::Instance().Unregister("FormPrepareDeliveries");
  // Delivery is built from Reports and Port, so both are declared before it and, by reverse
  // destruction, outlive it.
  TDataModule2 Reports(Module());
  TReportPort Port;
  TFormDeliveryReportChoice Delivery(Module(), Reports, Port);
  // The catalogue is one shared instance, so names registered here would still be there for later
  // tests. A destructor removes them even when a failed ASSERT leaves the test early.
  struct TUnregister {
    ~TUnregister() {
      for (const char* Name : {"TFormEditDeliveryReportMessages", "TFormAlertsRepChoice",
                               "TFormCaseManagementReportChoice", "TFormCounselingReportChoice",
                               "TFormAgencyReportChoice", "TmyEndUserSolution"})
        TWindowCatalogue::Instance().Unregister(Name);
    }
  } Unregister;
  // Counts runs of the window-wide commands by key text, while CommandRan below counts the pop-up
  // commands by command id. Both maps are captured by reference in connections that last as long
  // as the actions, so those actions must not be triggered once the test body has ended.
  std::map<std::string, int> WindowRan;
  for (const auto& [Key, Id] : {std::pair{"Ctrl+D", "ActionPrepareDeliveries"},
                                std::pair{"Ctrl+A", "AgencyReports1"}})
    QObject::connect(Command(Id), &QAction::triggered, [&WindowRan, Key] { ++WindowRan[Key]; });
  std::map<std::string, int> CommandRan;
  for (const char* Id : {"ActionDeleteSuspension", "ActionAbandonSuspension", "MoveDiseaseDown",
                         "RichEditItalic", "ActionModifyMealItems"})
    QObject::connect(Command(Id), &QAction::triggered, [&CommandRan, Id] { ++CommandRan[Id]; });
  const auto Press = [&](const char* Control, Qt::Key Key) {
    // Everything is reset before the key is sent, so the counts read afterwards belong to this one
    // press.
    WindowRan.clear();
    CommandRan.clear();
    Opened.clear();
    Focus(Control);
    QTest::keyClick(Form->findChild<QWidget*>(Control), Key, Qt::ControlModifier);
  };
  // One key on one control, with the command that has to win. Ctrl+D shows the rule three ways: in
  // the suspensions grid it deletes a suspension, in the diseases grid it moves a disease down,
  // and in the city edit, which has neither menu, it falls to the window's own command.
  struct Case {
    const char* Control;
    Qt::Key Key;
    const char* Command;  // nullptr: the window's command runs
  } Cases[] = {
      {"wwDBGridSuspends", Qt::Key_D, "ActionDeleteSuspension"},
      {"wwDBGridDiseases", Qt::Key_D, "MoveDiseaseDown"},
      {"DBEditCity", Qt::Key_D, nullptr},
      // Abandon is offered only while a suspension is edited.
      {"wwDBGridSuspends", Qt::Key_A, nullptr},
      {"DBRichEditDirections", Qt::Key_I, "RichEditItalic"},
      {"DBEditCity", Qt::Key_I, "ActionModifyMealItems"},
  };
  Form->SetActivePage(2);
  Module().Query("QuerySuspends").Last();
  // The prompts are queued in the order the cases raise them: the first case asks about the
  // deletion, the third reports the window left out of the catalogue. Answering No keeps the row
  // that the end of the test edits.
  Prompt.Expect(pkConfirmation, DeleteSuspensionText, paNo);
  Prompt.Expect(pkInformation, "Prepare Daily Deliveries is not available in this version.");
  for (const Case& C : Cases) {
    // The page has to be in front before Press is called, because a control on a hidden page
    // cannot take the focus.
    if (std::string_view(C.Control) == "wwDBGridDiseases") Form->SetActivePage(1);
    if (std::string_view(C.Control) == "DBRichEditDirections")
      Form->findChild<QTabWidget*>("RzPageControlMain")
          ->setCurrentWidget(Form->findChild<QWidget*>("TabSheetDirections"));
    Press(C.Control, C.Key);
    // Spells the key as the WindowRan map does: the control modifier with Key_D becomes Ctrl+D.
    const std::string Key = QKeySequence(Qt::ControlModifier | C.Key).toString().toStdString();
    if (C.Command == nullptr) {
      // Comparing the whole map demands one run of this key's command and none of the other's; a
      // shortcut that fired twice would show a count of 2.
      EXPECT_EQ(WindowRan, (std::map<std::string, int>{{Key, 1}})) << C.Control << " " << Key;
      EXPECT_TRUE(CommandRan.empty()) << C.Control << " " << Key;
      // Only Ctrl+A has a dialog to look for. The window behind Ctrl+D is not in the catalogue, so
      // that case ends in a message.
      if (C.Key == Qt::Key_A)
        EXPECT_EQ(Opened, std::vector<std::string>{"bv::TFormAgencyReportChoice"}) << C.Control;
    } else {
      // A shared key must not run both commands: the window's count stays empty while the
      // control's command ran exactly once.
      EXPECT_TRUE(WindowRan.empty()) << C.Control << " " << Key;
      EXPECT_EQ(CommandRan, (std::map<std::string, int>{{C.Command, 1}})) << C.Control << " " << Key;
    }
    if (std::string_view(C.Control) == "wwDBGridSuspends") Form->SetActivePage(2);
  }
  // The suspension's deletion asked first; with the row kept, an edit of it is abandoned by
  // Ctrl+A in its grid, and nothing reached the table.
  cairn::TCairnQuery& Suspends = Module().Query("QuerySuspends");
  ASSERT_FALSE(Suspends.IsEmpty());
  Form->SetActivePage(2);
  // Editing is what makes Abandon available, so the same Ctrl+A in the same grid that opened the
  // agency report options above now goes to the suspension's command.
  Suspends.Edit();
  Suspends.FieldByName("REASON")->SetAsString("Travel");
  Press("wwDBGridSuspends", Qt::Key_A);
  EXPECT_EQ(CommandRan, (std::map<std::string, int>{{"ActionAbandonSuspension", 1}}));
  EXPECT_TRUE(WindowRan.empty());
  // Back in browse state with Hospital still stored, the typed Travel was discarded and not
  // posted.
  EXPECT_EQ(Suspends.State(), cairn::dsBrowse);
  EXPECT_EQ(Value("select REASON from Suspends"), "Hospital");
}

TEST_F(PopupMenus, TheApplicationCommentEditsTheRowAndLeavesItToTheApplicationsSave) {
  Run("insert into ServiceApps (App_ID, Person_ID, Status_Comments) values (1, 1, 'Needs ramp')");
  Open("W");
  Form->SetActivePage(11);
  cairn::TCairnQuery& Apps = Module().Query("QueryServiceApps");
  // The row is read, edited and posted through this query below, so the test stops here if the
  // page change has not left it open.
  ASSERT_TRUE(Apps.Active());
  std::string Caption, Shown;
  bool CloseIsDefault = false;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    // The cast is to a reference, so any other dialog throws instead of being mistaken for the
    // comment window.
    auto& Window = dynamic_cast<TFormAppComments&>(Dialog);
    Caption = Window.windowTitle().toStdString();
    Shown = Window.Memo()->toPlainText().toStdString();
    auto* Close = Window.findChild<QPushButton*>("BitBtnClose");
    CloseIsDefault = Close->isDefault() && Close->text() == "&Close";
    // With the cursor at the end the typed text is appended: Needs ramp becomes Needs ramp soon.
    // Typed at the start, it would come before the old comment.
    Window.Memo()->moveCursor(QTextCursor::End);
    QTest::keyClicks(Window.Memo(), " soon");
    Close->click();
  };
  // A double-click on the tab's comment memo opens it.
  auto* Memo = Form->findChild<TDBRichEdit*>("DBMemoAppComment");
  ASSERT_NE(Memo, nullptr);
  EXPECT_EQ(Memo->toPlainText(), "Needs ramp");
  // The memo is a scroll area, which takes its mouse events on the viewport; a double-click sent
  // to the memo itself would not follow a user's path.
  QTest::mouseDClick(Memo->viewport(), Qt::LeftButton);
  EXPECT_EQ(Caption, "Application Comments");
  EXPECT_EQ(Shown, "Needs ramp");
  EXPECT_TRUE(CloseIsDefault);
  // Closing the window leaves the change pending: the field already holds the new text, while the
  // direct select below still finds the old one.
  EXPECT_EQ(Apps.State(), cairn::dsEdit);
  EXPECT_EQ(Apps.FieldByName("Status_Comments")->AsString(), "Needs ramp soon");
  EXPECT_EQ(Value("select Status_Comments from ServiceApps"), "Needs ramp");
  // The memo on the tab follows the field, so it shows the new comment before anything is posted.
  EXPECT_EQ(Memo->toPlainText(), "Needs ramp soon");
  // Takes the part of the application's own save, the step that finally brings the text into the
  // table.
  Apps.Post();
  EXPECT_EQ(Value("select Status_Comments from ServiceApps"), "Needs ramp soon");
}

TEST_F(PopupMenus, TheNotesAndHealthPrintsReachTheReportWithTheirTemplates) {
  Run("insert into Notes (Person_ID, Subject) values (1, 'Dog in yard')");
  Run("insert into Notes (Person_ID, Subject) values (1, 'Gate code 42')");
  Open("W");
  // Collects the reports sent to the window's port, so each print can be examined afterwards. It
  // is attached before the first command; otherwise the empty list checked below would prove
  // nothing.
  TRecordingPrinter Printer;
  Printer.Attach(Form->ReportPort());
  const std::string Folder = DataDirectoryPath(Module()) + "/";
  // Without their templates each print warns and prints nothing.
  Form->SetActivePage(9);
  // The message ends in the full path of the absent template, so the folder the window looks in is
  // tested along with the wording.
  Prompt.Expect(pkWarning, std::string(MissingTemplateText) + Folder + "Notes.rtm");
  Form->ActionPrintNotesExecute();
  Prompt.Expect(pkWarning, std::string(MissingTemplateText) + Folder + "Health.rtm");
  Form->FrameHealth().findChild<QPushButton*>("ButtonPrintHealth")->click();
  EXPECT_TRUE(Printer.Printed.empty());
  // The files are created empty: their presence is enough to get past the warning, as the recorded
  // reports are judged by file name, parameters and rows.
  for (const char* Name : {"Notes.rtm", "Health.rtm"})
    ASSERT_TRUE(QFile(QString::fromStdString(Folder + Name)).open(QIODevice::WriteOnly));
  // The destination dialog chooses the screen; the note editor prints its note.
  Form->OnDialogShown = [&](QDialog& Dialog) {
    // The note editor prints while it is still open, so a dialog raised by that print re-enters
    // this same handler and is accepted at its last line. Only then is the editor rejected, which
    // lets the edit command return.
    if (auto* Editor = dynamic_cast<TFormEditNote*>(&Dialog)) {
      Editor->BitBtnPrintCurrentNoteClick();
      Editor->reject();
      return;
    }
    dynamic_cast<TFormReportDestination&>(Dialog).accept();
  };
  Form->ActionPrintNotesExecute();
  Form->ActionEditNoteExecute();
  Form->FrameHealth().findChild<QPushButton*>("ButtonPrintHealth")->click();
  // The loop below indexes three entries, so a different count has to end the test here.
  ASSERT_EQ(Printer.Printed.size(), 3u);
  // The notes page prints both stored notes, the editor only its current one, and the health
  // report carries no note rows.
  const std::pair<const char*, size_t> Expected[] = {{"Notes.rtm", 2}, {"Notes.rtm", 1}, {"Health.rtm", 0}};
  for (size_t I = 0; I < 3; ++I) {
    const TPrintedReport& Printed = Printer.Printed[I];
    EXPECT_EQ(Printed.TemplateFile, Folder + Expected[I].first) << I;
    EXPECT_EQ(Printed.Parameters.at("Person_ID"), "1") << I;
    EXPECT_EQ(Printed.Device, rdScreen) << I;
    const auto Rows = Printed.Rows.find("ppDBPipelineNotes");
    // A report without the notes pipeline counts as 0 rows, which is what the health report
    // expects, so the lookup does not have to succeed.
    EXPECT_EQ(Rows == Printed.Rows.end() ? 0u : Rows->second.size(), Expected[I].second) << I;
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}


TEST_F(PopupMenus, TheRichTextItemsFormatOnlyTheEditTheirMenuWasOpenedOn) {
  Open("W");
  // Answers for the colour dialog: the colour is set to red and true means it was accepted. The
  // SelectColor1 case looks for that same red.
  Form->ColorDialog = [](QColor& Color) {
    Color = Qt::red;
    return true;
  };
  auto* Directions = Form->findChild<QTextEdit*>("DBRichEditDirections");
  auto* Preferences = Form->findChild<QTextEdit*>("DBRichEditPreferences");
  ASSERT_NE(Directions, nullptr);
  ASSERT_NE(Preferences, nullptr);
  // Applied gets the character format and the paragraph alignment together, because the items
  // change one or the other; each check ignores the argument it has no use for.
  struct Case {
    const char* Item;
    std::function<bool(const QTextCharFormat&, Qt::Alignment)> Applied;
  } Cases[] = {
      {"Bold1", [](const QTextCharFormat& F, Qt::Alignment) { return F.fontWeight() >= QFont::Bold; }},
      {"Italic1", [](const QTextCharFormat& F, Qt::Alignment) { return F.fontItalic(); }},
      {"Underline1", [](const QTextCharFormat& F, Qt::Alignment) { return F.fontUnderline(); }},
      {"SelectColor1",
       [](const QTextCharFormat& F, Qt::Alignment) { return F.foreground().color() == Qt::red; }},
      {"AlignRight1", [](const QTextCharFormat&, Qt::Alignment A) { return (A & Qt::AlignRight) != 0; }},
  };
  // Reads the format from inside the text. A cursor's character format is that of the character
  // before it, so position 2 in "Ring twice" reads the "i".
  const auto Format = [](QTextEdit& Edit) {
    QTextCursor Cursor(Edit.document());
    Cursor.setPosition(2);
    return std::pair{Cursor.charFormat(), Cursor.blockFormat().alignment()};
  };
  // The two edits swap roles on the second pass, so each is tested both as the target and as the
  // one that must stay unchanged.
  for (const auto& [Edit, Other, Menu] :
       {std::tuple{Directions, Preferences, "PopupMenuDirections"},
        std::tuple{Preferences, Directions, "PopupMenuPreferences"}}) {
    for (const Case& C : Cases) {
      for (QTextEdit* Text : {Directions, Preferences}) {
        // Plain text, all of it selected (the edit keeps the last format it applied).
        Text->setPlainText("Ring twice");
        // Both edits get a full selection, not just the target. A command sent to the wrong edit
        // would then visibly format it, and the check on the other edit would catch that.
        Text->selectAll();
        Text->setCurrentCharFormat(QTextCharFormat());
        Text->setAlignment(Qt::AlignLeft);
      }
      // The menu as a right-click opens it, on this edit.
      emit Edit->customContextMenuRequested(QPoint(4, 4));
      // The menu is hidden before its item is triggered, so the command has to remember which edit
      // the menu was opened on and cannot ask a visible menu.
      Form->PopupMenu(Menu)->hide();
      ItemOf(Menu, C.Item)->trigger();
      const auto [Char, Align] = Format(*Edit);
      const auto [OtherChar, OtherAlign] = Format(*Other);
      EXPECT_TRUE(C.Applied(Char, Align)) << Menu << " " << C.Item;
      // The reset above cleared this format from both edits, so finding it here would mean that
      // the item reached beyond its own edit.
      EXPECT_FALSE(C.Applied(OtherChar, OtherAlign)) << Menu << " " << C.Item;
    }
  }
  // Discards any edit the formatting has left on the client row, so that no change is pending when
  // the window goes.
  Module().Table("TableClients").Cancel();
}


TEST_F(PopupMenus, ARightClickShowsTheMenuOfTheControlOrElseTheGeneralOne) {
  // With an application, so that its lists are enabled.
  Run("insert into ServiceApps (App_ID, Person_ID) values (1, 1)");
  Open("A");
  // LabelCity stands for the controls without a menu of their own and has to fall back to the
  // general one. The others each bring up a specific menu.
  const std::pair<const char*, const char*> Cases[] = {
      {"LabelCity", "PopupMenuGeneral"},
      {"wwDBGridSuspends", "PopupMenuSuspensions"},
      {"wwDBGridRelationships", "PopupMenuRelations"},
      {"wwDBGridAllIndividuals", "PopupMenuIndividuals"},
      {"wwDBGridConditionUses", "PopupMenuApplications"},
      {"wwDBGridDiseases", "PopupMenuClientDiseases"},
      {"wwDBGridFundUses", "PopupMenuFundingSources"},
      {"wwDBEditIdealWeight", "PopupMenuIdealWeight"},
      {"DBRichEditPreferences", "PopupMenuPreferences"},
  };
  for (const auto& [Control, Menu] : Cases) {
    auto* Widget = Form->findChild<QWidget*>(Control);
    ASSERT_NE(Widget, nullptr) << Control;
    ASSERT_TRUE(Widget->isEnabled()) << Control;
    const auto* Area = qobject_cast<QAbstractScrollArea*>(Widget);
    // Grids and rich edits are scroll areas and get their context events on the viewport, while a
    // label or plain edit gets them directly. The global position is mapped from the same widget,
    // so both coordinates agree.
    QWidget* Target = Area ? Area->viewport() : Widget;
    QContextMenuEvent Click(QContextMenuEvent::Mouse, QPoint(3, 3), Target->mapToGlobal(QPoint(3, 3)));
    // sendEvent returns only after the event has been handled, so the menus can be inspected
    // straight away.
    QApplication::sendEvent(Target, &Click);
    // Walking the item table covers each menu it names, some repeatedly. PopupMenuDirections is
    // expected by none of these controls, so it has to stay hidden throughout.
    for (const TItemCase& C : ItemCases) {
      QMenu* Shown = Form->PopupMenu(C.Menu);
      EXPECT_EQ(Shown->isVisible(), std::string_view(C.Menu) == Menu) << Control << " " << C.Menu;
    }
    // Closed before the next control is tried; left open, it would fail that control's check that
    // only its own menu is visible.
    Form->PopupMenu(Menu)->hide();
  }
}

}  // namespace
}  // namespace bv

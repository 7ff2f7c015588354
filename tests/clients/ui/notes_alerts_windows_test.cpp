// The windows of notes, alerts, assessments, contact events and evaluations, offscreen on the
// real engine with scripted prompts.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableView>
#include <QTest>

#include "app/client_detail_rules.h"
#include "app/data_module1.h"
#include "app/date_entry.h"
#include "app/file_dialog_port.h"
#include "app/ini_file.h"
#include "app/password_hash.h"
#include "app/report_port.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/qt_text.h"
#include "app/ui/web_view.h"
#include "app/user_rights.h"
#include "clients/alerts_rules.h"
#include "clients/counseling_rules.h"
#include "clients/notes_rules.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/dialog_support.h"
#include "clients/ui/form_assessment.h"
#include "clients/ui/form_browse_alerts.h"
#include "clients/ui/form_client_popup.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/form_edit_alert.h"
#include "clients/ui/form_edit_note.h"
#include "clients/ui/form_event_dialogs.h"
#include "clients/ui/form_pdf_viewer.h"
#include "clients/ui/frame_alert_options.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/ui/form_edit_napis.h"
#include "tests/app/client_rules_test.h"
#include "tests/clients/ui/main_window_test.h"

namespace bv {
namespace {

using cairn::TDateTime;

// A one-page PDF written by Qt.
std::vector<uint8_t> SmallPdf() {
  // Qt draws into a memory buffer that writes through to Bytes, so no file is needed. The result
  // is the buffer's content copied into a vector, the form LoadAttachment takes.
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  {
    // The inner block ends the painter first and then the writer, before Bytes is read. The
    // closing part of a PDF is written only when painting ends, so copying inside the block would
    // give an incomplete document.
    QPdfWriter Writer(&Buffer);
    QPainter Painter(&Writer);
    Painter.drawText(100, 100, "Attached letter");
  }
  return {Bytes.begin(), Bytes.end()};
}

// Fixture for windows built directly on the data module, without the main window. Each test starts
// with rights letter "W" and person 7, Ann Bell, as the current row of TableClients, which titles
// such as "Editing note on Ann Bell" and the calorie figures depend on.
class Windows : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    SignIn("W");
    // Sex, birth date, height and weight are seeded for the calorie calculator, and changing them
    // changes the rates expected in the assessment test. The doubled quote is SQL's escape, so the
    // stored height is 5' 7".
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, SEX, DOB, "
        "HEIGHT, USUAL_WEIGHT, ORG_CLIENT) values (7, '12.0', 'Ann', 'Bell', 'A', 'M', "
        "'1951-06-01', '5'' 7\"', 154, 'N')");
    cairn::TCairnQuery& Update = Module().Query("QueryGeneric");
    Update.SetSQLText("update Config set NOTE_CATEGORIES_LIST = :List");
    // The list is one text with a line break between entries, passed as a parameter so that the
    // break needs no SQL quoting. Medical stands before Housing on purpose: the note editor's test
    // can then tell a sorted list from one in stored order.
    Update.ParamByName("List").SetAsString("Medical\r\nHousing");
    Update.ExecSQL();
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    // A fatal failure in SetUp keeps the test body from running, so no window is opened on the
    // wrong client.
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  void TearDown() override {
    // Comparing with an empty list, not just testing for emptiness, makes a failing run print what
    // went wrong with the scripted prompts.
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    TClientRulesTest::TearDown();
  }
  // Finds a widget by type and object name at any depth below Parent. A missing widget is recorded
  // with its name and null is returned; EXPECT is used because the fatal ASSERT forms work only in
  // functions returning void.
  template <class T>
  static T* Child(QWidget& Parent, const char* Name) {
    T* Found = Parent.findChild<T*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
};

// One viewer is loaded three times to tell three outcomes apart: a readable PDF is shown, another
// file type swaps the pages for a label, and data that only claims to be a PDF throws.
TEST_F(Windows, TheViewerShowsASmallPdfAndNamesOtherFilesAsNotViewable) {
  TFormPDFViewer Viewer(Module());
  Viewer.LoadAttachment(SmallPdf());
  // isVisible is true only when the parent window is shown too, so show must come before the
  // visibility checks on the child widgets.
  Viewer.show();
  EXPECT_EQ(Viewer.windowTitle(), "Attachment");
  EXPECT_TRUE(Viewer.Viewable());
  EXPECT_EQ(Viewer.PageCount(), 1);
  EXPECT_TRUE(Viewer.Viewer()->isVisible());
  // These are the first bytes of a ZIP archive, which is what a .docx file is. The space after
  // \x04 also ends the hex escape, which would otherwise swallow a following hex digit.
  const std::string Word = "PK\x03\x04 a word document";
  Viewer.LoadAttachment({Word.begin(), Word.end()});
  EXPECT_FALSE(Viewer.Viewable());
  EXPECT_TRUE(Child<QLabel>(Viewer, "LabelNotViewable")->isVisible());
  // The PDF header is there but no body follows, so this counts as a damaged PDF and not as
  // another file type, and loading throws.
  const std::string Broken = "%PDF-1.4 nothing after this";
  EXPECT_THROW(Viewer.LoadAttachment({Broken.begin(), Broken.end()}), std::exception);
}

TEST_F(Windows, FindShowsThePageOfTheFirstMatch) {
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter Writer(&Buffer);
    QPainter Painter(&Writer);
    Painter.drawText(100, 100, "First page");
    // The new page is started on the writer while the same painter stays active, so the next text
    // lands on page two.
    Writer.newPage();
    Painter.drawText(100, 100, "Dietitian referral");
  }
  TFormPDFViewer Viewer(Module());
  Viewer.LoadAttachment({Bytes.begin(), Bytes.end()});
  Viewer.show();
  ASSERT_EQ(Viewer.PageCount(), 2);
  Viewer.Find("referral");
  // Pages count from 0, so 1 is the second page, where "referral" stands. The wait keeps Qt's
  // event loop running for up to three seconds, so the result may arrive after Find has returned.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Viewer.Viewer()->pageNavigator()->currentPage() == 1; }, 3000));
}

// Covers the editor on an existing note: its category list, and the switch from plain note to
// alert, after which the OK button depends on the alert date.
TEST_F(Windows, TheNoteEditorOffersItsCategoriesAndSetAlertFollowsTheDateRule) {
  Run("insert into Notes (Person_ID, Category, Note_Date, User, Creator_ID) values (7, "
      "'Housing', '2026-01-05', 'Ada Admin', 1)");
  cairn::TCairnQuery& Notes = Open("QueryNotes");
  TNotesRules Rules(Module());
  TFormEditNote Editor(Module(), Rules);
  Editor.SetNoteState("Editing");
  Editor.show();
  EXPECT_EQ(Editor.windowTitle(), "Editing note on Ann Bell");
  auto* Category = Child<QComboBox>(Editor, "wwDBComboBoxCategory");
  EXPECT_EQ(Category->count(), 2);
  EXPECT_EQ(Category->itemText(0), "Housing");  // sorted
  EXPECT_EQ(Category->currentText(), "Housing");
  auto* SetAlert = Child<QPushButton>(Editor, "BitBtnSetAlert");
  EXPECT_TRUE(SetAlert->isVisible());
  EXPECT_FALSE(Editor.AlertOptions()->isVisible());
  SetAlert->click();
  EXPECT_TRUE(Editor.AlertOptions()->isVisible());
  EXPECT_FALSE(SetAlert->isVisible());
  // Turning the note into an alert blocks OK until an acceptable date is typed.
  EXPECT_FALSE(Editor.ButtonOK()->isEnabled());
  auto* Date = Child<TFieldDateTimeEdit>(*Editor.AlertOptions(), "wwDBDateTimePicker1");
  // Typed as a user does; the OK button follows each keystroke.
  const auto TypeDate = [&](cairn::TDateTime Value) {
    // Ctrl+A selects the whole date first, so the typed text replaces the old one instead of being
    // added to it.
    QTest::keyClick(Date, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Date, ToQString(DateEntryText(Value, true)));
  };
  // The two dates sit on either side of the limit: exactly AlertDateDaysBack days ago is refused
  // and one day later is accepted, so the earliest valid date is AlertDateDaysBack - 1 days ago.
  TypeDate(cairn::Today() - AlertDateDaysBack);
  EXPECT_FALSE(Editor.ButtonOK()->isEnabled());
  TypeDate(cairn::Today() - AlertDateDaysBack + 1);
  EXPECT_TRUE(Editor.ButtonOK()->isEnabled());
  // The editor works on the current row of the shared notes query, which is in edit mode by now;
  // the Cancel at the end drops that edit.
  EXPECT_EQ(Notes.State(), cairn::dsEdit);
  Editor.reject();
  Notes.Cancel();
}

// The first editor saves changes to an alert. The second opens the same alert with rights letter
// "Z", which must end the program instead of showing a usable form.
TEST_F(Windows, TheAlertEditorAndARightsLetterThatEndsTheProgram) {
  TAlertsRules Rules(Module());
  const int32_t ID = Rules.AddAlert(cairn::Today());
  Rules.AddRecipient(1, ID, "O");
  {
    TFormEditAlert Editor(Module());
    Editor.SetAlertID(ID);
    Editor.SetAppendMode(true);
    Editor.show();
    EXPECT_EQ(Editor.windowTitle(), "Edit Follow-Up Alert/Reminder");
    EXPECT_TRUE(Editor.ButtonOK()->isEnabled());
    EXPECT_TRUE(Child<QComboBox>(Editor, "wwDBLookupComboDlgClient")->isEnabled());
    EXPECT_EQ(Child<QTableWidget>(*Editor.AlertOptions(), "wwDBGridRecipients")->rowCount(), 1);
    // Sends the signal that a user's pick sends. The third entry, index 2, is stored as priority
    // 1, as the saved row "1|Intake" below shows.
    Child<TDBComboBox>(*Editor.AlertOptions(), "wwDBComboBoxPriority")->activated(2);
    // The department typed is the alert's.
    auto* Department = Child<QComboBox>(*Editor.AlertOptions(), "wwDBComboBoxDepartment");
    Department->setFocus();
    QTest::keyClicks(Department, "Intake");
    Editor.ButtonOK()->click();
    EXPECT_EQ(Column("select Priority, Department from Notes"),
              std::vector<std::string>{"1|Intake"});
  }
  // The rights are checked on show, so the letter is changed and the error prompt scripted before
  // it. The refusal marks the form as terminated and asks for the program's end once.
  Module().cUserRights = "Z";
  TFormEditAlert Editor(Module());
  Editor.SetAlertID(ID);
  Prompt.Expect(pkError, PermissionsErrorText);
  Editor.show();
  EXPECT_TRUE(Editor.Terminated());
  EXPECT_EQ(TerminateCount, 1);
}

// Three alerts differ in age, creator and recipient, so that one set of rows can prove the filter,
// the colours, the sort order and Mark Complete. The last part shows the browser again under three
// rights letters.
TEST_F(Windows, TheBrowserColoursFiltersSortsAndFollowsTheRightsLetter) {
  TAlertsRules Rules(Module());
  Run("insert into Staff (Staff_ID, User_ID, Staff_Name, Active) values (2, 'u2', 'Bob', True)");
  // The signed-in staff ID is switched to Creator just while the alert is added, then put back to
  // 1, so that the browser later opens as staff member 1. DaysAgo is taken off today's date.
  const auto Alert = [&](double DaysAgo, int Creator, int Recipient) {
    Module().iStaffID = Creator;
    const int32_t ID = Rules.AddAlert(cairn::Today() - DaysAgo);
    Module().iStaffID = 1;
    Rules.AddRecipient(Recipient, ID, "O");
    return ID;
  };
  // Alerts for today, 20 days ago and 3 days ago. The third is both created by and addressed to
  // staff member 2, which is why the filtered list has two rows and the unfiltered one three.
  const int32_t Today = Alert(0, 1, 1), Late = Alert(20, 1, 1), Others = Alert(3, 2, 2);
  TFormBrowseAlerts Browser(Module());
  Browser.show();
  EXPECT_EQ(Browser.windowTitle(), "Browse Alerts/Reminders");
  ASSERT_EQ(Browser.Proxy().rowCount(), 2);  // the filter hides Bob's own
  auto* Filter = Child<QCheckBox>(Browser, "CheckBoxFilter");
  Filter->setChecked(false);
  EXPECT_EQ(Filter->text(), "Off");
  EXPECT_EQ(Browser.Proxy().rowCount(), 3);
  // The colours are collected by Record_ID because a row's place depends on the sort order.
  // mapToSource turns the sorted and filtered row into the model's own row before the ID is read.
  std::map<int32_t, QVariant> Background, Foreground;
  for (int Row = 0; Row < Browser.Proxy().rowCount(); ++Row) {
    const QModelIndex Index = Browser.Proxy().index(Row, 0);
    const int32_t ID = Browser.Model().Row(Browser.Proxy().mapToSource(Index).row()).Record_ID;
    Background[ID] = Index.data(Qt::BackgroundRole);
    Foreground[ID] = Index.data(Qt::ForegroundRole);
  }
  // Today's alert is marked by its yellow background, the overdue one by red text alone, with no
  // background.
  EXPECT_EQ(Background[Today].value<QColor>(), QColor(Qt::yellow));
  EXPECT_EQ(Foreground[Late].value<QColor>(), QColor(Qt::red));
  EXPECT_FALSE(Background[Late].isValid());
  EXPECT_FALSE(Browser.Model().flags(Browser.Model().index(0, 0)) & Qt::ItemIsEditable);
  // Newest first; the title "Alert ID" sorts by number; "Created" has no order.
  EXPECT_EQ(
      Browser.Model().Row(Browser.Proxy().mapToSource(Browser.Proxy().index(0, 0)).row()).Record_ID,
      Today);
  // Today was added before Late, but the check takes the smaller ID, so it relies on numeric order
  // and not on the order of insertion.
  Browser.TitleClicked(12);
  EXPECT_EQ(
      Browser.Model().Row(Browser.Proxy().mapToSource(Browser.Proxy().index(0, 0)).row()).Record_ID,
      Today < Late ? Today : Late);
  // The prompt must be scripted before the click, because clicking a column without an order
  // reports it at once.
  Prompt.Expect(pkInformation, NotSortableText);
  Browser.TitleClicked(11);
  (void)Others;
  // Mark Complete on the selected row, then the row leaves the filtered list.
  Filter->setChecked(true);
  Browser.Select(Late);
  Child<QPushButton>(Browser, "ButtonMarkComplete")->click();
  EXPECT_EQ(Column("select Status from Notes where Record_ID = " + std::to_string(Late)),
            std::vector<std::string>{"C"});
  // The filter had left two rows; completing Late leaves just today's alert.
  EXPECT_EQ(Browser.Proxy().rowCount(), 1);
  Browser.hide();
  // Expected buttons by rights letter. "R" can open an alert but not add, delete or complete one,
  // "O" sees not even the grid, and "W" gets everything. Delete and Mark Complete follow the Add
  // column.
  const struct {
    const char* Letter;
    bool Add, Edit, Grid;
  } Letters[] = {{"R", false, true, true}, {"O", false, false, false}, {"W", true, true, true}};
  for (const auto& L : Letters) {
    // The letter takes effect at the next show, so each round ends with hide.
    Module().cUserRights = L.Letter;
    Browser.show();
    EXPECT_EQ(Child<QPushButton>(Browser, "ButtonAdd")->isVisible(), L.Add) << L.Letter;
    EXPECT_EQ(Child<QPushButton>(Browser, "ButtonDelete")->isVisible(), L.Add) << L.Letter;
    EXPECT_EQ(Child<QPushButton>(Browser, "ButtonMarkComplete")->isVisible(), L.Add) << L.Letter;
    EXPECT_EQ(Child<QPushButton>(Browser, "ButtonEdit")->isVisible(), L.Edit) << L.Letter;
    EXPECT_EQ(Browser.Grid()->isVisible(), L.Grid) << L.Letter;
    Browser.hide();
  }
}

// The same alert is pointed first at a client that exists and then at one that does not. Success
// closes the browser and moves the client table; failure gives an error and leaves the browser
// open.
TEST_F(Windows, GoToClientFindsTheAlertsClientOrSaysItCannot) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME) values (9, '9.0', 'Cy')");
  // Person 9 was inserted by SQL while the client table was already open, so it is refreshed
  // before the search.
  Module().Table("TableClients").Refresh();
  TAlertsRules Rules(Module());
  const int32_t ID = Rules.AddAlert(cairn::Today());
  Rules.AddRecipient(1, ID, "O");
  Run("update Notes set Person_ID = 9");
  TFormBrowseAlerts Browser(Module());
  Browser.show();
  Browser.Select(ID);
  Browser.ActionGoToClientExecute();
  EXPECT_FALSE(Browser.isVisible());
  EXPECT_EQ(Module().Table("TableClients").FieldByName("PERSON_ID")->AsInteger(), 9);
  // No client 99 exists, so the search for the alert's client must fail.
  Run("update Notes set Person_ID = 99");
  Browser.show();
  Browser.Select(ID);
  Prompt.Expect(pkError, ClientNotFoundText);
  Browser.ActionGoToClientExecute();
  EXPECT_TRUE(Browser.isVisible());
}

TEST_F(Windows, AddFollowUpCancelledRemovesTheAlertAndItsOwner) {
  TFormBrowseAlerts Browser(Module());
  // Takes the place of the modal run, which would wait for a user. The dialog is really shown, so
  // its opening code runs, and is then cancelled.
  Browser.RunDialog = [](QDialog& Dialog) {
    Dialog.show();
    Dialog.reject();
    return int(QDialog::Rejected);
  };
  Browser.show();
  Browser.ActionAddAlertExecute();
  // An alert is a Notes row with its rows in Alert_Recipients, so both tables must be empty; a
  // recipient left behind would belong to no alert.
  EXPECT_EQ(Column("select count(*) from Notes"), std::vector<std::string>{"0"});
  EXPECT_EQ(Column("select count(*) from Alert_Recipients"), std::vector<std::string>{"0"});
}

TEST_F(Windows, TheAssessmentDialogPlacesFieldsAndTheCalculatorShowsTheRates) {
  Open("QueryAssessments").Append();
  // The map gives a panel number for each field. ALBUMIN and SUMMARY go where it says, while
  // STAFF_MEMB and FOLLOW_UP_COMPLETED have places without being listed.
  TFormAssessment Dialog(Module(), {{"ALBUMIN", 3}, {"SUMMARY", 4}, {"PLAN", 9}});
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Nutrition/Health Assessment");
  EXPECT_EQ(Dialog.PanelOf("STAFF_MEMB"), 0);
  EXPECT_EQ(Dialog.PanelOf("ALBUMIN"), 3);
  EXPECT_EQ(Dialog.PanelOf("SUMMARY"), 4);
  EXPECT_EQ(Dialog.PanelOf("FOLLOW_UP_COMPLETED"), 6);
  EXPECT_EQ(Dialog.PanelOf("PLAN"), -1);  // a bad tag shows nowhere
  EXPECT_EQ(Dialog.PanelOf("NOTE_ID"), -1);
  ASSERT_TRUE(Dialog.ButtonCalculate()->isEnabled());
  // The checks on the calculator sit in a callback, so this flag proves that they ran; without it
  // a calculator that never opened would pass.
  bool Shown = false;
  Dialog.RunDialog = [&](QDialog& D) {
    // The cast holds because the calculator is the dialog this button opens. In the calls below,
    // true asks for the ideal weight's figures and false for the actual weight's.
    auto& Calculator = static_cast<TFormCalculateCaloricRequirement&>(D);
    Calculator.show();
    Shown = true;
    EXPECT_EQ(Calculator.Weight(false), "154");
    EXPECT_TRUE(Calculator.Rate(true).isEmpty());  // no ideal weight
    // No activity is chosen yet, so there is a rate but no requirement.
    EXPECT_TRUE(Calculator.Requirement(false).isEmpty());
    Calculator.Activity()->setCurrentIndex(Calculator.Activity()->findText("Light"));
    // The client is 75 on the fixture's day.
    EXPECT_EQ(Calculator.Rate(false), "1389.3");
    // For light activity the requirement is 1.375 times the rate: 1389.3 * 1.375 = 1910.3 after
    // rounding.
    EXPECT_EQ(Calculator.Requirement(false), "1910.3");
    return 0;
  };
  Dialog.ButtonCalculateClick();
  EXPECT_TRUE(Shown);
  Dialog.Pages()->setCurrentIndex(2);
  // The dialog is cancelled, not accepted, so the checks below prove that the layout is kept even
  // when the assessment is not.
  Dialog.reject();
  Module().Query("QueryAssessments").Cancel();
  // The page and the panel heights are kept for the next assessment.
  TIniFile Ini(Module().UserIniFileName());
  EXPECT_EQ(Ini.ReadString("Assessment", "RzPageControl1TabIndex", ""), "2");
  EXPECT_FALSE(Ini.ReadString("Assessment", "RzSizePanelTopHeight", "").empty());
  Open("QueryAssessments").Append();
  TFormAssessment Again(Module(), {});
  EXPECT_EQ(Again.Pages()->currentIndex(), 2);
  Module().Query("QueryAssessments").Cancel();
}

// The two event types hold the word "group" in different case and position, and both must bring up
// the attendance fields.
TEST_F(Windows, TheCounselingDialogShowsAttendanceForGroupsAndChecksOnClose) {
  Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (20, 'Counsel', 'C')");
  Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID, DEFAULT_HOURS) values (100, "
      "'Group Class', 20, 2)");
  Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID, DEFAULT_HOURS) values (101, "
      "'small group', 20, 1)");
  cairn::TCairnQuery& Row = Open("QueryCounselingEvents");
  Row.Append();
  TFormEditCounselingEvent Dialog(Module());
  Dialog.show();
  EXPECT_FALSE(Dialog.Attendance()->isVisible());
  Dialog.EventType()->setCurrentIndex(Dialog.EventType()->findText("Group Class"));
  // Setting the index in code does not send activated, the signal for a user's choice, so the test
  // sends it itself.
  Dialog.EventType()->activated(Dialog.EventType()->currentIndex());
  EXPECT_TRUE(Dialog.Attendance()->isVisible());
  // The time comes from the event type's default of 2 hours. With no minutes to add, the text
  // keeps the space after "hours".
  EXPECT_EQ(Dialog.TimeText(), "2 hours ");
  // The warning stops accept and the dialog stays open. With "small group" chosen instead, the
  // next accept gets as far as the missing location.
  Prompt.Expect(pkWarning, GroupForIndividualText);
  Dialog.accept();
  EXPECT_TRUE(Dialog.isVisible());
  Dialog.EventType()->setCurrentIndex(Dialog.EventType()->findText("small group"));
  Dialog.EventType()->activated(Dialog.EventType()->currentIndex());
  EXPECT_TRUE(Dialog.Attendance()->isVisible());
  Prompt.Expect(pkWarning, LocationRequiredText);
  Dialog.accept();
  Child<QPushButton>(Dialog, "ButtonCancel")->click();
  EXPECT_FALSE(Dialog.isVisible());
  Row.Cancel();
}

// OK is pressed three times. Each press reports the first thing missing, contact type before case
// manager, and the third closes the dialog.
TEST_F(Windows, TheCaseManagementDialogNeedsAContactTypeAndACaseManager) {
  Run("insert into Case_Management_Choices (Contact_CD, Contact_Desc, Usage) "
      "values ('V', 'Visit', 'E')");
  Run("insert into Case_Management_Choices (Contact_CD, Contact_Desc, Usage) "
      "values ('P', 'Phone', 'C')");
  // Marks staff member 1 as a case manager, so that the dialog has someone to offer in that list.
  Run("update Staff set Case_Manager = True where Staff_ID = 1");
  cairn::TCairnQuery& Row = Open("QueryCaseManagement");
  Row.Append();
  // The time is held in hours: 1.25 is one hour and 0.25 * 60 = 15 minutes.
  Row.FieldByName("Time_Spent")->SetAsFloat(1.25);
  TFormEditCaseManagementEvent Dialog(Module());
  Dialog.show();
  // Usage decides the list: the "E" row is the one contact type, and the "C" row appears among the
  // contact methods.
  EXPECT_EQ(Dialog.ContactType()->count(), 1);
  EXPECT_EQ(Dialog.ContactMethod()->itemText(0), "Phone");
  EXPECT_EQ(Dialog.TimeText(), "1 hour 15 minutes");
  QPushButton* OK = Child<QPushButton>(Dialog, "ButtonOK");
  Prompt.Expect(pkWarning, ContactTypeRequiredText);
  OK->click();
  Dialog.ContactType()->activated(0);
  Prompt.Expect(pkWarning, CaseManagerRequiredText);
  OK->click();
  Dialog.CaseManager()->activated(0);
  OK->click();
  EXPECT_FALSE(Dialog.isVisible());
  // The row receives the code "V", not the description "Visit", and the staff ID, not the name. It
  // has not been posted, so Cancel discards it.
  EXPECT_EQ(Row.FieldByName("Contact_Type")->AsString(), "V");
  EXPECT_EQ(Row.FieldByName("Counselor_ID")->AsInteger(), 1);
  Row.Cancel();
}

TEST_F(Windows, TheEvaluationEditorAndThePopUpOpen) {
  cairn::TCairnQuery& List = Open("QueryNAPIS");
  List.Append();
  TFormEditNAPIS Editor(Module());
  Editor.show();
  EXPECT_EQ(Editor.windowTitle(), "Manage NAPIS Entry");
  // findChild is called directly because the second lookup must find nothing, which Child would
  // count as a failure. The record number gets no edit field.
  EXPECT_NE(Editor.findChild<QWidget*>("RzDBDateTimeEditHEAD_DATE__Assessment_Date"), nullptr);
  EXPECT_EQ(Editor.findChild<QWidget*>("DBEditRecord_ID"), nullptr);
  Editor.reject();
  List.Cancel();

  Run("insert into Alerts (Person_ID, Note, Client_PopUp, User, Last_Update) values (7, "
      "'Dog bites', True, 'Ada Admin', '2026-03-04')");
  Open("QueryGetClientAlert");
  TFormClientPopUp PopUp(Module());
  PopUp.ShowPopUp();
  PopUp.show();
  EXPECT_EQ(PopUp.windowTitle(), "Client Pop-Up Alert");
  EXPECT_TRUE(PopUp.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(PopUp.Text(), "Dog bites");
  EXPECT_EQ(PopUp.CreatedBy(), "Created by Ada Admin");
  // The stored date 2026-03-04 is shown month first and without leading zeros.
  EXPECT_EQ(PopUp.LastUpdated(), "Last Updated 3/4/2026");
  EXPECT_TRUE(PopUp.Blinking());
  PopUp.ToggleBlinking();
  EXPECT_FALSE(PopUp.Blinking());
}

// ---- Through the main window

class NotesCommands : public testing::TMainWindowTest {
 protected:
  // The scripted file dialogs are handed over through BeforeShow, so they are in place before the
  // window is first shown.
  void SetUp() override {
    OpenWindow("W", {testing::MaeveObiRow},
               [this](TFormClients& Window) { Window.SetFileDialogs(&Files); });
  }
  void TearDown() override {
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    TMainWindowTest::TearDown();
  }
  // Returns the first column of every row, where Value reads one row. It uses the shared
  // QueryGeneric and replaces its statement, so a result still open there is lost.
  std::vector<std::string> Column(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(SQL);
    Query.Open();
    std::vector<std::string> Values;
    for (Query.First(); !Query.Eof(); Query.Next()) Values.push_back(Query.Fields()[0]->AsString());
    Query.Close();
    return Values;
  }
  // The window keeps a pointer to this member. Members of a derived class are destroyed before
  // those of its base, but TearDown has already released Form by then, so the window does not
  // outlive its dialogs.
  TScriptedFileDialogs Files;
};

// The alert is requested once through the rules object and once on the window. The first call
// shows that the rules reach the window's dialog, and a cancelled dialog answers -1 and leaves no
// row.
TEST_F(NotesCommands, CreateAlertCancelledAnswersMinusOneAndTheHookReachesIt) {
  int Shown = 0;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    ++Shown;
    EXPECT_EQ(Dialog.objectName(), "FormEditAlert");
    Dialog.reject();
  };
  EXPECT_EQ(Module().ClientDetailRules().CreateAlert(cairn::Today() + 5), -1);
  EXPECT_EQ(Shown, 1);
  EXPECT_EQ(Column("select count(*) from Notes"), std::vector<std::string>{"0"});
  Form->OnDialogShown = [&](QDialog& Dialog) {
    Dialog.findChild<QPushButton*>("BitBtnOK")->click();
  };
  const int32_t ID = Form->CreateAlert(cairn::Today() + 5);
  EXPECT_GT(ID, 0);
  // 21 is the staff ID under which OpenWindow adds Tess, so the creator becomes the recipient.
  EXPECT_EQ(Column("select Recipient_ID from Alert_Recipients"), std::vector<std::string>{"21"});
}

TEST_F(NotesCommands, ThePopUpIsAddedShownAndDeletedWithItsHistory) {
  Form->OnDialogShown = [&](QDialog& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), "Pop-Up Alert for Maeve Obi");
    static_cast<TFormEditAlertPopUp&>(Dialog).Memo()->setPlainText(
        "Beware of the dog, please knock");
    Dialog.accept();
  };
  Form->ActionAddEditClientPopUpExecute();
  EXPECT_EQ(Column("select Note from Alerts where Person_ID = 1 and Client_PopUp"),
            std::vector<std::string>{"Beware of the dog, please knock"});
  ASSERT_NE(Form->FormClientPopUp(), nullptr);
  EXPECT_TRUE(Form->FormClientPopUp()->isVisible());
  EXPECT_EQ(Form->FormClientPopUp()->Text(), "Beware of the dog, please knock");
  Prompt.Expect(pkConfirmation, DeletePopUpText, paYes);
  Form->ActionDeleteClientPopUpExecute();
  EXPECT_EQ(Column("select count(*) from Alerts"), std::vector<std::string>{"0"});
  // The history entry quotes the first 15 characters of the note: "Beware of the d" from "Beware
  // of the dog, please knock".
  EXPECT_EQ(Column("select Event from History where Event like 'Pop-Up%'"),
            std::vector<std::string>{"Pop-Up (Beware of the d) deleted"});
  EXPECT_FALSE(Form->FormClientPopUp()->isVisible());
}

TEST_F(NotesCommands, AttachViewAndRemoveAFileOfANote) {
  Run("insert into Notes (Person_ID, Category, Note_Date, User) values (1, 'Medical', "
      "'2026-01-05', 'Tess Tester')");
  cairn::TCairnQuery& Notes = Module().Query("QueryNotes");
  // The query is closed and reopened for person 1 so that it picks up the inserted note.
  Notes.Close();
  Notes.ParamByName("Person_ID").SetAsInteger(1);
  Module().OpenQuery(Notes);
  // Called by hand so that the attachment buttons are set for the row just loaded.
  Form->wwDBGridNotesRowChanged();
  auto* View = Form->findChild<QPushButton*>("ActionViewFile");
  ASSERT_NE(View, nullptr);
  EXPECT_FALSE(View->isEnabled());
  const std::vector<uint8_t> Pdf = SmallPdf();
  const std::string Path = TempDirectory + "/letter.pdf";
  {
    // The block closes the file, and so flushes it, before the window reads it.
    QFile File(QString::fromStdString(Path));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(reinterpret_cast<const char*>(Pdf.data()), qint64(Pdf.size()));
  }
  // An empty answer stands for a cancelled file dialog.
  Files.Answer(std::nullopt);
  Form->ActionAttachFileExecute();  // cancelled: nothing
  EXPECT_FALSE(View->isEnabled());
  Files.Answer(Path);
  Form->ActionAttachFileExecute();
  EXPECT_EQ(Files.Asked(),
            (std::vector<std::string>{"open PDF|*.pdf|Word|*.docx", "open PDF|*.pdf|Word|*.docx"}));
  EXPECT_TRUE(View->isEnabled());
  int Pages = 0;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    // A page count of 1 shows that the stored attachment came back as a readable PDF.
    Pages = static_cast<TFormPDFViewer&>(Dialog).PageCount();
    Dialog.reject();
  };
  Form->ActionViewFileExecute();
  EXPECT_EQ(Pages, 1);
  // A file that cannot be read leaves the note as it was and reaches the caller.
  Files.Answer(TempDirectory + "/gone.pdf");
  // The path names no file, so reading fails. View must stay enabled because the earlier
  // attachment is still there.
  EXPECT_THROW(Form->ActionAttachFileExecute(), std::exception);
  EXPECT_TRUE(View->isEnabled());
  Prompt.Expect(pkConfirmation, RemoveAttachmentText, paYes);
  Form->ActionRemoveFileExecute();
  EXPECT_FALSE(View->isEnabled());
}

TEST_F(NotesCommands, TheNotesGridShowsItsSixColumnsAndTheNotesWords) {
  cairn::TCairnQuery& Insert = Module().Query("QueryGeneric");
  Insert.SetSQLText(
      "insert into Notes (Person_ID, Category, Note_Date, Note) values (1, 'Medical', "
      "'2026-01-05', :Note)");
  Insert.ParamByName("Note").SetAsString("{\\rtf1\\ansi {\\b Call} the doctor\\par}");
  Insert.ExecSQL();
  Module().Table("TableClients").Refresh();
  // Going to page 7 first makes the move to page 9 a real change of page, whichever page was open
  // before.
  Form->SetActivePage(7);
  Form->SetActivePage(9);
  auto* Grid = Form->findChild<QTableView*>("wwDBGridNotes");
  ASSERT_NE(Grid, nullptr);
  QStringList Shown;
  QHeaderView* Header = Grid->horizontalHeader();
  // Walks the columns in the order seen on screen. The header may order them differently from the
  // model, so each position is mapped to the model's column before its title or hidden state is
  // read.
  for (int Visual = 0; Visual < Header->count(); ++Visual) {
    const int Logical = Header->logicalIndex(Visual);
    if (!Grid->isColumnHidden(Logical))
      Shown << Grid->model()->headerData(Logical, Qt::Horizontal).toString();
  }
  EXPECT_EQ(Shown, (QStringList{"Date", "User", "Category", "Note", "Follow-Up", "Updated"}));
  ASSERT_EQ(Grid->model()->rowCount(), 1);
  const int NoteColumn = Header->logicalIndex(3);
  auto* Delegate = qobject_cast<QStyledItemDelegate*>(Grid->itemDelegate());
  ASSERT_NE(Delegate, nullptr);
  // The cell holds RTF and the plain words come from the delegate's displayText, so the test asks
  // the delegate. Trimming removes what the closing paragraph mark leaves.
  const QString Text = Delegate->displayText(Grid->model()->index(0, NoteColumn).data(), QLocale());
  EXPECT_EQ(Text.trimmed(), "Call the doctor");
  // The short columns are wide enough for their titles and values: the date is not cut to "1…".
  for (int Visual : {0, 1, 2, 4, 5}) {
    const int Logical = Header->logicalIndex(Visual);
    const QString Title = Grid->model()->headerData(Logical, Qt::Horizontal).toString();
    SCOPED_TRACE(Title.toStdString());
    const QString Value = Delegate->displayText(Grid->model()->index(0, Logical).data(), QLocale());
    EXPECT_GT(Grid->columnWidth(Logical), Grid->fontMetrics().horizontalAdvance(Value));
    EXPECT_GE(Grid->columnWidth(Logical), Header->sectionSizeHint(Logical));
  }
}

// A client's first note, added with the tab's button, enables the commands that need a note at
// once: Print All and Edit, not only after the program is started again.
TEST_F(NotesCommands, TheFirstNoteEnablesPrintAllAndEdit) {
  Form->SetActivePage(9);
  auto* PrintAll = Form->findChild<QPushButton*>("ActionPrintNotes");
  auto* Edit = Form->findChild<QPushButton*>("ActionEditNote");
  auto* Add = Form->findChild<QPushButton*>("ActionAddNote");
  ASSERT_TRUE(PrintAll && Edit && Add);
  EXPECT_FALSE(PrintAll->isEnabled());
  EXPECT_FALSE(Edit->isEnabled());
  ASSERT_TRUE(Add->isEnabled());
  // The click on Add runs the editor before it returns, so the hook that types the note and
  // presses OK must be set first.
  Form->OnDialogShown = [&](QDialog& Dialog) {
    auto& Editor = static_cast<TFormEditNote&>(Dialog);
    QWidget* Note = Editor.findChild<QWidget*>("DBRichEditNote");
    ASSERT_NE(Note, nullptr);
    Note->setFocus();
    QTest::keyClicks(Note, "Knock twice");
    // A simulated click has no effect on a disabled button, so this also proves that OK was
    // enabled by the typing.
    QTest::mouseClick(Editor.ButtonOK(), Qt::LeftButton);
  };
  QTest::mouseClick(Add, Qt::LeftButton);
  EXPECT_EQ(Column("select count(*) from Notes where Person_ID = 1"),
            std::vector<std::string>{"1"});
  EXPECT_TRUE(PrintAll->isEnabled());
  EXPECT_TRUE(Edit->isEnabled());
}

TEST_F(NotesCommands, ReadOnlyRightsOpenNoEditor) {
  Run("insert into Notes (Person_ID, Category, Note_Date) values (1, 'Medical', '2026-01-05')");
  cairn::TCairnQuery& Notes = Module().Query("QueryNotes");
  Notes.Close();
  Notes.ParamByName("Person_ID").SetAsInteger(1);
  Module().OpenQuery(Notes);
  // The letter is lowered after sign-in and loading, so each command has to check the rights when
  // it runs.
  Module().cUserRights = "R";
  int Shown = 0;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    ++Shown;
    Dialog.reject();
  };
  // Each command must refuse with its own error prompt; the counter then proves that no dialog
  // opened behind it.
  for (auto Command :
       {&TFormClients::ActionAddNoteExecute, &TFormClients::ActionEditNoteExecute,
        &TFormClients::ButtonAddAssessmentClick, &TFormClients::BitBtnAddCaseManagementClick,
        &TFormClients::ActionCreateAlertExecute}) {
    Prompt.Expect(pkError, RightsRefusedText);
    (Form.get()->*Command)();
  }
  EXPECT_EQ(Shown, 0);
  // This command refuses by throwing instead of showing a prompt.
  EXPECT_THROW(Form->BitBtnAddADLClick(true), ERightsRefused);
  EXPECT_EQ(Column("select count(*) from Notes"), std::vector<std::string>{"1"});
}

TEST_F(NotesCommands, TheFilterButtonSwitchesAndAddNoteClearsItFirst) {
  Run("insert into Notes (Person_ID, Category, Note_Date) values (1, 'Medical', '2026-01-05')");
  Run("insert into Notes (Person_ID, Category, Note_Date) values (1, 'Housing', '2026-01-06')");
  cairn::TCairnQuery& Notes = Module().Query("QueryNotes");
  auto* Filter = Form->findChild<QComboBox*>("wwDBComboBoxCategoryFilter");
  auto* Button = Form->findChild<QPushButton*>("ActionFilterNotes");
  ASSERT_NE(Filter, nullptr);
  ASSERT_NE(Button, nullptr);
  // The leading space and lower case are deliberate: the filter must still match "Medical", which
  // leaves one of the two notes.
  Filter->setCurrentText(" med");
  Button->click();
  EXPECT_EQ(Button->text(), "C&lear");
  EXPECT_EQ(Notes.RecordCount(), 1);
  // Adding under an active filter first tells the user and clears it. The filter stays cleared
  // although the editor is then cancelled, so both seeded notes are listed again and no third is
  // stored.
  Prompt.Expect(pkInformation, ActiveNotesFilterText);
  Form->OnDialogShown = [&](QDialog& Dialog) { Dialog.reject(); };
  Form->ActionAddNoteExecute();
  EXPECT_EQ(Button->text(), "&Filter");
  EXPECT_TRUE(Filter->currentText().isEmpty());
  EXPECT_EQ(Notes.RecordCount(), 2);
  EXPECT_EQ(Column("select count(*) from Notes"), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace bv

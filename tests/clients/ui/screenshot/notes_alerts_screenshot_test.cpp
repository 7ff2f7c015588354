// The alerts browser with its colours, and the note, alert, assessment, event and attachment
// windows, on a real (virtual) X display.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>
#include <set>

#include "app/data_module1.h"
#include "app/password_hash.h"
#include "app/report_port.h"
#include "app/ui/web_view.h"
#include "clients/alerts_rules.h"
#include "clients/notes_rules.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_assessment.h"
#include "clients/ui/form_browse_alerts.h"
#include "clients/ui/form_client_popup.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/form_edit_alert.h"
#include "clients/ui/form_edit_note.h"
#include "clients/ui/form_event_dialogs.h"
#include "clients/ui/form_pdf_viewer.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Builds the windows for alerts, notes, assessments, events, attachments and pop-ups over seeded
// rows and saves their pictures. SetUp signs in, inserts two clients and a member of staff, and
// makes person 7 the current client. The tests then add their own rows, set Person_ID on the
// queries that take it, open those queries and build the windows on top of them. Windows are shown
// by the tests themselves, and Save waits for them and takes the picture.
class NotesScreenshot : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, SEX, DOB, "
        "HEIGHT, USUAL_WEIGHT, IDEAL_WEIGHT) values (7, '12.0', 'Ann', 'Bell', 'A', 'F', "
        "'1950-02-03', '5'' 4\"', 150, 130)");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS) values (8, "
        "'13.0', 'Carl', 'Dunn', 'A')");
    Run("insert into Staff (Staff_ID, User_ID, Staff_Name, Active) values (2, 'bo', 'Bob Brown', "
        "True)");
    Module().OpenTable(Module().Table("TableClients"), false);
    ASSERT_TRUE(Module().Table("TableClients").Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  // Saves the window's picture after checking it is not blank.
  void Save(QWidget& Window, const char* Name) {
    // A failed ASSERT here leaves this helper only; the test that called it runs on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(80);
    const QImage Image = Window.grab().toImage();
    testing::ExpectScreenshotSaved(Image, QString() + Name + ".png");
  }
};

TEST_F(NotesScreenshot, TheAlertsBrowserShowsItsColours) {
  TAlertsRules Rules(Module());
  const struct {
    // Counted back from today, so a negative number lies ahead: -5 is five days from now. The 0.4
    // added below is a part of a day, 9 hours 36 minutes.
    double DaysAgo;
    const char* Subject;
    const char* Status;
    int Person;
  } Alerts[] = {{0, "Call about meals", "N", 7}, {3, "Check diet", "I", 8},
                {12, "Overdue visit", "N", 7},   {40, "Finished review", "C", 8},
                {-5, "Next month", "N", 7},      {400, "Last year", "N", 8}};
  for (const auto& A : Alerts) {
    // AddAlert makes the record and returns its number; the update then fills in that same row of
    // Notes, and both recipients are tied to it.
    const int32_t ID = Rules.AddAlert(cairn::Today() - A.DaysAgo + 0.4);
    Run(std::string("update Notes set Subject = '") + A.Subject + "', Status = '" + A.Status +
        "', Priority = '2', Person_ID = " + std::to_string(A.Person) +
        " where Record_ID = " + std::to_string(ID));
    Rules.AddRecipient(1, ID, "O");
    Rules.AddRecipient(2, ID, "C");
  }
  TFormBrowseAlerts Browser(Module());
  Browser.show();
  Browser.findChild<QCheckBox*>("CheckBoxFilter")->setChecked(false);
  Save(Browser, "alerts_browser");
}

TEST_F(NotesScreenshot, TheNoteEditorWithItsFollowUp) {
  Run("insert into Notes (Person_ID, Category, Note_Date, User, Creator_ID, Subject, "
      "Alert_DateTime, Priority, Status) values (7, 'Medical', '2026-12-01', 'Ada Admin', 1, "
      "'Doctor visit', '2026-12-20 10:00', '1', 'N')");
  cairn::TCairnQuery& Notes = Module().Query("QueryNotes");
  // The parameter has to be set before the query opens, as it picks whose notes are read. The open
  // row then supplies the Record_ID for the recipient, which the insert above did not name.
  Notes.ParamByName("Person_ID").SetAsInteger(7);
  Module().OpenQuery(Notes);
  TAlertsRules(Module()).AddRecipient(1, Notes.FieldByName("Record_ID")->AsInteger(), "O");
  TNotesRules Rules(Module());
  TFormEditNote Editor(Module(), Rules);
  Editor.show();
  Save(Editor, "note_editor_follow_up");
  Editor.reject();
}

TEST_F(NotesScreenshot, TheAlertEditorAssessmentAndEventDialogs) {
  TAlertsRules Rules(Module());
  const int32_t ID = Rules.AddAlert(cairn::Today() + 1);
  Rules.AddRecipient(1, ID, "O");
  {
    TFormEditAlert Editor(Module());
    Editor.SetAlertID(ID);
    Editor.SetAppendMode(true);
    Editor.show();
    Save(Editor, "alert_editor");
    Editor.reject();
  }
  cairn::TCairnQuery& Assessments = Module().Query("QueryAssessments");
  Assessments.ParamByName("Person_ID").SetAsInteger(7);
  Module().OpenQuery(Assessments);
  // A new row is under way in the query while the dialog is up, and Cancel after the block drops
  // it unstored. The counseling and case management events below go the same way.
  Assessments.Append();
  {
    TFormAssessment Dialog(Module(), {{"SYSTOLIC_PRESSURE", 3}, {"SUMMARY", 4}});
    Dialog.show();
    Save(Dialog, "assessment");
    TFormCalculateCaloricRequirement Calculator(Module());
    Calculator.show();
    Calculator.Activity()->setCurrentIndex(1);
    Save(Calculator, "caloric_requirement");
    Dialog.reject();
  }
  Assessments.Cancel();
  cairn::TCairnQuery& Counseling = Module().Query("QueryCounselingEvents");
  Counseling.ParamByName("Person_ID").SetAsInteger(7);
  Module().OpenQuery(Counseling);
  Counseling.Append();
  {
    TFormEditCounselingEvent Dialog(Module());
    Dialog.show();
    Save(Dialog, "counseling_event");
  }
  Counseling.Cancel();
  cairn::TCairnQuery& Cases = Module().Query("QueryCaseManagement");
  Cases.ParamByName("Person_ID").SetAsInteger(7);
  Module().OpenQuery(Cases);
  Cases.Append();
  {
    TFormEditCaseManagementEvent Dialog(Module());
    Dialog.show();
    Save(Dialog, "case_management_event");
  }
  Cases.Cancel();
}

TEST_F(NotesScreenshot, ThePdfViewerAndThePopUp) {
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  {
    // The end of the block destroys the painter and then the writer, in reverse order of their
    // making, which completes the PDF in Bytes before the viewer is given it.
    QPdfWriter Writer(&Buffer);
    QPainter Painter(&Writer);
    QFont Font = Painter.font();
    Font.setPointSize(24);
    Painter.setFont(Font);
    // A QPdfWriter counts 1200 units to the inch by default, so within the margins the text starts
    // a third of an inch across, with its baseline two thirds of an inch down.
    Painter.drawText(400, 800, "Letter from the clinic");
  }
  TFormPDFViewer Viewer(Module());
  Viewer.LoadAttachment({Bytes.begin(), Bytes.end()});
  Viewer.resize(700, 600);
  Viewer.show();
  Save(Viewer, "pdf_viewer");
  Run("insert into Alerts (Person_ID, Note, Client_PopUp, User, Last_Update) values (7, 'Dog in "
      "the yard - ring twice and wait', True, 'Ada Admin', '2026-03-04')");
  cairn::TCairnQuery& PopUp = Module().Query("QueryGetClientAlert");
  PopUp.ParamByName("Person_ID").SetAsInteger(7);
  Module().OpenQuery(PopUp);
  TFormClientPopUp Window(Module());
  Window.ShowPopUp();
  Window.show();
  Save(Window, "client_popup");
}

TEST_F(NotesScreenshot, TheNotesTabWithItsFilter) {
  // The main window's web view is swapped for a recording one. The factory outlives this call, so
  // it is set before the form is built, and an empty one is put back after the form is gone.
  SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
  Module().cUserRights.clear();
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText(
      "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level, Password) values "
      "(21, 'tess', 'Tess Tester', true, 'W', :Password)");
  // The stored value is a hash of the same password that the sign-in port passes to SignInUser
  // below; change one without the other and the sign-in is refused.
  Query.ParamByName("Password").SetAsString(HashPassword("tess-secret", 10));
  Query.ExecSQL();
  Run("insert into Notes (Person_ID, Category, Note_Date, User) values (7, 'Medical', "
      "'2026-12-01', 'Tess Tester')");
  Run("insert into Notes (Person_ID, Category, Note_Date, User) values (7, 'Housing', "
      "'2026-12-05', 'Tess Tester')");
  {
    TFormClients Form(Module());
    // The port signs the user in without asking, and reports success only for soAccepted. It has
    // to be in place before FormActivate.
    Form.SetSignInPort([](TDataModule1& M, QWidget*) {
      return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
    });
    Form.resize(1280, 860);
    Form.show();
    Form.FormActivate();
    // Two clients are seeded and the notes belong to person 7, so that row is made current before
    // the tab is shown.
    ASSERT_TRUE(Module().Table("TableClients").Locate("PERSON_ID", cairn::Variant(7), {}));
    Form.SetActivePage(9);
    Save(Form, "main_window_notes_tab");
  }
  SetWebViewFactory({});
}

}  // namespace
}  // namespace bv

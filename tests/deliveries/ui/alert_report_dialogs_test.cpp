// The alert and case-management report options as staff use them, opened through the window
// catalogue: the catalogue with the agency's templates and the staff preference, the OK rules,
// the alerts and events each choice selects, every built-in report printed to PDF and read back,
// the settings kept, a missing template and an event type that cannot be translated.

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/ini_file.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/check_combo.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/report_printer.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/data_module3.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/deliveries_windows.h"
#include "deliveries/ui/form_alerts_report_choice.h"
#include "deliveries/ui/form_case_management_report_choice.h"
#include "engine/access/query.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

// The literal dates further down, such as 12/11/2026 for Today - 3 and 12/09/2026 for Today - 5,
// hold while the fixture's day is 12/14/2026.
const cairn::TDateTime Today = testing::FixtureToday;

// Each test starts from the same small set of alerts and events, picked so that a single filter
// rule decides whether a row is printed. Windows come from the catalogue through Open(), and
// Print() presses the real OK button; the port's printer is replaced by one that writes a PDF,
// whose text the tests search.
class AlertReportDialogs : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    // The templates are copied into the data directory, so a test can add one of its own there or
    // delete one.
    InstallReportTemplates(DataDirectoryFile(Module(), ""));
    // The signed-in user is tied to Staff row 21 below; the "current user" choices select Ada's
    // rows through this.
    Module().cUserName = "admin";
    Module().iStaffID = 21;
    // The fixture's own staff go first, which leaves Ada at index 0 and Ben at index 1 in the name
    // lists.
    Run("delete from Staff");
    // The preference 5 is the index at which the alerts window is expected to open its report
    // list.
    Run("insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Case_Manager, "
        "Preferred_Alerts_Report) values (21, 'admin', 'Ada Admin', true, true, 5)");
    Run("insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Case_Manager) values (22, "
        "'ben', 'Ben Boss', true, true)");
    Run("update Clients set Status = 'I' where Person_ID = 8");
    // Alert 1 is incomplete and three days late, alert 2 is ten days late and so outside the
    // seven-day window, alert 3 is complete, and alert 4 has no recipient, so it can show up under
    // all users but not under one person.
    Alert(1, 7, Today - 3, "H", "", "Call back", "Intake", {21});
    Alert(2, 8, Today - 10, "L", "", "Send menu", "Kitchen", {22});
    Alert(3, 7, Today - 1, "M", "C", "Check diet", "Intake", {21});
    Alert(4, 8, Today - 2, "H", "", "Nobody's", "Intake", {});
    // This note has no Alert_DateTime and must stay out of the alert reports even when all users
    // are chosen.
    Run("insert into Notes (Record_ID, Person_ID, Subject) values (5, 7, 'Plain note')");
    // Type 'M' makes event 60 case management. Event 61 counts as well through its service -1,
    // while event 55 belongs to service 1 and must not be printed.
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (3, 'Case Mgmt', "
        "'M')");
    Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (60, 'Assessment', 3)");
    Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (61, 'Any', -1)");
    Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (55, 'Meal', 1)");
    // The SQL literal '''' is a code of one single quote, which tests how the event type filter
    // handles quoting.
    for (const char* Row : {"'P', 'Phone call'", "'H', 'Home visit'", "'''', 'Other'"})
      Run("insert into Case_Management_Choices (Contact_CD, Contact_Desc, Usage) values (" +
          std::string(Row) + ", 'E')");
    // Ada has today's phone call and an older event, Ben has tomorrow's completed visit. One row
    // carries a referral from somewhere and another a referral to somewhere, for the two referral
    // reports.
    Event(7, Today, 21, 60, "P", false, "'Hospital'", "null");
    Event(8, Today + 1, 22, 61, "H", true, "null", "'Food bank'");
    Event(7, Today, 21, 55, "P", false, "null", "null");
    Event(8, Today - 5, 21, -1, "'", false, "null", "null");
    Data = std::make_unique<TDataModule3>(Module());
    // This takes the place of real printing: a later report overwrites the same PDF, and
    // PrintCount lets a test prove that the printer was not reached.
    Port.SetPrinter([this](TReportPort& Report) {
      testing::RenderReportToPdf(Report, &Module().ReportPipelines(), PdfFile);
      ++PrintCount;
    });
    RegisterDeliveriesWindows();
    // The dialogs get at the data module and the port through these raw pointers, so both have to
    // be set before Open() is called.
    SetChoiceReportModules(Data.get(), &Port);
  }
  void TearDown() override {
    // The pointers are cleared before Data is freed; the other way round, the dialogs' shared
    // setting would point at a destroyed module.
    SetChoiceReportModules(nullptr, nullptr);
    Data.reset();
    TDeliveriesTest::TearDown();
  }
  void Alert(int ID, int Person, cairn::TDateTime Due, const char* Priority, const char* Status,
             const char* Subject, const char* Department, std::vector<int> Recipients) {
    // Date() returns a SQL literal, and substr(6, 10) cuts the ten characters of the date out of
    // it to add a time, so a change to that literal's form breaks this line. Subject is quoted
    // because "Nobody's" holds an apostrophe; Department, Priority and Status are pasted in as
    // they are.
    Run("insert into Notes (Record_ID, Person_ID, Alert_DateTime, Priority, Status, Subject, "
        "Department, Note) values (" +
        std::to_string(ID) + ", " + std::to_string(Person) + ", cast('" + Date(Due).substr(6, 10) +
        " 09:30' as timestamp), '" + Priority + "', '" + Status + "', " +
        cairn::TCairnEngine::QuotedSQLStr(Subject) + ", '" + Department + "', cast('Note of " +
        std::to_string(ID) + "' as blob))");
    // An empty list writes no recipient row, which is how alert 4 comes to belong to nobody.
    for (int R : Recipients)
      Run("insert into Alert_Recipients (Alert_ID, Recipient_ID) values (" + std::to_string(ID) +
          ", " + std::to_string(R) + ")");
  }
  // From and To go into the SQL unchanged, so the caller passes either null or a text with its own
  // quotes, as in "'Hospital'". Contact is quoted here, and the client code is built from the
  // person: 7 gives C-7.
  void Event(int Person, cairn::TDateTime D, int Manager, int EventID, const char* Contact,
             bool Complete, const char* From, const char* To) {
    Run("insert into Events (PERSON_ID, CLIENT_ID, EVENT_DATE, EVENT_ID, COUNSELOR_ID, "
        "CONTACT_TYPE, FLLW_COMPL, REFERRED_FROM, REFERRED_TO) values (" +
        std::to_string(Person) + ", 'C-" + std::to_string(Person) + "', " + Date(D) + ", " +
        std::to_string(EventID) + ", " + std::to_string(Manager) + ", " +
        cairn::TCairnEngine::QuotedSQLStr(Contact) + ", " + (Complete ? "true" : "false") + ", " +
        From + ", " + To + ")");
  }
  // Creates the window by its class name, as the catalogue does for the program, and hands it over
  // as its real type. Form is taken before release(), so ownership moves from Dialog to Result
  // without a second owner.
  template <class T>
  std::unique_ptr<T> Open(const char* FormClass) {
    std::unique_ptr<QDialog> Dialog =
        TWindowCatalogue::Instance().CreateDialog(FormClass, Module(), nullptr);
    EXPECT_NE(Dialog, nullptr);
    auto* Form = dynamic_cast<T*>(Dialog.get());
    EXPECT_NE(Form, nullptr);
    Dialog.release();
    std::unique_ptr<T> Result(Form);
    Result->show();
    return Result;
  }
  std::string Print(TChoiceReportDialog& Form) {
    // The previous PDF is removed first, so the text returned belongs to this click and an empty
    // string means that nothing was printed.
    std::filesystem::remove(PdfFile);
    QTest::mouseClick(Form.ButtonOK(), Qt::LeftButton);
    return std::filesystem::exists(PdfFile) ? testing::PdfText(PdfFile) : std::string();
  }
  // click() acts like the user's press and sets off the window's handlers; on a disabled button it
  // does nothing.
  static void Choose(QButtonGroup* Group, int Index) { Group->button(Index)->click(); }
  static bool Has(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
  }
  // Folder is declared before PdfFile because members are initialised in order and the path is
  // built from the folder.
  QTemporaryDir Folder;
  std::string PdfFile = Folder.path().toStdString() + "/report.pdf";
  std::unique_ptr<TDataModule3> Data;
  TReportPort Port;
  int PrintCount = 0;
};

TEST_F(AlertReportDialogs, TheAlertsCatalogueTheOKRulesAndTheChoicesSelection) {
  // The file must be there before the window opens and fills its list. The part of the name after
  // USERREPORTALERTS becomes the caption, and the entry follows the eight built-in ones at index
  // 8. The template is not printed here, so "{}" will do as its content.
  std::ofstream(DataDirectoryFile(Module(), "USERREPORTALERTSMine.rtm")) << "{}";
  auto Form = Open<TFormAlertsRepChoice>("TFormAlertsRepChoice");
  EXPECT_EQ(Form->windowTitle(), "Alerts/Follow-Up Reports");
  QComboBox* Reports = Form->RzComboBoxReportName();
  ASSERT_EQ(Reports->count(), 9);
  EXPECT_EQ(Reports->itemText(8), "Mine (User-Defined)");
  EXPECT_EQ(Reports->currentIndex(), 5) << "the staff member's preference";
  EXPECT_TRUE(Form->ButtonOK()->isEnabled());
  Reports->setCurrentIndex(AlertsSeparatorIndex);
  EXPECT_FALSE(Form->ButtonOK()->isEnabled()) << "the separator does not run";
  Reports->setCurrentIndex(8);
  EXPECT_TRUE(Form->ButtonOK()->isEnabled());
  EXPECT_FALSE(Form->RzRadioGroupDueDates()->button(0)->isEnabled()) << "a template of its own";
  Reports->setCurrentIndex(0);
  EXPECT_TRUE(Form->RzRadioGroupDueDates()->button(0)->isEnabled());

  // A selected user needs a name; picking one selects it, a click elsewhere clears it.
  Choose(Form->RzRadioGroupStaffMember(), scSelectedUser);
  EXPECT_FALSE(Form->ButtonOK()->isEnabled());
  Form->wwDBLookupComboSelectedUser()->setCurrentIndex(1);  // Ben Boss
  EXPECT_TRUE(Form->ButtonOK()->isEnabled());
  Choose(Form->RzRadioGroupStaffMember(), scCurrentUser);
  EXPECT_EQ(Form->wwDBLookupComboSelectedUser()->currentIndex(), -1);
  // No radio button is clicked here: choosing the name is what moves the group to the selected
  // user.
  Form->wwDBLookupComboSelectedUser()->setCurrentIndex(1);
  EXPECT_EQ(Form->RzRadioGroupStaffMember()->checkedId(), scSelectedUser);

  // Ben's alerts of any date: alert 2 only. A status must be checked once "Selected Status:".
  Choose(Form->RzRadioGroupDueDates(), ddAllDueDates);
  EXPECT_TRUE(Has(Print(*Form), "Send menu"));
  Choose(Form->RzRadioGroupClientStatus(), 1);
  EXPECT_FALSE(Form->ButtonOK()->isEnabled());
  Form->CheckedComboBoxClientStatus()->ClickCheck(0);  // Active
  EXPECT_TRUE(Form->ButtonOK()->isEnabled());
  EXPECT_FALSE(Has(Print(*Form), "Send menu")) << "client 8 is inactive";
  // Going back to the first choice also drops the check on Active, so the cases below run without
  // a status filter.
  Choose(Form->RzRadioGroupClientStatus(), 0);
  EXPECT_EQ(Form->CheckedComboBoxClientStatus()->GetCheckedCount(), 0);

  // Completion 0 leaves out completed alerts and 1 includes them. For example, the second case
  // adds "Check diet" to the first because alert 3 has status C, and the third drops the recipient
  // rule and so gains "Nobody's". The last one lists alert 2, ten days late, but not alert 1 at
  // three days.
  struct TCase {
    int Staff, Due, Completion;
    std::vector<const char*> Listed, Left;
  } Cases[] = {
      // Due from seven days ago through today, the current user's, incomplete.
      {scCurrentUser, ddCurrentlyDue, 0, {"Call back"}, {"Check diet", "Send menu", "Nobody's"}},
      {scCurrentUser, ddCurrentlyDue, 1, {"Call back", "Check diet"}, {"Nobody's"}},
      {scAllUsers, ddCurrentlyDue, 0, {"Call back", "Nobody's"}, {"Send menu", "Plain note"}},
      {scAllUsers, ddOverDue, 0, {"Send menu"}, {"Call back", "Nobody's"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Staff) + " " + std::to_string(C.Due));
    // All three groups are set for each case, since the window is reused and would otherwise keep
    // the previous case's choices.
    Choose(Form->RzRadioGroupStaffMember(), C.Staff);
    Choose(Form->RzRadioGroupDueDates(), C.Due);
    Choose(Form->RzRadioGroupCompletion(), C.Completion);
    const std::string Text = Print(*Form);
    for (const char* Part : C.Listed) EXPECT_TRUE(Has(Text, Part)) << Part << "\n" << Text;
    for (const char* Part : C.Left) EXPECT_FALSE(Has(Text, Part)) << Part << "\n" << Text;
  }
  // The query must be closed again after printing even though its window stays open.
  EXPECT_FALSE(Data->Query("QueryAlerts").Active());
  EXPECT_TRUE(Form->isVisible()) << "the window stays open for the next report";
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(AlertReportDialogs, EveryBuiltInReportPrintsItsTemplate) {
  auto Alerts = Open<TFormAlertsRepChoice>("TFormAlertsRepChoice");
  // The widest choices, so that the reports have both staff members' alerts and the completed one
  // to show.
  Choose(Alerts->RzRadioGroupStaffMember(), scAllUsers);
  Choose(Alerts->RzRadioGroupDueDates(), ddAllDueDates);
  Choose(Alerts->RzRadioGroupCompletion(), 1);
  for (int Index = 0; Index < ChoiceReportBuiltIns; ++Index) {
    // The separator takes up an index in the list but has no report to print.
    if (Index == AlertsSeparatorIndex) continue;
    SCOPED_TRACE(Index);
    Alerts->RzComboBoxReportName()->setCurrentIndex(Index);
    const std::string Text = Print(*Alerts);
    // The printed text is compared with a stored reference named after the index, so reordering
    // the reports means renaming those files too.
    testing::ExpectMatchesReference(Text, "deliveries",
                                    "alerts_report_" + std::to_string(Index) + ".txt");
    // The staff members by name, the reports by staff member in their group headings too.
    EXPECT_TRUE(Has(Text, "Ada Admin") && Has(Text, "Ben Boss"));
    EXPECT_FALSE(Has(Text, "Staff member 2"));
    // The list index is also the index into AlertReportDefs(), so the two must keep the same
    // order.
    EXPECT_EQ(Port.TemplateFile(),
              DataDirectoryFile(Module(), AlertReportDefs()[size_t(Index)].Template));
  }
  auto Cases = Open<TFormCaseManagementReportChoice>("TFormCaseManagementReportChoice");
  EXPECT_EQ(Cases->windowTitle(), "Case Management Reports");
  // The start is set before the end. The range then runs from 12/07 to 12/15 and takes in the four
  // inserted events, the meal included, so the meal's absence is due to its type and not its date.
  Cases->wwDBDateTimePicker1()->SetValue(Today - 7);
  Cases->wwDBDateTimePicker2()->SetValue(Today + 1);
  Choose(Cases->RzRadioGroupCaseManager(), scAllUsers);
  Choose(Cases->RzRadioGroupCompletion(), 1);
  // This window starts on the printer; the screen choice ends up in the same PDF through the port.
  Cases->RzRadioButtonScreen()->setChecked(true);
  for (int Index = 0; Index < ChoiceReportBuiltIns; ++Index) {
    SCOPED_TRACE(Index);
    Cases->RzComboBoxReportName()->setCurrentIndex(Index);
    const std::string Text = Print(*Cases);
    testing::ExpectMatchesReference(Text, "deliveries",
                                    "case_management_report_" + std::to_string(Index) + ".txt");
    EXPECT_FALSE(Has(Text, "Meal")) << "event 55 is no case management";
    // Report 6 keeps rows with a referral source, which client 7 has and client 8 has not; report
    // 7 does the same for the referral target, with the clients the other way round.
    if (Index == 6) {
      EXPECT_TRUE(Has(Text, "Hospital"));
      EXPECT_FALSE(Has(Text, "Ann8"));
    }
    if (Index == 7) {
      EXPECT_TRUE(Has(Text, "Food bank"));
      EXPECT_FALSE(Has(Text, "Ann7"));
    }
  }
  // Seven alert reports, the separator being skipped, and eight case management reports.
  EXPECT_EQ(PrintCount, 15);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(AlertReportDialogs, CaseManagementDatesManagersAndEventTypes) {
  auto Form = Open<TFormCaseManagementReportChoice>("TFormCaseManagementReportChoice");
  EXPECT_EQ(Form->wwDBDateTimePicker1()->Value(), Today) << "today at first";
  // The types are listed by description and not in the order inserted, so index 0 is code H, 1 is
  // the quote and 2 is P.
  EXPECT_EQ(Form->CheckedComboBoxEventType()->Items(),
            QStringList({"Home visit", "Other", "Phone call"}));
  // One day: the current user's incomplete events of today.
  std::string Text = Print(*Form);
  EXPECT_TRUE(Has(Text, "Ann7"));
  // Client 8 drops out on two grounds: tomorrow's event is Ben's and complete, and the older one
  // lies before the single day chosen.
  EXPECT_FALSE(Has(Text, "Ann8"));
  // The end follows a start moved past it, the start an end moved before it.
  Form->wwDBDateTimePicker1()->SetValue(Today + 2);
  EXPECT_EQ(Form->wwDBDateTimePicker2()->Value(), Today + 2);
  Form->wwDBDateTimePicker2()->SetValue(Today - 7);
  EXPECT_EQ(Form->wwDBDateTimePicker1()->Value(), Today - 7);
  // This end is not before the start, so the start stays at Today - 7 and the range covers both
  // the event of 12/09 and tomorrow's.
  Form->wwDBDateTimePicker2()->SetValue(Today + 1);
  Choose(Form->RzRadioGroupCaseManager(), scAllUsers);
  Choose(Form->RzRadioGroupCompletion(), 1);
  // Only "Other", whose code holds a quote.
  Form->CheckedComboBoxEventType()->ClickCheck(1);
  Text = Print(*Form);
  // The event with the quote as its code is dated Today - 5, the phone call Today. A code put into
  // the query unescaped would end its string early.
  EXPECT_TRUE(Has(Text, "12/09/2026")) << Text;
  EXPECT_FALSE(Has(Text, "12/14/2026")) << Text;
  // A selected case manager.
  Form->CheckedComboBoxEventType()->ClickCheck(1);
  // The second click on "Other" took its check off again; Ben has no event of that type, so his
  // report would otherwise be empty.
  Choose(Form->RzRadioGroupCaseManager(), scSelectedUser);
  EXPECT_FALSE(Form->ButtonOK()->isEnabled());
  Form->wwDBLookupComboDlgCaseManager()->setCurrentIndex(1);  // Ben Boss
  EXPECT_TRUE(Form->ButtonOK()->isEnabled());
  Text = Print(*Form);
  EXPECT_TRUE(Has(Text, "Ben Boss"));
  EXPECT_FALSE(Has(Text, "Ada Admin"));

  // A type that can no longer be translated: the message, nothing printed.
  Form->CheckedComboBoxEventType()->ClickCheck(0);
  // The type is deleted after the window has listed and checked it, so it is still on screen while
  // its code can no longer be looked up.
  Run("delete from Case_Management_Choices where Contact_CD = 'H'");
  // The expected message is set up before the click, because it appears while Print() is running.
  Prompt.Expect(pkError, EventTypeTranslationText);
  EXPECT_EQ(Print(*Form), "");
  EXPECT_TRUE(Form->ButtonOK()->isEnabled());
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(AlertReportDialogs, TheChoicesAreKeptAndASelectedUserReturnsAsAllUsers) {
  {
    auto Form = Open<TFormAlertsRepChoice>("TFormAlertsRepChoice");
    // Picking a name selects "selected user", the choice that must not come back as such.
    Form->wwDBLookupComboSelectedUser()->setCurrentIndex(0);
    Choose(Form->RzRadioGroupDueDates(), ddOverDue);
    Form->CheckedComboBoxClientStatus()->ClickCheck(1);
    Form->CheckedComboBoxClientStatus()->ClickCheck(3);
    Form->RzRadioButtonPrinter()->setChecked(true);
    // Closing without printing is enough to save the choices; the settings file is read only after
    // this.
    Form->reject();
  }
  const TIniFile User(Module().UserIniFileName());
  EXPECT_EQ(User.ReadString("FormAlertsRepChoice", "StaffManagerSelection", ""), "1");
  // The checked items are stored as a sum of bits: items 1 and 3 give 2 + 8 = 10. The event types
  // below work alike, where item 2 gives 4.
  EXPECT_EQ(User.ReadString("FormAlertsRepChoice", "ClientStatusSelection", ""), "10");
  EXPECT_EQ(User.ReadString("FormAlertsRepChoice", "PrintDestination", ""), "P");
  {
    auto Form = Open<TFormAlertsRepChoice>("TFormAlertsRepChoice");
    EXPECT_EQ(Form->RzRadioGroupStaffMember()->checkedId(), scAllUsers);
    EXPECT_EQ(Form->RzRadioGroupDueDates()->checkedId(), ddOverDue);
    // The test did not click this group; checking a status was enough for it to return as
    // "Selected Status:".
    EXPECT_EQ(Form->RzRadioGroupClientStatus()->checkedId(), 1);
    EXPECT_TRUE(Form->CheckedComboBoxClientStatus()->GetChecked(3));
    EXPECT_FALSE(Form->CheckedComboBoxClientStatus()->GetChecked(0));
    EXPECT_TRUE(Form->RzRadioButtonPrinter()->isChecked());
    Form->reject();
  }
  {
    auto Form = Open<TFormCaseManagementReportChoice>("TFormCaseManagementReportChoice");
    EXPECT_TRUE(Form->RzRadioButtonPrinter()->isChecked()) << "the printer at first";
    Form->RzComboBoxReportName()->setCurrentIndex(4);
    Form->wwDBDateTimePicker1()->SetValue(Today - 3);
    Form->CheckedComboBoxEventType()->ClickCheck(2);
    Form->wwDBLookupComboDlgCaseManager()->setCurrentIndex(0);
    Form->reject();
  }
  // The case management choices go to a file in the data directory and not to the user's own. The
  // section is called FormCaseManagementRepChoice, which differs from the window's class name, so
  // renaming either would need care.
  const TIniFile Shared(DataDirectoryFile(Module(), "Brondevalle.ini"));
  EXPECT_EQ(Shared.ReadString("FormCaseManagementRepChoice", "EventTypes", ""), "4");
  EXPECT_EQ(Shared.ReadString("FormCaseManagementRepChoice", "CaseManagerSelection", ""), "1");
  EXPECT_EQ(Shared.ReadString("FormCaseManagementRepChoice", "BeginDate", ""), "12/11/2026");
  auto Form = Open<TFormCaseManagementReportChoice>("TFormCaseManagementReportChoice");
  EXPECT_EQ(Form->RzComboBoxReportName()->currentIndex(), 4);
  // The saved date wins over today, which a window without settings starts with.
  EXPECT_EQ(Form->wwDBDateTimePicker1()->Value(), Today - 3);
  EXPECT_TRUE(Form->CheckedComboBoxEventType()->GetChecked(2));
  EXPECT_EQ(Form->RzRadioGroupCaseManager()->checkedId(), scAllUsers);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(AlertReportDialogs, AMissingTemplateIsNamedAndNothingPrints) {
  const std::string File = DataDirectoryFile(Module(), "AlertsStaffDueClient.rtm");
  // SetUp() has just installed this template, the one report 0 needs, so its removal is the only
  // thing wrong.
  std::filesystem::remove(File);
  auto Form = Open<TFormAlertsRepChoice>("TFormAlertsRepChoice");
  Form->RzComboBoxReportName()->setCurrentIndex(0);
  // The warning ends with the full path, which tells staff which file to restore.
  Prompt.Expect(pkWarning, std::string(MissingTemplateText) + File);
  EXPECT_EQ(Print(*Form), "");
  EXPECT_EQ(PrintCount, 0);
  // Both buttons must be usable again after the failure, so that another report can be chosen or
  // the window closed.
  EXPECT_TRUE(Form->ButtonOK()->isEnabled());
  EXPECT_TRUE(Form->ButtonCancel()->isEnabled());
  // Without the report modules the dialogs are not available.
  SetChoiceReportModules(nullptr, nullptr);
  // The catalogue is called directly because Open() counts a null dialog as a failure.
  EXPECT_EQ(TWindowCatalogue::Instance().CreateDialog("TFormAlertsRepChoice", Module(), nullptr),
            nullptr);
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv

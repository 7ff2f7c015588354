// The request editors and their deletion dialog offscreen, on the real engine.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QFileInfo>
#include <QTest>

#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/web_view.h"
#include "schedules/ui/form_delivery_deletion_options.h"
#include "schedules/ui/form_alt_routes.h"
#include "schedules/ui/form_delivery_verification.h"
#include "schedules/ui/form_edit_episodic_deliveries.h"
#include "schedules/ui/form_reassign_routes.h"
#include "schedules/ui/form_recurrence.h"
#include "schedules/ui/form_mapped_address.h"
#include "schedules/ui/form_schedule_calendar.h"
#include "schedules/ui/form_view_episodic_client_info.h"
#include "engine/access/table.h"
#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using cairn::EncodeDate;

// The form owns the child, so the pointer is good only while the form lives. A miss is reported
// under the searched name and null is returned.
template <class T>
T* FindIn(QWidget& Form, const char* Name) {
  T* W = Form.findChild<T*>(Name);
  EXPECT_NE(W, nullptr) << Name;
  return W;
}

// One episodic client without requests or routes; each test adds what it needs. TableClients isn't
// opened here: the dialogs get the person id, a client read beforehand or a table of the test's
// own. The tests count on 12/14/2026, a Monday, as today.
class RequestEditors : public testing::TSchedulesTest {
 protected:
  void SetUp() override {
    TSchedulesTest::SetUp();
    Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED, DELIVERY_TYPE, DEF_RTE, DEF_STOP) "
        "values (7, 'C-7', 1, 'E', 'R1', 2)");
  }
  // Date, type and credit all take part in the order, so requests on the same day would still come
  // in a fixed sequence.
  Rows Requests() {
    return Column("select Deliv_Date, Schedule_Type, Fulfilled from EpisodicDeliveries order by "
                  "Deliv_Date, Schedule_Type, Fulfilled");
  }
};

TEST_F(RequestEditors, DeletionOptionsKeepTheirOrderAndCancelIsTheDefault) {
  TFormDeliveryDeletionOptions Dialog;
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Delivery Deletion Options");
  EXPECT_TRUE(FindIn<QPushButton>(Dialog, "ButtonCancel")->isDefault());
  auto* Begin = FindIn<TDBDateEdit>(Dialog, "DateTimePickerBeginning");
  auto* End = FindIn<TDBDateEdit>(Dialog, "DateTimePickerEnding");
  // The dates are filled in from the start, with today and tomorrow, but the beginning can't be
  // changed until the range is chosen.
  EXPECT_FALSE(Begin->isEnabled());
  EXPECT_EQ(Dialog.Beginning(), EncodeDate(2026, 12, 14));
  EXPECT_EQ(Dialog.Ending(), EncodeDate(2026, 12, 15));
  FindIn<QRadioButton>(Dialog, "RadioButtonRange")->setChecked(true);
  EXPECT_TRUE(Begin->isEnabled());
  // Neither date may pass the other. Beginning 12/20 lies after the ending 12/15 and pulls it to
  // 12/20; ending 12/10 then lies before that beginning and pulls it back to 12/10.
  Begin->setDate(QDate(2026, 12, 20));
  EXPECT_EQ(Dialog.Ending(), EncodeDate(2026, 12, 20));
  End->setDate(QDate(2026, 12, 10));
  EXPECT_EQ(Dialog.Beginning(), EncodeDate(2026, 12, 10));
  EXPECT_TRUE(Dialog.RangeChosen());
  EXPECT_FALSE(Dialog.DeleteFulfilled());
}

TEST_F(RequestEditors, EpisodicEditorAddsFromTheCalendarAndDeletesARange) {
  Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
      "Svcs_Used, Delivery_Type, Route, Fulfilled) values (7, 'C-7', cast('2026-12-16' as date), "
      "'E', 1, 'D', 'R1', 'Y')");
  TFormEditEpisodicDeliveries Editor(Module(), 7);
  Editor.show();
  auto* Grid = FindIn<QTableWidget>(Editor, "wwDBGridEpisodicDeliveries");
  auto* Calendar = FindIn<QCalendarWidget>(Editor, "MonthCalendar");
  // The calendar goes back 1095 days, to 12/15/2023: 2024 has a leap day, so that is one day short
  // of three years.
  EXPECT_EQ(Calendar->minimumDate(), QDate(2026, 12, 14).addDays(-1095));
  EXPECT_EQ(Calendar->selectedDate(), QDate(2026, 12, 14));
  ASSERT_EQ(Grid->rowCount(), 1);
  // The credited request: no items, no addresses.
  EXPECT_FALSE(FindIn<QPushButton>(Editor, "ButtonSetItems")->isEnabled());
  EXPECT_EQ(Grid->item(0, 8)->checkState(), Qt::Checked);

  // The new request is later than 12/16 and so lands in row 0, with route R1 from the client's
  // defaults. The items button comes on because the credited request is no longer the current one.
  Calendar->setSelectedDate(QDate(2026, 12, 18));
  QTest::mouseClick(FindIn<QPushButton>(Editor, "ButtonAddDelivery"), Qt::LeftButton);
  EXPECT_EQ(Requests(), (Rows{"12/16/2026|E|Y", "12/18/2026|E|"}));
  ASSERT_EQ(Grid->rowCount(), 2);
  EXPECT_EQ(Grid->item(0, 3)->text(), "R1");
  EXPECT_TRUE(FindIn<QPushButton>(Editor, "ButtonSetItems")->isEnabled());

  // Plays the user's part in the options dialog. Beginning stays at 12/14, so the range through
  // 12/31 holds both requests, and true means accepted.
  Editor.ShowDeletionOptions = [](TFormDeliveryDeletionOptions& D) {
    D.findChild<QRadioButton*>("RadioButtonRange")->setChecked(true);
    D.findChild<TDBDateEdit*>("DateTimePickerEnding")->setDate(QDate(2026, 12, 31));
    return true;
  };
  QTest::mouseClick(FindIn<QPushButton>(Editor, "ButtonDelete"), Qt::LeftButton);
  // The credited one stays without the box.
  EXPECT_EQ(Requests(), Rows{"12/16/2026|E|Y"});
  EXPECT_EQ(Grid->rowCount(), 1);
}

TEST_F(RequestEditors, ScheduledEditorHasItsOwnCaptionAndBounds) {
  // The start lies after the stop. No lower bound is set then, and the stop alone moves the
  // selection from today's 12/14 to 12/1.
  Run("update Clients set DELIVERY_TYPE = 'O', START_DTE = cast('2027-01-04' as date), STOP_DTE "
      "= cast('2026-12-01' as date)");
  TFormEditScheduledDeliveries Editor(Module(), 7);
  Editor.show();
  EXPECT_EQ(Editor.windowTitle(), "Edit Scheduled Deliveries");
  EXPECT_FALSE(Editor.Bounds().Min);
  EXPECT_EQ(FindIn<QCalendarWidget>(Editor, "MonthCalendar")->selectedDate(), QDate(2026, 12, 1));
  EXPECT_EQ(FindIn<QTableWidget>(Editor, "wwDBGridEpisodicDeliveries")
                ->horizontalHeaderItem(8)
                ->text(),
            "Credited");
  QTest::mouseClick(FindIn<QPushButton>(Editor, "ButtonAddDelivery"), Qt::LeftButton);
  // Adding takes the selected day as it stands, and this editor stores the type 'S' where the
  // episodic one stores 'E'.
  EXPECT_EQ(Requests(), Rows{"12/1/2026|S|"});
}

TEST_F(RequestEditors, VerificationRunsAgainOnEachDate) {
  TRequestClient Client = ReadRequestClient(Module(), 7);
  // Status and start are set only in the structure handed to the window; the row in Clients is not
  // changed. The request, in contrast, has to be in the database.
  Client.Status = "A";
  Client.StartDte = EncodeDate(2026, 12, 1);
  Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type) values "
      "(7, 'C-7', cast('2026-12-15' as date), 'E')");
  TFormDeliveryVerification Window(Module(), Client);
  Window.show();
  auto* Date = FindIn<TDBDateEdit>(Window, "DateTimePickerDeliveryDate");
  EXPECT_EQ(Date->date(), QDate(2026, 12, 14));
  EXPECT_FALSE(Window.Result().Qualifies);
  // isHidden asks about the label itself, whatever its parents do. Reason 3 shows while the day
  // has no request and gives way to tick 3 once it has one.
  EXPECT_FALSE(FindIn<QLabel>(Window, "LabelReason3")->isHidden());
  EXPECT_EQ(FindIn<QLabel>(Window, "LabelReason3")->text(), "There is no delivery scheduled.");
  EXPECT_EQ(FindIn<QLabel>(Window, "ImageVerdict")->toolTip(),
            "Client does not qualify for a delivery on this date.");
  // Changing the date is enough to run the check again; 12/15 has the request that 12/14 lacks.
  Date->setDate(QDate(2026, 12, 15));
  EXPECT_TRUE(Window.Result().Qualifies);
  EXPECT_TRUE(FindIn<QLabel>(Window, "LabelReason3")->isHidden());
  EXPECT_FALSE(FindIn<QLabel>(Window, "LabelTick3")->isHidden());
  EXPECT_EQ(FindIn<QLabel>(Window, "ImageVerdict")->toolTip(),
            "Client qualifies for a delivery on this date.");
}

TEST_F(RequestEditors, CalendarListsTheWeeksAndPrints) {
  // The index counts weekdays from Sunday as 0. Thirteen Mondays from 12/14/2026 on reach
  // 3/8/2027.
  std::array<bool, 7> Days{};
  Days[1] = true;  // Mondays
  TFormScheduleCalendar Window(Module(), Days, "A");
  Window.show();
  auto* List = FindIn<QListWidget>(Window, "ListBoxDates");
  ASSERT_EQ(List->count(), 13);
  EXPECT_EQ(List->item(0)->text(), "MON\t12/14/2026");
  EXPECT_TRUE(FindIn<QPushButton>(Window, "ButtonClose")->isDefault());
  QTemporaryDir Folder;
  const QString Pdf = Folder.filePath("calendar.pdf");
  bool ButtonsHidden = false;
  // Called in place of the printer dialog, at a moment when the buttons are already hidden, so
  // they stay off the paper. The job goes to a file that is removed with its temporary folder.
  Window.ChoosePrinter = [&](QPrinter& Printer) {
    ButtonsHidden = FindIn<QPushButton>(Window, "ButtonPrint")->isHidden();
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(Pdf);
    return true;
  };
  EXPECT_TRUE(Window.Print());
  EXPECT_TRUE(ButtonsHidden);
  EXPECT_FALSE(FindIn<QPushButton>(Window, "ButtonPrint")->isHidden());
  EXPECT_GT(QFileInfo(Pdf).size(), 0);
  // A second job while one runs is refused.
  TFormScheduleCalendar::PrintInProgress = true;
  Prompt.Expect(pkWarning, PrintInProgressText);
  EXPECT_FALSE(Window.Print());
  // The flag is static and shared by all calendar windows, so left at true it would make a later
  // print in this process fail.
  TFormScheduleCalendar::PrintInProgress = false;
}

TEST_F(RequestEditors, AutoSchedulerDialogMakesTheRequests) {
  TFormRecurrence Dialog(Module(), ReadRequestClient(Module(), 7));
  Dialog.SetDeliveryType("Episodic");
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Auto-Create Episodic Deliveries");
  EXPECT_EQ(FindIn<QTabWidget>(Dialog, "PageControlRecurrence")->currentIndex(), 2);
  auto* OK = FindIn<QPushButton>(Dialog, "ButtonOK");
  EXPECT_FALSE(OK->isEnabled());  // no start date yet
  // The name is padded to 29 characters, 10 of text and 19 blanks, before the service number in
  // brackets.
  EXPECT_EQ(FindIn<QComboBox>(Dialog, "ComboBoxService")->currentText(),
            "Home Meals" + QString(19, ' ') + "[1]");
  // The occurrence count puts today into the empty start.
  FindIn<QSpinBox>(Dialog, "RzSpinEditNumberOfOccurrences")->setValue(3);
  EXPECT_TRUE(OK->isEnabled());
  // OK depends on the page in front: with a start date page 2 is complete, while page 1 also needs
  // a weekday.
  FindIn<QTabWidget>(Dialog, "PageControlRecurrence")->setCurrentIndex(1);
  EXPECT_FALSE(OK->isEnabled());
  FindIn<QCheckBox>(Dialog, "CheckBoxTuesday")->setChecked(true);
  EXPECT_TRUE(OK->isEnabled());
  // Both prompts come from one click, so both are queued first, in the order in which they appear.
  Prompt.Expect(pkConfirmation, CreateDeliveriesQuestionText, paYes);
  Prompt.Expect(pkInformation, "Finished creating 3 Scheduled Deliveries.");
  // Without a limitation, missing delivery days of the agency or the service don't stop the run.
  // Today is a Monday, so the first Tuesday is 12/15 and the others follow at seven days.
  FindIn<QRadioButton>(Dialog, "RadioButtonNoLimitation")->setChecked(true);
  QTest::mouseClick(OK, Qt::LeftButton);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  // The last week is completed: the count is compared before each week.
  EXPECT_EQ(Requests(), (Rows{"12/15/2026|E|", "12/22/2026|E|", "12/29/2026|E|"}));
}

TEST_F(RequestEditors, AutoSchedulerRefusesDaysOnWhichNothingIsDelivered) {
  // The new service has no delivery days ticked; the second case also has an agency without any.
  const struct {
    const char* Limit;
    bool AgencyDays;
    std::string_view Text;
  } Cases[] = {{"RadioButtonServiceDays", true, NoServiceDaysText},
               {"RadioButtonAgencyDays", false, NoAgencyDaysText},
               {"RadioButtonServiceDays", false, NoAgencyDaysText}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Limit);
    // Set before the dialog is built, so it counts no matter when the dialog reads it.
    DeliveryDays(C.AgencyDays ? "MON TUE WED THU FRI" : "");
    TFormRecurrence Dialog(Module(), ReadRequestClient(Module(), 7));
    Dialog.SetDeliveryType("Scheduled");
    Dialog.show();
    FindIn<QSpinBox>(Dialog, "RzSpinEditNumberOfOccurrences")->setValue(2);
    // A radio button is hit on its circle and label, at its left.
    const auto Choose = [&](const char* Name) {
      auto* Radio = FindIn<QRadioButton>(Dialog, Name);
      QTest::mouseClick(Radio, Qt::LeftButton, {}, QPoint(8, Radio->height() / 2));
      EXPECT_TRUE(Radio->isChecked()) << Name;
    };
    Choose(C.Limit);
    auto* OK = FindIn<QPushButton>(Dialog, "ButtonOK");
    ASSERT_TRUE(OK->isEnabled());
    // Told what to do, before any question, and the dialog stays open for another choice.
    Prompt.Expect(pkWarning, C.Text);
    QTest::mouseClick(OK, Qt::LeftButton);
    EXPECT_TRUE(Dialog.isVisible());
    // 0 is also the code of Rejected, so the result alone wouldn't tell an open dialog from a
    // cancelled one; the visibility does.
    EXPECT_EQ(Dialog.result(), 0);
    EXPECT_TRUE(Requests().empty());
    Choose("RadioButtonNoLimitation");
    Prompt.Expect(pkConfirmation, CreateDeliveriesQuestionText, paYes);
    Prompt.Expect(pkInformation, "Finished creating 2 Scheduled Deliveries.");
    QTest::mouseClick(OK, Qt::LeftButton);
    EXPECT_EQ(Dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Requests().size(), 2u);
    // Clears the two requests for the next case, which expects none after its refusal.
    Run("delete from EpisodicDeliveries");
  }
}

TEST_F(RequestEditors, ReassignmentMovesTheCheckedDaysFromTheEditor) {
  Run("insert into Routes (Route_ID, Route_Desc) values ('R1', 'North')");
  Run("insert into Routes (Route_ID, Route_Desc) values ('R2', 'South')");
  Run("update Clients set FIRST_NAME = 'Ada', LAST_NAME = 'Client'");
  // 12/15 is a Tuesday and 12/19 a Saturday, so the weekend command checks just the second.
  for (const char* D : {"2026-12-15", "2026-12-19"})
    Run(std::string("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, "
                    "Schedule_Type, Svcs_Used, Route) values (7, 'C-7', cast('") +
        D + "' as date), 'E', 1, 'R1')");
  TFormEditEpisodicDeliveries Editor(Module(), 7);
  Editor.show();
  bool Narrow = false;
  // Stands in for showing the dialog; true has the editor carry out the reassignment. Index 1 is
  // R2 here, as the list begins with R1.
  Editor.ShowReassignRoutes = [&](TFormReassignScheduledAndEpisodicRoutes& Dialog) {
    Dialog.show();
    auto* OK = FindIn<QPushButton>(Dialog, "ButtonOK");
    EXPECT_EQ(FindIn<QLabel>(Dialog, "RzLabelDefaultRoute")->text(), "R1 - North");
    EXPECT_EQ(FindIn<QGroupBox>(Dialog, "GroupBoxDefaultRoute")->title(),
              "Default route for Ada Client");
    Narrow = FindIn<QGroupBox>(Dialog, "GroupBoxDaySpecificRoutes")->isHidden();
    EXPECT_FALSE(OK->isEnabled());
    Dialog.ApplyCommand(dcWeekendDays);
    EXPECT_TRUE(OK->isEnabled());
    FindIn<QComboBox>(Dialog, "RzComboBoxNewRoute")->setCurrentIndex(1);
    return true;
  };
  Editor.ActionReassignRoutesExecute();
  EXPECT_TRUE(Narrow);  // an episodic client has no day-specific routes
  EXPECT_EQ(Column("select Deliv_Date, Route from EpisodicDeliveries order by Deliv_Date"),
            (Rows{"12/15/2026|R1", "12/19/2026|R2"}));
}

TEST_F(RequestEditors, WeekdayRoutesDialogOpensDaysAndRestoresOnCancel) {
  Run("insert into Routes (Route_ID, Route_Desc) values ('R1', 'North')");
  Run("insert into Routes (Route_ID, Route_Desc) values ('R2', 'South')");
  Run("update Clients set TUE_RTE = 'R1', TUE_STOP = 3, DEF_RTE = 'R2', DEF_STOP = 4");
  // An address for Wednesdays, in force since 12/1, brings its own route; that is why the
  // Wednesday box is locked below.
  Run("insert into Address_Overrides (Person_ID, Override_Type, DOW, Effective_Date, Route) "
      "values (7, 'O', 'WED', cast('2026-12-01' as date), 'R9')");
  std::unique_ptr<cairn::TCairnTable> Clients = NewTable("TableAltRouteClients", "Clients");
  Clients->Open();
  Clients->First();
  {
    TFormAltRoutes Dialog(Module(), *Clients);
    Dialog.show();
    // The default route is shown for reference; a weekday without its own route takes it.
    EXPECT_EQ(FindIn<QLabel>(Dialog, "LabelDefaultRoute")->text(),
              "Default route: R2  South, stop 4");
    auto* Mon = FindIn<QComboBox>(Dialog, "wwDBLookupComboMon");
    EXPECT_EQ(Mon->currentText(), "(default R2)");
    EXPECT_TRUE(Mon->isEnabled());
    EXPECT_FALSE(FindIn<QComboBox>(Dialog, "wwDBLookupComboWed")->isEnabled());
    EXPECT_FALSE(FindIn<QComboBox>(Dialog, "wwDBLookupComboSat")->isEnabled());
    // A stop can be entered only once the day has a route of its own. List entry 0 is the default,
    // 1 is R1 and 2 is R2; a stop of -3 is held at 0.
    auto* MonStop = FindIn<QDoubleSpinBox>(Dialog, "wwDBSpinEditMonStop");
    EXPECT_FALSE(MonStop->isEnabled());
    Mon->setCurrentIndex(2);  // R2
    EXPECT_TRUE(MonStop->isEnabled());
    MonStop->setValue(-3);
    EXPECT_EQ(MonStop->value(), 0);
    FindIn<QComboBox>(Dialog, "wwDBLookupComboTue")->setCurrentIndex(0);
    QTest::mouseClick(FindIn<QPushButton>(Dialog, "ButtonCancel"), Qt::LeftButton);
  }
  // Posting after the cancel matters: a value the dialog had failed to put back would now reach
  // the database. Monday is still empty and Tuesday still R1 with stop 3.
  Clients->Post();
  EXPECT_EQ(Column("select MON_RTE, TUE_RTE, TUE_STOP from Clients"), Rows{"|R1|3"});
  {
    TFormAltRoutes Dialog(Module(), *Clients);
    Dialog.show();
    FindIn<QComboBox>(Dialog, "wwDBLookupComboMon")->setCurrentIndex(2);
    FindIn<QDoubleSpinBox>(Dialog, "wwDBSpinEditMonStop")->setValue(4);
    FindIn<QComboBox>(Dialog, "wwDBLookupComboTue")->setCurrentIndex(0);
    QTest::mouseClick(FindIn<QPushButton>(Dialog, "ButtonOK"), Qt::LeftButton);
  }
  Clients->Post();
  // Tuesday lost its route, and its stop with it.
  EXPECT_EQ(Column("select MON_RTE, MON_STOP, TUE_RTE, TUE_STOP from Clients"), Rows{"R2|4||"});
  Clients->Close();
}

TEST_F(RequestEditors, WeekdayRoutesFollowTheAddressesChangedFromTheDialog) {
  Run("insert into Address_Overrides (Person_ID, Override_Type, DOW, Effective_Date, Route) "
      "values (7, 'O', 'WED', cast('2026-12-01' as date), 'R9')");
  std::unique_ptr<cairn::TCairnTable> Clients = NewTable("TableAltRouteClients", "Clients");
  Clients->Open();
  TFormAltRoutes Dialog(Module(), *Clients);
  Dialog.show();
  auto* Wed = FindIn<QComboBox>(Dialog, "wwDBLookupComboWed");
  EXPECT_FALSE(Wed->isEnabled());
  bool Opened = false;
  // Plays a visit to the address window in which the Wednesday address is ended at 12/13, the day
  // before today. The dialog has to read the addresses again after this returns for the box to
  // open.
  Dialog.ShowAddressOverrides = [&] {
    Opened = true;
    Run("update Address_Overrides set Expire_Date = cast('2026-12-13' as date)");
  };
  QTest::mouseClick(FindIn<QPushButton>(Dialog, "ButtonAlternateAddresses"), Qt::LeftButton);
  EXPECT_TRUE(Opened);
  EXPECT_TRUE(Wed->isEnabled()) << "the Wednesday address has ended";
  QTest::mouseClick(FindIn<QPushButton>(Dialog, "ButtonCancel"), Qt::LeftButton);
  // Drops any edit still open on the table before it is closed.
  Clients->Cancel();
  Clients->Close();
}

TEST_F(RequestEditors, ReviewDialogDeletesTheCheckedRequests) {
  Run("update Clients set FIRST_NAME = 'Ada', LAST_NAME = 'Client'");
  for (const char* D : {"2026-12-10", "2026-12-12", "2026-12-20"})
    Run(std::string("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, "
                    "Schedule_Type, Svcs_Used, Delivery_Type) values (7, 'C-7', cast('") +
        D + "' as date), 'E', 1, 'D')");
  TFormViewEpisodicClientInfo Dialog(Module(), 7, EncodeDate(2026, 12, 14));
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Episodic/Scheduled Client Information");
  EXPECT_EQ(FindIn<QLabel>(Dialog, "DBTextName")->text(), "Ada Client");
  auto* List = FindIn<QListWidget>(Dialog, "CheckListBoxRequests");
  ASSERT_EQ(List->count(), 2);  // the 20th is after the crediting date
  EXPECT_TRUE(List->item(0)->text().startsWith("Thursday, December 10, 2026,  ED: Home Meals"));
  // The list runs oldest first, so item 1 is 12/12; 12/10 is left unchecked and stays.
  List->item(1)->setCheckState(Qt::Checked);
  QTest::mouseClick(FindIn<QPushButton>(Dialog, "ButtonDelete"), Qt::LeftButton);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Requests(), (Rows{"12/10/2026|E|", "12/20/2026|E|"}));
  EXPECT_EQ(HistoryEvents(), Rows{"Uncredited episodic delivery for 12/12/2026 deleted"});
}

TEST_F(RequestEditors, MapShowsTheAlternateAddressOnlyForTheQuickChoice) {
  // Installed before any map window is built, since the window gets its view from the factory. The
  // recording view keeps the addresses it is told to load, and the casts below hold only because
  // of it.
  SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
  Run("update Config set MAPPING = 'G', MAPPING_URL = 'https://maps.example/?a=AXXX&c=CXXX&s=SXXX"
      "&z=ZXXX'");
  const TMapAddress Address{"12 Elm St", "Mill Town", "NY", "10001"};
  {
    TFormMappedAddress Map(Module(), Address);
    Map.show();
    EXPECT_EQ(Map.windowTitle(), "Mapped Address");
    EXPECT_TRUE(static_cast<TRecordingWebView&>(Map.WebView()).Addresses().empty());
  }
  // A new window is built after the change. Each placeholder is replaced by its field, with blanks
  // turned to plus signs: CXXX becomes Mill+Town and SXXX becomes NY.
  Run("update Config set MAPPING = 'Q'");
  TFormMappedAddress Map(Module(), Address);
  Map.show();
  EXPECT_EQ(static_cast<TRecordingWebView&>(Map.WebView()).Addresses(),
            std::vector<std::string>{"https://maps.example/?a=12+Elm+St&c=Mill+Town&s=NY&z=10001"});
  // The factory outlives the test, so it is cleared for the tests that follow.
  SetWebViewFactory({});
}

}  // namespace
}  // namespace bv

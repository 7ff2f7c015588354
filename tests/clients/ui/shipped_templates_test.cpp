// Every report template the program's code opens, on a new installation: the program started as
// staff start it, the templates a new data directory receives, a small day of real rows, and
// each report printed through the command that prints it, to PDF read back as text. One case per
// template: shipped, read by the report layer, and printed with its title and a row's values.
// The templates the agency designs itself ship with no file; their commands say so.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "app/data_module1.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/window_catalogue.h"
#include "billing/billing_sync.h"
#include "billing/invoice_print.h"
#include "billing/ui/form_ar_invoices.h"
#include "billing/ui/form_ar_payments.h"
#include "billing/ui/form_ar_reports.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_currencies.h"
#include "billing/ui/form_customers.h"
#include "clients/client_report_rules.h"
#include "clients/health_rules.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/form_histories.h"
#include "clients/ui/program_start.h"
#include "deliveries/count_reports.h"
#include "deliveries/counseling_report_rules.h"
#include "deliveries/delivery_reports.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/report_holder.h"
#include "deliveries/ui/form_agency_report_choice.h"
#include "deliveries/ui/form_alerts_report_choice.h"
#include "deliveries/ui/form_case_management_report_choice.h"
#include "deliveries/ui/form_counseling_report_choice.h"
#include "deliveries/ui/form_date_range3.h"
#include "deliveries/ui/form_delivery_directions_options.h"
#include "deliveries/ui/form_delivery_report_choice.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "lists/data_module_lists.h"
#include "lists/list_members_rules.h"
#include "refdata/diet_restructure.h"
#include "refdata/ui/form_edit_napis.h"
#include "routing/directions_rules.h"
#include "routing/ui/form_order_routes.h"
#include "schedules/ui/form_address_override.h"
#include "tests/clients/ui/program_test.h"
#include "tests/support/app_fixture.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using cairn::EncodeDate;
using cairn::TDateTime;

// The fixture's today, a Monday: the day the rows below deliver on.
const TDateTime Day = EncodeDate(2026, 12, 14);

// Gives a date literal for the seed rows, so they can be written relative to Day. For example, Day
// - 60 becomes cast('2026-10-15' as date).
std::string SQLDate(TDateTime D) {
  return "cast('" + cairn::FormatDateTime("yyyy-mm-dd", D) + "' as date)";
}

// Starts the program on a fresh data directory, seeds one day's rows and builds a table that pairs
// each template with the command that prints it and the texts to look for. The commands are
// stored, not run, during set-up; a test runs them through Print, which returns the text of the
// PDF. All printing ends in the one PdfFile, and all commands share one database and one billing
// window. A command must therefore leave the data, the template files and OnDialog as the later
// cases need them.
class ShippedTemplates : public testing::TProgramTest {
 protected:
  // The order matters: the templates are installed before the program starts, the rows need the
  // started program's data module, and the printers are set after seeding. The fatal check on the
  // exit code leaves SetUp early, so neither the rows nor the case table exist after a failed
  // start.
  void SetUp() override {
    // A new installation: the templates the first run copies into the data directory.
    InstallReportTemplates(DataDirectory);
    TProgramOptions Options = AdministratorOptions(Prompt);
    Program = std::make_unique<TProgram>(Options);
    Program->Start();
    ASSERT_EQ(Program->ExitCode(), 0);
    Seed();
    // Whatever a command prints goes to the PDF file, whichever port it prints through.
    const TReportPort::TPrinter ToPdf = [this](TReportPort& Report) {
      // The path is the same for each print, which is why Print removes the old file first. The
      // pipelines come from the main data module, and M() is looked up at print time through the
      // captured fixture.
      testing::RenderReportToPdf(Report, &M().ReportPipelines(), PdfFile);
    };
    // Three routes lead to the PDF: the default printer serves the ports that the helpers below
    // create locally without a printer of their own, and the main window and the report holder
    // each have a port that is set directly.
    TReportPort::SetDefaultPrinter(ToPdf);
    Main().ReportPort().SetPrinter(ToPdf);
    Program->FormReportHolder()->ReportHolder.SetPrinter(ToPdf);
    Main().PrinterInstalled = [] { return false; };
    // OnDialog gets the dialog first, so a case can fill in its options. The dialog is then
    // accepted only if it is still visible, because the callback may have closed it already.
    Main().OnDialogShown = [this](QDialog& Dialog) {
      if (OnDialog) OnDialog(Dialog);
      if (Dialog.isVisible()) Dialog.accept();
    };
    // Only fills Table. Nothing is printed until a test calls the stored commands.
    Cases();
  }
  // Runs from the dependent objects to what they depend on: the billing window was built on the
  // program's data module, so it goes before the program, and the base fixture is torn down last.
  void TearDown() override {
    for (const char* Name : {"frmCustomers", "frmARInvoices", "frmARPayments", "frmCurrencies"})
      TFormARSystem::UnregisterBillingForm(Name);
    // The pointer is null when no case opened billing or the window is already gone, and deleting
    // null does nothing.
    delete Billing.data();
    // Objects released with deleteLater wait for an event loop. Delivering their deletion here
    // destroys them while the program and its data module still exist.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Program.reset();
    testing::TAppTest::TearDown();
  }

  // Like Main, this dereferences the running program, so it is valid only from the program's
  // creation in SetUp until TearDown resets it.
  TDataModule1& M() { return Program->DataModule1(); }
  TFormClients& Main() { return *Program->FormClients(); }
  // Run and Value share the module's QueryGeneric. Whatever result set it has open is closed
  // first, so neither may be called while a caller still reads from that query.
  void Run(const std::string& SQL) {
    cairn::TCairnQuery& Query = M().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(SQL);
    Query.ExecSQL();
  }
  std::string File(const std::string& Name) const { return DataDirectory + "/" + Name; }
  // Returns the first field of the first row as text, or an empty string when the query finds no
  // row. The query is closed again before returning, so a following Run starts from a closed
  // query.
  std::string Value(const std::string& SQL) {
    cairn::TCairnQuery& Query = M().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(SQL);
    Query.Open();
    const std::string Text = Query.IsEmpty() ? std::string() : Query.Fields()[0]->AsString();
    Query.Close();
    return Text;
  }

  // A small agency's day: two clients on one route, their deliveries and items, notes and an
  // alert, counseling and case-management events, relations and a household, a disease, an
  // alternate address, a list, a screening and a funder.
  void Seed() {
    // The whole list is built before the first row runs, and the rows then go in from top to
    // bottom. Dates hang on Day: Maeve was born on 14 December 1940, so her birthday falls on Day,
    // and Ben's stop date is Day + 6, 20 December 2026, the same date his History row names. The
    // expected texts in Cases come from these values, so a change here must be matched there.
    for (const std::string& Row : std::vector<std::string>{
             "update Config set ORGANIZATN = 'Brondevalle Meals', ORG_REPORT_NAME = 'Brondevalle "
             "Meals', POSTAL_FORMAT = 'USA', ADVANCE_PREP_DAYS = 0",
             "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Case_Manager) values (22, "
             "'ben', 'Ben Boss', true, true)",
             "insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, "
             "Default_Funding_CD) values (1, 1, 'Home Meals', 'D', 'OAA')",
             "insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (4, "
             "'Counseling', 'C')",
             "insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (3, 'Case "
             "Mgmt', 'M')",
             "insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (70, 'Intake Talk', "
             "4)",
             "insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (60, 'Assessment', 3)",
             "insert into Case_Management_Choices (Contact_CD, Contact_Desc, Usage) values ('P', "
             "'Phone call', 'E')",
             "insert into Locations (LOCATION_ID, LOCATION, LOCATION_CD, DISTRIBUTION_CENTER) "
             "values (1, 'North Centre', 'NC', true)",
             "insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID, DIST_CENTER_CD) values "
             "('R1', 'North Loop', 1, 'NC')",
             "insert into Items (ITEM_ID, MEAL_ITEM, MEAL, NUMBER_MEALS, NUMBER_LABELS, "
             "CONFIRMATION_REQUIRED) values (10, 'Soup', 'L', 1, 1, '-')",
             "insert into Items (ITEM_ID, MEAL_ITEM, MEAL, NUMBER_MEALS, NUMBER_LABELS, "
             "CONFIRMATION_REQUIRED) values (12, 'Stew', 'D', 1, 1, '-')",
             "insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, ITEM_ID, QUANTITY) values "
             "(0, 1, 'MON', 10, 1)",
             "insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low Salt', 'LS')",
             "insert into Race (RACE_CD, RACE_DESC) values ('1', 'Asian')",
             "insert into Cuisines (CUISINE_ID, CUISINE) values (1, 'Kosher')",
             "insert into Zips (ZIP, CITY, COUNTY) values ('62701', 'Springfield', 'Sangamon')",
             "insert into Fundsrcs (FUND_CD, FUND_SRCE, BILLED_PARTY) values ('OAA', 'Older "
             "Americans', '3')",
             "insert into Pricing (Person_ID, Fund_CD, Unit, Amount, Method) values (0, 'OAA', "
             "'L', 5.00, 'F')",
             "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, SVCS_USED, "
             "DELIVERY_TYPE, ONGOING_FREQUENCY, MONDAY, DEF_RTE, DEF_STOP, START_DTE, ADDRESS1, "
             "CITY, STATE, ZIP, PHONE, DOB, SEX, RACE, HIV_STATUS, INTAKE_DTE, HOUSEHOLD_ID, "
             "DIET_RESTR, DIET_DESC, CUISINE_ID, ORG_CLIENT, DEPENDENT, DIRECTIONS, PREFERENCES) "
             "values (1, 'C1', 'Maeve', 'Obi', 'A', 1, 'O', 'A', true, 'R1', 1, " +
                 SQLDate(Day - 60) +
                 ", '12 Oak St', 'Springfield', 'IL', '62701', '217-555-0101', " +
                 SQLDate(EncodeDate(1940, 12, 14)) + ", 'F', '1', '4', " + SQLDate(Day - 4) +
                 ", 1, 1, 'Low Salt', 1, 'N', 'N', 'Ring twice', 'No onions')",
             "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, SVCS_USED, "
             "DELIVERY_TYPE, DEF_RTE, DEF_STOP, START_DTE, STOP_DTE, ADDRESS1, CITY, STATE, ZIP, "
             "DOB, SEX, RACE, HIV_STATUS, INTAKE_DTE, HOUSEHOLD_ID, ORG_CLIENT, DEPENDENT) values "
             "(2, 'C2', 'Ben', 'Ng', 'S', 1, 'O', 'R1', 2, " +
                 SQLDate(Day - 90) + ", " + SQLDate(Day + 6) +
                 ", '14 Oak St', 'Springfield', 'IL', '62701', " + SQLDate(EncodeDate(1945, 3, 2)) +
                 ", 'M', '1', '9', " + SQLDate(Day - 90) + ", 1, 'N', 'N')",
             "insert into Households (HOUSEHOLD_ID) values (1)",
             "insert into Household_Members (HOUSEHOLD_ID, PERSON_ID, ROLE, HEAD_OF_HOUSEHOLD) "
             "values (1, 1, 'Head', true)",
             "insert into Household_Members (HOUSEHOLD_ID, PERSON_ID, ROLE, HEAD_OF_HOUSEHOLD) "
             "values (1, 2, 'Brother', false)",
             "insert into Individuals (INDIV_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, STATE, "
             "ZIP, PHONE1_DESC, PHONE1) values (1, 'Nora', 'Obi', '3 Elm St', 'Troy', 'NY', "
             "'12180', 'Cell', '518-555-0120')",
             "insert into Relationships (PERSON_ID, INDIV_ID, RELATIONSHIP, EMERGENCY_CONTACT) "
             "values (1, 1, 'Daughter', true)",
             "insert into Diseases (DISEASE_ID, DISEASE) values (1, 'Diabetes')",
             "insert into Client_Diseases (PERSON_ID, DISEASE_ID, SORT_ORDER, DIAGONOSIS_DATE) "
             "values (1, 1, 1, " +
                 SQLDate(EncodeDate(2019, 4, 1)) + ")",
             "insert into Assessments (PERSON_ID, CLIENT_ID, ASSESSMENT_DATE) values (1, 'C1', " +
                 SQLDate(Day - 13) + ")",
             "insert into Notes (Record_ID, Person_ID, Note_Date, Alert_DateTime, Priority, "
             "Subject, Department, Category, Note, User) values (1, 1, " +
                 SQLDate(Day - 2) + ", cast('" + cairn::FormatDateTime("yyyy-mm-dd", Day - 1) +
                 " 09:30' as timestamp), 'H', 'Call back', 'Intake', 'Phone', cast('Check the "
                 "freezer' as blob), 'Ada Admin')",
             "insert into Alert_Recipients (Alert_ID, Recipient_ID) values (1, 22)",
             "insert into Events (PERSON_ID, CLIENT_ID, EVENT_DATE, EVENT_ID, LOC_CODE, "
             "COUNSELOR_ID, TIME_SPENT, NUM_SESSIONS, NUM_PROFESSIONALS, NUM_CONSUMERS, COMMENTS, "
             "FUNDING_DESC) values (1, 'C1', " +
                 SQLDate(Day - 1) + ", 70, 1, 22, 1.5, 1, 1, 1, 'First talk', 'OAA')",
             "insert into Events (PERSON_ID, CLIENT_ID, EVENT_DATE, EVENT_ID, COUNSELOR_ID, "
             "CONTACT_TYPE, FLLW_COMPL, REFERRED_FROM, REFERRED_TO, COMMENTS) values (1, 'C1', " +
                 SQLDate(Day) +
                 ", 60, 22, 'P', false, 'Hospital', 'Food bank', 'Home visit planned')",
             "insert into Deliveries (Deliv_ID, Person_ID, Client_ID, Deliv_Dt, DOW, Svcs_Used, "
             "Delivery_Type, Number_Meals, Number_Labels, Route_ID, Stop, Diet_Restr, Diet_Descr, "
             "Funding_Desc, ZIP, Cuisine_ID, Label_Created, Label2_Created, Label3_Created, "
             "Address_Overridden, Custom_Items) values (101, 1, 'C1', " +
                 SQLDate(Day) +
                 ", 'MON', 1, 'OD', 1, 1, 'R1', 1, 1, 'Low Salt', 'OAA', '62701', 1, false, false, "
                 "false, false, false)",
             "insert into Deliveries (Deliv_ID, Person_ID, Client_ID, Deliv_Dt, DOW, Svcs_Used, "
             "Delivery_Type, Number_Meals, Number_Labels, Route_ID, Stop, Diet_Restr, Diet_Descr, "
             "Funding_Desc, ZIP, Label_Created, Label2_Created, Label3_Created, "
             "Address_Overridden, Custom_Items) values (102, 2, 'C2', " +
                 SQLDate(Day) +
                 ", 'MON', 1, 'OD', 1, 1, 'R1', 2, 0, 'Regular', 'OAA', '62701', false, false, "
                 "false, false, false)",
             "insert into Delivered_Items (Deliv_ID, Person_ID, Deliv_Dt, DOW, Item_ID, Quantity, "
             "Service_ID, Sort_Order) values (101, 1, " +
                 SQLDate(Day) + ", 'MON', 10, 2, 1, 1)",
             "insert into Delivered_Items (Deliv_ID, Person_ID, Deliv_Dt, DOW, Item_ID, Quantity, "
             "Service_ID, Sort_Order) values (102, 2, " +
                 SQLDate(Day) + ", 'MON', 12, 1, 1, 1)",
             "insert into History (PERSON_ID, CLIENT_ID, TRAN_DATE, EVENT, EVENT_DATE) values (2, "
             "'C2', " +
                 SQLDate(Day) + ", 'Stop date of " + cairn::DateToStr(Day + 6) + "', " +
                 SQLDate(Day + 6) + ")",
             "insert into Address_Overrides (Person_ID, Override_Type, Deliv_Date, Addr_Desc, "
             "Address1, City, State, Route, Stop) values (1, 'D', " +
                 SQLDate(Day) + ", 'Daughter', '5 Pine Ct', 'Troy', 'NY', 'R1', 1)",
             "insert into Lists (Record_ID, List_Name, Reason) values (1, 'Spring Picnic', "
             "'LST')",
             "insert into List_Members (List_ID, Person_ID, Client_ID, RecVisible, Invited, "
             "Confirmed) values (1, 1, 'C1', true, 'Y', 'Y')",
             "insert into NAPIS (Record_ID, Person_ID, Case_Manager, HEAD_DATE__"
             "Assessment_Date) values (1, 1, 'Omar', " +
                 SQLDate(Day - 3) + ")",
         })
      Run(Row);
    // As File > Refresh Lists after the codes were entered.
    Main().RefreshListsAndScreen();
    // The reports on one client take the client the main window stands on. The table is refreshed
    // to see the rows inserted through another query and then placed on client 1, Maeve Obi. The
    // fatal check below it ends Seed only, not SetUp.
    cairn::TCairnTable& Clients = M().Table("TableClients");
    Clients.Refresh();
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(1), {}));
  }

  // ---- The commands

  std::string Print(const std::function<void()>& Command) {
    // Without the removal, a command that prints nothing would be credited with the previous
    // case's PDF. Removing a file that does not exist is no error, so the first case needs no
    // special treatment. An empty result means that no PDF was written.
    std::filesystem::remove(PdfFile);
    Command();
    return std::filesystem::exists(PdfFile) ? testing::PdfText(PdfFile) : std::string();
  }

  // Index serves both as the report's number and as a position in the caption list, so it must lie
  // within that list. Both pickers hold Day, which makes a range of one day. The service and the
  // route are offered but left unchecked.
  TDeliveryReportRequest Request(int Index) {
    TDeliveryReportRequest R;
    R.ReportIndex = Index;
    R.ReportCaption = DeliveryReportCaptions()[size_t(Index)];
    R.Picker1 = R.Picker2 = Day;
    R.Services = {"Home Meals  [1]"};
    R.ServicesChecked = {false};
    R.Routes = {"R1"};
    R.RoutesChecked = {false};
    return R;
  }
  // Runs the report rules directly with a prepared request. The callbacks answer the questions
  // that some of the reports ask; they are set before each run whichever report is chosen, so a
  // single helper serves all the indexes.
  void DeliveryReport(int Index, bool SeparateDates = false) {
    TFormDeliveryReportChoice& Form = *TFormDeliveryReportChoice::Global();
    Form.Rules().ChooseLabels = [] {
      TLabelChoice Choice;
      Choice.Accepted = true;
      Choice.Limit = " ";
      return Choice;
    };
    // The number in brackets is the ITEM_ID of the seeded Soup row, 10. Changing the item's key in
    // Seed means changing this text too.
    Form.Rules().ChooseItem = [] { return std::optional<std::string>("Soup     [10]"); };
    Form.CountReports().ChooseDiets = [] {
      TDietCriteriaChoice Choice;
      Choice.Accepted = true;
      Choice.Diet = 1;
      // Supplies a title only for the field ReportTitle; any other field name gets an empty
      // string.
      Choice.Titles = [](const std::string& Field) {
        return Field == "ReportTitle" ? std::string("Low Salt") : std::string();
      };
      return Choice;
    };
    TDeliveryReportRequest R = Request(Index);
    // With SeparateDates the request carries its own list of four dates, of which only the first
    // is filled. The same report index then prints through another template: index 0 gives the
    // multi-day run sheet and index 1 the second daily label.
    if (SeparateDates) {
      R.SeparateDates = true;
      R.SeparatePickers = {Day, 0, 0, 0};
    }
    Form.Rules().Run(R);
  }

  // T must be the class that the catalogue creates for FormClass, because the result is used as a
  // T at once. The dialog is shown without blocking, so the caller can fill it in and click its
  // button.
  template <class T>
  std::unique_ptr<T> OpenDialog(const char* FormClass) {
    std::unique_ptr<QDialog> Dialog =
        TWindowCatalogue::Instance().CreateDialog(FormClass, M(), &Main());
    auto* Form = dynamic_cast<T*>(Dialog.get());
    EXPECT_NE(Form, nullptr) << FormClass;
    // Ownership passes from the QDialog pointer to the typed one. The first must let go before the
    // second takes over, or the dialog would be deleted twice.
    Dialog.release();
    std::unique_ptr<T> Result(Form);
    Result->show();
    return Result;
  }
  // The disease options answered once they are shown: all services, every disease.
  static void AnswerDiseaseOptions() {
    // The options dialog is modal and holds up the click that opens it, so the answer has to come
    // from inside its event loop. This must be called before that click. The timer looks every 10
    // ms, and while the active modal widget is not the expected dialog it simply waits for the
    // next tick.
    auto* Timer = new QTimer(QApplication::instance());
    QObject::connect(Timer, &QTimer::timeout, [Timer] {
      auto* Dialog = qobject_cast<TFormDateRange3*>(QApplication::activeModalWidget());
      if (!Dialog) return;
      // Stopped before the dialog is answered, so that no further tick can act on the same dialog.
      // Deletion is deferred because this code runs inside the timer's own signal.
      Timer->stop();
      Timer->deleteLater();
      Dialog->ComboBoxService()->setCurrentIndex(2);
      Dialog->wwCheckBoxPrimaryDiseaseOnly()->setChecked(false);
      QTest::mouseClick(Dialog->ButtonOK(), Qt::LeftButton);
    });
    Timer->start(10);
  }
  // Index is the position in the report combo box and in the Agency table of Cases alike. The
  // range runs from 7 to 14 December, so it holds Maeve's intake on the 10th and the deliveries on
  // the 14th.
  void AgencyReport(int Index) {
    auto Form = OpenDialog<TFormAgencyReportChoice>("TFormAgencyReportChoice");
    Form->Picker(1)->SetValue(Day - 7);
    Form->Picker(2)->SetValue(Day);
    Form->RzComboBoxReportName()->setCurrentIndex(Index);
    // Positions 11 and 12 are the two disease reports, which ask for further options once OK is
    // clicked. The answer is arranged beforehand because the click below does not return until
    // that dialog is closed.
    if (Index >= 11) AnswerDiseaseOptions();
    QTest::mouseClick(Form->ButtonOK(), Qt::LeftButton);
  }
  // The seeded counseling event lies on Day - 1, 13 December, inside the range of 7 to 14 December
  // that is entered here.
  void CounselingReport(int Index) {
    auto Form = OpenDialog<TFormCounselingReportChoice>("TFormCounselingReportChoice");
    Form->Picker(1)->SetValue(Day - 7);
    Form->Picker(2)->SetValue(Day);
    Form->RzComboBoxReportName()->setCurrentIndex(Index);
    QTest::mouseClick(Form->ButtonOK(), Qt::LeftButton);
  }
  // The radio buttons are reached by their id in the button group and clicked instead of being
  // set, so the form reacts as it does to a user. All users and all due dates keep the seeded
  // alert, due on Day - 1, within the selection.
  void AlertsReport(int Index) {
    auto Form = OpenDialog<TFormAlertsRepChoice>("TFormAlertsRepChoice");
    Form->RzComboBoxReportName()->setCurrentIndex(Index);
    Form->RzRadioGroupStaffMember()->button(scAllUsers)->click();
    Form->RzRadioGroupDueDates()->button(ddAllDueDates)->click();
    Form->RzRadioGroupCompletion()->button(1)->click();
    QTest::mouseClick(Form->ButtonOK(), Qt::LeftButton);
  }
  // The report is chosen first and the dates are entered afterwards. The range reaches from Day -
  // 7 to Day + 1, so the event seeded on Day itself lies inside it and not on its edge.
  void CaseManagementReport(int Index) {
    auto Form = OpenDialog<TFormCaseManagementReportChoice>("TFormCaseManagementReportChoice");
    Form->RzComboBoxReportName()->setCurrentIndex(Index);
    Form->wwDBDateTimePicker1()->SetValue(Day - 7);
    Form->wwDBDateTimePicker2()->SetValue(Day + 1);
    Form->RzRadioGroupCaseManager()->button(scAllUsers)->click();
    Form->RzRadioGroupCompletion()->button(1)->click();
    QTest::mouseClick(Form->ButtonOK(), Qt::LeftButton);
  }
  void ClientReport(TReportSenderKind Kind, const char* Name) { Main().RunSelfContainedReport({Kind, Name}); }
  void Directions(TDateTime Date) {
    // Set only for this one command and cleared afterwards, so the dialogs of later cases are just
    // accepted. Date is captured by value. The cast to a pointer gives null for any other dialog,
    // which is then left as it is.
    OnDialog = [Date](QDialog& Dialog) {
      if (auto* Options = dynamic_cast<TFormDeliveryDirectionsOptions*>(&Dialog))
        Options->SetSelectedDate(Date);
    };
    Main().ActionPrintDeliveryDirectionsExecute();
    OnDialog = nullptr;
  }
  // The local port has no printer of its own and falls back on the default one set in SetUp. The
  // options callback enters Day, the date of the seeded override, and returns true in place of a
  // dialog that was accepted.
  void OverrideDirections() {
    TReportPort Port;
    TFormAddressOverride Dialog(M(), &Port);
    Dialog.show();
    Dialog.HasPrinter = [] { return false; };
    Dialog.ShowDirectionsOptions = [](TFormDeliveryDirectionsOptions& Options) {
      Options.SetSelectedDate(Day);
      return true;
    };
    // The command works on the selected override, so the row is chosen before it runs. Seed makes
    // one override for client 1, hence row 0.
    Dialog.findChild<QTableWidget*>("wwDBGridOverrides")->selectRow(0);
    Dialog.ActionPrintDeliveryDirectionsExecute();
  }
  void RecentStops() {
    TReportPort Port;
    TFormRecentStops Form(M(), Port, &Main());
    Form.show();
    Form.SetDates(Day, Day - 1);
    Form.BtnOKClick();
  }
  // Skips the criteria dialog and hands over what it would have collected. The number 1 and the
  // description must both agree with the seeded diet, Low Salt.
  void DietsInUse() {
    TDietReportCriteria Criteria;
    Criteria.nDiet = 1;
    Criteria.Descriptions = {"Low Salt"};
    TReportPort Port;
    TDietReport(M()).Run(Criteria, Port);
  }
  void QuickListing() {
    TFormPrepareDeliveries Form(M());
    Form.show();
    // Day + 7 is 21 December 2026, again a Monday, the weekday flagged on Maeve's row. Seed makes
    // deliveries for Day only, so the listing rests on the run prepared here. Ben's stop date, the
    // 20th, is past by then, which fits a case that looks for Obi alone.
    Form.SetPrepareDate(Day + 7);
    Form.SetDeliveryType("O");
    Form.ActionPrepareExecute();
    Form.OnDialogShown = [](QDialog& Dialog) { Dialog.accept(); };
    Form.ActionQuickClientsListingExecute();
  }
  // The list must be retrieved before the print command has stops to show. The dialog callback is
  // set before the form is shown, so a dialog opened at any later step is accepted.
  void RouteListing() {
    TFormOrderRoutes Form(M());
    Form.OnDialogShown = [](QDialog& Dialog) { Dialog.accept(); };
    Form.show();
    QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRetrieve"), Qt::LeftButton);
    Form.Action("ActionPrintReport")->trigger();
  }
  void DirectionsListing() {
    TReportPort Port;
    // The route's title and the directions are passed in as finished text, with the steps
    // separated by a carriage return and a line feed. The printed lines therefore depend on these
    // arguments and not on stored directions.
    PrintDirectionsListing(M(), Port, 0, "Route R1: North Loop", "",
                           "Head north on Oak St\r\nArrive at 12 Oak St");
  }
  void ListMembers(TMemberReport Report) {
    TDataModuleLists Lists(M());
    // The rules are built for list 1, the seeded Spring Picnic. Rights are applied and the members
    // read before printing, so that the report has rows to work on.
    TListMembersRules Rules(Lists, 1);
    Rules.ApplyRights("A");
    Rules.RefreshListMembers();
    TReportPort Port;
    Rules.PrintReport(Report, Port);
  }
  void Screening() {
    TFormEditNAPIS Editor(M());
    // Answers the destination dialog without showing it: the first choice is set and the dialog
    // counts as accepted. Any other dialog makes the cast throw std::bad_cast.
    Editor.RunDialog = [](QDialog& Dialog) {
      dynamic_cast<TFormReportDestination&>(Dialog).SetItemIndex(0);
      return int(QDialog::Accepted);
    };
    Editor.ActionPrintAssessmentExecute();
  }
  // The report on affected clients is printed as part of the deletion. The rollback then restores
  // the diet, which other cases still need. Items[0] is Low Salt, the only diet Seed inserts, so
  // the list must not be empty.
  void DietDeletion() {
    TDietRestructure Rules(M());
    std::vector<std::string> Items = Rules.LoadItems();
    Rules.StartTransaction();
    Rules.DeleteDiet(Items[0]);
    Rules.Rollback();
  }

  // ---- Billing

  TFormARSystem& BillingWindow() {
    // Opened on first use and shared by the billing cases after that. Because the pointer is a
    // QPointer, it turns null if the window is destroyed, and the next call would build and seed a
    // new one.
    if (!Billing) {
      // The new delivery items go to billing the first time it opens.
      Prompt.Expect(pkInformation, NewDeliveryItemText);
      Prompt.Expect(pkInformation, SyncCompletedText);
      // Both messages must be expected before the window exists, since opening it brings them up.
      // The dialog callback is set before show for the same reason.
      Billing = new TFormARSystem(M());
      Billing->OnDialogShown = [this](QDialog& Dialog) {
        if (OnDialog) OnDialog(Dialog);
        if (Dialog.isVisible()) Dialog.accept();
      };
      Billing->show();
      // The rows come after the opening because the detail row needs the billing item made by it.
      // Value looks that item up while the list is being built, before the first Run reuses the
      // query. The amounts agree with each other: 4 units at 5 make the invoice's 20, which is
      // also the balance and the payment. The invoice date, Day - 45, is 30 October 2026; with 30
      // net days it is due on 29 November, 15 days before Day.
      for (const std::string& Row : std::vector<std::string>{
               "insert into Customer (CustomerID, CustomerNo, CustomerName, Contact, Phone, "
               "CurrencyID, CustomerType, PrintStatement, AddressLine1, City, StateProv, ZipCode) "
               "values "
               "(10000, '1001', 'Maeve Obi', 'Nora Obi', '217-555-0101', 1, 'C', true, '12 Oak "
               "St', 'Springfield', 'IL', '62701')",
               "insert into CBalance (CustomerID, Balance) values (10000, 20)",
               "insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, "
               "InvoiceAmount, Owing, GLYear, GLPeriod, Description, Printed, Posted, NetDays) "
               "values (10001, 10000, '10001', " +
                   SQLDate(Day - 45) + ", 20, 20, 2026, 11, 'Meals for November', true, true, 30)",
               // The billing item the opening made of the delivery item.
               "insert into ARInvDet (ARInvoiceID, Seq, Quantity, UnitPrice, ItemID) values "
               "(10001, 1, 4, 5, " +
                   Value("select ItemID from Item where ItemDescription = 'Soup'") + ")",
               "insert into ARPmt (PaymentID, ChequeNo, CustomerID, PaymentDate, ChequeAmount, "
               "GLYear, GLPeriod, Posted, Reconciled) values (1, '501', 10000, " +
                   SQLDate(Day) + ", 20, 2026, 12, false, false)",
           })
        Run(Row);
    }
    return *Billing;
  }
  // Triggers the menu action and returns the window it opened, as a T. Name is the window's object
  // name, and the names used here are the ones TearDown unregisters.
  template <class T>
  T& BillingList(const char* Action, const char* Name) {
    BillingWindow().Action(Action)->trigger();
    T* List = BillingWindow().findChild<T*>(Name);
    // The list may be a child of the billing window or a window of its own, so the top-level
    // widgets are searched when no child is found. Both searches go by object name and type.
    if (!List)
      for (QWidget* W : QApplication::topLevelWidgets())
        if (W->objectName() == Name) List = qobject_cast<T*>(W);
    EXPECT_NE(List, nullptr) << Name;
    return *List;
  }
  // Row selects the report in the wizard's list. The first click on Next leaves the list for the
  // report's options and the second one finishes, so anything to be typed goes in between. Closing
  // the wizard at the end leaves the next case to start from a new command.
  void ARReport(int Row) {
    BillingWindow().Action("ActionPrintStatements")->trigger();
    auto* Wizard = BillingWindow().findChild<TfrmARReports*>("frmARReports");
    ASSERT_NE(Wizard, nullptr);
    Wizard->ListReports()->setCurrentRow(Row);
    QTest::mouseClick(Wizard->btnNext(), Qt::LeftButton);
    if (Row == 1) {
      // The history's year, typed as two digits.
      Wizard->EditYear()->setFocus(Qt::OtherFocusReason);
      Wizard->EditYear()->selectAll();
      QTest::keyClicks(Wizard->EditYear(), "26");
      QTest::keyClick(Wizard->EditYear(), Qt::Key_Tab);
    }
    if (Row == 3)
      Prompt.Expect(pkConfirmation,
                    "Insert labels into printer and click OK when ready.\r\nClick Cancel to skip "
                    "printing any labels.");
    QTest::mouseClick(Wizard->btnNext(), Qt::LeftButton);
    Wizard->close();
  }
  // An invoice print run's report (or its labels) over the print data of the invoice.
  void Invoice(std::string_view Template) {
    // Selects invoice 10001, which exists only after BillingWindow has seeded it, so a case that
    // opens billing has to run earlier. The selection is set before the data are opened, and the
    // details follow the invoices. Data must outlive Print, because the port reads through its
    // pipelines.
    TInvoicePrintData Data(M());
    Data.SetSelection(SelectedInvoiceSelection(10001));
    Data.Open();
    Data.OpenDetails();
    TReportPort Port;
    // The template is read from the data directory, not from the program's resources. On failure
    // the helper returns without printing, and the case also reports an empty text.
    ASSERT_TRUE(Port.LoadFromFile(File(std::string(Template))));
    Port.Pipelines = Data.Pipelines();
    Port.Print();
  }

  // One row of the test's table: the template's file name, the command that should print through
  // it and the texts expected in the PDF.
  struct TCase {
    std::string Template;
    std::function<void()> Command;
    std::vector<std::string> Shows;  // the title and a row's values, in this order
  };
  // Appends to Table, and the test runs the cases in that order. Commands capture the fixture, so
  // they can be called only while it is alive.
  void Case(std::string Template, std::function<void()> Command, std::vector<std::string> Shows) {
    Table.push_back({std::move(Template), std::move(Command), std::move(Shows)});
  }
  void Cases();

  std::unique_ptr<TProgram> Program;
  // Watches the window without owning it; TearDown deletes it. It becomes null by itself when the
  // window is destroyed elsewhere.
  QPointer<TFormARSystem> Billing;
  // Extra handling for dialogs of the main and billing windows during one command. Empty means
  // that they are only accepted.
  std::function<void(QDialog&)> OnDialog;
  std::vector<TCase> Table;
  // Has to be declared before PdfFile, whose initial value is taken from this folder's path. The
  // folder and the PDF in it are removed when the fixture is destroyed.
  QTemporaryDir Folder;
  std::string PdfFile = Folder.path().toStdString() + "/report.pdf";
};

// Where a group of templates belongs to one choice form, a loop turns the position in a table into
// the report's index, so inserting or moving a row shifts the reports after it. The remaining
// cases name their command one by one. The billing cases come last and rely on their order, since
// the first of them opens and seeds billing.
void ShippedTemplates::Cases() {
  // The delivery report options.
  const std::vector<std::pair<const char*, std::vector<std::string>>> Delivery = {
      {"DailyRunRAP190506.rtm", {"Run Sheet", "Route R1", "Maeve Obi", "Soup"}},
      {"LabelDaily210119A.rtm", {"Maeve Obi", "R1-1", "Soup"}},
      {"LabelPreferences210119.rtm", {"Maeve Obi", "Soup", "No onions"}},
      {"LabelAddress210119.rtm", {"Maeve Obi", "Daughter: 5 Pine Ct", "Ben Ng", "14 Oak St"}},
      {"KitchenDetailItem030418.rtm", {"Detailed Info by Service", "Soup"}},
      {"CliCntSvcRteDiet.rtm", {"Home Meals", "R1", "Low Salt"}},
      {"CliCntSvcDietRte.rtm", {"Home Meals", "Low Salt", "R1"}},
      {"CliCntRteSvcDiet.rtm", {"R1", "Home Meals", "Low Salt"}},
      {"ItemCntDistRteDiet.rtm", {"North Centre", "R1", "Soup"}},
      {"ItemCntDistRteSvcDiet.rtm", {"NC", "R1", "Soup"}},
      {"ItemCntDistRteSvcDietCrosstab.rtm", {"Soup"}},
      {"ItemCntDietDistRteSvc.rtm", {"Low Salt", "Soup"}},
      {"ItemCntDietDistRteSvcCrosstab.rtm", {"Soup"}},
      {"", {}},  // 13 shares report 11's template
      {"Birthdays.rtm", {"Birthdays", "Maeve"}},
      {"DemogMlCt040109.rtm", {"C1"}},
      {"KitchenSchCrosstab.rtm", {"Soup"}},
      {"KitchenSchReport.rtm", {"Kitchen", "Soup"}},
      {"Count_Of_Clients_By_Special_Or_Standard_Meals.rtm", {"Home Meals"}},
      {"Count_Of_Items_By_Special_Or_Standard_Meals.rtm", {"Soup"}},
      {"DeliveryDietRestrictions.rtm", {"Low Salt", "Obi"}},
      {"ItemsByClientByNameDate.rtm", {"Obi", "Soup"}},
      {"ItemsByClientByCenterRouteName.rtm", {"NC", "Obi", "Soup"}},
      {"ItemsByClientByRouteName.rtm", {"R1", "Obi", "Soup"}},
      {"BarcodeListing.rtm", {"Bar-Code Listing", "Obi"}},
  };
  // The position in Delivery is the report index, which is why the row without a template stays in
  // the table: it holds place 13 so that Birthdays.rtm keeps index 14. The loop makes no case for
  // it.
  for (size_t I = 0; I < Delivery.size(); ++I)
    if (*Delivery[I].first)
      Case(Delivery[I].first, [this, I] { DeliveryReport(int(I)); }, Delivery[I].second);
  Case("DailyRunRAPMultiDay.rtm", [this] { DeliveryReport(0, true); },
       {"Run Sheet", "Route R1", "Maeve Obi", "Soup"});
  Case("LabelDaily210119B.rtm", [this] { DeliveryReport(1, true); }, {"Maeve Obi", "Soup"});

  // The agency, counseling, alerts and case-management report options.
  const std::vector<std::pair<const char*, std::vector<std::string>>> Agency = {
      {"AARParent.rtm", {"Agency Client Count", "1"}},
      {"NewClientDemographics030412.rtm", {"Starting Client Demographics", "C1"}},
      {"ActiveClientDemographics.rtm", {"All Active Client Demographics", "C1"}},
      {"DailyTransactionLogByClient.rtm", {"Daily Transaction Log by Client", "Obi", "Soup", "5.00"}},
      {"DailyTransactionLogByFunder.rtm", {"Daily Transaction Log by Funder", "Obi", "Soup", "5.00"}},
      {"TransactionLogByClient.rtm", {"Transaction Report by Client", "Obi", "Soup", "5.00"}},
      {"TransactionLogByFunder.rtm", {"Transaction Report by Funder", "Obi", "Soup", "5.00"}},
      {"TransactionLogByFunderCounty.rtm", {"Transaction Report by Funder and County", "Sangamon", "Soup"}},
      {"TransactionLogByCountyFunder.rtm", {"Transaction Report by County and Funder", "Sangamon", "Soup"}},
      {"TransactionSummaryByFunderCounty.rtm", {"Transaction Summary by Funder and County", "Sangamon"}},
      {"TransactionSummaryByCountyFunder.rtm", {"Transaction Summary by County and Funder", "Sangamon"}},
      {"ClientDiseasesRanked.rtm", {"Diabetes"}},
      {"ClientDiseasesAlpha.rtm", {"Diabetes"}},
  };
  for (size_t I = 0; I < Agency.size(); ++I)
    Case(Agency[I].first, [this, I] { AgencyReport(int(I)); }, Agency[I].second);
  const std::map<std::string, std::vector<std::string>> Counseling = {
      {"LifeSpanSummaryParent.rtm", {"Summary of Statistics with Demographics", "Intake Talk", "C1"}},
      {"CounselingByClient.rtm", {"Obi, Maeve", "Intake Talk", "First talk"}},
      {"CounselingByCounselor.rtm", {"Sessions by Counselor", "Ben Boss", "Obi, Maeve", "Intake Talk"}},
      {"CounselingSummaryByLocation.rtm",
       {"Summary of Sessions by Location", "North Centre", "Intake Talk", "Ben Boss"}},
  };
  // Takes the order from the program's own definitions and the expected texts from the map above,
  // keyed by template name. A definition whose template is not in the map makes at() throw
  // std::out_of_range, so a new counseling report needs an entry there.
  for (size_t I = 0; I < CounselingReportDefs().size(); ++I) {
    const std::string Template = CounselingReportDefs()[I].Template;
    Case(Template, [this, I] { CounselingReport(int(I)); }, Counseling.at(Template));
  }
  const std::vector<std::pair<int, std::vector<std::string>>> Alerts = {
      {0, {"Reminders, by Staff Member / Due Date / Client", "Ben Boss", "Call back"}},
      {1, {"Reminders, by Staff Member / Client / Due Date", "Ben Boss", "Call back"}},
      {2, {"Reminders, by Department / Due Date / Client", "Intake", "Call back"}},
      {4, {"Details, by Staff Member / Due Date / Client", "Ben Boss", "Check the freezer"}},
      {5, {"Details, by Staff Member / Client / Due Date", "Ben Boss", "Check the freezer"}},
      {6, {"Details, by Client / Due Date / Staff Member", "Obi", "Check the freezer"}},
      {7, {"Details, by Department / Due Date", "Intake", "Check the freezer"}},
  };
  // Here the index is written out in each row because the numbers skip 3. The capture Index =
  // Index makes a plain copy, since a structured binding can't be captured by name in C++17.
  for (const auto& [Index, Shows] : Alerts)
    Case(AlertReportDefs()[size_t(Index)].Template, [this, Index = Index] { AlertsReport(Index); },
         Shows);
  // The first six reports show the event's contact type, 'P'. Index 6 shows where the client was
  // referred from, Hospital, and index 7 where the client was referred to, Food bank. The captions
  // come from the definitions, so only the row's values are fixed here.
  for (int Index = 0; Index < 8; ++Index)
    Case(CaseManagementReportDefs()[size_t(Index)].Template,
         [this, Index] { CaseManagementReport(Index); },
         Index < 6 ? std::vector<std::string>{CaseManagementReportDefs()[size_t(Index)].Caption,
                                              "Obi, Maeve", "Ben Boss", "P"}
                   : std::vector<std::string>{CaseManagementReportDefs()[size_t(Index)].Caption,
                                              Index == 6 ? "Hospital" : "Food bank",
                                              "Obi, Maeve", "Ben Boss"});

  // The main window's reports on the client and its client file.
  Case("Relationships.rtm", [this] { ClientReport(rsMenuItem, "Relationships1"); },
       {"Relationships", "Maeve Obi", "Daughter", "Nora Obi", "518-555-0120"});
  Case("Households.rtm", [this] { ClientReport(rsMenuItem, "HouseholdMembers1"); },
       {"Household Members", "Maeve Obi", "Head", "Ben Ng", "Brother"});
  // The names are expected in alphabetical order, Ng before Obi, although Obi has the lower client
  // number. The status codes 'S' and 'A' of the seed rows appear as words.
  Case("ClientsListing.rtm", [this] { ClientReport(rsMenuItem, "ByName1"); },
       {"Clients Listing by Name", "Ng, Ben", "Stopped", "Obi, Maeve", "12 Oak St", "Active"});
  Case("RouteListing.rtm", [this] { ClientReport(rsMenuItem, "ByRoute1"); },
       {"Clients Listing by Route", "Route R1", "North Loop", "Obi, Maeve", "Ng, Ben",
        "Clients on route R1:"});
  Case("Health.rtm", [this] { ClientReport(rsButton, "ButtonPrintHealth"); },
       {"Health / Nutrition History", "Maeve Obi", "Low Salt", "No onions", "Diabetes",
        "04/01/2019"});
  Case("Notes.rtm", [this] { ClientReport(rsAction, "ActionPrintNotes"); },
       {"Notes", "Maeve Obi", "Call back", "High", "Check the freezer"});
  Case("PrintAll2010.rtm", [this] { Main().AllonthisClient1Click(); },
       {"All Information on Maeve Obi", "Diabetes"});
  Case("OneClientDeliveryDirections040415.rtm", [this] { Directions(Day); },
       {"Delivery Directions for Maeve Obi", "12 Oak St", "Ring twice", "Soup"});
  Case("OneClientDeliveryDirections040406.rtm",
       [this] {
         // The older template prints when the newer is not there.
         const std::string Newer = File("OneClientDeliveryDirections040415.rtm");
         // The newer template is renamed for the length of one command and then put back. The
         // second rename matters to the rest of the table, because the cases share one data
         // directory.
         std::filesystem::rename(Newer, Newer + ".away");
         Directions(Day);
         std::filesystem::rename(Newer + ".away", Newer);
       },
       {"Delivery Directions for Maeve Obi", "12 Oak St", "Ring twice"});
  Case("OneClientOverrideDirections040415.rtm", [this] { OverrideDirections(); },
       {"Delivery Directions for Maeve Obi", "Daughter", "5 Pine Ct", "Soup"});
  Case("OneClientOverrideDirections040406.rtm",
       [this] {
         // Works like the client's own directions above: the newer override template steps aside,
         // the older one prints, and the newer file returns under its own name.
         const std::string Newer = File("OneClientOverrideDirections040415.rtm");
         std::filesystem::rename(Newer, Newer + ".away");
         OverrideDirections();
         std::filesystem::rename(Newer + ".away", Newer);
       },
       {"Delivery Directions for Maeve Obi", "Daughter", "5 Pine Ct"});
  Case("RecentStops.rtm", [this] { RecentStops(); },
       {"Recent Stops and Suspensions", "Ng, Ben", "14 Oak St", "Stopped"});
  Case("DietsInUse.rtm", [this] { DietsInUse(); }, {"Low Salt", "Obi"});
  Case("DailyRunQuickListing.rtm", [this] { QuickListing(); },
       {"Quick Clients Listing", "R1", "Obi"});
  Case("RouteList.rtm", [this] { RouteListing(); }, {"R1", "Obi", "12 Oak St"});
  Case("DirectionsListing.rtm", [this] { DirectionsListing(); },
       {"Route R1: North Loop", "Head north on Oak St", "Arrive at 12 Oak St"});
  Case("ListMembersAllInfo.rtm", [this] { ListMembers(mrAllInfo); }, {"Spring Picnic", "Obi"});
  Case("ListMembersPhoneList.rtm", [this] { ListMembers(mrPhoneList); },
       {"Spring Picnic", "Obi", "217-555-0101"});
  Case("ListMembersAddressLabel.rtm", [this] { ListMembers(mrAddressLabels); },
       {"Maeve Obi", "12 Oak St", "Springfield"});
  Case("NSI_ADL_Report.rtm", [this] { Screening(); }, {"NAPIS", "Maeve Obi", "Omar"});
  // Safe to follow with other cases only because the helper rolls its deletion back.
  Case("DietDeletionAffectedClients.rtm", [this] { DietDeletion(); },
       {"Diet deleted: Low Salt", "Obi"});

  // Billing.
  Case("CustomersList.rtm",
       [this] { BillingList<TfrmCustomers>("ActionEditCustomers", "frmCustomers").Print(); },
       {"Clients and Funders", "1001", "Maeve Obi", "Nora Obi", "20.00"});
  // The layout is made from the list's columns when it is printed, so the test leaves out the
  // checks for a shipped file and looks at the printed text alone.
  Case("BillingList.rtm",
       [this] { BillingList<TfrmCurrencies>("ActionEditCurrencies", "frmCurrencies").Print(); },
       {"Currencies", "US $"});
  Case("PaymentsFiltered.rtm",
       [this] {
         BillingList<TfrmARPayments>("ActionEditPayments", "frmARPayments").PrintFilteredList();
       },
       {"Payments", "501", "20.00", "1001", "Maeve Obi"});
  // PrintPeriod chooses the template by its argument: true prints by date and false, in the next
  // case, by ID. The order of the expected texts differs accordingly, with the payment number
  // first here and the customer first there.
  Case("PaymentsInTimePeriodByDate.rtm",
       [this] {
         BillingList<TfrmARPayments>("ActionEditPayments", "frmARPayments").PrintPeriod(true);
       },
       {"Payments in Time Period by Date", "501", "20.00", "Maeve Obi"});
  Case("PaymentsInTimePeriodByID.rtm",
       [this] {
         BillingList<TfrmARPayments>("ActionEditPayments", "frmARPayments").PrintPeriod(false);
       },
       {"Payments in Time Period by ID", "1001", "Maeve Obi", "501", "20.00"});
  Case("InvoiceList20210304.rtm",
       [this] { BillingList<TfrmARInvoices>("ActionEditInvoices", "frmARInvoices").Print(); },
       {"10001", "Maeve Obi", "20.00"});
  // False selects the listing by ID and true, in the next case, the one by name.
  Case("InvoiceListInTimePeriodByID.rtm",
       [this] {
         BillingList<TfrmARInvoices>("ActionEditInvoices", "frmARInvoices").PrintInTimePeriod(false);
       },
       {"Invoice Listing by Client/Funder ID", "1001", "Maeve Obi", "20.00"});
  Case("InvoiceListInTimePeriodByName.rtm",
       [this] {
         BillingList<TfrmARInvoices>("ActionEditInvoices", "frmARInvoices").PrintInTimePeriod(true);
       },
       {"Invoice Listing", "Maeve Obi", "20.00"});
  // The command loads whatever InvoiceTemplateName names, while the case's own name is only what
  // the test checks on disk. The two have to be kept equal by hand; the same goes for
  // LabelTemplateName and ARLabel.rtm.
  Case("Invoice20210304.rtm", [this] { Invoice(InvoiceTemplateName); },
       {"10001", "Maeve Obi", "Soup", "20.00"});
  Case("AgedTrialBalance.rtm", [this] { ARReport(0); }, {"Aged Trial Balance", "Maeve Obi", "20.00"});
  Case("ARHistory.rtm", [this] { ARReport(1); }, {"History", "Maeve Obi", "10001"});
  Case("Statements.rtm", [this] { ARReport(2); }, {"Statement", "Maeve Obi", "10001", "20.00"});
  Case("ARLabel.rtm", [this] { Invoice(LabelTemplateName); }, {"Maeve Obi", "12 Oak St"});
}

// The names of the templates the program's code opens: the ".rtm" file names its sources spell.
std::set<std::string> TemplateNamesInTheCode() {
  std::set<std::string> Names;
  // A name counts when a quote or a slash stands right before it, so both "Health.rtm" and a path
  // ending in /Health.rtm yield Health.rtm. Names put together from pieces at run time are not
  // found. Comments are scanned like code.
  const QRegularExpression Name(R"re(["/]([A-Za-z0-9_]+\.rtm)")re");
  const std::filesystem::path Root = testing::SourceDirectory();
  for (const char* Folder : {"admin", "app", "billing", "clients", "deliveries", "lists",
                             "refdata", "routing", "schedules"})
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root / Folder)) {
      const std::string Extension = Entry.path().extension().string();
      // Only C++ sources and headers are read. Each is taken in whole, and the set keeps a name
      // once however often the sources spell it.
      if (Extension != ".cpp" && Extension != ".h") continue;
      std::ifstream In(Entry.path());
      const std::string Text((std::istreambuf_iterator<char>(In)), {});
      for (auto Match = Name.globalMatch(QString::fromStdString(Text)); Match.hasNext();)
        Names.insert(Match.next().captured(1).toStdString());
    }
  return Names;
}

// The reports the agency designs itself: the program ships none, and their commands say so.
const std::set<std::string> AgencyDesigned = {"ClientUserDefinedReport01.rtm",
                                              "UserDefinedCorvestraReport01.rtm"};

// Compares the case table with the sources in both directions, then prints each case. A name found
// in the code needs a case or a place in AgencyDesigned, and a case needs a name found in the
// code.
TEST_F(ShippedTemplates, EveryTemplateTheProgramOpensShipsReadsAndPrintsItsRows) {
  std::set<std::string> Covered;
  for (const TCase& C : Table) Covered.insert(C.Template);
  const std::set<std::string> Opened = TemplateNamesInTheCode();
  // Guards against an empty or partial search, with which the loop below would pass without having
  // checked much.
  ASSERT_GT(Opened.size(), 80u) << "the sources were not found";
  for (const std::string& Name : Opened)
    EXPECT_TRUE(Covered.count(Name) || AgencyDesigned.count(Name)) << Name << " has no case";

  for (const TCase& C : Table) {
    SCOPED_TRACE(C.Template);
    EXPECT_TRUE(Opened.count(C.Template)) << "no code opens it";
    // BillingList.rtm is written beside the report at print time from the list's columns.
    if (C.Template != "BillingList.rtm") {
      // The template is looked for in the program's resources, then in the data directory that
      // SetUp filled, and is finally loaded by itself. A failure thus shows whether shipping,
      // installing or reading went wrong before printing is tried.
      EXPECT_TRUE(QFile::exists(":/templates/" + QString::fromStdString(C.Template)))
          << "not shipped";
      EXPECT_TRUE(std::filesystem::exists(File(C.Template))) << "not in a new data directory";
      EXPECT_NO_THROW(LoadReportTemplate(File(C.Template)));
    }
    // Prompt keeps its lists across the cases, so their lengths are noted before the command. Only
    // what is added after these marks belongs to the present case.
    const size_t Asked = Prompt.Asked().size(), Failures = Prompt.Failures().size();
    const std::string Text = Print(C.Command);
    EXPECT_FALSE(Text.empty()) << "nothing printed";
    // Each text is searched for from the end of the one before, which checks order as well as
    // presence. If "Maeve Obi" is found at 40, the next search begins at 49. After a text that is
    // not found the position stays put, so one gap does not make the later texts fail too.
    size_t At = 0;
    for (const std::string& Part : C.Shows) {
      const size_t Found = Text.find(Part, At);
      EXPECT_NE(Found, std::string::npos) << "\"" << Part << "\" missing in:\n" << Text;
      if (Found != std::string::npos) At = Found + Part.size();
    }
    // The questions asked during the command are listed only if it added a prompt failure, to show
    // which message was unexpected.
    if (Prompt.Failures().size() > Failures)
      for (size_t I = Asked; I < Prompt.Asked().size(); ++I)
        ADD_FAILURE() << "asked: " << Prompt.Asked()[I];
  }
}

// No shipped template prints a caption the report designer gives a new text ("First label",
// "Label1", "Text2"): each text of a template says what it means.
TEST_F(ShippedTemplates, NoTemplatePrintsADesignersPlaceholderCaption) {
  // The closing quote belongs to the pattern, so the whole caption must be a placeholder:
  // "Label12" and plain "Label" match, while "Label printed on" does not. Letter case is ignored.
  const QRegularExpression Placeholder(R"re("text":\s*"((First|Second|Third) label|Label\d*|Text\d*)")re",
                                       QRegularExpression::CaseInsensitiveOption);
  int Read = 0;
  for (const auto& Entry :
       std::filesystem::directory_iterator(testing::SourceDirectory() + "/templates")) {
    // The source folder is read directly, without subfolders, so this covers the templates as they
    // are kept in the sources and not the installed copies.
    if (Entry.path().extension() != ".rtm") continue;
    std::ifstream In(Entry.path());
    const std::string Text((std::istreambuf_iterator<char>(In)), {});
    ++Read;
    // Takes the first hit in each template; a file with several placeholders is reported once,
    // with the first of them.
    const QRegularExpressionMatch Match = Placeholder.match(QString::fromStdString(Text));
    EXPECT_FALSE(Match.hasMatch()) << Entry.path().filename().string() << ": "
                                   << Match.captured(1).toStdString();
  }
  // Without a lower limit, a wrong or nearly empty folder would pass, as the loop would find
  // nothing to object to.
  EXPECT_GT(Read, 80);
}

TEST_F(ShippedTemplates, TheAgencysOwnReportsSayThatNoneHasBeenMade) {
  for (const std::string& Name : AgencyDesigned) {
    EXPECT_FALSE(QFile::exists(":/templates/" + QString::fromStdString(Name))) << Name;
    EXPECT_FALSE(std::filesystem::exists(File(Name))) << Name;
  }
  // Each warning is registered before the command that brings it up. Its text holds the full path
  // in the data directory, so the message is checked for the right file as well as for its
  // wording.
  Prompt.Expect(pkWarning, DesignedReportMissingText(File("ClientUserDefinedReport01.rtm")));
  ClientReport(rsAction, "ActionPrintClientUserDefinedReport");
  Prompt.Expect(pkWarning, DesignedReportMissingText(File("UserDefinedReport03.rtm")));
  ClientReport(rsMenuItem, "UserDefinedReport03");
  // The window is opened before its warning is registered, because the first opening expects two
  // messages of its own and they must come first.
  TFormARSystem& Window = BillingWindow();
  Prompt.Expect(pkWarning, DesignedReportMissingText(File("UserDefinedCorvestraReport01.rtm")));
  Window.PrintGenericReport(1);
  // The fixture starts with an empty folder and Print is not used here, so an existing file could
  // only come from one of the three commands above.
  EXPECT_FALSE(std::filesystem::exists(PdfFile)) << "nothing printed";
}

}  // namespace
}  // namespace bv

/*
 * Builds a small database around two staff members, a counseling service and two clients, and
 * gives tests a way from a click on a dialog to the text of the printed page. Open makes a dialog
 * through the window catalogue; Print clicks its OK button, upon which the report port calls the
 * printer set in SetUp, which renders to one PDF that Print then reads. The module, the report
 * data, the port and that PDF path are shared, so a test handles one print at a time. SetUp must
 * run before a dialog is opened.
 */
#pragma once
// What the counseling and agency report options' tests share: the delivery report options the
// program makes at start-up (whose report data and report they use), the catalogue, a report
// port that prints to a PDF read back as text, counseling services with their events, locations
// and counselors.

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/report_printer.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/data_module2.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/deliveries_windows.h"
#include "deliveries/ui/form_delivery_report_choice.h"
#include "engine/access/engine.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/report_text.h"

namespace bv::testing {

class TCounselingAgencyTest : public TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    // The templates are installed anew for every test, so a test may delete or add one in the data
    // directory without touching the next.
    InstallReportTemplates(DataDirectoryFile(Module(), ""));
    Module().cUserName = "admin";
    Module().iStaffID = 21;
    Run("delete from Staff");
    Run("insert into Staff (Staff_ID, User_ID, Staff_Name, Active) values (21, 'admin', 'Ada "
        "Admin', true)");
    Run("insert into Staff (Staff_ID, User_ID, Staff_Name, Active) values (22, 'ben', 'Ben "
        "Boss', true)");
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (4, 'Counseling', "
        "'C')");
    Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (70, 'Intake Talk', 4)");
    Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (71, 'Group Session', 4)");
    // Belongs to service 1 instead of counseling service 4, which gives tests an event that
    // counseling reports must leave out.
    Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (55, 'Meal', 1)");
    Run("insert into Locations (LOCATION_ID, LOCATION, LOCATION_CD) values (1, 'North Centre', "
        "'NC')");
    Run("insert into Locations (LOCATION_ID, LOCATION, LOCATION_CD) values (2, 'South Hall', "
        "'SH')");
    Run("insert into Locations (LOCATION_ID, LOCATION, LOCATION_CD) values (3, 'East Wing', 'EW')");
    Run("update Clients set SEX = 'F', RACE = '1', DOB = " + Date(cairn::EncodeDate(1950, 3, 1)) +
        ", INTAKE_DTE = " + Date(FixtureToday - 3) + ", HIV_STATUS = '4' where Person_ID = 7");
    Run("update Clients set SEX = 'M', RACE = '2', DOB = " + Date(cairn::EncodeDate(2010, 3, 1)) +
        ", INTAKE_DTE = " + Date(FixtureToday - 400) + ", HIV_STATUS = '9' where Person_ID = 8");
    Run("insert into Race (RACE_CD, RACE_DESC) values ('1', 'Asian')");
    Run("insert into Race (RACE_CD, RACE_DESC) values ('2', 'Black')");
    Reports = std::make_unique<TDataModule2>(Module());
    Port.SetPrinter([this](TReportPort& Report) {
      RenderReportToPdf(Report, &Module().ReportPipelines(), PdfFile);
      // Counted after rendering, so a render that throws does not count.
      ++PrintCount;
    });
    DeliveryForm = std::make_unique<TFormDeliveryReportChoice>(Module(), *Reports, Port);
    RegisterDeliveriesWindows();
  }
  void TearDown() override {
    // The form was built on Reports and Reports on the module, so they go in reverse order, before
    // the base class takes the module down.
    DeliveryForm.reset();
    Reports.reset();
    TDeliveriesTest::TearDown();
  }
  // A counseling session (or any event) of a client at a location with a counselor.
  void Session(int Person, cairn::TDateTime Day, int EventID, int Location, int Counselor,
               double Hours, const char* Comment) {
    // std::to_string writes hours with six decimals, so 1.5 becomes 1.500000; the comment text is
    // quoted by the engine.
    Run("insert into Events (PERSON_ID, CLIENT_ID, EVENT_DATE, EVENT_ID, LOC_CODE, COUNSELOR_ID, "
        "TIME_SPENT, NUM_SESSIONS, NUM_PROFESSIONALS, NUM_CONSUMERS, COMMENTS, FUNDING_DESC) "
        "values (" +
        std::to_string(Person) + ", 'C-" + std::to_string(Person) + "', " + Date(Day) + ", " +
        std::to_string(EventID) + ", " + std::to_string(Location) + ", " +
        std::to_string(Counselor) + ", " + std::to_string(Hours) + ", 1, 1, 2, " +
        cairn::TCairnEngine::QuotedSQLStr(Comment) + ", 'OAA')");
  }
  template <class T>
  std::unique_ptr<T> Open(const char* FormClass) {
    std::unique_ptr<QDialog> Dialog =
        TWindowCatalogue::Instance().CreateDialog(FormClass, Module(), nullptr);
    EXPECT_NE(Dialog, nullptr);
    auto* Form = dynamic_cast<T*>(Dialog.get());
    EXPECT_NE(Form, nullptr);
    // Ownership moves from the QDialog pointer to the typed one, so the dialog is deleted once.
    Dialog.release();
    std::unique_ptr<T> Result(Form);
    Result->show();
    return Result;
  }
  template <class T>
  std::string Print(T& Form) {
    // Without this, a click that prints nothing would return the previous report's text instead of
    // an empty string.
    std::filesystem::remove(PdfFile);
    QTest::mouseClick(Form.ButtonOK(), Qt::LeftButton);
    return std::filesystem::exists(PdfFile) ? PdfText(PdfFile) : std::string();
  }
  static bool Has(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
  }
  QTemporaryDir Folder;
  // Built from Folder, which must therefore stay declared above it.
  std::string PdfFile = Folder.path().toStdString() + "/report.pdf";
  std::unique_ptr<TDataModule2> Reports;
  TReportPort Port;
  std::unique_ptr<TFormDeliveryReportChoice> DeliveryForm;
  int PrintCount = 0;
};

}  // namespace bv::testing

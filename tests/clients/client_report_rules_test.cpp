/*
 * Checks how client reports are chosen and sent out: the sender of a command decides the template,
 * the template file must exist, and only then is a device settled. A recording printer attached to
 * the port keeps each request, so nothing is really printed and the tests can inspect file,
 * parameters and device. Templates are created or removed in the data directory as a test goes
 * along, so the order of steps within a test matters. Warnings are matched through expected
 * prompts set before each call.
 */
#include "clients/client_report_rules.h"

#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "app/data_module1.h"
#include "clients/main_window_rules.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

TEST(SelfContainedReport, TheTemplateFollowsTheSender) {
  // The template depends on the sender's kind as well as its name: "Relationships1" gives a file
  // for a menu item and an empty string for an action. A user-defined menu report takes its own
  // name as the file name, while several senders can share a template, as with Notes.rtm.
  const std::pair<TReportSender, const char*> Cases[] = {
      {{rsMenuItem, "Relationships1"}, "Relationships.rtm"},
      {{rsMenuItem, "HouseholdMembers1"}, "Households.rtm"},
      {{rsMenuItem, "ByName1"}, "ClientsListing.rtm"},
      {{rsMenuItem, "ByRoute1"}, "RouteListing.rtm"},
      {{rsMenuItem, "HealthHistory1"}, "Health.rtm"},
      {{rsMenuItem, "UserDefinedReport03"}, "UserDefinedReport03.rtm"},
      {{rsAction, "ActionPrintClientUserDefinedReport"}, "ClientUserDefinedReport01.rtm"},
      {{rsAction, "ActionPrintNotes"}, "Notes.rtm"},
      {{rsButton, "ButtonPrintCurrentNote"}, "Notes.rtm"},
      {{rsButton, "ButtonPrintHealth"}, "Health.rtm"},
      {{rsAction, "Relationships1"}, ""},  // only a menu item of that name
      {{rsButton, "ButtonOther"}, ""},
      {{rsAction, "ActionOther"}, ""},
      {{rsOther, "ActionPrintNotes"}, ""},
  };
  for (const auto& [Sender, Template] : Cases)
    EXPECT_EQ(SelfContainedReportTemplate(Sender), Template) << Sender.Name;
}

class SelfContainedReportRun : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID) values (7, '12.0')");
    Module().OpenTable(Module().Table("TableClients"), false);
    // Without this the port would have no receiver, and the tests read their results from the
    // printer's record.
    Printer.Attach(Port);
  }
  std::string Folder() { return DataDirectoryPath(Module()) + "/"; }
  // An empty file is enough, since these tests only need the template to be found.
  void MakeTemplate(const char* Name) {
    QFile File(QString::fromStdString(Folder() + Name));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  }
  TReportPort Port;
  TRecordingPrinter Printer;
};

TEST_F(SelfContainedReportRun, AMissingTemplateOrNoneIsReportedWithoutTheDialog) {
  int Dialogs = 0;
  // Stands in for the device dialog and counts its calls, so the test can show that a missing
  // template is noticed before the user is asked anything.
  auto Choose = [&]() -> std::optional<TReportDevice> {
    ++Dialogs;
    return rdScreen;
  };
  // A report the agency designs says that none has been made; a shipped one that it is missing.
  Prompt.Expect(pkWarning, DesignedReportMissingText(Folder() + "UserDefinedReport02.rtm"));
  RunSelfContainedReport(Module(), Port, {rsMenuItem, "UserDefinedReport02"}, {}, Choose);
  Prompt.Expect(pkWarning, DesignedReportMissingText(Folder() + "ClientUserDefinedReport01.rtm"));
  RunSelfContainedReport(Module(), Port, {rsAction, "ActionPrintClientUserDefinedReport"}, {},
                         Choose);
  // Makes sure that the file is absent, so the missing-template warning does not depend on what
  // the directory held.
  QFile::remove(QString::fromStdString(Folder() + "Relationships.rtm"));
  Prompt.Expect(pkWarning, std::string(MissingTemplateText) + Folder() + "Relationships.rtm");
  RunSelfContainedReport(Module(), Port, {rsMenuItem, "Relationships1"}, {}, Choose);
  // A sender without a template is an error, whereas a template that is named but missing is a
  // warning.
  Prompt.Expect(pkError, NoReportTemplateText);
  RunSelfContainedReport(Module(), Port, {rsButton, "ButtonClose"}, {}, Choose);
  EXPECT_EQ(Dialogs, 0);
  EXPECT_TRUE(Printer.Printed.empty());
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(SelfContainedReportRun, TheChosenDeviceGetsTheClientsNumberAndCancelPrintsNothing) {
  MakeTemplate("Notes.rtm");
  // No value means the dialog was cancelled, and then nothing may reach the printer. The other two
  // must arrive as the device of exactly one report.
  const std::optional<TReportDevice> Choices[] = {std::nullopt, rdPrinter, rdScreen};
  for (const auto& Choice : Choices) {
    Printer.Printed.clear();
    RunSelfContainedReport(Module(), Port, {rsAction, "ActionPrintNotes"}, {},
                           [&] { return Choice; });
    if (!Choice) {
      EXPECT_TRUE(Printer.Printed.empty());
      continue;
    }
    ASSERT_EQ(Printer.Printed.size(), 1u);
    const TPrintedReport& Printed = Printer.Printed[0];
    EXPECT_EQ(Printed.TemplateFile, Folder() + "Notes.rtm");
    // The only parameter is the current client's number, passed as text.
    EXPECT_EQ(Printed.Parameters, (std::map<std::string, std::string>{{"Person_ID", "7"}}));
    EXPECT_EQ(Printed.Device, *Choice);
    EXPECT_TRUE(Printed.AllowEmail);
  }
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(SelfContainedReportRun, PrintAllGoesToThePrinterWhenThereIsOne) {
  // The template is not there yet, so the first call only warns; the loop repeats the call once
  // the file exists.
  Prompt.Expect(pkWarning, "The report template " + Folder() + "PrintAll2010.rtm could not be found.");
  PrintAllOnClient(Module(), Port, true);
  EXPECT_TRUE(Printer.Printed.empty());
  MakeTemplate("PrintAll2010.rtm");
  for (const bool Installed : {true, false}) {
    Printer.Printed.clear();
    PrintAllOnClient(Module(), Port, Installed);
    ASSERT_EQ(Printer.Printed.size(), 1u);
    EXPECT_EQ(Printer.Printed[0].TemplateFile, Folder() + "PrintAll2010.rtm");
    // Having no printer does not stop the report, it goes to the screen instead.
    EXPECT_EQ(Printer.Printed[0].Device, Installed ? rdPrinter : rdScreen);
    EXPECT_TRUE(Printer.Printed[0].AllowEmail);
  }
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(SelfContainedReportRun, DeliveryDirectionsAskScheduledItemsOfAnOngoingClientOnly) {
  const cairn::TDateTime Friday = cairn::EncodeDate(2026, 3, 6);
  // Only delivery type O asks for scheduled items; E and an empty type both give schedule type E.
  const std::pair<const char*, const char*> Cases[] = {{"O", "S"}, {"E", "E"}, {"", "E"}};
  for (const auto& [Type, Schedule] : Cases) {
    // The update needs no condition because SetUp adds a single client. The refresh after it is
    // needed for the open table to show the new values.
    Run(std::string("update Clients set DELIVERY_TYPE = '") + Type + "', SVCS_USED = 3");
    Module().Table("TableClients").Refresh();
    // Adding 0.5 makes the time noon. The request must drop that part, so its date equals the
    // plain day, and 6 March 2026 gives "FRI".
    const TDeliveryDirectionsRequest Request = DeliveryDirectionsRequest(Module(), Friday + 0.5);
    EXPECT_EQ(Request.ScheduleType, Schedule) << Type;
    EXPECT_EQ(Request.PersonID, 7);
    EXPECT_EQ(Request.ServiceID, 3);
    EXPECT_EQ(Request.Date, Friday);
    EXPECT_EQ(Request.Day, "FRI");
  }
}

TEST_F(SelfContainedReportRun, DeliveryDirectionsFallBackToTheOlderTemplate) {
  // With neither template present the warning names the older file, because that is the last one
  // tried. Once the newer file exists it wins, although the older one is still there.
  const std::string Older = Folder() + "OneClientDeliveryDirections040406.rtm";
  Prompt.Expect(pkWarning, "The report template " + Older + " could not be found.");
  PrintDeliveryDirections(Module(), Port, true, true);
  EXPECT_TRUE(Printer.Printed.empty());
  MakeTemplate("OneClientDeliveryDirections040406.rtm");
  EXPECT_EQ(DeliveryDirectionsTemplate(Module()), Older);
  MakeTemplate("OneClientDeliveryDirections040415.rtm");
  EXPECT_EQ(DeliveryDirectionsTemplate(Module()), Folder() + "OneClientDeliveryDirections040415.rtm");
  struct TCase {
    bool Chosen, Installed;
    TReportDevice Device;
  };
  // The printer is used only when it is both chosen and installed; either one missing sends the
  // report to the screen.
  for (const TCase& C : {TCase{true, true, rdPrinter}, TCase{false, true, rdScreen},
                         TCase{true, false, rdScreen}}) {
    Printer.Printed.clear();
    PrintDeliveryDirections(Module(), Port, C.Chosen, C.Installed);
    ASSERT_EQ(Printer.Printed.size(), 1u);
    EXPECT_EQ(Printer.Printed[0].Device, C.Device);
  }
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv

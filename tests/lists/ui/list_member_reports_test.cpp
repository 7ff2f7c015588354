// The member window's three reports printed from the templates the program ships, to PDF
// through the report layer, and read back as text.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/data_module1.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/report_printer.h"
#include "clients/main_window_rules.h"
#include "engine/access/dataset/client_dataset.h"
#include "lists/list_members_rules.h"
#include "tests/lists/lists_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

class ListMemberReports : public testing::TListsTest {
 protected:
  void SetUp() override {
    testing::TListsTest::SetUp();
    InstallReportTemplates(DataDirectoryPath(Module()));
    Service(1, "Hot Meals");
    Service(2, "Frozen Packs");
    List(1, "Spring Picnic");
    // Last name, city, state, ZIP, phone and a Y, N or empty mark for persons 7 to 10. Moss has no
    // phone and Baker no mark, so the reports meet empty values too.
    const char* People[][6] = {
        {"Lee", "York", "NY", "10001", "212-555-0101", "Y"},
        {"Adams", "Albany", "NY", "12207", "518-555-0142", "N"},
        {"Moss", "Troy", "NY", "12180", "", "Y"},  // hidden
        {"Baker", "York", "NY", "10002", "212-555-0177", ""},
    };
    for (int I = 0; I < 4; ++I) {
      const int Person = 7 + I;
      // The remainder hands out the two services in turn: persons 7 and 9 get service 1, persons 8
      // and 10 service 2.
      Client(Person, "A", "O", 1 + I % 2, People[I][0]);
      Run("update Clients set ADDRESS1 = '" + std::to_string(10 + I) + " Elm St', CITY = '" +
          People[I][1] + "', STATE = '" + People[I][2] + "', ZIP = '" + People[I][3] +
          "', PHONE = '" + People[I][4] + "' where PERSON_ID = " + std::to_string(Person));
      Member(1, Person, People[I][5], I != 2, I == 0 ? "2" : "NULL", "Y");
    }
    Rules = std::make_unique<TListMembersRules>(Lists(), 1);
    Rules->ApplyRights("A");
    // The list, clients and members must be stored by now, as this refresh is what brings them
    // into the rules.
    Rules->RefreshListMembers();
    // The port prints through the report layer into a PDF file of the test's own.
    Port.SetPrinter([this](TReportPort& Report) {
      // PdfFile is read when a report prints, not when the printer is set, and a second print in
      // one test would go to the same path.
      Report.Device = rdPDF;
      Report.PDFFileName = PdfFile;
      TReportPrinter Printer(&Module().ReportPipelines());
      Printer.OnProgress = [](const TReportProgress&) { return true; };
      Printer.Print(Report);
    });
  }
  void TearDown() override {
    // Rules was built on Lists(), so it is destroyed before the base fixture takes its own state
    // down.
    Rules.reset();
    testing::TListsTest::TearDown();
  }
  // PrintReport reaches the printer set in SetUp through Port, so the PDF is written by the time
  // its text is read back.
  std::string Print(TMemberReport Report) {
    Rules->PrintReport(Report, Port);
    return testing::PdfText(PdfFile);
  }
  QTemporaryDir Folder;
  // Built from Folder, which must stay declared above it because members are initialised in
  // declaration order. The temporary folder is removed with the fixture, and the PDF with it.
  std::string PdfFile = Folder.path().toStdString() + "/members.pdf";
  std::unique_ptr<TListMembersRules> Rules;
  TReportPort Port;
};

TEST_F(ListMemberReports, TheCompleteInformationOfTheShownMembers) {
  const std::string Text = Print(mrAllInfo);
  EXPECT_EQ(testing::PdfPageCount(PdfFile), 1);
  testing::ExpectMatchesReference(Text, "lists/ui", "list_members_all_info.txt");
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListMemberReports, ThePhoneListInTheCopysOrder) {
  // Set before printing, since the phone list is expected in this order. The dereference relies on
  // "City" being a known sort order.
  Rules->SetSortOrder(*MemberSortOrderIndex("City"));
  testing::ExpectMatchesReference(Print(mrPhoneList), "lists/ui", "list_members_phone_list.txt");
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListMemberReports, TheLabelsOfEveryMemberOfTheList) {
  testing::ExpectMatchesReference(Print(mrAddressLabels), "lists/ui",
                                  "list_members_address_labels.txt");
  EXPECT_FALSE(Lists().QueryListMembers().Active()) << "opened for the labels and closed after";
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv

// The report lists of the five report-choice dialogs: their built-in reports and the
// user-defined templates of the data directory.
#include "deliveries/report_catalogues.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

namespace bv {
namespace {

// A report is picked by its position in the list, so the order is part of what callers rely on:
// moving an entry would put another template behind a stored index.
TEST(ReportCatalogues, EachDialogKeepsItsBuiltInReportsInTheirFixedOrder) {
  struct Case {
    TReportChoiceKind Kind;
    const char* Prefix;
    int Count;
    int Index;
    const char* Caption;  // irregular blanks and marks kept
    const char* Template;
  } Cases[] = {
      {rcDelivery, "USERREPORTDELIVERY", 25, 6, "Client Count by Service / Diet /  Route",
       "CliCntSvcDietRte.rtm"},
      {rcDelivery, "USERREPORTDELIVERY", 25, 24, "Bar-Code Listing", "BarcodeListing.rtm"},
      {rcCounseling, "USERREPORTCOUNSELING", 4, 3, "Sessions by Client", "CounselingByClient.rtm"},
      {rcAgency, "USERREPORTAGENCY", 13, 5, "Transaction Report by Client",
       "TransactionLogByClient.rtm"},
      {rcAlerts, "USERREPORTALERTS", 8, 7, "Details, by Department / Due Date",
       "AlertDetailsDeptDueClient.rtm"},
      {rcCaseManagement, "USERREPORTCASEMANAGEMENT", 8, 2,
       "Case Management Events, by Client / Date ", "CaseManagementByClientDate.rtm"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Caption);
    const TReportCatalogue& Catalogue = ReportCatalogue(C.Kind);
    EXPECT_EQ(Catalogue.UserReportPrefix(), C.Prefix);
    EXPECT_EQ(Catalogue.BuiltInCount(), C.Count);
    EXPECT_EQ(Catalogue.BuiltIn[static_cast<size_t>(C.Index)].Caption, C.Caption);
    // The template's name is joined to the data directory with a slash, whether or not the file
    // exists there.
    EXPECT_EQ(ReportChoiceTemplate("/data", C.Kind, C.Index, C.Caption),
              std::string("/data/") + C.Template);
  }
  // The run sheets and labels print another template for separate dates; the alerts' separator
  // runs nothing.
  EXPECT_EQ(ReportChoiceTemplate("/data", rcDelivery, 0, "Daily Run Sheets", true),
            "/data/DailyRunRAPMultiDay.rtm");
  // The empty caption does no harm, as a built-in report is found by its index alone. The last
  // argument asks for the template for separate dates.
  EXPECT_EQ(ReportChoiceTemplate("/data", rcDelivery, 2, "", true),
            "/data/LabelPreferences210119.rtm");
  // The separator line takes up index 3 and is one of the 8 entries counted above, so the reports
  // below it keep their positions.
  EXPECT_EQ(ReportCatalogue(rcAlerts).BuiltIn[3].Caption, std::string(70, '-'));
  EXPECT_EQ(ReportChoiceTemplate("/data", rcAlerts, 3, AlertsSeparator), "");
}

TEST(ReportCatalogues, UserDefinedTemplatesFollowTheBuiltInsByName) {
  QTemporaryDir Folder;
  const std::string Directory = Folder.path().toStdString();
  // Only the first two files belong to the delivery list. The others have another ending, another
  // dialog's prefix or no prefix at all.
  for (const char* File :
       {"USERREPORTDELIVERYWeekly Menu.rtm", "UserReportDeliveryalpha.RTM",
        "USERREPORTDELIVERY.txt", "USERREPORTCOUNSELINGMonthly.rtm", "DailyRunRAP190506.rtm"})
    std::ofstream(Directory + "/" + File) << "{}";
  // A folder whose name fits the pattern; it must not be listed as a template.
  std::filesystem::create_directory(Directory + "/USERREPORTDELIVERYFolder.rtm");

  const std::vector<std::string> Delivery = ReportChoiceEntries(Directory, rcDelivery);
  // 25 built-ins and 2 files. Stopping here on another size protects the indexing below.
  ASSERT_EQ(Delivery.size(), 27u);
  EXPECT_EQ(Delivery[24], "Bar-Code Listing");
  // Prefix and ending are found in either case. The order ignores case too: by plain character
  // codes the capital W would come before the small a.
  EXPECT_EQ(Delivery[25], "alpha (User-Defined)");
  EXPECT_EQ(Delivery[26], "Weekly Menu (User-Defined)");
  // The way back from entry to file: the user-defined mark is cut off, then prefix and ending are
  // put around the name.
  EXPECT_EQ(ReportChoiceTemplate(Directory, rcDelivery, 26, Delivery[26]),
            Directory + "/USERREPORTDELIVERYWeekly Menu.rtm");
  EXPECT_EQ(UserDefinedReportNames(Directory, rcCounseling), std::vector<std::string>{"Monthly"});
  EXPECT_EQ(ReportChoiceEntries(Directory, rcAgency).size(), 13u);
  // An entry past the built-ins that is not user-defined names no template.
  EXPECT_EQ(ReportChoiceTemplate(Directory, rcDelivery, 30, "Monthly"), "");
  EXPECT_EQ(UserDefinedName("Monthly (User-Defined)"), "Monthly");
  // Without the mark there is no name, which is why the entry "Monthly" above gives no template
  // even though it lies past the built-ins.
  EXPECT_EQ(UserDefinedName("Monthly"), std::nullopt);
  // A directory that is not there lists the built-ins only.
  EXPECT_EQ(ReportChoiceEntries(Directory + "/missing", rcAlerts).size(), 8u);
}

// The delivery list of the preferences is the one the delivery report options show and print.
TEST(ReportCatalogues, TheDeliveryListIsTheDeliveryReportOptionsOwn) {
  const TReportCatalogue& Delivery = ReportCatalogue(rcDelivery);
  // The loop indexes both lists up to NATIVEREPORTCOUNT, so a difference in size has to end the
  // test here.
  ASSERT_EQ(Delivery.BuiltInCount(), NATIVEREPORTCOUNT);
  EXPECT_EQ(Delivery.UserReportPrefix(), UserReportPrefix);
  for (int I = 0; I < NATIVEREPORTCOUNT; ++I) {
    SCOPED_TRACE(I);
    const TBuiltInReport& Report = Delivery.BuiltIn[size_t(I)];
    EXPECT_EQ(Report.Caption, DeliveryReportCaptions()[size_t(I)]);
    EXPECT_EQ(Report.Template, DeliveryReportTemplate(I, false));
    // An empty SeparateDatesTemplate means that the ordinary template is printed for separate
    // dates as well.
    EXPECT_EQ(Report.SeparateDatesTemplate.empty() ? Report.Template : Report.SeparateDatesTemplate,
              DeliveryReportTemplate(I, true));
  }
  QTemporaryDir Folder;
  const std::string Directory = Folder.path().toStdString();
  for (const char* File : {"USERREPORTDELIVERYzeta.rtm", "UserReportDeliveryAlpha.RTM"})
    std::ofstream(Directory + "/" + File) << "{}";
  EXPECT_EQ(ReportChoiceEntries(Directory, rcDelivery).size(), size_t(NATIVEREPORTCOUNT) + 2);
  const std::vector<std::string> Entries = ReportChoiceEntries(Directory, rcDelivery);
  // What follows the built-ins must equal the other dialog's user entries in text and order, not
  // just in number.
  EXPECT_EQ(std::vector<std::string>(Entries.begin() + NATIVEREPORTCOUNT, Entries.end()),
            UserDeliveryReportEntries(Directory));
}

}  // namespace
}  // namespace bv

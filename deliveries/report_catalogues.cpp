/*
 * Holds the built-in reports of five report dialogs, adds the users' own reports found as files in
 * the data directory, and turns a chosen entry into the path of its template. ReportChoiceEntries
 * and ReportChoiceTemplate depend on each other: the first lists the built-in reports in catalogue
 * order and the users' after them, and the second takes a low index as a catalogue position and
 * otherwise reads the name out of the entry's text. The catalogues are built once, while the
 * directory is read anew for each list.
 */
#include "deliveries/report_catalogues.h"

#include <algorithm>
#include <filesystem>

#include "engine/support/utils.h"

namespace bv {

namespace {

// Each row is a caption, its template and the template used instead when dates are kept separate.
// Only the first two rows have the third; the others use the same template either way. A row's
// position is its index in the dialog, so a row put in between shifts the ones after it.
TReportCatalogue Delivery() {
  return {
      "DELIVERY",
      "Delivery Report Options",
      {
          {"Daily Run Sheets", "DailyRunRAP190506.rtm", "DailyRunRAPMultiDay.rtm"},
          {"Daily Labels", "LabelDaily210119A.rtm", "LabelDaily210119B.rtm"},
          {"Labels with Preferences", "LabelPreferences210119.rtm", ""},
          {"Delivery Labels with Addresses", "LabelAddress210119.rtm", ""},
          {"Detailed Info for One Service", "KitchenDetailItem030418.rtm", ""},
          {"Client Count by Service / Route / Diet", "CliCntSvcRteDiet.rtm", ""},
          {"Client Count by Service / Diet /  Route", "CliCntSvcDietRte.rtm", ""},
          {"Client Count by Route /  Service / Diet", "CliCntRteSvcDiet.rtm", ""},
          {"Item Count by Center / Route /  Diet", "ItemCntDistRteDiet.rtm", ""},
          {"Item Count by Center /  Route / Service / Diet", "ItemCntDistRteSvcDiet.rtm", ""},
          {"Item Count by Center / Route / Service / Diet Crosstab",
           "ItemCntDistRteSvcDietCrosstab.rtm", ""},
          {"Item Count by Diet / Center / Route", "ItemCntDietDistRteSvc.rtm", ""},
          {"Item Count by Diet / Center / Route Crosstab", "ItemCntDietDistRteSvcCrosstab.rtm", ""},
          {"Item Count by Route /  Item / Cuisine / Diet", "ItemCntDietDistRteSvc.rtm", ""},
          {"Birthdays", "Birthdays.rtm", ""},
          {"Summarized Demographic Meal Count", "DemogMlCt040109.rtm", ""},
          {"Kitchen Counts Crosstab", "KitchenSchCrosstab.rtm", ""},
          {"Kitchen Counts Report", "KitchenSchReport.rtm", ""},
          {"Kitchen Client Counts by Standard or Special Diets",
           "Count_Of_Clients_By_Special_Or_Standard_Meals.rtm", ""},
          {"Selected Item Counts by Standard or Special Diets",
           "Count_Of_Items_By_Special_Or_Standard_Meals.rtm", ""},
          {"Selected Diet Restrictions", "DeliveryDietRestrictions.rtm", ""},
          {"Delivery Details by Client Name", "ItemsByClientByNameDate.rtm", ""},
          {"Delivery Details by Center / Route / Client", "ItemsByClientByCenterRouteName.rtm", ""},
          {"Delivery Details by Route / Client", "ItemsByClientByRouteName.rtm", ""},
          {"Bar-Code Listing", "BarcodeListing.rtm", ""},
      }};
}

// No row has a third template, so SeparateDates makes no difference for this kind.
TReportCatalogue Counseling() {
  return {"COUNSELING",
          "Counseling Report Options",
          {
              {"Summary of Statistics with Demographics", "LifeSpanSummaryParent.rtm", ""},
              {"Summary of Sessions by Location", "CounselingSummaryByLocation.rtm", ""},
              {"Sessions by Counselor", "CounselingByCounselor.rtm", ""},
              {"Sessions by Client", "CounselingByClient.rtm", ""},
          }};
}

// The first string becomes part of the file names of the users' reports, here USERREPORTAGENCY.
// Changing it would make files already saved under the old prefix vanish from the list.
TReportCatalogue Agency() {
  return {
      "AGENCY",
      "Agency Report Options",
      {
          {"Agency Client Count", "AARParent.rtm", ""},
          {"Starting Client Demographics", "NewClientDemographics030412.rtm", ""},
          {"All Active Client Demographics", "ActiveClientDemographics.rtm", ""},
          {"Daily Transaction Log by Client", "DailyTransactionLogByClient.rtm", ""},
          {"Daily Transaction Log by Funder", "DailyTransactionLogByFunder.rtm", ""},
          {"Transaction Report by Client", "TransactionLogByClient.rtm", ""},
          {"Transaction Report by Funder", "TransactionLogByFunder.rtm", ""},
          {"Transaction Report by Funder and County", "TransactionLogByFunderCounty.rtm", ""},
          {"Transaction Report by County and Funder", "TransactionLogByCountyFunder.rtm", ""},
          {"Transaction Summary by Funder and County", "TransactionSummaryByFunderCounty.rtm", ""},
          {"Transaction Summary by County and Funder", "TransactionSummaryByCountyFunder.rtm", ""},
          {"Client Diseases, ranked", "ClientDiseasesRanked.rtm", ""},
          {"Client Diseases, alphabetical", "ClientDiseasesAlpha.rtm", ""},
      }};
}

// The separator is a row like the others and takes index 3, so the first of the "Details" reports
// has index 4. Its empty template is what makes ReportChoiceTemplate return an empty path for it.
TReportCatalogue Alerts() {
  return {
      "ALERTS",
      "Alerts/Follow-Up Reports",
      {
          {"Reminders, by Staff Member / Due Date / Client", "AlertsStaffDueClient.rtm", ""},
          {"Reminders, by Staff Member / Client / Due Date", "AlertsStaffClientDue.rtm", ""},
          {"Reminders, by Department / Due Date / Client", "AlertsDeptDueClient.rtm", ""},
          {AlertsSeparator, "", ""},
          {"Details, by Staff Member / Due Date / Client", "AlertDetailsStaffDueClient.rtm", ""},
          {"Details, by Staff Member / Client / Due Date", "AlertDetailsStaffClientDue.rtm", ""},
          {"Details, by Client / Due Date / Staff Member", "AlertDetailsClientDueStaff.rtm", ""},
          {"Details, by Department / Due Date", "AlertDetailsDeptDueClient.rtm", ""},
      }};
}

// The eight rows take the indexes 0 to 7, so the first user-defined report of this dialog is entry
// 8.
TReportCatalogue CaseManagement() {
  return {"CASEMANAGEMENT",
          "Case Management Reports",
          {
              {"Case Management Events, by Case Manager / Client",
               "CaseManagementByCaseManagerClient.rtm", ""},
              {"Case Management Events, by Case Manager / Date",
               "CaseManagementByCaseManagerDate.rtm", ""},
              // With its trailing blank.
              {"Case Management Events, by Client / Date ", "CaseManagementByClientDate.rtm", ""},
              {"Case Management Events, by Client / Case Manager",
               "CaseManagementByClientCaseManager.rtm", ""},
              {"Case Management Events, by Date / Client", "CaseManagementByDateClient.rtm", ""},
              {"Case Management Events, by Date / Case Manager",
               "CaseManagementByDateCaseManager.rtm", ""},
              {"Referrals Received", "ReferralsReceived.rtm", ""},
              {"Referrals Made", "ReferralsMade.rtm", ""},
          }};
}

// The length is tested first because the subtraction is unsigned: with a Text shorter than End it
// would wrap to a huge offset and substr would throw.
bool EndsWithNoCase(std::string_view Text, std::string_view End) {
  return Text.size() >= End.size() &&
         cairn::CompareTextNoCase(Text.substr(Text.size() - End.size()), End) == 0;
}

}  // namespace

// For the delivery catalogue this gives "USERREPORTDELIVERY". Searching the directory and building
// a path both use it, so the two agree on the name.
std::string TReportCatalogue::UserReportPrefix() const {
  return "USERREPORT" + std::string(Kind);
}

// Kind is used as an index, so the order of the array has to follow the values of
// TReportChoiceKind; a value beyond it makes at() throw. The array is built at the first call and
// lives until the program ends, so the reference may be kept.
const TReportCatalogue& ReportCatalogue(TReportChoiceKind Kind) {
  static const std::array<TReportCatalogue, 5> Catalogues = {Delivery(), Counseling(), Agency(),
                                                             Alerts(), CaseManagement()};
  return Catalogues.at(Kind);
}

std::string UserDefinedEntry(std::string_view Name) {
  return std::string(Name) + std::string(UserDefinedSuffix);
}

// The reverse of UserDefinedEntry. The suffix has to match exactly, case included, and an entry
// without it gives no value, which tells a user's report from other text.
std::optional<std::string> UserDefinedName(std::string_view Entry) {
  if (Entry.size() < UserDefinedSuffix.size() ||
      Entry.substr(Entry.size() - UserDefinedSuffix.size()) != UserDefinedSuffix)
    return std::nullopt;
  return std::string(Entry.substr(0, Entry.size() - UserDefinedSuffix.size()));
}

// A directory that is not given or can't be opened yields an empty list instead of an exception,
// so the dialog still has its built-in reports.
std::vector<std::string> UserDefinedReportNames(const std::string& DataDirectory,
                                                TReportChoiceKind Kind) {
  const std::string Prefix = ReportCatalogue(Kind).UserReportPrefix();
  constexpr std::string_view Extension = ".rtm";
  std::vector<std::string> Names;
  if (DataDirectory.empty()) return Names;
  std::error_code Error;
  std::filesystem::directory_iterator It(DataDirectory, Error);
  if (Error) return Names;
  // Stepping with an error code keeps a failing read from throwing; the loop then ends and the
  // names found so far are returned.
  for (const std::filesystem::directory_iterator End; It != End; It.increment(Error)) {
    if (Error) break;
    const std::string File = It->path().filename().string();
    // Besides making the substr below valid, this keeps prefix and extension from overlapping. For
    // the agency catalogue, 16 and 4 characters make 20 the shortest length accepted.
    if (File.size() < Prefix.size() + Extension.size()) continue;
    if (cairn::CompareTextNoCase(std::string_view(File).substr(0, Prefix.size()), Prefix) != 0 ||
        !EndsWithNoCase(File, Extension))
      continue;
    // A separate error code, so that an entry whose type can't be read is passed over without
    // ending the loop.
    std::error_code TypeError;
    if (!It->is_regular_file(TypeError)) continue;
    // "USERREPORTAGENCYFoo.rtm" has 23 characters; without the 16 in front and the 4 at the end,
    // "Foo" is left.
    Names.push_back(File.substr(Prefix.size(), File.size() - Prefix.size() - Extension.size()));
  }
  // The directory gives its entries in no set order. Names differing only in case compare as equal
  // at first, and the exact comparison then puts "Lunch" before "lunch", so the list comes out the
  // same each time.
  std::sort(Names.begin(), Names.end(), [](const std::string& A, const std::string& B) {
    const int Order = cairn::CompareTextNoCase(A, B);
    return Order != 0 ? Order < 0 : A < B;
  });
  return Names;
}

// The built-in captions have to come first and without gaps, the separator included, because
// ReportChoiceTemplate uses the entry's index as a position in the catalogue.
std::vector<std::string> ReportChoiceEntries(const std::string& DataDirectory,
                                             TReportChoiceKind Kind) {
  std::vector<std::string> Entries;
  for (const TBuiltInReport& Report : ReportCatalogue(Kind).BuiltIn)
    Entries.emplace_back(Report.Caption);
  for (const std::string& Name : UserDefinedReportNames(DataDirectory, Kind))
    Entries.push_back(UserDefinedEntry(Name));
  return Entries;
}

// Entry matters only when Index lies outside the built-in rows. An empty result means there is no
// report to open, so the caller has to test for it.
std::string ReportChoiceTemplate(const std::string& DataDirectory, TReportChoiceKind Kind,
                                 int Index, std::string_view Entry, bool SeparateDates) {
  const TReportCatalogue& Catalogue = ReportCatalogue(Kind);
  std::string Directory = DataDirectory;
  // "data" and "data/" both lead to "data/Birthdays.rtm". An empty directory gets no slash, which
  // would turn the file name into a path from the root.
  if (!Directory.empty() && Directory.back() != '/') Directory += '/';
  if (Index >= 0 && Index < Catalogue.BuiltInCount()) {
    const TBuiltInReport& Report = Catalogue.BuiltIn[static_cast<size_t>(Index)];
    if (Report.Template.empty()) return {};
    // With SeparateDates, "Daily Labels" changes from LabelDaily210119A.rtm to
    // LabelDaily210119B.rtm, while "Birthdays" has no second template and keeps its first.
    const std::string_view File = SeparateDates && !Report.SeparateDatesTemplate.empty()
                                      ? Report.SeparateDatesTemplate
                                      : Report.Template;
    return Directory + std::string(File);
  }
  const std::optional<std::string> Name = UserDefinedName(Entry);
  if (!Name) return {};
  // The path is put together from the name alone, without looking at the directory again.
  return Directory + Catalogue.UserReportPrefix() + *Name + ".rtm";
}

}  // namespace bv

/*
 * Prints the client reports from template files in the data directory. Each print function resets
 * the shared report port, finds and loads its template, then sets parameters, pipelines and device
 * before calling Print, and afterwards empties the port's pipeline list. Failures to find or load
 * a template are shown as prompts and end the command. The smaller functions work out template
 * names, the listing query and the request for delivery directions.
 */
#include "clients/client_report_rules.h"

#include <filesystem>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/helpers.h"
#include "clients/main_window_rules.h"
#include "clients/module_query.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

// The table is searched first, by kind and exact name. Any other named menu item gets its own name
// as template, so "Custom1" gives "Custom1.rtm", while an unknown action or button gives an empty
// name, which RunSelfContainedReport reports as an error.
std::string SelfContainedReportTemplate(const TReportSender& Sender) {
  struct TFixed {
    TReportSenderKind Kind;
    const char* Name;
    const char* Template;
  };
  static constexpr TFixed Fixed[] = {
      {rsMenuItem, "Relationships1", "Relationships.rtm"},
      {rsMenuItem, "HouseholdMembers1", "Households.rtm"},
      {rsMenuItem, "ByName1", "ClientsListing.rtm"},
      {rsMenuItem, "ByRoute1", "RouteListing.rtm"},
      {rsMenuItem, "HealthHistory1", "Health.rtm"},
      {rsAction, "ActionPrintClientUserDefinedReport", "ClientUserDefinedReport01.rtm"},
      {rsAction, "ActionPrintNotes", "Notes.rtm"},
      {rsButton, "ButtonPrintCurrentNote", "Notes.rtm"},
      {rsButton, "ButtonPrintHealth", "Health.rtm"},
  };
  for (const TFixed& F : Fixed)
    if (F.Kind == Sender.Kind && Sender.Name == F.Name) return F.Template;
  if (Sender.Kind == rsMenuItem && !Sender.Name.empty()) return Sender.Name + ".rtm";
  return {};
}

bool AgencyDesignsTemplate(const TReportSender& Sender) {
  if (Sender.Kind == rsAction) return Sender.Name == "ActionPrintClientUserDefinedReport";
  // A menu item without a template of its own is one of the user-defined reports.
  const std::string Template = SelfContainedReportTemplate(Sender);
  // Detects the fallback by comparing names: "Relationships1" maps to "Relationships.rtm" rather
  // than "Relationships1.rtm" and so is not agency-designed. A new table row whose template equals
  // its menu item's name plus ".rtm" would be mistaken for one.
  return Sender.Kind == rsMenuItem && !Template.empty() && Template == Sender.Name + ".rtm";
}

// Both listings share the columns, joins and status test and differ only in their order. The outer
// joins keep clients without a route or service. Each piece must end in a blank or line break,
// since the pieces are joined as they stand.
std::string ClientsListingSQL(bool ByRoute) {
  return std::string(
             "Select Clients.Person_ID, Clients.Client_ID, Clients.Last_Name, Clients.First_Name, "
             "Clients.Mid_Name, Clients.Address1, Clients.Address2, Clients.City, Clients.State, "
             "Clients.Zip, Clients.Phone, Clients.Status, Clients.Def_Rte, Clients.Def_Stop, "
             "Routes.Route_Desc, Services.Service_Desc, Clients.Start_Dte \n"
             "from Clients left outer join Routes on Clients.Def_Rte = Routes.Route_ID \n"
             "left outer join Services on Clients.Svcs_Used = Services.Service_ID \n"
             "where Clients.Status = 'A' or Clients.Status = 'S' \n") +
         (ByRoute ? "order by Clients.Def_Rte, Clients.Def_Stop, Clients.Last_Name, "
                    "Clients.First_Name"
                  : "order by Clients.Last_Name, Clients.First_Name, Clients.Client_ID");
}

namespace {

// Adds a slash only where the directory lacks one. An empty directory gives the bare name, which
// is then relative to the working directory.
std::string InDataDirectory(TDataModule1& Module, std::string_view Name) {
  std::string FileName = DataDirectoryPath(Module);
  if (!FileName.empty() && FileName.back() != '/') FileName += '/';
  return FileName += Name;
}

bool FileExists(const std::string& FileName) {
  // With an error code passed in, a path that cannot be examined counts as absent instead of
  // raising an exception.
  std::error_code Error;
  return std::filesystem::is_regular_file(FileName, Error);
}

}  // namespace

// Order matters here: the template is checked before the user is asked for a device, and nothing
// is loaded until a device has been chosen.
void RunSelfContainedReport(TDataModule1& Module, TReportPort& Report, const TReportSender& Sender,
                            const std::vector<TReportPipeline*>& Pipelines,
                            const std::function<std::optional<TReportDevice>()>& ChooseDevice) {
  Report.Reset();
  const std::string Name = SelfContainedReportTemplate(Sender);
  if (Name.empty()) {
    Module.Prompt().Show(pkError, NoReportTemplateText);
    return;
  }
  const std::string FileName = InDataDirectory(Module, Name);
  // Used both when the file is absent and when loading fails, so either case shows the same
  // warning. Its wording depends on whether the agency designs the template.
  const auto Missing = [&] {
    Module.Prompt().Show(pkWarning, AgencyDesignsTemplate(Sender)
                                        ? DesignedReportMissingText(FileName)
                                        : std::string(MissingTemplateText) + FileName);
  };
  if (!FileExists(FileName)) {
    Missing();
    return;
  }
  const std::optional<TReportDevice> Device = ChooseDevice();
  // No device means the user backed out, so the command ends without a message.
  if (!Device) return;
  if (!Report.LoadFromFile(FileName)) {
    Missing();
    return;
  }
  Report.Parameters["Person_ID"] =
      std::to_string(Module.Table("TableClients").FieldByName("PERSON_ID")->AsInteger());
  Report.Pipelines.assign(Pipelines.begin(), Pipelines.end());
  // The listings read the clients of their own query.
  std::unique_ptr<cairn::TCairnQuery> Listing;
  std::unique_ptr<cairn::TDataSource> ListingSource;
  std::unique_ptr<TDBPipeline> ListingPipeline;
  // Declared after the listing's query, source and pipeline, so it runs before they are destroyed.
  // The port holds plain pointers to them and would otherwise be left pointing at freed objects,
  // also when Print throws.
  cairn::TScopeExit Forget([&] { Report.Pipelines.clear(); });
  if (Sender.Kind == rsMenuItem && (Sender.Name == "ByName1" || Sender.Name == "ByRoute1")) {
    Listing = NewModuleQuery(Module, "QueryClientsListing",
                             ClientsListingSQL(Sender.Name == "ByRoute1"));
    Listing->SetReadOnly(true);
    ListingSource = std::make_unique<cairn::TDataSource>();
    ListingSource->SetDataSet(Listing.get());
    ListingPipeline = std::make_unique<TDBPipeline>(ClientsListingPipeline, *ListingSource);
    Module.OpenQuery(*Listing);
    // Added to the caller's pipelines, not put in their place, so the template can use both.
    Report.Pipelines.push_back(ListingPipeline.get());
  }
  Report.AllowEmail = true;
  // Anything other than the printer is shown on screen.
  Report.Device = *Device == rdPrinter ? rdPrinter : rdScreen;
  Report.Print();
}

std::string TemplateNotFoundText(std::string_view FileName) {
  return "The report template " + std::string(FileName) + " could not be found.";
}

// Takes no device choice from the user: an installed printer is used, otherwise the report goes to
// the screen.
void PrintAllOnClient(TDataModule1& Module, TReportPort& Report, bool PrinterInstalled,
                      const std::vector<TReportPipeline*>& Pipelines) {
  Report.Reset();
  const std::string FileName = InDataDirectory(Module, "PrintAll2010.rtm");
  if (!Report.LoadFromFile(FileName)) {
    Module.Prompt().Show(pkWarning, TemplateNotFoundText(FileName));
    return;
  }
  Report.Parameters["Person_ID"] =
      std::to_string(Module.Table("TableClients").FieldByName("PERSON_ID")->AsInteger());
  Report.Pipelines = Pipelines;
  Report.DocumentName = "All Client Info Report";
  Report.Device = PrinterInstalled ? rdPrinter : rdScreen;
  Report.AllowEmail = true;
  Report.Print();
  // The pipelines belong to the caller, so the port gives up its pointers once printing is done.
  Report.Pipelines.clear();
}

TDeliveryDirectionsRequest DeliveryDirectionsRequest(TDataModule1& Module, cairn::TDateTime Date) {
  cairn::TCairnTable& Clients = Module.Table("TableClients");
  TDeliveryDirectionsRequest Request;
  Request.PersonID = Clients.FieldByName("PERSON_ID")->AsInteger();
  // Delivery type "O" becomes schedule type "S"; every other value, an empty one included, becomes
  // "E".
  Request.ScheduleType = Clients.FieldByName("DELIVERY_TYPE")->AsString() == "O" ? "S" : "E";
  Request.ServiceID = Clients.FieldByName("SVCS_USED")->AsInteger();
  Request.Date = cairn::DateOf(Date);
  // Taken from the request's own date, which must therefore be set first, so that the two agree.
  Request.Day = GetDayAbbreviation(Request.Date);
  return Request;
}

std::string DeliveryDirectionsTemplate(TDataModule1& Module) {
  const std::string Current = InDataDirectory(Module, "OneClientDeliveryDirections040415.rtm");
  // Prefers the first template when it exists. The second is returned without a check, so its
  // absence shows up when PrintDeliveryDirections fails to load it.
  return FileExists(Current) ? Current
                             : InDataDirectory(Module, "OneClientDeliveryDirections040406.rtm");
}

void PrintDeliveryDirections(TDataModule1& Module, TReportPort& Report, bool PrinterChosen,
                             bool PrinterInstalled,
                             const std::vector<TReportPipeline*>& Pipelines) {
  Report.Reset();
  const std::string FileName = DeliveryDirectionsTemplate(Module);
  if (!Report.LoadFromFile(FileName)) {
    Module.Prompt().Show(pkWarning, TemplateNotFoundText(FileName));
    return;
  }
  Report.Pipelines = Pipelines;
  // The printer needs both a choice and an installation; if either is lacking, the directions
  // appear on screen.
  Report.Device = PrinterInstalled && PrinterChosen ? rdPrinter : rdScreen;
  Report.Print();
  Report.Pipelines.clear();
}

}  // namespace bv

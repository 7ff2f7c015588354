#include "clients/client_report_rules.h"

#include <filesystem>

#include "app/data_module1.h"
#include "clients/main_window_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"

namespace bv {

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

void RunSelfContainedReport(TDataModule1& Module, TReportPort& Report, const TReportSender& Sender,
                            const std::function<std::optional<TReportDevice>()>& ChooseDevice) {
  Report.Reset();
  const std::string Name = SelfContainedReportTemplate(Sender);
  if (Name.empty()) {
    Module.Prompt().Show(pkError, NoReportTemplateText);
    return;
  }
  std::string FileName = DataDirectoryPath(Module);
  if (!FileName.empty() && FileName.back() != '/') FileName += '/';
  FileName += Name;
  std::error_code Error;
  if (!std::filesystem::is_regular_file(FileName, Error)) {
    Module.Prompt().Show(pkWarning, std::string(MissingTemplateText) + FileName);
    return;
  }
  const std::optional<TReportDevice> Device = ChooseDevice();
  if (!Device) return;
  if (!Report.LoadFromFile(FileName)) {
    Module.Prompt().Show(pkWarning, std::string(MissingTemplateText) + FileName);
    return;
  }
  Report.Parameters["Person_ID"] =
      std::to_string(Module.Table("TableClients").FieldByName("PERSON_ID")->AsInteger());
  Report.AllowEmail = true;
  Report.Device = *Device == rdPrinter ? rdPrinter : rdScreen;
  Report.Print();
}

}  // namespace bv

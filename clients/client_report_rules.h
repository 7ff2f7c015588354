#pragma once
// The main window's reports on the current client that carry their own data: the template is
// chosen by what asked for the report (a report menu item, the user-defined report's action, the
// notes' and health tab's print buttons), looked for in the data directory, and printed with
// the client's number as the parameter "Person_ID" on the device the user picks.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_port.h"
#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

inline constexpr std::string_view NoReportTemplateText = "No report template was assigned!";

enum TReportSenderKind : uint8_t { rsMenuItem, rsAction, rsButton, rsOther };
struct TReportSender {
  TReportSenderKind Kind = rsOther;
  std::string Name;  // the component name
};

// The template's file name (no folder), "" when the sender has none.
std::string SelfContainedReportTemplate(const TReportSender& Sender);
// Whether the sender's template is one the agency designs itself (the user-defined report
// menu items and action), which the program does not ship.
bool AgencyDesignsTemplate(const TReportSender& Sender);

// The clients listings' pipeline: the active and stopped clients with their address, phone,
// service and default route and stop, by name ("ByName1") or by route and stop ("ByRoute1").
inline constexpr std::string_view ClientsListingPipeline = "DBPipelineClientsListing";
std::string ClientsListingSQL(bool ByRoute);

// ChooseDevice shows the destination dialog: the device, or none on Cancel. A sender without a
// template gives the error, a missing file the warning with its full name (for a template the
// agency designs, that none has been designed yet); neither shows the dialog. Pipelines are
// handed to the report with the template; the clients listings bring their own.
void RunSelfContainedReport(TDataModule1& Module, TReportPort& Report, const TReportSender& Sender,
                            const std::vector<TReportPipeline*>& Pipelines,
                            const std::function<std::optional<TReportDevice>()>& ChooseDevice);

// "The report template " + full name + " could not be found.".
std::string TemplateNotFoundText(std::string_view FileName);

// The all-information report of the current client from "PrintAll2010.rtm" over the print-all
// form's pipelines: on the printer when the workstation has one, else on the screen.
void PrintAllOnClient(TDataModule1& Module, TReportPort& Report, bool PrinterInstalled,
                      const std::vector<TReportPipeline*>& Pipelines = {});

// What the delivery directions of the current client on a date ask the items of.
struct TDeliveryDirectionsRequest {
  int32_t PersonID = 0;
  std::string ScheduleType;  // "S" for an ongoing client, else "E"
  int32_t ServiceID = 0;
  cairn::TDateTime Date = 0;
  std::string Day;  // "SUN" .. "SAT"
};
TDeliveryDirectionsRequest DeliveryDirectionsRequest(TDataModule1& Module, cairn::TDateTime Date);
// The directions template of the data directory: "OneClientDeliveryDirections040415.rtm", or
// the older "OneClientDeliveryDirections040406.rtm" when that is missing.
std::string DeliveryDirectionsTemplate(TDataModule1& Module);
// Prints the directions from that template (the warning when neither exists): the screen
// without a printer, else the printer when chosen.
void PrintDeliveryDirections(TDataModule1& Module, TReportPort& Report, bool PrinterChosen,
                             bool PrinterInstalled,
                             const std::vector<TReportPipeline*>& Pipelines = {});

}  // namespace bv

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

#include "app/report_port.h"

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

// ChooseDevice shows the destination dialog: the device, or none on Cancel. A sender without a
// template gives the error, a missing file the warning with its full name; neither shows the
// dialog.
void RunSelfContainedReport(TDataModule1& Module, TReportPort& Report, const TReportSender& Sender,
                            const std::function<std::optional<TReportDevice>()>& ChooseDevice);

}  // namespace bv

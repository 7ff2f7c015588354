/*
 * Shows the wait cursor from construction until Ready or destruction, whichever comes first,
 * closes the registered queries in the destructor, and prints a template file once it is known to
 * exist.
 */
#include "deliveries/ui/report_run.h"

#include <QApplication>
#include <filesystem>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/report_port.h"
#include "deliveries/delivery_reports.h"
#include "engine/access/query.h"

namespace bv {

TReportChoiceRun::TReportChoiceRun(const char* Method) : FMethod(Method) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

TReportChoiceRun::~TReportChoiceRun() {
  for (cairn::TCairnQuery* Query : FOpened) {
    // Each close has its own try: a failure is logged and the remaining queries are still closed.
    try {
      Query->Close();
    } catch (const std::exception& E) {
      LogError(FMethod, E.what());
    }
  }
  Ready();
}

void TReportChoiceRun::Ready() {
  if (FWaiting) QApplication::restoreOverrideCursor();
  FWaiting = false;
}

void PrintOwnTemplate(TDataModule1& Module, TDeliveryReports& Rules, const std::string& File,
                      const std::string& ExportName) {
  if (!std::filesystem::exists(File)) {
    Module.Prompt().Show(pkWarning, std::string(MissingTemplateText) + File);
    return;
  }
  Rules.PrintReport(File, true, ExportName);
}

}  // namespace bv

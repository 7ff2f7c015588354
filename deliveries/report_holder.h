#pragma once
// The report holder: never shown, it owns the one shared report that every report dialog of the
// delivery, counseling, agency, alert and case-management reports loads its templates into and
// prints through. The report starts with its stored settings (Letter paper, 6.35 mm margins,
// the screen, "($MyDocuments)\Report.pdf" for exports, e-mail allowed), which a loaded template
// may override, and keeps the last template and output settings until the next print.

#include "app/report_port.h"

namespace bv {

class TFormReportHolder {
 public:
  TFormReportHolder();

  TReportPort ReportHolder;
  // The shared report's e-mail output on; the printing procedure does the same before each
  // print.
  void ReportHolderBeforePrint() { ReportHolder.AllowEmail = true; }
};

}  // namespace bv

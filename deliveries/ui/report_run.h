#pragma once
// One run of a report of the counseling and agency report options: the hourglass while the data
// are prepared (back before printing), the queries it opened closed at the end whatever happened,
// and the agency's own template printed, or the warning that names it when it is gone.

#include <string>
#include <vector>

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;
class TDeliveryReports;

class TReportChoiceRun {
 public:
  explicit TReportChoiceRun(const char* Method);
  ~TReportChoiceRun();
  TReportChoiceRun(const TReportChoiceRun&) = delete;
  TReportChoiceRun& operator=(const TReportChoiceRun&) = delete;

  // Closed when the run ends.
  void Opened(cairn::TCairnQuery& Query) { FOpened.push_back(&Query); }
  // The data are ready: the cursor as it was.
  void Ready();

 private:
  const char* FMethod;
  std::vector<cairn::TCairnQuery*> FOpened;
  bool FWaiting = true;
};

// The template printed with the print dialog and the export name; a missing file is a warning.
void PrintOwnTemplate(TDataModule1& Module, TDeliveryReports& Rules, const std::string& File,
                      const std::string& ExportName);

}  // namespace bv

#pragma once
// A designed report's own data: each data view of its template runs as a pipeline of the view's
// name over a query data view, whose SQL change gives the query the designer's database and the
// SQL (refused unless it is one SELECT that writes nothing).

#include <memory>
#include <string>
#include <vector>

#include "app/report_template.h"

namespace bv {

class TDBPipeline;
class TReportPort;
class TdaCairnQueryDataView;
class TdaCairnSession;

class TDesignedReportData {
 public:
  TDesignedReportData(TdaCairnSession& Session, std::string DatabaseName);
  ~TDesignedReportData();
  // Makes the pipelines of Views, dropping those made before, and hands them to Port; raises
  // what the query data view raises (a refused SQL text, an unknown database).
  void Attach(const std::vector<TReportDataView>& Views, TReportPort& Port);
  size_t Count() const { return FPipelines.size(); }

 private:
  TdaCairnSession& FSession;
  std::string FDatabaseName;
  std::vector<std::unique_ptr<TdaCairnQueryDataView>> FViews;
  std::vector<std::unique_ptr<TDBPipeline>> FPipelines;
  TReportPort* FPort = nullptr;
  void Detach();
};

}  // namespace bv

/*
 * Turns each data view of a report into a query with a pipeline and lends the pipelines to a port,
 * which must outlive this object because a new Attach and the destructor both take them back out
 * of it.
 */
#include "deliveries/designed_report_data.h"

#include <algorithm>

#include "app/db_pipeline.h"
#include "app/report_port.h"
#include "deliveries/report_designer_data.h"

namespace bv {

TDesignedReportData::TDesignedReportData(TdaCairnSession& Session, std::string DatabaseName)
    : FSession(Session), FDatabaseName(std::move(DatabaseName)) {}

TDesignedReportData::~TDesignedReportData() {
  Detach();
}

void TDesignedReportData::Detach() {
  // The port must not keep pipelines that are about to go.
  if (FPort)
    for (const std::unique_ptr<TDBPipeline>& Old : FPipelines)
      std::erase(FPort->Pipelines, Old.get());
  // Pipelines go before the views whose data sources they were built on.
  FPipelines.clear();
  FViews.clear();
  FPort = nullptr;
}

void TDesignedReportData::Attach(const std::vector<TReportDataView>& Views, TReportPort& Port) {
  Detach();
  for (const TReportDataView& View : Views) {
    auto Query = std::make_unique<TdaCairnQueryDataView>(FSession);
    Query->SQLChanged(FDatabaseName, View.SQL);
    auto Pipeline = std::make_unique<TDBPipeline>(View.Name, Query->DataSource());
    FViews.push_back(std::move(Query));
    FPipelines.push_back(std::move(Pipeline));
  }
  // Reached only when no view raised, so a refused SQL text adds nothing to the port.
  FPort = &Port;
  for (const std::unique_ptr<TDBPipeline>& Pipeline : FPipelines)
    Port.Pipelines.push_back(Pipeline.get());
}

}  // namespace bv

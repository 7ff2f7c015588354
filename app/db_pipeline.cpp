#include "app/db_pipeline.h"

#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using namespace cairn;

TDBPipeline::TDBPipeline(std::string_view Name, TDataSource& DataSource)
    : FName(Name), FDataSource(DataSource) {}

TDataSet& TDBPipeline::DataSet() const {
  TDataSet* Result = FDataSource.DataSet();
  if (!Result) throw Exception("The pipeline " + FName + " has no dataset");
  return *Result;
}

std::vector<std::string> TDBPipeline::FieldNames() const {
  if (!FFieldNames.empty()) return FFieldNames;
  std::vector<std::string> Names;
  for (const auto& Field : DataSet().Fields()) Names.push_back(Field->FieldName());
  return Names;
}

int32_t TDBPipeline::Traverse(const std::function<void(TDataSet&)>& Row) {
  TDataSet& Data = DataSet();
  if (!Data.Active()) Data.Open();
  if (Data.IsEmpty()) return 0;
  const TBookmark Current = Data.GetBookmark();
  int32_t Rows = 0;
  try {
    if (FRangeBegin == rbFirstRecord) Data.First();
    while (!Data.Eof()) {
      Row(Data);
      ++Rows;
      if (FRangeEnd == reCurrentRecord && Data.CompareBookmarks(Data.GetBookmark(), Current) == 0)
        break;
      Data.Next();
    }
  } catch (...) {
    Data.GotoBookmark(Current);
    throw;
  }
  Data.GotoBookmark(Current);
  return Rows;
}

void TDBPipeline::ReportEnded() {
  if (FCloseDataSource && FDataSource.DataSet()) FDataSource.DataSet()->Close();
}

}  // namespace bv

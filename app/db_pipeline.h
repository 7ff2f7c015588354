#pragma once
// A report data pipeline: a named view of the rows of one data source, which a report template
// reads by the pipeline's name. It offers the dataset's fields (or a declared list) and walks the
// rows of its range: from the first or the current record to the last or the current record.
// A report that ends closes the data source's dataset unless the pipeline is told to keep it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace bv {

enum TPipelineRangeBegin : uint8_t { rbFirstRecord, rbCurrentRecord };
enum TPipelineRangeEnd : uint8_t { reLastRecord, reCurrentRecord };

class TDBPipeline {
 public:
  TDBPipeline(std::string_view Name, cairn::TDataSource& DataSource);

  const std::string& Name() const { return FName; }
  cairn::TDataSource& DataSource() const { return FDataSource; }

  // The declared fields, else every field of the dataset in its order.
  std::vector<std::string> FieldNames() const;
  void SetFieldNames(std::vector<std::string> Value) { FFieldNames = std::move(Value); }

  TPipelineRangeBegin RangeBegin() const { return FRangeBegin; }
  void SetRangeBegin(TPipelineRangeBegin Value) { FRangeBegin = Value; }
  TPipelineRangeEnd RangeEnd() const { return FRangeEnd; }
  void SetRangeEnd(TPipelineRangeEnd Value) { FRangeEnd = Value; }
  bool CloseDataSource() const { return FCloseDataSource; }
  void SetCloseDataSource(bool Value) { FCloseDataSource = Value; }

  // Calls Row for each record of the range with the dataset on that record, opening a closed
  // dataset first, and puts the dataset back on the record it was on. An empty dataset gives no
  // rows. Answers the number of rows given.
  int32_t Traverse(const std::function<void(cairn::TDataSet&)>& Row);
  // The end of a report: the dataset is closed when CloseDataSource says so.
  void ReportEnded();

 private:
  cairn::TDataSet& DataSet() const;

  std::string FName;
  cairn::TDataSource& FDataSource;
  std::vector<std::string> FFieldNames;
  TPipelineRangeBegin FRangeBegin = rbFirstRecord;
  TPipelineRangeEnd FRangeEnd = reLastRecord;
  bool FCloseDataSource = true;
};

}  // namespace bv

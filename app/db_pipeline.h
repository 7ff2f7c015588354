#pragma once
// A report data pipeline over one data source: a named view of its dataset's rows, which a
// report template reads by the pipeline's name. It offers the dataset's fields (or a declared
// list, whatever the dataset's run-time text selects) and walks the rows of its range: from the
// first or the current record to the last or the current record. A report that ends closes the
// data source's dataset unless the pipeline is told to keep it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/report_pipeline.h"

namespace cairn {
class TDataSet;
class TDataSource;
class TField;
}  // namespace cairn

namespace bv {

enum TPipelineRangeBegin : uint8_t { rbFirstRecord, rbCurrentRecord };
enum TPipelineRangeEnd : uint8_t { reLastRecord, reCurrentRecord };

class TDBPipeline : public TReportPipeline {
 public:
  TDBPipeline(std::string_view Name, cairn::TDataSource& DataSource);

  cairn::TDataSource& DataSource() const { return FDataSource; }

  // The declared fields, else every field of the dataset in its order (opened to learn them).
  std::vector<std::string> FieldNames() const override;
  void SetFieldNames(std::vector<std::string> Value) { FFieldNames = std::move(Value); }
  // The fields a dataset offers while the data source stands over it (its persistent fields),
  // for a source that stands over one dataset or another.
  void DeclareFields(const cairn::TDataSet& DataSet, std::vector<std::string> Names);
  // A declared field the dataset lacks fails when a template reads it, naming both.
  TReportValue FieldValue(std::string_view Field) override;

  TPipelineRangeBegin RangeBegin() const { return FRangeBegin; }
  void SetRangeBegin(TPipelineRangeBegin Value) { FRangeBegin = Value; }
  TPipelineRangeEnd RangeEnd() const { return FRangeEnd; }
  void SetRangeEnd(TPipelineRangeEnd Value) { FRangeEnd = Value; }
  // Both ends at the current record: the pipeline gives that one record, or none.
  void SetCurrentRecordOnly() {
    FRangeBegin = rbCurrentRecord;
    FRangeEnd = reCurrentRecord;
  }
  bool CloseDataSource() const { return FCloseDataSource; }
  void SetCloseDataSource(bool Value) { FCloseDataSource = Value; }

  void BeginTraversal() override;
  bool Eof() override;
  void Next() override;
  void EndTraversal() override;
  TPipelineMark Mark() override;
  void GotoMark(const TPipelineMark& Mark) override;
  bool IsEmpty() override;
  int64_t RecordCount() override;

  // Calls Row for each record of the range with the dataset on that record, opening a closed
  // dataset first, and puts the dataset back on the record it was on. An empty dataset gives no
  // rows. Answers the number of rows given.
  int32_t Traverse(const std::function<void(cairn::TDataSet&)>& Row);
  // The end of a report: the dataset is closed when CloseDataSource says so.
  void ReportEnded() override;

  // A field's value as reports read it.
  static TReportValue ValueOf(const cairn::TField& Field);

 private:
  cairn::TDataSet& DataSet() const;
  // The declared fields for the dataset now behind the source; nullptr when none are.
  const std::vector<std::string>* Declared() const;

  cairn::TDataSource& FDataSource;
  std::vector<std::string> FFieldNames;
  std::vector<std::pair<const cairn::TDataSet*, std::vector<std::string>>> FDeclared;
  TPipelineRangeBegin FRangeBegin = rbFirstRecord;
  TPipelineRangeEnd FRangeEnd = reLastRecord;
  bool FCloseDataSource = true;
  // The walk under way: where the dataset stood when it began, and whether the record the
  // range ends at has been left.
  std::vector<uint8_t> FStart;
  bool FPassedEnd = false;
};

}  // namespace bv

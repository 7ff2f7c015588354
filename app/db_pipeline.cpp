/*
 * Gives reports the fields and rows of whichever dataset the data source stands over at each call.
 * A walk runs BeginTraversal, then Eof and Next in turn, then EndTraversal, which puts the dataset
 * back where it stood; FStart and FPassedEnd carry the state between these calls. Traverse makes
 * the same walk in one call with a bookmark of its own and leaves those two members alone.
 */
#include "app/db_pipeline.h"

#include <memory>

#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

// Only a reference is kept, so the data source must outlive the pipeline.
TDBPipeline::TDBPipeline(std::string_view Name, TDataSource& DataSource)
    : TReportPipeline(Name), FDataSource(DataSource) {}

TDataSet& TDBPipeline::DataSet() const {
  TDataSet* Result = FDataSource.DataSet();
  if (!Result) throw Exception("The pipeline " + Name() + " has no dataset");
  return *Result;
}

// The dataset's address serves only as a key to compare. If a dataset is declared twice, the
// earlier list is found first and wins.
void TDBPipeline::DeclareFields(const TDataSet& Data, std::vector<std::string> Names) {
  FDeclared.emplace_back(&Data, std::move(Names));
}

const std::vector<std::string>* TDBPipeline::Declared() const {
  if (!FFieldNames.empty()) return &FFieldNames;
  for (const auto& [Data, Names] : FDeclared)
    if (Data == FDataSource.DataSet()) return &Names;
  return nullptr;
}

std::vector<std::string> TDBPipeline::FieldNames() const {
  if (const std::vector<std::string>* Names = Declared()) return *Names;
  if (!DataSet().Active()) DataSet().Open();
  std::vector<std::string> Names;
  for (const auto& Field : DataSet().Fields()) Names.push_back(Field->FieldName());
  return Names;
}

TReportValue TDBPipeline::ValueOf(const TField& Field) {
  TReportValue Value;
  if (Field.IsNull()) {
    // An unset flag is a false one that shows no text of its own, so that a "Yes;No" format
    // reads it as No.
    if (Field.DataType() == ftBoolean) Value.Kind = rvBoolean;
    return Value;
  }
  switch (Field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      Value.Kind = rvNumber;
      Value.Number = Field.AsFloat();
      break;
    case ftBoolean:
      Value.Kind = rvBoolean;
      Value.Number = Field.AsBoolean() ? 1 : 0;
      break;
    case ftDate:
      Value.Kind = rvDate;
      Value.Number = Field.AsDateTime();
      break;
    case ftTime:
      Value.Kind = rvTime;
      Value.Number = Field.AsDateTime();
      break;
    case ftDateTime:
      Value.Kind = rvDateTime;
      Value.Number = Field.AsDateTime();
      break;
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes:
    case ftTypedBinary:
      Value.Kind = rvBytes;
      Value.Bytes = std::make_shared<const std::vector<uint8_t>>(Field.AsBytes());
      return Value;
    default:
      Value.Kind = rvText;
      Value.Text = Field.AsString();
      return Value;
  }
  // Numbers, flags and dates carry the field's display text beside the raw value; bytes and plain
  // text have returned above.
  Value.Text = Field.DisplayText();
  return Value;
}

TReportValue TDBPipeline::FieldValue(std::string_view Field) {
  // A field the dataset has but the declared list leaves out is refused too.
  if (const std::vector<std::string>* Names = Declared()) {
    bool Known = false;
    for (const std::string& Name : *Names)
      if (CompareTextNoCase(Name, Field) == 0) Known = true;
    if (!Known) NoSuchField(Field);
  }
  TDataSet& Data = DataSet();
  if (!Data.Active()) Data.Open();
  const TField* Found = Data.FindField(Field);
  if (!Found) NoSuchField(Field);
  // Tested after the name, so an unknown field fails even when there are no rows.
  if (Data.IsEmpty()) return {};
  return ValueOf(*Found);
}

void TDBPipeline::BeginTraversal() {
  TDataSet& Data = DataSet();
  if (!Data.Active()) Data.Open();
  FPassedEnd = false;
  FStart.clear();
  if (Data.IsEmpty()) return;
  FStart = Data.GetBookmark();
  if (FRangeBegin == rbFirstRecord) Data.First();
}

bool TDBPipeline::Eof() {
  TDataSet& Data = DataSet();
  return !Data.Active() || Data.IsEmpty() || Data.Eof() || FPassedEnd;
}

void TDBPipeline::Next() {
  TDataSet& Data = DataSet();
  // At the record the range ends on, the dataset stays put and only the flag changes. Standing on
  // row 3 of 5 with a range from first to current, the walk gives rows 1, 2 and 3, and Eof then
  // answers true.
  if (FRangeEnd == reCurrentRecord && !FStart.empty() &&
      Data.CompareBookmarks(Data.GetBookmark(), FStart) == 0) {
    FPassedEnd = true;
    return;
  }
  Data.Next();
}

void TDBPipeline::EndTraversal() {
  TDataSet& Data = DataSet();
  // The starting record may have gone during the walk, so the bookmark is tested before use.
  if (Data.Active() && !FStart.empty() && Data.BookmarkValid(FStart)) Data.GotoBookmark(FStart);
  FStart.clear();
  FPassedEnd = false;
}

TPipelineMark TDBPipeline::Mark() {
  TPipelineMark Result;
  TDataSet& Data = DataSet();
  if (Data.Active() && !Data.IsEmpty()) Result.Bookmark = Data.GetBookmark();
  return Result;
}

void TDBPipeline::GotoMark(const TPipelineMark& Mark) {
  if (Mark.Bookmark.empty()) return;
  TDataSet& Data = DataSet();
  Data.GotoBookmark(Mark.Bookmark);
  // Without this, Eof would stay true after a return to an earlier record of the range.
  FPassedEnd = false;
}

bool TDBPipeline::IsEmpty() {
  TDataSet& Data = DataSet();
  if (!Data.Active()) Data.Open();
  return Data.IsEmpty();
}

int64_t TDBPipeline::RecordCount() {
  TDataSet& Data = DataSet();
  if (!Data.Active()) Data.Open();
  // With one end at the current record the count is not known without a walk, hence -1; with both
  // there it is 1, or 0 for no rows.
  if (FRangeBegin == rbCurrentRecord || FRangeEnd == reCurrentRecord)
    return FRangeBegin == rbCurrentRecord && FRangeEnd == reCurrentRecord ? (Data.IsEmpty() ? 0 : 1)
                                                                          : -1;
  return Data.RecordCount();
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
      // Row must leave the dataset on the same record, since the end test and Next go on from
      // there.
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
  // Asks the source directly, because DataSet() raises when there is none.
  if (FCloseDataSource && FDataSource.DataSet()) FDataSource.DataSet()->Close();
}

}  // namespace bv

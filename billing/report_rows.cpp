/*
 * Serves computed rows to a report through a cursor, either over all rows or, with a master, over
 * the indexes of the rows that match its key. BeginTraversal stacks the current selection and
 * position and starts afresh, and EndTraversal restores them, so walks can nest. The stack also
 * tells whether a walk is under way, which FieldValue and RecordCount depend on.
 */
#include "billing/report_rows.h"

#include "engine/support/conversions.h"
#include "engine/support/number_format.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

TReportValue NumberValue(double Value) {
  return TReportValue::OfNumber(Value, cairn::FloatToStr(Value));
}

TReportValue MoneyValue(double Value) {
  return TReportValue::OfNumber(Value, cairn::FormatFloat("0.00", Value));
}

TReportValue DateValue(cairn::TDateTime Value) {
  TReportValue Result;
  Result.Kind = rvDate;
  Result.Number = Value;
  Result.Text = cairn::DateToStr(Value);
  return Result;
}

TReportValue TextValue(std::string Text) {
  return TReportValue::OfText(std::move(Text));
}

TRowsPipeline::TRowsPipeline(std::string_view Name, std::vector<std::string> Fields)
    : TReportPipeline(Name), FFields(std::move(Fields)) {}

void TRowsPipeline::SetMaster(TReportPipeline* Master, std::string KeyField) {
  FMaster = Master;
  FKeyField = std::move(KeyField);
}

int32_t TRowsPipeline::IndexOf(std::string_view Field) const {
  for (size_t I = 0; I < FFields.size(); ++I)
    if (cairn::CompareTextNoCase(FFields[I], Field) == 0) return static_cast<int32_t>(I);
  return -1;
}

const TReportValue& TRowsPipeline::Value(size_t Row, std::string_view Field) const {
  const int32_t At = IndexOf(Field);
  if (At < 0) NoSuchField(Field);
  return Rows.at(Row).at(static_cast<size_t>(At));
}

// Keys are compared by their text, so both pipelines must format the key alike: NumberValue(10000)
// gives "10000", MoneyValue(10000) gives "10000.00", and these never match.
void TRowsPipeline::Select() {
  FSelected.clear();
  if (!FMaster) return;
  const int32_t Key = IndexOf(FKeyField);
  if (Key < 0) NoSuchField(FKeyField);
  const std::string Wanted = FMaster->FieldValue(FKeyField).Text;
  for (size_t I = 0; I < Rows.size(); ++I)
    if (Rows[I][static_cast<size_t>(Key)].Text == Wanted) FSelected.push_back(I);
}

size_t TRowsPipeline::Count() const {
  return FMaster ? FSelected.size() : Rows.size();
}

// An unknown field raises, but a position past the end gives an empty value. Outside a walk, a
// detail always answers from the first matching row.
TReportValue TRowsPipeline::FieldValue(std::string_view Field) {
  const int32_t At = IndexOf(Field);
  if (At < 0) NoSuchField(Field);
  // A detail read outside its walk (a lookup) follows its master first.
  if (FMaster && FSaved.empty()) {
    Select();
    FPosition = 0;
  }
  if (FPosition >= Count()) return {};
  return Rows[FMaster ? FSelected[FPosition] : FPosition][static_cast<size_t>(At)];
}

void TRowsPipeline::BeginTraversal() {
  FSaved.emplace_back(FSelected, FPosition);
  Select();
  FPosition = 0;
}

bool TRowsPipeline::Eof() {
  return FPosition >= Count();
}

void TRowsPipeline::Next() {
  ++FPosition;
}

void TRowsPipeline::EndTraversal() {
  if (FSaved.empty()) return;
  std::tie(FSelected, FPosition) = FSaved.back();
  FSaved.pop_back();
}

// The mark is a position within the current selection, not a row index, so in a detail it holds
// only while the master's key stays the same.
TPipelineMark TRowsPipeline::Mark() {
  return {{}, static_cast<int64_t>(FPosition)};
}

void TRowsPipeline::GotoMark(const TPipelineMark& Mark) {
  FPosition = static_cast<size_t>(Mark.Index);
}

bool TRowsPipeline::IsEmpty() {
  return RecordCount() == 0;
}

int64_t TRowsPipeline::RecordCount() {
  if (!FMaster) return static_cast<int64_t>(Rows.size());
  // The rows of the master's current key, without disturbing a walk under way.
  const std::vector<size_t> Kept = FSelected;
  Select();
  const auto Result = static_cast<int64_t>(FSelected.size());
  // Outside a walk the new selection may stay, since the next read selects again.
  if (!FSaved.empty()) FSelected = Kept;
  return Result;
}

}  // namespace bv

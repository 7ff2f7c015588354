/*
 * Holds what report pipelines share: making values, finding fields by name, a pipeline whose
 * values come from a callback, and the registry that finds pipelines by name. Names are compared
 * without regard to letter case throughout.
 */
#include "app/report_pipeline.h"

#include <algorithm>

#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

// An empty text counts as null, so a callback that returns "" gives a null value.
TReportValue TReportValue::OfText(std::string Text) {
  TReportValue Value;
  Value.Kind = Text.empty() ? rvNull : rvText;
  Value.Text = std::move(Text);
  return Value;
}

TReportValue TReportValue::OfNumber(double Number, std::string Text) {
  TReportValue Value;
  Value.Kind = rvNumber;
  Value.Number = Number;
  Value.Text = std::move(Text);
  return Value;
}

bool TReportPipeline::HasField(std::string_view Field) const {
  for (const std::string& Name : FieldNames())
    if (cairn::CompareTextNoCase(Name, Field) == 0) return true;
  return false;
}

void TReportPipeline::NoSuchField(std::string_view Field) const {
  throw cairn::Exception("The pipeline " + FName + " has no field " + std::string(Field));
}

TJITPipeline::TJITPipeline(std::string_view Name, std::vector<TField> Fields)
    : TReportPipeline(Name), FFields(std::move(Fields)) {}

std::vector<std::string> TJITPipeline::FieldNames() const {
  std::vector<std::string> Names;
  for (const TField& Field : FFields) Names.push_back(Field.Name);
  return Names;
}

// The callback receives the name as declared, not as the caller spelled it. Without a callback the
// value is null; an unknown field throws.
TReportValue TJITPipeline::FieldValue(std::string_view Field) {
  for (const TField& Known : FFields)
    if (cairn::CompareTextNoCase(Known.Name, Field) == 0)
      return FOnGetFieldValue ? TReportValue::OfText(FOnGetFieldValue(Known.Name)) : TReportValue{};
  NoSuchField(Field);
}

// Only one position is saved, so traversals must be closed by EndTraversal and cannot be nested.
void TJITPipeline::BeginTraversal() {
  FSavedIndex = FIndex;
  FIndex = FInitialIndex;
}

void TJITPipeline::EndTraversal() {
  FIndex = FSavedIndex;
}

TPipelineMark TJITPipeline::Mark() {
  TPipelineMark Result;
  Result.Index = FIndex;
  return Result;
}

// The registry keeps the address and does not own the pipeline, which must be unregistered before
// it is destroyed. A pipeline of the same name takes the older one's place in the order.
void TPipelineRegistry::Register(TReportPipeline& Pipeline) {
  for (TReportPipeline*& Known : FPipelines)
    if (cairn::CompareTextNoCase(Known->Name(), Pipeline.Name()) == 0) {
      Known = &Pipeline;
      return;
    }
  FPipelines.push_back(&Pipeline);
}

// Goes by address, so removing a pipeline that was replaced leaves its successor registered.
void TPipelineRegistry::Unregister(TReportPipeline& Pipeline) {
  std::erase(FPipelines, &Pipeline);
}

TReportPipeline* TPipelineRegistry::Find(std::string_view Name) const {
  for (TReportPipeline* Known : FPipelines)
    if (cairn::CompareTextNoCase(Known->Name(), Name) == 0) return Known;
  return nullptr;
}

std::vector<std::string> TPipelineRegistry::Names() const {
  std::vector<std::string> Result;
  for (TReportPipeline* Known : FPipelines) Result.push_back(Known->Name());
  return Result;
}

}  // namespace bv

#pragma once
// What a report template reads its data through: named pipelines. A pipeline offers fields by
// name and walks the records of its range; the report layer walks a level's pipeline record by
// record and reads any other pipeline's current record (a lookup that follows its master through
// the data-source links). A database pipeline stands over a data source (db_pipeline.h); a
// just-in-time pipeline takes its field values from a callback.
//
// The data modules register their pipelines by name in the main data module's registry, so that
// a template names them without the caller handing them over; a pipeline handed to a report
// port with its template goes before a registered one of the same name.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

enum TReportValueKind : uint8_t {
  rvNull,
  rvText,
  rvNumber,
  rvBoolean,
  rvDate,
  rvTime,
  rvDateTime,
  rvBytes,
};

// One field value as a report prints it: the display text (engine text), and the typed value
// that formats, sums and comparisons use.
struct TReportValue {
  TReportValueKind Kind = rvNull;
  std::string Text;
  double Number = 0;  // numbers; booleans as 0 or 1; dates and times as cairn::TDateTime
  std::shared_ptr<const std::vector<uint8_t>> Bytes;  // pictures and other binary fields

  bool IsNull() const { return Kind == rvNull; }
  bool IsNumeric() const { return Kind == rvNumber || Kind == rvBoolean; }
  static TReportValue OfText(std::string Text);
  static TReportValue OfNumber(double Number, std::string Text);
};

// A position within a pipeline's records, to come back to.
struct TPipelineMark {
  std::vector<uint8_t> Bookmark;
  int64_t Index = -1;
};

class TReportPipeline {
 public:
  explicit TReportPipeline(std::string_view Name) : FName(Name) {}
  virtual ~TReportPipeline() = default;
  TReportPipeline(const TReportPipeline&) = delete;
  TReportPipeline& operator=(const TReportPipeline&) = delete;

  const std::string& Name() const { return FName; }

  // The fields a template may name, in their order.
  virtual std::vector<std::string> FieldNames() const = 0;
  // Whether a field of that name is offered (letter case aside).
  virtual bool HasField(std::string_view Field) const;
  // The field's value on the current record; raises, naming the pipeline and the field, when
  // the pipeline does not offer it.
  virtual TReportValue FieldValue(std::string_view Field) = 0;

  // A walk over the records of the range: Begin puts the pipeline on the range's first record
  // (opening what it reads), End puts it back where it was before.
  virtual void BeginTraversal() = 0;
  virtual bool Eof() = 0;
  virtual void Next() = 0;
  virtual void EndTraversal() = 0;
  virtual TPipelineMark Mark() = 0;
  virtual void GotoMark(const TPipelineMark& Mark) = 0;
  // Whether the range holds no record now (a detail following its master).
  virtual bool IsEmpty() = 0;
  // The records of the range, or -1 when the pipeline cannot tell.
  virtual int64_t RecordCount() = 0;
  // The report that read the pipeline has ended (also after a failure).
  virtual void ReportEnded() {}

  // A detail with no records still lets its master's band print ("print master band when
  // detail is empty"); otherwise the master record is left out.
  bool PrintMasterWhenEmpty() const { return FPrintMasterWhenEmpty; }
  void SetPrintMasterWhenEmpty(bool Value) { FPrintMasterWhenEmpty = Value; }

 protected:
  // The error for a field the pipeline does not offer.
  [[noreturn]] void NoSuchField(std::string_view Field) const;

 private:
  std::string FName;
  bool FPrintMasterWhenEmpty = false;
};

// A pipeline whose records are positions 0 .. RecordCount - 1 and whose field values come from
// a callback given the field name (and the position, Index()). Without a callback every field
// is null.
class TJITPipeline : public TReportPipeline {
 public:
  struct TField {
    std::string Name;
    int32_t Size = 0;  // the text length a template may plan for
  };
  TJITPipeline(std::string_view Name, std::vector<TField> Fields);

  std::vector<std::string> FieldNames() const override;
  TReportValue FieldValue(std::string_view Field) override;
  void BeginTraversal() override;
  bool Eof() override { return FIndex >= FRecordCount; }
  void Next() override { ++FIndex; }
  void EndTraversal() override;
  TPipelineMark Mark() override;
  void GotoMark(const TPipelineMark& Mark) override { FIndex = Mark.Index; }
  bool IsEmpty() override { return FRecordCount <= FInitialIndex; }
  int64_t RecordCount() override { return FRecordCount - FInitialIndex; }

  const std::vector<TField>& Fields() const { return FFields; }
  int64_t Index() const { return FIndex; }
  void SetInitialIndex(int64_t Value) { FInitialIndex = FIndex = Value; }
  void SetRecordCount(int64_t Value) { FRecordCount = Value; }

  using TGetFieldValue = std::function<std::string(const std::string& FieldName)>;
  void SetOnGetFieldValue(TGetFieldValue Value) { FOnGetFieldValue = std::move(Value); }
  const TGetFieldValue& OnGetFieldValue() const { return FOnGetFieldValue; }

 private:
  std::vector<TField> FFields;
  int64_t FInitialIndex = 0;
  int64_t FRecordCount = 1;
  int64_t FIndex = 0;
  int64_t FSavedIndex = 0;
  TGetFieldValue FOnGetFieldValue;
};

// The pipelines of the data modules by name (letter case aside); it owns none of them.
class TPipelineRegistry {
 public:
  // A second pipeline of a name replaces the first.
  void Register(TReportPipeline& Pipeline);
  // Forgets the pipeline if it is the one registered under its name.
  void Unregister(TReportPipeline& Pipeline);
  TReportPipeline* Find(std::string_view Name) const;
  std::vector<std::string> Names() const;

 private:
  std::vector<TReportPipeline*> FPipelines;
};

}  // namespace bv

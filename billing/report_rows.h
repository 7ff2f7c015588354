#pragma once
// A report pipeline over rows the program has computed (the receivables reports' invoices with
// their ages and buckets, statements with their address lines): named fields, each row a typed
// value per field. A detail pipeline follows a master pipeline by a key field: while a report
// walks it, it gives only the rows whose key equals the master's current key.
//
//   TRowsPipeline Lines("DBPipelineSttementLines", {"InvoiceNo", "Owing", "CustomerID"});
//   Lines.Rows.push_back({TReportValue::OfText("10005"), Money(12.5), Number(10000)});
//   Lines.SetMaster(&Statements, "CustomerID");

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_pipeline.h"

namespace bv {

// Typed report values: a number shown as its text, money with two decimals, a date
// ("m/d/yyyy" by the system's short format when printed without a format).
TReportValue NumberValue(double Value);
TReportValue MoneyValue(double Value);
TReportValue DateValue(cairn::TDateTime Value);
TReportValue TextValue(std::string Text);

class TRowsPipeline : public TReportPipeline {
 public:
  TRowsPipeline(std::string_view Name, std::vector<std::string> Fields);

  std::vector<std::vector<TReportValue>> Rows;
  // Follows Master by the key field (the same name in both).
  void SetMaster(TReportPipeline* Master, std::string KeyField);

  // The position of a field, -1 when there is none.
  int32_t IndexOf(std::string_view Field) const;
  // The current row's value of a field (raises for a field the pipeline lacks).
  const TReportValue& Value(size_t Row, std::string_view Field) const;

  std::vector<std::string> FieldNames() const override { return FFields; }
  TReportValue FieldValue(std::string_view Field) override;
  void BeginTraversal() override;
  bool Eof() override;
  void Next() override;
  void EndTraversal() override;
  TPipelineMark Mark() override;
  void GotoMark(const TPipelineMark& Mark) override;
  bool IsEmpty() override;
  int64_t RecordCount() override;

 private:
  // The rows of the range now: all of them, or those of the master's current key.
  void Select();
  size_t Count() const;
  std::vector<std::string> FFields;
  TReportPipeline* FMaster = nullptr;
  std::string FKeyField;
  std::vector<size_t> FSelected;
  size_t FPosition = 0;
  std::vector<std::pair<std::vector<size_t>, size_t>> FSaved;
};

}  // namespace bv

// Calculated fields of a cursor: logical fields whose values are computed from an expression over
// the record buffer whenever a stored field of the buffer is written, so that a record read or
// copied from the cursor carries them. They are never stored; their values live behind the stored
// bytes of the cursor's record buffers.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/record_values.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_values.h"
#include "engine/storage/errors.h"
#include "engine/support/scope_exit.h"

namespace cairn {

void TCairnCursor::CalculateFields(std::span<uint8_t> RecordBuffer) {
  if (!FHasExpressionFields || FCalculatingFields) return;
  const TCairnFieldValueCallback reader = [this](TCairnBaseObject*, std::span<const uint8_t> Buffer,
                                                 TCairnExprToken& Token) {
    GetExprFieldValue(Buffer, Token);
  };
  for (int32_t i = 1; i <= FFieldCount; ++i) {
    const TCairnFieldDefinition* field = FFieldDefinitions[static_cast<size_t>(i)].get();
    if (field == nullptr || !field->ExpressionField || field->ExpressionTokens == nullptr) continue;
    // A BLOB has no room in the record for a computed value.
    if (field->DataType == dtBlob) continue;
    TCairnExprToken& result = *field->ExpressionTokens;
    EvaluateExprTokens(&result, RecordBuffer, FLocaleID, reader, FunctionDataSource());
    if (result.IsNull()) {
      PutField(i, RecordBuffer, std::nullopt, true);
      continue;
    }
    // The value in the field's own type; one that does not convert, or a number the field
    // cannot hold, is no value: its low bits would be a wrong one.
    std::vector<uint8_t> value(
        std::max<size_t>(
            {static_cast<size_t>(std::max(result.DataSize(), 0)), field->DataSize, 8}) +
            1,
        0);
    std::copy_n(result.Value(), std::min<size_t>(value.size(), std::max(result.DataSize(), 0)),
                value.begin());
    // A memo's value is its text, as a string's is.
    const bool text =
        result.DataType() == dtBlob && result.SubType() == subMemo && field->DataType == dtString;
    if (result.DataType() != field->DataType && !text &&
        !ConvertValueForField(result.DataType(), result.DataSize(), result.DataDecimals(), value,
                              *field)) {
      PutField(i, RecordBuffer, std::nullopt, true);
      continue;
    }
    PutField(i, RecordBuffer, std::span<const uint8_t>(value), true);
  }
}

void TCairnCursor::GetExprFieldValue(std::span<const uint8_t> RecordBuffer,
                                     TCairnExprToken& FieldToken) {
  if (FCalculatingFields) return;
  FCalculatingFields = true;
  TScopeExit done([this] { FCalculatingFields = false; });
  if (FieldToken.DataSource() == nullptr) FieldToken.SetDataSource(FunctionDataSource());
  // Outside a structure change the calculated fields come from a field mapping over the table
  // (a live result's columns): their expressions name the table's stored fields, which every
  // record buffer holds at their own offsets, mapped to a logical field or not.
  if (!FAlteringStructure && FTableManager != nullptr) {
    const TCairnFieldDefinition* field =
        FTableManager->GetFieldDefinitionByNumber(FieldToken.FieldNumber());
    if (field != nullptr && !field->ExpressionField) {
      if (static_cast<size_t>(field->Offset) + 1 + field->DataSize > RecordBuffer.size())
        RaiseCursorError(CAIRN_OUTOFRANGE, field->FieldName);
      ReadFieldIntoExprToken(*field, field->FieldNum, true, true, RecordBuffer, FieldToken);
      return;
    }
  }
  // The node names a logical field of the cursor by its number.
  for (int32_t i = 1; i <= FFieldCount; ++i) {
    const TCairnFieldDefinition* field = FFieldDefinitions[static_cast<size_t>(i)].get();
    if (field == nullptr || field->FieldNum != FieldToken.FieldNumber()) continue;
    if (static_cast<size_t>(field->Offset) + 1 + field->DataSize > RecordBuffer.size())
      RaiseCursorError(CAIRN_OUTOFRANGE, field->FieldName);
    ReadFieldIntoExprToken(*field, FAlteringStructure ? field->FieldNum : i, false, true,
                           RecordBuffer, FieldToken);
    return;
  }
  RaiseCursorError(CAIRN_OUTOFRANGE, FieldToken.FieldName());
}

void TCairnCursor::ReadFieldIntoExprToken(const TCairnFieldDefinition& Field, int32_t BlobFieldNum,
                                          bool Physical, bool SystemBlob,
                                          std::span<const uint8_t> RecordBuffer,
                                          TCairnExprToken& FieldToken) {
  const bool blank = GetFieldValue(Field, RecordBuffer);
  const uint8_t* value = RecordBuffer.data() + Field.Offset + 1;
  if (Field.DataType == dtString) {
    const size_t length = blank ? 0 : strnlen(reinterpret_cast<const char*>(value), Field.DataSize);
    FieldToken.SetStringValue(std::string_view(reinterpret_cast<const char*>(value), length));
  } else if (Field.DataType == dtBlob) {
    std::vector<uint8_t> bytes;
    if (!blank) bytes = ReadWholeBlob(BlobFieldNum, RecordBuffer, Physical, SystemBlob);
    if (Field.SubType == subMemo) {
      FieldToken.SetStringValue(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
      FieldToken.SetDataSize(static_cast<int32_t>(bytes.size()));
      if (!bytes.empty()) std::memcpy(FieldToken.Value(), bytes.data(), bytes.size());
    }
  } else {
    FieldToken.SetDataSize(Field.DataSize);
    std::memcpy(FieldToken.Value(), value, Field.DataSize);
  }
  FieldToken.SetIsNull(blank);
}

}  // namespace cairn

// The cursor's logical field list over its physical fields: a result set's own columns (stored
// fields of the table and calculated ones), or the one-to-one image of the table's fields. The
// calculated fields are never stored; their values live behind the stored bytes of the cursor's
// record buffers.

#include <algorithm>
#include <memory>

#include "engine/cursor/cursor.h"
#include "engine/cursor/table_definition.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/table_manager.h"

namespace cairn {

namespace {

std::string CutToOriginLength(std::string Text) {
  if (Text.size() > MaxFieldOriginLength) Text.resize(MaxFieldOriginLength);
  return Text;
}

}  // namespace

uint16_t TCairnCursor::StoredRecordSize() const {
  return FTableManager != nullptr ? FTableManager->RecordSize() : FRecordSize;
}

std::vector<uint16_t> TCairnCursor::CalculatedFieldOffsets(
    std::span<const TCairnFieldDefinition* const> Fields, uint16_t& NewRecordSize) const {
  // Behind the stored bytes, in field order, each with its has-value byte. Counting from the
  // stored size keeps a second mapping from growing the buffers again.
  std::vector<uint16_t> offsets(Fields.size(), 0);
  uint32_t size = StoredRecordSize();
  for (size_t i = 0; i < Fields.size(); ++i) {
    const TCairnFieldDefinition* field = Fields[i];
    if (field == nullptr || !field->ExpressionField) continue;
    if (size + 1u + field->DataSize > MaxRecordLength)
      DefinitionErrors().Raise(CAIRN_RECTOOBIG, field->FieldName);
    offsets[i] = static_cast<uint16_t>(size);
    size += 1u + field->DataSize;
  }
  NewRecordSize = static_cast<uint16_t>(size);
  return offsets;
}

void TCairnCursor::PlaceCalculatedFields() {
  std::vector<const TCairnFieldDefinition*> fields;
  for (uint16_t i = 1; i <= FFieldCount; ++i) fields.push_back(FFieldDefinitions[i].get());
  uint16_t size = 0;
  const std::vector<uint16_t> offsets = CalculatedFieldOffsets(fields, size);
  FHasExpressionFields = false;
  for (uint16_t i = 1; i <= FFieldCount; ++i) {
    TCairnFieldDefinition* field = FFieldDefinitions[i].get();
    if (field == nullptr || !field->ExpressionField) continue;
    field->Offset = offsets[i - 1u];
    FHasExpressionFields = true;
  }
  FRecordSize = size;
  // The cursor's own record images take the calculated values too.
  for (TCairnRecord* record :
       {FCurrentRecord.get(), FLastRecord.get(), FScratchRecord.get(), FHashRecord.get()})
    if (record != nullptr) record->SetSize(FRecordSize);
}

void TCairnCursor::SetFieldMapping(std::vector<TCairnFieldDefinition> Definitions) {
  if (Definitions.size() > MaxTableFieldCount) RaiseCursorError(CAIRN_FLDLIMIT);
  const TCairnDefinitionErrors errors = DefinitionErrors();
  cairn::ValidateFieldDefinitions(errors, false, Definitions, true);
  // A stored field is read at the offset it brings: it must lie inside the stored record, since
  // a server or a caller may hand over any value.
  const uint32_t stored = StoredRecordSize();
  for (const TCairnFieldDefinition& field : Definitions) {
    if (field.ExpressionField) continue;
    if (field.Offset < RecordHeaderSize || field.Offset + 1u + field.DataSize > stored)
      errors.Raise(CAIRN_INVALIDFLDTYPE, field.FieldName);
  }
  // Placed on trial first: a list too large for a record is refused before anything changes.
  std::vector<const TCairnFieldDefinition*> fields;
  for (const TCairnFieldDefinition& field : Definitions) fields.push_back(&field);
  uint16_t size = 0;
  CalculatedFieldOffsets(fields, size);
  ClearFieldDefinitions();
  for (size_t i = 0; i < Definitions.size(); ++i)
    FFieldDefinitions[i + 1] = std::make_unique<TCairnFieldDefinition>(std::move(Definitions[i]));
  FFieldCount = static_cast<uint16_t>(Definitions.size());
  PlaceCalculatedFields();
}

void TCairnCursor::SetDefaultFieldMapping() {
  PlaceCalculatedFields();
  const std::string databaseOrigin = CutToOriginLength(FDatabaseManager.Directory());
  for (uint16_t i = 1; i <= FFieldCount; ++i) {
    TCairnFieldDefinition* field = FFieldDefinitions[i].get();
    if (field == nullptr) continue;
    field->FieldOrigin = CutToOriginLength(FTableName + "." + field->FieldName);
    field->OriginFieldNum = field->FieldNum;
    field->FieldDatabaseOrigin = databaseOrigin;
  }
}

}  // namespace cairn

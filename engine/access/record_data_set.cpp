/*
 * Shows one record, held in buffers owned by the caller, through the general dataset interface.
 * TCairnRecordWrapper binds the cursor and buffers, and the dataset opens or refreshes on them.
 * Field reads and writes then go through the cursor straight to the bound record image, so no copy
 * of the record stands between the two. FPosition imitates movement over a set of one row. An edit
 * opened on the wrapper must be ended before the buffers go away, and binding anew does that
 * first.
 */
#include "engine/access/record_data_set.h"

#include "engine/access/dataset/db_errors.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

// ---- TCairnRecordDataSet ----

TCairnRecordDataSet::~TCairnRecordDataSet() {
  // Virtual calls made while this destructor runs still reach the overrides of this class, such as
  // InternalClose; in the base destructor they would not.
  CloseOnDestroy();
}

// Keeps the pointers only and copies no record data. All five members are set before Refresh or
// Open, because both work from them.
void TCairnRecordDataSet::Bind(TCairnCursor* Cursor, int32_t RecordNumber, bool PhysicalFields,
                               uint8_t* RecordBuffer, uint8_t* OldRecordBuffer) {
  FHandle = Cursor;
  FRecordNumber = RecordNumber;
  FPhysicalFields = PhysicalFields;
  FRecordBuffer = RecordBuffer;
  FOldRecordBuffer = OldRecordBuffer;
  if (Active())
    Refresh();
  else
    Open();
}

int32_t TCairnRecordDataSet::GetRecordSize() {
  return FHandle ? FHandle->RecordSize() : 0;
}

void TCairnRecordDataSet::InternalInitFieldDefs() {
  // Cleared ahead of the handle test, so without a cursor the list is empty rather than stale.
  ClearFieldDefs();
  if (!FHandle) return;
  const int32_t Count = FPhysicalFields && FHandle->TableManager()
                            ? FHandle->TableManager()->FieldCount()
                            : FHandle->FieldCount();
  for (int32_t I = 1; I <= Count; ++I) {
    const TCairnFieldDefinition* Definition = FPhysicalFields
                                                  ? FHandle->GetPhysicalFieldDefinitionByPos(I)
                                                  : FHandle->GetFieldDefinitionByPos(I);
    // Hidden fields are left out but positions are not renumbered: with position 2 hidden, the
    // fields are added as 1 and 3, the numbers GetFieldData hands back to the cursor.
    if (Definition && !Definition->Hidden) AddFieldDesc(*Definition, I);
  }
}

void TCairnRecordDataSet::InternalOpen() {
  if (!FHandle) return;
  // Definitions come before fields and fields before binding, as each step uses the one before.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // Before the record, so the first gmNext yields it.
  FPosition = 0;
}

void TCairnRecordDataSet::InternalClose() {
  // Fields are unbound before the default ones are destroyed.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexFieldMap.fill(0);
  FIndexFieldCount = 0;
  FCaseInsIndex = false;
  FKeySize = 0;
}

void TCairnRecordDataSet::InternalHandleException() {
  // std::current_exception is non-null only while an exception is being handled, so this must run
  // inside a handler.
  ApplicationHandleException(std::current_exception());
}

TGetResult TCairnRecordDataSet::GetRecord(uint8_t*, TGetMode GetMode, bool) {
  if (!FHandle) return grError;
  switch (GetMode) {
    case gmCurrent:
      return FPosition == 1 ? grOK : FPosition > 1 ? grEOF : grBOF;
    case gmNext:
      // From 0 this gives 1 and grOK; from 1 it gives 2 and grEOF. The position is held at 2, so
      // one gmPrior always returns to the record.
      ++FPosition;
      if (FPosition < 2) return grOK;
      FPosition = 2;
      return grEOF;
    case gmPrior:
      --FPosition;
      if (FPosition >= 1) return grOK;
      FPosition = 0;
      return grBOF;
  }
  return grError;
}

bool TCairnRecordDataSet::GetActiveRecBuf(uint8_t*& Buffer) {
  Buffer = State() == dsOldValue ? FOldRecordBuffer : FRecordBuffer;
  // No buffer to give (no old values): the field reads as having no value.
  return Buffer != nullptr;
}

bool TCairnRecordDataSet::GetFieldData(TField* Field, void* Buffer) {
  uint8_t* Record = nullptr;
  if (!FHandle || Field->FieldNo() <= 0 || !GetActiveRecBuf(Record)) return false;
  const std::span<const uint8_t> Image(Record, static_cast<size_t>(GetRecordSize()));
  std::span<uint8_t> Dest;
  // A null Buffer leaves Dest empty, and the caller learns just whether the field has a value.
  if (Buffer) Dest = {static_cast<uint8_t*>(Buffer), static_cast<size_t>(Field->DataSize())};
  bool IsBlank = true;
  if (FPhysicalFields)
    FHandle->GetPhysicalField(Field->FieldNo(), Image, Dest, IsBlank);
  else
    FHandle->GetField(Field->FieldNo(), Image, Dest, IsBlank);
  return !IsBlank;
}

void TCairnRecordDataSet::SetFieldData(TField* Field, const void* Buffer) {
  if (State() != dsEdit && State() != dsInsert && State() != dsSetKey) return;
  uint8_t* Record = nullptr;
  if (Field->FieldNo() > 0 && FHandle && GetActiveRecBuf(Record)) {
    const std::span<uint8_t> Image(Record, static_cast<size_t>(GetRecordSize()));
    // An empty optional, from a null Buffer, differs from a value: it tells the cursor that none
    // is given.
    std::optional<std::span<const uint8_t>> Value;
    if (Buffer)
      Value = std::span<const uint8_t>(static_cast<const uint8_t*>(Buffer),
                                       static_cast<size_t>(Field->DataSize()));
    if (FPhysicalFields)
      FHandle->PutPhysicalField(Field->FieldNo(), Image, Value);
    else
      FHandle->PutField(Field->FieldNo(), Image, Value);
  }
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

void TCairnRecordDataSet::SetStateFieldValue(TDataSetState State, TField* Field,
                                             const Variant& Value) {
  // Old values stay read-only: the request is dropped without an error.
  if (State == dsOldValue) return;
  TCairnBaseDataSet::SetStateFieldValue(State, Field, Value);
}

int32_t TCairnRecordDataSet::RecordID() {
  CheckActive();
  if (!FRecordBuffer) DatabaseError(SDataSetEmpty, this);
  return TCairnCursor::GetRecordID({FRecordBuffer, static_cast<size_t>(GetRecordSize())});
}

std::string TCairnRecordDataSet::RecordHash() {
  CheckActive();
  if (!FRecordBuffer) DatabaseError(SDataSetEmpty, this);
  // The hash covers the whole record image, not just the visible fields.
  return HashText({FRecordBuffer, static_cast<size_t>(GetRecordSize())});
}

// ---- TCairnRecordWrapper ----

TCairnRecordWrapper::TCairnRecordWrapper()
    : FRecordDataSet(std::make_unique<TCairnRecordDataSet>()) {}

TCairnRecordWrapper::~TCairnRecordWrapper() = default;

void TCairnRecordWrapper::BindRecord(TCairnCursor* Cursor, int32_t RecordNumber,
                                     bool PhysicalFields, uint8_t* RecordBuffer,
                                     uint8_t* OldRecordBuffer) {
  // The buffers of an earlier binding may be gone: its edit ends before they are replaced.
  EndRecordEdit();
  FRecordDataSet->Bind(Cursor, RecordNumber, PhysicalFields, RecordBuffer, OldRecordBuffer);
}

void TCairnRecordWrapper::EndRecordEdit() {
  if (FRecordDataSet->State() != dsEdit) return;
  // InternalPost does nothing, since changes already lie in the bound buffer; Post serves to
  // finish the edit.
  if (FRecordDataSet->Modified())
    FRecordDataSet->Post();
  else
    FRecordDataSet->Cancel();
}

}  // namespace cairn

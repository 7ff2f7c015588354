#pragma once
// One record the engine is about to write or has written, shown as a dataset: triggers and the
// cached-update error event hand it to the application, whose changes land directly in the
// engine's record buffer. The buffers belong to the engine and are valid only during the
// callback that binds them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/access/data_set.h"

namespace cairn {

class TCairnRecordDataSet : public TCairnBaseDataSet {
 public:
  TCairnRecordDataSet() = default;
  ~TCairnRecordDataSet() override;

  // The record the dataset shows; it is refreshed when open, else opened.
  void Bind(TCairnCursor* Cursor, int32_t RecordNumber, bool PhysicalFields, uint8_t* RecordBuffer,
            uint8_t* OldRecordBuffer);
  int32_t RecordID();
  std::string RecordHash();
  using TDataSet::GetFieldData;
  bool GetFieldData(TField* Field, void* Buffer) override;

 protected:
  virtual void ClearFieldDefs() { FieldDefs().Clear(); }
  bool UsePhysicalFields() const override { return FPhysicalFields; }

  uint8_t* AllocRecordBuffer() override { return FRecordBuffer; }
  void FreeRecordBuffer(uint8_t*& Buffer) override { Buffer = nullptr; }
  TGetResult GetRecord(uint8_t* Buffer, TGetMode GetMode, bool DoCheck) override;
  int32_t GetRecordSize() override;
  void InternalInitRecord(uint8_t*) override {}
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalHandleException() override;
  // Before and after the one record, so that First and Last read it again.
  void InternalFirst() override { FPosition = 0; }
  void InternalLast() override { FPosition = 2; }
  void InternalGotoBookmark(const uint8_t*) override {}
  // Every framework buffer is the one record.
  void InternalSetToRecord(uint8_t*) override { FPosition = 1; }
  void InternalDelete() override {}
  void InternalAddRecord(uint8_t*, bool) override {}
  void InternalPost() override {}
  void GetBookmarkData(const uint8_t*, uint8_t*) override {}
  void SetBookmarkData(uint8_t*, const uint8_t*) override {}
  TBookmarkFlag GetBookmarkFlag(const uint8_t*) override { return bfCurrent; }
  void SetBookmarkFlag(uint8_t*, TBookmarkFlag) override {}
  bool GetActiveRecBuf(uint8_t*& Buffer) override;
  // Outside the edit, insert and set-key states a write changes nothing, without an error.
  void SetFieldData(TField* Field, const void* Buffer) override;
  void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) override;
  int32_t GetRecordCount() override { return 1; }
  int32_t GetRecNo() override { return FRecordNumber; }
  bool GetCanModify() override { return true; }

 private:
  bool FPhysicalFields = false;
  int32_t FPosition = 0;  // 0 before the record, 1 on it, 2 after it
  int32_t FRecordNumber = 0;
  uint8_t* FRecordBuffer = nullptr;
  uint8_t* FOldRecordBuffer = nullptr;
};

// The record object triggers and cached-update errors receive.
class TCairnRecordWrapper {
 public:
  TCairnRecordWrapper();
  ~TCairnRecordWrapper();
  TCairnRecordWrapper(const TCairnRecordWrapper&) = delete;
  TCairnRecordWrapper& operator=(const TCairnRecordWrapper&) = delete;

  int32_t FieldCount() const { return FRecordDataSet->FieldCount(); }
  TFields& Fields() { return FRecordDataSet->Fields(); }
  bool Modified() const { return FRecordDataSet->Modified(); }
  int32_t RecNo() { return FRecordDataSet->RecNo(); }
  int32_t RecordID() { return FRecordDataSet->RecordID(); }
  std::string RecordHash() { return FRecordDataSet->RecordHash(); }
  int32_t RecordSize() { return FRecordDataSet->RecordSize(); }
  TField* FieldByName(std::string_view FieldName) const {
    return FRecordDataSet->FieldByName(FieldName);
  }
  TField* FindField(std::string_view FieldName) const {
    return FRecordDataSet->FindField(FieldName);
  }
  void GetFieldNames(TStringList& List) const { FRecordDataSet->GetFieldNames(List); }
  int64_t GetBlobFieldData(int32_t FieldNo, std::vector<uint8_t>& Buffer) {
    return FRecordDataSet->GetBlobFieldData(FieldNo, Buffer);
  }
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    return FRecordDataSet->CreateBlobStream(Field, Mode);
  }
  Variant GetFieldValue(std::string_view FieldName) const {
    return FRecordDataSet->FieldValues(FieldName);
  }
  void SetFieldValue(std::string_view FieldName, const Variant& Value) {
    FRecordDataSet->SetFieldValues(FieldName, Value);
  }
  TCairnRecordDataSet& RecordDataSet() { return *FRecordDataSet; }

  // The engine's use: the buffers of the moment (an edit still open is ended first), the edit
  // around a callback that may change the record, and its end (posted when modified).
  void BindRecord(TCairnCursor* Cursor, int32_t RecordNumber, bool PhysicalFields,
                  uint8_t* RecordBuffer, uint8_t* OldRecordBuffer);
  void BeginRecordEdit() { FRecordDataSet->Edit(); }
  void EndRecordEdit();
  bool InRecordEdit() const { return FRecordDataSet->State() == dsEdit; }

 private:
  std::unique_ptr<TCairnRecordDataSet> FRecordDataSet;
};

}  // namespace cairn

#pragma once
// The in-memory editable copy: a client dataset holds the records a provider read from its
// source, takes edits, inserts and deletes into a change log (each record keeps the values it
// was loaded with), and applies the log back through the provider as a delta. What applied
// leaves the log; what failed stays, reported with its error, until the application reconciles
// it, applies again or cancels.
//
// Record buffer: [row image: per field a has-value byte and the native value (a BLOB: the
// number of its value in the dataset's BLOB store)][calculated area][flag byte, 3 spare]
// [bookmark: the row's id, 4 bytes].
//
// Thread contract: used by one thread at a time, as every dataset.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/provider.h"
#include "engine/access/dataset/row_buffer_dataset.h"

namespace cairn {

inline constexpr std::string_view SNoProvider = "Missing data provider or data packet";

// Records in memory under the framework, in the order of IndexFieldNames (else as added).
class TMemoryDataSet : public TRowBufferDataSet {
 public:
  ~TMemoryDataSet() override;

  // ";"-separated fields the records are shown in order of (ascending; equal ones keep their
  // order); empty: the order they were added in.
  const std::string& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(std::string_view Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }

  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  int64_t GetBlobFieldData(int32_t FieldNo, std::vector<uint8_t>& Buffer) override;
  void SetFiltered(bool Value) override;
  void SetOnFilterRecord(TFilterRecordEvent Value) override;

 protected:
  struct TRow {
    int32_t Id = 0;
    std::vector<uint8_t> Image;
    std::vector<uint8_t> Original;  // the values loaded, while the row is changed
    TUpdateStatus Status = usUnmodified;
  };
  struct TColumn {
    int32_t Offset = 0;    // of the has-value byte
    int32_t DataSize = 0;  // value bytes after it
    TFieldType DataType = ftUnknown;
  };

  // Whether the row is shown (the client hides deleted rows).
  virtual bool RowVisible(const TRow& Row) const { return Row.Status != usDeleted; }
  // The rows shown, in order; the cursor kept on the row it was on when that is still shown.
  void Rebuild();
  TRow* RowById(int32_t Id);
  TRow* ActiveRow();
  // The image OldValue reads for the row.
  virtual const std::vector<uint8_t>& OldImage(const TRow& Row) const {
    return Row.Original.empty() ? Row.Image : Row.Original;
  }
  // Values written into Image through the fields (the dataset need not be in edit).
  void WriteRowValues(std::vector<uint8_t>& Image, const std::vector<Variant>& Values);
  Variant ValueIn(const std::vector<uint8_t>& Image, TField* Field);
  bool SameValue(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B,
                 const TField* Field) const;
  int32_t AddRow(std::vector<uint8_t> Image, TUpdateStatus Status);

  TGetResult GetRecord(uint8_t* Buffer, TGetMode GetMode, bool DoCheck) override;
  int32_t GetRecordSize() override { return FRecordSize; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override {}
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(uint8_t* Buffer, bool Append) override;
  void InternalRefresh() override { Rebuild(); }
  bool GetFieldData(TField* Field, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  bool GetActiveRecBuf(uint8_t*& Buffer) override;
  bool GetCanModify() override { return !FReadOnly; }
  int32_t GetRecordCount() override { return static_cast<int32_t>(FVisible.size()); }

  std::vector<TColumn> FColumns;
  std::vector<TRow> FRows;
  std::vector<std::vector<uint8_t>> FBlobs;  // BLOB values; a slot holds its number + 1
  int32_t FRecordSize = 0;
  int32_t FNextId = 1;

 private:
  uint8_t* SlotOf(uint8_t* Record, const TField* Field) const;

  bool FReadOnly = false;
  std::string FIndexFieldNames;
  std::vector<uint8_t> FOldBuffer;      // what dsOldValue reads
  const uint8_t* FReadImage = nullptr;  // a row image read or written outside the buffers
};

class TClientDataSet;

// The changes of a client dataset, one record each, in the order they stand in the client.
// OldValue: the value loaded (Null for an insert); NewValue: the value given, unassigned where
// a modification left the field alone and for a deletion.
class TDeltaDataSet : public TMemoryDataSet, public TDeltaSupport {
 public:
  explicit TDeltaDataSet(TClientDataSet& Client);
  TUpdateKind UpdateKind() override;
  TUpdateStatus UpdateStatus();
  // The client's row of each delta record, by record number - 1.
  const std::vector<int32_t>& ClientIds() const { return FClientIds; }

 protected:
  bool RowVisible(const TRow&) const override { return true; }
  const std::vector<uint8_t>& OldImage(const TRow& Row) const override;
  Variant GetStateFieldValue(TDataSetState State, TField* Field) override;
  bool GetCanModify() override { return false; }

 private:
  std::vector<int32_t> FClientIds;
  std::vector<uint8_t> FNoValues;
};

// The client's answer about a change the provider reported as failed: leave it in the log
// (skip), stop reconciling the others (abort), undo it in the copy (cancel), or take it as
// applied (merge).
enum TReconcileAction : uint8_t { raSkip, raAbort, raMerge, raCancel };

class TClientDataSet : public TMemoryDataSet {
 public:
  using TReconcileErrorEvent = std::function<void(
      TClientDataSet& DataSet, EUpdateError& E, TUpdateKind UpdateKind, TReconcileAction& Action)>;

  TClientDataSet() = default;
  ~TClientDataSet() override;

  // Opening reads the provider's records (and its field layout); without a provider the
  // dataset opens empty on the field definitions given (CreateDataSet).
  TDataSetProvider* Provider() const { return FProvider; }
  void SetProvider(TDataSetProvider* Value) { FProvider = Value; }
  // Reach the provider's source when the dataset opens.
  TParams& Params() { return FParams; }
  const std::string& CommandText() const { return FCommandText; }
  void SetCommandText(std::string_view Value) { FCommandText.assign(Value); }
  void CreateDataSet();
  // Replaces the layout and records with the packet's.
  void LoadFromPacket(const TDataPacket& Packet);

  // ---- The change log ----
  // Records changed, inserted or deleted since loading (an insert deleted again is gone).
  int32_t ChangeCount() const;
  TUpdateStatus UpdateStatus();
  // Every change undone; the copy as loaded.
  void CancelUpdates();
  // The active record back as loaded (an inserted one goes).
  void RevertRecord();
  // The changes taken as the loaded state, without applying them.
  void MergeChangeLog();
  // The change log as a delta, open.
  std::unique_ptr<TDeltaDataSet> Delta();
  // Posts a pending edit and applies the log through the provider. Applied changes leave the
  // log; failed ones go to OnReconcileError (else stay). The answer is the number of failures;
  // more than MaxErrors (-1: any number) rolls back the whole resolve, leaving the log whole.
  int32_t ApplyUpdates(int32_t MaxErrors);
  // The failures of the last ApplyUpdates.
  const std::vector<TUpdateErrorInfo>& LastErrors() const { return FLastErrors; }
  void SetOnReconcileError(TReconcileErrorEvent Value) { FOnReconcileError = std::move(Value); }

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;

 private:
  friend class TDeltaDataSet;
  void MergeRow(int32_t Id);
  void RevertRow(int32_t Id);

  TDataSetProvider* FProvider = nullptr;
  TParams FParams;
  std::string FCommandText;
  std::unique_ptr<TDataPacket> FPacket;  // the records to load at the next open
  bool FCreating = false;
  std::vector<TUpdateErrorInfo> FLastErrors;
  TReconcileErrorEvent FOnReconcileError;
};

}  // namespace cairn

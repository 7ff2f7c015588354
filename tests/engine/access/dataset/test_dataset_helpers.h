#pragma once
// A small in-memory dataset on the framework, standing in for the engine's datasets in tests.
//
// A TTestTable holds columns and rows; any number of TTestDataSets may show one table, so a
// second dataset on the same table plays "another user": its posts change rows the first one
// has on screen. Rows carry a version that every post raises; the dataset checks it when it
// edits and posts (optimistic locking) and fails with TestRecordChanged on a difference, as the
// engine does with its record digest. Rows can be locked (TestRecordLocked on edit and delete),
// and posts can be made to fail.
//
// The record buffer is [the row image | calculated area | flag, version | bookmark (row id)].
// The row image holds each column as a has-value byte and the native value; BLOB columns keep
// a 32-bit length and up to TestBlobCapacity bytes in place.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/row_buffer_dataset.h"

namespace cairn::test {

inline constexpr std::string_view TestRecordChanged = "Record changed by another user";
inline constexpr std::string_view TestRecordLocked = "Record locked by another user";
inline constexpr std::string_view TestPostFailed = "Post failed";
inline constexpr int32_t TestBlobCapacity = 256;

struct TTestTable {
  struct TColumn {
    std::string Name;
    TFieldType Type = ftUnknown;
    int32_t Size = 0;
    bool Required = false;
    bool InternalCalc = false;
    int32_t Offset = 0;    // of the has-value byte in the row image
    int32_t DataSize = 0;  // value bytes after it
  };
  struct TRow {
    int32_t Id = 0;
    uint32_t Version = 1;
    std::vector<uint8_t> Image;
  };

  std::vector<TColumn> Columns;
  int32_t RecordSize = 0;
  std::vector<TRow> Rows;
  int32_t NextId = 1;
  std::set<int32_t> LockedIds;

  void AddColumn(std::string_view Name, TFieldType Type, int32_t Size = 0, bool Required = false,
                 bool InternalCalc = false);
  int32_t ColumnIndex(std::string_view Name) const;
  // The row's index in Rows, -1 when gone.
  int32_t IndexOfId(int32_t Id) const;
};

class TTestDataSet : public TRowBufferDataSet {
 public:
  explicit TTestDataSet(std::shared_ptr<TTestTable> Table, std::string_view Name = {});
  ~TTestDataSet() override;

  TTestTable& Table() { return *FTable; }
  // Internal operations are written here ("InternalEdit", "InternalPost" ...), between the
  // events an event recorder writes.
  std::vector<std::string>* Trace = nullptr;
  // The next posts fail with TestPostFailed.
  int32_t FailingPosts = 0;
  bool ReadOnly = false;
  // The index's key field (for IsIndexField).
  std::string IndexFieldName;
  // Values of aggregate fields.
  std::function<Variant(TField&)> Aggregate;
  int32_t InternalRefreshCount = 0;

  // Master-detail: the detail shows the rows whose DetailFields equal the master's MasterFields.
  void SetMasterSource(TDataSource* Source) { FMasterLink.SetDataSource(Source); }
  void SetMasterFields(std::string_view Names) { FMasterLink.SetFieldNames(Names); }
  void SetDetailFields(std::string_view Names) { FDetailFields.assign(Names); }
  TMasterDataLink& MasterLink() { return FMasterLink; }

  void SetFiltered(bool Value) override;
  void SetOnFilterRecord(TFilterRecordEvent Value) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;

  // The framework's protected state, for assertions.
  using TDataSet::ActiveBuffer;
  using TDataSet::CalcFieldsSize;
  using TDataSet::CurrentRecord;
  using TDataSet::WindowRecordCount;
  void NotifyPropertyChange() { DataEvent(dePropertyChange, 0); }
  int32_t AllocatedBuffers() const { return AllocatedRecordBuffers(); }
  int32_t CursorPosition() const { return FCursor; }

 protected:
  TGetResult GetRecord(uint8_t* Buffer, TGetMode GetMode, bool DoCheck) override;
  int32_t GetRecordSize() override { return FTable->RecordSize; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void InternalAddRecord(uint8_t* Buffer, bool Append) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  bool GetActiveRecBuf(uint8_t*& Buffer) override;
  Variant GetAggregateValue(TField* Field) override;
  bool GetCanModify() override { return !ReadOnly; }
  int32_t GetRecordCount() override;
  bool GetIsIndexField(const TField* Field) override;
  TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }
  void DoBeforeDelete() override;
  void DoOnNewRecord() override;

 private:
  void Note(std::string_view What) {
    if (Trace) Trace->emplace_back(What);
  }
  void Rebuild();
  bool InRange(const TTestTable::TRow& Row);
  uint32_t& BufferVersion(uint8_t* Buffer) const;
  const TTestTable::TRow* CurrentRow() const;
  // Before the row BeforeId; 0 (or a row that is gone): at the end; -1: at the start.
  void StoreNewRow(const uint8_t* Buffer, int32_t BeforeId);
  void TakeMasterRange();
  void MasterChanged();
  void MasterDisabled();

  std::shared_ptr<TTestTable> FTable;
  std::vector<uint8_t> FJudgeBuffer;
  std::vector<uint8_t> FOldRecord;
  TMasterDataLink FMasterLink{this};
  std::string FDetailFields;
  bool FRanged = false;
  std::vector<std::vector<uint8_t>> FRangeValues;  // native has-value byte + value per field
};

// A table with one column per (name, type, size) and the rows given, written through a
// dataset of its own (values in column order; Null leaves a column empty).
struct TColumnSpec {
  std::string Name;
  TFieldType Type;
  int32_t Size = 0;
};
std::shared_ptr<TTestTable> MakeTable(const std::vector<TColumnSpec>& Columns,
                                      const std::vector<std::vector<Variant>>& Rows = {});
void AddRows(const std::shared_ptr<TTestTable>& Table,
             const std::vector<std::vector<Variant>>& Rows);

// Sets every event of the dataset to write its name into Log.
void RecordEvents(TDataSet& DataSet, std::vector<std::string>& Log);

// The values of one field over the dataset's records, from the first (the position returns to
// where it was).
std::vector<std::string> ColumnTexts(TDataSet& DataSet, std::string_view FieldName);

// The message of the exception Action raises ("no error" when none).
std::string ErrorOf(const std::function<void()>& Action);

// Installs an application exception handler for its lifetime and keeps the messages.
class TCapturedExceptions {
 public:
  TCapturedExceptions();
  ~TCapturedExceptions();
  std::vector<std::string> Messages;

 private:
  TApplicationExceptionHandler FPrevious;
};

}  // namespace cairn::test

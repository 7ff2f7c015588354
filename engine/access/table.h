#pragma once
// The table component: one physical table of a database shown as a dataset, in the order of the
// active index, optionally restricted by a range on that index or by the current record of a
// master dataset. Beside the dataset core it offers key searches, ranges, master/detail links,
// locks, the table's header values (also of a closed table, read through a temporary cursor),
// its own field and index definitions and the structural maintenance of the table
// (table_maintenance.cpp).
//
// Database-use flags held (beside flag 0 while open): TableFlag around every operation that
// works on the table outside the open cursor, FieldDefsFlag while reading field definitions,
// IndexFlag while reading index definitions and changing indexes.
//
// Thread contract: used by the thread that owns it, as every dataset.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/data_set.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/field_defs.h"
#include "engine/cursor/table_definition.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_page.h"
#include "engine/support/stream.h"
#include "engine/support/string_list.h"

namespace cairn {

inline constexpr std::string_view SNoTableName = "Missing table name";
inline constexpr std::string_view SIncompatibleTables =
    "Source and destination tables are incompatible";
inline constexpr std::string_view SInMemoryNoFields =
    "You must define at least one field before you can open an in-memory table at design-time";
inline constexpr std::string_view SOnePrimaryIndex = "Only one primary index allowed per table";
inline constexpr std::string_view STableEngineVersion = "4.50 Build 5";

// One parameter a provider hands to the table: a named one goes to the field of that name, an
// unnamed one to the index field of its position. (The provider's own parameter collection is
// not part of this layer; it converts into these.)
struct TTableProviderParam {
  std::string Name;
  Variant Value;
};
using TTableProviderParams = std::vector<TTableProviderParam>;

class TCairnTable : public TCairnDBDataSet, public TCairnDefsOwner {
 public:
  static constexpr int32_t TableFlag = 3;
  static constexpr int32_t FieldDefsFlag = 4;
  static constexpr int32_t IndexFlag = 5;

  TCairnTable();
  ~TCairnTable() override;

  // ---- Published properties ----
  const std::string& TableName() const { return FTableName; }
  // "/" becomes "\" (unless loading); a name with a path sets DatabaseName to its directory.
  void SetTableName(std::string_view Value);
  std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
  void SetIndexName(std::string_view Value) { SelectIndex(Value, false); }
  std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
  void SetIndexFieldNames(std::string_view Value) { SelectIndex(Value, !Value.empty()); }
  TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
  // "Circular data links are not allowed" for a source linked to this dataset.
  void SetMasterSource(TDataSource* Value);
  std::string MasterFields() const { return FMasterLink->FieldNames(); }
  void SetMasterFields(std::string_view Value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }
  TCairnFieldDefs& TableFieldDefs() { return *FFieldDefs; }
  void SetTableFieldDefs(const TCairnFieldDefs& Value);
  TCairnIndexDefs& IndexDefs() { return *FIndexDefs; }
  void SetIndexDefs(const TCairnIndexDefs& Value);
  // Whether the definitions are written with the component: StoreDefs and not empty.
  bool FieldDefsStored() const;
  bool IndexDefsStored() const;
  std::string EngineVersion() const { return std::string(STableEngineVersion); }
  void SetEngineVersion(std::string_view) {}
  // Design time: an in-memory table is made from the definitions when opened and dropped when
  // closed.
  bool Designing() const { return FDesigning; }
  void SetDesigning(bool Value) { FDesigning = Value; }

  // ---- Public properties ----
  bool Exists();
  std::string FullTableName();
  int64_t TableSize();
  int32_t PhysicalRecordCount();
  bool Ranged() const;
  int32_t IndexFieldCount() const { return TCairnBaseDataSet::IndexFieldCount(); }
  std::string VersionNum();
  uint16_t UserMajorVersion();
  uint16_t UserMinorVersion();
  int32_t LocaleID();
  bool Encrypted();
  std::string Password();
  std::string Description();
  double LastUpdated();
  int32_t IndexPageSize();
  int32_t BlobBlockSize();
  int32_t LastAutoIncValue();
  std::string TextIndexFields();
  // Owned by the table; valid until the next call.
  TStringList& TextIndexStopWords();
  std::string TextIndexSpaceChars();
  std::string TextIndexIncludeChars();

  // ---- Key searches and ranges ----
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<Variant>& KeyValues);
  void FindNearest(const std::vector<Variant>& KeyValues);
  void SetKey();
  void EditKey();
  void SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues);
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  // Moves to the record Table stands on; both must show the same table.
  void GotoCurrent(TCairnTable& Table);
  void GetIndexNames(TStringList& List);
  void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);

  // ---- Locks ----
  void LockTable();
  void UnlockTable();
  bool RecordIsLocked();
  bool TableIsLocked();
  bool LockSemaphore(int32_t Value);
  bool UnlockSemaphore(int32_t Value);

  // ---- Maintenance (table_maintenance.cpp) ----
  void CreateTable(int32_t NewLocaleID = 0, uint16_t NewUserMajorVersion = 1,
                   uint16_t NewUserMinorVersion = 0, bool NewEncrypted = false,
                   std::string_view NewPassword = {}, std::string_view NewDescription = {},
                   int32_t NewIndexPageSize = 4096, int32_t NewBlobBlockSize = 512,
                   int32_t NewLastAutoIncValue = -1, std::string_view NewTextIndexFields = {},
                   const TStringList* NewTextIndexStopWords = nullptr,
                   std::string_view NewTextIndexSpaceChars = {},
                   std::string_view NewTextIndexIncludeChars = {});
  void AlterTable(int32_t NewLocaleID = 0, uint16_t NewUserMajorVersion = 1,
                  uint16_t NewUserMinorVersion = 0, bool NewEncrypted = false,
                  std::string_view NewPassword = {}, std::string_view NewDescription = {},
                  int32_t NewIndexPageSize = 4096, int32_t NewBlobBlockSize = 512,
                  int32_t NewLastAutoIncValue = -1, std::string_view NewTextIndexFields = {},
                  const TStringList* NewTextIndexStopWords = nullptr,
                  std::string_view NewTextIndexSpaceChars = {},
                  std::string_view NewTextIndexIncludeChars = {}, bool SuppressBackups = false);
  void DeleteTable();
  void EmptyTable();
  void RenameTable(std::string_view NewTableName);
  void CopyTable(std::string_view NewDatabaseName, std::string_view NewTableName,
                 bool CopyData = true);
  void OptimizeTable(std::string_view OptimizeIndexName = {}, bool SuppressBackups = false);
  bool VerifyTable();
  bool RepairTable(bool ForceIndexRebuild = false);
  void UpgradeTable();
  void AddIndex(std::string_view Name, std::string_view Fields, TIndexOptions Options = {},
                std::string_view DescFields = {}, TIndexCompression Compression = icNone,
                bool NoKeyStatistics = false);
  void DeleteIndex(std::string_view Name);
  void DeleteAllIndexes();
  void ImportTable(std::string_view FileToImport, char Delimiter, bool ReadHeaders,
                   const TStringList* FieldsToImport, std::string_view DateFormat,
                   std::string_view TimeFormat, char DecSeparator) override;
  void ExportTable(std::string_view ExportToFile, char Delimiter, bool WriteHeaders,
                   const TStringList* FieldsToExport, std::string_view DateFormat,
                   std::string_view TimeFormat, char DecSeparator) override;
  void LoadFromStream(TStream& SourceStream) override;
  void SaveToStream(TStream& DestStream) override;

  // ---- Maintenance and transfer events ----
  void SetOnImportProgress(TProgressNotify Value) { FEvents.OnImportProgress = std::move(Value); }
  void SetOnExportProgress(TProgressNotify Value) { FEvents.OnExportProgress = std::move(Value); }
  void SetOnLoadFromStreamProgress(TProgressNotify Value) {
    FEvents.OnLoadFromStreamProgress = std::move(Value);
  }
  void SetOnSaveToStreamProgress(TProgressNotify Value) {
    FEvents.OnSaveToStreamProgress = std::move(Value);
  }
  void SetOnVerifyProgress(TSteppedProgressNotify Value) {
    FEvents.OnVerifyProgress = std::move(Value);
  }
  void SetOnVerifyLog(TLogNotify Value) { FEvents.OnVerifyLog = std::move(Value); }
  void SetOnRepairProgress(TSteppedProgressNotify Value) {
    FEvents.OnRepairProgress = std::move(Value);
  }
  void SetOnRepairLog(TLogNotify Value) { FEvents.OnRepairLog = std::move(Value); }
  void SetOnUpgradeProgress(TSteppedProgressNotify Value) {
    FEvents.OnUpgradeProgress = std::move(Value);
  }
  void SetOnUpgradeLog(TLogNotify Value) { FEvents.OnUpgradeLog = std::move(Value); }
  void SetOnIndexProgress(TProgressNotify Value) { FEvents.OnIndexProgress = std::move(Value); }
  void SetOnCopyProgress(TProgressNotify Value) { FEvents.OnCopyProgress = std::move(Value); }
  void SetOnOptimizeProgress(TProgressNotify Value) {
    FEvents.OnOptimizeProgress = std::move(Value);
  }
  void SetOnAlterProgress(TProgressNotify Value) { FEvents.OnAlterProgress = std::move(Value); }
  void SetOnDataLost(TDataLostNotify Value) { FEvents.OnDataLost = std::move(Value); }

  // ---- Provider support ----
  // The provider interface itself is not in this layer yet: these are the table's answers, for
  // the provider to call once it exists. PSReset is the seam for its reset of provider state.
  std::string PSGetTableName() const { return FTableName; }
  void PSSetCommandText(std::string_view CommandText);
  // The index the provider orders by, owned by the caller; none when no index qualifies.
  std::unique_ptr<TIndexDef> PSGetDefaultOrder();
  // The indexes whose options contain any of IndexTypes (every index for an empty set).
  std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions IndexTypes);
  void PSSetParams(const TTableProviderParams& Params);
  std::string PSGetKeyFields();
  virtual void PSReset() {}

  TDataSet& DefsDataSet() override { return *this; }
  void UpdateIndexDefs() override;

 protected:
  void DataEvent(TDataEvent Event, intptr_t Info) override;
  void DefChanged(TDefCollection& Defs) override;
  void DoOnNewRecord() override;
  bool GetCanModify() override;
  TDataSource* GetDataSource() const override;
  void InternalInitFieldDefs() override;
  std::unique_ptr<TCairnCursor> CreateHandle() override;
  void DestroyHandle() override;
  void InitCursorState() override;
  void AddFieldDesc(const TCairnFieldDefinition& Definition, int32_t FieldNo) override;
  void ClearFieldDefs() override;
  void SaveAndClearFilters() override;
  void RestoreFilters() override;

  // A new cursor on the bound database for the table, ReadOnly copied from the component;
  // opened when Open (freed again when opening fails).
  std::unique_ptr<TCairnCursor> CreateTempCursor(bool Open, bool Exclusive);
  // Closes (dropping a temporary table) and frees a temporary cursor; the component's own
  // cursors are left alone.
  void FreeTempCursor(std::unique_ptr<TCairnCursor>& Cursor);

  // The engine forms of the component's definitions (table_maintenance.cpp).
  void PrepareDefsForCreate();
  TCairnFieldDefinition ToEngineFieldDefinition(const TCairnFieldDef& Def);
  TCairnIndexDefinition ToEngineIndexDefinition(std::string_view Name, std::string_view Fields,
                                                TIndexOptions Options, std::string_view DescFields,
                                                TIndexCompression Compression,
                                                bool NoKeyStatistics);

 private:
  std::unique_ptr<TCairnCursor> OpenTableCursor();
  // The cursor's key search for the lookup key; SoftSeek stops at or after the key.
  bool FindOnCursor(bool SoftSeek);
  std::string ResolveIndexName(std::string_view Name, bool FieldsIndex);
  void SelectIndex(std::string_view Name, bool FieldsIndex);
  void ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();
  void CheckInMemoryDesignTable(bool Opening);
  void IndexDefFromEngine(const TCairnIndexDefinition& Definition, int32_t Position);
  TCairnIndexDef* FindIndexWithOption(TIndexOption Option);

  bool FStoreDefs = false;
  bool FAddingTableDef = false;
  bool FClearingTableDef = false;
  std::unique_ptr<TCairnFieldDefs> FFieldDefs;
  std::unique_ptr<TCairnIndexDefs> FIndexDefs;
  std::unique_ptr<TMasterDataLink> FMasterLink;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FFieldsIndex = false;
  std::string FTableName;
  std::string FIndexName;
  TStringList FTempStopWords;
  TDataSource* FSaveMasterSource = nullptr;
  std::string FSaveMasterFields;
  bool FDesigning = false;
};

}  // namespace cairn

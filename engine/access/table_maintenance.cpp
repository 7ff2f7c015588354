// The table component's structural operations. Each turns the component's definitions and
// arguments into the engine's form and hands the work to a cursor: the component's own while the
// table is open and the operation allows it, else a temporary one on the table, freed again at
// the end. The cursor's callbacks point at the component's events while the engine works.

#include <algorithm>

#include "engine/access/dataset/dataset_transfer.h"
#include "engine/access/table.h"
#include "engine/access/table_cursor_use.h"
#include "engine/access/table_definitions.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// The events one engine operation reports through; unset members stay unrelayed.
struct TOperationEvents {
  const TProgressNotify* Progress = nullptr;
  const TSteppedProgressNotify* SteppedProgress = nullptr;
  const TLogNotify* Log = nullptr;
  const TDataLostNotify* DataLost = nullptr;
};

// Points the cursor's callbacks at the component's relays for the operation and clears them
// afterwards. Only an assigned event gets its relay: the cursor takes any data-loss handler for
// an answer, and an empty relay would let a unique index build drop records nobody was asked
// about. The send flags tell the engine which events are assigned.
class TCursorRelayScope {
 public:
  TCursorRelayScope(TDataSet& DataSet, TCairnCursor& Cursor, const TOperationEvents& Events)
      : FCursor(Cursor),
        FSendProgress(Assigned(Events.Progress) || Assigned(Events.SteppedProgress)),
        FSendLog(Assigned(Events.Log)),
        FSendDataLost(Assigned(Events.DataLost)) {
    if (Assigned(Events.Progress)) Cursor.SetOnProgress(ProgressRelay(DataSet, *Events.Progress));
    if (Assigned(Events.SteppedProgress))
      Cursor.SetOnSteppedProgress(SteppedProgressRelay(DataSet, *Events.SteppedProgress));
    if (FSendLog) Cursor.SetOnLog(LogRelay(DataSet, *Events.Log));
    if (FSendDataLost) Cursor.SetOnDataLost(DataLostRelay(DataSet, *Events.DataLost));
  }
  ~TCursorRelayScope() {
    FCursor.SetOnProgress(nullptr);
    FCursor.SetOnSteppedProgress(nullptr);
    FCursor.SetOnLog(nullptr);
    FCursor.SetOnDataLost(nullptr);
  }
  TCursorRelayScope(const TCursorRelayScope&) = delete;
  TCursorRelayScope& operator=(const TCursorRelayScope&) = delete;

  bool SendProgress() const { return FSendProgress; }
  bool SendLog() const { return FSendLog; }
  bool SendDataLost() const { return FSendDataLost; }

 private:
  template <class TNotify>
  static bool Assigned(const TNotify* Event) {
    return Event != nullptr && static_cast<bool>(*Event);
  }

  TCairnCursor& FCursor;
  bool FSendProgress;
  bool FSendLog;
  bool FSendDataLost;
};

TCairnTableOptions NewTableOptions(int32_t LocaleID, uint16_t UserMajorVersion,
                                   uint16_t UserMinorVersion, bool Encrypted,
                                   std::string_view Password, std::string_view Description,
                                   int32_t IndexPageSize, int32_t BlobBlockSize,
                                   int32_t LastAutoIncValue) {
  TCairnTableOptions Options;
  Options.LocaleID = static_cast<uint32_t>(LocaleID);
  Options.UserMajorVersion = UserMajorVersion;
  Options.UserMinorVersion = UserMinorVersion;
  Options.Encrypted = Encrypted;
  Options.Password.assign(Password);
  Options.Description.assign(Description);
  Options.IndexPageSize = IndexPageSize;
  Options.BlobBlockSize = BlobBlockSize;
  Options.LastAutoIncID = LastAutoIncValue;
  return Options;
}

}  // namespace

// The cursor an operation works on: Own when given, else a temporary cursor on the table that
// is freed when the operation ends.
#define CAIRN_OPERATION_CURSOR(Name, Own, Open, Exclusive)    \
  TTableCursorUse Name(                                       \
      Own, [&] { return CreateTempCursor(Open, Exclusive); }, \
      [this](std::unique_ptr<TCairnCursor>& C) { FreeTempCursor(C); })

// ---- The engine forms of the definitions ----

void TCairnTable::PrepareDefsForCreate() {
  TCairnFieldDefs& Defs = TableFieldDefs();
  if (Defs.Count() != 0) return;
  const bool WasAdding = FAddingTableDef;
  FAddingTableDef = true;
  TScopeExit Restore([&] { FAddingTableDef = WasAdding; });
  for (const std::unique_ptr<TField>& Field : Fields()) {
    if (Field->FieldKind() != fkData) continue;
    Defs.Add(Field->FieldNo(), Field->FieldName(), Field->DataType(), Field->Size(),
             Field->Required());
  }
  if (Defs.Count() == 0) Defs.Assign(FieldDefs());
}

TCairnFieldDefinition TCairnTable::ToEngineFieldDefinition(const TCairnFieldDef& Def) {
  return cairn::ToEngineFieldDefinition(Def);
}

TCairnIndexDefinition TCairnTable::ToEngineIndexDefinition(
    std::string_view Name, std::string_view Fields, TIndexOptions Options,
    std::string_view DescFields, TIndexCompression Compression, bool NoKeyStatistics) {
  return cairn::ToEngineIndexDefinition(TableFieldDefs(), Name, Fields, Options, DescFields,
                                        Compression, NoKeyStatistics);
}

// ---- Creating and restructuring ----

void TCairnTable::CreateTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion,
                              uint16_t NewUserMinorVersion, bool NewEncrypted,
                              std::string_view NewPassword, std::string_view NewDescription,
                              int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                              int32_t NewLastAutoIncValue, std::string_view NewTextIndexFields,
                              const TStringList* NewTextIndexStopWords,
                              std::string_view NewTextIndexSpaceChars,
                              std::string_view NewTextIndexIncludeChars) {
  CheckInactive();
  PrepareDefsForCreate();
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, nullptr, false, true);
  Cursor->SetReadOnly(false);
  TCairnFieldDefs& Defs = TableFieldDefs();
  for (int32_t I = 0; I < Defs.Count(); ++I) Defs.FieldDefs(I)->SetFieldNo(I + 1);
  std::vector<TCairnFieldDefinition> Fields = ToEngineFieldDefinitions(Defs);
  TCairnEngineIndexList Indexes = ToEngineIndexList(Defs, IndexDefs(), NewTextIndexFields);
  Cursor->CreateTable(
      NewTableOptions(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                      NewPassword, NewDescription, NewIndexPageSize, NewBlobBlockSize,
                      NewLastAutoIncValue),
      ToNewTextIndexParams(NewTextIndexStopWords, NewTextIndexSpaceChars, NewTextIndexIncludeChars),
      false, Fields, Indexes.SecondaryCount, Indexes.Definitions, false);
}

void TCairnTable::AlterTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion,
                             uint16_t NewUserMinorVersion, bool NewEncrypted,
                             std::string_view NewPassword, std::string_view NewDescription,
                             int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                             int32_t NewLastAutoIncValue, std::string_view NewTextIndexFields,
                             const TStringList* NewTextIndexStopWords,
                             std::string_view NewTextIndexSpaceChars,
                             std::string_view NewTextIndexIncludeChars, bool SuppressBackups) {
  CheckInactive();
  PrepareDefsForCreate();
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, nullptr, false, true);
  Cursor->SetReadOnly(false);
  // The engine matches the new definitions to the table's fields by number: a field without
  // one is new and takes the next free number.
  TCairnFieldDefs& Defs = TableFieldDefs();
  int32_t Highest = 0;
  for (int32_t I = 0; I < Defs.Count(); ++I)
    Highest = std::max(Highest, Defs.FieldDefs(I)->FieldNo());
  for (int32_t I = 0; I < Defs.Count(); ++I)
    if (Defs.FieldDefs(I)->FieldNo() == 0) Defs.FieldDefs(I)->SetFieldNo(++Highest);
  std::vector<TCairnFieldDefinition> Fields = ToEngineFieldDefinitions(Defs);
  TCairnEngineIndexList Indexes = ToEngineIndexList(Defs, IndexDefs(), NewTextIndexFields);
  TCursorRelayScope Relays(*this, *Cursor,
                           {.Progress = &FEvents.OnAlterProgress, .DataLost = &FEvents.OnDataLost});
  Cursor->AlterTable(
      NewTableOptions(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                      NewPassword, NewDescription, NewIndexPageSize, NewBlobBlockSize,
                      NewLastAutoIncValue),
      ToNewTextIndexParams(NewTextIndexStopWords, NewTextIndexSpaceChars, NewTextIndexIncludeChars),
      SuppressBackups, Relays.SendProgress(), Relays.SendDataLost(), Fields, Indexes.SecondaryCount,
      Indexes.Definitions);
}

// ---- Whole-table operations ----

void TCairnTable::DeleteTable() {
  CheckInactive();
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, nullptr, false, true);
  Cursor->DeleteTable();
}

void TCairnTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    TDatabaseFlagUse Flag(*this, TableFlag);
    Handle()->EmptyTable();
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, nullptr, true, true);
  Cursor->EmptyTable();
}

void TCairnTable::RenameTable(std::string_view NewTableName) {
  CheckInactive();
  std::string Renamed;
  {
    TDatabaseFlagUse Flag(*this, TableFlag);
    CAIRN_OPERATION_CURSOR(Cursor, nullptr, false, true);
    Cursor->RenameTable(NewTableName);
    // The cursor keeps the name it had; the table took the name part of the new one.
    Renamed =
        TableNameFromFileName(TrimBlanks(NewTableName), Cursor->Session().Engine().DataExtension());
  }
  SetTableName(Renamed);
}

void TCairnTable::CopyTable(std::string_view NewDatabaseName, std::string_view NewTableName,
                            bool CopyData) {
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, Active() ? Handle() : nullptr, true, false);
  TCursorRelayScope Relays(*this, *Cursor, {.Progress = &FEvents.OnCopyProgress});
  Cursor->CopyTable(NewDatabaseName, NewTableName, true, Relays.SendProgress(), CopyData);
}

void TCairnTable::OptimizeTable(std::string_view OptimizeIndexName, bool SuppressBackups) {
  CheckInactive();
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, nullptr, false, true);
  TCursorRelayScope Relays(*this, *Cursor, {.Progress = &FEvents.OnOptimizeProgress});
  Cursor->OptimizeTable(OptimizeIndexName, SuppressBackups, Relays.SendProgress());
}

bool TCairnTable::VerifyTable() {
  CheckInactive();
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, nullptr, false, true);
  TCursorRelayScope Relays(
      *this, *Cursor, {.SteppedProgress = &FEvents.OnVerifyProgress, .Log = &FEvents.OnVerifyLog});
  return Cursor->RepairTable(true, false, Relays.SendProgress(), Relays.SendLog(), false, false);
}

bool TCairnTable::RepairTable(bool ForceIndexRebuild) {
  CheckInactive();
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, nullptr, false, true);
  TCursorRelayScope Relays(
      *this, *Cursor, {.SteppedProgress = &FEvents.OnRepairProgress, .Log = &FEvents.OnRepairLog});
  return Cursor->RepairTable(false, false, Relays.SendProgress(), Relays.SendLog(),
                             ForceIndexRebuild, false);
}

void TCairnTable::UpgradeTable() {
  CheckInactive();
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, nullptr, false, true);
  TCursorRelayScope Relays(
      *this, *Cursor,
      {.SteppedProgress = &FEvents.OnUpgradeProgress, .Log = &FEvents.OnUpgradeLog});
  Cursor->UpgradeTable(Relays.SendProgress(), Relays.SendLog());
}

// ---- Indexes ----

void TCairnTable::AddIndex(std::string_view Name, std::string_view Fields, TIndexOptions Options,
                           std::string_view DescFields, TIndexCompression Compression,
                           bool NoKeyStatistics) {
  TableFieldDefs().Update();
  // Descending without a list of descending fields: every key field descends.
  if (Options.Contains(ixDescending) && DescFields.empty()) DescFields = Fields;
  TCairnIndexDefinition Definition =
      ToEngineIndexDefinition(Name, Fields, Options, DescFields, Compression, NoKeyStatistics);
  TDatabaseFlagUse Flag(*this, IndexFlag);
  if (Active()) {
    CheckBrowseMode();
    // The build moves the cursor: the next move starts from the dataset's record again.
    CursorPosChanged();
  }
  CAIRN_OPERATION_CURSOR(Cursor, Active() ? Handle() : nullptr, true, true);
  {
    TCursorRelayScope Relays(
        *this, *Cursor, {.Progress = &FEvents.OnIndexProgress, .DataLost = &FEvents.OnDataLost});
    if (Options.Contains(ixPrimary))
      Cursor->AddPrimaryIndex(Definition, false, Relays.SendProgress(), Relays.SendDataLost());
    else
      Cursor->AddSecondaryIndex(Definition, false, Relays.SendProgress(), Relays.SendDataLost());
  }
  IndexDefs().SetUpdated(false);
}

void TCairnTable::DeleteIndex(std::string_view Name) {
  TDatabaseFlagUse Flag(*this, IndexFlag);
  if (Active()) CheckBrowseMode();
  CAIRN_OPERATION_CURSOR(Cursor, Active() ? Handle() : nullptr, true, true);
  // The cursor's own index, also when a field list chose it.
  const bool DeletingActive = SameName(TrimBlanks(Name), Cursor->IndexName());
  Cursor->DeleteIndex(Name);
  IndexDefs().SetUpdated(false);
  if (Cursor.Temporary()) return;
  // The engine leaves the cursor at the start of the primary index whichever index went: the
  // dataset lays out its buffers for its own index again, the primary one when its own went.
  if (DeletingActive) {
    FIndexName.clear();
    FFieldsIndex = false;
  }
  SwitchIndex(ResolveIndexName(FIndexName, FFieldsIndex));
  ApplyMasterRange();
  Resync({});
}

void TCairnTable::DeleteAllIndexes() {
  TDatabaseFlagUse Flag(*this, IndexFlag);
  if (Active()) CheckBrowseMode();
  CAIRN_OPERATION_CURSOR(Cursor, Active() ? Handle() : nullptr, true, true);
  Cursor->DeleteAllIndexes();
  IndexDefs().SetUpdated(false);
  if (Cursor.Temporary()) return;
  // Only the primary index is left, and the cursor stands at its start.
  FIndexName.clear();
  FFieldsIndex = false;
  SwitchIndex({});
  ApplyMasterRange();
  Resync({});
}

// ---- Transfers ----

void TCairnTable::ImportTable(std::string_view FileToImport, char Delimiter, bool ReadHeaders,
                              const TStringList* FieldsToImport, std::string_view DateFormat,
                              std::string_view TimeFormat, char DecSeparator) {
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, Active() ? Handle() : nullptr, true, false);
  ImportDataSetTable(this, FEvents, *Cursor, FileToImport, Delimiter, DecSeparator, DateFormat,
                     TimeFormat, FieldsToImport, ReadHeaders);
}

void TCairnTable::ExportTable(std::string_view ExportToFile, char Delimiter, bool WriteHeaders,
                              const TStringList* FieldsToExport, std::string_view DateFormat,
                              std::string_view TimeFormat, char DecSeparator) {
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, Active() ? Handle() : nullptr, true, false);
  ExportDataSetTable(this, FEvents, *Cursor, ExportToFile, Delimiter, DecSeparator, DateFormat,
                     TimeFormat, FieldsToExport, WriteHeaders);
}

void TCairnTable::LoadFromStream(TStream& SourceStream) {
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, Active() ? Handle() : nullptr, true, false);
  LoadDataSetFromStream(this, FEvents, *Cursor, SourceStream);
}

void TCairnTable::SaveToStream(TStream& DestStream) {
  TDatabaseFlagUse Flag(*this, TableFlag);
  CAIRN_OPERATION_CURSOR(Cursor, Active() ? Handle() : nullptr, true, false);
  SaveDataSetToStream(this, FEvents, *Cursor, DestStream);
}

}  // namespace cairn

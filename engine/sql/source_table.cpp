#include "engine/sql/source_table.h"

#include <algorithm>

#include "engine/expr/expr_evaluator.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

int32_t Clamp(int32_t Value) {
  return Value < 0 ? -1 : Value > 0 ? 1 : 0;
}

}  // namespace

// ---- names ----

std::string PosixDirectory(std::string_view Directory) {
  const std::string Written = ForwardToBackslashes(TrimBlanks(Directory));
  std::string Result = StripTrailingBackslashes(Written);
  // The root stays the root when its separator goes.
  if (Result.empty() && !Written.empty()) return "/";
  std::replace(Result.begin(), Result.end(), '\\', '/');
  return Result;
}

TCairnTableNameParts SplitTableName(std::string_view Name, std::string_view DataExtension,
                                    bool IsServer) {
  const std::string Written = ForwardToBackslashes(Name);
  TCairnTableNameParts Parts;
  if (!NameHasPath(Written)) {
    Parts.TableName = RemoveFileExtension(Written, DataExtension);
    return Parts;
  }
  Parts.HasPath = true;
  const size_t Cut = Written.find_last_of("\\:");
  // The separator or drive colon stays with the directory: "\Clients" lives in the root.
  const std::string Directory = Written.substr(0, Cut + 1);
  Parts.TableName = RemoveFileExtension(Written.substr(Cut + 1), DataExtension);
  if (IsMemoryDatabaseName(Directory))
    Parts.DatabaseName = "Memory";
  else if (IsServer)
    Parts.DatabaseName = StripBackslashes(Directory);
  else
    Parts.DatabaseName = PosixDirectory(Directory);
  return Parts;
}

// ---- joins ----

TCairnJoin::TCairnJoin(TCairnSourceTable* SourceTable, TCairnJoinType JoinType,
                       TCairnExprTree JoinTokens, TCairnSourceTable* TargetTable)
    : FSourceTable(SourceTable),
      FJoinType(JoinType),
      FTargetTable(TargetTable),
      FJoinTokens(std::move(JoinTokens)) {}

TCairnJoin::~TCairnJoin() {
  if (FJoinFilterHandle == 0 || !FTargetTable || !FTargetTable->Cursor()) return;
  try {
    FTargetTable->Cursor()->DropFilter(FJoinFilterHandle);
  } catch (...) {
    // The join goes regardless; the cursor drops its filters when it closes.
  }
}

// ---- source tables ----

TCairnSourceTable::~TCairnSourceTable() {
  FJoinScanTokens.reset();
  FJoins.clear();
  FreeRecordBuffer();
  if (FCursor) {
    try {
      if (FCursor->IsOpen()) FCursor->CloseCursor();
    } catch (...) {
      // The cursor is freed regardless, which releases its table.
    }
    FCursor.reset();
  }
  if (TCairnDatabaseManager* Database = std::exchange(FDatabaseManager, nullptr)) {
    try {
      Database->SessionManager().CloseDatabase(Database);
    } catch (...) {
      // Nothing can report a failure while the statement goes.
    }
  }
}

void TCairnSourceTable::SetTableName(std::string_view Value) {
  if (CursorIsOpen()) return;
  const TCairnTableNameParts Parts =
      SplitTableName(Value, GetEngineManager().DataExtension(), FQueryManager->IsServerSession());
  FTableName = Parts.TableName;
  FDatabaseName = Parts.HasPath ? Parts.DatabaseName : FQueryManager->StatementDatabaseName();
  if (FAliasName.empty()) FAliasName = FTableName;
}

void TCairnSourceTable::SetAliasName(std::string_view Value) {
  if (CursorIsOpen()) return;
  FAliasName = Value;
}

void TCairnSourceTable::Open(TCairnQueryManager& ClientData, bool WantLive) {
  TCairnDatabaseManager* Statement = ClientData.DatabaseManager();
  TCairnSessionManager& Session = Statement->SessionManager();
  const bool KeepOpen = Statement->KeepTablesOpen();
  TCairnDatabaseManager* Database = nullptr;
  if (ClientData.IsServerSession()) {
    std::string Path;
    Session.DoGetPath(FDatabaseName, Path);
    Database = Session.OpenDatabase(FDatabaseName, Path, KeepOpen);
    try {
      int32_t Rights = 0;
      Session.DoGetRights(FDatabaseName, Rights);
      Database->FServerRights = Rights;
      ClientData.StatementManager().DoCheckRights(Database, drRead);
    } catch (...) {
      Session.CloseDatabase(Database);
      throw;
    }
  } else if (IsMemoryDatabaseName(FDatabaseName)) {
    std::string Path;
    Session.DoGetPath(FDatabaseName, Path);
    Database = Session.OpenDatabase("Memory", Path, KeepOpen);
  } else {
    // The statement's own database when the directory is its own: a table of it opened twice
    // shares one database object.
    const bool Own = CompareTextNoCase(FDatabaseName, ClientData.StatementDatabaseName()) == 0;
    Database = Own ? Session.OpenDatabase(Statement->Name(), Statement->Directory(), KeepOpen)
                   : Session.OpenDatabase("", WithTrailingSeparator(FDatabaseName), KeepOpen, false,
                                          false);
  }
  auto NewCursor = std::make_unique<TCairnCursor>(*Database);
  try {
    NewCursor->SetTableName(FTableName);
    NewCursor->SetReadOnly(!WantLive);
    NewCursor->SetExclusive(FExclusive);
    NewCursor->SetSourceTable(true);
    NewCursor->OpenCursor();
  } catch (...) {
    NewCursor.reset();
    Session.CloseDatabase(Database);
    throw;
  }
  SetOpenedTable(Database, std::move(NewCursor));
  FRecordSize = FCursor->RecordSize();
  FCurRecordBuffer.assign(FRecordSize, 0);
  FirstRecord();
}

bool TCairnSourceTable::RecordPassesScan() {
  if (!FJoinScanTokens) return true;
  EvaluateExprTokens(FJoinScanTokens.get(), {}, FQueryManager->FLocaleID,
                     FQueryManager->SourceFieldReader(), FQueryManager);
  return !FJoinScanTokens->IsNull() && FJoinScanTokens->WordValue() != 0;
}

bool TCairnSourceTable::ReadValid(bool Forward) {
  if (Forward)
    FEndOfTable = false;
  else
    FBeginOfTable = false;
  for (;;) {
    const uint16_t Result = Forward ? FCursor->GetNextRecord(FCurRecordBuffer)
                                    : FCursor->GetPriorRecord(FCurRecordBuffer);
    if (Result != 0) {
      (Forward ? FEndOfTable : FBeginOfTable) = true;
      return false;
    }
    if (TCairnCursor::GetRecordStatus(FCurRecordBuffer) == 0 && RecordPassesScan()) return true;
  }
}

bool TCairnSourceTable::FirstRecord() {
  FCursor->SetToBegin();
  return ReadValid(true);
}

bool TCairnSourceTable::LastRecord() {
  FCursor->SetToEnd();
  return ReadValid(false);
}

bool TCairnSourceTable::NextRecord() {
  return ReadValid(true);
}

bool TCairnSourceTable::PriorRecord() {
  return ReadValid(false);
}

bool TCairnSourceTable::FirstRecordRead(TCairnJoinType JoinType) {
  // The joins of a table are read with it once joined statements run; one table reads alone.
  return FirstRecord();
}

bool TCairnSourceTable::NextRecordRead() {
  return NextRecord();
}

bool TCairnSourceTable::TextSearch(uint16_t FieldNum, std::string_view FieldName,
                                   std::string_view ColumnText, std::string_view SearchText) {
  return FCursor && FCursor->TextSearch(FieldNum, FieldName, SearchText, ColumnText);
}

int32_t TCairnSourceTable::TextOccurs(uint16_t FieldNum, std::string_view FieldName,
                                      std::string_view ColumnText, std::string_view SearchText) {
  if (!FCursor) return 0;
  const int64_t Count = FCursor->TextOccurs(FieldNum, FieldName, SearchText, ColumnText);
  return static_cast<int32_t>(std::min<int64_t>(Count, INT32_MAX));
}

std::optional<int32_t> TCairnSourceTable::LastAutoIncID() {
  if (!CursorIsOpen()) return std::nullopt;
  return FCursor->LastAutoIncID();
}

void TCairnSourceTable::SetOpenedTable(TCairnDatabaseManager* DatabaseManager,
                                       std::unique_ptr<TCairnCursor> Cursor) {
  FDatabaseManager = DatabaseManager;
  FCursor = std::move(Cursor);
}

const TCairnFieldDefinition* TCairnSourceTable::FindFieldDefinition(
    std::string_view FieldName) const {
  if (!FCursor || !FCursor->TableManager()) return nullptr;
  return FCursor->TableManager()->DataFile().GetFieldDefinitionByName(FieldName);
}

const TCairnFieldDefinition* TCairnSourceTable::FindFieldDefinition(uint16_t FieldNum) const {
  if (!FCursor || !FCursor->TableManager()) return nullptr;
  return FCursor->TableManager()->FindFieldDefinition(FieldNum);
}

int32_t TCairnSourceTable::FindField(std::string_view FieldName) const {
  return FCursor ? FCursor->GetPhysicalFieldNumber(FieldName) : 0;
}

void TCairnSourceTable::FindFirstFieldName(int32_t& FieldNum, std::string& FieldName) const {
  FieldNum = 0;
  FieldName.clear();
  if (!FCursor) return;
  const TCairnFieldDefinition* First = FCursor->GetPhysicalFieldDefinitionByPos(1);
  FieldNum = First->FieldNum;
  FieldName = First->FieldName;
}

void TCairnSourceTable::FreeRecordBuffer() {
  FCurRecordBuffer.clear();
  FCurRecordBuffer.shrink_to_fit();
  FRecordSize = 0;
}

int32_t CompareSourceTablesByOutputOrder(const TCairnSourceTable& A, const TCairnSourceTable& B) {
  return Clamp(int32_t(A.FOutputOrder) - int32_t(B.FOutputOrder));
}

int32_t CompareSourceTablesByJoinOrder(const TCairnSourceTable& A, const TCairnSourceTable& B) {
  return Clamp(int32_t(A.FJoinOrder) - int32_t(B.FJoinOrder));
}

int32_t TCairnSourceAliasStringList::CompareStrings(std::string_view A, std::string_view B) const {
  return Clamp(CompareTextNoCase(A, B));
}

}  // namespace cairn

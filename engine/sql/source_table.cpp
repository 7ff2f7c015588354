#include "engine/sql/source_table.h"

#include <algorithm>

#include "engine/sql/query_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/session_manager.h"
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

void TCairnSourceTable::SetOpenedTable(TCairnDatabaseManager* DatabaseManager,
                                       std::unique_ptr<TCairnCursor> Cursor) {
  FDatabaseManager = DatabaseManager;
  FCursor = std::move(Cursor);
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

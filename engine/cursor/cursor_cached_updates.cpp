// Cached updates: a private in-memory copy of the records a cursor shows takes the edits, and
// later its inserts, updates and deletes are applied to the real table in one go through a
// table stream, each failing record resolved by the cache-error handler.

#include <algorithm>
#include <exception>

#include "engine/cursor/cursor.h"
#include "engine/cursor/read_access.h"
#include "engine/cursor/record_values.h"
#include "engine/cursor/table_stream.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace cairn {

namespace {

constexpr std::string_view CacheDatabaseName = "Memory";
constexpr std::string_view CacheDatabasePath = "Temp";

bool IsCachedPseudoField(uint16_t FieldNum) {
  return FieldNum == RecordIDFieldNum || FieldNum == RecordHashFieldNum;
}

}  // namespace

TCairnCursor* TCairnCursor::GetCachedUpdatesCursor() {
  if (!FCacheCursor) CreateCachedUpdatesCursor();
  FCacheCursor->SetIndexName(IndexName());
  PopulateCachedUpdates();
  return FCacheCursor.get();
}

void TCairnCursor::CreateCachedUpdatesCursor() {
  try {
    if (FCacheSessionManager == nullptr) Session().Engine().StartSession(FCacheSessionManager);
    if (FCacheDatabaseManager == nullptr)
      FCacheDatabaseManager =
          FCacheSessionManager->OpenDatabase(CacheDatabaseName, CacheDatabasePath);

    // Every stored field but the hidden ones, renumbered in order; the indexes whose key fields
    // all came along, packed from slot 0 (an empty slot 0 is the RecordID primary index).
    std::vector<TCairnFieldDefinition> fields;
    std::vector<uint16_t> newNumber(static_cast<std::size_t>(PhysicalFieldCount()) + 1, 0);
    for (int32_t pos = 1; pos <= PhysicalFieldCount(); ++pos) {
      TCairnFieldDefinition field = *GetPhysicalFieldDefinitionByPos(pos);
      if (field.Hidden) continue;
      const uint16_t number = static_cast<uint16_t>(fields.size() + 1);
      if (field.FieldNum < newNumber.size()) newNumber[field.FieldNum] = number;
      field.FieldNum = number;
      field.FieldPos = number;
      field.Offset = 0;
      field.ExpressionField = false;
      field.ExpressionTokens = nullptr;
      fields.push_back(std::move(field));
    }
    auto mapped = [&](const TCairnIndexDefinition& Index, TCairnIndexDefinition& Copy) {
      Copy = Index;
      for (uint8_t k = 0; k < Index.KeyFieldCount; ++k) {
        const uint16_t number = Index.KeyFields[k];
        if (IsCachedPseudoField(number)) continue;
        if (number >= newNumber.size() || newNumber[number] == 0) return false;
        Copy.KeyFields[k] = newNumber[number];
      }
      return true;
    };
    TCairnIndexDefinitions indexes{};
    int32_t copied = 0;
    TCairnTableManager& table = *FTableManager;
    for (int32_t pos = 0; pos <= table.IndexCount() && pos <= MaxSecondaryIndexes; ++pos) {
      const TCairnIndexDefinition* index = table.GetIndexDefinition(pos);
      if (index == nullptr) continue;
      if (mapped(*index, indexes[static_cast<std::size_t>(copied)])) ++copied;
    }
    if (copied == 0) indexes[0] = TCairnIndexDefinition{};
    if (const TCairnIndexDefinition* text = table.GetIndexDefinition(FullTextIndexPos))
      if (!mapped(*text, indexes[FullTextIndexPos])) indexes[FullTextIndexPos] = {};

    TCairnTableOptions options;
    options.LocaleID = LocaleID();
    options.UserMajorVersion = UserMajorVersion();
    options.UserMinorVersion = UserMinorVersion();
    options.Description = Description();
    options.IndexPageSize = IndexPageSize();
    options.BlobBlockSize = BlobBlockSize();
    options.LastAutoIncID = LastAutoIncID();
    options.Encrypted = false;
    TCairnNewTextIndexParams text;
    const TCairnLocaleStringList& stopWords = TextStopWords();
    text.StopWords.emplace();
    for (int32_t i = 0; i < stopWords.Count(); ++i) text.StopWords->push_back(stopWords[i]);
    text.SpaceChars = TextSpaceChars();
    text.IncludeChars = TextIncludeChars();

    auto cache = std::make_unique<TCairnCursor>(*FCacheDatabaseManager);
    cache->SetTableName(FCacheDatabaseManager->GetTempTableName());
    cache->SetErrorTableName(FTableName);
    cache->SetTemporary(true);
    cache->SetExclusive(true);
    cache->SetSuppressTriggers(true);
    cache->CreateTable(options, text, true, fields, std::max(copied - 1, 0), indexes, true);
    if (!cache->IsOpen()) cache->OpenCursor();
    if (FResultSet && FSourceTable) {
      // A live result set shows its own field list over the source table.
      std::vector<TCairnFieldDefinition> logical;
      for (int32_t pos = 1; pos <= FFieldCount; ++pos)
        logical.push_back(*GetFieldDefinitionByPos(pos));
      cache->SetFieldMapping(std::move(logical));
    }
    cache->SetCachedUpdates(true);
    FCacheCursor = std::move(cache);
  } catch (...) {
    FreeCachedUpdates();
    throw;
  }
}

void TCairnCursor::PopulateCachedUpdates() {
  if (!FCacheCursor) CreateCachedUpdatesCursor();
  // Refilling would throw the edits away unseen.
  if (HasPendingCachedUpdates())
    RaiseCursorError(CAIRN_LOADSTREAMERROR, {},
                     "The cached updates hold changes that were not applied");
  FCacheCursor->FillCacheFrom(*this);
}

void TCairnCursor::FillCacheFrom(TCairnCursor& Source) {
  // Runs on the cache cursor: the records come in as they are, with their identities.
  FCachedUpdates = false;
  TScopeExit restore([this] {
    FCachedUpdates = true;
    try {
      ForceRefresh();
    } catch (...) {
    }
  });
  std::vector<uint8_t> stream;
  Source.SaveToStream(stream, smKeepIdentity, false);
  FreeAllBlobs(true);
  FTableManager->EmptyTable();
  ForceRefresh();
  LoadFromStream(stream, smKeepIdentity, false, false);
  SetLastAutoIncID(Source.LastAutoIncID());
}

bool TCairnCursor::HasPendingCachedUpdates() {
  TCairnCursor* cache = FCacheCursor ? FCacheCursor.get() : (FCachedUpdates ? this : nullptr);
  if (cache == nullptr || !cache->IsOpen()) return false;
  const auto used = static_cast<int32_t>(cache->PhysicalRecordsUsed());
  auto record = cache->CreateRecord();
  for (int32_t number = 1; number <= used; ++number) {
    if (!cache->GetRecord(number, false, false, *record, DirectionNone) &&
        !cache->GetRecord(number, false, false, *record, DirectionNone))
      cache->RaiseCursorError(CAIRN_READERR);
    const uint8_t status = record->Status();
    if (status == RecordStatusCachedUpdate) return true;
    // Deleted in the cache: pending unless it was inserted there too.
    if (status == RecordStatusDeleted && GetRecordNoOf(record->Data()) != 0) return true;
  }
  return false;
}

void TCairnCursor::ApplyCachedUpdatesToCursor(TCairnCursor& DestCursor, bool SendErrors) {
  if (!FCachedUpdates) return;
  std::vector<uint8_t> stream;
  SaveToStream(stream, smChanges, false);
  TCairnDatabaseManager& database = DestCursor.DatabaseManager();
  // Without a transaction of the caller's the apply is one of its own: all of it or nothing,
  // and the cache keeps every change until they are in the table.
  const bool ownTransaction = !database.InTransaction();
  if (ownTransaction) database.StartTransaction();
  TStreamLoadResult result = slrLoaded;
  try {
    result = DestCursor.DoLoadFromStream(stream, smChanges, false, SendErrors);
  } catch (...) {
    if (ownTransaction) {
      try {
        database.RollbackTransaction();
        DestCursor.ForceRefresh();
      } catch (...) {
      }
    }
    throw;
  }
  if (result == slrAborted) {
    if (ownTransaction) {
      database.RollbackTransaction();
      DestCursor.ForceRefresh();
    }
    throw EAbort();
  }
  if (ownTransaction) database.CommitTransaction();
  // Applied changes leave the cache, so that a second apply does not repeat them.
  FillCacheFrom(DestCursor);
}

void TCairnCursor::CacheError(int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                              std::span<uint8_t> OldRecordBuffer, const std::exception& E,
                              uint8_t OperationType, bool Retrying, uint8_t& Response) {
  Response = 0;
  TScopeExit release([&] {
    if (FTableManager == nullptr || BlobFieldCount() == 0) return;
    try {
      ReleaseRecordBlobHandles(OldRecordBuffer);
    } catch (...) {
    }
  });
  if (FOnCacheError)
    FOnCacheError(RecordNumber, FRecordSize, RecordBuffer, OldRecordBuffer, E, OperationType,
                  Retrying, Response);
}

void TCairnCursor::FreeCachedUpdates() noexcept {
  try {
    if (FCacheCursor) FCacheCursor->CloseCursor();
  } catch (...) {
  }
  FCacheCursor.reset();
  try {
    if (FCacheDatabaseManager != nullptr && FCacheSessionManager != nullptr)
      FCacheSessionManager->CloseDatabase(FCacheDatabaseManager);
  } catch (...) {
  }
  FCacheDatabaseManager = nullptr;
  try {
    if (FCacheSessionManager != nullptr) Session().Engine().CloseSession(FCacheSessionManager);
  } catch (...) {
  }
  FCacheSessionManager = nullptr;
}

}  // namespace cairn

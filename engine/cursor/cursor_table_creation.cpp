// Table creation through the cursor: the whole definition check before anything touches a file,
// the table's files through the database, locally or through the server, and the cursor left
// open on the new table or closed. A creation that fails after the files exist removes them
// again, so a failed CREATE leaves no half-made table behind.

#include <algorithm>

#include "engine/cursor/cursor.h"
#include "engine/cursor/table_definition.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/table_manager.h"
#include "engine/storage/text_indexing.h"
#include "engine/support/scope_exit.h"

namespace cairn {

void TCairnCursor::CheckExclusive() const {
  if (!FExclusive) RaiseCursorError(CAIRN_NEEDEXCLACCESS);
}

void TCairnCursor::CheckNotReadOnly() const {
  if (FReadOnly) RaiseCursorError(CAIRN_OSEACCES);
}

void TCairnCursor::CheckTransaction() {
  if (FResultSet && !FSourceTable) return;
  if (IsRemote() || !FDatabaseManager.InTransaction()) return;
  // The commit closes every table no cursor counts as using; this cursor's own table stays
  // while the operation that asked for the commit works on it.
  TCairnTableManager* Own = FTableManager;
  if (Own) Own->IncUseCount();
  TScopeExit Keep([Own] {
    if (Own) Own->DecUseCount();
  });
  FDatabaseManager.CommitTransaction(true, true);
}

bool TCairnCursor::IndexExists(std::string_view NewName) {
  return FTableManager != nullptr && FTableManager->IndexExists(NewName);
}

void TCairnCursor::ValidateTableDefinition(const TCairnTableOptions& Options,
                                           std::span<TCairnFieldDefinition> FieldDefinitions,
                                           int32_t NumberOfIndexes,
                                           TCairnIndexDefinitions& IndexDefinitions,
                                           bool AllowExpressionFields) {
  cairn::ValidateTableDefinition(DefinitionErrors(), Options, FieldDefinitions, NumberOfIndexes,
                                 IndexDefinitions, AllowExpressionFields);
}

void TCairnCursor::ValidateFieldDefinitions(bool AssignOffsets,
                                            std::span<TCairnFieldDefinition> FieldDefinitions,
                                            bool AllowExpressionFields) {
  cairn::ValidateFieldDefinitions(DefinitionErrors(), AssignOffsets, FieldDefinitions,
                                  AllowExpressionFields);
}

void TCairnCursor::ValidateIndexDefinitions(
    int32_t IndexPageSize, TCairnIndexDefinitions& IndexDefinitions, int32_t NumberOfIndexes,
    std::span<const TCairnFieldDefinition> FieldDefinitions) {
  cairn::ValidateIndexDefinitions(DefinitionErrors(), IndexPageSize, IndexDefinitions,
                                  NumberOfIndexes, FieldDefinitions);
}

int32_t TCairnCursor::GetMaxPageSize(std::span<const TCairnFieldDefinition> FieldDefinitions,
                                     int32_t NumberOfIndexes,
                                     TCairnIndexDefinitions& IndexDefinitions) {
  return cairn::GetMaxPageSize(FieldDefinitions, NumberOfIndexes, IndexDefinitions);
}

void TCairnCursor::CreateTable(const TCairnTableOptions& Options,
                               const TCairnNewTextIndexParams& TextIndexParams,
                               bool OverwriteExisting,
                               std::vector<TCairnFieldDefinition>& FieldDefinitions,
                               int32_t NumberOfIndexes, TCairnIndexDefinitions& IndexDefinitions,
                               bool LeaveOpen) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  CheckNotOpen();

  TCairnTableOptions options = Options;
  options.IndexPageSize = RoundUpToMultipleOf8(options.IndexPageSize);
  options.BlobBlockSize = RoundUpToMultipleOf8(options.BlobBlockSize);
  ValidateTableDefinition(options, FieldDefinitions, NumberOfIndexes, IndexDefinitions, false);
  if (!IsRemote() && !OverwriteExisting && FDatabaseManager.TableExists(FTableName))
    RaiseCursorError(CAIRN_TABLEEXISTS);

  if (IsRemote()) {
    // The password of an encrypted table travels only over an encrypted connection.
    if (options.Encrypted && !IsEncrypted()) RaiseCursorError(CAIRN_REMOTEENCRYPTREQ);
    CreateRemoteTable(options, TextIndexParams, OverwriteExisting, FieldDefinitions,
                      NumberOfIndexes, IndexDefinitions);
    if (LeaveOpen) OpenCursor();
    return;
  }

  // A temporary table's files carry the flag too, so that they go when their last user closes.
  FTableManager = FDatabaseManager.CreateTable(FTableName, options, FieldDefinitions,
                                               NumberOfIndexes, IndexDefinitions, FTemporary,
                                               FTemporary, false, FKeepInMemory && FTemporary);
  try {
    if (FTemporary) FTableManager->SetTemporary(true);
    OpenCursor(false, true);
    // The engine's defaults for the table's locale, with what the caller gave in their place.
    TStringList stopWords;
    TCairnCharSet spaceChars{}, includeChars{};
    TCairnTextIndexing::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    if (TextIndexParams.StopWords) {
      stopWords = TStringList();
      for (const std::string& word : *TextIndexParams.StopWords) stopWords.Add(word);
    }
    const TCairnCharSet none{};
    if (TextIndexParams.SpaceChars != none) spaceChars = TextIndexParams.SpaceChars;
    if (TextIndexParams.IncludeChars != none) includeChars = TextIndexParams.IncludeChars;
    SetTextIndexParams(&stopWords, spaceChars, includeChars);
    SaveTextIndexParams();
    if (!LeaveOpen) CloseCursor(false);
  } catch (...) {
    // Nothing of a table that could not be made complete stays behind.
    try {
      if (FIsOpen) {
        CloseCursor(false);
      } else if (FTableManager != nullptr) {
        FDatabaseManager.CloseTable(FTableManager, false);
        FTableManager = nullptr;
      }
      // A table kept in memory left nothing under its name: a file of that name on disk is
      // somebody else's.
      if (!(FKeepInMemory && FTemporary)) FDatabaseManager.DeleteTable(FTableName);
    } catch (...) {
      // The creation's own failure is the one to report.
    }
    throw;
  }
}

void TCairnCursor::CreateRemoteTable(const TCairnTableOptions& Options,
                                     const TCairnNewTextIndexParams& TextIndexParams,
                                     bool OverwriteExisting,
                                     std::span<const TCairnFieldDefinition> FieldDefinitions,
                                     int32_t NumberOfIndexes,
                                     const TCairnIndexDefinitions& IndexDefinitions) {
  RemoteRequest(REQUEST_CREATETABLE, rrNotRepeatable,
                [&](TCairnRequestBuilder& R) {
                  R.PackInt32(FRemoteID);
                  R.PackString(FTableName);
                  R.PackBoolean(FTemporary);
                  PackTableOptions(R, Options);
                  PackNewTextIndexParams(R, TextIndexParams);
                  R.PackBoolean(OverwriteExisting);
                  PackTableDefinitions(R, FieldDefinitions, NumberOfIndexes, IndexDefinitions);
                },
                {});
}

void TCairnCursor::PackTableOptions(TCairnRequestBuilder& Request,
                                    const TCairnTableOptions& Options) {
  Request.PackInt32(static_cast<int32_t>(Options.LocaleID));
  Request.PackUInt16(Options.UserMajorVersion);
  Request.PackUInt16(Options.UserMinorVersion);
  Request.PackBoolean(Options.Encrypted);
  Request.PackString(Options.Password);
  Request.PackString(Options.Description);
  Request.PackInt32(Options.IndexPageSize);
  Request.PackInt32(Options.BlobBlockSize);
  Request.PackInt32(Options.LastAutoIncID);
}

void TCairnCursor::PackNewTextIndexParams(TCairnRequestBuilder& Request,
                                          const TCairnNewTextIndexParams& Params) {
  if (Params.StopWords) {
    Request.PackInt32(static_cast<int32_t>(Params.StopWords->size()));
    for (const std::string& word : *Params.StopWords) Request.PackString(word);
  } else {
    Request.PackInt32(-1);
  }
  Request.PackString(CharSetToString(Params.SpaceChars));
  Request.PackString(CharSetToString(Params.IncludeChars));
}

void TCairnCursor::PackTableDefinitions(TCairnRequestBuilder& Request,
                                        std::span<const TCairnFieldDefinition> FieldDefinitions,
                                        int32_t NumberOfIndexes,
                                        const TCairnIndexDefinitions& IndexDefinitions) {
  Request.PackUInt16(static_cast<uint16_t>(FieldDefinitions.size()));
  std::array<uint8_t, FieldDefinitionSize> field{};
  for (const TCairnFieldDefinition& definition : FieldDefinitions) {
    definition.WriteTo(field, fiComplete);
    Request.Pack(field);
  }
  Request.PackByte(static_cast<uint8_t>(NumberOfIndexes));
  std::array<uint8_t, IndexDefinitionSize> index{};
  for (int32_t pos = 0; pos <= NumberOfIndexes; ++pos) {
    IndexDefinitions[static_cast<size_t>(pos)].WriteTo(index);
    Request.Pack(index);
  }
  IndexDefinitions[FullTextIndexPos].WriteTo(index);
  Request.Pack(index);
}

}  // namespace cairn

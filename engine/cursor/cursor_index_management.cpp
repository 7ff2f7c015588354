// Index management through the cursor: a new primary or secondary index built from the records,
// indexes deleted, the primary index rebuilt when the index file had to be made anew, the dumps
// and space statistics of an index, and the events every long table operation reports through.
//
// A unique index over records with equal keys can only be built by leaving records out. That
// happens only when the caller suppressed key violations, or when the data-loss handler, asked
// about each one, lets the build go on; otherwise the build fails with 9729. Whatever stops or
// breaks a build puts all of the table's files back as they were: the index file from its
// backup, the data and BLOB files from copies taken when records might go, so that no index is
// left pointing at records the build removed.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/btree.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/progress_rule.h"
#include "engine/cursor/read_access.h"
#include "engine/cursor/table_safety_copy.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Servers from 4.25 on take the data-loss flag of an index build.
constexpr int32_t SendDataLostVersion = 42500;

std::string DisplayName(const TCairnIndexKey& Keys) {
  return Keys.IndexName().empty() ? std::string(PrimaryIndexDisplayName) : Keys.IndexName();
}

}  // namespace

// ---- Events

TCairnProgressEvent TCairnCursor::ProgressHandler() const {
  if (!FOnProgress || (FEventsRelayed.Progress && !FEventsAsked.Progress)) return {};
  return FOnProgress;
}

bool TCairnCursor::DataLossAnswered() const {
  return FOnDataLost && (!FEventsRelayed.DataLost || FEventsAsked.DataLost);
}

void TCairnCursor::DoProgress(uint16_t PercentDone) {
  if (const TCairnProgressEvent handler = ProgressHandler()) handler(PercentDone);
}

void TCairnCursor::DoSteppedProgress(std::string_view Step, uint16_t PercentDone) {
  if (FOnSteppedProgress && (!FEventsRelayed.Progress || FEventsAsked.Progress))
    FOnSteppedProgress(Step, PercentDone);
}

void TCairnCursor::DoLog(std::string_view LogMessage) {
  if (FOnLog && (!FEventsRelayed.Log || FEventsAsked.Log)) FOnLog(LogMessage);
}

void TCairnCursor::DoDataLost(uint8_t Cause, std::string_view ContextInfo, bool& Continue,
                              bool& StopAsking) {
  if (DataLossAnswered()) FOnDataLost(Cause, ContextInfo, Continue, StopAsking);
}

// ---- Key layers

TCairnIndexKey TCairnCursor::KeyLayer(uint8_t Position) const {
  TCairnTableManager& table = OpenTableManager();
  TCairnIndexKey keys;
  keys.SetTableLocale(FLocaleID, *FCharMap);
  keys.LoadKeyDefinition(Position, table.GetIndexDefinition(Position),
                         [&table](uint16_t N) { return table.FindFieldDefinition(N); });
  return keys;
}

uint8_t TCairnCursor::IndexCount() const {
  return OpenTableManager().IndexCount();
}

void TCairnCursor::SetIndexCount(uint8_t Value) {
  OpenTableManager().SetIndexCount(Value);
}

bool TCairnCursor::AutoPrimaryIndex() const {
  return OpenTableManager().AutoPrimaryIndex();
}

// ---- Adding indexes

void TCairnCursor::AddPrimaryIndex(TCairnIndexDefinition& NewIndexDefinition,
                                   bool SuppressKeyViolation, bool SendProgress,
                                   bool SendDataLost) {
  AddIndex(NewIndexDefinition, true, SuppressKeyViolation, SendProgress, SendDataLost);
}

void TCairnCursor::AddSecondaryIndex(TCairnIndexDefinition& NewIndexDefinition,
                                     bool SuppressKeyViolation, bool SendProgress,
                                     bool SendDataLost) {
  AddIndex(NewIndexDefinition, false, SuppressKeyViolation, SendProgress, SendDataLost);
}

void TCairnCursor::AddIndex(TCairnIndexDefinition& NewIndexDefinition, bool Primary,
                            bool SuppressKeyViolation, bool SendProgress, bool SendDataLost) {
  BuildUnbuiltIndexes();
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  TCairnTableManager& table = OpenTableManager();

  // The definition is checked and completed (key size, key field count) as a new table's would
  // be, in the slot it is to take, beside the table's own primary and full-text definitions.
  const int32_t slot = Primary ? PrimaryIndexPos : 1;
  TCairnIndexDefinitions check{};
  check[PrimaryIndexPos] = *table.GetIndexDefinition(PrimaryIndexPos);
  check[static_cast<size_t>(slot)] = NewIndexDefinition;
  check[FullTextIndexPos] = *table.GetIndexDefinition(FullTextIndexPos);
  ValidateIndexDefinitions(table.IndexPageSize(), check, slot, PhysicalFieldList());
  NewIndexDefinition = check[static_cast<size_t>(slot)];

  TEventsAskedScope asked(*this, SendProgress, false, SendDataLost);
  if (IsRemote()) {
    RemoteAddIndex(NewIndexDefinition, Primary, SendProgress, SendDataLost && DataLossAnswered());
    return;
  }

  const uint8_t restorePosition = IndexPos();
  const uint8_t position = Primary ? uint8_t{PrimaryIndexPos} : uint8_t(table.IndexCount() + 1);
  // Only a unique index can make the build remove records.
  const bool mayRemoveRecords = NewIndexDefinition.KeyUnique && table.PhysicalRecordsUsed() > 0;
  TCairnTableSafetyCopy backup(*this, FDatabaseManager, mayRemoveRecords);
  bool built = false;
  try {
    if (Primary) {
      // The automatic index's pages go back to the free chain before its definition is replaced.
      if (table.AutoPrimaryIndex() && table.GetRootPageNumber(PrimaryIndexPos) != 0)
        TCairnBTree(table.IndexFile(), KeyLayer(PrimaryIndexPos), this).FreeIndexPages();
      table.AddPrimaryIndex(NewIndexDefinition);
    } else {
      table.AddSecondaryIndex(NewIndexDefinition);
    }
    built = BuildIndexKeys(position, SuppressKeyViolation);
    if (built) {
      FlushBuffers(true, false, true, true, table.BlobFieldCount() > 0);
      backup.Discard();
    }
  } catch (...) {
    try {
      backup.Restore();
      RefreshAfterIndexChange(restorePosition);
    } catch (...) {
      // The build's own failure is the one to report.
    }
    throw;
  }
  if (!built) backup.Restore();
  RefreshAfterIndexChange(restorePosition);
}

bool TCairnCursor::BuildIndexKeys(uint8_t Position, bool SuppressKeyViolation) {
  BuildUnbuiltIndexes();
  TCairnTableManager& table = *FTableManager;
  const TCairnIndexKey keys = KeyLayer(Position);
  TCairnBTree tree(table.IndexFile(), keys, this);
  // A record left out takes its keys out of every other index (all complete) and its words.
  std::vector<TCairnIndexKey> others;
  for (int32_t p = 0; p <= std::min<int32_t>(table.IndexCount(), MaxSecondaryIndexes); ++p)
    if (p != Position) others.push_back(KeyLayer(static_cast<uint8_t>(p)));
  const std::string indexName = DisplayName(keys);

  TCairnProgressRule progress(ProgressPercent(), ProgressHandler());
  bool continueOn = true;
  bool stopAsking = false;
  std::vector<uint8_t> key(TempKeyBufferSize);
  auto record = CreateRecord();
  const int32_t used = static_cast<int32_t>(table.PhysicalRecordsUsed());
  for (int32_t n = 1; n <= used && continueOn; ++n) {
    ReadRecordIntoBuffer(n, record->Data());
    if (GetRecordStatus(record->Data()) != RecordStatusDeleted) {
      keys.GetKeyValues(record->Data(), key);
      const std::span<const uint8_t> entry = std::span<const uint8_t>(key).first(keys.KeySize());
      if (!keys.KeyUnique() || !tree.KeyExists(entry)) {
        tree.InsertKey(entry, n);
      } else {
        bool remove = SuppressKeyViolation;
        if (!remove) {
          // Nobody to ask: records are never left out unasked.
          if (!DataLossAnswered()) tree.RaiseDuplicateKey();
          if (!stopAsking) DoDataLost(dlKeyViolation, indexName, continueOn, stopAsking);
          remove = continueOn;
        }
        if (remove) EraseRecordNumber(n, others, true);
      }
    }
    progress.Advance(n, used);
  }
  progress.Finish();
  return continueOn;
}

void TCairnCursor::RemoteAddIndex(const TCairnIndexDefinition& Definition, bool Primary,
                                  bool SendProgress, bool SendDataLost) {
  RemoteRequest(
      Primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX, rrNotRepeatable,
      [&](TCairnRequestBuilder& R) {
        PackSearchPosition(R);
        std::array<uint8_t, IndexDefinitionSize> bytes{};
        Definition.WriteTo(bytes);
        R.Pack(bytes);
        R.PackBoolean(SendProgress);
        if (RemoteEngineVersion() >= SendDataLostVersion) R.PackBoolean(SendDataLost);
      },
      [&](TCairnReplyReader& R) {
        if (Primary)
          FTableManager->AddPrimaryIndex(Definition);
        else
          FTableManager->AddSecondaryIndex(Definition);
        UnpackCursorInfo(R);
      });
}

void TCairnCursor::RefreshAfterIndexChange(uint8_t Position) {
  FTextKeyLoaded = false;
  ClearRange();
  const uint8_t last = FTableManager != nullptr ? FTableManager->IndexCount() : 0;
  if (Position <= FullTextIndexPos && Position > last && Position != FullTextIndexPos)
    Position = PrimaryIndexPos;
  SetCurrentIndexPos(Position);
  // The definition at the position may be another than before.
  LoadKeyDefinition();
  if (IsRemote()) return;
  FFilters->UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  SetToBegin();
}

// ---- Deleting indexes

void TCairnCursor::DeleteIndex(std::string_view DeleteIndexName) {
  BuildUnbuiltIndexes();
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  TCairnTableManager& table = OpenTableManager();
  const std::string_view wanted = TrimBlanks(DeleteIndexName);
  int32_t found = -1;
  for (int32_t p = 0; p <= std::min<int32_t>(table.IndexCount(), MaxSecondaryIndexes); ++p) {
    if (CompareTextNoCase(TrimBlanks(table.GetIndexDefinition(p)->IndexName), wanted) == 0) {
      found = p;
      break;
    }
  }
  if (found < 0) {
    TCairnErrorContext context;
    context.TableName = ProperTableName();
    context.DatabaseName = ProperDatabaseName();
    context.IndexName = std::string(DeleteIndexName);
    if (IsRemote()) context.RemoteName = FRemoteSession->RemoteLocation();
    Session().Engine().RaiseError(CAIRN_INVALIDINDEXNAME, context);
  }
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_DELETEINDEX, rrNotRepeatable,
        [&](TCairnRequestBuilder& R) {
          PackSearchPosition(R);
          R.PackString(DeleteIndexName);
        },
        [&](TCairnReplyReader& R) {
          ClearRange();
          DeleteIndexByPos(static_cast<uint8_t>(found), true, true);
          RefreshAfterIndexChange(PrimaryIndexPos);
          UnpackCursorInfo(R);
        });
    return;
  }
  ClearRange();
  DeleteIndexByPos(static_cast<uint8_t>(found), true, true);
  FlushBuffers(true, false, true, true, false);
  RefreshAfterIndexChange(PrimaryIndexPos);
}

void TCairnCursor::DeleteIndexByPos(uint8_t CurIndexPos, bool AddPrimaryIfNeeded,
                                    bool AdjustIndexDefinitions) {
  BuildUnbuiltIndexes();
  TCairnTableManager& table = OpenTableManager();
  const bool fieldPrimary = CurIndexPos == PrimaryIndexPos && !table.AutoPrimaryIndex();
  if (!IsRemote() && (CurIndexPos != PrimaryIndexPos || fieldPrimary) &&
      table.GetRootPageNumber(CurIndexPos) != 0)
    TCairnBTree(table.IndexFile(), KeyLayer(CurIndexPos), this).FreeIndexPages();
  table.DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
  // The cursor's key definition follows the index file. Physical order, full text and no index
  // are untouched.
  const uint8_t current = IndexPos();
  if (current <= MaxSecondaryIndexes) {
    if (AdjustIndexDefinitions && CurIndexPos != PrimaryIndexPos && current >= CurIndexPos) {
      // The slot went away and the later definitions moved down one place: the cursor's own
      // index is gone (it goes to the primary index) or sits one place lower.
      SetCurrentIndexPos(current == CurIndexPos ? static_cast<uint8_t>(PrimaryIndexPos)
                                                : static_cast<uint8_t>(current - 1));
    } else if (current == CurIndexPos) {
      // The slot stays: the automatic primary index, or a definition whose pages are rebuilt.
      LoadKeyDefinition();
    }
  }
  // The index file now defines the automatic primary index, which needs its keys.
  if (!IsRemote() && fieldPrimary && AddPrimaryIfNeeded) RebuildPrimaryKeys();
}

void TCairnCursor::DeleteAllIndexes() {
  BuildUnbuiltIndexes();
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  TCairnTableManager& table = OpenTableManager();
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_DELETEALLINDEXES, rrNotRepeatable,
        [&](TCairnRequestBuilder& R) { PackSearchPosition(R); },
        [&](TCairnReplyReader& R) {
          ClearRange();
          for (int32_t p = table.IndexCount(); p >= 0; --p)
            DeleteIndexByPos(static_cast<uint8_t>(p), true, true);
          RefreshAfterIndexChange(PrimaryIndexPos);
          UnpackCursorInfo(R);
        });
    return;
  }
  ClearRange();
  for (int32_t p = std::min<int32_t>(table.IndexCount(), MaxSecondaryIndexes); p >= 0; --p)
    DeleteIndexByPos(static_cast<uint8_t>(p), true, true);
  FlushBuffers(true, false, true, true, false);
  RefreshAfterIndexChange(PrimaryIndexPos);
}

// ---- The primary index from the records

void TCairnCursor::RebuildPrimaryKeys() {
  BuildUnbuiltIndexes();
  TCairnTableManager& table = OpenTableManager();
  const TCairnIndexKey keys = KeyLayer(PrimaryIndexPos);
  TCairnBTree tree(table.IndexFile(), keys, this);
  if (table.GetRootPageNumber(PrimaryIndexPos) != 0) tree.FreeIndexPages();
  table.SetRecordCount(0);
  std::vector<uint8_t> key(TempKeyBufferSize);
  auto record = CreateRecord();
  const int32_t used = static_cast<int32_t>(table.PhysicalRecordsUsed());
  for (int32_t n = 1; n <= used; ++n) {
    ReadRecordIntoBuffer(n, record->Data());
    if (GetRecordStatus(record->Data()) == RecordStatusDeleted) continue;
    table.IncRecordCount();
    keys.GetKeyValues(record->Data(), key);
    tree.InsertKey(std::span<const uint8_t>(key).first(keys.KeySize()), n);
  }
}

void TCairnCursor::RebuildPrimaryIndex() {
  BuildUnbuiltIndexes();
  TCairnTableManager& table = OpenTableManager();
  WriteLockTable();
  try {
    RebuildPrimaryKeys();
    // The definitions go out with the pages, as a new index file's would.
    table.UpdateIndexDefinition(PrimaryIndexPos, *table.GetIndexDefinition(PrimaryIndexPos));
    table.FlushBuffers(false, true, true, false, false);
    SynchLastUpdateStamps();
  } catch (...) {
    try {
      WriteUnlockTable();
    } catch (...) {
    }
    throw;
  }
  WriteUnlockTable();
}

// ---- Dumps and statistics

std::string TCairnCursor::DumpIndexPage(const TCairnPage& Page) {
  static constexpr const char* Titles[] = {"\r\n\r\nRoot Page # ", "\r\n\r\nInternal Page # ",
                                           "\r\n\r\nExternal Page # ",
                                           "\r\n\r\nRoot/External Page # "};
  const std::string rule(30, '=');
  std::string text;
  if (Page.PageType() < std::size(Titles))
    text += Titles[Page.PageType()] + std::to_string(Page.Number());
  text += "\r\n" + rule + "\r\nKey Count: " + std::to_string(Page.NumberOfKeys()) +
          "\r\nTotal Page Size: " + std::to_string(Page.CompressedSize()) + "\r\n" + rule + "\r\n";
  for (int32_t n = 1; n <= Page.NumberOfKeys(); ++n) {
    const std::span<const uint8_t> key = Page.GetKey(n);
    const auto end = std::find(key.begin(), key.end(), uint8_t{0});
    text.append(key.begin(), end);
    text += "\r\n\r\nRow/Page Pointer: " + std::to_string(Page.GetRecordNumber(n)) + "\r\n\r\n";
  }
  return text;
}

std::string TCairnCursor::DumpIndex(uint8_t IndexPosToDump) {
  BuildUnbuiltIndexes();
  TCairnTableManager& table = OpenTableManager();
  if (IndexPosToDump > FullTextIndexPos) return {};
  TCairnReadScope lock([this] { ReadLockTable(); }, [this] { ReadUnlockTable(); });
  std::string text;
  try {
    TCairnBTree(table.IndexFile(), KeyLayer(IndexPosToDump), this)
        .WalkPages([&](const TCairnPage& Page, int32_t) { text += DumpIndexPage(Page); });
  } catch (...) {
    // A dump is a diagnostic: a page that cannot be read ends it, with what it found so far.
  }
  return text;
}

void TCairnCursor::GetIndexFreeSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount,
                                          int64_t& InternalSpace, int32_t& ExternalCount,
                                          int64_t& ExternalSpace) {
  BuildUnbuiltIndexes();
  InternalCount = 0;
  InternalSpace = 0;
  ExternalCount = 0;
  ExternalSpace = 0;
  TCairnTableManager& table = OpenTableManager();
  if (IndexPosToCheck > FullTextIndexPos) return;
  TCairnReadScope lock([this] { ReadLockTable(); }, [this] { ReadUnlockTable(); });
  const TCairnIndexKey keys = KeyLayer(IndexPosToCheck);
  const int64_t payload = table.IndexPageSize() - int64_t{IndexPageHeaderBytes};
  const int64_t keySize = keys.KeySize();
  const bool compressed = keys.KeyCompressionType() != icNone;
  TCairnBTree(table.IndexFile(), keys, this).WalkPages([&](const TCairnPage& Page, int32_t) {
    const int64_t count = Page.NumberOfKeys();
    if (Page.IsNodePage()) {
      ++InternalCount;
      InternalSpace += payload - count * (keySize + 8);
    } else {
      ++ExternalCount;
      const bool packed = compressed && count > payload / (keySize + 4);
      ExternalSpace += payload - (packed ? int64_t{Page.CompressedSize()} : count * (keySize + 4));
    }
  });
}

void TCairnCursor::GetIndexSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount,
                                      int64_t& InternalSpace, int32_t& ExternalCount,
                                      int64_t& ExternalSpace, int64_t& KeyCount) {
  BuildUnbuiltIndexes();
  InternalCount = 0;
  InternalSpace = 0;
  ExternalCount = 0;
  ExternalSpace = 0;
  KeyCount = 0;
  TCairnTableManager& table = OpenTableManager();
  if (IndexPosToCheck > FullTextIndexPos) return;
  TCairnReadScope lock([this] { ReadLockTable(); }, [this] { ReadUnlockTable(); });
  const TCairnIndexKey keys = KeyLayer(IndexPosToCheck);
  const int64_t keySize = keys.KeySize();
  const bool compressed = keys.KeyCompressionType() != icNone;
  TCairnBTree(table.IndexFile(), keys, this).WalkPages([&](const TCairnPage& Page, int32_t) {
    const int64_t count = Page.NumberOfKeys();
    if (Page.IsNodePage()) {
      ++InternalCount;
      InternalSpace += count * (keySize + 8);
    } else {
      ++ExternalCount;
      ExternalSpace += compressed ? int64_t{Page.CompressedSize()} : count * (keySize + 4);
      KeyCount += count;
    }
  });
}

}  // namespace cairn

// Verification and repair of a closed table in one pass over its physical records: the three file
// headers, the full-text parameters, RecordIDs, record checksums, BLOB chains, index keys and
// trees, the next RecordID, the next auto-increment value and the record count. Every finding is
// one log line and clears the result; findings never stop the pass, and an error inside one
// record's checks is logged and the pass goes on with the next record.
//
// Verification writes nothing. A repair first copies the table's three files to their backup
// names, so that the table as it was, and every record the repair takes out (a second record of
// a unique key), stays recoverable from the copies; a repair that fails on the way puts the copies
// back.

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/blob_chain.h"
#include "engine/cursor/btree.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/progress_rule.h"
#include "engine/cursor/record_values.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_file_swap.h"
#include "engine/storage/table_manager.h"
#include "engine/storage/text_indexing.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

namespace {

std::string RepairLocalDateTimeText() {
  const TFormatSettings& settings = FormatSettings();
  return FormatDateTime(settings.ShortDateFormat + " " + settings.LongTimeFormat, Now());
}

std::string RecordText(int32_t P, int32_t R) {
  return "physical record # " + std::to_string(P) + " (logical record ID of " + std::to_string(R) +
         ")";
}

int32_t BlobBlockNumber(const TCairnFieldDefinition& Field, std::span<const uint8_t> Record) {
  int32_t block;
  std::memcpy(&block, Record.data() + Field.Offset + 1, 4);
  return block;
}

void PutBlobBlockNumber(const TCairnFieldDefinition& Field, std::span<uint8_t> Record,
                        int32_t Block) {
  std::memcpy(Record.data() + Field.Offset + 1, &Block, 4);
  // A value without blocks is NULL.
  if (Block == 0) Record[Field.Offset] = 0;
}

}  // namespace

bool TCairnCursor::VerifyBlobBlocks(bool VerifyOnly, int32_t& BlockNumber, bool FixBlobSignatures,
                                    int32_t RecordID, int32_t PhysicalRecordNumber,
                                    int32_t Signature) {
  if (BlockNumber == 0) return true;
  const bool repair = !VerifyOnly;
  const std::string where = " in BLOB file for " + RecordText(PhysicalRecordNumber, RecordID) +
                            (repair ? ", error fixed" : "");
  TCairnBlobChain chain(FTableManager->BlobFile(), this);
  const int64_t blocksUsed = PhysicalBlocksUsed();
  TCairnBlockHandle first = chain.GetBlock(BlockNumber, READ_DIRECTION_NONE, 1);
  if (!first) throw Exception("The BLOB file changed during verification");
  if (first->Signature() != Signature) {
    if (FixBlobSignatures) {
      // Verification leaves the block as it is: the upgrade's repair gives it its signature.
      if (repair) first->SetSignature(Signature);
    } else {
      DoLog("Invalid BLOB offset" + where);
      if (repair) BlockNumber = 0;
      return false;
    }
  }
  if (FBlockOffsetBitmap->BitSet(BlockNumber)) {
    DoLog("Invalid BLOB offset" + where);
    if (repair) BlockNumber = 0;
    return false;
  }
  FBlockOffsetBitmap->SetBit(BlockNumber);
  if (repair) first->SetPrevNumber(0);
  const int64_t total = first->TotalLength();
  const int64_t capacity = chain.Payload();
  int64_t done = 0;
  bool valid = true;
  TCairnBlockHandle block;
  TCairnBlock* current = first.get();
  int32_t currentNumber = BlockNumber;
  if (total > 0) {
    for (;;) {
      const int32_t next = current->NextNumber();
      if (done < total && current->Length() != std::min(capacity, total - done)) {
        DoLog("Invalid block size" + where);
        valid = false;
        // The last block of a chain is never lengthened: the bytes past its length are no part
        // of the value, so the stored length is corrected below instead.
        if (repair && (next != 0 || current->Length() > std::min(capacity, total - done)))
          current->SetLength(static_cast<uint16_t>(std::min(capacity, total - done)));
      }
      if (next == 0) break;
      if (next > blocksUsed || next <= 0) {
        DoLog("Invalid intra-block pointer" + where);
        valid = false;
        if (repair) current->SetNextNumber(0);
        break;
      }
      if (FBlockOffsetBitmap->BitSet(next)) {
        DoLog("Recursive intra-block pointer" + where);
        valid = false;
        if (repair) current->SetNextNumber(0);
        break;
      }
      FBlockOffsetBitmap->SetBit(next);
      if (done < total) done += current->Length();
      const int32_t ahead =
          static_cast<int32_t>(std::max<int64_t>(1, (total - done + capacity - 1) / capacity));
      TCairnBlockHandle fetched = chain.GetBlock(next, READ_DIRECTION_FORWARD, ahead);
      if (!fetched) throw Exception("The BLOB file changed during verification");
      if (repair) fetched->SetPrevNumber(currentNumber);
      block = std::move(fetched);
      current = block.get();
      currentNumber = next;
    }
  }
  if (done < total) done += current->Length();
  if (done != total) {
    DoLog("BLOB size mismatch" + where);
    valid = false;
    if (repair) first->SetTotalLength(static_cast<int32_t>(done));
  }
  return valid;
}

// ---- The repair's copy of the table

namespace {

// The extensions of the table's three files and of their backups.
std::array<std::pair<const std::string&, const std::string&>, 3> BackupNames(
    const TCairnEngineManager& Engine) {
  return {{{Engine.DataExtension(), Engine.DataBackupExtension()},
           {Engine.IndexExtension(), Engine.IndexBackupExtension()},
           {Engine.BlobExtension(), Engine.BlobBackupExtension()}}};
}

}  // namespace

void TCairnCursor::BackUpTableForRepair(TCairnTableSwap& Swap) {
  TCairnEngineManager& engine = Session().Engine();
  const bool inMemory = FDatabaseManager.GetInMemory();
  std::vector<TCairnTableFileSwap> files;
  for (const auto& [extension, backupExtension] : BackupNames(engine)) {
    const std::string own = ExistingFileSpelling(
        engine, inMemory, FDatabaseManager.TableFileName(FTableName, extension));
    const std::string backup = FDatabaseManager.TableFileName(FTableName, backupExtension);
    if (engine.FileExists(own, inMemory, false)) {
      CopyFileByName(engine, own, inMemory, backup, inMemory);
      files.push_back({own, backup, {}});
    } else if (engine.FileExists(backup, inMemory, false)) {
      // An older backup of a file the table no longer has would be restored with the others.
      engine.DeleteFile(backup, inMemory);
    }
  }
  Swap.Begin(files);
  Swap.Arm();
}

void TCairnCursor::RestoreTableAfterRepair(TCairnTableSwap& Swap) noexcept {
  TCairnEngineManager& engine = Session().Engine();
  const bool inMemory = FDatabaseManager.GetInMemory();
  bool copied = true;
  for (const auto& [extension, backupExtension] : BackupNames(engine)) {
    try {
      const std::string backup = FDatabaseManager.TableFileName(FTableName, backupExtension);
      if (!engine.FileExists(backup, inMemory, false)) continue;
      const std::string own = ExistingFileSpelling(
          engine, inMemory, FDatabaseManager.TableFileName(FTableName, extension));
      CopyFileByName(engine, backup, inMemory, own, inMemory);
    } catch (...) {
      copied = false;
    }
  }
  if (copied) {
    Swap.Drop();
    return;
  }
  // A disk too full for the copies: the backups themselves take the table's names, which needs
  // no room; where even that fails, the next open of the table does it.
  try {
    Swap.CarryOut();
  } catch (...) {
    // The failure of the repair is the one to report.
  }
}

bool TCairnCursor::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress,
                               bool SendLog, bool ForceIndexRebuild, bool RecoverDeletedRecords) {
  BuildUnbuiltIndexes();
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!VerifyOnly) CheckNotReadOnly();
  if (IsRemote()) {
    bool result = false;
    RemoteRequest(
        REQUEST_REPAIRTABLE, rrNotRepeatable,
        [&](TCairnRequestBuilder& R) {
          R.PackInt32(FRemoteID);
          R.PackString(FTableName);
          R.PackBoolean(VerifyOnly);
          R.PackBoolean(FixBlobSignatures);
          R.PackBoolean(SendProgress);
          R.PackBoolean(SendLog);
          R.PackBoolean(ForceIndexRebuild);
        },
        [&](TCairnReplyReader& R) { result = R.UnpackBoolean(); });
    return result;
  }

  const bool repair = !VerifyOnly;
  const bool keepsBackup = repair && !FRepairWithoutBackup;
  TEventsAskedScope asked(*this, SendProgress, SendLog, false);
  TCairnErrorContext swapContext;
  swapContext.TableName = ProperTableName();
  swapContext.DatabaseName = ProperDatabaseName();
  TCairnTableSwap backups(Session().Engine(), FDatabaseManager.GetInMemory(),
                          FDatabaseManager.TableFileName(FTableName, TableSwapJournalExtension),
                          swapContext);
  if (keepsBackup) BackUpTableForRepair(backups);
  FRepairing = true;
  try {
    OpenCursor();
  } catch (...) {
    FRepairing = false;
    if (keepsBackup) backups.Drop();
    throw;
  }
  // A repair that failed: the table closed as far as it goes, and put back from the backups.
  auto failed = [&]() noexcept {
    try {
      CloseCursor();
    } catch (...) {
    }
    FRepairing = false;
    if (keepsBackup) RestoreTableAfterRepair(backups);
  };
  bool valid = true;
  try {
    TCairnTableManager& table = *FTableManager;
    const std::string name = ProperTableName();
    // The texts of the two modes.
    const std::string run = repair ? "Repair of table " : "Verification of table ";
    const std::string fixed = repair ? ", error fixed" : "";
    const std::string during = repair ? " during repair for physical record # "
                                      : " during verification for physical record # ";
    const std::string continuing =
        repair ? "continuing with repair" : "continuing with verification";
    DoLog(run + name + " " + "started at " + RepairLocalDateTimeText());

    // Headers.
    const std::string headerStep = repair ? "Repairing headers" : "Verifying headers";
    DoSteppedProgress(headerStep, 0);
    bool dataValid = true, indexValid = true, blobValid = true;
    // The header checks report through the table; their lines go to this run's log.
    table.SetOnRepairMessage(
        [](TCairnCursor* Cursor, std::string_view Line) { Cursor->DoLog(Line); });
    table.RepairHeaders(this, VerifyOnly, dataValid, indexValid, blobValid);
    table.SetOnRepairMessage({});
    valid = dataValid && indexValid && blobValid;
    try {
      FTextParamsRead = false;
      GetTextIndexParams();
    } catch (...) {
      DoLog("Invalid or corrupt text indexing parameters in index" + fixed);
      indexValid = false;
      if (repair) {
        TStringList stopWords;
        TCairnCharSet spaceChars, includeChars;
        TCairnTextIndexing::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
        SetTextIndexParams(&stopWords, spaceChars, includeChars);
      }
    }
    DoSteppedProgress(headerStep, 100);

    // Records.
    if (RecoverDeletedRecords) ForceIndexRebuild = true;
    const int32_t lastRecordID = table.GetLastRecordID();
    int32_t nextIDGuess = lastRecordID;
    int32_t maxRecordID = 0;
    int32_t maxAutoInc = 0;
    int32_t activeCount = 0;
    FRecordIDBitmap->ClearBits();
    FBlockOffsetBitmap->ClearBits();
    const std::vector<TCairnFieldDefinition> fields = PhysicalFieldList();
    const int32_t used = static_cast<int32_t>(table.PhysicalRecordsUsed());
    const int64_t blocksUsed = table.BlobFieldCount() > 0 ? PhysicalBlocksUsed() : 0;
    const int32_t indexLast = std::min<int32_t>(table.IndexCount(), MaxSecondaryIndexes);
    std::vector<TCairnIndexKey> layers;
    for (int32_t p = 0; p <= indexLast; ++p) layers.push_back(KeyLayer(static_cast<uint8_t>(p)));
    std::vector<uint8_t> key(TempKeyBufferSize);
    auto own = CreateRecord();
    const std::string recordStep = repair ? "Repairing record, index, and BLOB data"
                                          : "Verifying record, index, and BLOB data";
    TCairnProgressRule recordProgress(
        ProgressPercent(), [&](uint16_t Percent) { DoSteppedProgress(recordStep, Percent); });
    for (int32_t p = 1; p <= used; ++p) {
      int32_t r = 0;
      // A repair works on the cached record itself, which is written when it changed;
      // verification on a copy of its own.
      TCairnRecordHandle stored;
      std::span<uint8_t> buffer = own->Data();
      bool changed = false;
      try {
        if (repair) {
          stored = FetchStoredRecord(p);
          buffer = stored->Data();
        } else {
          ReadRecordIntoBuffer(p, buffer);
        }
        r = GetRecordID(buffer);
        if (r <= 0 || FRecordIDBitmap->BitSet(r)) {
          DoLog("Record ID " + std::to_string(r) + " for physical record # " + std::to_string(p) +
                " is invalid" + fixed);
          if (repair) {
            // A damaged last RecordID could hand out one already seen.
            int32_t tries = 0;
            do {
              r = table.GetNextRecordID();
            } while (FRecordIDBitmap->BitSet(r) && ++tries < used + 1);
            changed = true;
          } else {
            nextIDGuess = nextIDGuess == INT32_MAX ? 1 : nextIDGuess + 1;
            r = nextIDGuess;
          }
          PutRecordID(buffer, r);
          valid = false;
        }
        FRecordIDBitmap->SetBit(r);
        maxRecordID = std::max(maxRecordID, r);

        if (GetRecordStatus(buffer) == RecordStatusDeleted && RecoverDeletedRecords) {
          PutRecordStatus(buffer, RecordStatusInUse);
          changed = repair;
        }
        if (GetRecordStatus(buffer) == RecordStatusDeleted) {
          // Back onto the free chain the header repair emptied. Its BLOB values are not
          // checked: their chains went back to the free blocks when the record was deleted.
          if (repair) table.FreeRecord(stored.get());
        } else {
          const TMD5Digest hash = CalcRecordHash(buffer);
          const bool hashWrong = hash != StoredRecordHash(buffer);
          if (hashWrong) {
            DoLog("Checksum for " + RecordText(p, r) + " is invalid and " +
                  "the data is most likely corrupted" + fixed);
            valid = false;
          }
          ++activeCount;

          if (!ForceIndexRebuild && indexValid) {
            try {
              for (const TCairnIndexKey& keys : layers) {
                keys.GetKeyValues(buffer, key);
                TCairnBTree tree(table.IndexFile(), keys, this);
                if (!tree.VerifyKeyForRecord(std::span<const uint8_t>(key).first(keys.KeySize()),
                                             p)) {
                  indexValid = false;
                  break;
                }
              }
            } catch (const std::exception&) {
              indexValid = false;
            }
          }

          for (const TCairnFieldDefinition& field : fields) {
            if (field.DataType == dtInteger && field.SubType == subAutoInc) {
              std::array<uint8_t, 4> value{};
              if (!GetFieldValue(field, buffer, value)) {
                int32_t number;
                std::memcpy(&number, value.data(), 4);
                maxAutoInc = std::max(maxAutoInc, number);
              }
            } else if (field.DataType == dtBlob) {
              const bool isNull = GetFieldValue(field, buffer);
              int32_t block = BlobBlockNumber(field, buffer);
              const int32_t before = block;
              const bool outside = block != 0 && (block > blocksUsed || block < 0);
              if (outside || (block == 0 && !isNull)) {
                // The repair line lacks the blank before the parenthesis, as it always has.
                DoLog("Invalid BLOB offset into BLOB file for " +
                      (repair
                           ? "physical record # " + std::to_string(p) + "(logical record ID of " +
                                 std::to_string(r) + "), " + "error fixed"
                           : RecordText(p, r)));
                valid = false;
                block = 0;
              } else if (block != 0 &&
                         !VerifyBlobBlocks(VerifyOnly, block, FixBlobSignatures, r, p,
                                           GetBlobSignature(field.FieldNum, buffer, true))) {
                valid = false;
              }
              if (repair && (block != before || (block == 0 && !isNull))) {
                PutBlobBlockNumber(field, buffer, block);
                changed = true;
              }
            }
          }

          if (!ForceIndexRebuild && indexValid) {
            try {
              if (!VerifyTextIndexKeys(buffer)) indexValid = false;
            } catch (const std::exception&) {
              indexValid = false;
            }
          }
          if (repair && (hashWrong || changed)) {
            const TMD5Digest now = CalcRecordHash(buffer);
            if (now != StoredRecordHash(buffer)) {
              std::array<uint8_t, RecordHashSize> bytes{};
              std::copy(now.begin(), now.end(), bytes.begin());
              PutRecordHash(buffer, bytes);
              changed = true;
            }
          }
        }
        if (changed) stored->SetIsDirty(true);
      } catch (const std::exception& E) {
        DoLog("Unexpected error '" + std::string(E.what()) + "'" + during + std::to_string(p) +
              " (logical record ID of " + std::to_string(r) + "), " + continuing);
        valid = false;
      }
      recordProgress.Advance(p, used);
    }
    recordProgress.Finish();

    // Index trees.
    if (indexValid && !ForceIndexRebuild) {
      TCairnProgressRule treeProgress(ProgressPercent(), [&](uint16_t Percent) {
        DoSteppedProgress(repair ? "Repairing index data" : "Verifying index data", Percent);
      });
      for (int32_t i = 0; i <= indexLast && indexValid && activeCount > 0; ++i) {
        try {
          TCairnBTree tree(table.IndexFile(), layers[static_cast<size_t>(i)], this);
          if (!tree.VerifyIndex(activeCount, used)) indexValid = false;
        } catch (const std::exception&) {
          indexValid = false;
        }
        if (indexLast > 0) treeProgress.Advance(i, indexLast);
      }
    }
    if (ForceIndexRebuild || !indexValid) {
      if (!repair) {
        DoLog("Indexes do not match record data and are invalid");
      } else {
        if (!ForceIndexRebuild)
          DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
        activeCount -= RebuildAllIndexKeys(ForceIndexRebuild, layers, valid);
        if (activeCount < 0) activeCount = 0;
      }
      if (!ForceIndexRebuild) {
        valid = false;
        if (repair) DoLog("Invalid indexes fixed");
      }
    }

    // Header values the records bear on.
    if (repair) {
      if (table.GetLastRecordID() < maxRecordID || lastRecordID == INT32_MAX) {
        DoLog("Invalid next available record ID of " + std::to_string(table.GetLastRecordID()) +
              fixed);
        table.SetLastRecordID(maxRecordID);
        valid = false;
      }
    } else if (nextIDGuess < maxRecordID || nextIDGuess == INT32_MAX) {
      DoLog("Invalid next available record ID of " + std::to_string(nextIDGuess));
      valid = false;
    }
    const int32_t lastAutoInc = table.GetLastAutoIncID();
    if (lastAutoInc < maxAutoInc || lastAutoInc == INT32_MAX) {
      DoLog("Invalid next available auto-increment value of " + std::to_string(lastAutoInc) +
            fixed);
      if (repair) table.SetLastAutoIncID(maxAutoInc);
      valid = false;
    }
    const int32_t total = static_cast<int32_t>(table.RecordCount());
    if (total != activeCount) {
      if (RecoverDeletedRecords)
        DoLog("Record count adjusted to reflect undeleted records");
      else
        DoLog("Invalid total record count of " + std::to_string(total) + fixed);
      if (repair) table.SetRecordCount(activeCount);
      valid = false;
    }
    if (repair) {
      if (FTextParamsDirty) SaveTextIndexParams();
      FlushBuffers(true, false, true, true, table.BlobFieldCount() > 0);
    }
    DoLog(run + name + " " + "completed at " + RepairLocalDateTimeText());
  } catch (...) {
    failed();
    throw;
  }
  try {
    // The close writes what the repair cached: a failure there is the repair's.
    CloseCursor();
  } catch (...) {
    failed();
    throw;
  }
  FRepairing = false;
  if (keepsBackup) backups.Drop();
  return valid;
}

int32_t TCairnCursor::RebuildAllIndexKeys(bool Forced, std::span<const TCairnIndexKey> Layers,
                                          bool& Valid) {
  BuildUnbuiltIndexes();
  TCairnTableManager& table = *FTableManager;
  // The parameters live in the index file and go out again once it is emptied.
  GetTextIndexParams();
  FTextParamsDirty = true;
  EmptyIndex();
  SaveTextIndexParams();
  FTextKeyLoaded = false;
  const std::string step = Forced ? "Rebuilding indexes" : "Repairing indexes";
  TCairnProgressRule progress(ProgressPercent(),
                              [&](uint16_t Percent) { DoSteppedProgress(step, Percent); });
  std::vector<uint8_t> key(TempKeyBufferSize);
  const int32_t used = static_cast<int32_t>(table.PhysicalRecordsUsed());
  int32_t removed = 0;
  for (int32_t p = 1; p <= used; ++p) {
    int32_t r = 0;
    try {
      TCairnRecordHandle stored = FetchStoredRecord(p);
      r = GetRecordID(stored->Data());
      if (GetRecordStatus(stored->Data()) != RecordStatusDeleted) {
        try {
          // Every unique key is looked up before any key goes in, so that a record left out
          // has no key anywhere.
          for (const TCairnIndexKey& keys : Layers) {
            if (!keys.KeyUnique()) continue;
            keys.GetKeyValues(stored->Data(), key);
            TCairnBTree tree(table.IndexFile(), keys, this);
            if (tree.KeyExists(std::span<const uint8_t>(key).first(keys.KeySize())))
              tree.RaiseDuplicateKey();
          }
          for (const TCairnIndexKey& keys : Layers) {
            keys.GetKeyValues(stored->Data(), key);
            TCairnBTree(table.IndexFile(), keys, this)
                .InsertKey(std::span<const uint8_t>(key).first(keys.KeySize()), p);
          }
          BuildTextIndexKeys(stored->Data());
        } catch (const ECairnEngineError& E) {
          if (E.ErrorCode() != CAIRN_KEYVIOL) throw;
          DoLog("Error rebuilding index keys for " + RecordText(p, r) + ", " +
                "error fixed but physical record deleted");
          // The record stays in the repair's backup of the data and BLOB files.
          EraseStoredRecord(*stored, {}, false);
          ++removed;
          Valid = false;
        }
      }
    } catch (const std::exception& E) {
      DoLog("Unexpected error '" + std::string(E.what()) + "'" +
            " during rebuild of index keys for physical record # " + std::to_string(p) +
            " (logical record ID of " + std::to_string(r) + "), " + "continuing with repair");
      Valid = false;
    }
    progress.Advance(p, used);
  }
  progress.Finish();
  return removed;
}

}  // namespace cairn

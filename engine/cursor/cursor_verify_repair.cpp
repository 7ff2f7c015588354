// Verification of a closed table in one pass over its physical records: the three file headers,
// the full-text parameters, RecordIDs, record checksums, BLOB offsets, index keys and trees, the
// next RecordID, the next auto-increment value and the record count. Every finding is one log
// line and clears the result; findings never stop the pass, and an error inside one record's
// checks is logged and the pass goes on with the next record.

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/blob_chain.h"
#include "engine/cursor/btree.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/progress_rule.h"
#include "engine/cursor/record_values.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/table_manager.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

namespace {

std::string LocalDateTimeText() {
  const TFormatSettings& settings = FormatSettings();
  return FormatDateTime(settings.ShortDateFormat + " " + settings.LongTimeFormat, Now());
}

std::string RecordText(int32_t P, int32_t R) {
  return "physical record # " + std::to_string(P) + " (logical record ID of " + std::to_string(R) +
         ")";
}

}  // namespace

bool TCairnCursor::VerifyBlobBlocks(bool VerifyOnly, int32_t& BlockNumber, bool FixBlobSignatures,
                                    int32_t RecordID, int32_t PhysicalRecordNumber,
                                    int32_t Signature) {
  (void)VerifyOnly;
  if (BlockNumber == 0) return true;
  const std::string where = RecordText(PhysicalRecordNumber, RecordID);
  TCairnBlobChain chain(FTableManager->BlobFile(), this);
  const int64_t blocksUsed = PhysicalBlocksUsed();
  TCairnBlockHandle block = chain.GetBlock(BlockNumber, READ_DIRECTION_NONE, 1);
  if (!block) throw Exception("The BLOB file changed during verification");
  if (block->Signature() != Signature) {
    if (FixBlobSignatures) {
      block->SetSignature(Signature);
    } else {
      DoLog("Invalid BLOB offset in BLOB file for " + where);
      return false;
    }
  }
  if (FBlockOffsetBitmap->BitSet(BlockNumber)) {
    DoLog("Invalid BLOB offset in BLOB file for " + where);
    return false;
  }
  FBlockOffsetBitmap->SetBit(BlockNumber);
  const int64_t total = block->TotalLength();
  const int64_t capacity = chain.Payload();
  int64_t done = 0;
  bool valid = true;
  if (total > 0) {
    for (;;) {
      if (done < total && block->Length() != std::min(capacity, total - done)) {
        DoLog("Invalid block size in BLOB file for " + where);
        valid = false;
      }
      const int32_t next = block->NextNumber();
      if (next == 0) break;
      if (next > blocksUsed || next <= 0) {
        DoLog("Invalid intra-block pointer in BLOB file for " + where);
        valid = false;
        break;
      }
      if (FBlockOffsetBitmap->BitSet(next)) {
        DoLog("Recursive intra-block pointer in BLOB file for " + where);
        valid = false;
        break;
      }
      FBlockOffsetBitmap->SetBit(next);
      if (done < total) done += block->Length();
      const int32_t ahead =
          static_cast<int32_t>(std::max<int64_t>(1, (total - done + capacity - 1) / capacity));
      block = chain.GetBlock(next, READ_DIRECTION_FORWARD, ahead);
      if (!block) throw Exception("The BLOB file changed during verification");
    }
  }
  if (done < total) done += block->Length();
  if (done != total) {
    DoLog("BLOB size mismatch in BLOB file for " + where);
    valid = false;
  }
  return valid;
}

bool TCairnCursor::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress,
                               bool SendLog, bool ForceIndexRebuild, bool RecoverDeletedRecords) {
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
  // Repair is built on this pass; until it is, a repair is refused rather than run as a
  // verification that would report nothing fixed.
  if (!VerifyOnly)
    throw EDatabaseError("Repair of table " + ProperTableName() + " is not available");

  TEventsAskedScope asked(*this, SendProgress, SendLog, false);
  FRepairing = true;
  try {
    OpenCursor();
  } catch (...) {
    FRepairing = false;
    throw;
  }
  bool valid = true;
  try {
    TCairnTableManager& table = *FTableManager;
    const std::string name = ProperTableName();
    DoLog("Verification of table " + name + " " + "started at " + LocalDateTimeText());

    // Headers.
    DoSteppedProgress("Verifying headers", 0);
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
      DoLog("Invalid or corrupt text indexing parameters in index");
      indexValid = false;
    }
    DoSteppedProgress("Verifying headers", 100);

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
    auto record = CreateRecord();
    const std::span<uint8_t> buffer = record->Data();
    const std::string recordStep = "Verifying record, index, and BLOB data";
    TCairnProgressRule recordProgress(
        ProgressPercent(), [&](uint16_t Percent) { DoSteppedProgress(recordStep, Percent); });
    for (int32_t p = 1; p <= used; ++p) {
      int32_t r = 0;
      try {
        ReadRecordIntoBuffer(p, buffer);
        r = GetRecordID(buffer);
        if (r <= 0 || FRecordIDBitmap->BitSet(r)) {
          DoLog("Record ID " + std::to_string(r) + " for physical record # " + std::to_string(p) +
                " is invalid");
          nextIDGuess = nextIDGuess == INT32_MAX ? 1 : nextIDGuess + 1;
          r = nextIDGuess;
          PutRecordID(buffer, r);
          valid = false;
        }
        FRecordIDBitmap->SetBit(r);
        maxRecordID = std::max(maxRecordID, r);

        if (GetRecordStatus(buffer) == RecordStatusDeleted) {
          // A deleted record's BLOB values are not checked by verification: their chains went
          // back to the free-block chain when the record was deleted.
        } else {
          const TMD5Digest hash = CalcRecordHash(buffer);
          if (hash != StoredRecordHash(buffer)) {
            DoLog("Checksum for " + RecordText(p, r) + " is invalid and " +
                  "the data is most likely corrupted");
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
              std::array<uint8_t, 4> slot{};
              const bool isNull = GetFieldValue(field, buffer, slot);
              int32_t block;
              std::memcpy(&block, buffer.data() + field.Offset + 1, 4);
              const bool outside = block != 0 && (block > blocksUsed || block < 0);
              if (outside || (block == 0 && !isNull)) {
                DoLog("Invalid BLOB offset into BLOB file for " + RecordText(p, r));
                valid = false;
              } else if (block != 0 &&
                         !VerifyBlobBlocks(VerifyOnly, block, FixBlobSignatures, r, p,
                                           GetBlobSignature(field.FieldNum, buffer, true))) {
                valid = false;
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
        }
      } catch (const std::exception& E) {
        DoLog("Unexpected error '" + std::string(E.what()) + "'" +
              " during verification for physical record # " + std::to_string(p) +
              " (logical record ID of " + std::to_string(r) + "), " +
              "continuing with verification");
        valid = false;
      }
      recordProgress.Advance(p, used);
    }
    recordProgress.Finish();

    // Index trees.
    if (indexValid && !ForceIndexRebuild) {
      TCairnProgressRule treeProgress(ProgressPercent(), [&](uint16_t Percent) {
        DoSteppedProgress("Verifying index data", Percent);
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
      DoLog("Indexes do not match record data and are invalid");
      if (!ForceIndexRebuild) valid = false;
    }

    // Header values the records bear on.
    if (nextIDGuess < maxRecordID || nextIDGuess == INT32_MAX) {
      DoLog("Invalid next available record ID of " + std::to_string(nextIDGuess));
      valid = false;
    }
    const int32_t lastAutoInc = table.GetLastAutoIncID();
    if (lastAutoInc < maxAutoInc || lastAutoInc == INT32_MAX) {
      DoLog("Invalid next available auto-increment value of " + std::to_string(lastAutoInc));
      valid = false;
    }
    const int32_t total = static_cast<int32_t>(table.RecordCount());
    if (total != activeCount) {
      if (RecoverDeletedRecords)
        DoLog("Record count adjusted to reflect undeleted records");
      else
        DoLog("Invalid total record count of " + std::to_string(total));
      valid = false;
    }
    DoLog("Verification of table " + name + " " + "completed at " + LocalDateTimeText());
  } catch (...) {
    try {
      CloseCursor();
    } catch (...) {
    }
    FRepairing = false;
    throw;
  }
  CloseCursor();
  FRepairing = false;
  return valid;
}

}  // namespace cairn

// Upgrade of a table written by an older engine (version bytes 0 to 5) to the current format.
//
// The three files are converted one after another into new files of a temporary table in the
// work database: the data file (header, field definitions, records), the index file (header and
// definitions; the keys are built again by the repair that follows) and the BLOB file (header and
// blocks). Only once all of them are written do they replace the old files, in the one swap of
// table_file_swap.h, which keeps the old files under the upgrade extensions and puts everything
// back when it fails: a table is never left half upgraded. A repair run then rebuilds the indexes
// and the record count and gives every BLOB chain its record's signature.
//
// Every count, size and offset read from the old files is checked before it is used: an old file
// whose values do not hold together raises 12036, as a table of a newer version does.

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/progress_rule.h"
#include "engine/cursor/record_values.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_page.h"
#include "engine/storage/locales.h"
#include "engine/storage/old_table_formats.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/storage/table_password.h"
#include "engine/support/byte_order.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/format_settings.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

const std::string CurrentVersionText = "4.00";
const std::string LatestVersionText = "latest table version 4.00";
// Old BCD values became the current DECIMAL record with version 5.
constexpr uint8_t FirstBcdRecordVersion = 5;
// BLOB values carry a signature from version 4 on.
constexpr uint8_t FirstBlobSignatureVersion = 4;
constexpr std::size_t OldBlobSlotSize = 5;
constexpr std::size_t BlobSlotSize = 9;
constexpr std::size_t OldBcdSlotSize = 9;
constexpr int32_t OldPageSize = OldIndexPageSize;

std::string LocalDateTimeText() {
  const TFormatSettings& settings = FormatSettings();
  return FormatDateTime(settings.ShortDateFormat + " " + settings.LongTimeFormat, Now());
}

bool SameTextNoCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::toupper(static_cast<unsigned char>(X)) ==
                  std::toupper(static_cast<unsigned char>(Y));
         });
}

// One field on its way from the old record to the new one.
struct TUpgradeField {
  TCairnOldFieldDefinition Old;
  TCairnFieldDefinition New;
  // Bytes of the old record the field takes from its offset on.
  std::size_t OldSize = 0;
  // The field's place among the record's BLOB fields, from 1.
  int32_t BlobNumber = 0;
};

bool IsAutoInc(const TCairnOldFieldDefinition& Field) {
  return Field.DataType == dtInteger && Field.SubType == subAutoInc;
}

// A file of the table or of the upgrade's new table, read or written whole by position.
class TUpgradeFile {
 public:
  TUpgradeFile(TCairnEngineManager& Engine, std::string Name, bool InMemory)
      : FFile(nullptr, &Engine) {
    FFile.SetFileName(Name);
    FFile.SetInMemory(InMemory);
  }
  ~TUpgradeFile() {
    try {
      if (FFile.IsOpen()) FFile.CloseFile();
    } catch (...) {
      // A failed close of a file the upgrade read or left behind changes nothing.
    }
  }
  void OpenExclusive() {
    FFile.SetExclusive(true);
    FFile.OpenFile();
  }
  void Create() { FFile.CreateFile(); }
  void Close() { FFile.CloseFile(); }
  int64_t Size() { return FFile.GetSize(); }
  // Exactly Buffer's size from Position: an old file shorter than its header says is refused.
  bool ReadAt(int64_t Position, std::span<uint8_t> Buffer) {
    TCairnFileSectionGuard guard(FFile);
    FFile.Seek(SEEK_FROM_START, Position);
    return FFile.Read(Buffer, true) == static_cast<int64_t>(Buffer.size());
  }
  void WriteAt(int64_t Position, std::span<const uint8_t> Buffer) {
    TCairnFileSectionGuard guard(FFile);
    FFile.Seek(SEEK_FROM_START, Position);
    FFile.Write(Buffer);
  }
  // Written out and closed: a new file is complete before the swap takes it.
  void Finish() {
    FFile.Flush();
    FFile.CloseFile();
  }

 private:
  TCairnEngineFile FFile;
};

}  // namespace

std::string TCairnCursor::ConvertOldDefaultValue(std::string_view Text, uint8_t DataType) {
  const std::string text(Text);
  if (text.empty()) return text;
  TDateTime value = 0;
  switch (DataType) {
    case dtDate:
      if (SameTextNoCase(text, "DATE")) return "CURRENT_DATE";
      if (TryStrToDate(text, value)) return DateToEngineText(value);
      return text;
    case dtTime:
      if (SameTextNoCase(text, "TIME")) return "CURRENT_TIME";
      if (TryStrToTime(text, value)) return TimeToEngineText(true, value);
      return text;
    case dtTimestamp:
      if (SameTextNoCase(text, "NOW")) return "CURRENT_TIMESTAMP";
      if (SameTextNoCase(text, "DATE")) return "CURRENT_DATE";
      if (SameTextNoCase(text, "TIME")) return "CURRENT_TIME";
      if (TryStrToDateTime(text, value)) return DateTimeToEngineText(true, value);
      if (TryStrToDate(text, value)) return DateToEngineText(value);
      if (TryStrToTime(text, value)) return TimeToEngineText(true, value);
      return text;
    case dtFloat: {
      double number = 0;
      if (TryStrToFloat(text, number)) return FloatToEngineText(number);
      return text;
    }
    case dtDecimal: {
      TCurrency number;
      if (TryStrToCurr(text, number)) return CurrencyToEngineText(number);
      return text;
    }
    default:
      return text;
  }
}

void TCairnCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  BuildUnbuiltIndexes();
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) {
    RemoteRequest(REQUEST_UPGRADETABLE, rrNotRepeatable,
                  [&](TCairnRequestBuilder& R) {
                    R.PackInt32(FRemoteID);
                    R.PackString(FTableName);
                    R.PackBoolean(SendProgress);
                    R.PackBoolean(SendLog);
                  },
                  {});
    return;
  }
  TEventsAskedScope asked(*this, SendProgress, SendLog, false);
  TCairnEngineManager& engine = Session().Engine();
  const bool inMemory = FDatabaseManager.GetInMemory();
  const std::string name = ProperTableName();
  auto bad = [this]() { RaiseCursorError(CAIRN_BADSIGNATURE); };

  TUpgradeFile oldData(engine, FDatabaseManager.TableFileName(FTableName, engine.DataExtension()),
                       inMemory);
  oldData.OpenExclusive();
  std::array<uint8_t, OldDataHeaderSize> headerBytes{};
  const int64_t dataSize = oldData.Size();
  if (!oldData.ReadAt(0, headerBytes)) bad();
  TCairnOldDataHeader old;
  old.ReadFrom(headerBytes);
  const uint8_t version = old.VersionNum;
  if (version == DataFileVersionNum) {
    DoLog(name + " is already at the highest " + "table version of " + CurrentVersionText +
          ", upgrade aborted");
    return;
  }
  if (version > DataFileVersionNum) {
    DoLog(name + " is already at a higher " + "table version then the current engine version" +
          ", upgrade aborted");
    // Nothing was upgraded: the caller must not take the table for a current one.
    bad();
  }
  DoLog("Upgrade of table " + name + " to version " + CurrentVersionText + " started at " +
        LocalDateTimeText());
  if (old.Encrypted) {
    // The old scrambling has no key of its own: the session must know the table's password,
    // whose cipher then enciphers the new files.
    TCairnSessionManager& session = Session();
    for (int32_t tries = 0; !session.CheckForPassword(old.Password); ++tries)
      if (tries >= TCairnTablePassword::MaxPasswordRequests || !session.AskForPassword())
        RaiseCursorError(CAIRN_NOTSUFFTABLERIGHTS);
  }
  // The new files are enciphered with the session's password object for the old password.
  TCairnTablePassword cipher(engine.CodecHooks(), Session(), name);
  auto encipher = [&](std::span<uint8_t> Unit) {
    if (old.Encrypted) cipher.Encrypt(Unit);
  };

  // ---- Field definitions
  const std::size_t definitionSize = OldFieldDefinitionSize(version);
  const int64_t recordsAt = static_cast<int64_t>(OldDataHeaderSize) +
                            int64_t{old.FieldCount} * static_cast<int64_t>(definitionSize);
  const int64_t oldRecordCount = int64_t{old.NextEndingRecord} - 1;
  if (old.FieldCount == 0 || old.FieldCount > MaxTableFieldCount ||
      old.RecordLength <= OldRecordHeaderSize || oldRecordCount < 0 ||
      recordsAt + oldRecordCount * old.RecordLength > dataSize)
    bad();
  std::vector<uint8_t> definitionBytes(static_cast<std::size_t>(recordsAt) - OldDataHeaderSize);
  if (!oldData.ReadAt(OldDataHeaderSize, definitionBytes)) bad();
  if (old.Encrypted) OldScramble(definitionBytes, OldContentScramble);

  std::vector<TUpgradeField> fields(old.FieldCount);
  int32_t blobCount = 0;
  uint32_t offset = RecordHeaderSize;
  TCairnProgressRule fieldProgress(ProgressPercent(), [&](uint16_t Percent) {
    DoSteppedProgress("Upgrading field definitions for " + name, Percent);
  });
  // Old default, minimum and maximum texts are in the local forms of the table's locale.
  RunWithLocaleSettings(engine, old.LocaleID(), [&] {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      TUpgradeField& field = fields[i];
      field.Old.ReadFrom(
          std::span<const uint8_t>(definitionBytes).subspan(i * definitionSize, definitionSize),
          version);
      TCairnFieldDefinition& def = field.New;
      def.FieldNum = field.Old.FieldNum;
      def.FieldName = field.Old.FieldName;
      def.Description = field.Old.Description;
      def.DataType = field.Old.DataType;
      def.SubType = field.Old.SubType;
      def.Length = field.Old.Length;
      def.Decimals = field.Old.Decimals;
      def.Required = field.Old.Required;
      def.Minimum = field.Old.Minimum;
      def.Maximum = field.Old.Maximum;
      def.Default = field.Old.Default;
      def.CharCase = field.Old.CharCase;
      def.Compression = 0;
      if (def.DataType == dtBlob && def.SubType != subNone && def.SubType != subMemo &&
          def.SubType != subGraphic)
        def.SubType = subNone;
      if (version < FirstBcdRecordVersion) {
        def.Default = ConvertOldDefaultValue(def.Default, def.DataType);
        def.Minimum = ConvertOldDefaultValue(def.Minimum, def.DataType);
        def.Maximum = ConvertOldDefaultValue(def.Maximum, def.DataType);
      }
      if (SameTextNoCase(def.FieldName, "RecordID") ||
          SameTextNoCase(def.FieldName, "RecordHash")) {
        const std::string renamed = ("_" + def.FieldName).substr(0, MaxFieldNameLength);
        DoLog("Field name '" + def.FieldName + "'" +
              " is a reserved field name and has been changed to " + "'" + renamed + "'");
        def.FieldName = renamed;
      }
      CalculateFieldDataSize(def);
      CalculateFieldDataDecimals(def);
      if (def.DataSize == 0) bad();
      def.Offset = static_cast<uint16_t>(offset);
      offset += def.DataSize + 1u;
      if (offset > UINT16_MAX) bad();
      if (def.DataType == dtBlob) {
        field.BlobNumber = ++blobCount;
        field.OldSize = version < FirstBlobSignatureVersion ? OldBlobSlotSize : BlobSlotSize;
      } else if (IsAutoInc(field.Old)) {
        field.OldSize = def.DataSize;
      } else if (def.DataType == dtDecimal && version < FirstBcdRecordVersion) {
        field.OldSize = OldBcdSlotSize;
      } else {
        field.OldSize = def.DataSize + 1u;
      }
      // Every value must lie within the old record, after its header.
      if (field.Old.Offset < OldRecordHeaderSize ||
          field.Old.Offset + field.OldSize > old.RecordLength)
        bad();
      fieldProgress.Advance(static_cast<int64_t>(i) + 1, static_cast<int64_t>(fields.size()));
    }
  });
  fieldProgress.Finish();
  const uint32_t recordLength = static_cast<uint32_t>(RoundUpToMultiple(offset, 8));
  if (recordLength > UINT16_MAX) bad();
  if (blobCount > 0 && (old.BlobBlockSize <= static_cast<int32_t>(BlockHeaderSize) ||
                        old.BlobBlockSize > UINT16_MAX))
    bad();

  TCairnDataHeader header;
  header.UpdateStamp = old.UpdateStamp;
  header.VersionNum = DataFileVersionNum;
  header.FileSignature = engine.SignatureDigest();
  header.NextFreeRecord = old.NextFreeRecord;
  header.NextEndingRecord = old.NextEndingRecord;
  header.LastRecordID = old.LastRecordID;
  header.LastAutoIncID = old.LastRecordID;
  header.RecordCount = 0;
  header.RecordLength = static_cast<uint16_t>(recordLength);
  header.FieldCount = old.FieldCount;
  header.BlobFieldCount = static_cast<uint16_t>(blobCount);
  header.BlobBlockSize = static_cast<int32_t>(RoundUpToMultiple(old.BlobBlockSize, 8));
  header.LastBlobSignature =
      version < FirstBlobSignatureVersion
          ? static_cast<int32_t>(std::min<int64_t>(int64_t{blobCount} * oldRecordCount, INT32_MAX))
          : old.LastBlobSignature;
  header.IndexPageSize = OldPageSize;
  header.LastUpdated = old.LastUpdated;
  header.Description = old.Description;
  header.Encrypted = old.Encrypted;
  if (old.Encrypted) header.Digest = cipher.GetDigestForPassword(old.Password);
  header.LocaleID = old.LocaleID();
  header.UserMajorVersion = old.UserMajorVersion;
  header.UserMinorVersion = old.UserMinorVersion;

  // ---- The new files, in the work database
  TCairnDatabaseManager* work = OpenWorkDatabase();
  std::string workName;
  std::vector<std::string> written;
  auto removeWritten = [&]() noexcept {
    for (const std::string& file : written) {
      try {
        if (engine.FileExists(file, work->GetInMemory(), false))
          engine.DeleteFile(file, work->GetInMemory());
      } catch (...) {
        // What the upgrade leaves of its work goes with the work area.
      }
    }
  };
  try {
    workName = work->GetTempTableName();
    if (workName.empty()) RaiseCursorError(CAIRN_OSEACCES);
    const bool workInMemory = work->GetInMemory();

    // The data file.
    written.push_back(work->TableFileName(workName, engine.DataExtension()));
    {
      TUpgradeFile newData(engine, written.back(), workInMemory);
      newData.Create();
      std::array<uint8_t, DataHeaderSize> bytes{};
      header.WriteTo(bytes);
      newData.WriteAt(0, bytes);
      std::vector<TCairnFieldDefinition> newFields;
      // The definitions are one unit of the cipher.
      std::vector<uint8_t> definitionArea(fields.size() * FieldDefinitionSize);
      for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i].New.WriteTo(std::span<uint8_t, FieldDefinitionSize>(
            definitionArea.data() + i * FieldDefinitionSize, FieldDefinitionSize));
        newFields.push_back(fields[i].New);
      }
      encipher(definitionArea);
      newData.WriteAt(DataHeaderSize, definitionArea);
      DoLog("Field definitions of " + name + " upgraded to " + LatestVersionText);

      const int64_t newRecordsAt =
          static_cast<int64_t>(DataHeaderSize + fields.size() * FieldDefinitionSize);
      std::vector<uint8_t> oldRecord(old.RecordLength);
      std::vector<uint8_t> record(recordLength);
      TCairnProgressRule recordProgress(ProgressPercent(), [&](uint16_t Percent) {
        DoSteppedProgress("Upgrading records for " + name, Percent);
      });
      for (int64_t p = 1; p <= oldRecordCount; ++p) {
        if (!oldData.ReadAt(recordsAt + (p - 1) * old.RecordLength, oldRecord)) bad();
        if (old.Encrypted) OldScramble(oldRecord, OldContentScramble);
        std::fill(record.begin(), record.end(), uint8_t{0});
        std::copy_n(oldRecord.begin(), OldRecordHeaderSize, record.begin());
        for (const TUpgradeField& field : fields) {
          const uint8_t* from = oldRecord.data() + field.Old.Offset;
          uint8_t* to = record.data() + field.New.Offset;
          const std::span<uint8_t> slot(to, field.New.DataSize + 1u);
          if (IsAutoInc(field.Old)) {
            slot[0] = 1;
            std::copy_n(from, field.New.DataSize, to + 1);
          } else if (field.New.DataType == dtBlob && version < FirstBlockNumberVersion) {
            std::copy_n(from, field.OldSize, to);
            int32_t number = 0;
            // A reference that is no block becomes none: the repair then reports the value.
            if (!OldBlobOffsetToBlockNumber(GetI32LE(slot, 1), old.BlobBlockSize, number))
              number = 0;
            PutI32LE(slot, 1, number);
            if (version < FirstBlobSignatureVersion)
              PutI32LE(slot, 1 + BlobSlotSignatureOffset,
                       static_cast<int32_t>((p - 1) * blobCount + field.BlobNumber));
          } else if (field.New.DataType == dtDecimal && version < FirstBcdRecordVersion) {
            slot[0] = from[0];
            if (from[0] != 0) {
              TCurrency value;
              if (!OldBcdToCurrency(
                      static_cast<int64_t>(GetU64LE(std::span<const uint8_t>(from + 1, 8), 0)),
                      value) ||
                  field.Old.BcdDecimals > BcdMaxDigits / 2)
                bad();
              TCairnBcd bcd;
              CurrencyToBcdValue(field.Old.BcdDecimals, bcd, value);
              bcd.WriteTo(std::span<uint8_t, BcdRecordSize>(to + 1, BcdRecordSize));
            }
          } else {
            std::copy_n(from, field.New.DataSize + 1u, to);
          }
        }
        const TMD5Digest hash =
            CalcRecordHashOf(newFields, record, header.RecordLength, blobCount == 0);
        std::array<uint8_t, RecordHashSize> hashBytes{};
        std::copy(hash.begin(), hash.end(), hashBytes.begin());
        PutRecordHash(record, hashBytes);
        encipher(record);
        newData.WriteAt(newRecordsAt + (p - 1) * recordLength, record);
        recordProgress.Advance(p, oldRecordCount);
      }
      recordProgress.Finish();
      newData.Finish();
      DoLog(std::to_string(oldRecordCount) + " records of " + name + " upgraded to " +
            LatestVersionText);
    }
    oldData.Close();

    // The index file, when the table has one.
    const std::string oldIndexName =
        FDatabaseManager.TableFileName(FTableName, engine.IndexExtension());
    if (engine.FileExists(oldIndexName, inMemory, false)) {
      TUpgradeFile oldIndex(engine, oldIndexName, inMemory);
      oldIndex.OpenExclusive();
      const int64_t indexSize = oldIndex.Size();
      std::vector<uint8_t> oldHeaderBytes(OldIndexHeaderSize(version));
      if (!oldIndex.ReadAt(0, oldHeaderBytes)) bad();
      if (old.Encrypted) OldScramble(oldHeaderBytes, OldContentScramble);
      TCairnOldIndexHeader oldHeader;
      oldHeader.ReadFrom(oldHeaderBytes, version);
      if (oldHeader.IndexCount > OldMaxSecondaryIndexes ||
          oldHeader.TextKeyFieldCount > OldIndexKeyFields)
        bad();
      DoSteppedProgress("Upgrading index definitions for " + name, 0);
      TCairnIndexHeader indexHeader;
      indexHeader.UpdateStamp = oldHeader.UpdateStamp;
      indexHeader.VersionNum = DataFileVersionNum;
      indexHeader.FileSignature = engine.SignatureDigest();
      indexHeader.NextFreePage = 0;
      indexHeader.NextEndingPage = 1;
      indexHeader.IndexCount = oldHeader.IndexCount;
      TCairnIndexDefinitions definitions{};
      auto checkKeyFields = [&](uint8_t Count, std::span<const uint16_t> Keys) {
        if (Count > OldIndexKeyFields) bad();
        for (uint8_t k = 0; k < Count; ++k)
          if (Keys[k] == 0 || Keys[k] > old.FieldCount) bad();
      };
      for (std::size_t slot = 0; slot < oldHeader.Definitions.size(); ++slot) {
        const TCairnOldIndexDefinition& from = oldHeader.Definitions[slot];
        TCairnIndexDefinition& to = definitions[slot];
        if (slot == 0 && oldHeader.RecordIDPrimary) {
          to = AutoPrimaryIndexDefinition();
          continue;
        }
        checkKeyFields(from.KeyFieldCount, from.KeyFields);
        if (from.CompressionType > icFull) bad();
        to.IndexName = from.IndexName;
        to.KeySize = from.KeySize;
        to.KeyDescending = from.Descending;
        to.KeyCaseInsensitive = from.CaseInsensitive;
        to.KeyUnique = from.Unique;
        to.KeyCompressionType = OldIndexDefinitionSize(version) == 120 ? from.CompressionType : 0;
        to.KeyFieldCount = from.KeyFieldCount;
        to.KeyDescendingFields.fill(from.Descending);
        std::copy(from.KeyFields.begin(), from.KeyFields.end(), to.KeyFields.begin());
        to.NoKeyStatistics = true;
      }
      // Tables before version 3 had no full-text index; they get the empty one every current
      // table has, which the header checks expect in the slot.
      {
        TCairnIndexDefinition& text = definitions[FullTextIndexPos];
        text = EmptyFullTextIndexDefinition();
        if (version == LastOldTableVersion) {
          checkKeyFields(oldHeader.TextKeyFieldCount, oldHeader.TextKeyFields);
          text.KeyFieldCount = oldHeader.TextKeyFieldCount;
          std::copy(oldHeader.TextKeyFields.begin(), oldHeader.TextKeyFields.end(),
                    text.KeyFields.begin());
        }
      }
      // The old pages of the full-text parameters, in chain order, as new pages 1, 2, ...
      std::vector<std::vector<uint8_t>> textPages;
      if (version == LastOldTableVersion && oldHeader.FirstTextPage != 0) {
        const int64_t oldPages = indexSize / OldPageSize - 1;
        std::set<int32_t> seen;
        for (int32_t page = oldHeader.FirstTextPage; page != 0;) {
          // A chain that leaves the file or comes back to a page of its own is no chain.
          if (page < 0 || page > oldPages || !seen.insert(page).second) bad();
          std::vector<uint8_t> bytes(OldPageSize);
          if (!oldIndex.ReadAt(int64_t{page} * OldPageSize, bytes)) bad();
          if (old.Encrypted) OldScramble(bytes, OldContentScramble);
          page = GetI32LE(bytes, OldIndexPageOffsetRightPage);
          textPages.push_back(std::move(bytes));
        }
        // The chain links itself by the new page numbers.
        for (std::size_t n = 0; n < textPages.size(); ++n) {
          PutI32LE(textPages[n], OldIndexPageOffsetLeftPage, static_cast<int32_t>(n));
          PutI32LE(textPages[n], OldIndexPageOffsetRightPage,
                   n + 1 < textPages.size() ? static_cast<int32_t>(n + 2) : 0);
        }
        indexHeader.DataRootPages[FullTextIndexPos] = 1;
        indexHeader.NextEndingPage = static_cast<int32_t>(textPages.size()) + 1;
      }
      written.push_back(work->TableFileName(workName, engine.IndexExtension()));
      TUpgradeFile newIndex(engine, written.back(), workInMemory);
      newIndex.Create();
      std::array<uint8_t, IndexHeaderSize> bytes{};
      indexHeader.WriteTo(bytes);
      encipher(bytes);
      newIndex.WriteAt(0, bytes);
      // The 32 definitions are one unit of the cipher, each page another.
      std::vector<uint8_t> area(IndexDefinitionAreaSize);
      for (std::size_t slot = 0; slot < definitions.size(); ++slot)
        definitions[slot].WriteTo(std::span<uint8_t, IndexDefinitionSize>(
            area.data() + slot * IndexDefinitionSize, IndexDefinitionSize));
      encipher(area);
      newIndex.WriteAt(IndexHeaderSize, area);
      const int64_t pagesAt = static_cast<int64_t>(IndexHeaderSize + IndexDefinitionAreaSize);
      for (std::size_t n = 0; n < textPages.size(); ++n) {
        encipher(textPages[n]);
        newIndex.WriteAt(pagesAt + static_cast<int64_t>(n) * OldPageSize, textPages[n]);
      }
      newIndex.Finish();
      DoSteppedProgress("Upgrading index definitions for " + name, 100);
      DoLog("Index definitions of " + name + " upgraded to " + LatestVersionText);
    }

    // The BLOB file, when the table has BLOB fields.
    if (old.BlobFieldCount != 0) {
      const std::string oldBlobName =
          FDatabaseManager.TableFileName(FTableName, engine.BlobExtension());
      TUpgradeFile oldBlob(engine, oldBlobName, inMemory);
      oldBlob.OpenExclusive();
      const int64_t blobSize = oldBlob.Size();
      std::vector<uint8_t> oldHeaderBytes(OldBlobHeaderSize);
      if (!oldBlob.ReadAt(0, oldHeaderBytes)) bad();
      if (old.Encrypted) OldScramble(oldHeaderBytes, OldContentScramble);
      const int32_t oldBlockSize = old.BlobBlockSize;
      auto blockNumber = [&](int32_t Stored) {
        if (version >= FirstBlockNumberVersion) return Stored;
        int32_t number = 0;
        if (!OldBlobOffsetToBlockNumber(Stored, oldBlockSize, number)) bad();
        return number;
      };
      TCairnBlobHeader blobHeader;
      blobHeader.UpdateStamp = GetI32LE(oldHeaderBytes, 0);
      blobHeader.VersionNum = DataFileVersionNum;
      blobHeader.FileSignature = engine.SignatureDigest();
      blobHeader.NextFreeBlock = blockNumber(GetI32LE(oldHeaderBytes, OldBlobOffsetNextFreeBlock));
      blobHeader.NextEndingBlock =
          blockNumber(GetI32LE(oldHeaderBytes, OldBlobOffsetNextEndingBlock));
      const int64_t blocks = int64_t{blobHeader.NextEndingBlock} - 1;
      if (blocks < 0 || blobHeader.NextFreeBlock < 0 || blobHeader.NextFreeBlock > blocks ||
          static_cast<int64_t>(OldBlobHeaderSize) + blocks * oldBlockSize > blobSize)
        bad();
      DoLog("BLOB header of " + name + " upgraded to " + LatestVersionText);
      written.push_back(work->TableFileName(workName, engine.BlobExtension()));
      TUpgradeFile newBlob(engine, written.back(), workInMemory);
      newBlob.Create();
      std::array<uint8_t, BlobHeaderSize> bytes{};
      blobHeader.WriteTo(bytes);
      encipher(bytes);
      newBlob.WriteAt(0, bytes);
      const int32_t newBlockSize = header.BlobBlockSize;
      std::vector<uint8_t> oldBlock(static_cast<std::size_t>(oldBlockSize));
      std::vector<uint8_t> block(static_cast<std::size_t>(newBlockSize));
      TCairnProgressRule blockProgress(ProgressPercent(), [&](uint16_t Percent) {
        DoSteppedProgress("Upgrading BLOB blocks for " + name, Percent);
      });
      for (int64_t n = 1; n <= blocks; ++n) {
        if (!oldBlob.ReadAt(static_cast<int64_t>(OldBlobHeaderSize) + (n - 1) * oldBlockSize,
                            oldBlock))
          bad();
        std::span<uint8_t> blockHeaderBytes(oldBlock.data(), BlockHeaderSize);
        std::span<uint8_t> data(oldBlock.data() + BlockHeaderSize,
                                oldBlock.size() - BlockHeaderSize);
        if (old.Encrypted) {
          OldScramble(blockHeaderBytes, OldContentScramble);
          OldScramble(data, OldContentScramble);
        }
        TCairnBlockHeader blockHeader;
        blockHeader.ReadFrom(
            std::span<const uint8_t, BlockHeaderSize>(oldBlock.data(), BlockHeaderSize));
        if (blockHeader.PrevNumber > 0)
          blockHeader.PrevNumber = blockNumber(blockHeader.PrevNumber);
        if (blockHeader.NextNumber > 0)
          blockHeader.NextNumber = blockNumber(blockHeader.NextNumber);
        std::fill(block.begin(), block.end(), uint8_t{0});
        blockHeader.WriteTo(std::span<uint8_t, BlockHeaderSize>(block.data(), BlockHeaderSize));
        std::copy(data.begin(), data.end(), block.begin() + BlockHeaderSize);
        encipher(block);
        newBlob.WriteAt(static_cast<int64_t>(BlobHeaderSize) + (n - 1) * newBlockSize, block);
        blockProgress.Advance(n, blocks);
      }
      blockProgress.Finish();
      newBlob.Finish();
      DoLog(std::to_string(blocks) + " BLOB blocks of " + name + " upgraded to " +
            LatestVersionText);
    }

    // All three in place together, the old ones kept under the upgrade extensions.
    ReplaceTable(*work, workName, true, true);
  } catch (...) {
    removeWritten();
    CloseWorkDatabase(work);
    throw;
  }
  CloseWorkDatabase(work);

  {
    // The repair closes the table, which lets the handlers go: the last line needs them.
    TCairnLogEvent log = FOnLog;
    TCairnSteppedProgressEvent stepped = FOnSteppedProgress;
    FRepairWithoutBackup = true;
    TScopeExit restore([this] { FRepairWithoutBackup = false; });
    RepairTable(false, true, SendProgress, SendLog, false);
    FOnLog = std::move(log);
    FOnSteppedProgress = std::move(stepped);
  }
  DoLog("Upgrade of table " + name + " to version " + CurrentVersionText + " completed at " +
        LocalDateTimeText());
  SetOnSteppedProgress({});
  SetOnLog({});
}

}  // namespace cairn

/*
 * Checks a table's structure and, in the same pass, rewrites the caller's definitions into the
 * form that is stored: names, sizes, offsets, key counts and key sizes. ValidateTableDefinition
 * runs the table-wide limits first, then the fields, then the indexes, because record length and
 * key sizes are worked out from fields already completed. The first failed check ends the run
 * through TCairnDefinitionErrors::Raise, which does not return, so definitions handled before that
 * point stay changed. GetMaxPageSize stands apart: it measures keys with the same per-field
 * contributions but reports no errors.
 */
#include "engine/cursor/table_definition.h"

#include <algorithm>
#include <string>

#include "engine/storage/data_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/locales.h"

namespace cairn {

namespace {

// Names are trimmed and then cut to their room, as they are stored.
std::string NormalName(std::string_view Name, size_t Room) {
  return std::string(TrimBlanks(Name).substr(0, Room));
}

// Both sides are normalized here because a list is checked while it is being completed: entries
// after the current one still hold their untrimmed names. Comparing them raw would miss a clash
// between "Code" and " code ".
bool SameName(std::string_view A, std::string_view B, size_t Room) {
  return CompareTextNoCase(NormalName(A, Room), NormalName(B, Room)) == 0;
}

bool IsStringLikeType(uint8_t DataType) {
  return DataType == dtString || DataType == dtBytes || DataType == dtVarBytes;
}

// These two numbers stand for values of the record itself, so they have no entry in the field
// definitions and a lookup by number must be bypassed for them.
bool IsPseudoFieldNum(uint16_t FieldNum) {
  return FieldNum == RecordIDFieldNum || FieldNum == RecordHashFieldNum;
}

// Returns a pointer into the caller's span, valid only as long as that span; nullptr when no
// definition has the number.
const TCairnFieldDefinition* FindByFieldNum(std::span<const TCairnFieldDefinition> Fields,
                                            uint16_t FieldNum) {
  for (const TCairnFieldDefinition& Field : Fields) {
    if (Field.FieldNum == FieldNum) return &Field;
  }
  return nullptr;
}

// For error messages only. Slot 0 has its name cleared on completion, so without the substitute a
// message about it would name no index.
std::string DisplayIndexName(int32_t Slot, const TCairnIndexDefinition& Definition) {
  if (Slot == PrimaryIndexPos && Definition.IndexName.empty())
    return std::string(PrimaryIndexDisplayName);
  return Definition.IndexName;
}

// A primary index without key fields is the index on the record identifier.
void CompletePrimaryIndex(TCairnIndexDefinition& Primary) {
  Primary.IndexName.clear();
  Primary.KeyUnique = true;
  // The first entry alone decides. With {0, 5} the whole list is replaced by the record
  // identifier, and the fill below removes the 5, which would otherwise be reported as a gap. A
  // second call finds the identifier in place and stops here, so completing slot 0 repeatedly is
  // harmless.
  if (Primary.KeyFields[0] != 0) return;
  Primary.KeyDescending = false;
  Primary.KeyCaseInsensitive = false;
  Primary.KeyFieldCount = 1;
  Primary.KeyFields.fill(0);
  Primary.KeyFields[0] = RecordIDFieldNum;
  Primary.KeySize = RecordIDKeySize;
  Primary.KeyDescendingFields.fill(false);
  Primary.KeyCompressionType = icNone;
  Primary.NoKeyStatistics = false;
}

// The key fields up to the first 0; a non-zero entry after it is a gap (10023).
int32_t CountKeyFields(const TCairnDefinitionErrors& Errors, const TCairnIndexDefinition& Definition,
                       std::string_view IndexName) {
  int32_t Count = 0;
  while (Count < MaxIndexKeyFields && Definition.KeyFields[static_cast<size_t>(Count)] != 0) ++Count;
  // With {3, 0, 5} the count is 1 and the scan then meets the 5 and raises. The number is passed
  // as text in place of a field name, since it need not belong to any field.
  for (int32_t Pos = Count; Pos < MaxIndexKeyFields; ++Pos) {
    const uint16_t FieldNum = Definition.KeyFields[static_cast<size_t>(Pos)];
    if (FieldNum != 0) Errors.Raise(CAIRN_INVALIDIDXDESC, std::to_string(FieldNum), IndexName);
  }
  return Count;
}

}  // namespace

// Callers depend on this not returning: they go straight on to use what the check has just
// established, such as a field pointer tested for nullptr.
void TCairnDefinitionErrors::Raise(uint16_t ErrorCode, std::string_view FieldName,
                                   std::string_view IndexName) const {
  TCairnErrorContext Context;
  Context.DatabaseName = FDatabaseName;
  Context.TableName = FTableName;
  Context.FieldName = std::string(FieldName);
  Context.IndexName = std::string(IndexName);
  FEngine.RaiseError(ErrorCode, Context);
}

int32_t RoundUpToMultipleOf8(int32_t Size) {
  if (Size <= 0) return Size;
  // Adding 7 and dividing drops the remainder: 13 gives 20 / 8 * 8 = 16, and 16 gives 23 / 8 * 8 =
  // 16. The sum is 64-bit because sizes near INT32_MAX would overflow; 2147483647 rounds to
  // 2147483648 and is held at INT32_MAX, which is then not a multiple of 8.
  const int64_t Rounded = (static_cast<int64_t>(Size) + 7) / 8 * 8;
  return Rounded > INT32_MAX ? INT32_MAX : static_cast<int32_t>(Rounded);
}

uint32_t KeyFieldContribution(const TCairnFieldDefinition& Definition) {
  return static_cast<uint32_t>(GetFieldKeySize(Definition)) + 1;
}

void ValidateTableDefinition(const TCairnDefinitionErrors& Errors, const TCairnTableOptions& Options,
                             std::span<TCairnFieldDefinition> FieldDefinitions,
                             int32_t NumberOfIndexes, TCairnIndexDefinitions& IndexDefinitions,
                             bool AllowExpressionFields) {
  if (Options.Encrypted) {
    const std::string_view Password = TrimBlanks(Options.Password);
    if (Password.empty() || Password.size() > MaxTablePasswordLength)
      Errors.Raise(CAIRN_INVALIDPASSWORD);
  }
  // Locale 0 is accepted without a lookup.
  if (Options.LocaleID != 0 && !TCairnLocaleList::IsValidLocale(Options.LocaleID))
    Errors.Raise(CAIRN_CANNOTLOADLDDRV);
  if (FieldDefinitions.empty() || FieldDefinitions.size() > MaxTableFieldCount)
    Errors.Raise(CAIRN_FLDLIMIT);
  if (Options.IndexPageSize < MinIndexPageSize || Options.IndexPageSize > MaxCreateIndexPageSize)
    Errors.Raise(CAIRN_INDEXLIMIT);
  // The count covers secondary indexes only; slot 0 is not part of it. It has to be refused here,
  // since ValidateIndexDefinitions clamps the number instead of reporting it.
  if (NumberOfIndexes < 0 || NumberOfIndexes > MaxSecondaryIndexes) Errors.Raise(CAIRN_INDEXLIMIT);
  if (Options.BlobBlockSize < MinBlobBlockSize || Options.BlobBlockSize > MaxBlobBlockSize)
    Errors.Raise(CAIRN_BLOBLIMIT);
  // Must come before the record length and index checks, which read the lengths and sizes this
  // call fills in.
  ValidateFieldDefinitions(Errors, true, FieldDefinitions, AllowExpressionFields);
  // What the data file would refuse after its file exists.
  const auto BlobFields = std::count_if(FieldDefinitions.begin(), FieldDefinitions.end(),
                                        [](const TCairnFieldDefinition& F) {
                                          return F.DataType == dtBlob && !F.ExpressionField;
                                        });
  if (BlobFields > MaxTableBlobFieldCount) Errors.Raise(CAIRN_BLOBLIMIT);
  if (CalculateRecordLength(FieldDefinitions) > MaxRecordLength) Errors.Raise(CAIRN_RECTOOBIG);
  ValidateIndexDefinitions(Errors, Options.IndexPageSize, IndexDefinitions, NumberOfIndexes,
                           FieldDefinitions);
}

void ValidateFieldDefinitions(const TCairnDefinitionErrors& Errors, bool AssignOffsets,
                              std::span<TCairnFieldDefinition> FieldDefinitions,
                              bool AllowExpressionFields) {
  // Counts from the end of the record header. Each stored field takes its has-value byte plus
  // DataSize, so fields of 4 and 21 bytes start at 0 and 5 past the header, and the next one at
  // 27.
  uint32_t RunningOffset = RecordHeaderSize;
  for (size_t J = 0; J < FieldDefinitions.size(); ++J) {
    TCairnFieldDefinition& Field = FieldDefinitions[J];
    Field.FieldName = NormalName(Field.FieldName, MaxFieldNameLength);
    const std::string& Name = Field.FieldName;
    if (Name.empty() || CompareTextNoCase(Name, "RecordID") == 0 ||
        CompareTextNoCase(Name, "RecordHash") == 0)
      Errors.Raise(CAIRN_INVALIDFIELDNAME, Name);
    if (!IsValidNameStart(Name.front())) Errors.Raise(CAIRN_INVALIDFIELDNAME, Name);
    for (size_t K = 0; K < FieldDefinitions.size(); ++K) {
      if (K != J && SameName(Name, FieldDefinitions[K].FieldName, MaxFieldNameLength))
        Errors.Raise(CAIRN_INVALIDFIELDNAME, Name);
    }
    // Fields carrying one of the two pseudo numbers are exempt from the duplicate check.
    if (!IsPseudoFieldNum(Field.FieldNum)) {
      for (size_t K = 0; K < FieldDefinitions.size(); ++K) {
        if (K != J && FieldDefinitions[K].FieldNum == Field.FieldNum)
          Errors.Raise(CAIRN_INVALIDFLDTYPE, Name);
      }
    }
    if (Field.DataType == dtNone) Errors.Raise(CAIRN_INVALIDFLDTYPE, Name);
    // Length has meaning for these types only; for the others a leftover value is cleared before
    // the size is worked out, not refused.
    if (IsStringLikeType(Field.DataType)) {
      const uint16_t MaxLength =
          Field.SubType == subWide ? MaxWideStringFieldLength : MaxStringFieldLength;
      if (Field.Length < 1 || Field.Length > MaxLength) Errors.Raise(CAIRN_INVALIDFLDTYPE, Name);
    } else {
      Field.Length = 0;
    }
    for (const std::string* Text : {&Field.Default, &Field.Minimum, &Field.Maximum}) {
      if (!IsValidFieldValueText(*Text, Field.DataType))
        Errors.Raise(CAIRN_INVALIDVCHKSTRUCT, Name);
    }
    // Zero is accepted for any type; 1 to 9 only for a BLOB.
    if (Field.Compression != 0 && (Field.DataType != dtBlob || Field.Compression >= 10))
      Errors.Raise(CAIRN_INVALIDFLDTYPE, Name);
    if (Field.ExpressionField && !AllowExpressionFields) Errors.Raise(CAIRN_INVALIDFLDTYPE, Name);
    if (Field.DataType != dtDecimal) Field.Decimals = 0;
    CalculateFieldDataSize(Field);
    CalculateFieldDataDecimals(Field);
    // A computed field occupies no room in the record: its Offset stays as passed in and the
    // running offset does not move. Without AssignOffsets the same holds for all fields, which
    // keeps the offsets of an existing layout.
    if (AssignOffsets && !Field.ExpressionField) {
      // A record longer than the 16-bit offsets can address is refused by the record length
      // check; the offset saturates meanwhile instead of wrapping.
      Field.Offset = static_cast<uint16_t>(std::min<uint32_t>(RunningOffset, UINT16_MAX));
      RunningOffset += static_cast<uint32_t>(Field.DataSize) + 1;
    }
  }
}

void ValidateIndexDefinitions(const TCairnDefinitionErrors& Errors, int32_t IndexPageSize,
                              TCairnIndexDefinitions& IndexDefinitions, int32_t NumberOfIndexes,
                              std::span<const TCairnFieldDefinition> FieldDefinitions) {
  // LastSlot is inclusive: 2 secondary indexes mean slots 0, 1 and 2. The clamp keeps the slot
  // within the secondary range when this is called without the table-wide checks.
  const int32_t LastSlot = std::clamp(NumberOfIndexes, 0, MaxSecondaryIndexes);
  // Key bytes may take at most a third of the page after its header. A page no larger than the
  // header gives 0, which refuses any key below.
  const int64_t PageLimit = IndexPageSize > static_cast<int32_t>(TCairnPageHeader::Size)
                                ? (IndexPageSize - static_cast<int64_t>(TCairnPageHeader::Size)) / 3
                                : 0;
  for (int32_t Slot = 0; Slot <= LastSlot; ++Slot) {
    TCairnIndexDefinition& Index = IndexDefinitions[static_cast<size_t>(Slot)];
    if (Slot == PrimaryIndexPos) {
      CompletePrimaryIndex(Index);
    } else {
      Index.IndexName = NormalName(Index.IndexName, MaxIndexNameLength);
      if (Index.IndexName.empty() || !IsValidNameStart(Index.IndexName.front()))
        Errors.Raise(CAIRN_INVALIDINDEXNAME, {}, Index.IndexName);
      // Starts at 1 because the primary index has no name to clash with.
      for (int32_t Other = 1; Other <= LastSlot; ++Other) {
        if (Other != Slot &&
            SameName(Index.IndexName, IndexDefinitions[static_cast<size_t>(Other)].IndexName,
                     MaxIndexNameLength))
          Errors.Raise(CAIRN_INDEXEXISTS, {}, Index.IndexName);
      }
    }
    const std::string Display = DisplayIndexName(Slot, Index);
    const int32_t Count = CountKeyFields(Errors, Index, Display);
    uint32_t KeySize = 0;
    for (int32_t Pos = 0; Pos < Count; ++Pos) {
      const uint16_t FieldNum = Index.KeyFields[static_cast<size_t>(Pos)];
      if (FieldNum == RecordIDFieldNum) {
        KeySize += RecordIDKeySize;
      } else if (FieldNum == RecordHashFieldNum) {
        KeySize += RecordHashKeySize;
      } else {
        // Only ordinary field numbers reach the lookup. A BLOB is refused as a key field here,
        // whereas the full-text index below accepts memo BLOBs.
        const TCairnFieldDefinition* Field = FindByFieldNum(FieldDefinitions, FieldNum);
        if (Field == nullptr) Errors.Raise(CAIRN_INVALIDIDXDESC, std::to_string(FieldNum), Display);
        if (Field->DataType == dtBlob) Errors.Raise(CAIRN_SEARCHCOLREQD, Field->FieldName, Display);
        KeySize += KeyFieldContribution(*Field);
      }
    }
    // KeySize is 0 for a secondary index without key fields; slot 0 has at least one by now. The
    // limits are tested on the field bytes alone, before the extra of a non-unique key is added.
    if (KeySize == 0 || KeySize > MaxIndexKeySize || KeySize > PageLimit)
      Errors.Raise(CAIRN_INVALIDKEY, {}, Display);
    Index.KeyFieldCount = static_cast<uint8_t>(Count);
    Index.KeySize = static_cast<uint16_t>(KeySize + (Index.KeyUnique ? 0 : NonUniqueKeyExtra));
  }

  // Handled whatever NumberOfIndexes is. Name, key size, compression and statistics are fixed,
  // overwriting what the caller set, and an empty field list is accepted with a count of 0.
  TCairnIndexDefinition& Text = IndexDefinitions[FullTextIndexPos];
  Text.IndexName = std::string(FullTextIndexName);
  Text.KeySize = FullTextKeySize;
  Text.KeyCompressionType = icFull;
  Text.NoKeyStatistics = true;
  const int32_t Count = CountKeyFields(Errors, Text, Text.IndexName);
  for (int32_t Pos = 0; Pos < Count; ++Pos) {
    // Pseudo numbers are turned into nullptr so that they are refused like unknown ones: full-text
    // fields have to be real string or memo fields.
    const uint16_t FieldNum = Text.KeyFields[static_cast<size_t>(Pos)];
    const TCairnFieldDefinition* Field =
        IsPseudoFieldNum(FieldNum) ? nullptr : FindByFieldNum(FieldDefinitions, FieldNum);
    if (Field == nullptr) Errors.Raise(CAIRN_INVALIDIDXDESC, std::to_string(FieldNum), Text.IndexName);
    const bool Memo = Field->DataType == dtBlob && Field->SubType == subMemo;
    if (Field->DataType != dtString && !Memo)
      Errors.Raise(CAIRN_SEARCHCOLREQD, Field->FieldName, Text.IndexName);
  }
  // The index file's header check counts the full-text fields against this.
  Text.KeyFieldCount = static_cast<uint8_t>(Count);
}

// Usable on definitions that have not been checked: a field number without a definition adds
// nothing, and entries after the first 0 are ignored instead of raising. It does write to slot 0.
int32_t GetMaxPageSize(std::span<const TCairnFieldDefinition> FieldDefinitions,
                       int32_t NumberOfIndexes, TCairnIndexDefinitions& IndexDefinitions) {
  const int32_t LastSlot = std::clamp(NumberOfIndexes, 0, MaxSecondaryIndexes);
  uint32_t Longest = 0;
  for (int32_t Slot = 0; Slot <= LastSlot; ++Slot) {
    TCairnIndexDefinition& Index = IndexDefinitions[static_cast<size_t>(Slot)];
    if (Slot == PrimaryIndexPos) CompletePrimaryIndex(Index);
    uint32_t Length = 0;
    for (int32_t Pos = 0; Pos < MaxIndexKeyFields; ++Pos) {
      const uint16_t FieldNum = Index.KeyFields[static_cast<size_t>(Pos)];
      if (FieldNum == 0) break;
      if (FieldNum == RecordIDFieldNum) {
        Length += RecordIDKeySize;
      } else if (FieldNum == RecordHashFieldNum) {
        Length += RecordHashKeySize;
      } else if (const TCairnFieldDefinition* Field = FindByFieldNum(FieldDefinitions, FieldNum)) {
        Length += KeyFieldContribution(*Field);
      }
    }
    // Unlike the limit check above, the length compared here includes the extra of a non-unique
    // key.
    if (!Index.KeyUnique) Length += NonUniqueKeyExtra;
    Longest = std::max(Longest, Length);
  }
  // Key fields of 200 and 100 bytes contribute 201 + 101 = 302, so a unique key on both leads to
  // 8192.
  if (Longest <= 256) return 4096;
  if (Longest <= 512) return 8192;
  return 16384;
}

}  // namespace cairn

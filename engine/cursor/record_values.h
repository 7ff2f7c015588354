#pragma once
// Field values in record buffers as the cursor writes them: the has-value byte and value of one
// field, a new record filled with the field defaults, the required, minimum and maximum checks,
// the record hash and the counters a new record takes (AUTOINC values and RecordIDs).
//
// A record buffer is the byte image of one physical record: the record header (data_file.h),
// then each field's has-value byte at its Offset followed by DataSize value bytes. A BLOB
// field's value is its first block number (or, while the value is open, the negated handle of
// the cursor's BLOB buffer) followed by its signature.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/cursor/index_key.h"
#include "engine/cursor/table_definition.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/table_crypto.h"

namespace cairn {

// A BLOB slot: the block number (or negated handle), then the signature.
inline constexpr size_t BlobSlotSignatureOffset = 4;

// How a string value is written.
struct TCairnFieldWriteOptions {
  uint32_t LocaleID = 0;
  bool SuppressTrimming = false;
};

// Writes a value. Strings: the text up to its terminator (or the end of Value), at most
// DataSize - 1 characters, trailing blanks removed unless the field is CHAR or trimming is
// suppressed, cased by CharCase with the locale; an empty text is NULL. BLOB: the 4-byte block
// number or negated handle; a handle makes the field non-NULL unless BlobEmpty, a block number
// leaves the has-value byte alone. Other types: DataSize bytes, a BOOLEAN made 0 or 1. Raises
// Exception when Value is too short or the field reaches past the record.
void PutFieldValue(const TCairnFieldDefinition& Field, std::span<uint8_t> Record,
                   std::span<const uint8_t> Value, const TCairnFieldWriteOptions& Options,
                   bool BlobEmpty = false);
// NULL: the value bytes zeroed (a BLOB keeps its slot, so that its blocks are reused).
void PutFieldNull(const TCairnFieldDefinition& Field, std::span<uint8_t> Record);
// True when the field is NULL. With a Value buffer the value is copied: 4 bytes for a BLOB,
// DataSize bytes otherwise (as many as fit).
bool GetFieldValue(const TCairnFieldDefinition& Field, std::span<const uint8_t> Record,
                   std::span<uint8_t> Value = {});

// A zeroed record with every non-BLOB field's default, converted from its text: CURRENT_GUID,
// CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP give the current values (from the engine's
// clock). A default that does not convert raises EConvertError.
void InitRecordValues(std::span<const TCairnFieldDefinition> PhysicalFields,
                      std::span<uint8_t> Record, const TCairnFieldWriteOptions& Options);

// 9732 for a required field that is NULL, 9730 below the minimum, 9731 above the maximum, each
// naming the field. A NULL string is compared as the empty string; other NULLs are not compared.
void CheckRecordValues(const TCairnDefinitionErrors& Errors,
                       std::span<const TCairnFieldDefinition> PhysicalFields,
                       std::span<const uint8_t> Record, uint32_t LocaleID);

// The MD5 digest of Bytes, as MD5DigestOfBuffer gives it, worked out for the short runs of a
// record without the general routine's set-up.
TMD5Digest RecordDigest(std::span<const uint8_t> Bytes);

// MD5 over the field bytes from the end of the record header to the record length. Unless
// WholeRecord (a table without BLOB fields, not a result set), only the has-value bytes and values
// of the fields that are neither BLOBs nor hidden are hashed, the other bytes as zeros.
TMD5Digest CalcRecordHashOf(std::span<const TCairnFieldDefinition> PhysicalFields,
                            std::span<const uint8_t> Record, uint16_t PhysicalRecordLength,
                            bool WholeRecord);
// The bytes CalcRecordHashOf takes from a record of a table, worked out once for the table: the
// has-value byte and value of each field it hashes, in field order, and whether they tile the
// field area, so that the record itself can be hashed without a copy.
struct TCairnRecordHashLayout {
  struct TSpan {
    size_t From = 0;
    size_t Count = 0;
  };
  std::vector<TSpan> Spans;
  uint16_t Length = 0;
  // The spans cover the field area up to TiledEnd, the rest being the length's padding.
  bool Tiled = false;
  size_t TiledEnd = 0;
};
TCairnRecordHashLayout RecordHashLayout(std::span<const TCairnFieldDefinition> PhysicalFields,
                                        uint16_t PhysicalRecordLength);
// CalcRecordHashOf(PhysicalFields, Record, PhysicalRecordLength, false) by the layout of those
// fields; Scratch holds the copy where one is needed.
TMD5Digest CalcRecordHashBy(const TCairnRecordHashLayout& Layout, std::span<const uint8_t> Record,
                            std::vector<uint8_t>& Scratch);
// The hash a record stores in its header.
TMD5Digest StoredRecordHash(std::span<const uint8_t> Record);
// True when another writer changed the record between the two images: the stored hash, or the
// signature of a BLOB field (a change of BLOB contents alone leaves the hash as it was).
bool RecordChangedSince(std::span<const TCairnFieldDefinition> PhysicalFields,
                        std::span<const uint8_t> Then, std::span<const uint8_t> Now);

// The values a whole-number type holds and its stored width; a type without a range of its own
// is 64-bit.
struct TWholeNumberRange {
  int64_t Low = INT64_MIN;
  int64_t High = INT64_MAX;
  size_t Width = 8;
  bool Holds(int64_t Value) const { return Value >= Low && Value <= High; }
};
TWholeNumberRange WholeNumberRange(uint8_t DataType);
// Value in its stored little-endian form, Width bytes at the start of Bytes.
void PutWholeNumber(int64_t Value, size_t Width, std::span<uint8_t> Bytes);

// Converts a value of another type or size into the form Field stores, for writing it: the
// engine's conversions (ConvertFieldData), except that a number the column cannot hold is refused
// rather than cut to its low bits: an integer, or a float, decimal or text taken as an integer,
// outside the range of a SMALLINT, WORD, INTEGER or LARGEINT column (a float or decimal loses its
// fraction as before; a DECIMAL column refuses what its scaled integer cannot hold). Texts are
// cut to the column's length, as every string write cuts them. Buffer holds the source value
// (SourceSize bytes) on entry and Field.DataSize bytes of the column's value on return; it must
// hold the larger of the two. False when the value does not convert or does not fit.
bool ConvertValueForField(uint8_t SourceType, int32_t SourceSize, int32_t SourceDecimals,
                          std::span<uint8_t> Buffer, const TCairnFieldDefinition& Field);

// The value a blank AUTOINC field gets: the last value + 1, 2147483647 followed by 1.
int32_t NextAutoIncValue(int32_t LastAutoIncID);
// The table's last value after an insert stored Value.
int32_t AutoIncValueAfterInsert(int32_t LastAutoIncID, int32_t Value);
bool IsAutoIncField(const TCairnFieldDefinition& Field);

int32_t GetRecordIDOf(std::span<const uint8_t> Record);
void PutRecordIDOf(std::span<uint8_t> Record, int32_t Value);
int32_t GetRecordNoOf(std::span<const uint8_t> Record);
void PutRecordNoOf(std::span<uint8_t> Record, int32_t Value);

}  // namespace cairn

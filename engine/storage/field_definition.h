#pragma once
// The field definition record and what the engine computes from it: the room a value takes in a
// record, the largest size a type can have, the index key bytes of a value and the texts that are
// acceptable as a field's default, minimum and maximum.
//
// A definition is 768 bytes in every data file, right after the data header, one per field in
// field order. The members marked "in memory only" describe computed and result-set fields; they
// are never stored (written as zero, ignored when read), and the compiled expression of a computed
// field never leaves the process at all.
//
// Key bytes sort by plain unsigned byte comparison for every type but strings of a table with a
// locale, which the cursor compares with the locale's collation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/support/utils.h"

namespace cairn {

class TCairnExprToken;

inline constexpr size_t FieldDefinitionSize = 768;

// Short-string capacities (characters, not counting the length byte).
inline constexpr size_t MaxFieldNameLength = 60;
inline constexpr size_t MaxFieldDescriptionLength = 100;
inline constexpr size_t MaxFieldValueTextLength = 100;  // Minimum, Maximum, Default
inline constexpr size_t MaxFieldOriginLength = 100;     // FieldOrigin, FieldDatabaseOrigin

// Field numbers of the pseudo-fields, -1 and -2 seen as signed 16-bit values.
inline constexpr uint16_t RecordIDFieldNum = 0xFFFF;
inline constexpr uint16_t RecordHashFieldNum = 0xFFFE;

// A GUID value: 38 characters in braces and the terminator.
inline constexpr uint16_t GUIDDataSize = 39;
// A DECIMAL key: the value times 10,000 as a 64-bit number.
inline constexpr uint16_t DecimalKeySize = 8;

// CharCase: what the cursor does to a string value when it is written.
enum TCairnFieldCharCase : uint8_t { fcNoChange = 0, fcLowerCase = 1, fcUpperCase = 2 };

// Offsets of the members in the 768-byte record.
namespace FieldDefinitionOffsets {
inline constexpr size_t FieldNum = 0;
inline constexpr size_t FieldName = 2;
inline constexpr size_t Description = 63;
inline constexpr size_t DataType = 164;
inline constexpr size_t SubType = 165;
inline constexpr size_t Length = 166;
inline constexpr size_t Decimals = 168;
inline constexpr size_t DataSize = 169;
inline constexpr size_t DataDecimals = 171;
inline constexpr size_t Offset = 172;
inline constexpr size_t Required = 174;
inline constexpr size_t CharCase = 175;
inline constexpr size_t Minimum = 176;
inline constexpr size_t Maximum = 277;
inline constexpr size_t Default = 378;
inline constexpr size_t Compression = 479;
inline constexpr size_t ExpressionField = 480;
inline constexpr size_t ExpressionTokens = 481;
inline constexpr size_t Hidden = 485;
inline constexpr size_t FieldOrigin = 486;
inline constexpr size_t OriginFieldNum = 587;
inline constexpr size_t FieldPos = 589;
inline constexpr size_t FieldDatabaseOrigin = 591;
inline constexpr size_t EmptySpace = 692;
inline constexpr size_t EmptySpaceSize = 76;
}  // namespace FieldDefinitionOffsets

static_assert(FieldDefinitionOffsets::EmptySpace + FieldDefinitionOffsets::EmptySpaceSize ==
              FieldDefinitionSize);
static_assert(FieldDefinitionOffsets::Description ==
              FieldDefinitionOffsets::FieldName + 1 + MaxFieldNameLength);
static_assert(FieldDefinitionOffsets::FieldDatabaseOrigin + 1 + MaxFieldOriginLength ==
              FieldDefinitionOffsets::EmptySpace);

// Which members a record carries. A data file holds only the stored ones; a definition sent to a
// peer or copied between cursors also carries the result-set members (origin, positions, flags)
// but never the compiled expression, which is a reference into this process.
enum TCairnFieldDefinitionImage : uint8_t { fiStored, fiComplete };

struct TCairnFieldDefinition {
  uint16_t FieldNum = 0;  // 1-based position, or a pseudo-field number above
  std::string FieldName;
  std::string Description;
  uint8_t DataType = dtNone;
  uint8_t SubType = subNone;
  uint16_t Length = 0;  // characters for strings, bytes for BYTES and VARBYTES, else 0
  uint8_t Decimals = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  uint16_t Offset = 0;  // the has-value byte in the record; the value follows it
  bool Required = false;
  uint8_t CharCase = fcNoChange;
  std::string Minimum;
  std::string Maximum;
  std::string Default;
  uint8_t Compression = 0;  // zlib level of a BLOB field's contents, 0 none
  // In memory only.
  bool ExpressionField = false;
  TCairnExprToken* ExpressionTokens = nullptr;  // not owned
  bool Hidden = false;                          // stored
  // In memory only.
  std::string FieldOrigin;  // "table.field"
  uint16_t OriginFieldNum = 0;
  uint16_t FieldPos = 0;
  std::string FieldDatabaseOrigin;

  // Writes all 768 bytes: members the image does not carry and the spare room as zero. Texts
  // longer than their room are cut.
  void WriteTo(std::span<uint8_t, FieldDefinitionSize> Bytes,
               TCairnFieldDefinitionImage Image = fiStored) const;
  // Reads a record; members the image does not carry are left at their defaults. A length byte
  // larger than its room is cut to the room and makes the result false (a damaged record, which
  // the header check reports); the definition is filled either way.
  bool ReadFrom(std::span<const uint8_t, FieldDefinitionSize> Bytes,
                TCairnFieldDefinitionImage Image = fiStored);

  friend bool operator==(const TCairnFieldDefinition&, const TCairnFieldDefinition&) = default;
};

// DataSize from DataType, SubType and Length.
void CalculateFieldDataSize(TCairnFieldDefinition& Definition);
// DataDecimals := Decimals.
void CalculateFieldDataDecimals(TCairnFieldDefinition& Definition);
// The largest data size a value of the type can take (sizes results of custom functions and
// converted parameters); 0 for an unknown type.
uint16_t GetMaxFieldSize(uint8_t DataType, uint8_t SubType);
// Bytes the field's value takes in an index key: 8 for DECIMAL, otherwise DataSize.
uint16_t GetFieldKeySize(const TCairnFieldDefinition& Definition);

// Writes the key bytes of one value (the DataSize bytes after the has-value byte; a null value is
// its zero bytes) at KeyPosition of Key and returns how many were written (GetFieldKeySize of a
// sound definition; a fixed-size type always reads and writes its own width).
// Strings are copied up to their terminator and zero-filled to DataSize, upper-cased for a
// case-insensitive key with the table's locale (locale 0: the code page's own casing). Raises
// Exception when the value is shorter than DataSize or the key has no room, and EConvertError for
// a DECIMAL record that is no decimal number.
size_t BuildFieldKey(const TCairnFieldDefinition& Definition, std::span<const uint8_t> Value,
                     std::span<uint8_t> Key, size_t KeyPosition, uint32_t LocaleID,
                     bool CaseInsensitive);

// True when the text may be the default, minimum or maximum of a field of the type. Only "." is a
// decimal point; dates, times and timestamps use the engine's fixed text forms or the
// CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP words.
bool IsValidFieldValueText(std::string_view Text, uint8_t DataType);

}  // namespace cairn

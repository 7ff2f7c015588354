#pragma once
// The framework's field types and their one conversion to and from the engine's data types.
//
// Ordinals are the platform's (older stored forms hold them as one byte), so they are fixed
// here and checked. The two tables are the engine's contract: a framework type becomes an
// engine data type and sub type when parameters are packed and tables created, and an engine
// field becomes a framework type when a dataset describes its fields.
//
// Native layouts: the bytes a field's value takes in a record buffer, which are the engine's
// record layouts, so datasets copy values straight from record images: strings null-terminated
// in Size + 1 bytes; small integer, word and boolean 16-bit (boolean 0 or 1); integer,
// auto-increment, date (day number, 1 = 0001-01-01) and time (milliseconds of the day) 32-bit;
// float, currency, large integer 64-bit and date-time as a double of day number x 86,400,000
// plus milliseconds; BCD the 34-byte DECIMAL record; bytes and variable bytes Size bytes (the
// engine keeps no length for variable bytes, so neither does the field). All little-endian. BLOB
// values are not in record buffers; they are read and written through BLOB streams.

#include <cstdint>
#include <string_view>

namespace cairn {

enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
};
static_assert(ftBCD == 8 && ftAutoInc == 14 && ftFixedChar == 23 && ftLargeint == 25 &&
              ftDataSet == 29 && ftVariant == 32 && ftGuid == 35);
// Ordinals from 36 on are valid stored values that the engine knows no type for.

struct TEngineFieldType {
  uint8_t DataType = 0;  // TCairnDataType
  uint8_t SubType = 0;   // TCairnSubType
  friend constexpr bool operator==(TEngineFieldType, TEngineFieldType) = default;
};

// Framework type to engine type and sub type; types the engine has none for give 0 and 0.
TEngineFieldType FieldTypeToEngineType(TFieldType Type);
// Engine type and sub type to framework type; unknown codes give ftUnknown.
TFieldType EngineTypeToFieldType(uint8_t DataType, uint8_t SubType);

// The platform's name of the type ("String", "Integer", "DateTime" ...), "Unknown" beyond 35.
std::string_view FieldTypeName(TFieldType Type);

// BLOB, memo, graphic, formatted memo, the OLE and typed binary types and the two Oracle types.
bool IsBlobFieldType(TFieldType Type);
// Text stored in the record: string, fixed-length string, wide string and GUID.
bool IsStringFieldType(TFieldType Type);
// The size a definition takes when its type is set: 20 for the string types, 4 for BCD, 16 for
// bytes and variable bytes, 10 for arrays, 38 for GUID, 0 otherwise.
int32_t DefaultFieldSize(TFieldType Type);
// The bytes of the type's native layout for a field of that size (0 for BLOB and unknown types).
int32_t NativeFieldSize(TFieldType Type, int32_t Size);

}  // namespace cairn

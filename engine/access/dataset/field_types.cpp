/*
 * Translates field types to the engine's data type and sub type pairs and back, and answers what a
 * type is called, what class it belongs to and how many bytes it takes. The functions share no
 * state: each is a lookup on the type alone, or on the type and size, with a neutral result for
 * values it has no case for. The two conversions are not exact inverses, because several framework
 * types share one engine pair: ftWideString goes out as dtString with subNone and comes back as
 * ftString.
 */
#include "engine/access/dataset/field_types.h"

#include <array>

#include "engine/support/utils.h"

namespace cairn {

namespace {

// Engine codes the support layer has no name for: the cursor type and the four object types.
constexpr uint8_t EngineCursorType = 17;
// The four object types take consecutive codes, 20 to 23, in the same order as ftADT to ftDataSet
// (ordinals 26 to 29). Both conversions compute with that offset, so the two orders must stay in
// step.
constexpr uint8_t EngineFirstObjectType = 20;
constexpr uint8_t EngineInteger13 = 13;
constexpr uint8_t EngineLargeInt19 = 19;

// Indexed by the TFieldType ordinal, so entry order must follow the enum: entry 8 is ftBCD, entry
// 35 ftGuid. A new type needs its name at the matching place and a larger array size.
constexpr std::array<std::string_view, 36> TypeNames = {
    "Unknown",    "String",     "SmallInt", "Integer",     "Word",      "Boolean",
    "Float",      "Currency",   "BCD",      "Date",        "Time",      "DateTime",
    "Bytes",      "VarBytes",   "AutoInc",  "Blob",        "Memo",      "Graphic",
    "FmtMemo",    "ParadoxOle", "dBaseOle", "TypedBinary", "Cursor",    "FixedChar",
    "WideString", "Largeint",   "ADT",      "Array",       "Reference", "DataSet",
    "OraBlob",    "OraClob",    "Variant",  "Interface",   "IDispatch", "Guid"};

}  // namespace

TEngineFieldType FieldTypeToEngineType(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftWideString:
      return {dtString, subNone};
    case ftFixedChar:
      return {dtString, subFixed};
    case ftGuid:
      return {dtString, subGUID};
    case ftSmallint:
      return {dtSmallInt, subNone};
    case ftInteger:
      return {dtInteger, subNone};
    case ftAutoInc:
      return {dtInteger, subAutoInc};
    case ftWord:
      return {dtWord, subNone};
    case ftLargeint:
      return {dtLargeInt, subNone};
    case ftBoolean:
      return {dtBoolean, subNone};
    case ftFloat:
      return {dtFloat, subNone};
    case ftCurrency:
      return {dtFloat, subMoney};
    case ftBCD:
      return {dtDecimal, subNone};
    case ftDate:
      return {dtDate, subNone};
    case ftTime:
      return {dtTime, subNone};
    case ftDateTime:
      return {dtTimestamp, subNone};
    case ftBytes:
      return {dtBytes, subNone};
    case ftVarBytes:
      return {dtVarBytes, subNone};
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      return {dtBlob, subNone};
    case ftMemo:
    case ftFmtMemo:
      return {dtBlob, subMemo};
    case ftGraphic:
      return {dtBlob, subGraphic};
    // This goes one way only: EngineTypeToFieldType gives ftUnknown for code 17.
    case ftCursor:
      return {EngineCursorType, subNone};
    case ftADT:
    case ftArray:
    case ftReference:
    case ftDataSet:
      // ftReference is 28, so 20 + (28 - 26) gives 22. The cast is needed because the sum is an
      // int, which braces would not narrow to uint8_t.
      return {static_cast<uint8_t>(EngineFirstObjectType + (Type - ftADT)), subNone};
    default:  // unknown, variant, the interfaces and every type from 36 on
      return {dtNone, subNone};
  }
}

// The sub type matters only for strings, BLOBs, integers and floats; for the other data types it
// is ignored.
TFieldType EngineTypeToFieldType(uint8_t DataType, uint8_t SubType) {
  switch (DataType) {
    case dtString:
      if (SubType == subFixed) return ftFixedChar;
      if (SubType == subGUID) return ftGuid;
      return ftString;
    case dtDate:
      return ftDate;
    case dtBlob:
      switch (SubType) {
        case 22:
        case 24:
        case 33:
          return ftMemo;
        case 26:
          return ftGraphic;
        default:  // 23, 25, 27 to 32, 34 to 36 and any other sub type
          return ftBlob;
      }
    case dtBoolean:
      return ftBoolean;
    case dtSmallInt:
      return ftSmallint;
    case dtInteger:
      return SubType == subAutoInc ? ftAutoInc : ftInteger;
    case dtFloat:
      return SubType == subMoney ? ftCurrency : ftFloat;
    case dtDecimal:
      return ftBCD;
    case dtBytes:
      return ftBytes;
    case dtTime:
      return ftTime;
    case dtTimestamp:
      return ftDateTime;
    case dtWord:
      return ftWord;
    // Codes 13 and 19 are accepted when reading but not produced by FieldTypeToEngineType, which
    // gives dtInteger and dtLargeInt.
    case EngineInteger13:
      return ftInteger;
    case dtVarBytes:
      return ftVarBytes;
    case dtLargeInt:
    case EngineLargeInt19:
      return ftLargeint;
    case EngineFirstObjectType:
    case EngineFirstObjectType + 1:
    case EngineFirstObjectType + 2:
    case EngineFirstObjectType + 3:
      return static_cast<TFieldType>(ftADT + (DataType - EngineFirstObjectType));
    default:  // 0, 14, 16, 17 and 24 on
      return ftUnknown;
  }
}

std::string_view FieldTypeName(TFieldType Type) {
  // The bound check is needed because ordinals from 36 on can occur as stored values and would
  // index past the table.
  return Type < TypeNames.size() ? TypeNames[Type] : TypeNames[0];
}

bool IsBlobFieldType(TFieldType Type) {
  // The range relies on ftBlob (15) to ftTypedBinary (21) being contiguous; the Oracle types lie
  // apart at 30 and 31.
  return (Type >= ftBlob && Type <= ftTypedBinary) || Type == ftOraBlob || Type == ftOraClob;
}

bool IsStringFieldType(TFieldType Type) {
  return Type == ftString || Type == ftFixedChar || Type == ftWideString || Type == ftGuid;
}

int32_t DefaultFieldSize(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return 20;
    case ftBCD:
      return 4;
    case ftBytes:
    case ftVarBytes:
      return 16;
    case ftArray:
      return 10;
    case ftGuid:
      return 38;
    default:
      return 0;
  }
}

// Size counts only for the string and byte types; the others have a fixed width whatever size is
// passed.
int32_t NativeFieldSize(TFieldType Type, int32_t Size) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      // With the default sizes a string of 20 takes 21 bytes and a GUID of 38 takes 39.
      return Size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftLargeint:
      return 8;
    case ftBCD:
      return static_cast<int32_t>(BcdRecordSize);
    case ftBytes:
    case ftVarBytes:
      return Size;
    default:
      return 0;
  }
}

}  // namespace cairn

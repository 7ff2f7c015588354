/*
 * Converts field definitions to and from their fixed-size byte image, derives storage sizes from a
 * field's type, builds the bytes of an index key from a stored value, and checks the text of
 * minimum, maximum and default values. WriteTo and ReadFrom mirror each other over the same
 * offsets, so a change to one needs the same change in the other. CalculateFieldDataSize sets the
 * DataSize that GetFieldKeySize and BuildFieldKey later use, so type, subtype and length must be
 * set before it runs. The value and key buffers belong to the caller.
 */
#include "engine/storage/field_definition.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/support/byte_order.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {
namespace {

namespace Off = FieldDefinitionOffsets;

// False when the length byte claims more than the room; the text is cut to the room.
bool GetFittingShortString(std::span<const uint8_t> Bytes, size_t At, size_t Room,
                           std::string& Text) {
  // The text is stored even when the result is false, so a damaged definition still yields a
  // readable name.
  Text = GetShortString(Bytes, At, Room);
  return Bytes[At] <= Room;
}

// Caps instead of wrapping: 65536 becomes 65535, where a plain cast would give 0.
uint16_t Saturate16(uint32_t Value) {
  return static_cast<uint16_t>(std::min<uint32_t>(Value, 0xFFFF));
}

// Reads the low byte first: bytes 01 02 give 0x0201. Count may be at most 4, the width of the
// result, and the caller must have checked that Value holds that many bytes.
uint32_t ReadLE(std::span<const uint8_t> Value, size_t Count) {
  uint32_t V = 0;
  for (size_t I = 0; I < Count; ++I) V |= static_cast<uint32_t>(Value[I]) << (8 * I);
  return V;
}

// Needs 8 bytes in Value and does not check for them; BuildFieldKey does so beforehand.
uint64_t ReadLE64(std::span<const uint8_t> Value) {
  uint64_t V = 0;
  for (size_t I = 0; I < 8; ++I) V |= static_cast<uint64_t>(Value[I]) << (8 * I);
  return V;
}

// The number of bytes written follows from the array type. There is no bounds check here, so the
// room in Key must be established first.
template <size_t N>
void PutKey(std::span<uint8_t> Key, size_t At, const std::array<uint8_t, N>& Bytes) {
  std::copy(Bytes.begin(), Bytes.end(), Key.begin() + At);
}

// The word, in any letter case (ASCII only: these are SQL words).
bool IsWord(std::string_view Text, std::string_view Word) {
  // Word must be given in upper case, because only Text is folded: "current_date" matches
  // "CURRENT_DATE".
  if (Text.size() != Word.size()) return false;
  for (size_t I = 0; I < Text.size(); ++I) {
    char C = Text[I];
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 32);
    if (C != Word[I]) return false;
  }
  return true;
}

// Digits after the decimal point (the currency reader would round a fifth one away).
size_t DecimalPlaces(std::string_view Text) {
  // Trailing zeros count too: "12.3400" gives 4 and "1.00000" gives 5. Text without a point gives
  // 0.
  size_t Point = Text.find('.');
  if (Point == std::string_view::npos) return 0;
  size_t N = 0;
  while (Point + 1 + N < Text.size() && Text[Point + 1 + N] >= '0' && Text[Point + 1 + N] <= '9')
    ++N;
  return N;
}

// A date, a time, or a date and a time separated by exactly one blank.
bool IsTimestampValueText(std::string_view Text) {
  if (IsDateText(Text) || IsTimeText(Text)) return true;
  size_t Blank = Text.find(' ');
  if (Blank == std::string_view::npos) return false;
  std::string_view Date = Text.substr(0, Blank), Time = Text.substr(Blank + 1);
  // A blank at the start of the time part means there were two in a row, and an empty part means
  // the blank ended the text; both are refused.
  return !Time.empty() && Time.front() != ' ' && IsDateText(Date) && IsTimeText(Time);
}

}  // namespace

// Fills the whole image from the members. Images other than fiComplete leave the expression flag,
// the origins and the field position as zero bytes.
void TCairnFieldDefinition::WriteTo(std::span<uint8_t, FieldDefinitionSize> Bytes,
                                    TCairnFieldDefinitionImage Image) const {
  // Clearing first makes the image depend only on the definition: bytes that no later line writes
  // would otherwise keep the buffer's old content.
  std::fill(Bytes.begin(), Bytes.end(), uint8_t{0});
  PutU16LE(Bytes, Off::FieldNum, FieldNum);
  PutShortString(Bytes, Off::FieldName, FieldName, MaxFieldNameLength);
  PutShortString(Bytes, Off::Description, Description, MaxFieldDescriptionLength);
  Bytes[Off::DataType] = DataType;
  Bytes[Off::SubType] = SubType;
  PutU16LE(Bytes, Off::Length, Length);
  Bytes[Off::Decimals] = Decimals;
  PutU16LE(Bytes, Off::DataSize, DataSize);
  Bytes[Off::DataDecimals] = DataDecimals;
  PutU16LE(Bytes, Off::Offset, Offset);
  Bytes[Off::Required] = Required ? 1 : 0;
  Bytes[Off::CharCase] = CharCase;
  PutShortString(Bytes, Off::Minimum, Minimum, MaxFieldValueTextLength);
  PutShortString(Bytes, Off::Maximum, Maximum, MaxFieldValueTextLength);
  PutShortString(Bytes, Off::Default, Default, MaxFieldValueTextLength);
  Bytes[Off::Compression] = Compression;
  Bytes[Off::Hidden] = Hidden ? 1 : 0;
  // ExpressionTokens stays zero in every image: it is an address in this process.
  if (Image == fiComplete) {
    Bytes[Off::ExpressionField] = ExpressionField ? 1 : 0;
    PutShortString(Bytes, Off::FieldOrigin, FieldOrigin, MaxFieldOriginLength);
    PutU16LE(Bytes, Off::OriginFieldNum, OriginFieldNum);
    PutU16LE(Bytes, Off::FieldPos, FieldPos);
    PutShortString(Bytes, Off::FieldDatabaseOrigin, FieldDatabaseOrigin, MaxFieldOriginLength);
  }
}

// Reads all fields even if some are damaged and returns false if any text claimed more than its
// room. The caller decides whether such a definition is usable.
bool TCairnFieldDefinition::ReadFrom(std::span<const uint8_t, FieldDefinitionSize> Bytes,
                                     TCairnFieldDefinitionImage Image) {
  *this = TCairnFieldDefinition{};
  // Combined with &=, which always evaluates its right side; a short-circuiting && would leave the
  // later texts unread after the first misfit.
  bool Sound = true;
  FieldNum = GetU16LE(Bytes, Off::FieldNum);
  Sound &= GetFittingShortString(Bytes, Off::FieldName, MaxFieldNameLength, FieldName);
  Sound &= GetFittingShortString(Bytes, Off::Description, MaxFieldDescriptionLength, Description);
  DataType = Bytes[Off::DataType];
  SubType = Bytes[Off::SubType];
  Length = GetU16LE(Bytes, Off::Length);
  Decimals = Bytes[Off::Decimals];
  DataSize = GetU16LE(Bytes, Off::DataSize);
  DataDecimals = Bytes[Off::DataDecimals];
  Offset = GetU16LE(Bytes, Off::Offset);
  // Any nonzero byte counts as true, while WriteTo stores 1, so a flag byte of 5 does not survive
  // a round trip unchanged.
  Required = Bytes[Off::Required] != 0;
  CharCase = Bytes[Off::CharCase];
  Sound &= GetFittingShortString(Bytes, Off::Minimum, MaxFieldValueTextLength, Minimum);
  Sound &= GetFittingShortString(Bytes, Off::Maximum, MaxFieldValueTextLength, Maximum);
  Sound &= GetFittingShortString(Bytes, Off::Default, MaxFieldValueTextLength, Default);
  Compression = Bytes[Off::Compression];
  Hidden = Bytes[Off::Hidden] != 0;
  // For other images these members keep the defaults set by the reset at the start.
  if (Image == fiComplete) {
    ExpressionField = Bytes[Off::ExpressionField] != 0;
    Sound &= GetFittingShortString(Bytes, Off::FieldOrigin, MaxFieldOriginLength, FieldOrigin);
    OriginFieldNum = GetU16LE(Bytes, Off::OriginFieldNum);
    FieldPos = GetU16LE(Bytes, Off::FieldPos);
    Sound &= GetFittingShortString(Bytes, Off::FieldDatabaseOrigin, MaxFieldOriginLength,
                                   FieldDatabaseOrigin);
  }
  return Sound;
}

// Overwrites DataSize from type, subtype and length, so it must be called again after any of them
// changes.
void CalculateFieldDataSize(TCairnFieldDefinition& Definition) {
  const uint32_t Length = Definition.Length;
  switch (Definition.DataType) {
    case dtString:
      // One byte is added to the text: length 10 gives 11, or 21 for a wide string at two bytes
      // per character. A wide length of 40000 gives 80001, which is stored as 65535.
      Definition.DataSize = Saturate16(Definition.SubType == subWide ? 2 * Length + 1 : Length + 1);
      break;
    case dtDate:
    case dtInteger:
    case dtTime:
      Definition.DataSize = 4;
      break;
    case dtBlob:
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
      Definition.DataSize = 8;
      break;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      Definition.DataSize = 2;
      break;
    case dtDecimal:
      Definition.DataSize = static_cast<uint16_t>(BcdRecordSize);
      break;
    default:  // BYTES, VARBYTES and anything unknown
      Definition.DataSize = Definition.Length;
      break;
  }
}

void CalculateFieldDataDecimals(TCairnFieldDefinition& Definition) {
  Definition.DataDecimals = Definition.Decimals;
}

// The subtype matters for strings only; the other types ignore it.
uint16_t GetMaxFieldSize(uint8_t DataType, uint8_t SubType) {
  switch (DataType) {
    case dtString:
      if (SubType == subWide) return 256;
      if (SubType == subGUID) return GUIDDataSize;
      return 513;
    case dtBlob:
    case dtBytes:
    case dtVarBytes:
      return 513;
    default:  // the fixed-size types; 0 for anything unknown
      return static_cast<uint16_t>(FixedDataTypeSize(DataType));
  }
}

// Gives the key width without building a key. It matches what BuildFieldKey returns as long as
// DataSize holds the type's own width.
uint16_t GetFieldKeySize(const TCairnFieldDefinition& Definition) {
  return Definition.DataType == dtDecimal ? DecimalKeySize : Definition.DataSize;
}

// Writes one field's part of a key at KeyPosition and returns its width, so fields can be placed
// one after another: an integer at position 3 fills bytes 3 to 6 and returns 4. Throws before
// writing anything if either buffer is too short.
size_t BuildFieldKey(const TCairnFieldDefinition& Definition, std::span<const uint8_t> Value,
                     std::span<uint8_t> Key, size_t KeyPosition, uint32_t LocaleID,
                     bool CaseInsensitive) {
  // The fixed-size types read and write their own width, whatever DataSize a damaged definition
  // claims; the checks cover what is really read and written.
  const size_t DataSize = Definition.DataSize;
  const size_t Fixed = FixedDataTypeSize(Definition.DataType);
  const size_t ValueSize = Fixed ? Fixed : DataSize;
  const size_t KeySize = Definition.DataType == dtDecimal ? DecimalKeySize : ValueSize;
  if (Value.size() < ValueSize)
    throw Exception("Field value shorter than its data size for field " + Definition.FieldName);
  // The position is compared first because the subtraction is unsigned: position 12 in a key of 10
  // bytes would wrap to a huge amount of room.
  if (KeyPosition > Key.size() || Key.size() - KeyPosition < KeySize)
    throw Exception("No room in the key for field " + Definition.FieldName);

  switch (Definition.DataType) {
    case dtString: {
      auto Text = Value.first(DataSize);
      auto End = std::find(Text.begin(), Text.end(), uint8_t{0});
      auto Out = Key.subspan(KeyPosition, DataSize);
      // Copies up to the first zero byte and clears the rest, so leftovers behind the text cannot
      // make equal strings differ: A B 0 x y becomes A B 0 0 0.
      std::fill(std::copy(Text.begin(), End, Out.begin()), Out.end(), uint8_t{0});
      // Case is changed in the key, after the copy, so the stored value stays as it was.
      if (CaseInsensitive)
        UpperCaseLocale(LocaleID, std::span<char>(reinterpret_cast<char*>(Out.data()), Out.size()));
      break;
    }
    case dtDate:
    case dtInteger:
    case dtTime:
      PutKey(Key, KeyPosition, Int32ToKeyBytes(static_cast<int32_t>(ReadLE(Value, 4))));
      break;
    case dtSmallInt:
      // The cast restores the sign: bytes FF FF are -1 here, but 65535 in the word case below.
      PutKey(Key, KeyPosition, SmallIntToKeyBytes(static_cast<int16_t>(ReadLE(Value, 2))));
      break;
    case dtBoolean:
    case dtWord:
      PutKey(Key, KeyPosition, WordToKeyBytes(static_cast<uint16_t>(ReadLE(Value, 2))));
      break;
    case dtLargeInt:
      PutKey(Key, KeyPosition, Int64ToKeyBytes(static_cast<int64_t>(ReadLE64(Value))));
      break;
    case dtFloat:
    case dtTimestamp:
      PutKey(Key, KeyPosition, FloatToKeyBytes(std::bit_cast<double>(ReadLE64(Value))));
      break;
    case dtDecimal: {
      // Goes through currency, so the key's width is DecimalKeySize and not the size of the stored
      // record.
      TCairnBcd Bcd = TCairnBcd::ReadFrom(Value.first<BcdRecordSize>());
      PutKey(Key, KeyPosition, CurrencyToKeyBytes(BcdValueToCurrency(Bcd)));
      break;
    }
    default:
      // Raw copy of all DataSize bytes: zeros do not end it and CaseInsensitive has no effect.
      std::copy_n(Value.begin(), DataSize, Key.begin() + KeyPosition);
      break;
  }
  return KeySize;
}

bool IsValidFieldValueText(std::string_view Text, uint8_t DataType) {
  // No text means no value is set, which suits every type, including the BLOB that refuses all
  // other text.
  if (Text.empty()) return true;
  switch (DataType) {
    case dtString:
    case dtBytes:
    case dtVarBytes:
      return true;
    case dtBlob:
      return false;
    case dtBoolean:
      return IsBooleanText(Text);
    case dtSmallInt:
      return IsSmallIntText(Text);
    case dtWord:
      return IsWordText(Text);
    case dtInteger:
      return IsIntegerText(Text);
    case dtLargeInt:
      return IsLargeIntText(Text);
    case dtFloat:
      return IsFloatText(Text);
    case dtDecimal:
      // Four places is the limit: "1.2345" passes and "1.23456" does not.
      return IsCurrencyText(Text) && DecimalPlaces(Text) <= 4;
    case dtDate:
      return IsWord(Text, "CURRENT_DATE") || IsDateText(Text);
    case dtTime:
      return IsWord(Text, "CURRENT_TIME") || IsTimeText(Text);
    case dtTimestamp:
      // A timestamp accepts all three words, whereas a date or a time accepts only its own.
      return IsWord(Text, "CURRENT_TIMESTAMP") || IsWord(Text, "CURRENT_DATE") ||
             IsWord(Text, "CURRENT_TIME") || IsTimestampValueText(Text);
    default:
      return true;
  }
}

}  // namespace cairn

/*
 * Reads, writes, defaults, checks and hashes field values directly in a raw record buffer, where a
 * field is a flag byte at its offset, 0 for NULL, followed by its value bytes. Default and bound
 * texts are first turned into stored form by ConvertValueText; defaults then go in through
 * PutFieldValue, while bounds are weighed by CompareValues. The record hash leaves out the header
 * and, unless the whole record is asked for, counts BLOB, hidden and expression fields as zeros.
 * RecordHashLayout prepares that choice of fields once, so that CalcRecordHashBy can give the same
 * digest for many records with less work. Nothing is kept between calls: the buffers belong to the
 * caller.
 */
#include "engine/cursor/record_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/support/byte_order.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/utils.h"
#include "engine/expr/expr_values.h"
#include "engine/storage/errors.h"

namespace cairn {

namespace {

inline constexpr std::string_view SInvalidInteger = "'%s' is not a valid integer value";

// The bytes of the field's value in the record; Exception when the field lies outside it.
size_t ValueBytes(const TCairnFieldDefinition& Field) {
  // A BLOB takes 8 bytes of the record whatever its DataSize says.
  return Field.DataType == dtBlob ? 8 : Field.DataSize;
}
// The 1 is the flag byte: past the header, a 4-byte field at offset 100 needs a record of at least
// 105 bytes. The lower limit keeps a bad definition from writing over the header.
void CheckFieldInRecord(const TCairnFieldDefinition& Field, size_t RecordSize) {
  if (Field.Offset < RecordHeaderSize || size_t(Field.Offset) + 1 + ValueBytes(Field) > RecordSize)
    throw Exception("Field '" + Field.FieldName + "' lies outside the record buffer");
}

bool IsWordText(std::string_view Text, std::string_view Word) {
  return CompareTextNoCase(Text, Word) == 0;
}

template <class T>
T ParseInteger(std::string_view Text) {
  T Value{};
  std::string_view Digits = Text;
  // from_chars takes no leading plus, so it is dropped here: "+12" gives 12.
  if (!Digits.empty() && Digits.front() == '+') Digits.remove_prefix(1);
  const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
  // The whole text must be used up: "12 " and "1.5" stop early and raise, as do an empty text and
  // a number outside the range of T.
  if (Error != std::errc() || End != Digits.data() + Digits.size() || Digits.empty())
    RaiseConversionError(SInvalidInteger, Text);
  return Value;
}

int32_t DayNumberOf(TDateTime Value) {
  return DateTimeToTimeStamp(Value).Date;
}
int32_t TimeOfDayOf(TDateTime Value) {
  return DateTimeToTimeStamp(Value).Time;
}
// The value passes through the same day and time pair as the two helpers above and is joined into
// one double, so that timestamps compare as plain numbers.
double TimestampValueOf(TDateTime Value) {
  return TimeStampToMSecs(DateTimeToTimeStamp(Value));
}

// A value of a numeric or date-time field in a common form for comparisons.
struct TComparable {
  enum TKind : uint8_t { ckInteger, ckFloat, ckCurrency, ckBoolean } Kind = ckInteger;
  int64_t Integer = 0;
  double Float = 0;
  TCurrency Currency;
};

// The stored value of a bound or default text, as a field of the type stores it. A DECIMAL
// bound keeps its four decimals: the value is compared with it as it stands, not rounded to the
// field's places.
std::vector<uint8_t> ConvertValueText(const TCairnFieldDefinition& Field, std::string_view Text,
                                      bool Bound = false) {
  // At least 8 bytes, so that the widest integer or double fits even when the field's own size is
  // smaller. A type without a case below comes out as zeros, which is why callers ask
  // HasComparableType first.
  std::vector<uint8_t> Bytes(std::max<size_t>(Field.DataSize, 8), 0);
  std::span<uint8_t> B(Bytes);
  switch (Field.DataType) {
    case dtString: {
      std::string Value = IsWordText(Text, "CURRENT_GUID") ? NewGUIDString() : std::string(Text);
      // The text replaces the zeroed buffer and may move it, so B must not be used in this case.
      // The text is not cut to the field here; PutFieldValue does that, while a bound keeps its
      // full length.
      Bytes.assign(Value.begin(), Value.end());
      Bytes.push_back(0);
      break;
    }
    // The clock is read at each conversion, so a bound of CURRENT_DATE moves on with the day.
    case dtDate:
      PutU32LE(B, 0, static_cast<uint32_t>(DayNumberOf(
                       IsWordText(Text, "CURRENT_DATE") ? Today() : EngineTextToDate(Text))));
      break;
    case dtBoolean:
      PutU16LE(B, 0, TextToBoolean(Text) ? 1 : 0);
      break;
    case dtSmallInt:
      PutU16LE(B, 0, static_cast<uint16_t>(ParseInteger<int16_t>(Text)));
      break;
    case dtWord:
      PutU16LE(B, 0, ParseInteger<uint16_t>(Text));
      break;
    case dtInteger:
      PutU32LE(B, 0, static_cast<uint32_t>(ParseInteger<int32_t>(Text)));
      break;
    case dtLargeInt:
      PutU64LE(B, 0, static_cast<uint64_t>(ParseInteger<int64_t>(Text)));
      break;
    case dtFloat:
      PutF64LE(B, 0, EngineTextToFloat(Text));
      break;
    case dtDecimal: {
      TCairnBcd Bcd;
      // On a field with two places a minimum of 1.2345 stays 1.2345 and refuses 1.23; brought down
      // to two places it would let 1.23 through.
      CurrencyToBcdValue(Bound ? 4 : Field.DataDecimals, Bcd, EngineTextToCurrency(Text));
      Bcd.WriteTo(B.first<BcdRecordSize>());
      break;
    }
    case dtTime:
      PutU32LE(B, 0, static_cast<uint32_t>(TimeOfDayOf(
                       IsWordText(Text, "CURRENT_TIME") ? CurrentTime() : EngineTextToTime(Text))));
      break;
    case dtTimestamp: {
      TDateTime Value;
      // CURRENT_DATE stands for midnight, so as a maximum it refuses a timestamp later on the same
      // day.
      if (IsWordText(Text, "CURRENT_TIMESTAMP"))
        Value = Now();
      else if (IsWordText(Text, "CURRENT_DATE"))
        Value = Today();
      else if (IsWordText(Text, "CURRENT_TIME"))
        Value = CurrentTime();  // on day 0 of the date-time count
      else
        Value = EngineTextToDateTime(Text);
      PutF64LE(B, 0, TimestampValueOf(Value));
      break;
    }
    default:
      break;
  }
  return Bytes;
}

// Guards both ConvertValueText and CompareValues: for a type not listed here the comparison would
// return 0 and any bound would seem to be met.
bool HasComparableType(uint8_t DataType) {
  switch (DataType) {
    case dtString:
    case dtDate:
    case dtTime:
    case dtTimestamp:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
    case dtFloat:
    case dtDecimal:
      return true;
    default:
      return false;
  }
}

// -1, 0, 1; 2 when the values do not compare (a FLOAT that is no number).
int32_t CompareValues(const TCairnFieldDefinition& Field, std::span<const uint8_t> Value,
                      std::span<const uint8_t> Bound, uint32_t LocaleID) {
  auto Sign = [](auto A, auto B) { return A < B ? -1 : (A > B ? 1 : 0); };
  switch (Field.DataType) {
    case dtString: {
      const std::string_view A = NullTermView(
          std::span<const char>(reinterpret_cast<const char*>(Value.data()), Value.size()));
      const std::string_view B = NullTermView(
          std::span<const char>(reinterpret_cast<const char*>(Bound.data()), Bound.size()));
      const int32_t R = CompareLocaleStrings(LocaleID, A, B, 0, false);
      // Reduced to the sign, because callers test for exactly -1 and 1, and a larger collation
      // result could be taken for the 2 that means not comparable.
      return R < 0 ? -1 : (R > 0 ? 1 : 0);
    }
    // These three types share one stored form, a signed 32-bit number.
    case dtDate:
    case dtInteger:
    case dtTime:
      return Sign(static_cast<int32_t>(GetU32LE(Value, 0)), static_cast<int32_t>(GetU32LE(Bound, 0)));
    case dtSmallInt:
      // The casts bring the sign back: the bytes FF FF are -1 here but 65535 for a WORD below.
      return Sign(static_cast<int16_t>(GetU16LE(Value, 0)), static_cast<int16_t>(GetU16LE(Bound, 0)));
    case dtWord:
      return Sign(GetU16LE(Value, 0), GetU16LE(Bound, 0));
    case dtBoolean:
      return Sign(GetU16LE(Value, 0) != 0, GetU16LE(Bound, 0) != 0);
    case dtLargeInt:
      return Sign(static_cast<int64_t>(GetU64LE(Value, 0)), static_cast<int64_t>(GetU64LE(Bound, 0)));
    case dtTimestamp:
    case dtFloat: {
      const double A = GetF64LE(Value, 0), B = GetF64LE(Bound, 0);
      // NaN is neither below nor above a number, so Sign would call it equal and it would pass
      // both bounds; 2 makes CheckRecordValues refuse it.
      if (std::isnan(A) || std::isnan(B)) return 2;
      return Sign(A, B);
    }
    case dtDecimal: {
      // Both sides become currency values first, so the bound's four decimals and the field's own
      // number of places do not disturb the comparison.
      const TCurrency A = BcdValueToCurrency(TCairnBcd::ReadFrom(Value.first<BcdRecordSize>()));
      const TCurrency B = BcdValueToCurrency(TCairnBcd::ReadFrom(Bound.first<BcdRecordSize>()));
      return Sign(A, B);
    }
    default:
      return 0;
  }
}

}  // namespace

// Stores a value already in the field's stored form and sets the flag byte to match. Strings may
// change on the way (cut, trimmed, case converted), booleans are brought to 0 or 1, and a BLOB
// gets only the first 4 bytes of its slot.
void PutFieldValue(const TCairnFieldDefinition& Field, std::span<uint8_t> Record,
                   std::span<const uint8_t> Value, const TCairnFieldWriteOptions& Options,
                   bool BlobEmpty) {
  CheckFieldInRecord(Field, Record.size());
  // A reference into the record: assigning to it writes the flag byte.
  uint8_t& HasValue = Record[Field.Offset];
  std::span<uint8_t> Slot = Record.subspan(size_t(Field.Offset) + 1, ValueBytes(Field));
  switch (Field.DataType) {
    case dtString: {
      // Clearing the slot first leaves no remains of a longer old text behind the new one, so
      // equal texts have equal bytes and hash alike. Value must therefore not lie in this slot.
      std::fill(Slot.begin(), Slot.end(), uint8_t{0});
      if (Slot.empty()) {
        HasValue = 0;
        return;
      }
      // Up to the text's end, a zero byte or one byte short of the slot, whichever comes first.
      const size_t Limit = std::min(Value.size(), Slot.size() - 1);
      // A slot of 11 bytes takes at most 10 characters, which keeps the last byte zero as the
      // terminator. An empty value skips the search, as its pointer may be null.
      const void* End = Limit > 0 ? std::memchr(Value.data(), 0, Limit) : nullptr;
      size_t Length =
          End != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(End) - Value.data())
                         : Limit;
      // "ab  " is stored as "ab", and a text of blanks alone becomes empty and so NULL, unless the
      // field is fixed or trimming is suppressed.
      if (Field.SubType != subFixed && !Options.SuppressTrimming) {
        while (Length > 0 && Value[Length - 1] == ' ') --Length;
      }
      std::copy_n(Value.begin(), Length, Slot.begin());
      std::span<char> Text(reinterpret_cast<char*>(Slot.data()), Slot.size());
      // The case is changed in the slot, so the caller's value stays as it was.
      if (Field.CharCase == fcLowerCase) LowerCaseLocale(Options.LocaleID, Text);
      if (Field.CharCase == fcUpperCase) UpperCaseLocale(Options.LocaleID, Text);
      // An empty string and NULL are the same thing in a record: the flag follows the first byte.
      HasValue = Slot[0] != 0 ? 1 : 0;
      return;
    }
    case dtBlob: {
      if (Value.size() < 4) throw Exception("BLOB value of field '" + Field.FieldName + "' too short");
      std::copy_n(Value.begin(), 4, Slot.begin());
      // Only a negative number, read as signed, decides the flag, with BlobEmpty choosing NULL.
      // For zero or above the flag stays as it stood.
      if (static_cast<int32_t>(GetU32LE(Value, 0)) < 0) HasValue = BlobEmpty ? 0 : 1;
      return;
    }
    default: {
      if (Value.size() < Slot.size())
        throw Exception("Value of field '" + Field.FieldName + "' too short");
      std::copy_n(Value.begin(), Slot.size(), Slot.begin());
      // Any non-zero byte means true and is stored as 1 followed by zeros: FF FF becomes 01 00.
      // Equal booleans thus have equal bytes in the hash.
      if (Field.DataType == dtBoolean && Slot.size() >= 2) {
        const bool Set = std::any_of(Slot.begin(), Slot.end(), [](uint8_t B) { return B != 0; });
        std::fill(Slot.begin(), Slot.end(), uint8_t{0});
        Slot[0] = Set ? 1 : 0;
      }
      HasValue = 1;
      return;
    }
  }
}

void PutFieldNull(const TCairnFieldDefinition& Field, std::span<uint8_t> Record) {
  CheckFieldInRecord(Field, Record.size());
  // Zeroing the value gives NULL a single byte pattern, so old contents cannot make two hashes
  // differ. A BLOB keeps its slot and only loses its flag.
  if (Field.DataType != dtBlob) {
    std::span<uint8_t> Slot = Record.subspan(size_t(Field.Offset) + 1, ValueBytes(Field));
    std::fill(Slot.begin(), Slot.end(), uint8_t{0});
  }
  Record[Field.Offset] = 0;
}

// Returns true when the field is NULL. The value bytes are copied in that case too, and an empty
// Value asks for the flag alone.
bool GetFieldValue(const TCairnFieldDefinition& Field, std::span<const uint8_t> Record,
                   std::span<uint8_t> Value) {
  CheckFieldInRecord(Field, Record.size());
  if (!Value.empty()) {
    // A short buffer gets the leading bytes; in a longer one the bytes behind the value are left
    // untouched. Of a BLOB's 8 bytes only the first 4 are handed out.
    const size_t Count = std::min(Value.size(), Field.DataType == dtBlob ? size_t{4} : ValueBytes(Field));
    std::copy_n(Record.begin() + Field.Offset + 1, Count, Value.begin());
  }
  return Record[Field.Offset] == 0;
}

void InitRecordValues(std::span<const TCairnFieldDefinition> PhysicalFields,
                      std::span<uint8_t> Record, const TCairnFieldWriteOptions& Options) {
  // The header is wiped as well, so anything the caller wants in it must be written after this
  // call. Fields without an applied default are left NULL.
  std::fill(Record.begin(), Record.end(), uint8_t{0});
  for (const TCairnFieldDefinition& Field : PhysicalFields) {
    if (Field.Default.empty() || Field.DataType == dtBlob || Field.ExpressionField) continue;
    // BYTES and VARBYTES have no text form: their defaults are not applied.
    if (!HasComparableType(Field.DataType)) continue;
    const std::vector<uint8_t> Value = ConvertValueText(Field, Field.Default);
    // Going through PutFieldValue gives a default the same trimming, case change and cutting as an
    // entered value.
    PutFieldValue(Field, Record, Value, Options);
  }
}

void CheckRecordValues(const TCairnDefinitionErrors& Errors,
                       std::span<const TCairnFieldDefinition> PhysicalFields,
                       std::span<const uint8_t> Record, uint32_t LocaleID) {
  for (const TCairnFieldDefinition& Field : PhysicalFields) {
    if (!Field.Required && Field.Minimum.empty() && Field.Maximum.empty()) continue;
    if (Field.ExpressionField) continue;
    const bool Blank = GetFieldValue(Field, Record);
    // Tested before the bounds, so a blank required field is reported as missing and not as too
    // low.
    if (Field.Required && Blank) Errors.Raise(CAIRN_REQDERR, Field.FieldName);
    // A blank string is still checked, as an empty text: a minimum of "A" refuses it. Blanks of
    // other types pass, since their zero bytes are no real value.
    if ((Blank && Field.DataType != dtString) || !HasComparableType(Field.DataType)) continue;
    const std::span<const uint8_t> Value = Record.subspan(size_t(Field.Offset) + 1, Field.DataSize);
    if (!Field.Minimum.empty()) {
      const int32_t R = CompareValues(Field, Value, ConvertValueText(Field, Field.Minimum, true), LocaleID);
      if (R == -1 || R == 2) Errors.Raise(CAIRN_MINVALERR, Field.FieldName);
    }
    if (!Field.Maximum.empty()) {
      const int32_t R = CompareValues(Field, Value, ConvertValueText(Field, Field.Maximum, true), LocaleID);
      if (R == 1 || R == 2) Errors.Raise(CAIRN_MAXVALERR, Field.FieldName);
    }
  }
}

// nettle's compression works the blocks; the padding is done here, on the stack, without the
// general routine's context to set up and wipe (a record's bytes are hashed, not a secret).
TMD5Digest RecordDigest(std::span<const uint8_t> Bytes) {
  // The standard starting state of MD5.
  std::array<uint32_t, 4> State = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  // Whole blocks are hashed in place: of 150 bytes the first 128 go here and 22 are left for the
  // tail.
  const size_t Whole = Bytes.size() / 64 * 64;
  for (size_t At = 0; At < Whole; At += 64)
    MD5Transform(State, std::span<const uint8_t, 64>(Bytes.data() + At, 64));
  // The rest, the 0x80 that ends the message and its length in bits: one block or two.
  std::array<uint8_t, 128> Tail;
  const size_t Rest = Bytes.size() - Whole;
  // The end mark and the length take 9 bytes, so 55 remaining bytes just fill one block (55 + 1 +
  // 8 = 64) and 56 need a second.
  const size_t TailSize = Rest < 56 ? 64 : 128;
  // The array starts uninitialised, and the bytes between the end mark and the length must be zero
  // for the digest to be right.
  std::memset(Tail.data(), 0, TailSize);
  if (Rest > 0) std::memcpy(Tail.data(), Bytes.data() + Whole, Rest);
  Tail[Rest] = 0x80;
  // The length and the state words go in little-endian as whole words (one store each), not
  // byte by byte: this runs for every result row.
  PutU64LE(Tail, TailSize - 8, uint64_t(Bytes.size()) * 8);
  for (size_t At = 0; At < TailSize; At += 64)
    MD5Transform(State, std::span<const uint8_t, 64>(Tail.data() + At, 64));
  TMD5Digest Digest;
  for (size_t I = 0; I < 4; ++I) PutU32LE(Digest, 4 * I, State[I]);
  return Digest;
}

TMD5Digest CalcRecordHashOf(std::span<const TCairnFieldDefinition> PhysicalFields,
                            std::span<const uint8_t> Record, uint16_t PhysicalRecordLength,
                            bool WholeRecord) {
  const size_t End = std::min<size_t>(PhysicalRecordLength, Record.size());
  const size_t Begin = RecordHeaderSize;
  // A record with nothing behind its header gets the digest of an empty message.
  if (End <= Begin) return RecordDigest({});
  if (WholeRecord) return RecordDigest(Record.subspan(Begin, End - Begin));
  // Fields keep their places in a zeroed copy, so skipped fields and gaps count as zeros, whatever
  // the record holds there.
  std::vector<uint8_t> Copy(End, 0);
  for (const TCairnFieldDefinition& Field : PhysicalFields) {
    if (Field.DataType == dtBlob || Field.Hidden || Field.ExpressionField) continue;
    const size_t From = Field.Offset, Count = size_t(Field.DataSize) + 1;
    if (From < Begin || From + Count > End) continue;
    std::copy_n(Record.begin() + From, Count, Copy.begin() + From);
  }
  return RecordDigest(std::span<const uint8_t>(Copy).subspan(Begin));
}

namespace {

// Must choose the same fields as the loop in CalcRecordHashOf, or the two ways of hashing give
// different digests for one record.
bool HashedField(const TCairnFieldDefinition& Field) {
  return Field.DataType != dtBlob && !Field.Hidden && !Field.ExpressionField;
}

}  // namespace

TCairnRecordHashLayout RecordHashLayout(std::span<const TCairnFieldDefinition> PhysicalFields,
                                        uint16_t PhysicalRecordLength) {
  TCairnRecordHashLayout Layout;
  Layout.Length = PhysicalRecordLength;
  for (const TCairnFieldDefinition& Field : PhysicalFields)
    if (HashedField(Field)) Layout.Spans.push_back({Field.Offset, size_t(Field.DataSize) + 1});
  // Sorted only for the test below, since fields need not be defined in the order of their
  // offsets.
  std::vector<TCairnRecordHashLayout::TSpan> Sorted = Layout.Spans;
  std::sort(Sorted.begin(), Sorted.end(), [](const auto& A, const auto& B) { return A.From < B.From; });
  // Tiled: the spans follow one another from the header's end, no gap, no overlap, up to the
  // padding that rounds the record's length; where the padding is zeros, as in every record
  // made from a blank one, the copy equals the record's own bytes.
  size_t Next = RecordHeaderSize;
  for (const auto& Span : Sorted) {
    // A BLOB or hidden field between two hashed ones shows up as a gap here and ends the test,
    // because its bytes must count as zeros.
    if (Span.From != Next) return Layout;
    Next += Span.Count;
  }
  Layout.Tiled = Next > RecordHeaderSize && Next <= PhysicalRecordLength;
  Layout.TiledEnd = Next;
  return Layout;
}

TMD5Digest CalcRecordHashBy(const TCairnRecordHashLayout& Layout, std::span<const uint8_t> Record,
                            std::vector<uint8_t>& Scratch) {
  const size_t End = std::min<size_t>(Layout.Length, Record.size());
  const size_t Begin = RecordHeaderSize;
  if (End <= Begin) return RecordDigest({});
  // The length is compared first, so that the scan from TiledEnd to End stays inside the record. A
  // non-zero byte there, padding or a skipped field at the end, sends the record to the copy
  // below, where it counts as zero.
  if (Layout.Tiled && End == Layout.Length &&
      std::all_of(Record.begin() + std::ptrdiff_t(Layout.TiledEnd), Record.begin() + std::ptrdiff_t(End),
                  [](uint8_t Byte) { return Byte == 0; }))
    return RecordDigest(Record.subspan(Begin, End - Begin));
  // The caller's buffer is reused from record to record to save allocations; assign clears all of
  // it, so nothing of the previous record gets into this hash.
  Scratch.assign(End, 0);
  for (const auto& Span : Layout.Spans) {
    if (Span.From < Begin || Span.From + Span.Count > End) continue;
    std::copy_n(Record.begin() + std::ptrdiff_t(Span.From), Span.Count,
                Scratch.begin() + std::ptrdiff_t(Span.From));
  }
  return RecordDigest(std::span<const uint8_t>(Scratch).subspan(Begin));
}

// Returns the hash kept in the header without recomputing it; the record must be long enough to
// hold its header.
TMD5Digest StoredRecordHash(std::span<const uint8_t> Record) {
  TMD5Digest Hash{};
  std::copy_n(Record.begin() + RecordHeaderOffsets::RecordHash, Hash.size(), Hash.begin());
  return Hash;
}

// Relies on the stored hashes being up to date with the records' contents. BLOB fields are
// compared by the signature in their slots, since a hash that skips them does not show their
// changes.
bool RecordChangedSince(std::span<const TCairnFieldDefinition> PhysicalFields,
                        std::span<const uint8_t> Then, std::span<const uint8_t> Now) {
  if (StoredRecordHash(Then) != StoredRecordHash(Now)) return true;
  for (const TCairnFieldDefinition& Field : PhysicalFields) {
    if (Field.DataType != dtBlob || Field.ExpressionField) continue;
    const size_t At = size_t(Field.Offset) + 1 + BlobSlotSignatureOffset;
    // A signature that lies outside either buffer is not compared and does not count as a change.
    if (At + 4 > Then.size() || At + 4 > Now.size()) continue;
    if (GetU32LE(Then, At) != GetU32LE(Now, At)) return true;
  }
  return false;
}

// Converts in place: Buffer holds the source value on entry and the field's value on success, so
// it must have room for the larger of the two.
bool ConvertValueForField(uint8_t SourceType, int32_t SourceSize, int32_t SourceDecimals,
                          std::span<uint8_t> Buffer, const TCairnFieldDefinition& Field) {
  const uint8_t Target = Field.DataType;
  const int32_t TargetSize = Field.DataSize;
  if (SourceSize < 0 || Buffer.size() < size_t(std::max(SourceSize, TargetSize))) return false;
  // Raw bytes have no numeric value to check; integers are checked through their 64-bit value.
  const bool Checked = IsExprIntegerType(Target) && SourceType != Target && SourceType != dtBytes &&
                       SourceType != dtVarBytes;
  if (!Checked)
    return ConvertFieldData(SourceType, SourceSize, SourceDecimals, Buffer, Field.DataDecimals,
                            TargetSize, Target);
  // The check runs on a copy, so a value that fails to convert or does not fit leaves Buffer
  // unchanged. 70000 for a SMALLINT converts to 64 bits, exceeds 32767 and returns false instead
  // of being cut to its low 16 bits.
  std::vector<uint8_t> Wide(std::max<size_t>(size_t(SourceSize), 8), 0);
  std::copy_n(Buffer.begin(), SourceSize, Wide.begin());
  if (!ConvertFieldData(SourceType, SourceSize, SourceDecimals, Wide, 0, 8, dtLargeInt))
    return false;
  const int64_t Value = static_cast<int64_t>(GetU64LE(Wide, 0));
  const TWholeNumberRange Range = WholeNumberRange(Target);
  if (!Range.Holds(Value) || size_t(TargetSize) < Range.Width) return false;
  // Clears what is left of the source value, which may have been longer than the number written
  // next.
  std::fill_n(Buffer.begin(), TargetSize, uint8_t{0});
  PutWholeNumber(Value, Range.Width, Buffer);
  return true;
}

TWholeNumberRange WholeNumberRange(uint8_t DataType) {
  switch (DataType) {
    case dtSmallInt:
      return {INT16_MIN, INT16_MAX, 2};
    case dtWord:
      return {0, UINT16_MAX, 2};
    case dtInteger:
      return {INT32_MIN, INT32_MAX, 4};
    default:
      return {};
  }
}

void PutWholeNumber(int64_t Value, size_t Width, std::span<uint8_t> Bytes) {
  // Lowest byte first; the unsigned cast keeps the two's complement bits, so -2 in two bytes is FE
  // FF. The range is not checked here, so higher bytes of a value too large for Width are dropped.
  for (size_t i = 0; i < Width; ++i) Bytes[i] = static_cast<uint8_t>(uint64_t(Value) >> (8 * i));
}

int32_t NextAutoIncValue(int32_t LastAutoIncID) {
  // After 2147483647 the count starts again at 1; testing before adding avoids a signed overflow.
  return LastAutoIncID >= INT32_MAX ? 1 : LastAutoIncID + 1;
}

int32_t AutoIncValueAfterInsert(int32_t LastAutoIncID, int32_t Value) {
  // With 7 as the last value, inserting 3 keeps 7 and inserting 12 gives 12. At the top the
  // inserted value is taken as it is, so that the count can go on from 1 to 2; the maximum would
  // hold it at the top.
  if (LastAutoIncID == INT32_MAX) return Value;
  return std::max(LastAutoIncID, Value);
}

bool IsAutoIncField(const TCairnFieldDefinition& Field) {
  return Field.DataType == dtInteger && Field.SubType == subAutoInc;
}

int32_t GetRecordIDOf(std::span<const uint8_t> Record) {
  return static_cast<int32_t>(GetU32LE(Record, RecordHeaderOffsets::RecordID));
}
void PutRecordIDOf(std::span<uint8_t> Record, int32_t Value) {
  // The cast keeps the bits, so GetRecordIDOf returns a negative number just as it was put.
  PutU32LE(Record, RecordHeaderOffsets::RecordID, static_cast<uint32_t>(Value));
}
int32_t GetRecordNoOf(std::span<const uint8_t> Record) {
  return static_cast<int32_t>(GetU32LE(Record, RecordHeaderOffsets::Number));
}
void PutRecordNoOf(std::span<uint8_t> Record, int32_t Value) {
  PutU32LE(Record, RecordHeaderOffsets::Number, static_cast<uint32_t>(Value));
}

}  // namespace cairn

#pragma once
// The engine's flat support routines: object release, bits and character sets, the words of query
// plans, SQL type names, 8-bit text and null-terminated buffer routines behind the SQL string
// functions, LIKE and wildcard matching, SQL quoting, path and table names, sortable key bytes,
// the lexer's character classes, locale comparison and casing, validators, buffer helpers, the
// DECIMAL (BCD) record and the minimum/maximum family. They keep no state of their own (the
// locale layer caches ICU collators per locale id).
//
// Text is 8-bit Windows-1252 (codepage.h). Positions in texts are 1-based, 0 meaning not found.
// Locale id 0 is plain byte comparison with the code page's own casing; any other value is a
// Windows locale id compared and cased through ICU.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/currency.h"

namespace cairn {

// ---- Engine data type and sub-type codes (stored in table files and sent on the wire) ----

enum TCairnDataType : uint8_t {
  dtNone = 0,
  dtString = 1,  // null-terminated 8-bit text
  dtDate = 2,    // int32 day number, 1 = 0001-01-01
  dtBlob = 3,
  dtBoolean = 4,  // 16-bit, 0 false
  dtSmallInt = 5,
  dtInteger = 6,
  dtFloat = 7,
  dtDecimal = 8,  // 34-byte BCD record
  dtBytes = 9,
  dtTime = 10,       // int32 milliseconds since midnight
  dtTimestamp = 11,  // double: day number x 86,400,000 + milliseconds
  dtWord = 12,
  dtVarBytes = 15,
  dtLargeInt = 18,
};

// The stored width of a whole-number type, one whose values order as their numbers (SMALLINT,
// WORD, INTEGER, LARGEINT, DATE, TIME); 0 for any other type.
constexpr uint32_t WholeNumberWidth(uint8_t DataType) {
  switch (DataType) {
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtInteger:
    case dtDate:
    case dtTime:
      return 4;
    case dtLargeInt:
      return 8;
    default:
      return 0;
  }
}

// The value of such a type from its stored little-endian bytes at Bytes (WholeNumberWidth of
// them); 0 for any other type.
inline int64_t ReadWholeNumber(uint8_t DataType, const uint8_t* Bytes) {
  switch (DataType) {
    case dtSmallInt: {
      int16_t V;
      std::memcpy(&V, Bytes, sizeof V);
      return V;
    }
    case dtWord: {
      uint16_t V;
      std::memcpy(&V, Bytes, sizeof V);
      return V;
    }
    case dtInteger:
    case dtDate:
    case dtTime: {
      int32_t V;
      std::memcpy(&V, Bytes, sizeof V);
      return V;
    }
    case dtLargeInt: {
      int64_t V;
      std::memcpy(&V, Bytes, sizeof V);
      return V;
    }
    default:
      return 0;
  }
}

enum TCairnSubType : uint8_t {
  subNone = 0,
  subMoney = 21,
  subMemo = 22,
  subGraphic = 26,
  subAutoInc = 29,
  subFixed = 31,
  subWide = 32,
  subGUID = 50,
};

// ---- Object release and bits ----

// Clears the variable first, then frees what it held.
template <class T>
void FreeObjectAndNil(std::unique_ptr<T>& Object) {
  std::unique_ptr<T> Held = std::move(Object);
  Held.reset();
}

bool IsBitSet(uint32_t Value, uint32_t Bit);
void SetBitState(uint32_t& Value, uint32_t Bit, bool State);

// 256 bits: bit c mod 8 of byte c div 8 stands for character code c.
using TCairnCharSet = std::array<uint8_t, 32>;
inline bool CharInSet(const TCairnCharSet& Set, uint8_t C) {
  return (Set[C >> 3] >> (C & 7)) & 1;
}
inline void IncludeChar(TCairnCharSet& Set, uint8_t C) {
  Set[C >> 3] |= uint8_t(1u << (C & 7));
}
// Members in ascending code order, codes 1 to 255 (code 0 is never included).
std::string CharSetToString(const TCairnCharSet& Set);
void StringToCharSet(std::string_view Text, TCairnCharSet& Set);

// Value + 1, except 2147483647 which gives 1: counters that must stay positive.
int32_t IncWrapToOne(int32_t Value);
// Minus the value; the lowest value, which has no negative, is returned unchanged.
int32_t NegateInteger(int32_t Value);

// ---- Words of query plans (other codes give an empty text) ----

std::string OptimizeLevelToText(int32_t Level);
std::string JoinTypeToText(int32_t JoinType);
std::string MergeTypeToText(int32_t MergeType);

// The SQL type name of a field type; Size counts the terminator for strings.
std::string DataTypeToSQLTypeName(uint8_t DataType, uint8_t SubType, int32_t Size,
                                  int32_t Decimals);

// ---- 8-bit text routines ----

// Piece = text before the first separator, Remaining = text after it; without a separator the
// piece is the whole remaining text and Remaining becomes empty.
void SplitFirstPart(std::string& Remaining, std::string_view Separator, std::string& Piece);
// Consecutive separators give empty pieces; a trailing separator gives no empty last piece.
void SplitStringToList(std::string_view Text, std::string_view Separator,
                       std::vector<std::string>& List);
std::string PadStringLeft(std::string_view Text, int32_t Length, char Fill);
std::string PadStringRight(std::string_view Text, int32_t Length, char Fill);
std::string RepeatString(std::string_view Text, int32_t Count);
std::string LeftString(std::string_view Text, int32_t Count);
std::string RightString(std::string_view Text, int32_t Count);
std::string CopyString(std::string_view Text, int32_t Start, int32_t Count);  // 1-based start
int32_t PosOfString(std::string_view SubText, std::string_view Text);         // 0: none or empty
int32_t LastPosOfString(std::string_view SubText, std::string_view Text);     // 0: none or empty
std::string RemoveLineBreaks(std::string_view Text);
// Collapses doubled quotes, scanning from the end: '"' only pairs of double quotes, '\'' only
// pairs of apostrophes, any other kind both.
std::string UnquoteString(char QuoteKind, std::string_view Text);
// SQL string literal: 'a''b', control characters as +#13 outside the quotes.
std::string QuoteStringLiteral(std::string_view Text);

// ---- Null-terminated buffers behind the SQL string functions ----
// A buffer's text ends at its first zero byte or at the end of the span. Destinations are
// always terminated and never written past their size: results that do not fit are cut.

std::string_view NullTermView(std::span<const char> Buffer);
void TrimCharLeft(std::span<char> Buffer, char C);
void TrimCharRight(std::span<char> Buffer, char C);
void TrimCharBothEnds(std::span<char> Buffer, char C);
// The text without its leading and trailing blanks (spaces only).
std::string_view TrimBlanks(std::string_view Text);
// The results are the length written (without the terminator).
size_t CopyNullTermString(std::string_view Source, size_t MaxLength, std::span<char> Dest);
size_t RightOfNullTermString(std::string_view Source, size_t Count, std::span<char> Dest);
size_t RepeatNullTermString(std::string_view Source, int32_t Count, std::span<char> Dest);
int32_t PosInNullTermString(std::string_view SubText, std::string_view Text);
int32_t CountOccurrences(std::string_view SubText, std::string_view Text);
size_t ReplacedLength(std::string_view SearchText, std::string_view Replacement,
                      std::string_view Text);
size_t ReplaceAllInNullTermString(std::string_view SearchText, std::string_view Replacement,
                                  std::string_view Text, std::span<char> Dest);

// ---- LIKE and wildcard masks ----

// SQL LIKE: "%" any run, "_" one character, Escape (0 for none) makes the next pattern character
// literal. Case-sensitive; with a locale, characters differing only in accents are equal.
bool MatchLikePattern(uint32_t LocaleID, std::string_view Value, std::string_view Pattern,
                      char Escape);
// File style knows "*"; SQL style "%" and "_". Escape is a one-character text or empty.
bool WildcardMatch(std::string_view Value, std::string_view Mask, bool SQLStyle,
                   std::string_view Escape, bool CaseSensitive);

// ---- Paths, names and delimiters ----

void PathDelimiterText(std::string& Text);       // "\"
void AltPathDelimiterText(std::string& Text);    // "/"
void DriveDelimiterText(std::string& Text);      // ":"
void ExtensionDelimiterText(std::string& Text);  // "."
std::string ForwardToBackslashes(std::string_view Text);
// Extension includes its dot (".dat"); empty means remove any extension.
std::string RemoveFileExtension(std::string_view FileName, std::string_view Extension);
std::string ChangeOrAppendExtension(std::string_view FileName, std::string_view ExpectedExtension,
                                    std::string_view NewExtension);
std::string AddTrailingBackslash(std::string_view Path);
std::string RemoveTrailingBackslash(std::string_view Path);
std::string RemoveLeadingBackslash(std::string_view Path);
std::string StripLeadingBackslashes(std::string_view Path);
std::string StripTrailingBackslashes(std::string_view Path);
std::string StripBackslashes(std::string_view Path);
// A drive colon or a path separator ("\" or "/"): a path rather than a plain name.
bool NameHasPath(std::string_view Name);
bool IsMemoryDatabaseName(std::string_view DatabaseName);
std::string TableNameFromFileName(std::string_view FileName, std::string_view Extension);

// ---- Sortable key bytes (keys compare byte-wise) ----

std::array<uint8_t, 4> Int32ToKeyBytes(int32_t Value);
std::array<uint8_t, 8> Int64ToKeyBytes(int64_t Value);
std::array<uint8_t, 8> CurrencyToKeyBytes(TCurrency Value);
std::array<uint8_t, 2> SmallIntToKeyBytes(int16_t Value);
std::array<uint8_t, 2> WordToKeyBytes(uint16_t Value);
std::array<uint8_t, 8> FloatToKeyBytes(double Value);  // -0 and +0 give the same key
// The reverse, for reading keys back (range ends, index dumps).
int32_t KeyBytesToInt32(std::span<const uint8_t, 4> Key);
int64_t KeyBytesToInt64(std::span<const uint8_t, 8> Key);
int16_t KeyBytesToSmallInt(std::span<const uint8_t, 2> Key);
uint16_t KeyBytesToWord(std::span<const uint8_t, 2> Key);
double KeyBytesToFloat(std::span<const uint8_t, 8> Key);

// ---- Character classes of the lexer ----

bool IsIdentStartChar(char C);  // A-Z a-z _ and codes 128 to 254
bool IsDigitChar(char C);
bool IsIdentChar(char C);
bool IsSpecialNameChar(char C);  // ! $ @
bool IsOperatorChar(char C);     // * + , - . / : ; < = > \ `

// ---- Locale comparison and casing ----
// Results are -1, 0 or 1; a locale id the collation layer does not know gives -2.

// ICU's name of a Windows locale id; none for 0 and for ids ICU does not know.
std::optional<std::string> LocaleIDToIcuName(uint32_t LocaleID);
// The version of the collation a locale compares with; empty for 0 and unknown ids. Index order
// of a table with a locale depends on it, so a change calls for rebuilding its indexes.
std::string LocaleCollatorVersion(uint32_t LocaleID);
// Length 0 compares the whole texts; n compares at most the first n characters of each.
int32_t CompareLocaleStrings(uint32_t LocaleID, std::string_view A, std::string_view B,
                             uint32_t Length, bool CaseInsensitive);
// Case-sensitive, accents ignored with a locale; byte compare for locale 0.
int32_t CompareLocaleChar(uint32_t LocaleID, char A, char B);
int32_t CompareLocaleChars(uint32_t LocaleID, char A, char B);
// The characters at the positions (a position at or past the end reads as the terminator).
int32_t CompareMultiByteChar(uint32_t LocaleID, std::string_view A, size_t PosA, std::string_view B,
                             size_t PosB);
// One character on, never past the end of the text.
void NextLocaleChar(uint32_t LocaleID, std::string_view Text, size_t& Position);
// Case-insensitive comparison with the code page's casing (file and table names).
int32_t CompareTextNoCase(std::string_view A, std::string_view B);
// Unsigned over the first Count bytes (bytes a span lacks compare below any byte); an A without
// data gives 1; Descending inverts a non-zero result.
int32_t CompareBytes(std::span<const uint8_t> A, std::span<const uint8_t> B, uint16_t Count,
                     bool Descending);
// In place, up to the buffer's terminator; lengths never change.
void UpperCaseLocale(uint32_t LocaleID, std::span<char> Buffer);
void LowerCaseLocale(uint32_t LocaleID, std::span<char> Buffer);
void UpperCaseLocale(uint32_t LocaleID, std::string& Text);
void LowerCaseLocale(uint32_t LocaleID, std::string& Text);
// The code page's own casing (locale 0), accented letters included.
char AnsiUpperChar(char C);
char AnsiLowerChar(char C);
std::string AnsiUpperCase(std::string_view Text);
std::string AnsiLowerCase(std::string_view Text);
// False when exactly one list is missing or the counts differ; both missing count as equal.
bool LocaleStringListsEqual(uint32_t LocaleID, const std::vector<std::string>* A,
                            const std::vector<std::string>* B);

// ---- Numbers as text, validators ----

std::string IntegerToText(int32_t Value);
std::string Int64ToText(int64_t Value);
// Raises EConvertError for a text that is not a 32-bit integer.
int32_t TextToInteger(std::string_view Text);
bool TryTextToInt64(std::string_view Text, int64_t& Value);
// General format, 15 significant digits, the format settings' decimal separator.
std::string FloatToText(double Value);

// Validators never raise.
bool IsWordText(std::string_view Text);
bool IsSmallIntText(std::string_view Text);
bool IsIntegerText(std::string_view Text);
bool IsLargeIntText(std::string_view Text);
bool IsBooleanText(std::string_view Text);
bool IsFloatText(std::string_view Text);
bool IsCurrencyText(std::string_view Text);
bool IsDateText(std::string_view Text);
bool IsTimeText(std::string_view Text);
bool IsTimestampText(std::string_view Text);
bool IsLocalDateText(std::string_view Text);
bool IsLocalTimeText(std::string_view Text);
bool IsLocalDateTimeText(std::string_view Text);

// ---- Buffer routines ----

// Equal leading bytes, at most Count and at most 254 (prefix compression of index keys).
uint32_t CommonPrefixLength(std::span<const uint8_t> A, std::span<const uint8_t> B, uint32_t Count);
// Zero bytes at Position and before it, at most Count and at most 254.
uint32_t CountZeroBytesBackward(std::span<const uint8_t> Buffer, size_t Position, uint32_t Count);
// N (0 to 255, and never beyond the buffer) bytes set to zero.
void ZeroFillBuffer(std::span<uint8_t> Buffer, uint32_t N);
// byte := byte XOR key XOR counter; counter up and key down by one after each byte. The same call
// restores the data.
void ScrambleBuffer(std::span<uint8_t> Buffer, uint8_t StartValue, uint8_t KeyByte);

// ---- The DECIMAL record ----
// 34 bytes: the number of digits (precision, 0 meaning zero), a byte with the sign in bit 7 and
// the number of decimal places in bits 0-5, then 64 packed decimal digits, most significant
// first, two per byte, high nibble first. Only the first `precision` digits are used; the last
// `places` of them are decimals.

inline constexpr size_t BcdRecordSize = 34;

// Bytes a value of a fixed-size type takes in a record or value buffer; 0 for the types whose
// size their definition gives (strings, BLOBs, bytes).
size_t FixedDataTypeSize(uint8_t DataType);
inline constexpr uint8_t BcdMaxDigits = 64;
inline constexpr uint8_t BcdSignBit = 0x80;
inline constexpr uint8_t BcdPlacesMask = 0x3F;

struct TCairnBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  std::array<uint8_t, 32> Fraction{};

  void WriteTo(std::span<uint8_t, BcdRecordSize> Bytes) const;
  static TCairnBcd ReadFrom(std::span<const uint8_t, BcdRecordSize> Bytes);
};

// Clears the record, then stores the value with precision 32 and the given places (0 to 32),
// rounding half away from zero when fewer than four places are kept. Raises EConvertError when
// the places are out of range.
void CurrencyToBcdValue(int32_t Decimals, TCairnBcd& Bcd, TCurrency Value);
// 0 when the precision byte is 0; more than four places round half away from zero. Raises
// EConvertError for a malformed record or a value beyond the currency range.
TCurrency BcdValueToCurrency(const TCairnBcd& Bcd);

// ---- Minimum and maximum ----

inline int32_t MaxInteger(int32_t A, int32_t B) {
  return A > B ? A : B;
}
inline int32_t MinInteger(int32_t A, int32_t B) {
  return A < B ? A : B;
}
inline int64_t MaxInt64(int64_t A, int64_t B) {
  return A > B ? A : B;
}
inline int64_t MinInt64(int64_t A, int64_t B) {
  return A < B ? A : B;
}
inline uint16_t MaxWord(uint16_t A, uint16_t B) {
  return A > B ? A : B;
}
inline uint16_t MinWord(uint16_t A, uint16_t B) {
  return A < B ? A : B;
}
inline int16_t MaxSmallInt(int16_t A, int16_t B) {
  return A > B ? A : B;
}
inline int16_t MinSmallInt(int16_t A, int16_t B) {
  return A < B ? A : B;
}
inline uint8_t MaxByte(uint8_t A, uint8_t B) {
  return A > B ? A : B;
}
inline uint8_t MinByte(uint8_t A, uint8_t B) {
  return A < B ? A : B;
}
inline TCurrency MaxCurrency(TCurrency A, TCurrency B) {
  return A > B ? A : B;
}
inline TCurrency MinCurrency(TCurrency A, TCurrency B) {
  return A < B ? A : B;
}
inline double MaxFloat(double A, double B) {
  return A > B ? A : B;
}
inline double MinFloat(double A, double B) {
  return A < B ? A : B;
}

}  // namespace cairn

/*
 * Supplies the low-level text, number and byte routines of the engine: casing and comparison by
 * locale, LIKE and wildcard matching, path handling, sortable key bytes, text validators and the
 * DECIMAL record. Locale 0 uses a fixed Windows-1252 table and plain byte comparison; other ids go
 * through FindLocale, which builds an entry of ICU collators and case tables on first use and
 * keeps it in a map shared by the threads. The routines for null-terminated buffers end a text at
 * its first zero byte and cut output to the destination's room. Key functions turn numbers into
 * big-endian bytes whose unsigned order is the numeric order.
 */
#include "engine/support/utils.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "engine/support/codepage.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {
namespace {

// Plain char may be signed, so a byte from 0x80 up would become a negative index or compare below
// ASCII. Table lookups and byte comparisons go through this cast.
uint8_t Byte(char C) {
  return static_cast<uint8_t>(C);
}

// ---- Windows-1252 casing for locale 0 ----
// ASCII letters, the accented Latin-1 letters (not the multiplication and division signs, not
// sharp s or micro sign, which have no single-byte capital) and the three pairs placed in the
// 0x80-0x9F range: S/Z with caron and the OE ligature, plus y with diaeresis.
struct TAnsiCaseTables {
  std::array<uint8_t, 256> Upper{};
  std::array<uint8_t, 256> Lower{};
  constexpr TAnsiCaseTables() {
    // Starts both tables as the identity, so a byte that gets no pair below maps to itself. This
    // has to come before the pairs, which overwrite single entries.
    for (int C = 0; C < 256; ++C) Upper[C] = Lower[C] = static_cast<uint8_t>(C);
    auto Pair = [this](int Capital, int Small) {
      Upper[Small] = static_cast<uint8_t>(Capital);
      Lower[Capital] = static_cast<uint8_t>(Small);
    };
    for (int C = 'a'; C <= 'z'; ++C) Pair(C - 32, C);
    // The small letter lies 32 above its capital: 0xE9 pairs with 0xC9. 0xF7 is the division sign
    // and would pair with the multiplication sign at 0xD7. The loop stops at 0xFE because 0xFF -
    // 32 is 0xDF, the sharp s; the capital of 0xFF is at 0x9F and is paired below.
    for (int C = 0xE0; C <= 0xFE; ++C)
      if (C != 0xF7) Pair(C - 32, C);
    Pair(0x8A, 0x9A);  // S caron
    Pair(0x8C, 0x9C);  // OE
    Pair(0x8E, 0x9E);  // Z caron
    Pair(0x9F, 0xFF);  // Y diaeresis
  }
};
constexpr TAnsiCaseTables AnsiCase;

// ---- ICU collation per Windows locale id ----
// Windows' string sort that ignores non-spacing marks is a primary-strength collator: accents are
// ignored, case counts through the case level (off when case is ignored), and punctuation is not
// ignorable. Collators are opened once per locale and shared: ICU allows concurrent comparisons
// on one collator.
struct TCollatorCloser {
  void operator()(UCollator* C) const { ucol_close(C); }
};
using TCollatorPtr = std::unique_ptr<UCollator, TCollatorCloser>;

// What one locale needs, complete before FindLocale publishes it and read without a lock
// afterwards. Both collators are non-null in a published entry, so callers test the entry pointer
// alone.
struct TLocaleEntry {
  std::string IcuName;
  TCollatorPtr CaseSensitive;
  TCollatorPtr CaseInsensitive;
  std::array<uint8_t, 256> Upper{};
  std::array<uint8_t, 256> Lower{};
};

// Returns null when ICU cannot open or configure the collator; the smart pointer then closes a
// collator that was already open. Status is passed on through the attribute calls, because ICU
// functions do nothing once it holds a failure, so one test after the last call covers both.
TCollatorPtr OpenCollator(const std::string& Name, bool CaseLevel) {
  UErrorCode Status = U_ZERO_ERROR;
  TCollatorPtr C(ucol_open(Name.c_str(), &Status));
  if (U_FAILURE(Status) || !C) return nullptr;
  ucol_setStrength(C.get(), UCOL_PRIMARY);
  ucol_setAttribute(C.get(), UCOL_CASE_LEVEL, CaseLevel ? UCOL_ON : UCOL_OFF, &Status);
  ucol_setAttribute(C.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &Status);
  if (U_FAILURE(Status)) return nullptr;
  return C;
}

// Per-character casing keeps lengths equal: a character whose mapping is not one character of
// the code page (sharp s to SS, Turkish dotted capital I) stays as it is.
void BuildCaseTable(const std::string& Name, bool ToUpper, std::array<uint8_t, 256>& Table) {
  for (int B = 0; B < 256; ++B) {
    Table[B] = static_cast<uint8_t>(B);
    // Each byte is mapped as a text of one UTF-16 unit. Out has room for mappings that grow, and
    // such a result is seen by N and refused.
    UChar In = AnsiCharToUtf16(static_cast<uint8_t>(B));
    UChar Out[4];
    UErrorCode Status = U_ZERO_ERROR;
    int32_t N = ToUpper ? u_strToUpper(Out, 4, &In, 1, Name.c_str(), &Status)
                        : u_strToLower(Out, 4, &In, 1, Name.c_str(), &Status);
    uint8_t Mapped;
    // Mapped is set only when the conversion back to the code page succeeds, so it must stay the
    // last condition. Otherwise the identity value stored at the top of the loop remains.
    if (U_SUCCESS(Status) && N == 1 && Utf16CharToAnsi(Out[0], Mapped)) Table[B] = Mapped;
  }
}

// Builds everything for a locale or returns null; a half-filled entry never leaves this function.
// The case tables are built last, so a locale without usable collators does not cost 512 mappings.
std::unique_ptr<TLocaleEntry> BuildLocaleEntry(uint32_t LocaleID) {
  char Name[ULOC_FULLNAME_CAPACITY];
  UErrorCode Status = U_ZERO_ERROR;
  int32_t N = uloc_getLocaleForLCID(LocaleID, Name, sizeof(Name), &Status);
  // A name of exactly sizeof(Name) characters has no room for its terminator, and ICU reports that
  // as a warning, which U_FAILURE lets pass. The test on N catches it.
  if (U_FAILURE(Status) || N <= 0 || N >= static_cast<int32_t>(sizeof(Name))) return nullptr;
  auto Entry = std::make_unique<TLocaleEntry>();
  Entry->IcuName.assign(Name, static_cast<size_t>(N));
  Entry->CaseSensitive = OpenCollator(Entry->IcuName, true);
  Entry->CaseInsensitive = OpenCollator(Entry->IcuName, false);
  if (!Entry->CaseSensitive || !Entry->CaseInsensitive) return nullptr;
  BuildCaseTable(Entry->IcuName, true, Entry->Upper);
  BuildCaseTable(Entry->IcuName, false, Entry->Lower);
  return Entry;
}

// Entries live for the whole process; a locale ICU does not know is remembered as null.
const TLocaleEntry* FindLocale(uint32_t LocaleID) {
  static std::shared_mutex Section;
  static std::unordered_map<uint32_t, std::unique_ptr<TLocaleEntry>> Entries;
  {
    // The common case, a locale seen before, takes the shared lock only, so comparisons on several
    // threads do not wait for each other. A stored null counts as found, and an unknown locale is
    // not looked up in ICU again.
    std::shared_lock Lock(Section);
    auto It = Entries.find(LocaleID);
    if (It != Entries.end()) return It->second.get();
  }
  // Built without holding the lock, since opening collators is slow. Two threads may therefore
  // build the same locale at once.
  auto Built = BuildLocaleEntry(LocaleID);
  std::unique_lock Lock(Section);
  // When another thread stored the locale first, try_emplace keeps that entry and this one is
  // dropped. The returned pointer outlives the lock: entries are not erased, and a rehash moves
  // the unique_ptr but not the object it owns.
  auto [It, Inserted] = Entries.try_emplace(LocaleID, std::move(Built));
  return It->second.get();
}

// The text up to its first zero byte, as null-terminated buffers are read.
std::string_view CutAtTerminator(std::string_view Text) {
  // Returns a view into Text, so it is valid only as long as the caller's characters are.
  size_t Z = Text.find('\0');
  return Z == std::string_view::npos ? Text : Text.substr(0, Z);
}

int32_t CollateResult(UCollationResult R) {
  return R == UCOL_LESS ? -1 : (R == UCOL_GREATER ? 1 : 0);
}

// Locale 0: an unsigned byte comparison up to the first difference or the common terminator.
// (Bytes after a terminator are never looked at: they are not part of the text.)
int32_t CompareAnsiBytes(std::string_view A, std::string_view B, uint32_t Limit,
                         bool CaseInsensitive) {
  // Without a limit the loop runs one step past A, so that the end of A, read as 0, meets whatever
  // B has there. "ab" against "abc" compares 0 with 'c' at index 2 and gives -1; without the extra
  // step the two would be equal.
  size_t N = Limit == 0 ? A.size() + 1 : Limit;
  for (size_t I = 0; I < N; ++I) {
    uint8_t CA = I < A.size() ? Byte(A[I]) : 0;
    uint8_t CB = I < B.size() ? Byte(B[I]) : 0;
    if (CaseInsensitive) {
      CA = AnsiCase.Upper[CA];
      CB = AnsiCase.Upper[CB];
    }
    if (CA != CB) return CA < CB ? -1 : 1;
    // Both texts ended here: CA equals CB at this point. With a limit beyond both lengths this
    // ends the loop early.
    if (CA == 0) return 0;
  }
  return 0;
}

}  // namespace

// ---- Object release and bits ----

bool IsBitSet(uint32_t Value, uint32_t Bit) {
  // The bit number is taken modulo 32, so 33 means bit 1. A shift by 32 or more would be
  // undefined.
  return (Value >> (Bit % 32)) & 1u;
}

void SetBitState(uint32_t& Value, uint32_t Bit, bool State) {
  uint32_t Mask = 1u << (Bit % 32);
  Value = State ? (Value | Mask) : (Value & ~Mask);
}

std::string CharSetToString(const TCairnCharSet& Set) {
  std::string Result;
  // Starts at 1, so a zero in the set is not listed. A set sent through this function and
  // StringToCharSet comes back without its member 0.
  for (int C = 1; C < 256; ++C)
    if (CharInSet(Set, static_cast<uint8_t>(C))) Result.push_back(static_cast<char>(C));
  return Result;
}

void StringToCharSet(std::string_view Text, TCairnCharSet& Set) {
  // The set is emptied first; the result holds the characters of Text and nothing from before.
  // Duplicates in Text have no further effect.
  Set.fill(0);
  for (char C : Text) IncludeChar(Set, Byte(C));
}

// The highest value is followed by 1, which avoids signed overflow and skips the negative range.
// Other values just go up by one, so -1 still gives 0.
int32_t IncWrapToOne(int32_t Value) {
  return Value == std::numeric_limits<int32_t>::max() ? 1 : Value + 1;
}

// Subtracts in unsigned arithmetic, where wrapping is defined. The lowest value has no positive
// counterpart and comes back unchanged, where a plain minus would be undefined.
int32_t NegateInteger(int32_t Value) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(Value));
}

// ---- Words of query plans ----

std::string OptimizeLevelToText(int32_t Level) {
  // A level outside 0 to 2 gives an empty text, not an error; the join and merge functions below
  // answer unknown codes the same way.
  switch (Level) {
    case 0:
      return "UN-OPTIMIZED";
    case 1:
      return "PARTIALLY-OPTIMIZED";
    case 2:
      return "OPTIMIZED";
    default:
      return {};
  }
}

std::string JoinTypeToText(int32_t JoinType) {
  switch (JoinType) {
    case 0:
      return "CARTESIAN JOIN";
    case 1:
      return "INNER JOIN";
    case 2:
      return "LEFT OUTER JOIN";
    default:
      return {};
  }
}

std::string MergeTypeToText(int32_t MergeType) {
  // The codes start at 1 here, unlike the join types: 0 gives an empty text.
  switch (MergeType) {
    case 1:
      return "UNION";
    case 2:
      return "UNION ALL";
    case 3:
      return "INTERSECT";
    case 4:
      return "INTERSECT ALL";
    case 5:
      return "EXCEPT";
    case 6:
      return "EXCEPT ALL";
    default:
      return {};
  }
}

std::string DataTypeToSQLTypeName(uint8_t DataType, uint8_t SubType, int32_t Size,
                                  int32_t Decimals) {
  // Character types show one less than Size, so a Size of 21 is written VARCHAR(20), while BYTES
  // and VARBYTES show Size itself. The subtraction is done in 64 bits so that the lowest Size
  // cannot overflow.
  const std::string N = std::to_string(static_cast<int64_t>(Size) - 1);
  const std::string S = std::to_string(Size);
  switch (DataType) {
    case dtString:
      if (SubType == subFixed) return "CHAR(" + N + ")";
      if (SubType == subWide) return "WIDECHAR(" + N + ")";
      if (SubType == subGUID) return "GUID";
      return "VARCHAR(" + N + ")";
    case dtDate:
      return "DATE";
    case dtBlob:
      if (SubType == subMemo) return "MEMO";
      if (SubType == subGraphic) return "GRAPHIC";
      return "BLOB";
    case dtBoolean:
      return "BOOLEAN";
    case dtSmallInt:
      return "SMALLINT";
    case dtInteger:
      return SubType == subAutoInc ? "AUTOINC" : "INTEGER";
    case dtFloat:
      return SubType == subMoney ? "MONEY" : "FLOAT";
    case dtDecimal:
      // The precision is written as 0 whatever the column holds; only the number of decimals
      // varies.
      return "DECIMAL(0," + std::to_string(Decimals) + ")";
    case dtBytes:
      return "BYTES(" + S + ")";
    case dtTime:
      return "TIME";
    case dtTimestamp:
      return "TIMESTAMP";
    case dtWord:
      return "WORD";
    case dtVarBytes:
      return "VARBYTES(" + S + ")";
    case dtLargeInt:
      return "LARGEINT";
    default:
      return {};
  }
}

// ---- 8-bit text routines ----

void SplitFirstPart(std::string& Remaining, std::string_view Separator, std::string& Piece) {
  // An empty separator would be found at position 0 without consuming anything, and
  // SplitStringToList would never end. It is treated as not found, so the whole text becomes the
  // piece.
  size_t P = Separator.empty() ? std::string::npos : Remaining.find(Separator);
  if (P == std::string::npos) {
    Piece = std::move(Remaining);
    Remaining.clear();
    return;
  }
  Piece = Remaining.substr(0, P);
  // Drops the piece together with its separator, so the next call starts at the first character
  // after it.
  Remaining.erase(0, P + Separator.size());
}

void SplitStringToList(std::string_view Text, std::string_view Separator,
                       std::vector<std::string>& List) {
  // The list is cleared before Text is copied, so Text must not be a view of one of the list's own
  // elements.
  List.clear();
  std::string Remaining(Text);
  std::string Piece;
  // The loop ends when nothing remains, so a separator at the very end adds no empty piece: "a,,b"
  // gives "a", "" and "b", but "a," gives only "a". An empty text gives an empty list.
  while (!Remaining.empty()) {
    SplitFirstPart(Remaining, Separator, Piece);
    List.push_back(Piece);
  }
}

std::string PadStringLeft(std::string_view Text, int32_t Length, char Fill) {
  std::string Result(Text);
  // Length counts bytes. A text already that long is returned whole, not cut, and a zero or
  // negative Length pads nothing. The sign test must precede the cast, which would make a negative
  // Length huge.
  if (Length > 0 && Result.size() < static_cast<size_t>(Length))
    Result.insert(0, static_cast<size_t>(Length) - Result.size(), Fill);
  return Result;
}

std::string PadStringRight(std::string_view Text, int32_t Length, char Fill) {
  std::string Result(Text);
  if (Length > 0 && Result.size() < static_cast<size_t>(Length))
    Result.append(static_cast<size_t>(Length) - Result.size(), Fill);
  return Result;
}

std::string RepeatString(std::string_view Text, int32_t Count) {
  std::string Result;
  if (Count <= 0) return Result;
  Result.reserve(Text.size() * static_cast<size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) Result.append(Text);
  return Result;
}

std::string LeftString(std::string_view Text, int32_t Count) {
  if (Count <= 0) return {};
  return std::string(Text.substr(0, static_cast<size_t>(Count)));
}

std::string RightString(std::string_view Text, int32_t Count) {
  if (Count <= 0) return {};
  // The count is limited to the text's size, so asking for more than there is returns the whole
  // text and the subtraction below cannot wrap.
  size_t N = std::min(Text.size(), static_cast<size_t>(Count));
  return std::string(Text.substr(Text.size() - N));
}

// Positions start at 1: CopyString("abcdef", 3, 2) gives "cd". A Start below 1 is moved to 1
// without shortening Count, so Start -2 with Count 3 gives the first three characters.
std::string CopyString(std::string_view Text, int32_t Start, int32_t Count) {
  if (Count <= 0) return {};
  if (Start < 1) Start = 1;
  size_t From = static_cast<size_t>(Start) - 1;
  if (From >= Text.size()) return {};
  return std::string(Text.substr(From, static_cast<size_t>(Count)));
}

int32_t PosOfString(std::string_view SubText, std::string_view Text) {
  // Positions are counted from 1, which leaves 0 free to mean not found. An empty SubText counts
  // as not found too.
  if (SubText.empty()) return 0;
  size_t P = Text.find(SubText);
  return P == std::string_view::npos ? 0 : static_cast<int32_t>(P + 1);
}

int32_t LastPosOfString(std::string_view SubText, std::string_view Text) {
  if (SubText.empty()) return 0;
  // Tries start positions from the end down to 1. Near the end substr yields fewer characters than
  // SubText and so cannot be equal: for "ab" in "abab", position 4 gives "b" and position 3 gives
  // the match.
  for (size_t Start = Text.size(); Start >= 1; --Start)
    if (Text.substr(Start - 1, SubText.size()) == SubText) return static_cast<int32_t>(Start);
  return 0;
}

std::string RemoveLineBreaks(std::string_view Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (char C : Text)
    if (C != '\r' && C != '\n') Result.push_back(C);
  return Result;
}

std::string UnquoteString(char QuoteKind, std::string_view Text) {
  // Any QuoteKind other than the two quote characters selects both kinds. A pair must still be two
  // of the same character, as the loop compares the neighbours with each other.
  auto IsKind = [QuoteKind](char C) {
    if (QuoteKind == '"') return C == '"';
    if (QuoteKind == '\'') return C == '\'';
    return C == '"' || C == '\'';
  };
  // Built backwards: a pair found while scanning from the end keeps one quote and the scan
  // goes on before the pair, so three quotes give two.
  std::string Reversed;
  Reversed.reserve(Text.size());
  size_t I = Text.size();
  while (I > 0) {
    char C = Text[I - 1];
    Reversed.push_back(C);
    if (I >= 2 && IsKind(C) && Text[I - 2] == C)
      I -= 2;
    else
      I -= 1;
  }
  return std::string(Reversed.rbegin(), Reversed.rend());
}

// Builds an expression of quoted runs joined with character codes: an a, a tab and a b become
// 'a'+#9+'b'. InLiteral records whether a quote is open. The result starts with an opened quote,
// so a text beginning with a control character starts with '' and an empty text gives ''.
std::string QuoteStringLiteral(std::string_view Text) {
  std::string Result = "'";
  bool InLiteral = true;
  for (char C : Text) {
    // The comparison is on the unsigned byte; as a signed char, bytes from 0x80 up could be
    // negative and would be written as codes.
    if (Byte(C) < 32) {
      if (InLiteral) Result.push_back('\'');
      InLiteral = false;
      Result += "+#" + std::to_string(Byte(C));
      continue;
    }
    if (!InLiteral) {
      Result += "+'";
      InLiteral = true;
    }
    Result.push_back(C);
    // A quote inside the literal is doubled, so it does not end the literal.
    if (C == '\'') Result.push_back('\'');
  }
  if (InLiteral) Result.push_back('\'');
  return Result;
}

// ---- Null-terminated buffers ----

std::string_view NullTermView(std::span<const char> Buffer) {
  const char* Z = static_cast<const char*>(std::memchr(Buffer.data(), 0, Buffer.size()));
  return std::string_view(Buffer.data(),
                          Z ? static_cast<size_t>(Z - Buffer.data()) : Buffer.size());
}

namespace {
// Writes a text cut to the destination's room and terminates it; the length written.
size_t StoreText(std::string_view Text, std::span<char> Dest) {
  // With no room even for the terminator nothing is written. Otherwise one byte is kept for it, so
  // a Dest of 4 takes at most 3 characters, and the length returned leaves the terminator out.
  if (Dest.empty()) return 0;
  size_t N = std::min(Text.size(), Dest.size() - 1);
  // memmove, because Text may lie in Dest itself. An empty text skips the call, since its pointer
  // may be null.
  if (N > 0) std::memmove(Dest.data(), Text.data(), N);
  Dest[N] = '\0';
  return N;
}
}  // namespace

void TrimCharLeft(std::span<char> Buffer, char C) {
  std::string_view Text = NullTermView(Buffer);
  size_t Skip = 0;
  while (Skip < Text.size() && Text[Skip] == C) ++Skip;
  // Returning here when nothing is trimmed also protects a buffer without a terminator: from this
  // point on Rest is smaller than the buffer, so the zero written at Rest lies inside it.
  if (Skip == 0) return;
  size_t Rest = Text.size() - Skip;
  // Source and target overlap in the same buffer, which memcpy would not allow. For "xxab" and
  // 'x', two bytes move to the front and the zero goes to index 2.
  std::memmove(Buffer.data(), Buffer.data() + Skip, Rest);
  Buffer[Rest] = '\0';
}

void TrimCharRight(std::span<char> Buffer, char C) {
  std::string_view Text = NullTermView(Buffer);
  size_t N = Text.size();
  while (N > 0 && Text[N - 1] == C) --N;
  // Written only when something was trimmed; N is then below the old length and inside the buffer.
  if (N < Text.size()) Buffer[N] = '\0';
}

void TrimCharBothEnds(std::span<char> Buffer, char C) {
  TrimCharLeft(Buffer, C);
  TrimCharRight(Buffer, C);
}

size_t CopyNullTermString(std::string_view Source, size_t MaxLength, std::span<char> Dest) {
  Source = CutAtTerminator(Source);
  return StoreText(Source.substr(0, std::min(MaxLength, Source.size())), Dest);
}

// Gives the last Count characters. A text shorter than Count gives an empty result, unlike
// RightString, which returns the whole text. When Dest is too small, StoreText keeps the beginning
// of that tail.
size_t RightOfNullTermString(std::string_view Source, size_t Count, std::span<char> Dest) {
  Source = CutAtTerminator(Source);
  if (Source.size() < Count) return StoreText({}, Dest);
  return StoreText(Source.substr(Source.size() - Count), Dest);
}

size_t RepeatNullTermString(std::string_view Source, int32_t Count, std::span<char> Dest) {
  Source = CutAtTerminator(Source);
  if (Dest.empty()) return 0;
  size_t Written = 0;
  // Stops after Count copies or when only the terminator's byte is left. The last copy may be
  // partial: "abc" three times into 6 bytes gives "abcab". The copy uses memcpy, so Source must
  // not overlap Dest.
  for (int32_t I = 0; I < Count && Written + 1 < Dest.size(); ++I) {
    size_t N = std::min(Source.size(), Dest.size() - 1 - Written);
    std::memcpy(Dest.data() + Written, Source.data(), N);
    Written += N;
  }
  Dest[Written] = '\0';
  return Written;
}

int32_t PosInNullTermString(std::string_view SubText, std::string_view Text) {
  return PosOfString(CutAtTerminator(SubText), CutAtTerminator(Text));
}

int32_t CountOccurrences(std::string_view SubText, std::string_view Text) {
  SubText = CutAtTerminator(SubText);
  Text = CutAtTerminator(Text);
  if (SubText.empty()) return 0;
  int32_t Count = 0;
  // Continues after the whole match, so matches do not overlap: "aa" occurs twice in "aaaa" and
  // once in "aaa".
  for (size_t P = Text.find(SubText); P != std::string_view::npos;
       P = Text.find(SubText, P + SubText.size()))
    ++Count;
  return Count;
}

size_t ReplacedLength(std::string_view SearchText, std::string_view Replacement,
                      std::string_view Text) {
  SearchText = CutAtTerminator(SearchText);
  Replacement = CutAtTerminator(Replacement);
  Text = CutAtTerminator(Text);
  size_t N = static_cast<size_t>(CountOccurrences(SearchText, Text));
  // The matches are taken off before the replacements are added. They do not overlap, so the
  // subtraction cannot go below zero. Replacing "-" with "--" in "a-b-c" gives 5 - 2 + 4 = 7. An
  // empty SearchText counts 0 matches and leaves the length as it is.
  return Text.size() - N * SearchText.size() + N * Replacement.size();
}

size_t ReplaceAllInNullTermString(std::string_view SearchText, std::string_view Replacement,
                                  std::string_view Text, std::span<char> Dest) {
  SearchText = CutAtTerminator(SearchText);
  Replacement = CutAtTerminator(Replacement);
  Text = CutAtTerminator(Text);
  // An empty SearchText would match at each step without moving on, so it means no replacement.
  // Text is still copied to Dest.
  if (SearchText.empty() || SearchText == Replacement) return StoreText(Text, Dest);
  // The result is put together apart from Dest, so Text and Replacement may lie in Dest: nothing
  // there is overwritten until the end.
  std::string Result;
  Result.reserve(ReplacedLength(SearchText, Replacement, Text));
  size_t From = 0;
  for (size_t P = Text.find(SearchText); P != std::string_view::npos;
       P = Text.find(SearchText, From)) {
    Result.append(Text.substr(From, P - From));
    Result.append(Replacement);
    // Searching goes on behind the match in the source text, so inserted text is not searched
    // again and replacing "a" with "aa" ends.
    From = P + SearchText.size();
  }
  Result.append(Text.substr(From));
  return StoreText(Result, Dest);
}

// ---- LIKE and wildcard masks ----

bool MatchLikePattern(uint32_t LocaleID, std::string_view Value, std::string_view Pattern,
                      char Escape) {
  // Walks both texts once and returns to the latest "%" on a mismatch. For "abc" and "%c", the run
  // first takes nothing and 'a' fails against 'c'; it then takes 'a', then 'b', after which 'c'
  // matches and both texts are used up.
  Value = CutAtTerminator(Value);
  Pattern = CutAtTerminator(Pattern);
  const bool HasEscape = Escape != '\0';
  // Byte offsets of the next characters to compare. They move through NextLocaleChar, so that a
  // double-byte character of a non-zero locale is passed as one character.
  size_t V = 0, P = 0;
  bool BacktrackSet = false;
  size_t BackP = 0, BackV = 0;
  for (;;) {
    // 1. The rest of the pattern is a single "%".
    if (Pattern.substr(P) == "%") return true;
    bool Mismatch = false;
    if (V >= Value.size()) {
      // 2. Value exhausted: only unescaped "%" may remain.
      bool OnlyRuns = true;
      // An empty rest of the pattern passes this loop too, which is how an exact match ends. When
      // the escape character is itself "%", what remains is not taken for a run.
      for (size_t I = P; I < Pattern.size(); ++I)
        if (Pattern[I] != '%' || (HasEscape && Pattern[I] == Escape)) {
          OnlyRuns = false;
          break;
        }
      if (OnlyRuns) return true;
      Mismatch = true;
    } else {
      bool Literal = false;
      if (HasEscape && P < Pattern.size() && Pattern[P] == Escape) {
        // 3. The escaped character is compared literally; an escape at the very end of the
        // pattern matches nothing.
        NextLocaleChar(LocaleID, Pattern, P);
        // Keeps the next two tests from treating an escaped "%" or "_" as a wildcard; the
        // character goes straight to the comparison.
        Literal = true;
      }
      if (!Literal && P < Pattern.size() && Pattern[P] == '%') {
        // 4. Remember where the run started and try matching nothing first.
        BacktrackSet = true;
        // Points at the "%" itself, not behind it, so a retry comes through this branch again and
        // records the new value position. An earlier "%" need not be kept: whatever it could still
        // take, the later one can take as well.
        BackP = P;
        BackV = V;
        NextLocaleChar(LocaleID, Pattern, P);
        continue;
      }
      if (!Literal && P < Pattern.size() && Pattern[P] == '_') {
        // 5.
        NextLocaleChar(LocaleID, Value, V);
        NextLocaleChar(LocaleID, Pattern, P);
        continue;
      }
      // 6.
      if (P < Pattern.size() && CompareMultiByteChar(LocaleID, Value, V, Pattern, P) == 0) {
        NextLocaleChar(LocaleID, Value, V);
        NextLocaleChar(LocaleID, Pattern, P);
        continue;
      }
      Mismatch = true;
    }
    // 7. Let the last "%" take one more character (the point is only ever set while value
    // characters remain, so this always makes progress).
    if (Mismatch) {
      if (!BacktrackSet) return false;
      P = BackP;
      V = BackV;
      NextLocaleChar(LocaleID, Value, V);
      // Cleared so that the point is set again only if the loop reaches the "%" with value
      // characters left. With the value used up, the next mismatch ends the search.
      BacktrackSet = false;
    }
  }
}

namespace {
// Folds case with the fixed Windows-1252 table, so WildcardMatch does not depend on a locale.
bool CompareCharsWithCase(char A, char B, bool CaseSensitive) {
  if (CaseSensitive) return A == B;
  return AnsiCase.Upper[Byte(A)] == AnsiCase.Upper[Byte(B)];
}
}  // namespace

// The rules apply to the rest of the value from i and the rest of the mask from j. They are
// worked out from the ends backwards, one row per value position, so a mask full of runs cannot
// make the matcher backtrack exponentially (user names and addresses come from the network).
bool WildcardMatch(std::string_view Value, std::string_view Mask, bool SQLStyle,
                   std::string_view Escape, bool CaseSensitive) {
  const char Run = SQLStyle ? '%' : '*';
  // An escape counts only when it is exactly one byte; an empty or longer text means no escape.
  const bool HasEscape = Escape.size() == 1;
  const char EscapeChar = HasEscape ? Escape[0] : '\0';
  const size_t N = Value.size(), M = Mask.size();
  // Row i+1 (Next) and row i (Row); entry j tells whether Value[i..] matches Mask[j..].
  std::vector<uint8_t> Next(M + 1), Row(M + 1);
  // Empty value (rule 2): the rest of the mask is empty or only runs.
  Next[M] = 1;
  // Runs from the end because an entry needs the one to its right. For the mask "a*" the row is 0,
  // 1, 1: an empty value matches "*" and the empty mask, but not "a*".
  for (size_t J = M; J-- > 0;) Next[J] = (Mask[J] == Run) && Next[J + 1];
  for (size_t I = N; I-- > 0;) {
    // The order of the branches carries the rules: the escape is tested before the wildcards, so
    // an escaped one is compared as a plain character. J goes down because the run branch reads
    // Row[J + 1] of the row being filled.
    for (size_t J = M + 1; J-- > 0;) {
      std::string_view Rest = Mask.substr(J);
      bool R;
      if (Rest.size() == 1 && Rest[0] == Run) {
        R = true;  // 1.
      } else if (Rest.size() >= 2 && HasEscape && Rest[0] == EscapeChar) {
        // The escape and the character behind it use up two mask positions but one value
        // character, hence J + 2 in the next row.
        R = CompareCharsWithCase(Rest[1], Value[I], CaseSensitive) && Next[J + 2];  // 3.
      } else if (!Rest.empty() && Rest[0] == Run) {
        // Row[J + 1] lets the run take nothing; Next[J] lets it take Value[I] and stay open for
        // more.
        R = Row[J + 1] || Next[J];  // 4.
      } else if (SQLStyle && !Rest.empty() && Rest[0] == '_') {
        R = Next[J + 1];  // 5.
      } else if (!Rest.empty()) {
        R = CompareCharsWithCase(Rest[0], Value[I], CaseSensitive) && Next[J + 1];  // 6.
      } else {
        R = false;  // value left, mask used up
      }
      Row[J] = R;
    }
    // The finished row becomes the next one, so two rows suffice whatever the length of the value.
    // After the last pass Next is the row for the whole value, and its entry 0 is the answer.
    std::swap(Row, Next);
  }
  return Next[0] != 0;
}

// ---- Paths, names and delimiters ----

std::string_view TrimBlanks(std::string_view Text) {
  // Removes spaces only; tabs and other white space stay. The result is a view into Text and lives
  // no longer than it.
  size_t B = 0, E = Text.size();
  while (B < E && Text[B] == ' ') ++B;
  while (E > B && Text[E - 1] == ' ') --E;
  return Text.substr(B, E - B);
}

namespace {

// Position of the extension's dot: the last "." after the last path delimiter.
size_t ExtensionStart(std::string_view Name) {
  size_t Dot = Name.rfind('.');
  if (Dot == std::string_view::npos) return Dot;
  size_t Delim = Name.find_last_of("\\/:");
  // A dot in a directory name is not an extension: in "C:\a.b\file" the last delimiter follows the
  // dot, so there is none. The position returned includes the dot.
  if (Delim != std::string_view::npos && Delim > Dot) return std::string_view::npos;
  return Dot;
}
}  // namespace

void PathDelimiterText(std::string& Text) {
  Text = "\\";
}
void AltPathDelimiterText(std::string& Text) {
  Text = "/";
}
void DriveDelimiterText(std::string& Text) {
  Text = ":";
}
void ExtensionDelimiterText(std::string& Text) {
  Text = ".";
}

std::string ForwardToBackslashes(std::string_view Text) {
  std::string Result(Text);
  std::replace(Result.begin(), Result.end(), '/', '\\');
  return Result;
}

std::string RemoveFileExtension(std::string_view FileName, std::string_view Extension) {
  size_t Dot = ExtensionStart(FileName);
  if (Dot == std::string_view::npos) return std::string(FileName);
  // Extension is compared with its dot and without regard to case, so it must be given as ".dat".
  // An empty Extension removes whatever extension there is.
  if (!Extension.empty() && CompareTextNoCase(FileName.substr(Dot), Extension) != 0)
    return std::string(FileName);
  return std::string(FileName.substr(0, Dot));
}

std::string ChangeOrAppendExtension(std::string_view FileName, std::string_view ExpectedExtension,
                                    std::string_view NewExtension) {
  std::string_view Name = TrimBlanks(FileName);
  size_t Dot = ExtensionStart(Name);
  // Only the expected extension is replaced; another one is kept and the new one added behind it.
  // With ".dat" expected and ".idx" new, "a.dat" gives "a.idx" and "a.txt" gives "a.txt.idx".
  if (Dot != std::string_view::npos && CompareTextNoCase(Name.substr(Dot), ExpectedExtension) == 0)
    return std::string(Name.substr(0, Dot)) + std::string(NewExtension);
  return std::string(Name) + std::string(NewExtension);
}

std::string AddTrailingBackslash(std::string_view Path) {
  std::string Result(TrimBlanks(Path));
  // An empty path stays empty, since a lone backslash would turn it into the root directory. Only
  // a backslash counts as already present, not a forward slash.
  if (!Result.empty() && Result.back() != '\\') Result.push_back('\\');
  return Result;
}

std::string RemoveTrailingBackslash(std::string_view Path) {
  std::string_view P = TrimBlanks(Path);
  if (!P.empty() && P.back() == '\\') P.remove_suffix(1);
  return std::string(P);
}

std::string RemoveLeadingBackslash(std::string_view Path) {
  std::string_view P = TrimBlanks(Path);
  if (!P.empty() && P.front() == '\\') P.remove_prefix(1);
  return std::string(P);
}

std::string StripLeadingBackslashes(std::string_view Path) {
  std::string_view P = TrimBlanks(Path);
  while (!P.empty() && P.front() == '\\') P = TrimBlanks(P.substr(1));
  return std::string(P);
}

std::string StripTrailingBackslashes(std::string_view Path) {
  std::string_view P = TrimBlanks(Path);
  while (!P.empty() && P.back() == '\\') P = TrimBlanks(P.substr(0, P.size() - 1));
  return std::string(P);
}

std::string StripBackslashes(std::string_view Path) {
  return StripTrailingBackslashes(StripLeadingBackslashes(Path));
}

bool NameHasPath(std::string_view Name) {
  return Name.find_first_of(":\\/") != std::string_view::npos;
}

bool IsMemoryDatabaseName(std::string_view DatabaseName) {
  // Surrounding blanks and backslashes and the case of the letters do not matter: "\memory\" is
  // accepted too.
  return CompareTextNoCase(StripBackslashes(DatabaseName), "Memory") == 0;
}

std::string TableNameFromFileName(std::string_view FileName, std::string_view Extension) {
  // Cuts the directory first and then the extension: "C:\db\orders.dat" with ".dat" gives
  // "orders".
  size_t Delim = FileName.find_last_of("\\/:");
  std::string_view Name = Delim == std::string_view::npos ? FileName : FileName.substr(Delim + 1);
  return RemoveFileExtension(Name, Extension);
}

// ---- Sortable key bytes ----

namespace {
// Puts the highest byte first, so that comparing keys byte by byte from the left gives the order
// of the unsigned numbers. 0x01020304 becomes 01 02 03 04 on any host byte order.
template <size_t N>
std::array<uint8_t, N> BigEndian(uint64_t Bits) {
  std::array<uint8_t, N> Key{};
  for (size_t I = 0; I < N; ++I) Key[I] = static_cast<uint8_t>(Bits >> (8 * (N - 1 - I)));
  return Key;
}

// Reverses BigEndian by shifting the bytes in from the left. With N below 8 the upper bits stay 0,
// and the callers narrow the result to the key's width.
template <size_t N>
uint64_t FromBigEndian(std::span<const uint8_t, N> Key) {
  uint64_t Bits = 0;
  for (size_t I = 0; I < N; ++I) Bits = (Bits << 8) | Key[I];
  return Bits;
}
}  // namespace

// Flipping the sign bit moves the negative numbers below the others in unsigned order: -1 becomes
// 7F FF FF FF, 0 becomes 80 00 00 00 and 1 becomes 80 00 00 01. The 16-bit and 64-bit signed keys
// work alike.
std::array<uint8_t, 4> Int32ToKeyBytes(int32_t Value) {
  return BigEndian<4>(static_cast<uint32_t>(Value) ^ 0x80000000u);
}

std::array<uint8_t, 8> Int64ToKeyBytes(int64_t Value) {
  return BigEndian<8>(static_cast<uint64_t>(Value) ^ 0x8000000000000000ull);
}

// The scaled integer inside orders like the amount itself, so its 64-bit key serves.
std::array<uint8_t, 8> CurrencyToKeyBytes(TCurrency Value) {
  return Int64ToKeyBytes(Value.Value);
}

std::array<uint8_t, 2> SmallIntToKeyBytes(int16_t Value) {
  return BigEndian<2>(static_cast<uint16_t>(Value) ^ 0x8000u);
}

// Unsigned already, so no bit is flipped. Word and SmallInt keys are therefore not comparable with
// each other.
std::array<uint8_t, 2> WordToKeyBytes(uint16_t Value) {
  return BigEndian<2>(Value);
}

std::array<uint8_t, 8> FloatToKeyBytes(double Value) {
  if (Value == 0.0) Value = 0.0;  // -0 sorts with +0
  uint64_t Bits = std::bit_cast<uint64_t>(Value);
  // Positive doubles order like their bits and only need the top bit set to lie above the
  // negatives. Negative ones order the other way round, so all their bits are inverted: -2.0
  // starts 3F FF, -1.0 starts 40 0F and 1.0 starts BF F0.
  if (Bits & 0x8000000000000000ull)
    Bits = ~Bits;
  else
    Bits |= 0x8000000000000000ull;
  return BigEndian<8>(Bits);
}

int32_t KeyBytesToInt32(std::span<const uint8_t, 4> Key) {
  return static_cast<int32_t>(static_cast<uint32_t>(FromBigEndian<4>(Key)) ^ 0x80000000u);
}

int64_t KeyBytesToInt64(std::span<const uint8_t, 8> Key) {
  return static_cast<int64_t>(FromBigEndian<8>(Key) ^ 0x8000000000000000ull);
}

int16_t KeyBytesToSmallInt(std::span<const uint8_t, 2> Key) {
  return static_cast<int16_t>(static_cast<uint16_t>(FromBigEndian<2>(Key)) ^ 0x8000u);
}

uint16_t KeyBytesToWord(std::span<const uint8_t, 2> Key) {
  return static_cast<uint16_t>(FromBigEndian<2>(Key));
}

double KeyBytesToFloat(std::span<const uint8_t, 8> Key) {
  uint64_t Bits = FromBigEndian<8>(Key);
  // The key's top bit is set for values that were not negative, the reverse of the sign bit in a
  // double. A value of -0 comes back as +0, because FloatToKeyBytes merged them.
  if (Bits & 0x8000000000000000ull)
    Bits &= ~0x8000000000000000ull;
  else
    Bits = ~Bits;
  return std::bit_cast<double>(Bits);
}

// ---- Character classes ----

bool IsIdentStartChar(char C) {
  uint8_t B = Byte(C);
  // Bytes 128 to 254 count as letters whatever the locale; 255 does not.
  return (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') || B == '_' || (B >= 128 && B <= 254);
}

bool IsDigitChar(char C) {
  return C >= '0' && C <= '9';
}

bool IsIdentChar(char C) {
  return IsIdentStartChar(C) || IsDigitChar(C);
}

bool IsSpecialNameChar(char C) {
  return C == '!' || C == '$' || C == '@';
}

bool IsOperatorChar(char C) {
  switch (C) {
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '\\':
    case '`':
      return true;
    default:
      return false;
  }
}

// ---- Locale comparison and casing ----

std::optional<std::string> LocaleIDToIcuName(uint32_t LocaleID) {
  // No value is returned both for locale 0, which does not use ICU, and for an id that FindLocale
  // could not build.
  if (LocaleID == 0) return std::nullopt;
  const TLocaleEntry* Entry = FindLocale(LocaleID);
  if (!Entry) return std::nullopt;
  return Entry->IcuName;
}

std::string LocaleCollatorVersion(uint32_t LocaleID) {
  if (LocaleID == 0) return {};
  const TLocaleEntry* Entry = FindLocale(LocaleID);
  if (!Entry) return {};
  UVersionInfo Version;
  // ICU changes this version when its ordering rules change, so texts sorted under one version may
  // be out of order under another.
  ucol_getVersion(Entry->CaseSensitive.get(), Version);
  char Text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(Version, Text);
  return Text;
}

int32_t CompareLocaleStrings(uint32_t LocaleID, std::string_view A, std::string_view B,
                             uint32_t Length, bool CaseInsensitive) {
  A = CutAtTerminator(A);
  B = CutAtTerminator(B);
  if (LocaleID == 0) return CompareAnsiBytes(A, B, Length, CaseInsensitive);
  const TLocaleEntry* Entry = FindLocale(LocaleID);
  // An unknown locale gives -2, apart from the usual -1, 0 and 1. A caller that tests only for a
  // negative result would take it for "less".
  if (!Entry) return -2;
  // Length counts bytes of the code page, so the cut comes before the conversion to UTF-16. 0
  // means the whole text.
  if (Length > 0) {
    A = A.substr(0, std::min<size_t>(A.size(), Length));
    B = B.substr(0, std::min<size_t>(B.size(), Length));
  }
  std::u16string WA = AnsiToUtf16(A), WB = AnsiToUtf16(B);
  const UCollator* C = CaseInsensitive ? Entry->CaseInsensitive.get() : Entry->CaseSensitive.get();
  return CollateResult(
      ucol_strcoll(C, reinterpret_cast<const UChar*>(WA.data()), static_cast<int32_t>(WA.size()),
                   reinterpret_cast<const UChar*>(WB.data()), static_cast<int32_t>(WB.size())));
}

int32_t CompareLocaleChar(uint32_t LocaleID, char A, char B) {
  if (LocaleID == 0) return Byte(A) == Byte(B) ? 0 : (Byte(A) < Byte(B) ? -1 : 1);
  // Identical bytes are equal without a lookup, so this answers 0 even for an unknown locale;
  // differing bytes give -2 there.
  if (A == B) return 0;
  const TLocaleEntry* Entry = FindLocale(LocaleID);
  if (!Entry) return -2;
  UChar WA = AnsiCharToUtf16(Byte(A)), WB = AnsiCharToUtf16(Byte(B));
  // A zero byte is the terminator: an empty text.
  return CollateResult(ucol_strcoll(Entry->CaseSensitive.get(), &WA, A ? 1 : 0, &WB, B ? 1 : 0));
}

int32_t CompareLocaleChars(uint32_t LocaleID, char A, char B) {
  return CompareLocaleChar(LocaleID, A, B);
}

int32_t CompareMultiByteChar(uint32_t LocaleID, std::string_view A, size_t PosA, std::string_view B,
                             size_t PosB) {
  // Reading past the end yields 0, the same as a terminator, so positions at or beyond the end
  // need no test by the caller.
  auto At = [](std::string_view T, size_t P) { return P < T.size() ? T[P] : '\0'; };
  char CA = At(A, PosA), CB = At(B, PosB);
  int32_t R = CompareLocaleChar(LocaleID, CA, CB);
  // The second bytes are looked at only when the first ones are equal and the first is a lead
  // byte. Locale 0 is compared by single bytes.
  if (LocaleID == 0 || R != 0 || !IsLeadByte(Byte(CA))) return R;
  // A missing second byte orders before a present one, and two missing ones are equal.
  char TA = CA ? At(A, PosA + 1) : '\0', TB = CB ? At(B, PosB + 1) : '\0';
  if (TA == '\0' && TB == '\0') return 0;
  if (TA == '\0') return -1;
  if (TB == '\0') return 1;
  return CompareLocaleChar(LocaleID, TA, TB);
}

void NextLocaleChar(uint32_t LocaleID, std::string_view Text, size_t& Position) {
  // At the end of the text the position stays, so a loop built on this function must test for the
  // end itself.
  if (Position >= Text.size() || Text[Position] == '\0') return;
  size_t Step = (LocaleID != 0 && IsLeadByte(Byte(Text[Position]))) ? 2 : 1;
  Position = std::min(Position + Step, Text.size());
  // A lead byte just before the terminator never steps over it.
  if (Step == 2 && Text[Position - 1] == '\0') --Position;
}

int32_t CompareTextNoCase(std::string_view A, std::string_view B) {
  // Uses the lengths given and does not stop at a zero byte, unlike the locale functions. Where
  // one text begins the other, the shorter comes first.
  size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    uint8_t CA = AnsiCase.Upper[Byte(A[I])], CB = AnsiCase.Upper[Byte(B[I])];
    if (CA != CB) return CA < CB ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

int32_t CompareBytes(std::span<const uint8_t> A, std::span<const uint8_t> B, uint16_t Count,
                     bool Descending) {
  if (A.data() == nullptr) return 1;
  // Both sides are limited to Count bytes before their lengths are compared, so a difference
  // beyond Count has no effect. When the shared part is equal the shorter side comes first, and
  // Descending turns that round as well.
  const size_t LA = std::min<size_t>(A.size(), Count), LB = std::min<size_t>(B.size(), Count);
  const size_t N = std::min(LA, LB);
  int32_t R = 0;
  for (size_t I = 0; I < N && R == 0; ++I)
    if (A[I] != B[I]) R = A[I] < B[I] ? -1 : 1;
  if (R == 0 && LA != LB) R = LA < LB ? -1 : 1;
  return Descending ? -R : R;
}

namespace {
// Maps in place, one byte to one byte, so the length never changes. It stops at the first zero
// byte, also in the std::string overloads: text behind an embedded zero keeps its case.
void MapCase(uint32_t LocaleID, std::span<char> Buffer, bool ToUpper) {
  const std::array<uint8_t, 256>* Table = ToUpper ? &AnsiCase.Upper : &AnsiCase.Lower;
  if (LocaleID != 0) {
    const TLocaleEntry* Entry = FindLocale(LocaleID);
    if (!Entry) return;  // an unknown locale leaves the text as it is
    Table = ToUpper ? &Entry->Upper : &Entry->Lower;
  }
  for (char& C : Buffer) {
    if (C == '\0') break;
    C = static_cast<char>((*Table)[Byte(C)]);
  }
}
}  // namespace

void UpperCaseLocale(uint32_t LocaleID, std::span<char> Buffer) {
  MapCase(LocaleID, Buffer, true);
}
void LowerCaseLocale(uint32_t LocaleID, std::span<char> Buffer) {
  MapCase(LocaleID, Buffer, false);
}
void UpperCaseLocale(uint32_t LocaleID, std::string& Text) {
  MapCase(LocaleID, std::span<char>(Text.data(), Text.size()), true);
}
void LowerCaseLocale(uint32_t LocaleID, std::string& Text) {
  MapCase(LocaleID, std::span<char>(Text.data(), Text.size()), false);
}

char AnsiUpperChar(char C) {
  return static_cast<char>(AnsiCase.Upper[Byte(C)]);
}
char AnsiLowerChar(char C) {
  return static_cast<char>(AnsiCase.Lower[Byte(C)]);
}

std::string AnsiUpperCase(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result) C = AnsiUpperChar(C);
  return Result;
}

std::string AnsiLowerCase(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result) C = AnsiLowerChar(C);
  return Result;
}

bool LocaleStringListsEqual(uint32_t LocaleID, const std::vector<std::string>* A,
                            const std::vector<std::string>* B) {
  // Two null lists are equal, but a null list and an empty one are not. This test must come before
  // the next line, which reads both sizes.
  if (!A && !B) return true;
  if (!A || !B || A->size() != B->size()) return false;
  for (size_t I = 0; I < A->size(); ++I)
    if (CompareLocaleStrings(LocaleID, (*A)[I], (*B)[I], 0, true) != 0) return false;
  // The order of the strings counts and their case does not. An unknown locale yields -2 in the
  // comparison, so lists with elements are then unequal.
  return true;
}

// ---- Numbers as text, validators ----

std::string IntegerToText(int32_t Value) {
  return std::to_string(Value);
}
std::string Int64ToText(int64_t Value) {
  return std::to_string(Value);
}

bool TryTextToInt64(std::string_view Text, int64_t& Value) {
  std::string_view T = TrimBlanks(Text);
  // from_chars does not take a leading plus, so it is removed here. The next test refuses a second
  // sign, as in "++5" and "+-5", which the removal would otherwise let through.
  bool Plus = !T.empty() && T.front() == '+';
  if (Plus) T.remove_prefix(1);
  if (T.empty() || T.front() == '+' || (Plus && T.front() == '-')) return false;
  int64_t V = 0;
  auto [End, Error] = std::from_chars(T.data(), T.data() + T.size(), V);
  // The number must use up the whole text: "12a" stops before the end and fails, and a value
  // beyond 64 bits sets Error. Value is written only on success.
  if (Error != std::errc() || End != T.data() + T.size()) return false;
  Value = V;
  return true;
}

namespace {
bool TryTextToRange(std::string_view Text, int64_t Low, int64_t High) {
  int64_t V;
  // V is read only after the conversion has succeeded and set it, so the range tests must stay
  // behind the call.
  return TryTextToInt64(Text, V) && V >= Low && V <= High;
}
}  // namespace

int32_t TextToInteger(std::string_view Text) {
  int64_t V;
  // Going through 64 bits lets a number just beyond the 32-bit range be read and then refused, not
  // wrapped. The error quotes the text as given, blanks included.
  if (!TryTextToInt64(Text, V) || V < std::numeric_limits<int32_t>::min() ||
      V > std::numeric_limits<int32_t>::max())
    throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
  return static_cast<int32_t>(V);
}

std::string FloatToText(double Value) {
  // Handled before the general formatting, which would write these values in lower case.
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  char Buffer[64];
  auto [End, Error] =
      std::to_chars(Buffer, Buffer + sizeof(Buffer), Value, std::chars_format::general, 15);
  std::string Text(Buffer, Error == std::errc() ? End : Buffer);
  // "1.5e-05" -> "1.5E-5", "1e+20" -> "1E20".
  size_t E = Text.find('e');
  if (E != std::string::npos) {
    std::string Mantissa = Text.substr(0, E);
    std::string_view Exp = std::string_view(Text).substr(E + 1);
    bool Negative = !Exp.empty() && Exp.front() == '-';
    if (!Exp.empty() && (Exp.front() == '-' || Exp.front() == '+')) Exp.remove_prefix(1);
    while (Exp.size() > 1 && Exp.front() == '0') Exp.remove_prefix(1);
    Text = Mantissa + "E" + (Negative ? "-" : "") + std::string(Exp);
  }
  // The decimal separator comes from the format settings in force at the time of the call, so this
  // text suits display; reading it back needs the same setting.
  const char Separator = FormatSettings().DecimalSeparator;
  if (Separator != '.') std::replace(Text.begin(), Text.end(), '.', Separator);
  return Text;
}

bool IsWordText(std::string_view Text) {
  // Signs and surrounding blanks are accepted as in TryTextToInt64, so " +7 " is a word while "-1"
  // is out of range.
  return TryTextToRange(Text, 0, 65535);
}
bool IsSmallIntText(std::string_view Text) {
  return TryTextToRange(Text, -32768, 32767);
}
bool IsIntegerText(std::string_view Text) {
  return TryTextToRange(Text, std::numeric_limits<int32_t>::min(),
                        std::numeric_limits<int32_t>::max());
}
bool IsLargeIntText(std::string_view Text) {
  int64_t V;
  return TryTextToInt64(Text, V);
}

namespace {
// The conversions raise on bad text; a validator answers false instead, whatever is raised.
template <class F>
bool Accepts(F&& Convert) {
  try {
    return Convert();
  } catch (...) {
    return false;
  }
}
}  // namespace

bool IsBooleanText(std::string_view Text) {
  // The converted value is dropped; reaching the "true" behind the comma means that nothing was
  // raised. The engine-format validators below work the same way.
  return Accepts([&] { return TextToBoolean(Text), true; });
}
bool IsFloatText(std::string_view Text) {
  return Accepts([&] { return EngineTextToFloat(Text), true; });
}
bool IsCurrencyText(std::string_view Text) {
  return Accepts([&] { return EngineTextToCurrency(Text), true; });
}
bool IsDateText(std::string_view Text) {
  return Accepts([&] { return EngineTextToDate(Text), true; });
}
bool IsTimeText(std::string_view Text) {
  return Accepts([&] { return EngineTextToTime(Text), true; });
}
bool IsTimestampText(std::string_view Text) {
  return Accepts([&] { return EngineTextToDateTime(Text), true; });
}
bool IsLocalDateText(std::string_view Text) {
  TDateTime V;
  // These functions report failure through their result, which is passed on; Accepts still turns
  // an exception into false.
  return Accepts([&] { return TryStrToDate(Text, V); });
}
bool IsLocalTimeText(std::string_view Text) {
  TDateTime V;
  return Accepts([&] { return TryStrToTime(Text, V); });
}
bool IsLocalDateTimeText(std::string_view Text) {
  TDateTime V;
  return Accepts([&] { return TryStrToDateTime(Text, V); });
}

// ---- Buffer routines ----

uint32_t CommonPrefixLength(std::span<const uint8_t> A, std::span<const uint8_t> B,
                            uint32_t Count) {
  // Never more than 254, even where longer parts are equal, and never beyond the shorter buffer.
  size_t N = std::min<size_t>({Count, 254, A.size(), B.size()});
  uint32_t I = 0;
  while (I < N && A[I] == B[I]) ++I;
  return I;
}

uint32_t CountZeroBytesBackward(std::span<const uint8_t> Buffer, size_t Position, uint32_t Count) {
  if (Position >= Buffer.size()) return 0;
  // Position + 1 bytes exist from Position down to index 0, which keeps the subtraction in the
  // loop from going below 0. For the bytes 01 00 00, Position 2 and Count 5, N is 3 and the result
  // 2.
  size_t N = std::min<size_t>({Count, 254, Position + 1});
  uint32_t Zeros = 0;
  while (Zeros < N && Buffer[Position - Zeros] == 0) ++Zeros;
  return Zeros;
}

void ZeroFillBuffer(std::span<uint8_t> Buffer, uint32_t N) {
  // At most 255 bytes are cleared, however large N is.
  size_t Count = std::min<size_t>({N, 255, Buffer.size()});
  std::fill_n(Buffer.begin(), Count, uint8_t{0});
}

// XORs each byte with a counter that goes up and a key that goes down, both wrapping as bytes.
// Running it again with the same two start values restores the buffer. With start 1 and key 5, the
// first byte is XORed with 5 ^ 1 = 4 and the second with 4 ^ 2 = 6.
void ScrambleBuffer(std::span<uint8_t> Buffer, uint8_t StartValue, uint8_t KeyByte) {
  uint8_t Counter = StartValue, Key = KeyByte;
  for (uint8_t& B : Buffer) {
    B = static_cast<uint8_t>(B ^ Key ^ Counter);
    ++Counter;
    --Key;
  }
}

// ---- The DECIMAL record ----

void TCairnBcd::WriteTo(std::span<uint8_t, BcdRecordSize> Bytes) const {
  // The record is written byte by byte: precision, then sign and places, then the digits. ReadFrom
  // takes the same layout and does not check the values; BcdValueToCurrency does that.
  Bytes[0] = Precision;
  Bytes[1] = SignSpecialPlaces;
  std::copy(Fraction.begin(), Fraction.end(), Bytes.begin() + 2);
}

TCairnBcd TCairnBcd::ReadFrom(std::span<const uint8_t, BcdRecordSize> Bytes) {
  TCairnBcd Bcd;
  Bcd.Precision = Bytes[0];
  Bcd.SignSpecialPlaces = Bytes[1];
  std::copy(Bytes.begin() + 2, Bytes.end(), Bcd.Fraction.begin());
  return Bcd;
}
// The copies above rely on this: ReadFrom fills Fraction from the rest of the record and would run
// past its end if the record were longer.
static_assert(sizeof(TCairnBcd::Fraction) + 2 == BcdRecordSize);

namespace {
constexpr uint8_t BcdPrecision = 32;

// Two digits share a byte, the earlier one in the high half: digit 0 is the high half of
// Fraction[0] and digit 1 the low half.
uint8_t DigitAt(const TCairnBcd& Bcd, size_t K) {
  uint8_t B = Bcd.Fraction[K / 2];
  return (K % 2 == 0) ? (B >> 4) : (B & 0x0F);
}

// Changes one half and keeps the other, so digits can be set in any order. D must be below 16, or
// it would spill over.
void SetDigit(TCairnBcd& Bcd, size_t K, uint8_t D) {
  uint8_t& B = Bcd.Fraction[K / 2];
  B = (K % 2 == 0) ? static_cast<uint8_t>((B & 0x0F) | (D << 4))
                   : static_cast<uint8_t>((B & 0xF0) | D);
}
}  // namespace

void CurrencyToBcdValue(int32_t Decimals, TCairnBcd& Bcd, TCurrency Value) {
  // The reset matters for the digits too: the loop at the end stops once the magnitude is used up
  // and relies on the leading digits being 0 already.
  Bcd = TCairnBcd{};
  if (Decimals < 0 || Decimals > BcdPrecision)
    throw EConvertError("Invalid number of decimal places: " + std::to_string(Decimals));
  // Magnitude in ten-thousandths, without overflow for the lowest value.
  unsigned __int128 Magnitude =
      Value.Value < 0 ? static_cast<unsigned __int128>(-(static_cast<__int128>(Value.Value)))
                      : static_cast<unsigned __int128>(Value.Value);
  // Digits with exactly Decimals places.
  if (Decimals < 4) {
    unsigned __int128 Divisor = 1;
    for (int32_t I = Decimals; I < 4; ++I) Divisor *= 10;
    unsigned __int128 Rest = Magnitude % Divisor;
    Magnitude /= Divisor;
    // Rounds half away from zero, as the sign is kept apart. 12.345 is held as 123450; with 2
    // decimals the divisor is 100, the rest 50, and 1234 becomes 1235.
    if (Rest * 2 >= Divisor) ++Magnitude;
    // Rounded away from zero at the edge of the currency range, the record would hold a value
    // no read can take back: the edge keeps the digits that fit.
    constexpr unsigned __int128 Lowest = static_cast<unsigned __int128>(1) << 63;
    if (Magnitude * Divisor > (Value.Value < 0 ? Lowest : Lowest - 1)) --Magnitude;
  } else {
    for (int32_t I = 4; I < Decimals; ++I) Magnitude *= 10;  // at most 10^28 x 2^63: fits
  }
  Bcd.Precision = BcdPrecision;
  Bcd.SignSpecialPlaces = static_cast<uint8_t>(Decimals);
  // An amount that rounds to zero gets no sign, so there is no negative zero in a record.
  if (Value.Value < 0 && Magnitude != 0) Bcd.SignSpecialPlaces |= BcdSignBit;
  // Digits are placed from the right, the last at position 31. For 1235, positions 28 to 31
  // receive 1, 2, 3 and 5, and Precision is 32 whatever the number of digits used.
  for (size_t K = BcdPrecision; K-- > 0 && Magnitude != 0;) {
    SetDigit(Bcd, K, static_cast<uint8_t>(Magnitude % 10));
    Magnitude /= 10;
  }
  if (Magnitude != 0) throw EConvertError("Value does not fit the decimal record");
}

TCurrency BcdValueToCurrency(const TCairnBcd& Bcd) {
  // A precision of 0 means a record without digits and gives a default TCurrency. This is tested
  // before the checks, so its second byte does not matter.
  if (Bcd.Precision == 0) return TCurrency{};
  const uint8_t Places = Bcd.SignSpecialPlaces & BcdPlacesMask;
  // Checked before the digits are read: too large a precision would read beyond Fraction, and more
  // places than digits would make Kept wrong.
  if (Bcd.Precision > BcdMaxDigits || Places > Bcd.Precision)
    throw EConvertError("Invalid decimal record");
  // Accumulate the digits down to four decimals; the digits after those decide the rounding.
  const size_t Kept = Bcd.Precision - (Places > 4 ? Places - 4 : 0);
  constexpr unsigned __int128 Limit = static_cast<unsigned __int128>(1) << 63;
  unsigned __int128 Magnitude = 0;
  for (size_t K = 0; K < Bcd.Precision; ++K) {
    uint8_t D = DigitAt(Bcd, K);
    // The loop runs over the dropped digits as well, so a wrong half-byte is refused even where it
    // would not change the result.
    if (D > 9) throw EConvertError("Invalid decimal record");
    if (K < Kept) {
      Magnitude = Magnitude * 10 + D;
      // Tested after each digit, so the 128-bit magnitude stays far from overflowing however many
      // digits follow.
      if (Magnitude > Limit) throw EConvertError("Decimal value out of the currency range");
    } else if (K == Kept && D >= 5) {
      // Only the first dropped digit decides, which rounds half away from zero. The increase may
      // pass the limit, hence the test after the loop.
      Magnitude += 1;
    }
  }
  if (Magnitude > Limit) throw EConvertError("Decimal value out of the currency range");
  // Fewer than four places are scaled up: 1.5 with one place has the digits 15 and becomes 15000
  // ten-thousandths.
  for (uint8_t P = Places; P < 4; ++P) {
    Magnitude *= 10;
    if (Magnitude > Limit) throw EConvertError("Decimal value out of the currency range");
  }
  const bool Negative = (Bcd.SignSpecialPlaces & BcdSignBit) != 0;
  // The magnitude 2^63 exists only as a negative 64-bit number, so the shared limit lets it
  // through and it is refused here for positive values.
  if (!Negative && Magnitude == Limit)
    throw EConvertError("Decimal value out of the currency range");
  __int128 Signed = Negative ? -static_cast<__int128>(Magnitude) : static_cast<__int128>(Magnitude);
  return TCurrency::FromScaled(static_cast<int64_t>(Signed));
}

// The size in bytes of a value whose type alone fixes it. Types not listed, among them strings,
// byte fields and blobs, give 0, and so does an unknown code.
size_t FixedDataTypeSize(uint8_t DataType) {
  switch (DataType) {
    case dtDate:
    case dtInteger:
    case dtTime:
      return 4;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
      return 8;
    case dtDecimal:
      return BcdRecordSize;
    default:
      return 0;
  }
}

}  // namespace cairn

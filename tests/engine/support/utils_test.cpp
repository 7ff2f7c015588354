/*
 * Fixes the exact results of the engine's support helpers, mostly by calling one function at a
 * time and comparing its answer with a literal. Larger groups run through tables of cases or
 * ascending lists of values, and encodings are checked both by their bytes and by reading them
 * back. The tests share no state, so they may run in any order. Positions in texts count from 1,
 * with 0 for not found, and locale id 0 stands for plain byte comparison throughout. Most of the
 * cases sit on edges: empty input, full buffers, integer limits and embedded terminators.
 */
#include "engine/support/utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {
namespace {

constexpr uint32_t UtilsEnglishUS = 1033;
constexpr uint32_t Turkish = 1055;

// ---- Bits, sets, counters, plan words, type names ----

TEST(Utils, BitsUseTheNumberModulo32) {
  uint32_t V = 0;
  // 33 modulo 32 is 1, so bit 1 is set and the word becomes 2. Bit 65 leads to the same place, as
  // 65 - 64 = 1.
  SetBitState(V, 33, true);
  EXPECT_EQ(V, 2u);
  EXPECT_TRUE(IsBitSet(V, 1));
  EXPECT_TRUE(IsBitSet(V, 65));
  SetBitState(V, 1, false);
  EXPECT_EQ(V, 0u);
}

TEST(Utils, CharSetRoundTripLeavesOutCodeZero) {
  TCairnCharSet Set;
  // Filling the set first shows that the conversion clears old members; otherwise the result below
  // would list other characters too.
  Set.fill(0xFF);
  // The literal is split because a hex escape swallows each hex digit after it, and A is one. The
  // explicit length 5 keeps the final zero byte, which the plain constructor would drop.
  StringToCharSet(std::string("zA\xE9"
                              "A\0",
                              5),
                  Set);
  // Reading back goes by character code, so A (0x41) comes before z (0x7A) and 0xE9. The second A
  // adds nothing, since a set holds a member once.
  EXPECT_EQ(CharSetToString(Set), "Az\xE9");
}

TEST(Utils, CountersWrapToOneAndNegationNeverOverflows) {
  // The largest counter value is followed by 1, skipping zero and the negative range, so a wrapped
  // counter still holds a positive number.
  EXPECT_EQ(IncWrapToOne(2147483647), 1);
  EXPECT_EQ(IncWrapToOne(41), 42);
  EXPECT_EQ(NegateInteger(5), -5);
  // The smallest int32_t has no positive counterpart, and negating it directly would be undefined
  // behaviour in C++. The helper gives the same value back.
  EXPECT_EQ(NegateInteger(std::numeric_limits<int32_t>::min()),
            std::numeric_limits<int32_t>::min());
}

TEST(Utils, PlanWords) {
  EXPECT_EQ(OptimizeLevelToText(1), "PARTIALLY-OPTIMIZED");
  // A level or type outside the known range yields an empty text instead of an error, so callers
  // have to expect one.
  EXPECT_EQ(OptimizeLevelToText(3), "");
  EXPECT_EQ(JoinTypeToText(2), "LEFT OUTER JOIN");
  EXPECT_EQ(MergeTypeToText(6), "EXCEPT ALL");
  EXPECT_EQ(MergeTypeToText(0), "");
}

TEST(Utils, DataTypeToSQLTypeName) {
  struct Case {
    uint8_t Type, Sub;
    int32_t Size, Decimals;
    const char* Expected;
  };
  // For type 1 the printed length is one less than the size passed: 21 gives VARCHAR(20). Byte
  // types print the size unchanged, as 16 gives BYTES(16). The sub-type picks the name inside a
  // type, so 6 with 29 is AUTOINC and 6 with 0 is INTEGER. The DECIMAL row shows that the
  // precision is printed as 0 even though the size is 34. Types 13, 16 and 99 have no name and
  // give an empty text.
  const Case Cases[] = {
      {1, 0, 21, 0, "VARCHAR(20)"},
      {1, 31, 11, 0, "CHAR(10)"},
      {1, 32, 5, 0, "WIDECHAR(4)"},
      {1, 50, 39, 0, "GUID"},
      {2, 0, 4, 0, "DATE"},
      {3, 22, 0, 0, "MEMO"},
      {3, 26, 0, 0, "GRAPHIC"},
      {3, 0, 0, 0, "BLOB"},
      {4, 0, 2, 0, "BOOLEAN"},
      {5, 0, 2, 0, "SMALLINT"},
      {6, 29, 4, 0, "AUTOINC"},
      {6, 0, 4, 0, "INTEGER"},
      {7, 21, 8, 0, "MONEY"},
      {7, 0, 8, 0, "FLOAT"},
      {8, 0, 34, 2, "DECIMAL(0,2)"},
      {9, 0, 16, 0, "BYTES(16)"},
      {10, 0, 4, 0, "TIME"},
      {11, 0, 8, 0, "TIMESTAMP"},
      {12, 0, 2, 0, "WORD"},
      {15, 0, 100, 0, "VARBYTES(100)"},
      {18, 0, 8, 0, "LARGEINT"},
      {13, 0, 8, 0, ""},
      {16, 0, 8, 0, ""},
      {99, 0, 8, 0, ""},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(DataTypeToSQLTypeName(C.Type, C.Sub, C.Size, C.Decimals), C.Expected)
        << int(C.Type) << "/" << int(C.Sub);
}

// ---- 8-bit text ----

TEST(Utils, SplitStringToListKeepsInnerEmptyPiecesButNoTrailingOne) {
  // The old entry must vanish: the split replaces the list's contents and does not append to them.
  std::vector<std::string> List = {"old"};
  SplitStringToList("a,,b,", ",", List);
  EXPECT_EQ(List, (std::vector<std::string>{"a", "", "b"}));
  SplitStringToList("one--two", "--", List);
  EXPECT_EQ(List, (std::vector<std::string>{"one", "two"}));
  SplitStringToList("", ",", List);
  EXPECT_TRUE(List.empty());

  std::string Remaining = "abc";
  std::string Piece;
  // With no separator in the text, the whole of it becomes the piece and the remainder is left
  // empty, so a loop that runs until nothing remains will end.
  SplitFirstPart(Remaining, ";", Piece);
  EXPECT_EQ(Piece, "abc");
  EXPECT_EQ(Remaining, "");
}

TEST(Utils, PiecesOfTexts) {
  EXPECT_EQ(PadStringLeft("7", 3, '0'), "007");
  // A text already longer than the width is returned whole; padding does not cut.
  EXPECT_EQ(PadStringLeft("1234", 3, '0'), "1234");
  EXPECT_EQ(PadStringRight("ab", 4, '.'), "ab..");
  EXPECT_EQ(RepeatString("ab", 3), "ababab");
  EXPECT_EQ(RepeatString("ab", -1), "");
  EXPECT_EQ(LeftString("abc", 5), "abc");
  EXPECT_EQ(RightString("abcde", 2), "de");
  EXPECT_EQ(RightString("abc", 9), "abc");
  // Start 2 and count 3 take the second to fourth characters. A start one past the end, as 4 for a
  // text of three, gives an empty text.
  EXPECT_EQ(CopyString("abcdef", 2, 3), "bcd");
  EXPECT_EQ(CopyString("abc", 4, 1), "");
  EXPECT_EQ(PosOfString("b", "abcb"), 2);
  EXPECT_EQ(PosOfString("x", "abc"), 0);
  // An empty search text counts as not found, unlike std::string::find, which would report a match
  // at the start.
  EXPECT_EQ(PosOfString("", "abc"), 0);
  EXPECT_EQ(LastPosOfString("b", "abcb"), 4);
  EXPECT_EQ(LastPosOfString("ab", "abab"), 3);
  EXPECT_EQ(LastPosOfString("abc", "ab"), 0);
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
}

TEST(Utils, UnquoteStringCollapsesPairsOfTheKindFromTheEnd) {
  EXPECT_EQ(UnquoteString('\'', "a''b"), "a'b");
  EXPECT_EQ(UnquoteString('\'', "a\"\"b"), "a\"\"b");
  // Three quotes hold just one pair, so two remain. A quote left by a collapsed pair is not paired
  // again with its neighbour.
  EXPECT_EQ(UnquoteString('\'', "'''"), "''");
  EXPECT_EQ(UnquoteString('"', "a\"\"b''"), "a\"b''");
  // A blank as the kind means both quote characters. Each is paired only with itself, so the
  // closing single and double quote, one of each, both stay.
  EXPECT_EQ(UnquoteString(' ', "a\"\"b''c'\""), "a\"b'c'\"");
}

TEST(Utils, QuoteStringLiteral) {
  EXPECT_EQ(QuoteStringLiteral("ab"), "'ab'");
  EXPECT_EQ(QuoteStringLiteral("a'b"), "'a''b'");
  // Control characters cannot stand inside the quotes, so the literal is closed, the code is
  // joined on as #13 or #10, and a new literal is opened for the text that follows.
  EXPECT_EQ(QuoteStringLiteral("a\r\nb"), "'a'+#13+#10+'b'");
  EXPECT_EQ(QuoteStringLiteral(""), "''");
  // The result starts with an empty literal even when the first character is a control code, so
  // the expression begins with a quoted text.
  EXPECT_EQ(QuoteStringLiteral("\r"), "''+#13");
  EXPECT_EQ(QuoteStringLiteral("x\t"), "'x'+#9");
}

// ---- Null-terminated buffers ----

TEST(Utils, TrimCharsInPlaceStopAtTheTerminator) {
  // The x characters after the inner zero are not part of the text. Trimming from the array's end
  // instead of the terminator would give another result.
  char Buffer[] = "xxabcxx\0xx";
  TrimCharBothEnds(Buffer, 'x');
  EXPECT_EQ(NullTermView(Buffer), "abc");
  char Only[] = "yyy";
  TrimCharLeft(Only, 'y');
  EXPECT_EQ(NullTermView(Only), "");
}

TEST(Utils, BufferCopiesNeverWritePastTheDestination) {
  char Dest[4];
  // Filling with a visible character proves that the terminator was written by the call and was
  // not there by chance.
  std::fill(std::begin(Dest), std::end(Dest), '#');
  // Four bytes hold three characters and the terminator, so the copy is cut to three even though
  // ten were allowed. The return value is the number of characters written, without the
  // terminator.
  EXPECT_EQ(CopyNullTermString("abcdef", 10, Dest), 3u);
  EXPECT_EQ(NullTermView(Dest), "abc");
  char Wide[16];
  EXPECT_EQ(CopyNullTermString("abcdef", 2, Wide), 2u);
  EXPECT_EQ(NullTermView(Wide), "ab");

  // Asking for more characters than the text has gives an empty result here, whereas RightString
  // returns the whole text in that case. The two are not interchangeable.
  EXPECT_EQ(RightOfNullTermString("abc", 5, Wide), 0u);
  EXPECT_EQ(NullTermView(Wide), "");
  RightOfNullTermString("abcde", 2, Wide);
  EXPECT_EQ(NullTermView(Wide), "de");

  EXPECT_EQ(RepeatNullTermString("ab", 3, Wide), 6u);
  EXPECT_EQ(NullTermView(Wide), "ababab");
  // The six characters do not fit, so the repetition is cut in the middle of a copy: three
  // characters, then the terminator.
  EXPECT_EQ(RepeatNullTermString("ab", 3, Dest), 3u);
  EXPECT_EQ(NullTermView(Dest), "aba");

  // An empty destination has no room even for a terminator, so nothing may be written and the
  // count is 0.
  EXPECT_EQ(CopyNullTermString("abc", 3, std::span<char>()), 0u);
}

TEST(Utils, SearchAndReplaceInBuffers) {
  EXPECT_EQ(PosInNullTermString("lo", "hello"), 4);
  EXPECT_EQ(PosInNullTermString("", "hello"), 0);
  // Matches do not overlap: after one at the first two characters the search goes on at the third,
  // which gives 2 in five letters and not 4.
  EXPECT_EQ(CountOccurrences("aa", "aaaaa"), 2);
  EXPECT_EQ(CountOccurrences("", "aaa"), 0);
  // Three matches each grow by two characters, so 6 + 3 * 2 = 12. A caller can size its buffer
  // with this before replacing, adding one for the terminator.
  EXPECT_EQ(ReplacedLength("a", "xyz", "banana"), 12u);
  EXPECT_EQ(ReplacedLength("q", "xyz", "banana"), 6u);

  char Dest[32];
  EXPECT_EQ(ReplaceAllInNullTermString("an", "AN!", "banana", Dest), 8u);
  EXPECT_EQ(NullTermView(Dest), "bAN!AN!a");
  // Two pairs become b and the fifth letter is left over, which agrees with the non-overlapping
  // count above.
  ReplaceAllInNullTermString("aa", "b", "aaaaa", Dest);
  EXPECT_EQ(NullTermView(Dest), "bba");
  // Replacing a text by itself must end, so the search has to go on behind the inserted text and
  // not inside it.
  ReplaceAllInNullTermString("a", "a", "banana", Dest);
  EXPECT_EQ(NullTermView(Dest), "banana");
  char Small[5];
  // The full result would be bXXnXXnXX. Five bytes leave room for its first four characters and
  // the terminator.
  ReplaceAllInNullTermString("a", "XX", "banana", Small);
  EXPECT_EQ(NullTermView(Small), "bXXn");
}

// ---- LIKE ----

struct LikeCase {
  const char* Value;
  const char* Pattern;
  // Zero means that the pattern has no escape character, so a backslash in it would be an ordinary
  // character.
  char Escape;
  bool Matches;
};

TEST(Utils, MatchLikePatternByteWise) {
  // An escape makes the next pattern character literal, so a\_c accepts a_c but not abc. A pattern
  // that ends in a bare escape matches nothing, not even a value ending in that same character.
  // For abcabd against %abd the first try fails at c, and the match has to start again further on
  // to find the second ab.
  const LikeCase Cases[] = {
      {"", "%", 0, true},
      {"", "%%", 0, true},
      {"a", "a%%", 0, true},
      {"ab", "%c", 0, false},
      {"abc", "%b%", 0, true},
      {"abc", "a_c", 0, true},
      {"abc", "a_", 0, false},
      {"abc", "abc", 0, true},
      {"abc", "ab", 0, false},
      {"ab", "abc", 0, false},
      {"a", "%b", 0, false},
      {"", "_", 0, false},
      {"aXbXc", "a%b%c", 0, true},
      {"abcabd", "%abd", 0, true},
      {"mississippi", "%iss%ppi", 0, true},
      {"a_c", "a\\_c", '\\', true},
      {"abc", "a\\_c", '\\', false},
      {"a%", "a\\%", '\\', true},
      {"ab", "a\\%", '\\', false},
      {"a", "a\\", '\\', false},
      {"a\\", "a\\", '\\', false},
      {"", "\\", '\\', false},
      {"a", "a\\%", '\\', false},
      {"Abc", "abc", 0, false},
  };
  for (const LikeCase& C : Cases)
    EXPECT_EQ(MatchLikePattern(0, C.Value, C.Pattern, C.Escape), C.Matches)
        << "'" << C.Value << "' LIKE '" << C.Pattern << "'";
}

TEST(Utils, MatchLikePatternWithALocaleIgnoresAccentsButNotCase) {
  EXPECT_TRUE(MatchLikePattern(UtilsEnglishUS, "\xE9", "e", 0));  // e acute
  EXPECT_FALSE(MatchLikePattern(UtilsEnglishUS, "E", "e", 0));
  EXPECT_TRUE(MatchLikePattern(UtilsEnglishUS, "caf\xE9s", "cafe%", 0));
  // The same two characters under id 0 are compared as bytes, so the accent now counts. Case
  // counts under both ids.
  EXPECT_FALSE(MatchLikePattern(0, "\xE9", "e", 0));
  EXPECT_FALSE(MatchLikePattern(0, "E", "e", 0));
}

TEST(Utils, MatchLikePatternEndsOnLongValuesWithManyRuns) {
  // Placing three a's among 2000 can be done in more than 1.3 billion ways. A matcher that tried
  // them all before giving up on the missing b would not finish in useful time; on a mismatch only
  // the latest % needs to be moved on.
  std::string Value(2000, 'a');
  EXPECT_FALSE(MatchLikePattern(0, Value, "%a%a%a%b", 0));
  EXPECT_TRUE(MatchLikePattern(0, Value + "b", "%a%a%a%b", 0));
}

// ---- Wildcard masks ----

TEST(Utils, WildcardMatch) {
  struct Case {
    const char* Value;
    const char* Mask;
    // Selects the wildcard characters: with true, % and _ are special; with false, * is special
    // and _ is matched as itself.
    bool SQL;
    // An empty text means that there is no escape character.
    const char* Escape;
    bool CaseSensitive;
    bool Matches;
  };
  // A star also matches nothing at all, so a*b* accepts ab, and ** accepts an empty value. An
  // empty mask accepts only an empty value. Case is ignored unless the flag asks for it, and that
  // includes the accented letters.
  const Case Cases[] = {
      {"anything", "*", false, "", false, true},
      {"", "*", false, "", false, true},
      {"", "**", false, "", false, true},
      {"", "a*", false, "", false, false},
      {"abc", "a_c", true, "", false, true},
      {"abc", "a%", true, "", false, true},
      {"abc", "a_c", false, "", false, false},
      {"a_c", "a_c", false, "", false, true},
      {"Clients.DAT", "*.dat", false, "", false, true},
      {"Clients.DAT", "*.dat", false, "", true, false},
      {"192.168.0.7", "192.168.*", false, "", false, true},
      {"192.168.0.7", "10.*", false, "", false, false},
      {"ab", "a*b*", false, "", false, true},
      {"a", "a*b", false, "", false, false},
      {"a*c", "a\\*c", false, "\\", false, true},
      {"abc", "a\\*c", false, "\\", false, false},
      {"\xE9t\xE9", "\xC9T\xC9", false, "", false, true},  // accented letters case-insensitively
      {"abc", "", false, "", false, false},
      {"", "", false, "", false, true},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(WildcardMatch(C.Value, C.Mask, C.SQL, C.Escape, C.CaseSensitive), C.Matches)
        << "'" << C.Value << "' vs '" << C.Mask << "'";
}

TEST(Utils, WildcardMatchDoesNotBlowUpOnManyRuns) {
  // The value has no b, so the mask can only fail. Plain recursion over each star would multiply
  // the attempts with every further run before it found that out.
  std::string Value(300, 'a');
  EXPECT_FALSE(WildcardMatch(Value, "*a*a*a*a*a*a*a*a*a*a*b", false, "", false));
}

// ---- Paths and names ----

TEST(Utils, ExtensionsAndTableNames) {
  EXPECT_EQ(RemoveFileExtension("C:\\data\\Clients.DAT", ".dat"), "C:\\data\\Clients");
  EXPECT_EQ(RemoveFileExtension("Clients.idx", ".dat"), "Clients.idx");
  // An empty extension means any extension is removed. The dot in dir.x belongs to a folder, so
  // the path in the next check stays as it is.
  EXPECT_EQ(RemoveFileExtension("Clients.idx", ""), "Clients");
  EXPECT_EQ(RemoveFileExtension("dir.x\\Clients", ""), "dir.x\\Clients");
  // Blanks around the name are trimmed and the old extension is compared without regard to case.
  // If the name ends in some other extension, the new one is appended: Clients.old becomes
  // Clients.old.idx.
  EXPECT_EQ(ChangeOrAppendExtension(" Clients.DAT ", ".dat", ".idx"), "Clients.idx");
  EXPECT_EQ(ChangeOrAppendExtension("Clients", ".dat", ".idx"), "Clients.idx");
  EXPECT_EQ(ChangeOrAppendExtension("Clients.old", ".dat", ".idx"), "Clients.old.idx");
  EXPECT_EQ(TableNameFromFileName("C:\\data\\IDNOS.dat", ".DAT"), "IDNOS");
  EXPECT_EQ(TableNameFromFileName("/srv/data/Config.DAT", ".dat"), "Config");
  EXPECT_EQ(ForwardToBackslashes("a/b/c"), "a\\b\\c");
}

TEST(Utils, BackslashesAndPathTests) {
  EXPECT_EQ(AddTrailingBackslash(" C:\\data "), "C:\\data\\");
  EXPECT_EQ(AddTrailingBackslash("C:\\data\\"), "C:\\data\\");
  // An empty path stays empty; a lone backslash would turn "no path" into the root of the current
  // drive.
  EXPECT_EQ(AddTrailingBackslash(""), "");
  // The Remove functions take off one backslash at most, while the Strip functions take off the
  // whole run along with blanks mixed into it.
  EXPECT_EQ(RemoveTrailingBackslash("a\\\\"), "a\\");
  EXPECT_EQ(RemoveLeadingBackslash("\\\\a"), "\\a");
  EXPECT_EQ(StripLeadingBackslashes("\\ \\a"), "a");
  EXPECT_EQ(StripTrailingBackslashes("a\\ \\ "), "a");
  EXPECT_EQ(StripBackslashes("\\\\Memory\\"), "Memory");
  EXPECT_FALSE(NameHasPath("Customers"));
  EXPECT_FALSE(NameHasPath("Customers.dat"));
  // A colon, a backslash or a slash makes a name a path. A dot alone does not, so Customers.dat is
  // still a plain name.
  EXPECT_TRUE(NameHasPath("C:x"));
  EXPECT_TRUE(NameHasPath("a\\b"));
  EXPECT_TRUE(NameHasPath("a/b"));
  // Surrounding backslashes and letter case are ignored, but the rest has to be the whole word:
  // Memory1 is an ordinary name.
  EXPECT_TRUE(IsMemoryDatabaseName("\\memory\\"));
  EXPECT_TRUE(IsMemoryDatabaseName("MEMORY"));
  EXPECT_FALSE(IsMemoryDatabaseName("Memory1"));
}

// ---- Key bytes ----

template <size_t N>
bool KeyLess(const std::array<uint8_t, N>& A, const std::array<uint8_t, N>& B) {
  // Keys are compared as unsigned bytes from the first one on, and the false flag keeps ascending
  // order; true would reverse the sign.
  return CompareBytes(A, B, N, false) < 0;
}

TEST(Utils, IntegerKeysSortLikeTheirValues) {
  // The values ascend, so comparing neighbours is enough to prove the whole order. They sit where
  // a byte carries over, such as 255 and 256, and where the sign changes, which is where a wrong
  // byte order or an untouched sign bit would show.
  const int64_t Values[] = {std::numeric_limits<int64_t>::min(), -70000, -1, 0, 1, 255, 256, 70000,
                            std::numeric_limits<int64_t>::max()};
  for (size_t I = 1; I < std::size(Values); ++I) {
    EXPECT_TRUE(KeyLess(Int64ToKeyBytes(Values[I - 1]), Int64ToKeyBytes(Values[I])));
    EXPECT_EQ(KeyBytesToInt64(Int64ToKeyBytes(Values[I])), Values[I]);
  }
  const int32_t Ints[] = {std::numeric_limits<int32_t>::min(), -65536, -1, 0, 1, 65536,
                          std::numeric_limits<int32_t>::max()};
  for (size_t I = 1; I < std::size(Ints); ++I) {
    EXPECT_TRUE(KeyLess(Int32ToKeyBytes(Ints[I - 1]), Int32ToKeyBytes(Ints[I])));
    EXPECT_EQ(KeyBytesToInt32(Int32ToKeyBytes(Ints[I])), Ints[I]);
  }
  const int16_t Smalls[] = {-32768, -256, -1, 0, 1, 256, 32767};
  for (size_t I = 1; I < std::size(Smalls); ++I) {
    EXPECT_TRUE(KeyLess(SmallIntToKeyBytes(Smalls[I - 1]), SmallIntToKeyBytes(Smalls[I])));
    EXPECT_EQ(KeyBytesToSmallInt(SmallIntToKeyBytes(Smalls[I])), Smalls[I]);
  }
  // The high byte comes first with its sign bit flipped, so 1 becomes 80 00 00 01. In two's
  // complement that puts -1 at 7F FF FF FF, just below zero at 80 00 00 00.
  EXPECT_EQ(Int32ToKeyBytes(1), (std::array<uint8_t, 4>{0x80, 0, 0, 1}));
  // Words have no sign, so only the byte order changes and no bit is flipped.
  EXPECT_EQ(WordToKeyBytes(0x1234), (std::array<uint8_t, 2>{0x12, 0x34}));
  EXPECT_TRUE(KeyLess(WordToKeyBytes(255), WordToKeyBytes(256)));
  // A currency key is the key of its scaled 64-bit integer, so both sort the same way.
  EXPECT_EQ(CurrencyToKeyBytes(TCurrency::FromScaled(-5)), Int64ToKeyBytes(-5));
}

TEST(Utils, FloatKeysSortLikeTheirValuesAndZeroHasOneKey) {
  // Raw IEEE bits of negative numbers grow with their magnitude, so -1e300 would sort above -1.0
  // unless the key reverses them. The smallest denormals check the steps directly beside zero.
  const double Values[] = {-std::numeric_limits<double>::infinity(),
                           -1e300,
                           -1.0,
                           -0.5,
                           -std::numeric_limits<double>::denorm_min(),
                           0.0,
                           std::numeric_limits<double>::denorm_min(),
                           0.5,
                           1.0,
                           1e300,
                           std::numeric_limits<double>::infinity()};
  for (size_t I = 1; I < std::size(Values); ++I) {
    EXPECT_TRUE(KeyLess(FloatToKeyBytes(Values[I - 1]), FloatToKeyBytes(Values[I])))
        << Values[I - 1] << " < " << Values[I];
    EXPECT_EQ(KeyBytesToFloat(FloatToKeyBytes(Values[I])), Values[I]);
  }
  // The two zeros compare equal but differ in their sign bit. With separate keys, a search for one
  // would miss rows stored with the other.
  EXPECT_EQ(FloatToKeyBytes(-0.0), FloatToKeyBytes(0.0));
  EXPECT_EQ(FloatToKeyBytes(0.0)[0], 0x80);
}

// ---- Character classes ----

TEST(Utils, CharacterClasses) {
  EXPECT_TRUE(IsIdentStartChar('_'));
  // The signed char values here are negative where char is signed, so the test only holds if the
  // class is looked up by unsigned code. 0xFE still counts as a letter, 0xFF does not.
  EXPECT_TRUE(IsIdentStartChar('\x80'));
  EXPECT_TRUE(IsIdentStartChar('\xFE'));
  EXPECT_FALSE(IsIdentStartChar('\xFF'));
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_TRUE(IsIdentChar('1'));
  EXPECT_FALSE(IsIdentChar('$'));
  EXPECT_TRUE(IsSpecialNameChar('@'));
  for (char C : std::string("*+,-./:;<=>\\`")) EXPECT_TRUE(IsOperatorChar(C)) << C;
  EXPECT_FALSE(IsOperatorChar('('));
  EXPECT_FALSE(IsOperatorChar(' '));
}

// ---- Locale comparison and casing ----

TEST(Utils, LocaleZeroComparesBytesWithWindows1252Casing) {
  EXPECT_EQ(CompareLocaleStrings(0, "abc", "abd", 0, false), -1);
  EXPECT_EQ(CompareLocaleStrings(0, "abc", "ab", 0, false), 1);
  EXPECT_EQ(CompareLocaleStrings(0, "ab", "abc", 0, false), -1);
  EXPECT_EQ(CompareLocaleStrings(0, "a", "B", 0, false), 1);  // bytes: 'a' > 'B'
  EXPECT_EQ(CompareLocaleStrings(0, "a", "B", 0, true), -1);  // upper-cased: 'A' < 'B'
  EXPECT_EQ(CompareLocaleStrings(0, "\xE9t\xE9", "\xC9T\xC9", 0, true), 0);
  EXPECT_EQ(CompareLocaleStrings(0, "\xE9t\xE9", "\xC9T\xC9", 0, false), 1);
  // These letters do not follow the usual distance of 0x20 between small and capital: 0x9A pairs
  // with 0x8A and 0xFF with 0x9F. Casing by simple subtraction would miss them.
  EXPECT_EQ(CompareLocaleStrings(0, "\x9A\xFF", "\x8A\x9F", 0, true), 0);
  EXPECT_EQ(CompareLocaleStrings(0, "\xFF", "\x80", 0, false), 1);  // unsigned
  // A limit of 3 leaves the differing fourth character out; a limit of 0 compares the whole texts.
  // A limit beyond the shorter text does not make the two equal, as the next check shows.
  EXPECT_EQ(CompareLocaleStrings(0, "abcX", "abcY", 3, false), 0);
  EXPECT_EQ(CompareLocaleStrings(0, "ab", "abc", 5, false), -1);
  // A zero byte ends the text even inside a longer view, so x and y after it are not compared.
  EXPECT_EQ(
      CompareLocaleStrings(0, std::string_view("ab\0x", 4), std::string_view("ab\0y", 4), 4, false),
      0);
}

TEST(Utils, AnsiCasingCoversAccentedLetters) {
  EXPECT_EQ(AnsiUpperCase("abc\xE0\xE9\xFE\xFF\x9A\x9C\x9E"), "ABC\xC0\xC9\xDE\x9F\x8A\x8C\x8E");
  EXPECT_EQ(AnsiLowerCase("ABC\xC0\xC9\xDE\x9F\x8A\x8C\x8E"), "abc\xE0\xE9\xFE\xFF\x9A\x9C\x9E");
  // No single-byte capital: sharp s, micro sign; not letters: division and multiplication.
  EXPECT_EQ(AnsiUpperCase("\xDF\xB5\xF7"), "\xDF\xB5\xF7");
  EXPECT_EQ(AnsiLowerCase("\xD7"), "\xD7");
  // Casing stops at the first zero byte, so cd stays small although the span covers the whole
  // array.
  char Buffer[] = "ab\0cd";
  UpperCaseLocale(0, std::span<char>(Buffer, sizeof(Buffer)));
  EXPECT_EQ(std::string(Buffer, 5), std::string("AB\0cd", 5));
}

TEST(Utils, LocaleCompareIgnoresAccentsAndCaseOnlyWhenAsked) {
  EXPECT_EQ(CompareLocaleStrings(UtilsEnglishUS, "cote", "c\xF4t\xE9", 0, false), 0);
  EXPECT_NE(CompareLocaleStrings(UtilsEnglishUS, "Cote", "cote", 0, false), 0);
  EXPECT_EQ(CompareLocaleStrings(UtilsEnglishUS, "Cote", "c\xF4t\xE9", 0, true), 0);
  // Alphabetical rather than byte order: byte order would put "Zebra" before "apple".
  EXPECT_EQ(CompareLocaleStrings(UtilsEnglishUS, "apple", "Zebra", 0, false), -1);
  // Only the first five characters count, and they are the same. Without the limit the longer text
  // would sort after the shorter one.
  EXPECT_EQ(CompareLocaleStrings(UtilsEnglishUS, "applesauce", "apple", 5, false), 0);
  EXPECT_EQ(CompareLocaleStrings(UtilsEnglishUS, "apple", "apple pie", 0, false), -1);
  // Punctuation is not ignorable.
  EXPECT_NE(CompareLocaleStrings(UtilsEnglishUS, "a-b", "ab", 0, true), 0);
  // An id no collation knows is reported as a failed call.
  EXPECT_EQ(CompareLocaleStrings(0x7FFF1234, "a", "a", 0, false), -2);
}

TEST(Utils, LocaleCharsAndCasing) {
  EXPECT_EQ(CompareLocaleChar(UtilsEnglishUS, '\xE9', 'e'), 0);
  EXPECT_NE(CompareLocaleChar(UtilsEnglishUS, 'E', 'e'), 0);
  EXPECT_EQ(CompareLocaleChars(0, 'a', 'b'), -1);
  // 0xE9 is 233 as an unsigned byte, above e at 101. As a signed char it would be -23 and the
  // answer would turn to -1.
  EXPECT_EQ(CompareLocaleChar(0, '\xE9', 'e'), 1);
  // The numbers are offsets from zero: offset 1 in the first text is the accented letter, offset 0
  // in the second is e.
  EXPECT_EQ(CompareMultiByteChar(UtilsEnglishUS, "x\xE9", 1, "e", 0), 0);

  std::string Text =
      "stra\xDF"
      "e \xE9t\xE9";
  UpperCaseLocale(UtilsEnglishUS, Text);
  EXPECT_EQ(Text,
            "STRA\xDF"
            "E \xC9T\xC9");  // sharp s keeps its length
  LowerCaseLocale(UtilsEnglishUS, Text);
  EXPECT_EQ(Text,
            "stra\xDF"
            "e \xE9t\xE9");
  // Turkish capital of i is not in the code page, so i stays; dotless lower case of I is not
  // either.
  std::string Turk = "iI";
  UpperCaseLocale(Turkish, Turk);
  EXPECT_EQ(Turk, "iI");
  // Checked with ASSERT because the next line dereferences the optional, which would be undefined
  // if it were empty.
  ASSERT_TRUE(LocaleIDToIcuName(UtilsEnglishUS).has_value());
  EXPECT_EQ(*LocaleIDToIcuName(UtilsEnglishUS), "en_US");
  EXPECT_FALSE(LocaleIDToIcuName(0).has_value());
  EXPECT_FALSE(LocaleCollatorVersion(UtilsEnglishUS).empty());
  EXPECT_TRUE(LocaleCollatorVersion(0).empty());
}

TEST(Utils, NextLocaleCharNeverPassesTheEnd) {
  size_t P = 0;
  NextLocaleChar(UtilsEnglishUS, "ab", P);
  EXPECT_EQ(P, 1u);
  P = 2;
  NextLocaleChar(0, "ab", P);
  EXPECT_EQ(P, 2u);
  P = 1;
  // The zero byte at offset 1 counts as the end, so the position stays there and b is not reached.
  NextLocaleChar(0, std::string_view("a\0b", 3), P);
  EXPECT_EQ(P, 1u);
}

TEST(Utils, CompareBytesAndTextNoCase) {
  const uint8_t A[] = {1, 2, 3}, B[] = {1, 2, 4}, C[] = {1, 2};
  EXPECT_EQ(CompareBytes(A, B, 3, false), -1);
  // The last flag reverses the result, which gives descending order without a second routine.
  EXPECT_EQ(CompareBytes(A, B, 3, true), 1);
  EXPECT_EQ(CompareBytes(A, B, 2, false), 0);
  // The second buffer ends after two equal bytes, so the longer one sorts after it. An empty first
  // buffer also answers 1, as the next line pins down, and so does not follow from this length
  // rule.
  EXPECT_EQ(CompareBytes(A, C, 3, false), 1);
  EXPECT_EQ(CompareBytes(std::span<const uint8_t>(), B, 3, false), 1);
  EXPECT_EQ(CompareTextNoCase("Memory", "MEMORY"), 0);
  EXPECT_EQ(CompareTextNoCase("abc", "ABD"), -1);
  EXPECT_EQ(CompareTextNoCase("ab", "A"), 1);
}

TEST(Utils, LocaleStringListsEqual) {
  std::vector<std::string> A = {"the", "\xE9t\xE9"}, B = {"THE", "ete"}, C = {"the"};
  // The lists are compared entry by entry without regard to case. Both missing counts as equal,
  // one missing or a different count as unequal.
  EXPECT_TRUE(LocaleStringListsEqual(UtilsEnglishUS, &A, &B));
  EXPECT_FALSE(LocaleStringListsEqual(0, &A, &B));  // bytes: accents differ
  EXPECT_FALSE(LocaleStringListsEqual(0, &A, &C));
  EXPECT_FALSE(LocaleStringListsEqual(0, &A, nullptr));
  EXPECT_TRUE(LocaleStringListsEqual(0, nullptr, nullptr));
}

// ---- Numbers as text and validators ----

TEST(Utils, IntegerTextsAndTheirValidators) {
  EXPECT_EQ(IntegerToText(-42), "-42");
  EXPECT_EQ(Int64ToText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(TextToInteger("+17"), 17);
  EXPECT_EQ(TextToInteger(" -5"), -5);
  EXPECT_THROW(TextToInteger("12x"), EConvertError);
  // This is one more than the largest int32_t, so overflow raises and does not wrap to a negative
  // number.
  EXPECT_THROW(TextToInteger("2147483648"), EConvertError);
  EXPECT_THROW(TextToInteger(""), EConvertError);
  EXPECT_THROW(TextToInteger("+-1"), EConvertError);

  EXPECT_TRUE(IsWordText("65535"));
  EXPECT_FALSE(IsWordText("65536"));
  EXPECT_FALSE(IsWordText("-1"));
  EXPECT_TRUE(IsSmallIntText("-32768"));
  EXPECT_FALSE(IsSmallIntText("32768"));
  EXPECT_TRUE(IsIntegerText("-2147483648"));
  EXPECT_FALSE(IsIntegerText("2147483648"));
  EXPECT_TRUE(IsLargeIntText("9223372036854775807"));
  EXPECT_FALSE(IsLargeIntText("9223372036854775808"));
  EXPECT_FALSE(IsLargeIntText("1.5"));
}

TEST(Utils, FloatToTextUsesTheSettingsSeparatorAndFifteenDigits) {
  EXPECT_EQ(FloatToText(1.5), "1.5");
  // The sum is 0.30000000000000004 as a double. Fifteen significant digits round the error away,
  // while seventeen would show it.
  EXPECT_EQ(FloatToText(0.1 + 0.2), "0.3");
  EXPECT_EQ(FloatToText(1e20), "1E20");
  EXPECT_EQ(FloatToText(-1.5e-5), "-1.5E-5");
  EXPECT_EQ(FloatToText(100), "100");
  TFormatSettings Comma;
  Comma.DecimalSeparator = ',';
  // Declared after the settings it is given, so it is destroyed before them at the end of the
  // test.
  TFormatSettingsOverride Scope(Comma);
  EXPECT_EQ(FloatToText(2.25), "2,25");
}

TEST(Utils, TextValidatorsAnswerWithoutRaising) {
  EXPECT_TRUE(IsBooleanText("tRuE"));
  EXPECT_FALSE(IsBooleanText("yes"));
  EXPECT_TRUE(IsFloatText("1.5"));
  EXPECT_FALSE(IsFloatText("1.5x"));
  EXPECT_TRUE(IsCurrencyText("12.3456"));
  EXPECT_FALSE(IsCurrencyText("abc"));
  // 2024 is a leap year, so the 29th is valid and the 30th is not: the calendar is checked, not
  // just the shape of the text.
  EXPECT_TRUE(IsDateText("2024-02-29"));
  EXPECT_FALSE(IsDateText("2024-02-30"));
  EXPECT_TRUE(IsTimeText("1:05 PM"));
  EXPECT_FALSE(IsTimeText("25:00"));
  EXPECT_TRUE(IsTimestampText("2024-02-05 10:15"));
  EXPECT_FALSE(IsTimestampText("2024-02-05 10:75"));
  EXPECT_TRUE(IsLocalDateText("2/5/2024"));
  EXPECT_FALSE(IsLocalDateText("2/30/2024"));
  EXPECT_TRUE(IsLocalTimeText("1:05 PM"));
  EXPECT_FALSE(IsLocalTimeText("x"));
  EXPECT_FALSE(IsLocalDateTimeText("nothing"));
}

// ---- Buffer routines ----

TEST(Utils, PrefixAndZeroCountsAreCappedAt254) {
  std::vector<uint8_t> A(300, 7), B(300, 7);
  // All 300 bytes agree, yet 254 is the answer. Otherwise the smallest of the limit passed in and
  // the first difference decides, as 10 and 4 show below.
  EXPECT_EQ(CommonPrefixLength(A, B, 1000), 254u);
  B[10] = 8;
  EXPECT_EQ(CommonPrefixLength(A, B, 1000), 10u);
  EXPECT_EQ(CommonPrefixLength(A, B, 4), 4u);

  std::vector<uint8_t> Z(300, 0);
  Z[0] = 1;
  // There are 299 zeros from index 299 down to 1, cut to 254. From index 5 the count takes indexes
  // 5 to 1, which makes five.
  EXPECT_EQ(CountZeroBytesBackward(Z, 299, 1000), 254u);
  EXPECT_EQ(CountZeroBytesBackward(Z, 5, 1000), 5u);  // stops at the non-zero first byte
  EXPECT_EQ(CountZeroBytesBackward(Z, 5, 2), 2u);
  EXPECT_EQ(CountZeroBytesBackward(Z, 400, 10), 0u);  // outside the buffer
}

TEST(Utils, ZeroFillStaysInsideTheBuffer) {
  std::vector<uint8_t> Buffer(300, 9);
  // The span covers three bytes while 200 are asked for, so index 3 must keep its 9.
  ZeroFillBuffer(std::span<uint8_t>(Buffer).first(3), 200);
  EXPECT_EQ(Buffer[2], 0);
  EXPECT_EQ(Buffer[3], 9);
  // One call fills 255 bytes at most, indexes 0 to 254. This cap is one higher than that of the
  // counting routines above.
  ZeroFillBuffer(Buffer, 300);
  EXPECT_EQ(Buffer[254], 0);
  EXPECT_EQ(Buffer[255], 9);
}

TEST(Utils, ScrambleBufferIsItsOwnInverse) {
  // The leading zeros turn into the bare mask, since zero XOR the mask is the mask itself, so its
  // first three values can be checked directly.
  std::vector<uint8_t> Data = {0, 0, 0, 'a', 'b', 0xFF};
  const std::vector<uint8_t> Original = Data;
  ScrambleBuffer(Data, 0xFE, 0x01);
  // key ^ counter: 01^FE, 00^FF, FF^00 (both wrap), FE^01 ...
  EXPECT_EQ(Data[0], 0xFF);
  EXPECT_EQ(Data[1], 0xFF);
  EXPECT_EQ(Data[2], 0xFF);
  EXPECT_NE(Data, Original);
  // XOR with the same mask twice restores the data, but only if both start values are the same as
  // in the first call, because they determine each mask byte.
  ScrambleBuffer(Data, 0xFE, 0x01);
  EXPECT_EQ(Data, Original);
}

// ---- The DECIMAL record ----

TEST(Utils, BcdRecordLayoutAndRoundTrip) {
  TCairnBcd Bcd;
  CurrencyToBcdValue(2, Bcd, TCurrency::FromScaled(-123450));  // -12.345 -> -12.35
  EXPECT_EQ(Bcd.Precision, 32);
  EXPECT_EQ(Bcd.SignSpecialPlaces, 0x80 | 2);
  // 32 digits: 28 zeros, then 1 2 3 5.
  EXPECT_EQ(Bcd.Fraction[13], 0x00);
  EXPECT_EQ(Bcd.Fraction[14], 0x12);
  EXPECT_EQ(Bcd.Fraction[15], 0x35);
  EXPECT_EQ(Bcd.Fraction[16], 0x00);
  EXPECT_EQ(BcdValueToCurrency(Bcd).Value, -123500);

  std::array<uint8_t, BcdRecordSize> Bytes{};
  Bcd.WriteTo(Bytes);
  EXPECT_EQ(Bytes[0], 32);
  // In the written form the precision and the sign byte come first, so Fraction[15] lands at index
  // 17.
  EXPECT_EQ(Bytes[17], 0x35);
  EXPECT_EQ(BcdValueToCurrency(TCairnBcd::ReadFrom(Bytes)).Value, -123500);

  const int64_t Values[] = {0,
                            1,
                            -1,
                            123456789,
                            std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()};
  for (int64_t V : Values)
    for (int32_t Decimals : {4, 8, 17}) {
      // Currency has four places, so four or more lose nothing. The largest value has 15 digits
      // before the point, and with 17 places it fills the 32 digits exactly.
      CurrencyToBcdValue(Decimals, Bcd, TCurrency::FromScaled(V));
      EXPECT_EQ(BcdValueToCurrency(Bcd).Value, V) << V << " with " << Decimals;
    }
  // Fewer places round half away from zero, but at the range's edges the record keeps the digits
  // that read back: rounded up, the value would lie beyond the range.
  for (int64_t V : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()})
    for (int32_t Decimals = 0; Decimals < 4; ++Decimals) {
      int64_t Divisor = 1;
      // Multiplies by ten for each place dropped: with one place left the divisor is 1000, and V /
      // 1000 * 1000 cuts the last three digits. With 0 places, rounding up would give
      // 922337203685478, above the maximum of 922337203685477.5807.
      for (int32_t I = Decimals; I < 4; ++I) Divisor *= 10;
      CurrencyToBcdValue(Decimals, Bcd, TCurrency::FromScaled(V));
      EXPECT_EQ(BcdValueToCurrency(Bcd).Value, V / Divisor * Divisor) << V << " with " << Decimals;
    }
  // -0.4999 rounds to zero, and the sign bit has to go with it, or two different records would
  // stand for zero.
  CurrencyToBcdValue(0, Bcd, TCurrency::FromScaled(-4999));
  EXPECT_EQ(BcdValueToCurrency(Bcd).Value, 0);
  EXPECT_EQ(Bcd.SignSpecialPlaces, 0);  // no negative zero
}

TEST(Utils, BcdWithPrecisionZeroIsZeroAndMalformedRecordsRaise) {
  TCairnBcd Bcd;
  // Digits and sign are filled in on purpose: with a precision of zero they must not be looked at.
  Bcd.Fraction.fill(0x99);
  Bcd.SignSpecialPlaces = 0x82;
  EXPECT_EQ(BcdValueToCurrency(Bcd).Value, 0);

  Bcd.Precision = 3;
  Bcd.SignSpecialPlaces = 1;
  Bcd.Fraction = {};
  Bcd.Fraction[0] = 0x12;
  Bcd.Fraction[1] = 0x35;  // digits 1 2 3 with one place; the 5 after them is not used
  EXPECT_EQ(BcdValueToCurrency(Bcd).Value, 123000);
  Bcd.Precision = 6;
  Bcd.SignSpecialPlaces = 6;
  Bcd.Fraction = {0x00, 0x12, 0x35};  // 0.001235 -> 0.0012 with the fifth place rounding up
  EXPECT_EQ(BcdValueToCurrency(Bcd).Value, 12);

  // The high half of the byte is A, which is not a decimal digit.
  Bcd.Fraction[0] = 0xA0;
  EXPECT_THROW(BcdValueToCurrency(Bcd), EConvertError);
  // The digit is repaired first, so the excess of places is the only reason left to raise.
  Bcd.Fraction[0] = 0;
  Bcd.SignSpecialPlaces = 7;  // more places than digits
  EXPECT_THROW(BcdValueToCurrency(Bcd), EConvertError);
  Bcd.Precision = 65;
  EXPECT_THROW(BcdValueToCurrency(Bcd), EConvertError);
  Bcd.Precision = 30;
  Bcd.SignSpecialPlaces = 0;
  Bcd.Fraction.fill(0x99);  // 30 nines: beyond the currency range
  EXPECT_THROW(BcdValueToCurrency(Bcd), EConvertError);
  // The record written here has 32 digits, so 33 places cannot be held and are refused.
  EXPECT_THROW(CurrencyToBcdValue(33, Bcd, TCurrency{}), EConvertError);
}

TEST(Utils, MinimumAndMaximum) {
  EXPECT_EQ(MaxInteger(-1, 2), 2);
  EXPECT_EQ(MinInt64(-1, 2), -1);
  EXPECT_EQ(MaxWord(65535, 2), 65535);
  EXPECT_EQ(MinSmallInt(-32768, 2), -32768);
  EXPECT_EQ(MaxCurrency(TCurrency::FromScaled(-1), TCurrency::FromScaled(-2)).Value, -1);
  EXPECT_EQ(MinFloat(-0.5, 0.25), -0.5);
}

TEST(Utils, FreeObjectAndNilClearsTheVariableBeforeFreeing) {
  struct Probe {
    std::unique_ptr<Probe>* Holder;
    bool* SawNull;
    // Looks at the owning variable while the object is being destroyed, which is the only moment
    // that tells the two orders apart.
    ~Probe() { *SawNull = (*Holder == nullptr); }
  };
  std::unique_ptr<Probe> P;
  bool SawNull = false;
  // The temporary Probe runs its destructor too, at the end of this statement. By then P is
  // filled, so it writes false, and the true expected below can only come from the freeing. P also
  // has to be empty before the test ends, since SawNull is destroyed before P.
  P = std::make_unique<Probe>(Probe{&P, &SawNull});
  FreeObjectAndNil(P);
  EXPECT_TRUE(SawNull);
  EXPECT_EQ(P, nullptr);
  FreeObjectAndNil(P);  // nothing held: nothing happens
}

}  // namespace
}  // namespace cairn

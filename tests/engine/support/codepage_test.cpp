/*
 * These tests pin down a single-byte Windows code page against UTF-16 and UTF-8. They check that
 * bytes survive a round trip, that characters outside the page become a substitute, and that the
 * strict variant refuses such text instead.
 */
#include "engine/support/codepage.h"

#include <gtest/gtest.h>

namespace cairn {
namespace {

TEST(CodePage, EveryByteSurvivesTheRoundTripThroughUtf16AndUtf8) {
  std::string All;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int B = 1; B < 256; ++B) All.push_back(static_cast<char>(B));
  std::u16string Wide = AnsiToUtf16(All);
  ASSERT_EQ(Wide.size(), All.size());
  EXPECT_EQ(Utf16ToAnsi(Wide), All);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(All)), All);
}

TEST(CodePage, MapsTheWindowsCharactersOfTheUpperHalf) {
  struct Case {
    uint8_t Byte;
    char16_t Unit;
  };
  // 0x81 maps to the control unit of the same number, which lets it convert back to the same byte.
  const Case Cases[] = {{0x80, u'\u20AC'}, {0x8A, u'\u0160'}, {0x9F, u'\u0178'},
                        {0xE9, u'\u00E9'}, {0x81, u'\u0081'}, {0x41, u'A'}};
  for (const Case& C : Cases) {
    EXPECT_EQ(AnsiCharToUtf16(C.Byte), C.Unit) << int(C.Byte);
    uint8_t Back = 0;
    ASSERT_TRUE(Utf16CharToAnsi(C.Unit, Back));
    EXPECT_EQ(Back, C.Byte);
  }
  EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");
}

TEST(CodePage, CharactersOutsideTheCodePageBecomeTheSubstitute) {
  uint8_t Byte = 0;
  EXPECT_FALSE(Utf16CharToAnsi(u'\u0130', Byte));  // Turkish dotted capital I
  EXPECT_EQ(Utf16ToAnsi(u"a\u0130b"), "a?b");
  // One substitute per code point, also for a surrogate pair.
  EXPECT_EQ(Utf16ToAnsi(u"x\U0001F600y", '#'), "x#y");
  // The three UTF-8 bytes of U+2603 give one substitute, not three.
  EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9 \xE2\x98\x83"), "caf\xE9 ?");
  // A malformed sequence does not stop the conversion.
  EXPECT_EQ(Utf8ToAnsi("a\xFF"
                       "b"),
            "a?b");
  EXPECT_EQ(Utf16ToAnsi(u""), "");
  EXPECT_EQ(Utf8ToAnsi(""), "");
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

TEST(CodePageStrict, RefusesWhatCannotRoundTrip) {
  std::string Out;
  EXPECT_TRUE(TryUtf8ToAnsi("caf\xC3\xA9 \xE2\x82\xAC", Out));
  EXPECT_EQ(Out, "caf\xE9 \x80");
  EXPECT_FALSE(TryUtf8ToAnsi("\xE4\xB8\xAD", Out));  // a CJK character
  EXPECT_FALSE(TryUtf8ToAnsi("\xC3", Out));          // cut short
  // A refusal also clears the output, which still held the first result.
  EXPECT_TRUE(Out.empty());
}

}  // namespace
}  // namespace cairn

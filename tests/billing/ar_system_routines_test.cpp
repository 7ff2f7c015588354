/*
 * Runs the small billing helpers against expected results: rounding, moving a typed date into the
 * right century, cutting and joining text at a token, building mail and web addresses, and
 * refusing an action without the right. Most tests loop over a local case table and trace the
 * running case, so a new boundary is one more row. Date2000 depends on the current format
 * settings, and opening an address on the installed opener, so those tests set that state before
 * the call.
 */
#include "billing/ar_system_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/data_module1.h"
#include "app/helpers.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

using cairn::EncodeDate;

struct TRoundCase {
  double Value;
  double Expected;
};

TEST(RoundIt, RoundsHalvesAwayFromZeroAfterAbsorbingNoiseAtSevenDecimals) {
  const TRoundCase Cases[] = {
      // The Part's edge cases.
      {2.5, 3},
      {-2.5, -3},
      {0.285 * 100, 29},  // 28.4999999999999964...: a half once seven decimals are kept
      {1.49999999, 2},    // 1.4999999|9 rounds up to 1.5 at seven decimals
      {1.4999, 1},
      // Around halves, both signs.
      {0.5, 1},
      {-0.5, -1},
      {0.49999999, 1},
      {0.4999999, 0},
      {-0.4999999, 0},
      {-1.49999999, -2},
      {3.5000001, 4},
      {3.4999999, 3},
      {-3.4999999, -3},
      {1.005 * 100, 101},  // 100.49999999999999 in binary
      {0.0, 0},
      {-0.3, 0},
      {7, 7},
      // Large values: a half still counts; from 2^52 every double is whole.
      {1e15 + 0.5, 1e15 + 1},
      {-(1e15 + 0.5), -(1e15 + 1)},
      {4503599627370497.0, 4503599627370497.0},
      {1e300, 1e300},
      // Tiny ones round to 0.
      {1e-300, 0},
      {5e-8, 0},
  };
  for (const TRoundCase& Case : Cases) {
    // The trace shows six decimals only, so 1.49999999 appears as 1.500000 and the tiny values as
    // 0.000000.
    SCOPED_TRACE(std::to_string(Case.Value));
    // The comparison is exact, with no tolerance. It also takes -0.0 and 0.0 as equal, which is
    // why the sign has its own check after the loop.
    EXPECT_EQ(RoundIt(Case.Value), Case.Expected);
  }
  EXPECT_FALSE(std::signbit(RoundIt(-0.3))) << "no negative zero for a money text to show";
  EXPECT_TRUE(std::isnan(RoundIt(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(RoundIt(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
}

TEST(RoundIt, MoneyRoundsToCents) {
  // In binary 1.005 lies just under the half cent (times 100 it is 100.49999999999999), yet 1.01
  // is expected. 10.994999 is 1099.4999 cents, still below the half at seven decimals, so it gives
  // 10.99.
  const TRoundCase Cases[] = {
      {0.285, 0.29}, {1.005, 1.01},   {2.675, 2.68},  {-0.285, -0.29}, {10.994999, 10.99},
      {0.125, 0.13}, {-0.125, -0.13}, {19.999, 20.0}, {4.0, 4.0},
  };
  for (const TRoundCase& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Value));
    EXPECT_EQ(RoundMoney(Case.Value), Case.Expected);
  }
}

class Date2000Test : public ::testing::Test {
 protected:
  // 14 December 2026 and the United States formats.
  TFixedClockAndLocale Clock{46370.4375};
  // Changes three fields of the current settings and stores them back, so the other fields keep
  // their values. The two-digit range starts Window years before the clock's year: in 2026 a
  // window of 126 starts at 1900.
  static void UseFormat(const char* ShortDateFormat, char Separator, int32_t Window) {
    cairn::TFormatSettings Settings = cairn::FormatSettings();
    Settings.ShortDateFormat = ShortDateFormat;
    Settings.DateSeparator = Separator;
    Settings.TwoDigitYearCenturyWindow = Window;
    cairn::SetFormatSettings(Settings);
  }
};

// Years from 1900 to 1949 gain a century and the rows after 2050 lose one, while 1899, 1950 and
// 2050 stay. A two-digit year passes through the window first: "30" under window 100 is read as
// 1930, then moved to 2030.
TEST_F(Date2000Test, MovesTheYearIntoNineteenFiftyToTwentyFiftyInEachDateOrder) {
  struct TCase {
    const char* Format;
    char Separator;
    int32_t Window;
    const char* Text;
    cairn::TDateTime Expected;
  };
  const TCase Cases[] = {
      // Month first: the century window 100 (1926 to 2025) makes "45" 1945, which gains a century.
      {"m/d/yyyy", '/', 100, "1/15/45", EncodeDate(2045, 1, 15)},
      {"m/d/yyyy", '/', 100, "1/15/1945", EncodeDate(2045, 1, 15)},
      {"m/d/yyyy", '/', 50, "1/15/2075", EncodeDate(1975, 1, 15)},
      {"m/d/yyyy", '/', 50, "1/15/1975", EncodeDate(1975, 1, 15)},
      {"m/d/yyyy", '/', 50, "1/15/2050", EncodeDate(2050, 1, 15)},
      {"m/d/yyyy", '/', 50, "1/15/1950", EncodeDate(1950, 1, 15)},
      {"m/d/yyyy", '/', 50, "1/15/1900", EncodeDate(2000, 1, 15)},
      {"m/d/yyyy", '/', 50, "1/15/2051", EncodeDate(1951, 1, 15)},
      {"m/d/yyyy", '/', 50, "1/15/1899", EncodeDate(1899, 1, 15)},
      // Day first and year first, rebuilt in their own order.
      {"dd.mm.yyyy", '.', 100, "15.01.30", EncodeDate(2030, 1, 15)},
      {"dd.mm.yyyy", '.', 50, "28.02.2064", EncodeDate(1964, 2, 28)},
      {"yyyy-mm-dd", '-', 100, "40-03-07", EncodeDate(2040, 3, 7)},
      {"yyyy-mm-dd", '-', 50, "2099-12-31", EncodeDate(1999, 12, 31)},
      // 29 February of 2000, whatever the window would make of "00" (1900 had no such day).
      {"mm/dd/yyyy", '/', 126, "02/29/00", EncodeDate(2000, 2, 29)},
      {"dd/mm/yyyy", '/', 126, "29/02/00", EncodeDate(2000, 2, 29)},
      {"dd-mm-yyyy", '-', 126, "29-02-00", EncodeDate(2000, 2, 29)},
      // A leap day moved a century stays a leap day.
      {"m/d/yyyy", '/', 50, "2/29/2052", EncodeDate(1952, 2, 29)},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Format) + " " + Case.Text);
    UseFormat(Case.Format, Case.Separator, Case.Window);
    EXPECT_EQ(Date2000(Case.Text), Case.Expected);
  }
}

// The year 1900 written in full is refused although 2000, where it would be moved, has a 29
// February: apart from the two-digit "00" texts, the date must exist as typed.
TEST_F(Date2000Test, ATextThatIsNoDateRaisesTheConversionError) {
  UseFormat("m/d/yyyy", '/', 126);
  // The leap-day texts are taken only with the workstation's own separator.
  for (const char* Text : {"", "abc", "13/45/2020", "2/29/1900", "02-29-00", "2/30/20"}) {
    SCOPED_TRACE(Text);
    EXPECT_THROW(Date2000(Text), cairn::EConvertError);
  }
}

// The three text routines in one table: the words a text is cut into at a token, and the text
// with that token replaced.
TEST(ReplaceToken, CutsAtEveryTokenAndJoinsWithTheValue) {
  // Words is both the expected cut and the input for joining, so one row checks all three
  // routines. Each token found adds one word, empty words included; an empty token cuts nothing.
  struct TCase {
    const char* Name;
    std::string_view Text, Token, Value;
    std::vector<std::string> Words;
    std::string Replaced;
  };
  const TCase Cases[] = {
      {"token at the start", "<ID>-7", "<ID>", "42", {"", "-7"}, "42-7"},
      {"token at the end", "Client <ID>", "<ID>", "42", {"Client ", ""}, "Client 42"},
      {"token repeated", "<ID>/<ID><ID>", "<ID>", "x", {"", "/", "", ""}, "x/xx"},
      {"token absent", "no token here", "<ID>", "42", {"no token here"}, "no token here"},
      {"empty text", "", "<ID>", "42", {""}, ""},
      {"a value holding the token", "a<ID>b", "<ID>", "<ID><ID>", {"a", "b"}, "a<ID><ID>b"},
      {"an empty value", "1, 2, 3", ", ", "", {"1", "2", "3"}, "123"},
      {"an empty token", "abc", "", "-", {"abc"}, "abc"},
      {"overlapping occurrences", "aaaa", "aa", "b", {"", "", ""}, "bb"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(StringToWords(C.Text, C.Token), C.Words);
    EXPECT_EQ(WordsToString(C.Words, C.Token), C.Text) << "the words joined again";
    // The search resumes after each match and skips inserted values: "aaaa" holds "aa" at 0 and 2,
    // giving "bb", and a value containing the token is not replaced again.
    EXPECT_EQ(ReplaceToken(C.Text, C.Token, C.Value), C.Replaced);
  }
}

TEST(BillingAddresses, MailAndWebAddressesArePercentEncodedSoTheTextCannotAddParts) {
  struct TCase {
    std::string Stored;  // the engine's code page
    const char* Expected;
  };
  // Blanks at the ends are trimmed, but a trailing carriage return and line feed are encoded. The
  // single byte E9 becomes the two UTF-8 bytes C3 A9 before the percent encoding.
  const TCase Mail[] = {
      {"meals@example.org", "mailto:meals@example.org"},
      {"  meals@example.org ", "mailto:meals@example.org"},
      {"a.b-c_d~e@x.org", "mailto:a.b-c_d~e@x.org"},
      // A question mark or an ampersand would start headers; a comma a second recipient.
      {"x@y.org?bcc=z@evil.org", "mailto:x@y.org%3Fbcc%3Dz@evil.org"},
      {"x@y.org&body=hi", "mailto:x@y.org%26body%3Dhi"},
      {"x@y.org,z@evil.org", "mailto:x@y.org%2Cz@evil.org"},
      {"o'brien@y.org", "mailto:o%27brien@y.org"},
      {"x y@y.org\r\n", "mailto:x%20y@y.org%0D%0A"},
      {"100%@y.org", "mailto:100%25@y.org"},
      {"jos\xe9@y.org", "mailto:jos%C3%A9@y.org"},  // é in the code page
  };
  for (const TCase& Case : Mail) {
    SCOPED_TRACE(Case.Stored);
    EXPECT_EQ(MailToAddress(Case.Stored), Case.Expected);
  }
  // Here the question mark, ampersand, equals sign and hash stay, as parts of a web address. The
  // prefix is added only when no scheme is present, in either letter case. The percent sign in
  // a%20b already begins an escape and is kept; the lone one in 100% becomes %25.
  const TCase Web[] = {
      {"www.example.org", "http://www.example.org"},
      {"www.example.org/menu?week=2&day=3#top", "http://www.example.org/menu?week=2&day=3#top"},
      {"HTTP://www.example.org", "HTTP://www.example.org"},
      {"https://www.example.org", "https://www.example.org"},
      {"www.example.org/our menu", "http://www.example.org/our%20menu"},
      {"www.example.org/a%20b", "http://www.example.org/a%20b"},
      {"www.example.org/100%", "http://www.example.org/100%25"},
      {"www.example.org/\"onclick<x>", "http://www.example.org/%22onclick%3Cx%3E"},
      {"www.example.org/caf\xe9", "http://www.example.org/caf%C3%A9"},
      {"www.example.org\n/x", "http://www.example.org%0A/x"},
  };
  for (const TCase& Case : Web) {
    SCOPED_TRACE(Case.Stored);
    EXPECT_EQ(WebPageAddress(Case.Stored), Case.Expected);
  }
}

TEST(BillingAddresses, OpeningHandsTheEncodedAddressToTheDesktopAndABlankOneNothing) {
  std::vector<std::string> Opened;
  SetDocumentOpener([&Opened](const std::string& Target) {
    Opened.push_back(Target);
    return true;
  });
  // Declared after Opened, so it is destroyed first, even on an early exit: the opener that refers
  // to the vector is removed while the vector still exists.
  cairn::TScopeExit Restore([] { SetDocumentOpener({}); });
  OpenMailTo("x@y.org?cc=z");
  OpenWebPage("www.example.org/our menu");
  OpenMailTo("   ");
  OpenWebPage("");
  EXPECT_EQ(Opened, (std::vector<std::string>{"mailto:x@y.org%3Fcc%3Dz",
                                              "http://www.example.org/our%20menu"}));
}

class BillingSecurityCheck : public testing::TSqlAppTest {};

TEST_F(BillingSecurityCheck, AsksTheRightsGateForEachKind) {
  struct TCase {
    const char* Letter;
    bool Read, Report, Write;
  };
  // The rights are not a plain ladder: O may report but not read, and the empty letter may do
  // nothing. A and W come out alike here.
  const TCase Cases[] = {
      {"A", true, true, true},   {"W", true, true, true},   {"R", true, true, false},
      {"O", false, true, false}, {"", false, false, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Letter);
    TDataModule1& Module = SignIn(Case.Letter);
    // Turns a refusal into false so it can be compared with the row; an exception of another type
    // is not caught and fails the test.
    const auto Allowed = [&](TRightKind Kind) {
      try {
        SecurityCheck(Module, "Currencies", "", Kind);
        return true;
      } catch (const ERightsRefused& E) {
        EXPECT_EQ(E.what(), RightsRefusedText);
        return false;
      }
    };
    EXPECT_EQ(Allowed(rkRead), Case.Read);
    EXPECT_EQ(Allowed(rkReport), Case.Report);
    EXPECT_EQ(Allowed(rkWrite), Case.Write);
  }
}

}  // namespace
}  // namespace bv

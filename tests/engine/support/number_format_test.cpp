/*
 * Pins down the exact text that doubles and currency values format to. Doubles go through tables
 * of input and expected string; currency values are built from scaled integers in units of a
 * ten-thousandth, so no binary fraction blurs their digits. Most expectations rely on the default
 * separators and currency string, and the test that needs others installs them through a scoped
 * object.
 */
#include "engine/support/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/support/format_settings.h"

namespace cairn {
namespace {

TEST(NumberFormat, FloatToStrFInEveryFormat) {
  struct TCase {
    double Value;
    TFloatFormat Format;
    int32_t Precision;
    // Decimals for the fixed, number and currency formats, but the least number of exponent digits
    // for ffExponent: 2 gives E+03, 0 gives E-4.
    int32_t Digits;
    const char* Text;
  };
  // With precision 15, 1e14 has 15 digits and is written out, while 1e15 needs 16 and turns to an
  // exponent. Fixed formats fall back the same way at 1e20.
  const TCase Cases[] = {
      {0, ffGeneral, 15, 0, "0"},
      {1.5, ffGeneral, 15, 0, "1.5"},
      {-0.1, ffGeneral, 15, 0, "-0.1"},
      {1.0 / 3, ffGeneral, 15, 0, "0.333333333333333"},
      {1.0 / 3, ffGeneral, 4, 0, "0.3333"},
      {0.0001, ffGeneral, 15, 0, "0.0001"},
      {0.00001, ffGeneral, 15, 0, "1E-5"},
      {1e14, ffGeneral, 15, 0, "100000000000000"},
      {1e15, ffGeneral, 15, 0, "1E15"},
      {1.5e20, ffGeneral, 15, 2, "1.5E20"},
      {1234.5, ffGeneral, 3, 0, "1.23E3"},
      {1234.5, ffExponent, 4, 2, "1.235E+03"},
      {-0.00012, ffExponent, 3, 0, "-1.20E-4"},
      {2.675, ffFixed, 15, 2, "2.68"},
      {-0.004, ffFixed, 15, 2, "0.00"},
      {12, ffFixed, 15, 0, "12"},
      {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
      {999.999, ffNumber, 15, 2, "1,000.00"},
      {1234.5, ffCurrency, 15, 2, "$1,234.50"},
      {-1234.5, ffCurrency, 15, 2, "($1,234.50)"},
      {1e20, ffFixed, 15, 2, "1.00000000000000E+20"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(FloatToStrF(C.Value, C.Format, C.Precision, C.Digits), C.Text) << C.Value;
  EXPECT_EQ(FloatToStrF(std::numeric_limits<double>::quiet_NaN(), ffGeneral, 15, 0), "NAN");
  EXPECT_EQ(FloatToStrF(-HUGE_VAL, ffFixed, 15, 2), "-INF");
}

TEST(NumberFormat, CurrencyPlacementFollowsTheSettings) {
  TFormatSettings S;
  S.CurrencyString = "kr";
  S.CurrencyFormat = 3;
  S.NegCurrFormat = 8;
  S.DecimalSeparator = ',';
  S.ThousandSeparator = '.';
  // The override needs a name: a temporary would be gone before the next statement, and the later
  // tests expect the default separators again.
  TFormatSettingsOverride Local(S);
  EXPECT_EQ(CurrToStrF(TCurrency::FromScaled(12345678), ffCurrency, 2), "1.234,57 kr");
  EXPECT_EQ(CurrToStrF(TCurrency::FromScaled(-12345678), ffCurrency, 2), "-1.234,57 kr");
  EXPECT_EQ(CurrToStrF(TCurrency::FromScaled(-12345678), ffFixed, 4), "-1234,5678");
  EXPECT_EQ(CurrToStrF(TCurrency::FromScaled(50), ffGeneral, 0), "0,005");
  // These 19 digits are more than a double can hold, so any detour through double would show here.
  EXPECT_EQ(CurrToStrF(MaxCurrencyValue, ffNumber, 4), "922.337.203.685.477,5807");
}

TEST(NumberFormat, FormatStrings) {
  struct TCase {
    const char* Format;
    double Value;
    const char* Text;
  };
  // Sections are positive;negative;zero. The value is rounded first, so -0.001 under 0.00 becomes
  // zero and picks the third section. An empty negative section falls back to the first with a
  // minus sign.
  const TCase Cases[] = {
      {"0.00", 3.14159, "3.14"},
      {"0.00", -3.145, "-3.15"},
      {"#,##0.00", 1234567.5, "1,234,567.50"},
      {"#,##0", 999.5, "1,000"},
      {"#.##", 0.5, ".5"},
      {"#.##", 3, "3"},
      {"0.0##", 2.5, "2.5"},
      {"0.0##", 2.12345, "2.123"},
      {"00000", 42, "00042"},
      {"000-00-0000", 123456789, "123-45-6789"},
      {"0.00;(0.00)", -2.5, "(2.50)"},
      {"0.00;(0.00);'nil'", 0, "nil"},
      {"0.00;(0.00);'nil'", -0.001, "nil"},
      {"0.00;;Zero", -1, "-1.00"},
      {"'Total: '0", 7, "Total: 7"},
      {"0.00E+00", 1234, "1.23E+03"},
      {"0.###E-0", 0.000123, "1.23E-4"},
      {"00.0E+0", 12345, "12.3E+3"},
      {"0%", 50, "50%"},
      {"", 0.25, "0.25"},
      {"#", 0, ""},
  };
  for (const TCase& C : Cases) EXPECT_EQ(FormatFloat(C.Format, C.Value), C.Text) << C.Format;
}

TEST(NumberFormat, FormatCurrIsExact) {
  EXPECT_EQ(FormatCurr("#,##0.0000", MaxCurrencyValue), "922,337,203,685,477.5807");
  EXPECT_EQ(FormatCurr("0.00", TCurrency::FromScaled(-50)), "-0.01");
  // -0.0049 rounds to zero and must lose its sign, while -0.0050 above rounds away from zero.
  EXPECT_EQ(FormatCurr("0.00", TCurrency::FromScaled(-49)), "0.00");
  EXPECT_EQ(FormatCurr("", TCurrency::FromScaled(12345)), "1.2345");
}

}  // namespace
}  // namespace cairn

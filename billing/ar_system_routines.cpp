/*
 * Rounds money, converts dates typed with short years, swaps text tokens, builds mail and web
 * addresses and enforces billing rights. RoundMoney scales to cents and leaves the rounding to
 * RoundIt, which works in 128-bit integers so that no floating-point step adds an error. The two
 * address builders share one percent-encoder and differ only in the characters they let through.
 * The routines keep no state between calls except the font factor.
 */
#include "billing/ar_system_routines.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/text_routines.h"
#include "engine/support/codepage.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

using TWide = unsigned __int128;

constexpr uint64_t SevenDecimals = 10000000;  // 10^7
constexpr uint64_t FivePowSeven = 78125;      // 5^7: 10^7 = 5^7 × 2^7

// Rounds a non-negative Numerator / 2^Shift (Shift may be negative: a left shift) to a whole
// number, halves up.
TWide RoundShifted(TWide Numerator, int Shift) {
  if (Shift <= 0) return Numerator << -Shift;
  // Shifting a 128-bit value by 128 or more is undefined, and tiny inputs get here: 1e-40 asks for
  // a shift of 178.
  if (Shift > 127) return 0;  // below 2^-57: no half reached
  const TWide Whole = Numerator >> Shift;
  // The last bit shifted out decides the half: 5 / 2^1 gives 2 with that bit set, so 3.
  const bool Half = ((Numerator >> (Shift - 1)) & 1) != 0;
  return Whole + (Half ? 1 : 0);
}

double BillingFontFactor = 1.0;

}  // namespace

// The billing module's names for the program's text routines.
std::vector<std::string> StringToWords(std::string_view Text, std::string_view Separator) {
  return SplitByText(Text, Separator);
}

std::string WordsToString(const std::vector<std::string>& Words, std::string_view Separator) {
  return JoinWithText(Words, Separator);
}

// The text is cut before Value enters it, so a Value containing Token cannot loop or grow.
std::string ReplaceToken(std::string_view Text, std::string_view Token, std::string_view Value) {
  return WordsToString(StringToWords(Text, Token), Value);
}

double FontFactor() {
  return BillingFontFactor;
}

void SetFontFactor(double Value) {
  // Zero, negative and non-finite factors fall back to 1, so a size multiplied by the factor
  // cannot vanish or change sign.
  BillingFontFactor = std::isfinite(Value) && Value > 0 ? Value : 1.0;
}

double RoundIt(double Value) {
  if (!std::isfinite(Value)) return Value;
  const double Magnitude = std::fabs(Value);
  // From 2^52 on every double is whole.
  if (Magnitude >= 0x1p52) return Value;
  if (Magnitude == 0) return 0.0;
  // Magnitude = Mantissa × 2^Exponent exactly, Mantissa below 2^53.
  int Exponent = 0;
  // The fraction lies in [0.5, 1), so 53 more binary places make it a whole number without loss.
  // 28.5 is 0.890625 × 2^5, which leaves Exponent at -48 and a right shift of 41.
  const double Fraction = std::frexp(Magnitude, &Exponent);
  const auto Mantissa = static_cast<uint64_t>(std::ldexp(Fraction, 53));
  Exponent -= 53;
  // Step 1: Magnitude × 10^7 = Mantissa × 5^7 × 2^(Exponent + 7), rounded half up: the value in
  // ten-millionths. Below 2^52 × 10^7 < 2^76, so it fits.
  const TWide TenMillionths =
      RoundShifted(static_cast<TWide>(Mantissa) * FivePowSeven, -(Exponent + 7));
  // Step 2: whole units, halves up.
  TWide Whole = TenMillionths / SevenDecimals;
  // 28.4999999999999964 became 285000000 in step 1, so the remainder is exactly 5000000 and the
  // result 29. 28.4999999 leaves 4999999 and stays 28.
  if (TenMillionths % SevenDecimals >= SevenDecimals / 2) ++Whole;
  // Without this return -0.3 would come back as negative zero.
  if (Whole == 0) return 0.0;
  const double Result = static_cast<double>(static_cast<uint64_t>(Whole));
  return Value < 0 ? -Result : Result;
}

double RoundMoney(double Value) {
  return RoundIt(Value * 100) / 100;
}

cairn::TDateTime Date2000(std::string_view Text) {
  const cairn::TFormatSettings& Settings = cairn::FormatSettings();
  const std::string S(1, Settings.DateSeparator);
  // Both orders can be accepted under either date format, because 29 is never a month.
  if (Text == "02" + S + "29" + S + "00" || Text == "29" + S + "02" + S + "00")
    return cairn::EncodeDate(2000, 2, 29);
  const cairn::TDateTime Converted = cairn::StrToDate(Text);
  int32_t Year = 0, Month = 0, Day = 0;
  cairn::DecodeDate(Converted, Year, Month, Day);
  // 1945 becomes 2045 and 2051 becomes 1951. Leap days from 1904 to 1948 stay valid, since the
  // year a century later is a leap year too.
  if (Year >= 1900 && Year <= 1949)
    Year += 100;
  else if (Year > 2050)
    Year -= 100;
  else
    return Converted;
  const std::string D = std::to_string(Day), M = std::to_string(Month), Y = std::to_string(Year);
  // StrToDate reads the rebuilt text by the same settings, so the parts must follow the order the
  // format starts with; an empty format counts as month first.
  const char Order = Settings.ShortDateFormat.empty()
                         ? 'M'
                         : static_cast<char>(std::toupper(
                               static_cast<unsigned char>(Settings.ShortDateFormat[0])));
  const std::string Rebuilt = Order == 'D'   ? D + S + M + S + Y
                              : Order == 'Y' ? Y + S + M + S + D
                                             : M + S + D + S + Y;
  return cairn::StrToDate(Rebuilt);
}

namespace {

bool IsUnreserved(unsigned char C) {
  return std::isalnum(C) != 0 || C == '-' || C == '.' || C == '_' || C == '~';
}

bool IsHexDigit(char C) {
  return std::isxdigit(static_cast<unsigned char>(C)) != 0;
}

// The stored text as UTF-8 with every byte Keep refuses written %XX.
template <class TKeep>
std::string PercentEncoded(std::string_view Stored, TKeep Keep) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  // Conversion comes before escaping, so the escapes describe UTF-8 bytes: é goes out as %C3%A9.
  const std::string Text = cairn::AnsiToUtf8(cairn::TrimBlanks(Stored));
  std::string Result;
  Result.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    const auto C = static_cast<unsigned char>(Text[I]);
    if (Keep(Text, I, C)) {
      Result += static_cast<char>(C);
    } else {
      Result += '%';
      Result += Hex[C >> 4];
      Result += Hex[C & 15];
    }
  }
  return Result;
}

// Only Text is lowered, so Prefix must be given in lower case.
bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  if (Text.size() < Prefix.size()) return false;
  for (size_t I = 0; I < Prefix.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(Text[I])) != Prefix[I]) return false;
  return true;
}

}  // namespace

// A "%" is escaped as well, so text that already holds escapes is encoded again: "%0A" becomes
// "%250A".
std::string MailToAddress(std::string_view EMail) {
  return "mailto:" + PercentEncoded(EMail, [](const std::string&, size_t, unsigned char C) {
           return IsUnreserved(C) || C == '@';
         });
}

std::string WebPageAddress(std::string_view WebPage) {
  std::string Page =
      PercentEncoded(WebPage, [](const std::string& Text, size_t I, unsigned char C) {
        // "a%20b" stays as it is, while "100%" becomes "100%25". The length test keeps the
        // look-ahead inside the text.
        if (C == '%')
          return I + 2 < Text.size() && IsHexDigit(Text[I + 1]) && IsHexDigit(Text[I + 2]);
        static constexpr std::string_view Refused = " \"<>\\^`{|}";
        return C > 0x20 && C < 0x7F && Refused.find(static_cast<char>(C)) == std::string_view::npos;
      });
  // The test can run on the encoded page because ":" and "/" pass through unchanged.
  if (StartsWithNoCase(Page, "http://") || StartsWithNoCase(Page, "https://")) return Page;
  return "http://" + Page;
}

void OpenMailTo(std::string_view EMail) {
  // Blank text would otherwise open a bare "mailto:".
  if (!cairn::TrimBlanks(EMail).empty()) OpenDocument(MailToAddress(EMail));
}

void OpenWebPage(std::string_view WebPage) {
  if (!cairn::TrimBlanks(WebPage).empty()) OpenDocument(WebPageAddress(WebPage));
}

void SecurityCheck(const TDataModule1& Module, std::string_view strForm,
                   std::string_view strFormTitle, TRightKind Kind) {
  // Asking first leaves room to log the refusal, since RequireRight raises and nothing after it
  // would run.
  if (Module.Allows(Kind)) return;
  LogMessage("Billing: " + std::string(strForm) +
             (strFormTitle.empty() ? std::string() : " (" + std::string(strFormTitle) + ")") +
             " refused");
  Module.RequireRight(Kind);
}

}  // namespace bv

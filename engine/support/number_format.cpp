/*
 * Turns doubles and currency amounts into display text by working on strings of decimal digits
 * instead of on binary numbers. The public functions filter out NaN and infinities, convert the
 * value to a TDecimal and hand it to one of two routes. DecimalToStrF serves the named formats,
 * while FormatDecimal picks a section of a format string, has AnalyseSection count its
 * placeholders and lets RenderSection write it. Rounding has to come before layout, because the
 * digit helpers cut or pad without rounding and because a carry can lengthen the number. The sign
 * is kept apart from the digits and decided after rounding.
 */
#include "engine/support/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/support/format_settings.h"

namespace cairn {

namespace {

constexpr int32_t DoubleDigits = 15;

// A decimal number: value = 0.Digits x 10^Point. Digits has no leading and no trailing zero;
// it is empty for zero.
struct TDecimal {
  bool Negative = false;
  std::string Digits;
  int32_t Point = 0;

  bool IsZero() const { return Digits.empty(); }
};

// Gives zero a single form, no digits and Point 0, which IsZero and the tests on Point rely on.
void TrimTrailingZeros(TDecimal& D) {
  while (!D.Digits.empty() && D.Digits.back() == '0') D.Digits.pop_back();
  if (D.Digits.empty()) D.Point = 0;
}

// Value must be finite, since the parsing below expects the "d.ddde+xx" shape. With 15 digits
// 1234.5 is written as 1.23450000000000e+03, which gives Digits "12345" and Point 4. The binary
// value of 2.675 lies slightly below it, but 15 digits restore "2675", so later rounding to two
// decimals sees a true 5.
TDecimal FromDouble(double Value, int32_t Significant) {
  TDecimal D;
  D.Negative = std::signbit(Value);
  // A negative zero leaves here with Negative still set, so users of the sign must test IsZero as
  // well.
  if (Value == 0) return D;
  char Buffer[64];
  const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, std::fabs(Value),
                                    std::chars_format::scientific, Significant - 1);
  const std::string_view Text(Buffer, static_cast<size_t>(Result.ptr - Buffer));
  const size_t E = Text.find('e');
  for (char C : Text.substr(0, E))
    if (C != '.') D.Digits += C;
  // One is added because the text has a digit before its point while TDecimal puts the point
  // before the first digit.
  D.Point = std::atoi(std::string(Text.substr(E + 1)).c_str()) + 1;
  TrimTrailingZeros(D);
  return D;
}

TDecimal FromCurrency(TCurrency Value) {
  TDecimal D;
  D.Negative = Value.Value < 0;
  // Negating in unsigned arithmetic keeps the lowest amount, which has no positive counterpart,
  // from overflowing.
  const uint64_t Magnitude = D.Negative ? uint64_t{0} - static_cast<uint64_t>(Value.Value)
                                        : static_cast<uint64_t>(Value.Value);
  if (Magnitude == 0) return D;
  D.Digits = std::to_string(Magnitude);
  // The stored integer counts ten-thousandths: 12345 becomes "12345" with Point 1, that is 1.2345,
  // and 5 becomes "5" with Point -3, that is 0.0005.
  D.Point = static_cast<int32_t>(D.Digits.size()) - 4;
  TrimTrailingZeros(D);
  return D;
}

// Keeps the first Keep digits, rounding half away from zero.
void RoundToDigits(TDecimal& D, int32_t Keep) {
  if (Keep >= static_cast<int32_t>(D.Digits.size())) return;
  // A negative Keep means that the first digit lies at least one place beyond the rounding digit,
  // so the value is below half a unit: 0.004 to one decimal has Keep -1 and becomes zero.
  if (Keep < 0) {
    D.Digits.clear();
    D.Point = 0;
    return;
  }
  // Keep may be 0 here. Then no digit stays, but the first one can still round up: 0.06 to one
  // decimal drops its 6, and the carry below makes it 0.1.
  const bool Up = D.Digits[static_cast<size_t>(Keep)] >= '5';
  D.Digits.resize(static_cast<size_t>(Keep));
  if (Up) {
    int32_t I = Keep - 1;
    while (I >= 0 && D.Digits[static_cast<size_t>(I)] == '9')
      D.Digits[static_cast<size_t>(I--)] = '0';
    // The carry ran through every kept digit, so the number gains a place: 9.99 to one decimal
    // turns "99" into "00", then "100" with Point 2, which is 10.
    if (I < 0) {
      D.Digits.insert(D.Digits.begin(), '1');
      ++D.Point;
    } else {
      ++D.Digits[static_cast<size_t>(I)];
    }
  }
  TrimTrailingZeros(D);
}

// Point + Decimals is the number of digits up to the last decimal wanted: 2.675 to two decimals
// keeps 1 + 2 = 3 digits and gives 2.68.
void RoundToDecimals(TDecimal& D, int32_t Decimals) {
  if (!D.IsZero()) RoundToDigits(D, D.Point + Decimals);
}

// The digits before the decimal point, without leading zeros ("" for a value below one).
std::string IntegerDigits(const TDecimal& D) {
  if (D.Point <= 0) return {};
  std::string S = D.Digits.substr(0, static_cast<size_t>(D.Point));
  // Restores the zeros that trimming removed: "12" with Point 5 gives "12000".
  S.append(static_cast<size_t>(D.Point) - S.size(), '0');
  return S;
}

// Count digits after the decimal point, zeros where the number has none.
std::string FractionDigits(const TDecimal& D, int32_t Count) {
  std::string S;
  for (int32_t I = 0; I < Count; ++I) {
    // The index is negative for the zeros between the point and the first digit: 0.005 has Point
    // -2, so three decimals read indexes -2, -1 and 0 and give "005".
    const int32_t Index = D.Point + I;
    S += (Index >= 0 && Index < static_cast<int32_t>(D.Digits.size()))
             ? D.Digits[static_cast<size_t>(Index)]
             : '0';
  }
  return S;
}

std::string GroupThousands(const std::string& Digits) {
  const char Separator = FormatSettings().ThousandSeparator;
  std::string S;
  for (size_t I = 0; I < Digits.size(); ++I) {
    S += Digits[I];
    // Counting the digits still to come places the separators from the right: "1234567" gets one
    // after the 1 and one after the 4.
    const size_t Left = Digits.size() - 1 - I;
    if (Left > 0 && Left % 3 == 0) S += Separator;
  }
  return S;
}

// MinDigits of 0 adds no padding, yet an exponent of zero still gives "0". Exponent 7 with
// AlwaysSign and two digits gives "+07".
std::string ExponentText(int32_t Exponent, bool AlwaysSign, int32_t MinDigits) {
  std::string Digits = std::to_string(std::abs(Exponent));
  if (static_cast<int32_t>(Digits.size()) < MinDigits)
    Digits.insert(0, static_cast<size_t>(MinDigits) - Digits.size(), '0');
  if (Exponent < 0) return "-" + Digits;
  return AlwaysSign ? "+" + Digits : Digits;
}

// "d.ddd" then "E" and the exponent: Precision digits (ffExponent) or the digits there are.
std::string ScientificText(TDecimal D, int32_t Precision, bool PadDigits, bool AlwaysSign,
                           int32_t ExponentDigits) {
  RoundToDigits(D, Precision);
  std::string Digits = D.IsZero() ? "0" : D.Digits;
  if (PadDigits && static_cast<int32_t>(Digits.size()) < Precision)
    Digits.append(static_cast<size_t>(Precision) - Digits.size(), '0');
  std::string S(1, Digits[0]);
  if (Digits.size() > 1) {
    S += FormatSettings().DecimalSeparator;
    S += Digits.substr(1);
  }
  // The exponent is one less than Point because a digit now stands before the separator: "15" with
  // Point -6 is 1.5E-7. Zero has no first digit to count from, so its exponent is set to 0.
  return S + "E" + ExponentText(D.IsZero() ? 0 : D.Point - 1, AlwaysSign, ExponentDigits);
}

std::string GeneralText(const TDecimal& D, int32_t Precision, int32_t ExponentDigits) {
  if (D.IsZero()) return "0";
  // D must already be rounded to Precision. 0.0001 has Point -3 and stays in plain form; 0.00009
  // has Point -4 and becomes 9E-5.
  if (D.Point > Precision || D.Point < -3)
    return ScientificText(D, Precision, false, false, ExponentDigits);
  std::string S = IntegerDigits(D);
  if (S.empty()) S = "0";
  // Counts the zeros after the point too: 0.0015 is "15" with Point -2, hence four decimals. It is
  // negative when zeros are missing before the point, as in 12000.
  const int32_t Decimals = static_cast<int32_t>(D.Digits.size()) - D.Point;
  if (Decimals > 0) {
    S += FormatSettings().DecimalSeparator;
    S += FractionDigits(D, Decimals);
  }
  return S;
}

// Expects D rounded to Decimals already, since further digits are simply cut off, and leaves the
// sign to the caller.
std::string FixedText(const TDecimal& D, int32_t Decimals, bool Grouped) {
  std::string Integer = IntegerDigits(D);
  if (Integer.empty()) Integer = "0";
  std::string S = Grouped ? GroupThousands(Integer) : Integer;
  if (Decimals > 0) {
    S += FormatSettings().DecimalSeparator;
    S += FractionDigits(D, Decimals);
  }
  return S;
}

// Number comes without a sign; the chosen pattern supplies the minus or the parentheses. A setting
// outside the listed cases takes the default pattern.
std::string PlaceCurrency(const std::string& Number, bool Negative) {
  const TFormatSettings& S = FormatSettings();
  const std::string& C = S.CurrencyString;
  if (!Negative) {
    switch (S.CurrencyFormat) {
      case 1:
        return Number + C;
      case 2:
        return C + " " + Number;
      case 3:
        return Number + " " + C;
      default:
        return C + Number;
    }
  }
  switch (S.NegCurrFormat) {
    case 1:
      return "-" + C + Number;
    case 2:
      return C + "-" + Number;
    case 3:
      return C + Number + "-";
    case 4:
      return "(" + Number + C + ")";
    case 5:
      return "-" + Number + C;
    case 6:
      return Number + "-" + C;
    case 7:
      return Number + C + "-";
    case 8:
      return "-" + Number + " " + C;
    case 9:
      return "-" + C + " " + Number;
    case 10:
      return Number + " " + C + "-";
    case 11:
      return C + " " + Number + "-";
    case 12:
      return C + " -" + Number;
    case 13:
      return Number + "- " + C;
    case 14:
      return "(" + C + " " + Number + ")";
    case 15:
      return "(" + Number + " " + C + ")";
    default:
      return "(" + C + Number + ")";
  }
}

std::string DecimalToStrF(TDecimal D, TFloatFormat Format, int32_t Precision, int32_t Digits) {
  Precision = std::clamp(Precision, 1, DoubleDigits);
  switch (Format) {
    case ffGeneral:
      // Rounding first lets GeneralText judge the final size: 999.6 with Precision 3 carries to
      // "1" with Point 4, which exceeds 3 and gives 1E3.
      RoundToDigits(D, Precision);
      return (D.Negative && !D.IsZero() ? "-" : "") +
             GeneralText(D, Precision, std::clamp(Digits, 0, 4));
    case ffExponent:
      RoundToDigits(D, Precision);
      return (D.Negative && !D.IsZero() ? "-" : "") +
             ScientificText(D, Precision, true, true, std::clamp(Digits, 0, 4));
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      Digits = std::clamp(Digits, 0, 18);
      RoundToDigits(D, Precision);
      // With Precision 3, 12345 gives 1.23E+4 as ffFixed, while ffCurrency goes on and shows 12300
      // with its decimals. The sign needs no zero test here, because zero has Point 0 and cannot
      // get in.
      if (D.Point > Precision && Format != ffCurrency)
        return (D.Negative ? "-" : "") + ScientificText(D, Precision, true, true, 0);
      RoundToDecimals(D, Digits);
      // Read after both roundings, so -0.004 with two decimals gives 0.00 without a minus.
      const bool Negative = D.Negative && !D.IsZero();
      const std::string Number = FixedText(D, Digits, Format != ffFixed);
      if (Format == ffCurrency) return PlaceCurrency(Number, Negative);
      return Negative ? "-" + Number : Number;
    }
  }
  return {};
}

// ---- format strings ----

bool IsPlaceholder(char C) {
  return C == '0' || C == '#';
}

// Splits at ";" outside quotes.
std::vector<std::string_view> SplitSections(std::string_view Format) {
  std::vector<std::string_view> Sections;
  size_t Start = 0;
  // Holds the opening quote character, so the other kind of quote inside is plain text. An
  // unclosed quote runs to the end and hides later semicolons.
  char Quote = 0;
  for (size_t I = 0; I < Format.size(); ++I) {
    const char C = Format[I];
    if (Quote) {
      if (C == Quote) Quote = 0;
    } else if (C == '\'' || C == '"') {
      Quote = C;
    } else if (C == ';') {
      Sections.push_back(Format.substr(Start, I - Start));
      Start = I + 1;
    }
  }
  // Added even when empty, so the result has at least one section and FormatDecimal may index the
  // first.
  Sections.push_back(Format.substr(Start));
  return Sections;
}

// What one section asks for.
struct TSectionLayout {
  int32_t IntegerPlaces = 0;  // placeholders before the decimal point
  int32_t MinInteger = 0;     // from the first "0" among them to the point
  int32_t DecimalPlaces = 0;  // placeholders after the point
  int32_t MinDecimals = 0;    // up to the last "0" among them
  bool Grouped = false;
  bool Scientific = false;
};

// True at an exponent marker: E or e followed by + or -.
bool IsExponentAt(std::string_view S, size_t I) {
  return (S[I] == 'E' || S[I] == 'e') && I + 1 < S.size() && (S[I + 1] == '+' || S[I + 1] == '-');
}

// Must read quotes, exponent markers, points and commas as RenderSection does, since the counts
// steer its writing. "#,##0.0#" gives four integer places, MinInteger 1, two decimal places,
// MinDecimals 1 and Grouped.
TSectionLayout AnalyseSection(std::string_view S) {
  TSectionLayout L;
  bool AfterPoint = false;
  bool SeenPlaceholder = false;
  int32_t FirstZeroPlace = -1;
  char Quote = 0;
  for (size_t I = 0; I < S.size(); ++I) {
    const char C = S[I];
    if (Quote) {
      if (C == Quote) Quote = 0;
      continue;
    }
    if (C == '\'' || C == '"') {
      Quote = C;
    } else if (IsExponentAt(S, I)) {
      L.Scientific = true;
      // The zeros after the marker set the exponent's width and must not count as decimal
      // placeholders.
      break;
    } else if (C == '.' && !AfterPoint) {
      AfterPoint = true;
    } else if (C == ',' && !AfterPoint && SeenPlaceholder) {
      L.Grouped = true;
    } else if (IsPlaceholder(C)) {
      SeenPlaceholder = true;
      if (AfterPoint) {
        ++L.DecimalPlaces;
        if (C == '0') L.MinDecimals = L.DecimalPlaces;
      } else {
        if (C == '0' && FirstZeroPlace < 0) FirstZeroPlace = L.IntegerPlaces;
        ++L.IntegerPlaces;
      }
    }
  }
  // A "#" to the right of the first "0" also demands a digit: "#0##" has its first zero at place 1
  // of 4, so at least three digits are written.
  if (FirstZeroPlace >= 0) L.MinInteger = L.IntegerPlaces - FirstZeroPlace;
  return L;
}

// Writes one section for the magnitude in D (the sign is the caller's).
std::string RenderSection(std::string_view S, const TSectionLayout& L, TDecimal D) {
  int32_t Exponent = 0;
  if (L.Scientific) {
    const int32_t IntPlaces = std::max(L.IntegerPlaces, 1);
    // The exponent is taken after rounding so that a carry reaches it. With "0.00E+00", 12345
    // keeps "123" with Point 5 and gives 1.23E+04, and 9.996 carries to 1.00E+01.
    RoundToDigits(D, IntPlaces + L.DecimalPlaces);
    if (!D.IsZero()) {
      Exponent = D.Point - IntPlaces;
      D.Point = IntPlaces;
    }
  } else {
    RoundToDecimals(D, L.DecimalPlaces);
  }
  std::string Integer = IntegerDigits(D);
  // A value below one has no integer digits, so only "0" placeholders bring up a zero: 0.5 is
  // ".50" under "#.00" and "0.50" under "0.00".
  if (static_cast<int32_t>(Integer.size()) < L.MinInteger)
    Integer.insert(0, static_cast<size_t>(L.MinInteger) - Integer.size(), '0');
  std::string Fraction = FractionDigits(D, L.DecimalPlaces);
  while (static_cast<int32_t>(Fraction.size()) > L.MinDecimals && Fraction.back() == '0')
    Fraction.pop_back();

  const TFormatSettings& Settings = FormatSettings();
  const int32_t Length = static_cast<int32_t>(Integer.size());
  std::string Out;
  auto EmitInteger = [&](int32_t From, int32_t To) {  // digits From..To inclusive
    for (int32_t X = From; X <= To; ++X) {
      Out += Integer[static_cast<size_t>(X)];
      const int32_t Left = Length - 1 - X;
      if (L.Grouped && Left > 0 && Left % 3 == 0) Out += Settings.ThousandSeparator;
    }
  };
  bool AfterPoint = false;
  bool SeenPlaceholder = false;
  // Without integer placeholders the integer digits are written at the decimal point, so ".00"
  // shows 12.5 as 12.50. A section with neither, such as plain text, shows no number.
  bool IntegerDone = L.IntegerPlaces > 0;
  int32_t IntPlace = 0;
  int32_t DecPlace = 0;
  auto EmitIntegerWithoutPlaces = [&] {
    if (!IntegerDone) {
      EmitInteger(0, Length - 1);
      IntegerDone = true;
    }
  };
  for (size_t I = 0; I < S.size(); ++I) {
    const char C = S[I];
    if (C == '\'' || C == '"') {
      const size_t End = S.find(C, I + 1);
      // Without a closing quote the rest of the section is literal text.
      const size_t Stop = End == std::string_view::npos ? S.size() : End;
      Out.append(S.substr(I + 1, Stop - I - 1));
      I = Stop;
    } else if (L.Scientific && IsExponentAt(S, I)) {
      size_t Zeros = 0;
      while (I + 2 + Zeros < S.size() && S[I + 2 + Zeros] == '0') ++Zeros;
      Out += C;
      Out +=
          ExponentText(Exponent, S[I + 1] == '+', static_cast<int32_t>(std::max<size_t>(Zeros, 1)));
      // Together with the loop's own step this passes the marker, its sign and the zeros.
      I += 1 + Zeros;
    } else if (C == '.' && !AfterPoint) {
      EmitIntegerWithoutPlaces();
      AfterPoint = true;
      // No separator is left dangling when the optional decimals vanish: "0.##" shows 3 as "3".
      if (!Fraction.empty()) Out += Settings.DecimalSeparator;
    } else if (C == ',' && !AfterPoint && SeenPlaceholder) {
      // a grouping marker, not a character of the result
    } else if (IsPlaceholder(C)) {
      SeenPlaceholder = true;
      if (AfterPoint) {
        if (DecPlace < static_cast<int32_t>(Fraction.size()))
          Out += Fraction[static_cast<size_t>(DecPlace)];
        ++DecPlace;
      } else {
        // Lines the digits up with the placeholders from the right. For "1234567" under "#,##0"
        // the offset is 3, so the first placeholder writes digits 0 to 3 and the others one each,
        // giving 1,234,567. When there are fewer digits than places, the index is negative and the
        // placeholder writes nothing.
        const int32_t Digit = IntPlace + (Length - L.IntegerPlaces);
        if (IntPlace == 0) {
          if (Digit >= 0) EmitInteger(0, Digit);
        } else if (Digit >= 0) {
          EmitInteger(Digit, Digit);
        }
        ++IntPlace;
      }
    } else {
      Out += C;
    }
  }
  return Out;
}

std::string FormatDecimal(std::string_view Format, const TDecimal& Value) {
  const std::vector<std::string_view> Sections = SplitSections(Format);
  auto Usable = [&](size_t Index) { return Index < Sections.size() && !Sections[Index].empty(); };
  TDecimal Magnitude = Value;
  Magnitude.Negative = false;
  size_t Chosen = 0;
  bool WriteMinus = false;
  if (Value.Negative && !Value.IsZero()) {
    if (Usable(1)) {
      Chosen = 1;
    } else {
      WriteMinus = true;
    }
  }
  std::string_view Section = Sections[Chosen];
  TSectionLayout Layout = AnalyseSection(Section);
  // A value that the chosen section rounds to zero is shown by the zero section.
  TDecimal Rounded = Magnitude;
  // A scientific section keeps at least one significant digit, so only a true zero counts as zero
  // there.
  if (!Layout.Scientific) RoundToDecimals(Rounded, Layout.DecimalPlaces);
  // With "0.00;(0.00)", -0.001 comes out as 0.00 instead of (0.00), since the first section stands
  // in for the missing zero section.
  if (Rounded.IsZero()) {
    WriteMinus = false;
    if (Usable(2)) {
      Section = Sections[2];
      Layout = AnalyseSection(Section);
    } else if (Chosen == 1) {
      Section = Sections[0];
      Layout = AnalyseSection(Section);
    }
  }
  // The unrounded magnitude is passed on because RenderSection rounds to the layout finally
  // chosen.
  const std::string Text = RenderSection(Section, Layout, Magnitude);
  return WriteMinus ? "-" + Text : Text;
}

std::string NonFiniteText(double Value) {
  // NaN must be tested first: it compares false with 0 and would come out as INF.
  if (std::isnan(Value)) return "NAN";
  return Value < 0 ? "-INF" : "INF";
}

}  // namespace

std::string FloatToStrF(double Value, TFloatFormat Format, int32_t Precision, int32_t Digits) {
  if (!std::isfinite(Value)) return NonFiniteText(Value);
  return DecimalToStrF(FromDouble(Value, DoubleDigits), Format, Precision, Digits);
}

std::string CurrToStrF(TCurrency Value, TFloatFormat Format, int32_t Digits) {
  // Currency amounts have at most 15 integer and 4 decimal digits; none is lost here.
  TDecimal D = FromCurrency(Value);
  if (Format == ffGeneral || Format == ffExponent)
    return DecimalToStrF(std::move(D), Format, DoubleDigits, Digits);
  // These formats bypass DecimalToStrF, whose limit of 15 significant digits would cut large
  // amounts; they also never turn scientific. Decimals beyond the fourth are zeros.
  Digits = std::clamp(Digits, 0, 18);
  RoundToDecimals(D, Digits);
  const bool Negative = D.Negative && !D.IsZero();
  const std::string Number = FixedText(D, Digits, Format != ffFixed);
  if (Format == ffCurrency) return PlaceCurrency(Number, Negative);
  return Negative ? "-" + Number : Number;
}

std::string FormatFloat(std::string_view Format, double Value) {
  if (!std::isfinite(Value)) return NonFiniteText(Value);
  if (Format.empty()) return FloatToStrF(Value, ffGeneral, DoubleDigits, 0);
  return FormatDecimal(Format, FromDouble(Value, DoubleDigits));
}

std::string FormatCurr(std::string_view Format, TCurrency Value) {
  if (Format.empty()) return CurrToStrF(Value, ffGeneral, 0);
  // The amount never passes through a double, so its digits reach the section exactly.
  return FormatDecimal(Format, FromCurrency(Value));
}

}  // namespace cairn

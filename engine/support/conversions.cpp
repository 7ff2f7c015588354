/*
 * Converts dates, times, numbers, booleans and currency between values and text, in two families:
 * a fixed engine form that does not follow the user's settings, and a platform form that takes its
 * patterns and separators from FormatSettings. Parsers in the unnamed namespaces answer with an
 * empty optional or false, and the public routines turn that into an EConvertError or pass it on.
 * The buffer conversions work in place: one span holds the text before and the binary value after,
 * or the reverse, so input is copied out before output is written. All formatting of dates by
 * pattern runs through FormatValue and AppendFormat.
 */
#include "engine/support/conversions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>

#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Stored sizes in bytes. The buffer conversions compare the span with these before they read or
// write a number.
constexpr size_t Int32Size = 4;
constexpr size_t DoubleSize = 8;

// DECIMAL values in their 34-byte BCD record; a value the record cannot take answers false.
bool StoreDecimal(std::span<uint8_t> Buffer, int32_t Decimals, TCurrency Value) {
  // The BCD routines report failure by exception, while the buffer conversions answer with a bool,
  // so the change from one to the other is made here.
  try {
    TCairnBcd Bcd;
    CurrencyToBcdValue(Decimals, Bcd, Value);
    Bcd.WriteTo(Buffer.first<BcdRecordSize>());
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// The reverse of StoreDecimal. The caller must have checked that the span holds at least
// BcdRecordSize bytes, since first<> does not shorten itself to a smaller span.
bool LoadDecimal(std::span<const uint8_t> Buffer, TCurrency& Value) {
  try {
    Value = BcdValueToCurrency(TCairnBcd::ReadFrom(Buffer.first<BcdRecordSize>()));
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// ---- little-endian stored forms ----

void PutInt32(std::span<uint8_t> B, int32_t V) {
  // Shifting the unsigned form keeps the bit pattern of negative numbers: -2 is stored as FE FF FF
  // FF, lowest byte first.
  const auto U = static_cast<uint32_t>(V);
  for (size_t I = 0; I < 4; ++I) B[I] = static_cast<uint8_t>(U >> (8 * I));
}

int32_t GetInt32(std::span<const uint8_t> B) {
  uint32_t U = 0;
  for (size_t I = 0; I < 4; ++I) U |= static_cast<uint32_t>(B[I]) << (8 * I);
  return static_cast<int32_t>(U);
}

void PutDouble(std::span<uint8_t> B, double V) {
  // The double's bits are stored unchanged, so a value reads back exactly.
  const auto U = std::bit_cast<uint64_t>(V);
  for (size_t I = 0; I < 8; ++I) B[I] = static_cast<uint8_t>(U >> (8 * I));
}

double GetDouble(std::span<const uint8_t> B) {
  uint64_t U = 0;
  for (size_t I = 0; I < 8; ++I) U |= static_cast<uint64_t>(B[I]) << (8 * I);
  return std::bit_cast<double>(U);
}

// The text of a buffer: up to its terminator, or the whole span when it has none.
std::string BufferText(std::span<const uint8_t> B) {
  const void* End = std::memchr(B.data(), 0, B.size());
  const size_t Length =
      End ? static_cast<size_t>(static_cast<const uint8_t*>(End) - B.data()) : B.size();
  return std::string(reinterpret_cast<const char*>(B.data()), Length);
}

// Copies the text and its terminator; a text that does not fit leaves empty text and false.
bool PutBufferText(std::span<uint8_t> B, std::string_view Text) {
  if (B.empty()) return false;
  // The terminator needs a byte of its own: a text of 10 characters fits in 11 bytes, not in 10.
  if (Text.size() + 1 > B.size()) {
    B[0] = 0;
    return false;
  }
  std::memcpy(B.data(), Text.data(), Text.size());
  B[Text.size()] = 0;
  return true;
}

// ---- small text helpers ----

bool IsBlank(char C) {
  // Control characters count as blanks too. The cast keeps bytes from 0x80 up out of the test
  // where char is signed, because they would otherwise be negative and compare below a space.
  return static_cast<unsigned char>(C) <= ' ';
}

std::string_view Trim(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

// Changes ASCII letters only and never the length, so a position found in an upper-cased copy is
// valid in the original. The time parsers depend on that when they cut out AM and PM.
char UpperAscii(char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C;
}

std::string UpperAscii(std::string_view S) {
  std::string R(S);
  for (char& C : R) C = UpperAscii(C);
  return R;
}

// Cuts the text before the first separator off the remaining text; without a separator the
// whole remainder is the piece.
std::string_view SplitFirst(std::string_view& Remaining, char Separator) {
  // With no separator P is npos, and substr(0, npos) yields everything. Splitting "10:20" at a
  // colon returns "10" and leaves "20"; a second call returns "20" and leaves nothing.
  const size_t P = Remaining.find(Separator);
  std::string_view Piece = Remaining.substr(0, P);
  Remaining = P == std::string_view::npos ? std::string_view() : Remaining.substr(P + 1);
  return Piece;
}

// A decimal integer with optional surrounding blanks and sign.
std::optional<int32_t> ParseInt(std::string_view S) {
  S = Trim(S);
  // from_chars accepts a leading minus but no plus, so one plus is taken off by hand.
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  if (S.empty() || S.front() == '+') return std::nullopt;
  int32_t V = 0;
  const auto [End, Ec] = std::from_chars(S.data(), S.data() + S.size(), V);
  // The number must use up the whole text: "12x" fails here, and so does a number beyond 32 bits.
  if (Ec != std::errc() || End != S.data() + S.size()) return std::nullopt;
  return V;
}

// Width counts digits without the sign, and longer numbers are not cut: Pad(7, 2) gives "07",
// Pad(-5, 2) gives "-05" and Pad(123, 2) gives "123".
std::string Pad(int64_t V, int Width) {
  std::string S = std::to_string(V < 0 ? -V : V);
  if (static_cast<int>(S.size()) < Width) S.insert(0, static_cast<size_t>(Width) - S.size(), '0');
  return V < 0 ? "-" + S : S;
}

std::string ReplaceChar(std::string S, char From, char To) {
  if (From != To)
    for (char& C : S)
      if (C == From) C = To;
  return S;
}

// Wraps the bool and output parameter of TryEncodeDate in an optional, so that a parser can return
// the result directly. TryTime does the same for times.
std::optional<TDateTime> TryDate(int32_t Y, int32_t M, int32_t D) {
  TDateTime V = 0;
  if (!TryEncodeDate(Y, M, D, V)) return std::nullopt;
  return V;
}

std::optional<TDateTime> TryTime(int32_t H, int32_t M, int32_t S, int32_t Ms) {
  TDateTime V = 0;
  if (!TryEncodeTime(H, M, S, Ms, V)) return std::nullopt;
  return V;
}

// ---- engine text forms ----

std::optional<TDateTime> ParseEngineDate(std::string_view Text) {
  // The order is fixed as year, month, day. Leading zeros are optional, so "2024-3-5" reads like
  // "2024-03-05". A third hyphen stays in the day piece and makes ParseInt refuse it.
  const size_t P1 = Text.find('-');
  if (P1 == std::string_view::npos) return std::nullopt;
  const size_t P2 = Text.find('-', P1 + 1);
  if (P2 == std::string_view::npos) return std::nullopt;
  const auto Y = ParseInt(Text.substr(0, P1));
  const auto M = ParseInt(Text.substr(P1 + 1, P2 - P1 - 1));
  const auto D = ParseInt(Text.substr(P2 + 1));
  if (!Y || !M || !D) return std::nullopt;
  return TryDate(*Y, *M, *D);
}

std::optional<TDateTime> ParseEngineTime(std::string_view Text) {
  std::string Work(Text);
  // The markers are searched for without regard to case. The position found in Upper is then used
  // to erase the two letters from Work.
  const std::string Upper = UpperAscii(Text);
  bool TwelveHour = false;
  bool Afternoon = false;
  size_t P = Upper.find("AM");
  if (P != std::string::npos) {
    TwelveHour = true;
  } else if ((P = Upper.find("PM")) != std::string::npos) {
    TwelveHour = true;
    Afternoon = true;
  }
  if (TwelveHour) Work.erase(P, 2);
  std::string_view Rest = Trim(Work);

  const size_t C1 = Rest.find(':');
  if (C1 == std::string_view::npos) return std::nullopt;
  const auto Hour = ParseInt(Rest.substr(0, C1));
  Rest = Rest.substr(C1 + 1);
  // Seconds and milliseconds may be left out and then count as zero. Minutes have no default, so
  // an hour with a colon and nothing after it is refused.
  std::optional<int32_t> Min, Sec = 0, MSec = 0;
  const size_t C2 = Rest.find(':');
  if (C2 != std::string_view::npos) {
    Min = ParseInt(Rest.substr(0, C2));
    const std::string_view Seconds = Rest.substr(C2 + 1);
    const size_t Dot = Seconds.find('.');
    if (Dot != std::string_view::npos) {
      Sec = ParseInt(Seconds.substr(0, Dot));
      // The digits after the point are a count of milliseconds, not a decimal fraction: ".5" means
      // 5 ms. TimeToEngineText writes them the same way.
      MSec = ParseInt(Seconds.substr(Dot + 1));
    } else {
      Sec = ParseInt(Seconds);
    }
  } else {
    Min = ParseInt(Rest);
  }
  if (!Hour || !Min || !Sec || !MSec) return std::nullopt;
  int32_t H = *Hour;
  // On the twelve-hour clock 12 AM is hour 0 and 12 PM stays 12, while 1 PM becomes 13.
  if (TwelveHour) {
    if (!Afternoon && H == 12)
      H = 0;
    else if (Afternoon && H != 12)
      H += 12;
  }
  return TryTime(H, *Min, *Sec, *MSec);
}

// ---- formatted parsing ----

int32_t ApplyCenturyWindow(int32_t Year) {
  // The window is the number of years before the current one at which the hundred-year range
  // begins. In 2024 with a window of 50 the pivot is 1974: year 80 becomes 1980, and year 30 first
  // becomes 1930, lies before the pivot and moves to 2030. With a window of 0 the year takes the
  // current century.
  const int32_t Window = FormatSettings().TwoDigitYearCenturyWindow;
  const int32_t Pivot = CurrentYear() - Window;
  Year += (Pivot / 100) * 100;
  if (Window != 0 && Year < Pivot) Year += 100;
  return Year;
}

std::optional<TDateTime> ParseFormattedDate(std::string_view Text, std::string_view Format) {
  // The format supplies only the order of the parts and the separator. "dd/mm/yyyy" gives the
  // slots D, M, Y and the separator "/"; how often a letter is repeated does not matter for
  // reading.
  char Slots[3] = {0, 0, 0};
  int SlotCount = 0;
  char Separator = 0;
  for (const char Raw : Format) {
    if (Raw == ' ') continue;
    const char C = UpperAscii(Raw);
    if (C == 'D' || C == 'M' || C == 'Y') {
      if (SlotCount == 0 || Slots[SlotCount - 1] != C) {
        if (SlotCount == 3) continue;  // at most three slots
        Slots[SlotCount++] = C;
      }
    } else if (Separator == 0) {
      // The first character that is neither a blank nor one of the three letters becomes the
      // separator for the whole text; later ones are passed over.
      Separator = Raw;
    }
  }
  std::optional<int32_t> Day, Month, Year;
  size_t YearLength = 4;
  std::string_view Rest = Text;
  for (int I = 0; I < SlotCount; ++I) {
    std::string_view Part;
    // The last slot takes all that is left, so surplus text ends up in its number and ParseInt
    // refuses it instead of it being ignored.
    if (I == SlotCount - 1) {
      Part = Rest;
      Rest = {};
    } else {
      Part = SplitFirst(Rest, Separator);
    }
    switch (Slots[I]) {
      case 'D':
        Day = ParseInt(Part);
        break;
      case 'M':
        Month = ParseInt(Part);
        break;
      default:
        Year = ParseInt(Part);
        // The length as typed decides about the century: "24" goes through the window, while
        // "0024" has four characters and stays year 24.
        YearLength = Part.size();
        break;
    }
  }
  // All three parts are required, so a format that lacks one of the letters can read no date.
  if (!Day || !Month || !Year) return std::nullopt;
  int32_t Y = *Year;
  if (YearLength <= 2) Y = ApplyCenturyWindow(Y);
  return TryDate(Y, *Month, *Day);
}

std::optional<TDateTime> ParseFormattedTime(std::string_view Text, std::string_view Format) {
  char Slots[4] = {0, 0, 0, 0};
  int SlotCount = 0;
  char Separator = 0;
  bool TwelveHour = false;
  // Set after the A or P of a marker so that the M following it is not taken for a minutes slot.
  bool SkipMarkerM = false;
  for (size_t I = 0; I < Format.size(); ++I) {
    const char Raw = Format[I];
    if (Raw == ' ') {
      SkipMarkerM = false;
      continue;
    }
    const char C = UpperAscii(Raw);
    // Any AM or PM in the format switches the reading to the twelve-hour clock; which half of the
    // day applies is decided by the text, further down.
    if ((C == 'A' || C == 'P') && I + 1 < Format.size() && UpperAscii(Format[I + 1]) == 'M') {
      TwelveHour = true;
      SkipMarkerM = true;
      continue;
    }
    if (C == 'M' && SkipMarkerM) {
      SkipMarkerM = false;
      continue;
    }
    SkipMarkerM = false;
    if (C == 'H' || C == 'M' || C == 'S' || C == 'Z') {
      if (SlotCount == 0 || Slots[SlotCount - 1] != C) {
        if (SlotCount == 4) continue;  // at most four slots
        Slots[SlotCount++] = C;
      }
    } else if (C != 'A' && C != 'P' && Separator == 0) {
      Separator = Raw;
    }
  }
  // A part the format does not name stays zero. A part it does name is overwritten below, and an
  // empty piece of text then makes it fail.
  std::optional<int32_t> Hour = 0, Min = 0, Sec = 0, MSec = 0;
  bool Afternoon = false;
  std::string_view Rest = Text;
  // Four rounds are made even when the format has fewer slots, so that a marker in a later piece
  // is still seen: with "h:mm ampm", the text "10:20:30 PM" has its PM in the third piece.
  for (int I = 0; I < 4; ++I) {
    std::string_view Part;
    // The separator goes first and the point is tried once no separator is left. "10:20:30.5" thus
    // splits into 10, 20, 30 and 5, though only one separator is kept from the format.
    if (Separator != 0 && Rest.find(Separator) != std::string_view::npos)
      Part = SplitFirst(Rest, Separator);
    else if (Rest.find('.') != std::string_view::npos)
      Part = SplitFirst(Rest, '.');
    else {
      Part = Rest;
      Rest = {};
    }
    std::string Cleaned(Part);
    if (TwelveHour) {
      const std::string Upper = UpperAscii(Part);
      size_t P = Upper.find("AM");
      if (P != std::string::npos) {
        // The marker is cut out before ParseInt sees the piece, which would otherwise refuse "20
        // PM".
        Cleaned.erase(P, 2);
      } else if ((P = Upper.find("PM")) != std::string::npos) {
        Cleaned.erase(P, 2);
        Afternoon = true;
      }
    }
    if (I >= SlotCount) continue;
    // "10:20" read with "hh:mm:ss" has an empty third piece and is refused here, so TryStrToTime
    // makes a second attempt with the short format.
    const std::optional<int32_t> Value = ParseInt(Trim(Cleaned));
    switch (Slots[I]) {
      case 'H':
        Hour = Value;
        break;
      case 'M':
        Min = Value;
        break;
      case 'S':
        Sec = Value;
        break;
      default:
        MSec = Value;
        break;
    }
  }
  if (!Hour || !Min || !Sec || !MSec) return std::nullopt;
  int32_t H = *Hour;
  if (TwelveHour) {
    if (H != 12 && Afternoon)
      H += 12;
    else if (H == 12 && !Afternoon)
      H = 0;
  }
  return TryTime(H, *Min, *Sec, *MSec);
}

// ---- numbers ----

// Checks the platform float grammar (blanks, sign, digits with one decimal point, exponent) on a
// text whose decimal separator is already "."; leaves the text for from_chars in Clean.
bool CleanFloatText(std::string_view S, std::string& Clean, bool& Negative, int& Magnitude) {
  // Outer blanks and the sign are removed first. The sign is reported through Negative and does
  // not appear in Clean, so the callers apply it themselves.
  S = Trim(S);
  Clean.clear();
  Negative = false;
  if (!S.empty() && (S.front() == '+' || S.front() == '-')) {
    Negative = S.front() == '-';
    S.remove_prefix(1);
  }
  size_t I = 0;
  // IntDigits counts from the first nonzero digit, LeadingZeros the zeros right after the point
  // when no nonzero digit came before. "123.4" gives a Magnitude of 3 and "0.001" one of -2, each
  // before the exponent is added.
  int IntDigits = 0, FracDigits = 0, LeadingZeros = 0;
  bool SeenNonZero = false;
  while (I < S.size() && S[I] >= '0' && S[I] <= '9') {
    if (S[I] != '0') SeenNonZero = true;
    if (SeenNonZero) ++IntDigits;
    ++I;
  }
  const size_t IntEnd = I;
  if (I < S.size() && S[I] == '.') {
    ++I;
    while (I < S.size() && S[I] >= '0' && S[I] <= '9') {
      if (!SeenNonZero) {
        if (S[I] == '0')
          ++LeadingZeros;
        else
          SeenNonZero = true;
      }
      ++FracDigits;
      ++I;
    }
  }
  // A lone point is refused, while ".5" and "5." both pass.
  if (IntEnd == 0 && FracDigits == 0) return false;  // no digit at all
  int64_t Exponent = 0;
  if (I < S.size() && (S[I] == 'e' || S[I] == 'E')) {
    ++I;
    bool ExpNegative = false;
    if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
      ExpNegative = S[I] == '-';
      ++I;
    }
    const size_t ExpStart = I;
    while (I < S.size() && S[I] >= '0' && S[I] <= '9') {
      // Once the exponent reaches 100000 further digits are read but no longer added. It stays
      // below a million, so the sums made with it cannot overflow, and a number that large is far
      // out of range anyway.
      if (Exponent < 100000) Exponent = Exponent * 10 + (S[I] - '0');
      ++I;
    }
    // An "E" must be followed by at least one digit. ParseCurrency reads the exponent without
    // checking this again.
    if (I == ExpStart) return false;
    if (ExpNegative) Exponent = -Exponent;
  }
  if (I != S.size()) return false;
  Clean.assign(S.data(), S.size());
  // Decimal magnitude of the first significant digit, to tell overflow from underflow.
  Magnitude = static_cast<int>((IntDigits > 0 ? IntDigits : -LeadingZeros) + Exponent);
  return true;
}

bool ParseFloat(std::string_view Text, double& Value) {
  std::string Clean;
  bool Negative = false;
  int Magnitude = 0;
  if (!CleanFloatText(Text, Clean, Negative, Magnitude)) return false;
  const char* Begin = Clean.data();
  if (*Begin == '+' || *Begin == '-') ++Begin;
  double V = 0;
  const auto [End, Ec] = std::from_chars(Begin, Clean.data() + Clean.size(), V);
  if (End != Clean.data() + Clean.size()) return false;
  // from_chars reports the same error for too large and too small, and Magnitude tells them apart:
  // "1E400" has 401 and fails, "1E-400" has -399 and becomes zero.
  if (Ec == std::errc::result_out_of_range) {
    if (Magnitude > 0) return false;  // overflow
    V = 0.0;                          // underflow reads as zero
  } else if (Ec != std::errc()) {
    return false;
  }
  Value = Negative ? -V : V;
  return true;
}

// Reads a decimal text exactly into a currency value, rounding beyond four decimals half to
// even as the platform's currency conversion does.
bool ParseCurrency(std::string_view Text, TCurrency& Value) {
  // Works on the decimal digits themselves and never passes through a double, so a value such as
  // 0.1 picks up no binary rounding error.
  std::string Clean;
  bool Negative = false;
  int Magnitude = 0;
  if (!CleanFloatText(Text, Clean, Negative, Magnitude)) return false;
  std::string_view S = Clean;
  if (!S.empty() && (S.front() == '+' || S.front() == '-')) S.remove_prefix(1);
  std::string Digits;
  int64_t PointPos = 0;  // digits before the decimal point
  size_t I = 0;
  for (; I < S.size() && S[I] != 'e' && S[I] != 'E'; ++I) {
    if (S[I] == '.') continue;
    Digits += S[I];
  }
  // The point is dropped from Digits and only its position is kept; the exponent then moves that
  // position. "1.5E2" gives the digits 15 and a PointPos of 1 + 2 = 3.
  PointPos =
      static_cast<int64_t>(S.find('.') == std::string_view::npos ? Digits.size() : S.find('.'));
  if (I < S.size()) {
    int64_t Exponent = 0;
    bool ExpNegative = false;
    ++I;
    if (S[I] == '+' || S[I] == '-') ExpNegative = S[I++] == '-';
    for (; I < S.size(); ++I)
      if (Exponent < 100000) Exponent = Exponent * 10 + (S[I] - '0');
    PointPos += ExpNegative ? -Exponent : Exponent;
  }
  // Value = 0.Digits x 10^PointPos; we want the integer Digits scaled so that 4 decimals remain.
  const int64_t Keep = PointPos + 4;  // digits that form the scaled integer
  unsigned __int128 Scaled = 0;
  // The negative range of a 64-bit integer reaches one further than the positive one, so the
  // smallest currency value is still accepted.
  const unsigned __int128 Limit = static_cast<unsigned __int128>(INT64_MAX) + (Negative ? 1 : 0);
  for (int64_t K = 0; K < Keep; ++K) {
    // Past the end of the text the digits are zeros: "5" has a Keep of 5 and becomes 50000, which
    // is 5.0000.
    const int D =
        K < static_cast<int64_t>(Digits.size()) ? Digits[static_cast<size_t>(K)] - '0' : 0;
    Scaled = Scaled * 10 + static_cast<unsigned>(D);
    // Testing after each digit keeps the 128-bit number far from overflow and ends the loop early
    // when a nonzero number has a huge exponent.
    if (Scaled > Limit) return false;
  }
  // Rounding on the remaining digits.
  const int64_t First = Keep < 0 ? 0 : Keep;
  // With a negative Keep the value is below 0.00001, less than half of the last decimal, so it is
  // zero without a look at its digits.
  if (First < static_cast<int64_t>(Digits.size()) && Keep >= 0) {
    const int Next = Digits[static_cast<size_t>(First)] - '0';
    bool MoreNonZero = false;
    for (size_t K = static_cast<size_t>(First) + 1; K < Digits.size(); ++K)
      if (Digits[K] != '0') MoreNonZero = true;
    // An exact half goes to the even neighbour. "12.34565" leaves 123456 and a 5, and stays
    // 12.3456; "12.34575" leaves 123457 and a 5, and becomes 12.3458. A nonzero digit after the 5
    // rounds up in either case.
    if (Next > 5 || (Next == 5 && (MoreNonZero || (Scaled & 1)))) {
      ++Scaled;
      if (Scaled > Limit) return false;
    }
  }
  // The sign is applied in 128 bits because the magnitude of the smallest value does not fit a
  // positive 64-bit integer.
  const int64_t Result = Negative ? static_cast<int64_t>(-static_cast<__int128>(Scaled))
                                  : static_cast<int64_t>(Scaled);
  Value = TCurrency::FromScaled(Result);
  return true;
}

// ---- formatting ----

struct TFormatState {
  const TFormatSettings& Settings;
  // One value already taken apart, which nested patterns share. Month and WeekDay start at 1, so 1
  // is subtracted where they index the name tables.
  int32_t Year, Month, Day, Hour, Min, Sec, MSec, WeekDay;
  // Nested patterns append to this same text, in the place where their letter stood.
  std::string Out;
  int Depth = 0;
};

void AppendFormat(TFormatState& St, std::string_view F, bool TimeOnly);

// The whole pattern has to be searched before any of it is written, because the hour usually
// stands ahead of the marker that puts it on the twelve-hour clock.
bool HasAmPm(std::string_view F) {
  const std::string U = UpperAscii(F);
  return U.find("AM/PM") != std::string::npos || U.find("A/P") != std::string::npos ||
         U.find("AMPM") != std::string::npos;
}

void AppendFormat(TFormatState& St, std::string_view F, bool TimeOnly) {
  // The outermost pattern is level 1, so two levels of nested patterns are written and a deeper
  // one adds nothing. Each way out takes the level back, which keeps later patterns at the right
  // depth.
  if (++St.Depth > 3) {  // nested c, t, ddddd formats cannot loop
    --St.Depth;
    return;
  }
  const bool TwelveHour = HasAmPm(F);
  // The last pattern letter handled. Separators and quoted text leave it alone, so the m in
  // "hh:mm" still follows an H, while the one in "yyyy-mm" follows a Y and is the month.
  char LastToken = 0;
  size_t I = 0;
  auto CountRun = [&](char Upper) {
    size_t N = 0;
    while (I + N < F.size() && UpperAscii(F[I + N]) == Upper) ++N;
    return N;
  };
  auto StartsWithNoCase = [&](std::string_view Word) {
    if (I + Word.size() > F.size()) return false;
    for (size_t K = 0; K < Word.size(); ++K)
      if (UpperAscii(F[I + K]) != Word[K]) return false;
    return true;
  };
  while (I < F.size()) {
    const char Raw = F[I];
    char Token = UpperAscii(Raw);
    if (Token == '"' || Token == '\'') {
      // Quoted text is copied without being read as pattern letters. It ends at the same kind of
      // quote that opened it, or at the end of the pattern if there is none.
      const size_t Close = F.find(Raw, I + 1);
      const size_t End = Close == std::string_view::npos ? F.size() : Close;
      St.Out.append(F.substr(I + 1, End - I - 1));
      I = Close == std::string_view::npos ? F.size() : Close + 1;
      continue;
    }
    if (Token == 'A') {
      const bool Pm = St.Hour >= 12;
      if (StartsWithNoCase("AM/PM")) {
        // The first letter of the marker sets the case of the result: "am/pm" writes "pm" and
        // "AM/PM" writes "PM". The "ampm" form takes its words from the settings instead.
        const bool Lower = Raw == 'a';
        St.Out += Pm ? (Lower ? "pm" : "PM") : (Lower ? "am" : "AM");
        I += 5;
      } else if (StartsWithNoCase("A/P")) {
        const bool Lower = Raw == 'a';
        St.Out += Pm ? (Lower ? 'p' : 'P') : (Lower ? 'a' : 'A');
        I += 3;
      } else if (StartsWithNoCase("AMPM")) {
        St.Out += Pm ? St.Settings.TimePMString : St.Settings.TimeAMString;
        I += 4;
      } else {
        St.Out += Raw;
        ++I;
      }
      continue;
    }
    if (Token >= 'A' && Token <= 'Z') {
      // An m right after an h (separators between them aside) is minutes, as in hh:mm; in a
      // time pattern every m is.
      if (Token == 'M' && (LastToken == 'H' || TimeOnly)) Token = 'N';
      LastToken = Token;
    }
    switch (Token) {
      case 'Y': {
        const size_t N = CountRun('Y');
        // One or two letters write the last two digits, so 2024 gives "24"; three or more write
        // "2024".
        St.Out += N <= 2 ? Pad(St.Year % 100, 2) : Pad(St.Year, 4);
        I += N;
        break;
      }
      case 'M': {
        const size_t N = CountRun('M');
        if (N <= 2)
          St.Out += Pad(St.Month, static_cast<int>(N));
        else if (N == 3)
          St.Out += St.Settings.ShortMonthNames[static_cast<size_t>(St.Month - 1)];
        else
          St.Out += St.Settings.LongMonthNames[static_cast<size_t>(St.Month - 1)];
        I += N;
        break;
      }
      case 'D': {
        const size_t N = CountRun('D');
        // The length of the run selects the form: the number for one or two letters, the short and
        // long day names for three and four, the short date pattern for five and the long one from
        // six on.
        if (N <= 2)
          St.Out += Pad(St.Day, static_cast<int>(N));
        else if (N == 3)
          St.Out += St.Settings.ShortDayNames[static_cast<size_t>(St.WeekDay - 1)];
        else if (N == 4)
          St.Out += St.Settings.LongDayNames[static_cast<size_t>(St.WeekDay - 1)];
        else if (N == 5)
          AppendFormat(St, St.Settings.ShortDateFormat, false);
        else
          AppendFormat(St, St.Settings.LongDateFormat, false);
        I += N;
        break;
      }
      case 'H': {
        const size_t N = CountRun('H');
        int32_t H = St.Hour;
        if (TwelveHour) {
          // Hours 0 and 12 both leave 0 here and are written as 12, while 13 is written as 1.
          H %= 12;
          if (H == 0) H = 12;
        }
        St.Out += Pad(H, N >= 2 ? 2 : 1);
        I += N;
        break;
      }
      case 'N': {
        const size_t N = CountRun(UpperAscii(F[I]));  // a run of n or of m
        St.Out += Pad(St.Min, N >= 2 ? 2 : 1);
        I += N;
        break;
      }
      case 'S': {
        const size_t N = CountRun('S');
        St.Out += Pad(St.Sec, N >= 2 ? 2 : 1);
        I += N;
        break;
      }
      case 'Z': {
        const size_t N = CountRun('Z');
        // Milliseconds are padded only from three letters on: 5 ms is "005" with "zzz" but "5"
        // with "z" or "zz".
        St.Out += Pad(St.MSec, N >= 3 ? 3 : 1);
        I += N;
        break;
      }
      case 'T': {
        const size_t N = CountRun('T');
        AppendFormat(St, N >= 2 ? St.Settings.LongTimeFormat : St.Settings.ShortTimeFormat, false);
        I += N;
        break;
      }
      case 'C': {
        AppendFormat(St, St.Settings.ShortDateFormat, false);
        // A value at exact midnight is written as a date alone.
        if (St.Hour != 0 || St.Min != 0 || St.Sec != 0 || St.MSec != 0) {
          St.Out += ' ';
          AppendFormat(St, St.Settings.LongTimeFormat, false);
        }
        ++I;
        break;
      }
      default:
        St.Out += Raw;
        ++I;
        break;
    }
  }
  --St.Depth;
}

// Common end of all pattern formatting. TimeOnly makes every m mean minutes in this pattern. Text
// is replaced only on success, so a value that cannot be decoded leaves it as it was.
bool FormatValue(std::string_view Format, TDateTime Value, bool TimeOnly, std::string& Text) {
  int32_t Y = 0, M = 0, D = 0, H = 0, Mi = 0, S = 0, Ms = 0;
  if (!DecodeDateTime(Value, Y, M, D, H, Mi, S, Ms)) return false;
  TFormatState St{FormatSettings(), Y, M, D, H, Mi, S, Ms, DayOfWeek(Value), {}, 0};
  AppendFormat(St, Format, TimeOnly);
  Text = std::move(St.Out);
  return true;
}

}  // namespace

// Puts the offending text in place of the first "%s" and throws. It never returns, which is why
// the callers can end on it without a return value.
void RaiseConversionError(std::string_view MessagePattern, std::string_view Text) {
  std::string Message(MessagePattern);
  const size_t P = Message.find("%s");
  if (P != std::string::npos) Message.replace(P, 2, Text);
  throw EConvertError(Message);
}

// ---- engine text forms ----

std::string DateToEngineText(TDateTime Value) {
  // Fixed widths of four, two and two digits with leading zeros, as in "2024-03-05", make the
  // texts of four-digit years sort in date order.
  int32_t Y = 0, M = 0, D = 0;
  DecodeDate(Value, Y, M, D);
  return Pad(Y, 4) + "-" + Pad(M, 2) + "-" + Pad(D, 2);
}

std::string TimeToEngineText(bool MilitaryTime, TDateTime Value) {
  int32_t H = 0, M = 0, S = 0, Ms = 0;
  DecodeTime(Value, H, M, S, Ms);
  bool Pm = false;
  if (!MilitaryTime) {
    // Noon becomes 0 here and then 12 with PM, midnight becomes 12 with AM, and 15:07 becomes
    // "03:07 PM".
    if (H > 11) {
      H -= 12;
      Pm = true;
    }
    if (H == 0) H = 12;
  }
  std::string Text = Pad(H, 2) + ":" + Pad(M, 2);
  // Seconds are written whenever there is anything below the minute, so that a time with
  // milliseconds but zero seconds reads back unchanged.
  if (S != 0 || Ms != 0) {
    Text += ":" + Pad(S, 2);
    if (Ms != 0) Text += "." + std::to_string(Ms);
  }
  if (!MilitaryTime) Text += Pm ? " PM" : " AM";
  return Text;
}

// The first blank separates the two parts. EngineTextToDateTime splits there as well, so the blank
// before AM or PM stays with the time.
std::string DateTimeToEngineText(bool MilitaryTime, TDateTime Value) {
  return DateToEngineText(Value) + " " + TimeToEngineText(MilitaryTime, Value);
}

TDateTime EngineTextToDate(std::string_view Text) {
  if (const auto V = ParseEngineDate(Text)) return *V;
  RaiseConversionError(SInvalidDate, Text);
}

TDateTime EngineTextToTime(std::string_view Text) {
  if (const auto V = ParseEngineTime(Text)) return *V;
  RaiseConversionError(SInvalidTime, Text);
}

TDateTime EngineTextToDateTime(std::string_view Text) {
  std::optional<TDateTime> Result;
  const size_t Blank = Text.find(' ');
  // A blank means date and time, and both must be good. Without one a colon marks a time alone,
  // and any other text is tried as a date alone.
  if (Blank != std::string_view::npos) {
    const auto Date = ParseEngineDate(Text.substr(0, Blank));
    const auto Time = ParseEngineTime(Text.substr(Blank + 1));
    if (Date && Time) Result = CombineDateTime(*Date, *Time);
  } else if (Text.find(':') != std::string_view::npos) {
    Result = ParseEngineTime(Text);
  } else {
    Result = ParseEngineDate(Text);
  }
  if (Result) return *Result;
  RaiseConversionError(SInvalidDateTime, Text);
}

std::string BooleanToText(bool Value) {
  return Value ? "True" : "False";
}

bool TextToBoolean(std::string_view Text) {
  // Case does not matter, but the text is not trimmed, so surrounding blanks make it invalid.
  const std::string Upper = UpperAscii(Text);
  if (Upper == "TRUE") return true;
  if (Upper == "FALSE") return false;
  RaiseConversionError(SInvalidBoolean, Text);
}

std::string FloatToEngineText(double Value) {
  // FloatToStr writes the separator of the settings. Exchanging it for a point makes the engine
  // text the same under any settings.
  return ReplaceChar(FloatToStr(Value), FormatSettings().DecimalSeparator, '.');
}

double EngineTextToFloat(std::string_view Text) {
  // The point is exchanged for the separator of the settings first, because StrToFloat refuses a
  // point when another separator is set.
  return StrToFloat(ReplaceChar(std::string(Text), '.', FormatSettings().DecimalSeparator));
}

std::string CurrencyToEngineText(TCurrency Value) {
  return ReplaceChar(CurrToStr(Value), FormatSettings().DecimalSeparator, '.');
}

TCurrency EngineTextToCurrency(std::string_view Text) {
  return StrToCurr(ReplaceChar(std::string(Text), '.', FormatSettings().DecimalSeparator));
}

// ---- in-place buffer conversions ----

namespace {

// Shared frame of the two text-to-date conversions, which differ only in Parse. A date is stored
// as a 32-bit day number, a time as 32-bit milliseconds and a timestamp as a double of
// milliseconds. Other data types answer true with the buffer untouched. On failure the buffer
// still holds its text, since nothing is written until the value has passed its checks.
template <typename Parser>
bool TextToDateTimeValue(std::span<uint8_t> Buffer, uint8_t DataType, Parser Parse) {
  if (DataType != dtDate && DataType != dtTime && DataType != dtTimestamp) return true;
  const size_t Needed = DataType == dtTimestamp ? DoubleSize : Int32Size;
  if (Buffer.size() < Needed) return false;
  // This copy is needed because the value is written over the same bytes.
  const std::string Text = BufferText(Buffer);
  try {
    const TDateTime Value = Parse(Text);
    const TTimeStamp Stamp = DateTimeToTimeStamp(Value);
    if (DataType == dtDate) {
      // Day numbers run from 1 to MaxDayNumber; DateTimeValueToFormattedText applies the same
      // limits when it reads them back.
      if (Stamp.Date < 1 || Stamp.Date > MaxDayNumber) return false;
      PutInt32(Buffer, Stamp.Date);
    } else if (DataType == dtTime) {
      PutInt32(Buffer, Stamp.Time);
    } else {
      if (Stamp.Date < 1 || Stamp.Date > MaxDayNumber) return false;
      PutDouble(Buffer, TimeStampToMSecs(Stamp));
    }
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace

bool EngineTextToDateTimeValue(std::span<uint8_t> Buffer, uint8_t DataType) {
  // The data type is tested again only to pick the parser; types other than the three have already
  // been turned away by then.
  return TextToDateTimeValue(Buffer, DataType, [DataType](const std::string& Text) {
    if (DataType == dtDate) return EngineTextToDate(Text);
    if (DataType == dtTime) return EngineTextToTime(Text);
    return EngineTextToDateTime(Text);
  });
}

bool FormattedTextToDateTimeValue(std::span<uint8_t> Buffer, uint8_t DataType,
                                  std::string_view DateFormat, std::string_view TimeFormat) {
  return TextToDateTimeValue(Buffer, DataType, [&](const std::string& Text) {
    if (DataType == dtDate) return FormattedTextToDate(Text, DateFormat);
    if (DataType == dtTime) return FormattedTextToTime(Text, TimeFormat);
    return FormattedTextToDateTime(Text, DateFormat, TimeFormat);
  });
}

bool DateTimeValueToFormattedText(std::span<uint8_t> Buffer, uint8_t DataType,
                                  std::string_view DateFormat, std::string_view TimeFormat) {
  if (DataType != dtDate && DataType != dtTime && DataType != dtTimestamp) return true;
  const size_t Needed = DataType == dtTimestamp ? DoubleSize : Int32Size;
  // Even on failure a buffer with room for one byte is left as an empty text, so the caller does
  // not read binary bytes as characters.
  if (Buffer.size() < Needed) {
    if (!Buffer.empty()) Buffer[0] = 0;
    return false;
  }
  std::string Text;
  bool Ok = false;
  if (DataType == dtDate) {
    const int32_t Day = GetInt32(Buffer);
    // The stored number is checked before it is turned into a date, since the buffer may hold any
    // bit pattern. The same holds for times below.
    if (Day >= 1 && Day <= MaxDayNumber)
      Ok = FormatValue(DateFormat, TimeStampToDateTime({0, Day}), false, Text);
  } else if (DataType == dtTime) {
    const int32_t MSecs = GetInt32(Buffer);
    if (MSecs >= 0 && MSecs < MSecsPerDay)
      Ok = FormatValue(TimeFormat, TimeStampToDateTime({MSecs, DateDelta}), true, Text);
  } else {
    TTimeStamp Stamp;
    const double Stored = GetDouble(Buffer);
    // Infinity and NaN are excluded first, then the value is rounded to a whole millisecond.
    if (std::isfinite(Stored) && TryMSecsToTimeStamp(std::round(Stored), Stamp)) {
      const TDateTime Value = TimeStampToDateTime(Stamp);
      std::string TimeText;
      // Date and time are formatted separately because they need different meanings of m: the
      // month in the first pattern, minutes in the second.
      Ok = FormatValue(DateFormat, Value, false, Text) &&
           FormatValue(TimeFormat, Value, true, TimeText);
      Text += " " + TimeText;
    }
  }
  if (!Ok) {
    Buffer[0] = 0;
    return false;
  }
  // This can still answer false: the text is usually longer than the value it replaces, and the
  // span must have room for it.
  return PutBufferText(Buffer, Text);
}

bool TextToNumberValue(std::span<uint8_t> Buffer, uint8_t DataType, int32_t Decimals,
                       char DecimalSeparator) {
  if (DataType != dtFloat && DataType != dtDecimal) return true;
  const size_t Needed = DataType == dtFloat ? DoubleSize : BcdRecordSize;
  if (Buffer.size() < Needed) return false;
  // The caller names the separator used in the buffer, but the parsers expect that of the
  // settings, so one is exchanged for the other.
  const std::string Text =
      ReplaceChar(BufferText(Buffer), DecimalSeparator, FormatSettings().DecimalSeparator);
  if (DataType == dtFloat) {
    double Value = 0;
    const bool Ok = TryStrToFloat(Text, Value);
    // Text that cannot be read stores zero and answers false, so the buffer holds a valid number
    // either way. The date conversions leave the text in place instead.
    PutDouble(Buffer, Ok ? Value : 0.0);
    return Ok;
  }
  TCurrency Value;
  const bool Ok = TryStrToCurr(Text, Value);
  // Bad text is stored as zero here as well. The answer is Ok and not true, so the caller still
  // learns that the text was wrong.
  if (StoreDecimal(Buffer, Decimals, Ok ? Value : TCurrency())) return Ok;
  std::fill(Buffer.begin(), Buffer.begin() + BcdRecordSize, uint8_t{0});  // precision 0: zero
  return false;
}

bool NumberValueToText(std::span<uint8_t> Buffer, uint8_t DataType, char DecimalSeparator) {
  if (DataType != dtFloat && DataType != dtDecimal) return true;
  const size_t Needed = DataType == dtFloat ? DoubleSize : BcdRecordSize;
  if (Buffer.size() < Needed) {
    if (!Buffer.empty()) Buffer[0] = 0;
    return false;
  }
  std::string Text;
  if (DataType == dtFloat) {
    // The number is read completely before any text is written, because both use the same bytes.
    Text = FloatToStr(GetDouble(Buffer));
  } else {
    TCurrency Value;
    if (!LoadDecimal(Buffer, Value)) {
      Buffer[0] = 0;
      return false;
    }
    Text = CurrToStr(Value);
  }
  // The reverse exchange of TextToNumberValue: the separator of the settings gives way to the one
  // the caller wants.
  return PutBufferText(Buffer,
                       ReplaceChar(Text, FormatSettings().DecimalSeparator, DecimalSeparator));
}

// ---- formatted parsing ----

TDateTime FormattedTextToDate(std::string_view Text, std::string_view DateFormat) {
  if (const auto V = ParseFormattedDate(Text, DateFormat)) return *V;
  RaiseConversionError(SInvalidDate, Text);
}

TDateTime FormattedTextToTime(std::string_view Text, std::string_view TimeFormat) {
  if (const auto V = ParseFormattedTime(Text, TimeFormat)) return *V;
  RaiseConversionError(SInvalidTime, Text);
}

TDateTime FormattedTextToDateTime(std::string_view Text, std::string_view DateFormat,
                                  std::string_view TimeFormat) {
  const size_t Blank = Text.find(' ');
  const std::string_view DatePart = Text.substr(0, Blank);
  const std::string_view TimePart =
      Blank == std::string_view::npos ? std::string_view() : Text.substr(Blank + 1);
  // Both parts and both formats are needed; a date without a time is refused here, unlike in
  // EngineTextToDateTime.
  if (DatePart.empty() || TimePart.empty() || DateFormat.empty() || TimeFormat.empty())
    RaiseConversionError(SInvalidDateTime, Text);
  // A bad part raises the date or time message with only that part in it, so the error names the
  // half that is wrong.
  const TDateTime Date = FormattedTextToDate(DatePart, DateFormat);
  return CombineDateTime(Date, FormattedTextToTime(TimePart, TimeFormat));
}

// ---- platform-style conversions ----

std::string FloatToStr(double Value) {
  // to_chars writes these values in lower case, so they get their own spellings and skip the rest.
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  char Buf[64];
  // Without a precision to_chars writes the shortest text that reads back as the same double, so
  // 0.1 stays "0.1".
  const auto [End, Ec] = std::to_chars(Buf, Buf + sizeof Buf, Value);
  std::string Raw(Buf, Ec == std::errc() ? End : Buf);
  // Exponents as the platform writes them: 1E20, 1.5E-7.
  const size_t E = Raw.find('e');
  // to_chars writes a plus sign and at least two exponent digits. "1e+20" becomes "1E20" and
  // "1.5e-07" becomes "1.5E-7".
  if (E != std::string::npos) {
    std::string Mantissa = Raw.substr(0, E);
    std::string_view Exp = std::string_view(Raw).substr(E + 1);
    bool Negative = false;
    if (!Exp.empty() && (Exp.front() == '+' || Exp.front() == '-')) {
      Negative = Exp.front() == '-';
      Exp.remove_prefix(1);
    }
    while (Exp.size() > 1 && Exp.front() == '0') Exp.remove_prefix(1);
    Raw = Mantissa + "E" + (Negative ? "-" : "") + std::string(Exp);
  }
  return ReplaceChar(Raw, '.', FormatSettings().DecimalSeparator);
}

bool TryStrToFloat(std::string_view Text, double& Value) {
  const char Separator = FormatSettings().DecimalSeparator;
  // The separator stands for the decimal point; a "." is then an ordinary, invalid character.
  std::string Work(Text);
  // With a comma as separator "1,5" reads as 1.5 and "1.5" is refused. Without this test the point
  // would pass unnoticed once the comma has been exchanged.
  if (Separator != '.') {
    if (Work.find('.') != std::string::npos) return false;
    Work = ReplaceChar(std::move(Work), Separator, '.');
  }
  return ParseFloat(Work, Value);
}

double StrToFloat(std::string_view Text) {
  double Value = 0;
  if (!TryStrToFloat(Text, Value)) RaiseConversionError(SInvalidFloat, Text);
  return Value;
}

std::string CurrToStr(TCurrency Value) {
  const bool Negative = Value.Value < 0;
  // The magnitude is formed in unsigned arithmetic, as negating the smallest 64-bit value would
  // overflow.
  const uint64_t Magnitude = Negative
                                 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(Value.Value)
                                 : static_cast<uint64_t>(Value.Value);
  std::string Text = std::to_string(Magnitude / TCurrency::Scale);
  uint64_t Fraction = Magnitude % TCurrency::Scale;
  if (Fraction != 0) {
    std::string Digits = std::to_string(Fraction);
    // The fraction is filled up to four digits before its trailing zeros go. For 12.05 the
    // remainder is 500, which becomes "0500" and then "05"; without the filling it would read as
    // 12.5.
    Digits.insert(0, 4 - Digits.size(), '0');
    while (Digits.back() == '0') Digits.pop_back();
    Text += FormatSettings().DecimalSeparator;
    Text += Digits;
  }
  return Negative ? "-" + Text : Text;
}

// The separator rule is that of TryStrToFloat. Value is changed only when the text is accepted.
bool TryStrToCurr(std::string_view Text, TCurrency& Value) {
  const char Separator = FormatSettings().DecimalSeparator;
  std::string Work(Text);
  if (Separator != '.') {
    if (Work.find('.') != std::string::npos) return false;
    Work = ReplaceChar(std::move(Work), Separator, '.');
  }
  return ParseCurrency(Work, Value);
}

TCurrency StrToCurr(std::string_view Text) {
  TCurrency Value;
  if (!TryStrToCurr(Text, Value)) RaiseConversionError(SInvalidCurrency, Text);
  return Value;
}

bool TryFormatDateTime(std::string_view Format, TDateTime Value, std::string& Text) {
  return FormatValue(Format, Value, false, Text);
}

std::string FormatDateTime(std::string_view Format, TDateTime Value) {
  std::string Text;
  if (!FormatValue(Format, Value, false, Text))
    throw EConvertError("Invalid date-time value for formatting");
  return Text;
}

std::string DateToStr(TDateTime Value) {
  return FormatDateTime(FormatSettings().ShortDateFormat, Value);
}

std::string TimeToStr(TDateTime Value) {
  // FormatValue is called directly because FormatDateTime would pass false for TimeOnly, and an m
  // that does not follow an h would then be the month.
  std::string Text;
  if (!FormatValue(FormatSettings().LongTimeFormat, Value, true, Text))
    throw EConvertError("Invalid date-time value for formatting");
  return Text;
}

std::string DateTimeToStr(TDateTime Value) {
  // "c" writes the short date and, unless it is midnight, a blank and the long time.
  return FormatDateTime("c", Value);
}

bool TryStrToDate(std::string_view Text, TDateTime& Value) {
  const auto V = ParseFormattedDate(Trim(Text), FormatSettings().ShortDateFormat);
  // Value is written only when the text is a date. TryStrToDateTime can therefore try a date first
  // and a time after it on the same variable.
  if (V) Value = *V;
  return V.has_value();
}

bool TryStrToTime(std::string_view Text, TDateTime& Value) {
  // Local times are read with or without seconds.
  const TFormatSettings& Settings = FormatSettings();
  // The long format goes first. Tried the other way round, the short one would accept "10:20:30"
  // and drop the seconds.
  auto V = ParseFormattedTime(Trim(Text), Settings.LongTimeFormat);
  if (!V) V = ParseFormattedTime(Trim(Text), Settings.ShortTimeFormat);
  if (V) Value = *V;
  return V.has_value();
}

bool TryStrToDateTime(std::string_view Text, TDateTime& Value) {
  Text = Trim(Text);
  const size_t Blank = Text.find(' ');
  if (Blank == std::string_view::npos)
    return TryStrToDate(Text, Value) || TryStrToTime(Text, Value);
  TDateTime Date = 0, Time = 0;
  // A blank does not prove that a date is present: in "3:07 PM" it stands before the marker, so
  // when the first piece is no date the whole text is tried as a time.
  if (!TryStrToDate(Text.substr(0, Blank), Date)) return TryStrToTime(Text, Value);
  // Once the first piece is a date the rest has to be a time. Value is set only after both are
  // known.
  if (!TryStrToTime(Text.substr(Blank + 1), Time)) return false;
  Value = CombineDateTime(Date, Time);
  return true;
}

// The throwing form of TryStrToDate; StrToTime and StrToDateTime pair with their Try routines in
// the same way, each with its own message.
TDateTime StrToDate(std::string_view Text) {
  TDateTime V = 0;
  if (!TryStrToDate(Text, V)) RaiseConversionError(SInvalidDate, Text);
  return V;
}

TDateTime StrToTime(std::string_view Text) {
  TDateTime V = 0;
  if (!TryStrToTime(Text, V)) RaiseConversionError(SInvalidTime, Text);
  return V;
}

TDateTime StrToDateTime(std::string_view Text) {
  TDateTime V = 0;
  if (!TryStrToDateTime(Text, V)) RaiseConversionError(SInvalidDateTime, Text);
  return V;
}

// ---- buffer helpers ----

std::string NewGUIDString() {
  // Every GUID takes fresh bytes from the system's random source: a seeded generator per
  // thread would repeat across processes far sooner.
  static thread_local std::random_device Source;
  // Four draws of 32 bits fill the sixteen bytes; six of the 128 bits are then fixed for version
  // and variant, which leaves 122 random ones.
  uint8_t Bytes[16];
  for (size_t I = 0; I < 16; I += 4) {
    const uint32_t R = Source();
    for (size_t K = 0; K < 4; ++K) Bytes[I + K] = static_cast<uint8_t>(R >> (8 * K));
  }
  Bytes[6] = static_cast<uint8_t>((Bytes[6] & 0x0F) | 0x40);  // version 4 (random)
  Bytes[8] = static_cast<uint8_t>((Bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Text = "{";
  for (size_t I = 0; I < 16; ++I) {
    // Hyphens before these bytes give the usual groups of 8, 4, 4, 4 and 12 digits. With the
    // braces the text has 38 characters.
    if (I == 4 || I == 6 || I == 8 || I == 10) Text += '-';
    Text += Hex[Bytes[I] >> 4];
    Text += Hex[Bytes[I] & 0x0F];
  }
  Text += '}';
  return Text;
}

void ResizeBuffer(int64_t NewSize, std::vector<uint8_t>& Buffer, bool Shrink) {
  if (NewSize <= 0) {
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(Buffer);
    return;
  }
  const auto Size = static_cast<size_t>(NewSize);
  // Without Shrink the buffer only grows: asking for 40 bytes when it has 100 changes nothing.
  // Growth keeps the contents and fills the new bytes with zero.
  if (Size > Buffer.size() || Shrink) Buffer.resize(Size, 0);
  if (Shrink) Buffer.shrink_to_fit();
}

int64_t RoundUpToMultiple(int64_t Size, int64_t Block) {
  // A block of zero or less means no rounding, which also keeps the division below from dividing
  // by zero.
  if (Block <= 0) return Size;
  const int64_t Rest = Size % Block;
  // Rounds toward the larger number. 10 with a block of 4 has a rest of 2 and becomes 12; -10 has
  // a rest of -2 and becomes -8. An exact multiple stays as it is.
  return Rest == 0 ? Size : Size + (Rest > 0 ? Block - Rest : -Rest);
}

}  // namespace cairn

/*
 * Builds the engine's list of locales and the date, time, number and currency settings of a locale
 * from ICU data, translated into Windows locale ids, code page text and picture letters.
 * PopulateLocales filters and names the ids, sorts them and puts the ANSI standard locale in
 * front; the lookups by name, id and index then work on that list. GetDefaultLocaleSettings first
 * fills in fallbacks and then lets the Read...Settings helpers overwrite the items ICU can supply,
 * so those helpers leave a target alone when a read fails. RunWithLocaleSettings swaps such a
 * table into the shared format settings under the manager's locale section and puts the old one
 * back afterwards.
 */
#include "engine/storage/locales.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "engine/support/codepage.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"
#include "engine/storage/engine_manager.h"

namespace cairn {
namespace {

// ---- ICU helpers ----

struct TDateFormatCloser {
  // unique_ptr calls its deleter for a non-null pointer only, so an open that failed and returned
  // null needs no handling here.
  void operator()(UDateFormat* F) const { udat_close(F); }
};
struct TNumberFormatCloser {
  void operator()(UNumberFormat* F) const { unum_close(F); }
};
using TDateFormatPtr = std::unique_ptr<UDateFormat, TDateFormatCloser>;
using TNumberFormatPtr = std::unique_ptr<UNumberFormat, TNumberFormatCloser>;

// Room in UTF-16 units for one ICU text. Longer texts are rejected by the readers below, not cut.
constexpr int32_t IcuTextRoom = 256;

// ICU text to engine text; false when it is empty or has a character the code page lacks. The
// narrow no-break space some locales group digits with becomes the ordinary no-break space.
bool IcuToAnsi(std::u16string_view Text, std::string& Result) {
  // Result is assigned only after the last character has converted, so on false the caller's
  // fallback value is still intact.
  if (Text.empty()) return false;
  std::string Out;
  for (char16_t C : Text) {
    if (C == u'\u202F') C = u'\u00A0';
    uint8_t B;
    if (!Utf16CharToAnsi(C, B)) return false;
    Out.push_back(static_cast<char>(B));
  }
  Result = std::move(Out);
  return true;
}

// Get follows the convention of ICU's C functions: it fills the buffer, reports through the status
// and returns the text length. Result changes only on success, which is why many callers ignore
// the return value and rely on the value they put there before.
template <class Fetch>
bool ReadIcuText(Fetch&& Get, std::string& Result) {
  UChar Buffer[IcuTextRoom];
  UErrorCode Status = U_ZERO_ERROR;
  int32_t N = Get(Buffer, IcuTextRoom, &Status);
  // A length equal to the room means there was no space for the terminator, and a larger one that
  // the text was cut; both count as failure.
  if (U_FAILURE(Status) || N <= 0 || N >= IcuTextRoom) return false;
  return IcuToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(Buffer), N), Result);
}

// The exact ICU locale of a Windows locale id: none when ICU only knows a fallback for it.
std::optional<std::string> ExactIcuLocale(uint32_t LocaleID) {
  if (LocaleID == 0) return std::nullopt;
  char Name[ULOC_FULLNAME_CAPACITY];
  UErrorCode Status = U_ZERO_ERROR;
  int32_t N = uloc_getLocaleForLCID(LocaleID, Name, sizeof(Name), &Status);
  // Compared with U_ZERO_ERROR and not tested with U_FAILURE, because ICU reports a fallback or a
  // missing terminator as a warning, which U_FAILURE lets pass.
  if (Status != U_ZERO_ERROR || N <= 0 || N >= static_cast<int32_t>(sizeof(Name)))
    return std::nullopt;
  // The round trip settles it: if ICU answered with a parent or related locale, that name maps
  // back to a different id and is refused.
  if (uloc_getLCID(Name) != LocaleID) return std::nullopt;
  return std::string(Name, static_cast<size_t>(N));
}

// ---- Names ----

// Windows' three-letter language abbreviations of the common locales. The others are made the
// same way Windows makes most of its own: the two-letter language code and the first letter of
// the country.
struct TShortNameEntry {
  uint32_t ID;
  const char* ShortName;
};
// Searched from the front by ShortNameOf, so the order has no effect on the result. An entry here
// takes precedence over the derived abbreviation.
constexpr TShortNameEntry ShortNames[] = {
    {0x0401, "ARA"}, {0x0402, "BGR"}, {0x0403, "CAT"}, {0x0404, "CHT"}, {0x0405, "CSY"},
    {0x0406, "DAN"}, {0x0407, "DEU"}, {0x0408, "ELL"}, {0x0409, "ENU"}, {0x040A, "ESP"},
    {0x040B, "FIN"}, {0x040C, "FRA"}, {0x040D, "HEB"}, {0x040E, "HUN"}, {0x040F, "ISL"},
    {0x0410, "ITA"}, {0x0411, "JPN"}, {0x0412, "KOR"}, {0x0413, "NLD"}, {0x0414, "NOR"},
    {0x0415, "PLK"}, {0x0416, "PTB"}, {0x0418, "ROM"}, {0x0419, "RUS"}, {0x041A, "HRV"},
    {0x041B, "SKY"}, {0x041C, "SQI"}, {0x041D, "SVE"}, {0x041E, "THA"}, {0x041F, "TRK"},
    {0x0421, "IND"}, {0x0422, "UKR"}, {0x0423, "BEL"}, {0x0424, "SLV"}, {0x0425, "ETI"},
    {0x0426, "LVI"}, {0x0427, "LTH"}, {0x042A, "VIT"}, {0x042D, "EUQ"}, {0x0436, "AFK"},
    {0x0438, "FOS"}, {0x0804, "CHS"}, {0x0807, "DES"}, {0x0809, "ENG"}, {0x080A, "ESM"},
    {0x080C, "FRB"}, {0x0810, "ITS"}, {0x0813, "NLB"}, {0x0814, "NON"}, {0x0816, "PTG"},
    {0x0C04, "ZHH"}, {0x0C07, "DEA"}, {0x0C09, "ENA"}, {0x0C0A, "ESN"}, {0x0C0C, "FRC"},
    {0x1004, "ZHI"}, {0x1007, "DEL"}, {0x1009, "ENC"}, {0x100C, "FRS"}, {0x1404, "ZHM"},
    {0x1407, "DEC"}, {0x1409, "ENZ"}, {0x140C, "FRL"}, {0x1809, "ENI"}, {0x1C09, "ENS"},
    {0x2009, "ENJ"}, {0x2409, "ENB"},
};

// Limited to ASCII so that the result does not depend on the C library's current locale.
char AsciiUpper(char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C;
}

std::string ShortNameOf(uint32_t LocaleID, const std::string& IcuName) {
  for (const TShortNameEntry& E : ShortNames)
    if (E.ID == LocaleID) return E.ShortName;
  // Both buffers start zeroed, so the tests of Language[2] and Country[0] below read defined bytes
  // even for short codes. The two calls share Status: ICU does nothing when it is handed a failed
  // status, so one check covers both.
  char Language[ULOC_LANG_CAPACITY] = {};
  char Country[ULOC_COUNTRY_CAPACITY] = {};
  UErrorCode Status = U_ZERO_ERROR;
  uloc_getLanguage(IcuName.c_str(), Language, sizeof(Language), &Status);
  uloc_getCountry(IcuName.c_str(), Country, sizeof(Country), &Status);
  if (U_FAILURE(Status) || Language[0] == '\0') return {};
  std::string Result;
  // A two-letter language with a country: "ka_GE" has no table entry and gives k, a, G, hence
  // "KAG".
  if (Language[2] == '\0' && Country[0] != '\0') {
    Result = {Language[0], Language[1], Country[0]};
  } else {
    // Three-letter language codes and names without a country use the ISO 639 three-letter code,
    // or the language code itself when ICU has none of that length.
    const char* Iso3 = uloc_getISO3Language(IcuName.c_str());
    Result = (Iso3 && std::string_view(Iso3).size() == 3) ? Iso3 : Language;
  }
  for (char& C : Result) C = AsciiUpper(C);
  return Result;
}

// Separates a real locale such as "de_DE" from a neutral language such as "de", which
// PopulateLocales leaves out.
bool HasCountry(const std::string& IcuName) {
  char Country[ULOC_COUNTRY_CAPACITY] = {};
  UErrorCode Status = U_ZERO_ERROR;
  uloc_getCountry(IcuName.c_str(), Country, sizeof(Country), &Status);
  return U_SUCCESS(Status) && Country[0] != '\0';
}

// The locale's language name in English, as Windows reports it ("English (United States)").
std::string LanguageNameOf(const std::string& IcuName) {
  // Stays empty when ICU has no name or the name does not fit the code page; PopulateLocales then
  // drops the locale.
  std::string Name;
  ReadIcuText(
      [&](UChar* Out, int32_t Room, UErrorCode* Status) {
        return uloc_getDisplayName(IcuName.c_str(), "en", Out, Room, Status);
      },
      Name);
  return Name;
}

// ---- Settings read from ICU ----

std::u16string DatePattern(const UDateFormat* F) {
  UChar Buffer[IcuTextRoom];
  UErrorCode Status = U_ZERO_ERROR;
  // The false asks for the pattern in ICU's standard letters and not in localized ones;
  // DatePatternToFormat and the separator search recognise only the standard ones. An empty result
  // means failure.
  int32_t N = udat_toPattern(F, false, Buffer, IcuTextRoom, &Status);
  if (U_FAILURE(Status) || N <= 0 || N >= IcuTextRoom) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(Buffer), N);
}

std::u16string NumberPattern(const UNumberFormat* F) {
  UChar Buffer[IcuTextRoom];
  UErrorCode Status = U_ZERO_ERROR;
  // As in DatePattern, false keeps the standard signs (# 0 , . and the generic currency sign), on
  // which CurrencyLayout depends.
  int32_t N = unum_toPattern(F, false, Buffer, IcuTextRoom, &Status);
  if (U_FAILURE(Status) || N <= 0 || N >= IcuTextRoom) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(Buffer), N);
}

bool IsPatternLetter(char16_t C) {
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
}

// An ICU date pattern in the platform's picture letters: yyyy, M to MMMM, d or dd, ddd or
// dddd for the weekday, gg for the era; quoted text is kept, other fields are left out.
bool DatePatternToFormat(std::u16string_view P, std::string& Result) {
  // Walks the pattern one quoted text, literal or run of equal letters at a time. "EEEE, MMMM d,
  // y" becomes "dddd, MMMM d, yyyy": the run of four E gives dddd, the literals are copied, and
  // the single y is widened.
  std::u16string Out;
  for (size_t I = 0; I < P.size();) {
    char16_t C = P[I];
    if (C == u'\'') {
      // The quotes are copied along with the text: in "d 'de' MMMM" the quote at 2 finds its
      // partner at 5 and 'de' goes out whole. A doubled quote passes as an empty pair, and an
      // unclosed one takes the rest of the pattern.
      size_t End = P.find(u'\'', I + 1);
      End = End == std::u16string_view::npos ? P.size() : End + 1;
      Out.append(P.substr(I, End - I));
      I = End;
      continue;
    }
    if (!IsPatternLetter(C)) {
      Out.push_back(C);
      ++I;
      continue;
    }
    size_t Run = 1;
    while (I + Run < P.size() && P[I + Run] == C) ++Run;
    I += Run;
    switch (C) {
      case u'y':
        // Four digits always, as the platform writes them: a two-digit year would lose the
        // century of dates read back under the locale.
        Out += u"yyyy";
        break;
      case u'M':
      case u'L':
        // Capped at four because ICU's five-letter form, the narrow one-letter month, has no
        // picture here; it becomes the full name.
        Out.append(std::min<size_t>(Run, 4), u'M');
        break;
      case u'd':
        Out.append(std::min<size_t>(Run, 2), u'd');
        break;
      case u'E':
      case u'c':
      case u'e':
        // Weekday runs shorter than four, numeric ones included, become the short name; longer
        // ones the full name.
        Out += Run >= 4 ? u"dddd" : u"ddd";
        break;
      case u'G':
        Out += u"gg";
        break;
      // Only the letters of an unsupported field vanish; blanks and punctuation around it have
      // been or will be copied as literals.
      default:
        break;
    }
  }
  // If a literal has no code page form the whole conversion fails and the caller's fallback format
  // stays, so a half-translated picture is never stored.
  return IcuToAnsi(Out, Result);
}

// The first separator after the first field of a pattern: no letter, quote or blank.
bool SeparatorAfterFirstField(std::u16string_view P, char16_t FieldLetters[], size_t Count,
                              char& Separator) {
  auto IsField = [&](char16_t C) {
    return std::find(FieldLetters, FieldLetters + Count, C) != FieldLetters + Count;
  };
  // The first loop skips to a field and the second passes its whole run. "dd.MM.yy" stops at index
  // 2 and yields '.'.
  size_t I = 0;
  while (I < P.size() && !IsField(P[I])) ++I;
  while (I < P.size() && IsField(P[I])) ++I;
  // Reached when the pattern has no such field or ends with it; Separator keeps the value the
  // caller gave it.
  if (I >= P.size()) return false;
  char16_t C = P[I];
  uint8_t B;
  if (IsPatternLetter(C) || C == u'\'' || C == u' ' || !Utf16CharToAnsi(C, B)) return false;
  Separator = static_cast<char>(B);
  return true;
}

// Currency layouts in the platform's numbering: S the symbol, n the number, "_" a blank.
constexpr std::string_view PositiveCurrencyForms[] = {"Sn", "nS", "S_n", "n_S"};
// The position in the array is the value stored in NegCurrFormat, so entries must not be
// reordered: "-Sn" is 1 and "n_S-" is 10.
constexpr std::string_view NegativeCurrencyForms[] = {
    "(Sn)", "-Sn",  "S-n",  "Sn-",  "(nS)", "-nS",  "n-S",   "nS-",
    "-n_S", "-S_n", "n_S-", "S_n-", "S_-n", "n-_S", "(S_n)", "(n_S)"};

// The layout of one currency sub-pattern: the number's digits and separators become one n, the
// currency sign S, blanks "_"; direction marks go.
std::string CurrencyLayout(std::u16string_view P) {
  // Example: the pattern "#,##0.00 ¤" gives n for its first eight characters, collapsed to one,
  // then "_" and S, so "n_S", which is positive form 3.
  std::string L;
  for (char16_t C : P) {
    char T;
    if (C == u'#' || C == u'0' || C == u',' || C == u'.' || (C >= u'1' && C <= u'9'))
      T = 'n';
    else if (C == u'\u00A4')
      T = 'S';
    else if (C == u' ' || C == u'\u00A0' || C == u'\u202F')
      T = '_';
    else if (C == u'-' || C == u'\u2212')
      T = '-';
    else if (C == u'(' || C == u')')
      T = static_cast<char>(C);
    else
      continue;
    // Only n and S collapse. Repeated blanks or signs are kept and simply match none of the forms.
    if ((T == 'n' || T == 'S') && !L.empty() && L.back() == T) continue;
    L.push_back(T);
  }
  return L;
}

template <size_t N>
bool FormIndex(const std::string_view (&Forms)[N], const std::string& Layout, int32_t& Index) {
  // Index is left alone when no form matches, so the format preset by GetDefaultLocaleSettings
  // remains.
  for (size_t I = 0; I < N; ++I)
    if (Forms[I] == Layout) {
      Index = static_cast<int32_t>(I);
      return true;
    }
  return false;
}

void ReadCurrencySettings(const std::string& Name, TCairnLocaleSettings& S) {
  UErrorCode Status = U_ZERO_ERROR;
  TNumberFormatPtr Currency(unum_open(UNUM_CURRENCY, nullptr, 0, Name.c_str(), nullptr, &Status));
  // Without a formatter all the currency fallbacks stand, the preset of no decimals included.
  if (U_FAILURE(Status) || !Currency) return;
  ReadIcuText(
      [&](UChar* Out, int32_t Room, UErrorCode* St) {
        return unum_getSymbol(Currency.get(), UNUM_CURRENCY_SYMBOL, Out, Room, St);
      },
      S.CurrencyString);
  S.CurrencyDecimals = unum_getAttribute(Currency.get(), UNUM_MAX_FRACTION_DIGITS);
  std::u16string P = NumberPattern(Currency.get());
  if (P.empty()) return;
  // An ICU pattern may hold a positive and a negative part split by a semicolon. Without one,
  // substr takes the whole pattern as positive and the negative is a minus in front of it:
  // "¤#,##0.00" gives "Sn" (0) and "-Sn" (1).
  size_t Semi = P.find(u';');
  std::u16string Positive = P.substr(0, Semi);
  std::u16string Negative = Semi == std::u16string::npos ? u"-" + Positive : P.substr(Semi + 1);
  FormIndex(PositiveCurrencyForms, CurrencyLayout(Positive), S.CurrencyFormat);
  FormIndex(NegativeCurrencyForms, CurrencyLayout(Negative), S.NegCurrFormat);
}

void ReadNumberSettings(const std::string& Name, TCairnLocaleSettings& S) {
  UErrorCode Status = U_ZERO_ERROR;
  TNumberFormatPtr Number(unum_open(UNUM_DECIMAL, nullptr, 0, Name.c_str(), nullptr, &Status));
  if (U_FAILURE(Status) || !Number) return;
  // The settings hold one byte per separator, so a symbol of several characters is ignored and the
  // preset separator remains. The text goes through T first because ReadIcuText writes a string.
  auto Symbol = [&](UNumberFormatSymbol Which, char& Result) {
    std::string T;
    if (ReadIcuText(
            [&](UChar* Out, int32_t Room, UErrorCode* St) {
              return unum_getSymbol(Number.get(), Which, Out, Room, St);
            },
            T) &&
        T.size() == 1)
      Result = T[0];
  };
  Symbol(UNUM_GROUPING_SEPARATOR_SYMBOL, S.ThousandSeparator);
  Symbol(UNUM_DECIMAL_SEPARATOR_SYMBOL, S.DecimalSeparator);
}

void ReadDateSettings(const std::string& Name, TCairnLocaleSettings& S) {
  UErrorCode Status = U_ZERO_ERROR;
  TDateFormatPtr Short(
      udat_open(UDAT_NONE, UDAT_SHORT, Name.c_str(), nullptr, 0, nullptr, 0, &Status));
  if (U_SUCCESS(Status) && Short) {
    // The separator is searched in the raw ICU pattern, not in the converted format, so the two
    // results succeed or fail independently. An empty pattern changes neither.
    std::u16string P = DatePattern(Short.get());
    DatePatternToFormat(P, S.ShortDateFormat);
    char16_t Fields[] = {u'y', u'M', u'L', u'd'};
    SeparatorAfterFirstField(P, Fields, std::size(Fields), S.DateSeparator);
  }
  // ICU calls return at once when given a failed status, so without this reset a failed short
  // format would also prevent the full one.
  Status = U_ZERO_ERROR;
  TDateFormatPtr Full(
      udat_open(UDAT_NONE, UDAT_FULL, Name.c_str(), nullptr, 0, nullptr, 0, &Status));
  if (U_SUCCESS(Status) && Full) DatePatternToFormat(DatePattern(Full.get()), S.LongDateFormat);

  // Names and the AM/PM texts; each item keeps its English fallback when ICU's has no
  // Windows-1252 form.
  if (!Short) return;
  // The names are read through the short format's symbol tables, so a locale whose short format
  // cannot be opened keeps all the English ones. Each item has its own status, and one failure
  // does not affect the next.
  auto Symbol = [&](UDateFormatSymbolType Type, int32_t Index, std::string& Result) {
    ReadIcuText(
        [&](UChar* Out, int32_t Room, UErrorCode* St) {
          return udat_getSymbols(Short.get(), Type, Index, Out, Room, St);
        },
        Result);
  };
  Symbol(UDAT_AM_PMS, 0, S.TimeAMString);
  Symbol(UDAT_AM_PMS, 1, S.TimePMString);
  for (int32_t M = 0; M < 12; ++M) {
    // The standalone forms are the names as used without a day number, which in many languages
    // differ from those inside a date.
    Symbol(UDAT_STANDALONE_SHORT_MONTHS, M, S.ShortMonthNames[M]);
    Symbol(UDAT_STANDALONE_MONTHS, M, S.LongMonthNames[M]);
  }
  for (int32_t D = 0; D < 7; ++D) {  // ICU numbers the days from Sunday = 1
    // Index 0 of ICU's weekday table is unused; D = 0 reads index 1 and fills ShortDayNames[0]
    // with Sunday, the order of the English arrays.
    Symbol(UDAT_STANDALONE_SHORT_WEEKDAYS, D + 1, S.ShortDayNames[D]);
    Symbol(UDAT_STANDALONE_WEEKDAYS, D + 1, S.LongDayNames[D]);
  }
}

// The time formats are built, as the platform builds them, from two facts of the locale's
// clock: a leading zero on hours and a 12- or 24-hour clock.
void ReadTimeSettings(const std::string& Name, TCairnLocaleSettings& S) {
  // With both false, the result is "h:mm AMPM", which is also what a locale gets when its short
  // format cannot be opened.
  bool LeadingZero = false, TwentyFourHours = false;
  UErrorCode Status = U_ZERO_ERROR;
  TDateFormatPtr Short(
      udat_open(UDAT_SHORT, UDAT_NONE, Name.c_str(), nullptr, 0, nullptr, 0, &Status));
  if (U_SUCCESS(Status) && Short) {
    std::u16string P = DatePattern(Short.get());
    size_t Hour = P.find_first_of(u"hHkK");
    if (Hour != std::u16string::npos) {
      // H and k are ICU's 24-hour letters, h and K its 12-hour ones. "HH:mm" sets both facts and
      // gives "hh:mm"; "h:mm a" sets neither and gives "h:mm AMPM".
      TwentyFourHours = P[Hour] == u'H' || P[Hour] == u'k';
      LeadingZero = Hour + 1 < P.size() && P[Hour + 1] == P[Hour];
    }
    char16_t Fields[] = {u'h', u'H', u'k', u'K'};
    SeparatorAfterFirstField(P, Fields, std::size(Fields), S.TimeSeparator);
  }
  std::string HourPart = LeadingZero ? "hh" : "h";
  std::string ClockPart = TwentyFourHours ? "" : " AMPM";
  // The formats carry a colon whatever separator was found; the locale's own one is kept in
  // TimeSeparator alone.
  S.ShortTimeFormat = HourPart + ":mm" + ClockPart;
  S.LongTimeFormat = HourPart + ":mm:ss" + ClockPart;
}

// Index 0 is January here and Sunday in the day arrays, matching the loops of ReadDateSettings
// that overwrite these names item by item.
const std::array<std::string, 12> EnglishShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<std::string, 12> EnglishLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
const std::array<std::string, 7> EnglishShortDays = {"Sun", "Mon", "Tue", "Wed",
                                                     "Thu", "Fri", "Sat"};
const std::array<std::string, 7> EnglishLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};

void SetEnglishNames(TCairnLocaleSettings& S) {
  S.ShortMonthNames = EnglishShortMonths;
  S.LongMonthNames = EnglishLongMonths;
  S.ShortDayNames = EnglishShortDays;
  S.LongDayNames = EnglishLongDays;
}

}  // namespace

// ---- TCairnLocale ----

TCairnLocale::TCairnLocale(TCairnEngineManager* Owner, uint32_t ID, std::string Name,
                           std::string ShortName)
    : FEngineManager(Owner), FID(ID), FName(std::move(Name)), FShortName(std::move(ShortName)) {}

const TCairnLocaleCharMap& TCairnLocale::GetCharMap() const {
  // Built on first use, since sorting needs many locale comparisons. Threads that arrive together
  // wait for the one that builds, and the map does not change afterwards.
  std::call_once(FCharMapOnce, [this] { BuildCharMap(); });
  return FCharMap;
}

void TCairnLocale::BuildCharMap() const {
  // The map goes from sort position to character: slot 32 holds the character that sorts first
  // among 32 to 255, slot 33 the next. Codes below 32 keep their own slots, and for locale id 0
  // the whole map is the identity.
  std::vector<uint8_t> Chars;
  for (int C = 32; C < 256; ++C) Chars.push_back(static_cast<uint8_t>(C));
  if (FID != 0) {
    // Equal characters (accents only) keep code order; a locale ICU cannot compare stays in code
    // order altogether (its comparison answers -2, never "less").
    std::stable_sort(Chars.begin(), Chars.end(), [this](uint8_t A, uint8_t B) {
      // Testing for -1 exactly matters: with "less than 0", an answer of -2 would make A less than
      // B and B less than A, an ordering that std::stable_sort does not allow.
      return CompareLocaleChar(FID, static_cast<char>(A), static_cast<char>(B)) == -1;
    });
  }
  for (int C = 0; C < 32; ++C) FCharMap[C] = static_cast<uint8_t>(C);
  std::copy(Chars.begin(), Chars.end(), FCharMap.begin() + 32);
  // The release order lets a thread that reads this flag as true with acquire order also see the
  // finished map.
  FCharMapBuilt.store(true, std::memory_order_release);
}

// ---- TCairnLocaleList ----

TCairnLocaleList::TCairnLocaleList(TCairnEngineManager* Owner) : FEngineManager(Owner) {}

std::vector<uint32_t> TCairnLocaleList::SystemLocaleIDs() {
  // The set removes ids that several ICU names share once reduced to 16 bits, and hands them back
  // in ascending order.
  std::set<uint32_t> IDs;
  const int32_t N = uloc_countAvailable();
  for (int32_t I = 0; I < N; ++I) {
    const char* Name = uloc_getAvailable(I);
    if (!Name) continue;
    // The platform lists each locale with sort order 0: its low 16 bits.
    uint32_t ID = uloc_getLCID(Name) & 0xFFFF;
    // The masked id is checked again because it can differ from the one ICU returned for Name.
    if (ID != 0 && ExactIcuLocale(ID)) IDs.insert(ID);
  }
  // Spanish with the traditional sort order has no entry of its own in ICU's list of locales.
  constexpr uint32_t SpanishTraditionalSort = 0x040A;
  if (ExactIcuLocale(SpanishTraditionalSort)) IDs.insert(SpanishTraditionalSort);
  return std::vector<uint32_t>(IDs.begin(), IDs.end());
}

void TCairnLocaleList::PopulateLocales() {
  std::vector<uint32_t> IDs = SystemLocaleIDs();
  PopulateLocales(IDs);
}

void TCairnLocaleList::PopulateLocales(std::span<const uint32_t> LocaleIDs) {
  // The new list is built aside and moved into FLocales at the very end, so an exception on the
  // way leaves the current list as it was.
  std::vector<std::unique_ptr<TCairnLocale>> List;
  std::set<uint32_t> Seen;
  for (uint32_t Given : LocaleIDs) {
    // Ids that differ only in their sort order, the bits above 16, fold into one entry, and
    // repeats are skipped.
    const uint32_t ID = Given & 0xFFFF;
    if (ID == 0 || !Seen.insert(ID).second) continue;
    std::optional<std::string> IcuName = ExactIcuLocale(ID);
    if (!IcuName || !HasCountry(*IcuName)) continue;  // neutral languages are no locales
    std::string ShortName = ShortNameOf(ID, *IcuName);
    std::string Name = LanguageNameOf(*IcuName);
    if (ShortName.empty() || Name.empty()) continue;
    List.push_back(std::make_unique<TCairnLocale>(FEngineManager, ID, Name, ShortName));
    // A Windows language id holds the primary language in its low 10 bits and the sublanguage
    // above them. 0x0407 splits into 7 and 1, German of Germany, and brings the phone book locale
    // with it; 0x0807 gives 7 and 2 and does not.
    const uint32_t PrimaryLanguage = ID & 0x3FF, SubLanguage = (ID >> 10) & 0x3F;
    if (PrimaryLanguage == 7 && SubLanguage == 1)
      List.push_back(std::make_unique<TCairnLocale>(FEngineManager, GermanPhoneBookLocaleID,
                                                    std::string(GermanPhoneBookLocaleName),
                                                    std::string(GermanPhoneBookShortName)));
  }
  // By name with the platform's case-sensitive rules; names those rules call equal (accents
  // only) fall back to byte order so the list comes out the same on every run.
  std::stable_sort(List.begin(), List.end(), [this](const auto& A, const auto& B) {
    int32_t R = CompareLocaleStrings(FPlatformLocaleID, A->Name(), B->Name(), 0, false);
    if (R == 0 || R == -2) return A->Name() < B->Name();
    return R < 0;
  });
  // Inserted after the sort so that it stands at index 0 whatever the names are; GetLocaleCharMap
  // relies on this for unknown ids.
  List.insert(List.begin(), std::make_unique<TCairnLocale>(FEngineManager, AnsiStandardLocaleID,
                                                           std::string(AnsiStandardLocaleName),
                                                           std::string(AnsiStandardShortName)));
  // This destroys the previous locales: references and pointers obtained from Locale, FindByName,
  // FindByID or GetLocaleCharMap before the call must not be used after it.
  FLocales = std::move(List);
}

const TCairnLocale& TCairnLocaleList::Locale(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw Exception("Locale list index out of bounds (" + std::to_string(Index) + ")");
  return *FLocales[static_cast<size_t>(Index)];
}

// Asks ICU and not the list, so it works before PopulateLocales and also accepts ids the list
// omits, such as the neutral language 0x0007.
bool TCairnLocaleList::IsValidLocale(uint32_t LocaleID) {
  if (LocaleID == 0) return true;
  return ExactIcuLocale(LocaleID).has_value();
}

const TCairnLocale* TCairnLocaleList::FindByName(std::string_view Name) const {
  for (const auto& L : FLocales) {
    // The last argument is true here and false in the sort, so case is ignored. When ICU cannot
    // compare (-2), the plain caseless comparison decides. The first match wins, and the locale
    // returned stays the list's property.
    int32_t R = CompareLocaleStrings(FPlatformLocaleID, L->Name(), Name, 0, true);
    if (R == -2) R = CompareTextNoCase(L->Name(), Name);
    if (R == 0) return L.get();
  }
  return nullptr;
}

const TCairnLocale* TCairnLocaleList::FindByID(uint32_t LocaleID) const {
  for (const auto& L : FLocales)
    if (L->ID() == LocaleID) return L.get();
  return nullptr;
}

bool TCairnLocaleList::IsValidLocaleConstant(std::string_view LocaleConstant) const {
  return FindByName(LocaleConstant) != nullptr;
}

uint32_t TCairnLocaleList::ConvertLocaleConstantToID(std::string_view LocaleConstant) const {
  const TCairnLocale* L = FindByName(LocaleConstant);
  // 0 is also an id that IsValidLocale accepts, so a caller that must notice an unknown name has
  // to test IsValidLocaleConstant as well.
  return L ? L->ID() : 0;
}

std::string TCairnLocaleList::ConvertIDToLocaleConstant(uint32_t LocaleID) const {
  const TCairnLocale* L = FindByID(LocaleID);
  return L ? L->Name() : std::string();
}

const TCairnLocaleCharMap& TCairnLocaleList::GetLocaleCharMap(uint32_t LocaleID) const {
  if (const TCairnLocale* L = FindByID(LocaleID)) return L->GetCharMap();
  // An unknown id gets the map of the ANSI standard locale at the front. Before the list is
  // populated there is no locale to ask, and a static identity map, built once, stands in.
  if (!FLocales.empty()) return FLocales.front()->GetCharMap();
  static const TCairnLocaleCharMap Identity = [] {
    TCairnLocaleCharMap M;
    for (int C = 0; C < 256; ++C) M[C] = static_cast<uint8_t>(C);
    return M;
  }();
  return Identity;
}

void TCairnLocaleList::GetLocaleNames(TStringList& List) const {
  List.Clear();
  // The id travels as the object of its name, in list order, so a caller can get from a chosen
  // name to the id without a lookup.
  for (const auto& L : FLocales) List.AddObject(L->Name(), L->ID());
}

// ---- Locale settings ----

void LockLocaleSettings(TCairnEngineManager& Manager) {
  // Not bound to a scope: the same thread must call UnlockLocaleSettings once for each call, also
  // when an exception leaves the code between. GetLocaleSettings and SetLocaleSettings take no
  // lock themselves.
  Manager.LocaleSection().lock();
}

void UnlockLocaleSettings(TCairnEngineManager& Manager) {
  Manager.LocaleSection().unlock();
}

void GetDefaultLocaleSettings(uint32_t LocaleID, TCairnLocaleSettings& S) {
  // Starts from a fresh value so that nothing the caller had in S survives, then sets the English
  // names, which ICU may replace one at a time.
  S = TCairnLocaleSettings{};
  SetEnglishNames(S);
  S.TimeSeparator = ':';
  S.TimeAMString = "AM";
  S.TimePMString = "PM";
  // Id 0 is a fixed set that never touches ICU, so it is the same on every system.
  if (LocaleID == 0) {
    S.CurrencyString.clear();
    S.CurrencyFormat = 0;
    S.NegCurrFormat = 0;
    S.ThousandSeparator = ',';
    S.DecimalSeparator = '.';
    S.CurrencyDecimals = 2;
    S.DateSeparator = '-';
    S.ShortDateFormat = "yyyy-mm-dd";
    S.LongDateFormat = "dddd, mmmm dd, yyyy";
    S.ShortTimeFormat = "hh:mm";
    S.LongTimeFormat = "hh:mm:ss";
    return;
  }
  // The platform's fallbacks, used item by item where the locale has no value of its own.
  S.CurrencyString = "$";
  S.CurrencyFormat = 0;
  S.NegCurrFormat = 0;
  S.ThousandSeparator = ',';
  S.DecimalSeparator = '.';
  S.CurrencyDecimals = 0;
  S.DateSeparator = '/';
  S.ShortDateFormat = "M/d/yyyy";
  S.LongDateFormat = "dddd, MMMM dd, yyyy";
  std::optional<std::string> Name = LocaleIDToIcuName(LocaleID);
  // The time formats have no preset above because ReadTimeSettings always writes both; this early
  // return skips it and must set them itself.
  if (!Name) {
    S.ShortTimeFormat = "h:mm AMPM";
    S.LongTimeFormat = "h:mm:ss AMPM";
    return;
  }
  // The four readers write separate fields and open their own ICU formatters, so their order does
  // not matter, but all must come after the fallbacks.
  ReadCurrencySettings(*Name, S);
  ReadNumberSettings(*Name, S);
  ReadDateSettings(*Name, S);
  ReadTimeSettings(*Name, S);
}

void GetLocaleSettings(TCairnLocaleSettings& S) {
  // Field for field the mirror of SetLocaleSettings. A setting added to one and not the other
  // would not survive the save and restore in RunWithLocaleSettings.
  const TFormatSettings& F = FormatSettings();
  S.CurrencyString = F.CurrencyString;
  S.CurrencyFormat = F.CurrencyFormat;
  S.NegCurrFormat = F.NegCurrFormat;
  S.ThousandSeparator = F.ThousandSeparator;
  S.DecimalSeparator = F.DecimalSeparator;
  S.CurrencyDecimals = F.CurrencyDecimals;
  S.DateSeparator = F.DateSeparator;
  S.ShortDateFormat = F.ShortDateFormat;
  S.LongDateFormat = F.LongDateFormat;
  S.TimeSeparator = F.TimeSeparator;
  S.TimeAMString = F.TimeAMString;
  S.TimePMString = F.TimePMString;
  S.ShortTimeFormat = F.ShortTimeFormat;
  S.LongTimeFormat = F.LongTimeFormat;
  S.ShortMonthNames = F.ShortMonthNames;
  S.LongMonthNames = F.LongMonthNames;
  S.ShortDayNames = F.ShortDayNames;
  S.LongDayNames = F.LongDayNames;
}

void SetLocaleSettings(const TCairnLocaleSettings& S) {
  // Starts from the current settings so that any member of TFormatSettings not assigned below
  // keeps its value.
  TFormatSettings F = FormatSettings();
  F.CurrencyString = S.CurrencyString;
  F.CurrencyFormat = S.CurrencyFormat;
  F.NegCurrFormat = S.NegCurrFormat;
  F.ThousandSeparator = S.ThousandSeparator;
  F.DecimalSeparator = S.DecimalSeparator;
  F.CurrencyDecimals = S.CurrencyDecimals;
  F.DateSeparator = S.DateSeparator;
  F.ShortDateFormat = S.ShortDateFormat;
  F.LongDateFormat = S.LongDateFormat;
  F.TimeSeparator = S.TimeSeparator;
  F.TimeAMString = S.TimeAMString;
  F.TimePMString = S.TimePMString;
  F.ShortTimeFormat = S.ShortTimeFormat;
  F.LongTimeFormat = S.LongTimeFormat;
  F.ShortMonthNames = S.ShortMonthNames;
  F.LongMonthNames = S.LongMonthNames;
  F.ShortDayNames = S.ShortDayNames;
  F.LongDayNames = S.LongDayNames;
  SetFormatSettings(F);
}

void RunWithLocaleSettings(TCairnEngineManager& Manager, uint32_t LocaleID,
                           const std::function<void()>& Work) {
  // Declared first and so released last: the old settings are back in place before another holder
  // of the section can run.
  std::lock_guard Section(Manager.LocaleSection());
  TCairnLocaleSettings Saved, Table;
  // Both tables are filled before anything is changed, so an exception up to here needs no
  // restoring.
  GetLocaleSettings(Saved);
  GetDefaultLocaleSettings(LocaleID, Table);
  // The destructor restores the settings whether Work returns or throws. Restore is created before
  // the new table is set, so a failure while setting it is covered too, and it refers to Saved,
  // which is declared earlier and therefore outlives it.
  struct TRestore {
    const TCairnLocaleSettings& Saved;
    ~TRestore() { SetLocaleSettings(Saved); }
  } Restore{Saved};
  SetLocaleSettings(Table);
  Work();
}

}  // namespace cairn

/*
 * Turns typed text into dates, and dates back into text, by the order and names in the format
 * settings. ReadDateEntry trims the text, splits it into runs of digits and letters, drops weekday
 * names and passes the rest to ReadNamedMonth if a word is left, else to ReadNumbers. A reading
 * that succeeds ends in Encode, where the calendar has the last word. ReadDateTimeEntry cuts the
 * text where the time begins and reads the front part the same way. Nothing is kept between calls;
 * the settings are asked each time.
 */
#include "app/date_entry.h"

#include <array>
#include <cctype>
#include <vector>

#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"

namespace bv {

namespace {

// One run of the text, never empty: all digits when Digits is true, all letters otherwise.
struct TToken {
  std::string Text;
  bool Digits;
};

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}
// The cast matters because isalpha is undefined for negative values, which a signed char gives for
// characters above 127.
bool IsLetter(char C) {
  return std::isalpha(static_cast<unsigned char>(C)) != 0;
}

// Runs of digits and runs of letters; everything else separates them.
std::vector<TToken> Tokens(std::string_view Text) {
  std::vector<TToken> Result;
  for (size_t I = 0; I < Text.size();) {
    const char C = Text[I];
    if (!IsDigit(C) && !IsLetter(C)) {
      ++I;
      continue;
    }
    // The first character settles the kind of run, so "13Feb1950" splits into 13, Feb and 1950
    // without any separator.
    const bool Digits = IsDigit(C);
    size_t End = I;
    while (End < Text.size() && (Digits ? IsDigit(Text[End]) : IsLetter(Text[End]))) ++End;
    Result.push_back({std::string(Text.substr(I, End - I)), Digits});
    I = End;
  }
  return Result;
}

// Only the separators a date is typed with; any other character makes the text no date.
bool OnlyDateCharacters(std::string_view Text) {
  for (const char C : Text)
    if (!IsDigit(C) && !IsLetter(C) && C != '/' && C != '-' && C != '.' && C != ',' && C != ' ')
      return false;
  return true;
}

// Takes digits only and has no overflow check; the callers let through at most four digits.
int32_t Number(const std::string& Digits) {
  int32_t Value = 0;
  for (const char C : Digits) Value = Value * 10 + (C - '0');
  return Value;
}

// A year as typed: two digits or fewer in the window's century (as the field conversions read).
std::optional<int32_t> Year(const std::string& Digits) {
  if (Digits.empty() || Digits.size() == 3 || Digits.size() > 4) return std::nullopt;
  int32_t Value = Number(Digits);
  if (Digits.size() <= 2) {
    const int32_t Window = cairn::FormatSettings().TwoDigitYearCenturyWindow;
    // With a window of 50 in 2024 the pivot is 1974: 80 becomes 1980, while 50 gives 1950, falls
    // before the pivot and becomes 2050. A window of 0 keeps the year in the current century.
    const int32_t Pivot = cairn::CurrentYear() - Window;
    Value += (Pivot / 100) * 100;
    if (Window != 0 && Value < Pivot) Value += 100;
  }
  return Value;
}

// An absent year passes through as no date, so callers can hand over the result of Year unchecked.
std::optional<cairn::TDateTime> Encode(std::optional<int32_t> Y, int32_t M, int32_t D) {
  cairn::TDateTime Value = 0;
  if (!Y || !cairn::TryEncodeDate(*Y, M, D, Value)) return std::nullopt;
  return Value;
}

// The order of day, month and year in the short date format ("DMY", "MDY", "YMD" ...).
std::string FieldOrder() {
  std::string Order;
  for (const char Raw : cairn::FormatSettings().ShortDateFormat) {
    const char C = static_cast<char>(std::toupper(static_cast<unsigned char>(Raw)));
    if ((C == 'D' || C == 'M' || C == 'Y') && Order.find(C) == std::string::npos) Order += C;
  }
  // ReadInOrder and ReadNumbers index three letters, so a format lacking one of them falls back to
  // month, day, year.
  return Order.size() == 3 ? Order : "MDY";
}

// 1 to 12 for a month's name or its first three letters or more, in any letter case.
int32_t MonthOfName(std::string_view Name) {
  const auto Same = [](std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I)
      if (std::tolower(static_cast<unsigned char>(A[I])) !=
          std::tolower(static_cast<unsigned char>(B[I])))
        return false;
    return true;
  };
  const cairn::TFormatSettings& Settings = cairn::FormatSettings();
  for (int32_t M = 0; M < 12; ++M) {
    const std::string& Long = Settings.LongMonthNames[size_t(M)];
    // The short name must match whole; the long one may be cut to three letters or more, so with
    // English names "Sept" gives 9 and "Se" gives 0.
    if (Same(Name, Settings.ShortMonthNames[size_t(M)]) ||
        (Name.size() >= 3 && Name.size() <= Long.size() && Same(Name, Long.substr(0, Name.size()))))
      return M + 1;
  }
  return 0;
}

// Knows only the full and the short name. With English names "Thurs" is neither, so it stays among
// the parts and makes ReadNamedMonth give up.
bool IsDayName(std::string_view Name) {
  const auto Lower = [](std::string_view Text) {
    std::string Result(Text);
    for (char& C : Result) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Result;
  };
  const cairn::TFormatSettings& Settings = cairn::FormatSettings();
  for (size_t D = 0; D < 7; ++D)
    if (Lower(Name) == Lower(Settings.LongDayNames[D]) ||
        Lower(Name) == Lower(Settings.ShortDayNames[D]))
      return true;
  return false;
}

// Expects weekday names to be gone already. One month name and exactly two numbers must remain; a
// second month name counts as a foreign word.
std::optional<cairn::TDateTime> ReadNamedMonth(const std::vector<TToken>& Parts) {
  int32_t Month = 0;
  std::vector<const TToken*> Numbers;
  for (const TToken& Part : Parts) {
    if (Part.Digits) {
      Numbers.push_back(&Part);
    } else if (const int32_t M = MonthOfName(Part.Text); M != 0 && Month == 0) {
      Month = M;
    } else {
      return std::nullopt;  // no other word
    }
  }
  if (Month == 0 || Numbers.size() != 2) return std::nullopt;
  // The year is the number of four digits, else the one after the day.
  const bool FirstIsYear = Numbers[0]->Text.size() == 4 && Numbers[1]->Text.size() <= 2;
  // "1950 Feb 13" and "Feb 13, 50" both take 13 as the day; in the second, 50 goes through the
  // century window.
  const TToken& Day = FirstIsYear ? *Numbers[1] : *Numbers[0];
  const TToken& YearPart = FirstIsYear ? *Numbers[0] : *Numbers[1];
  if (Day.Text.size() > 2) return std::nullopt;
  return Encode(Year(YearPart.Text), Month, Number(Day.Text));
}

// Order holds D, M and Y once each, and Parts[I] is the text for the letter Order[I]. A year that
// cannot be used is left for Encode to turn down.
std::optional<cairn::TDateTime> ReadInOrder(const std::string& Order, const std::string* Parts[3]) {
  int32_t Day = 0, Month = 0;
  std::optional<int32_t> TheYear;
  for (size_t I = 0; I < 3; ++I) {
    const std::string& Part = *Parts[I];
    if (Order[I] == 'Y') {
      TheYear = Year(Part);
    } else {
      if (Part.size() > 2) return std::nullopt;
      (Order[I] == 'D' ? Day : Month) = Number(Part);
    }
  }
  return Encode(TheYear, Month, Day);
}

std::optional<cairn::TDateTime> ReadNumbers(std::string_view Text,
                                            const std::vector<TToken>& Parts) {
  const std::string Order = FieldOrder();
  if (Parts.size() == 3) {
    // A four-digit year first is unambiguous whatever the format.
    if (Parts[0].Text.size() == 4 && Order[0] != 'Y') {
      if (Parts[1].Text.size() > 2 || Parts[2].Text.size() > 2) return std::nullopt;
      return Encode(Number(Parts[0].Text), Number(Parts[1].Text), Number(Parts[2].Text));
    }
    const std::string* Ordered[3] = {&Parts[0].Text, &Parts[1].Text, &Parts[2].Text};
    return ReadInOrder(Order, Ordered);
  }
  if (Parts.size() == 2) {
    // Day and month in the format's order, in the current year.
    const std::string ThisYear = std::to_string(cairn::CurrentYear());
    // "2/13" under MDY fills the slots with 2, 13 and this year. Order has a single Y, so Next
    // takes exactly the two parts there are.
    std::string Filled[3];
    size_t Next = 0;
    for (size_t I = 0; I < 3; ++I) Filled[I] = Order[I] == 'Y' ? ThisYear : Parts[Next++].Text;
    const std::string* Ordered[3] = {&Filled[0], &Filled[1], &Filled[2]};
    return ReadInOrder(Order, Ordered);
  }
  // The text is looked at again because Parts no longer shows stray separators or a dropped
  // weekday: "021350." is refused here.
  if (Parts.size() == 1 && (Parts[0].Text.size() == 6 || Parts[0].Text.size() == 8) &&
      Text.find_first_not_of("0123456789 ") == std::string_view::npos) {
    // Digits without separators: two for the day and the month, the rest for the year.
    const std::string& All = Parts[0].Text;
    // Six digits leave two for the year and eight leave four: under MDY 021350 splits into 02, 13,
    // 50 and 02131950 into 02, 13, 1950.
    const size_t YearLength = All.size() - 4;
    std::string Split[3];
    size_t At = 0;
    for (size_t I = 0; I < 3; ++I) {
      const size_t Length = Order[I] == 'Y' ? YearLength : 2;
      Split[I] = All.substr(At, Length);
      At += Length;
    }
    const std::string* Ordered[3] = {&Split[0], &Split[1], &Split[2]};
    return ReadInOrder(Order, Ordered);
  }
  // Also reached with no parts at all, as when only a weekday was typed.
  return std::nullopt;
}

// The result is a view into the caller's text. A tab inside the text stays and fails
// OnlyDateCharacters.
std::string_view TrimBlanksAndTabs(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.remove_suffix(1);
  return Text;
}

}  // namespace

std::optional<cairn::TDateTime> ReadDateEntry(std::string_view Text) {
  Text = TrimBlanksAndTabs(Text);
  if (Text.empty() || !OnlyDateCharacters(Text)) return std::nullopt;
  // A weekday shown beside the date is passed over.
  std::vector<TToken> Parts;
  for (TToken& Part : Tokens(Text))
    if (Part.Digits || !IsDayName(Part.Text)) Parts.push_back(std::move(Part));
  for (const TToken& Part : Parts)
    if (!Part.Digits) return ReadNamedMonth(Parts);
  return ReadNumbers(Text, Parts);
}

std::optional<cairn::TDateTime> ReadDateTimeEntry(std::string_view Text) {
  Text = TrimBlanksAndTabs(Text);
  const size_t Colon = Text.find(':');
  if (Colon == std::string_view::npos) return ReadDateEntry(Text);
  // The time begins with the number before the first colon.
  size_t Start = Colon;
  while (Start > 0 && IsDigit(Text[Start - 1])) --Start;
  // "2/13/1950 9:30" is cut before the 9. A time alone leaves an empty front part and so gives
  // nullopt.
  const std::optional<cairn::TDateTime> Date = ReadDateEntry(Text.substr(0, Start));
  if (!Date) return std::nullopt;
  const std::string_view TimeText = TrimBlanksAndTabs(Text.substr(Start));
  cairn::TDateTime Time = 0;
  if (!cairn::TryStrToTime(TimeText, Time)) {
    // A 24-hour time where the settings keep a 12-hour clock.
    try {
      Time = cairn::FormattedTextToTime(
          TimeText, TimeText.find(':', TimeText.find(':') + 1) == std::string_view::npos
                        ? "hh:mm"
                        : "hh:mm:ss");
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return cairn::CombineDateTime(*Date, Time);
}

std::string DateEntryText(cairn::TDateTime Value, bool WithTime) {
  const cairn::TFormatSettings& Settings = cairn::FormatSettings();
  std::string Text;
  if (!cairn::TryFormatDateTime(WithTime ? Settings.ShortDateFormat + " " + Settings.ShortTimeFormat
                                         : Settings.ShortDateFormat,
                                Value, Text))
    Text.clear();
  return Text;
}

// Copies the pattern run by run: "M/d/yy" becomes "m/d/yyyy" and "dd.MM.yyyy" becomes
// "dd.mm.yyyy".
std::optional<std::string> ShortDateFormatOfLocale(std::string_view QtPattern) {
  std::string Pattern;
  char Separator = 0;
  std::string Order;
  for (size_t I = 0; I < QtPattern.size();) {
    const char C = QtPattern[I];
    size_t Run = 1;
    while (I + Run < QtPattern.size() && QtPattern[I + Run] == C) ++Run;
    if (C == 'd' || C == 'M' || C == 'y') {
      // Three or more d or M stand for names in Qt; a letter met in a second run is refused as
      // well.
      if ((C != 'y' && Run > 2) || Order.find(C) != std::string::npos) return std::nullopt;
      Order += C;
      if (C == 'y')
        Pattern += "yyyy";
      else
        Pattern += std::string(Run, C == 'd' ? 'd' : 'm');
    } else if (C == '/' || C == '-' || C == '.' || C == ' ') {
      // One kind of separator may repeat, but "d. M. yyyy" mixes dot and blank and is refused.
      if (Separator != 0 && Separator != C) return std::nullopt;
      Separator = C;
      Pattern += std::string(Run, C);
    } else {
      return std::nullopt;
    }
    I += Run;
  }
  if (Order.size() != 3 || Separator == 0) return std::nullopt;
  return Pattern;
}

}  // namespace bv

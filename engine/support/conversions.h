#pragma once
// Text conversions of dates, times, numbers and booleans.
//
// Two families:
//  - the engine's own fixed text forms, the same on every machine: date yyyy-mm-dd, time
//    hh:mm[:ss[.z]] with an optional AM/PM, date-time = date, blank, time; numbers with "." as
//    decimal point; booleans TRUE and FALSE. Literals, constraint texts and the engine
//    component's conversions use them.
//  - caller-formatted forms for import and export: a date pattern, a time pattern and a
//    decimal-separator character chosen by the caller.
// Platform-style conversions (FloatToStr, StrToDate, FormatDateTime ...) read the engine-owned
// format settings of format_settings.h, never the C locale.
//
// All text is 8-bit (Windows-1252) text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/currency.h"
#include "engine/support/date_time.h"

namespace cairn {

// Messages of the engine text forms; "%s" is the whole text given.
inline constexpr std::string_view SInvalidDate = "'%s' is not a valid date";
inline constexpr std::string_view SInvalidTime = "'%s' is not a valid time";
inline constexpr std::string_view SInvalidDateTime = "'%s' is not a valid date and time";
inline constexpr std::string_view SInvalidBoolean = "'%s' is not a valid boolean";
// Messages of the platform-style number parsers.
inline constexpr std::string_view SInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr std::string_view SInvalidCurrency = "'%s' is not a valid currency value";

// Raises EConvertError with the pattern's "%s" replaced by the text.
[[noreturn]] void RaiseConversionError(std::string_view MessagePattern, std::string_view Text);

// ---- Engine text forms ----

std::string DateToEngineText(TDateTime Value);
// hh:mm, then ":ss" when the second or the millisecond is not zero, then "." and the millisecond
// as a plain number (5 ms gives ".5", 500 ms ".500") when it is not zero; without MilitaryTime a
// 12-hour clock with " AM" or " PM".
std::string TimeToEngineText(bool MilitaryTime, TDateTime Value);
std::string DateTimeToEngineText(bool MilitaryTime, TDateTime Value);
TDateTime EngineTextToDate(std::string_view Text);
TDateTime EngineTextToTime(std::string_view Text);
// "date time", a time alone (on day 0) or a date alone (at midnight).
TDateTime EngineTextToDateTime(std::string_view Text);

std::string BooleanToText(bool Value);      // "True" / "False"
bool TextToBoolean(std::string_view Text);  // TRUE or FALSE in any case

std::string FloatToEngineText(double Value);
double EngineTextToFloat(std::string_view Text);
std::string CurrencyToEngineText(TCurrency Value);
TCurrency EngineTextToCurrency(std::string_view Text);

// ---- In-place buffer conversions ----
// The buffer holds a null-terminated text (read up to its terminator or the end of the span) or
// a stored value: DATE int32 day number (1 = 0001-01-01), TIME int32 milliseconds of the day,
// TIMESTAMP double day number x 86,400,000 + milliseconds, FLOAT double, DECIMAL the 34-byte BCD
// record; all little-endian. Other data types are left alone and answer true. Every failure,
// a buffer too small for the result included, answers false.

bool EngineTextToDateTimeValue(std::span<uint8_t> Buffer, uint8_t DataType);
bool FormattedTextToDateTimeValue(std::span<uint8_t> Buffer, uint8_t DataType,
                                  std::string_view DateFormat, std::string_view TimeFormat);
bool DateTimeValueToFormattedText(std::span<uint8_t> Buffer, uint8_t DataType,
                                  std::string_view DateFormat, std::string_view TimeFormat);
bool TextToNumberValue(std::span<uint8_t> Buffer, uint8_t DataType, int32_t Decimals,
                       char DecimalSeparator);
bool NumberValueToText(std::span<uint8_t> Buffer, uint8_t DataType, char DecimalSeparator);

// ---- Formatted parsing (import of text files) ----
// Date patterns use D, M and Y (dd/mm/yyyy, yyyy-mm-dd); time patterns H, M, S, Z and an AM/PM
// marker (hh:mm:ss.zzz, hh:mm AM/PM). Two-digit years follow the century window of the format
// settings.
TDateTime FormattedTextToDate(std::string_view Text, std::string_view DateFormat);
TDateTime FormattedTextToTime(std::string_view Text, std::string_view TimeFormat);
TDateTime FormattedTextToDateTime(std::string_view Text, std::string_view DateFormat,
                                  std::string_view TimeFormat);

// ---- Platform-style conversions (format settings) ----

// Shortest text that reads back to the same double, with the settings' decimal separator.
std::string FloatToStr(double Value);
bool TryStrToFloat(std::string_view Text, double& Value);
double StrToFloat(std::string_view Text);
// Up to four decimals, trailing zeros dropped.
std::string CurrToStr(TCurrency Value);
bool TryStrToCurr(std::string_view Text, TCurrency& Value);
TCurrency StrToCurr(std::string_view Text);

// Formats a date-time with a pattern: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right
// after an h), yy yyyy, h hh, n nn, s ss, z zzz, am/pm a/p ampm, c t tt, quoted text; anything
// else is copied. False when the value is no calendar date.
bool TryFormatDateTime(std::string_view Format, TDateTime Value, std::string& Text);
std::string FormatDateTime(std::string_view Format, TDateTime Value);

// Local formats of the format settings.
std::string DateToStr(TDateTime Value);
std::string TimeToStr(TDateTime Value);
std::string DateTimeToStr(TDateTime Value);  // the time left out when it is midnight
bool TryStrToDate(std::string_view Text, TDateTime& Value);
bool TryStrToTime(std::string_view Text, TDateTime& Value);
bool TryStrToDateTime(std::string_view Text, TDateTime& Value);
TDateTime StrToDate(std::string_view Text);
TDateTime StrToTime(std::string_view Text);
TDateTime StrToDateTime(std::string_view Text);

// ---- Buffer helpers ----

// A new random GUID in registry form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} (38 characters).
std::string NewGUIDString();
// Sets the buffer's size: 0 or less frees it; a larger size adds zero bytes; a smaller one is
// taken only with Shrink (the buffer keeps its bytes otherwise).
void ResizeBuffer(int64_t NewSize, std::vector<uint8_t>& Buffer, bool Shrink);
// The size unchanged when a multiple of the block, else the next multiple (a block of 0 or less
// leaves the size unchanged).
int64_t RoundUpToMultiple(int64_t Size, int64_t Block);

}  // namespace cairn

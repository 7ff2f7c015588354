#pragma once
// The platform's number formatting: FloatToStrF with its five formats, and FormatFloat /
// FormatCurr with format strings such as "#,##0.00;(#,##0.00);Zero". The decimal and thousand
// separators, the currency symbol and its placement come from the engine's format settings
// (format_settings.h), never from the C locale.
//
// Values are first taken to 15 significant digits (a double carries no more), then rounded half
// away from zero to the digits the format shows, so 2.675 shows as 2.68 with two decimals. A
// value that rounds to zero is shown without a minus sign.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/support/currency.h"

namespace cairn {

enum TFloatFormat : uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Precision: significant digits (1 to 15). Digits: for ffGeneral and ffExponent the least number
// of exponent digits (0 to 4); for ffFixed, ffNumber and ffCurrency the decimals (0 to 18).
//  - ffGeneral: the shorter form without trailing zeros; scientific ("1E20", "1.5E-7") when the
//    value has more integer digits than Precision or is below 0.0001.
//  - ffExponent: "d.dddE+dd" with Precision digits and the exponent's sign always written.
//  - ffFixed: Digits decimals; scientific as ffExponent when the integer digits exceed Precision.
//  - ffNumber: as ffFixed with thousand separators.
//  - ffCurrency: as ffNumber, with the currency symbol placed by CurrencyFormat and
//    NegCurrFormat.
// NaN and infinities give "NAN", "INF" and "-INF".
std::string FloatToStrF(double Value, TFloatFormat Format, int32_t Precision, int32_t Digits);
// The same for a currency amount, exact to its four decimals.
std::string CurrToStrF(TCurrency Value, TFloatFormat Format, int32_t Digits);

// Format strings: up to three sections separated by ";" for positive, negative and zero values
// (an empty or missing section falls back to the first; the negative section shows the amount
// without its sign). In a section: "0" a digit, "#" a digit when there is one, "." the decimal
// separator, "," anywhere among the integer placeholders groups thousands, "E+", "E-", "e+",
// "e-" with "0"s after them a scientific exponent, text in single or double quotes literally,
// and any other character as itself. Extra integer digits go to the first placeholder, so
// "000-00-0000" spreads a nine-digit number over its groups. An empty format is ffGeneral with
// 15 digits.
std::string FormatFloat(std::string_view Format, double Value);
std::string FormatCurr(std::string_view Format, TCurrency Value);

}  // namespace cairn

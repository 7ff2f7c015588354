#pragma once
// Dates as staff type them into a date edit. The workstation's short date format decides the
// order of day, month and year; between them any of "/", "-", ".", "," or blanks will do, a
// two-digit year falls in the century of the format settings' window, and a day and month alone
// are in the current year. Also read, being unambiguous: a year of four digits first
// (1950-02-13), a month written by name in any order (13 Feb 1950, February 13, 1950), and six
// or eight digits without separators in the format's order (021350, 02131950). An impossible
// date (31/02/1950) is no date.
//
// Texts are Windows-1252, the month and day names those of the format settings.

#include <optional>
#include <string>
#include <string_view>

#include "engine/support/date_time.h"

namespace bv {

// The date of a typed text (nullopt for an empty text or one that is no date).
std::optional<cairn::TDateTime> ReadDateEntry(std::string_view Text);
// A date and a time of day: the date as above, then a time (h:mm, h:mm:ss, with or without AM
// or PM); a date alone is at midnight.
std::optional<cairn::TDateTime> ReadDateTimeEntry(std::string_view Text);

// How a date edit shows a value: the short date format, then the short time format when the
// time is kept.
std::string DateEntryText(cairn::TDateTime Value, bool WithTime = false);

// The engine's pattern of a Qt date pattern (d, M, y letters and one kind of separator) with
// the year in four digits; nullopt for a pattern the date edits cannot read back (month names,
// weekdays, eras), which keeps the format settings' own.
std::optional<std::string> ShortDateFormatOfLocale(std::string_view QtPattern);

}  // namespace bv

// Dates as staff type and paste them, by the workstation's short date format.
#include "app/date_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/clock.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"

namespace bv {
namespace {

// In the United States conventions; 2026-03-14 is "today".
class DateEntry : public ::testing::Test {
 protected:
  DateEntry() : Clock(cairn::EncodeDate(2026, 3, 14) + 0.4) {}
  static std::string Read(std::string_view Text) {
    const std::optional<cairn::TDateTime> V = ReadDateEntry(Text);
    return V ? cairn::FormatDateTime("yyyy-mm-dd", *V) : "none";
  }
  TFixedClockAndLocale Clock;
};

TEST_F(DateEntry, TypedAndPastedTextsByTheFormatsOrder) {
  const struct {
    const char* Format;
    const char* Text;
    const char* Date;
  } Cases[] = {
      // Month first (m/d/yyyy).
      {"m/d/yyyy", "01/05/2027", "2027-01-05"},
      {"m/d/yyyy", "1/5/2027", "2027-01-05"},
      {"m/d/yyyy", "5/1/27", "2027-05-01"},  // the century rule: 1976 .. 2075
      {"m/d/yyyy", "5/1/76", "1976-05-01"},
      {"m/d/yyyy", "5/1/75", "2075-05-01"},
      {"m/d/yyyy", "2/13/1950", "1950-02-13"},
      {"m/d/yyyy", "2-13-1950", "1950-02-13"},  // any of the usual separators
      {"m/d/yyyy", " 2.13.1950 ", "1950-02-13"},
      {"m/d/yyyy", "2/13", "2026-02-13"},      // the current year
      {"m/d/yyyy", "02131950", "1950-02-13"},  // digits only, in the format's order
      {"m/d/yyyy", "021350", "2050-02-13"},
      {"m/d/yyyy", "31/02/1950", "none"},  // no 31st month
      {"m/d/yyyy", "2/31/1950", "none"},   // no 31 February
      {"m/d/yyyy", "2/29/2027", "none"},
      {"m/d/yyyy", "2/29/2028", "2028-02-29"},
      {"m/d/yyyy", "13/1/2027", "none"},  // not swapped into 13 January: ambiguous
      {"m/d/yyyy", "2/13/950", "none"},
      {"m/d/yyyy", "", "none"},
      {"m/d/yyyy", "2/13/1950 x", "none"},
      {"m/d/yyyy", "2/13/1950 10:00", "none"},  // a date edit takes no time
      // Unambiguous other forms, pasted.
      {"m/d/yyyy", "1950-02-13", "1950-02-13"},
      {"m/d/yyyy", "Feb 13, 1950", "1950-02-13"},
      {"m/d/yyyy", "13 february 1950", "1950-02-13"},
      {"m/d/yyyy", "Monday, February 13, 1950", "1950-02-13"},
      {"m/d/yyyy", "1950 Feb 13", "1950-02-13"},
      {"m/d/yyyy", "Febr 30 1950", "none"},
      {"m/d/yyyy", "Smarch 13 1950", "none"},
      // Day first (dd/mm/yyyy), and year first.
      {"dd/mm/yyyy", "01/05/2027", "2027-05-01"},
      {"dd/mm/yyyy", "31/02/1950", "none"},
      {"dd/mm/yyyy", "5/1/27", "2027-01-05"},
      {"dd/mm/yyyy", "13/2", "2026-02-13"},
      {"dd.mm.yyyy", "13.02.1950", "1950-02-13"},
      {"dd/mm/yyyy", "1950-02-13", "1950-02-13"},
      {"yyyy-mm-dd", "1950-02-13", "1950-02-13"},
      {"yyyy-mm-dd", "50-2-13", "2050-02-13"},
  };
  for (const auto& Case : Cases) {
    cairn::TFormatSettings Settings = cairn::FormatSettings();
    Settings.ShortDateFormat = Case.Format;
    cairn::TFormatSettingsOverride Locale(Settings);
    EXPECT_EQ(Read(Case.Text), Case.Date) << Case.Format << " '" << Case.Text << "'";
  }
}

TEST_F(DateEntry, ATimeOfDayFollowsTheDate) {
  const auto Text = [](std::string_view Entry) {
    const std::optional<cairn::TDateTime> V = ReadDateTimeEntry(Entry);
    return V ? cairn::FormatDateTime("yyyy-mm-dd hh:nn", *V) : "none";
  };
  EXPECT_EQ(Text("3/14/2026 2:30 PM"), "2026-03-14 14:30");
  EXPECT_EQ(Text("3/14/2026 14:30"), "2026-03-14 14:30");
  EXPECT_EQ(Text("3/14/2026"), "2026-03-14 00:00");
  EXPECT_EQ(Text("3/14/2026 25:30"), "none");
  EXPECT_EQ(Text("2/30/2026 2:30 PM"), "none");
  EXPECT_EQ(DateEntryText(cairn::EncodeDate(2026, 3, 14) + 0.5, true), "3/14/2026 12:00 PM");
  EXPECT_EQ(DateEntryText(cairn::EncodeDate(2026, 3, 4)), "3/4/2026");
}

TEST_F(DateEntry, TheWorkstationsPatternWithAFourDigitYearOrNone) {
  EXPECT_EQ(ShortDateFormatOfLocale("M/d/yy"), "m/d/yyyy");
  EXPECT_EQ(ShortDateFormatOfLocale("dd/MM/yyyy"), "dd/mm/yyyy");
  EXPECT_EQ(ShortDateFormatOfLocale("dd.MM.yy"), "dd.mm.yyyy");
  EXPECT_EQ(ShortDateFormatOfLocale("yyyy-MM-dd"), "yyyy-mm-dd");
  // Month names and weekdays cannot be read back as typed digits.
  EXPECT_EQ(ShortDateFormatOfLocale("d MMM yyyy"), std::nullopt);
  EXPECT_EQ(ShortDateFormatOfLocale("ddd d/M/yy"), std::nullopt);
  EXPECT_EQ(ShortDateFormatOfLocale("d/M.yy"), std::nullopt);
}

}  // namespace
}  // namespace bv

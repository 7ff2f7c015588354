/*
 * Checks the rules for address overrides, first on plain values and then on rows in a database.
 * The type letter O, T, D or M steers nearly everything: which fields a row must have, which
 * survive a change of type, which controls are shown, and which row wins when several cover the
 * same day. The fixture at the end inserts rows into Address_Overrides and asks OverrideInForce
 * for the one that applies to a client on a date. The rest covers postal layouts, date formats,
 * description choices, the map address and the choice of a directions template.
 */
#include "schedules/address_override_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using cairn::EncodeDate;
using D = std::optional<cairn::TDateTime>;

// Has to remain a Monday: the MON row below must match this day and not the day before it.
const cairn::TDateTime OverrideMonday = EncodeDate(2026, 12, 14);

TEST(OverrideChecks, InOrderWithTheirTexts) {
  // The values run type, weekday, delivery date, effective date, expiry date, route. Several rows
  // break more than one rule to pin the order: "no route first" also lacks its effective date and
  // weekday, and "expiry before" also lacks its weekday, yet the route and the expiry are
  // reported. An expiry equal to the effective date is refused as well.
  struct Case {
    const char* Name;
    TOverrideValues Row;
    std::optional<std::string_view> Error;
  } Cases[] = {
      {"ongoing, complete", {"O", "MON", {}, OverrideMonday, OverrideMonday + 7, "R1"}, std::nullopt},
      {"no route first", {"O", "", {}, {}, OverrideMonday, ""}, RouteRequiredText},
      {"expiry equal", {"T", "", {}, OverrideMonday, OverrideMonday, "R1"}, ExpiryOrderText},
      {"expiry before", {"O", "", {}, OverrideMonday, OverrideMonday - 1, "R1"}, ExpiryOrderText},
      {"no effective", {"T", "", {}, {}, {}, "R1"}, EffectiveRequiredText},
      {"no weekday", {"O", "", {}, OverrideMonday, {}, "R1"}, WeekdayRequiredText},
      {"single date", {"D", "", OverrideMonday, {}, {}, "R1"}, std::nullopt},
      {"open temporary", {"T", "", {}, OverrideMonday, {}, "R1"}, std::nullopt},
      {"mailing needs nothing", {"M", "", {}, {}, {}, ""}, std::nullopt},
  };
  for (const Case& C : Cases) EXPECT_EQ(OverrideValidationError(C.Row), C.Error) << C.Name;
}

TEST(OverrideChecks, TypeChangeClearsWhatTheTypeDoesNotUse) {
  // Every field is filled, so whatever is empty after the change was cleared by it.
  const TOverrideValues Full{"O", "MON", OverrideMonday, OverrideMonday, OverrideMonday + 9, "R1"};
  // The first four flags say which fields keep their value, the last four which controls are
  // shown. They differ for M, which keeps its effective and expiry dates although the period
  // control is hidden.
  struct Case {
    const char* Type;
    bool Deliv, DOW, Effective, Expire;
    bool SingleDate, Weekday, Period, Delivery;
  } Cases[] = {
      {"O", false, true, true, true, false, true, true, true},
      {"T", false, false, true, true, false, false, true, true},
      {"D", true, false, false, false, true, false, false, true},
      {"M", true, false, true, true, false, false, false, false},
  };
  for (const Case& C : Cases) {
    // A fresh copy for each case, because the change is made in place and would otherwise carry
    // cleared fields into the next type.
    TOverrideValues Row = Full;
    ChangeOverrideType(Row, C.Type);
    EXPECT_EQ(Row.OverrideType, C.Type);
    EXPECT_EQ(Row.DelivDate.has_value(), C.Deliv) << C.Type;
    EXPECT_EQ(!Row.DOW.empty(), C.DOW) << C.Type;
    EXPECT_EQ(Row.EffectiveDate.has_value(), C.Effective) << C.Type;
    EXPECT_EQ(Row.ExpireDate.has_value(), C.Expire) << C.Type;
    // The route survives every change, even to M, which needs none.
    EXPECT_EQ(Row.Route, "R1");
    const TOverrideControls Shown = OverrideControls(C.Type);
    EXPECT_EQ(Shown.SingleDate, C.SingleDate) << C.Type;
    EXPECT_EQ(Shown.Weekday, C.Weekday) << C.Type;
    EXPECT_EQ(Shown.Period, C.Period) << C.Type;
    EXPECT_EQ(Shown.Delivery, C.Delivery) << C.Type;
  }
  // A new row starts as a weekday address from tomorrow, which needs its weekday.
  const TOverrideValues New = NewOverrideValues(OverrideMonday + 0.6);
  EXPECT_EQ(New.OverrideType, "O");
  // The start moment is 0.6 of a day into Monday, 14:24. The time is dropped before the day is
  // added, so the result is Tuesday at midnight and not Tuesday 14:24.
  EXPECT_EQ(New.EffectiveDate, OverrideMonday + 1);
  TOverrideValues Routed = New;
  // The missing route would be reported first, so it is filled in to let the weekday check be
  // reached.
  Routed.Route = "R1";
  EXPECT_EQ(OverrideValidationError(Routed), WeekdayRequiredText);
}

TEST(OverrideLayout, PostalFormatsDatesAndDescriptions) {
  // Format names are matched by case: "usa" has no layout at all. OTH has one with the same
  // caption as USA, but without lookup or masks.
  struct Case {
    const char* Format;
    const char* Caption;  // nullptr: no layout
    bool Lookup;
    bool PostalMask, PhoneMask;
  } Cases[] = {{"USA", "City State Zip:", true, false, true},
               {"CAN", "City Prov Postal:", false, true, true},
               {"UK", "Town / Postcode:", false, false, true},
               {"OTH", "City State Zip:", false, false, false},
               {"usa", nullptr, false, false, false},
               {"", nullptr, false, false, false}};
  for (const Case& C : Cases) {
    const std::optional<TOverridePostalLayout> L = OverridePostalLayout(C.Format);
    ASSERT_EQ(L.has_value(), C.Caption != nullptr) << C.Format;
    if (!L) continue;
    EXPECT_EQ(L->CityCaption, C.Caption) << C.Format;
    EXPECT_EQ(L->ZipLookup, C.Lookup) << C.Format;
    EXPECT_EQ(!L->PostalMask.empty(), C.PostalMask) << C.Format;
    EXPECT_EQ(!L->PhoneMask.empty(), C.PhoneMask) << C.Format;
  }
  EXPECT_EQ(OverridePostalLayout("UK")->PhoneMask,
            "{##### ######,#### ### ####,### #### ####}[x#][#][#][#][#]");

  // What counts is whether the short format begins with the month. Both M forms give m/d, while
  // the day-first, year-first and empty formats give d/m. A two-digit year still displays as four.
  for (const auto& [Short, Display] : {std::pair{"M/d/yyyy", "m/d/yyyy, ddd"},
                                       std::pair{"MM/dd/yy", "m/d/yyyy, ddd"},
                                       std::pair{"d/M/yyyy", "d/m/yyyy, ddd"},
                                       std::pair{"yyyy-MM-dd", "d/m/yyyy, ddd"},
                                       std::pair{"", "d/m/yyyy, ddd"}})
    EXPECT_EQ(OverrideDateFormat(Short), Display) << Short;

  using Lines = std::vector<std::string>;
  EXPECT_EQ(OverrideDescriptionChoices(""), Lines{"Mailing Address"});
  // Blank lines and the final line break add no entries, and the mailing address is appended after
  // the agency's own choices.
  EXPECT_EQ(OverrideDescriptionChoices("Daughter's house\r\n\r\nRespite care\r\n"),
            (Lines{"Daughter's house", "Respite care", "Mailing Address"}));
  EXPECT_EQ(OverrideDescriptionChoices("Summer home"), (Lines{"Summer home", "Mailing Address"}));
}

TEST(OverrideMap, ValuesAreEncodedTemplateIsNot) {
  // Every occurrence of a placeholder is filled, as the second AXXX shows. In the values a space
  // becomes + and & becomes %26, while the template's own ?, & and + stay as they are.
  EXPECT_EQ(OverrideMapURL("https://maps.example/?q=AXXX,CXXX,SXXX+ZXXX&again=AXXX",
                           "12 Elm St & 3rd", "Saint-Jean", "QC", "H2X 1Y4"),
            "https://maps.example/?q=12+Elm+St+%26+3rd,Saint-Jean,QC+H2X+1Y4&again=12+Elm+St+%26+"
            "3rd");
  // Windows-1252 text reaches the address as UTF-8.
  EXPECT_EQ(OverrideMapURL("AXXX", "Caf\xe9 #2", "", "", ""), "Caf%C3%A9+%232");
}

class AddressOverrides : public testing::TSchedulesTest {
 protected:
  // Type and DOW are quoted here, but the dates go in as raw SQL, so callers pass "null" or a
  // cast. The new row's number is read back as the largest Record_ID, which relies on numbers that
  // grow and on one insert at a time.
  int32_t Override(const char* Type, const char* DOW, const char* Deliv, const char* Effective,
                   const char* Expire, int Person = 7) {
    Run(std::string("insert into Address_Overrides (Person_ID, Override_Type, DOW, Deliv_Date, "
                    "Effective_Date, Expire_Date, Route) values (") +
        std::to_string(Person) + ", '" + Type + "', '" + DOW + "', " + Deliv + ", " + Effective +
        ", " + Expire + ", 'R1')");
    return std::stoi(Column("select max(Record_ID) from Address_Overrides")[0]);
  }
};

TEST_F(AddressOverrides, SingleDateBeforeWeekdayBeforeTemporary) {
  const char* Day = "cast('2026-12-14' as date)";
  const char* Before = "cast('2026-12-01' as date)";
  // Both this row and the next expire on the day asked for, so their last day is shown to be still
  // in force.
  const int32_t T = Override("T", "", "null", Before, Day);
  const int32_t O = Override("O", "MON", "null", Before, Day);
  const int32_t Dd = Override("D", "", Day, "null", "null");
  // The mailing row covers the same day in both its delivery and effective dates, and still must
  // not be chosen.
  Override("M", "", Day, Before, "null");
  Override("D", "", Day, "null", "null", 8);  // another client's
  EXPECT_EQ(OverrideInForce(Module(), 7, OverrideMonday), Dd);
  // Removing the winner each time uncovers the next in rank: single date, then weekday, then
  // temporary.
  Run("delete from Address_Overrides where Record_ID = " + std::to_string(Dd));
  EXPECT_EQ(OverrideInForce(Module(), 7, OverrideMonday), O);
  // The weekday address is for Mondays only.
  EXPECT_EQ(OverrideInForce(Module(), 7, OverrideMonday - 1), T);
  Run("delete from Address_Overrides where Record_ID = " + std::to_string(O));
  EXPECT_EQ(OverrideInForce(Module(), 7, OverrideMonday), T);
  // Past its last day, or before its first, nothing; the mailing address never.
  EXPECT_EQ(OverrideInForce(Module(), 7, OverrideMonday + 1), std::nullopt);
  // One day before the rows' first day, 1 December.
  EXPECT_EQ(OverrideInForce(Module(), 7, EncodeDate(2026, 11, 30)), std::nullopt);
}

TEST_F(AddressOverrides, DirectionsTemplateFallsBackToTheOlderName) {
  const std::string Folder = TempDirectory;
  // The test has not written either file yet, so the older name is returned without the file
  // having to exist.
  EXPECT_EQ(OverrideDirectionsTemplate(Folder),
            (std::filesystem::path(Folder) / "OneClientOverrideDirections040406.rtm").string());
  // The unnamed stream closes at the end of this statement, so the newer file is on disk before
  // the next call looks for it.
  std::ofstream(std::filesystem::path(Folder) / "OneClientOverrideDirections040415.rtm") << "x";
  EXPECT_EQ(OverrideDirectionsTemplate(Folder),
            (std::filesystem::path(Folder) / "OneClientOverrideDirections040415.rtm").string());
}

}  // namespace
}  // namespace bv

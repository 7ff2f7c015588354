/*
 * Checks the steps around geocoding a typed address: finding a state's position from its code,
 * composing the request text, giving the coordinate bounds with their hints, and rounding a
 * coordinate. The postal format decides both how the text is composed and which bounds apply.
 * State positions matter because the request text is given a position and not a code. The tests
 * share no state and need no server.
 */
#include "routing/geocode_address.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(GeocodeAddress, StatesAreListedByNameWithTheirPostalCodes) {
  EXPECT_EQ(StateNames.front().Name, "Alabama");
  EXPECT_EQ(StateNames.back().Name, "Wyoming");
  // A strict comparison also rules out a name listed twice.
  for (size_t I = 1; I < StateNames.size(); ++I)
    EXPECT_LT(StateNames[I - 1].Name, StateNames[I].Name) << "not alphabetical at " << I;
  // Positions count from 0 in the order of the names, and letter case does not matter.
  EXPECT_EQ(StateIndexOfCode("AL"), 0);
  EXPECT_EQ(StateIndexOfCode("IN"), 13);
  EXPECT_EQ(StateIndexOfCode("ia"), 14) << "Iowa follows Indiana by name, not by code";
  EXPECT_EQ(StateIndexOfCode("WY"), 49);
  // Whatever is not a listed code gives -1, which the request text below takes as no state chosen.
  for (const char* None : {"", "DC", "ONT", "X"}) EXPECT_EQ(StateIndexOfCode(None), -1) << None;
}

TEST(GeocodeAddress, TheRequestTextFollowsThePostalFormat) {
  struct TCase {
    const char* Format;
    int State;
    const char* Address;
    const char* City;
    const char* Hidden;
    const char* Expected;
  };
  // What State means depends on the format: 14 is IA for USA, 0 is ON for CAN, and UK and OTH
  // leave it out. The hidden text replaces the whole request only when address and city are empty;
  // the last row shows a typed address winning over it. Hidden text of nothing but commas is not
  // used, which leaves the bare separators and the postal code.
  const TCase Cases[] = {
      {"USA", 14, "12 Oak St", "Ames", "", "12 Oak St, Ames, IA 50010"},
      {"USA", -1, "12 Oak St", "Ames", "", "12 Oak St, Ames 50010"},
      {"CAN", 0, "1 Bay St", "Toronto", "", "1 Bay St, Toronto, ON 50010"},
      {"CAN", -1, "1 Bay St", "Toronto", "", "1 Bay St, Toronto 50010"},
      {"CAN", 3, "1 Bay St", "Toronto", "", "1 Bay St, Toronto 50010"},
      {"UK", 14, "1 High St", "York", "", "1 High St, York 50010"},
      {"OTH", 2, "1 Main", "Town", "", "1 Main, Town 50010"},
      {"USA", -1, "", "", ",,", ",  50010"},
      {"USA", 14, "", "", "3 Elm Rd Salem, OR97301", "3 Elm Rd Salem, OR97301"},
      {"USA", 14, "12 Oak St", "Ames", "3 Elm Rd", "12 Oak St, Ames, IA 50010"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(GeocodeRequestText(C.Format, C.State, C.Address, C.City, "50010", C.Hidden),
              C.Expected)
        << C.Format << " " << C.State << " " << C.Hidden;
}

TEST(GeocodeAddress, BoundsAndHintsFollowThePostalFormatWithinTheGlobe) {
  struct TCase {
    const char* Format;
    TCoordinateBounds Bounds;
    const char* LatitudeHint;
    const char* LongitudeHint;
  };
  // A hint can name a rounded limit: 41.999999 is shown as 42.000 and 179.999999 as 180.000. A
  // format without a name gets the same bounds as OTH.
  const TCase Cases[] = {
      {"UK",
       {-5.0, 61.0, -11.0, 1.77},
       "This must fall between -5.000 and 61.000",
       "This must fall between -11.000 and 1.770"},
      {"USA",
       {25.5, 72.0, -166.0, 1.9},
       "This must fall between 25.500 and 72.000",
       "This must fall between -166.000 and 1.900"},
      {"CAN",
       {41.999999, 90, -142.0, -52.5},
       "This must fall between 42.000 and 90.000",
       "This must fall between -142.000 and -52.500"},
      {"OTH",
       {-90, 90, -179.999999, 179.999999},
       "This must fall between -90.000 and 90.000",
       "This must fall between -180.000 and 180.000"},
      {"",
       {-90, 90, -179.999999, 179.999999},
       "This must fall between -90.000 and 90.000",
       "This must fall between -180.000 and 180.000"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Format);
    const TCoordinateBounds B = CoordinateBoundsFor(C.Format);
    EXPECT_DOUBLE_EQ(B.LatitudeFrom, C.Bounds.LatitudeFrom);
    EXPECT_DOUBLE_EQ(B.LatitudeTo, C.Bounds.LatitudeTo);
    EXPECT_DOUBLE_EQ(B.LongitudeFrom, C.Bounds.LongitudeFrom);
    EXPECT_DOUBLE_EQ(B.LongitudeTo, C.Bounds.LongitudeTo);
    EXPECT_EQ(BoundsHint(B.LatitudeFrom, B.LatitudeTo), C.LatitudeHint);
    EXPECT_EQ(BoundsHint(B.LongitudeFrom, B.LongitudeTo), C.LongitudeHint);
  }
  // The numbers are rounded to four significant digits and then padded to three decimals, so
  // 123.456 becomes 123.5 and is shown as 123.500.
  EXPECT_EQ(BoundsHint(1.23456, 123.456), "This must fall between 1.235 and 123.500");
  // Six decimals are kept, rounded to the nearest: the negative value goes from -89.6501486 to
  // -89.650149.
  EXPECT_DOUBLE_EQ(RoundCoordinate(39.78172134), 39.781721);
  EXPECT_DOUBLE_EQ(RoundCoordinate(-89.6501486), -89.650149);
}

}  // namespace
}  // namespace bv

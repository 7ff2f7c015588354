/*
 * Compares locale lists, character order maps and format settings with fixed expected values. The
 * list and map cases largely start from SmallList, while the system-list case takes what ICU
 * offers and so checks order and uniqueness rather than exact contents. A map goes from position
 * to character and must agree with CompareLocaleChar, the comparison for the same locale id. The
 * settings cases fill a TCairnLocaleSettings from an id; the last two also move settings in and
 * out of the engine's FormatSettings, under a TFormatSettingsOverride and, for locale-bound work,
 * while the engine manager's locale section is held.
 */
#include "engine/storage/locales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/utils.h"
#include "engine/storage/engine_manager.h"

namespace cairn {
namespace {

constexpr uint32_t EnglishUS = 0x0409;
constexpr uint32_t German = 0x0407;
constexpr uint32_t Japanese = 0x0411;
// IsValidLocale rejects this id. SmallList expects it to be dropped, and the settings cases use it
// to reach the fallbacks.
constexpr uint32_t Unknown = 0x12345;

// A small list made from given ids, so that its contents do not depend on the ICU release.
TCairnLocaleList SmallList() {
  TCairnLocaleList L;
  // Six ids give three locales besides ANSI Standard: the neutral and unknown ids are dropped, the
  // repeated EnglishUS is listed once, and 0x000C0407 adds no entry beyond those that German
  // brings.
  const uint32_t IDs[] = {German,    0x0009 /* neutral English */, EnglishUS, Unknown, EnglishUS,
                          0x000C0407 /* sort bits are not part of the id */};
  L.PopulateLocales(IDs);
  return L;
}

std::vector<std::string> Names(const TCairnLocaleList& L) {
  std::vector<std::string> N;
  for (int32_t I = 0; I < L.Count(); ++I) N.push_back(L.Locale(I).Name());
  return N;
}

// ---- The list ----

TEST(LocaleList, GivenIdsGiveNamedSortedLocalesAfterAnsiStandard) {
  TCairnLocaleList L = SmallList();
  // The phone book order is not among the given ids; it comes in with German. It sorts before
  // "German (Germany)" because the two names first differ after "(German", where a blank stands
  // against a "y".
  EXPECT_EQ(Names(L), (std::vector<std::string>{"ANSI Standard", "English (United States)",
                                                "German (German Phone Book)", "German (Germany)"}));
  EXPECT_EQ(L.Locale(0).ID(), 0u);
  EXPECT_EQ(L.Locale(0).ShortName(), "ANSI");
  EXPECT_EQ(L.Locale(1).ID(), EnglishUS);
  EXPECT_EQ(L.Locale(1).ShortName(), "ENU");
  // 66567 is 0x10407: German, 0x0407, with 1 in the sort bits.
  EXPECT_EQ(L.Locale(2).ID(), 66567u);
  EXPECT_EQ(L.Locale(2).ShortName(), "DEP");
  EXPECT_EQ(L.Locale(3).ShortName(), "DEU");
  // Four entries have the indexes 0 to 3, so 4 is the first one out of range.
  EXPECT_THROW(L.Locale(4), Exception);
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
}

TEST(LocaleList, SystemListHoldsTheSupportedLocalesInNameOrder) {
  TCairnLocaleList L;
  L.PopulateLocales();
  // The number of locales depends on the ICU release, hence a loose lower bound. It is an ASSERT
  // because the checks below mean little on a nearly empty list.
  ASSERT_GT(L.Count(), 50);
  EXPECT_EQ(L.Locale(0).Name(), "ANSI Standard");
  EXPECT_EQ(L.ConvertIDToLocaleConstant(EnglishUS), "English (United States)");
  EXPECT_EQ(L.ConvertIDToLocaleConstant(66567), "German (German Phone Book)");
  // Entry 0 is left out: its short name "ANSI" has four letters and would fail the length check.
  for (int32_t I = 1; I < L.Count(); ++I) {
    const TCairnLocale& Loc = L.Locale(I);
    EXPECT_TRUE(TCairnLocaleList::IsValidLocale(Loc.ID())) << Loc.Name();
    EXPECT_EQ(Loc.ShortName().size(), 3u) << Loc.Name();
    // The first pair compared is entries 1 and 2, so ANSI Standard leads the list whatever the
    // collation says about its name.
    if (I > 1) {
      EXPECT_LE(CompareLocaleStrings(EnglishUS, L.Locale(I - 1).Name(), Loc.Name(), 0, false), 0)
          << L.Locale(I - 1).Name() << " / " << Loc.Name();
    }
  }
  std::vector<uint32_t> IDs;
  for (int32_t I = 0; I < L.Count(); ++I) IDs.push_back(L.Locale(I).ID());
  // Sorting brings equal ids next to each other, so adjacent_find sees a duplicate wherever it
  // stood in the list.
  std::sort(IDs.begin(), IDs.end());
  EXPECT_EQ(std::adjacent_find(IDs.begin(), IDs.end()), IDs.end()) << "an id listed twice";
}

TEST(LocaleList, ValidLocalesAreExactlyTheOnesIcuKnows) {
  EXPECT_TRUE(TCairnLocaleList::IsValidLocale(0));
  EXPECT_TRUE(TCairnLocaleList::IsValidLocale(EnglishUS));
  EXPECT_TRUE(TCairnLocaleList::IsValidLocale(66567));
  EXPECT_FALSE(TCairnLocaleList::IsValidLocale(Unknown));
  // ICU answers this one with plain English; it is not a locale of its own.
  EXPECT_FALSE(TCairnLocaleList::IsValidLocale(0x20409));
}

TEST(LocaleList, NamesAndIdsConvertBothWays) {
  TCairnLocaleList L = SmallList();
  // The id 0 has two meanings here: ANSI Standard and "no such name". A caller that must tell them
  // apart has to ask IsValidLocaleConstant, as the next lines show.
  EXPECT_EQ(L.ConvertLocaleConstantToID("ansi standard"), 0u);
  EXPECT_TRUE(L.IsValidLocaleConstant("ansi standard"));
  EXPECT_EQ(L.ConvertLocaleConstantToID("Klingon (Qo'noS)"), 0u);
  EXPECT_FALSE(L.IsValidLocaleConstant("Klingon (Qo'noS)"));
  EXPECT_EQ(L.ConvertLocaleConstantToID("GERMAN (GERMAN PHONE BOOK)"), 66567u);
  EXPECT_EQ(L.ConvertLocaleConstantToID("English (United States)"), EnglishUS);
  EXPECT_EQ(L.ConvertIDToLocaleConstant(German), "German (Germany)");
  // The lookup covers this list, not ICU: Japanese was not among the given ids, so its name comes
  // back empty.
  EXPECT_EQ(L.ConvertIDToLocaleConstant(Japanese), "");

  TStringList List;
  // This entry must be gone afterwards: a count of 4 rather than 5 shows that GetLocaleNames
  // replaces the contents instead of appending.
  List.Add("left over");
  L.GetLocaleNames(List);
  ASSERT_EQ(List.Count(), 4);
  for (int32_t I = 0; I < List.Count(); ++I) {
    EXPECT_EQ(List[I], L.Locale(I).Name());
    // The object slot of a name carries its locale id, so a chosen entry leads to the id without a
    // lookup by name.
    EXPECT_EQ(List.GetObject(I), L.Locale(I).ID());
  }
}

// ---- Character order maps ----

void ExpectPermutationWithControlsFirst(const TCairnLocaleCharMap& M) {
  // With 256 positions and 256 possible characters, finding no character twice also proves that
  // none is missing.
  std::array<bool, 256> Seen{};
  for (int P = 0; P < 256; ++P) {
    if (P < 32) {
      EXPECT_EQ(M[P], P);
    }
    EXPECT_FALSE(Seen[M[P]]) << "character " << int(M[P]) << " twice";
    Seen[M[P]] = true;
  }
}

// Searches the map backwards, from character to position; a missing character gives 256. The cast
// matters where char is signed: '\xE4' would be -28 there and would not match the stored 228.
int PositionOf(const TCairnLocaleCharMap& M, char C) {
  return static_cast<int>(std::find(M.begin(), M.end(), static_cast<uint8_t>(C)) - M.begin());
}

TEST(LocaleCharMap, AnsiStandardAndUnknownIdsGiveTheIdentity) {
  TCairnLocaleList L = SmallList();
  const TCairnLocaleCharMap& Ansi = L.GetLocaleCharMap(0);
  for (int P = 0; P < 256; ++P) ASSERT_EQ(Ansi[P], P);
  // The addresses are compared, not the contents: an id outside the list gets the very map that
  // ANSI Standard uses.
  EXPECT_EQ(&L.GetLocaleCharMap(Japanese), &Ansi);  // not in this list
  TCairnLocaleList Empty;
  EXPECT_EQ(Empty.GetLocaleCharMap(EnglishUS)[255], 255);
}

TEST(LocaleCharMap, LinguisticMapsFollowTheLocaleOrder) {
  TCairnLocaleList L = SmallList();
  for (uint32_t ID : {EnglishUS, German, 66567u}) {
    const TCairnLocaleCharMap& M = L.GetLocaleCharMap(ID);
    ExpectPermutationWithControlsFirst(M);
    // Positions 0 to 31 hold the control characters in code order, so the first pair in linguistic
    // order is 32 and 33. Equal neighbours are allowed, as different characters may compare as 0.
    for (int P = 33; P < 256; ++P)
      ASSERT_LE(CompareLocaleChar(ID, static_cast<char>(M[P - 1]), static_cast<char>(M[P])), 0)
          << ID << " at " << P;
    // The highest position holds a character nothing sorts after.
    for (int C = 32; C < 256; ++C)
      ASSERT_LE(CompareLocaleChar(ID, static_cast<char>(C), static_cast<char>(M[255])), 0) << C;
    EXPECT_LT(PositionOf(M, '9'), PositionOf(M, 'a'));
    EXPECT_LT(PositionOf(M, 'a'), PositionOf(M, 'b'));
    EXPECT_LT(PositionOf(M, '\xE4'), PositionOf(M, 'b'));  // a-umlaut with the a's
    // Character 255 is a y with diaeresis in Windows-1252 and sorts with the y's, before z.
    // Finding it last would mean the identity map was returned.
    EXPECT_NE(M[255], 255);
  }
}

TEST(LocaleCharMap, IsBuiltOnceWhenThreadsAskTogether) {
  // The map is made on the first GetCharMap call, so a new locale has none yet.
  TCairnLocale Locale(nullptr, German, "German (Germany)", "DEU");
  EXPECT_FALSE(Locale.CharMapBuilt());
  std::vector<const TCairnLocaleCharMap*> Seen(8);
  std::vector<std::thread> Threads;
  // The threads spin on this flag until the last of them has been started, which makes their first
  // requests overlap as closely as possible.
  std::atomic<bool> Go{false};
  for (size_t I = 0; I < Seen.size(); ++I)
    Threads.emplace_back([&, I] {
      while (!Go.load()) std::this_thread::yield();
      // Each thread writes to its own element of a vector that is not resized, so the results need
      // no lock; they are read after the joins.
      Seen[I] = &Locale.GetCharMap();
    });
  Go = true;
  for (auto& T : Threads) T.join();
  EXPECT_TRUE(Locale.CharMapBuilt());
  // One address for the eight threads means that one map was built and shared.
  for (const auto* M : Seen) EXPECT_EQ(M, Seen[0]);
  TCairnLocaleList L = SmallList();
  EXPECT_EQ(*Seen[0], L.GetLocaleCharMap(German));
}

// ---- Locale settings ----

TEST(LocaleSettings, AnsiStandardDefaults) {
  TCairnLocaleSettings S;
  // The ANSI Standard currency text is empty. Starting from junk proves that the empty text is
  // written and not skipped.
  S.CurrencyString = "junk";
  GetDefaultLocaleSettings(0, S);
  EXPECT_EQ(S.CurrencyString, "");
  EXPECT_EQ(S.CurrencyFormat, 0);
  EXPECT_EQ(S.NegCurrFormat, 0);
  EXPECT_EQ(S.ThousandSeparator, ',');
  EXPECT_EQ(S.DecimalSeparator, '.');
  EXPECT_EQ(S.CurrencyDecimals, 2);
  EXPECT_EQ(S.DateSeparator, '-');
  EXPECT_EQ(S.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(S.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(S.TimeSeparator, ':');
  EXPECT_EQ(S.TimeAMString, "AM");
  EXPECT_EQ(S.TimePMString, "PM");
  EXPECT_EQ(S.ShortTimeFormat, "hh:mm");  // no AM/PM part although the texts are set
  EXPECT_EQ(S.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(S.ShortMonthNames.front(), "Jan");
  EXPECT_EQ(S.ShortMonthNames.back(), "Dec");
  EXPECT_EQ(S.LongMonthNames[8], "September");
  EXPECT_EQ(S.ShortDayNames.front(), "Sun");
  EXPECT_EQ(S.LongDayNames.back(), "Saturday");
}

TEST(LocaleSettings, AnUnknownLocaleGetsEveryFallback) {
  TCairnLocaleSettings S;
  GetDefaultLocaleSettings(Unknown, S);
  // These fallbacks differ from the ANSI Standard values of id 0: a dollar sign with 0 decimals
  // and M/d/yyyy, against no currency text, 2 decimals and yyyy-mm-dd.
  EXPECT_EQ(S.CurrencyString, "$");
  EXPECT_EQ(S.CurrencyDecimals, 0);
  EXPECT_EQ(S.ThousandSeparator, ',');
  EXPECT_EQ(S.DecimalSeparator, '.');
  EXPECT_EQ(S.DateSeparator, '/');
  EXPECT_EQ(S.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(S.LongDateFormat, "dddd, MMMM dd, yyyy");
  EXPECT_EQ(S.TimeSeparator, ':');
  EXPECT_EQ(S.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(S.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(S.LongMonthNames[0], "January");
  EXPECT_EQ(S.LongDayNames[0], "Sunday");
}

TEST(LocaleSettings, LinguisticLocalesReadTheirOwnFormats) {
  TCairnLocaleSettings US, DE, JA;
  GetDefaultLocaleSettings(EnglishUS, US);
  GetDefaultLocaleSettings(German, DE);
  GetDefaultLocaleSettings(Japanese, JA);

  EXPECT_EQ(US.CurrencyString, "$");
  EXPECT_EQ(US.CurrencyDecimals, 2);
  EXPECT_EQ(US.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(US.DateSeparator, '/');
  EXPECT_EQ(US.ShortTimeFormat, "h:mm AMPM");  // 12-hour clock without a leading zero
  EXPECT_EQ(US.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(US.CurrencyFormat, 0);  // $1

  EXPECT_EQ(DE.CurrencyString, "\x80");  // the euro sign
  EXPECT_EQ(DE.DecimalSeparator, ',');
  EXPECT_EQ(DE.ThousandSeparator, '.');
  EXPECT_EQ(DE.DateSeparator, '.');
  EXPECT_EQ(DE.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(DE.ShortTimeFormat, "hh:mm");  // 24-hour clock with a leading zero
  EXPECT_EQ(DE.CurrencyFormat, 3);         // 1 EUR with a blank
  EXPECT_EQ(DE.NegCurrFormat, 8);          // -1 EUR with a blank
  // Texts are held in Windows-1252, where the a-umlaut is the single byte E4.
  EXPECT_EQ(DE.LongMonthNames[2], "M\xE4rz");
  EXPECT_EQ(DE.LongDayNames[0], "Sonntag");

  // Japanese texts have no Windows-1252 form: those items fall back one by one.
  EXPECT_EQ(JA.TimeAMString, "AM");
  EXPECT_EQ(JA.LongMonthNames[0], "January");
  EXPECT_EQ(JA.LongDateFormat, "dddd, MMMM dd, yyyy");
  EXPECT_EQ(JA.CurrencyDecimals, 0);
  // This value shows that the fallback goes item by item: the unknown locale gets M/d/yyyy, so
  // yyyy/MM/dd was read from the Japanese locale itself. The 0 decimals above would look the same
  // either way.
  EXPECT_EQ(JA.ShortDateFormat, "yyyy/MM/dd");
}

TEST(LocaleSettings, GetAndSetMirrorTheEngineFormatsAndKeepTheRest) {
  TFormatSettings Start;
  // The century window is not part of the locale settings. A value of 17 that survives
  // SetLocaleSettings shows that the call changes its own fields and leaves the rest of the engine
  // formats alone.
  Start.TwoDigitYearCenturyWindow = 17;
  TFormatSettingsOverride Scope(Start);

  TCairnLocaleSettings DE;
  GetDefaultLocaleSettings(German, DE);
  SetLocaleSettings(DE);
  TCairnLocaleSettings Back;
  GetLocaleSettings(Back);
  EXPECT_EQ(Back, DE);
  EXPECT_EQ(FormatSettings().TwoDigitYearCenturyWindow, 17);
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
  EXPECT_EQ(StrToFloat("1,5"), 1.5);  // the conversions read what was set
}

TEST(LocaleSettings, WorkRunsUnderTheLocaleFormatsAndTheOldOnesReturn) {
  TCairnEngineManager Manager;
  TFormatSettingsOverride Scope(TFormatSettings{});
  TCairnLocaleSettings Before;
  GetLocaleSettings(Before);

  bool Ran = false;
  RunWithLocaleSettings(Manager, German, [&] {
    Ran = true;
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
    EXPECT_EQ(FormatSettings().ShortDateFormat, "dd.MM.yyyy");
    // The section is held for the whole work: another thread cannot enter it.
    bool Entered = true;
    // The attempt needs a second thread because the section is re-entrant: the thread that runs
    // the work could enter it again.
    std::thread Other([&] {
      Entered = Manager.LocaleSection().try_lock();
      if (Entered) Manager.LocaleSection().unlock();
    });
    // The join comes before Entered is read, so the two threads do not touch it at the same time.
    Other.join();
    EXPECT_FALSE(Entered);
  });
  EXPECT_TRUE(Ran);
  TCairnLocaleSettings After;
  GetLocaleSettings(After);
  EXPECT_EQ(After, Before);

  // Work that throws must let its exception through and still bring the former formats back.
  EXPECT_THROW(RunWithLocaleSettings(Manager, 0,
                                     [] {
                                       EXPECT_EQ(FormatSettings().ShortDateFormat, "yyyy-mm-dd");
                                       throw std::runtime_error("upgrade failed");
                                     }),
               std::runtime_error);
  GetLocaleSettings(After);
  EXPECT_EQ(After, Before);
  ASSERT_TRUE(Manager.LocaleSection().try_lock());  // released after the failure too
  Manager.LocaleSection().unlock();

  LockLocaleSettings(Manager);
  LockLocaleSettings(Manager);  // re-entrant
  UnlockLocaleSettings(Manager);
  UnlockLocaleSettings(Manager);
}

}  // namespace
}  // namespace cairn

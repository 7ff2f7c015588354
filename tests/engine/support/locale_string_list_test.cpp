#include "engine/support/locale_string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cairn {
namespace {

constexpr uint32_t EnglishUS = 0x0409;

std::vector<std::string> Texts(const TCairnLocaleStringList& L) {
  std::vector<std::string> R;
  for (int32_t I = 0; I < L.Count(); ++I) R.push_back(L[I]);
  return R;
}

TCairnLocaleStringList ListOf(std::initializer_list<const char*> Items, uint32_t Locale = 0) {
  TCairnLocaleStringList L;
  L.SetLocaleID(Locale);
  for (const char* S : Items) L.Add(S);
  return L;
}

TEST(LocaleStringList, NewListIsSortedAndIgnoresDuplicatesWithoutCase) {
  TCairnLocaleStringList L;
  EXPECT_TRUE(L.Sorted());
  EXPECT_EQ(L.Duplicates(), dupIgnore);
  EXPECT_EQ(L.LocaleID(), 0u);
  int32_t Index = 5;
  EXPECT_FALSE(L.Find("x", Index));
  EXPECT_EQ(Index, 0);
  L.Add("apple");
  L.Add("Apple");
  EXPECT_EQ(L.Count(), 1);
  EXPECT_TRUE(L.Find("APPLE", Index));
  EXPECT_EQ(Index, 0);
}

TEST(LocaleStringList, LocaleZeroOrdersUpperCasedBytes) {
  // Raw codes would put B (66) before a (97) and "_" (95) after the capitals.
  EXPECT_EQ(Texts(ListOf({"B", "a", "c", "_x"})), (std::vector<std::string>{"a", "B", "c", "_x"}));
  // Accented letters are cased with the code page: \xE9 (e acute) equals \xC9.
  TCairnLocaleStringList L = ListOf({"caf\xE9"});
  int32_t Index = -1;
  EXPECT_TRUE(L.Find("CAF\xC9", Index));
}

TEST(LocaleStringList, ALocaleOrdersByItsCollation) {
  // With a locale, accented letters sort beside their base letter, not after z.
  TCairnLocaleStringList L = ListOf({"zebra", "\xE9t\xE9", "apple", "Eagle"}, EnglishUS);
  EXPECT_EQ(Texts(L), (std::vector<std::string>{"apple", "Eagle", "\xE9t\xE9", "zebra"}));
  int32_t Index = -1;
  EXPECT_TRUE(L.Find("ZEBRA", Index));
  EXPECT_EQ(Index, 3);
  EXPECT_FALSE(L.Find("m", Index));
  EXPECT_EQ(Index, 3);
}

TEST(LocaleStringList, FindUsingPartialsTreatsStarEntriesAsPrefixes) {
  for (const uint32_t Locale : {0u, EnglishUS}) {
    TCairnLocaleStringList L = ListOf({"and", "pre*", "the"}, Locale);
    int32_t Index = -1;
    EXPECT_TRUE(L.FindUsingPartials("prefix", Index)) << Locale;
    EXPECT_EQ(L[Index], "pre*");
    EXPECT_TRUE(L.FindUsingPartials("PRE", Index));
    EXPECT_FALSE(L.Find("prefix", Index));
    EXPECT_TRUE(L.FindUsingPartials("the", Index));
    EXPECT_EQ(Index, 2);
    EXPECT_FALSE(L.FindUsingPartials("pr", Index));
    EXPECT_FALSE(L.FindUsingPartials("thee", Index));
  }
}

TEST(LocaleStringList, FindPartialComparesLeadingCharactersFromTheGivenIndex) {
  TCairnLocaleStringList L = ListOf({"abcdef", "abcxyz", "abd", "zzz"});
  int32_t Index = 0;
  EXPECT_TRUE(L.FindPartial("abcqqq", Index, 3));
  EXPECT_EQ(Index, 0);  // the first of the items sharing the prefix
  EXPECT_EQ(L[Index], "abcdef");
  // Stepping on from a match reaches the next item sharing the prefix, then nothing.
  Index = 1;
  EXPECT_TRUE(L.FindPartial("abcqqq", Index, 3));
  EXPECT_EQ(L[Index], "abcxyz");
  Index = 2;
  EXPECT_FALSE(L.FindPartial("abcqqq", Index, 3));
  EXPECT_GE(Index, 2);
  // Stepping through the list from one past a match.
  TCairnLocaleStringList Single = ListOf({"abcdef", "zzz"});
  Index = 0;
  EXPECT_TRUE(Single.FindPartial("ABCxyz", Index, 3));
  EXPECT_EQ(Index, 0);
  Index = 1;
  EXPECT_FALSE(Single.FindPartial("abcxyz", Index, 3));
}

TEST(LocaleStringList, AcceptingDuplicatesFindsTheFirst) {
  TCairnLocaleStringList L;
  L.SetDuplicates(dupAccept);
  for (const char* S : {"b", "A", "a", "a", "c"}) L.Add(S);
  EXPECT_EQ(L.Count(), 5);
  int32_t Index = -1;
  EXPECT_TRUE(L.Find("a", Index));
  EXPECT_EQ(Index, 0);
  EXPECT_TRUE(L.FindPartial("ax", Index = 0, 1));
  EXPECT_EQ(Index, 0);
}

TEST(LocaleStringList, ChangingTheLocaleAndSorting) {
  TCairnLocaleStringList L = ListOf({"\xE9t\xE9", "f", "e"});
  // Locale 0: \xE9 upper-cases to \xC9, above every ASCII letter.
  EXPECT_EQ(Texts(L), (std::vector<std::string>{"e", "f", "\xE9t\xE9"}));
  L.SetLocaleID(EnglishUS);
  L.Sort();
  EXPECT_EQ(Texts(L), (std::vector<std::string>{"e", "\xE9t\xE9", "f"}));
}

}  // namespace
}  // namespace cairn

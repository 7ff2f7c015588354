/*
 * Checks how a text is cut into index words, which default word sets apply, and how the two
 * optional filters can change or veto what is indexed. The word tests pass a text through Split,
 * which runs BuildWordList with the default character sets, and compare the resulting list as word
 * and number pairs. The filter tests install a callback on the indexing object first, since the
 * callback must be in place before the call it is meant to affect.
 */
#include "engine/storage/text_indexing.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cairn {
namespace {

using TWords = std::vector<std::pair<std::string, int64_t>>;

// The list's words with their numbers, in list order.
TWords WordsOf(const TCairnLocaleStringList& List) {
  TWords Words;
  // The number is stored in the list's object slot: an offset normally, or a count when
  // occurrences were asked for.
  for (int32_t I = 0; I < List.Count(); ++I) Words.emplace_back(List[I], List.GetObject(I));
  return Words;
}

// The table and field names are fixed here, and the token filter test expects exactly these two,
// so change them together.
TWords Split(const TCairnTextIndexing& Indexing, std::string_view Text, bool Occurrences = false,
             bool PartialWords = false) {
  TCairnLocaleStringList List;
  Indexing.BuildWordList(
      "Clients", "Notes", Text, List, TCairnTextIndexing::GetDefaultTextIndexSpaceChars(),
      TCairnTextIndexing::GetDefaultTextIndexIncludeChars(), Occurrences, PartialWords);
  return WordsOf(List);
}

// An apostrophe is in neither default set, so it is dropped and "cat's" becomes "cats", while the
// hyphen separates. The order ignores case, which puts "The" between "hat" and "time".
TEST(TextIndexingWords, SplitsAtSpacesAndJoinsAcrossDroppedCharacters) {
  TCairnTextIndexing Indexing;
  // The list is sorted; each word carries the offset of its first character.
  EXPECT_EQ(
      Split(Indexing, "The cat's hat-trick, 2nd time"),
      (TWords{{"2nd", 21}, {"cats", 4}, {"hat", 10}, {"The", 0}, {"time", 25}, {"trick", 14}}));
}

TEST(TextIndexingWords, WildcardStaysOnlyInPartialWords) {
  TCairnTextIndexing Indexing;
  EXPECT_EQ(Split(Indexing, "abc*", false, false), (TWords{{"abc", 0}}));
  EXPECT_EQ(Split(Indexing, "abc*", false, true), (TWords{{"abc*", 0}}));
  // With partial words a "*" also joins what is around it.
  EXPECT_EQ(Split(Indexing, "ab*cd ef", false, true), (TWords{{"ab*cd", 0}, {"ef", 6}}));
  // Here "*" acts as a separator. It still takes up offset 2, so "cd" starts at 3.
  EXPECT_EQ(Split(Indexing, "ab*cd ef", false, false), (TWords{{"ab", 0}, {"cd", 3}, {"ef", 6}}));
}

TEST(TextIndexingWords, LongWordsKeepTheirFirst61Characters) {
  TCairnTextIndexing Indexing;
  std::string Long;
  for (int I = 0; I < 70; ++I) Long.push_back(static_cast<char>('a' + I % 26));
  // The word starts at offset 2 and runs to 71, a space follows at 72, so "y" stands at 73.
  // Offsets count the source text, including the 9 characters cut from the word.
  const TWords Words = Split(Indexing, "x " + Long + " y");
  ASSERT_EQ(Words.size(), 3u);
  EXPECT_EQ(Words[0], (std::pair<std::string, int64_t>{Long.substr(0, 61), 2}));
  // The cut characters do not start a word of their own.
  EXPECT_EQ(Words[1].first, "x");
  EXPECT_EQ(Words[2], (std::pair<std::string, int64_t>{"y", 73}));
}

TEST(TextIndexingWords, OccurrencesCountWithoutRegardToCase) {
  TCairnTextIndexing Indexing;
  // The entry keeps the spelling met first. The "!" is dropped, so "SOUP!" counts as the third
  // "soup".
  EXPECT_EQ(Split(Indexing, "Soup soup, SOUP! bread", true), (TWords{{"bread", 1}, {"Soup", 3}}));
  // Without counting, a repeated word keeps its first entry and offset.
  EXPECT_EQ(Split(Indexing, "Soup bread soup"), (TWords{{"bread", 5}, {"Soup", 0}}));
}

TEST(TextIndexingWords, OccurrenceCountStopsAt65535) {
  TCairnTextIndexing Indexing;
  std::string Text;
  // 65540 repeats are five more than the count can reach, so a count that wrapped or ran on would
  // show.
  for (int I = 0; I < 65540; ++I) Text += "a ";
  EXPECT_EQ(Split(Indexing, Text, true), (TWords{{"a", 65535}}));
}

TEST(TextIndexingWords, EmptyTextsAndSeparatorsGiveNoWords) {
  TCairnTextIndexing Indexing;
  TCairnLocaleStringList List;
  // An entry left from earlier use shows that BuildWordList empties the list even when the text
  // yields no words.
  List.Add("stale");
  Indexing.BuildWordList("T", "F", " ,.-  ", List,
                         TCairnTextIndexing::GetDefaultTextIndexSpaceChars(),
                         TCairnTextIndexing::GetDefaultTextIndexIncludeChars(), false, false);
  EXPECT_EQ(List.Count(), 0);
  EXPECT_TRUE(Split(Indexing, "").empty());
  // Bytes that are neither separators nor word characters vanish.
  EXPECT_EQ(Split(Indexing, std::string("a\0b\x7F"
                                        "c\xFF",
                                        6)),
            (TWords{{"abc", 0}}));
}

TEST(TextIndexingWords, HighCharactersBelongToWords) {
  TCairnTextIndexing Indexing;
  // Each accented letter is one byte here, so "M" is at offset 5.
  EXPECT_EQ(Split(Indexing, "caf\xE9 M\xFCller"), (TWords{{"caf\xE9", 0}, {"M\xFCller", 5}}));
}

TEST(TextIndexingDefaults, StopWordsAndSetsAreTheEnginesOwn) {
  TStringList StopWords;
  // The defaults are appended after entries already in the list, so "KEEP" must stay first.
  StopWords.Add("KEEP");
  TCairnCharSet Space{}, Include{};
  TCairnTextIndexing::GetDefaultTextIndexParams(StopWords, Space, Include);
  const std::vector<std::string> Expected = {
      "KEEP", "A",    "AN",  "AND",  "BE", "FOR", "HOW",  "IN",   "IS",    "IT",  "OF",  "ON",
      "OR",   "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  std::vector<std::string> Got;
  for (int32_t I = 0; I < StopWords.Count(); ++I) Got.push_back(StopWords[I]);
  EXPECT_EQ(Got, Expected);

  std::string SpaceText;
  // The loop starts at 1 because the zero character is not a separator; it is dropped from inside
  // a word instead.
  for (int C = 1; C <= 32; ++C) SpaceText.push_back(static_cast<char>(C));
  SpaceText += "*+,-./:;<=>\\`";
  EXPECT_EQ(CharSetToString(Space), SpaceText);

  std::string IncludeText = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  // Code 255 is left out of the word characters, which is why a "\xFF" byte vanishes from a text.
  for (int C = 128; C <= 254; ++C) IncludeText.push_back(static_cast<char>(C));
  EXPECT_EQ(CharSetToString(Include), IncludeText);
  EXPECT_EQ(Space, TCairnTextIndexing::GetDefaultTextIndexSpaceChars());
  EXPECT_EQ(Include, TCairnTextIndexing::GetDefaultTextIndexIncludeChars());
}

TEST(TextIndexingFilters, TextFilterGivesAnOwnedCopyOrNothing) {
  TCairnTextIndexing Indexing;
  const std::string In = "Fish pie";
  EXPECT_FALSE(Indexing.TextIndexFilter("T", "F", In).has_value());

  std::string SeenTable, SeenField, SeenText;
  Indexing.SetOnTextIndexFilter(
      [&](std::string_view Table, std::string_view Field, std::string& Text) {
        SeenTable = Table;
        SeenField = Field;
        // The copy must be taken before Text is changed, or it would hold the filter's own result.
        SeenText = Text;
        Text = "Fish " + Text;
      });
  const std::optional<std::string> Out = Indexing.TextIndexFilter("Menus", "Dish", In);
  ASSERT_TRUE(Out.has_value());
  EXPECT_EQ(*Out, "Fish Fish pie");
  EXPECT_EQ(SeenTable, "Menus");
  EXPECT_EQ(SeenField, "Dish");
  EXPECT_EQ(SeenText, "Fish pie");
  // The filter edits its own copy, so the caller's text stays as it was.
  EXPECT_EQ(In, "Fish pie");
}

TEST(TextIndexingFilters, FailingTextFilterLeavesTheInputInUse) {
  TCairnTextIndexing Indexing;
  Indexing.SetOnTextIndexFilter([](std::string_view, std::string_view, std::string& Text) {
    // Changing the text before throwing proves that a partial result is discarded, not returned.
    Text = "half-changed";
    throw std::runtime_error("filter broke");
  });
  EXPECT_FALSE(Indexing.TextIndexFilter("T", "F", "Fish pie").has_value());
}

TEST(TextIndexingFilters, TokenFilterVetoesWordsAndAFailureKeepsThem) {
  TCairnTextIndexing Indexing;
  std::vector<std::string> Offered;
  Indexing.SetOnTextIndexTokenFilter(
      [&](std::string_view Table, std::string_view Field, std::string_view Token, bool& Include) {
        EXPECT_EQ(Table, "Clients");
        EXPECT_EQ(Field, "Notes");
        // Include arrives as true for each word, even after the previous word was vetoed.
        EXPECT_TRUE(Include);
        Offered.emplace_back(Token);
        if (Token == "gluten") Include = false;
        if (Token == "nuts") {
          // The veto is set before the throw, so "nuts" staying in the list shows that a failed
          // call's answer is ignored.
          Include = false;
          throw std::runtime_error("token filter broke");
        }
      });
  EXPECT_EQ(Split(Indexing, "no gluten, no nuts"), (TWords{{"no", 0}, {"nuts", 14}}));
  // "no" is offered twice although it is listed once: the filter sees each occurrence, not each
  // distinct word.
  EXPECT_EQ(Offered, (std::vector<std::string>{"no", "gluten", "no", "nuts"}));

  // Starting from false shows that the method itself sets Include to true when no filter is
  // installed.
  bool Include = false;
  TCairnTextIndexing Plain;
  Plain.TextIndexTokenFilter("T", "F", "word", Include);
  EXPECT_TRUE(Include);
}

}  // namespace
}  // namespace cairn

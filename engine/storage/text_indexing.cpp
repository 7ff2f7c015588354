// Word splitting for full-text indexes and the application's text filters.

#include "engine/storage/text_indexing.h"

#include <array>

namespace cairn {

namespace {

// The array length is fixed at 22: an extra entry fails to compile, and a missing one leaves an
// empty view that would be handed out as a stop word.
constexpr std::array<std::string_view, DefaultTextIndexStopWordCount> DefaultStopWords = {
    "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

// The asterisk is listed here, so it separates words unless BuildWordList runs with PartialWords.
// Quotes, apostrophes and parentheses are in neither default set.
constexpr std::string_view DefaultSpacePunctuation = "*+,-./:;<=>\\`";

// A sorted list is searched with Find, whose Index counts only when it reports a hit. A negative
// result means absent to AddWord.
int32_t FindWord(const TCairnLocaleStringList& WordList, std::string_view Word) {
  if (!WordList.Sorted()) return WordList.IndexOf(Word);
  int32_t Index = 0;
  return WordList.Find(Word, Index) ? Index : -1;
}

}  // namespace

// The token filter runs for every occurrence, repeats included, so a vetoed occurrence neither
// adds an entry nor raises a count.
void TCairnTextIndexing::AddWord(std::string_view TableName, std::string_view FieldName,
                                 const std::string& Word, int64_t Start,
                                 TCairnLocaleStringList& WordList, bool Occurrences) const {
  bool Include = true;
  TextIndexTokenFilter(TableName, FieldName, Word, Include);
  if (!Include) return;
  const int32_t Index = FindWord(WordList, Word);
  if (Index >= 0) {
    // The first entry keeps its offset; a count goes up and stops at its limit.
    if (Occurrences) {
      const int64_t Count = WordList.GetObject(Index);
      if (Count < MaxTextIndexOccurrences) WordList.PutObject(Index, Count + 1);
    }
    return;
  }
  // Start is a zero-based byte offset, so a word at the beginning of the text stores 0.
  WordList.AddObject(Word, Occurrences ? 1 : Start);
}

// With the default sets, "don't stop" gives "dont" at offset 0 and "stop" at offset 6: the
// apostrophe is dropped and the space ends the word.
void TCairnTextIndexing::BuildWordList(std::string_view TableName, std::string_view FieldName,
                                       std::string_view WordBuffer,
                                       TCairnLocaleStringList& WordList,
                                       const TCairnCharSet& SpaceChars,
                                       const TCairnCharSet& IncludeChars, bool Occurrences,
                                       bool PartialWords) const {
  WordList.Clear();
  std::string Word;
  Word.reserve(MaxTextIndexWordLength);
  int64_t Start = -1;
  // Does nothing for an empty word, so a run of separators adds no entries. Start goes back to -1
  // so that the next word takes its own offset.
  auto EndWord = [&] {
    if (!Word.empty()) AddWord(TableName, FieldName, Word, Start, WordList, Occurrences);
    Word.clear();
    Start = -1;
  };
  for (std::size_t Offset = 0; Offset < WordBuffer.size(); ++Offset) {
    // The unsigned cast keeps bytes from 128 up positive for the set lookups.
    const uint8_t C = static_cast<uint8_t>(WordBuffer[Offset]);
    // Tested before both sets, because the default space set holds the asterisk and the include
    // set need not.
    const bool Wildcard = PartialWords && C == '*';
    if (!Wildcard && CharInSet(SpaceChars, C)) {
      EndWord();
    } else if (Wildcard || CharInSet(IncludeChars, C)) {
      // Characters past the key width are dropped until the next separator.
      if (Word.size() < MaxTextIndexWordLength) {
        // The offset is that of the first character kept: a leading quote in front of "cat" makes
        // it 1.
        if (Start < 0) Start = static_cast<int64_t>(Offset);
        Word.push_back(static_cast<char>(C));
      }
    }
    // Anything else is dropped: the parts around it join into one word.
  }
  // The last word may have no separator after it.
  EndWord();
}

void TCairnTextIndexing::GetDefaultTextIndexParams(TStringList& StopWordsList,
                                                   TCairnCharSet& TextSpaceChars,
                                                   TCairnCharSet& TextIncludeChars) {
  // The words are appended without clearing the list, while both sets are replaced whole.
  for (std::string_view StopWord : DefaultStopWords) StopWordsList.Add(StopWord);
  TextSpaceChars = GetDefaultTextIndexSpaceChars();
  TextIncludeChars = GetDefaultTextIndexIncludeChars();
}

TCairnCharSet TCairnTextIndexing::GetDefaultTextIndexSpaceChars() {
  TCairnCharSet Set{};
  for (int C = 1; C <= 32; ++C) IncludeChar(Set, static_cast<uint8_t>(C));
  for (char C : DefaultSpacePunctuation) IncludeChar(Set, static_cast<uint8_t>(C));
  return Set;
}

// The counter is an int because an 8-bit one would wrap after 255 and the loop would not end.
// Bytes 128 to 254 count as letters, which keeps UTF-8 sequences inside words.
TCairnCharSet TCairnTextIndexing::GetDefaultTextIndexIncludeChars() {
  TCairnCharSet Set{};
  for (int C = 33; C <= 255; ++C) {
    const bool Letter =
        (C >= 'A' && C <= 'Z') || C == '_' || (C >= 'a' && C <= 'z') || (C >= 128 && C <= 254);
    const bool Digit = C >= '0' && C <= '9';
    if (Letter || Digit) IncludeChar(Set, static_cast<uint8_t>(C));
  }
  return Set;
}

std::optional<std::string> TCairnTextIndexing::TextIndexFilter(std::string_view TableName,
                                                               std::string_view FieldName,
                                                               std::string_view InBuffer) const {
  if (!FOnTextIndexFilter) return std::nullopt;
  std::string TextToIndex(InBuffer);
  try {
    FOnTextIndexFilter(TableName, FieldName, TextToIndex);
  } catch (...) {
    // A failing filter must not stop indexing: the text is used as it came.
    return std::nullopt;
  }
  // The event worked on a copy, so a partial change made before an exception never reaches the
  // caller.
  return TextToIndex;
}

void TCairnTextIndexing::TextIndexTokenFilter(std::string_view TableName,
                                              std::string_view FieldName,
                                              std::string_view TextIndexToken,
                                              bool& Include) const {
  // Set before the event check, so the caller's incoming value has no influence.
  Include = true;
  if (!FOnTextIndexTokenFilter) return;
  try {
    FOnTextIndexTokenFilter(TableName, FieldName, TextIndexToken, Include);
  } catch (...) {
    // A failing filter must not stop indexing: the word is kept.
    Include = true;
  }
}

}  // namespace cairn

#pragma once
// Full-text word lists: the rule that splits a text into the words of a full-text index, the
// default text-index parameters (stop words, space and include characters) and the two
// application filters that may rewrite a text before it is split and veto single words. The
// engine manager holds one of these; the cursor calls it when it indexes a record's text and
// when it evaluates text searches.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/support/locale_string_list.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn {

// The width of a word in a full-text key: longer words keep their first characters.
inline constexpr std::size_t MaxTextIndexWordLength = 61;
// Occurrence counts stop here.
inline constexpr int64_t MaxTextIndexOccurrences = 65535;
inline constexpr std::size_t DefaultTextIndexStopWordCount = 22;

// May change the text before it is split.
using TCairnTextIndexFilterEvent = std::function<void(
    std::string_view TableName, std::string_view FieldName, std::string& TextToIndex)>;
// May veto one word (Include comes in true).
using TCairnTextIndexTokenFilterEvent =
    std::function<void(std::string_view TableName, std::string_view FieldName,
                       std::string_view TextIndexToken, bool& Include)>;

class TCairnTextIndexing {
 public:
  // Splits the text into WordList, which is cleared first. Each word appears once; its object
  // holds the offset of its first occurrence, or with Occurrences the number of times it
  // occurred (at most 65,535). With PartialWords a "*" belongs to words (a search wildcard)
  // instead of separating them. Bytes in neither set are dropped, joining the parts around them.
  // Words keep their letter case and at most 61 characters. Stop words are not removed here.
  void BuildWordList(std::string_view TableName, std::string_view FieldName,
                     std::string_view WordBuffer, TCairnLocaleStringList& WordList,
                     const TCairnCharSet& SpaceChars, const TCairnCharSet& IncludeChars,
                     bool Occurrences, bool PartialWords) const;

  // Appends the 22 default stop words to the list and gives the two default sets.
  static void GetDefaultTextIndexParams(TStringList& StopWordsList, TCairnCharSet& TextSpaceChars,
                                        TCairnCharSet& TextIncludeChars);
  // Characters 1 to 32 and * + , - . / : ; < = > \ `.
  static TCairnCharSet GetDefaultTextIndexSpaceChars();
  // 0 to 9, A to Z, _, a to z and 128 to 254.
  static TCairnCharSet GetDefaultTextIndexIncludeChars();

  // The text to split. Without a filter event: none, and the caller splits its input itself.
  // With one: a copy of the text as the event left it, owned by the result. The event's
  // exception is swallowed and the input used unchanged, so that indexing and searching go on.
  std::optional<std::string> TextIndexFilter(std::string_view TableName, std::string_view FieldName,
                                             std::string_view InBuffer) const;
  // Whether a word is kept: true without a token filter event, and true when the event raises.
  void TextIndexTokenFilter(std::string_view TableName, std::string_view FieldName,
                            std::string_view TextIndexToken, bool& Include) const;

  const TCairnTextIndexFilterEvent& OnTextIndexFilter() const { return FOnTextIndexFilter; }
  void SetOnTextIndexFilter(TCairnTextIndexFilterEvent Value) {
    FOnTextIndexFilter = std::move(Value);
  }
  const TCairnTextIndexTokenFilterEvent& OnTextIndexTokenFilter() const {
    return FOnTextIndexTokenFilter;
  }
  void SetOnTextIndexTokenFilter(TCairnTextIndexTokenFilterEvent Value) {
    FOnTextIndexTokenFilter = std::move(Value);
  }

 private:
  void AddWord(std::string_view TableName, std::string_view FieldName, const std::string& Word,
               int64_t Start, TCairnLocaleStringList& WordList, bool Occurrences) const;

  TCairnTextIndexFilterEvent FOnTextIndexFilter;
  TCairnTextIndexTokenFilterEvent FOnTextIndexTokenFilter;
};

}  // namespace cairn

#pragma once
// The full-text index of a table (index position 31): its parameters (stop words, space and
// include characters) as the index file stores them, the 68-byte key of one word of one field of
// one record, the upkeep of those keys when a text changes, and the record-by-record evaluation of
// text searches that the index cannot answer.
//
// The parameters live in a chain of parameter pages (type 4) whose first page is the index
// header's data root of position 31. The chain is read as one stream in which an item that does
// not fit the rest of a page starts at the beginning of the next page, so that every number and
// every run of characters lies whole within one page.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/support/locale_string_list.h"
#include "engine/support/utils.h"
#include "engine/cursor/index_key.h"
#include "engine/storage/index_file.h"
#include "engine/storage/text_indexing.h"

namespace cairn {

class TCairnCursor;
class TCairnRequestBuilder;
class TCairnReplyReader;

inline constexpr char TextSearchWildcard = '*';

struct TCairnTextIndexParams {
  TCairnTextIndexParams();
  // Sorted, no duplicates, compared by the table's locale without regard to case.
  TCairnLocaleStringList StopWords;
  TCairnCharSet SpaceChars{};
  TCairnCharSet IncludeChars{};

  // The engine's defaults: the 22 stop words and both default sets.
  void SetDefaults();
  void Clear();
  bool IsStopWord(std::string_view Word) const;
};

// The parameters from the index file's chain of parameter pages, or the engine's defaults when
// the table keeps none. 8965 for a damaged chain: a page missing or of another type, a negative
// count, an item longer than a page or past the page, a chain that ends early or loops. A fetch
// that reports a table change is repeated. Locale orders the stop words.
void LoadTextIndexParams(TCairnIndexFile& File, TCairnCursor* Cursor, uint32_t LocaleID,
                         TCairnTextIndexParams& Params);
// Writes the parameters into the chain, reusing its pages and linking new ones from the free-page
// chain as needed; a table without a chain gets one. Stop words longer than a page's payload are
// cut to it. Every page written is left dirty in the cache.
void SaveTextIndexParams(TCairnIndexFile& File, TCairnCursor* Cursor,
                         const TCairnTextIndexParams& Params);

// The parameters as the server sends them and table maintenance requests carry them: the count
// of stop words (-1 for no list), each stop word, then the space and the include characters each
// as the text of the characters in the set, in character order.
void PackTextIndexParams(TCairnRequestBuilder& Request, const TCairnTextIndexParams* Params);
// Replaces Params. Counts beyond what a list may hold are refused (15002).
void UnpackTextIndexParams(TCairnReplyReader& Reply, TCairnTextIndexParams& Params);

// The key of Word in field FieldNum of the record with RecordID: flag 1, the field number
// big-endian, the word upper-cased by the locale and cut to 61 characters, zero-padded, and the
// RecordID as a sortable integer.
void BuildTextIndexKey(uint16_t FieldNum, std::string_view Word, int32_t RecordID,
                       uint32_t LocaleID, std::span<uint8_t> Key);

// What one indexing call works with: the table, its locale, the parameters and the engine's word
// splitting rule with its filters.
struct TCairnTextContext {
  std::string TableName;
  uint32_t LocaleID = 0;
  const TCairnTextIndexParams& Params;
  const TCairnTextIndexing& Indexing;

  // The text as it is indexed: through the application's text filter, then split into words
  // (each once; the object holds the offset of the first occurrence, or with Occurrences the
  // count).
  void SplitIndexedText(std::string_view FieldName, std::string_view Text,
                        TCairnLocaleStringList& Words, bool Occurrences) const;
  // A search text: not filtered, "*" kept in words.
  void SplitSearchText(std::string_view FieldName, std::string_view Text,
                       TCairnLocaleStringList& Words) const;
};

// Keeps the keys of the full-text index in step with the texts of records. Keys is the key layer
// standing on position 31 of the table.
class TCairnTextIndexer {
 public:
  TCairnTextIndexer(TCairnIndexFile& File, const TCairnIndexKey& Keys, TCairnCursor* Cursor,
                    const TCairnTextContext& Context);

  // One key per indexed word (stop words are never indexed) pointing at RecordNumber.
  void AddTextKeys(uint16_t FieldNum, std::string_view FieldName, int32_t RecordNumber,
                   int32_t RecordID, std::string_view Text);
  // Only the words that differ between the two texts change keys; true when any key changed.
  // 8965 when an old word's key is missing.
  bool UpdateTextKeys(uint16_t FieldNum, std::string_view FieldName, int32_t RecordNumber,
                      int32_t NewRecordID, int32_t OldRecordID, std::string_view NewText,
                      std::string_view OldText);
  // The keys of the text's words that are there.
  void DeleteTextKeys(uint16_t FieldNum, std::string_view FieldName, int32_t RecordID,
                      std::string_view Text);
  // True when every indexed word of the text has its key pointing at RecordNumber.
  bool CheckTextKeys(uint16_t FieldNum, std::string_view FieldName, int32_t RecordNumber,
                     int32_t RecordID, std::string_view Text);

 private:
  std::array<uint8_t, FullTextKeySize> KeyOf(uint16_t FieldNum, std::string_view Word,
                                             int32_t RecordID) const;

  TCairnIndexFile& FFile;
  const TCairnIndexKey& FKeys;
  TCairnCursor* FCursor;
  const TCairnTextContext& FContext;
};

// Every search word is in the value (a word ending in "*" is a prefix of some value word; stop
// words of the search are ignored). True also without search words.
bool TextSearch(const TCairnTextContext& Context, std::string_view FieldName,
                std::string_view SearchText, std::string_view ValueText);
// The occurrences in the value of the search words: a prefix counts every value word it begins,
// stop words included; any other stop word counts nothing.
int64_t TextOccurs(const TCairnTextContext& Context, std::string_view FieldName,
                   std::string_view SearchText, std::string_view ValueText);

}  // namespace cairn

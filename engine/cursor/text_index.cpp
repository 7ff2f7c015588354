/*
 * Stores the full-text parameters in linked index pages, packs them for requests, builds word keys
 * and evaluates searches directly on texts. LoadTextIndexParams and SaveTextIndexParams walk the
 * same page chain through TParamReader and TParamWriter, so both must keep the same item order and
 * the same rule for moving to the next page. The key methods of TCairnTextIndexer split text with
 * SplitIndexedText and form keys with BuildTextIndexKey; if the splitting, the parameters or the
 * locale change, the keys they compute may no longer match those already in the index.
 */
#include "engine/cursor/text_index.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/support/byte_order.h"
#include "engine/support/engine_exception.h"
#include "engine/cursor/btree.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/index_page.h"

namespace cairn {

namespace {

constexpr int32_t CharSetItemLength = 32;
// More stop words than a reply or a page chain of any sane table holds.
constexpr int32_t MaxRemoteStopWords = 1 << 20;

[[noreturn]] void RaiseIndexCorrupt(TCairnIndexFile& File) {
  File.RaiseBuffersCorrupt();
  throw Exception("Index page buffers corrupt");  // not reached: the file raises
}

// Page PageNum of the parameter chain; empty when the table changed under the fetch.
TCairnPageHandle FetchParamPage(TCairnIndexFile& File, TCairnCursor* Cursor, int32_t PageNum) {
  if (PageNum <= 0 || !File.IsValidPageNumber(PageNum)) RaiseIndexCorrupt(File);
  TCairnPageHandle Page = File.PinBuffer<TCairnPage>(
      Cursor, FullTextIndexPos, static_cast<uint32_t>(PageNum), false, READ_DIRECTION_NONE);
  // An empty handle is not treated as damage here, because the callers differ: the reader passes
  // it up so that the load starts over, while the writer raises.
  if (!Page) return {};
  if (Page->PageType() != PAGE_TYPE_PARAMETER) RaiseIndexCorrupt(File);
  Page->AllocateBuffer();
  return Page;
}

// A new parameter page from the head of the free-page chain, or past the end of the file.
TCairnPageHandle NewParamPage(TCairnIndexFile& File, TCairnCursor* Cursor) {
  // Read before GetNextFreePageNumber is called, so that the test below can tell a page taken from
  // the free chain from one past the end of the file.
  const int32_t FreeHead = File.Header().NextFreePage;
  const int32_t PageNum = File.GetNextFreePageNumber();
  if (PageNum <= 0) RaiseIndexCorrupt(File);
  TCairnPageHandle Page = File.PinBuffer<TCairnPage>(
      Cursor, FullTextIndexPos, static_cast<uint32_t>(PageNum), false, READ_DIRECTION_NONE);
  // Written under the table's write lock: a change reported here is damage, not a race.
  if (!Page) RaiseIndexCorrupt(File);
  // The right link of a free page names the next free page, and 0 ends the chain. It has to be
  // read and made the new head before Initialize prepares the page for its new use.
  if (FreeHead != 0) {
    const int32_t Next = Page->RightNumber();
    if (Next < 0 || !File.IsValidPageNumber(Next)) RaiseIndexCorrupt(File);
    File.SetNextFreePageNumber(Next);
  }
  Page->Initialize(FullTextIndexPos);
  Page->SetPageType(PAGE_TYPE_PARAMETER);
  Page->AllocateBuffer();
  std::fill(Page->Data().begin(), Page->Data().end(), uint8_t{0});
  Page->SetIsDirty(true);
  return Page;
}

// Reads the parameter stream across the chain.
class TParamReader {
 public:
  TParamReader(TCairnIndexFile& File, TCairnCursor* Cursor) : FFile(File), FCursor(Cursor) {}

  // False when the table changed and the load must start over.
  bool Start(int32_t FirstPage) {
    FPage = FetchParamPage(FFile, FCursor, FirstPage);
    if (!FPage) return false;
    FSeen = {FirstPage};
    FPos = 0;
    return true;
  }
  // Room for Count bytes in the current page, moving on to the next page when they do not fit.
  bool Need(std::size_t Count) {
    // An item larger than a whole page can never fit, so a damaged length stops here, before
    // ReadChars builds a string of that size.
    if (Count > FPage->Data().size()) RaiseIndexCorrupt(FFile);
    // With a payload of 1000 bytes and FPos at 998, a 4-byte number needs 1002, so it is read from
    // position 0 of the next page and the last 2 bytes are skipped.
    if (FPos + Count <= FPage->Data().size()) return true;
    const int32_t Next = FPage->RightNumber();
    // FSeen holds the pages already visited. A link back to one of them raises instead of sending
    // the walk round for ever, and a missing link means that the chain ends before its items do.
    if (Next <= 0 || !FSeen.insert(Next).second) RaiseIndexCorrupt(FFile);
    // The current page is let go before the next one is fetched. If that fetch gives nothing,
    // FPage stays empty and no further read may be made until Start succeeds again.
    FPage.Release();
    FPage = FetchParamPage(FFile, FCursor, Next);
    if (!FPage) return false;
    FPos = 0;
    return true;
  }
  std::optional<int32_t> ReadInt32() {
    if (!Need(4)) return std::nullopt;
    const int32_t Value = GetI32LE(FPage->Data(), FPos);
    FPos += 4;
    return Value;
  }
  std::optional<std::string> ReadChars(int32_t Length) {
    if (Length < 0) RaiseIndexCorrupt(FFile);
    if (!Need(static_cast<std::size_t>(Length))) return std::nullopt;
    std::string Text(reinterpret_cast<const char*>(FPage->Data().data() + FPos),
                     static_cast<std::size_t>(Length));
    FPos += static_cast<std::size_t>(Length);
    return Text;
  }

 private:
  TCairnIndexFile& FFile;
  TCairnCursor* FCursor;
  TCairnPageHandle FPage;
  std::unordered_set<int32_t> FSeen;
  std::size_t FPos = 0;
};

// Reads a set item: its length (32) and its 32 bytes.
bool ReadCharSet(TParamReader& Reader, TCairnIndexFile& File, TCairnCharSet& Set) {
  const std::optional<int32_t> Length = Reader.ReadInt32();
  if (!Length) return false;
  // The bytes are copied into Set as they stand, so no other length is accepted.
  if (*Length != CharSetItemLength) RaiseIndexCorrupt(File);
  const std::optional<std::string> Bytes = Reader.ReadChars(*Length);
  if (!Bytes) return false;
  std::copy(Bytes->begin(), Bytes->end(), Set.begin());
  return true;
}

// Writes the parameter stream across the chain.
class TParamWriter {
 public:
  TParamWriter(TCairnIndexFile& File, TCairnCursor* Cursor) : FFile(File), FCursor(Cursor) {
    // A root of 0 means that the table has no chain yet, so the first page is created and entered
    // as the root. Otherwise the existing pages are overwritten from the first one on.
    const int32_t First = File.GetDataRootPageNumber(FullTextIndexPos);
    if (First != 0) {
      FPage = FetchParamPage(File, Cursor, First);
      if (!FPage) RaiseIndexCorrupt(File);
    } else {
      FPage = NewParamPage(File, Cursor);
      File.SetDataRootPageNumber(FullTextIndexPos, FPage.Number());
    }
    FSeen = {FPage.Number()};
    Clear();
  }
  std::size_t Payload() const { return FPage->Data().size(); }
  void WriteInt32(int32_t Value) {
    Need(4);
    PutI32LE(FPage->Data(), FPos, Value);
    FPos += 4;
  }
  void WriteChars(std::string_view Text) {
    Need(Text.size());
    std::copy(Text.begin(), Text.end(), FPage->Data().begin() + static_cast<std::ptrdiff_t>(FPos));
    FPos += Text.size();
  }

 private:
  void Clear() {
    std::fill(FPage->Data().begin(), FPage->Data().end(), uint8_t{0});
    FPage->SetIsDirty(true);
    FPos = 0;
  }
  // Count must not exceed Payload(): after moving to a fresh page the item is written without
  // another check. SaveTextIndexParams cuts the stop words to keep to this.
  void Need(std::size_t Count) {
    if (FPos + Count <= Payload()) return;
    const int32_t Next = FPage->RightNumber();
    TCairnPageHandle NextPage;
    // Existing links are followed before new pages are taken. A shorter list can leave old pages
    // linked behind the last one written; the reader does not reach them, because it stops after
    // the include characters and not at the end of the chain.
    if (Next > 0) {
      if (!FSeen.insert(Next).second) RaiseIndexCorrupt(FFile);
      NextPage = FetchParamPage(FFile, FCursor, Next);
      if (!NextPage) RaiseIndexCorrupt(FFile);
    } else {
      NextPage = NewParamPage(FFile, FCursor);
      FSeen.insert(NextPage.Number());
      // The link is set while FPage still stands on the old page, which was marked dirty when it
      // was cleared but is marked again for this change.
      FPage->SetRightNumber(NextPage.Number());
      FPage->SetIsDirty(true);
    }
    FPage = std::move(NextPage);
    Clear();
  }

  TCairnIndexFile& FFile;
  TCairnCursor* FCursor;
  TCairnPageHandle FPage;
  std::unordered_set<int32_t> FSeen;
  std::size_t FPos = 0;
};

bool IsPrefixOf(uint32_t LocaleID, std::string_view Prefix, std::string_view Word) {
  if (Prefix.size() > Word.size()) return false;
  // A search word that is just "*" leaves an empty prefix, which matches every word.
  if (Prefix.empty()) return true;
  return CompareLocaleStrings(LocaleID, Word.substr(0, Prefix.size()), Prefix,
                              static_cast<uint32_t>(Prefix.size()), true) == 0;
}

bool EndsInWildcard(std::string_view Word) {
  return !Word.empty() && Word.back() == TextSearchWildcard;
}

}  // namespace

// ---- Parameters

TCairnTextIndexParams::TCairnTextIndexParams() = default;

void TCairnTextIndexParams::Clear() {
  StopWords.Clear();
  SpaceChars.fill(0);
  IncludeChars.fill(0);
}

void TCairnTextIndexParams::SetDefaults() {
  Clear();
  TCairnTextIndexing::GetDefaultTextIndexParams(StopWords, SpaceChars, IncludeChars);
}

bool TCairnTextIndexParams::IsStopWord(std::string_view Word) const {
  int32_t Index = 0;
  return StopWords.Find(Word, Index);
}

void LoadTextIndexParams(TCairnIndexFile& File, TCairnCursor* Cursor, uint32_t LocaleID,
                         TCairnTextIndexParams& Params) {
  // A walk that keeps meeting other sessions' changes gives up as a busy table would.
  constexpr int32_t MaxRestarts = 1000;
  // The locale decides the order of the list, so it is set before the first word is added.
  Params.StopWords.SetLocaleID(LocaleID);
  for (int32_t Restart = 0;; ++Restart) {
    // Restart counts from 0, so 1001 walks are tried before the error is raised.
    if (Restart > MaxRestarts) {
      TCairnErrorContext Context;
      Context.TableName = File.TableName();
      Context.DatabaseName = File.ProperDatabaseName();
      GetEngineManager().RaiseError(CAIRN_READLOCK, Context);
    }
    // Each walk starts from nothing: words from a broken-off walk are dropped and the root is read
    // again, because a change by another session may have replaced either.
    Params.Clear();
    const int32_t First = File.GetDataRootPageNumber(FullTextIndexPos);
    if (First == 0) {
      Params.SetDefaults();
      return;
    }
    TParamReader Reader(File, Cursor);
    if (!Reader.Start(First)) continue;
    const std::optional<int32_t> Count = Reader.ReadInt32();
    if (!Count) continue;
    if (*Count < 0) RaiseIndexCorrupt(File);
    bool Changed = false;
    for (int32_t I = 0; I < *Count && !Changed; ++I) {
      const std::optional<int32_t> Length = Reader.ReadInt32();
      std::optional<std::string> Word;
      if (Length) Word = Reader.ReadChars(*Length);
      // Word is empty when either its length or its characters could not be fetched. A stored word
      // of length 0 is a present, empty string and does not cause a restart.
      if (!Word) {
        Changed = true;
        break;
      }
      Params.StopWords.Add(*Word);
    }
    if (Changed) continue;
    if (!ReadCharSet(Reader, File, Params.SpaceChars)) continue;
    if (!ReadCharSet(Reader, File, Params.IncludeChars)) continue;
    return;
  }
}

void SaveTextIndexParams(TCairnIndexFile& File, TCairnCursor* Cursor,
                         const TCairnTextIndexParams& Params) {
  TParamWriter Writer(File, Cursor);
  const int32_t Count = Params.StopWords.Count();
  // The count comes first because nothing else marks where the stop words end and the two
  // character sets begin.
  Writer.WriteInt32(Count);
  for (int32_t I = 0; I < Count; ++I) {
    std::string_view Word = Params.StopWords[I];
    // The cut also leaves room for the 4-byte length: with a payload of 1000 bytes a word keeps at
    // most 996. The length and the word are still separate items, so the length may end one page
    // and the word begin the next.
    if (Word.size() > Writer.Payload() - 4) Word = Word.substr(0, Writer.Payload() - 4);
    Writer.WriteInt32(static_cast<int32_t>(Word.size()));
    Writer.WriteChars(Word);
  }
  const auto SetText = [](const TCairnCharSet& Set) {
    return std::string(reinterpret_cast<const char*>(Set.data()), Set.size());
  };
  Writer.WriteInt32(CharSetItemLength);
  Writer.WriteChars(SetText(Params.SpaceChars));
  Writer.WriteInt32(CharSetItemLength);
  Writer.WriteChars(SetText(Params.IncludeChars));
}

void PackTextIndexParams(TCairnRequestBuilder& Request, const TCairnTextIndexParams* Params) {
  if (Params == nullptr) {
    // The two empty strings are sent even without parameters, since UnpackTextIndexParams reads
    // both strings whatever the count is.
    Request.PackInt32(-1);
    Request.PackString("");
    Request.PackString("");
    return;
  }
  Request.PackInt32(Params->StopWords.Count());
  for (int32_t I = 0; I < Params->StopWords.Count(); ++I) Request.PackString(Params->StopWords[I]);
  Request.PackString(CharSetToString(Params->SpaceChars));
  Request.PackString(CharSetToString(Params->IncludeChars));
}

void UnpackTextIndexParams(TCairnReplyReader& Reply, TCairnTextIndexParams& Params) {
  Params.Clear();
  const int32_t Count = Reply.UnpackInt32();
  // Checked before the loop, so that a damaged count cannot drive it. A count of -1 passes and
  // adds no words, so afterwards "no list" looks the same as an empty list.
  if (Count < -1 || Count > MaxRemoteStopWords) TCairnReplyReader::RaiseReplyCorrupt();
  for (int32_t I = 0; I < Count; ++I) Params.StopWords.Add(Reply.UnpackString());
  StringToCharSet(Reply.UnpackString(256), Params.SpaceChars);
  StringToCharSet(Reply.UnpackString(256), Params.IncludeChars);
}

// ---- Keys

void BuildTextIndexKey(uint16_t FieldNum, std::string_view Word, int32_t RecordID,
                       uint32_t LocaleID, std::span<uint8_t> Key) {
  // The parts add up to 1 + 2 + 61 + 4 = 68 bytes. In byte order, keys sort by field, then word,
  // then RecordID, so the entries of one word in one field lie together. The high byte of the
  // field number goes first for this reason: field 300 is stored as 1, 44.
  if (Key.size() < FullTextKeySize) throw Exception("Full-text key buffer too small");
  std::fill(Key.begin(), Key.begin() + FullTextKeySize, uint8_t{0});
  Key[0] = 1;
  Key[1] = static_cast<uint8_t>(FieldNum >> 8);
  Key[2] = static_cast<uint8_t>(FieldNum & 0xFF);
  std::string Upper(Word.substr(0, FullTextWordSize));
  UpperCaseLocale(LocaleID, Upper);
  // Measured again after upper-casing, so that a result longer than the word area cannot run into
  // the RecordID.
  const std::size_t Length = std::min(Upper.size(), FullTextWordSize);
  std::copy_n(Upper.begin(), Length, Key.begin() + FullTextWordOffset);
  PutSortableInt32(Key, FullTextRecordIDOffset, RecordID);
}

// ---- Splitting

void TCairnTextContext::SplitIndexedText(std::string_view FieldName, std::string_view Text,
                                         TCairnLocaleStringList& Words, bool Occurrences) const {
  Words.SetLocaleID(LocaleID);
  const std::optional<std::string> Filtered = Indexing.TextIndexFilter(TableName, FieldName, Text);
  // No result from the filter means that the original text is used, while an empty result counts
  // as a text without content. Filtered has to live until BuildWordList returns, because Input
  // only points into it.
  const std::string_view Input = Filtered ? std::string_view(*Filtered) : Text;
  Indexing.BuildWordList(TableName, FieldName, Input, Words, Params.SpaceChars, Params.IncludeChars,
                         Occurrences, false);
}

void TCairnTextContext::SplitSearchText(std::string_view FieldName, std::string_view Text,
                                        TCairnLocaleStringList& Words) const {
  Words.SetLocaleID(LocaleID);
  Indexing.BuildWordList(TableName, FieldName, Text, Words, Params.SpaceChars, Params.IncludeChars,
                         false, true);
}

// ---- Key upkeep

TCairnTextIndexer::TCairnTextIndexer(TCairnIndexFile& File, const TCairnIndexKey& Keys,
                                     TCairnCursor* Cursor, const TCairnTextContext& Context)
    : FFile(File), FKeys(Keys), FCursor(Cursor), FContext(Context) {}

std::array<uint8_t, FullTextKeySize> TCairnTextIndexer::KeyOf(uint16_t FieldNum,
                                                              std::string_view Word,
                                                              int32_t RecordID) const {
  std::array<uint8_t, FullTextKeySize> Key{};
  BuildTextIndexKey(FieldNum, Word, RecordID, FContext.LocaleID, Key);
  return Key;
}

void TCairnTextIndexer::AddTextKeys(uint16_t FieldNum, std::string_view FieldName,
                                    int32_t RecordNumber, int32_t RecordID, std::string_view Text) {
  TCairnLocaleStringList Words;
  FContext.SplitIndexedText(FieldName, Text, Words, false);
  TCairnBTree Tree(FFile, FKeys, FCursor);
  for (int32_t I = 0; I < Words.Count(); ++I) {
    // Stop words remain in the split list and are passed over here, so each method that relies on
    // the list has to make this test itself or do without it.
    if (FContext.Params.IsStopWord(Words[I])) continue;
    Tree.InsertKey(KeyOf(FieldNum, Words[I], RecordID), RecordNumber);
  }
}

bool TCairnTextIndexer::UpdateTextKeys(uint16_t FieldNum, std::string_view FieldName,
                                       int32_t RecordNumber, int32_t NewRecordID,
                                       int32_t OldRecordID, std::string_view NewText,
                                       std::string_view OldText) {
  TCairnLocaleStringList NewWords;
  TCairnLocaleStringList OldWords;
  FContext.SplitIndexedText(FieldName, NewText, NewWords, false);
  FContext.SplitIndexedText(FieldName, OldText, OldWords, false);
  // The RecordID is part of the key, so words can be matched up only while it stays the same; if
  // it changes, all old keys are deleted and all new ones inserted. Going from "red blue" to "blue
  // green", with no stop words among them, "blue" leaves both lists, the key of "red" is deleted
  // and that of "green" inserted.
  if (NewRecordID == OldRecordID) {
    // A word in both texts keeps its key.
    for (int32_t I = NewWords.Count() - 1; I >= 0; --I) {
      int32_t OldIndex = 0;
      // Find compares by locale and may accept a word spelled with a different number of bytes,
      // whose key would differ, so the sizes must agree as well.
      if (OldWords.Find(NewWords[I], OldIndex) && OldWords[OldIndex].size() == NewWords[I].size()) {
        OldWords.Delete(OldIndex);
        NewWords.Delete(I);
      }
    }
  }
  bool Changed = false;
  TCairnBTree Tree(FFile, FKeys, FCursor);
  // Old keys go before new ones are inserted. If an old and a new word give the same key, the
  // opposite order would delete the key just added.
  for (int32_t I = 0; I < OldWords.Count(); ++I) {
    // A stop word has no key to delete. If the texts differ only in stop words, nothing is touched
    // and the result is false.
    if (FContext.Params.IsStopWord(OldWords[I])) continue;
    Tree.DeleteKey(KeyOf(FieldNum, OldWords[I], OldRecordID));
    Changed = true;
  }
  for (int32_t I = 0; I < NewWords.Count(); ++I) {
    if (FContext.Params.IsStopWord(NewWords[I])) continue;
    Tree.InsertKey(KeyOf(FieldNum, NewWords[I], NewRecordID), RecordNumber);
    Changed = true;
  }
  return Changed;
}

void TCairnTextIndexer::DeleteTextKeys(uint16_t FieldNum, std::string_view FieldName,
                                       int32_t RecordID, std::string_view Text) {
  TCairnLocaleStringList Words;
  FContext.SplitIndexedText(FieldName, Text, Words, false);
  TCairnBTree Tree(FFile, FKeys, FCursor);
  for (int32_t I = 0; I < Words.Count(); ++I) {
    const auto Key = KeyOf(FieldNum, Words[I], RecordID);
    // Looking for the key replaces the stop word test of the other methods. It also lets the
    // deletion go on when a key is absent, which UpdateTextKeys treats as damage.
    if (Tree.KeyExists(Key)) Tree.DeleteKey(Key);
  }
}

bool TCairnTextIndexer::CheckTextKeys(uint16_t FieldNum, std::string_view FieldName,
                                      int32_t RecordNumber, int32_t RecordID,
                                      std::string_view Text) {
  TCairnLocaleStringList Words;
  FContext.SplitIndexedText(FieldName, Text, Words, false);
  TCairnBTree Tree(FFile, FKeys, FCursor);
  for (int32_t I = 0; I < Words.Count(); ++I) {
    if (FContext.Params.IsStopWord(Words[I])) continue;
    // Stops at the first missing or wrong key. The check runs only from text to index, so a
    // leftover key for a word that is no longer in the text goes unnoticed; a text without words
    // gives true.
    if (!Tree.VerifyKeyForRecord(KeyOf(FieldNum, Words[I], RecordID), RecordNumber)) return false;
  }
  return true;
}

// ---- Searching

bool TextSearch(const TCairnTextContext& Context, std::string_view FieldName,
                std::string_view SearchText, std::string_view ValueText) {
  TCairnLocaleStringList SearchWords;
  TCairnLocaleStringList ValueWords;
  Context.SplitSearchText(FieldName, SearchText, SearchWords);
  Context.SplitIndexedText(FieldName, ValueText, ValueWords, false);
  for (int32_t I = 0; I < SearchWords.Count(); ++I) {
    const std::string& Word = SearchWords[I];
    if (EndsInWildcard(Word)) {
      const std::string_view Prefix = std::string_view(Word).substr(0, Word.size() - 1);
      bool Found = false;
      // Find looks up whole words, so a prefix is compared with the value words one by one until
      // one matches.
      for (int32_t V = 0; V < ValueWords.Count() && !Found; ++V)
        Found = IsPrefixOf(Context.LocaleID, Prefix, ValueWords[V]);
      if (!Found) return false;
    } else if (!Context.Params.IsStopWord(Word)) {
      int32_t Index = 0;
      if (!ValueWords.Find(Word, Index)) return false;
    }
  }
  return true;
}

int64_t TextOccurs(const TCairnTextContext& Context, std::string_view FieldName,
                   std::string_view SearchText, std::string_view ValueText) {
  TCairnLocaleStringList SearchWords;
  TCairnLocaleStringList ValueWords;
  Context.SplitSearchText(FieldName, SearchText, SearchWords);
  // Here the object of each value word must hold its count, hence Occurrences is true; with the
  // offsets used for indexing the sums below would be meaningless.
  Context.SplitIndexedText(FieldName, ValueText, ValueWords, true);
  int64_t Total = 0;
  for (int32_t I = 0; I < SearchWords.Count(); ++I) {
    const std::string& Word = SearchWords[I];
    if (EndsInWildcard(Word)) {
      const std::string_view Prefix = std::string_view(Word).substr(0, Word.size() - 1);
      // Does not stop at the first match, since every matching word adds its count. For the value
      // "car cart car", "car*" gives 2 + 1 = 3 and "car" gives 2; searching for both gives 5,
      // because each search word counts on its own.
      for (int32_t V = 0; V < ValueWords.Count(); ++V)
        if (IsPrefixOf(Context.LocaleID, Prefix, ValueWords[V])) Total += ValueWords.GetObject(V);
    } else if (!Context.Params.IsStopWord(Word)) {
      int32_t Index = 0;
      if (ValueWords.Find(Word, Index)) Total += ValueWords.GetObject(Index);
    }
  }
  return Total;
}

}  // namespace cairn

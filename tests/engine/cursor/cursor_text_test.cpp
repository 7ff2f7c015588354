/*
 * Checks how a cursor keeps the word keys of a table's title and notes in step with its records,
 * and how it matches search words against a text. The fixture opens a cursor on a notes table,
 * puts in record 1 with its keys, then looks into the index file itself for single keys or the
 * number of keys, so that the cursor's own verification is not the only witness. Stop words and
 * character sets are followed through closing and reopening, with good and with damaged parameter
 * pages. The search cases run on texts passed in directly and store no record.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/btree.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/text_index.h"
#include "engine/storage/table_manager.h"
#include "tests/engine/cursor/notes_table_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::TNotesTable;

constexpr int32_t Title = TNotesTable::TitleField;
constexpr int32_t TextNotes = TNotesTable::NotesField;

// GoogleTest builds a new fixture for each test, so the key counts start from a table no other
// test has written to.
class CursorTextTest : public ::testing::Test {
 protected:
  CursorTextTest() : Table(1024), Cursor(Table.Open()) {}

  // The full-text key layer of the open table.
  TCairnIndexKey& TextKeys() {
    // The key definition is loaded on the first call and kept, taken from the table manager open
    // at that moment. A test that replaces the cursor must therefore make its first HasKey call
    // after the reopening, as the parameter test does.
    if (!FKeysLoaded) {
      TCairnTableManager* Manager = Cursor->TableManager();
      FKeys.SetTableLocale(Manager->LocaleID(), Manager->Engine().Locales().GetLocaleCharMap(0));
      FKeys.LoadKeyDefinition(FullTextIndexPos, Manager->GetIndexDefinition(FullTextIndexPos),
                              [Manager](uint16_t N) { return Manager->FindFieldDefinition(N); });
      FKeysLoaded = true;
    }
    return FKeys;
  }

  // Builds the exact key for one word of one field and record and looks it up in the tree. Letter
  // case does not matter: "big" and "HOUSE" are both found for the title "The big house".
  bool HasKey(uint16_t Field, std::string_view Word, int32_t RecordID) {
    std::array<uint8_t, FullTextKeySize> Key{};
    BuildTextIndexKey(Field, Word, RecordID, 0, Key);
    TCairnBTree Tree(Cursor->TableManager()->IndexFile(), TextKeys(), Cursor.get());
    return Tree.KeyExists(Key);
  }

  // Keys in the full-text tree (a small tree: its root is its only leaf).
  int32_t KeyCount() {
    // Root page 0 means that the index has no tree yet, which counts as no keys.
    const int32_t Root = Cursor->TableManager()->GetRootPageNumber(FullTextIndexPos);
    if (Root == 0) return 0;
    TCairnPageHandle Page =
        FetchIndexPage(Cursor->TableManager()->IndexFile(), nullptr, FullTextIndexPos, Root);
    // Guards the count: in a tree of several levels the root's keys would not be the number of
    // words. An ASSERT cannot stand here, because it returns without a value and this method
    // returns one.
    EXPECT_EQ(Page->PageType(), PAGE_TYPE_ROOT_LEAF);
    return Page->NumberOfKeys();
  }

  // Record 1 appended with a title and notes, its keys made as an append makes them.
  std::vector<uint8_t> Append(std::string_view TitleText, std::string_view NotesText) {
    // The notes are set before the keys are made, so that the memo's words are indexed along with
    // the title's. The memo opened here is freed after the store, and the caller gets the record
    // as read back from the table. The record is number 1 every time, so call this once per test.
    std::vector<uint8_t> Record = Table.NewRecord(*Cursor, 1, 1, TitleText);
    Table.SetNotes(*Cursor, Record, NotesText);
    Cursor->InsertTextIndexKeys(Record);
    Table.Store(*Cursor, Record);
    Cursor->FreeBlob(TextNotes, Record);
    return Table.ReadRecord(*Cursor, 1);
  }

  // Table must stay declared before Cursor: members are initialised in this order, and Cursor is
  // opened from Table. Destruction runs the other way, so the cursor goes first.
  TNotesTable Table;
  std::unique_ptr<TCairnCursor> Cursor;

 private:
  TCairnIndexKey FKeys;
  bool FKeysLoaded = false;
};

TEST_F(CursorTextTest, ATableWithoutParametersUsesTheDefaultsAndIndexesNoStopWord) {
  EXPECT_EQ(Cursor->TextStopWords().Count(), 22);
  Append("The big house", "");
  EXPECT_TRUE(HasKey(Title, "big", 1));
  EXPECT_TRUE(HasKey(Title, "HOUSE", 1));
  EXPECT_FALSE(HasKey(Title, "the", 1));
  EXPECT_EQ(KeyCount(), 2);
}

TEST_F(CursorTextTest, ChangingAMemoChangesExactlyTheKeysOfTheChangedWords) {
  std::vector<uint8_t> Current = Append("Shed", "red blue");
  ASSERT_EQ(KeyCount(), 3);
  // The copy has to be taken before the notes change, since the update works out the keys to
  // remove and to add from the two records. Here "red" goes, "green" comes and "blue" stays, so
  // the count is 3 before and after.
  const std::vector<uint8_t> Old = Current;
  Table.SetNotes(*Cursor, Current, "blue green");
  EXPECT_TRUE(Cursor->UpdateTextIndexKeys(Current, Old));
  EXPECT_FALSE(HasKey(TextNotes, "red", 1));
  EXPECT_TRUE(HasKey(TextNotes, "blue", 1));
  EXPECT_TRUE(HasKey(TextNotes, "green", 1));
  EXPECT_TRUE(HasKey(Title, "shed", 1));
  EXPECT_EQ(KeyCount(), 3);
  Table.Store(*Cursor, Current);

  // The value stays open: the next change is compared with what is stored now.
  const std::vector<uint8_t> Again = Current;
  Cursor->TruncateBlob(TextNotes, Current, 0);
  const std::string Next = "green";
  Cursor->PutBlob(TextNotes, Current, 0,
                  std::span(reinterpret_cast<const uint8_t*>(Next.data()), Next.size()));
  EXPECT_TRUE(Cursor->UpdateTextIndexKeys(Current, Again));
  EXPECT_FALSE(HasKey(TextNotes, "blue", 1));
  // Left are "shed" in the title and "green" in the notes.
  EXPECT_EQ(KeyCount(), 2);
}

TEST_F(CursorTextTest, AWriteThatLeavesTheTextsAloneChangesNoKey) {
  std::vector<uint8_t> Current = Append("Shed", "red blue");
  const std::vector<uint8_t> Old = Current;
  // The result tells whether any key had to change: false for two equal records, true once the
  // title differs.
  EXPECT_FALSE(Cursor->UpdateTextIndexKeys(Current, Old));
  Table.SetTitle(Current, "Barn");
  EXPECT_TRUE(Cursor->UpdateTextIndexKeys(Current, Old));
  EXPECT_TRUE(HasKey(Title, "barn", 1));
  EXPECT_FALSE(HasKey(Title, "shed", 1));
  EXPECT_TRUE(HasKey(TextNotes, "red", 1)) << "an unchanged memo keeps its keys";
}

TEST_F(CursorTextTest, TheSameWordInTwoFieldsHasOneKeyPerField) {
  Append("blue", "blue blue");
  EXPECT_TRUE(HasKey(Title, "blue", 1));
  EXPECT_TRUE(HasKey(TextNotes, "blue", 1));
  EXPECT_EQ(KeyCount(), 2);
}

TEST_F(CursorTextTest, DeletingARecordRemovesItsKeysAndVerifyChecksThem) {
  std::vector<uint8_t> Record = Append("Shed", "red blue");
  EXPECT_TRUE(Cursor->VerifyTextIndexKeys(Record));
  // The delete opens and empties the memo first; its words are those it was opened with.
  int32_t Size = 0;
  Cursor->OpenBlob(TextNotes, Record, 2, false, true, Size);
  Cursor->TruncateBlob(TextNotes, Record, 0);
  Cursor->DeleteTextIndexKeys(Record);
  EXPECT_EQ(KeyCount(), 0);
  // The emptied memo was never stored with the record, so reading record 1 again gives the old
  // texts, now without keys. That is why the verification fails next, and why the rebuild arrives
  // at 3 keys again: "shed", "red" and "blue".
  Cursor->FreeAllBlobs(true, true);
  EXPECT_FALSE(Cursor->VerifyTextIndexKeys(Table.ReadRecord(*Cursor, 1)));
  Cursor->BuildTextIndexKeys(Table.ReadRecord(*Cursor, 1));
  EXPECT_EQ(KeyCount(), 3);
  EXPECT_TRUE(Cursor->VerifyTextIndexKeys(Table.ReadRecord(*Cursor, 1)));
}

TEST_F(CursorTextTest, ParametersAreStoredAsAChainOfParameterPagesWhenTheCursorCloses) {
  TStringList Words;
  for (int32_t I = 0; I < 300; ++I) Words.Add("WORD" + std::to_string(1000 + I));
  TCairnCharSet Space = TCairnTextIndexing::GetDefaultTextIndexSpaceChars();
  TCairnCharSet Include = TCairnTextIndexing::GetDefaultTextIndexIncludeChars();
  Space[0] |= 0x02;
  Cursor->SetTextIndexParams(&Words, Space, Include);
  Cursor->CloseCursor();

  // The new cursor is opened before the assignment destroys the old object, so the explicit close
  // above is what gets the parameters written in time.
  Cursor = Table.Open();
  EXPECT_EQ(Cursor->TextStopWords().Count(), 300);
  EXPECT_EQ(Cursor->TextStopWords()[0], "WORD1000");
  EXPECT_EQ(Cursor->TextSpaceChars(), Space);
  EXPECT_EQ(Cursor->TextIncludeChars(), Include);
  // 300 words of 12 stored bytes each need several 1,011-byte payloads.
  TCairnIndexFile& File = Cursor->TableManager()->IndexFile();
  int32_t PageNum = Cursor->TableManager()->GetDataRootPageNumber(FullTextIndexPos);
  int32_t Pages = 0;
  // The limit of 10 ends the loop even if the pages link in a circle; the count below then fails
  // instead of the test hanging.
  while (PageNum != 0 && Pages < 10) {
    TCairnPageHandle Page = FetchIndexPage(File, nullptr, FullTextIndexPos, PageNum);
    EXPECT_EQ(Page->PageType(), PAGE_TYPE_PARAMETER);
    PageNum = Page->RightNumber();
    ++Pages;
  }
  // A payload of 1,011 bytes takes 84 words of 12 bytes, so three pages hold 252 and the remaining
  // 48 need a fourth.
  EXPECT_EQ(Pages, 4);
  // The new stop words rule the index.
  Append("word1000 word9", "");
  EXPECT_FALSE(HasKey(Title, "word1000", 1));
  EXPECT_TRUE(HasKey(Title, "word9", 1));
}

TEST_F(CursorTextTest, ADamagedParameterChainIs8965) {
  TStringList Words;
  Words.Add("ONLY");
  Cursor->SetTextIndexParams(&Words, TCairnTextIndexing::GetDefaultTextIndexSpaceChars(),
                             TCairnTextIndexing::GetDefaultTextIndexIncludeChars());
  Cursor->CloseCursor();
  Cursor = Table.Open();
  const int32_t First = Cursor->TableManager()->GetDataRootPageNumber(FullTextIndexPos);
  ASSERT_NE(First, 0);
  // Marking the page dirty gets the change written, and the page handle is released on return,
  // before LoadCode closes the cursor.
  auto Damage = [&](auto Change) {
    TCairnPageHandle Page =
        FetchIndexPage(Cursor->TableManager()->IndexFile(), nullptr, FullTextIndexPos, First);
    Change(*Page);
    Page->SetIsDirty(true);
  };
  // Reopening makes the parameters come from the damaged page and not from what the earlier cursor
  // held. Only the load runs inside CodeOf, so the opening itself must succeed.
  auto LoadCode = [&] {
    Cursor->CloseCursor();
    Cursor = Table.Open();
    return CodeOf([&] { Cursor->GetTextIndexParams(); });
  };
  // The count is stored low byte first. With one word its bytes are 1, 0, 0, 0; setting the last
  // to 0x80 makes it -2147483647.
  Damage([](TCairnPage& P) { P.Data()[3] = 0x80; });  // a negative count
  EXPECT_EQ(LoadCode(), CAIRN_INDEXCORRUPT);
  Damage([](TCairnPage& P) {
    P.Data()[3] = 0;
    P.Data()[0] = 200;  // more words than the page holds, and no next page
  });
  EXPECT_EQ(LoadCode(), CAIRN_INDEXCORRUPT);
  // Each step undoes the damage before it, so only one thing is wrong at a time. Here the count is
  // 1 again and just the page type is wrong.
  Damage([](TCairnPage& P) {
    P.Data()[0] = 1;
    P.SetPageType(PAGE_TYPE_LEAF);
  });
  EXPECT_EQ(LoadCode(), CAIRN_INDEXCORRUPT);
}

// Found and Occurs are independent: Found needs every search word to match, while Occurs adds up
// the matches of those that do. "red green" in "red red blue" is not found, yet occurs 2 times.
struct TSearchCase {
  const char* Search;
  const char* Value;
  bool Found;
  int64_t Occurs;
};

// Failure output and case names show the search and the text it runs on.
void PrintTo(const TSearchCase& Case, std::ostream* Out) {
  *Out << (*Case.Search != '\0' ? Case.Search : "no words") << " in " << Case.Value;
}

// "DATA*" in "Database design" is DATAStar_in_Database_design.
std::string SearchCaseName(const ::testing::TestParamInfo<TSearchCase>& Info) {
  // GoogleTest accepts only letters, digits and underscores in these names, and they must be
  // unique and not empty. Spelling out the star keeps "DATA*" apart from "DATA" on the same text,
  // and the empty search becomes NoWords_in_anything.
  auto Part = [](std::string_view Text) {
    std::string Name;
    for (const char C : Text) {
      if (std::isalnum(static_cast<unsigned char>(C)))
        Name += C;
      else if (C == '*')
        Name += "Star";
      else if (C == ' ')
        Name += '_';
    }
    return Name.empty() ? std::string("NoWords") : Name;
  };
  return Part(Info.param.Search) + "_in_" + Part(Info.param.Value);
}

// A cursor closed and opened again on a table with a locale makes its full-text keys through the
// key definition of the table it has open now: the one it held before belonged to the table it
// closed.
TEST(CursorTextReopenTest, ACursorOpenedAgainIndexesTheTextsOfATableWithALocale) {
  testing::TNotesTable Table(4096, 512, 1033);
  std::unique_ptr<TCairnCursor> Cursor = Table.Open();
  ASSERT_EQ(Cursor->TableManager()->LocaleID(), 1033u);
  std::vector<uint8_t> First = Table.NewRecord(*Cursor, 1, 1, "meals on wheels");
  Cursor->AppendRecord(First);
  // The same cursor object is closed and opened again, unlike in the tests above, which take a new
  // one from the table. Only this way can something kept from the first opening reach the second
  // append.
  Cursor->CloseCursor();
  Cursor->OpenCursor();
  std::vector<uint8_t> Second = Table.NewRecord(*Cursor, 2, 2, "wheels of meals");
  Cursor->AppendRecord(Second);
  Cursor->CloseCursor();
  Cursor->OpenCursor();
  ASSERT_EQ(Cursor->RecordCount(), 2);
  for (const int32_t Number : {1, 2}) {
    std::vector<uint8_t> Stored = Table.ReadRecord(*Cursor, Number);
    EXPECT_TRUE(Cursor->VerifyTextIndexKeys(Stored)) << "record " << Number;
  }
}

class TextSearchTest : public CursorTextTest, public ::testing::WithParamInterface<TSearchCase> {};

TEST_P(TextSearchTest, SearchAndOccurrencesWithTheDefaultParameters) {
  const TSearchCase& Case = GetParam();
  EXPECT_EQ(Cursor->TextSearch(TextNotes, "Notes", Case.Search, Case.Value), Case.Found)
      << Case.Search << " in " << Case.Value;
  EXPECT_EQ(Cursor->TextOccurs(TextNotes, "Notes", Case.Search, Case.Value), Case.Occurs)
      << Case.Search << " in " << Case.Value;
}

// A search left without words, be it empty or only a stop word such as "THE", is found in any text
// and occurs 0 times. A pattern is not dropped that way: "A*" counts "apple", "and" and "apricot",
// 3 in all. The apostrophe vanishes without splitting the word, so "cat's" is matched by "cats"
// but not by "cat".
INSTANTIATE_TEST_SUITE_P(Cases, TextSearchTest,
                         ::testing::Values(TSearchCase{"THE", "no such words here", true, 0},
                                           TSearchCase{"DATA*", "Database design", true, 1},
                                           TSearchCase{"DATA", "Database design", false, 0},
                                           TSearchCase{"data", "DATA", true, 1},
                                           TSearchCase{"A*", "apple and apricot", true, 3},
                                           TSearchCase{"AND", "apple and apricot", true, 0},
                                           TSearchCase{"cat", "The cat's hat", false, 0},
                                           TSearchCase{"cats hat", "The cat's hat", true, 2},
                                           TSearchCase{"red green", "red red blue", false, 2},
                                           TSearchCase{"", "anything", true, 0}),
                         SearchCaseName);

}  // namespace
}  // namespace cairn

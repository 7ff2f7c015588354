/*
 * Builds index keys from hand-made table records and checks their bytes, their sort order and the
 * limits placed on them. A small table model lays out fields, makes matching index definitions and
 * encodes records; the fixture loads a definition into the key object, turns records into keys and
 * compares them. A definition has to be loaded before keys are made or compared, because key size
 * and field directions come from it. Later tests cover full-text keys, physical order, the
 * RecordID as a key field, a byte-for-byte model of whole-number keys, and definitions that must
 * be refused.
 */
#include "engine/cursor/index_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/support/engine_exception.h"
#include "engine/storage/errors.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_file.h"
#include "engine/storage/locales.h"

namespace cairn {
namespace {

constexpr uint32_t EnglishUS = 0x0409;

// A table of fields laid out after the record header, as the table creator lays them out.
class KeyTable {
 public:
  // Field numbers start at 1 and follow the order of the calls. Each field takes one flag byte
  // plus its data, starting where the previous field ended; the first one starts at offset 25,
  // right behind the header.
  uint16_t Add(std::string_view Name, uint8_t DataType, uint16_t Length = 0) {
    TCairnFieldDefinition Field;
    Field.FieldNum = static_cast<uint16_t>(FFields.size() + 1);
    Field.FieldName = std::string(Name);
    Field.DataType = DataType;
    Field.Length = Length;
    // Has to run before the record size is advanced, since DataSize decides where the next field
    // starts.
    CalculateFieldDataSize(Field);
    Field.Offset = FRecordSize;
    FRecordSize = static_cast<uint16_t>(FRecordSize + 1 + Field.DataSize);
    FFields.push_back(Field);
    return Field.FieldNum;
  }

  // The returned function holds a pointer to this table, so it must not outlive it. The
  // definitions it hands out live in a vector, and a later Add may move them, so add all fields
  // before loading a definition.
  TCairnFieldLookup Lookup() const {
    return [this](uint16_t FieldNum) -> const TCairnFieldDefinition* {
      for (const TCairnFieldDefinition& Field : FFields)
        if (Field.FieldNum == FieldNum) return &Field;
      // An unknown number gives null instead of an error; the test of refused definitions relies
      // on this with field 77.
      return nullptr;
    };
  }

  // FieldNum is 1-based and not checked, so 0 or a number past the last field reads outside the
  // vector.
  const TCairnFieldDefinition& Field(uint16_t FieldNum) const { return FFields[FieldNum - 1]; }

  // An index over the fields; Descending flags per field.
  TCairnIndexDefinition Index(const std::vector<uint16_t>& Fields, bool Unique,
                              const std::vector<bool>& Descending = {},
                              bool CaseInsensitive = false) const {
    TCairnIndexDefinition Definition;
    Definition.IndexName = "ByFields";
    Definition.KeyUnique = Unique;
    Definition.KeyCaseInsensitive = CaseInsensitive;
    Definition.KeyFieldCount = static_cast<uint8_t>(Fields.size());
    // KeySize has to agree with the fields or loading fails, so it is added up here: the RecordID
    // suffix for a non-unique index, then each field's key bytes plus its flag. Name VARCHAR(20)
    // and Age INTEGER in a non-unique index give 4 + 22 + 5 = 31.
    uint32_t Size = Unique ? 0 : NonUniqueKeyExtra;
    for (std::size_t I = 0; I < Fields.size(); ++I) {
      Definition.KeyFields[I] = Fields[I];
      // A Descending list shorter than Fields leaves the remaining fields ascending, so callers
      // may omit it.
      Definition.KeyDescendingFields[I] = I < Descending.size() && Descending[I];
      Size += GetFieldKeySize(Field(Fields[I])) + 1u;
    }
    Definition.KeySize = static_cast<uint16_t>(Size);
    return Definition;
  }

  // A record with RecordID and the values given (nullopt: NULL). Strings are Windows-1252 bytes,
  // integers 32-bit.
  struct Value {
    std::optional<std::string> Text;
    std::optional<int32_t> Number;
  };
  // Values go to fields by position. Fields without a value keep the zero flag of the cleared
  // buffer and so are NULL, but there must not be more values than fields. Text is cut to DataSize
  // - 1 bytes, which leaves a zero at its end.
  std::vector<uint8_t> Record(int32_t RecordID, const std::vector<Value>& Values) const {
    std::vector<uint8_t> Buffer(FRecordSize, 0);
    for (int I = 0; I < 4; ++I)
      Buffer[RecordHeaderOffsets::RecordID + I] =
          static_cast<uint8_t>(static_cast<uint32_t>(RecordID) >> (8 * I));
    for (std::size_t I = 0; I < Values.size(); ++I) {
      const TCairnFieldDefinition& F = FFields[I];
      if (Values[I].Text) {
        // The flag is set for an empty string too, which keeps it distinct from NULL.
        Buffer[F.Offset] = 1;
        std::memcpy(Buffer.data() + F.Offset + 1, Values[I].Text->data(),
                    std::min<std::size_t>(Values[I].Text->size(), F.DataSize - 1u));
      } else if (Values[I].Number) {
        Buffer[F.Offset] = 1;
        for (int B = 0; B < 4; ++B)
          Buffer[F.Offset + 1 + B] =
              static_cast<uint8_t>(static_cast<uint32_t>(*Values[I].Number) >> (8 * B));
      }
    }
    return Buffer;
  }

 private:
  std::vector<TCairnFieldDefinition> FFields;
  // The running end of the record: the offset the next field will get, and the size of the buffers
  // Record makes.
  uint16_t FRecordSize = RecordHeaderSizeForTests;
  static constexpr uint16_t RecordHeaderSizeForTests = 25;
};

// Gives each test a fresh table with Name as field 1 and Age as field 2. That order also fixes the
// order of the values passed to Table.Record.
class IndexKeyTest : public ::testing::Test {
 protected:
  IndexKeyTest() {
    Name = Table.Add("Name", dtString, 20);
    Age = Table.Add("Age", dtInteger);
  }

  void Load(const TCairnIndexDefinition& Definition, uint32_t LocaleID = 0) {
    // The definition is copied into the fixture because callers pass temporaries, while the key
    // object is given an address. The member stays alive for the whole test.
    Definition_ = Definition;
    TCairnLocale Locale(nullptr, LocaleID, "Table locale", "TBL");
    Keys.SetTableLocale(LocaleID, Locale.GetCharMap());
    Keys.LoadKeyDefinition(1, &Definition_, Table.Lookup());
  }

  // Makes the key in a buffer of the full working size and then cuts it to the loaded key size, so
  // comparing two results as vectors covers just the key's own bytes.
  std::vector<uint8_t> KeyOf(const std::vector<uint8_t>& Record) const {
    std::vector<uint8_t> Key(TempKeyBufferSize, 0);
    Keys.GetKeyValues(Record, Key);
    Key.resize(Keys.KeySize());
    return Key;
  }

  // Length 0 stands for the whole key; another value limits the comparison to that many leading
  // bytes, as a prefix search does.
  int32_t Compare(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B,
                  uint32_t Length = 0) const {
    return Keys.CompareKeys(A, B, Length == 0 ? Keys.KeySize() : Length);
  }

  KeyTable Table;
  uint16_t Name = 0;
  uint16_t Age = 0;
  TCairnIndexDefinition Definition_;
  TCairnIndexKey Keys;
};

TEST_F(IndexKeyTest, KeyLayoutHasFlagValueAndRecordIDSuffix) {
  Load(Table.Index({Name, Age}, false));
  // Name takes its flag at 0 and 21 value bytes at 1 to 21, Age its flag at 22 and value at 23 to
  // 26, and the RecordID fills 27 to 30, 31 bytes in all.
  ASSERT_EQ(Keys.KeySize(), 21 + 1 + 4 + 1 + 4);
  const std::vector<uint8_t> Key = KeyOf(Table.Record(7, {{"Ann", {}}, {{}, -2}}));
  EXPECT_EQ(Key[0], 1);
  EXPECT_EQ(std::string(Key.begin() + 1, Key.begin() + 4), "Ann");
  // The text is followed by zeros, so a shorter string sorts ahead of a longer one that begins
  // with it.
  EXPECT_EQ(Key[4], 0);
  // INTEGER -2 as a sortable key: big-endian, sign bit inverted.
  const std::vector<uint8_t> AgeBytes(Key.begin() + 22, Key.begin() + 27);
  EXPECT_EQ(AgeBytes, (std::vector<uint8_t>{1, 0x7F, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(GetSortableInt32(Key, 27), 7);
  EXPECT_EQ(std::vector<uint8_t>(Key.begin() + 27, Key.end()),
            (std::vector<uint8_t>{0x80, 0, 0, 7}));
}

// Two images whose key bytes are the same have the same key, so a write may skip making it;
// any change to a byte the key is made of (a key field's value or flag, the RecordID of a
// non-unique index) is told as a possible change, also where the keys come out equal.
TEST_F(IndexKeyTest, SameKeyBytesMeanTheSameKey) {
  Table.Add("Other", dtInteger);  // in no index
  const struct {
    bool Unique;
    bool CaseInsensitive;
    bool Descending;
    int32_t RecordID;  // of the second image; the first has 7
    KeyTable::Value NameValue, AgeValue, OtherValue;
    bool Same;
  } cases[] = {
      {true, false, false, 7, {"Ann", {}}, {{}, 30}, {{}, 2}, true},    // only Other changes
      {false, false, true, 7, {"Ann", {}}, {{}, 30}, {{}, 2}, true},    // the same, descending
      {true, false, false, 7, {"Ann", {}}, {{}, 31}, {{}, 1}, false},   // the key's value
      {true, false, false, 7, {"Ann", {}}, {}, {{}, 1}, false},         // a key field to NULL
      {true, true, false, 7, {"ANN", {}}, {{}, 30}, {{}, 1}, false},    // equal keys, other bytes
      {true, false, false, 8, {"Ann", {}}, {{}, 30}, {{}, 1}, true},    // a unique key has no ID
      {false, false, false, 8, {"Ann", {}}, {{}, 30}, {{}, 1}, false},  // a non-unique one has
  };
  // The base image: each case changes one thing against it, or nothing but the direction and the
  // field outside the index.
  const std::vector<uint8_t> first = Table.Record(7, {{"Ann", {}}, {{}, 30}, {{}, 1}});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Unique ? "unique" : "non-unique") +
                 (c.CaseInsensitive ? ", case-insensitive" : "") +
                 (c.Descending ? ", descending" : "") + ", expected " +
                 (c.Same ? "same" : "different"));
    Load(Table.Index({Name, Age}, c.Unique, {c.Descending, c.Descending}, c.CaseInsensitive));
    const std::vector<uint8_t> second =
        Table.Record(c.RecordID, {c.NameValue, c.AgeValue, c.OtherValue});
    EXPECT_EQ(Keys.SameKeyBytes(first, second), c.Same);
    // The answer must not depend on which image comes first.
    EXPECT_EQ(Keys.SameKeyBytes(second, first), c.Same);
    // The keys are compared just for the cases expected to be the same. The reverse does not hold:
    // Ann and ANN give equal case-insensitive keys although their record bytes differ.
    if (c.Same) EXPECT_EQ(KeyOf(first), KeyOf(second));
  }
}

TEST_F(IndexKeyTest, NullSortsFirstAscendingAndLastDescending) {
  const std::vector<uint8_t> NullRecord = Table.Record(1, {{}, {}});
  // The lowest values that are not NULL: an empty string with its flag set, and the smallest
  // integer.
  const std::vector<uint8_t> LowRecord = Table.Record(2, {{"", {}}, {{}, INT32_MIN}});
  const std::vector<uint8_t> TextRecord = Table.Record(3, {{"A", {}}, {{}, 0}});

  Load(Table.Index({Age}, true));
  const std::vector<uint8_t> NullKey = KeyOf(NullRecord);
  // A NULL INTEGER keys as its zero value behind a 0 flag.
  EXPECT_EQ(NullKey, (std::vector<uint8_t>{0, 0x80, 0, 0, 0}));
  // The flag has to decide here. INT32_MIN keys as 1, 0, 0, 0, 0 and NULL as 0, 0x80, 0, 0, 0, so
  // by value bytes alone NULL would sort after it.
  EXPECT_LT(Compare(NullKey, KeyOf(LowRecord)), 0);
  // Two NULLs compare equal even in a unique index, and the differing RecordIDs 1 and 9 play no
  // part because a unique key does not contain them.
  EXPECT_EQ(Compare(NullKey, KeyOf(Table.Record(9, {{}, {}}))), 0);

  Load(Table.Index({Age}, true, {true}));
  EXPECT_GT(Compare(KeyOf(NullRecord), KeyOf(LowRecord)), 0);

  // Each field keeps its own direction: Name ascending, Age descending.
  Load(Table.Index({Name, Age}, true, {false, true}));
  // Name is compared first and ascending, so its NULL puts the record in front, although the NULL
  // Age alone would sort last.
  EXPECT_LT(Compare(KeyOf(NullRecord), KeyOf(TextRecord)), 0);
  const std::vector<uint8_t> Young = KeyOf(Table.Record(4, {{"A", {}}, {{}, 10}}));
  const std::vector<uint8_t> Old = KeyOf(Table.Record(5, {{"A", {}}, {{}, 80}}));
  // With equal names Age decides, and descending order places 10 after 80.
  EXPECT_GT(Compare(Young, Old), 0);
}

TEST_F(IndexKeyTest, CaseInsensitiveIndexStoresTheSameBytes) {
  Load(Table.Index({Name}, true, {}, true));
  // Bytes E9 and C9 are the lower and upper case of the same accented letter in Windows-1252, so
  // case folding must reach beyond ASCII.
  const std::vector<uint8_t> Lower = KeyOf(Table.Record(1, {{"abc\xE9", {}}}));
  const std::vector<uint8_t> Upper = KeyOf(Table.Record(2, {{"ABC\xC9", {}}}));
  EXPECT_EQ(Lower, Upper);
  Load(Table.Index({Name}, true));
  EXPECT_NE(Compare(KeyOf(Table.Record(1, {{"abc", {}}})), KeyOf(Table.Record(2, {{"ABC", {}}}))),
            0);
}

TEST_F(IndexKeyTest, AccentsAreEqualUnderALocaleAndDifferWithout) {
  const std::vector<uint8_t> Plain = Table.Record(1, {{"resume", {}}});
  const std::vector<uint8_t> Accented = Table.Record(2, {{"r\xE9sum\xE9", {}}});
  // Differs from the others in its fourth letter, z against u, so it must sort after both
  // spellings whatever happens to the accents.
  const std::vector<uint8_t> Other = Table.Record(3, {{"resz", {}}});
  Load(Table.Index({Name}, true), EnglishUS);
  EXPECT_EQ(Compare(KeyOf(Plain), KeyOf(Accented)), 0);
  EXPECT_LT(Compare(KeyOf(Accented), KeyOf(Other)), 0);
  // Case still counts under the locale.
  EXPECT_NE(Compare(KeyOf(Plain), KeyOf(Table.Record(4, {{"Resume", {}}}))), 0);

  Load(Table.Index({Name}, true), AnsiStandardLocaleID);
  // The same two records now differ: plain e is 0x65 and the accented one 0xE9, so the unaccented
  // word comes first.
  EXPECT_LT(Compare(KeyOf(Plain), KeyOf(Accented)), 0);
}

TEST_F(IndexKeyTest, PartialLengthMatchesEveryValueWithThePrefix) {
  for (const uint32_t Locale : {AnsiStandardLocaleID, EnglishUS}) {
    SCOPED_TRACE(Locale);
    Load(Table.Index({Name, Age}, false), Locale);
    // The flag byte of Name counts as part of the prefix, so three characters give a length of 4.
    const uint32_t Length = Keys.PartialKeyLength(0, 3);
    EXPECT_EQ(Length, 4u);
    // The search key also carries Age 1 and RecordID 1, but these lie beyond the 4 bytes compared,
    // so records with Age 3 and RecordID 5 still match.
    const std::vector<uint8_t> Search = KeyOf(Table.Record(1, {{"Smi", {}}, {{}, 1}}));
    for (const char* Value : {"Smith", "Smi", "Smithers"})
      EXPECT_EQ(Compare(Search, KeyOf(Table.Record(5, {{Value, {}}, {{}, 3}})), Length), 0)
          << Value;
    // A value shorter than the prefix must not match: Sm has a zero where the search key has i.
    EXPECT_NE(Compare(Search, KeyOf(Table.Record(5, {{"Sm", {}}})), Length), 0);
    EXPECT_LT(Compare(Search, KeyOf(Table.Record(5, {{"Smj", {}}})), Length), 0);
    // Takes the record itself, with no key made for it first, and must agree with the comparison
    // of keys.
    EXPECT_TRUE(Keys.CompareRecordToKey(Table.Record(6, {{"Smirnov", {}}}), Search, Length));

    // The range around the prefix holds every such value and nothing else.
    std::vector<uint8_t> Low = Search;
    std::vector<uint8_t> High = Search;
    Keys.FillKeyLow(Low, Length);
    Keys.FillKeyHigh(High, Length);
    const std::vector<uint8_t> Inside = KeyOf(Table.Record(7, {{"Smith", {}}, {{}, 99}}));
    EXPECT_LE(Compare(Low, Inside), 0);
    EXPECT_GE(Compare(High, Inside), 0);
    // Checked over the whole key: Sma falls below the range and Smz above it, both decided in the
    // third letter.
    EXPECT_GT(Compare(Low, KeyOf(Table.Record(8, {{"Sma", {}}}))), 0);
    EXPECT_LT(Compare(High, KeyOf(Table.Record(8, {{"Smz", {}}}))), 0);
  }
}

TEST_F(IndexKeyTest, LowestAndHighestKeysBoundEveryKey) {
  Load(Table.Index({Name, Age}, false, {false, true}));
  // The buffers must already have the key's size when the bounds are written into them.
  std::vector<uint8_t> Lowest(Keys.KeySize());
  std::vector<uint8_t> Highest(Keys.KeySize());
  Keys.SetLowestKey(Lowest);
  Keys.SetHighestKey(Highest);
  // Descending Age: flag 1 and 255 fill at the low end.
  EXPECT_EQ(Lowest[22], 1);
  EXPECT_EQ(Lowest[23], 255);
  // Extreme records: NULL in both fields, the largest RecordID with high text bytes and the
  // smallest Age, and a negative RecordID with the largest Age. The bounds must lie strictly
  // outside all of them.
  for (const auto& Record :
       {Table.Record(1, {{}, {}}), Table.Record(INT32_MAX, {{"\xFF\xFF", {}}, {{}, INT32_MIN}}),
        Table.Record(-5, {{"m", {}}, {{}, INT32_MAX}})}) {
    EXPECT_LT(Compare(Lowest, KeyOf(Record)), 0);
    EXPECT_GT(Compare(Highest, KeyOf(Record)), 0);
  }
}

TEST_F(IndexKeyTest, FullTextKeysCompareFieldWordAndRecordID) {
  TCairnIndexDefinition Definition = EmptyFullTextIndexDefinition();
  Definition.KeyFieldCount = 1;
  Definition.KeyFields[0] = Name;
  Definition_ = Definition;
  Keys.LoadKeyDefinition(FullTextIndexPos, &Definition_, Table.Lookup());
  // Builds a full-text key by hand: flag, field number with the high byte first, the word padded
  // with zeros, then the sortable RecordID. The high byte first makes plain byte order match
  // numeric order, so field 1024 (4, 0) follows field 1 (0, 1). Text is copied without a length
  // check and must fit the word's space.
  auto Word = [](uint16_t Field, std::string_view Text, int32_t RecordID) {
    std::vector<uint8_t> Key(FullTextKeySize, 0);
    Key[0] = 1;
    Key[1] = static_cast<uint8_t>(Field >> 8);
    Key[2] = static_cast<uint8_t>(Field);
    std::memcpy(Key.data() + FullTextWordOffset, Text.data(), Text.size());
    PutSortableInt32(Key, FullTextRecordIDOffset, RecordID);
    return Key;
  };
  // The RecordIDs in these first two comparisons run against the expected order, which shows that
  // the field outranks the word and the word outranks the RecordID.
  EXPECT_LT(Compare(Word(1, "ZEBRA", 9), Word(2, "APPLE", 1)), 0);
  EXPECT_LT(Compare(Word(1, "APPLE", 9), Word(1, "APPLES", 1)), 0);
  // With field and word equal the RecordID decides, and as a signed number: -1 comes before 1.
  EXPECT_LT(Compare(Word(1, "APPLE", -1), Word(1, "APPLE", 1)), 0);
  std::vector<uint8_t> Lowest(FullTextKeySize);
  std::vector<uint8_t> Highest(FullTextKeySize);
  Keys.SetLowestKey(Lowest);
  Keys.SetHighestKey(Highest);
  EXPECT_LT(Compare(Lowest, Word(1, "A", INT32_MIN)), 0);
  EXPECT_GT(Compare(Highest, Word(1024, "\xFE\xFE", INT32_MAX)), 0);
}

TEST_F(IndexKeyTest, PhysicalOrderClearsTheKeyAndHasRecordNumberBookmarks) {
  Load(Table.Index({Name}, true));
  // The bookmark of this unique index is as long as its key, one flag byte and 21 bytes for Name.
  EXPECT_EQ(Keys.BookmarkSize(), 22);
  // The result tells whether the position changed: true on leaving the index, false when the same
  // position is set again.
  EXPECT_TRUE(Keys.SetCurrentIndexPos(PhysicalOrderPos, nullptr, Table.Lookup()));
  EXPECT_FALSE(Keys.SetCurrentIndexPos(PhysicalOrderPos, nullptr, Table.Lookup()));
  EXPECT_EQ(Keys.BookmarkSize(), 4);
  EXPECT_EQ(Keys.KeySize(), 0);
  EXPECT_EQ(Keys.KeyFieldCount(), 0);
  EXPECT_TRUE(Keys.IndexName().empty());
  EXPECT_EQ(TCairnIndexKey::CompareIntegers(3, 7), -1);
  EXPECT_EQ(TCairnIndexKey::CompareIntegers(7, 7), 0);
}

TEST_F(IndexKeyTest, RecordIDPseudoFieldKeysTheRecordHeader) {
  TCairnIndexDefinition Definition = AutoPrimaryIndexDefinition();
  Definition_ = Definition;
  Keys.LoadKeyDefinition(0, &Definition_, Table.Lookup());
  // The records hold no field values at all, so the key can come just from the RecordID in the
  // header.
  const std::vector<uint8_t> Small = KeyOf(Table.Record(-3, {}));
  const std::vector<uint8_t> Large = KeyOf(Table.Record(300, {}));
  // The flag is 1 although each field of the record is NULL, because a RecordID is always present.
  EXPECT_EQ(Small[0], 1);
  EXPECT_EQ(GetSortableInt32(Small, 1), -3);
  EXPECT_LT(Compare(Small, Large), 0);
}

// Whole-number key fields (INTEGER, DATE, TIME and the RecordID) are keyed without the general
// field routine: every key must hold the bytes BuildFieldKey makes for each field, NULL values
// as a zero flag and the zero value's bytes, the string beside them untouched, unique or not,
// ascending or descending, whatever the key buffer held before.
TEST(IndexKeyWholeNumbers, KeyAsTheFieldRoutineKeysThem) {
  // The string stands between the whole-number fields, so an error in stepping over it would shift
  // everything that follows.
  KeyTable Table;
  const uint16_t Born = Table.Add("Born", dtDate);
  const uint16_t Name = Table.Add("Name", dtString, 8);
  const uint16_t Age = Table.Add("Age", dtInteger);
  const uint16_t Clock = Table.Add("Clock", dtTime);
  using TValues = std::vector<KeyTable::Value>;
  // Values such as 255, 256, 65536 and the integer limits expose swapped bytes or a wrongly
  // treated sign; the third record has NULLs in all its whole-number fields.
  const std::vector<std::pair<int32_t, TValues>> Records = {
      {1, {{{}, 693594}, {"Ann", {}}, {{}, -2}, {{}, 0}}},
      {INT32_MAX, {{{}, INT32_MIN}, {{}, {}}, {{}, INT32_MAX}, {{}, 86399999}}},
      {-7, {{{}, {}}, {"Zed", {}}, {{}, {}}, {{}, {}}}},
      {65536, {{{}, 255}, {"", {}}, {{}, 256}, {{}, -1}}},
  };
  for (const bool Unique : {true, false})
    for (const bool Descending : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (Unique ? "unique" : "non-unique")
                                        << (Descending ? " descending" : ""));
      TCairnIndexDefinition Definition =
          Table.Index({Born, Name, Age, Clock}, Unique, {Descending, false, Descending, false});
      // The RecordID last, as a result's primary index ends.
      Definition.KeyFields[4] = RecordIDFieldNum;
      Definition.KeyFieldCount = 5;
      // Table.Index counted four fields, so the fifth one's bytes are added here; otherwise the
      // size would not match and loading would be refused. The non-unique variant then holds the
      // RecordID twice, as a field and as the suffix.
      Definition.KeySize = static_cast<uint16_t>(Definition.KeySize + RecordIDKeySize);
      TCairnIndexKey Keys;
      Keys.LoadKeyDefinition(1, &Definition, Table.Lookup());
      for (const auto& [ID, Values] : Records) {
        SCOPED_TRACE(::testing::Message() << "RecordID " << ID);
        std::vector<uint8_t> Record = Table.Record(ID, Values);
        // A NULL value whose bytes were left over from an earlier value keys as NULL still.
        if (ID == -7) std::fill_n(Record.begin() + Table.Field(Age).Offset + 1, 4, uint8_t{0x55});
        // Filling with 0xEE shows two things: a key byte left unwritten fails the comparison with
        // the model, and a write just past the key is caught by the last check.
        std::vector<uint8_t> Key(TempKeyBufferSize, 0xEE);
        Keys.GetKeyValues(Record, Key);
        // The model: flag byte and BuildFieldKey's bytes, field after field.
        std::vector<uint8_t> Want(TempKeyBufferSize, 0);
        size_t At = 0;
        for (const uint16_t FieldNum : {Born, Name, Age, Clock, uint16_t(RecordIDFieldNum)}) {
          const bool ByID = FieldNum == RecordIDFieldNum;
          const TCairnFieldDefinition* Field = ByID ? nullptr : &Table.Field(FieldNum);
          const size_t From = ByID ? RecordHeaderOffsets::RecordID : Field->Offset + 1u;
          // The RecordID has no flag byte in the record, so it counts as present without a look at
          // one.
          const bool Has = ByID || Record[Field->Offset] != 0;
          std::vector<uint8_t> Value(Record.begin() + std::ptrdiff_t(From),
                                     Record.begin() + std::ptrdiff_t(From + (ByID ? 4 : Field->DataSize)));
          // The leftover bytes of a NULL are cleared before the model keys them, which is what the
          // key object must achieve by itself.
          if (!Has) std::fill(Value.begin(), Value.end(), uint8_t{0});
          // The header's RecordID has no definition in the table, so the model describes it as a
          // 4-byte integer.
          TCairnFieldDefinition IDField;
          IDField.DataType = dtInteger;
          IDField.DataSize = 4;
          Want[At] = Has ? 1 : 0;
          // Writes the value behind the flag and moves on by both. The descending setting does not
          // enter here: the stored bytes are the same in either direction, which affects just the
          // comparison.
          At += 1 + BuildFieldKey(ByID ? IDField : *Field, Value, Want, At + 1, 0, false);
        }
        if (!Unique) PutSortableInt32(Want, At, ID);
        EXPECT_EQ(std::vector<uint8_t>(Key.begin(), Key.begin() + Keys.KeySize()),
                  std::vector<uint8_t>(Want.begin(), Want.begin() + Keys.KeySize()));
        EXPECT_EQ(Key[Keys.KeySize()], 0xEE);
      }
    }
}

TEST_F(IndexKeyTest, DefinitionsThatDoNotMatchTheFieldsAreRefused) {
  // A correct size for Name alone is 22; 25 disagrees with the fields and must be refused.
  TCairnIndexDefinition WrongSize = Table.Index({Name}, true);
  WrongSize.KeySize = static_cast<uint16_t>(WrongSize.KeySize + 3);
  TCairnIndexDefinition MissingField = Table.Index({Name}, true);
  MissingField.KeyFields[0] = 77;
  TCairnIndexDefinition NoFields = Table.Index({Name}, true);
  NoFields.KeyFieldCount = 0;
  for (const TCairnIndexDefinition& Definition : {WrongSize, MissingField, NoFields}) {
    try {
      Keys.LoadKeyDefinition(1, &Definition, Table.Lookup());
      // Reached just when loading did not throw, so acceptance of a bad definition is reported as
      // a failure.
      ADD_FAILURE() << "accepted";
    } catch (const ECairnEngineError& Error) {
      EXPECT_EQ(Error.ErrorCode(), CAIRN_INDEXCORRUPT);
    }
  }
  // A record too short for its key fields is refused rather than read past its end.
  Load(Table.Index({Name, Age}, true));
  std::vector<uint8_t> Key(TempKeyBufferSize);
  // Name starts at offset 25 and needs 22 bytes, so a 30-byte record ends inside it. Its flag
  // reads as NULL, yet the record must still be refused.
  const std::vector<uint8_t> Short(30, 0);
  EXPECT_THROW(Keys.GetKeyValues(Short, Key), Exception);
}

}  // namespace
}  // namespace cairn

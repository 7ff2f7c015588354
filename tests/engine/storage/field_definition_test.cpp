/*
 * Checks how a field definition sizes its values, how it is laid out in a 768-byte image, how
 * values become index keys, and which texts may serve as default, minimum or maximum. The helpers
 * form a chain: Field builds a definition and derives its size, LittleEndian, TextValue and
 * DecimalValue build the stored bytes of a value, and Key turns those into key bytes for
 * comparison. Stored numbers are little-endian, while keys must sort by plain unsigned byte
 * comparison in the order of their values. Strings of a locale are the exception: their keys keep
 * the text and are compared by collation.
 */
#include "engine/storage/field_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace cairn {
namespace {

using TFieldBytes = std::vector<uint8_t>;

TCairnFieldDefinition Field(uint8_t DataType, uint8_t SubType = subNone, uint16_t Length = 0) {
  TCairnFieldDefinition D;
  D.FieldNum = 1;
  D.FieldName = "F";
  D.DataType = DataType;
  D.SubType = SubType;
  D.Length = Length;
  // Has to come after type, subtype and length are set, as the size is derived from them. Key and
  // TextValue size their buffers by the result.
  CalculateFieldDataSize(D);
  return D;
}

// Gives the same bytes on any host: the native bytes are reversed on a big-endian machine. The
// 32-bit value 1 becomes 01 00 00 00.
template <class T>
TFieldBytes LittleEndian(T Value) {
  auto Raw = std::bit_cast<std::array<uint8_t, sizeof(T)>>(Value);
  if constexpr (std::endian::native == std::endian::big) std::reverse(Raw.begin(), Raw.end());
  return TFieldBytes(Raw.begin(), Raw.end());
}

TFieldBytes Key(const TCairnFieldDefinition& D, const TFieldBytes& Value, uint32_t LocaleID = 0,
                bool CaseInsensitive = false) {
  // The filler makes a byte that the builder skips visible as 0xEE in the comparison, where a zero
  // could pass for a real result.
  TFieldBytes K(GetFieldKeySize(D), 0xEE);
  size_t N = BuildFieldKey(D, Value, K, 0, LocaleID, CaseInsensitive);
  // The builder returns the number of bytes written, which must be the whole key.
  EXPECT_EQ(N, K.size());
  return K;
}

// The buffer is DataSize long and zero-filled, so text shorter than that is followed by its
// terminator. The copy has no bound of its own, so the text must fit.
TFieldBytes TextValue(const TCairnFieldDefinition& D, std::string_view Text) {
  TFieldBytes V(D.DataSize, 0);
  std::copy(Text.begin(), Text.end(), V.begin());
  return V;
}

// Scaled counts ten-thousandths and Places is the number of decimals kept in the record: (123456,
// 4) is 12.3456 and (123000, 1) is 12.3.
TFieldBytes DecimalValue(int64_t Scaled, int32_t Places) {
  TCairnBcd Bcd;
  CurrencyToBcdValue(Places, Bcd, TCurrency::FromScaled(Scaled));
  TFieldBytes V(BcdRecordSize);
  Bcd.WriteTo(std::span<uint8_t, BcdRecordSize>(V.data(), BcdRecordSize));
  return V;
}

// ---- Sizes ----

TEST(FieldDefinition, DataSizesFollowTheTypeTable) {
  struct Case {
    uint8_t Type, Sub;
    uint16_t Length, Size;
  };
  // Strings get one byte more than their characters need: length 10 gives 11, and 2 * 10 + 1 = 21
  // when wide. Byte fields take exactly their length, the other known types ignore it, and the
  // unknown type 13 falls back to it.
  const Case Cases[] = {
      {dtString, subNone, 10, 11}, {dtString, subWide, 10, 21}, {dtString, subFixed, 5, 6},
      {dtString, subGUID, 38, 39}, {dtDate, 0, 0, 4},           {dtBlob, subMemo, 0, 8},
      {dtBoolean, 0, 0, 2},        {dtSmallInt, 0, 0, 2},       {dtInteger, subAutoInc, 0, 4},
      {dtFloat, subMoney, 0, 8},   {dtDecimal, 0, 0, 34},       {dtBytes, 0, 16, 16},
      {dtTime, 0, 0, 4},           {dtTimestamp, 0, 0, 8},      {dtWord, 0, 0, 2},
      {dtVarBytes, 0, 7, 7},       {dtLargeInt, 0, 0, 8},       {13, 0, 9, 9},
  };
  for (const Case& C : Cases) {
    TCairnFieldDefinition D = Field(C.Type, C.Sub, C.Length);
    EXPECT_EQ(D.DataSize, C.Size) << int(C.Type) << "/" << int(C.Sub);
    // A decimal is stored in 34 bytes but its key has only 8; for the other types in the table the
    // key is as long as the value.
    EXPECT_EQ(GetFieldKeySize(D), C.Type == dtDecimal ? 8 : C.Size);
  }
  TCairnFieldDefinition D = Field(dtDecimal);
  D.Decimals = 3;
  CalculateFieldDataDecimals(D);
  EXPECT_EQ(D.DataDecimals, 3);
}

TEST(FieldDefinition, HugeLengthsSaturateInsteadOfWrapping) {
  // The size has 16 bits. Wide text of 40000 needs 80001 bytes, which would wrap to 14465, and
  // 0xFFFF + 1 would wrap to 0; a size that small would let the text run past its room.
  EXPECT_EQ(Field(dtString, subWide, 40000).DataSize, 0xFFFF);
  EXPECT_EQ(Field(dtString, subNone, 0xFFFF).DataSize, 0xFFFF);
}

TEST(FieldDefinition, MaxFieldSizes) {
  struct Case {
    uint8_t Type, Sub;
    uint16_t Max;
  };
  // Unlike the data size, the maximum of the unknown type 13 is 0, with no fallback to a length.
  const Case Cases[] = {
      {dtString, 0, 513},
      {dtString, subFixed, 513},
      {dtString, subWide, 256},
      {dtString, subGUID, 39},
      {dtBlob, 0, 513},
      {dtBytes, 0, 513},
      {dtVarBytes, 0, 513},
      {dtDate, 0, 4},
      {dtInteger, 0, 4},
      {dtTime, 0, 4},
      {dtBoolean, 0, 2},
      {dtSmallInt, 0, 2},
      {dtWord, 0, 2},
      {dtFloat, 0, 8},
      {dtTimestamp, 0, 8},
      {dtLargeInt, 0, 8},
      {dtDecimal, 0, 34},
      {dtNone, 0, 0},
      {13, 0, 0},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(GetMaxFieldSize(C.Type, C.Sub), C.Max) << int(C.Type) << "/" << int(C.Sub);
}

// ---- The 768-byte record ----

TCairnFieldDefinition FullDefinition() {
  // Sets the in-memory members too, from ExpressionField down, so that the tests can see which of
  // them an image drops. Numbers such as 0x0203 have two different bytes and so reveal a swapped
  // order.
  TCairnFieldDefinition D = Field(dtString, subFixed, 40);
  D.FieldNum = 0x0203;
  D.FieldName = "CustomerName";
  D.Description = "Name as printed";
  D.Decimals = 0;
  D.Offset = 0x0125;
  D.Required = true;
  D.CharCase = fcUpperCase;
  D.Minimum = "A";
  D.Maximum = "ZZZ";
  D.Default = "NONE";
  D.Compression = 6;
  D.Hidden = true;
  D.ExpressionField = true;
  // Not a real address; it must never be dereferenced. It only has to be non-null, so that its
  // absence from the images can be seen.
  D.ExpressionTokens = reinterpret_cast<TCairnExprToken*>(uintptr_t{0x1234});
  D.FieldOrigin = "clients.name";
  D.OriginFieldNum = 7;
  D.FieldPos = 9;
  D.FieldDatabaseOrigin = "agency";
  return D;
}

TEST(FieldDefinition, StoredImageHasEveryMemberAtItsOffset) {
  namespace O = FieldDefinitionOffsets;
  std::array<uint8_t, FieldDefinitionSize> B;
  // Filled with a non-zero pattern so that the zero checks below prove that WriteTo wrote those
  // bytes.
  B.fill(0xAA);
  FullDefinition().WriteTo(B);

  // Low byte first: 0x0203 is stored as 03 02.
  auto U16 = [&](size_t At) { return B[At] | (B[At + 1] << 8); };
  // A short string is a length byte followed by its characters.
  auto Short = [&](size_t At) { return std::string(reinterpret_cast<char*>(&B[At + 1]), B[At]); };
  EXPECT_EQ(U16(O::FieldNum), 0x0203);
  EXPECT_EQ(Short(O::FieldName), "CustomerName");
  EXPECT_EQ(Short(O::Description), "Name as printed");
  EXPECT_EQ(B[O::DataType], dtString);
  EXPECT_EQ(B[O::SubType], subFixed);
  EXPECT_EQ(U16(O::Length), 40);
  EXPECT_EQ(B[O::Decimals], 0);
  // Derived when the definition was built: 40 characters and the terminator.
  EXPECT_EQ(U16(O::DataSize), 41);
  EXPECT_EQ(U16(O::Offset), 0x0125);
  EXPECT_EQ(B[O::Required], 1);
  EXPECT_EQ(B[O::CharCase], 2);
  EXPECT_EQ(Short(O::Minimum), "A");
  EXPECT_EQ(Short(O::Maximum), "ZZZ");
  EXPECT_EQ(Short(O::Default), "NONE");
  EXPECT_EQ(B[O::Compression], 6);
  EXPECT_EQ(B[O::Hidden], 1);
  // In-memory members and the spare room are zero; so is the rest of every short string.
  EXPECT_EQ(B[O::ExpressionField], 0);
  // The image reserves four bytes for the pointer, whatever its size in memory.
  for (size_t I = O::ExpressionTokens; I < O::ExpressionTokens + 4; ++I) EXPECT_EQ(B[I], 0);
  for (size_t I = O::FieldOrigin; I < FieldDefinitionSize; ++I) ASSERT_EQ(B[I], 0) << I;
  // Skips the length byte and the 12 letters of "CustomerName"; the rest of the name's room must
  // be zero, so no old buffer content gets into the image.
  for (size_t I = O::FieldName + 1 + 12; I < O::Description; ++I) ASSERT_EQ(B[I], 0) << I;
}

TEST(FieldDefinition, RoundTripsKeepWhatEachImageCarries) {
  const TCairnFieldDefinition D = FullDefinition();
  std::array<uint8_t, FieldDefinitionSize> B;

  D.WriteTo(B, fiStored);
  TCairnFieldDefinition Stored;
  ASSERT_TRUE(Stored.ReadFrom(B, fiStored));
  // The stored image loses exactly the members reset here; equality covers all the others.
  TCairnFieldDefinition Expected = D;
  Expected.ExpressionField = false;
  Expected.ExpressionTokens = nullptr;
  Expected.FieldOrigin.clear();
  Expected.OriginFieldNum = 0;
  Expected.FieldPos = 0;
  Expected.FieldDatabaseOrigin.clear();
  EXPECT_EQ(Stored, Expected);

  D.WriteTo(B, fiComplete);
  // Even the complete image leaves out the pointer, as an address means nothing outside the
  // process that made it.
  for (size_t I = 0; I < 4; ++I) EXPECT_EQ(B[FieldDefinitionOffsets::ExpressionTokens + I], 0);
  TCairnFieldDefinition Complete;
  ASSERT_TRUE(Complete.ReadFrom(B, fiComplete));
  Expected = D;
  Expected.ExpressionTokens = nullptr;
  EXPECT_EQ(Complete, Expected);

  // A stored read ignores in-memory members even when a peer's image carries them.
  ASSERT_TRUE(Stored.ReadFrom(B, fiStored));
  // The buffer still holds the complete image at this point, so the origin text is there to be
  // ignored.
  EXPECT_TRUE(Stored.FieldOrigin.empty());
  EXPECT_FALSE(Stored.ExpressionField);
}

TEST(FieldDefinition, LongTextsAreCutAndBadLengthBytesReported) {
  TCairnFieldDefinition D = Field(dtInteger);
  // One text for each limit: names are cut to 60 characters and defaults to 100.
  D.FieldName = std::string(70, 'N');
  D.Default = std::string(150, '7');
  std::array<uint8_t, FieldDefinitionSize> B;
  D.WriteTo(B);
  EXPECT_EQ(B[FieldDefinitionOffsets::FieldName], 60);
  // The byte after the name's room is the length of the description, so a spill would show here as
  // 'N'.
  EXPECT_EQ(B[FieldDefinitionOffsets::Description], 0);  // the name did not spill over
  TCairnFieldDefinition R;
  ASSERT_TRUE(R.ReadFrom(B));
  EXPECT_EQ(R.FieldName, std::string(60, 'N'));
  EXPECT_EQ(R.Default, std::string(100, '7'));

  B[FieldDefinitionOffsets::Minimum] = 255;  // claims more than its 100 characters
  // A bad length makes the result false, but reading goes on: the length is limited to 100 and the
  // other members are filled. A false result therefore does not mean that the definition is
  // unchanged.
  EXPECT_FALSE(R.ReadFrom(B));
  EXPECT_EQ(R.Minimum.size(), 100u);
  EXPECT_EQ(R.FieldName, std::string(60, 'N'));
}

// ---- Keys ----

TEST(FieldKey, FixedTypesGiveTheirBigEndianBytes) {
  struct Case {
    const char* What;
    TCairnFieldDefinition Def;
    TFieldBytes Value, Key;
  };
  // Signed integers flip the sign bit and go high byte first: -1 is FF FF FF FF and becomes 7F FF
  // FF FF, just below 80 00 00 00 for 0. Floats flip only the sign bit when positive, but all bits
  // when negative, so that larger magnitudes sort lower; -0.0 must give the key of 0.0. Decimals
  // become a 64-bit count of ten-thousandths and are then treated like integers, so 12.3456 ends
  // in 01 E2 40, which is 123456. Words and booleans are unsigned and only swapped, and byte
  // fields are copied.
  const Case Cases[] = {
      {"INTEGER -1", Field(dtInteger), LittleEndian<int32_t>(-1), {0x7F, 0xFF, 0xFF, 0xFF}},
      {"INTEGER 0", Field(dtInteger), LittleEndian<int32_t>(0), {0x80, 0, 0, 0}},
      {"INTEGER 1", Field(dtInteger), LittleEndian<int32_t>(1), {0x80, 0, 0, 1}},
      {"DATE", Field(dtDate), LittleEndian<int32_t>(0x000A955A), {0x80, 0x0A, 0x95, 0x5A}},
      {"TIME", Field(dtTime), LittleEndian<int32_t>(45296000), {0x82, 0xB3, 0x29, 0x80}},
      {"SMALLINT -2", Field(dtSmallInt), LittleEndian<int16_t>(-2), {0x7F, 0xFE}},
      {"BOOLEAN FALSE", Field(dtBoolean), LittleEndian<uint16_t>(0), {0, 0}},
      {"BOOLEAN TRUE", Field(dtBoolean), LittleEndian<uint16_t>(1), {0, 1}},
      {"WORD", Field(dtWord), LittleEndian<uint16_t>(0xABCD), {0xAB, 0xCD}},
      {"LARGEINT",
       Field(dtLargeInt),
       LittleEndian<int64_t>(-0x0102030405060708),
       {0x7E, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF8}},
      {"FLOAT 2.0", Field(dtFloat), LittleEndian<double>(2.0), {0xC0, 0, 0, 0, 0, 0, 0, 0}},
      {"FLOAT -2.0",
       Field(dtFloat),
       LittleEndian<double>(-2.0),
       {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"FLOAT -0.0", Field(dtFloat), LittleEndian<double>(-0.0), {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"TIMESTAMP", Field(dtTimestamp), LittleEndian<double>(1.0), {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"DECIMAL 12.3456",
       Field(dtDecimal),
       DecimalValue(123456, 4),
       {0x80, 0, 0, 0, 0, 0x01, 0xE2, 0x40}},
      {"DECIMAL -0.0001",
       Field(dtDecimal),
       DecimalValue(-1, 4),
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"DECIMAL precision 0", Field(dtDecimal), TFieldBytes(34, 0), {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"BYTES", Field(dtBytes, 0, 3), {0x00, 0xFF, 0x10}, {0x00, 0xFF, 0x10}},
  };
  for (const Case& C : Cases) EXPECT_EQ(Key(C.Def, C.Value), C.Key) << C.What;
}

TEST(FieldKey, DecimalKeysIgnoreTheStoredScale) {
  // 12.3 stored with one place and with four places is the same number.
  EXPECT_EQ(Key(Field(dtDecimal), DecimalValue(123000, 1)),
            Key(Field(dtDecimal), DecimalValue(123000, 4)));
}

TEST(FieldKey, WritesOnlyItsOwnBytesAtThePosition) {
  TCairnFieldDefinition D = Field(dtInteger);
  TFieldBytes K(7, 0xEE);
  // The position is 2 and the result is the length 4, not the end position 6. The bytes on both
  // sides must keep their filler, because other fields of a composite key may lie there.
  EXPECT_EQ(BuildFieldKey(D, LittleEndian<int32_t>(5), K, 2, 0, false), 4u);
  EXPECT_EQ(K, (TFieldBytes{0xEE, 0xEE, 0x80, 0, 0, 5, 0xEE}));
}

TEST(FieldKey, RefusesShortValuesAndKeysWithoutRoom) {
  TCairnFieldDefinition D = Field(dtLargeInt);
  TFieldBytes K(8);
  // The cases in turn: a value one byte short, a key with 7 bytes left for 8, and a position past
  // the end, where an unsigned "size minus position" would wrap to a huge room.
  EXPECT_THROW(BuildFieldKey(D, TFieldBytes(7), K, 0, 0, false), Exception);
  EXPECT_THROW(BuildFieldKey(D, TFieldBytes(8), K, 1, 0, false), Exception);
  EXPECT_THROW(BuildFieldKey(D, TFieldBytes(8), K, 9, 0, false), Exception);
  // A damaged definition claiming fewer bytes than the type has still cannot overrun the key.
  D.DataSize = 2;
  // Four bytes satisfy the claimed size of 2 but not the 8 that the type writes, so the room must
  // be checked against the type.
  TFieldBytes Small(4);
  EXPECT_THROW(BuildFieldKey(D, TFieldBytes(8), Small, 0, 0, false), Exception);
}

// Byte order of keys equals value order over random values of each numeric type.
template <class T, class Gen>
void ExpectKeyOrderIsValueOrder(uint8_t DataType, Gen&& Next) {
  // A fixed seed, different for each type, makes a failing sequence repeatable.
  std::mt19937_64 Rng(20240601u + DataType);
  std::vector<T> Values;
  for (int I = 0; I < 400; ++I) Values.push_back(Next(Rng));
  TCairnFieldDefinition D = Field(DataType);
  // Compares neighbours, so 400 values give 399 pairs.
  for (size_t I = 0; I + 1 < Values.size(); ++I) {
    T A = Values[I], B = Values[I + 1];
    TFieldBytes KA = Key(D, LittleEndian<T>(A)), KB = Key(D, LittleEndian<T>(B));
    // Vectors of uint8_t compare byte by byte as unsigned values, which is the order the keys are
    // built for.
    ASSERT_EQ(A < B, KA < KB) << +A << " " << +B;
    // Equality is checked separately, so that two equal values such as 0.0 and -0.0 cannot get
    // different keys.
    ASSERT_EQ(A == B, KA == KB) << +A << " " << +B;
  }
}

TEST(FieldKey, ByteOrderIsValueOrderForRandomValues) {
  auto Pick = [](auto& Rng, auto Special, auto Wide) {
    // A third of the values come from a small pool so that equal and adjacent values occur.
    return Rng() % 3 == 0 ? Special(Rng) : Wide(Rng);
  };
  ExpectKeyOrderIsValueOrder<int32_t>(dtInteger, [&](auto& Rng) {
    // The pool is -2 to 2, right around the sign change where a wrong sign bit would show. The
    // cast comes before the subtraction because the generator's result is unsigned and would wrap.
    return Pick(
        Rng, [](auto& R) { return static_cast<int32_t>(R() % 5) - 2; },
        [](auto& R) { return static_cast<int32_t>(R()); });
  });
  ExpectKeyOrderIsValueOrder<int64_t>(dtLargeInt, [&](auto& Rng) {
    return Pick(
        Rng, [](auto& R) { return static_cast<int64_t>(R() % 5) - 2; },
        [](auto& R) { return static_cast<int64_t>(R()); });
  });
  ExpectKeyOrderIsValueOrder<int32_t>(dtDate, [&](auto& Rng) {
    return static_cast<int32_t>(Rng() % 3652059) + 1;  // 0001-01-01 to 9999-12-31
  });
  ExpectKeyOrderIsValueOrder<double>(dtFloat, [&](auto& Rng) {
    // Has both zeros, both infinities and very small and large magnitudes. NaN is left out because
    // it has no order, so the comparison with the keys would mean nothing.
    static const double Pool[] = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  1e-300,
                                  -1e-300,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    if (Rng() % 3 == 0) return Pool[Rng() % std::size(Pool)];
    std::uniform_real_distribution<double> U(-1e6, 1e6);
    // Scales by a power of ten from -10 to 10, so that exponents vary as well as digits.
    return U(Rng) * std::pow(10.0, static_cast<int>(Rng() % 21) - 10);
  });
}

TEST(FieldKey, StringsCopyTheTextAndZeroFillTheRest) {
  TCairnFieldDefinition D = Field(dtString, subNone, 6);
  TFieldBytes V = TextValue(D, "ab");
  // If this byte reached the key, two fields with the same text could get different keys and the
  // index would not find one by the other.
  V[4] = 'x';  // junk after the terminator is not part of the value
  EXPECT_EQ(Key(D, V), (TFieldBytes{'a', 'b', 0, 0, 0, 0, 0}));
}

TEST(FieldKey, CaseInsensitiveStringKeysIgnoreLetterCase) {
  TCairnFieldDefinition D = Field(dtString, subNone, 10);
  const uint32_t Locales[] = {0, 1033, 1031};
  for (uint32_t L : Locales) {
    EXPECT_EQ(Key(D, TextValue(D, "abc"), L, true), Key(D, TextValue(D, "ABC"), L, true)) << L;
    // The counterpart of the check above: without the flag the case must survive, or a builder
    // that always folds would pass.
    EXPECT_NE(Key(D, TextValue(D, "abc"), L, false), Key(D, TextValue(D, "ABC"), L, false)) << L;
    // Accented letters of the code page are cased too: e-acute and E-acute.
    EXPECT_EQ(Key(D, TextValue(D, "\xE9t\xE9"), L, true),
              Key(D, TextValue(D, "\xC9T\xC9"), L, true))
        << L;
  }
}

TEST(FieldKey, StringKeysOfALocaleCompareByItsCollation) {
  // The key keeps the text; the cursor compares keys of a table with a locale by its collation,
  // where a-umlaut sorts with a, before b, although its byte is above z.
  TCairnFieldDefinition D = Field(dtString, subNone, 10);
  auto Text = [&](std::string_view T) {
    // The result includes the zero fill after the text, just as a key does.
    TFieldBytes K = Key(D, TextValue(D, T), 1031);
    return std::string(K.begin(), K.end());
  };
  // std::string compares its characters as unsigned bytes, so 0xE4 is above 'b', which is 0x62.
  EXPECT_GT(Text("\xE4"), Text("b"));  // byte order
  EXPECT_LT(CompareLocaleStrings(1031, Text("\xE4"), Text("b"), 0, false), 0);
  // The literal is split because a hex escape takes every hex digit that follows, and 'b' is one.
  EXPECT_LT(CompareLocaleStrings(1031, Text("a"),
                                 Text("\xE4"
                                      "b"),
                                 0, false),
            0);
  // With a-umlaut sorting alongside a, the second letters decide, and c comes after b.
  EXPECT_GT(CompareLocaleStrings(1031,
                                 Text("\xE4"
                                      "c"),
                                 Text("ab"), 0, false),
            0);
}

// ---- Default, minimum and maximum texts ----

TEST(FieldValueText, AcceptsWhatEachTypeCanHold) {
  struct Case {
    const char* Text;
    uint8_t Type;
    bool Valid;
  };
  // Empty text passes for a blob too, where "x" is refused. Numbers are tried at the edges of
  // their range: 70000 is too large for dtSmallInt but fits dtInteger. Decimals take at most four
  // places, and February 29 needs a leap year. A timestamp may be a date, a time, or both with
  // exactly one space between, and accepts all three CURRENT_ words in any letter case; a date
  // refuses CURRENT_TIME and CURRENT_TIMESTAMP. Type 13 and dtNone have no format to check, so
  // their text passes.
  const Case Cases[] = {
      {"", dtBlob, true},
      {"", dtInteger, true},
      {"anything", dtString, true},
      {"xyz", dtBytes, true},
      {"xyz", dtVarBytes, true},
      {"x", dtBlob, false},
      {"TRUE", dtBoolean, true},
      {"false", dtBoolean, true},
      {"yes", dtBoolean, false},
      {"1", dtBoolean, false},
      {"-32768", dtSmallInt, true},
      {"32767", dtSmallInt, true},
      {"70000", dtSmallInt, false},
      {"70000", dtInteger, true},
      {"65535", dtWord, true},
      {"-1", dtWord, false},
      {"2147483648", dtInteger, false},
      {"9223372036854775807", dtLargeInt, true},
      {"9223372036854775808", dtLargeInt, false},
      {"1.5", dtInteger, false},
      {"1.5", dtFloat, true},
      {"-2.25", dtFloat, true},
      {"1,5", dtFloat, false},
      {"abc", dtFloat, false},
      {"12.3456", dtDecimal, true},
      {"12.34567", dtDecimal, false},
      {"-7", dtDecimal, true},
      {"1,5", dtDecimal, false},
      {"CURRENT_DATE", dtDate, true},
      {"current_date", dtDate, true},
      {"2024-02-29", dtDate, true},
      {"2024-02-30", dtDate, false},
      {"2023-02-29", dtDate, false},
      {"CURRENT_TIME", dtDate, false},
      {"Current_Time", dtTime, true},
      {"12:30 PM", dtTime, true},
      {"12:30:15.250", dtTime, true},
      {"25:00", dtTime, false},
      {"12:30 XM", dtTime, false},
      {"CURRENT_TIMESTAMP", dtTimestamp, true},
      {"current_date", dtTimestamp, true},
      {"CURRENT_TIME", dtTimestamp, true},
      {"2024-05-01 08:15", dtTimestamp, true},
      {"2024-05-01", dtTimestamp, true},
      {"08:15:00", dtTimestamp, true},
      {"2024-05-01  08:15", dtTimestamp, false},
      {"2024-05-01 12:30 pm", dtTimestamp, true},
      {"2024-05-01 25:00", dtTimestamp, false},
      {"CURRENT_TIMESTAMP", dtDate, false},
      {"whatever", 13, true},
      {"whatever", dtNone, true},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(IsValidFieldValueText(C.Text, C.Type), C.Valid) << C.Text << " / " << int(C.Type);
}

}  // namespace
}  // namespace cairn

/*
 * Checks how values are written into a raw record buffer, filled from defaults, held against their
 * bounds, hashed and compared for changes, and how a value is converted to another column type.
 * The fixture keeps the field definitions and one record that belong together: Layout must run
 * first, because it gives the fields the offsets by which the other helpers reach into the record.
 * Values go in through the engine's write routines and are mostly read back as plain bytes, so the
 * tests pin down the storage format itself. A field's slot starts with a has-value byte at Offset,
 * and its data follows at Offset + 1. The tests of digests, counters and conversions need no
 * record and stand outside the fixture.
 */
#include "engine/cursor/record_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"

namespace cairn {
namespace {

// Offset and DataSize are not set here. A field built this way can be used on a record only after
// ValidateFieldDefinitions, or for a lone conversion after CalculateFieldDataSize.
TCairnFieldDefinition RecordField(uint16_t Num, std::string_view Name, uint8_t DataType,
                                  uint16_t Length = 0, uint8_t SubType = subNone) {
  TCairnFieldDefinition F;
  F.FieldNum = Num;
  F.FieldName = std::string(Name);
  F.DataType = DataType;
  F.SubType = SubType;
  F.Length = Length;
  return F;
}

// The span counts the terminating zero, so "" is a value of one byte and not an empty span. It
// points into the caller's characters and copies nothing.
std::span<const uint8_t> Text(const char* S) {
  return {reinterpret_cast<const uint8_t*>(S), std::strlen(S) + 1};
}

class RecordValuesTest : public ::testing::Test {
 public:
  RecordValuesTest() : Errors(Manager, "Clients", "Data") {}

  // Lays the fields out as table creation does and sizes a record for them.
  void Layout(std::vector<TCairnFieldDefinition> F) {
    Fields = std::move(F);
    // Validation fills in each field's DataSize and Offset, so it comes before the record is sized
    // and before any accessor below is used. The record then starts as zeros, which makes every
    // field NULL because all has-value bytes are 0.
    ValidateFieldDefinitions(Errors, true, Fields, false);
    Record.assign(CalculateRecordLength(Fields), 0);
  }
  const TCairnFieldDefinition& F(size_t I) const { return Fields[I - 1]; }
  // Reads up to the first zero byte, so it depends on the stored text being terminated inside its
  // slot.
  std::string StringAt(size_t I) const {
    return std::string(reinterpret_cast<const char*>(&Record[F(I).Offset + 1]));
  }
  // GetFieldValue returns true for a NULL field, not for a field that has a value.
  bool Blank(size_t I) const { return GetFieldValue(F(I), Record); }
  int32_t Int32At(size_t I) const {
    int32_t V;
    // Copied rather than read through a pointer because field data has no alignment: the first
    // field starts at 25, so its data starts at 26.
    std::memcpy(&V, &Record[F(I).Offset + 1], 4);
    return V;
  }
  double DoubleAt(size_t I) const {
    double V;
    std::memcpy(&V, &Record[F(I).Offset + 1], 8);
    return V;
  }
  template <class T>
  void Put(size_t I, T Value) {
    // The value is padded with zeros or cut to the field's DataSize. A four-byte handle put into
    // an eight-byte BLOB slot therefore leaves the signature half zero.
    std::vector<uint8_t> B(F(I).DataSize, 0);
    std::memcpy(B.data(), &Value, std::min(sizeof(T), B.size()));
    PutFieldValue(F(I), Record, B, {});
  }
  // Turns the outcome into a number the case table can compare: the engine's error code, or 0 when
  // the record passes. It also expects each error raised to name the field at fault.
  uint16_t CheckCode() {
    try {
      CheckRecordValues(Errors, Fields, Record, 0);
    } catch (const ECairnEngineError& E) {
      EXPECT_FALSE(E.ErrorFieldName().empty());
      return E.ErrorCode();
    }
    return 0;
  }

  // Must stay declared before Errors, whose constructor receives it: members are initialised in
  // the order of their declaration.
  TCairnEngineManager Manager;
  TCairnDefinitionErrors Errors;
  std::vector<TCairnFieldDefinition> Fields;
  std::vector<uint8_t> Record;
};

TEST_F(RecordValuesTest, StringsAreTrimmedCasedAndEmptyMeansNull) {
  Layout({RecordField(1, "Name", dtString, 10), RecordField(2, "Code", dtString, 6, subFixed),
          RecordField(3, "Upper", dtString, 10), RecordField(4, "Lower", dtString, 10)});
  Fields[2].CharCase = fcUpperCase;
  Fields[3].CharCase = fcLowerCase;

  PutFieldValue(F(1), Record, Text("abc  "), {});
  EXPECT_EQ(StringAt(1), "abc");
  EXPECT_FALSE(Blank(1));
  PutFieldValue(F(1), Record, Text("abc  "), {.LocaleID = 0, .SuppressTrimming = true});
  EXPECT_EQ(StringAt(1), "abc  ");
  // A fixed-length string keeps its trailing blanks even though trimming is not suppressed.
  PutFieldValue(F(2), Record, Text("ab  "), {});
  EXPECT_EQ(StringAt(2), "ab  ");
  PutFieldValue(F(3), Record, Text("abc"), {});
  EXPECT_EQ(StringAt(3), "ABC");
  // The literal is in two pieces because B and c are hexadecimal digits and would otherwise be
  // read as part of the \xC4 escape. The case change has to cover letters beyond ASCII: C4 becomes
  // E4.
  PutFieldValue(F(4), Record, Text("\xC4" "Bc"), {});
  EXPECT_EQ(StringAt(4), "\xE4" "bc");
  // At most DataSize - 1 characters, the rest of the slot zero.
  PutFieldValue(F(1), Record, Text("0123456789ABCDEF"), {});
  // Length 10 gives a DataSize of 11, so ten of the sixteen characters fit beside the terminator.
  EXPECT_EQ(StringAt(1), "0123456789");
  PutFieldValue(F(1), Record, Text("xy"), {});
  // "xy" and its terminator take bytes 0 to 2 of the data. Byte 3 held the '3' of the previous,
  // longer value, so a zero here proves that the rest of the slot is cleared.
  EXPECT_EQ(Record[F(1).Offset + 1 + 3], 0);

  // Blanks alone are trimmed to an empty text, and an empty text is stored as NULL.
  for (const char* Empty : {"", "   "}) {
    PutFieldValue(F(1), Record, Text(Empty), {});
    EXPECT_TRUE(Blank(1)) << '"' << Empty << '"';
  }
  PutFieldValue(F(1), Record, Text("x"), {});
  // For a string, setting NULL also wipes the text; a BLOB slot keeps its contents, as the next
  // test shows.
  PutFieldNull(F(1), Record);
  EXPECT_TRUE(Blank(1));
  EXPECT_EQ(StringAt(1), "");
}

TEST_F(RecordValuesTest, BooleansAreNormalisedAndBlobsKeepTheirSlot) {
  Layout({RecordField(1, "Active", dtBoolean), RecordField(2, "Notes", dtBlob, 0, subMemo)});
  // The two bytes are 00 01, so only the high one is set. Looking at the low byte alone would
  // store False; any non-zero value has to become 1, 0.
  Put<uint16_t>(1, 0x0100);
  EXPECT_EQ(Record[F(1).Offset + 1], 1);
  EXPECT_EQ(Record[F(1).Offset + 2], 0);

  // A negated handle: non-NULL unless the value is empty.
  Put<int32_t>(2, -3);
  EXPECT_FALSE(Blank(2));
  std::vector<uint8_t> Handle = {0xFD, 0xFF, 0xFF, 0xFF};
  // The last argument says that the value is empty, which makes the field NULL although the
  // handle, again -3, is negative.
  PutFieldValue(F(2), Record, Handle, {}, true);
  EXPECT_TRUE(Blank(2));
  // A block number leaves the has-value byte as it was; NULL keeps the slot.
  Put<int32_t>(2, 17);
  EXPECT_TRUE(Blank(2));
  // Set by hand, since writing the block number 17 did not mark the field as having a value.
  // Without this the NULL check below would pass even if PutFieldNull did nothing.
  Record[F(2).Offset] = 1;
  PutFieldNull(F(2), Record);
  EXPECT_TRUE(Blank(2));
  EXPECT_EQ(Int32At(2), 17);
  // Two bytes are too few for a BLOB handle or block number, so the write raises.
  EXPECT_THROW(PutFieldValue(F(2), Record, std::vector<uint8_t>{1, 2}, {}), Exception);
}

TEST_F(RecordValuesTest, InitRecordConvertsEveryDefault) {
  Layout({RecordField(1, "S", dtString, 40), RecordField(2, "D", dtDate),
          RecordField(3, "B", dtBoolean), RecordField(4, "Small", dtSmallInt),
          RecordField(5, "I", dtInteger), RecordField(6, "W", dtWord), RecordField(7, "F", dtFloat),
          RecordField(8, "Dec", dtDecimal), RecordField(9, "T", dtTime),
          RecordField(10, "TS", dtTimestamp), RecordField(11, "L", dtLargeInt),
          RecordField(12, "G", dtString, 38), RecordField(13, "Today", dtDate),
          RecordField(14, "Now", dtTimestamp), RecordField(15, "At", dtTimestamp),
          RecordField(16, "Memo", dtBlob, 0, subMemo), RecordField(17, "None", dtInteger)});
  const char* Defaults[] = {"Oslo  ", "2024-02-29", "true", "-12", "123456", "65535", "2.5",
                            "12.3456", "13:45:10", "2024-01-02 03:04:05", "-9000000000",
                            "current_guid", "CURRENT_DATE", "CURRENT_TIMESTAMP", "CURRENT_TIME",
                            "", ""};
  for (size_t I = 0; I < Fields.size(); ++I) Fields[I].Default = Defaults[I];
  Fields[7].Decimals = 2;
  // Repeats the validation now that the defaults and the decimal places are set; the run inside
  // Layout saw neither.
  ValidateFieldDefinitions(Errors, true, Fields, false);
  // Puts the texts back exactly as listed, the trailing blanks of "Oslo  " included, so that the
  // conversion below starts from them whatever validation left behind.
  for (size_t I = 0; I < Fields.size(); ++I) Fields[I].Default = Defaults[I];

  const TDateTime FixedNow = EncodeDate(2025, 6, 1) + EncodeTime(8, 30, 0, 0);
  // The CURRENT_ defaults can be compared for equality below only because the clock is held at
  // FixedNow.
  TClockOverride Clock(FixedNow);
  // Filled with a value that no expected result has throughout, so a slot that InitRecordValues
  // failed to write would show. The NULL fields need this too: their has-value bytes must be
  // cleared, not just left alone.
  Record.assign(Record.size(), 0xEE);
  InitRecordValues(Fields, Record, {});

  EXPECT_EQ(StringAt(1), "Oslo");
  int32_t Day = 0;
  ASSERT_TRUE(TryEncodeDayNumber(2024, 2, 29, Day));
  EXPECT_EQ(Int32At(2), Day);
  EXPECT_EQ(Record[F(3).Offset + 1], 1);
  // Put together low byte first; the cast to 16 bits restores the sign, as -12 is stored as F4 FF.
  EXPECT_EQ(static_cast<int16_t>(Record[F(4).Offset + 1] | Record[F(4).Offset + 2] << 8), -12);
  EXPECT_EQ(Int32At(5), 123456);
  EXPECT_EQ(Record[F(6).Offset + 1], 0xFF);
  EXPECT_EQ(DoubleAt(7), 2.5);
  TCairnBcd Bcd = TCairnBcd::ReadFrom(std::span<const uint8_t>(Record).subspan(F(8).Offset + 1).first<BcdRecordSize>());
  // The scaled form counts ten-thousandths, so 123500 is 12.35: 12.3456 is rounded to two places
  // and not cut to 12.34.
  EXPECT_EQ(BcdValueToCurrency(Bcd), TCurrency::FromScaled(123500));  // two places kept
  // Times are stored as milliseconds since midnight: 13:45:10 is 49,510 seconds, or 49,510,000.
  EXPECT_EQ(Int32At(9), ((13 * 60 + 45) * 60 + 10) * 1000);
  // A timestamp is stored as one floating-point count of milliseconds, made from a day number and
  // the time within that day.
  TTimeStamp Stamp{.Time = (3 * 3600 + 4 * 60 + 5) * 1000, .Date = 0};
  ASSERT_TRUE(TryEncodeDayNumber(2024, 1, 2, Stamp.Date));
  EXPECT_EQ(DoubleAt(10), TimeStampToMSecs(Stamp));
  int64_t Large;
  std::memcpy(&Large, &Record[F(11).Offset + 1], 8);
  EXPECT_EQ(Large, -9000000000LL);
  const std::string Guid = StringAt(12);
  // The generated text is exactly as long as the field, braces included. This is an assertion
  // because front and back below must not be called on an empty string.
  ASSERT_EQ(Guid.size(), 38u);
  EXPECT_EQ(Guid.front(), '{');
  EXPECT_EQ(Guid.back(), '}');
  EXPECT_EQ(Int32At(13), DateTimeToTimeStamp(FixedNow).Date);
  EXPECT_EQ(DoubleAt(14), TimeStampToMSecs(DateTimeToTimeStamp(FixedNow)));
  // The current time on 30 December 1899, day 0 of the date-time count.
  EXPECT_EQ(DoubleAt(15), TimeStampToMSecs({.Time = 8 * 3600 * 1000 + 30 * 60 * 1000, .Date = DateDelta}));
  // An empty default text means NULL, and the BLOB slot must then hold zero rather than the
  // filler.
  EXPECT_TRUE(Blank(16));
  EXPECT_EQ(Int32At(16), 0);
  EXPECT_TRUE(Blank(17));
}

TEST_F(RecordValuesTest, DefaultThatDoesNotConvertRaises) {
  Layout({RecordField(1, "I", dtInteger)});
  // Assigned after Layout because ValidateFieldDefinitions refuses a default that does not
  // convert, and the conversion would then never be reached.
  Fields[0].Default = "12x";
  EXPECT_THROW(InitRecordValues(Fields, Record, {}), EConvertError);
  // Well formed but above the 32-bit range, so an overflow has to raise just as a syntax error
  // does.
  Fields[0].Default = "99999999999";
  EXPECT_THROW(InitRecordValues(Fields, Record, {}), EConvertError);
}

TEST_F(RecordValuesTest, RequiredMinimumAndMaximum) {
  Layout({RecordField(1, "Name", dtString, 10), RecordField(2, "Flag", dtBoolean),
          RecordField(3, "Big", dtLargeInt), RecordField(4, "Born", dtDate),
          RecordField(5, "Amount", dtDecimal), RecordField(6, "Ratio", dtFloat)});
  struct Case {
    const char* What;
    // Receives the fixture instead of capturing it, and works on its fields and record directly.
    // This depends on the fixture's members being public.
    std::function<void(RecordValuesTest&)> Setup;
    uint16_t Code;
  };
  // NULL is treated differently by type. A NULL string is compared as an empty text and so falls
  // below the minimum "B", while a NULL boolean skips its bounds.
  const std::vector<Case> Cases = {
      {"required string set to empty",
       [](RecordValuesTest& T) {
         T.Fields[0].Required = true;
         PutFieldValue(T.F(1), T.Record, Text(""), {});
       },
       CAIRN_REQDERR},
      {"NULL string below minimum B", [](RecordValuesTest& T) { T.Fields[0].Minimum = "B"; }, CAIRN_MINVALERR},
      {"string above maximum",
       [](RecordValuesTest& T) {
         T.Fields[0].Maximum = "M";
         PutFieldValue(T.F(1), T.Record, Text("Z"), {});
       },
       CAIRN_MAXVALERR},
      {"string within bounds",
       [](RecordValuesTest& T) {
         T.Fields[0].Minimum = "B", T.Fields[0].Maximum = "M";
         PutFieldValue(T.F(1), T.Record, Text("Cat"), {});
       },
       0},
      {"False under minimum True",
       [](RecordValuesTest& T) {
         T.Fields[1].Minimum = "TRUE";
         T.Put<uint16_t>(2, 0);
       },
       CAIRN_MINVALERR},
      {"True over maximum False",
       [](RecordValuesTest& T) {
         T.Fields[1].Maximum = "false";
         T.Put<uint16_t>(2, 1);
       },
       CAIRN_MAXVALERR},
      {"NULL boolean is not compared", [](RecordValuesTest& T) { T.Fields[1].Minimum = "TRUE"; }, 0},
      {"large integer up to a 64-bit maximum",
       [](RecordValuesTest& T) {
         // The comparison must be made in 64 bits: cut to 32 bits this bound would be 705,032,704,
         // and the value one below the true bound would be refused.
         T.Fields[2].Maximum = "5000000000";
         T.Put<int64_t>(3, 4999999999LL);
       },
       0},
      {"large integer beyond a 64-bit maximum",
       [](RecordValuesTest& T) {
         T.Fields[2].Maximum = "5000000000";
         T.Put<int64_t>(3, 5000000001LL);
       },
       CAIRN_MAXVALERR},
      {"date before its minimum",
       [](RecordValuesTest& T) {
         T.Fields[3].Minimum = "2000-01-01";
         int32_t Day = 0;
         TryEncodeDayNumber(1999, 12, 31, Day);
         T.Put<int32_t>(4, Day);
       },
       CAIRN_MINVALERR},
      {"decimal over its maximum",
       [](RecordValuesTest& T) {
         T.Fields[4].Maximum = "10.5";
         TCairnBcd Bcd;
         // 105100 ten-thousandths are 10.51, one hundredth above the bound and so the nearest
         // larger value with two decimals.
         CurrencyToBcdValue(2, Bcd, TCurrency::FromScaled(105100));
         std::vector<uint8_t> B(BcdRecordSize);
         Bcd.WriteTo(std::span<uint8_t>(B).first<BcdRecordSize>());
         PutFieldValue(T.F(5), T.Record, B, {});
       },
       CAIRN_MAXVALERR},
      {"float that is no number",
       [](RecordValuesTest& T) {
         T.Fields[5].Minimum = "0", T.Fields[5].Maximum = "1";
         // Every ordered comparison with NaN is false, so a plain test for less than the minimum
         // or more than the maximum would let it through. The check has to catch it and reports it
         // as below the minimum.
         T.Put<double>(6, std::nan(""));
       },
       CAIRN_MINVALERR},
  };
  // Taken after Layout, so the copy holds the offsets as well. Each case starts from these fields
  // and a record of zeros, and the bounds set by one case cannot reach the next.
  const auto Saved = Fields;
  for (const Case& C : Cases) {
    Fields = Saved;
    Record.assign(Record.size(), 0);
    C.Setup(*this);
    EXPECT_EQ(CheckCode(), C.Code) << C.What;
  }
}

TEST_F(RecordValuesTest, HashCoversStoredValuesButNotBlobsOrHiddenFields) {
  Layout({RecordField(1, "Name", dtString, 10), RecordField(2, "Notes", dtBlob, 0, subMemo),
          RecordField(3, "Secret", dtInteger)});
  const uint16_t Length = static_cast<uint16_t>(Record.size());
  PutFieldValue(F(1), Record, Text("abc"), {});
  std::vector<uint8_t> Other = Record;
  // The record ID and byte 0 both lie in the 25-byte header. Changing them must not affect the
  // hash, or equal records would hash differently by their position.
  PutRecordIDOf(Other, 99);
  Other[0] = 1;
  // Only the BLOB slot differs.
  Other[F(2).Offset] = 1;
  Other[F(2).Offset + 1] = 7;
  Other[F(2).Offset + 5] = 9;
  EXPECT_EQ(CalcRecordHashOf(Fields, Record, Length, false), CalcRecordHashOf(Fields, Other, Length, false));
  // The hash reads the flag from the definitions at each call, so hiding the field is enough to
  // leave its changed byte out.
  Fields[2].Hidden = true;
  Other[F(3).Offset + 1] = 5;
  EXPECT_EQ(CalcRecordHashOf(Fields, Record, Length, false), CalcRecordHashOf(Fields, Other, Length, false));
  Fields[2].Hidden = false;
  // The same difference in Secret counts as soon as the field is visible again, which shows that
  // the equality above came from the flag.
  EXPECT_NE(CalcRecordHashOf(Fields, Record, Length, false), CalcRecordHashOf(Fields, Other, Length, false));
  // A table without BLOBs hashes every field byte, the header never.
  EXPECT_EQ(CalcRecordHashOf(Fields, Record, Length, true),
            MD5DigestOfBuffer(std::span<const uint8_t>(Record).subspan(25)));
}

// The layout worked out once per table hashes every record as the field-by-field copy does:
// plain fields only (the record hashed in place), hidden, BLOB and calculated fields anywhere
// (the copy), a short buffer, and records whose skipped bytes differ.
TEST_F(RecordValuesTest, HashLayoutHashesAsTheFieldCopy) {
  struct TCase {
    const char* Name;
    std::vector<TCairnFieldDefinition> Fields;
    int HiddenField;      // 1-based; 0: none
    int CalculatedField;  // 1-based; 0: none
    bool Tiled;  // the hashed fields come first, a hidden or calculated one may follow
  };
  const std::vector<TCase> Cases = {
      {"plain", {RecordField(1, "ID", dtInteger), RecordField(2, "Name", dtString, 20)}, 0, 0, true},
      {"one field", {RecordField(1, "Born", dtDate)}, 0, 0, true},
      {"hidden last",
       {RecordField(1, "ID", dtInteger), RecordField(2, "Count", dtInteger)}, 2, 0, true},
      {"hidden first",
       {RecordField(1, "Mark", dtBoolean), RecordField(2, "Name", dtString, 5)}, 1, 0, false},
      {"blob between",
       {RecordField(1, "Name", dtString, 10), RecordField(2, "Notes", dtBlob, 0, subMemo),
        RecordField(3, "Qty", dtFloat)}, 0, 0, false},
      {"calculated",
       {RecordField(1, "A", dtInteger), RecordField(2, "B", dtInteger)}, 0, 2, true},
  };
  // A fixed seed gives the same bytes on every run. The generator relies on unsigned wrap-around,
  // and bits 16 to 23 are used because its lowest bits repeat after very few steps.
  uint32_t Seed = 12345;
  auto Next = [&Seed] {
    Seed = Seed * 1103515245u + 12345u;
    return uint8_t(Seed >> 16);
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Layout(Case.Fields);
    if (Case.HiddenField) Fields[size_t(Case.HiddenField - 1)].Hidden = true;
    // Set after Layout, whose validation refuses a field already marked as computed. The field
    // therefore still has a slot in the record, which the hash has to leave out.
    if (Case.CalculatedField) Fields[size_t(Case.CalculatedField - 1)].ExpressionField = true;
    const uint16_t Length = static_cast<uint16_t>(Record.size());
    // Built once, after the flags are final, and then used for all forty rounds. A flag changed
    // later would not be seen by it.
    const TCairnRecordHashLayout Hashing = RecordHashLayout(Fields, Length);
    EXPECT_EQ(Hashing.Tiled, Case.Tiled);
    // Handed to every call and reused, so bytes left by an earlier record must not leak into a
    // later hash.
    std::vector<uint8_t> Scratch;
    std::vector<TMD5Digest> Seen;
    for (int Round = 0; Round < 40; ++Round) {
      for (uint8_t& Byte : Record) Byte = Next();
      // Half the records have the zero padding of a record made from a blank one.
      if (Round % 2 == 0 && Hashing.Tiled)
        std::fill(Record.begin() + std::ptrdiff_t(Hashing.TiledEnd), Record.end(), uint8_t{0});
      EXPECT_EQ(CalcRecordHashBy(Hashing, Record, Scratch),
                CalcRecordHashOf(Fields, Record, Length, false));
      Seen.push_back(CalcRecordHashBy(Hashing, Record, Scratch));
      // A buffer cut short leaves out the fields past its end, as the copy does.
      const std::span<const uint8_t> Short = std::span<const uint8_t>(Record).first(Length - 3);
      EXPECT_EQ(CalcRecordHashBy(Hashing, Short, Scratch),
                CalcRecordHashOf(Fields, Short, Length, false));
    }
    // Random records give different hashes: the hash reads the values.
    std::sort(Seen.begin(), Seen.end());
    // std::unique removes only neighbouring duplicates, which is why the digests are sorted first.
    // Reaching the end means that no two were equal.
    EXPECT_EQ(std::unique(Seen.begin(), Seen.end()), Seen.end());
  }
}

// Records are hashed with their padding done in place: it must give the general routine's
// digest for every length, around each block edge and the padding's (55, 56, 63, 64 bytes and
// on), for the published test messages and for random bytes.
TEST(RecordDigest, GivesTheDigestOfTheGeneralRoutine) {
  const std::vector<std::pair<std::string, std::string>> Published = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"}};
  for (const auto& [Text, Hex] : Published) {
    // Built from the string's size and so without the terminating zero, unlike the values for
    // record fields; the empty message is really zero bytes long.
    const std::span<const uint8_t> Bytes(reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
    EXPECT_EQ(MD5DigestToHex(RecordDigest(Bytes)), Hex) << '"' << Text << '"';
  }
  uint32_t Seed = 777;
  std::vector<uint8_t> Bytes(300);
  for (uint8_t& Byte : Bytes) {
    Seed = Seed * 1103515245u + 12345u;
    Byte = uint8_t(Seed >> 16);
  }
  // MD5 padding needs at least nine bytes, one marker and eight for the length. So 55 bytes is the
  // longest message that fits one 64-byte block, and 56 already needs a second. Running every
  // length to 300 crosses that edge several times.
  for (size_t Length = 0; Length <= Bytes.size(); ++Length) {
    const std::span<const uint8_t> Part = std::span<const uint8_t>(Bytes).first(Length);
    ASSERT_EQ(RecordDigest(Part), MD5DigestOfBuffer(Part)) << Length << " bytes";
  }
  // All ones and all zeros, where a lost carry or a wrong shift would show.
  for (const uint8_t Fill : {uint8_t{0}, uint8_t{0xFF}})
    for (const size_t Length : {size_t{55}, size_t{56}, size_t{64}, size_t{119}, size_t{120}}) {
      // 119 and 120 are 64 + 55 and 64 + 56, the same padding edge one block further on.
      const std::vector<uint8_t> Same(Length, Fill);
      EXPECT_EQ(RecordDigest(Same), MD5DigestOfBuffer(Same)) << Length << " bytes of " << int(Fill);
    }
}

// The record hash leaves BLOB slots out, so a changed BLOB can be noticed only by its signature.
// The block half of the slot must be ignored, because it may differ without any change to the
// data.
TEST_F(RecordValuesTest, ChangeDetectionSeesBlobSignaturesAndIgnoresHandles) {
  Layout({RecordField(1, "Name", dtString, 10), RecordField(2, "Notes", dtBlob, 0, subMemo)});
  std::vector<uint8_t> Now = Record;
  EXPECT_FALSE(RecordChangedSince(Fields, Record, Now));
  // The block half may hold this cursor's negated handle.
  Now[F(2).Offset + 1] = 0xFD;
  EXPECT_FALSE(RecordChangedSince(Fields, Record, Now));
  Now[F(2).Offset + 1 + BlobSlotSignatureOffset] = 2;
  EXPECT_TRUE(RecordChangedSince(Fields, Record, Now));
  Now = Record;
  // One flipped bit in the hash kept in the header is enough to count as a change, though no field
  // byte differs.
  Now[RecordHeaderOffsets::RecordHash + 3] ^= 1;
  EXPECT_TRUE(RecordChangedSince(Fields, Record, Now));
}

TEST(RecordCounters, AutoIncWrapsAndFollowsGivenValues) {
  EXPECT_EQ(NextAutoIncValue(0), 1);
  EXPECT_EQ(NextAutoIncValue(41), 42);
  // The largest value is followed by 1, neither by 0 nor by a negative number.
  EXPECT_EQ(NextAutoIncValue(INT32_MAX), 1);
  EXPECT_EQ(AutoIncValueAfterInsert(10, 5), 10);
  EXPECT_EQ(AutoIncValueAfterInsert(10, 50), 50);
  // After the wrap the counter must come down to 1. Simply keeping the larger of the two numbers,
  // as the two lines above might suggest, would leave it at INT32_MAX for good.
  EXPECT_EQ(AutoIncValueAfterInsert(INT32_MAX, 1), 1);
}

// Values converted for a column: what the column cannot hold is refused, never cut to low bits.
TEST(ConvertValueForField, NumbersThatDoNotFitTheColumnAreRefused) {
  // Writes the low byte first and keeps Size bytes, so le(70000, 4) is 70 11 01 00. Callers cast
  // negative numbers to the source's width first.
  auto le = [](uint64_t V, size_t Size) {
    std::vector<uint8_t> B(Size);
    for (size_t i = 0; i < Size; ++i) B[i] = static_cast<uint8_t>(V >> (8 * i));
    return B;
  };
  auto dbl = [&](double V) {
    uint64_t Raw;
    std::memcpy(&Raw, &V, 8);
    return le(Raw, 8);
  };
  auto text = [](const char* S) { return std::vector<uint8_t>(S, S + std::strlen(S) + 1); };
  struct Case {
    const char* Name;
    uint8_t SourceType;
    std::vector<uint8_t> Source;
    uint8_t TargetType;
    uint16_t TargetLength;
    bool Fits;
    int64_t Expected;  // the stored value read back at the column's width
  };
  const Case Cases[] = {
      {"integer 70000 into smallint", dtInteger, le(70000, 4), dtSmallInt, 0, false, 0},
      {"integer 32767 into smallint", dtInteger, le(32767, 4), dtSmallInt, 0, true, 32767},
      {"integer -1 into word", dtInteger, le(uint32_t(-1), 4), dtWord, 0, false, 0},
      {"smallint -1 into word", dtSmallInt, le(uint16_t(-1), 2), dtWord, 0, false, 0},
      {"largeint 2^31 into integer", dtLargeInt, le(uint64_t(1) << 31, 8), dtInteger, 0, false, 0},
      {"largeint -2^31 into integer", dtLargeInt, le(uint64_t(-(int64_t(1) << 31)), 8), dtInteger,
       0, true, INT32_MIN},
      {"integer -7 into largeint", dtInteger, le(uint32_t(-7), 4), dtLargeInt, 0, true, -7},
      {"text '70000' into smallint", dtString, text("70000"), dtSmallInt, 0, false, 0},
      {"text '-12' into smallint", dtString, text("-12"), dtSmallInt, 0, true, -12},
      {"text 'abc' into integer", dtString, text("abc"), dtInteger, 0, false, 0},
      {"float 1e10 into integer", dtFloat, dbl(1e10), dtInteger, 0, false, 0},
      {"float 1e30 into largeint", dtFloat, dbl(1e30), dtLargeInt, 0, false, 0},
      {"float -12.5 into integer", dtFloat, dbl(-12.5), dtInteger, 0, true, -12},
      {"boolean into smallint", dtBoolean, le(1, 2), dtSmallInt, 0, true, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCairnFieldDefinition Target = RecordField(1, "F", C.TargetType, C.TargetLength);
    CalculateFieldDataSize(Target);
    std::vector<uint8_t> Buffer = C.Source;
    // The conversion writes its result over the source, so the buffer must hold the larger of the
    // two: an integer grows from 4 to 8 bytes as a largeint. The filler shows whether the new
    // bytes are written: for -7 they must become FF and not stay CC.
    Buffer.resize(std::max<size_t>(Buffer.size(), Target.DataSize) + 4, 0xCC);
    ASSERT_EQ(ConvertValueForField(C.SourceType, int32_t(C.Source.size()), 0, Buffer, Target),
              C.Fits);
    // After a refusal nothing is expected of the buffer's contents.
    if (!C.Fits) continue;
    uint64_t Raw = 0;
    for (size_t i = 0; i < Target.DataSize; ++i) Raw |= uint64_t{Buffer[i]} << (8 * i);
    // Shifting left and back right extends the sign from the column's width: for -12 in a
    // smallint, Raw is FFF4 and Bits is 48. A word above 32767 would come out negative here, so a
    // case that stores one needs its expected value written that way.
    const unsigned Bits = 64 - 8 * Target.DataSize;
    const int64_t Value = Target.DataSize == 8 ? int64_t(Raw) : int64_t(Raw << Bits) >> Bits;
    EXPECT_EQ(Value, C.Expected);
  }
  // Texts are cut to the column as every string write cuts them.
  TCairnFieldDefinition Short = RecordField(1, "S", dtString, 4);
  CalculateFieldDataSize(Short);
  std::vector<uint8_t> Long = text("abcdefghij");
  // The source size of 11 counts the terminator. Length 4 gives a DataSize of 5, so four
  // characters and a zero remain.
  ASSERT_TRUE(ConvertValueForField(dtString, int32_t(Long.size()), 0, Long, Short));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Long.data())), "abcd");
  // A buffer that cannot take the column's value is refused rather than overrun.
  TCairnFieldDefinition Wide = RecordField(1, "L", dtLargeInt);
  CalculateFieldDataSize(Wide);
  // Holds the 4-byte source but not the 8 bytes of the result.
  std::vector<uint8_t> Narrow = le(5, 4);
  EXPECT_FALSE(ConvertValueForField(dtInteger, 4, 0, Narrow, Wide));
}

}  // namespace
}  // namespace cairn

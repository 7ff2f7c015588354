// Table streams: saving the visible records and loading them into another table, converting
// values and matching fields by name; keeping record identities for cache tables; older stream
// versions; every structural fault of a stream; and the requests of a remote cursor.

#include <gtest/gtest.h>

#include "engine/cursor/record_values.h"
#include "engine/cursor/table_stream.h"
#include "engine/storage/signature.h"
#include "tests/engine/cursor/bulk_test_helpers.h"
#include "tests/engine/cursor/remote_notes_fixture.h"

namespace cairn::testing {
namespace {

// A stream put together by hand, for versions and faults the engine does not write.
class TStreamBytes {
 public:
  // Starts the stream afresh with the signature, an 8-byte version and a 2-byte field count. It
  // must come first: it replaces the bytes gathered so far, and the version kept here decides how
  // Field and RecordHeader lay out theirs.
  TStreamBytes& Head(int64_t Version, uint16_t FieldCount) {
    const TMD5Digest& digest = DefaultSignatureDigest();
    FBytes.assign(digest.begin(), digest.end());
    Little(static_cast<uint64_t>(Version), 8);
    FVersion = Version;
    return Little(FieldCount, 2);
  }
  // Writes a field descriptor: type, data size, a zero byte, the name's length in one byte and the
  // name without a terminator. An INTEGER named ID takes 7 bytes with a wide size and 6 with a
  // narrow one.
  TStreamBytes& Field(uint8_t Type, uint16_t Size, std::string_view Name) {
    FBytes.push_back(Type);
    // In older versions only the low byte of the size is written, so a size given for them has to
    // stay below 256.
    Little(Size, FVersion >= StreamWideDataSizeVersion ? 2 : 1);
    FBytes.push_back(0);
    FBytes.push_back(static_cast<uint8_t>(Name.size()));
    FBytes.insert(FBytes.end(), Name.begin(), Name.end());
    return *this;
  }
  // Goes before the values of each record in streams that keep identities; plain record streams go
  // straight from the descriptors to the values.
  TStreamBytes& RecordHeader(int32_t Number, int32_t RecordID, uint8_t Status = 0) {
    Little(static_cast<uint32_t>(Number), 4);
    Little(static_cast<uint32_t>(RecordID), 4);
    // A fixed filler instead of a real hash, so that a test can tell a hash taken from the stream
    // from one the engine computed.
    if (FVersion >= StreamRecordHashVersion) FBytes.insert(FBytes.end(), RecordHashSize, 0x33);
    FBytes.push_back(Status);
    return *this;
  }
  TStreamBytes& Int(int32_t Value) {
    FBytes.push_back(StreamValuePresent);
    return Little(static_cast<uint32_t>(Value), 4);
  }
  // Pads the value with zeros to the field's data size. Value must not be longer than Size, as the
  // count of padding bytes is unsigned and would wrap.
  TStreamBytes& Text(std::string_view Value, uint16_t Size) {
    FBytes.push_back(StreamValuePresent);
    FBytes.insert(FBytes.end(), Value.begin(), Value.end());
    FBytes.insert(FBytes.end(), Size - Value.size(), 0);
    return *this;
  }
  // A NULL is its flag byte alone; the reader must not expect value bytes after it.
  TStreamBytes& Null() {
    FBytes.push_back(0);
    return *this;
  }
  // Writes the low byte first, so Little(10, 4) gives 10, 0, 0, 0. A Size smaller than the value
  // needs drops the high bytes, which the tests also use to write cut-off values.
  TStreamBytes& Little(uint64_t Value, int Size) {
    for (int i = 0; i < Size; ++i) FBytes.push_back(static_cast<uint8_t>(Value >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> Bytes() const { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
  int64_t FVersion = TableStreamVersion;
};

// Gives the error code, a space and the text, as in "11312 Invalid ...", or an empty string when
// nothing was thrown. Exceptions of other types pass through and fail the test.
std::string MessageOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const ECairnEngineError& E) {
    return std::to_string(E.ErrorCode()) + " " + E.what();
  }
  return "";
}

class StreamTest : public BulkTest {
 protected:
  // A table of the Clients structure opened as the engine's own temporary table.
  std::unique_ptr<TCairnCursor> OpenTemporary(std::string_view Name) {
    // The table is first created like any other; what makes it temporary are the flags, which must
    // be set before OpenCursor. Only such a table accepts a load with smKeepIdentity in these
    // tests.
    CreateClients(Name);
    auto cursor = std::make_unique<TCairnCursor>(Db.Database());
    cursor->SetTableName(Name);
    cursor->SetTemporary(true);
    cursor->SetExclusive(true);
    cursor->OpenCursor();
    return cursor;
  }
  static std::vector<uint8_t> Save(TCairnCursor& C, uint8_t Mode = smRecords) {
    // The buffer starts with a stray byte, so a save that appended instead of replacing would show
    // up in the first byte.
    std::vector<uint8_t> stream{0xAB};
    C.SaveToStream(stream, Mode, false);
    return stream;
  }
  // Lists the RecordIDs in the cursor's current order, not in the order they were given out, and
  // leaves the cursor at the end of the table.
  static std::vector<int32_t> RecordIDs(TCairnCursor& C) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(record) == 0) ids.push_back(GetRecordIDOf(record));
    return ids;
  }
};

TEST_F(StreamTest, SavedRecordsLoadIntoAnotherTableAsTheyWereWithNewRecordIDs) {
  auto source = Clients(3);
  EditRow(*source, 2, {"2", "C2", "a longer note for the second client"});
  const std::vector<uint8_t> stream = Save(*source);
  EXPECT_NE(stream.front(), 0xAB) << "saving replaces what the buffer held";

  CreateClients("Copy");
  auto copy = Open("Copy");
  // This row takes RecordID 1 in the copy, so the three loaded records cannot keep their own
  // numbers 1 to 3 and get 2 to 4.
  AppendRow(*copy, {"100", "Earlier", "x"});
  copy->LoadFromStream(stream, smRecords, false, false);
  std::vector<TRow> expected = Rows(*source);
  expected.push_back({"100", "Earlier", "x"});
  EXPECT_EQ(Rows(*copy), expected);
  EXPECT_EQ(RecordIDs(*source), (std::vector<int32_t>{1, 2, 3}));
  // The row with ID 100 sorts last but was added first, hence the 1 at the end.
  EXPECT_EQ(RecordIDs(*copy), (std::vector<int32_t>{2, 3, 4, 1}));
}

TEST_F(StreamTest, ValuesOfAnotherTypeAreConvertedAndOnesThatDoNotFitAreRefused) {
  auto source = Clients(2);
  Create("Wide",
         {TestField(1, "ID", dtLargeInt), TestField(2, "Name", dtString, 30),
          TestField(3, "Notes", dtBlob, 0, subMemo)},
         {}, 0);
  auto wide = Open("Wide");
  wide->LoadFromStream(Save(*source), smRecords, false, false);
  EXPECT_EQ(Rows(*wide), Rows(*source));

  // A LARGEINT an INTEGER column cannot hold: the records before it stay loaded.
  AppendRow(*wide, {"5000000000", "Big", "b"});
  CreateClients("Narrow");
  auto narrow = Open("Narrow");
  const std::string message =
      MessageOf([&] { narrow->LoadFromStream(Save(*wide), 0, false, false); });
  EXPECT_NE(message.find("11312"), std::string::npos) << message;
  EXPECT_NE(message.find("Invalid data value in stream data"), std::string::npos) << message;
  EXPECT_EQ(Keys(Rows(*narrow)), (std::vector<std::string>{"1", "2"}));
}

TEST_F(StreamTest, AFieldTheTableLacksFailsBeforeAnyRecord) {
  auto source = Clients(2);
  // Notes is missing here. The fields are matched before the first record is read, which is why
  // the table is still empty after the error.
  Create("Short", {TestField(1, "ID", dtInteger), TestField(2, "Name", dtString, 20)}, {}, 0);
  auto target = Open("Short");
  EXPECT_EQ(CodeOf([&] { target->LoadFromStream(Save(*source), smRecords, false, false); }),
            CAIRN_OUTOFRANGE);
  EXPECT_TRUE(Rows(*target).empty());
}

TEST_F(StreamTest, AStreamOfVersion401WithOneByteDataSizesLoads) {
  CreateClients();
  auto target = Open("Clients");
  // Taken from the table so that the stream's text has the width the engine expects; this stream
  // stores it in a single byte.
  const uint16_t nameSize = target->GetFieldDefinitionByPos(2)->DataSize;
  // The name is in capitals here and mixed case in other streams for the same structure, and both
  // are matched. Notes is not in the stream at all, so it loads as NULL.
  const std::vector<uint8_t> stream = TStreamBytes()
                                          .Head(40100, 2)
                                          .Field(dtInteger, 4, "ID")
                                          .Field(dtString, nameSize, "NAME")
                                          .Int(7)
                                          .Text("Seven", nameSize)
                                          .Int(8)
                                          .Null()
                                          .Bytes();
  target->LoadFromStream(stream, smRecords, false, false);
  EXPECT_EQ(Rows(*target), (std::vector<TRow>{{"7", "Seven", "null"}, {"8", "null", "null"}}));
}

TEST_F(StreamTest, ProgressRunsToOneHundredAndAnEmptyBufferReportsOnlyThat) {
  auto source = Clients(3);
  std::vector<uint16_t> reported;
  source->SetOnProgress([&](uint16_t Percent) { reported.push_back(Percent); });
  std::vector<uint8_t> stream;
  source->SaveToStream(stream, smRecords, true);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 100);
  // Percentages may repeat but must not go back.
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));

  CreateClients("Copy");
  auto copy = Open("Copy");
  copy->SetOnProgress([&](uint16_t Percent) { reported.push_back(Percent); });
  // Both cursors report into the same list, so it is emptied before each new check.
  reported.clear();
  // An empty buffer is no error, although it lacks even a signature: the load ends at once and
  // reports 100.
  copy->LoadFromStream({}, smRecords, true, false);
  EXPECT_EQ(reported, std::vector<uint16_t>{100});
  EXPECT_TRUE(Rows(*copy).empty());

  // A stream of no records loads nothing; without SendProgress nothing is reported.
  CreateClients("Empty");
  auto empty = Open("Empty");
  reported.clear();
  copy->LoadFromStream(Save(*empty), smRecords, false, false);
  source->SaveToStream(stream, smRecords, false);
  // Covers the load and the save together; both cursors still have their handlers, so only the
  // false argument keeps them silent.
  EXPECT_TRUE(reported.empty());
  EXPECT_TRUE(Rows(*copy).empty());
}

TEST_F(StreamTest, KeepingIdentitiesKeepsRecordIDsAndHashesAndRefusesADuplicate) {
  auto source = Clients(3);
  // Leaves RecordIDs 2 and 3. With the first row still there, kept numbers would look the same as
  // numbers given out afresh from 1.
  DeleteRow(*source, 1);
  std::vector<std::array<uint8_t, RecordHashSize>> hashes;
  std::vector<uint8_t> record(source->RecordSize());
  source->SetToBegin();
  while (source->GetNextRecord(record) == 0) hashes.push_back(TCairnCursor::GetRecordHash(record));
  const std::vector<uint8_t> stream = Save(*source, smKeepIdentity);

  auto cache = OpenTemporary("Cache");
  cache->LoadFromStream(stream, smKeepIdentity, false, false);
  EXPECT_EQ(RecordIDs(*cache), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Rows(*cache), Rows(*source));
  std::vector<uint8_t> loaded(cache->RecordSize());
  cache->SetToBegin();
  // The hashes were read in the source's order, and both tables have the same rows and order, so
  // they can be compared one by one.
  for (const auto& hash : hashes) {
    ASSERT_EQ(cache->GetNextRecord(loaded), 0);
    EXPECT_EQ(TCairnCursor::GetRecordHash(loaded), hash);
  }
  // Appends after it go on from the highest RecordID kept.
  AppendRow(*cache, {"9", "C9", "n"});
  // The highest RecordID kept is 3, so the appended row gets 4.
  EXPECT_EQ(RecordIDs(*cache).back(), 4);

  // The same stream again collides at its first record, RecordID 2, so nothing of it is added and
  // the three rows stay as they were.
  const std::string message =
      MessageOf([&] { cache->LoadFromStream(stream, smKeepIdentity, false, false); });
  EXPECT_NE(message.find("Duplicate RecordID 2"), std::string::npos) << message;
  EXPECT_EQ(Keys(Rows(*cache)), (std::vector<std::string>{"2", "3", "9"}));

  // A table of the application's own hands out its RecordIDs itself.
  CreateClients("Copy");
  auto copy = Open("Copy");
  EXPECT_EQ(CodeOf([&] { copy->LoadFromStream(stream, smKeepIdentity, false, false); }),
            CAIRN_LOADSTREAMERROR);
  EXPECT_TRUE(Rows(*copy).empty());
}

TEST_F(StreamTest, StreamsFrom418OnCarryTheRecordHashAndOlderOnesGetOneComputed) {
  auto source = Clients(1);
  std::vector<uint8_t> record(source->RecordSize());
  source->SetToBegin();
  ASSERT_EQ(source->GetNextRecord(record), 0);
  const std::vector<uint8_t> stream = Save(*source, smKeepIdentity);
  TCairnStreamReader reader(stream);
  TMD5Digest digest{};
  uint16_t count = 0;
  // The reader has no random access here: signature, version, field count, descriptors and record
  // header must be read in stream order, and the && chain keeps that order and stops at the first
  // failure.
  ASSERT_TRUE(reader.ReadSignature(digest) && reader.ReadVersion() && reader.ReadFieldCount(count));
  EXPECT_EQ(reader.Version(), TableStreamVersion);
  TCairnStreamField field;
  for (uint16_t i = 0; i < count; ++i) ASSERT_TRUE(reader.ReadField(field));
  TCairnStreamRecordHeader header;
  ASSERT_TRUE(reader.ReadRecordHeader(header));
  EXPECT_TRUE(header.HasHash);
  EXPECT_EQ(header.Hash, TCairnCursor::GetRecordHash(record));
  EXPECT_EQ(header.RecordID, 1);

  auto cache = OpenTemporary("Cache");
  const uint16_t nameSize = cache->GetFieldDefinitionByPos(2)->DataSize;
  // The two versions lie on either side of the one that added the hash. Dividing by 100 gives
  // RecordIDs 417 and 418, and the version itself is the ID value, so both records fit in one
  // cache table without a duplicate.
  for (const int64_t version : {int64_t{41700}, int64_t{41800}}) {
    const std::vector<uint8_t> old = TStreamBytes()
                                         .Head(version, 2)
                                         .Field(dtInteger, 4, "ID")
                                         .Field(dtString, nameSize, "Name")
                                         .RecordHeader(5, static_cast<int32_t>(version / 100))
                                         .Int(static_cast<int32_t>(version))
                                         .Text(version == 41700 ? "Old" : "Newer", nameSize)
                                         .Bytes();
    cache->LoadFromStream(old, smKeepIdentity, false, false);
  }
  std::vector<uint8_t> loaded(cache->RecordSize());
  cache->SetToBegin();
  ASSERT_EQ(cache->GetNextRecord(loaded), 0);
  EXPECT_EQ(GetRecordIDOf(loaded), 417);
  EXPECT_EQ(TCairnCursor::GetRecordHash(loaded), cache->CalcRecordHash(loaded))
      << "computed for 4.17";
  ASSERT_EQ(cache->GetNextRecord(loaded), 0);
  EXPECT_EQ(GetRecordIDOf(loaded), 418);
  std::array<uint8_t, RecordHashSize> carried;
  // The same filler that RecordHeader writes, so equality means the stream's hash was stored and
  // not replaced by a computed one.
  carried.fill(0x33);
  EXPECT_EQ(TCairnCursor::GetRecordHash(loaded), carried) << "taken from the 4.18 stream";
}

TEST_F(StreamTest, EveryStructuralFaultIsReportedWithItsCause) {
  auto source = Clients(1);
  const std::vector<uint8_t> good = Save(*source);
  const std::vector<uint8_t> goodKept = Save(*source, smKeepIdentity);
  const uint16_t nameSize = source->GetFieldDefinitionByPos(2)->DataSize;
  // Builds a new header at each call, since every case goes on to append its own faulty bytes to
  // it.
  auto header = [&] {
    return TStreamBytes()
        .Head(TableStreamVersion, 3)
        .Field(dtInteger, 4, "ID")
        .Field(dtString, nameSize, "Name")
        .Field(dtBlob, 4, "Notes");
  };
  // Takes the stream by value, so shortening it leaves good and goodKept whole for the other
  // cases.
  auto cut = [](std::vector<uint8_t> Bytes, size_t Size) {
    Bytes.resize(Size);
    return Bytes;
  };
  std::vector<uint8_t> badSignature = good;
  badSignature[3] ^= 0xFF;
  std::vector<uint8_t> tooManyFields = good;
  // The count is stored low byte first: 0x01 + 0x04 * 256 = 1025.
  tooManyFields[TableStreamOffsets::FieldCount] = 0x01;
  tooManyFields[TableStreamOffsets::FieldCount + 1] = 0x04;  // 1025
  struct Case {
    const char* What;
    std::vector<uint8_t> Stream;
    uint8_t Mode;
    const char* Message;
  };
  // The cases follow the layout from front to back. The signature ends at byte 16, the version at
  // 24 and the field count at 26, so cuts at 10, 20 and 25 each stop inside one of them. Later
  // cases end inside a descriptor, a value, a BLOB's size or its bytes: one announces 10 bytes and
  // gives 3.
  const Case cases[] = {
      {"a short signature", cut(good, 10), 0, "Invalid signature in stream data"},
      {"another engine's signature", badSignature, 0, "Invalid signature in stream data"},
      {"a short version", cut(good, 20), 0, "Invalid engine version number in stream data"},
      {"no field count", cut(good, 25), 0, "Invalid field count in stream data"},
      {"1025 fields", tooManyFields, 0, "Invalid field count in stream data"},
      {"a descriptor cut short", cut(good, TableStreamOffsets::Fields + 3), 0,
       "Invalid field definitions in stream data"},
      {"a value cut short", header().Int(1).Little(1, 1).Little(0, 3).Bytes(), 0,
       "Invalid data value in stream data"},
      {"a missing flag byte", header().Int(1).Text("A", nameSize).Bytes(), 0,
       "Invalid NULL byte in stream data"},
      {"a BLOB size cut short",
       header().Int(1).Text("A", nameSize).Little(1, 1).Little(2, 2).Bytes(), 0,
       "Invalid BLOB field size in stream data"},
      {"BLOB bytes cut short",
       header().Int(1).Text("A", nameSize).Little(1, 1).Little(10, 4).Little(0, 3).Bytes(), 0,
       "Invalid BLOB data value in stream data"},
      {"a stream ending in a record header", cut(goodKept, goodKept.size() - 40), 1,
       "Invalid record header in stream data"},
  };
  for (const Case& c : cases) {
    // The index of the case gives each one a table name of its own, so no rows carry over. Mode 0
    // loads into an ordinary table, while the identity case needs a temporary one to get as far as
    // the record header.
    auto target = c.Mode == 0 ? (CreateClients(std::string("T") + std::to_string(&c - cases)),
                                 Open(std::string("T") + std::to_string(&c - cases)))
                              : OpenTemporary(std::string("T") + std::to_string(&c - cases));
    const std::string message =
        MessageOf([&] { target->LoadFromStream(c.Stream, c.Mode, false, false); });
    EXPECT_EQ(message.substr(0, 6), "11312 ") << c.What << ": " << message;
    EXPECT_NE(message.find(c.Message), std::string::npos) << c.What << ": " << message;
    // Some cases hold a good ID, or ID and Name, before the fault; a record read only in part must
    // not be added.
    EXPECT_TRUE(Rows(*target).empty()) << c.What;
  }
}

TEST_F(StreamTest, ARecordAfterAFaultyOneIsNotReachedButTheOnesBeforeStay) {
  auto source = Clients(3);
  std::vector<uint8_t> stream = Save(*source);
  // Cuts into the last record only, so the two before it are complete and stay loaded.
  stream.resize(stream.size() - 3);
  CreateClients("Copy");
  auto copy = Open("Copy");
  EXPECT_EQ(CodeOf([&] { copy->LoadFromStream(stream, smRecords, false, false); }),
            CAIRN_LOADSTREAMERROR);
  EXPECT_EQ(Keys(Rows(*copy)), (std::vector<std::string>{"1", "2"}));
}

// ---- Through a server

class RemoteStreamTest : public RemoteNotesTest {
 protected:
  static TReplyItems Info() { return RemoteNotesTest::Info(1, 1); }
  // The head of the expected requests, read from the cursor's present state. The tests call it
  // after the request, so their scripted replies have to leave the cursor at the position it had
  // before.
  std::vector<uint8_t> Position() const {
    return Packed([&](TCairnRequestBuilder& R) {
      R.PackInt32(77);
      R.Pack(Cursor->BookmarkBuffer());
      R.PackBoolean(Cursor->Bof());
      R.PackBoolean(Cursor->Eof());
    });
  }
};

TEST_F(RemoteStreamTest, SavingSendsTheModeToServersThatTakeItAndReceivesTheStream) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  // One version on each side of 41700, from which the mode byte is sent; the older server gets
  // only the progress flag.
  for (const int32_t version : {45000, 41600}) {
    Session.Version = version;
    Session.Sent.clear();
    Session.Reply(
        TReplyItems().Int32(5).Bytes(bytes).CursorInfo(1, 1, 3, {1, 0, 0, 0}, false, false));
    std::vector<uint8_t> stream;
    Cursor->SaveToStream(stream, smKeepIdentity, true);
    EXPECT_EQ(stream, bytes);
    ASSERT_EQ(Session.Sent.size(), 1u);
    EXPECT_EQ(Session.Sent[0].Code, REQUEST_SAVETOSTREAM);
    std::vector<uint8_t> expected = Position();
    const std::vector<uint8_t> rest = Packed([&](TCairnRequestBuilder& R) {
      if (version >= 41700) R.PackByte(smKeepIdentity);
      R.PackBoolean(true);
    });
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(Session.Sent[0].Parameters, expected) << version;
  }
  // A size that is not the bytes' is not believed.
  Session.Version = 45000;
  // Announces 9 bytes where the stream has 5. The client must raise an error instead of handing on
  // a stream of the wrong length.
  Session.Reply(
      TReplyItems().Int32(9).Bytes(bytes).CursorInfo(1, 1, 3, {1, 0, 0, 0}, false, false));
  std::vector<uint8_t> stream;
  EXPECT_EQ(CodeOf([&] { Cursor->SaveToStream(stream, smRecords, false); }), CAIRN_UNCOMPRESS);
}

TEST_F(RemoteStreamTest, AppliedChangesSendErrorsAndTheServersQuestionsReachTheHandler) {
  const std::vector<uint8_t> stream = {9, 8, 7};
  // Different fillers for the new and the old record, so that the handler would notice if the two
  // were swapped.
  std::vector<uint8_t> record(Cursor->RecordSize(), 0x41), old(Cursor->RecordSize(), 0x42);
  // The server's question comes in the middle of the load: both records, record number 12,
  // operation 1, a retry flag of 0 and the error code. It has to be queued ahead of the reply that
  // ends the request.
  Session.Callback(CallbackCacheError,
                   TReplyItems().Bytes(record).Bytes(old).Int32(12).Byte(1).Byte(0).Int32(
                       CAIRN_KEYORRECDELETED));
  Session.Reply(Info());
  int32_t calls = 0;
  Cursor->SetOnCacheError([&](int32_t Number, uint16_t, std::span<uint8_t> Record,
                              std::span<uint8_t> Old, const std::exception& E, uint8_t Operation,
                              bool, uint8_t& Response) {
    ++calls;
    EXPECT_EQ(Number, 12);
    EXPECT_EQ(Record[0], 0x41);
    EXPECT_EQ(Old[0], 0x42);
    EXPECT_EQ(Operation, 1);
    // The server sends only a code; the client turns it into an engine exception for the handler.
    // The cast to a reference throws if the type is another one.
    EXPECT_EQ(dynamic_cast<const ECairnEngineError&>(E).ErrorCode(), CAIRN_KEYORRECDELETED);
    Response = 3;
  });
  Cursor->LoadFromStream(stream, smChanges, false, true);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(Session.Sent.size(), 2u);
  EXPECT_EQ(Session.Sent[0].Code, REQUEST_LOADFROMSTREAM);
  std::vector<uint8_t> expected = Position();
  const std::vector<uint8_t> rest = Packed([&](TCairnRequestBuilder& R) {
    // The length of the stream in bytes goes before the stream itself.
    R.PackInt32(3);
    R.Pack(stream);
    R.PackByte(smChanges);
    R.PackBoolean(false);
    R.PackBoolean(true);
  });
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(Session.Sent[0].Parameters, expected);
  // The handler's Response goes back as the answer to the question, before the load ends.
  EXPECT_EQ(Session.Sent[1].Parameters, Packed([](TCairnRequestBuilder& R) { R.PackByte(3); }));
}

// A retry answers with the record as the handler fixed it; the second question of the record
// reaches the handler in the same buffers.
TEST_F(RemoteStreamTest, ARetryAnswerCarriesTheFixedRecord) {
  const std::vector<uint8_t> stream = {9, 8, 7};
  const std::vector<uint8_t> record(Cursor->RecordSize(), 0x41), old(Cursor->RecordSize(), 0x42);
  // Two questions about the same record, the second marked as a retry, as a server would ask when
  // the fixed record failed again.
  for (const bool retrying : {false, true})
    Session.Callback(CallbackCacheError, TReplyItems()
                                             .Bytes(record)
                                             .Bytes(old)
                                             .Int32(12)
                                             .Byte(1)
                                             .Byte(retrying ? 1 : 0)
                                             .Int32(CAIRN_KEYVIOL));
  Session.Reply(Info());
  std::vector<uint8_t*> buffers;
  Cursor->SetOnCacheError([&](int32_t, uint16_t, std::span<uint8_t> Record, std::span<uint8_t>,
                              const std::exception&, uint8_t, bool Retrying, uint8_t& Response) {
    buffers.push_back(Record.data());
    // The handler edits the record in place. The first mark, 0x43, must reach the server with the
    // retry answer; the second, 0x44, is not sent, because that answer is 3.
    Record[0] = Retrying ? 0x44 : 0x43;
    Response = Retrying ? 3 : 2;
  });
  Cursor->LoadFromStream(stream, smChanges, false, true);
  ASSERT_EQ(buffers.size(), 2u);
  // The same address both times: the second question is read into the buffer of the first, not
  // into a new one.
  EXPECT_EQ(buffers[0], buffers[1]);
  // The load request, then one answer for each question.
  ASSERT_EQ(Session.Sent.size(), 3u);
  std::vector<uint8_t> fixed = record;
  fixed[0] = 0x43;
  EXPECT_EQ(Session.Sent[1].Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackByte(2);
              R.Pack(fixed);
            }));
  // Any other answer is the byte alone.
  EXPECT_EQ(Session.Sent[2].Parameters, Packed([](TCairnRequestBuilder& R) { R.PackByte(3); }));
}

}  // namespace
}  // namespace cairn::testing

// Table creation and record writing through the cursor, on tables in a fresh directory.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/btree.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/record_values.h"
#include "engine/storage/engine_events.h"
#include "engine/support/scope_exit.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::TCursorDatabase;

// Offset is left unset here because table creation fills it in. Length stays 0 for the integer and
// memo fields, and string fields pass their own.
TCairnFieldDefinition WritingField(uint16_t Num, std::string_view Name, uint8_t DataType,
                                   uint16_t Length = 0, uint8_t SubType = subNone) {
  TCairnFieldDefinition F;
  F.FieldNum = Num;
  F.FieldName = std::string(Name);
  F.DataType = DataType;
  F.SubType = SubType;
  F.Length = Length;
  return F;
}

// Only names go into the set, so two snapshots compare equal whatever order the directory lists
// its files in. A file that appears or vanishes shows up, but changed content does not.
std::set<std::string> WritingFilesIn(const std::string& Directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Directory))
    names.insert(entry.path().filename().string());
  return names;
}

// The definitions live in the fixture as plain members: a test resets them, changes what it needs,
// and creation then reads them and writes offsets back into Fields. Tests keep their cursors in
// local variables, so these are destroyed before the fixture and the database they point to.
class CursorWritingTest : public ::testing::Test {
 public:
  // With no retries, and waits and timeouts of 1, a lock conflict ends in an error soon instead of
  // stalling the test run.
  CursorWritingTest() {
    Db.Session().FLockProtocol = 0;
    Db.Session().FLockWait = 1;
    Db.Session().FLockRetries = 0;
    Db.Engine().SetWriteLockTimeout(1);
    Db.Engine().SetReadLockTimeout(1);
  }

  // ID INTEGER primary, Name VARCHAR(20) with a non-unique index, Seq AUTOINC, Notes MEMO.
  void ResetDefinitions() {
    // Field numbers count from 1 in this order, and the index definitions below refer to them by
    // that number.
    Fields = {WritingField(1, "ID", dtInteger), WritingField(2, "Name", dtString, 20),
              WritingField(3, "Seq", dtInteger, 0, subAutoInc),
              WritingField(4, "Notes", dtBlob, 0, subMemo)};
    // Clearing the whole array also removes key fields that an earlier case added, such as the
    // second and third columns of the key that is too long for the page.
    Indexes = {};
    Indexes[0].KeyFields[0] = 1;
    Indexes[1].IndexName = "ByName";
    Indexes[1].KeyFields[0] = 2;
    Indexes[2].IndexName = "BySeq";
    Indexes[2].KeyFields[0] = 3;
    Indexes[2].KeyUnique = true;
    // Slot 31 is the full-text index, here over Name and Notes. It is defined by its position
    // alone and gets its name during creation.
    Indexes[31].KeyFields[0] = 2;
    Indexes[31].KeyFields[1] = 4;
    // Only the secondary indexes in slots 1 and 2 are counted. The primary key in slot 0 and the
    // full-text index in slot 31 stay out of this number.
    NumberOfIndexes = 2;
    Options = {};
  }

  // The cursor comes back closed, so a caller can still set options such as temporary or read-only
  // before opening it or creating a table with it. The default name is the same for every cursor,
  // which lets several of them meet on one table.
  std::unique_ptr<TCairnCursor> NewCursor(bool Exclusive = false, int32_t Session = 0) {
    auto cursor = std::make_unique<TCairnCursor>(Db.Database(Session));
    cursor->SetTableName("Clients");
    cursor->SetExclusive(Exclusive);
    return cursor;
  }

  // The result is 0 on success and the engine's error code otherwise. Cursor must be exclusive, or
  // the engine refuses with CAIRN_NEEDEXCLACCESS. The fixture's own Fields are passed in, so the
  // offsets worked out by creation can be read from them afterwards.
  uint16_t Create(TCairnCursor& Cursor, bool LeaveOpen = true, bool Overwrite = false) {
    return CodeOf([&] {
      Cursor.CreateTable(Options, {}, Overwrite, Fields, NumberOfIndexes, Indexes, LeaveOpen);
    });
  }

  // A table made through the cursor and a shared cursor open on it.
  std::unique_ptr<TCairnCursor> MakeTable(bool Exclusive = false) {
    // The maker creates the table without leaving it open, so its exclusive access is gone before
    // the second cursor opens the files. Overwriting is off, which means a test that calls this
    // twice must delete the table in between.
    ResetDefinitions();
    auto maker = NewCursor(true);
    EXPECT_EQ(Create(*maker, false), 0);
    auto cursor = NewCursor(Exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  // Seq is left blank unless given, and a blank field 3 is what makes an append assign the next
  // autoinc value. The record only fits the cursor whose layout sized it, so C must be open.
  std::vector<uint8_t> NewRecord(TCairnCursor& C, int32_t ID, std::string_view Name,
                                 std::optional<int32_t> Seq = std::nullopt) {
    std::vector<uint8_t> record(C.RecordSize());
    C.InitRecord(record);
    C.PutField(1, record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&ID), 4));
    // A string_view need not end in a zero byte, so the name is copied into a string first. The
    // span then takes size + 1 bytes: "Anna" passes 5, terminator included.
    std::string text(Name);
    C.PutField(2, record,
               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1));
    if (Seq) C.PutField(3, record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&*Seq), 4));
    return record;
  }

  // The value starts one byte after the field's offset: ID at offset 25 has its four bytes at 26
  // to 29. They may be unaligned, hence the memcpy. The leading byte is not looked at, so a blank
  // field simply reads as 0.
  static int32_t IntField(TCairnCursor& C, int32_t FieldNum, std::span<const uint8_t> Record) {
    int32_t value;
    std::memcpy(&value, &Record[C.GetFieldDefinition(FieldNum)->Offset + 1], 4);
    return value;
  }

  // Every index holds exactly the live records, in order, with sound counts.
  static void ExpectIndexesSound(TCairnCursor& C) {
    TCairnTableManager& table = *C.TableManager();
    // The bound is inclusive because position 0 is the primary index and IndexCount counts the
    // secondary ones. The full-text index is not reached by this loop, so tests that touch it also
    // call TextKeysSound.
    for (int32_t pos = 0; pos <= table.IndexCount(); ++pos) {
      TCairnIndexKey keys;
      // The key description is rebuilt from the table's stored definitions and not taken from the
      // cursor, so the check does not lean on state the cursor built up while writing.
      keys.SetTableLocale(0, *C.CharMap());
      keys.LoadKeyDefinition(static_cast<uint8_t>(pos), table.GetIndexDefinition(pos),
                             [&](uint16_t N) { return table.FindFieldDefinition(N); });
      TCairnBTree tree(table.IndexFile(), keys, nullptr);
      // Both numbers are needed because they differ after a delete: eight appends and one delete
      // leave 7 live records in 8 used slots.
      EXPECT_TRUE(tree.VerifyIndex(table.RecordCount(), static_cast<int32_t>(table.PhysicalRecordsUsed())))
          << "index " << pos;
    }
  }

  // Positions the cursor on the record with the primary key ID.
  static void GoTo(TCairnCursor& C, int32_t ID) {
    // The switch to the primary index stays in force after the call, so a test that walks another
    // index must select it again.
    C.SetCurrentIndexPos(0);
    std::vector<uint8_t> record(C.RecordSize()), key(TempKeyBufferSize);
    C.PutField(1, record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&ID), 4));
    C.GetKeyValues(record, key);
    // The buffer has TempKeyBufferSize bytes but only the first KeySize of them form the key. A
    // failed assertion leaves only this helper, not the calling test, so the test would go on from
    // whatever position the cursor has.
    ASSERT_TRUE(C.FindKey(std::span<const uint8_t>(key).first(C.KeySize()), false, true));
    // Finding the key only sets the position; the refresh loads the record that Current and the
    // tests then copy from CurrentRecordBuffer.
    C.RefreshCurrentRecord(DirectionNone);
  }

  // The value is left open on Record on purpose: the following append or modify takes the text
  // from there. Freeing it afterwards is up to the caller.
  static void SetNotes(TCairnCursor& C, std::span<uint8_t> Record, std::string_view Text) {
    int32_t size = 0;
    C.OpenBlob(4, Record, 2, false, false, size);
    // Cutting the value to 0 first keeps the tail of a longer old text from surviving, and it
    // makes an empty Text clear the memo.
    C.TruncateBlob(4, Record, 0);
    C.PutBlob(4, Record, 0, std::span(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
  }
  // The record is read by slot number into a buffer of its own, so what comes back is the stored
  // text and not a value a test still has open. The value is freed again before returning, which
  // keeps the helper from leaving open BLOBs behind.
  static std::string Notes(TCairnCursor& C, int32_t RecordNumber) {
    std::vector<uint8_t> stored(C.RecordSize());
    C.ReadRecordIntoBuffer(RecordNumber, stored);
    int32_t size = 0;
    C.OpenBlob(4, stored, 1, false, false, size);
    std::string text(static_cast<size_t>(size), '\0');
    uint32_t actual = 0;
    C.GetBlob(4, stored, 0, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()), actual);
    C.FreeBlob(4, stored);
    // The string is sized by what the open reported and then cut to the bytes really read, so a
    // short read shows up as a shorter text and not as trailing zero bytes.
    text.resize(actual);
    return text;
  }
  // Checks the full-text keys of one stored record, the part that ExpectIndexesSound leaves out.
  // RecordNumber must be a live slot.
  static bool TextKeysSound(TCairnCursor& C, int32_t RecordNumber) {
    std::vector<uint8_t> stored(C.RecordSize());
    C.ReadRecordIntoBuffer(RecordNumber, stored);
    return C.VerifyTextIndexKeys(stored);
  }
  // A copy is handed out because tests edit it and pass it back to a write, while the cursor's own
  // buffer is reloaded as it moves.
  static std::vector<uint8_t> Current(TCairnCursor& C) {
    return {C.CurrentRecordBuffer().begin(), C.CurrentRecordBuffer().end()};
  }

  TCursorDatabase Db;
  std::vector<TCairnFieldDefinition> Fields;
  TCairnIndexDefinitions Indexes{};
  int32_t NumberOfIndexes = 0;
  TCairnTableOptions Options;
};

// ---- Creation

TEST_F(CursorWritingTest, CreateLeavesTheCursorOpenOnAnEmptyTableOrClosed) {
  ResetDefinitions();
  auto cursor = NewCursor(true);
  ASSERT_EQ(Create(*cursor, true), 0);
  EXPECT_TRUE(cursor->IsOpen());
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 0);
  EXPECT_EQ(cursor->FieldCount(), 4);
  // ID starts at offset 25 and takes 5 bytes, one leading byte and four for the integer, so Name
  // starts at 30.
  EXPECT_EQ(Fields[1].Offset, 25 + 5);
  EXPECT_EQ(cursor->GetIndexDefinition(2)->IndexName, "BySeq");
  // The definition of slot 31 was passed in without a name; this one comes from the creation.
  EXPECT_EQ(cursor->GetIndexDefinition(31)->IndexName, "Sys Text");
  cursor->CloseCursor();
  // The table needs a BLOB file because Notes is a memo field.
  EXPECT_EQ(WritingFilesIn(Db.Directory()).count("Clients.blb"), 1u);

  // The first creation wrote into the definitions, so the second table starts from fresh ones.
  ResetDefinitions();
  auto other = NewCursor(true);
  other->SetTableName("Other");
  ASSERT_EQ(Create(*other, false), 0);
  EXPECT_FALSE(other->IsOpen());
  other->OpenCursor();
  EXPECT_EQ(other->IndexPageSize(), 4096);
}

// Each case spoils one thing in otherwise valid definitions, so the code returned can only come
// from that change. The directory listing must be the same before and after, which also keeps one
// case from leaving a table behind for the next.
TEST_F(CursorWritingTest, EveryCheckRunsBeforeAnyFileIsWritten) {
  struct Case {
    const char* What;
    std::function<void(CursorWritingTest&)> Change;
    uint16_t Code;
  };
  const std::vector<Case> Cases = {
      {"page size 16385 rounds to 16392", [](CursorWritingTest& T) { T.Options.IndexPageSize = 16385; },
       CAIRN_INDEXLIMIT},
      {"31 secondary indexes", [](CursorWritingTest& T) { T.NumberOfIndexes = 31; }, CAIRN_INDEXLIMIT},
      {"a field named RecordID", [](CursorWritingTest& T) { T.Fields[1].FieldName = "recordID"; },
       CAIRN_INVALIDFIELDNAME},
      {"two names alike in 60 characters",
       [](CursorWritingTest& T) {
         // The names are 61 characters long and differ only in the last one. Compared over 60
         // characters they are the same name.
         T.Fields[0].FieldName = std::string(60, 'N') + "1";
         T.Fields[1].FieldName = std::string(60, 'N') + "2";
       },
       CAIRN_INVALIDFIELDNAME},
      {"key too long for the page",
       [](CursorWritingTest& T) {
         // Name, B and C at 512 each give a key of more than 1500 bytes, although each column
         // alone is an allowed string.
         T.Fields[1].Length = 512;
         T.Fields.push_back(WritingField(5, "B", dtString, 512));
         T.Fields.push_back(WritingField(6, "C", dtString, 512));
         T.Indexes[1].KeyFields[1] = 5;
         T.Indexes[1].KeyFields[2] = 6;
       },
       CAIRN_INVALIDKEY},
      {"full text on an integer", [](CursorWritingTest& T) { T.Indexes[31].KeyFields[0] = 1; },
       CAIRN_SEARCHCOLREQD},
      {"encrypted without a password", [](CursorWritingTest& T) { T.Options.Encrypted = true; },
       CAIRN_INVALIDPASSWORD},
  };
  for (const Case& C : Cases) {
    ResetDefinitions();
    C.Change(*this);
    auto cursor = NewCursor(true);
    const auto before = WritingFilesIn(Db.Directory());
    EXPECT_EQ(Create(*cursor), C.Code) << C.What;
    EXPECT_EQ(WritingFilesIn(Db.Directory()), before) << C.What;
    EXPECT_FALSE(cursor->IsOpen()) << C.What;
  }
}

// Page sizes are rounded up to a multiple of 8 before the limits are checked: 1020 becomes 1024
// and passes, whereas 16385 becomes 16392 and is refused in the test above.
TEST_F(CursorWritingTest, PageSize1020IsRoundedAndAccepted) {
  ResetDefinitions();
  Options.IndexPageSize = 1020;
  auto cursor = NewCursor(true);
  ASSERT_EQ(Create(*cursor), 0);
  EXPECT_EQ(cursor->IndexPageSize(), 1024);
}

// The shared cursor is closed before each creation, since creating needs the table for itself.
// Reopening it after the refusal proves that the row survived, and the second creation shows that
// the same cursor still works after an error.
TEST_F(CursorWritingTest, AnExistingTableIsKeptUnlessOverwritingIsAsked) {
  auto shared = MakeTable();
  auto record = NewRecord(*shared, 1, "Anna");
  shared->AppendRecord(record);
  shared->CloseCursor();
  ResetDefinitions();
  auto cursor = NewCursor(true);
  EXPECT_EQ(Create(*cursor), CAIRN_TABLEEXISTS);
  shared->OpenCursor();
  EXPECT_EQ(shared->TableManager()->RecordCount(), 1);
  shared->CloseCursor();
  ResetDefinitions();
  EXPECT_EQ(Create(*cursor, true, true), 0);
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 0);
}

// Both refusals must come before any file is made, so the last line looks for the data file after
// the two attempts.
TEST_F(CursorWritingTest, MaintenanceChecksOfTheCursor) {
  ResetDefinitions();
  auto shared = NewCursor(false);
  EXPECT_EQ(Create(*shared), CAIRN_NEEDEXCLACCESS);
  auto readOnly = NewCursor(true);
  readOnly->SetReadOnly(true);
  EXPECT_EQ(Create(*readOnly), CAIRN_OSEACCES);
  EXPECT_TRUE(WritingFilesIn(Db.Directory()).count("Clients.dat") == 0);
}

// ---- Records

TEST_F(CursorWritingTest, AppendsKeepEveryIndexAndGiveRecordNumbersBack) {
  auto cursor = MakeTable();
  for (int32_t id = 1; id <= 300; ++id) {
    // 37 and 301 have no common factor, so the IDs 1 to 300 each come once but out of order: 37,
    // 74, and so on to 296, then 32. Taking id % 17 for the name gives long runs of equal keys in
    // the non-unique index.
    auto record = NewRecord(*cursor, (id * 37) % 301, "N" + std::to_string(id % 17));
    cursor->AppendRecord(record);
    // In a fresh table the slots are handed out in order, so the slot number equals the loop
    // counter even though the ID does not.
    EXPECT_EQ(GetRecordNoOf(record), id);
  }
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 300);
  ExpectIndexesSound(*cursor);
  // The stored record carries its RecordID and a hash of its values.
  std::vector<uint8_t> stored(cursor->RecordSize());
  cursor->ReadRecordIntoBuffer(7, stored);
  EXPECT_EQ(GetRecordIDOf(stored), 7);
  // The hash is computed again from the stored bytes, so a value changed after the hash was taken
  // would show here.
  EXPECT_EQ(StoredRecordHash(stored), cursor->CalcRecordHash(stored));
}

// An append leaves the cursor where a search for its key would: the same leaf entry, sequence
// number and record, through leaf splits and root growth, on a unique and a non-unique index.
TEST_F(CursorWritingTest, AnAppendStandsWhereASearchForItsKeyWould) {
  struct TCase {
    const char* Name;
    uint8_t IndexPos;
    bool Exclusive;
    bool InTransaction;
  };
  for (const TCase c : {TCase{"primary, shared", 0, false, false},
                        TCase{"by name, shared", 1, false, false},
                        TCase{"primary, exclusive, transaction", 0, true, true},
                        TCase{"by name, shared, transaction", 1, false, true}}) {
    SCOPED_TRACE(c.Name);
    ResetDefinitions();
    Options.IndexPageSize = 1024;  // small pages: many splits and three levels
    auto maker = NewCursor(true);
    // Overwriting is on because every case builds the same table again.
    ASSERT_EQ(Create(*maker, false, true), 0);
    auto cursor = NewCursor(c.Exclusive);
    cursor->OpenCursor();
    cursor->SetCurrentIndexPos(c.IndexPos);
    if (c.InTransaction) Db.Database().StartTransaction();
    // The index order by hand: (ID) or (Name, RecordID).
    std::set<std::pair<std::string, int32_t>> order;
    std::vector<uint8_t> key(TempKeyBufferSize);
    for (int32_t n = 1; n <= 2500; ++n) {
      // 10007 is prime and larger than 2500, so no ID repeats. The order jumps about: n = 1 gives
      // 7919 and n = 2 gives 15838 - 10007 = 5831, so inserts hit leaves all over the index.
      const int32_t id = (n * 7919) % 10007;
      char name[8];
      // There are 613 different names for 2500 rows, so each occurs four or five times and the
      // RecordID has to settle the order among equals.
      std::snprintf(name, sizeof name, "N%04d", (n * 31) % 613);
      auto record = NewRecord(*cursor, id, name);
      cursor->AppendRecord(record);
      char idKey[12];
      std::snprintf(idKey, sizeof idKey, "%08d", id);
      // The ID is padded to eight digits so that text order equals number order. For the name
      // index n stands in for the RecordID, because the nth append to a fresh table gets RecordID
      // n.
      const auto entry = c.IndexPos == 0 ? std::pair(std::string(idKey), 0) : std::pair(std::string(name), n);
      order.insert(entry);
      // Ranks count from 1, as sequence numbers do. After 7919 and then 5831 the second append has
      // rank 1, since the smaller key sorts in front.
      const int32_t rank = static_cast<int32_t>(std::distance(order.begin(), order.find(entry))) + 1;

      // Both values are taken right after the append, before the steps and the search below move
      // the cursor.
      const int32_t sequence = cursor->SequenceNumber();
      const int32_t counter = cursor->CurKeyCounter();
      ASSERT_EQ(cursor->CurRecordNumber(), GetRecordNoOf(record)) << n;
      ASSERT_EQ(sequence, rank) << n;
      ASSERT_EQ(IntField(*cursor, 1, Current(*cursor)), id) << n;
      // The checks that move the cursor run on every 50th append only; the others leave it where
      // the last append put it.
      if (n % 50 != 0) continue;
      cursor->GetKeyValues(Current(*cursor), key);
      const std::span<const uint8_t> current = cursor->GetCurrentKey();
      ASSERT_EQ(std::vector<uint8_t>(current.begin(), current.end()),
                std::vector<uint8_t>(key.begin(), key.begin() + cursor->KeySize()))
          << n;
      // The first entry has no neighbour in front of it, so there is no step back to try.
      if (rank > 1) {
        // The steps from an append's place reach its neighbours and come back.
        cursor->Skip(-1);
        // A step changes the position only; without the refresh the buffer would still hold the
        // record from before the step.
        cursor->RefreshCurrentRecord(DirectionNone);
        ASSERT_EQ(cursor->SequenceNumber(), rank - 1) << n;
        ASSERT_NE(IntField(*cursor, 1, Current(*cursor)), id) << n;
        cursor->Skip(1);
        cursor->RefreshCurrentRecord(DirectionNone);
        ASSERT_EQ(cursor->SequenceNumber(), rank) << n;
        ASSERT_EQ(IntField(*cursor, 1, Current(*cursor)), id) << n;
      }
      // This is the comparison the test is named for: a search for the same key must arrive at the
      // sequence number and leaf entry the append reported.
      ASSERT_TRUE(cursor->FindKey(std::span<const uint8_t>(key).first(cursor->KeySize()), false, true));
      EXPECT_EQ(cursor->SequenceNumber(), sequence) << n;
      EXPECT_EQ(cursor->CurKeyCounter(), counter) << n;
    }
    if (c.InTransaction) Db.Database().CommitTransaction();
    ExpectIndexesSound(*cursor);
    cursor->CloseCursor();
  }
}

// An after-insert trigger that appends a lower key to another leaf moves the first append's
// entry one place on: the cursor must not keep the place its own insert reported.
TEST_F(CursorWritingTest, AnAppendWhoseTriggerAddsALowerKeyStandsAtItsNewRank) {
  ResetDefinitions();
  Options.IndexPageSize = 1024;
  auto maker = NewCursor(true);
  ASSERT_EQ(Create(*maker, false, true), 0);
  auto cursor = NewCursor();
  cursor->OpenCursor();
  cursor->SetCurrentIndexPos(0);
  // A last key above the rest, so that the later appends stand inside the index, not at its end.
  for (int32_t id : {9000, 1000}) {
    auto record = NewRecord(*cursor, id, "N");
    cursor->AppendRecord(record);
  }
  // Together with 9000 and 1000 this makes 601 rows. The 600 rows from 1000 to 1599 sort below the
  // IDs appended later, and 9000 stays above them.
  for (int32_t id = 1001; id < 1600; ++id) {
    auto record = NewRecord(*cursor, id, "N");
    cursor->AppendRecord(record);
    ASSERT_FALSE(cursor->Eof());
  }
  auto other = NewCursor();
  other->OpenCursor();
  int32_t low = 0;
  Db.Engine().Events().SetOnTrigger([&](uint8_t Type, TCairnSessionManager*, TCairnDatabaseManager*,
                                        TCairnCursor* Fired, int32_t, std::span<uint8_t>,
                                        std::span<uint8_t>) {
    // The append made inside the handler fires the trigger as well. Reacting only to the first
    // cursor stops that from recursing without end.
    if (Type != TriggerAfterInsert || Fired != cursor.get()) return;
    // The low keys run from 1 to 10, all below 1000, so each one pushes the record just appended
    // one place back.
    auto record = NewRecord(*other, ++low, "L");
    other->AppendRecord(record);
  });
  for (int32_t id = 2000; id < 2010; ++id) {
    auto record = NewRecord(*cursor, id, "N");
    cursor->AppendRecord(record);
    // 600 first keys, the low keys the triggers added, then this one.
    EXPECT_EQ(cursor->SequenceNumber(), 600 + low + (id - 2000) + 1) << id;
    EXPECT_EQ(IntField(*cursor, 1, Current(*cursor)), id);
  }
  // The handler refers to local variables of this test, so it is taken out before they go out of
  // scope.
  Db.Engine().Events().SetOnTrigger({});
  ExpectIndexesSound(*cursor);
}

TEST_F(CursorWritingTest, DuplicateUniqueKeyNamesTheIndexAndChangesNothing) {
  auto cursor = MakeTable();
  auto first = NewRecord(*cursor, 1, "Anna", 5);
  cursor->AppendRecord(first);
  // These four values are noted after the one good append. A refused append must not use up a
  // record slot or an autoinc value, nor make either file grow.
  const int32_t freeBefore = cursor->NextFreeRecordNumber();
  const int32_t autoBefore = cursor->LastAutoIncID();
  const auto dat = std::filesystem::file_size(Db.Directory() + "Clients.dat");
  const auto idx = std::filesystem::file_size(Db.Directory() + "Clients.idx");

  // Seq is left blank, so this append would take autoinc value 6 if it went through. That
  // LastAutoIncID stays the same shows that the refusal came without using it up.
  auto samePrimary = NewRecord(*cursor, 1, "Bert");
  try {
    cursor->AppendRecord(samePrimary);
    ADD_FAILURE() << "no key violation";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), CAIRN_KEYVIOL);
    EXPECT_EQ(E.ErrorIndexName(), "Primary");
  }
  // ID 2 is new and passes the primary index; only the repeated Seq 5 is refused. The soundness
  // check at the end therefore also proves that no primary key was left behind for the refused
  // row.
  auto sameSeq = NewRecord(*cursor, 2, "Bert", 5);
  try {
    cursor->AppendRecord(sameSeq);
    ADD_FAILURE() << "no key violation";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), CAIRN_KEYVIOL);
    EXPECT_EQ(E.ErrorIndexName(), "BySeq");
  }
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 1);
  EXPECT_EQ(cursor->NextFreeRecordNumber(), freeBefore);
  EXPECT_EQ(cursor->LastAutoIncID(), autoBefore);
  EXPECT_EQ(std::filesystem::file_size(Db.Directory() + "Clients.dat"), dat);
  EXPECT_EQ(std::filesystem::file_size(Db.Directory() + "Clients.idx"), idx);
  ExpectIndexesSound(*cursor);
}

TEST_F(CursorWritingTest, AutoIncValuesFollowTheLastAndWrap) {
  auto cursor = MakeTable();
  auto a = NewRecord(*cursor, 1, "A");
  cursor->AppendRecord(a);
  EXPECT_EQ(IntField(*cursor, 3, a), 0);  // the caller's buffer keeps its blank field
  std::vector<uint8_t> stored(cursor->RecordSize());
  cursor->ReadRecordIntoBuffer(1, stored);
  EXPECT_EQ(IntField(*cursor, 3, stored), 1);
  // A given value above the last one raises it, from 1 to 50. The 10 given next is accepted as
  // well but leaves the last value at 50.
  auto given = NewRecord(*cursor, 2, "B", 50);
  cursor->AppendRecord(given);
  EXPECT_EQ(cursor->LastAutoIncID(), 50);
  auto lower = NewRecord(*cursor, 3, "C", 10);
  cursor->AppendRecord(lower);
  EXPECT_EQ(cursor->LastAutoIncID(), 50);
  auto skipped = NewRecord(*cursor, 4, "D");
  // With these flags the append assigns no autoinc value: field 3 is still null in the stored
  // record, although it was blank just like in the first append.
  cursor->AppendRecord(skipped, true, true, false, true);
  cursor->ReadRecordIntoBuffer(4, stored);
  EXPECT_TRUE(GetFieldValue(*cursor->GetFieldDefinition(3), stored));

}

TEST_F(CursorWritingTest, AutoIncWrapsFrom2147483647ToOne) {
  auto cursor = MakeTable();
  cursor->SetLastAutoIncID(INT32_MAX);
  // The flush puts the preset value into the file, so the append starts from it whether or not the
  // shared cursor reads the header again.
  cursor->FlushBuffers(true, false, true, false, false);
  std::vector<uint8_t> stored(cursor->RecordSize());
  // After 2147483647 the next value is 1, so the first row gets 1 and the second gets 2, and the
  // last value follows down with them.
  for (int32_t id = 1; id <= 2; ++id) {
    auto record = NewRecord(*cursor, id, "E");
    cursor->AppendRecord(record);
    cursor->ReadRecordIntoBuffer(id, stored);
    EXPECT_EQ(IntField(*cursor, 3, stored), id);
    EXPECT_EQ(cursor->LastAutoIncID(), id);
  }
}

TEST_F(CursorWritingTest, ExhaustedRecordIDsRefuseTheAppend) {
  auto cursor = MakeTable();
  // One RecordID is left: the first append takes 2147483647 and the second finds none. Unlike an
  // autoinc value, a RecordID does not wrap round, and the refused append must leave no trace in
  // the count or the indexes.
  cursor->SetLastRecordID(INT32_MAX - 1);
  cursor->FlushBuffers(true, false, true, false, false);
  auto last = NewRecord(*cursor, 1, "A");
  cursor->AppendRecord(last);
  auto next = NewRecord(*cursor, 2, "B");
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(next); }), CAIRN_TABLEFULL);
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 1);
  ExpectIndexesSound(*cursor);
}

TEST_F(CursorWritingTest, ModifyMovesKeysAndDeleteFreesTheSlotForTheNextAppend) {
  auto cursor = MakeTable();
  for (int32_t id = 1; id <= 8; ++id) {
    auto record = NewRecord(*cursor, id, "Name" + std::to_string(id));
    cursor->AppendRecord(record);
  }
  GoTo(*cursor, 3);
  std::vector<uint8_t> record(cursor->CurrentRecordBuffer().begin(),
                              cursor->CurrentRecordBuffer().end());
  const int32_t id = 103;
  // The primary key moves from 3 to 103 while the row stays in slot 3. That is why the result is
  // read back by slot number and not searched for by ID.
  cursor->PutField(1, record, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&id), 4));
  cursor->ModifyRecord(record);
  std::vector<uint8_t> stored(cursor->RecordSize());
  cursor->ReadRecordIntoBuffer(3, stored);
  EXPECT_EQ(IntField(*cursor, 1, stored), 103);
  EXPECT_EQ(GetRecordIDOf(stored), 3);  // a record keeps its RecordID
  ExpectIndexesSound(*cursor);

  GoTo(*cursor, 5);
  std::vector<uint8_t> current(cursor->CurrentRecordBuffer().begin(),
                               cursor->CurrentRecordBuffer().end());
  cursor->DeleteRecord(current);
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 7);
  ExpectIndexesSound(*cursor);
  auto reuse = NewRecord(*cursor, 55, "Reused");
  cursor->AppendRecord(reuse);
  // Record 5 was stored in slot 5, and the append takes that freed slot instead of adding a ninth
  // one.
  EXPECT_EQ(GetRecordNoOf(reuse), 5);
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 8);
  ExpectIndexesSound(*cursor);
}

TEST_F(CursorWritingTest, DeleteWithoutACurrentRecordIs8709) {
  for (bool exclusive : {true, false}) {
    auto cursor = MakeTable(exclusive);
    std::vector<uint8_t> record(cursor->RecordSize());
    EXPECT_EQ(CodeOf([&] { cursor->DeleteRecord(record); }), CAIRN_NOCURRREC) << exclusive;
    cursor->CloseCursor();
    // MakeTable creates without overwriting, so the table has to go before the second round.
    Db.Database().DeleteTable("Clients");
  }
}

TEST_F(CursorWritingTest, ShapedStringsAreStoredTrimmedAndEmptyAsNull) {
  auto cursor = MakeTable();
  auto record = NewRecord(*cursor, 1, "Anna   ");
  cursor->AppendRecord(record);
  std::vector<uint8_t> stored(cursor->RecordSize());
  cursor->ReadRecordIntoBuffer(1, stored);
  EXPECT_STREQ(reinterpret_cast<const char*>(&stored[cursor->GetFieldDefinition(2)->Offset + 1]), "Anna");
  auto empty = NewRecord(*cursor, 2, "");
  // The empty string already counts as null in the caller's buffer, with no append involved: the
  // field turns null when the value is put in.
  EXPECT_TRUE(GetFieldValue(*cursor->GetFieldDefinition(2), empty));
}

// ---- Triggers and error events

TEST_F(CursorWritingTest, TriggersFireBeforeAndAfterInOrder) {
  auto cursor = MakeTable();
  std::vector<std::pair<uint8_t, int32_t>> fired;
  Db.Engine().Events().SetOnTrigger([&](uint8_t Type, TCairnSessionManager*, TCairnDatabaseManager*,
                                        TCairnCursor*, int32_t RecordNumber, std::span<uint8_t>,
                                        std::span<uint8_t>) { fired.emplace_back(Type, RecordNumber); });
  auto record = NewRecord(*cursor, 1, "A");
  cursor->AppendRecord(record);
  GoTo(*cursor, 1);
  std::vector<uint8_t> current(cursor->CurrentRecordBuffer().begin(),
                               cursor->CurrentRecordBuffer().end());
  cursor->ModifyRecord(current);
  GoTo(*cursor, 1);
  current.assign(cursor->CurrentRecordBuffer().begin(), cursor->CurrentRecordBuffer().end());
  cursor->DeleteRecord(current);
  // The before-insert trigger sees record number -1 because no slot has been chosen yet; the other
  // five see slot 1. The modify fires its pair even though the record was not changed.
  const std::vector<std::pair<uint8_t, int32_t>> expected = {
      {TriggerBeforeInsert, -1}, {TriggerAfterInsert, 1}, {TriggerBeforeUpdate, 1},
      {TriggerAfterUpdate, 1},   {TriggerBeforeDelete, 1}, {TriggerAfterDelete, 1}};
  EXPECT_EQ(fired, expected);

  fired.clear();
  cursor->SetSuppressTriggers(true);
  auto quiet = NewRecord(*cursor, 2, "B");
  cursor->AppendRecord(quiet);
  EXPECT_TRUE(fired.empty());
  Db.Engine().Events().SetOnTrigger({});
}

TEST_F(CursorWritingTest, ErrorEventAnswersFailAbortAndRetry) {
  auto cursor = MakeTable();
  auto first = NewRecord(*cursor, 1, "A");
  cursor->AppendRecord(first);
  int32_t before = 0;
  Db.Engine().Events().SetOnTrigger([&](uint8_t Type, TCairnSessionManager*, TCairnDatabaseManager*,
                                        TCairnCursor*, int32_t, std::span<uint8_t>,
                                        std::span<uint8_t>) {
    if (Type == TriggerBeforeInsert) ++before;
  });
  // The handler reads this variable by reference, so assigning to it between the appends changes
  // how the next error is answered.
  uint8_t answer = ErrorResponseFail;
  int32_t errors = 0;
  std::vector<uint8_t> duplicate = NewRecord(*cursor, 1, "B");
  Db.Engine().Events().SetOnError([&](uint8_t Type, TCairnSessionManager*, TCairnDatabaseManager*,
                                      TCairnCursor*, int32_t, std::span<uint8_t> Buffer,
                                      const std::exception&, uint8_t& Response) {
    EXPECT_EQ(Type, ErrorOnInsert);
    ++errors;
    Response = answer;
    // The retry mends the cause: the next attempt uses another key.
    if (answer == ErrorResponseRetry) {
      const int32_t id = 2;
      std::memcpy(&Buffer[cursor->GetFieldDefinition(1)->Offset + 1], &id, 4);
    }
  });
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(duplicate); }), CAIRN_KEYVIOL);
  answer = ErrorResponseAbort;
  // Abort replaces the key violation with EAbort, while the fail answer above lets the original
  // error code through.
  EXPECT_THROW(cursor->AppendRecord(duplicate), EAbort);
  answer = ErrorResponseRetry;
  before = 0;
  errors = 0;
  cursor->AppendRecord(duplicate);
  // The retry repeats the whole append, so the before-insert trigger fires once for ID 1 and once
  // more for the mended ID 2. The error event fires only for the first attempt.
  EXPECT_EQ(before, 2);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 2);
  Db.Engine().Events().SetOnTrigger({});
  Db.Engine().Events().SetOnError({});
}

// ---- BLOBs, the full-text index and failed writes

TEST_F(CursorWritingTest, WritesKeepBlobChainsAndFullTextKeys) {
  auto cursor = MakeTable();
  auto record = NewRecord(*cursor, 1, "Garden shed");
  // The memo must be set before the append, because the write picks up the value that is open on
  // this buffer.
  SetNotes(*cursor, record, "red blue");
  cursor->AppendRecord(record);
  EXPECT_EQ(Notes(*cursor, 1), "red blue");
  EXPECT_TRUE(TextKeysSound(*cursor, 1));
  const int64_t blocks = cursor->PhysicalBlocksUsed();
  EXPECT_GT(blocks, 0);

  GoTo(*cursor, 1);
  auto current = Current(*cursor);
  SetNotes(*cursor, current, "blue green");
  cursor->ModifyRecord(current);
  EXPECT_EQ(Notes(*cursor, 1), "blue green");
  EXPECT_TRUE(TextKeysSound(*cursor, 1));
  EXPECT_TRUE(cursor->TextSearch(4, "Notes", "green", "blue green"));
  ExpectIndexesSound(*cursor);

  GoTo(*cursor, 1);
  current = Current(*cursor);
  cursor->DeleteRecord(current);
  // With the only record gone the full-text index has no keys left, and an empty one is marked by
  // root page 0.
  EXPECT_EQ(cursor->TableManager()->GetRootPageNumber(FullTextIndexPos), 0);
  // The deleted slot keeps its chain, which the next append into it reuses.
  auto again = NewRecord(*cursor, 2, "Barn");
  SetNotes(*cursor, again, "yellow");
  cursor->AppendRecord(again);
  EXPECT_EQ(GetRecordNoOf(again), 1);
  EXPECT_EQ(Notes(*cursor, 1), "yellow");
  // The count is the same as after the first append: neither the changed memo nor the reused slot
  // took a further block.
  EXPECT_EQ(cursor->PhysicalBlocksUsed(), blocks);
  EXPECT_TRUE(TextKeysSound(*cursor, 1));
  ExpectIndexesSound(*cursor);
}

TEST_F(CursorWritingTest, ACloneOpensItsBlobsInsideTheReadItBelongsTo) {
  auto cursor = MakeTable();
  for (int32_t id = 1; id <= 3; ++id) {
    auto record = NewRecord(*cursor, id, "N");
    SetNotes(*cursor, record, "notes " + std::to_string(id));
    cursor->AppendRecord(record);
    cursor->FreeBlob(4, record);  // as the data-access layer does after a post
  }
  // Under strict detection a callback filter is judged again at every read's start: counting
  // its calls counts the starts.
  Db.Session().FStrictChangeDetection = true;
  int32_t calls = 0;
  int32_t handle = 0;
  // The filter accepts every record, so it does not change what the cursor sees; it serves only as
  // a counter.
  cursor->AddFilter({}, nullptr, false,
                    [&](TCairnCursor&, int32_t, std::span<const uint8_t>, int32_t) {
                      ++calls;
                      return true;
                    },
                    true, false, false, false, handle);
  cursor->ActivateFilter(handle);
  // Returns the number of filter calls made by one clone. The counter is cleared after the
  // positioning and read before the BLOB size is asked for, so the reads of neither are counted.
  auto cloneCalls = [&](uint32_t ExpectedNotesSize) {
    GoTo(*cursor, 2);
    std::vector<uint8_t> copy(cursor->RecordSize());
    calls = 0;
    EXPECT_EQ(cursor->CloneCurrentRecord(copy), 0);
    const int32_t counted = calls;
    EXPECT_EQ(IntField(*cursor, 1, copy), 2);
    uint32_t size = 0;
    // With no notes expected, nothing is asked of the BLOB and nothing is freed; size just keeps
    // its 0.
    if (ExpectedNotesSize > 0) {
      cursor->GetBlobSize(4, copy, size);
      cursor->FreeBlob(4, copy);
    }
    EXPECT_EQ(size, ExpectedNotesSize);
    return counted;
  };
  // "notes 2" has 7 bytes.
  const int32_t withNotes = cloneCalls(7);
  // The same record without notes: a clone that opens no BLOB.
  GoTo(*cursor, 2);
  auto current = Current(*cursor);
  SetNotes(*cursor, current, "");
  cursor->ModifyRecord(current);
  cursor->FreeBlob(4, current);
  EXPECT_EQ(withNotes, cloneCalls(0))
      << "the BLOBs opened inside the clone start no read of their own";
}

TEST_F(CursorWritingTest, ValuesLeftOpenOnOtherRecordBuffersStayOutOfAWrite) {
  // The caller keeps each record buffer with its value open (no free after the post): each write
  // must take only the value its own record references.
  auto cursor = MakeTable();
  std::vector<std::vector<uint8_t>> records;
  for (int32_t id = 1; id <= 3; ++id) {
    // When the outer vector grows it moves the inner vectors, and their bytes stay where they are,
    // so each record keeps the same buffer its BLOB was opened on.
    records.push_back(NewRecord(*cursor, id, "N"));
    SetNotes(*cursor, records.back(), "notes " + std::to_string(id));
    cursor->AppendRecord(records.back());
  }
  // A value opened for reading on another buffer lends no chain either.
  std::vector<uint8_t> reader(cursor->RecordSize());
  cursor->ReadRecordIntoBuffer(1, reader);
  int32_t size = 0;
  cursor->OpenBlob(4, reader, 1, false, false, size);
  // This record has no memo of its own. It must be stored with an empty one although four values
  // are open on other buffers at that moment.
  auto fourth = NewRecord(*cursor, 4, "N");
  cursor->AppendRecord(fourth);
  GoTo(*cursor, 2);
  auto second = Current(*cursor);
  SetNotes(*cursor, second, "changed 2");
  cursor->ModifyRecord(second);
  GoTo(*cursor, 3);
  auto third = Current(*cursor);
  cursor->DeleteRecord(third);

  EXPECT_EQ(Notes(*cursor, 1), "notes 1");
  EXPECT_EQ(Notes(*cursor, 2), "changed 2");
  EXPECT_EQ(Notes(*cursor, 4), "");
  // The live values are "notes 1" and "changed 2". The third block belongs to the deleted record
  // 3, whose slot keeps its chain, and the fourth record takes none.
  EXPECT_EQ(cursor->PhysicalBlocksUsed(), 3) << "three values, one block each";
  for (int32_t n : {1, 2, 4}) {
    EXPECT_TRUE(TextKeysSound(*cursor, n)) << n;
  }
  ExpectIndexesSound(*cursor);
}

TEST_F(CursorWritingTest, ASharedWriteThatFailsHalfwayLeavesTheTableAsItWas) {
  auto cursor = MakeTable();
  for (int32_t id = 1; id <= 3; ++id) {
    auto record = NewRecord(*cursor, id, "N");
    cursor->AppendRecord(record);
  }
  const auto dat = Db.Directory() + "Clients.dat";
  const auto idx = Db.Directory() + "Clients.idx";
  auto bytes = [](const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string datBefore = bytes(dat), idxBefore = bytes(idx);
  // A secondary root that is no page of the file: the record and its primary key are in the
  // cache when the non-unique index refuses the key.
  cursor->TableManager()->SetRootPageNumber(1, 9999);
  auto record = NewRecord(*cursor, 4, "N");
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(record); }), CAIRN_INDEXCORRUPT);
  // Anything the failed append had left changed in the cache would reach the files now, so the
  // comparison below covers the cache as well.
  cursor->FlushBuffers(true, false, false, false, false);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary files.
  EXPECT_TRUE(bytes(dat) == datBefore);
  EXPECT_TRUE(bytes(idx) == idxBefore);
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 3);
  // The false root is gone without the test restoring it, because a failed shared write gives up
  // the header in memory too.
  EXPECT_NE(cursor->TableManager()->GetRootPageNumber(1), 9999);
  ExpectIndexesSound(*cursor);
  // The table takes the record once the index is sound again.
  cursor->AppendRecord(record);
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 4);
  ExpectIndexesSound(*cursor);
}

TEST_F(CursorWritingTest, AnExclusiveWriteThatFailsHalfwayKeepsTheEarlierCachedWrites) {
  auto cursor = MakeTable(true);
  // An exclusive cursor keeps its writes in the cache until a forced flush or the close.
  for (int32_t id = 1; id <= 3; ++id) {
    auto record = NewRecord(*cursor, id, "N");
    cursor->AppendRecord(record);
  }
  // The real root is saved because an exclusive cursor's failed write does not reload the header:
  // the earlier rows exist only in the cache, and reading the files again would lose them. The
  // test therefore restores the root itself further down.
  const int32_t root = cursor->TableManager()->GetRootPageNumber(1);
  cursor->TableManager()->SetRootPageNumber(1, 9999);
  auto record = NewRecord(*cursor, 4, "N");
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(record); }), CAIRN_INDEXCORRUPT);
  cursor->TableManager()->SetRootPageNumber(1, root);
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 3);
  ExpectIndexesSound(*cursor);
  cursor->CloseCursor();

  // The close has written the cache, so this second cursor judges what reached the files.
  auto shared = NewCursor();
  shared->OpenCursor();
  EXPECT_EQ(shared->TableManager()->RecordCount(), 3);
  // Three used slots, not four: the slot the refused record had been given must not count as used.
  EXPECT_EQ(shared->TableManager()->PhysicalRecordsUsed(), 3) << "no half-written record";
  ExpectIndexesSound(*shared);
  std::vector<int32_t> ids;
  std::vector<uint8_t> buffer(shared->RecordSize());
  shared->SetToBegin();
  while (shared->GetNextRecord(buffer) == 0) ids.push_back(IntField(*shared, 1, buffer));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  shared->AppendRecord(record);
  EXPECT_EQ(shared->TableManager()->RecordCount(), 4);
  ExpectIndexesSound(*shared);
}

// ---- A unique key that ends in the RecordID

// A result's unique key that ends in the RecordID goes unchecked only while each append hands out
// a new RecordID: one carrying a RecordID already stored is refused as in any other table.
TEST_F(CursorWritingTest, AUniqueKeyEndingInTheRecordIDIsCheckedWhenTheRecordIDIsGiven) {
  for (const bool Result : {false, true}) {
    SCOPED_TRACE(Result ? "temporary result" : "table");
    // The table has no Seq or Notes. NewRecord still works on it because it touches field 3 only
    // when a Seq is given.
    Fields = {WritingField(1, "ID", dtInteger), WritingField(2, "Name", dtString, 20)};
    Indexes = {};
    Indexes[0].KeyUnique = true;
    Indexes[0].KeyFieldCount = 2;
    Indexes[0].KeyFields[0] = 1;
    // The key is (ID, RecordID), so equal IDs are allowed as long as the RecordIDs differ.
    Indexes[0].KeyFields[1] = RecordIDFieldNum;
    NumberOfIndexes = 0;
    Options = {};
    auto cursor = NewCursor(true);
    cursor->SetResultSet(Result);
    cursor->SetTemporary(Result);
    ASSERT_EQ(Create(*cursor, true, true), 0);
    // New RecordIDs: equal IDs are different keys.
    for (int32_t n = 0; n < 3; ++n) {
      // These three rows get RecordIDs 1, 2 and 3, which makes the keys (7,1), (7,2) and (7,3).
      auto record = NewRecord(*cursor, 7, "A");
      cursor->AppendRecord(record);
    }
    EXPECT_EQ(cursor->TableManager()->RecordCount(), 3);
    // Given RecordIDs: a repeat of a stored one with the same ID is a key violation.
    cursor->SetSuppressRecordIDs(true);
    auto repeat = NewRecord(*cursor, 7, "B");
    TCairnCursor::PutRecordID(repeat, 2);
    EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(repeat); }), CAIRN_KEYVIOL);
    auto other = NewRecord(*cursor, 8, "B");
    // The key (8,2) is new although RecordID 2 is already stored: only the whole key has to be
    // unique, not the RecordID by itself.
    TCairnCursor::PutRecordID(other, 2);
    cursor->AppendRecord(other);
    cursor->SetSuppressRecordIDs(false);
    EXPECT_EQ(cursor->TableManager()->RecordCount(), 4);
    ExpectIndexesSound(*cursor);
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(buffer) == 0) ids.push_back(IntField(*cursor, 1, buffer));
    EXPECT_EQ(ids, (std::vector<int32_t>{7, 7, 7, 8}));
    cursor->CloseCursor();
  }
}

// ---- Held writes of a temporary table

std::string WritingFileBytes(const std::string& Path) {
  // Reads the file from disk past the cursor's cache, so writes that are still held do not show in
  // the result.
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CursorWritingTest, ATemporaryTableHoldsItsWritesInTheCacheUntilTheHoldEnds) {
  ResetDefinitions();
  auto maker = NewCursor(true);
  ASSERT_EQ(Create(*maker, false), 0);
  auto cursor = NewCursor(true);
  cursor->SetTemporary(true);
  cursor->OpenCursor();
  const auto dat = Db.Directory() + "Clients.dat";
  const auto idx = Db.Directory() + "Clients.idx";
  // Taken after the open and before the hold, so any later difference in the files comes from a
  // held write that leaked out.
  const std::string datEmpty = WritingFileBytes(dat), idxEmpty = WritingFileBytes(idx);

  cursor->HoldWrites();
  ASSERT_TRUE(cursor->HoldingWrites());
  for (int32_t id = 1; id <= 3; ++id) {
    auto record = NewRecord(*cursor, id, "N");
    cursor->AppendRecord(record);
  }
  EXPECT_EQ(cursor->RecordCount(), 3);
  EXPECT_TRUE(WritingFileBytes(dat) == datEmpty) << "an append wrote the data file";
  EXPECT_TRUE(WritingFileBytes(idx) == idxEmpty) << "an append wrote the index file";

  // A failed write drops the table back to what was last written, here the empty table, and
  // leaves it sound: the headers are read back from the files.
  cursor->TableManager()->SetRootPageNumber(1, 9999);
  auto failing = NewRecord(*cursor, 4, "N");
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(failing); }), CAIRN_INDEXCORRUPT);
  EXPECT_NE(cursor->TableManager()->GetRootPageNumber(1), 9999);
  // The three rows appended before are gone along with the failing one, because they existed only
  // in the cache. An exclusive cursor without a hold keeps such rows, as the test further up
  // shows.
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 0);
  ExpectIndexesSound(*cursor);

  for (int32_t id = 5; id <= 6; ++id) {
    auto record = NewRecord(*cursor, id, "M");
    cursor->AppendRecord(record);
  }
  cursor->EndHeldWrites();
  EXPECT_FALSE(cursor->HoldingWrites());
  // Read back from the files alone.
  cursor->FreeBuffers(false, true, true);
  EXPECT_EQ(cursor->TableManager()->RecordCount(), 2);
  ExpectIndexesSound(*cursor);
  std::vector<int32_t> ids;
  std::vector<uint8_t> buffer(cursor->RecordSize());
  cursor->SetToBegin();
  while (cursor->GetNextRecord(buffer) == 0) ids.push_back(IntField(*cursor, 1, buffer));
  EXPECT_EQ(ids, (std::vector<int32_t>{5, 6}));
}

// Keys held back while a temporary table fills: a unique key the append brings is checked as
// it comes, whether it sorts behind every key held and stored or in front of some, and a
// repeat is refused at its own append, as without the hold; at the end every index holds the
// rows in the order the appends one by one give.
TEST_F(CursorWritingTest, HeldUniqueKeysAreCheckedAsTheyComeAndGoInAsOneByOne) {
  // Behind all, in front of the held ones (new and repeated), a repeat of the last held one, of
  // one put in, and of the first.
  const std::vector<int32_t> IDs = {10, 20, 30, 25, 40, 20, 50, 60, 60, 45, 70, 45, 10, 80, 90};
  struct TOutcome {
    std::vector<uint16_t> Codes;
    std::vector<std::vector<int32_t>> ByIndex;
    bool operator==(const TOutcome&) const = default;
  };
  // The round with deferral switched off runs first, so entry 0 is the yardstick and entry 1 has
  // to match it in both error codes and row order.
  std::vector<TOutcome> Outcomes;
  for (const bool Deferrable : {false, true}) {
    SCOPED_TRACE(Deferrable ? "held" : "one by one");
    TCairnCursor::SetIndexKeysDeferrable(Deferrable);
    // The switch is static and so outlives this cursor. The scope guard turns deferral on again
    // even when an assertion leaves the test early.
    TScopeExit Reset([] { TCairnCursor::SetIndexKeysDeferrable(true); });
    Fields = {WritingField(1, "ID", dtInteger), WritingField(2, "Name", dtString, 20)};
    Indexes = {};
    Indexes[0].KeyUnique = true;
    Indexes[0].KeyFields[0] = 1;
    Indexes[1].IndexName = "ByName";
    Indexes[1].KeyFields[0] = 2;
    NumberOfIndexes = 1;
    Options = {};
    auto maker = NewCursor(true);
    ASSERT_EQ(Create(*maker, false, true), 0);
    auto cursor = NewCursor(true);
    cursor->SetTemporary(true);
    cursor->OpenCursor();
    const auto DataStamp = cursor->TableManager()->LastDataUpdateStamp();
    const auto IndexStamp = cursor->TableManager()->LastIndexUpdateStamp();
    cursor->HoldWrites();
    EXPECT_EQ(cursor->DeferIndexKeys(0), Deferrable);
    EXPECT_EQ(cursor->DeferIndexKeys(1), Deferrable);
    TOutcome Outcome;
    int32_t Count = 0;
    for (const int32_t ID : IDs) {
      // Three different names for all the rows, so the non-unique index has to order many equal
      // keys, held ones included.
      auto record = NewRecord(*cursor, ID, "N" + std::to_string(ID % 3));
      const uint16_t Code = CodeOf([&] { cursor->AppendRecord(record, false); });
      Outcome.Codes.push_back(Code);
      Count += Code == 0 ? 1 : 0;
      // The record count grows with each accepted append, even while the keys for that row are
      // still held back.
      EXPECT_EQ(cursor->TableManager()->RecordCount(), Count) << ID;
    }
    EXPECT_EQ(cursor->DeferringIndexKeys(), Deferrable);
    // The held keys go into the indexes before the hold ends, so the pages written at its end
    // already contain them.
    cursor->InsertDeferredKeys();
    EXPECT_FALSE(cursor->DeferringIndexKeys());
    cursor->EndHeldWrites();
    // What the files say once the hold ended: the writes are there, under grown stamps.
    cursor->FreeBuffers(false, true, true);
    EXPECT_GT(cursor->TableManager()->LastDataUpdateStamp(), DataStamp);
    EXPECT_GT(cursor->TableManager()->LastIndexUpdateStamp(), IndexStamp);
    EXPECT_EQ(cursor->TableManager()->RecordCount(), Count);
    ExpectIndexesSound(*cursor);
    std::vector<uint8_t> buffer(cursor->RecordSize());
    for (uint8_t Position : {uint8_t{0}, uint8_t{1}}) {
      cursor->SetCurrentIndexPos(Position);
      std::vector<int32_t> ids;
      cursor->SetToBegin();
      while (cursor->GetNextRecord(buffer) == 0) ids.push_back(IntField(*cursor, 1, buffer));
      Outcome.ByIndex.push_back(ids);
    }
    cursor->CloseCursor();
    Outcomes.push_back(Outcome);
  }
  ASSERT_EQ(Outcomes.size(), 2u);
  EXPECT_EQ(Outcomes[1], Outcomes[0]);
  EXPECT_EQ(Outcomes[0].Codes,
            (std::vector<uint16_t>{0, 0, 0, 0, 0, CAIRN_KEYVIOL, 0, 0, CAIRN_KEYVIOL, 0, 0,
                                   CAIRN_KEYVIOL, CAIRN_KEYVIOL, 0, 0}));
  EXPECT_EQ(Outcomes[0].ByIndex[0],
            (std::vector<int32_t>{10, 20, 25, 30, 40, 45, 50, 60, 70, 80, 90}));
}

// A table emptied and filled again, kept or temporary, read in the cache and from its files: it
// holds exactly its new rows, in every index, with their memos, whatever the emptied rows left
// in the cache.
// Keys held back in any order, few or many, with equal leading bytes and without, go in sorted
// and in one pass: the index gives the rows in the order of the one-by-one inserts, and its
// leaves are full but the last.
TEST_F(CursorWritingTest, KeysHeldInAnyOrderGoInSortedAndFillTheLeaves) {
  for (const int32_t Count : {7, 300, 5000}) {
    SCOPED_TRACE(Count);
    std::vector<std::vector<int32_t>> Orders;
    for (const bool Deferrable : {false, true}) {
      TCairnCursor::SetIndexKeysDeferrable(Deferrable);
      TScopeExit Reset([] { TCairnCursor::SetIndexKeysDeferrable(true); });
      ResetDefinitions();
      auto maker = NewCursor(true);
      ASSERT_EQ(Create(*maker, false, true), 0);
      auto cursor = NewCursor(true);
      cursor->SetTemporary(true);
      cursor->OpenCursor();
      cursor->HoldWrites();
      EXPECT_EQ(cursor->DeferIndexKeys(1), Deferrable);
      uint32_t Seed = 99;
      // The seed starts at the same value in both rounds, so both get the same names in the same
      // order and their results can be compared. Unsigned arithmetic simply wraps.
      for (int32_t id = 1; id <= Count; ++id) {
        Seed = Seed * 1103515245u + 12345u;
        // Names that share their first bytes, and some that are equal.
        const std::string Name = "Same" + std::to_string((Seed >> 9) % (Count / 2 + 1));
        auto record = NewRecord(*cursor, id, Name);
        cursor->AppendRecord(record, false);
      }
      cursor->InsertDeferredKeys();
      cursor->EndHeldWrites();
      ExpectIndexesSound(*cursor);
      std::vector<uint8_t> buffer(cursor->RecordSize());
      std::vector<int32_t> ids;
      cursor->SetCurrentIndexPos(1);
      cursor->SetToBegin();
      while (cursor->GetNextRecord(buffer) == 0) ids.push_back(IntField(*cursor, 1, buffer));
      Orders.push_back(ids);
      // Leaf filling is checked only for held keys. Inserting one by one in random order splits
      // leaves and leaves them partly empty, so no such rule holds there.
      if (Deferrable) {
        TCairnTableManager& table = *cursor->TableManager();
        TCairnIndexKey keys;
        keys.SetTableLocale(0, *cursor->CharMap());
        keys.LoadKeyDefinition(1, table.GetIndexDefinition(1),
                               [&](uint16_t N) { return table.FindFieldDefinition(N); });
        TCairnBTree tree(table.IndexFile(), keys, nullptr);
        int32_t leaves = 0, full = 0;
        tree.WalkPages([&](const TCairnPage& Page, int32_t) {
          if (!Page.IsLeafPage()) return;
          ++leaves;
          full += Page.NumberOfKeys() == Page.MaximumKeys() ? 1 : 0;
        });
        // One leaf may be short, since the number of keys need not divide evenly among the leaves.
        EXPECT_GE(full, leaves - 1);
      }
      cursor->CloseCursor();
    }
    ASSERT_EQ(Orders.size(), 2u);
    EXPECT_EQ(Orders[0].size(), static_cast<size_t>(Count));
    EXPECT_EQ(Orders[1], Orders[0]);
  }
}

TEST_F(CursorWritingTest, AnEmptiedTableFilledAgainHoldsOnlyItsNewRows) {
  // A temporary table keeps the buffers the emptied rows leave for the next ones.
  for (const bool Temporary : {false, true}) {
    SCOPED_TRACE(Temporary ? "temporary" : "kept");
    ResetDefinitions();
    auto maker = NewCursor(true);
    ASSERT_EQ(Create(*maker, false, true), 0);
    auto cursor = NewCursor(true);
    cursor->SetTemporary(Temporary);
    cursor->OpenCursor();
    // Long names and memos, then a few short rows, each emptied again.
    for (int32_t id = 1; id <= 700; ++id) {
      auto record = NewRecord(*cursor, id, "Long name number " + std::to_string(id % 89));
      SetNotes(*cursor, record, std::string(200, char('a' + id % 26)));
      cursor->AppendRecord(record);
      // Closes the value SetNotes left open, so 700 memos do not pile up in the cursor.
      cursor->FreeAllBlobs(true);
    }
    cursor->EmptyTable();
    for (int32_t id = 1; id <= 50; ++id) {
      auto record = NewRecord(*cursor, id, "X");
      cursor->AppendRecord(record);
    }
    cursor->EmptyTable();
    std::vector<int32_t> want;
    // The IDs run 400, 397 and so on down to 100, which is 101 rows appended in falling order.
    // Only even IDs get a memo, so an odd one that showed text would have taken it from an emptied
    // row.
    for (int32_t id = 400; id >= 100; id -= 3) {
      auto record = NewRecord(*cursor, id, "N" + std::to_string(id % 7));
      if (id % 2 == 0) SetNotes(*cursor, record, "note " + std::to_string(id));
      cursor->AppendRecord(record);
      cursor->FreeAllBlobs(true);
      want.push_back(id);
    }
    // The walk over the primary index gives rising IDs, the reverse of the order in which they
    // were appended.
    std::sort(want.begin(), want.end());
    // Run twice on the same expectations, first while the rows may still come from the cache and
    // then after the buffers were dropped. It selects the primary index again at its end.
    auto check = [&](const char* Step) {
      SCOPED_TRACE(Step);
      EXPECT_EQ(cursor->TableManager()->RecordCount(), static_cast<int32_t>(want.size()));
      ExpectIndexesSound(*cursor);
      std::vector<uint8_t> buffer(cursor->RecordSize());
      std::vector<int32_t> ids;
      cursor->SetCurrentIndexPos(0);
      cursor->SetToBegin();
      while (cursor->GetNextRecord(buffer) == 0) {
        const int32_t id = IntField(*cursor, 1, buffer);
        ids.push_back(id);
        const std::string name = "N" + std::to_string(id % 7);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                      &buffer[cursor->GetFieldDefinition(2)->Offset + 1])),
                  name);
        // The memo is fetched by the physical slot the walk stands on, because slot and ID have
        // nothing to do with each other here.
        EXPECT_EQ(Notes(*cursor, cursor->PhysicalRecordNumber()),
                  id % 2 == 0 ? "note " + std::to_string(id) : std::string());
      }
      EXPECT_EQ(ids, want);
      cursor->SetCurrentIndexPos(1);
      int32_t byName = 0;
      cursor->SetToBegin();
      while (cursor->GetNextRecord(buffer) == 0) ++byName;
      EXPECT_EQ(byName, static_cast<int32_t>(want.size()));
      cursor->SetCurrentIndexPos(0);
    };
    check("in the cache");
    // Flushing first puts the writes into the files; dropping the buffers before that could lose
    // them.
    cursor->FlushBuffers(true, false, true, true, true);
    cursor->FreeBuffers(false, true, true);
    check("from the files");
    cursor->CloseCursor();
  }
}

TEST_F(CursorWritingTest, OnlyAnOpenExclusiveTemporaryTableHoldsItsWrites) {
  struct TCase {
    const char* Name;
    bool Exclusive;
    bool Temporary;
    bool Open;
    bool Holds;
  };
  const TCase cases[] = {
      {"exclusive temporary", true, true, true, true},
      {"exclusive kept table", true, false, true, false},
      {"shared temporary", false, true, true, false},
      {"closed", true, true, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetDefinitions();
    auto maker = NewCursor(true);
    ASSERT_EQ(Create(*maker, false, true), 0);
    auto cursor = NewCursor(c.Exclusive);
    cursor->SetTemporary(c.Temporary);
    if (c.Open) cursor->OpenCursor();
    // HoldWrites reports no error when its conditions are not met; the cursor just does not hold,
    // so a caller has to ask HoldingWrites.
    cursor->HoldWrites();
    EXPECT_EQ(cursor->HoldingWrites(), c.Holds);
    if (!c.Open) continue;
    auto record = NewRecord(*cursor, 1, "N");
    // The append puts something in the cache, so the close has to end a hold that really covers a
    // write.
    cursor->AppendRecord(record);
    cursor->CloseCursor(false);
    EXPECT_FALSE(cursor->HoldingWrites()) << "the hold outlived the close";
  }
}

// ---- Optimistic locking between two sessions

class CursorWritingTwoSessionsTest : public CursorWritingTest {
 public:
  CursorWritingTwoSessionsTest() {
    for (int32_t i = 0; i < 2; ++i) {
      Db.Session(i).FLockProtocol = 1;
      Db.Session(i).FLockRetries = 0;
      Db.Session(i).FLockWait = 1;
      // Each session sees the other's writes at its next read, not only at a cache miss.
      Db.Session(i).FStrictChangeDetection = true;
    }
    Db.Engine().SetWriteLockTimeout(1);
    Db.Engine().SetReadLockTimeout(1);
  }
  // The edit start of the data-access layer on the table's first record: the record as last
  // seen, read again with LockIt.
  static std::vector<uint8_t> StartEdit(TCairnCursor& C) {
    // Reading the record a second time with the lock flag set is what begins the edit. The buffer
    // returned is the image a later ModifyRecord compares against, so a test must take it before
    // the other session writes.
    std::vector<uint8_t> record(C.RecordSize());
    C.SetToBegin();
    EXPECT_EQ(C.GetNextRecord(record), 0);
    EXPECT_EQ(C.GetCurrentRecord(record, true), 0);
    return record;
  }
  // This member hides the fixture's own Db. Inherited helpers such as NewCursor, Create and
  // MakeTable still use the other one, so the tests here build their cursors directly on
  // Db.Database(i).
  TCursorDatabase Db{2};
};

TEST_F(CursorWritingTwoSessionsTest, TheSecondOfTwoModifiesIs8708EvenForABlobOnlyChange) {
  for (bool blobOnly : {false, true}) {
    ResetDefinitions();
    auto maker = std::make_unique<TCairnCursor>(Db.Database(0));
    // Each round uses its own table name, so the creation needs no overwriting.
    maker->SetTableName(blobOnly ? "Blobs" : "Names");
    maker->SetExclusive(true);
    ASSERT_EQ(CodeOf([&] { maker->CreateTable(Options, {}, false, Fields, NumberOfIndexes, Indexes, false); }), 0);
    std::vector<std::unique_ptr<TCairnCursor>> cursors;
    for (int32_t i = 0; i < 2; ++i) {
      cursors.push_back(std::make_unique<TCairnCursor>(Db.Database(i)));
      cursors.back()->SetTableName(blobOnly ? "Blobs" : "Names");
      cursors.back()->OpenCursor();
    }
    TCairnCursor& first = *cursors[0];
    TCairnCursor& second = *cursors[1];
    auto record = NewRecord(first, 1, "Anna");
    SetNotes(first, record, "old notes");
    first.AppendRecord(record);

    // Both edits start before either is written, so the second session holds an image that goes
    // stale with the first modify.
    auto mine = StartEdit(first);
    auto theirs = StartEdit(second);
    // In the memo round the first session leaves ID, Name and Seq alone, so the conflict has to be
    // noticed from the memo change by itself.
    if (blobOnly) {
      SetNotes(first, mine, "new notes");
    } else {
      const std::string name = "Bert";
      first.PutField(2, mine, std::span(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1));
    }
    first.ModifyRecord(mine);
    const std::string other = "Carl";
    second.PutField(2, theirs, std::span(reinterpret_cast<const uint8_t*>(other.c_str()), other.size() + 1));
    EXPECT_EQ(CodeOf([&] { second.ModifyRecord(theirs); }), CAIRN_KEYORRECDELETED) << blobOnly;
    // The refused modify leaves the edit of the second session open. Cancelling ends it, and the
    // lock check below makes sure nothing stays locked.
    second.CancelRecord();
    EXPECT_EQ(Notes(second, 1), blobOnly ? "new notes" : "old notes");
    EXPECT_FALSE(second.TableManager()->RecordIsLocked(1));
  }
}

TEST_F(CursorWritingTwoSessionsTest, ARetriedModifyKeepsTheImageItsEditStartedWith) {
  ResetDefinitions();
  auto cursor = std::make_unique<TCairnCursor>(Db.Database(0));
  cursor->SetTableName("Retry");
  cursor->SetExclusive(true);
  ASSERT_EQ(CodeOf([&] { cursor->CreateTable(Options, {}, false, Fields, NumberOfIndexes, Indexes, false); }), 0);
  // The creation left the cursor closed, so it can be switched to shared access before it is
  // opened.
  cursor->SetExclusive(false);
  cursor->OpenCursor();
  for (int32_t id = 1; id <= 2; ++id) {
    auto record = NewRecord(*cursor, id, "N", id * 10);
    cursor->AppendRecord(record);
  }
  auto mine = StartEdit(*cursor);
  // Record 2 already holds Seq 20, so the first attempt violates the unique index BySeq.
  const int32_t taken = 20;
  std::memcpy(&mine[cursor->GetFieldDefinition(3)->Offset + 1], &taken, 4);
  int32_t errors = 0;
  Db.Engine().Events().SetOnError([&](uint8_t, TCairnSessionManager*, TCairnDatabaseManager*,
                                      TCairnCursor*, int32_t, std::span<uint8_t> Buffer,
                                      const std::exception&, uint8_t& Response) {
    ++errors;
    const int32_t free = 30;
    // 30 is free, so the second attempt can succeed. It must still be judged against the record as
    // StartEdit read it, with Seq 10. Judged against the altered buffer, it would look as if
    // someone else had changed the record.
    std::memcpy(&Buffer[cursor->GetFieldDefinition(3)->Offset + 1], &free, 4);
    Response = ErrorResponseRetry;
  });
  cursor->ModifyRecord(mine);
  Db.Engine().Events().SetOnError({});
  EXPECT_EQ(errors, 1);
  std::vector<uint8_t> stored(cursor->RecordSize());
  cursor->ReadRecordIntoBuffer(1, stored);
  EXPECT_EQ(IntField(*cursor, 3, stored), 30);
  ExpectIndexesSound(*cursor);
}

}  // namespace
}  // namespace cairn

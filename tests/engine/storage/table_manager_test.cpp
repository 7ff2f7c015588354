// The table manager: its files' creation, deletion, renaming and emptying, index backups, the
// refusal to replace a damaged index of a shared table, closing, and change detection between
// sessions through the data header's update stamp.

#include "engine/storage/table_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>

#include "engine/storage/lock_file.h"
#include "table_test_helpers.h"

namespace cairn {
namespace {

using testing::RaisedCode;
using testing::TTableTest;

// The update stamp at the start of a data file on disk.
int32_t StampOnDisk(const testing::TTempDirectory& Directory, const std::string& File) {
  // A missing file reads as an empty string, so it gives -1 just like a file too short for a
  // stamp.
  const std::string bytes = Directory.ReadFile(File);
  if (bytes.size() < 4) return -1;
  uint32_t value = 0;
  // The stamp is stored low byte first, so the loop starts at byte 3 and shifts down to byte 0:
  // the bytes 01 02 00 00 give 0x0201 = 513. The cast to uint8_t keeps a byte above 127 from
  // spreading its sign over the higher bits.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[i]);
  return static_cast<int32_t>(value);
}

bool Exists(const testing::TTempDirectory& Directory, const std::string& File) {
  return std::filesystem::exists(Directory.File(File));
}

class TableFiles : public TTableTest {};

TEST_F(TableFiles, CreatedTableHasItsFilesAndOpensInAnotherSession) {
  // The second argument asks for a BLOB field. It accounts for the second field definition in the
  // data file and for the .blb file, both of which a plain table lacks.
  MakeTable("Clients", true);
  EXPECT_EQ(Directory().ReadFile("Clients.dat").size(), DataHeaderSize + 2 * FieldDefinitionSize);
  // A new index file is its header alone; no page is written until a key needs one.
  EXPECT_EQ(Directory().ReadFile("Clients.idx").size(), static_cast<size_t>(IndexFileHeaderSize));
  EXPECT_TRUE(Exists(Directory(), "Clients.blb"));
  MakeTable("Routes");
  EXPECT_FALSE(Exists(Directory(), "Routes.blb"));

  // The other session finds the table although the name differs in case and ends in a space.
  TCairnTableManager* table = FDatabaseB->OpenTable("clients ");
  EXPECT_EQ(table->FieldCount(), 2);
  EXPECT_EQ(table->BlobFieldCount(), 1);
  EXPECT_TRUE(table->AutoPrimaryIndex());
  EXPECT_EQ(table->GetIndexDefinition(FullTextIndexPos)->IndexName, "Sys Text");
  EXPECT_GT(table->TableID(), 0);
  EXPECT_FALSE(table->MissingIndex());
  FDatabaseB->CloseTable(table);
  // Closing the last use also removes the manager from the database's list.
  EXPECT_EQ(FDatabaseB->TableManagerCount(), 0);
}

TEST_F(TableFiles, FailedCreationDeletesOnlyTheFilesItMade) {
  // A record longer than 65,534 bytes is refused after the data file was made.
  std::vector<TCairnFieldDefinition> fields = testing::TestFields(false);
  fields[0].DataType = dtBytes;
  fields[0].Length = 65535;
  // The data size follows from the type and length, so it is calculated again after both were
  // changed.
  CalculateFieldDataSize(fields[0]);
  EXPECT_EQ(
      RaisedCode([&] { FDatabaseA->CreateTable("Big", TCairnTableOptions{}, fields, 0, {}); }),
      CAIRN_RECTOOBIG);
  EXPECT_FALSE(Exists(Directory(), "Big.dat"));
  EXPECT_FALSE(Exists(Directory(), "Big.idx"));
  // A failed creation must not leave a manager behind either, or the name would still count as
  // open.
  EXPECT_EQ(FDatabaseA->TableManagerCount(), 0);

  // Creating over a table another session holds open fails without touching its files.
  MakeTable("Clients");
  TCairnTableManager* held = FDatabaseB->OpenTable("Clients");
  // A record makes the file differ from a newly created one, so the byte comparison below would
  // notice if it had been replaced.
  Insert(*held, 7);
  const std::string before = Directory().ReadFile("Clients.dat");
  EXPECT_NE(RaisedCode([&] {
              FDatabaseA->CreateTable("Clients", TCairnTableOptions{}, testing::TestFields(false),
                                      0, {});
            }),
            0);
  EXPECT_EQ(Directory().ReadFile("Clients.dat"), before);
  EXPECT_TRUE(Exists(Directory(), "Clients.idx"));
  FDatabaseB->CloseTable(held);
}

TEST_F(TableFiles, RenameMovesEveryFileAndBackupExtensionsReplaceOldBackups) {
  MakeTable("Clients", true);
  MakeTable("Old", true);
  FDatabaseA->RenameTable("Clients", *FDatabaseA, "Customers", false);
  for (const char* file : {"Customers.dat", "Customers.idx", "Customers.blb"})
    EXPECT_TRUE(Exists(Directory(), file)) << file;
  EXPECT_FALSE(Exists(Directory(), "Clients.dat"));

  Directory().WriteFile("Customers.dbk", "stale backup");
  // Read before the renaming, as Old.dat is gone afterwards.
  const std::string data = Directory().ReadFile("Old.dat");
  // With true as the last argument the files arrive as Customers.dbk, .ibk and .bbk, beside the
  // live Customers files and not over them. The target name may carry its .dat extension.
  FDatabaseA->RenameTable("Old", *FDatabaseA, "Customers.dat", true);
  EXPECT_EQ(Directory().ReadFile("Customers.dbk"), data);
  EXPECT_TRUE(Exists(Directory(), "Customers.ibk"));
  EXPECT_TRUE(Exists(Directory(), "Customers.bbk"));
  EXPECT_FALSE(Exists(Directory(), "Old.dat"));

  // A table in use is not renamed.
  TCairnTableManager* table = FDatabaseA->OpenTable("Customers");
  EXPECT_EQ(RaisedCode([&] { FDatabaseA->RenameTable("Customers", *FDatabaseA, "X", false); }),
            CAIRN_OSEACCES);
  // The open use has to end first; then the deletion takes the BLOB file along with the data file.
  FDatabaseA->CloseTable(table);
  FDatabaseA->DeleteTable("Customers");
  EXPECT_FALSE(Exists(Directory(), "Customers.dat"));
  EXPECT_FALSE(Exists(Directory(), "Customers.blb"));
}

TEST_F(TableFiles, EmptyTableCutsTheFilesAndAnotherSessionSeesNoRecords) {
  MakeTable("Clients");
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  for (int i = 1; i <= 3; ++i) Insert(*table, i);
  // Opened before the emptying, so this session holds a count of 3 that goes out of date below.
  TCairnTableManager* other = FDatabaseB->OpenTable("Clients");
  EXPECT_EQ(other->RecordCount(), 3);

  // The write lock covers both the emptying and the flush, so no other session can read between
  // the two.
  table->WriteLockTable();
  table->EmptyTable();
  table->FlushBuffers(false, false, false, false, false);
  table->WriteUnlockTable();
  EXPECT_EQ(table->RecordCount(), 0);
  // Only the header and the one field definition remain: the records are cut off, not just marked
  // as deleted.
  EXPECT_EQ(Directory().ReadFile("Clients.dat").size(), DataHeaderSize + FieldDefinitionSize);
  // True means that the lock found a change. The count is read after it, because the header is
  // read again at that point.
  EXPECT_TRUE(other->ReadLockTable());
  other->ReadUnlockTable();
  EXPECT_EQ(other->RecordCount(), 0);
  FDatabaseB->CloseTable(other);
  FDatabaseA->CloseTable(table);
}

TEST_F(TableFiles, IndexBackupRestoresTheIndexFileAsItWas) {
  MakeTable("Clients");
  TCairnDatabaseManager* work = FSessionA->OpenDatabase("Memory", "Memory");
  // The third argument opens the table exclusively, which the index backup and the new index below
  // work under.
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients", {}, true);
  // Taken after opening, so that it is the very state the backup copies.
  const std::string original = Directory().ReadFile("Clients.idx");
  table->InternalBackupIndex(*work);

  TCairnIndexDefinition secondary;
  secondary.IndexName = "ByNumber";
  secondary.KeyFieldCount = 1;
  secondary.KeyFields[0] = 1;
  secondary.KeySize = 5 + NonUniqueKeyExtra;
  table->AddSecondaryIndex(secondary);
  table->FlushBuffers(false, false, false, false, false);
  // Without a real difference on disk, the comparison after the restore would prove nothing.
  ASSERT_NE(Directory().ReadFile("Clients.idx"), original);

  // Restored from the work database, the backup moves next to the table.
  table->InternalRestoreIndex(*work, false, false);
  EXPECT_EQ(Directory().ReadFile("Clients.idx"), original);
  // The definitions in memory must go back with the file, or the manager would still list
  // ByNumber.
  EXPECT_EQ(table->IndexCount(), 0);
  EXPECT_EQ(Directory().ReadFile("Clients.ibk"), original);
  // The backup was moved and not copied: it now lies beside the table and no longer in the work
  // database.
  EXPECT_FALSE(FEngine.FileExists(work->TableFileName("Clients", ".ibk"), true, false));

  // This time the backup starts out beside the table, and with both flags true the restore leaves
  // no .ibk file there.
  table->InternalBackupIndex(*FDatabaseA);
  table->InternalRestoreIndex(*FDatabaseA, true, true);
  EXPECT_FALSE(Exists(Directory(), "Clients.ibk"));
  FDatabaseA->CloseTable(table);
  FSessionA->CloseDatabase(work);
}

TEST_F(TableFiles, ClosedSharedTableKeepsItsFilesWhenTheDatabaseKeepsTablesOpen) {
  MakeTable("Clients");
  FDatabaseA->SetKeepTablesOpen(true);
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  TCairnTableManager* again = FDatabaseA->OpenTable("Clients");
  // A second open of the same table in one database returns the same manager and only raises its
  // use count, so each open needs its own close.
  EXPECT_EQ(table, again);
  EXPECT_EQ(table->UseCount(), 2);
  FDatabaseA->CloseTable(table);
  FDatabaseA->CloseTable(table);
  // Both uses are given back, yet the manager and its open file stay for the next open.
  EXPECT_EQ(FDatabaseA->TableManagerCount(), 1);
  EXPECT_TRUE(table->IsOpen());
  EXPECT_TRUE(table->DataFile().IsOpen());
  // Asked exclusively while unused, it is opened again exclusively, and then closes its files.
  TCairnTableManager* exclusive = FDatabaseA->OpenTable("Clients", {}, true);
  EXPECT_TRUE(exclusive->Exclusive());
  // An exclusive table has nobody to share with and so has no lock manager; code that uses it must
  // expect null.
  EXPECT_EQ(exclusive->TableLockManager(), nullptr);
  EXPECT_EQ(RaisedCode([&] { FDatabaseB->OpenTable("Clients"); }), CAIRN_OSEACCES);
  // The refusal also holds for the session that has the table open exclusively, not just for
  // others.
  EXPECT_EQ(RaisedCode([&] { FDatabaseA->OpenTable("Clients"); }), CAIRN_OSEACCES);
  FDatabaseA->CloseTable(exclusive);
  // Keeping tables open doesn't extend to an exclusive use: it would go on shutting out everyone
  // else.
  EXPECT_EQ(FDatabaseA->TableManagerCount(), 0);
}

TEST_F(TableFiles, EncryptedTableOpensOnlyWithItsPassword) {
  TCairnTableOptions options;
  options.Encrypted = true;
  options.Password = "Rosemary";
  TCairnTableManager* made =
      FDatabaseA->CreateTable("Secret", options, testing::TestFields(true), 0, {});
  Insert(*made, 77);
  FDatabaseA->CloseTable(made);
  EXPECT_EQ(RaisedCode([&] { FDatabaseB->OpenTable("Secret"); }), CAIRN_NOTSUFFTABLERIGHTS);
  // A refused open must leave no manager in the list.
  EXPECT_EQ(FDatabaseB->TableManagerCount(), 0);
  // Passwords belong to a session, so adding this one to session B is what lets its next open
  // succeed.
  FSessionB->AddPassword("Rosemary");
  TCairnTableManager* table = FDatabaseB->OpenTable("Secret");
  EXPECT_TRUE(table->Encrypted());
  // The value only comes back right if the other session derives the same cipher from the
  // password.
  EXPECT_EQ(Read(*table, 1), 77);
  FDatabaseB->CloseTable(table);
}

class MissingIndex : public TTableTest {};

TEST_F(MissingIndex, SharedOpenRefusesAndExclusiveOpenRebuilds) {
  MakeTable("Clients");
  const std::string index = Directory().ReadFile("Clients.idx");
  // Cut short: a shared open must not replace what other workstations rely on.
  Directory().WriteFile("Clients.idx", index.substr(0, 100));
  std::string message;
  EXPECT_EQ(RaisedCode([&] { FDatabaseA->OpenTable("Clients"); }, &message), CAIRN_INDEXCORRUPT);
  // Still the 100 bytes written above: the refused open didn't touch the damaged file.
  EXPECT_EQ(Directory().ReadFile("Clients.idx").size(), 100u);
  EXPECT_EQ(FDatabaseA->TableManagerCount(), 0);

  std::filesystem::remove(Directory().File("Clients.idx"));
  // A file that is gone is refused with the same code as a damaged one, and a shared open doesn't
  // create it.
  EXPECT_EQ(RaisedCode([&] { FDatabaseA->OpenTable("Clients"); }), CAIRN_INDEXCORRUPT);
  EXPECT_FALSE(Exists(Directory(), "Clients.idx"));

  // Repair opens exclusively and gets an empty index file with the default definitions.
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients", {}, true);
  EXPECT_TRUE(table->MissingIndex());
  EXPECT_TRUE(table->AutoPrimaryIndex());
  EXPECT_EQ(table->GetIndexDefinition(FullTextIndexPos)->IndexName, "Sys Text");
  EXPECT_EQ(table->GetIndexDefinition(FullTextIndexPos)->KeySize, FullTextKeySize);
  FDatabaseA->CloseTable(table);
  EXPECT_EQ(Directory().ReadFile("Clients.idx").size(), static_cast<size_t>(IndexFileHeaderSize));
  // Once the exclusive use has closed, the rebuilt file is complete on disk and a shared open
  // accepts it, with the missing mark gone.
  TCairnTableManager* shared = FDatabaseB->OpenTable("Clients");
  EXPECT_FALSE(shared->MissingIndex());
  FDatabaseB->CloseTable(shared);
}

class ChangeDetection : public TTableTest {};

TEST_F(ChangeDetection, AnotherSessionsWriteDropsTheCachesAtTheNextReadLock) {
  MakeTable("Clients");
  TCairnTableManager* writer = FDatabaseA->OpenTable("Clients");
  TCairnTableManager* reader = FDatabaseB->OpenTable("Clients");
  Insert(*writer, 10);
  Insert(*writer, 20);

  ASSERT_TRUE(reader->ReadLockTable());  // the header's stamp moved
  EXPECT_EQ(reader->RecordCount(), 2);
  EXPECT_EQ(Read(*reader, 1), 10);
  reader->ReadUnlockTable();
  // Nothing written since: the cache stays, and the record is a cache hit.
  EXPECT_FALSE(reader->ReadLockTable());
  // The result false only says that nothing changed. The lock is held all the same and needs its
  // unlock below.
  const uint32_t hits = reader->DataCacheHits();
  EXPECT_EQ(Read(*reader, 1), 10);
  EXPECT_EQ(reader->DataCacheHits(), hits + 1);
  reader->ReadUnlockTable();

  // A miss finds the change too: the fetch reports a restart with every cache gone.
  Insert(*writer, 30);
  // Taken after the insert but before the read: the reader hasn't looked at the file yet, so this
  // is still its old stamp.
  const int32_t stamp = reader->LastDataUpdateStamp();
  // No read lock is held here, so the miss takes one, finds the new stamp and gives up with -1
  // instead of mixing old and new state. The caller has to try again.
  EXPECT_EQ(Read(*reader, 2), -1);
  EXPECT_NE(reader->LastDataUpdateStamp(), stamp);
  EXPECT_EQ(reader->DataFile().BufferCount(), 0);
  EXPECT_EQ(reader->RecordCount(), 3);
  EXPECT_EQ(Read(*reader, 2), 20);  // read lock held now: the retry reads
  EXPECT_EQ(Read(*reader, 3), 30);
  // Releases the lock that the failed read took; there was no ReadLockTable call for it.
  reader->ReadUnlockTable();
  FDatabaseB->CloseTable(reader);
  FDatabaseA->CloseTable(writer);
}

TEST_F(ChangeDetection, StrictDetectionLeavesMissesAlone) {
  MakeTable("Clients");
  TCairnTableManager* writer = FDatabaseA->OpenTable("Clients");
  // Set before the table is opened, so that the whole use of the table runs under strict
  // detection.
  FSessionB->FStrictChangeDetection = true;
  TCairnTableManager* reader = FDatabaseB->OpenTable("Clients");
  Insert(*writer, 10);
  TCairnRecord* record = nullptr;
  // The same miss as in the test above, but it fetches the record and reports no restart, although
  // the writer has changed the table.
  EXPECT_TRUE(reader->GetRecord(nullptr, 1, false, READ_DIRECTION_NONE, record));
  // A record obtained with GetRecord has to be given back with PutRecord.
  reader->PutRecord(record);
  // The change wasn't lost: the read lock still reports it.
  EXPECT_TRUE(reader->ReadLockTable());
  reader->ReadUnlockTable();
  FDatabaseB->CloseTable(reader);
  FDatabaseA->CloseTable(writer);
}

TEST_F(ChangeDetection, IndexOnlyAndBlobOnlyWritesEndWithANewDataStamp) {
  MakeTable("Clients", true);
  TCairnTableManager* writer = FDatabaseA->OpenTable("Clients");
  TCairnTableManager* reader = FDatabaseB->OpenTable("Clients");
  struct TCase {
    const char* What;
    std::function<void()> Change;
  };
  // Each case changes one file other than the data file. Other sessions look for changes in the
  // data header, so a flush that left its stamp alone would hide the change from them. An ASSERT
  // inside a lambda ends only that lambda, not the test.
  const TCase cases[] = {
      {"index page",
       [&] {
         TCairnBuffer* page = nullptr;
         ASSERT_TRUE(writer->GetPage(nullptr, PrimaryIndexPos, 1, page));
         // The page's bytes stay as they are; the dirty mark alone must bring about a write and a
         // new stamp.
         page->SetIsDirty(true);
         writer->PutPage(page);
       }},
      {"index definitions",
       [&] {
         TCairnIndexDefinition secondary;
         secondary.IndexName = "ByNumber";
         secondary.KeyFieldCount = 1;
         secondary.KeyFields[0] = 1;
         secondary.KeySize = 5 + NonUniqueKeyExtra;
         writer->AddSecondaryIndex(secondary);
       }},
      {"BLOB block",
       [&] {
         TCairnBuffer* block = nullptr;
         ASSERT_TRUE(writer->GetBlock(nullptr, 1, false, READ_DIRECTION_NONE, block));
         block->Data()[0] = 0x5A;
         block->SetIsDirty(true);
         writer->PutBlock(block);
       }},
  };
  for (const TCase& c : cases) {
    // Read from the disk and not from the manager, as the disk is what another session sees.
    const int32_t before = StampOnDisk(Directory(), "Clients.dat");
    writer->WriteLockTable();
    c.Change();
    writer->FlushBuffers(false, false, false, false, false);
    writer->WriteUnlockTable();
    EXPECT_GT(StampOnDisk(Directory(), "Clients.dat"), before) << c.What;
    // This lock also brings the reader up to date, so a true in the next case can only come from
    // that case's own change.
    EXPECT_TRUE(reader->ReadLockTable()) << c.What;
    reader->ReadUnlockTable();
  }
  // The reader's index header and block count have caught up as well, not only its data stamp.
  EXPECT_EQ(reader->IndexFile().Header().NextEndingPage,
            writer->IndexFile().Header().NextEndingPage);
  EXPECT_EQ(reader->PhysicalBlocksUsed(), 1u);
  FDatabaseB->CloseTable(reader);
  FDatabaseA->CloseTable(writer);
}

// A table without a journal (here one in memory) writes at a flush whatever changed, however
// little: a header with nothing else changed, a header's stamp, one record; the files read back
// hold it after the cache is dropped. A flush after them finds nothing to write and changes
// nothing.
TEST_F(ChangeDetection, AFlushWithoutAJournalWritesEveryChangeAndNothingElse) {
  TCairnDatabaseManager* memory = FSessionA->OpenDatabase("Memory", "Flushes");
  TCairnTableManager* table =
      memory->CreateTable("Kept", TCairnTableOptions{}, testing::TestFields(true), 0, {});
  struct TCase {
    const char* What;
    std::function<void()> Change;
    std::function<void()> Check;
  };
  // The order is data, index, BLOB; the number shown by a failing stamp check is the place in this
  // array.
  const auto stamps = [&] {
    return std::array<int32_t, 3>{table->DataFile().LastUpdateStamp(),
                                  table->IndexFile().LastUpdateStamp(),
                                  table->BlobFile().LastUpdateStamp()};
  };
  // Filled by a Change and used by the matching Check. They are captured by reference, so they
  // must be declared before the cases and outlive them.
  std::array<int32_t, 3> unstamped{};
  int32_t record = 0;
  const TCase cases[] = {
      {"data header value", [&] { table->DataFile().SetLastAutoIncID(4711); },
       [&] { EXPECT_EQ(table->DataFile().GetLastAutoIncID(), 4711); }},
      {"header stamps",
       [&] {
         // The old stamps are saved first, because the check needs them to show that all three
         // have grown.
         unstamped = stamps();
         table->UpdateHeaderStamps(true, true, true);
       },
       [&] {
         for (size_t i = 0; i < 3; ++i) EXPECT_GT(stamps()[i], unstamped[i]) << "file " << i;
       }},
      {"record", [&] { record = Insert(*table, 77); },
       [&] {
         EXPECT_EQ(Read(*table, static_cast<uint32_t>(record)), 77);
         EXPECT_EQ(table->RecordCount(), 1);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    table->WriteLockTable();
    c.Change();
    table->FlushBuffers(false, false, false, false, false);
    table->WriteUnlockTable();
    const std::array<int32_t, 3> flushed = stamps();
    // Drops the caches, so what the stamps and the check see next has to come from the files and
    // not from memory.
    table->FreeBuffers(false, true, true);
    EXPECT_EQ(stamps(), flushed);
    c.Check();
    // Nothing is left to write: a second flush leaves the files as the first left them.
    table->FlushBuffers(false, false, false, false, false);
    table->FreeBuffers(false, true, true);
    // If the second flush had written anything, at least one stamp would have moved.
    EXPECT_EQ(stamps(), flushed);
    c.Check();
  }
  memory->CloseTable(table);
}

TEST_F(ChangeDetection, LockCallsReportChangesAndRecordLocksKeepSessionsApart) {
  MakeTable("Clients");
  TCairnTableManager* writer = FDatabaseA->OpenTable("Clients");
  TCairnTableManager* reader = FDatabaseB->OpenTable("Clients");
  // Session B gives up at its first failed try, which keeps the refusals below quick; session A
  // keeps its own retry count.
  FSessionB->FLockRetries = 0;
  const int32_t n = Insert(*writer, 5);
  EXPECT_TRUE(reader->LockRecord(n));  // took the read lock, which found the write
  // LockRecord leaves the read lock held next to the record lock, so it is released separately.
  reader->ReadUnlockTable();
  int32_t pauses = 0;
  // Counts the waits between tries and checks that each one asks for 100 milliseconds.
  writer->SetOnLockWait([&](uint32_t Milliseconds) {
    EXPECT_EQ(Milliseconds, 100u);
    ++pauses;
  });
  EXPECT_EQ(RaisedCode([&] { writer->LockRecord(n); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(pauses, 15);  // LockRetryCount + 1 tries
  // The read lock has to be released after a failed record lock too.
  writer->ReadUnlockTable();
  // Record number 0 is refused with the same code as a record locked by someone else.
  EXPECT_EQ(RaisedCode([&] { reader->LockRecord(0); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(RaisedCode([&] { reader->LockTable(); }), CAIRN_LOCKED);
  reader->UnlockRecord(n);
  // The lock was given back on the line before, so releasing it twice raises an error instead of
  // passing silently.
  EXPECT_EQ(RaisedCode([&] { reader->UnlockRecord(n); }), CAIRN_UNLOCKFAILED);
  // A semaphore that can't be had gives false and raises nothing, both for a number out of range
  // and for one another session holds.
  EXPECT_FALSE(reader->LockSemaphore(0));
  EXPECT_FALSE(reader->LockSemaphore(1025));
  EXPECT_TRUE(reader->LockSemaphore(3));
  EXPECT_FALSE(writer->LockSemaphore(3));
  FDatabaseB->CloseTable(reader);  // closing gives every lock back
  EXPECT_TRUE(writer->LockSemaphore(3));
  // False isn't a failure here: the record was locked and no change was found. A refused lock
  // raises an error, as seen above.
  EXPECT_FALSE(writer->LockRecord(n));
  writer->ReadUnlockTable();
  FDatabaseA->CloseTable(writer);
}

}  // namespace
}  // namespace cairn

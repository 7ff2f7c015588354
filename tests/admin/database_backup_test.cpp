/*
 * Runs the backup against a signed-in test database whose clock stands still, so file names can be
 * compared letter by letter. A test first stores the archive password and lets the billing module
 * make its tables, because a run refuses without the one and fails without the other. The run
 * writes a .bkp file per table set, packs them into one encrypted zip and removes them. The tests
 * then read that zip through libzip, through the restore command or through the restore function,
 * and compare what comes back with the rows they inserted. The failure tests look at which files
 * are left in the data directory.
 */
#include "admin/database_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "admin/archive_rules.h"
#include "app/data_module1.h"
#include "app/scramble.h"
#include "billing/data_module_corvestra.h"
#include "engine/access/database.h"
#include "app/program_commands.h"
#include "app/schema.h"
#include "engine/access/query.h"
#include "engine/access/session.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

class DatabaseBackup : public testing::TClientRulesTest {
 protected:
  // The clock is set to 14:05:30 so that the stamp in the expected names is 2025-03-03-14-05, with
  // the seconds dropped. Two runs within one test therefore get the same archive name.
  void SetUp() override {
    SignIn("A");
    Clock.SetNow(cairn::EncodeDate(2025, 3, 3) + cairn::EncodeTime(14, 5, 30, 0));
  }
  // Must come before a run that is meant to succeed: with no password stored, Run throws
  // NoBackupPasswordText. The new key is taken before the password is written to the store.
  void SetPassword(const std::string& Password) {
    Module().SensitiveFields().TakeNewKeyWhenNone();
    ServiceKeyStore(Module()).Write(BackupArchivePasswordName, Password);
  }
  // The billing tables, as the billing module's start makes them.
  void MakeBillingTables() { TDataModuleCorvestra(Module()).DataModuleCreate(); }
  // Extension includes the dot, as path::extension() returns it. Bare file names come back, so the
  // expected lists need no directory.
  std::vector<std::string> Files(const char* Extension) const {
    std::vector<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(DataDirectory))
      if (Entry.path().extension() == Extension) Names.push_back(Entry.path().filename());
    // directory_iterator gives no fixed order, so the names are sorted before a test compares them
    // with a list.
    std::sort(Names.begin(), Names.end());
    return Names;
  }
};

TEST_F(DatabaseBackup, StampIsYearMonthDayHourMinute) {
  // 14:05:59 stays in minute 05: seconds are cut off, not rounded up to 14-06.
  EXPECT_EQ(BackupStamp(cairn::EncodeDate(2025, 3, 3) + cairn::EncodeTime(14, 5, 59, 0)),
            "2025-03-03-14-05");
  // Midnight keeps its zeros, 00-00, so stamps have one width and sort by time as plain text.
  EXPECT_EQ(BackupStamp(cairn::EncodeDate(2026, 12, 25) + cairn::EncodeTime(0, 0, 0, 0)),
            "2026-12-25-00-00");
}

// Follows one run from its status messages through the zip members to a restored row. The client
// with PERSON_ID 7 is the data looked for at the end.
TEST_F(DatabaseBackup, FourFilesGoIntoOneEncryptedArchiveWithoutPaths) {
  SetPassword("s3cret backup words");
  MakeBillingTables();
  Run("insert into Clients (PERSON_ID, CLIENT_ID) values (7, '12.0')");
  TDatabaseBackup Backup(Module());
  std::vector<std::string> Status;
  // Set before Run, which reports through it while it works. Status is captured by reference and
  // must outlive the run.
  Backup.OnStatus = [&](const std::string& S) { Status.push_back(S); };
  const std::string Archive = Backup.Run();
  EXPECT_EQ(fs::path(Archive).filename(), "BrondevalleBackup-2025-03-03-14-05.zip");
  // The .bkp files are only a step on the way: once the archive is saved, none is left beside it.
  EXPECT_TRUE(Files(".bkp").empty());
  // The order counts: it is the order of the "Adding" messages and also of the member indexes in
  // the zip, where Added[I] is compared with entry I.
  const std::vector<std::string> Added = {
      "Brondevalle-2025-03-03-14-05.bkp", "Corvestra-2025-03-03-14-05.bkp",
      "Tellurimo-2025-03-03-14-05.bkp", "SAMS-2025-03-03-14-05.bkp"};
  std::vector<std::string> Expected;
  // The messages about absent tables depend on the schema, so they are filtered out here and the
  // fixed sequence is compared exactly. Missing() covers the absent tables below.
  for (const std::string& S : Status)
    if (S.rfind("Not in this database: ", 0) != 0) Expected.push_back(S);
  EXPECT_EQ(Expected,
            (std::vector<std::string>{"Creating compressed file...", "Adding " + Added[0] + "...",
                                      "Adding " + Added[1] + "...", "Adding " + Added[2] + "...",
                                      "Adding " + Added[3] + "...", "Saving compressed file...",
                                      "Completed backup process"}));
  // A new directory has every core table, the six archives among them; only the tables of
  // the other modules it lacks are named, set by set.
  ASSERT_EQ(Backup.Missing().size(), 3u);
  // rfind with position 0 can match only at the start, so a result of 0 means the entry begins
  // with the set's name.
  EXPECT_EQ(Backup.Missing()[0].rfind("Corvestra: ", 0), 0u);
  // Vendor is absent even after the billing module's start, while Customer is one of the tables
  // that start makes. The pair shows that a set is listed by its absent tables and not as a whole.
  EXPECT_NE(Backup.Missing()[0].find("Vendor"), std::string::npos);
  EXPECT_EQ(Backup.Missing()[0].find("Customer"), std::string::npos);
  EXPECT_EQ(Backup.Missing()[1].rfind("Tellurimo: ", 0), 0u);
  EXPECT_EQ(Backup.Missing()[2].rfind("SAMS: ", 0), 0u);
  // The first backup set is the core one. Each archive table must be in it, or archived rows would
  // be left out of the backup.
  const std::vector<const char*>& CoreTables = BackupSets().front().Tables;
  for (const TArchiveEntry& Entry : ArchiveEntries())
    EXPECT_NE(std::find_if(CoreTables.begin(), CoreTables.end(),
                           [&](const char* T) { return std::string(T) == Entry.ArchiveTable; }),
              CoreTables.end())
        << Entry.ArchiveTable;

  int Error = 0;
  zip_t* Zip = zip_open(Archive.c_str(), ZIP_RDONLY, &Error);
  ASSERT_NE(Zip, nullptr);
  ASSERT_EQ(zip_get_num_entries(Zip, 0), 4);
  for (zip_int64_t I = 0; I < 4; ++I) {
    zip_stat_t Stat;
    ASSERT_EQ(zip_stat_index(Zip, zip_uint64_t(I), 0, &Stat), 0);
    EXPECT_EQ(Stat.name, Added[size_t(I)]);
    EXPECT_EQ(Stat.encryption_method, ZIP_EM_AES_256);
    // Without the password the member does not open; with it, it reads whole.
    EXPECT_EQ(zip_fopen_index(Zip, zip_uint64_t(I), 0), nullptr);
    zip_file_t* File = zip_fopen_index_encrypted(Zip, zip_uint64_t(I), 0, "s3cret backup words");
    ASSERT_NE(File, nullptr);
    // Stat.size is the uncompressed size, so a full read returns exactly that many bytes; a short
    // count or -1 would mean a damaged member or a failed decryption.
    std::vector<char> Bytes(Stat.size);
    EXPECT_EQ(zip_fread(File, Bytes.data(), Bytes.size()), zip_int64_t(Stat.size));
    zip_fclose(File);
  }
  // zip_discard closes the handle without writing anything, which is enough for an archive opened
  // read-only.
  zip_discard(Zip);

  // The core backup restores the client.
  Run("delete from Clients");
  // The first handle is gone, so the archive is opened anew. The member is now found by name
  // instead of by index.
  zip_t* Again = zip_open(Archive.c_str(), ZIP_RDONLY, &Error);
  zip_file_t* Core = zip_fopen_encrypted(Again, Added[0].c_str(), 0, "s3cret backup words");
  ASSERT_NE(Core, nullptr);
  zip_stat_t Stat;
  zip_stat(Again, Added[0].c_str(), 0, &Stat);
  std::string Bytes(Stat.size, '\0');
  zip_fread(Core, Bytes.data(), Bytes.size());
  zip_fclose(Core);
  zip_discard(Again);
  // The extracted bytes go to a file because Restore takes a path. The stream on the next line has
  // a block of its own, so it is flushed and closed before Restore reads the file.
  const std::string Restored = DataDirectory + "/restore.bkp";
  { std::ofstream(Restored, std::ios::binary) << Bytes; }
  // Limits the restore to the one table emptied above; the other tables of the core backup are not
  // asked for.
  const std::vector<std::string> Clients = {"Clients"};
  ASSERT_TRUE(Module().CairnDatabase1.Restore(Restored, &Clients));
  EXPECT_EQ(Column("select PERSON_ID from Clients"), (std::vector<std::string>{"7"}));
}

// The archive is its maker's only, and the restore command brings it back whole into a fresh
// directory, which the verify finds complete; a wrong password or a directory in use changes
// nothing.
TEST_F(DatabaseBackup, TheArchiveIsPrivateAndRestoresIntoAFreshDirectory) {
  SetPassword("s3cret backup words");
  MakeBillingTables();
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME) values (7, '12.0', 'Okafor')");
  // Under umask 022 a file created with the usual 0666 would end up as 0644. Finding 0600 below
  // shows that the backup sets the mode itself. The umask belongs to the whole process, so the old
  // one is put back right after the run.
  const mode_t Saved = ::umask(022);
  const std::string Archive = TDatabaseBackup(Module()).Run();
  ::umask(Saved);
  struct stat Info {};
  ASSERT_EQ(::stat(Archive.c_str(), &Info), 0);
  // Masking with 0777 drops the file type bits that st_mode also carries.
  EXPECT_EQ(Info.st_mode & 0777, 0600u);

  // A sibling of the data directory, so the restored files never mix with the live ones.
  const fs::path Root = fs::path(DataDirectory).parent_path() / "restored";
  // Runs the command as the program would and returns its exit code. Said receives standard output
  // followed by standard error, so one string serves for success and refusal.
  const auto Restore = [&](const char* Password, const fs::path& Into, std::string& Said) {
    TCommandInput Input;
    Input.Environment = [Password](const char* Name) {
      return std::string(Name) == "BRONDEVALLE_BACKUP_PASSWORD" ? Password : nullptr;
    };
    // No secret can be typed here, so the password has to come from the environment variable.
    Input.ReadSecret = [](std::string_view, std::string&) { return false; };
    std::ostringstream Out, Err;
    const int Code = RestoreBackupCommand({"--restore-backup", Archive, Into.string()}, Input, Out, Err);
    Said = Out.str() + Err.str();
    return Code;
  };
  std::string Said;
  // The wrong password goes first and names the same target as the later good restore. That
  // restore works only if this attempt leaves no directory behind.
  EXPECT_EQ(Restore("wrong words", Root / "a", Said), 1);
  EXPECT_EQ(Said, "brondevalle: The password does not open " + Archive +
                      ": type the backup-archive password it was made with.\n");
  EXPECT_FALSE(fs::exists(Root / "a")) << "nothing half restored stays";
  // The password is right this time, so the refusal can only come from the target already holding
  // files.
  EXPECT_EQ(Restore("s3cret backup words", DataDirectory, Said), 1);
  EXPECT_NE(Said.find("already holds files"), std::string::npos) << Said;

  ASSERT_EQ(Restore("s3cret backup words", Root / "a", Said), 0) << Said;
  EXPECT_NE(Said.find("Check it with: brondevalle --verify-database"), std::string::npos);
  // VerifyDatabase returns its findings as a list; an empty one means it found nothing wrong.
  EXPECT_EQ(VerifyDatabase((Root / "a").string()), std::vector<std::string>{});
  ASSERT_EQ(::stat((Root / "a").c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0700u);
  for (const auto& Entry : fs::directory_iterator(Root / "a")) {
    EXPECT_NE(Entry.path().extension(), ".bkp") << "the backup files are removed";
    ASSERT_EQ(::stat(Entry.path().c_str(), &Info), 0);
    // Checks only the group and other bits, so the owner's bits may differ from file to file.
    EXPECT_EQ(Info.st_mode & 0077, 0u) << Entry.path();
  }
  // The restored directory holds the client and the billing tables.
  cairn::TCairnSession Session;
  // The restored files are opened through a session of their own, apart from the module's. The
  // query and the table find the database by these names, so the session and database names must
  // match on each object.
  Session.SetSessionName("RestoredCheck");
  Session.SetSessionType(cairn::stLocal);
  cairn::TCairnDatabase Database(&Session);
  Database.SetSessionName("RestoredCheck");
  Database.SetDatabaseName("RestoredCheck");
  Database.SetDirectory((Root / "a").string());
  Database.Open();
  cairn::TCairnQuery Query;
  Query.SetSessionName("RestoredCheck");
  Query.SetDatabaseName("RestoredCheck");
  Query.SetSQLText("select LAST_NAME from Clients where PERSON_ID = 7");
  Query.Open();
  EXPECT_EQ(Query.FieldByName("LAST_NAME")->AsString(), "Okafor");
  Query.Close();
  cairn::TCairnTable Customers;
  Customers.SetSessionName("RestoredCheck");
  Customers.SetDatabaseName("RestoredCheck");
  Customers.SetTableName("Customer");
  EXPECT_TRUE(Customers.Exists());
  // The database is closed before its directory is removed, so no file is deleted while still
  // open.
  Database.Close();
  fs::remove_all(Root);
}

// A core table no table of the schema makes (Veteran_Status) is carried when a directory has it
// and passed over without a word when it has not.
TEST_F(DatabaseBackup, ACoreTableOutsideTheSchemaIsTakenWhenThereAndNotNamedWhenNot) {
  SetPassword("s3cret backup words");
  MakeBillingTables();
  // The premise of the test: should the schema ever define this table, the cases below would no
  // longer cover a table outside it.
  ASSERT_EQ(FindSchemaTable("Veteran_Status"), nullptr);
  TDatabaseBackup Without(Module());
  const std::string First = Without.Run();
  // Entries start with the name of their set, so none may start with the core set's name even
  // though Veteran_Status is absent.
  for (const std::string& Missing : Without.Missing())
    EXPECT_NE(Missing.rfind("Brondevalle: ", 0), 0u) << Missing;
  // The clock has not moved, so the second run will use the same archive name; the first file is
  // cleared away beforehand.
  fs::remove(First);
  Run("create table \"Veteran_Status\" (\"Code\" VARCHAR(5))");
  Run("insert into Veteran_Status (Code) values ('V')");
  const std::string Archive = TDatabaseBackup(Module()).Run();
  const fs::path Into = fs::path(DataDirectory).parent_path() / "restored-veteran";
  const std::vector<std::string> Restored =
      RestoreBackup(Archive, "s3cret backup words", Into.string());
  // The restore returns the names of the tables it brought back. Only this one is looked for,
  // since the other core tables come back with it.
  EXPECT_NE(std::find(Restored.begin(), Restored.end(), "Veteran_Status"), Restored.end());
  fs::remove_all(Into);
}

TEST_F(DatabaseBackup, WithoutAPasswordNothingIsWritten) {
  // The billing tables are made so that the password is the only thing lacking and the refusal has
  // one possible cause.
  MakeBillingTables();
  TDatabaseBackup Backup(Module());
  try {
    Backup.Run();
    FAIL() << "no refusal";
  } catch (const std::exception& E) {
    EXPECT_EQ(E.what(), std::string(NoBackupPasswordText));
  }
  // The refusal comes before the first file: neither a .bkp nor a .zip may exist.
  EXPECT_TRUE(Files(".bkp").empty());
  EXPECT_TRUE(Files(".zip").empty());
}

TEST_F(DatabaseBackup, AMissingBillingTableStopsTheRunAfterTheCoreFile) {
  SetPassword("pw");
  // No billing tables: the billing module never started here.
  TDatabaseBackup Backup(Module());
  try {
    Backup.Run();
    FAIL() << "no failure";
  } catch (const std::exception& E) {
    // The fixed sentence is 45 characters long; whatever detail follows it in the message is left
    // unchecked.
    EXPECT_EQ(std::string(E.what()).substr(0, 45), "Creation of Corvestra database backup failed.");
  }
  // The sets are written in order, so the core file was finished before the billing set failed. It
  // stays in the directory, unlike after a complete run, and no zip is begun.
  EXPECT_EQ(Files(".bkp"), (std::vector<std::string>{"Brondevalle-2025-03-03-14-05.bkp"}));
  EXPECT_TRUE(Files(".zip").empty());
}

}  // namespace
}  // namespace bv

// The database backup file: its head and sections byte for byte, the log lines and progress steps
// of a backup and a restore, reading a backup's head, and restores that take the wanted tables
// only, under names of their own making, swapping the files in whole or not at all.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/database_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "table_test_helpers.h"

namespace cairn {
namespace {

using testing::TTableTest;

// The returned span borrows the string's bytes and owns nothing, so the string has to outlive it;
// a span made from a temporary would dangle as soon as the statement ends.
std::span<const uint8_t> Bytes(const std::string& Text) {
  return {reinterpret_cast<const uint8_t*>(Text.data()), Text.size()};
}

// A backup written without compression, taken apart.
struct TRawBackup {
  struct TFile {
    std::string Name;
    int64_t Size = 0;
    std::string Stream;
  };
  // One table's part of the backup: Files holds the data file, the index file and, for a table
  // with BLOB fields, the BLOB file, in stored order.
  struct TSection {
    int32_t BlobFields = 0;
    std::vector<TFile> Files;
  };
  std::string Signature;
  int64_t Version = 0;
  double DateTime = 0;
  std::string Description;
  std::vector<std::string> Names;
  std::vector<TSection> Sections;
  // True when parsing ended exactly at the file's last byte, which shows that no bytes follow the
  // last section.
  bool ConsumedWhole = false;

  // Walks the file once with a running offset. The head has fixed fields at 0 (signature, 16
  // bytes), 16 (version) and 24 (time), then from 32 the length-prefixed description, a 32-bit
  // table count and that many names; one section per name follows. Offsets and lengths are taken
  // from the file without bounds checks, so pass only a complete, uncompressed backup.
  explicit TRawBackup(const std::string& File) {
    const std::span<const uint8_t> b = Bytes(File);
    size_t at = 0;
    // Reads one length byte and that many characters, then moves the offset past both. A stored
    // text can therefore hold 255 characters at most, and an empty one still takes one byte.
    auto text = [&] {
      const size_t length = b[at];
      std::string value = File.substr(at + 1, length);
      at += 1 + length;
      return value;
    };
    Signature = File.substr(0, 16);
    Version = static_cast<int64_t>(GetU64LE(b, 16));
    DateTime = GetF64LE(b, 24);
    at = 32;
    Description = text();
    const int32_t count = GetI32LE(b, at);
    at += 4;
    for (int32_t i = 0; i < count; ++i) Names.push_back(text());
    for (int32_t i = 0; i < count; ++i) {
      TSection section;
      for (size_t f = 0; f < 3; ++f) {
        // The BLOB file is present only if the table has BLOB fields. Reading a third file
        // regardless would take the next table's section for it.
        if (f == 2 && section.BlobFields == 0) break;
        TFile file;
        file.Name = text();
        // The BLOB field count is stored once per section, between the first file's name and its
        // size. It must be consumed here, or the size would be read four bytes too early.
        if (f == 0) {
          section.BlobFields = GetI32LE(b, at);
          at += 4;
        }
        file.Size = static_cast<int64_t>(GetU64LE(b, at));
        at += 8;
        file.Stream = File.substr(at, static_cast<size_t>(file.Size));
        at += static_cast<size_t>(file.Size);
        section.Files.push_back(file);
      }
      Sections.push_back(section);
    }
    ConsumedWhole = at == File.size();
  }
};

class DatabaseBackup : public TTableTest {
 protected:
  DatabaseBackup() {
    // The true flag gives a table a BLOB field and so a .blb file. Routes goes without, so the
    // fixture covers both two-file and three-file sections.
    MakeTable("Clients", true);
    MakeTable("Routes");
    MakeTable("Notes", true);
    Fill("Clients", {1, 2, 3});
    Fill("Routes", {10});
    Fill("Notes", {20, 21});
    // Attached after the tables are filled, so FLog starts with the first operation of the test
    // itself. Each line is copied into a string because the view need not outlive the callback.
    FDatabaseA->SetOnLog([this](std::string_view Line) { FLog.emplace_back(Line); });
  }

  // Appends one record per value through FDatabaseA and closes the table again; a table left open
  // would make a later Restore fail with error 11013.
  void Fill(const std::string& Table, std::initializer_list<int32_t> Values) {
    TCairnTableManager* table = FDatabaseA->OpenTable(Table);
    for (int32_t value : Values) Insert(*table, value);
    FDatabaseA->CloseTable(table);
  }
  // Reads the values back through FDatabaseB, the other session, so a result shows what is in the
  // shared files and not just what FDatabaseA believes. Record numbers start at 1.
  std::vector<int32_t> Values(const std::string& Table) {
    TCairnTableManager* table = FDatabaseB->OpenTable(Table);
    std::vector<int32_t> values;
    for (uint32_t n = 1; n <= static_cast<uint32_t>(table->RecordCount()); ++n)
      values.push_back(Read(*table, n));
    FDatabaseB->CloseTable(table);
    return values;
  }
  // The table's files as they are on disk.
  std::string Files(const std::string& Table) {
    // Joins the contents of whichever files exist, each ended by a bar, so one string comparison
    // detects a changed byte as well as a file that appeared or vanished.
    std::string all;
    for (const char* extension : {".dat", ".idx", ".blb"})
      if (std::filesystem::exists(Directory().File(Table + extension)))
        all += Directory().ReadFile(Table + extension) + "|";
    return all;
  }
  std::vector<std::string> DirectoryNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Directory().Path()))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting makes two listings comparable with ==.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string BackupFile() const { return Directory().File("agency.bak"); }
  bool Logged(const std::string& Text) const {
    return std::any_of(FLog.begin(), FLog.end(), [&](const std::string& Line) {
      return Line.find(Text) != std::string::npos;
    });
  }

  std::vector<std::string> FLog;
};

TEST_F(DatabaseBackup, ThreeTablesGiveTheHeadAndOneSectionOfFilesEach) {
  // With the clock held still, the stored time can be compared exactly; 46000.5 also has an exact
  // binary form, so == on the double is reliable.
  const TClockOverride clock(46000.5);
  // Longer than a one-byte length can express: of these 300 characters the backup keeps the first
  // 255.
  const std::string description(300, 'd');
  const std::string clients = Files("Clients");
  // Level 0 stores the streams uncompressed, as TRawBackup needs. "Routes.dat" shows that a table
  // may be given with its extension, which the head's name list drops.
  ASSERT_TRUE(FDatabaseA->Backup(BackupFile(), description, 0, {"Clients", "Routes.dat", "Notes"}));

  const TRawBackup backup(Directory().ReadFile("agency.bak"));
  const TMD5Digest& signature = FEngine.SignatureDigest();
  EXPECT_EQ(backup.Signature, std::string(signature.begin(), signature.end()));
  EXPECT_EQ(backup.Version, 45000);
  EXPECT_EQ(backup.DateTime, 46000.5);
  EXPECT_EQ(backup.Description, std::string(255, 'd'));
  EXPECT_EQ(backup.Names, (std::vector<std::string>{"Clients", "Routes", "Notes"}));
  ASSERT_EQ(backup.Sections.size(), 3u);
  const size_t fileCounts[] = {3, 2, 3};
  for (size_t s = 0; s < 3; ++s) {
    const auto& section = backup.Sections[s];
    EXPECT_EQ(section.Files.size(), fileCounts[s]) << s;
    EXPECT_EQ(section.BlobFields, fileCounts[s] == 3 ? 1 : 0) << s;
    for (const auto& file : section.Files) {
      // Without compression a stream is the file's bytes, as long as the recorded size.
      EXPECT_EQ(static_cast<int64_t>(file.Stream.size()), file.Size) << file.Name;
      EXPECT_EQ(file.Stream, Directory().ReadFile(file.Name)) << file.Name;
    }
  }
  EXPECT_EQ(backup.Sections[0].Files[0].Name, "Clients.dat");
  EXPECT_EQ(backup.Sections[0].Files[1].Name, "Clients.idx");
  EXPECT_EQ(backup.Sections[0].Files[2].Name, "Clients.blb");
  EXPECT_TRUE(backup.ConsumedWhole);
  // The tables were only read, and let go again.
  EXPECT_EQ(Files("Clients"), clients);
  EXPECT_EQ(FDatabaseA->TableManagerCount(), 0);
}

TEST_F(DatabaseBackup, ABackupAndARestoreLogTheirStepsAndReportTheirProgress) {
  const TClockOverride clock(46000.25);
  const std::string when = DateTimeToStr(46000.25);
  const std::string database = FDatabaseA->ProperDatabaseName();
  std::vector<std::string> steps;
  FDatabaseA->SetOnSteppedProgress([&](std::string_view Step, uint16_t Percent) {
    steps.push_back(std::string(Step) + " " + std::to_string(Percent));
  });
  ASSERT_TRUE(FDatabaseA->Backup(BackupFile(), "Nightly", 0, {"Routes"}));
  // Taking the sizes after the backup is sound because a backup only reads the table files.
  const std::string size = std::to_string(Directory().ReadFile("Routes.dat").size());
  const std::string indexSize = std::to_string(Directory().ReadFile("Routes.idx").size());
  // The whole log is compared, so an extra, missing or reordered line fails too. Start and end
  // carry the same time only because the clock is held still.
  EXPECT_EQ(FLog, (std::vector<std::string>{
                      "Backup of database " + database + " started at " + when,
                      "Backup file " + BackupFile() + " created",
                      "Starting backup of table Routes",
                      "Backing up table Routes (data) " + size + " bytes",
                      "Backing up table Routes (index) " + indexSize + " bytes",
                      "Backup of table Routes completed",
                      "Backup of database " + database + " completed at " + when,
                  }));
  // A copy reports its start and its end; a small file is copied in one go.
  const std::vector<std::string> expectedSteps{"Routes (data) 0",      "Routes (data) 100",
                                               "Routes (data) 100",    "Routes (indexes) 0",
                                               "Routes (indexes) 100", "Routes (indexes) 100"};
  EXPECT_EQ(steps, expectedSteps);

  // Both lists are emptied so that the restore is compared on its own. It is expected to report
  // the very same progress steps as the backup, but its own log lines.
  FLog.clear();
  steps.clear();
  ASSERT_TRUE(FDatabaseA->Restore(BackupFile(), {"Routes"}));
  EXPECT_EQ(FLog, (std::vector<std::string>{
                      "Restore of database " + database + " started at " + when,
                      "Backup file " + BackupFile() + " read",
                      "Starting restore of table Routes",
                      "Restoring table Routes (data) " + size + " bytes",
                      "Restoring table Routes (indexes) " + indexSize + " bytes",
                      "Restore of table Routes completed",
                      "Restore of database " + database + " completed at " + when,
                  }));
  EXPECT_EQ(steps, expectedSteps);
}

TEST_F(DatabaseBackup, BackupInfoReadsTheHeadOfOnlyTheEnginesOwnFiles) {
  const TClockOverride clock(45999.75);
  // Level 9 is used here, so the head has to be readable from a compressed backup as well.
  ASSERT_TRUE(FDatabaseA->Backup(BackupFile(), "Weekly", 9, {"Clients", "Notes"}));
  std::string description;
  double when = 0;
  // Starts with a stale entry to show that BackupInfo replaces the list and doesn't append to it.
  std::vector<std::string> tables{"left over"};
  ASSERT_TRUE(FDatabaseB->BackupInfo(BackupFile(), description, when, tables));
  EXPECT_EQ(description, "Weekly");
  EXPECT_EQ(when, 45999.75);
  EXPECT_EQ(tables, (std::vector<std::string>{"Clients", "Notes"}));

  // The built-in signature stays readable under another one; another engine's is not.
  FEngine.SetSignature("Another agency's engine");
  EXPECT_TRUE(FDatabaseB->BackupInfo(BackupFile(), description, when, tables));
  // This backup is written while the other signature is set. Once the default is back on the next
  // line, neither BackupInfo nor Restore accepts it.
  ASSERT_TRUE(FDatabaseA->Backup(Directory().File("other.bak"), "Theirs", 0, {"Routes"}));
  FEngine.SetSignature(DEFAULT_ENGINE_SIGNATURE);
  EXPECT_FALSE(FDatabaseB->BackupInfo(Directory().File("other.bak"), description, when, tables));
  // The earlier successful call had filled the list, so an empty one shows that a refused file
  // clears it.
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(FDatabaseB->Restore(Directory().File("other.bak"), {"Routes"}));

  EXPECT_FALSE(FDatabaseB->BackupInfo(Directory().File("none.bak"), description, when, tables));
  // The fixed fields take 32 bytes and "Weekly" with its length byte 7, so the table count starts
  // at offset 39. Keeping 40 bytes leaves just one of its four bytes.
  Directory().WriteFile("short.bak", Directory().ReadFile("agency.bak").substr(0, 40));
  EXPECT_FALSE(FDatabaseB->BackupInfo(Directory().File("short.bak"), description, when, tables));
}

// Heads of many long names are read whole, across the blocks the reader takes them in, and a
// head cut anywhere inside its names is refused.
TEST_F(DatabaseBackup, BackupInfoReadsHeadsOfManyNamesAndRefusesThemCutShort) {
  ASSERT_TRUE(FDatabaseA->Backup(BackupFile(), "Many", 0, {"Routes"}));
  // A real backup supplies a valid signature and version; the test then builds heads of its own
  // behind them, with no sections. BackupInfo must accept these, as it needs nothing beyond the
  // head.
  const std::string real = Directory().ReadFile("agency.bak");
  // Signature, version, time, the description's length byte and text.
  const std::string prefix = real.substr(0, 32 + 1 + 4);
  ASSERT_EQ(prefix.substr(33), "Many");
  struct TCase {
    int32_t Count;
    size_t Length;
  };
  // The names with their length bytes take 1, 768, 17920 and 36400 bytes, from a single empty name
  // up to heads far larger than a real one.
  for (const TCase& c : {TCase{1, 0}, TCase{3, 255}, TCase{70, 255}, TCase{400, 90}}) {
    std::vector<std::string> names;
    // Reserves the four bytes of the table count, which start at offset 37, right after the
    // prefix.
    std::string head = prefix + std::string(4, '\0');
    PutI32LE(std::span(reinterpret_cast<uint8_t*>(head.data()), head.size()), 37, c.Count);
    for (int32_t i = 0; i < c.Count; ++i) {
      // The leading number keeps long names distinct, and the resize trims the text to the exact
      // length. For i = 12 and length 255 this is "12" followed by 253 times 'm'; for length 0 the
      // name is empty.
      std::string name = std::to_string(i) + std::string(c.Length, char('a' + i % 26));
      name.resize(c.Length);
      names.push_back(name);
      head += char(static_cast<uint8_t>(name.size()));
      head += name;
    }
    const std::string label = std::to_string(c.Count) + " x " + std::to_string(c.Length);
    std::string description;
    double when = 0;
    std::vector<std::string> tables;
    Directory().WriteFile("many.bak", head);
    ASSERT_TRUE(FDatabaseB->BackupInfo(Directory().File("many.bak"), description, when, tables))
        << label;
    EXPECT_EQ(description, "Many") << label;
    EXPECT_EQ(tables, names) << label;
    // The cuts drop the last byte, end about halfway through the last name, or keep only the first
    // name's length byte. For 3 names of 255 the head has 809 bytes and the cuts fall at 808, 681
    // and 42.
    for (const size_t cut : {head.size() - 1, head.size() - c.Length / 2 - 1, prefix.size() + 5}) {
      // A cut has to fall after the count and before the end to land among the names. For the
      // single empty name the head has 42 bytes and the cuts are 41, 41 and 42, so all are
      // skipped.
      if (cut <= prefix.size() + 4 || cut >= head.size()) continue;
      Directory().WriteFile("many.bak", head.substr(0, cut));
      EXPECT_FALSE(FDatabaseB->BackupInfo(Directory().File("many.bak"), description, when, tables))
          << label << " cut at " << cut;
    }
  }
}

TEST_F(DatabaseBackup, RestoringOneTableOfACompressedBackupSkipsTheOthers) {
  const std::string notes = Files("Notes");
  ASSERT_TRUE(FDatabaseA->Backup(BackupFile(), "", 6, {"Clients", "Routes", "Notes"}));
  // All three tables change after the backup, so a table that was restored can be told from one
  // that was left alone.
  Fill("Clients", {4});
  Fill("Routes", {11});
  Fill("Notes", {22, 23});
  const std::string clients = Files("Clients");
  const std::string routes = Files("Routes");

  // Wanted names match regardless of letter case and extension. Notes is stored last, so two
  // compressed sections must be passed over correctly to reach it.
  ASSERT_TRUE(FDatabaseA->Restore(BackupFile(), {"notes.DAT"}));
  EXPECT_EQ(Files("Notes"), notes);
  EXPECT_EQ(Values("Notes"), (std::vector<int32_t>{20, 21}));
  EXPECT_EQ(Files("Clients"), clients);
  EXPECT_EQ(Files("Routes"), routes);
  // Asked for in the opposite order to the one in the backup, which must make no difference.
  ASSERT_TRUE(FDatabaseA->Restore(BackupFile(), {"Routes", "Clients"}));
  EXPECT_EQ(Values("Clients"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Values("Routes"), std::vector<int32_t>{10});
  // Nothing is left beside the tables.
  for (const std::string& name : DirectoryNames()) {
    EXPECT_EQ(name.find('~'), std::string::npos) << name;
    EXPECT_FALSE(name.ends_with(".swp")) << name;
  }
}

TEST_F(DatabaseBackup, RestoringATableTheBackupDoesNotHoldRestoresNothingAndFails) {
  ASSERT_TRUE(FDatabaseA->Backup(BackupFile(), "", 0, {"Clients", "Routes"}));
  // Without this change, a wrongly restored Routes would be identical to the current one and go
  // unnoticed.
  Fill("Routes", {11});
  const std::string routes = Files("Routes");
  // Routes is in the backup and Drivers is not; a single missing name must stop the whole restore
  // before Routes is touched.
  EXPECT_FALSE(FDatabaseA->Restore(BackupFile(), {"Routes", "Drivers"}));
  EXPECT_EQ(Files("Routes"), routes);
  EXPECT_TRUE(
      Logged("Error during restore of database " + FDatabaseA->ProperDatabaseName() +
             " - Cairn Engine Error # 11010 Table or backup file 'Drivers' does not exist"));
}

TEST_F(DatabaseBackup, RestoredFilesTakeTheNamesOfTheWantedTable) {
  MakeTable("IDNOS");
  Fill("IDNOS", {500});
  ASSERT_TRUE(FDatabaseA->Backup(BackupFile(), "", 0, {"IDNOS"}));
  Fill("IDNOS", {501});
  ASSERT_TRUE(FDatabaseA->Restore(BackupFile(), {"IDNos"}));
  // The existing files keep their spelling: no second table of another letter case appears.
  const std::vector<std::string> names = DirectoryNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "IDNOS.dat"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "IDNos.dat"), names.end());
  EXPECT_EQ(Values("IDNOS"), std::vector<int32_t>{500});
}

TEST_F(DatabaseBackup, StoredNamesThatNameAFolderMakeTheBackupInvalid) {
  ASSERT_TRUE(FDatabaseA->Backup(BackupFile(), "", 0, {"Routes"}));
  std::string bytes = Directory().ReadFile("agency.bak");
  // The head holds only "Routes", so the first match for "Routes.dat" is the file name stored in
  // the section.
  const size_t at = bytes.find("Routes.dat");
  ASSERT_NE(at, std::string::npos);
  // Both replacements are ten characters long, like "Routes.dat", so the length byte and all later
  // offsets stay valid and the name alone is at fault. They cover both kinds of slash.
  for (const std::string& planted : {std::string("../tes.dat"), std::string("R\\utes.dat")}) {
    bytes.replace(at, planted.size(), planted);
    Directory().WriteFile("planted.bak", bytes);
    FLog.clear();
    EXPECT_FALSE(FDatabaseA->Restore(Directory().File("planted.bak"), {"Routes"})) << planted;
    EXPECT_TRUE(Logged("# 12036")) << planted;
  }
  EXPECT_FALSE(std::filesystem::exists(Directory().Path() + "../tes.dat"));
}

TEST_F(DatabaseBackup, ATableInUseIsLeftAsItWas) {
  ASSERT_TRUE(FDatabaseA->Backup(BackupFile(), "", 0, {"Clients"}));
  Fill("Clients", {4});
  const std::string clients = Files("Clients");
  const std::vector<std::string> before = DirectoryNames();

  // Open in this database: refused before anything is written.
  TCairnTableManager* mine = FDatabaseA->OpenTable("Clients");
  EXPECT_FALSE(FDatabaseA->Restore(BackupFile(), {"Clients"}));
  EXPECT_TRUE(Logged("# 11013"));
  FDatabaseA->CloseTable(mine);
  // Open in another session: its files cannot move.
  FLog.clear();
  TCairnTableManager* theirs = FDatabaseB->OpenTable("Clients");
  EXPECT_FALSE(FDatabaseA->Restore(BackupFile(), {"Clients"}));
  EXPECT_TRUE(Logged("# 11013"));
  FDatabaseB->CloseTable(theirs);
  EXPECT_EQ(Files("Clients"), clients);
  // An equal listing shows that neither refused restore left a temporary or renamed file behind.
  EXPECT_EQ(DirectoryNames(), before);
}

TEST_F(DatabaseBackup, ABackupCutShortRestoresNothingOfTheTable) {
  ASSERT_TRUE(FDatabaseA->Backup(BackupFile(), "", 0, {"Clients"}));
  Fill("Clients", {4});
  const std::string clients = Files("Clients");
  const std::string bytes = Directory().ReadFile("agency.bak");
  // Cut inside the BLOB file's stream: data and index were written whole before it failed.
  Directory().WriteFile("cut.bak", bytes.substr(0, bytes.size() - 10));
  // Listed after cut.bak is written, so that file belongs to the expected state.
  const std::vector<std::string> before = DirectoryNames();
  EXPECT_FALSE(FDatabaseA->Restore(Directory().File("cut.bak"), {"Clients"}));
  EXPECT_TRUE(Logged("Error during restore"));
  EXPECT_EQ(Files("Clients"), clients);
  EXPECT_EQ(DirectoryNames(), before);
}

TEST_F(DatabaseBackup, ATableWithoutBLOBsInTheBackupLosesItsBLOBFile) {
  ASSERT_TRUE(FDatabaseA->Backup(BackupFile(), "", 0, {"Routes"}));
  // The table is made anew under the same name but with a BLOB field, giving it a .blb file that
  // the backup knows nothing of. Left in place, it would not belong to the restored table.
  FDatabaseA->DeleteTable("Routes");
  MakeTable("Routes", true);
  ASSERT_TRUE(std::filesystem::exists(Directory().File("Routes.blb")));
  ASSERT_TRUE(FDatabaseA->Restore(BackupFile(), {"Routes"}));
  EXPECT_FALSE(std::filesystem::exists(Directory().File("Routes.blb")));
  EXPECT_EQ(Values("Routes"), std::vector<int32_t>{10});
}

TEST_F(DatabaseBackup, AFailedBackupLeavesNoFileAndSaysWhy) {
  // Clients could be backed up, Drivers doesn't exist: one bad name fails the whole backup, and no
  // partial file may remain.
  EXPECT_FALSE(FDatabaseA->Backup(BackupFile(), "", 0, {"Clients", "Drivers"}));
  EXPECT_FALSE(std::filesystem::exists(BackupFile()));
  EXPECT_TRUE(Logged("Error during backup of database " + FDatabaseA->ProperDatabaseName() +
                     " - Cairn Engine Error # 11010"));
  FLog.clear();
  // Level 10 is refused with its own error, while levels 0, 1, 6 and 9 are accepted elsewhere in
  // these tests.
  EXPECT_FALSE(FDatabaseA->Backup(BackupFile(), "", 10, {"Clients"}));
  EXPECT_FALSE(std::filesystem::exists(BackupFile()));
  EXPECT_TRUE(Logged("# 15001"));
  // The database's lock was given back: another session can still start a transaction.
  testing::TFakeLockClock clock;
  // There is nothing to assert: if a failed backup still held the lock, an exception from either
  // call would fail the test.
  FDatabaseB->StartTransaction();
  FDatabaseB->CommitTransaction();
}

TEST_F(DatabaseBackup, TheInMemoryDatabaseIsBackedUpAndRestoredInMemory) {
  TCairnDatabaseManager* memory = FSessionA->OpenDatabase("Memory", "");
  TCairnTableManager* table =
      memory->CreateTable("Meals", TCairnTableOptions{}, testing::TestFields(true), 0, {});
  Insert(*table, 8);
  memory->CloseTable(table);
  // The backup itself is a file on disk even though the table lives in memory.
  ASSERT_TRUE(memory->Backup(BackupFile(), "", 1, {"Meals"}));
  table = memory->OpenTable("Meals");
  Insert(*table, 9);
  // Closed before the restore, which refuses a table that is still open in its database.
  memory->CloseTable(table);
  ASSERT_TRUE(memory->Restore(BackupFile(), {"Meals"}));
  table = memory->OpenTable("Meals");
  // Record 9 was added after the backup, so a single record holding 8 proves that the content was
  // replaced and not merged.
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(Read(*table, 1), 8);
  memory->CloseTable(table);
  EXPECT_FALSE(std::filesystem::exists(Directory().File("Meals.dat")));
}

}  // namespace
}  // namespace cairn

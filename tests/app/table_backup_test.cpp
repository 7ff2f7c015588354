// Opening a table that is old or damaged: its files are copied into a backup folder of their own
// before the upgrade or the repair rewrites them, the notice names the table, and a table whose
// files cannot be copied is left untouched.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/table.h"
#include "engine/cursor/table_definition.h"
#include "engine/storage/old_table_formats.h"
#include "tests/engine/storage/old_format_writer.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using cairn::TCairnTable;
using testing::TAppTest;

using TFiles = std::map<std::string, std::string>;  // file name -> contents

std::string ReadFile(const QString& Path) {
  std::ifstream In(Path.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// The files of the folder whose base name is Base (any letter case), with their contents.
TFiles TableFiles(const QString& Folder, const QString& Base) {
  TFiles Files;
  const QDir Dir(Folder);
  for (const QString& File : Dir.entryList(QDir::Files))
    if (QFileInfo(File).completeBaseName().compare(Base, Qt::CaseInsensitive) == 0)
      Files[File.toStdString()] = ReadFile(Dir.filePath(File));
  return Files;
}

class TableBackup : public TAppTest {
 protected:
  void SetUp() override { Module = &OpenDataModule(); }

  std::unique_ptr<TCairnTable> Table(std::string_view Name, std::string_view TableName) {
    return NewTable(Name, TableName);
  }
  QString Data(const QString& File = {}) const {
    return QDir(QString::fromStdString(DataDirectory)).filePath(File);
  }
  // The backup folders made so far.
  QStringList BackupFolders() const {
    return QDir(Data("Backups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  }
  // Cuts the index file short, as an interrupted write leaves it.
  void DamageIndex(const QString& Base) {
    QFile Index(Data(Base + ".idx"));
    ASSERT_TRUE(Index.resize(100));
  }

  TDataModule1* Module = nullptr;
};

TEST_F(TableBackup, AnOldTableIsBackedUpBeforeItsUpgrade) {
  cairn::testing::TOldTableWriter Writer(3);
  Writer.Header.Description = "Old counters";
  Writer.AddField(1, "Counter", cairn::dtInteger, cairn::subNone, 4, 0, cairn::OldRecordHeaderSize);
  Writer.Header.RecordLength = cairn::OldRecordHeaderSize + 5 + 3;
  Writer.WriteTable(DataDirectory, "Legacy");
  const TFiles Before = TableFiles(Data(), "Legacy");
  ASSERT_FALSE(Before.empty());

  auto Legacy = Table("TableLegacy", "Legacy");
  ASSERT_EQ(Legacy->VersionNum()[0], '1');
  Module->OpenTableWithUpgrade(*Legacy);
  EXPECT_TRUE(Legacy->Active());
  EXPECT_EQ(Legacy->VersionNum(), "4.00");
  EXPECT_EQ(Notices, (std::vector<std::string>{"show Upgrading TableLegacy table...", "hide"}));

  const QStringList Folders = BackupFolders();
  ASSERT_EQ(Folders.size(), 1);
  EXPECT_TRUE(Folders[0].endsWith("-Legacy")) << Folders[0].toStdString();
  EXPECT_EQ(TableFiles(Data("Backups/" + Folders[0]), "Legacy"), Before)
      << "the backup holds the files as they were before the upgrade";
  EXPECT_NE(TableFiles(Data(), "Legacy"), Before) << "the upgrade rewrote the table";

  // A current table is opened without an upgrade and without a further copy.
  Legacy->Close();
  Notices.clear();
  Module->OpenTableWithUpgrade(*Legacy);
  EXPECT_TRUE(Legacy->Active());
  EXPECT_TRUE(Notices.empty());
  EXPECT_EQ(BackupFolders().size(), 1);
}

TEST_F(TableBackup, ADamagedTableIsBackedUpBeforeItsRepair) {
  DamageIndex("Staff");
  const TFiles Damaged = TableFiles(Data(), "Staff");
  auto Staff = Table("TableStaffCopy", "Staff.dat");
  Module->OpenTableWithUpgrade(*Staff);
  EXPECT_TRUE(Staff->Active());
  EXPECT_EQ(Staff->RecordCount(), 1) << "the administrator's row survives the repair";
  EXPECT_EQ(Notices, (std::vector<std::string>{"show Repairing TableStaffCopy table...", "hide"}));

  const QStringList Folders = BackupFolders();
  ASSERT_EQ(Folders.size(), 1);
  EXPECT_TRUE(Folders[0].endsWith("-Staff")) << Folders[0].toStdString();
  const TFiles Saved = TableFiles(Data("Backups/" + Folders[0]), "Staff");
  EXPECT_EQ(Saved, Damaged) << "the backup holds the damaged files as they were found";
  EXPECT_NE(TableFiles(Data(), "Staff").at("Staff.idx"), Damaged.at("Staff.idx"))
      << "the repair rebuilt the index";
}

TEST_F(TableBackup, ATableWhoseFilesCannotBeCopiedIsNotRewritten) {
  DamageIndex("Staff");
  const TFiles Damaged = TableFiles(Data(), "Staff");
  // A file where the backup folder belongs: no copy can be made.
  QFile Blocker(Data("Backups"));
  ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
  Blocker.close();

  auto Staff = Table("TableStaffCopy", "Staff");
  try {
    Module->OpenTableWithUpgrade(*Staff);
    FAIL() << "the damaged table was opened or repaired without a backup";
  } catch (const cairn::Exception& E) {
    EXPECT_STREQ(E.what(),
                 "TableStaffCopy: the table's files could not be backed up, so it was not "
                 "repaired.");
  }
  EXPECT_FALSE(Staff->Active());
  EXPECT_TRUE(Notices.empty());
  EXPECT_EQ(TableFiles(Data(), "Staff"), Damaged) << "nothing was rewritten";
}

}  // namespace
}  // namespace bv

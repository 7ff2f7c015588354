/*
 * Checks how a data directory comes into being: the stored form of passwords, the refusals for a
 * first administrator, and the tables a newly created directory holds. The first two groups call
 * plain functions, while the directory cases use a fixture that supplies DataDirectory, Root and a
 * data module opened on demand. Creation is also tried over existing tables, where it must throw
 * and leave the files as they were.
 */
#include "app/schema.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "app/password_hash.h"
#include "engine/access/table.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using testing::TAppTest;

TEST(PasswordHash, SaltedAndChecked) {
  const std::string A = HashPassword("correct horse", 1000);
  const std::string B = HashPassword("correct horse", 1000);
  EXPECT_NE(A, B) << "each hash has its own salt";
  // The iteration count is written into the text, which lets VerifyPassword work from the password
  // and the stored text alone.
  EXPECT_EQ(A.rfind("PBKDF2-SHA256$1000$", 0), 0u);
  EXPECT_LE(HashPassword("x").size(), StoredPasswordHashLength);
  EXPECT_TRUE(VerifyPassword("correct horse", A));
  EXPECT_FALSE(VerifyPassword("correct horsE", A));
  // Damaged texts must give false rather than throw: no text, no separators, zero iterations,
  // another scheme name and digits that are not hexadecimal.
  for (const char* Damaged :
       {"", "correct horse", "PBKDF2-SHA256$0$00$00", "MD5$1$aa$bb", "PBKDF2-SHA256$1000$zz$00"})
    EXPECT_FALSE(VerifyPassword("correct horse", Damaged)) << Damaged;
}

TEST(FirstAdministrator, RefusedWithoutAGoodIdAndPassword) {
  EXPECT_EQ(FirstAdministratorRefusal({"admin", "long enough", ""}), "");
  // Refusals are checked only as non-empty, so their wording can change without touching this
  // test.
  EXPECT_NE(FirstAdministratorRefusal({"", "long enough", ""}), "");
  EXPECT_NE(FirstAdministratorRefusal({"thirteen-char", "long enough", ""}), "");
  EXPECT_NE(FirstAdministratorRefusal({"ad'min", "long enough", ""}), "");
  EXPECT_NE(FirstAdministratorRefusal({"admin", "short", ""}), "");
  // Real names hold apostrophes; they reach the table as parameters.
  EXPECT_EQ(FirstAdministratorRefusal({"admin", "long enough", "O'Brien"}), "");
  EXPECT_NE(FirstAdministratorRefusal({"admin", "long enough", "Tab\tName"}), "");
  EXPECT_NE(FirstAdministratorRefusal({"admin", "long enough", std::string(26, 'x')}), "");
}

class NewDataDirectory : public TAppTest {};

TEST_F(NewDataDirectory, HoldsEveryCoreTableAndTheAdministrator) {
  EXPECT_EQ(ExistingCoreTables(DataDirectory).size(), CoreSchemaTables().size());
  TDataModule1& Module = OpenDataModule();
  cairn::TCairnTable& Staff = *Module.TableStaff;
  Module.OpenTable(Staff, false);
  ASSERT_EQ(Staff.RecordCount(), 1);
  EXPECT_EQ(Staff.FieldByName("User_ID")->AsString(), "admin");
  EXPECT_EQ(Staff.FieldByName("Staff_Name")->AsString(), "Ada Admin");
  EXPECT_EQ(Staff.FieldByName("Access_Level")->AsString(), "A");
  EXPECT_EQ(Staff.FieldByName("Staff_ID")->AsInteger(), 1);
  // Verifying against the value read back from the table would fail if the column had cut the hash
  // short.
  EXPECT_TRUE(VerifyPassword(testing::TemplateAdministrator.Password,
                             Staff.FieldByName("Password")->AsString()))
      << "the whole hash fits the field";
  EXPECT_EQ(Staff.IndexName(), "STAFF_ID");
}

TEST_F(NewDataDirectory, RefusesOverAnExistingTableAndChangesNothing) {
  // Names are paired with sizes, so a file added, dropped or grown by the refused call would show.
  // QDir sorts by name by default, which lets two listings be compared element by element.
  auto Listing = [&] {
    std::vector<std::pair<std::string, qint64>> Files;
    for (const QFileInfo& F :
         QDir(QString::fromStdString(DataDirectory)).entryInfoList(QDir::Files))
      Files.emplace_back(F.fileName().toStdString(), F.size());
    return Files;
  };
  const auto Before = Listing();
  EXPECT_THROW(CreateDatabase(DataDirectory, {"other", "another password", ""}), cairn::Exception);
  EXPECT_EQ(Listing(), Before);

  // One table alone is enough to refuse, whatever the letter case of its file.
  const std::string Lone = Root.path().toStdString() + "/lone";
  QDir().mkpath(QString::fromStdString(Lone));
  QFile::copy(QString::fromStdString(DataDirectory + "/Zips.dat"),
              QString::fromStdString(Lone + "/ZIPS.DAT"));
  EXPECT_THROW(CreateDatabase(Lone, {"other", "another password", ""}), cairn::Exception);
  // The copied file is still alone, so the refused call left nothing behind.
  EXPECT_EQ(QDir(QString::fromStdString(Lone)).entryList(QDir::Files).size(), 1);
}

}  // namespace
}  // namespace bv

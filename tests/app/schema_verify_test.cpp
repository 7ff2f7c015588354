/*
 * Compares data directories with the schema, first through VerifyDatabase, which returns the
 * differences as a list, then through the command, which prints them and answers 0, 1 or 2. The
 * tests make differences by altering tables through SQL or by removing and overwriting files, and
 * close the module before verifying. One further case stores a long History text and reads it back
 * whole.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <sstream>

#include "app/data_module1.h"
#include "app/schema.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using testing::TAppTest;

class SchemaVerify : public testing::TSqlAppTest {
 protected:
  // Everything but the type of Event is fixed, so a difference reported for the table can only
  // come from that type.
  const std::string HistoryWith(const char* EventType) {
    return std::string(
               "CREATE TABLE \"History\" (\"Person_ID\" INTEGER, \"Client_ID\" "
               "VARCHAR(50), \"Tran_Date\" TIMESTAMP, \"User\" VARCHAR(50), \"Event\" ") +
           EventType + ", \"Event_Date\" DATE)";
  }
};

TEST_F(SchemaVerify, NewDirectoryMatchesAndDifferencesAreListed) {
  EXPECT_EQ(VerifyDatabase(DataDirectory), std::vector<std::string>{});

  // An older directory's narrower History text is accepted; a narrower still is not.
  Run("DROP TABLE History");
  Run(HistoryWith("VARCHAR(50)"));
  CloseDataModule();
  EXPECT_EQ(VerifyDatabase(DataDirectory), std::vector<std::string>{});

  Run("DROP TABLE History");
  Run(HistoryWith("VARCHAR(40)"));
  Run("DROP INDEX Clients.ZIP");
  CloseDataModule();
  // The result of each removal is ignored, so an extension the table has no file for does no harm.
  for (const char* Extension : {".dat", ".idx", ".blb"})
    QFile::remove(QString::fromStdString(DataDirectory + "/Cuisines" + Extension));
  // The vectors are compared whole, so the order of the differences is part of what is expected.
  EXPECT_EQ(
      VerifyDatabase(DataDirectory),
      (std::vector<std::string>{"Clients index ZIP: missing",
                                "History.Event: type or width differs", "Cuisines: missing"}));
}

// Every fixed History text fits: the longest reach 97 characters with their values.
TEST_F(SchemaVerify, HistoryKeepsTheWholeEventText) {
  const std::string Text(97, 'x');
  cairn::TCairnQuery& Insert = Module().Query("QueryInsertHistory");
  Insert.ParamByName("Person_ID").SetAsInteger(7);
  Insert.ParamByName("Client_ID").SetAsString("7.0");
  Insert.ParamByName("Tran_Date").SetAsDateTime(cairn::Now());
  Insert.ParamByName("User").SetAsString("Ada Admin");
  // The text is 97 + 3 = 100 characters long, and the closing "end" shows that the tail was not
  // cut.
  Insert.ParamByName("Event").SetAsString(Text + "end");
  Insert.ParamByName("Event_Date").Clear();
  Insert.ExecSQL();
  cairn::TCairnQuery& History = Module().Query("QueryHistory");
  History.Open();
  ASSERT_EQ(History.RecordCount(), 1);
  EXPECT_EQ(History.FieldByName("Event")->AsString(), Text + "end");
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

class VerifySwitch : public testing::TSqlAppTest {
 protected:
  int Verify(const std::string& Directory) {
    // Both streams are emptied first, so the checks after a call see the output of that call only.
    Out.str("");
    Err.str("");
    return VerifyDatabaseCommand(Directory, Out, Err);
  }
  std::ostringstream Out;
  std::ostringstream Err;
};

TEST_F(VerifySwitch, ExitsNonZeroAndListsWhatIsMissingOrDifferent) {
  EXPECT_EQ(Verify(DataDirectory), 0);
  EXPECT_EQ(Err.str(), "");

  // An index of the same name with another definition must be told as "differs", not "missing".
  // With the field that is no longer required, this makes the 2 differences counted below.
  Run("DROP INDEX Events.EVENT_DATE_DESC");
  Run("CREATE INDEX EVENT_DATE_DESC ON Events (EVENT_DATE)");
  Run("ALTER TABLE EventCds REDEFINE SERVICE_ID INTEGER NULLABLE");
  CloseDataModule();
  EXPECT_EQ(Verify(DataDirectory), 1);
  EXPECT_EQ(Out.str(),
            "EventCds.SERVICE_ID: not required\n"
            "EVENTS index EVENT_DATE_DESC: differs\n"
            "brondevalle: 2 differences in " +
                DataDirectory + "\n");

  // A directory that cannot be checked at all answers 2 and speaks on the error stream, which
  // keeps it apart from the 1 for differences found.
  EXPECT_EQ(Verify(DataDirectory + "/no-such-folder"), 2);
  EXPECT_NE(Err.str(), "");
  EXPECT_EQ(Out.str(), "");
}

// Tables that cannot be read are differences like any other: each is named, the others are
// still checked, and the answer is 1.
TEST_F(VerifySwitch, UnreadableTablesAreListedAndTheRestStillChecked) {
  Run("ALTER TABLE EventCds REDEFINE SERVICE_ID INTEGER NULLABLE");
  CloseDataModule();
  ASSERT_TRUE(QFile::remove(QString::fromStdString(DataDirectory + "/Clients.idx")));
  QFile Damaged(QString::fromStdString(DataDirectory + "/Cuisines.dat"));
  // Truncating first ensures that nothing of the real table remains behind the filler bytes.
  ASSERT_TRUE(Damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
  Damaged.write(QByteArray(5000, '\x77'));
  Damaged.close();
  // One missing index file, one unreadable table and one field difference add up to the 3
  // reported. None of them may reach the error stream.
  EXPECT_EQ(Verify(DataDirectory), 1) << Err.str();
  EXPECT_EQ(Err.str(), "");
  const std::string Text = Out.str();
  EXPECT_NE(Text.find("Clients: the file Clients.idx is missing\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Cuisines: cannot be opened: "), std::string::npos) << Text;
  EXPECT_NE(Text.find("EventCds.SERVICE_ID: not required\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("brondevalle: 3 differences in " + DataDirectory + "\n"),
            std::string::npos)
      << Text;
  EXPECT_EQ(Text.find('\\'), std::string::npos) << "POSIX paths";
}

}  // namespace
}  // namespace bv

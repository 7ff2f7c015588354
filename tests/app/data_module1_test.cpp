/*
 * Runs the data module's start and shutdown under different settings and directories. The start
 * reads the mode, alias, compression and port, prepares the per-user folder, connects the database
 * and opens or seeds the one-row tables. A test therefore changes the settings or files first and
 * starts the module afterwards. The outcome is read from lGoOn, StartupError, TerminateCount, the
 * boxes asked and, in some tests, the captured log. The last tests call the connect handlers
 * directly on a module that is already open.
 */
#include "app/data_module1.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <algorithm>

#include "app/diagnostic_log.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using testing::TAppTest;

class DataModuleStart : public TAppTest {
 protected:
  // Counts through a table component of its own, so the module's components keep their state. It
  // binds by the session and database names that the module uses, so it is called while the module
  // is open.
  int32_t RowCount(std::string_view TableName) {
    cairn::TCairnTable Table;
    Table.SetSessionName("CairnSession1");
    Table.SetDatabaseName("Brondevalle");
    Table.SetTableName(TableName);
    Table.Open();
    const int32_t Count = Table.RecordCount();
    Table.Close();
    return Count;
  }
  // Reaches the files by the directory's path instead of the database name, which lets it run
  // before the module is opened.
  void EmptyOneRowTables() {
    cairn::TCairnTable Table;
    Table.SetDatabaseName(DataDirectory);
    for (const char* Name : {"Config.DAT", "IDNOS.dat"}) {
      Table.SetTableName(Name);
      Table.Open();
      while (!Table.IsEmpty()) Table.Delete();
      Table.Close();
    }
  }
};

TEST_F(DataModuleStart, SeedsOneRowTablesOnceAcrossStarts) {
  // Emptied first, so that the rows counted below were written by the start and did not come with
  // the directory.
  EmptyOneRowTables();
  TDataModule1& Module = OpenDataModule();
  EXPECT_TRUE(Module.lGoOn);
  EXPECT_TRUE(Module.CairnDatabase1.Connected());
  EXPECT_TRUE(Module.TableConfig->Active()) << "the configuration stays open for the run";
  EXPECT_FALSE(Module.TableIDNumbers->Active());
  EXPECT_EQ(RowCount("Config.DAT"), 1);
  EXPECT_EQ(RowCount("IDNOS.dat"), 1);
  CloseDataModule();
  OpenDataModule();
  // The second start finds the rows in place and must not add to them. The other spellings, one
  // without an ending, reach the same two tables.
  EXPECT_EQ(RowCount("CONFIG.DAT"), 1);
  EXPECT_EQ(RowCount("idnos"), 1);
}

TEST_F(DataModuleStart, ShutdownClosesAndUnpreparesTheSharedDatasets) {
  TDataModule1& Module = OpenDataModule();
  const char* const Queries[] = {"QueryDiseaseLookup", "QueryCaseManagers"};
  for (const char* Name : Queries) {
    SCOPED_TRACE(Name);
    cairn::TCairnQuery& Query = Module.Query(Name);
    // Both prepared and opened, so that the two checks after the shutdown each have something to
    // show.
    Query.Prepare();
    Query.Open();
    ASSERT_TRUE(Query.Active());
  }
  cairn::TCairnTable& Clients = Module.Table("TableClients");
  Clients.Open();
  // Called directly while the module object lives on, because its datasets are inspected
  // afterwards.
  Module.DataModuleDestroy();
  EXPECT_FALSE(Clients.Active());
  for (const char* Name : Queries) {
    SCOPED_TRACE(Name);
    EXPECT_FALSE(Module.Query(Name).Active());
    EXPECT_FALSE(Module.Query(Name).Prepared());
  }
  EXPECT_GT(TerminateCount, 0) << "the application is asked to end";
}

TEST_F(DataModuleStart, LocalModeBindsTheDataDirectoryAndThePerUserFolder) {
  TDataModule1& Module = OpenDataModule();
  EXPECT_EQ(Module.cMode, "F");
  EXPECT_EQ(Module.CairnSession1.SessionType(), cairn::stLocal);
  std::string Directory = Module.CairnDatabase1.Directory();
  // The component's path may be written with backslashes, so both sides are brought to forward
  // slashes before they are compared.
  std::replace(Directory.begin(), Directory.end(), '\\', '/');
  EXPECT_EQ(Directory, DataDirectory);
  EXPECT_EQ(Module.cAppDataFolder, AppData + "/Brondevalle/");
  EXPECT_TRUE(QDir(QString::fromStdString(AppData + "/Brondevalle")).exists());
  EXPECT_EQ(Module.UserIniFileName(), AppData + "/Brondevalle/Brondevalle.ini");
  EXPECT_EQ(TerminateCount, 0);
}

TEST_F(DataModuleStart, WithoutAppDataNoFolderIsMade) {
  // An empty AppData is no failure: the folder name stays empty and the start goes on.
  AppData.clear();
  TDataModule1& Module = OpenDataModule();
  EXPECT_EQ(Module.cAppDataFolder, "");
  EXPECT_TRUE(Module.lGoOn);
}

TEST_F(DataModuleStart, APerUserFolderThatCannotBeMadeSaysWhy) {
  // A plain file stands where the parent folder should be. Making a folder below it fails for
  // every account, whereas a permission would not stop an administrator.
  AppData = Root.path().toStdString() + "/a-file";
  QFile File(QString::fromStdString(AppData));
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.close();
  StartDataModule();
  EXPECT_EQ(StartupError, "Cannot create directory " + AppData + "/Brondevalle: Not a directory");
}

TEST_F(DataModuleStart, ThePerUserFolderIsTheUsersOwn) {
  OpenDataModule();
  // The mask keeps three bits, group read, other read and other execute, and the comparison with
  // an empty value asks that none of them is set.
  EXPECT_EQ(QFile::permissions(QString::fromStdString(AppData + "/Brondevalle")) &
                (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
            QFileDevice::Permissions());
}

TEST_F(DataModuleStart, AReadOnlyDataDirectoryIsRefusedAndSaysWhy) {
  // The first start leaves cairn.lck behind. It has to exist before the permissions change, so
  // that it becomes read only along with the tables.
  OpenDataModule();
  CloseDataModule();
  const QDir Dir(QString::fromStdString(DataDirectory));
  ASSERT_TRUE(Dir.exists("cairn.lck"));
  for (const QString& File : Dir.entryList(QDir::Files))
    QFile::setPermissions(Dir.filePath(File), QFileDevice::ReadOwner | QFileDevice::ReadUser |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
  // Every sign-in must be written there: the start stops before anyone signs in.
  TDataModule1& Module = StartDataModule();
  EXPECT_EQ(StartupError, "The data directory " + DataDirectory +
                              " is read only. Brondevalle records every sign-in in it and "
                              "cannot start without writing there.");
  EXPECT_FALSE(Module.lGoOn);
  EXPECT_FALSE(Module.TableConfig->Active());
  Module.CairnDatabase1.Close();
  // Write permission returns only after the database is closed, so that the directory can be used
  // and cleared again.
  for (const QString& File : Dir.entryList(QDir::Files))
    QFile::setPermissions(Dir.filePath(File), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(DataModuleStart, MissingTemporaryFolderWarnsAndGoesOn) {
  TempDirectory = Root.path().toStdString() + "/no-temp";
  // Registered before the start because the box appears during it. The order "\n\r" belongs to the
  // compared text.
  Prompt.Expect(pkError, "The Windows Temp directory on this machine\n\r(" + TempDirectory +
                             ")\n\r does not exist. Brondevalle will run but most likely not "
                             "function properly!");
  TDataModule1& Module = OpenDataModule();
  EXPECT_TRUE(Module.lGoOn);
  EXPECT_TRUE(Module.CairnDatabase1.Connected());
}

// Each failure gives its texts and ends the start-up: lGoOn false, nothing connected.
struct TStartFailure {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* Name;
  std::string Mode;
  std::string Alias;  // "<data>" for the test's data directory
  std::string Compression;
  std::vector<std::string> Boxes;  // error boxes in order
  std::string Raised;              // what leaves the start-up ("" for nothing)
  bool Terminates;                 // the application is asked to end
  std::string Logged;              // a line the log must hold
  // Last and with a default, so that the cases that are not about the port can leave it out of
  // their positional lists.
  std::string ServerPort = "";
};

class DataModuleStartFailure : public DataModuleStart,
                               public ::testing::WithParamInterface<TStartFailure> {};

// Writes one case's settings, registers its boxes in order and starts the module once. The log is
// captured only around the start, and its lines are taken before the capture is switched off.
TEST_P(DataModuleStartFailure, GivesTheTextsAndEndsCleanly) {
  const TStartFailure& Case = GetParam();
  Settings->SetSetting("Mode", Case.Mode);
  // The case values are built before any fixture exists, so they carry a mark that is replaced
  // here by this test's directory.
  Settings->SetSetting("Alias", Case.Alias == "<data>" ? DataDirectory : Case.Alias);
  Settings->SetSetting("Compression", Case.Compression);
  Settings->SetSetting("Server Port", Case.ServerPort);
  for (const std::string& Box : Case.Boxes) Prompt.Expect(pkError, Box);
  SetLogCapture(true);
  TDataModule1& Module = StartDataModule();
  const std::vector<std::string> Log = TakeCapturedLog();
  SetLogCapture(false);
  EXPECT_FALSE(Module.lGoOn);
  EXPECT_FALSE(Module.CairnDatabase1.Connected());
  // Compared for equality, so an empty Raised demands that nothing left the start. In the cases
  // below either an error is raised or the application is asked to end, not both.
  EXPECT_EQ(StartupError, Case.Raised);
  EXPECT_EQ(TerminateCount > 0, Case.Terminates);
  // An empty Logged leaves the log unchecked. Otherwise the text may stand anywhere in one of the
  // lines.
  if (!Case.Logged.empty()) {
    bool Found = false;
    for (const std::string& Line : Log)
      Found = Found || Line.find(Case.Logged) != std::string::npos;
    EXPECT_TRUE(Found) << "log lacks " << Case.Logged;
  }
}

// The values are positional, in the order of the fields. Compression 300 and -1 both lie outside
// the range, and each case looks for a different part of what is logged. The port is read more
// strictly than the compression: "12005x" is refused with a box, while a compression of "9x"
// counts as no number and gives the default. 70000 is a number but lies above 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataModuleStartFailure,
    ::testing::Values(
        TStartFailure{"EmptyMode",
                      "",
                      "<data>",
                      "",
                      {},
                      "",
                      true,
                      "Error obtaining the data connection mode"},
        TStartFailure{"UndefinedMode",
                      "X",
                      "<data>",
                      "",
                      {"Connection method undefined"},
                      "Connection method undefined",
                      false,
                      "Connection method undefined"},
        TStartFailure{"EmptyAlias",
                      "F",
                      "",
                      "",
                      {"The Brondevalle database has not been defined."},
                      "The Brondevalle database has not been defined.",
                      false,
                      ""},
        TStartFailure{"MissingDirectory",
                      "F",
                      "/nonexistent/brondevalle",
                      "",
                      {"The data directory:\r\n/nonexistent/brondevalle\r\ndoes not appear to "
                       "exist."},
                      "The data directory:\r\n/nonexistent/brondevalle\r\ndoes not appear to "
                      "exist.",
                      false,
                      ""},
        TStartFailure{"CompressionTooHigh",
                      "C",
                      "x",
                      "300",
                      {},
                      "",
                      true,
                      "Start up error other than a database error."},
        TStartFailure{"CompressionNegative", "C", "x", "-1", {}, "", true, "outside 0 to 255"},
        // Not a failure the main window names: the setting is named in a box of its own.
        TStartFailure{"ServerPortNotANumber",
                      "C",
                      "x",
                      "",
                      {"The setting \"Server Port\" must be a port number from 1 to 65535, not "
                       "\"12005x\"."},
                      "",
                      true,
                      "Server Port",
                      "12005x"},
        TStartFailure{"ServerPortOutOfRange",
                      "C",
                      "x",
                      "",
                      {"The setting \"Server Port\" must be a port number from 1 to 65535, not "
                       "\"70000\"."},
                      "",
                      true,
                      "",
                      "70000"}),
    [](const ::testing::TestParamInfo<TStartFailure>& Info) { return Info.param.Name; });

// Text that is not a number as a whole gives level 6, so "9x" is 6 and not 9. A number outside 0
// to 255 raises instead of being moved to the nearest limit.
TEST(CompressionLevel, NumbersInRangeOthersSixOutsideRaise) {
  EXPECT_EQ(CompressionLevel(""), 6);
  EXPECT_EQ(CompressionLevel("abc"), 6);
  EXPECT_EQ(CompressionLevel("9x"), 6);
  EXPECT_EQ(CompressionLevel("0"), 0);
  EXPECT_EQ(CompressionLevel("255"), 255);
  EXPECT_THROW(CompressionLevel("256"), ERangeError);
  EXPECT_THROW(CompressionLevel("-1"), ERangeError);
}

TEST_F(DataModuleStart, NonNumericCompressionIsNoFailure) {
  // A remote start that gets past the settings: the compression "abc" is level 6 and the
  // start-up fails only at the connection, which nothing answers here.
  Settings->SetSetting("Mode", "C");
  Settings->SetSetting("Alias", "anything");
  Settings->SetSetting("Compression", "abc");
  Settings->SetSetting("Server IP", "127.0.0.1");
  Settings->SetSetting("Server Port", "1");
  Settings->SetSetting("Encryption Password", "workstation-cipher");
  SetLogCapture(true);
  TDataModule1& Module = StartDataModule();
  const std::vector<std::string> Log = TakeCapturedLog();
  SetLogCapture(false);
  // The Part's text, and under it the engine's reason, which the log holds too.
  ASSERT_FALSE(StartupError.empty()) << "the engine's error is passed on";
  // The box is the fixed text, a blank line and the same reason that left the start. Comparing
  // with StartupError keeps the engine's own wording out of the test.
  EXPECT_EQ(Prompt.Asked(), std::vector<std::string>{
                                "error: Unable to connect to remote database server. Try "
                                "connecting locally. The application will now close.\n\n" +
                                StartupError});
  // The reason is not known beforehand, so the box was not registered with Expect. It is compared
  // after the start and then cleared.
  Prompt.Clear();
  // The reason and the engine's exception name must stand in the same log line.
  EXPECT_TRUE(std::any_of(Log.begin(), Log.end(), [&](const std::string& Line) {
    return Line.find(StartupError) != std::string::npos &&
           Line.find("ECairnEngineError #") != std::string::npos;
  }));
  EXPECT_TRUE(Module.CairnSession1.RemoteEncryption()) << "encrypted unless the setting says no";
  EXPECT_EQ(Module.CairnSession1.RemoteEncryptionPassword(), "workstation-cipher");
  EXPECT_EQ(Module.CairnSession1.SessionType(), cairn::stRemote);
  // The setting "abc" has reached the session as the default level.
  EXPECT_EQ(Module.CairnSession1.RemoteCompression(), 6);
  EXPECT_EQ(Module.CairnSession1.RemoteAddress(), "127.0.0.1");
  EXPECT_FALSE(Module.lGoOn);
  EXPECT_GT(TerminateCount, 0);
}

TEST(WorkstationSettings, TrafficIsEncryptedUnlessTheSettingSaysNo) {
  QTemporaryDir Folder;
  TWorkstationSettings Settings(Folder.filePath("w.ini").toStdString());
  // Only a form of no or false, or a zero, turns encryption off, whatever the letter case or the
  // blanks around it. A setting left empty counts as yes.
  const struct {
    const char* Value;
    bool Encrypted;
  } Cases[] = {{"", true}, {"Y", true}, {"yes", true}, {"1", true},   {"N", false},
               {"no", false}, {" No ", false}, {"0", false}, {"FALSE", false}};
  for (const auto& Case : Cases) {
    Settings.SetSetting("Encrypted", Case.Value);
    EXPECT_EQ(Settings.Encrypted(), Case.Encrypted) << Case.Value;
  }
  EXPECT_EQ(Settings.EncryptionPassword(), "") << "the engine's built-in default, as the server's";
}

// Without its one-row tables the start fails, saying which table, where, and what to run.
TEST_F(DataModuleStart, CoreTablesThatCannotBeOpenedAreAFailedStart) {
  // Damage changes a fresh copy of the directory, and Table is the one the message must name. With
  // all files gone that is Config.DAT, which shows that it is missed before IDNOS.dat.
  const struct {
    const char* Name;
    std::function<void(const std::string&)> Damage;
    std::string Table;
  } Cases[] = {
      {"NoTables",
       [](const std::string& Dir) {
         for (const QString& F : QDir(QString::fromStdString(Dir)).entryList(QDir::Files))
           QFile::remove(QString::fromStdString(Dir) + "/" + F);
       },
       "Config.DAT"},
      {"DamagedConfig",
       [](const std::string& Dir) {
         QFile File(QString::fromStdString(Dir + "/Config.dat"));
         // A failed ASSERT returns from the lambda only; the case around it would still go on to
         // the start.
         ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
         // The file is still there but holds no readable table, so this case differs from a
         // missing file.
         File.write(QByteArray(3000, '\x5a'));
       },
       "Config.DAT"},
      {"NoIDNumbers",
       [](const std::string& Dir) { QFile::remove(QString::fromStdString(Dir + "/IDNOS.dat")); },
       "IDNOS.dat"},
  };
  // An untouched copy is set aside next to the directory, because each case destroys what it works
  // on.
  const std::string Template = DataDirectory + "-template";
  testing::CopyFolder(DataDirectory, Template);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The module is closed first, so that it holds none of the files when the directory is
    // removed, copied back and damaged.
    CloseDataModule();
    QDir(QString::fromStdString(DataDirectory)).removeRecursively();
    testing::CopyFolder(Template, DataDirectory);
    Case.Damage(DataDirectory);
    TDataModule1& Module = StartDataModule();
    EXPECT_FALSE(Module.lGoOn);
    // Finding the text at position 0 makes this a test of the beginning; what follows the first
    // line is the engine's part and the advice checked next.
    EXPECT_EQ(StartupError.rfind("Brondevalle cannot start: the table " + Case.Table +
                                     " could not be opened in the data directory " +
                                     DataDirectory + ".\n",
                                 0),
              0u)
        << StartupError;
    EXPECT_NE(StartupError.find("\nCheck the directory with: brondevalle --verify-database " +
                                DataDirectory),
              std::string::npos)
        << StartupError;
    EXPECT_EQ(StartupError.find('\\'), std::string::npos) << "POSIX paths";
    EXPECT_FALSE(Module.TableConfig->Active());
  }
}

TEST_F(DataModuleStart, RemoteModeNamesTheServersDatabaseAndNeedsAnAlias) {
  // Opened in local mode, closed again and switched to "C" by hand. Calling the handler directly
  // then shows the names it sets without a server to connect to.
  TDataModule1& Module = OpenDataModule();
  Module.TableConfig->Close();
  Module.CairnDatabase1.Close();
  Module.cMode = "C";
  // In remote mode the alias only has to be set: its text does not become the name of the server's
  // database.
  Settings->SetSetting("Alias", "only tested for being set");
  Module.CairnDatabase1BeforeConnect(Module.CairnDatabase1);
  EXPECT_EQ(Module.CairnDatabase1.RemoteDatabase(), "Brondevalle4");
  // The name the program's tables and queries use: they all come to this one component.
  EXPECT_EQ(Module.CairnDatabase1.DatabaseName(), "Brondevalle");
  EXPECT_TRUE(Module.lGoOn);

  // The second call needs lGoOn still true, as checked just above, because the handler does
  // nothing once it is false. This time it raises and clears the flag itself.
  Settings->SetSetting("Alias", "");
  Prompt.Expect(pkError, "The Brondevalle database has not been defined.");
  EXPECT_THROW(Module.CairnDatabase1BeforeConnect(Module.CairnDatabase1), cairn::Exception);
  EXPECT_FALSE(Module.lGoOn);
  EXPECT_GT(CloseSplashCount, 0);
}

TEST_F(DataModuleStart, HandlersDoNothingOnceStartUpFailed) {
  TDataModule1& Module = OpenDataModule();
  // Closed beforehand, so that finding it closed at the end shows that the handler after the
  // connection did not open it.
  Module.TableConfig->Close();
  Module.lGoOn = false;
  Settings->SetSetting("Alias", "");
  Module.CairnDatabase1BeforeConnect(Module.CairnDatabase1);  // would raise with lGoOn
  Module.CairnDatabase1AfterConnect(Module.CairnDatabase1);
  EXPECT_FALSE(Module.TableConfig->Active());
}

}  // namespace
}  // namespace bv

// The program's command line: what each first parameter asks for, --help and unknown options on
// the built program, and --create-database with its password and names.

#include "app/program_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <deque>
#include <map>
#include <sstream>

#include "app/password_hash.h"
#include "app/schema.h"
#include "app/text_routines.h"
#include "app/workstation_settings.h"
#include "engine/access/database.h"
#include "engine/access/engine.h"
#include "engine/access/session.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "tests/support/child_process.h"

namespace bv {
namespace {

// The first parameter alone picks the command: the "d" after the database switches is not part of
// the choice. A word without a leading dash runs the program as usual, while a dashed word that is
// not known, such as --hepl, gives pcUnknown, so a mistyped switch does not start the program.
TEST(ProgramCommandLine, EachFirstParameterAndTheLogSwitch) {
  const struct {
    std::vector<std::string> Arguments;
    TProgramCommand Command;
  } Cases[] = {
      {{}, pcRun},
      {{"CODESITE=FILE"}, pcRun},  // the diagnostic log's parameter, as before
      {{"anything"}, pcRun},
      {{"--help"}, pcHelp},
      {{"-h"}, pcHelp},
      {{"--create-database", "d"}, pcCreateDatabase},
      {{"--verify-database", "d"}, pcVerifyDatabase},
      {{"--first-run", "d"}, pcFirstRun},
      {{"--hepl"}, pcUnknown},
      {{"-x"}, pcUnknown},
  };
  // front() on an empty vector is undefined, so the failure text falls back to "" for the case
  // without parameters.
  for (const auto& Case : Cases)
    EXPECT_EQ(ProgramCommandOf(Case.Arguments), Case.Command)
        << (Case.Arguments.empty() ? "" : Case.Arguments.front());
}

TEST(ProgramCommandLine, HelpPrintsTheUsageAndAnUnknownOptionEndsWithTwo) {
  // Both runs start the built program as a child process, so the exit code and the two output
  // streams are checked as a shell would see them, not as return values of a function.
  const testing::TChildResult Help = testing::RunChild({BRONDEVALLE_PROGRAM, "--help"});
  EXPECT_EQ(Help.ExitCode, 0);
  EXPECT_EQ(Help.Output, ProgramUsage());
  const testing::TChildResult Unknown = testing::RunChild({BRONDEVALLE_PROGRAM, "--hepl"});
  EXPECT_EQ(Unknown.ExitCode, 2);
  EXPECT_EQ(Unknown.Errors, "brondevalle: unknown option \"--hepl\"\n" + ProgramUsage());
  // The usage goes to the standard output when asked for and to the error stream after a mistake,
  // so a script that reads the output of a mistyped call gets nothing.
  EXPECT_EQ(Unknown.Output, "");
}

TEST(EngineText, ConvertsToWindows1252AndNamesWhatItCannotHold) {
  // The accented a is C3 A1 in UTF-8 and the single byte E1 in Windows-1252; the euro sign shrinks
  // from E2 82 AC to 80. The second argument is the label that a refusal uses for the text.
  EXPECT_EQ(EngineTextOf("Siobh\xC3\xA1n O'Neill \xE2\x82\xAC", "full name"),
            "Siobh\xE1n O'Neill \x80");
  try {
    // C5 81 is U+0141, which Windows-1252 lacks. The refusal has to quote the character and its
    // code point instead of storing a substitute for it.
    EngineTextOf("\xC5\x81ukasz", "full name");
    ADD_FAILURE() << "no refusal";
  } catch (const cairn::Exception& E) {
    EXPECT_STREQ(E.what(),
                 "The full name holds \"\xC5\x81\" (U+0141), which Brondevalle cannot store.");
  }
  // The byte FF cannot occur in UTF-8, so this input is refused as malformed, before there is a
  // character to look up.
  EXPECT_THROW(EngineTextOf("bad \xFF byte", "user ID"), cairn::Exception);
}

// The command on a settings file of the test's own, with scripted environment and input.
class CreateDatabaseSwitch : public ::testing::Test {
 protected:
  // Directory is only a path here; the command under test has to make it. The initialization of
  // the engine is paired with the finalization in the destructor, whose body runs while Settings
  // and Root still exist.
  CreateDatabaseSwitch()
      : Directory(Root.path().toStdString() + "/data"),
        Settings(Root.path().toStdString() + "/Brondevalle4.ini") {
    cairn::InitializeEngineComponents();
  }
  ~CreateDatabaseSwitch() override { cairn::FinalizeEngineComponents(); }

  // Runs the command inside the test process and returns its exit code. The switch, directory and
  // user name are put in front, so a test passes just the options it is about.
  int Create(std::vector<std::string> Arguments) {
    Arguments.insert(Arguments.begin(), {"--create-database", Directory, "--user", "admin"});
    TCommandInput Input;
    // Follows the contract of getenv: null for a variable that is not set. The pointer leads into
    // the map entry, so it holds as long as Environment is not changed.
    Input.Environment = [this](const char* Name) -> const char* {
      const auto It = Environment.find(Name);
      return It == Environment.end() ? nullptr : It->second.c_str();
    };
    // Records the prompt even when no line is left. Running out of scripted lines returns false,
    // which stands for the end of the input.
    Input.ReadSecret = [this](std::string_view Prompt, std::string& Line) {
      Prompts.emplace_back(Prompt);
      if (Lines.empty()) return false;
      Line = Lines.front();
      Lines.pop_front();
      return true;
    };
    Input.Interactive = Interactive;
    // Out and Err start empty on each call, so a test reads the messages of its latest Create.
    // Prompts is not cleared here and keeps growing over several calls.
    Out.str({});
    Err.str({});
    return CreateDatabaseCommand(Arguments, Input, Settings, Out, Err, {});
  }
  // The administrator's name and password hash as stored.
  std::pair<std::string, std::string> StoredAdministrator() {
    // Takes the record that is current after Open without searching for a name. The two values are
    // copied out as strings before the table is closed.
    cairn::TCairnTable Staff;
    Staff.SetDatabaseName(Directory);
    Staff.SetTableName("Staff.dat");
    Staff.Open();
    std::pair<std::string, std::string> Row{Staff.FieldByName("Staff_Name")->AsString(),
                                            Staff.FieldByName("Password")->AsString()};
    Staff.Close();
    return Row;
  }
  // Staff.dat stands for the whole database: a refused command must not leave even this table
  // behind.
  bool Created() const { return QFileInfo::exists(QString::fromStdString(Directory + "/Staff.dat")); }

  // Root has to stay ahead of Directory and Settings, because members are initialized in the order
  // of their declaration and both paths are built from Root's.
  QTemporaryDir Root;
  std::string Directory;
  TWorkstationSettings Settings;
  std::map<std::string, std::string> Environment;
  std::deque<std::string> Lines;
  std::vector<std::string> Prompts;
  bool Interactive = false;
  std::ostringstream Out, Err;
};

TEST_F(CreateDatabaseSwitch, AtATerminalThePasswordIsAskedTwice) {
  Interactive = true;
  Lines = {"first-password", "other-password"};
  EXPECT_EQ(Create({}), 1);
  EXPECT_EQ(Err.str(), "brondevalle: the two passwords differ; nothing was created\n");
  EXPECT_FALSE(Created());

  // The second attempt uses the same directory, which works because the refused one left nothing
  // in it. Prompts is emptied so that the comparison below sees the two questions of this attempt
  // alone.
  Lines = {"first-password", "first-password"};
  Prompts.clear();
  ASSERT_EQ(Create({"--full-name", "Siobh\xC3\xA1n O'Neill"}), 0) << Err.str();
  EXPECT_EQ(Prompts, (std::vector<std::string>{"Password for admin: ", "Again: "}));
  const auto [Name, Hash] = StoredAdministrator();
  EXPECT_EQ(Name, "Siobh\xE1n O'Neill") << "Windows-1252, the apostrophe kept";
  // The hash is checked through VerifyPassword and not against a fixed string, so the test does
  // not depend on how the hash is written.
  EXPECT_TRUE(VerifyPassword("first-password", Hash));
}

TEST_F(CreateDatabaseSwitch, ThePasswordMayComeFromTheEnvironmentOrAPipe) {
  // With the variable set no prompt appears at all, which the empty Prompts below proves; no input
  // line is scripted either.
  Environment["BRONDEVALLE_PASSWORD"] = "from-the-environment";
  ASSERT_EQ(Create({}), 0) << Err.str();
  // The new directory has the report templates the program ships.
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Directory + "/DietsInUse.rtm")));
  EXPECT_TRUE(Prompts.empty());
  EXPECT_TRUE(VerifyPassword("from-the-environment", StoredAdministrator().second));

  // The second half needs a directory of its own, as the first now holds a database. The variable
  // is removed too, since with it set the piped line would not be asked for.
  Directory = Root.path().toStdString() + "/piped";
  Environment.clear();
  Lines = {"piped-password"};
  ASSERT_EQ(Create({}), 0) << Err.str();
  EXPECT_EQ(Prompts.size(), 1u) << "asked once when not at a terminal";
  EXPECT_TRUE(VerifyPassword("piped-password", StoredAdministrator().second));
}

TEST_F(CreateDatabaseSwitch, NamesAreCountedInCharactersAndRefusedByTheCharacter) {
  Environment["BRONDEVALLE_PASSWORD"] = "long enough";
  EXPECT_EQ(Create({"--full-name", "\xC5\x81ukasz"}), 1);
  EXPECT_EQ(Err.str(),
            "brondevalle: The full name holds \"\xC5\x81\" (U+0141), which Brondevalle cannot "
            "store.\n");
  EXPECT_FALSE(Created());
  // 25 characters of two UTF-8 bytes each fit the 25 characters of the field.
  std::string Accented;
  // The name is 50 bytes in UTF-8 but 25 in Windows-1252, where the accented e is the single byte
  // E9. A length check on the bytes as typed would refuse it.
  for (int I = 0; I < 25; ++I) Accented += "\xC3\xA9";
  ASSERT_EQ(Create({"--full-name", Accented}), 0) << Err.str();
  EXPECT_EQ(StoredAdministrator().first, std::string(25, '\xE9'));
}

TEST(FirstRunDatabase, IsPrivateToTheUserWhateverTheUmask) {
  cairn::InitializeEngineComponents();
  QTemporaryDir Root;
  // Of this path just the temporary root exists beforehand, so the parents have to be created
  // along with the data directory.
  const std::string Directory = Root.path().toStdString() + "/share/Brondevalle/data";
  TWorkstationSettings Settings(Root.path().toStdString() + "/Brondevalle4.ini");
  // Under 022 a plain mkdir with mode 0777 gives 0755 and a new file usually 0644, so the private
  // modes below cannot come from the umask. The old mask is put back before the first assertion
  // that can leave the test.
  const mode_t Saved = ::umask(022);
  CreateFirstRunDatabase(Directory, {"admin", "first-admin-pw", ""}, Settings, {});
  ::umask(Saved);
  struct stat Info {};
  ASSERT_EQ(::stat(Directory.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0700u);
  const QStringList Files = QDir(QString::fromStdString(Directory)).entryList(QDir::Files);
  // Without this check an empty directory would pass the loop below without testing a single file.
  EXPECT_FALSE(Files.isEmpty());
  for (const QString& File : Files) {
    ASSERT_EQ(::stat((Directory + "/" + File.toStdString()).c_str(), &Info), 0);
    // Looks at the group and other bits alone: 0600 & 0077 is 0, whereas 0644 & 0077 is 0044 and
    // fails.
    EXPECT_EQ(Info.st_mode & 0077, 0u) << File.toStdString();
  }
  // The first run also writes the workstation's settings, with Alias holding the new directory.
  EXPECT_EQ(Settings.Setting("Mode"), "F");
  EXPECT_EQ(Settings.Setting("Alias"), Directory);
  cairn::FinalizeEngineComponents();
}

}  // namespace
}  // namespace bv

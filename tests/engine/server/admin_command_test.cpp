// "cairn_server admin": its command line, and a user added through the administration listener
// of the built server that can then log in on the main port and read the databases it was given.

#include "engine/server/admin_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/access/admin_types.h"
#include "engine/access/session.h"
#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"
#include "tests/engine/access/components_fixture.h"
#include "tests/engine/server/wire_test_helpers.h"

namespace cairn::server {
namespace {

using testing::TestAdminPassword;
using testing::TestEncryptionPassword;
using testing::TServerProcess;

TEST(AdminCommandLine, OptionsRightsAndRefusals) {
  TAdminCommandLine Line;
  std::string Reason;
  // Options before the command word say which server to reach, and those after it describe the new
  // user. The rights list mixes letter case and has a blank after one comma, yet must give exactly
  // three bits. No administrator name is passed, so the "Admin" expected below is the default.
  const std::vector<std::string_view> Full{
      "--address", "10.0.0.2", "--port", "4000",      "add-user",  "Kitchen",
      "--database", "Meals",   "--database", "Menus", "--rights", "read,Update, delete"};
  ASSERT_TRUE(ParseAdminCommandLine(Full, Line, Reason)) << Reason;
  EXPECT_EQ(Line.Address, "10.0.0.2");
  EXPECT_EQ(Line.Port, 4000);
  EXPECT_EQ(Line.AdminUser, "Admin");
  EXPECT_EQ(Line.UserName, "Kitchen");
  EXPECT_EQ(Line.Databases, (std::vector<std::string>{"Meals", "Menus"}));
  EXPECT_EQ(Line.Rights, uint32_t(RightBit(drRead) | RightBit(drUpdate) | RightBit(drDelete)));
  EXPECT_FALSE(Line.Administrator);

  // --administrator is a bare flag: the argument after it is read as the next option, not as its
  // value. The word "all" stands for the whole set of rights.
  const std::vector<std::string_view> All{"add-user", "Boss", "--administrator", "--database",
                                          "Meals", "--rights", "all"};
  ASSERT_TRUE(ParseAdminCommandLine(All, Line, Reason)) << Reason;
  EXPECT_TRUE(Line.Administrator);
  EXPECT_EQ(Line.Rights, uint32_t(AllDatabaseRights));

  // Each row pairs arguments with the full text of the refusal, compared for equality, so
  // rewording a message in the parser means changing it here too. The --password row also shows
  // that the refusal does not repeat the value "secret".
  const struct {
    std::vector<std::string_view> Arguments;
    std::string Reason;
  } Refused[] = {
      {{}, "no command given"},
      {{"add-user"}, "add-user needs the new user's name"},
      {{"drop-user", "x"}, "unknown command \"drop-user\""},
      {{"add-user", "x", "--password", "secret"},
       "passwords are taken from CAIRN_ADMIN_PASSWORD, CAIRN_USER_PASSWORD and "
       "CAIRN_ENCRYPTION_PASSWORD or from standard input, never from the command line"},
      {{"add-user", "x", "--database", "M", "--rights", "read,fly"},
       "--rights knows no right \"fly\""},
      {{"add-user", "x", "--rights", "read"}, "--rights needs --database"},
      {{"--port", "http", "add-user", "x"}, "--port takes a number from 1 to 65535, not \"http\""},
      {{"add-user", "x", "--database"}, "--database needs a value"},
  };
  // Reason is reused from row to row and each row expects a different text, so a refusal that left
  // the previous reason in place would fail. Line still holds an earlier parse and is not looked
  // at after a refusal.
  for (const auto& Case : Refused) {
    EXPECT_FALSE(ParseAdminCommandLine(Case.Arguments, Line, Reason));
    EXPECT_EQ(Reason, Case.Reason);
  }
  std::ostringstream Output, Errors;
  // An input that has no environment variables, no lines to read and no terminal.
  TAdminInput NoInput{[](const char*) -> const char* { return nullptr; },
                      [](std::string_view, std::string&) { return false; }, false};
  const std::vector<std::string_view> Bad{"add-user"};
  // Status 2 marks a command line that could not be parsed; the refusals in the fixture tests
  // below give 1.
  EXPECT_EQ(RunAdminCommand(Bad, NoInput, Output, Errors), 2);
  EXPECT_NE(Errors.str().find("usage: cairn_server admin"), std::string::npos);
}

// The server program with two published databases, and the command run against it with
// scripted environment and standard input.
class AdminCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* Name : {"meals", "menus"})
      std::filesystem::create_directories(FDirectory.Path() + Name);
    // Port 0 lets the system pick free ports, so the tests ask FServer for the real numbers. The
    // folders are made first because these arguments publish them.
    FServer.Start({"--config", FDirectory.File("admin.scf"), "--database",
                   "Meals=" + FDirectory.Path() + "meals", "--database",
                   "Menus=" + FDirectory.Path() + "menus", "--address", "127.0.0.1",
                   "--admin-address", "127.0.0.1", "--port", "0", "--admin-port", "0"});
    ASSERT_TRUE(FServer.Started()) << FServer.Output();
    // Set for every test, so a test supplies just the two account passwords unless it replaces
    // this entry.
    Environment["CAIRN_ENCRYPTION_PASSWORD"] = TestEncryptionPassword;
  }

  // Runs the command in this process against the server's administration port. Output and Errors
  // are emptied first, so a test can compare the text of one run as a whole, while Prompts keeps
  // growing over the runs of a test.
  int Run(std::vector<std::string> Arguments) {
    // The insertion has to come before Views is built: the views point into these strings, and
    // growing the vector afterwards could move them.
    Arguments.insert(Arguments.begin(), {"--port", std::to_string(FServer.AdminPort())});
    const std::vector<std::string_view> Views(Arguments.begin(), Arguments.end());
    TAdminInput Input;
    Input.Environment = [this](const char* Name) -> const char* {
      // A lookup with operator[] would add an empty entry, and an unset variable would then look
      // like one set to nothing.
      const auto It = Environment.find(Name);
      return It == Environment.end() ? nullptr : It->second.c_str();
    };
    Input.ReadSecret = [this](std::string_view Prompt, std::string& Line) {
      // The prompt is recorded before the queue is checked, so a question that gets no answer
      // still shows up in Prompts. An empty queue behaves like the end of the input.
      Prompts.emplace_back(Prompt);
      if (Lines.empty()) return false;
      Line = Lines.front();
      Lines.pop_front();
      return true;
    };
    Input.Interactive = Interactive;
    Output.str({});
    Errors.str({});
    return RunAdminCommand(Views, Input, Output, Errors);
  }

  // Logs in on the main port as the user and opens the database: the error code, 0 for none.
  uint16_t LoginAndOpen(const std::string& User, const std::string& Password,
                        const std::string& Database) {
    InitializeEngineComponents();
    uint16_t Code = 0;
    {
      // The inner block destroys the session before FinalizeEngineComponents takes down the
      // components it was built on.
      TCairnSession Session;
      Session.SetSessionName("Check");
      Session.SetSessionType(stRemote);
      Session.SetRemoteAddress("127.0.0.1");
      Session.SetRemotePort(FServer.MainPort());
      Session.SetRemoteEncryption(true);
      Session.SetRemoteEncryptionPassword(TestEncryptionPassword);
      Session.SetRemoteUser(User);
      Session.SetRemotePassword(Password);
      try {
        Session.Open();
        TStringList Tables;
        // Open names no database, so this call is what brings the rights on Database into play.
        Session.GetTableNames(Database, Tables);
      } catch (const ECairnEngineError& E) {
        // The tests compare the result with 0 alone, so which error code arrives here does not
        // matter to them.
        Code = E.ErrorCode();
      } catch (const EAbort&) {
        // A refused login that no handler answers.
        Code = 1;
      }
    }
    FinalizeEngineComponents();
    return Code;
  }

  cairn::testing::TTempDirectory FDirectory;
  TServerProcess FServer;
  std::map<std::string, std::string> Environment;
  // Answers for ReadSecret, taken from the front, one for each prompt.
  std::deque<std::string> Lines;
  std::vector<std::string> Prompts;
  bool Interactive = false;
  std::ostringstream Output, Errors;
};

// No --rights option is given, so the default rights must be enough to list the tables of Meals.
TEST_F(AdminCommand, AddsAUserWithRightsOnTheNamedDatabasesOnly) {
  Environment["CAIRN_ADMIN_PASSWORD"] = TestAdminPassword;
  Environment["CAIRN_USER_PASSWORD"] = "kitchen-pw";
  ASSERT_EQ(Run({"add-user", "Kitchen", "--database", "Meals"}), 0) << Errors.str();
  EXPECT_EQ(Output.str(), "cairn_server admin: added the user Kitchen with rights on Meals\n");
  EXPECT_TRUE(Prompts.empty()) << "both passwords came from the environment";
  EXPECT_EQ(LoginAndOpen("Kitchen", "kitchen-pw", "Meals"), 0);
  // The same name and password were accepted for Meals just before, so the refusal here comes from
  // the database.
  EXPECT_NE(LoginAndOpen("Kitchen", "kitchen-pw", "Menus"), 0) << "no rights there";
  EXPECT_NE(LoginAndOpen("Kitchen", "wrong", "Meals"), 0);
  EXPECT_EQ(Output.str().find("kitchen-pw"), std::string::npos);
  EXPECT_EQ(FServer.Output().find("kitchen-pw"), std::string::npos) << "the log holds no password";
}

TEST_F(AdminCommand, PasswordsMissingFromTheEnvironmentAreReadTwiceAtATerminal) {
  Interactive = true;
  // The order follows the prompts: the administrator's password, the new one, then its repetition.
  // The encryption password is not asked for because SetUp put it in the environment.
  Lines = {TestAdminPassword, "typed-pw", "typed-pw"};
  ASSERT_EQ(Run({"add-user", "Typist", "--database", "Menus", "--rights", "read"}), 0)
      << Errors.str();
  EXPECT_EQ(Prompts, (std::vector<std::string>{"Password of Admin: ",
                                               "New password for Typist: ", "Again: "}));
  EXPECT_EQ(LoginAndOpen("Typist", "typed-pw", "Menus"), 0);

  Lines = {TestAdminPassword, "one", "other"};
  EXPECT_EQ(Run({"add-user", "Second"}), 1);
  EXPECT_EQ(Errors.str(), "cairn_server admin: the two passwords differ\n");
  EXPECT_NE(LoginAndOpen("Second", "one", "Menus"), 0) << "nothing was added";
}

// Each step has one thing wrong and puts it right before the next. The name Kitchen is used
// throughout, so the successful add near the end also proves that none of the refused runs had
// created the user.
TEST_F(AdminCommand, RefusalsAddNothingAndSayWhy) {
  Environment["CAIRN_USER_PASSWORD"] = "kitchen-pw";
  Environment["CAIRN_ADMIN_PASSWORD"] = "not the admin's";
  EXPECT_EQ(Run({"add-user", "Kitchen"}), 1);
  EXPECT_NE(Errors.str().find("cairn_server admin: "), std::string::npos);
  EXPECT_EQ(Errors.str().find("not the admin's"), std::string::npos);

  Environment["CAIRN_ADMIN_PASSWORD"] = TestAdminPassword;
  // Meals exists and Nowhere does not, so the command must not leave a half-finished user with
  // rights on the first database.
  EXPECT_EQ(Run({"add-user", "Kitchen", "--database", "Meals", "--database", "Nowhere"}), 1);
  EXPECT_EQ(Errors.str(), "cairn_server admin: the server has no database \"Nowhere\"\n");
  EXPECT_NE(LoginAndOpen("Kitchen", "kitchen-pw", "Meals"), 0) << "no user was left behind";

  Environment["CAIRN_ENCRYPTION_PASSWORD"] = "another cipher";
  EXPECT_EQ(Run({"add-user", "Kitchen"}), 1);
  EXPECT_NE(Errors.str().find("cairn_server admin: "), std::string::npos);

  Environment["CAIRN_ENCRYPTION_PASSWORD"] = TestEncryptionPassword;
  ASSERT_EQ(Run({"add-user", "Kitchen"}), 0) << Errors.str();
  EXPECT_EQ(Run({"add-user", "kitchen"}), 1) << "the name is taken, in any letter case";
}

TEST(ServerConfigFolder, AMissingFolderIsMadePrivateToTheUser) {
  cairn::testing::TTempDirectory Directory;
  // Two levels are absent here, srv and cairn below it, so the server has to create both.
  const std::string Folder = Directory.Path() + "srv/cairn";
  TServerProcess Server;
  Server.Start({"--config", Folder + "/dazoro.scf", "--address", "127.0.0.1", "--admin-address",
                "127.0.0.1", "--port", "0", "--admin-port", "0"});
  ASSERT_TRUE(Server.Started()) << Server.Output();
  EXPECT_EQ(Server.Stop(), 0);
  for (const std::string& Made : {Directory.Path() + "srv", Folder}) {
    struct stat Info {};
    ASSERT_EQ(::stat(Made.c_str(), &Info), 0) << Made;
    // The mask drops the file type bits from st_mode. An ordinary creation mode of 0777 under the
    // common umask 022 would leave 0755 and fail here.
    EXPECT_EQ(Info.st_mode & 0777, 0700u) << Made;
  }

  // A file where the folder should be is named plainly.
  { std::ofstream(Folder + "/plain-file") << "not a folder"; }
  // The block above closes the file before this server starts, so the path really runs through an
  // existing plain file.
  TServerProcess Blocked;
  Blocked.Start({"--config", Folder + "/plain-file/inner.scf", "--address", "127.0.0.1",
                 "--admin-address", "127.0.0.1", "--port", "0", "--admin-port", "0"});
  // The server is expected to end by itself, so the test waits for its exit status instead of
  // calling Stop.
  EXPECT_EQ(Blocked.WaitForExit(), 1);
  EXPECT_NE(Blocked.Output().find("cairn_server: cannot start: " + Folder +
                                  "/plain-file is not a folder"),
            std::string::npos)
      << Blocked.Output();
}

}  // namespace
}  // namespace cairn::server

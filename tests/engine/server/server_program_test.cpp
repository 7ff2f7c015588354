// The cairn_server program run as a child: start line, exit codes, files, and the command line.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/server/server_host.h"
#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"
#include "tests/engine/server/wire_test_helpers.h"

namespace cairn::server {
namespace {

using testing::TServerProcess;
using testing::TWireClient;
using testing::TWireFixture;

// Gives these tests the fixture's server, directory and configuration file under a suite name of
// their own.
class ServerProgram : public TWireFixture {};

TEST_F(ServerProgram, ListensOnFreePortsOfBothListenersAndEndsWithZeroOnSigterm) {
  StartServer();
  const std::string Line = Server.StartLine();
  EXPECT_EQ(Line, "cairn_server: listening on 127.0.0.1:" + std::to_string(Server.MainPort()) +
                      ", administration on 127.0.0.1:" + std::to_string(Server.AdminPort()));
  EXPECT_NE(Server.MainPort(), Server.AdminPort());
  {
    // Both clients live only in this inner scope, so they are destroyed before the server is told
    // to stop.
    TWireClient Main(Server.MainPort());
    EXPECT_EQ(Main.Connect().ResultCode, 0);
    TWireClient Admin(Server.AdminPort());
    EXPECT_EQ(Admin.Connect(true).ResultCode, 0);
  }
  // The stop comes before the checks on files and output, so these look at what a finished server
  // left behind.
  EXPECT_EQ(Server.Stop(), 0);
  // The published database was written to the configuration; the log has its records.
  EXPECT_TRUE(std::filesystem::exists(ConfigFile()));
  EXPECT_GT(std::filesystem::file_size(Dir.File("wire.log")), 0u);
  // The built-in passwords were not used, so there is no warning, and no password is echoed.
  const std::string Output = Server.Output();
  EXPECT_EQ(Output.find("built-in default"), std::string::npos);
  EXPECT_EQ(Output.find(testing::TestAdminPassword), std::string::npos);
  EXPECT_EQ(Output.find(testing::TestEncryptionPassword), std::string::npos);
  // This record must be present, which shows that the output was really captured; with an empty
  // string the three searches above would pass without proving anything.
  EXPECT_NE(Output.find("Connection accepted"), std::string::npos);
}

// The first server must have ended before the second starts on the same configuration file. The
// second command line has no --database option, so the name "Meals" in the reply can only come
// from what the first run saved.
TEST_F(ServerProgram, ARestartReadsTheConfigurationItWrote) {
  StartServer();
  ASSERT_EQ(Server.Stop(), 0);
  // The same configuration password again: the file reads, and the administrator logs in with
  // the password it was first made with.
  TServerProcess Again;
  Again.Start({"--config", ConfigFile(), "--address", "127.0.0.1", "--admin-address", "127.0.0.1",
               "--port", "0", "--admin-port", "0"});
  ASSERT_TRUE(Again.Started()) << Again.Output();
  // Port 0 was asked for again, so the port has to be taken from the new process and not from the
  // fixture's server.
  TWireClient Admin(Again.AdminPort());
  ASSERT_EQ(Admin.Connect(true).ResultCode, 0);
  EXPECT_EQ(Admin.Login("Admin", testing::TestAdminPassword).ResultCode, 0);
  testing::TReplyItems Names = Admin.Call(REQUEST_GETDBNAMES).Reader();
  EXPECT_EQ(testing::ListOf(Names), std::vector<std::string>{"Meals"});
  EXPECT_EQ(Again.Stop(), 0);
}

// Both causes, an unreadable configuration and a taken port, must end in exit code 1 with a
// message. WaitForExit is used here in place of Stop because the program is expected to end by
// itself.
TEST_F(ServerProgram, CannotStartGivesOneAndAReason) {
  // A configuration file that exists but cannot be read stops the server.
  Dir.WriteFile("damaged.scf", std::string(300, 'x'));
  TServerProcess Damaged;
  Damaged.Start({"--config", Dir.File("damaged.scf"), "--address", "127.0.0.1", "--port", "0",
                 "--admin-port", "0"});
  ASSERT_FALSE(Damaged.Started());
  EXPECT_EQ(Damaged.WaitForExit(), 1);
  EXPECT_NE(Damaged.Output().find("cairn_server: cannot start: "), std::string::npos)
      << Damaged.Output();

  // A port taken by another listener.
  StartServer();
  TServerProcess Second;
  // With a configuration file of its own and a free administration port, the second server clashes
  // with the first on the main port alone.
  Second.Start({"--config", Dir.File("second.scf"), "--address", "127.0.0.1", "--port",
                std::to_string(Server.MainPort()), "--admin-port", "0"});
  ASSERT_FALSE(Second.Started());
  EXPECT_EQ(Second.WaitForExit(), 1);
  EXPECT_NE(Second.Output().find("cannot start"), std::string::npos) << Second.Output();
  // The failed second start must not have disturbed the first server, which still stops with code
  // 0.
  EXPECT_EQ(Server.Stop(), 0);
}

// Exit code 2 marks a command line that was refused, as distinct from 1 for a server that could
// not start. The rows cover a missing required option, an option without its value, a port above
// 65535, a database without "=DIR", a password option and an unknown option.
TEST_F(ServerProgram, ABadCommandLineGivesTwoAndAReason) {
  const std::vector<std::string> Cases[] = {
      {},
      {"--config"},
      {"--config", "x.scf", "--port", "70000"},
      {"--config", "x.scf", "--database", "Meals"},
      {"--config", "x.scf", "--password", "secret"},
      {"--config", "x.scf", "--verbose"},
  };
  for (const auto& Arguments : Cases) {
    TServerProcess Program;
    Program.Start(Arguments);
    EXPECT_EQ(Program.WaitForExit(), 2);
    const std::string Output = Program.Output();
    // The search may match only at position 0, so a result of 0 means that the output begins with
    // the program's name.
    EXPECT_EQ(Output.rfind("cairn_server: ", 0), 0u) << Output;
    EXPECT_NE(Output.find("usage: cairn_server --config"), std::string::npos);
    // Matters for the row with --password: the refusal must not repeat the value that was given.
    EXPECT_EQ(Output.find("secret"), std::string::npos);
  }
}

// ---- The command line, in-process

TEST(ServerCommandLine, ReadsEveryOptionWithTheEnginesDefaults) {
  // Both parses write into the same Line. The first command line names no database, so the two
  // entries expected later belong to the second.
  TCairnServerCommandLine Line;
  std::string Reason;
  const std::string_view Defaults[] = {"--config", "dazoro.scf"};
  ASSERT_TRUE(ParseServerCommandLine(Defaults, Line, Reason)) << Reason;
  EXPECT_EQ(Line.MainPort, 12005);
  EXPECT_EQ(Line.AdminPort, 12006);
  EXPECT_EQ(Line.MainAddress, "");
  EXPECT_EQ(Line.Name, "DAZORO");
  EXPECT_FALSE(Line.EncryptedOnly);

  // Every value differs from the defaults checked above, so an option that was ignored would show.
  // The blanks around " Archive = /srv/old " must be trimmed from both name and directory, and
  // --encrypted-only takes no value, so --log after it is read as the next option.
  const std::string_view All[] = {"--config",
                                  "/srv/meals.scf",
                                  "--database",
                                  "Meals=/srv/data",
                                  "--database",
                                  " Archive = /srv/old ",
                                  "--address",
                                  "10.0.0.1",
                                  "--port",
                                  "0",
                                  "--admin-address",
                                  "127.0.0.1",
                                  "--admin-port",
                                  "13006",
                                  "--name",
                                  "KITCHEN",
                                  "--encrypted-only",
                                  "--log",
                                  "/var/log/cairn.log"};
  ASSERT_TRUE(ParseServerCommandLine(All, Line, Reason)) << Reason;
  EXPECT_EQ(Line.ConfigFileName, "/srv/meals.scf");
  ASSERT_EQ(Line.Databases.size(), 2u);
  EXPECT_EQ(Line.Databases[1], (std::pair<std::string, std::string>("Archive", "/srv/old")));
  EXPECT_EQ(Line.MainAddress, "10.0.0.1");
  // Port 0 is a valid value and must not be taken for "not given", which would bring back 12005.
  EXPECT_EQ(Line.MainPort, 0);
  EXPECT_EQ(Line.AdminAddress, "127.0.0.1");
  EXPECT_EQ(Line.AdminPort, 13006);
  EXPECT_EQ(Line.Name, "KITCHEN");
  EXPECT_TRUE(Line.EncryptedOnly);
  EXPECT_EQ(Line.LogFileName, "/var/log/cairn.log");
}

// Reasons are compared as whole strings, so a change of wording in the parser needs the same
// change here. "-1" is below the range, "12x" has a valid start but a stray letter, and "=/srv"
// has an empty name. A password option gets its own message, not the one for unknown options, and
// that message leaves out the value "pw".
TEST(ServerCommandLine, RefusesWhatItCannotTakeWithAReason) {
  struct TCase {
    std::vector<std::string_view> Arguments;
    std::string Reason;
  } const Cases[] = {
      {{}, "--config FILE.scf is required"},
      {{"--config", "a.scf", "--port", "-1"}, "--port takes a port from 0 to 65535, not \"-1\""},
      {{"--config", "a.scf", "--admin-port", "12x"},
       "--admin-port takes a port from 0 to 65535, not \"12x\""},
      {{"--config", "a.scf", "--database", "=/srv"}, "--database takes NAME=DIR, not \"=/srv\""},
      {{"--config", "a.scf", "--log"}, "--log needs a value"},
      {{"--config", "a.scf", "--fast"}, "unknown option \"--fast\""},
      {{"--config", "a.scf", "--admin-password", "pw"},
       "passwords are taken from CAIRN_CONFIG_PASSWORD, CAIRN_ENCRYPTION_PASSWORD and "
       "CAIRN_ADMIN_PASSWORD, never from the command line"},
  };
  for (const TCase& Case : Cases) {
    // Line and Reason are new for each row, so a reason left from the row before cannot make this
    // one pass.
    TCairnServerCommandLine Line;
    std::string Reason;
    EXPECT_FALSE(ParseServerCommandLine(Case.Arguments, Line, Reason));
    EXPECT_EQ(Reason, Case.Reason);
  }
}

}  // namespace
}  // namespace cairn::server

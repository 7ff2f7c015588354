// Client/server mode set up as the README says, against the built server on a loopback port: the
// data directory published under the program's database name, a user added with the
// administration command, the workstation pointed at the server with the cipher's password; and
// what the start says when a step was left out.

#include <gtest/gtest.h>

#include "engine/access/table.h"
#include "tests/engine/support/server_process.h"
#include "tests/support/app_fixture.h"
#include "tests/support/child_process.h"

namespace bv {
namespace {

using cairn::server::testing::TestAdminPassword;
using cairn::server::testing::TestEncryptionPassword;
using cairn::server::testing::TServerProcess;

class ClientServerSetUp : public testing::TAppTest {
 protected:
  // The server on the data directory, published under the names given ("--data DIR" of
  // scripts/run-server.sh publishes both).
  void StartServer(const std::vector<std::string>& Names) {
    std::vector<std::string> Arguments{"--config", Root.path().toStdString() + "/srv/dazoro.scf",
                                       "--address", "127.0.0.1", "--admin-address", "127.0.0.1",
                                       "--port", "0", "--admin-port", "0"};
    for (const std::string& Name : Names)
      Arguments.insert(Arguments.end(), {"--database", Name + "=" + DataDirectory});
    Server.Start(Arguments);
    ASSERT_TRUE(Server.Started()) << Server.Output();
  }
  // "cairn_server admin ... add-user clerk --database ..." with the passwords in the
  // environment, as the README gives them.
  testing::TChildResult AddUser(const std::vector<std::string>& Databases) {
    std::vector<std::string> Arguments{CAIRN_SERVER_PROGRAM, "admin", "--port",
                                       std::to_string(Server.AdminPort()), "add-user", "clerk"};
    for (const std::string& Name : Databases) Arguments.insert(Arguments.end(), {"--database", Name});
    return testing::RunChild(Arguments, {{"CAIRN_ADMIN_PASSWORD", TestAdminPassword},
                                         {"CAIRN_ENCRYPTION_PASSWORD", TestEncryptionPassword},
                                         {"CAIRN_USER_PASSWORD", "clerk-password"}});
  }
  void PointWorkstationAtServer() {
    Settings->SetSetting("Mode", "C");
    Settings->SetSetting("Server IP", "127.0.0.1");
    Settings->SetSetting("Server Port", std::to_string(Server.MainPort()));
    Settings->SetSetting("Alias", "server");
    Settings->SetRemoteAccount("clerk", "clerk-password");
    Settings->SetSetting("Encryption Password", TestEncryptionPassword);
  }

  TServerProcess Server;
};

TEST_F(ClientServerSetUp, TheReadmeStepsReachAStartedProgram) {
  StartServer({"Brondevalle", "Brondevalle4"});
  const testing::TChildResult Added = AddUser({"Brondevalle", "Brondevalle4"});
  ASSERT_EQ(Added.ExitCode, 0) << Added.Errors;
  EXPECT_EQ(Added.Output,
            "cairn_server admin: added the user clerk with rights on Brondevalle, Brondevalle4\n");
  PointWorkstationAtServer();

  TDataModule1& Module = OpenDataModule();
  EXPECT_TRUE(Module.lGoOn);
  EXPECT_EQ(Module.CairnSession1.SessionType(), cairn::stRemote);
  EXPECT_TRUE(Module.CairnSession1.RemoteEncryption());
  // Every table and query of the program reaches the server's "Brondevalle4" through the one
  // database component: a transaction covers all that the program writes in it.
  EXPECT_EQ(Module.CairnDatabase1.RemoteDatabase(), "Brondevalle4");
  EXPECT_EQ(Module.CairnDatabase1.DatabaseName(), "Brondevalle");
  EXPECT_EQ(Module.TableConfig->Database(), &Module.CairnDatabase1);
  ASSERT_TRUE(Module.TableConfig->Active());
  EXPECT_EQ(Module.TableConfig->RecordCount(), 1);
  // The one-row tables are the directory's own, read through the server.
  Module.OpenTable(*Module.TableStaff, false);
  EXPECT_EQ(Module.TableStaff->FieldByName("User_ID")->AsString(), "admin");
  Module.CloseTable(*Module.TableStaff);
  CloseDataModule();
  EXPECT_EQ(Server.Output().find("clerk-password"), std::string::npos) << "no password logged";
}

TEST_F(ClientServerSetUp, AServerWithoutTheProgramsDatabaseIsAFailedStartNamingIt) {
  StartServer({"Brondevalle"});
  ASSERT_EQ(AddUser({"Brondevalle"}).ExitCode, 0);
  PointWorkstationAtServer();
  TDataModule1& Module = StartDataModule();
  EXPECT_FALSE(Module.lGoOn);
  const std::string Cause =
      "Cairn Engine Error # 11294 The database 'Brondevalle4' does not exist on the database "
      "server at '127.0.0.1'\nThe server must publish the data directory under the name "
      "\"Brondevalle4\" (scripts/run-server.sh --data DIR).";
  EXPECT_EQ(Prompt.Asked(),
            std::vector<std::string>{"error: Unable to connect to remote database server. Try "
                                     "connecting locally. The application will now close.\n\n" +
                                     Cause});
  Prompt.Clear();
}

TEST_F(ClientServerSetUp, TheProgramsDatabaseAloneIsEnough) {
  StartServer({"Brondevalle4"});
  ASSERT_EQ(AddUser({"Brondevalle4"}).ExitCode, 0);
  PointWorkstationAtServer();
  TDataModule1& Module = StartDataModule();
  EXPECT_TRUE(Module.lGoOn) << StartupError;
  EXPECT_TRUE(Module.TableConfig->Active());
}

TEST_F(ClientServerSetUp, EachConnectionFailureShowsItsCauseUnderTheMessage) {
  StartServer({"Brondevalle", "Brondevalle4"});
  ASSERT_EQ(AddUser({"Brondevalle", "Brondevalle4"}).ExitCode, 0);
  const std::string Part =
      "Unable to connect to remote database server. Try connecting locally. The application "
      "will now close.";
  const struct {
    const char* Name;
    std::function<void()> Spoil;
    std::string Cause;  // "" for the engine's error that the start passes on
  } Cases[] = {
      {"WrongPassword", [&] { Settings->SetRemoteAccount("clerk", "not-the-password"); },
       "Cairn Engine Error # 11287 The database server refused the login of the user \"clerk\": "
       "the user name or password is not right."},
      {"NoAccount", [&] { Settings->SetRemoteAccount("", ""); },
       "The workstation's settings name no \"Remote User\" and \"Remote Password\" for the "
       "database server."},
      {"OtherCipher", [&] { Settings->SetSetting("Encryption Password", "another cipher"); }, ""},
      {"NoServer", [&] { Settings->SetSetting("Server Port", "1"); }, ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    PointWorkstationAtServer();
    Case.Spoil();
    TDataModule1& Module = StartDataModule();
    EXPECT_FALSE(Module.lGoOn);
    ASSERT_FALSE(StartupError.empty());
    const std::string Cause = Case.Cause.empty() ? StartupError : Case.Cause;
    EXPECT_EQ(Prompt.Asked(), std::vector<std::string>{"error: " + Part + "\n\n" + Cause});
    Prompt.Clear();
    CloseDataModule();
  }
  EXPECT_EQ(Server.Output().find("not-the-password"), std::string::npos);
}

}  // namespace
}  // namespace bv

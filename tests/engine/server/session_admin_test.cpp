// A session component administering the built server program over its administration port:
// users with passwords that never come back, databases, procedures and their users' rights,
// scheduled events, settings, the server's own figures, and refusals that leave the session
// connected.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/storage/errors.h"
#include "tests/engine/access/components_fixture.h"
#include "tests/engine/server/wire_test_helpers.h"

namespace cairn {
namespace {

using server::testing::TestAdminPassword;
using server::testing::TestEncryptionPassword;
using server::testing::TServerProcess;
using testing::EngineErrorOf;
using testing::TComponentsTest;

std::vector<std::string> Names(const TStringList& List) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < List.Count(); ++i) names.push_back(List[i]);
  return names;
}

class AdminOverServer : public TComponentsTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(FDirectory.Path() + "meals");
    FServer.Start({"--config", FDirectory.File("admin.scf"), "--database",
                   "Meals=" + FDirectory.Path() + "meals", "--address", "127.0.0.1",
                   "--admin-address", "127.0.0.1", "--port", "0", "--admin-port", "0"});
    ASSERT_TRUE(FServer.Started()) << FServer.Output();
  }

  // A session on the administration port (or the main one), encrypted as that port requires.
  void Aim(TCairnSession& Session, std::string_view Name, std::string_view User,
           std::string_view Password, bool MainPort = false) {
    Session.SetSessionName(Name);
    Session.SetSessionType(stRemote);
    Session.SetRemoteAddress("127.0.0.1");
    Session.SetRemotePort(MainPort ? FServer.MainPort() : FServer.AdminPort());
    Session.SetRemoteEncryption(true);
    Session.SetRemoteEncryptionPassword(TestEncryptionPassword);
    Session.SetRemoteUser(User);
    Session.SetRemotePassword(Password);
  }

  TServerProcess FServer;
};

TEST_F(AdminOverServer, UsersKeepTheirPasswordsOnTheServer) {
  TCairnSession admin;
  Aim(admin, "Admin", "Admin", TestAdminPassword);
  admin.Open();
  ASSERT_TRUE(admin.Active());

  admin.AddRemoteUser("Cook", "stew", "Kitchen", false, 3);
  TStringList users;
  admin.GetRemoteUserNames(users);
  EXPECT_EQ(Names(users), (std::vector<std::string>{"Admin", "Cook"}));
  std::string password = "left over";
  std::string description;
  bool administrator = true;
  uint16_t limit = 0;
  admin.GetRemoteUser("Cook", password, description, administrator, limit);
  EXPECT_EQ(password, "");
  EXPECT_EQ(description, "Kitchen");
  EXPECT_FALSE(administrator);
  EXPECT_EQ(limit, 3);

  // An empty password in a modify keeps the stored one: the cook, made an administrator, logs
  // in with the old password.
  admin.ModifyRemoteUser("Cook", "", "Chef", true, 4);
  admin.GetRemoteUser("Cook", password, description, administrator, limit);
  EXPECT_EQ(description, "Chef");
  EXPECT_TRUE(administrator);
  EXPECT_EQ(limit, 4);
  {
    TCairnSession cook;
    Aim(cook, "Cook", "Cook", "stew");
    cook.Open();
    EXPECT_TRUE(cook.Active());
    cook.Close();
  }
  // A password of its own is changed by the user over the main port; the administration port
  // does not take that request, and nobody changes another user's password this way.
  EXPECT_EQ(EngineErrorOf([&] { admin.ModifyRemoteUserPassword("Cook", "pie"); }),
            CAIRN_REMOTEINVREQUEST);
  {
    TCairnSession cook;
    Aim(cook, "CookMain", "Cook", "stew", true);
    cook.Open();
    EXPECT_EQ(EngineErrorOf([&] { cook.ModifyRemoteUserPassword("Admin", "pie"); }),
              CAIRN_REMOTENOUSER);
    cook.ModifyRemoteUserPassword("cook", "pie");
    cook.Close();
  }
  {
    // The refused cook types the old password again at every question until the session gives
    // up.
    TCairnSession cook;
    Aim(cook, "Cook", "Cook", "stew");
    int32_t asked = 0;
    cook.SetOnRemoteLogin(
        [&](TCairnSession&, std::string& User, std::string& Password, bool& Continue) {
          ++asked;
          User = "Cook";
          Password = "stew";
          Continue = true;
        });
    EXPECT_EQ(EngineErrorOf([&] { cook.Open(); }), CAIRN_REMOTEINVLOGIN);
    EXPECT_GT(asked, 0);
    cook.SetOnRemoteLogin({});
    Aim(cook, "Cook", "Cook", "pie");
    cook.Open();
    EXPECT_TRUE(cook.Active());
    cook.Close();
  }
  // The administrator's own password was left as it was.
  {
    TCairnSession again;
    Aim(again, "Again", "Admin", TestAdminPassword);
    again.Open();
    EXPECT_TRUE(again.Active());
    again.Close();
  }

  // Refusals come back as the server's errors; the session stays connected.
  EXPECT_EQ(EngineErrorOf([&] { admin.AddRemoteUser("cook", "x", "", false, 1); }),
            CAIRN_REMOTEDUPUSER);
  EXPECT_EQ(EngineErrorOf([&] { admin.DeleteRemoteUser("Baker"); }), CAIRN_REMOTENOUSER);
  admin.DeleteRemoteUser("Cook");
  admin.GetRemoteUserNames(users);
  EXPECT_EQ(Names(users), (std::vector<std::string>{"Admin"}));
}

TEST_F(AdminOverServer, DatabasesProceduresEventsAndSettingsRoundTrip) {
  TCairnSession admin;
  Aim(admin, "Admin", "Admin", TestAdminPassword);
  admin.Open();
  admin.AddRemoteUser("Cook", "stew", "", false, 1);

  // ---- Databases and rights as sets
  const std::string menus = FDirectory.Path() + "menus";
  std::filesystem::create_directories(menus);
  admin.AddRemoteDatabase("Menus", "Weekly menus", menus);
  TStringList names;
  admin.GetRemoteDatabaseNames(names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"Meals", "Menus"}));
  std::string description;
  std::string path;
  admin.GetRemoteDatabase("Menus", description, path);
  EXPECT_EQ(description, "Weekly menus");
  EXPECT_NE(path.find("menus"), std::string::npos);
  EXPECT_EQ(EngineErrorOf([&] { admin.AddRemoteDatabase("Memory", "", menus); }),
            CAIRN_REMOTEINVDB);
  const TDatabaseRights given = TDatabaseRights().set(drRead).set(drUpdate).set(drRestore);
  admin.AddRemoteDatabaseUser("Menus", "Cook", given);
  TDatabaseRights rights;
  admin.GetRemoteDatabaseUser("Menus", "Cook", rights);
  EXPECT_EQ(rights, given);
  admin.GetRemoteDatabaseUserNames("Menus", names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"Cook"}));

  // ---- Procedures
  admin.AddRemoteProcedure("Tally", "Counts the meals");
  admin.GetRemoteProcedure("Tally", description);
  EXPECT_EQ(description, "Counts the meals");
  admin.AddRemoteProcedureUser("Tally", "Cook", TProcedureRights().set(prExecute));
  TProcedureRights procedureRights;
  admin.GetRemoteProcedureUser("Tally", "Cook", procedureRights);
  EXPECT_TRUE(procedureRights.test(prExecute));

  // ---- Events: the day of week travels counted from 1 and comes back as it was.
  const TCairnConfigDays days{true, false, false, false, false, false, true};
  TCairnConfigMonths months{};
  months[0] = true;
  admin.AddRemoteEvent("Nightly", "Tally", 3, 45000, 46000, 0.25, 0.5, 1, days, mdLastDayOfWeek,
                       wdSaturday, months);
  uint8_t runType = 0;
  double start = 0, end = 0, startTime = 0, endTime = 0, lastRun = -1;
  uint16_t interval = 0;
  TCairnConfigDays gotDays{};
  TCairnConfigMonths gotMonths{};
  TEventDayOfMonth dayOfMonth = md1st;
  TEventDayOfWeek dayOfWeek = wdSunday;
  admin.GetRemoteEvent("Nightly", description, runType, start, end, startTime, endTime, interval,
                       gotDays, dayOfMonth, dayOfWeek, gotMonths, lastRun);
  EXPECT_EQ(description, "Tally");
  EXPECT_EQ(runType, 3);
  EXPECT_EQ(start, 45000);
  EXPECT_EQ(endTime, 0.5);
  EXPECT_EQ(gotDays, days);
  EXPECT_EQ(gotMonths, months);
  EXPECT_EQ(dayOfMonth, mdLastDayOfWeek);
  EXPECT_EQ(dayOfWeek, wdSaturday);
  admin.GetRemoteEventNames(names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"Nightly"}));

  // ---- Settings: both address lists are cleared before they are filled.
  TStringList authorized;
  authorized.Add("127.0.0.1");
  TStringList blocked;
  blocked.Add("10.9.9.9");
  admin.ModifyRemoteConfig(false, 40, 120, 30, 600, 5, FDirectory.Path(), authorized, blocked);
  bool deny = true;
  uint16_t limit = 0, timeout = 0, deadInterval = 0, deadExpires = 0, maxDead = 0;
  std::string temp;
  TStringList gotAuthorized;
  gotAuthorized.Add("stale");
  TStringList gotBlocked;
  admin.GetRemoteConfig(deny, limit, timeout, deadInterval, deadExpires, maxDead, temp,
                        gotAuthorized, gotBlocked);
  EXPECT_FALSE(deny);
  EXPECT_EQ(limit, 40);
  EXPECT_EQ(timeout, 120);
  EXPECT_EQ(maxDead, 5);
  EXPECT_EQ(Names(gotAuthorized), (std::vector<std::string>{"127.0.0.1"}));
  EXPECT_EQ(Names(gotBlocked), (std::vector<std::string>{"10.9.9.9"}));

  // ---- The server's figures
  EXPECT_EQ(admin.GetRemoteAdminPort(), FServer.AdminPort());
  EXPECT_EQ(admin.GetRemoteMainPort(), FServer.MainPort());
  EXPECT_EQ(admin.GetRemoteEngineVersion().rfind("4.50 Build ", 0), 0u);
  EXPECT_GT(admin.GetRemoteUTCDateTime(), 45000);
  EXPECT_GE(admin.GetRemoteUpTime(), 0);
  int32_t id = -7;
  double created = 0, last = 0;
  std::string user = "untouched", address, lastAddress;
  bool encrypted = false;
  EXPECT_FALSE(
      admin.GetRemoteSessionInfo(100000, id, created, last, user, address, encrypted, lastAddress));
  EXPECT_EQ(id, -7);
  EXPECT_EQ(user, "untouched");
}

}  // namespace
}  // namespace cairn

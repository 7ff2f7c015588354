/*
 * Drives the engine manager's ServerAdmin object against a server and a configuration that live in
 * memory. The fixture installs a factory, so initializing a server engine builds a TFakeServer;
 * admin calls then pass through to it, and the tests compare what reached the fake, what came back
 * and which numbered engine error was raised. The fake configuration only answers false on a
 * refusal, and the admin object has to turn that into the right code. Other tests cover a client
 * engine with no server behind it, the notification handlers, the server procedure call and the
 * byte layout of a log record. The factory must be set before Initialize, and a server pointer is
 * good only until the engine is reset.
 */
#include "engine/storage/server_admin.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/support/threads.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/session_manager.h"

namespace cairn {
namespace {

// Runs the call and returns a copy of the engine error it raised, so a test can look at its fields
// afterwards. Other exception types pass through, and a call that raises nothing ends in a
// logic_error, which fails the test instead of handing back an empty error.
template <typename Call>
ECairnEngineError AdminRaised(Call&& C) {
  try {
    C();
  } catch (const ECairnEngineError& E) {
    return E;
  }
  throw std::logic_error("no engine error was raised");
}

// Copies the list into a vector so that a whole list, order included, can be compared in one
// expectation. The fake configuration also uses it to store the address lists.
std::vector<std::string> AdminItems(const TStringList& List) {
  std::vector<std::string> Result;
  for (int32_t I = 0; I < List.Count(); ++I) Result.push_back(List[I]);
  return Result;
}

// The server's configuration in memory. A path starting with "?" is a directory it refuses.
class TFakeConfiguration : public TCairnServerConfiguration {
 public:
  // AddUser and ModifyUser fill this by position in a braced list, so the order of the members
  // matters.
  struct TUser {
    std::string Password, Description;
    bool Admin = false;
    uint16_t MaxConnect = 0;
  };
  // Filled by position as well. LastRun comes between EndTime and Interval, where AddEvent and
  // ModifyEvent put a literal 0.
  struct TEvent {
    std::string Description;
    uint8_t RunType = 0;
    double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0, LastRun = 0;
    uint16_t Interval = 0;
    TCairnConfigDays Days{};
    uint8_t DayOfMonth = 0, DayOfWeek = 0;
    TCairnConfigMonths Months{};
  };
  std::map<std::string, TUser> Users;
  // Each value is the description first and the path second, the order in which GetDatabase
  // unpacks it.
  std::map<std::string, std::pair<std::string, std::string>> Databases;
  // Rights by database name and then by user. The map is separate from Databases, so the
  // single-user calls below answer false alike for a missing database and a missing user; the
  // tests expect the admin object to tell the two apart.
  std::map<std::string, std::map<std::string, int32_t>> DatabaseUsers;
  std::map<std::string, std::string> Procedures;
  std::map<std::string, std::map<std::string, int32_t>> ProcedureUsers;
  std::map<std::string, TEvent> Events;
  // Raised on entry by each configuration method. A test that sees it unchanged knows the admin
  // object refused a call without asking the configuration.
  int Calls = 0;
  bool DenyLogins = false;
  // The settings GetServer hands out until ModifyServer replaces them.
  uint16_t MaxConnect = 10, ConnectTimeout = 300, DeadInterval = 30, DeadExpires = 300,
           MaxDead = 64;
  std::string TempDirectory = "/tmp/cairn";
  std::vector<std::string> Authorized{"*"}, Blocked;

  // Appends the keys in the map's sorted order and does not clear the list first. A stale entry
  // put in by a test can therefore only vanish if the admin object clears the list.
  static void Fill(TStringList& List, const auto& Map) {
    for (const auto& Entry : Map) List.Add(Entry.first);
  }
  // The maps use the default comparison, which takes only a std::string key, so the view is
  // copied. Callers check this before using operator[], which would otherwise insert an empty
  // entry for an unknown name.
  template <typename Map>
  static bool Has(const Map& M, std::string_view Key) {
    return M.count(std::string(Key)) != 0;
  }

  void GetUserList(TStringList& List) override { ++Calls, Fill(List, Users); }
  bool GetUser(std::string_view UserName, std::string& UserDescription, bool& IsAdministrator,
               uint16_t& MaxConnections) override {
    ++Calls;
    // On a miss the output parameters keep what the caller had in them.
    if (!Has(Users, UserName)) return false;
    const TUser& U = Users[std::string(UserName)];
    UserDescription = U.Description;
    IsAdministrator = U.Admin;
    MaxConnections = U.MaxConnect;
    return true;
  }
  bool AddUser(std::string_view UserName, std::string_view Password, std::string_view Description,
               bool Admin, uint16_t Max) override {
    ++Calls;
    if (Has(Users, UserName)) return false;
    Users[std::string(UserName)] = {std::string(Password), std::string(Description), Admin, Max};
    return true;
  }
  bool ModifyUser(std::string_view UserName, std::string_view Password,
                  std::string_view Description, bool Admin, uint16_t Max) override {
    ++Calls;
    if (!Has(Users, UserName)) return false;
    // Replaces the whole entry, password included, unlike ModifyUserPassword, which leaves the
    // other members as they were.
    Users[std::string(UserName)] = {std::string(Password), std::string(Description), Admin, Max};
    return true;
  }
  bool ModifyUserPassword(std::string_view UserName, std::string_view Password) override {
    ++Calls;
    if (!Has(Users, UserName)) return false;
    Users[std::string(UserName)].Password = Password;
    return true;
  }
  bool DeleteUser(std::string_view UserName) override {
    ++Calls;
    // Erasing by key returns the number of entries removed, 0 or 1, so the comparison turns a
    // missing name into false.
    return Users.erase(std::string(UserName)) == 1;
  }

  void GetAllDatabaseList(TStringList& List) override { ++Calls, Fill(List, Databases); }
  bool GetDatabase(std::string_view Name, std::string& Description, std::string& Path) override {
    ++Calls;
    if (!Has(Databases, Name)) return false;
    std::tie(Description, Path) = Databases[std::string(Name)];
    return true;
  }
  bool AddDatabase(std::string_view Name, std::string_view Description, std::string_view Path,
                   bool& DirectoryError) override {
    ++Calls;
    // Set on every call, so a true left by the caller is cleared. A refused directory and a
    // duplicate name both return false, and this flag is the only thing that separates them:
    // "?bad" leads to error 11293, a second "Meals" to 11295.
    DirectoryError = Path.starts_with("?");
    if (DirectoryError || Has(Databases, Name)) return false;
    Databases[std::string(Name)] = {std::string(Description), std::string(Path)};
    return true;
  }
  bool ModifyDatabase(std::string_view Name, std::string_view Description, std::string_view Path,
                      bool& DirectoryError) override {
    ++Calls;
    DirectoryError = Path.starts_with("?");
    // The directory counts before the name, so a bad path is reported as such even for a database
    // that does not exist.
    if (DirectoryError || !Has(Databases, Name)) return false;
    Databases[std::string(Name)] = {std::string(Description), std::string(Path)};
    return true;
  }
  bool DeleteDatabase(std::string_view Name) override {
    ++Calls;
    return Databases.erase(std::string(Name)) == 1;
  }
  bool GetDatabaseUserList(std::string_view Name, TStringList& List) override {
    ++Calls;
    if (!Has(Databases, Name)) return false;
    // A database without users gets an empty inner map here, so the call succeeds with no names
    // added; only an unknown database gives false.
    Fill(List, DatabaseUsers[std::string(Name)]);
    return true;
  }
  bool GetDatabaseUser(std::string_view Name, std::string_view User, int32_t& Rights) override {
    ++Calls;
    // For an unknown database this creates an empty inner map and the lookup then fails. Databases
    // itself is not touched, so no database comes into being.
    auto& Map = DatabaseUsers[std::string(Name)];
    if (!Has(Map, User)) return false;
    Rights = Map[std::string(User)];
    return true;
  }
  bool AddDatabaseUser(std::string_view Name, std::string_view User, int32_t Rights) override {
    ++Calls;
    auto& Map = DatabaseUsers[std::string(Name)];
    // emplace leaves an existing entry alone and reports false, so a duplicate add does not change
    // the rights already held.
    return Map.emplace(std::string(User), Rights).second;
  }
  bool ModifyDatabaseUser(std::string_view Name, std::string_view User, int32_t Rights) override {
    ++Calls;
    auto& Map = DatabaseUsers[std::string(Name)];
    // Without this check the assignment below would add the user instead of refusing an unknown
    // one.
    if (!Has(Map, User)) return false;
    Map[std::string(User)] = Rights;
    return true;
  }
  bool DeleteDatabaseUser(std::string_view Name, std::string_view User) override {
    ++Calls;
    return DatabaseUsers[std::string(Name)].erase(std::string(User)) == 1;
  }

  void GetAllProcedureList(TStringList& List) override { ++Calls, Fill(List, Procedures); }
  bool GetProcedure(std::string_view Name, std::string& Description) override {
    ++Calls;
    if (!Has(Procedures, Name)) return false;
    Description = Procedures[std::string(Name)];
    return true;
  }
  bool AddProcedure(std::string_view Name, std::string_view Description) override {
    ++Calls;
    // Returns false for a duplicate and keeps the first description.
    return Procedures.emplace(std::string(Name), std::string(Description)).second;
  }
  bool ModifyProcedure(std::string_view Name, std::string_view Description) override {
    ++Calls;
    if (!Has(Procedures, Name)) return false;
    Procedures[std::string(Name)] = Description;
    return true;
  }
  bool DeleteProcedure(std::string_view Name) override {
    ++Calls;
    return Procedures.erase(std::string(Name)) == 1;
  }
  bool GetProcedureUserList(std::string_view Name, TStringList& List) override {
    ++Calls;
    if (!Has(Procedures, Name)) return false;
    // As with databases, a known procedure without users succeeds with an empty list.
    Fill(List, ProcedureUsers[std::string(Name)]);
    return true;
  }
  bool GetProcedureUser(std::string_view Name, std::string_view User, int32_t& Rights) override {
    ++Calls;
    // The same arrangement as for database users: false does not say whether the procedure or the
    // user is missing.
    auto& Map = ProcedureUsers[std::string(Name)];
    if (!Has(Map, User)) return false;
    Rights = Map[std::string(User)];
    return true;
  }
  bool AddProcedureUser(std::string_view Name, std::string_view User, int32_t Rights) override {
    ++Calls;
    return ProcedureUsers[std::string(Name)].emplace(std::string(User), Rights).second;
  }
  bool ModifyProcedureUser(std::string_view Name, std::string_view User, int32_t Rights) override {
    ++Calls;
    auto& Map = ProcedureUsers[std::string(Name)];
    if (!Has(Map, User)) return false;
    Map[std::string(User)] = Rights;
    return true;
  }
  bool DeleteProcedureUser(std::string_view Name, std::string_view User) override {
    ++Calls;
    return ProcedureUsers[std::string(Name)].erase(std::string(User)) == 1;
  }

  void GetEventList(TStringList& List) override { ++Calls, Fill(List, Events); }
  bool GetEvent(std::string_view Name, std::string& Description, uint8_t& RunType,
                double& StartDate, double& EndDate, double& StartTime, double& EndTime,
                uint16_t& Interval, TCairnConfigDays& Days, uint8_t& DayOfMonth, uint8_t& DayOfWeek,
                TCairnConfigMonths& Months, double& LastRun, bool& InProgress) override {
    ++Calls;
    if (!Has(Events, Name)) return false;
    const TEvent& E = Events[std::string(Name)];
    Description = E.Description;
    RunType = E.RunType;
    StartDate = E.StartDate;
    EndDate = E.EndDate;
    StartTime = E.StartTime;
    EndTime = E.EndTime;
    Interval = E.Interval;
    Days = E.Days;
    DayOfMonth = E.DayOfMonth;
    DayOfWeek = E.DayOfWeek;
    Months = E.Months;
    LastRun = E.LastRun;
    // Reported as true for each event found. The admin call used in the tests has no parameter for
    // it, so the value goes no further than the admin object.
    InProgress = true;
    return true;
  }
  bool AddEvent(std::string_view Name, std::string_view Description, uint8_t RunType,
                double StartDate, double EndDate, double StartTime, double EndTime,
                uint16_t Interval, const TCairnConfigDays& Days, uint8_t DayOfMonth,
                uint8_t DayOfWeek, const TCairnConfigMonths& Months) override {
    ++Calls;
    if (Has(Events, Name)) return false;
    // The lone 0 is LastRun, which the caller does not pass; the event test reads it back as 0.
    // The remaining values must follow the member order of TEvent.
    Events[std::string(Name)] = {std::string(Description),
                                 RunType,
                                 StartDate,
                                 EndDate,
                                 StartTime,
                                 EndTime,
                                 0,
                                 Interval,
                                 Days,
                                 DayOfMonth,
                                 DayOfWeek,
                                 Months};
    return true;
  }
  bool ModifyEvent(std::string_view Name, std::string_view Description, uint8_t RunType,
                   double StartDate, double EndDate, double StartTime, double EndTime,
                   uint16_t Interval, const TCairnConfigDays& Days, uint8_t DayOfMonth,
                   uint8_t DayOfWeek, const TCairnConfigMonths& Months) override {
    ++Calls;
    if (!Has(Events, Name)) return false;
    // The whole event is replaced, so LastRun goes back to 0 here too.
    Events[std::string(Name)] = {std::string(Description),
                                 RunType,
                                 StartDate,
                                 EndDate,
                                 StartTime,
                                 EndTime,
                                 0,
                                 Interval,
                                 Days,
                                 DayOfMonth,
                                 DayOfWeek,
                                 Months};
    return true;
  }
  bool DeleteEvent(std::string_view Name) override {
    ++Calls;
    return Events.erase(std::string(Name)) == 1;
  }

  void GetServer(bool& Deny, uint16_t& Max, uint16_t& Timeout, uint16_t& Interval,
                 uint16_t& Expires, uint16_t& Dead, std::string& Temp, TStringList& Auth,
                 TStringList& Block) override {
    ++Calls;
    Deny = DenyLogins;
    Max = MaxConnect;
    Timeout = ConnectTimeout;
    Interval = DeadInterval;
    Expires = DeadExpires;
    Dead = MaxDead;
    Temp = TempDirectory;
    // The plain settings are overwritten, but the two lists are appended to, so clearing them
    // beforehand is up to the caller.
    for (const auto& A : Authorized) Auth.Add(A);
    for (const auto& B : Blocked) Block.Add(B);
  }
  void ModifyServer(bool Deny, uint16_t Max, uint16_t Timeout, uint16_t Interval, uint16_t Expires,
                    uint16_t Dead, std::string_view Temp, const TStringList& Auth,
                    const TStringList& Block) override {
    ++Calls;
    DenyLogins = Deny;
    MaxConnect = Max;
    ConnectTimeout = Timeout;
    DeadInterval = Interval;
    DeadExpires = Expires;
    MaxDead = Dead;
    TempDirectory = Temp;
    // The lists are replaced, not merged, so each call leaves just the addresses it was given.
    Authorized = AdminItems(Auth);
    Blocked = AdminItems(Block);
  }
};

// The server object of a server engine, with a record of what was asked of it.
class TFakeServer : public TCairnServerManager {
 public:
  // The arguments are copied into the server, while the engine and the Alive counter are held by
  // reference and must outlive it.
  TFakeServer(TCairnEngineManager& Engine, const TCairnServerArguments& Arguments, int& Alive)
      : FEngine(Engine), FArguments(Arguments), FAlive(Alive) {
    ++FAlive;
  }
  // Lets a test see that the server was really destroyed and not merely forgotten.
  ~TFakeServer() override { --FAlive; }

  std::string Name() const override { return FArguments.ServerName; }
  TCairnServerConfiguration& Configuration() override { return Config; }
  // The admin object sets this timer when the configuration changes, and the test reads the
  // interval back from the same object.
  TCairnThreadTimer& DeadSessionTimer() override { return Timer; }
  void StartAdminServer() override { Log.push_back("start admin"); }
  void StopAdminServer() override { Log.push_back("stop admin"); }
  // Calls back into the admin object that asked for the start, and this is what sets off the start
  // handler. StartAdminServer makes no such call, so starting the admin side notifies nobody.
  void StartMainServer() override {
    Log.push_back("start main");
    FEngine.ServerAdmin().ServerStart();
  }
  void StopMainServer() override {
    Log.push_back("stop main");
    FEngine.ServerAdmin().ServerStop();
  }
  double GetUTCDateTime() override { return 46000.5; }
  int64_t GetUpTime() override { return 86400123; }
  double GetMemoryUsage() override { return 12.5; }
  // The two session counts differ, 7 and 3, so a call forwarded to the wrong one would show.
  int32_t GetServerSessionCount() override { return 7; }
  int32_t GetConnectedServerSessionCount() override { return 3; }
  bool GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID, double& CreatedOn,
                            double& LastConnectedOn, std::string& UserName,
                            std::string& UserAddress, bool& IsEncrypted,
                            std::string& LastUserAddress) override {
    // Session number 1 is the only one that exists; for another number the outputs stay untouched.
    // The number is a position, while 41 is the ID that the disconnect and remove calls go by.
    if (SessionNum != 1) return false;
    SessionID = 41;
    CreatedOn = 46000;
    LastConnectedOn = 46000.25;
    UserName = "Kitchen";
    UserAddress = "10.0.0.8";
    IsEncrypted = true;
    LastUserAddress = "10.0.0.9";
    return true;
  }
  bool DisconnectServerSession(int32_t SessionID) override { return SessionID == 41; }
  bool RemoveServerSession(int32_t SessionID) override { return SessionID == 41; }

  const TCairnServerArguments& Arguments() const { return FArguments; }
  TFakeConfiguration Config;
  TCairnThreadTimer Timer;
  std::vector<std::string> Log;

 private:
  TCairnEngineManager& FEngine;
  TCairnServerArguments FArguments;
  int& FAlive;
};

// Holds an engine manager whose server objects come from the factory below. A test that calls
// StartServerEngine works on a server engine; one that only calls M.Initialize works on a client
// engine.
class ServerAdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory must be in place before Initialize asks for a server. It captures the fixture to
    // count the servers made and to pass on the Alive counter.
    M.ServerAdmin().SetServerManagerFactory(
        [this](TCairnEngineManager& Engine, const TCairnServerArguments& Arguments) {
          ++Made;
          return std::make_unique<TFakeServer>(Engine, Arguments, Alive);
        });
  }
  void StartServerEngine() {
    // The engine has to be marked as a server before Initialize; the client test leaves this out
    // and no server is made.
    M.SetIsServer(true);
    M.Initialize("cairn.lck", "MealsServer", "Kitchen server", "0.0.0.0", 12005, 10, "127.0.0.1",
                 12006, 1, true, "enc-secret", "/etc/meals.cfg", "cfg-secret");
    // The cast holds because the factory above makes nothing but TFakeServer. It is repeated at
    // each start, since a reset destroys the earlier object.
    Server = static_cast<TFakeServer*>(M.ServerAdmin().Server());
    ASSERT_NE(Server, nullptr);
  }
  TCairnServerAdmin& Admin() { return M.ServerAdmin(); }
  // Raises and checks that the error names the server.
  template <typename Call>
  ECairnEngineError Fails(uint16_t Code, Call&& C) {
    // The error is returned so that a test can go on to check the user, database, procedure or
    // event name it carries.
    ECairnEngineError E = AdminRaised(C);
    EXPECT_EQ(E.ErrorCode(), Code);
    EXPECT_EQ(E.ErrorRemoteName(), "MealsServer");
    return E;
  }

  int Made = 0;
  // Must be declared before M. Members are destroyed in reverse order, and a server still owned by
  // the engine lowers this counter in its destructor.
  int Alive = 0;
  TCairnEngineManager M;
  // Not owned: the engine's admin object holds the server, and after M.Reset this pointer is stale
  // until StartServerEngine sets it again.
  TFakeServer* Server = nullptr;
};

// On a client engine the admin calls neither fail nor reach a server. Lists come back empty,
// counts come back as 0, and the other output parameters keep the caller's values.
TEST_F(ServerAdminTest, ClientEngineOnlyClearsOutputs) {
  M.Initialize();
  EXPECT_EQ(Made, 0);
  EXPECT_EQ(Admin().Server(), nullptr);

  TStringList List;
  // Puts an entry in the list so that an empty result proves it was cleared.
  List.Add("left over");
  Admin().GetServerUserNames(List);
  EXPECT_EQ(List.Count(), 0);
  List.Add("left over");
  Admin().GetServerDatabaseUserNames("Meals", List);
  EXPECT_EQ(List.Count(), 0);
  // An empty user name and the reserved name "Memory" raise 11290 and 11293 on a server engine; on
  // a client engine even these checks are not made.
  EXPECT_NO_THROW(Admin().AddServerUser("", "pw", "", false, 1));
  EXPECT_NO_THROW(Admin().AddServerDatabase("Memory", "", ""));
  int32_t Rights = 7;
  // Only lists are cleared. Rights starts at 7 and must still be 7 afterwards.
  EXPECT_NO_THROW(Admin().GetServerDatabaseUser("None", "None", Rights));
  EXPECT_EQ(Rights, 7);
  EXPECT_EQ(Admin().GetServerSessionCount(), 0);
  EXPECT_EQ(Admin().GetServerUpTime(), 0);
  EXPECT_EQ(Admin().GetServerMemoryUsage(), 0);
  EXPECT_FALSE(Admin().DisconnectServerSession(41));

  std::string Description = "as passed";
  bool IsAdmin = true;
  uint16_t Max = 9;
  Admin().GetServerUser("Anna", Description, IsAdmin, Max);
  EXPECT_EQ(Description, "as passed");
  EXPECT_TRUE(IsAdmin);
  EXPECT_EQ(Max, 9);

  bool Deny = true;
  uint16_t A = 1, B = 2, C = 3, D = 4, E = 5;
  std::string Temp = "kept";
  TStringList Auth, Block;
  Auth.Add("x");
  Block.Add("y");
  // The two address lists are emptied while the numbers and the directory stay as passed: B is
  // still 2 and Temp still "kept".
  Admin().GetServerConfig(Deny, A, B, C, D, E, Temp, Auth, Block);
  EXPECT_EQ(Auth.Count() + Block.Count(), 0);
  EXPECT_EQ(Temp, "kept");
  EXPECT_EQ(B, 2);

  // Handlers are not called on a client engine.
  int Called = 0;
  Admin().SetOnServerStart([&] { ++Called; });
  Admin().SetOnServerConnect([&](bool, std::string_view, TCairnServerUserData& UserData) {
    ++Called;
    // This handler would hand out an object, so the nullptr expected from ServerConnect below also
    // shows that it did not run.
    UserData = std::make_unique<TCairnBaseObject>();
  });
  Admin().SetOnServerLogCount([&](int32_t& Count) { ++Called, Count = 5; });
  Admin().SetOnServerLogRecord([&](int32_t, TCairnLogRecord& R) { ++Called, R.Text = "x"; });
  Admin().ServerStart();
  EXPECT_EQ(Admin().ServerConnect(false, "10.0.0.1"), nullptr);
  EXPECT_EQ(Admin().GetServerLogCount(), 0);
  EXPECT_EQ(Admin().GetServerLogRecord(1), TCairnLogRecord{});
  EXPECT_EQ(Called, 0);
}

// The server is made by Initialize and destroyed by Reset, and a new Initialize makes another one
// instead of bringing the first back.
TEST_F(ServerAdminTest, ServerObjectLivesFromInitializeToReset) {
  StartServerEngine();
  EXPECT_EQ(Made, 1);
  // Checks values from different places in the long argument list of Initialize, where two ports,
  // two addresses and several strings could easily be swapped.
  EXPECT_EQ(Server->Arguments().ServerMainPort, 12005);
  EXPECT_EQ(Server->Arguments().ServerAdminAddress, "127.0.0.1");
  EXPECT_EQ(Server->Arguments().ServerConfigFileName, "/etc/meals.cfg");
  M.Reset();
  // Alive at 0 shows that the destructor ran; the null pointer alone would not prove that.
  EXPECT_EQ(Alive, 0);
  EXPECT_EQ(Admin().Server(), nullptr);
  StartServerEngine();
  // Two servers made but one alive: the second start left no earlier server behind.
  EXPECT_EQ(Made, 2);
  EXPECT_EQ(Alive, 1);
}

// Follows a user through add, read, password change and delete, with the error for each failure:
// 11290 for a blank name, 11291 for an unknown user and 11292 for a duplicate.
TEST_F(ServerAdminTest, UsersForwardWithTheirFailureCodes) {
  StartServerEngine();
  Admin().AddServerUser("Anna", "pw1", "Driver", false, 2);
  EXPECT_EQ(Server->Config.Users["Anna"].Password, "pw1");
  ECairnEngineError E = Fails(11292, [&] { Admin().AddServerUser("Anna", "x", "", false, 1); });
  EXPECT_EQ(E.ErrorUserName(), "Anna");
  // The text is checked in full because the user name and the server name are both filled into it.
  EXPECT_EQ(E.Message(),
            "Cairn Engine Error # 11292 The user 'Anna' already exists on the database server at "
            "'MealsServer'");

  const int Before = Server->Config.Calls;
  Fails(11290, [&] { Admin().AddServerUser("", "pw", "", false, 1); });
  // A name of spaces alone counts as empty.
  Fails(11290, [&] { Admin().AddServerUser("   ", "pw", "", false, 1); });
  EXPECT_EQ(Server->Config.Calls, Before);  // refused before the configuration is asked

  std::string Description;
  // Starts as the opposite of the stored value, so the check below fails if the call does not
  // write it. Max starts at 0 for the same reason.
  bool IsAdmin = true;
  uint16_t Max = 0;
  Admin().GetServerUser("Anna", Description, IsAdmin, Max);
  EXPECT_EQ(Description, "Driver");
  EXPECT_FALSE(IsAdmin);
  EXPECT_EQ(Max, 2);

  Admin().ModifyServerUserPassword("Anna", "pw2");
  EXPECT_EQ(Server->Config.Users["Anna"].Password, "pw2");
  Fails(11291, [&] { Admin().GetServerUser("Bert", Description, IsAdmin, Max); });
  Fails(11291, [&] { Admin().ModifyServerUser("Bert", "", "", false, 1); });
  Fails(11291, [&] { Admin().ModifyServerUserPassword("Bert", "pw"); });
  Fails(11291, [&] { Admin().DeleteServerUser("Bert"); });

  TStringList Names;
  // The fake only appends, so the single name expected below shows that the admin object cleared
  // the list.
  Names.Add("stale");
  Admin().GetServerUserNames(Names);
  EXPECT_EQ(AdminItems(Names), (std::vector<std::string>{"Anna"}));
  Admin().DeleteServerUser("Anna");
  EXPECT_TRUE(Server->Config.Users.empty());
}

TEST_F(ServerAdminTest, DatabasesRefuseReservedNamesAndReportDirectoryErrors) {
  StartServerEngine();
  // Reserved names are matched without regard to case, and the empty name is refused with the same
  // code. The path is a good one, so the name alone causes the error.
  for (const char* Name : {"", "memory", "MEMORY", "Remote_Query", "remote_query"}) {
    ECairnEngineError E = Fails(11293, [&] { Admin().AddServerDatabase(Name, "", "/data"); });
    // The error carries the name as the caller spelled it, not in a normalized form.
    EXPECT_EQ(E.ErrorDatabaseName(), Name);
  }
  EXPECT_TRUE(Server->Config.Databases.empty());

  Admin().AddServerDatabase("Meals", "Rounds and clients", "/srv/meals");
  Fails(11295, [&] { Admin().AddServerDatabase("Meals", "", "/srv/other"); });
  // A refused directory shares code 11293 with a refused name. "Other" is neither reserved nor
  // taken, so the path is the reason here.
  Fails(11293, [&] { Admin().AddServerDatabase("Other", "", "?bad"); });
  // "Meals" exists, so only the directory can be at fault; the next line turns this round with a
  // good path and a missing database.
  Fails(11293, [&] { Admin().ModifyServerDatabase("Meals", "", "?bad"); });
  Fails(11294, [&] { Admin().ModifyServerDatabase("Other", "", "/srv/other"); });
  Fails(11294, [&] { Admin().DeleteServerDatabase("Other"); });

  std::string Description, Path;
  Admin().GetServerDatabase("Meals", Description, Path);
  EXPECT_EQ(Description, "Rounds and clients");
  EXPECT_EQ(Path, "/srv/meals");
  Fails(11294, [&] { Admin().GetServerDatabase("Other", Description, Path); });
  TStringList Users;
  Fails(11294, [&] { Admin().GetServerDatabaseUserNames("Other", Users); });
}

// The configuration says only false in either case, so the admin object must find out itself that
// the database is missing and report 11294 before any user error.
TEST_F(ServerAdminTest, DatabaseUsersReportAMissingDatabaseFirst) {
  StartServerEngine();
  Admin().AddServerDatabase("Meals", "", "/srv/meals");
  int32_t Rights = 0;
  ECairnEngineError E =
      Fails(11294, [&] { Admin().GetServerDatabaseUser("Other", "Anna", Rights); });
  EXPECT_EQ(E.ErrorDatabaseName(), "Other");
  Fails(11294, [&] { Admin().AddServerDatabaseUser("Other", "Anna", 1); });
  Fails(11294, [&] { Admin().ModifyServerDatabaseUser("Other", "Anna", 1); });
  Fails(11294, [&] { Admin().DeleteServerDatabaseUser("Other", "Anna"); });

  // Now the database exists and the user does not, so the code changes to 11297 and the error
  // names both.
  E = Fails(11297, [&] { Admin().GetServerDatabaseUser("Meals", "Anna", Rights); });
  EXPECT_EQ(E.ErrorUserName(), "Anna");
  EXPECT_EQ(E.ErrorDatabaseName(), "Meals");
  Admin().AddServerDatabaseUser("Meals", "Anna", 0x7FF);
  Fails(11298, [&] { Admin().AddServerDatabaseUser("Meals", "Anna", 1); });
  // Replaces 0x7FF by 3; reading back exactly 3 shows that the new rights are not merged with the
  // old bits.
  Admin().ModifyServerDatabaseUser("Meals", "Anna", 3);
  Admin().GetServerDatabaseUser("Meals", "Anna", Rights);
  EXPECT_EQ(Rights, 3);
  TStringList Users;
  Admin().GetServerDatabaseUserNames("Meals", Users);
  EXPECT_EQ(AdminItems(Users), (std::vector<std::string>{"Anna"}));
  Admin().DeleteServerDatabaseUser("Meals", "Anna");
  // The second delete finds nothing, which also shows that the first one took effect.
  Fails(11297, [&] { Admin().DeleteServerDatabaseUser("Meals", "Anna"); });
  Fails(11297, [&] { Admin().ModifyServerDatabaseUser("Meals", "Anna", 1); });
}

// For adds the blank check comes before the lookup of the database or procedure, the reverse of
// the order that holds for an unknown user.
TEST_F(ServerAdminTest, AnEmptyPatternIsRefusedBeforeItsOwnerIsLookedUp) {
  StartServerEngine();
  Admin().AddServerDatabase("Meals", "", "/srv/meals");
  Admin().AddServerProcedure("PrintRounds", "");
  for (const char* Blank : {"", "   "}) {
    Fails(11296, [&] { Admin().AddServerDatabaseUser("Meals", Blank, 1); });
    // "Other" does not exist and would give 11294, but the blank name is noticed first and gives
    // 11296.
    Fails(11296, [&] { Admin().AddServerDatabaseUser("Other", Blank, 1); });
    Fails(11302, [&] { Admin().AddServerProcedureUser("PrintRounds", Blank, 1); });
    Fails(11302, [&] { Admin().AddServerProcedureUser("Other", Blank, 1); });
  }
  TStringList Users;
  Admin().GetServerDatabaseUserNames("Meals", Users);
  // None of the refused adds left an entry behind.
  EXPECT_EQ(Users.Count(), 0);
}

// Procedures have their own codes: 11299 for an empty name, 11300 for an unknown procedure, 11301
// for a duplicate, and 11303 and 11304 for a missing and a duplicate user.
TEST_F(ServerAdminTest, ProceduresAndTheirUsers) {
  StartServerEngine();
  Fails(11299, [&] { Admin().AddServerProcedure("", "x"); });
  Admin().AddServerProcedure("PrintRounds", "Prints the day's rounds");
  Fails(11301, [&] { Admin().AddServerProcedure("PrintRounds", ""); });
  std::string Description;
  Admin().GetServerProcedure("PrintRounds", Description);
  EXPECT_EQ(Description, "Prints the day's rounds");
  Fails(11300, [&] { Admin().GetServerProcedure("Other", Description); });
  Fails(11300, [&] { Admin().ModifyServerProcedure("Other", ""); });
  Fails(11300, [&] { Admin().DeleteServerProcedure("Other"); });

  int32_t Rights = 0;
  // Neither the procedure nor the user exists, and the procedure is the one reported.
  ECairnEngineError E =
      Fails(11300, [&] { Admin().GetServerProcedureUser("Other", "Anna", Rights); });
  EXPECT_EQ(E.ErrorProcedureName(), "Other");
  E = Fails(11303, [&] { Admin().GetServerProcedureUser("PrintRounds", "Anna", Rights); });
  EXPECT_EQ(E.ErrorUserName(), "Anna");
  EXPECT_EQ(E.ErrorProcedureName(), "PrintRounds");
  Admin().AddServerProcedureUser("PrintRounds", "Anna", 1);
  E = Fails(11304, [&] { Admin().AddServerProcedureUser("PrintRounds", "Anna", 1); });
  EXPECT_EQ(E.Message(),
            "Cairn Engine Error # 11304 The procedure user 'Anna' already exists for the "
            "procedure 'PrintRounds' on the database server at 'MealsServer'");
  Admin().ModifyServerProcedureUser("PrintRounds", "Anna", 5);
  Admin().GetServerProcedureUser("PrintRounds", "Anna", Rights);
  EXPECT_EQ(Rights, 5);
  Admin().DeleteServerProcedureUser("PrintRounds", "Anna");
  Fails(11303, [&] { Admin().DeleteServerProcedureUser("PrintRounds", "Anna"); });
  // The user name is valid here, so the add gets past the blank check and fails on the missing
  // procedure.
  Fails(11300, [&] { Admin().AddServerProcedureUser("Other", "Anna", 1); });
}

// Runs one sequence of calls over databases and procedures through member pointers, so the two
// families cannot drift apart in their rules or in the order of their checks.
TEST_F(ServerAdminTest, DatabaseAndProcedureUsersFollowTheSameRules) {
  StartServerEngine();
  Admin().AddServerDatabase("Meals", "", "/srv/meals");
  Admin().AddServerProcedure("PrintRounds", "");
  using TAdmin = TCairnServerAdmin;
  // One row for each family: an existing object, its four error codes, the five admin calls and
  // the accessor that gives the object's name from an error. Rows are filled by position, so the
  // codes must keep this order.
  struct TKind {
    const char* Object;
    uint16_t NoObject, InvalidUser, NoUser, DuplicateUser;
    void (TAdmin::*Names)(std::string_view, TStringList&);
    void (TAdmin::*Get)(std::string_view, std::string_view, int32_t&);
    void (TAdmin::*Add)(std::string_view, std::string_view, int32_t);
    void (TAdmin::*Modify)(std::string_view, std::string_view, int32_t);
    void (TAdmin::*Delete)(std::string_view, std::string_view);
    const std::string& (ECairnEngineError::*NameOf)() const;
  };
  const TKind Kinds[] = {
      {"Meals", 11294, 11296, 11297, 11298, &TAdmin::GetServerDatabaseUserNames,
       &TAdmin::GetServerDatabaseUser, &TAdmin::AddServerDatabaseUser,
       &TAdmin::ModifyServerDatabaseUser, &TAdmin::DeleteServerDatabaseUser,
       &ECairnEngineError::ErrorDatabaseName},
      {"PrintRounds", 11300, 11302, 11303, 11304, &TAdmin::GetServerProcedureUserNames,
       &TAdmin::GetServerProcedureUser, &TAdmin::AddServerProcedureUser,
       &TAdmin::ModifyServerProcedureUser, &TAdmin::DeleteServerProcedureUser,
       &ECairnEngineError::ErrorProcedureName},
  };
  for (const TKind& K : Kinds) {
    // Names the row in each failure message, since both rows run the same lines.
    SCOPED_TRACE(K.Object);
    TCairnServerAdmin& A = Admin();
    int32_t Rights = 0;
    TStringList Users;
    Users.Add("left over");
    ECairnEngineError E = Fails(K.NoObject, [&] { (A.*K.Names)("Other", Users); });
    EXPECT_EQ((E.*K.NameOf)(), "Other");
    // The list is emptied even though the call fails, so a caller is not left with names from an
    // earlier query.
    EXPECT_EQ(Users.Count(), 0);
    // A missing object is named before the user, whatever the user.
    E = Fails(K.NoObject, [&] { (A.*K.Modify)("Other", "Anna", 1); });
    // The error for a missing object leaves the user name blank, though "Anna" was passed.
    EXPECT_EQ(E.ErrorUserName(), "");
    Fails(K.NoObject, [&] { (A.*K.Delete)("Other", "Anna"); });
    // A blank user to add is refused before the object is looked up.
    E = Fails(K.InvalidUser, [&] { (A.*K.Add)("Other", "  ", 1); });
    // The refusal still names the object that was asked for, without having checked that it
    // exists.
    EXPECT_EQ((E.*K.NameOf)(), "Other");

    E = Fails(K.NoUser, [&] { (A.*K.Modify)(K.Object, "Anna", 1); });
    EXPECT_EQ(E.ErrorUserName(), "Anna");
    EXPECT_EQ((E.*K.NameOf)(), K.Object);
    (A.*K.Add)(K.Object, "Anna", 6);
    (A.*K.Add)(K.Object, "Bert", 1);
    // Bert exists with rights 1, and the add with 2 must be refused, not treated as a change.
    E = Fails(K.DuplicateUser, [&] { (A.*K.Add)(K.Object, "Bert", 2); });
    EXPECT_EQ(E.ErrorUserName(), "Bert");
    (A.*K.Modify)(K.Object, "Bert", 3);
    (A.*K.Get)(K.Object, "Bert", Rights);
    EXPECT_EQ(Rights, 3);
    (A.*K.Get)(K.Object, "Anna", Rights);
    // Anna still has 6 after Bert was changed to 3, so a change reaches one user only.
    EXPECT_EQ(Rights, 6);
    (A.*K.Names)(K.Object, Users);
    EXPECT_EQ(AdminItems(Users), (std::vector<std::string>{"Anna", "Bert"}));
    (A.*K.Delete)(K.Object, "Anna");
    Fails(K.NoUser, [&] { (A.*K.Get)(K.Object, "Anna", Rights); });
    (A.*K.Names)(K.Object, Users);
    // Only the named user goes; the other one stays in the list.
    EXPECT_EQ(AdminItems(Users), (std::vector<std::string>{"Bert"}));
  }
}

TEST_F(ServerAdminTest, ScheduledEvents) {
  StartServerEngine();
  TCairnConfigDays Days{};
  // A single flag is set in each array, so an entry shifted by one place would fail the
  // comparison.
  Days[1] = true;
  TCairnConfigMonths Months{};
  Months[11] = true;
  Fails(11305, [&] { Admin().AddServerEvent("", "", 1, 0, 0, 0, 0, 0, Days, 0, 0, Months); });
  // The values differ from each other and from the zeros used elsewhere, so swapped arguments show
  // up when the event is read back.
  Admin().AddServerEvent("NightlyBackup", "Backs up", 2, 46000, 46365, 0.1, 0.2, 60, Days, 3, 4,
                         Months);
  ECairnEngineError E = Fails(11307, [&] {
    Admin().AddServerEvent("NightlyBackup", "", 1, 0, 0, 0, 0, 0, Days, 0, 0, Months);
  });
  EXPECT_EQ(E.ErrorEventName(), "NightlyBackup");

  std::string Description;
  uint8_t RunType = 0, DayOfMonth = 0, DayOfWeek = 0;
  // LastRun starts at -1 so that the 0 expected below must have been written by the call.
  double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0, LastRun = -1;
  uint16_t Interval = 0;
  TCairnConfigDays GotDays{};
  TCairnConfigMonths GotMonths{};
  Admin().GetServerEvent("NightlyBackup", Description, RunType, StartDate, EndDate, StartTime,
                         EndTime, Interval, GotDays, DayOfMonth, DayOfWeek, GotMonths, LastRun);
  EXPECT_EQ(Description, "Backs up");
  EXPECT_EQ(RunType, 2);
  EXPECT_EQ(EndDate, 46365);
  EXPECT_EQ(EndTime, 0.2);
  EXPECT_EQ(Interval, 60);
  EXPECT_EQ(GotDays, Days);
  EXPECT_EQ(DayOfMonth, 3);
  EXPECT_EQ(DayOfWeek, 4);
  EXPECT_EQ(GotMonths, Months);
  EXPECT_EQ(LastRun, 0);
  Fails(11306, [&] {
    Admin().GetServerEvent("Other", Description, RunType, StartDate, EndDate, StartTime, EndTime,
                           Interval, GotDays, DayOfMonth, DayOfWeek, GotMonths, LastRun);
  });
  // Changing an unknown event is refused with 11306 and does not create it; reading and deleting
  // give the same code.
  Fails(11306,
        [&] { Admin().ModifyServerEvent("Other", "", 1, 0, 0, 0, 0, 0, Days, 0, 0, Months); });
  Admin().DeleteServerEvent("NightlyBackup");
  Fails(11306, [&] { Admin().DeleteServerEvent("NightlyBackup"); });
}

// A timeout below 60 is raised to 60 before it is stored. The interval is stored as given, and the
// timer receives it in thousandths, so 30 becomes 30000.
TEST_F(ServerAdminTest, ServerConfigClampsTheTimeoutAndSetsTheDeadSessionTimer) {
  StartServerEngine();
  struct TCase {
    uint16_t Timeout, Stored, Interval;
    int32_t TimerMs;
  };
  // A timeout of 30 is stored as 60, 120 stays 120, 0 becomes 60, and 60 itself is kept. The
  // interval 65535 is the largest a uint16_t holds; times 1000 it gives 65535000, which needs the
  // wider type of TimerMs. An interval of 0 sets the timer to 0.
  for (const TCase& C : {TCase{30, 60, 30, 30000}, TCase{120, 120, 5, 5000},
                         TCase{0, 60, 65535, 65535000}, TCase{60, 60, 0, 0}}) {
    TStringList Auth, Block;
    Auth.Add("10.0.0.*");
    Block.Add("10.0.0.66");
    Admin().ModifyServerConfig(true, 25, C.Timeout, C.Interval, 600, 8, "/var/tmp", Auth, Block);
    EXPECT_EQ(Server->Config.ConnectTimeout, C.Stored) << C.Timeout;
    EXPECT_EQ(Server->Config.DeadInterval, C.Interval);
    EXPECT_EQ(Server->Timer.Interval(), C.TimerMs);
  }

  bool Deny = false;
  uint16_t Max = 0, Timeout = 0, Interval = 0, Expires = 0, Dead = 0;
  std::string Temp;
  TStringList Auth, Block;
  // Reads what the last case of the loop left behind, hence the timeout of 60. Each list has one
  // entry although the loop stored them four times, because ModifyServer replaces them.
  Admin().GetServerConfig(Deny, Max, Timeout, Interval, Expires, Dead, Temp, Auth, Block);
  EXPECT_TRUE(Deny);
  EXPECT_EQ(Max, 25);
  EXPECT_EQ(Timeout, 60);
  EXPECT_EQ(Expires, 600);
  EXPECT_EQ(Dead, 8);
  EXPECT_EQ(Temp, "/var/tmp");
  EXPECT_EQ(AdminItems(Auth), (std::vector<std::string>{"10.0.0.*"}));
  EXPECT_EQ(AdminItems(Block), (std::vector<std::string>{"10.0.0.66"}));
}

// Control calls, statistics and session calls go to the server object, and its answers come back
// unchanged.
TEST_F(ServerAdminTest, ControlStatisticsAndSessionsForward) {
  StartServerEngine();
  int Starts = 0, Stops = 0;
  Admin().SetOnServerStart([&] { ++Starts; });
  Admin().SetOnServerStop([&] { ++Stops; });
  Admin().StartAdminServer();
  Admin().StartMainServer();
  Admin().StopMainServer();
  Admin().StopAdminServer();
  EXPECT_EQ(Server->Log,
            (std::vector<std::string>{"start admin", "start main", "stop main", "stop admin"}));
  // Exactly one start, although two servers were started: only the fake's main server reports back
  // to the admin object.
  EXPECT_EQ(Starts, 1);
  EXPECT_EQ(Stops, 1);

  EXPECT_EQ(Admin().GetServerUTCDateTime(), 46000.5);
  EXPECT_EQ(Admin().GetServerUpTime(), 86400123);
  EXPECT_EQ(Admin().GetServerMemoryUsage(), 12.5);
  EXPECT_EQ(Admin().GetServerSessionCount(), 7);
  EXPECT_EQ(Admin().GetServerConnectedSessionCount(), 3);
  int32_t ID = 0;
  double Created = 0, Last = 0;
  std::string User, Address, LastAddress;
  bool Encrypted = false;
  EXPECT_TRUE(
      Admin().GetServerSessionInfo(1, ID, Created, Last, User, Address, Encrypted, LastAddress));
  EXPECT_EQ(ID, 41);
  EXPECT_EQ(User, "Kitchen");
  EXPECT_EQ(LastAddress, "10.0.0.9");
  EXPECT_TRUE(Encrypted);
  // There is no second session, and the server's false is passed on as a result, not raised as an
  // error.
  EXPECT_FALSE(
      Admin().GetServerSessionInfo(2, ID, Created, Last, User, Address, Encrypted, LastAddress));
  EXPECT_TRUE(Admin().DisconnectServerSession(41));
  // 42 is not a known ID; the true for 41 above shows that the answer depends on the ID passed.
  EXPECT_FALSE(Admin().RemoveServerSession(42));
}

// Checks the notifications first with no handlers set and then with all of them, following one
// connection's user data from connect to disconnect.
TEST_F(ServerAdminTest, NotificationsReachTheHandlers) {
  StartServerEngine();
  // Without handlers: nothing, and the neutral answers.
  EXPECT_EQ(Admin().GetServerLogCount(), 0);
  TCairnLogRecord Empty = Admin().GetServerLogRecord(3);
  std::array<uint8_t, TCairnLogRecord::RecordSize> Bytes;
  // Filling the buffer with 0xEE first shows that Pack writes each byte, including the unused room
  // behind empty strings.
  Bytes.fill(0xEE);
  Empty.Pack(Bytes);
  for (uint8_t B : Bytes) ASSERT_EQ(B, 0);
  EXPECT_EQ(Admin().ServerConnect(true, "10.0.0.5"), nullptr);
  bool Completed = true;
  Admin().ServerScheduledEvent("NightlyBackup", Completed);
  // With no handler the flag keeps the caller's true; the handler set further down turns it to
  // false.
  EXPECT_TRUE(Completed);

  std::vector<std::string> Seen;
  // The handlers attach their own type to a connection through the base class. The casts back to
  // it below hold because the connect handler stores no other type.
  struct TUserData : TCairnBaseObject {
    std::string Who;
  };
  Admin().SetOnServerLogEvent([&](const TCairnLogRecord& R) { Seen.push_back("log " + R.Text); });
  Admin().SetOnServerLogCount([&](int32_t& Count) {
    // The count reaches the handler as 0, so a handler that does nothing leaves the neutral answer
    // in place.
    EXPECT_EQ(Count, 0);
    Count = 12;
  });
  Admin().SetOnServerLogRecord([&](int32_t Number, TCairnLogRecord& R) {
    // The record comes in blank, and the handler fills only the parts it wants.
    EXPECT_EQ(R, TCairnLogRecord{});
    R.ClientSession = Number;
    R.Text = "login";
  });
  Admin().SetOnServerConnect(
      [&](bool IsEncrypted, std::string_view Address, TCairnServerUserData& UserData) {
        auto Data = std::make_unique<TUserData>();
        Data->Who = std::string(Address) + (IsEncrypted ? " encrypted" : "");
        // Ownership moves out through the reference, and ServerConnect then returns the object to
        // its caller. Login and reconnect only borrow it as a plain pointer.
        UserData = std::move(Data);
      });
  Admin().SetOnServerReconnect([&](bool, std::string_view Address, TCairnBaseObject* UserData) {
    Seen.push_back("reconnect " + std::string(Address) + " " +
                   static_cast<TUserData*>(UserData)->Who);
  });
  Admin().SetOnServerLogin([&](std::string_view User, TCairnBaseObject* UserData) {
    Seen.push_back("login " + std::string(User) + " " + static_cast<TUserData*>(UserData)->Who);
  });
  // Logout gets the owning pointer itself, so a handler can free the data and the caller sees its
  // own pointer become null.
  Admin().SetOnServerLogout([&](TCairnServerUserData& UserData) { UserData.reset(); });
  Admin().SetOnServerDisconnect([&](TCairnBaseObject* UserData, std::string_view Address) {
    Seen.push_back("disconnect " + std::string(Address) + (UserData ? " with data" : ""));
  });
  Admin().SetOnServerScheduledEvent([&](std::string_view Name, bool& Done) {
    Seen.push_back("event " + std::string(Name));
    Done = false;
  });

  TCairnLogRecord R;
  R.Text = "started";
  Admin().LogServerEvent(R);
  EXPECT_EQ(Admin().GetServerLogCount(), 12);
  const TCairnLogRecord Got = Admin().GetServerLogRecord(9);
  EXPECT_EQ(Got.ClientSession, 9);
  EXPECT_EQ(Got.Text, "login");
  TCairnServerUserData UserData = Admin().ServerConnect(true, "10.0.0.5");
  ASSERT_NE(UserData, nullptr);
  Admin().ServerLogin("Anna", UserData.get());
  Admin().ServerReconnect(true, "10.0.0.6", UserData.get());
  Admin().ServerLogout(UserData);
  EXPECT_EQ(UserData, nullptr);
  Admin().ServerDisconnect(UserData.get(), "10.0.0.6");
  Admin().ServerScheduledEvent("NightlyBackup", Completed);
  EXPECT_FALSE(Completed);
  EXPECT_EQ(Seen, (std::vector<std::string>{"log started", "login Anna 10.0.0.5 encrypted",
                                            "reconnect 10.0.0.6 10.0.0.5 encrypted",
                                            "disconnect 10.0.0.6", "event NightlyBackup"}));

  // A handler's exception goes to the server code that raised the notification.
  Admin().SetOnServerLogEvent([](const TCairnLogRecord&) { throw std::runtime_error("disk"); });
  EXPECT_THROW(Admin().LogServerEvent(R), std::runtime_error);
}

// The call clears its outputs, marks the session as inside the engine while the handler runs, and
// drops the mark afterwards, whether the handler returns or throws.
TEST_F(ServerAdminTest, ServerProcedureRunsInsideTheEngineAndClearsTheFlagAfter) {
  TCairnSessionManager Session(M);
  // The outputs start filled, so the zeros and empty containers seen later come from the call
  // itself.
  uint16_t OutParams = 9, OutBlobs = 9;
  std::vector<TCairnFieldDefinition> OutDefinitions(2);
  std::vector<uint8_t> OutRecord{1, 2};
  std::vector<std::vector<uint8_t>> OutBlob(1);
  auto Run = [&] {
    Admin().ServerProcedure(&Session, "PrintRounds", 0, {}, {}, {}, OutParams, OutDefinitions,
                            OutRecord, OutBlobs, OutBlob);
  };
  int Calls = 0;
  bool InsideSeen = false;
  std::vector<std::string> Names;
  Admin().SetOnServerProcedure(
      [&](TCairnSessionManager* S, std::string_view Name, uint16_t,
          std::span<const TCairnFieldDefinition* const>, std::span<const uint8_t>,
          std::span<const std::vector<uint8_t>>, uint16_t& ParamCount,
          std::vector<TCairnFieldDefinition>& Definitions, std::vector<uint8_t>& Record,
          uint16_t& BlobCount, std::vector<std::vector<uint8_t>>& Blobs) {
        ++Calls;
        // Taken during the handler, because the flag is already cleared again by the time the test
        // can look at it.
        InsideSeen = S->InsideEngine();
        Names.emplace_back(Name);
        // The handler finds cleared outputs on the server side too; results of an earlier run do
        // not reach it.
        EXPECT_EQ(ParamCount, 0);
        EXPECT_TRUE(Definitions.empty());
        Definitions.resize(1);
        Record = {1, 42};
        // Claims 3 parameters with one definition given. The caller gets 1, so the count is
        // brought back to the number of definitions.
        ParamCount = 3;  // more than it gave
        Blobs.push_back({7});
        BlobCount = 1;
        // Thrown after the outputs were filled, so the failing run goes through the same steps as
        // the good one before it ends.
        if (Name == "Fail") throw std::runtime_error("printer");
      });

  // A client engine clears the outputs and runs nothing.
  M.Initialize();
  Run();
  EXPECT_EQ(Calls, 0);
  EXPECT_EQ(OutParams, 0);
  EXPECT_TRUE(OutDefinitions.empty() && OutRecord.empty() && OutBlob.empty());
  EXPECT_EQ(OutBlobs, 0);
  // The client engine is closed before the same manager starts again as a server.
  M.Reset();

  StartServerEngine();
  Session.SetInsideEngine(true);  // cleared afterwards all the same
  Run();
  EXPECT_EQ(Calls, 1);
  EXPECT_TRUE(InsideSeen);
  // The flag was true before the call and is false after it: the call clears it outright and does
  // not restore the earlier value.
  EXPECT_FALSE(Session.InsideEngine());
  EXPECT_EQ(OutParams, 1);
  EXPECT_EQ(OutRecord, (std::vector<uint8_t>{1, 42}));
  EXPECT_EQ(OutBlobs, 1);

  EXPECT_THROW(Admin().ServerProcedure(&Session, "Fail", 0, {}, {}, {}, OutParams, OutDefinitions,
                                       OutRecord, OutBlobs, OutBlob),
               std::runtime_error);
  // The exception reached the caller, and the flag was still cleared on the way out.
  EXPECT_FALSE(Session.InsideEngine());
  EXPECT_EQ(Names, (std::vector<std::string>{"PrintRounds", "Fail"}));
}

// The offsets follow from the room of each field. The text has its length byte at 10 and 255
// characters, so the first version starts at 266; the 8-byte versions put the address at 282; its
// 61 bytes lead to the encrypted flag at 343. The session's four bytes start at 412 and end the
// record at 416.
TEST(ServerLogRecord, PacksTo416BytesAtItsOffsets) {
  TCairnLogRecord R;
  R.DateTime = 46000.5;
  R.Category = 2;
  R.EventType = 3;
  // Longer than one length byte can express, so it is stored as its first 255 characters.
  R.Text = std::string(300, 'T');
  R.ServerVersion = TCurrency::FromScaled(45000);
  R.ClientVersion = TCurrency::FromScaled(-1);
  R.ClientAddress = "10.0.0.5";
  R.ClientEncrypted = true;
  R.ClientUser = "Anna";
  R.ClientRequest = 0x1234;
  R.ClientRequestName = "REQUEST_LOGIN";
  R.ClientThread = -2;
  // Four different bytes show the order: the lowest, 0x04, is at 412 and the highest, 0x01, at
  // 415.
  R.ClientSession = 0x01020304;
  std::array<uint8_t, TCairnLogRecord::RecordSize> Bytes;
  R.Pack(Bytes);
  EXPECT_EQ(Bytes[8], 2);
  EXPECT_EQ(Bytes[9], 3);
  EXPECT_EQ(Bytes[10], 255);
  // 45000 is 0xAFC8, so the low byte stored first is 0xC8.
  EXPECT_EQ(Bytes[266], 45000 & 0xFF);
  EXPECT_EQ(Bytes[274], 0xFF);
  EXPECT_EQ(Bytes[282], 8);
  EXPECT_EQ(Bytes[283], '1');
  EXPECT_EQ(Bytes[343], 1);
  EXPECT_EQ(Bytes[344], 4);
  EXPECT_EQ(Bytes[375], 0x34);
  EXPECT_EQ(Bytes[376], 0x12);
  EXPECT_EQ(Bytes[377], 13);
  // -2 is 0xFFFFFFFE in 32 bits, and its low byte comes first.
  EXPECT_EQ(Bytes[408], 0xFE);
  EXPECT_EQ(Bytes[412], 0x04);
  EXPECT_EQ(Bytes[415], 0x01);

  TCairnLogRecord Back = TCairnLogRecord::Unpack(Bytes);
  EXPECT_EQ(Back.Text, std::string(255, 'T'));
  // The cut text is the only loss. With the full text put back, the whole record must equal the
  // one that was packed.
  Back.Text = R.Text;
  EXPECT_EQ(Back, R);

  // A damaged length byte reads no further than its field.
  Bytes[344] = 200;
  // The length byte claims 200, but the field has room for 30 characters, so 30 are read and the
  // bytes of the next field are left alone.
  EXPECT_EQ(TCairnLogRecord::Unpack(Bytes).ClientUser.size(), 30u);
}

}  // namespace
}  // namespace cairn

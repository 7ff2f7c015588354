/*
 * Checks the server's stored settings, users, databases, procedures, access patterns and events by
 * two routes. The first fixture drives a TCairnServerConfiguration directly, bound to a file in
 * the test's directory; its calls answer mostly with true or false, and a successful change is
 * saved at once. The second initializes the engine as a server and goes through its administration
 * interface, where the same refusals surface as numbered errors. In both, names are compared
 * without regard to case, and rights are bit masks granted by patterns that belong to a database
 * or a procedure.
 */
#include "engine/server/server_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/support/date_time.h"
#include "engine/support/os_layer.h"
#include "tests/engine/server/server_test_helpers.h"

namespace cairn::server {
namespace {

using testing::Items;
using testing::Raised;
using testing::TServerFixture;

// Rights are masks, so comparing a result with Read for equality also proves that no other right
// was granted.
constexpr int32_t Read = RightBit(drRead);

class ServerConfiguration : public TServerFixture {
 protected:
  ServerConfiguration() {
    // The log handler and the file name are set before the read, so that anything the read reports
    // lands in Logs and the test's own file is the one looked for.
    Config.SetOnLog(
        [this](TLogCategory, TLogEventType, std::string_view Text) { Logs.emplace_back(Text); });
    Config.SetFileName(ConfigFile());
    Config.ReadFromFile();  // no file yet: the defaults
  }

  // Tells whether a first save has happened. It cannot tell a later save from an earlier one,
  // since it looks just for the file.
  bool FileWritten() const { return std::filesystem::exists(ConfigFile()); }

  TCairnServerConfiguration Config{Engine};
  // Message texts in the order logged; category and event type are dropped.
  std::vector<std::string> Logs;
};

TEST_F(ServerConfiguration, ANewServerStartsWithTheDefaults) {
  // The variables start with values other than the expected defaults, so a field that GetServer
  // failed to fill would show up.
  bool Deny = true;
  uint16_t Max = 0, Timeout = 0, Interval = 0, Expires = 0, MaxDead = 0;
  std::string Temp;
  TStringList Authorized, Blocked;
  Config.GetServer(Deny, Max, Timeout, Interval, Expires, MaxDead, Temp, Authorized, Blocked);
  EXPECT_FALSE(Deny);
  EXPECT_EQ(Max, 5);
  EXPECT_EQ(Timeout, 300);
  EXPECT_EQ(Interval, 30);
  EXPECT_EQ(Expires, 43200);
  EXPECT_EQ(MaxDead, 64);
  EXPECT_EQ(Temp, GetTempDirectory());
  EXPECT_EQ(Items(Authorized), std::vector<std::string>{"*"});
  EXPECT_EQ(Blocked.Count(), 0);

  TStringList Names;
  Config.GetUserList(Names);
  EXPECT_EQ(Items(Names), std::vector<std::string>{"Admin"});
  std::string Password = "not cleared", Description;
  bool Admin = false;
  uint16_t UserMax = 0;
  // The user is stored as "Admin"; the lower-case name has to find it as well.
  ASSERT_TRUE(Config.GetUser("admin", Password, Description, Admin, UserMax));
  EXPECT_EQ(Password, "");  // never handed out
  EXPECT_EQ(Description,
            "Default Administrator - For security reasons please remove after establishing "
            "existing users and administrators");
  EXPECT_TRUE(Admin);
  EXPECT_EQ(UserMax, 100);
  EXPECT_TRUE(Config.LoginUser("Admin", "PLvorty"));

  // The three list methods share one signature, so a member pointer can run the same emptiness
  // check on each.
  for (auto List : {&TCairnServerConfiguration::GetAllDatabaseList,
                    &TCairnServerConfiguration::GetAllProcedureList,
                    &TCairnServerConfiguration::GetEventList}) {
    TStringList Entries;
    (Config.*List)(Entries);
    EXPECT_EQ(Entries.Count(), 0);
  }
  // The defaults are written with the first change only, and a first start says nothing.
  EXPECT_FALSE(Config.IsDirty());
  EXPECT_FALSE(FileWritten());
  EXPECT_TRUE(Logs.empty());
}

TEST_F(ServerConfiguration, TheDefaultAdministratorPasswordIsASetting) {
  // The password given to the constructor takes the place of the built-in one when SetDefault
  // creates the administrator, so the built-in one must then fail.
  TCairnServerConfiguration Own(Engine, "k8#Wq!z");
  Own.SetDefault();
  EXPECT_TRUE(Own.LoginUser("Admin", "k8#Wq!z"));
  EXPECT_FALSE(Own.LoginUser("Admin", "PLvorty"));
}

TEST_F(ServerConfiguration, LoginComparesPasswordsExactlyAndNamesWithoutCase) {
  ASSERT_TRUE(Config.AddUser("Jones", "Ladle42", "Driver", false, 3));
  EXPECT_TRUE(Config.LoginUser("Jones", "Ladle42"));
  EXPECT_TRUE(Config.LoginUser("JONES", "Ladle42"));
  EXPECT_FALSE(Config.LoginUser("Jones", "ladle42"));
  // A leading part of the password is not enough. An unknown user gets the same plain false as a
  // wrong password.
  EXPECT_FALSE(Config.LoginUser("Jones", "Ladle4"));
  EXPECT_FALSE(Config.LoginUser("Smith", "Ladle42"));
}

TEST_F(ServerConfiguration, PasswordsAreNeverHandedOutAndAnEmptyOneKeepsTheStoredOne) {
  ASSERT_TRUE(Config.AddUser("Jones", "Ladle42", "Driver", false, 3));
  // What an administration client sends back after reading the user: no password.
  ASSERT_TRUE(Config.ModifyUser("Jones", "", "Senior driver", true, 4));
  EXPECT_TRUE(Config.LoginUser("Jones", "Ladle42"));
  // Shows that the empty string was not stored as the new password, which would have let anyone in
  // without one.
  EXPECT_FALSE(Config.LoginUser("Jones", ""));
  std::string Password = "x", Description;
  bool Admin = false;
  uint16_t Max = 0;
  ASSERT_TRUE(Config.GetUser("Jones", Password, Description, Admin, Max));
  EXPECT_EQ(Password, "");
  EXPECT_EQ(Description, "Senior driver");
  EXPECT_TRUE(Admin);
  EXPECT_EQ(Max, 4);

  ASSERT_TRUE(Config.ModifyUser("Jones", "Spoon7", "Senior driver", true, 4));
  EXPECT_TRUE(Config.LoginUser("Jones", "Spoon7"));
  ASSERT_TRUE(Config.ModifyUserPassword("Jones", "Fork9"));
  EXPECT_TRUE(Config.LoginUser("Jones", "Fork9"));
  // The old password stops working as soon as the new one is stored.
  EXPECT_FALSE(Config.LoginUser("Jones", "Spoon7"));
  EXPECT_FALSE(Config.ModifyUserPassword("Nobody", "x"));
}

TEST_F(ServerConfiguration, NamesAreUniqueAndListedInOrderWithoutRegardToCase) {
  // Added out of order on purpose: the list has to come back sorted and not in the order of the
  // calls.
  ASSERT_TRUE(Config.AddProcedure("bravo", ""));
  ASSERT_TRUE(Config.AddProcedure("Alpha", ""));
  ASSERT_TRUE(Config.AddProcedure("charlie", ""));
  EXPECT_FALSE(Config.AddProcedure("ALPHA", "again"));
  TStringList Names;
  Config.GetAllProcedureList(Names);
  EXPECT_EQ(Items(Names), (std::vector<std::string>{"Alpha", "bravo", "charlie"}));
  // Starts non-empty, so the check below proves that an empty description is written out too and
  // not skipped.
  std::string Description = "kept";
  EXPECT_TRUE(Config.GetProcedure("BRAVO", Description));
  EXPECT_EQ(Description, "");
}

TEST_F(ServerConfiguration, TheFirstMatchingPatternDecidesTheRights) {
  bool DirectoryError = true;
  ASSERT_TRUE(Config.AddDatabase("Meals", "", "", DirectoryError));
  // The patterns are kept sorted and not in the order added here. '?' comes before 'o', so "J?nes"
  // is tried before "Jones".
  ASSERT_TRUE(Config.AddDatabaseUser("Meals", "Jones", AllDatabaseRights));
  ASSERT_TRUE(Config.AddDatabaseUser("Meals", "*", Read));
  ASSERT_TRUE(Config.AddDatabaseUser("Meals", "J?nes", RightBit(drInsert)));
  TStringList Patterns;
  ASSERT_TRUE(Config.GetDatabaseUserList("Meals", Patterns));
  EXPECT_EQ(Items(Patterns), (std::vector<std::string>{"*", "J?nes", "Jones"}));

  // "*" sorts first, so it wins over the more specific entry.
  EXPECT_EQ(Config.GetDatabaseRights("Jones", "Meals"), Read);
  EXPECT_EQ(Config.GetDatabaseRights("jones", "meals"), Read);

  ASSERT_TRUE(Config.DeleteDatabaseUser("Meals", "*"));
  // With "*" gone, "J?nes" is tried next. It does not match Jones, because '?' is no wildcard, so
  // the search goes on to his own entry.
  EXPECT_EQ(Config.GetDatabaseRights("Jones", "Meals"), AllDatabaseRights);
  // A question mark stands for itself.
  EXPECT_EQ(Config.GetDatabaseRights("J?nes", "Meals"), RightBit(drInsert));
  // No matching pattern and an unknown database both give 0, so a caller cannot tell them apart by
  // the result.
  EXPECT_EQ(Config.GetDatabaseRights("Janes", "Meals"), 0);
  EXPECT_EQ(Config.GetDatabaseRights("Jones", "NoSuch"), 0);
}

TEST_F(ServerConfiguration, OnlyReadersAndAdministratorsSeeAndOpenADatabase) {
  const std::string Data = Dir.Path() + "meals";
  bool DirectoryError = true;
  ASSERT_TRUE(Config.AddDatabase("Meals", "", Data, DirectoryError));
  // An empty directory is accepted, which lets a test work with a database that has no place on
  // disk.
  ASSERT_TRUE(Config.AddDatabase("Billing", "", "", DirectoryError));
  ASSERT_TRUE(Config.AddDatabaseUser("Meals", "Driver*", Read));
  // Insert without read: the pattern matches Driver1, yet the database must stay closed to it and
  // out of its list.
  ASSERT_TRUE(Config.AddDatabaseUser("Billing", "Driver*", RightBit(drInsert)));
  ASSERT_TRUE(Config.AddUser("Driver1", "pw", "", false, 5));

  std::string Directory;
  EXPECT_TRUE(Config.CheckForDatabase("Driver1", "Meals", Directory));
  EXPECT_EQ(Directory, Data);
  EXPECT_FALSE(Config.CheckForDatabase("Driver1", "Billing", Directory));  // no drRead
  EXPECT_FALSE(Config.CheckForDatabase("Cook", "Meals", Directory));       // no pattern
  // Being an administrator replaces the patterns, not the entry itself: the database still has to
  // exist.
  EXPECT_FALSE(Config.CheckForDatabase("Admin", "NoSuch", Directory));
  EXPECT_TRUE(Config.CheckForDatabase("Admin", "Billing", Directory));
  EXPECT_EQ(Config.GetDatabaseRights("Admin", "Billing"), AllDatabaseRights);
  EXPECT_EQ(Config.GetDatabaseRights("Cook", "Meals"), 0);

  TStringList Seen;
  // With true the list is cut down to what the user may read; with false, as for Cook below, each
  // database is listed whatever the rights.
  Config.GetDatabaseList("Driver1", true, Seen);
  EXPECT_EQ(Items(Seen), std::vector<std::string>{"Meals"});
  // Cleared before each call so that names left from the previous one cannot pass for a result.
  Seen.Clear();
  Config.GetDatabaseList("Cook", true, Seen);
  EXPECT_EQ(Seen.Count(), 0);
  Seen.Clear();
  Config.GetDatabaseList("Admin", true, Seen);
  EXPECT_EQ(Items(Seen), (std::vector<std::string>{"Billing", "Meals"}));
  Seen.Clear();
  Config.GetDatabaseList("Cook", false, Seen);
  EXPECT_EQ(Seen.Count(), 2);

  ASSERT_TRUE(Config.AddProcedure("PrintRounds", ""));
  // Procedures follow the same scheme as databases, with prExecute in the place of drRead.
  ASSERT_TRUE(Config.AddProcedureUser("PrintRounds", "Driver*", RightBit(prExecute)));
  EXPECT_TRUE(Config.CheckForProcedure("Driver1", "PrintRounds"));
  EXPECT_FALSE(Config.CheckForProcedure("Cook", "PrintRounds"));
  EXPECT_TRUE(Config.CheckForProcedure("Admin", "PrintRounds"));
  EXPECT_FALSE(Config.CheckForProcedure("Admin", "NoSuch"));
  Seen.Clear();
  Config.GetProcedureList("Cook", true, Seen);
  EXPECT_EQ(Seen.Count(), 0);
}

TEST_F(ServerConfiguration, TheAddressFilterNeedsAnAuthorisedAndNoBlockedPattern) {
  EXPECT_TRUE(Config.CheckIPAddress("192.168.1.7"));
  // An empty address counts as text like any other and passes the default "*".
  EXPECT_TRUE(Config.CheckIPAddress(""));

  TStringList Authorized, Blocked;
  Authorized.Add("*");
  Blocked.Add("192.168.1.*");
  // Just the two address lists matter here; the other arguments repeat the defaults. "*" still
  // authorises both addresses below, so the blocked pattern alone turns the first away: blocked
  // wins.
  Config.ModifyServer(false, 5, 300, 30, 43200, 64, GetTempDirectory(), Authorized, Blocked);
  EXPECT_FALSE(Config.CheckIPAddress("192.168.1.7"));
  EXPECT_TRUE(Config.CheckIPAddress("192.168.2.7"));

  Authorized.Clear();
  Authorized.Add("10.0.*");
  Authorized.Add("127.0.0.1");
  Blocked.Clear();
  Config.ModifyServer(false, 5, 300, 30, 43200, 64, GetTempDirectory(), Authorized, Blocked);
  EXPECT_TRUE(Config.CheckIPAddress("10.0.3.4"));
  EXPECT_TRUE(Config.CheckIPAddress("127.0.0.1"));
  EXPECT_FALSE(Config.CheckIPAddress("10.1.3.4"));
  EXPECT_FALSE(Config.CheckIPAddress("127.0.0.10"));
}

TEST_F(ServerConfiguration, AUserGetsNoMoreConnectionsThanAllowed) {
  ASSERT_TRUE(Config.AddUser("Jones", "pw", "", false, 1));
  // A successful check also takes the connection, so each true needs a DisconnectUser later. With
  // a limit of 1 the count goes from 0 to 1 here, and the refused second call leaves it at 1.
  EXPECT_TRUE(Config.CheckUserMaxConnections("jones"));
  EXPECT_FALSE(Config.CheckUserMaxConnections("Jones"));
  EXPECT_EQ(Config.UserConnections("Jones"), 1);
  Config.DisconnectUser("Jones");
  EXPECT_TRUE(Config.CheckUserMaxConnections("Jones"));
  Config.DisconnectUser("Jones");
  Config.DisconnectUser("Jones");  // never below 0
  EXPECT_EQ(Config.UserConnections("Jones"), 0);
  EXPECT_FALSE(Config.CheckUserMaxConnections("Nobody"));
}

TEST_F(ServerConfiguration, DatabaseDirectoriesAreStoredWithBackslashesAndCreated) {
  // The forward slash inside the path shows the conversion: the entry is stored with backslashes,
  // while CheckForDatabase hands the path back in the form given here.
  const std::string Given = Dir.Path() + "data/x";
  bool DirectoryError = true;
  ASSERT_TRUE(Config.AddDatabase("Meals", "Meal rounds", Given, DirectoryError));
  EXPECT_FALSE(DirectoryError);
  EXPECT_TRUE(std::filesystem::is_directory(Given));
  std::string Description, Stored;
  ASSERT_TRUE(Config.GetDatabase("MEALS", Description, Stored));
  EXPECT_EQ(Description, "Meal rounds");
  EXPECT_EQ(Stored, ForwardToBackslashes(Given));
  std::string Directory;
  ASSERT_TRUE(Config.CheckForDatabase("Admin", "Meals", Directory));
  EXPECT_EQ(Directory, Given);

  // A directory that can be neither found nor made changes nothing.
  Dir.WriteFile("blocker", "a file");
  // "blocker" is a plain file, so no directory can be created beneath it.
  const std::string Impossible = Dir.File("blocker") + "/sub";
  EXPECT_FALSE(Config.AddDatabase("Other", "", Impossible, DirectoryError));
  EXPECT_TRUE(DirectoryError);
  EXPECT_FALSE(Config.GetDatabase("Other", Description, Stored));
  // A refused change must leave the old entry in place, which the description read back below
  // confirms.
  EXPECT_FALSE(Config.ModifyDatabase("Meals", "changed", Impossible, DirectoryError));
  EXPECT_TRUE(DirectoryError);
  ASSERT_TRUE(Config.GetDatabase("Meals", Description, Stored));
  EXPECT_EQ(Description, "Meal rounds");

  // A name taken is not a directory error.
  EXPECT_FALSE(Config.AddDatabase("meals", "", Given, DirectoryError));
  EXPECT_FALSE(DirectoryError);
  EXPECT_FALSE(Config.ModifyDatabase("NoSuch", "", Given, DirectoryError));
  EXPECT_FALSE(DirectoryError);
}

TEST_F(ServerConfiguration, DeletingAUserKeepsItsPatterns) {
  bool DirectoryError = false;
  ASSERT_TRUE(Config.AddDatabase("Meals", "", "", DirectoryError));
  ASSERT_TRUE(Config.AddUser("Jones", "pw", "", false, 5));
  ASSERT_TRUE(Config.AddDatabaseUser("Meals", "Jones", Read));
  // Patterns are text and not links to user entries, so they outlive the user. When Jones is added
  // again with a new password, the old pattern gives the new user access straight away.
  ASSERT_TRUE(Config.DeleteUser("Jones"));
  EXPECT_FALSE(Config.DeleteUser("Jones"));
  int32_t Rights = 0;
  EXPECT_TRUE(Config.GetDatabaseUser("Meals", "Jones", Rights));
  ASSERT_TRUE(Config.AddUser("Jones", "new", "", false, 5));
  std::string Directory;
  EXPECT_TRUE(Config.CheckForDatabase("Jones", "Meals", Directory));
  // Deleting the database takes its patterns with it.
  ASSERT_TRUE(Config.DeleteDatabase("Meals"));
  ASSERT_TRUE(Config.AddDatabase("Meals", "", "", DirectoryError));
  EXPECT_FALSE(Config.GetDatabaseUser("Meals", "Jones", Rights));
}

TEST_F(ServerConfiguration, PatternOperationsNeedTheirOwnerAndThePattern) {
  bool DirectoryError = false;
  ASSERT_TRUE(Config.AddDatabase("Meals", "", "", DirectoryError));
  int32_t Rights = 0;
  // A pattern needs an existing database, but not an existing user: no Jones is ever added in this
  // test.
  EXPECT_FALSE(Config.AddDatabaseUser("NoSuch", "Jones", Read));
  ASSERT_TRUE(Config.AddDatabaseUser("Meals", "Jones", RightBit(drUpdate)));
  EXPECT_FALSE(Config.AddDatabaseUser("Meals", "JONES", Read));
  EXPECT_FALSE(Config.ModifyDatabaseUser("Meals", "Smith", Read));
  EXPECT_FALSE(Config.ModifyDatabaseUser("NoSuch", "Jones", Read));
  // Modifying replaces the mask and does not add to it: drUpdate is gone afterwards and drDelete
  // stands alone.
  ASSERT_TRUE(Config.ModifyDatabaseUser("Meals", "jones", RightBit(drDelete)));
  ASSERT_TRUE(Config.GetDatabaseUser("Meals", "Jones", Rights));
  EXPECT_EQ(Rights, RightBit(drDelete));
  EXPECT_FALSE(Config.DeleteDatabaseUser("NoSuch", "Jones"));
  EXPECT_FALSE(Config.DeleteDatabaseUser("Meals", "Smith"));
  TStringList Patterns;
  EXPECT_FALSE(Config.GetDatabaseUserList("NoSuch", Patterns));

  ASSERT_TRUE(Config.AddProcedure("Print", "d"));
  EXPECT_FALSE(Config.AddProcedureUser("NoSuch", "Jones", 1));
  ASSERT_TRUE(Config.AddProcedureUser("Print", "Jones", 1));
  EXPECT_FALSE(Config.AddProcedureUser("Print", "Jones", 1));
  // A mask of 0 is allowed. The pattern stays in the list and can be read back, but it grants
  // nothing.
  ASSERT_TRUE(Config.ModifyProcedureUser("Print", "Jones", 0));
  ASSERT_TRUE(Config.GetProcedureUser("Print", "Jones", Rights));
  EXPECT_EQ(Rights, 0);
  EXPECT_FALSE(Config.CheckForProcedure("Jones", "Print"));
  ASSERT_TRUE(Config.DeleteProcedure("Print"));
  // The pattern went with its procedure, as it does for databases.
  EXPECT_FALSE(Config.GetProcedureUser("Print", "Jones", Rights));
}

TEST_F(ServerConfiguration, ChangesAreWrittenAtOnceAndMissesWriteNothing) {
  // None of these names exists, so nothing changes and the file must not appear.
  EXPECT_FALSE(Config.ModifyUser("Nobody", "x", "", false, 1));
  EXPECT_FALSE(Config.DeleteEvent("Nothing"));
  EXPECT_FALSE(Config.ModifyEventLastRun("Nothing"));
  EXPECT_FALSE(FileWritten());
  ASSERT_TRUE(Config.AddUser("Jones", "pw", "", false, 5));
  // No save was asked for: AddUser wrote the file itself and so left nothing pending, which is why
  // IsDirty is false.
  EXPECT_TRUE(FileWritten());
  EXPECT_FALSE(Config.IsDirty());
}

TEST_F(ServerConfiguration, ModifyingAnEventKeepsItsLastRun) {
  // Index 0 is Sunday and index 6 Saturday; Months[0] below is January.
  const TCairnConfigDays Days{true, false, false, false, false, false, true};
  TCairnConfigMonths Months{};
  Months[0] = true;
  ASSERT_TRUE(Config.AddEvent("Nightly", "Backups", rtDaily, EncodeDate(2024, 1, 1),
                              EncodeDate(2030, 1, 1), EncodeTime(2, 0, 0, 0),
                              EncodeTime(3, 0, 0, 0), 1, Days, 0, 1, Months));
  // Refused because the name is taken, whatever the case. The zeros do not matter, as nothing is
  // stored.
  EXPECT_FALSE(Config.AddEvent("NIGHTLY", "", rtOnce, 0, 0, 0, 0, 0, Days, 0, 1, Months));
  const TDateTime Start = EncodeDate(2024, 3, 5) + EncodeTime(2, 0, 30, 0);
  {
    // The clock is fixed just while the event is marked as in progress. That moment is kept as the
    // start of the run.
    TClockOverride Clock(Start);
    ASSERT_TRUE(Config.ModifyEventInProgress("Nightly", true));
  }
  TCairnConfigEvent Event;
  ASSERT_TRUE(Config.GetEvent("Nightly", Event));
  EXPECT_TRUE(Event.FInProgress);
  EXPECT_EQ(Event.FLastRun, 0);  // not before it completed
  // Runs after the override has ended, yet the last run must come out as Start. It is therefore
  // taken from the start noted when the event was marked in progress and not from the clock now,
  // so that mark has to come first.
  ASSERT_TRUE(Config.ModifyEventLastRun("Nightly"));
  ASSERT_TRUE(Config.ModifyEventInProgress("Nightly", false));

  // Moves the window from two to four o'clock and the interval from 1 to 2. The last run has to
  // survive, since the next due time is measured from it.
  ASSERT_TRUE(Config.ModifyEvent("Nightly", "Backups at four", rtDaily, EncodeDate(2024, 1, 1),
                                 EncodeDate(2030, 1, 1), EncodeTime(4, 0, 0, 0),
                                 EncodeTime(5, 0, 0, 0), 2, Days, 0, 1, Months));
  std::string Description;
  uint8_t RunType = 0, DayOfMonth = 9, DayOfWeek = 9;
  double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0, LastRun = 0;
  uint16_t Interval = 0;
  TCairnConfigDays GotDays{};
  TCairnConfigMonths GotMonths{};
  bool InProgress = true;
  // This overload hands out the fields one by one, with dates and times as plain doubles, where
  // the one above fills a whole record.
  ASSERT_TRUE(Config.GetEvent("nightly", Description, RunType, StartDate, EndDate, StartTime,
                              EndTime, Interval, GotDays, DayOfMonth, DayOfWeek, GotMonths, LastRun,
                              InProgress));
  EXPECT_EQ(Description, "Backups at four");
  EXPECT_EQ(RunType, rtDaily);
  EXPECT_EQ(StartTime, EncodeTime(4, 0, 0, 0));
  EXPECT_EQ(Interval, 2);
  EXPECT_EQ(GotDays, Days);
  EXPECT_EQ(GotMonths, Months);
  EXPECT_EQ(LastRun, Start);
  EXPECT_FALSE(InProgress);
  EXPECT_FALSE(Config.ModifyEventInProgress("Nothing", true));
}

TEST_F(ServerConfiguration, ATemporaryDirectoryIsCheckedOnlyAtStart) {
  const std::string Temp = Dir.Path() + "tmp/server";
  TStringList Authorized, Blocked;
  Authorized.Add("*");
  // Storing the setting neither creates the directory nor checks it; that waits for
  // CheckTemporaryDirectory, which makes it if it can.
  Config.ModifyServer(false, 5, 300, 30, 43200, 64, Temp, Authorized, Blocked);
  EXPECT_EQ(Config.TemporaryDirectory(), Temp);
  EXPECT_FALSE(std::filesystem::exists(Temp));
  Config.CheckTemporaryDirectory();
  EXPECT_TRUE(std::filesystem::is_directory(Temp));
  EXPECT_EQ(Config.TemporaryDirectory(), Temp);

  Dir.WriteFile("blocker", "a file");
  // A path below a plain file cannot be created. The change is accepted all the same, and the
  // check then falls back to the system's temporary directory.
  Config.ModifyServer(false, 5, 300, 30, 43200, 64, Dir.File("blocker") + "/tmp", Authorized,
                      Blocked);
  Config.CheckTemporaryDirectory();
  EXPECT_EQ(Config.TemporaryDirectory(), GetTempDirectory());
}

// ---- Through the engine's server administration

class ServerAdministration : public TServerFixture {
 protected:
  ServerAdministration() {
    // The factory goes in before the engine is initialized, so that the engine has what it needs
    // to build its server. The second name passed to Initialize comes back below as the error's
    // remote name.
    InstallServerManagerFactory(Engine);
    Engine.Initialize("cairn.lck", "DAZORO", "Cairn Database Server", "", 12005, 10, "", 12006, 1,
                      false, "", ConfigFile(), "");
  }
  // A derived destructor runs before its base's, so the engine is reset while what the base
  // fixture holds still exists.
  ~ServerAdministration() override { Engine.Reset(); }

  TCairnServerAdmin& Admin() { return Engine.ServerAdmin(); }
  TCairnServerConfiguration& Config() {
    // The interface returns a base type. The cast is unchecked and relies on the installed factory
    // having built this very class.
    return static_cast<TCairnServerConfiguration&>(Admin().Server()->Configuration());
  }
};

TEST_F(ServerAdministration, ReservedEmptyAndTakenDatabaseNamesAreRefused) {
  // Reserved names are refused in whatever case, and a name of blanks counts as empty.
  for (const char* Name : {"Memory", "memory", "MEMORY", "Remote_Query", "remote_query", "", "  "})
    EXPECT_EQ(Raised([&] { Admin().AddServerDatabase(Name, "", ""); }).ErrorCode(), 11293)
        << "'" << Name << "'";
  Admin().AddServerDatabase("Meals", "", Dir.Path() + "meals");
  const ECairnEngineError Duplicate =
      Raised([&] { Admin().AddServerDatabase("MEALS", "", Dir.Path() + "meals"); });
  EXPECT_EQ(Duplicate.ErrorCode(), 11295);
  // The error carries the name as the caller wrote it and not the stored "Meals".
  EXPECT_EQ(Duplicate.ErrorDatabaseName(), "MEALS");
  EXPECT_EQ(Duplicate.ErrorRemoteName(), "DAZORO");
  Dir.WriteFile("blocker", "a file");
  // A directory that cannot be made gives the same code as an invalid name, so the code alone does
  // not tell the two apart.
  EXPECT_EQ(Raised([&] {
              Admin().AddServerDatabase("Other", "", Dir.File("blocker") + "/x");
            }).ErrorCode(),
            11293);
}

TEST_F(ServerAdministration, UnknownNamesGiveTheirCodesInTheOrderOfTheChecks) {
  std::string Description, Path;
  bool IsAdmin = false;
  uint16_t Max = 0;
  // Each kind of entry has its own codes. For databases 11293 means refused, 11294 unknown and
  // 11295 taken; for users 11290 means an empty name, 11291 unknown and 11292 taken.
  EXPECT_EQ(Raised([&] { Admin().GetServerUser("Nobody", Description, IsAdmin, Max); }).ErrorCode(),
            11291);
  EXPECT_EQ(Raised([&] { Admin().GetServerDatabase("NoSuch", Description, Path); }).ErrorCode(),
            11294);
  EXPECT_EQ(Raised([&] { Admin().AddServerUser("", "pw", "", false, 1); }).ErrorCode(), 11290);
  EXPECT_EQ(Raised([&] { Admin().AddServerUser("Admin", "pw", "", false, 1); }).ErrorCode(), 11292);
  // An empty pattern is refused before the database is looked up.
  EXPECT_EQ(Raised([&] { Admin().AddServerDatabaseUser("NoSuch", "", 1); }).ErrorCode(), 11296);
  EXPECT_EQ(Raised([&] { Admin().AddServerDatabaseUser("NoSuch", "Jones", 1); }).ErrorCode(),
            11294);
  Admin().AddServerDatabase("Meals", "", "");
  Admin().AddServerDatabaseUser("Meals", "Jones", 1);
  // With pattern and database both valid, the duplicate is the last thing found. The full order is
  // empty pattern, unknown database, taken pattern.
  EXPECT_EQ(Raised([&] { Admin().AddServerDatabaseUser("Meals", "jones", 1); }).ErrorCode(), 11298);
  EXPECT_EQ(Raised([&] { Admin().DeleteServerDatabaseUser("Meals", "Smith"); }).ErrorCode(), 11297);
  // The same order holds for procedures: a blank pattern is reported although the procedure does
  // not exist either.
  EXPECT_EQ(Raised([&] { Admin().AddServerProcedureUser("NoSuch", " ", 1); }).ErrorCode(), 11302);
  EXPECT_EQ(Raised([&] { Admin().AddServerProcedureUser("NoSuch", "Jones", 1); }).ErrorCode(),
            11300);
  EXPECT_EQ(Raised([&] { Admin().DeleteServerEvent("Nothing"); }).ErrorCode(), 11306);
}

TEST_F(ServerAdministration, ATimeoutBelowAMinuteIsStoredAsOne) {
  TStringList Authorized, Blocked;
  Authorized.Add("*");
  Admin().ModifyServerConfig(false, 8, 10, 45, 600, 2, GetTempDirectory(), Authorized, Blocked);
  // The timeout is in seconds: the 10 passed above is raised to 60 and not refused.
  EXPECT_EQ(Config().Timeout(), 60);
  EXPECT_EQ(Config().MaxConnections(), 8);
  // The dead-session interval is given in seconds and the timer runs in milliseconds, so 45
  // becomes 45000. The change reaches the existing server's timer without a new Initialize.
  EXPECT_EQ(Admin().Server()->DeadSessionTimer().Interval(), 45000);
}

}  // namespace
}  // namespace cairn::server

// The local session: its settings and their defaults, the private directory, the password handler
// kept aside while the engine runs its own calls, the passwords with their reuse stack, and the
// databases it opens and shares by use count.

#include "engine/storage/session_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/support/os_layer.h"
#include "storage_test_helpers.h"

namespace cairn {
namespace {

using testing::TTempDirectory;

// Each test gets its own temporary directory, engine and started session, so settings, passwords
// and open databases changed in one test do not carry over into the next. Tests work on the
// session through Session() and reach for FEngine only to change engine-wide state, start a second
// session or close this one.
class SessionManager : public ::testing::Test {
 protected:
  SessionManager() {
    FEngine.Initialize();
    // StartSession hands the new session back through its reference argument. The nullptr
    // initializer of FSession has already run when the constructor body starts, so it cannot
    // overwrite this value.
    FEngine.StartSession(FSession);
  }
  TCairnSessionManager& Session() { return *FSession; }

  // Members are destroyed in reverse order, so declaring the directory first keeps it in existence
  // until the engine, and whatever it still has open there, is gone.
  TTempDirectory FDirectory;
  TCairnEngineManager FEngine;
  TCairnSessionManager* FSession = nullptr;
};

TEST_F(SessionManager, StartsWithTheDefaultsOfASession) {
  EXPECT_EQ(Session().Progress(), 20);
  // Follows from the 20 steps above: 100 / 20 = 5.
  EXPECT_EQ(Session().GetProgressPercent(), 5);
  EXPECT_EQ(Session().FLockRetries, 15);
  EXPECT_EQ(Session().FLockWait, 100);
  EXPECT_EQ(Session().FLockProtocol, 0);
  EXPECT_FALSE(Session().FForceBufferFlush);
  EXPECT_FALSE(Session().FStrictChangeDetection);
  EXPECT_FALSE(Session().IsRemote());
  EXPECT_FALSE(Session().Connected());
  EXPECT_EQ(Session().Address(), "127.0.0.1");
  EXPECT_EQ(Session().Port(), 12005);
  EXPECT_EQ(Session().GetRemoteLocation(), "");
  EXPECT_EQ(Session().GetPrivateDirectory(), GetTempDirectory());
  EXPECT_FALSE(Session().HasOpenDirectories());
}

TEST_F(SessionManager, ProgressStepsGiveTheSmallestPercentageChange) {
  const struct {
    uint16_t Steps;
    // The percentage is 100 divided by the steps with the fraction dropped: 3 steps give 33, and
    // 101 steps give 0. Zero steps must not reach the division and count as 100, the same as one
    // step.
    int32_t Percent;
  } cases[] = {{0, 100}, {1, 100}, {3, 33}, {20, 5}, {101, 0}};
  for (const auto& c : cases) {
    Session().SetProgress(c.Steps);
    EXPECT_EQ(Session().GetProgressPercent(), c.Percent) << c.Steps;
  }
}

TEST_F(SessionManager, LocalSettersStoreWithoutAConnection) {
  // A local session has nothing to send: the setters only store.
  Session().SetLockRetries(3);
  Session().SetLockWait(250);
  Session().SetLockProtocol(1);
  Session().SetStrictChangeDetection(true);
  Session().SetForceBufferFlush(true);
  EXPECT_EQ(Session().FLockRetries, 3);
  EXPECT_EQ(Session().FLockWait, 250);
  EXPECT_EQ(Session().FLockProtocol, 1);
  EXPECT_TRUE(Session().FStrictChangeDetection);
  EXPECT_TRUE(Session().FForceBufferFlush);
  // Remote but not logged in: still nothing goes out, so no connection is needed.
  Session().SetIsRemote(true);
  Session().SetLockWait(300);
  EXPECT_EQ(Session().FLockWait, 300);
  // The same call returns an empty string while the session is local. Once it is remote and no
  // host has been set, the default address is the answer.
  EXPECT_EQ(Session().GetRemoteLocation(), "127.0.0.1");
  Session().SetHost("kitchen-server");
  // A host name, once set, takes precedence over the address.
  EXPECT_EQ(Session().GetRemoteLocation(), "kitchen-server");
}

TEST_F(SessionManager, PrivateDirectoryIsTrimmedAndEndsWithASeparator) {
  // The directory's path already ends with a separator, so "work" can be appended directly. The
  // outer blanks must go before the separator is added, or it would land after them.
  Session().SetPrivateDirectory("  " + FDirectory.Path() + "work  ");
  EXPECT_EQ(Session().GetPrivateDirectory(), FDirectory.Path() + "work/");
  Session().SetPrivateDirectory(FDirectory.Path());
  EXPECT_EQ(Session().GetPrivateDirectory(), FDirectory.Path());
  // A trailing backslash counts as a separator too, so no slash is added behind it.
  Session().SetPrivateDirectory("C:\\Temp\\");
  EXPECT_EQ(Session().GetPrivateDirectory(), "C:\\Temp\\");
  // Empty reads back as the current directory.
  Session().SetPrivateDirectory("");
  EXPECT_EQ(Session().GetPrivateDirectory(), GetCurrentDirectoryPath() + "/");
}

TEST_F(SessionManager, InsideEngineKeepsThePasswordHandlerAside) {
  std::string asked;
  // The comma operator appends to the log and then yields true, so one string records which
  // handlers ran and in what order.
  Session().SetOnPassword([&](TCairnSessionManager&) { return asked += "application", true; });
  Session().SetInsideEngine(true);
  // A handler set for the engine's own call is the one asked meanwhile.
  Session().SetOnPassword([&](TCairnSessionManager&) { return asked += "engine", false; });
  EXPECT_FALSE(Session().AskForPassword());
  Session().SetInsideEngine(true);  // unchanged: the saved handler stays the application's
  // Leaving the engine puts the application's handler back in place of the one set meanwhile.
  Session().SetInsideEngine(false);
  EXPECT_TRUE(Session().AskForPassword());
  EXPECT_EQ(asked, "engineapplication");
  Session().SetInsideEngine(false);  // unchanged: nothing is put back
  EXPECT_TRUE(Session().AskForPassword());

  Session().SetOnPassword(nullptr);
  EXPECT_FALSE(Session().AskForPassword());
}

TEST_F(SessionManager, IsServerOnlyOutsideTheEnginesOwnCalls) {
  EXPECT_FALSE(Session().IsServer());
  FEngine.SetIsServer(true);
  EXPECT_TRUE(Session().IsServer());
  // The engine's server flag is still set here; being inside the engine is enough to make the
  // answer false.
  Session().SetInsideEngine(true);
  EXPECT_FALSE(Session().IsServer());
}

TEST_F(SessionManager, PasswordsAreKeptOnceAndTakenBackFromTheReuseStack) {
  Session().AddPassword("Kitchen");
  Session().AddPassword("Kitchen");
  Session().AddPassword("");
  Session().AddPassword("Pantry");
  // Four calls leave two entries, because the repeated name and the empty password are not added.
  EXPECT_EQ(Session().PasswordList().Count(), 2);
  TCairnPassword* kitchen = Session().GetDataPassword("Kitchen");
  ASSERT_NE(kitchen, nullptr);
  // Passwords are matched with regard to case, unlike database names.
  EXPECT_EQ(Session().GetDataPassword("kitchen"), nullptr);

  Session().DeletePassword("Nobody's");  // unknown: nothing happens
  Session().DeletePassword("Kitchen");
  EXPECT_FALSE(Session().CheckForPassword("Kitchen"));
  // A deleted password leaves the list but its entry is kept on the stack, which is what the next
  // add draws from.
  EXPECT_EQ(Session().PasswordList().StackCount(), 1);
  // Added again, the stacked entry comes back instead of a new one.
  Session().AddPassword("Kitchen");
  EXPECT_EQ(Session().GetDataPassword("Kitchen"), kitchen);
  EXPECT_EQ(Session().PasswordList().StackCount(), 0);
  EXPECT_EQ(Session().FindPasswordByDigest(kitchen->EncipheredDigest()), kitchen);

  Session().DeleteAllPasswords();
  EXPECT_EQ(Session().PasswordList().Count(), 0);
  // Both listed entries, Kitchen and Pantry, move to the stack.
  EXPECT_EQ(Session().PasswordList().StackCount(), 2);
}

TEST_F(SessionManager, OneDirectoryOpenedTwiceIsOneDatabaseWithTwoUses) {
  TCairnDatabaseManager* first = Session().OpenDatabase("Data", FDirectory.Path());
  // Names are compared without regard to case, and blanks around the name and the path are
  // dropped, so this matches the first open and raises its use count.
  TCairnDatabaseManager* second = Session().OpenDatabase(" data ", " " + FDirectory.Path() + " ");
  ASSERT_EQ(first, second);
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_GT(first->Handle(), 0);
  // The first close only lowers the count from 2 to 1; the database stays listed until the second
  // close brings it to 0.
  Session().CloseDatabase(first);
  EXPECT_TRUE(Session().HasOpenDirectories());
  EXPECT_EQ(Session().DatabaseManagers().size(), 1u);
  Session().CloseDatabase(first);
  EXPECT_FALSE(Session().HasOpenDirectories());
}

TEST_F(SessionManager, CompareNamesDecidesWhetherANameOfTheSameDirectoryIsReused) {
  TCairnDatabaseManager* data = Session().OpenDatabase("Data", FDirectory.Path());
  TCairnDatabaseManager* other = Session().OpenDatabase("Other", FDirectory.Path());
  // By default the name has to match as well, so one directory opened under two names gives two
  // databases.
  EXPECT_NE(data, other);
  // With name comparison off, the directory alone decides. Both open databases match it, and the
  // one opened first is returned with its count raised to 2, so "Third" is never added.
  TCairnDatabaseManager* reused =
      Session().OpenDatabase("Third", FDirectory.Path(), false, false, false);
  EXPECT_EQ(reused, data);
  EXPECT_EQ(data->UseCount(), 2);
  EXPECT_EQ(Session().DatabaseManagers().size(), 2u);
}

TEST_F(SessionManager, MemoryInAnyCaseIsTheInMemoryDatabase) {
  TCairnDatabaseManager* memory = Session().OpenDatabase("MEMORY", "");
  EXPECT_TRUE(memory->GetInMemory());
  EXPECT_EQ(memory->Directory(), "");
  EXPECT_EQ(Session().OpenDatabase("memory", ""), memory);
  // The name stands for the in-memory database only when the path is empty. With a path it is an
  // ordinary name, and the directory gets its closing separator.
  TCairnDatabaseManager* work = Session().OpenDatabase("Memory", "Temp");
  EXPECT_NE(work, memory);
  EXPECT_EQ(work->Directory(), "Temp/");
  // Any other name without a path is the current directory.
  TCairnDatabaseManager* here = Session().OpenDatabase("", "");
  EXPECT_EQ(here->Directory(), GetCurrentDirectoryPath() + "/");
  EXPECT_FALSE(here->GetInMemory());
}

TEST_F(SessionManager, NewDatabasesTakeTheKeepOpenSettingAndAShortenedName) {
  const std::string longName(70, 'N');
  TCairnDatabaseManager* database = Session().OpenDatabase(longName, FDirectory.Path(), true);
  // Of the 70 characters the first 60 are kept.
  EXPECT_EQ(database->Name(), std::string(60, 'N'));
  EXPECT_TRUE(database->KeepTablesOpen());
  // The shortened name is the one a second open compares with.
  EXPECT_EQ(Session().OpenDatabase(longName, FDirectory.Path()), database);
}

TEST_F(SessionManager, ClosingADatabaseOfAnotherSessionChangesNothing) {
  TCairnSessionManager* other = nullptr;
  FEngine.StartSession(other);
  TCairnDatabaseManager* mine = Session().OpenDatabase("Data", FDirectory.Path());
  TCairnDatabaseManager* theirs = other->OpenDatabase("Data", FDirectory.Path());
  // The handles are equal across the two sessions, so a handle alone cannot tell whose database is
  // meant. Without this precondition the close below would prove nothing.
  ASSERT_EQ(mine->Handle(), theirs->Handle());
  Session().CloseDatabase(theirs);
  EXPECT_EQ(theirs->UseCount(), 1);
  EXPECT_EQ(mine->UseCount(), 1);
  other->CloseDatabase(theirs);
  other->CloseDatabase(theirs);  // gone already: nothing happens
  EXPECT_FALSE(other->HasOpenDirectories());
  EXPECT_TRUE(Session().HasOpenDirectories());
}

TEST_F(SessionManager, CallbackObjectGoesWithTheSession) {
  bool freed = false;
  // The session takes ownership through the unique_ptr; the flag is a local that outlives it, so
  // it can still be read after the session is closed.
  Session().SetCallbackSessionObject(std::make_unique<testing::TFreedFlag>(freed));
  FEngine.CloseSession(FSession);
  EXPECT_TRUE(freed);
}

}  // namespace
}  // namespace cairn

// The engine component and the engine instance: explicit initialisation, settings with the
// manager's bounds and the inactive-only rule, activation with its events and server settings,
// the session registry, statement kinds, locales, words and text forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "components_fixture.h"
#include "engine/storage/server_admin.h"
#include "engine/storage/signature.h"
#include "tests/engine/access/session_kind_fixture.h"

namespace cairn {
namespace {

using testing::ComponentErrorOf;
using testing::TComponentsTest;
using testing::TSessionKindTest;

// Exercises the engine component, the one engine instance behind it and the sessions registered
// there. The first test tears the components down and builds them again itself, while the later
// ones start from the fixture's inactive engine. Settings go in through the component and show up
// in the manager, activation passes the server settings on and locks them against change, and
// deactivation unlocks them and closes the sessions. The last case runs once for each kind of
// session.
TEST(EngineComponents, AreMadeOnlyByTheExplicitInitialisation) {
  // Starts from the torn-down state, so the checks do not depend on what ran earlier in the same
  // program.
  FinalizeEngineComponents();
  EXPECT_EQ(GlobalEngine(), nullptr);
  EXPECT_EQ(DefaultSession(), nullptr);
  EXPECT_EQ(EngineInstance(), nullptr);

  InitializeEngineComponents();
  TCairnEngine* engine = GlobalEngine();
  TCairnSession* session = DefaultSession();
  // These two must stop the test on failure, because both pointers are dereferenced next.
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->SessionName(), "Default");
  EXPECT_FALSE(session->Active());
  EXPECT_FALSE(engine->Active());
  EXPECT_EQ(&GetEngineManager(), &EngineInstance()->EngineManager());

  // A second initialisation changes nothing: pointers taken after the first one stay good.
  InitializeEngineComponents();
  EXPECT_EQ(GlobalEngine(), engine);
  EXPECT_EQ(DefaultSession(), session);

  FinalizeEngineComponents();
  EXPECT_EQ(GlobalEngine(), nullptr);
  EXPECT_EQ(EngineInstance(), nullptr);
  // A session cannot be constructed while there is no engine instance.
  EXPECT_THROW(TCairnSession(), EDatabaseError);
}

class EngineComponent : public TComponentsTest {};

TEST_F(EngineComponent, SettingsKeepTheManagersBoundsAndExtensionsGainTheirDot) {
  TCairnEngine& engine = Engine();
  // Values below the minimum are raised to it without an error: 1000 becomes 32768, 5 becomes 32
  // and -1 becomes 8192.
  engine.SetMaxTableIndexBufferSize(1000);
  engine.SetMaxTableBlobBufferCount(5);
  engine.SetMaxTableDataBufferSize(-1);
  EXPECT_EQ(engine.MaxTableIndexBufferSize(), 32768);
  EXPECT_EQ(engine.MaxTableBlobBufferCount(), 32);
  EXPECT_EQ(engine.MaxTableDataBufferSize(), 8192);
  // The adjusted value is already in the manager, before any activation.
  EXPECT_EQ(Manager().MaxIndexBufferSize(), 32768u);

  // A missing dot is added and an existing one is not doubled. Empty text does not stick: the data
  // extension still reads ".dat".
  engine.SetTableIndexExtension("ndx");
  EXPECT_EQ(engine.TableIndexExtension(), ".ndx");
  engine.SetTableBlobBackupExtension(".bb2");
  EXPECT_EQ(engine.TableBlobBackupExtension(), ".bb2");
  engine.SetTableDataExtension("");
  EXPECT_EQ(engine.TableDataExtension(), ".dat");
  EXPECT_EQ(Manager().IndexExtension(), ".ndx");

  engine.SetTableFilterIndexThreshhold(40);
  // Out of range, and handled differently from the buffer sizes: 150 is dropped and the earlier 40
  // stays, with no clamping to a limit.
  engine.SetTableFilterIndexThreshhold(150);
  EXPECT_EQ(engine.TableFilterIndexThreshhold(), 40);
  // Zero is not accepted either, and the count still reads 100.
  engine.SetTableMaxReadLockCount(0);
  EXPECT_EQ(engine.TableMaxReadLockCount(), 100);
}

TEST_F(EngineComponent, AnActiveEngineRefusesChangedSettingsAndAcceptsEqualOnes) {
  TCairnEngine& engine = Engine();
  engine.SetActive(true);
  // One setting per entry: SetEqual passes the value already in force, SetOther a different one,
  // and Unchanged reads it back.
  struct TCase {
    const char* Setting;
    std::function<void()> SetEqual;
    std::function<void()> SetOther;
    std::function<bool()> Unchanged;
  };
  // The equal values are the ones a fresh engine has, so a changed default breaks this table too.
  // "idx" counts as equal to ".idx", which means the dot is added before the comparison is made.
  const std::vector<TCase> cases = {
      {"LockFileName", [&] { engine.SetLockFileName("cairn.lck"); },
       [&] { engine.SetLockFileName("other.lck"); },
       [&] { return engine.LockFileName() == "cairn.lck"; }},
      {"MaxTableIndexBufferSize", [&] { engine.SetMaxTableIndexBufferSize(65536); },
       [&] { engine.SetMaxTableIndexBufferSize(1000); },
       [&] { return engine.MaxTableIndexBufferSize() == 65536; }},
      {"TableIndexExtension", [&] { engine.SetTableIndexExtension("idx"); },
       [&] { engine.SetTableIndexExtension(".ix"); },
       [&] { return engine.TableIndexExtension() == ".idx"; }},
      {"EngineType", [&] { engine.SetEngineType(etClient); },
       [&] { engine.SetEngineType(etServer); }, [&] { return engine.EngineType() == etClient; }},
      {"EngineSignature", [&] { engine.SetEngineSignature(DEFAULT_ENGINE_SIGNATURE); },
       [&] { engine.SetEngineSignature("'Another'"); },
       [&] { return engine.EngineSignature() == DEFAULT_ENGINE_SIGNATURE; }},
      {"TableWriteLockTimeout", [&] { engine.SetTableWriteLockTimeout(90); },
       [&] { engine.SetTableWriteLockTimeout(5); },
       [&] { return engine.TableWriteLockTimeout() == 90; }},
      {"CreateTempTablesInDatabase", [&] { engine.SetCreateTempTablesInDatabase(false); },
       [&] { engine.SetCreateTempTablesInDatabase(true); },
       [&] { return !engine.CreateTempTablesInDatabase(); }},
      {"ServerMainPort", [&] { engine.SetServerMainPort(12005); },
       [&] { engine.SetServerMainPort(13000); }, [&] { return engine.ServerMainPort() == 12005; }},
      {"ServerEncryptionPassword",
       [&] { engine.SetServerEncryptionPassword(DEFAULT_ENCRYPTION_PASSWORD); },
       [&] { engine.SetServerEncryptionPassword("another"); },
       [&] { return engine.ServerEncryptionPassword() == DEFAULT_ENCRYPTION_PASSWORD; }},
  };
  for (const TCase& c : cases) {
    // Names the setting in the output of a failing check, since all entries share the same lines.
    SCOPED_TRACE(c.Setting);
    EXPECT_EQ(ComponentErrorOf(c.SetEqual), "(none)");
    EXPECT_EQ(ComponentErrorOf(c.SetOther),
              "Cannot perform this operation when the engine is active");
    // The refusal has to come before the value is stored, so a failed setter leaves no trace.
    EXPECT_TRUE(c.Unchanged());
  }
  engine.SetActive(false);
  // The same call that was refused above works once the engine is inactive.
  engine.SetLockFileName("other.lck");
  EXPECT_EQ(engine.LockFileName(), "other.lck");
}

TEST_F(EngineComponent, EveryEngineComponentIsAViewOnTheOneInstance) {
  TCairnEngine& global = Engine();
  {
    // Lives just for this block, so the checks after it show that its destruction neither
    // deactivates the engine nor takes the instance away.
    TCairnEngine second;
    EXPECT_EQ(&second.Instance(), &global.Instance());
    second.SetLockFileName("shared.lck");
    EXPECT_EQ(global.LockFileName(), "shared.lck");
    second.SetActive(true);
    EXPECT_TRUE(global.Active());
  }
  // The instance stays while any engine component does.
  EXPECT_EQ(EngineInstance(), &global.Instance());
  EXPECT_TRUE(global.Active());
}

TEST_F(EngineComponent, ActivationHandsTheServerSettingsToTheServerInTheirOrder) {
  TCairnEngine& engine = Engine();
  // Everything is set while the engine is inactive, because an active one refuses changes.
  engine.SetEngineType(etServer);
  engine.SetServerName("AGENCY");
  engine.SetServerMainPort(13005);
  engine.SetServerAdminThreadCacheSize(2);
  engine.SetServerConfigFileName("agency.scf");
  engine.SetLockFileName("agency.lck");
  TCairnServerArguments given;
  // The factory copies the arguments and returns a null manager, so the test can read what a
  // server would be given without running one.
  Manager().ServerAdmin().SetServerManagerFactory(
      [&](TCairnEngineManager&, const TCairnServerArguments& Arguments) {
        given = Arguments;
        return std::unique_ptr<TCairnServerManager>();
      });
  engine.SetActive(true);
  // The lock file name goes to the manager itself and is not among the server arguments checked
  // below.
  EXPECT_EQ(Manager().LockFileName(), "agency.lck");
  EXPECT_EQ(given.ServerName, "AGENCY");
  EXPECT_EQ(given.ServerDescription, "Cairn Database Server");
  EXPECT_EQ(given.ServerMainAddress, "");
  EXPECT_EQ(given.ServerMainPort, 13005);
  // Values not set above arrive as defaults, such as 10 for this cache and 12006 for the admin
  // port, next to the changed 13005 and 2.
  EXPECT_EQ(given.ServerMainThreadCacheSize, 10);
  EXPECT_EQ(given.ServerAdminPort, 12006);
  EXPECT_EQ(given.ServerAdminThreadCacheSize, 2);
  EXPECT_FALSE(given.ServerEncryptedOnly);
  EXPECT_EQ(given.ServerConfigFileName, "agency.scf");
  // Both server passwords default to the one built-in encryption password.
  EXPECT_EQ(given.ServerEncryptionPassword, DEFAULT_ENCRYPTION_PASSWORD);
  EXPECT_EQ(given.ServerConfigPassword, DEFAULT_ENCRYPTION_PASSWORD);
}

TEST_F(EngineComponent, TheBuiltInEncryptionPasswordIsElevenLowerCaseLetters) {
  EXPECT_EQ(DEFAULT_ENCRYPTION_PASSWORD.size(), 11u);
  // all_of is also true for empty text, so this check relies on the length check above.
  EXPECT_TRUE(std::all_of(DEFAULT_ENCRYPTION_PASSWORD.begin(), DEFAULT_ENCRYPTION_PASSWORD.end(),
                          [](char C) { return C >= 'a' && C <= 'z'; }));
  // The session's and the server's defaults come from the same constant, so changing it moves both
  // together.
  EXPECT_EQ(DefaultSession()->RemoteEncryptionPassword(), DEFAULT_ENCRYPTION_PASSWORD);
  EXPECT_EQ(Engine().ServerConfigPassword(), DEFAULT_ENCRYPTION_PASSWORD);
}

TEST_F(EngineComponent, StartupRunsBeforeTheManagerIsInitialisedAndShutdownAfterItsReset) {
  std::vector<std::string> seen;
  // Each handler notes whether the manager is initialised at the moment it runs, which turns the
  // order of events into text that can be compared.
  Engine().SetOnStartup([&](TCairnEngineInstance& Sender) {
    seen.push_back(Sender.EngineManager().Initialized() ? "startup after" : "startup before");
  });
  Engine().SetOnShutdown([&](TCairnEngineInstance& Sender) {
    seen.push_back(Sender.EngineManager().Initialized() ? "shutdown before" : "shutdown after");
  });
  Engine().SetActive(true);
  // Activating an active engine does nothing, so the startup handler must not be recorded twice.
  Engine().SetActive(true);
  Engine().SetActive(false);
  EXPECT_EQ(seen, (std::vector<std::string>{"startup before", "shutdown after"}));
}

TEST_F(EngineComponent, AFailingStartupLeavesTheEngineInactive) {
  Engine().SetOnStartup([](TCairnEngineInstance&) { throw EDatabaseError("no start"); });
  // The handler's exception comes out of SetActive with its own message.
  EXPECT_EQ(ComponentErrorOf([] { GlobalEngine()->SetActive(true); }), "no start");
  EXPECT_FALSE(Engine().Active());
  TCairnSession session;
  session.SetSessionName("Work");
  // Opening a session brings up an inactive engine, so the startup handler throws again here and
  // the session stays closed.
  EXPECT_THROW(session.Open(), EDatabaseError);
  EXPECT_FALSE(session.Active());
}

TEST_F(EngineComponent, TheRegistryFindsSessionsByNameIgnoringCase) {
  TCairnSession work;
  work.SetSessionName("Work");
  TCairnEngine& engine = Engine();
  // An empty name stands for the default session.
  EXPECT_EQ(engine.FindSession(""), DefaultSession());
  EXPECT_EQ(engine.FindSession("WORK"), &work);
  EXPECT_EQ(engine.FindSession("Other"), nullptr);
  // FindSession answers an unknown name with null, GetSessionByName raises.
  EXPECT_EQ(ComponentErrorOf([&] { engine.GetSessionByName("Other"); }),
            "Session name 'Other' is not valid");
  TStringList names;
  // Names come in order of registration, with the default session first, and GetSession uses the
  // same positions.
  engine.GetSessionNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "Default");
  EXPECT_EQ(names[1], "Work");
  EXPECT_EQ(engine.SessionCount(), 2);
  EXPECT_EQ(engine.GetSession(1), &work);
}

TEST_F(EngineComponent, OpenSessionMakesAMissingSessionAndActivatesIt) {
  TCairnSession& made = Engine().OpenSession("Reports");
  EXPECT_TRUE(made.Active());
  EXPECT_EQ(made.SessionName(), "Reports");
  // The name is matched ignoring case, so "reports" finds the session made above and the count
  // stays at two: the default one and this one.
  EXPECT_EQ(&Engine().OpenSession("reports"), &made);
  EXPECT_EQ(Engine().SessionCount(), 2);
  // Kept by the engine: it goes with the instance.
}

TEST(SQLStatementType, CodesSixToSeventeenAreNotTheOrdinals) {
  // Samples both sides of each jump in the numbering. Codes outside the range, such as -1 and 23,
  // give stUnknown just as 0 does.
  const std::vector<std::pair<int32_t, TSQLStatementType>> cases = {
      {0, stUnknown},           {1, stSelect},
      {5, stCreateTable},       {6, stAlterTable},
      {7, stEmptyTable},        {13, stUpgradeTable},
      {14, stDropTable},        {15, stRenameTable},
      {16, stCreateIndex},      {17, stDropIndex},
      {18, stStartTransaction}, {20, stCommitTransaction},
      {22, stRestore},          {23, stUnknown},
      {-1, stUnknown}};
  for (const auto& [code, type] : cases) EXPECT_EQ(SQLStatementTypeOf(code), type) << code;
}

TEST_F(EngineComponent, LocaleQueriesNeedAnActiveEngine) {
  TStringList names;
  // Both queries raise while the engine is inactive, and the same calls succeed after activation.
  EXPECT_EQ(ComponentErrorOf([&] { Engine().GetLocaleNames(names); }),
            "Cannot perform this operation when the engine is not active");
  EXPECT_EQ(ComponentErrorOf([&] { Engine().IsValidLocale(0); }),
            "Cannot perform this operation when the engine is not active");
  Engine().SetActive(true);
  EXPECT_TRUE(Engine().IsValidLocale(0));
  Engine().GetLocaleNames(names);
  // Must stop the test if the list is empty, since the next line reads its first entry.
  ASSERT_GT(names.Count(), 0);
  const std::string first = names[0];
  EXPECT_TRUE(Engine().IsValidLocaleConstant(first));
  // A round trip from name to identifier and back has to end at the same name.
  EXPECT_EQ(Engine().ConvertIDToLocaleConstant(Engine().ConvertLocaleConstantToID(first)), first);
}

TEST_F(EngineComponent, WordsAndTextFormsAreTheEnginesOwn) {
  std::string spaces;
  std::string includes;
  TStringList stopWords;
  TCairnEngine::GetDefaultTextIndexParams(stopWords, spaces, includes);
  EXPECT_EQ(stopWords.Count(), 22);
  // Compared as unsigned bytes: where char is signed, values above 127 would count as negative and
  // sort first.
  EXPECT_TRUE(std::is_sorted(spaces.begin(), spaces.end(), [](char A, char B) {
    return static_cast<uint8_t>(A) < static_cast<uint8_t>(B);
  }));
  EXPECT_NE(spaces.find(' '), std::string::npos);
  EXPECT_NE(includes.find('a'), std::string::npos);
  EXPECT_EQ(includes.find(' '), std::string::npos);

  TCairnStringList words;
  // Four words go in and three come out, because "Hot" and "hot" are one entry. The lookup of
  // "SOUP" below ignores case as well.
  Engine().BuildWordList("Notes", "Text", "Hot meals, hot soup", words, " ,", includes, false,
                         false);
  EXPECT_EQ(words.Count(), 3);
  int32_t at = 0;
  EXPECT_TRUE(words.Find("SOUP", at));

  // A quote inside the text is doubled and the whole is put in quotes, so O'Neil becomes
  // 'O''Neil'.
  EXPECT_EQ(TCairnEngine::QuotedSQLStr("O'Neil"), "'O''Neil'");
  const TDateTime day = TCairnEngine::AnsiStrToDate("2024-03-05");
  EXPECT_EQ(TCairnEngine::DateToAnsiStr(day), "2024-03-05");
  EXPECT_EQ(TCairnEngine::FloatToAnsiStr(TCairnEngine::AnsiStrToFloat("2.5")), "2.5");
  EXPECT_TRUE(TCairnEngine::AnsiStrToBoolean("TRUE"));
}

// The cases that run on a local and on a remote session of the server program.
class EngineOnSession : public TSessionKindTest {};

TEST_P(EngineOnSession, DeactivatingTheEngineClosesEverySession) {
  // Made before the sessions: their shutdown handlers fire again as they go.
  std::vector<std::string> closed;
  TCairnSession first;
  Aim(first, "First");
  TCairnSession second;
  Aim(second, "Second");
  // The handlers append to the shared list, so its order is the order in which the sessions close.
  first.SetOnShutdown([&](TCairnSession& S) { closed.push_back(S.SessionName()); });
  second.SetOnShutdown([&](TCairnSession& S) { closed.push_back(S.SessionName()); });
  DefaultSession()->SetOnShutdown([&](TCairnSession& S) { closed.push_back(S.SessionName()); });
  first.Open();
  second.Open();
  // The default session is counted although the test does not open it itself, and it appears among
  // the closed ones below.
  EXPECT_EQ(Manager().SessionCount(), 3);
  Engine().SetActive(false);
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_FALSE(DefaultSession()->Active());
  // The last registered first.
  EXPECT_EQ(closed, (std::vector<std::string>{"Second", "First", "Default"}));
  // Once active again, the sessions open as they were set up: a remote one logs in anew.
  DefaultSession()->SetOnShutdown({});  // it outlives the list
  // No explicit activation is needed: opening the session starts the engine again.
  first.Open();
  EXPECT_TRUE(first.Active());
  // The session keeps its kind through the restart: local stays local and remote stays remote.
  EXPECT_EQ(first.SessionManager()->IsRemote(), Remote());
}

// Supplies the session kinds to the parameterised case above, which has no parameters to run with
// otherwise.
INSTANTIATE_FOR_SESSION_KINDS(EngineOnSession);

}  // namespace
}  // namespace cairn

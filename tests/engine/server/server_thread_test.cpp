// The main listener's request table, the sessions' rights and in-memory areas, the login block
// and the log's masking, in-process.

#include "engine/server/server_thread.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/access/remote_login.h"
#include "engine/cursor/cursor.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_verifier.h"
#include "engine/server/server_log.h"
#include "engine/server/socket_listener.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/errors.h"
#include "engine/storage/file.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "tests/engine/server/server_test_helpers.h"
#include "tests/engine/server/wire_test_helpers.h"

namespace cairn::server {
namespace {

using testing::Raised;
using testing::TFakeConnection;
using testing::TServerFixture;

// ---- The request table

TEST(ServerRequestTable, EveryRequestOfTheProtocolHasItsEntryAndRight) {
  // An empty Right is std::nullopt, which differs from every right, whatever its numeric value. So
  // {130, {}} demands an entry that asks for no right at all, while {131, drBackup} demands
  // exactly that one.
  struct TCase {
    uint16_t Code;
    std::optional<TDatabaseRight> Right;
  };
  // The table of the main server, with the right each request needs before it acts.
  const TCase Table[] = {
      {40, {}},          {41, {}},        {50, {}},         {60, {}},         {70, {}},
      {80, {}},          {90, {}},        {100, {}},        {110, {}},        {120, {}},
      {130, {}},         {131, drBackup}, {132, drRestore}, {133, drRestore}, {140, {}},
      {150, drRead},     {160, {}},       {170, {}},        {180, {}},        {190, {}},
      {200, {}},         {210, {}},       {220, {}},        {230, {}},        {240, {}},
      {250, {}},         {260, {}},       {270, drInsert},  {280, drUpdate},  {290, drDelete},
      {300, {}},         {310, {}},       {320, {}},        {330, {}},        {340, {}},
      {350, {}},         {360, {}},       {370, {}},        {380, {}},        {390, {}},
      {400, {}},         {410, {}},       {420, {}},        {430, {}},        {440, {}},
      {450, {}},         {451, {}},       {470, drCreate},  {480, drAlter},   {490, drMaintain},
      {500, drMaintain}, {510, drDelete}, {520, drDrop},    {530, drRename},  {540, drMaintain},
      {550, drCreate},   {560, drInsert}, {570, {}},        {580, drInsert},  {590, {}},
      {600, drCreate},   {610, drCreate}, {620, drDrop},    {630, drDrop},    {640, {}},
      {650, {}},         {660, {}},       {670, {}},        {680, {}},        {690, {}},
      {700, {}},         {710, {}},       {720, {}},        {730, {}},        {740, {}},
      {750, {}},         {760, {}},       {790, {}},        {800, {}},        {810, {}},
      {820, {}},         {830, drCreate}, {840, {}},        {900, {}},        {901, {}},
      {990, {}},         {1090, {}},      {1100, {}},       {1240, {}},       {1250, {}},
      {1251, {}},        {1270, {}},      {1280, {}},       {1290, {}},       {1300, {}},
      {1310, {}},        {1320, {}},      {1330, {}},       {1340, drInsert}, {1350, drUpdate},
      {1360, drDelete},
  };
  for (const TCase& Case : Table) {
    const TCairnServerThread::TRequestEntry* Entry = TCairnServerThread::FindRequest(Case.Code);
    // The assertion stops the test on a null entry, because the next two checks dereference it.
    // The streamed code tells which row of the table failed.
    ASSERT_NE(Entry, nullptr) << Case.Code;
    EXPECT_EQ(Entry->Code, Case.Code);
    EXPECT_EQ(Entry->Right, Case.Right) << Case.Code;
  }
  // The handshake codes go their own way; administration codes, 770 and a callback answer
  // outside a callback wait are not served here.
  for (const uint16_t Code : {0, 1, 10, 20, 30, 770, 780, 850, 860, 1050, 1110, 1190, 1230, 2})
    EXPECT_EQ(TCairnServerThread::FindRequest(Code), nullptr) << Code;
}

TEST(ServerRequestTable, DuringACallbackOnlyPasswordsIdentityTimeAndFilterBlobReadsAreServed) {
  // Two inputs decide: the request code and the type of the callback being waited for. These codes
  // are accepted under each of the four types tried, so for them the type makes no difference.
  for (const uint16_t Code : {80, 90, 100, 1090, 1100, 1240, 1250})
    for (const uint16_t Type : {0, 1, 2, 6})
      EXPECT_TRUE(TCairnServerThread::ServedDuringCallback(Code, Type));
  // The same five codes pass under a filter callback and fail under a progress callback, so a rule
  // that looked at the code alone would break one of the two checks.
  for (const uint16_t Code : {640, 650, 660, 670, 700}) {
    EXPECT_TRUE(TCairnServerThread::ServedDuringCallback(Code, CallbackFilter)) << Code;
    EXPECT_FALSE(TCairnServerThread::ServedDuringCallback(Code, CallbackProgress)) << Code;
  }
  // Even the more permissive filter callback refuses these. All but 20 have an entry in the main
  // request table, so being served normally is not enough to be served while a callback is
  // pending.
  for (const uint16_t Code : {230, 680, 690, 810, 20, 40})
    EXPECT_FALSE(TCairnServerThread::ServedDuringCallback(Code, CallbackFilter)) << Code;
}

// ---- The login block and the log

TEST(LoginBlock, RoundTripsAndRefusesLengthsBeyondItsEnd) {
  TCairnCryptoData Cipher =
      GetEngineManager().CodecHooks().CryptoInit(MD5DigestOfString("block-key"));
  std::vector<uint8_t> Block = MakeLoginBlock(Cipher, "Jones", "Soup4All");
  // Each text follows a length byte: 1 + 5 for "Jones" and 1 + 8 for "Soup4All" make 15 bytes, and
  // the block is filled up to 16.
  EXPECT_EQ(Block.size(), 16u);
  std::string User, Password;
  ASSERT_TRUE(ReadLoginBlock(Cipher, Block, User, Password));
  EXPECT_EQ(User, "Jones");
  EXPECT_EQ(Password, "Soup4All");
  EXPECT_EQ(Block, std::vector<uint8_t>(16, 0));  // the clear bytes are wiped

  // Plain is the clear layout before encryption: length, user name, length, password. With 8 bytes
  // and a one-letter name, 1 + 1 + 1 leaves 5 bytes for the password, so a length of 9 is refused
  // and a length of 5 just fits. An empty block lacks even the first length byte.
  struct TCase {
    std::vector<uint8_t> Plain;
    bool Sound;
  } const Cases[] = {
      {{}, false},
      {{8, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}, false},  // the user name runs past the end
      {{1, 'a', 9, 'p', 0, 0, 0, 0}, false},            // so does the password
      {{1, 'a', 5, 'p', 'q', 'r', 's', 't'}, true},     // exactly to the end
      {{0, 0, 0, 0, 0, 0, 0, 0}, true},                 // both empty
  };
  for (const TCase& Case : Cases) {
    // Encryption works in place and the case is const, so a copy is sealed. The reader therefore
    // meets these lengths as it would in a real block, after decrypting.
    std::vector<uint8_t> Sealed = Case.Plain;
    GetEngineManager().CodecHooks().Encrypt(Cipher, Sealed);
    EXPECT_EQ(ReadLoginBlock(Cipher, Sealed, User, Password), Case.Sound);
    // A refusal must leave nothing half read. The first case starts with "Jones" and its password
    // still in the strings, and in the third the name "a" is readable before the password length
    // fails, yet both strings must end up empty.
    if (!Case.Sound) {
      EXPECT_TRUE(User.empty() && Password.empty());
    }
  }
}

TEST(ServerLog, TablePasswordsInSqlAreMasked) {
  // The mask is four stars whatever the password's length, so the length does not show either, and
  // the kind of quote is kept. A doubled quote belongs to the text: 'a''b' is one password and
  // becomes one '****'. A password that is never closed is masked to the end of the statement, and
  // a closing quote is added.
  struct TCase {
    std::string Sql, Logged;
  } const Cases[] = {
      {"CREATE TABLE T (A INTEGER) ENCRYPTED WITH 'secret'",
       "CREATE TABLE T (A INTEGER) ENCRYPTED WITH '****'"},
      {"select * from x encrypted\n  with \"it''s\" where a=1",
       "select * from x encrypted\n  with \"****\" where a=1"},
      {"ALTER TABLE T ENCRYPTED WITH 'a''b' DESCRIPTION 'kept'",
       "ALTER TABLE T ENCRYPTED WITH '****' DESCRIPTION 'kept'"},
      {"INSERT INTO T VALUES ('ENCRYPTED WITH')", "INSERT INTO T VALUES ('ENCRYPTED WITH')"},
      {"UNENCRYPTED WITH 'x'", "UNENCRYPTED WITH 'x'"},
      {"CREATE TABLE T ENCRYPTED WITH 'never closed", "CREATE TABLE T ENCRYPTED WITH '****'"},
      {"SELECT 1", "SELECT 1"},
      // Whatever stands between the words, as the parser reads it.
      {"CREATE TABLE T ENCRYPTED /* kitchen */ WITH 'secret'",
       "CREATE TABLE T ENCRYPTED /* kitchen */ WITH '****'"},
      {"CREATE TABLE T ENCRYPTED -- kitchen\n WITH/**/'secret' X",
       "CREATE TABLE T ENCRYPTED -- kitchen\n WITH/**/'****' X"},
      {"CREATE TABLE T ENCRYPTED WITH'secret'", "CREATE TABLE T ENCRYPTED WITH'****'"},
      // Comments and quoted names are no words.
      {"SELECT 1 /* ENCRYPTED WITH 'x' */", "SELECT 1 /* ENCRYPTED WITH 'x' */"},
      {"SELECT [ENCRYPTED] WITH 'x'", "SELECT [ENCRYPTED] WITH 'x'"},
      {"-- ENCRYPTED WITH 'x'", "-- ENCRYPTED WITH 'x'"},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(MaskTablePasswords(Case.Sql), Case.Logged) << Case.Sql;
}

// ---- The error log of a connection

// A connection thread that is never started: only its error log is used.
class TLoggingThread : public TCairnBaseServerThread {
 public:
  // The null second argument leaves the thread without a connection, which is enough because only
  // logging is called. The using declaration below makes the logging method callable from the
  // tests through this class.
  explicit TLoggingThread(TCairnServerManager& Owner) : TCairnBaseServerThread(Owner, nullptr) {}
  using TCairnBaseServerThread::LogEngineError;
};

class ServerErrorLog : public TServerFixture {};

TEST_F(ServerErrorLog, RecordErrorsAreNotLoggedAndStatementsAreLoggedWithoutPasswords) {
  Make();
  TLoggingThread Thread(*Server);
  // The error is raised through the engine and caught again, so its code and message are the
  // engine's own. If nothing were thrown, Raised itself would throw and fail the test.
  const auto Error = [&](uint16_t Code) { return Raised([&] { Engine.RaiseError(Code); }); };
  // Building the server may already have written to the log, so the checks count from here.
  // Records are numbered from 1, which makes Before + 1 the first new one.
  const int32_t Before = Host.LogStore().Count();
  for (const uint16_t Quiet :
       {CAIRN_KEYORRECDELETED, CAIRN_NOCURRREC, CAIRN_RECNOTFOUND, CAIRN_KEYVIOL}) {
    Thread.LogEngineError(Error(Quiet), "Cook", "INSERT INTO Meals VALUES (1)");
  }
  EXPECT_EQ(Host.LogStore().Count(), Before);

  // The error is kept in a variable because the expected log text below is built from its message.
  const ECairnEngineError Locked = Error(CAIRN_LOCKED);
  Thread.LogEngineError(Locked, "Cook",
                        "CREATE TABLE Notes (A INTEGER) ENCRYPTED WITH 'kitchen secret'");
  // An ordinary exception is logged too, and with an empty statement the "Additional info" part is
  // left out altogether.
  Thread.LogEngineError(std::runtime_error("out of plates"), "Cook", {});
  // This must hold before the records are read by number, otherwise Before + 1 and Before + 2
  // might not exist.
  ASSERT_EQ(Host.LogStore().Count(), Before + 2);
  const TCairnLogRecord First = Host.LogStore().Record(Before + 1);
  EXPECT_EQ(First.Text, "Engine error [" + std::string(Locked.what()) +
                            "] Additional info [CREATE TABLE Notes (A INTEGER) ENCRYPTED WITH "
                            "'****']");
  EXPECT_EQ(First.Category, uint8_t{lcError});
  EXPECT_EQ(First.EventType, uint8_t{leNone});
  EXPECT_EQ(First.ClientUser, "Cook");
  EXPECT_EQ(Host.LogStore().Record(Before + 2).Text, "Engine error [out of plates]");
}

// ---- Sessions

class ServerSessions : public TServerFixture {
 protected:
  // The result is compared as a whole vector, so order counts. The tests expect the names sorted,
  // not in the order the files were created.
  std::vector<std::string> MemoryFiles() {
    TStringList Names;
    Engine.GetFileNames(true, "*", true, true, Names);
    return testing::Items(Names);
  }
  // The file is closed at once and is expected to stay in memory afterwards, as the tests look for
  // it by name. A failed assertion here only leaves this helper; the calling test goes on.
  void AddMemoryFile(const std::string& Name) {
    TCairnFile* File = nullptr;
    const int32_t Handle = Engine.CreateFile(Name, true, File, false, false);
    ASSERT_GT(Handle, 0) << Name;
    Engine.CloseFile(File, true, Handle);
  }
};

TEST_F(ServerSessions, RightsAndDatabasePathsComeFromTheConfiguration) {
  Make();
  TCairnServerConfiguration& Config = Server->Configuration();
  bool DirectoryError = false;
  ASSERT_TRUE(Config.AddDatabase("Meals", "", Dir.Path() + "meals", DirectoryError));
  ASSERT_TRUE(Config.AddUser("Reader", "pages", "", false, 5));
  // The user is entered as a pattern, so "Reader" gets its rights by matching "Read*" and not
  // through an entry of its own name.
  ASSERT_TRUE(Config.AddDatabaseUser("Meals", "Read*", RightBit(drRead)));
  TFakeConnection Connection;
  // The process text comes from the client and ends up in a directory name. The four characters of
  // "/../" each become an underscore, giving "KITCHEN____4711", so the text cannot lead to another
  // directory.
  Connection.Process = "KITCHEN/../4711";
  TCairnServerSession* Session = Server->ConnectServerSession(Connection);
  Session->SetUserName("Reader");

  std::string Path;
  Session->DoGetPath("Memory", Path);
  // A plain name, whatever the process text holds, and the user's own.
  EXPECT_EQ(Path, "Reader@KITCHEN____4711");
  Session->DoGetPath("meals", Path);
  EXPECT_EQ(Path, Dir.Path() + "meals");
  const ECairnEngineError NoDatabase = Raised([&] { Session->DoGetPath("Pantry", Path); });
  EXPECT_EQ(NoDatabase.ErrorCode(), CAIRN_REMOTENODB);
  EXPECT_EQ(NoDatabase.ErrorDatabaseName(), "Pantry");

  // The start value of -1 is no mask the checks expect, so a call that left the variable alone
  // would be noticed. The in-memory database grants all rights without any entry in the
  // configuration, and its name is matched regardless of case.
  int32_t Rights = -1;
  Session->DoGetRights("MEMORY", Rights);
  EXPECT_EQ(Rights, AllDatabaseRights);
  Session->DoGetRights("Meals", Rights);
  EXPECT_EQ(Rights, RightBit(drRead));

  // The engine session resolves and checks through the same session.
  TCairnDatabaseManager* Database =
      Session->SessionManager().OpenDatabase("Meals", Dir.Path() + "meals");
  // The mask read from the configuration is put on the database by hand, and this has to happen
  // before the checks that follow. CheckRead passes simply by not throwing.
  Database->FServerRights = Rights;
  Session->CheckRead(*Database);
  // These are the ten rights other than drRead. Each refusal must name the user and the database,
  // not only carry the error code.
  for (const uint8_t Right : {drInsert, drUpdate, drDelete, drCreate, drAlter, drDrop, drRename,
                              drMaintain, drBackup, drRestore}) {
    const ECairnEngineError E =
        Raised([&] { Session->SessionManager().DoCheckRights(*Database, Right); });
    EXPECT_EQ(E.ErrorCode(), CAIRN_REMOTENOTAUTH);
    EXPECT_EQ(E.ErrorUserName(), "Reader");
    EXPECT_EQ(E.ErrorDatabaseName(), "Meals");
  }
  EXPECT_EQ(Raised([&] { Session->CheckDelete(*Database); }).ErrorCode(), CAIRN_REMOTENOTAUTH);
  Session->SessionManager().CloseDatabase(Database);
  // The session is unlocked last, after the database opened through it has been closed. The tests
  // here that connect a session directly pair each connect with one Unlock.
  Session->Unlock();
}

// A statement of a server session, parsed as its statement manager parses it; the rights its
// kind needs are asked of the session's engine session, as the statement manager asks them.
class TSessionStatement : public TCairnQueryOwner {
 public:
  TSessionStatement(TCairnSessionManager& Session, TCairnDatabaseManager& Database)
      : FSession(Session), FDatabase(Database) {}

  // Order matters. The parser is built on the query manager, and the manager reaches parser and
  // verifier through the owner methods below, so all three must exist before ParseQuery. NextToken
  // loads the first token for it. CheckRights then comes back through DoCheckRights, and a missing
  // right leaves Run as an exception. Nothing is executed, so the tables named need not exist.
  void Run(std::string_view Text) {
    FQuery = std::make_unique<TCairnQueryManager>(*this);
    FParser = std::make_unique<TCairnExprParser>(FQuery.get());
    FParser->SetErrorCode(SQLParseErrorCode);
    FParser->SetObjectContext(FQuery.get());
    FVerifier = std::make_unique<TCairnExprVerifier>(nullptr);
    FVerifier->SetErrorCode(SQLParseErrorCode);
    FParser->SetExpression(Text, 1, 1);
    FParser->NextToken();
    FQuery->ParseQuery(nullptr);
    FQuery->CheckRights(&FDatabase);
  }

  TCairnExprParser& ExpressionParser() override { return *FParser; }
  TCairnExprVerifier& ExpressionVerifier() override { return *FVerifier; }
  TCairnDatabaseManager* DatabaseManager() const override { return &FDatabase; }
  // Constants are dropped because the statement is only parsed and checked, and no value is ever
  // used.
  void AddConstantParameter(TCairnExprToken*) override {}
  bool IsServer() const override { return FSession.IsServer(); }
  // The pointer is dereferenced, so it must not be null. Run passes the address of the statement's
  // own database.
  void DoCheckRights(TCairnDatabaseManager* Database, TDatabaseRight Right) override {
    FSession.DoCheckRights(*Database, Right);
  }

 private:
  TCairnSessionManager& FSession;
  TCairnDatabaseManager& FDatabase;
  // Members are destroyed in reverse order, so the parser, which was given a pointer to the query
  // manager, goes before it. Keep this order.
  std::unique_ptr<TCairnQueryManager> FQuery;
  std::unique_ptr<TCairnExprParser> FParser;
  std::unique_ptr<TCairnExprVerifier> FVerifier;
};

TEST_F(ServerSessions, EachStatementKindIsCheckedAgainstTheUsersRights) {
  Make();
  TCairnServerConfiguration& Config = Server->Configuration();
  bool DirectoryError = false;
  ASSERT_TRUE(Config.AddDatabase("Meals", "", Dir.Path() + "meals", DirectoryError));
  ASSERT_TRUE(Config.AddUser("Reader", "pages", "", false, 5));
  ASSERT_TRUE(Config.AddUser("Clerk", "forms", "", false, 5));
  ASSERT_TRUE(Config.AddDatabaseUser("Meals", "Reader", RightBit(drRead)));
  // Rights are combined as bits of one mask. The clerk may read, insert and update; neither user
  // holds drDelete or drDrop, which is why the last two statements are refused to both.
  ASSERT_TRUE(Config.AddDatabaseUser("Meals", "Clerk",
                                     RightBit(drRead) | RightBit(drInsert) | RightBit(drUpdate)));
  const struct {
    const char* Sql;
    bool ReaderMay, ClerkMay;
  } Cases[] = {
      {"SELECT * FROM Clients", true, true},
      {"INSERT INTO Clients (Name) VALUES ('Ada')", false, true},
      {"UPDATE Clients SET Name='Ada'", false, true},
      {"DELETE FROM Clients", false, false},
      {"DROP TABLE Clients", false, false},
  };
  for (const char* User : {"Reader", "Clerk"}) {
    TFakeConnection Connection;
    TCairnServerSession* Session = Server->ConnectServerSession(Connection);
    Session->SetUserName(User);
    // Inside the loop this name hides the fixture's Engine: here it is the session's own manager,
    // not the engine manager.
    TCairnSessionManager& Engine = Session->SessionManager();
    TCairnDatabaseManager* Database = Engine.OpenDatabase("Meals", Dir.Path() + "meals");
    // The rights are written straight into the database's mask, so they are in place before the
    // first statement asks for them.
    Session->DoGetRights("Meals", Database->FServerRights);
    for (const auto& Case : Cases) {
      SCOPED_TRACE(std::string(User) + ": " + Case.Sql);
      TSessionStatement Statement(Engine, *Database);
      // The string_view makes this a comparison of text; two char pointers would be compared by
      // address. The result picks the user's column of the table.
      if (std::string_view(User) == "Reader" ? Case.ReaderMay : Case.ClerkMay) {
        EXPECT_NO_THROW(Statement.Run(Case.Sql));
      } else {
        const ECairnEngineError E = Raised([&] { Statement.Run(Case.Sql); });
        EXPECT_EQ(E.ErrorCode(), CAIRN_REMOTENOTAUTH);
        EXPECT_EQ(E.ErrorUserName(), User);
        EXPECT_EQ(E.ErrorDatabaseName(), "Meals");
      }
    }
    Engine.CloseDatabase(Database);
    Session->Unlock();
  }
}

// A cursor that counts its freeing.
class TCountedCursor : public TCairnCursor {
 public:
  // The counter is held by reference and raised in the destructor, so it must outlive the cursor.
  TCountedCursor(TCairnDatabaseManager& Database, int32_t& Freed)
      : TCairnCursor(Database), FFreed(Freed) {}
  ~TCountedCursor() override { ++FFreed; }

 private:
  int32_t& FFreed;
};

TEST_F(ServerSessions, CursorsAreKnownByTheLowestFreeHandleAndGoWithTheirDatabaseOrSession) {
  Make();
  TFakeConnection Connection;
  TCairnServerSession* Session = Server->ConnectServerSession(Connection);
  Session->SetUserName("Admin");
  TCairnSessionManager& Engine = Session->SessionManager();
  TCairnDatabaseManager* Meals = Engine.OpenDatabase("Memory", "");
  TCairnDatabaseManager* Other = Engine.OpenDatabase("Other", Dir.Path() + "other");
  int32_t Freed = 0;
  // Ownership passes to the session with the unique_ptr, and the cursor's handle comes back.
  const auto Cursor = [&](TCairnDatabaseManager* Database) {
    return Session->AddCursor(std::make_unique<TCountedCursor>(*Database, Freed));
  };
  EXPECT_EQ(Cursor(Meals), 1);
  // A result set stays owned by its creator, here this variable, and the session is only given a
  // reference. It still draws its handle from the same numbering, so it gets 2 and the next cursor
  // 3.
  auto Result = std::make_unique<TCountedCursor>(*Meals, Freed);
  EXPECT_EQ(Session->AddResultSetCursor(*Result), 2);
  EXPECT_EQ(Cursor(Other), 3);
  EXPECT_EQ(&Session->FindCursor(2)->DatabaseManager(), Meals);
  EXPECT_EQ(Session->FindCursor(4), nullptr);
  EXPECT_EQ(Session->FindCursor(0), nullptr);

  // A result set freed by its statement leaves its handle free for the next cursor.
  Result.reset();
  EXPECT_EQ(Freed, 1);
  // No call told the session about the freeing, so destroying the cursor must itself have cleared
  // the handle; otherwise FindCursor would return a dangling pointer.
  EXPECT_EQ(Session->FindCursor(2), nullptr);
  EXPECT_EQ(Cursor(Meals), 2);

  // A database used twice keeps its cursors until its last close, then takes them along.
  Meals->IncUseCount();
  Session->CloseDatabase(*Meals);
  EXPECT_EQ(Session->CursorCount(), 3);
  Session->CloseDatabase(*Meals);
  // One result set freed earlier plus the cursors with handles 1 and 2 make 3. Handle 3 belongs to
  // the other database and survives.
  EXPECT_EQ(Freed, 3);
  EXPECT_EQ(Session->CursorCount(), 1);
  EXPECT_NE(Session->FindCursor(3), nullptr);

  // The session frees the rest with itself.
  Session->Unlock();
  // The handle is read before the call removes the session. The pointer must not be used
  // afterwards.
  ASSERT_TRUE(Server->RemoveServerSession(Session->Handle()));
  EXPECT_EQ(Freed, 4);
}

TEST_F(ServerSessions, AProcesssInMemoryTablesGoWithItsLastSession) {
  Make();
  TFakeConnection First, Second, Other;
  // The names are chosen to be easily confused: "PC14711" and "PC104711" share the start "PC1" and
  // the end "4711", and "PC14711X" further down begins with the whole of the first name.
  First.Process = Second.Process = "PC14711";
  Other.Process = "PC104711";
  std::vector<int32_t> Handles;
  for (TFakeConnection* C : {&First, &Second, &Other}) {
    TCairnServerSession* Session = Server->ConnectServerSession(*C);
    Session->SetUserName("Admin");
    Session->Unlock();
    // Handles are kept instead of pointers because the sessions are removed one by one below.
    Handles.push_back(Session->Handle());
  }
  for (const char* Name :
       {"Admin@PC14711/Orders.dat", "Admin@PC14711/Orders.idx", "Admin@PC14711/Orders.blb",
        "Admin@PC14711/Notes.txt", "Admin@PC104711/Orders.dat", "Admin@PC14711X/Orders.dat"})
    AddMemoryFile(Name);

  // Another session of the same process keeps them.
  ASSERT_TRUE(Server->RemoveServerSession(Handles[0]));
  EXPECT_EQ(MemoryFiles().size(), 6u);
  // This was the last session of PC14711, so its .dat, .idx and .blb files go. Notes.txt stays
  // because it is no table file, and the PC14711X directory stays although no session uses it,
  // because its name only begins the same way.
  ASSERT_TRUE(Server->RemoveServerSession(Handles[1]));
  // Only the table files of that very directory went.
  EXPECT_EQ(MemoryFiles(),
            (std::vector<std::string>{"Admin@PC104711/Orders.dat", "Admin@PC14711/Notes.txt",
                                      "Admin@PC14711X/Orders.dat"}));
}

// The request to drop a computer's in-memory tables, over a socket to a server in this process
// (its state is looked at directly; the client only frames messages).
TEST_F(ServerSessions, DroppingMemoryTablesReachesTheClientsOwnProcessByItsExactName) {
  MakeListening(testing::TestEncryptionPassword);
  ASSERT_TRUE(Server->Configuration().AddUser("Cook", "stew", "", false, 5));
  // The port was given as 0, so the real one is known only once the server listens; the clients
  // ask for it through ListeningMainPort.
  Server->StartMainServer();
  const auto Client = [&](const char* Process) {
    auto C = std::make_unique<testing::TWireClient>(Server->ListeningMainPort());
    // These are EXPECT checks because the lambda returns a value, and a fatal assertion can only
    // stand in a function returning void.
    EXPECT_EQ(C->Connect(false, Process).ResultCode, 0);
    EXPECT_EQ(C->Login("Cook", "stew").ResultCode, 0);
    return C;
  };
  auto Short = Client("PC14711");
  auto Long = Client("PC104711");
  for (const char* Name :
       {"Cook@PC14711/Orders.dat", "Cook@PC14711/Orders.idx", "Cook@PC104711/Orders.dat"})
    AddMemoryFile(Name);
  // The result code is 0 even when no table matched, so it proves only that the request was
  // accepted. What was dropped shows in the list of memory files.
  const auto Drop = [&](testing::TWireClient& C, const char* Computer) {
    return C.Call(REQUEST_DELALLMEMTABLES, [&](TCairnRequestBuilder& R) { R.PackString(Computer); })
        .ResultCode;
  };
  // "PC10" is not the computer of PC14711, nor may anyone drop another process's tables.
  EXPECT_EQ(Drop(*Short, "PC10"), 0);
  // "PC1" is also the start of "PC104711", so a plain prefix match would drop the table here. All
  // three files must still be there.
  EXPECT_EQ(Drop(*Long, "PC1"), 0);
  EXPECT_EQ(MemoryFiles().size(), 3u);
  // Now the computer fits the client's own process, "PC1" followed by "4711", and both of its
  // files go. The session is still connected, so it is the request that removes them and not the
  // session's end.
  EXPECT_EQ(Drop(*Short, "PC1"), 0);
  EXPECT_EQ(MemoryFiles(), std::vector<std::string>{"Cook@PC104711/Orders.dat"});
  // The computer name is matched regardless of case.
  EXPECT_EQ(Drop(*Long, "pc10"), 0);
  EXPECT_TRUE(MemoryFiles().empty());
  // Both clients are destroyed before the server is stopped, so no connection from this test is
  // open at that point.
  Short.reset();
  Long.reset();
  Server->StopMainServer();
}

}  // namespace
}  // namespace cairn::server

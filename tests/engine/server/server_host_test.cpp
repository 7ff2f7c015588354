#include "engine/server/server_host.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/support/date_time.h"
#include "tests/engine/server/server_test_helpers.h"

namespace cairn::server {
namespace {

using testing::TServerFixture;
using testing::TTempDirectory;

TCairnLogRecord Entry(const std::string& Text, uint8_t Category = lcInformation) {
  TCairnLogRecord Record;
  Record.DateTime = EncodeDate(2024, 5, 1) + EncodeTime(14, 3, 7, 0);
  Record.Category = Category;
  Record.EventType = leLogin;
  Record.Text = Text;
  Record.ServerVersion = TCurrency::FromScaled(45000);
  return Record;
}

// The log file is text that tail and less read: a line a record, its columns separated by tabs,
// every record read back as it was written, in order across restarts. A line torn by a crash is
// cut off, and the binary records of an older server's log are kept aside as the previous log.
TEST(ServerLogStore, RecordsAreLinesOfTextKeptInOrderAcrossRestarts) {
  TTempDirectory Dir;
  TCairnEngineManager Engine;
  const std::string Name = Dir.File("dazoro.log");
  TCairnLogRecord Odd = Entry("tab\there, new\nline, back\\slash, caf\xE9", lcWarning);
  Odd.EventType = leInvalidLogin;
  Odd.ClientUser = "J\xF6nes";
  Odd.ClientAddress = "10.0.0.5";
  Odd.ClientSession = 3;
  Odd.ClientRequest = 20;
  Odd.ClientRequestName = "REQUEST_LOGIN";
  Odd.ClientThread = 4711;
  Odd.ClientVersion = TCurrency::FromScaled(45000);
  Odd.ClientEncrypted = true;
  {
    TCairnServerLogStore Store(Engine, Name);
    EXPECT_EQ(Store.Count(), 0);
    Store.Append(Entry("one"));
    Store.Append(Odd);
    Store.Append(Entry("three"));
    EXPECT_EQ(Store.Count(), 3);
    EXPECT_EQ(Store.Record(2), Odd);
  }
  const std::string Text = Dir.ReadFile("dazoro.log");
  EXPECT_EQ(Text,
            "2024-05-01 14:03:07.000\tInformation\tLogin\tone\t\t\t0\t0\t\t0\t0\tplain\t45000\n"
            "2024-05-01 14:03:07.000\tWarning\tInvalidLogin\ttab\\there, new\\nline, "
            "back\\\\slash, caf\xC3\xA9\tJ\xC3\xB6nes\t10.0.0.5\t3\t20\tREQUEST_LOGIN\t4711\t45000"
            "\tencrypted\t45000\n"
            "2024-05-01 14:03:07.000\tInformation\tLogin\tthree\t\t\t0\t0\t\t0\t0\tplain\t45000\n");
  // A crash in the middle of a line leaves a torn tail: it is cut off at the next start.
  Dir.WriteFile("dazoro.log", Text + "2024-05-01 14:0");
  {
    TCairnServerLogStore Store(Engine, Name);
    EXPECT_EQ(Store.Count(), 3);
    EXPECT_EQ(Dir.ReadFile("dazoro.log"), Text);
    EXPECT_EQ(Store.Record(1), Entry("one"));
    EXPECT_EQ(Store.Record(2), Odd);
    EXPECT_EQ(Store.Record(3), Entry("three"));
    Store.Append(Entry("four"));
    EXPECT_EQ(Store.Record(4), Entry("four"));
    // Numbers outside 1 to the count give an empty record.
    EXPECT_EQ(Store.Record(0), TCairnLogRecord());
    EXPECT_EQ(Store.Record(5), TCairnLogRecord());
    EXPECT_EQ(Store.Record(-1), TCairnLogRecord());
  }
  // An older server's log of 416-byte records.
  const std::string Binary(2 * TCairnLogRecord::RecordSize, '\0');
  Dir.WriteFile("dazoro.log", Binary);
  TCairnServerLogStore Store(Engine, Name);
  EXPECT_EQ(Store.Count(), 0);
  EXPECT_EQ(Dir.ReadFile("dazoro.log.1"), Binary);
  Store.Append(Entry("five"));
  EXPECT_EQ(Store.Record(1), Entry("five"));
}

// At its bound the file moves aside and a new one begins: both stay text, within the bound, and
// every record of the new one, however far in, reads back.
TEST(ServerLogStore, AtItsBoundTheFileMovesAsideAndBothStayText) {
  TTempDirectory Dir;
  TCairnEngineManager Engine;
  const std::string Name = Dir.File("dazoro.log");
  TCairnServerLogStore Store(Engine, Name);
  constexpr int64_t Bound = 16384;
  Store.SetMaxSize(Bound);
  int32_t Appended = 0;
  while (!std::filesystem::exists(Name + ".1") || Store.Count() < 150)
    Store.Append(Entry("record " + std::to_string(++Appended)));
  for (const std::string& File : {Name, Name + ".1"}) {
    const std::string Text = Dir.ReadFile(std::filesystem::path(File).filename().string());
    EXPECT_LE(Text.size(), static_cast<std::size_t>(Bound)) << File;
    EXPECT_EQ(Text.find('\0'), std::string::npos) << File;
    EXPECT_EQ(Text.back(), '\n') << File;
  }
  const int32_t Count = Store.Count();
  const int32_t First = Appended - Count + 1;
  for (int32_t Number : {1, 63, 64, 65, 129, Count})
    EXPECT_EQ(Store.Record(Number), Entry("record " + std::to_string(First + Number - 1)))
        << Number;
  EXPECT_GT(std::filesystem::file_size(Name + ".1"), static_cast<uintmax_t>(Bound - 200));
}

TEST(ServerLogStore, WithoutAFileRecordsStayInMemoryAndEachIsEchoed) {
  TCairnEngineManager Engine;
  TCairnServerLogStore Store(Engine);
  std::vector<std::string> Lines;
  Store.SetEcho([&](std::string_view Line) { Lines.emplace_back(Line); });
  TCairnLogRecord WithClient = Entry("Invalid login", lcWarning);
  WithClient.ClientUser = "Jones";
  WithClient.ClientAddress = "10.0.0.5";
  WithClient.ClientSession = 3;
  Store.Append(Entry("Starting server on all addresses and port 12005"));
  Store.Append(WithClient);
  EXPECT_EQ(Store.Count(), 2);
  EXPECT_EQ(Store.Record(2), WithClient);
  EXPECT_EQ(Lines, (std::vector<std::string>{
                       "2024-05-01 14:03:07 Information: Starting server on all addresses and "
                       "port 12005",
                       "2024-05-01 14:03:07 Warning: Invalid login [user Jones] [address "
                       "10.0.0.5] [session 3]"}));
}

// A server told to log to /dev/null starts: the log is no plain file, so no torn tail is cut.
TEST(ServerLogStore, ALogThatIsNoPlainFileTakesRecords) {
  TCairnEngineManager Engine;
  TCairnServerLogStore Store(Engine, "/dev/null");
  Store.Append(Entry("Starting server on all addresses and port 12005"));
  Store.Append(Entry("Stopping server"));
  EXPECT_EQ(Store.Count(), 2);
}

TEST(ServerLogStore, AFileThatCannotBeOpenedIsAnEngineError) {
  TTempDirectory Dir;
  TCairnEngineManager Engine;
  EXPECT_THROW((TCairnServerLogStore{Engine, Dir.Path() + "missing/dazoro.log"}),
               ECairnEngineError);
}

TEST(ServerScheduledJobs, KnownJobsRunByNameAndSayWhetherTheyCompleted) {
  TCairnScheduledJobs Jobs;
  int32_t Ran = 0;
  Jobs.Add("Nightly", [&] { return ++Ran > 0; });
  Jobs.Add("Unfinished", [&] {
    ++Ran;
    return false;
  });
  bool Completed = false;
  Jobs.Run("NIGHTLY", Completed);
  EXPECT_TRUE(Completed);
  Jobs.Run("Unfinished", Completed);
  EXPECT_FALSE(Completed);
  Completed = true;
  Jobs.Run("Unknown", Completed);
  EXPECT_FALSE(Completed);
  EXPECT_EQ(Ran, 2);
  Jobs.Add("nightly", [] { return false; });  // replaces
  Jobs.Run("Nightly", Completed);
  EXPECT_FALSE(Completed);
}

class ServerHost : public TServerFixture {};

TEST_F(ServerHost, TheServersLogRequestsAnswerFromTheHostsStore) {
  Make();
  TCairnServerAdmin& Admin = Engine.ServerAdmin();
  ASSERT_GT(Host.LogStore().Count(), 0);  // the warnings of the built-in passwords
  EXPECT_EQ(Admin.GetServerLogCount(), Host.LogStore().Count());
  EXPECT_EQ(Server->GetLogRecord(1), Host.LogStore().Record(1));
  EXPECT_EQ(Admin.GetServerLogRecord(1).Text,
            "The connection encryption password is the built-in default; set one of your own");
}

TEST_F(ServerHost, AHostThatGoesTakesItsHandlersWithIt) {
  TCairnEngineManager Other;
  Other.SetIsServer(true);
  {
    TCairnServerHost Gone(Other, "");
    Other.ServerAdmin().LogServerEvent(Entry("kept"));
    EXPECT_EQ(Other.ServerAdmin().GetServerLogCount(), 1);
  }
  EXPECT_EQ(Other.ServerAdmin().GetServerLogCount(), 0);
  bool Completed = true;
  Other.ServerAdmin().ServerScheduledEvent("Nightly", Completed);
  EXPECT_TRUE(Completed);  // no handler: left as it was
}

TEST_F(ServerHost, TheEngineMakesItsServerThroughTheInstalledFactory) {
  InstallServerManagerFactory(Engine);
  Engine.Initialize("cairn.lck", "KITCHEN", "Meal server", "", 12005, 10, "", 12006, 1, false,
                    "wire", ConfigFile(), "file");
  ::cairn::TCairnServerManager* Made = Engine.ServerAdmin().Server();
  ASSERT_NE(Made, nullptr);
  EXPECT_EQ(Made->Name(), "KITCHEN");
  auto& Ours = dynamic_cast<TCairnServerManager&>(*Made);
  EXPECT_EQ(Ours.Description(), "Meal server");
  EXPECT_EQ(Ours.ConfigFileName(), ConfigFile());
  EXPECT_EQ(Engine.ServerAdmin().GetServerUpTime(), -1);
  Engine.ServerAdmin().StartAdminServer();
  Engine.ServerAdmin().StartMainServer();
  EXPECT_GE(Engine.ServerAdmin().GetServerUpTime(), 0);
  Engine.ServerAdmin().AddServerUser("Jones", "pw", "", false, 1);
  Engine.Reset();
  EXPECT_EQ(Engine.ServerAdmin().Server(), nullptr);
  EXPECT_TRUE(Logged("Stopping server on all addresses and port 12005"));
  EXPECT_TRUE(std::filesystem::exists(ConfigFile()));
  // Written with the file password given.
  TCairnServerConfiguration Config(Engine);
  Config.SetFileName(ConfigFile());
  Config.SetPassword("file");
  Config.ReadFromFile();
  EXPECT_TRUE(Config.LoginUser("Jones", "pw"));
}

}  // namespace
}  // namespace cairn::server

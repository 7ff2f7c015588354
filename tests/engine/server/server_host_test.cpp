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

TEST(ServerLogStore, RecordsAreKeptInOrderInTheirFileAcrossRestarts) {
  TTempDirectory Dir;
  TCairnEngineManager Engine;
  const std::string Name = Dir.File("dazoro.log");
  {
    TCairnServerLogStore Store(Engine, Name);
    EXPECT_EQ(Store.Count(), 0);
    for (const char* Text : {"one", "two", "three"}) Store.Append(Entry(Text));
    EXPECT_EQ(Store.Count(), 3);
    EXPECT_EQ(Store.Record(2), Entry("two"));
  }
  EXPECT_EQ(std::filesystem::file_size(Name), 3 * TCairnLogRecord::RecordSize);
  // A crash in the middle of a record leaves a torn tail: it is cut off at the next start.
  Dir.WriteFile("dazoro.log", Dir.ReadFile("dazoro.log") + std::string(100, 'x'));
  TCairnServerLogStore Store(Engine, Name);
  EXPECT_EQ(Store.Count(), 3);
  EXPECT_EQ(std::filesystem::file_size(Name), 3 * TCairnLogRecord::RecordSize);
  EXPECT_EQ(Store.Record(1), Entry("one"));
  EXPECT_EQ(Store.Record(3), Entry("three"));
  Store.Append(Entry("four"));
  EXPECT_EQ(Store.Record(4), Entry("four"));
  // Numbers outside 1 to the count give an empty record.
  EXPECT_EQ(Store.Record(0), TCairnLogRecord());
  EXPECT_EQ(Store.Record(5), TCairnLogRecord());
  EXPECT_EQ(Store.Record(-1), TCairnLogRecord());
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

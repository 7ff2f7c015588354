// The billing tables made with the core ones: in a new data directory, at the start of an older
// one, and what a workstation whose server account has the README's default rights (read,
// insert, update, delete) meets when it opens the billing module, against the built server on a
// loopback port.
#include "billing/billing_schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "billing/billing_tables.h"
#include "billing/design_table.h"
#include "engine/access/table.h"
#include "tests/billing/invoice_generation_helpers.h"
#include "tests/engine/support/server_process.h"
#include "tests/support/child_process.h"

namespace bv {
namespace {

using cairn::server::testing::TestAdminPassword;
using cairn::server::testing::TestEncryptionPassword;
using cairn::server::testing::TServerProcess;
using ::testing::ElementsAre;

// Every billing table of the module's database as its design has it.
std::vector<std::string> TablesOutOfLine(TDataModule1& Module, TPromptService& Prompt) {
  std::vector<std::string> Out;
  for (const TBillingTableDesign& Design : BillingTableDesigns()) {
    TCairnDesignTable Table(Prompt);
    Table.SetSessionName(Module.CairnDatabase1.SessionName());
    Table.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
    LoadBillingDesign(Table, Design);
    if (!Table.TableExists() || !Table.CompareStructure()) Out.emplace_back(Design.TableName);
  }
  return Out;
}

class BillingSchema : public testing::TBillingTest {};

TEST_F(BillingSchema, ANewDirectoryHoldsEveryBillingTableAsItsDesign) {
  const std::string Directory = Root.path().toStdString() + "/new";
  TNewConfiguration Configuration;
  Configuration.MakeModuleTables = MakeBillingTables;
  CreateDatabase(Directory, testing::TemplateAdministrator, {}, Configuration);
  Settings->SetSetting("Alias", Directory);
  TDataModule1& Module = OpenDataModule();
  EXPECT_EQ(TablesOutOfLine(Module, Prompt), std::vector<std::string>{});
  const TSchemaUpdate Again = UpdateBillingTables(Module.CairnDatabase1, Prompt);
  EXPECT_EQ(Again.Added, std::vector<std::string>{});
  EXPECT_EQ(Again.Failed, std::vector<std::string>{});
}

TEST_F(BillingSchema, AnOlderDirectoryGetsThemAtTheStartAndADifferingOneKeepsItsRows) {
  TDataModule1& Module = OpenDataModule();
  ASSERT_EQ(TablesOutOfLine(Module, Prompt).size(), BillingTableDesigns().size());
  std::vector<std::string> Steps;
  const TSchemaUpdate Made = UpdateBillingTables(
      Module.CairnDatabase1, Prompt, [&](const std::string& What) { Steps.push_back(What); });
  EXPECT_EQ(Made.Failed, std::vector<std::string>{});
  ASSERT_EQ(Made.Added.size(), BillingTableDesigns().size());
  EXPECT_EQ(Made.Added.front(), "the billing table Customer");
  EXPECT_EQ(Steps, Made.Added);
  EXPECT_EQ(TablesOutOfLine(Module, Prompt), std::vector<std::string>{});

  // A table of an earlier design (a field fewer): restructured, its rows kept.
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName) values (7, 'C0007', 'Ames')");
  Run("alter table Customer drop WebPage");
  const TSchemaUpdate Restructured = UpdateBillingTables(Module.CairnDatabase1, Prompt);
  EXPECT_EQ(Restructured.Added,
            std::vector<std::string>{"the billing table Customer restructured to this version's "
                                     "design"});
  EXPECT_EQ(Rows("select CustomerID, CustomerNo, CustomerName, WebPage from Customer"),
            std::vector<std::string>{"7|C0007|Ames|-"});
  EXPECT_EQ(UpdateBillingTables(Module.CairnDatabase1, Prompt).Added, std::vector<std::string>{});
}

TEST_F(BillingSchema, TheVerificationGivenTheModulesHookChecksTheBillingTablesToo) {
  // The fixture's directory holds the core tables only: without the hook that is all there is
  // to check; with it every billing table is missing.
  TDataModule1& Module = OpenDataModule();
  EXPECT_EQ(VerifyDatabase(DataDirectory), std::vector<std::string>{});
  std::vector<std::string> Missing, Expected;
  for (const TBillingTableDesign& Design : BillingTableDesigns())
    Expected.push_back(std::string(Design.TableName) + ": missing");
  Missing = VerifyDatabase(DataDirectory, MakeBillingTables);
  std::sort(Missing.begin(), Missing.end());
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Missing, Expected);

  // Made at the start as this version designs them, they pass; a field dropped since is named.
  ASSERT_EQ(UpdateBillingTables(Module.CairnDatabase1, Prompt).Failed, std::vector<std::string>{});
  EXPECT_EQ(VerifyDatabase(DataDirectory, MakeBillingTables), std::vector<std::string>{});
  Run("alter table Customer drop WebPage");
  CloseDataModule();
  EXPECT_EQ(VerifyDatabase(DataDirectory, MakeBillingTables),
            std::vector<std::string>{"Customer.WebPage: missing"});
  std::ostringstream Out, Err;
  EXPECT_EQ(VerifyDatabaseCommand(DataDirectory, Out, Err, MakeBillingTables), 1);
  EXPECT_NE(Out.str().find("Customer.WebPage: missing"), std::string::npos) << Out.str();
  EXPECT_EQ(Err.str(), "");
}

// The data directory published by the built server, a workstation account added with the
// default rights, and the workstation pointed at it, as the README's steps do.
struct TClerkServer {
  // The workstation's own module is closed first: the server takes the directory over.
  void Serve(const std::string& RootFolder, const std::string& DataDirectory,
             TWorkstationSettings& Settings) {
    Server.Start({"--config", RootFolder + "/srv/dazoro.scf", "--address", "127.0.0.1",
                  "--admin-address", "127.0.0.1", "--port", "0", "--admin-port", "0",
                  "--database", "Brondevalle=" + DataDirectory, "--database",
                  "Brondevalle4=" + DataDirectory});
    ASSERT_TRUE(Server.Started()) << Server.Output();
    const testing::TChildResult Added = testing::RunChild(
        {CAIRN_SERVER_PROGRAM, "admin", "--port", std::to_string(Server.AdminPort()), "add-user",
         "clerk", "--database", "Brondevalle", "--database", "Brondevalle4"},
        {{"CAIRN_ADMIN_PASSWORD", TestAdminPassword},
         {"CAIRN_ENCRYPTION_PASSWORD", TestEncryptionPassword},
         {"CAIRN_USER_PASSWORD", "clerk-password"}});
    ASSERT_EQ(Added.ExitCode, 0) << Added.Errors;
    Settings.SetSetting("Mode", "C");
    Settings.SetSetting("Server IP", "127.0.0.1");
    Settings.SetSetting("Server Port", std::to_string(Server.MainPort()));
    Settings.SetSetting("Alias", "server");
    Settings.SetRemoteAccount("clerk", "clerk-password");
    Settings.SetSetting("Encryption Password", TestEncryptionPassword);
  }
  TServerProcess Server;
};

class BillingThroughServer : public testing::TInvoiceGenerationTest {
 protected:
  void ServeToClerk() {
    Billing.reset();
    CloseDataModule();
    Clerk.Serve(Root.path().toStdString(), DataDirectory, *Settings);
  }
  void TearDown() override {
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    testing::TInvoiceGenerationTest::TearDown();
  }
  TClerkServer Clerk;
};

// The tables made by an administrator's start (as a new directory has them): the clerk's billing
// module changes no table's structure, seeds and refreshes its rows, and bills the month.
TEST_F(BillingThroughServer, AClerkOpensTheBillingModuleOnTablesMadeAlreadyAndBills) {
  // The month's deliveries and the customers an earlier synchronisation made, on the tables the
  // administrator's billing module made.
  SeedMonth();
  ServeToClerk();
  TDataModuleCorvestra& Module = OpenBilling("W");
  ASSERT_EQ(this->Module().CairnSession1.SessionType(), cairn::stRemote);
  EXPECT_TRUE(Module.tblCompany->Active());
  EXPECT_EQ(Rows("select count(*) from Item where ItemNo in ('B', 'PO')"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(Rows("select CompanyNo, DefaultNetDays from Company"), std::vector<std::string>{"1|30"});
  Module.cUserName = "Billing Clerk";
  const TGenerationResult Result = Generate();
  EXPECT_EQ(Result.Count, 2);
  EXPECT_THAT(Written(), ElementsAre("F|OAA|C0005|OAA|11/1-11/30/26, Baker, Ann (U-7)|12/2026",
                                     "C|C0005|C0005|PVT|Meals, 11/1 - 11/30/2026|12/2026"));
  EXPECT_EQ(TablesOutOfLine(this->Module(), Prompt), std::vector<std::string>{});
}

// A directory whose billing tables were never made, opened by the clerk: one message says which
// right is missing and who can make the tables; nothing else is tried.
class BillingWithoutTablesThroughServer : public testing::TBillingTest {
 protected:
  TClerkServer Clerk;
};

TEST_F(BillingWithoutTablesThroughServer, AClerkIsToldOnceWhichRightIsMissing) {
  CloseDataModule();
  Clerk.Serve(Root.path().toStdString(), DataDirectory, *Settings);
  Prompt.Expect(pkError, MissingCreateRightText("Customer", "clerk", "Brondevalle4"));
  TDataModuleCorvestra& Module = OpenBilling("W");
  EXPECT_FALSE(Module.tblCompany->Active());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(MissingCreateRightText("Customer", "clerk", "Brondevalle4"),
            "The billing table Customer is missing, and the database server account \"clerk\" "
            "may not create tables in the database \"Brondevalle4\".\nThe billing tables are made "
            "when Brondevalle starts with an account that has the create, alter and drop rights: "
            "ask the server's administrator to start it once so (an account with them is added "
            "with \"cairn_server admin add-user NAME --rights all\"); after that this account can "
            "use Corvestra.");
}

}  // namespace
}  // namespace bv

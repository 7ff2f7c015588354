/*
 * Opens the billing data module on databases in different states and checks what its creation
 * makes, changes or leaves alone. Creation goes through the tables in a fixed order, making,
 * restructuring and seeding them, and opens the company row for use afterwards. The failure tests
 * damage or lock one table and then look at tables before and after it in that order to see how
 * far the sequence came. The later tests fill the core tables and read them through the module's
 * report queries and pipelines.
 */
#include "billing/data_module_corvestra.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <fstream>
#include <string>
#include <vector>

#include "app/db_pipeline.h"
#include "app/diagnostic_log.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "billing/billing_tables.h"
#include "billing/design_table.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "tests/billing/billing_test.h"
#include "tests/billing/other_workstation.h"

namespace bv {
namespace {

using namespace cairn;

// Does not use OpenBilling: each test first prepares the database and then calls Create, because
// the creation itself is what is being tested.
class BillingDataModule : public testing::TBillingTest {
 protected:
  // The organisation's details must be in Config before Create, which copies them into the Company
  // row and names the first currency by the postal format.
  void SetUp() override {
    SignIn("A");
    Run("update Config set Organizatn = 'Meals on Call', Org_Addr = '12 Main St', "
        "Org_City = 'Springfield', Org_State = 'IL', Org_ZIP = '62701', "
        "Org_Phone = '555-0100', Postal_Format = 'USA'");
  }
  std::unique_ptr<TDataModuleCorvestra> Create() {
    auto Billing = std::make_unique<TDataModuleCorvestra>(Module());
    Billing->DataModuleCreate();
    return Billing;
  }
  bool Exists(std::string_view Table) { return NewTable("Probe", Table)->Exists(); }
  // A billing table made as an older program made it: the design without its last field.
  void MakeOlderTable(std::string_view TableName) {
    // Works on its own design table with the session and database names given directly, because
    // the billing module does not exist yet when a test calls this.
    TCairnDesignTable Older(Prompt);
    Older.SetSessionName("CairnSession1");
    Older.SetDatabaseName("Brondevalle");
    LoadBillingDesign(Older, BillingTableDesign(TableName));
    TDsnFieldDefs Fields(Older);
    // Stops one short of the count and so leaves out the last field. The module later finds the
    // structure different from its design.
    for (int32_t I = 0; I + 1 < Older.DsnFields().Count(); ++I) {
      const TDsnFieldDef& F = Older.DsnFields().GetItem(I);
      Fields.Add(F.DsnFieldName(), F.DsnFieldType(), F.DsnFieldSize());
    }
    Older.SetDsnFields(Fields);
    Older.MakeTable();
  }
  void Corrupt(std::string_view Table) {
    // Opening the stream empties an existing file or makes a new one, so Create finds a file of
    // 600 equal bytes where it expects a table.
    std::ofstream Broken(DataDirectory + "/" + std::string(Table) + ".dat", std::ios::binary);
    Broken << std::string(600, 'x');
  }
};

TEST_F(BillingDataModule, ANewDatabaseGetsEveryTableAndItsFirstRows) {
  auto Billing = Create();
  EXPECT_EQ(TDataModuleCorvestra::Current(), Billing.get());
  // Stops here if the number differs, before each table is compared with its design.
  ASSERT_EQ(Billing->DesignTables().size(), 21u);
  for (TCairnDesignTable* Table : Billing->DesignTables()) {
    EXPECT_TRUE(Table->TableExists()) << Table->Name();
    EXPECT_TRUE(Table->CompareStructure()) << Table->Name();
  }
  EXPECT_EQ(
      Rows("select ItemID, ItemNo, ItemDescription, ItemTypeID, Suspended, UnitPrice from "
           "Item order by ItemID"),
      (std::vector<std::string>{
          "1|B|Breakfast|1|False|-", "2|L|Lunch|2|False|-", "3|D|Dinner|3|False|-",
          "4|MF|Medical Food|4|False|-", "5|SM|Specialized Medical Food|5|False|-",
          "6|O|Other|6|False|-", "7|PB|Breakfast, Pledge|1|False|-", "8|PL|Lunch, Pledge|2|False|-",
          "9|PD|Dinner, Pledge|3|False|-", "10|PMF|Medical Food, Pledge|4|False|-",
          "11|PSM|Specialized Medical Food, Pledge|5|False|-", "12|PO|Other, Pledge|6|False|-"}));
  // Both counters stand at 13, one past the twelve seeded items; the item sync takes its first ID
  // from here.
  EXPECT_EQ(Rows("select * from ItemCtl"), (std::vector<std::string>{"13|13|-|-|-"}));
  EXPECT_EQ(
      Rows("select * from ItemType order by ItemTypeID"),
      (std::vector<std::string>{"1|Breakfast [B]|False|1", "2|Lunch [L]|False|1",
                                "3|Dinner [D]|False|1", "4|Medical Food [MF]|False|1",
                                "5|Specialized Medical Food [SM]|False|1", "6|Other [O]|False|1"}));
  EXPECT_EQ(Rows("select * from Warehse"), (std::vector<std::string>{"1|Office"}));
  EXPECT_EQ(Rows("select * from Bank"),
            (std::vector<std::string>{"1|Meal Deliveries Account|-|1"}));
  EXPECT_EQ(Rows("select * from Currency"), (std::vector<std::string>{"1|US $|1|-|-|-|-|-|-"}));
  // City, state and ZIP are joined into the second address line: "Springfield IL 62701". Currency
  // 1 is the row seeded above.
  EXPECT_EQ(Rows("select CompanyNo, CompanyName, AddressLine1, AddressLine2, AddressLine3, Phone, "
                 "FiscalYear, DefaultCurrencyID, DefaultNetDays, ClientInvoiceLineItems, "
                 "ClientInvoiceFormat, FunderInvoiceLineItems, FunderInvoiceFormat, "
                 "FunderInvoicingMethod, SuppressPosting, SuppressInvoiceWording, "
                 "DefaultPeriodYYYY from Company"),
            (std::vector<std::string>{"1|Meals on Call|12 Main St|Springfield IL 62701|-|555-0100|"
                                      "2026|1|30|D|I|D|S|O|False|False|-"}));
  for (const char* Control : {"CustCtl", "ARInvCtl", "ARPmtCtl"})
    EXPECT_EQ(Rows(std::string("select * from ") + Control).size(), 1u) << Control;
  // The row exists but holds no values. The numbering rules read and update this row, so it has to
  // be there even before a first number is known.
  EXPECT_EQ(Rows("select * from CustCtl"), (std::vector<std::string>{"-|-"}));
  EXPECT_EQ(Rows("select * from CusType"), (std::vector<std::string>{"-|-|-"}));
  for (const char* Empty : {"Customer", "CBalance", "Tax", "Salesman", "ARInv", "ARInvDet",
                            "ARInvPmt", "ARPmt", "GLAccnt", "Logo"})
    EXPECT_TRUE(Rows(std::string("select * from ") + Empty).empty()) << Empty;
  EXPECT_TRUE(Billing->tblCompany->Active());
  EXPECT_EQ(Billing->tblCompany->FieldByName("DefaultNetDays")->AsInteger(), 30);
  EXPECT_TRUE(Billing->MemTableARReportParameters->Active());
  EXPECT_EQ(Billing->MemTableARReportParameters->FieldByName("Services")->Size(), 250);
  EXPECT_EQ(Billing->cUserName, "Ada Admin");
  EXPECT_TRUE(Rows("select * from History").empty());

  Billing.reset();
  // Destroying the module must also clear the global pointer, or Current would lead to a module
  // that is gone.
  EXPECT_EQ(TDataModuleCorvestra::Current(), nullptr);
}

TEST_F(BillingDataModule, ASecondOpeningChangesOnlyTheCompanyFieldsFromTheConfiguration) {
  Create().reset();
  // Changes both kinds of field: CompanyName and Phone are taken from the configuration again,
  // while DefaultNetDays, AddressLine3 and ClientInvoiceFormat are the user's and must survive.
  Run("update Company set DefaultNetDays = 0, AddressLine3 = 'Suite 4', CompanyName = 'Typed', "
      "Phone = NULL, ClientInvoiceFormat = 'S'");
  // Chosen for the edge cases of the copy: a name longer than its field, a missing city, a blank
  // ZIP and a postal format that would name another currency.
  Run("update Config set Organizatn = 'Meals on Wheels of the County of Sangamon and Beyond', "
      "Org_City = NULL, Org_State = 'IL', Org_ZIP = '', Org_Phone = '555-0199', "
      "Postal_Format = 'UK'");
  // Taken after the updates above, so a later stamp can come only from the second opening.
  std::map<std::string, double> Stamps;
  for (const TBillingTableDesign& Design : BillingTableDesigns())
    Stamps[std::string(Design.TableName)] = NewTable("Probe", Design.TableName)->LastUpdated();
  // Moves into another year, so the fiscal year staying at 2026 below shows that it is set when
  // the row is made and not at each opening.
  Clock.SetNow(EncodeDate(2027, 1, 4) + EncodeTime(8, 0, 0, 0));

  auto Billing = Create();
  for (const TBillingTableDesign& Design : BillingTableDesigns()) {
    // The company row is the one that is meant to be written again.
    if (Design.TableName == "Company") continue;
    EXPECT_EQ(NewTable("Probe", Design.TableName)->LastUpdated(),
              Stamps[std::string(Design.TableName)])
        << Design.TableName << " was written";
  }
  // The name is cut to the 40 characters of its field, ending in "Sangamo". With no city and no
  // ZIP the second address line is just "IL", without stray blanks. A DefaultNetDays of 0 counts
  // as a value and is not replaced by 30.
  EXPECT_EQ(
      Rows("select CompanyName, AddressLine1, AddressLine2, AddressLine3, Phone, "
           "FiscalYear, DefaultNetDays, ClientInvoiceFormat from Company"),
      (std::vector<std::string>{"Meals on Wheels of the County of Sangamo|12 Main St|IL|Suite 4|"
                                "555-0199|2026|0|S"}));
  EXPECT_EQ(Rows("select count(*) from Item"), (std::vector<std::string>{"12"}));
  EXPECT_EQ(Rows("select CurrencyName from Currency"), (std::vector<std::string>{"US $"}))
      << "the first currency is named once";
  // Checking the structures must leave no working tables with this prefix in the data folder.
  EXPECT_TRUE(QDir(QString::fromStdString(DataDirectory)).entryList({"Dsn*"}).empty());
}

// Trailing blanks are ignored, but case is not: "UK " gives a name and "usa" gives none. For a
// format without a name, the currency row is still made, with ID 1 and rate 1.
TEST_F(BillingDataModule, TheFirstCurrencyIsNamedByThePostalFormat) {
  struct TCase {
    const char* Format;
    const char* Name;
  };
  for (const TCase& Case :
       {TCase{"USA", "US $"}, TCase{"CAN", "Canadian $"}, TCase{"UK ", "Pounds"}, TCase{"OTH", ""},
        TCase{"", ""}, TCase{"usa", ""}})
    EXPECT_EQ(CurrencyNameForPostalFormat(Case.Format), Case.Name) << Case.Format;
  Run("update Config set Postal_Format = 'OTH'");
  auto Billing = Create();
  EXPECT_EQ(Rows("select CurrencyID, CurrencyName, ExchangeRate from Currency"),
            (std::vector<std::string>{"1|-|1"}));
}

TEST_F(BillingDataModule, AnOlderTableIsRestructuredWithItsRows) {
  MakeOlderTable("Customer");
  // One row fills in Notes and the other does not, so the restructure has to carry over both a
  // value and a missing one.
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, Notes, NetDays) values "
      "(10000, 'C1', 'Adams, Ann', 'pays by cheque', 30)");
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName) values (10001, 'F1', 'County')");
  auto Billing = Create();
  EXPECT_TRUE(Billing->DesignTable("DesignTableCustomers").CompareStructure());
  EXPECT_EQ(Rows("select CustomerID, CustomerNo, CustomerName, Notes, NetDays, MailPreference "
                 "from Customer order by CustomerID"),
            (std::vector<std::string>{"10000|C1|Adams, Ann|pays by cheque|30|-",
                                      "10001|F1|County|-|-|-"}));
}

// Another workstation keeps the old Customer table in use, so its structure cannot be changed.
// That must not hold up the opening: it is written to the log, no message appears, and the tables
// that follow are still made.
TEST_F(BillingDataModule, ARestructureThatCannotRunIsOnlyLogged) {
  MakeOlderTable("Customer");
  Run("insert into Customer (CustomerID, CustomerNo) values (10000, 'C1')");
  testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "Customer");
  TCairnTable& Holder = Other.Holder;
  // Capturing starts before Create, because the line is logged while the module is being made.
  SetLogCapture(true);
  auto Billing = Create();
  const std::vector<std::string> Log = TakeCapturedLog();
  SetLogCapture(false);
  bool Logged = false;
  for (const std::string& Line : Log)
    Logged = Logged || Line.find("the restructure of Customer did not happen") != std::string::npos;
  EXPECT_TRUE(Logged);
  EXPECT_TRUE(Prompt.Asked().empty()) << "nothing is shown";
  // One field fewer than the design, as MakeOlderTable left it, so the table was not half changed.
  EXPECT_EQ(Holder.FieldCount(), 40) << "the table is as it was";
  EXPECT_TRUE(Billing->tblCompany->Active()) << "the start went on";
  EXPECT_EQ(Rows("select BankName from Bank"),
            (std::vector<std::string>{"Meal Deliveries Account"}));
  // Ends the use by the other workstation, which is what stood in the way of the restructure.
  Holder.Close();
  // The next opening, with the table free, makes up for it.
  Billing = Create();
  EXPECT_TRUE(Billing->DesignTable("DesignTableCustomers").CompareStructure());
  EXPECT_EQ(Rows("select CustomerNo from Customer"), (std::vector<std::string>{"C1"}));
}

// A table that cannot be opened for its check costs one message. The others, and the company row
// at the end, are still dealt with.
TEST_F(BillingDataModule, ATableThatFailsIsShownAndTheNextFollows) {
  Corrupt("CusType");
  Prompt.Expect(pkError, "Unable to open table.");
  auto Billing = Create();
  EXPECT_TRUE(Exists("CBalance"));
  EXPECT_EQ(Rows("select count(*) from Item"), (std::vector<std::string>{"12"}));
  EXPECT_TRUE(Billing->tblCompany->Active());
}

// Item fails twice: first at its structure check, which alone would let the sequence go on, and
// then at its seeding, which ends it.
TEST_F(BillingDataModule, ASeedingFailureEndsTheSequence) {
  Corrupt("Item");
  auto Billing = Create();
  // The table's own check, then its seeding, which ends the sequence with the engine's message.
  ASSERT_EQ(Prompt.Asked().size(), 2u);
  EXPECT_EQ(Prompt.Asked()[0], "error: Unable to open table.");
  // Compares just the beginning, because the rest is the engine's own text.
  EXPECT_EQ(Prompt.Asked()[1].rfind("error: ", 0), 0u);
  Prompt.Clear();
  // CBalance comes before Item in the order of the tables and is therefore there, while ItemCtl
  // and Bank come after it.
  EXPECT_TRUE(Exists("CBalance"));
  EXPECT_FALSE(Exists("ItemCtl")) << "tables after the failure are not reached";
  EXPECT_FALSE(Exists("Bank"));
  EXPECT_FALSE(Billing->tblCompany->Active());
  // The failure must not leave the table open, although the seeding was broken off.
  EXPECT_FALSE(Billing->DesignTable("DesignTableItem").Active());
}

// The second opening cannot update the organisation row because another workstation is editing it.
// Unlike a failed restructure, this is shown and ends the sequence.
TEST_F(BillingDataModule, ACompanyRefreshFailureEndsTheSequence) {
  Create().reset();
  // Without retries and with the shortest wait, the locked row fails at once instead of holding up
  // the test.
  Module().CairnSession1.SetLockRetryCount(0);
  Module().CairnSession1.SetLockWaitTime(1);
  testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "Company");
  TCairnTable& Holder = Other.Holder;
  Holder.Edit();  // locks the organisation row
  // Tax comes after Company in the sequence. With its file removed, finding it again would show
  // that the sequence had gone on.
  QFile::remove(QString::fromStdString(DataDirectory + "/Tax.dat"));
  auto Billing = Create();
  ASSERT_EQ(Prompt.Asked().size(), 1u);
  EXPECT_EQ(Prompt.Asked()[0].rfind("error: ", 0), 0u);
  Prompt.Clear();
  EXPECT_FALSE(Exists("Tax")) << "the sequence ended at the organisation row";
  EXPECT_FALSE(Billing->tblCompany->Active());
  EXPECT_FALSE(Billing->DesignTable("DesignTableCompany").Active());
  // Gives up the edit, and with it the row lock, before the table is closed.
  Holder.Cancel();
  Holder.Close();
}

TEST_F(BillingDataModule, ReportPipelinesByName) {
  auto Billing = Create();
  std::vector<std::string> Names;
  for (TDBPipeline* Pipe : Billing->Pipelines()) Names.push_back(Pipe->Name());
  // The order is checked as well as the names.
  EXPECT_EQ(Names, (std::vector<std::string>{
                       "DBPipelineCompany", "DBPipelineConfig", "DBPipelineARLabels",
                       "DBPipelineReportParameters", "DBPipelineReportData", "DBPipelineClients",
                       "DBPipelineMealCountsByClientDependent", "DBPipelineNewIntakeCount",
                       "DBPipelineServiceJurisdictions"}));
  // Compares addresses: the pipeline must use the module's own data source, not another one with
  // equal contents.
  EXPECT_EQ(&Billing->Pipeline("DBPipelineARLabels").DataSource(), &Billing->DataSourceARLabels());
  // Registered with the core module while the billing module lives: templates name them.
  for (TDBPipeline* Pipe : Billing->Pipelines())
    EXPECT_EQ(Module().ReportPipelines().Find(Pipe->Name()), Pipe) << Pipe->Name();

  // One day's hot and frozen meals by diet, for the day in the report parameters.
  Run("insert into Items (Item_ID, Meal_Item, Frozen_Itm) values (1, 'Hot lunch', False)");
  Run("insert into Items (Item_ID, Meal_Item, Frozen_Itm) values (2, 'Frozen dinner', True)");
  // Two deliveries on 14 December with different diets, and one on the next day that the report
  // has to leave out.
  Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Diet_Descr) values "
      "(1, '2026-12-14', 1, 'Diabetic')");
  Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Diet_Descr) values "
      "(2, '2026-12-14', 2, 'Regular')");
  Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Diet_Descr) values "
      "(3, '2026-12-15', 2, 'Regular')");
  // Delivery 1 has one hot meal and two frozen, delivery 2 one hot meal. The five frozen meals of
  // delivery 3 belong to the 15th and would show up in the Regular row if the day were not
  // applied.
  Run("insert into Delivered_Items (Deliv_ID, Item_ID, Quantity) values (1, 1, 1)");
  Run("insert into Delivered_Items (Deliv_ID, Item_ID, Quantity) values (1, 2, 2)");
  Run("insert into Delivered_Items (Deliv_ID, Item_ID, Quantity) values (2, 1, 1)");
  Run("insert into Delivered_Items (Deliv_ID, Item_ID, Quantity) values (3, 2, 5)");
  TCairnTable& Parameters = *Billing->MemTableARReportParameters;
  // The report data query takes its day from this row, so it has to be posted before printing
  // starts.
  Parameters.Append();
  Parameters.FieldByName("Delivery_Date")->SetAsDateTime(EncodeDate(2026, 12, 14));
  Parameters.Post();

  {
    std::ofstream Template(DataDirectory + "/DailyCounts.rtm");
    // The content does not matter here: the recording printer keeps the rows of the pipelines
    // instead of laying out a page.
    Template << "template";
  }
  TReportPort Port;
  TRecordingPrinter Printer;
  Printer.Attach(Port);
  ASSERT_TRUE(Port.LoadFromFile(DataDirectory + "/DailyCounts.rtm"));
  Port.Pipelines = {&Billing->Pipeline("DBPipelineCompany"),
                    &Billing->Pipeline("DBPipelineReportParameters"),
                    &Billing->Pipeline("DBPipelineReportData")};
  Port.Print();
  ASSERT_EQ(Printer.Printed.size(), 1u);
  // From here on this name hides the fixture's Rows method until the end of the test.
  std::map<std::string, std::vector<std::string>>& Rows = Printer.Printed[0].Rows;
  ASSERT_EQ(Rows["DBPipelineCompany"].size(), 1u);
  EXPECT_EQ(Rows["DBPipelineCompany"][0].rfind("1|Meals on Call|", 0), 0u);
  EXPECT_EQ(Rows["DBPipelineReportParameters"], (std::vector<std::string>{"12/14/2026||"}));
  // Diet, hot and frozen: Diabetic has 1 and 2. Regular has 1 and 0, so a diet without frozen
  // meals reads 0 and not empty.
  EXPECT_EQ(Rows["DBPipelineReportData"],
            (std::vector<std::string>{"Diabetic|1|2", "Regular|1|0"}));
  EXPECT_TRUE(Billing->tblCompany->Active()) << "a report leaves the organisation row open";
  EXPECT_TRUE(Parameters.Active());
  // The data query is closed after the report, while the company and parameter tables, which the
  // module keeps open, stay as they were.
  EXPECT_FALSE(Billing->QueryReportDataX->Active());
  Billing.reset();
  // The core module lives on after the billing module, so the pipelines must be taken off its list
  // when they are destroyed.
  EXPECT_EQ(Module().ReportPipelines().Find("DBPipelineCompany"), nullptr);
}

// Opens each remaining report query once on a few rows and reads a field from it, which shows that
// its SQL runs and its columns have the names used here.
TEST_F(BillingDataModule, TheOtherReportQueriesRun) {
  auto Billing = Create();
  Run("insert into Services (Service_ID, Service_Desc, Service_Type) values (1, 'Home', 'D')");
  Run("insert into Clients (Person_ID, Client_ID, Last_Name, First_Name, Svcs_Used, State, "
      "Intake_Dte, Dependent) values (7, 'A100', 'Adams', 'Ann', 1, 'IL', '2026-12-01', 'N')");
  Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Svcs_Used, Number_Meals) values "
      "(1, '2026-12-02', 7, 1, 2)");
  Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Svcs_Used, Number_Meals) values "
      "(2, '2026-12-03', 7, 1, 1)");
  // Both dates have to be set before the query is opened; December covers the two deliveries and
  // the intake date.
  auto Between = [](TCairnQuery& Query) {
    Query.ParamByName("Start_Date").SetAsDate(EncodeDate(2026, 12, 1));
    Query.ParamByName("End_Date").SetAsDate(EncodeDate(2026, 12, 31));
  };
  TCairnQuery& Meals = *Billing->QueryMealCountsByClientDependent;
  Between(Meals);
  Meals.Open();
  EXPECT_EQ(Meals.FieldByName("Client_ID")->AsString(), "A100");
  // The two deliveries are added up for the client: 2 + 1 = 3 meals.
  EXPECT_EQ(Meals.FieldByName("Meals")->AsInteger(), 3);
  TCairnQuery& Intakes = *Billing->QueryNewIntakeCount;
  Between(Intakes);
  Intakes.Open();
  EXPECT_EQ(Intakes.FieldByName("Service_Desc")->AsString(), "Home");
  EXPECT_EQ(Intakes.FieldByName("Intakes")->AsInteger(), 1);
  Billing->QueryServiceJurisdictions->Open();
  EXPECT_EQ(Billing->QueryServiceJurisdictions->FieldByName("State")->AsString(), "IL");
  Billing->QueryClientsX->ParamByName("Person_ID").SetAsInteger(7);
  Billing->QueryClientsX->Open();
  EXPECT_EQ(Billing->QueryClientsX->FieldByName("Last_Name")->AsString(), "Adams");
  Run("insert into Fundsrcs (Fund_CD, Fund_Srce) values ('T3', 'Title III')");
  Billing->QueryFundingDescriptionLookUp->Open();
  EXPECT_EQ(Billing->QueryFundingDescriptionLookUp->FieldByName("Fund_Srce")->AsString(),
            "Title III");
}

TEST_F(BillingDataModule, DestroyClosesTheReportParameters) {
  auto Billing = Create();
  // Called directly, so that the module can still be asked afterwards whether the table is closed.
  Billing->DataModuleDestroy();
  EXPECT_FALSE(Billing->MemTableARReportParameters->Active());
  // A second module finds the memory table made and opens it again.
  Billing.reset();
  Billing = Create();
  EXPECT_TRUE(Billing->MemTableARReportParameters->Active());
}

}  // namespace
}  // namespace bv

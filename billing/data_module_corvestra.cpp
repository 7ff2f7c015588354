/*
 * Builds the billing tables, queries, data sources and report pipelines on the core module's
 * session and database, then brings the stored billing tables to the state the billing windows
 * expect. The constructor wires the components without opening them; DataModuleCreate has to
 * follow, and works through the tables one at a time, first the structure through
 * CreateOrUpdateTable, then any first rows through the seeding step beside it. Design tables are
 * open just while they are seeded, whereas TableConfig, the report parameters and tblCompany stay
 * open for later steps and for reports. Failures travel on two levels: CreateOrUpdateTable absorbs
 * those of a single table, except a missing right to create it, and whatever escapes it or a
 * seeding step ends the sequence in DataModuleCreate.
 */
#include "billing/data_module_corvestra.h"

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/report_pipeline.h"
#include "billing/billing_tables.h"
#include "billing/design_table.h"
#include "billing/sync_statements.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/storage/errors.h"
#include "engine/support/engine_exception.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

namespace {

// Not an owner: the module's maker frees it. With two modules alive the later one is current, and
// freeing that one leaves nullptr rather than going back to the earlier.
TDataModuleCorvestra* CurrentModule = nullptr;

// A table opened for seeding, closed again whatever happens (a row being written is dropped).
class TOpenForSeeding {
 public:
  // An Open that throws leaves no guard behind, so the destructor does not run and the error goes
  // straight to the seeding step's caller.
  explicit TOpenForSeeding(TCairnTable& Table) : FTable(Table) { FTable.Open(); }
  ~TOpenForSeeding() {
    // The destructor also runs while an exception is unwinding a seeding step, and an exception
    // leaving it would end the program; a failure to cancel or close is therefore logged and goes
    // no further.
    try {
      // The table is still in one of these states when a field assignment or Post failed after
      // Append or Edit; the half-filled row must not reach the table.
      if (FTable.State() == dsEdit || FTable.State() == dsInsert) FTable.Cancel();
      FTable.Close();
    } catch (const std::exception& E) {
      LogError(FTable.Name(), E.what());
    }
  }
  TOpenForSeeding(const TOpenForSeeding&) = delete;
  TOpenForSeeding& operator=(const TOpenForSeeding&) = delete;

 private:
  TCairnTable& FTable;
};

// Tests for null, not for a zero value: a SuppressPosting stored as false or a DefaultNetDays
// stored as 0 counts as a setting and stays. The row must already be in edit or insert state.
void SetIfEmpty(TCairnTable& Table, std::string_view Field, const Variant& Value) {
  TField* F = Table.FieldByName(Field);
  if (F->IsNull()) F->SetValue(Value);
}

// The words given that hold anything, joined by single blanks.
std::string JoinWords(std::initializer_list<std::string> Words) {
  std::string Text;
  for (const std::string& Word : Words) {
    const std::string_view Trimmed = TrimBlanks(Word);
    if (Trimmed.empty()) continue;
    // The blank goes in front of a word, and just when text precedes it, so a missing part leaves
    // no double, leading or trailing blank: "Springfield", "" and "62701" give "Springfield
    // 62701".
    if (!Text.empty()) Text += ' ';
    Text += Trimmed;
  }
  return Text;
}

// Each quantity lands in one of the two sums: a diet with 5 hot and 3 frozen meals gives Hot_Meals
// 5 and Frozen_Meals 3. An item whose Frozen_Itm is null fails both tests and so counts as hot.
// Deliveries without items drop out through the inner joins.
constexpr std::string_view ReportDataSQL =
    "Select D.Diet_Descr, "
    "Sum(Case When I.Frozen_Itm = True Then 0 Else DI.Quantity End) as Hot_Meals, "
    "Sum(Case When I.Frozen_Itm = True Then DI.Quantity Else 0 End) as Frozen_Meals "
    "from Deliveries D join Delivered_Items DI on DI.Deliv_ID = D.Deliv_ID "
    "join Items I on I.Item_ID = DI.Item_ID "
    "where D.Deliv_Dt = :Delivery_Date "
    "group by D.Diet_Descr order by D.Diet_Descr";
// These names repeat the result columns of the statement above, aliases included. A column renamed
// or added there has to change here too, since the pipeline offers this list before the query has
// run.
const std::vector<std::string> ReportDataFields = {"Diet_Descr", "Hot_Meals", "Frozen_Meals"};
// Both end dates are included. Grouping by Person_ID keeps two people of the same name apart, and
// a person served under two service types gets two rows.
constexpr std::string_view MealCountsSQL =
    "Select D.Person_ID, C.Client_ID, C.Last_Name, C.First_Name, C.Dependent, S.Service_Type, "
    "Sum(D.Number_Meals) as Meals "
    "from Deliveries D join Clients C on C.Person_ID = D.Person_ID "
    "join Services S on S.Service_ID = D.Svcs_Used "
    "where D.Deliv_Dt between :Start_Date and :End_Date "
    "group by D.Person_ID, C.Client_ID, C.Last_Name, C.First_Name, C.Dependent, S.Service_Type "
    "order by C.Last_Name, C.First_Name, S.Service_Type";
const std::vector<std::string> MealCountsFields = {
    "Person_ID", "Client_ID", "Last_Name", "First_Name", "Dependent", "Service_Type", "Meals"};
// A service without an intake in the period has no row rather than a count of 0, and a client
// whose Svcs_Used matches no service is not counted.
constexpr std::string_view NewIntakeSQL =
    "Select S.Service_Desc, Count(*) as Intakes "
    "from Clients C join Services S on S.Service_ID = C.Svcs_Used "
    "where C.Intake_Dte between :Start_Date and :End_Date "
    "group by S.Service_Desc order by S.Service_Desc";
const std::vector<std::string> NewIntakeFields = {"Service_Desc", "Intakes"};
// Distinct folds the clients together: forty clients of one service in one state give a single
// row. The statement takes no parameters.
constexpr std::string_view ServiceJurisdictionsSQL =
    "Select Distinct S.Service_Desc, C.State "
    "from Clients C join Services S on S.Service_ID = C.Svcs_Used "
    "order by S.Service_Desc, C.State";
const std::vector<std::string> ServiceJurisdictionsFields = {"Service_Desc", "State"};

// Every column of a billing table, in its order.
std::vector<std::string> DesignFieldNames(std::string_view TableName) {
  // Reads the names from the design instead of the stored table, so they are available even when
  // the table has yet to be created.
  std::vector<std::string> Names;
  for (const TDsnFieldRow& Field : BillingTableDesign(TableName).Fields)
    Names.emplace_back(Field.Name);
  return Names;
}

// A table the account may not create: every table after it would be refused the same way, so
// the sequence ends with the one message that says why.
class EBillingRightMissing : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace

// DataModuleCreate shows this text to the user unchanged, so it has to carry the whole explanation
// by itself.
std::string MissingCreateRightText(std::string_view Table, std::string_view User,
                                   std::string_view Database) {
  return "The billing table " + std::string(Table) +
         " is missing, and the database server account \"" + std::string(User) +
         "\" may not create tables in the database \"" + std::string(Database) +
         "\".\nThe billing tables are made when Brondevalle starts with an account that has the "
         "create, alter and drop rights: ask the server's administrator to start it once so (an "
         "account with them is added with \"cairn_server admin add-user NAME --rights all\"); "
         "after that this account can use Corvestra.";
}

std::string CurrencyNameForPostalFormat(std::string_view PostalFormat) {
  // The comparison after trimming is exact and case-sensitive: " CAN " gives "Canadian $", while
  // "usa" falls through to the empty name.
  const std::string_view Format = TrimBlanks(PostalFormat);
  if (Format == "USA") return "US $";
  if (Format == "CAN") return "Canadian $";
  if (Format == "UK") return "Pounds";
  return {};
}

TDataModuleCorvestra* TDataModuleCorvestra::Current() {
  return CurrentModule;
}

TDataModuleCorvestra::TDataModuleCorvestra(TDataModule1& Core) : FCore(Core) {
  SetName("DataModuleCorvestra");
  // One design table per catalogue entry. Adding an entry makes its component here, but the table
  // is created in the database only once DataModuleCreate names it as well.
  for (const TBillingTableDesign& Design : BillingTableDesigns()) {
    auto Table = std::make_unique<TCairnDesignTable>(Core.Prompt());
    Table->SetSessionName(Core.CairnDatabase1.SessionName());
    Table->SetDatabaseName(Core.CairnDatabase1.DatabaseName());
    LoadBillingDesign(*Table, Design);
    // The raw pointer is taken before the next line moves the owner into the map. The table itself
    // stays where it is on the heap, so the pointer holds for as long as the map entry does.
    FDesignTableOrder.push_back(Table.get());
    // Component names must be unique in the catalogue: emplace refuses a second entry with the
    // same key, and that table would be freed while FDesignTableOrder still pointed to it.
    FDesignTables.emplace(std::string(Design.Component), std::move(Table));
  }
  // A second component on the table that DesignTableCompany creates and refreshes. The design
  // table closes after its work; this one is opened at the end and serves the windows.
  tblCompany = NewTable("tblCompany", "Company");
  TableCustCtl = NewTable("TableCustCtl", "CustCtl");
  TableItemCtl = NewTable("TableItemCtl", "ItemCtl");
  TableConfig = NewTable("TableConfig", "Config");
  TableHistory = NewTable("TableHistory", "History");
  MemTableARReportParameters = NewTable("MemTableARReportParameters", "MemTableARReportParameters");
  // Replaces the core database that NewTable has just set, so the parameters live in the memory
  // database and not among the stored tables.
  MemTableARReportParameters->SetDatabaseName("Memory");

  QueryFundingDescriptionLookUp = NewQuery(
      "QueryFundingDescriptionLookUp", "Select Fund_CD, Fund_Srce from Fundsrcs order by Fund_CD");
  QueryReportDataX = NewQuery("QueryReportDataX", ReportDataSQL);
  QueryClientsX = NewQuery("QueryClientsX", "Select * from Clients where Person_ID = :Person_ID");
  QueryMealCountsByClientDependent = NewQuery("QueryMealCountsByClientDependent", MealCountsSQL);
  QueryNewIntakeCount = NewQuery("QueryNewIntakeCount", NewIntakeSQL);
  QueryServiceJurisdictions = NewQuery("QueryServiceJurisdictions", ServiceJurisdictionsSQL);
  // Each entry pairs the address of a member with its component name and statement, so the loop
  // below can fill the members. A new synchronisation query needs its entry here, or its member
  // stays null.
  const std::pair<std::unique_ptr<TCairnQuery>*, std::pair<const char*, std::string_view>>
      SyncQueries[] = {
          {&QueryGetLastCustomerIDUsed,
           {"QueryGetLastCustomerIDUsed", sync_sql::GetLastCustomerIDUsed}},
          {&QueryUpdateCustomersFromClients,
           {"QueryUpdateCustomersFromClients", sync_sql::UpdateCustomersFromClients}},
          {&QueryUpdateBillToFromIndividuals,
           {"QueryUpdateBillToFromIndividuals", sync_sql::UpdateBillToFromIndividuals}},
          {&QueryUpdateBlankCustomerType,
           {"QueryUpdateBlankCustomerType", sync_sql::UpdateBlankCustomerType}},
          {&QueryGetClientsNotCustomers,
           {"QueryGetClientsNotCustomers", sync_sql::GetClientsNotCustomers}},
          {&QueryGetBillingContact, {"QueryGetBillingContact", sync_sql::GetBillingContact}},
          {&QueryInsertCustomer, {"QueryInsertCustomer", sync_sql::InsertCustomer}},
          {&QueryUpdateCustomersFromFunders,
           {"QueryUpdateCustomersFromFunders", sync_sql::UpdateCustomersFromFunders}},
          {&QueryGetFundersNotCustomers,
           {"QueryGetFundersNotCustomers", sync_sql::GetFundersNotCustomers}},
          {&QueryUpdateClientType, {"QueryUpdateClientType", sync_sql::UpdateClientType}},
          {&QueryUpdateItemFromItems, {"QueryUpdateItemFromItems", sync_sql::UpdateItemFromItems}},
          {&QueryUpdatePledgeItemFromItems,
           {"QueryUpdatePledgeItemFromItems", sync_sql::UpdatePledgeItemFromItems}},
          {&QueryGetItemsNotItem, {"QueryGetItemsNotItem", sync_sql::GetItemsNotItem}},
          {&QueryGetItemsNotPledgeItem,
           {"QueryGetItemsNotPledgeItem", sync_sql::GetItemsNotPledgeItem}},
          {&QueryInsertItem, {"QueryInsertItem", sync_sql::InsertItem}},
      };
  for (const auto& [Query, Statement] : SyncQueries)
    *Query = NewQuery(Statement.first, Statement.second);

  // The fields a template may name are known before the data is opened, as the columns of the
  // organisation table and of the report queries; the others learn theirs when opened.
  AddPipeline("DBPipelineCompany", "DataSourceCompany", tblCompany.get(), false,
              DesignFieldNames("Company"));
  AddPipeline("DBPipelineConfig", "DataSourceConfig", TableConfig.get(), false);
  // The receivables reports give the label source its data set.
  AddPipeline("DBPipelineARLabels", "DataSourceARLabels", nullptr, true);
  // Passes false, as the company and configuration pipelines do: the module opens these three
  // tables itself and leaves them open. The queries and the label source pass true.
  AddPipeline("DBPipelineReportParameters", "DataSourceReportParameters",
              MemTableARReportParameters.get(), false);
  AddPipeline("DBPipelineReportData", "DataSourceReportData", QueryReportDataX.get(), true,
              ReportDataFields);
  // No field list is given, because the columns of a "Select *" are not known until the query is
  // opened.
  AddPipeline("DBPipelineClients", "DataSourceClients", QueryClientsX.get(), true);
  AddPipeline("DBPipelineMealCountsByClientDependent", "DataSourceMealCountsByClientDependent",
              QueryMealCountsByClientDependent.get(), true, MealCountsFields);
  AddPipeline("DBPipelineNewIntakeCount", "DataSourceNewIntakeCount", QueryNewIntakeCount.get(),
              true, NewIntakeFields);
  AddPipeline("DBPipelineServiceJurisdictions", "DataSourceServiceJurisdictions",
              QueryServiceJurisdictions.get(), true, ServiceJurisdictionsFields);
  // The day of the hot and frozen counts is the report parameters' Delivery_Date.
  QueryReportDataX->SetDataSource(FDataSources.at("DataSourceReportParameters").get());
  // Billing templates name them without their callers handing them over.
  for (TDBPipeline* Pipe : FPipelineOrder) Core.ReportPipelines().Register(*Pipe);
  // Set last, so that Current() never hands out a module whose constructor threw halfway.
  CurrentModule = this;
}

TDataModuleCorvestra::~TDataModuleCorvestra() {
  MarkDestroying();
  // Called from a destructor, which is why DataModuleDestroy catches its own failures.
  DataModuleDestroy();
  // Has to happen in the destructor's body, where the pipelines still exist; the members are
  // destroyed after it, and the core registry outlives them.
  for (TDBPipeline* Pipe : FPipelineOrder) FCore.ReportPipelines().Unregister(*Pipe);
  // A module freed after a newer one was made must leave the newer one current.
  if (CurrentModule == this) CurrentModule = nullptr;
}

// The session and database names are read from the core database component at this moment, so the
// core module must have them set before this module is made.
std::unique_ptr<TCairnTable> TDataModuleCorvestra::NewTable(std::string_view Name,
                                                            std::string_view TableName) {
  auto Table = std::make_unique<TCairnTable>();
  Table->SetName(Name);
  Table->SetSessionName(FCore.CairnDatabase1.SessionName());
  Table->SetDatabaseName(FCore.CairnDatabase1.DatabaseName());
  Table->SetTableName(TableName);
  return Table;
}

// Parameters such as :Person_ID are left without values for the caller to set before opening. The
// exception is :Delivery_Date, which QueryReportDataX draws from its linked data source.
std::unique_ptr<TCairnQuery> TDataModuleCorvestra::NewQuery(std::string_view Name,
                                                            std::string_view SQL) {
  auto Query = std::make_unique<TCairnQuery>();
  Query->SetName(Name);
  Query->SetSessionName(FCore.CairnDatabase1.SessionName());
  Query->SetDatabaseName(FCore.CairnDatabase1.DatabaseName());
  Query->SetSQLText(SQL);
  return Query;
}

void TDataModuleCorvestra::AddPipeline(std::string_view Name, std::string_view Source,
                                       TDataSet* DataSet, bool CloseDataSource,
                                       std::vector<std::string> Fields) {
  // A null DataSet is accepted, as the label source starts without one. The pipeline refers to
  // this source by reference, and moving the owner into the map later does not move the object.
  auto DataSource = std::make_unique<TDataSource>();
  DataSource->SetName(Source);
  DataSource->SetDataSet(DataSet);
  auto Pipe = std::make_unique<TDBPipeline>(Name, *DataSource);
  Pipe->SetCloseDataSource(CloseDataSource);
  // An empty list is not passed on, so the pipeline takes its names from the data set.
  if (!Fields.empty()) Pipe->SetFieldNames(std::move(Fields));
  // Fixes the order that Pipelines() reports and in which the constructor registers them. As with
  // the design tables, the name must be unique for this pointer to stay valid.
  FPipelineOrder.push_back(Pipe.get());
  FDataSources.emplace(std::string(Source), std::move(DataSource));
  FPipelines.emplace(std::string(Name), std::move(Pipe));
}

TCairnDesignTable& TDataModuleCorvestra::DesignTable(std::string_view Component) const {
  // The map's transparent comparison lets a string_view be looked up without building a string
  // first.
  const auto It = FDesignTables.find(Component);
  // In DataModuleCreate the lookup runs before CreateOrUpdateTable is entered, so a mistyped name
  // is not treated as the failure of one table but ends the whole sequence.
  if (It == FDesignTables.end()) throw Exception("No design table " + std::string(Component));
  return *It->second;
}

TDBPipeline& TDataModuleCorvestra::Pipeline(std::string_view Name) const {
  const auto It = FPipelines.find(Name);
  if (It == FPipelines.end()) throw Exception("No pipeline " + std::string(Name));
  return *It->second;
}

std::vector<TDBPipeline*> TDataModuleCorvestra::Pipelines() const {
  // A copy of the list, though the pointers in it are good only while the module lives.
  return FPipelineOrder;
}

// ---- The sequence

void TDataModuleCorvestra::CreateOrUpdateTable(TCairnDesignTable& DesignTableName,
                                               bool CreateBlankRecord) {
  TCairnDesignTable& Table = DesignTableName;
  // The inner handlers deal with the two expected cases, a refused right and a failed restructure;
  // the outer ones decide whether the next table still gets its turn.
  try {
    if (!Table.TableExists()) {
      try {
        Table.MakeTable();
      } catch (const ECairnEngineError& E) {
        // Any other engine error is thrown on to the outer handler, which shows it and lets the
        // sequence continue.
        if (E.ErrorCode() != CAIRN_REMOTENOTAUTH) throw;
        LogError(Table.Name(), E.what());
        throw EBillingRightMissing(MissingCreateRightText(
            Table.TableName(), FCore.CairnSession1.RemoteUser(),
            FCore.CairnDatabase1.RemoteDatabase()));
      }
    } else if (!Table.CompareStructure()) {
      // The table stays as it was when this fails (in use elsewhere, a design the rows do not
      // fit): the start goes on, and the next start tries again.
      try {
        Table.UpdateTable();
      } catch (const std::exception& E) {
        // Logged without a prompt, unlike the failures caught further down. The blank-row step
        // below still runs, on the old structure.
        LogError(Table.Name() + ": the restructure of " + Table.TableName() + " did not happen",
                 E.what());
      }
    }
    // Used for the control tables and the customer types. The row is posted with no field set
    // here; by the rules in customer_rules.h a customer counter at 0 starts at number 1001 and ID
    // 10000.
    if (CreateBlankRecord) {
      TOpenForSeeding Open(Table);
      // Without this test every start would add another control row.
      if (Table.IsEmpty()) {
        Table.Append();
        Table.Post();
      }
    }
  } catch (const EBillingRightMissing&) {
    // This handler must stand before the one for std::exception, which would show the message and
    // go on, so that the same refusal would come up again for each missing table.
    throw;
  } catch (const std::exception& E) {
    // The caller is not told of the failure, so a seeding step that follows still runs; if its
    // Open then fails, that error ends the sequence.
    LogError(Table.Name(), E.what());
    FCore.Prompt().Show(pkError, E.what());
  }
}

void TDataModuleCorvestra::OpenReportParameters() {
  TCairnTable& Table = *MemTableARReportParameters;
  // DataModuleDestroy closes this table without deleting it, so a module made later in the same
  // run can find it already there, and creating it again would fail.
  if (!Table.Exists()) {
    TCairnFieldDefs& Fields = Table.TableFieldDefs();
    Fields.Clear();
    // The name has to match the :Delivery_Date parameter of ReportDataSQL, which is filled from
    // this table's current row.
    Fields.Add("Delivery_Date", ftDate);
    Fields.Add("Services", ftString, 250);
    Fields.Add("Routes", ftString, 250);
    Table.CreateTable();
  }
  Table.Open();
}

void TDataModuleCorvestra::SeedItems() {
  struct TFirstItem {
    int32_t ItemID;
    std::string_view ItemNo;
    std::string_view ItemDescription;
    int32_t ItemTypeID;
  };
  // Item n and its pledge twin n + 6 share type n: Lunch is item 2 and "Lunch, Pledge" item 8,
  // both of type 2. The types themselves are written later, by SeedItemTypes, whose order must
  // agree with these numbers.
  static constexpr TFirstItem Items[] = {
      {1, "B", "Breakfast", 1},
      {2, "L", "Lunch", 2},
      {3, "D", "Dinner", 3},
      {4, "MF", "Medical Food", 4},
      {5, "SM", "Specialized Medical Food", 5},
      {6, "O", "Other", 6},
      {7, "PB", "Breakfast, Pledge", 1},
      {8, "PL", "Lunch, Pledge", 2},
      {9, "PD", "Dinner, Pledge", 3},
      {10, "PMF", "Medical Food, Pledge", 4},
      {11, "PSM", "Specialized Medical Food, Pledge", 5},
      {12, "PO", "Other, Pledge", 6},
  };
  TCairnTable& Table = DesignTable("DesignTableItem");
  TOpenForSeeding Open(Table);
  // A single existing row is enough to leave the table alone, so items the organisation renamed or
  // removed do not come back at the next start. The guard closes the table on this early return
  // too.
  if (!Table.IsEmpty()) return;
  for (const TFirstItem& Item : Items) {
    Table.Append();
    Table.FieldByName("ItemID")->SetAsInteger(Item.ItemID);
    Table.FieldByName("ItemNo")->SetAsString(Item.ItemNo);
    Table.FieldByName("ItemDescription")->SetAsString(Item.ItemDescription);
    Table.FieldByName("ItemTypeID")->SetAsInteger(Item.ItemTypeID);
    Table.FieldByName("Suspended")->SetAsBoolean(false);
    Table.Post();
  }
}

void TDataModuleCorvestra::SeedItemCtl() {
  TCairnTable& Table = DesignTable("DesignTableItemCtl");
  TOpenForSeeding Open(Table);
  if (!Table.IsEmpty()) return;
  Table.Append();
  // The first number after the twelve items of SeedItems. Adding a first item there means raising
  // both counters here, or the next item made would take an ID already in use.
  Table.FieldByName("NextItemID")->SetAsInteger(13);
  Table.FieldByName("NextItemNo")->SetAsInteger(13);
  Table.Post();
}

void TDataModuleCorvestra::SeedItemTypes() {
  static constexpr std::string_view Types[] = {"Breakfast [B]",
                                               "Lunch [L]",
                                               "Dinner [D]",
                                               "Medical Food [MF]",
                                               "Specialized Medical Food [SM]",
                                               "Other [O]"};
  TCairnTable& Table = DesignTable("DesignTableItemType");
  TOpenForSeeding Open(Table);
  if (!Table.IsEmpty()) return;
  // Raised before use, so the IDs run from 1 in the order of the list: "Dinner [D]" is third and
  // gets 3, the type SeedItems gives items 3 and 9. A new type belongs at the end.
  int32_t ID = 0;
  for (std::string_view Name : Types) {
    Table.Append();
    Table.FieldByName("ItemTypeID")->SetAsInteger(++ID);
    Table.FieldByName("TypeName")->SetAsString(Name);
    Table.FieldByName("Inventory")->SetAsBoolean(false);
    Table.FieldByName("CostingMethod")->SetAsInteger(1);
    Table.Post();
  }
}

// Unlike the seeding steps this runs on a filled table as well. Name, address and phone are
// overwritten from the configuration at each start, so a change made to them in Company does not
// last, while the settings further down are filled just where they are null.
void TDataModuleCorvestra::RefreshCompany() {
  TCairnTable& Table = DesignTable("DesignTableCompany");
  TOpenForSeeding Open(Table);
  if (Table.IsEmpty()) {
    Table.Append();
  } else {
    // Edit works on the current row, so the cursor is put on the first one, the organisation's
    // row.
    Table.First();
    Table.Edit();
  }
  TCairnTable& Config = *TableConfig;
  // Opened here if need be and left open, as SeedCurrency and the configuration pipeline read the
  // same component.
  if (!Config.Active()) Config.Open();
  // The component is shared and may stand on another row; the lambda below reads whichever row is
  // current.
  Config.First();
  auto ConfigText = [&](std::string_view Field) { return Config.FieldByName(Field)->AsString(); };
  Table.FieldByName("CompanyNo")->SetAsInteger(1);
  Table.FieldByName("CompanyName")->SetAsString(ConfigText("Organizatn"));
  Table.FieldByName("AddressLine1")->SetAsString(ConfigText("Org_Addr"));
  // City, state and ZIP become one line, such as "Springfield IL 62701"; an empty part is left out
  // together with its blank.
  Table.FieldByName("AddressLine2")
      ->SetAsString(
          JoinWords({ConfigText("Org_City"), ConfigText("Org_State"), ConfigText("Org_ZIP")}));
  Table.FieldByName("Phone")->SetAsString(ConfigText("Org_Phone"));
  // Filled once: a row that received its year at the first start keeps it in later years until
  // someone changes it.
  SetIfEmpty(Table, "FiscalYear", Variant(static_cast<int32_t>(CurrentYear())));
  // Points to the currency with ID 1, which SeedCurrency writes later in the sequence.
  SetIfEmpty(Table, "DefaultCurrencyID", Variant(int32_t{1}));
  SetIfEmpty(Table, "DefaultNetDays", Variant(int32_t{30}));
  SetIfEmpty(Table, "ClientInvoiceLineItems", Variant("D"));
  SetIfEmpty(Table, "ClientInvoiceFormat", Variant("I"));
  SetIfEmpty(Table, "FunderInvoiceLineItems", Variant("D"));
  SetIfEmpty(Table, "FunderInvoiceFormat", Variant("S"));
  SetIfEmpty(Table, "FunderInvoicingMethod", Variant("O"));
  SetIfEmpty(Table, "SuppressPosting", Variant(false));
  SetIfEmpty(Table, "SuppressInvoiceWording", Variant(false));
  // All fields go out in this one write. If anything above throws, the guard cancels the edit and
  // the stored row stays as it was.
  Table.Post();
}

void TDataModuleCorvestra::SeedWarehouse() {
  TCairnTable& Table = DesignTable("DesignTableWareHse");
  TOpenForSeeding Open(Table);
  if (!Table.IsEmpty()) return;
  Table.Append();
  Table.FieldByName("WarehouseID")->SetAsInteger(1);
  Table.FieldByName("WarehouseName")->SetAsString("Office");
  Table.Post();
}

void TDataModuleCorvestra::SeedBank() {
  TCairnTable& Table = DesignTable("DesignTableBank");
  TOpenForSeeding Open(Table);
  if (!Table.IsEmpty()) return;
  Table.Append();
  Table.FieldByName("BankID")->SetAsInteger(1);
  Table.FieldByName("BankName")->SetAsString("Meal Deliveries Account");
  // Refers to the currency row before it exists: SeedCurrency follows this step and must keep
  // giving its row the ID 1.
  Table.FieldByName("CurrencyID")->SetAsInteger(1);
  Table.Post();
}

void TDataModuleCorvestra::SeedCurrency() {
  TCairnTable& Table = DesignTable("DesignTableCurrency");
  TOpenForSeeding Open(Table);
  if (!Table.IsEmpty()) return;
  TCairnTable& Config = *TableConfig;
  // RefreshCompany has normally opened the table already; the test keeps this step from depending
  // on that.
  if (!Config.Active()) Config.Open();
  Config.First();
  Table.Append();
  Table.FieldByName("CurrencyID")->SetAsInteger(1);
  // A postal format that is not recognised still produces the row, with an empty name, so that the
  // bank and the organisation's default currency have an ID 1 to refer to.
  Table.FieldByName("CurrencyName")
      ->SetAsString(CurrencyNameForPostalFormat(Config.FieldByName("Postal_Format")->AsString()));
  Table.FieldByName("ExchangeRate")->SetAsFloat(1.0);
  Table.Post();
}

void TDataModuleCorvestra::DataModuleCreate() {
  // First, so that the History rows of billing runs carry the staff member's name even when a
  // step below fails.
  cUserName = FCore.cUserFullName;
  try {
    // Inside the try like the rest: if the memory table cannot be opened, no billing table is
    // touched.
    OpenReportParameters();
    CreateOrUpdateTable(DesignTable("DesignTableCustomers"), false);
    CreateOrUpdateTable(DesignTable("DesignTableCustCtl"), true);
    CreateOrUpdateTable(DesignTable("DesignTableCusType"), true);
    CreateOrUpdateTable(DesignTable("DesignTableCBalance"), false);
    // Each seeding step stands directly after the call that creates its table, since it opens that
    // table at once.
    CreateOrUpdateTable(DesignTable("DesignTableItem"), false);
    SeedItems();
    CreateOrUpdateTable(DesignTable("DesignTableItemCtl"), false);
    SeedItemCtl();
    CreateOrUpdateTable(DesignTable("DesignTableItemType"), false);
    SeedItemTypes();
    CreateOrUpdateTable(DesignTable("DesignTableCompany"), false);
    RefreshCompany();
    CreateOrUpdateTable(DesignTable("DesignTableTax"), false);
    CreateOrUpdateTable(DesignTable("DesignTableSalesman"), false);
    CreateOrUpdateTable(DesignTable("DesignTableARInv"), false);
    CreateOrUpdateTable(DesignTable("DesignTableARInvCtl"), true);
    CreateOrUpdateTable(DesignTable("DesignTableARInvPmt"), false);
    CreateOrUpdateTable(DesignTable("DesignTableARInvDet"), false);
    CreateOrUpdateTable(DesignTable("DesignTableARPmt"), false);
    CreateOrUpdateTable(DesignTable("DesignTableARPmtCtl"), true);
    CreateOrUpdateTable(DesignTable("DesignTableWareHse"), false);
    SeedWarehouse();
    CreateOrUpdateTable(DesignTable("DesignTableLogo"), false);
    CreateOrUpdateTable(DesignTable("DesignTableBank"), false);
    SeedBank();
    CreateOrUpdateTable(DesignTable("DesignTableCurrency"), false);
    SeedCurrency();
    CreateOrUpdateTable(DesignTable("DesignTableGLAccount"), false);
    // Comes after RefreshCompany so that the windows read the refreshed row. It is reached just
    // when nothing above has thrown, so an open tblCompany means the sequence ran to its end.
    tblCompany->Open();
  } catch (const std::exception& E) {
    // Receives what CreateOrUpdateTable let through as well as failures of the seeding steps.
    // Tables finished before the failure keep their changes, and the next start goes through the
    // sequence again.
    LogException(Name(), std::current_exception());
    FCore.Prompt().Show(pkError, E.what());
  }
}

void TDataModuleCorvestra::DataModuleDestroy() {
  try {
    // Closing leaves the table and its rows in the memory database, where OpenReportParameters can
    // find them again.
    MemTableARReportParameters->Close();
  } catch (const std::exception& E) {
    LogException(Name(), std::current_exception());
    FCore.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv

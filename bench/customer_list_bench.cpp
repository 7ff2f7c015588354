// The customer list over 20,000 customers with balances, as the list window works it: the
// table opened by name with each customer's balance looked up in CBalance and every row read
// for the grid; the filter of the filter dialog (currency and suspension) applied and its rows
// read; the find dialog's searches (a customer by its exact number, a name by its first letters).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/data_module1.h"
#include "app/dataset_helpers.h"
#include "app/prompt_service.h"
#include "app/schema.h"
#include "app/workstation_settings.h"
#include "bench/program_modules.h"
#include "billing/customer_list_rules.h"
#include "billing/data_module_corvestra.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace {

namespace fs = std::filesystem;
using bench::NewFolder;
using bench::TNoPrompts;
using namespace cairn;

// The fill loop, the name pattern, the search numbers and the item count all depend on this.
// Customer IDs run from 10000 to 29999 and customer numbers from 1001 to 21000.
constexpr int32_t Customers = 20000;

// The program's data modules on a database of 20,000 customers, each with a balance.
class TCustomerDatabase {
 public:
  // The folder is initialised first because the settings file lies in it. The database directory
  // and both settings must be in place before the data module is built on them, and the billing
  // module comes last because it takes the main one.
  TCustomerDatabase()
      : FFolder(NewFolder("customer-list-bench")),
        FSettings((FFolder / "Brondevalle4.ini").string()) {
    bv::CreateDatabase((FFolder / "data").string(), {"admin", "bench-admin-pw", "Bench"});
    FSettings.SetSetting("Mode", "F");
    FSettings.SetSetting("Alias", (FFolder / "data").string());
    fs::create_directories(FFolder / "appdata");
    fs::create_directories(FFolder / "temp");
    Core = std::make_unique<bv::TDataModule1>(FPrompt, FSettings);
    Core->DataModuleCreate({(FFolder / "appdata").string() + "/", (FFolder / "temp").string()});
    Core->cUserRights = "A";
    Billing = std::make_unique<bv::TDataModuleCorvestra>(*Core);
    Billing->DataModuleCreate();
    TCairnDatabase& Database = Core->CairnDatabase1;
    // Every fourth customer below refers to currency 2, and the filter bench selects it.
    Database.Execute("insert into Currency (CurrencyID, CurrencyName) values (2, 'Euro')");
    TCairnQuery Customer, Balance;
    // These queries belong to no data module, so they must be given the session and database names
    // before they can run.
    for (TCairnQuery* Q : {&Customer, &Balance}) {
      Q->SetSessionName(Database.SessionName());
      Q->SetDatabaseName(Database.DatabaseName());
    }
    Customer.SetSQLText(
        "insert into Customer (CustomerID, CustomerNo, CustomerName, Contact, Phone, EMail, "
        "CustomerType, CurrencyID, Suspended) values (:ID, :No, :Name, :Contact, :Phone, :Mail, "
        ":Type, :Currency, :Suspended)");
    Balance.SetSQLText("insert into CBalance (CustomerID, Balance) values (:ID, :Balance)");
    const std::vector<std::string> Tables = {"Customer", "CBalance"};
    // One transaction, naming the two tables it writes, spans all 40,000 inserts, so they are not
    // committed one by one.
    Database.StartTransaction(&Tables);
    for (int32_t I = 0; I < Customers; ++I) {
      Customer.ParamByName("ID").SetAsInteger(10000 + I);
      Customer.ParamByName("No").SetAsString(std::to_string(1001 + I));
      // 7919 shares no factor with 20,000, so each number from 0 to 19999 is used exactly once,
      // out of order: I = 1 gives Name7919, I = 2 gives Name15838 and I = 3 gives Name3757.
      Customer.ParamByName("Name").SetAsString("Name" + std::to_string((I * 7919) % Customers));
      Customer.ParamByName("Contact").SetAsString("Contact" + std::to_string(I % 503));
      Customer.ParamByName("Phone").SetAsString("555-" + std::to_string(1000 + I % 9000));
      Customer.ParamByName("Mail").SetAsString("c" + std::to_string(I) + "@example.org");
      Customer.ParamByName("Type").SetAsString(I % 15 == 0 ? "F" : "C");
      Customer.ParamByName("Currency").SetAsInteger(I % 4 == 0 ? 2 : 1);
      Customer.ParamByName("Suspended").SetAsBoolean(I % 9 == 0);
      Customer.ExecSQL();
      Balance.ParamByName("ID").SetAsInteger(10000 + I);
      // Balances run from 0 to 1248.75 in steps of 1.25 and repeat every 1,000 customers, so none
      // is negative.
      Balance.ParamByName("Balance").SetAsFloat((I % 1000) * 1.25);
      Balance.ExecSQL();
    }
    Database.Commit(false);
  }
  // The modules are released here, not left to the members' own destruction, because that would
  // come only after the folder they work in had been removed. Billing goes first as it was built
  // on Core.
  ~TCustomerDatabase() {
    Billing.reset();
    Core.reset();
    fs::remove_all(FFolder);
  }
  // Returns the table still closed, so the caller can set read-only mode or a before-open handler
  // first. The caller owns it and must let it go before the database is reset.
  std::unique_ptr<TCairnTable> Table(const char* Name, const char* Index) {
    auto T = std::make_unique<TCairnTable>();
    T->SetSessionName(Core->CairnDatabase1.SessionName());
    T->SetDatabaseName(Core->CairnDatabase1.DatabaseName());
    T->SetTableName(Name);
    T->SetIndexName(Index);
    return T;
  }

 private:
  fs::path FFolder;
  TNoPrompts FPrompt;
  bv::TWorkstationSettings FSettings;

 public:
  std::unique_ptr<bv::TDataModule1> Core;
  std::unique_ptr<bv::TDataModuleCorvestra> Billing;
};

// Made on first use, gone before the engine is finalised.
std::unique_ptr<TCustomerDatabase> GDatabase;
// A global pointer is used so that main can destroy the database at a chosen moment; a
// function-local static would live on past the engine's finalisation. Later calls and repeated
// bench runs share the one filled database.
TCustomerDatabase& Database() {
  if (!GDatabase) GDatabase = std::make_unique<TCustomerDatabase>();
  return *GDatabase;
}

// The list's table as the window opens it: stored fields and the balance lookup.
struct TCustomerList {
  // Declared before List and therefore destroyed after it, since List's lookup field holds a
  // pointer to this table.
  std::unique_ptr<TCairnTable> Balances = Database().Table("CBalance", "");
  std::unique_ptr<TCairnTable> List = Database().Table("Customer", "CustomerName1");
  TCustomerList() {
    Balances->SetReadOnly(true);
    Balances->Open();
    // The handler runs inside List->Open(), so it must be attached before that call. It captures
    // this, so the object has to stay where it was built for as long as the list may be opened.
    List->SetBeforeOpen([this](TDataSet& D) {
      auto& Table = static_cast<TCairnTable&>(D);
      bv::CreateStoredFields(Table);
      auto* Balance = Table.Fields().Add<TCurrencyField>("Balance", fkLookup);
      Balance->SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
      // For each list row, its CustomerID is searched in the CustomerID of CBalance, and the
      // Balance found there becomes the field's value.
      Balance->SetKeyFields("CustomerID");
      Balance->SetLookupDataSet(Balances.get());
      Balance->SetLookupKeyFields("CustomerID");
      Balance->SetLookupResultField("Balance");
    });
    List->Open();
  }
  // Every row's grid texts.
  int64_t ReadAll() {
    // Summing the text lengths gives the reads a result that is used. The stored fields and the
    // looked-up balance are read in two separate passes, and an active filter limits both.
    int64_t Characters = 0;
    for (List->First(); !List->Eof(); List->Next())
      for (const char* Field :
           {"CustomerNo", "CustomerName", "Contact", "Phone", "EMail", "CustomerType"})
        Characters += static_cast<int64_t>(List->FieldByName(Field)->AsString().size());
    for (List->First(); !List->Eof(); List->Next())
      Characters += static_cast<int64_t>(List->FieldByName("Balance")->DisplayText().size());
    return Characters;
  }
};

void BM_OpenTheList(benchmark::State& State) {
  // Builds the database before the timing loop, so that the first iteration does not include the
  // fill.
  Database();
  for (auto _ : State) {
    // Built and destroyed within the iteration, so opening and closing both tables is timed along
    // with reading.
    TCustomerList List;
    benchmark::DoNotOptimize(List.ReadAll());
  }
  State.SetItemsProcessed(State.iterations() * Customers);
}
BENCHMARK(BM_OpenTheList)->Unit(benchmark::kMillisecond);

void BM_FilterByCurrencyAndSuspension(benchmark::State& State) {
  // Opened once outside the loop: only filtering and reading are timed here.
  TCustomerList List;
  bv::TCustomerFilter Filter;
  Filter.CurrencyID = 2;
  Filter.Suspended = bv::scNo;
  int64_t Rows = 0;
  for (auto _ : State) {
    List.List->SetFilter(bv::CustomerFilterText(Filter));
    List.List->SetFiltered(true);
    // Starts again each time so that the counter shows the rows of one pass, not a sum over the
    // iterations.
    Rows = 0;
    for (List.List->First(); !List.List->Eof(); List.List->Next()) ++Rows;
    benchmark::DoNotOptimize(List.ReadAll());
    // Switched off so that the next iteration applies the filter to the full list again.
    List.List->SetFiltered(false);
  }
  State.counters["rows"] = static_cast<double>(Rows);
}
BENCHMARK(BM_FilterByCurrencyAndSuspension)->Unit(benchmark::kMillisecond);

void BM_FindByNumberAndName(benchmark::State& State) {
  TCustomerList List;
  // A second table on the same data does the searching, so the list moves only when the customer
  // found is located in it by ID.
  std::unique_ptr<TCairnTable> LookUp = Database().Table("Customer", "CustomerName1");
  LookUp->SetReadOnly(true);
  LookUp->Open();
  int32_t I = 0;
  for (auto _ : State) {
    // Steps through the numbers by sevens, 1001, 1008, 1015 and so on, wrapping within 1001 to
    // 21000. Every number exists, so a miss is reported as an error.
    const std::string Number = std::to_string(1001 + (I * 7) % Customers);
    if (!LookUp->Locate("CustomerNo", Variant(Number), {})) State.SkipWithError("no number");
    const int32_t ID = LookUp->FieldByName("CustomerID")->AsInteger();
    if (!List.List->Locate("CustomerID", Variant(ID), {})) State.SkipWithError("not listed");
    // The prefix is in lower case while the stored names begin with a capital, so the search needs
    // the case-insensitive option. Prefixes name0 to name999 all have a match; name13 fits Name13
    // as well as Name130.
    const std::string Prefix = "name" + std::to_string((I * 13) % 1000);
    benchmark::DoNotOptimize(
        LookUp->Locate("CustomerName", Variant(Prefix), {loCaseInsensitive, loPartialKey}));
    ++I;
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_FindByNumberAndName)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  cairn::InitializeEngineComponents();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The database must go while the engine is still up, hence between the last bench and the
  // finalisation.
  GDatabase.reset();
  cairn::FinalizeEngineComponents();
  return 0;
}

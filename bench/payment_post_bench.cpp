// Payment posting: 5,000 unposted payments of 1,000 customers, each with three allocation rows
// on three posted invoices of its customer (payment, discount, write-off), posted by the
// program's posting service: each payment marked posted, its invoices' amounts added and Owing
// computed again, the customer's balance lowered, one transaction per payment (committed with the
// forced flush), under the whole-table locks of ARPmt and CBalance. The same work on SQLite: the
// same tables and indexes, the unposted payments read once, then per payment one transaction of
// prepared statements (the flag, the rows read in Seq order, each invoice read and written, the
// balance read and written or inserted), once written to the operating system without waiting
// for the disk (synchronous off) and once waiting for it at each commit (synchronous full), as
// the program's commits do. Each run starts from a copy of the same seeded data, made outside
// the measurement.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/schema.h"
#include "app/workstation_settings.h"
#include "bench/bench_pairs.h"
#include "bench/program_modules.h"
#include "bench/sqlite_side.h"
#include "billing/data_module_corvestra.h"
#include "billing/payment_posting.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

namespace fs = std::filesystem;
using bench::CopyFiles;
using bench::NewFolder;
using bench::TNoPrompts;
using bench::TProgramModules;
using namespace cairn;

// These give 15,000 invoices, and for each customer 5 payments and 15 invoices. Both sides seed
// from the same constants and the functions below, which is what makes their final totals
// comparable.
constexpr int32_t Customers = 1000;
constexpr int32_t Payments = 5000;
constexpr int32_t RowsPerPayment = 3;
constexpr int32_t Invoices = Payments * RowsPerPayment;

// Invoice I (1-based) of customer (I - 1) % Customers + 1: 100.00 + I % 50, owing all of it.
int64_t InvoiceCents(int32_t I) {
  // Amounts run from 100.00 to 149.00 and are whole hundreds of cents, so the 2 % discount and the
  // half in RowAmounts divide without a remainder.
  return 10000 + (I % 50) * 100;
}
// Row K of payment P names invoice (P - 1) * 3 + K + 1; the three invoices of a payment and the
// payment itself belong to customer (P - 1) % Customers + 1.
int32_t InvoiceOf(int32_t Payment, int K) {
  // Payment 2 gets invoices 4, 5 and 6. No invoice is shared between payments, so a single posting
  // settles each one.
  return (Payment - 1) * RowsPerPayment + K + 1;
}
int32_t CustomerOfInvoice(int32_t Invoice) {
  // Invoices go to customers in groups of three: 1 to 3 belong to customer 1, 4 to 6 to customer
  // 2, and after 3,000 invoices the count starts over, so 3001 belongs to customer 1 again.
  return ((Invoice - 1) / RowsPerPayment) % Customers + 1;
}
int32_t CustomerOfPayment(int32_t Payment) {
  // Any of the payment's three invoices would give the same customer, since a payment covers
  // exactly one group of three.
  return CustomerOfInvoice(InvoiceOf(Payment, 0));
}
// Row K: K 0 pays all, K 1 pays all but a 2 % discount, K 2 pays half and writes off the rest.
void RowAmounts(int32_t Invoice, int K, int64_t& Paid, int64_t& Discount, int64_t& WriteOff) {
  // The three parts add up to the invoice amount for every K, which is why Owing must end at zero.
  // Invoice 2 (K 1) is 10200 cents: discount 204, paid 9996. Invoice 3 (K 2) is 10300: 5150 paid
  // and 5150 written off.
  const int64_t Amount = InvoiceCents(Invoice);
  Paid = Discount = WriteOff = 0;
  if (K == 0) {
    Paid = Amount;
  } else if (K == 1) {
    Discount = Amount / 50;
    Paid = Amount - Discount;
  } else {
    Paid = Amount / 2;
    WriteOff = Amount - Paid;
  }
}
std::string Money(int64_t Cents) {
  return std::to_string(Cents / 100) + "." + (Cents % 100 < 10 ? "0" : "") +
         std::to_string(Cents % 100);
}

// Holds the seeded data in a template folder that is written once, and a work folder that each run
// changes. Reset brings the work folder back to the seeded state.
class TCairnSide {
 public:
  TCairnSide()
      : FTemplate(NewFolder("payment-post-cairn-template")),
        FWork(NewFolder("payment-post-cairn")),
        FFolder(NewFolder("payment-post-cairn-settings")) {
    bv::CreateDatabase((FTemplate / "data").string(), {"admin", "bench-admin-pw", "Bench"});
    // Seed is local to the constructor, so the modules on the template are gone before Reset first
    // copies its files.
    TProgramModules Seed(FTemplate / "data", FFolder);
    TCairnDatabase& Database = Seed.Core->CairnDatabase1;
    // The transaction is started for exactly the five tables that the inserts below write; a
    // further seeded table belongs in this list too.
    const std::vector<std::string> Tables = {"Customer", "CBalance", "ARInv", "ARPmt", "ARInvPmt"};
    Database.StartTransaction(&Tables);
    TCairnQuery Customer, Balance, Invoice, Payment, Row;
    for (TCairnQuery* Q : {&Customer, &Balance, &Invoice, &Payment, &Row}) {
      Q->SetSessionName(Database.SessionName());
      Q->SetDatabaseName(Database.DatabaseName());
    }
    Customer.SetSQLText(
        "insert into Customer (CustomerID, CustomerNo, CustomerName, CurrencyID) values (:I, :N, "
        ":Name, 1)");
    Balance.SetSQLText("insert into CBalance (CustomerID, Balance) values (:I, :B)");
    // The parameter :A appears twice, so one assignment fills both InvoiceAmount and Owing, and
    // the invoice starts with nothing paid.
    Invoice.SetSQLText(
        "insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, InvoiceAmount, "
        "PaidAmount, DiscTakenAmount, WriteOffAmount, Owing, Posted) values (:I, :C, :N, "
        "'2026-03-01', :A, 0, 0, 0, :A, true)");
    Payment.SetSQLText(
        "insert into ARPmt (PaymentID, ChequeNo, CustomerID, BankID, GLYear, GLPeriod, "
        "PaymentDate, ChequeAmount, Posted, Reconciled) values (:I, :N, :C, 1, 2026, 12, "
        "'2026-12-01', 0, false, false)");
    Row.SetSQLText(
        "insert into ARInvPmt (ARInvoiceID, PaymentID, Seq, PaymentAmount, DiscTakenAmount, "
        "WriteOffAmount) values (:I, :P, :S, :A, :D, :W)");
    for (int32_t C = 1; C <= Customers; ++C) {
      Customer.ParamByName("I").SetAsInteger(C);
      Customer.ParamByName("N").SetAsString(std::to_string(1000 + C));
      Customer.ParamByName("Name").SetAsString("Customer " + std::to_string(C));
      Customer.ExecSQL();
      // Nine in ten have a balance row; the others get one from the posting.
      if (C % 10 == 0) continue;
      // Customers 10, 20 and so on up to 1000 never get here, which leaves 900 rows of 1000.00.
      // ExpectedBalanceCents counts on this number.
      Balance.ParamByName("I").SetAsInteger(C);
      Balance.ParamByName("B").SetAsFloat(1000.0);
      Balance.ExecSQL();
    }
    for (int32_t I = 1; I <= Invoices; ++I) {
      Invoice.ParamByName("I").SetAsInteger(I);
      Invoice.ParamByName("C").SetAsInteger(CustomerOfInvoice(I));
      Invoice.ParamByName("N").SetAsString(std::to_string(10000 + I));
      Invoice.ParamByName("A").SetAsFloat(InvoiceCents(I) / 100.0);
      Invoice.ExecSQL();
    }
    for (int32_t P = 1; P <= Payments; ++P) {
      Payment.ParamByName("I").SetAsInteger(P);
      Payment.ParamByName("N").SetAsString(std::to_string(P));
      Payment.ParamByName("C").SetAsInteger(CustomerOfPayment(P));
      Payment.ExecSQL();
      for (int K = 0; K < RowsPerPayment; ++K) {
        // RowAmounts sets all three values in every case, so they need no initial value here.
        int64_t Paid, Discount, WriteOff;
        const int32_t Inv = InvoiceOf(P, K);
        RowAmounts(Inv, K, Paid, Discount, WriteOff);
        Row.ParamByName("I").SetAsInteger(Inv);
        Row.ParamByName("P").SetAsInteger(P);
        Row.ParamByName("S").SetAsInteger(K + 1);
        Row.ParamByName("A").SetAsFloat(Paid / 100.0);
        Row.ParamByName("D").SetAsFloat(Discount / 100.0);
        Row.ParamByName("W").SetAsFloat(WriteOff / 100.0);
        Row.ExecSQL();
      }
    }
    Database.Commit(false);
  }
  // The only object is a static in the benchmark function, so the folders are deleted at program
  // exit. Errors go into the error code, because an exception must not leave a destructor.
  ~TCairnSide() {
    std::error_code Ignored;
    for (const fs::path& Folder : {FTemplate, FWork, FFolder}) fs::remove_all(Folder, Ignored);
  }
  // The modules returned by an earlier call must be destroyed first, since this copies over the
  // files they work on.
  std::unique_ptr<TProgramModules> Reset() {
    CopyFiles(FTemplate / "data", FWork);
    return std::make_unique<TProgramModules>(FWork, FFolder);
  }

 private:
  fs::path FTemplate, FWork, FFolder;
};

// What every run must leave: no payment unposted, every invoice settled, and the balances down
// by everything the rows settled.
int64_t ExpectedBalanceCents() {
  // The 900 seeded balances come to 90,000,000 cents and the invoices to 15,000 * 12,450 =
  // 186,750,000 on average amount, so the expected sum is -96,750,000 cents. Customers without a
  // seeded row count as starting from zero.
  int64_t Total = int64_t(Customers - Customers / 10) * 100000;
  for (int32_t I = 1; I <= Invoices; ++I) Total -= InvoiceCents(I);
  return Total;
}

void BM_PostPayments_Cairn(benchmark::State& State) {
  // Being static, the side is seeded when the function is first entered, before the timed loop.
  static TCairnSide Side;
  for (auto _ : State) {
    State.PauseTiming();
    std::unique_ptr<TProgramModules> Modules = Side.Reset();
    State.ResumeTiming();
    // The construction of the posting object is timed together with the posting itself, as the
    // preparing of statements is on the SQLite side.
    bv::TPaymentPosting Posting(*Modules->Core);
    Posting.Post();
    State.PauseTiming();
    // Scalar's result counts in hundredths here: the row count is divided by 100 before the
    // comparison, while the sums below are compared directly as cents.
    bench::CheckCount(
        State, Modules->Scalar("select count(*) from ARPmt where Posted = true") / 100, Payments);
    bench::CheckCount(State, Modules->Scalar("select sum(Owing) from ARInv"), 0);
    bench::CheckCount(State, Modules->Scalar("select sum(Balance) from CBalance"),
                      ExpectedBalanceCents());
    // The modules are closed while the clock is stopped, and before the next iteration copies the
    // template over their folder.
    Modules.reset();
    if (State.error_occurred()) break;
    State.ResumeTiming();
  }
}

// ---- SQLite

// Money as ten-thousandths in INTEGER columns, as the engine's currency fields hold it.
class TSqliteSide {
 public:
  TSqliteSide() : FFolder(NewFolder("payment-post-sqlite")) {
    TSqliteDatabase Db(FFolder / "template.db");
    // With a rollback journal, a cleanly closed database is one single file. Reset relies on that
    // when it copies only template.db; in write-ahead mode data could still sit in a second file.
    Db.Exec("PRAGMA journal_mode=DELETE");
    Db.Exec(
        "CREATE TABLE Customer (CustomerID INTEGER PRIMARY KEY, CustomerNo VARCHAR(10), "
        "CustomerName VARCHAR(40), CurrencyID INTEGER);"
        "CREATE TABLE CBalance (CustomerID INTEGER PRIMARY KEY, Balance INTEGER);"
        "CREATE TABLE ARInv (ARInvoiceID INTEGER PRIMARY KEY, CustomerID INTEGER, InvoiceNo "
        "VARCHAR(10), InvoiceDate DATE, InvoiceAmount INTEGER, PaidAmount INTEGER, "
        "DiscTakenAmount INTEGER, WriteOffAmount INTEGER, Owing INTEGER, Posted BOOLEAN);"
        "CREATE INDEX ARInvCustomer ON ARInv (CustomerID, InvoiceNo);"
        "CREATE INDEX ARInvOwing ON ARInv (Owing);"
        "CREATE TABLE ARPmt (PaymentID INTEGER PRIMARY KEY, ChequeNo VARCHAR(8), CustomerID "
        "INTEGER, BankID INTEGER, GLYear INTEGER, GLPeriod INTEGER, PaymentDate DATE, "
        "ChequeAmount INTEGER, Posted BOOLEAN, Reconciled BOOLEAN);"
        "CREATE INDEX ARPmtPosted ON ARPmt (Posted);"
        "CREATE INDEX ARPmtCustomer ON ARPmt (CustomerID);"
        "CREATE TABLE ARInvPmt (ARInvoiceID INTEGER, PaymentID INTEGER, Seq INTEGER, "
        "PaymentAmount INTEGER, DiscTakenAmount INTEGER, WriteOffAmount INTEGER, "
        "WriteOffGLAccountID INTEGER, PRIMARY KEY (ARInvoiceID, PaymentID));"
        "CREATE INDEX ARInvPmtSeq ON ARInvPmt (PaymentID, Seq);");
    Db.Begin();
    {
      // The inner block finalises all seeding statements before the commit and Close below, as an
      // SQLite connection does not close normally while statements are open.
      TSqliteStatement Customer(Db, "INSERT INTO Customer VALUES (?, ?, 'Customer', 1)");
      // 10000000 ten-thousandths are 1000.00, the same opening balance as on the other side.
      TSqliteStatement Balance(Db, "INSERT INTO CBalance VALUES (?, 10000000)");
      for (int32_t C = 1; C <= Customers; ++C) {
        // The number is bound as an integer, but the VARCHAR column has text affinity, so SQLite
        // stores it as text.
        Customer.Int(1, C).Int(2, 1000 + C).Execute();
        if (C % 10) Balance.Int(1, C).Execute();
      }
      TSqliteStatement Invoice(
          Db, "INSERT INTO ARInv VALUES (?, ?, ?, '2026-03-01', ?, 0, 0, 0, ?, 1)");
      // Cents times 100 give ten-thousandths: invoice 1 of 101.00 is stored as 1010000, both as
      // its amount and as its Owing.
      for (int32_t I = 1; I <= Invoices; ++I)
        Invoice.Int(1, I)
            .Int(2, CustomerOfInvoice(I))
            .Int(3, 10000 + I)
            .Int(4, InvoiceCents(I) * 100)
            .Int(5, InvoiceCents(I) * 100)
            .Execute();
      TSqliteStatement Payment(
          Db, "INSERT INTO ARPmt VALUES (?, ?, ?, 1, 2026, 12, '2026-12-01', 0, 0, 0)");
      TSqliteStatement Row(Db, "INSERT INTO ARInvPmt VALUES (?, ?, ?, ?, ?, ?, NULL)");
      for (int32_t P = 1; P <= Payments; ++P) {
        Payment.Int(1, P).Int(2, P).Int(3, CustomerOfPayment(P)).Execute();
        for (int K = 0; K < RowsPerPayment; ++K) {
          int64_t Paid, Discount, WriteOff;
          const int32_t Inv = InvoiceOf(P, K);
          RowAmounts(Inv, K, Paid, Discount, WriteOff);
          Row.Int(1, Inv)
              .Int(2, P)
              .Int(3, K + 1)
              .Int(4, Paid * 100)
              .Int(5, Discount * 100)
              .Int(6, WriteOff * 100)
              .Execute();
        }
      }
    }
    Db.Commit();
    Db.Close();
  }
  ~TSqliteSide() {
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
  }
  // Synced: each commit waits for the disk (synchronous FULL), as the program's commits do
  // (the transaction scope commits with the forced flush); otherwise synchronous OFF.
  TSqliteDatabase Reset(bool Synced) {
    // The connection to work.db from the run before must be closed by now; RunSqlite does this at
    // the end of each iteration.
    fs::copy_file(FFolder / "template.db", FFolder / "work.db",
                  fs::copy_options::overwrite_existing);
    TSqliteDatabase Db(FFolder / "work.db");
    // SQLite keeps this setting per connection and not in the file, so it has to be given again
    // after each opening.
    Db.Exec(Synced ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    return Db;
  }
  static void Post(TSqliteDatabase& Db) {
    // The list is read to its end and its statement finalised before the first update. Otherwise
    // the loop would change Posted, an indexed column, while the query still selects by it.
    std::vector<std::pair<int64_t, int64_t>> Unposted;
    {
      TSqliteStatement List(
          Db,
          "SELECT P.PaymentID, P.CustomerID FROM ARPmt P INNER JOIN Customer C ON "
          "P.CustomerID = C.CustomerID WHERE P.Posted = 0");
      while (List.Row()) Unposted.emplace_back(List.ColumnInt(0), List.ColumnInt(1));
    }
    TSqliteStatement Flag(Db, "UPDATE ARPmt SET Posted = 1 WHERE PaymentID = ? AND Posted = 0");
    TSqliteStatement Rows(
        Db,
        "SELECT ARInvoiceID, IFNULL(PaymentAmount, 0), IFNULL(DiscTakenAmount, 0), "
        "IFNULL(WriteOffAmount, 0) FROM ARInvPmt WHERE PaymentID = ? ORDER BY Seq");
    TSqliteStatement Invoice(
        Db,
        "SELECT InvoiceAmount, PaidAmount, DiscTakenAmount, WriteOffAmount FROM "
        "ARInv WHERE ARInvoiceID = ?");
    // Owing is indexed, so each of these updates also moves an entry of ARInvOwing.
    TSqliteStatement Write(
        Db,
        "UPDATE ARInv SET PaidAmount = ?, DiscTakenAmount = ?, WriteOffAmount = ?, "
        "Owing = ? WHERE ARInvoiceID = ?");
    TSqliteStatement Balance(Db, "SELECT Balance FROM CBalance WHERE CustomerID = ?");
    TSqliteStatement SetBalance(Db, "UPDATE CBalance SET Balance = ? WHERE CustomerID = ?");
    TSqliteStatement NewBalance(Db, "INSERT INTO CBalance VALUES (?, ?)");
    for (const auto& [PaymentID, CustomerID] : Unposted) {
      Db.Begin();
      Flag.Int(1, PaymentID).Execute();
      int64_t Applied = 0;
      // The rows of the payment are collected first, so the query on ARInvPmt is finished before
      // any invoice is written.
      std::vector<std::array<int64_t, 4>> Lines;
      Rows.Int(1, PaymentID);
      while (Rows.Row())
        Lines.push_back(
            {Rows.ColumnInt(0), Rows.ColumnInt(1), Rows.ColumnInt(2), Rows.ColumnInt(3)});
      for (const auto& L : Lines) {
        Invoice.Int(1, L[0]);
        // A row whose invoice does not exist is passed over and adds nothing to Applied, so the
        // balance drops only by what was really put on invoices.
        if (!Invoice.Row()) continue;
        const int64_t Amount = Invoice.ColumnInt(0);
        const int64_t Paid = Invoice.ColumnInt(1) + L[1];
        const int64_t Disc = Invoice.ColumnInt(2) + L[2];
        const int64_t Off = Invoice.ColumnInt(3) + L[3];
        // ARInvoiceID is the primary key, so the body never sees a second row. The loop steps the
        // query to its end, so that it is not left open on the row that Write changes. The columns
        // were copied before, as a further step makes them invalid.
        while (Invoice.Row()) {
        }
        // The new totals are written and Owing is computed from them, not lowered by a difference.
        // For invoice 2: 1020000 - 999600 - 20400 - 0 = 0.
        Write.Int(1, Paid).Int(2, Disc).Int(3, Off).Int(4, Amount - Paid - Disc - Off).Int(5, L[0]);
        Write.Execute();
        // Discounts and write-offs lower the balance as well as the money paid. Payment 1 settles
        // 101.00, 102.00 and 103.00, so Applied is 3060000 and customer 1 goes from 10000000 to
        // 6940000.
        Applied += L[1] + L[2] + L[3];
      }
      Balance.Int(1, CustomerID);
      if (Balance.Row()) {
        const int64_t Now = Balance.ColumnInt(0);
        while (Balance.Row()) {
        }
        SetBalance.Int(1, Now - Applied).Int(2, CustomerID).Execute();
      } else {
        // The first payment of a customer without a row creates it with a negative balance:
        // payment 10 of customer 10 covers 387.00 and inserts -3870000. The customer's four later
        // payments then find that row.
        NewBalance.Int(1, CustomerID).Int(2, -Applied).Execute();
      }
      // The commit inside the loop gives each payment its own transaction, so the synced run waits
      // for the disk once per payment.
      Db.Commit();
    }
  }

 private:
  fs::path FFolder;
};

void RunSqlite(benchmark::State& State, bool Synced) {
  // Both SQLite benchmarks pass through this function and share the one static side, so the
  // template is seeded only once.
  static TSqliteSide Side;
  for (auto _ : State) {
    State.PauseTiming();
    TSqliteDatabase Db = Side.Reset(Synced);
    State.ResumeTiming();
    TSqliteSide::Post(Db);
    State.PauseTiming();
    bench::CheckCount(State, Db.Scalar("SELECT COUNT(*) FROM ARPmt WHERE Posted = 1"), Payments);
    bench::CheckCount(State, Db.Scalar("SELECT SUM(Owing) FROM ARInv"), 0);
    // The sum is in ten-thousandths, and dividing by 100 gives the cents that ExpectedBalanceCents
    // returns.
    bench::CheckCount(State, Db.Scalar("SELECT SUM(Balance) FROM CBalance") / 100,
                      ExpectedBalanceCents());
    // Closing is not timed, and it must come before the next Reset overwrites work.db.
    Db.Close();
    if (State.error_occurred()) break;
    State.ResumeTiming();
  }
}

void BM_PostPayments_SQLite(benchmark::State& State) {
  RunSqlite(State, false);
}
void BM_PostPayments_SQLiteSynced(benchmark::State& State) {
  RunSqlite(State, true);
}

// Real time is measured because CPU time would leave out the waiting for the disk. The fixed two
// iterations bound the number of times the data is copied.
BENCHMARK(BM_PostPayments_Cairn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PostPayments_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PostPayments_SQLiteSynced)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  // The slash at the end of "BM_PostPayments_SQLite/" matters: without it the text would also be
  // the beginning of the synced benchmark's name. The library adds parts such as "/iterations:2"
  // after the function name.
  return bench::RunRatios(argc, argv,
                          {{"5,000 payments, 3 rows each: SQLite not synced",
                            "BM_PostPayments_Cairn", "BM_PostPayments_SQLite/"},
                           {"the same, SQLite synced at each commit", "BM_PostPayments_Cairn",
                            "BM_PostPayments_SQLiteSynced"}});
}

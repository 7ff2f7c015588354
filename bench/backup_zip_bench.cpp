// The database backup of a data directory of about 200 MB: the program's four backup sets
// written by the engine, packed into one AES-256 zip archive under the backup-archive password
// and the loose files removed. The same work on SQLite: the same rows in one database file,
// copied with the online backup into a backup file, that file added to an AES-256 zip with
// libzip and then removed. The data is seeded once, outside the measurement; each run's archive
// is deleted after it, outside the timing.

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "admin/database_backup.h"
#include "app/schema.h"
#include "app/scramble.h"
#include "app/service_keys.h"
#include "bench/bench_pairs.h"
#include "bench/program_modules.h"
#include "bench/sqlite_side.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"

namespace {

namespace fs = std::filesystem;
using bench::NewFolder;
using bench::TSqliteDatabase;
using bench::TSqliteStatement;
using namespace cairn;

// Deliveries are dealt to the clients in turn, so 215,000 over 3,000 clients gives the first 2,000
// clients 72 deliveries and the rest 71. With three items each, that makes 645,000 item rows on
// either side.
constexpr int32_t Clients = 3000;
constexpr int32_t Deliveries = 215000;
constexpr int32_t ItemsPerDelivery = 3;
// Day offsets are taken modulo 365 and 2022 has 365 days, so the seeded dates stay within that
// year.
const TDateTime FirstDay = EncodeDate(2022, 1, 1);
// Both sides use this one password: Cairn gets it through its service key store, libzip directly.
const char* const Password = "bench backup words";

// Adds up the regular files directly in the folder; subfolders are not entered, so their contents
// don't count.
uintmax_t FolderBytes(const fs::path& Folder) {
  uintmax_t Bytes = 0;
  for (const fs::directory_entry& File : fs::directory_iterator(Folder))
    if (File.is_regular_file()) Bytes += File.file_size();
  return Bytes;
}

// Binary megabytes: 209,715,200 bytes gives 200.0. The cast comes before the division to keep the
// fraction.
double MB(uintmax_t Bytes) {
  return static_cast<double>(Bytes) / (1024.0 * 1024.0);
}

// ---- Cairn: the program's backup of a data directory

class TCairnSide {
 public:
  // The order matters: the database must exist before the modules open it, and the size is taken
  // only after seeding so that it includes the rows.
  TCairnSide() : FFolder(NewFolder("backup-cairn")) {
    bv::CreateDatabase(Data().string(), {"admin", "bench-admin-pw", "Bench"});
    // The program modules open the billing module, so its tables are there for the backup.
    Modules = std::make_unique<bench::TProgramModules>(Data(), FFolder);
    Modules->Core->SensitiveFields().TakeNewKeyWhenNone();
    bv::ServiceKeyStore(*Modules->Core).Write(bv::BackupArchivePasswordName, Password);
    Seed();
    DataBytes = FolderBytes(Data());
    std::printf("Cairn data directory: %.1f MB\n", MB(DataBytes));
  }
  ~TCairnSide() {
    // Members are destroyed only after this body ends, so the modules are released by hand before
    // their folder is deleted. The error_code overload keeps a failed removal from throwing out of
    // the destructor.
    Modules.reset();
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
  }
  // The archive's path.
  std::string Backup() { return bv::TDatabaseBackup(*Modules->Core).Run(); }
  fs::path Data() const { return FFolder / "data"; }

  std::unique_ptr<bench::TProgramModules> Modules;
  uintmax_t DataBytes = 0;

 private:
  // Fills the three tables in one transaction, with each insert prepared once and then run again
  // with new parameter values.
  void Seed() {
    TCairnDatabase& Database = Modules->Core->CairnDatabase1;
    const std::vector<std::string> Tables = {"Clients", "Deliveries", "Delivered_Items"};
    Database.StartTransaction(&Tables);
    TCairnQuery Client, Delivery, Item;
    for (TCairnQuery* Q : {&Client, &Delivery, &Item}) {
      Q->SetSessionName(Database.SessionName());
      Q->SetDatabaseName(Database.DatabaseName());
    }
    Client.SetSQLText(
        "insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, ADDRESS1, CITY, "
        "STATE, ZIP, PHONE) values (:Person, :Client, :Last, 'Anna', :Address, 'Brookline', "
        "'MA', '02134', '617-555-0100')");
    Delivery.SetSQLText(
        "insert into Deliveries (Deliv_ID, Deliv_Dt, DOW, Person_ID, Client_ID, Svcs_Used, "
        "Route_ID, Stop, Diet_Restr, Cuisine_ID, Delivery_Type, Number_Meals, Funding_Desc, "
        "Delivery_Status, ZIP) values (:ID, :Day, 'Mon', :Person, :Client, 2, :Route, 1, 0, 1, "
        "'H', 1, 'Title III', 'D', '02134')");
    Item.SetSQLText(
        "insert into Delivered_Items (Deliv_ID, Deliv_Dt, DOW, Person_ID, Service_ID, Item_ID, "
        "Quantity, Sort_Order, Congregate, Modified_Ml) values (:ID, :Day, 'Mon', :Person, 3, "
        ":Item, 1, :Sort, False, False)");
    Client.Prepare();
    Delivery.Prepare();
    Item.Prepare();
    // Person numbers run from 1000 to 3999, and the client ID is the same number behind a C, which
    // the deliveries below rebuild from the person.
    for (int32_t P = 0; P < Clients; ++P) {
      Client.ParamByName("Person").SetAsInteger(1000 + P);
      Client.ParamByName("Client").SetAsString("C" + std::to_string(1000 + P));
      Client.ParamByName("Last").SetAsString("Client " + std::to_string(P));
      Client.ParamByName("Address").SetAsString(std::to_string(P) + " Harvard Street");
      Client.ExecSQL();
    }
    // For I = 3000 the client cycle starts over: ID 3001, person 1000, day offset 3000 % 365 = 80
    // (22 March), route R0, and items 10, 11 and 12 with sort orders 0 to 2.
    for (int32_t I = 0; I < Deliveries; ++I) {
      const int32_t Person = 1000 + I % Clients;
      const TDateTime Day = FirstDay + I % 365;
      Delivery.ParamByName("ID").SetAsLargeInt(I + 1);
      Delivery.ParamByName("Day").SetAsDate(Day);
      Delivery.ParamByName("Person").SetAsInteger(Person);
      Delivery.ParamByName("Client").SetAsString("C" + std::to_string(Person));
      Delivery.ParamByName("Route").SetAsString("R" + std::to_string(I % 40));
      Delivery.ExecSQL();
      for (int32_t K = 0; K < ItemsPerDelivery; ++K) {
        Item.ParamByName("ID").SetAsLargeInt(I + 1);
        Item.ParamByName("Day").SetAsDate(Day);
        Item.ParamByName("Person").SetAsInteger(Person);
        Item.ParamByName("Item").SetAsInteger(10 + K);
        Item.ParamByName("Sort").SetAsInteger(K);
        Item.ExecSQL();
      }
    }
    Database.Commit(true);
  }

  fs::path FFolder;
};

// Built on the first call and kept until the program exits, so later calls reuse the seeded data.
TCairnSide& CairnSide() {
  static TCairnSide Side;
  return Side;
}

void BM_Backup_Cairn(benchmark::State& State) {
  TCairnSide& Side = CairnSide();
  for (auto _ : State) {
    const std::string Archive = Side.Backup();
    State.PauseTiming();
    // Each pass overwrites the counter, so the size reported is that of the last archive.
    State.counters["archive_MB"] = MB(fs::file_size(Archive));
    fs::remove(Archive);
    State.ResumeTiming();
  }
  State.counters["data_MB"] = MB(Side.DataBytes);
}

// ---- SQLite: the same rows, its online backup and the zip

class TSqliteSide {
 public:
  TSqliteSide() : FFolder(NewFolder("backup-sqlite")) {
    Db.Open(FFolder / "data.db");
    Db.Exec({
        "create table Clients (Record_ID integer primary key, PERSON_ID integer, CLIENT_ID "
        "text, LAST_NAME text, FIRST_NAME text, ADDRESS1 text, CITY text, STATE text, ZIP "
        "text, PHONE text)",
        "create index Clients_Person on Clients (PERSON_ID)",
        "create table Deliveries (Deliv_ID integer, Deliv_Dt integer, DOW text, Person_ID "
        "integer, Client_ID text, Svcs_Used integer, Route_ID text, Stop real, Diet_Restr "
        "integer, Cuisine_ID integer, Delivery_Type text, Number_Meals integer, "
        "Funding_Desc text, Delivery_Status text, ZIP text)",
    });
    bench::CreateDeliveredItems(Db);
    // One explicit transaction around the seeding; without it SQLite would commit every insert
    // separately.
    Db.Begin();
    Seed();
    Db.Commit();
    DataBytes = fs::file_size(FFolder / "data.db");
    std::printf("SQLite database file: %.1f MB\n", MB(DataBytes));
  }
  ~TSqliteSide() {
    // Closed by hand because the member's own destructor would run only after the folder is
    // removed.
    Db.Close();
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
  }
  // The archive's path.
  std::string Backup() {
    const std::string Loose = (FFolder / "data-backup.bkp").string();
    const std::string Archive = (FFolder / "data-backup.zip").string();
    TSqliteDatabase Copy(Loose);
    // The destination comes first, and SQLite records a failed init on the destination connection,
    // which is why the message is read from Copy.
    sqlite3_backup* Step = sqlite3_backup_init(Copy, "main", Db, "main");
    if (Step == nullptr) throw std::runtime_error(sqlite3_errmsg(Copy));
    // A page count of -1 copies all remaining pages in one call, so success is SQLITE_DONE, not
    // SQLITE_OK.
    const int Result = sqlite3_backup_step(Step, -1);
    // Finished before the result is checked, so the backup object is released on failure too and
    // no longer holds either connection when Copy closes.
    sqlite3_backup_finish(Step);
    Copy.Close();
    if (Result != SQLITE_DONE) throw std::runtime_error("sqlite3_backup_step failed");

    int Error = 0;
    zip_t* Zip = zip_open(Archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
    if (Zip == nullptr) throw std::runtime_error("zip_open failed");
    // Start 0 and length -1 mean the whole file. libzip doesn't read it here but in zip_close, so
    // the loose file has to stay in place until then.
    zip_source_t* Source = zip_source_file(Zip, Loose.c_str(), 0, -1);
    const zip_int64_t Index = Source ? zip_file_add(Zip, "data-backup.bkp", Source, 0) : -1;
    if (Index < 0) {
      // zip_file_add takes ownership of the source only when it succeeds; after a failure it must
      // be freed here.
      if (Source) zip_source_free(Source);
      zip_discard(Zip);
      throw std::runtime_error("zip_file_add failed");
    }
    // Setting the encryption only marks the entry; zip_close does the compressing, encrypting and
    // writing. If it fails, the handle stays valid and still has to be discarded.
    if (zip_file_set_encryption(Zip, zip_uint64_t(Index), ZIP_EM_AES_256, Password) != 0 ||
        zip_close(Zip) != 0) {
      // Copied into a string first, since the text belongs to the archive that zip_discard frees.
      const std::string Reason = zip_strerror(Zip);
      zip_discard(Zip);
      throw std::runtime_error(Reason);
    }
    fs::remove(Loose);
    return Archive;
  }

  uintmax_t DataBytes = 0;

 private:
  void Seed() {
    TSqliteStatement Client = Db.Prepare(
        "insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, ADDRESS1, CITY, "
        "STATE, ZIP, PHONE) values (?, ?, ?, 'Anna', ?, 'Brookline', 'MA', '02134', "
        "'617-555-0100')");
    for (int32_t P = 0; P < Clients; ++P)
      Client.Int(1, 1000 + P)
          .Text(2, "C" + std::to_string(1000 + P))
          .Text(3, "Client " + std::to_string(P))
          .Text(4, std::to_string(P) + " Harvard Street")
          .Execute();
    // The two functions map a delivery's index to its person and day by the same formulas as the
    // Cairn side, with the day stored as a whole number.
    bench::SeedDeliveries(
        Db, Deliveries, ItemsPerDelivery, [](int32_t I) { return 1000 + I % Clients; },
        [](int32_t I) { return static_cast<int64_t>(FirstDay) + I % 365; });
  }

  fs::path FFolder;
  TSqliteDatabase Db;
};

void BM_Backup_SQLite(benchmark::State& State) {
  // Constructed before the timed loop starts, which keeps the seeding out of the measurement.
  static TSqliteSide Side;
  for (auto _ : State) {
    const std::string Archive = Side.Backup();
    State.PauseTiming();
    State.counters["archive_MB"] = MB(fs::file_size(Archive));
    fs::remove(Archive);
    State.ResumeTiming();
  }
  State.counters["data_MB"] = MB(Side.DataBytes);
}

// The iteration count is fixed instead of chosen by the library, and wall-clock time is used so
// that waiting for the disk counts.
BENCHMARK(BM_Backup_Cairn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Backup_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  // The two names refer to the benchmark functions registered above and must change along with
  // them.
  return bench::RunRatios(argc, argv,
                          {{"backup of the data directory into an AES-256 zip", "BM_Backup_Cairn",
                            "BM_Backup_SQLite"}});
}

// The consolidation of a duplicate client on this engine, through the administrator's own rules
// on a data directory of the program's schema, and the same work on SQLite in one run: the
// duplicate holds 5,000 deliveries, 15,000 delivered items and 2,000 History rows among the rows
// of 2,000 other clients; the run reads the pair, writes the retained row back, deletes the
// duplicate, re-points the 21 tables of a person's rows and adds the two History rows, all in
// one transaction. Prints each side's time and the ratio SQLite time / engine time (above 1:
// this engine is faster).
//
//   consolidate_bench [--deliveries N] [--others N]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "admin/dupe_consolidation.h"
#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/schema.h"
#include "app/workstation_settings.h"
#include "bench/sqlite_side.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

using TClock = std::chrono::steady_clock;

// Read by both sides through People() and by their closing checks, so a new count changes the seed
// and the expected totals together.
int Deliveries = 5000;  // the duplicate's; three items each
int HistoryRows = 2000;
int Others = 2000;  // other clients, with 5 deliveries and 15 items each
// The SQL text of RunSqlite and both closing checks write these two ids as the literals 1 and 2,
// so a change here has to be made there too.
constexpr int Retained = 1;
constexpr int Duplicate = 2;

double Milliseconds(TClock::time_point Since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Since).count();
}

// Stands in for the user during the consolidation. An error or warning becomes an exception, so a
// run in which the rules complain ends in main's catch and is not reported as a timing.
class TAgreeingPrompt : public bv::TPromptService {
 protected:
  bv::TPromptAnswer Answer(bv::TPromptKind Kind, std::string_view, std::string_view Text,
                           bv::TPromptButtons Buttons) override {
    if (Kind == bv::pkError || Kind == bv::pkWarning)
      throw std::runtime_error("message: " + std::string(Text));
    // OK wins where it is offered; a question without an OK button gets Yes.
    return Buttons & bv::pbOK ? bv::paOK : bv::paYes;
  }
};

// The rows of one person: (deliveries, items per delivery, history rows).
struct TSeedPerson {
  int Person;
  // Items have no field here: both seeding loops write three for each delivery, so 5,000
  // deliveries give 15,000 items.
  int Deliveries;
  int History;
};

// Both sides seed from this list, in this order, so their tables hold the same persons and counts.
// By default that makes 10 + 5,000 + 2,000 * 5 = 15,010 deliveries and 45,030 items.
std::vector<TSeedPerson> People() {
  // The retained client's 10 deliveries come back as the 10 in each side's check, (Deliveries +
  // 10) * 3.
  std::vector<TSeedPerson> Result{{Retained, 10, 10}, {Duplicate, Deliveries, HistoryRows}};
  // Ids from 100 up cannot meet the pair's 1 and 2.
  for (int P = 0; P < Others; ++P) Result.push_back({100 + P, 5, 2});
  return Result;
}

// ---- This engine, through the administrator's rules

double RunCairn(const std::filesystem::path& Root) {
  cairn::InitializeEngineComponents();
  const std::string Data = (Root / "data").string();
  bv::CreateDatabase(Data, {"bench", "bench-admin-pw", "Bench Admin"});
  std::filesystem::create_directories(Root / "appdata");
  std::filesystem::create_directories(Root / "temp");
  bv::TWorkstationSettings Settings((Root / "Brondevalle4.ini").string());
  Settings.SetSetting("Mode", "F");
  Settings.SetSetting("Alias", Data);
  TAgreeingPrompt Prompt;
  // Declared outside the block because the block has to end first: its queries, rules and module
  // are destroyed before FinalizeEngineComponents runs.
  double Time = 0;
  {
    bv::TDataModule1 Module(Prompt, Settings);
    Module.DataModuleCreate({(Root / "appdata").string() + "/", (Root / "temp").string()});
    Module.cUserName = "bench";
    Module.cUserFullName = "Bench Admin";
    Module.cUserRights = "A";
    // Makes a query bound to the module's session and database but does not run it; the caller
    // sets the parameters, then calls ExecSQL or Open. Module is held by reference, so the lambda
    // must not outlive it.
    const auto Statement = [&Module](const std::string& SQL) {
      auto Query = std::make_unique<cairn::TCairnQuery>();
      Query->SetSessionName(Module.CairnSession1.SessionName());
      Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
      Query->SetSQLText(SQL);
      return Query;
    };
    // The four inserts are made once and run again for each row with new parameter values.
    auto Client = Statement(
        "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, STATUS) "
        "values (:P, :C, 'Jo', 'Smith', :A, 'A')");
    auto Delivery = Statement(
        "insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Client_ID, Svcs_Used) values "
        "(:D, :T, :P, :C, 1)");
    auto Item = Statement(
        "insert into Delivered_Items (Deliv_ID, Deliv_Dt, Person_ID, Item_ID, Quantity) values "
        "(:D, :T, :P, :I, 1)");
    auto History = Statement(
        "insert into History (Person_ID, Client_ID, Tran_Date, User, Event) values (:P, :C, :T, "
        "'Bench', 'Delivered')");
    // One transaction holds the whole seed, which spares a commit for each row. It is committed
    // before the clock starts, so seeding is not part of the result.
    Module.CairnDatabase1.StartTransaction();
    // Runs on across persons and so keeps Deliv_ID unique: by default the retained client has 1 to
    // 10, the duplicate 11 to 5010 and the first other client 5011 to 5015.
    int64_t Next = 1;
    for (const TSeedPerson& S : People()) {
      // Person 1 becomes client "1.0", the id that RunSqlite writes into its closing History row.
      const std::string C = std::to_string(S.Person) + ".0";
      Client->ParamByName("P").SetAsInteger(S.Person);
      Client->ParamByName("C").SetAsString(C);
      // The person's number makes the pair's addresses differ ("1 Elm St" and "2 Elm St"), so
      // taking the duplicate's address really changes the retained row.
      Client->ParamByName("A").SetAsString(std::to_string(S.Person) + " Elm St");
      Client->ExecSQL();
      for (int D = 0; D < S.Deliveries; ++D, ++Next) {
        // Delivery days repeat after a year: D = 364 is 31 December 2025 and D = 365 is 1 January
        // again, so the duplicate's 5,000 deliveries put 13 or 14 on each day.
        const cairn::TDateTime Day = cairn::EncodeDate(2025, 1, 1) + D % 365;
        Delivery->ParamByName("D").SetAsLargeInt(Next);
        Delivery->ParamByName("T").SetAsDate(Day);
        Delivery->ParamByName("P").SetAsInteger(S.Person);
        Delivery->ParamByName("C").SetAsString(C);
        Delivery->ExecSQL();
        for (int I = 1; I <= 3; ++I) {
          Item->ParamByName("D").SetAsLargeInt(Next);
          Item->ParamByName("T").SetAsDate(Day);
          Item->ParamByName("P").SetAsInteger(S.Person);
          Item->ParamByName("I").SetAsInteger(I);
          Item->ExecSQL();
        }
      }
      for (int H = 0; H < S.History; ++H) {
        History->ParamByName("P").SetAsInteger(S.Person);
        History->ParamByName("C").SetAsString(C);
        // No wrap here, unlike the deliveries: each History row of a person has its own day, and
        // the duplicate's 2,000 rows run on into 2030.
        History->ParamByName("T").SetAsDateTime(cairn::EncodeDate(2025, 1, 1) + H);
        History->ExecSQL();
      }
    }
    Module.CairnDatabase1.Commit(true);

    // The time covers building the rules, reading the pair and the consolidation itself; the check
    // below comes after the clock is read.
    const auto Start = TClock::now();
    bv::TConsolidateClientsRules Rules(Module);
    // The order matters: the client to keep comes first, the one to remove second.
    Rules.Retrieve(std::to_string(Retained), std::to_string(Duplicate));
    // The one field chosen from the duplicate, matched in RunSqlite by the test for Address1. The
    // result of LineOf is dereferenced unchecked, so the field has to be in the comparison.
    Rules.Comparison().Move(*Rules.Comparison().LineOf("ADDRESS1"));
    if (!Rules.Consolidate()) throw std::runtime_error("cairn did not consolidate");
    Time = Milliseconds(Start);

    // Proves that the items were moved: with the default counts person 1 must now own (5,000 + 10)
    // * 3 = 15,030.
    auto Count = Statement("select count(*) from Delivered_Items where Person_ID = 1");
    Count->Open();
    const int Items = Count->Fields()[0]->AsInteger();
    if (Items != (Deliveries + 10) * 3)
      throw std::runtime_error("cairn moved " + std::to_string(Items) + " items");
  }
  cairn::FinalizeEngineComponents();
  return Time;
}

// ---- SQLite, the same statements by hand

double RunSqlite(const std::filesystem::path& Root) {
  TSqliteDatabase Db(Root, "bench.sqlite");
  // Clients with the columns written back, each child table with the person's column.
  std::string Columns;
  for (const bv::TWriteBackField& F : bv::TConsolidateClientsRules::WriteBackFields())
    Columns += std::string(", ") + F.Name;
  Db.Exec("create table Clients (Record_ID integer primary key, PERSON_ID integer" + Columns + ")");
  Db.Exec("create index Clients_Person on Clients (PERSON_ID)");
  // Only Deliveries, Delivered_Items and History get rows. The other tables stay empty, but their
  // statements still run in the timed part, where they find nothing to change.
  for (const char* Table : bv::TConsolidateClientsRules::ChildTables()) {
    const std::string T(Table);
    if (T == "Deliveries")
      Db.Exec(
          "create table Deliveries (Deliv_ID integer, Deliv_Dt integer, Person_ID "
          "integer, Client_ID text, Svcs_Used integer)");
    else if (T == "Delivered_Items")
      Db.Exec(
          "create table Delivered_Items (Record_ID integer primary key, Deliv_ID "
          "integer, Deliv_Dt integer, Person_ID integer, Item_ID integer, Quantity "
          "integer)");
    else if (T == "History")
      Db.Exec(
          "create table History (Person_ID integer, Client_ID text, Tran_Date real, "
          "User text, Event text, Event_Date integer)");
    else if (T == "Household_Members")
      Db.Exec(
          "create table Household_Members (Record_ID integer, Household_ID integer, "
          "Person_ID integer)");
    else
      Db.Exec("create table " + T + " (Person_ID integer, Note text)");
  }
  // The indexes the program's schema gives these tables.
  Db.Exec(
      "create index D1 on Deliveries (Deliv_Dt); create index D2 on Deliveries "
      "(Deliv_ID); create index D3 on Deliveries (Person_ID); create index I1 on "
      "Delivered_Items (Deliv_Dt); create index I2 on Delivered_Items (Deliv_ID); "
      "create index I3 on Delivered_Items (Person_ID); create index F1 on "
      "Default_Items (Person_ID)");
  {
    // The block ends the seeding statements before the timed part begins.
    TSqliteStatement Client(Db,
                            "insert into Clients (PERSON_ID, Client_ID, First_Name, Last_Name, "
                            "Address1, Status) values (?1, ?2, 'Jo', 'Smith', ?3, 'A')");
    // Values go in by position, so their order must follow the create table above; the same holds
    // for History, whose last value, null, is Event_Date.
    TSqliteStatement Delivery(Db, "insert into Deliveries values (?1, ?2, ?3, ?4, 1)");
    TSqliteStatement Item(Db,
                          "insert into Delivered_Items (Deliv_ID, Deliv_Dt, Person_ID, Item_ID, "
                          "Quantity) values (?1, ?2, ?3, ?4, 1)");
    TSqliteStatement History(Db,
                             "insert into History values (?1, ?2, ?3, 'Bench', 'Delivered', null)");
    Db.Begin();
    int64_t Next = 1;
    for (const TSeedPerson& S : People()) {
      const std::string C = std::to_string(S.Person) + ".0";
      const std::string A = std::to_string(S.Person) + " Elm St";
      Client.Int(1, S.Person).Text(2, C).Text(3, A).Execute();
      for (int D = 0; D < S.Deliveries; ++D, ++Next) {
        // The number takes the place of EncodeDate(2025, 1, 1) in RunCairn and advances by the
        // same D % 365.
        const int Day = 45658 + D % 365;
        Delivery.Int(1, Next).Int(2, Day).Int(3, S.Person).Text(4, C).Execute();
        for (int I = 1; I <= 3; ++I)
          Item.Int(1, Next).Int(2, Day).Int(3, S.Person).Int(4, I).Execute();
      }
      for (int H = 0; H < S.History; ++H) {
        History.Int(1, S.Person).Text(2, C).Real(3, 45658.0 + H).Execute();
      }
    }
    Db.Commit();
  }

  // Preparing the statements below counts in the time, as building the rules does on the other
  // side.
  const auto Start = TClock::now();
  {
    // The pair read, the retained row written back from its own values and the duplicate's
    // address, then the same statements as the rules run.
    TSqliteStatement Pair(Db, "select * from Clients where PERSON_ID = ?1 or PERSON_ID = ?2");
    Pair.Int(1, Retained).Int(2, Duplicate);
    std::vector<std::vector<std::string>> Rows;
    // The select has no order by, so the rows may come in either order; they are told apart by
    // PERSON_ID further down.
    while (Pair.Row()) {
      std::vector<std::string> Row;
      for (int C = 0; C < Pair.Columns(); ++C) Row.push_back(Pair.Column(C));
      Rows.push_back(std::move(Row));
    }
    if (Rows.size() != 2) throw std::runtime_error("sqlite read " + std::to_string(Rows.size()));
    Db.Begin();
    std::string Set;
    const auto& Fields = bv::TConsolidateClientsRules::WriteBackFields();
    // Numbers the parameters from 1 in field order and leaves the next number for the where
    // clause: three fields would give ?1 to ?3 in the set list and ?4 for PERSON_ID.
    for (size_t I = 0; I < Fields.size(); ++I)
      Set += std::string(I ? ", " : "") + Fields[I].Name + " = ?" + std::to_string(I + 1);
    TSqliteStatement Update(Db, "update Clients set " + Set + " where PERSON_ID = ?" +
                                    std::to_string(Fields.size() + 1));
    // A reference into Rows, not a copy: the next line compares addresses to find the other row,
    // and Rows must not grow while the two are in use.
    const std::vector<std::string>& Kept =
        Rows[0][1] == std::to_string(Retained) ? Rows[0] : Rows[1];
    const std::vector<std::string>& Dupe = &Kept == &Rows[0] ? Rows[1] : Rows[0];
    for (size_t I = 0; I < Fields.size(); ++I) {
      // Skips Record_ID and PERSON_ID, so field 0 is read from column 2. The comparison is
      // case-sensitive and depends on the spelling in WriteBackFields.
      const std::string& Value =
          std::string(Fields[I].Name) == "Address1" ? Dupe[I + 2] : Kept[I + 2];
      Update.TextOrNull(static_cast<int>(I + 1), Value);
    }
    Update.Int(static_cast<int>(Fields.size() + 1), Retained).Execute();
    Db.Exec("delete from Clients where PERSON_ID = 2");
    for (const char* Table : bv::TConsolidateClientsRules::ChildTables()) {
      const std::string T(Table);
      // The duplicate's default items are dropped, not moved, so the retained client keeps just
      // its own.
      if (T == "Default_Items") {
        Db.Exec("delete from Default_Items where Person_ID = 2");
      } else if (T == "Household_Members") {
        // A person must not end up in a household twice. If the retained client has no membership,
        // it takes over the duplicate's; if both have one, the duplicate's is deleted; if only the
        // retained client has one, nothing is done.
        TSqliteStatement First(Db,
                               "select Household_ID from Household_Members where Person_ID = ?1 "
                               "order by Record_ID");
        const bool RetainedIn = First.Int(1, Retained).Row();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // must come before the second Int call.
        First.Reset();
        const bool DuplicateIn = First.Int(1, Duplicate).Row();
        if (!RetainedIn)
          Db.Exec("update Household_Members set Person_ID = 1 where Person_ID = 2");
        else if (DuplicateIn)
          Db.Exec("delete from Household_Members where Person_ID = 2");
      } else {
        Db.Exec("update " + T + " set Person_ID = 1 where Person_ID = 2");
      }
    }
    Db.Exec(
        "insert into History (Person_ID, Client_ID, Tran_Date, User, Event) values "
        "(1, '1.0', 46000.5, 'Bench', 'PersonID 2 consolidated with this record.')");
    // This row names no person or client, so it is not part of the retained client's own history.
    Db.Exec(
        "insert into History (Tran_Date, User, Event) values (46000.5, 'Bench', "
        "'PersonID 2 consolidated into PersonID 1')");
    // Inside the timed part, so the cost of making the changes durable is counted.
    Db.Commit();
  }
  const double Time = Milliseconds(Start);
  {
    if (Db.Scalar("select count(*) from Delivered_Items where Person_ID = 1") !=
        (Deliveries + 10) * 3)
      throw std::runtime_error("sqlite moved the wrong number of items");
  }
  return Time;
}

}  // namespace

int main(int argc, char** argv) {
  // An option given last without a value is ignored, as are unknown arguments. atoi turns text
  // that is no number into 0, which is refused for the deliveries but is a valid count of other
  // clients.
  for (int I = 1; I + 1 < argc; ++I) {
    if (std::strcmp(argv[I], "--deliveries") == 0)
      Deliveries = std::atoi(argv[++I]);
    else if (std::strcmp(argv[I], "--others") == 0)
      Others = std::atoi(argv[++I]);
  }
  if (Deliveries <= 0 || Others < 0) {
    std::fprintf(stderr, "usage: consolidate_bench [--deliveries N] [--others N]\n");
    return 2;
  }
  // The process id keeps runs at the same time out of each other's files.
  const std::filesystem::path Root =
      std::filesystem::temp_directory_path() / ("consolidate_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(Root);
  int Result = 0;
  try {
    // The sides run one after the other, and the table is printed only when both have passed their
    // checks; an exception from either leads to exit status 1.
    const double Cairn = RunCairn(Root / "cairn");
    std::filesystem::create_directories(Root / "sqlite");
    const double Sqlite = RunSqlite(Root / "sqlite");
    std::printf("%-60s %10s %10s %13s\n", "case", "Cairn ms", "SQLite ms", "SQLite/Cairn");
    // A ratio of 2.00 means SQLite took twice as long, for example 200 ms against 100 ms; a time
    // of zero prints 0.00 instead of dividing by it.
    std::printf("%-60s %10.1f %10.1f %13.2f\n",
                ("consolidate a client of " + std::to_string(Deliveries) + " deliveries, " +
                 std::to_string(Deliveries * 3) + " items, " + std::to_string(HistoryRows) +
                 " History rows")
                    .c_str(),
                Cairn, Sqlite, Cairn > 0 ? Sqlite / Cairn : 0.0);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "consolidate_bench: %s\n", E.what());
    Result = 1;
  }
  // Taking an error code makes remove_all report a failure without throwing, which matters outside
  // the try block. The folder is removed after a failed run too, and both databases are out of
  // scope by then.
  std::error_code Ignored;
  std::filesystem::remove_all(Root, Ignored);
  return Result;
}

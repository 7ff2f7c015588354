// Stop ordering of one route on this engine, through the window's rules on a data directory of
// the program's schema, and the same work on SQLite in one run: retrieving the 2,000 clients of
// a route (among 8,000 on other routes) sorted by stop, with the directions of everyone on the
// route; renumbering them 10, 20, ... in Person_ID order; and saving every changed row with its
// directions in one transaction. Prints each side's time and the ratio SQLite time / engine time
// (above 1: this engine is faster).
//
//   order_routes_bench [--route N] [--others N]

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/schema.h"
#include "app/workstation_settings.h"
#include "bench/day_bench.h"
#include "bench/sqlite_side.h"
#include "engine/access/dataset/client_dataset.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "routing/order_routes_rules.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;
using bv::bench::Seconds;

template <class F>
double Milliseconds(F&& Work) {
  return 1000 * Seconds(std::forward<F>(Work));
}

// Both counts are plain variables because main overwrites them from the command line. The two
// sides read them for seeding and checking, so they must not change once RunCairn has started.
int RouteCount = 2000;
int OtherCount = 8000;

// Times are in milliseconds, one object per side. main divides them pairwise, so both sides must
// time the same three steps.
struct TTimes {
  double Retrieve = 0;
  double Renumber = 0;
  double Save = 0;
};

// The route's clients have stops in reverse Person_ID order, so the renumbering changes them all.
int StopOf(int Person) {
  // With the default 2,000, person 1 has stop 2000 and person 2000 has stop 1. Renumbering gives
  // person P the stop 10 * P, and 2001 - P = 10 * P has no whole solution, so no default row keeps
  // its stop.
  return RouteCount - Person + 1;
}

std::string RouteOf(int Person) {
  // Persons above RouteCount are spread over R2 to R10, never R1: person 2001 gives 2001 % 9 = 3
  // and so R5.
  return Person <= RouteCount ? "R1" : "R" + std::to_string(2 + Person % 9);
}

TTimes RunCairn(const std::filesystem::path& Root) {
  cairn::InitializeEngineComponents();
  const std::string Data = (Root / "data").string();
  bv::CreateDatabase(Data, {"bench", "bench-admin-pw", "Bench Admin"});
  std::filesystem::create_directories(Root / "appdata");
  std::filesystem::create_directories(Root / "temp");
  bv::TWorkstationSettings Settings((Root / "Brondevalle4.ini").string());
  Settings.SetSetting("Mode", "F");
  Settings.SetSetting("Alias", Data);
  bv::bench::TQuietPrompt Prompt;
  TTimes Times;
  {
    // The module lives in an inner block so that it is destroyed before FinalizeEngineComponents
    // runs. Prompt and Settings, which it is constructed with, are declared outside and outlive
    // it.
    bv::TDataModule1 Module(Prompt, Settings);
    Module.DataModuleCreate({(Root / "appdata").string() + "/", (Root / "temp").string()});
    // The user fields are filled by hand with the account made by CreateDatabase, as no login
    // takes place here.
    Module.cUserName = "bench";
    Module.cUserFullName = "Bench Admin";
    Module.cUserRights = "A";
    {
      cairn::TCairnQuery Insert;
      Insert.SetSessionName(Module.CairnSession1.SessionName());
      Insert.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
      Insert.SetSQLText(
          "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, "
          "DELIVERY_TYPE, ONGOING_FREQUENCY, DEF_RTE, DEF_STOP, ADDRESS1, CITY, DIRECTIONS) values "
          "(:P, :C, 'First', :L, 'A', 'O', 'A', :R, :S, '1 Main St', 'Salem', 'Side door')");
      // All rows go in under one transaction, and the SQL text is set once while only the
      // parameters change. None of the seeding is timed.
      Module.CairnDatabase1.StartTransaction();
      for (int P = 1; P <= RouteCount + OtherCount; ++P) {
        Insert.ParamByName("P").SetAsInteger(P);
        Insert.ParamByName("C").SetAsString("C" + std::to_string(P));
        Insert.ParamByName("L").SetAsString("Client " + std::to_string(P));
        Insert.ParamByName("R").SetAsString(RouteOf(P));
        Insert.ParamByName("S").SetAsFloat(StopOf(P));
        Insert.ExecSQL();
      }
      Module.CairnDatabase1.Commit(true);
    }
    bv::TOrderRoutesRules Rules(Module);
    bv::TOrderRoutesActions Actions{};
    // Actions is assigned through the captured reference, so the result can be checked after the
    // clock has stopped.
    Times.Retrieve = Milliseconds([&] { Actions = Rules.Retrieve("R1 - Bench"); });
    if (!Actions.MoreRows || Rules.ClientDataSetClientsByRouteStop().RecordCount() != RouteCount)
      throw std::runtime_error("cairn retrieved the wrong rows");
    Times.Renumber = Milliseconds([&] { Rules.AssignArbitraryStops(); });
    // Each row of the route must now count as changed. A lower count would mean that the save
    // below has less to write than the SQLite side.
    if (Rules.ClientDataSetClientsByRouteStop().ChangeCount() != RouteCount)
      throw std::runtime_error("cairn renumbered the wrong rows");
    // No step here edits a direction, so the flag is raised by hand, outside the timing. Its
    // counterpart is the SQLite loop that writes the directions of every row.
    Rules.lUpdatedDirections = true;
    Times.Save = Milliseconds([&] { Rules.AskToMakeChangesPermanent(); });
    if (Rules.ClientDataSetClientsByRouteStop().ChangeCount() != 0)
      throw std::runtime_error("cairn did not save");
    Rules.CloseAll();
  }
  cairn::FinalizeEngineComponents();
  return Times;
}

// Loaded keeps the stop as read while Stop takes the new number; the save compares the two to find
// the changed rows.
struct TRow {
  int Person = 0;
  std::string Route;
  double Stop = 0;
  double Loaded = 0;
  std::string Directions;
};

TTimes RunSqlite(const std::filesystem::path& Root) {
  TSqliteDatabase Db(Root, "bench.sqlite");
  Db.Exec(
      "create table Clients (Record_ID integer primary key, PERSON_ID integer, CLIENT_ID "
      "text, FIRST_NAME text, LAST_NAME text, STATUS text, DELIVERY_TYPE text, "
      "ONGOING_FREQUENCY text, DEF_RTE text, DEF_STOP real, ADDRESS1 text, CITY text, "
      "DIRECTIONS text, EDIT_DTE real)");
  // The index on PERSON_ID serves the two updates of the save, the one on DEF_RTE the selection of
  // the route.
  Db.Exec("create index Person on Clients (PERSON_ID)");
  Db.Exec("create index Route on Clients (DEF_RTE)");
  {
    TSqliteStatement Insert(
        Db,
        "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, "
        "DELIVERY_TYPE, ONGOING_FREQUENCY, DEF_RTE, DEF_STOP, ADDRESS1, CITY, "
        "DIRECTIONS) values (?1, ?2, 'First', ?3, 'A', 'O', 'A', ?4, ?5, '1 Main "
        "St', 'Salem', 'Side door')");
    // One transaction spans all inserts; without it SQLite would commit each row separately and
    // the seeding would take far longer.
    Db.Begin();
    for (int P = 1; P <= RouteCount + OtherCount; ++P) {
      const std::string Client = "C" + std::to_string(P), Last = "Client " + std::to_string(P),
                        Route = RouteOf(P);
      Insert.Int(1, P).Text(2, Client).Text(3, Last).Text(4, Route).Real(5, StopOf(P)).Execute();
    }
    Db.Commit();
  }
  TTimes Times;
  std::vector<TRow> Rows;
  Times.Retrieve = Milliseconds([&] {
    TSqliteStatement Select(
        Db,
        "select PERSON_ID, DEF_RTE, DEF_STOP, CLIENT_ID, case DELIVERY_TYPE when "
        "'O' then 'Ongoing' else ' ' end, FIRST_NAME || ' ' || substr(LAST_NAME, "
        "1, 1), ADDRESS1, CITY, DIRECTIONS from Clients where DEF_RTE = ?1 and "
        "STATUS = 'A' order by DEF_RTE, DEF_STOP");
    Select.Text(1, "R1");
    // Only columns 0, 1, 2 and 8 are kept. The delivery type text and the joined name are still
    // part of the query, so SQLite has to produce them too.
    while (Select.Row()) {
      TRow Row;
      Row.Person = static_cast<int>(Select.ColumnInt(0));
      Row.Route = Select.Column(1);
      Row.Stop = Row.Loaded = Select.ColumnReal(2);
      Row.Directions = Select.Column(8);
      Rows.push_back(std::move(Row));
    }
  });
  if (static_cast<int>(Rows.size()) != RouteCount)
    throw std::runtime_error("sqlite retrieved the wrong rows");
  Times.Renumber = Milliseconds([&] {
    // The sort works on positions, so Rows itself stays in stop order. By default Rows[1999] is
    // person 1 and gets stop 10, while Rows[0] is person 2000 and gets 20000.
    std::vector<size_t> ByPerson(Rows.size());
    for (size_t I = 0; I < Rows.size(); ++I) ByPerson[I] = I;
    std::stable_sort(ByPerson.begin(), ByPerson.end(),
                     [&Rows](size_t A, size_t B) { return Rows[A].Person < Rows[B].Person; });
    double Stop = 10;
    for (const size_t I : ByPerson) {
      Rows[I].Stop = Stop;
      Stop += 10;
    }
  });
  Times.Save = Milliseconds([&] {
    TSqliteStatement Update(Db,
                            "update Clients set DEF_RTE = ?1, DEF_STOP = ?2, EDIT_DTE = ?3 where "
                            "PERSON_ID = ?4");
    TSqliteStatement Directions(Db, "update Clients set DIRECTIONS = ?1 where PERSON_ID = ?2");
    Db.Begin();
    for (const TRow& Row : Rows) {
      // An exact comparison of doubles is enough, because both values are whole numbers that were
      // stored and read unchanged. Directions are written below for every row, changed or not.
      if (Row.Stop != Row.Loaded) {
        Update.Text(1, Row.Route).Real(2, Row.Stop).Real(3, 46370).Int(4, Row.Person).Execute();
      }
      Directions.Text(1, Row.Directions).Int(2, Row.Person).Execute();
    }
    Db.Commit();
  });
  return Times;
}

}  // namespace

int main(int argc, char** argv) {
  // The bound I + 1 < argc guarantees that a flag has a value after it; a flag in last place is
  // ignored, as is an unknown word.
  for (int I = 1; I + 1 < argc; ++I) {
    if (std::strcmp(argv[I], "--route") == 0)
      RouteCount = std::atoi(argv[++I]);
    else if (std::strcmp(argv[I], "--others") == 0)
      OtherCount = std::atoi(argv[++I]);
  }
  // atoi gives 0 for text that is no number, so "--route abc" ends here, before any folder is
  // made.
  if (RouteCount <= 1 || OtherCount < 0) {
    std::fprintf(stderr, "usage: order_routes_bench [--route N>1] [--others N]\n");
    return 2;
  }
  // The process ID in the name keeps two runs at the same time out of each other's files.
  const std::filesystem::path Root =
      std::filesystem::temp_directory_path() / ("order_routes_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(Root);
  int Result = 0;
  try {
    const TTimes Cairn = RunCairn(Root / "cairn");
    std::filesystem::create_directories(Root / "sqlite");
    const TTimes Sqlite = RunSqlite(Root / "sqlite");
    std::printf("%-44s %12s %12s %14s\n", "case", "Cairn ms", "SQLite ms", "SQLite/Cairn");
    const auto Row = [](const std::string& Name, double C, double S) {
      // A time of zero prints the ratio 0.00 instead of dividing by it; 12 ms against 30 ms prints
      // 2.50.
      std::printf("%-44s %12.1f %12.1f %14.2f\n", Name.c_str(), C, S, C > 0 ? S / C : 0.0);
    };
    const std::string N = std::to_string(RouteCount);
    Row("retrieve a route of " + N + " clients by stop", Cairn.Retrieve, Sqlite.Retrieve);
    Row("renumber " + N + " stops by Person_ID", Cairn.Renumber, Sqlite.Renumber);
    Row("save " + N + " stops and directions", Cairn.Save, Sqlite.Save);
    Row("the three together", Cairn.Retrieve + Cairn.Renumber + Cairn.Save,
        Sqlite.Retrieve + Sqlite.Renumber + Sqlite.Save);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "order_routes_bench: %s\n", E.what());
    Result = 1;
  }
  // This is reached after a failure as well. The overload with an error code does not report a
  // failed deletion by throwing, so Result stays what the run made it.
  std::error_code Ignored;
  std::filesystem::remove_all(Root, Ignored);
  return Result;
}

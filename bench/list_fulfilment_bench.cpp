// The list module's two bulk runs on this engine, through the module's own rules on a data
// directory of the program's schema, and the same work on SQLite in one run: adding the 20,000
// active clients to a list by their status (the candidate statement, then one insert per member
// in one transaction), and fulfilling the 5,000 visible members of that list with a selected
// item (the candidate statement, then per member a request, its generated key and its item row,
// and the History row, in one transaction). The clients and the hiding of the other 15,000
// members are made before the timing. Prints each side's time and the ratio SQLite time /
// engine time (above 1: this engine is faster).
//
//   list_fulfilment_bench [--clients N] [--visible N]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/schema.h"
#include "app/workstation_settings.h"
#include "bench/sqlite_side.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/support/date_time.h"
#include "lists/data_module_lists.h"
#include "lists/list_fulfilment.h"
#include "lists/list_members_rules.h"
#include "lists/member_additions.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

using TClock = std::chrono::steady_clock;

// Both counts can be replaced from the command line before either side runs. Clients are numbered
// from 1 to ClientCount, and the visible members are those numbered up to VisibleCount.
int ClientCount = 20000;
int VisibleCount = 5000;

double Milliseconds(TClock::time_point Since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Since).count();
}

// Answers every question with its first positive button and every message with OK.
class TAgreeingPrompt : public bv::TPromptService {
 protected:
  bv::TPromptAnswer Answer(bv::TPromptKind, std::string_view, std::string_view,
                           bv::TPromptButtons Buttons) override {
    // Buttons is a set of bits, so OK is looked for first and Yes is the answer when it is not
    // among them. No question waits for a user, which would stop the run or add to its time.
    return Buttons & bv::pbOK ? bv::paOK : bv::paYes;
  }
};

// All times are in milliseconds. RunSqlite leaves Members at 0, and main prints a dash in its
// place.
struct TTimes {
  double Add = 0;
  double Fulfil = 0;
  double Members = 0;  // this engine only: the member window's copy read and sorted
};

// ---- This engine, through the module's rules

TTimes RunCairn(const std::filesystem::path& Root) {
  // Everything that uses the engine is made after this call and is gone before
  // FinalizeEngineComponents. Only the three bulk operations are timed; creating the database,
  // seeding and changing visibility fall between the timers.
  cairn::InitializeEngineComponents();
  const std::string Data = (Root / "data").string();
  bv::CreateDatabase(Data, {"bench", "bench-admin-pw", "Bench Admin"});
  std::filesystem::create_directories(Root / "appdata");
  std::filesystem::create_directories(Root / "temp");
  bv::TWorkstationSettings Settings((Root / "Brondevalle4.ini").string());
  Settings.SetSetting("Mode", "F");
  Settings.SetSetting("Alias", Data);
  TAgreeingPrompt Prompt;
  TTimes Times;
  {
    bv::TDataModule1 Module(Prompt, Settings);
    Module.DataModuleCreate({(Root / "appdata").string() + "/", (Root / "temp").string()});
    Module.cUserName = "bench";
    Module.cUserFullName = "Bench Admin";
    Module.cUserRights = "A";
    cairn::TCairnQuery& Run = Module.Query("QueryGeneric");
    // The query is the module's shared one, so it is closed before its text changes and again
    // afterwards, which leaves nothing open on it when the list rules run.
    const auto Exec = [&Run](const std::string& SQL) {
      Run.Close();
      Run.SetSQLText(SQL);
      Run.ExecSQL();
      Run.Close();
    };
    // Service 1 and item 5 are the ones used further on: each seeded client has SVCS_USED 1, and
    // the fulfilment options select item 5.
    Exec(
        "insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Hot Meals', "
        "'D')");
    Exec("insert into Items (ITEM_ID, MEAL_ITEM) values (5, 'Sandwich')");
    Exec("insert into Lists (List_Name, Reason) values ('Bench List', 'LST')");
    {
      // A separate query with parameters, bound to the module's session and database so that the
      // transaction started on CairnDatabase1 covers its inserts.
      cairn::TCairnQuery Insert;
      Insert.SetSessionName(Module.CairnSession1.SessionName());
      Insert.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
      Insert.SetSQLText(
          "insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, DELIVERY_TYPE, "
          "SVCS_USED, DEF_RTE, DEF_STOP, WED_RTE, WED_STOP) values (:P, :C, :L, 'A', 'O', 1, "
          "'R1', :S, :W, :S)");
      Module.CairnDatabase1.StartTransaction();
      for (int P = 1; P <= ClientCount; ++P) {
        Insert.ParamByName("P").SetAsInteger(P);
        Insert.ParamByName("C").SetAsString("C" + std::to_string(P));
        Insert.ParamByName("L").SetAsString("Client " + std::to_string(P));
        // S fills both the default stop and the Wednesday stop, so the stop number is the same
        // whichever route a client ends up with.
        Insert.ParamByName("S").SetAsFloat(P % 50);
        // Every third client has no Wednesday route and has to fall back on the default R1: client
        // 3 gets an empty text, client 4 gets W4 and client 7 gets W0. This way the fulfilment
        // goes through both choices.
        Insert.ParamByName("W").SetAsString(P % 3 ? "W" + std::to_string(P % 7) : "");
        Insert.ExecSQL();
      }
      Module.CairnDatabase1.Commit(true);
      // Some inactive clients the status leaves out.
      Exec("insert into Clients (PERSON_ID, CLIENT_ID, STATUS) values (" +
           std::to_string(ClientCount + 1) + ", 'X', 'I')");
    }
    bv::TDataModuleLists Lists(Module);
    // The result is dereferenced without a test, which relies on the list having been inserted
    // above under exactly this name.
    const int32_t ListID = *Lists.ListIDFromName("Bench List");

    // The request keeps its default values. The count checked below shows that they pick the
    // active clients and leave out the one inserted with status I.
    bv::TAddMembersRequest Request;
    auto Start = TClock::now();
    const int32_t Added = bv::TMemberAdditions(Lists).AddMembers(ListID, Request);
    Times.Add = Milliseconds(Start);
    // Checked after the time is taken: a run that added too few or too many members would make the
    // ratio meaningless, so it ends the benchmark.
    if (Added != ClientCount) throw std::runtime_error("cairn added " + std::to_string(Added));

    // Hides members by person number: with the defaults, 1 to 5,000 stay visible and the other
    // 15,000 are left for the fulfilment to skip.
    Exec("update List_Members set RecVisible = False where Person_ID > " +
         std::to_string(VisibleCount));
    bv::TFulfilmentOptions Options;
    Options.ListID = ListID;
    Options.ListName = "Bench List";
    // This date is a Wednesday, which is why the seed rows fill WED_RTE and WED_STOP. Another
    // weekday would need other columns both there and in the SQLite part.
    Options.DeliveryDate = cairn::EncodeDate(2026, 3, 11);
    Options.Confirmed = bv::ccIrrelevant;
    Options.Service = bv::scClientsOwn;
    Options.Items = bv::icSelected;
    Options.ItemID = 5;
    Options.Quantity = 1;
    Start = TClock::now();
    const int32_t Fulfilled = bv::TListFulfilment(Lists).Fulfill(Options);
    Times.Fulfil = Milliseconds(Start);
    if (Fulfilled != VisibleCount)
      throw std::runtime_error("cairn fulfilled " + std::to_string(Fulfilled));

    // Shows the hidden members again, because the count text below is compared with all the
    // clients. It runs before the timer starts.
    Exec("update List_Members set RecVisible = True");
    Start = TClock::now();
    {
      // The time covers building the rules, reading the members, sorting them and producing the
      // count. Comparing the count text with ClientCount proves that the whole list was read.
      bv::TListMembersRules Members(Lists, ListID);
      Members.ApplyRights("A");
      Members.RefreshListMembers();
      Members.SetSortOrder(*bv::MemberSortOrderIndex("City"));
      if (Members.CountClientsText() != std::to_string(ClientCount))
        throw std::runtime_error("cairn showed " + Members.CountClientsText());
    }
    Times.Members = Milliseconds(Start);
  }
  // Called after the block above has closed, so the list module, the data module and their queries
  // are gone before the engine is shut down.
  cairn::FinalizeEngineComponents();
  return Times;
}

// ---- SQLite, the same statements by hand

TTimes RunSqlite(const std::filesystem::path& Root) {
  TSqliteDatabase Db(Root, "bench.sqlite");
  TTimes Times;
  // The indexes exist before the timed inserts, so their upkeep is part of the measured work: each
  // item row has to be entered in the seven indexes of Default_Items. The unique index on list and
  // person also helps the candidate statement look up existing members.
  Db.Exec(
      "create table Clients (PERSON_ID integer, CLIENT_ID text, LAST_NAME text, STATUS "
      "text, DELIVERY_TYPE text, SVCS_USED integer, DEF_RTE text, DEF_STOP real, MON_RTE "
      "text, MON_STOP real, TUE_RTE text, TUE_STOP real, WED_RTE text, WED_STOP real, "
      "THU_RTE text, THU_STOP real, FRI_RTE text, FRI_STOP real, SAT_RTE text, SAT_STOP "
      "real, SUN_RTE text, SUN_STOP real);"
      "create index Clients_Person on Clients (PERSON_ID);"
      "create index Clients_Status on Clients (STATUS collate nocase);"
      "create table List_Members (Record_ID integer primary key autoincrement, List_ID "
      "integer, Person_ID integer, Client_ID text, RecVisible integer, Invited text, "
      "Confirmed text, Quantity integer, Route_ID text, Stop real, Create_Date integer, "
      "Updated_By text, Last_Update real);"
      "create unique index List_Person on List_Members (List_ID, Person_ID);"
      "create index Members_Person on List_Members (Person_ID);"
      "create table EpisodicDeliveries (Record_ID integer primary key autoincrement, "
      "Person_ID integer, Client_ID text, Deliv_Date integer, Schedule_Type text, "
      "Svcs_Used integer, Delivery_Type text, Route text, Stop real, Fulfilled text, "
      "Create_Date integer, Last_Updated real, Created_By text, List_ID integer);"
      "create index Deliv_Date_Desc on EpisodicDeliveries (Deliv_Date desc);"
      "create table Default_Items (Record_ID integer primary key autoincrement, PERSON_ID "
      "integer, DELIV_ID integer, SERVICE_ID integer, DEL_DAY text, QUANTITY integer, "
      "ITEM_ID integer, SORT_ORDER integer, DELIV_DATE integer);"
      "create index Items_Day on Default_Items (DEL_DAY);"
      "create index Items_Service on Default_Items (SERVICE_ID);"
      "create index Items_Sort on Default_Items (SORT_ORDER);"
      "create index Items_Person on Default_Items (PERSON_ID);"
      "create index Items_Deliv on Default_Items (DELIV_ID);"
      "create index Items_Person_Service_Day on Default_Items (PERSON_ID, SERVICE_ID, "
      "DEL_DAY);"
      "create index Items_Item on Default_Items (ITEM_ID);"
      "create table History (Person_ID integer, Client_ID text, Tran_Date real, User "
      "text, Event text, Event_Date integer);");
  {
    TSqliteStatement Insert(
        Db,
        "insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, "
        "DELIVERY_TYPE, SVCS_USED, DEF_RTE, DEF_STOP, WED_RTE, WED_STOP) values "
        "(?1, ?2, ?3, 'A', 'O', 1, 'R1', ?4, ?5, ?4)");
    // The same values as on the other side, in one transaction. Parameter 4 is bound once and used
    // for both stops.
    Db.Begin();
    for (int P = 1; P <= ClientCount; ++P) {
      const std::string C = "C" + std::to_string(P), L = "Client " + std::to_string(P);
      const std::string W = P % 3 ? "W" + std::to_string(P % 7) : "";
      Insert.Int(1, P).Text(2, C).Text(3, L).Real(4, P % 50).TextOrNull(5, W).Execute();
    }
    Db.Commit();
  }
  // Fixed values, so each row gets the same stamp and no clock is read inside the timed loops.
  // Today is the whole part of Now.
  const double Now = 46085.4375;
  const int Today = 46085;
  // There is no table of lists on this side; the number only ties the members to the requests made
  // for them.
  const int ListID = 1;

  // The timer also covers preparing the statements and, since it is read after the block,
  // releasing them.
  auto Start = TClock::now();
  {
    struct TCandidate {
      int Person;
      std::string Client;
    };
    // All candidates are read into memory before the first insert, because the statement looks at
    // List_Members, the table about to be filled.
    std::vector<TCandidate> Candidates;
    TSqliteStatement Select(Db,
                            "select Person_ID, Client_ID from Clients where Status = 'A' and not "
                            "Person_ID in (select Person_ID from List_Members where List_ID = ?1)");
    Select.Int(1, ListID);
    while (Select.Row())
      Candidates.push_back({static_cast<int>(Select.ColumnInt(0)), Select.Column(1)});
    TSqliteStatement Insert(
        Db,
        "insert into List_Members (List_ID, Person_ID, Client_ID, RecVisible, "
        "Invited, Confirmed, Create_Date, Updated_By, Last_Update) values (?1, ?2, "
        "?3, 1, 'N', null, ?4, null, ?5)");
    // One transaction for all the members, so there is a single commit and a failure partway
    // leaves no half-filled list.
    Db.Begin();
    for (const TCandidate& C : Candidates) {
      Insert.Int(1, ListID).Int(2, C.Person).Text(3, C.Client).Int(4, Today).Real(5, Now);
      Insert.Execute();
    }
    Db.Commit();
    if (static_cast<int>(Candidates.size()) != ClientCount)
      throw std::runtime_error("sqlite added " + std::to_string(Candidates.size()));
  }
  Times.Add = Milliseconds(Start);

  Db.Exec("update List_Members set RecVisible = 0 where Person_ID > " +
          std::to_string(VisibleCount));
  Start = TClock::now();
  {
    // HasService is kept apart from Service because SQLite reads a NULL integer as 0, which could
    // not be told from a real number.
    struct TCandidate {
      int Person;
      std::string Client;
      int Quantity;
      bool HasService;
      int Service;
      std::string Type, Route;
      double Stop;
    };
    std::vector<TCandidate> Candidates;
    // The loop reads columns by position: 4 and 5 are service and delivery type, 6 and 7 the
    // default route and stop, and from 8 on each weekday has a pair, Monday first. Wednesday is
    // therefore 12 and 13, and inserting a column would shift them all.
    TSqliteStatement Select(
        Db,
        "select List_Members.Person_ID, List_Members.Client_ID, List_Members.Quantity, "
        "Clients.Status, Clients.Svcs_Used, Clients.Delivery_Type, Clients.Def_Rte, "
        "Clients.Def_Stop, Clients.Mon_Rte, Clients.Mon_Stop, Clients.Tue_Rte, Clients.Tue_Stop, "
        "Clients.Wed_Rte, Clients.Wed_Stop, Clients.Thu_Rte, Clients.Thu_Stop, Clients.Fri_Rte, "
        "Clients.Fri_Stop, Clients.Sat_Rte, Clients.Sat_Stop, Clients.Sun_Rte, Clients.Sun_Stop "
        "from List_Members join Clients on List_Members.Person_ID = Clients.Person_ID where "
        "List_Members.List_ID = ?1 and List_Members.RecVisible = 1");
    Select.Int(1, ListID);
    while (Select.Row()) {
      TCandidate C;
      C.Person = static_cast<int>(Select.ColumnInt(0));
      C.Client = Select.Column(1);
      // The members were inserted without a quantity, so this reads 0 from NULL and is raised to 1
      // when the item row is written.
      C.Quantity = static_cast<int>(Select.ColumnInt(2));
      C.HasService = !Select.IsNull(4);
      C.Service = static_cast<int>(Select.ColumnInt(4));
      C.Type = Select.Column(5);
      // The delivery date is a Wednesday.
      const std::string Day = Select.Column(12);
      // Route and stop are chosen by the same test, so a stop never comes from the other route's
      // column. Client 3 has no Wednesday route and gets R1 with stop 3; client 4 gets W4 with
      // stop 4.
      C.Route = Day.empty() ? Select.Column(6) : Day;
      C.Stop = Select.ColumnReal(Day.empty() ? 7 : 13);
      Candidates.push_back(std::move(C));
    }
    TSqliteStatement Request(
        Db,
        "insert into EpisodicDeliveries (Person_ID, Client_ID, List_ID, "
        "Deliv_Date, Svcs_Used, Delivery_Type, Schedule_Type, Route, Stop, "
        "Fulfilled, Create_Date, Last_Updated, Created_By) values (?1, ?2, ?3, "
        "?4, ?5, 'D', ?6, ?7, ?8, null, ?9, ?10, 'bench')");
    TSqliteStatement Item(Db,
                          "insert into Default_Items (Person_ID, Deliv_ID, Del_Day, Service_ID, "
                          "Quantity, Item_ID, Sort_Order) values (?1, ?2, 'WED', ?3, ?4, 5, 0)");
    TSqliteStatement History(Db,
                             "insert into History (Tran_Date, Event, User) values (?1, 'Bench List "
                             "list fulfilled', 'bench')");
    // The requests, their item rows and the History row are committed together, so a request
    // cannot remain without its item.
    Db.Begin();
    for (const TCandidate& C : Candidates) {
      Request.Int(1, C.Person).Text(2, C.Client).Int(3, ListID).Int(4, Today + 7);
      // NULL is bound explicitly instead of leaving the parameter alone: SQLite keeps bindings
      // when a statement is reset, and the previous member's service could carry over.
      if (C.HasService)
        Request.Int(5, C.Service);
      else
        Request.Null(5);
      // Only type E is kept; any other delivery type becomes S. The seeded clients have O, so
      // their requests are written as S.
      Request.Text(6, C.Type == "E" ? "E" : "S").Text(7, C.Route).Real(8, C.Stop);
      Request.Int(9, Today).Real(10, Now).Execute();
      // Read straight after the request is inserted, because the item insert that follows produces
      // a row id of its own and would replace it. The key links the item to its request through
      // Deliv_ID.
      const int64_t Key = Db.LastInsertRowid();
      Item.Int(1, C.Person).Int(2, Key);
      if (C.HasService)
        Item.Int(3, C.Service);
      else
        Item.Null(3);
      // A quantity above 1 is kept, and 0, 1 or a missing one becomes 1.
      Item.Int(4, C.Quantity > 1 ? C.Quantity : 1).Execute();
    }
    // One row records the whole run, so it stands after the loop and not inside it.
    History.Real(1, Now).Execute();
    Db.Commit();
    if (static_cast<int>(Candidates.size()) != VisibleCount)
      throw std::runtime_error("sqlite fulfilled " + std::to_string(Candidates.size()));
  }
  Times.Fulfil = Milliseconds(Start);
  return Times;
}

}  // namespace

int main(int argc, char** argv) {
  // The condition makes sure a value follows the option before argv[++I] reads it. An option given
  // last without a value is passed over, and the default stays.
  for (int I = 1; I + 1 < argc; ++I) {
    if (std::strcmp(argv[I], "--clients") == 0)
      ClientCount = std::atoi(argv[++I]);
    else if (std::strcmp(argv[I], "--visible") == 0)
      VisibleCount = std::atoi(argv[++I]);
  }
  // atoi turns text that is not a number into 0, which is refused here. Giving only --clients 1000
  // is refused too, since the visible count stays at 5,000 and could not be reached.
  if (ClientCount <= 0 || VisibleCount <= 0 || VisibleCount > ClientCount) {
    std::fprintf(stderr, "usage: list_fulfilment_bench [--clients N] [--visible N<=clients]\n");
    return 2;
  }
  // The process number keeps two benchmarks running at the same time out of each other's folders.
  const std::filesystem::path Root = std::filesystem::temp_directory_path() /
                                     ("list_fulfilment_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(Root);
  int Result = 0;
  try {
    // The engine's whole run ends, shutdown included, before SQLite starts, so the two do not
    // compete for the disk or the processor.
    const TTimes Cairn = RunCairn(Root / "cairn");
    std::filesystem::create_directories(Root / "sqlite");
    const TTimes Sqlite = RunSqlite(Root / "sqlite");
    std::printf("%-44s %12s %12s %14s\n", "case", "Cairn ms", "SQLite ms", "SQLite/Cairn");
    const auto Row = [](const std::string& Name, double C, double S) {
      // The ratio is SQLite's time over the engine's, so 300 ms against 150 ms shows 2.00. A time
      // of zero prints 0.00 instead of dividing by it.
      std::printf("%-44s %12.1f %12.1f %14.2f\n", Name.c_str(), C, S, C > 0 ? S / C : 0.0);
    };
    Row("add " + std::to_string(ClientCount) + " active clients by status", Cairn.Add, Sqlite.Add);
    Row("fulfil " + std::to_string(VisibleCount) + " visible members with an item", Cairn.Fulfil,
        Sqlite.Fulfil);
    std::printf("%-44s %12.1f %12s %14s\n",
                ("open, sort and count " + std::to_string(ClientCount) + " members").c_str(),
                Cairn.Members, "-", "-");
  } catch (const std::exception& E) {
    std::fprintf(stderr, "list_fulfilment_bench: %s\n", E.what());
    Result = 1;
  }
  std::error_code Ignored;
  // Reached after success and after a caught exception alike. The error code keeps a failed
  // removal from throwing, so the result already decided is what the program returns.
  std::filesystem::remove_all(Root, Ignored);
  return Result;
}

// Everything on one client printed to a PDF: a client with 3,000 history rows and 2,000 notes
// (among 200 other clients with rows of their own), with a service application, funding, a
// household, an assessment and a suspension, through the print-all holder's queries and the
// shipped "PrintAll2010.rtm" on a new data directory made by the schema module.
//
// Both sides: the three selections the holder makes for the client, its history and its notes
// (the client with its race and service, the history by time, the notes with their text), on the
// same rows, each opened and walked row by row; SQLite's database is a file of the same folder.
// The ratio SQLite / this system is printed for these reads (above 1: this system is faster).
// This system alone: the holder made for the client (every query built, seventeen opened), and
// the whole print (the holder, the lay-out and the PDF).
// Each side runs several times; medians are reported.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/report_port.h"
#include "app/schema.h"
#include "app/ui/application.h"
#include "app/ui/report_printer.h"
#include "app/workstation_settings.h"
#include "bench/day_bench.h"
#include "bench/sqlite_side.h"
#include "clients/module_query.h"
#include "deliveries/ui/form_print_all.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;
using bv::bench::Median;
using bv::bench::Seconds;

constexpr int HistoryRows = 3000;
constexpr int NoteRows = 2000;
constexpr int OtherClients = 200;
constexpr int RowsPerOtherClient = 10;
constexpr int Client = 7;
// Runs per side; PRINT_ALL_RUNS=N asks for N.
int Runs = 5;

class TQuietPrompt : public bv::TPromptService {
 public:
  int Messages = 0;

 protected:
  bv::TPromptAnswer Answer(bv::TPromptKind, std::string_view, std::string_view Text,
                           bv::TPromptButtons Buttons) override {
    // A message here means the print went wrong; the figures would not be the work asked for.
    std::fprintf(stderr, "print_all_bench: %.*s\n", int(Text.size()), Text.data());
    ++Messages;
    return (Buttons & bv::pbYes) ? bv::paYes : bv::paOK;
  }
};

std::string Two(int N) {
  return (N < 10 ? "0" : "") + std::to_string(N);
}
// A day of 2020..2026 and a time of day, for the row's position.
std::string Stamp(int I) {
  return std::to_string(2020 + I % 7) + "-" + Two(1 + I % 12) + "-" + Two(1 + I % 28) + " " +
         Two(8 + I % 10) + ":" + Two(I % 60) + ":00";
}
std::string Day(int I) {
  return Stamp(I).substr(0, 10);
}
std::string NoteText(int I) {
  return "Called about the delivery of " + Day(I) +
         "; the client asked for the meal to be left "
         "at the side door and for a call the day before. Note " +
         std::to_string(I) + ".";
}

// The rows both sides hold; Date wraps a "YYYY-MM-DD" text and Stamp a "YYYY-MM-DD hh:mm:ss"
// one in each side's SQL.
struct TNote {
  int Person;
  std::string Date, Text;
};
struct TSeed {
  std::vector<std::string> Rows;
  std::vector<TNote> Notes;  // written by each side as it writes a note's text
};
template <class FDate, class FStamp>
TSeed MakeSeed(FDate Date, FStamp TimeStamp) {
  TSeed S;
  S.Rows.push_back(
      "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, STATE, "
      "ZIP, SVCS_USED, DEF_RTE, STATUS, DOB, HOUSEHOLD_ID, DIET_RESTR) values (7, '7.0', 'Ann', "
      "'Bell', '12 Elm St', 'Salem', 'OR', '97301', 1, 'R1', 'A', " +
      Date("1941-05-06") + ", 40, 3)");
  for (int P = 100; P < 100 + OtherClients; ++P)
    S.Rows.push_back("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME) values (" +
                     std::to_string(P) + ", '" + std::to_string(P) + ".0', 'Other', 'Client')");
  S.Rows.push_back(
      "insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Home Meals', "
      "'D')");
  S.Rows.push_back("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North side')");
  S.Rows.push_back(
      "insert into ServiceApps (App_Date, Person_ID, Service_ID, App_Status) values (" +
      Date("2026-01-05") + ", 7, 1, 'Approved')");
  S.Rows.push_back("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('OAA', 'Older Americans')");
  S.Rows.push_back(
      "insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, MONDAY) values (7, 0, 'OAA', true)");
  S.Rows.push_back(
      "insert into Household_Members (Household_ID, Person_ID, Role, Head_of_Household) values "
      "(40, 7, 'Self', true)");
  S.Rows.push_back(
      "insert into Suspends (Person_ID, CLIENT_ID, Stop_Dt, Resume_Dt, REASON) values (7, '7.0', " +
      Date("2026-02-01") + ", " + Date("2026-02-10") + ", 'Hospital')");
  S.Rows.push_back(
      "insert into Assessments (ASSESSMENT_ID, PERSON_ID, CLIENT_ID, ASSESSMENT_DATE, WEIGHT) "
      "values (1, 7, '7.0', " +
      Date("2026-03-01") + ", 140)");
  const auto History = [&](int Person, int I) {
    S.Rows.push_back("insert into History (Person_ID, Client_ID, Tran_Date, User, Event) values (" +
                     std::to_string(Person) + ", '" + std::to_string(Person) + ".0', " +
                     TimeStamp(Stamp(I)) + ", 'Ada Admin', 'Delivery route changed to R" +
                     std::to_string(I % 40) + "')");
  };
  const auto Note = [&](int Person, int I) { S.Notes.push_back({Person, Day(I), NoteText(I)}); };
  for (int I = 0; I < HistoryRows; ++I) History(Client, I);
  for (int I = 0; I < NoteRows; ++I) Note(Client, I);
  for (int P = 100; P < 100 + OtherClients; ++P)
    for (int I = 0; I < RowsPerOtherClient; ++I) {
      History(P, I);
      Note(P, I);
    }
  return S;
}

// The rows read and the characters of the texts walked, so both sides prove the same work.
struct TWalk {
  int Rows = 0;
  size_t Characters = 0;
};

// ---- This system

struct TCairnSide {
  explicit TCairnSide(const std::string& Folder) : Settings(Folder + "/config/Brondevalle4.ini") {
    const std::string Data = Folder + "/data";
    cairn::InitializeEngineComponents();
    bv::CreateDatabase(Data, {"bench", "bench-password", "Bench"}, Settings);
    Settings.SetSetting("Mode", "F");
    Settings.SetSetting("Alias", Data);
    std::filesystem::create_directories(Folder + "/appdata");
    std::filesystem::create_directories(Folder + "/temp");
    Module = std::make_unique<bv::TDataModule1>(Prompt, Settings);
    Module->cUserRights = "A";
    Module->cUserName = "bench";
    Module->DataModuleCreate({Folder + "/appdata", Folder + "/temp"});
    const TSeed Seed =
        MakeSeed([](const std::string& D) { return "cast('" + D + "' as date)"; },
                 [](const std::string& T) { return "cast('" + T + "' as timestamp)"; });
    Module->CairnDatabase1.StartTransaction();
    for (const std::string& SQL : Seed.Rows) Run(SQL);
    Module->CairnDatabase1.Commit();
    // The notes' texts as parameters, so they are stored as typed.
    cairn::TCairnQuery& Insert = Module->Query("QueryGeneric");
    Insert.Close();
    Insert.SetSQLText(
        "insert into Notes (Person_ID, Note_Date, Subject, Category, Note, User) values "
        "(:Person_ID, :Note_Date, 'Delivery', 'General', :Note, 'Ada Admin')");
    for (const TNote& Note : Seed.Notes) {
      Insert.ParamByName("Person_ID").SetAsInteger(Note.Person);
      Insert.ParamByName("Note_Date")
          .SetAsDateTime(cairn::EncodeDate(std::stoi(Note.Date.substr(0, 4)),
                                           std::stoi(Note.Date.substr(5, 2)),
                                           std::stoi(Note.Date.substr(8, 2))));
      Insert.ParamByName("Note").SetAsString(Note.Text);
      Insert.ExecSQL();
    }
    cairn::TCairnTable& Config = *Module->TableConfig;
    Module->OpenTable(Config, false);
    Config.Edit();
    Config.FieldByName("ORGANIZATN")->SetAsString("Meals on Main");
    Config.FieldByName("ASSESSMENT_VISIBLE_FIELDS")->SetAsString("Weight\tWEIGHT\t1\r\n");
    Config.Post();
    cairn::TCairnTable& Clients = Module->Table("TableClients");
    Module->OpenTable(Clients, false);
    if (!Clients.Locate("PERSON_ID", Client, {})) throw std::runtime_error("no client");
    TemplateFile = Data + "/PrintAll2010.rtm";
    PdfFile = Folder + "/all.pdf";
  }
  void Run(const std::string& SQL) {
    cairn::TCairnQuery& Q = Module->Query("QueryGeneric");
    Q.Close();
    Q.SetSQLText(SQL);
    Q.ExecSQL();
  }
  static void Walk(cairn::TCairnQuery& Query, const char* Text, TWalk& Walked) {
    for (Query.First(); !Query.Eof(); Query.Next()) {
      ++Walked.Rows;
      Walked.Characters += Query.FieldByName(Text)->AsString().size();
    }
  }
  // The same three selections the print-all holder makes for the client, its history and its
  // notes, each opened and walked.
  TWalk Read() {
    TWalk Walked;
    const auto Selection = [&](const char* SQL, const char* Text) {
      std::unique_ptr<cairn::TCairnQuery> Query = bv::NewModuleQuery(*Module, "QueryBench", SQL);
      Query->SetReadOnly(true);
      Query->ParamByName("Person_ID").SetAsInteger(Client);
      Query->Open();
      Walk(*Query, Text, Walked);
      Query->Close();
    };
    Selection(
        "Select Clients.*, Race.Race_Desc, Services.Service_Desc from Clients left outer join "
        "Race on Race.Race_CD = Clients.Race left outer join Services on Services.Service_ID = "
        "Clients.Svcs_Used where Clients.Person_ID = :Person_ID",
        "Last_Name");
    Selection("Select * from History where Person_ID = :Person_ID order by Tran_Date", "Event");
    Selection(
        "Select Notes.*, cast(Note as memo) as Note_Text from Notes where Person_ID = :Person_ID "
        "order by Note_Date, Record_ID",
        "Note_Text");
    return Walked;
  }
  // The print-all holder made for the client: its twenty queries built and seventeen opened.
  void Hold() { bv::TFormPrintAll Form(*Module); }
  size_t Print() {
    bv::TFormPrintAll Form(*Module);
    bv::TReportPort Port;
    if (!Port.LoadFromFile(TemplateFile)) throw std::runtime_error("no template");
    Port.Pipelines = Form.Pipelines();
    Port.Device = bv::rdPDF;
    Port.PDFFileName = PdfFile;
    bv::TReportPrinter Printer(&Module->ReportPipelines(), &Prompt);
    Printer.OnProgress = [](const bv::TReportProgress&) { return true; };
    Printer.Print(Port);
    return std::filesystem::file_size(PdfFile);
  }
  // The laid-out pages, outside the timing: proof that everything was printed.
  size_t Pages() {
    bv::TFormPrintAll Form(*Module);
    bv::TReportPort Port;
    if (!Port.LoadFromFile(TemplateFile)) throw std::runtime_error("no template");
    Port.Pipelines = Form.Pipelines();
    bv::TReportPrinter Printer(&Module->ReportPipelines(), &Prompt);
    Printer.OnProgress = [](const bv::TReportProgress&) { return true; };
    return Printer.Render(Port).Pages.size();
  }
  TQuietPrompt Prompt;
  bv::TWorkstationSettings Settings;
  std::unique_ptr<bv::TDataModule1> Module;
  std::string TemplateFile, PdfFile;
};

// ---- SQLite

class TSqliteSide : public TSqliteDatabase {
 public:
  explicit TSqliteSide(const std::string& File) : TSqliteDatabase(File) {
    for (const char* Table :
         {"create table Clients (PERSON_ID integer, CLIENT_ID text, FIRST_NAME text, LAST_NAME "
          "text, ADDRESS1 text, CITY text, STATE text, ZIP text, SVCS_USED integer, DEF_RTE text, "
          "STATUS text, DOB text, HOUSEHOLD_ID integer, DIET_RESTR integer, RACE text)",
          "create table Race (RACE_CD text, RACE_DESC text)",
          "create table Services (SERVICE_ID integer, SERVICE_DESC text, SERVICE_TYPE text)",
          "create table Routes (ROUTE_ID text, ROUTE_DESC text)",
          "create table ServiceApps (App_ID integer primary key, App_Date text, Person_ID "
          "integer, Service_ID integer, App_Status text)",
          "create table Fundsrcs (FUND_CD text, FUND_SRCE text)",
          "create table FundUses (PERSON_ID integer, SERVICE_ID integer, FUND_CD text, MONDAY "
          "integer)",
          "create table Household_Members (Household_ID integer, Person_ID integer, Role text, "
          "Head_of_Household integer)",
          "create table Suspends (Person_ID integer, CLIENT_ID text, Stop_Dt text, Resume_Dt "
          "text, REASON text)",
          "create table Assessments (ASSESSMENT_ID integer, PERSON_ID integer, CLIENT_ID text, "
          "ASSESSMENT_DATE text, WEIGHT real)",
          "create table History (Person_ID integer, Client_ID text, Tran_Date text, User text, "
          "Event text, Event_Date text)",
          "create table Notes (Record_ID integer primary key, Person_ID integer, Note_Date text, "
          "Subject text, Category text, Note blob, User text)"})
      Exec(Table);
    const TSeed Seed = MakeSeed([](const std::string& D) { return "'" + D + "'"; },
                                [](const std::string& T) { return "'" + T + "'"; });
    Exec("begin");
    for (const std::string& SQL : Seed.Rows) Exec(SQL);
    for (const TNote& Note : Seed.Notes)
      Exec("insert into Notes (Person_ID, Note_Date, Subject, Category, Note, User) values (" +
           std::to_string(Note.Person) + ", '" + Note.Date + "', 'Delivery', 'General', cast('" +
           Note.Text + "' as blob), 'Ada Admin')");
    Exec("commit");
  }
  // The selection bound to the client, every row walked, Text its column of text.
  void Walk(const char* SQL, int Text, TWalk& Walked) {
    TSqliteStatement S = Prepare(SQL);
    S.Int(1, Client);
    while (S.Row()) {
      ++Walked.Rows;
      Walked.Characters += S.Column(Text).size();
    }
  }
  TWalk Read() {
    TWalk Walked;
    Walk(
        "select Clients.*, Race.Race_Desc, Services.Service_Desc from Clients left outer join "
        "Race on Race.Race_CD = Clients.Race left outer join Services on Services.Service_ID = "
        "Clients.Svcs_Used where Clients.Person_ID = ?1",
        3, Walked);
    Walk("select * from History where Person_ID = ?1 order by Tran_Date", 4, Walked);
    Walk(
        "select Notes.*, cast(Note as text) as Note_Text from Notes where Person_ID = ?1 order "
        "by Note_Date, Record_ID",
        7, Walked);
    return Walked;
  }
};

std::string TempFolder() {
  std::string Pattern =
      (std::filesystem::temp_directory_path() / "print-all-bench").string() + "-XXXXXX";
  if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return Pattern;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  bv::TBrondevalleApplication Application(argc, argv);
  bv::InitializeApplication(Application);
  if (const char* N = std::getenv("PRINT_ALL_RUNS")) Runs = std::max(1, std::atoi(N));
  const std::string Folder = TempFolder();
  int Status = 0;
  try {
    TCairnSide Cairn(Folder);
    TSqliteSide Sqlite(Folder + "/bench.sqlite");
    std::vector<double> CairnReads, SqliteReads, Holds, Prints;
    TWalk CairnWalk, SqliteWalk;
    size_t PdfBytes = 0;
    for (int R = 0; R < Runs; ++R) {
      CairnReads.push_back(Seconds([&] { CairnWalk = Cairn.Read(); }));
      SqliteReads.push_back(Seconds([&] { SqliteWalk = Sqlite.Read(); }));
      Holds.push_back(Seconds([&] { Cairn.Hold(); }));
      Prints.push_back(Seconds([&] { PdfBytes = Cairn.Print(); }));
    }
    if (CairnWalk.Rows != SqliteWalk.Rows || CairnWalk.Characters != SqliteWalk.Characters) {
      std::fprintf(stderr, "the sides differ: %d rows, %zu characters against %d, %zu\n",
                   CairnWalk.Rows, CairnWalk.Characters, SqliteWalk.Rows, SqliteWalk.Characters);
      Status = 1;
    }
    const double C = Median(CairnReads) * 1000, S = Median(SqliteReads) * 1000;
    std::printf(
        "Everything on one client: %d history rows, %d notes; %d rows read, %zu "
        "characters; %d runs\n",
        HistoryRows, NoteRows, CairnWalk.Rows, CairnWalk.Characters, Runs);
    std::printf("%-34s %12s %12s %8s\n", "case", "Cairn ms", "SQLite ms", "ratio");
    std::printf("%-34s %12.1f %12.1f %8.2f\n", "reads (client, history, notes)", C, S, S / C);
    std::printf("%-34s %12.1f %12s %8s\n", "print-all holder opened", Median(Holds) * 1000, "-",
                "-");
    std::printf("%-34s %12.1f %12s %8s\n", "print all to PDF", Median(Prints) * 1000, "-", "-");
    std::printf("PDF: %zu pages, %zu bytes\n", Cairn.Pages(), PdfBytes);
    if (Cairn.Prompt.Messages > 0) Status = 1;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "print_all_bench: %s\n", E.what());
    Status = 1;
  }
  std::error_code Ignored;
  std::filesystem::remove_all(Folder, Ignored);
  return Status;
}

// The report layer under load: a run sheet of 3,000 deliveries with 3 items each, the items a
// subreport over a detail pipeline that follows its delivery. The rows are read from this
// engine (a master query and a detail query linked to it, as the report data module has them)
// and, for comparison, from SQLite through pipelines of the same shape; both sides lay the same
// template out with the same fonts. Each side runs twice: laid out only, and laid out and
// written to a PDF file. The closing table gives the ratio SQLite time / engine time.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/db_pipeline.h"
#include "app/report_engine.h"
#include "app/report_pipeline.h"
#include "app/report_template.h"
#include "app/ui/report_painter.h"
#include "bench/sqlite_side.h"
#include "engine/access/database.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/session.h"
#include "engine/support/conversions.h"
#include "engine/support/utils.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

// With 60 routes, the 3,000 deliveries make 50 stops a route, and 3 items each make 9,000 item
// rows. Both sides fill their tables from these constants, so their row counts stay equal.
constexpr int Deliveries = 3000;
constexpr int ItemsPerDelivery = 3;
constexpr int Routes = 60;

// The pipeline names are the strings each side's Find compares, and the field names must be
// columns of both sides' pipelines. The group on Route_ID relies on both masters being sorted by
// route first. The subreport starts at the top of the detail band, and its three items of height 4
// take 12, exactly the band's height.
constexpr const char* RunSheet = R"({
  "brondevalleReport": 1,
  "documentName": "Daily Run Sheets",
  "font": {"name": "Arial", "size": 9},
  "pipeline": "DBPipelineDeliveries",
  "pageHeader": {"height": 12, "components": [
    {"type": "text", "text": "Daily Run Sheets", "width": 100, "height": 7,
     "font": {"size": 14, "bold": true}},
    {"type": "line", "y": 10, "width": 203.2, "height": 0}]},
  "groups": [{"breakOn": "Route_ID", "newPage": true, "reprintHeader": true,
    "header": {"height": 7, "components": [
      {"type": "text", "text": "Route {Route_ID}", "width": 60, "height": 6,
       "font": {"bold": true}}]},
    "footer": {"height": 6, "components": [
      {"type": "text", "text": "Stops:", "x": 100, "width": 20, "height": 5},
      {"type": "calc", "function": "count", "x": 120, "width": 15, "height": 5}]}}],
  "detail": {"height": 12, "components": [
    {"type": "field", "field": "Stop", "format": "0.0", "width": 10, "height": 5},
    {"type": "text", "text": "{Last_Name}, {First_Name}", "x": 12, "width": 55, "height": 5},
    {"type": "field", "field": "Client_ID", "x": 70, "width": 20, "height": 5},
    {"type": "memo", "field": "Directions", "x": 12, "y": 5, "width": 80, "height": 5},
    {"type": "barcode", "field": "Client_ID", "x": 170, "width": 30, "height": 10,
     "font": {"size": 6}},
    {"type": "subreport", "pipeline": "DBPipelineDeliveryDetails", "x": 95, "y": 0,
     "width": 70, "detail": {"height": 4, "components": [
       {"type": "text", "text": "{Quantity} x {Meal_Item}", "width": 70, "height": 4,
        "font": {"size": 8}}]}}]},
  "pageFooter": {"height": 6, "components": [
    {"type": "system", "variable": "PageNofM", "x": 143.2, "width": 60, "height": 5,
     "align": "right"}]}
})";

// One delivery in four, 750 of the 3,000, gets a text. Both sides call this with the same number,
// so the same rows carry it.
std::string Directions(int Delivery) {
  return Delivery % 4 == 0 ? "Side door, ring twice; the dog is friendly but loud." : "";
}

// mkdtemp writes the letters it chose over the X's in Pattern itself, so the returned string is
// the folder's real name, new on each call. The caller has to remove the folder.
std::string TempFolder(const char* Stem) {
  std::string Pattern = (std::filesystem::temp_directory_path() / Stem).string() + "-XXXXXX";
  if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return Pattern;
}

// ---- This engine's side

class TCairnSide {
 public:
  // The steps build on each other: engine, session, database, tables, rows, queries. The query and
  // pipeline members are already constructed when this body starts; they get their session, text
  // and links only at its end.
  TCairnSide() : FPath(TempFolder("report-bench-cairn")) {
    cairn::InitializeEngineComponents();
    // A private folder of its own for the queries' result tables, as a workstation's temporary
    // folder would be.
    std::filesystem::create_directory(FPath + "/private");
    FSession = std::make_unique<cairn::TCairnSession>();
    // The database and the queries are tied to this session by name, so every SetSessionName below
    // has to give the same string.
    FSession->SetSessionName("Bench");
    FSession->SetSessionType(cairn::stLocal);
    FSession->SetPrivateDir(FPath + "/private");
    FDatabase = std::make_unique<cairn::TCairnDatabase>(FSession.get());
    FDatabase->SetSessionName("Bench");
    FDatabase->SetDatabaseName("Data");
    FDatabase->SetDirectory(FPath + "/");
    FDatabase->SetKeepConnection(true);
    FDatabase->Open();
    Exec(
        "CREATE TABLE Deliveries (Deliv_ID INTEGER, Route_ID VARCHAR(5), Stop FLOAT, "
        "Client_ID VARCHAR(7), First_Name VARCHAR(15), Last_Name VARCHAR(25), Directions MEMO)");
    Exec(
        "CREATE TABLE Items (Deliv_ID INTEGER, Sort_Order INTEGER, Quantity INTEGER, "
        "Meal_Item VARCHAR(40))");
    // Serves both halves of the detail query: Deliv_ID for its WHERE, then Sort_Order for its
    // ORDER BY. SQLite's side gets the same index, which keeps the comparison even.
    Exec("CREATE INDEX Deliv_Sort ON Items (Deliv_ID, Sort_Order)");
    // One transaction holds all 12,000 inserts, 3,000 deliveries and 9,000 items. The two
    // statements are prepared once and run again with new parameter values.
    FDatabase->StartTransaction();
    cairn::TCairnQuery Insert;
    Insert.SetSessionName("Bench");
    Insert.SetDatabaseName("Data");
    Insert.SetSQLText("INSERT INTO Deliveries VALUES (:I, :R, :S, :C, :F, :L, :D)");
    Insert.Prepare();
    cairn::TCairnQuery Item;
    Item.SetSessionName("Bench");
    Item.SetDatabaseName("Data");
    Item.SetSQLText("INSERT INTO Items VALUES (:I, :O, :Q, :M)");
    Item.Prepare();
    for (int D = 1; D <= Deliveries; ++D) {
      Insert.ParamByName("I").SetAsInteger(D);
      Insert.ParamByName("R").SetAsString("R" + std::to_string(D % Routes));
      // Integer division: deliveries 1 to 59 get stop 1, and 60 to 119 get stop 2. With the route
      // taken from the remainder, delivery 61 is stop 2 of R1. No route has a stop twice, so ORDER
      // BY Route_ID, Stop allows just one order and both sides lay out the same sequence.
      Insert.ParamByName("S").SetAsFloat(D / Routes + 1);
      Insert.ParamByName("C").SetAsString(std::to_string(1000 + D) + ".00");
      Insert.ParamByName("F").SetAsString("Ann");
      Insert.ParamByName("L").SetAsString("Client " + std::to_string(D));
      Insert.ParamByName("D").SetAsString(Directions(D));
      Insert.ExecSQL();
      for (int K = 1; K <= ItemsPerDelivery; ++K) {
        Item.ParamByName("I").SetAsInteger(D);
        Item.ParamByName("O").SetAsInteger(K);
        Item.ParamByName("Q").SetAsInteger(K);
        Item.ParamByName("M").SetAsString("Meal item " + std::to_string(K));
        Item.ExecSQL();
      }
    }
    FDatabase->Commit();
    for (cairn::TCairnQuery* Q : {&FMaster, &FDetail}) {
      Q->SetSessionName("Bench");
      Q->SetDatabaseName("Data");
    }
    FMaster.SetSQLText("SELECT * FROM Deliveries ORDER BY Route_ID, Stop");
    FMasterSource.SetDataSet(&FMaster);
    // The parameter bears the name of a master column. Through the data source set below it takes
    // its value from the master's current row, which limits the subreport to that delivery's
    // items.
    FDetail.SetSQLText(
        "SELECT Deliv_ID, Sort_Order, Quantity, Meal_Item FROM Items "
        "WHERE Deliv_ID = :Deliv_ID ORDER BY Sort_Order");
    FDetail.SetDataSource(&FMasterSource);
    FDetailSource.SetDataSet(&FDetail);
  }
  // The queries close before their database, the database is freed before the session it was built
  // on, and the engine is shut down after both. The folder goes after that; an error in removing
  // it is ignored, as a destructor must not throw.
  ~TCairnSide() {
    FMaster.Close();
    FDetail.Close();
    FDatabase->Close();
    FDatabase.reset();
    FSession.reset();
    cairn::FinalizeEngineComponents();
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  // Resolves the pipeline names of the template. The pointer leads to a member, so it is good only
  // while this side lives; an unknown name gives null.
  bv::TReportPipeline* Find(std::string_view Name) {
    if (Name == FMasterPipeline.Name()) return &FMasterPipeline;
    if (Name == FDetailPipeline.Name()) return &FDetailPipeline;
    return nullptr;
  }
  const std::string& Path() const { return FPath; }

 private:
  void Exec(const std::string& SQL) {
    cairn::TCairnQuery Q;
    Q.SetSessionName("Bench");
    Q.SetDatabaseName("Data");
    Q.SetSQLText(SQL);
    Q.ExecSQL();
  }
  std::string FPath;
  std::unique_ptr<cairn::TCairnSession> FSession;
  std::unique_ptr<cairn::TCairnDatabase> FDatabase;
  cairn::TCairnQuery FMaster, FDetail;
  cairn::TDataSource FMasterSource, FDetailSource;
  // The pipelines are declared after the data sources they are built on, because members are
  // constructed in this order and destroyed in reverse.
  bv::TDBPipeline FMasterPipeline{"DBPipelineDeliveries", FMasterSource};
  bv::TDBPipeline FDetailPipeline{"DBPipelineDeliveryDetails", FDetailSource};
};

// ---- SQLite's side: the master's rows read once per walk, the detail's again for each master
// row, as the engine's detail query runs again when its master moves.

class TRowsPipeline : public bv::TReportPipeline {
 public:
  TRowsPipeline(std::string_view Name, std::vector<std::string> Fields)
      : TReportPipeline(Name), FFields(std::move(Fields)) {}
  std::vector<std::string> FieldNames() const override { return FFields; }
  // The end test comes first, so past the last row, or before the first load, even an unknown name
  // gives an empty value. Otherwise the name's place in FFields is the column in the row, so both
  // must keep the same order. NoSuchField must not return, as no value follows it.
  bv::TReportValue FieldValue(std::string_view Field) override {
    if (FIndex >= FRows.size()) return {};
    for (size_t I = 0; I < FFields.size(); ++I)
      if (cairn::CompareTextNoCase(FFields[I], Field) == 0) return FRows[FIndex][I];
    NoSuchField(Field);
  }
  // The index is set directly, so OnMoved does not fire here. The detail needs no notice at this
  // point: Stale starts out true and each Next of the master sets it again, the one past the last
  // row included.
  void BeginTraversal() override {
    Load();
    FIndex = 0;
  }
  bool Eof() override { return FIndex >= FRows.size(); }
  // Moved comes after the change of index, because a follower reads this pipeline's current row.
  void Next() override {
    ++FIndex;
    Moved();
  }
  void EndTraversal() override {}
  bv::TPipelineMark Mark() override {
    bv::TPipelineMark M;
    M.Index = int64_t(FIndex);
    return M;
  }
  // A mark is only a row index, so it holds only while the same rows are loaded. Going back must
  // be announced too: after a return from delivery 12 to 11, the detail would otherwise keep the
  // items of 12.
  void GotoMark(const bv::TPipelineMark& M) override {
    FIndex = size_t(M.Index);
    Moved();
  }
  // Loads first, so the answer is right even before BeginTraversal; when the rows are current,
  // Load returns at once.
  bool IsEmpty() override {
    Load();
    return FRows.empty();
  }
  int64_t RecordCount() override {
    Load();
    return int64_t(FRows.size());
  }
  // Set on the master only. On the detail it stays empty, hence the test in Moved.
  std::function<void()> OnMoved;

 protected:
  // Called from BeginTraversal, IsEmpty and RecordCount, so an override should do nothing while
  // its rows are current. It must store one value for each name in FFields, in that order.
  virtual void Load() = 0;
  void Moved() {
    if (OnMoved) OnMoved();
  }
  // Goes by the type of the stored value. Integers and floats both become a double with its text,
  // and null becomes an empty value. A Client_ID such as 1001.00 sits in a VARCHAR column, so
  // SQLite keeps it as text, zeros included.
  static bv::TReportValue Column(const TSqliteStatement& Statement, int I) {
    switch (Statement.Type(I)) {
      case SQLITE_INTEGER:
      case SQLITE_FLOAT: {
        const double Number = Statement.ColumnReal(I);
        return bv::TReportValue::OfNumber(Number, cairn::FloatToStr(Number));
      }
      case SQLITE_NULL:
        return {};
      default:
        return bv::TReportValue::OfText(Statement.Column(I));
    }
  }
  std::vector<std::string> FFields;
  std::vector<std::vector<bv::TReportValue>> FRows;
  size_t FIndex = 0;
};

// Its two pipelines are tied by a flag: a move of the master only marks the detail stale, and the
// detail runs its select when its rows are next asked for.
class TSqliteSide {
 public:
  TSqliteSide() : FPath(TempFolder("report-bench-sqlite")) {
    FDb.Open(FPath + "/runsheet.db");
    FDb.Exec(
        "CREATE TABLE Deliveries (Deliv_ID INTEGER, Route_ID VARCHAR(5), Stop FLOAT, "
        "Client_ID VARCHAR(7), First_Name VARCHAR(15), Last_Name VARCHAR(25), Directions TEXT)");
    FDb.Exec(
        "CREATE TABLE Items (Deliv_ID INTEGER, Sort_Order INTEGER, Quantity INTEGER, "
        "Meal_Item VARCHAR(40))");
    FDb.Exec("CREATE INDEX Deliv_Sort ON Items (Deliv_ID, Sort_Order)");
    FDb.Exec("BEGIN");
    {
      // The inner block destroys both statements before COMMIT runs.
      TSqliteStatement Insert = FDb.Prepare("INSERT INTO Deliveries VALUES (?, ?, ?, ?, ?, ?, ?)");
      TSqliteStatement Item = FDb.Prepare("INSERT INTO Items VALUES (?, ?, ?, ?)");
      for (int D = 1; D <= Deliveries; ++D) {
        const std::string Route = "R" + std::to_string(D % Routes);
        const std::string Client = std::to_string(1000 + D) + ".00";
        const std::string Last = "Client " + std::to_string(D);
        const std::string Where = Directions(D);
        // Parameters are numbered from 1, while the columns read back in Load count from 0.
        Insert.Int(1, D).Text(2, Route).Real(3, D / Routes + 1).Text(4, Client).Text(5, "Ann");
        Insert.Text(6, Last).TextOrNull(7, Where).Execute();
        for (int K = 1; K <= ItemsPerDelivery; ++K)
          Item.Int(1, D).Int(2, K).Int(3, K).Text(4, "Meal item " + std::to_string(K)).Execute();
      }
    }
    FDb.Exec("COMMIT");
    // Made after the tables exist, because TDetail prepares its select in its constructor.
    FMaster = std::make_unique<TMaster>(*this);
    FDetail = std::make_unique<TDetail>(*this);
    // Several moves in a row cost at most one select, since this only sets the flag. The lambda
    // keeps this, so the side must stay at its address.
    FMaster->OnMoved = [this] { FDetail->Stale = true; };
  }
  // FDetail holds a prepared statement for its whole life, so it is destroyed before the database
  // closes. The file is deleted after that.
  ~TSqliteSide() {
    FDetail.reset();
    FMaster.reset();
    FDb.Close();
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  bv::TReportPipeline* Find(std::string_view Name) {
    if (Name == FMaster->Name()) return FMaster.get();
    if (Name == FDetail->Name()) return FDetail.get();
    return nullptr;
  }

 private:
  struct TMaster : TRowsPipeline {
    explicit TMaster(TSqliteSide& Side)
        : TRowsPipeline("DBPipelineDeliveries", {"Deliv_ID", "Route_ID", "Stop", "Client_ID",
                                                 "First_Name", "Last_Name", "Directions"}),
          FSide(Side) {}
    // Reads the whole table in one go and keeps it until ReportEnded clears the flag, so moving
    // through the master costs no further SQL.
    void Load() override {
      if (FLoaded) return;
      TSqliteStatement Select =
          FSide.FDb.Prepare("SELECT * FROM Deliveries ORDER BY Route_ID, Stop");
      FRows.clear();
      while (Select.Row()) {
        std::vector<bv::TReportValue> Row;
        // SELECT * returns the 7 columns in CREATE TABLE order, which the field list above
        // repeats. A new column means changing the table, the list and this count together.
        for (int I = 0; I < 7; ++I) Row.push_back(Column(Select, I));
        FRows.push_back(std::move(Row));
      }
      FLoaded = true;
    }
    // The next Load reads the table again, so a report that follows this call pays for the master
    // query too.
    void ReportEnded() override { FLoaded = false; }
    TSqliteSide& FSide;
    bool FLoaded = false;
  };
  struct TDetail : TRowsPipeline {
    explicit TDetail(TSqliteSide& Side)
        : TRowsPipeline("DBPipelineDeliveryDetails",
                        {"Deliv_ID", "Sort_Order", "Quantity", "Meal_Item"}),
          FSide(Side),
          FSelect(Side.FDb.Prepare("SELECT * FROM Items WHERE Deliv_ID = ? ORDER BY Sort_Order")) {}
    // With the master on Deliv_ID 61 this binds 61 and keeps three rows, Sort_Order 1 to 3; calls
    // before the next move reuse them.
    void Load() override {
      if (!Stale) return;
      // SQLite accepts new bindings only on a statement that has been reset, so this comes before
      // Int.
      FSelect.Reset();
      // The id comes back as a double, which is exact for 1 to 3,000, so the cast loses nothing.
      FSelect.Int(1, int(FSide.FMaster->FieldValue("Deliv_ID").Number));
      FRows.clear();
      while (FSelect.Row()) {
        std::vector<bv::TReportValue> Row;
        for (int I = 0; I < 4; ++I) Row.push_back(Column(FSelect, I));
        FRows.push_back(std::move(Row));
      }
      // Cleared only when all rows are in; an exception on the way leaves the flag set and the
      // next call reads again.
      Stale = false;
    }
    TSqliteSide& FSide;
    TSqliteStatement FSelect;
    bool Stale = true;
  };
  std::string FPath;
  TSqliteDatabase FDb;
  std::unique_ptr<TMaster> FMaster;
  std::unique_ptr<TDetail> FDetail;
};

// Parsed on the first call and kept until the program ends, so the pointer stored in each
// TReportRun stays valid.
const bv::TReportTemplate& Template() {
  static const bv::TReportTemplate Made = bv::ParseReportTemplate(RunSheet, "RunSheet.rtm");
  return Made;
}

// TSide needs a default constructor and a Find by name. The side is built before the loop, so
// creating and filling its tables is not timed; each iteration starts a new run on the same data.
template <class TSide>
void Render(benchmark::State& State, bool WritePdf) {
  TSide Side;
  bv::TQtReportMeasurer Measurer;
  // The folder is made for the layout-only cases too, so the clean-up below is the same for both.
  // Each iteration that writes a PDF uses this same file name.
  const std::string Pdf = TempFolder("report-bench-pdf") + "/RunSheet.pdf";
  size_t Pages = 0;
  for (auto _ : State) {
    bv::TReportRun Run;
    Run.Template = &Template();
    Run.FindPipeline = [&](std::string_view Name) { return Side.Find(Name); };
    Run.DocumentName = "Daily Run Sheets";
    const bv::TReportDocument Document = bv::RenderReport(Run, Measurer);
    Pages = Document.Pages.size();
    if (WritePdf) bv::WriteReportPdf(Document, Pdf);
  }
  State.counters["pages"] = double(Pages);
  // One iteration counts 3,000 x (1 + 3) = 12,000 rows, so three make 36,000, divided by the
  // measured time.
  State.counters["rows/s"] =
      benchmark::Counter(double(Deliveries * (1 + ItemsPerDelivery)) * double(State.iterations()),
                         benchmark::Counter::kIsRate);
  std::error_code Ignored;
  std::filesystem::remove_all(std::filesystem::path(Pdf).parent_path(), Ignored);
}

void BM_RunSheetLayout_Cairn(benchmark::State& State) {
  Render<TCairnSide>(State, false);
}
void BM_RunSheetLayout_SQLite(benchmark::State& State) {
  Render<TSqliteSide>(State, false);
}
void BM_RunSheetToPdf_Cairn(benchmark::State& State) {
  Render<TCairnSide>(State, true);
}
void BM_RunSheetToPdf_SQLite(benchmark::State& State) {
  Render<TSqliteSide>(State, true);
}
// The fixed count becomes part of the case's name, as in BM_RunSheetLayout_Cairn/iterations:3. The
// lookup in main spells that suffix out, so change the two together.
BENCHMARK(BM_RunSheetLayout_Cairn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RunSheetLayout_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RunSheetToPdf_Cairn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RunSheetToPdf_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each case's time per iteration for the closing table.
class TPairReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    // The adjusted time is per iteration and in the case's own unit, milliseconds here. A later
    // run of the same name replaces the earlier one.
    for (const Run& R : Runs) Times[R.benchmark_name()] = R.GetAdjustedRealTime();
  }
  std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QGuiApplication is constructed, as Qt picks its platform plugin there. A
  // display or platform already set in the environment is left alone.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication Application(argc, argv);
  benchmark::Initialize(&argc, argv);
  TPairReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::printf("\n%-22s %12s %12s %8s\n", "case", "Cairn ms", "SQLite ms", "ratio");
  for (const char* Case : {"RunSheetLayout", "RunSheetToPdf"}) {
    const std::string Stem = std::string("BM_") + Case;
    auto C = Reporter.Times.find(Stem + "_Cairn/iterations:3");
    auto S = Reporter.Times.find(Stem + "_SQLite/iterations:3");
    // A filter on the command line can leave out one side of a pair; there is no ratio then, so
    // the row is dropped.
    if (C == Reporter.Times.end() || S == Reporter.Times.end()) continue;
    // Above 1 this engine is faster: 300 ms for SQLite against 200 ms here prints 1.50.
    std::printf("%-22s %12.1f %12.1f %8.2f\n", Case, C->second, S->second, S->second / C->second);
  }
  benchmark::Shutdown();
  return 0;
}

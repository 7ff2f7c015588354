// SQL statement texts as the statement manager hands them to the query manager: any text parses
// or ends in the parse error (11949), never in another error or a crash, however it is broken.
// The same texts (up to four statements, one per part of the input) then run in order over a
// small seeded database, every result read to its end; any engine error is a sound answer to a
// statement except one that reports damage, and after each input every table of the database
// must open and verify.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/table_definition.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"
#include "engine/support/codepage.h"
#include "fuzz/fuzz_support.h"

using namespace cairn;
using namespace cairn::fuzz;

namespace {

// The statement side the query manager asks of: its parser and verifier, set up as the statement
// manager sets them, and the parameters it meets.
class TFuzzStatement : public TCairnQueryOwner {
 public:
  explicit TFuzzStatement(TCairnDatabaseManager& Database) : FDatabase(Database) {
    FQuery = std::make_unique<TCairnQueryManager>(*this);
    FParser = std::make_unique<TCairnExprParser>(FQuery.get());
    FParser->SetErrorCode(SQLParseErrorCode);
    FParser->SetErrorDBName("Memory");
    FParser->SetErrorContext("SQL statement");
    FParser->SetObjectContext(FQuery.get());
    FVerifier = std::make_unique<TCairnExprVerifier>(nullptr);
    FVerifier->SetErrorCode(SQLParseErrorCode);
    FVerifier->SetErrorDBName("Memory");
    FVerifier->SetErrorContext("SQL statement");
  }
  ~TFuzzStatement() { FQuery.reset(); }

  void Parse(std::string_view Text) {
    FParser->SetExpression(Text, 1, 1);
    FParser->NextToken();
    FQuery->ParseQuery(nullptr);
  }

  TCairnExprParser& ExpressionParser() override { return *FParser; }
  TCairnExprVerifier& ExpressionVerifier() override { return *FVerifier; }
  TCairnDatabaseManager* DatabaseManager() const override { return &FDatabase; }
  void AddConstantParameter(TCairnExprToken* Parameter) override {}
  bool IsServer() const override { return FServer; }
  void DoCheckRights(TCairnDatabaseManager*, TDatabaseRight) override {}
  bool FServer = false;

 private:
  TCairnDatabaseManager& FDatabase;
  std::unique_ptr<TCairnQueryManager> FQuery;
  std::unique_ptr<TCairnExprParser> FParser;
  std::unique_ptr<TCairnExprVerifier> FVerifier;
};

// The seeded database: indexes, a unique one, BLOBs and memos, full-text indexes, an
// auto-increment column and a table with a locale, a few rows each.
const char* const SeedStatements[] = {
    "CREATE TABLE Clients (ID AUTOINC, Name VARCHAR(20), Code CHAR(4), Amount INTEGER, "
    "Born DATE, Notes MEMO, PRIMARY KEY (ID) TEXT INDEX (Name, Notes))",
    "CREATE INDEX ByName ON Clients (Name)",
    "CREATE UNIQUE NOCASE INDEX ByCode ON Clients (Code)",
    "INSERT INTO Clients (Name, Code, Amount, Born, Notes) VALUES ('Anna', 'A1', 10, "
    "'1950-03-01', 'hot meals daily')",
    "INSERT INTO Clients (Name, Code, Amount, Notes) VALUES ('Bert', 'B1', 20, 'no salt')",
    "INSERT INTO Clients (Name, Code, Born) VALUES ('Carla', 'C1', '1944-12-31')",
    "CREATE TABLE Orders (OrderID INTEGER, ClientID INTEGER, Total FLOAT, Price DECIMAL(10,2), "
    "Photo BLOB, Done BOOLEAN, PRIMARY KEY (OrderID))",
    "CREATE INDEX ByClient ON Orders (ClientID)",
    "INSERT INTO Orders VALUES (10, 1, 12.5, 3.25, NULL, TRUE)",
    "INSERT INTO Orders VALUES (11, 1, 7, 1.5, NULL, FALSE)",
    "INSERT INTO Orders (OrderID, ClientID, Total) VALUES (12, 3, 0.5)",
    "CREATE TABLE Dishes (ID AUTOINC, Name VARCHAR(30), Kind SMALLINT, PRIMARY KEY (ID))",
    "INSERT INTO Dishes (Name, Kind) VALUES ('Soup', 1)",
    "INSERT INTO Dishes (Name, Kind) VALUES ('Tea', 2)",
    // Texts compared and indexed by a locale's order rather than the default one.
    "CREATE TABLE Notes (ID INTEGER NOT NULL, Name VARCHAR(20), Notes MEMO, PRIMARY KEY (ID) "
    "TEXT INDEX (Name, Notes) LOCALE CODE 1033)",
    "CREATE INDEX ByName ON Notes (Name)",
    "INSERT INTO Notes VALUES (1, 'meals on wheels', 'hot meals daily')",
    "INSERT INTO Notes (ID, Name) VALUES (2, 'Zoe')",
};

// Engine errors that say a table is damaged: no statement over a sound database may give one.
const std::vector<uint16_t> DamageFound = {
    CAIRN_HEADERCORRUPT, CAIRN_FILECORRUPT, CAIRN_MEMOCORRUPT,
    CAIRN_INDEXCORRUPT,  CAIRN_INVALIDBLOBLEN};

bool IsDamage(uint16_t Code) {
  return std::find(DamageFound.begin(), DamageFound.end(), Code) != DamageFound.end();
}

// Statements that could name a file outside the scratch folder (a path, or a file of the
// process's folder through EXPORT, IMPORT, BACKUP or RESTORE), or a table of the process's
// in-memory database, which outlives the input, only parse: a fuzzer must not write where it
// likes.
bool MayExecute(std::string_view Text) {
  if (Text.find_first_of("/\\:") != std::string_view::npos ||
      Text.find("..") != std::string_view::npos)
    return false;
  std::string Lower(Text);
  std::transform(Lower.begin(), Lower.end(), Lower.begin(),
                 [](unsigned char C) { return char(std::tolower(C)); });
  for (const char* Word : {"export", "import", "backup", "restore"})
    if (Lower.find(Word) != std::string::npos) return false;
  return true;
}

// Reads every row and every value of a result, BLOBs whole.
void ReadToEnd(TCairnCursor& Cursor) {
  std::vector<uint8_t> Record(Cursor.RecordSize());
  std::vector<uint8_t> Value(1024);
  Cursor.SetToBegin();
  for (int32_t Row = 0; Row < 100000 && Cursor.GetNextRecord(Record) == 0; ++Row) {
    for (int32_t F = 1; F <= Cursor.FieldCount(); ++F) {
      const TCairnFieldDefinition& Field = *Cursor.GetFieldDefinition(F);
      bool Blank = true;
      if (Field.DataType != dtBlob) {
        Value.assign(std::max<size_t>(Field.DataSize, 64), 0);
        Cursor.GetField(F, Record, Value, Blank);
        continue;
      }
      int32_t Opened = 0;
      Cursor.OpenBlob(F, Record, 1, false, false, Opened);
      uint32_t Size = 0;
      Cursor.GetBlobSize(F, Record, Size);
      std::vector<uint8_t> Bytes(std::min<uint32_t>(Size, 1u << 20));
      uint32_t Read = 0;
      Cursor.GetBlob(F, Record, 0, Bytes, Read);
      Cursor.FreeBlob(F, Record);
    }
  }
}

// The row combinations a statement's queries may look at: the product of their tables' rows
// (a nested query's for each row of its outer one; the members of a UNION one after another).
// A statement over more than MaxCombinations only prepares: a cartesian product of many tables
// is a sound statement that runs longer than a fuzzer waits for one input.
constexpr double MaxCombinations = 100000;

double Combinations(TCairnQueryManager& Query) {
  double Rows = 1;
  for (const auto& Table : Query.FSourceTables) {
    TCairnCursor* Cursor = Table->Cursor();
    if (Cursor && Table->IsOpen()) Rows *= std::max(1, Cursor->RecordCount());
  }
  for (const auto& Nested : Query.FSubQueries) Rows *= Combinations(*Nested);
  for (const auto& Member : Query.FMergeQueries) Rows += Combinations(*Member);
  return Rows;
}

// Runs one statement; an engine error is its answer unless it reports damage.
void Execute(TCairnDatabaseManager& Database,
             std::vector<std::unique_ptr<TCairnStatementManager>>& Statements,
             std::string_view Text) {
  auto Statement = std::make_unique<TCairnStatementManager>(Database);
  TCairnStatementManager& S = *Statement;
  // Kept to the end of the input, as a query component keeps the statement of its result.
  Statements.push_back(std::move(Statement));
  try {
    S.SetMaxNumOfRows(5000);
    S.PrepareStatement(Text);
    if (S.QueryManager() && Combinations(*S.QueryManager()) > MaxCombinations) return;
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    S.GetStatementParameters(Definitions, Record, Blobs);
    TCairnCursor* Result = nullptr;
    std::string Plan;
    S.ExecuteStatement(Result, uint16_t(Definitions.size()), Definitions, Record, Blobs, true,
                       Plan);
    if (Result) ReadToEnd(*Result);
  } catch (const ECairnEngineError& E) {
    if (IsDamage(E.ErrorCode())) Finding("damage reported by a statement", E.ErrorCode(), E.what());
  }
}

// Every table of the folder opens and verifies.
void VerifyFolder(TCairnDatabaseManager& Database, const std::string& Folder) {
  for (const auto& Entry : std::filesystem::directory_iterator(Folder)) {
    if (Entry.path().extension() != ".dat") continue;
    // The file system holds UTF-8 names; the engine takes its own code page's.
    const std::string Name = Utf8ToAnsi(Entry.path().stem().string());
    TCairnCursor Cursor(Database);
    Cursor.SetTableName(Name);
    Cursor.SetExclusive(true);
    bool Sound = false;
    try {
      Cursor.OpenCursor();
      Cursor.CloseCursor();
      Sound = Cursor.RepairTable(true, false, false, false, false);
    } catch (const ECairnEngineError& E) {
      Finding(("table " + Name + " does not open or verify").c_str(), E.ErrorCode(), E.what());
    }
    if (!Sound) Finding(("table " + Name + " does not verify").c_str(), 0, "");
  }
}

// The seeded database, made once by the statements above; each input runs on a fresh copy.
const std::string& SeedFolder(TFuzzEngine& Fuzz) {
  static const std::string Folder = [&Fuzz] {
    const std::string Made = ScratchDirectory() + "sql-seed/";
    std::filesystem::create_directories(Made);
    TCairnDatabaseManager* Database = Fuzz.Session->OpenDatabase("FuzzSeed", Made);
    for (const char* Seed : SeedStatements) {
      TCairnStatementManager S(*Database);
      S.PrepareStatement(Seed);
      TCairnCursor* Result = nullptr;
      std::string Plan;
      S.ExecuteStatement(Result, 0, {}, {}, {}, false, Plan);
    }
    Fuzz.Session->CloseDatabase(Database);
    return Made;
  }();
  return Folder;
}

// Each file of the folder (the lock file aside) with its size and time of last change.
using TFolderState = std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>>;

TFolderState FolderState(const std::string& Folder) {
  TFolderState State;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (Entry.is_regular_file() && Entry.path().filename() != "cairn.lck")
      State[Entry.path().filename().string()] = {Entry.file_size(), Entry.last_write_time()};
  return State;
}

void ExecuteInput(TFuzzEngine& Fuzz, std::span<const uint8_t> Text) {
  const std::string& Seed = SeedFolder(Fuzz);
  const std::string Folder = ScratchDirectory() + "sql/";
  // The copy the last input left as it found it (its files untouched, verified when made) serves
  // the next one; any other is made afresh.
  static TFolderState Untouched;
  if (Untouched.empty()) {
    std::error_code Ignored;
    std::filesystem::remove_all(Folder, Ignored);
    std::filesystem::copy(Seed, Folder);
    Untouched = FolderState(Folder);
  }
  TCairnDatabaseManager* Database = Fuzz.Session->OpenDatabase("Fuzz", Folder);
  {
    std::vector<std::unique_ptr<TCairnStatementManager>> Statements;
    for (std::span<const uint8_t> Part : SplitParts(Text, 4)) {
      const std::string_view Statement(reinterpret_cast<const char*>(Part.data()), Part.size());
      if (Statement.empty() || !MayExecute(Statement)) continue;
      Execute(*Database, Statements, Statement);
    }
    if (Database->InTransaction()) Database->RollbackTransaction();
  }
  Fuzz.Session->CloseDatabase(Database);
  // Files the input did not change are the database verified before; changed ones are opened
  // afresh, as the next program start would, and verified.
  if (FolderState(Folder) == Untouched) return;
  Untouched.clear();
  Database = Fuzz.Session->OpenDatabase("Fuzz", Folder);
  VerifyFolder(*Database, Folder);
  Fuzz.Session->CloseDatabase(Database);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzEngine& fuzz = TFuzzEngine::Get();
  if (Size < 1) return 0;
  static const std::vector<uint16_t> codes = {SQLParseErrorCode};
  const std::span<const uint8_t> Text(Data + 1, Size - 1);
  {
    TFuzzStatement statement(*fuzz.Memory);
    // The first byte says whether the statement comes from a remote client of a server.
    statement.FServer = (Data[0] & 1) != 0;
    const std::span<const uint8_t> First = SplitParts(Text, 4).front();
    Guarded(codes, [&] {
      statement.Parse({reinterpret_cast<const char*>(First.data()), First.size()});
    });
  }
  ExecuteInput(fuzz, Text);
  return 0;
}

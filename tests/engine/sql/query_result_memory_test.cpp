// Where a canned result lives: in memory, the statement's alone, while it fits the engine's
// result memory, and on disk once it outgrows it. Either way it is the same table: the same rows,
// read, positioned and edited alike. A result that outgrows memory and disk both fails with the
// write error and leaves no file; results of two sessions or two processes never meet.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/table_manager.h"
#include "engine/support/scope_exit.h"
#include "tests/engine/sql/sql_statement_helpers.h"
#include "tests/engine/storage/io_fault_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

using TRows = std::vector<std::vector<std::string>>;

constexpr int32_t MemoryTestClients = 4000;

class ResultMemoryTest : public SQLStatementTest {
 protected:
  ResultMemoryTest() : Engine(GetEngineManager()), Limit(Engine.ResultMemoryLimit()) {
    std::vector<std::vector<std::string>> Rows;
    for (int32_t ID = 1; ID <= MemoryTestClients; ++ID)
      Rows.push_back({std::to_string(ID), "Name " + std::to_string((ID * 7919) % 10007),
                      "C" + std::to_string(ID % 10), std::to_string(ID % 113)});
    Insert("Clients", Rows);
  }
  ~ResultMemoryTest() override { Engine.SetResultMemoryLimit(Limit); }

  const TCairnTableManager& ResultTable() const {
    return *Statement->ResultCursor()->TableManager();
  }

  // One row of the result cursor as text, from its current record.
  static std::vector<std::string> RowOf(TCairnCursor& Cursor, std::span<const uint8_t> Record) {
    std::vector<std::string> Row;
    for (int32_t F = 1; F <= Cursor.FieldCount(); ++F) {
      const TCairnFieldDefinition& Field = *Cursor.GetFieldDefinition(F);
      std::vector<uint8_t> Value(std::max<size_t>(Field.DataSize, 8), 0);
      bool Blank = true;
      Cursor.GetField(F, Record, Value, Blank);
      if (Blank)
        Row.emplace_back();
      else if (Field.DataType == dtString)
        Row.emplace_back(reinterpret_cast<const char*>(Value.data()));
      else
        Row.push_back(std::to_string(GetI32LE(Value, 0)));
    }
    return Row;
  }

  // What a reader and an editor do with the result of the statement just executed, written
  // down step by step: its count, every row, the last rows backwards, a row found again from its
  // bookmark, a change and a delete of a row, a row appended, and every row after them.
  std::vector<std::string> Transcript() {
    TCairnCursor& Cursor = *Statement->ResultCursor();
    std::vector<std::string> Lines;
    std::vector<uint8_t> Record(Cursor.RecordSize());
    auto Line = [&](std::string_view What) {
      std::string Text(What);
      for (const std::string& Value : RowOf(Cursor, Record)) Text += "|" + Value;
      Lines.push_back(Text);
    };
    auto All = [&] {
      Lines.push_back("count " + std::to_string(Cursor.RecordCount()));
      Cursor.SetToBegin();
      while (Cursor.GetNextRecord(Record) == 0) Line("row");
    };
    All();
    EXPECT_EQ(Cursor.GetLastRecord(Record), 0);
    Line("last");
    for (int32_t I = 0; I < 3 && Cursor.GetPriorRecord(Record) == 0; ++I) Line("prior");
    Cursor.SetToBegin();
    for (int32_t I = 0; I < 1234; ++I) Cursor.GetNextRecord(Record);
    Line("at 1234");
    std::vector<uint8_t> Bookmark(size_t(Cursor.BookmarkSize()));
    Cursor.GetBookmark(Bookmark);
    Cursor.SetToEnd();
    EXPECT_TRUE(Cursor.SetToBookmark(Bookmark));
    EXPECT_EQ(Cursor.GetCurrentRecord(Record, true), 0);
    Line("bookmark");
    // The amount of that row changed (it keeps its place: the order is by name).
    std::vector<uint8_t> Amount(4);
    PutU32LE(Amount, 0, uint32_t(-7));
    Cursor.PutField(Cursor.FieldCount(), Record, std::span<const uint8_t>(Amount));
    Cursor.ModifyRecord(Record);
    EXPECT_EQ(Cursor.GetFirstRecord(Record), 0);
    Line("deleted");
    Cursor.DeleteRecord(Record);
    Cursor.InitRecord(Record);
    PutU32LE(Amount, 0, 99999);
    Cursor.PutField(1, Record, std::span<const uint8_t>(Amount));
    const std::string Name = "Appended";
    Cursor.PutField(2, Record,
                    std::span(reinterpret_cast<const uint8_t*>(Name.c_str()), Name.size() + 1));
    Cursor.AppendRecord(Record);
    All();
    return Lines;
  }

  TCairnEngineManager& Engine;
  const int64_t Limit;
};

const char* const OutgrowingText =
    "SELECT ID, Name, Amount FROM Clients WHERE Amount >= 0 ORDER BY Name";

// Statements of each kind of canned result; each is run in memory and then with a memory too
// small for it.
const char* const StorageKindTexts[] = {
    "SELECT ID, Name FROM Clients WHERE ID > 10",
    "SELECT ID, Name, Amount FROM Clients ORDER BY Amount DESC, Name",
    "SELECT DISTINCT Amount, Code FROM Clients",
    "SELECT Code, COUNT(*), SUM(Amount), AVG(ID) FROM Clients GROUP BY Code",
    "SELECT ID FROM Clients WHERE ID < 3000 UNION SELECT Amount FROM Clients",
    "SELECT ID, Name FROM Clients WHERE Amount IN (SELECT Amount + 1 FROM Clients WHERE ID < 50)",
    "SELECT A.ID, B.Name FROM Clients A JOIN Clients B ON B.ID = A.Amount + 1 ORDER BY B.Name",
};

// A result that fits takes memory while the statement holds it, makes no file and writes none
// (not even the private directory's lock file), and gives the memory back when the statement
// goes.
TEST_F(ResultMemoryTest, AResultThatFitsMakesAndWritesNoFile) {
  for (const char* Text : StorageKindTexts) {
    SCOPED_TRACE(Text);
    TIOFaultPlan Counted({foCreate, foWrite, foRename, foFlush}, 0, {});
    Prepare(Text);
    for (int32_t Run = 0; Run < 2; ++Run) EXPECT_FALSE(Execute().empty());
    EXPECT_EQ(Counted.Calls(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(Private.Path()));
    EXPECT_GT(Engine.ResultMemoryInUse(), 0);
    EXPECT_FALSE(ResultTable().Spilled());
    Statement.reset();
    EXPECT_EQ(Engine.ResultMemoryInUse(), 0);
  }
}

// Past the engine's result memory a result goes to disk, once, and says so in its plan; what its
// readers and editors do gives what it gives in memory, and nothing is left once it goes.
TEST_F(ResultMemoryTest, AResultThatOutgrowsItsMemoryReadsPositionsAndEditsTheSameRows) {
  Prepare(OutgrowingText);
  Execute({}, true);
  ASSERT_FALSE(ResultTable().Spilled());
  EXPECT_FALSE(PlanHasUnwrapped("kept on disk"));
  const std::vector<std::string> InMemory = Transcript();
  ASSERT_GT(InMemory.size(), size_t(2 * MemoryTestClients));

  // Less than the rows need, more than an empty table: the move happens while the rows come.
  Engine.SetResultMemoryLimit(256 << 10);
  Prepare(OutgrowingText);
  Execute({}, true);
  ASSERT_TRUE(ResultTable().Spilled());
  EXPECT_TRUE(
      PlanHasUnwrapped("Result set outgrew the memory for result sets and is kept on disk"));
  const std::vector<std::string> OnDisk = Transcript();
  EXPECT_EQ(OnDisk, InMemory);
  // Its data and index files, under one name; no memory is held for them any more.
  std::vector<std::string> Names = PrivateFiles();
  std::sort(Names.begin(), Names.end());
  ASSERT_EQ(Names.size(), 2u);
  EXPECT_EQ(Names[0].substr(0, Names[0].size() - 4), Names[1].substr(0, Names[1].size() - 4));
  EXPECT_EQ(Engine.ResultMemoryInUse(), 0);
  // Executed again it starts from an empty table, on disk, and gives the rows once.
  const TRows Again = Execute();
  EXPECT_EQ(Again.size(), size_t(MemoryTestClients));
  EXPECT_EQ(PrivateFiles().size(), 2u);
  Statement.reset();
  EXPECT_EQ(PrivateFiles(), std::vector<std::string>{});
}

// Every kind of canned result gives the same rows in memory and after its move to disk, however
// small the memory: the move may come with the table's first bytes.
TEST_F(ResultMemoryTest, EveryKindOfResultGivesTheSameRowsOnDisk) {
  for (const char* Text : StorageKindTexts) {
    SCOPED_TRACE(Text);
    Engine.SetResultMemoryLimit(Limit);
    const TRows InMemory = Run(Text);
    ASSERT_FALSE(InMemory.empty());
    EXPECT_FALSE(ResultTable().Spilled());
    for (const int64_t Small : {int64_t{0}, int64_t{64} << 10}) {
      Engine.SetResultMemoryLimit(Small);
      EXPECT_EQ(Run(Text), InMemory) << Small;
      EXPECT_TRUE(ResultTable().Spilled() || Small > 0) << Small;
    }
    Statement.reset();
    EXPECT_EQ(PrivateFiles(), std::vector<std::string>{});
    EXPECT_EQ(Engine.ResultMemoryInUse(), 0);
  }
}

// A result that outgrows its memory on a full disk fails with the write error, whether the disk
// is full for its move or for its rows after the move, and leaves no file in the private
// directory, while the statement stays prepared; executed again with room it gives its rows.
TEST_F(ResultMemoryTest, AResultThatOutgrowsMemoryAndDiskFailsAndLeavesNoFile) {
  Engine.SetResultMemoryLimit(256 << 10);
  Prepare(OutgrowingText);
  int64_t Writes = 0;
  TRows Whole;
  {
    TIOFaultPlan Counted({foWrite}, 0, {});
    Whole = Execute();
    Writes = Counted.Calls();
  }
  ASSERT_TRUE(ResultTable().Spilled());
  ASSERT_GT(Writes, 2);
  Statement.reset();
  // The first write is the move's; the last comes with the last rows.
  for (const int64_t FailAt : {int64_t{1}, Writes / 2, Writes}) {
    SCOPED_TRACE(FailAt);
    Prepare(OutgrowingText);
    {
      TIOFaultPlan Full({foWrite}, FailAt, {ENOSPC, false}, true);
      const TSQLFailure Failure = FailureOf([&] { Execute(); });
      EXPECT_EQ(Failure.Code, CAIRN_WRITEERR);
      EXPECT_GT(Full.Failures(), 0);
      EXPECT_EQ(PrivateFiles(), std::vector<std::string>{});
    }
    EXPECT_EQ(Execute(), Whole);
    Statement.reset();
    EXPECT_EQ(PrivateFiles(), std::vector<std::string>{});
    EXPECT_EQ(Engine.ResultMemoryInUse(), 0);
  }
}

// A prepared statement executed 10,000 times, its parameter changing every time and the table
// changing now and then, gives each time the rows a fresh statement of the same text gives for
// that value: canned results of each kind, in memory and on disk, emptied and filled again in
// place each time.
TEST_F(ResultMemoryTest, APreparedStatementRunTenThousandTimesGivesAFreshStatementsRows) {
  // Each reads the few rows below a key through the primary index.
  const char* const Texts[] = {
      "SELECT ID, Name FROM Clients WHERE ID < ? ORDER BY Name",
      "SELECT DISTINCT Amount MOD 5, Code FROM Clients WHERE ID < ?",
      "SELECT Code, COUNT(*), MIN(Name) FROM Clients WHERE ID < ? GROUP BY Code",
      "SELECT ID FROM Clients WHERE ID < ? UNION SELECT Amount FROM Clients WHERE ID < 5",
      "SELECT A.ID, B.Name FROM Clients A JOIN Clients B ON B.ID = A.Amount + 1 WHERE A.ID < ? "
      "ORDER BY A.ID DESC",
      "SELECT ID, Name FROM Clients WHERE ID IN (SELECT Amount FROM Clients WHERE ID < ?)",
      "SELECT ID, Name, Amount FROM Clients WHERE ID < ? ORDER BY Name DESC TOP 3",
  };
  constexpr int32_t Runs = 10000;
  constexpr int32_t Values = 40;
  // The rows a fresh statement gives for each value, made again after each change of the table.
  std::vector<std::vector<TRows>> Fresh(std::size(Texts));
  auto MakeFresh = [&] {
    for (size_t T = 0; T < std::size(Texts); ++T) {
      Fresh[T].clear();
      for (int32_t V = 0; V < Values; ++V) {
        Prepare(Texts[T]);
        Fresh[T].push_back(Execute({std::to_string(V * 3)}));
      }
    }
    Statement.reset();
  };
  MakeFresh();
  // Every kind prepared once, half of them with no memory for their results.
  std::vector<std::unique_ptr<TCairnStatementManager>> Prepared;
  for (size_t T = 0; T < std::size(Texts); ++T) {
    Engine.SetResultMemoryLimit(T % 2 == 0 ? Limit : 0);
    Prepared.push_back(std::make_unique<TCairnStatementManager>(*Database));
    Prepared.back()->PrepareStatement(Texts[T]);
  }
  Engine.SetResultMemoryLimit(Limit);
  std::vector<TCairnFieldDefinition> Definitions;
  std::vector<uint8_t> Record;
  std::vector<std::vector<uint8_t>> Blobs;
  int32_t Wrong = 0;
  for (int32_t Run = 0; Run < Runs; ++Run) {
    if (Run > 0 && Run % 2500 == 0) {
      Insert("Clients", {{std::to_string(MemoryTestClients + Run), "Late " + std::to_string(Run),
                          "CX", std::to_string(Run % 113)}});
      MakeFresh();
    }
    const size_t T = size_t(Run) % std::size(Texts);
    const int32_t V = (Run * 7) % Values;
    TCairnStatementManager& Statement = *Prepared[T];
    const uint16_t Count = Statement.GetStatementParameters(Definitions, Record, Blobs);
    ASSERT_EQ(Count, 1);
    Record[Definitions[0].Offset] = 1;
    PutU32LE(Record, Definitions[0].Offset + 1u, uint32_t(V * 3));
    TCairnCursor* Result = nullptr;
    std::string Plan;
    ASSERT_TRUE(Statement.ExecuteStatement(Result, Count, Definitions, Record, Blobs, false, Plan));
    ASSERT_NE(Result, nullptr);
    if (Rows(*Result) != Fresh[T][size_t(V)]) {
      ADD_FAILURE() << Texts[T] << " with " << V * 3 << " at run " << Run;
      if (++Wrong > 5) break;
    }
  }
  // The results on disk stayed there; those in memory made no file.
  for (size_t T = 0; T < Prepared.size(); ++T)
    EXPECT_EQ(Prepared[T]->ResultCursor()->TableManager()->Spilled(), T % 2 == 1) << Texts[T];
  Prepared.clear();
  EXPECT_EQ(PrivateFiles(), std::vector<std::string>{});
  EXPECT_EQ(Engine.ResultMemoryInUse(), 0);
}

// Two sessions of one process with one private directory, on one thread: their results take
// the same name in their own databases, yet each keeps its own rows, in memory and on disk, and
// one result going leaves the other whole.
TEST_F(ResultMemoryTest, TwoSessionsOfOneProcessNeverShareAResult) {
  auto OtherSession = std::make_unique<TCairnSessionManager>(InitializedEngine());
  OtherSession->SetPrivateDirectory(Private.Path());
  TCairnDatabaseManager* OtherData = OtherSession->OpenDatabase("Data", Directory.Path());
  TScopeExit CloseOther([&] { OtherSession->CloseDatabase(OtherData); });
  for (const int64_t Memory : {Limit, int64_t{0}}) {
    SCOPED_TRACE(Memory);
    Engine.SetResultMemoryLimit(Memory);
    auto Other = std::make_unique<TCairnStatementManager>(*OtherData);
    Other->PrepareStatement("SELECT ID, Name FROM Clients WHERE ID <= 100 ORDER BY ID DESC");
    Prepare("SELECT ID, Name FROM Clients WHERE ID > 3900 ORDER BY ID");
    const TRows Mine = Execute();
    TCairnCursor* Theirs = nullptr;
    std::string Plan;
    Other->ExecuteStatement(Theirs, 0, {}, {}, {}, false, Plan);
    ASSERT_NE(Theirs, nullptr);
    EXPECT_EQ(Theirs->TableName(), Statement->ResultCursor()->TableName());
    const TRows TheirRows = Rows(*Theirs);
    ASSERT_EQ(Mine.size(), 100u);
    ASSERT_EQ(TheirRows.size(), 100u);
    EXPECT_EQ(Mine.front().front(), "3901");
    EXPECT_EQ(TheirRows.front().front(), "100");
    EXPECT_EQ(PrivateFiles().size(), Memory == 0 ? 4u : 0u);
    Statement.reset();
    EXPECT_EQ(Rows(*Theirs), TheirRows);
    Other.reset();
    EXPECT_EQ(PrivateFiles(), std::vector<std::string>{});
  }
}

// Two processes with one data directory and one private directory, their results on disk at the
// same time: each reads its own rows.
TEST_F(ResultMemoryTest, TwoProcessesNeverShareAResult) {
  Engine.SetResultMemoryLimit(0);
  int Ready[2], Go[2];
  ASSERT_EQ(::pipe(Ready), 0);
  ASSERT_EQ(::pipe(Go), 0);
  const std::string Data = Directory.Path();
  const std::string Temp = Private.Path();
  const pid_t Child = ::fork();
  if (Child == 0) {
    int Code = 1;
    try {
      TCairnEngineManager ChildEngine;
      ChildEngine.Initialize();
      ChildEngine.SetResultMemoryLimit(0);
      TCairnSessionManager* Session = nullptr;
      ChildEngine.StartSession(Session);
      Session->SetPrivateDirectory(Temp);
      TCairnDatabaseManager* Database = Session->OpenDatabase("Data", Data);
      {
        TCairnStatementManager Statement(*Database);
        Statement.PrepareStatement("SELECT ID FROM Clients WHERE ID <= 50 ORDER BY ID DESC");
        TCairnCursor* Result = nullptr;
        std::string Plan;
        Statement.ExecuteStatement(Result, 0, {}, {}, {}, false, Plan);
        char C = 'r';
        if (Result && ::write(Ready[1], &C, 1) == 1 && ::read(Go[0], &C, 1) == 1) {
          const TRows Got = Rows(*Result);
          Code =
              Got.size() == 50 && Got.front().front() == "50" && Got.back().front() == "1" ? 0 : 2;
        }
      }
      Session->CloseDatabase(Database);
    } catch (...) {
      Code = 3;
    }
    ::_exit(Code);
  }
  char C = 0;
  ASSERT_EQ(::read(Ready[0], &C, 1), 1);
  const TRows Mine = Run("SELECT ID FROM Clients WHERE ID > 3950 ORDER BY ID");
  // Both results on disk at once, under names of their own.
  EXPECT_EQ(PrivateFiles().size(), 4u);
  ASSERT_EQ(::write(Go[1], &C, 1), 1);
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  ASSERT_EQ(Mine.size(), 50u);
  EXPECT_EQ(Mine.front().front(), "3951");
  EXPECT_EQ(Run("SELECT ID FROM Clients WHERE ID > 3950 ORDER BY ID"), Mine);
  for (int Fd : {Ready[0], Ready[1], Go[0], Go[1]}) ::close(Fd);
}

}  // namespace

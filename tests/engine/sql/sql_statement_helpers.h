/*
 * Gives tests a fixture that turns SQL text into rows of strings they can compare. Prepare puts a
 * new statement manager in Statement, Execute binds texts to its parameters and runs it, and Rows
 * walks the resulting cursor; Run chains these for statements without parameters. Execute and
 * Query work on whatever Statement holds, so a Prepare must come first. Plan, Finished and
 * LastResult describe the latest Execute. The tables start empty, and rows go in through a cursor
 * rather than through SQL.
 */
#pragma once
// A data directory with small tables for running statements end to end through the statement
// manager: "Clients" (ID INTEGER primary key, Name VARCHAR(20) under the index "ByName", Code
// CHAR(4), Amount INTEGER) and "Orders" (OrderID INTEGER primary key, ClientID INTEGER, Total
// INTEGER), with helpers that prepare, bind, execute and read result rows back as text.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/table_definition.h"
#include "engine/expr/expr_values.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"
#include "tests/engine/cursor/cursor_test_table.h"
#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn::testing {

// What FailureOf copies out of a caught engine error; the zero defaults are what it returns when
// nothing was thrown.
struct TSQLFailure {
  uint16_t Code = 0;
  std::string Message;  // the nested message of a statement error
  int32_t Line = 0;
  int32_t Column = 0;
};

class SQLStatementTest : public ::testing::Test {
 protected:
  SQLStatementTest() {
    Session = std::make_unique<TCairnSessionManager>(InitializedEngine());
    Session->SetPrivateDirectory(Private.Path());
    Database = Session->OpenDatabase("Data", Directory.Path());
    // The key lists hold field numbers: index 0 is unnamed on field 1 (ID), index 1 is "ByName" on
    // field 2.
    CreateTable("Clients",
                {TestField(1, "ID", dtInteger), TestField(2, "Name", dtString, 20),
                 TestField(3, "Code", dtString, 4, subFixed), TestField(4, "Amount", dtInteger)},
                {{1}, {2}}, {"", "ByName"});
    CreateTable("Orders",
                {TestField(1, "OrderID", dtInteger), TestField(2, "ClientID", dtInteger),
                 TestField(3, "Total", dtInteger)},
                {{1}}, {""});
  }
  // The statement was built on *Database, so it goes before the database is closed. The session
  // and the two directories follow as members, in reverse order of declaration.
  ~SQLStatementTest() override {
    Statement.reset();
    Session->CloseDatabase(Database);
  }

  // Indexes: the key fields of each index, index 0 first (unique).
  void CreateTable(std::string_view Name, std::vector<TCairnFieldDefinition> Fields,
                   const std::vector<std::vector<uint16_t>>& Keys,
                   const std::vector<std::string>& Names) {
    // Names is read by the same position as Keys, so it needs at least as many entries. Key fields
    // past the given ones keep their initial value.
    TCairnIndexDefinitions Indexes{};
    for (size_t I = 0; I < Keys.size(); ++I) {
      Indexes[I].IndexName = Names[I];
      Indexes[I].KeyUnique = I == 0;
      for (size_t K = 0; K < Keys[I].size(); ++K) Indexes[I].KeyFields[K] = Keys[I][K];
    }
    TCairnCursor Maker(*Database);
    Maker.SetTableName(Name);
    Maker.SetExclusive(true);
    // Takes the number of the last index, not a count: two key lists give 1, one gives 0.
    Maker.CreateTable({}, {}, false, Fields, int32_t(Keys.size()) - 1, Indexes, false);
  }

  // Appends rows of integers and texts (an empty text is NULL) through a cursor.
  void Insert(std::string_view Table, const std::vector<std::vector<std::string>>& Rows) {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName(Table);
    Cursor.OpenCursor();
    std::vector<uint8_t> Record(Cursor.RecordSize());
    for (const auto& Row : Rows) {
      // Starting every row afresh keeps a skipped (empty) value from showing what the row before
      // it had.
      Cursor.InitRecord(Record);
      for (size_t F = 0; F < Row.size(); ++F) {
        const TCairnFieldDefinition& Field = *Cursor.GetFieldDefinition(int32_t(F + 1));
        if (Row[F].empty()) continue;
        if (Field.DataType == dtString) {
          std::string Text = Row[F];
          // The length includes the terminating zero of c_str(): "An*" is passed as 4 bytes.
          Cursor.PutField(
              int32_t(F + 1), Record,
              std::span(reinterpret_cast<const uint8_t*>(Text.c_str()), Text.size() + 1));
        } else {
          // Whatever is not a string is written as a 4-byte little-endian integer, so tables
          // filled here should have only INTEGER fields beside their strings.
          std::vector<uint8_t> Value(4);
          PutU32LE(Value, 0, uint32_t(std::stoi(Row[F])));
          Cursor.PutField(int32_t(F + 1), Record, std::span<const uint8_t>(Value));
        }
      }
      Cursor.AppendRecord(Record);
    }
    Cursor.CloseCursor();
  }

  void FillClients() {
    // The rows are not in ID order, and two values are NULL: Code of client 4 and Amount of client
    // 2. Many expected results depend on these exact values.
    Insert("Clients", {{"3", "Carla", "C1", "30"},
                       {"1", "Anna", "A1", "10"},
                       {"4", "Dirk", "", "40"},
                       {"2", "Bert", "B1", ""},
                       {"5", "Elena", "E1", "50"}});
  }

  TCairnStatementManager& Prepare(std::string_view Text, bool Live = false) {
    // Ends the old statement before the new one is constructed; the assignment below alone would
    // have both alive for a moment.
    Statement.reset();
    Statement = std::make_unique<TCairnStatementManager>(*Database);
    Statement->SetWantLiveResult(Live);
    Statement->PrepareStatement(Text);
    return *Statement;
  }

  // Executes with the given parameter values (texts; "" binds no value) and returns the rows.
  std::vector<std::vector<std::string>> Execute(const std::vector<std::string>& Values = {},
                                                bool GenPlan = false) {
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    const uint16_t Count = Statement->GetStatementParameters(Definitions, Record, Blobs);
    for (size_t I = 0; I < Values.size() && I < Count; ++I) {
      const TCairnFieldDefinition& D = Definitions[I];
      // A parameter takes one flag byte at Offset, then DataSize bytes of value. Clearing both
      // leaves it without a value; the flag becomes 1 once there is one. An INTEGER given "10"
      // becomes 01 0A 00 00 00. For strings the cleared bytes also end the text, as the copy below
      // adds no terminator.
      std::fill(Record.begin() + D.Offset, Record.begin() + D.Offset + 1 + D.DataSize, 0);
      if (Values[I].empty()) continue;
      Record[D.Offset] = 1;
      if (D.DataType == dtString)
        std::copy(Values[I].begin(), Values[I].end(), Record.begin() + D.Offset + 1);
      else if (D.DataSize == 2)  // SMALLINT and WORD
        PutU16LE(Record, D.Offset + 1u, uint16_t(std::stoi(Values[I])));
      else if (D.DataType == dtLargeInt)
        PutU64LE(Record, D.Offset + 1u, uint64_t(std::stoll(Values[I])));
      else
        PutU32LE(Record, D.Offset + 1u, uint32_t(std::stoi(Values[I])));
    }
    TCairnCursor* Result = nullptr;
    // Keeps the plan of an earlier execution from being taken for this one's.
    Plan.clear();
    // Without values the parameter count passed is 0. With at least one, the full count is passed,
    // and parameters beyond the given values stay as GetStatementParameters set them.
    Finished = Statement->ExecuteStatement(Result, uint16_t(Values.empty() ? 0 : Count),
                                           Definitions, Record, Blobs, GenPlan, Plan);
    LastResult = Result;
    return Result ? Rows(*Result) : std::vector<std::vector<std::string>>{};
  }

  std::vector<std::vector<std::string>> Run(std::string_view Text, bool Live = false) {
    Prepare(Text, Live);
    return Execute();
  }

  // Every visible row of the cursor from the start, each value as text ("" for NULL, floats
  // with up to 6 significant digits, DECIMAL with 4 places, memos as their text).
  static std::vector<std::vector<std::string>> Rows(TCairnCursor& Cursor) {
    std::vector<std::vector<std::string>> Result;
    // Being static, this also reads cursors of statements other than the fixture's. Any nonzero
    // code from GetNextRecord ends the loop, and the cursor is left where reading stopped.
    std::vector<uint8_t> Record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(Record) == 0) {
      std::vector<std::string> Row;
      for (int32_t F = 1; F <= Cursor.FieldCount(); ++F) {
        const TCairnFieldDefinition& Field = *Cursor.GetFieldDefinition(F);
        // Skips hidden fields, such as the counts kept beside AVG, so positions in a row count
        // visible columns only.
        if (Field.Hidden) continue;
        std::vector<uint8_t> Value(std::max<size_t>(Field.DataSize, 64), 0);
        bool Blank = true;
        Cursor.GetField(F, Record, Value, Blank);
        // NULL and an empty string both come out as "", so a test cannot tell them apart here.
        if (Blank) {
          Row.emplace_back();
          continue;
        }
        char Text[64];
        switch (Field.DataType) {
          case dtString:
            Row.emplace_back(reinterpret_cast<const char*>(Value.data()));
            break;
          case dtSmallInt:
            Row.push_back(std::to_string(int16_t(GetU16LE(Value, 0))));
            break;
          case dtInteger:
            Row.push_back(std::to_string(GetI32LE(Value, 0)));
            break;
          case dtLargeInt:
            Row.push_back(std::to_string(int64_t(GetU64LE(Value, 0))));
            break;
          case dtFloat:
            std::snprintf(Text, sizeof Text, "%.6g", GetF64LE(Value, 0));
            Row.emplace_back(Text);
            break;
          case dtDecimal: {
            // The value is in ten-thousandths. The sign is printed separately because the whole
            // part may be zero: -5000 gives "-0.5000", where plain division would lose the minus.
            const int64_t Scaled = ExprBcdValue(Value).Value;
            std::snprintf(Text, sizeof Text, "%s%lld.%04lld", Scaled < 0 ? "-" : "",
                          static_cast<long long>(std::llabs(Scaled) / 10000),
                          static_cast<long long>(std::llabs(Scaled) % 10000));
            Row.emplace_back(Text);
            break;
          }
          case dtBlob: {
            // The BLOB is opened, measured, read and freed within its row. Without the FreeBlob a
            // long result would hold one open BLOB per row and could run out of handles.
            int32_t Opened = 0;
            Cursor.OpenBlob(F, Record, 1, false, false, Opened);
            uint32_t Size = 0;
            Cursor.GetBlobSize(F, Record, Size);
            std::string Memo(Size, '\0');
            uint32_t Read = 0;
            Cursor.GetBlob(F, Record, 0,
                           std::span(reinterpret_cast<uint8_t*>(Memo.data()), Memo.size()), Read);
            Memo.resize(Read);
            Row.push_back(Memo);
            Cursor.FreeBlob(F, Record);
            break;
          }
          default:
            Row.emplace_back("?");
        }
      }
      Result.push_back(std::move(Row));
    }
    return Result;
  }

  static std::vector<std::string> Column(const std::vector<std::vector<std::string>>& Rows,
                                         size_t Index) {
    // Row.at throws when a row has too few columns, so a wrong select list stops the test instead
    // of reading past the row.
    std::vector<std::string> Values;
    for (const auto& Row : Rows) Values.push_back(Row.at(Index));
    return Values;
  }

  // The statement error a call raises.
  static TSQLFailure FailureOf(const std::function<void()>& Call) {
    // Only engine errors are caught; other exceptions pass through. If the call succeeds, the test
    // is marked failed but goes on with an empty failure.
    try {
      Call();
    } catch (const ECairnEngineError& E) {
      return {E.ErrorCode(), E.ErrorMessage(), E.ErrorLine(), E.ErrorColumn()};
    }
    ADD_FAILURE() << "no error";
    return {};
  }
  TSQLFailure PrepareFailure(std::string_view Text) {
    return FailureOf([&] { Prepare(Text); });
  }

  TCairnQueryManager& Query() { return *Statement->QueryManager(); }

  // The plan's text with its wrapping (and so its line breaks) undone contains Text.
  bool PlanHasUnwrapped(std::string_view Text) const {
    // Drops each "\r\n" pair and puts nothing in its place, so "being the \r\ntarget" is searched
    // as "being the target". Plan has text to search only if Execute ran with GenPlan true.
    std::string Joined;
    for (size_t At = 0; At < Plan.size(); ++At)
      if (Plan.compare(At, 2, "\r\n") == 0)
        ++At;
      else
        Joined += Plan[At];
    return Joined.find(Text) != std::string::npos;
  }

  // The private directory's files but for its lock file: the tables of results on disk.
  std::vector<std::string> PrivateFiles() const {
    // Directory iteration has no defined order, so compare the names sorted or by count.
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Private.Path()))
      if (Entry.path().filename() != "cairn.lck") Names.push_back(Entry.path().filename().string());
    return Names;
  }

  // Declared before Session so that both folders outlive it on destruction.
  TTempDirectory Directory;
  TTempDirectory Private;
  std::unique_ptr<TCairnSessionManager> Session;
  // Obtained from Session, and closed through it in the destructor.
  TCairnDatabaseManager* Database = nullptr;
  std::unique_ptr<TCairnStatementManager> Statement;
  std::string Plan;
  bool Finished = false;
  // The result of the last Execute.
  TCairnCursor* LastResult = nullptr;
};

}  // namespace cairn::testing

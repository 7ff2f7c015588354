#pragma once
// A small shared table for the cursor's read, lock and record tests: "Clients" with an INTEGER
// primary key, a VARCHAR name under a secondary index in a fresh directory that two sessions open
// as two workstations would.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/table_definition.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn::testing {

// The process's engine (the cursor reports its errors through it), initialised once.
inline TCairnEngineManager& InitializedEngine() {
  TCairnEngineManager& engine = GetEngineManager();
  if (!engine.Initialized()) engine.Initialize();
  return engine;
}

// One session with its database on the shared directory.
struct TTestWorkstation {
  explicit TTestWorkstation(const std::string& Directory)
      : Session(std::make_unique<TCairnSessionManager>(InitializedEngine())) {
    Session->FLockRetries = 1;
    Session->FLockWait = 1;
    Database = Session->OpenDatabase("Data", Directory);
  }
  // The cursor on Clients, opened; refused lock tries do not sleep.
  std::unique_ptr<TCairnCursor> Open(bool Exclusive = false) {
    auto cursor = std::make_unique<TCairnCursor>(*Database);
    cursor->SetTableName("Clients");
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor();
    cursor->TableManager()->SetOnLockWait([](uint32_t) {});
    return cursor;
  }
  std::unique_ptr<TCairnSessionManager> Session;
  TCairnDatabaseManager* Database = nullptr;
};

inline TCairnFieldDefinition TestField(uint16_t Num, std::string_view Name, uint8_t DataType,
                                       uint16_t Length = 0, uint8_t SubType = subNone) {
  TCairnFieldDefinition field;
  field.FieldNum = Num;
  field.FieldName = std::string(Name);
  field.DataType = DataType;
  field.SubType = SubType;
  field.Length = Length;
  return field;
}

class CursorTableTest : public ::testing::Test {
 protected:
  static constexpr int32_t FieldID = 1;
  static constexpr int32_t FieldName = 2;

  // With a Password the table is encrypted under it, and the first session knows it.
  void CreateClients(const std::string& Password = {}) {
    std::vector<TCairnFieldDefinition> fields = {TestField(1, "ID", dtInteger),
                                                 TestField(2, "Name", dtString, 20)};
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyUnique = true;
    indexes[0].KeyFields[0] = 1;
    indexes[1].IndexName = "ByName";
    indexes[1].KeyFields[0] = 2;
    TCairnTableOptions options;
    if (!Password.empty()) {
      options.Encrypted = true;
      options.Password = Password;
      A.Session->AddPassword(Password);
    }
    TCairnDefinitionErrors errors(GetEngineManager(), "Clients", "Data");
    ValidateTableDefinition(errors, options, fields, 1, indexes, false);
    TCairnTableManager* table = A.Database->CreateTable("Clients", options, fields, 1, indexes);
    A.Database->CloseTable(table);
  }

  // Appends through the cursor's write path.
  static void Append(TCairnCursor& Cursor, int32_t ID, std::string_view Name) {
    std::vector<uint8_t> record(Cursor.RecordSize(), 0);
    Cursor.InitRecord(record);
    PutInteger(Cursor, record, FieldID, ID);
    PutText(Cursor, record, FieldName, Name);
    Cursor.AppendRecord(record);
  }

  static void PutInteger(TCairnCursor& Cursor, std::span<uint8_t> Record, int32_t Field,
                         int32_t Value) {
    const TCairnFieldDefinition& definition = *Cursor.GetFieldDefinitionByPos(Field);
    Record[definition.Offset] = 1;
    const auto value = static_cast<uint32_t>(Value);
    for (size_t i = 0; i < 4; ++i)
      Record[definition.Offset + 1 + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  static void PutText(TCairnCursor& Cursor, std::span<uint8_t> Record, int32_t Field,
                      std::string_view Text) {
    const TCairnFieldDefinition& definition = *Cursor.GetFieldDefinitionByPos(Field);
    Record[definition.Offset] = Text.empty() ? 0 : 1;
    std::memcpy(&Record[definition.Offset + 1], Text.data(), Text.size());
  }
  static int32_t IDOf(TCairnCursor& Cursor, std::span<const uint8_t> Record) {
    std::array<uint8_t, 4> value{};
    bool blank = true;
    Cursor.GetField(FieldID, Record, value, blank);
    if (blank) return 0;
    return static_cast<int32_t>(value[0] | (value[1] << 8) | (value[2] << 16) |
                                (static_cast<uint32_t>(value[3]) << 24));
  }
  // The IDs GetNextRecord delivers from the start.
  static std::vector<int32_t> ScanForward(TCairnCursor& Cursor) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record) == 0) ids.push_back(IDOf(Cursor, record));
    return ids;
  }
  // The ID of the record under the cursor.
  static int32_t CurrentID(TCairnCursor& Cursor) {
    std::vector<uint8_t> record(Cursor.RecordSize());
    if (Cursor.GetCurrentRecord(record) != 0) return 0;
    return IDOf(Cursor, record);
  }
  static uint16_t ErrorOf(const std::function<void()>& Call) {
    try {
      Call();
    } catch (const ECairnEngineError& E) {
      return E.ErrorCode();
    }
    return 0;
  }

  TTempDirectory Directory;
  TTestWorkstation A{Directory.Path()};
  TTestWorkstation B{Directory.Path()};
};

}  // namespace cairn::testing

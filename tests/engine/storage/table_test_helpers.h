#pragma once
// Tables for the table manager and transaction tests: an engine with two sessions on one
// directory, a small table of an INTEGER field (and a MEMO field when asked), and record writes
// the way a cursor makes them.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/support/os_layer.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "storage_test_helpers.h"

namespace cairn::testing {

inline uint16_t RaisedCode(const std::function<void()>& Action, std::string* Message = nullptr) {
  try {
    Action();
  } catch (const ECairnEngineError& e) {
    if (Message != nullptr) *Message = e.what();
    return e.ErrorCode();
  }
  return 0;
}

// Moves 1000 ms at every reading, so that lock timeouts in seconds pass at once.
inline std::atomic<uint32_t> gTableFakeTicks{0};
inline uint32_t TableFakeTicks() {
  return gTableFakeTicks.fetch_add(1000);
}
struct TFakeLockClock {
  TFakeLockClock() { SetTickSource(&TableFakeTicks); }
  ~TFakeLockClock() { SetTickSource(nullptr); }
};

inline std::vector<TCairnFieldDefinition> TestFields(bool WithMemo) {
  std::vector<TCairnFieldDefinition> fields;
  TCairnFieldDefinition number;
  number.FieldNum = 1;
  number.FieldName = "Number";
  number.DataType = dtInteger;
  CalculateFieldDataSize(number);
  number.Offset = RecordHeaderSize;
  fields.push_back(number);
  if (WithMemo) {
    TCairnFieldDefinition notes;
    notes.FieldNum = 2;
    notes.FieldName = "Notes";
    notes.DataType = dtBlob;
    notes.SubType = subMemo;
    CalculateFieldDataSize(notes);
    notes.Offset = static_cast<uint16_t>(number.Offset + 1 + number.DataSize);
    fields.push_back(notes);
  }
  return fields;
}

// The record's INTEGER field.
inline int32_t RecordNumberField(const TCairnRecord& Record) {
  const auto bytes = Record.Data().subspan(RecordHeaderSize + 1, 4);
  return static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                              uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
}

class TTableTest : public ::testing::Test {
 protected:
  TTableTest() {
    FEngine.Initialize();
    FEngine.StartSession(FSessionA);
    FEngine.StartSession(FSessionB);
    FDatabaseA = FSessionA->OpenDatabase("", FDirectory.Path());
    FDatabaseB = FSessionB->OpenDatabase("", FDirectory.Path());
  }

  const TTempDirectory& Directory() const { return FDirectory; }

  // A new table, closed again.
  void MakeTable(const std::string& Name, bool WithMemo = false) {
    const std::vector<TCairnFieldDefinition> fields = TestFields(WithMemo);
    TCairnTableManager* table = FDatabaseA->CreateTable(Name, TCairnTableOptions{}, fields, 0, {});
    FDatabaseA->CloseTable(table);
  }

  // Appends a record holding Value as a cursor does: under the write lock, flushed at the end.
  static int32_t Insert(TCairnTableManager& Table, int32_t Value) {
    Table.WriteLockTable();
    TCairnRecord* record = nullptr;
    EXPECT_TRUE(Table.CreateRecord(nullptr, record));
    const int32_t number = record->OriginalNumber();
    record->SetStatus(RecordStatusInUse);
    record->SetID(Table.GetNextRecordID());
    auto data = record->Data();
    data[RecordHeaderSize] = 1;
    for (int i = 0; i < 4; ++i)
      data[RecordHeaderSize + 1 + i] =
          static_cast<uint8_t>(static_cast<uint32_t>(Value) >> (8 * i));
    record->SetIsDirty(true);
    Table.PutRecord(record);
    Table.IncRecordCount();
    Table.FlushBuffers(false, false, false, false, false);
    Table.WriteUnlockTable();
    return number;
  }

  // The INTEGER field of record N as the table manager reads it; nullopt-like -1 on a restart.
  static int32_t Read(TCairnTableManager& Table, uint32_t N) {
    TCairnRecord* record = nullptr;
    if (!Table.GetRecord(nullptr, N, false, READ_DIRECTION_NONE, record)) return -1;
    const int32_t value = RecordNumberField(*record);
    Table.PutRecord(record);
    return value;
  }

  TTempDirectory FDirectory;
  TCairnEngineManager FEngine;
  TCairnSessionManager* FSessionA = nullptr;
  TCairnSessionManager* FSessionB = nullptr;
  TCairnDatabaseManager* FDatabaseA = nullptr;
  TCairnDatabaseManager* FDatabaseB = nullptr;
};

}  // namespace cairn::testing

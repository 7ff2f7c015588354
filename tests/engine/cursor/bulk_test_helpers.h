#pragma once
// Tables for the bulk transfer tests (record blocks, streams, cached updates): tables made through
// the cursor in a fresh directory that two sessions share, and records read and written as rows
// of texts: numbers in decimal, strings and memos as they are, "null" for no value.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "tests/engine/cursor/cursor_test_helpers.h"
#include "tests/engine/cursor/cursor_test_table.h"

namespace cairn::testing {

using TRow = std::vector<std::string>;

// The bytes a field stores for a value given as text.
inline std::vector<uint8_t> ValueBytes(const TCairnFieldDefinition& Field, std::string_view Text) {
  std::vector<uint8_t> bytes;
  auto little = [&](uint64_t Value, size_t Size) {
    for (size_t i = 0; i < Size; ++i) bytes.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  };
  switch (Field.DataType) {
    case dtSmallInt:
      little(static_cast<uint16_t>(std::stoi(std::string(Text))), 2);
      break;
    case dtInteger:
      little(static_cast<uint32_t>(std::stol(std::string(Text))), 4);
      break;
    case dtLargeInt:
      little(static_cast<uint64_t>(std::stoll(std::string(Text))), 8);
      break;
    case dtFloat: {
      const double value = std::stod(std::string(Text));
      uint64_t raw = 0;
      std::memcpy(&raw, &value, 8);
      little(raw, 8);
      break;
    }
    default:
      bytes.assign(Text.begin(), Text.end());
      if (Field.DataType == dtString) bytes.push_back(0);
      break;
  }
  return bytes;
}

inline std::string ValueText(const TCairnFieldDefinition& Field, std::span<const uint8_t> Bytes) {
  auto little = [&](size_t Size) {
    uint64_t value = 0;
    for (size_t i = 0; i < Size; ++i) value |= uint64_t{Bytes[i]} << (8 * i);
    return value;
  };
  switch (Field.DataType) {
    case dtSmallInt:
      return std::to_string(static_cast<int16_t>(little(2)));
    case dtInteger:
      return std::to_string(static_cast<int32_t>(little(4)));
    case dtLargeInt:
      return std::to_string(static_cast<int64_t>(little(8)));
    case dtFloat: {
      const uint64_t raw = little(8);
      double value = 0;
      std::memcpy(&value, &raw, 8);
      return std::to_string(value);
    }
    default: {
      std::string text(Bytes.begin(), Bytes.end());
      return text.substr(0, text.find('\0'));
    }
  }
}

// Puts a row's texts into a record buffer, field by field in position order.
inline void PutRow(TCairnCursor& C, std::span<uint8_t> Record, const TRow& Row) {
  for (size_t i = 0; i < Row.size(); ++i) {
    const int32_t number = static_cast<int32_t>(i + 1);
    const TCairnFieldDefinition& field = *C.GetFieldDefinitionByPos(number);
    if (field.DataType == dtBlob) {
      int32_t size = 0;
      C.OpenBlob(number, Record, 2, false, false, size);
      C.TruncateBlob(number, Record, 0);
      if (Row[i] != "null")
        C.PutBlob(number, Record, 0,
                  std::span(reinterpret_cast<const uint8_t*>(Row[i].data()), Row[i].size()));
      continue;
    }
    if (Row[i] == "null") {
      C.PutField(number, Record, std::nullopt);
      continue;
    }
    const std::vector<uint8_t> bytes = ValueBytes(field, Row[i]);
    C.PutField(number, Record, std::span<const uint8_t>(bytes));
  }
}

// The row a record buffer holds (BLOBs read through a private open of the buffer's copy).
inline TRow GetRow(TCairnCursor& C, std::span<const uint8_t> Record) {
  TRow row;
  std::vector<uint8_t> copy(Record.begin(), Record.end());
  for (int32_t i = 1; i <= C.FieldCount(); ++i) {
    const TCairnFieldDefinition& field = *C.GetFieldDefinitionByPos(i);
    bool blank = true;
    if (field.DataType == dtBlob) {
      C.GetField(i, copy, {}, blank);
      if (blank) {
        row.push_back("null");
        continue;
      }
      int32_t size = 0;
      C.OpenBlob(i, copy, 1, false, false, size);
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      uint32_t read = 0;
      if (size > 0) C.GetBlob(i, copy, 0, bytes, read);
      C.FreeBlob(i, copy);
      row.push_back(std::string(bytes.begin(), bytes.begin() + read));
      continue;
    }
    std::vector<uint8_t> value(field.DataSize, 0);
    C.GetField(i, copy, value, blank);
    row.push_back(blank ? "null" : ValueText(field, value));
  }
  return row;
}

inline void AppendRow(TCairnCursor& C, const TRow& Row) {
  std::vector<uint8_t> record(C.RecordSize());
  C.InitRecord(record);
  PutRow(C, record, Row);
  C.AppendRecord(record);
  C.FreeAllBlobs(true);
}

// Edits record N of the cursor's order as a user would: read, lock, change, write.
inline void EditRow(TCairnCursor& C, int32_t N, const TRow& Row) {
  std::vector<uint8_t> record(C.RecordSize());
  ASSERT_TRUE(C.SetToRecordNumber(N));
  ASSERT_EQ(C.GetCurrentRecord(record), 0);
  ASSERT_EQ(C.GetCurrentRecord(record, true), 0);
  PutRow(C, record, Row);
  C.ModifyRecord(record);
  C.FreeAllBlobs(true);
}

inline void DeleteRow(TCairnCursor& C, int32_t N) {
  std::vector<uint8_t> record(C.RecordSize());
  ASSERT_TRUE(C.SetToRecordNumber(N));
  ASSERT_EQ(C.GetCurrentRecord(record), 0);
  C.DeleteRecord(record);
}

// Every visible record from the start, in the cursor's order.
inline std::vector<TRow> Rows(TCairnCursor& C) {
  std::vector<TRow> rows;
  std::vector<uint8_t> record(C.RecordSize());
  C.SetToBegin();
  while (C.GetNextRecord(record) == 0) rows.push_back(GetRow(C, record));
  return rows;
}

// The first column of each row.
inline std::vector<std::string> Keys(const std::vector<TRow>& Rows) {
  std::vector<std::string> keys;
  for (const TRow& row : Rows) keys.push_back(row.front());
  return keys;
}

// A parameter record of a row for the add and update blocks.
inline TCairnBlockParamRecord ParamRecord(TCairnCursor& C, const TRow& Row) {
  TCairnBlockParamRecord record;
  for (size_t i = 0; i < Row.size(); ++i) {
    const TCairnFieldDefinition& field = *C.GetFieldDefinitionByPos(static_cast<int32_t>(i + 1));
    if (Row[i] == "null") {
      AddBlockParamValue(record, field, std::nullopt);
      continue;
    }
    std::vector<uint8_t> bytes = ValueBytes(field, Row[i]);
    if (field.DataType != dtBlob) bytes.resize(field.DataSize, 0);
    AddBlockParamValue(record, field, std::span<const uint8_t>(bytes));
  }
  return record;
}

class BulkTest : public ::testing::Test {
 public:
  BulkTest() {
    for (int32_t i = 0; i < 2; ++i) {
      Db.Session(i).FLockProtocol = 0;
      Db.Session(i).FLockWait = 1;
      Db.Session(i).FLockRetries = 0;
    }
    Db.Engine().SetWriteLockTimeout(1);
    Db.Engine().SetReadLockTimeout(1);
  }

  // Creates the table through an exclusive cursor of session 0 and closes it again.
  void Create(std::string_view Name, std::vector<TCairnFieldDefinition> Fields,
              TCairnIndexDefinitions Indexes, int32_t NumberOfIndexes) {
    TCairnCursor maker(Db.Database());
    maker.SetTableName(Name);
    maker.SetExclusive(true);
    maker.CreateTable(TCairnTableOptions{}, {}, false, Fields, NumberOfIndexes, Indexes, false);
  }

  // ID INTEGER (unique primary), Name VARCHAR(20) under the unique index ByName, Notes MEMO.
  void CreateClients(std::string_view Name = "Clients") {
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyUnique = true;
    indexes[0].KeyFields[0] = 1;
    indexes[1].IndexName = "ByName";
    indexes[1].KeyUnique = true;
    indexes[1].KeyFields[0] = 2;
    Create(Name,
           {TestField(1, "ID", dtInteger), TestField(2, "Name", dtString, 20),
            TestField(3, "Notes", dtBlob, 0, subMemo)},
           indexes, 1);
  }

  std::unique_ptr<TCairnCursor> Open(std::string_view Name, int32_t Session = 0,
                                     bool Exclusive = false) {
    auto cursor = std::make_unique<TCairnCursor>(Db.Database(Session));
    cursor->SetTableName(Name);
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor();
    cursor->TableManager()->SetOnLockWait([](uint32_t) {});
    return cursor;
  }

  // Clients with IDs 1 to Count, named "C1" ..., with notes "note 1" ...
  std::unique_ptr<TCairnCursor> Clients(int32_t Count) {
    CreateClients();
    auto cursor = Open("Clients");
    for (int32_t i = 1; i <= Count; ++i)
      AppendRow(*cursor, {std::to_string(i), "C" + std::to_string(i), "note " + std::to_string(i)});
    return cursor;
  }

  TCursorDatabase Db{2};
};

}  // namespace cairn::testing

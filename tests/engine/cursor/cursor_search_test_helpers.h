#pragma once
// A people table for range, index choice and key search tests, made and filled through the
// cursor: ID INTEGER (primary), Last, First and City VARCHAR(10), with indexes
//   1 ByName   (Last, First)    non-unique
//   2 ByLast   (Last)           non-unique, a narrower key than ByName
//   3 ByLastCI (Last)           non-unique, case-insensitive
//   4 ByCityID (City, ID)       unique
// Small index pages give the trees several levels. Texts compare byte by byte (no locale).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn::testing {

struct TPerson {
  int32_t ID;
  std::string Last;
  std::string First;
  std::string City;
};

inline const std::vector<TPerson>& People() {
  static const std::vector<TPerson> people = {
      {10, "Smith", "John", "Leeds"}, {20, "Jones", "Mary", "York"}, {30, "Smith", "Anna", "York"},
      {40, "brown", "Carl", "Leeds"}, {50, "Smith", "John", "Hull"}, {60, "Adams", "Zoe", "York"},
      {70, "Jones", "Bob", "Hull"},   {80, "Brown", "Dan", "Leeds"},
  };
  return people;
}

class TPeopleTable {
 public:
  TPeopleTable() {
    Db.Session().FLockProtocol = 0;
    Db.Session().FLockWait = 1;
    Db.Session().FLockRetries = 0;
  }

  std::unique_ptr<TCairnCursor> Create(const std::vector<TPerson>& Rows = People()) {
    auto field = [](uint16_t Num, std::string_view Name, uint8_t Type, uint16_t Length) {
      TCairnFieldDefinition F;
      F.FieldNum = Num;
      F.FieldName = std::string(Name);
      F.DataType = Type;
      F.Length = Length;
      return F;
    };
    std::vector<TCairnFieldDefinition> fields = {
        field(1, "ID", dtInteger, 0), field(2, "Last", dtString, 10),
        field(3, "First", dtString, 10), field(4, "City", dtString, 10)};
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[1].IndexName = "ByName";
    indexes[1].KeyFields[0] = 2;
    indexes[1].KeyFields[1] = 3;
    indexes[2].IndexName = "ByLast";
    indexes[2].KeyFields[0] = 2;
    indexes[3].IndexName = "ByLastCI";
    indexes[3].KeyFields[0] = 2;
    indexes[3].KeyCaseInsensitive = true;
    indexes[4].IndexName = "ByCityID";
    indexes[4].KeyFields[0] = 4;
    indexes[4].KeyFields[1] = 1;
    indexes[4].KeyUnique = true;
    TCairnTableOptions options;
    options.IndexPageSize = 1024;
    auto maker = std::make_unique<TCairnCursor>(Db.Database());
    maker->SetTableName("People");
    maker->SetExclusive(true);
    maker->CreateTable(options, {}, false, fields, 4, indexes, false);
    auto cursor = std::make_unique<TCairnCursor>(Db.Database());
    cursor->SetTableName("People");
    cursor->OpenCursor();
    for (const auto& person : Rows) {
      auto record = Record(*cursor, person.ID, person.Last, person.First, person.City);
      cursor->AppendRecord(record);
    }
    cursor->SetToBegin();
    return cursor;
  }

  // A record buffer with the values given; an empty text is NULL.
  static std::vector<uint8_t> Record(TCairnCursor& C, int32_t ID, std::string_view Last,
                                     std::string_view First = {}, std::string_view City = {}) {
    std::vector<uint8_t> record(C.RecordSize());
    C.InitRecord(record);
    C.PutField(1, record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&ID), 4));
    auto text = [&](int32_t Num, std::string_view Value) {
      std::string bytes(Value);
      if (bytes.empty()) {
        C.PutField(Num, record, std::nullopt);
        return;
      }
      C.PutField(Num, record,
                 std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.c_str()),
                                          bytes.size() + 1));
    };
    text(2, Last);
    text(3, First);
    text(4, City);
    return record;
  }

  static int32_t IDOf(TCairnCursor& C, std::span<const uint8_t> Record) {
    int32_t value = 0;
    std::memcpy(&value, &Record[C.GetFieldDefinition(1)->Offset + 1u], 4);
    return value;
  }
  // The ID of the record under the cursor.
  static int32_t CurrentID(TCairnCursor& C) { return IDOf(C, C.CurrentRecordBuffer()); }

  // The IDs of the visible records in the cursor's order.
  static std::vector<int32_t> VisibleIDs(TCairnCursor& C) {
    std::vector<int32_t> ids;
    C.SetToBegin();
    std::vector<uint8_t> record(C.RecordSize());
    while (C.GetNextRecord(record) == 0) ids.push_back(IDOf(C, record));
    return ids;
  }

  TCursorDatabase Db;
};

}  // namespace cairn::testing

#pragma once
// The dataset's write side, searches, key buffers and BLOB streams over a small menu table: a
// table dataset as the table component makes one, with its protected operations reachable.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/access/data_set.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/field_defs.h"
#include "engine/cursor/table_definition.h"
#include "engine/support/byte_order.h"
#include "tests/engine/access/session_kind_fixture.h"
#include "tests/engine/cursor/cursor_test_table.h"

namespace cairn::testing {

class TMenuDataSet : public TCairnDBDataSet {
 public:
  std::string TableName = "Menu";
  using TCairnDataSet::ActiveBuffer;
  using TCairnDataSet::ApplyCursorRange;
  using TCairnDataSet::AssignKeyValues;
  using TCairnDataSet::EnterKeyState;
  using TCairnDataSet::KeyBufferAt;
  using TCairnDataSet::KeyModified;
  using TCairnDataSet::SetMasterRange;
  using TCairnDataSet::SetStateFieldValue;
  using TCairnDataSet::SwitchIndex;
  std::vector<uint8_t> OldRecord() const {
    return {FOldRecordBuffer.begin(), FOldRecordBuffer.begin() + FRecordSize};
  }

 protected:
  std::unique_ptr<TCairnCursor> CreateHandle() override {
    auto Cursor = std::make_unique<TCairnCursor>(*Database()->Handle());
    Cursor->SetTableName(TableName);
    Cursor->OpenCursor();
    return Cursor;
  }
};

using TMenuRow = std::tuple<std::string, int16_t, std::string>;

// On a local or a remote session (session_kind_fixture.h): the database "Data" and the menu
// dataset work through the session "Work".
class MenuTest : public TSessionKindTest {
 protected:
  MenuTest() {
    Place(Database, "Data");
    Menu.SetSessionName("Work");
  }

  // Menu: ID auto-increment, Name, Kind, Notes memo; the primary index on ID, the unique ByName
  // on Name, ByKind on Kind. Each row is (name, kind, notes); empty notes stay NULL.
  // HideKind: Kind is a hidden field. The table is laid into the database's folder; the rows
  // are appended through the session under test.
  void CreateMenu(const std::vector<TMenuRow>& Rows, bool HideKind = false) {
    std::vector<TCairnFieldDefinition> fields = {
        TestField(1, "ID", dtInteger, 0, subAutoInc), TestField(2, "Name", dtString, 20),
        TestField(3, "Kind", dtSmallInt), TestField(4, "Notes", dtBlob, 0, subMemo)};
    fields[2].Hidden = HideKind;
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyUnique = true;
    indexes[0].KeyFields[0] = 1;
    indexes[1].IndexName = "ByName";
    indexes[1].KeyUnique = true;
    indexes[1].KeyFields[0] = 2;
    indexes[2].IndexName = "ByKind";
    indexes[2].KeyFields[0] = 3;
    TCairnTableOptions options;
    TCairnDefinitionErrors errors(GetEngineManager(), "Menu", "Data");
    ValidateTableDefinition(errors, options, fields, 2, indexes, false);
    CreateTable("Menu", fields, 2, indexes, options);
    Database.Open();
    TCairnCursor cursor(*Database.Handle());
    cursor.SetTableName("Menu");
    cursor.OpenCursor();
    for (const auto& [name, kind, notes] : Rows) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record);
      cursor.PutField(
          2, record,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
      uint8_t k[2];
      PutU16LE(k, 0, static_cast<uint16_t>(kind));
      cursor.PutField(3, record, std::span<const uint8_t>(k, 2));
      if (!notes.empty())
        cursor.WriteWholeBlob(4, record,
                              {reinterpret_cast<const uint8_t*>(notes.data()), notes.size()});
      cursor.AppendRecord(record);
    }
    cursor.CloseCursor();
  }

  void OpenMenu(TMenuDataSet& DataSet, std::string_view DatabaseName = "Data") {
    DataSet.SetDatabaseName(DatabaseName);
    DataSet.Open();
  }

  static std::vector<std::string> Names(TMenuDataSet& DataSet) {
    std::vector<std::string> names;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
      names.push_back(DataSet.FieldByName("Name")->AsString());
    return names;
  }

  static std::string Name(TMenuDataSet& DataSet) { return DataSet.FieldByName("Name")->AsString(); }

  TCairnDatabase Database;
  TMenuDataSet Menu;
};

inline const std::vector<TMenuRow> MenuRows = {{"SOUP", 1, "Hot, with bread"},
                                               {"SMITH PIE", 2, ""},
                                               {"Smithson tart", 2, "Sweet"},
                                               {"OMELETTE", 1, "Two eggs"},
                                               {"CUSTARD", 3, ""}};

}  // namespace cairn::testing

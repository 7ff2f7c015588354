#pragma once
// A table for the maintenance tests, made and filled through the cursor itself: "Clients" with
// ID INTEGER (unique primary index), Name VARCHAR(20) (non-unique "ByName", full-text indexed) and
// Notes MEMO, in a fresh data directory whose session keeps its private directory in a second
// fresh directory, so that a test sees every file a maintenance operation leaves anywhere.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/btree.h"
#include "engine/cursor/cursor.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_verifier.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn::testing {

// The names of the files in a directory.
inline std::set<std::string> FilesIn(const std::string& Directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Directory))
    names.insert(entry.path().filename().string());
  return names;
}

inline std::string FileBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every data-loss report of an operation, and the answers the test has the handler give.
struct TDataLossLog {
  struct TReport {
    uint8_t Cause;
    std::string Context;
  };
  std::vector<TReport> Reports;
  // Continue is set false at the report of this number (1-based), 0 never.
  size_t StopAt = 0;
  // StopAsking is set at the report of this number, 0 never.
  size_t StopAskingAt = 0;

  TCairnDataLostEvent Handler() {
    return [this](uint8_t Cause, std::string_view Context, bool& Continue, bool& StopAsking) {
      Reports.push_back({Cause, std::string(Context)});
      if (Reports.size() == StopAt) Continue = false;
      if (Reports.size() == StopAskingAt) StopAsking = true;
    };
  }
};

// An expression over the fields of a table, parsed and verified as a calculated field's is: each
// field node takes the type, size and number of the field of its name.
inline TCairnExprTree FieldExpression(std::string_view Text,
                                      std::span<const TCairnFieldDefinition> Fields) {
  TCairnExprParser parser(nullptr);
  parser.SetExpression(Text, 1, 1);
  parser.NextToken();
  TCairnExprTree tree(parser.ParseExpression1(ParseOption(pmAllowExtPredicates)));
  RURADIREdorUrederov verifier;
  verifier.SetOnVerifyField([Fields](TCairnExprToken& Node) {
    for (const TCairnFieldDefinition& field : Fields) {
      if (CompareTextNoCase(field.FieldName, Node.FieldName()) != 0) continue;
      Node.SetDataType(field.DataType);
      Node.SetSubType(field.SubType);
      Node.SetDataSize(field.DataSize);
      Node.SetFieldNumber(field.FieldNum);
      return true;
    }
    return false;
  });
  verifier.VerifyExpression(tree.get(), false, false, false);
  return tree;
}

class TMaintenanceTable {
 public:
  static constexpr int32_t FieldID = 1;
  static constexpr int32_t FieldName = 2;
  static constexpr int32_t FieldNotes = 3;

  TMaintenanceTable() {
    Db.Session().SetPrivateDirectory(Private.Path());
    Db.Session().FLockWait = 1;
    Db.Session().FLockRetries = 0;
    Db.Engine().SetWriteLockTimeout(1);
    Db.Engine().SetReadLockTimeout(1);
  }

  // ID INTEGER primary, Name VARCHAR(20) under "ByName", Notes MEMO; Name full-text indexed.
  void Create(std::string_view Table = "Clients") {
    std::vector<TCairnFieldDefinition> fields = {MakeField(1, "ID", dtInteger),
                                                 MakeField(2, "Name", dtString, 20),
                                                 MakeField(3, "Notes", dtBlob, 0, subMemo)};
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[1].IndexName = "ByName";
    indexes[1].KeyFields[0] = 2;
    indexes[FullTextIndexPos].KeyFields[0] = 2;
    TCairnCursor maker(Db.Database());
    maker.SetTableName(Table);
    maker.SetExclusive(true);
    maker.CreateTable(TCairnTableOptions{}, {}, false, fields, 1, indexes, false);
  }

  // ID INTEGER only, encrypted with Password.
  void CreateEncrypted(std::string_view Table, const std::string& Password) {
    std::vector<TCairnFieldDefinition> fields = {MakeField(1, "ID", dtInteger)};
    TCairnIndexDefinitions indexes{};
    TCairnTableOptions options;
    options.Encrypted = true;
    options.Password = Password;
    Closed(Table)->CreateTable(options, {}, false, fields, 0, indexes, false);
  }

  // ID INTEGER only, with one record of ID 5, in any database (the in-memory one among them).
  static void CreateOneRecordTable(TCairnDatabaseManager& Database, std::string_view Table) {
    TCairnCursor maker(Database);
    maker.SetTableName(Table);
    maker.SetExclusive(true);
    std::vector<TCairnFieldDefinition> fields = {MakeField(1, "ID", dtInteger)};
    TCairnIndexDefinitions indexes{};
    maker.CreateTable(TCairnTableOptions{}, {}, false, fields, 0, indexes, true);
    std::vector<uint8_t> record(maker.RecordSize());
    maker.InitRecord(record);
    PutInt(maker, record, FieldID, 5);
    maker.AppendRecord(record);
  }

  std::unique_ptr<TCairnCursor> Open(bool Exclusive = true, std::string_view Table = "Clients") {
    auto cursor = std::make_unique<TCairnCursor>(Db.Database());
    cursor->SetTableName(Table);
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  std::unique_ptr<TCairnCursor> Closed(std::string_view Table = "Clients") {
    auto cursor = std::make_unique<TCairnCursor>(Db.Database());
    cursor->SetTableName(Table);
    cursor->SetExclusive(true);
    return cursor;
  }

  static void PutInt(TCairnCursor& C, std::span<uint8_t> Record, int32_t Field, int32_t Value) {
    C.PutField(Field, Record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&Value), 4));
  }
  static void PutText(TCairnCursor& C, std::span<uint8_t> Record, int32_t Field,
                      std::string_view Text) {
    const std::string text(Text);
    C.PutField(
        Field, Record,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1));
  }
  static void PutBlobText(TCairnCursor& C, std::span<uint8_t> Record, int32_t Field,
                          std::string_view Text) {
    C.WriteWholeBlob(Field, Record,
                     std::span(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
  }

  // Appends (ID, Name[, Notes]) through the write path.
  static void Append(TCairnCursor& C, int32_t ID, std::string_view Name,
                     std::optional<std::string> Notes = std::nullopt) {
    std::vector<uint8_t> record(C.RecordSize());
    C.InitRecord(record);
    PutInt(C, record, FieldID, ID);
    PutText(C, record, FieldName, Name);
    if (Notes) PutBlobText(C, record, FieldNotes, *Notes);
    C.AppendRecord(record);
  }

  static int32_t IntOf(TCairnCursor& C, std::span<const uint8_t> Record, int32_t Field) {
    std::array<uint8_t, 4> value{};
    bool blank = true;
    C.GetField(Field, Record, value, blank);
    if (blank) return 0;
    int32_t result;
    std::memcpy(&result, value.data(), 4);
    return result;
  }
  static std::string TextOf(TCairnCursor& C, std::span<const uint8_t> Record, int32_t Field) {
    const TCairnFieldDefinition& definition = *C.GetFieldDefinitionByPos(Field);
    std::vector<uint8_t> value(definition.DataSize, 0);
    bool blank = true;
    C.GetField(Field, Record, value, blank);
    if (blank) return {};
    return std::string(reinterpret_cast<const char*>(value.data()));
  }
  static std::string BlobTextOf(TCairnCursor& C, std::span<const uint8_t> Record, int32_t Field) {
    bool blank = true;
    C.GetField(Field, Record, {}, blank);
    if (blank) return {};
    const std::vector<uint8_t> bytes = C.ReadWholeBlob(Field, Record);
    return std::string(bytes.begin(), bytes.end());
  }

  // The IDs in the order of an index (or physical order, 255).
  static std::vector<int32_t> IDsInOrder(TCairnCursor& C, uint8_t Position,
                                         int32_t Field = FieldID) {
    C.SetIndexPos(Position);
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(record) == 0) ids.push_back(IntOf(C, record, Field));
    return ids;
  }

  // Every index holds exactly the live records, in order, with sound counts.
  static void ExpectIndexesSound(TCairnCursor& C) {
    TCairnTableManager& table = *C.TableManager();
    for (int32_t pos = 0; pos <= table.IndexCount(); ++pos) {
      TCairnIndexKey keys;
      keys.SetTableLocale(0, *C.CharMap());
      keys.LoadKeyDefinition(static_cast<uint8_t>(pos), table.GetIndexDefinition(pos),
                             [&](uint16_t N) { return table.FindFieldDefinition(N); });
      TCairnBTree tree(table.IndexFile(), keys, nullptr);
      EXPECT_TRUE(
          tree.VerifyIndex(table.RecordCount(), static_cast<int32_t>(table.PhysicalRecordsUsed())))
          << "index " << pos;
    }
  }

  std::string Directory() const { return Db.Directory(); }
  std::set<std::string> DataFiles() const { return FilesIn(Db.Directory()); }
  std::set<std::string> PrivateFiles() const { return FilesIn(Private.Path()); }

  TCursorTempDirectory Private;
  TCursorDatabase Db;
};

}  // namespace cairn::testing

#pragma once
// The shared table the fault and crash tests write to, and what they check afterwards. Every
// record carries its version twice, in its name and in its memo, so that a record showing two
// versions is a torn one; IDs tell which changes reached the files.
//
// "Clients": ID INTEGER (primary index), Name VARCHAR(20) (secondary index ByName), Notes MEMO.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"

namespace cairn::testing {

// The files of the table "Clients" and its journal in a directory, name -> bytes; a file that
// is not there is absent. Written back, each file is made anew and one absent is removed.
using TTableFiles = std::map<std::string, std::string>;
inline constexpr const char* ClientsFiles[] = {"Clients.dat", "Clients.idx", "Clients.blb",
                                               "Clients.jnl"};

inline TTableFiles ReadTableFiles(const std::string& Directory) {
  TTableFiles files;
  for (const char* name : ClientsFiles) {
    std::ifstream in(Directory + name, std::ios::binary);
    if (in) files[name] = {std::istreambuf_iterator<char>(in), {}};
  }
  return files;
}

inline void WriteTableFiles(const std::string& Directory, const TTableFiles& Files) {
  for (const char* name : ClientsFiles) std::filesystem::remove(Directory + name);
  for (const auto& [name, bytes] : Files) {
    std::ofstream out(Directory + name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
}

// One workstation on the directory: its own engine, one session and the database.
class TFaultWorkstation {
 public:
  explicit TFaultWorkstation(const std::string& Directory, bool ForceFlush = true) {
    FEngine.Initialize();
    FEngine.SetReadLockTimeout(2);
    FEngine.SetWriteLockTimeout(2);
    FEngine.StartSession(FSession);
    FSession->FLockRetries = 2;
    FSession->FLockWait = 1;
    // Every write ends with a sync, so that the syncs are among the calls that can fail.
    FSession->FForceBufferFlush = ForceFlush;
    FDatabase = FSession->OpenDatabase("Data", Directory);
  }
  TCairnDatabaseManager& Database() { return *FDatabase; }
  TCairnEngineManager& Engine() { return FEngine; }
  TCairnSessionManager& Session() { return *FSession; }

  std::unique_ptr<TCairnCursor> Open(std::string_view Table = "Clients", bool Exclusive = false) {
    auto cursor = std::make_unique<TCairnCursor>(*FDatabase);
    cursor->SetTableName(Table);
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor();
    cursor->TableManager()->SetOnLockWait([](uint32_t) {});
    return cursor;
  }

  // The engine's own verification of the closed table, opened exclusively; the lines it logged
  // go to Log.
  bool VerifyClients(std::vector<std::string>& Log, std::string_view Table = "Clients") {
    TCairnCursor verifier(*FDatabase);
    verifier.SetTableName(Table);
    verifier.SetExclusive(true);
    verifier.SetOnLog([&](std::string_view Line) { Log.emplace_back(Line); });
    return verifier.RepairTable(true, false, false, true, false);
  }

  // The password an encrypted table opens with.
  void AddPassword(std::string_view Password) { FSession->AddPassword(Password); }

  void CreateClients(std::string_view Table = "Clients", const TCairnTableOptions& Options = {}) {
    auto field = [](uint16_t Num, std::string_view Name, uint8_t Type, uint16_t Length,
                    uint8_t SubType) {
      TCairnFieldDefinition f;
      f.FieldNum = Num;
      f.FieldName = std::string(Name);
      f.DataType = Type;
      f.Length = Length;
      f.SubType = SubType;
      return f;
    };
    std::vector<TCairnFieldDefinition> fields = {field(1, "ID", dtInteger, 0, subNone),
                                                 field(2, "Name", dtString, 20, subNone),
                                                 field(3, "Notes", dtBlob, 0, subMemo)};
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[1].IndexName = "ByName";
    indexes[1].KeyFields[0] = 2;
    TCairnCursor maker(*FDatabase);
    maker.SetTableName(Table);
    maker.SetExclusive(true);
    maker.CreateTable(Options, {}, true, fields, 1, indexes, false);
  }

 private:
  TCairnEngineManager FEngine;
  TCairnSessionManager* FSession = nullptr;
  TCairnDatabaseManager* FDatabase = nullptr;
};

// A record's name for ID at Version; its memo holds the same and enough text for three blocks.
inline std::string NameOf(int32_t ID, int32_t Version) {
  return "C" + std::to_string(ID) + "v" + std::to_string(Version);
}
inline std::string NotesOf(int32_t ID, int32_t Version) {
  std::string text = NameOf(ID, Version) + ";";
  while (text.size() < 1200) text += "meals on wheels ";
  return text;
}

inline void FillRecord(TCairnCursor& Cursor, std::vector<uint8_t>& Record, int32_t ID,
                       int32_t Version) {
  Cursor.PutField(1, Record, std::span(reinterpret_cast<const uint8_t*>(&ID), 4));
  const std::string name = NameOf(ID, Version);
  Cursor.PutField(2, Record,
                  std::span(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1));
  const std::string notes = NotesOf(ID, Version);
  int32_t size = 0;
  Cursor.OpenBlob(3, Record, 2, false, false, size);
  Cursor.TruncateBlob(3, Record, 0);
  Cursor.PutBlob(3, Record, 0,
                 std::span(reinterpret_cast<const uint8_t*>(notes.data()), notes.size()));
}

inline void AppendClient(TCairnCursor& Cursor, int32_t ID, int32_t Version) {
  std::vector<uint8_t> record(Cursor.RecordSize());
  Cursor.InitRecord(record);
  FillRecord(Cursor, record, ID, Version);
  try {
    Cursor.AppendRecord(record);
  } catch (...) {
    Cursor.FreeAllBlobs(true);
    throw;
  }
  Cursor.FreeAllBlobs(true);
}

inline int32_t IDOf(TCairnCursor& Cursor, std::span<const uint8_t> Record) {
  std::array<uint8_t, 4> value{};
  bool blank = true;
  Cursor.GetField(1, Record, value, blank);
  int32_t id;
  std::memcpy(&id, value.data(), 4);
  return blank ? 0 : id;
}

// Puts the cursor on the client with ID (physical order); false when there is none.
inline bool GoToClient(TCairnCursor& Cursor, int32_t ID, std::vector<uint8_t>& Record) {
  Record.assign(Cursor.RecordSize(), 0);
  Cursor.SetIndexPos(0);
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(Record) == 0)
    if (IDOf(Cursor, Record) == ID) return true;
  return false;
}

inline void ModifyClient(TCairnCursor& Cursor, int32_t ID, int32_t Version) {
  std::vector<uint8_t> record;
  if (!GoToClient(Cursor, ID, record)) throw std::runtime_error("no client " + std::to_string(ID));
  std::vector<uint8_t> current(Cursor.CurrentRecordBuffer().begin(),
                               Cursor.CurrentRecordBuffer().end());
  FillRecord(Cursor, current, ID, Version);
  try {
    Cursor.ModifyRecord(current);
  } catch (...) {
    Cursor.FreeAllBlobs(true);
    throw;
  }
  Cursor.FreeAllBlobs(true);
}

inline void DeleteClient(TCairnCursor& Cursor, int32_t ID) {
  std::vector<uint8_t> record;
  if (!GoToClient(Cursor, ID, record)) throw std::runtime_error("no client " + std::to_string(ID));
  std::vector<uint8_t> current(Cursor.CurrentRecordBuffer().begin(),
                               Cursor.CurrentRecordBuffer().end());
  Cursor.DeleteRecord(current);
}

// What the files hold: the version of each ID, read in one index order; -1 for a torn record
// (name and memo of different versions, or text that is no version at all).
struct TClientsState {
  std::map<int32_t, int32_t> Versions;
  int32_t Torn = 0;
};

inline int32_t VersionIn(std::string_view Text, int32_t ID) {
  const std::string prefix = "C" + std::to_string(ID) + "v";
  if (Text.substr(0, prefix.size()) != prefix) return -1;
  int32_t version = 0;
  size_t at = prefix.size();
  if (at >= Text.size() || Text[at] < '0' || Text[at] > '9') return -1;
  while (at < Text.size() && Text[at] >= '0' && Text[at] <= '9')
    version = version * 10 + (Text[at++] - '0');
  return version;
}

inline TClientsState ReadClients(TCairnCursor& Cursor, uint8_t IndexPosition) {
  TClientsState state;
  std::vector<uint8_t> record(Cursor.RecordSize());
  Cursor.SetIndexPos(IndexPosition);
  Cursor.SetToBegin();
  for (int guard = 0; guard < 100000 && Cursor.GetNextRecord(record) == 0; ++guard) {
    const int32_t id = IDOf(Cursor, record);
    std::array<char, 21> name{};
    bool blank = true;
    Cursor.GetField(2, record, std::span(reinterpret_cast<uint8_t*>(name.data()), 21), blank);
    int32_t size = 0;
    Cursor.OpenBlob(3, record, 1, false, false, size);
    std::string notes(static_cast<size_t>(std::max(size, 0)), '\0');
    uint32_t got = 0;
    Cursor.GetBlob(3, record, 0, std::span(reinterpret_cast<uint8_t*>(notes.data()), notes.size()),
                   got);
    Cursor.FreeBlob(3, record);
    notes.resize(got);
    const int32_t version = VersionIn(name.data(), id);
    const bool whole = version >= 0 && notes == NotesOf(id, version);
    if (!whole) ++state.Torn;
    state.Versions[id] = whole ? version : -1;
  }
  return state;
}

// Opens each of Tables through Station and reads it in physical order and along both indexes:
// no torn record, and every index showing what the data file holds (failures added under
// Where). The versions each holds, one map per table; false when a table does not open.
inline bool ReadTables(TFaultWorkstation& Station, std::span<const char* const> Tables,
                       const std::string& Where, std::vector<std::map<int32_t, int32_t>>& Found) {
  Found.clear();
  for (const char* table : Tables) {
    std::unique_ptr<TCairnCursor> cursor;
    try {
      cursor = Station.Open(table);
    } catch (const ECairnEngineError& e) {
      ADD_FAILURE() << Where << ": " << table << " does not open: " << e.what();
      return false;
    }
    for (const uint8_t order : {PhysicalOrderPos, uint8_t(0), uint8_t(1)}) {
      const TClientsState state = ReadClients(*cursor, order);
      EXPECT_EQ(state.Torn, 0) << Where << ", " << table << ", order " << int(order);
      if (order == PhysicalOrderPos)
        Found.push_back(state.Versions);
      else
        EXPECT_EQ(state.Versions, Found.back()) << Where << ", " << table << ", index " << int(order);
    }
  }
  return true;
}

// The engine's own verification of each of Tables in Directory, failures added under Where.
inline void VerifyTables(const std::string& Directory, std::span<const char* const> Tables,
                         const std::string& Where) {
  TFaultWorkstation verifier(Directory);
  for (const char* table : Tables) {
    std::vector<std::string> log;
    EXPECT_TRUE(verifier.VerifyClients(log, table))
        << Where << ", " << table << ": " << ::testing::PrintToString(log);
  }
}

}  // namespace cairn::testing

#pragma once
// The Meals database with its Dishes table on a child server, and the client's view of a
// server cursor: what the request tests over TCP share.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/expr/expr_tree.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/record_block_format.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/byte_order.h"
#include "tests/engine/cursor/cursor_test_helpers.h"
#include "tests/engine/server/wire_test_helpers.h"

namespace cairn::server {
namespace {

using cairn::testing::LayOutFields;
using cairn::testing::MakeField;
using cairn::testing::MakeIndex;
using testing::Request;
using testing::TReplyItems;
using testing::TWireClient;
using testing::TWireFixture;
using testing::TWireReply;

constexpr int32_t DishCount = 5;

// ID INTEGER (primary), Name VARCHAR(20), Photo BLOB; records 1 to 5 with IDs 1 to 5.
// A field's integer value into a record of the cursor.
inline void PutInteger(TCairnCursor& Cursor, std::vector<uint8_t>& Record, int32_t FieldNum,
                       int32_t Value) {
  std::array<uint8_t, 4> Bytes{};
  PutI32LE(Bytes, 0, Value);
  Cursor.PutField(FieldNum, Record, std::span<const uint8_t>(Bytes));
}

// Makes the table in the database "Meals" of the directory, its primary index unique on the first
// field, with Count records that Fill gives their values (numbered from 1); After runs on the
// cursor still open.
inline void MakeMealsTable(
    const std::string& Directory, const std::string& Name,
    std::vector<TCairnFieldDefinition>& Fields, int32_t Count,
    const std::function<void(TCairnCursor&, std::vector<uint8_t>&, int32_t)>& Fill,
    const std::function<void(TCairnCursor&)>& After = {}) {
  TCairnEngineManager Engine;
  Engine.Initialize();
  TCairnSessionManager* Session = nullptr;
  Engine.StartSession(Session);
  TCairnDatabaseManager* Database = Session->OpenDatabase("Meals", Directory);
  LayOutFields(Fields);
  std::array<TCairnIndexDefinition, IndexDefinitionCount> Indexes{};
  Indexes[0] = MakeIndex("", Fields, {1}, true);
  Indexes[FullTextIndexPos] = EmptyFullTextIndexDefinition();
  TCairnTableManager* Table =
      Database->CreateTable(Name, TCairnTableOptions{}, Fields, 0, std::span(Indexes));
  Table->FlushBuffers(true, true, true, true, false);
  Database->CloseTable(Table);
  {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName(Name);
    Cursor.OpenCursor();
    for (int32_t Number = 1; Number <= Count; ++Number) {
      std::vector<uint8_t> Record(Cursor.RecordSize(), 0);
      Cursor.InitRecord(Record);
      Fill(Cursor, Record, Number);
      Cursor.AppendRecord(Record);
    }
    if (After) After(Cursor);
    Cursor.CloseCursor();
  }
  Session->CloseDatabase(Database);
}

struct TDishes {
  std::vector<TCairnFieldDefinition> Fields;
  uint16_t RecordSize = 0;
  // A filter "ID > 2" as the client's cursor would send it.
  std::vector<uint8_t> PackedFilter;
  std::vector<uint8_t> PackedOldFilter;

  void Create(const std::string& Directory, int32_t Count = DishCount) {
    Fields = {MakeField(1, "ID", dtInteger), MakeField(2, "Name", dtString, 20),
              MakeField(3, "Photo", dtBlob, 0, subGraphic)};
    MakeMealsTable(
        Directory, "Dishes", Fields, Count,
        [](TCairnCursor& Cursor, std::vector<uint8_t>& Record, int32_t Id) {
          PutInteger(Cursor, Record, 1, Id);
          const std::string Name = "Dish " + std::to_string(Id);
          Cursor.PutField(2, Record,
                          std::span(reinterpret_cast<const uint8_t*>(Name.data()), Name.size()));
        },
        [&](TCairnCursor& Cursor) {
          RecordSize = Cursor.RecordSize();
          int32_t Handle = 0;
          Cursor.AddFilter("ID > 2", nullptr, false, {}, false, false, false, false, Handle);
          TCairnExprTree Copy(CopyExprTokens(Cursor.FindFilter(Handle)->FilterTokens()));
          PackExprTokens(Copy.get(), PackedFilter);
          DowngradeExprTokenTypes(Copy.get());
          PackExprTokens(Copy.get(), PackedOldFilter);
        });
  }
};

// The client's view of one server cursor: its handle and the position the last reply gave.
struct TWireCursor {
  int32_t Handle = 0;
  std::vector<uint8_t> Bookmark;
  bool Bof = true;
  bool Eof = false;
  int32_t RecordNumber = 0;
  int32_t RecordCount = 0;

  void PackPosition(TCairnRequestBuilder& R) const {
    R.PackInt32(Handle);
    R.Pack(Bookmark);
    R.PackBoolean(Bof);
    R.PackBoolean(Eof);
  }
  // The position block, as the client's cursor takes it.
  void UnpackPosition(TCairnReplyReader& R) {
    RecordNumber = R.UnpackInt32();
    R.UnpackInt32();
    RecordCount = R.UnpackInt32();
    for (int32_t I = 0; I < 4; ++I) R.Skip();
    Bookmark = R.UnpackBytes(256);
    Bof = R.UnpackBoolean();
    Eof = R.UnpackBoolean();
  }
};

class CursorRequests : public TWireFixture {
 protected:
  virtual int32_t Records() const { return DishCount; }
  void SetUp() override {
    std::filesystem::create_directories(MealsDirectory());
    Dishes.Create(MealsDirectory() + "/", Records());
    StartServer();
  }

  void AddUser(const std::string& Name, int32_t Rights) { AddMealsUser(Name, "pw", Rights); }

  int32_t OpenMeals(TWireClient& Client) {
    const TWireReply Opened = Client.Call(REQUEST_OPENDATADIR, [](TCairnRequestBuilder& R) {
      R.PackString("Meals");
      R.PackBoolean(false);
    });
    EXPECT_EQ(Opened.ResultCode, 0);
    return Opened.Reader().UnpackInt32();
  }

  // A cursor made and opened on Dishes; Description tells whether the reply described the table.
  TWireCursor OpenDishes(TWireClient& Client, int32_t Database, bool* Description = nullptr,
                         bool* ReadOnly = nullptr, int64_t Version = 45000) {
    TWireCursor Cursor;
    const TWireReply Made =
        Client.Call(REQUEST_CREATECURSOR, [&](TCairnRequestBuilder& R) { R.PackInt32(Database); });
    EXPECT_EQ(Made.ResultCode, 0);
    Cursor.Handle = Made.Reader().UnpackInt32();
    const TWireReply Opened = Client.Call(REQUEST_OPENCURSOR, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Cursor.Handle);
      R.PackString("Dishes");
      R.PackBoolean(false);
      R.PackBoolean(false);
    });
    EXPECT_EQ(Opened.ResultCode, 0) << Opened.ErrorMessage();
    TReplyItems R = Opened.Reader();
    // The description begins with two flags and the 512-byte data header; the position block
    // with a 4-byte record number.
    const std::size_t Start = R.Position();
    const std::size_t FirstLength = GetU32LE(Opened.Message, Start);
    const bool Described = FirstLength == 1;
    if (Description != nullptr) *Description = Described;
    if (Described) {
      const bool TableReadOnly = R.UnpackBoolean();
      if (ReadOnly != nullptr) *ReadOnly = TableReadOnly;
      EXPECT_FALSE(R.UnpackBoolean());
      EXPECT_EQ(R.UnpackBytes(1024).size(), 512u);
      if (Version >= 41600) EXPECT_EQ(R.UnpackString(), "");  // no password travels back
      for (std::size_t I = 0; I < Dishes.Fields.size(); ++I)
        EXPECT_EQ(R.UnpackBytes(1024).size(), 768u);
      EXPECT_EQ(R.UnpackBytes(1024).size(), 512u);  // index header
      EXPECT_EQ(R.UnpackBytes(1024).size(), 768u);  // the primary index
      EXPECT_EQ(R.UnpackBytes(1024).size(), 768u);  // the full-text index
      EXPECT_EQ(R.UnpackBytes(1024).size(), 512u);  // BLOB header
    }
    Cursor.UnpackPosition(R);
    EXPECT_EQ(R.UnpackInt32(), 0);  // the primary index
    EXPECT_EQ(R.Remaining(), 0u);
    return Cursor;
  }

  TWireReply Navigate(TWireClient& Client, TWireCursor& Cursor, uint16_t Code) {
    TWireReply Reply =
        Client.Call(Code, [&](TCairnRequestBuilder& R) { R.PackInt32(Cursor.Handle); });
    EXPECT_EQ(Reply.ResultCode, 0);
    TReplyItems R = Reply.Reader();
    Cursor.UnpackPosition(R);
    return Reply;
  }

  struct TRecordEntry {
    int32_t Result = 0;
    int32_t RecordNumber = 0;
    std::vector<uint8_t> Record;
  };
  std::vector<TRecordEntry> NextRecords(TWireClient& Client, TWireCursor& Cursor, int32_t Count,
                                        uint16_t Code = REQUEST_GETNEXTRECORD) {
    const TWireReply Reply = Client.Call(Code, [&](TCairnRequestBuilder& R) {
      Cursor.PackPosition(R);
      R.PackInt32(Count);
    });
    EXPECT_EQ(Reply.ResultCode, 0) << Reply.ErrorMessage();
    std::vector<TRecordEntry> Entries;
    TReplyItems R = Reply.Reader();
    while (R.Remaining() > 0) {
      TRecordEntry Entry;
      Entry.Result = R.UnpackInt32();
      Cursor.UnpackPosition(R);
      Entry.RecordNumber = Cursor.RecordNumber;
      Entry.Record = R.UnpackBytes(Dishes.RecordSize);
      Entries.push_back(std::move(Entry));
    }
    return Entries;
  }

  TWireReply CurrentRecord(TWireClient& Client, TWireCursor& Cursor,
                           std::vector<uint8_t>* Record = nullptr) {
    TWireReply Reply = Client.Call(REQUEST_GETCURRECORD, [&](TCairnRequestBuilder& R) {
      Cursor.PackPosition(R);
      R.Pack(std::vector<uint8_t>(Dishes.RecordSize, 0));
      R.PackBoolean(false);
    });
    if (Reply.ResultCode == 0) {
      TReplyItems R = Reply.Reader();
      EXPECT_EQ(R.UnpackInt32(), 0);
      Cursor.UnpackPosition(R);
      if (Record != nullptr) *Record = R.UnpackBytes(Dishes.RecordSize);
    }
    return Reply;
  }

  int32_t IdOf(const std::vector<uint8_t>& Record) const {
    return GetI32LE(Record, Dishes.Fields[0].Offset + 1u);
  }
  std::string NameOf(const std::vector<uint8_t>& Record) const {
    const char* At = reinterpret_cast<const char*>(&Record[Dishes.Fields[1].Offset + 1u]);
    return std::string(At, strnlen(At, Dishes.Fields[1].DataSize));
  }
  void SetName(std::vector<uint8_t>& Record, std::string_view Name) const {
    const std::size_t At = Dishes.Fields[1].Offset;
    std::fill_n(Record.begin() + static_cast<std::ptrdiff_t>(At + 1), Dishes.Fields[1].DataSize, 0);
    Record[At] = 1;
    std::memcpy(&Record[At + 1], Name.data(), Name.size());
  }

  // Opens the photo of the record (its slot then names the server's buffer).
  std::vector<uint8_t> OpenPhoto(TWireClient& Client, const TWireCursor& Cursor,
                                 std::vector<uint8_t>& Record, uint8_t Mode) {
    const TWireReply Reply = Client.Call(REQUEST_OPENBLOB, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Cursor.Handle);
      R.PackUInt16(3);
      R.Pack(Record);
      R.PackByte(Mode);
      R.PackBoolean(false);
      R.PackBoolean(false);
    });
    EXPECT_EQ(Reply.ResultCode, 0) << Reply.ErrorMessage();
    TReplyItems R = Reply.Reader();
    Record = R.UnpackBytes(Dishes.RecordSize);
    const int32_t Size = R.UnpackInt32();
    return Size > 0 ? R.UnpackBytes(static_cast<std::size_t>(Size)) : std::vector<uint8_t>{};
  }
  int32_t PhotoHandle(const std::vector<uint8_t>& Record) const {
    return -GetI32LE(Record, Dishes.Fields[2].Offset + 1u);
  }

  // Sends the request and serves its callbacks (kind and payload to OnCallback, which may
  // answer) until the request's own reply comes; the kinds seen, in order.
  using TCallbackHandler = std::function<void(uint16_t Kind, TCairnReplyReader& Payload)>;
  TWireReply CallServingCallbacks(TWireClient& Client, const TCairnRequestBuilder& Sent,
                                  const TCallbackHandler& OnCallback,
                                  std::vector<uint16_t>* Kinds = nullptr) {
    Client.Send(Sent);
    for (;;) {
      std::optional<TWireReply> Message = Client.Receive();
      if (!Message.has_value()) {
        ADD_FAILURE() << "no reply came";
        return {};
      }
      if (Message->ResultCode != CAIRN_REMOTECALLBACK) return std::move(*Message);
      TReplyItems R = Message->Reader();
      const uint16_t Kind = R.UnpackUInt16();
      if (Kinds != nullptr) Kinds->push_back(Kind);
      if (OnCallback) OnCallback(Kind, R);
    }
  }
  // A main connection of a client of the version, logged in as Admin.
  std::unique_ptr<TWireClient> AdminOfVersion(int64_t Version) {
    auto Client = std::make_unique<TWireClient>(Server.MainPort(), Version);
    EXPECT_EQ(Client->Connect().ResultCode, 0);
    EXPECT_EQ(Client->Login("Admin", testing::TestAdminPassword).ResultCode, 0);
    return Client;
  }

  TDishes Dishes;
};

}  // namespace
}  // namespace cairn::server

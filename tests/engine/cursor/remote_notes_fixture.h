#pragma once
// A remote cursor on the table "Notes" (ID INTEGER, Notes MEMO unless a test names other fields)
// over a scripted server: the
// table manager holds the definitions the server would have sent, and the cursor has remote id
// 77 and stands in physical order.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/cursor/cursor.h"
#include "tests/engine/cursor/cursor_test_helpers.h"
#include "tests/engine/cursor/fake_remote_session.h"

namespace cairn::testing {

class RemoteNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db.Session().FIsRemote = true;
    std::vector<TCairnFieldDefinition> fields = NotesFields();
    LayOutFields(fields);
    Table = Db.Database().OpenTable("Notes");
    Table->DataFile().SetFieldDefinitions(fields);
    Session.Reply(TReplyItems().Int32(77));
    Cursor = std::make_unique<TCairnCursor>(Db.Database(), false, &Session);
    Cursor->SetTableName("Notes");
    Session.Reply(Info(1, 1).Int32(PhysicalOrderPos));
    Cursor->OpenCursor();
    Session.Sent.clear();
  }
  // A remote table manager holds what the server tells it; here the definitions are set
  // directly.
  virtual std::vector<TCairnFieldDefinition> NotesFields() const {
    return {MakeField(1, "ID", dtInteger), MakeField(2, "Notes", dtBlob, 0, subMemo)};
  }
  void TearDown() override {
    Session.Reply();
    Cursor->CloseCursor();
    Session.Reply();
    Cursor.reset();
    Db.Database().CloseTable(Table);
    Db.Session().FIsRemote = false;
  }
  // The cursor info of a position on record Number (physical order: the bookmark is the number).
  static TReplyItems Info(int32_t Sequence, int32_t Number, bool Eof = false) {
    return TReplyItems().CursorInfo(Sequence, Number, 3, {static_cast<uint8_t>(Number), 0, 0, 0},
                                    false, Eof);
  }
  std::vector<uint8_t> Records(int32_t Count, uint8_t Fill) const {
    return std::vector<uint8_t>(Cursor->RecordSize() * static_cast<size_t>(Count), Fill);
  }

  TCursorDatabase Db;
  TFakeRemoteSession Session;
  TCairnTableManager* Table = nullptr;
  std::unique_ptr<TCairnCursor> Cursor;
};

}  // namespace cairn::testing

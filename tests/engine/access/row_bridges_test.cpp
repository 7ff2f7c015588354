// The engine's row triggers and row errors reach the application's handlers with a record
// component of the cursor's own, in edit before a write so that the handler can change the row;
// the error handler's answer decides what the engine does, and a retry finds the record still
// in edit. The replacing hooks (compression, cipher, full-text filters) reach the engine
// component's events while they are set and give the engine its own work back when cleared.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/access/engine_bridges.h"
#include "engine/access/params.h"
#include "engine/access/record_data_set.h"
#include "engine/storage/engine_events.h"
#include "engine/storage/errors.h"
#include "engine/storage/text_indexing.h"
#include "tests/engine/access/data_set_edit_fixture.h"

namespace cairn::testing {
namespace {

// Drives the storage engine's cursor directly and compares the row passed in, the record a bridge
// handler saw and the row stored afterwards. AppendRecord, ModifyRecord and DeleteRecord fire the
// row triggers; NewRow and RowOf prepare the buffers and KindOf reads the result back. One cursor
// does both the writing and the looking up, so a lookup between RowOf and its write would move it
// off the row. ServerBridges treats the server notifications the same way, calling the server
// admin object without a connection.
class RowBridges : public MenuTest {
 protected:
  void SetUp() override {
    CreateMenu({{"SMITH PIE", 1, "flaky crust"}});
    Cursor = std::make_unique<TCairnCursor>(*Database.Handle());
    Cursor->SetTableName("Menu");
    Cursor->OpenCursor();
  }
  void TearDown() override { Cursor->CloseCursor(); }

  TCairnEngineBridges& Bridges() { return EngineInstance()->Bridges(); }

  // Builds a record buffer without storing it: InitRecord prepares the zeroed buffer, then field 2
  // takes the bytes of the name, without a terminator, and field 3 the kind as two little-endian
  // bytes, so 5 becomes 05 00. The row reaches the table when the caller passes the buffer to
  // AppendRecord.
  std::vector<uint8_t> NewRow(std::string_view Name, int16_t Kind) {
    std::vector<uint8_t> record(Cursor->RecordSize(), 0);
    Cursor->InitRecord(record);
    Cursor->PutField(
        2, record,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Name.data()), Name.size()));
    uint8_t k[2];
    PutU16LE(k, 0, static_cast<uint16_t>(Kind));
    Cursor->PutField(3, record, std::span<const uint8_t>(k, 2));
    return record;
  }
  // The stored row of that name, the cursor standing on it; none when there is none.
  std::optional<std::vector<uint8_t>> FindRow(std::string_view Name) {
    std::vector<uint8_t> record(Cursor->RecordSize(), 0);
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(record) == 0) {
      // The conversion to std::string stops at the first zero byte. A fresh zeroed buffer for each
      // row keeps the tail of a longer name read before out of a shorter one.
      std::vector<uint8_t> name(21, 0);
      bool blank = true;
      Cursor->GetField(2, record, name, blank);
      if (!blank && std::string(reinterpret_cast<const char*>(name.data())) == Name) return record;
    }
    return std::nullopt;
  }
  // The kind of the row of that name, or -1 when there is none.
  int32_t KindOf(std::string_view Name) {
    const std::optional<std::vector<uint8_t>> record = FindRow(Name);
    if (!record) return -1;
    std::vector<uint8_t> kind(2, 0);
    bool blank = true;
    Cursor->GetField(3, *record, kind, blank);
    // The signed cast brings a negative kind back as it was written: FF FF reads as 65535 and
    // becomes -1. A stored kind of -1 would look like a missing row, so the tests use positive
    // kinds.
    return static_cast<int16_t>(GetU16LE(kind, 0));
  }
  // The row of that name as a writer holds it, its edit started.
  std::vector<uint8_t> RowOf(std::string_view Name) {
    std::optional<std::vector<uint8_t>> record = FindRow(Name);
    if (!record) {
      // A fatal assertion cannot be used in a function that returns a value, so the failure is
      // recorded and a zeroed record of the right size lets the caller run on.
      ADD_FAILURE() << "no row " << Name;
      return std::vector<uint8_t>(Cursor->RecordSize(), 0);
    }
    // The edit starts here: the cursor keeps the row as it was for the old values.
    EXPECT_EQ(Cursor->GetCurrentRecord(*record, true), 0);
    return *record;
  }

  std::unique_ptr<TCairnCursor> Cursor;
};

// Follows the kind of one row: NewRow gives 1, the before-insert handler makes it 7 and the
// before-update handler adds 1, so 8 is stored. The handlers collect the addresses of their
// records to show that the calls share one component.
TEST_P(RowBridges, BeforeTriggersChangeTheRowAfterTriggersSeeItWritten) {
  std::vector<std::string> seen;
  std::vector<TCairnRecordWrapper*> records;
  TCairnSession* wrapperSession = nullptr;
  Bridges().SetBeforeInsertTrigger([&](TCairnEngineInstance& Sender, TCairnSession& S,
                                       TCairnDatabase& D, std::string_view Table,
                                       TCairnRecordWrapper& R) {
    EXPECT_EQ(&Sender, EngineInstance());
    EXPECT_EQ(D.Handle(), Database.Handle());
    wrapperSession = &S;
    EXPECT_TRUE(R.InRecordEdit());
    seen.push_back("before insert " + std::string(Table) + " " +
                   R.GetFieldValue("Name").AsString());
    R.SetFieldValue("Kind", 7);
    records.push_back(&R);
  });
  Bridges().SetAfterInsertTrigger([&](TCairnEngineInstance&, TCairnSession&, TCairnDatabase&,
                                      std::string_view, TCairnRecordWrapper& R) {
    EXPECT_FALSE(R.InRecordEdit());
    seen.push_back("after insert " + std::to_string(R.RecNo()) + " " +
                   std::to_string(R.GetFieldValue("Kind").AsInteger()));
    records.push_back(&R);
  });
  Bridges().SetBeforeUpdateTrigger([&](TCairnEngineInstance&, TCairnSession&, TCairnDatabase&,
                                       std::string_view, TCairnRecordWrapper& R) {
    EXPECT_TRUE(R.InRecordEdit());
    R.SetFieldValue("Kind", R.GetFieldValue("Kind").AsInteger() + 1);
    records.push_back(&R);
  });
  // The row being deleted still shows its memo: the cursor read its own copy first.
  Bridges().SetBeforeDeleteTrigger([&](TCairnEngineInstance&, TCairnSession&, TCairnDatabase&,
                                       std::string_view, TCairnRecordWrapper& R) {
    seen.push_back("before delete " + R.GetFieldValue("Name").AsString() + " " +
                   R.GetFieldValue("Notes").AsString());
  });

  std::vector<uint8_t> row = NewRow("SCONE", 1);
  Cursor->AppendRecord(row);
  EXPECT_EQ(KindOf("SCONE"), 7);
  // The buffer from the insert is not used again: KindOf has moved the cursor, and RowOf both
  // returns it to the row and starts the edit that ModifyRecord completes.
  std::vector<uint8_t> scone = RowOf("SCONE");
  Cursor->ModifyRecord(scone);
  EXPECT_EQ(KindOf("SCONE"), 8);
  std::vector<uint8_t> pie = RowOf("SMITH PIE");
  Cursor->DeleteRecord(pie);
  EXPECT_EQ(KindOf("SMITH PIE"), -1);

  EXPECT_EQ(seen, (std::vector<std::string>{"before insert Menu SCONE", "after insert 2 7",
                                            "before delete SMITH PIE flaky crust"}));
  // One record component for the cursor, and a session component that is not the program's.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], records[1]);
  EXPECT_EQ(records[1], records[2]);
  ASSERT_NE(wrapperSession, nullptr);
  EXPECT_NE(wrapperSession, Database.Session());
  // The component differs from the program's, yet it stands on the same session manager, so a
  // handler works within the engine session the database belongs to.
  EXPECT_EQ(wrapperSession->SessionManager(), &Database.Handle()->SessionManager());
}

// Checks where OldValue comes from. RowOf starts the edit and with it the copy of the row as it
// was; WriteWholeBlob then replaces the memo before ModifyRecord fires the trigger, so "flaky
// crust" has to come from that older copy.
TEST_P(RowBridges, UpdateHandlersReadTheOldMemoAfterTheWriteReplacedIt) {
  std::vector<std::string> seen;
  Bridges().SetAfterUpdateTrigger([&](TCairnEngineInstance&, TCairnSession&, TCairnDatabase&,
                                      std::string_view, TCairnRecordWrapper& R) {
    TField* notes = R.FieldByName("Notes");
    seen.push_back(notes->OldValue().AsString() + " -> " + notes->AsString());
  });
  std::vector<uint8_t> pie = RowOf("SMITH PIE");
  const std::string text = "short";
  Cursor->WriteWholeBlob(4, pie, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  Cursor->ModifyRecord(pie);
  EXPECT_EQ(seen, (std::vector<std::string>{"flaky crust -> short"}));
}

// Two exceptions leave a before-insert handler. The runtime_error reaches the caller as an engine
// error with code CAIRN_TRIGGERERROR that carries the table name and the original text; the
// engine's own error keeps its code, CAIRN_KEYVIOL. In both cases no row may be stored and the
// record must be out of edit.
TEST_P(RowBridges, PlainExceptionsBecome11314EngineErrorsPassUnchanged) {
  const struct {
    const char* What;
    std::function<void()> Raise;
    uint16_t Code;
    std::string Text;
  } cases[] = {
      {"plain", [] { throw std::runtime_error("no scones today"); }, CAIRN_TRIGGERERROR,
       "no scones today"},
      {"engine", [] { GetEngineManager().RaiseError(CAIRN_KEYVIOL); }, CAIRN_KEYVIOL, ""},
  };
  TCairnRecordWrapper* record = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Bridges().SetBeforeInsertTrigger([&](TCairnEngineInstance&, TCairnSession&, TCairnDatabase&,
                                         std::string_view, TCairnRecordWrapper& R) {
      record = &R;
      // Changes the row before raising, so the record has an unfinished edit when the exception
      // leaves the handler; the checks below show that neither the row nor the edit remains.
      R.SetFieldValue("Kind", 9);
      c.Raise();
    });
    std::vector<uint8_t> row = NewRow("SCONE", 1);
    try {
      Cursor->AppendRecord(row);
      ADD_FAILURE() << "the insert went through";
    } catch (const ECairnEngineError& E) {
      EXPECT_EQ(E.ErrorCode(), c.Code);
      EXPECT_NE(std::string(E.what()).find(c.Text), std::string::npos) << E.what();
      if (c.Code == CAIRN_TRIGGERERROR) {
        EXPECT_EQ(E.ErrorTableName(), "Menu");
        EXPECT_EQ(E.ErrorMessage(), c.Text);
      }
    }
    EXPECT_EQ(KindOf("SCONE"), -1);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->InRecordEdit());
  }
}

// One insert hits the unique index under three answers: daFail passes the engine's error on to the
// caller, daAbort turns it into EAbort, and daRetry runs the insert again, before trigger
// included.
TEST_P(RowBridges, TheErrorHandlersAnswerDecidesAndARetryKeepsTheRecordInEdit) {
  // A second "SMITH PIE" breaks the unique name index.
  const struct {
    TDataAction Action;
    uint16_t Code;  // 0: a silent abort
    int32_t Stored;
  } cases[] = {
      {daFail, CAIRN_KEYVIOL, -1},
      {daAbort, 0, -1},
      {daRetry, 0, 5},
  };
  // The cases share one table and their order counts: the retry leaves "SMITH PIE 1" stored, so a
  // failing case run after it would find kind 5 where it expects -1.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Action));
    std::vector<bool> beforeInEdit;
    std::vector<std::string> beforeNames;
    int32_t errors = 0;
    TCairnRecordWrapper* record = nullptr;
    Bridges().SetBeforeInsertTrigger([&](TCairnEngineInstance&, TCairnSession&, TCairnDatabase&,
                                         std::string_view, TCairnRecordWrapper& R) {
      beforeInEdit.push_back(R.InRecordEdit());
      beforeNames.push_back(R.GetFieldValue("Name").AsString());
    });
    Bridges().SetOnInsertError([&](TCairnEngineInstance&, TCairnSession&, TCairnDatabase&,
                                   std::string_view Table, TCairnRecordWrapper& R,
                                   const std::exception& E, TDataAction& Action) {
      ++errors;
      record = &R;
      EXPECT_EQ(Table, "Menu");
      // The action comes in as daFail, so a handler that leaves it alone lets the error through.
      EXPECT_EQ(Action, daFail);
      EXPECT_EQ(dynamic_cast<const ECairnEngineError&>(E).ErrorCode(), CAIRN_KEYVIOL);
      EXPECT_TRUE(R.InRecordEdit());
      // The retry mends the cause through the record.
      if (c.Action == daRetry) R.SetFieldValue("Name", "SMITH PIE " + std::to_string(errors));
      Action = c.Action;
    });
    std::vector<uint8_t> row = NewRow("SMITH PIE", 5);
    if (c.Code != 0)
      EXPECT_EQ(EngineErrorOf([&] { Cursor->AppendRecord(row); }), c.Code);
    else if (c.Action == daAbort)
      EXPECT_THROW(Cursor->AppendRecord(row), EAbort);
    else
      Cursor->AppendRecord(row);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(KindOf("SMITH PIE 1"), c.Stored);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->InRecordEdit());
    if (c.Action == daRetry) {
      // The trigger ran twice, first with the clashing name and then with the mended one, so the
      // second attempt uses what the error handler wrote into the record.
      EXPECT_EQ(beforeInEdit, (std::vector<bool>{true, true}));
      EXPECT_EQ(beforeNames, (std::vector<std::string>{"SMITH PIE", "SMITH PIE 1"}));
    } else {
      EXPECT_EQ(beforeInEdit.size(), 1u);
    }
  }
}

// Calls the engine's hooks straight from the test, without writing rows or building an index: set
// an event, see its result come through the hook, then clear it with an empty function.
TEST_P(RowBridges, ReplacingHooksReachTheEventsWhileTheyAreSet) {
  const std::vector<uint8_t> plain(200, 'a');
  std::vector<uint8_t> packed;
  TCairnCodecHooks& codec = Manager().CodecHooks();
  codec.Compress(plain, 6, packed);
  const std::vector<uint8_t> zlib = packed;

  int32_t compressed = 0;
  Bridges().SetOnCompress([&](TCairnEngineInstance& Sender, std::span<const uint8_t> In,
                              uint8_t Level, std::vector<uint8_t>& Out) {
    EXPECT_EQ(&Sender, EngineInstance());
    EXPECT_EQ(Level, 6);
    ++compressed;
    Out.assign(In.begin(), In.begin() + 3);
  });
  codec.Compress(plain, 6, packed);
  EXPECT_EQ(compressed, 1);
  EXPECT_EQ(packed, std::vector<uint8_t>(3, 'a'));
  // Cleared: zlib again, whose stream decompresses without an event.
  Bridges().SetOnCompress({});
  codec.Compress(plain, 6, packed);
  EXPECT_EQ(compressed, 1);
  // Input and level are those of the first call, so the stream must match it byte for byte;
  // compressed staying at 1 shows that the handler was not asked.
  EXPECT_EQ(packed, zlib);
  std::vector<uint8_t> unpacked;
  codec.Decompress(packed, unpacked);
  EXPECT_EQ(unpacked, plain);

  // The cipher events: a state of the handler's making, blocks turned by it.
  Bridges().SetOnCryptoInit([](TCairnEngineInstance&, std::span<const uint8_t> Key,
                               TCairnCryptoData& Out) { Out.assign(1, Key[0]); });
  Bridges().SetOnEncryptBlock(
      [](TCairnEngineInstance&, std::span<uint8_t> Data, std::span<uint8_t, 8> Block) {
        for (uint8_t& b : Block) b ^= Data[0];
      });
  const std::vector<uint8_t> key(16, 0x5A);
  // The handler's state is one byte, the first of the key, and the block handler XORs with it: a
  // zero block becomes eight bytes of 0x5A.
  TCairnCryptoData state = codec.CryptoInit(key);
  EXPECT_EQ(state, TCairnCryptoData(1, 0x5A));
  std::array<uint8_t, 8> block{};
  codec.EncryptBlock(state, block);
  EXPECT_EQ(block, (std::array<uint8_t, 8>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
  // The two are cleared together, because EncryptBlock works on the state that CryptoInit made,
  // and a one-byte state suits the handler's cipher alone.
  Bridges().SetOnCryptoInit({});
  Bridges().SetOnEncryptBlock({});
  // The size tells who answered: the handler's state has one byte, the engine's own more than
  // 1000.
  EXPECT_GT(codec.CryptoInit(key).size(), 1000u);

  // The full-text filters get the engine's texts and hand theirs back.
  Bridges().SetOnTextIndexFilter(
      [](TCairnEngineInstance&, std::string_view Table, std::string_view Field, std::string& Text) {
        Text = std::string(Table) + "." + std::string(Field) + ":" + Text;
      });
  Bridges().SetOnTextIndexTokenFilter([](TCairnEngineInstance&, std::string_view, std::string_view,
                                         std::string_view Token,
                                         bool& Include) { Include = Token != "the"; });
  const TCairnTextIndexing& text = Manager().TextIndexing();
  // Unlike the codec hooks, the text hooks are function objects that are empty while no event is
  // set. The checks after clearing therefore look for emptiness and do not call them.
  ASSERT_TRUE(text.OnTextIndexFilter());
  std::string filtered = "pie";
  text.OnTextIndexFilter()("Menu", "Notes", filtered);
  EXPECT_EQ(filtered, "Menu.Notes:pie");
  bool include = true;
  text.OnTextIndexTokenFilter()("Menu", "Notes", "the", include);
  EXPECT_FALSE(include);
  Bridges().SetOnTextIndexFilter({});
  Bridges().SetOnTextIndexTokenFilter({});
  EXPECT_FALSE(text.OnTextIndexFilter());
  EXPECT_FALSE(text.OnTextIndexTokenFilter());
}

// The engine's bridges are the local engine's: on a remote session the server's run instead.
INSTANTIATE_FOR_LOCAL_SESSION(RowBridges);

}  // namespace
}  // namespace cairn::testing

namespace cairn::testing {
namespace {

class ServerBridges : public TComponentsTest {
 protected:
  ServerBridges() { Engine().SetEngineType(etServer); }
  TCairnEngineBridges& Bridges() { return EngineInstance()->Bridges(); }
};

// Runs the notifications first without handlers and then with them. The user data shows the
// ownership: the connect handler creates the object, ServerConnect returns it to the caller, login
// borrows the plain pointer, and logout gets the owning pointer by reference so that its handler
// can release the object.
TEST_F(ServerBridges, NotificationsReachTheHandlersAndLeaveOutputsAloneWithoutOne) {
  TCairnServerAdmin& admin = Manager().ServerAdmin();
  // No handlers yet: the outputs stay as the engine gave them.
  bool completed = false;
  admin.ServerScheduledEvent("Nightly", completed);
  EXPECT_FALSE(completed);
  EXPECT_EQ(admin.ServerConnect(true, "10.0.0.7"), nullptr);
  EXPECT_EQ(admin.GetServerLogCount(), 0);

  std::vector<std::string> seen;
  Bridges().SetOnServerConnect([&](TCairnEngineInstance& Sender, bool Encrypted,
                                   std::string_view Address, TCairnServerUserData& UserData) {
    EXPECT_EQ(&Sender, EngineInstance());
    seen.push_back("connect " + std::string(Address) + (Encrypted ? " encrypted" : ""));
    UserData = std::make_unique<TCairnBaseObject>();
  });
  Bridges().SetOnServerLogin(
      [&](TCairnEngineInstance&, std::string_view User, TCairnBaseObject* UserData) {
        seen.push_back("login " + std::string(User) + (UserData != nullptr ? " with data" : ""));
      });
  Bridges().SetOnServerLogout(
      [&](TCairnEngineInstance&, TCairnServerUserData& UserData) { UserData.reset(); });
  Bridges().SetOnServerLogCount([](TCairnEngineInstance&, int32_t& Count) { Count = 12; });
  Bridges().SetOnServerScheduledEvent(
      [&](TCairnEngineInstance&, std::string_view Name, bool& Completed) {
        seen.push_back("event " + std::string(Name));
        Completed = true;
      });

  TCairnServerUserData data = admin.ServerConnect(true, "10.0.0.7");
  ASSERT_NE(data, nullptr);
  admin.ServerLogin("Cook", data.get());
  admin.ServerLogout(data);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(admin.GetServerLogCount(), 12);
  admin.ServerScheduledEvent("Nightly", completed);
  EXPECT_TRUE(completed);
  EXPECT_EQ(seen, (std::vector<std::string>{"connect 10.0.0.7 encrypted", "login Cook with data",
                                            "event Nightly"}));
}

// Follows one value: Count 21 is packed, handed to ServerProcedure, read by the handler from
// RemoteParams, doubled to 42 and unpacked from the output buffers. The handler's session
// component is separate from program but stands on the same session manager, so its progress
// report reaches the event set on that manager.
TEST_F(ServerBridges, AProcedureReadsAndWritesTheWrapperSessionsRemoteParams) {
  TCairnSession program;
  program.SetSessionName("Program");
  program.Open();
  TCairnSessionManager* manager = program.SessionManager();
  std::vector<std::string> progress;
  manager->SetOnProcedureProgress([&](std::string_view Status, uint16_t Percent, bool& Abort) {
    progress.push_back(std::string(Status) + " " + std::to_string(Percent));
    // The answer travels back through SendProcedureProgress into aborted. It is a request: the
    // procedure below carries on and its outputs still arrive.
    Abort = true;
  });
  TCairnSession* handed = nullptr;
  bool aborted = false;
  Bridges().SetOnServerProcedure(
      [&](TCairnEngineInstance& Sender, TCairnSession& Session, std::string_view Name) {
        EXPECT_EQ(&Sender, EngineInstance());
        EXPECT_EQ(Name, "Double");
        handed = &Session;
        TCairnParams& params = Session.RemoteParams();
        // Inputs and outputs share one parameter list, so the value is read before Clear. Without
        // Clear the input Count would stay in the list and three outputs would arrive instead of
        // two.
        const int32_t value = params.ParamByName("Count").AsInteger();
        Session.SendProcedureProgress("Doubling", 50, aborted);
        params.Clear();
        params.CreateParam(ftInteger, "Doubled").SetAsInteger(value * 2);
        params.CreateParam(ftBlob, "Note").SetAsBlob("twice");
      });

  // The input as the server hands it over: one integer parameter.
  TCairnParams inputs;
  inputs.CreateParam(ftInteger, "Count").SetAsInteger(21);
  TCairnProcedureParams in;
  inputs.PackParams(in);
  // ServerProcedure takes pointers to the definitions. They point into in.Definitions, so in must
  // stay alive and unchanged until the second call below.
  std::vector<const TCairnFieldDefinition*> definitions;
  for (const TCairnFieldDefinition& d : in.Definitions) definitions.push_back(&d);
  uint16_t outCount = 0, outBlobCount = 0;
  std::vector<TCairnFieldDefinition> outDefinitions;
  std::vector<uint8_t> outRecord;
  std::vector<std::vector<uint8_t>> outBlobs;
  Manager().ServerAdmin().ServerProcedure(manager, "Double", 1, definitions, in.RecordBuffer,
                                          in.BlobBuffers, outCount, outDefinitions, outRecord,
                                          outBlobCount, outBlobs);

  ASSERT_NE(handed, nullptr);
  EXPECT_NE(handed, &program);
  EXPECT_EQ(handed->SessionManager(), manager);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(progress, (std::vector<std::string>{"Doubling 50"}));
  ASSERT_EQ(outCount, 2);
  EXPECT_EQ(outBlobCount, 1);
  TCairnParams outputs;
  outputs.UnpackParams(outCount, outDefinitions, true, outRecord, outBlobs);
  EXPECT_EQ(outputs.ParamByName("Doubled").AsInteger(), 42);
  EXPECT_EQ(outputs.ParamByName("Note").AsBlob(), "twice");

  // Without a handler the outputs stay empty.
  Bridges().SetOnServerProcedure({});
  // The output variables still hold the results of the first call, so a count of 0 and an empty
  // record show that ServerProcedure resets them itself.
  Manager().ServerAdmin().ServerProcedure(manager, "Double", 1, definitions, in.RecordBuffer,
                                          in.BlobBuffers, outCount, outDefinitions, outRecord,
                                          outBlobCount, outBlobs);
  EXPECT_EQ(outCount, 0);
  EXPECT_TRUE(outRecord.empty());
  program.Close();
}

}  // namespace
}  // namespace cairn::testing

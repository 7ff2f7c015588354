// The remote branches of table maintenance: the bytes each request carries to the server, the
// version gates of the newer parameters, what the client keeps of the outcome, and the server's
// progress and data-loss callbacks served while a request runs.

#include <gtest/gtest.h>

#include "engine/cursor/cursor.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "tests/engine/cursor/cursor_test_helpers.h"
#include "tests/engine/cursor/fake_remote_session.h"

namespace cairn::testing {
namespace {

// Runs a cursor in remote mode against a scripted session, so that the tests can compare each
// request byte for byte and choose each answer. An answer has to be queued with Reply, and a
// server callback with Callback, before the call that will read it. The calls then leave their
// requests in Sent, where Last finds the newest one, and Packed builds the expected bytes with the
// same request builder. SetUp leaves the cursor unopened, and tests that need fields, indexes or a
// position call OpenCursor first.
class MaintenanceRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db.Session().FIsRemote = true;
    // Queued before the cursor is constructed, because the constructor already asks the server for
    // its remote id. The 77 given here is the number every expected request below starts with.
    Session.Reply(TReplyItems().Int32(77));
    Cursor = std::make_unique<TCairnCursor>(Db.Database(), false, &Session);
    Cursor->SetTableName("Clients");
    Cursor->SetExclusive(true);
    // Drops what the set-up sent, so that a test finds only its own requests and can check that
    // Sent is empty when a call is refused.
    Session.Sent.clear();
  }
  void TearDown() override {
    if (Cursor->IsOpen()) {
      // Closing an open cursor and destroying it are answered separately, hence one reply here and
      // another before the reset.
      Session.Reply();
      Cursor->CloseCursor();
    }
    Session.Reply();
    Cursor.reset();
    // Table is set only by OpenCursor and stays null in the tests of the closed table. The cursor
    // is gone by now, so the test's own hold on the table is the last to be given up.
    if (Table != nullptr) Db.Database().CloseTable(Table);
    Db.Session().FIsRemote = false;
  }

  // The cursor opened on a remote table of ID and Name, with ByName as its secondary index.
  void OpenCursor() {
    std::vector<TCairnFieldDefinition> fields = {MakeField(1, "ID", dtInteger),
                                                 MakeField(2, "Name", dtString, 20)};
    LayOutFields(fields);
    // The definitions are put in by hand before the cursor opens the same table name, so that its
    // lookups have something to find: GetFieldDefinitionByPos(2) gives Name, and DeleteIndex can
    // tell a known index name from an unknown one.
    Table = Db.Database().OpenTable("Clients");
    Table->DataFile().SetFieldDefinitions(fields);
    Table->DataFile().UpdateHeader(0, 0, 0, false, {}, "", 4096, 512, 0);
    // Position 0 is the primary index, on ID. The secondary index added next gets position 1, and
    // the full-text definition has a fixed position of its own.
    Table->IndexFile().SetIndexDefinition(0, MakeIndex("", fields, {1}, true));
    Table->IndexFile().AddSecondaryIndex(MakeIndex("ByName", fields, {2}, false));
    Table->IndexFile().SetIndexDefinition(FullTextIndexPos, EmptyFullTextIndexDefinition());
    // The test holds the table too; the server would open it exclusively.
    Cursor->SetExclusive(false);
    // The answer to opening has one more integer after the cursor info; the later maintenance
    // replies are the cursor info alone.
    Session.Reply(Info().Int32(0));
    Cursor->OpenCursor();
    Cursor->SetExclusive(true);
    Session.Sent.clear();
  }
  // The third number is the record count the client takes over. The closing true and false are the
  // BOF and EOF flags, which the next positional request carries back: a request after this reply
  // packs true, then false.
  static TReplyItems Info() {
    return TReplyItems().CursorInfo(1, 1, 3, {0, 0, 0, 0, 0}, true, false);
  }
  // What the positional requests start with: remote id, bookmark, BOF, EOF.
  void PackPosition(TCairnRequestBuilder& R) const {
    R.PackInt32(77);
    R.Pack(Cursor->BookmarkBuffer());
    R.PackBoolean(Cursor->Bof());
    R.PackBoolean(Cursor->Eof());
  }
  // Needs at least one request since Sent was last cleared, as back() on an empty vector is
  // undefined.
  const TSentRequest& Last() const { return Session.Sent.back(); }

  // Members are destroyed in reverse order, so the cursor, which holds a pointer to Session, goes
  // before Session and Db.
  TCursorDatabase Db;
  TFakeRemoteSession Session;
  std::unique_ptr<TCairnCursor> Cursor;
  TCairnTableManager* Table = nullptr;
};

TEST_F(MaintenanceRemoteTest, AClosedTablesHeaderAndPasswordComeFromTheServer) {
  TCairnDataHeader sent;
  sent.VersionNum = 6;
  sent.RecordCount = 12;
  sent.Description = "served";
  std::array<uint8_t, DataHeaderSize> bytes{};
  // The reply is made by the header's own writer, so the record count of 12 and the description
  // only come back if the client reads the same layout.
  sent.WriteTo(bytes);
  Session.Reply(TReplyItems().Bytes({bytes.begin(), bytes.end()}).Text("pw"));
  TCairnDataHeader header;
  std::string password;
  Cursor->GetDataHeader(header, password);
  EXPECT_EQ(Last().Code, REQUEST_GETDATAHEADER);
  EXPECT_EQ(Last().Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.PackString("Clients");
            }));
  EXPECT_EQ(header.RecordCount, 12);
  EXPECT_EQ(header.Description, "served");
  EXPECT_EQ(password, "pw");
  // A reply whose header is not 512 bytes is refused.
  Session.Reply(TReplyItems().Bytes({1, 2, 3}));
  EXPECT_EQ(CodeOf([&] { Cursor->GetDataHeader(header, password); }), CAIRN_UNCOMPRESS);
}

TEST_F(MaintenanceRemoteTest, DeleteRenameAndOptimizeNameTheClosedTable) {
  Session.Reply();
  Cursor->DeleteTable();
  EXPECT_EQ(Last().Code, REQUEST_DELETETABLE);
  EXPECT_EQ(Last().Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.PackString("Clients");
            }));
  Session.Reply();
  // Only the bare table name travels: the folder and the extension are taken off on the client,
  // and "dir\\Renamed.dat" is sent as "Renamed".
  Cursor->RenameTable("dir\\Renamed.dat");
  EXPECT_EQ(Last().Code, REQUEST_RENAMETABLE);
  EXPECT_EQ(Last().Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.PackString("Clients");
              R.PackString("Renamed");
            }));
  Session.Reply();
  // The cursor's own table name is unchanged by the rename, so this request and those after it
  // still say "Clients".
  EXPECT_EQ(Cursor->OptimizeTable("ByName", true, true), 0);
  EXPECT_EQ(Last().Code, REQUEST_OPTIMIZETABLE);
  EXPECT_EQ(Last().Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.PackString("Clients");
              R.PackString("ByName");
              R.PackBoolean(true);
              R.PackBoolean(true);
            }));
  // The server never recovers deleted records: that flag stays here.
  Session.Reply(TReplyItems().Byte(1));
  // Six flags go in and five go out. The single byte 1 of the reply comes back as the result true.
  EXPECT_TRUE(Cursor->RepairTable(false, true, false, true, true, true));
  EXPECT_EQ(Last().Code, REQUEST_REPAIRTABLE);
  EXPECT_EQ(Last().Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.PackString("Clients");
              R.PackBoolean(false);
              R.PackBoolean(true);
              R.PackBoolean(false);
              R.PackBoolean(true);
              R.PackBoolean(true);
            }));
  Session.Reply();
  Cursor->UpgradeTable(true, false);
  EXPECT_EQ(Last().Code, REQUEST_UPGRADETABLE);
  EXPECT_EQ(Last().Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.PackString("Clients");
              R.PackBoolean(true);
              R.PackBoolean(false);
            }));
  EXPECT_EQ(Session.Started, Session.Ended);
}

TEST_F(MaintenanceRemoteTest, AnAlterCarryingAPasswordNeedsAnEncryptedConnection) {
  std::vector<TCairnFieldDefinition> fields = {MakeField(1, "ID", dtInteger)};
  TCairnIndexDefinitions indexes{};
  TCairnTableOptions options;
  options.Encrypted = true;
  options.Password = "secret";
  options.LastAutoIncID = -1;
  // The refusal comes before anything is sent, so no reply is queued and Sent must stay empty: the
  // password never reaches the connection.
  EXPECT_EQ(
      CodeOf([&] { Cursor->AlterTable(options, {}, true, false, false, fields, 0, indexes); }),
      CAIRN_REMOTEENCRYPTREQ);
  EXPECT_TRUE(Session.Sent.empty());

  Session.Encrypted = true;
  Session.Reply();
  Cursor->AlterTable(options, {}, true, true, true, fields, 0, indexes);
  ASSERT_EQ(Last().Code, REQUEST_ALTERTABLE);
  TCairnNewTextIndexParams none;
  EXPECT_EQ(Last().Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.PackString("Clients");
              R.PackInt32(0);
              R.PackUInt16(0);
              R.PackUInt16(0);
              R.PackBoolean(true);
              R.PackString("secret");
              R.PackString("");
              R.PackInt32(4096);
              R.PackInt32(512);
              R.PackInt32(-1);
              R.PackInt32(-1);  // no stop-word list
              R.PackString("");
              R.PackString("");
              R.PackBoolean(true);
              R.PackBoolean(true);
              // No data-loss handler here: the server is not to ask.
              R.PackBoolean(false);
              // The field count comes first, then each field in its complete form.
              R.PackUInt16(1);
              std::array<uint8_t, FieldDefinitionSize> field{};
              fields[0].WriteTo(field, fiComplete);
              R.Pack(field);
              // No secondary indexes, matching the 0 passed to AlterTable. The primary and the
              // full-text definitions follow even so.
              R.PackByte(0);
              std::array<uint8_t, IndexDefinitionSize> index{};
              indexes[0].WriteTo(index);
              R.Pack(index);
              indexes[FullTextIndexPos].WriteTo(index);
              R.Pack(index);
            }));
}

TEST_F(MaintenanceRemoteTest, EmptyAndCopyTakeTheServersCursorInfoAndCopyDataIsGated) {
  OpenCursor();
  Session.Reply(TReplyItems().CursorInfo(0, 0, 0, {0, 0, 0, 0, 0}, true, true));
  Cursor->EmptyTable();
  EXPECT_EQ(Last().Code, REQUEST_EMPTYTABLE);
  // An open cursor is known to the server by its id, so the table name that the closed-table
  // requests carry is left out.
  EXPECT_EQ(Last().Parameters, Packed([](TCairnRequestBuilder& R) { R.PackInt32(77); }));
  EXPECT_EQ(Cursor->RecordCount(), 0);

  // One version on each side of the 43500 gate: 45000 gets the last flag, while for 43000 the
  // request ends one byte earlier.
  for (const int32_t version : {45000, 43000}) {
    Session.Version = version;
    Session.Reply(Info());
    Cursor->CopyTable("Other", "Copy", true, false, false);
    EXPECT_EQ(Last().Code, REQUEST_COPYTABLE);
    EXPECT_EQ(Last().Parameters, Packed([&](TCairnRequestBuilder& R) {
                R.PackInt32(77);
                R.PackString("Other");
                R.PackString("Copy");
                R.PackBoolean(true);
                R.PackBoolean(false);
                if (version >= 43500) R.PackBoolean(false);
              }))
        << version;
  }
}

TEST_F(MaintenanceRemoteTest, ImportAndExportSendTheirArgumentsForTheServersFile) {
  OpenCursor();
  // The second entry is a blank definition. It is sent like the first and counted, so the list
  // holds two.
  std::vector<TCairnFieldDefinition> fields = {*Cursor->GetFieldDefinitionByPos(2),
                                               TCairnFieldDefinition{}};
  auto packFields = [&](TCairnRequestBuilder& R) {
    R.PackUInt16(2);
    std::array<uint8_t, FieldDefinitionSize> bytes{};
    for (const TCairnFieldDefinition& field : fields) {
      field.WriteTo(bytes, fiComplete);
      R.Pack(bytes);
    }
  };
  for (const bool import : {true, false}) {
    Session.Reply(TReplyItems().CursorInfo(0, 0, 9, {0, 0, 0, 0, 0}, true, true));
    // Built before the call, since PackPosition reads the live cursor and this reply, unlike
    // Info(), ends in true, true. Built afterwards, it would describe the position after the
    // request.
    const auto expected = Packed([&](TCairnRequestBuilder& R) {
      PackPosition(R);
      R.PackString("in.txt");
      R.PackByte(';');
      packFields(R);
      R.PackString("dd.mm.yyyy");
      R.PackString("hh:mm");
      R.PackByte(',');
      // This is the first flag argument of either call, not a mark of the direction: the import
      // passes true and the export false. The direction shows only in the request code.
      R.PackBoolean(import);
      R.PackBoolean(true);
    });
    const int32_t result =
        import ? Cursor->ImportTable("in.txt", ';', fields, "dd.mm.yyyy", "hh:mm", ',', true, true)
               : Cursor->ExportTable("in.txt", ';', fields, "dd.mm.yyyy", "hh:mm", ',', false,
                                     true);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Last().Code, import ? REQUEST_IMPORTTABLE : REQUEST_EXPORTTABLE);
    EXPECT_EQ(Last().Parameters, expected) << import;
    EXPECT_EQ(Cursor->RecordCount(), 9);
  }
  EXPECT_EQ(Session.Started, Session.Ended);
}

TEST_F(MaintenanceRemoteTest, AnIndexBuildSendsItsDefinitionAndServesTheServersCallbacks) {
  OpenCursor();
  std::vector<uint16_t> progress;
  Cursor->SetOnProgress([&](uint16_t Percent) { progress.push_back(Percent); });
  std::vector<std::string> losses;
  Cursor->SetOnDataLost([&](uint8_t, std::string_view Context, bool& Continue, bool& StopAsking) {
    losses.emplace_back(Context);
    Continue = true;
    StopAsking = true;
  });
  TCairnIndexDefinition definition;
  definition.IndexName = "Unique";
  definition.KeyUnique = true;
  definition.KeyFields[0] = 2;
  // The queue is served in this order while the build waits for its final reply. Progress
  // callbacks get no answer, so of the three only the data-loss one adds a request to Sent.
  Session.Callback(CallbackProgress, TReplyItems().UInt16(50));
  // The last two bytes are the starting values of Continue and StopAsking, 1 and 0. The handler
  // sets both to true, so the 1 and 1 sent back show that its change to StopAsking reached the
  // answer.
  Session.Callback(CallbackDataLost, TReplyItems().Byte(1).Text("Unique").Byte(1).Byte(0));
  Session.Callback(CallbackProgress, TReplyItems().UInt16(100));
  Session.Reply(Info());
  Cursor->AddSecondaryIndex(definition, false, true, true);
  EXPECT_EQ(progress, (std::vector<uint16_t>{50, 100}));
  EXPECT_EQ(losses, std::vector<std::string>{"Unique"});
  // The request, then the answer to the data-loss callback.
  ASSERT_EQ(Session.Sent.size(), 2u);
  EXPECT_EQ(Session.Sent[0].Code, REQUEST_ADDSECONDARYINDEX);
  EXPECT_EQ(Session.Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
              PackPosition(R);
              std::array<uint8_t, IndexDefinitionSize> bytes{};
              definition.WriteTo(bytes);
              R.Pack(bytes);
              // The second of the three flags passed to AddSecondaryIndex; the first and the third
              // are not sent. The byte after it says that a data-loss handler is set.
              R.PackBoolean(true);
              R.PackBoolean(true);
            }));
  EXPECT_EQ(Session.Sent[1].Code, REQUEST_CALLBACKRESPONSE);
  EXPECT_EQ(Session.Sent[1].Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackByte(1);
              R.PackByte(1);
            }));
  // The client's copy of the index definitions has the new index.
  EXPECT_EQ(Cursor->IndexCount(), 2);
  // The count leaves out the primary index: ByName is at position 1 and the new index at 2.
  EXPECT_EQ(Cursor->GetIndexDefinition(2)->IndexName, "Unique");
}

TEST_F(MaintenanceRemoteTest, TheDataLossFlagIsSentOnlyToNewerServersAndOnlyWithAHandler) {
  OpenCursor();
  struct TCase {
    int32_t Version;
    bool Handler;
    std::optional<bool> Sent;
  };
  // A missing value in Sent means no byte at all, which differs from a false: the older server
  // gets a shorter request even though a handler is set.
  for (const TCase& test :
       {TCase{45000, false, false}, TCase{45000, true, true}, TCase{42000, true, std::nullopt}}) {
    Session.Version = test.Version;
    if (test.Handler)
      Cursor->SetOnDataLost([](uint8_t, std::string_view, bool&, bool&) {});
    else
      Cursor->SetOnDataLost({});
    TCairnIndexDefinition index;
    // The count grows with each pass, giving I1, I2 and I3, so no name is used twice.
    index.IndexName = "I" + std::to_string(Cursor->IndexCount());
    index.KeyFields[0] = 1;
    Session.Reply(Info());
    Cursor->AddSecondaryIndex(index, true, false, true);
    EXPECT_EQ(Last().Code, REQUEST_ADDSECONDARYINDEX);
    EXPECT_EQ(Last().Parameters, Packed([&](TCairnRequestBuilder& R) {
                PackPosition(R);
                std::array<uint8_t, IndexDefinitionSize> bytes{};
                index.WriteTo(bytes);
                R.Pack(bytes);
                R.PackBoolean(false);
                if (test.Sent) R.PackBoolean(*test.Sent);
              }))
        << test.Version << " " << test.Handler;
  }
}

TEST_F(MaintenanceRemoteTest, DeletingIndexesKeepsTheClientsDefinitionsInStep) {
  OpenCursor();
  // An unknown name is refused from the client's own definitions, without a request.
  EXPECT_EQ(CodeOf([&] { Cursor->DeleteIndex("Nothing"); }), CAIRN_INVALIDINDEXNAME);
  EXPECT_TRUE(Session.Sent.empty());
  Session.Reply(Info());
  // The name is matched without regard to case, and is sent as the caller wrote it rather than as
  // "ByName" is stored.
  Cursor->DeleteIndex("byname");
  EXPECT_EQ(Last().Code, REQUEST_DELETEINDEX);
  EXPECT_EQ(Last().Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              // Written out rather than taken from PackPosition: a cursor just opened has a
              // bookmark of zeros, as long as the key of its current index.
              R.Pack(std::vector<uint8_t>(Cursor->KeySize(), 0));
              R.PackBoolean(true);
              R.PackBoolean(false);
              R.PackString("byname");
            }));
  EXPECT_EQ(Cursor->IndexCount(), 0);
  EXPECT_EQ(Cursor->IndexPos(), 0);
  Session.Reply(Info());
  Cursor->DeleteAllIndexes();
  EXPECT_EQ(Last().Code, REQUEST_DELETEALLINDEXES);
  // The field-defined primary index is gone: the automatic one stands in its place.
  EXPECT_TRUE(Cursor->AutoPrimaryIndex());
}

}  // namespace
}  // namespace cairn::testing

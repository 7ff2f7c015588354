// Table maintenance requests against a child server over TCP: creating tables from the client's
// definitions, data headers, indexes, emptying, copying, optimising and verifying, each under
// its right and with the callbacks the client asks for.

#include "tests/engine/server/cursor_wire_fixture.h"

namespace cairn::server {
namespace {

// Orders: ID INTEGER (primary), Note VARCHAR(10).
struct TOrdersDefinition {
  std::vector<TCairnFieldDefinition> Fields;
  // Position 0 holds the primary index and FullTextIndexPos the full-text one. The positions
  // between them keep their default value, as the tests that use these definitions for a valid
  // table pack no secondary index.
  std::array<TCairnIndexDefinition, IndexDefinitionCount> Indexes{};

  // The fields are laid out before the index is made from them, so MakeIndex sees their final
  // layout. Keep that order when adding a field.
  TOrdersDefinition() {
    Fields = {cairn::testing::MakeField(1, "ID", dtInteger),
              cairn::testing::MakeField(2, "Note", dtString, 10)};
    cairn::testing::LayOutFields(Fields);
    Indexes[0] = cairn::testing::MakeIndex("", Fields, {1}, true);
    Indexes[FullTextIndexPos] = EmptyFullTextIndexDefinition();
  }
};

// The options, full-text parameters and definitions as the client's cursor packs them.
void PackTableOptions(TCairnRequestBuilder& R, const std::string& Description) {
  R.PackInt32(0);  // locale
  // The items have no tags, so their order is the format. This 1 and the 2 after it come back as
  // UserMajorVersion and UserMinorVersion in the data header that the creation test reads.
  R.PackUInt16(1);
  R.PackUInt16(2);
  R.PackBoolean(false);
  R.PackString("");
  R.PackString(Description);
  R.PackInt32(4096);
  R.PackInt32(512);
  R.PackInt32(0);
  R.PackInt32(-1);  // the engine's stop words
  R.PackString("");
  R.PackString("");
}

// Packs the field count, each field in a fixed-size block, the number of secondary indexes, the
// primary index with the secondaries, and last the full-text index. Secondaries counts neither the
// primary nor the full-text index: with 0, two index blocks still follow the count.
void PackDefinitions(TCairnRequestBuilder& R, const std::vector<TCairnFieldDefinition>& Fields,
                     const std::array<TCairnIndexDefinition, IndexDefinitionCount>& Indexes,
                     uint8_t Secondaries) {
  R.PackUInt16(static_cast<uint16_t>(Fields.size()));
  std::array<uint8_t, FieldDefinitionSize> Field{};
  for (const TCairnFieldDefinition& F : Fields) {
    F.WriteTo(Field, fiComplete);
    R.Pack(Field);
  }
  R.PackByte(Secondaries);
  std::array<uint8_t, IndexDefinitionSize> Index{};
  // The bound is inclusive because position 0 is the primary index: a count of 0 packs position 0
  // alone, a count of 2 packs positions 0 to 2.
  for (int32_t P = 0; P <= Secondaries; ++P) {
    Indexes[static_cast<std::size_t>(P)].WriteTo(Index);
    R.Pack(Index);
  }
  // The full-text definition goes out whether or not the table has such an index;
  // EmptyFullTextIndexDefinition stands for none.
  Indexes[FullTextIndexPos].WriteTo(Index);
  R.Pack(Index);
}

// ID INTEGER (primary), Size INTEGER.
std::vector<TCairnFieldDefinition> PortionFields() {
  std::vector<TCairnFieldDefinition> Fields = {cairn::testing::MakeField(1, "ID", dtInteger),
                                               cairn::testing::MakeField(2, "Size", dtInteger)};
  // Gives the fields their layout before anyone uses them, since both the table and the BySize
  // index definition are made from this list.
  cairn::testing::LayOutFields(Fields);
  return Fields;
}

// Portions with the sizes 10, 10 and 20.
void CreatePortions(const std::string& Directory) {
  std::vector<TCairnFieldDefinition> Fields = PortionFields();
  MakeMealsTable(Directory, "Portions", Fields, 3,
                 [](TCairnCursor& Cursor, std::vector<uint8_t>& Record, int32_t Id) {
                   PutInteger(Cursor, Record, 1, Id);
                   // Ids 1 and 2 get size 10 and id 3 gets 20, so ID stays unique while Size has
                   // exactly one duplicate.
                   PutInteger(Cursor, Record, 2, Id < 3 ? 10 : 20);
                 });
}

// Adds the table-level requests to the cursor fixture. Helpers that take a bare handle work on a
// cursor that need not have a table open; those that take a TWireCursor for index work also send
// its position, which must be current.
class MaintenanceRequests : public CursorRequests {
 protected:
  // The directory and the Portions table are made before the base SetUp runs, so the table is
  // already there for whatever the base fixture sets up. create_directories does not mind a
  // directory that exists.
  void SetUp() override {
    std::filesystem::create_directories(MealsDirectory());
    CreatePortions(MealsDirectory() + "/");
    CursorRequests::SetUp();
  }
  // Asks for a cursor on the database without naming a table, and returns its handle. The check is
  // an EXPECT because ASSERT macros need a function that returns void, so after a failure the test
  // still runs on.
  int32_t MakeCursor(TWireClient& Client, int32_t Database) {
    const TWireReply Made =
        Client.Call(REQUEST_CREATECURSOR, [&](TCairnRequestBuilder& R) { R.PackInt32(Database); });
    EXPECT_EQ(Made.ResultCode, 0);
    return Made.Reader().UnpackInt32();
  }
  // Hands back the whole reply instead of checking it, because one caller expects success and
  // another a refusal. The cursor only carries the request; the table is given by name.
  TWireReply CreateOrders(TWireClient& Client, int32_t Cursor, const std::string& Name,
                          bool Overwrite = false) {
    TOrdersDefinition Orders;
    return Client.Call(REQUEST_CREATETABLE, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Cursor);
      R.PackString(Name);
      R.PackBoolean(false);
      PackTableOptions(R, "Orders of the week");
      // The overwrite flag sits between the options and the definitions. An alter request has
      // three flags in this place, which is why PackTableOptions leaves the flags to its callers.
      R.PackBoolean(Overwrite);
      PackDefinitions(R, Orders.Fields, Orders.Indexes, 0);
    });
  }
  // Asks by database and name, so it needs no cursor and does not open the table. The tests use it
  // to show that a refused request left nothing behind.
  bool TableExists(TWireClient& Client, int32_t Database, const std::string& Name) {
    const TWireReply Reply = Client.Call(REQUEST_TABLEEXISTS, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Database);
      R.PackString(Name);
    });
    EXPECT_EQ(Reply.ResultCode, 0);
    return Reply.Reader().UnpackBoolean();
  }
  // Reads the header of a table by name. A refused request gives a default header and no test
  // failure of its own, so a caller that expects a refusal passes Result, and the others notice
  // through the values they compare.
  TCairnDataHeader DataHeader(TWireClient& Client, int32_t Cursor, const std::string& Name,
                              uint16_t* Result = nullptr) {
    const TWireReply Reply = Client.Call(REQUEST_GETDATAHEADER, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Cursor);
      R.PackString(Name);
    });
    if (Result != nullptr) *Result = Reply.ResultCode;
    TCairnDataHeader Header;
    // A refused reply carries no header to unpack, so the code is stored first and the reading is
    // skipped.
    if (Reply.ResultCode != 0) return Header;
    TReplyItems R = Reply.Reader();
    std::array<uint8_t, DataHeaderSize> Bytes{};
    R.Unpack(Bytes);
    Header.ReadFrom(Bytes);
    EXPECT_EQ(R.UnpackString(), "");  // no password travels back
    // Nothing may follow the header and the password string; a leftover byte would mean that the
    // two sides disagree about the layout.
    EXPECT_EQ(R.Remaining(), 0u);
    return Header;
  }
  // Both kinds of index share one layout: position, fixed-size definition, two flags. Only the
  // request code differs. The last flag asks for data-loss questions and is off here; the test
  // with duplicates builds its own request to turn it on.
  TWireReply AddIndex(TWireClient& Client, TWireCursor& Cursor, const TCairnIndexDefinition& Index,
                      bool Primary = false) {
    return Client.Call(Primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX,
                       [&](TCairnRequestBuilder& R) {
                         Cursor.PackPosition(R);
                         std::array<uint8_t, IndexDefinitionSize> Bytes{};
                         Index.WriteTo(Bytes);
                         R.Pack(Bytes);
                         R.PackBoolean(false);
                         R.PackBoolean(false);
                       });
  }
  // The position comes before the name. A successful reply brings a new position, which the caller
  // must unpack before it sends the next request that packs one.
  TWireReply DeleteIndex(TWireClient& Client, TWireCursor& Cursor, const std::string& Name) {
    return Client.Call(REQUEST_DELETEINDEX, [&](TCairnRequestBuilder& R) {
      Cursor.PackPosition(R);
      R.PackString(Name);
    });
  }
  // Opens the cursor of the handle on the table exclusively, as index and table work needs.
  TWireReply OpenExclusive(TWireClient& Client, int32_t Cursor, const std::string& Table) {
    return Client.Call(REQUEST_OPENCURSOR, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Cursor);
      R.PackString(Table);
      // This first flag is the exclusive one. The handle must have no table open, so the tests
      // pass a new handle or close the cursor first.
      R.PackBoolean(true);
      R.PackBoolean(false);
    });
  }
  // Closes the table but leaves the handle usable: later steps reopen it or send requests by table
  // name through it. A failed ASSERT here leaves only this helper, and the calling test carries
  // on.
  void Close(TWireClient& Client, const TWireCursor& Cursor) {
    ASSERT_EQ(
        Client
            .Call(REQUEST_CLOSECURSOR, [&](TCairnRequestBuilder& R) { R.PackInt32(Cursor.Handle); })
            .ResultCode,
        0);
  }
};

// Follows one table from creation through its header and an exclusive open to a refused second
// creation. The same handle that sent the creation later opens the table, so creation must leave
// that cursor free.
TEST_F(MaintenanceRequests, ACreatedTableHasTheClientsDefinitionsAndIsNotReplacedUnasked) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Database = OpenMeals(*Client);
  const int32_t Cursor = MakeCursor(*Client, Database);
  const TWireReply Created = CreateOrders(*Client, Cursor, "Orders");
  ASSERT_EQ(Created.ResultCode, 0) << Created.ErrorMessage();
  EXPECT_TRUE(TableExists(*Client, Database, "Orders"));
  // The data header of the closed table, read through any cursor.
  const TCairnDataHeader Header = DataHeader(*Client, MakeCursor(*Client, Database), "Orders");
  EXPECT_EQ(Header.FieldCount, 2);
  EXPECT_EQ(Header.Description, "Orders of the week");
  EXPECT_EQ(Header.UserMajorVersion, 1);
  EXPECT_EQ(Header.UserMinorVersion, 2);
  EXPECT_EQ(Header.RecordCount, 0);
  // The table was not left open: a cursor opens it exclusively.
  const TWireReply Opened = OpenExclusive(*Client, Cursor, "Orders");
  EXPECT_EQ(Opened.ResultCode, 0) << Opened.ErrorMessage();
  // Creating it again without overwriting is refused.
  const TWireReply Again = CreateOrders(*Client, MakeCursor(*Client, Database), "Orders");
  // Cursor still has Orders open exclusively here, yet the answer must name the existing table as
  // the reason and not a lock.
  EXPECT_EQ(Again.ResultCode, CAIRN_TABLEEXISTS);
  // A name that leaves the database is no table name.
  uint16_t Result = 0;
  // Result is passed because the refusal code is what counts here; the returned header is only a
  // default one and is dropped.
  DataHeader(*Client, MakeCursor(*Client, Database), "../meals/Dishes", &Result);
  EXPECT_EQ(Result, CAIRN_OSEACCES);
}

// Adds a fourth field to Dishes and checks that the records survive. The handler collects the
// percentages and Kinds the kind of each callback, so both the progress and the absence of other
// questions can be checked after the reply.
TEST_F(MaintenanceRequests, ARestructuredTableKeepsItsRecordsAndReportsItsProgress) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Database = OpenMeals(*Client);
  std::vector<TCairnFieldDefinition> Fields = Dishes.Fields;
  Fields.push_back(cairn::testing::MakeField(4, "Price", dtInteger));
  // The added field changes the record layout, so the whole list is laid out again before the
  // primary index is made from it.
  cairn::testing::LayOutFields(Fields);
  std::array<TCairnIndexDefinition, IndexDefinitionCount> Indexes{};
  Indexes[0] = cairn::testing::MakeIndex("", Fields, {1}, true);
  Indexes[FullTextIndexPos] = EmptyFullTextIndexDefinition();
  std::vector<uint16_t> Percents;
  std::vector<uint16_t> Kinds;
  const TWireReply Altered = CallServingCallbacks(
      *Client,
      Request(REQUEST_ALTERTABLE,
              [&](TCairnRequestBuilder& R) {
                // This makes a round trip of its own while the alter request is still being built.
                // It is over before CallServingCallbacks sends anything, so the two exchanges do
                // not mix.
                R.PackInt32(MakeCursor(*Client, Database));
                R.PackString("Dishes");
                PackTableOptions(R, "With prices");
                R.PackBoolean(true);   // no backups
                R.PackBoolean(true);   // progress
                R.PackBoolean(false);  // data losses
                PackDefinitions(R, Fields, Indexes, 0);
              }),
      [&](uint16_t Kind, TCairnReplyReader& Payload) {
        // Only progress payloads are read here. A callback of another kind would pass this line
        // unread but would still be in Kinds, where the count below finds it.
        if (Kind == CallbackProgress) Percents.push_back(Payload.UnpackUInt16());
      },
      &Kinds);
  ASSERT_EQ(Altered.ResultCode, 0) << Altered.ErrorMessage();
  // Must stay an ASSERT: calling back() on an empty vector is undefined, so the test has to end
  // here if no progress came.
  ASSERT_FALSE(Percents.empty());
  EXPECT_EQ(Percents.back(), 100);
  // The number of progress callbacks equals the number of all callbacks, so no data-loss question
  // came, as its flag was false. The cast matches the signed type that std::count returns.
  EXPECT_EQ(std::count(Kinds.begin(), Kinds.end(), CallbackProgress),
            static_cast<std::ptrdiff_t>(Kinds.size()));
  const TCairnDataHeader Header = DataHeader(*Client, MakeCursor(*Client, Database), "Dishes");
  EXPECT_EQ(Header.FieldCount, 4);
  EXPECT_EQ(Header.Description, "With prices");
  EXPECT_EQ(Header.RecordCount, DishCount);
}

// Sends creation requests whose options are sound and whose definitions are not. Each must be
// refused as a whole, with no table left over and the connection still in step for the next
// request.
TEST_F(MaintenanceRequests, MalformedDefinitionsAreRefusedAndTheConnectionServesOn) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Database = OpenMeals(*Client);
  const int32_t Cursor = MakeCursor(*Client, Database);
  TOrdersDefinition Orders;
  // Each case packs only the definitions; the loop below packs the same head before them, so a
  // refusal can only come from this last part.
  const struct {
    const char* What;
    std::function<void(TCairnRequestBuilder&)> Definitions;
  } Cases[] = {
      {"more fields than follow",
       [&](TCairnRequestBuilder& R) {
         // Announces 1000 fields and sends one, so the reader runs out of input at the second
         // definition.
         R.PackUInt16(1000);
         std::array<uint8_t, FieldDefinitionSize> Field{};
         Orders.Fields[0].WriteTo(Field, fiComplete);
         R.Pack(Field);
       }},
      {"more indexes than a table has",
       [&](TCairnRequestBuilder& R) { PackDefinitions(R, Orders.Fields, Orders.Indexes, 31); }},
      {"a short field definition",
       [&](TCairnRequestBuilder& R) {
         // The count matches the single block that follows, so here the block itself has to be
         // refused and not the count.
         R.PackUInt16(1);
         R.Pack(std::vector<uint8_t>(700, 0));
       }},
  };
  // The cases share one connection and one cursor, so each later case also shows that the refusal
  // before it left both usable.
  for (const auto& C : Cases) {
    const TWireReply Reply = Client->Call(REQUEST_CREATETABLE, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Cursor);
      R.PackString("Broken");
      R.PackBoolean(false);
      PackTableOptions(R, "");
      R.PackBoolean(false);
      C.Definitions(R);
    });
    EXPECT_EQ(Reply.ResultCode, CAIRN_UNCOMPRESS) << C.What;
  }
  EXPECT_FALSE(TableExists(*Client, Database, "Broken"));
  // A plain request with no body shows that the server still answers on this connection after
  // three refusals.
  EXPECT_EQ(Client->Call(REQUEST_GETSERVERNAME).ResultCode, 0);
}

// Adds an index, meets the refusals for a duplicate and an unknown name, then deletes it. Each
// successful reply is unpacked into Cursor because the next request sends that position back.
TEST_F(MaintenanceRequests, IndexesAreAddedAndDeletedByNameAndAnUnknownNameIsReported) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  // OpenDishes gives a handle and a cursor in one step, but not the exclusive open that index work
  // needs, so the table is closed and opened again on the same handle.
  TWireCursor Cursor = OpenDishes(*Client, OpenMeals(*Client));
  Close(*Client, Cursor);
  // Index work needs the table exclusively.
  const TWireReply Opened = OpenExclusive(*Client, Cursor.Handle, "Dishes");
  ASSERT_EQ(Opened.ResultCode, 0) << Opened.ErrorMessage();
  // Index requests begin with the cursor's position, so the cursor is placed on the reopened table
  // before the first of them.
  Navigate(*Client, Cursor, REQUEST_SETTOBEGIN);
  const TCairnIndexDefinition ByName =
      cairn::testing::MakeIndex("ByName", Dishes.Fields, {2}, false);
  TWireReply Added = AddIndex(*Client, Cursor, ByName);
  ASSERT_EQ(Added.ResultCode, 0) << Added.ErrorMessage();
  TReplyItems A = Added.Reader();
  // Takes over the position after the build. The two refused requests that follow bring none, so
  // this one stays in use until the deletion succeeds.
  Cursor.UnpackPosition(A);
  EXPECT_EQ(Cursor.RecordCount, DishCount);
  EXPECT_EQ(AddIndex(*Client, Cursor, ByName).ResultCode, CAIRN_INDEXEXISTS);
  EXPECT_EQ(DeleteIndex(*Client, Cursor, "NoSuchIndex").ResultCode, CAIRN_INVALIDINDEXNAME);
  const TWireReply Deleted = DeleteIndex(*Client, Cursor, "ByName");
  ASSERT_EQ(Deleted.ResultCode, 0) << Deleted.ErrorMessage();
  TReplyItems D = Deleted.Reader();
  Cursor.UnpackPosition(D);
  // Once deleted, the name gives the same code as one that never existed, which shows that the
  // first deletion took effect.
  EXPECT_EQ(DeleteIndex(*Client, Cursor, "ByName").ResultCode, CAIRN_INVALIDINDEXNAME);
  const TWireReply All = Client->Call(REQUEST_DELETEALLINDEXES,
                                      [&](TCairnRequestBuilder& R) { Cursor.PackPosition(R); });
  EXPECT_EQ(All.ResultCode, 0) << All.ErrorMessage();
  Close(*Client, Cursor);
  // The data header still counts every record.
  EXPECT_EQ(DataHeader(*Client, Cursor.Handle, "Dishes").RecordCount, DishCount);
}

// Runs the same build twice on one open table. The first run must leave the table as it was, or
// the second would no longer meet the duplicate and its question would not come.
TEST_F(MaintenanceRequests, AUniqueIndexOverDuplicatesStopsWhenTheDataLossQuestionGetsNoAnswer) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Database = OpenMeals(*Client);
  TWireCursor Cursor;
  // The cursor is put together by hand, from a new handle and an exclusive open, because
  // OpenDishes would open the wrong table.
  Cursor.Handle = MakeCursor(*Client, Database);
  const TWireReply Opened = OpenExclusive(*Client, Cursor.Handle, "Portions");
  ASSERT_EQ(Opened.ResultCode, 0) << Opened.ErrorMessage();
  Navigate(*Client, Cursor, REQUEST_SETTOBEGIN);
  // Sizes 10, 10, 20: a unique index over them meets a duplicate at the second record.
  const TCairnIndexDefinition BySize =
      cairn::testing::MakeIndex("BySize", PortionFields(), {2}, true);
  // Cursor is captured by reference, so each run packs the position it has at that moment; the
  // second run sends the one unpacked from the first reply.
  const auto Build = [&](bool AnswerProperly, std::vector<uint16_t>& Kinds) {
    return CallServingCallbacks(
        *Client,
        Request(REQUEST_ADDSECONDARYINDEX,
                [&](TCairnRequestBuilder& R) {
                  Cursor.PackPosition(R);
                  std::array<uint8_t, IndexDefinitionSize> Bytes{};
                  BySize.WriteTo(Bytes);
                  R.Pack(Bytes);
                  R.PackBoolean(false);
                  R.PackBoolean(true);  // data losses are asked about
                }),
        [&](uint16_t Kind, TCairnReplyReader& Payload) {
          // A failed ASSERT leaves only this callback, without sending an answer; it does not end
          // the test by itself.
          ASSERT_EQ(Kind, CallbackDataLost);
          EXPECT_EQ(Payload.UnpackByte(), 1);  // a key violation
          // A proper answer carries two booleans, both true here to let the build go on. The other
          // branch sends the same request code with no body at all.
          if (AnswerProperly)
            Client->Send(Request(REQUEST_CALLBACKRESPONSE, [](TCairnRequestBuilder& A) {
              A.PackBoolean(true);
              A.PackBoolean(true);
            }));
          else
            // An answer that does not hold together is no answer.
            Client->Send(Request(REQUEST_CALLBACKRESPONSE));
        },
        &Kinds);
  };
  std::vector<uint16_t> Kinds;
  const TWireReply Stopped = Build(false, Kinds);
  // Exactly one question came: the server did not ask again after the answer it could not read.
  EXPECT_EQ(Kinds, std::vector<uint16_t>{CallbackDataLost});
  // The build stopped and put the table back: nothing was lost and no index was added.
  ASSERT_EQ(Stopped.ResultCode, 0) << Stopped.ErrorMessage();
  // A stopped build replies with code 0 and a position, just like a finished one. The record count
  // and the missing index are what tell the two apart.
  TReplyItems P = Stopped.Reader();
  Cursor.UnpackPosition(P);
  EXPECT_EQ(Cursor.RecordCount, 3);
  // The unknown-name code doubles as the proof that no BySize index was left behind. Its reply is
  // not unpacked, so Cursor keeps the position for the second build.
  EXPECT_EQ(DeleteIndex(*Client, Cursor, "BySize").ResultCode, CAIRN_INVALIDINDEXNAME);
  // Told to go on, the build removes the duplicate and keeps the index.
  Kinds.clear();
  const TWireReply Built = Build(true, Kinds);
  ASSERT_EQ(Built.ResultCode, 0) << Built.ErrorMessage();
  EXPECT_EQ(Kinds, std::vector<uint16_t>{CallbackDataLost});
  TReplyItems B = Built.Reader();
  Cursor.UnpackPosition(B);
  // Of the sizes 10, 10 and 20 one 10 had to go, which leaves two records with different keys.
  EXPECT_EQ(Cursor.RecordCount, 2);
  EXPECT_EQ(DeleteIndex(*Client, Cursor, "BySize").ResultCode, 0);
}

// The steps build on each other: the copy made first is the table that is emptied later, while
// Dishes itself must still hold all its records after being copied, optimised and verified.
TEST_F(MaintenanceRequests, EmptyCopyOptimiseAndVerifyWorkOnTheServersTables) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Database = OpenMeals(*Client);
  TWireCursor Cursor = OpenDishes(*Client, Database);
  // A copy with its data, progress reported without waiting for answers.
  std::vector<uint16_t> Kinds;
  std::vector<uint16_t> Percents;
  const TWireReply Copied = CallServingCallbacks(
      *Client,
      Request(REQUEST_COPYTABLE,
              [&](TCairnRequestBuilder& R) {
                R.PackInt32(Cursor.Handle);
                R.PackString("Meals");
                R.PackString("DishesCopy");
                R.PackBoolean(true);
                R.PackBoolean(true);
                R.PackBoolean(true);
              }),
      [&](uint16_t Kind, TCairnReplyReader& Payload) {
        if (Kind == CallbackProgress) Percents.push_back(Payload.UnpackUInt16());
      },
      &Kinds);
  ASSERT_EQ(Copied.ResultCode, 0) << Copied.ErrorMessage();
  ASSERT_FALSE(Percents.empty());
  EXPECT_EQ(Percents.back(), 100);
  EXPECT_EQ(std::count(Kinds.begin(), Kinds.end(), CallbackProgress),
            static_cast<std::ptrdiff_t>(Kinds.size()));
  EXPECT_EQ(DataHeader(*Client, MakeCursor(*Client, Database), "DishesCopy").RecordCount,
            DishCount);
  // A client of 4.34 sends no copy-data flag and always gets the data.
  {
    // The old client lives only in this block. Its version goes to both helpers, so that the
    // session and the opening of the cursor agree on the form of the requests.
    auto Old = AdminOfVersion(43400);
    TWireCursor OldCursor = OpenDishes(*Old, OpenMeals(*Old), nullptr, nullptr, 43400);
    const TWireReply OldCopy = Old->Call(REQUEST_COPYTABLE, [&](TCairnRequestBuilder& R) {
      R.PackInt32(OldCursor.Handle);
      R.PackString("Meals");
      R.PackString("OldCopy");
      // Two flags end this request, where the current client sends three. The full record count
      // below shows that the shorter request still copies the data.
      R.PackBoolean(false);
      R.PackBoolean(false);
    });
    ASSERT_EQ(OldCopy.ResultCode, 0) << OldCopy.ErrorMessage();
    EXPECT_EQ(DataHeader(*Old, MakeCursor(*Old, OpenMeals(*Old)), "OldCopy").RecordCount,
              DishCount);
    // This cursor and the first client's are both closed before the optimise request, so none of
    // the test's cursors holds Dishes open by then.
    Close(*Old, OldCursor);
  }
  // The copy emptied: the reply's position has no records left.
  const int32_t CopyCursor = MakeCursor(*Client, Database);
  // Emptying works on the table open on the cursor and names none, so the cursor must first be
  // opened on the copy, here exclusively.
  ASSERT_EQ(OpenExclusive(*Client, CopyCursor, "DishesCopy").ResultCode, 0);
  const TWireReply Emptied =
      Client->Call(REQUEST_EMPTYTABLE, [&](TCairnRequestBuilder& R) { R.PackInt32(CopyCursor); });
  ASSERT_EQ(Emptied.ResultCode, 0) << Emptied.ErrorMessage();
  TWireCursor Empty;
  TReplyItems E = Emptied.Reader();
  // The reply goes into a cursor of its own, so that Cursor keeps the handle and position that
  // belong to Dishes.
  Empty.UnpackPosition(E);
  EXPECT_EQ(Empty.RecordCount, 0);
  // CopyCursor is a bare handle and Close takes a TWireCursor, so the request is written out. Here
  // a failed ASSERT does end the test.
  ASSERT_EQ(
      Client->Call(REQUEST_CLOSECURSOR, [&](TCairnRequestBuilder& R) { R.PackInt32(CopyCursor); })
          .ResultCode,
      0);
  // The original is optimised in its primary order and verified clean.
  Close(*Client, Cursor);
  // The table is given by name through a handle whose table is closed, as it is in the repair
  // request below.
  const TWireReply Optimised = Client->Call(REQUEST_OPTIMIZETABLE, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Cursor.Handle);
    R.PackString("Dishes");
    R.PackString("");
    R.PackBoolean(true);
    R.PackBoolean(false);
  });
  ASSERT_EQ(Optimised.ResultCode, 0) << Optimised.ErrorMessage();
  // Kinds still holds the copy's progress callbacks; without clearing it the check that no plain
  // progress came would fail.
  Kinds.clear();
  const TWireReply Verified =
      CallServingCallbacks(*Client,
                           Request(REQUEST_REPAIRTABLE,
                                   [&](TCairnRequestBuilder& R) {
                                     R.PackInt32(Cursor.Handle);
                                     R.PackString("Dishes");
                                     R.PackBoolean(true);   // verify only
                                     R.PackBoolean(false);  // BLOB signatures
                                     R.PackBoolean(true);   // stepped progress
                                     R.PackBoolean(true);   // log
                                     R.PackBoolean(false);  // index rebuild
                                   }),
                           {}, &Kinds);
  ASSERT_EQ(Verified.ResultCode, 0) << Verified.ErrorMessage();
  // Code 0 only says that the request ran; this boolean is the verdict on the table.
  EXPECT_TRUE(Verified.Reader().UnpackBoolean());
  EXPECT_NE(std::find(Kinds.begin(), Kinds.end(), CallbackSteppedProgress), Kinds.end());
  // Verification reports in steps, so plain progress must not appear. The log was asked for as
  // well, so the test looks for these two kinds and does not demand that all callbacks are alike.
  EXPECT_EQ(std::find(Kinds.begin(), Kinds.end(), CallbackProgress), Kinds.end());
  EXPECT_EQ(DataHeader(*Client, Cursor.Handle, "Dishes").RecordCount, DishCount);
}

// A user with only the reading right sends each changing request and must get the authorisation
// code for all of them. Lookups and navigation around the loop still work for the same user.
TEST_F(MaintenanceRequests, EachRequestNeedsItsRightBeforeItActs) {
  AddUser("Reader", RightBit(drRead));
  auto Client = LoggedIn("Reader", "pw");
  const int32_t Database = OpenMeals(*Client);
  // Opening Dishes succeeds with the reading right, so the refusals below cannot come from a bad
  // handle or a missing table.
  TWireCursor Cursor = OpenDishes(*Client, Database);
  TOrdersDefinition Orders;
  const TCairnIndexDefinition ByName =
      cairn::testing::MakeIndex("ByName", Dishes.Fields, {2}, false);
  // The bodies are complete and well formed, so a refusal points at the right and not at the
  // layout. The lambdas refer to the locals above, which must outlive the loop.
  const struct {
    uint16_t Code;
    std::function<void(TCairnRequestBuilder&)> Pack;
  } Cases[] = {
      {REQUEST_CREATETABLE,
       [&](TCairnRequestBuilder& R) {
         R.PackInt32(Cursor.Handle);
         R.PackString("Orders");
         R.PackBoolean(false);
         PackTableOptions(R, "");
         R.PackBoolean(false);
         PackDefinitions(R, Orders.Fields, Orders.Indexes, 0);
       }},
      {REQUEST_ALTERTABLE,
       [&](TCairnRequestBuilder& R) {
         R.PackInt32(Cursor.Handle);
         R.PackString("Dishes");
         PackTableOptions(R, "");
         R.PackBoolean(false);
         R.PackBoolean(false);
         R.PackBoolean(false);
         // The definitions are those of Orders, not Dishes. They are valid in form, which is all a
         // request that must be refused needs.
         PackDefinitions(R, Orders.Fields, Orders.Indexes, 0);
       }},
      {REQUEST_REPAIRTABLE,
       [&](TCairnRequestBuilder& R) {
         R.PackInt32(Cursor.Handle);
         R.PackString("Dishes");
         for (int32_t I = 0; I < 5; ++I) R.PackBoolean(false);
       }},
      {REQUEST_EMPTYTABLE, [&](TCairnRequestBuilder& R) { R.PackInt32(Cursor.Handle); }},
      {REQUEST_OPTIMIZETABLE,
       [&](TCairnRequestBuilder& R) {
         R.PackInt32(Cursor.Handle);
         R.PackString("Dishes");
         R.PackString("");
         R.PackBoolean(false);
         R.PackBoolean(false);
       }},
      {REQUEST_COPYTABLE,
       [&](TCairnRequestBuilder& R) {
         R.PackInt32(Cursor.Handle);
         R.PackString("Meals");
         R.PackString("Stolen");
         R.PackBoolean(false);
         R.PackBoolean(false);
         R.PackBoolean(true);
       }},
      {REQUEST_ADDSECONDARYINDEX,
       [&](TCairnRequestBuilder& R) {
         Cursor.PackPosition(R);
         std::array<uint8_t, IndexDefinitionSize> Bytes{};
         ByName.WriteTo(Bytes);
         R.Pack(Bytes);
         R.PackBoolean(false);
         R.PackBoolean(false);
       }},
      {REQUEST_DELETEINDEX,
       [&](TCairnRequestBuilder& R) {
         Cursor.PackPosition(R);
         // Dishes has no such index here, so getting the authorisation code and not
         // CAIRN_INVALIDINDEXNAME shows that the right is checked first.
         R.PackString("ByName");
       }},
      {REQUEST_DELETEALLINDEXES, [&](TCairnRequestBuilder& R) { Cursor.PackPosition(R); }},
  };
  for (const auto& C : Cases) {
    const TWireReply Reply = Client->Call(C.Code, C.Pack);
    // The request's name is added to the message because the loop would otherwise not show which
    // case failed.
    EXPECT_EQ(Reply.ResultCode, CAIRN_REMOTENOTAUTH) << TranslateRequestConstant(C.Code);
  }
  EXPECT_FALSE(TableExists(*Client, Database, "Orders"));
  EXPECT_FALSE(TableExists(*Client, Database, "Stolen"));
  EXPECT_EQ(Cursor.RecordCount, DishCount);
  // The check above only sees the count stored when the cursor was opened. Moving to the beginning
  // fetches a fresh one, which would show records lost to a request that acted before refusing.
  const TWireReply Count = Client->Call(
      REQUEST_SETTOBEGIN, [&](TCairnRequestBuilder& R) { R.PackInt32(Cursor.Handle); });
  TReplyItems R = Count.Reader();
  Cursor.UnpackPosition(R);
  EXPECT_EQ(Cursor.RecordCount, DishCount);
}

}  // namespace
}  // namespace cairn::server

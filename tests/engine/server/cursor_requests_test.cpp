// Cursor, record, filter and BLOB requests and the callbacks they make, against a child server
// over TCP, with the requests packed the way the client's cursor packs them.

#include "tests/engine/server/cursor_wire_fixture.h"

namespace cairn::server {
namespace {

// Whether a reply carries the table description depends on the cursors already open on the table.
// The client therefore has to learn from the reply whether one follows, which Described reports.
TEST_F(CursorRequests, TheTableDescriptionGoesToTheFirstCursorOnATableOnly) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Database = OpenMeals(*Client);
  // ReadOnly starts as true so that the false expected below must come from the reply.
  bool Described = false, ReadOnly = true;
  TWireCursor First = OpenDishes(*Client, Database, &Described, &ReadOnly);
  EXPECT_TRUE(Described);
  EXPECT_FALSE(ReadOnly);
  EXPECT_EQ(First.RecordCount, DishCount);
  TWireCursor Second = OpenDishes(*Client, Database, &Described);
  EXPECT_FALSE(Described);
  // Both cursors have to go: while one is still open, the next would count as a later cursor and
  // come without a description.
  for (const TWireCursor* C : {&First, &Second})
    ASSERT_EQ(
        Client->Call(REQUEST_FREECURSOR, [&](TCairnRequestBuilder& R) { R.PackInt32(C->Handle); })
            .ResultCode,
        0);
  // Freed cursors are gone; a new first cursor is described again.
  EXPECT_EQ(
      Client->Call(REQUEST_SETTOBEGIN, [&](TCairnRequestBuilder& R) { R.PackInt32(First.Handle); })
          .ResultCode,
      CAIRN_REMOTEINVREQUEST);
  OpenDishes(*Client, Database, &Described);
  EXPECT_TRUE(Described);
}

// The right to read opens the table, but the server checks writes for themselves and does not rely
// on the client obeying the read-only mark.
TEST_F(CursorRequests, AUserWithoutWriteRightsSeesTheTableReadOnlyAndCannotWrite) {
  AddUser("Reader", RightBit(drRead));
  auto Client = LoggedIn("Reader", "pw");
  const int32_t Database = OpenMeals(*Client);
  bool Described = false, ReadOnly = false;
  TWireCursor Cursor = OpenDishes(*Client, Database, &Described, &ReadOnly);
  ASSERT_TRUE(Described);
  EXPECT_TRUE(ReadOnly);
  Navigate(*Client, Cursor, REQUEST_SETTOBEGIN);
  const auto Entries = NextRecords(*Client, Cursor, 1);
  ASSERT_EQ(Entries.size(), 1u);
  // A real record from the table, so the refusal below can only be about the rights.
  std::vector<uint8_t> Record = Entries[0].Record;
  const TWireReply Deleted = Client->Call(REQUEST_DELETERECORD, [&](TCairnRequestBuilder& R) {
    Cursor.PackPosition(R);
    R.Pack(Record);
    R.PackBoolean(true);
  });
  EXPECT_EQ(Deleted.ResultCode, CAIRN_REMOTENOTAUTH);
  // The navigation brings a fresh record count from the server, which shows that nothing was
  // deleted.
  Navigate(*Client, Cursor, REQUEST_SETTOBEGIN);
  EXPECT_EQ(Cursor.RecordCount, DishCount);
}

// A reply to a read of several records holds one entry per record and ends with an entry for the
// end that was met, so it can be one longer than the records left.
TEST_F(CursorRequests, NextRecordsStopAfterTheEndOfFile) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  TWireCursor Cursor = OpenDishes(*Client, OpenMeals(*Client));
  Navigate(*Client, Cursor, REQUEST_SETTOBEGIN);
  ASSERT_EQ(NextRecords(*Client, Cursor, 1).size(), 1u);
  ASSERT_EQ(NextRecords(*Client, Cursor, 1).size(), 1u);
  // Three records are left: three entries and the end of file.
  const auto Entries = NextRecords(*Client, Cursor, 10);
  ASSERT_EQ(Entries.size(), 4u);
  for (int32_t I = 0; I < 3; ++I) {
    EXPECT_EQ(Entries[I].Result, 0);
    // Records 1 and 2 were read before, so the entries are 3, 4 and 5.
    EXPECT_EQ(IdOf(Entries[I].Record), 3 + I);
  }
  EXPECT_EQ(Entries[3].Result, CAIRN_EOF);
  // Backwards from the end, as far as the beginning.
  Navigate(*Client, Cursor, REQUEST_SETTOEND);
  const auto Back = NextRecords(*Client, Cursor, 10, REQUEST_GETPRIORRECORD);
  // Five records from 5 down to 1, and a sixth entry that says the beginning was reached.
  ASSERT_EQ(Back.size(), 6u);
  EXPECT_EQ(IdOf(Back[0].Record), 5);
  EXPECT_EQ(Back[5].Result, 8705);
}

TEST_F(CursorRequests, AfterReadAheadTheClientsPositionIsRestoredEvenAfterAnotherClientsEdits) {
  // The two clients log in under names of their own, so that the edit comes from another
  // connection than the one reading.
  auto Reader = LoggedIn("Admin", testing::TestAdminPassword, "READER1");
  auto Writer = LoggedIn("Admin", testing::TestAdminPassword, "WRITER2");
  // Strict change detection: the reader's records are checked against the table at every read.
  ASSERT_EQ(Reader
                ->Call(REQUEST_SESSIONPARAMS,
                       [](TCairnRequestBuilder& R) {
                         R.PackBoolean(false);
                         R.PackBoolean(true);
                         R.PackByte(5);
                         R.PackUInt16(100);
                         R.PackByte(0);
                         R.PackUInt16(10);
                       })
                .ResultCode,
            0);
  TWireCursor Ahead = OpenDishes(*Reader, OpenMeals(*Reader));
  TWireCursor Edit = OpenDishes(*Writer, OpenMeals(*Writer));
  Navigate(*Reader, Ahead, REQUEST_SETTOBEGIN);
  NextRecords(*Reader, Ahead, 1);
  NextRecords(*Reader, Ahead, 1);
  ASSERT_EQ(Ahead.RecordNumber, 2);
  // The client's current record stays the second while its cache reads the rest: the server
  // cursor is left at the end of file.
  const TWireCursor AtSecond = Ahead;
  TWireCursor Cache = Ahead;
  // Records 3, 4 and 5 and the end of file.
  ASSERT_EQ(NextRecords(*Reader, Cache, 10).size(), 4u);
  // Meanwhile another client renames the second dish.
  Navigate(*Writer, Edit, REQUEST_SETTOBEGIN);
  NextRecords(*Writer, Edit, 1);
  const auto Second = NextRecords(*Writer, Edit, 1);
  ASSERT_EQ(Second.size(), 1u);
  // The whole record is sent back with only the name changed; the position packed before it tells
  // the server which record is meant.
  std::vector<uint8_t> Renamed = Second[0].Record;
  SetName(Renamed, "Renamed");
  const TWireReply Modified = Writer->Call(REQUEST_MODIFYRECORD, [&](TCairnRequestBuilder& R) {
    Edit.PackPosition(R);
    R.Pack(Renamed);
    R.PackBoolean(true);
    R.PackBoolean(true);
    // No BLOB changes follow the record.
    R.PackInt32(0);
  });
  ASSERT_EQ(Modified.ResultCode, 0) << Modified.ErrorMessage();
  // The reader's next request carries its own position, and the server goes back there.
  TWireCursor Current = AtSecond;
  std::vector<uint8_t> Record;
  ASSERT_EQ(CurrentRecord(*Reader, Current, &Record).ResultCode, 0);
  EXPECT_EQ(IdOf(Record), 2);
  // The new name proves that the record was read again from the table, not returned from what the
  // reader had seen.
  EXPECT_EQ(NameOf(Record), "Renamed");
  EXPECT_EQ(Current.RecordNumber, 2);
  // A single next record from there is the third, not past the end.
  const auto Next = NextRecords(*Reader, Current, 1);
  ASSERT_EQ(Next.size(), 1u);
  // If the server had stayed where the read-ahead left it, this would be the end of file.
  EXPECT_EQ(IdOf(Next[0].Record), 3);
}

// Takes one photo through its life: opened for writing, refused under wrong handles, stored, read
// in parts, and emptied again.
TEST_F(CursorRequests, ABlobIsWrittenThroughTheServersBufferAndAnEmptyOneIsStoredAsNull) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  TWireCursor Cursor = OpenDishes(*Client, OpenMeals(*Client));
  Navigate(*Client, Cursor, REQUEST_SETTOBEGIN);
  const auto Entries = NextRecords(*Client, Cursor, 1);
  ASSERT_EQ(Entries.size(), 1u);
  std::vector<uint8_t> Record = Entries[0].Record;
  // The last argument is 2 where the value is going to be written and 1 where it is only read. The
  // call puts the handle into the record passed to it.
  EXPECT_TRUE(OpenPhoto(*Client, Cursor, Record, 2).empty());
  const int32_t Handle = PhotoHandle(Record);
  ASSERT_GT(Handle, 0);
  const std::vector<uint8_t> Photo{'P', 'H', 'O', 'T', 'O'};
  // Sends the record with one BLOB change: handle, a flag, length, bytes. The handle is a
  // parameter of its own, so a test can send one that does not match the record.
  auto Modify = [&](const std::vector<uint8_t>& Bytes, int32_t BlobHandle) {
    return Client->Call(REQUEST_MODIFYRECORD, [&](TCairnRequestBuilder& R) {
      Cursor.PackPosition(R);
      R.Pack(Record);
      R.PackBoolean(true);
      R.PackBoolean(true);
      R.PackInt32(1);
      R.PackInt32(BlobHandle);
      R.PackBoolean(false);
      R.PackInt32(static_cast<int32_t>(Bytes.size()));
      // An empty value is announced by its length of 0 and no bytes follow.
      if (!Bytes.empty()) R.Pack(Bytes);
    });
  };
  // A handle that is none of the cursor's open values is refused and changes nothing.
  EXPECT_EQ(Modify(Photo, Handle + 50).ResultCode, CAIRN_INVALIDBLOBHANDLE);
  // So is a record whose field names one without a change of the value: it would be stored as
  // the field's chain.
  std::vector<uint8_t> Stray = Record;
  // The field starts with a byte that tells whether it has a value, followed by a 32-bit number.
  // An open value is named there by its negated handle, so this record claims one that was never
  // opened.
  PutI32LE(Stray, Dishes.Fields[2].Offset + 1u, -(Handle + 50));
  const TWireReply StrayReply = Client->Call(REQUEST_MODIFYRECORD, [&](TCairnRequestBuilder& R) {
    Cursor.PackPosition(R);
    R.Pack(Stray);
    R.PackBoolean(true);
    R.PackBoolean(true);
    // Zero changes, so nothing in the request accounts for the handle in the record.
    R.PackInt32(0);
  });
  EXPECT_EQ(StrayReply.ResultCode, CAIRN_INVALIDBLOBHANDLE);
  ASSERT_EQ(Modify(Photo, Handle).ResultCode, 0);
  // Closes the cursor's open values, so the reads below have to fetch the stored photo instead of
  // the buffer that was just written.
  ASSERT_EQ(Client
                ->Call(REQUEST_FREEALLBLOBS,
                       [&](TCairnRequestBuilder& R) {
                         R.PackInt32(Cursor.Handle);
                         R.PackBoolean(true);
                       })
                .ResultCode,
            0);

  std::vector<uint8_t> Stored;
  ASSERT_EQ(CurrentRecord(*Client, Cursor, &Stored).ResultCode, 0);
  // The field's first byte is 1 when it has a value and 0 when it is NULL, as the check at the end
  // shows.
  EXPECT_EQ(Stored[Dishes.Fields[2].Offset], 1);
  std::vector<uint8_t> Opened = Stored;
  EXPECT_EQ(OpenPhoto(*Client, Cursor, Opened, 1), Photo);
  // Reads part of the photo through the handle in Opened, so OpenPhoto must have filled that
  // record before.
  auto GetBlob = [&](int32_t Offset, int32_t Length) {
    const TWireReply Reply = Client->Call(REQUEST_GETBLOB, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Cursor.Handle);
      // Field numbers start at 1: this is Dishes.Fields[2].
      R.PackUInt16(3);
      R.Pack(Opened);
      R.PackInt32(Offset);
      R.PackInt32(Length);
      R.PackBoolean(false);
    });
    EXPECT_EQ(Reply.ResultCode, 0) << Reply.ErrorMessage();
    TReplyItems R = Reply.Reader();
    const int32_t Count = R.UnpackInt32();
    std::vector<uint8_t> Bytes = R.UnpackBytes(1024);
    // The count sent in front must agree with the bytes that follow it.
    EXPECT_EQ(static_cast<std::size_t>(Count), Bytes.size());
    return Bytes;
  };
  // Of the five bytes of "PHOTO", three remain from offset 2, so a request for 100 gives those
  // three.
  EXPECT_EQ(GetBlob(2, 100), (std::vector<uint8_t>{'O', 'T', 'O'}));
  // Offset 5 is just past the last byte. That and an offset far beyond it give an empty result,
  // not an error.
  EXPECT_TRUE(GetBlob(5, 10).empty());
  EXPECT_TRUE(GetBlob(900, 10).empty());
  const TWireReply Size = Client->Call(REQUEST_GETBLOBSIZE, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Cursor.Handle);
    R.PackUInt16(3);
    R.Pack(Opened);
    R.PackBoolean(false);
  });
  ASSERT_EQ(Size.ResultCode, 0);
  EXPECT_EQ(Size.Reader().UnpackInt32(), 5);

  // Emptied: the value is stored as NULL.
  Record = Stored;
  // The stored record names no open value, so the photo is opened for writing again to get a new
  // handle.
  OpenPhoto(*Client, Cursor, Record, 2);
  ASSERT_EQ(Modify({}, PhotoHandle(Record)).ResultCode, 0);
  ASSERT_EQ(CurrentRecord(*Client, Cursor, &Stored).ResultCode, 0);
  EXPECT_EQ(Stored[Dishes.Fields[2].Offset], 0);
}

// Sends requests that are wrong in one respect each and ends with a normal one on the same
// connection, which must still be answered.
TEST_F(CursorRequests, UnknownHandlesAndMalformedRequestsAreRefusedAndTheConnectionServesOn) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Database = OpenMeals(*Client);
  TWireCursor Cursor = OpenDishes(*Client, Database);
  // Copied from a valid cursor, so the handle is the only thing wrong with it.
  TWireCursor Unknown = Cursor;
  Unknown.Handle = 999;
  EXPECT_EQ(CurrentRecord(*Client, Unknown).ResultCode, CAIRN_REMOTEINVREQUEST);
  EXPECT_EQ(
      Client
          ->Call(REQUEST_CREATECURSOR, [&](TCairnRequestBuilder& R) { R.PackInt32(Database + 40); })
          .ResultCode,
      CAIRN_REMOTEINVREQUEST);
  // A record of another size than the cursor's.
  const TWireReply Short = Client->Call(REQUEST_GETCURRECORD, [&](TCairnRequestBuilder& R) {
    Cursor.PackPosition(R);
    // Three bytes, where the cursor's records have Dishes.RecordSize.
    R.Pack(std::vector<uint8_t>(3, 0));
    R.PackBoolean(false);
  });
  EXPECT_EQ(Short.ResultCode, CAIRN_UNCOMPRESS);
  // A bookmark of another size, a BLOB field that is none, a packed tree that does not hold.
  TWireCursor Odd = Cursor;
  // One byte too many; the server must compare the length with its own cursor before using the
  // bookmark.
  Odd.Bookmark.push_back(0);
  EXPECT_EQ(CurrentRecord(*Client, Odd).ResultCode, CAIRN_UNCOMPRESS);
  const TWireReply NoField = Client->Call(REQUEST_GETBLOBSIZE, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Cursor.Handle);
    // The table has no field 77. The record has the right size, so the field number is what gets
    // refused.
    R.PackUInt16(77);
    R.Pack(std::vector<uint8_t>(Dishes.RecordSize, 0));
    R.PackBoolean(false);
  });
  // Only a failure is required here; the exact code is left open.
  EXPECT_NE(NoField.ResultCode, 0);
  const std::vector<uint8_t> Garbage{0xFF, 0x01, 0x02};
  const TWireReply Tree = Client->Call(REQUEST_ADDEXPRFILTER, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Cursor.Handle);
    // The length is the true one, so the contents of the tree have to be found wrong.
    R.PackInt32(static_cast<int32_t>(Garbage.size()));
    R.Pack(Garbage);
    R.PackBoolean(true);
    R.PackBoolean(false);
  });
  EXPECT_EQ(Tree.ResultCode, CAIRN_UNCOMPRESS);
  Navigate(*Client, Cursor, REQUEST_SETTOBEGIN);
  EXPECT_EQ(Cursor.RecordCount, DishCount);
}

// ---- Filters

class FilterRequests : public CursorRequests {
 protected:
  // Returns the filter's handle, which the later requests name. The filter is not active yet.
  // Version must be the one the client logged in with, as it decides the layout of the request.
  int32_t AddFilter(TWireClient& Client, const TWireCursor& Cursor,
                    const std::vector<uint8_t>& Packed, int64_t Version) {
    const TWireReply Reply = Client.Call(REQUEST_ADDEXPRFILTER, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Cursor.Handle);
      R.PackInt32(static_cast<int32_t>(Packed.size()));
      R.Pack(Packed);
      R.PackBoolean(true);
      R.PackBoolean(false);
      // Clients before 4.11 send one more byte, and the server would misread the request without
      // it.
      if (Version < 41100) R.PackByte(0);
    });
    EXPECT_EQ(Reply.ResultCode, 0) << Reply.ErrorMessage();
    return Reply.Reader().UnpackInt32();
  }
  // Activating, deactivating and dropping share this layout. The reply is returned unread, so the
  // cursor's position changes only if the caller unpacks it.
  TWireReply FilterRequest(TWireClient& Client, TWireCursor& Cursor, uint16_t Code,
                           int32_t Filter) {
    return Client.Call(Code, [&](TCairnRequestBuilder& R) {
      Cursor.PackPosition(R);
      R.PackInt32(Filter);
    });
  }
};

TEST_F(FilterRequests, AnOldClientsFilterSelectsWhatACurrentClientsDoes) {
  // One version on each side of the changes in the filter layout: the current one and 4.05.
  for (const int64_t Version : {int64_t{45000}, int64_t{40500}}) {
    TWireClient Client(Server.MainPort(), Version);
    ASSERT_EQ(Client.Connect().ResultCode, 0);
    ASSERT_EQ(Client.Login("Admin", testing::TestAdminPassword).ResultCode, 0);
    TWireCursor Cursor = OpenDishes(Client, OpenMeals(Client), nullptr, nullptr, Version);
    // The packed form of the expression differs as well, so the old client gets the old form of
    // the same filter.
    const int32_t Filter = AddFilter(
        Client, Cursor, Version <= 40500 ? Dishes.PackedOldFilter : Dishes.PackedFilter, Version);
    const TWireReply Activated = FilterRequest(Client, Cursor, REQUEST_ACTIVATEFILTER, Filter);
    ASSERT_EQ(Activated.ResultCode, 0) << Activated.ErrorMessage();
    TReplyItems R = Activated.Reader();
    // The execution time goes to clients from 4.06.
    if (Version >= 40600) EXPECT_GE(R.UnpackDouble(), 0.0);
    Cursor.UnpackPosition(R);
    EXPECT_EQ(Cursor.RecordCount, 3) << Version;
    Navigate(Client, Cursor, REQUEST_SETTOBEGIN);
    const auto Entries = NextRecords(Client, Cursor, 10);
    // Three matching records and the end of file.
    ASSERT_EQ(Entries.size(), 4u) << Version;
    EXPECT_EQ(IdOf(Entries[0].Record), 3);
    // Deactivated, every record is back; dropped, the handle is gone.
    ASSERT_EQ(FilterRequest(Client, Cursor, REQUEST_DEACTIVATEFILTER, Filter).ResultCode, 0);
    Navigate(Client, Cursor, REQUEST_SETTOBEGIN);
    EXPECT_EQ(Cursor.RecordCount, DishCount);
    ASSERT_EQ(FilterRequest(Client, Cursor, REQUEST_DROPFILTER, Filter).ResultCode, 0);
    // Any error will do; what matters is that a dropped handle cannot be activated.
    EXPECT_NE(FilterRequest(Client, Cursor, REQUEST_ACTIVATEFILTER, Filter).ResultCode, 0);
  }
}

TEST_F(FilterRequests, TheSixtyFifthFilterIsRefused) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  TWireCursor Cursor = OpenDishes(*Client, OpenMeals(*Client));
  // The filters are only added, never activated, so the limit applies to the filters a cursor
  // holds, whether in use or not.
  for (int32_t I = 0; I < 64; ++I) AddFilter(*Client, Cursor, Dishes.PackedFilter, 45000);
  // A filter of the other kind is refused too, so both kinds count towards the same 64.
  const TWireReply Refused = Client->Call(REQUEST_ADDCALLBACKFILTER, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Cursor.Handle);
    R.PackBoolean(false);
  });
  EXPECT_EQ(Refused.ResultCode, CAIRN_INTERNALLIMIT);
  Navigate(*Client, Cursor, REQUEST_SETTOBEGIN);
  // All records are still visible, as none of the 64 was activated.
  EXPECT_EQ(Cursor.RecordCount, DishCount);
}

// ---- Callbacks

TEST_F(FilterRequests, ACallbackFilterAsksTheClientAboutEachRecordAndServesOnlyAllowedRequests) {
  // Activating makes the server ask the client about records before it replies. The test plays the
  // client: it answers callbacks in a loop until a message arrives that is not one.
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  TWireCursor Cursor = OpenDishes(*Client, OpenMeals(*Client));
  const TWireReply Added = Client->Call(REQUEST_ADDCALLBACKFILTER, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Cursor.Handle);
    R.PackBoolean(false);
  });
  ASSERT_EQ(Added.ResultCode, 0) << Added.ErrorMessage();
  const int32_t Filter = Added.Reader().UnpackInt32();
  TCairnRequestBuilder Activate = Request(REQUEST_ACTIVATEFILTER, [&](TCairnRequestBuilder& R) {
    Cursor.PackPosition(R);
    R.PackInt32(Filter);
  });
  // Sent without waiting for the reply, because callbacks arrive first and have to be answered on
  // the same connection.
  Client->Send(Activate);
  std::vector<int32_t> Asked;
  bool NestedChecked = false;
  for (;;) {
    std::optional<TWireReply> Message = Client->Receive();
    ASSERT_TRUE(Message.has_value());
    // Any other code is the final reply to the activation.
    if (Message->ResultCode != CAIRN_REMOTECALLBACK) {
      ASSERT_EQ(Message->ResultCode, 0) << Message->ErrorMessage();
      TReplyItems R = Message->Reader();
      // The execution time stands before the position and has to be taken out first.
      R.UnpackDouble();
      Cursor.UnpackPosition(R);
      break;
    }
    TReplyItems R = Message->Reader();
    // Kind 1 asks whether a record passes the filter; the backup test meets kind 4, which reports
    // progress.
    ASSERT_EQ(R.UnpackUInt16(), 1);
    const std::vector<uint8_t> Record = R.UnpackBytes(Dishes.RecordSize);
    ASSERT_EQ(Record.size(), Dishes.RecordSize);
    R.UnpackInt32();                            // the record number
    EXPECT_EQ(R.UnpackInt32(), Cursor.Handle);  // clients from 4.40 learn the cursor
    Asked.push_back(IdOf(Record));
    // Tried during the first callback only; one round is enough to show what is served.
    if (!NestedChecked) {
      // The server's name is served during the callback, a record request is not.
      const TWireReply Name = Client->Call(REQUEST_GETSERVERNAME);
      EXPECT_EQ(Name.ResultCode, 0);
      EXPECT_EQ(CurrentRecord(*Client, Cursor).ResultCode, CAIRN_REMOTEINVREQUEST);
      NestedChecked = true;
    }
    // Accepts even numbers, so dishes 2 and 4 stay and the final count is 2.
    Client->Send(Request(REQUEST_CALLBACKRESPONSE,
                         [&](TCairnRequestBuilder& A) { A.PackBoolean(IdOf(Record) % 2 == 0); }));
  }
  EXPECT_TRUE(NestedChecked);
  // Each record is asked about (the engine may look at one more than once), one at a time.
  std::sort(Asked.begin(), Asked.end());
  // unique drops only neighbours that are equal, which is why the numbers are sorted first.
  Asked.erase(std::unique(Asked.begin(), Asked.end()), Asked.end());
  EXPECT_EQ(Asked, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Cursor.RecordCount, 2);
}

// When the client gives no usable answer, the server has to decide by itself, and it leaves the
// record out rather than letting it through.
TEST_F(FilterRequests, AFilterCallbackWithoutAnAnswerRejectsTheRecord) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  TWireCursor Cursor = OpenDishes(*Client, OpenMeals(*Client));
  const TWireReply Added = Client->Call(REQUEST_ADDCALLBACKFILTER, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Cursor.Handle);
    R.PackBoolean(false);
  });
  const int32_t Filter = Added.Reader().UnpackInt32();
  Client->Send(Request(REQUEST_ACTIVATEFILTER, [&](TCairnRequestBuilder& R) {
    Cursor.PackPosition(R);
    R.PackInt32(Filter);
  }));
  // An answer that does not hold together counts as none: every record is rejected.
  for (;;) {
    std::optional<TWireReply> Message = Client->Receive();
    ASSERT_TRUE(Message.has_value());
    if (Message->ResultCode != CAIRN_REMOTECALLBACK) {
      ASSERT_EQ(Message->ResultCode, 0);
      TReplyItems R = Message->Reader();
      R.UnpackDouble();
      Cursor.UnpackPosition(R);
      break;
    }
    // The response lacks the boolean that the other callback test packs, so the server finds
    // nothing to read.
    Client->Send(Request(REQUEST_CALLBACKRESPONSE));
  }
  // The activation itself succeeded; the filter simply let nothing pass.
  EXPECT_EQ(Cursor.RecordCount, 0);
}

// ---- Databases and tables

TEST_F(CursorRequests, BackupsGoToServerFilesButNeverToTheServersOwnOrToTableFiles) {
  AddUser("Reader", RightBit(drRead));
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Database = OpenMeals(*Client);
  // Builds the request without sending it, so it can go through Call or through Send when
  // callbacks are expected. Progress asks for those callbacks.
  auto Backup = [&](TWireClient& C, int32_t Db, const std::string& File, bool Progress = false) {
    return Request(REQUEST_BACKUP, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Db);
      R.PackString(File);
      R.PackString("nightly");
      R.PackByte(6);
      // The number of tables, followed by their names.
      R.PackInt32(1);
      R.PackString("Dishes");
      R.PackBoolean(Progress);
      R.PackBoolean(false);
    });
  };
  auto Call = [&](TWireClient& C, int32_t Db, const std::string& File) {
    return C.Call(Backup(C, Db, File));
  };
  // Covers the configuration, its backup, the log and files in the database directory. One path
  // runs through ".." on its way there, so comparing the text of the path alone would not be
  // enough to recognise it.
  for (const std::string& Own :
       {ConfigFile(), Dir.File("wire.scb"), Dir.File("wire.log"), MealsDirectory() + "/Dishes.dat",
        MealsDirectory() + "/../meals/Dishes.idx", MealsDirectory() + "/New.blb"}) {
    const TWireReply Refused = Call(*Client, Database, Own);
    EXPECT_EQ(Refused.ResultCode, CAIRN_OSEACCES) << Own;
  }
  // The configuration is as it was.
  EXPECT_EQ(Client->Call(REQUEST_GETDBNAMES).ResultCode, 0);
  auto Reader = LoggedIn("Reader", "pw", "READER1");
  EXPECT_EQ(Call(*Reader, OpenMeals(*Reader), Dir.File("reader.bkp")).ResultCode,
            CAIRN_REMOTENOTAUTH);
  // The refusal has to come before the file is created, not after.
  EXPECT_FALSE(std::filesystem::exists(Dir.File("reader.bkp")));

  // A backup of its own, its steps told as it goes, its head read back, and the table restored
  // from it.
  const std::string File = Dir.File("meals.bkp");
  // Asks for progress, so callbacks precede the reply and Call cannot be used.
  Client->Send(Backup(*Client, Database, File, true));
  int32_t Steps = 0;
  std::optional<TWireReply> Done = Client->Receive();
  // Reads until a message is no callback. Done is tested first because Receive can return nothing,
  // and the loop then has to end.
  for (; Done && Done->ResultCode == CAIRN_REMOTECALLBACK; Done = Client->Receive()) {
    TReplyItems R = Done->Reader();
    EXPECT_EQ(R.UnpackUInt16(), 4);  // stepped progress, never answered
    ++Steps;
  }
  ASSERT_TRUE(Done.has_value());
  ASSERT_EQ(Done->ResultCode, 0) << Done->ErrorMessage();
  EXPECT_TRUE(Done->Reader().UnpackBoolean());
  EXPECT_GT(Steps, 0);
  const TWireReply Info = Client->Call(REQUEST_BACKUPINFO, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Database);
    R.PackString(File);
  });
  ASSERT_EQ(Info.ResultCode, 0);
  // The head comes in a set order: whether it was read, the description, a time, the tables.
  TReplyItems I = Info.Reader();
  EXPECT_TRUE(I.UnpackBoolean());
  EXPECT_EQ(I.UnpackString(), "nightly");
  EXPECT_GT(I.UnpackDouble(), 0.0);
  EXPECT_EQ(testing::ListOf(I), std::vector<std::string>{"Dishes"});
  const TWireReply Restored = Client->Call(REQUEST_RESTORE, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Database);
    R.PackString(File);
    R.PackInt32(1);
    R.PackString("Dishes");
    R.PackBoolean(false);
    R.PackBoolean(false);
  });
  ASSERT_EQ(Restored.ResultCode, 0) << Restored.ErrorMessage();
  EXPECT_TRUE(Restored.Reader().UnpackBoolean());
  // Tells a missing table from a failed request: the request succeeds either way and the boolean
  // holds the answer.
  auto Exists = [&](const std::string& Table) {
    const TWireReply Reply = Client->Call(REQUEST_TABLEEXISTS, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Database);
      R.PackString(Table);
    });
    EXPECT_EQ(Reply.ResultCode, 0);
    return Reply.Reader().UnpackBoolean();
  };
  EXPECT_TRUE(Exists("Dishes"));
  EXPECT_FALSE(Exists("Desserts"));
  TWireCursor Cursor = OpenDishes(*Client, Database);
  // The restored table has all its records, not just its name.
  EXPECT_EQ(Cursor.RecordCount, DishCount);
}

// ---- Record blocks

class RecordBlockRequests : public CursorRequests {
 protected:
  // Enough records for a block of 10 to leave 30, fewer than the 100 asked for next.
  int32_t Records() const override { return 40; }

  // Records and Bookmarks hold their entries end to end without separators, so entry i starts at i
  // times the size of one.
  struct TBlock {
    int32_t Result = 0;
    int32_t Count = 0;
    std::vector<uint8_t> Records;
    std::vector<uint8_t> Bookmarks;
  };
  // Unpacks in the order of the reply: result, position, count, records, bookmarks. The result is
  // part of the block and apart from the request's own code, so a block that meets the end of file
  // is still a successful reply.
  TBlock ReadBlock(TWireClient& Client, TWireCursor& Cursor, uint16_t Code, int32_t Count) {
    const TWireReply Reply = Client.Call(Code, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Cursor.Handle);
      R.PackInt32(Count);
    });
    EXPECT_EQ(Reply.ResultCode, 0) << Reply.ErrorMessage();
    TBlock Block;
    TReplyItems R = Reply.Reader();
    Block.Result = R.UnpackInt32();
    Cursor.UnpackPosition(R);
    Block.Count = R.UnpackInt32();
    // The argument bounds what is accepted, here 1 MiB, well above forty records.
    Block.Records = R.UnpackBytes(1 << 20);
    Block.Bookmarks = R.UnpackBytes(1 << 20);
    return Block;
  }
  // The field values of a new dish, the photo's bytes beside its entry.
  void PackDish(TCairnRequestBuilder& R, int32_t Id, std::string_view Name,
                const std::vector<uint8_t>& Photo) {
    TCairnBlockParamRecord Params;
    std::array<uint8_t, 4> IdBytes{};
    PutI32LE(IdBytes, 0, Id);
    AddBlockParamValue(Params, Dishes.Fields[0], std::span<const uint8_t>(IdBytes));
    // Filled with zeros to the full size of the field, so a short name is padded. The name must
    // not be longer than that.
    std::vector<uint8_t> NameBytes(Dishes.Fields[1].DataSize, 0);
    std::copy(Name.begin(), Name.end(), NameBytes.begin());
    AddBlockParamValue(Params, Dishes.Fields[1], std::span<const uint8_t>(NameBytes));
    AddBlockParamValue(Params, Dishes.Fields[2], std::span<const uint8_t>(Photo));
    TCairnBlockParamFields Fields;
    // Fields points into Dishes.Fields, which outlives the call.
    for (const auto& Field : Dishes.Fields) Fields.push_back(&Field);
    PackBlockParamRecord(R, Fields, Params);
  }
};

TEST_F(RecordBlockRequests, ABlockOfAHundredWithThirtyLeftHoldsThirtyRecordsAndBookmarks) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  TWireCursor Cursor = OpenDishes(*Client, OpenMeals(*Client));
  const TBlock First = ReadBlock(*Client, Cursor, REQUEST_READFIRSTRECORDBLOCK, 10);
  EXPECT_EQ(First.Count, 10);
  // The first block took records 1 to 10. Of the hundred asked for, 30 are left, and the end of
  // file is reported along with them.
  const TBlock Next = ReadBlock(*Client, Cursor, REQUEST_READNEXTRECORDBLOCK, 100);
  EXPECT_EQ(Next.Result, CAIRN_EOF);
  ASSERT_EQ(Next.Count, 30);
  // The sizes are checked before the first record is cut out below, which would otherwise read
  // past the end.
  ASSERT_EQ(Next.Records.size(), 30u * Dishes.RecordSize);
  ASSERT_EQ(Next.Bookmarks.size(), 30u * Cursor.Bookmark.size());
  const std::vector<uint8_t> Eleventh(Next.Records.begin(),
                                      Next.Records.begin() + Dishes.RecordSize);
  EXPECT_EQ(IdOf(Eleventh), 11);
  // The client's position is where it was: its next request puts the server back there.
  const TBlock Last = ReadBlock(*Client, Cursor, REQUEST_READLASTRECORDBLOCK, 5);
  EXPECT_EQ(Last.Count, 5);
  // A count beyond any reply is cut to what one carries, not allocated as asked.
  const TBlock Huge = ReadBlock(*Client, Cursor, REQUEST_READFIRSTRECORDBLOCK, 0x7FFFFFFF);
  EXPECT_EQ(Huge.Count, 40);
  const TWireReply Negative =
      Client->Call(REQUEST_READNEXTRECORDBLOCK, [&](TCairnRequestBuilder& R) {
        R.PackInt32(Cursor.Handle);
        R.PackInt32(-1);
      });
  // A negative count is refused as a malformed request, not treated as zero.
  EXPECT_EQ(Negative.ResultCode, CAIRN_UNCOMPRESS);
}

// First a user who may only read tries each kind of block write and is refused; then the
// administrator adds the same dish and its photo is read back.
TEST_F(RecordBlockRequests, AnAddedBlockRecordStoresItsBlobAndWritesNeedTheirRights) {
  AddUser("Reader", RightBit(drRead));
  auto Reader = LoggedIn("Reader", "pw", "READER1");
  TWireCursor ReadOnly = OpenDishes(*Reader, OpenMeals(*Reader));
  const std::vector<uint8_t> Photo{1, 2, 3, 4, 5, 6, 7};
  // An added record has no predecessor, so the record and the bookmark sent before the values are
  // zeros. Their sizes still have to be the cursor's.
  const std::vector<uint8_t> Empty(Dishes.RecordSize, 0);
  const std::vector<uint8_t> NoBookmark(ReadOnly.Bookmark.size(), 0);
  // Adding and updating share one request layout, so the same body serves for both.
  for (const uint16_t Code : {REQUEST_ADDRECORDBLOCK, REQUEST_UPDATERECORDBLOCK}) {
    const TWireReply Refused = Reader->Call(Code, [&](TCairnRequestBuilder& R) {
      R.PackInt32(ReadOnly.Handle);
      R.Pack(Empty);
      R.Pack(NoBookmark);
      PackDish(R, 41, "Soup", Photo);
    });
    EXPECT_EQ(Refused.ResultCode, CAIRN_REMOTENOTAUTH) << Code;
  }
  // The deletion names a real record and its bookmark, so the missing right is the only reason to
  // refuse it.
  const TBlock Block = ReadBlock(*Reader, ReadOnly, REQUEST_READFIRSTRECORDBLOCK, 1);
  const TWireReply NoDelete = Reader->Call(REQUEST_DELETERECORDBLOCK, [&](TCairnRequestBuilder& R) {
    R.PackInt32(ReadOnly.Handle);
    R.PackInt32(1);
    R.Pack(Block.Records);
    R.Pack(Block.Bookmarks);
  });
  EXPECT_EQ(NoDelete.ResultCode, CAIRN_REMOTENOTAUTH);

  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  TWireCursor Cursor = OpenDishes(*Client, OpenMeals(*Client));
  const TWireReply Added = Client->Call(REQUEST_ADDRECORDBLOCK, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Cursor.Handle);
    R.Pack(Empty);
    R.Pack(NoBookmark);
    PackDish(R, 41, "Soup", Photo);
  });
  ASSERT_EQ(Added.ResultCode, 0) << Added.ErrorMessage();
  // The reply is read strictly in order: position, count, record, and last the bookmark, which is
  // taken out further down.
  TReplyItems R = Added.Reader();
  Cursor.UnpackPosition(R);
  EXPECT_EQ(R.UnpackInt32(), 1);
  std::vector<uint8_t> Record = R.UnpackBytes(Dishes.RecordSize);
  EXPECT_EQ(IdOf(Record), 41);
  // The 40 records of the table and the new one.
  EXPECT_EQ(Cursor.RecordCount, 41);
  // The photo was stored as the field's contents.
  const TWireReply Found = Client->Call(REQUEST_SETTOBOOKMARK, [&](TCairnRequestBuilder& B) {
    B.PackInt32(Cursor.Handle);
    // Takes the bookmark from the reply to the addition, which works only because the items before
    // it have been unpacked already. It leads back to the new record.
    B.Pack(R.UnpackBytes(256));
    B.PackBoolean(false);
    B.PackBoolean(false);
  });
  ASSERT_EQ(Found.ResultCode, 0);
  TReplyItems F = Found.Reader();
  // The request succeeds whether or not the bookmark is found; this boolean tells which.
  EXPECT_TRUE(F.UnpackBoolean());
  Cursor.UnpackPosition(F);
  std::vector<uint8_t> Stored;
  // Reads the record at the position just unpacked, so the photo below is opened from what the
  // table holds.
  ASSERT_EQ(CurrentRecord(*Client, Cursor, &Stored).ResultCode, 0);
  EXPECT_EQ(IdOf(Stored), 41);
  EXPECT_EQ(OpenPhoto(*Client, Cursor, Stored, 1), Photo);
}

}  // namespace
}  // namespace cairn::server

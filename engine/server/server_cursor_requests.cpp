// The server side of a remote table: cursors made, opened, moved, read and written for the
// client. Every request that acts on a position carries the client's view of it, and the server
// cursor is brought there first; every navigation reply ends with the position block the
// client's cursor takes its state from. Handles, field numbers and record sizes the client sends
// are checked against the server's own cursor before use.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/text_index.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_file.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/table_manager.h"
#include "engine/support/byte_order.h"

namespace cairn::server {

namespace {

// The slot of a BLOB field in a record: has-value byte, first block (or the negated handle of
// an open value), signature.
constexpr std::size_t BlobSlotBlock = 1;

// CheckRight reports a missing right by throwing, so each of the three rights is tried in turn and
// the first that does not throw settles the answer. A session that may only delete thus fails on
// drInsert and drUpdate and still yields true on drDelete. Other exception types pass through.
bool HasWriteRight(const TCairnServerSession& Session, const TCairnDatabaseManager& Database) {
  for (uint8_t Right : {drInsert, drUpdate, drDelete}) {
    try {
      Session.CheckRight(Database, Right);
      return true;
    } catch (const ECairnEngineError&) {
    }
  }
  return false;
}

}  // namespace

// ---- Reading a cursor request

TCairnCursor& TCairnServerThread::UnpackCursor(TCairnServerSession& Session) {
  // The handle is looked up in this session alone, so a number handed out to another session finds
  // nothing here. The handle is consumed from the request at this point, which is why handlers
  // call this before they read the parameters behind it.
  TCairnCursor* Cursor = Session.FindCursor(Request().UnpackInt32());
  if (Cursor == nullptr) RaiseServerError(CAIRN_REMOTEINVREQUEST, {});
  return *Cursor;
}

// Reads the client's view of the position as bookmark, BOF flag and EOF flag, the same three items
// in the same order that close PackPosition. It must run before the request's later parameters are
// read and before the cursor acts, since the cursor's work starts from the position set here.
void TCairnServerThread::UnpackVerifyPosition(TCairnCursor& Cursor) {
  TCairnRequestReader& R = Request();
  const auto Size = static_cast<std::size_t>(Cursor.BookmarkSize());
  std::vector<uint8_t> Bookmark = R.UnpackBytes(Size);
  // The client's bookmark is of the server cursor's own size.
  if (Bookmark.size() != Size) TCairnReplyReader::RaiseReplyCorrupt();
  const bool WasBOF = R.UnpackBoolean();
  const bool WasEOF = R.UnpackBoolean();
  Cursor.VerifyBookmarkPosition(Bookmark, WasBOF, WasEOF);
}

// The record must be exactly as long as the server cursor's own record, because later steps write
// into it at field offsets taken from the server's definitions.
std::vector<uint8_t> TCairnServerThread::UnpackRecord(const TCairnCursor& Cursor) {
  std::vector<uint8_t> Record = Request().UnpackBytes(Cursor.RecordSize());
  if (Record.size() != Cursor.RecordSize()) TCairnReplyReader::RaiseReplyCorrupt();
  return Record;
}

// Appends the position block to a reply that has already been begun. It has no tags or item count,
// so the order of the calls is the format: changing, adding or dropping one shifts everything the
// client reads afterwards, including the records and BLOBs some replies place behind the block.
void TCairnServerThread::PackPosition(TCairnCursor& Cursor) {
  TCairnRequestBuilder& R = Reply();
  R.PackInt32(Cursor.RecordNumber());
  R.PackInt32(Cursor.PhysicalRecordNumber());
  R.PackInt32(Cursor.RecordCount());
  R.PackInt32(static_cast<int32_t>(Cursor.PhysicalRecordsUsed()));
  R.PackInt32(Cursor.LastAutoIncID());
  R.PackDouble(Cursor.LastUpdated());
  R.PackInt32(Cursor.TotalRecordCount());
  // The buffer gets its full size beforehand because GetBookmark fills the storage it is given,
  // and the client sends a bookmark of this same size back in its next position.
  std::vector<uint8_t> Bookmark(static_cast<std::size_t>(Cursor.BookmarkSize()), 0);
  Cursor.GetBookmark(Bookmark);
  R.Pack(Bookmark);
  R.PackBoolean(Cursor.Bof());
  R.PackBoolean(Cursor.Eof());
}

// A complete reply that holds nothing but the position block. Handlers that also return a flag, a
// result or a record build their reply themselves around PackPosition.
void TCairnServerThread::ReplyPosition(TCairnCursor& Cursor) {
  BeginReply(0);
  PackPosition(Cursor);
  EncodeReply();
}

std::vector<TCairnFieldDefinition> TCairnServerThread::UnpackFieldDefinitions(std::size_t Count) {
  TCairnRequestReader& R = Request();
  // Each definition takes its fixed bytes plus a 4-byte length. With room left for exactly ten of
  // them, a count of 11 is refused here, before the vector is allocated for it. Dividing the
  // remaining bytes, rather than multiplying the count, keeps a huge count from overflowing.
  if (Count > R.Remaining() / (FieldDefinitionSize + 4)) TCairnReplyReader::RaiseReplyCorrupt();
  std::vector<TCairnFieldDefinition> Definitions(Count);
  std::array<uint8_t, FieldDefinitionSize> Bytes{};
  for (TCairnFieldDefinition& Definition : Definitions) {
    R.Unpack(Bytes);
    Definition.ReadFrom(Bytes, fiComplete);
    // A compiled expression is the server's own: nothing of the client's is an address here.
    Definition.ExpressionTokens = nullptr;
  }
  return Definitions;
}

// Writes the description as an untagged sequence: two read-only flags, data header, password item
// for newer clients, field definitions, index header, index definitions and BLOB header. The field
// and index counts are not sent as separate items. The order is fixed, as the client has no other
// way to tell the parts apart.
void TCairnServerThread::PackTableDescription(TCairnServerSession& Session, TCairnCursor& Cursor) {
  TCairnTableManager& Table = *Cursor.TableManager();
  TCairnRequestBuilder& R = Reply();
  // Without a right to change anything the client treats the table as read-only.
  R.PackBoolean(HasWriteRight(Session, Cursor.DatabaseManager()) ? Table.ReadOnly() : true);
  R.PackBoolean(Table.MarkedReadOnly());
  R.Pack(Table.DataFile().GetHeader());
  // The server runs every cipher step of a remote table: its password never travels back.
  if (ClientVersion() >= TablePasswordItemVersion) R.PackString({});
  std::array<uint8_t, FieldDefinitionSize> Field{};
  for (uint16_t I = 1; I <= Table.DataFile().FieldCount(); ++I) {
    // The definition is copied so that clearing the token pointer below leaves the open table's
    // own definition untouched; the pointer is an address in this process and has no meaning to
    // the client.
    TCairnFieldDefinition Definition = *Table.DataFile().GetFieldDefinitionByPos(I);
    Definition.ExpressionTokens = nullptr;
    Definition.WriteTo(Field, fiComplete);
    R.Pack(Field);
  }
  TCairnIndexFile& Indexes = Table.IndexFile();
  std::array<uint8_t, IndexHeaderSize> IndexHeader{};
  Indexes.Header().WriteTo(IndexHeader);
  R.Pack(IndexHeader);
  std::array<uint8_t, IndexDefinitionSize> Index{};
  auto PackIndex = [&](int32_t Position) {
    Indexes.GetIndexDefinition(Position)->WriteTo(Index);
    R.Pack(Index);
  };
  // The bound is inclusive, since position 0 is sent besides the counted indexes: an IndexCount of
  // 2 packs positions 0, 1 and 2. The full text index has a position of its own outside this run
  // and follows separately.
  for (int32_t I = 0; I <= Indexes.IndexCount(); ++I) PackIndex(I);
  PackIndex(FullTextIndexPos);
  std::array<uint8_t, BlobHeaderSize> BlobHeader{};
  TCairnBlobHeader Blobs;
  Table.BlobFile().GetHeader(Blobs);
  Blobs.WriteTo(BlobHeader);
  R.Pack(BlobHeader);
}

// The right is looked up on the database the cursor belongs to, so a client cannot choose another
// database for the check than the one its request will act on.
void TCairnServerThread::CheckCursorRight(TCairnServerSession& Session,
                                          const TCairnCursor& Cursor) {
  CheckRequestRight(Session, Cursor.DatabaseManager());
}

// The common course of a navigation request: find the cursor, optionally bring it to the client's
// position, run Move, answer with the new position. Pass VerifyPosition only for requests that
// carry a position, because the flag also decides whether those bytes are read. Move may read
// further parameters itself, as they lie behind the position.
void TCairnServerThread::ReplyNavigation(TCairnServerSession& Session,
                                         const std::function<void(TCairnCursor&)>& Move,
                                         bool VerifyPosition) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  // The event object is created before the position is verified and lives until the reply is
  // encoded, so it covers both the repositioning and the move.
  TCursorEvents Events(*this, Cursor);
  if (VerifyPosition) UnpackVerifyPosition(Cursor);
  Move(Cursor);
  ReplyPosition(Cursor);
}

// Appends up to Count entries of result, position and record to a reply the caller has begun. An
// entry with a nonzero result is still packed and then ends the run: if 10 records are asked for
// and the fourth fetch fails, the reply holds four entries and the last tells why it stopped. The
// size limit is tested after packing, so at least one entry goes out however large the record is.
void TCairnServerThread::ReplyRecords(TCairnCursor& Cursor, bool Forward, int32_t Count) {
  std::vector<uint8_t> Record(Cursor.RecordSize(), 0);
  for (int32_t I = 0; I < Count; ++I) {
    const uint16_t Result = Forward ? Cursor.GetNextRecord(Record) : Cursor.GetPriorRecord(Record);
    Reply().PackInt32(Result);
    PackPosition(Cursor);
    Reply().Pack(Record);
    if (Result != 0) break;
    // A reply stays well inside what a client takes; the client asks again for the rest.
    if (Reply().Parameters().size() > MaxServerRequestSize / 2) break;
  }
}

// Takes the BLOB values sent behind a record into the cursor's open buffers and points the
// record's slots at them. It must run after the request's other parameters have been read and
// before the record is stored, because storing relies on the rewritten slots. Record is changed in
// place.
void TCairnServerThread::ApplyBlobUpdates(TCairnCursor& Cursor, std::span<uint8_t> Record) {
  TCairnRequestReader& R = Request();
  const int32_t Count = R.UnpackInt32();
  if (Count < 0 || Count > MaxCursorBlobBuffers) TCairnReplyReader::RaiseReplyCorrupt();
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t Handle = R.UnpackInt32();
    // The flag is read and dropped because it occupies a place in the request; without this call
    // the size below would be read from the wrong bytes.
    R.UnpackBoolean();  // engine-allocated: the server's own buffer says what it is
    const int32_t Size = R.UnpackInt32();
    if (Size < 0) TCairnReplyReader::RaiseReplyCorrupt();
    std::vector<uint8_t> Bytes;
    // A size of 0 has no byte block behind it, the same form HandleCloneCurrentRecord uses in its
    // reply. Trying to read one would take bytes that belong to the next value.
    if (Size > 0) {
      Bytes = R.UnpackBytes(static_cast<std::size_t>(Size));
      if (Bytes.size() != static_cast<std::size_t>(Size)) TCairnReplyReader::RaiseReplyCorrupt();
    }
    // A handle is only ever one of this cursor's open values (10030 otherwise).
    TCairnBlobBuffer* Buffer = Cursor.FindBlobBuffer(Handle);
    const TCairnFieldDefinition* Field = Buffer->FieldDefinition();
    // The slot needs its has-value byte and the four bytes of the block number to lie inside the
    // record. A field at offset 20 writes byte 20 and bytes 21 to 24, so the record must be at
    // least 25 bytes long.
    if (Field == nullptr || Field->DataType != dtBlob ||
        Field->Offset + BlobSlotBlock + 4 > Record.size())
      Cursor.RaiseCursorError(CAIRN_INVALIDBLOBHANDLE);
    // The buffer is resized before the copy, which writes as many bytes as the client sent and
    // does not grow the target itself.
    Buffer->SetSize(static_cast<uint32_t>(Bytes.size()));
    std::copy(Bytes.begin(), Bytes.end(), Buffer->Buffer().begin());
    Buffer->SetIsDirty(true);
    // The record refers to the changed value; an empty one is stored as NULL.
    Record[Field->Offset] = Bytes.empty() ? 0 : 1;
    // The negative sign tells an open value from a stored one: handle 3 is written as -3, while a
    // stored value has its first block number here.
    PutI32LE(Record, Field->Offset + BlobSlotBlock, -Handle);
  }
  // Any other reference to an open value must be one of this cursor's: a stray one would be
  // stored as the field's chain.
  for (int32_t I = 1; I <= Cursor.FieldCount(); ++I) {
    const TCairnFieldDefinition* Field = Cursor.GetFieldDefinitionByPos(I);
    if (Field == nullptr || Field->DataType != dtBlob ||
        Field->Offset + BlobSlotBlock + 4 > Record.size())
      continue;
    // A slot holding -7 passes only if the cursor accepts it as an open value of field I. The
    // slots rewritten above go through the same test. Zero and positive numbers are not handles
    // and are left to the cursor.
    if (GetI32LE(Record, Field->Offset + BlobSlotBlock) < 0 && !Cursor.ValidBlobHandle(I, Record))
      Cursor.RaiseCursorError(CAIRN_INVALIDBLOBHANDLE);
  }
}

// ---- Cursors

void TCairnServerThread::HandleCreateCursor(TCairnServerSession& Session) {
  TCairnDatabaseManager& Database = Session.FindDatabase(Request().UnpackInt32());
  // The session takes ownership of the cursor and the client gets only a handle. The cursor is not
  // open yet: HandleOpenCursor gives it a table name and opens it.
  const int32_t Handle = Session.AddCursor(std::make_unique<TCairnCursor>(Database));
  BeginReply(0);
  Reply().PackInt32(Handle);
  EncodeReply();
}

void TCairnServerThread::HandleOpenCursor(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnCursor& Cursor = UnpackCursor(Session);
  const std::string TableName = R.UnpackString(MaxTableNameLength);
  const bool Exclusive = R.UnpackBoolean();
  const bool ReadOnly = R.UnpackBoolean();
  // The right is checked after the parameters are read but before the cursor is changed, so a
  // refused request leaves its table name and modes as they were.
  CheckCursorRight(Session, Cursor);
  Cursor.SetTableName(TableName);
  Cursor.SetExclusive(Exclusive);
  Cursor.SetReadOnly(ReadOnly);
  {
    // The block limits the events to the opening itself; they are gone before the reply is begun.
    TCursorEvents Events(*this, Cursor);
    Cursor.OpenCursor();
  }
  BeginReply(0);
  // Later cursors on the same table rely on the description the client already holds.
  if (Cursor.TableManager()->ClientUseCount() == 1) PackTableDescription(Session, Cursor);
  PackPosition(Cursor);
  Reply().PackInt32(Cursor.IndexPos());
  EncodeReply();
}

void TCairnServerThread::HandleCloseCursor(TCairnServerSession& Session) {
  // The cursor is closed but stays in the session, so its handle remains valid and can be opened
  // again. HandleFreeCursor is what gives the handle up.
  UnpackCursor(Session).CloseCursor(true);
  ReplyDone();
}

void TCairnServerThread::HandleFreeCursor(TCairnServerSession& Session) {
  if (!Session.FreeCursor(Request().UnpackInt32())) RaiseServerError(CAIRN_REMOTEINVREQUEST, {});
  ReplyDone();
}

// The index name is read inside the move, since ReplyNavigation first consumes the handle and the
// position that precede it in the request.
void TCairnServerThread::HandleSetIndexName(TCairnServerSession& Session) {
  ReplyNavigation(
      Session, [&](TCairnCursor& C) { C.SetIndexName(Request().UnpackString()); }, true);
}

// No position is verified here or in HandleSetToEnd: the destination does not depend on where the
// cursor stood, and the request carries none.
void TCairnServerThread::HandleSetToBegin(TCairnServerSession& Session) {
  ReplyNavigation(
      Session, [](TCairnCursor& C) { C.SetToBegin(); }, false);
}

void TCairnServerThread::HandleSetToEnd(TCairnServerSession& Session) {
  ReplyNavigation(
      Session, [](TCairnCursor& C) { C.SetToEnd(); }, false);
}

void TCairnServerThread::HandleSetToRecordNumber(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  // A record number is an absolute destination, so the client's old position is neither sent nor
  // needed. The outcome goes in front of the position block, which is why this does not use
  // ReplyNavigation.
  const bool Found = Cursor.SetToRecordNumber(Request().UnpackInt32());
  BeginReply(0);
  Reply().PackBoolean(Found);
  PackPosition(Cursor);
  EncodeReply();
}

void TCairnServerThread::HandleSetToCursor(TCairnServerSession& Session) {
  // The request holds two handle and position pairs, target first and then source. Each position
  // must be read right after its own handle, because the bookmark's length comes from that cursor.
  TCairnCursor& Cursor = UnpackCursor(Session);
  UnpackVerifyPosition(Cursor);
  TCairnCursor& Source = UnpackCursor(Session);
  // The source is brought to its client's position too, whatever it did since.
  Source.SetServerSynched(false);
  UnpackVerifyPosition(Source);
  Cursor.SetToCursor(Source);
  ReplyPosition(Cursor);
}

// ---- Records

void TCairnServerThread::HandleGetCurrentRecord(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCursorEvents Events(*this, Cursor);
  UnpackVerifyPosition(Cursor);
  // The client's record buffer comes in with the request and goes back as the cursor leaves it. A
  // nonzero result is sent as a value beside it rather than raised as an error.
  std::vector<uint8_t> Record = UnpackRecord(Cursor);
  const bool LockIt = Request().UnpackBoolean();
  const uint16_t Result = Cursor.GetCurrentRecord(Record, LockIt);
  BeginReply(0);
  Reply().PackInt32(Result);
  PackPosition(Cursor);
  Reply().Pack(Record);
  EncodeReply();
}

void TCairnServerThread::HandleCloneCurrentRecord(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCursorEvents Events(*this, Cursor);
  UnpackVerifyPosition(Cursor);
  std::vector<uint8_t> Record(Cursor.RecordSize(), 0);
  const uint16_t Result = Cursor.CloneCurrentRecord(Record);
  BeginReply(0);
  Reply().PackInt32(Result);
  PackPosition(Cursor);
  Reply().Pack(Record);
  if (Result == 0) {
    // Every BLOB the copy holds, in field order, as the client opens them from the reply.
    for (int32_t I = 1; I <= Cursor.FieldCount(); ++I) {
      const TCairnFieldDefinition* Field = Cursor.GetFieldDefinitionByPos(I);
      // Fields without a value are skipped and neither a field number nor a count is sent. The
      // client can pair the values with their fields only by walking the returned record with the
      // same test, so a change here must be matched there.
      if (Field == nullptr || Field->DataType != dtBlob || Field->Offset >= Record.size() ||
          Record[Field->Offset] == 0)
        continue;
      uint32_t Size = 0;
      Cursor.GetBlobSize(I, Record, Size);
      std::vector<uint8_t> Bytes(Size);
      uint32_t Read = 0;
      if (Size > 0) Cursor.GetBlob(I, Record, 0, Bytes, Read);
      // The length sent is what was really read: if the size was given as 100 and 80 bytes
      // arrived, 80 go out. A value of size 0 sends its zero length and no bytes.
      Bytes.resize(Read);
      Reply().PackInt32(static_cast<int32_t>(Bytes.size()));
      if (!Bytes.empty()) Reply().Pack(Bytes);
    }
  }
  EncodeReply();
}

// Serves both directions, for one record or a run of them. After a run of 10 the server stands on
// the tenth record while the client is still showing the first, so the cursor is marked as out of
// step and the next position the client sends is applied anew.
void TCairnServerThread::ReplyNextOrPrior(TCairnServerSession& Session, bool Forward) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCursorEvents Events(*this, Cursor);
  UnpackVerifyPosition(Cursor);
  const int32_t Count = Request().UnpackInt32();
  if (Count < 1) TCairnReplyReader::RaiseReplyCorrupt();
  // The reply must be begun first, because ReplyRecords appends to it and measures its size to
  // decide when to stop.
  BeginReply(0);
  ReplyRecords(Cursor, Forward, Count);
  // The cursor now stands ahead of the client's current record.
  if (Count > 1) Cursor.SetServerSynched(false);
  EncodeReply();
}

void TCairnServerThread::HandleGetNextRecord(TCairnServerSession& Session) {
  ReplyNextOrPrior(Session, true);
}

void TCairnServerThread::HandleGetPriorRecord(TCairnServerSession& Session) {
  ReplyNextOrPrior(Session, false);
}

void TCairnServerThread::HandleAppendRecord(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  CheckCursorRight(Session, Cursor);
  TCursorEvents Events(*this, Cursor);
  UnpackVerifyPosition(Cursor);
  std::vector<uint8_t> Record = UnpackRecord(Cursor);
  const bool RefreshFilter = Request().UnpackBoolean();
  // The BLOB values are the last part of the request, behind the record and the flag. They are
  // applied before the append so that the record handed to the cursor already refers to them.
  ApplyBlobUpdates(Cursor, Record);
  Cursor.AppendRecord(Record, RefreshFilter);
  ReplyPosition(Cursor);
}

void TCairnServerThread::HandleModifyRecord(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  CheckCursorRight(Session, Cursor);
  TCursorEvents Events(*this, Cursor);
  UnpackVerifyPosition(Cursor);
  std::vector<uint8_t> Record = UnpackRecord(Cursor);
  TCairnRequestReader& R = Request();
  // The two flags are read into locals one after the other, as they lie in the request, and the
  // BLOB updates come only after them.
  const bool UnlockIt = R.UnpackBoolean();
  const bool RefreshFilter = R.UnpackBoolean();
  ApplyBlobUpdates(Cursor, Record);
  Cursor.ModifyRecord(Record, UnlockIt, RefreshFilter);
  ReplyPosition(Cursor);
}

void TCairnServerThread::HandleDeleteRecord(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  CheckCursorRight(Session, Cursor);
  TCursorEvents Events(*this, Cursor);
  UnpackVerifyPosition(Cursor);
  // The client's copy of the record is passed on with the deletion. No BLOB values follow it, so
  // ApplyBlobUpdates has no part here.
  std::vector<uint8_t> Record = UnpackRecord(Cursor);
  Cursor.DeleteRecord(Record, Request().UnpackBoolean());
  ReplyPosition(Cursor);
}

void TCairnServerThread::HandleCancelRecord(TCairnServerSession& Session) {
  UnpackCursor(Session).CancelRecord();
  ReplyDone();
}

void TCairnServerThread::HandleFlushBuffers(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCairnRequestReader& R = Request();
  // Each flag is read by its own statement because C++ does not fix the order in which call
  // arguments are evaluated; reading them inside the call could swap them.
  const bool ForceFlush = R.UnpackBoolean();
  const bool AdjustBuffers = R.UnpackBoolean();
  const bool ForceDataHeader = R.UnpackBoolean();
  const bool ForceIndexHeader = R.UnpackBoolean();
  const bool ForceBlobHeader = R.UnpackBoolean();
  Cursor.FlushBuffers(ForceFlush, AdjustBuffers, ForceDataHeader, ForceIndexHeader,
                      ForceBlobHeader);
  ReplyDone();
}

void TCairnServerThread::HandleFlushOSBuffers(TCairnServerSession& Session) {
  UnpackCursor(Session).FlushOSBuffers();
  ReplyDone();
}

void TCairnServerThread::HandleRefresh(TCairnServerSession& Session) {
  ReplyNavigation(
      Session, [](TCairnCursor& C) { C.Refresh(); }, true);
}

void TCairnServerThread::HandleSetToBookmark(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCairnRequestReader& R = Request();
  const auto Size = static_cast<std::size_t>(Cursor.BookmarkSize());
  // This bookmark is the destination, not the client's current position, so it is read here rather
  // than through UnpackVerifyPosition and is followed by different flags.
  std::vector<uint8_t> Bookmark = R.UnpackBytes(Size);
  if (Bookmark.size() != Size) TCairnReplyReader::RaiseReplyCorrupt();
  const bool NearSet = R.UnpackBoolean();
  const bool SuppressChangeDetection = R.UnpackBoolean();
  const bool Found = Cursor.SetToBookmark(Bookmark, NearSet, SuppressChangeDetection);
  BeginReply(0);
  Reply().PackBoolean(Found);
  PackPosition(Cursor);
  EncodeReply();
}

// ---- Searches and ranges

void TCairnServerThread::HandleFind(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCursorEvents Events(*this, Cursor);
  UnpackVerifyPosition(Cursor);
  TCairnRequestReader& R = Request();
  // The key must have exactly the length the server cursor works with, and the field count may run
  // from 0 to its number of key fields: with two key fields, 3 is refused.
  std::vector<uint8_t> Key = R.UnpackBytes(Cursor.KeySize());
  if (Key.size() != Cursor.KeySize()) TCairnReplyReader::RaiseReplyCorrupt();
  const int32_t SearchFieldCount = R.UnpackInt32();
  const bool SoftSeek = R.UnpackBoolean();
  const uint16_t PartialLength = R.UnpackUInt16();
  const bool WantRecord = R.UnpackBoolean();
  if (SearchFieldCount < 0 || SearchFieldCount > Cursor.KeyFieldCount())
    TCairnReplyReader::RaiseReplyCorrupt();
  // When no record is wanted the buffer is empty and the reply carries none. When one is wanted it
  // is sent even if nothing was found, so the layout depends on the request alone and not on the
  // outcome.
  std::vector<uint8_t> Record(WantRecord ? Cursor.RecordSize() : 0, 0);
  const bool Found = Cursor.Find(true, Key, SearchFieldCount, SoftSeek, PartialLength, Record);
  BeginReply(0);
  Reply().PackBoolean(Found);
  PackPosition(Cursor);
  if (WantRecord) Reply().Pack(Record);
  EncodeReply();
}

void TCairnServerThread::HandleLocate(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCursorEvents Events(*this, Cursor);
  UnpackVerifyPosition(Cursor);
  TCairnRequestReader& R = Request();
  const uint16_t Count = R.UnpackUInt16();
  if (Count == 0 || Count > MaxIndexKeyFields) TCairnReplyReader::RaiseReplyCorrupt();
  std::vector<uint16_t> Fields(MaxIndexKeyFields, 0);
  // The request holds MaxIndexKeyFields numbers whatever Count says, so all are read to reach the
  // values behind them. With a Count of 2 only the first two are checked and the rest are filler.
  for (auto& Field : Fields) Field = R.UnpackUInt16();
  for (uint16_t I = 0; I < Count; ++I)
    if (Cursor.GetPhysicalFieldDefinition(Fields[I]) == nullptr)
      Cursor.RaiseCursorError(CAIRN_OUTOFRANGE, std::to_string(Fields[I]));
  // The values to search for arrive laid out as a whole record, each at its field's place, and so
  // are held to the record size like any other record.
  std::vector<uint8_t> Values = UnpackRecord(Cursor);
  const bool CaseInsensitive = R.UnpackBoolean();
  const uint16_t PartialLength = R.UnpackUInt16();
  const bool WantRecord = R.UnpackBoolean();
  std::vector<uint8_t> Record(WantRecord ? Cursor.RecordSize() : 0, 0);
  const bool Found = Cursor.Locate(Count, Fields, Values, CaseInsensitive, PartialLength, Record);
  BeginReply(0);
  Reply().PackBoolean(Found);
  PackPosition(Cursor);
  if (WantRecord) Reply().Pack(Record);
  EncodeReply();
}

void TCairnServerThread::HandleSetRange(TCairnServerSession& Session) {
  ReplyNavigation(
      Session,
      [&](TCairnCursor& C) {
        // Both ends of the range are read in full, key and then field count, before the check
        // judges them together. The cursor is not touched by the range until both keys have its
        // key size and both counts lie between 0 and its number of key fields.
        TCairnRequestReader& R = Request();
        std::vector<uint8_t> Begin = R.UnpackBytes(C.KeySize());
        const int32_t BeginCount = R.UnpackInt32();
        std::vector<uint8_t> End = R.UnpackBytes(C.KeySize());
        const int32_t EndCount = R.UnpackInt32();
        if (Begin.size() != C.KeySize() || End.size() != C.KeySize() || BeginCount < 0 ||
            EndCount < 0 || BeginCount > C.KeyFieldCount() || EndCount > C.KeyFieldCount())
          TCairnReplyReader::RaiseReplyCorrupt();
        C.SetRange(true, Begin, BeginCount, End, EndCount);
      },
      true);
}

void TCairnServerThread::HandleResetRange(TCairnServerSession& Session) {
  ReplyNavigation(
      Session, [](TCairnCursor& C) { C.ResetRange(); }, true);
}

// ---- Locks

void TCairnServerThread::HandleLockTable(TCairnServerSession& Session) {
  ReplyNavigation(
      Session, [](TCairnCursor& C) { C.LockTable(); }, false);
}

void TCairnServerThread::HandleUnlockTable(TCairnServerSession& Session) {
  UnpackCursor(Session).UnlockTable();
  ReplyDone();
}

void TCairnServerThread::HandleUnlockRecord(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  // The position comes before the record number in the request, so it has to be read, and the
  // cursor brought there, before the number can be taken.
  UnpackVerifyPosition(Cursor);
  Cursor.UnlockRecord(Request().UnpackInt32());
  ReplyDone();
}

void TCairnServerThread::HandleLockSemaphore(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  // A semaphore that could not be locked is an ordinary answer: the outcome travels as a boolean,
  // and the client has to look at it.
  const bool Locked = Cursor.LockSemaphore(Request().UnpackInt32());
  BeginReply(0);
  Reply().PackBoolean(Locked);
  EncodeReply();
}

void TCairnServerThread::HandleUnlockSemaphore(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  const bool Unlocked = Cursor.UnlockSemaphore(Request().UnpackInt32());
  BeginReply(0);
  Reply().PackBoolean(Unlocked);
  EncodeReply();
}

void TCairnServerThread::HandleTextIndexParams(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  // The three text settings are collected from the cursor into one parameter block, so the client
  // can split words by the same rules as the server's table. The position plays no part and is
  // neither read nor returned.
  TCairnTextIndexParams Params;
  Params.StopWords = Cursor.TextStopWords();
  Params.SpaceChars = Cursor.TextSpaceChars();
  Params.IncludeChars = Cursor.TextIncludeChars();
  BeginReply(0);
  PackTextIndexParams(Reply(), &Params);
  EncodeReply();
}

}  // namespace cairn::server

// The server side of a remote cursor's filters and BLOB values. Expression filters arrive as
// packed trees, rebuilt with every length checked; callback filters ask the client about each
// record. A BLOB is opened whole into a buffer of the server cursor, and the record buffer the
// client sends back names that buffer by its handle, which the cursor checks.

#include <algorithm>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/expr/expr_tree.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"

namespace cairn::server {

namespace {

// A BLOB request's field number: a position of the cursor's logical fields or, with the
// physical flag, of the table's.
int32_t CheckedBlobField(TCairnCursor& Cursor, uint16_t FieldNum, bool UsePhysicalFields) {
  const TCairnFieldDefinition* Field = UsePhysicalFields
                                           ? Cursor.GetPhysicalFieldDefinition(FieldNum)
                                           : Cursor.GetFieldDefinition(FieldNum);
  // The number is refused here, with its value in the error, so the handlers can pass the result
  // straight on as an argument of the cursor call.
  if (Field == nullptr) Cursor.RaiseCursorError(CAIRN_OUTOFRANGE, std::to_string(FieldNum));
  return FieldNum;
}

}  // namespace

// ---- Filters

void TCairnServerThread::HandleAddExpressionFilter(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCairnRequestReader& R = Request();
  const int32_t Size = R.UnpackInt32();
  std::vector<uint8_t> Packed = R.UnpackBytes(R.Remaining());
  // The announced size must match the bytes really received. The sign is tested first, since a
  // negative size cast to an unsigned type would become a very large one.
  if (Size < 0 || Packed.size() != static_cast<std::size_t>(Size))
    TCairnReplyReader::RaiseReplyCorrupt();
  const bool FreeTokens = R.UnpackBoolean();
  const bool UseExisting = R.UnpackBoolean();
  // Requests of clients older than this version carry one more value here, which has to be stepped
  // over or the flag after it would be read from the wrong place.
  if (ClientVersion() < FilterFlagsOnlyVersion) R.Skip();
  // Clients that do not send the flag leave the costs uncounted.
  const bool CalculateCosts = R.Remaining() > 0 && R.UnpackBoolean();
  (void)FreeTokens;  // the server's tree is always the filter's own
  TCairnExprToken* Tree = nullptr;
  UnpackExprTokens(Packed, Tree);
  // The raw tree gets an owner at once, so an error raised between here and AddFilter still frees
  // it.
  TCairnExprTree Owned(Tree);
  if (!Owned) TCairnReplyReader::RaiseReplyCorrupt();
  // Trees of older clients are converted before the cursor sees them, so AddFilter works with
  // current token types only.
  if (ClientVersion() <= OldExprTokenTypesVersion) UpgradeExprTokenTypes(Owned.get());
  int32_t Handle = 0;
  {
    TCursorEvents Events(*this, Cursor);
    // release() hands the tree to the cursor; from here on this handler must neither use nor free
    // it. The inner scope ends Events before the reply is begun.
    Cursor.AddFilter({}, Owned.release(), true, {}, UseExisting, CalculateCosts, false, false,
                     Handle);
  }
  BeginReply(0);
  Reply().PackInt32(Handle);
  // The filter is looked up by the handle AddFilter has just given out, and the client learns how
  // far it could be optimized.
  Reply().PackByte(static_cast<uint8_t>(Cursor.FindFilter(Handle)->OptimizeLevel()));
  EncodeReply();
}

void TCairnServerThread::HandleAddCallbackFilter(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCairnRequestReader& R = Request();
  const bool UseExisting = R.UnpackBoolean();
  if (ClientVersion() < FilterFlagsOnlyVersion) R.Skip();
  const bool CalculateCosts = R.Remaining() > 0 && R.UnpackBoolean();
  int32_t Handle = 0;
  // With no tree, the filter's decision comes from the event built for this session. The reply
  // carries only the handle, without the optimization level an expression filter reports.
  Cursor.AddFilter({}, nullptr, false, ClientFilterEvent(Session), UseExisting, CalculateCosts,
                   false, false, Handle);
  BeginReply(0);
  Reply().PackInt32(Handle);
  EncodeReply();
}

void TCairnServerThread::HandleDropFilter(TCairnServerSession& Session) {
  // The filter handle is unpacked inside the lambda, so it is read when ReplyNavigation calls it
  // and not before.
  ReplyNavigation(
      Session, [&](TCairnCursor& C) { C.DropFilter(Request().UnpackInt32()); }, true);
}

void TCairnServerThread::HandleActivateFilter(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCursorEvents Events(*this, Cursor);
  // The position comes before the filter handle in the request, so these two reads cannot change
  // places.
  UnpackVerifyPosition(Cursor);
  Cursor.ActivateFilter(Request().UnpackInt32());
  BeginReply(0);
  // Older clients do not expect the time, and sending it would shift the position that follows it
  // in the reply.
  if (ClientVersion() >= FilterExecutionTimeVersion)
    Reply().PackDouble(Cursor.FilterExecutionTime());
  PackPosition(Cursor);
  EncodeReply();
}

void TCairnServerThread::HandleDeactivateFilter(TCairnServerSession& Session) {
  ReplyNavigation(
      Session, [&](TCairnCursor& C) { C.DeactivateFilter(Request().UnpackInt32()); }, true);
}

// ---- BLOBs

void TCairnServerThread::HandleOpenBlob(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCairnRequestReader& R = Request();
  const uint16_t FieldNum = R.UnpackUInt16();
  std::vector<uint8_t> Record = UnpackRecord(Cursor);
  const uint8_t Mode = R.UnpackByte();
  const bool UsePhysicalFields = R.UnpackBoolean();
  // The client's system-BLOB flag is not read: a client only ever opens user values.
  int32_t Size = 0;
  // OpenBlob reports the value's size, and the buffer below is sized from it so that a single
  // GetBlob call fetches the whole value.
  Cursor.OpenBlob(CheckedBlobField(Cursor, FieldNum, UsePhysicalFields), Record, Mode,
                  UsePhysicalFields, false, Size);
  std::vector<uint8_t> Bytes(static_cast<std::size_t>(Size));
  uint32_t Read = 0;
  if (Size > 0) Cursor.GetBlob(FieldNum, Record, 0, Bytes, Read, UsePhysicalFields);
  Bytes.resize(Read);
  BeginReply(0);
  // The record goes back along with the value, because the client must present this buffer, with
  // the BLOB's handle in it, in its later requests.
  Reply().Pack(Record);
  Reply().PackInt32(static_cast<int32_t>(Bytes.size()));
  if (!Bytes.empty()) Reply().Pack(Bytes);
  EncodeReply();
}

void TCairnServerThread::HandleFreeBlob(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCairnRequestReader& R = Request();
  const uint16_t FieldNum = R.UnpackUInt16();
  std::vector<uint8_t> Record = UnpackRecord(Cursor);
  const bool UsePhysicalFields = R.UnpackBoolean();
  Cursor.FreeBlob(CheckedBlobField(Cursor, FieldNum, UsePhysicalFields), Record, UsePhysicalFields);
  ReplyDone();
}

void TCairnServerThread::HandleFreeAllBlobs(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  Cursor.FreeAllBlobs(Request().UnpackBoolean());
  ReplyDone();
}

void TCairnServerThread::HandleGetBlob(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCairnRequestReader& R = Request();
  const uint16_t FieldNum = R.UnpackUInt16();
  std::vector<uint8_t> Record = UnpackRecord(Cursor);
  // A negative number from the client becomes a very large unsigned one: -1 turns into 4294967295,
  // which lies past the end of a smaller value and so yields no bytes.
  const auto Offset = static_cast<uint32_t>(R.UnpackInt32());
  const auto Length = static_cast<uint32_t>(R.UnpackInt32());
  const bool UsePhysicalFields = R.UnpackBoolean();
  const int32_t Field = CheckedBlobField(Cursor, FieldNum, UsePhysicalFields);
  uint32_t Size = 0;
  Cursor.GetBlobSize(Field, Record, Size, UsePhysicalFields);
  // Never more than the value holds past the offset, whatever the client asks for.
  const uint32_t Wanted = Offset >= Size ? 0 : std::min(Length, Size - Offset);
  std::vector<uint8_t> Bytes(Wanted);
  uint32_t Read = 0;
  if (Wanted > 0) Cursor.GetBlob(Field, Record, Offset, Bytes, Read, UsePhysicalFields);
  // The reply is cut to what was really read, so the count packed before the bytes matches them.
  Bytes.resize(Read);
  BeginReply(0);
  Reply().PackInt32(static_cast<int32_t>(Read));
  Reply().Pack(Bytes);
  EncodeReply();
}

void TCairnServerThread::HandlePutBlob(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCairnRequestReader& R = Request();
  const uint16_t FieldNum = R.UnpackUInt16();
  std::vector<uint8_t> Record = UnpackRecord(Cursor);
  const auto Offset = static_cast<uint32_t>(R.UnpackInt32());
  const int32_t Length = R.UnpackInt32();
  // Checked before the cast below, where a negative length would ask for an enormous block. A
  // block of another length than announced is refused as well, before the cursor is touched.
  if (Length < 0) TCairnReplyReader::RaiseReplyCorrupt();
  std::vector<uint8_t> Bytes = R.UnpackBytes(static_cast<std::size_t>(Length));
  if (Bytes.size() != static_cast<std::size_t>(Length)) TCairnReplyReader::RaiseReplyCorrupt();
  const bool UsePhysicalFields = R.UnpackBoolean();
  Cursor.PutBlob(CheckedBlobField(Cursor, FieldNum, UsePhysicalFields), Record, Offset, Bytes,
                 UsePhysicalFields);
  BeginReply(0);
  // The record buffer is returned after the change so that the client continues with the server's
  // copy of it.
  Reply().Pack(Record);
  EncodeReply();
}

void TCairnServerThread::HandleTruncateBlob(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCairnRequestReader& R = Request();
  const uint16_t FieldNum = R.UnpackUInt16();
  std::vector<uint8_t> Record = UnpackRecord(Cursor);
  const auto NewSize = static_cast<uint32_t>(R.UnpackInt32());
  const bool UsePhysicalFields = R.UnpackBoolean();
  // Like HandlePutBlob, this works on the unpacked record and sends that record back; the value's
  // bytes are not sent.
  Cursor.TruncateBlob(CheckedBlobField(Cursor, FieldNum, UsePhysicalFields), Record, NewSize,
                      UsePhysicalFields);
  BeginReply(0);
  Reply().Pack(Record);
  EncodeReply();
}

void TCairnServerThread::HandleGetBlobSize(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCairnRequestReader& R = Request();
  const uint16_t FieldNum = R.UnpackUInt16();
  std::vector<uint8_t> Record = UnpackRecord(Cursor);
  const bool UsePhysicalFields = R.UnpackBoolean();
  uint32_t Size = 0;
  Cursor.GetBlobSize(CheckedBlobField(Cursor, FieldNum, UsePhysicalFields), Record, Size,
                     UsePhysicalFields);
  BeginReply(0);
  Reply().PackInt32(static_cast<int32_t>(Size));
  EncodeReply();
}

}  // namespace cairn::server

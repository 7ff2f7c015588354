// The server side of table maintenance: data headers, creating and restructuring tables,
// verifying and repairing them, emptying, optimising and copying them, and adding and deleting
// indexes. Each request runs one engine operation on the server's cursor, with the progress, log
// and data-loss events the client asked for sent back as callbacks. Definitions arrive in the
// table files' own layouts; every count is checked before a definition is read.

#include <array>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/table_definition.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/storage/data_file.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_file.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/table_manager.h"
#include "engine/support/utils.h"

namespace cairn::server {

namespace {

// Client versions (times 10,000) from which the requests carry more.
constexpr int64_t CopyDataVersion = 43500;
// HandleAddIndex reads one more Boolean, the data-loss flag, from clients of this version on; for
// a client at 42499 it reads nothing and takes the flag as false.
constexpr int64_t AddIndexDataLostVersion = 42500;

// The fields have no tags, so the order of these reads is the format itself: moving one line
// shifts the meaning of what follows in the request. The locale is read as a signed 32-bit value
// and cast, which keeps its bit pattern for locales above the signed range.
TCairnTableOptions UnpackTableOptions(TCairnRequestReader& R) {
  TCairnTableOptions Options;
  Options.LocaleID = static_cast<uint32_t>(R.UnpackInt32());
  Options.UserMajorVersion = R.UnpackUInt16();
  Options.UserMinorVersion = R.UnpackUInt16();
  Options.Encrypted = R.UnpackBoolean();
  Options.Password = R.UnpackString();
  Options.Description = R.UnpackString();
  Options.IndexPageSize = R.UnpackInt32();
  Options.BlobBlockSize = R.UnpackInt32();
  Options.LastAutoIncID = R.UnpackInt32();
  return Options;
}

// A stop-word count of -1 keeps the engine's default list; the character sets travel as the
// strings of their members.
TCairnNewTextIndexParams UnpackTextIndexParams(TCairnRequestReader& R) {
  // Params starts with its defaults, and StopWords is assigned only when a list was sent. A count
  // of 0 therefore differs from -1: it replaces the default list with an empty one.
  TCairnNewTextIndexParams Params;
  const int32_t Count = R.UnpackInt32();
  // A count larger than a quarter of the bytes left is refused before memory is reserved for it.
  // With 40 bytes left, 10 words pass and 11 are taken as a corrupt request, so a wild count
  // cannot cause a huge allocation.
  if (Count < -1 || (Count > 0 && static_cast<std::size_t>(Count) > R.Remaining() / 4))
    TCairnReplyReader::RaiseReplyCorrupt();
  if (Count >= 0) {
    std::vector<std::string> Words;
    Words.reserve(static_cast<std::size_t>(Count));
    for (int32_t I = 0; I < Count; ++I) Words.push_back(R.UnpackString());
    Params.StopWords = std::move(Words);
  }
  StringToCharSet(R.UnpackString(), Params.SpaceChars);
  StringToCharSet(R.UnpackString(), Params.IncludeChars);
  return Params;
}

// Reads one fixed-size block and lets the definition parse it, so the reader moves on by
// IndexDefinitionSize bytes whatever the definition contains.
TCairnIndexDefinition UnpackIndexDefinition(TCairnRequestReader& R) {
  std::array<uint8_t, IndexDefinitionSize> Bytes{};
  R.Unpack(Bytes);
  TCairnIndexDefinition Definition;
  Definition.ReadFrom(Bytes);
  return Definition;
}

}  // namespace

// Reads the tail that the create and alter requests share: the field count and fields, the index
// count, the index definitions and last the full-text one. Both handlers call it after their own
// flags, because that is where the definitions stand in the request.
TCairnServerThread::TTableDefinitions TCairnServerThread::UnpackTableDefinitions() {
  TCairnRequestReader& R = Request();
  TTableDefinitions Table;
  const uint16_t FieldCount = R.UnpackUInt16();
  // The limit is checked before UnpackFieldDefinitions runs, so that an oversized count does not
  // start the read of that many definitions.
  if (FieldCount > MaxTableFieldCount) TCairnReplyReader::RaiseReplyCorrupt();
  Table.Fields = UnpackFieldDefinitions(FieldCount);
  Table.NumberOfIndexes = R.UnpackByte();
  // This bound also protects the loop below, which uses the count as a position in the Indexes
  // array.
  if (Table.NumberOfIndexes > MaxSecondaryIndexes) TCairnReplyReader::RaiseReplyCorrupt();
  // The loop includes its upper bound because position 0 is sent in addition to the counted
  // indexes. A count of 2 reads positions 0, 1 and 2, and the full-text definition after them
  // makes four blocks in the request.
  for (int32_t P = 0; P <= Table.NumberOfIndexes; ++P)
    Table.Indexes[static_cast<std::size_t>(P)] = UnpackIndexDefinition(R);
  Table.Indexes[FullTextIndexPos] = UnpackIndexDefinition(R);
  return Table;
}

// Common start of the requests that restructure, repair, upgrade or optimise a table. It consumes
// the cursor and the table name, so a caller must read its own arguments after this call. The
// right is checked before the cursor is changed, so a refused request leaves its table name and
// modes as they were.
TCairnCursor& TCairnServerThread::UnpackExclusiveCursor(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  const std::string TableName = Request().UnpackString(MaxTableNameLength);
  CheckCursorRight(Session, Cursor);
  Cursor.SetTableName(TableName);
  Cursor.SetExclusive(true);
  Cursor.SetReadOnly(false);
  return Cursor;
}

// Replies with the header as packed bytes followed by a string that stands where the password
// would be. The empty string still has to be packed, since the reply's layout has a place for it.
void TCairnServerThread::HandleGetDataHeader(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  const std::string TableName = Request().UnpackString(MaxTableNameLength);
  // An open cursor answers for its own table.
  if (!Cursor.IsOpen()) Cursor.SetTableName(TableName);
  TCairnDataHeader Header;
  std::string Password;
  Cursor.GetDataHeader(Header, Password);
  // The engine hands the password out together with the header. Nothing here uses it, so its
  // characters are overwritten before the string is released.
  std::fill(Password.begin(), Password.end(), '\0');
  std::array<uint8_t, DataHeaderSize> Bytes{};
  Header.WriteTo(Bytes);
  BeginReply(0);
  Reply().Pack(Bytes);
  // The server runs every cipher step of a remote table: its password never travels back.
  Reply().PackString({});
  EncodeReply();
}

// The whole request is unpacked before the right is checked and the cursor touched, so a corrupt
// definition raises while the cursor still has its former settings.
void TCairnServerThread::HandleCreateTable(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnCursor& Cursor = UnpackCursor(Session);
  const std::string TableName = R.UnpackString(MaxTableNameLength);
  const bool Temporary = R.UnpackBoolean();
  const TCairnTableOptions Options = UnpackTableOptions(R);
  const TCairnNewTextIndexParams TextParams = UnpackTextIndexParams(R);
  const bool Overwrite = R.UnpackBoolean();
  TTableDefinitions Table = UnpackTableDefinitions();
  CheckCursorRight(Session, Cursor);
  Cursor.SetTableName(TableName);
  Cursor.SetExclusive(true);
  Cursor.SetReadOnly(false);
  Cursor.SetTemporary(Temporary);
  Cursor.CreateTable(Options, TextParams, Overwrite, Table.Fields, Table.NumberOfIndexes,
                     Table.Indexes, false);
  ReplyDone();
}

// UnpackExclusiveCursor has already consumed the cursor and table name when the options are read.
// The definitions come last in the request, after the three flags.
void TCairnServerThread::HandleAlterTable(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnCursor& Cursor = UnpackExclusiveCursor(Session);
  const TCairnTableOptions Options = UnpackTableOptions(R);
  const TCairnNewTextIndexParams TextParams = UnpackTextIndexParams(R);
  const bool SuppressBackups = R.UnpackBoolean();
  const bool Progress = R.UnpackBoolean();
  const bool DataLost = R.UnpackBoolean();
  TTableDefinitions Table = UnpackTableDefinitions();
  // Events is a local object so that it lives across the engine call below, during which the
  // progress and data-loss callbacks arise. Creating it after the unpacking means that a malformed
  // request fails before it is set up.
  TCursorEvents Events(*this, Cursor, {.Progress = Progress, .DataLost = DataLost});
  // The callbacks carry the messages; the engine's own sending stays off on the server.
  Cursor.AlterTable(Options, TextParams, SuppressBackups, false, false, Table.Fields,
                    Table.NumberOfIndexes, Table.Indexes);
  ReplyDone();
}

// Serves verifying as well as repairing: VerifyOnly goes to the same engine call, and the Boolean
// it returns is sent back instead of a plain completion.
void TCairnServerThread::HandleRepairTable(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnCursor& Cursor = UnpackExclusiveCursor(Session);
  const bool VerifyOnly = R.UnpackBoolean();
  const bool FixBlobSignatures = R.UnpackBoolean();
  const bool SteppedProgress = R.UnpackBoolean();
  const bool Log = R.UnpackBoolean();
  const bool ForceIndexRebuild = R.UnpackBoolean();
  // The same two flags go to the events object and to the engine call, so what the engine is asked
  // to report and what is passed on to the client stay in step.
  TCursorEvents Events(*this, Cursor, {.SteppedProgress = SteppedProgress, .Log = Log});
  // A client never has deleted records brought back.
  const bool Result = Cursor.RepairTable(VerifyOnly, FixBlobSignatures, SteppedProgress, Log,
                                         ForceIndexRebuild, false);
  BeginReply(0);
  Reply().PackBoolean(Result);
  EncodeReply();
}

// Unlike the repair, the engine call gives no result to send: success is the plain completion
// reply, and a failure leaves as an exception before ReplyDone.
void TCairnServerThread::HandleUpgradeTable(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnCursor& Cursor = UnpackExclusiveCursor(Session);
  const bool SteppedProgress = R.UnpackBoolean();
  const bool Log = R.UnpackBoolean();
  TCursorEvents Events(*this, Cursor, {.SteppedProgress = SteppedProgress, .Log = Log});
  Cursor.UpgradeTable(SteppedProgress, Log);
  ReplyDone();
}

// Does the work of both directions, because their requests have the same layout. The arguments are
// read first, then the right is checked, the file name is resolved, and the engine runs on the
// file that OpenClientFile returned.
void TCairnServerThread::RunImportExport(TCairnServerSession& Session, bool Import) {
  TCairnRequestReader& R = Request();
  TCairnCursor& Cursor = UnpackCursor(Session);
  // The position comes directly after the cursor in the request, so it must be consumed before the
  // file name even though the position is sent back only at the end.
  UnpackVerifyPosition(Cursor);
  const std::string FileName = R.UnpackString();
  const char Delimiter = static_cast<char>(R.UnpackByte());
  std::vector<TCairnFieldDefinition> Fields = UnpackFieldDefinitions(R.UnpackUInt16());
  const std::string DateFormat = R.UnpackString();
  const std::string TimeFormat = R.UnpackString();
  const char DecSeparator = static_cast<char>(R.UnpackByte());
  const bool Headers = R.UnpackBoolean();
  const bool Progress = R.UnpackBoolean();
  CheckCursorRight(Session, Cursor);
  // A relative name is a file of the table's database directory; whichever it names, none of
  // the server's own files nor a table file of a published database.
  std::string Name = FileName;
  std::string Directory = Cursor.DatabaseManager().Directory();
  // A leading slash of either sort or a colon as the second character makes a name absolute,
  // whatever platform the server runs on. "C:list.txt" thus counts as absolute, while
  // "out/list.txt" does not.
  const bool Absolute = !Name.empty() && (Name.front() == '/' || Name.front() == '\\' ||
                                          (Name.size() > 1 && Name[1] == ':'));
  // With the directory "/db/sales" the name "list.txt" becomes "/db/sales/list.txt". The separator
  // is added only where the directory lacks one, and an empty directory leaves the name as it was
  // sent.
  if (!Absolute && !Directory.empty()) {
    if (Directory.back() != '/' && Directory.back() != '\\') Directory += '/';
    Name = Directory + Name;
  }
  // The direction decides the use the file is opened for: an import reads it and an export writes
  // it. The open comes before the engine call, so a refused file ends the request with the table
  // untouched.
  TCairnClientFile File = OpenClientFile(
      Session, Name, Import ? TCairnClientFile::cuRead : TCairnClientFile::cuWrite);
  TCursorEvents Events(*this, Cursor, {.Progress = Progress});
  // The engine runs inside the callback and is given File.EngineName() rather than Name, so the
  // name it works with is the one the opened file supplies.
  WorkOnClientFile(File, Name, [&] {
    if (Import)
      Cursor.ImportTable(File.EngineName(), Delimiter, Fields, DateFormat, TimeFormat, DecSeparator,
                         Headers, Progress);
    else
      Cursor.ExportTable(File.EngineName(), Delimiter, Fields, DateFormat, TimeFormat,
                         DecSeparator, Headers, Progress);
  });
  ReplyPosition(Cursor);
}

void TCairnServerThread::HandleImportTable(TCairnServerSession& Session) {
  RunImportExport(Session, true);
}

void TCairnServerThread::HandleExportTable(TCairnServerSession& Session) {
  RunImportExport(Session, false);
}

// The right is checked before the table is emptied, and the reply carries the cursor's position
// because the records it stood on are gone.
void TCairnServerThread::HandleEmptyTable(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  CheckCursorRight(Session, Cursor);
  Cursor.EmptyTable();
  ReplyPosition(Cursor);
}

// The index name follows the table name that UnpackExclusiveCursor consumed. It is passed on
// without a check here, so an unknown name is for the engine to refuse.
void TCairnServerThread::HandleOptimizeTable(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnCursor& Cursor = UnpackExclusiveCursor(Session);
  const std::string IndexName = R.UnpackString();
  const bool SuppressBackups = R.UnpackBoolean();
  const bool Progress = R.UnpackBoolean();
  TCursorEvents Events(*this, Cursor, {.Progress = Progress});
  Cursor.OptimizeTable(IndexName, SuppressBackups, Progress);
  ReplyDone();
}

void TCairnServerThread::HandleCopyTable(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnCursor& Cursor = UnpackCursor(Session);
  const std::string DatabaseName = R.UnpackString();
  const std::string TableName = R.UnpackString(MaxTableNameLength);
  const bool CopyIndexes = R.UnpackBoolean();
  const bool Progress = R.UnpackBoolean();
  // The version is tested first, so the extra Boolean is read only from clients at 43500 or later.
  // For an older client the flag is true without a read, and its request copies the data as well
  // as the structure.
  const bool CopyData = ClientVersion() < CopyDataVersion || R.UnpackBoolean();
  CheckCursorRight(Session, Cursor);
  TCursorEvents Events(*this, Cursor, {.Progress = Progress});
  // The target database is resolved and its create right checked through the session.
  Cursor.CopyTable(DatabaseName, TableName, CopyIndexes, Progress, CopyData);
  ReplyPosition(Cursor);
}

// Adds a primary or a secondary index, chosen by the request code, since both requests have the
// same layout. The right is checked as soon as the cursor is known, before the position and the
// definition are read.
void TCairnServerThread::HandleAddIndex(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  CheckCursorRight(Session, Cursor);
  UnpackVerifyPosition(Cursor);
  TCairnRequestReader& R = Request();
  TCairnIndexDefinition Definition = UnpackIndexDefinition(R);
  const bool Progress = R.UnpackBoolean();
  const bool DataLost = ClientVersion() >= AddIndexDataLostVersion && R.UnpackBoolean();
  TCursorEvents Events(*this, Cursor, {.Progress = Progress, .DataLost = DataLost});
  // Key violations are the client's to decide through the data-loss question, never ignored.
  if (RequestCode() == REQUEST_ADDPRIMARYINDEX)
    Cursor.AddPrimaryIndex(Definition, false, Progress, DataLost);
  else
    Cursor.AddSecondaryIndex(Definition, false, Progress, DataLost);
  ReplyPosition(Cursor);
}

// The index name is read only for REQUEST_DELETEINDEX. Every other code that reaches this handler
// deletes all indexes, so a new request code must not be routed here without a branch of its own.
void TCairnServerThread::HandleDeleteIndex(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  CheckCursorRight(Session, Cursor);
  UnpackVerifyPosition(Cursor);
  if (RequestCode() == REQUEST_DELETEINDEX)
    Cursor.DeleteIndex(Request().UnpackString());
  else
    Cursor.DeleteAllIndexes();
  ReplyPosition(Cursor);
}

}  // namespace cairn::server

/*
 * Turns numeric codes into text, and operating-system error numbers into engine codes, from
 * constant tables and the caller's arguments alone; no state is kept between calls. For an error
 * message, FindErrorEntry locates the code's row, then FormatErrorText walks the row's template
 * and asks PlaceholderText for each value held in the error record. Constant names come from the
 * same rows, while request names come from a second table that a macro generates. Both tables are
 * searched by halving, so their ascending order is what makes the lookups work.
 * OSErrorToEngineError yields codes whose rows are in the error table, so its result can be
 * formatted here too.
 */
#include "engine/storage/errors.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>

#include "engine/storage/request_codes.h"

namespace cairn {

namespace {

// Where a placeholder of a message takes its value from.
enum TErrorPlaceholder : uint8_t {
  // Also stands for a backup file in the messages that say "table or backup file", such as 9217;
  // the record's table name then holds that file's path.
  epTable,
  epIndex,
  epField,
  epDatabase,
  // Serves server users, database users and procedure users alike, since the record has one user
  // name for them; the wording of the template says which is meant.
  epUser,
  epServer,
  epProcedure,
  epEvent,
  // Free text from the record, inserted without interpretation. Most rows use it for the reason of
  // a failure, but 11318 takes its number of idle seconds from here, which is why that template
  // has %s before "seconds".
  epMessage,
  epLine,
  epColumn,
  epSessionID,
  // The one value read from the error record itself instead of from its context.
  epOSErrorNumber
};

// One row per error code. The views point at string literals and the list's backing array lives as
// long as the table, so a pointer to a row stays valid for the whole run.
struct TErrorEntry {
  // The search key. A new row must go in at its numeric place, or the binary search can miss it
  // and its neighbours.
  uint16_t Code;
  std::string_view Constant;  // empty: the code has no constant name
  std::string_view Text;      // '%s' and %u filled in order from Places
  // One item for each placeholder in Text, in reading order, which differs between messages: 9729
  // names the index before the table, 11309 the table before the message. Swapping two items still
  // compiles and puts the names in the wrong places.
  std::initializer_list<TErrorPlaceholder> Places;
};

// Sorted by code.
const TErrorEntry ErrorTable[] = {
    {8705, "CAIRN_BOF", "Beginning of table '%s' unexpectedly encountered", {epTable}},
    {8706, "CAIRN_EOF", "End of table '%s' unexpectedly encountered", {epTable}},
    {8708,
     "CAIRN_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'%s'",
     {epTable}},
    {8709, "CAIRN_NOCURRREC", "No current record in the table '%s'", {epTable}},
    {8710, "CAIRN_RECNOTFOUND", "Record not found in the table '%s'", {epTable}},
    {8711, "CAIRN_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {epTable}},
    {8961, "CAIRN_HEADERCORRUPT", "Header information corrupt in the table '%s'", {epTable}},
    {8962, "CAIRN_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {epTable}},
    {8963, "CAIRN_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {epTable}},
    {8965, "CAIRN_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {epTable}},
    {9217, "CAIRN_READERR", "Error reading from the table or backup file '%s'", {epTable}},
    {9218, "CAIRN_WRITEERR", "Error writing to the table or backup file '%s'", {epTable}},
    {9477, "CAIRN_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {epTable}},
    {9479, "CAIRN_TABLEFULL", "The table '%s' is full and cannot contain any more data", {epTable}},
    {9480,
     "CAIRN_DATABASEFULL",
     "The database '%s' is full and cannot contain any more tables",
     {epDatabase}},
    {9482, "CAIRN_INTERNALLIMIT", "Too many filters defined for the table '%s'", {epTable}},
    {9487,
     "CAIRN_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of "
     "fields in an index exceeded in the table '%s'",
     {epTable}},
    {9492,
     "CAIRN_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table '%s'",
     {epTable}},
    {9494, "CAIRN_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {epTable}},
    {9498,
     "CAIRN_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table '%s'",
     {epTable}},
    {9729,
     "CAIRN_KEYVIOL",
     "Duplicate key found in the index '%s' of the table '%s'",
     {epIndex, epTable}},
    {9730,
     "CAIRN_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {epField, epTable}},
    {9731,
     "CAIRN_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {epField, epTable}},
    {9732,
     "CAIRN_REQDERR",
     "A value must be provided for the field '%s' in the table '%s'",
     {epField, epTable}},
    {9985,
     "CAIRN_OUTOFRANGE",
     "Invalid field number or name '%s' specified for the table '%s'",
     {epField, epTable}},
    {9993,
     "CAIRN_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     {epTable}},
    {9998,
     "CAIRN_INVALIDBLOBOFFSET",
     "Invalid BLOB offset into the table '%s' specified",
     {epTable}},
    {10000,
     "CAIRN_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {epField, epTable}},
    {10006,
     "CAIRN_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field '%s' in the table "
     "'%s'",
     {epField, epTable}},
    {10010,
     "CAIRN_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     {epTable}},
    {10015, "CAIRN_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {epTable}},
    {10022,
     "CAIRN_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     {epIndex, epTable}},
    {10023,
     "CAIRN_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {epField, epIndex, epTable}},
    {10026,
     "CAIRN_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'",
     {epIndex, epTable}},
    {10027,
     "CAIRN_INDEXEXISTS",
     "The secondary index '%s' already exists for the table '%s'",
     {epIndex, epTable}},
    {10029, "CAIRN_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {epTable}},
    {10030,
     "CAIRN_INVALIDBLOBHANDLE",
     "Invalid BLOB handle for the table '%s' specified",
     {epTable}},
    {10031, "CAIRN_TABLEOPEN", "The table '%s' is already in use", {epTable}},
    {10038,
     "CAIRN_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {epField, epTable}},
    {10050, "CAIRN_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {epTable}},
    {10051,
     "CAIRN_INVALIDFILTER",
     "Filter error for the table '%s' - %s at line %u, column %u",
     {epTable, epMessage, epLine, epColumn}},
    {10221,
     "CAIRN_LOCKREADLOCK",
     "Cannot read lock the lock file for the database '%s'",
     {epDatabase}},
    {10222,
     "CAIRN_LOCKREADUNLOCK",
     "Cannot read unlock the lock file for the database '%s'",
     {epDatabase}},
    {10223,
     "CAIRN_LOCKWRITELOCK",
     "Cannot write lock the lock file for the database '%s'",
     {epDatabase}},
    {10224,
     "CAIRN_LOCKWRITEUNLOCK",
     "Cannot write unlock the lock file for the database '%s'",
     {epDatabase}},
    {10225, "CAIRN_READLOCK", "Cannot read lock the table '%s'", {epTable}},
    {10226, "CAIRN_READUNLOCK", "Cannot read unlock the table '%s'", {epTable}},
    {10227, "CAIRN_WRITELOCK", "Cannot write lock the table '%s'", {epTable}},
    {10228, "CAIRN_WRITEUNLOCK", "Cannot write unlock the table '%s'", {epTable}},
    {10229, "CAIRN_TRANSLOCK", "Transaction cannot lock the database '%s'", {epDatabase}},
    {10230, "CAIRN_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {epDatabase}},
    {10241, "CAIRN_LOCKED", "Cannot lock the table '%s'", {epTable}},
    {10242, "CAIRN_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {epTable}},
    {10243, "", "Cannot lock the session (ID: %u)", {epSessionID}},
    {10253, "CAIRN_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {epTable}},
    {10258, "CAIRN_RECLOCKFAILED", "Cannot lock record in the table '%s'", {epTable}},
    {10498,
     "CAIRN_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required",
     {epTable}},
    {10753,
     "CAIRN_NOTABLOB",
     "Invalid BLOB field '%s' specified for the table '%s'",
     {epField, epTable}},
    {11010, "CAIRN_OSENOENT", "Table or backup file '%s' does not exist", {epTable}},
    {11012,
     "CAIRN_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {epTable}},
    {11013, "CAIRN_OSEACCES", "Access denied to table or backup file '%s'", {epTable}},
    {11014, "CAIRN_OSEBADF", "Invalid operating system file handle for the table '%s'", {epTable}},
    {11016,
     "CAIRN_OSENOMEM",
     "There is insufficient operating system memory available for the current operation",
     {}},
    {11023,
     "CAIRN_OSENODEV",
     "Access denied to logical operating system device for the table '%s'",
     {epTable}},
    {11025, "CAIRN_OSENOTSAM", "The table or backup file '%s' has been moved", {epTable}},
    {11047,
     "CAIRN_OSUNKNOWN",
     "An unknown operating system error %u occurred with the table or backup file '%s'",
     {epOSErrorNumber, epTable}},
    {11276,
     "CAIRN_REMOTECOMMLOST",
     "The connection to the database server at '%s' has been lost",
     {epServer}},
    {11277,
     "CAIRN_REMOTEENCRYPTREQ",
     "The database server at '%s' requires an encrypted connection",
     {epServer}},
    {11278,
     "CAIRN_REMOTEBUSY",
     "The database server at '%s' is busy with other connections, please try again shortly",
     {epServer}},
    {11279,
     "CAIRN_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please "
     "check the server log",
     {epMessage, epServer}},
    {11280,
     "CAIRN_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established",
     {epServer}},
    {11281,
     "CAIRN_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not "
     "accepting new logins",
     {epServer}},
    {11282,
     "CAIRN_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of "
     "server or user connections has been reached",
     {epServer}},
    {11283,
     "CAIRN_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is "
     "blocked",
     {epServer}},
    {11285,
     "CAIRN_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     {epServer}},
    {11286,
     "CAIRN_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the "
     "server",
     {epServer}},
    {11287,
     "CAIRN_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information "
     "provided is invalid",
     {epServer}},
    {11288,
     "CAIRN_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the "
     "database server at '%s'",
     {epUser, epDatabase, epServer}},
    {11289,
     "CAIRN_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server "
     "at '%s'",
     {epUser, epServer}},
    {11290, "CAIRN_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291,
     "CAIRN_REMOTENOUSER",
     "The user '%s' does not exist on the database server at '%s'",
     {epUser, epServer}},
    {11292,
     "CAIRN_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'",
     {epUser, epServer}},
    {11293, "CAIRN_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294,
     "CAIRN_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'",
     {epDatabase, epServer}},
    {11295,
     "CAIRN_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'",
     {epDatabase, epServer}},
    {11296, "CAIRN_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297,
     "CAIRN_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {epUser, epDatabase, epServer}},
    {11298,
     "CAIRN_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {epUser, epDatabase, epServer}},
    {11299, "", "The procedure name is either invalid or blank", {}},
    {11300,
     "",
     "The procedure '%s' does not exist on the database server at '%s'",
     {epProcedure, epServer}},
    {11301,
     "",
     "The procedure '%s' already exists on the database server at '%s'",
     {epProcedure, epServer}},
    {11302, "", "The procedure user name is either invalid or blank", {}},
    {11303,
     "",
     "The procedure user '%s' does not exist for the procedure '%s' on the database server at '%s'",
     {epUser, epProcedure, epServer}},
    {11304,
     "",
     "The procedure user '%s' already exists for the procedure '%s' on the database server at '%s'",
     {epUser, epProcedure, epServer}},
    {11305, "", "The event name is either invalid or blank", {}},
    {11306,
     "",
     "The event '%s' does not exist on the database server at '%s'",
     {epEvent, epServer}},
    {11307,
     "",
     "The event '%s' already exists on the database server at '%s'",
     {epEvent, epServer}},
    {11308,
     "CAIRN_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     {epServer}},
    {11309,
     "CAIRN_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s",
     {epTable, epMessage}},
    {11310,
     "CAIRN_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s",
     {epTable, epMessage}},
    {11312,
     "CAIRN_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table '%s' - %s",
     {epTable, epMessage}},
    {11313,
     "CAIRN_SAVESTREAMERROR",
     "An error occurred during the saving of the table '%s' to a stream - %s",
     {epTable, epMessage}},
    {11314,
     "CAIRN_TRIGGERERROR",
     "An error occurred during a trigger on the table '%s' - %s",
     {epTable, epMessage}},
    {11315,
     "",
     "An error occurred during a transaction trigger on the database '%s' - %s",
     {epDatabase, epMessage}},
    {11316,
     "",
     "An error occurred during an SQL trigger on the database '%s' - %s",
     {epDatabase, epMessage}},
    {11317,
     "CAIRN_REMOTELOGINDELAYED",
     "A connection to the database server at '%s' cannot be established, there were too many "
     "failed logins just before, please try again shortly",
     {epServer}},
    {11318,
     "CAIRN_REMOTEIDLEROLLBACK",
     "The database server at '%s' rolled back the transaction and released its locks, since the "
     "session sent no request inside it for %s seconds",
     {epServer, epMessage}},
    {11949,
     "CAIRN_SQLPARSE",
     "SQL parsing error - %s at line %u, column %u",
     {epMessage, epLine, epColumn}},
    {11950, "CAIRN_SQLEXEC", "SQL execution error - %s", {epMessage}},
    {12035, "CAIRN_OLDVERSION", "The table '%s' is not the correct version", {epTable}},
    {12036, "CAIRN_BADSIGNATURE", "The table or backup file '%s' is not valid", {epTable}},
    {12292,
     "CAIRN_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {epField, epIndex, epTable}},
    {13060, "CAIRN_TABLEEXISTS", "The table '%s' already exists", {epTable}},
    {15001, "CAIRN_COMPRESS", "Error compressing data", {}},
    {15002, "CAIRN_UNCOMPRESS", "Error uncompressing data", {}},
    {15878,
     "CAIRN_CANNOTLOADLDDRV",
     "The locale support for the table '%s' is not available or installed",
     {epTable}},
};

// One row per remote request code, searched the same way as the error rows. Name is the macro
// argument turned into a literal, so it is spelled exactly like the identifier in the list.
struct TRequestEntry {
  uint16_t Code;
  std::string_view Name;
};

// Sorted by code.
constexpr TRequestEntry RequestTable[] = {
#define CAIRN_REQUEST_ENTRY(Name, Code) {Code, #Name},
    CAIRN_REQUEST_CODES(CAIRN_REQUEST_ENTRY)
#undef CAIRN_REQUEST_ENTRY
};

// Stops the build when the request list gains or loses a code, so the count must be changed along
// with the list. It checks the number of rows only; their ascending order has to be kept by hand.
static_assert(std::size(RequestTable) == 153);

// Indexed directly by the version byte of a table file: byte 0 gives "1.00", byte 3 gives "1.08"
// and byte 6 gives "4.00". The position is the meaning, so a new version is appended and nothing
// is inserted between.
constexpr std::string_view VersionTexts[] = {"1.00", "1.02", "1.04", "1.08",
                                             "2.00", "3.00", "4.00"};
// Ties the list to the highest accepted byte: version 6 needs 7 texts, for 0 to 6. Raising
// CurrentTableVersion without adding a text would let VersionToStr read past the end, and this
// stops the build first.
static_assert(std::size(VersionTexts) == CurrentTableVersion + 1);

// Returns the row of a code, or null when there is none; callers must test for null before using
// it.
const TErrorEntry* FindErrorEntry(uint16_t Code) {
  // Finds the first row whose code is not below the wanted one. That row may belong to another
  // code: 8707 has no row and lands on 8708, and a code above 15878 lands on the end.
  auto it = std::lower_bound(std::begin(ErrorTable), std::end(ErrorTable), Code,
                             [](const TErrorEntry& Entry, uint16_t C) { return Entry.Code < C; });
  // The end has to be ruled out before the row is read, and the equality test then turns a near
  // miss such as 8707 into null.
  return (it != std::end(ErrorTable) && it->Code == Code) ? &*it : nullptr;
}

// A table or database named by its path, as this platform writes paths: the engine keeps "\\"
// inside, which a user here never types or reads.
std::string DisplayedPath(std::string Name) {
#ifndef _WIN32
  // Changes the by-value parameter, so the name in the error record keeps the engine's own form.
  // "data\orders" is shown as "data/orders"; on Windows the text passes through unchanged.
  std::replace(Name.begin(), Name.end(), '\\', '/');
#endif
  // An empty name comes back empty, which leaves '' in the finished message.
  return Name;
}

// Gives the text for one placeholder. The item from the row decides which member is read, so the
// letter after the percent sign in the template plays no part here.
std::string PlaceholderText(TErrorPlaceholder Place, const TCairnLastError& LastError) {
  const TCairnErrorContext& C = LastError.Context;
  switch (Place) {
    case epTable:
      // Table and database names are paths and go through the separator change; the other names
      // are returned as stored, so a backslash in an index or field name is kept.
      return DisplayedPath(C.TableName);
    case epIndex:
      return C.IndexName;
    case epField:
      return C.FieldName;
    case epDatabase:
      return DisplayedPath(C.DatabaseName);
    case epUser:
      return C.UserName;
    case epServer:
      return C.RemoteName;
    case epProcedure:
      return C.ProcedureName;
    case epEvent:
      return C.EventName;
    case epMessage:
      return C.Message;
    // %u: the numbers are shown unsigned, as the message format reads them.
    case epLine:
      // The cast comes before the conversion to text, so a negative number would appear wrapped:
      // -1 would be shown as 4294967295.
      return std::to_string(static_cast<uint32_t>(C.Line));
    case epColumn:
      return std::to_string(static_cast<uint32_t>(C.Column));
    case epSessionID:
      return std::to_string(static_cast<uint32_t>(C.SessionID));
    case epOSErrorNumber:
      // Used by the text of 11047, the code for numbers without a mapping. The original number
      // must therefore be stored in the record, because the engine code alone does not carry it.
      return std::to_string(static_cast<uint32_t>(LastError.OSErrorNumber));
  }
  // Reached only by a value outside the enumerators. With no default label in the switch,
  // compilers that check for it can warn when a new placeholder kind is left without a case.
  return {};
}

}  // namespace

// Builds the message by copying the template and replacing placeholders as they are met. For 9729
// with index "ByName" and table "orders" the result is: Duplicate key found in the index 'ByName'
// of the table 'orders'.
std::string FormatErrorText(uint16_t ErrorCode, const TCairnLastError& LastError) {
  const TErrorEntry* Entry = FindErrorEntry(ErrorCode);
  // Codes without a row end here, among them CAIRN_NONE and CAIRN_REMOTECALLBACK, which have
  // constant names but no message.
  if (Entry == nullptr || Entry->Text.empty()) return std::string(UnknownErrorText);

  // One pass over the template: the values are copied in and never scanned for placeholders.
  std::string Result;
  // A view of the literal in the table, so the template is not copied.
  const std::string_view Text = Entry->Text;
  // Moves forward once per placeholder filled, which is how the template and the row's list stay
  // in step.
  auto Place = Entry->Places.begin();
  // The length test ends the walk as soon as the limit is reached, so no further values are
  // fetched for text that would be cut off anyway.
  for (std::size_t i = 0; i < Text.size() && Result.size() < MaxEngineErrorTextLength; ++i) {
    // The bound on i + 1 comes before the two reads of the next character, so a percent sign at
    // the very end is treated as plain text. Once the row's list is used up, a remaining %s or %u
    // is also copied literally instead of reading beyond the list.
    if (Text[i] == '%' && i + 1 < Text.size() && (Text[i + 1] == 's' || Text[i + 1] == 'u') &&
        Place != Entry->Places.end()) {
      // The whole value goes in at once, so a long name can carry the result past the limit; the
      // cut after the loop deals with that.
      Result += PlaceholderText(*Place++, LastError);
      // Skips the letter of the placeholder; the loop's own step skips the percent sign.
      ++i;
    } else {
      Result += Text[i];
    }
  }
  // Needed because the loop checks the length only between steps. With 10 characters left and a
  // name of 30, the result is 20 too long here and loses its tail.
  if (Result.size() > MaxEngineErrorTextLength) Result.resize(MaxEngineErrorTextLength);
  return Result;
}

// Unlike FormatErrorText, this has to answer for two codes that have no row in the table, so they
// are tested before the search.
std::string TranslateErrorConstant(uint16_t Value) {
  if (Value == CAIRN_NONE) return "CAIRN_NONE";
  // The reply code that starts a server callback has a name but no message.
  if (Value == CAIRN_REMOTECALLBACK) return "CAIRN_REMOTECALLBACK";
  const TErrorEntry* Entry = FindErrorEntry(Value);
  // Two cases give an empty string: a code without a row, and a row whose constant is empty, such
  // as 10243. A caller cannot tell them apart from the result.
  return Entry != nullptr ? std::string(Entry->Constant) : std::string();
}

// Same search as for error rows, over the generated request table. An unknown code gives an empty
// string, not an error.
std::string TranslateRequestConstant(uint16_t Value) {
  auto it = std::lower_bound(std::begin(RequestTable), std::end(RequestTable), Value,
                             [](const TRequestEntry& Entry, uint16_t C) { return Entry.Code < C; });
  // The search may stop at the next higher code or at the end, so both are checked before the name
  // is taken.
  return (it != std::end(RequestTable) && it->Code == Value) ? std::string(it->Name)
                                                             : std::string();
}

// The byte is unsigned, so the upper bound is the only one needed: 0 to 6 pass, 7 to 255 do not.
bool ValidVersion(uint8_t VersionByte) {
  return VersionByte <= CurrentTableVersion;
}

// The check runs before the array is indexed, so a byte read from a damaged header gives an empty
// string and never an index outside the list.
std::string VersionToStr(uint8_t VersionByte) {
  return ValidVersion(VersionByte) ? std::string(VersionTexts[VersionByte]) : std::string();
}

// Groups errno values under the engine code whose message fits them. The mapping loses detail,
// since several numbers share one code, so it cannot be reversed.
uint16_t OSErrorToEngineError(int32_t OSErrorNumber) {
  switch (OSErrorNumber) {
    case ENOENT:
    // A part of the path that is not a directory means the file cannot exist there, so it is
    // reported like a missing file.
    case ENOTDIR:
      return CAIRN_OSENOENT;
    case EMFILE:
    // EMFILE is the limit of the process and ENFILE that of the whole system; one message covers
    // both.
    case ENFILE:
      return CAIRN_OSEMFILE;
    case EACCES:
    case EPERM:
    // A file that already exists, when a new one was demanded, is reported as denied access and
    // not as CAIRN_TABLEEXISTS.
    case EEXIST:
    case EROFS:
    case EBUSY:
    case EISDIR:
    // A share-mode or byte-range lock held by another handle: the sharing violation of a file
    // opened elsewhere.
    case EWOULDBLOCK:
      // EWOULDBLOCK and EAGAIN are the same number on Linux, so adding a case for EAGAIN would be
      // a duplicate label there.
      return CAIRN_OSEACCES;
    case EBADF:
      return CAIRN_OSEBADF;
    case ENOMEM:
      return CAIRN_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return CAIRN_OSENODEV;
    // Raised when a rename or link would cross from one file system to another.
    case EXDEV:
      return CAIRN_OSENOTSAM;
    // Zero arrives here as well, so the function should be called only after an operation has
    // really failed.
    default:
      return CAIRN_OSUNKNOWN;
  }
}

}  // namespace cairn

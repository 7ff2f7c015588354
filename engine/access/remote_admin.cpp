/*
 * Turns administration calls on a session into coded requests to its server and unpacks the
 * replies into the caller's variables. The public methods pack their arguments in a fixed order,
 * pass the builder to Request, and give it a lambda that reads the reply in the order the server
 * wrote it. Nothing in the data names a field, so both orders are part of the protocol and must
 * not change on one side alone. On a session that is not remote, Request does nothing, and callers
 * get empty, zero or false results. Procedure parameters have their own packing, with BLOB
 * contents travelling behind their values.
 */
#include "engine/access/remote_admin.h"

#include <algorithm>
#include <array>
#include <span>

#include "engine/access/dataset/db_errors.h"
#include "engine/access/remote_request.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/conversions.h"
#include "engine/support/currency.h"
#include "engine/support/os_layer.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

constexpr std::size_t BlobSizeOffset = 1;  // after the has-value byte

// Writes the count first and then the names in list order, the layout UnpackNames reads. An empty
// list is sent as a lone 0.
void PackNames(TCairnRequestBuilder& Request, const TStringList& Names) {
  Request.PackInt32(Names.Count());
  for (int32_t i = 0; i < Names.Count(); ++i) Request.PackString(Names[i]);
}

// A count of names and the names; a count the reply cannot hold is damage.
void UnpackNames(TCairnReplyReader& Reply, TStringList& List) {
  // Kept signed so that a negative count can be recognised. With 10 bytes left in the reply, 10 /
  // 4 gives 2, so a count of 3 is refused before any name is read.
  const int32_t count = Reply.UnpackInt32();
  // Every name takes its 4-byte length at least.
  if (count < 0 || static_cast<std::size_t>(count) > Reply.Remaining() / 4)
    TCairnReplyReader::RaiseReplyCorrupt();
  // Names are added behind whatever the list already holds; emptying it first is up to the caller,
  // as NameList does.
  for (int32_t i = 0; i < count; ++i) List.Add(Reply.UnpackString());
}

template <std::size_t N>
void PackFlags(TCairnRequestBuilder& Request, const std::array<bool, N>& Flags) {
  // Each flag travels as a byte of exactly 0 or 1, because C++ does not fix how a bool is stored.
  // Seven day flags make seven bytes.
  std::array<uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) bytes[i] = Flags[i] ? 1 : 0;
  Request.Pack(bytes);
}

// Counterpart of PackFlags. N is the number of bytes expected, and a byte other than 0 counts as
// true, not just 1.
template <std::size_t N>
std::array<bool, N> UnpackFlags(TCairnReplyReader& Reply) {
  std::array<uint8_t, N> bytes{};
  Reply.Unpack(bytes);
  std::array<bool, N> flags{};
  for (std::size_t i = 0; i < N; ++i) flags[i] = bytes[i] != 0;
  return flags;
}

// Shared by AddRemoteUser and ModifyRemoteUser, so both requests have the same layout and differ
// in their code alone.
void PackUser(TCairnRequestBuilder& Request, int32_t ServerVersion, std::string_view UserName,
              std::string_view UserPassword, std::string_view UserDescription, bool IsAdministrator,
              uint16_t MaxConnections) {
  Request.PackString(UserName);
  Request.PackString(UserPassword);
  Request.PackString(UserDescription);
  Request.PackBoolean(IsAdministrator);
  // For a server older than UserMaxConnectionsVersion the request ends with the administrator
  // flag. GetRemoteUser makes the same test when it reads a user back.
  if (ServerVersion >= UserMaxConnectionsVersion) Request.PackUInt16(MaxConnections);
}

// Shared by AddRemoteEvent and ModifyRemoteEvent. From the description on, the order is the one in
// which GetRemoteEvent reads an event, so a new field has to be placed in both.
void PackEvent(TCairnRequestBuilder& Request, std::string_view EventName,
               std::string_view EventDescription, uint8_t EventRunType, double EventStartDate,
               double EventEndDate, double EventStartTime, double EventEndTime,
               uint16_t EventInterval, const TCairnConfigDays& EventDays, uint8_t EventDayOfMonth,
               uint8_t EventDayOfWeek, const TCairnConfigMonths& EventMonths) {
  Request.PackString(EventName);
  Request.PackString(EventDescription);
  Request.PackByte(EventRunType);
  Request.PackDouble(EventStartDate);
  Request.PackDouble(EventEndDate);
  Request.PackDouble(EventStartTime);
  Request.PackDouble(EventEndTime);
  Request.PackUInt16(EventInterval);
  PackFlags(Request, EventDays);
  Request.PackByte(EventDayOfMonth);
  Request.PackByte(EventDayOfWeek);
  PackFlags(Request, EventMonths);
}

// The order of Texts is the order on the wire. The builder is returned still open, so a caller can
// pack more behind the strings, as WithRights does.
TCairnRequestBuilder WithTexts(uint16_t Code, std::initializer_list<std::string_view> Texts) {
  TCairnRequestBuilder request(Code);
  for (std::string_view text : Texts) request.PackString(text);
  return request;
}

// Serves databases and procedures alike: the request code tells the server which kind of object
// ObjectName names. The rights follow the two strings as one 32-bit integer.
TCairnRequestBuilder WithRights(uint16_t Code, std::string_view ObjectName,
                                std::string_view AuthorizedUser, int32_t Rights) {
  TCairnRequestBuilder request = WithTexts(Code, {ObjectName, AuthorizedUser});
  request.PackInt32(Rights);
  return request;
}

}  // namespace

// ---- Procedure parameters

void PackParameters(TCairnRequestBuilder& Request, const TCairnProcedureParams& Params) {
  // The layout is a 16-bit count, then all definitions, then the values in the same order, with
  // the content of a BLOB directly behind its value. The reader can thus size its whole record
  // before the first value arrives.
  const std::size_t count = Params.Definitions.size();
  // UnpackParameters applies the same limit to a reply, so neither direction carries more
  // parameters than this.
  if (count > static_cast<std::size_t>(MaxProcedureParams))
    DatabaseError("Too many procedure parameters");
  Request.PackUInt16(static_cast<uint16_t>(count));
  for (const TCairnFieldDefinition& definition : Params.Definitions) {
    // Every definition takes a block of the same size whatever it describes. The block starts
    // zeroed, so a byte that WriteTo leaves alone goes out as 0.
    std::array<uint8_t, FieldDefinitionSize> bytes{};
    definition.WriteTo(bytes, fiComplete);
    Request.Pack(bytes);
  }
  const std::span<const uint8_t> record = Params.RecordBuffer;
  // Counts BLOB parameters only, not all parameters. For an integer, a BLOB, a string and another
  // BLOB, the two BLOBs use BlobBuffers 0 and 1.
  std::size_t blobIndex = 0;
  for (const TCairnFieldDefinition& definition : Params.Definitions) {
    // The extra byte is the has-value byte in front of the data. A 4-byte parameter at offset 10
    // takes bytes 10 to 14, so the record must hold at least 15 bytes.
    const std::size_t size = std::size_t{definition.DataSize} + 1;
    // Must come before subspan, whose behaviour is undefined when the range lies outside the span.
    if (definition.Offset + size > record.size())
      DatabaseError("Procedure parameter '" + definition.FieldName +
                    "' lies outside its record buffer");
    const std::span<const uint8_t> value = record.subspan(definition.Offset, size);
    Request.Pack(value);
    if (definition.DataType != dtBlob) continue;
    // The value must be wide enough to contain the BLOB size read below, and a buffer must be left
    // for this parameter.
    if (definition.DataSize < BlobParamValueSize || blobIndex >= Params.BlobBuffers.size())
      DatabaseError("Procedure parameter '" + definition.FieldName + "' has no BLOB value");
    const std::vector<uint8_t>& blob = Params.BlobBuffers[blobIndex++];
    // The size is little-endian in bytes 1 to 4 of the value. Read as signed, 0xFFFFFFFF becomes
    // -1 and is refused; a size above the length of the buffer is refused too.
    const int32_t blobSize = static_cast<int32_t>(GetU32LE(value, BlobSizeOffset));
    if (blobSize < 0 || static_cast<std::size_t>(blobSize) > blob.size())
      DatabaseError("Procedure parameter '" + definition.FieldName + "' has no BLOB value");
    // Sends the stated size, not the whole buffer: with a size of 100 and a buffer of 128 bytes,
    // 100 bytes go out.
    Request.Pack(std::span<const uint8_t>(blob).first(static_cast<std::size_t>(blobSize)));
  }
}

TCairnProcedureParams UnpackParameters(TCairnReplyReader& Reply) {
  // Reads the layout that PackParameters writes, but builds the record anew: the offsets that
  // arrive are replaced by ones counted here, with no gaps between the values.
  TCairnProcedureParams params;
  const uint16_t count = Reply.UnpackUInt16();
  // Every definition takes its length and 768 bytes.
  if (count > MaxProcedureParams || count > Reply.Remaining() / (4 + FieldDefinitionSize))
    TCairnReplyReader::RaiseReplyCorrupt();
  // Sized only after the count has been checked against the bytes left, so a damaged count cannot
  // cause a large allocation.
  params.Definitions.resize(count);
  std::size_t total = 0;
  for (TCairnFieldDefinition& definition : params.Definitions) {
    std::array<uint8_t, FieldDefinitionSize> bytes{};
    Reply.Unpack(bytes);
    definition.ReadFrom(bytes, fiComplete);
    // A BLOB value has a fixed width here whatever width its definition states. It is set before
    // the offsets are counted, as the following parameters are placed behind it.
    if (definition.DataType == dtBlob) definition.DataSize = BlobParamValueSize;
    // Offsets are 16-bit: a record beyond them is no record of ours.
    if (total + definition.DataSize + 1 > 0xFFFF) TCairnReplyReader::RaiseReplyCorrupt();
    // The check above keeps this cast from cutting the offset. Data sizes of 4 and 10 give offsets
    // 0 and 5 and a total of 16, each parameter taking one byte more than its data.
    definition.Offset = static_cast<uint16_t>(total);
    total += std::size_t{definition.DataSize} + 1;
  }
  // The record gets its full size before the spans into it are made. Growing it during the loop
  // could move the storage and leave a span dangling.
  params.RecordBuffer.assign(total, 0);
  for (const TCairnFieldDefinition& definition : params.Definitions) {
    const std::span<uint8_t> value = std::span<uint8_t>(params.RecordBuffer)
                                         .subspan(definition.Offset, definition.DataSize + 1u);
    // Fills the has-value byte and the data in place in one read.
    Reply.Unpack(value);
    if (definition.DataType != dtBlob) continue;
    // This size comes from the server, so a negative one is refused before it is turned into an
    // unsigned length, where it would become huge.
    const int32_t blobSize = static_cast<int32_t>(GetU32LE(value, BlobSizeOffset));
    if (blobSize < 0 || params.BlobBuffers.size() >= static_cast<std::size_t>(MaxProcedureParams))
      TCairnReplyReader::RaiseReplyCorrupt();
    std::vector<uint8_t> blob = Reply.UnpackBytes(static_cast<std::size_t>(blobSize));
    // The size in the value and the number of bytes received must agree, since PackParameters
    // later relies on that size to cut the buffer.
    if (blob.size() != static_cast<std::size_t>(blobSize)) TCairnReplyReader::RaiseReplyCorrupt();
    // The sender's half of the value means nothing here.
    std::fill(value.begin() + BlobSizeOffset + 4, value.end(), uint8_t{0});
    // Added in parameter order, so the n-th BLOB parameter owns the n-th buffer, the pairing
    // PackParameters expects.
    params.BlobBuffers.push_back(std::move(blob));
  }
  return params;
}

// ---- The exchange

bool TCairnRemoteAdmin::Remote() const {
  return FSession.IsRemote();
}

void TCairnRemoteAdmin::Request(const TCairnRequestBuilder& Request,
                                const std::function<void(TCairnReplyReader&)>& Unpack) {
  // Unpack is not called here, so variables it would have set keep their values. That is why
  // callers preset or clear their results before relying on this method.
  if (!Remote()) return;
  RunRemoteRequest(FSession, Request, {}, Unpack);
}

// Raises an error unless the password is empty, the session is not remote or the connection is
// encrypted. Remote() is tested before RemoteConnection(), so the connection is asked for only on
// a remote session.
void TCairnRemoteAdmin::RequireEncryptionFor(std::string_view Password) const {
  // A password goes to the server only where no one on the way can read it.
  if (Password.empty() || !Remote() || FSession.RemoteConnection().IsEncrypted()) return;
  // Callers make this check before they build their request, so a refused password is never
  // packed.
  TCairnErrorContext context;
  context.RemoteName = FSession.GetRemoteLocation();
  FSession.Engine().RaiseError(CAIRN_REMOTEENCRYPTREQ, context);
}

void TCairnRemoteAdmin::NameList(TCairnRequestBuilder& Request, TStringList& List) {
  // Emptied before the request, so that old names are gone even when the session is not remote or
  // the request fails.
  List.Clear();
  // The parameter hides the method of the same name, hence this->.
  this->Request(Request, [&](TCairnReplyReader& Reply) { UnpackNames(Reply, List); });
}

// For requests that consist of a code alone and are answered by one string. The result is empty on
// a session that is not remote.
std::string TCairnRemoteAdmin::TextRequest(uint16_t Code) {
  std::string text;
  Request(TCairnRequestBuilder(Code),
          [&](TCairnReplyReader& Reply) { text = Reply.UnpackString(); });
  return text;
}

// As TextRequest, for one 32-bit integer. A 0 may be the server's answer or mean that nothing was
// asked; callers who must know the difference have to check the session first.
int32_t TCairnRemoteAdmin::IntegerRequest(uint16_t Code) {
  int32_t value = 0;
  Request(TCairnRequestBuilder(Code),
          [&](TCairnReplyReader& Reply) { value = Reply.UnpackInt32(); });
  return value;
}

// As IntegerRequest, for one floating-point number, with 0 when nothing was asked.
double TCairnRemoteAdmin::DoubleRequest(uint16_t Code) {
  double value = 0;
  Request(TCairnRequestBuilder(Code),
          [&](TCairnReplyReader& Reply) { value = Reply.UnpackDouble(); });
  return value;
}

// Sends a session ID and reads one boolean. False means either that the server answered so or that
// the session is not remote.
bool TCairnRemoteAdmin::SessionRequest(uint16_t Code, int32_t SessionID) {
  TCairnRequestBuilder request(Code);
  request.PackInt32(SessionID);
  bool result = false;
  Request(request, [&](TCairnReplyReader& Reply) { result = Reply.UnpackBoolean(); });
  return result;
}

// ---- Users

void TCairnRemoteAdmin::GetRemoteUserNames(TStringList& List) {
  // A named variable is needed, because NameList takes the builder by non-const reference and a
  // temporary cannot bind to that.
  TCairnRequestBuilder request(REQUEST_GETUSERNAMES);
  NameList(request, List);
}

void TCairnRemoteAdmin::GetRemoteUser(std::string_view UserName, std::string& UserPassword,
                                      std::string& UserDescription, bool& IsAdministrator,
                                      uint16_t& MaxConnections) {
  // Only the two texts are reset here; the administrator flag and the connection limit keep the
  // values the caller passed in.
  if (!Remote()) {
    UserPassword.clear();
    UserDescription.clear();
    return;
  }
  // Decides below whether the reply ends with a connection limit.
  const int32_t version = FSession.RemoteEngineVersion();
  Request(WithTexts(REQUEST_GETUSER, {UserName}), [&](TCairnReplyReader& Reply) {
    // The field keeps the layout; a password is never handed out, whatever a server sends.
    std::string password = Reply.UnpackString();
    std::fill(password.begin(), password.end(), '\0');
    UserPassword.clear();
    UserDescription = Reply.UnpackString();
    IsAdministrator = Reply.UnpackBoolean();
    // A reply from an older server holds no limit, so reading one would go past its last field;
    // the default stands in for it.
    MaxConnections =
        version >= UserMaxConnectionsVersion ? Reply.UnpackUInt16() : DefaultUserMaxConnections;
  });
}

void TCairnRemoteAdmin::AddRemoteUser(std::string_view UserName, std::string_view UserPassword,
                                      std::string_view UserDescription, bool IsAdministrator,
                                      uint16_t MaxConnections) {
  // Comes first, so that an unencrypted connection stops the call before the password is copied
  // into a request.
  RequireEncryptionFor(UserPassword);
  TCairnRequestBuilder request(REQUEST_ADDUSER);
  PackUser(request, FSession.RemoteEngineVersion(), UserName, UserPassword, UserDescription,
           IsAdministrator, MaxConnections);
  Request(request);
}

void TCairnRemoteAdmin::ModifyRemoteUser(std::string_view UserName, std::string_view UserPassword,
                                         std::string_view UserDescription, bool IsAdministrator,
                                         uint16_t MaxConnections) {
  // An empty password passes this check even without encryption and still takes its place in the
  // request as an empty string.
  RequireEncryptionFor(UserPassword);
  TCairnRequestBuilder request(REQUEST_MODIFYUSER);
  PackUser(request, FSession.RemoteEngineVersion(), UserName, UserPassword, UserDescription,
           IsAdministrator, MaxConnections);
  Request(request);
}

void TCairnRemoteAdmin::ModifyRemoteUserPassword(std::string_view UserName,
                                                 std::string_view UserPassword) {
  // The new password needs the same protection as in AddRemoteUser and ModifyRemoteUser.
  RequireEncryptionFor(UserPassword);
  Request(WithTexts(REQUEST_CHANGEUSERPASSWORD, {UserName, UserPassword}));
}

void TCairnRemoteAdmin::DeleteRemoteUser(std::string_view UserName) {
  Request(WithTexts(REQUEST_DELETEUSER, {UserName}));
}

// ---- Databases

void TCairnRemoteAdmin::GetRemoteDatabaseNames(TStringList& List) {
  TCairnRequestBuilder request(REQUEST_GETDBNAMES);
  NameList(request, List);
}

void TCairnRemoteAdmin::GetRemoteDatabase(std::string_view DatabaseName,
                                          std::string& DatabaseDescription,
                                          std::string& ServerPath) {
  // Request would leave both texts untouched on such a session, so they are cleared here and the
  // caller does not see old values.
  if (!Remote()) {
    DatabaseDescription.clear();
    ServerPath.clear();
    return;
  }
  Request(WithTexts(REQUEST_GETDB, {DatabaseName}), [&](TCairnReplyReader& Reply) {
    // Description first, then path, as in the add and modify requests; both are strings, so a swap
    // would go unnoticed.
    DatabaseDescription = Reply.UnpackString();
    ServerPath = Reply.UnpackString();
  });
}

void TCairnRemoteAdmin::AddRemoteDatabase(std::string_view DatabaseName,
                                          std::string_view DatabaseDescription,
                                          std::string_view ServerPath) {
  Request(WithTexts(REQUEST_ADDDB, {DatabaseName, DatabaseDescription, ServerPath}));
}

void TCairnRemoteAdmin::ModifyRemoteDatabase(std::string_view DatabaseName,
                                             std::string_view DatabaseDescription,
                                             std::string_view ServerPath) {
  Request(WithTexts(REQUEST_MODIFYDB, {DatabaseName, DatabaseDescription, ServerPath}));
}

void TCairnRemoteAdmin::DeleteRemoteDatabase(std::string_view DatabaseName) {
  Request(WithTexts(REQUEST_DELETEDB, {DatabaseName}));
}

void TCairnRemoteAdmin::GetRemoteDatabaseUserNames(std::string_view DatabaseName,
                                                   TStringList& List) {
  TCairnRequestBuilder request = WithTexts(REQUEST_GETDBUSERNAMES, {DatabaseName});
  NameList(request, List);
}

void TCairnRemoteAdmin::GetRemoteDatabaseUser(std::string_view DatabaseName,
                                              std::string_view AuthorizedUser,
                                              int32_t& UserRights) {
  if (!Remote()) {
    // Without a server the user is reported with rights 0, not with what the variable held before.
    UserRights = 0;
    return;
  }
  Request(WithTexts(REQUEST_GETDBUSER, {DatabaseName, AuthorizedUser}),
          [&](TCairnReplyReader& Reply) { UserRights = Reply.UnpackInt32(); });
}

void TCairnRemoteAdmin::AddRemoteDatabaseUser(std::string_view DatabaseName,
                                              std::string_view AuthorizedUser,
                                              int32_t RightsToAssign) {
  // The rights are sent as given; the reply is not read for a result here, so a plain return is
  // the only sign of success.
  Request(WithRights(REQUEST_ADDDBUSER, DatabaseName, AuthorizedUser, RightsToAssign));
}

void TCairnRemoteAdmin::ModifyRemoteDatabaseUser(std::string_view DatabaseName,
                                                 std::string_view AuthorizedUser,
                                                 int32_t RightsToAssign) {
  Request(WithRights(REQUEST_MODIFYDBUSER, DatabaseName, AuthorizedUser, RightsToAssign));
}

void TCairnRemoteAdmin::DeleteRemoteDatabaseUser(std::string_view DatabaseName,
                                                 std::string_view AuthorizedUser) {
  Request(WithTexts(REQUEST_DELETEDBUSER, {DatabaseName, AuthorizedUser}));
}

// ---- Procedures

void TCairnRemoteAdmin::GetRemoteProcedureNames(TStringList& List) {
  TCairnRequestBuilder request(REQUEST_GETPROCNAMES);
  NameList(request, List);
}

void TCairnRemoteAdmin::GetRemoteProcedure(std::string_view ProcedureName,
                                           std::string& ProcedureDescription) {
  if (!Remote()) {
    // Clears the description for the same reason as GetRemoteDatabase.
    ProcedureDescription.clear();
    return;
  }
  Request(WithTexts(REQUEST_GETPROC, {ProcedureName}),
          [&](TCairnReplyReader& Reply) { ProcedureDescription = Reply.UnpackString(); });
}

void TCairnRemoteAdmin::AddRemoteProcedure(std::string_view ProcedureName,
                                           std::string_view ProcedureDescription) {
  Request(WithTexts(REQUEST_ADDPROC, {ProcedureName, ProcedureDescription}));
}

void TCairnRemoteAdmin::ModifyRemoteProcedure(std::string_view ProcedureName,
                                              std::string_view ProcedureDescription) {
  Request(WithTexts(REQUEST_MODIFYPROC, {ProcedureName, ProcedureDescription}));
}

void TCairnRemoteAdmin::DeleteRemoteProcedure(std::string_view ProcedureName) {
  Request(WithTexts(REQUEST_DELETEPROC, {ProcedureName}));
}

void TCairnRemoteAdmin::GetRemoteProcedureUserNames(std::string_view ProcedureName,
                                                    TStringList& List) {
  TCairnRequestBuilder request = WithTexts(REQUEST_GETPROCUSERNAMES, {ProcedureName});
  NameList(request, List);
}

void TCairnRemoteAdmin::GetRemoteProcedureUser(std::string_view ProcedureName,
                                               std::string_view AuthorizedUser,
                                               int32_t& UserRights) {
  if (!Remote()) {
    UserRights = 0;
    return;
  }
  // Same exchange as GetRemoteDatabaseUser, with a procedure name in place of the database name.
  Request(WithTexts(REQUEST_GETPROCUSER, {ProcedureName, AuthorizedUser}),
          [&](TCairnReplyReader& Reply) { UserRights = Reply.UnpackInt32(); });
}

void TCairnRemoteAdmin::AddRemoteProcedureUser(std::string_view ProcedureName,
                                               std::string_view AuthorizedUser,
                                               int32_t RightsToAssign) {
  Request(WithRights(REQUEST_ADDPROCUSER, ProcedureName, AuthorizedUser, RightsToAssign));
}

void TCairnRemoteAdmin::ModifyRemoteProcedureUser(std::string_view ProcedureName,
                                                  std::string_view AuthorizedUser,
                                                  int32_t RightsToAssign) {
  Request(WithRights(REQUEST_MODIFYPROCUSER, ProcedureName, AuthorizedUser, RightsToAssign));
}

void TCairnRemoteAdmin::DeleteRemoteProcedureUser(std::string_view ProcedureName,
                                                  std::string_view AuthorizedUser) {
  Request(WithTexts(REQUEST_DELETEPROCUSER, {ProcedureName, AuthorizedUser}));
}

// ---- Scheduled events

void TCairnRemoteAdmin::GetRemoteEventNames(TStringList& List) {
  TCairnRequestBuilder request(REQUEST_GETEVENTNAMES);
  NameList(request, List);
}

void TCairnRemoteAdmin::GetRemoteEvent(std::string_view EventName, std::string& EventDescription,
                                       uint8_t& EventRunType, double& EventStartDate,
                                       double& EventEndDate, double& EventStartTime,
                                       double& EventEndTime, uint16_t& EventInterval,
                                       TCairnConfigDays& EventDays, uint8_t& EventDayOfMonth,
                                       uint8_t& EventDayOfWeek, TCairnConfigMonths& EventMonths,
                                       double& EventLastRun) {
  if (!Remote()) {
    // Of the results, only the description is reset; the others keep the caller's values.
    EventDescription.clear();
    return;
  }
  // The reads must follow the order of the reply exactly. The dates and times are four doubles in
  // a row, so exchanging two of them would still unpack, but into the wrong variables.
  Request(WithTexts(REQUEST_GETEVENT, {EventName}), [&](TCairnReplyReader& Reply) {
    EventDescription = Reply.UnpackString();
    EventRunType = Reply.UnpackByte();
    EventStartDate = Reply.UnpackDouble();
    EventEndDate = Reply.UnpackDouble();
    EventStartTime = Reply.UnpackDouble();
    EventEndTime = Reply.UnpackDouble();
    EventInterval = Reply.UnpackUInt16();
    // The 7 must equal the length of TCairnConfigDays, as the 12 below must equal that of
    // TCairnConfigMonths; std::array types of different lengths do not convert, so a mismatch
    // fails to compile.
    EventDays = UnpackFlags<7>(Reply);
    EventDayOfMonth = Reply.UnpackByte();
    EventDayOfWeek = Reply.UnpackByte();
    EventMonths = UnpackFlags<12>(Reply);
    // The last run is only reported. PackEvent has no such field, so adding or modifying an event
    // cannot set it.
    EventLastRun = Reply.UnpackDouble();
  });
}

void TCairnRemoteAdmin::AddRemoteEvent(std::string_view EventName,
                                       std::string_view EventDescription, uint8_t EventRunType,
                                       double EventStartDate, double EventEndDate,
                                       double EventStartTime, double EventEndTime,
                                       uint16_t EventInterval, const TCairnConfigDays& EventDays,
                                       uint8_t EventDayOfMonth, uint8_t EventDayOfWeek,
                                       const TCairnConfigMonths& EventMonths) {
  TCairnRequestBuilder request(REQUEST_ADDEVENT);
  PackEvent(request, EventName, EventDescription, EventRunType, EventStartDate, EventEndDate,
            EventStartTime, EventEndTime, EventInterval, EventDays, EventDayOfMonth, EventDayOfWeek,
            EventMonths);
  Request(request);
}

void TCairnRemoteAdmin::ModifyRemoteEvent(std::string_view EventName,
                                          std::string_view EventDescription, uint8_t EventRunType,
                                          double EventStartDate, double EventEndDate,
                                          double EventStartTime, double EventEndTime,
                                          uint16_t EventInterval, const TCairnConfigDays& EventDays,
                                          uint8_t EventDayOfMonth, uint8_t EventDayOfWeek,
                                          const TCairnConfigMonths& EventMonths) {
  TCairnRequestBuilder request(REQUEST_MODIFYEVENT);
  PackEvent(request, EventName, EventDescription, EventRunType, EventStartDate, EventEndDate,
            EventStartTime, EventEndTime, EventInterval, EventDays, EventDayOfMonth, EventDayOfWeek,
            EventMonths);
  Request(request);
}

void TCairnRemoteAdmin::DeleteRemoteEvent(std::string_view EventName) {
  Request(WithTexts(REQUEST_DELETEEVENT, {EventName}));
}

// ---- Settings

void TCairnRemoteAdmin::GetRemoteConfig(bool& DenyLogins, uint16_t& MaxConnections,
                                        uint16_t& ConnectTimeout, uint16_t& DeadSessionInterval,
                                        uint16_t& DeadSessionExpires, uint16_t& MaxDeadSessions,
                                        std::string& TempDirectory,
                                        TStringList& AuthorizedAddresses,
                                        TStringList& BlockedAddresses) {
  if (!Remote()) {
    TempDirectory.clear();
    return;
  }
  // Same order as in ModifyRemoteConfig. The five 16-bit settings follow one another, so a swapped
  // pair would be read without an error.
  Request(TCairnRequestBuilder(REQUEST_GETCONFIG), [&](TCairnReplyReader& Reply) {
    DenyLogins = Reply.UnpackBoolean();
    MaxConnections = Reply.UnpackUInt16();
    ConnectTimeout = Reply.UnpackUInt16();
    DeadSessionInterval = Reply.UnpackUInt16();
    DeadSessionExpires = Reply.UnpackUInt16();
    MaxDeadSessions = Reply.UnpackUInt16();
    TempDirectory = Reply.UnpackString();
    UnpackNames(Reply, AuthorizedAddresses);
    UnpackNames(Reply, BlockedAddresses);
  });
}

void TCairnRemoteAdmin::ModifyRemoteConfig(bool DenyLogins, uint16_t MaxConnections,
                                           uint16_t ConnectTimeout, uint16_t DeadSessionInterval,
                                           uint16_t DeadSessionExpires, uint16_t MaxDeadSessions,
                                           std::string_view TempDirectory,
                                           const TStringList& AuthorizedAddresses,
                                           const TStringList& BlockedAddresses) {
  // Sends the complete set of settings, not just the changed ones. A caller who wants to alter one
  // reads the others first with GetRemoteConfig and passes them back.
  TCairnRequestBuilder request(REQUEST_MODIFYCONFIG);
  request.PackBoolean(DenyLogins);
  request.PackUInt16(MaxConnections);
  request.PackUInt16(ConnectTimeout);
  request.PackUInt16(DeadSessionInterval);
  request.PackUInt16(DeadSessionExpires);
  request.PackUInt16(MaxDeadSessions);
  request.PackString(TempDirectory);
  PackNames(request, AuthorizedAddresses);
  PackNames(request, BlockedAddresses);
  Request(request);
}

// ---- Log, control and statistics

int32_t TCairnRemoteAdmin::GetRemoteLogCount() {
  return IntegerRequest(REQUEST_GETLOGCOUNT);
}

TCairnLogRecord TCairnRemoteAdmin::GetRemoteLogRecord(int32_t Number) {
  // Starts zeroed, as it is decoded below in any case: on a session that is not remote, the record
  // returned is the one that all-zero bytes describe.
  std::array<uint8_t, TCairnLogRecord::RecordSize> bytes{};
  TCairnRequestBuilder request(REQUEST_GETLOGRECORD);
  request.PackInt32(Number);
  // The log record travels as one block of RecordSize bytes and is split into its parts by
  // TCairnLogRecord::Unpack after the exchange.
  Request(request, [&](TCairnReplyReader& Reply) { Reply.Unpack(bytes); });
  return TCairnLogRecord::Unpack(bytes);
}

void TCairnRemoteAdmin::StartRemoteServer() {
  // Only the code is sent and no reply value is read, as in StopRemoteServer.
  Request(TCairnRequestBuilder(REQUEST_STARTSERVER));
}

void TCairnRemoteAdmin::StopRemoteServer() {
  Request(TCairnRequestBuilder(REQUEST_STOPSERVER));
}

std::string TCairnRemoteAdmin::GetRemoteServerName() {
  return TextRequest(REQUEST_GETSERVERNAME);
}

std::string TCairnRemoteAdmin::GetRemoteServerDescription() {
  return TextRequest(REQUEST_GETSERVERDESC);
}

double TCairnRemoteAdmin::GetRemoteDateTime() {
  return DoubleRequest(REQUEST_GETDATETIME);
}

double TCairnRemoteAdmin::GetRemoteUTCDateTime() {
  return DoubleRequest(REQUEST_GETUTCDATETIME);
}

int64_t TCairnRemoteAdmin::GetRemoteUpTime() {
  // The one 64-bit answer among these getters, so it is read here and not through IntegerRequest,
  // which would take just 32 bits.
  int64_t value = 0;
  Request(TCairnRequestBuilder(REQUEST_GETUPTIME),
          [&](TCairnReplyReader& Reply) { value = Reply.UnpackInt64(); });
  return value;
}

double TCairnRemoteAdmin::GetRemoteMemoryUsage() {
  return DoubleRequest(REQUEST_GETMEMORYUSAGE);
}

std::string TCairnRemoteAdmin::GetRemoteMainAddress() {
  return TextRequest(REQUEST_GETMAINADDRESS);
}

int32_t TCairnRemoteAdmin::GetRemoteMainPort() {
  return IntegerRequest(REQUEST_GETMAINPORT);
}

int32_t TCairnRemoteAdmin::GetRemoteMainThreadCacheSize() {
  return IntegerRequest(REQUEST_GETMAINTHREADCACHESIZE);
}

std::string TCairnRemoteAdmin::GetRemoteAdminAddress() {
  return TextRequest(REQUEST_GETADMINADDRESS);
}

int32_t TCairnRemoteAdmin::GetRemoteAdminPort() {
  return IntegerRequest(REQUEST_GETADMINPORT);
}

int32_t TCairnRemoteAdmin::GetRemoteAdminThreadCacheSize() {
  return IntegerRequest(REQUEST_GETADMINTHREADCACHESIZE);
}

std::string TCairnRemoteAdmin::GetRemoteEngineVersion() {
  // Nothing is sent to the server: the version and build number come from the session itself.
  if (!Remote()) return {};
  std::string text = CurrToStr(TCurrency::FromScaled(FSession.RemoteEngineVersion()));
  // Pads with zeros at the end, so a three-character text such as 4.5 becomes 4.50. With build 3
  // the result is "4.50 Build 3".
  if (text.size() < 4) text.append(4 - text.size(), '0');
  return text + " Build " + std::to_string(FSession.RemoteEngineBuildNumber());
}

// ---- Sessions

int32_t TCairnRemoteAdmin::GetRemoteSessionCount() {
  return IntegerRequest(REQUEST_GETSESSIONS);
}

int32_t TCairnRemoteAdmin::GetRemoteConnectedSessionCount() {
  return IntegerRequest(REQUEST_GETCONNECTEDSESSIONS);
}

bool TCairnRemoteAdmin::GetRemoteSessionInfo(int32_t SessionNum, int32_t& SessionID,
                                             double& CreatedOn, double& LastConnectedOn,
                                             std::string& UserName, std::string& UserAddress,
                                             bool& IsEncryptedSession, std::string& LastAddress) {
  // The session is chosen by SessionNum, while SessionID is a result and comes from the reply.
  TCairnRequestBuilder request(REQUEST_GETSESSIONINFO);
  request.PackInt32(SessionNum);
  bool found = false;
  Request(request, [&](TCairnReplyReader& Reply) {
    found = Reply.UnpackBoolean();
    // Without a session nothing follows the flag, so no more is read and the caller's variables
    // keep their values.
    if (!found) return;
    SessionID = Reply.UnpackInt32();
    CreatedOn = Reply.UnpackDouble();
    LastConnectedOn = Reply.UnpackDouble();
    UserName = Reply.UnpackString();
    UserAddress = Reply.UnpackString();
    IsEncryptedSession = Reply.UnpackBoolean();
    LastAddress = Reply.UnpackString();
  });
  return found;
}

bool TCairnRemoteAdmin::DisconnectRemoteSession(int32_t SessionID) {
  return SessionRequest(REQUEST_DISCONNECTSESSION, SessionID);
}

bool TCairnRemoteAdmin::RemoveRemoteSession(int32_t SessionID) {
  return SessionRequest(REQUEST_REMOVESESSION, SessionID);
}

void TCairnRemoteAdmin::RemoveAllRemoteMemoryTables() {
  // Older servers are skipped without an error. The version is asked for only once the session is
  // known to be remote.
  if (!Remote() || FSession.RemoteEngineVersion() < RemoveMemoryTablesVersion) return;
  TCairnRequestBuilder request(REQUEST_DELALLMEMTABLES);
  // The request carries the name of this computer as its one field.
  request.PackString(GetComputerNameText());
  // Calls RunRemoteRequest directly because Request has no way to pass the final false; the test
  // for a remote session has therefore been made above.
  RunRemoteRequest(FSession, request, {}, {}, false);
}

// ---- Procedures

TCairnProcedureParams TCairnRemoteAdmin::CallRemoteProcedure(
    std::string_view ProcedureName, const TCairnProcedureParams& InParams) {
  TCairnProcedureParams outParams;
  // Returns before packing, so on a session that is not remote the parameters are not checked
  // either and the result has no definitions.
  if (!Remote()) return outParams;
  TCairnRequestBuilder request(REQUEST_PROCEDURE);
  request.PackString(ProcedureName);
  PackParameters(request, InParams);
  // The reply uses the same layout as the parameters sent. outParams is assigned only after
  // UnpackParameters has finished, so a damaged reply never leaves it half filled.
  Request(request, [&](TCairnReplyReader& Reply) { outParams = UnpackParameters(Reply); });
  return outParams;
}

}  // namespace cairn

// The administration listener's connection thread.

#include "engine/server/admin_thread.h"

#include <array>

#include "engine/server/server_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/server_admin.h"
#include "engine/support/date_time.h"
#include "engine/support/scope_exit.h"
#include "engine/support/string_list.h"

namespace cairn::server {

namespace {

// Reads exactly N bytes with no count before them, so N is part of the request's layout. Any byte
// other than zero counts as set.
template <std::size_t N>
std::array<bool, N> UnpackFlags(TCairnRequestReader& R) {
  std::array<uint8_t, N> Bytes{};
  R.Unpack(Bytes);
  std::array<bool, N> Flags{};
  for (std::size_t I = 0; I < N; ++I) Flags[I] = Bytes[I] != 0;
  return Flags;
}

// The counterpart of UnpackFlags, writing strictly 1 or 0. N follows from the array's type, so a
// scheduled event's Days take 7 bytes and its Months 12.
template <std::size_t N>
void PackFlags(TCairnRequestBuilder& Reply, const std::array<bool, N>& Flags) {
  std::array<uint8_t, N> Bytes{};
  for (std::size_t I = 0; I < N; ++I) Bytes[I] = Flags[I] ? 1 : 0;
  Reply.Pack(Bytes);
}

// A scheduled event as the add and modify requests carry it.
struct TEventParams {
  // The fields stand in the order they travel. The reply to REQUEST_GETEVENT keeps that order but
  // omits Name and adds the last run time at the end.
  std::string Name, Description;
  uint8_t RunType = 0;
  double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0;
  uint16_t Interval = 0;
  TCairnConfigDays Days{};
  uint8_t DayOfMonth = 0, DayOfWeek = 0;
  TCairnConfigMonths Months{};
};

// Each read moves the reader forward, so the order of these statements is the wire format. They
// are separate statements because C++ does not fix the order in which function arguments are
// evaluated.
TEventParams UnpackEvent(TCairnRequestReader& R) {
  TEventParams E;
  E.Name = R.UnpackString();
  E.Description = R.UnpackString();
  E.RunType = R.UnpackByte();
  E.StartDate = R.UnpackDouble();
  E.EndDate = R.UnpackDouble();
  E.StartTime = R.UnpackDouble();
  E.EndTime = R.UnpackDouble();
  E.Interval = R.UnpackUInt16();
  E.Days = UnpackFlags<7>(R);
  E.DayOfMonth = R.UnpackByte();
  E.DayOfWeek = R.UnpackByte();
  E.Months = UnpackFlags<12>(R);
  return E;
}

}  // namespace

// The handle is read after the base class has reset, so this relies on that step leaving it in
// place. A zero handle means there is no session to disconnect.
void TCairnAdminThread::Reset() {
  TCairnBaseServerThread::Reset();
  // By the connection: whoever removed the session may have let a new one take its handle.
  const int32_t Handle = SessionHandle();
  if (Handle != 0) ServerManager().DisconnectAdminSession(Handle, *this);
}

// Sorts requests by how much session they need. Connect, reconnect, logout and ping run without
// acquiring one here, login needs a session but no logged-in user, and everything else must pass
// CheckLoggedIn before HandleRequest sees it.
void TCairnAdminThread::HandleReceive(uint16_t ARequestCode, bool Callback, uint16_t) {
  switch (ARequestCode) {
    case REQUEST_CONNECTPARAMS:
      return ServeConnect(HandshakeRules());
    case REQUEST_RECONNECT:
      return ServeReconnect(HandshakeRules());
    case REQUEST_LOGOUT:
      return HandleLogout();
    // Answered with nothing from here, and no session is looked up or locked for it.
    case REQUEST_PING:
      return;
    default:
      break;
  }
  // The second argument asks for the session's lock, and the guard below releases it under the
  // same condition. The two must change together, or a callback would unlock what it did not lock.
  // A null result returns before the guard exists.
  TCairnAdminSession* Session = ServerManager().AcquireAdminSession(SessionHandle(), !Callback);
  if (Session == nullptr) return ReplyInvalidRequest();
  TScopeExit Unlock([&] {
    if (!Callback) Session->Unlock();
  });
  // Has to come before CheckLoggedIn, which a session still waiting for its login could not pass.
  // The guard above releases the lock on this return too.
  if (ARequestCode == REQUEST_LOGIN) return ServeLogin(*Session, HandshakeRules());
  if (!CheckLoggedIn(*Session)) return;
  try {
    // False means an unknown code and gets the invalid-request reply. Errors of a known request
    // arrive as exceptions and are sent to the client by ReplyException, so one failed request
    // does not unwind the connection thread.
    if (!HandleRequest(ARequestCode, *Session)) ReplyInvalidRequest();
  } catch (const std::exception& E) {
    ReplyException(E, Session->UserName());
  }
}

// Builds a new set of rules for each handshake. The lambdas capture this thread, so the rules must
// not outlive it; HandleReceive hands them straight to the serving call.
TCairnBaseServerThread::THandshakeRules TCairnAdminThread::HandshakeRules() {
  THandshakeRules Rules;
  Rules.Administration = true;
  // Administration connections are always encrypted, whatever the main listener asks, and
  // have no connection limit: an administrator must get in to raise it.
  Rules.EncryptionRequired = true;
  Rules.ConnectionLimit = false;
  // The return type is spelled out because a lambda without it would deduce a value and try to
  // copy the session instead of referring to it.
  Rules.Connect = [this]() -> TCairnBaseSession& {
    return *ServerManager().ConnectAdminSession(*this);
  };
  Rules.Reconnect = [this](int32_t Handle) {
    // Needed only as the out parameter of ReconnectAdminSession; the handshake uses just the
    // returned result.
    TCairnAdminSession* Session = nullptr;
    return ServerManager().ReconnectAdminSession(*this, Handle, Session);
  };
  Rules.Login = [this](TCairnBaseSession& Session, const std::string& UserName) {
    // The downcast holds because ServeLogin is called from HandleReceive with a session that
    // AcquireAdminSession returned as a TCairnAdminSession.
    ServerManager().LoginAdminSession(static_cast<TCairnAdminSession&>(Session), UserName);
  };
  return Rules;
}

// Closes the connection itself only when there is no session or the manager could not remove it.
// After a successful removal nothing more is done here.
void TCairnAdminThread::HandleLogout() {
  const int32_t Handle = SessionHandle();
  if (Handle == 0 || !ServerManager().RemoveAdminSession(Handle)) CloseConnection();
}

// Shows the frame used by replies that carry data: BeginReply, the fields in order, EncodeReply.
// Requests with nothing to return use ReplyDone.
void TCairnAdminThread::ReplyList(const TStringList& List) {
  BeginReply(0);
  PackList(List);
  EncodeReply();
}

void TCairnAdminThread::ReadList(TStringList& List) {
  TCairnRequestReader& R = Request();
  // Each text starts with a four-byte length, so 40 remaining bytes can hold at most 10 texts. A
  // count of 11, or a negative one, raises before List is touched and before the loop could run
  // long on a false count.
  const int32_t Count = R.UnpackInt32();
  // Every text is at least its length: a count beyond what is left cannot be right.
  if (Count < 0 || static_cast<std::size_t>(Count) > R.Remaining() / 4)
    TCairnReplyReader::RaiseReplyCorrupt();
  // Appends without clearing, so callers pass an empty list.
  for (int32_t I = 0; I < Count; ++I) List.Add(R.UnpackString());
}

// Each case reads its fields in wire order, calls the server administration or the server manager,
// and replies. True means the reply has been made; false comes only from the default case.
// Failures are not caught here but travel as exceptions to HandleReceive.
bool TCairnAdminThread::HandleRequest(uint16_t ARequestCode, TCairnAdminSession& Session) {
  TCairnServerManager& Server = ServerManager();
  TCairnServerAdmin& Admin = Server.Engine().ServerAdmin();
  TCairnRequestReader& R = Request();
  switch (ARequestCode) {
    // Acknowledged without reading any parameters from the request.
    case REQUEST_SESSIONPARAMS:
      ReplyDone();
      return true;

    // ---- Users
    case REQUEST_GETUSERNAMES: {
      TStringList Names;
      Admin.GetServerUserNames(Names);
      ReplyList(Names);
      return true;
    }
    // Add and modify requests share one layout here and in the sections below, so they are read
    // once and differ only in the method called. A field added to one is thereby added to both.
    case REQUEST_ADDUSER:
    case REQUEST_MODIFYUSER: {
      const std::string Name = R.UnpackString();
      std::string Password = R.UnpackString();
      // Declared after Password, so it runs before the string is destroyed, and also when a later
      // read or the administration call throws. This is why Password, unlike its neighbours, is
      // not const.
      TScopeExit Wipe([&] { std::fill(Password.begin(), Password.end(), '\0'); });
      const std::string Description = R.UnpackString();
      const bool Administrator = R.UnpackBoolean();
      // The field may be read only when the client sent it: 40900 stands for version 4.09. For
      // older clients 100 is used, the same default as in TAdminCommandLine, and a modify request
      // from them therefore sets the limit to 100.
      const uint16_t MaxConnections =
          ClientVersion() >= UserMaxConnectionsVersion ? R.UnpackUInt16() : 100;
      if (ARequestCode == REQUEST_ADDUSER)
        Admin.AddServerUser(Name, Password, Description, Administrator, MaxConnections);
      else
        Admin.ModifyServerUser(Name, Password, Description, Administrator, MaxConnections);
      ReplyDone();
      return true;
    }
    case REQUEST_DELETEUSER:
      Admin.DeleteServerUser(R.UnpackString());
      ReplyDone();
      return true;
    case REQUEST_GETUSER: {
      std::string Description;
      bool Administrator = false;
      uint16_t MaxConnections = 0;
      // The lookup comes before BeginReply, so an error it raises finds no half-built reply. The
      // other lookups by name keep this order.
      Admin.GetServerUser(R.UnpackString(), Description, Administrator, MaxConnections);
      BeginReply(0);
      // The empty text holds the password's place, so the reply has the same field order as the
      // add and modify requests.
      Reply().PackString({});  // passwords are never handed out
      Reply().PackString(Description);
      Reply().PackBoolean(Administrator);
      // Mirrors the version test on reading: an older client does not know the field and must not
      // find two extra bytes in its reply.
      if (ClientVersion() >= UserMaxConnectionsVersion) Reply().PackUInt16(MaxConnections);
      EncodeReply();
      return true;
    }

    // ---- Databases
    case REQUEST_GETDBNAMES: {
      TStringList Names;
      Admin.GetServerDatabaseNames(Names);
      ReplyList(Names);
      return true;
    }
    case REQUEST_ADDDB:
    case REQUEST_MODIFYDB: {
      const std::string Name = R.UnpackString();
      const std::string Description = R.UnpackString();
      const std::string Directory = R.UnpackString();
      if (ARequestCode == REQUEST_ADDDB)
        Admin.AddServerDatabase(Name, Description, Directory);
      else
        Admin.ModifyServerDatabase(Name, Description, Directory);
      ReplyDone();
      return true;
    }
    case REQUEST_DELETEDB:
      Admin.DeleteServerDatabase(R.UnpackString());
      ReplyDone();
      return true;
    case REQUEST_GETDB: {
      std::string Description, Directory;
      Admin.GetServerDatabase(R.UnpackString(), Description, Directory);
      BeginReply(0);
      Reply().PackString(Description);
      Reply().PackString(Directory);
      EncodeReply();
      return true;
    }
    case REQUEST_GETDBUSERNAMES: {
      TStringList Names;
      Admin.GetServerDatabaseUserNames(R.UnpackString(), Names);
      ReplyList(Names);
      return true;
    }
    case REQUEST_ADDDBUSER:
    case REQUEST_MODIFYDBUSER: {
      const std::string Database = R.UnpackString();
      const std::string Pattern = R.UnpackString();
      const int32_t Rights = R.UnpackInt32();
      if (ARequestCode == REQUEST_ADDDBUSER)
        Admin.AddServerDatabaseUser(Database, Pattern, Rights);
      else
        Admin.ModifyServerDatabaseUser(Database, Pattern, Rights);
      ReplyDone();
      return true;
    }
    case REQUEST_DELETEDBUSER: {
      // Read into a local first. With both reads inside the call, the compiler could evaluate them
      // in either order and swap the two names. The same holds for the other requests that read
      // two texts.
      const std::string Database = R.UnpackString();
      Admin.DeleteServerDatabaseUser(Database, R.UnpackString());
      ReplyDone();
      return true;
    }
    case REQUEST_GETDBUSER: {
      const std::string Database = R.UnpackString();
      int32_t Rights = 0;
      Admin.GetServerDatabaseUser(Database, R.UnpackString(), Rights);
      BeginReply(0);
      // Rights travel as a signed 32-bit value in both directions, so the requests above and this
      // reply must keep the same width.
      Reply().PackInt32(Rights);
      EncodeReply();
      return true;
    }

    // ---- Procedures
    case REQUEST_GETPROCNAMES: {
      TStringList Names;
      // Drawn from the configuration and tied to the session's user, unlike the other name lists,
      // which come from the server administration.
      Server.Configuration().GetProcedureList(Session.UserName(), true, Names);
      ReplyList(Names);
      return true;
    }
    case REQUEST_ADDPROC:
    case REQUEST_MODIFYPROC: {
      const std::string Name = R.UnpackString();
      const std::string Description = R.UnpackString();
      if (ARequestCode == REQUEST_ADDPROC)
        Admin.AddServerProcedure(Name, Description);
      else
        Admin.ModifyServerProcedure(Name, Description);
      ReplyDone();
      return true;
    }
    case REQUEST_DELETEPROC:
      Admin.DeleteServerProcedure(R.UnpackString());
      ReplyDone();
      return true;
    case REQUEST_GETPROC: {
      std::string Description;
      Admin.GetServerProcedure(R.UnpackString(), Description);
      BeginReply(0);
      Reply().PackString(Description);
      EncodeReply();
      return true;
    }
    case REQUEST_GETPROCUSERNAMES: {
      TStringList Names;
      Admin.GetServerProcedureUserNames(R.UnpackString(), Names);
      ReplyList(Names);
      return true;
    }
    case REQUEST_ADDPROCUSER:
    case REQUEST_MODIFYPROCUSER: {
      // Laid out like the database user requests: owner, pattern, then the rights mask.
      const std::string Procedure = R.UnpackString();
      const std::string Pattern = R.UnpackString();
      const int32_t Rights = R.UnpackInt32();
      if (ARequestCode == REQUEST_ADDPROCUSER)
        Admin.AddServerProcedureUser(Procedure, Pattern, Rights);
      else
        Admin.ModifyServerProcedureUser(Procedure, Pattern, Rights);
      ReplyDone();
      return true;
    }
    case REQUEST_DELETEPROCUSER: {
      const std::string Procedure = R.UnpackString();
      Admin.DeleteServerProcedureUser(Procedure, R.UnpackString());
      ReplyDone();
      return true;
    }
    case REQUEST_GETPROCUSER: {
      const std::string Procedure = R.UnpackString();
      int32_t Rights = 0;
      Admin.GetServerProcedureUser(Procedure, R.UnpackString(), Rights);
      BeginReply(0);
      Reply().PackInt32(Rights);
      EncodeReply();
      return true;
    }

    // ---- Scheduled events
    case REQUEST_GETEVENTNAMES: {
      TStringList Names;
      Admin.GetServerEventNames(Names);
      ReplyList(Names);
      return true;
    }
    case REQUEST_ADDEVENT:
    case REQUEST_MODIFYEVENT: {
      // The two dates and two times that follow are all doubles, so swapping them in the calls
      // below would still compile. Check their order against TEventParams after a change.
      const TEventParams E = UnpackEvent(R);
      if (ARequestCode == REQUEST_ADDEVENT)
        Admin.AddServerEvent(E.Name, E.Description, E.RunType, E.StartDate, E.EndDate, E.StartTime,
                             E.EndTime, E.Interval, E.Days, E.DayOfMonth, E.DayOfWeek, E.Months);
      else
        Admin.ModifyServerEvent(E.Name, E.Description, E.RunType, E.StartDate, E.EndDate,
                                E.StartTime, E.EndTime, E.Interval, E.Days, E.DayOfMonth,
                                E.DayOfWeek, E.Months);
      ReplyDone();
      return true;
    }
    case REQUEST_DELETEEVENT:
      Admin.DeleteServerEvent(R.UnpackString());
      ReplyDone();
      return true;
    case REQUEST_GETEVENT: {
      // Name stays empty, because the client sent it and the reply does not repeat it. The same
      // struct serves as a set of out parameters here.
      TEventParams E;
      double LastRun = 0;
      Admin.GetServerEvent(R.UnpackString(), E.Description, E.RunType, E.StartDate, E.EndDate,
                           E.StartTime, E.EndTime, E.Interval, E.Days, E.DayOfMonth, E.DayOfWeek,
                           E.Months, LastRun);
      BeginReply(0);
      Reply().PackString(E.Description);
      Reply().PackByte(E.RunType);
      Reply().PackDouble(E.StartDate);
      Reply().PackDouble(E.EndDate);
      Reply().PackDouble(E.StartTime);
      Reply().PackDouble(E.EndTime);
      Reply().PackUInt16(E.Interval);
      PackFlags(Reply(), E.Days);
      Reply().PackByte(E.DayOfMonth);
      Reply().PackByte(E.DayOfWeek);
      PackFlags(Reply(), E.Months);
      // Comes last and has no counterpart in the add and modify requests, so a client cannot set
      // it through them.
      Reply().PackDouble(LastRun);
      EncodeReply();
      return true;
    }

    // ---- Settings
    case REQUEST_MODIFYCONFIG: {
      // The layout is a boolean, five 16-bit numbers, a text and two lists, and REQUEST_GETCONFIG
      // answers in exactly this order. The five numbers share a type, so a mix-up between the two
      // cases would go unnoticed by the compiler.
      const bool DenyLogins = R.UnpackBoolean();
      const uint16_t MaxConnections = R.UnpackUInt16();
      const uint16_t Timeout = R.UnpackUInt16();
      const uint16_t DeadInterval = R.UnpackUInt16();
      const uint16_t DeadExpires = R.UnpackUInt16();
      const uint16_t MaxDead = R.UnpackUInt16();
      const std::string TempDirectory = R.UnpackString();
      TStringList Authorized, Blocked;
      // The lists have no label on the wire; only their order tells the authorized one from the
      // blocked one.
      ReadList(Authorized);
      ReadList(Blocked);
      Admin.ModifyServerConfig(DenyLogins, MaxConnections, Timeout, DeadInterval, DeadExpires,
                               MaxDead, TempDirectory, Authorized, Blocked);
      ReplyDone();
      return true;
    }
    case REQUEST_GETCONFIG: {
      bool DenyLogins = false;
      uint16_t MaxConnections = 0, Timeout = 0, DeadInterval = 0, DeadExpires = 0, MaxDead = 0;
      std::string TempDirectory;
      TStringList Authorized, Blocked;
      Admin.GetServerConfig(DenyLogins, MaxConnections, Timeout, DeadInterval, DeadExpires, MaxDead,
                            TempDirectory, Authorized, Blocked);
      BeginReply(0);
      Reply().PackBoolean(DenyLogins);
      Reply().PackUInt16(MaxConnections);
      Reply().PackUInt16(Timeout);
      Reply().PackUInt16(DeadInterval);
      Reply().PackUInt16(DeadExpires);
      Reply().PackUInt16(MaxDead);
      Reply().PackString(TempDirectory);
      // PackList writes into the reply begun above, so both lists follow the text directly, in the
      // order ReadList expects them in the modify request.
      PackList(Authorized);
      PackList(Blocked);
      EncodeReply();
      return true;
    }

    // ---- Log
    case REQUEST_GETLOGCOUNT:
      BeginReply(0);
      Reply().PackInt32(Server.GetLogCount());
      EncodeReply();
      return true;
    case REQUEST_GETLOGRECORD: {
      std::array<uint8_t, TCairnLogRecord::RecordSize> Bytes{};
      // The record goes out as a fixed block of RecordSize bytes with no length in front, so
      // changing that size changes the protocol. It is fetched before the reply is begun.
      Server.GetLogRecord(R.UnpackInt32()).Pack(Bytes);
      BeginReply(0);
      Reply().Pack(Bytes);
      EncodeReply();
      return true;
    }

    // ---- The server
    case REQUEST_GETSERVERNAME:
      BeginReply(0);
      Reply().PackString(Server.Name());
      EncodeReply();
      return true;
    case REQUEST_GETSERVERDESC:
      BeginReply(0);
      Reply().PackString(Server.Description());
      EncodeReply();
      return true;
    case REQUEST_STARTSERVER:
      Server.StartMainServer();
      ReplyDone();
      return true;
    case REQUEST_STOPSERVER:
      // Acts on the main listener and not on the administration listener this thread serves, so
      // the reply still has its connection.
      Server.StopMainServer();
      ReplyDone();
      return true;
    case REQUEST_GETUPTIME:
      BeginReply(0);
      // Field types are part of the protocol: the uptime is a 64-bit integer, while the memory
      // usage below is a double.
      Reply().PackInt64(Server.GetUpTime());
      EncodeReply();
      return true;
    case REQUEST_GETMEMORYUSAGE:
      BeginReply(0);
      Reply().PackDouble(Server.GetMemoryUsage());
      EncodeReply();
      return true;
    case REQUEST_GETMAINPORT:
    case REQUEST_GETADMINPORT:
      BeginReply(0);
      // The two requests differ only in which listener's port is reported.
      Reply().PackInt32(ARequestCode == REQUEST_GETMAINPORT ? Server.ListeningMainPort()
                                                            : Server.ListeningAdminPort());
      EncodeReply();
      return true;
    case REQUEST_GETMAINADDRESS:
      BeginReply(0);
      Reply().PackString(Server.MainAddress());
      EncodeReply();
      return true;
    case REQUEST_GETADMINADDRESS:
      BeginReply(0);
      Reply().PackString(Server.AdminAddress());
      EncodeReply();
      return true;
    case REQUEST_GETMAINTHREADCACHESIZE:
      BeginReply(0);
      Reply().PackInt32(Server.MainThreadCacheSize());
      EncodeReply();
      return true;
    case REQUEST_GETADMINTHREADCACHESIZE:
      BeginReply(0);
      Reply().PackInt32(Server.AdminThreadCacheSize());
      EncodeReply();
      return true;

    // ---- Client sessions
    case REQUEST_GETSESSIONS:
      BeginReply(0);
      Reply().PackInt32(Server.GetServerSessionCount());
      EncodeReply();
      return true;
    case REQUEST_GETCONNECTEDSESSIONS:
      BeginReply(0);
      Reply().PackInt32(Server.GetConnectedServerSessionCount());
      EncodeReply();
      return true;
    case REQUEST_GETSESSIONINFO: {
      int32_t Handle = 0;
      double Created = 0, LastConnected = 0;
      std::string UserName, UserAddress, LastAddress;
      bool Encrypted = false;
      const bool Found =
          Server.GetServerSessionInfo(R.UnpackInt32(), Handle, Created, LastConnected, UserName,
                                      UserAddress, Encrypted, LastAddress);
      BeginReply(0);
      Reply().PackBoolean(Found);
      // When nothing was found the reply ends after the boolean, so a client must read that first
      // and expect the seven fields only if it is true.
      if (Found) {
        Reply().PackInt32(Handle);
        Reply().PackDouble(Created);
        Reply().PackDouble(LastConnected);
        Reply().PackString(UserName);
        Reply().PackString(UserAddress);
        Reply().PackBoolean(Encrypted);
        Reply().PackString(LastAddress);
      }
      EncodeReply();
      return true;
    }
    case REQUEST_DISCONNECTSESSION:
    case REQUEST_REMOVESESSION: {
      const int32_t Handle = R.UnpackInt32();
      // Both calls report through their result, which is passed on as a boolean. A false result is
      // thus an ordinary reply and not an error.
      const bool Done = ARequestCode == REQUEST_DISCONNECTSESSION
                            ? Server.DisconnectServerSession(Handle)
                            : Server.RemoveServerSession(Handle);
      BeginReply(0);
      Reply().PackBoolean(Done);
      EncodeReply();
      return true;
    }
    case REQUEST_GETDATETIME:
      BeginReply(0);
      Reply().PackDouble(Now());
      EncodeReply();
      return true;
    case REQUEST_GETUTCDATETIME:
      BeginReply(0);
      Reply().PackDouble(Server.GetUTCDateTime());
      EncodeReply();
      return true;
    default:
      // Nothing has been read or replied at this point, which leaves HandleReceive free to send
      // the invalid-request reply.
      return false;
  }
}

}  // namespace cairn::server

#pragma once
// Engine error codes, their constant names and message texts, the names of the remote request
// codes, table file versions, and the mapping of operating-system errors to engine codes.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/support/engine_exception.h"

namespace cairn {

// Codes the engine raises or reports, by their constant names.
inline constexpr uint16_t CAIRN_NONE = 0;
inline constexpr uint16_t CAIRN_BOF = 8705;
inline constexpr uint16_t CAIRN_EOF = 8706;
inline constexpr uint16_t CAIRN_KEYORRECDELETED = 8708;
inline constexpr uint16_t CAIRN_NOCURRREC = 8709;
inline constexpr uint16_t CAIRN_RECNOTFOUND = 8710;
inline constexpr uint16_t CAIRN_ENDOFBLOB = 8711;
inline constexpr uint16_t CAIRN_HEADERCORRUPT = 8961;
inline constexpr uint16_t CAIRN_FILECORRUPT = 8962;
inline constexpr uint16_t CAIRN_MEMOCORRUPT = 8963;
inline constexpr uint16_t CAIRN_INDEXCORRUPT = 8965;
inline constexpr uint16_t CAIRN_READERR = 9217;
inline constexpr uint16_t CAIRN_WRITEERR = 9218;
inline constexpr uint16_t CAIRN_RECTOOBIG = 9477;
inline constexpr uint16_t CAIRN_TABLEFULL = 9479;
inline constexpr uint16_t CAIRN_DATABASEFULL = 9480;
inline constexpr uint16_t CAIRN_INTERNALLIMIT = 9482;
inline constexpr uint16_t CAIRN_INDEXLIMIT = 9487;
inline constexpr uint16_t CAIRN_FLDLIMIT = 9492;
inline constexpr uint16_t CAIRN_OPENBLOBLIMIT = 9494;
inline constexpr uint16_t CAIRN_BLOBLIMIT = 9498;
inline constexpr uint16_t CAIRN_KEYVIOL = 9729;
inline constexpr uint16_t CAIRN_MINVALERR = 9730;
inline constexpr uint16_t CAIRN_MAXVALERR = 9731;
inline constexpr uint16_t CAIRN_REQDERR = 9732;
inline constexpr uint16_t CAIRN_OUTOFRANGE = 9985;
inline constexpr uint16_t CAIRN_PRIMARYKEYREDEFINE = 9993;
inline constexpr uint16_t CAIRN_INVALIDBLOBOFFSET = 9998;
inline constexpr uint16_t CAIRN_INVALIDFLDTYPE = 10000;
inline constexpr uint16_t CAIRN_INVALIDVCHKSTRUCT = 10006;
inline constexpr uint16_t CAIRN_INDEXNAMEREQUIRED = 10010;
inline constexpr uint16_t CAIRN_INVALIDPASSWORD = 10015;
inline constexpr uint16_t CAIRN_INVALIDINDEXNAME = 10022;
inline constexpr uint16_t CAIRN_INVALIDIDXDESC = 10023;
inline constexpr uint16_t CAIRN_INVALIDKEY = 10026;
inline constexpr uint16_t CAIRN_INDEXEXISTS = 10027;
inline constexpr uint16_t CAIRN_INVALIDBLOBLEN = 10029;
inline constexpr uint16_t CAIRN_INVALIDBLOBHANDLE = 10030;
inline constexpr uint16_t CAIRN_TABLEOPEN = 10031;
inline constexpr uint16_t CAIRN_INVALIDFIELDNAME = 10038;
inline constexpr uint16_t CAIRN_NOSUCHFILTER = 10050;
inline constexpr uint16_t CAIRN_INVALIDFILTER = 10051;
inline constexpr uint16_t CAIRN_LOCKREADLOCK = 10221;
inline constexpr uint16_t CAIRN_LOCKREADUNLOCK = 10222;
inline constexpr uint16_t CAIRN_LOCKWRITELOCK = 10223;
inline constexpr uint16_t CAIRN_LOCKWRITEUNLOCK = 10224;
inline constexpr uint16_t CAIRN_READLOCK = 10225;
inline constexpr uint16_t CAIRN_READUNLOCK = 10226;
inline constexpr uint16_t CAIRN_WRITELOCK = 10227;
inline constexpr uint16_t CAIRN_WRITEUNLOCK = 10228;
inline constexpr uint16_t CAIRN_TRANSLOCK = 10229;
inline constexpr uint16_t CAIRN_TRANSUNLOCK = 10230;
inline constexpr uint16_t CAIRN_LOCKED = 10241;
inline constexpr uint16_t CAIRN_UNLOCKFAILED = 10242;
inline constexpr uint16_t CAIRN_NEEDEXCLACCESS = 10253;
inline constexpr uint16_t CAIRN_RECLOCKFAILED = 10258;
inline constexpr uint16_t CAIRN_NOTSUFFTABLERIGHTS = 10498;
inline constexpr uint16_t CAIRN_NOTABLOB = 10753;
inline constexpr uint16_t CAIRN_OSENOENT = 11010;
inline constexpr uint16_t CAIRN_OSEMFILE = 11012;
inline constexpr uint16_t CAIRN_OSEACCES = 11013;
inline constexpr uint16_t CAIRN_OSEBADF = 11014;
inline constexpr uint16_t CAIRN_OSENOMEM = 11016;
inline constexpr uint16_t CAIRN_OSENODEV = 11023;
inline constexpr uint16_t CAIRN_OSENOTSAM = 11025;
inline constexpr uint16_t CAIRN_OSUNKNOWN = 11047;
inline constexpr uint16_t CAIRN_REMOTECOMMLOST = 11276;
inline constexpr uint16_t CAIRN_REMOTEENCRYPTREQ = 11277;
// The server has as many connections waiting to log in as it takes: the client tries again.
inline constexpr uint16_t CAIRN_REMOTEBUSY = 11278;
inline constexpr uint16_t CAIRN_REMOTEUNKNOWN = 11279;
inline constexpr uint16_t CAIRN_REMOTECONNECT = 11280;
inline constexpr uint16_t CAIRN_REMOTENOLOGIN = 11281;
inline constexpr uint16_t CAIRN_REMOTEMAXCONNECT = 11282;
inline constexpr uint16_t CAIRN_REMOTEADDRESSBLOCK = 11283;
inline constexpr uint16_t CAIRN_REMOTECALLBACK = 11284;
inline constexpr uint16_t CAIRN_REMOTECALLBACKERR = 11285;
inline constexpr uint16_t CAIRN_REMOTEVERSION = 11286;
inline constexpr uint16_t CAIRN_REMOTEINVLOGIN = 11287;
inline constexpr uint16_t CAIRN_REMOTENOTAUTH = 11288;
inline constexpr uint16_t CAIRN_REMOTENOTADMIN = 11289;
inline constexpr uint16_t CAIRN_REMOTEINVUSER = 11290;
inline constexpr uint16_t CAIRN_REMOTENOUSER = 11291;
inline constexpr uint16_t CAIRN_REMOTEDUPUSER = 11292;
inline constexpr uint16_t CAIRN_REMOTEINVDB = 11293;
inline constexpr uint16_t CAIRN_REMOTENODB = 11294;
inline constexpr uint16_t CAIRN_REMOTEDUPDB = 11295;
inline constexpr uint16_t CAIRN_REMOTEINVDBUSER = 11296;
inline constexpr uint16_t CAIRN_REMOTENODBUSER = 11297;
inline constexpr uint16_t CAIRN_REMOTEDUPDBUSER = 11298;
inline constexpr uint16_t CAIRN_REMOTEINVREQUEST = 11308;
inline constexpr uint16_t CAIRN_IMPORTERROR = 11309;
inline constexpr uint16_t CAIRN_EXPORTERROR = 11310;
inline constexpr uint16_t CAIRN_LOADSTREAMERROR = 11312;
inline constexpr uint16_t CAIRN_SAVESTREAMERROR = 11313;
inline constexpr uint16_t CAIRN_TRIGGERERROR = 11314;
// A transaction trigger and an SQL trigger that failed (named by their database).
inline constexpr uint16_t CAIRN_TRANSTRIGGERERROR = 11315;
inline constexpr uint16_t CAIRN_SQLTRIGGERERROR = 11316;
// A login refused unchecked: its turn after failed logins did not come in the connection's time.
inline constexpr uint16_t CAIRN_REMOTELOGINDELAYED = 11317;
// The request after the server rolled back a transaction its session left idle too long.
inline constexpr uint16_t CAIRN_REMOTEIDLEROLLBACK = 11318;
inline constexpr uint16_t CAIRN_SQLPARSE = 11949;
inline constexpr uint16_t CAIRN_SQLEXEC = 11950;
inline constexpr uint16_t CAIRN_OLDVERSION = 12035;
inline constexpr uint16_t CAIRN_BADSIGNATURE = 12036;
inline constexpr uint16_t CAIRN_SEARCHCOLREQD = 12292;
inline constexpr uint16_t CAIRN_TABLEEXISTS = 13060;
inline constexpr uint16_t CAIRN_COMPRESS = 15001;
inline constexpr uint16_t CAIRN_UNCOMPRESS = 15002;
inline constexpr uint16_t CAIRN_CANNOTLOADLDDRV = 15878;

// The text of a code without a message of its own.
inline constexpr std::string_view UnknownErrorText = "An unknown error occurred";

// The code's message with its placeholders filled, in order, from the record's context; the
// unknown-error text for a code without a message. At most MaxEngineErrorTextLength characters.
// Context texts are inserted as they are: a "%s" inside a name is not expanded again.
std::string FormatErrorText(uint16_t ErrorCode, const TCairnLastError& LastError);

// The code's constant name ("CAIRN_KEYVIOL"); empty for a code without one.
std::string TranslateErrorConstant(uint16_t Value);
// The name of a remote request code ("REQUEST_LOGIN"); empty for an unknown code.
std::string TranslateRequestConstant(uint16_t Value);

// Table file versions: the byte in each file header. Files are written at version 6.
inline constexpr uint8_t CurrentTableVersion = 6;
bool ValidVersion(uint8_t VersionByte);
// "1.00" .. "4.00"; empty for an invalid byte.
std::string VersionToStr(uint8_t VersionByte);

// The engine code an operating-system error number (errno) maps to; 11047 for any number
// without a code of its own.
uint16_t OSErrorToEngineError(int32_t OSErrorNumber);

}  // namespace cairn

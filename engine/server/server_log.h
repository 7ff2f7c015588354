#pragma once
// What the server writes to its log: the category and the kind of each entry, as the log record
// stores them, and the one way parts of the server that know no connection write an entry.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace cairn::server {

enum TLogCategory : uint8_t { lcInformation, lcWarning, lcError };

enum TLogEventType : uint8_t {
  leNone,
  leServerStart,
  leServerStop,
  leConnect,
  leReconnect,
  leDisconnect,
  leLogin,
  leLogout,
  leDeadSession,
  leNoSession,
  leAddressBlock,
  leMaxConnect,
  leInvalidLogin,
  leLoginDenied,
  leConfiguration,
  leScheduledEvent,
  leEncryptionMismatch,
  leVersionMismatch
};

// The server's engine version, times 10000, as its log records and handshakes give it.
inline constexpr int64_t ServerEngineVersion = 45000;

// An entry without session, thread, address or client version.
using TCairnServerLogger =
    std::function<void(TLogCategory Category, TLogEventType EventType, std::string_view Text)>;

// The SQL text with the table password of every ENCRYPTED WITH clause replaced by "****", for
// the log: a statement's text is logged with its error, its passwords never.
std::string MaskTablePasswords(std::string_view SqlText);

}  // namespace cairn::server

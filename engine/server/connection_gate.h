#pragma once
// What stands between a new connection and a logged-in session: the connections that have not
// logged in yet, bounded per listener and per client address; the failed logins by address and
// by user name, which slow further guesses and keep them from the password check; and the queue
// of logins waiting for their password check, which costs the server far more than anything a
// client sends before it.
//
// Thread contract: every operation may be called from any connection thread; each class takes
// its own mutex, which nothing holds while a connection waits, except the short waits of
// TCairnLoginThrottle::Admit and TCairnPasswordChecks::Enter, which wait on their own
// condition without holding anything else.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace cairn::server {

class TCairnSessionConnection;

// Connections of one listener that have not logged in. Each goes through stages; when a limit
// is reached, the earliest-stage connection goes first, the oldest of its stage first: one that
// has not completed its handshake, then one introduced but idle for a while (a client that
// logs in does so at once). A connection whose login is under way is never closed for another.
class TCairnPendingConnections {
 public:
  enum TStage : uint8_t { psNew, psIntroduced, psLoggingIn };
  // How long an introduced connection may be idle before it may be closed for a newer one.
  static constexpr std::chrono::milliseconds IntroducedGrace{1000};

  // A connection just accepted from the address. True when it fits within the limits, once
  // another connection was closed to make room if need be: the address's own when it has as many
  // as MaxPerAddress, else that of the address with the most when the listener has MaxTotal.
  // False, counting nothing, when only connections logging in are left to close.
  bool Enter(TCairnSessionConnection& Connection, const std::string& Address, int32_t MaxTotal,
             int32_t MaxPerAddress);
  void SetStage(const TCairnSessionConnection& Connection, TStage Stage);
  // Logged in, or gone; nothing for a connection not counted (closed to make room, or refused).
  void Leave(const TCairnSessionConnection& Connection);
  // Connections closed to make room for newer ones since they were last told: the first time at
  // once, then once a minute at the most (0 in between), so that a flood writes a line a minute.
  int32_t TakeClosedCount();
  static constexpr std::chrono::seconds ClosedReportInterval{60};

 private:
  struct TEntry {
    TCairnSessionConnection* Connection = nullptr;
    std::string Address;
    TStage Stage = psNew;
    std::chrono::steady_clock::time_point Since;  // of its stage
    // Closable for a newcomer now.
    bool Closable(std::chrono::steady_clock::time_point Now) const {
      return Stage == psNew || (Stage == psIntroduced && Now - Since >= IntroducedGrace);
    }
  };
  using TEntries = std::list<TEntry>;  // in arrival order

  // The earliest-stage, oldest entry closable for the address (any address when empty).
  TEntries::iterator Closable(const std::string& Address);
  void Remove(TEntries::iterator At);

  std::mutex FSection;
  TEntries FEntries;
  std::map<std::string, int32_t> FByAddress;
  int32_t FClosed = 0;
  std::chrono::steady_clock::time_point FClosedReported;
  bool FClosedEverReported = false;
};

// Failed logins remembered by client address and by user name (without regard to case): after
// a failure the next password check of either waits a delay that doubles with each failure, up
// to a cap, and only one check of either runs at a time; a login that cannot have its turn
// within the cap is refused without any check. Failures are forgotten a while after the last.
class TCairnLoginThrottle {
 public:
  using TClock = std::chrono::steady_clock;

  // The delay after the first failure, its cap, how long failures are remembered, and how many
  // checks of one address or user may run at once before any failure is known.
  static constexpr std::chrono::milliseconds FirstDelay{100};
  static constexpr std::chrono::milliseconds MaxDelay{2000};
  static constexpr std::chrono::seconds Memory{300};
  static constexpr int32_t FreeChecks = 16;
  // Keys remembered at most, per kind; beyond them the longest quiet are forgotten.
  static constexpr std::size_t MaxKeys = 4096;

  // Waits for the login's turn: true when its password may be checked now (the check must then
  // be reported with Failed or Succeeded, or given back with Abandon). False when its turn did
  // not come: after failures of its address or user within the cap and a little, otherwise by
  // Deadline (the connection's time to log in).
  bool Admit(const std::string& Address, const std::string& UserName, TClock::time_point Deadline);
  // Counts the failure; LogNow is true for the address's first failure and then once an interval
  // (Unlogged: the failures since the last one logged).
  void Failed(const std::string& Address, const std::string& UserName, bool& LogNow,
              int32_t& Unlogged);
  // Clears the user's failures, not the address's.
  void Succeeded(const std::string& Address, const std::string& UserName);
  void Abandon(const std::string& Address, const std::string& UserName);

  static constexpr std::chrono::seconds LogInterval{60};

 private:
  struct TKey {
    int32_t Failures = 0;
    int32_t Checks = 0;  // under way
    int32_t Unlogged = 0;
    TClock::time_point Last;
    TClock::time_point Logged;
  };
  using TKeys = std::map<std::string, TKey>;

  static std::chrono::milliseconds Delay(const TKey& Key);
  // The key's record, made when missing (forgetting the longest quiet beyond MaxKeys); stale
  // failures are dropped first.
  static TKey& Touch(TKeys& Keys, const std::string& Name, TClock::time_point Now);
  // When a check of the key may start: now, or the time its delay ends; never while another
  // check of a failed key runs.
  static bool Ready(const TKeys& Keys, const std::string& Name, TClock::time_point Now,
                    TClock::time_point& At);
  void EndCheck(const std::string& Address, const std::string& UserName);

  std::mutex FSection;
  std::condition_variable FChanged;
  TKeys FAddresses;
  TKeys FUsers;
};

// The password checks running at once, and the logins queued for one: beyond the queue's bound,
// or past its time, a login is not queued.
class TCairnPasswordChecks {
 public:
  TCairnPasswordChecks();
  // Waits for a free check until Deadline; false when the queue is full or the time passed.
  bool Enter(std::chrono::steady_clock::time_point Deadline);
  void Leave();

 private:
  std::mutex FSection;
  std::condition_variable FFreed;
  int32_t FMost;
  int32_t FMostQueued;
  int32_t FRunning = 0;
  int32_t FQueued = 0;
};

}  // namespace cairn::server

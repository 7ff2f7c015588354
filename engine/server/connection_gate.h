#pragma once
// What stands between a new connection and a logged-in session: the connections that have not
// logged in yet, bounded per listener and per client address; the failed logins by connection,
// by address and by user name, which slow further guesses; and the queue of logins waiting for
// their password check, which costs the server far more than anything a client sends before it.
//
// The rule: a wrong password slows the connection that gave it, never anyone else. A login on a
// connection that has not failed is checked as soon as a check is free, before every login on a
// connection that has; a connection that has failed waits its own delay, then its turn behind the
// other failed connections of its address and of its user name, one at a time each, after their
// delays too. So an office behind one address is never held up by one mistyped password or by a
// guesser among it, while guesses cost the server no more checks than they did.
//
// Thread contract: every operation may be called from any connection thread; each class takes
// its own mutex, which nothing holds while a connection waits, except the waits of
// TCairnLoginThrottle::Admit and TCairnPasswordChecks::Enter, which wait on their own
// condition without holding anything else. Wake may be called with other locks held (it takes
// only the class's own, briefly).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace cairn::server {

class TCairnSessionConnection;

// Connections of one listener that have not logged in. Each goes through stages; when a limit
// is reached, a connection is closed to make room: one that has failed a login first, then one
// that has not completed its handshake for a while, then one introduced but idle for a while (a
// client sends its handshake and logs in at once), the oldest first. A connection whose login is
// under way and that has not failed is never closed for another.
class TCairnPendingConnections {
 public:
  enum TStage : uint8_t { psNew, psIntroduced, psLoggingIn };
  // How long a connection may be idle, before its handshake or after it, before it may be closed
  // for a newer one.
  static constexpr std::chrono::milliseconds IdleGrace{1000};

  // A connection just accepted from the address. When its address has MaxPerAddress already,
  // one of the address's own is closed to make room if one may be; a newcomer is not kept out
  // for the address's sake. When the listener has MaxTotal, one is closed, a failed one of any
  // address first, else one of the address with the most. False, counting nothing, when the
  // listener is full and only logins under way on connections that have not failed are left.
  bool Enter(TCairnSessionConnection& Connection, const std::string& Address, int32_t MaxTotal,
             int32_t MaxPerAddress);
  void SetStage(const TCairnSessionConnection& Connection, TStage Stage);
  // The connection gave a wrong password: from now on it is the first to go for a newcomer.
  void SetFailed(const TCairnSessionConnection& Connection);
  // Logged in, or gone; nothing for a connection not counted (closed to make room, or refused).
  void Leave(const TCairnSessionConnection& Connection);
  // Connections closed to make room for newer ones since they were last told: the first time at
  // once, then once a minute at the most (0 in between), so that a flood writes a line a minute;
  // with Final (the listener stops) whatever is left untold.
  int32_t TakeClosedCount(bool Final = false);
  static constexpr std::chrono::seconds ClosedReportInterval{60};

 private:
  struct TEntry {
    TCairnSessionConnection* Connection = nullptr;
    std::string Address;
    TStage Stage = psNew;
    bool Failed = false;
    std::chrono::steady_clock::time_point Since;  // of its stage
    // The order in which entries are closed for a newcomer (lower first); -1: not closable now.
    int32_t CloseRank(std::chrono::steady_clock::time_point Now) const {
      if (Failed) return 0;
      if (Stage == psLoggingIn || Now - Since < IdleGrace) return -1;
      return Stage == psNew ? 1 : 2;
    }
  };
  using TEntries = std::list<TEntry>;  // in arrival order

  // The closable entry of the lowest rank, the oldest of it, of the address (of any address when
  // null).
  TEntries::iterator Closable(const std::string* Address);
  // For the listener's bound: a failed entry of any address, else the closable entry of the
  // address with the most entries that has one.
  TEntries::iterator ClosableForListener();
  void Close(TEntries::iterator At);
  void Remove(TEntries::iterator At);

  std::mutex FSection;
  TEntries FEntries;
  std::map<std::string, int32_t> FByAddress;
  int32_t FClosed = 0;
  std::chrono::steady_clock::time_point FClosedReported;
  bool FClosedEverReported = false;
};

// Failed logins remembered by client address and by user name (without regard to case), and the
// turns of the connections that have failed a login: after its failures such a connection's next
// password check waits a delay that doubles with each of them, up to a cap, and then its turn
// behind the other failed connections of its address and its user name, one check of each at a
// time, each after the delay their own failures call for. Failures are forgotten a while after
// the last.
class TCairnLoginThrottle {
 public:
  using TClock = std::chrono::steady_clock;

  // The delay after the first failure, its cap, and how long failures are remembered.
  static constexpr std::chrono::milliseconds FirstDelay{100};
  static constexpr std::chrono::milliseconds MaxDelay{2000};
  static constexpr std::chrono::seconds Memory{300};
  // Keys remembered at most, per kind; beyond them the longest quiet are forgotten.
  static constexpr std::size_t MaxKeys = 4096;
  // Refusals of an address are logged the first time, then once an interval with their count.
  static constexpr std::chrono::seconds LogInterval{60};

  // The order of the password checks' queue: a connection that has not failed from an address
  // without failures, one that has not failed from an address with failures, one that has failed.
  enum TPriority : uint8_t { lpClean, lpSuspect, lpFailed };

  // A connection's own failed logins.
  struct TConnectionFailures {
    int32_t Count = 0;
    TClock::time_point Last;
  };

  // The delay the failures call for, 0 for none: FirstDelay doubling per failure up to MaxDelay.
  static std::chrono::milliseconds Delay(int32_t Failures);

  // The login's turn for its password check, and its place in the checks' queue. A connection
  // that has not failed has it at once. One that has failed waits as said above, and holds the
  // turns of its address and user name until Failed, Succeeded or Abandon; false when Deadline
  // (the connection's time to log in) came first or Gone answered true.
  bool Admit(const std::string& Address, const std::string& UserName,
             const TConnectionFailures& Connection, TClock::time_point Deadline,
             const std::function<bool()>& Gone, TPriority& Priority);
  // Counts the failure; LogNow is true for the address's first refusal and then once an interval
  // (Unlogged: the refusals since the last one logged).
  void Failed(const std::string& Address, const std::string& UserName, TPriority Priority,
              bool& LogNow, int32_t& Unlogged);
  // Ends the turn; the failures of the address and of the user name stay.
  void Succeeded(const std::string& Address, const std::string& UserName, TPriority Priority);
  void Abandon(const std::string& Address, const std::string& UserName, TPriority Priority);
  // A refusal of a login that was not checked, for the log as Failed says; counts no failure.
  void Refused(const std::string& Address, bool& LogNow, int32_t& Unlogged);
  // Has every waiting login look again whether its connection is gone.
  void Wake();

 private:
  struct TKey {
    int32_t Failures = 0;
    bool Turn = false;  // a failed connection's check of the key is under way
    int32_t Unlogged = 0;
    bool EverLogged = false;
    TClock::time_point Last;
    TClock::time_point Logged;
  };
  using TKeys = std::map<std::string, TKey>;

  // The key's record, made when missing (forgetting the longest quiet beyond MaxKeys); stale
  // failures are dropped first.
  static TKey& Touch(TKeys& Keys, const std::string& Name, TClock::time_point Now);
  // Recent failures of the key.
  static bool Failing(const TKeys& Keys, const std::string& Name, TClock::time_point Now);
  // Whether a failed connection's check of the key may start now; otherwise At is when its
  // delay ends (now when it waits for the turn of another).
  static bool Ready(const TKeys& Keys, const std::string& Name, TClock::time_point Now,
                    TClock::time_point& At);
  void EndCheck(const std::string& Address, const std::string& User, TPriority Priority);
  static bool LogDue(TKey& Key, TClock::time_point Now, int32_t& Unlogged);

  std::mutex FSection;
  std::condition_variable FChanged;
  TKeys FAddresses;
  TKeys FUsers;
};

// The password checks running at once, and the logins queued for one in the order of their
// priority, then of their coming: beyond the queue's bound, or past its time, a login is not
// queued.
class TCairnPasswordChecks {
 public:
  using TPriority = TCairnLoginThrottle::TPriority;

  TCairnPasswordChecks();
  // Waits for a free check until Deadline; false when the queue is full, the time passed or
  // Gone answered true.
  bool Enter(TPriority Priority, std::chrono::steady_clock::time_point Deadline,
             const std::function<bool()>& Gone);
  void Leave();
  // Has every queued login look again whether its connection is gone.
  void Wake();

 private:
  std::mutex FSection;
  std::condition_variable FChanged;
  int32_t FMost;
  std::size_t FMostQueued;
  int32_t FRunning = 0;
  uint64_t FNextTicket = 0;
  std::set<std::pair<TPriority, uint64_t>> FQueued;
};

}  // namespace cairn::server

/*
 * Bounds the connections not yet logged in and decides when each login may have its password
 * checked, in three classes that share neither state nor mutex. The priority that the throttle's
 * Admit sets is the one the checks' Enter sorts its queue by. It must also go back unchanged to
 * Failed, Succeeded or Abandon, because it tells EndCheck whether the login holds turns. Each wait
 * is a loop that tests its conditions again after every wake-up, so a notification promises
 * nothing by itself.
 */
#include "engine/server/connection_gate.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "engine/server/server_session.h"
#include "engine/support/utils.h"

namespace cairn::server {

// ---- Connections not logged in

TCairnPendingConnections::TEntries::iterator TCairnPendingConnections::Closable(
    const std::string* Address) {
  const auto Now = std::chrono::steady_clock::now();
  auto Best = FEntries.end();
  int32_t BestRank = -1;
  for (auto At = FEntries.begin(); At != FEntries.end(); ++At) {
    if (Address != nullptr && At->Address != *Address) continue;
    const int32_t Rank = At->CloseRank(Now);
    // The lowest rank first; within one, the oldest (the list is in arrival order).
    if (Rank < 0 || (BestRank >= 0 && Rank >= BestRank)) continue;
    // With ranks 2, 1, 1 in arrival order the second entry wins: an equal rank does not displace
    // an older one.
    Best = At;
    BestRank = Rank;
    if (Rank == 0) break;
  }
  return Best;
}

TCairnPendingConnections::TEntries::iterator TCairnPendingConnections::ClosableForListener() {
  const auto Failed =
      std::find_if(FEntries.begin(), FEntries.end(), [](const TEntry& E) { return E.Failed; });
  if (Failed != FEntries.end()) return Failed;
  // The address with the most connections that has one to close pays for the newcomer.
  const auto Now = std::chrono::steady_clock::now();
  const std::string* From = nullptr;
  int32_t Most = 0;
  for (const TEntry& Entry : FEntries) {
    if (Entry.CloseRank(Now) < 0) continue;
    // The total includes entries that cannot be closed. An address with five connections, one of
    // them idle, pays before one with three idle ones, while five logins under way with none
    // closable are passed over.
    const int32_t Total = FByAddress[Entry.Address];
    if (Total > Most) {
      Most = Total;
      From = &Entry.Address;
    }
  }
  // Every entry is logging in or still within IdleGrace of its stage.
  if (From == nullptr) return FEntries.end();
  const std::string Address = *From;
  return Closable(&Address);
}

// The count goes down before the erase, since the address is read from the entry. Counts that
// reach zero are dropped, so the map holds only addresses that have entries.
void TCairnPendingConnections::Remove(TEntries::iterator At) {
  const auto Count = FByAddress.find(At->Address);
  if (Count != FByAddress.end() && --Count->second <= 0) FByAddress.erase(Count);
  FEntries.erase(At);
}

// Runs with FSection held, so CloseConnection must not call back into this object on the same
// thread.
void TCairnPendingConnections::Close(TEntries::iterator At) {
  // Closed under the section: its thread cannot have moved on to another connection, since it
  // leaves the count here first.
  At->Connection->CloseConnection();
  // With the entry gone, a later Leave for this connection finds nothing and cannot lower the
  // count twice.
  Remove(At);
  ++FClosed;
}

bool TCairnPendingConnections::Enter(TCairnSessionConnection& Connection,
                                     const std::string& Address, int32_t MaxTotal,
                                     int32_t MaxPerAddress) {
  std::lock_guard<std::mutex> Guard(FSection);
  const auto FromAddress = FByAddress.find(Address);
  const int32_t Own = FromAddress == FByAddress.end() ? 0 : FromAddress->second;
  // The address pays for its own newcomer where it can; where it cannot (its connections are all
  // logins under way that have not failed), the newcomer has failed nothing either.
  if (Own >= MaxPerAddress) {
    // The address limit is soft. With a limit of 4 and four logins under way, nothing is closable
    // and the newcomer becomes the fifth; only MaxTotal refuses.
    const auto Victim = Closable(&Address);
    if (Victim != FEntries.end()) Close(Victim);
  }
  // The size is read after the close above, so room made by the address itself spares a second
  // victim.
  if (static_cast<int32_t>(FEntries.size()) >= MaxTotal) {
    const auto Victim = ClosableForListener();
    if (Victim == FEntries.end()) return false;
    Close(Victim);
  }
  // The list keeps a bare pointer: the connection must Leave before it is destroyed, unless it was
  // closed here.
  FEntries.push_back({&Connection, Address, psNew, false, std::chrono::steady_clock::now()});
  ++FByAddress[Address];
  return true;
}

// Setting the same stage again leaves Since alone, so it cannot stretch the idle grace.
void TCairnPendingConnections::SetStage(const TCairnSessionConnection& Connection, TStage Stage) {
  std::lock_guard<std::mutex> Guard(FSection);
  for (TEntry& Entry : FEntries)
    if (Entry.Connection == &Connection && Entry.Stage != Stage) {
      Entry.Stage = Stage;
      Entry.Since = std::chrono::steady_clock::now();
    }
}

// The mark is never cleared and outranks the stage, so even a later login under way remains
// closable.
void TCairnPendingConnections::SetFailed(const TCairnSessionConnection& Connection) {
  std::lock_guard<std::mutex> Guard(FSection);
  for (TEntry& Entry : FEntries)
    if (Entry.Connection == &Connection) Entry.Failed = true;
}

void TCairnPendingConnections::Leave(const TCairnSessionConnection& Connection) {
  std::lock_guard<std::mutex> Guard(FSection);
  const auto At = std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry& Entry) {
    return Entry.Connection == &Connection;
  });
  if (At != FEntries.end()) Remove(At);
}

// Closures keep adding up while 0 is returned: 3 told at once, then 5 more asked about after 20 s
// give 0, and after 60 s give 5. An empty count does not start the interval.
int32_t TCairnPendingConnections::TakeClosedCount(bool Final) {
  std::lock_guard<std::mutex> Guard(FSection);
  const auto Now = std::chrono::steady_clock::now();
  if (FClosed == 0 ||
      (!Final && FClosedEverReported && Now - FClosedReported < ClosedReportInterval))
    return 0;
  FClosedEverReported = true;
  FClosedReported = Now;
  return std::exchange(FClosed, 0);
}

// ---- Failed logins

std::chrono::milliseconds TCairnLoginThrottle::Delay(int32_t Failures) {
  if (Failures <= 0) return std::chrono::milliseconds(0);
  std::chrono::milliseconds Result = FirstDelay;
  // Gives 100, 200, 400, 800, 1600, then 2000 ms from the sixth failure on. Stopping at the cap
  // also keeps a large count from overflowing.
  for (int32_t I = 1; I < Failures && Result < MaxDelay; ++I) Result *= 2;
  return std::min(Result, MaxDelay);
}

TCairnLoginThrottle::TKey& TCairnLoginThrottle::Touch(TKeys& Keys, const std::string& Name,
                                                      TClock::time_point Now) {
  auto At = Keys.find(Name);
  if (At == Keys.end()) {
    if (Keys.size() >= MaxKeys) {
      // A key whose turn is held is never evicted, here or below: losing it would let a second
      // check of the same key start.
      std::erase_if(Keys, [&](const auto& Item) {
        return !Item.second.Turn && Now - Item.second.Last > Memory;
      });
      if (Keys.size() >= MaxKeys) {
        auto Quietest = Keys.end();
        for (auto Item = Keys.begin(); Item != Keys.end(); ++Item)
          if (!Item->second.Turn &&
              (Quietest == Keys.end() || Item->second.Last < Quietest->second.Last))
            Quietest = Item;
        if (Quietest != Keys.end()) Keys.erase(Quietest);
      }
    }
    At = Keys.emplace(Name, TKey{}).first;
  }
  TKey& Key = At->second;
  // A failure after more than 300 s of quiet counts as the first again. Turn and the log state are
  // left as they are.
  if (Key.Failures > 0 && Now - Key.Last > Memory) Key.Failures = 0;
  return Key;
}

// Looks up without creating, so asking about a key never grows the map.
bool TCairnLoginThrottle::Failing(const TKeys& Keys, const std::string& Name,
                                  TClock::time_point Now) {
  const auto Found = Keys.find(Name);
  return Found != Keys.end() && Found->second.Failures > 0 && Now - Found->second.Last <= Memory;
}

bool TCairnLoginThrottle::Ready(const TKeys& Keys, const std::string& Name, TClock::time_point Now,
                                TClock::time_point& At) {
  At = Now;
  const auto Found = Keys.find(Name);
  if (Found == Keys.end()) return true;
  const TKey& Key = Found->second;
  // At stays at Now here, as the end of another's check has no known time.
  if (Key.Turn) return false;
  if (Failing(Keys, Name, Now)) At = Key.Last + Delay(Key.Failures);
  return Now >= At;
}

bool TCairnLoginThrottle::Admit(const std::string& Address, const std::string& UserName,
                                const TConnectionFailures& Connection, TClock::time_point Deadline,
                                const std::function<bool()>& Gone, TPriority& Priority) {
  const std::string User = AnsiUpperCase(UserName);
  std::unique_lock<std::mutex> Lock(FSection);
  if (Connection.Count == 0) {
    // Nobody's failures hold up a connection that has none of its own.
    Priority = Failing(FAddresses, Address, TClock::now()) ? lpSuspect : lpClean;
    return true;
  }
  Priority = lpFailed;
  const TClock::time_point Own = Connection.Last + Delay(Connection.Count);
  for (;;) {
    const TClock::time_point Now = TClock::now();
    TClock::time_point AddressAt, UserAt;
    const bool AddressReady = Ready(FAddresses, Address, Now, AddressAt);
    const bool UserReady = Ready(FUsers, User, Now, UserAt);
    if (Now >= Own && AddressReady && UserReady) {
      // Both turns are taken in one step under the lock, so no login holds one key while waiting
      // for the other.
      Touch(FAddresses, Address, Now).Turn = true;
      Touch(FUsers, User, Now).Turn = true;
      return true;
    }
    // Readiness is tested first, so a login whose turn has come is admitted even at its deadline.
    // Gone runs under FSection and must not call into the throttle.
    if (Now >= Deadline || (Gone && Gone())) return false;
    // Woken by the end of a check, by Wake, or when the delays are over.
    TClock::time_point Until = std::max({Own, AddressAt, UserAt});
    // No delay is left to sit out, only another's turn, so EndCheck's notification ends the wait.
    if (Until <= Now) Until = Deadline;
    FChanged.wait_until(Lock, std::min(Until, Deadline));
  }
}

// The caller holds FSection and passes the name already in upper case, as the keys are stored.
void TCairnLoginThrottle::EndCheck(const std::string& Address, const std::string& User,
                                   TPriority Priority) {
  // Other priorities took no turn; clearing one here would end the turn of another connection.
  if (Priority != lpFailed) return;
  for (auto* Keys : {&FAddresses, &FUsers}) {
    const auto At = Keys->find(Keys == &FAddresses ? Address : User);
    if (At != Keys->end()) At->second.Turn = false;
  }
  FChanged.notify_all();
}

// Unlogged is written only when the result is true. Refusals at 0, 10, 20 and 65 s log the first
// with 0 and the last with 2.
bool TCairnLoginThrottle::LogDue(TKey& Key, TClock::time_point Now, int32_t& Unlogged) {
  if (Key.EverLogged && Now - Key.Logged < LogInterval) {
    ++Key.Unlogged;
    return false;
  }
  Unlogged = std::exchange(Key.Unlogged, 0);
  Key.EverLogged = true;
  Key.Logged = Now;
  return true;
}

void TCairnLoginThrottle::Failed(const std::string& Address, const std::string& UserName,
                                 TPriority Priority, bool& LogNow, int32_t& Unlogged) {
  const std::string User = AnsiUpperCase(UserName);
  std::lock_guard<std::mutex> Guard(FSection);
  const TClock::time_point Now = TClock::now();
  // The waiters woken here cannot look until the lock is released, so they see the new failure and
  // its longer delay.
  EndCheck(Address, User, Priority);
  TKey& ByUser = Touch(FUsers, User, Now);
  ++ByUser.Failures;
  ByUser.Last = Now;
  TKey& ByAddress = Touch(FAddresses, Address, Now);
  ++ByAddress.Failures;
  ByAddress.Last = Now;
  LogNow = LogDue(ByAddress, Now, Unlogged);
}

void TCairnLoginThrottle::Refused(const std::string& Address, bool& LogNow, int32_t& Unlogged) {
  std::lock_guard<std::mutex> Guard(FSection);
  const TClock::time_point Now = TClock::now();
  TKey& ByAddress = Touch(FAddresses, Address, Now);
  // Kept among the keys by its activity; failures alone say how long they are remembered.
  if (ByAddress.Failures == 0) ByAddress.Last = Now;
  LogNow = LogDue(ByAddress, Now, Unlogged);
}

void TCairnLoginThrottle::Succeeded(const std::string& Address, const std::string& UserName,
                                    TPriority Priority) {
  // The user's failures stay: the user's own logins are not slowed by them, and guessers of the
  // name must not start afresh.
  const std::string User = AnsiUpperCase(UserName);
  std::lock_guard<std::mutex> Guard(FSection);
  EndCheck(Address, User, Priority);
}

// An admitted login that ends without a verdict must come here, or its turns stay held and the
// others wait out their deadlines.
void TCairnLoginThrottle::Abandon(const std::string& Address, const std::string& UserName,
                                  TPriority Priority) {
  const std::string User = AnsiUpperCase(UserName);
  std::lock_guard<std::mutex> Guard(FSection);
  EndCheck(Address, User, Priority);
}

// Taking the lock keeps the notification from falling between a waiter's look at Gone and its
// wait.
void TCairnLoginThrottle::Wake() {
  std::lock_guard<std::mutex> Guard(FSection);
  FChanged.notify_all();
}

// ---- Password checks

TCairnPasswordChecks::TCairnPasswordChecks()
    : FMost(static_cast<int32_t>(std::max(2u, std::thread::hardware_concurrency()))),
      FMostQueued(1024) {}

bool TCairnPasswordChecks::Enter(TPriority Priority,
                                 std::chrono::steady_clock::time_point Deadline,
                                 const std::function<bool()>& Gone) {
  std::unique_lock<std::mutex> Lock(FSection);
  // A newcomer takes a free check directly only when nobody is queued, so it cannot overtake a
  // login already waiting.
  if (FRunning < FMost && FQueued.empty()) {
    ++FRunning;
    return true;
  }
  if (FQueued.size() >= FMostQueued) return false;
  // Pairs sort by priority, then ticket: lpClean with ticket 9 goes before lpFailed with ticket 3.
  const auto Ticket = FQueued.emplace(Priority, FNextTicket++).first;
  bool Free = false;
  for (;;) {
    Free = FRunning < FMost && FQueued.begin() == Ticket;
    if (Free || std::chrono::steady_clock::now() >= Deadline || (Gone && Gone())) break;
    FChanged.wait_until(Lock, Deadline);
  }
  // The ticket goes on every way out; left at the front, it would block all behind it.
  FQueued.erase(Ticket);
  if (Free) ++FRunning;
  // The first in the queue has changed, or a check may be free for it.
  FChanged.notify_all();
  return Free;
}

// Call once for each Enter that returned true. All are woken because only the front of the queue
// may proceed, and a single wake-up could reach another.
void TCairnPasswordChecks::Leave() {
  {
    std::lock_guard<std::mutex> Guard(FSection);
    --FRunning;
  }
  FChanged.notify_all();
}

void TCairnPasswordChecks::Wake() {
  std::lock_guard<std::mutex> Guard(FSection);
  FChanged.notify_all();
}

}  // namespace cairn::server

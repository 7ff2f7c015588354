#include "engine/server/connection_gate.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "engine/server/server_session.h"
#include "engine/support/utils.h"

namespace cairn::server {

// ---- Connections not logged in

TCairnPendingConnections::TEntries::iterator TCairnPendingConnections::Closable(
    const std::string& Address) {
  const auto Now = std::chrono::steady_clock::now();
  std::string From = Address;
  if (From.empty()) {
    // The address with the most connections that has one to close pays for the newcomer.
    std::map<std::string, int32_t> Closables;
    for (const TEntry& Entry : FEntries)
      if (Entry.Closable(Now)) ++Closables[Entry.Address];
    int32_t Most = 0;
    for (const auto& [Name, Count] : Closables) {
      const int32_t Total = FByAddress[Name];
      if (Total > Most) {
        Most = Total;
        From = Name;
      }
    }
    if (Most == 0) return FEntries.end();
  }
  auto Best = FEntries.end();
  for (auto At = FEntries.begin(); At != FEntries.end(); ++At) {
    if (At->Address != From || !At->Closable(Now)) continue;
    // The earliest stage first; within one, the oldest (the list is in arrival order).
    if (Best == FEntries.end() || At->Stage < Best->Stage) Best = At;
    if (Best->Stage == psNew) break;
  }
  return Best;
}

void TCairnPendingConnections::Remove(TEntries::iterator At) {
  const auto Count = FByAddress.find(At->Address);
  if (Count != FByAddress.end() && --Count->second <= 0) FByAddress.erase(Count);
  FEntries.erase(At);
}

bool TCairnPendingConnections::Enter(TCairnSessionConnection& Connection,
                                     const std::string& Address, int32_t MaxTotal,
                                     int32_t MaxPerAddress) {
  std::lock_guard<std::mutex> Guard(FSection);
  const auto FromAddress = FByAddress.find(Address);
  const int32_t Own = FromAddress == FByAddress.end() ? 0 : FromAddress->second;
  const bool AddressFull = Own >= MaxPerAddress;
  if (AddressFull || static_cast<int32_t>(FEntries.size()) >= MaxTotal) {
    const auto Victim = Closable(AddressFull ? Address : std::string());
    if (Victim == FEntries.end()) return false;
    // Closed under the section: its thread cannot have moved on to another connection, since
    // it leaves the count here first.
    Victim->Connection->CloseConnection();
    Remove(Victim);
    ++FClosed;
  }
  FEntries.push_back({&Connection, Address, psNew, std::chrono::steady_clock::now()});
  ++FByAddress[Address];
  return true;
}

void TCairnPendingConnections::SetStage(const TCairnSessionConnection& Connection, TStage Stage) {
  std::lock_guard<std::mutex> Guard(FSection);
  for (TEntry& Entry : FEntries)
    if (Entry.Connection == &Connection && Entry.Stage != Stage) {
      Entry.Stage = Stage;
      Entry.Since = std::chrono::steady_clock::now();
    }
}

void TCairnPendingConnections::Leave(const TCairnSessionConnection& Connection) {
  std::lock_guard<std::mutex> Guard(FSection);
  const auto At = std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry& Entry) {
    return Entry.Connection == &Connection;
  });
  if (At != FEntries.end()) Remove(At);
}

int32_t TCairnPendingConnections::TakeClosedCount() {
  std::lock_guard<std::mutex> Guard(FSection);
  const auto Now = std::chrono::steady_clock::now();
  if (FClosed == 0 || (FClosedEverReported && Now - FClosedReported < ClosedReportInterval))
    return 0;
  FClosedEverReported = true;
  FClosedReported = Now;
  return std::exchange(FClosed, 0);
}

// ---- Failed logins

std::chrono::milliseconds TCairnLoginThrottle::Delay(const TKey& Key) {
  if (Key.Failures <= 0) return std::chrono::milliseconds(0);
  std::chrono::milliseconds Result = FirstDelay;
  for (int32_t I = 1; I < Key.Failures && Result < MaxDelay; ++I) Result *= 2;
  return std::min(Result, MaxDelay);
}

TCairnLoginThrottle::TKey& TCairnLoginThrottle::Touch(TKeys& Keys, const std::string& Name,
                                                      TClock::time_point Now) {
  auto At = Keys.find(Name);
  if (At == Keys.end()) {
    if (Keys.size() >= MaxKeys) {
      std::erase_if(Keys, [&](const auto& Item) {
        return Item.second.Checks == 0 && Now - Item.second.Last > Memory;
      });
      if (Keys.size() >= MaxKeys) {
        auto Quietest = Keys.end();
        for (auto Item = Keys.begin(); Item != Keys.end(); ++Item)
          if (Item->second.Checks == 0 &&
              (Quietest == Keys.end() || Item->second.Last < Quietest->second.Last))
            Quietest = Item;
        if (Quietest != Keys.end()) Keys.erase(Quietest);
      }
    }
    At = Keys.emplace(Name, TKey{}).first;
  }
  TKey& Key = At->second;
  if (Key.Failures > 0 && Now - Key.Last > Memory) {
    Key.Failures = 0;
    Key.Unlogged = 0;
  }
  return Key;
}

bool TCairnLoginThrottle::Ready(const TKeys& Keys, const std::string& Name, TClock::time_point Now,
                                TClock::time_point& At) {
  At = Now;
  const auto Found = Keys.find(Name);
  if (Found == Keys.end()) return true;
  const TKey& Key = Found->second;
  const bool Failed = Key.Failures > 0 && Now - Key.Last <= Memory;
  if (!Failed) return Key.Checks < FreeChecks;
  // After failures one check at a time, each after its delay.
  At = Key.Last + Delay(Key);
  return Key.Checks == 0 && Now >= At;
}

bool TCairnLoginThrottle::Admit(const std::string& Address, const std::string& UserName,
                                TClock::time_point Deadline) {
  const std::string User = AnsiUpperCase(UserName);
  std::unique_lock<std::mutex> Lock(FSection);
  const TClock::time_point Arrived = TClock::now();
  // A guess's longest wait: the cap and a little, so that the turn a delay promises is met.
  const TClock::time_point Capped = Arrived + MaxDelay + std::chrono::milliseconds(250);
  for (;;) {
    const TClock::time_point Now = TClock::now();
    TClock::time_point AddressAt, UserAt;
    const bool AddressReady = Ready(FAddresses, Address, Now, AddressAt);
    const bool UserReady = Ready(FUsers, User, Now, UserAt);
    if (AddressReady && UserReady) {
      ++Touch(FAddresses, Address, Now).Checks;
      ++Touch(FUsers, User, Now).Checks;
      return true;
    }
    const auto Failing = [&](const TKeys& Keys, const std::string& Name) {
      const auto Found = Keys.find(Name);
      return Found != Keys.end() && Found->second.Failures > 0 &&
             Now - Found->second.Last <= Memory;
    };
    // Without failures a login only waits for a check to end, as long as its connection may.
    const bool Throttled = Failing(FAddresses, Address) || Failing(FUsers, User);
    const TClock::time_point GiveUp = Throttled ? std::min(Capped, Deadline) : Deadline;
    if (Now >= GiveUp) return false;
    // Woken by the end of a check, or when the delay is over.
    TClock::time_point Until = std::max(AddressAt, UserAt);
    if (Until <= Now) Until = GiveUp;
    FChanged.wait_until(Lock, std::min(Until, GiveUp));
  }
}

void TCairnLoginThrottle::EndCheck(const std::string& Address, const std::string& User) {
  for (auto* Keys : {&FAddresses, &FUsers}) {
    const auto At = Keys->find(Keys == &FAddresses ? Address : User);
    if (At != Keys->end() && At->second.Checks > 0) --At->second.Checks;
  }
  FChanged.notify_all();
}

void TCairnLoginThrottle::Failed(const std::string& Address, const std::string& UserName,
                                 bool& LogNow, int32_t& Unlogged) {
  const std::string User = AnsiUpperCase(UserName);
  std::lock_guard<std::mutex> Guard(FSection);
  const TClock::time_point Now = TClock::now();
  EndCheck(Address, User);
  TKey& ByUser = Touch(FUsers, User, Now);
  ++ByUser.Failures;
  ByUser.Last = Now;
  TKey& ByAddress = Touch(FAddresses, Address, Now);
  ++ByAddress.Failures;
  ByAddress.Last = Now;
  LogNow = ByAddress.Failures == 1 || Now - ByAddress.Logged >= LogInterval;
  if (!LogNow) {
    ++ByAddress.Unlogged;
    return;
  }
  Unlogged = ByAddress.Unlogged;
  ByAddress.Unlogged = 0;
  ByAddress.Logged = Now;
}

void TCairnLoginThrottle::Succeeded(const std::string& Address, const std::string& UserName) {
  const std::string User = AnsiUpperCase(UserName);
  std::lock_guard<std::mutex> Guard(FSection);
  EndCheck(Address, User);
  const auto At = FUsers.find(User);
  if (At == FUsers.end()) return;
  if (At->second.Checks == 0)
    FUsers.erase(At);
  else
    At->second.Failures = 0;
}

void TCairnLoginThrottle::Abandon(const std::string& Address, const std::string& UserName) {
  const std::string User = AnsiUpperCase(UserName);
  std::lock_guard<std::mutex> Guard(FSection);
  EndCheck(Address, User);
}

// ---- Password checks

TCairnPasswordChecks::TCairnPasswordChecks()
    : FMost(static_cast<int32_t>(std::max(2u, std::thread::hardware_concurrency()))),
      FMostQueued(1024) {}

bool TCairnPasswordChecks::Enter(std::chrono::steady_clock::time_point Deadline) {
  std::unique_lock<std::mutex> Lock(FSection);
  if (FRunning < FMost) {
    ++FRunning;
    return true;
  }
  if (FQueued >= FMostQueued) return false;
  ++FQueued;
  const bool Free = FFreed.wait_until(Lock, Deadline, [&] { return FRunning < FMost; });
  --FQueued;
  if (!Free) return false;
  ++FRunning;
  return true;
}

void TCairnPasswordChecks::Leave() {
  {
    std::lock_guard<std::mutex> Guard(FSection);
    --FRunning;
  }
  FFreed.notify_one();
}

}  // namespace cairn::server

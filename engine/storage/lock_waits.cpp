#include "engine/storage/lock_waits.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace cairn {

std::shared_ptr<TCairnLockWaits> TCairnLockWaits::ForFile(const std::string& FileName) {
  static std::mutex Section;
  // Weak: a lock file no database of the process has open any more takes nothing here.
  static std::map<std::string, std::weak_ptr<TCairnLockWaits>> Registries;
  std::lock_guard<std::mutex> Guard(Section);
  std::weak_ptr<TCairnLockWaits>& Entry = Registries[FileName];
  std::shared_ptr<TCairnLockWaits> Registry = Entry.lock();
  if (!Registry) {
    std::erase_if(Registries, [](const auto& Item) { return Item.second.expired(); });
    Registry = std::make_shared<TCairnLockWaits>();
    Registries[FileName] = Registry;
  }
  return Registry;
}

void TCairnLockWaits::Held(const void* Owner, int64_t First, int64_t Last) {
  std::lock_guard<std::mutex> Guard(FSection);
  FHeld[Owner].push_back({First, Last});
}

void TCairnLockWaits::Released(const void* Owner, int64_t First, int64_t Last) {
  std::lock_guard<std::mutex> Guard(FSection);
  const auto At = FHeld.find(Owner);
  if (At == FHeld.end()) return;
  std::vector<TRange>& Ranges = At->second;
  const auto Range = std::find_if(Ranges.begin(), Ranges.end(), [&](const TRange& R) {
    return R.First == First && R.Last == Last;
  });
  if (Range != Ranges.end()) Ranges.erase(Range);
  if (Ranges.empty()) FHeld.erase(At);
}

void TCairnLockWaits::Forget(const void* Owner) {
  std::lock_guard<std::mutex> Guard(FSection);
  FHeld.erase(Owner);
  FWaits.erase(Owner);
}

bool TCairnLockWaits::HoldsAgainst(const std::vector<TRange>& Ranges, const TWait& Wait) const {
  return std::any_of(Ranges.begin(), Ranges.end(), [&](const TRange& R) {
    // Another reader's slot never keeps a reader out: it draws another byte.
    return R.Overlaps(Wait.Range) && !(Wait.AnyByte && R.First == R.Last);
  });
}

bool TCairnLockWaits::OwnerBlocksAWait(const void* Owner, const TWait& Wait) const {
  const auto Holdings = FHeld.find(Owner);
  if (Holdings == FHeld.end()) return false;
  if (HoldsAgainst(Holdings->second, Wait)) return true;
  return std::any_of(FWaits.begin(), FWaits.end(), [&](const auto& Other) {
    return Other.first != Owner && HoldsAgainst(Holdings->second, Other.second);
  });
}

void TCairnLockWaits::AppendBlockers(const void* Waiter, const TWait& Wait,
                                     std::vector<const void*>& Into) const {
  for (const auto& [Holder, Ranges] : FHeld)
    if (HoldsAgainst(Ranges, Wait)) Into.push_back(Holder);
  // Range waits are served in the order they came (TCairnFile::LockWaiting), and a slot wait
  // after every range wait queued for its bytes, whenever that came.
  for (const auto& [Other, OtherWait] : FWaits)
    if (Other != Waiter && !OtherWait.AnyByte && OtherWait.Range.Overlaps(Wait.Range) &&
        (Wait.AnyByte || OtherWait.Order < Wait.Order))
      Into.push_back(Other);
}

bool TCairnLockWaits::BeginWait(const void* Owner, int64_t First, int64_t Last, bool AnyByte) {
  std::lock_guard<std::mutex> Guard(FSection);
  const TWait Wait{{First, Last}, AnyByte, FNextOrder};
  // A circle closes only through a wait the owner's own holdings keep back, its own or another
  // session's: with none such, the walk below (a step per waiting session, each a look at every
  // holder and waiter) would only cost every wait of a busy table the square of its sessions.
  if (!OwnerBlocksAWait(Owner, Wait)) {
    ++FNextOrder;
    FWaits[Owner] = Wait;
    return true;
  }
  // A walk from the sessions this wait would be for along what each of them waits for: reaching
  // the owner again closes the circle (the owner's own holdings included, a wait on itself).
  std::vector<const void*> Pending;
  AppendBlockers(Owner, Wait, Pending);
  std::unordered_set<const void*> Seen;
  while (!Pending.empty()) {
    const void* Session = Pending.back();
    Pending.pop_back();
    if (Session == Owner) return false;
    if (!Seen.insert(Session).second) continue;
    const auto Waiting = FWaits.find(Session);
    if (Waiting != FWaits.end()) AppendBlockers(Session, Waiting->second, Pending);
  }
  ++FNextOrder;
  FWaits[Owner] = Wait;
  return true;
}

void TCairnLockWaits::EndWait(const void* Owner) {
  std::lock_guard<std::mutex> Guard(FSection);
  FWaits.erase(Owner);
}

void TCairnLockWaits::EndWait(const void* Owner, int64_t First, int64_t Last) {
  std::lock_guard<std::mutex> Guard(FSection);
  FWaits.erase(Owner);
  FHeld[Owner].push_back({First, Last});
}

}  // namespace cairn

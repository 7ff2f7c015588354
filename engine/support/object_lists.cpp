/*
 * Holds base objects in lists and stacks that grow in steps. A list either owns its objects
 * through unique_ptr or merely refers to them; operations common to both kinds go through
 * WithSlots, while those that hand objects in or out check the kind with RequireOwning and use
 * FOwned or FReferences directly. FCount and FCapacity are kept beside the vectors and must be
 * updated with them. The object stack owns what it holds, and the thread stack wraps one in a
 * critical section and ends its threads when cleared.
 */
#include "engine/support/object_lists.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace cairn {

namespace {

// The two overloads let one generic lambda read slots of either kind.
TCairnBaseObject* Raw(const std::unique_ptr<TCairnBaseObject>& Slot) {
  return Slot.get();
}
TCairnBaseObject* Raw(TCairnBaseObject* Slot) {
  return Slot;
}

// Needed rounded up to a multiple of Step, at least one step so that a step of 0 or less from a
// descendant cannot stop the growth.
int64_t RoundUpToStep(int64_t Needed, int32_t Step) {
  if (Step < 1) Step = 1;
  // Needed 9 with Step 4 gives 12. The 64-bit sum cannot overflow for a 32-bit count, so
  // CheckedCapacity sees the true size and can refuse it.
  return (Needed + Step - 1) / Step * Step;
}

int32_t CheckedCapacity(int64_t Value) {
  if (Value > INT32_MAX) throw std::length_error("object list capacity exceeded");
  return static_cast<int32_t>(Value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TCairnObjectList

TCairnObjectList::TCairnObjectList(bool OwnsObjects) : FOwnsObjects(OwnsObjects) {}

TCairnObjectList::~TCairnObjectList() {
  // Clearing here, while the list is still whole, frees the objects in SetCount's order rather
  // than the vector's.
  Clear();
}

void TCairnObjectList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= FCount) throw std::out_of_range("object list index out of range");
}

// Stops a call meant for the other kind before it touches the vector that this list does not use,
// which would put FCount out of step.
void TCairnObjectList::RequireOwning(bool Owning) const {
  if (FOwnsObjects != Owning)
    throw std::logic_error(FOwnsObjects
                               ? "an owning object list takes and gives unique_ptr only"
                               : "a non-owning object list takes and gives references only");
}

void TCairnObjectList::EnsureCapacity(int64_t Needed) {
  if (Needed <= FCapacity) return;
  int32_t capacity = CheckedCapacity(RoundUpToStep(Needed, GetExpandCount()));
  WithSlots([&](auto& Slots) { Slots.reserve(capacity); });
  // Set after the reservation, so a failed allocation leaves the old capacity on record.
  FCapacity = capacity;
}

void TCairnObjectList::SetCount(int32_t Value) {
  if (Value < 0) throw std::out_of_range("object list count out of range");
  if (Value == FCount) return;
  if (Value > FCount) {
    EnsureCapacity(Value);
    // The new slots hold null.
    WithSlots([&](auto& Slots) { Slots.resize(Value); });
  } else {
    // Last first, and each slot leaves the list before its object is freed, so a destructor
    // that looks at the list sees it consistent.
    WithSlots([&](auto& Slots) {
      while (static_cast<int32_t>(Slots.size()) > Value) {
        auto slot = std::move(Slots.back());
        Slots.pop_back();
        (void)slot;  // freed here, after its slot has gone
        // The count is lowered before slot goes out of scope at the end of this pass, so the
        // object's destructor already sees the shorter list.
        FCount = static_cast<int32_t>(Slots.size());
      }
    });
  }
  FCount = Value;
}

TCairnBaseObject* TCairnObjectList::GetObject(int32_t Index) const {
  CheckIndex(Index);
  return WithSlots([&](const auto& Slots) -> TCairnBaseObject* { return Raw(Slots[Index]); });
}

void TCairnObjectList::SetObject(int32_t Index, TCairnBaseObject* Object) {
  RequireOwning(false);
  CheckIndex(Index);
  FReferences[Index] = Object;
}

std::unique_ptr<TCairnBaseObject> TCairnObjectList::SetObject(
    int32_t Index, std::unique_ptr<TCairnBaseObject> Object) {
  RequireOwning(true);
  CheckIndex(Index);
  // The previous object goes back to the caller; ignoring the result frees it.
  std::swap(FOwned[Index], Object);
  return Object;
}

int32_t TCairnObjectList::Add(TCairnBaseObject* Object) {
  Insert(FCount, Object);
  return FCount - 1;
}

int32_t TCairnObjectList::Add(std::unique_ptr<TCairnBaseObject> Object) {
  Insert(FCount, std::move(Object));
  return FCount - 1;
}

void TCairnObjectList::Insert(int32_t Index, TCairnBaseObject* Object) {
  RequireOwning(false);
  // An index equal to FCount is allowed and appends, which is how Add works.
  if (Index < 0 || Index > FCount) throw std::out_of_range("object list index out of range");
  EnsureCapacity(int64_t{FCount} + 1);
  FReferences.insert(FReferences.begin() + Index, Object);
  ++FCount;
}

void TCairnObjectList::Insert(int32_t Index, std::unique_ptr<TCairnBaseObject> Object) {
  // Object belongs to this call from the start, so it is freed if a check or the growth throws.
  RequireOwning(true);
  if (Index < 0 || Index > FCount) throw std::out_of_range("object list index out of range");
  EnsureCapacity(int64_t{FCount} + 1);
  FOwned.insert(FOwned.begin() + Index, std::move(Object));
  ++FCount;
}

std::unique_ptr<TCairnBaseObject> TCairnObjectList::Extract(int32_t Index) {
  RequireOwning(true);
  CheckIndex(Index);
  // The object is moved out before the erase, which then destroys an empty slot and not the
  // object.
  std::unique_ptr<TCairnBaseObject> object = std::move(FOwned[Index]);
  FOwned.erase(FOwned.begin() + Index);
  --FCount;
  return object;
}

TCairnBaseObject* TCairnObjectList::ExtractReference(int32_t Index) {
  RequireOwning(false);
  CheckIndex(Index);
  TCairnBaseObject* object = FReferences[Index];
  FReferences.erase(FReferences.begin() + Index);
  --FCount;
  return object;
}

void TCairnObjectList::Delete(int32_t Index) {
  CheckIndex(Index);
  if (FOwnsObjects) {
    // Freed once it has left the list.
    std::unique_ptr<TCairnBaseObject> object = Extract(Index);
  } else {
    ExtractReference(Index);
  }
}

// Takes out the first occurrence only. An owning list frees the object, so the caller's pointer is
// dead after a true result.
bool TCairnObjectList::Remove(TCairnBaseObject* Object) {
  int32_t index = Find(Object);
  if (index < 0) return false;
  Delete(index);
  return true;
}

// Moves one object to NewIndex and shifts those between by one place; it does not trade two
// objects as Swap does. On A B C D, moving 0 to 2 gives B C A D, and moving 2 to 0 gives C A B D.
void TCairnObjectList::Exchange(int32_t Index, int32_t NewIndex) {
  CheckIndex(Index);
  CheckIndex(NewIndex);
  WithSlots([&](auto& Slots) {
    auto first = Slots.begin();
    if (Index < NewIndex)
      std::rotate(first + Index, first + Index + 1, first + NewIndex + 1);
    else if (Index > NewIndex)
      std::rotate(first + NewIndex, first + Index, first + Index + 1);
  });
}

// Searches linearly by address; a null Object finds the first empty slot.
int32_t TCairnObjectList::Find(const TCairnBaseObject* Object) const {
  return WithSlots([&](const auto& Slots) -> int32_t {
    for (int32_t i = 0; i < FCount; ++i)
      if (Raw(Slots[i]) == Object) return i;
    return -1;
  });
}

// Null means an empty list or an empty first slot.
TCairnBaseObject* TCairnObjectList::First() const {
  return FCount > 0 ? GetObject(0) : nullptr;
}

TCairnBaseObject* TCairnObjectList::Last() const {
  return FCount > 0 ? GetObject(FCount - 1) : nullptr;
}

// Does not check the indexes; QuickSort passes positions within the list. In an owning list the
// pointers trade places and nothing is freed.
void TCairnObjectList::Swap(int32_t A, int32_t B) {
  WithSlots([&](auto& Slots) { std::swap(Slots[A], Slots[B]); });
}

// Objects that compare equal may change their relative order. Without a compare function the list
// stays as it is.
void TCairnObjectList::Sort(const TCairnListSortCompare& CompareFunc) {
  if (FCount > 1 && CompareFunc) QuickSort(CompareFunc, 0, FCount - 1);
}

// Hoare partitioning around the middle object. The scans are kept inside L..R so that a compare
// function that is not a proper order cannot run them off the list, and the smaller part is
// sorted by recursion so that the depth stays logarithmic; the parts are disjoint, so the order
// of sorting them does not change the result.
void TCairnObjectList::QuickSort(const TCairnListSortCompare& Compare, int32_t L, int32_t R) {
  while (L < R) {
    int32_t i = L;
    int32_t j = R;
    // Kept as a pointer, not an index, because the swaps may move the pivot object.
    TCairnBaseObject* pivot = GetObject(L + (R - L) / 2);
    // The scans test for exactly -1 and 1, so a compare function returning other negative or
    // positive numbers would have them taken as equal.
    do {
      while (i < R && Compare(GetObject(i), pivot) == -1) ++i;
      while (j > L && Compare(GetObject(j), pivot) == 1) --j;
      // Both positions step on even when they meet, which lets the loop end. For 3 1 2 the pivot
      // is 1: the 3 and 1 are swapped, i becomes 1 and j 0, and the part 3 2 is left to sort.
      if (i <= j) {
        if (i != j) Swap(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - L < R - i) {
      if (L < j) QuickSort(Compare, L, j);
      L = i;
    } else {
      if (i < R) QuickSort(Compare, i, R);
      R = j;
    }
  }
}

void TCairnObjectList::Clear() {
  SetCount(0);
}

void TCairnObjectList::Assign(const TCairnObjectList& Source) {
  // Lets an owning list be assigned to itself without reaching the exception below.
  if (&Source == this) return;
  if (FOwnsObjects)
    throw std::logic_error("an owning object list cannot share the objects of another list");
  // Collected through GetObject because Source may be of either kind, and before Clear so that a
  // failure here leaves this list untouched. Objects of an owning source stay its property and
  // must outlive their use here.
  std::vector<TCairnBaseObject*> references;
  references.reserve(Source.FCount);
  for (int32_t i = 0; i < Source.FCount; ++i) references.push_back(Source.GetObject(i));
  Clear();
  EnsureCapacity(static_cast<int64_t>(references.size()));
  FReferences = std::move(references);
  // The move replaced the reserved storage with the collected vector's, so the room that FCapacity
  // promises is reserved again.
  FReferences.reserve(FCapacity);
  FCount = static_cast<int32_t>(FReferences.size());
}

// ---------------------------------------------------------------------------------------------
// TCairnObjectStack

TCairnObjectStack::~TCairnObjectStack() {
  while (FCount > 0) Pop();
}

void TCairnObjectStack::EnsureCapacity(int64_t Needed) {
  if (Needed <= FCapacity) return;
  int32_t capacity = CheckedCapacity(RoundUpToStep(Needed, GetExpandCount()));
  FObjects.reserve(capacity);
  FCapacity = capacity;
}

void TCairnObjectStack::Push(std::unique_ptr<TCairnBaseObject> Object) {
  EnsureCapacity(int64_t{FCount} + 1);
  FObjects.push_back(std::move(Object));
  ++FCount;
}

void TCairnObjectStack::Push(std::vector<std::unique_ptr<TCairnBaseObject>> Objects) {
  // Reserves once for the whole batch; its last object ends up on top.
  EnsureCapacity(int64_t{FCount} + static_cast<int64_t>(Objects.size()));
  for (auto& object : Objects) {
    FObjects.push_back(std::move(object));
    ++FCount;
  }
}

// Passes ownership to the caller. Push accepts null, so a null result does not by itself prove the
// stack empty.
std::unique_ptr<TCairnBaseObject> TCairnObjectStack::Pop() {
  if (FCount == 0) return nullptr;
  std::unique_ptr<TCairnBaseObject> object = std::move(FObjects.back());
  FObjects.pop_back();
  --FCount;
  return object;
}

// The stack keeps ownership of the object returned.
TCairnBaseObject* TCairnObjectStack::Peek() const {
  return FCount > 0 ? FObjects.back().get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TCairnThreadStack

TCairnThreadStack::~TCairnThreadStack() {
  Clear();
}

void TCairnThreadStack::Push(std::unique_ptr<TCairnThread> Thread) {
  // A null on the stack would look like its end to the loop in Clear and leave the threads below
  // it running.
  if (!Thread) return;
  // The stack owns the thread from here on; one that also freed itself would be destroyed twice.
  Thread->SetFreeOnTerminate(false);
  std::lock_guard<TCairnCriticalSection> guard(FSection);
  FStack.Push(std::move(Thread));
}

std::unique_ptr<TCairnThread> TCairnThreadStack::Pop() {
  std::lock_guard<TCairnCriticalSection> guard(FSection);
  // The cast holds because Push puts nothing but threads on this stack. An empty stack gives null,
  // which ends the loop in Clear.
  return std::unique_ptr<TCairnThread>(static_cast<TCairnThread*>(FStack.Pop().release()));
}

int32_t TCairnThreadStack::Count() {
  std::lock_guard<TCairnCriticalSection> guard(FSection);
  // The number may be out of date as soon as the section is left.
  return FStack.Count();
}

// Each thread is popped under the section but waited for outside it: a thread that pushes
// itself back while it ends would otherwise wait for the section that its waiter holds.
void TCairnThreadStack::Clear() {
  while (std::unique_ptr<TCairnThread> thread = Pop()) {
    thread->SetFreeOnTerminate(false);
    // An exception must not leave the loop: the remaining threads would not be ended, and one
    // escaping through the destructor would terminate the program.
    try {
      thread->Terminate();
      thread->WaitFor();
    } catch (...) {
      // The thread is freed all the same; its destructor waits for it once more.
    }
  }
}

}  // namespace cairn

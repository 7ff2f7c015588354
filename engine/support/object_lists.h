#pragma once
// The engine's growable list of object references, its owning last-in-first-out stack and the
// guarded stack of idle threads.
//
// Ownership is explicit in the calls: a list that owns its objects takes and hands back
// std::unique_ptr, a list that does not takes and hands back plain pointers. Mixing them is a
// programming error and raises std::logic_error, so an object never ends up with two owners.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/support/base_object.h"
#include "engine/support/os_layer.h"
#include "engine/support/threads.h"

namespace cairn {

// Must answer exactly -1 (A before B), 0 or 1; any other answer counts as equal.
using TCairnListSortCompare = std::function<int32_t(TCairnBaseObject* A, TCairnBaseObject* B)>;

class TCairnObjectList : public TCairnBaseObject {
 public:
  explicit TCairnObjectList(bool OwnsObjects = false);
  ~TCairnObjectList() override;
  TCairnObjectList(const TCairnObjectList&) = delete;
  TCairnObjectList& operator=(const TCairnObjectList&) = delete;

  // The growth step: capacity is always a multiple of it.
  virtual int32_t GetExpandCount() const { return 256; }

  bool OwnsObjects() const { return FOwnsObjects; }
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }

  // A smaller count frees the dropped objects (last first) when owning; a larger one adds null
  // slots. A negative count raises std::out_of_range.
  void SetCount(int32_t Value);

  // Indexes run from 0 to Count - 1; others raise std::out_of_range.
  TCairnBaseObject* GetObject(int32_t Index) const;
  template <class T>
  T* Get(int32_t Index) const {
    return static_cast<T*>(GetObject(Index));
  }

  // Non-owning list: replaces the reference in the slot.
  void SetObject(int32_t Index, TCairnBaseObject* Object);
  // Owning list: stores the object in the slot and hands the one it held back to the caller.
  std::unique_ptr<TCairnBaseObject> SetObject(int32_t Index,
                                              std::unique_ptr<TCairnBaseObject> Object);

  // Append; the answer is the new object's index.
  int32_t Add(TCairnBaseObject* Object);                  // non-owning list
  int32_t Add(std::unique_ptr<TCairnBaseObject> Object);  // owning list

  // 0 <= Index <= Count; the objects from Index on move one slot up.
  void Insert(int32_t Index, TCairnBaseObject* Object);
  void Insert(int32_t Index, std::unique_ptr<TCairnBaseObject> Object);

  // Takes the object out without freeing it; the following objects move down. Extract is for an
  // owning list (the caller becomes the owner), ExtractReference for a non-owning one.
  std::unique_ptr<TCairnBaseObject> Extract(int32_t Index);
  TCairnBaseObject* ExtractReference(int32_t Index);

  // Removes the object at Index, freeing it when owning; the following objects move down.
  void Delete(int32_t Index);
  // Find and Delete; false when the object is not in the list.
  bool Remove(TCairnBaseObject* Object);

  // Moves the object at Index to NewIndex, shifting the ones between: a move, not a swap.
  void Exchange(int32_t Index, int32_t NewIndex);

  // Index of the first slot holding the reference, -1 when absent.
  int32_t Find(const TCairnBaseObject* Object) const;

  TCairnBaseObject* First() const;  // null when empty
  TCairnBaseObject* Last() const;   // null when empty

  // Quick sort of the whole list (not stable).
  void Sort(const TCairnListSortCompare& CompareFunc);

  // Frees the objects when owning (last first) and empties the list; the capacity stays.
  void Clear();

  // Makes this list hold the other list's references, in order. Only a non-owning list can be
  // filled this way: an owning one would free objects that the source still holds, so it raises
  // std::logic_error and stays unchanged.
  void Assign(const TCairnObjectList& Source);

 private:
  void CheckIndex(int32_t Index) const;
  void RequireOwning(bool Owning) const;
  void EnsureCapacity(int64_t Needed);
  void QuickSort(const TCairnListSortCompare& Compare, int32_t L, int32_t R);
  void Swap(int32_t A, int32_t B);
  // Applies F to whichever slot array the list uses.
  template <class F>
  decltype(auto) WithSlots(F&& Func) {
    if (FOwnsObjects) return Func(FOwned);
    return Func(FReferences);
  }
  template <class F>
  decltype(auto) WithSlots(F&& Func) const {
    if (FOwnsObjects) return Func(FOwned);
    return Func(FReferences);
  }

  bool FOwnsObjects;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  // Slots 0 to FCount - 1; only the one matching FOwnsObjects is used.
  std::vector<std::unique_ptr<TCairnBaseObject>> FOwned;
  std::vector<TCairnBaseObject*> FReferences;
};

// Last in, first out; owns every object on it.
class TCairnObjectStack : public TCairnBaseObject {
 public:
  TCairnObjectStack() = default;
  ~TCairnObjectStack() override;  // frees the objects still on it, top first
  TCairnObjectStack(const TCairnObjectStack&) = delete;
  TCairnObjectStack& operator=(const TCairnObjectStack&) = delete;

  virtual int32_t GetExpandCount() const { return 256; }

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }

  void Push(std::unique_ptr<TCairnBaseObject> Object);
  // In array order, so the last element ends on top.
  void Push(std::vector<std::unique_ptr<TCairnBaseObject>> Objects);
  // The top object, null when empty.
  std::unique_ptr<TCairnBaseObject> Pop();
  TCairnBaseObject* Peek() const;

 private:
  void EnsureCapacity(int64_t Needed);

  int32_t FCount = 0;
  int32_t FCapacity = 0;
  std::vector<std::unique_ptr<TCairnBaseObject>> FObjects;  // the last one is the top
};

// A stack of threads that any thread may use; the listener keeps its idle connection threads in
// it. A thread on the stack belongs to the stack: Push clears its FreeOnTerminate so that it
// cannot free itself there, and Pop hands it back to the caller.
class TCairnThreadStack : public TCairnBaseObject {
 public:
  TCairnThreadStack() = default;
  ~TCairnThreadStack() override;  // Clear
  TCairnThreadStack(const TCairnThreadStack&) = delete;
  TCairnThreadStack& operator=(const TCairnThreadStack&) = delete;

  void Push(std::unique_ptr<TCairnThread> Thread);
  std::unique_ptr<TCairnThread> Pop();  // null when empty
  int32_t Count();

  // Terminates, waits for and frees every thread on the stack, also when a wait raises.
  void Clear();

 private:
  TCairnCriticalSection FSection;
  TCairnObjectStack FStack;  // of TCairnThread objects only
};

}  // namespace cairn

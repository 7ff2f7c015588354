#pragma once
// The framework's component root and its small sets. A component has a name, which database
// errors raised on its behalf carry in front of their message ("TableClients: Field 'X' not
// found"), and knows when it is being destroyed, so that it raises no events on the way out.
// TEnumSet is the platform's set type over a plain enumeration: bit n stands for the member with
// ordinal n, so a set's bits are the stored form the Parts give (bit 1, bit 2, bit 4 ...).

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {

template <class E, class TBits = uint32_t>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> Members) {
    for (E M : Members) FBits = static_cast<TBits>(FBits | Bit(M));
  }
  static constexpr TEnumSet FromBits(TBits Bits) {
    TEnumSet S;
    S.FBits = Bits;
    return S;
  }

  constexpr TBits Bits() const { return FBits; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool Contains(E M) const { return (FBits & Bit(M)) != 0; }
  constexpr TEnumSet& Include(E M) {
    FBits = static_cast<TBits>(FBits | Bit(M));
    return *this;
  }
  constexpr TEnumSet& Exclude(E M) {
    FBits = static_cast<TBits>(FBits & ~Bit(M));
    return *this;
  }
  constexpr TEnumSet& Set(E M, bool Present) { return Present ? Include(M) : Exclude(M); }

  friend constexpr TEnumSet operator|(TEnumSet A, TEnumSet B) {
    return FromBits(static_cast<TBits>(A.FBits | B.FBits));
  }
  friend constexpr TEnumSet operator&(TEnumSet A, TEnumSet B) {
    return FromBits(static_cast<TBits>(A.FBits & B.FBits));
  }
  friend constexpr TEnumSet operator-(TEnumSet A, TEnumSet B) {
    return FromBits(static_cast<TBits>(A.FBits & ~B.FBits));
  }
  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

 private:
  static constexpr TBits Bit(E M) {
    return static_cast<TBits>(TBits{1} << static_cast<unsigned>(M));
  }
  TBits FBits = 0;
};

// Objects told about changes (the data sources of a dataset, the links of a source), not owned.
// They may come and go while they are being told: a removal during ForEach leaves a hole that is
// closed when the outermost ForEach ends, so nobody is skipped or told twice.
template <class T>
class TListenerList {
 public:
  void Add(T* Item) { FItems.push_back(Item); }
  void Remove(T* Item) {
    const auto It = std::find(FItems.begin(), FItems.end(), Item);
    if (It == FItems.end()) return;
    if (FDepth > 0)
      *It = nullptr;
    else
      FItems.erase(It);
  }
  template <class F>
  void ForEach(F&& Call) {
    // Nobody to tell (a dataset without data sources is told of every scroll).
    if (FItems.empty()) return;
    ++FDepth;
    try {
      for (size_t I = 0; I < FItems.size(); ++I)
        if (T* Item = FItems[I]) Call(*Item);
    } catch (...) {
      Done();
      throw;
    }
    Done();
  }
  int32_t Count() const {
    return static_cast<int32_t>(FItems.size() - std::count(FItems.begin(), FItems.end(), nullptr));
  }
  // The listeners as they stand, holes included (nullptr).
  const std::vector<T*>& Items() const { return FItems; }
  void Clear() { FItems.clear(); }

 private:
  void Done() {
    if (--FDepth == 0) std::erase(FItems, nullptr);
  }
  std::vector<T*> FItems;
  int32_t FDepth = 0;
};

class TComponent {
 public:
  TComponent() = default;
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(std::string_view Value) { FName.assign(Value); }
  // True from the start of the component's destruction: no events, no notifications.
  bool Destroying() const { return FDestroying; }

 protected:
  void MarkDestroying() { FDestroying = true; }

 private:
  std::string FName;
  bool FDestroying = false;
};

}  // namespace cairn

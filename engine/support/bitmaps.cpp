/*
 * Keeps sets of one-based positions in two forms: a flat bitmap of 32-bit words, and a tree of up
 * to four levels with 256 children a node. The tree's leaves hold the bits and, if wanted, an
 * object for a position; in an inner node a set bit says that the child exists and holds
 * something, so searches and clears skip empty parts. The sparse bitmap wraps the root, ignores
 * positions outside its limit and remembers the last leaf it visited, the finger. It may also
 * answer lookups from a flat copy or a short list. Changes must drop that copy, and releasing
 * nodes must reset the finger.
 */
#include "engine/support/bitmaps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <stdexcept>
#include <utility>

namespace cairn {

namespace {

// A bitmap of 100 positions uses 4 words and has 8 allocated.
constexpr int32_t BitmapCapacityStep = 8;  // words
// Positions are one-based, so slot 0 stays unused and index 256 needs 257 slots, rounded up to
// 288.
constexpr int32_t NodeSlotStep = 32;       // child and object slots

// A Value of 33 with a Step of 32 gives 64; 0 stays 0.
int64_t RoundUp(int64_t Value, int64_t Step) {
  return (Value + Step - 1) / Step * Step;
}

// Bits 0 to B of a word.
uint32_t LowMask(int32_t B) {
  // B = 3 gives (2 << 3) - 1 = 15, the four lowest bits.
  return B >= 31 ? ~uint32_t{0} : (uint32_t{2} << B) - 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TCairnBitmap

void TCairnBitmap::SetBitCount(int32_t Value) {
  // A count of 70 uses 3 words, allocates 8 and has an edge of 6: just the 6 low bits of the third
  // word are positions. A negative count is taken as 0.
  if (Value < 0) Value = 0;
  if (Value == FBitCount) return;
  const int64_t words = (int64_t{Value} + 31) / 32;
  const int64_t capacity = RoundUp(words, BitmapCapacityStep);
  // Words leaving use are zeroed first, so that a later growth finds them clear.
  for (int64_t i = words; i < FWordCount; ++i) FBitmap[i] = 0;
  // The vector holds the full capacity, so words past FWordCount stay in storage. They must be
  // zero, because a later growth puts them into use without clearing them.
  FBitmap.resize(static_cast<size_t>(capacity), 0);
  FWordCount = static_cast<int32_t>(words);
  FCapacity = static_cast<int32_t>(capacity);
  FBitCount = Value;
  FAllocatedBitCount = words * 32;
  FEdgeBitCount = Value % 32;
  // Shrinking from 70 to 66 leaves old bits in a word that stays in use. The counts and searches
  // look at whole words and would take them for positions.
  ClearEdge();
}

void TCairnBitmap::ClearEdge() {
  // An edge of 0 means that the last word is full, not that it is empty.
  if (FEdgeBitCount != 0 && FWordCount > 0) FBitmap[FWordCount - 1] &= EdgeMask();
}

// Position 33 has index 32, which is bit 0 of the second word. Positions outside the count are
// ignored.
void TCairnBitmap::SetBit(int32_t Position) {
  if (Position < 1 || Position > FBitCount) return;
  const uint32_t index = static_cast<uint32_t>(Position - 1);
  FBitmap[index >> 5] |= uint32_t{1} << (index & 31);
}

void TCairnBitmap::ClearBit(int32_t Position) {
  if (Position < 1 || Position > FBitCount) return;
  const uint32_t index = static_cast<uint32_t>(Position - 1);
  FBitmap[index >> 5] &= ~(uint32_t{1} << (index & 31));
}

// Counting whole words is right only because the bits past the count are kept clear.
int32_t TCairnBitmap::TotalBitsSet() const {
  int32_t total = 0;
  for (int32_t i = 0; i < FWordCount; ++i) {
    const uint32_t word = FBitmap[i];
    if (word == 0) continue;
    total += word == ~uint32_t{0} ? 32 : std::popcount(word);
  }
  return total;
}

bool TCairnBitmap::AnyBitSet() const {
  for (int32_t i = 0; i < FWordCount; ++i)
    if (FBitmap[i] != 0) return true;
  return false;
}

// The search starts after Position, so 0 finds the first set bit and passing each result back in
// walks the set. Position is unchanged when nothing is found.
bool TCairnBitmap::NextBitSet(int32_t& Position) const {
  const int32_t start = std::max(Position, 0);  // the index of position start + 1
  if (start >= FBitCount) return false;
  int32_t w = start >> 5;
  // The mask removes the bits up to and including Position: from Position 5 bits 0 to 4 go, and
  // bit 5, which is position 6, is the first one looked at.
  uint32_t word = FBitmap[w] & (~uint32_t{0} << (start & 31));
  for (;;) {
    if (word != 0) {
      Position = w * 32 + std::countr_zero(word) + 1;
      return true;
    }
    if (++w >= FWordCount) return false;
    word = FBitmap[w];
  }
}

bool TCairnBitmap::NextBitClear(int32_t& Position) const {
  const int32_t start = std::max(Position, 0);
  if (start >= FBitCount) return false;
  int32_t w = start >> 5;
  // Inverting the word turns clear bits into set ones, so the search is the same as in NextBitSet.
  uint32_t word = ~FBitmap[w] & (~uint32_t{0} << (start & 31));
  for (;;) {
    if (word != 0) {
      const int32_t found = w * 32 + std::countr_zero(word) + 1;
      if (found > FBitCount) return false;  // the clear bits beyond the edge are no positions
      Position = found;
      return true;
    }
    if (++w >= FWordCount) return false;
    word = ~FBitmap[w];
  }
}

// Count goes on from the caller's value and is not reset. The result is true when at least one
// position was found, even if MaxBits was not reached, and Position is then the last one found.
bool TCairnBitmap::NextBitsSet(int32_t& Position, int32_t& Count, int32_t MaxBits) const {
  bool found = false;
  int32_t p = Position;
  while (Count < MaxBits && NextBitSet(p)) {
    Position = p;
    ++Count;
    found = true;
  }
  return found;
}

bool TCairnBitmap::PriorBitSet(int32_t& Position) const {
  // A Position past the end is cut to the count plus 1, so that the last position is still looked
  // at. The sum is made in 64 bits because the largest count would overflow.
  const int32_t p = std::min<int64_t>(Position, int64_t{FBitCount} + 1);
  if (p <= 1) return false;
  const int32_t index = p - 2;  // the index of position p - 1
  int32_t w = index >> 5;
  // From Position 34 the index is 32, so the second word is masked to its bit 0 and position 33 is
  // the first one looked at.
  uint32_t word = FBitmap[w] & LowMask(index & 31);
  for (;;) {
    if (word != 0) {
      Position = w * 32 + (31 - std::countl_zero(word)) + 1;
      return true;
    }
    if (--w < 0) return false;
    word = FBitmap[w];
  }
}

bool TCairnBitmap::PriorBitClear(int32_t& Position) const {
  const int32_t p = std::min<int64_t>(Position, int64_t{FBitCount} + 1);
  if (p <= 1) return false;
  const int32_t index = p - 2;
  int32_t w = index >> 5;
  // No edge check is needed here, unlike in NextBitClear: the mask leaves only bits at or below an
  // index within the count.
  uint32_t word = ~FBitmap[w] & LowMask(index & 31);
  for (;;) {
    if (word != 0) {
      Position = w * 32 + (31 - std::countl_zero(word)) + 1;
      return true;
    }
    if (--w < 0) return false;
    word = ~FBitmap[w];
  }
}

// The backward twin of NextBitsSet, with the same rules for Count and the result.
bool TCairnBitmap::PriorBitsSet(int32_t& Position, int32_t& Count, int32_t MaxBits) const {
  bool found = false;
  int32_t p = Position;
  while (Count < MaxBits && PriorBitSet(p)) {
    Position = p;
    ++Count;
    found = true;
  }
  return found;
}

// The size of this bitmap rules the result; a longer source does not make it grow.
void TCairnBitmap::AndBits(const TCairnBitmap& Source) {
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] &= SourceWord(Source, i);
  ClearEdge();
}

void TCairnBitmap::OrBits(const TCairnBitmap& Source) {
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] |= SourceWord(Source, i);
  // A longer source can bring in bits past this count: with 40 positions here and 64 there, the
  // second word takes 32 bits and only its first 8 may stay.
  ClearEdge();
}

void TCairnBitmap::XorBits(const TCairnBitmap& Source) {
  if (&Source == this) {
    ClearBits();
    return;
  }
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] ^= SourceWord(Source, i);
  ClearEdge();
}

void TCairnBitmap::NotBits() {
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] = ~FBitmap[i];
  // Inverting also sets the unused bits of the last word, so they have to be cleared again.
  ClearEdge();
}

void TCairnBitmap::ClearBits() {
  std::fill(FBitmap.begin(), FBitmap.end(), 0);
}

void TCairnBitmap::SetBits() {
  // Only the words in use are filled; the spare ones must stay zero for SetBitCount.
  std::fill(FBitmap.begin(), FBitmap.begin() + FWordCount, ~uint32_t{0});
  ClearEdge();
}

void TCairnBitmap::Assign(const TCairnBitmap& Source) {
  if (&Source == this) return;
  // The storage is copied whole together with its counts, so this bitmap takes the size of the
  // source.
  FBitmap = Source.FBitmap;
  FWordCount = Source.FWordCount;
  FCapacity = Source.FCapacity;
  FBitCount = Source.FBitCount;
  FAllocatedBitCount = Source.FAllocatedBitCount;
  FEdgeBitCount = Source.FEdgeBitCount;
}

// ---------------------------------------------------------------------------------------------
// TCairnSparseBitmapNode

TCairnSparseBitmapNode::TCairnSparseBitmapNode(int32_t ALevel, TCairnSparseBitmapNode* AUpperNode,
                                               bool AMinimal, bool AOwnsObjects)
    : FLevel(std::clamp(ALevel, 0, LeafLevel)),
      FBitmap(NodeBits),
      FUpperNode(AUpperNode),
      FMinimal(AMinimal),
      FOwnsObjects(AOwnsObjects) {}

TCairnSparseBitmapNode::~TCairnSparseBitmapNode() = default;

// The number of positions one child covers. At level 1 a child covers 65,536, so position 70,000
// lies in child (70,000 - 1) / 65,536 + 1 = 2. In a leaf each index is one position.
int64_t TCairnSparseBitmapNode::ChildSpan(int32_t Level) {
  static constexpr std::array<int64_t, 4> Spans = {16777216, 65536, 256, 1};
  return Spans[std::clamp(Level, 0, LeafLevel)];
}

// Puts a new child into the slot, replacing what was there, and passes on both modes of this node.
// The bit for the child is left to the caller.
TCairnSparseBitmapNode* TCairnSparseBitmapNode::MakeNode(int32_t Index) {
  if (Index >= static_cast<int32_t>(FNodes.size())) {
    FNodeCapacity = static_cast<int32_t>(RoundUp(int64_t{Index} + 1, NodeSlotStep));
    FNodes.resize(FNodeCapacity);
  }
  FNodes[Index] =
      std::make_unique<TCairnSparseBitmapNode>(FLevel + 1, this, FMinimal, FOwnsObjects);
  // The highest index used plus 1, not a count of the children present.
  FNumNodes = std::max(FNumNodes, Index + 1);
  return FNodes[Index].get();
}

// A minimal tree frees the child; any other empties it and keeps it for reuse. The caller clears
// the bit. In a minimal tree a pointer to the child, the finger included, is dead afterwards.
void TCairnSparseBitmapNode::ReleaseNode(int32_t Index) {
  TCairnSparseBitmapNode* child = Child(Index);
  if (!child) return;
  if (FMinimal)
    FNodes[Index].reset();
  else
    child->Clear();
}

// Grows only the array that matches the ownership mode; the other one stays empty. New slots hold
// null.
void TCairnSparseBitmapNode::EnsureObjectSlot(int32_t Index) {
  if (Index < FObjectCapacity) return;
  FObjectCapacity = static_cast<int32_t>(RoundUp(int64_t{Index} + 1, NodeSlotStep));
  if (FOwnsObjects)
    FOwnedObjects.resize(FObjectCapacity);
  else
    FObjects.resize(FObjectCapacity, nullptr);
}

// Null means that no object is stored. An owned object stays with its slot, so the pointer lasts
// only until the slot is changed.
TCairnBaseObject* TCairnSparseBitmapNode::ObjectAt(int32_t Index) const {
  if (Index < 0 || Index >= FObjectCapacity) return nullptr;
  return FOwnsObjects ? FOwnedObjects[Index].get() : FObjects[Index];
}

// Kept is written only when the node owns its objects and KeepObject is true. A reference is just
// forgotten, since its object belongs to someone else.
void TCairnSparseBitmapNode::DropObject(int32_t Index, bool KeepObject,
                                        std::unique_ptr<TCairnBaseObject>& Kept) {
  if (Index < 0 || Index >= FObjectCapacity) return;
  if (!FOwnsObjects) {
    FObjects[Index] = nullptr;
  } else if (KeepObject) {
    Kept = std::move(FOwnedObjects[Index]);
  } else {
    // A destructor that comes back to this node finds the slot empty already.
    std::unique_ptr<TCairnBaseObject> freed =
        std::move(FOwnedObjects[Index]);  // out of its slot first
  }
}

// An object stays only with a set position: one left behind a cleared bit would come back with
// the position when it is set again.
void TCairnSparseBitmapNode::DropObjectsOfClearBits() {
  std::unique_ptr<TCairnBaseObject> none;
  for (int32_t i = 1; i < FObjectCapacity; ++i)
    if (ObjectAt(i) && !FBitmap.BitSet(i)) DropObject(i, false, none);
}

bool TCairnSparseBitmapNode::BitSet(int64_t P, TCairnBaseObject** Object) const {
  // No position before the first is set. Each level's child index is the position's byte at
  // that level: walks ask this for every key they pass.
  if (P < 1) return false;
  const TCairnSparseBitmapNode* node = this;
  while (node->FLevel < LeafLevel) {
    const int32_t shift = 8 * (LeafLevel - node->FLevel);
    const int64_t before = (P - 1) >> shift;
    const auto index = static_cast<int32_t>(before + 1);
    if (!node->FBitmap.BitSet(index)) return false;
    // P becomes the position within the child. From level 0, position 70,000 goes to child 1
    // unchanged, then to child 2 as 4,464, then to child 18 as 112, and bit 112 of that leaf
    // answers.
    P -= before << shift;
    node = node->FNodes[static_cast<size_t>(index)].get();  // a set bit has its child
  }
  // A root that is itself a leaf gets P as the caller gave it, so the range is checked before the
  // cast can cut it.
  if (P > NodeBits || !node->FBitmap.BitSet(static_cast<int32_t>(P))) return false;
  if (Object) *Object = node->ObjectAt(static_cast<int32_t>(P));
  return true;
}

void TCairnSparseBitmapNode::SetBit(int64_t P) {
  if (IsLeaf()) {
    FBitmap.SetBit(static_cast<int32_t>(P));
    return;
  }
  int32_t index;
  SplitPosition(P, index);
  EnsureNode(index)->SetBit(P);
  // Set after the child was made, so that a failed allocation leaves no bit without its child.
  FBitmap.SetBit(index);
}

// P comes back as the position within the leaf. SetListedBits uses it to work out where the leaf
// starts.
TCairnSparseBitmapNode* TCairnSparseBitmapNode::SetBitInLeaf(int64_t& P) {
  if (IsLeaf()) {
    FBitmap.SetBit(static_cast<int32_t>(P));
    return this;
  }
  int32_t index;
  SplitPosition(P, index);
  TCairnSparseBitmapNode* leaf = EnsureNode(index)->SetBitInLeaf(P);
  FBitmap.SetBit(index);
  return leaf;
}

// Stores the object and returns the one that was in the slot, or null. It does not set the bit, so
// the caller must, or searches will not find the object.
std::unique_ptr<TCairnBaseObject> TCairnSparseBitmapNode::StoreOwned(
    int64_t P, std::unique_ptr<TCairnBaseObject> Object) {
  if (IsLeaf()) {
    const int32_t index = static_cast<int32_t>(P);
    EnsureObjectSlot(index);
    // The highest slot used plus 1. Combine uses it to skip the object check in leaves that never
    // held one.
    FNumObjects = std::max(FNumObjects, index + 1);
    std::swap(FOwnedObjects[index], Object);
    return Object;
  }
  int32_t index;
  SplitPosition(P, index);
  return EnsureNode(index)->StoreOwned(P, std::move(Object));
}

TCairnBaseObject* TCairnSparseBitmapNode::StoreReference(int64_t P, TCairnBaseObject* Object) {
  if (IsLeaf()) {
    const int32_t index = static_cast<int32_t>(P);
    EnsureObjectSlot(index);
    FNumObjects = std::max(FNumObjects, index + 1);
    // After the swap Object holds the former reference, which goes back to the caller and is not
    // freed.
    std::swap(FObjects[index], Object);
    return Object;
  }
  int32_t index;
  SplitPosition(P, index);
  return EnsureNode(index)->StoreReference(P, Object);
}

// True means that this whole node is empty now. False also covers a position whose path does not
// exist, in which case Kept stays as it was.
bool TCairnSparseBitmapNode::ClearBit(int64_t P, bool KeepObject,
                                      std::unique_ptr<TCairnBaseObject>& Kept) {
  // Down by the position's byte at each level; on the way back only the nodes the clear left
  // empty are let go, each from the node above it.
  std::array<std::pair<TCairnSparseBitmapNode*, int32_t>, LeafLevel + 1> path;
  int32_t depth = 0;
  TCairnSparseBitmapNode* node = this;
  while (!node->IsLeaf()) {
    int32_t index;
    node->SplitPosition(P, index);
    if (!node->FBitmap.BitSet(index)) return false;
    path[static_cast<size_t>(depth++)] = {node, index};
    node = node->FNodes[static_cast<size_t>(index)].get();  // a set bit has its child
  }
  const auto index = static_cast<int32_t>(P);
  node->DropObject(index, KeepObject, Kept);
  node->FBitmap.ClearBit(index);
  // A leaf that still holds positions keeps every node above it non-empty, so the way back up ends
  // at once.
  if (!node->Empty()) return false;
  while (depth > 0) {
    const auto [upper, child] = path[static_cast<size_t>(--depth)];
    // In a minimal tree this frees the node just left, so only the upper node is used from here
    // on.
    upper->ReleaseNode(child);
    upper->FBitmap.ClearBit(child);
    if (!upper->Empty()) return false;
  }
  return true;
}

// The total is 64 bits wide because a root at level 0 spans more than four billion positions.
int64_t TCairnSparseBitmapNode::TotalBitsSet() const {
  if (IsLeaf()) return FBitmap.TotalBitsSet();
  int64_t total = 0;
  int32_t index = 0;
  while (FBitmap.NextBitSet(index)) total += Child(index)->TotalBitsSet();
  return total;
}

bool TCairnSparseBitmapNode::NextSet(int64_t P, int64_t& Found, TCairnBaseObject** Object) const {
  const TCairnSparseBitmapNode* leaf = nullptr;
  int64_t leafBefore = 0;
  return NextSetInLeaf(P, Found, Object, leaf, leafBefore);
}

bool TCairnSparseBitmapNode::NextSetInLeaf(int64_t P, int64_t& Found, TCairnBaseObject** Object,
                                           const TCairnSparseBitmapNode*& Leaf,
                                           int64_t& LeafBefore) const {
  // Down by the position's byte at each level to the child holding position P + 1, or the next
  // child that holds any; a node with nothing beyond P hands the search back to the next set
  // child of the node above it. Walks step through the records this way one by one.
  P = std::max<int64_t>(P, 0);
  // Nothing lies beyond the last position of the node, and the child index worked out below would
  // be out of range.
  if (P >= NodeSpan(FLevel)) return false;
  struct TStep {
    const TCairnSparseBitmapNode* Node;
    int32_t Index;
    int64_t Before;  // the position just before the node's first
  };
  std::array<TStep, LeafLevel + 1> path;
  int32_t depth = 0;
  const TCairnSparseBitmapNode* node = this;
  int64_t before = 0;
  for (;;) {
    if (node->IsLeaf()) {
      // The search goes on after this value, so 0 means from the start of the leaf.
      auto p = static_cast<int32_t>(P - before);
      if (node->FBitmap.NextBitSet(p)) {
        Found = before + p;
        if (Object) *Object = node->ObjectAt(p);
        Leaf = node;
        LeafBefore = before;
        return true;
      }
    } else {
      const int32_t shift = 8 * (LeafLevel - node->FLevel);
      // The child is that of position P + 1. With leaves below and P = 256, the index is 2,
      // because 257 is the first position of the second leaf.
      auto index = static_cast<int32_t>((P - before) >> shift) + 1;
      // NextBitSet looks only beyond its index, so the child itself is tested first.
      if (node->FBitmap.BitSet(index) || node->FBitmap.NextBitSet(index)) {
        path[static_cast<size_t>(depth++)] = {node, index, before};
        before += static_cast<int64_t>(index - 1) << shift;
        // When a later child was taken, P moves to just before its first position; in the child
        // that holds P + 1 it stays as it is.
        P = std::max(P, before);
        node = node->FNodes[static_cast<size_t>(index)].get();  // a set bit has its child
        continue;
      }
    }
    // Goes up until a node has a further set child. Each pass without one drops a step, and an
    // empty path means that the whole tree was searched.
    for (;;) {
      if (depth == 0) return false;
      const TStep step = path[static_cast<size_t>(--depth)];
      int32_t index = step.Index;
      if (!step.Node->FBitmap.NextBitSet(index)) continue;
      // The step goes back with its new index, so that a later return to this node continues after
      // that child.
      path[static_cast<size_t>(depth++)] = {step.Node, index, step.Before};
      before =
          step.Before + (static_cast<int64_t>(index - 1) << (8 * (LeafLevel - step.Node->FLevel)));
      P = before;
      node = step.Node->FNodes[static_cast<size_t>(index)].get();
      break;
    }
  }
}

bool TCairnSparseBitmapNode::PriorSet(int64_t P, int64_t& Found, TCairnBaseObject** Object) const {
  if (P <= 1) return false;
  if (IsLeaf()) {
    // 257 as the upper bound still lets the leaf's last position be found.
    int32_t p = static_cast<int32_t>(std::min<int64_t>(P, NodeBits + 1));
    if (!FBitmap.PriorBitSet(p)) return false;
    Found = p;
    if (Object) *Object = ObjectAt(p);
    return true;
  }
  const int64_t span = ChildSpan(FLevel);
  P = std::min(P, NodeSpan(FLevel) + 1);
  int32_t index = static_cast<int32_t>((P - 2) / span + 1);  // the child holding position P - 1
  // May be the span plus 1: at P = 257 over leaves the index is 1 and this is 257, which searches
  // the first leaf from its end.
  int64_t within = P - span * (index - 1);
  int64_t found;
  if (FBitmap.BitSet(index) && Child(index)->PriorSet(within, found, Object)) {
    Found = found + span * (index - 1);
    return true;
  }
  while (FBitmap.PriorBitSet(index)) {
    // Earlier children are searched whole, from just past their last position.
    if (Child(index)->PriorSet(span + 1, found, Object)) {
      Found = found + span * (index - 1);
      return true;
    }
  }
  return false;
}

// Limit is the last position that may be reported, counted within this node. Without it the clear
// bits past the set's count would come back as positions.
bool TCairnSparseBitmapNode::NextClear(int64_t P, int64_t Limit, int64_t& Found) const {
  P = std::max<int64_t>(P, 0);
  if (P >= Limit) return false;
  if (IsLeaf()) {
    int32_t p = static_cast<int32_t>(P);
    if (!FBitmap.NextBitClear(p) || p > Limit) return false;
    Found = p;
    return true;
  }
  const int64_t span = ChildSpan(FLevel);
  int32_t index = static_cast<int32_t>(P / span + 1);
  int64_t within = P - span * (index - 1);
  // Only the first child is entered part of the way through; the later ones start at 0.
  for (; index <= NodeBits; ++index, within = 0) {
    const int64_t base = span * (index - 1);
    if (base + within >= Limit) return false;
    if (!FBitmap.BitSet(index)) {  // an absent or empty child is clear throughout
      Found = base + within + 1;
      return true;
    }
    int64_t found;
    // The child gets its own share of the limit: with a Limit of 300 over leaves, the second child
    // has base 256 and may report up to 44.
    if (Child(index)->NextClear(within, std::min(span, Limit - base), found)) {
      Found = base + found;
      return true;
    }
  }
  return false;
}

// Needs no limit, since it only looks below P and the caller has cut P already.
bool TCairnSparseBitmapNode::PriorClear(int64_t P, int64_t& Found) const {
  if (P <= 1) return false;
  if (IsLeaf()) {
    int32_t p = static_cast<int32_t>(std::min<int64_t>(P, NodeBits + 1));
    if (!FBitmap.PriorBitClear(p)) return false;
    Found = p;
    return true;
  }
  const int64_t span = ChildSpan(FLevel);
  P = std::min(P, NodeSpan(FLevel) + 1);
  int32_t index = static_cast<int32_t>((P - 2) / span + 1);
  int64_t within = P - span * (index - 1);
  for (; index >= 1; --index, within = span + 1) {
    const int64_t base = span * (index - 1);
    if (!FBitmap.BitSet(index)) {
      // A child that is clear throughout gives the position just before P. With P = 300 and the
      // second leaf absent, base is 256, within is 44 and the result is 299.
      Found = base + within - 1;
      return true;
    }
    int64_t found;
    if (Child(index)->PriorClear(within, found)) {
      Found = base + found;
      return true;
    }
  }
  return false;
}

// Applies the operation to the first N positions and drops all beyond them; N must be at least 1.
// Without a source, AND empties the node and OR only cuts it. The result tells the node above
// whether to keep this one.
bool TCairnSparseBitmapNode::Combine(TCombineOp Op, const TCairnSparseBitmapNode* Source,
                                     int64_t N) {
  if (IsLeaf()) {
    // The bitmap is cut to N positions for the operation, so nothing beyond N survives it.
    FBitmap.SetBitCount(static_cast<int32_t>(N));
    switch (Op) {
      case coAnd:
        if (Source)
          FBitmap.AndBits(Source->FBitmap);
        else
          FBitmap.ClearBits();
        break;
      case coOr:
        if (Source) FBitmap.OrBits(Source->FBitmap);
        break;
      case coNot:
        FBitmap.NotBits();
        break;
      case coSet:
        FBitmap.SetBits();
        break;
    }
    // Back to the full width, with the positions past N now clear.
    FBitmap.SetBitCount(NodeBits);
    // The operation changed bits without looking at objects, so those of positions now clear are
    // dropped here.
    if (FNumObjects > 0) DropObjectsOfClearBits();
    return !Empty();
  }

  const int64_t span = ChildSpan(FLevel);
  // With N = 600 over leaves there are 3 children to visit, and the last one takes 600 - 512 = 88
  // positions.
  const int32_t last = static_cast<int32_t>((N - 1) / span + 1);
  const int64_t remainder = N - span * (last - 1);
  // An AND changes only the children present: the walk goes from one set bit to the next.
  auto following = [&](int32_t index) {
    // The other operations may have to make children, so they visit each index up to the last. For
    // AND, last + 1 ends the loop when no set bit is left.
    if (Op != coAnd) return index + 1;
    return FBitmap.NextBitSet(index) ? index : last + 1;
  };
  for (int32_t index = following(0); index <= last; index = following(index)) {
    const int64_t count = index < last ? span : remainder;
    const bool present = FBitmap.BitSet(index);
    const TCairnSparseBitmapNode* source =
        Source && Source->FBitmap.BitSet(index) ? Source->Child(index) : nullptr;
    // Whether the child's bit is to be set afterwards. A child the operation does not touch keeps
    // its state.
    bool keep = present;
    bool made = false;  // a child made or reused here that may have to go again
    switch (Op) {
      case coAnd:
        // Without a matching source child the whole child goes, and nothing below it has to be
        // visited.
        if (present) keep = source && Child(index)->Combine(coAnd, source, count);
        break;
      case coOr:
        if (source) {
          // The child may end empty when all positions of the source lie past the count; it is
          // then released again below.
          keep = EnsureNode(index)->Combine(coOr, source, count);
          made = true;
        } else if (present && index == last) {
          keep = Child(index)->Combine(coOr, nullptr, count);  // only cut to the count
        }
        break;
      case coNot:
      case coSet:
        // An absent child comes out of NOT full, and a full one comes out empty and is released.
        keep = EnsureNode(index)->Combine(Op, nullptr, count);
        made = true;
        break;
    }
    if (keep) {
      FBitmap.SetBit(index);
    } else if (present || made) {
      ReleaseNode(index);
      FBitmap.ClearBit(index);
    }
  }
  // Children beyond the count lose their positions; they are released so that a node made
  // again for those positions starts empty.
  int32_t index = last;
  while (FBitmap.NextBitSet(index)) {
    ReleaseNode(index);
    FBitmap.ClearBit(index);
  }
  return !Empty();
}

void TCairnSparseBitmapNode::Clear() {
  if (IsLeaf()) {
    FBitmap.ClearBits();
    std::unique_ptr<TCairnBaseObject> none;
    // Goes through the slots rather than the set bits, so that no object stays behind.
    for (int32_t i = 0; i < FObjectCapacity; ++i) DropObject(i, false, none);
    return;
  }
  // A child whose bit is clear is absent or empty already: a set that keeps its emptied nodes
  // need not walk every node it ever made.
  int32_t i = 0;
  while (FBitmap.NextBitSet(i)) ReleaseNode(i);
  FBitmap.ClearBits();
}

// Follows set bits only, so emptied nodes kept for reuse are not searched.
bool TCairnSparseBitmapNode::HasObjects() const {
  if (IsLeaf()) {
    for (int32_t i = 0; i < FObjectCapacity; ++i)
      if (ObjectAt(i)) return true;
    return false;
  }
  int32_t index = 0;
  while (FBitmap.NextBitSet(index))
    if (Child(index)->HasObjects()) return true;
  return false;
}

// Expects an empty node: it adds the source's objects but removes none. Objects are shared as
// references, which is why an owning node refuses them.
void TCairnSparseBitmapNode::CopyFrom(const TCairnSparseBitmapNode& Source) {
  FBitmap.Assign(Source.FBitmap);
  if (IsLeaf()) {
    for (int32_t i = 1; i < Source.FObjectCapacity; ++i) {
      TCairnBaseObject* object = Source.ObjectAt(i);
      if (!object) continue;
      // Two owners would free the same object twice.
      if (FOwnsObjects)
        throw std::logic_error("a sparse bitmap that owns its objects cannot share them");
      StoreReference(i, object);
    }
    return;
  }
  int32_t index = 0;
  while (Source.FBitmap.NextBitSet(index)) EnsureNode(index)->CopyFrom(*Source.Child(index));
}

void TCairnSparseBitmapNode::CopyOver(const TCairnSparseBitmapNode& Source) {
  if (IsLeaf()) {
    // Copying the bitmap alone would leave the old objects in their slots.
    Clear();
    CopyFrom(Source);
    return;
  }
  // The children the source lacks go as Clear lets them go; those both have are copied over in
  // place instead of being freed and made again.
  for (int32_t i = 0; i < static_cast<int32_t>(FNodes.size()); ++i)
    if (FNodes[i] && !Source.FBitmap.BitSet(i)) ReleaseNode(i);
  // The bits may now name children that do not exist yet; the loop below makes them.
  FBitmap.Assign(Source.FBitmap);
  int32_t index = 0;
  while (Source.FBitmap.NextBitSet(index)) EnsureNode(index)->CopyOver(*Source.Child(index));
}

// Before is the number of positions in front of this node. Words must come in zeroed, since the
// parts of absent children are not written.
void TCairnSparseBitmapNode::FillWords(std::span<uint32_t> Words, int64_t Before) const {
  if (IsLeaf()) {
    // A leaf starts on a word: its 256 positions are its eight words.
    const std::span<const uint32_t> own = FBitmap.Words();
    // A leaf after 512 positions starts at word 16.
    const auto first = static_cast<size_t>(Before / 32);
    for (size_t i = 0; i < own.size() && first + i < Words.size(); ++i) Words[first + i] = own[i];
    return;
  }
  const int64_t span = ChildSpan(FLevel);
  const auto end = static_cast<int64_t>(Words.size()) * 32;
  int32_t index = 0;
  while (FBitmap.NextBitSet(index)) {
    const int64_t before = Before + span * (index - 1);
    // Children come in ascending order, so the first one past the end finishes the copy.
    if (before >= end) return;
    if (const TCairnSparseBitmapNode* child = Child(index)) child->FillWords(Words, before);
  }
}

// Walks the slots rather than the bits, so emptied nodes kept for reuse count too.
int32_t TCairnSparseBitmapNode::NodeCount() const {
  int32_t count = 1;
  for (const auto& child : FNodes)
    if (child) count += child->NodeCount();
  return count;
}

// ---------------------------------------------------------------------------------------------
// TCairnSparseBitmap

namespace {

// Shared by all threads. Relaxed order is enough because only the uniqueness of each number
// matters. The first bitmap gets 1.
std::atomic<uint64_t> SparseBitmapsMade{0};

}  // namespace

// InitialLevel fixes the reach of the tree: level 3 is a single leaf of 256 positions, and level 2
// has 256 leaves for 65,536.
TCairnSparseBitmap::TCairnSparseBitmap(bool Minimal, bool OwnsObjects, int32_t InitialLevel)
    : FMinimal(Minimal),
      FOwnsObjects(OwnsObjects),
      FIdentity(SparseBitmapsMade.fetch_add(1, std::memory_order_relaxed) + 1),
      FRootNode(
          std::make_unique<TCairnSparseBitmapNode>(InitialLevel, nullptr, Minimal, OwnsObjects)) {}

TCairnSparseBitmap::~TCairnSparseBitmap() = default;

// The highest usable position: the count, or what the tree can address if that is less. A negative
// count gives 0.
int64_t TCairnSparseBitmap::Limit() const {
  return std::min<int64_t>(std::max(FBitCount, 0),
                           TCairnSparseBitmapNode::NodeSpan(FRootNode->Level()));
}

// A finger with FLeafBefore at 256 holds positions 257 to 512.
bool TCairnSparseBitmap::FingerHolds(int64_t Position) const {
  return FLeaf != nullptr && Position > FLeafBefore &&
         Position <= FLeafBefore + TCairnSparseBitmapNode::NodeBits;
}

// Moves the finger to the leaf it finds, so even const lookups change the object. When the path
// does not exist it returns null and leaves the finger where it was.
const TCairnSparseBitmapNode* TCairnSparseBitmap::LeafOf(int64_t Position) const {
  if (FingerHolds(Position)) return FLeaf;
  // Each level's child index is the position's byte at that level.
  TCairnSparseBitmapNode* node = FRootNode.get();
  int64_t before = 0;
  while (node->FLevel < TCairnSparseBitmapNode::LeafLevel) {
    const int32_t shift = 8 * (TCairnSparseBitmapNode::LeafLevel - node->FLevel);
    const auto index = static_cast<int32_t>((Position - before - 1) >> shift) + 1;
    if (!node->FBitmap.BitSet(index)) return nullptr;
    before += static_cast<int64_t>(index - 1) << shift;
    node = node->FNodes[static_cast<size_t>(index)].get();  // a set bit has its child
  }
  FLeaf = node;
  FLeafBefore = before;
  return node;
}

// Tries the cheapest source first: the short list, then the flat copy once enough lookups have
// been made, then the tree.
bool TCairnSparseBitmap::TreeBitSet(int32_t Position) const {
  if (Position < 1 || Position > Limit()) return false;
  // The few positions ReplaceWithListedBits left are all the tree holds.
  if (FListedKnown)
    return std::find(FListed.begin(), FListed.begin() + static_cast<std::ptrdiff_t>(FListedCount),
                     Position) != FListed.begin() + static_cast<std::ptrdiff_t>(FListedCount);
  if (FFlatLookups && FFlat.empty()) {
    // The copy costs about a lookup for every few hundred positions, made once a walk has asked
    // that many; a set too large for a few megabytes keeps its tree.
    constexpr int64_t MaxFlatPositions = int64_t{1} << 25;
    const int64_t limit = Limit();
    // A limit of 100,000 builds the copy at the 422nd lookup (390 + 32). The largest limit allowed
    // takes 4 MiB.
    if (limit <= MaxFlatPositions && ++FFlatAsks >= limit / 256 + 32) {
      FFlat.assign(static_cast<size_t>((limit + 31) / 32), 0);
      FRootNode->FillWords(FFlat, 0);
      // The copy is filled now, so this branch is not entered a second time.
      return BitSet(Position);
    }
  }
  const TCairnSparseBitmapNode* leaf = LeafOf(Position);
  return leaf != nullptr && leaf->FBitmap.BitSet(static_cast<int32_t>(Position - FLeafBefore));
}

// Goes to the tree even when a flat copy exists, because the copy holds no objects.
bool TCairnSparseBitmap::BitSet(int32_t Position, TCairnBaseObject*& Object) const {
  Object = nullptr;
  if (Position < 1 || Position > Limit()) return false;
  const TCairnSparseBitmapNode* leaf = LeafOf(Position);
  // Means something only when the leaf was found; otherwise FLeafBefore still belongs to another
  // leaf.
  const auto p = static_cast<int32_t>(Position - FLeafBefore);
  if (leaf == nullptr || !leaf->FBitmap.BitSet(p)) return false;
  Object = leaf->ObjectAt(p);
  return true;
}

void TCairnSparseBitmap::SetBit(int32_t Position) {
  DropFlat();
  if (Position < 1 || Position > Limit()) return;
  // The finger can stay: setting a bit frees no node, and growing a slot array moves the pointers
  // to the nodes, not the nodes.
  FRootNode->SetBit(Position);
}

// Positions in any order work, but neighbours in the list that share a leaf are set without a new
// walk from the root, so ascending lists are fastest.
void TCairnSparseBitmap::SetListedBits(std::span<const int32_t> Positions) {
  DropFlat();
  const int64_t limit = Limit();
  TCairnSparseBitmapNode* leaf = nullptr;
  int64_t before = 0;  // the position just before the leaf's first
  for (const int32_t position : Positions) {
    if (position < 1 || position > limit) continue;
    if (leaf != nullptr && position > before &&
        position <= before + TCairnSparseBitmapNode::NodeBits) {
      // The leaf already holds a position, so the bits above it are set.
      leaf->SetBit(position - before);
      continue;
    }
    int64_t p = position;
    leaf = FRootNode->SetBitInLeaf(p);
    // For position 300, p comes back as 44 and the leaf starts after 256.
    before = position - p;
  }
}

// Takes no account of the limit, so it also reaches positions that the count now hides.
void TCairnSparseBitmap::ClearKnownBit(int64_t Position) {
  std::array<std::pair<TCairnSparseBitmapNode*, int32_t>, TCairnSparseBitmapNode::LeafLevel + 1>
      path;
  size_t depth = 0;
  TCairnSparseBitmapNode* node = FRootNode.get();
  int64_t p = Position;
  while (!node->IsLeaf()) {
    int32_t index;
    node->SplitPosition(p, index);
    // A position listed twice may have lost its path already when it comes up again.
    if (!node->FBitmap.BitSet(index)) return;
    path[depth++] = {node, index};
    node = node->FNodes[static_cast<size_t>(index)].get();  // a set bit has its child
  }
  std::unique_ptr<TCairnBaseObject> none;
  node->DropObject(static_cast<int32_t>(p), false, none);
  node->FBitmap.ClearBit(static_cast<int32_t>(p));
  while (depth > 0 && node->Empty()) {
    const auto [upper, child] = path[--depth];
    // A kept node that lost its last position is empty already; a leaf with object slots is
    // emptied as a clear of the whole set would.
    if (FMinimal || (node->IsLeaf() && node->FObjectCapacity > 0)) upper->ReleaseNode(child);
    upper->FBitmap.ClearBit(child);
    // The child may have been freed by now, so the next test is made on the node above.
    node = upper;
  }
}

// Clears just the positions left by the last call instead of the whole set, as long as they are
// known. Returns how many positions lay within the limit; one listed twice counts twice.
int32_t TCairnSparseBitmap::ReplaceWithListedBits(std::span<const int32_t> Positions) {
  // The known positions are cleared in the tree even where a count lowered since hides them.
  if (!FListedKnown) {
    ClearBits();
  } else if (FMinimal) {
    for (size_t i = 0; i < FListedCount; ++i) ClearKnownBit(FListed[i]);
  } else {
    // They are all the set holds: every node on their paths ends empty, and stays for reuse.
    for (size_t i = 0; i < FListedCount; ++i) {
      TCairnSparseBitmapNode* node = FRootNode.get();
      int64_t p = FListed[i];
      while (node != nullptr && !node->IsLeaf()) {
        int32_t index;
        node->SplitPosition(p, index);
        // Clearing the bit before the rest of the child is empty is fine here, because each
        // remaining position is in the list and gets its turn. Child goes by the slot, so a later
        // position still finds this path.
        node->FBitmap.ClearBit(index);
        node = node->Child(index);
      }
      if (node == nullptr) continue;
      if (node->FObjectCapacity > 0) {
        node->Clear();
      } else {
        node->FBitmap.ClearBit(static_cast<int32_t>(p));
      }
    }
  }
  // The clears above may have freed the finger's leaf.
  FLeaf = nullptr;
  DropFlat();
  const int64_t limit = Limit();
  int32_t set = 0;
  for (const int32_t position : Positions) {
    if (position < 1 || position > limit) continue;
    TCairnSparseBitmapNode* node = FRootNode.get();
    int64_t p = position;
    while (!node->IsLeaf()) {
      int32_t index;
      node->SplitPosition(p, index);
      node->FBitmap.SetBit(index);
      node = node->EnsureNode(index);
    }
    node->FBitmap.SetBit(static_cast<int32_t>(p));
    // Positions past the list's capacity are still counted, and that count shows below that the
    // list is incomplete.
    if (static_cast<size_t>(set) < MaxKnownListed) FListed[static_cast<size_t>(set)] = position;
    ++set;
  }
  FListedCount = static_cast<size_t>(set);
  FListedKnown = FListedCount <= MaxKnownListed;
  return set;
}

// The object stays the caller's; a reference already stored is overwritten without being freed.
// The mode is checked before the range, so wrong use raises for any position.
void TCairnSparseBitmap::SetBit(int32_t Position, TCairnBaseObject* Object) {
  DropFlat();
  if (FOwnsObjects)
    throw std::logic_error("a sparse bitmap that owns its objects takes them as unique_ptr");
  if (Position < 1 || Position > Limit()) return;
  FRootNode->SetBit(Position);
  FRootNode->StoreReference(Position, Object);
}

std::unique_ptr<TCairnBaseObject> TCairnSparseBitmap::SetBit(
    int32_t Position, std::unique_ptr<TCairnBaseObject> Object, bool FreeStoredObject) {
  DropFlat();
  if (!FOwnsObjects)
    throw std::logic_error("a sparse bitmap that does not own its objects takes references");
  // Out of range, the object goes back to the caller instead of being lost.
  if (Position < 1 || Position > Limit()) return Object;
  FRootNode->SetBit(Position);
  std::unique_ptr<TCairnBaseObject> old = FRootNode->StoreOwned(Position, std::move(Object));
  // The result is then null, so a caller that wants the former object must pass false.
  if (FreeStoredObject) old.reset();
  return old;
}

// Returns the stored object only if the set owns it and FreeStoredObject is false; otherwise null.
std::unique_ptr<TCairnBaseObject> TCairnSparseBitmap::ClearBit(int32_t Position,
                                                               bool FreeStoredObject) {
  DropFlat();
  std::unique_ptr<TCairnBaseObject> kept;
  if (Position < 1 || Position > Limit()) return kept;
  const bool keep = FOwnsObjects && !FreeStoredObject;
  if (FingerHolds(Position)) {
    const auto p = static_cast<int32_t>(Position - FLeafBefore);
    FLeaf->DropObject(p, keep, kept);
    FLeaf->FBitmap.ClearBit(p);
    // While the leaf still holds positions, nothing above it changes and no walk from the root is
    // needed.
    if (!FLeaf->Empty()) return kept;
    // The leaf is empty now: the nodes above let it go as a clear from the top does.
    FLeaf = nullptr;
    std::unique_ptr<TCairnBaseObject> none;
    // The bit is clear already, but those above are still set: the walk reaches the empty leaf and
    // releases it on the way back. The object was taken out before, so there is none left to drop.
    FRootNode->ClearBit(Position, false, none);
    return kept;
  }
  FRootNode->ClearBit(Position, keep, kept);
  // A node the clear let go may be the finger's; the leaf of the position, where it stayed, is
  // where the next clear of a walk lies mostly.
  FLeaf = nullptr;
  // Called for its effect on the finger. If the leaf is gone, the finger stays null.
  LeafOf(Position);
  return kept;
}

int32_t TCairnSparseBitmap::TotalBitsSet() const {
  return static_cast<int32_t>(std::min<int64_t>(FRootNode->TotalBitsSet(), INT32_MAX));
}

// Position changes only on success. If the finger's leaf has nothing further, the search starts
// again from the root and moves the finger to where it ends.
bool TCairnSparseBitmap::FindNext(int32_t& Position, TCairnBaseObject** Object) const {
  const int64_t limit = Limit();
  if (Position >= limit) return false;
  const int64_t from = std::max(Position, 0);
  int64_t found = 0;
  if (FingerHolds(from + 1)) {
    // A walk's next position lies in the leaf of its last one mostly.
    auto p = static_cast<int32_t>(from - FLeafBefore);
    if (FLeaf->FBitmap.NextBitSet(p)) {
      found = FLeafBefore + p;
      // The tree may hold positions past a lowered count; they end the walk.
      if (found > limit) return false;
      Position = static_cast<int32_t>(found);
      if (Object) *Object = FLeaf->ObjectAt(p);
      return true;
    }
  }
  const TCairnSparseBitmapNode* leaf = nullptr;
  int64_t leafBefore = 0;
  if (!FRootNode->NextSetInLeaf(from, found, Object, leaf, leafBefore)) return false;
  // The node belongs to this set's own tree, and ClearBit later writes through the finger.
  FLeaf = const_cast<TCairnSparseBitmapNode*>(leaf);
  FLeafBefore = leafBefore;
  if (found > limit) return false;
  Position = static_cast<int32_t>(found);
  return true;
}

bool TCairnSparseBitmap::FindPrior(int32_t& Position, TCairnBaseObject** Object) const {
  if (Position <= 0) return false;
  int64_t found;
  // The cut to the limit plus 1 keeps the last position in reach and hides any beyond it.
  if (!FRootNode->PriorSet(std::min<int64_t>(Position, Limit() + 1), found, Object)) return false;
  Position = static_cast<int32_t>(found);
  return true;
}

bool TCairnSparseBitmap::NextBitSet(int32_t& Position) const {
  return FindNext(Position, nullptr);
}

bool TCairnSparseBitmap::NextBitSet(int32_t& Position, TCairnBaseObject*& Object) const {
  Object = nullptr;
  return FindNext(Position, &Object);
}

bool TCairnSparseBitmap::NextBitClear(int32_t& Position) const {
  const int64_t limit = Limit();
  if (Position >= limit) return false;
  int64_t found;
  // The limit goes down into the tree, since the positions after it are clear too and must not be
  // reported.
  if (!FRootNode->NextClear(std::max(Position, 0), limit, found)) return false;
  Position = static_cast<int32_t>(found);
  return true;
}

// Unlike the flat bitmap's version, the result says whether Count reached MaxBits. With 4
// positions left and 10 wanted, it is false although Count is 4 and Position is the last one
// found.
bool TCairnSparseBitmap::NextBitsSet(int32_t& Position, int32_t& Count, int32_t MaxBits) const {
  if (Position >= Limit()) return false;
  int32_t p = Position;
  while (Count < MaxBits && FindNext(p, nullptr)) {
    Position = p;
    ++Count;
  }
  return Count >= MaxBits;
}

bool TCairnSparseBitmap::PriorBitSet(int32_t& Position) const {
  return FindPrior(Position, nullptr);
}

bool TCairnSparseBitmap::PriorBitSet(int32_t& Position, TCairnBaseObject*& Object) const {
  Object = nullptr;
  return FindPrior(Position, &Object);
}

// Stops at position 1; Position is unchanged when all before it are set.
bool TCairnSparseBitmap::PriorBitClear(int32_t& Position) const {
  if (Position <= 0) return false;
  int64_t found;
  if (!FRootNode->PriorClear(std::min<int64_t>(Position, Limit() + 1), found)) return false;
  Position = static_cast<int32_t>(found);
  return true;
}

// Goes backward and, like NextBitsSet here, returns true only when MaxBits was reached.
bool TCairnSparseBitmap::PriorBitsSet(int32_t& Position, int32_t& Count, int32_t MaxBits) const {
  if (Position <= 0) return false;
  int32_t p = Position;
  while (Count < MaxBits && FindPrior(p, nullptr)) {
    Position = p;
    ++Count;
  }
  return Count >= MaxBits;
}

// All four set operations end here. The source is only read and the result is cut to this set's
// limit.
void TCairnSparseBitmap::Combine(TCairnSparseBitmapNode::TCombineOp Op,
                                 const TCairnSparseBitmap* Source) {
  DropFlat();
  const int64_t limit = Limit();
  if (limit <= 0) {
    FRootNode->Clear();
    FLeaf = nullptr;
    return;
  }
  if (Source == this) {  // A and A, A or A: A, cut to the count
    Op = TCairnSparseBitmapNode::coOr;
    Source = nullptr;
  }
  if (Source && Source->FRootNode->Level() != FRootNode->Level()) {
    // Trees of different shapes: position by position.
    if (Op == TCairnSparseBitmapNode::coAnd) {
      // Clearing during the walk is allowed because each step searches afresh from p and ClearBit
      // resets the finger when it frees nodes.
      int32_t p = 0;
      while (NextBitSet(p))
        if (!Source->BitSet(p)) ClearBit(p);
    } else {
      int32_t p = 0;
      while (p < limit && Source->NextBitSet(p)) SetBit(p);
    }
    // The work is done by now; an OR without a source only cuts the tree to the limit.
    Source = nullptr;
    Op = TCairnSparseBitmapNode::coOr;
  }
  FRootNode->Combine(Op, Source ? Source->FRootNode.get() : nullptr, limit);
  // The operation may have released the finger's leaf.
  FLeaf = nullptr;
}

void TCairnSparseBitmap::AndBits(const TCairnSparseBitmap& Source) {
  Combine(TCairnSparseBitmapNode::coAnd, &Source);
}

void TCairnSparseBitmap::OrBits(const TCairnSparseBitmap& Source) {
  Combine(TCairnSparseBitmapNode::coOr, &Source);
}

void TCairnSparseBitmap::NotBits() {
  Combine(TCairnSparseBitmapNode::coNot, nullptr);
}

// Fills every leaf up to the limit, so the tree is no longer sparse: a count of 1,000,000 takes
// 3,907 leaves. NotBits on an empty set costs the same.
void TCairnSparseBitmap::SetBits() {
  Combine(TCairnSparseBitmapNode::coSet, nullptr);
}

void TCairnSparseBitmap::ClearBits() {
  DropFlat();
  FRootNode->Clear();
  FLeaf = nullptr;
}

void TCairnSparseBitmap::Assign(const TCairnSparseBitmap& Source) {
  if (&Source == this) return;
  DropFlat();
  // Checked before the positions and the count change, so a refused copy leaves them as they were.
  if (FOwnsObjects && Source.FRootNode->HasObjects())
    throw std::logic_error("a sparse bitmap that owns its objects cannot share them");
  FBitCount = Source.FBitCount;
  FLeaf = nullptr;
  // A root of another level cannot take the copy in place, so a new one is made in this set's own
  // modes. With equal levels the existing nodes are reused.
  if (Source.FRootNode->Level() != FRootNode->Level()) {
    FRootNode = std::make_unique<TCairnSparseBitmapNode>(Source.FRootNode->Level(), nullptr,
                                                         FMinimal, FOwnsObjects);
    FRootNode->CopyFrom(*Source.FRootNode);
  } else {
    FRootNode->CopyOver(*Source.FRootNode);
  }
}

int32_t TCairnSparseBitmap::NodeCount() const {
  return FRootNode->NodeCount();
}

bool TCairnSparseBitmap::Empty() const {
  return FRootNode->Empty();
}

// Exchanges the roots without copying, and the objects go with their trees. It refuses when the
// modes or counts differ, since those stay with each set; the levels may differ because each root
// carries its own.
bool TCairnSparseBitmap::SwapPositions(TCairnSparseBitmap& Other) {
  if (&Other == this || Other.FMinimal != FMinimal || Other.FOwnsObjects != FOwnsObjects ||
      Other.FBitCount != FBitCount)
    return false;
  DropFlat();
  Other.DropFlat();
  std::swap(FRootNode, Other.FRootNode);
  // Each finger points into the tree that the other set holds now.
  FLeaf = nullptr;
  Other.FLeaf = nullptr;
  return true;
}

}  // namespace cairn

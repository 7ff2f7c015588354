#pragma once
// Bit sets over positions 1 to a bit count: a plain array of 32-bit words, and a sparse set for
// large, thin sets of record numbers (record locks, filter and range results) whose empty parts
// take no memory.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/support/base_object.h"

namespace cairn {

// The words of a bitmap: up to InlineWords of them in the object itself, so that the 256-bit
// nodes of a sparse set take no allocation of their own; more go to the heap.
class TCairnBitmapWords {
 public:
  static constexpr size_t InlineWords = 8;

  size_t size() const { return FSize; }
  uint32_t* data() { return FOnHeap ? FHeap.data() : FInline.data(); }
  const uint32_t* data() const { return FOnHeap ? FHeap.data() : FInline.data(); }
  uint32_t& operator[](size_t Index) { return data()[Index]; }
  uint32_t operator[](size_t Index) const { return data()[Index]; }
  uint32_t* begin() { return data(); }
  uint32_t* end() { return data() + FSize; }
  // Words added take Value; the words kept keep theirs.
  void resize(size_t Count, uint32_t Value) {
    if (!FOnHeap && Count <= InlineWords) {
      for (size_t I = FSize; I < Count; ++I) FInline[I] = Value;
      FSize = Count;
      return;
    }
    if (!FOnHeap) {
      FHeap.assign(FInline.begin(), FInline.begin() + FSize);
      FOnHeap = true;
    }
    FHeap.resize(Count, Value);
    FSize = Count;
  }

 private:
  std::array<uint32_t, InlineWords> FInline{};
  std::vector<uint32_t> FHeap;
  size_t FSize = 0;
  bool FOnHeap = false;
};

// Position p is bit (p - 1) mod 32 of word (p - 1) div 32. The bits of the last word beyond
// BitCount are always clear. Positions outside 1 to BitCount are never touched: BitSet answers
// false for them and SetBit and ClearBit ignore them.
class TCairnBitmap : public TCairnBaseObject {
 public:
  TCairnBitmap() = default;
  explicit TCairnBitmap(int32_t ABitCount) { SetBitCount(ABitCount); }
  TCairnBitmap(const TCairnBitmap& Source) : TCairnBaseObject() { Assign(Source); }
  TCairnBitmap& operator=(const TCairnBitmap& Source) {
    Assign(Source);
    return *this;
  }

  int32_t BitCount() const { return FBitCount; }
  // A shrink drops the positions beyond the new count, a growth adds clear ones. A negative count
  // counts as 0.
  void SetBitCount(int32_t Value);

  int32_t WordCount() const { return FWordCount; }
  int32_t Capacity() const { return FCapacity; }
  int64_t AllocatedBitCount() const { return FAllocatedBitCount; }
  int32_t EdgeBitCount() const { return FEdgeBitCount; }

  // Inline: the lookups of a walk over a sparse set end here at every level of its tree.
  bool BitSet(int32_t Position) const {
    if (Position < 1 || Position > FBitCount) return false;
    const uint32_t index = static_cast<uint32_t>(Position - 1);
    return (FBitmap[index >> 5] >> (index & 31)) & 1;
  }
  void SetBit(int32_t Position);
  void ClearBit(int32_t Position);
  // The words, position 1 in bit 0 of the first.
  std::span<const uint32_t> Words() const {
    return {FBitmap.data(), static_cast<size_t>(FWordCount)};
  }

  int32_t TotalBitsSet() const;
  bool AnyBitSet() const;

  // The first set (clear) position after Position, at most BitCount; Position 0 starts before the
  // first. False, Position unchanged, when there is none.
  bool NextBitSet(int32_t& Position) const;
  bool NextBitClear(int32_t& Position) const;
  // Moves Position over the set positions after it, adding 1 to Count for each, until Count
  // reaches MaxBits; true when at least one position was found in this call.
  bool NextBitsSet(int32_t& Position, int32_t& Count, int32_t MaxBits) const;

  // The last set (clear) position before Position (at most BitCount + 1); false when Position <= 1
  // or there is none.
  bool PriorBitSet(int32_t& Position) const;
  bool PriorBitClear(int32_t& Position) const;
  bool PriorBitsSet(int32_t& Position, int32_t& Count, int32_t MaxBits) const;

  // Word by word over this bitmap's positions; the source counts as clear beyond its own count.
  void AndBits(const TCairnBitmap& Source);
  void OrBits(const TCairnBitmap& Source);
  void XorBits(const TCairnBitmap& Source);
  void NotBits();
  void ClearBits();
  void SetBits();

  // Takes the source's bit count and its words.
  void Assign(const TCairnBitmap& Source);

 private:
  uint32_t EdgeMask() const {
    return FEdgeBitCount == 0 ? ~uint32_t{0} : (uint32_t{1} << FEdgeBitCount) - 1;
  }
  void ClearEdge();
  uint32_t SourceWord(const TCairnBitmap& Source, int32_t Index) const {
    return Index < Source.FWordCount ? Source.FBitmap[Index] : 0;
  }

  TCairnBitmapWords FBitmap;  // FCapacity words, those from FWordCount on zero
  int32_t FWordCount = 0;
  int32_t FCapacity = 0;
  int32_t FBitCount = 0;
  int64_t FAllocatedBitCount = 0;  // FWordCount * 32, which passes 2^31 - 1 for the largest counts
  int32_t FEdgeBitCount = 0;
};

// One node of the sparse set's tree: level 0 is the root, level 3 the leaves. A leaf has a bit per
// position (1 to 256) and may store an object with each set position; an inner node has bit i set
// when child i holds at least one position. A child whose bit is clear is absent or empty.
class TCairnSparseBitmapNode : public TCairnBaseObject {
 public:
  static constexpr int32_t LeafLevel = 3;
  static constexpr int32_t NodeBits = 256;

  TCairnSparseBitmapNode(int32_t ALevel, TCairnSparseBitmapNode* AUpperNode, bool AMinimal,
                         bool AOwnsObjects);
  ~TCairnSparseBitmapNode() override;
  TCairnSparseBitmapNode(const TCairnSparseBitmapNode&) = delete;
  TCairnSparseBitmapNode& operator=(const TCairnSparseBitmapNode&) = delete;

  // Positions covered by one child of a node of the level, and by the node itself.
  static int64_t ChildSpan(int32_t Level);
  static int64_t NodeSpan(int32_t Level) { return ChildSpan(Level) * NodeBits; }

  int32_t Level() const { return FLevel; }
  bool IsLeaf() const { return FLevel >= LeafLevel; }
  TCairnSparseBitmapNode* UpperNode() const { return FUpperNode; }

  // Positions are relative to the node (1 to NodeSpan).
  bool BitSet(int64_t P, TCairnBaseObject** Object) const;
  void SetBit(int64_t P);
  // Sets P and answers the leaf that holds it, P then relative to that leaf: more positions of
  // that leaf are set there without a walk from the top.
  TCairnSparseBitmapNode* SetBitInLeaf(int64_t& P);
  // Stores the object with P (P must be set); the one stored before is handed back.
  std::unique_ptr<TCairnBaseObject> StoreOwned(int64_t P, std::unique_ptr<TCairnBaseObject> Object);
  TCairnBaseObject* StoreReference(int64_t P, TCairnBaseObject* Object);
  // Clears P and empties its object slot; an owned object is freed, or handed back when Keep is
  // set. Answers whether the node became empty.
  bool ClearBit(int64_t P, bool KeepObject, std::unique_ptr<TCairnBaseObject>& Kept);

  int64_t TotalBitsSet() const;
  bool Empty() const { return !FBitmap.AnyBitSet(); }

  // Searches within the node: the first set position after P (0 <= P), the last before P
  // (P <= NodeSpan + 1), the first clear one after P up to Limit, the last clear one before P.
  bool NextSet(int64_t P, int64_t& Found, TCairnBaseObject** Object) const;
  // NextSet that also answers the leaf holding the position found and the position just
  // before that leaf's first.
  bool NextSetInLeaf(int64_t P, int64_t& Found, TCairnBaseObject** Object,
                     const TCairnSparseBitmapNode*& Leaf, int64_t& LeafBefore) const;
  bool PriorSet(int64_t P, int64_t& Found, TCairnBaseObject** Object) const;
  bool NextClear(int64_t P, int64_t Limit, int64_t& Found) const;
  bool PriorClear(int64_t P, int64_t& Found) const;

  // Copies the node's positions into Words, a plain bitmap from position 1 on in which the
  // node's first position follows Before; the words past its end stay untouched.
  void FillWords(std::span<uint32_t> Words, int64_t Before) const;

  enum TCombineOp { coAnd, coOr, coNot, coSet };
  // Combines positions 1 to N (1 <= N <= NodeSpan) with the source node (null: an empty source);
  // positions beyond N end clear. Answers whether any position remains set.
  bool Combine(TCombineOp Op, const TCairnSparseBitmapNode* Source, int64_t N);

  // Empties the node: objects freed when owned, children released.
  void Clear();
  // Makes this node an exact copy of the source (bits and object references).
  void CopyFrom(const TCairnSparseBitmapNode& Source);
  // The same copy over a node that may hold positions already.
  void CopyOver(const TCairnSparseBitmapNode& Source);
  bool HasObjects() const;
  int32_t NodeCount() const;

 private:
  friend class TCairnSparseBitmap;
  // Child index (1 to 256) and the position within it: P = 0 is before the start of child 1.
  // Inline, as the lookups and the listed replacements split on every level.
  void SplitPosition(int64_t& P, int32_t& Index) const {
    if (P <= 0) {
      Index = 1;
      P = 0;
      return;
    }
    // The spans are powers of NodeBits: shifts instead of divisions.
    const int32_t shift = 8 * (LeafLevel - std::clamp(FLevel, 0, LeafLevel));
    const int64_t before = (P - 1) >> shift;
    Index = static_cast<int32_t>(before + 1);
    P -= before << shift;
  }
  TCairnSparseBitmapNode* Child(int32_t Index) const {
    return Index < static_cast<int32_t>(FNodes.size()) ? FNodes[Index].get() : nullptr;
  }
  TCairnSparseBitmapNode* EnsureNode(int32_t Index) {
    if (TCairnSparseBitmapNode* child = Child(Index)) return child;  // kept empty when not minimal
    return MakeNode(Index);
  }
  TCairnSparseBitmapNode* MakeNode(int32_t Index);
  // Freed when minimal, else emptied for reuse.
  void ReleaseNode(int32_t Index);
  void EnsureObjectSlot(int32_t Index);
  TCairnBaseObject* ObjectAt(int32_t Index) const;
  void DropObject(int32_t Index, bool KeepObject, std::unique_ptr<TCairnBaseObject>& Kept);
  void DropObjectsOfClearBits();

  int32_t FLevel;
  TCairnBitmap FBitmap;
  TCairnSparseBitmapNode* FUpperNode;
  bool FMinimal;
  bool FOwnsObjects;
  std::vector<std::unique_ptr<TCairnSparseBitmapNode>> FNodes;  // child i at index i
  int32_t FNumNodes = 0;
  int32_t FNodeCapacity = 0;
  // Leaf: the object stored with position i at index i; only the vector matching FOwnsObjects
  // is used.
  std::vector<std::unique_ptr<TCairnBaseObject>> FOwnedObjects;
  std::vector<TCairnBaseObject*> FObjects;
  int32_t FNumObjects = 0;
  int32_t FObjectCapacity = 0;
};

// A set of positions 1 to BitCount kept as a tree of 256-position nodes. Objects may be stored
// with set positions; a set that owns its objects takes them as unique_ptr, one that does not
// takes references. An owning set is never filled with references from another set.
//
// Threads: even the const searches and lookups move the set's finger (the leaf last reached),
// so a set is used by one thread at a time, as a cursor's bitmaps are.
class TCairnSparseBitmap : public TCairnBaseObject {
 public:
  explicit TCairnSparseBitmap(bool Minimal = true, bool OwnsObjects = true,
                              int32_t InitialLevel = 0);
  ~TCairnSparseBitmap() override;
  TCairnSparseBitmap(const TCairnSparseBitmap&) = delete;
  TCairnSparseBitmap& operator=(const TCairnSparseBitmap&) = delete;

  // Set by the owner, usually to the record count. Positions beyond what the root covers
  // (2^32 for a level 0 root) are out of range whatever the count says.
  int32_t BitCount() const { return FBitCount; }
  // A new count shows or hides positions, so it counts as a change of the set.
  void SetBitCount(int32_t Value) {
    if (Value != FBitCount) ++FChanges;
    FBitCount = Value;
  }

  bool Minimal() const { return FMinimal; }
  bool OwnsObjects() const { return FOwnsObjects; }

  // Inline for a set with flat lookups that has its copy: a read of one word.
  bool BitSet(int32_t Position) const {
    if (!FFlat.empty() && Position >= 1 && Position <= FBitCount) {
      const auto Index = static_cast<uint32_t>(Position - 1);
      if ((Index >> 5) < FFlat.size()) return (FFlat[Index >> 5] >> (Index & 31)) & 1;
    }
    return TreeBitSet(Position);
  }
  bool BitSet(int32_t Position, TCairnBaseObject*& Object) const;
  // Lookups through a flat copy of the positions: once BitSet has been asked often enough since
  // the last change (a walk asking for record after record), the tree is copied into one bit
  // per position, and each later BitSet reads a word instead of walking down the tree; any
  // change drops the copy. Off by default: the copy is made inside a const lookup, so only a
  // set that one thread at a time reads and changes (a cursor's) may have it.
  void SetFlatLookups(bool Value) {
    FFlatLookups = Value;
    DropFlat();
  }

  // Out of range: ignored.
  void SetBit(int32_t Position);
  // Each position of the list (out of range ones ignored); cheaper than a SetBit each when
  // neighbours follow each other, as the record numbers of an index range often do.
  void SetListedBits(std::span<const int32_t> Positions);
  // Leaves just the listed positions set (they are distinct; out of range ones ignored) and
  // answers how many are. When the last change of the set was such a replacement of a few
  // positions, only those are cleared, not the whole tree walked: a filter that finds one record
  // again and again moves its bit each time.
  int32_t ReplaceWithListedBits(std::span<const int32_t> Positions);
  // Non-owning set: sets the position and stores the reference with it.
  void SetBit(int32_t Position, TCairnBaseObject* Object);
  // Owning set: sets the position and stores the object with it. The object stored there before
  // is freed when FreeStoredObject is set, else handed back; out of range, the new object is
  // handed back.
  std::unique_ptr<TCairnBaseObject> SetBit(int32_t Position,
                                           std::unique_ptr<TCairnBaseObject> Object,
                                           bool FreeStoredObject);
  // Clears the position and empties its object slot. An owned object is freed when
  // FreeStoredObject is set, else handed back.
  std::unique_ptr<TCairnBaseObject> ClearBit(int32_t Position, bool FreeStoredObject = true);

  int32_t TotalBitsSet() const;

  bool NextBitSet(int32_t& Position) const;
  bool NextBitSet(int32_t& Position, TCairnBaseObject*& Object) const;
  bool NextBitClear(int32_t& Position) const;
  // True only when Count reached MaxBits; otherwise false with Position at the last set position
  // found (unchanged when none).
  bool NextBitsSet(int32_t& Position, int32_t& Count, int32_t MaxBits) const;
  bool PriorBitSet(int32_t& Position) const;
  bool PriorBitSet(int32_t& Position, TCairnBaseObject*& Object) const;
  bool PriorBitClear(int32_t& Position) const;
  bool PriorBitsSet(int32_t& Position, int32_t& Count, int32_t MaxBits) const;

  // Over positions 1 to this set's BitCount; positions beyond it end clear.
  void AndBits(const TCairnSparseBitmap& Source);
  void OrBits(const TCairnSparseBitmap& Source);
  void NotBits();
  void ClearBits();
  void SetBits();

  // Takes the source's BitCount and copies its tree: the same positions and, at the leaves, the
  // same object references. A set that owns its objects cannot share them, so copying stored
  // objects into it raises std::logic_error and leaves it unchanged.
  void Assign(const TCairnSparseBitmap& Source);

  // Nodes allocated, the root included: the memory the set takes.
  int32_t NodeCount() const;

  // Whether no position is set.
  bool Empty() const;
  // Which set this is (no two sets of the process share a number, also when one takes the
  // memory of another gone) and how many changes it has had: a set whose number and change
  // count are what they were holds the positions it held then.
  uint64_t Identity() const { return FIdentity; }
  uint64_t ChangeCount() const { return FChanges; }
  // Trades positions (and stored objects) with Other, each keeping its BitCount; both count a
  // change. False, nothing traded, unless both are alike (minimal, owning) with the same count.
  bool SwapPositions(TCairnSparseBitmap& Other);

 private:
  // The last position in range: BitCount, cut to what the root covers.
  int64_t Limit() const;
  void Combine(TCairnSparseBitmapNode::TCombineOp Op, const TCairnSparseBitmap* Source);
  bool FindNext(int32_t& Position, TCairnBaseObject** Object) const;
  bool FindPrior(int32_t& Position, TCairnBaseObject** Object) const;
  // BitSet through the tree, making the flat copy when it is due.
  bool TreeBitSet(int32_t Position) const;
  // Every change of the set starts here.
  void DropFlat() {
    ++FChanges;
    FFlat.clear();
    FFlatAsks = 0;
    FListedKnown = false;
  }

  // Whether the finger's leaf holds Position, and that leaf (from the finger, else down the tree,
  // the finger then moved to it); null when no leaf holds the position.
  bool FingerHolds(int64_t Position) const;
  // Clears a position known to be set, letting go the nodes it leaves empty as ClearBits would;
  // the finger is left for the caller to drop.
  void ClearKnownBit(int64_t Position);
  const TCairnSparseBitmapNode* LeafOf(int64_t Position) const;

  int32_t FBitCount = 0;
  bool FMinimal;
  bool FOwnsObjects;
  uint64_t FIdentity;
  uint64_t FChanges = 0;
  std::unique_ptr<TCairnSparseBitmapNode> FRootNode;
  // The leaf a lookup, a search or a clear last reached, and the position just before its first:
  // a walk's next positions lie there mostly, and are found without going down the tree again.
  // Everything that may let a node go drops it; setting positions makes nodes only.
  mutable TCairnSparseBitmapNode* FLeaf = nullptr;
  mutable int64_t FLeafBefore = 0;
  bool FFlatLookups = false;
  // The flat copy (empty while there is none) and the lookups asked of the tree since the last
  // change.
  mutable std::vector<uint32_t> FFlat;
  mutable int64_t FFlatAsks = 0;
  // The positions ReplaceWithListedBits left set, while they are all the set holds.
  static constexpr size_t MaxKnownListed = 8;
  std::array<int32_t, MaxKnownListed> FListed{};
  size_t FListedCount = 0;
  bool FListedKnown = false;
};

}  // namespace cairn

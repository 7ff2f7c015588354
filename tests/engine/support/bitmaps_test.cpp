#include "engine/support/bitmaps.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace cairn {
namespace {

// A plain reference set: Bits[p] for positions 1 to Count.
struct Reference {
  explicit Reference(int32_t ACount) : Count(ACount), Bits(ACount + 1, 0) {}
  int32_t Count;
  std::vector<uint8_t> Bits;  // 0 or 1

  int32_t Total() const {
    int32_t total = 0;
    for (int32_t q = 1; q <= Count; ++q) total += Bits[q];
    return total;
  }
};

// Answers of the four searches for every start, worked out in one sweep each way.
struct ReferenceSearches {
  explicit ReferenceSearches(const Reference& Ref)
      : Count(Ref.Count),
        NextSet(Count + 2, 0),
        NextClear(Count + 2, 0),
        PriorSet(Count + 2, 0),
        PriorClear(Count + 2, 0) {
    for (int32_t p = Count - 1; p >= 0; --p) {  // entries for "after p"
      NextSet[p] = Ref.Bits[p + 1] ? p + 1 : NextSet[p + 1];
      NextClear[p] = !Ref.Bits[p + 1] ? p + 1 : NextClear[p + 1];
    }
    for (int32_t p = 2; p <= Count + 1; ++p) {  // entries for "before p"
      PriorSet[p] = Ref.Bits[p - 1] ? p - 1 : PriorSet[p - 1];
      PriorClear[p] = !Ref.Bits[p - 1] ? p - 1 : PriorClear[p - 1];
    }
  }
  static std::optional<int32_t> Answer(const std::vector<int32_t>& Table, int32_t p) {
    if (p < 0 || p >= static_cast<int32_t>(Table.size()) || Table[p] == 0) return std::nullopt;
    return Table[p];
  }
  std::optional<int32_t> Next(int32_t p, bool Value) const {
    return Answer(Value ? NextSet : NextClear, std::max(p, 0));
  }
  std::optional<int32_t> Prior(int32_t p, bool Value) const {
    return Answer(Value ? PriorSet : PriorClear, std::min(p, Count + 1));
  }
  int32_t Count;
  std::vector<int32_t> NextSet, NextClear, PriorSet, PriorClear;
};

// Checks a set's searches from a few start points against the reference.
template <class Set>
void ExpectSearchesAgree(const Set& set, const Reference& ref, std::mt19937& random,
                         const std::string& what) {
  ASSERT_EQ(set.TotalBitsSet(), ref.Total()) << what;
  const ReferenceSearches answers(ref);
  std::uniform_int_distribution<int32_t> start(0, ref.Count + 1);
  for (int i = 0; i < 200; ++i) {
    const int32_t p = i == 0 ? 0 : i == 1 ? ref.Count + 1 : start(random);
    struct Search {
      const char* Name;
      bool (Set::*Call)(int32_t&) const;
      std::optional<int32_t> Expected;
    };
    for (const Search& s :
         {Search{"NextBitSet", &Set::NextBitSet, answers.Next(p, true)},
          Search{"NextBitClear", &Set::NextBitClear, answers.Next(p, false)},
          Search{"PriorBitSet", &Set::PriorBitSet, answers.Prior(p, true)},
          Search{"PriorBitClear", &Set::PriorBitClear, answers.Prior(p, false)}}) {
      int32_t q = p;
      const bool found = (set.*s.Call)(q);
      ASSERT_EQ(found, s.Expected.has_value()) << what << " " << s.Name << " from " << p;
      EXPECT_EQ(q, s.Expected.value_or(p)) << what << " " << s.Name << " from " << p;
    }
  }
}

void Fill(TCairnBitmap& set, Reference& ref, std::mt19937& random, int Density) {
  std::uniform_int_distribution<int32_t> percent(0, 99);
  for (int32_t p = 1; p <= ref.Count; ++p) {
    // Runs of full and empty words, and mixed ones, so that the word skipping is exercised.
    const int block = ((p - 1) / 32) % 4;
    const bool bit = block == 0 ? true : block == 1 ? false : percent(random) < Density;
    if (bit) set.SetBit(p);
    ref.Bits[p] = bit;
  }
}

// ---------------------------------------------------------------------------------------------
// TCairnBitmap

TEST(Bitmap, CountChangesKeepTheEdgeClear) {
  TCairnBitmap bitmap;
  EXPECT_EQ(bitmap.WordCount(), 0);
  bitmap.SetBitCount(33);
  EXPECT_EQ(bitmap.WordCount(), 2);
  EXPECT_EQ(bitmap.Capacity(), 8);
  EXPECT_EQ(bitmap.EdgeBitCount(), 1);
  EXPECT_EQ(bitmap.AllocatedBitCount(), 64);
  bitmap.SetBits();
  EXPECT_EQ(bitmap.TotalBitsSet(), 33);
  bitmap.SetBitCount(32);
  EXPECT_EQ(bitmap.TotalBitsSet(), 32);
  bitmap.SetBitCount(33);
  EXPECT_FALSE(bitmap.BitSet(33));
  EXPECT_EQ(bitmap.TotalBitsSet(), 32);

  bitmap.SetBitCount(257);
  EXPECT_EQ(bitmap.WordCount(), 9);
  EXPECT_EQ(bitmap.Capacity(), 16);
  bitmap.SetBitCount(40);  // a shrink drops the positions beyond, even in words kept allocated
  bitmap.SetBitCount(300);
  EXPECT_EQ(bitmap.TotalBitsSet(), 32);
  bitmap.SetBitCount(-5);
  EXPECT_EQ(bitmap.BitCount(), 0);
  EXPECT_EQ(bitmap.Capacity(), 0);
}

TEST(Bitmap, PositionsOutsideTheCountAreNeverTouched) {
  TCairnBitmap bitmap(40);
  for (int32_t p : {0, -1, 41, 64, 1000}) {
    bitmap.SetBit(p);
    EXPECT_FALSE(bitmap.BitSet(p)) << p;
  }
  EXPECT_EQ(bitmap.TotalBitsSet(), 0);
  bitmap.SetBits();
  int32_t p = 0;
  EXPECT_FALSE(bitmap.NextBitClear(p));  // all 40 set: no clear position, none beyond the count
  EXPECT_EQ(p, 0);
  bitmap.NotBits();
  EXPECT_EQ(bitmap.TotalBitsSet(), 0);
  bitmap.NotBits();
  EXPECT_EQ(bitmap.TotalBitsSet(), 40);
}

TEST(Bitmap, SearchesAgreeWithAPlainSet) {
  std::mt19937 random(7);
  for (int32_t count : {1, 31, 32, 33, 64, 200, 1000}) {
    for (int density : {0, 3, 50, 97, 100}) {
      TCairnBitmap bitmap(count);
      Reference ref(count);
      Fill(bitmap, ref, random, density);
      ExpectSearchesAgree(bitmap, ref, random,
                          "count " + std::to_string(count) + " density " + std::to_string(density));
    }
  }
}

TEST(Bitmap, CountingMovesAnswerTrueOnAnyHit) {
  TCairnBitmap bitmap(100);
  for (int32_t p : {5, 9, 70, 90}) bitmap.SetBit(p);
  int32_t p = 0, count = 0;
  EXPECT_TRUE(bitmap.NextBitsSet(p, count, 3));
  EXPECT_EQ(p, 70);
  EXPECT_EQ(count, 3);
  count = 0;
  EXPECT_TRUE(bitmap.NextBitsSet(p, count, 3));  // one hit is enough
  EXPECT_EQ(p, 90);
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(bitmap.NextBitsSet(p, count, 3));
  EXPECT_EQ(p, 90);
  p = 101;
  count = 0;
  EXPECT_TRUE(bitmap.PriorBitsSet(p, count, 2));
  EXPECT_EQ(p, 70);
  EXPECT_EQ(count, 2);
}

TEST(Bitmap, WordOperationsAgreeWithAPlainSet) {
  std::mt19937 random(11);
  for (int32_t count : {33, 96, 250}) {
    for (int32_t sourceCount : {count, count - 20, count + 40}) {
      TCairnBitmap a(count), b(sourceCount);
      Reference ra(count), rb(sourceCount);
      Fill(a, ra, random, 50);
      Fill(b, rb, random, 40);
      auto source = [&](int32_t p) { return p <= sourceCount && rb.Bits[p]; };
      struct Op {
        const char* Name;
        void (TCairnBitmap::*Call)(const TCairnBitmap&);
        bool (*Rule)(bool, bool);
      };
      for (const Op& op :
           {Op{"and", &TCairnBitmap::AndBits, [](bool x, bool y) { return x && y; }},
            Op{"or", &TCairnBitmap::OrBits, [](bool x, bool y) { return x || y; }},
            Op{"xor", &TCairnBitmap::XorBits, [](bool x, bool y) { return x != y; }}}) {
        TCairnBitmap result(a);
        (result.*op.Call)(b);
        Reference expected(count);
        for (int32_t p = 1; p <= count; ++p) expected.Bits[p] = op.Rule(ra.Bits[p], source(p));
        ExpectSearchesAgree(result, expected, random,
                            std::string(op.Name) + " " + std::to_string(sourceCount));
        result.SetBitCount(count + 64);  // nothing leaked beyond the edge
        EXPECT_EQ(result.TotalBitsSet(), expected.Total()) << op.Name;
      }
      TCairnBitmap inverted(a);
      inverted.NotBits();
      EXPECT_EQ(inverted.TotalBitsSet(), count - ra.Total());
      inverted.AndBits(a);
      EXPECT_EQ(inverted.TotalBitsSet(), 0);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TCairnSparseBitmap

TEST(SparseBitmap, LoneBitInAMillionIsFoundFromBothEnds) {
  TCairnSparseBitmap set(true, true);
  set.SetBitCount(1000000);
  set.SetBit(999999);
  int32_t p = 0;
  EXPECT_TRUE(set.NextBitSet(p));
  EXPECT_EQ(p, 999999);
  p = 1000000;
  EXPECT_TRUE(set.PriorBitSet(p));
  EXPECT_EQ(p, 999999);
  EXPECT_EQ(set.TotalBitsSet(), 1);
  p = 999999;
  EXPECT_FALSE(set.NextBitSet(p));
  EXPECT_EQ(p, 999999);
}

TEST(SparseBitmap, OutOfRangePositionsChangeNothing) {
  TCairnSparseBitmap set;
  set.SetBitCount(500);
  for (int32_t p : {0, -1, -256, 501, INT32_MAX}) {
    set.SetBit(p);
    EXPECT_FALSE(set.BitSet(p)) << p;
  }
  EXPECT_EQ(set.TotalBitsSet(), 0);
  EXPECT_EQ(set.NodeCount(), 1);
  auto object = std::make_unique<TCairnBaseObject>();
  TCairnBaseObject* raw = object.get();
  EXPECT_EQ(set.SetBit(501, std::move(object), true).get(), raw);  // handed back, not lost
}

TEST(SparseBitmap, NeighboursInDifferentLeaves) {
  TCairnSparseBitmap set;
  set.SetBitCount(100000);
  for (auto pair : {std::pair{256, 257}, std::pair{65536, 65537}}) {
    set.ClearBits();
    set.SetBit(pair.first);
    set.SetBit(pair.second);
    int32_t p = pair.first;
    EXPECT_TRUE(set.NextBitSet(p));
    EXPECT_EQ(p, pair.second);
    p = pair.second;
    EXPECT_TRUE(set.PriorBitSet(p));
    EXPECT_EQ(p, pair.first);
    p = pair.first - 1;
    EXPECT_TRUE(set.NextBitClear(p));
    EXPECT_EQ(p, pair.second + 1);
  }
}

TEST(SparseBitmap, ClearSearchesStayInsideTheCount) {
  TCairnSparseBitmap set;
  set.SetBitCount(40);
  set.SetBits();
  EXPECT_EQ(set.TotalBitsSet(), 40);
  int32_t p = 0;
  EXPECT_FALSE(set.NextBitClear(p));
  p = 41;
  EXPECT_FALSE(set.PriorBitClear(p));
  set.ClearBit(40);
  p = 1000;
  EXPECT_TRUE(set.PriorBitClear(p));
  EXPECT_EQ(p, 40);
}

TEST(SparseBitmap, NotOfAnEmptySetFillsExactlyTheCount) {
  for (bool minimal : {true, false}) {
    TCairnSparseBitmap set(minimal, true);
    set.SetBitCount(300);
    set.NotBits();
    EXPECT_EQ(set.TotalBitsSet(), 300);
    EXPECT_TRUE(set.BitSet(300));
    EXPECT_FALSE(set.BitSet(301));
    set.SetBitCount(600);  // nothing was set beyond the old count
    EXPECT_FALSE(set.BitSet(301));
    set.SetBitCount(300);
    set.NotBits();
    EXPECT_EQ(set.TotalBitsSet(), 0);
  }
}

TEST(SparseBitmap, CountingMovesAnswerTrueOnlyAtMaxBits) {
  TCairnSparseBitmap set;
  set.SetBitCount(100000);
  for (int32_t p : {5, 9, 700, 70000}) set.SetBit(p);
  int32_t p = 0, count = 0;
  EXPECT_TRUE(set.NextBitsSet(p, count, 3));
  EXPECT_EQ(p, 700);
  EXPECT_EQ(count, 3);
  count = 0;
  EXPECT_FALSE(set.NextBitsSet(p, count, 3));
  EXPECT_EQ(p, 70000);
  EXPECT_EQ(count, 1);
  count = 0;
  EXPECT_FALSE(set.NextBitsSet(p, count, 3));  // none after: unchanged
  EXPECT_EQ(p, 70000);
  EXPECT_EQ(count, 0);
  p = 70001;
  EXPECT_TRUE(set.PriorBitsSet(p, count, 2));
  EXPECT_EQ(p, 700);
  EXPECT_EQ(count, 2);
  p = 0;
  EXPECT_FALSE(set.PriorBitsSet(p, count, 5));
}

// A walk that steps from set position to set position and clears some of those it stands on,
// as a delete through a bitmap does, meets exactly the positions of a plain set, also across the
// edges of every level of the tree (a leaf's 256 positions, a node's 65,536 and 16,777,216) and
// with the objects stored at them; once every position is cleared a minimal set is back to its
// root alone.
TEST(SparseBitmap, StepsAndClearsAcrossEveryLevelAgreeWithAPlainSet) {
  std::vector<int32_t> positions;
  for (const int64_t edge :
       {int64_t{256}, int64_t{65536}, int64_t{16777216}, int64_t{33554432}, int64_t{INT32_MAX} - 2})
    for (const int64_t offset : {-1, 0, 1, 2})
      positions.push_back(static_cast<int32_t>(edge + offset));
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> anywhere(1, 40000000);
  for (int i = 0; i < 300; ++i) positions.push_back(anywhere(random));
  for (int32_t p = 1000; p < 1600; p += 3) positions.push_back(p);  // one leaf after another
  for (bool minimal : {true, false}) {
    for (bool owned : {true, false}) {
      SCOPED_TRACE(std::string(minimal ? "minimal" : "kept") + (owned ? ", owned" : ", referred"));
      TCairnSparseBitmap set(minimal, owned);
      set.SetBitCount(INT32_MAX);
      std::map<int32_t, TCairnBaseObject*> model;
      std::vector<std::unique_ptr<TCairnBaseObject>> referred;
      for (const int32_t p : positions) {
        auto object = std::make_unique<TCairnBaseObject>();
        model[p] = object.get();
        if (owned) {
          set.SetBit(p, std::move(object), true);
        } else {
          set.SetBit(p, object.get());
          referred.push_back(std::move(object));
        }
      }
      // Every position in turn, every third one cleared where the walk stands.
      for (int pass = 0; pass < 3 && !model.empty(); ++pass) {
        std::vector<int32_t> met;
        int32_t at = 0;
        TCairnBaseObject* object = nullptr;
        int step = 0;
        std::map<int32_t, TCairnBaseObject*> left;
        while (set.NextBitSet(at, object)) {
          met.push_back(at);
          ASSERT_EQ(model.count(at), 1u) << at;
          EXPECT_EQ(object, model[at]) << at;
          if (++step % 3 == 0)
            set.ClearBit(at);
          else
            left[at] = model[at];
        }
        std::vector<int32_t> want;
        for (const auto& entry : model) want.push_back(entry.first);
        EXPECT_EQ(met, want) << "pass " << pass;
        model = left;
        EXPECT_EQ(set.TotalBitsSet(), static_cast<int32_t>(model.size()));
      }
      for (const auto& entry : model) set.ClearBit(entry.first);
      int32_t at = 0;
      EXPECT_FALSE(set.NextBitSet(at));
      EXPECT_EQ(set.TotalBitsSet(), 0);
      if (minimal) EXPECT_EQ(set.NodeCount(), 1);
    }
  }
}

// Lookups, steps and clears mixed at random with the operations that let nodes go (a leaf
// emptied by a clear, AND, OR, NOT, a copy over the set, emptying it) answer as a plain set
// does after each: what a search remembers of the leaf it reached never outlives that leaf.
TEST(SparseBitmap, MixedOperationsAgreeWithAPlainSetAfterEach) {
  std::mt19937 random(99);
  constexpr int32_t Count = 70000;
  for (bool minimal : {true, false}) {
    SCOPED_TRACE(minimal ? "minimal" : "kept");
    TCairnSparseBitmap set(minimal, false);
    set.SetBitCount(Count);
    std::vector<uint8_t> model(Count + 1, 0);
    std::uniform_int_distribution<int32_t> anywhere(1, Count);
    std::uniform_int_distribution<int32_t> operation(0, 99);
    auto nextInModel = [&](int32_t p) {
      for (int32_t q = std::max(p, 0) + 1; q <= Count; ++q)
        if (model[q]) return q;
      return 0;
    };
    for (int step = 0; step < 3000; ++step) {
      const int32_t op = operation(random);
      const int32_t at = anywhere(random);
      if (op < 30) {
        // A few neighbours, often in one leaf.
        for (int32_t q = at; q < std::min(Count + 1, at + 5); ++q) {
          set.SetBit(q);
          model[q] = 1;
        }
      } else if (op < 55) {
        // Clear where a step stands, as a delete walk does.
        int32_t q = at;
        if (set.NextBitSet(q)) {
          set.ClearBit(q);
          model[q] = 0;
        }
      } else if (op < 80) {
        int32_t q = at;
        const bool found = set.NextBitSet(q);
        const int32_t want = nextInModel(at);
        ASSERT_EQ(found, want != 0) << "step " << step;
        if (found) ASSERT_EQ(q, want) << "step " << step;
        ASSERT_EQ(set.BitSet(at), model[at] != 0) << "step " << step;
      } else if (op < 86) {
        TCairnSparseBitmap other(true, false);
        other.SetBitCount(Count);
        for (int32_t q = anywhere(random) % 512 + 1; q <= Count; q += 97) other.SetBit(q);
        if (op < 83) {
          set.AndBits(other);
          for (int32_t q = 1; q <= Count; ++q) model[q] = model[q] && other.BitSet(q);
        } else {
          set.OrBits(other);
          for (int32_t q = 1; q <= Count; ++q) model[q] = model[q] || other.BitSet(q);
        }
      } else if (op < 89) {
        set.NotBits();
        for (int32_t q = 1; q <= Count; ++q) model[q] = !model[q];
      } else if (op < 92) {
        TCairnSparseBitmap other(minimal, false);
        other.SetBitCount(Count);
        for (int32_t q = at; q <= Count; q += 1000) other.SetBit(q);
        set.Assign(other);
        for (int32_t q = 1; q <= Count; ++q) model[q] = other.BitSet(q);
      } else if (op < 94) {
        set.ClearBits();
        std::fill(model.begin(), model.end(), uint8_t{0});
      } else {
        // Empty one leaf entirely, position by position.
        const int32_t first = (at - 1) / 256 * 256 + 1;
        for (int32_t q = first; q < std::min(Count + 1, first + 256); ++q) {
          set.ClearBit(q);
          model[q] = 0;
        }
      }
      int32_t q = at - 300;
      for (int k = 0; k < 4; ++k) {
        const int32_t want = nextInModel(q);
        ASSERT_EQ(set.NextBitSet(q), want != 0) << "step " << step;
        if (want == 0) break;
        ASSERT_EQ(q, want) << "step " << step;
      }
    }
    int32_t total = 0;
    for (int32_t p = 1; p <= Count; ++p) total += model[p];
    EXPECT_EQ(set.TotalBitsSet(), total);
  }
}

TEST(SparseBitmap, MinimalSetsFreeEmptiedNodesOthersKeepThem) {
  for (bool minimal : {true, false}) {
    TCairnSparseBitmap set(minimal, true);
    set.SetBitCount(INT32_MAX);
    set.SetBit(123456789);
    EXPECT_EQ(set.NodeCount(), 4);
    set.ClearBit(123456789);
    EXPECT_EQ(set.NodeCount(), minimal ? 1 : 4);
    EXPECT_EQ(set.TotalBitsSet(), 0);
    int32_t p = 0;
    EXPECT_FALSE(set.NextBitSet(p));
    set.SetBit(123456790);  // the kept nodes are reused
    EXPECT_EQ(set.NodeCount(), 4);
    EXPECT_EQ(set.TotalBitsSet(), 1);
  }
}

TEST(SparseBitmap, FullRangeSetTakesMemoryByTheBitsSet) {
  TCairnSparseBitmap set(true, true);
  set.SetBitCount(INT32_MAX);
  const std::vector<int32_t> positions = {1,        256,        257,           65536,    16777216,
                                          16777217, 1000000007, INT32_MAX - 1, INT32_MAX};
  for (int32_t p : positions) set.SetBit(p);
  EXPECT_LE(set.NodeCount(), 1 + 3 * static_cast<int32_t>(positions.size()));
  EXPECT_EQ(set.TotalBitsSet(), static_cast<int32_t>(positions.size()));
  std::vector<int32_t> forward, backward;
  for (int32_t p = 0; set.NextBitSet(p);) forward.push_back(p);
  for (int32_t p = INT32_MAX; set.PriorBitSet(p);) backward.insert(backward.begin(), p);
  EXPECT_EQ(forward, positions);
  // From INT32_MAX the prior search looks before it, so the last position is not reported.
  EXPECT_EQ(backward, std::vector<int32_t>(positions.begin(), positions.end() - 1));

  TCairnSparseBitmap lone(true, true);
  lone.SetBitCount(INT32_MAX);
  lone.SetBit(1073741824);
  int32_t p = 0;
  EXPECT_TRUE(lone.NextBitSet(p));
  EXPECT_EQ(p, 1073741824);
  p = INT32_MAX;
  EXPECT_TRUE(lone.PriorBitSet(p));
  EXPECT_EQ(p, 1073741824);
  p = 0;
  EXPECT_TRUE(lone.NextBitClear(p));
  EXPECT_EQ(p, 1);
  p = 1073741823;
  EXPECT_TRUE(lone.NextBitClear(p));
  EXPECT_EQ(p, 1073741825);
  p = INT32_MAX;
  EXPECT_TRUE(lone.PriorBitClear(p));
  EXPECT_EQ(p, INT32_MAX - 1);
  EXPECT_EQ(lone.NodeCount(), 4);
}

// Clustered random positions, so that leaves, inner nodes and whole absent children all occur.
void FillSparse(TCairnSparseBitmap& set, Reference& ref, std::mt19937& random, int Clusters) {
  std::uniform_int_distribution<int32_t> start(1, ref.Count);
  std::uniform_int_distribution<int32_t> length(1, 700);
  std::uniform_int_distribution<int32_t> percent(0, 99);
  for (int c = 0; c < Clusters; ++c) {
    const int32_t first = start(random);
    const int32_t last = std::min(ref.Count, first + length(random));
    const int density = percent(random);
    for (int32_t p = first; p <= last; ++p)
      if (percent(random) < density) {
        set.SetBit(p);
        ref.Bits[p] = true;
      }
  }
}

TEST(SparseBitmap, EmptiedNodesComeBackClearWhenUsedAgain) {
  // Bits set and cleared in turn, one by one and all at once, over nodes that empty and fill
  // again (two of the second level among them): a set that keeps its emptied nodes answers as
  // one that frees them, and as a plain set, every time.
  std::mt19937 random(4711);
  for (bool minimal : {true, false}) {
    const int32_t count = 140000;
    TCairnSparseBitmap set(minimal, true);
    set.SetBitCount(count);
    Reference ref(count);
    std::uniform_int_distribution<int32_t> anywhere(1, count);
    for (int round = 0; round < 8; ++round) {
      const std::string what =
          std::string(minimal ? "minimal" : "kept") + " round " + std::to_string(round);
      FillSparse(set, ref, random, 12);
      for (int i = 0; i < 40; ++i) {
        const int32_t p = anywhere(random);
        set.SetBit(p);
        ref.Bits[p] = true;
      }
      ExpectSearchesAgree(set, ref, random, what + " filled");
      if (round % 2 == 0) {
        set.ClearBits();
        std::fill(ref.Bits.begin(), ref.Bits.end(), 0);
      } else {
        for (int32_t p = 0; set.NextBitSet(p);) set.ClearBit(p);
        std::fill(ref.Bits.begin(), ref.Bits.end(), 0);
      }
      ExpectSearchesAgree(set, ref, random, what + " emptied");
      // One bit at a time in another place each, as a filter of one key moves.
      for (int i = 0; i < 12; ++i) {
        const int32_t p = anywhere(random);
        set.SetBit(p);
        ref.Bits[p] = true;
        ExpectSearchesAgree(set, ref, random, what + " one bit");
        set.ClearBit(p);
        ref.Bits[p] = false;
      }
    }
  }
}

TEST(SparseBitmap, AndOrNotAgreeWithAPlainSet) {
  std::mt19937 random(2024);
  for (bool minimal : {true, false}) {
    for (int round = 0; round < 6; ++round) {
      const int32_t count = round % 2 == 0 ? 120000 : 70000 + round * 257;
      TCairnSparseBitmap a(minimal, true), b(!minimal, true);
      a.SetBitCount(count);
      b.SetBitCount(round == 3 ? count / 2 : count + 1000);  // the source's count does not matter
      Reference ra(count), rb(b.BitCount());
      FillSparse(a, ra, random, 30);
      FillSparse(b, rb, random, 30);
      const std::string what =
          std::string(minimal ? "minimal" : "kept") + " round " + std::to_string(round);
      ExpectSearchesAgree(a, ra, random, what + " filled");

      auto check = [&](auto Rule, auto Apply, const char* name) {
        TCairnSparseBitmap result(minimal, true);
        result.Assign(a);
        Apply(result);
        Reference expected(count);
        for (int32_t p = 1; p <= count; ++p)
          expected.Bits[p] =
              Rule(ra.Bits[p], p < static_cast<int32_t>(rb.Bits.size()) && rb.Bits[p]);
        ExpectSearchesAgree(result, expected, random, what + " " + name);
        return expected;
      };
      check([](bool x, bool y) { return x && y; }, [&](TCairnSparseBitmap& r) { r.AndBits(b); },
            "and");
      check([](bool x, bool y) { return x || y; }, [&](TCairnSparseBitmap& r) { r.OrBits(b); },
            "or");
      check([](bool x, bool) { return !x; }, [&](TCairnSparseBitmap& r) { r.NotBits(); }, "not");
      // Set positions dropped by an operation must come back clear when their nodes are made again.
      check([](bool x, bool y) { return x && !y; },
            [&](TCairnSparseBitmap& r) {
              TCairnSparseBitmap notB(minimal, true);
              notB.Assign(b);
              notB.SetBitCount(count);
              notB.NotBits();
              r.AndBits(notB);
            },
            "and not");
    }
  }
}

TEST(SparseBitmap, ListedPositionsSetWhatOneSetBitEachSets) {
  // Runs within a leaf, runs across leaf and node edges, backwards runs, repeats, scattered
  // positions and positions outside the count, onto a set that holds bits already, at every
  // root level: the same set as a SetBit per position.
  std::mt19937 random(58);
  for (int32_t level : {0, 1, 2}) {
    for (bool minimal : {true, false}) {
      const int32_t count = level == 2 ? 65536 : 300000;
      std::vector<int32_t> listed;
      for (int32_t p = 65530; p <= 66100; ++p) listed.push_back(p);
      for (int32_t p = 2000; p >= 1700; --p) listed.push_back(p);
      for (int32_t p : {0, -3, 1, 1, 256, 257, 512, count, count + 1, 999999, 255, 256})
        listed.push_back(p);
      std::uniform_int_distribution<int32_t> any(-10, count + 10);
      for (int i = 0; i < 3000; ++i) listed.push_back(any(random));
      TCairnSparseBitmap batch(minimal, true, level), single(minimal, true, level);
      batch.SetBitCount(count);
      single.SetBitCount(count);
      for (int32_t p = 100; p <= 120000; p += 997) {
        batch.SetBit(p);
        single.SetBit(p);
      }
      batch.SetListedBits(listed);
      for (const int32_t p : listed) single.SetBit(p);
      const std::string what = "level " + std::to_string(level) + (minimal ? " minimal" : "");
      Reference ref(count);
      for (int32_t p = 1; p <= count; ++p) ref.Bits[p] = single.BitSet(p);
      ASSERT_GT(ref.Total(), 3000) << what;
      EXPECT_EQ(batch.TotalBitsSet(), ref.Total()) << what;
      ExpectSearchesAgree(batch, ref, random, what);
      // The inner nodes know their leaves: a NOT and a second one give the set back.
      batch.NotBits();
      batch.NotBits();
      ExpectSearchesAgree(batch, ref, random, what + " not not");
    }
  }
}

TEST(SparseBitmap, ReplacedListsLeaveJustTheirPositionsWhateverCameBetween) {
  // Replacement after replacement (one position, none, a few, more than are remembered, out of
  // range ones, across leaves and nodes), some with other changes between them (a bit set or
  // cleared, a combination, the count lowered or raised): after each the set holds exactly the
  // listed positions in range, its searches and its flat lookups agree, and a minimal set holds
  // no more nodes than a fresh set given the same positions.
  enum TBetween { bNone, bSetBit, bClearBit, bNot, bLowerCount, bRaiseCount, bClearBits };
  struct TStep {
    std::vector<int32_t> Listed;
    TBetween Between;
  };
  const int32_t count = 70000;
  const std::vector<TStep> steps = {
      {{5}, bNone},
      {{60000}, bNone},  // another leaf and node
      {{}, bNone},
      {{300}, bNone},
      {{301}, bNone},  // the same leaf
      {{1, 256, 257, 65536, 65537, count}, bNone},
      {{0, -4, count + 1, 77}, bNone},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 40000}, bNone},  // more than it remembers
      {{500}, bNone},
      {{501}, bSetBit},
      {{502}, bNone},
      {{503}, bClearBit},
      {{69990}, bNone},
      {{69991}, bLowerCount},  // the known position now beyond the count
      {{12}, bRaiseCount},
      {{13}, bNot},
      {{14}, bNone},
      {{15}, bClearBits},
      {{16, 60001}, bNone},
      {{17}, bNone},
  };
  std::mt19937 random(91);
  for (bool minimal : {true, false}) {
    for (bool flat : {false, true}) {
      TCairnSparseBitmap set(minimal, false);
      set.SetFlatLookups(flat);
      int32_t bits = count;
      set.SetBitCount(bits);
      set.SetBit(123);  // a set that held bits of another kind before its first replacement
      for (size_t at = 0; at < steps.size(); ++at) {
        const TStep& step = steps[at];
        const std::string what = std::string(minimal ? "minimal" : "kept") +
                                 (flat ? " flat" : "") + " step " + std::to_string(at);
        Reference ref(bits);
        int32_t want = 0;
        for (const int32_t p : step.Listed)
          if (p >= 1 && p <= bits) ref.Bits[p] = 1, ++want;
        EXPECT_EQ(set.ReplaceWithListedBits(step.Listed), want) << what;
        ExpectSearchesAgree(set, ref, random, what);
        for (const int32_t p : step.Listed)
          EXPECT_EQ(set.BitSet(p), p >= 1 && p <= bits) << what << " at " << p;
        for (int32_t p = 1; p <= bits; p += 97) EXPECT_EQ(set.BitSet(p), ref.Bits[p] == 1) << what;
        if (minimal) {
          TCairnSparseBitmap fresh(true, false);
          fresh.SetBitCount(bits);
          fresh.SetListedBits(step.Listed);
          EXPECT_EQ(set.NodeCount(), fresh.NodeCount()) << what;
        }
        switch (step.Between) {
          case bNone:
            break;
          case bSetBit:
            set.SetBit(33333);
            break;
          case bClearBit:
            set.ClearBit(step.Listed.front());
            break;
          case bNot:
            set.NotBits();
            break;
          case bLowerCount:
            bits = 20000;
            set.SetBitCount(bits);
            break;
          case bRaiseCount:
            bits = count;
            set.SetBitCount(bits);
            break;
          case bClearBits:
            set.ClearBits();
            break;
        }
        // After the change too, a lookup answers as the set's own search through the tree does.
        std::vector<int32_t> asked = step.Listed;
        for (const int32_t p : {1, 12, 33333, 20000, 20001, 69991, count}) asked.push_back(p);
        for (const int32_t p : asked) {
          if (p < 1 || p > count) continue;
          int32_t next = p - 1;
          const bool found = set.NextBitSet(next) && next == p;
          EXPECT_EQ(set.BitSet(p), found) << what << " after its change, at " << p;
        }
      }
    }
  }
}

TEST(SparseBitmap, LoweredCountCutsCombinedResults) {
  TCairnSparseBitmap a, b;
  a.SetBitCount(100000);
  b.SetBitCount(100000);
  for (int32_t p : {10, 300, 70000, 99999}) b.SetBit(p);
  a.SetBitCount(300);
  a.OrBits(b);
  a.SetBitCount(100000);
  EXPECT_EQ(a.TotalBitsSet(), 2);
  EXPECT_FALSE(a.BitSet(70000));
  a.SetBits();
  a.SetBitCount(299);
  a.AndBits(a);
  a.SetBitCount(100000);
  EXPECT_EQ(a.TotalBitsSet(), 299);
}

// ---------------------------------------------------------------------------------------------
// Objects stored with positions

class Tracked : public TCairnBaseObject {
 public:
  Tracked(int* Freed) : FFreed(Freed) {}
  ~Tracked() override { ++*FFreed; }

 private:
  int* FFreed;
};

TEST(SparseBitmap, OwnedObjectsAreFreedOrHandedBack) {
  int freed = 0;
  {
    TCairnSparseBitmap set(true, true);
    set.SetBitCount(1000);
    auto first = std::make_unique<Tracked>(&freed);
    TCairnBaseObject* firstRaw = first.get();
    EXPECT_EQ(set.SetBit(10, std::move(first), false), nullptr);
    TCairnBaseObject* found = nullptr;
    EXPECT_TRUE(set.BitSet(10, found));
    EXPECT_EQ(found, firstRaw);

    // Replacing without FreeStoredObject hands the old one back; with it, frees it.
    std::unique_ptr<TCairnBaseObject> old =
        set.SetBit(10, std::make_unique<Tracked>(&freed), false);
    EXPECT_EQ(old.get(), firstRaw);
    EXPECT_EQ(freed, 0);
    old.reset();
    EXPECT_EQ(set.SetBit(10, std::make_unique<Tracked>(&freed), true), nullptr);
    EXPECT_EQ(freed, 2);

    set.SetBit(500, std::make_unique<Tracked>(&freed), true);
    set.SetBit(700, std::make_unique<Tracked>(&freed), true);
    int32_t p = 10;
    EXPECT_TRUE(set.NextBitSet(p, found));
    EXPECT_EQ(p, 500);
    EXPECT_NE(found, nullptr);
    p = 1000;
    EXPECT_TRUE(set.PriorBitSet(p, found));
    EXPECT_EQ(p, 700);

    std::unique_ptr<TCairnBaseObject> kept = set.ClearBit(500, false);
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(freed, 2);
    kept.reset();
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(set.ClearBit(700, true), nullptr);
    EXPECT_EQ(freed, 4);

    set.SetBit(700);  // the position comes back without its old object
    EXPECT_TRUE(set.BitSet(700, found));
    EXPECT_EQ(found, nullptr);

    set.SetBit(900, std::make_unique<Tracked>(&freed), true);
    set.ClearBits();
    EXPECT_EQ(freed, 6);
    set.SetBit(20, std::make_unique<Tracked>(&freed), true);
  }
  EXPECT_EQ(freed, 7);  // the set frees what it still holds
}

TEST(SparseBitmap, CombiningDropsObjectsOfPositionsItClears) {
  int freed = 0;
  TCairnSparseBitmap set(false, true), other(false, true);
  set.SetBitCount(1000);
  other.SetBitCount(1000);
  set.SetBit(5, std::make_unique<Tracked>(&freed), true);
  set.SetBit(6, std::make_unique<Tracked>(&freed), true);
  other.SetBit(6);
  set.AndBits(other);
  EXPECT_EQ(freed, 1);
  set.SetBit(5);
  TCairnBaseObject* found = reinterpret_cast<TCairnBaseObject*>(1);
  EXPECT_TRUE(set.BitSet(5, found));
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(set.BitSet(6, found));
  EXPECT_NE(found, nullptr);
}

TEST(SparseBitmap, AssignSharesReferencesOnlyWithASetThatDoesNotOwnThem) {
  int freed = 0;
  TCairnSparseBitmap owner(true, true);
  owner.SetBitCount(100000);
  owner.SetBit(3, std::make_unique<Tracked>(&freed), true);
  owner.SetBit(90000, std::make_unique<Tracked>(&freed), true);
  owner.SetBit(40000);

  TCairnSparseBitmap view(true, false);
  view.Assign(owner);
  EXPECT_EQ(view.BitCount(), 100000);
  EXPECT_EQ(view.TotalBitsSet(), 3);
  TCairnBaseObject *a = nullptr, *b = nullptr;
  EXPECT_TRUE(owner.BitSet(90000, a));
  EXPECT_TRUE(view.BitSet(90000, b));
  EXPECT_EQ(a, b);  // the same reference, not a copy
  view.ClearBits();
  EXPECT_EQ(freed, 0);

  TCairnSparseBitmap owningCopy(true, true);
  owningCopy.SetBitCount(10);
  owningCopy.SetBit(1);
  EXPECT_THROW(owningCopy.Assign(owner), std::logic_error);
  EXPECT_EQ(owningCopy.BitCount(), 10);
  EXPECT_TRUE(owningCopy.BitSet(1));

  // Without stored objects an owning set copies freely.
  TCairnSparseBitmap plain(true, true), copy(false, true);
  plain.SetBitCount(5000);
  plain.SetBit(4321);
  copy.Assign(plain);
  EXPECT_TRUE(copy.BitSet(4321));
  EXPECT_EQ(copy.TotalBitsSet(), 1);

  EXPECT_THROW(view.SetBit(1, std::make_unique<Tracked>(&freed), true), std::logic_error);
  Tracked local(&freed);
  EXPECT_THROW(owner.SetBit(1, &local), std::logic_error);
}

TEST(Bitmap, CountsCrossingTheInlineWordsKeepEveryBit) {
  // Grown past the words kept in the object, shrunk below them and grown again: every position
  // keeps its bit, positions beyond a shrink come back clear, and a copy is the same set.
  std::mt19937 random(11);
  TCairnBitmap set;
  Reference ref(0);
  for (int32_t count : {200, 256, 257, 1000, 100, 0, 300, 5000, 255, 256}) {
    SCOPED_TRACE(count);
    set.SetBitCount(count);
    Reference next(count);
    for (int32_t p = 1; p <= std::min(count, ref.Count); ++p) next.Bits[p] = ref.Bits[p];
    ref = next;
    std::uniform_int_distribution<int32_t> at(1, std::max(count, 1));
    for (int i = 0; i < count / 3; ++i) {
      const int32_t p = at(random);
      set.SetBit(p);
      ref.Bits[p] = 1;
    }
    ExpectSearchesAgree(set, ref, random, "grown and shrunk");
    TCairnBitmap copy(set);
    ExpectSearchesAgree(copy, ref, random, "copied");
    TCairnBitmap small(3);
    small.SetBit(2);
    copy.Assign(small);  // a heap-held set takes an inline-held one
    Reference smallRef(3);
    smallRef.Bits[2] = 1;
    ExpectSearchesAgree(copy, smallRef, random, "assigned a small set");
  }
}

TEST(SparseBitmap, AssignOverAFilledSetGivesExactlyTheSourceAndItsNodes) {
  // The target already holds positions in the source's leaves and in others; afterwards it is
  // the source position for position (references too), and takes the nodes a fresh copy takes
  // (a minimal set frees the rest; another keeps them emptied, as clearing it would).
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> at(1, 3000000);
  int freed = 0;
  TCairnSparseBitmap owner(true, true);
  owner.SetBitCount(3000000);
  for (int32_t p : {7, 70000, 70001, 2999999})
    owner.SetBit(p, std::make_unique<Tracked>(&freed), true);
  for (bool minimal : {true, false}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::string(minimal ? "minimal " : "kept ") + std::to_string(round));
      TCairnSparseBitmap source(true, false), target(minimal, false), fresh(minimal, false);
      source.SetBitCount(3000000);
      target.SetBitCount(100);
      const int sourceCount = round % 5 == 0 ? 0 : 1 + round;
      for (int i = 0; i < sourceCount; ++i) source.SetBit(at(random));
      if (round % 2 == 0) source.OrBits(owner);  // positions with references
      // The target: some of the source's positions and neighbours, and far ones.
      target.SetBitCount(3000000);
      int32_t p = 0;
      while (source.NextBitSet(p)) {
        if (p % 3 == 0) target.SetBit(p);
        if (p > 1) target.SetBit(p - 1);
      }
      for (int i = 0; i < round; ++i) target.SetBit(at(random));
      target.Assign(source);
      fresh.Assign(source);
      EXPECT_EQ(target.BitCount(), source.BitCount());
      EXPECT_EQ(target.TotalBitsSet(), source.TotalBitsSet());
      int32_t a = 0, b = 0;
      while (true) {
        TCairnBaseObject *x = nullptr, *y = nullptr;
        const bool more = source.NextBitSet(a, x);
        ASSERT_EQ(target.NextBitSet(b, y), more);
        if (!more) break;
        ASSERT_EQ(a, b);
        EXPECT_EQ(x, y);
      }
      if (minimal) EXPECT_EQ(target.NodeCount(), fresh.NodeCount());
      else EXPECT_GE(target.NodeCount(), fresh.NodeCount());
    }
  }
  EXPECT_EQ(freed, 0);
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

// A set with flat lookups answers every BitSet as the tree does, whatever came before the
// lookup: many lookups (the copy made), a change of any kind (the copy dropped and made again),
// a count lowered or raised after the copy, a root of another level.
TEST(SparseBitmap, FlatLookupsAnswerAsTheTreeAfterEveryChange) {
  for (const int32_t level : {0, 2}) {
    SCOPED_TRACE(level);
    const int32_t count = level == 0 ? 70000 : 60000;
    TCairnSparseBitmap flat(true, false, level);
    flat.SetFlatLookups(true);
    Reference ref(count + 600);
    flat.SetBitCount(count);
    std::mt19937 random(9);
    const auto position = [&] { return static_cast<int32_t>(random() % (count + 300)) + 1; };
    // Every position of the model (and a few past it), asked twice over so that the copy is made.
    const auto expectAll = [&](int32_t Limit, const char* After) {
      SCOPED_TRACE(After);
      int32_t wrong = 0;
      for (int round = 0; round < 2; ++round)
        for (int32_t p = -2; p <= count + 600; ++p) {
          const bool want = p >= 1 && p <= Limit && p <= count + 600 && ref.Bits[p] != 0;
          if (flat.BitSet(p) != want) ++wrong;
        }
      EXPECT_EQ(wrong, 0);
    };
    const auto limit = [&] { return std::min(flat.BitCount(), level == 0 ? INT32_MAX : 65536); };
    const auto set = [&](int32_t P) {
      flat.SetBit(P);
      if (P >= 1 && P <= limit()) ref.Bits[P] = 1;
    };
    const auto clear = [&](int32_t P) {
      flat.ClearBit(P);
      if (P >= 1 && P <= limit()) ref.Bits[P] = 0;
    };
    for (int i = 0; i < 5000; ++i) set(position());
    expectAll(limit(), "set bits");
    for (int i = 0; i < 2000; ++i) clear(position());
    expectAll(limit(), "cleared bits");
    std::vector<int32_t> listed;
    for (int32_t p = 1000; p < 1600; p += 3) listed.push_back(p);
    flat.SetListedBits(listed);
    for (int32_t p : listed) ref.Bits[p] = 1;
    expectAll(limit(), "listed bits");
    // A lower count hides the positions past it; a higher one shows them again.
    flat.SetBitCount(count / 2);
    expectAll(count / 2, "count lowered");
    flat.SetBitCount(count);
    expectAll(limit(), "count raised");
    TCairnSparseBitmap other(true, false, level);
    other.SetBitCount(count);
    Reference otherRef(count + 600);
    for (int i = 0; i < 8000; ++i) {
      const int32_t p = position();
      other.SetBit(p);
      if (p <= std::min(count, level == 0 ? INT32_MAX : 65536)) otherRef.Bits[p] = 1;
    }
    flat.AndBits(other);
    for (int32_t p = 1; p <= count + 600; ++p) ref.Bits[p] = ref.Bits[p] && otherRef.Bits[p];
    expectAll(limit(), "and");
    flat.NotBits();
    for (int32_t p = 1; p <= count + 600; ++p) ref.Bits[p] = p <= limit() ? !ref.Bits[p] : 0;
    expectAll(limit(), "not");
    flat.Assign(other);
    ref = otherRef;
    expectAll(limit(), "assigned");
    flat.ClearBits();
    std::fill(ref.Bits.begin(), ref.Bits.end(), 0);
    expectAll(limit(), "cleared");
  }
}

}  // namespace
}  // namespace cairn

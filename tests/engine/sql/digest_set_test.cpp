// The digest set answers as a set of the digests put in would: across its growth, with digests
// whose first bytes (its hash) are the same, and after being cleared.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/sql/digest_set.h"

using namespace cairn;

namespace {

TEST(DigestSet, AnswersAsASetOfTheDigestsPutIn) {
  std::mt19937 Random(7);
  for (const bool SameHome : {false, true}) {
    TCairnDigestSet Set;
    std::set<TCairnDigestSet::TDigest> Model;
    for (int N = 0; N < 3000; ++N) {
      TCairnDigestSet::TDigest Digest{};
      // Few values, so that many repeat; with SameHome every digest probes from one slot.
      for (size_t I = SameHome ? 8 : 0; I < Digest.size(); ++I) Digest[I] = uint8_t(Random() % 4);
      const bool New = Model.insert(Digest).second;
      EXPECT_EQ(Set.Contains(Digest), !New);
      EXPECT_EQ(Set.Insert(Digest), New);
      EXPECT_TRUE(Set.Contains(Digest));
      EXPECT_EQ(Set.Size(), Model.size());
      if (SameHome && Model.size() >= 300) break;
    }
    EXPECT_GT(Model.size(), 64u);  // grown past its first table
    Set.Clear();
    EXPECT_EQ(Set.Size(), 0u);
    EXPECT_FALSE(Set.Contains(*Model.begin()));
    EXPECT_TRUE(Set.Insert(*Model.begin()));
  }
}

}  // namespace

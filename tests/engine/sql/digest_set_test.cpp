// The digest set answers as a set of the digests put in would: across its growth, with digests
// whose first bytes (its hash) are the same, and after being cleared; the image set as a map of
// the images of the rows put in.

#include "engine/sql/digest_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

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

// The image set finds a row by the bytes of its parts alone (the bytes outside them do not
// count) and answers as a map of the images put in to their values: across its growth, with room
// reserved or not, and after being cleared. Images of up to eight bytes are kept as words, their
// parts read whole where the row has eight bytes from them on and byte by byte near its end.
TEST(ImageSet, FindsRowsByTheBytesOfTheirPartsAlone) {
  std::mt19937 Random(11);
  const std::vector<std::vector<TCairnImageSet::TPart>> Layouts = {
      // Parts that meet ([2, 5) and [5, 7)) and one apart; bytes 0, 1, 7 and 9 are outside.
      {{2, 3}, {5, 2}, {8, 1}},
      {{8, 1}},
      // One near the end, the bytes after the row's first two outside.
      {{6, 4}},
      {{0, 2}},
      // Eight bytes whole, and nine: the words' edge.
      {{1, 8}},
      {{0, 4}, {5, 5}},
      // Parts read whole and near the end in one image.
      {{0, 1}, {3, 2}, {9, 1}},
  };
  for (const auto& Layout : Layouts) {
    const auto* Parts = &Layout;
    size_t ImageSize = 0;
    for (const auto& Part : Layout) ImageSize += Part.second;
    SCOPED_TRACE("image of " + std::to_string(ImageSize) + " bytes, first part at " +
                 std::to_string(Layout.front().first));
    for (const bool Reserved : {false, true}) {
      TCairnImageSet Set(*Parts);
      ASSERT_TRUE(Set.Enabled());
      if (Reserved) Set.Reserve(500);
      std::map<std::vector<uint8_t>, size_t> Model;
      for (int N = 0; N < 3000; ++N) {
        std::vector<uint8_t> Row(10);
        for (uint8_t& Byte : Row) Byte = uint8_t(Random() % 3);
        std::vector<uint8_t> Image;
        for (const auto& [Offset, Size] : *Parts)
          Image.insert(Image.end(), Row.begin() + Offset, Row.begin() + Offset + Size);
        const auto Known = Model.find(Image);
        const size_t Found = Set.Find(Row);
        if (Known == Model.end()) {
          EXPECT_EQ(Found, TCairnImageSet::None);
          Set.Add(size_t(N));
          Model.emplace(Image, size_t(N));
        } else {
          EXPECT_EQ(Found, Known->second);
          EXPECT_FALSE(Set.Insert(Row));
        }
        EXPECT_EQ(Set.Size(), Model.size());
      }
      // Past the first table where the images allow it (3^6 and more of them), else every one.
      if (ImageSize >= 6)
        EXPECT_GT(Model.size(), 600u);
      else
        EXPECT_EQ(Model.size(), size_t(std::pow(3, ImageSize)));
      std::vector<uint8_t> Row(10, 0);
      Set.Clear();
      EXPECT_EQ(Set.Size(), 0u);
      EXPECT_FALSE(Set.Contains(Row));
      EXPECT_TRUE(Set.Insert(Row));
      EXPECT_TRUE(Set.Contains(Row));
    }
  }
  EXPECT_FALSE(TCairnImageSet().Enabled());
}

}  // namespace

#include "engine/support/checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace cairn {
namespace {

std::span<const uint8_t> Bytes(std::string_view Text) {
  return {reinterpret_cast<const uint8_t*>(Text.data()), Text.size()};
}

// The published check values of CRC-32C, through both ways of computing it.
TEST(Crc32c, GivesThePublishedValuesEitherWay) {
  struct TCase {
    std::string_view Text;
    uint32_t Expected;
  };
  const TCase cases[] = {
      {"", 0x00000000u},
      {"a", 0xC1D04330u},
      {"123456789", 0xE3069283u},
      {"The quick brown fox jumps over the lazy dog", 0x22620404u},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Crc32c(Bytes(c.Text)), c.Expected) << c.Text;
    EXPECT_EQ(Crc32cPortable(Bytes(c.Text)), c.Expected) << c.Text;
  }
}

// Both ways agree at every length and alignment, and a checksum continued piece by piece is the
// checksum of the whole.
TEST(Crc32c, BothWaysAgreeAndContinueAcrossPieces) {
  std::vector<uint8_t> bytes(300);
  std::mt19937 random(7);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  const std::span<const uint8_t> all(bytes);
  for (size_t start = 0; start < 9; ++start)
    for (size_t length = 0; start + length <= all.size(); length += 13) {
      const auto piece = all.subspan(start, length);
      ASSERT_EQ(Crc32c(piece), Crc32cPortable(piece)) << start << "+" << length;
    }
  for (size_t cut = 0; cut <= all.size(); cut += 37)
    EXPECT_EQ(Crc32c(all.subspan(cut), Crc32c(all.first(cut))), Crc32c(all)) << cut;
}

}  // namespace
}  // namespace cairn

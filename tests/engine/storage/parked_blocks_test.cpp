#include "engine/storage/parked_blocks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace cairn {
namespace {

std::vector<uint8_t> BlockOf(uint32_t N, uint32_t Size, uint8_t Salt) {
  std::vector<uint8_t> Bytes(Size);
  for (uint32_t I = 0; I < Size; ++I) Bytes[I] = static_cast<uint8_t>(N * 7 + I + Salt);
  return Bytes;
}

struct TParkCase {
  const char* Name;
  uint32_t BlockSize;
  int64_t MemoryLimit;  // 0: everything stays in memory
  uint32_t HighestBlock;
};

class ParkedBlocksAgree : public ::testing::TestWithParam<TParkCase> {};

// Random puts, replacements and erases against an ordered map: every lookup, every read and the
// runs a commit would write agree with it, whether the chunks stay in memory or move out.
TEST_P(ParkedBlocksAgree, WithAnOrderedMapThroughPutsAndErases) {
  const TParkCase& Case = GetParam();
  TCairnParkedBlocks Parked;
  ASSERT_TRUE(Parked.Configure(Case.BlockSize, Case.MemoryLimit));
  std::map<uint32_t, std::vector<uint8_t>> Model;
  std::mt19937 Random(77);
  std::uniform_int_distribution<uint32_t> Number(1, Case.HighestBlock);
  for (int Step = 0; Step < 6000; ++Step) {
    const uint32_t N = Number(Random);
    if (Random() % 4 == 0) {
      Parked.Erase(N);
      Model.erase(N);
    } else {
      std::vector<uint8_t> Bytes = BlockOf(N, Case.BlockSize, static_cast<uint8_t>(Step));
      ASSERT_TRUE(Parked.Put(N, Bytes));
      Model[N] = Bytes;
    }
    if (Case.MemoryLimit > 0) {
      ASSERT_LE(Parked.MemoryBytes(), Case.MemoryLimit + 64 * 1024);
    }
  }
  EXPECT_EQ(Parked.Count(), Model.size());
  if (Case.MemoryLimit > 0) {
    EXPECT_GT(Parked.SpilledBytes(), 0);
  }
  std::vector<uint8_t> Got(Case.BlockSize);
  for (uint32_t N = 1; N <= Case.HighestBlock; ++N) {
    const auto It = Model.find(N);
    ASSERT_EQ(Parked.Contains(N), It != Model.end()) << N;
    ASSERT_EQ(Parked.Get(N, Got), It != Model.end()) << N;
    if (It != Model.end()) {
      ASSERT_EQ(Got, It->second) << N;
    }
  }

  // Runs in ascending order, each of neighbours, together exactly the model.
  std::map<uint32_t, std::vector<uint8_t>> Written;
  uint32_t Last = 0;
  ASSERT_TRUE(Parked.ForEachRun([&](uint32_t First, std::span<const uint8_t> Bytes) {
    ASSERT_EQ(Bytes.size() % Case.BlockSize, 0u);
    ASSERT_GT(First, Last);
    const uint32_t Count = static_cast<uint32_t>(Bytes.size() / Case.BlockSize);
    for (uint32_t I = 0; I < Count; ++I)
      Written[First + I].assign(Bytes.begin() + I * Case.BlockSize,
                                Bytes.begin() + (I + 1) * Case.BlockSize);
    Last = First + Count - 1;
  }));
  EXPECT_EQ(Written, Model);

  Parked.Clear();
  EXPECT_TRUE(Parked.Empty());
  EXPECT_EQ(Parked.MemoryBytes(), 0);
  EXPECT_EQ(Parked.SpilledBytes(), 0);
  EXPECT_FALSE(Parked.Contains(Model.empty() ? 1 : Model.begin()->first));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ParkedBlocksAgree,
                         ::testing::Values(TParkCase{"RecordsInMemory", 80, 0, 20000},
                                           TParkCase{"RecordsSpilled", 80, 64 * 1024, 20000},
                                           TParkCase{"PagesInMemory", 4083, 0, 400},
                                           TParkCase{"PagesSpilled", 4096, 128 * 1024, 400}),
                         [](const ::testing::TestParamInfo<TParkCase>& Info) {
                           return Info.param.Name;
                         });

TEST(ParkedBlocks, TakesANewBlockSizeOnlyWhileEmptyAndRefusesShortBlocks) {
  TCairnParkedBlocks Parked;
  EXPECT_FALSE(Parked.Put(1, BlockOf(1, 16, 0)));  // not configured yet
  ASSERT_TRUE(Parked.Configure(16, 0));
  EXPECT_FALSE(Parked.Put(1, BlockOf(1, 8, 0)));
  EXPECT_TRUE(Parked.Empty());
  ASSERT_TRUE(Parked.Put(3, BlockOf(3, 16, 0)));
  EXPECT_FALSE(Parked.Configure(32, 0));
  EXPECT_EQ(Parked.BlockSize(), 16u);
  std::vector<uint8_t> Short(8);
  EXPECT_FALSE(Parked.Get(3, Short));
  Parked.Erase(3);
  EXPECT_TRUE(Parked.Empty());
  EXPECT_EQ(Parked.MemoryBytes(), 0);
  EXPECT_TRUE(Parked.Configure(32, 0));
}

// The temporary file takes its room from the disk before it is mapped: a file that cannot grow
// (here past the process's file size limit, as on a full disk) refuses the put that needed it,
// with no signal, and every block parked so far reads back; once it can grow the blocks move.
TEST(ParkedBlocks, AFileThatCannotGrowRefusesThePutAndKeepsEveryBlock) {
  rlimit Old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Old), 0);
  const auto OldSignal = ::signal(SIGXFSZ, SIG_IGN);
  TCairnParkedBlocks Parked;
  ASSERT_TRUE(Parked.Configure(4096, 64 * 1024));
  rlimit None = Old;
  None.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &None), 0);
  std::vector<uint32_t> Refused;
  for (uint32_t N = 1; N <= 40; ++N)
    if (!Parked.Put(N, BlockOf(N, 4096, 1))) Refused.push_back(N);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Old), 0);
  EXPECT_FALSE(Refused.empty());
  EXPECT_EQ(Parked.SpilledBytes(), 0);
  auto expectAll = [&](const char* When, size_t Count) {
    std::vector<uint8_t> Got(4096);
    for (uint32_t N = 1; N <= 40; ++N) {
      ASSERT_TRUE(Parked.Get(N, Got)) << When << ", block " << N;
      ASSERT_EQ(Got, BlockOf(N, 4096, 1)) << When << ", block " << N;
    }
    EXPECT_EQ(Parked.Count(), Count) << When;
  };
  expectAll("the file refused", 40);
  ASSERT_TRUE(Parked.Put(41, BlockOf(41, 4096, 1)));
  EXPECT_GT(Parked.SpilledBytes(), 0);
  expectAll("the file grew", 41);
  ::signal(SIGXFSZ, OldSignal);
}

}  // namespace
}  // namespace cairn

// The sorter within a memory bound gives the records of a stable sort, whether they stay in
// memory, go to a few runs or to more runs than it merges at once; it leaves no file in its folder
// and no file open, also when a comparison throws halfway.

#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/spill_sort.h"
#include "tests/engine/storage/storage_test_helpers.h"

using namespace cairn;

namespace {

// A record: a key byte that repeats often, then the number it was added with (not compared).
constexpr size_t RecordSize = 9;

std::vector<std::vector<uint8_t>> MakeRecords(size_t Count) {
  std::mt19937 Random(Count);
  std::vector<std::vector<uint8_t>> Records;
  for (size_t N = 0; N < Count; ++N) {
    std::vector<uint8_t> Record(RecordSize);
    Record[0] = uint8_t(Random() % 13);
    PutSortNumber(std::span(Record).subspan(1), N);
    Records.push_back(Record);
  }
  return Records;
}

bool KeyLess(std::span<const uint8_t> A, std::span<const uint8_t> B) { return A[0] < B[0]; }

size_t OpenFiles() {
  size_t Count = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++Count;
  return Count;
}

size_t FilesIn(const std::string& Directory) {
  return size_t(std::distance(std::filesystem::directory_iterator(Directory),
                              std::filesystem::directory_iterator()));
}

[[noreturn]] void Fail(const std::string& Message) { throw std::runtime_error(Message); }

struct TSortCase {
  size_t Records;
  size_t Budget;      // bytes
  size_t MinRuns;     // runs written at least
};

TEST(SpillSort, GivesTheRecordsOfAStableSortInMemoryAndThroughRuns) {
  const std::vector<TSortCase> Cases = {
      {0, 1000, 0},
      {50, 100000, 0},  // all in memory
      {50, 1, 50},      // a run per record, merged in passes
      {1000, 130, 100},  // more runs than are ever open at once
      {1000, 4000, 3},   // a few runs
      {1000, 2200, 3},   // a buffer that doubling would grow past the bound
  };
  for (const TSortCase& C : Cases) {
    TTempDirectory Folder;
    const size_t FilesBefore = OpenFiles();
    std::vector<std::vector<uint8_t>> Records = MakeRecords(C.Records);
    std::vector<std::vector<uint8_t>> Expected = Records;
    std::stable_sort(Expected.begin(), Expected.end(),
                     [](const auto& A, const auto& B) { return KeyLess(A, B); });
    std::vector<std::vector<uint8_t>> Got;
    size_t Runs = 0;
    {
      TCairnSpillSort Sort(RecordSize, C.Budget, Folder.Path(), KeyLess, Fail);
      size_t MostOpen = 0;
      for (const auto& Record : Records) {
        Sort.Add(Record);
        MostOpen = std::max(MostOpen, OpenFiles() - FilesBefore);
        EXPECT_EQ(FilesIn(Folder.Path()), 0u);
      }
      EXPECT_LE(MostOpen, 2 * TCairnSpillSort::MergeFanIn) << C.Records << "/" << C.Budget;
      std::vector<uint8_t> Record(RecordSize);
      while (Sort.Next(Record)) Got.push_back(Record);
      Runs = Sort.RunsWritten();
      EXPECT_LE(Sort.PeakBytes(), std::max(C.Budget, RecordSize)) << C.Records << "/" << C.Budget;
    }
    EXPECT_EQ(Got, Expected) << C.Records << "/" << C.Budget;
    if (C.MinRuns == 0) {
      EXPECT_EQ(Runs, 0u) << C.Records << "/" << C.Budget;
    } else {
      EXPECT_GE(Runs, C.MinRuns) << C.Records << "/" << C.Budget;
    }
    EXPECT_EQ(OpenFiles(), FilesBefore) << C.Records << "/" << C.Budget;
    EXPECT_EQ(FilesIn(Folder.Path()), 0u);
  }
}

TEST(SpillSort, AnErrorHalfwayLeavesNoFileOpen) {
  TTempDirectory Folder;
  const size_t FilesBefore = OpenFiles();
  size_t Compared = 0;
  const auto Throwing = [&](std::span<const uint8_t> A, std::span<const uint8_t> B) {
    if (++Compared == 2000) throw std::runtime_error("stop");
    return KeyLess(A, B);
  };
  EXPECT_THROW(
      {
        TCairnSpillSort Sort(RecordSize, 100, Folder.Path(), Throwing, Fail);
        for (const auto& Record : MakeRecords(1000)) Sort.Add(Record);
        std::vector<uint8_t> Record(RecordSize);
        while (Sort.Next(Record)) {
        }
      },
      std::runtime_error);
  EXPECT_GT(Compared, 1000u);
  EXPECT_EQ(OpenFiles(), FilesBefore);
  EXPECT_EQ(FilesIn(Folder.Path()), 0u);
}

TEST(SpillSort, AFolderThatCannotTakeFilesFallsBackToTheSystemsTemporaryFolder) {
  TCairnSpillSort Sort(RecordSize, 1, "/nonexistent-folder/", KeyLess, Fail);
  const std::vector<std::vector<uint8_t>> Records = MakeRecords(40);
  for (const auto& Record : Records) Sort.Add(Record);
  std::vector<uint8_t> Record(RecordSize);
  size_t Count = 0;
  while (Sort.Next(Record)) ++Count;
  EXPECT_EQ(Count, Records.size());
  EXPECT_GE(Sort.RunsWritten(), Records.size());
}

}  // namespace

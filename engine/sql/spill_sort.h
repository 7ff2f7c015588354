// Fixed-size records put in a caller's order within a memory bound. Records are gathered in
// memory; when they would pass the bound, they are sorted and written out as a run to a file in
// a folder (the session's private folder), and reading back merges the runs. A run file is
// unlinked as soon as it is created, so that nothing stays behind in the folder whatever becomes
// of the statement, and its space is freed when the sorter closes it.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cairn {

// An order number as 8 bytes whose byte order is the number's.
inline void PutSortNumber(std::span<uint8_t> Bytes, uint64_t Value) {
  for (size_t I = 0; I < 8; ++I) Bytes[I] = uint8_t(Value >> (56 - 8 * I));
}

class TCairnSpillSort {
 public:
  // True when A goes before B. Records of equal order come back in the order they were added.
  using TLess = std::function<bool(std::span<const uint8_t> A, std::span<const uint8_t> B)>;
  // Raises the error of a run file that cannot be made, written or read back; it must throw.
  using TFail = std::function<void(const std::string& Message)>;

  // MemoryBudget holds at least one record.
  TCairnSpillSort(size_t RecordSize, size_t MemoryBudget, std::string Directory, TLess Less,
                  TFail Fail);
  ~TCairnSpillSort();
  TCairnSpillSort(const TCairnSpillSort&) = delete;
  TCairnSpillSort& operator=(const TCairnSpillSort&) = delete;

  void Add(std::span<const uint8_t> Record);
  // Ends the adding; then Next hands out the records in order, false after the last.
  void Finish();
  bool Next(std::span<uint8_t> Record);

  size_t RecordSize() const { return FRecordSize; }
  // Runs written to files so far, merge passes included.
  size_t RunsWritten() const { return FRunsWritten; }
  // The most bytes held in memory for records at once.
  size_t PeakBytes() const { return FPeakBytes; }

  // Runs merged at once; more runs are merged in passes, and at most twice as many are open.
  static constexpr size_t MergeFanIn = 32;

 private:
  struct TRun;
  void SortBuffer();
  void WriteRun();
  std::unique_ptr<TRun> NewRun();
  void ReadNext(TRun& Run);
  bool RunGoesAfter(const TRun* A, const TRun* B) const;
  void StartMerge(std::vector<TRun*>& Heap, std::span<const std::unique_ptr<TRun>> Runs);
  bool PopMerged(std::vector<TRun*>& Heap, std::span<uint8_t> Record);
  // Merges Count runs from First into one run in their place.
  void MergeRange(size_t First, size_t Count);

  size_t FRecordSize;
  size_t FMaxRecords;
  std::string FDirectory;
  TLess FLess;
  TFail FFail;
  std::vector<uint8_t> FBuffer;
  std::vector<uint32_t> FOrder;  // record numbers of FBuffer in sorted order
  size_t FNextInMemory = 0;
  bool FFinished = false;
  std::vector<std::unique_ptr<TRun>> FRuns;
  // The heap of runs being merged, by their current records.
  std::vector<TRun*> FHeap;
  size_t FRunsWritten = 0;
  size_t FPeakBytes = 0;
};

}  // namespace cairn

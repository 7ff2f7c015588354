// The sorter of records within a memory bound: runs in unlinked files, merged in passes of at
// most MergeFanIn runs, ties kept in the order of adding.

#include "engine/sql/spill_sort.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace cairn {

struct TCairnSpillSort::TRun {
  std::FILE* File = nullptr;
  std::vector<char> IoBuffer;
  size_t Records = 0;
  size_t Left = 0;   // records not read back yet
  size_t Order = 0;  // earlier runs hold the records added earlier
  bool HasCurrent = false;
  std::vector<uint8_t> Current;
  // The body runs before the members are destroyed, so the file is closed while IoBuffer, which
  // stdio writes through, still exists.
  ~TRun() {
    if (File) std::fclose(File);
  }
};

// A record size of 0 counts as 1. With 92-byte records and a budget of 1000, the bound is 1000 /
// (92 + 8) = 10 records.
TCairnSpillSort::TCairnSpillSort(size_t RecordSize, size_t MemoryBudget, std::string Directory,
                                 TLess Less, TFail Fail)
    : FRecordSize(std::max<size_t>(RecordSize, 1)),
      // Each record also takes its place in the sort order and in the sort's scratch space.
      FMaxRecords(std::max<size_t>(1, MemoryBudget / (std::max<size_t>(RecordSize, 1) + 8))),
      FDirectory(std::move(Directory)),
      FLess(std::move(Less)),
      FFail(std::move(Fail)) {}

TCairnSpillSort::~TCairnSpillSort() = default;

void TCairnSpillSort::Add(std::span<const uint8_t> Record) {
  // The spill waits for a record that no longer fits, so input that exactly fills the bound stays
  // in memory and needs no file.
  if (FBuffer.size() / FRecordSize >= FMaxRecords) WriteRun();
  const size_t At = FBuffer.size();
  // Grown by doubling up to the bound, never past it.
  if (At + FRecordSize > FBuffer.capacity())
    FBuffer.reserve(std::min(std::max<size_t>(FBuffer.capacity() * 2, 4096),
                             FMaxRecords * FRecordSize));
  // The new bytes are zeroed first, so a short record is padded with zeros; a long one is cut to
  // FRecordSize.
  FBuffer.resize(At + FRecordSize, 0);
  std::copy_n(Record.begin(), std::min(Record.size(), FRecordSize), FBuffer.begin() + At);
  FPeakBytes = std::max(FPeakBytes, FBuffer.capacity());
}

// Sorts record numbers and leaves the bytes in place. Numbers start in adding order and the sort
// is stable, which keeps ties in that order.
void TCairnSpillSort::SortBuffer() {
  const size_t Count = FBuffer.size() / FRecordSize;
  FOrder.resize(Count);
  for (size_t I = 0; I < Count; ++I) FOrder[I] = uint32_t(I);
  const uint8_t* Base = FBuffer.data();
  const size_t Size = FRecordSize;
  std::stable_sort(FOrder.begin(), FOrder.end(), [&](uint32_t A, uint32_t B) {
    return FLess({Base + A * Size, Size}, {Base + B * Size, Size});
  });
  FNextInMemory = 0;
}

std::unique_ptr<TCairnSpillSort::TRun> TCairnSpillSort::NewRun() {
  auto Run = std::make_unique<TRun>();
  auto Create = [](std::string Directory) {
    if (!Directory.empty() && Directory.back() != '/') Directory += '/';
    std::string Name = Directory + "cairn-sort-XXXXXX";
    const int Descriptor = ::mkstemp(Name.data());
    // Gone from the folder at once; the space is freed with the last close.
    if (Descriptor >= 0) ::unlink(Name.c_str());
    return Descriptor;
  };
  int Descriptor = Create(FDirectory);
  if (Descriptor < 0) {
    // A private folder held in memory or not writable: the system's temporary folder.
    std::error_code Error;
    const std::filesystem::path System = std::filesystem::temp_directory_path(Error);
    if (!Error) Descriptor = Create(System.string());
  }
  if (Descriptor < 0) FFail("Cannot create a temporary sort file: " + std::string(std::strerror(errno)));
  Run->File = ::fdopen(Descriptor, "w+b");
  // The descriptor has no owner yet, so it is closed before FFail throws.
  if (!Run->File) {
    ::close(Descriptor);
    FFail("Cannot open a temporary sort file");
  }
  // The memory bound is shared among the 32 inputs of a merge and its output: about 1,000,000
  // bytes give 1,000,000 / 33 = 30303 for each, kept within 4096 to 65536.
  Run->IoBuffer.resize(
      std::clamp<size_t>(FMaxRecords * FRecordSize / (MergeFanIn + 1), 4096, 65536));
  // setvbuf has to come before any other operation on the stream.
  std::setvbuf(Run->File, Run->IoBuffer.data(), _IOFBF, Run->IoBuffer.size());
  Run->Current.resize(FRecordSize);
  ++FRunsWritten;
  return Run;
}

void TCairnSpillSort::WriteRun() {
  SortBuffer();
  std::unique_ptr<TRun> Run = NewRun();
  for (const uint32_t N : FOrder)
    if (std::fwrite(FBuffer.data() + size_t(N) * FRecordSize, 1, FRecordSize, Run->File) !=
        FRecordSize)
      FFail("Cannot write a temporary sort file: " + std::string(std::strerror(errno)));
  Run->Records = FOrder.size();
  FBuffer.clear();
  FOrder.clear();
  // At the 64th run, runs 32 to 63 become one and 33 remain. Only neighbouring runs may be merged,
  // or ties would lose their order.
  FRuns.push_back(std::move(Run));
  // Open files stay few: the newest runs are merged while records still come.
  if (FRuns.size() >= 2 * MergeFanIn) MergeRange(FRuns.size() - MergeFanIn, MergeFanIn);
}

// The end of a run is known from its count, not from end of file, so a short read is an error.
void TCairnSpillSort::ReadNext(TRun& Run) {
  Run.HasCurrent = Run.Left > 0;
  if (!Run.HasCurrent) return;
  if (std::fread(Run.Current.data(), 1, FRecordSize, Run.File) != FRecordSize)
    FFail("Cannot read back a temporary sort file");
  --Run.Left;
}

// The standard heap keeps its greatest element on top, so the comparison is reversed to bring the
// first record there. With equal records in runs 0 and 2, run 2 goes after.
bool TCairnSpillSort::RunGoesAfter(const TRun* A, const TRun* B) const {
  if (FLess(B->Current, A->Current)) return true;
  return !FLess(A->Current, B->Current) && A->Order > B->Order;
}

void TCairnSpillSort::StartMerge(std::vector<TRun*>& Heap,
                                 std::span<const std::unique_ptr<TRun>> Runs) {
  Heap.clear();
  for (size_t I = 0; I < Runs.size(); ++I) {
    TRun& Run = *Runs[I];
    Run.Order = I;
    // A stream that was written must be flushed or repositioned before it is read.
    if (std::fflush(Run.File) != 0 || std::fseek(Run.File, 0, SEEK_SET) != 0)
      FFail("Cannot read back a temporary sort file");
    Run.Left = Run.Records;
    // The heap compares current records, so each run's first is loaded before make_heap; empty
    // runs stay out.
    ReadNext(Run);
    if (Run.HasCurrent) Heap.push_back(&Run);
  }
  const auto After = [this](const TRun* A, const TRun* B) { return RunGoesAfter(A, B); };
  std::make_heap(Heap.begin(), Heap.end(), After);
}

bool TCairnSpillSort::PopMerged(std::vector<TRun*>& Heap, std::span<uint8_t> Record) {
  if (Heap.empty()) return false;
  const auto After = [this](const TRun* A, const TRun* B) { return RunGoesAfter(A, B); };
  // The winning run moves to the back, where its record is copied out before ReadNext overwrites
  // it; the run then re-enters the heap or, when used up, leaves it.
  std::pop_heap(Heap.begin(), Heap.end(), After);
  TRun& Run = *Heap.back();
  std::copy_n(Run.Current.begin(), std::min(Record.size(), FRecordSize), Record.begin());
  ReadNext(Run);
  if (Run.HasCurrent)
    std::push_heap(Heap.begin(), Heap.end(), After);
  else
    Heap.pop_back();
  return true;
}

void TCairnSpillSort::MergeRange(size_t First, size_t Count) {
  std::vector<TRun*> Heap;
  StartMerge(Heap, std::span<const std::unique_ptr<TRun>>(FRuns.data() + First, Count));
  std::unique_ptr<TRun> Merged = NewRun();
  std::vector<uint8_t> Record(FRecordSize);
  while (PopMerged(Heap, Record)) {
    if (std::fwrite(Record.data(), 1, FRecordSize, Merged->File) != FRecordSize)
      FFail("Cannot write a temporary sort file: " + std::string(std::strerror(errno)));
    ++Merged->Records;
  }
  // The merged run takes the place of its runs, so that ties keep their order.
  const auto At = FRuns.begin() + std::ptrdiff_t(First);
  // Erasing the merged runs closes their files and frees their space. Until here FRuns is
  // untouched, so the heap's pointers stay valid.
  FRuns.erase(At, At + std::ptrdiff_t(Count));
  FRuns.insert(FRuns.begin() + std::ptrdiff_t(First), std::move(Merged));
}

// Without runs the sorted buffer serves Next directly. Otherwise the remaining records become the
// last run, and each pass replaces the first 32 runs by one: 40 runs become 9.
void TCairnSpillSort::Finish() {
  if (FFinished) return;
  FFinished = true;
  if (FRuns.empty()) {
    SortBuffer();
    return;
  }
  if (!FBuffer.empty()) WriteRun();
  std::vector<uint8_t>().swap(FBuffer);
  std::vector<uint32_t>().swap(FOrder);
  while (FRuns.size() > MergeFanIn) MergeRange(0, MergeFanIn);
  // FHeap points to runs that FRuns owns, so FRuns must not change while Next reads.
  StartMerge(FHeap, FRuns);
}

bool TCairnSpillSort::Next(std::span<uint8_t> Record) {
  if (!FFinished) Finish();
  if (!FRuns.empty()) return PopMerged(FHeap, Record);
  if (FNextInMemory >= FOrder.size()) return false;
  const size_t N = FOrder[FNextInMemory++];
  std::copy_n(FBuffer.begin() + std::ptrdiff_t(N * FRecordSize),
              std::min(Record.size(), FRecordSize), Record.begin());
  return true;
}

}  // namespace cairn

#pragma once
// Each side's peak heap during a benchmark case, for the programs that pit this engine against
// SQLite: the engine's is counted by the program's allocation operators (bench_heap.cpp, linked
// into each of them), SQLite's by its own allocator statistics; both from the start of a case.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace bench {

inline std::atomic<int64_t> HeapInUse{0};
inline std::atomic<int64_t> HeapPeak{0};

inline void CountAllocation(void* P) {
  if (P == nullptr) return;
  const int64_t now = HeapInUse.fetch_add(static_cast<int64_t>(malloc_usable_size(P))) +
                      static_cast<int64_t>(malloc_usable_size(P));
  int64_t peak = HeapPeak.load(std::memory_order_relaxed);
  while (now > peak && !HeapPeak.compare_exchange_weak(peak, now)) {
  }
}

inline void CountRelease(void* P) {
  if (P != nullptr) HeapInUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(P)));
}

// The peak of one side's heap during a case, from its start.
class TPeakMeter {
 public:
  explicit TPeakMeter(bool Sqlite) : FSqlite(Sqlite) { Restart(); }
  void Restart() {
    if (FSqlite) {
      sqlite3_memory_highwater(1);
      FBase = sqlite3_memory_used();
    } else {
      FBase = HeapInUse.load();
      HeapPeak.store(FBase);
    }
  }
  // Bytes above the start, the most seen so far.
  int64_t Peak() const {
    const int64_t peak = FSqlite ? sqlite3_memory_highwater(0) : HeapPeak.load();
    return std::max<int64_t>(0, peak - FBase);
  }

 private:
  bool FSqlite;
  int64_t FBase = 0;
};

inline void ReportPeak(benchmark::State& State, const TPeakMeter& Meter) {
  State.counters["peak_MB"] = static_cast<double>(Meter.Peak()) / (1024.0 * 1024.0);
}

}  // namespace bench

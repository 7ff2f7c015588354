#pragma once
// What the programs that pit this engine against SQLite share: the rows both sides store, a
// fresh directory per case, the engine's memory budget and its command-line options, and the
// closing table of pairs with the ratio SQLite time / engine time against each case's target.
//
// A case runs once on a shared table (argument exclusive:0) and once on a table opened
// exclusively (exclusive:1); benchmark names are "BM_" + case name + "_Cairn" or "_SQLite".
//
// Memory: SQLite's page cache is 2,048,000 bytes by default; this engine gets the same budget in
// block bytes, half for the data cache and half for the index cache, with the buffer count
// limits lifted so that the bytes alone decide. --cairn_cache_kb=N gives it N KiB instead,
// --cairn_index_share=P gives P percent of it to the index cache, --cairn_cache_kb=0 keeps the
// engine's own defaults (32 KiB data, 64 KiB index, at most 8192 buffers each).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/engine_manager.h"
#include "engine/storage/field_definition.h"
#include "engine/support/utils.h"

namespace bench {

inline constexpr int32_t RecordCount = 100000;

// Bytes of the engine's data and index caches together; 0 keeps the engine's defaults.
inline uint32_t CairnCacheBytes = 2048000;
// Percent of those bytes for the index cache, the rest for the data cache.
inline uint32_t CairnIndexShare = 50;

// ---- The records both sides store: INTEGER key, VARCHAR(40), a DATE as a day number

struct TRow {
  int32_t ID;
  std::string Name;
  int32_t Born;
};

// Keys 1..Count in a shuffled order, so that both B-trees split everywhere, not only at the
// right edge. Made once per count, outside every measurement.
inline const std::vector<TRow>& Rows(int32_t Count = RecordCount) {
  static std::map<int32_t, std::vector<TRow>> made;
  auto found = made.find(Count);
  if (found != made.end()) return found->second;
  std::vector<int32_t> ids(static_cast<size_t>(Count));
  std::iota(ids.begin(), ids.end(), 1);
  std::mt19937 random(20261215);
  std::shuffle(ids.begin(), ids.end(), random);
  const char* first[] = {"Anna", "Bert", "Carla", "Dirk", "Elena", "Frans", "Greta", "Hugo"};
  const char* last[] = {"van Dijk", "de Vries", "Bakker", "Janssen", "Visser", "Smit", "Meijer"};
  std::vector<TRow> result;
  result.reserve(ids.size());
  for (int32_t id : ids) {
    std::string name = std::string(first[id % 8]) + " " + last[(id / 8) % 7] + " " +
                       std::to_string(static_cast<int64_t>(id) * 7919 % 100003);
    result.push_back({id, std::move(name), 693596 + id % 36500});
  }
  return made.emplace(Count, std::move(result)).first->second;
}

// The engine's definitions of those columns.
inline std::vector<cairn::TCairnFieldDefinition> RowFields() {
  const struct {
    const char* Name;
    uint8_t DataType;
    uint16_t Length;
  } columns[] = {
      {"ID", cairn::dtInteger, 0}, {"Name", cairn::dtString, 40}, {"Born", cairn::dtDate, 0}};
  std::vector<cairn::TCairnFieldDefinition> fields(3);
  for (uint16_t i = 0; i < 3; ++i) {
    fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    fields[i].FieldName = columns[i].Name;
    fields[i].DataType = columns[i].DataType;
    fields[i].Length = columns[i].Length;
  }
  return fields;
}

// Keys picked at random from those of a table of Records rows, the same on both sides.
inline std::vector<int32_t> RandomKeys(int32_t Count, uint32_t Seed,
                                       int32_t Records = RecordCount) {
  std::mt19937 random(Seed);
  std::uniform_int_distribution<int32_t> pick(1, Records);
  std::vector<int32_t> result(static_cast<size_t>(Count));
  for (auto& key : result) key = pick(random);
  return result;
}

class TTempDirectory {
 public:
  TTempDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "cairn-vs-sqlite-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TTempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempDirectory(const TTempDirectory&) = delete;
  TTempDirectory& operator=(const TTempDirectory&) = delete;
  std::string Path() const { return FPath + "/"; }

 private:
  std::string FPath;
};

// The memory budget above, given to an engine before it is initialised.
inline void ApplyCairnCache(cairn::TCairnEngineManager& Engine) {
  if (CairnCacheBytes == 0) return;
  const uint32_t index = static_cast<uint32_t>(uint64_t{CairnCacheBytes} * CairnIndexShare / 100);
  Engine.SetMaxDataBufferSize(CairnCacheBytes - index);
  Engine.SetMaxIndexBufferSize(index);
  // The byte budget alone decides: the count limits (8192 buffers by default) would leave most
  // of the data half unused with records of 80 bytes.
  Engine.SetMaxDataBufferCount(CairnCacheBytes);
  Engine.SetMaxIndexBufferCount(CairnCacheBytes);
}

// Runs one SQL text on SQLite, raising its message on failure.
inline void SqliteExec(sqlite3* Db, const char* Sql) {
  char* message = nullptr;
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "?";
    sqlite3_free(message);
    throw std::runtime_error(std::string(Sql) + ": " + text);
  }
}

inline void CheckCount(benchmark::State& State, int64_t Got, int64_t Want) {
  if (Got != Want)
    State.SkipWithError(
        ("wrong count " + std::to_string(Got) + ", want " + std::to_string(Want)).c_str());
}

// Shared and exclusive tables, in milliseconds of real time.
inline void Modes(benchmark::internal::Benchmark* B) {
  B->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// ---- The pairs table

struct TPairCase {
  const char* Label;
  const char* Name;  // the benchmark name between "BM_" and "_Cairn" or "_SQLite"
  double Target;     // the lowest acceptable SQLite time / engine time
};

// Passes every run on to the console and keeps the real and CPU time per iteration of each run,
// and its peak heap where the run counted one. The CPU ratio is the steadier one on a busy
// machine; the real one also counts waits for the disk.
class TRunTimesReporter : public benchmark::ConsoleReporter {
 public:
  struct TTimes {
    double Real = 0;
    double Cpu = 0;
    double PeakMB = 0;
  };

  void ReportRuns(const std::vector<Run>& Reports) override {
    for (const Run& run : Reports) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const double toMilliseconds = benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                    benchmark::GetTimeUnitMultiplier(run.time_unit);
      TTimes& times = FTimes[run.benchmark_name()];
      times.Real = run.GetAdjustedRealTime() * toMilliseconds;
      times.Cpu = run.GetAdjustedCPUTime() * toMilliseconds;
      auto peak = run.counters.find("peak_MB");
      if (peak != run.counters.end()) times.PeakMB = peak->second.value;
    }
    ConsoleReporter::ReportRuns(Reports);
  }

 protected:
  // The run whose name starts with Prefix (the benchmark library may add to it).
  TTimes Find(const std::string& Prefix) const {
    auto it = FTimes.lower_bound(Prefix);
    if (it == FTimes.end() || it->first.compare(0, Prefix.size(), Prefix) != 0) return {};
    return it->second;
  }

 private:
  std::map<std::string, TTimes> FTimes;
};

class TPairReporter : public TRunTimesReporter {
 public:
  explicit TPairReporter(std::vector<TPairCase> Cases) : FCases(std::move(Cases)) {}

  const std::vector<TPairCase>& Cases() const { return FCases; }
  // A program with more sides than the pair adds its own tables after the pairs.
  virtual void PrintPairs() const {
    std::printf("\n%-34s %-9s %10s %10s %6s %10s %10s %6s %7s\n", "work", "table", "Cairn ms",
                "SQLite ms", "ratio", "Cairn cpu", "SQLite cpu", "ratio", "target");
    for (const TPairCase& c : FCases) {
      for (int mode = 0; mode < 2; ++mode) {
        const std::string suffix = "/exclusive:" + std::to_string(mode) + "/iterations:";
        const TTimes cairn = Find(std::string("BM_") + c.Name + "_Cairn" + suffix);
        const TTimes sqlite = Find(std::string("BM_") + c.Name + "_SQLite" + suffix);
        const char* table = mode ? "exclusive" : "shared";
        if (cairn.Real <= 0 || sqlite.Real <= 0 || cairn.Cpu <= 0 || sqlite.Cpu <= 0) {
          std::printf("%-34s %-9s %10s %10s\n", c.Label, table, "-", "-");
          continue;
        }
        const double ratio = sqlite.Real / cairn.Real;
        const double cpuRatio = sqlite.Cpu / cairn.Cpu;
        std::printf("%-34s %-9s %10.1f %10.1f %6.2f %10.1f %10.1f %6.2f %4.2f %s\n", c.Label, table,
                    cairn.Real, sqlite.Real, ratio, cairn.Cpu, sqlite.Cpu, cpuRatio, c.Target,
                    ratio >= c.Target ? "met" : "MISSED");
      }
    }
    std::printf(
        "ratio = SQLite time / Cairn time (above 1: Cairn is faster); target on real time\n");
  }

 private:
  std::vector<TPairCase> FCases;
};

// Takes our options out of the arguments (the benchmark library refuses arguments it does not
// know): the cache budget and its index share, and any Extra accepts (true when it took one).
// Then prints the budget.
inline void TakeCairnOptions(int& argc, char** argv,
                             const std::function<bool(std::string_view)>& Extra = {}) {
  const std::string_view option = "--cairn_cache_kb=";
  const std::string_view shareOption = "--cairn_index_share=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, shareOption.size()) == shareOption) {
      CairnIndexShare = static_cast<uint32_t>(std::min<unsigned long>(
          std::stoul(std::string(argument.substr(shareOption.size()))), 100));
    } else if (argument.substr(0, option.size()) == option) {
      CairnCacheBytes = static_cast<uint32_t>(
          std::min<unsigned long>(std::stoul(std::string(argument.substr(option.size()))),
                                  UINT32_MAX / 1024) *
          1024);
    } else if (!Extra || !Extra(argument)) {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  std::printf("Cairn cache: %s\n",
              CairnCacheBytes == 0
                  ? "engine defaults"
                  : (std::to_string(CairnCacheBytes) + " bytes, " +
                     std::to_string(CairnIndexShare) + "% of them for the index cache")
                        .c_str());
}

// Every registered benchmark through Reporter; false when an argument was not understood.
inline bool RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& Reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  return true;
}

// The program's main: our options first, then every registered benchmark, then the pairs.
inline int RunPairs(int argc, char** argv, TPairReporter& Reporter) {
  TakeCairnOptions(argc, argv);
  if (!RunBenchmarks(argc, argv, Reporter)) return 1;
  Reporter.PrintPairs();
  benchmark::Shutdown();
  return 0;
}

inline int RunPairs(int argc, char** argv, std::vector<TPairCase> Cases) {
  TPairReporter reporter(std::move(Cases));
  return RunPairs(argc, argv, reporter);
}

}  // namespace bench

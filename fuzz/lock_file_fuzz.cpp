// The lock file's table list read from arbitrary bytes: the database opens it, finds and adds
// table names, and the list written back is whole.

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/storage/lock_file.h"
#include "fuzz/fuzz_support.h"

using namespace cairn;
using namespace cairn::fuzz;

namespace {

const std::string& Directory() {
  static const std::string path = [] {
    // A memory-backed folder where there is one: the list's rewrite syncs the file.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "cairn-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern + "/";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzEngine& fuzz = TFuzzEngine::Get();
  {
    std::ofstream out(Directory() + "cairn.lck", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
  }
  // A full list refuses the new name; everything else of a damaged list reads up to its last
  // whole entry.
  static const std::vector<uint16_t> codes = DamageCodesAnd({CAIRN_DATABASEFULL});
  {
    TCairnDatabaseManager database(*fuzz.Session, "Fuzz", Directory());
    TCairnDatabaseLockManager locks(database);
    locks.SetLockFileTimeout(50);
    if (Guarded(codes, [&] { locks.Open(); })) {
      const int32_t before = locks.TableCount();
      if (before > MaxLockFileTables) Finding("more tables than the list can hold", 0, "");
      locks.FindTable("Clients");
      Guarded(codes, [&] {
        if (locks.AddTable("Clients")->TableID() > before + 1)
          Finding("a new table got an ID past the list", 0, "");
      });
    }
  }
  std::filesystem::remove(Directory() + "cairn.lck");
  return 0;
}

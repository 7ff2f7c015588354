// The lock file's table list read from arbitrary bytes: the database opens it, finds and adds
// table names, and the list written back is whole.

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/storage/lock_file.h"
#include "fuzz/fuzz_support.h"

using namespace cairn;
using namespace cairn::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzEngine& fuzz = TFuzzEngine::Get();
  {
    std::ofstream out(ScratchDirectory() + "cairn.lck", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
  }
  // A full list refuses the new name; everything else of a damaged list reads up to its last
  // whole entry.
  static const std::vector<uint16_t> codes = DamageCodesAnd({CAIRN_DATABASEFULL});
  {
    TCairnDatabaseManager database(*fuzz.Session, "Fuzz", ScratchDirectory());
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
  std::filesystem::remove(ScratchDirectory() + "cairn.lck");
  return 0;
}

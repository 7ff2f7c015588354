// A database backup file read from arbitrary bytes: its head is read, then the tables it names
// are restored into the in-memory database and opened. Neither call raises: a damaged backup is
// a false result, and whatever a restore yields must open as a table or give the engine's codes
// for damage.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/support/utils.h"
#include "fuzz/fuzz_support.h"

using namespace cairn;
using namespace cairn::fuzz;

namespace {

// Enough for a backup of several tables, few enough to keep every run short.
constexpr std::size_t MaxRestoredTables = 4;

void OpenRestored(TFuzzEngine& Fuzz, const std::string& Table) {
  static const std::vector<uint16_t> codes =
      DamageCodesAnd({CAIRN_OSENOENT, CAIRN_OSEACCES, CAIRN_INVALIDPASSWORD,
                      CAIRN_NOTSUFFTABLERIGHTS, CAIRN_KEYORRECDELETED, CAIRN_CANNOTLOADLDDRV});
  TCairnCursor cursor(*Fuzz.Memory);
  cursor.SetTableName(Table);
  if (Guarded(codes, [&] { cursor.OpenCursor(); })) {
    std::vector<uint8_t> record(cursor.RecordSize());
    Guarded(codes, [&] {
      cursor.SetToBegin();
      for (int step = 0; step < 50 && cursor.GetNextRecord(record) == 0; ++step) {
      }
    });
  }
  Guarded(codes, [&] { cursor.CloseCursor(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzEngine& fuzz = TFuzzEngine::Get();
  const std::string backup = ScratchDirectory() + "fuzz.bak";
  {
    std::ofstream out(backup, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
  }
  std::string description;
  double taken = 0;
  std::vector<std::string> tables;
  // Any engine error out of either call is a finding: both answer damage with false.
  const std::vector<uint16_t> none;
  bool read = false;
  Guarded(none, [&] { read = fuzz.Memory->BackupInfo(backup, description, taken, tables); });
  if (read && !tables.empty()) {
    tables.resize(std::min(tables.size(), MaxRestoredTables));
    bool restored = false;
    Guarded(none, [&] { restored = fuzz.Memory->Restore(backup, tables, false, false); });
    for (const std::string& entry : tables) {
      // The name a restore gives the table; one no table can have names no files (11013).
      const std::string table =
          TableNameFromFileName(TrimTableName(entry), fuzz.Engine.DataExtension());
      if (restored) OpenRestored(fuzz, table);
      Guarded({CAIRN_OSEACCES}, [&] {
        for (const std::string& extension :
             {fuzz.Engine.DataExtension(), fuzz.Engine.IndexExtension(),
              fuzz.Engine.BlobExtension()})
          DropMemoryFile(fuzz.Engine, fuzz.Memory->TableFileName(table, extension));
      });
    }
  }
  std::filesystem::remove(backup);
  return 0;
}

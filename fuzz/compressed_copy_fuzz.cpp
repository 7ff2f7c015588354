// Compressed copies as a backup file holds them: CopyFromHandle restores one copy of a stated
// size from arbitrary bytes into a file, SkipFromHandle steps over it. Damage gives 15002 or a
// short read, never more output than the copy states.

#include <vector>

#include "engine/storage/compressed_copy.h"
#include "engine/storage/file.h"
#include "fuzz/fuzz_support.h"

using namespace cairn;
using namespace cairn::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzEngine& fuzz = TFuzzEngine::Get();
  if (Size < 3) return 0;
  // The first three bytes give the size the copy states (up to 256 KB, a few chunks); the rest
  // is the copy.
  const int64_t total = Data[0] | (Data[1] << 8) | ((Data[2] & 0x03) << 16);
  const std::string source = "Memory/FuzzCopy.bak";
  const std::string target = "Memory/FuzzCopy.dat";
  PutMemoryFile(fuzz.Engine, source, {Data + 3, Size - 3});
  PutMemoryFile(fuzz.Engine, target, {});
  TCairnEngineFile from(nullptr, &fuzz.Engine), to(nullptr, &fuzz.Engine);
  for (auto* file : {&from, &to}) file->SetInMemory(true);
  from.SetFileName(source);
  to.SetFileName(target);
  from.OpenFile();
  to.OpenFile();
  const TCairnCodecHooks& hooks = fuzz.Engine.CodecHooks();
  int32_t result = 0;
  if (Guarded(DamageCodes,
              [&] {
                result = CopyFromHandle(hooks, *to.BaseFile(), to.Handle(), *from.BaseFile(),
                                        from.Handle(), total, {}, 10);
              }) &&
      result == 0 && to.GetSize() > total)
    Finding("restored more than the copy states", 0, std::to_string(to.GetSize()));
  from.Seek(SEEK_FROM_START, 0);
  Guarded(DamageCodes, [&] { SkipFromHandle(hooks, *from.BaseFile(), from.Handle(), total); });
  from.CloseFile();
  to.CloseFile();
  DropMemoryFile(fuzz.Engine, source);
  DropMemoryFile(fuzz.Engine, target);
  return 0;
}

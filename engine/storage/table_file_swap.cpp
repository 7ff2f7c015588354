#include "engine/storage/table_file_swap.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Aside names tried for one file before giving up.
constexpr int32_t MaxAsideNames = 1000;

[[noreturn]] void RaiseResult(TCairnEngineManager& Engine, int32_t Result,
                              const TCairnErrorContext& Context) {
  Engine.RaiseError(static_cast<uint16_t>(-Result), Context);
}

// Moves the file to a free name beside it and returns that name.
std::string MoveAside(TCairnEngineManager& Engine, bool InMemory, const std::string& FileName,
                      const TCairnErrorContext& Context) {
  for (int32_t n = 1; n <= MaxAsideNames; ++n) {
    const std::string aside = FileName + "~" + std::to_string(n);
    if (Engine.FileExists(aside, InMemory, false)) continue;
    const int32_t result = Engine.RenameFile(FileName, InMemory, aside);
    if (result == 0) return aside;
    // Only a name taken meanwhile is worth another try; the file itself refused.
    if (!Engine.FileExists(aside, InMemory, false)) RaiseResult(Engine, result, Context);
  }
  Engine.RaiseError(CAIRN_OSEACCES, Context);
}

}  // namespace

std::string SwapFileName(std::string_view FileName) {
  return std::string(FileName) + ".swp";
}

std::string ExistingFileSpelling(TCairnEngineManager& Engine, bool InMemory,
                                 std::string_view FileName) {
  const size_t cut = FileName.find_last_of("/\\");
  const std::string folder(cut == std::string_view::npos ? std::string_view()
                                                         : FileName.substr(0, cut + 1));
  TStringList names;
  // In memory the registry gives whole names, on disk the directory bare ones.
  Engine.GetFileNames(InMemory, FileName, InMemory, true, names);
  for (int32_t i = 0; i < names.Count(); ++i) {
    const std::string candidate = InMemory ? names[i] : folder + names[i];
    if (candidate.size() == FileName.size() && CompareTextNoCase(candidate, FileName) == 0)
      return candidate;
  }
  return std::string(FileName);
}

void SwapInTableFiles(TCairnEngineManager& Engine, bool InMemory,
                      std::span<const TCairnTableFileSwap> Files,
                      const TCairnErrorContext& Context) {
  std::vector<std::pair<std::string, std::string>> asides;   // the table's name, the aside name
  std::vector<std::pair<std::string, std::string>> movedIn;  // the table's name, the new file's
  try {
    for (const TCairnTableFileSwap& file : Files) {
      const std::string existing = ExistingFileSpelling(Engine, InMemory, file.FileName);
      if (Engine.FileExists(existing, InMemory, false))
        asides.emplace_back(existing, MoveAside(Engine, InMemory, existing, Context));
    }
    for (const TCairnTableFileSwap& file : Files) {
      if (file.NewFileName.empty()) continue;
      // The old file's spelling, so that "IDNos" replaces "IDNOS.dat" as "IDNOS.dat".
      std::string target = file.FileName;
      for (const auto& [name, aside] : asides)
        if (CompareTextNoCase(name, file.FileName) == 0) target = name;
      const int32_t result = Engine.RenameFile(file.NewFileName, InMemory, target);
      if (result < 0) RaiseResult(Engine, result, Context);
      movedIn.emplace_back(target, file.NewFileName);
    }
  } catch (...) {
    // Back as it was: the new files to their own names (their writer deletes them), the old
    // ones to the table's.
    for (auto it = movedIn.rbegin(); it != movedIn.rend(); ++it)
      Engine.RenameFile(it->first, InMemory, it->second);
    for (auto it = asides.rbegin(); it != asides.rend(); ++it)
      Engine.RenameFile(it->second, InMemory, it->first);
    throw;
  }
  // The table is whole again; an old file that cannot go stays beside it under its aside name.
  for (const auto& [name, aside] : asides) Engine.DeleteFile(aside, InMemory);
}

}  // namespace cairn

#include "engine/storage/table_file_swap.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/engine_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Aside names tried for one file before giving up.
constexpr int32_t MaxAsideNames = 1000;
constexpr size_t CopyChunkSize = 65536;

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

std::string_view SwapFolderOf(std::string_view FileName) {
  const size_t cut = FileName.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string_view() : FileName.substr(0, cut + 1);
}

bool SameFolder(std::string_view A, std::string_view B) {
  const std::string_view a = SwapFolderOf(A);
  const std::string_view b = SwapFolderOf(B);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const bool separators = (a[i] == '/' || a[i] == '\\') && (b[i] == '/' || b[i] == '\\');
    if (!separators && a[i] != b[i]) return false;
  }
  return true;
}

// A new file brought beside the table it goes into.
struct TStaged {
  std::string Origin;
  std::string Name;
  // Copied across file systems: the origin stays until the swap succeeded.
  bool Copied = false;
};

TStaged StageBeside(TCairnEngineManager& Engine, bool InMemory, const TCairnTableFileSwap& File,
                    const TCairnErrorContext& Context) {
  TStaged staged{File.NewFileName, SwapFileName(File.FileName), false};
  // A name left by a swap that never finished is of no use to anybody; one held open refuses.
  if (Engine.FileExists(staged.Name, InMemory, false)) {
    const int32_t result = Engine.DeleteFile(staged.Name, InMemory);
    if (result < 0) RaiseResult(Engine, result, Context);
  }
  const int32_t result = Engine.RenameFile(File.NewFileName, InMemory, staged.Name);
  if (result == 0) return staged;
  if (result != -static_cast<int32_t>(CAIRN_OSENOTSAM)) RaiseResult(Engine, result, Context);
  // Another file system: the bytes are copied and on the disk before anything else moves.
  try {
    CopyFileByName(Engine, File.NewFileName, InMemory, staged.Name, InMemory);
  } catch (...) {
    Engine.DeleteFile(staged.Name, InMemory);
    throw;
  }
  staged.Copied = true;
  return staged;
}

}  // namespace

std::string SwapFileName(std::string_view FileName) {
  return std::string(FileName) + ".swp";
}

std::string ExistingFileSpelling(TCairnEngineManager& Engine, bool InMemory,
                                 std::string_view FileName) {
  const std::string folder(SwapFolderOf(FileName));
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
  std::vector<TStaged> staged;                               // new files brought beside
  std::vector<std::string> sources(Files.size());            // each new file's name beside
  std::vector<std::pair<std::string, std::string>> asides;   // the table's name, the aside name
  std::vector<std::pair<std::string, std::string>> movedIn;  // the table's name, the new file's
  try {
    for (size_t i = 0; i < Files.size(); ++i) {
      const TCairnTableFileSwap& file = Files[i];
      if (file.NewFileName.empty() || SameFolder(file.NewFileName, file.FileName)) {
        sources[i] = file.NewFileName;
        continue;
      }
      staged.push_back(StageBeside(Engine, InMemory, file, Context));
      sources[i] = staged.back().Name;
    }
    for (const TCairnTableFileSwap& file : Files) {
      const std::string existing = ExistingFileSpelling(Engine, InMemory, file.FileName);
      if (Engine.FileExists(existing, InMemory, false))
        asides.emplace_back(existing, MoveAside(Engine, InMemory, existing, Context));
    }
    for (size_t i = 0; i < Files.size(); ++i) {
      const TCairnTableFileSwap& file = Files[i];
      if (sources[i].empty()) continue;
      // The old file's spelling, so that "IDNos" replaces "IDNOS.dat" as "IDNOS.dat".
      std::string target = file.FileName;
      for (const auto& [name, aside] : asides)
        if (CompareTextNoCase(name, file.FileName) == 0) target = name;
      const int32_t result = Engine.RenameFile(sources[i], InMemory, target);
      if (result < 0) RaiseResult(Engine, result, Context);
      movedIn.emplace_back(target, sources[i]);
    }
  } catch (...) {
    // Back as it was: the new files to their own names (their writer deletes them), the old
    // ones to the table's.
    for (auto it = movedIn.rbegin(); it != movedIn.rend(); ++it)
      Engine.RenameFile(it->first, InMemory, it->second);
    for (auto it = asides.rbegin(); it != asides.rend(); ++it)
      Engine.RenameFile(it->second, InMemory, it->first);
    for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
      if (it->Copied)
        Engine.DeleteFile(it->Name, InMemory);
      else
        Engine.RenameFile(it->Name, InMemory, it->Origin);
    }
    throw;
  }
  // The table is whole again. An old file goes to its backup name or away; one that cannot stays
  // beside the table under its aside name.
  for (const auto& [name, aside] : asides) {
    std::string backup;
    for (const TCairnTableFileSwap& file : Files)
      if (CompareTextNoCase(name, file.FileName) == 0) backup = file.BackupFileName;
    if (backup.empty()) {
      Engine.DeleteFile(aside, InMemory);
      continue;
    }
    const std::string previous = ExistingFileSpelling(Engine, InMemory, backup);
    if (Engine.FileExists(previous, InMemory, false)) Engine.DeleteFile(previous, InMemory);
    Engine.RenameFile(aside, InMemory, backup);
  }
  for (const TStaged& copy : staged)
    if (copy.Copied) Engine.DeleteFile(copy.Origin, InMemory);
}

void CopyFileContents(TCairnEngineFile& Source, TCairnEngineFile& Target) {
  std::vector<uint8_t> chunk(CopyChunkSize);
  const int64_t size = Source.GetSize();
  int64_t position = 0;
  while (position < size) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(size - position, CopyChunkSize));
    std::span<uint8_t> part(chunk.data(), count);
    {
      TCairnFileSectionGuard guard(Source);
      Source.Seek(SEEK_FROM_START, position);
      Source.Read(part);
    }
    {
      TCairnFileSectionGuard guard(Target);
      Target.Seek(SEEK_FROM_START, position);
      Target.Write(part);
    }
    position += static_cast<int64_t>(count);
  }
  TCairnFileSectionGuard guard(Target);
  Target.Seek(SEEK_FROM_START, size);
  Target.Write(std::span<const uint8_t>());
}

void CopyFileByName(TCairnEngineManager& Engine, std::string_view SourceName, bool SourceInMemory,
                    std::string_view TargetName, bool TargetInMemory) {
  TCairnEngineFile source(nullptr, &Engine);
  source.SetFileName(SourceName);
  source.SetInMemory(SourceInMemory);
  source.SetReadOnly(true);
  source.OpenFile();
  TCairnEngineFile target(nullptr, &Engine);
  target.SetFileName(TargetName);
  target.SetInMemory(TargetInMemory);
  target.CreateFile();
  CopyFileContents(source, target);
  target.Flush();
}

}  // namespace cairn

#pragma once
// What every fuzz target shares: the engine with one session on the in-memory database, the
// splitting of one input into several parts, and the rule that damaged input may only ever give
// the engine's own errors for damage. Any other exception, or an engine error outside the
// target's list, stops the run as a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/database_manager.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"

namespace cairn::fuzz {

// Parts of one input are separated by this marker, so that a mutation inside one part leaves
// the others where they were.
inline constexpr std::string_view PartSeparator = "\n--cairn-part--\n";

inline std::vector<std::span<const uint8_t>> SplitParts(std::span<const uint8_t> Input,
                                                        std::size_t MaxParts) {
  std::vector<std::span<const uint8_t>> parts;
  const std::string_view text(reinterpret_cast<const char*>(Input.data()), Input.size());
  std::size_t start = 0;
  while (parts.size() + 1 < MaxParts) {
    const std::size_t at = text.find(PartSeparator, start);
    if (at == std::string_view::npos) break;
    parts.push_back(Input.subspan(start, at - start));
    start = at + PartSeparator.size();
  }
  parts.push_back(Input.subspan(start));
  while (parts.size() < MaxParts) parts.push_back({});
  return parts;
}

inline std::vector<uint8_t> JoinParts(const std::vector<std::vector<uint8_t>>& Parts) {
  std::vector<uint8_t> joined;
  for (std::size_t i = 0; i < Parts.size(); ++i) {
    if (i > 0) joined.insert(joined.end(), PartSeparator.begin(), PartSeparator.end());
    joined.insert(joined.end(), Parts[i].begin(), Parts[i].end());
  }
  return joined;
}

// The process's engine and one session with the in-memory database, made once.
struct TFuzzEngine {
  TCairnEngineManager& Engine;
  TCairnSessionManager* Session = nullptr;
  TCairnDatabaseManager* Memory = nullptr;

  static TFuzzEngine& Get() {
    static TFuzzEngine instance;
    return instance;
  }

 private:
  TFuzzEngine() : Engine(GetEngineManager()) {
    if (!Engine.Initialized()) Engine.Initialize();
    Engine.StartSession(Session);
    // No lock waits: a refused lock is an answer, not a reason to sleep.
    Session->FLockRetries = 0;
    Session->FLockWait = 1;
    Memory = Session->OpenDatabase("Memory", "Memory");
  }
};

// A folder of the process's own for the targets that read files from disk, ending in a slash:
// memory-backed where there is one, since the engine syncs what it writes. It goes when the
// process exits normally (a finding's abort leaves it for a look).
struct TScratchDirectory {
  std::string Path;
  TScratchDirectory() {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "cairn-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    Path = pattern + "/";
  }
  ~TScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  TScratchDirectory(const TScratchDirectory&) = delete;
  TScratchDirectory& operator=(const TScratchDirectory&) = delete;
};

inline const std::string& ScratchDirectory() {
  static const TScratchDirectory directory;
  return directory.Path;
}

// An in-memory file holding exactly Bytes (none when Bytes is empty and Create is false).
inline void PutMemoryFile(TCairnEngineManager& Engine, const std::string& Name,
                          std::span<const uint8_t> Bytes) {
  TCairnEngineFile file(nullptr, &Engine);
  file.SetInMemory(true);
  file.SetFileName(Name);
  file.CreateFile();
  if (!Bytes.empty()) file.Write(Bytes);
  file.CloseFile();
}

inline std::vector<uint8_t> GetMemoryFile(TCairnEngineManager& Engine, const std::string& Name) {
  TCairnEngineFile file(nullptr, &Engine);
  file.SetInMemory(true);
  file.SetFileName(Name);
  file.SetReadOnly(true);
  file.OpenFile();
  std::vector<uint8_t> bytes(static_cast<std::size_t>(file.GetSize()));
  file.Seek(SEEK_FROM_START, 0);
  file.Read(bytes);
  file.CloseFile();
  return bytes;
}

inline void DropMemoryFile(TCairnEngineManager& Engine, const std::string& Name) {
  TCairnEngineFile file(nullptr, &Engine);
  file.SetInMemory(true);
  file.SetFileName(Name);
  if (file.Exists()) file.DeleteFile();
}

[[noreturn]] inline void Finding(const char* What, uint16_t Code, const std::string& Text) {
  std::fprintf(stderr, "fuzz finding: %s %u: %s\n", What, static_cast<unsigned>(Code),
               Text.c_str());
  std::abort();
}

// The engine's answers to damaged files and messages.
inline const std::vector<uint16_t> DamageCodes = {
    CAIRN_HEADERCORRUPT,  CAIRN_FILECORRUPT, CAIRN_MEMOCORRUPT, CAIRN_INDEXCORRUPT,
    CAIRN_INVALIDBLOBLEN, CAIRN_READERR,     CAIRN_OLDVERSION,  CAIRN_BADSIGNATURE,
    CAIRN_UNCOMPRESS,     CAIRN_ENDOFBLOB,   CAIRN_SQLPARSE,    CAIRN_INVALIDFILTER};

// DamageCodes and more.
inline std::vector<uint16_t> DamageCodesAnd(std::initializer_list<uint16_t> More) {
  std::vector<uint16_t> codes = DamageCodes;
  codes.insert(codes.end(), More.begin(), More.end());
  return codes;
}

// Runs Step; an engine error whose code is in Allowed is the sound answer to damaged input and
// ends the step quietly. Any other engine error stops the run; other exceptions are left to
// reach libFuzzer, which reports them. Returns true when Step completed.
template <typename TStep>
bool Guarded(const std::vector<uint16_t>& Allowed, TStep&& Step) {
  try {
    Step();
    return true;
  } catch (const ECairnEngineError& e) {
    for (uint16_t code : Allowed)
      if (code == e.ErrorCode()) return false;
    Finding("unexpected engine error", e.ErrorCode(), e.what());
  }
}

}  // namespace cairn::fuzz

#pragma once
// Whole-file reads and replacing writes of the server's own files (its configuration and the
// backup copy). A write never leaves a half-written file behind: the bytes go to a new file beside
// the target, are synced to disk and renamed over the target, and the directory is synced, so a
// crash leaves either the old file or the new one. The files are private to the server's user.
//
// Names are engine texts (Windows-1252, "\" accepted as a separator). Failures raise
// ECairnEngineError with the operating-system error's engine code, naming the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnEngineManager;
}

namespace cairn::server {

// True when a file (not a directory) of that name exists.
bool ServerFileExists(std::string_view FileName);

// The whole file; a file larger than MaxSize raises 9217 (read error) naming it.
std::vector<uint8_t> ReadServerFile(TCairnEngineManager& Engine, std::string_view FileName,
                                    std::size_t MaxSize);

// Replaces the file's contents with the bytes as one step, creating the file when missing.
void ReplaceServerFile(TCairnEngineManager& Engine, std::string_view FileName,
                       std::span<const uint8_t> Bytes);

}  // namespace cairn::server

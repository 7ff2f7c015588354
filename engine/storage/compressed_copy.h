#pragma once
// File copies, optionally compressed, between an engine file and a named file or between two open
// files: table backups, restores, upgrades and copies, and the database backup, which writes
// several copies one after another into one backup file and records each source's size.
//
// A compressed copy is the marker (16 bytes), the level (1 byte), then chunks: a signed 32-bit
// little-endian length and one complete zlib stream of the next 65,536 source bytes at most.
// Every chunk but the last covers exactly 65,536 bytes; there is no end marker. A copy without
// compression is the source's bytes unchanged. Readers tell them apart by the first 16 bytes.
//
// The results are 0 or a negated engine error code of the create or open (-11010, -11013 ...);
// read and write failures raise 9217 and 9218 naming the file, and damaged copy data raises
// 15002. Every file section involved is held for the whole copy.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/storage/compression.h"
#include "engine/storage/table_crypto.h"

namespace cairn {

class TCairnFile;

// Progress of a copy: the file's name and the whole percentage done, 0 first and 100 last.
using TCairnCopyFileEvent = std::function<void(const std::string& FileName, uint16_t PercentDone)>;

// The text whose digest opens every compressed copy. Every engine that reads the copies must use
// the same one: changing it makes existing compressed backups read as raw bytes.
inline constexpr std::string_view COMPRESSED_COPY_MARKER_TEXT = "Brondevalle Cairn compressed copy";
const TMD5Digest& CompressedCopyMarker();

inline constexpr std::size_t CopyChunkSourceSize = 65536;
// The readers' chunk buffer: no chunk may be longer.
inline constexpr std::size_t CopyChunkMaxSize = 131072;
inline constexpr std::size_t CompressedCopyPrefixSize = 17;

// The whole source (from its start) into a new file ToName; Compression 0 copies raw, 1 to 9
// compress (above 9 raises 15001 before anything is created). Progress names the source.
int32_t CopyToFile(const TCairnCodecHooks& Hooks, TCairnFile& FromFile, int32_t FromHandle,
                   bool ToIsMemory, std::string_view ToName, uint8_t Compression,
                   const TCairnCopyFileEvent& OnCopyFile, uint16_t ProgressPercent);

// A whole copy file into the open target from its start; the target ends where the copy does.
// Progress names the target.
int32_t CopyFromFile(const TCairnCodecHooks& Hooks, TCairnFile& ToFile, int32_t ToHandle,
                     bool FromIsMemory, std::string_view FromName,
                     const TCairnCopyFileEvent& OnCopyFile, uint16_t ProgressPercent);

// The whole source appended at the open target's current position. Progress names the source.
int32_t CopyToHandle(const TCairnCodecHooks& Hooks, TCairnFile& FromFile, int32_t FromHandle,
                     TCairnFile& ToFile, int32_t ToHandle, uint8_t Compression,
                     const TCairnCopyFileEvent& OnCopyFile, uint16_t ProgressPercent);

// One copy of TotalBytes source bytes, read from the source's current position, into the target
// from its start; the target ends where the copy does and the source is left right after the
// copy. A copy that yields more than TotalBytes is damaged (15002). Progress names the target.
int32_t CopyFromHandle(const TCairnCodecHooks& Hooks, TCairnFile& ToFile, int32_t ToHandle,
                       TCairnFile& FromFile, int32_t FromHandle, int64_t TotalBytes,
                       const TCairnCopyFileEvent& OnCopyFile, uint16_t ProgressPercent);

// Moves the source past one copy of TotalBytes source bytes, to whatever the file holds next.
int32_t SkipFromHandle(const TCairnCodecHooks& Hooks, TCairnFile& FromFile, int32_t FromHandle,
                       int64_t TotalBytes);

}  // namespace cairn

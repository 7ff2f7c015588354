/*
 * Copies a table file's bytes out to another engine file and back, either raw or as a marker, a
 * level byte and length-prefixed compressed chunks. The outward entry points share WriteCopy,
 * which reads the source from its start and writes at the target's current position.
 * CopyFromHandle and SkipFromHandle share ReadCopy, bounded by a source byte count, while
 * CopyFromFile reads a whole file to its end. File positions are shared state, so the entry points
 * hold the file sections during a transfer. A failed create or open comes back as its negative
 * handle; later failures are raised.
 */
#include "engine/storage/compressed_copy.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/file.h"

namespace cairn {

// The digest is computed on the first call and kept, and the language makes that initialisation
// thread-safe. Writer and reader both take it from here, so changing the text makes existing
// compressed copies read as raw.
const TMD5Digest& CompressedCopyMarker() {
  static const TMD5Digest Marker = MD5DigestOfString(COMPRESSED_COPY_MARKER_TEXT);
  return Marker;
}

namespace {

TCairnEngineManager& EngineOf(const TCairnFile& File) {
  return File.EngineManager() != nullptr ? *File.EngineManager() : GetEngineManager();
}

// Callers rely on this not returning: they use the count or length they have just tested without a
// further check.
[[noreturn]] void RaiseFor(uint16_t Code, const TCairnFile& File) {
  TCairnErrorContext Context;
  Context.TableName = File.FileName();
  EngineOf(File).RaiseError(Code, Context);
}

// Holds a file object's section: no other thread moves the file's position meanwhile.
class TSectionGuard {
 public:
  explicit TSectionGuard(TCairnFile& File) : FFile(File) { FFile.LockFileSection(); }
  ~TSectionGuard() { FFile.UnlockFileSection(); }
  TSectionGuard(const TSectionGuard&) = delete;
  TSectionGuard& operator=(const TSectionGuard&) = delete;

 private:
  TCairnFile& FFile;
};

// Closes a file the copy created or opened itself, whatever happens.
class TCloseGuard {
 public:
  TCloseGuard(TCairnEngineManager& Engine, TCairnFile* File, bool IsMemory, int32_t Handle)
      : FEngine(Engine), FFile(File), FIsMemory(IsMemory), FHandle(Handle) {}
  ~TCloseGuard() { FEngine.CloseFile(FFile, FIsMemory, FHandle); }
  TCloseGuard(const TCloseGuard&) = delete;
  TCloseGuard& operator=(const TCloseGuard&) = delete;

 private:
  TCairnEngineManager& FEngine;
  TCairnFile* FFile;
  bool FIsMemory;
  int32_t FHandle;
};

// Limits how often the event fires: after a report, the next one waits until the percentage has
// grown by at least the step. With step 10, 9% is silent, 14% is reported, and the next report
// comes at 24% or later. The event is held by reference and must outlive this object; it runs
// while the file sections are held.
class TProgress {
 public:
  TProgress(const TCairnCopyFileEvent& OnCopyFile, std::string FileName, uint16_t Step)
      : FOnCopyFile(OnCopyFile), FFileName(std::move(FileName)), FStep(Step) {}
  void Start() { Report(0); }
  void Advance(int64_t Done, int64_t Total) {
    if (!FOnCopyFile || Total <= 0) return;
    // Splitting the division keeps Done * 100 from overflowing on large files. For Done 250 and
    // Total 1000 it gives 0 * 100 + 250 * 100 / 1000 = 25.
    const int64_t Percent = std::min<int64_t>(100, Done / Total * 100 + Done % Total * 100 / Total);
    if (Percent >= FLast + FStep) {
      FLast = Percent;
      Report(uint16_t(Percent));
    }
  }
  void Finish() { Report(100); }

 private:
  void Report(uint16_t Percent) {
    if (FOnCopyFile) FOnCopyFile(FFileName, Percent);
  }
  const TCairnCopyFileEvent& FOnCopyFile;
  std::string FFileName;
  int64_t FStep;
  int64_t FLast = 0;
};

// A short count is passed back, not raised, because callers use it to detect the end of the file.
// A negative count, or one above the buffer size, is a read error.
std::size_t ReadSome(TCairnFile& File, int32_t Handle, std::span<uint8_t> Buffer) {
  const int64_t Count = File.Read(Handle, Buffer);
  if (Count < 0 || uint64_t(Count) > Buffer.size()) RaiseFor(CAIRN_READERR, File);
  return std::size_t(Count);
}

void WriteAll(TCairnFile& File, int32_t Handle, std::span<const uint8_t> Buffer) {
  // An empty write is how EndFileHere ends the file at the current position, so an empty buffer
  // must not reach Write from here.
  if (Buffer.empty()) return;
  if (File.Write(Handle, Buffer) != int64_t(Buffer.size())) RaiseFor(CAIRN_WRITEERR, File);
}

// A restore over a larger file must not leave the old tail behind it.
void EndFileHere(TCairnFile& File, int32_t Handle) {
  if (File.Write(Handle, {}) < 0) RaiseFor(CAIRN_WRITEERR, File);
}

// Source bytes into chunks (or raw) at the target's current position.
void WriteCopy(const TCairnCodecHooks& Hooks, TCairnFile& From, int32_t FromHandle, TCairnFile& To,
               int32_t ToHandle, uint8_t Compression, TProgress& Progress) {
  if (Compression != 0) {
    WriteAll(To, ToHandle, CompressedCopyMarker());
    WriteAll(To, ToHandle, std::span<const uint8_t>(&Compression, 1));
  }
  // The size serves progress alone; the loop below ends on a short read.
  const int64_t Size = From.Seek(FromHandle, SEEK_FROM_END, 0);
  From.Seek(FromHandle, SEEK_FROM_START, 0);
  std::vector<uint8_t> Buffer(CopyChunkSourceSize), Packed;
  int64_t Done = 0;
  for (;;) {
    const std::size_t Count = ReadSome(From, FromHandle, Buffer);
    if (Count > 0) {
      const std::span<const uint8_t> Piece(Buffer.data(), Count);
      if (Compression != 0) {
        Hooks.Compress(Piece, Compression, Packed);
        // A reader could not take a longer chunk back (possible only with a compress event).
        if (Packed.size() > CopyChunkMaxSize) RaiseFor(CAIRN_COMPRESS, From);
        // The length goes out low byte first, whatever the machine's byte order: 70000 is
        // 0x00011170 and becomes 70 11 01 00 in hex. ReadChunk reassembles it the same way.
        const uint32_t Length = uint32_t(Packed.size());
        const std::array<uint8_t, 4> LengthBytes = {uint8_t(Length), uint8_t(Length >> 8),
                                                    uint8_t(Length >> 16), uint8_t(Length >> 24)};
        WriteAll(To, ToHandle, LengthBytes);
        WriteAll(To, ToHandle, Packed);
      } else {
        WriteAll(To, ToHandle, Piece);
      }
    }
    Done += int64_t(Count);
    Progress.Advance(Done, Size);
    // A source that is an exact multiple of the chunk size needs one more read, which returns 0;
    // the Count > 0 test above then keeps an empty chunk, which ReadChunk would take as the end,
    // out of the copy.
    if (Count < CopyChunkSourceSize) break;
  }
}

// Reads the marker at the current position. True for a compressed copy, the position then after
// the level byte; otherwise the position is back where the copy starts (or after a level byte 0,
// which means the rest is raw).
bool ReadCopyPrefix(TCairnFile& From, int32_t FromHandle) {
  const int64_t Start = From.Seek(FromHandle, SEEK_FROM_CURRENT, 0);
  TMD5Digest Marker{};
  // A source shorter than the marker, even an empty one, gives a short read and so counts as raw.
  if (ReadSome(From, FromHandle, Marker) == Marker.size() && Marker == CompressedCopyMarker()) {
    uint8_t Level = 0;
    if (ReadSome(From, FromHandle, std::span<uint8_t>(&Level, 1)) != 1)
      RaiseFor(CAIRN_UNCOMPRESS, From);
    return Level != 0;
  }
  From.Seek(FromHandle, SEEK_FROM_START, Start);
  return false;
}

// The next chunk into Chunk; false at a clean end of the copy (the end of the file, or a zero
// length). A length that is negative or above the readers' buffer, or a chunk cut short, is
// damage.
bool ReadChunk(TCairnFile& From, int32_t FromHandle, std::vector<uint8_t>& Chunk) {
  std::array<uint8_t, 4> LengthBytes{};
  const std::size_t Got = ReadSome(From, FromHandle, LengthBytes);
  if (Got == 0) return false;
  if (Got != LengthBytes.size()) RaiseFor(CAIRN_UNCOMPRESS, From);
  // The bytes are combined as unsigned and converted afterwards, so a set top bit shows up as a
  // negative length and is rejected below.
  const int32_t Length = int32_t(uint32_t(LengthBytes[0]) | uint32_t(LengthBytes[1]) << 8 |
                                 uint32_t(LengthBytes[2]) << 16 | uint32_t(LengthBytes[3]) << 24);
  if (Length == 0) return false;
  if (Length < 0 || std::size_t(Length) > CopyChunkMaxSize) RaiseFor(CAIRN_UNCOMPRESS, From);
  // Sizing comes after the range check, so a damaged length cannot cause a huge allocation.
  Chunk.resize(std::size_t(Length));
  if (ReadSome(From, FromHandle, Chunk) != Chunk.size()) RaiseFor(CAIRN_UNCOMPRESS, From);
  return true;
}

// One copy of TotalBytes source bytes from the current position, into To from its start (or
// nowhere when skipping). Never yields more than TotalBytes.
void ReadCopy(const TCairnCodecHooks& Hooks, TCairnFile& From, int32_t FromHandle,
              int64_t TotalBytes, TCairnFile* To, int32_t ToHandle, TProgress* Progress) {
  if (TotalBytes < 0) RaiseFor(CAIRN_UNCOMPRESS, From);
  const bool Compressed = ReadCopyPrefix(From, FromHandle);
  if (To != nullptr) To->Seek(ToHandle, SEEK_FROM_START, 0);
  int64_t Written = 0;
  std::vector<uint8_t> Chunk, Out;
  if (Compressed) {
    Chunk.reserve(CopyChunkMaxSize);
    // The byte count is tested before ReadChunk: once the copy is complete, another read would
    // consume bytes of whatever follows it in the source.
    while (Written < TotalBytes && ReadChunk(From, FromHandle, Chunk)) {
      const int64_t Left = TotalBytes - Written;
      // The limit shrinks with what is left: with TotalBytes 1000 and 900 written, this chunk may
      // yield at most 100 bytes.
      Hooks.DecompressAtMost(Chunk, std::size_t(std::min<int64_t>(Left, CopyChunkSourceSize)), Out);
      if (To != nullptr) WriteAll(*To, ToHandle, Out);
      Written += int64_t(Out.size());
      if (Progress != nullptr) Progress->Advance(Written, TotalBytes);
    }
  } else {
    // No bigger than the copy: most table files are far smaller than a chunk.
    Out.resize(std::size_t(std::min<int64_t>(TotalBytes, CopyChunkSourceSize)));
    while (Written < TotalBytes) {
      // Raw bytes carry no end mark, so the request is capped at what remains of this copy.
      const auto Want = std::size_t(std::min<int64_t>(TotalBytes - Written, CopyChunkSourceSize));
      const std::size_t Count = ReadSome(From, FromHandle, std::span<uint8_t>(Out.data(), Want));
      // Without this stop, a source that ends before TotalBytes would loop forever.
      if (Count == 0) break;
      if (To != nullptr) WriteAll(*To, ToHandle, std::span<const uint8_t>(Out.data(), Count));
      Written += int64_t(Count);
      if (Progress != nullptr) Progress->Advance(Written, TotalBytes);
    }
  }
  if (To != nullptr) EndFileHere(*To, ToHandle);
}

}  // namespace

int32_t CopyToFile(const TCairnCodecHooks& Hooks, TCairnFile& FromFile, int32_t FromHandle,
                   bool ToIsMemory, std::string_view ToName, uint8_t Compression,
                   const TCairnCopyFileEvent& OnCopyFile, uint16_t ProgressPercent) {
  // Checked before the target is created, so a bad level leaves no file behind.
  if (Compression > 9) RaiseFor(CAIRN_COMPRESS, FromFile);
  TCairnEngineManager& Engine = EngineOf(FromFile);
  // The target is made before any file section is taken: the registry's lock comes before a
  // file's section everywhere, and a backup must not deadlock with a session opening the table.
  TCairnFile* ToFile = nullptr;
  const int32_t ToHandle = Engine.CreateFile(ToName, ToIsMemory, ToFile, false, false);
  if (ToHandle < 0) return ToHandle;
  // Declared before the section guards and therefore destroyed after them: both sections are
  // released before the file is closed, also when an error is raised.
  TCloseGuard Close(Engine, ToFile, ToIsMemory, ToHandle);
  TSectionGuard FromSection(FromFile);
  TSectionGuard ToSection(*ToFile);
  TProgress Progress(OnCopyFile, FromFile.FileName(), ProgressPercent);
  Progress.Start();
  WriteCopy(Hooks, FromFile, FromHandle, *ToFile, ToHandle, Compression, Progress);
  Progress.Finish();
  return 0;
}

// The target is neither rewound nor cut, so several copies can be laid one after another through
// the same handle. The source size is not stored with the copy; the caller must keep it to pass as
// TotalBytes when reading back. Both handles stay the caller's to close.
int32_t CopyToHandle(const TCairnCodecHooks& Hooks, TCairnFile& FromFile, int32_t FromHandle,
                     TCairnFile& ToFile, int32_t ToHandle, uint8_t Compression,
                     const TCairnCopyFileEvent& OnCopyFile, uint16_t ProgressPercent) {
  if (Compression > 9) RaiseFor(CAIRN_COMPRESS, FromFile);
  TSectionGuard FromSection(FromFile);
  TSectionGuard ToSection(ToFile);
  TProgress Progress(OnCopyFile, FromFile.FileName(), ProgressPercent);
  Progress.Start();
  WriteCopy(Hooks, FromFile, FromHandle, ToFile, ToHandle, Compression, Progress);
  Progress.Finish();
  return 0;
}

int32_t CopyFromFile(const TCairnCodecHooks& Hooks, TCairnFile& ToFile, int32_t ToHandle,
                     bool FromIsMemory, std::string_view FromName,
                     const TCairnCopyFileEvent& OnCopyFile, uint16_t ProgressPercent) {
  TCairnEngineManager& Engine = EngineOf(ToFile);
  TCairnFile* FromFile = nullptr;
  bool MarkedReadOnly = false, ReadOnly = false;
  const int32_t FromHandle = Engine.OpenFile(FromName, FromIsMemory, FromFile, MarkedReadOnly,
                                             ReadOnly, true, false, false);
  if (FromHandle < 0) return FromHandle;
  TCloseGuard Close(Engine, FromFile, FromIsMemory, FromHandle);
  // The caller's file is locked first, as in CopyToFile, so saving and restoring a table take its
  // section in the same order.
  TSectionGuard ToSection(ToFile);
  TSectionGuard FromSection(*FromFile);
  TProgress Progress(OnCopyFile, ToFile.FileName(), ProgressPercent);
  Progress.Start();

  const int64_t Size = FromFile->Seek(FromHandle, SEEK_FROM_END, 0);
  FromFile->Seek(FromHandle, SEEK_FROM_START, 0);
  const bool Compressed = ReadCopyPrefix(*FromFile, FromHandle);
  ToFile.Seek(ToHandle, SEEK_FROM_START, 0);
  int64_t Done = 0;
  if (Compressed) {
    // The unpacked size is not recorded, so progress is measured in packed bytes, counting four
    // length bytes per chunk. Chunks of 500 and 300 bytes make 808, and the first one brings 504 *
    // 100 / 808 = 62%.
    const int64_t ProgressSize = Size - int64_t(CompressedCopyPrefixSize);
    std::vector<uint8_t> Chunk, Out;
    Chunk.reserve(CopyChunkMaxSize);
    while (ReadChunk(*FromFile, FromHandle, Chunk)) {
      Hooks.DecompressAtMost(Chunk, CopyChunkSourceSize, Out);
      WriteAll(ToFile, ToHandle, Out);
      Done += int64_t(Chunk.size()) + 4;
      Progress.Advance(Done, ProgressSize);
    }
  } else {
    // Start is 0 for a plain raw file, or just past the level byte when that byte is 0;
    // subtracting it leaves the bytes still to be read.
    const int64_t Start = FromFile->Seek(FromHandle, SEEK_FROM_CURRENT, 0);
    std::vector<uint8_t> Buffer(CopyChunkSourceSize);
    for (;;) {
      const std::size_t Count = ReadSome(*FromFile, FromHandle, Buffer);
      WriteAll(ToFile, ToHandle, std::span<const uint8_t>(Buffer.data(), Count));
      Done += int64_t(Count);
      Progress.Advance(Done, Size - Start);
      if (Count < CopyChunkSourceSize) break;
    }
  }
  EndFileHere(ToFile, ToHandle);
  Progress.Finish();
  return 0;
}

// Reading begins at the source's current position, while the target is rewritten from its start
// and cut after the last byte. The sections are taken target first, the reverse of CopyToHandle,
// so a table and its backup are locked in the same order both ways.
int32_t CopyFromHandle(const TCairnCodecHooks& Hooks, TCairnFile& ToFile, int32_t ToHandle,
                       TCairnFile& FromFile, int32_t FromHandle, int64_t TotalBytes,
                       const TCairnCopyFileEvent& OnCopyFile, uint16_t ProgressPercent) {
  TSectionGuard ToSection(ToFile);
  TSectionGuard FromSection(FromFile);
  TProgress Progress(OnCopyFile, ToFile.FileName(), ProgressPercent);
  Progress.Start();
  ReadCopy(Hooks, FromFile, FromHandle, TotalBytes, &ToFile, ToHandle, &Progress);
  Progress.Finish();
  return 0;
}

// Moves past one copy so that the next can be read. Compressed chunks are still unpacked, because
// their length prefix gives the packed size and TotalBytes counts source bytes.
int32_t SkipFromHandle(const TCairnCodecHooks& Hooks, TCairnFile& FromFile, int32_t FromHandle,
                       int64_t TotalBytes) {
  TSectionGuard FromSection(FromFile);
  ReadCopy(Hooks, FromFile, FromHandle, TotalBytes, nullptr, 0, nullptr);
  return 0;
}

}  // namespace cairn

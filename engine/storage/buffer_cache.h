#pragma once
// The block cache under every table file. A buffered file is an engine file followed by fixed-size
// blocks numbered from 1 after a header of fixed size; callers fetch block N, change it in memory,
// mark it dirty and release it, and dirty blocks are written later in runs of consecutive blocks.
// A miss reads several neighbouring blocks with one read. The cache belongs to one table manager;
// inside a transaction it is where the uncommitted changes live, so it never writes then.
//
// Thread contract: no member locks; a cache and the handles on its buffers are used only by the
// thread its table manager's session belongs to. Caches of other sessions may share the file object
// beneath: each read or write of a run holds that file's section, and the table's locks keep them
// apart.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/support/base_object.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/parked_blocks.h"

namespace cairn {

class TCairnBufferedFile;
class TCairnCursor;
template <typename TBuffer>
class TCairnBufferHandle;

// Read-ahead directions of GetBuffer.
inline constexpr int32_t READ_DIRECTION_NONE = 0;
inline constexpr int32_t READ_DIRECTION_FORWARD = 1;
inline constexpr int32_t READ_DIRECTION_BACKWARD = 2;

// What a buffered file asks of the table manager that owns it. The table manager implements it;
// a file without an owner behaves as a table outside a transaction with strict change detection.
class TCairnBufferedFileOwner {
 public:
  virtual ~TCairnBufferedFileOwner() = default;
  // A transaction runs on the table: nothing may be written.
  virtual bool InTransaction() const = 0;
  // Something was written to one of the table's files since it was opened.
  virtual bool WrittenTo() const = 0;
  virtual void SetWrittenTo() = 0;
  // The session's settings.
  virtual bool StrictChangeDetection() const = 0;
  virtual bool ForceBufferFlush() const = 0;
  // Asks the cursor to check the table for changes (through the table read lock when the cursor
  // is neither exclusive nor marked read-only). True when the table changed: every cache of the
  // table has then been freed.
  virtual bool CheckCursorForChanges(TCairnCursor* Cursor) = 0;
  virtual std::string ProperTableName() const = 0;
  virtual std::string ProperDatabaseName() const = 0;
};

// The bytes of a buffer, as a vector of them would hold them (resize fills growth with zeros).
// They live in memory that came with the buffer object when it has room enough (a record made by
// its file carries its bytes right behind it: one allocation, and the bytes next to the header a
// lookup has just read), else in a block of their own.
class TCairnBufferBytes {
 public:
  TCairnBufferBytes() = default;
  // Buffers hold at most a few megabytes, so 32-bit counts keep the bytes' handle small.
  TCairnBufferBytes(uint8_t* Inline, std::size_t InlineCapacity)
      : FData(Inline), FCapacity(static_cast<uint32_t>(InlineCapacity)) {}
  TCairnBufferBytes(const TCairnBufferBytes&) = delete;
  TCairnBufferBytes& operator=(const TCairnBufferBytes&) = delete;

  uint8_t* data() { return FData; }
  const uint8_t* data() const { return FData; }
  std::size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  uint8_t* begin() { return FData; }
  uint8_t* end() { return FData + FSize; }
  const uint8_t* begin() const { return FData; }
  const uint8_t* end() const { return FData + FSize; }
  uint8_t& operator[](std::size_t I) { return FData[I]; }
  const uint8_t& operator[](std::size_t I) const { return FData[I]; }

  void resize(std::size_t Count, uint8_t Fill = 0) {
    if (Count > FCapacity) Grow(Count);
    if (Count > FSize) std::memset(FData + FSize, Fill, Count - FSize);
    FSize = static_cast<uint32_t>(Count);
  }
  // resize for bytes the caller writes every one of at once: growth is left unset.
  void resize_for_overwrite(std::size_t Count) {
    if (Count > FCapacity) Grow(Count);
    FSize = static_cast<uint32_t>(Count);
  }
  void assign(const uint8_t* First, const uint8_t* Last) {
    const auto Count = static_cast<std::size_t>(Last - First);
    if (Count > FCapacity) Grow(Count);
    if (Count > 0) std::memmove(FData, First, Count);
    FSize = static_cast<uint32_t>(Count);
  }

 private:
  // Keeps the bytes held so far; a block of its own from here on, grown as a vector grows (twice
  // what it holds, at least what is asked) so that an area sized up entry by entry is not copied
  // each time, while one emptied and sized anew gets no more than it asks for.
  void Grow(std::size_t Count) {
    if (Count > UINT32_MAX) throw std::length_error("buffer too large");
    const std::size_t Capacity =
        std::min<std::size_t>(UINT32_MAX, std::max<std::size_t>(Count, std::size_t{2} * FSize));
    auto Block = std::make_unique_for_overwrite<uint8_t[]>(Capacity);
    if (FSize > 0) std::memcpy(Block.get(), FData, FSize);
    FHeap = std::move(Block);
    FData = FHeap.get();
    FCapacity = static_cast<uint32_t>(Capacity);
  }

  uint8_t* FData = nullptr;
  uint32_t FSize = 0;
  uint32_t FCapacity = 0;
  std::unique_ptr<uint8_t[]> FHeap;
};

// For scratch bytes that every use overwrites before reading them: a vector's growth is left
// unset instead of zeroed.
template <typename T>
struct TUninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TUninitializedAllocator<U>;
  };
  TUninitializedAllocator() = default;
  template <typename U>
  TUninitializedAllocator(const TUninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* P) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(P)) U;
  }
  template <typename U, typename... TArgs>
  void construct(U* P, TArgs&&... Args) {
    ::new (static_cast<void*>(P)) U(std::forward<TArgs>(Args)...);
  }
};

// One cached block in its in-memory form. Read and Write convert between that form and the bytes
// on disk; subclasses (records, pages, BLOB blocks) decipher, encipher, pack and unpack there.
class TCairnBuffer : public TCairnBaseObject {
 public:
  explicit TCairnBuffer(TCairnBufferedFile* Owner);
  ~TCairnBuffer() override;
  // A buffer may be made with room for its bytes behind it (see TCairnBufferBytes); every buffer
  // goes back through the one deallocation below, whichever way it was made.
  struct TTrailingBytes {
    std::size_t Count;
  };
  static void* operator new(std::size_t Size) { return ::operator new(Size); }
  static void* operator new(std::size_t Size, TTrailingBytes Extra) {
    return ::operator new(Size + Extra.Count);
  }
  static void operator delete(void* P) { ::operator delete(P); }
  static void operator delete(void* P, TTrailingBytes) { ::operator delete(P); }
  TCairnBuffer(const TCairnBuffer&) = delete;
  TCairnBuffer& operator=(const TCairnBuffer&) = delete;

  // Dirty flag, number and the smaller of the two sizes of bytes.
  virtual void Copy(const TCairnBuffer& Other);
  // Bytes in (at most Size); marks the buffer dirty.
  virtual void CopyBuffer(std::span<const uint8_t> Source);
  // Bytes out (at most Size).
  virtual void CopyToBuffer(std::span<uint8_t> Target) const;
  // Zero-fills the memory and clears the dirty, write and read flags.
  virtual void Initialize(int32_t DefinitionPos);
  // Loads from the block's bytes on disk. Left alone when in use, dirty or read-flagged (the read
  // flag is cleared then).
  virtual void Read(std::span<const uint8_t> ReadBuffer);
  // Stores into the block's bytes on disk, every byte of them; clears the write and dirty flags.
  virtual void Write(std::span<uint8_t> WriteBuffer);
  virtual bool IsEqualTo(const TCairnBuffer& Other) const;
  // True when the first Size bytes are equal.
  virtual bool IsEqualToBuffer(std::span<const uint8_t> Other) const;

  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void ClearUseCount() { FUseCount = 0; }
  int32_t UseCount() const { return FUseCount; }

  TCairnBufferedFile* BufferedFile() const { return FBufferedFile; }
  uint32_t Number() const { return FNumber; }
  void SetNumber(uint32_t Value) { FNumber = Value; }
  uint32_t Size() const { return FSize; }
  // Reallocates; growth is zero-filled.
  void SetSize(uint32_t Value);
  // Reallocates for bytes the caller writes every one of before any is read: growth is left
  // unset.
  void SetSizeForOverwrite(uint32_t Value) {
    FBuffer.resize_for_overwrite(Value);
    FSize = Value;
  }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool Value) { FIsDirty = Value; }
  bool WriteFlag() const { return FWriteFlag; }
  bool ReadFlag() const { return FReadFlag; }
  // The block in memory (Size bytes).
  std::span<uint8_t> Data() { return {FBuffer.data(), FSize}; }
  std::span<const uint8_t> Data() const { return {FBuffer.data(), FSize}; }

 protected:
  TCairnBufferedFile* FBufferedFile;
  bool FIsDirty = false;
  bool FWriteFlag = false;
  bool FReadFlag = false;
  int32_t FUseCount = 0;
  uint32_t FNumber = 0;
  TCairnBufferBytes FBuffer;
  uint32_t FSize = 0;
  // A buffer made with room for its bytes: Count of them from Inline on, in its own allocation.
  TCairnBuffer(TCairnBufferedFile* Owner, uint8_t* Inline, std::size_t Count);

 private:
  friend class TCairnBufferedFile;
  TCairnBuffer* FNextBuffer = nullptr;
  TCairnBuffer* FPrevBuffer = nullptr;
  // The same recency order again, through the buffers that are not in the write queue only, so
  // that finding a reusable buffer never walks past a cache full of queued ones.
  TCairnBuffer* FNextUnqueued = nullptr;
  TCairnBuffer* FPrevUnqueued = nullptr;
  bool FOnUnqueuedList = false;
  // In the owner's write queue (once at most).
  bool FQueued = false;
  // Freed by FreeBuffers while a caller still held it: it lives on only until its last release.
  bool FDetached = false;
};

// The cached buffers of a file by block number: open addressing with linear probing over a
// power-of-two table kept at most half full, so a lookup is one multiply and mostly one slot.
// Block 0 is never cached; it marks a free slot. The map does not own the buffers.
class TCairnBlockMap {
 public:
  // Inline: every cache hit asks.
  TCairnBuffer* Find(uint32_t N) const {
    if (FCount == 0 || N == 0) return nullptr;
    for (size_t I = Home(N);; I = (I + 1) & FMask) {
      const TSlot& Slot = FSlots[I];
      if (Slot.Number == N) return Slot.Buffer;
      if (Slot.Number == 0) return nullptr;
    }
  }
  // Brings the slot where a lookup of N starts towards the processor; changes nothing.
  void PrefetchSlot(uint32_t N) const {
    if (!FSlots.empty()) __builtin_prefetch(&FSlots[Home(N)]);
  }
  // False (and nothing changed) when N is there already.
  bool Insert(uint32_t N, TCairnBuffer* Buffer);
  // False when N is not there.
  bool Erase(uint32_t N);
  size_t Size() const { return FCount; }
  bool Empty() const { return FCount == 0; }
  // Far fewer entries than slots: erasing them one by one costs less than a walk of the slots.
  bool Sparse() const { return FCount * 8 < FSlots.size(); }
  // Gives back the table a cache that grew (a transaction) no longer needs for Count buffers.
  void Compact(size_t Count);
  void Clear();
  template <typename F>
  void ForEach(F Func) const {
    for (const TSlot& Slot : FSlots)
      if (Slot.Number != 0) Func(Slot.Number, Slot.Buffer);
  }

 private:
  struct TSlot {
    uint32_t Number = 0;
    TCairnBuffer* Buffer = nullptr;
  };
  size_t Home(uint32_t N) const {
    return static_cast<size_t>((uint64_t{N} * 0x9E3779B97F4A7C15ull) >> FShift);
  }
  void Rehash(size_t SlotCount);

  std::vector<TSlot> FSlots;
  size_t FCount = 0;
  size_t FMask = 0;
  unsigned FShift = 64;
};

// Blocks a walk read from the file without filing them in the cache (ReadBlocksThrough): their
// bytes as on disk, for the walk's own steps. An image holds only while the file has written
// nothing and dropped nothing since, and never for a block the cache or the parked blocks hold.
class TCairnBlockImages {
 public:
  // Block N's bytes as read, or empty when this holds none that may be used now.
  std::span<const uint8_t> Find(const TCairnBufferedFile& File, uint32_t N) const;
  void Clear();
  bool Empty() const { return FNumbers.empty() && FRunCount == 0; }
  // Read from the file as it still is: it has written nothing and dropped nothing since.
  inline bool Current(const TCairnBufferedFile& File) const;
  // Find for images of one run (ReadRunThrough), inline for the scans that ask for every block
  // of it in turn.
  inline std::span<const uint8_t> FindInRun(const TCairnBufferedFile& File, uint32_t N) const;

 private:
  friend class TCairnBufferedFile;
  static size_t SlotOf(uint32_t N, size_t Mask) {
    return static_cast<size_t>((uint64_t{N} * 0x9E3779B97F4A7C15ull) >> 32) & Mask;
  }
  // Files FNumbers in FSlots.
  void IndexNumbers();
  // The cache or the parked blocks hold block N: its bytes are theirs, newer than any image.
  static inline bool HeldByFile(const TCairnBufferedFile& File, uint32_t N);
  const TCairnBufferedFile* FFile = nullptr;
  uint32_t FGeneration = 0;
  uint32_t FWriteStamp = 0;
  size_t FBlockSize = 0;
  std::vector<uint32_t> FNumbers;  // ascending
  std::vector<uint8_t> FWhole;     // per number: the read got the whole block
  std::vector<uint8_t> FBytes;
  // Where each number stands in FNumbers, by the number's hash (open addressing, a power of two
  // at least twice the numbers, 0 free and i + 1 for FNumbers[i]): a walk asks for the numbers
  // in its own order, not in theirs.
  std::vector<uint32_t> FSlots;
  // Read as one run instead: FRunCount whole blocks from FRunFirst on, no numbers listed.
  uint32_t FRunFirst = 0;
  uint32_t FRunCount = 0;
};

class TCairnBufferedFile : public TCairnEngineFile {
 public:
  // The engine manager defaults to the process's one.
  explicit TCairnBufferedFile(TCairnBufferedFileOwner* TableManager,
                              TCairnEngineManager* AEngineManager = nullptr);
  ~TCairnBufferedFile() override;

  void OpenFile() override;
  void CloseFile() override;
  void CreateFile() override;

  // The buffer of block N with its use count raised, and true; or no buffer and false when the
  // table changed under the caller on a miss (every cache was freed: the caller restarts).
  // Read-ahead happens only when ReadAhead is set and Direction is not none.
  bool GetBuffer(TCairnCursor* Cursor, int32_t DefinitionPos, uint32_t N, bool ReadAhead,
                 int32_t Direction, TCairnBuffer*& Buffer);
  // Lowers the use count and queues a dirty buffer for writing once. Null is ignored. Inline for
  // the common release, of a buffer clean or queued already.
  void PutBuffer(TCairnBuffer* Buffer) {
    if (Buffer == nullptr) return;
    Buffer->DecUseCount();
    if (Buffer->FDetached || (Buffer->FIsDirty && !Buffer->FWriteFlag)) ReleaseChanged(Buffer);
  }
  // GetBuffer's hit, inline for the walks that fetch page after page: the cached buffer of block N
  // with its use count raised, moved to the front; null when N is not cached or is the block just
  // past the end, which GetBuffer takes on.
  TCairnBuffer* PinCachedBuffer(uint32_t N) {
    if (N == 0 || static_cast<uint64_t>(N) == static_cast<uint64_t>(IOBlocksUsed()) + 1)
      return nullptr;
    TCairnBuffer* Found = FFirstBuffer;
    if (Found == nullptr || Found->FNumber != N) Found = FBuffers.Find(N);
    if (Found == nullptr) return nullptr;
    MoveToMRUFront(Found);
    ++FCacheHits;
    Found->IncUseCount();
    return Found;
  }
  // GetBuffer with the buffer held by a handle; empty when the table changed under the caller.
  // A cached buffer of another kind than TBuffer is reported as corrupt buffers.
  template <typename TBuffer>
  TCairnBufferHandle<TBuffer> PinBuffer(TCairnCursor* Cursor, int32_t DefinitionPos, uint32_t N,
                                        bool ReadAhead, int32_t Direction);
  // Writes the queue in runs of consecutive blocks; true when anything was written. Writes nothing
  // while the table is in a transaction.
  bool FlushBuffers();
  // Blocks queued or parked for a flush to write.
  bool HasQueuedWrites() const { return !FWriteBuffers.empty() || !FParked.Empty(); }
  // Frees every cached buffer, dirty or not, and empties the recency list and the queue. With
  // KeepAsSpares the buffers nobody holds are kept, as many as the cache takes, for the next
  // blocks to be made in instead of made anew: for a file emptied to be filled again.
  void FreeBuffers(bool KeepAsSpares = false);
  // Grows at every FreeBuffers: a copy taken from the cache under another generation may be of
  // contents the cache has dropped (a rollback, another session's change).
  uint32_t Generation() const { return FGeneration; }
  // Moves on before every write of blocks to the file (flushes, parked blocks, a cut): bytes read
  // from the file before hold while it and Generation stay.
  uint32_t WriteStamp() const { return FWriteStamp; }
  // Releases least recently used clean buffers down to GetMaxBuffers, then fixes the capacity.
  // The spare buffers go too, but for as many as the cache takes when KeepSpares.
  void AdjustBuffers(bool KeepSpares = false);
  virtual void InitializeBuffers();

  // Per file kind.
  virtual std::unique_ptr<TCairnBuffer> CreateBuffer() = 0;
  [[noreturn]] virtual void RaiseBuffersCorrupt() = 0;
  // Before a block is appended: 9479 when the file would pass the engine's maximum file size.
  // The data file adds its record count limit.
  virtual void CheckFileLimits();
  // After a block is appended: raises the header's next-ending counter and marks it dirty.
  virtual void AddIOBlock() = 0;
  virtual int32_t GetMaxBuffers() = 0;
  virtual int32_t GetReadAheadBufferCount() { return 1; }
  virtual uint32_t IOBlockSize() const = 0;
  virtual uint32_t BufferSize() const = 0;
  virtual int64_t HeaderSize() const = 0;
  virtual uint32_t IOBlocksUsed() const = 0;
  virtual int32_t LastUpdateStamp() const = 0;
  virtual int32_t MRUBuffers() const = 0;
  virtual int32_t BufferExpand() const = 0;
  virtual int32_t GetReadAheadCount(TCairnCursor* Cursor, int32_t Direction);
  // Inside a transaction the cache grows past its nominal size up to this many buffers; past it
  // the changed blocks no caller holds leave the cache for the parked blocks, as the bytes the
  // commit writes. The default lets the cache hold about a megabyte of blocks (at most 100 times
  // its nominal size).
  virtual int32_t TransactionBufferLimit();
  // Bytes of parked blocks kept in memory before they go to a private temporary file (0: all in
  // memory). The default keeps 16 caches of the nominal size, 8 MB at most: records a
  // transaction appends are not asked for again before the commit reads them back in order.
  virtual int64_t ParkedMemoryLimit();

  // Header operations, defined by the data, index and BLOB files.
  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool ForceHeader) = 0;
  virtual void UpdateHeaderStamp() = 0;
  // Base part: cuts the file right after the header.
  virtual void ClearHeader();
  virtual void CheckHeader() = 0;
  virtual bool RepairHeader(TCairnCursor* Cursor, bool VerifyOnly) = 0;
  virtual bool CheckForChanges() = 0;

  // HeaderSize + IOBlocksUsed x IOBlockSize, computed.
  int64_t FileSize() const;
  std::string TableName() const;
  std::string ProperDatabaseName() const;
  TCairnBufferedFileOwner* TableManager() const { return FTableManager; }

  uint32_t CacheHits() const { return FCacheHits; }
  uint32_t CacheMisses() const { return FCacheMisses; }
  uint32_t Reads() const { return FReads; }
  int64_t TotalReads() const { return FTotalReads; }
  uint32_t Writes() const { return FWrites; }
  bool BufferAll() const { return FBufferAll; }
  void SetBufferAll(bool Value) { FBufferAll = Value; }

  // Cache shape, for the table manager and for tests.
  int32_t BufferCount() const { return static_cast<int32_t>(FBuffers.Size()); }
  int32_t BufferCapacity() const { return FCapacity; }
  int32_t WriteQueueCount() const { return static_cast<int32_t>(FWriteBuffers.size()); }
  int32_t ReadAheadBuffers() const { return FReadAheadBuffers; }
  // The cached block numbers in ascending order, and from most to least recently used.
  std::vector<uint32_t> CachedBlocks() const;
  std::vector<uint32_t> RecencyOrder() const;
  // The cached buffer of block N without touching recency or statistics; null when not cached.
  TCairnBuffer* CachedBuffer(uint32_t N) const { return FBuffers.Find(N); }
  // Hints that block N is asked for soon, so that a walk which knows its next blocks (a leaf's
  // records in key order) overlaps their memory latency instead of waiting for each in turn.
  // Each stage brings one more link of a lookup towards the processor, reading only what an
  // earlier stage fetched: psSlot its place in the block map, psBuffer the cached buffer and
  // psBytes its bytes. Changes nothing, recency and statistics included.
  enum TPrefetchStage : uint8_t { psSlot, psBuffer, psBytes };
  void PrefetchBlock(uint32_t N, TPrefetchStage Stage) const;
  // Brings in those of Numbers (the order a walk asks for them in, nearest first) that miss the
  // cache, at most half the cache's capacity of them, in ascending block order through one
  // scattered read, so that the walk's next steps hit. A miss's change check is made once for
  // all of them: false (nothing read) when the table changed and every cache was freed. A block
  // that cannot be read whole or loaded is left for its own read.
  bool LoadBlocks(TCairnCursor* Cursor, int32_t DefinitionPos, std::span<const uint32_t> Numbers);
  // The same read for a walk over more blocks than the cache can hold, where filing them would
  // only push out what the cache holds: the bytes go to Images instead, the cache is untouched.
  bool ReadBlocksThrough(TCairnCursor* Cursor, std::span<const uint32_t> Numbers,
                         TCairnBlockImages& Images);
  // The same for a walk in block order: blocks First to First + Count - 1 (those within the
  // file) through one positional read, for a scan that judges each where it lies instead of
  // filing it in the cache. Images then holds the whole blocks of the run; a block the cache or
  // the parked blocks hold is never found there, and neither is one the read did not get whole.
  bool ReadRunThrough(TCairnCursor* Cursor, uint32_t First, uint32_t Count,
                      TCairnBlockImages& Images);
  // Buffers a caller still holds: cached ones with a use count and freed ones not yet let go.
  int32_t PinnedBufferCount() const;
  // The changed blocks of the running transaction that left the cache.
  const TCairnParkedBlocks& ParkedBlocks() const { return FParked; }

 protected:
  // Raises the engine error with the table and database names.
  [[noreturn]] void RaiseTableError(uint16_t ErrorCode) const;

  TCairnBufferedFileOwner* FTableManager;

 private:
  friend class TCairnBuffer;
  bool InTransaction() const;
  void SetReadBufferSize(size_t Size);
  void SetWriteBufferSize(size_t Size);
  void AddToMRUList(TCairnBuffer* Buffer);
  // Inline: every hit asks, and most hits are of the buffer already in front.
  void MoveToMRUFront(TCairnBuffer* Buffer) {
    if (FFirstBuffer == Buffer && (Buffer->FQueued || FFirstUnqueued == Buffer)) return;
    MoveToFront(Buffer);
  }
  void MoveToFront(TCairnBuffer* Buffer);
  void RemoveFromMRUList(TCairnBuffer* Buffer);
  // GetBuffer's block just past the end, and its miss (parked, or read from the file).
  TCairnBuffer* NewBlockBuffer(uint32_t N, int32_t DefinitionPos);
  bool GetMissingBuffer(TCairnCursor* Cursor, int32_t DefinitionPos, uint32_t N, bool ReadAhead,
                        int32_t Direction, TCairnBuffer*& Buffer);
  void LinkUnqueuedAfter(TCairnBuffer* Buffer, TCairnBuffer* Previous);
  void UnlinkUnqueued(TCairnBuffer* Buffer);
  // Buffers that left the write queue go back on the unqueued list at their recency place.
  void ReturnToUnqueuedList(const std::vector<TCairnBuffer*>& Buffers);
  // After a flush: the written buffers leave the queue, Kept is the queue from now on.
  void LeaveQueue(std::span<TCairnBuffer* const> Written, const std::vector<TCairnBuffer*>& Kept);
  TCairnBuffer* FindReusableBuffer() const;
  std::unique_ptr<TCairnBuffer> GetFreeBuffer(uint32_t N, int32_t DefinitionPos);
  std::unique_ptr<TCairnBuffer> AddNewBuffer(uint32_t N, int32_t DefinitionPos);
  std::unique_ptr<TCairnBuffer> ReuseBuffer(uint32_t N, int32_t DefinitionPos);
  // Takes the buffer out of the block map, raising the corruption error when it is not there.
  std::unique_ptr<TCairnBuffer> ExtractBuffer(TCairnBuffer* Buffer);
  void InsertBuffer(std::unique_ptr<TCairnBuffer> Buffer);
  std::optional<uint32_t> LowestCachedBlock();
  bool ReleaseLRUBuffer();
  // Sends the least recently used changed buffers no caller holds to the parked blocks, until
  // half the cache has gone; true when any went.
  bool ParkBuffers();
  // Block N back from the parked blocks into the cache, still changed.
  TCairnBuffer* RestoreParked(uint32_t N, int32_t DefinitionPos);
  // Writes the parked blocks to the file (outside a transaction); true when any were written.
  bool WriteParked();
  TCairnBuffer* ReadBuffers(uint32_t N, uint32_t Count, int32_t Direction, int32_t DefinitionPos);
  // What LoadBlocks and ReadBlocksThrough share: those of Numbers (at most Most) that neither the
  // cache nor the parked blocks hold, ascending into Missing, one block each into Bytes through
  // one scattered read, Whole telling for each whether it came whole. One change check for all:
  // false (nothing read) when the table changed.
  bool ReadMissingBlocks(TCairnCursor* Cursor, std::span<const uint32_t> Numbers, size_t Most,
                         std::vector<uint32_t>& Missing, std::vector<uint8_t>& Bytes,
                         std::vector<uint8_t>& Whole);
  bool InReadRange(uint32_t N) const;
  void FreeDetached(TCairnBuffer* Buffer);
  // PutBuffer's rest, after the use count went down: a freed buffer goes with its last holder, a
  // changed one joins the write queue.
  void ReleaseChanged(TCairnBuffer* Buffer);

  std::vector<uint8_t> FReadBuffer;
  int64_t FReadSize = 0;
  int64_t FReadFilePos = 0;
  // Every block of a run writes its whole slice.
  std::vector<uint8_t, TUninitializedAllocator<uint8_t>> FWriteBuffer;
  TCairnBuffer* FFirstBuffer = nullptr;
  TCairnBuffer* FLastBuffer = nullptr;
  TCairnBuffer* FFirstUnqueued = nullptr;
  TCairnBuffer* FLastUnqueued = nullptr;
  // Every cached buffer by block number; the file owns them (deleted when they leave the map,
  // unless handed on). Ascending order is asked for only on a miss with read-ahead (the nearest
  // cached neighbours, found by probing the few numbers in reach) and by CachedBlocks.
  TCairnBlockMap FBuffers;
  // A min-heap over every cached block number and some that left (dropped when they surface):
  // the lowest cached block, which decides how far a forward read-ahead may run.
  std::vector<uint32_t> FLowBlocks;
  int32_t FCapacity = 0;
  std::vector<TCairnBuffer*> FWriteBuffers;
  // A flush's lists of buffers, kept with their room: a table written record by record flushes
  // at every change.
  std::vector<TCairnBuffer*> FFlushQueue;
  std::vector<TCairnBuffer*> FFlushKept;
  std::vector<TCairnBuffer*> FFlushLeft;
  std::vector<std::unique_ptr<TCairnBuffer>> FDetachedBuffers;
  TCairnParkedBlocks FParked;
  // Buffers that left for the parked blocks, kept to be taken again instead of made anew.
  std::vector<std::unique_ptr<TCairnBuffer>> FSpareBuffers;
  std::vector<uint8_t> FParkBuffer;
  uint32_t FCacheHits = 0;
  uint32_t FCacheMisses = 0;
  uint32_t FReads = 0;
  int64_t FTotalReads = 0;
  uint32_t FWrites = 0;
  int32_t FReadAheadBuffers = 0;
  bool FBufferAll = false;
  uint32_t FGeneration = 0;
  uint32_t FWriteStamp = 0;
};

bool TCairnBlockImages::Current(const TCairnBufferedFile& File) const {
  return FFile == &File && FGeneration == File.Generation() && FWriteStamp == File.WriteStamp();
}

bool TCairnBlockImages::HeldByFile(const TCairnBufferedFile& File, uint32_t N) {
  return File.CachedBuffer(N) != nullptr ||
         (!File.ParkedBlocks().Empty() && File.ParkedBlocks().Contains(N));
}

std::span<const uint8_t> TCairnBlockImages::FindInRun(const TCairnBufferedFile& File,
                                                      uint32_t N) const {
  if (FRunCount == 0 || !Current(File) || N < FRunFirst || N - FRunFirst >= FRunCount ||
      HeldByFile(File, N))
    return {};
  return {FBytes.data() + size_t{N - FRunFirst} * FBlockSize, FBlockSize};
}

// A buffer of a buffered file held through its cache: the use count GetBuffer raised is held
// while the handle lives and given back through PutBuffer (a dirty buffer is queued for writing
// then) when it lets go, also when an error unwinds past the holder. TBuffer is the file's kind of
// buffer: a record, an index page or a BLOB block.
template <typename TBuffer>
class TCairnBufferHandle {
 public:
  TCairnBufferHandle() = default;
  // Takes over a use count raised on Buffer.
  TCairnBufferHandle(TCairnBufferedFile* File, TBuffer* Buffer) : FFile(File), FBuffer(Buffer) {}
  ~TCairnBufferHandle() { Release(); }
  TCairnBufferHandle(TCairnBufferHandle&& Other) noexcept
      : FFile(std::exchange(Other.FFile, nullptr)),
        FBuffer(std::exchange(Other.FBuffer, nullptr)) {}
  TCairnBufferHandle& operator=(TCairnBufferHandle&& Other) noexcept {
    if (this != &Other) {
      Release();
      FFile = std::exchange(Other.FFile, nullptr);
      FBuffer = std::exchange(Other.FBuffer, nullptr);
    }
    return *this;
  }
  TCairnBufferHandle(const TCairnBufferHandle&) = delete;
  TCairnBufferHandle& operator=(const TCairnBufferHandle&) = delete;

  void Release() {
    if (FFile != nullptr && FBuffer != nullptr) FFile->PutBuffer(FBuffer);
    FFile = nullptr;
    FBuffer = nullptr;
  }
  // Hands the use count to the caller, who gives it back with PutBuffer.
  TBuffer* Detach() {
    FFile = nullptr;
    return std::exchange(FBuffer, nullptr);
  }
  TBuffer* get() const { return FBuffer; }
  TBuffer* operator->() const { return FBuffer; }
  TBuffer& operator*() const { return *FBuffer; }
  explicit operator bool() const { return FBuffer != nullptr; }
  int32_t Number() const {
    return FBuffer != nullptr ? static_cast<int32_t>(FBuffer->Number()) : 0;
  }

 private:
  TCairnBufferedFile* FFile = nullptr;
  TBuffer* FBuffer = nullptr;
};

template <typename TBuffer>
TCairnBufferHandle<TBuffer> TCairnBufferedFile::PinBuffer(TCairnCursor* Cursor,
                                                          int32_t DefinitionPos, uint32_t N,
                                                          bool ReadAhead, int32_t Direction) {
  TCairnBuffer* Buffer = PinCachedBuffer(N);
  if (Buffer == nullptr && !GetBuffer(Cursor, DefinitionPos, N, ReadAhead, Direction, Buffer))
    return {};
  // Each kind of buffer is a final class of its own: comparing the type is enough, and cheaper
  // than a cast's search on every page and block fetched.
  if (typeid(*Buffer) != typeid(TBuffer)) {
    PutBuffer(Buffer);
    RaiseBuffersCorrupt();
  }
  return {this, static_cast<TBuffer*>(Buffer)};
}

}  // namespace cairn

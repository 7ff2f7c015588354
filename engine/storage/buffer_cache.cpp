#include "engine/storage/buffer_cache.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/support/scope_exit.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/transaction_limits.h"

namespace cairn {

// ---- TCairnBuffer

TCairnBuffer::TCairnBuffer(TCairnBufferedFile* Owner) : FBufferedFile(Owner) {
  SetSize(Owner != nullptr ? Owner->BufferSize() : 0);
}

TCairnBuffer::TCairnBuffer(TCairnBufferedFile* Owner, uint8_t* Inline, std::size_t Count)
    : FBufferedFile(Owner), FBuffer(Inline, Count) {
  SetSize(Owner != nullptr ? Owner->BufferSize() : 0);
}

TCairnBuffer::~TCairnBuffer() {
  // A buffer dropped while still on the recency list (a failure between taking and filing it)
  // must not leave its neighbours pointing at it.
  if (FBufferedFile != nullptr) FBufferedFile->RemoveFromMRUList(this);
}

void TCairnBuffer::Copy(const TCairnBuffer& Other) {
  FIsDirty = Other.FIsDirty;
  FNumber = Other.FNumber;
  const uint32_t Count = std::min(FSize, Other.FSize);
  if (Count > 0) std::memcpy(FBuffer.data(), Other.FBuffer.data(), Count);
}

void TCairnBuffer::CopyBuffer(std::span<const uint8_t> Source) {
  const size_t Count = std::min<size_t>(FSize, Source.size());
  if (Count > 0) std::memcpy(FBuffer.data(), Source.data(), Count);
  FIsDirty = true;
}

void TCairnBuffer::CopyToBuffer(std::span<uint8_t> Target) const {
  const size_t Count = std::min<size_t>(FSize, Target.size());
  if (Count > 0) std::memcpy(Target.data(), FBuffer.data(), Count);
}

void TCairnBuffer::Initialize(int32_t /*DefinitionPos*/) {
  std::fill(FBuffer.begin(), FBuffer.end(), uint8_t{0});
  FIsDirty = false;
  FWriteFlag = false;
  FReadFlag = false;
}

void TCairnBuffer::Read(std::span<const uint8_t> ReadBuffer) {
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return;
  }
  const size_t Count = std::min<size_t>(FSize, ReadBuffer.size());
  if (Count > 0) std::memcpy(FBuffer.data(), ReadBuffer.data(), Count);
  std::fill(FBuffer.begin() + static_cast<std::ptrdiff_t>(Count),
            FBuffer.begin() + static_cast<std::ptrdiff_t>(FSize), uint8_t{0});
  FIsDirty = false;
}

void TCairnBuffer::Write(std::span<uint8_t> WriteBuffer) {
  const size_t Count = std::min<size_t>(FSize, WriteBuffer.size());
  if (Count > 0) std::memcpy(WriteBuffer.data(), FBuffer.data(), Count);
  // The whole slice: the bytes past a short buffer are zeros, not what was there before.
  std::fill(WriteBuffer.begin() + static_cast<std::ptrdiff_t>(Count), WriteBuffer.end(),
            uint8_t{0});
  FWriteFlag = false;
  FIsDirty = false;
}

bool TCairnBuffer::IsEqualTo(const TCairnBuffer& Other) const {
  return FSize == Other.FSize && IsEqualToBuffer(Other.Data());
}

bool TCairnBuffer::IsEqualToBuffer(std::span<const uint8_t> Other) const {
  if (Other.size() < FSize) return false;
  return FSize == 0 || std::memcmp(FBuffer.data(), Other.data(), FSize) == 0;
}

void TCairnBuffer::SetSize(uint32_t Value) {
  FBuffer.resize(Value, uint8_t{0});
  FSize = Value;
}

// ---- TCairnBlockMap

bool TCairnBlockMap::Insert(uint32_t N, TCairnBuffer* Buffer) {
  if (N == 0) return false;
  if ((FCount + 1) * 2 > FSlots.size()) Rehash(std::max<size_t>(16, FSlots.size() * 2));
  size_t I = Home(N);
  for (; FSlots[I].Number != 0; I = (I + 1) & FMask)
    if (FSlots[I].Number == N) return false;
  FSlots[I] = {N, Buffer};
  ++FCount;
  return true;
}

bool TCairnBlockMap::Erase(uint32_t N) {
  if (FCount == 0 || N == 0) return false;
  size_t I = Home(N);
  while (FSlots[I].Number != N) {
    if (FSlots[I].Number == 0) return false;
    I = (I + 1) & FMask;
  }
  // Later entries of the same run move back into the hole when their home allows it, so that
  // no lookup ever stops early at a free slot.
  for (size_t J = (I + 1) & FMask; FSlots[J].Number != 0; J = (J + 1) & FMask) {
    const size_t K = Home(FSlots[J].Number);
    const bool Movable = I <= J ? (K <= I || K > J) : (K <= I && K > J);
    if (Movable) {
      FSlots[I] = FSlots[J];
      I = J;
    }
  }
  FSlots[I] = {};
  --FCount;
  return true;
}

namespace {
size_t SlotsFor(size_t Count) {
  size_t Slots = 16;
  while (Slots < Count * 2) Slots *= 2;
  return Slots;
}
}  // namespace

void TCairnBlockMap::Compact(size_t Count) {
  const size_t Slots = SlotsFor(std::max(Count, FCount));
  if (FSlots.size() > 4 * Slots) Rehash(Slots);
}

void TCairnBlockMap::Clear() {
  std::fill(FSlots.begin(), FSlots.end(), TSlot{});
  FCount = 0;
}

void TCairnBlockMap::Rehash(size_t SlotCount) {
  std::vector<TSlot> Old = std::move(FSlots);
  FSlots.assign(SlotCount, TSlot{});
  FMask = SlotCount - 1;
  FShift = 64;
  for (size_t S = SlotCount; S > 1; S /= 2) --FShift;
  for (const TSlot& Slot : Old)
    if (Slot.Number != 0) {
      size_t I = Home(Slot.Number);
      while (FSlots[I].Number != 0) I = (I + 1) & FMask;
      FSlots[I] = Slot;
    }
}

// ---- TCairnBufferedFile

TCairnBufferedFile::TCairnBufferedFile(TCairnBufferedFileOwner* TableManager,
                                       TCairnEngineManager* AEngineManager)
    : TCairnEngineFile(dynamic_cast<TCairnBaseObject*>(TableManager), AEngineManager),
      FTableManager(TableManager) {}

TCairnBufferedFile::~TCairnBufferedFile() {
  try {
    if (IsOpen()) TCairnEngineFile::CloseFile();
  } catch (...) {
    // Nothing may leave a destructor; closing reports no failure of its own.
  }
  // The buffers are told they have no owner any more, so that they unlink nothing as they go.
  if (!FBuffers.Empty())
    FBuffers.ForEach([](uint32_t, TCairnBuffer* Buffer) {
      Buffer->FBufferedFile = nullptr;
      delete Buffer;
    });
  FFirstBuffer = nullptr;
  FLastBuffer = nullptr;
  FFirstUnqueued = nullptr;
  FLastUnqueued = nullptr;
  FWriteBuffers.clear();
  if (!FBuffers.Empty()) FBuffers.Clear();
  for (auto& Buffer : FDetachedBuffers) Buffer->FBufferedFile = nullptr;
  FDetachedBuffers.clear();
}

void TCairnBufferedFile::OpenFile() {
  if (!IsOpen()) TCairnEngineFile::OpenFile();
}

void TCairnBufferedFile::CloseFile() {
  FreeBuffers();
  TCairnEngineFile::CloseFile();
}

void TCairnBufferedFile::CreateFile() {
  // Blocks cached for an earlier file of this name are not blocks of the new one.
  FreeBuffers();
  TCairnEngineFile::CreateFile();
}

bool TCairnBufferedFile::InTransaction() const {
  return FTableManager != nullptr && FTableManager->InTransaction();
}

std::string TCairnBufferedFile::TableName() const {
  return FTableManager != nullptr ? FTableManager->ProperTableName() : ProperFileName();
}

std::string TCairnBufferedFile::ProperDatabaseName() const {
  return FTableManager != nullptr ? FTableManager->ProperDatabaseName() : std::string();
}

void TCairnBufferedFile::RaiseTableError(uint16_t ErrorCode) const {
  TCairnErrorContext Context;
  Context.TableName = TableName();
  Context.DatabaseName = ProperDatabaseName();
  EngineManager().RaiseError(ErrorCode, Context);
}

int64_t TCairnBufferedFile::FileSize() const {
  return HeaderSize() + static_cast<int64_t>(IOBlocksUsed()) * IOBlockSize();
}

void TCairnBufferedFile::CheckFileLimits() {
  if (FileSize() + static_cast<int64_t>(IOBlockSize()) > EngineManager().MaximumFileSize())
    RaiseTableError(CAIRN_TABLEFULL);
}

int32_t TCairnBufferedFile::GetReadAheadCount(TCairnCursor* /*Cursor*/, int32_t /*Direction*/) {
  return 1;
}

void TCairnBufferedFile::InitializeBuffers() {
  FCacheHits = 0;
  FCacheMisses = 0;
  FReads = 0;
  FTotalReads = 0;
  FWrites = 0;
  // The block map and the write queue grow with the buffers a file takes: a table opened for a
  // few records (a statement's small result, a look-up's source) costs no slots for the whole
  // budget, made, walked and freed at every open.
  FCapacity = std::max(1, GetMaxBuffers());
  FReadAheadBuffers = GetReadAheadBufferCount();
}

void TCairnBufferedFile::ClearHeader() {
  ++FWriteStamp;
  WriteAt(HeaderSize(), std::span<const uint8_t>());
  if (FTableManager != nullptr) {
    if (FTableManager->ForceBufferFlush()) Flush();
    FTableManager->SetWrittenTo();
  }
}

// ---- Lists

void TCairnBufferedFile::AddToMRUList(TCairnBuffer* Buffer) {
  Buffer->FPrevBuffer = nullptr;
  Buffer->FNextBuffer = FFirstBuffer;
  if (FFirstBuffer != nullptr) FFirstBuffer->FPrevBuffer = Buffer;
  FFirstBuffer = Buffer;
  if (FLastBuffer == nullptr) FLastBuffer = Buffer;
  if (!Buffer->FQueued) {
    UnlinkUnqueued(Buffer);
    LinkUnqueuedAfter(Buffer, nullptr);
  }
}

void TCairnBufferedFile::LinkUnqueuedAfter(TCairnBuffer* Buffer, TCairnBuffer* Previous) {
  TCairnBuffer* Next = Previous != nullptr ? Previous->FNextUnqueued : FFirstUnqueued;
  Buffer->FPrevUnqueued = Previous;
  Buffer->FNextUnqueued = Next;
  if (Previous != nullptr)
    Previous->FNextUnqueued = Buffer;
  else
    FFirstUnqueued = Buffer;
  if (Next != nullptr)
    Next->FPrevUnqueued = Buffer;
  else
    FLastUnqueued = Buffer;
  Buffer->FOnUnqueuedList = true;
}

void TCairnBufferedFile::UnlinkUnqueued(TCairnBuffer* Buffer) {
  if (!Buffer->FOnUnqueuedList) return;
  if (Buffer->FPrevUnqueued != nullptr)
    Buffer->FPrevUnqueued->FNextUnqueued = Buffer->FNextUnqueued;
  else
    FFirstUnqueued = Buffer->FNextUnqueued;
  if (Buffer->FNextUnqueued != nullptr)
    Buffer->FNextUnqueued->FPrevUnqueued = Buffer->FPrevUnqueued;
  else
    FLastUnqueued = Buffer->FPrevUnqueued;
  Buffer->FPrevUnqueued = nullptr;
  Buffer->FNextUnqueued = nullptr;
  Buffer->FOnUnqueuedList = false;
}

void TCairnBufferedFile::ReturnToUnqueuedList(const std::vector<TCairnBuffer*>& Buffers) {
  if (Buffers.empty()) return;
  if (Buffers.size() <= 16 && FWriteBuffers.size() <= 16) {
    // A few: each goes after the nearest more recent buffer already on the list.
    for (TCairnBuffer* Buffer : Buffers) {
      if (Buffer->FQueued || Buffer->FOnUnqueuedList) continue;
      TCairnBuffer* Previous = Buffer->FPrevBuffer;
      while (Previous != nullptr && !Previous->FOnUnqueuedList) Previous = Previous->FPrevBuffer;
      LinkUnqueuedAfter(Buffer, Previous);
    }
    return;
  }
  // Many (a commit, a flush of a full cache): one walk of the recency list places them all.
  TCairnBuffer* Previous = nullptr;
  for (TCairnBuffer* Buffer = FFirstBuffer; Buffer != nullptr; Buffer = Buffer->FNextBuffer) {
    if (!Buffer->FOnUnqueuedList && !Buffer->FQueued) LinkUnqueuedAfter(Buffer, Previous);
    if (Buffer->FOnUnqueuedList) Previous = Buffer;
  }
}

void TCairnBufferedFile::RemoveFromMRUList(TCairnBuffer* Buffer) {
  UnlinkUnqueued(Buffer);
  if (Buffer->FPrevBuffer == nullptr && Buffer->FNextBuffer == nullptr && FFirstBuffer != Buffer)
    return;  // not on the list
  if (Buffer->FPrevBuffer != nullptr)
    Buffer->FPrevBuffer->FNextBuffer = Buffer->FNextBuffer;
  else
    FFirstBuffer = Buffer->FNextBuffer;
  if (Buffer->FNextBuffer != nullptr)
    Buffer->FNextBuffer->FPrevBuffer = Buffer->FPrevBuffer;
  else
    FLastBuffer = Buffer->FPrevBuffer;
  Buffer->FPrevBuffer = nullptr;
  Buffer->FNextBuffer = nullptr;
}

void TCairnBufferedFile::MoveToFront(TCairnBuffer* Buffer) {
  RemoveFromMRUList(Buffer);
  AddToMRUList(Buffer);
}

TCairnBuffer* TCairnBufferedFile::FindReusableBuffer() const {
  // A queued buffer is never taken, even when a caller cleared its dirty flag: the queue would
  // keep pointing at it. A buffer written during the read in progress keeps its block until that
  // read has passed it, or the read would bring the older bytes back.
  for (TCairnBuffer* Buffer = FLastUnqueued; Buffer != nullptr; Buffer = Buffer->FPrevUnqueued)
    if (!Buffer->FIsDirty && Buffer->FUseCount == 0 && !Buffer->FWriteFlag && !Buffer->FReadFlag)
      return Buffer;
  return nullptr;
}

std::unique_ptr<TCairnBuffer> TCairnBufferedFile::ExtractBuffer(TCairnBuffer* Buffer) {
  if (FBuffers.Find(Buffer->FNumber) != Buffer) RaiseBuffersCorrupt();
  FBuffers.Erase(Buffer->FNumber);
  return std::unique_ptr<TCairnBuffer>(Buffer);
}

void TCairnBufferedFile::InsertBuffer(std::unique_ptr<TCairnBuffer> Buffer) {
  const uint32_t N = Buffer->FNumber;
  if (!FBuffers.Insert(N, Buffer.get())) RaiseBuffersCorrupt();  // Buffer unlinks itself
  Buffer.release();  // owned through the map from now on
  if (FLowBlocks.size() > 2 * FBuffers.Size() + 64) {
    // Mostly numbers no longer cached: start again from the cached ones.
    FLowBlocks.clear();
    FBuffers.ForEach([this](uint32_t Number, TCairnBuffer*) { FLowBlocks.push_back(Number); });
    std::make_heap(FLowBlocks.begin(), FLowBlocks.end(), std::greater<>());
  } else {
    FLowBlocks.push_back(N);
    std::push_heap(FLowBlocks.begin(), FLowBlocks.end(), std::greater<>());
  }
}

std::optional<uint32_t> TCairnBufferedFile::LowestCachedBlock() {
  while (!FLowBlocks.empty() && FBuffers.Find(FLowBlocks.front()) == nullptr) {
    std::pop_heap(FLowBlocks.begin(), FLowBlocks.end(), std::greater<>());
    FLowBlocks.pop_back();
  }
  if (FLowBlocks.empty()) return std::nullopt;
  return FLowBlocks.front();
}

std::vector<uint32_t> TCairnBufferedFile::CachedBlocks() const {
  std::vector<uint32_t> Result;
  Result.reserve(FBuffers.Size());
  FBuffers.ForEach([&Result](uint32_t Number, TCairnBuffer*) { Result.push_back(Number); });
  std::sort(Result.begin(), Result.end());
  return Result;
}

std::vector<uint32_t> TCairnBufferedFile::RecencyOrder() const {
  std::vector<uint32_t> Result;
  for (TCairnBuffer* Buffer = FFirstBuffer; Buffer != nullptr; Buffer = Buffer->FNextBuffer)
    Result.push_back(Buffer->FNumber);
  return Result;
}

void TCairnBufferedFile::PrefetchBlock(uint32_t N, TPrefetchStage Stage) const {
  if (N == 0) return;
  if (Stage == psSlot) {
    FBuffers.PrefetchSlot(N);
    return;
  }
  const TCairnBuffer* Buffer = FBuffers.Find(N);
  if (Buffer == nullptr) return;
  if (Stage == psBuffer) {
    // The buffer's fields span two cache lines; the recency links sit in the second.
    __builtin_prefetch(Buffer);
    __builtin_prefetch(reinterpret_cast<const char*>(Buffer) + 64);
    return;
  }
  if (!Buffer->FBuffer.empty()) __builtin_prefetch(Buffer->FBuffer.data());
}

int32_t TCairnBufferedFile::PinnedBufferCount() const {
  int32_t Count = static_cast<int32_t>(FDetachedBuffers.size());
  FBuffers.ForEach([&Count](uint32_t, TCairnBuffer* Buffer) {
    if (Buffer->FUseCount > 0) ++Count;
  });
  return Count;
}

// ---- Scratch memory

void TCairnBufferedFile::SetReadBufferSize(size_t Size) {
  // A read overwrites what it uses, so the memory of a small run is kept for the next miss.
  constexpr size_t KeptReadBufferSize = 64 * 1024;
  if (Size == 0) {
    if (FReadBuffer.capacity() > KeptReadBufferSize) std::vector<uint8_t>().swap(FReadBuffer);
    return;
  }
  if (FReadBuffer.size() < Size) FReadBuffer.resize(Size);
}

void TCairnBufferedFile::SetWriteBufferSize(size_t Size) {
  // Every block writes its whole slice, so a run needs no zeros first; the memory of a small run
  // is kept for the next.
  constexpr size_t KeptWriteBufferSize = 64 * 1024;
  if (Size == 0) {
    if (FWriteBuffer.capacity() > KeptWriteBufferSize) decltype(FWriteBuffer)().swap(FWriteBuffer);
    return;
  }
  FWriteBuffer.resize(Size);
}

// ---- Taking buffers

std::unique_ptr<TCairnBuffer> TCairnBufferedFile::AddNewBuffer(uint32_t N, int32_t DefinitionPos) {
  std::unique_ptr<TCairnBuffer> Buffer;
  if (!FSpareBuffers.empty()) {
    Buffer = std::move(FSpareBuffers.back());
    FSpareBuffers.pop_back();
  } else {
    Buffer = CreateBuffer();
  }
  Buffer->Initialize(DefinitionPos);
  Buffer->FNumber = N;
  AddToMRUList(Buffer.get());
  return Buffer;
}

std::unique_ptr<TCairnBuffer> TCairnBufferedFile::GetFreeBuffer(uint32_t N, int32_t DefinitionPos) {
  if (BufferCount() < FCapacity) return AddNewBuffer(N, DefinitionPos);
  return ReuseBuffer(N, DefinitionPos);
}

std::unique_ptr<TCairnBuffer> TCairnBufferedFile::ReuseBuffer(uint32_t N, int32_t DefinitionPos) {
  TCairnBuffer* Found = nullptr;
  if (Exclusive()) {
    if (!FBufferAll) {
      Found = FindReusableBuffer();
      // Inside a transaction the dirty buffers are the uncommitted changes: writing them to make
      // room could not be undone by a rollback, so the cache grows instead.
      if (Found == nullptr && !InTransaction() && FlushBuffers()) Found = FindReusableBuffer();
    }
  } else if (FWriteBuffers.size() + static_cast<size_t>(std::max(0, FReadAheadBuffers)) <
             FBuffers.Size()) {
    Found = FindReusableBuffer();
  }
  if (Found != nullptr) {
    std::unique_ptr<TCairnBuffer> Buffer = ExtractBuffer(Found);
    MoveToMRUFront(Found);
    Found->Initialize(DefinitionPos);
    Found->FNumber = N;
    return Buffer;
  }
  // A transaction's cache that reached its limit parks its changes instead of growing further;
  // what it parks leaves the cache, so there is room again.
  if (!FBufferAll && InTransaction() && BufferCount() >= TransactionBufferLimit() &&
      ParkBuffers() && BufferCount() < FCapacity)
    return AddNewBuffer(N, DefinitionPos);
  FCapacity += std::max(1, BufferExpand());
  return AddNewBuffer(N, DefinitionPos);
}

int32_t TCairnBufferedFile::TransactionBufferLimit() {
  // Up to a megabyte of blocks, and no more than 100 caches of the nominal size.
  return TransactionBlockLimit(GetMaxBuffers(), BufferSize(), 1024 * 1024, 100);
}

int64_t TCairnBufferedFile::ParkedMemoryLimit() {
  return ParkedByteLimit(GetMaxBuffers(), IOBlockSize(), 8 * 1024 * 1024, 16);
}

bool TCairnBufferedFile::ParkBuffers() {
  const uint32_t BlockSize = IOBlockSize();
  if (BlockSize == 0) return false;
  if (FParked.BlockSize() != BlockSize && !FParked.Configure(BlockSize, ParkedMemoryLimit()))
    RaiseBuffersCorrupt();
  FParkBuffer.resize(BlockSize);
  // The least recently used changed buffers go, until half the cache has: the blocks in use
  // again and again (the upper pages of an index, the last records) stay where they are.
  const size_t Goal = std::max<size_t>(1, FBuffers.Size() / 2);
  std::vector<TCairnBuffer*> Parked;
  auto leaveCache = [this, &Parked] {
    if (Parked.empty()) return;
    std::erase_if(FWriteBuffers, [](const TCairnBuffer* Buffer) { return !Buffer->FQueued; });
    for (TCairnBuffer* Buffer : Parked) {
      std::unique_ptr<TCairnBuffer> Left = ExtractBuffer(Buffer);
      RemoveFromMRUList(Buffer);
      FSpareBuffers.push_back(std::move(Left));
    }
  };
  try {
    for (TCairnBuffer* Buffer = FLastBuffer; Buffer != nullptr && Parked.size() < Goal;
         Buffer = Buffer->FPrevBuffer) {
      if (!Buffer->FQueued || Buffer->FUseCount > 0 || !Buffer->FIsDirty) continue;
      // Every block writes each byte of its slice, as in a write of a run: no zeros first.
      Buffer->Write(FParkBuffer);
      if (!FParked.Put(Buffer->FNumber, FParkBuffer)) {
        Buffer->FIsDirty = true;
        Buffer->FWriteFlag = true;
        RaiseTableError(CAIRN_WRITEERR);
      }
      Buffer->FQueued = false;
      Parked.push_back(Buffer);
    }
  } catch (...) {
    leaveCache();
    throw;
  }
  leaveCache();
  return !Parked.empty();
}

TCairnBuffer* TCairnBufferedFile::RestoreParked(uint32_t N, int32_t DefinitionPos) {
  // Taking a buffer may park others, never N itself: it is not cached.
  std::unique_ptr<TCairnBuffer> Fresh = GetFreeBuffer(N, DefinitionPos);
  FParkBuffer.resize(IOBlockSize());
  if (!FParked.Get(N, FParkBuffer)) RaiseTableError(CAIRN_READERR);
  Fresh->Read(FParkBuffer);
  // Still a change of the transaction: it is queued again when released.
  Fresh->FIsDirty = true;
  TCairnBuffer* Result = Fresh.get();
  InsertBuffer(std::move(Fresh));
  FParked.Erase(N);
  return Result;
}

bool TCairnBufferedFile::WriteParked() {
  if (FParked.Empty()) return false;
  const int64_t BlockSize = IOBlockSize();
  const bool Read = FParked.ForEachRun([&](uint32_t First, std::span<const uint8_t> Bytes) {
    ++FWriteStamp;  // before the bytes change: a failed write has changed them too
    WriteAt(HeaderSize() + (static_cast<int64_t>(First) - 1) * BlockSize, Bytes);
    if (FTableManager != nullptr) FTableManager->SetWrittenTo();
    ++FWrites;
  });
  // On a failure every parked block stays, to be written again whole by the next flush.
  if (!Read) RaiseTableError(CAIRN_READERR);
  FParked.Clear();
  return true;
}

bool TCairnBufferedFile::ReleaseLRUBuffer() {
  TCairnBuffer* Found = FindReusableBuffer();
  if (Found == nullptr && Exclusive() && !InTransaction() && FlushBuffers())
    Found = FindReusableBuffer();
  if (Found == nullptr) return false;
  std::unique_ptr<TCairnBuffer> Buffer = ExtractBuffer(Found);
  RemoveFromMRUList(Found);
  return true;
}

void TCairnBufferedFile::AdjustBuffers(bool KeepSpares) {
  const int32_t MaxBuffers = std::max(1, GetMaxBuffers());
  // Spares kept are cut to what the cache takes: more would never be taken again.
  if (!KeepSpares)
    FSpareBuffers.clear();
  else if (FSpareBuffers.size() > static_cast<size_t>(MaxBuffers))
    FSpareBuffers.resize(static_cast<size_t>(MaxBuffers));
  while (BufferCount() > MaxBuffers && ReleaseLRUBuffer()) {
  }
  FCapacity = std::max(BufferCount(), MaxBuffers);
  FWriteBuffers.reserve(static_cast<size_t>(FCapacity));
  FBuffers.Compact(static_cast<size_t>(FCapacity));
}

void TCairnBufferedFile::FreeBuffers(bool KeepAsSpares) {
  // A buffer a caller still holds (a cursor that restarts after change detection) is taken off
  // every list but kept alive until its last PutBuffer, so the caller never touches freed memory.
  ++FGeneration;
  FWriteBuffers.clear();
  auto unlink = [](TCairnBuffer* Buffer) {
    Buffer->FNextBuffer = nullptr;
    Buffer->FPrevBuffer = nullptr;
    Buffer->FNextUnqueued = nullptr;
    Buffer->FPrevUnqueued = nullptr;
    Buffer->FOnUnqueuedList = false;
  };
  if (!KeepAsSpares) FSpareBuffers.clear();
  const size_t SpareLimit = KeepAsSpares ? static_cast<size_t>(std::max(FCapacity, 0)) : 0;
  auto release = [this, &unlink, SpareLimit](TCairnBuffer* Buffer) {
    unlink(Buffer);
    Buffer->FQueued = false;
    Buffer->FWriteFlag = false;
    if (Buffer->FUseCount > 0) {
      Buffer->FDetached = true;
      FDetachedBuffers.emplace_back(Buffer);
    } else if (FSpareBuffers.size() < SpareLimit) {
      FSpareBuffers.emplace_back(Buffer);
    } else {
      delete Buffer;
    }
  };
  TCairnBuffer* Listed = FFirstBuffer;
  FFirstBuffer = nullptr;
  FLastBuffer = nullptr;
  FFirstUnqueued = nullptr;
  FLastUnqueued = nullptr;
  if (FBuffers.Sparse()) {
    // The block map keeps the slots it grew to: a walk of them would cost as much for a file
    // emptied to a few buffers as for a full one. Every cached buffer is on the recency list,
    // so that walk goes; one on the list but not in the map belongs to whoever is filing it and
    // only leaves the list.
    while (Listed != nullptr) {
      TCairnBuffer* Next = Listed->FNextBuffer;
      if (FBuffers.Find(Listed->FNumber) == Listed) {
        FBuffers.Erase(Listed->FNumber);
        release(Listed);
      } else {
        unlink(Listed);
      }
      Listed = Next;
    }
  }
  // A map about full, or whatever the walk did not meet, goes by a walk of the slots.
  if (!FBuffers.Empty()) {
    FBuffers.ForEach([&release](uint32_t, TCairnBuffer* Buffer) { release(Buffer); });
    FBuffers.Clear();
  }
  FLowBlocks.clear();
  FParked.Clear();
}

void TCairnBufferedFile::FreeDetached(TCairnBuffer* Buffer) {
  auto It =
      std::find_if(FDetachedBuffers.begin(), FDetachedBuffers.end(),
                   [Buffer](const std::unique_ptr<TCairnBuffer>& B) { return B.get() == Buffer; });
  if (It != FDetachedBuffers.end()) FDetachedBuffers.erase(It);
}

// ---- Fetching

bool TCairnBufferedFile::GetBuffer(TCairnCursor* Cursor, int32_t DefinitionPos, uint32_t N,
                                   bool ReadAhead, int32_t Direction, TCairnBuffer*& Buffer) {
  Buffer = nullptr;
  if (N == 0) RaiseBuffersCorrupt();

  // A block just past the end is new: it starts as zeros and nothing is read.
  if (static_cast<uint64_t>(N) == static_cast<uint64_t>(IOBlocksUsed()) + 1) {
    Buffer = NewBlockBuffer(N, DefinitionPos);
    return true;
  }

  if (TCairnBuffer* Found = PinCachedBuffer(N); Found != nullptr) {
    Buffer = Found;
    return true;
  }
  return GetMissingBuffer(Cursor, DefinitionPos, N, ReadAhead, Direction, Buffer);
}

TCairnBuffer* TCairnBufferedFile::NewBlockBuffer(uint32_t N, int32_t DefinitionPos) {
  CheckFileLimits();
  std::unique_ptr<TCairnBuffer> NewBuffer = GetFreeBuffer(N, DefinitionPos);
  TCairnBuffer* Result = NewBuffer.get();
  InsertBuffer(std::move(NewBuffer));
  Result->IncUseCount();
  ++FCacheHits;
  AddIOBlock();
  return Result;
}

bool TCairnBufferedFile::GetMissingBuffer(TCairnCursor* Cursor, int32_t DefinitionPos, uint32_t N,
                                          bool ReadAhead, int32_t Direction,
                                          TCairnBuffer*& Buffer) {
  // A change the transaction parked is still the transaction's: no disk read, no change check.
  if (!FParked.Empty() && FParked.Contains(N)) {
    TCairnBuffer* Result = RestoreParked(N, DefinitionPos);
    ++FCacheHits;
    Result->IncUseCount();
    Buffer = Result;
    return true;
  }

  // A miss may be the first sign that another session changed the table: then every cache of the
  // table is gone and the caller starts over.
  if (FTableManager != nullptr && !FTableManager->StrictChangeDetection() &&
      FTableManager->CheckCursorForChanges(Cursor))
    return false;

  int64_t Count = 1;
  if (ReadAhead && (Direction == READ_DIRECTION_FORWARD || Direction == READ_DIRECTION_BACKWARD)) {
    Count = GetReadAheadCount(Cursor, Direction);
    // The run stops short of the nearest cached block in its direction: only the numbers within
    // reach can be that block, so they are probed instead of keeping the cache sorted. Forward,
    // that holds only when some block below N is cached; otherwise the run goes on to the end
    // and refreshes what it passes.
    if (Direction == READ_DIRECTION_FORWARD) {
      Count = std::min<int64_t>(Count, static_cast<int64_t>(IOBlocksUsed()) - N + 1);
      const std::optional<uint32_t> Lowest = LowestCachedBlock();
      if (Lowest.has_value() && *Lowest < N)
        for (int64_t Step = 1; Step < Count; ++Step)
        if (FBuffers.Find(static_cast<uint32_t>(N + Step)) != nullptr) {
          Count = Step;
          break;
        }
    } else {
      Count = std::min<int64_t>(Count, N);
      for (int64_t Step = 1; Step < Count; ++Step)
        if (FBuffers.Find(static_cast<uint32_t>(N - Step)) != nullptr) {
          Count = Step;
          break;
        }
    }
    if (Count < 1) Count = 1;
  }

  TCairnBuffer* Result = ReadBuffers(N, static_cast<uint32_t>(Count), Direction, DefinitionPos);
  if (Result == nullptr || Result->FNumber != N) RaiseBuffersCorrupt();
  Result->IncUseCount();
  Buffer = Result;
  return true;
}

bool TCairnBufferedFile::ReadMissingBlocks(TCairnCursor* Cursor, std::span<const uint32_t> Numbers,
                                           size_t Most, std::vector<uint32_t>& Missing,
                                           std::vector<uint8_t>& Bytes,
                                           std::vector<uint8_t>& Whole) {
  const uint32_t used = IOBlocksUsed();
  Missing.clear();
  Whole.clear();
  // The lookups go to places all over the block map: each is asked for a few lookups ahead.
  constexpr size_t Ahead = 8;
  for (size_t i = 0; i < Numbers.size() && Missing.size() < Most; ++i) {
    if (i + Ahead < Numbers.size()) FBuffers.PrefetchSlot(Numbers[i + Ahead]);
    const uint32_t N = Numbers[i];
    // A block a transaction put aside is newer than its bytes in the file.
    if (N < 1 || N > used || FBuffers.Find(N) != nullptr) continue;
    if (!FParked.Empty() && FParked.Contains(N)) continue;
    Missing.push_back(N);
  }
  if (Missing.empty()) return true;
  std::sort(Missing.begin(), Missing.end());
  Missing.erase(std::unique(Missing.begin(), Missing.end()), Missing.end());

  if (FTableManager != nullptr && !FTableManager->StrictChangeDetection() &&
      FTableManager->CheckCursorForChanges(Cursor)) {
    Missing.clear();
    return false;
  }

  const int64_t BlockSize = IOBlockSize();
  if (BlockSize <= 0) RaiseBuffersCorrupt();
  ++FCacheMisses;
  const size_t Size = static_cast<size_t>(BlockSize);
  if (Bytes.size() < Missing.size() * Size) Bytes.resize(Missing.size() * Size);
  std::vector<TCairnReadPiece> pieces(Missing.size());
  for (size_t i = 0; i < Missing.size(); ++i) {
    pieces[i].Position = HeaderSize() + (static_cast<int64_t>(Missing[i]) - 1) * BlockSize;
    pieces[i].Target = std::span<uint8_t>(Bytes).subspan(i * Size, Size);
  }
  {
    TCairnFileSectionGuard Guard(*this);
    ReadPiecesAt(pieces, MappedReads());
  }
  ++FReads;
  Whole.resize(Missing.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    FTotalReads += pieces[i].Got;
    Whole[i] = pieces[i].Got >= BlockSize ? 1 : 0;
  }
  return true;
}

bool TCairnBufferedFile::LoadBlocks(TCairnCursor* Cursor, int32_t DefinitionPos,
                                    std::span<const uint32_t> Numbers) {
  TScopeExit Cleanup([this] { SetReadBufferSize(0); });
  std::vector<uint32_t> missing;
  std::vector<uint8_t> whole;
  const size_t most = static_cast<size_t>(std::max(1, FCapacity / 2));
  if (!ReadMissingBlocks(Cursor, Numbers, most, missing, FReadBuffer, whole)) return false;
  const size_t BlockSize = IOBlockSize();

  // Only blocks that were not cached are loaded: their bytes on disk are the block's, and a
  // flush made to take a buffer writes cached blocks only; none of them is cached meanwhile.
  for (size_t i = 0; i < missing.size(); ++i) {
    if (!whole[i]) continue;
    std::unique_ptr<TCairnBuffer> Fresh = GetFreeBuffer(missing[i], DefinitionPos);
    try {
      Fresh->Read(std::span<const uint8_t>(FReadBuffer).subspan(i * BlockSize, BlockSize));
    } catch (...) {
      // The block's own read reports what is wrong with it, when the walk gets there.
      continue;
    }
    InsertBuffer(std::move(Fresh));
  }
  return true;
}

bool TCairnBufferedFile::ReadBlocksThrough(TCairnCursor* Cursor, std::span<const uint32_t> Numbers,
                                           TCairnBlockImages& Images) {
  Images.Clear();
  if (!ReadMissingBlocks(Cursor, Numbers, Numbers.size(), Images.FNumbers, Images.FBytes,
                         Images.FWhole))
    return false;
  Images.IndexNumbers();
  Images.FFile = this;
  Images.FGeneration = FGeneration;
  Images.FWriteStamp = FWriteStamp;
  Images.FBlockSize = IOBlockSize();
  return true;
}

std::span<const uint8_t> TCairnBlockImages::Find(const TCairnBufferedFile& File, uint32_t N) const {
  // Whatever the file wrote since, or dropped from its cache, may be newer than these bytes; a
  // block the cache or the parked blocks hold is always theirs.
  if (FRunCount > 0) return FindInRun(File, N);
  if (!Current(File) || FNumbers.empty() || N < FNumbers.front() || N > FNumbers.back()) return {};
  size_t I = 0;
  if (FSlots.empty()) {
    const auto At = std::lower_bound(FNumbers.begin(), FNumbers.end(), N);
    if (At == FNumbers.end() || *At != N) return {};
    I = static_cast<size_t>(At - FNumbers.begin());
  } else {
    const size_t mask = FSlots.size() - 1;
    for (size_t slot = SlotOf(N, mask);; slot = (slot + 1) & mask) {
      if (FSlots[slot] == 0) return {};
      I = FSlots[slot] - 1;
      if (FNumbers[I] == N) break;
    }
  }
  if (!FWhole[I] || HeldByFile(File, N)) return {};
  return std::span<const uint8_t>(FBytes).subspan(I * FBlockSize, FBlockSize);
}

void TCairnBlockImages::IndexNumbers() {
  size_t size = 16;
  while (size < 2 * FNumbers.size()) size *= 2;
  FSlots.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t i = 0; i < FNumbers.size(); ++i) {
    size_t slot = SlotOf(FNumbers[i], mask);
    while (FSlots[slot] != 0) slot = (slot + 1) & mask;
    FSlots[slot] = static_cast<uint32_t>(i + 1);
  }
}

void TCairnBlockImages::Clear() {
  FFile = nullptr;
  FNumbers.clear();
  FWhole.clear();
  FSlots.clear();
  FRunFirst = 0;
  FRunCount = 0;
}

bool TCairnBufferedFile::ReadRunThrough(TCairnCursor* Cursor, uint32_t First, uint32_t Count,
                                        TCairnBlockImages& Images) {
  Images.Clear();
  const uint32_t used = IOBlocksUsed();
  if (First < 1 || First > used || Count == 0) return true;
  Count = std::min<uint32_t>(Count, used - First + 1);
  if (FTableManager != nullptr && !FTableManager->StrictChangeDetection() &&
      FTableManager->CheckCursorForChanges(Cursor))
    return false;
  const int64_t BlockSize = IOBlockSize();
  if (BlockSize <= 0) RaiseBuffersCorrupt();
  ++FCacheMisses;
  const size_t Size = static_cast<size_t>(BlockSize) * Count;
  if (Images.FBytes.size() < Size) Images.FBytes.resize(Size);
  int64_t Got = 0;
  {
    TCairnFileSectionGuard Guard(*this);
    Got = ReadAt(HeaderSize() + (static_cast<int64_t>(First) - 1) * BlockSize,
                 std::span<uint8_t>(Images.FBytes).first(Size), true, MappedReads());
  }
  ++FReads;
  FTotalReads += Got;
  // Blocks appended in the cache may not be on disk yet: those the read did not get whole are
  // left to their own reads.
  Images.FRunFirst = First;
  Images.FRunCount = static_cast<uint32_t>(std::clamp<int64_t>(Got / BlockSize, 0, Count));
  Images.FFile = this;
  Images.FGeneration = FGeneration;
  Images.FWriteStamp = FWriteStamp;
  Images.FBlockSize = static_cast<size_t>(BlockSize);
  return true;
}

bool TCairnBufferedFile::InReadRange(uint32_t N) const {
  if (FReadSize <= 0) return false;
  const int64_t Start = HeaderSize() + (static_cast<int64_t>(N) - 1) * IOBlockSize();
  return Start >= FReadFilePos && Start < FReadFilePos + FReadSize;
}

TCairnBuffer* TCairnBufferedFile::ReadBuffers(uint32_t N, uint32_t Count, int32_t Direction,
                                              int32_t DefinitionPos) {
  ++FCacheMisses;
  const int64_t BlockSize = IOBlockSize();
  if (BlockSize <= 0 || Count == 0) RaiseBuffersCorrupt();
  const bool Backward = Direction == READ_DIRECTION_BACKWARD;
  // The run ends at N backward and starts there otherwise.
  const int64_t First = Backward ? static_cast<int64_t>(N) - Count + 1 : static_cast<int64_t>(N);
  if (First < 1) RaiseBuffersCorrupt();
  const int64_t ReadSize = static_cast<int64_t>(Count) * BlockSize;
  const int64_t FilePos = HeaderSize() + (First - 1) * BlockSize;

  if (Count == 1 && MappedReads()) {
    // One block through the map is loaded where it lies, without a copy first. Its buffer is
    // taken before: taking one may flush, and no flush may come between a read and its load.
    std::unique_ptr<TCairnBuffer> Fresh = GetFreeBuffer(N, DefinitionPos);
    bool Loaded = false;
    {
      TCairnFileSectionGuard Guard(*this);
      Loaded = ReadInPlaceAt(FilePos, BlockSize,
                             [&](std::span<const uint8_t> Bytes) { Fresh->Read(Bytes); });
    }
    if (Loaded) {
      ++FReads;
      FTotalReads += BlockSize;
      TCairnBuffer* Result = Fresh.get();
      InsertBuffer(std::move(Fresh));
      return Result;
    }
    // Past the map (a block appended but not yet written, say): the buffer goes, the read below
    // decides.
  }

  TScopeExit Cleanup([this, First, Count] {
    // A block flushed during this read that the read did not reach keeps no stale mark.
    for (int64_t Number = First; Number < First + Count; ++Number)
      if (TCairnBuffer* Cached = CachedBuffer(static_cast<uint32_t>(Number)); Cached != nullptr)
        Cached->FReadFlag = false;
    SetReadBufferSize(0);
    FReadSize = 0;
    FReadFilePos = 0;
  });
  SetReadBufferSize(static_cast<size_t>(ReadSize));
  FReadFilePos = FilePos;
  FReadSize = ReadSize;

  // Blocks appended in the cache may not be on disk yet: a short read is then expected.
  const bool AcceptShort = FTableManager != nullptr && FTableManager->WrittenTo() &&
                           (Exclusive() || FTableManager->InTransaction());
  int64_t BytesRead = 0;
  {
    TCairnFileSectionGuard Guard(*this);
    BytesRead = ReadAt(FilePos, std::span<uint8_t>(FReadBuffer).first(static_cast<size_t>(ReadSize)),
                       AcceptShort, MappedReads());
  }
  ++FReads;
  FTotalReads += BytesRead;

  const int64_t Blocks = std::clamp<int64_t>(BytesRead / BlockSize, 0, Count);
  if (Blocks == 0) return nullptr;
  const uint32_t F = static_cast<uint32_t>(First);
  const uint32_t L = static_cast<uint32_t>(First + Blocks - 1);

  auto Load = [&](uint32_t Number) -> TCairnBuffer* {
    const std::span<const uint8_t> Slice(
        FReadBuffer.data() + static_cast<size_t>(Number - F) * static_cast<size_t>(BlockSize),
        static_cast<size_t>(BlockSize));
    if (TCairnBuffer* Cached = CachedBuffer(Number); Cached != nullptr) {
      if (Cached->FUseCount > 0 || Cached->FIsDirty || Cached->FReadFlag) {
        Cached->FReadFlag = false;
        return Cached;
      }
      try {
        Cached->Read(Slice);
      } catch (...) {
        // Half-loaded contents must not stay cached as the block.
        std::unique_ptr<TCairnBuffer> Dropped = ExtractBuffer(Cached);
        throw;
      }
      return Cached;
    }
    // A parked change (also one parked while this run was being filed) is newer than the disk.
    if (!FParked.Empty() && FParked.Contains(Number)) return nullptr;
    // Taking a buffer may flush (exclusive files) and so shift the sorted list: file it after.
    std::unique_ptr<TCairnBuffer> Fresh = GetFreeBuffer(Number, DefinitionPos);
    Fresh->Read(Slice);
    TCairnBuffer* Result = Fresh.get();
    InsertBuffer(std::move(Fresh));
    return Result;
  };

  // The buffer of N is taken last so that it ends at the head of the recency list.
  TCairnBuffer* Result = nullptr;
  if (Backward) {
    for (uint32_t Number = F; Number <= L && Number <= N; ++Number) {
      TCairnBuffer* Loaded = Load(Number);
      if (Number == N) Result = Loaded;
    }
  } else {
    for (uint32_t Number = L;; --Number) {
      TCairnBuffer* Loaded = Load(Number);
      if (Number == N) Result = Loaded;
      if (Number == F) break;
    }
  }
  return Result;
}

// ---- Releasing and writing

namespace {
// The most bytes one write of a run stages.
constexpr size_t MaxWriteRunBytes = 256 * 1024;
}  // namespace

void TCairnBufferedFile::ReleaseChanged(TCairnBuffer* Buffer) {
  if (Buffer->FDetached) {
    if (Buffer->FUseCount == 0) FreeDetached(Buffer);
    return;
  }
  if (Buffer->FIsDirty && !Buffer->FWriteFlag) {
    Buffer->FWriteFlag = true;
    if (!Buffer->FQueued) {
      Buffer->FQueued = true;
      UnlinkUnqueued(Buffer);
      FWriteBuffers.push_back(Buffer);
    }
  }
}

bool TCairnBufferedFile::FlushBuffers() {
  // Uncommitted blocks stay in the cache until the commit clears the transaction.
  if (InTransaction()) return false;
  // Nothing to write: a flush after a statement that changed nothing costs no more than this.
  if (FWriteBuffers.empty() && FParked.Empty()) return false;
  TCairnWriteGuard* const guard = WriteGuard();
  if (guard != nullptr) guard->EnterBlockWrites();
  TScopeExit leave([guard] {
    if (guard != nullptr) guard->LeaveBlockWrites();
  });
  const bool WroteParked = WriteParked();

  // The lists' room is taken from the file's and given back (a flush within a flush, which none
  // makes, would only make its own).
  std::vector<TCairnBuffer*> Queue;
  std::vector<TCairnBuffer*> Kept;
  Queue.swap(FFlushQueue);
  Kept.swap(FFlushKept);
  Queue.clear();
  Kept.clear();
  TScopeExit giveBack([&] {
    // A commit's long lists are not held while the table stays open.
    constexpr size_t KeptListRoom = 4096;
    if (Queue.capacity() <= KeptListRoom) FFlushQueue.swap(Queue);
    if (Kept.capacity() <= KeptListRoom) FFlushKept.swap(Kept);
  });
  if (Exclusive()) {
    // Block order, so that neighbours released apart still go out in one run. A buffer a caller
    // holds waits in the queue for a later flush.
    for (TCairnBuffer* Buffer : FWriteBuffers)
      (Buffer->FUseCount > 0 ? Kept : Queue).push_back(Buffer);
    // Appended blocks are queued in block order already: a check costs less than a sort.
    const auto byNumber = [](const TCairnBuffer* A, const TCairnBuffer* B) {
      return A->FNumber < B->FNumber;
    };
    if (!std::is_sorted(Queue.begin(), Queue.end(), byNumber))
      std::sort(Queue.begin(), Queue.end(), byNumber);
  } else {
    Queue.assign(FWriteBuffers.begin(), FWriteBuffers.end());
    for (TCairnBuffer* Buffer : Queue)
      if (Buffer->FUseCount > 0) RaiseBuffersCorrupt();
  }
  if (Queue.empty()) return WroteParked;

  const int64_t BlockSize = IOBlockSize();
  size_t RunStart = 0;
  try {
    while (RunStart < Queue.size()) {
      // A run stops at MaxWriteRunBytes: a commit of many appended blocks would otherwise
      // stage a copy of all of them at once.
      const size_t MaxRunLength = std::max<size_t>(
          1, MaxWriteRunBytes / static_cast<size_t>(std::max<int64_t>(1, BlockSize)));
      size_t RunEnd = RunStart + 1;
      while (RunEnd < Queue.size() && RunEnd - RunStart < MaxRunLength &&
             Queue[RunEnd]->FNumber == Queue[RunEnd - 1]->FNumber + 1)
        ++RunEnd;
      const size_t RunLength = RunEnd - RunStart;
      SetWriteBufferSize(RunLength * static_cast<size_t>(BlockSize));
      for (size_t I = 0; I < RunLength; ++I) {
        TCairnBuffer* Buffer = Queue[RunStart + I];
        Buffer->Write(std::span<uint8_t>(FWriteBuffer.data() + I * static_cast<size_t>(BlockSize),
                                         static_cast<size_t>(BlockSize)));
        if (InReadRange(Buffer->FNumber)) Buffer->FReadFlag = true;
      }
      ++FWriteStamp;  // before the bytes change: a failed write has changed them too
      WriteAt(HeaderSize() + (static_cast<int64_t>(Queue[RunStart]->FNumber) - 1) * BlockSize,
              std::span<const uint8_t>(FWriteBuffer));
      for (size_t I = RunStart; I < RunEnd; ++I) {
        Queue[I]->FWriteFlag = false;
        Queue[I]->FIsDirty = false;
      }
      if (FTableManager != nullptr) FTableManager->SetWrittenTo();
      ++FWrites;
      RunStart = RunEnd;
    }
  } catch (...) {
    // What was not written stays dirty and queued, so the next flush writes it.
    Kept.insert(Kept.end(), Queue.begin() + static_cast<std::ptrdiff_t>(RunStart), Queue.end());
    for (size_t I = RunStart; I < Queue.size(); ++I) {
      Queue[I]->FIsDirty = true;
      Queue[I]->FWriteFlag = true;
      Queue[I]->FReadFlag = false;
    }
    LeaveQueue(std::span<TCairnBuffer* const>(Queue).first(RunStart), Kept);
    SetWriteBufferSize(0);
    throw;
  }
  LeaveQueue(Queue, Kept);
  SetWriteBufferSize(0);
  return true;
}

void TCairnBufferedFile::LeaveQueue(std::span<TCairnBuffer* const> Written,
                                    const std::vector<TCairnBuffer*>& Kept) {
  std::vector<TCairnBuffer*>& Left = FFlushLeft;
  Left.assign(Written.begin(), Written.end());
  for (TCairnBuffer* Buffer : Left) Buffer->FQueued = false;
  for (TCairnBuffer* Buffer : Kept) Buffer->FQueued = true;
  // Assigned, not moved: the queue keeps the room it was given for the cache's capacity.
  FWriteBuffers.assign(Kept.begin(), Kept.end());
  ReturnToUnqueuedList(Left);
  Left.clear();
  if (Left.capacity() > 4096) std::vector<TCairnBuffer*>().swap(Left);
}

}  // namespace cairn

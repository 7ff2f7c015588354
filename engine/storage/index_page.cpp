#include "engine/storage/index_page.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "engine/support/byte_order.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"

namespace cairn {

namespace {

uint32_t GetUInt32LE(const uint8_t* Bytes) {
  return uint32_t{Bytes[0]} | (uint32_t{Bytes[1]} << 8) | (uint32_t{Bytes[2]} << 16) |
         (uint32_t{Bytes[3]} << 24);
}

void PutUInt32LE(uint8_t* Bytes, uint32_t Value) {
  Bytes[0] = static_cast<uint8_t>(Value);
  Bytes[1] = static_cast<uint8_t>(Value >> 8);
  Bytes[2] = static_cast<uint8_t>(Value >> 16);
  Bytes[3] = static_cast<uint8_t>(Value >> 24);
}

// Copies Count fixed-size entries of Size bytes each from From (Stride bytes apart) to To
// (FromStride apart; one of the strides is Size). Entries are a few dozen bytes of a size known
// only at run time, which a library call per entry would cost several times over: each entry but
// the last goes as a copy of a constant size rounded up to 16 bytes, whose excess the next entry's
// copy overwrites (and whose reading stays within the next entry's source), the last one exactly.
void CopyEntries(uint8_t* To, std::size_t ToStride, const uint8_t* From, std::size_t FromStride,
                 std::size_t Size, int32_t Count) {
  if (Count <= 0) return;
  const auto copy = [&](auto Rounded) {
    for (int32_t N = 1; N < Count; ++N, From += FromStride, To += ToStride)
      std::memcpy(To, From, Rounded);
  };
  // The excess must stay within the next entry, at either end.
  const std::size_t Rounded = (Size + 15) / 16 * 16;
  if (Rounded - Size > std::min(ToStride, FromStride) || Rounded > 128) {
    for (int32_t N = 1; N < Count; ++N, From += FromStride, To += ToStride)
      std::memcpy(To, From, Size);
  } else {
    switch (Rounded / 16) {
      case 1: copy(std::integral_constant<std::size_t, 16>{}); break;
      case 2: copy(std::integral_constant<std::size_t, 32>{}); break;
      case 3: copy(std::integral_constant<std::size_t, 48>{}); break;
      case 4: copy(std::integral_constant<std::size_t, 64>{}); break;
      case 5: copy(std::integral_constant<std::size_t, 80>{}); break;
      case 6: copy(std::integral_constant<std::size_t, 96>{}); break;
      case 7: copy(std::integral_constant<std::size_t, 112>{}); break;
      default: copy(std::integral_constant<std::size_t, 128>{}); break;
    }
  }
  std::memcpy(To, From, Size);
}

bool AllZero(const uint8_t* Bytes, std::size_t Count) {
  return std::all_of(Bytes, Bytes + Count, [](uint8_t B) { return B == 0; });
}

// Offsets inside an unpacked entry, after its key bytes.
constexpr std::size_t ENTRY_POINTER = 0;
constexpr std::size_t ENTRY_LOWER_KEY_COUNT = 4;
constexpr std::size_t ENTRY_DUPLICATE_COUNT = 8;
constexpr std::size_t ENTRY_TRAILING_COUNT = 9;

// A non-unique key ends in its 4-byte record identifier, which is always stored whole; with fewer
// than 5 bytes left after the shared prefix the rest is stored as for a unique key.
constexpr uint32_t RECORD_ID_SIZE = 4;

}  // namespace

// ---- TCairnPageHeader

void TCairnPageHeader::ReadFrom(std::span<const uint8_t> Bytes) {
  if (Bytes.size() < Size) GetEngineManager().RaiseError(CAIRN_INDEXCORRUPT);
  PageType = Bytes[OffsetPageType];
  NumberOfKeys = GetU16LE(Bytes, OffsetNumberOfKeys);
  LeftNumber = static_cast<int32_t>(GetUInt32LE(Bytes.data() + OffsetLeftNumber));
  RightNumber = static_cast<int32_t>(GetUInt32LE(Bytes.data() + OffsetRightNumber));
  CompressedSize = GetU16LE(Bytes, OffsetCompressedSize);
}

void TCairnPageHeader::WriteTo(std::span<uint8_t> Bytes) const {
  if (Bytes.size() < Size) GetEngineManager().RaiseError(CAIRN_INDEXCORRUPT);
  Bytes[OffsetPageType] = PageType;
  PutU16LE(Bytes, OffsetNumberOfKeys, NumberOfKeys);
  PutUInt32LE(Bytes.data() + OffsetLeftNumber, static_cast<uint32_t>(LeftNumber));
  PutUInt32LE(Bytes.data() + OffsetRightNumber, static_cast<uint32_t>(RightNumber));
  PutU16LE(Bytes, OffsetCompressedSize, CompressedSize);
}

// ---- TCairnPage

TCairnPage::TCairnPage(TCairnBufferedFile* BufferedFile, TCairnPageOwner* Owner)
    : TCairnBuffer(BufferedFile), FOwner(Owner) {
  SetSize(PayloadSize());
}

void TCairnPage::RaiseCorrupt() const {
  if (FOwner != nullptr) FOwner->RaiseIndexPageCorrupt();
  GetEngineManager().RaiseError(CAIRN_INDEXCORRUPT);
}

uint32_t TCairnPage::PayloadSize() const {
  const uint32_t PageSize = FOwner != nullptr ? FOwner->IndexPageSize() : 0;
  return PageSize > TCairnPageHeader::Size ? PageSize - TCairnPageHeader::Size : 0;
}

bool TCairnPage::IsNodePage() const {
  return FHeader.PageType == PAGE_TYPE_ROOT_NODE || FHeader.PageType == PAGE_TYPE_NODE;
}

bool TCairnPage::IsLeafPage() const {
  return FHeader.PageType == PAGE_TYPE_LEAF || FHeader.PageType == PAGE_TYPE_ROOT_LEAF;
}

bool TCairnPage::IsCompressedLeaf() const {
  return IsLeafPage() && FKeyCompressionType != icNone;
}

int32_t TCairnPage::ReadInt32(std::size_t Offset) const {
  return static_cast<int32_t>(GetUInt32LE(FBuffer.data() + Offset));
}

void TCairnPage::WriteInt32(std::size_t Offset, int32_t Value) {
  PutUInt32LE(FBuffer.data() + Offset, static_cast<uint32_t>(Value));
}

void TCairnPage::Copy(const TCairnBuffer& BufferToCopy) {
  // A final class: the type compared is the cast.
  const auto* Other =
      typeid(BufferToCopy) == typeid(TCairnPage) ? static_cast<const TCairnPage*>(&BufferToCopy) : nullptr;
  if (Other == nullptr) {
    TCairnBuffer::Copy(BufferToCopy);
    return;
  }
  // The entries straight across: a cursor copies its leaf on every positioning, and sizing the
  // area first would zero what is overwritten at once.
  FIsDirty = Other->FIsDirty;
  FNumber = Other->FNumber;
  FBuffer.assign(Other->FBuffer.begin(),
                 Other->FBuffer.begin() + static_cast<std::ptrdiff_t>(Other->FSize));
  FSize = Other->FSize;
  FHeader = Other->FHeader;
  FKeySize = Other->FKeySize;
  FKeyUnique = Other->FKeyUnique;
  FKeyCompressionType = Other->FKeyCompressionType;
  FNoKeyStatistics = Other->FNoKeyStatistics;
}

void TCairnPage::Initialize(int32_t DefinitionPos) {
  // A page without keys has no entries: the area is emptied rather than zeroed, so that a page
  // read or sized next starts from zeros without zeroing the old one's bytes first.
  SetSize(0);
  TCairnBuffer::Initialize(DefinitionPos);
  FHeader = {};
  TCairnPageKeyAttributes Attributes;
  if (DefinitionPos >= 0 && DefinitionPos <= 31 && FOwner != nullptr)
    Attributes = FOwner->IndexPageKeyAttributes(DefinitionPos);
  FKeySize = Attributes.KeySize;
  FKeyUnique = Attributes.KeyUnique;
  FKeyCompressionType = Attributes.KeyCompressionType;
  FNoKeyStatistics = Attributes.NoKeyStatistics;
}

void TCairnPage::Read(std::span<const uint8_t> ReadBuffer) {
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return;
  }
  const uint32_t PageSize = FOwner != nullptr ? FOwner->IndexPageSize() : 0;
  if (PageSize <= TCairnPageHeader::Size || ReadBuffer.size() < PageSize) RaiseCorrupt();
  // Deciphered in a copy: the read buffer may hold the neighbouring pages of a read-ahead. A
  // clear page is unpacked where it lies.
  std::vector<uint8_t> Deciphered;
  std::span<const uint8_t> Page = ReadBuffer.first(PageSize);
  if (FOwner->IndexPagesEnciphered()) {
    Deciphered.assign(Page.begin(), Page.end());
    FOwner->DecipherIndexPage(Deciphered);
    Page = Deciphered;
  }
  const std::span<const uint8_t> Payload(Page.data() + TCairnPageHeader::Size,
                                         PageSize - TCairnPageHeader::Size);
  try {
    FHeader.ReadFrom(Page);
    if (FHeader.PageType > PAGE_TYPE_PARAMETER) RaiseCorrupt();
    const std::size_t Used = UnpackKeys(Payload);
    // The B-tree decides overflow from CompressedSize alone, so it must be what the entries take.
    if (IsCompressedLeaf() && FHeader.NumberOfKeys > 0 && Used != FHeader.CompressedSize)
      RaiseCorrupt();
  } catch (...) {
    // Never leave a half-unpacked page behind for a caller that catches the error.
    FHeader = {};
    SetSize(0);
    throw;
  }
  FIsDirty = false;
}

void TCairnPage::Write(std::span<uint8_t> WriteBuffer) {
  const uint32_t PageSize = FOwner != nullptr ? FOwner->IndexPageSize() : 0;
  if (PageSize <= TCairnPageHeader::Size || WriteBuffer.size() < PageSize) RaiseCorrupt();
  const std::span<uint8_t> Page = WriteBuffer.first(PageSize);
  const std::span<uint8_t> Payload = Page.subspan(TCairnPageHeader::Size);
  const std::size_t Used = PackKeys(Payload);
  // Bytes after the last entry carry no meaning; zero them rather than leak old memory.
  std::fill(Payload.begin() + static_cast<std::ptrdiff_t>(Used), Payload.end(), uint8_t{0});
  // What the header states is what the entries take, so that the page reads back.
  SetCompressedSizeValue(IsCompressedLeaf() ? static_cast<int32_t>(Used) : 0);
  FHeader.WriteTo(Page);
  FOwner->EncipherIndexPage(Page);
  FWriteFlag = false;
  FIsDirty = false;
}

void TCairnPage::AllocateBuffer() {
  SetSize(PayloadSize());
}

// ---- Properties

void TCairnPage::SetPageType(uint8_t Value) {
  if (FHeader.PageType != Value) {
    FHeader.PageType = Value;
    FIsDirty = true;
  }
}

void TCairnPage::SetNumberOfKeys(uint16_t Value) {
  if (FHeader.NumberOfKeys != Value) {
    FHeader.NumberOfKeys = Value;
    FIsDirty = true;
  }
  SetSize(static_cast<uint32_t>(Value) * EntrySize());
}

void TCairnPage::SetLeftNumber(int32_t Value) {
  if (FHeader.LeftNumber != Value) {
    FHeader.LeftNumber = Value;
    FIsDirty = true;
  }
}

void TCairnPage::SetRightNumber(int32_t Value) {
  if (FHeader.RightNumber != Value) {
    FHeader.RightNumber = Value;
    FIsDirty = true;
  }
}

void TCairnPage::SetCompressedSizeValue(int32_t Value) {
  FHeader.CompressedSize = static_cast<uint16_t>(std::clamp(Value, 0, 65535));
}

// ---- Entries


void TCairnPage::InsertKey(std::span<const uint8_t> NewBuffer, int32_t& KeyCounter) {
  const uint16_t Count = FHeader.NumberOfKeys;
  if (KeyCounter < 0 || KeyCounter > Count || Count == UINT16_MAX) RaiseCorrupt();
  FIsDirty = true;
  SetNumberOfKeys(static_cast<uint16_t>(Count + 1));
  const std::size_t Entry = EntrySize();
  const std::size_t Offset = static_cast<std::size_t>(KeyCounter) * Entry;
  std::memmove(FBuffer.data() + Offset + Entry, FBuffer.data() + Offset,
               static_cast<std::size_t>(Count - KeyCounter) * Entry);
  std::memset(FBuffer.data() + Offset, 0, Entry);
  std::memcpy(FBuffer.data() + Offset, NewBuffer.data(),
              std::min<std::size_t>(FKeySize, NewBuffer.size()));
  ++KeyCounter;
}

void TCairnPage::UpdateKey(std::span<const uint8_t> NewBuffer, int32_t KeyCounter) {
  const std::size_t Offset = EntryOffset(KeyCounter);
  FIsDirty = true;
  const std::size_t Count = std::min<std::size_t>(FKeySize, NewBuffer.size());
  std::memcpy(FBuffer.data() + Offset, NewBuffer.data(), Count);
  std::memset(FBuffer.data() + Offset + Count, 0, FKeySize - Count);
}

void TCairnPage::DeleteKey(int32_t& KeyCounter) {
  const std::size_t Offset = EntryOffset(KeyCounter);
  const uint16_t Count = FHeader.NumberOfKeys;
  FIsDirty = true;
  const std::size_t Entry = EntrySize();
  std::memmove(FBuffer.data() + Offset, FBuffer.data() + Offset + Entry,
               static_cast<std::size_t>(Count - KeyCounter) * Entry);
  SetNumberOfKeys(static_cast<uint16_t>(Count - 1));
  if (FHeader.NumberOfKeys < KeyCounter) KeyCounter = FHeader.NumberOfKeys;
}

void TCairnPage::MoveEntriesTo(TCairnPage& Target, int32_t From) {
  const int32_t Count = FHeader.NumberOfKeys;
  if (IsCompressedLeaf() || Target.IsCompressedLeaf() || Target.FKeySize != FKeySize ||
      From < 1 || From > Count + 1)
    RaiseCorrupt();
  const int32_t Moved = Count - From + 1;
  if (Moved == 0) return;
  const int32_t Before = Target.FHeader.NumberOfKeys;
  if (Before + Moved > UINT16_MAX) RaiseCorrupt();
  Target.SetNumberOfKeys(static_cast<uint16_t>(Before + Moved));
  std::memcpy(Target.FBuffer.data() + static_cast<std::size_t>(Before) * EntrySize(),
              FBuffer.data() + EntryOffset(From), static_cast<std::size_t>(Moved) * EntrySize());
  Target.FIsDirty = true;
  SetNumberOfKeys(static_cast<uint16_t>(From - 1));
  FIsDirty = true;
}

int32_t TCairnPage::GetRecordNumber(int32_t KeyCounter) const {
  if (FHeader.NumberOfKeys == 0) return 0;
  return ReadInt32(EntryOffset(KeyCounter) + FKeySize + ENTRY_POINTER);
}

void TCairnPage::SetRecordNumber(int32_t KeyCounter, int32_t Value) {
  if (FHeader.NumberOfKeys == 0) return;
  WriteInt32(EntryOffset(KeyCounter) + FKeySize + ENTRY_POINTER, Value);
  FIsDirty = true;
}

// ---- Lower-key counts

int32_t TCairnPage::GetLowerKeyCount(int32_t KeyCounter) const {
  if (!IsNodePage()) return 1;
  if (FHeader.NumberOfKeys == 0) return 0;
  return ReadInt32(EntryOffset(KeyCounter) + FKeySize + ENTRY_LOWER_KEY_COUNT);
}

void TCairnPage::SetLowerKeyCount(int32_t KeyCounter, int32_t Value) {
  if (!IsNodePage() || FNoKeyStatistics || FHeader.NumberOfKeys == 0) return;
  WriteInt32(EntryOffset(KeyCounter) + FKeySize + ENTRY_LOWER_KEY_COUNT, Value);
  FIsDirty = true;
}

void TCairnPage::IncLowerKeyCount(int32_t KeyCounter) {
  if (!IsNodePage() || FNoKeyStatistics || FHeader.NumberOfKeys == 0) return;
  const std::size_t Offset = EntryOffset(KeyCounter) + FKeySize + ENTRY_LOWER_KEY_COUNT;
  WriteInt32(Offset, static_cast<int32_t>(static_cast<uint32_t>(ReadInt32(Offset)) + 1u));
  FIsDirty = true;
}

void TCairnPage::DecLowerKeyCount(int32_t KeyCounter) {
  if (!IsNodePage() || FNoKeyStatistics || FHeader.NumberOfKeys == 0) return;
  const std::size_t Offset = EntryOffset(KeyCounter) + FKeySize + ENTRY_LOWER_KEY_COUNT;
  WriteInt32(Offset, static_cast<int32_t>(static_cast<uint32_t>(ReadInt32(Offset)) - 1u));
  FIsDirty = true;
}

int32_t TCairnPage::GetPageKeyCount(int32_t KeyCounter) const {
  if (!IsNodePage()) return KeyCounter - 1;
  uint32_t Sum = 0;
  const int32_t Last = std::min<int32_t>(KeyCounter - 1, FHeader.NumberOfKeys);
  if (Last < 1) return 0;
  // Checked once: the last entry lies in the page, so every one before it does.
  (void)EntryOffset(Last);
  const std::size_t Stride = EntrySize();
  const uint8_t* Count = FBuffer.data() + FKeySize + ENTRY_LOWER_KEY_COUNT;
  for (int32_t N = 1; N <= Last; ++N, Count += Stride)
    Sum += GetUInt32LE(Count);
  return static_cast<int32_t>(Sum);
}

int32_t TCairnPage::TotalLowerKeyCount() const {
  if (!IsNodePage()) return FHeader.NumberOfKeys;
  return GetPageKeyCount(FHeader.NumberOfKeys + 1);
}

// ---- Compression counts

uint8_t TCairnPage::GetDuplicateCount(int32_t KeyCounter) const {
  return FBuffer[EntryOffset(KeyCounter) + FKeySize + ENTRY_DUPLICATE_COUNT];
}

void TCairnPage::SetDuplicateCount(int32_t KeyCounter, uint8_t Value) {
  FBuffer[EntryOffset(KeyCounter) + FKeySize + ENTRY_DUPLICATE_COUNT] = Value;
  FIsDirty = true;
}

uint8_t TCairnPage::GetTrailingCount(int32_t KeyCounter) const {
  return FBuffer[EntryOffset(KeyCounter) + FKeySize + ENTRY_TRAILING_COUNT];
}

void TCairnPage::SetTrailingCount(int32_t KeyCounter, uint8_t Value) {
  FBuffer[EntryOffset(KeyCounter) + FKeySize + ENTRY_TRAILING_COUNT] = Value;
  FIsDirty = true;
}

uint8_t TCairnPage::CommonLeadingBytes(int32_t A, int32_t B) const {
  return CommonLeadingBytesOf(FBuffer.data() + EntryOffset(A), FBuffer.data() + EntryOffset(B));
}

uint8_t TCairnPage::CommonLeadingBytesOf(const uint8_t* KeyA, const uint8_t* KeyB) const {
  const uint32_t Limit = std::min<uint32_t>(FKeySize, PAGE_MAX_COMPRESSION_COUNT);
  uint32_t Count = 0;
  while (Count < Limit && KeyA[Count] == KeyB[Count]) ++Count;
  return static_cast<uint8_t>(Count);
}

uint8_t TCairnPage::TrailingZeroCount(int32_t KeyCounter, uint8_t DuplicateCount) const {
  return TrailingZeroCountOf(FBuffer.data() + EntryOffset(KeyCounter), DuplicateCount);
}

uint8_t TCairnPage::TrailingZeroCountOf(const uint8_t* Key, uint8_t DuplicateCount) const {
  const uint32_t Rest = DuplicateCount < FKeySize ? FKeySize - DuplicateCount : 0;
  uint32_t Last = FKeySize;  // one past the last byte that may be zero
  uint32_t Limit = Rest;
  if (!FKeyUnique) {
    if (Rest <= RECORD_ID_SIZE) return 0;
    Last -= RECORD_ID_SIZE;
    Limit -= RECORD_ID_SIZE;
  }
  Limit = std::min<uint32_t>(Limit, PAGE_MAX_COMPRESSION_COUNT);
  uint32_t Count = 0;
  while (Count < Limit && Key[Last - 1 - Count] == 0) ++Count;
  return static_cast<uint8_t>(Count);
}

int32_t TCairnPage::PackedSizeOf(int32_t DuplicateCount, int32_t TrailingCount) const {
  const int32_t Key = FKeySize;
  switch (FKeyCompressionType) {
    case icDuplicateByte:
      return Key - DuplicateCount + 5;
    case icTrailingByte:
      return Key - TrailingCount + 5;
    case icFull:
      return Key - DuplicateCount - TrailingCount + 6;
    default:
      return Key + 4;
  }
}

int32_t TCairnPage::PackedEntrySize(int32_t KeyCounter) const {
  return PackedSizeOf(KeyCounter == 1 ? 0 : GetDuplicateCount(KeyCounter),
                      GetTrailingCount(KeyCounter));
}

void TCairnPage::AdjustCompressedSize(int32_t KeyCounter, bool Added, bool CountsOnly) {
  if (!IsCompressedLeaf()) {
    SetCompressedSizeValue(0);
    return;
  }
  const int32_t K = KeyCounter;
  const bool HasNext = K + 1 <= FHeader.NumberOfKeys;
  const uint8_t Compression = FKeyCompressionType;
  if (Compression != icDuplicateByte && Compression != icTrailingByte && Compression != icFull)
    RaiseCorrupt();
  EntryOffset(K);  // K must be an entry of the page
  int32_t Size = FHeader.CompressedSize;
  auto Add = [&](int32_t N) {
    if (!CountsOnly) Size += PackedEntrySize(N);
  };
  auto Subtract = [&](int32_t N) {
    if (!CountsOnly) Size -= PackedEntrySize(N);
  };
  // Recounts an entry against the entry now before it (none when Previous is 0).
  auto Recount = [&](int32_t N, int32_t Previous) {
    if (Compression == icTrailingByte) {
      SetTrailingCount(N, TrailingZeroCount(N, 0));
      return;
    }
    const uint8_t D = Previous >= 1 ? CommonLeadingBytes(N, Previous) : 0;
    SetDuplicateCount(N, D);
    if (Compression == icFull) SetTrailingCount(N, TrailingZeroCount(N, D));
  };

  if (Added) {
    Recount(K, K - 1);
    Add(K);
    if (HasNext && Compression != icTrailingByte) {
      // Inserted in front, the next entry was the first one until now and shared no prefix.
      if (K == 1) {
        if (!CountsOnly) Size -= PackedSizeOf(0, GetTrailingCount(K + 1));
      } else {
        Subtract(K + 1);
      }
      Recount(K + 1, K);
      Add(K + 1);
    }
  } else {
    Subtract(K);
    if (HasNext && Compression != icTrailingByte) {
      Subtract(K + 1);
      Recount(K + 1, K - 1);
      Add(K + 1);
    }
  }
  if (!CountsOnly) SetCompressedSizeValue(Size);
  FIsDirty = true;
}

bool TCairnPage::AppendLeafEntry(std::span<const uint8_t> Key, int32_t Pointer) {
  return AppendLeafEntries(std::span<const std::span<const uint8_t>>(&Key, 1),
                           std::span<const int32_t>(&Pointer, 1)) == 1;
}

std::size_t TCairnPage::AppendLeafEntries(std::span<const std::span<const uint8_t>> Keys,
                                          std::span<const int32_t> Pointers) {
  const uint16_t Count = FHeader.NumberOfKeys;
  if (!IsLeafPage() || Pointers.size() < Keys.size()) RaiseCorrupt();
  for (const std::span<const uint8_t> Key : Keys)
    if (Key.size() < FKeySize) RaiseCorrupt();
  const uint8_t Compression = FKeyCompressionType;
  const bool Compressed = Compression != icNone;
  if (Compressed && Compression != icDuplicateByte && Compression != icTrailingByte &&
      Compression != icFull)
    RaiseCorrupt();
  std::size_t Limit = std::min<std::size_t>(Keys.size(), UINT16_MAX - Count);
  if (!Compressed) {
    const int32_t Room = MaximumKeys() - Count;
    Limit = std::min<std::size_t>(Limit, Room > 0 ? static_cast<std::size_t>(Room) : 0);
  }
  if (Limit == 0) return 0;
  const std::size_t Stride = EntrySize();
  // Entries the area does not hold could not be written out either (PackKeys refuses them).
  if (static_cast<std::size_t>(Count) * Stride > FSize) RaiseCorrupt();
  // The room for every entry that may fit, taken once; each one put in writes all its bytes, and
  // a page that takes none is left at its size.
  const uint32_t OldSize = FSize;
  if ((Count + Limit) * Stride > OldSize)
    SetSizeForOverwrite(static_cast<uint32_t>((Count + Limit) * Stride));
  // The counts of an entry put in behind the last: its duplicate count against that entry
  // (none for the first), its trailing count after those bytes; the packed size as
  // AdjustCompressedSize keeps it.
  const int32_t Payload = static_cast<int32_t>(PayloadSize());
  int32_t Size = Compressed ? FHeader.CompressedSize : 0;
  const uint8_t* Previous =
      Count > 0 ? FBuffer.data() + static_cast<std::size_t>(Count - 1) * Stride : nullptr;
  std::size_t N = 0;
  for (; N < Limit; ++N) {
    const uint8_t* Key = Keys[N].data();
    uint8_t D = 0;
    uint8_t T = 0;
    if (Compressed) {
      if (Compression != icTrailingByte && Previous != nullptr)
        D = CommonLeadingBytesOf(Key, Previous);
      if (Compression != icDuplicateByte) T = TrailingZeroCountOf(Key, D);
      const int32_t Next = Size + PackedSizeOf(D, T);
      if (Next > Payload) break;
      Size = Next;
    }
    uint8_t* Entry = FBuffer.data() + (Count + N) * Stride;
    std::memcpy(Entry, Key, FKeySize);
    std::memset(Entry + FKeySize, 0, PAGE_ENTRY_EXTRA_SIZE);
    PutUInt32LE(Entry + FKeySize + ENTRY_POINTER, static_cast<uint32_t>(Pointers[N]));
    Entry[FKeySize + ENTRY_DUPLICATE_COUNT] = D;
    Entry[FKeySize + ENTRY_TRAILING_COUNT] = T;
    Previous = Entry;
  }
  if (N == 0) {
    SetSizeForOverwrite(OldSize);
    return 0;
  }
  FHeader.NumberOfKeys = static_cast<uint16_t>(Count + N);
  SetSizeForOverwrite(static_cast<uint32_t>((Count + N) * Stride));
  SetCompressedSizeValue(Size);
  FIsDirty = true;
  return N;
}

void TCairnPage::CalculateCompressedSize() {
  if (!IsCompressedLeaf()) {
    SetCompressedSizeValue(0);
    return;
  }
  int32_t Size = 0;
  for (int32_t N = 1; N <= FHeader.NumberOfKeys; ++N) Size += PackedEntrySize(N);
  SetCompressedSizeValue(Size);
}

// ---- Capacity

int32_t TCairnPage::MaximumKeys() const {
  const uint32_t Entry = uint32_t{FKeySize} + (IsNodePage() && !FNoKeyStatistics ? 8u : 4u);
  return static_cast<int32_t>(PayloadSize() / Entry);
}

bool TCairnPage::PageDataOverflowed() const {
  if (IsNodePage() || (IsLeafPage() && FKeyCompressionType == icNone))
    return FHeader.NumberOfKeys > MaximumKeys();
  if (IsCompressedLeaf()) return FHeader.CompressedSize > PayloadSize();
  return false;
}

uint32_t TCairnPage::MaximumUnpackableKeys() const {
  if (IsNodePage() || (IsLeafPage() && FKeyCompressionType == icNone))
    return static_cast<uint32_t>(MaximumKeys());
  if (!IsLeafPage()) return 0;
  // The smallest packed entry the reader accepts: D and T each at most 255 and at most KeySize.
  const uint32_t Key = FKeySize;
  uint32_t Smallest = 0;
  switch (FKeyCompressionType) {
    case icDuplicateByte:
    case icTrailingByte:
      Smallest = 5 + (Key > 255 ? Key - 255 : 0);
      break;
    case icFull:
      Smallest = 6 + (Key > 510 ? Key - 510 : 0);
      break;
    default:
      return 0;
  }
  return PayloadSize() / Smallest;
}

// ---- Packing

std::size_t TCairnPage::PackKeys(std::span<uint8_t> Dest) const {
  std::size_t Pos = 0;
  auto Fits = [&](std::size_t Count) {
    if (Count > Dest.size() - Pos) RaiseCorrupt();
  };
  auto Put = [&](const uint8_t* Bytes, std::size_t Count) {
    Fits(Count);
    if (Count > 0) std::memcpy(Dest.data() + Pos, Bytes, Count);
    Pos += Count;
  };
  // The fixed-size pieces of an entry are copied in place rather than through a call each.
  auto PutByte = [&](uint8_t Value) {
    Fits(1);
    Dest[Pos++] = Value;
  };
  auto PutFour = [&](const uint8_t* Bytes) {
    Fits(4);
    std::memcpy(Dest.data() + Pos, Bytes, 4);
    Pos += 4;
  };

  if (FHeader.PageType == PAGE_TYPE_PARAMETER) {
    Put(FBuffer.data(), std::min<std::size_t>(FSize, Dest.size()));
    return Pos;
  }
  const int32_t Count = FHeader.NumberOfKeys;
  if (Count == 0) return 0;
  const bool Node = IsNodePage();
  if (!Node && !IsLeafPage()) RaiseCorrupt();
  const uint32_t Key = FKeySize;
  const std::size_t Stride = EntrySize();
  // Every entry lies within the buffer (what EntryOffset checks of each).
  if (static_cast<std::size_t>(Count) * Stride > FSize) RaiseCorrupt();
  const bool Compressed = !Node && FKeyCompressionType != icNone;
  if (Compressed && FKeyCompressionType != icDuplicateByte &&
      FKeyCompressionType != icTrailingByte && FKeyCompressionType != icFull)
    RaiseCorrupt();
  if (!Compressed) {
    // Fixed-size entries: the key, its pointer and its lower-key count lie in this order in the
    // entry, so each goes out in one copy; the room is checked once for all of them (a page is
    // packed at every flush that changed it).
    const std::size_t Stored = Key + 4 + (Node && !FNoKeyStatistics ? 4 : 0);
    const std::size_t Total = Stored * static_cast<std::size_t>(Count);
    if (Total > Dest.size()) RaiseCorrupt();
    CopyEntries(Dest.data(), Stored, FBuffer.data(), Stride, Stored, Count);
    return Total;
  }
  const bool Shares = FKeyCompressionType == icDuplicateByte || FKeyCompressionType == icFull;
  const bool Trails = FKeyCompressionType != icDuplicateByte;

  const uint8_t* Entry = FBuffer.data();
  for (int32_t N = 1; N <= Count; ++N, Entry += Stride) {
    const uint8_t* Pointer = Entry + Key + ENTRY_POINTER;
    const uint32_t D = (Shares && N > 1) ? Entry[Key + ENTRY_DUPLICATE_COUNT] : 0;
    const uint32_t T = Trails ? Entry[Key + ENTRY_TRAILING_COUNT] : 0;
    // Stale counts would drop key bytes that are not what the reader restores: refuse them.
    if (D > Key) RaiseCorrupt();
    if (D > 0 && std::memcmp(Entry, Entry - Stride, D) != 0) RaiseCorrupt();
    const uint32_t Rest = Key - D;
    const bool WholeRecordID = !FKeyUnique && Rest > RECORD_ID_SIZE;
    const uint32_t Room = WholeRecordID ? Rest - RECORD_ID_SIZE : Rest;
    if (T > Room) RaiseCorrupt();
    const uint32_t ZerosEnd = WholeRecordID ? Key - RECORD_ID_SIZE : Key;
    if (!AllZero(Entry + ZerosEnd - T, T)) RaiseCorrupt();

    if (Shares) PutByte(static_cast<uint8_t>(D));
    if (Trails) PutByte(static_cast<uint8_t>(T));
    Put(Entry + D, ZerosEnd - T - D);
    if (WholeRecordID) PutFour(Entry + Key - RECORD_ID_SIZE);
    PutFour(Pointer);
  }
  return Pos;
}

std::size_t TCairnPage::UnpackKeys(std::span<const uint8_t> Source) {
  std::size_t Pos = 0;
  auto Take = [&](uint8_t* Target, std::size_t Count) {
    if (Count > Source.size() - Pos) RaiseCorrupt();
    if (Count > 0) std::memcpy(Target, Source.data() + Pos, Count);
    Pos += Count;
  };
  auto TakeByte = [&]() {
    uint8_t Value = 0;
    Take(&Value, 1);
    return Value;
  };

  if (FHeader.PageType == PAGE_TYPE_PARAMETER) {
    AllocateBuffer();
    const std::size_t Count = std::min<std::size_t>(FSize, Source.size());
    Take(FBuffer.data(), Count);
    std::fill(FBuffer.begin() + static_cast<std::ptrdiff_t>(Count), FBuffer.end(), uint8_t{0});
    return Pos;
  }
  const int32_t Count = FHeader.NumberOfKeys;
  if (Count == 0) {
    SetSize(0);
    return 0;
  }
  // The count comes from the file: bound it by what the payload can hold before sizing the entries.
  if (static_cast<uint32_t>(Count) > MaximumUnpackableKeys()) RaiseCorrupt();
  const uint32_t Key = FKeySize;

  if (IsNodePage() || FKeyCompressionType == icNone) {
    // Fixed-size entries: the key and pointer (and a node's count) of each, straight across.
    const std::size_t Stored = Key + 4 + (IsNodePage() && !FNoKeyStatistics ? 4 : 0);
    const std::size_t Stride = EntrySize();
    if (Stored * static_cast<std::size_t>(Count) > Source.size()) RaiseCorrupt();
    // Every byte of the entries is written below, the copy's and the clearing's: not zeroed first.
    SetSizeForOverwrite(static_cast<uint32_t>(Count) * EntrySize());
    CopyEntries(FBuffer.data(), Stride, Source.data(), Stored, Stored, Count);
    // The clearing follows the copies: a copy may spill into its entry's rest.
    uint8_t* Entry = FBuffer.data();
    const std::size_t Rest = Stride - Stored;
    const auto copy = [&](auto RestSize) {
      for (int32_t N = 1; N <= Count; ++N, Entry += Stride) std::memset(Entry + Stored, 0, RestSize);
    };
    // The rest of an entry is 6 bytes on leaves and on nodes without counts, 2 with them: as
    // constants the clearing is a store, not a call per entry.
    if (Rest == 6)
      copy(std::integral_constant<std::size_t, 6>{});
    else if (Rest == 2)
      copy(std::integral_constant<std::size_t, 2>{});
    else
      copy(Rest);
    return Stored * static_cast<std::size_t>(Count);
  }

  SetSize(static_cast<uint32_t>(Count) * EntrySize());
  for (int32_t N = 1; N <= Count; ++N) {
    uint8_t* Entry = FBuffer.data() + EntryOffset(N);
    uint8_t* Pointer = Entry + Key + ENTRY_POINTER;
    if (IsNodePage()) {
      Take(Entry, Key);
      Take(Pointer, 4);
      if (!FNoKeyStatistics) Take(Entry + Key + ENTRY_LOWER_KEY_COUNT, 4);
      continue;
    }
    if (FKeyCompressionType == icNone) {
      Take(Entry, Key);
      Take(Pointer, 4);
      continue;
    }
    const bool Shares = FKeyCompressionType == icDuplicateByte || FKeyCompressionType == icFull;
    uint32_t D = 0;
    if (Shares) {
      D = TakeByte();
      if (N == 1) D = 0;  // the first entry has no predecessor: its byte means nothing
    }
    const uint32_t T = FKeyCompressionType == icDuplicateByte ? 0 : TakeByte();
    if (D > Key || T > Key || D + T > Key) RaiseCorrupt();
    const uint32_t Rest = Key - D;
    const bool WholeRecordID = !FKeyUnique && Rest > RECORD_ID_SIZE;
    const uint32_t Room = WholeRecordID ? Rest - RECORD_ID_SIZE : Rest;
    if (T > Room) RaiseCorrupt();
    const uint32_t ZerosEnd = WholeRecordID ? Key - RECORD_ID_SIZE : Key;

    if (D > 0) std::memcpy(Entry, Entry - EntrySize(), D);
    Take(Entry + D, ZerosEnd - T - D);
    std::memset(Entry + ZerosEnd - T, 0, T);
    if (WholeRecordID) Take(Entry + Key - RECORD_ID_SIZE, RECORD_ID_SIZE);
    Take(Pointer, 4);
    if (Shares) Entry[Key + ENTRY_DUPLICATE_COUNT] = static_cast<uint8_t>(D);
    if (FKeyCompressionType != icDuplicateByte)
      Entry[Key + ENTRY_TRAILING_COUNT] = static_cast<uint8_t>(T);
  }
  return Pos;
}

}  // namespace cairn

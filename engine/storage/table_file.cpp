/*
 * Runs the header life cycle shared by a table's files and moves units of bytes through the
 * table's cipher. Reading goes from the file through decipherment to the derived class's
 * UnpackHeader; writing takes the opposite path from PackHeader. The derived class owns the header
 * object and this class keeps a reference to it, so both work on the same stamp and dirty flag.
 * Without an owner, units pass through unenciphered.
 */
#include "engine/storage/table_file.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "engine/storage/engine_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/file.h"
#include "engine/support/byte_order.h"

namespace cairn {

// ---- Header prefix

void TCairnTableFileHeader::WritePrefixTo(std::span<uint8_t, TableFileHeaderSize> Bytes) const {
  // This clears all 512 bytes, so a file's own fields must be packed after this call, not before
  // it.
  std::fill(Bytes.begin(), Bytes.end(), uint8_t{0});
  PutI32LE(Bytes, OffsetUpdateStamp, UpdateStamp);
  Bytes[OffsetVersionNum] = VersionNum;
  std::copy(FileSignature.begin(), FileSignature.end(), Bytes.begin() + OffsetFileSignature);
}

void TCairnTableFileHeader::ReadPrefixFrom(std::span<const uint8_t, TableFileHeaderSize> Bytes) {
  UpdateStamp = GetI32LE(Bytes, OffsetUpdateStamp);
  VersionNum = Bytes[OffsetVersionNum];
  std::copy_n(Bytes.begin() + OffsetFileSignature, FileSignature.size(), FileSignature.begin());
}

// ---- Table file

TCairnTableFile::TCairnTableFile(TCairnTableFileOwner* Owner, TCairnEngineManager* AEngineManager,
                                 TCairnTableFileHeader& Header)
    : TCairnBufferedFile(Owner, AEngineManager), FOwner(Owner), FFileHeader(Header) {
  DefinitionsChanged();
}

void TCairnTableFile::DefinitionsChanged() {
  static std::atomic<uint64_t> LastStamp{0};
  // fetch_add returns the old value, so the first stamp is 1 and the field's initial 0 is never
  // handed out. Relaxed order is enough because only uniqueness matters.
  FDefinitionStamp = LastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool TCairnTableFile::IsEncrypted() const {
  return FOwner != nullptr && FOwner->Encrypted();
}

void TCairnTableFile::EncipherUnit(std::span<uint8_t> Unit) {
  if (IsEncrypted()) FOwner->Encrypt(Unit);
}

void TCairnTableFile::DecipherUnit(std::span<uint8_t> Unit) {
  if (IsEncrypted()) FOwner->Decrypt(Unit);
}

void TCairnTableFile::ReadUnit(int64_t Position, std::span<uint8_t> Bytes, bool Enciphered) {
  {
    // The section keeps the seek and the read together, as both depend on the file position.
    // Deciphering touches only the caller's bytes and runs after it is released.
    TCairnFileSectionGuard Guard(*this);
    Seek(SEEK_FROM_START, Position);
    Read(Bytes);
  }
  if (Enciphered) DecipherUnit(Bytes);
}

void TCairnTableFile::WriteUnit(int64_t Position, std::span<uint8_t> Bytes, bool Enciphered) {
  // Bytes holds cipher text afterwards, so a caller that still needs the plain bytes must keep a
  // copy.
  if (Enciphered) EncipherUnit(Bytes);
  WriteAt(Position, Bytes);
}

void TCairnTableFile::ForcedFlush() {
  if (FOwner != nullptr && FOwner->ForceBufferFlush()) Flush();
}

std::vector<uint8_t> TCairnTableFile::ReplyItemOfSize(std::size_t Size) {
  if (FOwner == nullptr) RaiseTableError(CAIRN_UNCOMPRESS);
  std::vector<uint8_t> Item = FOwner->UnpackReplyItem();
  // A reply item of another size is not what the server sends: never read past it.
  if (Item.size() != Size) RaiseTableError(CAIRN_UNCOMPRESS);
  return Item;
}

void TCairnTableFile::StartHeader() {
  FFileHeader.VersionNum = CurrentTableVersion;
  FFileHeader.FileSignature = EngineManager().SignatureDigest();
  FFileHeader.IsDirty = true;
}

void TCairnTableFile::VerifyHeader() const {
  // The version is judged first, so a file with both an older version and a foreign signature
  // reports the version.
  if (FFileHeader.VersionNum != CurrentTableVersion)
    RaiseTableError(EngineManager().ValidVersion(FFileHeader.VersionNum) ? CAIRN_OLDVERSION
                                                                         : CAIRN_BADSIGNATURE);
  if (!EngineManager().IsValidSignatureDigest(FFileHeader.FileSignature))
    RaiseTableError(CAIRN_BADSIGNATURE);
}

void TCairnTableFile::ReadHeader() {
  std::array<uint8_t, TableFileHeaderSize> Bytes{};
  ReadUnit(0, Bytes, EnciphersHeader());
  UnpackHeader(Bytes);
  // Cleared after UnpackHeader, so memory counts as equal to the file whatever flag value was
  // unpacked.
  FFileHeader.IsDirty = false;
}

bool TCairnTableFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && !FFileHeader.IsDirty) return false;
  // The stamp advances before packing so that the written bytes carry it. It wraps from 2147483647
  // to -2147483648.
  FFileHeader.UpdateStamp = NextCounterValue(FFileHeader.UpdateStamp);
  std::array<uint8_t, TableFileHeaderSize> Bytes{};
  PackHeader(Bytes);
  WriteUnit(0, Bytes, EnciphersHeader());
  HeaderWritten();
  if (FOwner != nullptr) FOwner->SetWrittenTo();
  // Reached only once the write and the notifications are through; an exception before this leaves
  // a dirty header dirty.
  FFileHeader.IsDirty = false;
  return true;
}

void TCairnTableFile::UpdateHeaderStamp() {
  // The later WriteHeader advances the stamp again: 7 becomes 8 here and 9 in the file.
  FFileHeader.UpdateStamp = NextCounterValue(FFileHeader.UpdateStamp);
  FFileHeader.IsDirty = true;
  if (FOwner != nullptr) FOwner->SetWrittenTo();
}

bool TCairnTableFile::MappedReads() const {
  // The map would show an encrypted table's cipher text, so its blocks must go through a read that
  // deciphers them.
  return !IsEncrypted() && EngineManager().MappedReads();
}

bool TCairnTableFile::CheckForChanges() {
  const int32_t OldStamp = FFileHeader.UpdateStamp;
  // This replaces the header in memory, so changes not yet written are lost.
  ReadHeader();
  // Compared for inequality, not order, because the stamp wraps.
  return FFileHeader.UpdateStamp != OldStamp;
}

void TCairnTableFile::ClearHeader() {
  TCairnBufferedFile::ClearHeader();
  // The next header write therefore stores stamp 1.
  FFileHeader.UpdateStamp = 0;
  FFileHeader.IsDirty = true;
}

}  // namespace cairn

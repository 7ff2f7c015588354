#include "engine/storage/table_journal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <random>
#include <stdexcept>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/support/byte_order.h"
#include "engine/support/checksum.h"
#include "engine/support/codepage.h"

namespace cairn {

namespace {

constexpr char JnlMark[8] = {'C', 'a', 'i', 'r', 'n', 'J', 'n', 'l'};
// A database journal of an engine before this one stands for its commit as long as it is there;
// one of this engine holds the identity of the commit under way, and nothing once it is through.
constexpr char JnlDatabaseMark[8] = {'C', 'a', 'i', 'r', 'n', 'D', 'b', 'J'};
constexpr char JnlCommitMark[8] = {'C', 'a', 'i', 'r', 'n', 'D', 'b', '2'};
// Journals of version 1 (left by an engine before this one) are checked with zlib's CRC-32, those
// of versions 2 and 3 with CRC-32C, which the processor computes several times faster. Version 3
// adds the identity of the commit its database journal must hold.
constexpr uint32_t JnlVersionCrc32 = 1;
constexpr uint32_t JnlVersionCrc32c = 2;
constexpr uint32_t JnlVersion = 3;
// Mark, version, identity, name length; then the name and the header's checksum. Version 3 has
// the commit's identity before the name length.
constexpr size_t JnlHeaderFixed = 8 + 4 + 8 + 4;
constexpr size_t JnlCommitFixed = JnlHeaderFixed + 8;
// Kind, role, two spare bytes, position, length; then the bytes and the record's checksum.
constexpr size_t JnlRecordHeaderSize = 1 + 1 + 2 + 8 + 4;
// The most room a journal's scratch buffers keep between flushes.
constexpr size_t ScratchKeptBytes = 256 * 1024;
// The held writes' bytes lie in pieces of this size (a larger write in one of its own), so that
// a flush holding much never copies what it holds to grow; the room of the first pieces, up to
// the most kept, serves the next flush.
constexpr size_t HeldChunkBytes = 256 * 1024;
constexpr size_t HeldKeptBytes = 1024 * 1024;
// A joined write of more held writes than this is not kept in what the files hold.
constexpr size_t RememberedHeldWrites = 16;
constexpr uint8_t JnlOldSize = 1;
constexpr uint8_t JnlOldBytes = 2;
// One record's bytes at most: a run of the cache is a few hundred kilobytes.
constexpr uint32_t JnlMaxRecordBytes = 64u * 1024u * 1024u;

// The database journal's checksum, and that of a table journal of version 1.
uint32_t JnlChecksum(uint64_t Seed, std::span<const uint8_t> Bytes) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(&Seed), sizeof Seed);
  // zlib counts in 32 bits; records stay far below that.
  return static_cast<uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(Bytes.data()), static_cast<uInt>(Bytes.size())));
}

uint32_t JnlChecksum(uint32_t Version, uint64_t Seed, std::span<const uint8_t> Bytes) {
  if (Version == JnlVersionCrc32) return JnlChecksum(Seed, Bytes);
  uint8_t seed[sizeof Seed];
  for (size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<uint8_t>(Seed >> (8 * i));
  return Crc32c(Bytes, Crc32c(seed));
}

void JnlPutU32(std::vector<uint8_t>& Out, uint32_t Value) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}
void JnlPutU64(std::vector<uint8_t>& Out, uint64_t Value) {
  for (int i = 0; i < 8; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}
uint32_t JnlGetU32(const uint8_t* At) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | At[i];
  return v;
}
uint64_t JnlGetU64(const uint8_t* At) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | At[i];
  return v;
}

// The checksum of a record of this version starts from that of its journal's identity, which is
// the same for every record of the journal: JnlSeedChecksum once per journal.
uint32_t JnlSeedChecksum(uint64_t Identity) {
  uint8_t seed[sizeof Identity];
  for (size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<uint8_t>(Identity >> (8 * i));
  return Crc32c(seed);
}

void JnlAppendRecord(std::vector<uint8_t>& Out, uint32_t SeedChecksum, uint8_t Kind, int32_t Role,
                     int64_t Position, std::span<const uint8_t> Bytes) {
  const size_t start = Out.size();
  const size_t covered = JnlRecordHeaderSize + Bytes.size();
  // One growth for the whole record (a commit appends thousands of small ones), then the pieces
  // copied in place: the few bytes the growth clears first cost less than a growth per piece.
  const size_t total = start + covered + 4;
  if (Out.capacity() < total) Out.reserve(std::max(2 * Out.capacity(), total));
  Out.resize(total);
  uint8_t* const head = Out.data() + start;
  const std::span<uint8_t> header(head, JnlRecordHeaderSize);
  header[0] = Kind;
  header[1] = static_cast<uint8_t>(Role);
  header[2] = 0;
  header[3] = 0;
  PutU64LE(header, 4, static_cast<uint64_t>(Position));
  PutU32LE(header, 12, static_cast<uint32_t>(Bytes.size()));
  if (!Bytes.empty()) std::memcpy(head + JnlRecordHeaderSize, Bytes.data(), Bytes.size());
  const uint32_t checksum = Crc32c(std::span<const uint8_t>(head, covered), SeedChecksum);
  PutU32LE(std::span<uint8_t>(head + covered, 4), 0, checksum);
}

// Calls Run(from, to) for each run of bytes where New differs from Old, in steps of a few
// dozen bytes (a record's own size is about that much); runs apart by less than two steps are
// one, as the record another run takes costs more than the few unchanged bytes between them.
template <typename TRun>
void JnlChangedRuns(std::span<const uint8_t> Old, std::span<const uint8_t> New, TRun&& Run) {
  constexpr size_t Step = 32;
  constexpr size_t JoinedGap = 2 * Step;
  const size_t size = std::min(Old.size(), New.size());
  auto changed = [&](size_t At) {
    if (At + Step > size) return std::memcmp(Old.data() + At, New.data() + At, size - At) != 0;
    uint64_t difference = 0;
    for (size_t i = 0; i < Step; i += 8) {
      uint64_t a;
      uint64_t b;
      std::memcpy(&a, Old.data() + At + i, 8);
      std::memcpy(&b, New.data() + At + i, 8);
      difference |= a ^ b;
    }
    return difference != 0;
  };
  size_t pendingFrom = 0;
  size_t pendingTo = 0;
  bool pending = false;
  // Long stretches that stayed are passed over in large steps first; in one that changed, the
  // steps are looked at one by one from its start, each once.
  constexpr size_t Stride = 8 * Step;
  size_t at = 0;
  while (at < size) {
    if (at + Stride <= size && std::memcmp(Old.data() + at, New.data() + at, Stride) == 0) {
      at += Stride;
      continue;
    }
    const size_t limit = std::min(size, at + Stride);
    while (at < limit && !changed(at)) at += Step;
    if (at >= limit) continue;
    const size_t from = at;
    while (at < size && changed(at)) at += Step;
    const size_t to = std::min(at, size);
    if (pending && from - pendingTo < JoinedGap) {
      pendingTo = to;
      continue;
    }
    if (pending) Run(pendingFrom, pendingTo);
    pendingFrom = from;
    pendingTo = to;
    pending = true;
  }
  if (pending) Run(pendingFrom, pendingTo);
}

[[noreturn]] void RaiseJournalError(TCairnEngineManager& Engine, const TCairnErrorContext& Context,
                                    uint16_t Code) {
  Engine.RaiseError(Code, Context);
}

}  // namespace

void SyncTogether(const std::vector<TCairnSyncEntry>& Entries) {
  if (Entries.empty()) return;
  std::vector<TOSFileHandle> handles;
  handles.reserve(Entries.size());
  for (const TCairnSyncEntry& entry : Entries) handles.push_back(entry.Handle);
  const int32_t failed = FlushOSFiles(handles);
  if (failed >= 0) {
    const TCairnSyncEntry& entry = Entries[static_cast<size_t>(failed)];
    RaiseJournalError(*entry.Engine, *entry.Context, CAIRN_WRITEERR);
  }
}

namespace {

bool JnlWriteAllAt(TOSFileHandle Handle, int64_t Position, std::span<const uint8_t> Bytes) {
  return Bytes.empty() ||
         WriteOSFileAt(Handle, Position, Bytes) == static_cast<int64_t>(Bytes.size());
}

// What a journal file holds: its header and its whole records.
struct TParsedJournal {
  bool Valid = false;
  uint64_t Identity = 0;
  // The identity of the commit the database journal holds while it is under way (0: a journal
  // of an engine before this one, whose database journal stands for it while it is there).
  uint64_t Commit = 0;
  std::string DatabaseJournal;
  struct TRecord {
    uint8_t Kind;
    int32_t Role;
    int64_t Position;
    std::span<const uint8_t> Bytes;
  };
  std::vector<TRecord> Records;
};

// A journal's header as it lies at the start of Bytes.
struct TJournalHeader {
  uint32_t Version = 0;
  uint64_t Identity = 0;
  uint64_t Commit = 0;
  std::string_view DatabaseJournal;
  // Where the records start; 0 where the header is not whole.
  size_t End = 0;
};

TJournalHeader JnlReadHeader(std::span<const uint8_t> Bytes) {
  TJournalHeader header;
  if (Bytes.size() < JnlHeaderFixed + 4 || std::memcmp(Bytes.data(), JnlMark, sizeof JnlMark) != 0)
    return header;
  const uint32_t version = JnlGetU32(Bytes.data() + 8);
  if (version != JnlVersion && version != JnlVersionCrc32c && version != JnlVersionCrc32)
    return header;
  const size_t fixed = version == JnlVersion ? JnlCommitFixed : JnlHeaderFixed;
  if (Bytes.size() < fixed + 4) return header;
  const uint64_t identity = JnlGetU64(Bytes.data() + 12);
  const uint32_t nameLength = JnlGetU32(Bytes.data() + fixed - 4);
  if (nameLength > 4096 || Bytes.size() < fixed + nameLength + 4) return header;
  const size_t nameEnd = fixed + nameLength;
  if (JnlGetU32(Bytes.data() + nameEnd) != JnlChecksum(version, identity, Bytes.first(nameEnd)))
    return header;
  header.Version = version;
  header.Identity = identity;
  header.Commit = version == JnlVersion ? JnlGetU64(Bytes.data() + 20) : 0;
  header.DatabaseJournal =
      std::string_view(reinterpret_cast<const char*>(Bytes.data() + fixed), nameLength);
  header.End = nameEnd + 4;
  return header;
}

TParsedJournal JnlParse(std::span<const uint8_t> Bytes) {
  TParsedJournal parsed;
  const TJournalHeader header = JnlReadHeader(Bytes);
  if (header.End == 0) return parsed;
  const uint32_t version = header.Version;
  const uint64_t identity = header.Identity;
  parsed.Valid = true;
  parsed.Identity = identity;
  parsed.Commit = header.Commit;
  parsed.DatabaseJournal = header.DatabaseJournal;
  // Records up to the first that is not whole: one torn while being written covers nothing.
  size_t at = header.End;
  while (Bytes.size() - at >= JnlRecordHeaderSize + 4) {
    const uint8_t* record = Bytes.data() + at;
    const uint8_t kind = record[0];
    const int32_t role = record[1];
    const uint32_t length = JnlGetU32(record + 12);
    if ((kind != JnlOldSize && kind != JnlOldBytes) || role >= JournalRoleCount ||
        length > JnlMaxRecordBytes || Bytes.size() - at - JnlRecordHeaderSize - 4 < length)
      break;
    const size_t total = JnlRecordHeaderSize + length;
    if (JnlGetU32(record + total) != JnlChecksum(version, identity, Bytes.subspan(at, total)))
      break;
    const int64_t position = static_cast<int64_t>(JnlGetU64(record + 4));
    if (position < 0) break;
    parsed.Records.push_back(
        {kind, role, position, Bytes.subspan(at + JnlRecordHeaderSize, length)});
    at += total + 4;
  }
  return parsed;
}

// Room enough for any journal's header: its fixed part, the longest name and its checksum.
constexpr size_t JnlHeaderRoom = JnlCommitFixed + 4096 + 4;

// Whether Bytes (a file's first bytes) start with a journal's whole header.
bool JnlHeaderWhole(std::span<const uint8_t> Bytes) {
  return JnlReadHeader(Bytes).End != 0;
}

// Whether the open file Handle holds a journal: a read that fails counts as one, so that a file
// that cannot be looked at is never written over or removed.
bool JnlHandleHoldsJournal(TOSFileHandle Handle) {
  // The mark first: a kept file between flushes has it cleared, and one look tells.
  uint8_t mark[sizeof JnlMark];
  const int64_t marked = ReadOSFileAt(Handle, 0, mark);
  if (marked < 0) return true;
  if (marked < static_cast<int64_t>(sizeof mark) || std::memcmp(mark, JnlMark, sizeof mark) != 0)
    return false;
  uint8_t bytes[JnlHeaderRoom];
  const int64_t got = ReadOSFileAt(Handle, 0, bytes);
  if (got < 0) return true;
  return JnlHeaderWhole(std::span<const uint8_t>(bytes, static_cast<size_t>(got)));
}

// The journal's file Native, open through Handle, removed where it covers nothing and no other
// handle keeps or writes it: taken with the sole mark and the share lock, which keep every other
// user out while it goes. Its removal need not reach the disk: a file that covers nothing is
// harmless where it comes back. False where it stays.
bool JnlRemoveIfCold(const std::string& Native, TOSFileHandle Handle) {
  return MarkOSFileKept(Handle, true) && TakeOSFileTurn(Handle) &&
         NativeNamesOSFile(Native, Handle) && !JnlHandleHoldsJournal(Handle) &&
         ::unlink(Native.c_str()) == 0;
}

bool JnlRemoveColdFile(const std::string& Native) {
  const TOSFileHandle handle = OpenKeptNativeOSFile(Native, false);
  if (handle == INVALID_OS_FILE_HANDLE) return errno == ENOENT;
  const bool removed = JnlRemoveIfCold(Native, handle);
  CloseOSFile(handle);
  return removed;
}

// Puts the old bytes back, newest first, then the old sizes, then syncs what it touched.
void JnlApplyRecords(const TParsedJournal& Journal, TCairnJournalTarget& Target) {
  std::array<bool, JournalRoleCount> touched{};
  for (auto it = Journal.Records.rbegin(); it != Journal.Records.rend(); ++it) {
    if (it->Kind != JnlOldBytes) continue;
    Target.WriteAt(it->Role, it->Position, it->Bytes);
    touched[static_cast<size_t>(it->Role)] = true;
  }
  for (const auto& record : Journal.Records) {
    if (record.Kind != JnlOldSize) continue;
    if (Target.SizeOf(record.Role) > record.Position) Target.CutAt(record.Role, record.Position);
    touched[static_cast<size_t>(record.Role)] = true;
  }
  for (int32_t role = 0; role < JournalRoleCount; ++role)
    if (touched[static_cast<size_t>(role)]) Target.Sync(role);
}

// A journal's name as another journal holds it: a name alone lies in the folder of the journal
// that holds it (the database's folder, wherever that has gone since), a name with its folder
// (written by an engine before this one) as it stands.
std::string JnlNameBeside(const std::string& Holder, const std::string& Name) {
  if (Name.find_first_of("/\\") != std::string::npos) return Name;
  const size_t slash = Holder.find_last_of("/\\");
  return slash == std::string::npos ? Name : Holder.substr(0, slash + 1) + Name;
}

// What a database journal holds: the commit under way (identity 0 in one of an engine before
// this one, which stands for its commit as long as it is there) and its tables' journals.
struct TCommitRecord {
  bool Whole = false;
  uint64_t Identity = 0;
  std::vector<std::string> TableJournals;
};

// The names after a count at At, up to End; false when they do not fit.
bool JnlReadNames(std::span<const uint8_t> Bytes, size_t At, size_t End,
                  std::vector<std::string>& Names, size_t& Next) {
  if (At + 4 > End) return false;
  const uint32_t count = JnlGetU32(Bytes.data() + At);
  At += 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (At + 4 > End) return false;
    const uint32_t length = JnlGetU32(Bytes.data() + At);
    At += 4;
    if (length > End - At) return false;
    Names.emplace_back(reinterpret_cast<const char*>(Bytes.data() + At), length);
    At += length;
  }
  Next = At;
  return true;
}

TCommitRecord JnlReadCommit(std::span<const uint8_t> Bytes) {
  TCommitRecord record;
  if (Bytes.size() >= 8 + 8 + 4 + 4 && std::memcmp(Bytes.data(), JnlCommitMark, 8) == 0) {
    // Mark, identity, the names; the checksum right after them (the file is written over from
    // commit to commit, and may hold an earlier commit's bytes past it).
    size_t end = 0;
    if (!JnlReadNames(Bytes, 16, Bytes.size() - 4, record.TableJournals, end) ||
        JnlGetU32(Bytes.data() + end) != JnlChecksum(0, Bytes.first(end))) {
      record.TableJournals.clear();
      return record;
    }
    record.Whole = true;
    record.Identity = JnlGetU64(Bytes.data() + 8);
    return record;
  }
  if (Bytes.size() < 8 + 4 + 4 || std::memcmp(Bytes.data(), JnlDatabaseMark, 8) != 0) return record;
  // An engine before this one made the file for one commit: the checksum is its last bytes.
  const size_t end = Bytes.size() - 4;
  size_t next = 0;
  if (JnlGetU32(Bytes.data() + end) != JnlChecksum(0, Bytes.first(end)) ||
      !JnlReadNames(Bytes, 8, end, record.TableJournals, next)) {
    record.TableJournals.clear();
    return record;
  }
  record.Whole = true;
  return record;
}

// Whether the commit Commit a table journal names still stands in its database journal Name: a
// journal gone, or no longer holding that commit, belongs to a commit that went through; one
// that cannot be opened for its share lock belongs to a living commit. A journal of an engine
// before this one (Commit 0) stands for its commit as long as it is there.
TCairnJournalState DatabaseJournalState(const std::string& Name, uint64_t Commit) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeOSFile(Name, bytes)) {
    if (errno == ENOENT || errno == ENOTDIR) return jsDiscarded;
    return jsLive;
  }
  if (Commit == 0) return jsRolledBack;
  const TCommitRecord record = JnlReadCommit(bytes);
  // Standing, its writer gone: roll back.
  return record.Whole && record.Identity == Commit ? jsRolledBack : jsDiscarded;
}

// A database journal none of whose tables' journals still holds a journal has nothing more to
// roll back (one that holds no commit names none); it goes unless its writer holds it.
void DropDatabaseJournalWhenDone(const std::string& Name) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeOSFile(Name, bytes)) return;
  for (const std::string& table : JnlReadCommit(bytes).TableJournals)
    if (TCairnTableJournal::LooksHot(JnlNameBeside(Name, table), false)) return;
  if (DeleteOSFile(Name)) SyncDirectoryOf(Name);
}

// Back through the table's own files (a flush that failed half-way).
class TOwnFilesTarget final : public TCairnEngineFilesTarget {
 public:
  explicit TOwnFilesTarget(const std::array<TCairnEngineFile*, JournalRoleCount>& Files)
      : FFiles(Files) {}

 protected:
  TCairnEngineFile& At(int32_t Role) override {
    TCairnEngineFile* file = FFiles[static_cast<size_t>(Role)];
    if (file == nullptr) file = FFiles[jrData];
    if (file == nullptr) throw std::runtime_error("no table file to roll back");
    return *file;
  }

 private:
  const std::array<TCairnEngineFile*, JournalRoleCount>& FFiles;
};

std::atomic<TCairnTableJournal::TStepHook> JnlStepHook{nullptr};

void JnlStep(int32_t Number) {
  if (const TCairnTableJournal::TStepHook hook = JnlStepHook.load(); hook != nullptr) hook(Number);
}

// The process's number in the place a journal's identity keeps for it, asked of the system once
// per process (a child after a fork asks again) rather than at every flush.
std::atomic<uint64_t> JnlProcessNumber{0};

uint64_t JnlProcessBits() {
  uint64_t bits = JnlProcessNumber.load(std::memory_order_relaxed);
  if (bits != 0) return bits;
  static const bool forgotAtFork = [] {
    return ::pthread_atfork(nullptr, nullptr,
                            [] { JnlProcessNumber.store(0, std::memory_order_relaxed); }) == 0;
  }();
  (void)forgotAtFork;
  bits = (static_cast<uint64_t>(::getpid()) << 40) | 1;
  JnlProcessNumber.store(bits, std::memory_order_relaxed);
  return bits;
}

std::string JnlDirectoryOf(const std::string& Name) {
  const size_t slash = Name.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : Name.substr(0, slash + 1);
}

void SyncNativeDirectoryOf(const std::string& Native) {
  const int fd = ::open(JnlDirectoryOf(Native).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool JournalNativeName(const std::string& Name, std::string& Native) {
  // The directory as the system layer finds it (it exists: one look); the name within it as the
  // engine spells it, in the file system's text.
  const size_t slash = Name.find_last_of("/\\");
  const std::string leaf = slash == std::string::npos ? Name : Name.substr(slash + 1);
  if (leaf.empty()) return false;
  if (slash == std::string::npos) {
    Native.clear();
  } else if (!NativeOSFileName(std::string_view(Name).substr(0, slash + 1), Native)) {
    return false;
  }
  if (!Native.empty() && Native.back() != '/') Native += '/';
  const std::string text = AnsiToUtf8(leaf);
  if (text.empty()) return false;
  Native += text;
  return true;
}

void SyncDirectoryOf(const std::string& Name) {
  std::string native;
  // A name of a directory that cannot be resolved is synced as it stands.
  if (!NativeOSFileName(JnlDirectoryOf(Name), native)) native = JnlDirectoryOf(Name);
  if (!native.empty() && native.back() != '/') native += '/';
  SyncNativeDirectoryOf(native);
}

bool ReadWholeOSFile(const std::string& Name, std::vector<uint8_t>& Bytes) {
  const TOSFileHandle handle = OpenOSFile(Name, true, false, false, false);
  if (handle == INVALID_OS_FILE_HANDLE) return false;
  Bytes.clear();
  std::vector<uint8_t> chunk(64 * 1024);
  bool ok = true;
  for (int64_t at = 0;;) {
    const int64_t got = ReadOSFileAt(handle, at, chunk);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    Bytes.insert(Bytes.end(), chunk.begin(), chunk.begin() + got);
    at += got;
  }
  const int saved = errno;
  CloseOSFile(handle);
  errno = ok ? 0 : (saved != 0 ? saved : EIO);
  return ok;
}

void TCairnEngineFilesTarget::WriteAt(int32_t Role, int64_t Position,
                                      std::span<const uint8_t> Bytes) {
  At(Role).WriteAt(Position, Bytes);
}

int64_t TCairnEngineFilesTarget::SizeOf(int32_t Role) {
  return At(Role).GetSize();
}

void TCairnEngineFilesTarget::CutAt(int32_t Role, int64_t Position) {
  At(Role).WriteAt(Position, std::span<const uint8_t>());
}

void TCairnEngineFilesTarget::Sync(int32_t Role) {
  At(Role).Flush();
}

bool TCairnTableJournal::Exists(const std::string& JournalName) {
  std::string native;
  return JournalNativeName(JournalName, native) && NativeFileExists(native);
}

bool TCairnTableJournal::NativeFileExists(const std::string& Native) {
  struct stat info {};
  return ::stat(Native.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool TCairnTableJournal::LooksHot(const std::string& JournalName, bool RemoveCold) {
  std::string native;
  // A name that cannot be resolved is looked at by the system layer's lookups, as it stands.
  if (!JournalNativeName(JournalName, native)) return Exists(JournalName);
  if (RemoveCold) {
    // Looked at and, covering nothing, removed through one handle.
    const TOSFileHandle handle = OpenKeptNativeOSFile(native, false);
    if (handle == INVALID_OS_FILE_HANDLE && errno == ENOENT) return false;
    if (handle != INVALID_OS_FILE_HANDLE) {
      const bool hot = JnlHandleHoldsJournal(handle);
      if (!hot) JnlRemoveIfCold(native, handle);
      CloseOSFile(handle);
      return hot;
    }
  }
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno != ENOENT && errno != ENOTDIR;
  bool hot = true;
  {
    uint8_t bytes[JnlHeaderRoom];
    size_t got = 0;
    for (;;) {
      const ssize_t n = ::pread(fd, bytes + got, sizeof bytes - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) got += static_cast<size_t>(n);
      if (n <= 0 || got == sizeof bytes) {
        hot = n < 0 || JnlHeaderWhole(std::span<const uint8_t>(bytes, got));
        break;
      }
    }
  }
  ::close(fd);
  return hot;
}

bool TCairnTableJournal::HotOnDisk() const {
  // Our own file while we hold it as the table's only writer holds nothing of anyone else.
  if (FSoleWriter && FHandle != INVALID_OS_FILE_HANDLE) return false;
  if (FNativeName.empty()) return Exists(FFileName);
  return LooksHot(FFileName, false);
}

void TCairnTableJournal::SetStepHook(TStepHook Hook) {
  JnlStepHook.store(Hook);
}

// ---- Attaching

TCairnTableJournal::~TCairnTableJournal() {
  Detach();
}

void TCairnTableJournal::Attach(TCairnEngineManager& Engine, const TCairnErrorContext& Context,
                                std::string_view JournalName,
                                std::array<TCairnEngineFile*, JournalRoleCount> Files) {
  Detach();
  FEngine = &Engine;
  FContext = Context;
  FFileName = JournalName;
  // Resolved once: every flush looks the journal's file up by it.
  if (!JournalNativeName(FFileName, FNativeName)) FNativeName.clear();
  FFiles = Files;
  ForgetDisk();
  for (TCairnEngineFile* file : FFiles)
    if (file != nullptr) file->SetWriteGuard(this);
}

void TCairnTableJournal::Detach() noexcept {
  CancelFlush();
  // A journal holding records stays on the disk: what it covers may still need them. An empty
  // one kept between flushes goes, unless other writers of the table keep it too.
  const bool empty = FHandle != INVALID_OS_FILE_HANDLE && FJournalSize == 0;
  if (empty && SharedKeptFile()) {
    JnlRemoveIfCold(FNativeName, FHandle);
  } else if (empty && !FNativeName.empty()) {
    DeleteHeldNativeOSFile(FNativeName, FHandle);
    FHandle = INVALID_OS_FILE_HANDLE;
  }
  CloseJournal();
  if (empty && FNativeName.empty()) DeleteOSFile(FFileName);
  for (TCairnEngineFile* file : FFiles)
    if (file != nullptr && file->WriteGuard() == this) file->SetWriteGuard(nullptr);
  FFiles = {};
  FFileName.clear();
  FNativeName.clear();
  FDirect = false;
  ForgetDisk();
}

int32_t TCairnTableJournal::RoleOf(const TCairnEngineFile& File) const {
  for (int32_t role = 0; role < JournalRoleCount; ++role)
    if (FFiles[static_cast<size_t>(role)] == &File) return role;
  return -1;
}

// ---- The journal file

void TCairnTableJournal::OpenJournal(std::vector<uint8_t>& Records) {
  if (Open()) return;
  // A journal left by a dead writer is the opener's to roll back, never ours to overwrite (the
  // journal's own name is made only where none is: one there fails the create; a kept file is
  // looked at before it is written).
  if (FHandle == INVALID_OS_FILE_HANDLE && FNativeName.empty() && Exists(FFileName))
    RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
  if (SharedKeptFile() && !TakeTurn()) RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
  // Each journal file's records carry its own identity, so that no record of an earlier one
  // (in a file kept between flushes) passes for one of it.
  static const uint64_t seed = [] {
    std::random_device random;
    return (uint64_t{random()} << 32) ^ random();
  }();
  static std::atomic<uint64_t> journals{0};
  FIdentity = seed ^ JnlProcessBits() ^ ++journals;
  FSeedChecksum = JnlSeedChecksum(FIdentity);
  // Built in a buffer kept with its room: a journal is opened at every flush.
  std::vector<uint8_t>& header = FHeaderScratch;
  header.assign(JnlMark, JnlMark + sizeof JnlMark);
  JnlPutU32(header, JnlVersion);
  JnlPutU64(header, FIdentity);
  JnlPutU64(header, FDatabaseJournal.empty() ? 0 : FCommitIdentity);
  JnlPutU32(header, static_cast<uint32_t>(FDatabaseJournal.size()));
  header.insert(header.end(), FDatabaseJournal.begin(), FDatabaseJournal.end());
  JnlPutU32(header, JnlChecksum(JnlVersion, FIdentity, header));
  if (FHandle == INVALID_OS_FILE_HANDLE) {
    FHandle = FNativeName.empty() ? CreateOSFile(FFileName, false, false)
                                  : CreateNewNativeOSFile(FNativeName);
    if (FHandle == INVALID_OS_FILE_HANDLE) RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
    FNewFile = true;
    // An opener's removal of a file that covers nothing may have met it between its making and
    // its share lock.
    if (!FNativeName.empty() && !NativeNamesOSFile(FNativeName, FHandle)) {
      CloseJournal();
      RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
    }
  }
  FJournalSize = 0;
  ResetSaved();
  // The header goes out with the first records, in one write.
  Records.insert(Records.begin(), header.begin(), header.end());
}

void TCairnTableJournal::ResetSaved() {
  for (auto& saved : FSaved)
    while (!saved.empty()) KeepSavedNode(saved.extract(saved.begin()));
  FOldSize = {-1, -1, -1};
  FWritten = {};
}

void TCairnTableJournal::EndFile(bool Synced) {
  if (FKeepFile && FHandle != INVALID_OS_FILE_HANDLE && (FSoleWriter || FTurn)) {
    // With its mark cleared it covers nothing (a journal without its header is dropped whole);
    // the next flush writes a new header over it, and the records left behind carry another
    // journal's identity, so they end the new one where its own records end. Cheaper than a cut,
    // which gives the file's blocks back only for the next flush to take them again; a large
    // journal is cut all the same, so that it does not hold its space while the table is open.
    constexpr int64_t KeptJournalBytes = 1024 * 1024;
    static constexpr uint8_t NoMark[sizeof JnlMark] = {};
    const bool cut = FJournalSize > KeptJournalBytes;
    const bool ended = cut ? SeekOSFile(FHandle, soFromBeginning, 0) >= 0 && TruncateOSFile(FHandle)
                           : JnlWriteAllAt(FHandle, 0, NoMark);
    if (!ended || (FSynced && Synced && !FlushOSFile(FHandle)))
      RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
    FJournalSize = 0;
    ResetSaved();
    // Other writers of the table take their turns at the file from here on.
    EndTurn();
    return;
  }
  bool removed;
  if (FNativeName.empty()) {
    CloseJournal();
    removed = DeleteOSFile(FFileName);
  } else {
    // Removed while our share lock still keeps every other opener out, then let go.
    removed = DeleteHeldNativeOSFile(FNativeName, FHandle);
    FHandle = INVALID_OS_FILE_HANDLE;
    CloseJournal();
  }
  if (!removed) RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
  SyncOwnDirectory();
  FJournalSize = 0;
  ResetSaved();
}

void TCairnTableJournal::AppendRecords(std::span<const uint8_t> Records, bool SyncNow) {
  if (Records.empty()) return;
  if (!JnlWriteAllAt(FHandle, FJournalSize, Records)) {
    // The tail a short write left is no record: cut it, so that later records follow whole ones.
    SeekOSFile(FHandle, soFromBeginning, FJournalSize);
    TruncateOSFile(FHandle);
    RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
  }
  FJournalSize += static_cast<int64_t>(Records.size());
  if (FSynced && !SyncNow) {
    FRecordsUnsynced = true;
  } else if (FSynced) {
    if (!FlushOSFile(FHandle)) RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
    // The first records of a new file make the journal's name count as well.
    if (FNewFile) {
      SyncOwnDirectory(true);
      FNewFile = false;
    }
  }
}

void TCairnTableJournal::SyncOwnDirectory(bool Always) {
  if (!FSynced && !Always) return;
  if (FNativeName.empty())
    SyncDirectoryOf(FFileName);
  else
    SyncNativeDirectoryOf(FNativeName);
}

void TCairnTableJournal::CloseJournal() noexcept {
  FTurn = false;
  if (FHandle == INVALID_OS_FILE_HANDLE) return;
  CloseOSFile(FHandle);
  FHandle = INVALID_OS_FILE_HANDLE;
  FNewFile = false;
}

namespace {

// A moment for another handle's look at a kept file: a yield at first, then a millisecond.
void WaitForTurn(int32_t Round) {
  if (Round < 20)
    YieldThread();
  else
    SleepThread(1);
}

}  // namespace

bool TCairnTableJournal::TakeTurn() {
  if (FTurn) return true;
  // A few rounds cover a file another process removes or makes between our steps, and one that
  // another handle looks at for a moment (a removal that finds it kept).
  constexpr int32_t Rounds = 200;
  for (int32_t round = 0; round < Rounds; ++round) {
    if (FHandle == INVALID_OS_FILE_HANDLE) {
      // Made where none is (the last writer that kept it removed it), else the one there.
      FHandle = OpenKeptNativeOSFile(FNativeName, true);
      FNewFile = FHandle != INVALID_OS_FILE_HANDLE;
      if (FHandle == INVALID_OS_FILE_HANDLE && errno == EEXIST) {
        FHandle = OpenKeptNativeOSFile(FNativeName, false);
        if (FHandle == INVALID_OS_FILE_HANDLE && errno == ENOENT) continue;
      }
      if (FHandle == INVALID_OS_FILE_HANDLE) RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
      // Another handle may be removing it just now, holding it as the last one that keeps it.
      if (!MarkOSFileKept(FHandle, false)) {
        const int error = errno;
        CloseJournal();
        if (error != EBUSY) RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
        WaitForTurn(round);
        continue;
      }
    }
    if (!TakeOSFileTurn(FHandle)) {
      if (errno != EBUSY) RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
      WaitForTurn(round);
      continue;
    }
    // Under the share lock no one removes it: the name still giving our file, it is the one.
    if (NativeNamesOSFile(FNativeName, FHandle)) {
      if (JnlHandleHoldsJournal(FHandle)) {
        EndOSFileTurn(FHandle);
        return false;
      }
      FTurn = true;
      return true;
    }
    // Removed (and perhaps made again) since we kept it: the file the name gives is the one.
    CloseJournal();
  }
  RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
}

void TCairnTableJournal::EndTurn() noexcept {
  if (!FTurn) return;
  FTurn = false;
  if (FHandle != INVALID_OS_FILE_HANDLE) EndOSFileTurn(FHandle);
}

bool TCairnTableJournal::PrepareFlush() {
  if (FRollbackPending) return true;
  if (SharedKeptFile()) return !TakeTurn();
  return HotOnDisk();
}

void TCairnTableJournal::SaveOldBytes(int32_t Role, int64_t Position,
                                      std::span<const uint8_t> NewBytes, bool Cut,
                                      std::vector<uint8_t>& Records) {
  int64_t& oldSize = FOldSize[static_cast<size_t>(Role)];
  if (oldSize < 0) {
    oldSize = SizeOfFile(Role);
    JnlAppendRecord(Records, FSeedChecksum, JnlOldSize, Role, oldSize, {});
  }
  // Only bytes that existed before the journal's first write need saving; later ones go with
  // the old size.
  const int64_t end =
      Cut ? oldSize : std::min(oldSize, Position + static_cast<int64_t>(NewBytes.size()));
  if (end <= Position) return;
  std::map<int64_t, int64_t>& saved = FSaved[static_cast<size_t>(Role)];
  // The stretches not saved yet.
  std::vector<std::pair<int64_t, int64_t>>& gaps = FGaps;
  gaps.clear();
  {
    int64_t at = Position;
    auto next = saved.upper_bound(at);
    if (next != saved.begin() && std::prev(next)->second > at) at = std::prev(next)->second;
    for (; at < end; ++next) {
      const int64_t gapEnd = next == saved.end() ? end : std::min(end, next->first);
      if (gapEnd > at) gaps.emplace_back(at, gapEnd);
      if (next == saved.end()) break;
      at = std::max(at, next->second);
    }
  }
  std::vector<std::pair<int64_t, int64_t>>& newlySaved = FNewlySaved;
  newlySaved.clear();
  for (const auto& [gapStart, gapEnd] : gaps) {
    // Pieces of at most a few megabytes, so that a cut of a large file goes in steps.
    for (int64_t piece = gapStart; piece < gapEnd;) {
      const int64_t count = std::min<int64_t>(gapEnd - piece, 4 * 1024 * 1024);
      // What the file holds there: in one run of what its flushes wrote, pieced together from
      // several, or read.
      std::span<const uint8_t> old = DiskImageAt(Role, piece, count);
      if (old.empty()) old = ReadOldBytes(Role, piece, static_cast<size_t>(count));
      if (Cut) {
        JnlAppendRecord(Records, FSeedChecksum, JnlOldBytes, Role, piece, old);
        newlySaved.emplace_back(piece, piece + count);
      } else {
        // Only what the write changes: a byte it leaves as it is needs no saving, and stays
        // unsaved, so that a later write of this journal that does change it saves it then.
        const std::span<const uint8_t> written =
            NewBytes.subspan(static_cast<size_t>(piece - Position), static_cast<size_t>(count));
        JnlChangedRuns(old, written, [&](size_t From, size_t To) {
          JnlAppendRecord(Records, FSeedChecksum, JnlOldBytes, Role, piece + int64_t(From),
                          old.subspan(From, To - From));
          newlySaved.emplace_back(piece + int64_t(From), piece + int64_t(To));
        });
      }
      piece += count;
    }
  }
  for (const auto& [from, to] : newlySaved) {
    if (const auto there = saved.find(from); there != saved.end()) {
      there->second = to;
    } else if (!FSpareSavedNodes.empty()) {
      TSavedNode node = std::move(FSpareSavedNodes.back());
      FSpareSavedNodes.pop_back();
      node.key() = from;
      node.mapped() = to;
      saved.insert(std::move(node));
    } else {
      saved.emplace(from, to);
    }
  }
  // A large piece's room is not held while the table stays open.
  if (FOldBytes.size() > ScratchKeptBytes) std::vector<uint8_t>().swap(FOldBytes);
  // Neighbouring ranges become one. The ranges were merged before, and the new ones lie within
  // Position to end: only the range before them to the first one past end can touch; a walk of
  // every range would make a commit of many records quadratic.
  auto it = saved.upper_bound(Position);
  if (it != saved.begin()) --it;
  while (it != saved.end() && it->first <= end) {
    auto following = std::next(it);
    if (following != saved.end() && following->first <= it->second) {
      it->second = std::max(it->second, following->second);
      KeepSavedNode(saved.extract(following));
    } else {
      it = following;
    }
  }
}

void TCairnTableJournal::KeepSavedNode(TSavedNode&& Node) noexcept {
  // The nodes of a few ranges serve the next journals; those of a commit's many are given back.
  constexpr size_t KeptNodes = 256;
  if (FSpareSavedNodes.size() >= KeptNodes) return;
  try {
    FSpareSavedNodes.push_back(std::move(Node));
  } catch (...) {
    // The node goes with the handle.
  }
}

template <typename TUse>
void TCairnTableJournal::WithOldUnderJoined(const TJoinedWrite& Write, TUse&& Use) {
  const int64_t oldEnd =
      std::min(FOldSize[static_cast<size_t>(Write.Role)], Write.Position + Write.Length);
  if (oldEnd > Write.Position) {
    const int64_t length = oldEnd - Write.Position;
    const std::span<const uint8_t> image = DiskImageAt(Write.Role, Write.Position, length);
    if (!image.empty()) {
      Use(image);
      return;
    }
    TCairnEngineFile& file = *FFiles[static_cast<size_t>(Write.Role)];
    // The map shows what a read of the file would: the journal's old size says it is all there.
    if (file.MappedReads() &&
        file.ReadInPlaceAt(Write.Position, length, [&](std::span<const uint8_t> Old) { Use(Old); }))
      return;
  }
  Use(ReadUnderJoined(Write));
}

void TCairnTableJournal::SaveJoined(const std::vector<THeldWrite>& Held,
                                    std::vector<uint8_t>& Records) {
  // Writes a few records apart (a commit of rows that lie scattered over the file) cost a system
  // call each; the bytes between them, up to about a page of the system's cache, cost less to
  // write again. A file's header stays a write
  // of its own, as MergeHeld keeps it, and a joined write grows to the cache's own runs at most.
  constexpr int64_t JoinedGapBytes = 4096;
  constexpr int64_t JoinedWriteBytes = 256 * 1024;
  FJoinedWrites.clear();
  for (size_t i = 0; i < Held.size(); ++i) {
    const THeldWrite& write = Held[i];
    const size_t r = static_cast<size_t>(write.Role);
    if (FOldSize[r] < 0) {
      FOldSize[r] = SizeOfFile(write.Role);
      JnlAppendRecord(Records, FSeedChecksum, JnlOldSize, write.Role, FOldSize[r], {});
    }
    const int64_t end = write.Position + static_cast<int64_t>(write.Length);
    if (!FJoinedWrites.empty()) {
      TJoinedWrite& last = FJoinedWrites.back();
      const int64_t lastEnd = last.Position + last.Length;
      // The bytes between come from the file: they must lie within what it held before.
      if (last.Role == write.Role && last.Position != 0 &&
          write.Position - lastEnd <= JoinedGapBytes &&
          (write.Position == lastEnd || write.Position <= FOldSize[r]) &&
          end - last.Position <= JoinedWriteBytes) {
        last.Gaps = last.Gaps || write.Position != lastEnd;
        last.Length = end - last.Position;
        last.EndHeld = i + 1;
        continue;
      }
    }
    FJoinedWrites.push_back({write.Role, write.Position, end - write.Position, i, i + 1, false});
  }
  // Room for the records of every held write at once, rather than growing by doubling (which
  // copies what a large commit saved so far several times over).
  size_t heldBytes = 0;
  for (const THeldWrite& write : Held) heldBytes += write.Length + JnlRecordHeaderSize + 4;
  if (Records.capacity() < Records.size() + heldBytes) Records.reserve(Records.size() + heldBytes);
  // A journal that stays after the flush (a commit over several tables) may see more writes:
  // what it saved is noted for them.
  const bool note = !FDatabaseJournal.empty();
  for (const TJoinedWrite& write : FJoinedWrites) {
    // A commit of rows scattered over the file joins writes over most of it: the old bytes are
    // looked at where the file's memory map holds them, not copied first.
    WithOldUnderJoined(write, [&](std::span<const uint8_t> Old) {
      SaveUnderJoined(write, Held, Old, Records, note);
    });
  }
}

void TCairnTableJournal::SaveUnderJoined(const TJoinedWrite& Write,
                                         const std::vector<THeldWrite>& Held,
                                         std::span<const uint8_t> Old,
                                         std::vector<uint8_t>& Records, bool Note) {
  // Changed runs of neighbouring held writes (records that lie end to end, or a few bytes
  // apart) share one record, up to about a page of old bytes: a record's header and checksum
  // cost more than the few unchanged bytes between the runs. The old bytes between them are
  // what the file held there, in Old as well.
  constexpr int64_t JoinedRunGap = 64;
  constexpr int64_t RecordBytes = 4096;
  const int64_t oldSize = FOldSize[static_cast<size_t>(Write.Role)];
  std::map<int64_t, int64_t>& saved = FSaved[static_cast<size_t>(Write.Role)];
  int64_t pendingFrom = 0;
  int64_t pendingTo = 0;
  const auto save = [&] {
    if (pendingTo <= pendingFrom) return;
    JnlAppendRecord(Records, FSeedChecksum, JnlOldBytes, Write.Role, pendingFrom,
                    Old.subspan(static_cast<size_t>(pendingFrom - Write.Position),
                                static_cast<size_t>(pendingTo - pendingFrom)));
    if (Note) {
      // In place order: each range goes at the end, or joins the last one.
      if (!saved.empty() && std::prev(saved.end())->second >= pendingFrom)
        std::prev(saved.end())->second = pendingTo;
      else
        saved.emplace_hint(saved.end(), pendingFrom, pendingTo);
    }
    pendingFrom = pendingTo = 0;
  };
  for (size_t i = Write.FirstHeld; i < Write.EndHeld; ++i) {
    const THeldWrite& held = Held[i];
    if (held.Position >= oldSize) break;
    // Only what the write changes, as SaveOldBytes saves it.
    const size_t count = static_cast<size_t>(
        std::min(oldSize, held.Position + static_cast<int64_t>(held.Length)) - held.Position);
    const std::span<const uint8_t> before =
        Old.subspan(static_cast<size_t>(held.Position - Write.Position), count);
    JnlChangedRuns(before, HeldBytes(held).first(count), [&](size_t From, size_t To) {
      const int64_t from = held.Position + static_cast<int64_t>(From);
      const int64_t to = held.Position + static_cast<int64_t>(To);
      if (pendingTo > pendingFrom && from - pendingTo <= JoinedRunGap &&
          to - pendingFrom <= RecordBytes) {
        pendingTo = to;
        return;
      }
      save();
      pendingFrom = from;
      pendingTo = to;
    });
  }
  save();
}

std::span<const uint8_t> TCairnTableJournal::ReadOldBytes(int32_t Role, int64_t Position,
                                                          size_t Count) {
  TCairnEngineFile& file = *FFiles[static_cast<size_t>(Role)];
  // Kept between calls and never shrunk: no allocation and no zero fill per flush.
  if (FOldBytes.size() < Count) FOldBytes.resize(Count);
  const std::span<uint8_t> bytes = std::span(FOldBytes).first(Count);
  // Through the file's memory map where its reads go that way: the same bytes as a read of the
  // file, which the journal's old size says are all there, without a system call.
  if (!ReadFromDiskImage(Role, Position, bytes) &&
      file.ReadAt(Position, bytes, true, file.MappedReads()) != static_cast<int64_t>(Count))
    RaiseJournalError(*FEngine, FContext, CAIRN_READERR);
  return bytes;
}

std::span<const uint8_t> TCairnTableJournal::ReadUnderJoined(const TJoinedWrite& Write) {
  const int64_t oldEnd =
      std::min(FOldSize[static_cast<size_t>(Write.Role)], Write.Position + Write.Length);
  if (oldEnd <= Write.Position) return {};
  return ReadOldBytes(Write.Role, Write.Position, static_cast<size_t>(oldEnd - Write.Position));
}

std::span<const uint8_t> TCairnTableJournal::JoinedBytes(const TJoinedWrite& Write,
                                                         const std::vector<THeldWrite>& Held) {
  if (Write.EndHeld == Write.FirstHeld + 1) return HeldBytes(Held[Write.FirstHeld]);
  // The bytes between the held writes are read again: none of the flush's writes touches them,
  // so the file still holds them as the journal found it.
  if (FOldBytes.size() < static_cast<size_t>(Write.Length))
    FOldBytes.resize(static_cast<size_t>(Write.Length));
  if (Write.Gaps) ReadUnderJoined(Write);
  const std::span<uint8_t> bytes = std::span(FOldBytes).first(static_cast<size_t>(Write.Length));
  for (size_t i = Write.FirstHeld; i < Write.EndHeld; ++i) {
    const THeldWrite& held = Held[i];
    if (held.Length != 0)
      std::memcpy(bytes.data() + (held.Position - Write.Position), HeldBytes(held).data(),
                  held.Length);
  }
  return bytes;
}

bool TCairnTableJournal::WriteJoinedOverMap(TCairnEngineFile& File, const TJoinedWrite& Write,
                                            const std::vector<THeldWrite>& Held) {
  // One held write needs no joining; the bytes between several are what the file holds, which
  // its map shows as they lie.
  if (Write.EndHeld == Write.FirstHeld + 1 || !File.MappedReads()) return false;
  FWritePieces.clear();
  for (size_t i = Write.FirstHeld; i < Write.EndHeld; ++i)
    FWritePieces.push_back({Held[i].Position, HeldBytes(Held[i])});
  return File.WriteOverMapAt(Write.Position, Write.Length, FWritePieces);
}

// ---- A flush

std::vector<uint8_t> TCairnTableJournal::TakeSpare(std::span<const uint8_t> Bytes) {
  // A room that fits: what the files hold keeps the copy, and counts its bytes, not its room.
  for (size_t i = FSpareBytes.size(); i-- > 0;) {
    const size_t room = FSpareBytes[i].capacity();
    if (room < Bytes.size() || room > 2 * Bytes.size()) continue;
    std::vector<uint8_t> copy = std::move(FSpareBytes[i]);
    if (i + 1 != FSpareBytes.size()) FSpareBytes[i] = std::move(FSpareBytes.back());
    FSpareBytes.pop_back();
    copy.assign(Bytes.begin(), Bytes.end());
    return copy;
  }
  return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}

void TCairnTableJournal::GiveSpare(std::vector<uint8_t>&& Bytes) noexcept {
  // Only the room of small writes is kept, and only of a few: a commit's large runs are not.
  constexpr size_t SpareCount = 32;
  constexpr size_t SpareBytes = 16 * 1024;
  if (Bytes.capacity() == 0 || Bytes.capacity() > SpareBytes) return;
  if (FSpareBytes.capacity() < SpareCount) {
    try {
      FSpareBytes.reserve(SpareCount);
    } catch (...) {
      return;
    }
  }
  if (FSpareBytes.size() < SpareCount) FSpareBytes.push_back(std::move(Bytes));
}

bool TCairnTableJournal::MergeHeld(std::vector<THeldWrite>& Held, bool Merge) {
  // A shared table's cache writes its blocks in the order they were changed: a commit of
  // records changed in key order would write (and journal) each record apart. Every write of
  // the flush goes in place only once the journal holds what all of them overwrite, so their
  // order among themselves is free where they touch distinct bytes.
  const auto byPlace = [](const THeldWrite* A, const THeldWrite* B) {
    return A->Role != B->Role ? A->Role < B->Role : A->Position < B->Position;
  };
  // A file's header stays a write of its own: the data header goes first (see FinishFlush), and
  // a header is written alone at most flushes, as what the files hold remembers it. A merged
  // write grows to the size of the cache's own runs at most, so that its copy stays small.
  constexpr size_t MergedWriteBytes = 256 * 1024;
  const auto joins = [](const THeldWrite& Last, const THeldWrite& Next) {
    return Last.Role == Next.Role && Last.Position != 0 &&
           Last.Position + static_cast<int64_t>(Last.Length) == Next.Position &&
           Last.Length + Next.Length <= MergedWriteBytes;
  };
  // The writes in place order (a flush holds a few: sorted by insertion, with no allocation).
  std::vector<THeldWrite*>& order = FHeldOrder;
  order.clear();
  for (THeldWrite& write : Held) {
    if (write.Cut) return false;
    order.push_back(&write);
  }
  if (order.size() <= 32) {
    for (size_t i = 1; i < order.size(); ++i)
      for (size_t j = i; j > 0 && byPlace(order[j], order[j - 1]); --j)
        std::swap(order[j], order[j - 1]);
  } else {
    // A commit of a range comes as a few ascending runs (the records in order, the headers last):
    // those are merged in place, each merge stable as the sort is.
    std::array<size_t, 8> runs{};  // where each run starts; the first at 0
    size_t runCount = 1;
    bool fewRuns = true;
    for (size_t i = 1; i < order.size() && fewRuns; ++i) {
      if (!byPlace(order[i], order[i - 1])) continue;
      fewRuns = runCount < runs.size();
      if (fewRuns) runs[runCount++] = i;
    }
    if (fewRuns) {
      for (size_t r = 1; r < runCount; ++r)
        std::inplace_merge(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                           r + 1 < runCount
                               ? order.begin() + static_cast<std::ptrdiff_t>(runs[r + 1])
                               : order.end(),
                           byPlace);
    } else {
      std::stable_sort(order.begin(), order.end(), byPlace);
    }
  }
  bool any = false;
  bool inOrder = true;
  for (size_t i = 1; i < order.size(); ++i) {
    const THeldWrite& last = *order[i - 1];
    const THeldWrite& next = *order[i];
    // Writes that overlap keep the order they came in, and stay apart.
    if (last.Role == next.Role && next.Position < last.Position + static_cast<int64_t>(last.Length))
      return false;
    any = any || joins(last, next);
    inOrder = inOrder && order[i] == order[i - 1] + 1;
  }
  if (inOrder && (!Merge || !any)) return true;
  std::vector<THeldWrite> merged;
  merged.reserve(order.size());
  for (THeldWrite* write : order) {
    if (Merge && !merged.empty() && joins(merged.back(), *write)) {
      // The joined bytes must lie end to end in the held bytes.
      THeldWrite& last = merged.back();
      if (last.Chunk != write->Chunk || last.Offset + last.Length != write->Offset)
        JoinHeldBytes(last, *write);
      else
        last.Length += write->Length;
      continue;
    }
    merged.push_back(*write);
  }
  Held.swap(merged);
  return true;
}

uint8_t* TCairnTableJournal::HeldRoom(size_t Length, uint32_t& Chunk, size_t& Offset) {
  if (FHeldChunkCount > 0) {
    THeldChunk& last = FHeldChunks[FHeldChunkCount - 1];
    if (last.Room - last.Used >= Length) {
      Chunk = static_cast<uint32_t>(FHeldChunkCount - 1);
      Offset = last.Used;
      last.Used += Length;
      return last.Bytes.get() + Offset;
    }
  }
  const size_t room = std::max(Length, HeldChunkBytes);
  if (FHeldChunkCount == FHeldChunks.size())
    FHeldChunks.push_back({std::unique_ptr<uint8_t[]>(new uint8_t[room]), 0, room});
  THeldChunk& next = FHeldChunks[FHeldChunkCount];
  if (next.Room < Length) next = {std::unique_ptr<uint8_t[]>(new uint8_t[room]), 0, room};
  next.Used = Length;
  Chunk = static_cast<uint32_t>(FHeldChunkCount++);
  Offset = 0;
  return next.Bytes.get();
}

void TCairnTableJournal::JoinHeldBytes(THeldWrite& Last, const THeldWrite& Next) {
  // Where Last ends the pieces' last bytes, Next's follow it there; otherwise both go to new
  // room together (the pieces never move, so the copies come from where they are).
  THeldChunk& end = FHeldChunks[FHeldChunkCount - 1];
  if (Last.Chunk == FHeldChunkCount - 1 && Last.Offset + Last.Length == end.Used &&
      end.Room - end.Used >= Next.Length) {
    std::memcpy(end.Bytes.get() + end.Used, HeldBytes(Next).data(), Next.Length);
    end.Used += Next.Length;
  } else {
    uint32_t chunk = 0;
    size_t offset = 0;
    uint8_t* const to = HeldRoom(Last.Length + Next.Length, chunk, offset);
    std::memcpy(to, HeldBytes(Last).data(), Last.Length);
    std::memcpy(to + Last.Length, HeldBytes(Next).data(), Next.Length);
    Last.Chunk = chunk;
    Last.Offset = offset;
  }
  Last.Length += Next.Length;
}

void TCairnTableJournal::ClearHeld() noexcept {
  FHeld.clear();
  FHeldEnd = {};
  // A large flush's room is not held while the table stays open.
  size_t keep = 0;
  for (size_t room = 0; keep < FHeldChunks.size(); ++keep) {
    room += FHeldChunks[keep].Room;
    if (room > HeldKeptBytes) break;
  }
  FHeldChunks.resize(keep);
  for (THeldChunk& chunk : FHeldChunks) chunk.Used = 0;
  FHeldChunkCount = 0;
}

void TCairnTableJournal::StartFlush() {
  ClearHeld();
  FSyncAsked = {};
  FFlushing = true;
}

void TCairnTableJournal::CancelFlush() noexcept {
  DropStaged();
  ClearHeld();
  FFlushing = false;
  EndIdleTurn();
}

bool TCairnTableJournal::BeforeWrite(TCairnEngineFile& File, int64_t Position,
                                     std::span<const uint8_t> Bytes) {
  if (FApplying) return false;
  const int32_t role = RoleOf(File);
  if (role < 0) return false;
  if (FFlushing) {
    if (PassesThrough(role, File, Position, Bytes)) {
      ForgetDiskRange(role, Position, static_cast<int64_t>(Bytes.size()), false);
      return false;
    }
    // A few large pieces hold the bytes of every held write: a commit holds thousands of
    // records.
    uint32_t chunk = 0;
    size_t offset = 0;
    if (!Bytes.empty())
      std::memcpy(HeldRoom(Bytes.size(), chunk, offset), Bytes.data(), Bytes.size());
    FHeld.push_back({role, Position, chunk, offset, Bytes.size(), Bytes.empty()});
    int64_t& heldEnd = FHeldEnd[static_cast<size_t>(role)];
    heldEnd = Bytes.empty() ? INT64_MAX
                            : std::max(heldEnd, Position + static_cast<int64_t>(Bytes.size()));
    return true;
  }
  if (FDirect && FBlockWrites > 0) {
    std::vector<uint8_t> records;
    OpenJournal(records);
    SaveOldBytes(role, Position, Bytes, Bytes.empty(), records);
    AppendRecords(records);
    FWritten[static_cast<size_t>(role)] = true;
  }
  // The file itself makes this write, and may fail half-way: what it held there is not known.
  ForgetDiskRange(role, Position, static_cast<int64_t>(Bytes.size()), Bytes.empty());
  return false;
}

bool TCairnTableJournal::PassesThrough(int32_t Role, TCairnEngineFile& File, int64_t Position,
                                       std::span<const uint8_t> Bytes) {
  // A large run of blocks past the file's old end (a commit's appended records) overwrites
  // nothing: once the journal holds the old size, it goes straight to the file instead of being
  // held as a copy, and so does every later write past that size, whatever its size (a large
  // commit's new index pages and BLOB blocks). Held writes it overlaps keep their order by
  // holding it too.
  const size_t r = static_cast<size_t>(Role);
  const bool sizeSaved = FOldSize[r] >= 0 && Open();
  if (Bytes.empty() || (Bytes.size() < JournalPassThroughBytes && !sizeSaved)) return false;
  const int64_t oldSize = sizeSaved ? FOldSize[r] : SizeOfFile(Role);
  if (Position < oldSize) return false;
  const int64_t end = Position + static_cast<int64_t>(Bytes.size());
  // Past every held write of the file (the usual case: new blocks come in ascending order) it
  // overlaps none; otherwise they are looked at one by one, for a large write only.
  if (Position < FHeldEnd[r]) {
    if (Bytes.size() < JournalPassThroughBytes) return false;
    for (const THeldWrite& write : FHeld)
      if (write.Role == Role &&
          (write.Cut || (write.Position < end &&
                         Position < write.Position + static_cast<int64_t>(write.Length))))
        return false;
  }
  std::vector<uint8_t> records;
  OpenJournal(records);
  // Every open file's old size at once: the next large run, of another file, then needs no
  // journal write (and no sync) of its own.
  for (int32_t role = 0; role < JournalRoleCount; ++role) {
    TCairnEngineFile* file = FFiles[static_cast<size_t>(role)];
    if (file != nullptr && file->IsOpen() && FOldSize[static_cast<size_t>(role)] < 0)
      SaveOldBytes(role, 0, {}, false, records);
  }
  AppendRecords(records);
  FWritten[r] = true;
  return true;
}

bool TCairnTableJournal::BeforeFlush(TCairnEngineFile& File) {
  if (FApplying || !FFlushing) return false;
  const int32_t role = RoleOf(File);
  if (role < 0) return false;
  FSyncAsked[static_cast<size_t>(role)] = true;
  return true;
}

void TCairnTableJournal::FinishFlush() {
  FFlushing = false;
  std::vector<THeldWrite> held = std::move(FHeld);
  FHeld.clear();
  if (held.empty()) {
    // Writes outside a flush (an exclusive table's cache) are whole again with this flush.
    if (Open() && FSynced)
      for (int32_t role = 0; role < JournalRoleCount; ++role)
        if (FWritten[static_cast<size_t>(role)]) FFiles[static_cast<size_t>(role)]->Flush();
    if (Open() && FDatabaseJournal.empty()) Remove();
    EndIdleTurn();
    return;
  }
  const bool joined = SaveHeld(held);
  if (FStaged) {
    // The commit over several tables syncs every journal, writes every table and syncs its
    // files, each step for all the tables at once.
    FStagedHeld = std::move(held);
    FStagedJoined = joined;
    FStagedSynced = FSynced;
    FStagedWrites = true;
    return;
  }
  ApplyHeld(held, joined, FSynced, true);
}

bool TCairnTableJournal::SaveHeld(std::vector<THeldWrite>& Held) {
  // Writes in place order into a journal that has saved nothing yet need no look at what it
  // saved: they are saved, and go in place, a few neighbours at a time (see SaveJoined).
  std::vector<uint8_t>& records = FRecords;
  records.clear();
  OpenJournal(records);
  const bool nothingSaved =
      std::all_of(FSaved.begin(), FSaved.end(), [](const auto& Saved) { return Saved.empty(); });
  const bool joined = MergeHeld(Held, !nothingSaved) && nothingSaved;
  if (joined) {
    SaveJoined(Held, records);
  } else {
    FJoinedWrites.clear();
    for (const THeldWrite& write : Held)
      SaveOldBytes(write.Role, write.Position, HeldBytes(write), write.Cut, records);
  }
  AppendRecords(records, !FStaged);
  if (records.capacity() > ScratchKeptBytes) std::vector<uint8_t>().swap(records);
  return joined;
}

void TCairnTableJournal::ApplyHeld(std::vector<THeldWrite>& Held, bool Joined, bool Synced,
                                   bool SyncNow) {
  JnlStep(0);
  // The data header first: once any byte changed, the stamp other sessions compare has. Writes
  // in place order have it first already.
  if (!Joined)
    std::stable_partition(Held.begin(), Held.end(), [](const THeldWrite& W) {
      return W.Role == jrData && W.Position == 0 && !W.Cut;
    });
  FApplying = true;
  try {
    std::array<bool, JournalRoleCount> written{};
    int32_t step = 0;
    for (const TJoinedWrite& write : FJoinedWrites) {
      TCairnEngineFile& file = *FFiles[static_cast<size_t>(write.Role)];
      if (!WriteJoinedOverMap(file, write, Held))
        file.WriteAt(write.Position, JoinedBytes(write, Held));
      // The bytes between the held writes are what the file held: what it holds now is known
      // where it was before, and where the held writes put theirs. The records of a large
      // commit are not kept one by one: they would push out the headers and pages that every
      // flush writes again, and a later commit's joined write looks for one run over it all.
      if (write.EndHeld - write.FirstHeld > RememberedHeldWrites)
        WroteDisk(write.Role, write.Position, write.Length);
      else
        for (size_t i = write.FirstHeld; i < write.EndHeld; ++i)
          RememberDisk(write.Role, Held[i].Position, HeldBytes(Held[i]), false);
      written[static_cast<size_t>(write.Role)] = true;
      JnlStep(++step);
    }
    if (!Joined)
      for (THeldWrite& write : Held) {
        FFiles[static_cast<size_t>(write.Role)]->WriteAt(write.Position, HeldBytes(write));
        RememberDisk(write.Role, write.Position, HeldBytes(write), write.Cut);
        written[static_cast<size_t>(write.Role)] = true;
        JnlStep(++step);
      }
    for (int32_t role = 0; role < JournalRoleCount; ++role) {
      const size_t r = static_cast<size_t>(role);
      FWritten[r] = FWritten[r] || written[r];
      FSyncDue[r] = FWritten[r] && (Synced || FSyncAsked[r]);
    }
    if (SyncNow) SyncFiles();
  } catch (...) {
    FApplying = false;
    ForgetDisk();
    if (!RollBack()) FRollbackPending = true;
    throw;
  }
  FApplying = false;
  FJoinedWrites.clear();
  if (FOldBytes.size() > ScratchKeptBytes) std::vector<uint8_t>().swap(FOldBytes);
  // The list's room serves the next flush, and so does that of the held bytes.
  Held.clear();
  if (FHeld.capacity() == 0) FHeld.swap(Held);
  ClearHeld();
  if (SyncNow && FDatabaseJournal.empty()) {
    try {
      Remove();
    } catch (...) {
      // A journal that cannot go would take the flush back at the next open: take it back now,
      // so that what the caller is told is what the files hold.
      if (!RollBack()) FRollbackPending = true;
      throw;
    }
  }
}

void TCairnTableJournal::SyncFiles() {
  std::vector<TCairnSyncEntry> entries;
  AddFilesSync(entries);
  SyncTogether(entries);
  FSyncDue = {};
}

void TCairnTableJournal::AddFilesSync(std::vector<TCairnSyncEntry>& Entries) {
  for (int32_t role = 0; role < JournalRoleCount; ++role) {
    if (!FSyncDue[static_cast<size_t>(role)]) continue;
    // A file in memory has nothing to sync.
    const TOSFileHandle handle = FFiles[static_cast<size_t>(role)]->SyncHandle();
    if (handle != INVALID_OS_FILE_HANDLE) Entries.push_back({handle, FEngine, &FContext});
  }
}

void TCairnTableJournal::AddJournalSync(std::vector<TCairnSyncEntry>& Entries) {
  if (FRecordsUnsynced && FHandle != INVALID_OS_FILE_HANDLE)
    Entries.push_back({FHandle, FEngine, &FContext});
}

void TCairnTableJournal::JournalSynced() {
  if (!FRecordsUnsynced) return;
  FRecordsUnsynced = false;
  if (FNewFile) {
    SyncOwnDirectory(true);
    FNewFile = false;
  }
}

void TCairnTableJournal::WriteStaged() {
  if (!FStagedWrites) return;
  FStagedWrites = false;
  std::vector<THeldWrite> held = std::move(FStagedHeld);
  FStagedHeld.clear();
  ApplyHeld(held, FStagedJoined, FStagedSynced, false);
}

void TCairnTableJournal::FilesSynced() noexcept {
  FSyncDue = {};
}

void TCairnTableJournal::DropStaged() noexcept {
  FStagedWrites = false;
  FStagedHeld.clear();
  FSyncDue = {};
  FRecordsUnsynced = false;
}

void TCairnTableJournal::Remove(bool Synced) {
  if (!Open()) {
    EndIdleTurn();
    return;
  }
  // Once every table byte is on the disk (synced before when synced), the journal goes.
  EndFile(Synced);
}

void TCairnTableJournal::Forget() noexcept {
  CancelFlush();
  CloseJournal();
  FJournalSize = 0;
  ResetSaved();
  ForgetDisk();
}

void TCairnTableJournal::RollBackOwn() {
  std::vector<uint8_t> bytes;
  // Our own handle holds the share lock; read through it.
  bytes.resize(static_cast<size_t>(FJournalSize));
  if (!bytes.empty() && ReadOSFileAt(FHandle, 0, bytes) != FJournalSize)
    RaiseJournalError(*FEngine, FContext, CAIRN_READERR);
  const TParsedJournal parsed = JnlParse(bytes);
  if (!parsed.Valid) return;
  TOwnFilesTarget target(FFiles);
  FApplying = true;
  try {
    JnlApplyRecords(parsed, target);
  } catch (...) {
    FApplying = false;
    throw;
  }
  FApplying = false;
}

bool TCairnTableJournal::RollBack() noexcept {
  DropStaged();
  if (!Open()) {
    EndIdleTurn();
    return true;
  }
  ForgetDisk();
  try {
    RollBackOwn();
    EndFile();
  } catch (...) {
    // Left whole for the next opener, which can read it once we let go.
    CloseJournal();
    FRollbackPending = true;
    return false;
  }
  return true;
}

// ---- What the files hold

void TCairnTableJournal::ForgetDisk() noexcept {
  for (auto& image : FDiskImage) image.clear();
  FDiskImageBytes = 0;
  FKnownSize = {-1, -1, -1};
}

void TCairnTableJournal::ForgetDiskRange(int32_t Role, int64_t Position, int64_t Length,
                                         bool Cut) noexcept {
  const size_t r = static_cast<size_t>(Role);
  FKnownSize[r] = -1;
  std::map<int64_t, std::vector<uint8_t>>& image = FDiskImage[r];
  const int64_t end = Cut ? INT64_MAX : Position + Length;
  auto it = image.upper_bound(Position);
  if (it != image.begin() &&
      std::prev(it)->first + static_cast<int64_t>(std::prev(it)->second.size()) > Position)
    --it;
  // A run the range covers in part keeps the rest of it.
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> kept;
  while (it != image.end() && it->first < end) {
    const int64_t runEnd = it->first + static_cast<int64_t>(it->second.size());
    const auto bytes = it->second.begin();
    if (it->first < Position)
      kept.emplace_back(it->first, std::vector<uint8_t>(bytes, bytes + (Position - it->first)));
    if (runEnd > end)
      kept.emplace_back(end, std::vector<uint8_t>(bytes + (end - it->first), it->second.end()));
    FDiskImageBytes -= static_cast<int64_t>(it->second.size());
    GiveSpare(std::move(it->second));
    it = image.erase(it);
  }
  for (auto& [at, bytes] : kept) {
    FDiskImageBytes += static_cast<int64_t>(bytes.size());
    image.emplace(at, std::move(bytes));
  }
}

void TCairnTableJournal::WroteDisk(int32_t Role, int64_t Position, int64_t Length) noexcept {
  if (!FSoleWriter) return;
  const size_t r = static_cast<size_t>(Role);
  const int64_t known = FKnownSize[r];
  ForgetDiskRange(Role, Position, Length, false);
  if (known >= 0) FKnownSize[r] = std::max(known, Position + Length);
}

void TCairnTableJournal::RememberDisk(int32_t Role, int64_t Position,
                                      std::span<const uint8_t> Bytes, bool Cut) {
  if (!FSoleWriter) return;
  const size_t r = static_cast<size_t>(Role);
  const int64_t known = FKnownSize[r];
  const int64_t length = static_cast<int64_t>(Bytes.size());
  if (!Cut && length > 0) {
    // The same stretch written again (a header, an index page an append changed): the runs are
    // disjoint, so the one there is all the write replaces, and it takes the new bytes in place.
    std::map<int64_t, std::vector<uint8_t>>& image = FDiskImage[r];
    const auto same = image.find(Position);
    if (same != image.end() && static_cast<int64_t>(same->second.size()) == length) {
      FKnownSize[r] = known >= 0 ? std::max(known, Position + length) : -1;
      std::copy(Bytes.begin(), Bytes.end(), same->second.begin());
      return;
    }
  }
  ForgetDiskRange(Role, Position, length, Cut);
  if (Cut) {
    FKnownSize[r] = Position;
    return;
  }
  if (known >= 0) FKnownSize[r] = std::max(known, Position + length);
  // Records appended at the data file's end are seldom written again soon, and would fill what
  // is kept here until it is dropped, the headers and index pages every flush writes with it.
  if (Role == jrData && known >= 0 && Position >= known) return;
  // The blocks a flush writes again and again (headers, the index pages an append changes) are
  // what is worth keeping; a commit's large runs are not kept.
  constexpr int64_t RememberedRunBytes = 64 * 1024;
  constexpr int64_t RememberedBytes = 1024 * 1024;
  if (length == 0 || length > RememberedRunBytes) return;
  if (FDiskImageBytes + length > RememberedBytes) {
    for (auto& image : FDiskImage) image.clear();
    FDiskImageBytes = 0;
  }
  FDiskImage[r].emplace(Position, TakeSpare(Bytes));
  FDiskImageBytes += length;
}

bool TCairnTableJournal::ReadFromDiskImage(int32_t Role, int64_t Position,
                                           std::span<uint8_t> Bytes) const {
  const std::map<int64_t, std::vector<uint8_t>>& image = FDiskImage[static_cast<size_t>(Role)];
  auto it = image.upper_bound(Position);
  if (it == image.begin()) return false;
  --it;
  // Runs that follow one another without a hole.
  for (size_t done = 0; done < Bytes.size(); ++it) {
    const int64_t at = Position + static_cast<int64_t>(done);
    if (it == image.end() || it->first > at) return false;
    const int64_t offset = at - it->first;
    if (offset >= static_cast<int64_t>(it->second.size())) return false;
    const size_t count =
        std::min(Bytes.size() - done, it->second.size() - static_cast<size_t>(offset));
    std::memcpy(Bytes.data() + done, it->second.data() + offset, count);
    done += count;
  }
  return true;
}

std::span<const uint8_t> TCairnTableJournal::DiskImageAt(int32_t Role, int64_t Position,
                                                         int64_t Length) const {
  const std::map<int64_t, std::vector<uint8_t>>& image = FDiskImage[static_cast<size_t>(Role)];
  auto it = image.upper_bound(Position);
  if (it == image.begin()) return {};
  --it;
  const int64_t offset = Position - it->first;
  if (offset + Length > static_cast<int64_t>(it->second.size())) return {};
  return std::span<const uint8_t>(it->second)
      .subspan(static_cast<size_t>(offset), static_cast<size_t>(Length));
}

int64_t TCairnTableJournal::SizeOfFile(int32_t Role) {
  const size_t r = static_cast<size_t>(Role);
  if (FSoleWriter && FKnownSize[r] >= 0) return FKnownSize[r];
  const int64_t size = FFiles[r]->GetSize();
  if (FSoleWriter) FKnownSize[r] = size;
  return size;
}

// ---- Recovery

TCairnJournalState TCairnTableJournal::Recover(TCairnEngineManager& Engine,
                                               const TCairnErrorContext& Context,
                                               const std::string& JournalName,
                                               TCairnJournalTarget& Target) {
  if (!Exists(JournalName)) return jsNone;
  std::vector<uint8_t> bytes;
  if (!ReadWholeOSFile(JournalName, bytes)) {
    if (errno == ENOENT || errno == ENOTDIR) return jsNone;
    // Its writer holds it: the flush is under way.
    if (errno == EBUSY) return jsLive;
    RaiseJournalError(Engine, Context, CAIRN_READERR);
  }
  const TParsedJournal parsed = JnlParse(bytes);
  if (!parsed.Valid) {
    // A kept file between flushes, or a journal torn before its header was whole: it covers
    // nothing, and goes where nobody keeps it.
    std::string native;
    if (JournalNativeName(JournalName, native)) JnlRemoveColdFile(native);
    return jsDiscarded;
  }
  bool rollBack = true;
  const std::string databaseJournal =
      parsed.DatabaseJournal.empty() ? std::string()
                                     : JnlNameBeside(JournalName, parsed.DatabaseJournal);
  if (!databaseJournal.empty()) {
    const TCairnJournalState commit = DatabaseJournalState(databaseJournal, parsed.Commit);
    if (commit == jsLive) return jsLive;
    rollBack = commit == jsRolledBack;
  }
  if (rollBack) JnlApplyRecords(parsed, Target);
  if (!DeleteOSFile(JournalName)) {
    if (errno != ENOENT) RaiseJournalError(Engine, Context, CAIRN_WRITEERR);
  }
  SyncDirectoryOf(JournalName);
  if (!databaseJournal.empty()) DropDatabaseJournalWhenDone(databaseJournal);
  return rollBack ? jsRolledBack : jsDiscarded;
}

namespace {

// The table's files opened by name for a recovery, before (or beside) the engine's own opens.
class TNamedFilesTarget final : public TCairnJournalTarget {
 public:
  TNamedFilesTarget(TCairnEngineManager& Engine, const TCairnErrorContext& Context,
                    const std::array<std::string, JournalRoleCount>& Names, bool Exclusive)
      : FEngine(Engine), FContext(Context), FNames(Names), FExclusive(Exclusive) {}
  ~TNamedFilesTarget() override {
    for (TOSFileHandle handle : FHandles)
      if (handle != INVALID_OS_FILE_HANDLE) CloseOSFile(handle);
  }
  TNamedFilesTarget(const TNamedFilesTarget&) = delete;
  TNamedFilesTarget& operator=(const TNamedFilesTarget&) = delete;

  void WriteAt(int32_t Role, int64_t Position, std::span<const uint8_t> Bytes) override {
    const TOSFileHandle handle = At(Role);
    if (!JnlWriteAllAt(handle, Position, Bytes))
      RaiseJournalError(FEngine, FContext, CAIRN_WRITEERR);
  }
  int64_t SizeOf(int32_t Role) override { return OSFileSize(At(Role)); }
  void CutAt(int32_t Role, int64_t Position) override {
    const TOSFileHandle handle = At(Role);
    if (SeekOSFile(handle, soFromBeginning, Position) < 0 || !TruncateOSFile(handle))
      RaiseJournalError(FEngine, FContext, CAIRN_WRITEERR);
  }
  void Sync(int32_t Role) override {
    if (!FlushOSFile(At(Role))) RaiseJournalError(FEngine, FContext, CAIRN_WRITEERR);
  }

 private:
  TOSFileHandle At(int32_t Role) {
    TOSFileHandle& handle = FHandles[static_cast<size_t>(Role)];
    if (handle == INVALID_OS_FILE_HANDLE) {
      handle = OpenOSFile(FNames[static_cast<size_t>(Role)], false, FExclusive, false, false);
      if (handle == INVALID_OS_FILE_HANDLE) RaiseJournalError(FEngine, FContext, CAIRN_WRITEERR);
    }
    return handle;
  }
  TCairnEngineManager& FEngine;
  const TCairnErrorContext& FContext;
  const std::array<std::string, JournalRoleCount>& FNames;
  bool FExclusive;
  std::array<TOSFileHandle, JournalRoleCount> FHandles{
      INVALID_OS_FILE_HANDLE, INVALID_OS_FILE_HANDLE, INVALID_OS_FILE_HANDLE};
};

}  // namespace

TCairnJournalState TCairnTableJournal::RecoverFiles(
    TCairnEngineManager& Engine, const TCairnErrorContext& Context, const std::string& JournalName,
    const std::array<std::string, JournalRoleCount>& FileNames, bool Exclusive) {
  if (!Exists(JournalName)) return jsNone;
  TNamedFilesTarget target(Engine, Context, FileNames, Exclusive);
  return Recover(Engine, Context, JournalName, target);
}

// ---- The database journal

uint64_t TCairnDatabaseJournal::Begin(TCairnEngineManager& Engine, const TCairnErrorContext& Context,
                                      const std::string& Directory,
                                      const std::vector<std::string>& TableJournals, bool Synced) {
  FEngine = &Engine;
  FContext = Context;
  FSynced = Synced;
  if (FHandle == INVALID_OS_FILE_HANDLE) MakeFile(Directory);
  static const uint64_t seed = [] {
    std::random_device random;
    return (uint64_t{random()} << 32) ^ random();
  }();
  static std::atomic<uint64_t> commits{0};
  // Never 0, which stands for a journal of an engine before this one.
  FIdentity = (seed ^ JnlProcessBits() ^ (++commits << 1)) | 1;
  std::vector<uint8_t>& bytes = FBytes;
  bytes.assign(JnlCommitMark, JnlCommitMark + sizeof JnlCommitMark);
  JnlPutU64(bytes, FIdentity);
  JnlPutU32(bytes, static_cast<uint32_t>(TableJournals.size()));
  for (const std::string& table : TableJournals) {
    JnlPutU32(bytes, static_cast<uint32_t>(table.size()));
    bytes.insert(bytes.end(), table.begin(), table.end());
  }
  JnlPutU32(bytes, JnlChecksum(0, bytes));
  // Written over the last commit's: the header was cleared, so a write torn half-way holds no
  // commit, and no table byte has changed yet.
  if (!JnlWriteAllAt(FHandle, 0, bytes)) RaiseJournalError(Engine, Context, CAIRN_WRITEERR);
  FHoldsCommit = true;
  return FIdentity;
}

void TCairnDatabaseJournal::AddSync(std::vector<TCairnSyncEntry>& Entries) {
  if (FSynced && FHoldsCommit) Entries.push_back({FHandle, FEngine, &FContext});
}

void TCairnDatabaseJournal::Synced() {
  if (!FHoldsCommit) return;
  if (FSynced && FNewFile) {
    SyncDirectoryOf(FFileName);
    FNewFile = false;
  }
  JnlStep(-1);
}

void TCairnDatabaseJournal::Sync() {
  std::vector<TCairnSyncEntry> entries;
  AddSync(entries);
  SyncTogether(entries);
  Synced();
}

void TCairnDatabaseJournal::MakeFile(const std::string& Directory) {
  static std::atomic<uint32_t> counter{0};
  // A file of that name is never written over: one left by a process that died may hold a commit
  // its tables' journals still need. The directory is listed once for the files such processes
  // left whose commits no table journal needs any more, which go.
  std::vector<std::string> left;
  ListFileNames(left, Directory + "cairn-*" + std::string(DatabaseJournalExtension), true);
  for (const std::string& name : left) DropDatabaseJournalWhenDone(Directory + name);
  for (int32_t round = 0; round < 64; ++round) {
    FFileName = Directory + "cairn-" + std::to_string(CurrentProcessID()) + "-" +
                std::to_string(CurrentThreadID()) + "-" + std::to_string(++counter) +
                std::string(DatabaseJournalExtension);
    if (!JournalNativeName(FFileName, FNativeName)) FNativeName.clear();
    FHandle = FNativeName.empty() ? CreateOSFile(FFileName, false, false)
                                  : CreateNewNativeOSFile(FNativeName);
    if (FHandle == INVALID_OS_FILE_HANDLE) {
      if (errno != EEXIST) break;
      continue;
    }
    // Another process's look for files left behind may have taken it between its making and its
    // share lock: only the file the name gives is ours to use.
    if (FNativeName.empty() || NativeNamesOSFile(FNativeName, FHandle)) {
      FNewFile = true;
      return;
    }
    CloseOSFile(FHandle);
    FHandle = INVALID_OS_FILE_HANDLE;
  }
  FFileName.clear();
  FNativeName.clear();
  RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
}

void TCairnDatabaseJournal::Commit() {
  if (!FHoldsCommit) return;
  static constexpr uint8_t NoMark[sizeof JnlCommitMark] = {};
  if (!JnlWriteAllAt(FHandle, 0, NoMark) || (FSynced && !FlushOSFile(FHandle)))
    RaiseJournalError(*FEngine, FContext, CAIRN_WRITEERR);
  FHoldsCommit = false;
  JnlStep(-2);
}

void TCairnDatabaseJournal::Abandon(bool Whole) noexcept {
  if (!FHoldsCommit) return;
  if (Whole) {
    // Every table went back and its journal was cleared: the commit holds nothing any more,
    // and where the header cannot be cleared the file goes (a later commit makes another).
    static constexpr uint8_t NoMark[sizeof JnlCommitMark] = {};
    FHoldsCommit = false;
    if (JnlWriteAllAt(FHandle, 0, NoMark) && (!FSynced || FlushOSFile(FHandle))) return;
    Close();
    return;
  }
  // Let go holding the commit, for the next openers of its tables to read.
  CloseOSFile(FHandle);
  FHandle = INVALID_OS_FILE_HANDLE;
  FFileName.clear();
  FNativeName.clear();
  FHoldsCommit = false;
}

void TCairnDatabaseJournal::Close() noexcept {
  if (FHandle == INVALID_OS_FILE_HANDLE) return;
  if (FHoldsCommit) {
    CloseOSFile(FHandle);
  } else if (!FNativeName.empty()) {
    DeleteHeldNativeOSFile(FNativeName, FHandle);
  } else {
    CloseOSFile(FHandle);
    DeleteOSFile(FFileName);
  }
  FHandle = INVALID_OS_FILE_HANDLE;
  FFileName.clear();
  FNativeName.clear();
  FHoldsCommit = false;
}

}  // namespace cairn

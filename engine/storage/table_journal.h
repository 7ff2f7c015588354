#pragma once
// The rollback journal of a table: before a flush overwrites any byte of the table's data, index
// or BLOB file, the bytes it will overwrite and the files' sizes go to a journal file beside the
// table; then the flush writes in place; the journal goes last. A process that dies half-way
// leaves the journal, and whoever opens the table next puts the old bytes back before reading
// anything, so that every table is as before or as after each flush.
//
// The journal file holds a header (a mark, the name of the database journal of a commit over
// several tables, an identity) with its checksum, then records: a file's old size, or old bytes
// at a position, each with a checksum. Records are complete before the table bytes they cover
// change, so a record torn while being written covers nothing yet and is dropped with what
// follows it.
//
// The writer holds the journal file open with its share lock while it works: a journal that
// cannot be opened is one a living writer holds, and is never rolled back. The file is kept and
// reused from flush to flush, its header cleared once the flush stands: a journal whose header
// is not whole covers nothing. Every process that writes a table others share keeps the file
// open between its turns, marked as kept, and takes the share lock for each flush; only a file
// nobody keeps is removed.
//
// A commit over several tables writes a database journal first, naming the tables' journals;
// each table's journal names it and its identity, and stays after its flush. Clearing the
// database journal's header is the commit: a table journal whose database journal is gone, or no
// longer holds that commit, belongs to a commit that went through, and one whose database
// journal still holds it is rolled back with the commit's other tables.
//
// Thread contract: a journal belongs to its table manager and its thread.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/engine_file.h"
#include "engine/support/engine_exception.h"
#include "engine/support/os_layer.h"

namespace cairn {

class TCairnEngineManager;

// The journal's place beside the table: the data file's name with this extension.
inline constexpr std::string_view TableJournalExtension = ".jnl";
// The database journal of a commit over several tables, in the database's directory.
inline constexpr std::string_view DatabaseJournalExtension = ".cjn";

// A new or removed name reaches the disk only with its directory: syncs the directory Name is in.
void SyncDirectoryOf(const std::string& Name);
// The file system's name of a journal: its directory resolved as the system layer resolves
// names, the journal's own name as the engine spells it; false where the directory cannot be.
bool JournalNativeName(const std::string& Name, std::string& Native);
// The whole of a file, or false when it cannot be opened (errno tells) or read.
bool ReadWholeOSFile(const std::string& Name, std::vector<uint8_t>& Bytes);

// The files of a table, as the journal numbers them.
enum TCairnJournalRole : int32_t { jrData = 0, jrIndex = 1, jrBlob = 2 };
inline constexpr int32_t JournalRoleCount = 3;
// A write of this many bytes or more past a file's old end goes straight to the file, the
// journal holding only the old size (the parked blocks' chunks are sized by it).
inline constexpr size_t JournalPassThroughBytes = 64 * 1024;

// What a look for a journal found.
enum TCairnJournalState : int32_t {
  jsNone,        // no journal
  jsLive,        // a living writer holds it: the table is being written, not broken
  jsDiscarded,   // torn before any table byte changed, or its commit went through: removed
  jsRolledBack,  // the old bytes are back in the files and the journal is removed
};

// Where old bytes go back: a table's open files, or files opened for recovery by name.
class TCairnJournalTarget {
 public:
  virtual ~TCairnJournalTarget() = default;
  virtual void WriteAt(int32_t Role, int64_t Position, std::span<const uint8_t> Bytes) = 0;
  virtual int64_t SizeOf(int32_t Role) = 0;
  virtual void CutAt(int32_t Role, int64_t Position) = 0;
  virtual void Sync(int32_t Role) = 0;
};

// Old bytes back through engine files, each write and cut under the file's section; which file
// each role is, is the subclass's.
class TCairnEngineFilesTarget : public TCairnJournalTarget {
 public:
  void WriteAt(int32_t Role, int64_t Position, std::span<const uint8_t> Bytes) override;
  int64_t SizeOf(int32_t Role) override;
  void CutAt(int32_t Role, int64_t Position) override;
  void Sync(int32_t Role) override;

 protected:
  virtual TCairnEngineFile& At(int32_t Role) = 0;
};

// A file to sync with others, and the names its failure is reported under.
struct TCairnSyncEntry {
  TOSFileHandle Handle;
  TCairnEngineManager* Engine;
  const TCairnErrorContext* Context;
};
// Syncs the files, the disk writes of all of them under way before the first sync waits
// (FlushOSFiles); raises 9218 under the names of the first that failed, once every one was
// synced.
void SyncTogether(const std::vector<TCairnSyncEntry>& Entries);

class TCairnTableJournal final : public TCairnWriteGuard {
 public:
  TCairnTableJournal() = default;
  ~TCairnTableJournal() override;
  TCairnTableJournal(const TCairnTableJournal&) = delete;
  TCairnTableJournal& operator=(const TCairnTableJournal&) = delete;

  // The journal's file name; the files it guards (null: none for that role), each told of it.
  // Errors are raised through Engine with Context (the table's names).
  void Attach(TCairnEngineManager& Engine, const TCairnErrorContext& Context,
              std::string_view JournalName, std::array<TCairnEngineFile*, JournalRoleCount> Files);
  // The files forget the journal; a journal still open is closed and left where it is.
  void Detach() noexcept;
  bool Attached() const { return !FFileName.empty(); }
  const std::string& FileName() const { return FFileName; }

  // Whether the journal and the table files are synced at their steps (the forced flush).
  void SetSynced(bool Value) { FSynced = Value; }
  // The database journal the next journal file names (empty: none), and the identity of the
  // commit it holds; with a database journal the journal stays after its flush until Remove.
  void SetDatabaseJournal(std::string_view Name, uint64_t Commit = 0) {
    FDatabaseJournal = Name;
    FCommitIdentity = Commit;
  }
  const std::string& DatabaseJournal() const { return FDatabaseJournal; }

  // Before a flush that writes: the journal's file made ready for it (a table others share: its
  // kept file, taken with the share lock, and checked to be the one the table's name gives).
  // True when a journal is there that a writer left behind, or our own rollback failed: it goes
  // back first (the table's recovery), before this flush may write over it.
  bool PrepareFlush();
  // Whether the table's journal file holds a journal (a header that is whole) this session does
  // not write itself: one left by a writer that died, or one being written by a living writer.
  bool HotOnDisk() const;

  // The writes of a flush are held from here on, and its syncs.
  void StartFlush();
  // The held writes: their old bytes into the journal (synced when synced), then in place (the
  // data file's header first, so that another session's change check sees that the table
  // changed; writes of a file that meet end to end, or lie a few kilobytes apart, as one, the
  // bytes between them written again as the file holds them), then the files synced. The journal
  // is removed unless a database journal keeps it. A failure puts the old bytes back from the
  // journal before the error goes on; when that fails too, the journal stays for the next opener
  // (RollbackPending).
  void FinishFlush();
  // The held writes are dropped; no table byte has changed.
  void CancelFlush() noexcept;
  bool Flushing() const { return FFlushing; }

  // A flush of a commit over several tables, in steps that the commit takes for all its tables
  // at once: FinishFlush then only writes the journal (unsynced); the journal is synced with the
  // others (AddJournalSync, SyncTogether, JournalSynced), the held writes go in place
  // (WriteStaged), the files are synced with the others' (AddFilesSync, SyncTogether,
  // FilesSynced), and Remove ends it once the database journal is cleared. A failure at any
  // step: RollBack.
  void SetStaged(bool Value) { FStaged = Value; }
  void AddJournalSync(std::vector<TCairnSyncEntry>& Entries);
  void JournalSynced();
  void WriteStaged();
  void AddFilesSync(std::vector<TCairnSyncEntry>& Entries);
  void FilesSynced() noexcept;

  // Block writes of a cache outside a flush (an exclusive table making room) journal their old
  // bytes first while this is set; the next flush's end removes the journal.
  void SetDirect(bool Value) { FDirect = Value; }
  bool Direct() const { return FDirect; }

  // The end of a kept journal: the flush (or the commit of the tables) stands. Synced says
  // whether its cleared header must reach the disk before the call returns (it need not where a
  // database journal's decides the commit).
  void Remove(bool Synced = true);
  // The journal's file let go as it stands, for the next flush or opener to drop: its commit went
  // through (its database journal holds it no more), so it covers nothing.
  void Forget() noexcept;
  // Puts back what the kept journal covers and removes it; false when that failed (the journal
  // stays for the next opener).
  bool RollBack() noexcept;
  // A journal file is open: a flush or a commit is under way, or writes outside a flush wait
  // for the next flush.
  bool Open() const { return FHandle != INVALID_OS_FILE_HANDLE && FJournalSize > 0; }
  // The journal's file stays between flushes, its header cleared instead of the file removed,
  // and goes with Detach where nobody else keeps it: a flush creates and removes no file.
  void SetKeepFile(bool Value) {
    FKeepFile = Value;
    ForgetDisk();
  }
  // A table only this session writes (an exclusive open): the journal's file is held with its
  // share lock from its first flush to Detach; and what the flushes wrote and the files' sizes
  // are remembered, so that the next flush takes the old bytes from memory instead of reading
  // them back.
  void SetSoleWriter(bool Value) {
    FSoleWriter = Value;
    ForgetDisk();
  }
  // A rollback failed and the journal waits for the next opener.
  bool RollbackPending() const { return FRollbackPending; }
  void ClearRollbackPending() { FRollbackPending = false; }

  // Looks for the journal file JournalName and rolls it back onto Target when it is hot.
  // Raises 9217 when the journal cannot be read, and the target's errors.
  static TCairnJournalState Recover(TCairnEngineManager& Engine, const TCairnErrorContext& Context,
                                    const std::string& JournalName, TCairnJournalTarget& Target);
  // The same onto the table's files by name, each opened for it (exclusively when Exclusive) and
  // closed again; a file that does not exist is left out.
  static TCairnJournalState RecoverFiles(TCairnEngineManager& Engine,
                                         const TCairnErrorContext& Context,
                                         const std::string& JournalName,
                                         const std::array<std::string, JournalRoleCount>& FileNames,
                                         bool Exclusive);

  // Tests see each step of a flush: once the journal holds the old bytes (step 0) and after each
  // in-place write (1, 2, ...); and of a commit over several tables: once its database journal
  // holds it (-1) and once that is cleared (-2). Null: none.
  using TStepHook = void (*)(int32_t Step);
  static void SetStepHook(TStepHook Hook);

  // Whether a journal of that name is there: the journal's name is the engine's own spelling,
  // so only its directory is looked up as the system layer looks names up (JournalNativeName).
  static bool Exists(const std::string& JournalName);
  // Whether the file of that name holds a journal (its header whole); one that does not, and
  // that nobody keeps, is removed where RemoveCold.
  static bool LooksHot(const std::string& JournalName, bool RemoveCold);

  // TCairnWriteGuard
  bool BeforeWrite(TCairnEngineFile& File, int64_t Position,
                   std::span<const uint8_t> Bytes) override;
  bool BeforeFlush(TCairnEngineFile& File) override;
  void EnterBlockWrites() override { ++FBlockWrites; }
  void LeaveBlockWrites() override {
    if (FBlockWrites > 0) --FBlockWrites;
  }

 private:
  using TSavedNode = std::map<int64_t, int64_t>::node_type;
  // A write held until the flush's end; its bytes lie in FHeldChunks.
  struct THeldWrite {
    int32_t Role;
    int64_t Position;
    uint32_t Chunk;
    size_t Offset;
    size_t Length;
    bool Cut;  // the file ends at Position
  };
  struct THeldChunk {
    std::unique_ptr<uint8_t[]> Bytes;
    size_t Used;
    size_t Room;
  };
  std::span<const uint8_t> HeldBytes(const THeldWrite& Write) const {
    if (Write.Length == 0) return {};
    return {FHeldChunks[Write.Chunk].Bytes.get() + Write.Offset, Write.Length};
  }
  // Length bytes of room for a held write's bytes, and where they lie.
  uint8_t* HeldRoom(size_t Length, uint32_t& Chunk, size_t& Offset);
  // Next's bytes after Last's, end to end, as Last's.
  void JoinHeldBytes(THeldWrite& Last, const THeldWrite& Next);
  void ClearHeld() noexcept;
  int32_t RoleOf(const TCairnEngineFile& File) const;
  // Creates the journal file, when not open yet, and puts its header in front of Records.
  void OpenJournal(std::vector<uint8_t>& Records);
  // A held write that may go to the file at once (past the old end); true when it went.
  bool PassesThrough(int32_t Role, TCairnEngineFile& File, int64_t Position,
                     std::span<const uint8_t> Bytes);
  // The records that save what writing NewBytes at Position (a cut: everything from Position
  // on) would change, and not saved yet, appended to Records.
  void SaveOldBytes(int32_t Role, int64_t Position, std::span<const uint8_t> NewBytes, bool Cut,
                    std::vector<uint8_t>& Records);
  // Records at the journal's end, synced at once where the flush is synced and SyncNow.
  void AppendRecords(std::span<const uint8_t> Records, bool SyncNow = true);
  // The held writes' old bytes into the journal; whether the writes go in place order, joined.
  bool SaveHeld(std::vector<THeldWrite>& Held);
  // The held writes in place, the files synced (where Synced) when SyncNow, else left to
  // the commit's steps; the journal removed after a flush of its own.
  void ApplyHeld(std::vector<THeldWrite>& Held, bool Joined, bool Synced, bool SyncNow);
  void SyncFiles();
  void DropStaged() noexcept;
  void CloseJournal() noexcept;
  // A file kept between flushes of a table others write too.
  bool SharedKeptFile() const { return FKeepFile && !FSoleWriter && !FNativeName.empty(); }
  // The kept file for this flush, with its share lock; false (the lock given back) when it holds
  // a journal that is not ours to write over.
  bool TakeTurn();
  void EndTurn() noexcept;
  // A kept file that covers nothing, given back after a flush.
  void EndIdleTurn() noexcept {
    if (FJournalSize == 0) EndTurn();
  }
  // A new or removed journal name reaches the disk: syncs the journal's directory when synced
  // (or Always).
  void SyncOwnDirectory(bool Always = false);
  static bool NativeFileExists(const std::string& Native);
  void ResetSaved();
  void KeepSavedNode(TSavedNode&& Node) noexcept;
  // Where no two of a file's held writes overlap and none cuts it, they go in position order
  // per file (true), and when Merge those that meet end to end become one write.
  bool MergeHeld(std::vector<THeldWrite>& Held, bool Merge);
  // A write in place of held writes Held[FirstHeld] to Held[EndHeld - 1] of one file and, where
  // Gaps, the bytes between them: Length bytes at Position.
  struct TJoinedWrite {
    int32_t Role;
    int64_t Position;
    int64_t Length;
    size_t FirstHeld;
    size_t EndHeld;
    bool Gaps;
  };
  // Held writes in position order, into a journal that has saved nothing yet: the old bytes
  // they change into Records, and the writes in place they become, neighbours within a few
  // kilobytes of one another joined (FJoinedWrites).
  void SaveJoined(const std::vector<THeldWrite>& Held, std::vector<uint8_t>& Records);
  // What the file holds under a joined write, as far as it held bytes before the journal's
  // first write, in FOldBytes.
  std::span<const uint8_t> ReadUnderJoined(const TJoinedWrite& Write);
  // Use gets those bytes where they lie already (what the files hold, the file's memory map),
  // else as ReadUnderJoined reads them.
  template <typename TUse>
  void WithOldUnderJoined(const TJoinedWrite& Write, TUse&& Use);
  // The records saving what the held writes of Write change, Old being what the file held under
  // it; noted as saved where Note.
  void SaveUnderJoined(const TJoinedWrite& Write, const std::vector<THeldWrite>& Held,
                       std::span<const uint8_t> Old, std::vector<uint8_t>& Records, bool Note);
  // Count bytes at Position of the file of Role as it held them before the journal's first
  // write, in FOldBytes.
  std::span<const uint8_t> ReadOldBytes(int32_t Role, int64_t Position, size_t Count);
  // The bytes of a joined write: its held writes over what the file holds between them.
  std::span<const uint8_t> JoinedBytes(const TJoinedWrite& Write,
                                       const std::vector<THeldWrite>& Held);
  // A joined write of several held writes made as one over the file's memory map, the bytes
  // between them not copied (TCairnEngineFile::WriteOverMapAt); false where the file has no map
  // for it, nothing written.
  bool WriteJoinedOverMap(TCairnEngineFile& File, const TJoinedWrite& Write,
                          const std::vector<THeldWrite>& Held);
  // A copy of Bytes for a held write, in the room of one an earlier write left; and that room
  // given back once its write is done.
  std::vector<uint8_t> TakeSpare(std::span<const uint8_t> Bytes);
  void GiveSpare(std::vector<uint8_t>&& Bytes) noexcept;
  // The journal covers nothing any more: emptied when kept (its cleared header synced where
  // Synced and the flush is synced), else removed.
  void EndFile(bool Synced = true);
  // Puts the journal's old bytes back through the files themselves.
  void RollBackOwn();
  // What the files hold, as far as this journal knows it from its own writes.
  void ForgetDisk() noexcept;
  void ForgetDiskRange(int32_t Role, int64_t Position, int64_t Length, bool Cut) noexcept;
  void RememberDisk(int32_t Role, int64_t Position, std::span<const uint8_t> Bytes, bool Cut);
  // A write whose bytes are not kept: what the file holds there is no longer known, its size is.
  void WroteDisk(int32_t Role, int64_t Position, int64_t Length) noexcept;
  bool ReadFromDiskImage(int32_t Role, int64_t Position, std::span<uint8_t> Bytes) const;
  // The bytes where one remembered run holds them all; empty otherwise.
  std::span<const uint8_t> DiskImageAt(int32_t Role, int64_t Position, int64_t Length) const;
  int64_t SizeOfFile(int32_t Role);

  TCairnEngineManager* FEngine = nullptr;
  TCairnErrorContext FContext;
  std::string FFileName;
  // The journal's file system name (JournalNativeName), resolved once; empty where it could not
  // be, and the journal then goes through the system layer's lookups each time.
  std::string FNativeName;
  std::array<TCairnEngineFile*, JournalRoleCount> FFiles{};
  std::string FDatabaseJournal;
  uint64_t FCommitIdentity = 0;
  bool FSynced = false;
  bool FFlushing = false;
  bool FDirect = false;
  bool FApplying = false;
  bool FKeepFile = false;
  bool FSoleWriter = false;
  // The share lock of a shared table's kept file is ours for this flush.
  bool FTurn = false;
  bool FNewFile = false;
  int32_t FBlockWrites = 0;
  bool FRollbackPending = false;
  TOSFileHandle FHandle = INVALID_OS_FILE_HANDLE;
  uint64_t FIdentity = 0;
  // The checksum of the identity, where each record's checksum starts.
  uint32_t FSeedChecksum = 0;
  int64_t FJournalSize = 0;
  std::vector<THeldWrite> FHeld;
  // Per role: the end of the furthest held write (INT64_MAX once one cuts the file).
  std::array<int64_t, JournalRoleCount> FHeldEnd{};
  // The held writes' bytes; the first FHeldChunkCount pieces are in use.
  std::vector<THeldChunk> FHeldChunks;
  size_t FHeldChunkCount = 0;
  // The room of forgotten disk runs, for the runs remembered next: a flush of an append
  // remembers a few small writes each time, which would otherwise each take a heap block and
  // give it back.
  std::vector<std::vector<uint8_t>> FSpareBytes;
  // MergeHeld's look at the writes in place order, kept with its room.
  std::vector<THeldWrite*> FHeldOrder;
  // SaveJoined's writes in place, kept with their room.
  std::vector<TJoinedWrite> FJoinedWrites;
  // WriteJoinedOverMap's pieces, kept with their room.
  std::vector<TCairnWritePiece> FWritePieces;
  // Scratch of the flushes, kept with its room: the journal records of one, the old bytes read.
  std::vector<uint8_t> FRecords;
  std::vector<uint8_t> FOldBytes;
  std::vector<uint8_t> FHeaderScratch;
  // SaveOldBytes's stretches to save and saved, kept with their room likewise.
  std::vector<std::pair<int64_t, int64_t>> FGaps;
  std::vector<std::pair<int64_t, int64_t>> FNewlySaved;
  std::array<bool, JournalRoleCount> FSyncAsked{};
  // The files written in place whose sync is still to come.
  std::array<bool, JournalRoleCount> FSyncDue{};
  // A staged flush: its held writes, as SaveHeld left them, waiting for WriteStaged.
  bool FStaged = false;
  bool FStagedWrites = false;
  bool FStagedJoined = false;
  bool FStagedSynced = false;
  std::vector<THeldWrite> FStagedHeld;
  // Records appended to a synced journal whose sync is still to come.
  bool FRecordsUnsynced = false;
  std::array<bool, JournalRoleCount> FWritten{};
  // Per role: the size before the journal's first write, or -1 while none was taken.
  std::array<int64_t, JournalRoleCount> FOldSize{-1, -1, -1};
  // Per role: the saved ranges, start -> end, disjoint.
  std::array<std::map<int64_t, int64_t>, JournalRoleCount> FSaved;
  // The nodes of ranges no longer saved, kept to be taken again: every flush saves a few ranges
  // anew, each of which would otherwise take a heap block and give it back.
  std::vector<TSavedNode> FSpareSavedNodes;
  // Per role, while the table is ours alone: byte runs known to be what the file holds (by
  // start, disjoint), their total, and the file's size (-1: ask the file).
  std::array<std::map<int64_t, std::vector<uint8_t>>, JournalRoleCount> FDiskImage;
  int64_t FDiskImageBytes = 0;
  std::array<int64_t, JournalRoleCount> FKnownSize{-1, -1, -1};
};

// The database journal of one database's commits over several tables, kept from commit to
// commit in the database's folder ("cairn-<process>-<thread>-<n>.cjn"), held with its share lock
// while the database is open. Each commit writes over it the names of its tables' journals and an
// identity of its own, which each table journal of the commit names as well; clearing its header
// once every table is written is the commit, after which those table journals cover nothing.
//
// Thread contract: the database manager's thread, as its transactions.
class TCairnDatabaseJournal {
 public:
  TCairnDatabaseJournal() = default;
  ~TCairnDatabaseJournal() { Close(); }
  TCairnDatabaseJournal(const TCairnDatabaseJournal&) = delete;
  TCairnDatabaseJournal& operator=(const TCairnDatabaseJournal&) = delete;

  // A commit over the table journals TableJournals begins: its identity, written over the file
  // (made at the first commit, in Directory), and synced by Sync (where Synced) before any table
  // byte changes. Raises 9218.
  uint64_t Begin(TCairnEngineManager& Engine, const TCairnErrorContext& Context,
                 const std::string& Directory, const std::vector<std::string>& TableJournals,
                 bool Synced);
  // Its sync with the table journals' (AddSync, SyncTogether, Synced), or alone (Sync).
  void AddSync(std::vector<TCairnSyncEntry>& Entries);
  void Synced();
  void Sync();
  const std::string& FileName() const { return FFileName; }
  // Every table is written: the header cleared, and synced where the commit is. Raises 9218,
  // the commit then still under way.
  void Commit();
  // The commit's tables went back (Whole), or some could not: the journal then keeps the commit
  // for the next opener of those tables, and a later commit makes a file of its own.
  void Abandon(bool Whole) noexcept;
  // The file goes, unless a commit left it holding one.
  void Close() noexcept;

 private:
  void MakeFile(const std::string& Directory);
  TCairnEngineManager* FEngine = nullptr;
  TCairnErrorContext FContext;
  std::string FFileName;
  std::string FNativeName;
  TOSFileHandle FHandle = INVALID_OS_FILE_HANDLE;
  bool FSynced = false;
  bool FNewFile = false;
  bool FHoldsCommit = false;
  uint64_t FIdentity = 0;
  std::vector<uint8_t> FBytes;
};

}  // namespace cairn

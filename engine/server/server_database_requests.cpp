// The server side of database and table requests: backups and restores into files on the
// server machine, table existence and size, deleting and renaming tables, and table streams.
// A file a client names is a path on the server, and never one the server keeps for itself
// (its configuration, the configuration's backup, its log) nor a table file of a database it
// publishes: a client with the backup right must not be able to overwrite what it cannot read.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/server/server_config.h"
#include "engine/server/server_manager.h"
#include "engine/server/server_paths.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_file_swap.h"
#include "engine/storage/table_journal.h"
#include "engine/support/scope_exit.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn::server {

namespace {

// Client versions (times 10,000) from which the stream requests carry a mode and an errors flag.
constexpr int64_t StreamModeVersion = 41700;
// The stream mode whose failing records go to the client.
constexpr uint8_t StreamModeCacheErrors = 2;

// The path as the file system resolves it, links and ".." parts included, so that two names
// of one file compare equal.
std::string Resolved(const std::string& Path) {
  std::error_code Error;
  const std::filesystem::path Full = std::filesystem::weakly_canonical(Path, Error);
  return Error ? Path : Full.lexically_normal().string();
}

bool SameText(std::string_view A, std::string_view B) {
  return CompareTextNoCase(A, B) == 0;
}

// The resolved path lies in the folder or below it. Names compare exactly: a folder whose name
// differs only in case is another folder here.
bool InsideFolder(const std::string& Target, std::string_view Folder) {
  if (TrimBlanks(Folder).empty()) return false;
  std::string Root = Resolved(ExpandServerPath(Folder));
  while (Root.size() > 1 && Root.back() == '/') Root.pop_back();
  if (Root.empty()) return false;
  if (Root == "/") return true;
  return Target.size() > Root.size() && Target.compare(0, Root.size(), Root) == 0 &&
         Target[Root.size()] == '/';
}

// A name the engine gives its own files in a database directory: the table files in each of
// their forms, the journals, the swap of a table's files and the directory's lock file.
bool EngineFileName(const TCairnEngineManager& Engine, const std::string& Path) {
  const std::filesystem::path Native(Path);
  const std::string Name = Native.filename().string();
  const std::string Extension = Native.extension().string();
  if (SameText(Name, Engine.LockFileName()) || SameText(Extension, ".swp")) return true;
  const std::string Kinds[] = {Engine.DataExtension(),
                               Engine.IndexExtension(),
                               Engine.BlobExtension(),
                               Engine.DataBackupExtension(),
                               Engine.IndexBackupExtension(),
                               Engine.BlobBackupExtension(),
                               Engine.DataUpgradeExtension(),
                               Engine.IndexUpgradeExtension(),
                               Engine.BlobUpgradeExtension(),
                               Engine.DataTempExtension(),
                               Engine.IndexTempExtension(),
                               Engine.BlobTempExtension(),
                               std::string(TableJournalExtension),
                               std::string(DatabaseJournalExtension),
                               std::string(TableSwapJournalExtension)};
  return std::any_of(std::begin(Kinds), std::end(Kinds), [&](const std::string& Kind) {
    return !Kind.empty() && SameText(Kind, Extension);
  });
}

}  // namespace

std::string TCairnServerThread::CheckClientFile(const TCairnServerSession& Session,
                                                const std::string& FileName) {
  const std::string Path = ExpandServerPath(FileName);
  // The refusal names the file as the client wrote it.
  const auto Refuse = [&](std::string_view Why) {
    SetRefusedClientFile(FileName);
    RaiseServerError(CAIRN_OSEACCES,
                     {.TableName = FileName,
                      .Message = "the file \"" + FileName + "\" " + std::string(Why)});
  };
  if (TrimBlanks(Path).empty()) Refuse("belongs to the server");
  const std::string Target = Resolved(Path);
  TCairnServerManager& Manager = ServerManager();
  TCairnServerConfiguration& Config = Manager.Configuration();
  std::vector<std::string> Own{
      Config.FileName(), Config.BackupFileName(),
      ChangeOrAppendExtension(Config.FileName(), ConfigFileExtension, ".log")};
  for (const std::string& File : Manager.ServerFiles()) Own.push_back(File);
  for (const std::string& File : Own)
    if (!File.empty() && SameText(Resolved(ExpandServerPath(File)), Target))
      Refuse("belongs to the server");
  // Only files of the databases the user has rights on, and of the exchange folder: another
  // database's directory is not this user's to write or read, nor is anything else on the
  // server's machine.
  const std::string User = Session.UserName();
  bool Reachable = InsideFolder(Target, Config.Limits().ExchangeFolder);
  bool InPublished = false;
  {
    TStringList Names;
    Config.GetDatabaseList({}, false, Names);
    for (int32_t I = 0; I < Names.Count(); ++I) {
      std::string Description, Directory;
      if (!Config.GetDatabase(Names[I], Description, Directory) || !InsideFolder(Target, Directory))
        continue;
      InPublished = true;
      if (Config.GetDatabaseRights(User, Names[I]) != 0) Reachable = true;
    }
  }
  if (!Reachable) Refuse("lies outside the published directories of the user's databases");
  // In a published directory no name the engine uses for its own files: a table's files, a
  // journal, a swap, the lock file. Written there they would pass for the engine's own.
  if (InPublished && EngineFileName(Manager.Engine(), Target))
    Refuse("has a name the database engine uses for its own files");
  return Path;
}

std::vector<std::string> TCairnServerThread::UnpackTableNames() {
  TCairnRequestReader& R = Request();
  const int32_t Count = R.UnpackInt32();
  // Every name takes its 4-byte length at least.
  if (Count < 0 || static_cast<std::size_t>(Count) > R.Remaining() / 4)
    TCairnReplyReader::RaiseReplyCorrupt();
  std::vector<std::string> Names;
  Names.reserve(static_cast<std::size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) Names.push_back(R.UnpackString());
  return Names;
}

// ---- Backup and restore

// The database's stepped progress and log go to the client for one request when it asks.
class TCairnServerThread::TDatabaseEvents {
 public:
  TDatabaseEvents(TCairnServerThread& Thread, TCairnDatabaseManager& Database, bool Progress,
                  bool Log)
      : FDatabase(Database) {
    if (Progress)
      FDatabase.SetOnSteppedProgress([&Thread](std::string_view Step, uint16_t Percent) {
        Thread.CallbackSteppedProgressDone(Step, Percent);
      });
    if (Log)
      FDatabase.SetOnLog([&Thread](std::string_view Text) { Thread.CallbackLogMessage(Text); });
  }
  ~TDatabaseEvents() {
    FDatabase.SetOnSteppedProgress({});
    FDatabase.SetOnLog({});
  }
  TDatabaseEvents(const TDatabaseEvents&) = delete;
  TDatabaseEvents& operator=(const TDatabaseEvents&) = delete;

 private:
  TCairnDatabaseManager& FDatabase;
};

void TCairnServerThread::HandleBackup(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnDatabaseManager& Database = Session.FindDatabase(R.UnpackInt32());
  const std::string Name = R.UnpackString();
  const std::string Description = R.UnpackString();
  const uint8_t Compression = R.UnpackByte();
  const std::vector<std::string> Tables = UnpackTableNames();
  const bool Progress = R.UnpackBoolean();
  const bool Log = R.UnpackBoolean();
  CheckRequestRight(Session, Database);
  if (Compression > 9) TCairnReplyReader::RaiseReplyCorrupt();
  const std::string Path = CheckClientFile(Session, Name);
  bool Succeeded = false;
  {
    TDatabaseEvents Events(*this, Database, Progress, Log);
    // The callbacks carry the messages; the engine's own sending stays off on the server.
    Succeeded = Database.Backup(Path, Description, Compression, Tables, false, false);
  }
  BeginReply(0);
  Reply().PackBoolean(Succeeded);
  EncodeReply();
}

void TCairnServerThread::HandleBackupInfo(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnDatabaseManager& Database = Session.FindDatabase(R.UnpackInt32());
  const std::string Name = R.UnpackString();
  CheckRequestRight(Session, Database);
  const std::string Path = CheckClientFile(Session, Name);
  std::string Description;
  double DateTime = 0;
  std::vector<std::string> Tables;
  const bool Succeeded = Database.BackupInfo(Path, Description, DateTime, Tables);
  BeginReply(0);
  Reply().PackBoolean(Succeeded);
  Reply().PackString(Description);
  Reply().PackDouble(DateTime);
  Reply().PackInt32(static_cast<int32_t>(Tables.size()));
  for (const std::string& Table : Tables) Reply().PackString(Table);
  EncodeReply();
}

void TCairnServerThread::HandleRestore(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnDatabaseManager& Database = Session.FindDatabase(R.UnpackInt32());
  const std::string Name = R.UnpackString();
  const std::vector<std::string> Tables = UnpackTableNames();
  const bool Progress = R.UnpackBoolean();
  const bool Log = R.UnpackBoolean();
  CheckRequestRight(Session, Database);
  const std::string Path = CheckClientFile(Session, Name);
  bool Succeeded = false;
  {
    TDatabaseEvents Events(*this, Database, Progress, Log);
    Succeeded = Database.Restore(Path, Tables, false, false);
  }
  BeginReply(0);
  Reply().PackBoolean(Succeeded);
  EncodeReply();
}

// ---- Tables

void TCairnServerThread::HandleTableExists(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnDatabaseManager& Database = Session.FindDatabase(R.UnpackInt32());
  const bool Exists = Database.TableExists(R.UnpackString());
  BeginReply(0);
  Reply().PackBoolean(Exists);
  EncodeReply();
}

void TCairnServerThread::HandleTableSize(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  BeginReply(0);
  Reply().PackInt64(Cursor.TableSize());
  EncodeReply();
}

void TCairnServerThread::HandleDeleteTable(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  const std::string Name = Request().UnpackString();
  CheckCursorRight(Session, Cursor);
  Cursor.DatabaseManager().DeleteTable(Name);
  ReplyDone();
}

void TCairnServerThread::HandleRenameTable(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCairnRequestReader& R = Request();
  const std::string Name = R.UnpackString();
  const std::string NewName = R.UnpackString();
  CheckCursorRight(Session, Cursor);
  TCairnDatabaseManager& Database = Cursor.DatabaseManager();
  Database.RenameTable(Name, Database, NewName, false);
  ReplyDone();
}

// ---- Table streams

void TCairnServerThread::HandleLoadFromStream(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  CheckCursorRight(Session, Cursor);
  TCursorEvents Events(*this, Cursor);
  UnpackVerifyPosition(Cursor);
  TCairnRequestReader& R = Request();
  const int32_t Size = R.UnpackInt32();
  if (Size < 0) TCairnReplyReader::RaiseReplyCorrupt();
  std::vector<uint8_t> Image;
  if (Size > 0) Image = R.UnpackBytes(static_cast<std::size_t>(Size));
  if (Image.size() != static_cast<std::size_t>(Size)) TCairnReplyReader::RaiseReplyCorrupt();
  const bool Current = ClientVersion() >= StreamModeVersion;
  const uint8_t Mode = Current ? R.UnpackByte() : 0;
  const bool Progress = R.UnpackBoolean();
  const bool Errors = Current && R.UnpackBoolean();
  const bool AskClient = Mode == StreamModeCacheErrors && Errors;
  if (AskClient)
    Cursor.SetOnCacheError(
        [this, &Cursor](int32_t RecordNumber, uint16_t, std::span<uint8_t> Record,
                        std::span<const uint8_t> OldRecord, const std::exception& E,
                        uint8_t OperationType, bool Retrying, uint8_t& Response) {
          Response = CallbackCacheErrorAsk(Cursor, RecordNumber, Record, OldRecord, E,
                                           OperationType, Retrying);
        });
  TScopeExit Clear([&] {
    if (AskClient) Cursor.SetOnCacheError({});
  });
  if (!Progress) Cursor.SetOnProgress({});
  Cursor.LoadFromStream(Image, Mode, Progress, AskClient);
  ReplyPosition(Cursor);
}

void TCairnServerThread::HandleSaveToStream(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCursorEvents Events(*this, Cursor);
  UnpackVerifyPosition(Cursor);
  TCairnRequestReader& R = Request();
  const uint8_t Mode = ClientVersion() >= StreamModeVersion ? R.UnpackByte() : 0;
  const bool Progress = R.UnpackBoolean();
  if (!Progress) Cursor.SetOnProgress({});
  std::vector<uint8_t> Image;
  Cursor.SaveToStream(Image, Mode, Progress);
  BeginReply(0);
  Reply().PackInt32(static_cast<int32_t>(Image.size()));
  if (!Image.empty()) Reply().Pack(Image);
  PackPosition(Cursor);
  EncodeReply();
}

}  // namespace cairn::server

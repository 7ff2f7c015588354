// The server side of database and table requests: backups and restores into files on the
// server machine, table existence and size, deleting and renaming tables, and table streams.
// A file a client names is a path on the server, and never one the server keeps for itself
// (its configuration, the configuration's backup, its log) nor a table file of a database it
// publishes: a client with the backup right must not be able to overwrite what it cannot read.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/server/client_files.h"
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
#include "engine/support/codepage.h"
#include "engine/support/scope_exit.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn::server {

namespace {

// Client versions (times 10,000) from which the stream requests carry a mode and an errors flag.
constexpr int64_t StreamModeVersion = 41700;
// The stream mode whose failing records go to the client.
constexpr uint8_t StreamModeCacheErrors = 2;

bool SameText(std::string_view A, std::string_view B) {
  return CompareTextNoCase(A, B) == 0;
}

// A folder of the configuration as a client's path may start with it: as written (expanded)
// and, when links lead to it, as the system resolves it; without a trailing separator, engine
// texts. The native path opened is the resolved one. Empty when the folder does not exist.
struct TCheckedFolder {
  std::string Written;
  std::string Resolved;
  std::string Native;
  bool Reachable = false;
};

std::optional<TCheckedFolder> CheckedFolder(std::string_view Folder, bool Reachable) {
  if (TrimBlanks(Folder).empty()) return std::nullopt;
  TCheckedFolder Result;
  Result.Written = ExpandServerPath(Folder);
  while (Result.Written.size() > 1 && Result.Written.back() == '/') Result.Written.pop_back();
  char* Real = ::realpath(AnsiToUtf8(Result.Written).c_str(), nullptr);
  if (Real == nullptr) return std::nullopt;
  Result.Native = Real;
  std::free(Real);
  Result.Resolved = Utf8ToAnsi(Result.Native);
  Result.Reachable = Reachable;
  return Result;
}

// The parts of Path below the folder when it starts with the folder (as written or resolved);
// names compare exactly there: a folder whose name differs only in case is another folder.
std::optional<std::string_view> BelowFolder(std::string_view Path, const TCheckedFolder& Folder) {
  for (const std::string* Root : {&Folder.Written, &Folder.Resolved}) {
    if (*Root == "/") return Path.substr(1);
    if (Path.size() > Root->size() + 1 && Path.compare(0, Root->size(), *Root) == 0 &&
        Path[Root->size()] == '/')
      return Path.substr(Root->size() + 1);
  }
  return std::nullopt;
}

// A name the engine gives its own files in a database directory: the table files in each of
// their forms, the journals, the swap of a table's files and its files set aside ("~1" and on
// after a table file's name), and the directory's lock file.
bool EngineFileName(const TCairnEngineManager& Engine, std::string_view Name) {
  const std::size_t Tilde = Name.rfind('~');
  if (Tilde != std::string_view::npos && Tilde + 1 < Name.size() &&
      std::all_of(Name.begin() + static_cast<std::ptrdiff_t>(Tilde) + 1, Name.end(),
                  [](char C) { return C >= '0' && C <= '9'; }) &&
      EngineFileName(Engine, Name.substr(0, Tilde)))
    return true;
  const std::size_t Dot = Name.rfind('.');
  const std::string_view Extension =
      Dot == std::string_view::npos || Dot == 0 ? std::string_view() : Name.substr(Dot);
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

std::vector<std::string> PathParts(std::string_view Below) {
  std::vector<std::string> Parts;
  while (!Below.empty()) {
    const std::size_t Cut = Below.find('/');
    if (Cut != 0) Parts.emplace_back(Below.substr(0, Cut));
    if (Cut == std::string_view::npos) break;
    Below.remove_prefix(Cut + 1);
  }
  return Parts;
}

void ReplaceEvery(std::string& Text, std::string_view From, std::string_view To) {
  if (From.empty()) return;
  for (std::size_t At = Text.find(From); At != std::string::npos;
       At = Text.find(From, At + To.size()))
    Text.replace(At, From.size(), To);
}

}  // namespace

TCairnClientFile TCairnServerThread::OpenClientFile(const TCairnServerSession& Session,
                                                    const std::string& FileName,
                                                    TCairnClientFile::TUse Use) {
  const std::string Path = ExpandServerPath(FileName);
  // The refusal names the file as the client wrote it.
  const auto Refuse = [&](std::string_view Why) {
    SetRefusedClientFile(FileName);
    RaiseServerError(CAIRN_OSEACCES,
                     {.TableName = FileName,
                      .Message = "the file \"" + FileName + "\" " + std::string(Why)});
  };
  if (TrimBlanks(Path).empty() || Path.back() == '/') Refuse("is no file");
  TCairnServerManager& Manager = ServerManager();
  TCairnServerConfiguration& Config = Manager.Configuration();
  // Only files of the databases the user has rights on, and of the exchange folder: another
  // database's directory is not this user's to write or read, nor is anything else on the
  // server's machine.
  const std::string User = Session.UserName();
  std::vector<TCheckedFolder> Published;
  {
    TStringList Names;
    Config.GetDatabaseList({}, false, Names);
    for (int32_t I = 0; I < Names.Count(); ++I) {
      std::string Description, Directory;
      if (!Config.GetDatabase(Names[I], Description, Directory)) continue;
      if (auto Folder = CheckedFolder(Directory, Config.GetDatabaseRights(User, Names[I]) != 0))
        Published.push_back(std::move(*Folder));
    }
  }
  std::optional<TCheckedFolder> Exchange = CheckedFolder(Config.Limits().ExchangeFolder, true);
  // The file is opened from the nearest folder of the user's that holds it.
  const TCheckedFolder* From = nullptr;
  std::string_view Below;
  bool InPublished = false;
  const auto Consider = [&](const TCheckedFolder& Folder, bool IsPublished) {
    const std::optional<std::string_view> Rest = BelowFolder(Path, Folder);
    if (!Rest) return;
    if (IsPublished) InPublished = true;
    if (Folder.Reachable && (From == nullptr || Rest->size() < Below.size())) {
      From = &Folder;
      Below = *Rest;
    }
  };
  for (const TCheckedFolder& Folder : Published) Consider(Folder, true);
  if (Exchange) Consider(*Exchange, false);
  if (From == nullptr) Refuse("lies outside the published directories of the user's databases");
  std::vector<std::string> Folders = PathParts(Below);
  const std::string Name = Folders.back();
  Folders.pop_back();
  TCairnClientFile File;
  TCairnClientFile::TRefusal Refusal = TCairnClientFile::crNone;
  const auto Check = [&](int Error) {
    switch (Refusal) {
      case TCairnClientFile::crLink:
        Refuse(
            "is reached through a symbolic link, and links may lead outside the published "
            "directories of the user's databases");
        break;
      case TCairnClientFile::crNotRegular:
        Refuse("is no regular file");
        break;
      case TCairnClientFile::crAmbiguous:
        Refuse("matches two names that differ only in letter case");
        break;
      case TCairnClientFile::crNone:
        break;
    }
    if (Error == 0) return;
    SetRefusedClientFile(FileName);
    Manager.Engine().RaiseError(Manager.Engine().OSError(Error), {.TableName = FileName});
  };
  Check(File.OpenFolder(From->Native, Folders, Refusal));
  // In a published directory no name the engine uses for its own files: a table's files, a
  // journal, a swap, a file set aside, the lock file. Written there they would pass for the
  // engine's own.
  if (InPublished && EngineFileName(Manager.Engine(), Name))
    Refuse("has a name the database engine uses for its own files");
  Check(File.OpenEntry(Name, Use, Refusal));
  // Never one of the server's own files, by whatever name it is reached.
  std::vector<std::string> Own{
      Config.FileName(), Config.BackupFileName(),
      ChangeOrAppendExtension(Config.FileName(), ConfigFileExtension, ".log")};
  for (const std::string& ServerFile : Manager.ServerFiles()) Own.push_back(ServerFile);
  for (const std::string& ServerFile : Own) {
    struct stat Status;
    if (!ServerFile.empty() &&
        ::stat(AnsiToUtf8(ExpandServerPath(ServerFile)).c_str(), &Status) == 0 &&
        Status.st_dev == File.Device() && Status.st_ino == File.Inode())
      Refuse("belongs to the server");
  }
  return File;
}

void TCairnServerThread::WorkOnClientFile(TCairnClientFile& File, const std::string& FileName,
                                          const std::function<void()>& Work) {
  try {
    Work();
  } catch (const ECairnEngineError& E) {
    // Work that failed leaves no file behind that it made; the error names the file as the
    // client wrote it, never by its descriptor.
    File.RemoveCreated();
    const std::string& Name = File.EngineName();
    TCairnErrorContext Context{.RemoteName = E.ErrorRemoteName(),
                               .UserName = E.ErrorUserName(),
                               .DatabaseName = E.ErrorDatabaseName(),
                               .TableName = E.ErrorTableName(),
                               .FieldName = E.ErrorFieldName(),
                               .IndexName = E.ErrorIndexName(),
                               .Message = E.ErrorMessage(),
                               .ProcedureName = E.ErrorProcedureName(),
                               .EventName = E.ErrorEventName(),
                               .Line = E.ErrorLine(),
                               .Column = E.ErrorColumn()};
    const bool Named = Context.TableName.find(Name) != std::string::npos ||
                       Context.Message.find(Name) != std::string::npos;
    if (!Named) throw;
    ReplaceEvery(Context.TableName, Name, FileName);
    ReplaceEvery(Context.Message, Name, FileName);
    SetRefusedClientFile(Context.TableName);
    ServerManager().Engine().RaiseError(E.ErrorCode(), Context);
  } catch (...) {
    File.RemoveCreated();
    throw;
  }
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
  // The engine's messages name the file by its descriptor: the client reads the name it gave.
  TDatabaseEvents(TCairnServerThread& Thread, TCairnDatabaseManager& Database, bool Progress,
                  bool Log, const TCairnClientFile& File, const std::string& FileName)
      : FDatabase(Database) {
    if (Progress)
      FDatabase.SetOnSteppedProgress([&Thread](std::string_view Step, uint16_t Percent) {
        Thread.CallbackSteppedProgressDone(Step, Percent);
      });
    if (Log)
      FDatabase.SetOnLog([&Thread, &File, &FileName](std::string_view Text) {
        std::string Named(Text);
        ReplaceEvery(Named, File.EngineName(), FileName);
        Thread.CallbackLogMessage(Named);
      });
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
  TCairnClientFile File = OpenClientFile(Session, Name, TCairnClientFile::cuWrite);
  bool Succeeded = false;
  WorkOnClientFile(File, Name, [&] {
    TDatabaseEvents Events(*this, Database, Progress, Log, File, Name);
    // The callbacks carry the messages; the engine's own sending stays off on the server.
    Succeeded = Database.Backup(File.EngineName(), Description, Compression, Tables, false, false);
  });
  if (!Succeeded) File.RemoveCreated();
  BeginReply(0);
  Reply().PackBoolean(Succeeded);
  EncodeReply();
}

void TCairnServerThread::HandleBackupInfo(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnDatabaseManager& Database = Session.FindDatabase(R.UnpackInt32());
  const std::string Name = R.UnpackString();
  CheckRequestRight(Session, Database);
  TCairnClientFile File = OpenClientFile(Session, Name, TCairnClientFile::cuRead);
  std::string Description;
  double DateTime = 0;
  std::vector<std::string> Tables;
  bool Succeeded = false;
  WorkOnClientFile(File, Name, [&] {
    Succeeded = Database.BackupInfo(File.EngineName(), Description, DateTime, Tables);
  });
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
  TCairnClientFile File = OpenClientFile(Session, Name, TCairnClientFile::cuRead);
  bool Succeeded = false;
  WorkOnClientFile(File, Name, [&] {
    TDatabaseEvents Events(*this, Database, Progress, Log, File, Name);
    Succeeded = Database.Restore(File.EngineName(), Tables, false, false);
  });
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

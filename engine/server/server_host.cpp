// The host's log store and scheduled jobs.

#include "engine/server/server_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "engine/server/server_log.h"
#include "engine/server/server_manager.h"
#include "engine/server/server_paths.h"
#include "engine/server/socket_listener.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/server_admin.h"
#include "engine/support/codepage.h"
#include "engine/support/date_time.h"
#include "engine/support/os_layer.h"
#include "engine/support/utils.h"

namespace cairn::server {

namespace {

// Runs the database server as a program: it parses the command line, starts and stops the engine's
// server, keeps its log and runs scheduled jobs. RunServerProgram drives a TCairnServerProgram,
// whose Start creates the host before the engine is initialized, so that events raised during
// start already reach the log. The host connects the engine's administration callbacks to a log
// store and a job table, each guarded by its own mutex. Log records are kept in memory or as
// escaped, tab-separated UTF-8 lines, with marked offsets for finding a record by number. Stop
// resets the engine while the host still exists.
std::string_view CategoryName(uint8_t Category) {
  switch (Category) {
    case lcInformation:
      return "Information";
    case lcWarning:
      return "Warning";
    case lcError:
      return "Error";
    default:
      return "Unknown";
  }
}

// The event kinds as the log file names them, in the order of TLogEventType.
constexpr std::string_view EventNames[] = {
    "None",         "ServerStart",   "ServerStop",      "Connect",            "Reconnect",
    "Disconnect",   "Login",         "Logout",          "DeadSession",        "NoSession",
    "AddressBlock", "MaxConnect",    "InvalidLogin",    "LoginDenied",        "Configuration",
    "ScheduledEvent", "EncryptionMismatch", "VersionMismatch"};

// The columns of a line of the log file, each separated from the next by a tab.
enum TLogColumn : std::size_t {
  // The order of these columns is the file format: LogFileLine writes them in this order and
  // LogFileRecord picks them by index, so a column put in the middle would misread logs already on
  // disk.
  lfTime,
  lfCategory,
  lfEvent,
  lfText,
  lfUser,
  lfAddress,
  lfSession,
  lfRequest,
  lfRequestName,
  lfThread,
  lfClientVersion,
  lfEncrypted,
  lfServerVersion,
  // Not a column but their number, 13, which sizes the array in LogFileRecord.
  LogFileColumns
};

// A value in its column: what would break the line or the columns is written as a backslash
// escape.
void AppendEscaped(std::string& Line, std::string_view Value) {
  // The backslash itself is escaped too, otherwise a text holding a backslash followed by "t"
  // would come back from Unescaped as a tab.
  for (const char C : Value) {
    switch (C) {
      case '\\':
        Line += "\\\\";
        break;
      case '\t':
        Line += "\\t";
        break;
      case '\n':
        Line += "\\n";
        break;
      case '\r':
        Line += "\\r";
        break;
      default:
        Line += C;
    }
  }
}

std::string Unescaped(std::string_view Value) {
  std::string Text;
  Text.reserve(Value.size());
  for (std::size_t I = 0; I < Value.size(); ++I) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (Value[I] != '\\' || I + 1 == Value.size()) {
      Text += Value[I];
      continue;
    }
    const char Next = Value[++I];
    // The letters t, n and r give their control characters; any other character stands for itself,
    // which also turns a doubled backslash back into one.
    Text += Next == 't' ? '\t' : Next == 'n' ? '\n' : Next == 'r' ? '\r' : Next;
  }
  return Text;
}

// Accepts a number only when the whole text is one that fits T. "12x", an empty text, or "300" for
// a uint8_t gives Default, so a damaged column cannot stop a record from being read.
template <class T>
T NumberOr(std::string_view Text, T Default) {
  T Value = Default;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc() && End == Text.data() + Text.size() ? Value : Default;
}

// The record as a line of the file, its newline included; UTF-8.
std::string LogFileLine(const TCairnLogRecord& Record) {
  int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
  DecodeDateTime(Record.DateTime, Year, Month, Day, Hour, Min, Sec, MSec);
  char Stamp[40];
  std::snprintf(Stamp, sizeof Stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", Year, Month, Day, Hour,
                Min, Sec, MSec);
  std::string Line = Stamp;
  // Writes the tab before the value, so the time stamp stays the first column and no tab trails
  // the last one. The calls below must follow the order of TLogColumn.
  const auto Column = [&](std::string_view Value) {
    Line += '\t';
    AppendEscaped(Line, Value);
  };
  Column(CategoryName(Record.Category));
  // An event kind beyond the table is written as its number, which LogFileRecord reads back
  // through NumberOr, so newer kinds survive the round trip.
  Column(Record.EventType < std::size(EventNames) ? EventNames[Record.EventType]
                                                   : std::to_string(Record.EventType));
  Column(Record.Text);
  Column(Record.ClientUser);
  Column(Record.ClientAddress);
  Column(std::to_string(Record.ClientSession));
  Column(std::to_string(Record.ClientRequest));
  Column(Record.ClientRequestName);
  Column(std::to_string(Record.ClientThread));
  // Versions are stored as their raw scaled integers, which FromScaled restores exactly when the
  // line is read.
  Column(std::to_string(Record.ClientVersion.Value));
  Column(Record.ClientEncrypted ? "encrypted" : "plain");
  Column(std::to_string(Record.ServerVersion.Value));
  Line += '\n';
  // The line is converted once, as a whole; the tabs, escapes and newline are ASCII and come
  // through unchanged.
  return AnsiToUtf8(Line);
}

// The record of a line of the file (without its newline); a line that is not one gives what of
// it can be read.
TCairnLogRecord LogFileRecord(std::string_view Utf8Line) {
  const std::string Line = Utf8ToAnsi(Utf8Line);
  // These are views into Line, which must therefore outlive them. Columns a short line does not
  // have stay empty and lead to the defaults below.
  std::array<std::string_view, LogFileColumns> Columns{};
  std::string_view Rest = Line;
  for (std::size_t I = 0; I < LogFileColumns; ++I) {
    const std::size_t Tab = Rest.find('\t');
    Columns[I] = Rest.substr(0, Tab);
    if (Tab == std::string_view::npos) break;
    Rest.remove_prefix(Tab + 1);
  }
  TCairnLogRecord Record;
  int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
  TDateTime Date = 0, Time = 0;
  // The time is taken only when all seven numbers are present and form a real date and time;
  // otherwise the record keeps its initial DateTime.
  if (std::sscanf(std::string(Columns[lfTime]).c_str(), "%d-%d-%d %d:%d:%d.%d", &Year, &Month,
                  &Day, &Hour, &Min, &Sec, &MSec) == 7 &&
      TryEncodeDate(Year, Month, Day, Date) && TryEncodeTime(Hour, Min, Sec, MSec, Time))
    Record.DateTime = CombineDateTime(Date, Time);
  for (uint8_t Category : {lcInformation, lcWarning, lcError})
    if (Columns[lfCategory] == CategoryName(Category)) Record.Category = Category;
  const auto Event = std::find(std::begin(EventNames), std::end(EventNames), Columns[lfEvent]);
  Record.EventType = Event != std::end(EventNames)
                         ? static_cast<uint8_t>(Event - std::begin(EventNames))
                         : NumberOr<uint8_t>(Columns[lfEvent], 0);
  // Texts are cut to the widths a log record allows, since the file may have been edited or
  // damaged. Cutting comes after unescaping, so an escape pair is not split and the limit counts
  // real characters.
  const auto Cut = [](std::string Text, std::size_t Width) {
    if (Text.size() > Width) Text.resize(Width);
    return Text;
  };
  Record.Text = Cut(Unescaped(Columns[lfText]), TCairnLogRecord::MaxTextLength);
  Record.ClientUser = Cut(Unescaped(Columns[lfUser]), TCairnLogRecord::MaxClientUserLength);
  Record.ClientAddress =
      Cut(Unescaped(Columns[lfAddress]), TCairnLogRecord::MaxClientAddressLength);
  Record.ClientSession = NumberOr<int32_t>(Columns[lfSession], 0);
  Record.ClientRequest = NumberOr<uint16_t>(Columns[lfRequest], 0);
  Record.ClientRequestName =
      Cut(Unescaped(Columns[lfRequestName]), TCairnLogRecord::MaxClientRequestNameLength);
  Record.ClientThread = NumberOr<int32_t>(Columns[lfThread], 0);
  Record.ClientVersion = TCurrency::FromScaled(NumberOr<int64_t>(Columns[lfClientVersion], 0));
  Record.ClientEncrypted = Columns[lfEncrypted] == "encrypted";
  Record.ServerVersion = TCurrency::FromScaled(NumberOr<int64_t>(Columns[lfServerVersion], 0));
  return Record;
}

// Writes at an explicit offset, so the descriptor's own position plays no part. A short write
// moves the offset and the remaining bytes on together; a result of zero counts as failure, as
// retrying it could loop forever.
bool WriteAllAt(int Descriptor, std::string_view Bytes, off_t Offset) {
  while (!Bytes.empty()) {
    const ssize_t Written = ::pwrite(Descriptor, Bytes.data(), Bytes.size(), Offset);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) return false;
    Bytes.remove_prefix(static_cast<std::size_t>(Written));
    Offset += Written;
  }
  return true;
}

// Up to Count bytes at Offset; fewer at the file's end.
std::string ReadLogAt(int Descriptor, std::size_t Count, off_t Offset) {
  std::string Bytes(Count, '\0');
  std::size_t Done = 0;
  while (Done < Count) {
    const ssize_t Got = ::pread(Descriptor, Bytes.data() + Done, Count - Done,
                                Offset + static_cast<off_t>(Done));
    if (Got < 0 && errno == EINTR) continue;
    // The end of the file and a read error both end the loop, and the caller sees only a shorter
    // result.
    if (Got <= 0) break;
    Done += static_cast<std::size_t>(Got);
  }
  Bytes.resize(Done);
  return Bytes;
}

// The log is read back in pieces of this size.
constexpr std::size_t LogReadSize = 65536;

}  // namespace

// ---- The log store

TCairnServerLogStore::TCairnServerLogStore(TCairnEngineManager& Engine, std::string_view FileName)
    : FEngine(Engine), FFileName(FileName) {
  // Without a file name the descriptor stays negative, which is how the other methods know that
  // records live in FMemory.
  if (FFileName.empty()) return;
  const std::string Native = AnsiToUtf8(FFileName);
  // The error code is taken before the close, which may change errno. The descriptor is closed
  // here because the destructor does not run for an object whose constructor throws.
  const auto Raise = [&] {
    const uint16_t Code = FEngine.OSError();
    if (FDescriptor >= 0) ::close(FDescriptor);
    FDescriptor = -1;
    FEngine.RaiseError(Code, {.TableName = FFileName});
  };
  FDescriptor = ::open(Native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (FDescriptor < 0) Raise();
  if (!IndexFile()) {
    // A log of records of an older server, not lines of text: kept as the previous log.
    ::close(FDescriptor);
    FDescriptor = -1;
    if (::rename(Native.c_str(), (Native + ".1").c_str()) != 0) Raise();
    FDescriptor = ::open(Native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (FDescriptor < 0) Raise();
    FCount = 0;
    FSize = 0;
    FMarks.clear();
  }
  // A crash in the middle of a line leaves a torn tail: it is cut off. A log that is no plain
  // file (/dev/null, a pipe) has no tail to cut, and some systems refuse to truncate one.
  struct stat Status {};
  if (::fstat(FDescriptor, &Status) != 0) Raise();
  // FSize ends just behind the last complete line, so this removes exactly the unfinished rest and
  // the next append starts on a fresh line.
  if (S_ISREG(Status.st_mode) && ::ftruncate(FDescriptor, FSize) != 0) Raise();
}

// Counts the complete lines and notes where every LogMarkInterval-th one starts. For
// "aaa\nbbb\ncc" it finds 2 lines and FSize 8, leaving the two bytes "cc" as the torn tail. It
// returns false when it meets a zero byte, which marks the file as not being text.
bool TCairnServerLogStore::IndexFile() {
  FCount = 0;
  FSize = 0;
  FMarks.clear();
  off_t Offset = 0;
  for (;;) {
    const std::string Piece = ReadLogAt(FDescriptor, LogReadSize, Offset);
    if (Piece.find('\0') != std::string::npos) return false;
    for (std::size_t At = Piece.find('\n'); At != std::string::npos; At = Piece.find('\n', At + 1)) {
      // FSize still holds the end of the previous line here, which is the start of this one, so
      // the mark must be taken before FSize moves on.
      if (FCount % LogMarkInterval == 0) FMarks.push_back(FSize);
      ++FCount;
      FSize = Offset + static_cast<off_t>(At) + 1;
    }
    // A piece shorter than requested means that the end has been reached.
    if (Piece.size() < LogReadSize) return true;
    Offset += static_cast<off_t>(Piece.size());
  }
}

TCairnServerLogStore::~TCairnServerLogStore() {
  if (FDescriptor >= 0) ::close(FDescriptor);
}

void TCairnServerLogStore::SetEcho(TEcho Value) {
  std::lock_guard<std::mutex> Guard(FSection);
  FEcho = std::move(Value);
}

void TCairnServerLogStore::SetMaxSize(int64_t Bytes) {
  std::lock_guard<std::mutex> Guard(FSection);
  // The floor of two record sizes leaves room for a record after the memory log has been emptied.
  FMaxSize = std::max<int64_t>(Bytes, 2 * int64_t{TCairnLogRecord::RecordSize});
}

// Adds one record, echoing it first so that it is seen even if the file cannot be written. The
// echo runs with FSection held, so it must not call back into this store: the mutex is not
// recursive.
void TCairnServerLogStore::Append(const TCairnLogRecord& Record) {
  std::lock_guard<std::mutex> Guard(FSection);
  if (FEcho) FEcho(FormatLine(Record));
  if (FDescriptor < 0) {
    // A log that only grows would in the end fill the memory: a client's every failed try adds
    // to it.
    if ((FCount + 1) * int64_t{TCairnLogRecord::RecordSize} > FMaxSize) {
      // The memory log is emptied as a whole, so record numbers start again at 1.
      FMemory.clear();
      FCount = 0;
    }
    FMemory.push_back(Record);
    ++FCount;
    return;
  }
  // The line is built before the size test because its escaped UTF-8 length decides whether it
  // still fits. An empty file takes any line, however long, so one oversized record does not cause
  // endless renaming.
  const std::string Line = LogFileLine(Record);
  // Nor the disk.
  if (FSize > 0 && FSize + static_cast<off_t>(Line.size()) > FMaxSize) {
    const std::string Native = AnsiToUtf8(FFileName);
    // A rename onto the ".1" name replaces an earlier file there, so one previous log is kept. If
    // no new file results, the old descriptor remains in use and the record is still written
    // through it.
    const int Fresh = ::rename(Native.c_str(), (Native + ".1").c_str()) == 0
                          ? ::open(Native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                          : -1;
    if (Fresh >= 0) {
      ::close(FDescriptor);
      FDescriptor = Fresh;
      FCount = 0;
      FSize = 0;
      FMarks.clear();
    } else if (FEcho) {
      FEcho("cairn_server: the log file " + AnsiToUtf8(FFileName) +
            " cannot be moved aside: " + SystemErrorMessage(errno));
    }
  }
  // The count, the marks and the size change only after the whole line is written. After a failed
  // write FSize still points at the same place, so the next record overwrites the partial line.
  if (WriteAllAt(FDescriptor, Line, FSize)) {
    if (FCount % LogMarkInterval == 0) FMarks.push_back(FSize);
    ++FCount;
    FSize += static_cast<off_t>(Line.size());
  } else if (FEcho) {
    FEcho("cairn_server: the log file " + AnsiToUtf8(FFileName) +
          " cannot be written: " + SystemErrorMessage(errno));
  }
}

int32_t TCairnServerLogStore::Count() const {
  std::lock_guard<std::mutex> Guard(FSection);
  return FCount;
}

TCairnLogRecord TCairnServerLogStore::Record(int32_t Number) const {
  std::lock_guard<std::mutex> Guard(FSection);
  // Records are numbered from 1; a number outside the log gives a default record and raises
  // nothing, as the log may have been restarted since the caller asked for its count.
  if (Number < 1 || Number > FCount) return {};
  if (FDescriptor < 0) return FMemory[static_cast<std::size_t>(Number - 1)];
  // From the marked line before it, line by line.
  const auto Index = static_cast<std::size_t>(Number - 1);
  off_t Offset = FMarks[Index / LogMarkInterval];
  std::size_t Skip = Index % LogMarkInterval;
  std::string Pending;
  while (Offset < FSize) {
    // Reading stops at FSize, so bytes left behind by a failed write are not taken for a record.
    const std::string Piece =
        ReadLogAt(FDescriptor, static_cast<std::size_t>(std::min<off_t>(LogReadSize, FSize - Offset)),
               Offset);
    if (Piece.empty()) break;
    Offset += static_cast<off_t>(Piece.size());
    // A line may be spread over two pieces, so the unfinished end of one waits here for the next.
    Pending += Piece;
    for (std::size_t End = Pending.find('\n'); End != std::string::npos; End = Pending.find('\n')) {
      if (Skip == 0) return LogFileRecord(std::string_view(Pending).substr(0, End));
      --Skip;
      Pending.erase(0, End + 1);
    }
  }
  return {};
}

// Makes the readable line for the echo, unlike LogFileLine, which makes the one read back later.
// Milliseconds are left out, and user, address and session appear only when the record has them.
std::string TCairnServerLogStore::FormatLine(const TCairnLogRecord& Record) {
  int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
  DecodeDateTime(Record.DateTime, Year, Month, Day, Hour, Min, Sec, MSec);
  char Stamp[32];
  std::snprintf(Stamp, sizeof Stamp, "%04d-%02d-%02d %02d:%02d:%02d", Year, Month, Day, Hour, Min,
                Sec);
  std::string Line =
      std::string(Stamp) + " " + std::string(CategoryName(Record.Category)) + ": " + Record.Text;
  if (!Record.ClientUser.empty()) Line += " [user " + Record.ClientUser + "]";
  if (!Record.ClientAddress.empty()) Line += " [address " + Record.ClientAddress + "]";
  if (Record.ClientSession != 0) Line += " [session " + std::to_string(Record.ClientSession) + "]";
  return Line;
}

// ---- Scheduled jobs

void TCairnScheduledJobs::Add(std::string_view EventName, TJob Job) {
  std::lock_guard<std::mutex> Guard(FSection);
  // A second job under the same name replaces the first.
  FJobs.insert_or_assign(std::string(EventName), std::move(Job));
}

bool TCairnScheduledJobs::Contains(std::string_view EventName) const {
  std::lock_guard<std::mutex> Guard(FSection);
  return FJobs.find(EventName) != FJobs.end();
}

void TCairnScheduledJobs::Run(std::string_view EventName, bool& Completed) const {
  TJob Job;
  {
    std::lock_guard<std::mutex> Guard(FSection);
    auto It = FJobs.find(EventName);
    // The job is copied under the lock and called after its release, so a long job does not block
    // the table and may itself call Add.
    if (It != FJobs.end()) Job = It->second;
  }
  // An unknown name leaves Job empty, which reports the event as not completed without calling
  // anything.
  Completed = Job && Job();
}

// ---- The host

TCairnServerHost::TCairnServerHost(TCairnEngineManager& Engine, std::string_view LogFileName)
    : FEngine(Engine), FLogStore(Engine, LogFileName) {
  // The handlers are installed only after the log store has been built, so a log that cannot be
  // opened leaves none behind. They capture this, so the host must not move and has to outlive
  // their use.
  TCairnServerAdmin& Admin = FEngine.ServerAdmin();
  Admin.SetOnServerLogEvent([this](const TCairnLogRecord& Record) { FLogStore.Append(Record); });
  Admin.SetOnServerLogCount([this](int32_t& Count) { Count = FLogStore.Count(); });
  Admin.SetOnServerLogRecord(
      [this](int32_t Number, TCairnLogRecord& Record) { Record = FLogStore.Record(Number); });
  Admin.SetOnServerScheduledEvent([this](std::string_view EventName, bool& Completed) {
    if (!FJobs.Contains(EventName)) {
      // Said once per run, so that a misspelt event name shows in the log.
      TCairnLogRecord Record;
      Record.DateTime = Now();
      Record.Category = lcWarning;
      Record.EventType = leScheduledEvent;
      Record.Text = "Scheduled event " + std::string(EventName) + " has no job on this server";
      Record.ServerVersion = TCurrency::FromScaled(ServerEngineVersion);
      FLogStore.Append(Record);
    }
    FJobs.Run(EventName, Completed);
  });
}

TCairnServerHost::~TCairnServerHost() {
  // The handlers point into this object and are removed before its members are destroyed; the
  // engine lives on and could otherwise call into a dead host.
  TCairnServerAdmin& Admin = FEngine.ServerAdmin();
  Admin.SetOnServerLogEvent({});
  Admin.SetOnServerLogCount({});
  Admin.SetOnServerLogRecord({});
  Admin.SetOnServerScheduledEvent({});
}

// ---- The server program

namespace {

constexpr std::string_view ProgramName = "cairn_server";

// Texts on the command line are the system's (UTF-8); the engine's are Windows-1252.
bool EngineText(std::string_view Utf8, std::string& Text, std::string& Reason) {
  if (TryUtf8ToAnsi(Utf8, Text)) return true;
  Reason = "\"" + std::string(Utf8) + "\" has characters the server cannot keep";
  return false;
}

bool ParsePort(std::string_view Option, std::string_view Text, int32_t& Port, std::string& Reason) {
  int32_t Value = -1;
  // from_chars stops at the first character that is no digit, so "80x" yields 80 with End before
  // the x and is refused by the end test. Port is assigned only on success.
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End != Text.data() + Text.size() || Value < 0 || Value > 65535) {
    Reason =
        std::string(Option) + " takes a port from 0 to 65535, not \"" + std::string(Text) + "\"";
    return false;
  }
  Port = Value;
  return true;
}

// A time in seconds, 1 to 65535.
bool ParseSeconds(std::string_view Option, std::string_view Text, uint16_t& Seconds,
                  std::string& Reason) {
  int32_t Value = -1;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End != Text.data() + Text.size() || Value < 1 || Value > 65535) {
    Reason = std::string(Option) + " takes seconds from 1 to 65535, not \"" + std::string(Text) +
             "\"";
    return false;
  }
  Seconds = static_cast<uint16_t>(Value);
  return true;
}

// A count, 1 to 65535.
bool ParseCount(std::string_view Option, std::string_view Text, int32_t& Count,
                std::string& Reason) {
  uint16_t Value = 0;
  // The range is the same as for seconds, so that parser does the work; only its message, which
  // speaks of seconds, is replaced.
  if (!ParseSeconds(Option, Text, Value, Reason)) {
    Reason = std::string(Option) + " takes a number from 1 to 65535, not \"" + std::string(Text) +
             "\"";
    return false;
  }
  Count = Value;
  return true;
}

// Makes the folder and any missing parent private to the user; a reason when it cannot.
bool MakePrivateFolder(const std::string& Folder, std::string& Reason) {
  struct stat Info {};
  // An empty folder means the current one and needs no work. An existing folder is accepted as it
  // is, with its permissions unchanged.
  if (Folder.empty() || ::stat(Folder.c_str(), &Info) == 0) {
    if (Folder.empty() || S_ISDIR(Info.st_mode)) return true;
    Reason = Folder + " is not a folder";
    return false;
  }
  // For "/a/b/c" with only "/a" present, the call for "/a/b" comes first and creates it, then "c"
  // is made inside. A slash at position 0 ends the recursion, as the root exists.
  const std::size_t Slash = Folder.find_last_of('/', Folder.size() - 1);
  if (Slash != std::string::npos && Slash > 0 &&
      !MakePrivateFolder(Folder.substr(0, Slash), Reason))
    return false;
  // EEXIST is no failure: someone else may have made the folder since the stat above.
  if (::mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Reason = "cannot create the folder " + Folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// An address of this machine only: 127.0.0.0/8, ::1 or "localhost".
bool IsLoopbackAddress(std::string_view Address) {
  // Only "localhost" and literal addresses are recognized. Other host names are not looked up and
  // count as not loopback, even if they would resolve to this machine.
  const std::string Text(TrimBlanks(Address));
  if (CompareTextNoCase(Text, "localhost") == 0) return true;
  in_addr V4{};
  if (::inet_pton(AF_INET, Text.c_str(), &V4) == 1) return (ntohl(V4.s_addr) >> 24) == 127;
  in6_addr V6{};
  return ::inet_pton(AF_INET6, Text.c_str(), &V6) == 1 && IN6_IS_ADDR_LOOPBACK(&V6);
}

std::string ListenedAddress(const std::string& Address) {
  // An empty address means all interfaces, shown in the start line as 0.0.0.0.
  return Address.empty() ? std::string("0.0.0.0") : Address;
}

}  // namespace

std::string ServerUsage() {
  return "usage: cairn_server --config FILE.scf [--database NAME=DIR]... [--address A] "
         "[--port N] [--admin-address A] [--admin-port N] [--name NAME] [--encrypted-only] "
         "[--log FILE] [--dead-work-timeout SECONDS] [--idle-transaction-timeout SECONDS] "
         "[--login-timeout SECONDS] "
         "[--max-pending-connections N] [--max-pending-per-address N] [--exchange-folder DIR] "
         "[--max-log-size BYTES]";
}

// Fills CommandLine from the arguments and stops at the first one it cannot accept, with the
// explanation in Reason. On failure CommandLine may be partly filled and is not to be used.
bool ParseServerCommandLine(std::span<const std::string_view> Arguments,
                            TCairnServerCommandLine& CommandLine, std::string& Reason) {
  CommandLine = {};
  for (std::size_t I = 0; I < Arguments.size(); ++I) {
    const std::string_view Option = Arguments[I];
    if (Option == "--encrypted-only") {
      CommandLine.EncryptedOnly = true;
      continue;
    }
    // Known options are sorted out first, so a misspelt one at the end is reported as unknown and
    // not as lacking a value. A new option with a value must be added here as well as in the chain
    // below, whose last branch takes whatever is left as the log file.
    const bool TakesValue =
        Option == "--config" || Option == "--database" || Option == "--address" ||
        Option == "--port" || Option == "--admin-address" || Option == "--admin-port" ||
        Option == "--name" || Option == "--log" || Option == "--dead-work-timeout" ||
        Option == "--idle-transaction-timeout" || Option == "--login-timeout" || Option == "--max-pending-connections" ||
        Option == "--max-pending-per-address" || Option == "--exchange-folder" ||
        Option == "--max-log-size";
    if (!TakesValue) {
      // Anything on a command line can be read by every user of the machine.
      if (Option.find("password") != std::string_view::npos)
        Reason =
            "passwords are taken from CAIRN_CONFIG_PASSWORD, CAIRN_ENCRYPTION_PASSWORD and "
            "CAIRN_ADMIN_PASSWORD, never from the command line";
      else
        Reason = "unknown option \"" + std::string(Option) + "\"";
      return false;
    }
    if (I + 1 >= Arguments.size()) {
      Reason = std::string(Option) + " needs a value";
      return false;
    }
    // The next argument is taken as the value whatever it looks like, even if it starts with "--".
    const std::string_view Value = Arguments[++I];
    // Filled by the EngineText test in the middle of the chain. That test succeeds by letting
    // control fall through to the branches after it, so those that use Text must stay below it.
    std::string Text;
    if (Option == "--port") {
      if (!ParsePort(Option, Value, CommandLine.MainPort, Reason)) return false;
    } else if (Option == "--admin-port") {
      if (!ParsePort(Option, Value, CommandLine.AdminPort, Reason)) return false;
    } else if (Option == "--dead-work-timeout") {
      if (!ParseSeconds(Option, Value, CommandLine.Limits.DeadWorkTimeout, Reason)) return false;
    } else if (Option == "--idle-transaction-timeout") {
      if (!ParseSeconds(Option, Value, CommandLine.Limits.IdleTransactionTimeout, Reason))
        return false;
    } else if (Option == "--login-timeout") {
      if (!ParseSeconds(Option, Value, CommandLine.Limits.LoginTimeout, Reason)) return false;
    } else if (Option == "--max-pending-connections") {
      if (!ParseCount(Option, Value, CommandLine.Limits.MaxPendingConnections, Reason)) return false;
    } else if (Option == "--max-pending-per-address") {
      if (!ParseCount(Option, Value, CommandLine.Limits.MaxPendingPerAddress, Reason)) return false;
    } else if (!EngineText(Value, Text, Reason)) {
      return false;
    } else if (Option == "--config") {
      CommandLine.ConfigFileName = Text;
    } else if (Option == "--database") {
      // The split is at the first equals sign, so "Sales=/data/a=b" names the database "Sales"
      // with the directory "/data/a=b".
      const std::size_t Equals = Text.find('=');
      if (Equals == std::string::npos || TrimBlanks(Text.substr(0, Equals)).empty() ||
          TrimBlanks(Text.substr(Equals + 1)).empty()) {
        Reason = "--database takes NAME=DIR, not \"" + std::string(Value) + "\"";
        return false;
      }
      // The option may be repeated, and each pair is added to the list; most other options keep
      // only their last value.
      CommandLine.Databases.emplace_back(TrimBlanks(Text.substr(0, Equals)),
                                         TrimBlanks(Text.substr(Equals + 1)));
    } else if (Option == "--address") {
      CommandLine.MainAddress = Text;
    } else if (Option == "--admin-address") {
      CommandLine.AdminAddress = Text;
    } else if (Option == "--name") {
      CommandLine.Name = Text;
    } else if (Option == "--max-log-size") {
      int64_t Bytes = 0;
      // The number is parsed from the raw argument, and trailing characters such as the K in "64K"
      // make it invalid.
      const auto [End, Error] = std::from_chars(Value.data(), Value.data() + Value.size(), Bytes);
      if (Error != std::errc() || End != Value.data() + Value.size() || Bytes < 4096) {
        Reason = "--max-log-size takes bytes from 4096 on, not \"" + std::string(Value) + "\"";
        return false;
      }
      CommandLine.MaxLogSize = Bytes;
    } else if (Option == "--exchange-folder") {
      CommandLine.Limits.ExchangeFolder = Text;
    } else {
      CommandLine.LogFileName = Text;
    }
  }
  if (TrimBlanks(CommandLine.ConfigFileName).empty()) {
    Reason = "--config FILE.scf is required";
    return false;
  }
  return true;
}

TCairnServerPasswords ServerPasswordsFromEnvironment() {
  const auto Read = [](const char* Name) {
    // A variable that is not set and one that is empty give the same result, an empty password,
    // which Start treats as not given.
    const char* Value = std::getenv(Name);
    return Value == nullptr ? std::string() : Utf8ToAnsi(Value);
  };
  return {Read("CAIRN_CONFIG_PASSWORD"), Read("CAIRN_ENCRYPTION_PASSWORD"),
          Read("CAIRN_ADMIN_PASSWORD")};
}

TCairnServerProgram::TCairnServerProgram(TCairnEngineManager& Engine,
                                         TCairnServerCommandLine CommandLine,
                                         TCairnServerPasswords Passwords,
                                         TCairnServerLogStore::TEcho Echo)
    : FEngine(Engine),
      FCommandLine(std::move(CommandLine)),
      FPasswords(std::move(Passwords)),
      FEcho(std::move(Echo)) {}

TCairnServerProgram::~TCairnServerProgram() {
  try {
    // A destructor must not throw, so errors end here. Callers who want to know of a failed stop
    // call Stop themselves first.
    Stop();
  } catch (...) {
    // Stopping leaves nothing to undo.
  }
}

void TCairnServerProgram::Start() {
  // A configuration in a folder not made yet: the folder is made, private to the user, as the
  // configuration holds the users' passwords.
  std::string Folder = FCommandLine.ConfigFileName;
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  const std::size_t Slash = Folder.find_last_of('/');
  // "/d/c.scf" gives "/d"; for "/c.scf" the minimum length of 1 keeps the root "/"; a bare "c.scf"
  // gives an empty folder, which MakePrivateFolder accepts.
  Folder = Slash == std::string::npos ? std::string() : Folder.substr(0, std::max<std::size_t>(Slash, 1));
  if (std::string Reason; !MakePrivateFolder(Folder, Reason)) throw Exception(Reason);
  std::string LogFile = FCommandLine.LogFileName;
  if (LogFile.empty())
    LogFile = ChangeOrAppendExtension(FCommandLine.ConfigFileName, ConfigFileExtension, ".log");
  // The host comes before the engine is initialized so that it can record what happens during the
  // start. Without --log, its file gets the configuration's name with the extension ".log".
  FHost = std::make_unique<TCairnServerHost>(FEngine, LogFile);
  if (FEcho) FHost->LogStore().SetEcho(FEcho);
  FHost->LogStore().SetMaxSize(FCommandLine.MaxLogSize);

  TCairnServerOptions Options;
  if (!FPasswords.Admin.empty()) Options.DefaultAdminPassword = FPasswords.Admin;
  Options.ListenerFactory = SocketListenerFactory();
  Options.ServerFiles.push_back(LogFile);
  Options.Limits = FCommandLine.Limits;
  // The factory must be in place before Initialize makes the server: the casts to
  // TCairnServerManager further down rely on the server being of that type.
  InstallServerManagerFactory(FEngine, std::move(Options));
  // The built-in passwords are known to everyone: with one in force nobody but this machine
  // may reach the server.
  const bool BuiltInPassword = FPasswords.Admin.empty() || FPasswords.Encryption.empty();
  if (BuiltInPassword)
    for (auto [Address, Option] : {std::pair{&FCommandLine.MainAddress, "--address"},
                                   std::pair{&FCommandLine.AdminAddress, "--admin-address"}}) {
      // A blank address would mean all interfaces, so it becomes loopback here. The command line's
      // copy is changed in place, because Initialize below takes its addresses from there.
      if (TrimBlanks(*Address).empty())
        *Address = "127.0.0.1";
      else if (!IsLoopbackAddress(*Address))
        throw Exception(std::string(Option) + " " + *Address +
                        " needs both CAIRN_ADMIN_PASSWORD and CAIRN_ENCRYPTION_PASSWORD set");
    }
  FEngine.SetIsServer(true);
  // Set before Initialize, so that a start failing from here on is still undone by Stop, through
  // the destructor if nothing else.
  FStarted = true;
  FEngine.Initialize("cairn.lck", FCommandLine.Name, "Cairn Database Server",
                     FCommandLine.MainAddress, FCommandLine.MainPort, 10, FCommandLine.AdminAddress,
                     FCommandLine.AdminPort, 1, FCommandLine.EncryptedOnly, FPasswords.Encryption,
                     FCommandLine.ConfigFileName, FPasswords.Config);
  if (FEngine.ServerAdmin().Server() == nullptr) throw Exception("the engine made no server");
  // A run that ended without its stop (killed, the machine down) may have left tables half
  // written: each is recovered from its journal as it is opened for the first time.
  FRunMarker = ChangeOrAppendExtension(FCommandLine.ConfigFileName, ConfigFileExtension, ".run");
  // The test has to come before this run writes its own marker, or every start would look like one
  // after a crash.
  if (::access(FRunMarker.c_str(), F_OK) == 0)
    static_cast<TCairnServerManager*>(FEngine.ServerAdmin().Server())
        ->LogEvent(lcWarning, leServerStart,
                   "The server did not stop cleanly last time: every table is recovered from its "
                   "journal when it is first opened");
  // Only the marker's existence is tested at the next start; the process number in it is
  // information. Failing to create or write it does not stop the server.
  if (const int Marker = ::open(FRunMarker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      Marker >= 0) {
    const std::string Pid = std::to_string(::getpid()) + "\n";
    [[maybe_unused]] const ssize_t Written = ::write(Marker, Pid.data(), Pid.size());
    ::fsync(Marker);
    ::close(Marker);
  }
  if (BuiltInPassword)
    static_cast<TCairnServerManager*>(FEngine.ServerAdmin().Server())
        ->LogEvent(lcWarning, leConfiguration,
                   "A built-in password is in force: listening on loopback addresses only; set "
                   "CAIRN_ADMIN_PASSWORD and CAIRN_ENCRYPTION_PASSWORD to listen on others");
  // The databases are published before either listener is started, so the first client already
  // finds them.
  PublishDatabases();
  FEngine.ServerAdmin().StartAdminServer();
  FEngine.ServerAdmin().StartMainServer();
}

void TCairnServerProgram::PublishDatabases() {
  TCairnServerAdmin& Admin = FEngine.ServerAdmin();
  TCairnServerConfiguration& Config =
      static_cast<TCairnServerManager*>(Admin.Server())->Configuration();
  for (const auto& [Name, Directory] : FCommandLine.Databases) {
    std::string Description, Current;
    // A missing database is added, and one with another directory is changed but keeps its
    // description. Both paths are expanded before comparing, so two spellings of one place cause
    // no change. Databases in the configuration that the command line does not name are left
    // alone.
    if (!Config.GetDatabase(Name, Description, Current))
      Admin.AddServerDatabase(Name, {}, Directory);
    else if (CompareTextNoCase(ExpandServerPath(Current), ExpandServerPath(Directory)) != 0)
      Admin.ModifyServerDatabase(Name, Description, Directory);
  }
}

void TCairnServerProgram::Stop() {
  // Makes a second call, such as the destructor's after an explicit stop, do nothing. The flag is
  // cleared first, so a Reset that throws is not tried again.
  if (!FStarted) return;
  FStarted = false;
  // Freeing the server closes the main listener, then the administration listener, ends the
  // sessions and writes the configuration.
  FEngine.Reset();
  FEngine.SetIsServer(false);
  // Removed only after Reset has returned: if that throws, the marker stays and the next start
  // reports an unclean stop. The path is empty when Start failed before the marker step, so an
  // earlier run's marker is kept.
  if (!FRunMarker.empty()) ::unlink(FRunMarker.c_str());
}

std::string TCairnServerProgram::StartLine() const {
  auto* Server = static_cast<TCairnServerManager*>(FEngine.ServerAdmin().Server());
  if (Server == nullptr) return {};
  // The ports are asked of the server and not taken from the command line, so the line shows those
  // actually listened on.
  return std::string(ProgramName) + ": listening on " + ListenedAddress(Server->MainAddress()) +
         ":" + std::to_string(Server->ListeningMainPort()) + ", administration on " +
         ListenedAddress(Server->AdminAddress()) + ":" +
         std::to_string(Server->ListeningAdminPort());
}

// Runs the server until WaitForStop returns. The result is 2 for a bad command line, 1 when
// starting or stopping fails and 0 after a clean run.
int RunServerProgram(std::span<const std::string_view> Arguments,
                     const TCairnServerPasswords& Passwords,
                     const std::function<void()>& WaitForStop, std::ostream& Errors) {
  TCairnServerCommandLine CommandLine;
  std::string Reason;
  if (!ParseServerCommandLine(Arguments, CommandLine, Reason)) {
    Errors << ProgramName << ": " << Reason << "\n" << ServerUsage() << std::endl;
    return 2;
  }
  // Declared before Program so that it is destroyed after it: the echo uses this mutex by
  // reference and may still be called while the program's destructor stops the server.
  std::mutex EchoSection;
  TCairnServerProgram Program(GetEngineManager(), std::move(CommandLine), Passwords,
                              [&](std::string_view Line) {
                                std::lock_guard<std::mutex> Guard(EchoSection);
                                Errors << AnsiToUtf8(Line) << std::endl;
                              });
  try {
    Program.Start();
  } catch (const std::exception& E) {
    Errors << ProgramName << ": cannot start: " << AnsiToUtf8(E.what()) << std::endl;
    // Leaving here destroys Program, whose destructor undoes whatever part of the start had been
    // done.
    return 1;
  }
  {
    // The server is already running and may echo log lines from other threads, so this line takes
    // the same lock to avoid mixing with them.
    std::lock_guard<std::mutex> Guard(EchoSection);
    Errors << Program.StartLine() << std::endl;
  }
  WaitForStop();
  try {
    // Stopped explicitly, although the destructor would do it, because the destructor swallows
    // errors and here they can still be reported.
    Program.Stop();
  } catch (const std::exception& E) {
    Errors << ProgramName << ": stopping failed: " << AnsiToUtf8(E.what()) << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace cairn::server

// The host's log store and scheduled jobs.

#include "engine/server/server_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "engine/support/codepage.h"
#include "engine/support/date_time.h"
#include "engine/support/os_layer.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/server_admin.h"
#include "engine/server/server_log.h"

namespace cairn::server {

namespace {

using TPacked = std::array<uint8_t, TCairnLogRecord::RecordSize>;
constexpr auto RecordBytes = static_cast<off_t>(TCairnLogRecord::RecordSize);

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

bool WriteAllAt(int Descriptor, std::span<const uint8_t> Bytes, off_t Offset) {
  while (!Bytes.empty()) {
    const ssize_t Written = ::pwrite(Descriptor, Bytes.data(), Bytes.size(), Offset);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) return false;
    Bytes = Bytes.subspan(static_cast<std::size_t>(Written));
    Offset += Written;
  }
  return true;
}

bool ReadAllAt(int Descriptor, std::span<uint8_t> Bytes, off_t Offset) {
  while (!Bytes.empty()) {
    const ssize_t Got = ::pread(Descriptor, Bytes.data(), Bytes.size(), Offset);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) return false;
    Bytes = Bytes.subspan(static_cast<std::size_t>(Got));
    Offset += Got;
  }
  return true;
}

}  // namespace

// ---- The log store

TCairnServerLogStore::TCairnServerLogStore(TCairnEngineManager& Engine, std::string_view FileName)
    : FEngine(Engine), FFileName(FileName) {
  if (FFileName.empty()) return;
  const std::string Native = AnsiToUtf8(FFileName);
  FDescriptor = ::open(Native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  struct stat Status;
  if (FDescriptor < 0 || ::fstat(FDescriptor, &Status) != 0) {
    const uint16_t Code = FEngine.OSError();
    if (FDescriptor >= 0) ::close(FDescriptor);
    FEngine.RaiseError(Code, {.TableName = FFileName});
  }
  FCount = static_cast<int32_t>(Status.st_size / RecordBytes);
  if (Status.st_size % RecordBytes != 0 && ::ftruncate(FDescriptor, FCount * RecordBytes) != 0) {
    const uint16_t Code = FEngine.OSError();
    ::close(FDescriptor);
    FEngine.RaiseError(Code, {.TableName = FFileName});
  }
}

TCairnServerLogStore::~TCairnServerLogStore() {
  if (FDescriptor >= 0) ::close(FDescriptor);
}

void TCairnServerLogStore::SetEcho(TEcho Value) {
  std::lock_guard<std::mutex> Guard(FSection);
  FEcho = std::move(Value);
}

void TCairnServerLogStore::Append(const TCairnLogRecord& Record) {
  std::lock_guard<std::mutex> Guard(FSection);
  if (FEcho) FEcho(FormatLine(Record));
  if (FDescriptor < 0) {
    FMemory.push_back(Record);
    ++FCount;
    return;
  }
  TPacked Packed;
  Record.Pack(Packed);
  if (WriteAllAt(FDescriptor, Packed, FCount * RecordBytes)) {
    ++FCount;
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
  if (Number < 1 || Number > FCount) return {};
  if (FDescriptor < 0) return FMemory[static_cast<std::size_t>(Number - 1)];
  TPacked Packed{};
  if (!ReadAllAt(FDescriptor, Packed, (Number - 1) * RecordBytes)) return {};
  return TCairnLogRecord::Unpack(Packed);
}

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
    if (It != FJobs.end()) Job = It->second;
  }
  Completed = Job && Job();
}

// ---- The host

TCairnServerHost::TCairnServerHost(TCairnEngineManager& Engine, std::string_view LogFileName)
    : FEngine(Engine), FLogStore(Engine, LogFileName) {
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
  TCairnServerAdmin& Admin = FEngine.ServerAdmin();
  Admin.SetOnServerLogEvent({});
  Admin.SetOnServerLogCount({});
  Admin.SetOnServerLogRecord({});
  Admin.SetOnServerScheduledEvent({});
}

}  // namespace cairn::server

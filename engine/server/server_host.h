#pragma once
// The duties a process that runs the server takes on through the engine's server events: it
// stores the server's log (so the log requests answer counts and records) and it does the work
// of scheduled events.
//
// The log store keeps the records, in order, in a text file of its own (or in memory when it has
// no file name), one line each, and can echo each record as a line of text (the program writes
// them to its standard error). A line of the file is UTF-8 text, its columns separated by tabs:
// the time (to the millisecond), the category, the event, the text, the user, the address, the
// session, the request's code and name, the thread, the client's version, "encrypted" or
// "plain", and the server's version; a tab, line end or backslash inside a value is written as
// \t, \n, \r or \\. Record numbers run from 1 to the count; others give a zero-filled record.
//
// Thread contract: every operation of the store and of the job table may be called from any
// thread; each has its own lock. A job runs with no lock of the host held.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/server/server_config.h"
#include "engine/storage/server_services.h"
#include "engine/support/utils.h"

namespace cairn {
class TCairnEngineManager;
}

namespace cairn::server {

// The largest log file before it is moved aside for a new one.
inline constexpr int64_t DefaultMaxLogSize = int64_t{64} << 20;

class TCairnServerLogStore {
 public:
  using TEcho = std::function<void(std::string_view Line)>;

  // Opens (creating when missing, private to the user) the file of records; a torn line at its
  // end, left by a crash, is cut off, and a file of an older server's binary records is moved to
  // the name with ".1" added. Raises when the file cannot be opened.
  explicit TCairnServerLogStore(TCairnEngineManager& Engine, std::string_view FileName = {});
  ~TCairnServerLogStore();
  TCairnServerLogStore(const TCairnServerLogStore&) = delete;
  TCairnServerLogStore& operator=(const TCairnServerLogStore&) = delete;

  void SetEcho(TEcho Value);
  // The file grows to at most this many bytes: a record that would pass it first moves the file
  // to the name with ".1" added (replacing an older one), and the records start again from 1 in
  // a new file. Without a file the bound holds in memory, counting 416 bytes a record.
  void SetMaxSize(int64_t Bytes);
  // A record that cannot be stored is still echoed; the failure is echoed after it.
  void Append(const TCairnLogRecord& Record);
  int32_t Count() const;
  TCairnLogRecord Record(int32_t Number) const;

  // "2024-05-01 14:03:07 Warning: text" and, when a client is concerned, its user, address and
  // session.
  static std::string FormatLine(const TCairnLogRecord& Record);

 private:
  // Every this many lines the store knows where a line starts in the file.
  static constexpr int32_t LogMarkInterval = 64;

  // Counts the file's lines and marks their starts; false for a file that is no text.
  bool IndexFile();

  TCairnEngineManager& FEngine;
  std::string FFileName;
  int FDescriptor = -1;
  int64_t FMaxSize = DefaultMaxLogSize;
  mutable std::mutex FSection;
  int32_t FCount = 0;
  off_t FSize = 0;              // the bytes of the whole lines in the file
  std::vector<off_t> FMarks;    // the start of line 1, 1 + LogMarkInterval, ...
  std::vector<TCairnLogRecord> FMemory;  // without a file
  TEcho FEcho;
};

// The work behind scheduled events, by event name (ignoring case).
class TCairnScheduledJobs {
 public:
  // True when the job got its work done.
  using TJob = std::function<bool()>;

  // A second job of the same name replaces the first.
  void Add(std::string_view EventName, TJob Job);
  bool Contains(std::string_view EventName) const;
  // The engine's scheduled-event handler: runs the event's job and reports whether it
  // completed. An event without a job does not complete.
  void Run(std::string_view EventName, bool& Completed) const;

 private:
  mutable std::mutex FSection;
  std::map<std::string, TJob, TNameLess> FJobs;
};

// The host of one engine's server: installs the log store's and the jobs' handlers on the
// engine's server events, and removes them again when it goes. Make it before the engine starts
// as a server and free it after the engine stopped.
class TCairnServerHost {
 public:
  TCairnServerHost(TCairnEngineManager& Engine, std::string_view LogFileName);
  ~TCairnServerHost();
  TCairnServerHost(const TCairnServerHost&) = delete;
  TCairnServerHost& operator=(const TCairnServerHost&) = delete;

  TCairnServerLogStore& LogStore() { return FLogStore; }
  TCairnScheduledJobs& Jobs() { return FJobs; }

 private:
  TCairnEngineManager& FEngine;
  TCairnServerLogStore FLogStore;
  TCairnScheduledJobs FJobs;
};

// ---- The server program

// What the program's command line says:
//   cairn_server --config FILE.scf [--database NAME=DIR]... [--address A] [--port N]
//                [--admin-address A] [--admin-port N] [--name NAME] [--encrypted-only]
//                [--log FILE] [--dead-work-timeout SECONDS] [--idle-transaction-timeout SECONDS]
//                [--login-timeout SECONDS] [--max-pending-connections N] [--max-pending-per-address N]
//                [--exchange-folder DIR] [--max-log-size BYTES]
// Ports default to the engine's (12005, 12006), addresses to all; port 0 takes a free port.
struct TCairnServerCommandLine {
  std::string ConfigFileName;
  // Published at start, name and directory.
  std::vector<std::pair<std::string, std::string>> Databases;
  std::string MainAddress;
  int32_t MainPort = 12005;
  std::string AdminAddress;
  int32_t AdminPort = 12006;
  std::string Name = "DAZORO";
  bool EncryptedOnly = false;
  // Empty: the configuration file's name with the extension ".log".
  std::string LogFileName;
  // --max-log-size BYTES: the log file's bound (TCairnServerLogStore::SetMaxSize).
  int64_t MaxLogSize = DefaultMaxLogSize;
  // --dead-work-timeout, --idle-transaction-timeout, --login-timeout, --max-pending-connections,
  // --max-pending-per-address, --exchange-folder.
  TCairnServerLimits Limits;
};

// The arguments after the program's name. False with a one-line reason for a command line that
// is not right.
bool ParseServerCommandLine(std::span<const std::string_view> Arguments,
                            TCairnServerCommandLine& CommandLine, std::string& Reason);
// The usage line.
std::string ServerUsage();

// The secrets a server runs with. They come from the environment only (CAIRN_CONFIG_PASSWORD,
// CAIRN_ENCRYPTION_PASSWORD, CAIRN_ADMIN_PASSWORD), never from the command line, which others
// can read; an empty one means the built-in default.
struct TCairnServerPasswords {
  std::string Config;
  std::string Encryption;
  std::string Admin;
};
TCairnServerPasswords ServerPasswordsFromEnvironment();

// A server running in this process on the process's engine: its host, its configuration, its
// published databases and its two listeners.
class TCairnServerProgram {
 public:
  // Echo receives every log line (the program writes them to its standard error).
  TCairnServerProgram(TCairnEngineManager& Engine, TCairnServerCommandLine CommandLine,
                      TCairnServerPasswords Passwords, TCairnServerLogStore::TEcho Echo);
  // Stops what was started.
  ~TCairnServerProgram();
  TCairnServerProgram(const TCairnServerProgram&) = delete;
  TCairnServerProgram& operator=(const TCairnServerProgram&) = delete;

  // Starts the engine as a server (reading the configuration), publishes the databases, then
  // opens the administration listener and the main listener. Raises when any of it fails. With
  // the administrator's or the encryption password unset (a built-in one in force) both
  // listeners keep to loopback addresses: no address means 127.0.0.1 and any other address
  // raises; the log (echoed on standard error) says so.
  void Start();
  // Closes both listeners and stops the engine, which writes the configuration.
  void Stop();
  // "cairn_server: listening on A:N, administration on A:N" with the ports listened on.
  std::string StartLine() const;

 private:
  void PublishDatabases();

  TCairnEngineManager& FEngine;
  TCairnServerCommandLine FCommandLine;
  TCairnServerPasswords FPasswords;
  TCairnServerLogStore::TEcho FEcho;
  std::unique_ptr<TCairnServerHost> FHost;
  bool FStarted = false;
  // Beside the configuration while the server runs; removed by a clean stop, so that a start
  // that finds it knows the last run ended without one.
  std::string FRunMarker;
};

// The program: 2 for a bad command line, 1 when the server cannot start, 0 once WaitForStop
// returned and the server stopped; each failure with a one-line reason on Errors.
int RunServerProgram(std::span<const std::string_view> Arguments,
                     const TCairnServerPasswords& Passwords,
                     const std::function<void()>& WaitForStop, std::ostream& Errors);

}  // namespace cairn::server

/*
 * Decides from the command line whether the program keeps a log, opens it, and passes entries to
 * it. DecideLogSwitch only computes a switch and StartDiagnosticLog acts on it; until that has run
 * with an enabled switch GLogger is null and entries reach no sink. The logging functions all end
 * in Write, which also copies entries into memory while capturing is on, whether or not a logger
 * exists.
 */
#include "app/diagnostic_log.h"

#include <fcntl.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <sys/stat.h>
#include <unistd.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

std::shared_ptr<spdlog::logger> GLogger;
std::mutex GCaptureLock;
bool GCapture = false;
std::vector<std::string> GCaptured;
std::vector<std::string> GCapturedErrors;

std::string Upper(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result)
    if (C >= 'a' && C <= 'z') C = char(C - 32);
  return Result;
}

void Write(spdlog::level::level_enum Level, const std::string& Text) {
  {
    // The lock covers the capture lists and is released before the logger runs, so a slow sink
    // does not hold up a caller taking the captured lines.
    std::lock_guard Guard(GCaptureLock);
    if (GCapture) GCaptured.push_back(Text);
    if (GCapture && Level >= spdlog::level::err) GCapturedErrors.push_back(Text);
  }
  // The text is an argument of "{}" and not the format itself, so braces in a message are printed
  // as they stand.
  if (GLogger) GLogger->log(Level, "{}", Text);
}

}  // namespace

TLogSwitch DecideLogSwitch(const std::vector<std::string>& Arguments,
                           std::string_view ProgramFolder) {
  TLogSwitch Switch;
  if (Arguments.empty()) return Switch;
  Switch.Enabled = true;
  const std::string First = Upper(Arguments.front());
  // A first parameter "/CodeSite=File" becomes "/CODESITE=FILE" and selects the file; "/log" fails
  // the test and leaves the log on standard error.
  if (First.find("CODESITE") != std::string::npos && First.find("=FILE") != std::string::npos &&
      !ProgramFolder.empty()) {
    Switch.ToFile = true;
    Switch.FileName = std::string(ProgramFolder) + "Brondevalle.csl";
  }
  return Switch;
}

void StartDiagnosticLog(const TLogSwitch& Switch) {
  GLogger.reset();
  if (!Switch.Enabled) return;
  if (Switch.ToFile) {
    // The log may name clients and staff: readable by the user only, also when an older log
    // was left readable by others.
    const std::string::size_type Slash = Switch.FileName.find_last_of('/');
    if (Slash != std::string::npos && Slash > 0)
      ::mkdir(Switch.FileName.substr(0, Slash).c_str(), 0700);
    // The mode given to open counts only when the file is created, so fchmod sets it on an
    // existing log too. Both happen before the sink opens the file by name.
    const int Descriptor =
        ::open(Switch.FileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (Descriptor >= 0) {
      ::fchmod(Descriptor, 0600);
      ::close(Descriptor);
    }
  }
  if (Switch.ToFile)
    GLogger = std::make_shared<spdlog::logger>(
        "Brondevalle", std::make_shared<spdlog::sinks::basic_file_sink_mt>(Switch.FileName));
  else
    GLogger = std::make_shared<spdlog::logger>("Brondevalle",
                                               std::make_shared<spdlog::sinks::stderr_sink_mt>());
  GLogger->set_level(spdlog::level::trace);
  GLogger->flush_on(spdlog::level::trace);
}

bool DiagnosticLogEnabled() {
  return GLogger != nullptr;
}

void LogMessage(std::string_view Text) {
  Write(spdlog::level::info, std::string(Text));
}

void LogError(std::string_view Context, std::string_view Message) {
  Write(spdlog::level::err, std::string(Context) + ": " + std::string(Message));
}

// E must hold an exception, since rethrowing a null pointer is undefined. An EAbort is written at
// info level and so stays out of the captured errors.
void LogException(std::string_view Context, const std::exception_ptr& E) {
  try {
    std::rethrow_exception(E);
  } catch (const cairn::EAbort&) {
    Write(spdlog::level::info, std::string(Context) + ": EAbort");
  } catch (const cairn::ECairnEngineError& Error) {
    LogError(Context,
             "ECairnEngineError #" + std::to_string(Error.ErrorCode()) + " " + Error.what());
  } catch (const std::exception& Error) {
    LogError(Context, Error.what());
  } catch (...) {
    LogError(Context, "unknown exception");
  }
}

bool IsSensitiveName(std::string_view Name) {
  const std::string Text = Upper(Name);
  // The words are sought anywhere in the upper-cased name: "SOCIAL_SECURITY_NUMBER" is withheld
  // through "SECURITY", and "Shipping" through "PIN".
  static const char* const Words[] = {"PASSWORD", "PASSWD", "SSN",    "CARD", "CVV", "SECURITY",
                                      "KEY",      "SECRET", "EXPIRY", "CCV",  "PIN"};
  return std::any_of(std::begin(Words), std::end(Words),
                     [&](const char* W) { return Text.find(W) != std::string::npos; });
}

void LogValue(std::string_view Name, std::string_view Value) {
  Write(spdlog::level::debug,
        std::string(Name) + " = " + (IsSensitiveName(Name) ? "(withheld)" : std::string(Value)));
}

void SetLogCapture(bool Value) {
  std::lock_guard Guard(GCaptureLock);
  GCapture = Value;
  GCaptured.clear();
  GCapturedErrors.clear();
}

std::vector<std::string> TakeCapturedLog() {
  std::lock_guard Guard(GCaptureLock);
  std::vector<std::string> Result;
  Result.swap(GCaptured);
  return Result;
}

// An error line sits in both lists, and taking one list leaves the other as it was.
std::vector<std::string> TakeCapturedErrors() {
  std::lock_guard Guard(GCaptureLock);
  return std::exchange(GCapturedErrors, {});
}

}  // namespace bv

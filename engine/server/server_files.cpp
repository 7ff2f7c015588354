// The server's own files.

#include "engine/server/server_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/support/codepage.h"

namespace cairn::server {

namespace {

// Reads and replaces whole files for the server, turning engine names into native UTF-8 paths and
// system failures into engine errors that name the file. A read opens the file, takes its size
// from the open descriptor and loops until that many bytes have arrived. A replacement writes a
// temporary file beside the target, syncs and closes it, renames it over the target and then syncs
// the directory; that order is what makes the replacement crash-proof. Errors travel through
// errno, so cleanup steps preserve it until the engine error has been raised.
std::string NativeName(std::string_view FileName) {
  std::string Slashed(FileName);
  std::replace(Slashed.begin(), Slashed.end(), '\\', '/');
  return AnsiToUtf8(Slashed);
}

[[noreturn]] void RaiseFileError(TCairnEngineManager& Engine, std::string_view FileName) {
  const uint16_t Code = Engine.OSError();
  Engine.RaiseError(Code, {.TableName = std::string(FileName)});
}

// Closes the descriptor on every way out, keeping errno of the failure being reported.
class TDescriptor {
 public:
  explicit TDescriptor(int Value) : FValue(Value) {}
  ~TDescriptor() {
    const int Saved = errno;
    if (FValue >= 0) ::close(FValue);
    errno = Saved;
  }
  // A copy would close the same descriptor number twice, the second time perhaps hitting a file
  // opened since.
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FValue; }
  // Closes now and reports whether the close succeeded (a deferred write error shows here).
  bool Close() {
    // The field is cleared before closing, so the destructor does not close the number again even
    // when this close fails.
    const int Value = FValue;
    FValue = -1;
    return ::close(Value) == 0;
  }

 private:
  int FValue;
};

bool WriteAll(int Descriptor, std::span<const uint8_t> Bytes) {
  while (!Bytes.empty()) {
    const ssize_t Written = ::write(Descriptor, Bytes.data(), Bytes.size());
    if (Written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the bytes, so the loop goes on with the rest.
    Bytes = Bytes.subspan(static_cast<std::size_t>(Written));
  }
  return true;
}

void SyncDirectoryOf(const std::string& Native) {
  const std::size_t Cut = Native.rfind('/');
  // "conf/a.scf" gives "conf", "/a.scf" gives "/" and "a.scf" gives ".".
  const std::string Directory =
      Cut == std::string::npos ? "." : (Cut == 0 ? "/" : Native.substr(0, Cut));
  TDescriptor Folder(::open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The rename is done; a directory that cannot be synced only weakens crash safety.
  if (Folder.Get() >= 0) ::fsync(Folder.Get());
}

}  // namespace

bool ServerFileExists(std::string_view FileName) {
  struct stat Status;
  return !FileName.empty() && ::stat(NativeName(FileName).c_str(), &Status) == 0 &&
         S_ISREG(Status.st_mode);
}

std::vector<uint8_t> ReadServerFile(TCairnEngineManager& Engine, std::string_view FileName,
                                    std::size_t MaxSize) {
  TDescriptor File(::open(NativeName(FileName).c_str(), O_RDONLY | O_CLOEXEC));
  if (File.Get() < 0) RaiseFileError(Engine, FileName);
  struct stat Status;
  if (::fstat(File.Get(), &Status) != 0) RaiseFileError(Engine, FileName);
  // The negative test comes first, as the cast would turn a negative size into a huge one.
  if (Status.st_size < 0 || static_cast<uint64_t>(Status.st_size) > MaxSize)
    Engine.RaiseError(CAIRN_READERR, {.TableName = std::string(FileName)});
  std::vector<uint8_t> Bytes(static_cast<std::size_t>(Status.st_size));
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t Got = ::read(File.Get(), Bytes.data() + Done, Bytes.size() - Done);
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) RaiseFileError(Engine, FileName);
    if (Got == 0) break;  // shrank while being read: what was there is what we have
    Done += static_cast<std::size_t>(Got);
  }
  Bytes.resize(Done);
  return Bytes;
}

void ReplaceServerFile(TCairnEngineManager& Engine, std::string_view FileName,
                       std::span<const uint8_t> Bytes) {
  const std::string Native = NativeName(FileName);
  // The temporary name stays in the target's folder because rename cannot cross file systems.
  std::string Temporary = Native + ".XXXXXX";
  // mkstemp creates the file exclusively, private to the user.
  TDescriptor File(::mkstemp(Temporary.data()));
  if (File.Get() < 0) RaiseFileError(Engine, FileName);
  const bool Written = WriteAll(File.Get(), Bytes) && ::fsync(File.Get()) == 0 && File.Close() &&
                       ::rename(Temporary.c_str(), Native.c_str()) == 0;
  if (!Written) {
    // Removing the temporary file may change errno, which RaiseFileError still needs.
    const int Saved = errno;
    ::unlink(Temporary.c_str());
    errno = Saved;
    RaiseFileError(Engine, FileName);
  }
  SyncDirectoryOf(Native);
}

}  // namespace cairn::server

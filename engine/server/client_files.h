#pragma once
// A file a client names (an export, an import, a backup or a restore), opened on the server
// without a race: every component below a checked directory is opened from the one before, no
// symbolic link followed (a folder as a folder, the file as a regular file, created exclusively
// when new), and the work is done on the descriptor so got. The engine opens files by name, so it
// is given the descriptor's own name under /proc/self/fd, which the system resolves to the open
// file itself, however the path is changed meanwhile.
//
// Names are engine texts (Windows-1252); below the checked directory each component is matched
// without regard to case when it is not there as written, as the engine matches its own names.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cairn::server {

class TCairnClientFile {
 public:
  enum TUse : uint8_t {
    cuRead,   // an existing regular file
    cuWrite,  // a regular file replaced, or made when missing
  };
  // Why an open was refused when it did not come to a system error.
  enum TRefusal : uint8_t {
    crNone,
    crLink,        // a component or the file itself is a symbolic link
    crNotRegular,  // the file is a folder, a device, a pipe...
    crAmbiguous,   // a component matches two names that differ only in letter case
  };

  TCairnClientFile() = default;
  ~TCairnClientFile();
  TCairnClientFile(TCairnClientFile&& Other) noexcept;
  TCairnClientFile& operator=(TCairnClientFile&& Other) noexcept;
  TCairnClientFile(const TCairnClientFile&) = delete;
  TCairnClientFile& operator=(const TCairnClientFile&) = delete;

  // Opening goes in two steps, so that the folder is known before anything is made in it. Each
  // gives 0 when it succeeded; otherwise the errno of the failure, or -1 with Refusal set (and
  // the file is closed).
  // The folder Folders names below the directory Root (a native path, trusted: links in it are
  // followed), each an engine text.
  int OpenFolder(const std::string& Root, const std::vector<std::string>& Folders,
                 TRefusal& Refusal);
  // Then the file of that name in it, for the use.
  int OpenEntry(const std::string& Name, TUse Use, TRefusal& Refusal);

  bool IsOpen() const { return FFile >= 0; }
  // The name the engine opens the file by.
  const std::string& EngineName() const { return FEngineName; }
  // True when this open made the file.
  bool Created() const { return FCreated; }
  // The file's identity, to compare with other files.
  dev_t Device() const { return FDevice; }
  ino_t Inode() const { return FInode; }
  // Removes the file this open made, while its directory still holds it under its name (a
  // piece of work on it that failed leaves nothing behind).
  void RemoveCreated();

 private:
  void Close();
  // The result of a failed step: errno for crNone, else -1 with the refusal.
  int Fail(TRefusal Why, TRefusal& Refusal);
  // The native name of Part in the folder: as written when it is there so or missing, else the
  // one entry that is it without regard to case; false for two such.
  bool NativeEntry(const std::string& Part, std::string& Name) const;

  int FDirectory = -1;
  int FFile = -1;
  std::string FEntry;  // the file's native name in FDirectory
  std::string FEngineName;
  bool FCreated = false;
  dev_t FDevice = 0;
  ino_t FInode = 0;
};

}  // namespace cairn::server

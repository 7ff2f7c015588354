#pragma once
// A fresh temporary directory per test, removed with everything in it afterwards, and small
// test objects the storage tests share.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/support/base_object.h"

namespace cairn::testing {

// An object that says when it is freed, for the callback objects of sessions and databases.
struct TFreedFlag : TCairnBaseObject {
  explicit TFreedFlag(bool& Freed) : FFreed(Freed) {}
  ~TFreedFlag() override { FFreed = true; }
  bool& FFreed;
};

class TTempDirectory {
 public:
  TTempDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "cairn-storage-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = made;
  }
  ~TTempDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempDirectory(const TTempDirectory&) = delete;
  TTempDirectory& operator=(const TTempDirectory&) = delete;

  // The directory with a trailing "/".
  std::string Path() const { return FPath + "/"; }
  std::string File(const std::string& Name) const { return Path() + Name; }

  void WriteFile(const std::string& Name, const std::string& Bytes) const {
    std::ofstream out(File(Name), std::ios::binary);
    out << Bytes;
  }
  std::string ReadFile(const std::string& Name) const {
    std::ifstream in(File(Name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string FPath;
};

}  // namespace cairn::testing

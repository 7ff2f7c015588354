// Windows paths and masks on this system.

#include "engine/server/server_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/support/codepage.h"
#include "engine/support/os_layer.h"

namespace cairn::server {

namespace {

// Works on a copy, so the caller's text stays as it was, and on its own keeps doubled separators
// and ".." parts.
std::string Slashed(std::string_view Text) {
  std::string Result(Text);
  std::replace(Result.begin(), Result.end(), '\\', '/');
  return Result;
}

bool IsDriveLetter(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

}  // namespace

std::string WindowsToLinuxPath(std::string_view Path) {
  // The prefix needs a letter and a colon: "C:\data\x" loses two characters and becomes "/data/x",
  // while "1:x" passes through unchanged.
  if (Path.size() >= 2 && IsDriveLetter(Path[0]) && Path[1] == ':') {
    Path.remove_prefix(2);
    // "C:" alone and "C:data" both mean the drive's root here.
    if (Path.empty() || (Path[0] != '\\' && Path[0] != '/')) return "/" + Slashed(Path);
  }
  return Slashed(Path);
}

std::string ExpandServerPath(std::string_view Path) {
  std::string Linux = WindowsToLinuxPath(Path);
  if (Linux.empty()) return Linux;
  const bool TrailingSeparator = Linux.back() == '/';
  // Anchored before the split, because the segments below are views into Linux and a later
  // reassignment would leave them dangling.
  if (Linux.front() != '/') Linux = GetCurrentDirectoryPath() + "/" + Linux;

  std::vector<std::string_view> Segments;
  std::string_view Rest(Linux);
  // Takes one segment per pass; "/a/./b/../c/" pushes a and b, pops b at "..", then pushes c,
  // giving "/a/c/".
  while (!Rest.empty()) {
    const std::size_t Cut = Rest.find('/');
    const std::string_view Segment = Rest.substr(0, Cut);
    Rest = Cut == std::string_view::npos ? std::string_view() : Rest.substr(Cut + 1);
    if (Segment.empty() || Segment == ".") continue;
    if (Segment == "..") {
      if (!Segments.empty()) Segments.pop_back();  // above the root is the root
      continue;
    }
    Segments.push_back(Segment);
  }
  std::string Result;
  for (std::string_view Segment : Segments) {
    Result += '/';
    Result += Segment;
  }
  // With no segments left the result is the root itself, so it still needs its one separator.
  if (Result.empty() || TrailingSeparator) Result += '/';
  return Result;
}

bool ForceServerDirectories(std::string_view Path) {
  const std::string Expanded = ExpandServerPath(Path);
  if (Expanded.empty()) return false;
  if (OSDirectoryExists(Expanded)) return true;
  // Expanded is in the engine's code page, so it is converted to UTF-8 before the file system sees
  // it.
  const std::filesystem::path Native(AnsiToUtf8(Expanded));
  std::error_code Error;
  std::filesystem::create_directories(Native, Error);
  // The answer comes from this check and not from create_directories, which reports false when the
  // directory already exists, for example because another thread made it first.
  return std::filesystem::is_directory(Native, Error);
}

bool MatchesWindowsMask(std::string_view FileName, std::string_view Mask) {
  const std::string Name = Slashed(FileName);
  std::string Pattern = Slashed(Mask);
  // Windows takes "*.*" for every name, a dot or not.
  if (Pattern == "*.*" || Pattern.ends_with("/*.*")) Pattern.resize(Pattern.size() - 2);
  if (MatchesFileMask(Name, Pattern)) return true;
  return Pattern.starts_with("*/") && MatchesFileMask(Name, std::string_view(Pattern).substr(2));
}

}  // namespace cairn::server

#pragma once
// Windows path texts as the server meets them (stored in its configuration file, sent by
// administration clients, written by older servers) turned into paths of this system, and the
// Windows wildcard masks the server purges in-memory files with.
//
// Paths are engine texts (Windows-1252).

#include <string>
#include <string_view>

namespace cairn::server {

// "\" becomes "/"; a drive prefix ("C:") is dropped, so "C:\data\x" is "/data/x".
std::string WindowsToLinuxPath(std::string_view Path);

// The full path of WindowsToLinuxPath(Path): a relative path starts from the current directory,
// "." and ".." parts are resolved and doubled separators collapse; a trailing separator stays.
// An empty path stays empty.
std::string ExpandServerPath(std::string_view Path);

// True when the expanded path names a directory, creating it with any missing parents first.
bool ForceServerDirectories(std::string_view Path);

// Matches a file name with its path against a Windows mask, without regard to case: "\" and "/"
// separate alike, "*" is any run of characters and "?" one character, a last segment "*.*" takes
// every name with or without an extension, and a leading "*\" takes names without a folder too,
// so "*\*.*" takes every file.
bool MatchesWindowsMask(std::string_view FileName, std::string_view Mask);

}  // namespace cairn::server

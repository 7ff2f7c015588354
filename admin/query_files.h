#pragma once
// The query builder's text files and its run of a text: a ".sql" file is read only when it is
// of a query's size and holds text; a text runs when the signed-in user's rights allow each of
// its statements, executed when it changes data (by the line scan or by the engine), opened
// otherwise.

#include <cstdint>
#include <string>
#include <vector>

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;

// The largest query text read from a file.
inline constexpr int64_t MaxQueryFileSize = 1024 * 1024;
inline constexpr const char* QueryFileTooLargeText =
    "The file is too large to be a query text (at most 1 MB).";
inline constexpr const char* QueryFileNotTextText = "The file does not hold a query text.";

// The file's lines; none for a file that no longer exists. Raises the two texts above for a
// file too large or holding bytes no text holds (NUL and other control characters but TAB, CR,
// LF and FF).
std::vector<std::string> ReadQueryFile(const std::string& FileName);
// Writes the lines, each ended by CR LF; raises cairn::Exception when the file cannot be written.
void WriteQueryFile(const std::string& FileName, const std::vector<std::string>& Lines);

// Runs the text on Statement (closed first); answers whether a result was opened.
bool RunQueryText(TDataModule1& Module, cairn::TCairnQuery& Statement,
                  const std::vector<std::string>& Lines);

}  // namespace bv

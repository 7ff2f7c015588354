#pragma once
// The report archive (".raf"): a report as it was laid out and printed, kept in a file of ours so
// that it shows again exactly as it printed, page for page, whatever has changed in the data or
// the template since. It is a zip file: "format" names the kind and its version, "document.json"
// holds the pages with every item placed on them, the outline, the detail rows and the document
// information (texts in UTF-8), and "pictures/N" the pictures the pages show. The zip's checksums
// find a damaged file.

#include <string>

#include "app/report_document.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

// A file that is not a report archive of ours, a damaged one, or one of a later format version.
class EReportArchiveError : public cairn::Exception {
 public:
  using Exception::Exception;
};

inline constexpr std::string_view ReportArchiveFormat = "Brondevalle report archive";
inline constexpr int ReportArchiveVersion = 1;
// Larger members are refused, not read.
inline constexpr uint64_t MaximumArchiveMember = 256ull * 1024 * 1024;

// Replaces the file only once it is whole; raises cairn::Exception naming the file when it cannot
// be written.
void WriteReportArchive(const TReportDocument& Document, const std::string& FileName);
// Raises EReportArchiveError with the plain message "The file NAME cannot be shown: REASON."
TReportDocument ReadReportArchive(const std::string& FileName);

}  // namespace bv

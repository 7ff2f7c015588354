#pragma once
// A laid-out report written for other programs, besides its PDF: a rich-text document (RTF) of
// its pages, each text where it prints, and a spreadsheet (.xlsx) of its detail rows, a cell per
// column of the detail band, numbers as numbers and dates as dates. Each file carries the
// document information of the report's settings, and replaces an older file of its name only
// once it is whole: a file that cannot be written leaves nothing behind.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/report_document.h"

namespace bv {

// The file kinds a report is written to, besides the printer and the screen.
enum TReportFileKind : uint8_t { rfPDF, rfRTF, rfXLSX, rfArchive };

struct TReportFileType {
  TReportFileKind Kind;
  const char* Caption;    // "PDF file", ...
  const char* Extension;  // "pdf", ...
};
// In the order the dialogs offer them.
const std::vector<TReportFileType>& ReportFileTypes();
const TReportFileType& ReportFileType(TReportFileKind Kind);
// The kind a file name's extension names (letter case aside); PDF for any other.
TReportFileKind ReportFileKindOf(const std::string& FileName);

// The RTF text of the document (Windows-1252, CR LF between its lines).
std::string ReportRtf(const TReportDocument& Document);
// Raise cairn::Exception naming the file when it cannot be written.
void WriteReportRtf(const TReportDocument& Document, const std::string& FileName);
void WriteReportXlsx(const TReportDocument& Document, const std::string& FileName);

// Writes a file through Write, given a new file's name beside FileName; on success the new file
// takes FileName's place, on any failure it is removed and the error passed on. A folder that
// cannot take the file raises its message.
void WriteReportFileWhole(const std::string& FileName,
                          const std::function<void(const std::string& Staged)>& Write);

// "The report cannot be written to " + FileName + ": " + Reason.
std::string ReportNotWrittenText(const std::string& FileName, const std::string& Reason);

}  // namespace bv

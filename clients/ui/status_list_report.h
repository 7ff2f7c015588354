#pragma once
// The batch utilities' list report written as a PDF file (letter paper, quarter-inch margins),
// with the page number of the page count at the foot of each page.

#include <QString>
#include <string>
#include <vector>

namespace bv {

// Raises cairn::Exception when the file cannot be written.
void WriteReportPdf(const std::vector<std::string>& Lines, const QString& FileName);
// "Report.pdf" in the user's documents folder, as the reports' stored settings name it.
QString DefaultReportFile();

}  // namespace bv

#pragma once
// What report tests share: a report rendered to a PDF file through the report layer, the PDF's
// text as `pdftotext -layout` reads it and its page count, and the comparison of that text with
// a reference file in tests/<folder>/data/. A missing reference fails the test and is written
// with the text for review; a differing one fails and the text is written beside it
// ("<name>.actual").

#include <QByteArray>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {
class TPipelineRegistry;
class TReportPort;
}  // namespace bv

namespace bv::testing {

// Runs a reader of report files (poppler's tools, unrtf); its standard output, or nullopt with
// the failure reported.
std::optional<QByteArray> RunReportTool(const QString& Program, const QStringList& Arguments);

// Prints the port's template to PdfFile through the report layer's printer (the port's device
// is set to PDF); errors are passed on.
void RenderReportToPdf(TReportPort& Port, TPipelineRegistry* Registry, const std::string& PdfFile);

// The PDF's text with the blanks at the ends of lines dropped, pages separated by a form feed;
// "" (and a failure) when pdftotext cannot read it.
std::string PdfText(const std::string& PdfFile);
// The page count pdfinfo tells, -1 (and a failure) when it cannot read the file.
int PdfPageCount(const std::string& PdfFile);

// The bar codes drawn on a page (from 1) of the PDF, as the page reads at 300 dpi: each the
// widths of its bars and the spaces between them, first bar to last, in modules (the symbol's
// narrowest width), top to bottom. A bar code is a row of at least eight bars whose edges stay
// the same for at least 4 mm; text never does.
std::vector<std::vector<int>> PdfBarcodes(const std::string& PdfFile, int Page = 1);
// The same widths of the Code 128 symbol zint encodes for Data.
std::vector<int> Code128Modules(std::string_view Data);

// The program's source tree, for tests that read what its code spells.
std::string SourceDirectory();

// Folder: the test folder under tests/ ("app", "deliveries/ui"); Name: the reference's file name.
void ExpectMatchesReference(const std::string& Text, std::string_view Folder,
                            std::string_view Name);

}  // namespace bv::testing

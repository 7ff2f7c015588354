#pragma once
// Readers of the report files the program writes besides the PDF's text, for the report tests:
// the PDF's document information as pdfinfo tells it, an RTF file's text as unrtf reads it, and
// an .xlsx workbook read back from its zip and XML parts (libxlsxwriter only writes).

#include <map>
#include <string>
#include <vector>

namespace bv::testing {

// pdfinfo's "Key: value" lines ("Title", "Author", "Creator", "Pages" ...); empty (and a failure)
// when pdfinfo cannot read the file.
std::map<std::string, std::string> PdfInfo(const std::string& PdfFile);

// The left edge, in points from the page's left, of each word of the PDF that is Word, in page
// order (pdftotext's word boxes).
std::vector<double> PdfWordLefts(const std::string& PdfFile, const std::string& Word);

// The text unrtf reads from the file (its "TITLE:" and "AUTHOR:" lines among it); "" and a
// failure when unrtf cannot read it.
std::string RtfText(const std::string& RtfFile);

struct TXlsxCell {
  std::string Type;   // the cell's t attribute: "s" shared text, "n" or "" number, "b", "str"
  std::string Value;  // the text (shared strings resolved) or the number as written
  std::string NumberFormat;  // the format code of the cell's style ("General" without one)
  bool IsDate = false;       // the format is a date or time format
};

struct TXlsxWorkbook {
  std::map<std::string, std::string> Core;  // docProps/core.xml: "title", "subject", "creator"
  std::map<std::string, std::string> Custom;  // docProps/custom.xml: name to value
  std::vector<std::string> SheetNames;
  // The first sheet's rows from the first, each with its cells from column A (missing cells
  // empty).
  std::vector<std::vector<TXlsxCell>> Rows;
};

// Raises std::runtime_error when the file is not a workbook that can be read.
TXlsxWorkbook ReadXlsx(const std::string& FileName);

}  // namespace bv::testing

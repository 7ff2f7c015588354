#pragma once
// A grid's rows written out for other programs: delimited text (every field double-quoted),
// SYLK for spreadsheets, an HTML table and XML (every value a double-quoted attribute). Text is
// Windows-1252 as the engine holds it; the HTML page says so.

#include <string>
#include <string_view>
#include <vector>

namespace bv {

struct TGridExport {
  std::string Title;
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
};

std::string DelimitedText(const TGridExport& Grid, char Delimiter);
std::string SylkText(const TGridExport& Grid);
std::string HtmlText(const TGridExport& Grid);
// <Grid Title="..."><Columns><Column Name="..."/>...</Columns><Row><Field Name="..."
// Value="..."/>...</Row>...</Grid>
std::string XmlText(const TGridExport& Grid);

// By the export dialog's type letter: "H" HTML, "S" SYLK, "X" XML, "B" tab-delimited, any other
// comma-delimited. Raises cairn::Exception when the file cannot be written.
void WriteGridExport(const TGridExport& Grid, std::string_view TypeLetter,
                     const std::string& FileName);

}  // namespace bv

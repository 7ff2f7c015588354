/*
 * Renders a grid in memory as delimited text, SYLK, HTML or XML, each with its own escaping of
 * cell text. WriteGridExport picks the renderer by the type letter and opens the file only once
 * the whole text is built, so a failure while rendering leaves an existing file as it was.
 */
#include "app/grid_export.h"

#include <fstream>

#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

std::string GridQuotedCell(std::string_view Text) {
  std::string Result = "\"";
  for (const char C : Text) {
    // A quote within a cell is doubled, so the cell 5" pipe is written as "5"" pipe".
    if (C == '"') Result += '"';
    Result += C;
  }
  return Result + "\"";
}

std::string GridSylkCell(std::string_view Text) {
  // A semicolon is doubled inside a SYLK value; line breaks would end the record.
  std::string Result;
  for (const char C : Text) {
    if (C == ';') Result += ';';
    // Each character becomes one blank, so a CR LF pair leaves two.
    if (C == '\r' || C == '\n') {
      Result += ' ';
      continue;
    }
    // The K value stands between double quotes, which a quote in the text would end early; an
    // apostrophe takes its place.
    if (C == '"') {
      Result += "'";
      continue;
    }
    Result += C;
  }
  return Result;
}

std::string GridHtmlEscaped(std::string_view Text) {
  std::string Result;
  // Working on single characters keeps the ampersands added here from being escaped again.
  for (const char C : Text) {
    switch (C) {
      case '&':
        Result += "&amp;";
        break;
      case '<':
        Result += "&lt;";
        break;
      case '>':
        Result += "&gt;";
        break;
      // XmlText puts the result inside double-quoted attributes, so quotes must be escaped too.
      case '"':
        Result += "&quot;";
        break;
      default:
        Result += C;
    }
  }
  return Result;
}

}  // namespace

std::string DelimitedText(const TGridExport& Grid, char Delimiter) {
  std::string Out;
  const auto Line = [&](const std::vector<std::string>& Cells) {
    for (size_t I = 0; I < Cells.size(); ++I) {
      if (I > 0) Out += Delimiter;
      Out += GridQuotedCell(Cells[I]);
    }
    Out += "\r\n";
  };
  // The column names form the first line; rows are not padded, so a short row gives fewer fields.
  Line(Grid.Columns);
  for (const auto& Row : Grid.Rows) Line(Row);
  return Out;
}

std::string SylkText(const TGridExport& Grid) {
  std::string Out = "ID;PBrondevalle\r\n";
  const auto Row = [&](size_t Y, const std::vector<std::string>& Cells) {
    for (size_t X = 0; X < Cells.size(); ++X)
      Out += "C;Y" + std::to_string(Y) + ";X" + std::to_string(X + 1) + ";K\"" +
             GridSylkCell(Cells[X]) + "\"\r\n";
  };
  Row(1, Grid.Columns);
  // Y and X count from 1 and Y1 holds the column names, so the row at index 0 is written as Y2.
  for (size_t I = 0; I < Grid.Rows.size(); ++I) Row(I + 2, Grid.Rows[I]);
  return Out + "E\r\n";
}

std::string HtmlText(const TGridExport& Grid) {
  std::string Out =
      "<!DOCTYPE html>\r\n<html><head><meta charset=\"windows-1252\"><title>" +
      GridHtmlEscaped(Grid.Title) + "</title></head><body>\r\n<h1>" + GridHtmlEscaped(Grid.Title) +
      "</h1>\r\n<table border=\"1\">\r\n<tr>";
  for (const std::string& Column : Grid.Columns) Out += "<th>" + GridHtmlEscaped(Column) + "</th>";
  Out += "</tr>\r\n";
  for (size_t I = 0; I < Grid.Rows.size(); ++I) {
    Out += I % 2 ? "<tr style=\"background:#eef3f8\">" : "<tr>";
    for (const std::string& Cell : Grid.Rows[I]) Out += "<td>" + GridHtmlEscaped(Cell) + "</td>";
    Out += "</tr>\r\n";
  }
  return Out + "</table>\r\n</body></html>\r\n";
}

std::string XmlText(const TGridExport& Grid) {
  // Control characters other than tab and line breaks have no place in XML text.
  const auto Attribute = [](std::string_view Text) {
    // The unsigned cast keeps the bytes from 0x80 up, which are negative where char is signed and
    // would be dropped as control characters.
    std::string Clean;
    for (const char C : Text)
      if (static_cast<unsigned char>(C) >= 0x20 || C == '\t' || C == '\r' || C == '\n') Clean += C;
    return "\"" + GridHtmlEscaped(Clean) + "\"";
  };
  std::string Out =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<Grid Title=" + Attribute(Grid.Title) +
      ">\r\n<Columns>\r\n";
  for (const std::string& Column : Grid.Columns)
    Out += "<Column Name=" + Attribute(Column) + "/>\r\n";
  Out += "</Columns>\r\n";
  for (const auto& Row : Grid.Rows) {
    Out += "<Row>";
    // Cells beyond the last column are kept, under an empty name.
    for (size_t I = 0; I < Row.size(); ++I)
      Out += "<Field Name=" + Attribute(I < Grid.Columns.size() ? Grid.Columns[I] : "") +
             " Value=" + Attribute(Row[I]) + "/>";
    Out += "</Row>\r\n";
  }
  return Out + "</Grid>\r\n";
}

void WriteGridExport(const TGridExport& Grid, std::string_view TypeLetter,
                     const std::string& FileName) {
  std::string Text;
  if (TypeLetter == "H")
    Text = HtmlText(Grid);
  else if (TypeLetter == "S")
    Text = SylkText(Grid);
  else if (TypeLetter == "X")
    Text = XmlText(Grid);
  else
    Text = DelimitedText(Grid, TypeLetter == "B" ? '\t' : ',');
  // Binary mode keeps the CR LF pairs as built, on platforms that would translate line ends.
  std::ofstream File(FileName, std::ios::binary | std::ios::trunc);
  if (!File) throw cairn::Exception("Cannot write the file " + FileName);
  File << Text;
  // Flushing here brings out a write error, such as a full disk, that the destructor would
  // swallow.
  if (!File.flush()) throw cairn::Exception("Cannot write the file " + FileName);
}

}  // namespace bv

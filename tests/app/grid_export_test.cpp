/*
 * Checks how one small grid is turned into delimited text, SYLK, HTML and XML, and how a type
 * letter picks among those forms. The grid from SampleGrid holds quotes, a semicolon, an ampersand
 * and angle brackets, so each form has to apply its own escaping. The first three tests compare
 * the text functions with literal strings. The last one takes those same functions as its
 * reference and compares them with the bytes read back from a file.
 */
#include "app/grid_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QTemporaryDir>

namespace bv {
namespace {

TGridExport SampleGrid() {
  TGridExport Grid;
  Grid.Title = "Clients <all>";
  Grid.Columns = {"Person ID", "Last"};
  Grid.Rows = {{"1", "O'Brien \"Mae\""}, {"2", "Smith; & Co <b>"}};
  return Grid;
}

TEST(GridExport, DelimitedTextQuotesEveryField) {
  EXPECT_EQ(DelimitedText(SampleGrid(), ','),
            "\"Person ID\",\"Last\"\r\n\"1\",\"O'Brien \"\"Mae\"\"\"\r\n"
            "\"2\",\"Smith; & Co <b>\"\r\n");
  // The header is 20 characters: 11 for the quoted "Person ID", one tab, 6 for the quoted "Last"
  // and 2 for the line end.
  EXPECT_EQ(DelimitedText(SampleGrid(), '\t').substr(0, 20), "\"Person ID\"\t\"Last\"\r\n");
}

TEST(GridExport, SylkCellsAndHtmlRowsAreEscaped) {
  const std::string Sylk = SylkText(SampleGrid());
  EXPECT_EQ(Sylk.substr(0, 17), "ID;PBrondevalle\r\n");
  EXPECT_NE(Sylk.find("C;Y1;X1;K\"Person ID\"\r\n"), std::string::npos);
  // The header takes Y1, so the second data row is Y3. A semicolon separates SYLK fields, hence
  // the doubled one inside the value.
  EXPECT_NE(Sylk.find("C;Y3;X2;K\"Smith;; & Co <b>\"\r\n"), std::string::npos);
  EXPECT_EQ(Sylk.substr(Sylk.size() - 3), "E\r\n");
  const std::string Html = HtmlText(SampleGrid());
  EXPECT_NE(Html.find("<title>Clients &lt;all&gt;</title>"), std::string::npos);
  EXPECT_NE(Html.find("<th>Person ID</th><th>Last</th>"), std::string::npos);
  EXPECT_NE(Html.find("<td>O'Brien &quot;Mae&quot;</td>"), std::string::npos);
  EXPECT_NE(Html.find("<td>Smith; &amp; Co &lt;b&gt;</td>"), std::string::npos);
}

TEST(GridExport, XmlGivesEveryValueAsAQuotedAttribute) {
  TGridExport Grid = SampleGrid();
  Grid.Rows[1][1] += '\x01';  // a control character XML cannot hold
  // The added character leaves no trace in the expected text: it is dropped, neither replaced nor
  // refused.
  EXPECT_EQ(XmlText(Grid),
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
            "<Grid Title=\"Clients &lt;all&gt;\">\r\n<Columns>\r\n"
            "<Column Name=\"Person ID\"/>\r\n<Column Name=\"Last\"/>\r\n</Columns>\r\n"
            "<Row><Field Name=\"Person ID\" Value=\"1\"/>"
            "<Field Name=\"Last\" Value=\"O'Brien &quot;Mae&quot;\"/></Row>\r\n"
            "<Row><Field Name=\"Person ID\" Value=\"2\"/>"
            "<Field Name=\"Last\" Value=\"Smith; &amp; Co &lt;b&gt;\"/></Row>\r\n"
            "</Grid>\r\n");
}

TEST(GridExport, TheTypeLetterChoosesTheWriter) {
  QTemporaryDir Folder;
  const std::string File = Folder.path().toStdString() + "/out";
  const auto Read = [&File] {
    // Binary mode keeps the CR LF pairs as written.
    std::ifstream In(File, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
  };
  const TGridExport Grid = SampleGrid();
  // Every letter writes to the same path, so an exact match also shows that the previous text was
  // replaced.
  WriteGridExport(Grid, "H", File);
  EXPECT_EQ(Read(), HtmlText(Grid));
  WriteGridExport(Grid, "S", File);
  EXPECT_EQ(Read(), SylkText(Grid));
  WriteGridExport(Grid, "X", File);
  EXPECT_EQ(Read(), XmlText(Grid));
  WriteGridExport(Grid, "B", File);
  EXPECT_EQ(Read(), DelimitedText(Grid, '\t'));
  WriteGridExport(Grid, "T", File);
  EXPECT_EQ(Read(), DelimitedText(Grid, ','));
  EXPECT_THROW(WriteGridExport(Grid, "T", "/nonexistent/folder/out.csv"), std::exception);
}

}  // namespace
}  // namespace bv

/*
 * Checks the tab-separated merge file, from the cleaning of a single value up to whole files. Tabs
 * and line breaks inside a value would be taken for separators, so they become blanks before a
 * line is put together. The writer expects a header first, then rows of the same width, then a
 * close.
 */
#include "app/merge_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "engine/support/platform_exceptions.h"

namespace bv {
namespace {

std::string ReadFile(const std::string& FileName) {
  std::ifstream File(FileName, std::ios::binary);
  std::ostringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

TEST(MergeFile, FieldsTakeBlanksForTabsAndLineBreaks) {
  const struct {
    std::string Value, Field;
  } Cases[] = {
      {"plain", "plain"},
      {"a\tb", "a b"},
      {"line1\r\nline2", "line1  line2"},
      {"\n", " "},
      {"\"quoted\", kept", "\"quoted\", kept"},
      {std::string("caf\xE9"), std::string("caf\xE9")},  // Windows-1252 bytes pass as they are
      {"", ""},
  };
  // Quotes and commas pass unchanged, since the tab is the separator.
  for (const auto& C : Cases) EXPECT_EQ(MergeFieldText(C.Value), C.Field) << C.Value;
  EXPECT_EQ(MergeLineText({"a", "", "c\td"}), "a\t\tc d\r\n");
}

TEST(MergeFile, WritesHeaderAndRowsReplacingTheFile) {
  QTemporaryDir Dir;
  const std::string Name = Dir.filePath("merge.csv").toStdString();
  { std::ofstream(Name) << "an older and much longer file that must not survive\n"; }
  WriteMergeFile(Name, {"Name", "Note", "Balance"},
                 {{"Ann Lee", "two\r\nlines", "$12.50"}, {"Bo", "", "$0.00"}});
  EXPECT_EQ(ReadFile(Name),
            "Name\tNote\tBalance\r\nAnn Lee\ttwo  lines\t$12.50\r\nBo\t\t$0.00\r\n");
}

TEST(MergeFile, RefusesRowsThatDoNotMatchTheHeaderAndUnwritableFiles) {
  QTemporaryDir Dir;
  const std::string Name = Dir.filePath("m.txt").toStdString();
  TMergeFileWriter File(Name);
  EXPECT_EQ(ReadFile(Name), "");  // created empty before anything is written
  File.WriteHeader({"A", "B"});
  // The header has fixed the width at two columns, so a row of one is refused.
  EXPECT_THROW(File.WriteRow({"1"}), cairn::Exception);
  EXPECT_THROW(File.WriteHeader({"A"}), cairn::Exception);
  File.WriteRow({"1", "2"});
  // The refused calls count for nothing and leave no text behind.
  EXPECT_EQ(File.RowCount(), 1u);
  // Closing comes before the comparison so that the full text is in the file; after it, further
  // rows are refused.
  File.Close();
  EXPECT_EQ(ReadFile(Name), "A\tB\r\n1\t2\r\n");
  EXPECT_THROW(File.WriteRow({"3", "4"}), cairn::Exception);
  EXPECT_THROW(TMergeFileWriter(Dir.filePath("missing/m.txt").toStdString()), cairn::Exception);
}

}  // namespace
}  // namespace bv

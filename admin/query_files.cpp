/*
 * Moves query text between disk and a statement. Reading refuses a file by its size and then by
 * its bytes before splitting it into lines, while writing replaces the whole file. Running joins
 * the lines again and asks for the needed right before the statement is touched.
 */
#include "admin/query_files.h"

#include <filesystem>
#include <fstream>

#include "admin/statement_kinds.h"
#include "app/data_module1.h"
#include "engine/access/query.h"

namespace bv {

std::vector<std::string> ReadQueryFile(const std::string& FileName) {
  std::error_code Error;
  if (!std::filesystem::is_regular_file(FileName, Error)) return {};
  const auto Size = std::filesystem::file_size(FileName, Error);
  if (Error) throw cairn::Exception("The file " + FileName + " cannot be read.");
  if (Size > static_cast<uintmax_t>(MaxQueryFileSize))
    throw cairn::Exception(QueryFileTooLargeText);
  std::ifstream In(FileName, std::ios::binary);
  if (!In) throw cairn::Exception("The file " + FileName + " cannot be read.");
  std::string Text(static_cast<size_t>(Size), '\0');
  In.read(Text.data(), static_cast<std::streamsize>(Text.size()));
  // A file that shrank since it was measured leaves NUL filler at the end; without this cut the
  // check below would refuse it.
  Text.resize(static_cast<size_t>(In.gcount()));
  for (char C : Text) {
    // As a signed char, byte 0xE9 would be -23 and count as a control character; unsigned it is
    // 233 and passes.
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte < 32 && C != '\t' && C != '\r' && C != '\n' && C != '\f')
      throw cairn::Exception(QueryFileNotTextText);
  }
  return TextLines(Text);
}

void WriteQueryFile(const std::string& FileName, const std::vector<std::string>& Lines) {
  std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
  for (const std::string& Line : Lines) Out << Line << "\r\n";
  // Closing flushes the buffer, so the single test after it covers a failed open, write or flush.
  Out.close();
  if (!Out) throw cairn::Exception("The file " + FileName + " cannot be written.");
}

bool RunQueryText(TDataModule1& Module, cairn::TCairnQuery& Statement,
                  const std::vector<std::string>& Lines) {
  std::string Text;
  for (const std::string& Line : Lines) Text += Line + "\r\n";
  const TStatementKinds Kinds = PrepareStatementKinds(Module, Text);
  Module.RequireRight(Kinds.NeededRight());
  Statement.Close();
  Statement.SetSQLText(Text);
  if (ScanStatementLines(Lines).ChangesData || Kinds.ChangesData()) {
    Statement.ExecSQL();
    Statement.Close();
    return false;
  }
  Module.OpenQuery(Statement);
  return true;
}

}  // namespace bv

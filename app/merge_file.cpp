/*
 * Writes tab-separated merge files, one CRLF line per record. TMergeFileWriter takes the optional
 * header first, then the rows, then Close; WriteMergeFile runs that order in one call. The text
 * functions format in the same way without a file.
 */
#include "app/merge_file.h"

#include <cerrno>
#include <cstring>

#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

// Each tab, CR or LF in the value becomes one blank, since it would otherwise split the field or
// record: "a", CR, LF, "b" gives "a", two blanks, "b". Starting at Start leaves the separators
// already in Line alone.
void AppendField(std::string& Line, std::string_view Value) {
  const size_t Start = Line.size();
  Line.append(Value);
  for (size_t I = Start; I < Line.size(); ++I)
    if (Line[I] == '\t' || Line[I] == '\r' || Line[I] == '\n') Line[I] = ' ';
}

void AppendLine(std::string& Line, const std::vector<std::string>& Fields) {
  for (size_t I = 0; I < Fields.size(); ++I) {
    if (I > 0) Line += '\t';
    AppendField(Line, Fields[I]);
  }
  Line += "\r\n";
}

[[noreturn]] void RaiseWriteError(const std::string& FileName, int Error) {
  throw cairn::Exception("Cannot write the file " + FileName +
                         (Error != 0 ? ": " + std::string(std::strerror(Error)) : std::string()));
}

}  // namespace

std::string MergeFieldText(std::string_view Value) {
  std::string Result;
  AppendField(Result, Value);
  return Result;
}

std::string MergeLineText(const std::vector<std::string>& Fields) {
  std::string Line;
  AppendLine(Line, Fields);
  return Line;
}

TMergeFileWriter::TMergeFileWriter(std::string FileName) : FFileName(std::move(FileName)) {
  FFile = std::fopen(FFileName.c_str(), "wb");
  if (FFile == nullptr) RaiseWriteError(FFileName, errno);
}

// An error from fclose is lost here, so a caller that has to know whether the data was written
// must call Close.
TMergeFileWriter::~TMergeFileWriter() {
  if (FFile != nullptr) std::fclose(FFile);
}

void TMergeFileWriter::WriteHeader(const std::vector<std::string>& Names) {
  if (FHeader || FRows > 0)
    throw cairn::Exception("The names of a merge file come before its records");
  FHeader = true;
  FColumns = Names.size();
  WriteLine(Names);
}

void TMergeFileWriter::WriteRow(const std::vector<std::string>& Values) {
  // The count is checked only after a header; without one, rows may differ in length.
  if (FHeader && Values.size() != FColumns)
    throw cairn::Exception("A merge record has " + std::to_string(Values.size()) + " values for " +
                           std::to_string(FColumns) + " names");
  WriteLine(Values);
  ++FRows;
}

void TMergeFileWriter::WriteLine(const std::vector<std::string>& Fields) {
  if (FFile == nullptr) throw cairn::Exception("The merge file " + FFileName + " is closed");
  FLine.clear();
  AppendLine(FLine, Fields);
  if (std::fwrite(FLine.data(), 1, FLine.size(), FFile) != FLine.size())
    RaiseWriteError(FFileName, errno);
}

void TMergeFileWriter::Close() {
  if (FFile == nullptr) return;
  std::FILE* File = FFile;
  // Cleared before anything can throw, so neither a second Close nor the destructor closes the
  // file again.
  FFile = nullptr;
  const bool Failed = std::ferror(File) != 0;
  const int Error = errno;
  // fclose writes out what is still buffered, so a full disk may show up only here.
  if (std::fclose(File) != 0 || Failed) RaiseWriteError(FFileName, Failed ? Error : errno);
}

void WriteMergeFile(const std::string& FileName, const std::vector<std::string>& Header,
                    const std::vector<std::vector<std::string>>& Rows) {
  TMergeFileWriter File(FileName);
  File.WriteHeader(Header);
  for (const std::vector<std::string>& Row : Rows) File.WriteRow(Row);
  File.Close();
}

}  // namespace bv

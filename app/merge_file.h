#pragma once
// The data file of a word-processor mail merge: plain text in the engine's code page
// (Windows-1252), a first line of field names, then one line per record. Fields are separated by
// one TAB, a line ends in CR LF after its last field, and nothing is quoted: a TAB, CR or LF
// inside a value becomes a blank, so that a value can never split a record or shift its fields.
// An existing file is replaced.
//
//   TMergeFileWriter File(FileName);          // created empty (raises when it cannot be)
//   File.WriteHeader({"Name", "Balance"});
//   File.WriteRow({"Ann Lee", "$12.50"});     // as many values as the header has names
//   File.Close();                             // raises when the file could not be written

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The value as a merge field: TAB, CR and LF each become a blank.
std::string MergeFieldText(std::string_view Value);
// The fields joined by TAB, each as MergeFieldText, followed by CR LF.
std::string MergeLineText(const std::vector<std::string>& Fields);

class TMergeFileWriter {
 public:
  explicit TMergeFileWriter(std::string FileName);
  ~TMergeFileWriter();
  TMergeFileWriter(const TMergeFileWriter&) = delete;
  TMergeFileWriter& operator=(const TMergeFileWriter&) = delete;

  const std::string& FileName() const { return FFileName; }
  // The names line; written once, before any row.
  void WriteHeader(const std::vector<std::string>& Names);
  // A record line; once there is a header it must give one value per name.
  void WriteRow(const std::vector<std::string>& Values);
  // Records written so far (the header not counted).
  size_t RowCount() const { return FRows; }
  // Flushes and closes the file; a failed write raises here at the latest.
  void Close();

 private:
  void WriteLine(const std::vector<std::string>& Fields);
  std::string FFileName;
  std::FILE* FFile = nullptr;
  size_t FColumns = 0;
  size_t FRows = 0;
  bool FHeader = false;
  std::string FLine;
};

// The whole file at once: the header, then the rows.
void WriteMergeFile(const std::string& FileName, const std::vector<std::string>& Header,
                    const std::vector<std::vector<std::string>>& Rows);

}  // namespace bv

#pragma once
// A small ini file of our own with the platform's key rules: sections in brackets, one
// "Name=Value" per line, section and key names compared without regard to letter case, values
// kept byte for byte (Windows-1252 text, no quoting or escaping), the first of duplicate keys
// winning. Every write rewrites the file at once, as the platform's ini object does, so two
// windows that share a file never lose each other's keys.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv {

class TIniFile {
 public:
  explicit TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

  const std::string& FileName() const { return FFileName; }
  std::string ReadString(std::string_view Section, std::string_view Ident,
                         std::string_view Default) const;
  // Creates the file (and nothing above it) when missing. Raises when it cannot be written.
  void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);
  bool ValueExists(std::string_view Section, std::string_view Ident) const;
  void DeleteKey(std::string_view Section, std::string_view Ident);

  // The section's "Name=Value" entries in file order (the first of duplicate keys only).
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view Section) const;
  // Replaces the whole section by the entries, in one write; no entries removes it.
  void WriteSection(std::string_view Section,
                    const std::vector<std::pair<std::string, std::string>>& Values);

  // Files holding secrets are kept readable by their owner only (mode 0600), set on every write.
  void SetPrivate(bool Value) { FPrivate = Value; }
  // A file that several workstations write (in the data directory): every change reads, alters
  // and writes it while holding a lock on FileName + ".lck", so that no one's keys are lost.
  void SetShared(bool Value) { FShared = Value; }

 private:
  std::vector<std::string> Load() const;
  void Save(const std::vector<std::string>& Lines) const;
  // The line index of the key inside the section, or -1; SectionEnd gets the index after the
  // section's last line (-1 when the section is missing).
  static int FindKey(const std::vector<std::string>& Lines, std::string_view Section,
                     std::string_view Ident, int& SectionEnd);

  class TWriteLock;

  std::string FFileName;
  bool FPrivate = false;
  bool FShared = false;
};

}  // namespace bv

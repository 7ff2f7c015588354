/*
 * Reads and changes an ini file as a list of text lines. Nothing is cached: each read loads the
 * whole file, and each change loads it, edits the lines and saves them all, so sections that are
 * not edited keep their order. FindKey serves the methods that deal with a single key, while the
 * two section methods walk the lines themselves. A change takes TWriteLock before Load and holds
 * it until Save is done; reads take no lock.
 */
#include "app/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r'))
    Text.remove_suffix(1);
  return Text;
}

bool SameText(std::string_view A, std::string_view B) {
  return cairn::CompareTextNoCase(A, B) == 0;
}

// The section a "[Name]" line opens, or nothing for another line.
bool SectionOf(std::string_view Line, std::string_view& Name) {
  Line = Trim(Line);
  if (Line.size() < 2 || Line.front() != '[' || Line.back() != ']') return false;
  Name = Trim(Line.substr(1, Line.size() - 2));
  return true;
}

}  // namespace

// Held around a change of a shared file: an exclusive lock on the file's lock file.
class TIniFile::TWriteLock {
 public:
  explicit TWriteLock(const TIniFile& File) {
    if (!File.FShared) return;
    // The lock sits on a file of its own because Save renames a new file over the ini file; a lock
    // on the ini file would stay with the replaced one and not hold back the next writer.
    const std::string Name = File.FFileName + ".lck";
    FFd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (FFd < 0) throw cairn::Exception("Cannot write " + File.FFileName + ": " + std::strerror(errno));
    while (::flock(FFd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may change errno. The close is needed because the destructor does
      // not run when the constructor throws.
      const int Error = errno;
      ::close(FFd);
      throw cairn::Exception("Cannot write " + File.FFileName + ": " + std::strerror(Error));
    }
  }
  ~TWriteLock() {
    if (FFd >= 0) ::close(FFd);  // closing releases the lock
  }
  TWriteLock(const TWriteLock&) = delete;
  TWriteLock& operator=(const TWriteLock&) = delete;

 private:
  int FFd = -1;
};

// A missing file gives no lines, which lets a write create it. Line ends are stripped here and
// Save adds CRLF, so a file with bare LF ends is converted by its first change.
std::vector<std::string> TIniFile::Load() const {
  std::vector<std::string> Lines;
  std::ifstream In(FFileName, std::ios::binary);
  std::string Line;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(Line);
  }
  return Lines;
}

void TIniFile::Save(const std::vector<std::string>& Lines) const {
  std::string Text;
  for (const std::string& Line : Lines) Text += Line + "\r\n";
  // Written beside the file and renamed over it, so a failed write never leaves half a file.
  // A shared file's writers take turns under the lock, so they may share the temporary name.
  const std::string Temp = FFileName + ".tmp";
  const int Fd =
      ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, FPrivate ? 0600 : 0644);
  if (Fd < 0) throw cairn::Exception("Cannot write " + FFileName + ": " + std::strerror(errno));
  // The mode given to open counts only for a newly created file, so a leftover temporary file is
  // narrowed here before any text goes in.
  if (FPrivate) ::fchmod(Fd, 0600);
  size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (N <= 0) {
      ::close(Fd);
      ::unlink(Temp.c_str());
      throw cairn::Exception("Cannot write " + FFileName + ": " + std::strerror(errno));
    }
    Done += size_t(N);
  }
  ::close(Fd);
  if (::rename(Temp.c_str(), FFileName.c_str()) != 0) {
    ::unlink(Temp.c_str());
    throw cairn::Exception("Cannot write " + FFileName + ": " + std::strerror(errno));
  }
}

// Searches only the first section of that name and stops at the next section line. After a hit the
// loop goes on to find the section's end, which lies after its last line that is not blank: for
// "[A]", "x=1", "", "[B]" it is 2, so a new key lands above the blank line.
int TIniFile::FindKey(const std::vector<std::string>& Lines, std::string_view Section,
                      std::string_view Ident, int& SectionEnd) {
  SectionEnd = -1;
  bool Inside = false;
  int Found = -1;
  for (int I = 0; I < int(Lines.size()); ++I) {
    std::string_view Name;
    if (SectionOf(Lines[size_t(I)], Name)) {
      if (Inside) return Found;
      Inside = SameText(Name, Section);
      if (Inside) SectionEnd = I + 1;
      continue;
    }
    if (!Inside) continue;
    const std::string_view Line = Lines[size_t(I)];
    if (!Trim(Line).empty()) SectionEnd = I + 1;
    const size_t Eq = Line.find('=');
    if (Eq == std::string_view::npos || Found >= 0) continue;
    if (SameText(Trim(Line.substr(0, Eq)), Ident)) Found = I;
  }
  return Found;
}

// Default stands in for a missing key only; "x=" gives an empty text. The value starts after the
// first "=", so "x=a=b" gives "a=b", and blanks and tabs around it are dropped.
std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident,
                                 std::string_view Default) const {
  const std::vector<std::string> Lines = Load();
  int End = 0;
  const int At = FindKey(Lines, Section, Ident, End);
  if (At < 0) return std::string(Default);
  const std::string& Line = Lines[size_t(At)];
  return std::string(Trim(std::string_view(Line).substr(Line.find('=') + 1)));
}

bool TIniFile::ValueExists(std::string_view Section, std::string_view Ident) const {
  int End = 0;
  return FindKey(Load(), Section, Ident, End) >= 0;
}

void TIniFile::WriteString(std::string_view Section, std::string_view Ident,
                           std::string_view Value) {
  // Taken before Load: if two writers both loaded first, the later save would drop the other's
  // key.
  const TWriteLock Lock(*this);
  std::vector<std::string> Lines = Load();
  int End = 0;
  const int At = FindKey(Lines, Section, Ident, End);
  const std::string Entry = std::string(Ident) + "=" + std::string(Value);
  if (At >= 0) {
    Lines[size_t(At)] = Entry;
  } else if (End >= 0) {
    Lines.insert(Lines.begin() + End, Entry);
  } else {
    if (!Lines.empty() && !Trim(Lines.back()).empty()) Lines.emplace_back();
    Lines.push_back("[" + std::string(Section) + "]");
    Lines.push_back(Entry);
  }
  Save(Lines);
}

void TIniFile::DeleteKey(std::string_view Section, std::string_view Ident) {
  const TWriteLock Lock(*this);
  std::vector<std::string> Lines = Load();
  int End = 0;
  const int At = FindKey(Lines, Section, Ident, End);
  if (At < 0) return;
  Lines.erase(Lines.begin() + At);
  Save(Lines);
}

// Like FindKey, this reads only the first section of that name. Lines without "=" are left out.
std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(
    std::string_view Section) const {
  std::vector<std::pair<std::string, std::string>> Values;
  bool Inside = false;
  for (const std::string& Text : Load()) {
    std::string_view Name;
    if (SectionOf(Text, Name)) {
      if (Inside) break;
      Inside = SameText(Name, Section);
      continue;
    }
    const size_t Eq = Text.find('=');
    if (!Inside || Eq == std::string::npos) continue;
    const std::string Key(Trim(std::string_view(Text).substr(0, Eq)));
    bool Seen = false;
    for (const auto& Value : Values) Seen = Seen || SameText(Value.first, Key);
    if (!Seen) Values.emplace_back(Key, Trim(std::string_view(Text).substr(Eq + 1)));
  }
  return Values;
}

void TIniFile::WriteSection(std::string_view Section,
                            const std::vector<std::pair<std::string, std::string>>& Values) {
  const TWriteLock Lock(*this);
  std::vector<std::string> Lines = Load();
  // The section's old lines go, whole; the new ones take their place (or go at the end).
  std::vector<std::string> Kept;
  // The place in Kept where the first section of that name stood. Later ones are dropped too: with
  // "[A]", "x=1", "[B]", "y=2", "[A]", "z=3", writing A keeps "[B]" and "y=2" and sets InsertAt to
  // 0, so the new block goes above them.
  size_t InsertAt = std::string::npos;
  bool Inside = false;
  for (const std::string& Text : Lines) {
    std::string_view Name;
    if (SectionOf(Text, Name)) {
      Inside = SameText(Name, Section);
      if (Inside) {
        if (InsertAt == std::string::npos) InsertAt = Kept.size();
        continue;
      }
    }
    if (!Inside) Kept.push_back(Text);
  }
  std::vector<std::string> Block;
  if (!Values.empty()) {
    Block.push_back("[" + std::string(Section) + "]");
    for (const auto& [Key, Value] : Values) Block.push_back(Key + "=" + Value);
    Block.emplace_back();
  }
  if (InsertAt == std::string::npos) {
    if (!Kept.empty() && !Trim(Kept.back()).empty() && !Block.empty()) Kept.emplace_back();
    InsertAt = Kept.size();
  }
  Kept.insert(Kept.begin() + static_cast<std::ptrdiff_t>(InsertAt), Block.begin(), Block.end());
  Save(Kept);
}

}  // namespace bv

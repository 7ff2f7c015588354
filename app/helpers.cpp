/*
 * Gathers small routines that the windows share. A window's position travels through
 * TPositionRecord to one text per key in the ini file, and StrToInt checks each number on the way
 * back. OpenDocument asks DocumentRefusal first, and only then hands the target to the opener,
 * which is shared state behind a mutex. MakeDirectory works from the outermost missing parent
 * inwards.
 */
#include "app/helpers.h"

#include <sys/stat.h>

#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "app/ini_file.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

std::string TrimSpaces(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  return std::string(Text);
}

// A whole decimal number, or EConvertError as the platform's StrToInt raises.
int32_t StrToInt(std::string_view Text) {
  const std::string Clean = TrimSpaces(Text);
  size_t I = 0;
  if (I < Clean.size() && (Clean[I] == '-' || Clean[I] == '+')) ++I;
  // Refuses an empty text and a lone sign, which also makes sure that Clean[0] exists below.
  if (I == Clean.size())
    throw cairn::EConvertError("'" + std::string(Text) + "' is not a valid integer value");
  int64_t Value = 0;
  for (; I < Clean.size(); ++I) {
    // Testing the limit before each further digit keeps Value far inside 64 bits, however long the
    // text is.
    if (Clean[I] < '0' || Clean[I] > '9' || Value > 0x7fffffffLL)
      throw cairn::EConvertError("'" + std::string(Text) + "' is not a valid integer value");
    Value = Value * 10 + (Clean[I] - '0');
  }
  // The sign is applied before the range check, so "-2147483648" passes while "2147483648" is
  // refused.
  if (Clean[0] == '-') Value = -Value;
  if (Value > 0x7fffffffLL || Value < -0x80000000LL)
    throw cairn::EConvertError("'" + std::string(Text) + "' is not a valid integer value");
  return int32_t(Value);
}

constexpr std::string_view PositionsSection = "Form_Positions";

std::mutex GOpenerLock;
TDocumentOpener GOpener;

bool XdgOpen(const std::string& FileOrAddress) {
  // The target goes as one argument without a shell, so blanks and quotes in it need no escaping.
  // True means that xdg-open started, not that it showed the document.
  return QProcess::startDetached("xdg-open", {QString::fromStdString(FileOrAddress)});
}

}  // namespace

int32_t WinStateToInt(TWindowState State) {
  // A minimised window is stored as 0 and so comes back as a normal one.
  return State == wsMaximized ? 2 : 0;
}

TWindowState IntToWinState(int32_t Value) {
  return Value == 2 ? wsMaximized : wsNormal;
}

std::string PosRecToStr(const TPositionRecord& Position) {
  // The bounds of a maximised window are not stored; StrToPosRec gives them back as zeros.
  if (Position.State == 2) return "2";
  return std::to_string(Position.State) + " " + std::to_string(Position.Top) + " " +
         std::to_string(Position.Left) + " " + std::to_string(Position.Height) + " " +
         std::to_string(Position.Width);
}

TPositionRecord StrToPosRec(std::string_view Text) {
  TPositionRecord Position;
  if (Text.empty()) throw cairn::EConvertError("'' is not a valid integer value");
  Position.State = StrToInt(Text.substr(0, 1));
  if (Position.State == 2 && Text.size() == 1) return Position;
  // The four numbers stand after the first, second, third and fourth blank.
  int32_t* const Targets[] = {&Position.Top, &Position.Left, &Position.Height, &Position.Width};
  // "0 10 20 300 400" gives Top 10, Left 20, Height 300 and Width 400. The last number runs to the
  // end of the text, where Next is npos.
  size_t Blank = Text.find(' ');
  for (int32_t* Target : Targets) {
    if (Blank == std::string_view::npos)
      throw cairn::EConvertError("'" + std::string(Text) + "' is not a valid position");
    const size_t Next = Text.find(' ', Blank + 1);
    *Target = StrToInt(Text.substr(
        Blank + 1, Next == std::string_view::npos ? std::string_view::npos : Next - Blank - 1));
    Blank = Next;
  }
  return Position;
}

void SaveFormPos(const TPositionedWindow& Window, std::string_view Key,
                 const std::string& IniFileName) {
  TPositionRecord Position;
  Position.State = WinStateToInt(Window.WindowState());
  Position.Top = Window.Top();
  Position.Left = Window.Left();
  Position.Height = Window.Height();
  Position.Width = Window.Width();
  TIniFile(IniFileName).WriteString(PositionsSection, Key, PosRecToStr(Position));
}

void SetFormPos(TPositionedWindow& Window, std::string_view Key, const std::string& IniFileName) {
  const std::string Text = TIniFile(IniFileName).ReadString(PositionsSection, Key, "Default");
  if (Text == "Default") return;
  // The text is read in full before the window is touched, so a damaged one changes nothing.
  const TPositionRecord Position = StrToPosRec(Text);
  Window.SetWindowState(IntToWinState(Position.State));
  // A stored "2" carries zero bounds, and setting those would shrink the window to nothing.
  if (IntToWinState(Position.State) == wsMaximized) return;
  Window.SetBounds(Position.Left, Position.Top, Position.Width, Position.Height);
}

std::string GetDayAbbreviation(TDateTime Date) {
  static const char* const Names[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  // DayOfWeek counts from 1 for Sunday, the table from 0.
  return Names[cairn::DayOfWeek(Date) - 1];
}

std::string GetDayName(TDateTime Date) {
  static const char* const Names[] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                      "THURSDAY", "FRIDAY", "SATURDAY"};
  return Names[cairn::DayOfWeek(Date) - 1];
}

std::string GetCodeInBrackets(std::string_view Entry) {
  // "Lunch [HOT]" gives the slice "HOT]", cut to "HOT" at the bracket; "[AB~C]" gives "AB~C", cut
  // to "AB" at the tilde. An entry without "[" is read from its first four characters.
  const size_t Open = Entry.find('[');
  std::string Code =
      TrimSpaces(Open == std::string_view::npos ? Entry.substr(0, 4) : Entry.substr(Open + 1, 4));
  if (Code.find('~') != std::string::npos && Code.size() > 1)
    Code = TrimSpaces(std::string_view(Code).substr(0, Code.find('~')));
  if (Code.find(']') != std::string::npos && Code.size() > 1)
    Code = TrimSpaces(std::string_view(Code).substr(0, Code.find(']')));
  return Code;
}

int32_t ExtractServiceID(std::string_view Text, TServiceIDReading Reading) {
  const size_t Bracket = Text.find('[');
  if (Bracket == std::string_view::npos && Reading == srAfterBracket) return 0;
  const size_t From = Bracket == std::string_view::npos ? 0 : Bracket + 1;
  // For "Meals on Wheels [12]" the slice is "12]", and the cut below leaves "12".
  std::string_view Code = cairn::TrimBlanks(Text.substr(std::min(From, Text.size()), 3));
  if (const size_t Close = Code.find(']'); Close != std::string_view::npos && Code.size() > 1)
    Code = cairn::TrimBlanks(Code.substr(0, Close));
  // At most three digits: the number cannot overflow.
  int32_t Number = 0;
  size_t I = 0;
  // Reading stops at the first character that is no digit, so "4a" gives 4.
  for (; I < Code.size() && std::isdigit(static_cast<unsigned char>(Code[I])); ++I)
    Number = Number * 10 + (Code[I] - '0');
  return I == 0 ? 0 : Number;
}

bool ShouldOngoingDeliveryOccur(std::string_view WeekType, TDateTime Date) {
  if (WeekType.empty() || WeekType == " ") WeekType = "A";
  if (WeekType == "A") return true;
  const int64_t Day = int64_t(std::floor(Date));
  if (WeekType == "E" || WeekType == "O") {
    // Weeks run Monday to Sunday; week 0 is the week of Monday 1 January 1900 (day 2).
    const int64_t Week = int64_t(std::floor(double(Day - 2) / 7.0));
    // Day 8, a Sunday, is still in week 0 and day 9 opens week 1. Comparing the remainder with 0
    // also suits weeks before 1900, where an odd week leaves -1.
    const bool Even = Week % 2 == 0;
    return WeekType == "E" ? Even : !Even;
  }
  const int32_t Wanted = StrToInt(WeekType);
  int32_t Year = 0, Month = 0, DayOfMonth = 0;
  cairn::DecodeDate(Date, Year, Month, DayOfMonth);
  // Days 1 to 7 hold the first of each weekday, 8 to 14 the second: the 15th gives 14 / 7 + 1 = 3.
  return (DayOfMonth - 1) / 7 + 1 == Wanted;
}

std::string DocumentRefusal(std::string_view FileOrAddress) {
  const QString Text = QString::fromStdString(std::string(FileOrAddress)).trimmed();
  if (Text.isEmpty()) return "No document was named.";
  QString Path = Text;
  const QUrl Url(Text, QUrl::StrictMode);
  const QString Scheme = Url.scheme().toLower();
  // A one-letter scheme is a drive letter of a path written the Windows way.
  if (Url.isValid() && Scheme.size() > 1) {
    // These addresses name nothing on the disk, so the file checks below do not apply.
    if (Scheme == "http" || Scheme == "https" || Scheme == "mailto") return "";
    if (Scheme != "file") return "Only web, mail and file addresses are opened.";
    // A file address becomes a plain path and then passes the same checks as one.
    Path = Url.toLocalFile();
  }
  const QFileInfo Info(Path);
  if (!Info.exists()) return "The file " + Path.toStdString() + " does not exist.";
  // Folders are accepted before the suffix test, so one named "tools.sh" still opens.
  if (Info.isDir()) return "";
  static const QStringList ProgramSuffixes = {
      "exe",      "com",     "bat", "cmd", "scr", "msi", "pif",  "vbs", "vbe",
      "js",       "jse",     "wsf", "ps1", "lnk", "sh",  "bash", "run", "bin",
      "appimage", "desktop", "jar", "py",  "pl",  "rb",  "elf",  "so",  "out"};
  // The suffix is what follows the last dot, so "report.pdf.exe" counts as "exe".
  if (ProgramSuffixes.contains(Info.suffix().toLower()))
    return Path.toStdString() + " is a program and is not opened.";
  // A program may have no telling suffix, so the type that Qt finds from name and content is
  // tested as well; inherits also catches types derived from the listed ones.
  const QMimeType Type = QMimeDatabase().mimeTypeForFile(Info);
  static const QStringList ProgramTypes = {
      "application/x-executable",   "application/x-sharedlib",         "application/x-shellscript",
      "application/x-desktop",      "application/x-ms-dos-executable", "application/x-msdownload",
      "application/x-java-archive", "application/x-pie-executable"};
  for (const QString& Program : ProgramTypes)
    if (Type.inherits(Program)) return Path.toStdString() + " is a program and is not opened.";
  return "";
}

void SetDocumentOpener(TDocumentOpener Opener) {
  std::lock_guard Guard(GOpenerLock);
  GOpener = std::move(Opener);
}

void OpenDocument(std::string_view FileOrAddress) {
  const std::string Refusal = DocumentRefusal(FileOrAddress);
  if (!Refusal.empty()) throw cairn::Exception(Refusal);
  TDocumentOpener Opener;
  {
    std::lock_guard Guard(GOpenerLock);
    // The opener is copied under the lock and called after it is released, so it may take its time
    // or call SetDocumentOpener without a deadlock.
    Opener = GOpener;
  }
  const std::string Target(FileOrAddress);
  if (!(Opener ? Opener(Target) : XdgOpen(Target)))
    throw cairn::Exception("The system could not open " + Target + ".");
}

namespace {
// 0 when the folder is there or made, else the system's error number.
int MakeDirectoryError(const std::string& Folder, mode_t Mode) {
  struct stat Info {};
  // stat follows links, so a link to a folder counts as the folder; anything else of that name
  // gives ENOTDIR.
  if (::stat(Folder.c_str(), &Info) == 0) return S_ISDIR(Info.st_mode) ? 0 : ENOTDIR;
  std::string Parent = Folder;
  while (Parent.size() > 1 && Parent.back() == '/') Parent.pop_back();
  // For "/a/b/" the trailing slash is gone by now and "/a" is made first. The recursion ends at a
  // folder that exists, at the root or at a name without a slash.
  const std::size_t Slash = Parent.find_last_of('/');
  if (Slash != std::string::npos && Slash > 0) {
    Parent.resize(Slash);
    if (const int Error = MakeDirectoryError(Parent, Mode); Error != 0) return Error;
  }
  // Another process may make the folder between stat and mkdir, so EEXIST counts as success.
  return ::mkdir(Folder.c_str(), Mode) == 0 || errno == EEXIST ? 0 : errno;
}
}  // namespace

void MakeDirectory(const std::string& Folder, unsigned Mode) {
  if (Folder.empty()) return;
  if (const int Error = MakeDirectoryError(Folder, mode_t(Mode)); Error != 0)
    throw cairn::Exception("Cannot create directory " + Folder + ": " + std::strerror(Error));
}

}  // namespace bv

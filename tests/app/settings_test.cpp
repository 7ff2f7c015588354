/*
 * Checks ini file access, the workstation settings stored through it and the diagnostic log,
 * mostly against real files in a temporary folder. The ini and settings tests write through the
 * class, then compare what it reads back with the bytes, existence or mode of the file on disk.
 * The log tests turn arguments into a switch with DecideLogSwitch and hand it to
 * StartDiagnosticLog. They start the log again with an empty switch before reading the file,
 * because logging is shared by the whole process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/workstation_settings.h"

namespace bv {
namespace {

// Opens without text mode, so "\r\n" reaches the caller unchanged and the tests can compare exact
// line ends.
std::string ReadAll(const std::string& Path) {
  QFile File(QString::fromStdString(Path));
  File.open(QIODevice::ReadOnly);
  return File.readAll().toStdString();
}

TEST(IniFile, KeyRulesOfThePlatform) {
  QTemporaryDir Dir;
  const std::string Path = Dir.path().toStdString() + "/test.ini";
  QFile File(QString::fromStdString(Path));
  File.open(QIODevice::WriteOnly);
  // "Main" and "main" differ only in case, so they are duplicates to a lookup that ignores case,
  // and "Key" has spaces around both name and value.
  File.write(
      "[Form_Positions]\r\nMain=0 1 2 3 4\r\nmain=second\r\n\r\n[Other]\r\nKey = spaced \r\n");
  File.close();
  TIniFile Ini(Path);
  EXPECT_EQ(Ini.ReadString("form_positions", "MAIN", "?"), "0 1 2 3 4") << "first key wins";
  EXPECT_EQ(Ini.ReadString("Other", "key", "?"), "spaced");
  EXPECT_EQ(Ini.ReadString("Other", "Missing", "Default"), "Default");
  EXPECT_EQ(Ini.ReadString("Missing", "Key", ""), "");

  // Only the first of the two duplicates is replaced, and the section header keeps its original
  // spelling even though another case is used here.
  Ini.WriteString("FORM_POSITIONS", "Main", "2");
  Ini.WriteString("Form_Positions", "PDFViewer", "0 5 6 7 8");
  // The value itself holds "=", so a line has to be split at its first "=" to read back "b=c".
  Ini.WriteString("New", "A", "b=c");
  EXPECT_EQ(Ini.ReadString("Form_Positions", "Main", ""), "2");
  EXPECT_EQ(Ini.ReadString("Form_Positions", "PDFViewer", ""), "0 5 6 7 8");
  EXPECT_EQ(Ini.ReadString("Other", "Key", ""), "spaced") << "other sections are kept";
  EXPECT_EQ(Ini.ReadString("New", "A", ""), "b=c");
  // A new key goes after the last key of its section, before the blank line, and the untouched
  // line "Key = spaced " keeps its spaces.
  EXPECT_EQ(ReadAll(Path),
            "[Form_Positions]\r\nMain=2\r\nmain=second\r\nPDFViewer=0 5 6 7 8\r\n\r\n[Other]\r\n"
            "Key = spaced \r\n\r\n[New]\r\nA=b=c\r\n");
  // Deleting removes one duplicate only: "Main=2" goes, and the lookup then finds "main=second".
  Ini.DeleteKey("Form_Positions", "Main");
  EXPECT_EQ(Ini.ReadString("Form_Positions", "Main", ""), "second");
}

TEST(WorkstationSettings, EachSettingIsAKeyWithTheValueBrondevalle4) {
  QTemporaryDir Dir;
  // The "config" folder does not exist yet, so the first write has to create it along with the
  // file.
  const std::string Path = Dir.path().toStdString() + "/config/Brondevalle4.ini";
  TWorkstationSettings Settings(Path);
  EXPECT_EQ(Settings.Setting("Mode"), "") << "nothing is created by reading";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path)));
  Settings.SetSetting("Mode", "F");
  Settings.SetSetting("Alias", "/srv/data");
  Settings.SetCairnAlias("Vantrelle", "/srv/temp");
  EXPECT_EQ(Settings.GetRegString("Mode", "Brondevalle4"), "F");
  EXPECT_EQ(Settings.GetRegString("Mode", "Other"), "");
  EXPECT_EQ(Settings.CairnAlias("Vantrelle"), "/srv/temp");
  // A second TIniFile reads from disk, which shows the layout: the setting's name ends the section
  // path, and the key is the same for each setting.
  EXPECT_EQ(TIniFile(Path).ReadString("Software\\Brondevalle4\\Alias", "Brondevalle4", ""),
            "/srv/data");
}

TEST(WorkstationSettings, TheFileWithTheServerAccountIsTheOwnersOnly) {
  QTemporaryDir Dir;
  const std::string Path = Dir.path().toStdString() + "/Brondevalle4.ini";
  TWorkstationSettings Settings(Path);
  Settings.SetRemoteAccount("clerk", "s3cret-pass");
  struct stat Info {};
  ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
  // The mask drops the file type bits, leaving 0600: read and write for the owner, nothing for
  // group or others.
  EXPECT_EQ(Info.st_mode & 0777, 0600u);
  EXPECT_EQ(Settings.RemoteUser(), "clerk");
  EXPECT_EQ(Settings.RemotePassword(), "s3cret-pass");
}

TEST(DiagnosticLog, FirstParameterSwitchesIt) {
  // Only the first argument counts, in any letter case. "=FILE" switches the log on but not to a
  // file, and "CODESITE=FILE" in second place has no effect on the destination.
  const struct {
    std::vector<std::string> Args;
    bool Enabled;
    bool ToFile;
  } Cases[] = {{{}, false, false},
               {{"anything"}, true, false},
               {{"codesite"}, true, false},
               {{"/codesite=file"}, true, true},
               {{"CodeSite=File"}, true, true},
               {{"=FILE"}, true, false},
               {{"x", "CODESITE=FILE"}, true, false}};
  for (const auto& Case : Cases) {
    const TLogSwitch Switch = DecideLogSwitch(Case.Args, "/home/u/.local/share/Brondevalle/");
    EXPECT_EQ(Switch.Enabled, Case.Enabled) << ::testing::PrintToString(Case.Args);
    EXPECT_EQ(Switch.ToFile, Case.ToFile) << ::testing::PrintToString(Case.Args);
    if (Case.ToFile) EXPECT_EQ(Switch.FileName, "/home/u/.local/share/Brondevalle/Brondevalle.csl");
  }
}

TEST(DiagnosticLog, FileGetsEntriesButNeverSecrets) {
  QTemporaryDir Dir;
  const std::string Folder = Dir.path().toStdString() + "/";
  StartDiagnosticLog(DecideLogSwitch({"CODESITE=FILE"}, Folder));
  LogMessage("Creating Data Module 1");
  LogValue("Remote Password", "s3cret-pass");
  LogValue("SOCIAL_SECURITY_NUMBER", "123-45-6789");
  LogValue("CARD_NUMBER", "4111111111111111");
  LogValue("Mode", "F");
  // An empty switch turns logging off, so the entries can be read from a log no longer in use.
  StartDiagnosticLog({});
  const std::string Text = ReadAll(Folder + "Brondevalle.csl");
  EXPECT_NE(Text.find("Creating Data Module 1"), std::string::npos);
  EXPECT_NE(Text.find("Mode = F"), std::string::npos);
  for (const char* Secret : {"s3cret-pass", "123-45-6789", "4111111111111111"})
    EXPECT_EQ(Text.find(Secret), std::string::npos) << Secret;
  EXPECT_FALSE(DiagnosticLogEnabled());
  // Comparing the whole set, not single bits, also fails if any group, other or execute permission
  // is present.
  EXPECT_EQ(QFile::permissions(QString::fromStdString(Folder + "Brondevalle.csl")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                QFileDevice::WriteUser)
      << "readable by the user only";
}

TEST(DiagnosticLog, AnOlderLogReadableByOthersBecomesPrivate) {
  QTemporaryDir Dir;
  const QString Log = Dir.filePath("Brondevalle/Brondevalle.csl");
  QDir().mkpath(Dir.filePath("Brondevalle"));
  QFile Old(Log);
  ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
  Old.write("older entries\n");
  Old.close();
  Old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                     QFileDevice::ReadGroup | QFileDevice::ReadUser | QFileDevice::WriteUser);
  // The folder is passed with its trailing slash, as in the other log tests, since the expected
  // file name is the folder followed directly by "Brondevalle.csl".
  StartDiagnosticLog(DecideLogSwitch({"codesite=file"}, Dir.filePath("Brondevalle/").toStdString()));
  LogMessage("a new entry");
  StartDiagnosticLog({});
  EXPECT_EQ(QFile::permissions(Log) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());
  // rfind with position 0 can match only at the start, so this checks that the old entries still
  // come first.
  EXPECT_EQ(ReadAll(Log.toStdString()).rfind("older entries\n", 0), 0u) << "appended to";
}

}  // namespace
}  // namespace bv

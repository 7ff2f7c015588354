/*
 * Keeps settings in an ini file whose section names are registry paths. Reading falls back to an
 * empty text, while a write first makes sure that the file's folder exists.
 */
#include "app/workstation_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace bv {

namespace {
constexpr std::string_view KeyRoot = "Software\\Brondevalle4\\";
constexpr std::string_view AliasKey = "Software\\Cairn\\Alias";

// The configuration folder may not exist on a fresh account.
void MakeFolderOf(const std::string& FileName) {
  QDir().mkpath(QFileInfo(QString::fromStdString(FileName)).absolutePath());
}
}  // namespace

TWorkstationSettings::TWorkstationSettings(std::string FileName) : FIni(std::move(FileName)) {
  // Set before anything is written, since the file will hold passwords.
  FIni.SetPrivate(true);
}

std::string TWorkstationSettings::DefaultFileName() {
  // The generic location does not add the application's name, so the path does not depend on which
  // program asks.
  const QString Folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return (Folder + "/Brondevalle/Brondevalle4.ini").toStdString();
}

std::string TWorkstationSettings::GetRegString(std::string_view Setting,
                                               std::string_view ValueName) const {
  // KeyRoot ends in a backslash, so the setting "Mode" is read from the section
  // "Software\Brondevalle4\Mode".
  return FIni.ReadString(std::string(KeyRoot) + std::string(Setting), ValueName, "");
}

void TWorkstationSettings::SetRegString(std::string_view Setting, std::string_view ValueName,
                                        std::string_view Value) {
  MakeFolderOf(FIni.FileName());
  FIni.WriteString(std::string(KeyRoot) + std::string(Setting), ValueName, Value);
}

std::string TWorkstationSettings::CairnAlias(std::string_view AliasName) const {
  return FIni.ReadString(AliasKey, AliasName, "");
}

void TWorkstationSettings::SetCairnAlias(std::string_view AliasName, std::string_view Directory) {
  MakeFolderOf(FIni.FileName());
  FIni.WriteString(AliasKey, AliasName, Directory);
}

void TWorkstationSettings::SetRemoteAccount(std::string_view User, std::string_view Password) {
  SetSetting("Remote User", User);
  SetSetting("Remote Password", Password);
}

bool TWorkstationSettings::Encrypted() const {
  // Trimmed and lowered before comparing: " No " turns encryption off, while an empty or misspelt
  // value leaves it on.
  const QString Value = QString::fromStdString(Setting("Encrypted")).trimmed().toLower();
  return !(Value == "n" || Value == "no" || Value == "0" || Value == "false");
}

}  // namespace bv

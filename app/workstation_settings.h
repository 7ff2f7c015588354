#pragma once
// The workstation's settings, kept where the original kept registry keys of the current user:
// each setting "\Software\Brondevalle4\<Name>" is a section "Software\Brondevalle4\<Name>" of an
// ini file under the user's configuration folder, and its text the key "Brondevalle4" inside it.
// A missing section or key reads as an empty text; nothing is created by reading.
//
// The file also holds the client/server account and the error-report password, so it is
// written readable by its owner only. Those values are never logged or shown.

#include <string>
#include <string_view>

#include "app/ini_file.h"

namespace bv {

class TWorkstationSettings {
 public:
  explicit TWorkstationSettings(std::string FileName);

  // "<configuration folder>/Brondevalle/Brondevalle4.ini" (XDG_CONFIG_HOME or ~/.config).
  static std::string DefaultFileName();
  const std::string& FileName() const { return FIni.FileName(); }

  // The text of the value ValueName of the key "\Software\Brondevalle4\" + Setting.
  std::string GetRegString(std::string_view Setting, std::string_view ValueName) const;
  void SetRegString(std::string_view Setting, std::string_view ValueName, std::string_view Value);
  // The value AliasName of the engine's alias key "\Software\Cairn\Alias".
  std::string CairnAlias(std::string_view AliasName) const;
  void SetCairnAlias(std::string_view AliasName, std::string_view Directory);

  // The five settings the start-up reads, each the value "Brondevalle4" of its key.
  std::string Setting(std::string_view Name) const { return GetRegString(Name, "Brondevalle4"); }
  void SetSetting(std::string_view Name, std::string_view Value) {
    SetRegString(Name, "Brondevalle4", Value);
  }

  // The database server's account for client/server mode (no value is built in).
  std::string RemoteUser() const { return Setting("Remote User"); }
  std::string RemotePassword() const { return Setting("Remote Password"); }
  void SetRemoteAccount(std::string_view User, std::string_view Password);
  // The connection cipher's password, the server's CAIRN_ENCRYPTION_PASSWORD; empty for the
  // engine's built-in default, as on the server.
  std::string EncryptionPassword() const { return Setting("Encryption Password"); }
  // "Encrypted": whether the traffic with the server is encrypted. Client records cross the
  // network, so it is on unless the setting says "N", "No", "0" or "False" (any letter case).
  bool Encrypted() const;

  // The error report's recipient and the password of its archive.
  std::string SupportAddress() const { return Setting("Support Address"); }
  std::string ErrorReportPassword() const { return Setting("Error Report Password"); }

 private:
  TIniFile FIni;
};

}  // namespace bv

#pragma once
// The web-service keys an agency keeps in its data directory, section "API_Keys" of
// "WorkWave.ini" (the route-optimisation key "WorkWaveAPI"), "GoogleMaps.ini" (the maps key
// "GoogleMapsAPI") and "CloudBackup.ini" ("API_Key", "Secret", "Callback_URL", and the backup
// archives' "Archive_Password").
//
// The values are secrets: they are stored encrypted under the installation key (TFieldCipher,
// with the file and key name as associated data, so that a value copied under another name does
// not read), in files private to their owner, and never logged. A value still in the clear
// (written before the store encrypted, or by hand) is read as it is; the next save writes it
// encrypted. A workstation without the installation key reads no encrypted value and saves none.

#include <string>
#include <string_view>

namespace bv {

class TDataModule1;
class TFieldCipher;

struct TServiceKeyName {
  std::string_view File;
  std::string_view Ident;
};
inline constexpr TServiceKeyName WorkWaveKeyName{"WorkWave.ini", "WorkWaveAPI"};
inline constexpr TServiceKeyName GoogleMapsKeyName{"GoogleMaps.ini", "GoogleMapsAPI"};
inline constexpr TServiceKeyName CloudAPIKeyName{"CloudBackup.ini", "API_Key"};
inline constexpr TServiceKeyName CloudSecretName{"CloudBackup.ini", "Secret"};
inline constexpr TServiceKeyName CloudCallbackName{"CloudBackup.ini", "Callback_URL"};
// The password of the database backup archives; none until an administrator sets one.
inline constexpr TServiceKeyName BackupArchivePasswordName{"CloudBackup.ini", "Archive_Password"};
inline constexpr std::string_view ServiceKeysSection = "API_Keys";

inline constexpr std::string_view NoKeyForServiceKeysText =
    "This workstation has no installation key, so the web-service keys can't be saved here.";

inline constexpr std::string_view NoDataDirectoryForKeysText =
    "The web-service keys are kept in the data directory, which this workstation does not reach.";

class TServiceKeyStore {
 public:
  // DataDirectory with "/" separators; Cipher null on a workstation without the installation
  // key. The cipher must outlive the store.
  TServiceKeyStore(std::string DataDirectory, const TFieldCipher* Cipher)
      : FDataDirectory(std::move(DataDirectory)), FCipher(Cipher) {}

  // The clear value; "" when the file or the key is missing, the value is encrypted under
  // another key (or there is no installation key here), or there is no data directory.
  std::string Read(const TServiceKeyName& Key) const;
  // Stores the value encrypted ("" is stored empty). Raises NoKeyForServiceKeysText without
  // the installation key, NoDataDirectoryForKeysText without a data directory (a remote
  // database), and the file's error when it cannot be written.
  void Write(const TServiceKeyName& Key, std::string_view Value) const;
  bool CanWrite() const { return FCipher != nullptr; }

 private:
  std::string FDataDirectory;
  const TFieldCipher* FCipher;
};

// The store of the module's data directory under this workstation's installation key.
TServiceKeyStore ServiceKeyStore(TDataModule1& Module);
// The key of a named service, the name compared without regard to case: "WORKWAVE" the
// route-optimisation key, "GOOGLEMAPS" the maps key; "" for another name or a missing key.
std::string GetAPIKey(TDataModule1& Module, std::string_view MappingService);

}  // namespace bv

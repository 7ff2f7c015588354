/*
 * Reads and writes single values of ini files in the data directory, encrypted with a cipher
 * borrowed from the module's sensitive fields. Read and Write build the same file object and the
 * same associated name, so what one stores the other can decrypt. GetAPIKey picks a key by service
 * name and reads it through a store made for that one call.
 */
#include "app/service_keys.h"

#include <algorithm>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/scramble.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

// For example "WorkWave.ini:WorkWaveAPI"; a change to this form would make the values already
// encrypted unreadable.
std::string AssociatedName(const TServiceKeyName& Key) {
  return std::string(Key.File) + ":" + std::string(Key.Ident);
}

TIniFile KeyFile(const std::string& DataDirectory, const TServiceKeyName& Key) {
  TIniFile Ini(DataDirectory + "/" + std::string(Key.File));
  Ini.SetPrivate(true);
  Ini.SetShared(true);
  return Ini;
}

}  // namespace

std::string TServiceKeyStore::Read(const TServiceKeyName& Key) const {
  if (FDataDirectory.empty()) return {};
  const std::string Stored =
      KeyFile(FDataDirectory, Key).ReadString(ServiceKeysSection, Key.Ident, "");
  // A clear value is returned before the cipher is looked at, so it needs no installation key.
  if (!IsEncryptedForm(Stored)) return Stored;
  if (!FCipher) return {};
  return FCipher->Decrypt(AssociatedName(Key), Stored).value_or(std::string());
}

void TServiceKeyStore::Write(const TServiceKeyName& Key, std::string_view Value) const {
  if (!FCipher) throw cairn::Exception(std::string(NoKeyForServiceKeysText));
  if (FDataDirectory.empty()) throw cairn::Exception(std::string(NoDataDirectoryForKeysText));
  TIniFile Ini = KeyFile(FDataDirectory, Key);
  Ini.WriteString(ServiceKeysSection, Key.Ident, FCipher->Encrypt(AssociatedName(Key), Value));
}

TServiceKeyStore ServiceKeyStore(TDataModule1& Module) {
  std::string Directory = Module.CairnDatabase1.Directory();
  std::replace(Directory.begin(), Directory.end(), '\\', '/');
  return TServiceKeyStore(std::move(Directory), Module.SensitiveFields().Cipher());
}

std::string GetAPIKey(TDataModule1& Module, std::string_view MappingService) {
  const TServiceKeyName* Key = nullptr;
  if (cairn::CompareTextNoCase(MappingService, "WORKWAVE") == 0)
    Key = &WorkWaveKeyName;
  else if (cairn::CompareTextNoCase(MappingService, "GOOGLEMAPS") == 0)
    Key = &GoogleMapsKeyName;
  if (!Key) return {};
  return ServiceKeyStore(Module).Read(*Key);
}

}  // namespace bv

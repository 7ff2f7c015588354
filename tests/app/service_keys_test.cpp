/*
 * Checks the keys of outside services, which are kept in files of the data directory, encrypted
 * under the installation key. A store combines a directory with a cipher and needs both to write.
 * Reading gives an empty text whenever a value is absent or cannot be decrypted, and refused
 * writes throw. The fixture's helpers go to the files directly, past the store, to see or plant
 * the raw text.
 */
#include "app/service_keys.h"

#include <gtest/gtest.h>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/scramble.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class ServiceKeys : public testing::TSqlAppTest {
 protected:
  std::string Stored(const TServiceKeyName& Key) {
    return TIniFile(DataDirectory + "/" + std::string(Key.File))
        .ReadString("API_Keys", Key.Ident, "");
  }
  void StoreClear(const TServiceKeyName& Key, const std::string& Value) {
    TIniFile(DataDirectory + "/" + std::string(Key.File)).WriteString("API_Keys", Key.Ident, Value);
  }
};

TEST_F(ServiceKeys, TheKeyOfANamedServiceInAnyCase) {
  const TServiceKeyStore Store = ServiceKeyStore(Module());
  ASSERT_TRUE(Store.CanWrite()) << "the fixture's workstation holds the installation key";
  // Asking before the file exists must give an empty text, not an error.
  EXPECT_EQ(GetAPIKey(Module(), "WORKWAVE"), "") << "no file yet";
  Store.Write(WorkWaveKeyName, "ww-key");
  Store.Write(GoogleMapsKeyName, "gm-key");
  const struct {
    const char* Name;
    const char* Key;
  } Cases[] = {{"WORKWAVE", "ww-key"},
               {"WorkWave", "ww-key"},
               {"workwave", "ww-key"},
               {"GOOGLEMAPS", "gm-key"},
               {"GoogleMaps", "gm-key"},
               {"GOOGLE", ""},
               {"", ""},
               {"CloudBackup", ""}};
  for (const auto& C : Cases) EXPECT_EQ(GetAPIKey(Module(), C.Name), C.Key) << C.Name;
}

TEST_F(ServiceKeys, ValuesAreStoredEncryptedAndClearOnesStillRead) {
  const TServiceKeyStore Store = ServiceKeyStore(Module());
  StoreClear(GoogleMapsKeyName, "typed-by-hand");
  EXPECT_EQ(Store.Read(GoogleMapsKeyName), "typed-by-hand") << "a clear value is read as it is";
  // Writing the same value again is what turns a clear entry into an encrypted one; reading it
  // leaves the file as it was.
  Store.Write(GoogleMapsKeyName, "typed-by-hand");
  EXPECT_TRUE(IsEncryptedForm(Stored(GoogleMapsKeyName)));
  EXPECT_EQ(Stored(GoogleMapsKeyName).find("typed"), std::string::npos);
  EXPECT_EQ(Store.Read(GoogleMapsKeyName), "typed-by-hand");
  // An encrypted value moved under another name, or read under another key, reads as nothing.
  StoreClear(WorkWaveKeyName, Stored(GoogleMapsKeyName));
  EXPECT_EQ(Store.Read(WorkWaveKeyName), "");
  const TFieldCipher Other(TFieldCipher::GenerateKeyText());
  EXPECT_EQ(TServiceKeyStore(DataDirectory, &Other).Read(GoogleMapsKeyName), "");
  Store.Write(CloudSecretName, "");
  EXPECT_EQ(Store.Read(CloudSecretName), "");
}

TEST_F(ServiceKeys, WithoutTheInstallationKeyNothingIsSavedOrDecrypted) {
  ServiceKeyStore(Module()).Write(WorkWaveKeyName, "ww-key");
  // A null cipher stands for a workstation without the installation key. The value just written is
  // in the file, yet it reads as empty.
  const TServiceKeyStore Keyless(DataDirectory, nullptr);
  EXPECT_FALSE(Keyless.CanWrite());
  EXPECT_EQ(Keyless.Read(WorkWaveKeyName), "");
  try {
    Keyless.Write(WorkWaveKeyName, "clear");
    FAIL() << "a keyless workstation saved a key";
  } catch (const std::exception& E) {
    EXPECT_EQ(std::string(E.what()), NoKeyForServiceKeysText);
  }
  // The refused write must not have touched the file, so a store that has the key still reads the
  // first value.
  EXPECT_EQ(ServiceKeyStore(Module()).Read(WorkWaveKeyName), "ww-key")
      << "the stored value is kept";
  // The opposite case, a cipher but no directory: there is no file to use, so reads are empty and
  // writes throw.
  const TServiceKeyStore Remote("", Module().SensitiveFields().Cipher());
  EXPECT_EQ(Remote.Read(WorkWaveKeyName), "");
  EXPECT_THROW(Remote.Write(WorkWaveKeyName, "x"), std::exception);
}

}  // namespace
}  // namespace bv

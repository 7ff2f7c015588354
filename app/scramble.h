#pragma once
// The sensitive fields of the client record: the identity number and the payment card.
//
// Older data directories hold them in a reversible hex scramble (EnDeCrypt), which hides the
// values from a casual look at the table files but from nobody else. Values are now written
// encrypted under an installation key: AES-SIV (nettle's SIV-CMAC-AES128) with the field name as
// associated data and no nonce, so the same clear text of the same field always gives the same
// stored text and the exact-match search on the identity number still finds rows through its
// index. The stored text is "~1" followed by the base64 of the SIV tag and the cipher text.
//
// The key is 64 hexadecimal digits held by each workstation in its own settings ("Field Key"),
// entered once by an administrator and checked against the key check value stored in the
// configuration row (Config.FIELD_KEY_CHECK); it is never stored in the data directory, never
// logged and never shown. A workstation without the key shows the values masked and never
// writes them. The card security code is never stored.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TDataSet;
}

namespace bv {

class TDataModule1;
class TWorkstationSettings;

// The reversible scramble of older data directories. With Encrypt true the stored form of a
// clear text: for each character at position p (from 1), the hex digits (upper case, at least
// two) of p XOR its code. With Encrypt false the clear text of a stored form; a trailing odd
// character is ignored and a pair that is not hexadecimal raises cairn::EConvertError. Neither
// value is ever logged.
std::string EnDeCrypt(std::string_view Text, bool Encrypt);

// The brand of a card number ("VISA", "AMEX", ...), DefaultType for a valid number of no known
// brand, "" for a number that fails the checks. Blanks are ignored.
std::string GetCreditCardType(std::string_view DefaultType, std::string_view Number);

// Deterministic encryption of a field's value under the installation key.
class TFieldCipher {
 public:
  static constexpr size_t KeySize = 32;
  // The key from its 64 hex digits; any other text raises cairn::EConvertError.
  explicit TFieldCipher(std::string_view KeyText);
  ~TFieldCipher();
  TFieldCipher(const TFieldCipher&) = delete;
  TFieldCipher& operator=(const TFieldCipher&) = delete;

  // A new random key as 64 hex digits.
  static std::string GenerateKeyText();
  // The stored length of a clear text of ClearLength bytes.
  static size_t StoredLength(size_t ClearLength);
  // "" stays "".
  std::string Encrypt(std::string_view FieldName, std::string_view Clear) const;
  // The clear text; empty when Stored is not this key's text of this field (another key, another
  // field, damaged, or not in the encrypted form at all).
  std::optional<std::string> Decrypt(std::string_view FieldName, std::string_view Stored) const;
  // A value that tells whether a key is the installation's without revealing the key.
  std::string KeyCheckValue() const;

 private:
  std::vector<uint8_t> FContext;  // nettle's key schedule
};

// True for a stored text in the encrypted form.
bool IsEncryptedForm(std::string_view Stored);

// The sensitive fields: stored field, clear-form field, the longest clear text.
struct TSensitiveField {
  const char* Stored;
  const char* Clear;
  size_t ClearLength;
  bool Kept;  // false: never stored (the card security code)
};
const std::vector<TSensitiveField>& SensitiveFields();
const TSensitiveField* FindSensitiveField(std::string_view Name);  // stored or clear name

inline constexpr std::string_view FieldKeySetting = "Field Key";
inline constexpr std::string_view KeyCheckField = "FIELD_KEY_CHECK";
// What a workstation without the key shows for a non-empty stored value.
inline constexpr std::string_view MaskedValueText = "********";
inline constexpr std::string_view NoFieldKeyText =
    "This workstation has no installation key, so identity and card numbers can't be changed here.";
inline constexpr std::string_view WrongFieldKeyText =
    "The installation key entered is not the key of this data directory.";
inline constexpr std::string_view BadFieldKeyText = "An installation key is 64 hexadecimal digits.";

// The valid installation key of the workstation's settings, or a newly generated one, then kept
// there (the settings file is readable by its owner only).
std::string WorkstationFieldKey(TWorkstationSettings& Settings);

// Reads and writes the sensitive fields of client rows for one workstation.
class TSensitiveFields {
 public:
  // The key of the workstation's settings when it matches the configuration row's check value;
  // a key that does not match is not used.
  explicit TSensitiveFields(TDataModule1& Module);
  ~TSensitiveFields();

  bool HasKey() const { return FCipher != nullptr; }
  // The installation key's cipher, or null without it.
  const TFieldCipher* Cipher() const { return FCipher.get(); }
  // Checks a key entered by an administrator against the data directory's check value (setting
  // the check value when the data directory has none yet) and keeps it in the workstation's
  // settings. Raises WrongFieldKeyText or BadFieldKeyText and keeps nothing on a mismatch.
  void InstallKey(std::string_view KeyText);

  // A data directory that has no key check value yet (made before there was one, or by hand)
  // takes the workstation's key, or a newly generated one kept in the workstation's settings.
  void TakeNewKeyWhenNone();

  // The clear text of a stored field of the current row: decrypted with the key, unscrambled
  // from the older form, masked without the key; the security code is always "".
  std::string ClearText(const cairn::TDataSet& Clients, std::string_view StoredField) const;
  // Stores a new clear text (the clear-form fields' change handler). Without the key raises
  // NoFieldKeyText and leaves the row unchanged. Too long a text raises. The security code is
  // not stored: its stored field is emptied.
  void SetClearText(cairn::TDataSet& Clients, std::string_view StoredField,
                    std::string_view Clear) const;
  // Before a client row is saved: values still in the older form are rewritten encrypted (with
  // the key) and a stored security code is removed.
  void RewriteBeforeSave(cairn::TDataSet& Clients) const;
  // The stored texts a clear value of a field may have, for an exact-match search: the
  // encrypted form (with the key) and the older form.
  std::vector<std::string> SearchForms(std::string_view StoredField, std::string_view Clear) const;

 private:
  std::string ConfigKeyCheck() const;
  TDataModule1& FModule;
  std::unique_ptr<TFieldCipher> FCipher;
};

}  // namespace bv

/*
 * Protects the identity and card fields of client records, which are stored either in an old
 * scrambled hexadecimal form or encrypted with AES-SIV under an installation key. EnDeCrypt
 * handles the old form and TFieldCipher the encrypted one, told apart by a prefix.
 * TSensitiveFields joins them to the data: it takes the key text from the workstation settings and
 * accepts it when it reproduces the check value in the configuration table. Without an accepted
 * key, stored values read as a mask and new ones are refused. Old values are still readable with a
 * key and are encrypted when RewriteBeforeSave runs on their record.
 */
#include "app/scramble.h"

#include <nettle/base64.h>
#include <nettle/siv-cmac.h>
#include <sys/random.h>

#include <algorithm>
#include <cstring>

#include "app/data_module1.h"
#include "app/workstation_settings.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

// The old form consists of hexadecimal digits, and '~' is not one, so a scrambled value can't be
// mistaken for an encrypted one. Changing the prefix would make stored values unrecognizable.
constexpr std::string_view EncryptedPrefix = "~1";
// SIV needs a nonce of at least one byte; a fixed one keeps the encryption deterministic, which
// the indexed exact-match search needs (equal clear texts show as equal stored texts, by design).
constexpr uint8_t FixedNonce = 0x31;
// Takes the place of a field name in the encryption, which keeps the check value apart from the
// stored form of any field.
constexpr std::string_view KeyCheckAssociatedData = "Brondevalle installation key check";

// Accepts both letter cases, since EnDeCrypt writes capitals and GenerateKeyText small letters.
// Callers test for the -1 before combining digits.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

std::string Base64(const std::vector<uint8_t>& Bytes) {
  std::string Text(BASE64_ENCODE_RAW_LENGTH(Bytes.size()), '\0');
  base64_encode_raw(Text.data(), Bytes.size(), Bytes.data());
  return Text;
}

// Gives nullopt for text that isn't Base64 or that ends too early.
std::optional<std::vector<uint8_t>> FromBase64(std::string_view Text) {
  base64_decode_ctx Context;
  base64_decode_init(&Context);
  std::vector<uint8_t> Bytes(BASE64_DECODE_LENGTH(Text.size()));
  // Goes in as the room available and comes out as the number of bytes decoded, to which the
  // buffer is then cut.
  size_t Length = Bytes.size();
  if (!base64_decode_update(&Context, &Length, Bytes.data(), Text.size(), Text.data()) ||
      !base64_decode_final(&Context))
    return std::nullopt;
  Bytes.resize(Length);
  return Bytes;
}

// Views the cipher's byte buffer as the nettle context that the TFieldCipher constructor sized and
// filled in.
const siv_cmac_aes128_ctx* Context(const std::vector<uint8_t>& Bytes) {
  return reinterpret_cast<const siv_cmac_aes128_ctx*>(Bytes.data());
}

}  // namespace

// XORs each byte with its position, counted from 1, and writes the result as two hexadecimal
// digits. "12" is 0x31, 0x32; XORed with 1 and 2 both give 0x30, so the result is "3030". Decoding
// repeats the XOR. No key is involved.
std::string EnDeCrypt(std::string_view Text, bool Encrypt) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Result;
  if (Encrypt) {
    for (size_t P = 1; P <= Text.size(); ++P) {
      const unsigned Code = unsigned(P) ^ uint8_t(Text[P - 1]);
      std::string Hex;
      // Builds the digits from the lowest up. A code of 0 adds none and one below 16 adds a single
      // digit, so the next line pads to the two that decoding reads.
      for (unsigned V = Code; V; V >>= 4) Hex.insert(Hex.begin(), Digits[V & 15]);
      while (Hex.size() < 2) Hex.insert(Hex.begin(), '0');
      Result += Hex;
    }
    return Result;
  }
  for (size_t K = 1; K <= Text.size() / 2; ++K) {
    const int H = HexDigit(Text[2 * K - 2]), L = HexDigit(Text[2 * K - 1]);
    // The value itself stays out of the message: it is a scrambled identity or card number.
    if (H < 0 || L < 0) throw cairn::EConvertError("A scrambled value is not hexadecimal");
    Result += char(uint8_t(K ^ unsigned(H * 16 + L)));
  }
  return Result;
}

// Returns "" for a number that can't be valid and DefaultType for one that passes the checksum but
// matches no known prefix. Spaces are skipped; any other character that isn't a digit, a hyphen
// included, gives "".
std::string GetCreditCardType(std::string_view DefaultType, std::string_view Number) {
  std::string Digits;
  for (char C : Number) {
    if (C == ' ') continue;
    if (C < '0' || C > '9') return "";
    Digits += C;
  }
  const size_t N = Digits.size();
  if (N < 13) return "";
  auto Starts = [&](std::string_view Prefix) { return Digits.starts_with(Prefix); };
  // The conversion can't fail: at least 13 digits are present by now, and callers take two or
  // three of them.
  auto StartsInRange = [&](int Low, int High, size_t Width) {
    const int Value = std::stoi(Digits.substr(0, Width));
    return Value >= Low && Value <= High;
  };
  // These four kinds are decided by length and prefix before the checksum, so it isn't applied to
  // them.
  if (N == 15 && (Starts("2014") || Starts("2149"))) return "enRoute";
  if (N == 18 && Starts("67")) return "Switch";
  if (N == 16 && Starts("67")) return "Solo";
  if (N == 16 && Starts("6011")) return "Discover";

  // The Luhn checksum: counting from the right, every second digit is doubled, and 9 is taken off
  // a result above 9, so 7 becomes 14 and then 5. For 4111111111111111 the doubled digits give 8 +
  // 7 * 2 = 22 and the others 8, in total 30, which passes.
  int Sum = 0;
  for (size_t I = 0; I < N; ++I) {
    int D = Digits[N - 1 - I] - '0';
    if (I % 2 == 1) {
      D *= 2;
      if (D > 9) D -= 9;
    }
    Sum += D;
  }
  if (Sum % 10 != 0) return "";

  if (N == 16 && StartsInRange(51, 55, 2)) return "MASTERCARD";
  if ((N == 13 || N == 16) && Starts("4")) return "VISA";
  if (N == 15 && (Starts("34") || Starts("37"))) return "AMEX";
  if (N == 14 && (Starts("36") || Starts("38") || StartsInRange(300, 305, 3))) return "Diners Club";
  if (N == 16 && Starts("3")) return "JCB";
  if (N == 15 && (Starts("2131") || Starts("1800"))) return "JCB";
  return std::string(DefaultType);
}

// ---- TFieldCipher

TFieldCipher::TFieldCipher(std::string_view KeyText) : FContext(sizeof(siv_cmac_aes128_ctx)) {
  // The length is checked before the loop, which reads two digits for each key byte.
  if (KeyText.size() != 2 * KeySize) throw cairn::EConvertError(std::string(BadFieldKeyText));
  uint8_t Key[KeySize];
  for (size_t I = 0; I < KeySize; ++I) {
    const int H = HexDigit(KeyText[2 * I]), L = HexDigit(KeyText[2 * I + 1]);
    if (H < 0 || L < 0) throw cairn::EConvertError(std::string(BadFieldKeyText));
    Key[I] = uint8_t(H * 16 + L);
  }
  siv_cmac_aes128_set_key(reinterpret_cast<siv_cmac_aes128_ctx*>(FContext.data()), Key);
  std::memset(Key, 0, sizeof Key);
}

TFieldCipher::~TFieldCipher() {
  std::fill(FContext.begin(), FContext.end(), 0);
}

std::string TFieldCipher::GenerateKeyText() {
  uint8_t Key[KeySize];
  // A short read counts as failure too, so a key is never made from a partly filled buffer.
  if (getrandom(Key, sizeof Key, 0) != ssize_t(sizeof Key))
    throw cairn::Exception("No random numbers for an installation key");
  static const char Digits[] = "0123456789abcdef";
  std::string Text;
  for (uint8_t B : Key) {
    Text += Digits[B >> 4];
    Text += Digits[B & 15];
  }
  std::memset(Key, 0, sizeof Key);
  return Text;
}

// Gives the width a stored field needs for a clear text of the given length. For 12 bytes, the
// 16-byte tag makes 28, Base64 turns them into 40 characters and the prefix brings the total to
// 42.
size_t TFieldCipher::StoredLength(size_t ClearLength) {
  return ClearLength
             ? EncryptedPrefix.size() + BASE64_ENCODE_RAW_LENGTH(ClearLength + SIV_DIGEST_SIZE)
             : 0;
}

// The field name is authenticated with the value, so a stored text copied into another field fails
// to decrypt there. Its exact spelling counts, letter case included, which is why TSensitiveFields
// passes the name from its own table, not the caller's. Empty text stays empty.
std::string TFieldCipher::Encrypt(std::string_view FieldName, std::string_view Clear) const {
  if (Clear.empty()) return "";
  std::vector<uint8_t> Sealed(Clear.size() + SIV_DIGEST_SIZE);
  siv_cmac_aes128_encrypt_message(Context(FContext), 1, &FixedNonce, FieldName.size(),
                                  reinterpret_cast<const uint8_t*>(FieldName.data()), Sealed.size(),
                                  Sealed.data(), reinterpret_cast<const uint8_t*>(Clear.data()));
  return std::string(EncryptedPrefix) + Base64(Sealed);
}

// An empty value decrypts to an empty text, while nullopt means failure: no prefix, bad Base64,
// too few bytes, or a tag that doesn't match because of another key, another field name or altered
// data.
std::optional<std::string> TFieldCipher::Decrypt(std::string_view FieldName,
                                                 std::string_view Stored) const {
  if (Stored.empty()) return std::string();
  if (!IsEncryptedForm(Stored)) return std::nullopt;
  const auto Sealed = FromBase64(Stored.substr(EncryptedPrefix.size()));
  // Exactly a tag's length is refused as well, because Encrypt doesn't seal empty texts.
  if (!Sealed || Sealed->size() <= SIV_DIGEST_SIZE) return std::nullopt;
  std::string Clear(Sealed->size() - SIV_DIGEST_SIZE, '\0');
  if (!siv_cmac_aes128_decrypt_message(Context(FContext), 1, &FixedNonce, FieldName.size(),
                                       reinterpret_cast<const uint8_t*>(FieldName.data()),
                                       Clear.size(), reinterpret_cast<uint8_t*>(Clear.data()),
                                       Sealed->data()))
    return std::nullopt;
  return Clear;
}

// The result is a complete stored form, prefix included, and is the same each time for the same
// key, so check values can be compared as strings.
std::string TFieldCipher::KeyCheckValue() const {
  // The tag of a fixed text: it tells keys apart and, SIV being a PRF, reveals nothing of them.
  return Encrypt(KeyCheckAssociatedData, "check");
}

// Looks at the prefix alone; the rest may still turn out unreadable in Decrypt.
bool IsEncryptedForm(std::string_view Stored) {
  return Stored.starts_with(EncryptedPrefix);
}

// Each entry gives the stored field, its clear-text counterpart, the greatest clear length and
// whether the value is kept at all. CC_SECURITY isn't kept: it reads as empty, and writing or
// saving clears it.
const std::vector<TSensitiveField>& SensitiveFields() {
  static const std::vector<TSensitiveField> Fields{
      {"SOCIAL_SECURITY_NUMBER", "SSN_Decrypted", 12, true},
      {"CC_NUMBER", "CC_Number_Decrypted", 20, true},
      {"CC_EXPIRATION", "CC_Expiration_Decrypted", 5, true},
      {"CC_SECURITY", "CC_Security_Decrypted", 4, false},
      {"CC_CARDHOLDER", "CC_Cardholder_Decrypted", 30, true},
  };
  return Fields;
}

// Either name of a field finds its entry, in any letter case. The pointer leads into a static list
// and stays valid.
const TSensitiveField* FindSensitiveField(std::string_view Name) {
  for (const TSensitiveField& F : SensitiveFields())
    if (cairn::CompareTextNoCase(Name, F.Stored) == 0 ||
        cairn::CompareTextNoCase(Name, F.Clear) == 0)
      return &F;
  return nullptr;
}

// ---- TSensitiveFields

namespace {

const TSensitiveField& Sensitive(std::string_view Name) {
  const TSensitiveField* F = FindSensitiveField(Name);
  if (!F) throw cairn::EDatabaseError("Not a sensitive field: " + std::string(Name));
  return *F;
}

}  // namespace

// Returns a key text that TFieldCipher accepts, creating and saving a new one if the setting is
// empty or malformed. Check is constructed just for the test its constructor makes.
std::string WorkstationFieldKey(TWorkstationSettings& Settings) {
  std::string KeyText = Settings.Setting(FieldKeySetting);
  try {
    if (!KeyText.empty()) {
      TFieldCipher Check(KeyText);
      return KeyText;
    }
  } catch (const cairn::EConvertError&) {
    // A damaged setting is replaced.
  }
  KeyText = TFieldCipher::GenerateKeyText();
  Settings.SetSetting(FieldKeySetting, KeyText);
  return KeyText;
}

// Leaves FCipher empty unless the workstation's key reproduces the directory's check value, so a
// well-formed key belonging to another directory is not used.
TSensitiveFields::TSensitiveFields(TDataModule1& Module) : FModule(Module) {
  const std::string KeyText = FModule.Settings().Setting(FieldKeySetting);
  const std::string Check = ConfigKeyCheck();
  if (KeyText.empty() || Check.empty()) return;
  try {
    auto Cipher = std::make_unique<TFieldCipher>(KeyText);
    if (Cipher->KeyCheckValue() == Check) FCipher = std::move(Cipher);
  } catch (const cairn::EConvertError&) {
    // A damaged setting counts as no key; the administrator enters it again.
  }
}

TSensitiveFields::~TSensitiveFields() = default;

// Returns "" when the configuration table has no record, no such field or no value yet. It also
// leaves the table open on its first record, which InstallKey and TakeNewKeyWhenNone depend on.
std::string TSensitiveFields::ConfigKeyCheck() const {
  cairn::TCairnTable& Config = *FModule.TableConfig;
  if (!Config.Active()) FModule.OpenTable(Config, false);
  Config.First();
  // A data directory made before the check value existed has no such field: no key yet.
  const cairn::TField* Field = Config.FindField(KeyCheckField);
  return Config.IsEmpty() || !Field ? std::string() : Field->AsString();
}

// The first key installed in a directory defines its check value; later ones must match it. The
// steps run from validation to the table, the settings and last FCipher, so if a step throws, the
// later ones keep their former state.
void TSensitiveFields::InstallKey(std::string_view KeyText) {
  auto Cipher = std::make_unique<TFieldCipher>(KeyText);  // raises BadFieldKeyText
  const std::string Check = ConfigKeyCheck();
  cairn::TCairnTable& Config = *FModule.TableConfig;
  if (Check.empty()) {
    // A table without records gets its first one here; otherwise the record that ConfigKeyCheck
    // moved to is edited.
    if (Config.IsEmpty())
      Config.Append();
    else
      Config.Edit();
    Config.FieldByName(KeyCheckField)->SetAsString(Cipher->KeyCheckValue());
    Config.Post();
  } else if (Check != Cipher->KeyCheckValue()) {
    throw cairn::EDatabaseError(std::string(WrongFieldKeyText));
  }
  FModule.Settings().SetSetting(FieldKeySetting, KeyText);
  FCipher = std::move(Cipher);
}

void TSensitiveFields::TakeNewKeyWhenNone() {
  // The order matters: ConfigKeyCheck opens the table before FindField looks in it. A directory
  // that already has a check value is left alone, since a new key could not match it.
  if (HasKey() || !ConfigKeyCheck().empty() || !FModule.TableConfig->FindField(KeyCheckField))
    return;
  InstallKey(WorkstationFieldKey(FModule.Settings()));
}

std::string TSensitiveFields::ClearText(const cairn::TDataSet& Clients,
                                        std::string_view StoredField) const {
  const TSensitiveField& F = Sensitive(StoredField);
  if (!F.Kept) return "";
  const std::string Stored = Clients.FieldByName(F.Stored)->AsString();
  if (Stored.empty()) return "";
  // Without a key the old scrambled values are masked too, although decoding them needs none.
  if (!FCipher) return std::string(MaskedValueText);
  if (!IsEncryptedForm(Stored)) return EnDeCrypt(Stored, false);
  if (auto Clear = FCipher->Decrypt(F.Stored, Stored)) return *Clear;
  throw cairn::EConvertError(std::string("The stored value of ") + F.Stored +
                             " can't be read with this installation key");
}

void TSensitiveFields::SetClearText(cairn::TDataSet& Clients, std::string_view StoredField,
                                    std::string_view Clear) const {
  const TSensitiveField& F = Sensitive(StoredField);
  cairn::TField& Field = *Clients.FieldByName(F.Stored);
  // Comes before the key test, so a field that isn't kept can be cleared on a workstation without
  // a key.
  if (!F.Kept) {
    if (!Field.IsNull()) Field.Clear();
    return;
  }
  if (!FCipher) throw cairn::EDatabaseError(std::string(NoFieldKeyText));
  // Keeps the encrypted form within what StoredLength gives for the field's greatest length.
  if (Clear.size() > F.ClearLength)
    throw cairn::EDatabaseError(std::string(F.Clear) + " holds at most " +
                                std::to_string(F.ClearLength) + " characters");
  if (Clear.empty())
    Field.Clear();
  else
    Field.SetAsString(FCipher->Encrypt(F.Stored, Clear));
}

// Turns old scrambled values into encrypted ones when a key is present; without one they stay as
// they are. Values already encrypted are skipped, so running it again changes nothing. A scrambled
// value that isn't hexadecimal raises the error from EnDeCrypt.
void TSensitiveFields::RewriteBeforeSave(cairn::TDataSet& Clients) const {
  for (const TSensitiveField& F : SensitiveFields()) {
    cairn::TField& Field = *Clients.FieldByName(F.Stored);
    if (!F.Kept) {
      if (!Field.IsNull()) Field.Clear();
      continue;
    }
    const std::string Stored = Field.AsString();
    if (FCipher && !Stored.empty() && !IsEncryptedForm(Stored))
      Field.SetAsString(FCipher->Encrypt(F.Stored, EnDeCrypt(Stored, false)));
  }
}

// Gives the stored texts to look for, because records not yet rewritten still hold the scrambled
// form. The encrypted form comes first and is left out without a key. Both can be matched exactly,
// since equal clear texts in one field give equal stored texts.
std::vector<std::string> TSensitiveFields::SearchForms(std::string_view StoredField,
                                                       std::string_view Clear) const {
  const TSensitiveField& F = Sensitive(StoredField);
  std::vector<std::string> Forms;
  if (FCipher) Forms.push_back(FCipher->Encrypt(F.Stored, Clear));
  Forms.push_back(EnDeCrypt(Clear, true));
  return Forms;
}

}  // namespace bv

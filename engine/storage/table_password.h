#pragma once
// Table passwords. A password becomes a cipher key as the MD5 digest of its 8-bit characters; the
// cipher state keyed with that digest enciphers the table's units. The data header of an
// encrypted table stores the password's digest enciphered with the password's own key (one
// 16-byte unit): a password is accepted when deciphering that field with its key gives its own
// digest. The password itself is never stored.
//
// A session keeps the passwords it knows (TCairnPasswordList); a table looks its password up
// there through TCairnPasswordSource, asking the session's password event when none fits
// (TCairnTablePassword).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/compression.h"
#include "engine/storage/table_crypto.h"

namespace cairn {

class TCairnPassword {
 public:
  // The cipher steps go through the engine's crypto hooks, which outlive the password.
  explicit TCairnPassword(const TCairnCodecHooks& Hooks);
  // The text, the digest and the cipher state are wiped.
  ~TCairnPassword();
  TCairnPassword(const TCairnPassword&) = delete;
  TCairnPassword& operator=(const TCairnPassword&) = delete;

  // Text, digest := MD5 of the text, cipher state := CryptoInit (digest, 16).
  void Initialize(std::string_view Text);
  // True when deciphering a copy of the stored 16 bytes with this password's key gives its digest.
  bool CompareDigest(const TMD5Digest& StoredDigest);
  // Exact, letter case significant.
  bool ComparePassword(std::string_view Text) const;
  // Takes the other's text, digest and cipher state.
  void Copy(const TCairnPassword& Other);
  // Back to no password.
  void Clear();

  // The proof for a data header: the digest enciphered with its own key as one unit.
  TMD5Digest EncipheredDigest();
  // Units in place, each from the initialisation vector (the engine's Encrypt and Decrypt).
  void Encrypt(std::span<uint8_t> Buffer);
  void Decrypt(std::span<uint8_t> Buffer);

  bool IsSet() const { return !FData.empty(); }
  const std::string& Password() const { return FPassword; }
  const TMD5Digest& Digest() const { return FDigest; }
  TCairnCryptoData& Data() { return FData; }
  int32_t DataSize() const { return int32_t(FData.size()); }

 private:
  void Wipe();

  const TCairnCodecHooks& FHooks;
  std::string FPassword;
  TMD5Digest FDigest{};
  TCairnCryptoData FData;
};

// What a table needs of its session's passwords.
class TCairnPasswordSource {
 public:
  virtual ~TCairnPasswordSource() = default;
  // The known password whose text equals Text (letter case significant), or none.
  virtual TCairnPassword* GetDataPassword(std::string_view Text) = 0;
  // The known password that deciphers the stored header digest to its own, or none.
  virtual TCairnPassword* FindPasswordByDigest(const TMD5Digest& StoredDigest) = 0;
  // Asks the application; true when a password was supplied and should be tried.
  virtual bool AskForPassword() = 0;
};

class TCairnPasswordList;
// The session's password event: adds passwords to the list and answers true to have them tried,
// false to give up.
using TCairnPasswordEvent = std::function<bool(TCairnPasswordList& Passwords)>;

// The passwords a session knows. Removed entries are kept on a reuse stack until the list goes:
// adding a text again takes its entry back instead of building a new cipher state.
class TCairnPasswordList : public TCairnPasswordSource {
 public:
  explicit TCairnPasswordList(const TCairnCodecHooks& Hooks);
  ~TCairnPasswordList() override;

  bool CheckForPassword(std::string_view Text) const;
  // Nothing for an empty text or a known one. The first stacked entry of that text is taken
  // back; otherwise a new entry is made (a failure to initialise it passes on).
  void AddPassword(std::string_view Text);
  // The first entry of that text goes to the end of the stack; nothing when none has it.
  void DeletePassword(std::string_view Text);
  // Every entry goes to the stack, the last first.
  void DeleteAllPasswords();
  int32_t Count() const { return int32_t(FPasswords.size()); }
  int32_t StackCount() const { return int32_t(FPasswordStack.size()); }

  TCairnPassword* GetDataPassword(std::string_view Text) override;
  TCairnPassword* FindPasswordByDigest(const TMD5Digest& StoredDigest) override;
  // The event's answer; false without an event.
  bool AskForPassword() override;

  const TCairnPasswordEvent& OnPassword() const { return FOnPassword; }
  void SetOnPassword(TCairnPasswordEvent Value) { FOnPassword = std::move(Value); }

 private:
  const TCairnCodecHooks& FHooks;
  std::vector<std::unique_ptr<TCairnPassword>> FPasswords;
  std::vector<std::unique_ptr<TCairnPassword>> FPasswordStack;
  TCairnPasswordEvent FOnPassword;
};

// The password side of a table: its own password object, found among its session's passwords.
class TCairnTablePassword {
 public:
  // A password event that keeps answering "try again" without supplying a fitting password is
  // given up on after this many answers (10498), so that a faulty handler cannot hang the engine.
  static constexpr int32_t MaxPasswordRequests = 64;

  // TableName is what 10498 names.
  TCairnTablePassword(const TCairnCodecHooks& Hooks, TCairnPasswordSource& Session,
                      std::string TableName);

  // The table password's text, empty when there is none.
  std::string GetPassword() const;
  // Units in place with the table password's cipher state.
  void Encrypt(std::span<uint8_t> Buffer);
  void Decrypt(std::span<uint8_t> Buffer);

  bool AskForPassword();
  TCairnPassword* GetDataPassword(std::string_view Text);
  TCairnPassword* CheckForDigest(const TMD5Digest& StoredDigest);
  // Opening an encrypted table: a known password that fits the header's digest becomes the
  // table's, asking the session while none does; 10498 when it gives up.
  void VerifyDigest(const TMD5Digest& StoredDigest);
  // Creating an encrypted table or setting its header: the known password of that text becomes
  // the table's, and its enciphered digest (the header's Digest field) is returned; 10498 when
  // the session supplies none.
  TMD5Digest GetDigestForPassword(std::string_view Text);

  TCairnPassword& Password() { return FPassword; }
  const std::string& TableName() const { return FTableName; }
  void SetTableName(std::string Value) { FTableName = std::move(Value); }

 private:
  [[noreturn]] void RaisePasswordRequired() const;

  TCairnPasswordSource& FSession;
  std::string FTableName;
  TCairnPassword FPassword;
};

}  // namespace cairn

/*
 * Turns password text into a keyed cipher state and matches it against the digest stored in a
 * table's header. A session list owns the entries, and a table searches it through the
 * TCairnPasswordSource interface, then copies the match into its own object, so later removals
 * from the list do not affect the table. Encrypt and Decrypt work on that copy, so VerifyDigest or
 * GetDigestForPassword has to succeed before they have a key to use.
 */
#include "engine/storage/table_password.h"

#include <algorithm>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"

namespace cairn {

namespace {

// Equal bytes, in a time that does not tell how many leading bytes matched.
bool SameBytes(std::span<const uint8_t> A, std::span<const uint8_t> B) {
  if (A.size() != B.size()) return false;
  uint8_t Difference = 0;
  // Differences pile up with OR and the loop never leaves early: {1, 2} against {1, 6} gives 0,
  // then 2 ^ 6 = 4, so the result is false. Only a length mismatch returns at once.
  for (std::size_t I = 0; I < A.size(); ++I) Difference |= uint8_t(A[I] ^ B[I]);
  return Difference == 0;
}

std::span<const uint8_t> BytesOf(std::string_view Text) {
  return {reinterpret_cast<const uint8_t*>(Text.data()), Text.size()};
}

}  // namespace

// ---- TCairnPassword

TCairnPassword::TCairnPassword(const TCairnCodecHooks& Hooks) : FHooks(Hooks) {}

TCairnPassword::~TCairnPassword() {
  Wipe();
}

// Overwrites the contents but leaves the sizes alone, so IsSet still answers true afterwards;
// Clear empties the containers as well.
void TCairnPassword::Wipe() {
  SecureZero(FPassword.data(), FPassword.size());
  SecureZero(FDigest.data(), FDigest.size());
  SecureZero(FData.data(), FData.size());
}

void TCairnPassword::Clear() {
  Wipe();
  FPassword.clear();
  FData.clear();
}

void TCairnPassword::Initialize(std::string_view Text) {
  // Zeroes the old text before Text is read, so Text must not be a view of this object's own
  // password.
  Clear();
  FPassword = Text;
  MD5DigestOfString(FPassword, FDigest);
  FHooks.CryptoInit(FDigest, FData);
}

bool TCairnPassword::CompareDigest(const TMD5Digest& StoredDigest) {
  if (!IsSet()) return false;
  // The hook deciphers in place, so it works on a copy and the caller's stored digest stays
  // intact.
  TMD5Digest Deciphered = StoredDigest;
  FHooks.Decrypt(FData, Deciphered);
  const bool Fits = SameBytes(Deciphered, FDigest);
  // On a match this copy equals the digest that keys the cipher, so it is not left on the stack.
  SecureZero(Deciphered.data(), Deciphered.size());
  return Fits;
}

bool TCairnPassword::ComparePassword(std::string_view Text) const {
  return SameBytes(BytesOf(FPassword), BytesOf(Text));
}

void TCairnPassword::Copy(const TCairnPassword& Other) {
  // Without this check, Clear would wipe the source before it is copied.
  if (&Other == this) return;
  Clear();
  FPassword = Other.FPassword;
  FDigest = Other.FDigest;
  FData = Other.FData;
}

TMD5Digest TCairnPassword::EncipheredDigest() {
  // FDigest has to stay in plain form, because CompareDigest checks deciphered headers against it.
  TMD5Digest Proof = FDigest;
  FHooks.Encrypt(FData, Proof);
  return Proof;
}

void TCairnPassword::Encrypt(std::span<uint8_t> Buffer) {
  FHooks.Encrypt(FData, Buffer);
}

void TCairnPassword::Decrypt(std::span<uint8_t> Buffer) {
  FHooks.Decrypt(FData, Buffer);
}

// ---- TCairnPasswordList

TCairnPasswordList::TCairnPasswordList(const TCairnCodecHooks& Hooks) : FHooks(Hooks) {}

TCairnPasswordList::~TCairnPasswordList() = default;

bool TCairnPasswordList::CheckForPassword(std::string_view Text) const {
  return std::any_of(FPasswords.begin(), FPasswords.end(),
                     [&](const auto& P) { return P->ComparePassword(Text); });
}

void TCairnPasswordList::AddPassword(std::string_view Text) {
  if (Text.empty() || CheckForPassword(Text)) return;
  auto Stacked = std::find_if(FPasswordStack.begin(), FPasswordStack.end(),
                              [&](const auto& P) { return P->ComparePassword(Text); });
  if (Stacked != FPasswordStack.end()) {
    // The entry is moved out first; erase then removes the emptied slot and invalidates the
    // iterator.
    FPasswords.push_back(std::move(*Stacked));
    FPasswordStack.erase(Stacked);
    return;
  }
  auto Password = std::make_unique<TCairnPassword>(FHooks);
  Password->Initialize(Text);
  FPasswords.push_back(std::move(Password));
}

void TCairnPasswordList::DeletePassword(std::string_view Text) {
  auto Found = std::find_if(FPasswords.begin(), FPasswords.end(),
                            [&](const auto& P) { return P->ComparePassword(Text); });
  if (Found == FPasswords.end()) return;
  // The object itself stays alive on the stack, so pointers handed out earlier by the lookups
  // remain valid.
  FPasswordStack.push_back(std::move(*Found));
  FPasswords.erase(Found);
}

void TCairnPasswordList::DeleteAllPasswords() {
  while (!FPasswords.empty()) {
    // Entries A, B, C end up on the stack as C, B, A.
    FPasswordStack.push_back(std::move(FPasswords.back()));
    FPasswords.pop_back();
  }
}

TCairnPassword* TCairnPasswordList::GetDataPassword(std::string_view Text) {
  for (auto& P : FPasswords)
    if (P->ComparePassword(Text)) return P.get();
  return nullptr;
}

TCairnPassword* TCairnPasswordList::FindPasswordByDigest(const TMD5Digest& StoredDigest) {
  for (auto& P : FPasswords)
    if (P->CompareDigest(StoredDigest)) return P.get();
  return nullptr;
}

bool TCairnPasswordList::AskForPassword() {
  return FOnPassword && FOnPassword(*this);
}

// ---- TCairnTablePassword

TCairnTablePassword::TCairnTablePassword(const TCairnCodecHooks& Hooks,
                                         TCairnPasswordSource& Session, std::string TableName)
    : FSession(Session), FTableName(std::move(TableName)), FPassword(Hooks) {}

std::string TCairnTablePassword::GetPassword() const {
  return FPassword.Password();
}

void TCairnTablePassword::Encrypt(std::span<uint8_t> Buffer) {
  FPassword.Encrypt(Buffer);
}

void TCairnTablePassword::Decrypt(std::span<uint8_t> Buffer) {
  FPassword.Decrypt(Buffer);
}

bool TCairnTablePassword::AskForPassword() {
  return FSession.AskForPassword();
}

TCairnPassword* TCairnTablePassword::GetDataPassword(std::string_view Text) {
  return FSession.GetDataPassword(Text);
}

TCairnPassword* TCairnTablePassword::CheckForDigest(const TMD5Digest& StoredDigest) {
  return FSession.FindPasswordByDigest(StoredDigest);
}

void TCairnTablePassword::VerifyDigest(const TMD5Digest& StoredDigest) {
  // The lookup comes before the limit check, so the answer to the last request is still tried: a
  // handler that always answers true without a fitting password is asked 64 times, with 65
  // lookups, before the error.
  for (int32_t Requests = 0;; ++Requests) {
    if (TCairnPassword* Known = CheckForDigest(StoredDigest)) {
      FPassword.Copy(*Known);
      return;
    }
    if (Requests >= MaxPasswordRequests || !AskForPassword()) RaisePasswordRequired();
  }
}

TMD5Digest TCairnTablePassword::GetDigestForPassword(std::string_view Text) {
  for (int32_t Requests = 0;; ++Requests) {
    if (TCairnPassword* Known = GetDataPassword(Text)) {
      FPassword.Copy(*Known);
      // Enciphered with the copied state, so a later VerifyDigest on this value accepts the same
      // password.
      return FPassword.EncipheredDigest();
    }
    if (Requests >= MaxPasswordRequests || !AskForPassword()) RaisePasswordRequired();
  }
}

void TCairnTablePassword::RaisePasswordRequired() const {
  TCairnErrorContext Context;
  Context.TableName = FTableName;
  GetEngineManager().RaiseError(CAIRN_NOTSUFFTABLERIGHTS, Context);
}

}  // namespace cairn

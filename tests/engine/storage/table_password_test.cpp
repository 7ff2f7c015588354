/*
 * Exercises table passwords from the key up to opening a table. A password's text is hashed with
 * MD5, and that digest, enciphered with itself as the key, is the proof that can be stored without
 * the text. A session list holds candidate texts, and a table is opened by finding the candidate
 * whose proof matches, asking the session's event for more when none does. The hooks object
 * supplies the cipher to passwords, lists and tables alike, so it must outlive them.
 */
#include "engine/storage/table_password.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/support/engine_exception.h"

namespace cairn {
namespace {

// Returns 0 when the call raises nothing, so a test expecting 10498 also fails on silent success.
// Exceptions of other types pass through to the test framework, and TableName is written only when
// an engine error is caught.
uint16_t ErrorCodeOf(const std::function<void()>& Call, std::string* TableName = nullptr) {
  try {
    Call();
  } catch (const ECairnEngineError& E) {
    if (TableName != nullptr) *TableName = E.ErrorTableName();
    return E.ErrorCode();
  }
  return 0;
}

TEST(TablePassword, HeaderProofIsTheDigestEncipheredWithItsOwnKeyAsOneUnit) {
  TCairnCodecHooks Hooks;
  TCairnPassword Password(Hooks);
  Password.Initialize("Vincent-48");
  const TMD5Digest Digest = MD5DigestOfString("Vincent-48");
  EXPECT_EQ(Password.Digest(), Digest);
  EXPECT_EQ(Password.DataSize(), int32_t(BlowfishDataSize));

  // Two chained blocks from a zero initialisation vector, keyed with the digest itself.
  TBlowfishData Cipher;
  BlowfishInitialize(Cipher, Digest);
  TMD5Digest Expected = Digest;
  BlowfishEncryptCBC(Cipher, std::span<uint8_t, 8>(Expected.data(), 8));
  // Cipher is not initialised again between the calls, because it carries the chain from the first
  // eight bytes into the second.
  BlowfishEncryptCBC(Cipher, std::span<uint8_t, 8>(Expected.data() + 8, 8));

  const TMD5Digest Proof = Password.EncipheredDigest();
  EXPECT_EQ(Proof, Expected);
  EXPECT_NE(Proof, Digest);
  EXPECT_EQ(Password.EncipheredDigest(), Proof);  // every unit starts from the vector again
  EXPECT_TRUE(Password.CompareDigest(Proof));
  // The comparison wants the enciphered form; handing it the plain digest must fail.
  EXPECT_FALSE(Password.CompareDigest(Digest));

  TCairnPassword Other(Hooks);
  Other.Initialize("vincent-48");
  EXPECT_FALSE(Other.CompareDigest(Proof));
  EXPECT_FALSE(Password.ComparePassword("vincent-48"));
  EXPECT_TRUE(Password.ComparePassword("Vincent-48"));

  TCairnPassword Empty(Hooks);
  EXPECT_FALSE(Empty.CompareDigest(TMD5Digest{}));
}

TEST(TablePassword, CopyTakesTextDigestAndCipherState) {
  TCairnCodecHooks Hooks;
  TCairnPassword Source(Hooks), Copy(Hooks);
  Source.Initialize("Route 7");
  Copy.Copy(Source);
  EXPECT_EQ(Copy.Password(), "Route 7");
  EXPECT_EQ(Copy.Digest(), Source.Digest());
  // Three cipher blocks of equal bytes, so the copy has to agree on the chained blocks as well as
  // the first.
  std::vector<uint8_t> A(24, 'r'), B = A;
  Source.Encrypt(A);
  Copy.Encrypt(B);
  EXPECT_EQ(A, B);
  Copy.Clear();
  EXPECT_FALSE(Copy.IsSet());
  EXPECT_TRUE(Copy.Password().empty());
}

TEST(TablePassword, SessionListKeepsDistinctNonEmptyTexts) {
  TCairnCodecHooks Hooks;
  TCairnPasswordList List(Hooks);
  List.AddPassword("");
  List.AddPassword("Secret");
  List.AddPassword("Secret");
  List.AddPassword("secret");
  // Of the four additions the empty text and the repeated one are dropped; texts differing only in
  // case count as two.
  EXPECT_EQ(List.Count(), 2);
  EXPECT_TRUE(List.CheckForPassword("secret"));
  EXPECT_EQ(List.GetDataPassword("SECRET"), nullptr);
  ASSERT_NE(List.GetDataPassword("Secret"), nullptr);

  TCairnPassword Probe(Hooks);
  Probe.Initialize("secret");
  TCairnPassword* Found = List.FindPasswordByDigest(Probe.EncipheredDigest());
  ASSERT_NE(Found, nullptr);
  EXPECT_EQ(Found->Password(), "secret");

  List.DeletePassword("secret");
  EXPECT_EQ(List.FindPasswordByDigest(Probe.EncipheredDigest()), nullptr);
  EXPECT_FALSE(List.AskForPassword());  // no event
  List.DeleteAllPasswords();
  EXPECT_EQ(List.Count(), 0);
}

class TableOpening : public ::testing::Test {
 protected:
  // The proof comes from a separate password object, so Session starts empty and each test decides
  // what it knows.
  TableOpening() {
    TCairnPassword Owner(Hooks);
    Owner.Initialize("Kitchen");
    Proof = Owner.EncipheredDigest();
  }
  // Declaration order matters: Session is built from Hooks, and Table from both.
  TCairnCodecHooks Hooks;
  TCairnPasswordList Session{Hooks};
  TCairnTablePassword Table{Hooks, Session, "Clients"};
  TMD5Digest Proof;
};

TEST_F(TableOpening, AKnownPasswordOpensWithoutAsking) {
  int Asked = 0;
  Session.SetOnPassword([&](TCairnPasswordList&) { return ++Asked, false; });
  Session.AddPassword("Other");
  Session.AddPassword("Kitchen");
  Table.VerifyDigest(Proof);
  EXPECT_EQ(Asked, 0);
  EXPECT_EQ(Table.GetPassword(), "Kitchen");
}

TEST_F(TableOpening, TheSessionIsAskedUntilAPasswordFits) {
  // The first answer differs only in case and so does not fit, which forces a second request.
  std::vector<std::string> Answers = {"kitchen", "Kitchen"};
  int Asked = 0;
  Session.SetOnPassword([&](TCairnPasswordList& List) {
    List.AddPassword(Answers[std::size_t(Asked++)]);
    return true;
  });
  Table.VerifyDigest(Proof);
  EXPECT_EQ(Asked, 2);
  EXPECT_EQ(Table.GetPassword(), "Kitchen");
  // The table's units now decipher with the table password's key.
  std::vector<uint8_t> Record(32, 'm'), Plain = Record;
  Table.Encrypt(Record);
  EXPECT_NE(Record, Plain);
  Table.Decrypt(Record);
  EXPECT_EQ(Record, Plain);
}

TEST_F(TableOpening, GivingUpOrNoEventGives10498NamingTheTable) {
  std::string Name;
  EXPECT_EQ(ErrorCodeOf([&] { Table.VerifyDigest(Proof); }, &Name), 10498);
  EXPECT_EQ(Name, "Clients");
  int Asked = 0;
  Session.SetOnPassword([&](TCairnPasswordList& List) {
    List.AddPassword("wrong");
    // Returns true, true, then false, so the third request is the one that gives up.
    return ++Asked < 3;
  });
  EXPECT_EQ(ErrorCodeOf([&] { Table.VerifyDigest(Proof); }), 10498);
  EXPECT_EQ(Asked, 3);
  EXPECT_EQ(Table.GetPassword(), "");
}

TEST_F(TableOpening, AHandlerThatNeverGivesUpIsStopped) {
  int Asked = 0;
  // Adds nothing yet keeps asking for another try, so only the table's own limit can end the loop.
  Session.SetOnPassword([&](TCairnPasswordList&) { return ++Asked, true; });
  EXPECT_EQ(ErrorCodeOf([&] { Table.VerifyDigest(Proof); }), 10498);
  EXPECT_EQ(Asked, TCairnTablePassword::MaxPasswordRequests);
}

TEST_F(TableOpening, CreatingGivesTheProofForAKnownPassword) {
  // The right text is refused too until the session list holds it; the same call succeeds after
  // AddPassword.
  EXPECT_EQ(ErrorCodeOf([&] { Table.GetDigestForPassword("Kitchen"); }), 10498);
  EXPECT_EQ(ErrorCodeOf([&] { Table.GetDigestForPassword(""); }), 10498);
  Session.AddPassword("Kitchen");
  EXPECT_EQ(Table.GetDigestForPassword("Kitchen"), Proof);
  EXPECT_EQ(Table.GetPassword(), "Kitchen");

  // A second table opened on the same session with the stored proof finds the password.
  TCairnTablePassword Reopened(Hooks, Session, "Clients");
  Reopened.VerifyDigest(Proof);
  EXPECT_EQ(Reopened.GetPassword(), "Kitchen");
}

TEST_F(TableOpening, ReplacedCipherEventsMakeTheProofToo) {
  TCairnCodecHooks Xor;
  Xor.SetOnCryptoInit([](std::span<const uint8_t> Key, TCairnCryptoData& Out) {
    Out.assign(Key.begin(), Key.begin() + 1);
  });
  // XOR undoes itself, so one function serves both directions. It leaves State unchanged, which is
  // why the reset event can be empty.
  auto Step = [](std::span<uint8_t> State, std::span<uint8_t, 8> Block) {
    for (auto& B : Block) B ^= State[0];
  };
  Xor.SetOnEncryptBlock(Step);
  Xor.SetOnDecryptBlock(Step);
  Xor.SetOnCryptoReset([](std::span<uint8_t>) {});
  TCairnPasswordList XorSession(Xor);
  XorSession.AddPassword("Kitchen");
  TCairnTablePassword XorTable(Xor, XorSession, "Clients");
  const TMD5Digest Digest = MD5DigestOfString("Kitchen");
  TMD5Digest Expected = Digest;
  // Uses Digest[0] rather than Expected[0], which becomes 0 on the first pass and would leave the
  // remaining bytes unchanged.
  for (auto& B : Expected) B ^= Digest[0];
  EXPECT_EQ(XorTable.GetDigestForPassword("Kitchen"), Expected);
}

}  // namespace
}  // namespace cairn

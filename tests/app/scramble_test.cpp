/*
 * Covers the two stored forms of sensitive values, the older positional scramble and the keyed
 * field cipher, along with the card brand lookup. The fixtures then follow one client row, person
 * 7, from a scrambled or newly typed value to its encrypted column and back. The key lives in the
 * workstation's settings, while the data directory holds only a check value that tells a right key
 * from a wrong one. Tests therefore change the setting before they construct TSensitiveFields or
 * reopen the module, since that is when the key is picked up.
 */
#include "app/scramble.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/data_module1.h"
#include "app/schema.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

TEST(EnDeCrypt, ScramblesEachCharacterWithItsPositionAndReadsItBack) {
  // The letters are hexadecimal 61, 62 and 63 at positions 1, 2 and 3, and each comes out as 60,
  // so equal pairs in the output do not mean equal characters.
  EXPECT_EQ(EnDeCrypt("abc", true), "606060");
  EXPECT_EQ(EnDeCrypt("", true), "");
  EXPECT_EQ(EnDeCrypt("606060", false), "abc");
  // Lower-case digits read as well; a trailing odd character is ignored.
  EXPECT_EQ(EnDeCrypt("6060607", false), "abc");
  std::string All;
  // Runs from 255 down to 1, so every byte value except zero is scrambled once, at 255 different
  // positions. The result has 510 hexadecimal digits.
  for (int C = 0; C < 255; ++C) All += char(uint8_t(255 - C));
  const std::string Stored = EnDeCrypt(All, true);
  EXPECT_EQ(Stored.size(), 2 * All.size());
  EXPECT_EQ(Stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(EnDeCrypt(Stored, false), All);
  for (const char* Damaged : {"6G", "60 0", "zz"})
    EXPECT_THROW(EnDeCrypt(Damaged, false), cairn::EConvertError) << Damaged;
}

TEST(GetCreditCardType, NamesTheBrandOrRefusesTheNumber) {
  struct TCase {
    const char* Number;
    const char* Expected;
  };
  // The check digit follows the usual card sum, doubling every second digit from the right. For
  // 4111111111111111 the doubled digits give 8 + 7 * 2 = 22 and the others 8, so 30, a multiple of
  // ten; ending in 2 it would be 31 and is refused. Length matters too: a number starting with 67
  // is Switch with 18 digits and Solo with 16. The edges of a range are tried from both sides, as
  // 305 for Diners Club against 306 for MISC.
  const TCase Cases[] = {
      {"4111111111111111", "VISA"},
      {"4111 1111 1111 1111", "VISA"},   // blanks between groups are ignored
      {"4000000000006", "VISA"},         // 13 digits
      {"4111111111111112", ""},          // check digit wrong
      {"4111-1111-1111-1111", ""},       // not only digits
      {"411111111111", ""},              // fewer than 13 digits
      {"6011000000000001", "Discover"},  // no check digit test for these brands
      {"201400000000001", "enRoute"},
      {"214900000000001", "enRoute"},
      {"670000000000000001", "Switch"},
      {"6700000000000001", "Solo"},
      {"5555555555554444", "MASTERCARD"},
      {"5100000000000008", "MASTERCARD"},
      {"5600000000000003", "MISC"},  // 56 is outside 51 to 55
      {"378282246310005", "AMEX"},
      {"30100000000002", "Diners Club"},
      {"30500000000003", "Diners Club"},
      {"36000000000008", "Diners Club"},
      {"38000000000006", "Diners Club"},
      {"30600000000001", "MISC"},
      {"3530000000000003", "JCB"},
      {"213100000000001", "JCB"},
      {"180000000000002", "JCB"},
      {"9000000000000001", "MISC"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(GetCreditCardType("MISC", C.Number), C.Expected) << C.Number;
}

TEST(FieldCipher, IsDeterministicPerFieldAndKeyAndRefusesOtherTexts) {
  // Key texts are 64 hexadecimal digits, two for each byte of the key.
  const std::string KeyText = TFieldCipher::GenerateKeyText();
  ASSERT_EQ(KeyText.size(), 64u);
  TFieldCipher Cipher(KeyText), Same(KeyText), Other(TFieldCipher::GenerateKeyText());
  const std::string Stored = Cipher.Encrypt("SOCIAL_SECURITY_NUMBER", "123-45-6789");
  EXPECT_TRUE(IsEncryptedForm(Stored));
  EXPECT_EQ(Stored.find("6789"), std::string::npos);
  // The same key, field and value must always give the same text, because the search for an
  // identity number compares stored forms for equality.
  EXPECT_EQ(Stored, Same.Encrypt("SOCIAL_SECURITY_NUMBER", "123-45-6789"));
  // The value has 11 characters, and the stored length can be worked out from that alone, which is
  // what lets column widths be planned.
  EXPECT_EQ(Stored.size(), TFieldCipher::StoredLength(11));
  // The field name takes part in the encryption, so equal values in two columns look different and
  // a text copied from one column to another cannot be read there.
  EXPECT_NE(Stored, Cipher.Encrypt("CC_NUMBER", "123-45-6789"));
  EXPECT_NE(Stored, Other.Encrypt("SOCIAL_SECURITY_NUMBER", "123-45-6789"));
  EXPECT_EQ(Cipher.Decrypt("SOCIAL_SECURITY_NUMBER", Stored), "123-45-6789");
  // Empty stays empty in both directions. An empty result is thus a real value, distinct from the
  // missing result that a failed decryption gives.
  EXPECT_EQ(Cipher.Encrypt("CC_NUMBER", ""), "");
  EXPECT_EQ(Cipher.Decrypt("CC_NUMBER", ""), "");

  std::string Tampered = Stored;
  // Picks a letter that differs from the present one, so the text is changed whatever it held.
  Tampered[5] = Tampered[5] == 'A' ? 'B' : 'A';
  // An altered text, one that is malformed after its mark and one in the older scrambled form all
  // give no value instead of throwing.
  for (const std::string& Wrong : {Tampered, std::string("~1!!"), std::string("606060")})
    EXPECT_FALSE(Cipher.Decrypt("SOCIAL_SECURITY_NUMBER", Wrong)) << Wrong;
  EXPECT_FALSE(Cipher.Decrypt("CC_NUMBER", Stored));
  EXPECT_FALSE(Other.Decrypt("SOCIAL_SECURITY_NUMBER", Stored));
  // The check value depends on the key alone, so a directory can recognize its key without holding
  // it.
  EXPECT_EQ(Cipher.KeyCheckValue(), Same.KeyCheckValue());
  EXPECT_NE(Cipher.KeyCheckValue(), Other.KeyCheckValue());

  // One digit short, the right length with a letter that is not hexadecimal, and empty: each is
  // refused when the cipher is constructed.
  for (const std::string& Bad : {std::string(63, 'a'), std::string(64, 'g'), std::string()})
    EXPECT_THROW(TFieldCipher{Bad}, cairn::EConvertError);
}

class SensitiveFieldsTest : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // The row is written in the older scrambled form, so the tests begin from data saved before
    // there was a key.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, SOCIAL_SECURITY_NUMBER, CC_NUMBER, "
        "CC_SECURITY) values (7, 'C7', '" +
        EnDeCrypt("123456789", true) + "', '" + EnDeCrypt("4111111111111111", true) + "', '" +
        EnDeCrypt("123", true) + "')");
  }
  cairn::TCairnTable& Clients() {
    cairn::TCairnTable& Table = Module().Table("TableClients");
    if (!Table.Active()) Module().OpenTable(Table, false);
    // Rows may have been changed through another dataset since the last call, so the table is read
    // again before the client is located. The check below is an EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    Table.Refresh();
    EXPECT_TRUE(Table.Locate("PERSON_ID", cairn::Variant(int32_t(7)), {}));
    return Table;
  }
  // Reads the column itself through SQL, so a test sees the stored form and not the text ClearText
  // makes of it. The shared query is closed first because the previous call leaves it open.
  std::string Stored(const char* Field) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(std::string("select ") + Field + " from Clients where PERSON_ID = 7");
    Query.Open();
    return Query.FieldByName(Field)->AsString();
  }
  const std::string Key = TFieldCipher::GenerateKeyText();
};

TEST_F(SensitiveFieldsTest, OlderValuesAreReadAndRewrittenEncryptedWhenSaved) {
  TSensitiveFields Fields(Module());
  // Installing the key also stores it in the workstation's settings, which is how the second
  // object further down gets it without a call of its own.
  Fields.InstallKey(Key);
  EXPECT_EQ(Settings->Setting(FieldKeySetting), Key);
  cairn::TCairnTable& Table = Clients();
  EXPECT_EQ(Fields.ClearText(Table, "SOCIAL_SECURITY_NUMBER"), "123456789");
  // A value can be asked for by the name of its clear field as well as by the name of its stored
  // column.
  EXPECT_EQ(Fields.ClearText(Table, "CC_Number_Decrypted"), "4111111111111111");
  EXPECT_EQ(Fields.ClearText(Table, "CC_SECURITY"), "");  // never shown, never kept

  Table.Edit();
  // The rewrite has to fall between Edit and Post: it changes fields of the current row, and Post
  // then saves them together.
  Fields.RewriteBeforeSave(Table);
  Table.Post();
  const std::string SSN = Stored("SOCIAL_SECURITY_NUMBER");
  EXPECT_TRUE(IsEncryptedForm(SSN)) << SSN;
  EXPECT_TRUE(IsEncryptedForm(Stored("CC_NUMBER")));
  EXPECT_EQ(Stored("CC_SECURITY"), "");
  // The insert gave no expiration, and the rewrite must leave it empty rather than store an
  // encrypted form of nothing.
  EXPECT_EQ(Stored("CC_EXPIRATION"), "");

  // Another workstation module with the same key reads the new form.
  TSensitiveFields Again(Module());
  ASSERT_TRUE(Again.HasKey());
  EXPECT_EQ(Again.ClearText(Clients(), "SOCIAL_SECURITY_NUMBER"), "123456789");

  // The exact-match search finds the row through the stored form.
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("select PERSON_ID from Clients where SOCIAL_SECURITY_NUMBER = :SSN");
  // The row was rewritten above, so the first search form, the encrypted one, equals the stored
  // text exactly.
  Query.ParamByName("SSN").SetAsString(
      Fields.SearchForms("SOCIAL_SECURITY_NUMBER", "123456789")[0]);
  Query.Open();
  ASSERT_FALSE(Query.IsEmpty());
  EXPECT_EQ(Query.FieldByName("PERSON_ID")->AsInteger(), 7);
}

TEST_F(SensitiveFieldsTest, LongestValuesFitTheirFields) {
  TSensitiveFields Fields(Module());
  Fields.InstallKey(Key);
  cairn::TCairnTable& Table = Clients();
  Table.Edit();
  // Each field is filled to its full clear length. If a column were too narrow for the encrypted
  // form, the value read back below would not match.
  for (const TSensitiveField& F : SensitiveFields())
    Fields.SetClearText(Table, F.Stored, std::string(F.ClearLength, 'W'));
  Table.Post();
  cairn::TCairnTable& Saved = Clients();
  for (const TSensitiveField& F : SensitiveFields()) {
    EXPECT_EQ(Fields.ClearText(Saved, F.Clear), F.Kept ? std::string(F.ClearLength, 'W') : "")
        << F.Stored;
    // Fields that are not kept accept a value without complaint but store nothing.
    if (!F.Kept) EXPECT_EQ(Stored(F.Stored), "");
  }
  Saved.Edit();
  // A text that is too long is refused outright instead of being cut. The table stays in its edit
  // state, hence the Cancel.
  EXPECT_THROW(Fields.SetClearText(Saved, "CC_CARDHOLDER", std::string(31, 'W')),
               cairn::EDatabaseError);
  Saved.Cancel();
}

TEST_F(SensitiveFieldsTest, WorkstationWithoutTheKeyMasksAndNeverWrites) {
  TSensitiveFields Admin(Module());
  // This gives the directory its check value, against which the wrong key further down is
  // measured.
  Admin.InstallKey(Key);
  const std::string Before = Stored("SOCIAL_SECURITY_NUMBER");

  // Emptying the setting stands for a workstation that was never given the key. The object
  // constructed next finds none.
  Settings->SetSetting(FieldKeySetting, "");
  TSensitiveFields Keyless(Module());
  EXPECT_FALSE(Keyless.HasKey());
  cairn::TCairnTable& Table = Clients();
  // A stored value that cannot be shown is masked, while an empty field still reads as empty, so
  // the user can tell the two apart.
  EXPECT_EQ(Keyless.ClearText(Table, "SSN_Decrypted"), MaskedValueText);
  EXPECT_EQ(Keyless.ClearText(Table, "CC_EXPIRATION"), "");
  Table.Edit();
  try {
    Keyless.SetClearText(Table, "SOCIAL_SECURITY_NUMBER", "999");
    ADD_FAILURE() << "stored without a key";
  } catch (const cairn::EDatabaseError& E) {
    EXPECT_EQ(E.what(), NoFieldKeyText);
  }
  // Without a key the rewrite must leave the stored text alone, so that saving some other change
  // to the client still works and loses nothing.
  Keyless.RewriteBeforeSave(Table);
  Table.Post();
  EXPECT_EQ(Stored("SOCIAL_SECURITY_NUMBER"), Before);
  EXPECT_EQ(Keyless.SearchForms("SOCIAL_SECURITY_NUMBER", "1").size(), 1u);

  // A wrong key is refused and is not kept; a right one is.
  try {
    Keyless.InstallKey(TFieldCipher::GenerateKeyText());
    ADD_FAILURE() << "a wrong key was taken";
  } catch (const cairn::EDatabaseError& E) {
    EXPECT_EQ(E.what(), WrongFieldKeyText);
  }
  // A refused key must stay out of both places, the object and the settings.
  EXPECT_FALSE(Keyless.HasKey());
  EXPECT_EQ(Settings->Setting(FieldKeySetting), "");
  // A key written straight into the settings skips InstallKey, so the constructor has to compare
  // it with the directory's check value as well.
  Settings->SetSetting(FieldKeySetting, TFieldCipher::GenerateKeyText());
  EXPECT_FALSE(TSensitiveFields(Module()).HasKey());
  Keyless.InstallKey(Key);
  EXPECT_TRUE(Keyless.HasKey());
}

// A new installation needs no key step: the create command gives the data directory a key held
// by the workstation, and a directory without a check value takes one on first use.
class InstallationKeyTest : public testing::TSqlAppTest {
 protected:
  std::string StoredSSN() {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("select SOCIAL_SECURITY_NUMBER from Clients where PERSON_ID = 7");
    Query.Open();
    return Query.FieldByName("SOCIAL_SECURITY_NUMBER")->AsString();
  }
  cairn::TCairnTable& Client() {
    cairn::TCairnTable& Table = Module().Table("TableClients");
    if (!Table.Active()) Module().OpenTable(Table, false);
    Table.Refresh();
    EXPECT_TRUE(Table.Locate("PERSON_ID", cairn::Variant(int32_t(7)), {}));
    return Table;
  }
};

TEST_F(InstallationKeyTest, NewDirectoryStoresAndReadsAnIdentityNumberWithoutAKeyStep) {
  // The key can come about in two ways: the create command makes it, or the first use does, in a
  // directory that has no check value yet. Both rounds must end in the same state.
  for (const bool ByCreateCommand : {true, false}) {
    SCOPED_TRACE(ByCreateCommand ? "made by the create command" : "no check value yet");
    CloseDataModule();
    Settings->SetSetting(FieldKeySetting, "");
    std::string Directory = DataDirectory;  // the template: no check value
    if (ByCreateCommand) {
      Directory = Root.path().toStdString() + "/fresh";
      CreateDatabase(Directory, testing::TemplateAdministrator, *Settings);
      EXPECT_EQ(Settings->Setting(FieldKeySetting).size(), 2 * TFieldCipher::KeySize);
    }
    // The alias tells the next opening of the module which directory to use, so it is set while
    // the module is closed.
    Settings->SetSetting("Alias", Directory);
    Run("insert into Clients (PERSON_ID, CLIENT_ID) values (7, 'C7')");
    cairn::TCairnTable& Table = Client();
    Table.Edit();
    // Only the clear field is set here and nothing is encrypted by hand; the module must do that
    // as the row is posted.
    Table.FieldByName("SSN_Decrypted")->SetAsString("123-45-6789");
    Table.Post();

    // Read only after the save, because in the second round the key does not exist until the
    // module has needed it.
    const std::string Key = Settings->Setting(FieldKeySetting);
    ASSERT_EQ(Key.size(), 2 * TFieldCipher::KeySize);
    const std::string Stored = StoredSSN();
    EXPECT_TRUE(IsEncryptedForm(Stored)) << Stored;
    // A cipher built from the setting's text alone reads the column, which shows that the saved
    // key is the one that was used.
    EXPECT_EQ(TFieldCipher(Key).Decrypt("SOCIAL_SECURITY_NUMBER", Stored), "123-45-6789");
    cairn::TCairnTable& Config = *Module().TableConfig;
    Config.First();
    EXPECT_EQ(Config.FieldByName(KeyCheckField)->AsString(), TFieldCipher(Key).KeyCheckValue());
    struct stat Info {};
    ASSERT_EQ(::stat(Settings->FileName().c_str(), &Info), 0);
    // The settings file holds the key, so only its owner may read or write it.
    EXPECT_EQ(Info.st_mode & 0777, 0600u);

    // The next start of the program on this workstation reads it back.
    CloseDataModule();
    EXPECT_EQ(Client().FieldByName("SSN_Decrypted")->AsString(), "123-45-6789");
    // Reopening must find the key and not make another, since a new one could not read the row
    // just saved.
    EXPECT_EQ(Settings->Setting(FieldKeySetting), Key);
  }
}

TEST_F(InstallationKeyTest, WorkstationKeepsItsKeyForAnotherNewDirectory) {
  const std::string Key = TFieldCipher::GenerateKeyText();
  Settings->SetSetting(FieldKeySetting, Key);
  const std::string Directory = Root.path().toStdString() + "/second";
  CreateDatabase(Directory, testing::TemplateAdministrator, *Settings);
  // A second directory must take over the workstation's key; replacing it would make the values of
  // the first directory unreadable here.
  EXPECT_EQ(Settings->Setting(FieldKeySetting), Key);
  Settings->SetSetting("Alias", Directory);
  EXPECT_TRUE(Module().SensitiveFields().HasKey());
  // A damaged setting is replaced rather than kept.
  Settings->SetSetting(FieldKeySetting, "not a key");
  const std::string Replaced = WorkstationFieldKey(*Settings);
  EXPECT_NE(Replaced, "not a key");
  // The replacement has to be a well-formed key, which constructing a cipher from it proves.
  EXPECT_NO_THROW(TFieldCipher{Replaced});
  EXPECT_EQ(Settings->Setting(FieldKeySetting), Replaced);
}

}  // namespace
}  // namespace bv

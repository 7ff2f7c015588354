/*
 * Checks that the server's configuration survives its file: what is saved, how older layouts are
 * read, and what happens when reading or writing fails. Load reads the file through a fresh
 * configuration object, while Sealed and Opened build and take apart files by hand, so a test can
 * compare the bytes on disk with what the object reports. Changes save themselves, which is why
 * most tests read the file straight after a change without asking for a write. The log callback
 * that Open installs fills Logs and Categories, and the tests use them to tell a quiet load from a
 * failed one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/server/config_buffer.h"
#include "engine/server/server_config.h"
#include "engine/server/user_password.h"
#include "engine/storage/table_crypto.h"
#include "engine/support/byte_order.h"
#include "engine/support/date_time.h"
#include "tests/engine/server/server_test_helpers.h"

namespace cairn::server {
namespace {

using testing::Items;
using testing::Raised;
using testing::TServerFixture;

using TBytes = std::vector<uint8_t>;

TBytes FileBytes(const std::string& Text) {
  return TBytes(Text.begin(), Text.end());
}
// Copies every byte, zeros included, so find can search a binary body for a text.
std::string FileText(const TBytes& Bytes) {
  return std::string(Bytes.begin(), Bytes.end());
}

// Tests reach one pair of files, the configuration and its backup, through the fixture's
// directory. An object made by Load is independent of earlier ones and knows only what the file
// tells it.
class ServerConfigFile : public TServerFixture {
 protected:
  // Leaves the file unread, for tests that expect the read itself to throw. The callback refers to
  // the fixture, so the object must not outlive the test.
  std::unique_ptr<TCairnServerConfiguration> Open(
      std::string_view Password = DefaultServerPassword) {
    auto Config = std::make_unique<TCairnServerConfiguration>(Engine);
    Config->SetOnLog([this](TLogCategory Category, TLogEventType EventType, std::string_view Text) {
      EXPECT_EQ(EventType, leConfiguration);
      Logs.emplace_back(Text);
      Categories.push_back(Category);
    });
    Config->SetFileName(ConfigFile());
    Config->SetPassword(Password);
    return Config;
  }
  // With no file on disk the read succeeds and yields the default administrator, which is how
  // several tests begin.
  std::unique_ptr<TCairnServerConfiguration> Load(
      std::string_view Password = DefaultServerPassword) {
    auto Config = Open(Password);
    Config->ReadFromFile();
    return Config;
  }

  // A file of the given version whose body is compressed and enciphered as 4.00 and later are.
  TBytes Sealed(int64_t Version, const TCairnConfigBuffer& Body,
                std::string_view Password = DefaultServerPassword) {
    // Compression comes before the cipher, and Opened undoes the two in the opposite order. The
    // key is the MD5 digest of the password, so a file sealed with another password does not open.
    TBytes Packed;
    Engine.CodecHooks().Compress(Body.Bytes(), 9, Packed);
    TCairnCryptoData Data = Engine.CodecHooks().CryptoInit(MD5DigestOfString(Password));
    Engine.CodecHooks().Encrypt(Data, Packed);
    // The first eight bytes hold the version, low byte first and outside the cipher, so a reader
    // can choose the layout before it deciphers anything.
    TBytes File(8 + Packed.size());
    PutU64LE(File, 0, static_cast<uint64_t>(Version));
    std::copy(Packed.begin(), Packed.end(), File.begin() + 8);
    return File;
  }
  // The plain body of a file this engine wrote.
  TBytes Opened(const TBytes& File) {
    // Skips the version. The key is that of the default password, so files sealed with another one
    // cannot be opened here.
    TBytes Packed(File.begin() + 8, File.end());
    TCairnCryptoData Data =
        Engine.CodecHooks().CryptoInit(MD5DigestOfString(DefaultServerPassword));
    Engine.CodecHooks().Decrypt(Data, Packed);
    TBytes Plain;
    Engine.CodecHooks().Decompress(Packed, Plain);
    return Plain;
  }
  void Store(const TBytes& File) { Dir.WriteFile("dazoro.scf", FileText(File)); }
  // The backup is read by passing its name, "dazoro.scb".
  TBytes Stored(const char* Name = "dazoro.scf") const { return FileBytes(Dir.ReadFile(Name)); }

  // The settings every 4.x body starts with: "*" authorised, nothing blocked.
  static void WriteSettings(TCairnConfigBuffer& Body) {
    // Lists are written as a 32-bit count followed by their entries: one authorised pattern here,
    // then a count of 0 for the blocked ones.
    Body.WriteInt32(1);
    Body.WriteString("*");
    Body.WriteInt32(0);
    Body.WriteByte(1);  // deny logins
    // The first value is the maximum number of connections, which the 4.04 test reads back as 7.
    // Each takes two bytes, so another width here would shift everything after it.
    for (uint16_t Value : {7, 120, 20, 600, 3}) Body.WriteUInt16(Value);
    Body.WriteString("\\tmp\\cairn");
  }
  // A list of one event, as the 4.04 and 4.08 tests place it at the end of their bodies. The order
  // of the writes is the layout itself; a field moved or left out makes the reader take the rest
  // from the wrong bytes.
  static void WriteOldEvent(TCairnConfigBuffer& Body) {
    Body.WriteInt32(1);
    Body.WriteString("Nightly");
    Body.WriteString("Backups");
    Body.WriteByte(rtDaily);
    for (double Value : {EncodeDate(2024, 1, 1), EncodeDate(2030, 12, 31), EncodeTime(2, 0, 0, 0),
                         EncodeTime(3, 0, 0, 0)})
      Body.WriteDouble(Value);
    Body.WriteUInt16(1);
    Body.WriteUInt16(0xFFFF);  // ignored
    // Only index 2 is set, which lets a test tell a correct read from one shifted by a day.
    for (int Day = 0; Day < 7; ++Day) Body.WriteByte(Day == 2);
    Body.WriteByte(0);
    Body.WriteByte(1);
    for (int Month = 0; Month < 12; ++Month) Body.WriteByte(1);
    // The closing value is the last run, checked after the 4.04 load.
    Body.WriteDouble(EncodeDate(2024, 6, 1));
  }

  // Each log call adds one entry here and one to Categories, so equal indexes belong to the same
  // message.
  std::vector<std::string> Logs;
  std::vector<TLogCategory> Categories;
};

TEST_F(ServerConfigFile, EverySettingAndEntryRoundTripsInTheCurrentLayout) {
  {
    // The inner scope destroys this object before the file is loaded again, so the later checks
    // can be met only from the file.
    auto Config = Load();
    TStringList Authorized, Blocked;
    Authorized.Add("10.0.*");
    Authorized.Add("127.0.0.1");
    Blocked.Add("10.0.0.66");
    Config->ModifyServer(true, 9, 90, 15, 0, 0, "\\srv\\tmp", Authorized, Blocked);
    ASSERT_TRUE(Config->AddUser("Jones", "Ladle42", "Driver", false, 3));
    bool DirectoryError = false;
    ASSERT_TRUE(Config->AddDatabase("Meals", "Meal rounds", "", DirectoryError));
    ASSERT_TRUE(Config->AddDatabaseUser("Meals", "*", RightBit(drRead)));
    ASSERT_TRUE(Config->AddDatabaseUser("Meals", "Jones", AllDatabaseRights));
    ASSERT_TRUE(Config->AddProcedure("PrintRounds", "Route sheets"));
    ASSERT_TRUE(Config->AddProcedureUser("PrintRounds", "Jo*", RightBit(prExecute)));
    // Single days and one month are set and the rest left false, so both the set and the clear
    // places can be checked.
    TCairnConfigDays Days{};
    Days[1] = Days[4] = true;
    TCairnConfigMonths Months{};
    Months[11] = true;
    // The end time has a last part of 5 to show that the finest part of a time is kept as well.
    ASSERT_TRUE(Config->AddEvent("Weekly", "Reports", rtWeekly, EncodeDate(2024, 1, 1),
                                 EncodeDate(2031, 1, 1), EncodeTime(6, 30, 0, 0),
                                 EncodeTime(7, 0, 0, 5), 1, Days, 36, 6, Months));
  }
  const TBytes File = Stored();
  ASSERT_GE(File.size(), 8u);
  // The version in little-endian order: 175 * 256 + 200 = 45000.
  EXPECT_EQ(TBytes(File.begin(), File.begin() + 8), (TBytes{200, 175, 0, 0, 0, 0, 0, 0}));
  // The password is in the file only as a hash.
  const std::string Plain = FileText(Opened(File));
  EXPECT_EQ(Plain.find("Ladle42"), std::string::npos);
  // Finding the marker also proves that the body was opened correctly; otherwise the missing
  // password above would mean little.
  EXPECT_NE(Plain.find(PasswordHashMarker), std::string::npos);

  auto Config = Load();
  EXPECT_TRUE(Logs.empty());
  bool Deny = false;
  // Expires and MaxDead start at 1 because 0 is expected: a value never filled in would fail the
  // check.
  uint16_t Max = 0, Timeout = 0, Interval = 0, Expires = 1, MaxDead = 1;
  std::string Temp;
  TStringList Authorized, Blocked;
  Config->GetServer(Deny, Max, Timeout, Interval, Expires, MaxDead, Temp, Authorized, Blocked);
  EXPECT_TRUE(Deny);
  EXPECT_EQ(Max, 9);
  EXPECT_EQ(Timeout, 90);
  EXPECT_EQ(Interval, 15);
  EXPECT_EQ(Expires, 0);
  EXPECT_EQ(MaxDead, 0);
  EXPECT_EQ(Temp, "\\srv\\tmp");
  EXPECT_EQ(Items(Authorized), (std::vector<std::string>{"10.0.*", "127.0.0.1"}));
  EXPECT_EQ(Items(Blocked), std::vector<std::string>{"10.0.0.66"});

  TStringList Users;
  Config->GetUserList(Users);
  // Admin was never added here; it comes from the first load, which found no file, and was saved
  // with the rest.
  EXPECT_EQ(Items(Users), (std::vector<std::string>{"Admin", "Jones"}));
  EXPECT_TRUE(Config->LoginUser("Jones", "Ladle42"));
  EXPECT_TRUE(Config->LoginUser("Admin", "PLvorty"));
  std::string Description, Path;
  // Starts as true so that the false expected below must come from GetUser.
  bool Admin = true;
  uint16_t UserMax = 0;
  ASSERT_TRUE(Config->GetUser("Jones", Description, Admin, UserMax));
  EXPECT_EQ(Description, "Driver");
  EXPECT_FALSE(Admin);
  EXPECT_EQ(UserMax, 3);

  ASSERT_TRUE(Config->GetDatabase("Meals", Description, Path));
  EXPECT_EQ(Description, "Meal rounds");
  TStringList Patterns;
  ASSERT_TRUE(Config->GetDatabaseUserList("Meals", Patterns));
  EXPECT_EQ(Items(Patterns), (std::vector<std::string>{"*", "Jones"}));
  int32_t Rights = 0;
  ASSERT_TRUE(Config->GetDatabaseUser("Meals", "Jones", Rights));
  EXPECT_EQ(Rights, AllDatabaseRights);
  ASSERT_TRUE(Config->GetProcedure("PrintRounds", Description));
  EXPECT_EQ(Description, "Route sheets");
  ASSERT_TRUE(Config->GetProcedureUser("PrintRounds", "Jo*", Rights));
  EXPECT_EQ(Rights, RightBit(prExecute));

  TCairnConfigEvent Event;
  ASSERT_TRUE(Config->GetEvent("Weekly", Event));
  EXPECT_EQ(Event.FDescription, "Reports");
  EXPECT_EQ(Event.FRunType, rtWeekly);
  EXPECT_EQ(Event.FStartDate, EncodeDate(2024, 1, 1));
  EXPECT_EQ(Event.FEndDate, EncodeDate(2031, 1, 1));
  EXPECT_EQ(Event.FStartTime, EncodeTime(6, 30, 0, 0));
  EXPECT_EQ(Event.FEndTime, EncodeTime(7, 0, 0, 5));
  EXPECT_EQ(Event.FInterval, 1);
  EXPECT_TRUE(Event.FDays[1] && Event.FDays[4] && !Event.FDays[0]);
  EXPECT_EQ(Event.FDayOfMonth, 36);
  EXPECT_EQ(Event.FDayOfWeek, 6);
  EXPECT_TRUE(Event.FMonths[11] && !Event.FMonths[0]);
  // An event that has not run has 0 as its last run.
  EXPECT_EQ(Event.FLastRun, 0);
  // Loading alone does not count as a change.
  EXPECT_FALSE(Config->IsDirty());
}

// Follows the two files through three saves. The second save moves First to the backup and writes
// Second; the third moves Second there in turn.
TEST_F(ServerConfigFile, TheBackupHoldsTheFileAsItWasBeforeTheLastChange) {
  auto Config = Load();
  ASSERT_TRUE(Config->AddUser("Jones", "pw", "", false, 1));
  EXPECT_FALSE(std::filesystem::exists(Dir.File("dazoro.scb")));  // there was no file before
  const TBytes First = Stored();
  ASSERT_TRUE(Config->AddProcedure("PrintRounds", ""));
  EXPECT_EQ(Stored("dazoro.scb"), First);
  const TBytes Second = Stored();
  // Without a real difference between the two, the backup checks could pass on a copy of the wrong
  // state.
  EXPECT_NE(Second, First);
  ASSERT_TRUE(Config->DeleteProcedure("PrintRounds"));
  EXPECT_EQ(Stored("dazoro.scb"), Second);
}

TEST_F(ServerConfigFile, WritesReplaceTheFileWholeAndKeepItPrivate) {
  auto Config = Load();
  ASSERT_TRUE(Config->AddUser("Jones", "pw", "", false, 1));
  // The second change is needed for the backup to appear; the first save had no earlier file to
  // keep.
  ASSERT_TRUE(Config->AddUser("Smith", "pw", "", false, 1));
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
    Names.push_back(Entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before the comparison.
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"dazoro.scb", "dazoro.scf"}));  // no temporary left
  struct stat Status;
  ASSERT_EQ(::stat(ConfigFile().c_str(), &Status), 0);
  // The mask leaves the permission bits: the owner may read and write, nobody else has access.
  EXPECT_EQ(Status.st_mode & 0777, 0600u);
}

TEST_F(ServerConfigFile, AFinalPartialBlockStaysPlainAndReadsBack) {
  auto Config = Load();
  // Grow a description until the compressed body is not a whole number of blocks.
  std::string Description;
  TBytes File;
  // How far the body shrinks is not known in advance, so one letter is added at a time until a
  // remainder appears, within 64 tries.
  for (int Tries = 0; Tries < 64; ++Tries) {
    Description += static_cast<char>('a' + Tries % 26);
    // On the first pass there is no "P" to modify, so the second half adds it; from then on the
    // modification succeeds and the addition is skipped.
    ASSERT_TRUE(Config->ModifyProcedure("P", Description) ||
                Config->AddProcedure("P", Description));
    File = Stored();
    // The version's eight bytes do not count towards the blocks. A file of 141 bytes, for example,
    // has 133 bytes of body and a tail of 5.
    if ((File.size() - 8) % 8 != 0) break;
  }
  const std::size_t Tail = (File.size() - 8) % 8;
  ASSERT_NE(Tail, 0u);
  // The same body compressed again gives the same bytes; their tail is in the file as it is.
  TBytes Packed;
  // Level 9 must match the level used for writing, or the bytes could not be compared.
  Engine.CodecHooks().Compress(Opened(File), 9, Packed);
  ASSERT_EQ(Packed.size(), File.size() - 8);
  EXPECT_TRUE(std::equal(Packed.end() - static_cast<std::ptrdiff_t>(Tail), Packed.end(),
                         File.end() - static_cast<std::ptrdiff_t>(Tail)));
  // The first whole block does differ, which shows that the cipher was applied and only the tail
  // was passed over.
  EXPECT_FALSE(std::equal(Packed.begin(), Packed.begin() + 8, File.begin() + 8));
  std::string Read;
  ASSERT_TRUE(Load()->GetProcedure("P", Read));
  EXPECT_EQ(Read, Description);
}

TEST_F(ServerConfigFile, AVersion404FileHasNoProceduresButItsEvents) {
  TCairnConfigBuffer Body;
  WriteSettings(Body);
  Body.WriteInt32(1);  // users: no maximum connections before 4.09
  // A user entry holds the name, a second text that no check reads back, the password in clear,
  // and the description.
  for (const char* Text : {"Jones", "", "Ladle42", "Driver"}) Body.WriteString(Text);
  Body.WriteByte(0);
  Body.WriteInt32(1);  // databases: no description before 4.22
  Body.WriteString("Meals");
  Body.WriteString("\\data\\meals");
  Body.WriteInt32(1);
  Body.WriteString("*");
  // Rights are a set of bits in 32 bits here; the legacy layout keeps them in one byte.
  Body.WriteInt32(RightBit(drRead) | RightBit(drUpdate));
  WriteOldEvent(Body);  // no procedures list before it
  Store(Sealed(40400, Body));

  auto Config = Load();
  EXPECT_TRUE(Logs.empty());
  EXPECT_TRUE(Config->DenyLogins());
  EXPECT_EQ(Config->MaxConnections(), 7);
  EXPECT_EQ(Config->TemporaryDirectory(), "\\tmp\\cairn");
  std::string Description, Path;
  bool Admin = true;
  uint16_t Max = 0;
  ASSERT_TRUE(Config->GetUser("Jones", Description, Admin, Max));
  // The file has no value for this, so the reader supplies 100.
  EXPECT_EQ(Max, 100);
  EXPECT_TRUE(Config->LoginUser("Jones", "Ladle42"));
  ASSERT_TRUE(Config->GetDatabase("Meals", Description, Path));
  EXPECT_EQ(Description, "");
  EXPECT_EQ(Path, "\\data\\meals");
  // The only entry is the pattern "*", which gives Jones its rights without naming him.
  EXPECT_EQ(Config->GetDatabaseRights("Jones", "Meals"), RightBit(drRead) | RightBit(drUpdate));
  TStringList Procedures;
  Config->GetAllProcedureList(Procedures);
  EXPECT_EQ(Procedures.Count(), 0);
  TCairnConfigEvent Event;
  ASSERT_TRUE(Config->GetEvent("Nightly", Event));
  EXPECT_EQ(Event.FRunType, rtDaily);
  EXPECT_EQ(Event.FInterval, 1);
  EXPECT_TRUE(Event.FDays[2] && !Event.FDays[0]);
  EXPECT_EQ(Event.FLastRun, EncodeDate(2024, 6, 1));
}

TEST_F(ServerConfigFile, AVersion408FileHasProceduresButNoUserMaximum) {
  TCairnConfigBuffer Body;
  WriteSettings(Body);
  Body.WriteInt32(2);
  for (const char* Name : {"Admin", "Jones"}) {
    for (const char* Text : {Name, "", "secret", ""}) Body.WriteString(Text);
    // Gives 1 for Admin and 0 for Jones, so only the first is an administrator.
    Body.WriteByte(Name[0] == 'A');
  }
  Body.WriteInt32(0);  // databases
  Body.WriteInt32(1);  // procedures: no description before 4.23
  Body.WriteString("PrintRounds");
  Body.WriteInt32(1);
  Body.WriteString("Jo*");
  Body.WriteInt32(RightBit(prExecute));
  WriteOldEvent(Body);
  Store(Sealed(40800, Body));

  auto Config = Load();
  EXPECT_TRUE(Logs.empty());
  for (const char* Name : {"Admin", "Jones"}) {
    std::string Description;
    bool Admin = false;
    uint16_t Max = 0;
    ASSERT_TRUE(Config->GetUser(Name, Description, Admin, Max));
    EXPECT_EQ(Max, 100) << Name;
  }
  EXPECT_TRUE(Config->CheckForAdministrator("Admin"));
  // Jones is covered by the pattern "Jo*", not by an entry of his own.
  EXPECT_TRUE(Config->CheckForProcedure("Jones", "PrintRounds"));
  TCairnConfigEvent Event;
  // The event is last in the body, so finding it shows that every part before it was read at its
  // right length.
  EXPECT_TRUE(Config->GetEvent("Nightly", Event));
}

TEST_F(ServerConfigFile, ALegacyFileIsReadAndRewrittenInTheCurrentLayoutWithoutClearPasswords) {
  // Takes the text by value because the scrambling changes the bytes in place; the caller's text
  // stays readable.
  const auto Scrambled = [](TCairnConfigBuffer& Body, std::string Text) {
    ScrambleBuffer(std::span(reinterpret_cast<uint8_t*>(Text.data()), Text.size()),
                   LegacyScrambleStartValue, LegacyScrambleKeyByte);
    Body.WriteShortString(Text);
  };
  TCairnConfigBuffer Body;
  // A legacy file carries its version as the start of the body and is stored as it stands, neither
  // compressed nor enciphered, with only the texts scrambled.
  Body.WriteInt64(30000);
  Body.WriteInt32(2);
  Scrambled(Body, "192.168.*");
  Scrambled(Body, "10.*");
  Body.WriteInt32(1);
  Scrambled(Body, "192.168.1.99");
  Body.WriteByte(0);
  for (uint16_t Value : {12, 300, 30, 43200, 64}) Body.WriteUInt16(Value);
  Scrambled(Body, "\\temp");
  Body.WriteInt32(1);
  for (const char* Text : {"Chef", "Head Chef", "Saucepan1", "Kitchen"}) Scrambled(Body, Text);
  Body.WriteByte(1);
  Body.WriteInt32(1);
  Scrambled(Body, "Meals");
  Scrambled(Body, "\\data\\meals");
  Body.WriteInt32(1);
  Scrambled(Body, "*");
  // The rights take a single byte in this layout.
  Body.WriteByte(RightBit(drRead) | RightBit(drInsert));
  const TBytes Legacy = Body.Bytes();
  Store(Legacy);
  // The same texts unscrambled are nowhere in the file.
  EXPECT_EQ(FileText(Legacy).find("Saucepan1"), std::string::npos);

  {
    // The rewrite happens during this load, so the files checked below are already the new ones.
    auto Config = Load();
    EXPECT_TRUE(Logs.empty());
    TStringList Authorized, Blocked;
    bool Deny = true;
    uint16_t Max = 0, Timeout, Interval, Expires, MaxDead;
    std::string Temp;
    Config->GetServer(Deny, Max, Timeout, Interval, Expires, MaxDead, Temp, Authorized, Blocked);
    EXPECT_EQ(Items(Authorized), (std::vector<std::string>{"192.168.*", "10.*"}));
    EXPECT_EQ(Items(Blocked), std::vector<std::string>{"192.168.1.99"});
    EXPECT_EQ(Max, 12);
    EXPECT_EQ(Temp, "\\temp");
    EXPECT_TRUE(Config->LoginUser("Chef", "Saucepan1"));
    // User names are found whatever their case.
    EXPECT_TRUE(Config->CheckForAdministrator("chef"));
    std::string Description, Path;
    bool Admin = false;
    uint16_t UserMax = 0;
    ASSERT_TRUE(Config->GetUser("Chef", Description, Admin, UserMax));
    EXPECT_EQ(Description, "Kitchen");
    EXPECT_EQ(UserMax, 100);
    ASSERT_TRUE(Config->GetDatabase("Meals", Description, Path));
    EXPECT_EQ(Path, "\\data\\meals");
    // Cook is no user of this file; the pattern "*" alone decides the rights.
    EXPECT_EQ(Config->GetDatabaseRights("Cook", "Meals"), RightBit(drRead) | RightBit(drInsert));
    // The rewrite has already saved the converted state, so nothing is pending.
    EXPECT_FALSE(Config->IsDirty());
  }
  // Rewritten at once as 4.50, and neither the file nor its backup keeps the password in clear.
  const TBytes File = Stored();
  EXPECT_EQ(GetU64LE(File, 0), 45000u);
  // The backup has to open as a current file too. A plain copy of the legacy file would still hold
  // a password that can be unscrambled.
  for (const TBytes& Copy : {File, Stored("dazoro.scb")}) {
    const std::string Plain = FileText(Opened(Copy));
    EXPECT_EQ(Plain.find("Saucepan1"), std::string::npos);
    EXPECT_NE(Plain.find(PasswordHashMarker), std::string::npos);
  }
  // This load takes the current layout, so the login is checked against the stored hash.
  EXPECT_TRUE(Load()->LoginUser("Chef", "Saucepan1"));
}

TEST_F(ServerConfigFile, ClearPasswordsOfACurrentFileAreHashedToo) {
  TCairnConfigBuffer Body;
  WriteSettings(Body);
  Body.WriteInt32(1);
  for (const char* Text : {"Jones", "", "Ladle42", ""}) Body.WriteString(Text);
  Body.WriteByte(0);
  // The current layout does store a maximum per user, unlike the 4.04 and 4.08 bodies above.
  Body.WriteUInt16(5);
  // Empty lists of databases, procedures and events complete the body.
  for (int List = 0; List < 3; ++List) Body.WriteInt32(0);
  Store(Sealed(45000, Body));
  EXPECT_TRUE(Load()->LoginUser("Jones", "Ladle42"));
  EXPECT_EQ(FileText(Opened(Stored())).find("Ladle42"), std::string::npos);
  EXPECT_EQ(FileText(Opened(Stored("dazoro.scb"))).find("Ladle42"), std::string::npos);
}

TEST_F(ServerConfigFile, ALoweredHashCountMarksOnlyTheHashesMadeAfterIt) {
  {
    auto Config = Load();  // no file: the default administrator, hashed at the full count
    // Set after the load, when the default administrator already has its hash, so only hashes made
    // from here on use the lower count.
    Config->SetPasswordHashIterations(1000);
    ASSERT_TRUE(Config->AddUser("Jones", "Ladle42", "Driver", false, 3));
    Config->WriteToFile();
  }
  const std::string Plain = FileText(Opened(Stored()));
  const std::string Lowered = std::string(PasswordHashMarker) + "1000$";
  const std::string Full =
      std::string(PasswordHashMarker) + std::to_string(PasswordHashIterations) + "$";
  EXPECT_NE(Plain.find(Lowered), std::string::npos);
  // The first and the last occurrence are at the same place, so there is exactly one.
  EXPECT_EQ(Plain.find(Lowered), Plain.rfind(Lowered)) << "only the new user's";
  EXPECT_NE(Plain.find(Full), std::string::npos) << "the administrator's keeps its count";
  // This object keeps the full count as its own setting, so the login works only if the count is
  // taken from the stored hash.
  auto Loaded = Load();
  EXPECT_TRUE(Loaded->LoginUser("Jones", "Ladle42"));
  EXPECT_FALSE(Loaded->LoginUser("Jones", "Ladle43"));
}

TEST_F(ServerConfigFile, ADamagedFileStopsTheServerInsteadOfFallingBackToTheDefaults) {
  TCairnConfigBuffer Good;
  WriteSettings(Good);
  // Users, databases, procedures and events, all empty: the shortest valid body, from which the
  // damaged variants are made.
  for (int List = 0; List < 4; ++List) Good.WriteInt32(0);
  const TBytes Valid = Sealed(45000, Good);
  TCairnConfigBuffer HugeCount;
  WriteSettings(HugeCount);
  // The count is not followed by a single entry, so a reader has to compare it with the bytes left
  // before relying on it.
  HugeCount.WriteInt32(1000000);
  TCairnConfigBuffer Negative;
  WriteSettings(Negative);
  Negative.WriteInt32(1);
  Negative.WriteInt32(-5);  // a user name of negative length
  TCairnConfigBuffer ShortLegacy;
  ShortLegacy.WriteInt64(30000);
  // Three patterns are announced and only one follows.
  ShortLegacy.WriteInt32(3);
  ShortLegacy.WriteShortString("*");

  // Each case breaks the file at a different stage: the version, the cipher and compression, or
  // the entries. All must end in the same error.
  struct TCase {
    const char* What;
    TBytes File;
  } const Cases[] = {
      {"shorter than its version", {1, 2, 3}},
      {"garbage after the version", {200, 175, 0, 0, 0, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"cut short", TBytes(Valid.begin(), Valid.end() - 3)},
      {"enciphered with another password", Sealed(45000, Good, "another")},
      {"more entries than bytes", Sealed(45000, HugeCount)},
      {"a negative length", Sealed(45000, Negative)},
      {"a legacy file cut short", ShortLegacy.Bytes()},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Store(C.File);
    // Cleared for each case, since exactly one message is expected per failed read.
    Logs.clear();
    Categories.clear();
    // Open is used so that the object survives the exception and can be questioned afterwards.
    auto Config = Open();
    const ECairnEngineError E = Raised([&] { Config->ReadFromFile(); });
    EXPECT_EQ(E.ErrorCode(), 9217);
    EXPECT_EQ(E.ErrorTableName(), ConfigFile());
    ASSERT_EQ(Logs.size(), 1u);
    EXPECT_TRUE(Logs[0].starts_with("Configuration file corrupted or invalid, server not started"));
    EXPECT_EQ(Categories[0], lcError);
    // Nobody can log in, the default administrator least of all, and the file is left alone.
    TStringList Users;
    Config->GetUserList(Users);
    EXPECT_EQ(Users.Count(), 0);
    EXPECT_FALSE(Config->LoginUser("Admin", "PLvorty"));
    // Compared byte by byte, so a failed read may neither repair nor replace the file.
    EXPECT_EQ(Stored(), C.File);
  }
}

TEST_F(ServerConfigFile, AnotherPasswordCannotReadTheFile) {
  ASSERT_TRUE(Load()->AddUser("Jones", "pw", "", false, 1));
  // A wrong password gives the same error code as a damaged file.
  EXPECT_EQ(Raised([&] { Load("changed"); }).ErrorCode(), 9217);
  EXPECT_TRUE(Load(DefaultServerPassword)->LoginUser("Jones", "pw"));
  // The password is compared ignoring case before the cipher changes.
  EXPECT_TRUE(Load("QUIBRONTASK")->LoginUser("Jones", "pw"));
}

TEST_F(ServerConfigFile, AFailedWriteIsLoggedAndTheChangeStaysUnsaved) {
  // Built by hand because Open would set the usual path, whereas this one lies in a directory that
  // does not exist yet.
  auto Config = std::make_unique<TCairnServerConfiguration>(Engine);
  Config->SetOnLog([this](TLogCategory Category, TLogEventType, std::string_view Text) {
    Logs.emplace_back(Text);
    Categories.push_back(Category);
  });
  const std::string Missing = Dir.Path() + "not-yet/dazoro.scf";
  Config->SetFileName(Missing);
  Config->ReadFromFile();
  // Returns true although the save failed: the result speaks of the change in memory, and the
  // failure shows in the log and in IsDirty.
  ASSERT_TRUE(Config->AddUser("Jones", "pw", "", false, 1));  // the change itself holds
  EXPECT_TRUE(Config->LoginUser("Jones", "pw"));
  EXPECT_TRUE(Config->IsDirty());
  ASSERT_EQ(Logs.size(), 1u);
  EXPECT_TRUE(Logs[0].starts_with("Server could not save configuration file to disk - "));
  // The message must not reveal the password that was being saved.
  EXPECT_EQ(Logs[0].find("pw"), std::string::npos);
  EXPECT_EQ(Categories[0], lcError);

  std::filesystem::create_directory(Dir.Path() + "not-yet");
  // The change kept in memory reaches the disk once the directory exists; no further message is
  // logged.
  Config->WriteToFile();
  EXPECT_FALSE(Config->IsDirty());
  EXPECT_TRUE(std::filesystem::exists(Missing));
  EXPECT_EQ(Logs.size(), 1u);
}

}  // namespace
}  // namespace cairn::server

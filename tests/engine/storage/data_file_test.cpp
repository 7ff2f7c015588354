// The data file: its bytes on disk, the record layout and free chain, the checks on open, the
// header check and repair, encrypted tables and the table information of a server.

#include "engine/storage/data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "corrupt_fixture_helpers.h"
#include "engine/support/engine_exception.h"
#include "engine/storage/compression.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/table_crypto.h"
#include "storage_test_helpers.h"

namespace cairn {
namespace {

using testing::LayOutFields;
using testing::MakeField;
using testing::TCorruptFixture;
using testing::TDataFileImage;
using testing::TTempDirectory;
using H = TCairnDataHeader;
namespace FD = FieldDefinitionOffsets;

static_assert(DataHeaderSize == 512);
static_assert(FieldDefinitionSize == 768);

template <typename Call>
uint16_t RaisedCode(Call&& C) {
  try {
    C();
  } catch (const ECairnEngineError& E) {
    return E.ErrorCode();
  }
  return 0;
}

// The table manager's side, with a session that knows some passwords and a server reply.
class TTestOwner : public TCairnDataFileOwner {
 public:
  explicit TTestOwner(TCairnEngineManager& Manager) : FManager(Manager) {}

  bool InTransaction() const override { return false; }
  bool WrittenTo() const override { return Written; }
  void SetWrittenTo() override { Written = true; }
  bool StrictChangeDetection() const override { return true; }
  bool ForceBufferFlush() const override { return false; }
  bool CheckCursorForChanges(TCairnCursor*) override { return false; }
  std::string ProperTableName() const override { return "Clients"; }
  std::string ProperDatabaseName() const override { return "Agency"; }
  int32_t IndexPageSize() const override { return 4096; }
  int32_t BlobBlockSize() const override { return 512; }
  const TCairnFieldDefinition* FindFieldDefinition(uint16_t) const override { return nullptr; }
  bool Encrypted() const override { return !FState.empty(); }
  void Encrypt(std::span<uint8_t> Buffer) override { FHooks.Encrypt(FState, Buffer); }
  void Decrypt(std::span<uint8_t> Buffer) override { FHooks.Decrypt(FState, Buffer); }
  void LogRepairMessage(TCairnCursor*, std::string_view Message) override {
    Log.emplace_back(Message);
  }
  std::vector<uint8_t> UnpackReplyItem() override {
    if (Reply.empty()) FManager.RaiseError(CAIRN_UNCOMPRESS);
    std::vector<uint8_t> Item = std::move(Reply.front());
    Reply.pop_front();
    return Item;
  }
  void VerifyDigest(const TMD5Digest& StoredDigest) override {
    for (const std::string& Password : KnownPasswords) {
      const TMD5Digest Own = MD5DigestOfString(Password);
      TCairnCryptoData State = FHooks.CryptoInit(Own);
      TMD5Digest Copy = StoredDigest;
      FHooks.Decrypt(State, Copy);
      if (Copy == Own) {
        FState = std::move(State);
        return;
      }
    }
    FManager.RaiseError(CAIRN_NOTSUFFTABLERIGHTS, {.TableName = "Clients"});
  }
  double RemoteEngineVersion() const override { return RemoteVersion; }

  // The header digest of a new table with this password, which becomes the table's.
  TMD5Digest UsePassword(const std::string& Password) {
    const TMD5Digest Own = MD5DigestOfString(Password);
    FState = FHooks.CryptoInit(Own);
    TMD5Digest Digest = Own;
    FHooks.Encrypt(FState, Digest);
    return Digest;
  }
  void ForgetPassword() { FState.clear(); }

  bool Written = false;
  std::vector<std::string> Log;
  std::deque<std::vector<uint8_t>> Reply;
  std::vector<std::string> KnownPasswords;
  double RemoteVersion = 0;

 private:
  TCairnEngineManager& FManager;
  TCairnCodecHooks FHooks;
  TCairnCryptoData FState;
};

std::vector<TCairnFieldDefinition> MealFields() {
  return LayOutFields({MakeField("ClientNo", dtInteger), MakeField("Surname", dtString, 10),
                       MakeField("Active", dtBoolean), MakeField("Since", dtDate)});
}

class DataFile : public ::testing::Test {
 protected:
  void SetUp() override { Manager.Initialize(); }

  std::string Path() const { return Dir.File("clients.dat"); }

  std::unique_ptr<TCairnDataFile> NewFile(TTestOwner& O) {
    auto F = std::make_unique<TCairnDataFile>(&O, &Manager);
    F->SetFileName(Path());
    return F;
  }

  // Creates the table the way the table manager does and leaves it open.
  std::unique_ptr<TCairnDataFile> Create(const std::vector<TCairnFieldDefinition>& Fields,
                                         bool Encrypted = false) {
    auto F = NewFile(Owner);
    F->CreateFile();
    const TMD5Digest Digest = Encrypted ? Owner.UsePassword("Soup&Bread") : TMD5Digest{};
    F->UpdateHeader(0, 2, 7, Encrypted, Digest, "Meals clients", 4096, 512, 0);
    F->SetFieldDefinitions(Fields);
    F->WriteHeader(true);
    F->WriteFieldDefinitions();
    F->InitializeBuffers();
    return F;
  }

  std::unique_ptr<TCairnDataFile> Open(TTestOwner& O, bool ForRepair = false) {
    auto F = NewFile(O);
    F->SetOpenForRepair(ForRepair);
    F->OpenFile();
    return F;
  }

  // Appends Count records through the free chain, each with a RecordID and a value.
  void Insert(TCairnDataFile& F, int Count) {
    for (int I = 0; I < Count; ++I) {
      TCairnRecord* R = nullptr;
      ASSERT_TRUE(F.CreateRecord(nullptr, R));
      R->SetStatus(RecordStatusInUse);
      R->SetID(F.GetNextRecordID());
      R->Data()[26] = static_cast<uint8_t>(R->Number());
      F.IncRecordCount();
      F.PutRecord(R);
    }
  }

  void Delete(TCairnDataFile& F, uint32_t N) {
    TCairnRecord* R = nullptr;
    ASSERT_TRUE(F.GetRecord(nullptr, N, false, READ_DIRECTION_NONE, R));
    F.FreeRecord(R, false);
    F.DecRecordCount();
    F.PutRecord(R);
  }

  TTempDirectory Dir;
  TCairnEngineManager Manager;
  TTestOwner Owner{Manager};
};

// ---- Bytes on disk

TEST(DataHeader, EveryValueSitsAtItsOffsetLittleEndian) {
  H Header;
  Header.UpdateStamp = 0x01020304;
  Header.VersionNum = 6;
  Header.FileSignature = DefaultSignatureDigest();
  Header.NextFreeRecord = 9;
  Header.NextEndingRecord = 0x0A0B0C0D;
  Header.LastRecordID = -2;
  Header.RecordLength = 0x1234;
  Header.FieldCount = 1024;
  Header.BlobFieldCount = 256;
  Header.LastUpdated = 1.5;
  Header.Description = std::string(120, 'd');
  Header.Encrypted = true;
  Header.LocaleID = 1031;
  Header.UserMinorVersion = 0xBEEF;
  Header.IsDirty = true;
  std::array<uint8_t, DataHeaderSize> Bytes{};
  Header.WriteTo(Bytes);
  TCorruptFixture F(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  EXPECT_EQ(F.I32(H::OffsetUpdateStamp), 0x01020304);
  EXPECT_EQ(F.U8(0), 0x04);
  EXPECT_EQ(F.U8(H::OffsetVersionNum), 6);
  EXPECT_EQ(F.U8(H::OffsetFileSignature), DefaultSignatureDigest()[0]);
  EXPECT_EQ(F.I32(25), 9);
  EXPECT_EQ(F.I32(29), 0x0A0B0C0D);
  EXPECT_EQ(F.I32(33), -2);
  EXPECT_EQ(F.U16(45), 0x1234);
  EXPECT_EQ(F.U16(47), 1024);
  EXPECT_EQ(F.U16(49), 256);
  EXPECT_EQ(F.U8(63 + 7), 0x3F);  // 1.5 as an IEEE double, high byte last
  EXPECT_EQ(F.U8(71), 100);       // the description is cut to its room
  EXPECT_EQ(F.U8(172), 1);
  EXPECT_EQ(F.I32(189), 1031);
  EXPECT_EQ(F.U16(195), 0xBEEF);
  EXPECT_EQ(F.U8(197), 1);
  for (std::size_t I = 198; I < DataHeaderSize; ++I) ASSERT_EQ(F.U8(I), 0) << I;

  H Back;
  Back.ReadFrom(Bytes);
  Header.Description.resize(100);
  EXPECT_EQ(Back, Header);
}

TEST(DataRecordLength, IsThePrefixAndEveryStoredFieldRoundedToEight) {
  struct TCase {
    std::vector<TCairnFieldDefinition> Fields;
    uint32_t Length;
  };
  TCairnFieldDefinition Computed = MakeField("Total", dtInteger);
  Computed.ExpressionField = true;
  const TCase Cases[] = {
      {{}, 32},
      {{MakeField("N", dtInteger)}, 32},            // 25 + 5
      {{MakeField("S", dtString, 10)}, 40},         // 25 + 12
      {{MakeField("N", dtInteger), Computed}, 32},  // computed fields take no room
      {MealFields(), 56},                           // 25 + 5 + 12 + 3 + 5 = 50
  };
  for (const auto& C : Cases) EXPECT_EQ(CalculateRecordLength(C.Fields), C.Length);
}

TEST_F(DataFile, AnEmptyTableIsItsHeaderAndDefinitions) {
  auto F = Create(MealFields());
  F->CloseFile();
  const auto Image = TCorruptFixture::ReadFrom(Path());
  ASSERT_EQ(Image.Size(), 512u + 768u * 4);
  EXPECT_EQ(Image.U8(H::OffsetVersionNum), 6);
  EXPECT_EQ(Image.I32(H::OffsetNextEndingRecord), 1);
  EXPECT_EQ(Image.U16(H::OffsetRecordLength), 56);
  EXPECT_EQ(Image.U16(H::OffsetFieldCount), 4);
  EXPECT_EQ(Image.U16(H::OffsetUserMajorVersion), 2);
  EXPECT_EQ(Image.U8(H::OffsetDescription), 13);
  EXPECT_EQ(Image.I32(H::OffsetUpdateStamp), 1);
  EXPECT_TRUE(std::equal(Manager.SignatureDigest().begin(), Manager.SignatureDigest().end(),
                         Image.Bytes().begin() + H::OffsetFileSignature));
  // Field 2 in its own slot, stored members only.
  std::array<uint8_t, FieldDefinitionSize> Expected{};
  MealFields()[1].WriteTo(Expected);
  EXPECT_TRUE(std::equal(Expected.begin(), Expected.end(), Image.Bytes().begin() + 512 + 768));
  EXPECT_EQ(Image.U16(512 + 768 * 3 + FD::Offset), 45);  // Since follows Active

  auto Reopened = Open(Owner);
  EXPECT_EQ(Reopened->FieldCount(), 4);
  EXPECT_EQ(Reopened->IOBlocksUsed(), 0u);
  EXPECT_EQ(*Reopened->GetFieldDefinitionByPos(2), MealFields()[1]);
  EXPECT_NO_THROW(Reopened->CheckHeader());
}

TEST_F(DataFile, FieldsAreFoundByPositionNumberAndName) {
  auto F = Create(MealFields());
  EXPECT_EQ(F->GetFieldNumber("recordid"), -1);
  EXPECT_EQ(F->GetFieldNumber("RECORDHASH"), -2);
  EXPECT_EQ(F->GetFieldNumber("active"), 3);
  EXPECT_EQ(F->GetFieldNumber("Nobody"), 0);
  const TCairnFieldDefinition* ID = F->GetFieldDefinitionByPos(-1);
  EXPECT_EQ(ID->Offset, 5);
  EXPECT_EQ(ID->DataSize, 4);
  const TCairnFieldDefinition* Hash = F->GetFieldDefinitionByNumber(-2);
  EXPECT_EQ(Hash->Offset, 9);
  EXPECT_EQ(Hash->DataSize, 16);
  EXPECT_EQ(Hash->SubType, 100);
  EXPECT_EQ(F->GetFieldDefinitionByNumber(4)->FieldPos, 4);
  EXPECT_EQ(F->GetFieldDefinitionByNumber(5), nullptr);
  EXPECT_EQ(F->GetFieldDefinitionByPos(5), nullptr);

  TCairnFieldDefinition Changed = MealFields()[1];
  Changed.FieldName = "FamilyName";
  Changed.Length = 200;  // not taken over: the layout stays
  F->UpdateFieldDefinitionByPos(2, Changed);
  EXPECT_TRUE(F->FieldsAreDirty());
  EXPECT_EQ(F->GetFieldDefinitionByName("familyname")->Length, 10);
}

// ---- Records and the free chain

TEST_F(DataFile, DeletedRecordsAreReusedNewestFirstThenTheFileGrows) {
  auto F = Create(MealFields());
  Insert(*F, 10);
  Delete(*F, 5);
  Delete(*F, 9);
  EXPECT_EQ(F->GetNextFreeRecordNumber(), 9);
  EXPECT_EQ(F->RecordCount(), 8);
  F->FlushBuffers();
  F->WriteHeader(false);
  F->CloseFile();

  const auto Image = TCorruptFixture::ReadFrom(Path());
  const TDataFileImage Layout = TDataFileImage::Sound(MealFields(), 10);
  ASSERT_EQ(Image.Size(), Layout.RecordAt(11));
  EXPECT_EQ(Image.I32(H::OffsetNextFreeRecord), 9);
  EXPECT_EQ(Image.I32(H::OffsetLastRecordID), 10);
  EXPECT_EQ(Image.U8(Layout.RecordAt(9)), RecordStatusDeleted);
  EXPECT_EQ(Image.I32(Layout.RecordAt(9) + 1), 5);
  EXPECT_EQ(Image.I32(Layout.RecordAt(5) + 1), 0);
  EXPECT_EQ(Image.U8(Layout.RecordAt(7)), RecordStatusInUse);
  EXPECT_EQ(Image.I32(Layout.RecordAt(7) + 1), 7);  // a record in use holds its own number
  EXPECT_EQ(Image.I32(Layout.RecordAt(7) + 5), 7);

  F = Open(Owner);
  std::vector<uint32_t> Taken;
  for (int I = 0; I < 3; ++I) {
    TCairnRecord* R = nullptr;
    ASSERT_TRUE(F->CreateRecord(nullptr, R));
    Taken.push_back(R->Number());
    EXPECT_EQ(R->OriginalNumber(), static_cast<int32_t>(R->Number()));
    R->SetStatus(RecordStatusInUse);
    F->PutRecord(R);
  }
  EXPECT_EQ(Taken, (std::vector<uint32_t>{9, 5, 11}));
  EXPECT_EQ(F->GetNextFreeRecordNumber(), 12);
}

TEST_F(DataFile, CachedUpdatesMarkTheRecordWithoutTouchingTheChain) {
  auto F = Create(MealFields());
  Insert(*F, 3);
  TCairnRecord* R = nullptr;
  ASSERT_TRUE(F->GetRecord(nullptr, 2, false, READ_DIRECTION_NONE, R, true));
  F->FreeRecord(R, true);
  EXPECT_EQ(R->Status(), RecordStatusDeleted);
  EXPECT_EQ(R->OriginalNumber(), 2);
  F->PutRecord(R);
  EXPECT_EQ(F->GetNextFreeRecordNumber(), 4);
}

TEST_F(DataFile, AChainLeadingIntoARecordInUseIsCorruptionNotAnOverwrite) {
  auto F = Create(MealFields());
  Insert(*F, 3);
  for (int32_t Head : {2, 7, -1}) {
    F->SetNextFreeRecordNumber(Head);
    TCairnRecord* R = nullptr;
    EXPECT_EQ(RaisedCode([&] { F->CreateRecord(nullptr, R); }), CAIRN_FILECORRUPT) << Head;
    EXPECT_EQ(R, nullptr);
  }
}

TEST_F(DataFile, CountersWrapAndMarkTheHeader) {
  auto F = Create(MealFields());
  F->WriteHeader(true);
  EXPECT_FALSE(F->HeaderIsDirty());
  F->SetRecordCount(0);  // unchanged: stays clean
  EXPECT_FALSE(F->HeaderIsDirty());
  F->SetLastRecordID(2147483646);
  EXPECT_EQ(F->GetNextRecordID(), 2147483647);
  EXPECT_EQ(F->GetNextRecordID(), 1);
  F->SetLastBlobSignature(2147483647);
  EXPECT_EQ(F->GetNextBlobSignature(), 1);
  EXPECT_TRUE(F->HeaderIsDirty());
}

TEST_F(DataFile, HeaderWritesStampTheTimeAndOthersSeeTheChange) {
  Create(MealFields())->CloseFile();  // a new file is held exclusively until reopened
  auto F = Open(Owner);
  const TDateTime When = 45292.75;  // 2024-01-01 18:00
  {
    TClockOverride Clock(When);
    F->IncRecordCount();
    EXPECT_TRUE(F->WriteHeader(false));
    EXPECT_FALSE(F->WriteHeader(false));
  }
  TTestOwner Other(Manager);
  auto Reader = Open(Other);
  EXPECT_DOUBLE_EQ(Reader->LastUpdated(), When + 693594.0);
  EXPECT_FALSE(Reader->CheckForChanges());
  F->UpdateHeaderStamp();  // inside a transaction: counted, not written
  EXPECT_FALSE(Reader->CheckForChanges());
  F->WriteHeader(false);
  EXPECT_TRUE(Reader->CheckForChanges());
  EXPECT_EQ(Reader->RecordCount(), 1);

  F->ClearHeader();
  EXPECT_EQ(F->RecordCount(), 0);
  EXPECT_EQ(F->GetNextFreeRecordNumber(), 1);
  EXPECT_EQ(std::filesystem::file_size(Path()), 512u + 768u * 4);
}

TEST_F(DataFile, DefinitionsThatCannotBeStoredAreRefusedAndChangeNothing) {
  auto F = Create(MealFields());
  std::vector<TCairnFieldDefinition> Blobs;
  for (int I = 0; I < 257; ++I) Blobs.push_back(MakeField("B" + std::to_string(I), dtBlob));
  EXPECT_EQ(RaisedCode([&] { F->SetFieldDefinitions(LayOutFields(Blobs)); }), CAIRN_BLOBLIMIT);
  Blobs.pop_back();
  std::vector<TCairnFieldDefinition> Wide(128, MakeField("W", dtString, 512));  // 128 x 514 bytes
  EXPECT_EQ(RaisedCode([&] { F->SetFieldDefinitions(LayOutFields(Wide)); }), CAIRN_RECTOOBIG);
  EXPECT_EQ(F->FieldCount(), 4);
  EXPECT_EQ(F->RecordLength(), 56);
  F->SetFieldDefinitions(LayOutFields(Blobs));
  EXPECT_EQ(F->BlobFieldCount(), 256);
}

TEST_F(DataFile, LocksOfRecordsTableAndSemaphoresMeetOnTheDataFile) {
  Create(MealFields())->CloseFile();
  auto A = Open(Owner);
  TTestOwner Other(Manager);
  auto B = Open(Other);
  ASSERT_TRUE(A->LockRecord(5));
  EXPECT_FALSE(B->LockRecord(5));
  EXPECT_TRUE(B->LockRecord(6));
  EXPECT_FALSE(B->LockTable());  // covers every record byte
  EXPECT_TRUE(B->LockSemaphore(1));
  EXPECT_FALSE(A->LockSemaphore(1));
  EXPECT_TRUE(A->UnlockRecord(5));
  EXPECT_TRUE(B->UnlockRecord(6));
  EXPECT_TRUE(B->LockTable());
  EXPECT_FALSE(A->LockRecord(1));
  EXPECT_TRUE(B->UnlockTable());
  EXPECT_TRUE(B->UnlockSemaphore(1));
}

// ---- Open checks

TEST_F(DataFile, OpenRefusesOtherVersionsAndForeignFiles) {
  struct TCase {
    const char* What;
    std::function<void(TCorruptFixture&)> Damage;
    uint16_t Code;
  };
  const TCase Cases[] = {
      {"older version", [](TCorruptFixture& F) { F.PutU8(H::OffsetVersionNum, 5); },
       CAIRN_OLDVERSION},
      {"first version", [](TCorruptFixture& F) { F.PutU8(H::OffsetVersionNum, 0); },
       CAIRN_OLDVERSION},
      {"newer version", [](TCorruptFixture& F) { F.PutU8(H::OffsetVersionNum, 9); },
       CAIRN_BADSIGNATURE},
      {"foreign signature", [](TCorruptFixture& F) { F.PutU8(H::OffsetFileSignature + 3, 0x5A); },
       CAIRN_BADSIGNATURE},
      {"1025 fields", [](TCorruptFixture& F) { F.PutU16(H::OffsetFieldCount, 1025); },
       CAIRN_HEADERCORRUPT},
      {"record length 0", [](TCorruptFixture& F) { F.PutU16(H::OffsetRecordLength, 0); },
       CAIRN_HEADERCORRUPT},
      {"record shorter than its prefix",
       [](TCorruptFixture& F) { F.PutU16(H::OffsetRecordLength, 24); }, CAIRN_HEADERCORRUPT},
      {"field past the record",
       [](TCorruptFixture& F) { F.PutU16(512 + 768 * 3 + FD::Offset, 60); }, CAIRN_HEADERCORRUPT},
      {"definitions cut short", [](TCorruptFixture& F) { F.Truncate(512 + 768 * 3 + 100); },
       CAIRN_READERR},
  };
  for (const auto& C : Cases) {
    TCorruptFixture Image = TDataFileImage::Sound(MealFields(), 2).Build();
    C.Damage(Image);
    Image.WriteTo(Path());
    auto F = NewFile(Owner);
    EXPECT_EQ(RaisedCode([&] { F->OpenFile(); }), C.Code) << C.What;
    EXPECT_FALSE(F->IsOpen()) << C.What;
  }
}

TEST_F(DataFile, OpenAcceptsTheCurrentAndTheBuiltInSignature) {
  TDataFileImage Image = TDataFileImage::Sound(MealFields(), 1);
  Manager.SetSignature("Meals on Wheels engine");
  Image.Header.FileSignature = Manager.SignatureDigest();
  Image.Build().WriteTo(Path());
  EXPECT_NO_THROW(Open(Owner));
  Image.Header.FileSignature = DefaultSignatureDigest();
  Image.Build().WriteTo(Path());
  EXPECT_NO_THROW(Open(Owner));
  Image.Header.FileSignature = MD5DigestOfString("Another engine");
  Image.Build().WriteTo(Path());
  EXPECT_EQ(RaisedCode([&] { Open(Owner); }), CAIRN_BADSIGNATURE);
}

TEST_F(DataFile, ARepairOpenLeavesTheFieldLayoutToRepairHeader) {
  TCorruptFixture Image = TDataFileImage::Sound(MealFields(), 2).Build();
  Image.PutU16(512 + 768 * 3 + FD::Offset, 60);
  Image.WriteTo(Path());
  auto F = Open(Owner, true);
  EXPECT_FALSE(F->RepairHeader(nullptr, false));
  EXPECT_EQ(Owner.Log, (std::vector<std::string>{
                           "Invalid field offset for field Since in table header, error fixed"}));
  F->WriteFieldDefinitions();
  F->WriteHeader(false);
  F->CloseFile();
  EXPECT_NO_THROW(Open(Owner)->CheckHeader());
}

// ---- Header check

TEST_F(DataFile, CheckHeaderRaisesAtEveryBrokenRuleOfItsOwnList) {
  const TDataFileImage Sound = TDataFileImage::Sound(MealFields(), 3);
  auto Field = [&](int32_t Pos, std::size_t Offset) { return Sound.FieldAt(Pos, Offset); };
  struct TCase {
    const char* What;
    std::function<void(TCorruptFixture&)> Damage;
    uint16_t Code;
  };
  const TCase Cases[] = {
      {"sound", [](TCorruptFixture&) {}, 0},
      {"BLOB count is not a rule of the check",
       [](TCorruptFixture& F) { F.PutU16(H::OffsetBlobFieldCount, 3); }, 0},
      {"locale not installed", [](TCorruptFixture& F) { F.PutI32(H::OffsetLocaleID, 0x7FFF0); },
       CAIRN_CANNOTLOADLDDRV},
      {"blank name", [&](TCorruptFixture& F) { F.PutShortString(Field(1, FD::FieldName), ""); },
       CAIRN_HEADERCORRUPT},
      {"name starts with a digit",
       [&](TCorruptFixture& F) { F.PutShortString(Field(2, FD::FieldName), "2Surname"); },
       CAIRN_HEADERCORRUPT},
      {"name length byte over 60",
       [&](TCorruptFixture& F) { F.PutU8(Field(2, FD::FieldName), 61); }, CAIRN_HEADERCORRUPT},
      {"duplicate name up to case and blanks",
       [&](TCorruptFixture& F) { F.PutShortString(Field(3, FD::FieldName), "surname "); },
       CAIRN_HEADERCORRUPT},
      {"data type 0", [&](TCorruptFixture& F) { F.PutU8(Field(3, FD::DataType), 0); },
       CAIRN_HEADERCORRUPT},
      {"string longer than 512", [&](TCorruptFixture& F) { F.PutU16(Field(2, FD::Length), 513); },
       CAIRN_HEADERCORRUPT},
      {"integer with a length", [&](TCorruptFixture& F) { F.PutU16(Field(1, FD::Length), 4); },
       CAIRN_HEADERCORRUPT},
      {"bad default",
       [&](TCorruptFixture& F) { F.PutShortString(Field(1, FD::Default), "twelve"); },
       CAIRN_HEADERCORRUPT},
      {"decimals on an integer", [&](TCorruptFixture& F) { F.PutU8(Field(1, FD::Decimals), 2); },
       CAIRN_HEADERCORRUPT},
      {"offset", [&](TCorruptFixture& F) { F.PutU16(Field(3, FD::Offset), 43); },
       CAIRN_HEADERCORRUPT},
      {"field number", [&](TCorruptFixture& F) { F.PutU16(Field(4, FD::FieldNum), 7); },
       CAIRN_HEADERCORRUPT},
      {"record length", [](TCorruptFixture& F) { F.PutU16(H::OffsetRecordLength, 64); },
       CAIRN_HEADERCORRUPT},
      {"partial record at the end", [](TCorruptFixture& F) { F.Append(10); }, CAIRN_HEADERCORRUPT},
      {"record count", [](TCorruptFixture& F) { F.PutI32(H::OffsetNextEndingRecord, 3); },
       CAIRN_HEADERCORRUPT},
      {"free chain head past the records",
       [](TCorruptFixture& F) { F.PutI32(H::OffsetNextFreeRecord, 4); }, CAIRN_HEADERCORRUPT},
  };
  for (const auto& C : Cases) {
    TCorruptFixture Image = Sound.Build();
    C.Damage(Image);
    Image.WriteTo(Path());
    auto F = Open(Owner, true);
    EXPECT_EQ(RaisedCode([&] { F->CheckHeader(); }), C.Code) << C.What;
  }
}

// ---- Header repair

// A table with one fault of every kind RepairHeader knows.
TCorruptFixture EveryFault(const TDataFileImage& Sound) {
  TCorruptFixture F = Sound.Build();
  auto At = [&](int32_t Pos, std::size_t Offset) { return Sound.FieldAt(Pos, Offset); };
  F.PutShortString(At(1, FD::FieldName), "  ");                      // blank
  F.PutShortString(At(2, FD::FieldName), "9Lives");                  // first character
  F.PutShortString(At(3, FD::FieldName), std::string(60, 'L'), 70);  // too long
  F.PutShortString(At(4, FD::FieldName), "9LIVES");  // duplicate of field 2 once fixed
  F.PutU8(At(5, FD::DataType), 0);                   // unknown type
  F.PutU16(At(6, FD::Length), 600);                  // string too long
  F.PutU16(At(7, FD::Length), 0);                    // string of length 0
  F.PutU16(At(8, FD::Length), 3);                    // integer with a length
  F.PutShortString(At(8, FD::Default), "many");
  F.PutShortString(At(8, FD::Minimum), "few");
  F.PutShortString(At(8, FD::Maximum), "lots");
  F.PutU8(At(8, FD::Decimals), 2);
  F.PutU16(At(9, FD::FieldNum), 19);
  F.PutU16(H::OffsetBlobFieldCount, 2);
  F.PutU16(H::OffsetRecordLength, 608);
  F.PutI32(H::OffsetNextFreeRecord, 50);
  F.PutI32(H::OffsetNextEndingRecord, 7);
  F.Append(5);  // part of a record
  return F;
}

TDataFileImage EveryFaultTable() {
  std::vector<TCairnFieldDefinition> Fields{
      MakeField("Ref", dtInteger),     MakeField("Name", dtString, 20),
      MakeField("Long", dtInteger),    MakeField("Other", dtInteger),
      MakeField("Lost", dtInteger),    MakeField("Notes", dtString, 500),
      MakeField("Empty", dtString, 8), MakeField("Count", dtInteger),
      MakeField("Memo", dtBlob)};
  return TDataFileImage::Sound(Fields, 2);
}

// The messages in the order the rules run; "|" separates the verify and the repair ending
// where the rule has its own.
std::vector<std::string> ExpectedRepairLog(bool VerifyOnly) {
  const std::string S = VerifyOnly ? " in table header" : " in table header, error fixed";
  const std::string F = VerifyOnly ? "" : ", error fixed";
  const std::string NotFixed = VerifyOnly ? ")" : "), error cannot be fixed";
  return {
      "Invalid field name (blank) for field # 1" + S,
      "Invalid field name (first character) for field 9Lives" + S,
      "Invalid field name (too long) for field " + std::string(60, 'L') + S,
      "Invalid field name (first character) for field 9LIVES" + S,
      // Names are compared as the rules before have left them.
      "Invalid field name (duplicate) for field _9LIVES" + S,
      "Invalid field data type (Unknown) for field Lost" +
          std::string(VerifyOnly ? " in table header" : " in table header, error cannot be fixed"),
      "Invalid field length for field Notes in table header (600" +
          std::string(VerifyOnly ? ")" : "), error fixed"),
      // The unknown type takes no value bytes, so every later field moves.
      "Invalid field offset for field Notes" + S,
      "Invalid field length for field Empty in table header (0" + NotFixed,
      "Invalid field offset for field Empty" + S,
      "Invalid field length for field Count" + S,
      "Invalid default value for field Count" + S,
      "Invalid minimum value for field Count" + S,
      "Invalid maximum value for field Count" + S,
      "Invalid field decimals for field Count" + S,
      "Invalid field number for field Memo" + S,
      "Invalid physical record length in table header" + F,
      "Physical records not aligned on even record size boundaries" + F,
      "Physical record count not correct" + F,
      "Invalid next free record pointer" + F,
      "Invalid BLOB field count in table header" + F,
  };
}

TEST_F(DataFile, VerifyingTheHeaderReportsEveryFaultAndChangesNothing) {
  const TDataFileImage Sound = EveryFaultTable();
  const TCorruptFixture Damaged = EveryFault(Sound);
  Damaged.WriteTo(Path());
  auto F = Open(Owner, true);
  const auto HeaderBefore = F->GetHeader();
  const TCairnFieldDefinition Field2 = *F->GetFieldDefinitionByPos(2);
  EXPECT_FALSE(F->RepairHeader(nullptr, true));
  EXPECT_EQ(Owner.Log, ExpectedRepairLog(true));
  EXPECT_EQ(F->GetHeader(), HeaderBefore);
  EXPECT_EQ(*F->GetFieldDefinitionByPos(2), Field2);
  EXPECT_FALSE(F->FieldsAreDirty());
  F->CloseFile();
  EXPECT_EQ(TCorruptFixture::ReadFrom(Path()).Bytes(), Damaged.Bytes());
}

TEST_F(DataFile, RepairingTheHeaderFixesWhatItCanAndSaysSo) {
  const TDataFileImage Sound = EveryFaultTable();
  EveryFault(Sound).WriteTo(Path());
  auto F = Open(Owner, true);
  EXPECT_FALSE(F->RepairHeader(nullptr, false));
  EXPECT_EQ(Owner.Log, ExpectedRepairLog(false));
  EXPECT_EQ(std::filesystem::file_size(Path()), Sound.RecordAt(3));
  EXPECT_EQ(F->GetFieldDefinitionByPos(1)->FieldName, "Repaired_Fld1");
  EXPECT_EQ(F->GetFieldDefinitionByPos(2)->FieldName, "_9Lives");
  EXPECT_EQ(F->GetFieldDefinitionByPos(3)->FieldName, std::string(60, 'L'));
  EXPECT_EQ(F->GetFieldDefinitionByPos(4)->FieldName, "_4_9LIVES");
  EXPECT_EQ(F->GetFieldDefinitionByPos(6)->Length, 512);
  EXPECT_EQ(F->GetFieldDefinitionByPos(8)->Default, "");
  EXPECT_EQ(F->GetFieldDefinitionByPos(9)->FieldNum, 9);
  EXPECT_EQ(F->GetNextFreeRecordNumber(), 3);  // the chain is dropped: the next insert appends
  EXPECT_EQ(F->BlobFieldCount(), 1);
  EXPECT_TRUE(F->HeaderIsDirty());
  EXPECT_TRUE(F->FieldsAreDirty());
  F->WriteFieldDefinitions();
  F->WriteHeader(false);
  F->CloseFile();

  // What could not be fixed is all that is left.
  Owner.Log.clear();
  F = Open(Owner, true);
  EXPECT_FALSE(F->RepairHeader(nullptr, true));
  EXPECT_EQ(Owner.Log, (std::vector<std::string>{
                           "Invalid field data type (Unknown) for field Lost in table header",
                           "Invalid field length for field Empty in table header (0)"}));
}

TEST_F(DataFile, ASoundHeaderPassesVerificationSilently) {
  TDataFileImage::Sound(MealFields(), 4).Build().WriteTo(Path());
  auto F = Open(Owner);
  EXPECT_TRUE(F->RepairHeader(nullptr, true));
  EXPECT_TRUE(Owner.Log.empty());
}

// ---- Encrypted tables

TEST_F(DataFile, AnEncryptedTableKeepsItsHeaderClearAndEveryOtherUnitEnciphered) {
  auto F = Create(MealFields(), true);
  Insert(*F, 2);
  F->FlushBuffers();
  F->WriteHeader(false);
  F->CloseFile();

  const auto Image = TCorruptFixture::ReadFrom(Path());
  const TDataFileImage Layout = TDataFileImage::Sound(MealFields(), 2);
  EXPECT_EQ(Image.U8(H::OffsetEncrypted), 1);
  EXPECT_EQ(Image.U16(H::OffsetFieldCount), 4);  // the header reads without the password
  EXPECT_EQ(Image.U8(H::OffsetDescription), 13);
  const TMD5Digest Plain = MD5DigestOfString("Soup&Bread");
  EXPECT_FALSE(std::equal(Plain.begin(), Plain.end(), Image.Bytes().begin() + H::OffsetDigest));

  TTestOwner Stranger(Manager);
  EXPECT_EQ(RaisedCode([&] { Open(Stranger); }), CAIRN_NOTSUFFTABLERIGHTS);

  TTestOwner Knows(Manager);
  Knows.KnownPasswords = {"soup&bread", "Soup&Bread"};
  auto Back = Open(Knows);
  EXPECT_EQ(*Back->GetFieldDefinitionByPos(2), MealFields()[1]);

  // The definitions are one unit: deciphered as a whole they are the clear records.
  std::vector<uint8_t> Definitions(Image.Bytes().begin() + 512,
                                   Image.Bytes().begin() + 512 + 4 * 768);
  std::vector<uint8_t> ClearDefinitions(4 * 768);
  for (int I = 0; I < 4; ++I)
    MealFields()[I].WriteTo(std::span<uint8_t, 768>(ClearDefinitions.data() + I * 768, 768));
  EXPECT_NE(Definitions, ClearDefinitions);
  Knows.Decrypt(Definitions);
  EXPECT_EQ(Definitions, ClearDefinitions);

  for (uint32_t N = 1; N <= 2; ++N) {
    TCairnRecord* R = nullptr;
    ASSERT_TRUE(Back->GetRecord(nullptr, N, false, READ_DIRECTION_NONE, R));
    EXPECT_EQ(R->Status(), RecordStatusInUse);
    EXPECT_EQ(R->ID(), static_cast<int32_t>(N));
    EXPECT_EQ(R->Data()[26], N);
    const auto At = Image.Bytes().begin() + static_cast<std::ptrdiff_t>(Layout.RecordAt(N));
    std::vector<uint8_t> OnDisk(At, At + 56);
    const std::vector<uint8_t> InMemory(R->Data().begin(), R->Data().end());
    EXPECT_NE(OnDisk, InMemory);
    Knows.Decrypt(OnDisk);  // each record is a unit of its own
    EXPECT_EQ(OnDisk, InMemory);
    Back->PutRecord(R);
  }
  EXPECT_NO_THROW(Back->CheckHeader());
}

// ---- Table information from a server

std::vector<uint8_t> Bytes32(int32_t V) {
  std::vector<uint8_t> B(4);
  for (int I = 0; I < 4; ++I) B[I] = static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * I));
  return B;
}

std::vector<uint8_t> BytesDouble(double V) {
  uint64_t Bits;
  std::memcpy(&Bits, &V, 8);
  std::vector<uint8_t> B(8);
  for (int I = 0; I < 8; ++I) B[I] = static_cast<uint8_t>(Bits >> (8 * I));
  return B;
}

TEST_F(DataFile, StaticTableInfoIsTheHeaderThenThePasswordItemThenTheDefinitions) {
  TDataFileImage Image = TDataFileImage::Sound(MealFields(), 0);
  std::vector<TCairnFieldDefinition> Sent = Image.Fields;
  Sent[1].FieldOrigin = "clients.Surname";  // a result-set member travels too
  Sent[1].FieldPos = 2;
  for (double Version : {41100.0, 41600.0}) {
    TTestOwner Remote(Manager);
    Remote.RemoteVersion = Version;
    std::array<uint8_t, DataHeaderSize> Header{};
    Image.Header.WriteTo(Header);
    Remote.Reply.emplace_back(Header.begin(), Header.end());
    if (Version >= 41600.0) Remote.Reply.push_back({'p', 'w'});
    for (const auto& D : Sent) {
      std::array<uint8_t, FieldDefinitionSize> B{};
      D.WriteTo(B, fiComplete);
      Remote.Reply.emplace_back(B.begin(), B.end());
    }
    TCairnDataFile F(&Remote, &Manager);
    F.UnpackStaticTableInfo();
    EXPECT_TRUE(Remote.Reply.empty()) << Version;
    EXPECT_EQ(F.FieldCount(), 4);
    EXPECT_EQ(F.RecordLength(), 56);
    EXPECT_EQ(*F.GetFieldDefinitionByPos(2), Sent[1]) << Version;
  }

  TTestOwner Short(Manager);
  Short.Reply.push_back(std::vector<uint8_t>(100));
  TCairnDataFile F(&Short, &Manager);
  EXPECT_EQ(RaisedCode([&] { F.UnpackStaticTableInfo(); }), CAIRN_UNCOMPRESS);
}

TEST_F(DataFile, VariableTableInfoComesFromTheReplyOrTheCursorsCopyOfIt) {
  const std::vector<std::vector<uint8_t>> Items{Bytes32(12), Bytes32(40),
                                                BytesDouble(693594.0 + 45000.5), Bytes32(9)};
  TTestOwner Remote(Manager);
  Remote.Reply.assign(Items.begin(), Items.end());
  TCairnDataFile F(&Remote, &Manager);
  F.UnpackVariableTableInfo();
  EXPECT_EQ(F.IOBlocksUsed(), 12u);
  EXPECT_EQ(F.GetNextFreeRecordNumber(), 13);
  EXPECT_EQ(F.GetLastAutoIncID(), 40);
  EXPECT_DOUBLE_EQ(F.LastUpdated(), 693594.0 + 45000.5);
  EXPECT_EQ(F.Header().LastUpdated, 45000.5);
  EXPECT_EQ(F.RecordCount(), 9);

  std::vector<uint8_t> Packed{0xEE};  // the cursor's copy starts elsewhere
  for (const auto& Item : Items) {
    const auto Length = Bytes32(static_cast<int32_t>(Item.size()));
    Packed.insert(Packed.end(), Length.begin(), Length.end());
    Packed.insert(Packed.end(), Item.begin(), Item.end());
  }
  TCairnDataFile Local(&Remote, &Manager);
  std::size_t Position = 1;
  Local.LocalUnpackVariableTableInfo(Packed, Position);
  EXPECT_EQ(Position, Packed.size());
  EXPECT_EQ(Local.RecordCount(), 9);
  EXPECT_EQ(Local.IOBlocksUsed(), 12u);

  for (std::size_t Cut : {std::size_t{3}, std::size_t{30}, Packed.size() - 1}) {
    std::vector<uint8_t> Shorter(Packed.begin(), Packed.begin() + static_cast<std::ptrdiff_t>(Cut));
    Position = 1;
    EXPECT_EQ(RaisedCode([&] { Local.LocalUnpackVariableTableInfo(Shorter, Position); }),
              CAIRN_UNCOMPRESS)
        << Cut;
  }
  Packed[1] = 0xFF;  // a length far past the end
  Position = 1;
  EXPECT_EQ(RaisedCode([&] { Local.LocalUnpackVariableTableInfo(Packed, Position); }),
            CAIRN_UNCOMPRESS);
}

}  // namespace
}  // namespace cairn

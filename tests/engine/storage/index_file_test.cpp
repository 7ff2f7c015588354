/*
 * Checks an index file both as raw bytes on disk and as a reopened object. The fixture creates a
 * file with a header and 32 definition slots, lets a test add or spoil definitions, and writes and
 * closes it; the test then reopens it, often after changing bytes in between. A fake table and an
 * engine manager are shared by the files of one test and supply the fields, page size, signature
 * and cipher, so a change to them also reaches files opened before. The table collects the repair
 * messages as well, which is how the repair tests see what was found and in which order.
 */
#include "engine/storage/index_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/engine_manager.h"
#include "tests/engine/storage/corrupt_fixture_helpers.h"
#include "tests/engine/storage/storage_test_helpers.h"
#include "tests/engine/storage/table_file_fakes.h"

namespace cairn {
namespace {

using testing::ErrorCodeOf;
using testing::LayOutFields;
using testing::MakeField;
using testing::TCorruptFixture;

// Definition slots follow the header without gaps: slot 1 is at 512 + 768 = 1280 and slot 31 at
// 24320. Slot 0 holds the primary index, 1 to 30 the secondary ones and 31 the full-text index.
constexpr std::size_t SlotAt(int32_t Pos) {
  return IndexHeaderSize + IndexDefinitionSize * Pos;
}

class IndexFileTest : public ::testing::Test {
 protected:
  // The tests name these fields by their place in the list, from 1 for ID to 6 for Remarks.
  // Reordering them would change what the key fields in the cases below mean.
  IndexFileTest() {
    Table.Fields = LayOutFields(
        {MakeField("ID", dtInteger), MakeField("Name", dtString, 10),
         MakeField("Notes", dtBlob, 0, subMemo), MakeField("Active", dtBoolean),
         MakeField("Photo", dtBlob, 0, subGraphic), MakeField("Remarks", dtString, 512)});
  }

  std::string Path() const { return Dir.File("clients.idx"); }

  // Only binds the object to the table, the manager and the path; the caller decides between
  // CreateFile and OpenFile. The file gets plain pointers to fixture members, so it must not
  // outlive the fixture.
  std::unique_ptr<TCairnIndexFile> NewFile() {
    auto File = std::make_unique<TCairnIndexFile>(&Table, &Manager);
    File->SetFileName(Path());
    return File;
  }

  // A new file with the default definitions and whatever Setup adds, written and closed.
  void CreateDefault(const std::function<void(TCairnIndexFile&)>& Setup = {}) {
    auto File = NewFile();
    File->CreateFile();
    File->SetIndexDefinition(PrimaryIndexPos, AutoPrimaryIndexDefinition());
    File->SetIndexDefinition(FullTextIndexPos, EmptyFullTextIndexDefinition());
    // Runs after slots 0 and 31 are filled and before anything is written, so whatever Setup
    // changes, even to an invalid state, ends up on disk.
    if (Setup) Setup(*File);
    File->WriteHeader(true);
    File->WriteIndexDefinitions(true);
    File->CloseFile();
  }

  std::unique_ptr<TCairnIndexFile> Open() {
    auto File = NewFile();
    File->OpenFile();
    return File;
  }

  // The key size the table creator computes for the fields.
  uint16_t KeySizeOf(const std::vector<uint16_t>& Fields, bool Unique) const {
    // A non-unique key carries extra bytes, and each real field adds its key size plus one. For
    // Name and ID this gives 4 + 12 + 5 = 21. The record identifier and record hash add fixed
    // sizes without the extra byte, and an unknown field number adds nothing, which lets tests
    // build definitions with bad fields.
    uint32_t Size = Unique ? 0 : NonUniqueKeyExtra;
    for (uint16_t FieldNum : Fields) {
      if (FieldNum == RecordIDFieldNum)
        Size += RecordIDKeySize;
      else if (FieldNum == RecordHashFieldNum)
        Size += RecordHashKeySize;
      else if (const TCairnFieldDefinition* Field = Table.FindFieldDefinition(FieldNum))
        Size += GetFieldKeySize(*Field) + 1u;
    }
    return static_cast<uint16_t>(Size);
  }

  TCairnIndexDefinition Index(std::string_view Name, const std::vector<uint16_t>& Fields,
                              bool Unique = false) const {
    TCairnIndexDefinition Definition;
    Definition.IndexName = Name;
    Definition.KeyUnique = Unique;
    Definition.KeyFieldCount = static_cast<uint8_t>(Fields.size());
    // The bound keeps an overlong list from writing past the KeyFields array. The count above is
    // still taken from the whole list.
    for (std::size_t I = 0; I < Fields.size() && I < MaxIndexKeyFields; ++I)
      Definition.KeyFields[I] = Fields[I];
    Definition.KeySize = KeySizeOf(Fields, Unique);
    return Definition;
  }

  // Everything the file object holds about its header and slots, compared member by member to show
  // that a refused or read-only operation changed nothing.
  struct TState {
    TCairnIndexHeader Header;
    std::vector<TCairnIndexDefinition> Definitions;
    bool operator==(const TState&) const = default;
  };
  static TState StateOf(const TCairnIndexFile& File) {
    TState State{File.Header(), {}};
    // Copies each definition instead of keeping its pointer, since the pointers lead to the live
    // slots and a later comparison would see the changes on both sides.
    for (int32_t Pos = 0; Pos < IndexDefinitionCount; ++Pos)
      State.Definitions.push_back(*File.GetIndexDefinition(Pos));
    return State;
  }

  cairn::testing::TTempDirectory Dir;
  TCairnEngineManager Manager;
  // Stands in for the table that owns the index file. Tests change its PageSize, password and
  // Reply and read its Log.
  cairn::testing::TFakeTable Table;
};

TEST_F(IndexFileTest, NewFileHoldsHeaderAndDefinitionsAtTheirOffsets) {
  CreateDefault([this](TCairnIndexFile& File) {
    TCairnIndexDefinition ByName = Index("ByName", {2, 1});
    ByName.KeyCaseInsensitive = true;
    ByName.KeyCompressionType = icDuplicateByte;
    ByName.KeyDescendingFields[1] = true;
    File.AddSecondaryIndex(ByName);
    File.SetRootPageNumber(1, 7);
    File.SetDataRootPageNumber(31, 9);
  });
  const TCorruptFixture Bytes = TCorruptFixture::ReadFrom(Path());
  // The header and 32 slots, 512 + 32 * 768, and no pages yet.
  ASSERT_EQ(Bytes.Size(), 25088u);

  EXPECT_EQ(Bytes.I32(0), 1);  // one header write
  EXPECT_EQ(Bytes.U8(8), 6);
  EXPECT_TRUE(std::equal(Manager.SignatureDigest().begin(), Manager.SignatureDigest().end(),
                         Bytes.Bytes().begin() + 9));
  EXPECT_EQ(Bytes.I32(25), 0);
  EXPECT_EQ(Bytes.I32(29), 1);
  EXPECT_EQ(Bytes.U8(33), 1);
  // The root pages are 32 four-byte numbers from offset 34, one for each slot, so they end at 34 +
  // 128 = 162, where the data root pages begin. Those end at 290, the dirty flag.
  EXPECT_EQ(Bytes.I32(34 + 4 * 1), 7);
  EXPECT_EQ(Bytes.I32(162 + 4 * 31), 9);
  EXPECT_EQ(Bytes.U8(290), 1);  // the dirty flag as it stood

  // The automatic primary index has no name, is unique and has a single key field, whose number
  // 65535 is none of the table's own.
  const std::size_t P = SlotAt(0);
  EXPECT_EQ(Bytes.U8(P), 0);
  EXPECT_EQ(Bytes.U16(P + 61), 5);
  EXPECT_EQ(Bytes.U8(P + 128), 1);
  EXPECT_EQ(Bytes.U8(P + 129), icNone);
  EXPECT_EQ(Bytes.U8(P + 130), 1);
  EXPECT_EQ(Bytes.U16(P + 259), 65535);
  EXPECT_EQ(Bytes.U8(P + 515), 0);

  const std::size_t S = SlotAt(1);
  EXPECT_EQ(Bytes.U8(S), 6);
  EXPECT_EQ(std::string(Bytes.Bytes().begin() + S + 1, Bytes.Bytes().begin() + S + 7), "ByName");
  // The extra of a non-unique key, then Name and ID.
  EXPECT_EQ(Bytes.U16(S + 61), 4 + 12 + 5);
  EXPECT_EQ(Bytes.U8(S + 127), 1);
  EXPECT_EQ(Bytes.U8(S + 128), 0);
  EXPECT_EQ(Bytes.U8(S + 129), icDuplicateByte);
  EXPECT_EQ(Bytes.U8(S + 130), 2);
  // One descending flag for each of the 128 possible key fields, from 131 to 258. The two-byte
  // field numbers start right after, at 259, and end at 515.
  EXPECT_EQ(Bytes.U8(S + 131), 0);
  EXPECT_EQ(Bytes.U8(S + 132), 1);
  EXPECT_EQ(Bytes.U16(S + 259), 2);
  EXPECT_EQ(Bytes.U16(S + 261), 1);

  const std::size_t T = SlotAt(31);
  ASSERT_EQ(T, 512u + 23808u);
  EXPECT_EQ(Bytes.U8(T), 8);
  EXPECT_EQ(std::string(Bytes.Bytes().begin() + T + 1, Bytes.Bytes().begin() + T + 9), "Sys Text");
  EXPECT_EQ(Bytes.U16(T + 61), 68);
  EXPECT_EQ(Bytes.U8(T + 128), 0);
  EXPECT_EQ(Bytes.U8(T + 129), icFull);
  EXPECT_EQ(Bytes.U8(T + 130), 0);
  EXPECT_EQ(Bytes.U8(T + 515), 1);

  // Unused room: header spare bytes, the tail of every slot, and the unused slots whole.
  auto AllZero = [&](std::size_t From, std::size_t To) {
    return std::all_of(Bytes.Bytes().begin() + From, Bytes.Bytes().begin() + To,
                       [](uint8_t B) { return B == 0; });
  };
  EXPECT_TRUE(AllZero(4, 8));
  EXPECT_TRUE(AllZero(291, 512));
  // A definition uses the first 518 bytes of its 768-byte slot.
  for (int32_t Pos : {0, 1, 31}) EXPECT_TRUE(AllZero(SlotAt(Pos) + 518, SlotAt(Pos) + 768));
  EXPECT_TRUE(AllZero(SlotAt(2), SlotAt(31)));

  auto File = Open();
  // The byte on disk is 1, as checked above, yet the reopened header is not dirty: the stored flag
  // isn't carried over on opening.
  EXPECT_FALSE(File->Header().IsDirty);
  // Only secondary indexes are counted, not the primary in slot 0 or the full-text index in slot
  // 31.
  EXPECT_EQ(File->IndexCount(), 1);
  EXPECT_TRUE(File->AutoPrimaryIndex());
  EXPECT_EQ(File->GetIndexDefinition(1)->IndexName, "ByName");
  EXPECT_TRUE(File->GetIndexDefinition(1)->KeyDescendingFields[1]);
  EXPECT_EQ(*File->GetIndexDefinition(31), EmptyFullTextIndexDefinition());
}

TEST_F(IndexFileTest, DefinitionRecordRoundTripsEveryStoredMember) {
  TCairnIndexDefinition Definition = Index("ByActive", {4, RecordHashFieldNum, 1});
  Definition.KeyForeign = 1;
  Definition.KeyForeignRule = 2;
  Definition.KeyForeignTable = "Routes";
  Definition.KeyDescending = true;
  Definition.KeyCompressionType = icTrailingByte;
  // Entry 127 is the last of both arrays, far beyond the key field count of 3. It must survive as
  // well, so the arrays are stored whole and not just up to the count.
  Definition.KeyDescendingFields[127] = true;
  Definition.KeyFields[127] = 4;
  Definition.NoKeyStatistics = true;
  Definition.IndexChanged = true;
  Definition.RemoveIndex = true;
  std::array<uint8_t, IndexDefinitionSize> Bytes{};
  Definition.WriteTo(Bytes);
  TCairnIndexDefinition Back;
  Back.ReadFrom(Bytes);
  EXPECT_EQ(Back, Definition);
  // Two bytes for each field number, low byte first.
  EXPECT_EQ(Bytes[TCairnIndexDefinition::OffsetKeyFields + 2 * 127], 4);
}

TEST_F(IndexFileTest, OpenRefusesOtherVersionsForeignSignaturesAndUnsafeSizes) {
  struct TCase {
    const char* Name;
    std::function<void(TCorruptFixture&)> Damage;
    // Given to the table only after the file has been written with 4096, so the case shows what
    // opening makes of the size. A Code of 0 means that opening succeeds.
    int32_t PageSize;
    uint16_t Code;
  };
  // The single bytes are header fields: the version at 8, the signature digest from 9 and the
  // secondary index count at 33, where 31 is one over the limit. Version 5 counts as old, while 9
  // is reported like a foreign signature. The file cut to 300 bytes ends inside the 512-byte
  // header.
  const std::vector<TCase> Cases = {
      {"sound", [](TCorruptFixture&) {}, 4096, 0},
      {"older version", [](TCorruptFixture& F) { F.PutU8(8, 5); }, 4096, CAIRN_OLDVERSION},
      {"newer version", [](TCorruptFixture& F) { F.PutU8(8, 9); }, 4096, CAIRN_BADSIGNATURE},
      {"foreign signature",
       [](TCorruptFixture& F) {
         const TMD5Digest Other = MD5DigestOfString("Another engine");
         F.PutBytes(9, Other);
       },
       4096, CAIRN_BADSIGNATURE},
      {"31 secondary indexes", [](TCorruptFixture& F) { F.PutU8(33, 31); }, 4096,
       CAIRN_HEADERCORRUPT},
      {"page no larger than its header", [](TCorruptFixture&) {}, 13, CAIRN_HEADERCORRUPT},
      {"page beyond 16-bit counts", [](TCorruptFixture&) {}, 70000, CAIRN_HEADERCORRUPT},
      {"short file", [](TCorruptFixture& F) { F.Truncate(300); }, 4096, CAIRN_READERR},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Table.PageSize = 4096;
    // Each case starts from a new file with the default page size, so no damage carries over from
    // the case before.
    CreateDefault();
    TCorruptFixture Bytes = TCorruptFixture::ReadFrom(Path());
    Case.Damage(Bytes);
    Bytes.WriteTo(Path());
    Table.PageSize = Case.PageSize;
    EXPECT_EQ(ErrorCodeOf([&] { Open(); }), Case.Code);
  }
}

TEST_F(IndexFileTest, OpenAcceptsTheDefaultSignatureUnderAnotherOne) {
  CreateDefault();  // default signature
  Manager.SetSignature("Site A");
  // The manager now has its own signature, but a file with the default one still opens.
  EXPECT_EQ(ErrorCodeOf([&] { Open(); }), 0);
  CreateDefault();  // Site A
  EXPECT_EQ(ErrorCodeOf([&] { Open(); }), 0);
  Manager.SetSignature("Site B");
  // The file now carries the signature of Site A, which is neither the current one nor the
  // default.
  EXPECT_EQ(ErrorCodeOf([&] { Open(); }), CAIRN_BADSIGNATURE);
}

TEST_F(IndexFileTest, CheckHeaderAppliesExactlyItsRules) {
  using TMutate = std::function<void(TCairnIndexFile&)>;
  struct TCase {
    const char* Name;
    TMutate Mutate;
    uint16_t Code;
  };
  // Hands out the live slot, so a case can put in values that AddSecondaryIndex would refuse. The
  // cases hold this lambda by reference, so it has to stay in scope as long as they do.
  auto Def = [](TCairnIndexFile& F, int32_t Pos) { return F.GetIndexDefinition(Pos); };
  const std::vector<TCase> Cases = {
      {"sound", [](TCairnIndexFile&) {}, 0},
      {"free page beyond the file", [](TCairnIndexFile& F) { F.SetNextFreePageNumber(5); },
       CAIRN_HEADERCORRUPT},
      {"name starting with a digit", [&](TCairnIndexFile& F) { Def(F, 1)->IndexName = "9Lives"; },
       CAIRN_HEADERCORRUPT},
      {"name of 61 characters",
       [&](TCairnIndexFile& F) { Def(F, 1)->IndexName = std::string(61, 'N'); },
       CAIRN_HEADERCORRUPT},
      {"duplicate name", [&](TCairnIndexFile& F) { Def(F, 2)->IndexName = "byname"; },
       CAIRN_HEADERCORRUPT},
      {"named primary", [&](TCairnIndexFile& F) { Def(F, 0)->IndexName = "P"; },
       CAIRN_HEADERCORRUPT},
      {"primary not unique", [&](TCairnIndexFile& F) { Def(F, 0)->KeyUnique = false; },
       CAIRN_HEADERCORRUPT},
      {"no key fields", [&](TCairnIndexFile& F) { Def(F, 1)->KeyFieldCount = 0; },
       CAIRN_HEADERCORRUPT},
      {"gap in key fields",
       [&](TCairnIndexFile& F) {
         // Turns the fields 2, 1 into 2, 0, 1: a zero followed by another field is a gap.
         Def(F, 1)->KeyFields[1] = 0;
         Def(F, 1)->KeyFields[2] = 1;
       },
       CAIRN_HEADERCORRUPT},
      {"unknown field", [&](TCairnIndexFile& F) { Def(F, 1)->KeyFields[0] = 99; },
       CAIRN_HEADERCORRUPT},
      {"BLOB key field", [&](TCairnIndexFile& F) { Def(F, 1)->KeyFields[0] = 3; },
       CAIRN_HEADERCORRUPT},
      {"key above a third of the page",
       [&](TCairnIndexFile& F) {
         // Field 6 is a string of 512 characters, while a third of a 1024-byte page is 341. The
         // stored KeySize is left alone, so the check must work out the size from the fields.
         Def(F, 2)->KeyFields[0] = 6;
         Table.PageSize = 1024;
       },
       CAIRN_HEADERCORRUPT},
      {"root beyond the file", [](TCairnIndexFile& F) { F.SetRootPageNumber(1, 3); },
       CAIRN_HEADERCORRUPT},
      {"full-text data root beyond the file",
       [](TCairnIndexFile& F) { F.SetDataRootPageNumber(31, 2); }, CAIRN_HEADERCORRUPT},
      {"full-text renamed", [&](TCairnIndexFile& F) { Def(F, 31)->IndexName = "Text"; },
       CAIRN_HEADERCORRUPT},
      {"full-text key size", [&](TCairnIndexFile& F) { Def(F, 31)->KeySize = 60; },
       CAIRN_HEADERCORRUPT},
      {"full-text on an INTEGER",
       [&](TCairnIndexFile& F) {
         // The full-text index starts without fields, so the count has to be raised for the entry
         // to be looked at.
         Def(F, 31)->KeyFieldCount = 1;
         Def(F, 31)->KeyFields[0] = 1;
       },
       CAIRN_HEADERCORRUPT},
      {"full-text on the record identifier",
       [&](TCairnIndexFile& F) {
         Def(F, 31)->KeyFieldCount = 1;
         Def(F, 31)->KeyFields[0] = RecordIDFieldNum;
       },
       CAIRN_HEADERCORRUPT},
      // Not rules of the check: the repair corrects these.
      {"stored key size off", [&](TCairnIndexFile& F) { Def(F, 1)->KeySize = 99; }, 0},
      {"key field count off", [&](TCairnIndexFile& F) { Def(F, 1)->KeyFieldCount = 3; }, 0},
      {"full-text on a string and a memo",
       [&](TCairnIndexFile& F) {
         Def(F, 31)->KeyFieldCount = 2;
         Def(F, 31)->KeyFields[0] = 2;
         Def(F, 31)->KeyFields[1] = 3;
       },
       0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // One case lowers the page size on the shared table, so it is set again before each file is
    // made.
    Table.PageSize = 4096;
    CreateDefault([this](TCairnIndexFile& File) {
      File.AddSecondaryIndex(Index("ByName", {2, 1}));
      File.AddSecondaryIndex(Index("ByHash", {RecordHashFieldNum, RecordIDFieldNum}));
    });
    auto File = Open();
    // The change is made in memory after opening, so the code comes from CheckHeader and not from
    // OpenFile.
    Case.Mutate(*File);
    EXPECT_EQ(ErrorCodeOf([&] { File->CheckHeader(); }), Case.Code);
  }
}

TEST_F(IndexFileTest, RefusedDefinitionsLeaveTheFileUnchanged) {
  using TSetup = std::function<void(TCairnIndexFile&)>;
  struct TCase {
    const char* Name;
    TSetup Setup;
    std::function<void(TCairnIndexFile&)> Add;
    uint16_t Code;
    std::string FieldName;
  };
  // Setup goes into the file before it is first written, while Add runs on the reopened file and
  // is expected to throw. FieldName is the field the error must name, or empty where no single
  // field is at fault.
  const std::vector<TCase> Cases = {
      {"name starting with a digit",
       {},
       [this](TCairnIndexFile& F) { F.AddSecondaryIndex(Index("1stRoute", {1})); },
       CAIRN_INVALIDINDEXNAME,
       ""},
      {"duplicate up to case and trailing blanks",
       {},
       [this](TCairnIndexFile& F) { F.AddSecondaryIndex(Index("BYNAME  ", {1})); },
       CAIRN_INDEXEXISTS,
       ""},
      {"empty name",
       {},
       [this](TCairnIndexFile& F) { F.AddSecondaryIndex(Index("", {1})); },
       CAIRN_INDEXNAMEREQUIRED,
       ""},
      {"BLOB key field",
       {},
       [this](TCairnIndexFile& F) {
         // The first field is valid, so the check has to go on to the second and name that one,
         // Photo.
         F.AddSecondaryIndex(Index("ByPhoto", {1, 5}));
       },
       CAIRN_SEARCHCOLREQD,
       "Photo"},
      {"129 key fields",
       {},
       [this](TCairnIndexFile& F) {
         TCairnIndexDefinition D = Index("Wide", {1});
         // Only the count is out of range; the array itself holds one valid field.
         D.KeyFieldCount = 129;
         F.AddSecondaryIndex(D);
       },
       CAIRN_INDEXLIMIT,
       ""},
      {"31st secondary index",
       [this](TCairnIndexFile& F) {
         // ByName already takes slot 1, and these 29 fill the rest up to slot 30, so the next one
         // finds no room.
         for (int I = 2; I <= 30; ++I) F.AddSecondaryIndex(Index("Idx" + std::to_string(I), {1}));
       },
       [this](TCairnIndexFile& F) { F.AddSecondaryIndex(Index("OneTooMany", {1})); },
       CAIRN_INDEXLIMIT, ""},
      {"second primary index",
       [this](TCairnIndexFile& F) { F.AddPrimaryIndex(Index("", {1}, true)); },
       [this](TCairnIndexFile& F) { F.AddPrimaryIndex(Index("", {2}, true)); },
       CAIRN_PRIMARYKEYREDEFINE, ""},
      {"BLOB primary key field",
       {},
       [this](TCairnIndexFile& F) {
         F.AddPrimaryIndex(Index("", {3, 1}, true));
       },
       CAIRN_SEARCHCOLREQD,
       "Notes"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    CreateDefault([&](TCairnIndexFile& File) {
      File.AddSecondaryIndex(Index("ByName", {2}));
      if (Case.Setup) Case.Setup(File);
    });
    // Two snapshots, the bytes on disk here and the state in memory below, since a refusal must
    // leave both alone.
    const TCorruptFixture Before = TCorruptFixture::ReadFrom(Path());
    auto File = Open();
    const TState State = StateOf(*File);
    std::string FieldName;
    // Caught here instead of through ErrorCodeOf because the table and field names in the error
    // are checked too.
    try {
      Case.Add(*File);
      ADD_FAILURE() << "accepted";
    } catch (const ECairnEngineError& Error) {
      EXPECT_EQ(Error.ErrorCode(), Case.Code);
      EXPECT_EQ(Error.ErrorTableName(), "Clients");
      FieldName = Error.ErrorFieldName();
    }
    EXPECT_EQ(FieldName, Case.FieldName);
    EXPECT_EQ(StateOf(*File), State);
    // False means there was nothing to write, so the refused call did not even mark the header or
    // the definitions as changed.
    EXPECT_FALSE(File->WriteHeader(false));
    EXPECT_FALSE(File->WriteIndexDefinitions(false));
    File->CloseFile();
    EXPECT_EQ(TCorruptFixture::ReadFrom(Path()).Bytes(), Before.Bytes());
  }
}

TEST_F(IndexFileTest, AddedIndexesTakeTheirSlots) {
  CreateDefault();
  auto File = Open();
  // Carries a name and is not unique, and neither is kept: a primary index is stored without a
  // name and always as unique.
  TCairnIndexDefinition Primary = Index("Ignored", {1}, false);
  File->AddPrimaryIndex(Primary);
  EXPECT_FALSE(File->AutoPrimaryIndex());
  EXPECT_EQ(File->GetIndexDefinition(0)->IndexName, "");
  EXPECT_TRUE(File->GetIndexDefinition(0)->KeyUnique);
  // Names are cut to 60 characters rather than refused.
  File->AddSecondaryIndex(Index(std::string(70, 'L'), {2}));
  EXPECT_EQ(File->IndexCount(), 1);
  EXPECT_EQ(File->GetIndexDefinition(1)->IndexName, std::string(60, 'L'));
  EXPECT_TRUE(File->Header().IsDirty);
  EXPECT_TRUE(File->IndexesAreDirty());
  EXPECT_TRUE(File->IndexExists(std::string(60, 'l')));
  // The lookup ignores case but not a trailing blank, unlike the duplicate check when an index is
  // added, which ignores both.
  EXPECT_FALSE(File->IndexExists(std::string(60, 'l') + " "));
}

TEST_F(IndexFileTest, DeletingAnIndexMovesTheLaterSlotsDown) {
  CreateDefault([this](TCairnIndexFile& File) {
    for (int32_t Pos = 1; Pos <= 30; ++Pos) {
      File.AddSecondaryIndex(Index("Idx" + std::to_string(Pos), {1}));
      // Every slot gets page numbers of its own, so a number that stayed behind or moved to the
      // wrong slot would show.
      File.SetRootPageNumber(Pos, Pos * 10);
      File.SetDataRootPageNumber(Pos, Pos * 100);
    }
  });
  // These page numbers lie far beyond a file without pages, and opening accepts them; CheckHeader
  // is what compares them with the file.
  auto File = Open();
  File->DeleteIndex(2, true);
  EXPECT_EQ(File->IndexCount(), 29);
  // Slot 2 now holds Idx3 with the pages 30 and 300, and so on up to slot 29 with Idx30. The page
  // numbers live in the header and the definitions in their slots, so both have to move together.
  for (int32_t Pos = 2; Pos <= 29; ++Pos) {
    EXPECT_EQ(File->GetIndexDefinition(Pos)->IndexName, "Idx" + std::to_string(Pos + 1));
    EXPECT_EQ(File->GetRootPageNumber(Pos), (Pos + 1) * 10);
    EXPECT_EQ(File->GetDataRootPageNumber(Pos), (Pos + 1) * 100);
  }
  // The last slot must be emptied, or Idx30 would exist twice.
  EXPECT_EQ(*File->GetIndexDefinition(30), TCairnIndexDefinition{});
  EXPECT_EQ(File->GetRootPageNumber(30), 0);
  EXPECT_EQ(File->GetDataRootPageNumber(30), 0);
  EXPECT_EQ(File->GetIndexDefinition(1)->IndexName, "Idx1");

  // The primary index falls back to the automatic one; an automatic one keeps its pages.
  File->AddPrimaryIndex(Index("", {1}, true));
  File->SetRootPageNumber(0, 5);
  File->DeleteIndex(0, true);
  EXPECT_TRUE(File->AutoPrimaryIndex());
  EXPECT_EQ(*File->GetIndexDefinition(0), AutoPrimaryIndexDefinition());
  // The pages of the deleted index don't belong to the automatic one, which starts without a root.
  EXPECT_EQ(File->GetRootPageNumber(0), 0);
  File->SetRootPageNumber(0, 4);
  File->DeleteIndex(0, false);
  // Nothing is replaced when the index is already the automatic one, so its root page stays.
  EXPECT_EQ(File->GetRootPageNumber(0), 4);
}

TEST_F(IndexFileTest, PageNumbersAreValidOnlyInsideTheFile) {
  CreateDefault();
  auto File = Open();
  // Zero stands for no page and is valid even in a file without pages.
  EXPECT_TRUE(File->IsValidPageNumber(0));
  EXPECT_FALSE(File->IsValidPageNumber(1));
  // With no free page recorded, the answer is the page just past the end.
  EXPECT_EQ(File->GetNextFreePageNumber(), 1);
  // Each call extends the file by one page, so the highest valid number goes from 0 to 2.
  File->AddIOBlock();
  File->AddIOBlock();
  EXPECT_TRUE(File->IsValidPageNumber(1));
  EXPECT_TRUE(File->IsValidPageNumber(2));
  EXPECT_FALSE(File->IsValidPageNumber(3));
  EXPECT_FALSE(File->IsValidPageNumber(-1));
  File->SetNextFreePageNumber(2);
  // A recorded free page is preferred to the one past the end, which would be 3 now.
  EXPECT_EQ(File->GetNextFreePageNumber(), 2);
}

class IndexFileRepairTest : public IndexFileTest {
 protected:
  // Every kind of damage the repair fixes, in one file with a 1,024-byte page size.
  void CreateDamaged() {
    // A third of this page size is 341 bytes, which makes the key on the 512-character field too
    // large. With 4096 it would pass.
    Table.PageSize = 1024;
    CreateDefault([this](TCairnIndexFile& File) {
      File.AddSecondaryIndex(Index("ByName", {1, 2}));
      // Adding an index refuses bad and duplicate names, so these go in under valid ones and are
      // renamed in their slots below.
      File.AddSecondaryIndex(Index("Placeholder2", {1}));
      File.AddSecondaryIndex(Index("Placeholder3", {1}));
      File.AddSecondaryIndex(Index("Dup", {1}));
      File.AddSecondaryIndex(Index("Placeholder5", {1}));
      // Field 99 doesn't exist, but adding the index accepts it, so this damage needs no later
      // change.
      File.AddSecondaryIndex(Index("ByID", {99, 1}));
      File.AddSecondaryIndex(Index("Huge", {6}));
      TCairnIndexDefinition* ByName = File.GetIndexDefinition(1);
      // Leaves the fields 1, 0, 2 with a count of 3 and a size of 30. Without the gap the count
      // would be 2 and the size 5 + 12 + 4 = 21.
      ByName->KeyFields[1] = 0;
      ByName->KeyFields[2] = 2;
      ByName->KeyFieldCount = 3;
      ByName->KeySize = 30;
      File.GetIndexDefinition(2)->IndexName = " ";
      File.GetIndexDefinition(3)->IndexName = "9Lives";
      // Matches Dup in slot 4, as the comparison ignores case and trailing blanks.
      File.GetIndexDefinition(5)->IndexName = "dup ";
      File.GetIndexDefinition(0)->IndexName = "Oops";
      TCairnIndexDefinition* FullText = File.GetIndexDefinition(31);
      FullText->IndexName = "Bad Text";
      // One field that full text accepts, the string Name, and one that it doesn't, the INTEGER
      // ID.
      FullText->KeyFieldCount = 2;
      FullText->KeyFields[0] = 2;
      FullText->KeyFields[1] = 1;
    });
  }
};

TEST_F(IndexFileRepairTest, VerifyReportsEveryProblemAndChangesNothing) {
  CreateDamaged();
  auto File = Open();
  const TState Before = StateOf(*File);
  // False reports that problems were found, both when verifying and when repairing.
  EXPECT_FALSE(File->RepairHeader(nullptr, true));
  // Messages follow the slots: the primary index, the secondary ones in order, then full text.
  // Verifying renames nothing, so Dup and its twin are both reported, each as a duplicate of the
  // other.
  const std::vector<std::string> Expected = {
      "Invalid primary index definition",
      "Invalid field number 0 in index ByName",
      "Invalid key size of 30 for index ByName",
      "Invalid key field count of 3 for index ByName",
      "Invalid index name (blank) for index  ",
      "Invalid index name for index 9Lives",
      "Duplicate index name for index Dup",
      "Duplicate index name for index dup ",
      "Invalid field number 99 in index ByID",
      "Invalid key field count of 2 for index ByID",
      "Invalid key size of 514 for index Huge",
      "Invalid index definition for index Bad Text",
      "Invalid field type INTEGER in index Bad Text",
      "Invalid key field count of 2 for index Bad Text",
  };
  EXPECT_EQ(Table.Log, Expected);
  EXPECT_EQ(StateOf(*File), Before);
  // Nothing is marked as changed, so these calls have nothing to write.
  EXPECT_FALSE(File->WriteHeader(false));
  EXPECT_FALSE(File->WriteIndexDefinitions(false));
}

TEST_F(IndexFileRepairTest, RepairFixesWithTheFixedSuffixes) {
  CreateDamaged();
  auto File = Open();
  EXPECT_FALSE(File->RepairHeader(nullptr, false));
  // Two differences from verifying come from fixes made on the way. Once Dup is renamed, its twin
  // no longer clashes and isn't reported, and the full-text messages after the first already use
  // the corrected name.
  const std::vector<std::string> Expected = {
      "Invalid primary index definition, error fixed",
      "Invalid field number 0 in index ByName, error fixed and field removed from index",
      "Invalid key size of 30 for index ByName, error fixed",
      "Invalid key field count of 3 for index ByName, error fixed",
      "Invalid index name (blank) for index  , error fixed",
      "Invalid index name for index 9Lives, error fixed",
      "Duplicate index name for index Dup, error fixed",
      "Invalid field number 99 in index ByID, error fixed and field removed from index",
      "Invalid key field count of 2 for index ByID, error fixed",
      "Invalid key size of 514 for index Huge, error fixed and index removed",
      "Invalid index definition for index Bad Text, error fixed",
      "Invalid field type INTEGER in index Sys Text, error fixed and field removed from index",
      "Invalid key field count of 2 for index Sys Text, error fixed",
  };
  EXPECT_EQ(Table.Log, Expected);

  // Seven were added, and Huge was removed because its key can't fit the page.
  EXPECT_EQ(File->IndexCount(), 6);
  EXPECT_EQ(File->GetIndexDefinition(0)->IndexName, "");
  const TCairnIndexDefinition& ByName = *File->GetIndexDefinition(1);
  // The later field moved down to close the gap, and the count and key size were worked out again
  // from the two fields left.
  EXPECT_EQ(ByName.KeyFields[0], 1);
  EXPECT_EQ(ByName.KeyFields[1], 2);
  EXPECT_EQ(ByName.KeyFields[2], 0);
  EXPECT_EQ(ByName.KeyFieldCount, 2);
  EXPECT_EQ(ByName.KeySize, 5 + 12 + 4);
  // A blank name is replaced by one built from the slot number, which is 2 here. A name that is
  // only invalid or duplicated keeps its text and gets an underscore in front.
  EXPECT_EQ(File->GetIndexDefinition(2)->IndexName, "Repaired_Index2");
  EXPECT_EQ(File->GetIndexDefinition(3)->IndexName, "_9Lives");
  EXPECT_EQ(File->GetIndexDefinition(4)->IndexName, "_Dup");
  EXPECT_EQ(File->GetIndexDefinition(5)->IndexName, "dup ");
  // Field 99 was taken out, which leaves ID as the only key field.
  EXPECT_EQ(File->GetIndexDefinition(6)->KeyFieldCount, 1);
  EXPECT_EQ(*File->GetIndexDefinition(7), TCairnIndexDefinition{});
  EXPECT_EQ(File->GetIndexDefinition(31)->IndexName, "Sys Text");
  EXPECT_EQ(File->GetIndexDefinition(31)->KeyFieldCount, 1);
  EXPECT_EQ(File->GetIndexDefinition(31)->KeyFields[0], 2);
  EXPECT_TRUE(File->Header().IsDirty);
  EXPECT_TRUE(File->IndexesAreDirty());

  // What the repair leaves passes the open check, and a second verification finds nothing.
  EXPECT_EQ(ErrorCodeOf([&] { File->CheckHeader(); }), 0);
  // The log grows from call to call, so the messages of the repair have to go before the second
  // pass is judged.
  Table.Log.clear();
  EXPECT_TRUE(File->RepairHeader(nullptr, true));
  EXPECT_TRUE(Table.Log.empty());
}

TEST_F(IndexFileRepairTest, PagePointersAreReportedButLeftAlone) {
  // No page has been added to this file, so 9, 4 and 2 all lie beyond its end.
  CreateDefault([this](TCairnIndexFile& File) {
    File.AddSecondaryIndex(Index("ByName", {2}));
    File.SetNextFreePageNumber(9);
    File.SetRootPageNumber(1, 4);
    File.SetDataRootPageNumber(31, 2);
  });
  for (const bool VerifyOnly : {true, false}) {
    SCOPED_TRACE(VerifyOnly ? "verify" : "repair");
    Table.Log.clear();
    // Each pass opens the file again, so the second starts from what is on disk and not from the
    // object of the first.
    auto File = Open();
    EXPECT_FALSE(File->RepairHeader(nullptr, VerifyOnly));
    const std::string Suffix = VerifyOnly ? "" : ", error fixed";
    const std::vector<std::string> Expected = {
        "Invalid free index page pointer" + Suffix,
        "Invalid root page pointer for index ByName" + Suffix,
        "Invalid data root page pointer for index Sys Text" + Suffix,
    };
    EXPECT_EQ(Table.Log, Expected);
    EXPECT_EQ(File->GetNextFreePageNumber(), 9);
    EXPECT_EQ(File->GetRootPageNumber(1), 4);
  }
}

TEST_F(IndexFileRepairTest, DamagedNameLengthIsReadWithinTheSlotAndCut) {
  CreateDefault([this](TCairnIndexFile& File) { File.AddSecondaryIndex(Index("ByName", {2})); });
  TCorruptFixture Bytes = TCorruptFixture::ReadFrom(Path());
  // The length byte claims 200 characters where a name may have 60, so the name read back runs on
  // into the members stored after it, still inside the 768 bytes of the slot.
  Bytes.PutU8(SlotAt(1), 200);
  Bytes.PutShortString(SlotAt(1) + TCairnIndexDefinition::OffsetKeyForeignTable, "ZZZZ");
  Bytes.WriteTo(Path());
  auto File = Open();
  EXPECT_EQ(File->GetIndexDefinition(1)->IndexName.size(), 200u);
  EXPECT_EQ(ErrorCodeOf([&] { File->CheckHeader(); }), CAIRN_HEADERCORRUPT);
  EXPECT_FALSE(File->RepairHeader(nullptr, false));
  ASSERT_FALSE(Table.Log.empty());
  // The logged name goes on with whatever bytes followed the real one, so only the beginning and
  // the 13-character ending of the message are compared.
  EXPECT_EQ(Table.Log[0].rfind("Invalid index name (too long) for index ByName", 0), 0u);
  EXPECT_EQ(Table.Log[0].substr(Table.Log[0].size() - 13), ", error fixed");
  EXPECT_EQ(File->GetIndexDefinition(1)->IndexName.size(), 60u);
}

TEST_F(IndexFileTest, EncryptedFileEnciphersHeaderDefinitionsAndPages) {
  // Set before the file is created, so that its very first writes are enciphered too.
  Table.SetPassword("Meals on wheels");
  CreateDefault([this](TCairnIndexFile& File) { File.AddSecondaryIndex(Index("ByName", {2})); });

  {
    auto File = Open();
    TCairnBuffer* Buffer = nullptr;
    // The file has no pages yet, so asking for page 1 makes it. That is the extra 4096 bytes in
    // the size checked below.
    ASSERT_TRUE(File->GetBuffer(nullptr, 1, 1, false, READ_DIRECTION_NONE, Buffer));
    auto* Page = dynamic_cast<TCairnPage*>(Buffer);
    ASSERT_NE(Page, nullptr);
    Page->SetPageType(PAGE_TYPE_ROOT_LEAF);
    int32_t Counter = 0;
    // InsertKey puts the position of the new key into Counter, and the record number has to be
    // stored at that same position.
    Page->InsertKey(std::vector<uint8_t>(Page->KeySize(), 0x41), Counter);
    Page->SetRecordNumber(Counter, 42);
    // The page must be marked as changed before it is handed back, so that FlushBuffers has
    // something to write.
    Page->SetIsDirty(true);
    File->PutBuffer(Page);
    File->SetRootPageNumber(1, 1);
    File->FlushBuffers();
    // The root page number is part of the header, so flushing the pages doesn't store it; without
    // this write the reopened file would not know its root.
    File->WriteHeader(false);
    File->CloseFile();
  }

  const TCorruptFixture Bytes = TCorruptFixture::ReadFrom(Path());
  ASSERT_EQ(Bytes.Size(), 25088u + 4096u);
  auto File = Open();
  EXPECT_EQ(File->GetRootPageNumber(1), 1);
  EXPECT_EQ(File->GetIndexDefinition(1)->IndexName, "ByName");

  // Each unit deciphers alone to the clear bytes.
  std::array<uint8_t, IndexHeaderSize> ClearHeader{};
  File->Header().WriteTo(ClearHeader);
  std::vector<uint8_t> Unit(Bytes.Bytes().begin(), Bytes.Bytes().begin() + 512);
  EXPECT_FALSE(std::equal(Unit.begin(), Unit.end(), ClearHeader.begin()));
  Table.Decrypt(Unit);
  // The flag was set when the header was written but is clear in the reopened object, so it is
  // levelled out before comparing.
  Unit[TCairnIndexHeader::OffsetIsDirty] = 0;
  EXPECT_TRUE(std::equal(Unit.begin(), Unit.end(), ClearHeader.begin()));

  std::array<uint8_t, IndexDefinitionSize> ClearSlot{};
  File->GetIndexDefinition(1)->WriteTo(ClearSlot);
  // All 32 slots are enciphered as one unit, so they have to be deciphered together from the
  // start. Inside the unit slot 1 is at 768, without the 512 bytes of the header.
  Unit.assign(Bytes.Bytes().begin() + 512, Bytes.Bytes().begin() + 25088);
  EXPECT_FALSE(std::equal(ClearSlot.begin(), ClearSlot.end(), Unit.begin() + 768));
  Table.Decrypt(Unit);
  EXPECT_TRUE(std::equal(ClearSlot.begin(), ClearSlot.end(), Unit.begin() + 768));

  Unit.assign(Bytes.Bytes().begin() + 25088, Bytes.Bytes().end());
  // One enciphered byte may equal its clear value by chance, so three are judged together.
  const bool LooksClear = Unit[0] == PAGE_TYPE_ROOT_LEAF && Unit[1] == 1 && Unit[2] == 0;
  EXPECT_FALSE(LooksClear);
  Table.Decrypt(Unit);
  EXPECT_EQ(Unit[0], PAGE_TYPE_ROOT_LEAF);
  EXPECT_EQ(Unit[1], 1);

  TCairnBuffer* Buffer = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, 1, 1, false, READ_DIRECTION_NONE, Buffer));
  auto* Page = dynamic_cast<TCairnPage*>(Buffer);
  ASSERT_NE(Page, nullptr);
  // The same page read through the file object, to show that GetBuffer deciphers it by itself.
  EXPECT_EQ(Page->NumberOfKeys(), 1);
  EXPECT_EQ(Page->GetRecordNumber(1), 42);
  EXPECT_EQ(Page->GetKey(1)[0], 0x41);
  // The buffer goes back before the file is closed.
  File->PutBuffer(Buffer);

  // Without the key the header is not one of this engine's.
  File->CloseFile();
  Table.Cipher.clear();
  const uint16_t Code = ErrorCodeOf([&] { Open(); });
  // Without the cipher the version byte is still enciphered, and its value decides whether the
  // file looks like an old version or a foreign one, so either code is right.
  EXPECT_TRUE(Code == CAIRN_OLDVERSION || Code == CAIRN_BADSIGNATURE) << Code;
}

TEST_F(IndexFileTest, UnpacksStaticTableInfoFromReplyItems) {
  TCairnIndexHeader Header;
  Header.VersionNum = 6;
  Header.IndexCount = 1;
  Header.NextEndingPage = 4;
  Header.RootPages[1] = 3;
  std::vector<uint8_t> Item(IndexHeaderSize);
  Header.WriteTo(std::span<uint8_t, IndexHeaderSize>(Item));
  // The reply is a queue whose order matters: the header, the primary index, as many secondary
  // indexes as the header counts, and the full-text index last.
  Table.Reply.push_back(Item);
  const std::vector<TCairnIndexDefinition> Definitions = {
      AutoPrimaryIndexDefinition(), Index("ByName", {2}), EmptyFullTextIndexDefinition()};
  for (const TCairnIndexDefinition& Definition : Definitions) {
    // Clears what the previous item left and sets the length to exactly one slot.
    Item.assign(IndexDefinitionSize, 0);
    Definition.WriteTo(std::span<uint8_t, IndexDefinitionSize>(Item));
    Table.Reply.push_back(Item);
  }
  auto File = NewFile();
  File->UnpackStaticTableInfo();
  EXPECT_EQ(File->Header(), Header);
  EXPECT_EQ(*File->GetIndexDefinition(1), Definitions[1]);
  // The third definition goes to slot 31, not to slot 2, because the header counts only one
  // secondary index.
  EXPECT_EQ(*File->GetIndexDefinition(31), Definitions[2]);
  // Everything was taken, so nothing is left over for whoever reads the reply next.
  EXPECT_TRUE(Table.Reply.empty());

  // A short item or an impossible count is refused before anything is taken over.
  Table.Reply = {std::vector<uint8_t>(IndexHeaderSize - 1)};
  EXPECT_EQ(ErrorCodeOf([&] { File->UnpackStaticTableInfo(); }), CAIRN_UNCOMPRESS);
  // One more than the 30 secondary slots, so following this count would run into the full-text
  // slot.
  Header.IndexCount = 31;
  Item.assign(IndexHeaderSize, 0);
  Header.WriteTo(std::span<uint8_t, IndexHeaderSize>(Item));
  Table.Reply = {Item};
  EXPECT_EQ(ErrorCodeOf([&] { File->UnpackStaticTableInfo(); }), CAIRN_HEADERCORRUPT);
  // Still the count from the first, valid reply.
  EXPECT_EQ(File->IndexCount(), 1);
}

}  // namespace
}  // namespace cairn

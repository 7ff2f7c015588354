/*
 * Checks the rules that a table's options, fields and indexes must meet, and the values that
 * validation fills in: trimmed names, offsets, data sizes and key sizes. The fixture holds one
 * sound definition; most tests change a single thing in it and compare the engine's error code,
 * with 0 for acceptance. Validation writes into the definitions it is given, so the case loops
 * work on copies or restore the originals. Key sizes come from field sizes, which is why fields
 * are validated before indexes wherever a size is compared.
 */
#include "engine/cursor/table_definition.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"

namespace cairn {
namespace {

// Leaves Offset and DataSize unset until ValidateFieldDefinitions works them out.
TCairnFieldDefinition DefinitionField(uint16_t Num, std::string_view Name, uint8_t DataType,
                                      uint16_t Length = 0, uint8_t SubType = subNone) {
  TCairnFieldDefinition F;
  F.FieldNum = Num;
  F.FieldName = std::string(Name);
  F.DataType = DataType;
  F.SubType = SubType;
  F.Length = Length;
  return F;
}

TCairnIndexDefinition Index(std::string_view Name, std::initializer_list<uint16_t> Keys,
                            bool Unique = false) {
  TCairnIndexDefinition I;
  I.IndexName = std::string(Name);
  I.KeyUnique = Unique;
  // Keys fill the list from its first place without gaps. The remaining places keep their default,
  // which ends the list.
  size_t Pos = 0;
  for (uint16_t K : Keys) I.KeyFields[Pos++] = K;
  return I;
}

class TableDefinitionTest : public ::testing::Test {
 public:
  TableDefinitionTest() : Errors(Manager, "Clients", "Data") {
    Fields = {DefinitionField(1, "ID", dtInteger), DefinitionField(2, "Name", dtString, 40),
              DefinitionField(3, "Notes", dtBlob, 0, subMemo), DefinitionField(4, "Born", dtDate)};
    Options.IndexPageSize = 4096;
    Options.BlobBlockSize = 512;
  }

  // The engine error code the call raised, 0 when it raised none.
  static uint16_t CodeOf(const std::function<void()>& Call) {
    try {
      Call();
    } catch (const ECairnEngineError& E) {
      return E.ErrorCode();
    }
    return 0;
  }
  // Returns "(none)" when nothing was raised, so an error that carries an empty index name can
  // still be told from no error.
  static std::string IndexNameOf(const std::function<void()>& Call) {
    try {
      Call();
    } catch (const ECairnEngineError& E) {
      return E.ErrorIndexName();
    }
    return "(none)";
  }

  // Validates the fixture's own members in place, so a test can read the completed fields and
  // indexes afterwards. A second call starts from what the first one left.
  uint16_t ValidateTable() {
    return CodeOf([&] {
      ValidateTableDefinition(Errors, Options, Fields, NumberOfIndexes, Indexes, false);
    });
  }

  TCairnEngineManager Manager;
  TCairnDefinitionErrors Errors;
  TCairnTableOptions Options;
  std::vector<TCairnFieldDefinition> Fields;
  // Slot 0 is the primary index, slots 1 to 30 the secondary ones and slot 31 the full text index.
  // NumberOfIndexes counts the secondary ones only.
  TCairnIndexDefinitions Indexes{};
  int32_t NumberOfIndexes = 0;
};

TEST_F(TableDefinitionTest, SoundDefinitionIsCompletedWithSizesAndOffsets) {
  Fields[1].FieldName = "  Name  ";
  // A length means nothing for an integer, so validation resets it to 0 instead of refusing it.
  Fields[0].Length = 7;
  EXPECT_EQ(ValidateTable(), 0);
  EXPECT_EQ(Fields[1].FieldName, "Name");
  EXPECT_EQ(Fields[0].Length, 0);
  // The first field follows the 25-byte record header.
  EXPECT_EQ(Fields[0].Offset, 25);
  // Each stored field takes its data size and one has-value byte: 4 + 1 for the integer.
  EXPECT_EQ(Fields[1].Offset, 25 + 4 + 1);
  // Forty characters and the terminator.
  EXPECT_EQ(Fields[1].DataSize, 41);
  EXPECT_EQ(Fields[2].Offset, 30 + 41 + 1);
  EXPECT_EQ(Fields[3].Offset, 72 + 8 + 1);
  // No key fields: the primary index is the unique RecordID index.
  EXPECT_TRUE(Indexes[0].KeyUnique);
  EXPECT_EQ(Indexes[0].KeyFields[0], RecordIDFieldNum);
  EXPECT_EQ(Indexes[0].KeyFieldCount, 1);
  // Four bytes of record ID and one flag byte. A unique key has nothing appended.
  EXPECT_EQ(Indexes[0].KeySize, 5);
  EXPECT_EQ(Indexes[31].IndexName, "Sys Text");
  EXPECT_EQ(Indexes[31].KeySize, 68);
  EXPECT_EQ(Indexes[31].KeyCompressionType, icFull);
  EXPECT_TRUE(Indexes[31].NoKeyStatistics);
}

TEST_F(TableDefinitionTest, TableLimitsInTheirOrder) {
  struct Case {
    const char* What;
    std::function<void(TableDefinitionTest&)> Change;
    uint16_t Code;
  };
  const std::vector<Case> Cases = {
      {"blank password", [](auto& T) { T.Options.Encrypted = true, T.Options.Password = "   "; },
       CAIRN_INVALIDPASSWORD},
      {"long password",
       [](auto& T) { T.Options.Encrypted = true, T.Options.Password = std::string(129, 'p'); },
       CAIRN_INVALIDPASSWORD},
      {"128-character password",
       [](auto& T) {
         // The blank is trimmed before the length is checked, so 128 characters remain and are
         // accepted.
         T.Options.Encrypted = true, T.Options.Password = " " + std::string(128, 'p');
       },
       0},
      {"unknown locale", [](auto& T) { T.Options.LocaleID = 0x7FFF1; }, CAIRN_CANNOTLOADLDDRV},
      {"no fields", [](auto& T) { T.Fields.clear(); }, CAIRN_FLDLIMIT},
      {"1,025 fields",
       [](auto& T) {
         T.Fields.clear();
         // Booleans keep the record small, at 3 bytes a field or about 3,100 in all, so only the
         // number of fields can be at fault.
         for (uint16_t I = 1; I <= 1025; ++I)
           T.Fields.push_back(DefinitionField(I, "F" + std::to_string(I), dtBoolean));
       },
       CAIRN_FLDLIMIT},
      {"page size 16392", [](auto& T) { T.Options.IndexPageSize = 16392; }, CAIRN_INDEXLIMIT},
      {"page size 1016", [](auto& T) { T.Options.IndexPageSize = 1016; }, CAIRN_INDEXLIMIT},
      {"31 secondary indexes", [](auto& T) { T.NumberOfIndexes = 31; }, CAIRN_INDEXLIMIT},
      {"block size 56", [](auto& T) { T.Options.BlobBlockSize = 56; }, CAIRN_BLOBLIMIT},
      {"block size 65544", [](auto& T) { T.Options.BlobBlockSize = 65544; }, CAIRN_BLOBLIMIT},
      {"record above 65,534 bytes",
       [](auto& T) {
         // Adds 135 strings of 514 bytes each, 513 of data and a has-value byte. That is 69,390
         // bytes, above the record limit while the number of fields stays far below its own.
         for (uint16_t I = 5; I < 140; ++I)
           T.Fields.push_back(DefinitionField(I, "S" + std::to_string(I), dtString, 512));
       },
       CAIRN_RECTOOBIG},
      {"257 BLOB fields",
       [](auto& T) {
         for (uint16_t I = 5; I < 262; ++I)
           T.Fields.push_back(DefinitionField(I, "B" + std::to_string(I), dtBlob));
       },
       CAIRN_BLOBLIMIT},
  };
  for (const Case& C : Cases) {
    TableDefinitionTest& T = *this;
    const auto SavedOptions = Options;
    const auto SavedFields = Fields;
    const int32_t SavedIndexes = NumberOfIndexes;
    C.Change(T);
    // The secondary indexes the count case names must exist.
    for (int32_t I = 1; I <= 30; ++I) Indexes[static_cast<size_t>(I)] = Index("I" + std::to_string(I), {1});
    EXPECT_EQ(ValidateTable(), C.Code) << C.What;
    Options = SavedOptions;
    // Needed even where a case changed no field, since validation has filled in sizes and offsets.
    Fields = SavedFields;
    NumberOfIndexes = SavedIndexes;
  }
}

TEST_F(TableDefinitionTest, ThirtySecondaryIndexesAreAccepted) {
  for (int32_t I = 1; I <= 30; ++I) Indexes[static_cast<size_t>(I)] = Index("I" + std::to_string(I), {1});
  NumberOfIndexes = 30;
  EXPECT_EQ(ValidateTable(), 0);
}

TEST_F(TableDefinitionTest, PageAndBlockSizesRoundUpToMultiplesOfEight) {
  EXPECT_EQ(RoundUpToMultipleOf8(1020), 1024);
  EXPECT_EQ(RoundUpToMultipleOf8(1024), 1024);
  // Rounding can carry a size over a limit: 16385 becomes 16392, a page size the table check
  // refuses.
  EXPECT_EQ(RoundUpToMultipleOf8(16385), 16392);
  EXPECT_EQ(RoundUpToMultipleOf8(0), 0);
  // The next multiple of 8 would be 2,147,483,648, which does not fit, so the value comes back
  // unchanged instead of overflowing.
  EXPECT_EQ(RoundUpToMultipleOf8(INT32_MAX), INT32_MAX);
}

TEST_F(TableDefinitionTest, FieldRules) {
  struct Case {
    const char* What;
    std::function<void(std::vector<TCairnFieldDefinition>&)> Change;
    uint16_t Code;
  };
  // Names are trimmed and compared without regard to case, against the reserved names as well as
  // the other fields. Most cases change field 2, a string, because its length and name can be
  // broken independently.
  const std::vector<Case> Cases = {
      {"named RecordID", [](auto& F) { F[1].FieldName = " recordid "; }, CAIRN_INVALIDFIELDNAME},
      {"named RecordHash", [](auto& F) { F[1].FieldName = "RECORDHASH"; }, CAIRN_INVALIDFIELDNAME},
      {"blank name", [](auto& F) { F[1].FieldName = "   "; }, CAIRN_INVALIDFIELDNAME},
      {"starts with a digit", [](auto& F) { F[1].FieldName = "1st"; }, CAIRN_INVALIDFIELDNAME},
      {"starts with code 255", [](auto& F) { F[1].FieldName = "\xFFx"; }, CAIRN_INVALIDFIELDNAME},
      {"starts with code 200", [](auto& F) { F[1].FieldName = "\xC8x"; }, 0},
      {"starts with _", [](auto& F) { F[1].FieldName = "_x"; }, 0},
      {"same name in another case", [](auto& F) { F[1].FieldName = "id"; }, CAIRN_INVALIDFIELDNAME},
      {"duplicate field number", [](auto& F) { F[1].FieldNum = 1; }, CAIRN_INVALIDFLDTYPE},
      {"data type 0", [](auto& F) { F[1].DataType = dtNone; }, CAIRN_INVALIDFLDTYPE},
      {"string length 0", [](auto& F) { F[1].Length = 0; }, CAIRN_INVALIDFLDTYPE},
      {"string length 513", [](auto& F) { F[1].Length = 513; }, CAIRN_INVALIDFLDTYPE},
      {"string length 512", [](auto& F) { F[1].Length = 512; }, 0},
      {"wide length 257", [](auto& F) { F[1].Length = 257, F[1].SubType = subWide; },
       CAIRN_INVALIDFLDTYPE},
      {"bytes length 0", [](auto& F) { F[1] = DefinitionField(2, "Raw", dtBytes, 0); },
       CAIRN_INVALIDFLDTYPE},
      {"bad default", [](auto& F) { F[0].Default = "abc"; }, CAIRN_INVALIDVCHKSTRUCT},
      {"bad minimum", [](auto& F) { F[3].Minimum = "2024-13-01"; }, CAIRN_INVALIDVCHKSTRUCT},
      {"bad maximum", [](auto& F) { F[0].Maximum = "1.5"; }, CAIRN_INVALIDVCHKSTRUCT},
      {"good bounds", [](auto& F) { F[0].Minimum = "-3", F[3].Maximum = "CURRENT_DATE"; }, 0},
      {"compression on an integer", [](auto& F) { F[0].Compression = 1; }, CAIRN_INVALIDFLDTYPE},
      {"BLOB compression 10", [](auto& F) { F[2].Compression = 10; }, CAIRN_INVALIDFLDTYPE},
      {"BLOB compression 9", [](auto& F) { F[2].Compression = 9; }, 0},
      {"computed field", [](auto& F) { F[3].ExpressionField = true; }, CAIRN_INVALIDFLDTYPE},
  };
  for (const Case& C : Cases) {
    // Each case damages its own copy, so no restoring is needed here.
    auto Copy = Fields;
    C.Change(Copy);
    EXPECT_EQ(CodeOf([&] { ValidateFieldDefinitions(Errors, true, Copy, false); }), C.Code)
        << C.What;
  }
}

TEST_F(TableDefinitionTest, LongNamesAreCutAndThenCompared) {
  const std::string Long60(60, 'a');
  Fields[1].FieldName = Long60 + "X";
  EXPECT_EQ(CodeOf([&] { ValidateFieldDefinitions(Errors, true, Fields, false); }), 0);
  EXPECT_EQ(Fields[1].FieldName, Long60);
  // Name is already cut to sixty characters by the first call. This one differs from it only in
  // the 61st, so after cutting the two collide; comparing before cutting would miss it.
  Fields[3].FieldName = Long60 + "Y";
  EXPECT_EQ(CodeOf([&] { ValidateFieldDefinitions(Errors, true, Fields, false); }),
            CAIRN_INVALIDFIELDNAME);
}

TEST_F(TableDefinitionTest, ComputedFieldsTakeNoStoredOffset) {
  Fields[1].ExpressionField = true;
  // The last argument allows computed fields; with false the same definition is refused.
  ValidateFieldDefinitions(Errors, true, Fields, true);
  EXPECT_EQ(Fields[0].Offset, 25);
  EXPECT_EQ(Fields[1].Offset, 0);
  // Notes moves up to where Name would have started, 25 + 4 + 1, because the computed field takes
  // no room in the record.
  EXPECT_EQ(Fields[2].Offset, 30);
  EXPECT_EQ(Fields[0].Decimals, 0);
}

TEST_F(TableDefinitionTest, IndexRules) {
  struct Case {
    const char* What;
    std::function<void(TCairnIndexDefinitions&, int32_t&)> Change;
    uint16_t Code;
    // The name the error must carry, looked at only when Code is not 0. Slots 0 and 31 are
    // reported as "Primary" and "Sys Text" although the cases leave their names empty.
    std::string IndexName;
  };
  const std::vector<Case> Cases = {
      {"unknown primary key field", [](auto& I, auto&) { I[0] = Index("", {1, 9}, true); },
       CAIRN_INVALIDIDXDESC, "Primary"},
      {"gap in the key fields",
       [](auto& I, auto& N) {
         I[1] = Index("ByName", {2});
         // Leaves the second place empty between two used ones, so the list no longer ends at its
         // first empty place.
         I[1].KeyFields[2] = 1;
         N = 1;
       },
       CAIRN_INVALIDIDXDESC, "ByName"},
      {"BLOB key field", [](auto& I, auto& N) { I[1] = Index("ByNotes", {3}), N = 1; },
       CAIRN_SEARCHCOLREQD, "ByNotes"},
      {"index name starting with a digit", [](auto& I, auto& N) { I[1] = Index("9x", {2}), N = 1; },
       CAIRN_INVALIDINDEXNAME, "9x"},
      {"empty index name", [](auto& I, auto& N) { I[1] = Index("  ", {2}), N = 1; },
       CAIRN_INVALIDINDEXNAME, ""},
      {"duplicate index name",
       [](auto& I, auto& N) {
         I[1] = Index("ByName", {2});
         // Equal to the first name only after trimming and ignoring case. The error is expected to
         // carry the spelling "ByName".
         I[2] = Index(" BYNAME ", {4});
         N = 2;
       },
       CAIRN_INDEXEXISTS, "ByName"},
      {"no key fields in a secondary index", [](auto& I, auto& N) { I[1] = Index("Empty", {}), N = 1; },
       CAIRN_INVALIDKEY, "Empty"},
      {"full text on an integer", [](auto& I, auto&) { I[31] = Index("", {1}); },
       CAIRN_SEARCHCOLREQD, "Sys Text"},
      {"full text on an unknown field", [](auto& I, auto&) { I[31] = Index("", {7}); },
       CAIRN_INVALIDIDXDESC, "Sys Text"},
      {"full text on a memo and a string", [](auto& I, auto&) { I[31] = Index("", {3, 2}); }, 0, ""},
      {"secondary past the count is not checked", [](auto& I, auto&) { I[5] = Index("9x", {3}); },
       0, ""},
  };
  for (const Case& C : Cases) {
    TCairnIndexDefinitions Copy{};
    int32_t Count = 0;
    C.Change(Copy, Count);
    // Captures Copy by reference and may run twice, once for the code and once for the name. The
    // second run sees what the first left and must still fail in the same way.
    auto Call = [&] { ValidateIndexDefinitions(Errors, 4096, Copy, Count, Fields); };
    EXPECT_EQ(CodeOf(Call), C.Code) << C.What;
    if (C.Code != 0) {
      EXPECT_EQ(IndexNameOf(Call), C.IndexName) << C.What;
    }
  }
}

TEST_F(TableDefinitionTest, KeySizesOfUniqueAndNonUniqueIndexes) {
  // Key sizes are sums of field data sizes, so the fields have to be completed first.
  ValidateFieldDefinitions(Errors, true, Fields, false);
  // Validation overrules both the name and the false: a primary index has no name and is always
  // unique.
  Indexes[0] = Index("ignored", {1, 2}, false);
  Indexes[1] = Index(" ByID ", {RecordIDFieldNum});
  Indexes[2] = Index("ByHash", {RecordHashFieldNum}, true);
  ValidateIndexDefinitions(Errors, 4096, Indexes, 2, Fields);
  EXPECT_EQ(Indexes[0].IndexName, "");
  EXPECT_TRUE(Indexes[0].KeyUnique);
  EXPECT_EQ(Indexes[0].KeyFieldCount, 2);
  // ID adds 4 + 1 bytes and Name 41 + 1, each with its flag byte.
  EXPECT_EQ(Indexes[0].KeySize, 5 + 42);
  EXPECT_EQ(Indexes[1].IndexName, "ByID");
  // A non-unique key has the 4-byte record ID appended, even when the record ID is already its key
  // field.
  EXPECT_EQ(Indexes[1].KeySize, 5 + 4);
  // The 16 bytes of the record hash and a flag byte, with nothing appended because the index is
  // unique.
  EXPECT_EQ(Indexes[2].KeySize, 17);
}

TEST_F(TableDefinitionTest, KeySizeAgainstPageSize) {
  Fields = {DefinitionField(1, "A", dtString, 512), DefinitionField(2, "B", dtString, 512),
            DefinitionField(3, "C", dtString, 512)};
  ValidateFieldDefinitions(Errors, true, Fields, false);
  // Three keys of 514 bytes and the record ID make 1,546 bytes, too long for a page of 4096 but
  // not for one of 8192.
  Indexes[1] = Index("ABC", {1, 2, 3});
  auto At = [&](int32_t PageSize) {
    // A fresh copy for each page size, so one validation cannot influence the next.
    TCairnIndexDefinitions Copy = Indexes;
    return CodeOf([&] { ValidateIndexDefinitions(Errors, PageSize, Copy, 1, Fields); });
  };
  EXPECT_EQ(At(4096), CAIRN_INVALIDKEY);
  EXPECT_EQ(At(8192), 0);
  // 4,106 is the longest key whatever the page.
  Fields.push_back(DefinitionField(4, "D", dtString, 512));
  Fields.push_back(DefinitionField(5, "E", dtString, 512));
  Fields.push_back(DefinitionField(6, "F", dtString, 512));
  Fields.push_back(DefinitionField(7, "G", dtString, 512));
  Fields.push_back(DefinitionField(8, "H", dtString, 512));
  ValidateFieldDefinitions(Errors, true, Fields, false);
  // Eight keys of 514 bytes and the record ID make 4,116 bytes, ten above the limit, so even the
  // largest page does not help.
  Indexes[1] = Index("Wide", {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(At(16384), CAIRN_INVALIDKEY);
}

TEST_F(TableDefinitionTest, MaxPageSizeFollowsTheLongestKey) {
  // DefinitionField 1 has key size 255 (+1 flag byte = 256) as a string of 254 characters.
  auto PageFor = [&](uint16_t Length, bool Unique) {
    std::vector<TCairnFieldDefinition> F = {DefinitionField(1, "S", dtString, Length)};
    ValidateFieldDefinitions(Errors, true, F, false);
    TCairnIndexDefinitions I{};
    I[0] = Index("", {1}, Unique);
    return GetMaxPageSize(F, 0, I);
  };
  // A key of up to 256 bytes gets the smallest page and one of up to 512 bytes the middle one. The
  // four lengths sit on both sides of each edge.
  EXPECT_EQ(PageFor(254, true), 4096);   // 256
  EXPECT_EQ(PageFor(255, true), 8192);   // 257
  EXPECT_EQ(PageFor(510, true), 8192);   // 512
  EXPECT_EQ(PageFor(511, true), 16384);  // 513
  TCairnIndexDefinitions I{};
  I[1] = Index("NonUnique", {1});
  std::vector<TCairnFieldDefinition> F = {DefinitionField(1, "S", dtString, 250)};
  ValidateFieldDefinitions(Errors, true, F, false);
  // 252 + 4 for the RecordID of a non-unique key.
  EXPECT_EQ(GetMaxPageSize(F, 1, I), 4096);
  // One more character makes 253 + 4 = 257 bytes, just over the edge. The new field has no sizes
  // yet, so it must be validated again before the page size is asked for.
  F = {DefinitionField(1, "S", dtString, 251)};
  ValidateFieldDefinitions(Errors, true, F, false);
  EXPECT_EQ(GetMaxPageSize(F, 1, I), 8192);
  // Slot 0 was left without key fields; GetMaxPageSize has filled in the record ID, so it changes
  // the definitions passed to it.
  EXPECT_EQ(I[0].KeyFields[0], RecordIDFieldNum);
}

}  // namespace
}  // namespace cairn

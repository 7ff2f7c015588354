#pragma once
// A table with a text and a memo field in its full-text index, for the tests of BLOB values and
// the full-text index, and the steps of a record write that store a record's BLOB values, done
// the way the write path does them, so that these tests need no record-writing layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn::testing {

// ID INTEGER (primary), Title VARCHAR(40), Notes MEMO; Title and Notes are full-text indexed.
class TNotesTable {
 public:
  static constexpr int32_t TitleField = 2;
  static constexpr int32_t NotesField = 3;

  explicit TNotesTable(int32_t IndexPageSize = 4096, int32_t BlobBlockSize = 512,
                       uint32_t LocaleID = 0) {
    FFields = {MakeField(1, "ID", dtInteger), MakeField(2, "Title", dtString, 40),
               MakeField(3, "Notes", dtBlob, 0, subMemo)};
    LayOutFields(FFields);
    std::array<TCairnIndexDefinition, IndexDefinitionCount> Indexes{};
    Indexes[0] = MakeIndex("", FFields, {1}, true);
    Indexes[FullTextIndexPos] = EmptyFullTextIndexDefinition();
    Indexes[FullTextIndexPos].KeyFields[0] = TitleField;
    Indexes[FullTextIndexPos].KeyFields[1] = NotesField;
    Indexes[FullTextIndexPos].KeyFieldCount = 2;
    TCairnTableOptions Options;
    Options.IndexPageSize = IndexPageSize;
    Options.BlobBlockSize = BlobBlockSize;
    Options.LocaleID = LocaleID;
    TCairnTableManager* Table =
        Db.Database().CreateTable("Notes", Options, FFields, 0, std::span(Indexes));
    Table->FlushBuffers(true, true, true, true, false);
    Db.Database().CloseTable(Table);
  }

  // An exclusive cursor: no locks, no change detection.
  std::unique_ptr<TCairnCursor> Open() {
    auto Cursor = std::make_unique<TCairnCursor>(Db.Database());
    Cursor->SetTableName("Notes");
    Cursor->SetExclusive(true);
    Cursor->OpenCursor();
    return Cursor;
  }

  const TCairnFieldDefinition& Field(int32_t N) const {
    return FFields[static_cast<size_t>(N - 1)];
  }

  // A record buffer for record RecordNumber with RecordID ID and a title.
  std::vector<uint8_t> NewRecord(const TCairnCursor& Cursor, int32_t RecordNumber, int32_t ID,
                                 std::string_view Title = {}) const {
    std::vector<uint8_t> Record(Cursor.RecordSize(), 0);
    PutInt(Record, 1, RecordNumber);
    PutInt(Record, 5, ID);
    PutInt(Record, Field(1).Offset + 1u, ID);
    Record[Field(1).Offset] = 1;
    SetTitle(Record, Title);
    return Record;
  }

  void SetTitle(std::vector<uint8_t>& Record, std::string_view Title) const {
    const size_t At = Field(TitleField).Offset;
    std::fill(Record.begin() + static_cast<std::ptrdiff_t>(At),
              Record.begin() + static_cast<std::ptrdiff_t>(At + 1 + Field(TitleField).DataSize), 0);
    Record[At] = Title.empty() ? 0 : 1;
    // An empty view may have no storage at all: memcpy must not see its null pointer.
    std::copy(Title.begin(), Title.end(), Record.begin() + static_cast<std::ptrdiff_t>(At + 1));
  }

  // The steps of a write that store the open BLOB values of Record, then the record itself as
  // record number RecordNumber (appended when it does not exist yet).
  void Store(TCairnCursor& Cursor, const std::vector<uint8_t>& Record) const {
    std::vector<uint8_t> Scratch = Record;
    Cursor.UpdateBlobBlocks(Scratch, true);
    Cursor.UpdateBlobSignatures(Scratch);
    Cursor.SaveBlobBuffers();
    Cursor.UpdateBlobBlocks(Scratch, false);
    WriteRecord(Cursor, Scratch);
  }

  // The record bytes as they are stored.
  void WriteRecord(TCairnCursor& Cursor, const std::vector<uint8_t>& Bytes) const {
    TCairnTableManager& Table = *Cursor.TableManager();
    const int32_t Number = GetInt(Bytes, 1);
    TCairnRecord* Stored = nullptr;
    if (Number > static_cast<int32_t>(Table.PhysicalRecordsUsed())) {
      ASSERT_TRUE(Table.CreateRecord(&Cursor, Stored));
      ASSERT_EQ(static_cast<int32_t>(Stored->Number()), Number);
      Table.IncRecordCount();
    } else {
      ASSERT_TRUE(Table.GetRecord(&Cursor, static_cast<uint32_t>(Number), false, 0, Stored));
    }
    Stored->CopyBuffer(Bytes);
    Stored->SetIsDirty(true);
    Table.PutRecord(Stored);
    Table.FlushBuffers(true, true, true, true, false);
  }

  std::vector<uint8_t> ReadRecord(TCairnCursor& Cursor, int32_t Number) const {
    std::vector<uint8_t> Bytes(Cursor.RecordSize(), 0);
    Cursor.ReadRecordIntoBuffer(Number, Bytes);
    return Bytes;
  }

  // Opens the memo of Record, puts Text into it in place of what it held, and leaves it open.
  void SetNotes(TCairnCursor& Cursor, std::vector<uint8_t>& Record, std::string_view Text) const {
    int32_t Size = 0;
    Cursor.OpenBlob(NotesField, Record, 2, false, false, Size);
    Cursor.TruncateBlob(NotesField, Record, 0);
    Cursor.PutBlob(NotesField, Record, 0,
                   std::span(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
  }

  std::string Notes(TCairnCursor& Cursor, std::vector<uint8_t> Record) const {
    int32_t Size = 0;
    Cursor.OpenBlob(NotesField, Record, 1, false, false, Size);
    std::string Text(static_cast<size_t>(Size), '\0');
    uint32_t Got = 0;
    Cursor.GetBlob(NotesField, Record, 0,
                   std::span(reinterpret_cast<uint8_t*>(Text.data()), Text.size()), Got);
    Cursor.FreeBlob(NotesField, Record);
    Text.resize(Got);
    return Text;
  }

  int32_t SlotValue(const std::vector<uint8_t>& Record) const {
    return GetInt(Record, Field(NotesField).Offset + 1u);
  }

  static int32_t GetInt(const std::vector<uint8_t>& Bytes, size_t At) {
    uint32_t V = 0;
    for (size_t I = 0; I < 4; ++I) V |= uint32_t{Bytes[At + I]} << (8 * I);
    return static_cast<int32_t>(V);
  }
  static void PutInt(std::vector<uint8_t>& Bytes, size_t At, int32_t Value) {
    for (size_t I = 0; I < 4; ++I)
      Bytes[At + I] = static_cast<uint8_t>(static_cast<uint32_t>(Value) >> (8 * I));
  }

  TCursorDatabase Db;

 private:
  std::vector<TCairnFieldDefinition> FFields;
};

}  // namespace cairn::testing

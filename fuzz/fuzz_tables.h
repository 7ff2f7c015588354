#pragma once
// The sample table the fuzz targets start from, made through the cursor as any program makes
// one: an INTEGER primary key, a VARCHAR with a secondary index, FLOAT, DATE and BOOLEAN values, a
// compressed memo and a binary BLOB, a full-text index over the name and the memo with stop words
// of its own (so that the index file holds a parameter chain), and records whose BLOB values take
// one, two and several blocks.

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/table_definition.h"
#include "engine/storage/database_manager.h"
#include "engine/support/utils.h"

namespace cairn::fuzz {

// The locale of the sample tables that have one (U.S. English): their texts compare, and their
// full-text keys are made, in its order rather than the default one.
inline constexpr uint32_t SampleLocale = 1033;
// A bit of the stream target's mode byte: its cursor is closed and opened again before the load.
inline constexpr uint8_t StreamReopen = 0x80;

inline TCairnFieldDefinition SampleField(uint16_t Num, std::string_view Name, uint8_t DataType,
                                         uint16_t Length = 0, uint8_t SubType = subNone,
                                         uint8_t Compression = 0) {
  TCairnFieldDefinition field;
  field.FieldNum = Num;
  field.FieldName = std::string(Name);
  field.DataType = DataType;
  field.SubType = SubType;
  field.Length = Length;
  field.Compression = Compression;
  return field;
}

// Values of record I of the sample table: I, a name, I / 4, a date and a flag; the memo and the
// BLOB grow with I.
inline void FillSampleRecord(TCairnCursor& Cursor, std::vector<uint8_t>& Record, int32_t I,
                             bool WithBlobs) {
  Cursor.InitRecord(Record);
  auto put = [&](int32_t Field, const void* Value, size_t Size) {
    Cursor.PutField(Field, Record, std::span(static_cast<const uint8_t*>(Value), Size));
  };
  put(1, &I, 4);
  const std::string name = std::string("Client ") + char('A' + I % 26) + std::to_string(I * 7);
  put(2, name.c_str(), name.size() + 1);
  const double amount = I / 4.0;
  put(3, &amount, 8);
  const int32_t born = 693594 + 20000 + I * 31;
  put(4, &born, 4);
  const uint16_t active = I % 2;
  put(5, &active, 2);
  if (!WithBlobs) return;
  int32_t size = 0;
  std::string notes = "meals on wheels round " + std::to_string(I) + " ";
  while (notes.size() < static_cast<size_t>(I * I * 40)) notes += notes;
  Cursor.OpenBlob(6, Record, 2, false, false, size);
  Cursor.PutBlob(6, Record, 0,
                 std::span(reinterpret_cast<const uint8_t*>(notes.data()), notes.size()));
  std::vector<uint8_t> data(static_cast<size_t>(I * 150));
  for (size_t b = 0; b < data.size(); ++b) data[b] = static_cast<uint8_t>(b * 31 + I);
  Cursor.OpenBlob(7, Record, 2, false, false, size);
  Cursor.PutBlob(7, Record, 0, data);
}

// Creates Name in Database (replacing one that is there) with Records records, its texts
// compared and indexed by the locale LocaleID (0: the engine's default order).
inline void MakeSampleTable(TCairnDatabaseManager& Database, std::string_view Name, bool WithBlobs,
                            int32_t Records = 12, int32_t IndexPageSize = 1024,
                            uint32_t LocaleID = 0) {
  std::vector<TCairnFieldDefinition> fields = {
      SampleField(1, "ID", dtInteger), SampleField(2, "Name", dtString, 20),
      SampleField(3, "Amount", dtFloat), SampleField(4, "Born", dtDate),
      SampleField(5, "Active", dtBoolean)};
  if (WithBlobs) {
    fields.push_back(SampleField(6, "Notes", dtBlob, 0, subMemo, 6));
    fields.push_back(SampleField(7, "Data", dtBlob));
  }
  TCairnIndexDefinitions indexes{};
  indexes[0].KeyFields[0] = 1;
  indexes[1].IndexName = "ByName";
  indexes[1].KeyFields[0] = 2;
  indexes[FullTextIndexPos].KeyFields[0] = 2;
  if (WithBlobs) indexes[FullTextIndexPos].KeyFields[1] = 6;
  TCairnTableOptions options;
  options.IndexPageSize = IndexPageSize;
  options.Description = "sample";
  options.LocaleID = LocaleID;
  TCairnNewTextIndexParams text;
  text.StopWords = std::vector<std::string>{"on", "the", "wheels"};
  StringToCharSet(" ,.;-", text.SpaceChars);
  TCairnCursor maker(Database);
  maker.SetTableName(Name);
  maker.SetExclusive(true);
  maker.CreateTable(options, text, true, fields, 1, indexes, true);
  std::vector<uint8_t> record(maker.RecordSize());
  for (int32_t i = 1; i <= Records; ++i) {
    FillSampleRecord(maker, record, i, WithBlobs);
    maker.AppendRecord(record);
    maker.FreeAllBlobs(true);
  }
  maker.CloseCursor();
}

}  // namespace cairn::fuzz

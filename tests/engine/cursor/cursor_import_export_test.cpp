// Import and export of delimited text through the cursor: the bytes an export writes, what an
// import makes of them again, the value forms per type, column lists, long files read in blocks,
// and the errors with their line and column.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/expr/expr_values.h"
#include "engine/storage/errors.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn::testing {
namespace {

// A row in the engine's own text forms; nullopt is NULL.
using TImportRow = std::vector<std::optional<std::string>>;

// Field positions in the Orders table, counted from 1 and in step with the numbers in
// CreateOrders. A TImportRow counts from 0, so its entry for a field is at the constant minus 1.
constexpr int32_t FieldID = 1, FieldName = 2, FieldDay = 3, FieldAmount = 4, FieldQty = 5,
                  FieldPaid = 6, FieldNotes = 7, FieldPrice = 8, FieldAt = 9, FieldHour = 10;

// Creates an empty Orders table for each test. Append and Rows turn text into stored values and
// back without the import or export code, so a test can check either direction by itself.
class ImportExportTest : public ::testing::Test {
 protected:
  ImportExportTest() {
    // Short waits and no retries make a lock conflict fail at once instead of holding up the run.
    Db.Session().FLockWait = 1;
    Db.Session().FLockRetries = 0;
    Db.Engine().SetWriteLockTimeout(1);
    Db.Engine().SetReadLockTimeout(1);
    CreateOrders("Orders");
  }

  // One field of every kind the text forms treat apart.
  void CreateOrders(std::string_view Table) {
    // Decimals is set before the data size is calculated, so that the calculation sees the two
    // places.
    TCairnFieldDefinition price = MakeField(8, "Price", dtDecimal);
    price.Decimals = 2;
    CalculateFieldDataSize(price);
    std::vector<TCairnFieldDefinition> fields = {MakeField(1, "ID", dtInteger),
                                                 MakeField(2, "Name", dtString, 20),
                                                 MakeField(3, "Day", dtDate),
                                                 MakeField(4, "Amount", dtFloat),
                                                 MakeField(5, "Qty", dtSmallInt),
                                                 MakeField(6, "Paid", dtBoolean),
                                                 MakeField(7, "Notes", dtBlob, 0, subMemo),
                                                 price,
                                                 MakeField(9, "At", dtTimestamp),
                                                 MakeField(10, "Hour", dtTime)};
    Create(Table, fields);
  }

  // Creates the table through an exclusive cursor of its own, which is gone when the method
  // returns; a test then reaches the table through Open.
  void Create(std::string_view Table, std::vector<TCairnFieldDefinition> Fields) {
    TCairnIndexDefinitions indexes{};
    TCairnCursor maker(Db.Database());
    maker.SetTableName(Table);
    maker.SetExclusive(true);
    maker.CreateTable(TCairnTableOptions{}, {}, false, Fields, 0, indexes, false);
  }

  std::unique_ptr<TCairnCursor> Open(std::string_view Table = "Orders") {
    auto cursor = std::make_unique<TCairnCursor>(Db.Database());
    cursor->SetTableName(Table);
    cursor->OpenCursor();
    return cursor;
  }

  // Values given in the engine's text forms, converted by the engine's own conversion.
  static void Append(TCairnCursor& C, const TImportRow& Row) {
    std::vector<uint8_t> record(C.RecordSize());
    C.InitRecord(record);
    for (size_t i = 0; i < Row.size(); ++i) {
      if (!Row[i]) continue;
      const int32_t field = static_cast<int32_t>(i + 1);
      const TCairnFieldDefinition& d = *C.GetFieldDefinitionByPos(field);
      if (d.DataType == dtBlob) {
        // BLOB bytes go in as they are, without conversion, and before AppendRecord, because the
        // call also works on the record buffer.
        C.WriteWholeBlob(
            field, record,
            std::span(reinterpret_cast<const uint8_t*>(Row[i]->data()), Row[i]->size()));
        continue;
      }
      // The conversion works in place, so one buffer holds first the text and then the stored
      // form. It is filled with zeros, which ends the text; the size passed is the text's length
      // plus 1 for that zero.
      std::vector<uint8_t> value(600, 0);
      std::copy(Row[i]->begin(), Row[i]->end(), value.begin());
      // A failed ASSERT returns from Append alone: the record is not added, but the calling test
      // runs on.
      ASSERT_TRUE(ConvertFieldData(dtString, static_cast<int32_t>(Row[i]->size() + 1), 0, value,
                                   d.Decimals, d.DataSize, d.DataType))
          << *Row[i];
      C.PutField(field, record, std::span<const uint8_t>(value));
    }
    C.AppendRecord(record);
  }

  // Every record in physical order, in the engine's text forms.
  static std::vector<TImportRow> Rows(TCairnCursor& C) {
    std::vector<TImportRow> rows;
    std::vector<uint8_t> record(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(record) == 0) {
      TImportRow row;
      for (int32_t f = 1; f <= C.FieldCount(); ++f) {
        const TCairnFieldDefinition& d = *C.GetFieldDefinitionByPos(f);
        std::vector<uint8_t> value(600, 0);
        bool blank = true;
        C.GetField(f, record, value, blank);
        // A blank field becomes nullopt, which compares unequal to an empty string, so the tests
        // can tell NULL from empty text.
        if (blank) {
          row.emplace_back();
        } else if (d.DataType == dtBlob) {
          const std::vector<uint8_t> bytes = C.ReadWholeBlob(f, record);
          row.emplace_back(std::string(bytes.begin(), bytes.end()));
        } else if (d.DataType == dtString) {
          row.emplace_back(std::string(reinterpret_cast<const char*>(value.data())));
        } else {
          // EXPECT rather than ASSERT, since ASSERT needs a function that returns void. The text
          // replaces the stored value in the same buffer and is read up to its zero byte.
          EXPECT_TRUE(
              ConvertFieldData(d.DataType, d.DataSize, d.Decimals, value, 0, 513, dtString));
          row.emplace_back(std::string(reinterpret_cast<const char*>(value.data())));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  std::string Path(std::string_view Name) const { return Db.Directory() + std::string(Name); }
  void WriteFile(std::string_view Name, std::string_view Bytes) const {
    // Binary mode keeps CR and LF exactly as given, and the temporary stream is closed at the end
    // of the statement, so the file is complete before an import opens it.
    std::ofstream(Path(Name), std::ios::binary) << Bytes;
  }
  std::string ReadFile(std::string_view Name) const {
    std::ifstream in(Path(Name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Takes the column list by value, so what an import does to its list stays in this copy. The
  // final false leaves out progress, which the long-file test asks for by calling ImportTable
  // itself.
  int32_t Import(TCairnCursor& C, std::string_view File, std::vector<TCairnFieldDefinition> Fields,
                 bool Headers = false, char Delimiter = ',',
                 std::string_view DateFormat = "yyyy-mm-dd", char DecSeparator = '.') {
    return C.ImportTable(Path(File), Delimiter, Fields, DateFormat, "hh:mm:ss", DecSeparator,
                         Headers, false);
  }

  // Rows of ID and Name for the Orders table.
  static TImportRow Order(int32_t ID, std::optional<std::string> Name = std::nullopt) {
    // Ten entries, one for each field of Orders, because Rows returns an entry for each field and
    // the vectors must match in length.
    TImportRow row(10);
    row[0] = std::to_string(ID);
    row[1] = std::move(Name);
    return row;
  }

  TCursorDatabase Db;
};

// These are the forms Rows gives back, not those an export writes: the engine shows the price as
// 12.50 and the hour as 08:30, where the export below writes 12.5 and 08:30:00.
const TImportRow FullOrder = {"1",         "Say \"hi\"", "2024-03-05",          "1.5",  "7", "True",
                              "long note", "12.50",      "2024-03-05 13:45:10", "08:30"};

TEST_F(ImportExportTest, ExportWritesHeadersQuotedStringsAndFormattedValues) {
  auto c = Open();
  Append(*c, FullOrder);
  Append(*c, Order(2));
  // An empty name list stands for the table's whole field list, in field order.
  const auto fields = c->FieldDefinitionsForNames({}, false);
  EXPECT_EQ(
      c->ExportTable(Path("out.txt"), ',', fields, "yyyy-mm-dd", "hh:mm:ss", '.', true, false), 2);
  // Quotes inside a string are doubled, so Say "hi" becomes "Say ""hi""". The memo column keeps
  // its name and its place, but its value is left empty. The second record has an ID and nine
  // NULLs, hence nine delimiters with nothing between them.
  EXPECT_EQ(ReadFile("out.txt"),
            "ID,Name,Day,Amount,Qty,Paid,Notes,Price,At,Hour\r\n"
            "1,\"Say \"\"hi\"\"\",2024-03-05,1.5,7,True,,12.5,2024-03-05 13:45:10,08:30:00\r\n"
            "2,,,,,,,,,\r\n");
}

TEST_F(ImportExportTest, ImportRestoresWhatExportWroteButTheBlobs) {
  auto c = Open();
  Append(*c, FullOrder);
  Append(*c, Order(2, "x"));
  const auto fields = c->FieldDefinitionsForNames({}, false);
  c->ExportTable(Path("out.txt"), ',', fields, "yyyy-mm-dd", "hh:mm:ss", '.', true, false);

  CreateOrders("Copy");
  auto copy = Open("Copy");
  // With Headers true the list may be empty: the columns come from the names in the file's first
  // line.
  std::vector<TCairnFieldDefinition> none;
  EXPECT_EQ(
      copy->ImportTable(Path("out.txt"), ',', none, "yyyy-mm-dd", "hh:mm:ss", '.', true, false), 2);
  // The header's definitions lasted only as long as the import.
  EXPECT_TRUE(none.empty());
  TImportRow expected = FullOrder;
  // The export left the memo empty, so it comes back as NULL; the other values must match what was
  // stored.
  expected[FieldNotes - 1].reset();
  EXPECT_EQ(Rows(*copy), (std::vector<TImportRow>{expected, Order(2, "x")}));
}

TEST_F(ImportExportTest, ImportSplitsQuotedValuesLeavesMissingOnesNullAndReadsAnUnendedLastLine) {
  Create("Words", {MakeField(1, "A", dtString, 20), MakeField(2, "B", dtString, 20),
                   MakeField(3, "C", dtString, 20)});
  auto c = Open("Words");
  WriteFile("in.txt", "a,'b,c',\"d\"\"e\"\r\n1,,3\r\n  x  ,'it''s',\"\"\r\nlast,,");
  EXPECT_EQ(Import(*c, "in.txt", c->FieldDefinitionsForNames({}, false)), 4);
  EXPECT_EQ(Rows(*c), (std::vector<TImportRow>{{"a", "b,c", "d\"e"},
                                               {"1", std::nullopt, "3"},
                                               {"x", "it's", std::nullopt},
                                               {"last", std::nullopt, std::nullopt}}));
}

// Files made on this system end their lines with LF alone: read like CR LF, mixed too, and a
// fault names its line all the same.
TEST_F(ImportExportTest, ImportReadsLfAndCrLfLineEndsAlike) {
  Create("Words", {MakeField(1, "A", dtString, 20), MakeField(2, "B", dtString, 20)});
  auto c = Open("Words");
  // Four records from four lines: the LF after the last one ends that line and does not start an
  // empty fifth record.
  WriteFile("lf.txt", "a,'b'\n1,\r\n\"x\",y\nlast,\n");
  EXPECT_EQ(Import(*c, "lf.txt", c->FieldDefinitionsForNames({}, false)), 4);
  EXPECT_EQ(Rows(*c), (std::vector<TImportRow>{{"a", "b"},
                                               {"1", std::nullopt},
                                               {"x", "y"},
                                               {"last", std::nullopt}}));
  Create("Numbers", {MakeField(1, "ID", dtInteger)});
  auto numbers = Open("Numbers");
  WriteFile("bad.txt", "1\n2\nthree\n4\n");
  try {
    Import(*numbers, "bad.txt", numbers->FieldDefinitionsForNames({}, false));
    FAIL() << "no error";
  } catch (const ECairnEngineError& E) {
    // The message is compared whole, so the two blanks after "found" are part of what is expected.
    EXPECT_EQ(E.ErrorMessage(), "Invalid expression three found  in import data");
    EXPECT_EQ(E.ErrorLine(), 3);
  }
  EXPECT_EQ(Rows(*numbers).size(), 2u);
}

// What other programs write: a UTF-8 file with its byte-order mark, lines ended by CR alone, and
// quoted texts that hold line ends, each read as the engine's text. A block of the file may end
// inside any of them.
TEST_F(ImportExportTest, ImportReadsAByteOrderMarkCrAloneAndQuotedLineEnds) {
  int32_t tables = 0;
  // Gives a new empty table under a new name each time: Notes1, Notes2 and so on. The names must
  // differ because the previous table is still there, and its cursor still open, when the next is
  // created.
  const auto Fresh = [&] {
    const std::string name = "Notes" + std::to_string(++tables);
    Create(name, {MakeField(1, "ID", dtInteger), MakeField(2, "Note", dtString, 60)});
    return Open(name);
  };
  auto c = Fresh();
  // The tables made by Fresh have the same two fields, so the definitions taken from the first one
  // serve for the rest.
  const auto fields = c->FieldDefinitionsForNames({}, false);
  const std::string BOM = "\xEF\xBB\xBF";
  // With the mark, UTF-8 is converted to single bytes: C3 A9 becomes E9, E2 82 AC becomes 80, and
  // E2 98 83, which has no counterpart, becomes a question mark. Without it C3 A9 stays two bytes.
  // The literals are split before the 5 because a hex escape would otherwise take that digit as
  // its own.
  const struct {
    const char* Name;
    std::string File;
    std::vector<TImportRow> Rows;
  } cases[] = {
      {"UTF-8 with its byte-order mark",
       BOM + "1,\"Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC" "5\"\r\n2,\"\xE2\x98\x83\"\r\n",
       {{"1", "Caf\xE9 cr\xE8me \x80" "5"}, {"2", "?"}}},
      {"CR alone", "1,\"a\"\r2,b\r3,\r", {{"1", "a"}, {"2", "b"}, {"3", std::nullopt}}},
      {"quoted line ends of each kind",
       "1,\"two\r\nlines\"\n2,'a\nb\rc'\r3,\"\"\"x\"\"\ny\"\r\n",
       {{"1", "two\r\nlines"}, {"2", "a\nb\rc"}, {"3", "\"x\"\ny"}}},
      {"no byte-order mark: the bytes as they are",
       "1,\"Caf\xC3\xA9\"\r\n",
       {{"1", "Caf\xC3\xA9"}}},
  };
  for (const auto& Case : cases) {
    c = Fresh();
    WriteFile("in.txt", Case.File);
    EXPECT_EQ(Import(*c, "in.txt", fields), static_cast<int32_t>(Case.Rows.size())) << Case.Name;
    EXPECT_EQ(Rows(*c), Case.Rows) << Case.Name;
  }

  // Many blocks' worth, each line with a two-byte character, a quoted line end and CR alone:
  // the block ends fall inside characters, quoted values and between CR and LF.
  c = Fresh();
  std::string text = BOM;
  std::vector<TImportRow> expected;
  for (int32_t id = 1; id <= 12000; ++id) {
    const std::string note = "n\xC3\xB6te " + std::to_string(id);
    // Odd lines end in CR alone and even ones in CR LF, while the line end inside the quotes is CR
    // LF in both.
    text += std::to_string(id) + ",\"" + note + "\r\nsecond\"" + (id % 2 ? "\r" : "\r\n");
    expected.push_back({std::to_string(id), "n\xF6te " + std::to_string(id) + "\r\nsecond"});
  }
  // Guards the premise of this part: the text comes to about 320 KB, and a shorter one might not
  // put block ends in the places meant.
  ASSERT_GT(text.size(), 4 * 65536u);
  WriteFile("long.txt", text);
  EXPECT_EQ(Import(*c, "long.txt", fields), 12000);
  EXPECT_EQ(Rows(*c), expected);

  // A fault after quoted line ends names the line it stands on in the file.
  c = Fresh();
  WriteFile("bad.txt", "1,\"a\r\nb\"\r\nx,\"c\"\r\n");
  try {
    Import(*c, "bad.txt", fields);
    FAIL() << "no error";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorMessage(), "Invalid expression x found  in import data");
    EXPECT_EQ(E.ErrorLine(), 3);
    EXPECT_EQ(E.ErrorColumn(), 1);
  }
  EXPECT_EQ(Rows(*c).size(), 1u);
}

TEST_F(ImportExportTest, ADoubledQuoteRoundTrips) {
  auto c = Open();
  WriteFile("in.txt", "1,\"a \"\"b\"\" c\"\r\n");
  const std::vector<std::string> names = {"ID", "Name"};
  ASSERT_EQ(Import(*c, "in.txt", c->FieldDefinitionsForNames(names, true)), 1);
  EXPECT_EQ(Rows(*c)[0][FieldName - 1], "a \"b\" c");
  // No date or time column is in the list, so both formats can be empty.
  c->ExportTable(Path("out.txt"), ',', c->FieldDefinitionsForNames(names, false), "", "", '.',
                 false, false);
  EXPECT_EQ(ReadFile("out.txt"), "1,\"a \"\"b\"\" c\"\r\n");
}

TEST_F(ImportExportTest, DecimalSeparatorAndDateFormatAreTheCallersBothWays) {
  auto c = Open();
  TImportRow row = Order(1);
  row[FieldDay - 1] = "2024-03-05";
  row[FieldAmount - 1] = "1.5";
  row[FieldPrice - 1] = "12.25";
  Append(*c, row);
  const std::vector<std::string> names = {"ID", "Day", "Amount", "Price"};
  const auto fields = c->FieldDefinitionsForNames(names, false);
  // The delimiter has to be a semicolon here, because the comma is the decimal separator: 1.5 is
  // written as 1,5 and 12.25 as 12,25.
  c->ExportTable(Path("out.txt"), ';', fields, "dd/mm/yy", "hh:mm", ',', false, false);
  EXPECT_EQ(ReadFile("out.txt"), "1;05/03/24;1,5;12,25\r\n");

  CreateOrders("Copy");
  auto copy = Open("Copy");
  EXPECT_EQ(Import(*copy, "out.txt", copy->FieldDefinitionsForNames(names, true), false, ';',
                   "dd/mm/yy", ','),
            1);
  // Compares whole rows. The fields that were not exported are NULL in both tables, and the
  // two-digit year 24 must have been read as 2024 again.
  EXPECT_EQ(Rows(*copy), Rows(*c));
}

TEST_F(ImportExportTest, AnUnknownNameSkipsAnImportColumnButFailsAnExport) {
  auto c = Open();
  const std::vector<std::string> names = {"ID", "Bogus", "qty"};
  // With true, an unknown name yields a definition without a name instead of an error. It holds
  // the column's place: "anything" is passed over and the 9 still reaches Qty. That field is found
  // from "qty", so the case of a name does not matter.
  const auto fields = c->FieldDefinitionsForNames(names, true);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_TRUE(fields[1].FieldName.empty());
  WriteFile("in.txt", "4,anything,9\r\n");
  EXPECT_EQ(Import(*c, "in.txt", fields), 1);
  TImportRow expected = Order(4);
  expected[FieldQty - 1] = "9";
  EXPECT_EQ(Rows(*c), std::vector<TImportRow>{expected});

  EXPECT_EQ(CodeOf([&] { c->FieldDefinitionsForNames(names, false); }), CAIRN_OUTOFRANGE);
  // A list that already holds the nameless definition is refused by the export itself, not only
  // when the names are looked up.
  std::vector<TCairnFieldDefinition> listed = {fields[0], fields[1]};
  EXPECT_EQ(
      CodeOf([&] { c->ExportTable(Path("out.txt"), ',', listed, "", "", '.', false, false); }),
      CAIRN_OUTOFRANGE);
}

TEST_F(ImportExportTest, ExportWritesOnlyTheRecordsTheCursorSees) {
  auto c = Open();
  for (int32_t id = 1; id <= 4; ++id) Append(*c, Order(id));
  int32_t handle = 0;
  // AddFilter hands back the handle that ActivateFilter needs. Of IDs 1 to 4, "ID > 2" leaves 3
  // and 4, and both the returned count and the file must show just those.
  c->AddFilter("ID > 2", nullptr, false, {}, false, false, false, false, handle);
  c->ActivateFilter(handle);
  const std::vector<std::string> names = {"ID"};
  EXPECT_EQ(c->ExportTable(Path("out.txt"), ',', c->FieldDefinitionsForNames(names, false), "", "",
                           '.', false, false),
            2);
  EXPECT_EQ(ReadFile("out.txt"), "3\r\n4\r\n");
}

// The error an import raised, with what the tests compare of it.
struct TImportError {
  uint16_t Code = 0;
  std::string Message;
  int32_t Line = 0;
  int32_t Column = 0;
  // Compares code, message, line and column together, so one check covers the whole error.
  bool operator==(const TImportError&) const = default;
};

// Lets googletest print both errors in readable form when a comparison fails.
std::ostream& operator<<(std::ostream& Out, const TImportError& E) {
  return Out << E.Code << " [" << E.Message << "] " << E.Line << ":" << E.Column;
}

TEST_F(ImportExportTest, ImportErrorsNameTheLineAndColumnAndKeepEarlierRecords) {
  struct TCase {
    const char* Name;
    std::string File;
    bool Headers;
    TImportError Expected;
    size_t RecordsKept;
  };
  // Columns count from 1 and point at the start of the faulty value: in "1,2,2024-01-01,9" the
  // fourth value begins at column 16. An unterminated quote is reported where it opens, even when
  // the search ran on over later lines, and only the text up to the first line end is quoted. The
  // zero-byte case passes its length, 13, because the literal would otherwise be cut at the zero.
  const std::vector<TCase> cases = {
      {"more values than columns",
       "1,2,2024-01-01,9\r\n",
       false,
       {11309, "Invalid number of fields in import data", 1, 16},
       0},
      {"a SMALLINT beyond its range",
       "1,5,\r\n2,70000,\r\n",
       false,
       {11309, "Invalid expression 70000 found  in import data", 2, 3},
       1},
      {"an INTEGER beyond its range",
       "3000000000,1,\r\n",
       false,
       {11309, "Invalid expression 3000000000 found  in import data", 1, 1},
       0},
      {"a fraction for an integer",
       "1,2.5,\r\n",
       false,
       {11309, "Invalid expression 2.5 found  in import data", 1, 3},
       0},
      {"no date",
       "1,5,2024-13-01\r\n",
       false,
       {11309, "Invalid expression 2024-13-01 found  in import data", 1, 5},
       0},
      {"a fault after a line ended by CR alone",
       "1,5\rx\r\n",
       false,
       {11309, "Invalid expression x found  in import data", 2, 1},
       1},
      {"unterminated quote",
       "1,'5\r\n",
       false,
       {11309, "Expected ' but instead found '5 in import data", 1, 3},
       0},
      {"unterminated quote over line ends",
       "1,5,\r\n2,\"7\r\n8\r\n",
       false,
       {11309, "Expected \" but instead found \"7 in import data", 2, 3},
       1},
      {"a zero byte in the text",
       std::string("1,5\r\n\0\r\n2,6\r\n", 13),
       false,
       {11309, "Invalid expression  found  in import data", 2, 1},
       1},
      {"a header naming no field", "ID,Nope\r\n", true, {CAIRN_OUTOFRANGE, "", 0, 0}, 0},
      {"a header with more names than the table has fields",
       "ID,Qty,Day,ID\r\n1\r\n",
       true,
       {11309, "Invalid number of fields in import data", 1, 12},
       0},
      {"a header of delimiters only",
       ",,\r\n1\r\n",
       true,
       {11309, "No fields specified in import data", 1, 4},
       0},
  };
  for (const TCase& c : cases) {
    Create("Target", {MakeField(1, "ID", dtInteger), MakeField(2, "Qty", dtSmallInt),
                      MakeField(3, "Day", dtDate)});
    auto target = Open("Target");
    WriteFile("in.txt", c.File);
    std::vector<TCairnFieldDefinition> fields;
    // With a header line the list stays empty, so that the names in the file decide the columns.
    if (!c.Headers) fields = target->FieldDefinitionsForNames({}, false);
    // If the import raises nothing, the code stays 0 and the comparison below fails, so no
    // separate check for a missing error is needed.
    TImportError raised;
    try {
      Import(*target, "in.txt", fields, c.Headers);
    } catch (const ECairnEngineError& E) {
      raised = {E.ErrorCode(), E.ErrorMessage(), E.ErrorLine(), E.ErrorColumn()};
      // Message text is compared for code 11309 alone; the case with another code expects an empty
      // message.
      if (E.ErrorCode() != 11309) raised.Message.clear();
    }
    EXPECT_EQ(raised, c.Expected) << c.Name;
    EXPECT_EQ(Rows(*target).size(), c.RecordsKept) << c.Name;
    // Closes and deletes Target so that the next case can create it again. The checks above are
    // EXPECTs, so this also runs after a failed one.
    target->CloseCursor();
    target->DeleteTable();
  }
}

TEST_F(ImportExportTest, TheImportErrorIsWrappedInTheTablesMessage) {
  auto c = Open();
  WriteFile("in.txt", "x\r\n");
  const std::vector<std::string> names = {"ID"};
  try {
    Import(*c, "in.txt", c->FieldDefinitionsForNames(names, false));
    FAIL() << "no error";
  } catch (const ECairnEngineError& E) {
    // what() carries the full text with the table's name, while ErrorMessage(), used in the other
    // tests, gives just the inner part.
    EXPECT_NE(std::string(E.what()).find("An error occurred during the import into the table "
                                         "'Orders' - Invalid expression x found  in import data"),
              std::string::npos)
        << E.what();
  }
}

TEST_F(ImportExportTest, OperationsRefuseWhatTheyCannotDo) {
  auto c = Open();
  WriteFile("in.txt", "1\r\n");
  std::vector<TCairnFieldDefinition> none;
  try {
    // No list and no header line: nothing tells the import what its columns are.
    Import(*c, "in.txt", none);
    FAIL() << "no error";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), 11309);
    EXPECT_EQ(E.ErrorMessage(), "No fields specified in import data");
  }
  try {
    c->ExportTable(Path("out.txt"), ',', none, "", "", '.', true, false);
    FAIL() << "no error";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), 11310);
    EXPECT_EQ(E.ErrorMessage(), "No fields specified for export data");
    EXPECT_NE(std::string(E.what()).find("An error occurred during the export from the table "
                                         "'Orders' - No fields specified for export data"),
              std::string::npos);
  }
  const auto fields = c->FieldDefinitionsForNames({}, false);
  EXPECT_EQ(CodeOf([&] { Import(*c, "missing.txt", fields); }), CAIRN_OSENOENT);
  // A quote mark cannot be the delimiter too, since the two could not be told apart.
  EXPECT_EQ(CodeOf([&] { Import(*c, "in.txt", fields, false, '"'); }), CAIRN_IMPORTERROR);
  c->CloseCursor();
  // Read-only is set while the cursor is closed, and the table is then opened again with it.
  c->SetReadOnly(true);
  c->OpenCursor();
  EXPECT_EQ(CodeOf([&] { Import(*c, "in.txt", fields); }), CAIRN_OSEACCES);
  // None of the refused imports may have left a record behind.
  EXPECT_TRUE(Rows(*c).empty());
}

TEST_F(ImportExportTest, AValueThatDoesNotConvertStopsTheExportNamingItsField) {
  auto c = Open();
  Append(*c, Order(1));
  // A stored day number that is no calendar day.
  std::vector<uint8_t> record(c->RecordSize());
  c->InitRecord(record);
  // The ID and the day are put in as raw 4-byte integers, past the text conversion in Append,
  // which has no text for such a day. The record before this one has a NULL day and exports
  // without error, so the failure comes from the second.
  const int32_t id = 2, day = -5;
  c->PutField(FieldID, record, std::span(reinterpret_cast<const uint8_t*>(&id), 4));
  c->PutField(FieldDay, record, std::span(reinterpret_cast<const uint8_t*>(&day), 4));
  c->AppendRecord(record);
  const std::vector<std::string> names = {"ID", "Day"};
  try {
    c->ExportTable(Path("out.txt"), ',', c->FieldDefinitionsForNames(names, false), "yyyy-mm-dd",
                   "", '.', false, false);
    FAIL() << "no error";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), 11310);
    EXPECT_EQ(E.ErrorMessage(), "Error exporting data value");
    EXPECT_EQ(E.ErrorFieldName(), "Day");
  }
}

TEST_F(ImportExportTest, ALongFileIsReadInBlocksAndKeepsCountingLines) {
  auto c = Open();
  const std::vector<std::string> names = {"ID", "Name"};
  std::vector<TCairnFieldDefinition> fields = c->FieldDefinitionsForNames(names, false);
  // About 250 KB: three blocks, lines cut at the block ends.
  std::string text;
  // The blanks after the closing quote make the lines longer and must not become part of the
  // value: ID 3 is expected to read back as "name 21".
  for (int32_t id = 1; id <= 6000; ++id)
    text += std::to_string(id) + ",\"name " + std::to_string(id * 7) + "\"                    \r\n";
  ASSERT_GT(text.size(), 3 * 65536u);
  WriteFile("in.txt", text);
  std::vector<uint16_t> progress;
  c->SetOnProgress([&](uint16_t Percent) { progress.push_back(Percent); });
  // The final true turns on the progress reports collected above.
  EXPECT_EQ(c->ImportTable(Path("in.txt"), ',', fields, "", "", '.', false, true), 6000);
  const std::vector<TImportRow> rows = Rows(*c);
  ASSERT_EQ(rows.size(), 6000u);
  for (int32_t id : {1, 1337, 2600, 6000}) {
    EXPECT_EQ(rows[static_cast<size_t>(id - 1)][0], std::to_string(id));
    EXPECT_EQ(rows[static_cast<size_t>(id - 1)][1], "name " + std::to_string(id * 7));
  }
  ASSERT_GE(progress.size(), 3u);
  // Percentages may repeat but not fall, and the last report must be 100.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);

  // A fault far into the file names its own line.
  text.replace(text.find("\r\n5000,") + 2, 4, "50x0");
  WriteFile("bad.txt", text);
  CreateOrders("Copy");
  auto copy = Open("Copy");
  try {
    Import(*copy, "bad.txt", fields);
    FAIL() << "no error";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorMessage(), "Invalid expression 50x0 found  in import data");
    EXPECT_EQ(E.ErrorLine(), 5000);
    EXPECT_EQ(E.ErrorColumn(), 1);
  }
  EXPECT_EQ(Rows(*copy).size(), 4999u);
}

}  // namespace
}  // namespace cairn::testing

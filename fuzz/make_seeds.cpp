// Writes the seed corpus of every fuzz target, made by the engine's own code: tables created and
// filled through the cursor (and one data file built by the corruption fixture builder), packed
// expression trees, filter texts, scripted replies, compressed copies, function definitions, log
// records, lock files and sessions of client requests. Every table file carries the engine's
// signature digest, so mutations start past the signature check.
//
//   make_seeds OUTPUT_DIRECTORY    (one sub-folder per target)

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/table_stream.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_tree.h"
#include "engine/storage/compressed_copy.h"
#include "engine/storage/custom_functions.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/server_services.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_tables.h"
#include "tests/engine/cursor/fake_remote_session.h"
#include "tests/engine/storage/corrupt_fixture_helpers.h"

using namespace cairn;
using namespace cairn::fuzz;
using cairn::testing::TReplyItems;

namespace {

// Set once by main before the first seed is made; after that Seed only reads it, so no seed
// function may run earlier.
std::filesystem::path gOutput;

// Writes one corpus file, OUTPUT/Target/Name, and makes the target's folder on first use. A second
// run over the same folder replaces files of the same name, since the stream truncates, but files
// whose names are no longer made stay behind. Binary mode keeps the bytes as given on platforms
// that translate line ends.
void Seed(const std::string& Target, const std::string& Name, const std::vector<uint8_t>& Bytes) {
  const std::filesystem::path folder = gOutput / Target;
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / Name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
}

std::vector<uint8_t> Bytes(std::string_view Text) {
  return {Text.begin(), Text.end()};
}

// Joins the in-memory files of a table in the fixed order data, index, BLOB. The order and the
// count of three are part of the seed's layout: TableSeeds builds its fixture seed by hand in the
// same way, so both must change together.
std::vector<uint8_t> TableFiles(TFuzzEngine& Fuzz, const std::string& Table) {
  const std::string extensions[] = {Fuzz.Engine.DataExtension(), Fuzz.Engine.IndexExtension(),
                                    Fuzz.Engine.BlobExtension()};
  std::vector<std::vector<uint8_t>> parts;
  for (const std::string& extension : extensions) {
    const std::string name = Fuzz.Memory->TableFileName(Table, extension);
    // Asks whether the file is there before reading it. A table without BLOB fields, such as
    // SeedPlain, may have no such file, and its place is then held by an empty part so that the
    // parts after or before it keep their positions.
    TCairnEngineFile probe(nullptr, &Fuzz.Engine);
    probe.SetInMemory(true);
    probe.SetFileName(name);
    parts.push_back(probe.Exists() ? GetMemoryFile(Fuzz.Engine, name) : std::vector<uint8_t>{});
  }
  return JoinParts(parts);
}

// Makes tables that differ in what their files hold: BLOB values, a larger index page with more
// records, no records, and a locale. Each has a name of its own, because MakeSampleTable replaces
// a table that is already there.
void TableSeeds(TFuzzEngine& Fuzz) {
  // The twelve default records give BLOB values of growing size: record 12 gets 12 * 150 = 1800
  // bytes of Data, and a memo of 25 characters doubled until it reaches 12 * 12 * 40 = 5760, which
  // ends at 6400.
  MakeSampleTable(*Fuzz.Memory, "SeedBlobs", true);
  Seed("table", "blobs", TableFiles(Fuzz, "SeedBlobs"));
  MakeSampleTable(*Fuzz.Memory, "SeedPlain", false, 40, 4096);
  Seed("table", "plain", TableFiles(Fuzz, "SeedPlain"));
  // With a count of 0 the filling loop, which starts at 1, never runs, so the files hold the full
  // set of fields and indexes but no record.
  MakeSampleTable(*Fuzz.Memory, "SeedEmpty", true, 0);
  Seed("table", "empty", TableFiles(Fuzz, "SeedEmpty"));
  MakeSampleTable(*Fuzz.Memory, "SeedLocale", true, 12, 1024, SampleLocale);
  Seed("table", "locale", TableFiles(Fuzz, "SeedLocale"));

  // A data file from the fixture builder beside the index file of a table of the same fields.
  using cairn::testing::TDataFileImage;
  // These fields must stay the same in name, type, length and order as the list given to
  // CreateTable below, since the data file comes from this image and the index file from that
  // table.
  const auto image = TDataFileImage::Sound(
      {cairn::testing::MakeField("ID", dtInteger), cairn::testing::MakeField("Name", dtString, 20)},
      6);
  std::vector<TCairnFieldDefinition> fields = {SampleField(1, "ID", dtInteger),
                                               SampleField(2, "Name", dtString, 20)};
  TCairnIndexDefinitions indexes{};
  indexes[0].KeyFields[0] = 1;
  TCairnCursor maker(*Fuzz.Memory);
  maker.SetTableName("SeedFixture");
  maker.SetExclusive(true);
  // No record is appended to this table; it is made only for its index file. Its own data file is
  // not used, as the image takes that place in the seed.
  maker.CreateTable({}, {}, true, fields, 0, indexes, false);
  // Same order as TableFiles: data, index, BLOB. The last part is empty because neither field is a
  // BLOB, but it still has to be there to keep three parts.
  std::vector<std::vector<uint8_t>> parts = {
      image.Build().Bytes(),
      GetMemoryFile(Fuzz.Engine,
                    Fuzz.Memory->TableFileName("SeedFixture", Fuzz.Engine.IndexExtension())),
      {}};
  Seed("table", "fixture", JoinParts(parts));
}

// The texts name the fields of the sample table; Notes is a field only of tables made with BLOBs.
// A text's position gives both its file names and the first byte of its filter seed, so a text put
// in the middle renumbers those after it, while one added at the end leaves the others as they
// were.
const char* const FilterTexts[] = {
    "ID > 3",
    "Name = 'Client C21' or Amount < 2.5",
    "upper(Name) like 'CLIENT%' and not Active",
    "Born between '1954-10-03' and '1960-01-01'",
    "ID in (1, 3, 5) and Name is not null",
    "Notes contains 'meals'",
    "substring(Name from 2 for 3) = 'lie' or trim(both ' ' from Name) <> ''",
    "cast(ID as varchar(10)) + 'x' = '4x' and extract(year from Born) > 1950",
    "(ID * 2 - 1) / 3 >= Amount and position('A' in Name) > 0",
    "Active = true and lower(Name) > 'client'",
};

// Makes up to two seeds from each text: the text itself for the filter target and its packed token
// tree for the expr_tree target. The filter seed is written before parsing, so a text the parser
// refuses still gives that one.
void ExpressionSeeds(TFuzzEngine& Fuzz) {
  int n = 0;
  for (const char* text : FilterTexts) {
    // The leading byte is the text's number, so the seeds also differ in that byte: text 3 starts
    // with 3, followed by its characters without a closing zero.
    std::vector<uint8_t> filter = {static_cast<uint8_t>(n)};
    filter.insert(filter.end(), text, text + std::strlen(text));
    Seed("filter", "filter-" + std::to_string(n), filter);
    TCairnExprParser parser(nullptr);
    parser.SetExpression(text, 1, 1);
    try {
      // Reads the first token, which has to be current before ParseExpression1 starts on the
      // expression.
      parser.NextToken();
      TCairnExprTree tree(parser.ParseExpression1(ParseOption(pmAllowExtPredicates)));
      std::vector<uint8_t> packed;
      PackExprTokens(tree.get(), packed);
      Seed("expr_tree", "tree-" + std::to_string(n), packed);
    } catch (const ECairnEngineError&) {
      // Not every filter text is an expression the plain parser takes on its own.
    }
    // Counts refused texts too, so tree-N and filter-N come from the same text and a refused one
    // only leaves a gap among the tree files.
    ++n;
  }
}

// Statements of every kind the parsers know, as a program sends them.
const char* const StatementTexts[] = {
    "SELECT DISTINCT ID, Name AS N, COUNT(*) FROM Clients c LEFT OUTER JOIN Meals m ON m.ID = "
    "c.ID WHERE Name IN (SELECT Name FROM Routes) AND ID = ? GROUP BY ID, 2 HAVING COUNT(*) > 1 "
    "ORDER BY 1 DESC NOCASE TOP 10",
    "(SELECT ID FROM Clients) UNION ALL (SELECT ID FROM Routes) ORDER BY 1",
    "INSERT INTO Clients (ID, Name) VALUES (1, 'Ann', ?)",
    "UPDATE Clients SET Name = 'B', Amount = Amount * 2 WHERE ID BETWEEN 3 AND 5 COMMIT FLUSH",
    "DELETE FROM Clients WHERE Born < '1950-01-01'",
    "CREATE TABLE IF NOT EXISTS Drivers (ID INTEGER NOT NULL, Name VARCHAR(20) DEFAULT 'x', "
    "Notes MEMO COMPRESSION 6, PRIMARY KEY (ID), FULL TEXT INDEX (Name, Notes) STOP WORDS 'a an' "
    "INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024)",
    "CREATE UNIQUE NOCASE INDEX ByName ON Clients (Name, ID DESC) COMPRESS DUPBYTE",
    "ALTER TABLE Clients ADD COLUMN Phone VARCHAR(15) AT 2, DROP Amount, REDEFINE Name Name "
    "VARCHAR(30)",
    "EXPORT TABLE Clients TO \"clients.csv\" DELIMITER ';' WITH HEADERS",
    "IMPORT TABLE Clients FROM \"clients.csv\" COLUMNS (ID, Name)",
    "OPTIMIZE TABLE Clients ON ByName NOBACKUP",
    "REPAIR TABLE Clients FORCEINDEXREBUILD",
    "RENAME TABLE Clients TO Customers",
    "DROP INDEX Clients.ByName",
    "START TRANSACTION WITH Clients, Routes",
    "COMMIT WORK FLUSH",
    "SELECT ID, CAST(Amount AS DECIMAL(10,2)), EXTRACT(YEAR FROM Born), SUBSTRING(Name FROM 2 "
    "FOR 3) INTO \"Result\" FROM Clients WHERE Notes CONTAINS 'meals' ENCRYPTED WITH 'pw'",
    // The seeded database's table with a locale and a full-text index.
    "INSERT INTO Notes (ID, Name, Notes) VALUES (3, 'hot soup', 'no salt today')",
    "UPDATE Notes SET Notes = Notes + ' and bread', Name = UPPER(Name) WHERE ID <= 2",
    "SELECT ID, Name FROM Notes WHERE Notes CONTAINS 'meal*' OR Name > 'm' ORDER BY Name DESC",
    "CREATE TABLE Menus (ID INTEGER NOT NULL, Name VARCHAR(20), Notes MEMO, PRIMARY KEY (ID) "
    "TEXT INDEX (Name, Notes) LOCALE CODE 1033)",
};

// Stores the statements as they are, without parsing them here, each behind a byte with its number
// as in the filter seeds. The number fits that byte as long as the list has at most 256 texts.
void StatementSeeds() {
  int n = 0;
  for (const char* text : StatementTexts) {
    std::vector<uint8_t> seed = {static_cast<uint8_t>(n)};
    seed.insert(seed.end(), text, text + std::strlen(text));
    Seed("sql", "statement-" + std::to_string(n++), seed);
  }
}

// Builds two scripts for the remote_reply target. The first part of each is a whole reply message
// with no leading bytes; each later part is a step of a kind byte, a type byte and the packed
// reply items.
void ReplySeeds() {
  using cairn::testing::ReplyMessage;
  // Shared by several steps and therefore const: the step that needs one more number appends it to
  // a copy, so the later steps still send the bare position.
  const TReplyItems position = TReplyItems().CursorInfo(1, 5, 20, {0, 0, 0, 5}, true, false);
  auto step = [](uint8_t Kind, uint8_t Type, const TReplyItems& Items) {
    std::vector<uint8_t> bytes = {Kind, Type};
    bytes.insert(bytes.end(), Items.Data().begin(), Items.Data().end());
    return bytes;
  };
  const std::vector<uint8_t> message =
      ReplyMessage(TReplyItems().Int32(7).Text("Clients").Bytes({1, 2, 3}).Int32(0));
  std::vector<std::vector<uint8_t>> parts = {
      message,
      step(0, 0, TReplyItems().Int32(77)),
      step(0, 0, TReplyItems(position).Int32(255)),
      step(1, 2, TReplyItems().UInt16(40)),
      step(0, 0, position),
      step(0, 0, TReplyItems().Byte(1).CursorInfo(2, 6, 20, {0, 0, 0, 6}, false, false)),
      step(0, 0, position),
      step(0, 0, TReplyItems().Byte(1).CursorInfo(7, 3, 20, {0, 0, 0, 3}, false, false)),
      step(0, 0, TReplyItems().Int32(1)),
      step(0, 0, TReplyItems()),
  };
  Seed("remote_reply", "session", JoinParts(parts));
  // Keeps the message and the first two steps, so the second script opens like the first and then
  // goes its own way. This reuses the list, so it has to come after the first script is written.
  parts.resize(3);
  parts.push_back(step(1, 5, TReplyItems().Text("half way")));
  parts.push_back(step(2, 0, TReplyItems()));
  parts.push_back(step(0x80, 0, TReplyItems()));
  Seed("remote_reply", "callbacks", JoinParts(parts));
}

// Copies an in-memory file at three compression levels with the engine's CopyToHandle and stores
// each result behind the length of its source.
void CopySeeds(TFuzzEngine& Fuzz) {
  const std::string source = "Memory/SeedCopySource.dat";
  std::vector<uint8_t> content(70000);
  // Makes runs of 300 equal bytes: 0 for the first 300, then 7, 14 and so on, cut to a byte, so
  // run 37 holds 259 - 256 = 3. The 234 runs all have different values, because 7 is odd and there
  // are fewer than 256 runs. Such content compresses well without being one single run.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>((i / 300) * 7);
  for (uint8_t level : {uint8_t(0), uint8_t(1), uint8_t(6)}) {
    // Level 0 takes only the first 3000 bytes, ten runs, which keeps the seed that is not
    // compressed short.
    const size_t size = level == 0 ? 3000 : content.size();
    PutMemoryFile(Fuzz.Engine, source, std::span(content).first(size));
    const std::string backup = "Memory/SeedCopy.bak";
    // Puts an empty target in place for each level, so that it exists when OpenFile is called and
    // a level's copy does not begin with the bytes of the level before.
    PutMemoryFile(Fuzz.Engine, backup, {});
    TCairnEngineFile from(nullptr, &Fuzz.Engine), to(nullptr, &Fuzz.Engine);
    from.SetInMemory(true);
    to.SetInMemory(true);
    from.SetFileName(source);
    to.SetFileName(backup);
    from.OpenFile();
    to.OpenFile();
    CopyToHandle(Fuzz.Engine.CodecHooks(), *from.BaseFile(), from.Handle(), *to.BaseFile(),
                 to.Handle(), level, {}, 10);
    // Both files are closed before the copy is read back below, and before the next level puts new
    // content under the same names.
    from.CloseFile();
    to.CloseFile();
    // The source length in three bytes, lowest first: 70000 is 0x011170 and gives 70 11 01, while
    // 3000 gives B8 0B 00. Two bytes would not do, as they end at 65535.
    std::vector<uint8_t> seed = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                 static_cast<uint8_t>(size >> 16)};
    const std::vector<uint8_t> copy = GetMemoryFile(Fuzz.Engine, backup);
    seed.insert(seed.end(), copy.begin(), copy.end());
    Seed("compressed_copy", "level-" + std::to_string(level), seed);
  }
}

// Packs one function definition and one log record into their fixed-size forms. The byte in front
// tells the two apart: 0 for the function, 1 for the log record.
void RecordSeeds() {
  TCairnFunctionDefinition definition;
  definition.FunctionName = "DeliveryDays";
  definition.ResultType = dtInteger;
  // Must agree with the number of ParamDefinitions filled in below.
  definition.ParamCount = 2;
  definition.ParamDefinitions[0] = {dtDate, 0};
  definition.ParamDefinitions[1] = {dtString, 0};
  // Starts as zeros and has exactly the record's size, so the seed's length does not depend on the
  // length of the texts in it.
  std::array<uint8_t, TCairnFunctionDefinition::RecordSize> function{};
  definition.Pack(function);
  // The braces make a vector of one byte with the value 0, not an empty vector; the same holds for
  // the 1 of the log record.
  std::vector<uint8_t> seed = {0};
  seed.insert(seed.end(), function.begin(), function.end());
  Seed("records", "function", seed);

  TCairnLogRecord log;
  log.DateTime = 45000.5;
  log.Category = 1;
  log.EventType = 2;
  log.Text = "Server started";
  log.ClientAddress = "127.0.0.1";
  log.ClientUser = "Admin";
  log.ClientRequestName = "CONNECT";
  log.ClientRequest = 10;
  std::array<uint8_t, TCairnLogRecord::RecordSize> logBytes{};
  log.Pack(logBytes);
  // Assigning drops the function's bytes, so the log seed starts afresh with its own leading byte.
  seed = {1};
  seed.insert(seed.end(), logBytes.begin(), logBytes.end());
  Seed("records", "log", seed);
}

// Backups the database writes of the sample tables: one table uncompressed, two compressed.
void BackupSeeds(TFuzzEngine& Fuzz) {
  MakeSampleTable(*Fuzz.Memory, "SeedBackupBlobs", true, 6);
  MakeSampleTable(*Fuzz.Memory, "SeedBackupPlain", false, 10);
  // Both backups are written to this one scratch file in turn. Each is read into its seed before
  // the next one replaces it, and the file is removed after the loop.
  const std::string backup = ScratchDirectory() + "seed.bak";
  const struct {
    const char* Name;
    uint8_t Compression;
    std::vector<std::string> Tables;
  } backups[] = {{"one-table", 0, {"SeedBackupBlobs"}},
                 {"two-tables-compressed", 6, {"SeedBackupBlobs", "SeedBackupPlain"}}};
  for (const auto& made : backups) {
    // Backup reports failure by its result, so it is turned into an exception here; main then
    // prints it and ends with 1 instead of a corpus that quietly lacks these seeds.
    if (!Fuzz.Memory->Backup(backup, "seed", made.Compression, made.Tables, false, false))
      throw std::runtime_error("the seed backup failed");
    // Opened inside the loop so that the stream is closed again at the end of each pass, before
    // the next backup writes to the same path.
    std::ifstream in(backup, std::ios::binary);
    Seed("backup", made.Name, {std::istreambuf_iterator<char>(in), {}});
  }
  std::filesystem::remove(backup);
}

// Delimited text the table export writes of the sample table, behind the options byte of the
// import target (delimiter index, header flag 8, decimal comma 16, cursor opened again 32); one
// file longer than a block.
void ImportSeeds(TFuzzEngine& Fuzz) {
  MakeSampleTable(*Fuzz.Memory, "SeedExport", false, 12);
  TCairnCursor cursor(*Fuzz.Memory);
  cursor.SetTableName("SeedExport");
  cursor.OpenCursor();
  const std::string file = ScratchDirectory() + "seed.txt";
  // Taken once and used for the long export too. That works because both tables are made by
  // MakeSampleTable without BLOBs and so have the same fields.
  const auto fields = cursor.FieldDefinitionsForNames({}, false);
  // Options has to describe the same settings as the other members, since the import target reads
  // the text by that byte alone. For 16 | 1 = 17: 17 & 7 = 1 picks the semicolon, bit 16 the
  // decimal comma, and bit 8 is clear, so no header line is expected.
  const struct {
    const char* Name;
    uint8_t Options;
    char Delimiter;
    bool Headers;
    char DecSeparator;
  } exports[] = {{"comma-headers", 8, ',', true, '.'},
                 {"semicolon-decimal-comma", 16 | 1, ';', false, ','},
                 {"comma-reopened", 32, ',', false, '.'}};
  for (const auto& made : exports) {
    cursor.ExportTable(file, made.Delimiter, fields, "yyyy-mm-dd", "hh:mm:ss", made.DecSeparator,
                       made.Headers, false);
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> seed = {made.Options};
    seed.insert(seed.end(), std::istreambuf_iterator<char>(in), {});
    Seed("import", made.Name, seed);
  }
  // The cursor is closed before it is given another table name, and then opened on the new table.
  cursor.CloseCursor();
  MakeSampleTable(*Fuzz.Memory, "SeedExportLong", false, 2500);
  cursor.SetTableName("SeedExportLong");
  cursor.OpenCursor();
  cursor.ExportTable(file, ',', fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, false);
  std::ifstream in(file, std::ios::binary);
  // Options 0 stands for comma, decimal point and no header line, which matches the arguments of
  // the export above.
  std::vector<uint8_t> seed = {0};
  seed.insert(seed.end(), std::istreambuf_iterator<char>(in), {});
  Seed("import", "long", seed);
  cursor.CloseCursor();
  std::filesystem::remove(file);
}

// Writes the lock file's bytes by hand: two 32-bit numbers, then for each table a length byte and
// the name without a closing zero.
void LockFileSeeds() {
  // Puts the lowest byte first whatever the byte order of the machine, so 33 becomes 21 00 00 00
  // in hexadecimal.
  auto int32 = [](std::vector<uint8_t>& Out, uint32_t V) {
    for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
  };
  std::vector<uint8_t> entries;
  for (std::string_view name : {"Clients", "Routes", "Meals", "Drivers"}) {
    entries.push_back(static_cast<uint8_t>(name.size()));
    entries.insert(entries.end(), name.begin(), name.end());
  }
  std::vector<uint8_t> seed;
  int32(seed, 3);
  // The second number is 4 more than the length of the entries. The four names take 8 + 7 + 6 + 8
  // = 29 bytes with their length bytes, so it is 33 here and the seed is 37 bytes long.
  int32(seed, static_cast<uint32_t>(4 + entries.size()));
  seed.insert(seed.end(), entries.begin(), entries.end());
  Seed("lock_file", "four-tables", seed);
  // Leaves the two leading numbers as they are and drops every entry.
  seed.resize(8);
  Seed("lock_file", "empty-list", seed);
}

// Streams the cursor saves of the sample tables, each behind its load mode.
void StreamSeeds(TFuzzEngine& Fuzz) {
  MakeSampleTable(*Fuzz.Memory, "SeedStreamBlobs", true, 6);
  MakeSampleTable(*Fuzz.Memory, "SeedStreamPlain", false, 10);
  for (const char* table : {"SeedStreamBlobs", "SeedStreamPlain"}) {
    TCairnCursor cursor(*Fuzz.Memory);
    cursor.SetTableName(table);
    cursor.OpenCursor();
    // The mode is used twice: to save the stream and as the byte in front of it. The second seed
    // of each pass carries the same stream with StreamReopen added to that byte, so a mode must
    // never use the bit 0x80 itself.
    for (const uint8_t mode : {smRecords, smKeepIdentity}) {
      std::vector<uint8_t> stream;
      cursor.SaveToStream(stream, mode, false);
      Seed("stream", std::string(table) + "-mode" + std::to_string(mode),
           JoinParts({{mode}, stream}));
      // The same load by a cursor closed and opened again first.
      Seed("stream", std::string(table) + "-mode" + std::to_string(mode) + "-reopened",
           JoinParts({{static_cast<uint8_t>(mode | StreamReopen)}, stream}));
    }
    cursor.CloseCursor();
  }
}

// Sessions of requests to the server, as a client's cursor and statement send them: each part
// the request code (little-endian) and its parameter block. A fresh session's first database,
// cursor and statement all get handle 1.
void RequestSeeds(TFuzzEngine& Fuzz) {
  // Turns one request into a seed part. The builder does the packing, but the code is written in
  // front by hand because only the builder's parameter block is copied. The order of the Pack
  // calls is the layout of the block, so it must not be changed for looks.
  auto part = [](uint16_t Code, const std::function<void(TCairnRequestBuilder&)>& Pack) {
    TCairnRequestBuilder request(Code);
    if (Pack) Pack(request);
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(Code), static_cast<uint8_t>(Code >> 8)};
    bytes.insert(bytes.end(), request.Parameters().begin(), request.Parameters().end());
    return bytes;
  };
  // The position a client sends before it has one: no bookmark, at the beginning.
  auto position = [](TCairnRequestBuilder& R) {
    // This is the cursor's handle, so a request that starts with a position must not pack the
    // handle again before it.
    R.PackInt32(1);
    R.Pack(std::vector<uint8_t>{});
    R.PackBoolean(true);
    R.PackBoolean(false);
  };
  // The opening that the cursor sessions share. The order matters: the cursor is created on
  // database 1, which the first request opens, and the third request then opens cursor 1 on a
  // table.
  const std::vector<std::vector<uint8_t>> opened = {
      part(REQUEST_OPENDATADIR,
           [](TCairnRequestBuilder& R) {
             R.PackString("Meals");
             R.PackBoolean(false);
           }),
      part(REQUEST_CREATECURSOR, [](TCairnRequestBuilder& R) { R.PackInt32(1); }),
      part(REQUEST_OPENCURSOR, [](TCairnRequestBuilder& R) {
        R.PackInt32(1);
        R.PackString("Clients");
        R.PackBoolean(false);
        R.PackBoolean(false);
      })};
  // Puts the shared opening in front of the given requests. Parts is taken by value because it is
  // changed here.
  auto session = [&](std::vector<std::vector<uint8_t>> Parts) {
    Parts.insert(Parts.begin(), opened.begin(), opened.end());
    return JoinParts(Parts);
  };
  Seed("server_request", "read-records",
       session({part(REQUEST_SETTOBEGIN, [](TCairnRequestBuilder& R) { R.PackInt32(1); }),
                part(REQUEST_GETNEXTRECORD,
                     [&](TCairnRequestBuilder& R) {
                       position(R);
                       R.PackInt32(4);
                     }),
                part(REQUEST_GETPRIORRECORD, [&](TCairnRequestBuilder& R) {
                  position(R);
                  R.PackInt32(1);
                })}));
  Seed("server_request", "record-block",
       session({part(REQUEST_READNEXTRECORDBLOCK,
                     [](TCairnRequestBuilder& R) {
                       R.PackInt32(1);
                       R.PackInt32(5);
                     }),
                part(REQUEST_READLASTRECORDBLOCK, [](TCairnRequestBuilder& R) {
                  R.PackInt32(1);
                  R.PackInt32(3);
                })}));

  // The filter a client's cursor packs for a table of the same fields.
  MakeSampleTable(*Fuzz.Memory, "SeedRequestFilter", true, 1);
  TCairnCursor cursor(*Fuzz.Memory);
  cursor.SetTableName("SeedRequestFilter");
  cursor.OpenCursor();
  int32_t filter = 0;
  cursor.AddFilter("ID > 3 and Name like 'Client%'", nullptr, false, {}, false, false, false, false,
                   filter);
  // Packs from a copy of the tokens, so the cursor's own filter stays as it is. This has to happen
  // while the cursor is open and still holds the filter; afterwards only the packed bytes are
  // needed.
  TCairnExprTree copy(CopyExprTokens(cursor.FindFilter(filter)->FilterTokens()));
  std::vector<uint8_t> packed;
  PackExprTokens(copy.get(), packed);
  cursor.CloseCursor();
  Seed("server_request", "filter",
       session({part(REQUEST_ADDEXPRFILTER,
                     [&](TCairnRequestBuilder& R) {
                       R.PackInt32(1);
                       // The length goes before the bytes it counts, so both must come from the
                       // same packed vector; the statement text below is sent in the same way.
                       R.PackInt32(static_cast<int32_t>(packed.size()));
                       R.Pack(packed);
                       R.PackBoolean(true);
                       R.PackBoolean(false);
                     }),
                part(REQUEST_ACTIVATEFILTER,
                     [&](TCairnRequestBuilder& R) {
                       position(R);
                       R.PackInt32(1);
                     }),
                part(REQUEST_READFIRSTRECORDBLOCK, [](TCairnRequestBuilder& R) {
                  R.PackInt32(1);
                  R.PackInt32(10);
                })}));

  for (const char* text : {"SELECT ID, Name FROM Clients WHERE Amount > 1 ORDER BY Name",
                           "UPDATE Clients SET Amount = Amount * 2 WHERE ID = 3",
                           "INSERT INTO Clients (ID, Name) VALUES (99, 'Client Z')"}) {
    const std::string statement = text;
    // Takes only the first request of the shared opening, since a statement needs the database but
    // no cursor. The requests then follow a statement's life: create, prepare, execute, free, all
    // on statement handle 1.
    const std::vector<std::vector<uint8_t>> parts = {
        opened[0], part(REQUEST_CREATESTMT, [](TCairnRequestBuilder& R) { R.PackInt32(1); }),
        part(REQUEST_PREPARESTMT,
             [&](TCairnRequestBuilder& R) {
               R.PackInt32(1);
               R.PackInt32(static_cast<int32_t>(statement.size()));
               R.PackString(statement);
               R.PackBoolean(true);
               R.PackInt32(-1);
               R.PackInt32(1);
               R.PackInt32(1);
             }),
        part(REQUEST_EXECUTESTMT,
             [](TCairnRequestBuilder& R) {
               R.PackInt32(1);
               R.PackUInt16(0);
               R.PackBoolean(false);
               R.PackBoolean(false);
               R.PackBoolean(false);
               R.PackBoolean(false);
             }),
        part(REQUEST_FREESTMT, [](TCairnRequestBuilder& R) { R.PackInt32(1); })};
    // The name is made from the statement's first word, as in sql-SELECT. A second statement with
    // the same first word would replace the file of the first.
    Seed("server_request", "sql-" + statement.substr(0, statement.find(' ')), JoinParts(parts));
  }
}

}  // namespace

// Returns 2 for a wrong number of arguments, 1 when a seed function throws and 0 when all have
// run. The first exception ends the run: seeds already written stay in the folder and the
// functions after it are not called.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTPUT_DIRECTORY\n");
    return 2;
  }
  gOutput = argv[1];
  try {
    // Fetched inside the try block, so a standard exception from setting up the engine is printed
    // as well.
    TFuzzEngine& fuzz = TFuzzEngine::Get();
    TableSeeds(fuzz);
    ExpressionSeeds(fuzz);
    StatementSeeds();
    ReplySeeds();
    CopySeeds(fuzz);
    RecordSeeds();
    LockFileSeeds();
    BackupSeeds(fuzz);
    StreamSeeds(fuzz);
    ImportSeeds(fuzz);
    RequestSeeds(fuzz);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}

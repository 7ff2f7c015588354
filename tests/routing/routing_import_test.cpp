// The import of routing files against the real engine: the readers of text files and of real
// .xlsx files written with libxlsxwriter and .xls files written with python3-xlwt, the field names
// and types, the mapping row's file, and the routing and coordinate updates of the prepared and the
// saved deliveries.
#include "routing/routing_import.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "deliveries/prepare_deliveries_rules.h"
#include "engine/access/table.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

// Helpers for the import tests: one puts input on disk, one flattens a read result into a single
// string, and one builds a mapping, so that each test compares whole results at once.
class RoutingImport : public testing::TDeliveriesTest {
 protected:
  // Binary mode keeps the "\r\n" ends and the raw workbook bytes exactly as given. The stream is a
  // temporary, so the file is flushed and closed before its path is returned to a reader.
  std::string File(const std::string& Name, const std::string& Text) {
    const std::string Path = TempDirectory + "/" + Name;
    std::ofstream(Path, std::ios::binary) << Text;
    return Path;
  }
  // Joins the fields in order as Name:letter, so one comparison covers names, order and types. A
  // type that is neither Integer nor Float shows as T, as in "Record_ID:I Route:T".
  static std::string Names(const TImportData& Data) {
    std::string Text;
    for (const TImportField& F : Data.Fields)
      Text += (Text.empty() ? "" : " ") + F.Name + ":" +
              (F.Type == TImportFieldType::Integer ? "I"
               : F.Type == TImportFieldType::Float ? "F"
                                                   : "T");
    return Text;
  }
  // Columns start as "Ignore" and not blank, because a blank one makes the mapping incomplete.
  // Only the pairs in Set then name a column of the imported data.
  static TFieldMappings Mapping(std::initializer_list<std::pair<const char*, const char*>> Set) {
    TFieldMappings M;
    for (std::string& C : M.Columns) C = "Ignore";
    for (const auto& [Field, Column] : Set) M.Of(Field) = Column;
    return M;
  }
};

// The header name decides a type, not the cells: Stop holds 3 and 4 and is still text, while
// Person_ID with 7 and 8 is an integer. Route_ID stays text in spite of its ending.
TEST_F(RoutingImport, TextFilesGiveTheirFieldsByHeaderName) {
  const TImportData Data = ReadRoutingTextFile(
      File("route.csv",
           "Route ID,Stop,Person ID,Latitude,Longitude,Notes\r\n\"R1\",3,7,41.5,-81.2,\"a, b\"\r\n"
           "R2,4,8,0,0,\r\n"));
  EXPECT_EQ(Names(Data), "Route_ID:T Stop:T Person_ID:I Latitude:F Longitude:F Notes:T");
  // The comma inside the quotes does not split "a, b", and the quotes themselves are dropped. The
  // comma that ends the second row yields an empty sixth value, so both rows have as many values
  // as there are fields.
  EXPECT_EQ(Data.Rows, (std::vector<Rows>{{"R1", "3", "7", "41.5", "-81.2", "a, b"},
                                          {"R2", "4", "8", "0", "0", ""}}));
  // Quotes, odd characters and twins in the header; the id names and "number" make integers.
  EXPECT_EQ(
      Names(ReadRoutingTextFile(
          File("odd.csv",
               "\"Number Of Meals\",deliv_id,Stop,stop,\"Cost ($)\",;DROP,\r\n1,2,3,4,5,6,7\r\n"))),
      "Number_Of_Meals:I deliv_id:I Stop:T stop_2:T Cost_:T DROP:T Field6:T");

  // A header without data rows gets the same message as a file of no bytes. The .XLSX path is not
  // created here, so its extension alone has to bring the message, in capitals too.
  const std::pair<std::string, std::string_view> Refused[] = {
      {File("only.csv", "Route,Stop\r\n"), EmptyHeaderText},
      {File("empty.csv", ""), EmptyHeaderText},
      {"/tmp/route.XLSX", TextFileIsExcelText},
      {"", MissingRoutingFileText},
  };
  for (const auto& [Name, Message] : Refused) {
    // The failure line is reached only when the reader returns normally. An exception of another
    // type passes this handler and fails the test as well.
    try {
      ReadRoutingTextFile(Name);
      ADD_FAILURE() << Name;
    } catch (const cairn::Exception& E) {
      EXPECT_EQ(E.what(), std::string(Message)) << Name;
    }
  }
}

// The same workbook in both formats: the .xlsx through libxlsxwriter, the .xls (BIFF8) through
// Debian's python3-xlwt.
std::string WriteXlsxRoutes(const std::string& Path) {
  // Builds the workbook whose contents the spreadsheet test expects back. Rows and columns count
  // from zero, so row 0 is the header, and a null format means the default one.
  lxw_workbook* Book = workbook_new(Path.c_str());
  lxw_worksheet* Sheet = workbook_add_worksheet(Book, "Routes");
  const char* Header[] = {"Record ID", "Route", "Stop", "Latitude", "Name"};
  for (int C = 0; C < 5; ++C) worksheet_write_string(Sheet, 0, lxw_col_t(C), Header[C], nullptr);
  worksheet_write_number(Sheet, 1, 0, 12, nullptr);
  worksheet_write_string(Sheet, 1, 1, "R7", nullptr);
  // A fraction in a column that reads as text: it has to come back as "2.5", while the whole
  // number 12 in the integer column comes back as "12" without decimals.
  worksheet_write_number(Sheet, 1, 2, 2.5, nullptr);
  worksheet_write_number(Sheet, 1, 3, 41.25, nullptr);
  worksheet_write_string(Sheet, 1, 4, "Zoë Ames", nullptr);
  // A gap: the third column of the third row is empty.
  worksheet_write_number(Sheet, 2, 0, 13, nullptr);
  // Columns 2 and 3 are not written, but column 4 is. A reader that packed the existing cells
  // together would put "Bo" under Stop instead of Name.
  worksheet_write_string(Sheet, 2, 1, "R7", nullptr);
  worksheet_write_string(Sheet, 2, 4, "Bo", nullptr);
  // Only the first sheet is read.
  worksheet_write_string(workbook_add_worksheet(Book, "Other"), 0, 0, "Not this one", nullptr);
  // Closing is what writes the file and frees the workbook, so neither Book nor Sheet may be used
  // afterwards. Returning the path lets a test nest this call inside the reader's.
  EXPECT_EQ(workbook_close(Book), LXW_NO_ERROR);
  return Path;
}

// The same kind of sheet with row 0 only, for the case where fields are found but there are no
// rows.
std::string WriteXlsxHeaderOnly(const std::string& Path) {
  lxw_workbook* Book = workbook_new(Path.c_str());
  lxw_worksheet* Sheet = workbook_add_worksheet(Book, "Routes");
  const char* Header[] = {"Record ID", "Route", "Stop"};
  for (int C = 0; C < 3; ++C) worksheet_write_string(Sheet, 0, lxw_col_t(C), Header[C], nullptr);
  EXPECT_EQ(workbook_close(Book), LXW_NO_ERROR);
  return Path;
}

// Which picks the script's workbook, "routes" or "header". The path is put in single quotes for
// the shell, so it must not contain one itself. The check is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
std::string WriteXls(const std::string& Which, const std::string& Path) {
  const std::string Command = "/usr/bin/python3 '" BV_SOURCE_DIR
                              "/tests/routing/data/write_route_xls.py' " +
                              Which + " '" + Path + "'";
  EXPECT_EQ(std::system(Command.c_str()), 0)
      << "python3-xlwt writes the .xls fixtures (scripts/install-deps.sh)";
  return Path;
}

// Both formats run through one set of expectations, so a difference between the two readers fails
// here, and the trace names the format.
TEST_F(RoutingImport, SpreadsheetsAreReadFromTheirFirstSheet) {
  struct TCase {
    const char* Format;
    // Function objects are needed because the .xlsx entries are plain functions, while the .xls
    // entries are lambdas that fix the first argument of WriteXls.
    std::function<std::string(const std::string&)> Routes, HeaderOnly;
  };
  const TCase Cases[] = {
      {"xlsx", WriteXlsxRoutes, WriteXlsxHeaderOnly},
      {"xls", [](const std::string& P) { return WriteXls("routes", P); },
       [](const std::string& P) { return WriteXls("header", P); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Format);
    const std::string Ext = std::string(".") + C.Format;
    const TImportData Data = ReadRoutingSpreadsheet(C.Routes(TempDirectory + "/route" + Ext));
    EXPECT_EQ(Names(Data), "Record_ID:I Route:T Stop:T Latitude:F Name:T");
    // The name was written as UTF-8 and is expected back with ë as the single byte EB. The two
    // cells that were left out arrive as empty strings, which keeps "Bo" in the fifth place.
    EXPECT_EQ(Data.Rows, (std::vector<Rows>{{"12", "R7", "2.5", "41.25",
                                             "Zo\xEB"
                                             " Ames"},
                                            {"13", "R7", "", "", "Bo"}}));
    // A header without data rows: the window then says there is nothing to import.
    const TImportData Header =
        ReadRoutingSpreadsheet(C.HeaderOnly(TempDirectory + "/header" + Ext));
    EXPECT_EQ(Names(Header), "Record_ID:I Route:T Stop:T");
    EXPECT_TRUE(Header.Rows.empty());
  }

  // The counterpart of the text reader's refusals: a .csv path is sent to the other reader by its
  // message, and an empty name gets the message both readers share.
  for (const auto& [Name, Message] :
       {std::pair<std::string, std::string_view>{"/tmp/x.csv", ExcelFileIsTextText},
        {"", MissingRoutingFileText}}) {
    try {
      ReadRoutingSpreadsheet(Name);
      ADD_FAILURE() << Name;
    } catch (const cairn::Exception& E) {
      EXPECT_EQ(E.what(), std::string(Message));
    }
  }
  // An .xlsx file is a zip package, so plain text under that extension cannot be opened. Only the
  // exception's type is checked, not its wording.
  EXPECT_THROW(ReadRoutingSpreadsheet(File("fake.xlsx", "not a zip")), cairn::Exception);
}

TEST_F(RoutingImport, DamagedEncryptedOrEmptyXlsFilesGiveOnePlainMessage) {
  const std::string Good = WriteXls("routes", TempDirectory + "/good.xls");
  std::ifstream In(Good, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // The edits below reach up to offset 0x200 and the cut file takes 700 bytes, so the workbook has
  // to be longer than both.
  ASSERT_GT(Bytes.size(), 1024u);
  // The compound file's directory and FAT overwritten: its streams cannot be found.
  std::string Damaged = Bytes;
  // The first 0x30 bytes stay, the compound file signature among them, so the file still looks
  // like the right format and fails only when its contents are looked up.
  std::fill(Damaged.begin() + 0x30, Damaged.begin() + 0x200, '\xFF');
  // A password record (FILEPASS, 0x002F) in place of the workbook's WRITEACCESS record.
  std::string Encrypted = Bytes;
  // The explicit length is needed because the pattern contains zero bytes, which would otherwise
  // end the string after its first byte.
  const size_t Access = Encrypted.find(std::string("\x5C\x00\x70\x00", 4));
  ASSERT_NE(Access, std::string::npos);
  // Only the low byte of the record number changes, from 0x005C to 0x002F. The length field stays
  // 0x0070, so the records that follow are still found at their places.
  Encrypted[Access] = '\x2F';

  const struct {
    std::string Name, Content, Message;
  } Cases[] = {
      {"damaged.xls", Damaged, "is damaged or is not an Excel workbook."},
      {"cut.xls", Bytes.substr(0, 700), "is damaged or is not an Excel workbook."},
      {"encrypted.xls", Encrypted,
       "is protected by a password. Save it without the password and import that file."},
      {"empty.xls", "", "is empty."},
      {"text.xls", "Route,Stop\r\nR1,1\r\n", "is damaged or is not an Excel workbook."},
  };
  for (const auto& C : Cases) {
    const std::string Path = File(C.Name, C.Content);
    try {
      ReadRoutingSpreadsheet(Path);
      ADD_FAILURE() << C.Name;
    } catch (const cairn::Exception& E) {
      // The table holds only the end of each sentence. The full text must also name the file by
      // its whole path.
      EXPECT_EQ(E.what(), "The spreadsheet " + Path + " " + C.Message) << C.Name;
    }
  }
}

// The quotes inside the column name check that such a name survives being written and read again.
TEST_F(RoutingImport, TheMappingRowIsKeptInItsFile) {
  TFieldMappings M = Mapping({{"Route_ID", "Route \"A\""}, {"Stop", "Stop"}});
  // Complete accepts "Ignore" as an answer, so two real columns are enough here. Clearing a single
  // one below makes it false.
  EXPECT_TRUE(M.Complete());
  const std::string Path = TempDirectory + "/" + std::string(FieldMappingsFileName);
  WriteFieldMappings(M, Path);
  EXPECT_EQ(ReadFieldMappings(Path).Columns, M.Columns);
  M.Of("Driver").clear();
  EXPECT_FALSE(M.Complete());
  // A file that does not exist gives blank columns instead of an exception.
  EXPECT_TRUE(ReadFieldMappings(TempDirectory + "/none.txt").Columns[0].empty());
}

TEST_F(RoutingImport, RoutesAndStopsReachThePreparedOrTheSavedDeliveries) {
  TPrepareDeliveriesRules Prepared(Module());
  Prepared.Open();
  const std::string Mem = Prepared.MemTableDeliveriesSQLName();
  // Record_ID is left out of the insert, so the ids have to be read back below. In their order the
  // second one belongs to person 8.
  for (int P : {7, 8})
    Run("insert into \"" + Mem + "\" (Delivery_Date, Person_ID, Route_ID, Stop) values (" +
        Date(FixtureToday) + ", " + std::to_string(P) + ", 'R1', 1)");
  const std::vector<std::string> Ids =
      Column("select Record_ID from \"" + Mem + "\" order by Record_ID");
  ASSERT_EQ(Ids.size(), 2u);
  // The data's field names differ from the target names on purpose, so a value can reach its
  // column only through the mapping.
  TImportData Data;
  Data.Fields = {{"RecordID", TImportFieldType::Integer}, {"Route", TImportFieldType::Text},
                 {"Seq", TImportFieldType::Text},         {"Person", TImportFieldType::Integer},
                 {"Day", TImportFieldType::Text},         {"Lat", TImportFieldType::Float},
                 {"Lng", TImportFieldType::Float}};
  // The first row can be matched by record or by person, the second only by person because "x" is
  // no number, and the third by neither, since person 9 has no delivery.
  Data.Rows = {{Ids[1], "R9", "30600", "8", "12/14/2026", "41.5", "-81.5"},
               {"x", "R9", "5", "7", "12/14/2026", "0", "-81.5"},
               {"999", "R9", "5", "9", "2026-12-14", "40", "-80"}};
  // By record: the second row's id does not read and the third matches nothing.
  EXPECT_EQ(ApplyRoutingInformation(
                Module(), Data,
                Mapping({{"Record_ID", "RecordID"}, {"Route_ID", "Route"}, {"Stop", "Seq"}}),
                TRoutingTarget::PreparedDeliveries, Mem),
            1);
  EXPECT_EQ(Column("select Person_ID, Route_ID, Stop from \"" + Mem + "\" order by Person_ID"),
            (Rows{"7|R1|1", "8|R9|30600"}));
  // By person and date, the stop only; the two date forms read alike.
  EXPECT_EQ(ApplyRoutingInformation(
                Module(), Data,
                Mapping({{"Person_ID", "Person"}, {"Delivery_Date", "Day"}, {"Stop", "Seq"}}),
                TRoutingTarget::PreparedDeliveries, Mem),
            2);
  // Person 7 takes stop 5 but keeps route R1, because Route_ID was left at "Ignore" in this run.
  // Columns that are not mapped are not touched.
  EXPECT_EQ(Column("select Person_ID, Route_ID, Stop from \"" + Mem + "\" order by Person_ID"),
            (Rows{"7|R1|5", "8|R9|30600"}));

  // The saved deliveries: by Deliv_ID, or by person and Deliv_Dt.
  Delivery(41, 7, FixtureToday);
  Delivery(42, 8, FixtureToday);
  // For saved deliveries the record key is a Deliv_ID, so the first row now has to name delivery
  // 42 instead of a grid record.
  Data.Rows[0][0] = "42";
  ApplyRoutingInformation(Module(), Data,
                          Mapping({{"Record_ID", "RecordID"}, {"Route_ID", "Route"}}),
                          TRoutingTarget::SavedDeliveries, Mem);
  ApplyRoutingInformation(
      Module(), Data, Mapping({{"Person_ID", "Person"}, {"Delivery_Date", "Day"}, {"Stop", "Seq"}}),
      TRoutingTarget::SavedDeliveries, Mem);
  // Delivery 41 has a stop but no route: its row's "x" matched nothing by record, and the run by
  // person and date did not map the route.
  EXPECT_EQ(Column("select Deliv_ID, Route_ID, Stop from Deliveries order by Deliv_ID"),
            (Rows{"41||5", "42|R9|30600"}));

  // With neither Record_ID nor Person_ID mapped, no row could be matched to a delivery, so the
  // call is refused with its own message.
  try {
    ApplyRoutingInformation(Module(), Data, Mapping({{"Stop", "Seq"}}),
                            TRoutingTarget::PreparedDeliveries, Mem);
    ADD_FAILURE() << "neither key mapped";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(E.what(), std::string(NoRecordOrPersonText));
  }
  // Mapping a key to a column that the data does not have also throws.
  EXPECT_THROW(
      ApplyRoutingInformation(Module(), Data, Mapping({{"Record_ID", "Gone"}, {"Stop", "Seq"}}),
                              TRoutingTarget::PreparedDeliveries, Mem),
      cairn::Exception);

  // Coordinates: only where both are non-zero.
  Run("update Clients set Latitude = 1, Longitude = 1");
  // The result counts the rows with both coordinates, those of persons 8 and 9, although only 8 is
  // among the clients. Person 7 has latitude 0 and keeps the 1 set above.
  EXPECT_EQ(ApplyCoordinates(
                Module(), Data,
                Mapping({{"Person_ID", "Person"}, {"Latitude", "Lat"}, {"Longitude", "Lng"}})),
            2);
  EXPECT_EQ(Column("select Person_ID, Latitude, Longitude from Clients order by Person_ID"),
            (Rows{"7|1|1", "8|41.5|-81.5"}));
  // Half a pair of coordinates is refused, so a latitude cannot be imported without its longitude.
  try {
    ApplyCoordinates(Module(), Data, Mapping({{"Person_ID", "Person"}, {"Latitude", "Lat"}}));
    ADD_FAILURE() << "no longitude";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(E.what(), std::string(CoordinateMappingText));
  }
}

}  // namespace
}  // namespace bv

/*
 * Turns a routing file, comma-separated text or an Excel workbook, into a table of text values and
 * writes its route, stop and coordinate columns to the database. Both readers end in the same
 * shape: the first row becomes unique field names, and each later row is cut or padded to that
 * number of fields. A field mapping then names the file column that feeds each database field, and
 * it is kept on disk as one quoted line. The update functions resolve the mapped columns first, so
 * a bad mapping throws before a row is written, then go through the rows and skip those whose key
 * does not read. Values stay text until that point; numbers and dates are converted only when a
 * row is applied.
 */
#include "routing/routing_import.h"

#include <freexl.h>
#include <zip.h>

#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/scope_exit.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char holds for bytes above 127.
std::string UpperCell(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result) C = char(std::toupper(static_cast<unsigned char>(C)));
  return Result;
}

std::string Trimmed(std::string_view Text) {
  size_t B = 0, E = Text.size();
  while (B < E && std::isspace(static_cast<unsigned char>(Text[B]))) ++B;
  while (E > B && std::isspace(static_cast<unsigned char>(Text[E - 1]))) --E;
  return std::string(Text.substr(B, E - B));
}

// A line of comma-separated values: double quotes around a value, "" inside one.
std::vector<std::string> SplitValues(std::string_view Line) {
  // Starts with one empty value, so an empty line gives one value and "a,," gives three. For
  // example, "Smith, ""Al""",4 gives Smith, "Al" and 4. A quote left open takes the rest of the
  // line, commas included, into its value.
  std::vector<std::string> Values(1);
  bool Quoted = false;
  for (size_t I = 0; I < Line.size(); ++I) {
    const char C = Line[I];
    if (Quoted) {
      if (C == '"' && I + 1 < Line.size() && Line[I + 1] == '"') {
        Values.back() += '"';
        // Steps over the second quote of the pair; otherwise the next turn would read it as the
        // closing quote.
        ++I;
      } else if (C == '"') {
        Quoted = false;
      } else {
        Values.back() += C;
      }
    } else if (C == '"') {
      Quoted = true;
    } else if (C == ',') {
      Values.emplace_back();
    } else {
      Values.back() += C;
    }
  }
  return Values;
}

std::vector<TImportField> FieldsOfHeader(const std::vector<std::string>& Names) {
  std::vector<TImportField> Fields;
  for (size_t I = 0; I < Names.size(); ++I) {
    TImportField Field;
    // The 0-based position only serves headers that reduce to nothing: an empty second header
    // becomes Field1.
    Field.Name = ImportFieldName(Names[I], I);
    Field.Type = ImportFieldTypeOf(Field.Name);
    Fields.push_back(std::move(Field));
  }
  // Runs after the types are set, so a suffix such as _2 plays no part in choosing a type.
  MakeFieldNamesUnique(Fields);
  return Fields;
}

// Asks the callback once per 256 rows to keep its cost low; a false answer cancels by throwing
// EAbort, which unwinds through the readers' scope guards. An empty callback means no reports and
// no cancelling.
void StepProgress(const TImportProgress& Progress, int64_t Done) {
  if (Progress && Done % 256 == 0 && !Progress(Done)) throw cairn::EAbort("Import cancelled");
}

// ---- The spreadsheet: the zip's members read whole, their XML walked.

constexpr zip_uint64_t MaxMemberSize = 512u * 1024u * 1024u;

// Gives nullopt when the archive lacks the member, so callers can treat a part as optional, but
// throws when the member exists and is too large or comes up short.
std::optional<std::string> ZipMember(zip_t* Archive, const char* Name) {
  zip_stat_t Stat;
  zip_stat_init(&Stat);
  if (zip_stat(Archive, Name, 0, &Stat) != 0 || !(Stat.valid & ZIP_STAT_SIZE)) return std::nullopt;
  // Checked before the buffer is allocated, because the size comes from the archive's own
  // directory.
  if (Stat.size > MaxMemberSize)
    throw cairn::Exception(std::string("The spreadsheet's part ") + Name + " is too large.");
  zip_file_t* File = zip_fopen(Archive, Name, 0);
  if (File == nullptr) return std::nullopt;
  cairn::TScopeExit Close([File] { zip_fclose(File); });
  std::string Data(size_t(Stat.size), '\0');
  zip_int64_t Read = 0;
  // zip_fread may deliver less than asked for, so it is repeated until the stated size is reached;
  // an error or an early end leaves Read short and is reported below.
  while (zip_uint64_t(Read) < Stat.size) {
    const zip_int64_t Got = zip_fread(File, Data.data() + Read, Stat.size - zip_uint64_t(Read));
    if (Got <= 0) break;
    Read += Got;
  }
  if (zip_uint64_t(Read) != Stat.size)
    throw cairn::Exception(std::string("The spreadsheet's part ") + Name + " could not be read.");
  return Data;
}

// "C12" -> column 2 (0-based); -1 when it does not read.
int ColumnOfReference(std::string_view Reference) {
  // Reads the letters as a base-26 number with digits 1 to 26: "AB7" gives 1, then 1 * 26 + 2 =
  // 28, so column 27. The limit of 16384 is Excel's last column, XFD; stopping there also keeps a
  // long run of letters from overflowing.
  int Column = 0;
  size_t I = 0;
  for (; I < Reference.size() && std::isalpha(static_cast<unsigned char>(Reference[I])); ++I) {
    Column = Column * 26 + (std::toupper(static_cast<unsigned char>(Reference[I])) - 'A' + 1);
    if (Column > 16384) return -1;
  }
  return I == 0 ? -1 : Column - 1;
}

// The program's text is one byte per character here; characters outside Latin-1 do not survive the
// conversion.
std::string Ansi(const QString& Text) {
  const QByteArray Latin = Text.toLatin1();
  return std::string(Latin.constData(), size_t(Latin.size()));
}

// Cells refer to these strings by position, so each si element adds exactly one entry, even an
// empty one. Formatted text is split over several t elements, which are joined; phonetic guides
// (rPh) are left out because they are not part of the shown text.
std::vector<std::string> SharedStrings(const std::string& Xml) {
  std::vector<std::string> Strings;
  // fromRawData does not copy the bytes, so Xml has to outlive the reader.
  QXmlStreamReader Reader(QByteArray::fromRawData(Xml.data(), qsizetype(Xml.size())));
  QString Current;
  bool InItem = false, InText = false, InPhonetic = false;
  while (!Reader.atEnd()) {
    Reader.readNext();
    if (Reader.isStartElement()) {
      if (Reader.name() == u"si") {
        InItem = true;
        Current.clear();
      } else if (Reader.name() == u"rPh") {
        InPhonetic = true;
      } else if (Reader.name() == u"t" && InItem && !InPhonetic) {
        InText = true;
      }
    } else if (Reader.isEndElement()) {
      if (Reader.name() == u"si") {
        Strings.push_back(Ansi(Current));
        InItem = false;
      } else if (Reader.name() == u"rPh") {
        InPhonetic = false;
      } else if (Reader.name() == u"t") {
        InText = false;
      }
    } else if (Reader.isCharacters() && InText) {
      Current += Reader.text();
    }
  }
  // The reader also reports its end after a syntax error, so without this test a broken part would
  // pass as a shorter list and cells would find wrong or no strings.
  if (Reader.hasError())
    throw cairn::Exception("The spreadsheet's shared strings do not read: " +
                           Reader.errorString().toStdString());
  return Strings;
}

// The first sheet's member name, through the workbook and its relations.
std::string FirstSheetMember(zip_t* Archive) {
  const std::optional<std::string> Workbook = ZipMember(Archive, "xl/workbook.xml");
  const std::optional<std::string> Rels = ZipMember(Archive, "xl/_rels/workbook.xml.rels");
  // Without both parts the usual name of the first sheet is tried; the caller finds out whether
  // that member exists.
  if (!Workbook || !Rels) return "xl/worksheets/sheet1.xml";
  QString RelationID;
  {
    QXmlStreamReader Reader(QByteArray::fromRawData(Workbook->data(), qsizetype(Workbook->size())));
    // Stops at the first sheet element that carries an id. Names are compared without their
    // prefix, so r:id matches here while sheetId does not.
    while (!Reader.atEnd() && RelationID.isEmpty()) {
      Reader.readNext();
      if (Reader.isStartElement() && Reader.name() == u"sheet")
        for (const QXmlStreamAttribute& A : Reader.attributes())
          if (A.name() == u"id") RelationID = A.value().toString();
    }
  }
  QXmlStreamReader Reader(QByteArray::fromRawData(Rels->data(), qsizetype(Rels->size())));
  while (!Reader.atEnd()) {
    Reader.readNext();
    if (Reader.isStartElement() && Reader.name() == u"Relationship" &&
        Reader.attributes().value("Id") == RelationID) {
      std::string Target = Reader.attributes().value("Target").toString().toStdString();
      // A target with a leading slash counts from the archive's root, others from the xl folder:
      // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both give
      // "xl/worksheets/sheet1.xml".
      if (!Target.empty() && Target.front() == '/') return Target.substr(1);
      return "xl/" + Target;
    }
  }
  return "xl/worksheets/sheet1.xml";
}

}  // namespace

// Compares exactly, case included, and gives -1 when no field has the name. Field names are made
// unique when the file is read, so at most one can match.
int TImportData::FieldIndex(std::string_view Name) const {
  for (size_t I = 0; I < Fields.size(); ++I)
    if (Fields[I].Name == Name) return int(I);
  return -1;
}

// Makes a header usable as a field name: surrounding blanks and matching quotes are peeled off
// layer by layer, spaces become underscores, and other characters that are not ASCII letters,
// digits or underscores are dropped. "Stop Number" in quotes gives Stop_Number; Route # gives
// Route_.
std::string ImportFieldName(std::string_view Header, size_t Position) {
  std::string Text = Trimmed(Header);
  while (Text.size() >= 2 && (Text.front() == '"' || Text.front() == '\'') &&
         Text.back() == Text.front())
    Text = Trimmed(std::string_view(Text).substr(1, Text.size() - 2));
  std::string Name;
  for (char C : Text) {
    if (C == ' ')
      Name += '_';
    else if ((static_cast<unsigned char>(C) < 128 && std::isalnum(static_cast<unsigned char>(C))) ||
             C == '_')
      Name += C;
  }
  if (Name.empty()) Name = "Field" + std::to_string(Position);
  return Name;
}

// Chosen from the name alone, without looking at values. The coordinate test comes first, so a
// name holding both LATIT and NUMBER is Float. LATIT, LONGIT and NUMBER match anywhere in the
// name, while the id names have to match whole, in any case.
TImportFieldType ImportFieldTypeOf(std::string_view Name) {
  const std::string U = UpperCell(Name);
  if (U.find("LATIT") != std::string::npos || U.find("LONGIT") != std::string::npos)
    return TImportFieldType::Float;
  if (U.find("NUMBER") != std::string::npos) return TImportFieldType::Integer;
  for (const char* Id :
       {"PERSON_ID", "HOUSEHOLD_ID", "RECORD_ID", "RECORDID", "DELIVERY_ID", "DELIV_ID"})
    if (U == Id) return TImportFieldType::Integer;
  return TImportFieldType::Text;
}

// Names count as equal when they differ only in case. The suffix is always tried on the original
// name, so Stop, stop, Stop become Stop, stop_2, Stop_3: for the third, STOP and STOP_2 are
// already taken.
void MakeFieldNamesUnique(std::vector<TImportField>& Fields) {
  std::set<std::string> Used;
  for (TImportField& Field : Fields) {
    std::string Name = Field.Name;
    for (int N = 2; Used.count(UpperCell(Name)); ++N) Name = Field.Name + "_" + std::to_string(N);
    Used.insert(UpperCell(Name));
    Field.Name = Name;
  }
}

// Catches a file given to the wrong reader before it is opened, so the user gets a message about
// the choice and not about the content. The test for .XLS also covers .XLSX.
void CheckRoutingFileName(const std::string& FileName, bool Spreadsheet) {
  if (FileName.empty()) throw cairn::Exception(std::string(MissingRoutingFileText));
  const std::string U = UpperCell(FileName);
  if (!Spreadsheet && U.find(".XLS") != std::string::npos)
    throw cairn::Exception(std::string(TextFileIsExcelText));
  if (Spreadsheet && (U.find(".TXT") != std::string::npos || U.find(".CSV") != std::string::npos ||
                      U.find(".TAB") != std::string::npos))
    throw cairn::Exception(std::string(ExcelFileIsTextText));
}

TImportData ReadRoutingTextFile(const std::string& FileName, const TImportProgress& Progress) {
  CheckRoutingFileName(FileName, false);
  std::ifstream In(FileName, std::ios::binary);
  if (!In) throw cairn::Exception("The routing file " + FileName + " could not be opened.");
  // The file is opened in binary mode, so the carriage return of a Windows line ending stays on
  // the line and is removed here; otherwise it would become part of the last value or field name.
  auto NextLine = [&In](std::string& Line) {
    if (!std::getline(In, Line)) return false;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    return true;
  };
  // The results of these two reads need no test: a failed read leaves the string empty, and the
  // check below refuses a blank header or a blank first data line.
  std::string Header, Sample;
  NextLine(Header);
  NextLine(Sample);
  if (Trimmed(Header).empty() || Trimmed(Sample).empty())
    throw cairn::Exception(std::string(EmptyHeaderText));
  // The header is split at every comma, as the mapping services write it.
  std::vector<std::string> Names;
  for (size_t Start = 0;;) {
    const size_t Comma = Header.find(',', Start);
    // After the last comma the length is npos, which takes the rest of the line.
    Names.push_back(Header.substr(Start, Comma == std::string::npos ? Comma : Comma - Start));
    if (Comma == std::string::npos) break;
    Start = Comma + 1;
  }
  TImportData Data;
  Data.Fields = FieldsOfHeader(Names);
  // The first data line has already been read for the check, so it is handled before the next one
  // is fetched.
  std::string Line = Sample;
  do {
    // In a do-while loop, continue goes to the condition, so the next line is still read and blank
    // lines are simply passed over.
    if (Trimmed(Line).empty()) continue;
    std::vector<std::string> Values = SplitValues(Line);
    // Short lines are filled with empty values and surplus values are dropped, so each row matches
    // Fields index for index.
    Values.resize(Data.Fields.size());
    Data.Rows.push_back(std::move(Values));
    StepProgress(Progress, int64_t(Data.Rows.size()));
  } while (NextLine(Line));
  return Data;
}

namespace {

// Rows without a value (formatting only) are not data; the first row left names the columns.
TImportData SheetRowsAsData(std::vector<std::vector<std::string>> Rows) {
  // Has to come before the first row is taken as the header, or blank rows above the table would
  // supply the names. A cell holding only a space still counts as a value.
  std::erase_if(Rows, [](const std::vector<std::string>& R) {
    return std::all_of(R.begin(), R.end(), [](const std::string& V) { return V.empty(); });
  });
  if (Rows.empty()) throw cairn::Exception(std::string(EmptyHeaderText));
  TImportData Data;
  Data.Fields = FieldsOfHeader(Rows.front());
  for (size_t I = 1; I < Rows.size(); ++I) {
    Rows[I].resize(Data.Fields.size());
    Data.Rows.push_back(std::move(Rows[I]));
  }
  return Data;
}

// A number as the spreadsheet shows it: 12, 2.5, 41.25.
std::string SheetNumberText(double Value) {
  // Fifteen significant digits hide the rounding noise of a double: 12.0 gives 12, and 0.1 + 0.2
  // gives 0.3. Whole ids therefore read as integers later on.
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.15g", Value);
  return Text;
}

// The first worksheet of an old-format workbook (BIFF in an OLE compound file), through
// libfreexl. Damaged, password-protected and empty files give one plain message each.
std::vector<std::vector<std::string>> ReadXlsRows(const std::string& FileName,
                                                  const TImportProgress& Progress) {
  const void* Book = nullptr;
  const int Opened = freexl_open(FileName.c_str(), &Book);
  // Set up before the first check, so each of the throws below still closes a book that was
  // opened.
  cairn::TScopeExit Close([Book] {
    if (Book) freexl_close(Book);
  });
  if (Opened != FREEXL_OK)
    throw cairn::Exception(Opened == FREEXL_FILE_NOT_FOUND
                               ? "The spreadsheet " + FileName + " could not be opened."
                               : "The spreadsheet " + FileName +
                                     " is damaged or is not an Excel workbook.");
  unsigned int Info = 0;
  if (freexl_get_info(Book, FREEXL_BIFF_PASSWORD, &Info) == FREEXL_OK &&
      Info == FREEXL_BIFF_OBFUSCATED)
    throw cairn::Exception("The spreadsheet " + FileName +
                           " is protected by a password. Save it without the password and "
                           "import that file.");
  unsigned int Sheets = 0;
  if (freexl_get_info(Book, FREEXL_BIFF_SHEET_COUNT, &Sheets) != FREEXL_OK || Sheets == 0)
    throw cairn::Exception(std::string(EmptyHeaderText));
  unsigned int RowCount = 0;
  unsigned short ColumnCount = 0;
  // Index 0 is the first sheet. It has to be selected before its size and cells are asked for,
  // since libfreexl answers for the active sheet.
  if (freexl_select_active_worksheet(Book, 0) != FREEXL_OK ||
      freexl_worksheet_dimensions(Book, &RowCount, &ColumnCount) != FREEXL_OK)
    throw cairn::Exception("The spreadsheet " + FileName +
                           " is damaged or is not an Excel workbook.");
  std::vector<std::vector<std::string>> Rows;
  Rows.reserve(RowCount);
  for (unsigned int R = 0; R < RowCount; ++R) {
    // Each row is created at full width, so Row[C] is in range for each column of the sheet.
    std::vector<std::string>& Row = Rows.emplace_back(ColumnCount);
    StepProgress(Progress, int64_t(R + 1));
    for (unsigned short C = 0; C < ColumnCount; ++C) {
      FreeXL_CellValue Cell{};
      if (freexl_get_cell_value(Book, R, C, &Cell) != FREEXL_OK)
        throw cairn::Exception("The spreadsheet " + FileName +
                               " is damaged or is not an Excel workbook.");
      switch (Cell.type) {
        case FREEXL_CELL_INT:
          Row[C] = std::to_string(Cell.value.int_value);
          break;
        case FREEXL_CELL_DOUBLE:
          Row[C] = SheetNumberText(Cell.value.double_value);
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          // libfreexl hands over dates and times as text too, so they take the same path as
          // strings; its text is UTF-8 and is converted as in the .xlsx reader.
          if (Cell.value.text_value) Row[C] = Ansi(QString::fromUtf8(Cell.value.text_value));
          break;
        default:
          break;
      }
    }
  }
  return Rows;
}

// False also when the file cannot be opened or is shorter than the signature, because the read
// then fails.
bool StartsWith(const std::string& FileName, std::string_view Magic) {
  std::ifstream In(FileName, std::ios::binary);
  std::string Head(Magic.size(), '\0');
  return In.read(Head.data(), std::streamsize(Head.size())) && Head == Magic;
}

}  // namespace

// Reads the first worksheet of either Excel format. The old format goes to ReadXlsRows; the new
// one is walked here as XML, cell by cell, with strings looked up in the shared list. Both hand
// their raw rows to SheetRowsAsData, which picks the header.
TImportData ReadRoutingSpreadsheet(const std::string& FileName, const TImportProgress& Progress) {
  CheckRoutingFileName(FileName, true);
  {
    std::error_code Failed;
    const auto Size = std::filesystem::file_size(FileName, Failed);
    if (Failed) throw cairn::Exception("The spreadsheet " + FileName + " could not be opened.");
    if (Size == 0) throw cairn::Exception("The spreadsheet " + FileName + " is empty.");
  }
  // The content decides, not the name: an .xls file is an OLE compound file, an .xlsx a zip.
  if (StartsWith(FileName, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
    return SheetRowsAsData(ReadXlsRows(FileName, Progress));
  // Only reached when the old format's signature is absent, so a name ending in .XLS gets a
  // message about the workbook and not one about .xlsx files.
  const std::string U = UpperCell(FileName);
  if (U.size() >= 4 && U.compare(U.size() - 4, 4, ".XLS") == 0)
    throw cairn::Exception("The spreadsheet " + FileName +
                           " is damaged or is not an Excel workbook.");
  int Error = 0;
  zip_t* Archive = zip_open(FileName.c_str(), ZIP_RDONLY, &Error);
  if (Archive == nullptr)
    throw cairn::Exception("The spreadsheet " + FileName +
                           " could not be opened as an .xlsx file.");
  // The archive is only read, so it is discarded and not closed with a write.
  cairn::TScopeExit Close([Archive] { zip_discard(Archive); });
  std::vector<std::string> Strings;
  // A workbook with only numbers or inline strings may have no shared strings part, so its absence
  // is no error.
  if (const std::optional<std::string> Shared = ZipMember(Archive, "xl/sharedStrings.xml"))
    Strings = SharedStrings(*Shared);
  const std::string SheetName = FirstSheetMember(Archive);
  const std::optional<std::string> Sheet = ZipMember(Archive, SheetName.c_str());
  if (!Sheet) throw cairn::Exception("The spreadsheet " + FileName + " has no worksheet.");

  std::vector<std::vector<std::string>> Rows;
  QXmlStreamReader Reader(QByteArray::fromRawData(Sheet->data(), qsizetype(Sheet->size())));
  // Points into Rows and is set again after each new row, because adding one may move the others.
  std::vector<std::string>* Row = nullptr;
  // Also marks whether a cell is open: -1 outside a cell, so v and t elements elsewhere in the
  // sheet are ignored.
  int Column = -1;
  QString Type, Value;
  bool InValue = false;
  while (!Reader.atEnd()) {
    Reader.readNext();
    if (Reader.isStartElement()) {
      if (Reader.name() == u"row") {
        Rows.emplace_back();
        Row = &Rows.back();
        StepProgress(Progress, int64_t(Rows.size()));
      } else if (Reader.name() == u"c" && Row) {
        Column = ColumnOfReference(Reader.attributes().value("r").toString().toStdString());
        // A cell without a readable reference goes right after the last cell filled in its row.
        if (Column < 0) Column = int(Row->size());
        Type = Reader.attributes().value("t").toString();
        Value.clear();
      } else if ((Reader.name() == u"v" || Reader.name() == u"t") && Column >= 0) {
        // Plain values sit in v, inline strings in t; formulas are in neither, so only their
        // stored results are taken.
        InValue = true;
      }
    } else if (Reader.isEndElement()) {
      if (Reader.name() == u"v" || Reader.name() == u"t") {
        InValue = false;
      } else if (Reader.name() == u"c" && Row && Column >= 0) {
        std::string Text;
        if (Type == u"s") {
          bool OK = false;
          // A shared string cell holds an index, not text: type s with value 3 means Strings[3].
          // An index that does not read or lies past the end stops the import, since guessing
          // would put a wrong value in the row.
          const qulonglong At = Value.toULongLong(&OK);
          if (!OK || At >= Strings.size())
            throw cairn::Exception("The spreadsheet refers to a shared string it does not hold.");
          Text = Strings[size_t(At)];
        } else if (Type == u"b") {
          Text = Value == u"1" ? "True" : "False";
        } else {
          Text = Ansi(Value);
        }
        // Sheets leave out empty cells. When C3 follows A3, the row grows to three values and B3
        // stays empty, which keeps the later columns under their headers.
        if (size_t(Column) >= Row->size()) Row->resize(size_t(Column) + 1);
        (*Row)[size_t(Column)] = std::move(Text);
        Column = -1;
      }
    } else if (Reader.isCharacters() && InValue) {
      Value += Reader.text();
    }
  }
  // Keeps the rows gathered before a syntax error from being imported as if they were the whole
  // sheet.
  if (Reader.hasError())
    throw cairn::Exception("The spreadsheet's sheet does not read: " +
                           Reader.errorString().toStdString());
  return SheetRowsAsData(std::move(Rows));
}

// ---- The mapping row

std::string& TFieldMappings::Of(std::string_view Field) {
  // Columns and MappedFieldNames run in parallel, so the position of a field's name is the
  // position of its column. A name outside the list throws.
  for (size_t I = 0; I < MappedFieldNames.size(); ++I)
    if (Field == MappedFieldNames[I]) return Columns[I];
  throw cairn::Exception("No mapped field " + std::string(Field));
}

const std::string& TFieldMappings::Of(std::string_view Field) const {
  return const_cast<TFieldMappings*>(this)->Of(Field);
}

// A column set to the ignore choice counts as not mapped, just like an empty one.
bool TFieldMappings::Mapped(std::string_view Field) const {
  const std::string& Column = Of(Field);
  return !Column.empty() && Column != IgnoreChoice;
}

// Asks whether each field has been decided, not whether it is used: the ignore choice is an
// answer, a blank is not.
bool TFieldMappings::Complete() const {
  return std::none_of(Columns.begin(), Columns.end(),
                      [](const std::string& C) { return Trimmed(C).empty(); });
}

// A missing or empty file gives the default mappings. Values are matched by position, so a shorter
// line leaves the remaining columns at their defaults and extra values are ignored. The order of
// MappedFieldNames is therefore part of the file format.
TFieldMappings ReadFieldMappings(const std::string& FileName) {
  TFieldMappings Mappings;
  std::ifstream In(FileName, std::ios::binary);
  std::string Line;
  if (!In || !std::getline(In, Line)) return Mappings;
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  const std::vector<std::string> Values = SplitValues(Line);
  for (size_t I = 0; I < Mappings.Columns.size() && I < Values.size(); ++I)
    Mappings.Columns[I] = Values[I];
  return Mappings;
}

void WriteFieldMappings(const TFieldMappings& Mappings, const std::string& FileName) {
  std::string Line;
  for (size_t I = 0; I < Mappings.Columns.size(); ++I) {
    std::string Value = Mappings.Columns[I];
    size_t At = 0;
    // Doubles each quote so that SplitValues reads the same text back: 5" wide is written as "5""
    // wide". Moving on by two passes both quotes; by one, the search would find the second and
    // never end.
    while ((At = Value.find('"', At)) != std::string::npos) {
      Value.insert(At, 1, '"');
      At += 2;
    }
    Line += (I ? ",\"" : "\"") + Value + "\"";
  }
  std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
  Out << Line << "\r\n";
  if (!Out) throw cairn::Exception("The field mappings could not be written to " + FileName + ".");
}

// ---- The updates

namespace {

// The value of a mapped column in a row; none when the field is not mapped or the column is
// not in the file.
struct TMappedColumn {
  // Stays -1 only when the field is not mapped. A mapped column that the file lacks throws from
  // the constructor, before an update has begun.
  int Index = -1;
  explicit TMappedColumn(const TImportData& Data, const TFieldMappings& Mappings,
                         std::string_view Field) {
    if (Mappings.Mapped(Field)) {
      Index = Data.FieldIndex(Mappings.Of(Field));
      if (Index < 0)
        throw cairn::Exception("The field " + std::string(Field) + " is mapped to " +
                               Mappings.Of(Field) + ", which the import file does not have.");
    }
  }
  bool Mapped() const { return Index >= 0; }
  std::string Text(const std::vector<std::string>& Row) const {
    return Index < 0 || size_t(Index) >= Row.size() ? std::string() : Trimmed(Row[size_t(Index)]);
  }
};

// Accepts whole numbers in a floating-point form, such as 12.0, and gives nullopt for an empty
// text, a fraction such as 12.5 or a value outside the 32-bit range. Callers skip the row in that
// case.
std::optional<int32_t> IntegerValue(const std::string& Text) {
  double Value = 0;
  if (Text.empty() || !cairn::TryStrToFloat(Text, Value) || Value != double(int64_t(Value)) ||
      Value < -2147483648.0 || Value > 2147483647.0)
    return std::nullopt;
  return int32_t(Value);
}

std::optional<double> FloatValue(const std::string& Text) {
  double Value = 0;
  if (Text.empty() || !cairn::TryStrToFloat(Text, Value)) return std::nullopt;
  return Value;
}

std::optional<cairn::TDateTime> DateValue(const std::string& Text) {
  cairn::TDateTime Value = 0;
  if (Text.empty()) return std::nullopt;
  // The forms are tried in order: the date form of TryStrToDate first, then year-month-day, then a
  // serial number. A time of day is dropped in each.
  if (cairn::TryStrToDate(Text, Value)) return cairn::DateOf(Value);
  // "2026-12-14" as exports write it; a spreadsheet's day serial number.
  int Y = 0, M = 0, D = 0;
  // sscanf ignores what follows the third number, so "2026-12-14 08:30" is read as that day. The
  // ranges are only a first sieve; a day the month does not have is left to TryEncodeDate.
  if (std::sscanf(Text.c_str(), "%d-%d-%d", &Y, &M, &D) == 3 && Y > 0 && M >= 1 && M <= 12 &&
      D >= 1 && D <= 31) {
    cairn::TDateTime Date = 0;
    if (cairn::TryEncodeDate(Y, M, D, Date)) return Date;
  }
  // The day serial is cut to its whole part: 45000.75 gives day 45000.
  if (const std::optional<double> Serial = FloatValue(Text); Serial && *Serial > 0)
    return cairn::TDateTime(int64_t(*Serial));
  return std::nullopt;
}

// One update prepared once and run per row, counting the rows it changed.
struct TRowUpdate {
  TRowUpdate(TDataModule1& Module, const std::string& SQL) {
    Query.SetName("QueryRoutingImport");
    Query.SetSessionName(Module.CairnDatabase1.SessionName());
    Query.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
    Query.SetSQLText(SQL);
    Module.PrepareQuery(Query);
  }
  // An exception leaving a destructor would end the program, above all while another one is
  // unwinding, so failures in closing are swallowed.
  ~TRowUpdate() {
    try {
      Query.Close();
      if (Query.Prepared()) Query.UnPrepare();
    } catch (...) {
    }
  }
  void Exec(std::initializer_list<TBinding> Bindings) {
    BindValues(Query, Bindings);
    Query.ExecSQL();
    // Adds the rows the statement changed, so a key that matches nothing adds 0 and a person with
    // two matching deliveries adds 2.
    Rows += Query.RowsAffected();
  }
  cairn::TCairnQuery Query;
  int64_t Rows = 0;
};

}  // namespace

// Writes route and stop to the saved deliveries or to a prepared day's table and returns how many
// changes were applied. Rows are matched by record id when that is mapped, otherwise by person and
// delivery date. A prepared table matched by record id is edited through its key; the other cases
// run one prepared update per row.
int64_t ApplyRoutingInformation(TDataModule1& Module, const TImportData& Data,
                                const TFieldMappings& Mappings, TRoutingTarget Target,
                                const std::string& PreparedTableSQLName) {
  const TMappedColumn Record(Data, Mappings, "Record_ID");
  const TMappedColumn Person(Data, Mappings, "Person_ID");
  if (!Record.Mapped() && !Person.Mapped())
    throw cairn::Exception(std::string(NoRecordOrPersonText));
  const TMappedColumn Route(Data, Mappings, "Route_ID");
  const TMappedColumn Stop(Data, Mappings, "Stop");
  const TMappedColumn Date(Data, Mappings, "Delivery_Date");
  // With neither column mapped there is nothing to set, and the update would have an empty set
  // clause.
  if (!Route.Mapped() && !Stop.Mapped()) return 0;
  // A person id alone would match that person's deliveries on other days as well.
  if (!Record.Mapped() && !Date.Mapped())
    throw cairn::Exception(
        "Matching by Person_ID needs the Delivery_Date mapped as well; it is set to Ignore.");
  const bool Saved = Target == TRoutingTarget::SavedDeliveries;
  // The write right is required here only for saved deliveries, not for a prepared day.
  if (Saved) Module.RequireRight(rkWrite);
  const std::string Table = Saved ? std::string("Deliveries") : "\"" + PreparedTableSQLName + "\"";
  // Holds only the mapped columns, so an unmapped one keeps its stored value. With both mapped it
  // reads Route_ID = :Route_ID, Stop = :Stop.
  std::string Set;
  if (Route.Mapped()) Set += "Route_ID = :Route_ID";
  if (Stop.Mapped()) Set += std::string(Set.empty() ? "" : ", ") + "Stop = :Stop";
  // The record id wins when both ids are mapped. The two tables name their key and date columns
  // differently, hence four forms.
  const std::string Where = Record.Mapped()
                                ? (Saved ? "Deliv_ID = :Key" : "Record_ID = :Key")
                                : (Saved ? "Person_ID = :Key and Deliv_Dt = :Deliv_Date"
                                         : "Person_ID = :Key and Delivery_Date = :Deliv_Date");
  int64_t Applied = 0;
  // The prepared day by its record ids: through the table's key, without a statement per row.
  if (!Saved && Record.Mapped()) {
    constexpr std::string_view MemoryPrefix = "\\Memory\\";
    cairn::TCairnTable Prepared;
    Prepared.SetSessionName(Module.CairnDatabase1.SessionName());
    Prepared.SetDatabaseName("Memory");
    // The table is opened in the database named Memory, so the prefix that SQL needs is taken off
    // the name.
    Prepared.SetTableName(PreparedTableSQLName.starts_with(MemoryPrefix)
                              ? PreparedTableSQLName.substr(MemoryPrefix.size())
                              : PreparedTableSQLName);
    Prepared.Open();
    cairn::TScopeExit Close([&] {
      // An exception between Edit and Post leaves the record in edit state; the change is
      // cancelled before the table is closed.
      if (Prepared.State() != cairn::dsBrowse) Prepared.Cancel();
      Prepared.Close();
    });
    for (const std::vector<std::string>& Row : Data.Rows) {
      const std::optional<int32_t> Key = IntegerValue(Record.Text(Row));
      // Rows whose id does not read, or is not in the prepared day, are passed over and not
      // counted.
      if (!Key || !Prepared.FindKey({cairn::Variant(*Key)})) continue;
      Prepared.Edit();
      if (Route.Mapped()) {
        const std::string R = Route.Text(Row);
        // A blank route in the file clears the stored one. Longer values are cut to five
        // characters: NORTH1 becomes NORTH.
        if (R.empty())
          Prepared.FieldByName("Route_ID")->Clear();
        else
          Prepared.FieldByName("Route_ID")->SetAsString(R.substr(0, 5));
      }
      if (Stop.Mapped()) {
        // A stop that is empty or not a number clears the field too, so an old stop number does
        // not stay beside a new route.
        if (const std::optional<double> S = FloatValue(Stop.Text(Row)))
          Prepared.FieldByName("Stop")->SetAsFloat(*S);
        else
          Prepared.FieldByName("Stop")->Clear();
      }
      Prepared.Post();
      ++Applied;
    }
    return Applied;
  }
  // Shared by both targets so that only the saved deliveries wrap it in a transaction. Update
  // lives inside it, so the query is closed and unprepared before the commit.
  auto Run = [&] {
    TRowUpdate Update(Module, "update " + Table + " set " + Set + " where " + Where);
    for (const std::vector<std::string>& Row : Data.Rows) {
      const std::optional<int32_t> Key =
          IntegerValue((Record.Mapped() ? Record : Person).Text(Row));
      if (!Key) continue;
      // monostate is the variant's state without a value; it stays that way when the file has no
      // route, and likewise for the stop below.
      TBindValue RouteValue = std::monostate{};
      if (const std::string R = Route.Text(Row); !R.empty()) RouteValue = R.substr(0, 5);
      TBindValue StopValue = std::monostate{};
      if (const std::optional<double> S = FloatValue(Stop.Text(Row))) StopValue = *S;
      TBindValue DateBound = std::monostate{};
      if (!Record.Mapped()) {
        const std::optional<cairn::TDateTime> D = DateValue(Date.Text(Row));
        // Without a readable date the person's delivery cannot be told apart from others, so the
        // row is skipped.
        if (!D) continue;
        DateBound = TDateValue{*D};
      }
      // Only the statement's own parameters are bound.
      const bool ByRecord = Record.Mapped();
      // The branches mirror the building of Set and Where; a change to those texts needs the same
      // change here.
      if (Route.Mapped() && Stop.Mapped()) {
        if (ByRecord)
          Update.Exec({{"Route_ID", RouteValue}, {"Stop", StopValue}, {"Key", *Key}});
        else
          Update.Exec({{"Route_ID", RouteValue},
                       {"Stop", StopValue},
                       {"Key", *Key},
                       {"Deliv_Date", DateBound}});
      } else if (Route.Mapped()) {
        if (ByRecord)
          Update.Exec({{"Route_ID", RouteValue}, {"Key", *Key}});
        else
          Update.Exec({{"Route_ID", RouteValue}, {"Key", *Key}, {"Deliv_Date", DateBound}});
      } else {
        if (ByRecord)
          Update.Exec({{"Stop", StopValue}, {"Key", *Key}});
        else
          Update.Exec({{"Stop", StopValue}, {"Key", *Key}, {"Deliv_Date", DateBound}});
      }
    }
    Applied = Update.Rows;
  };
  if (Saved) {
    // Commit is reached only after the whole file has run, so an exception in one row skips it for
    // all of them.
    TTransactionScope Scope(Module);
    Run();
    Scope.Commit();
  } else {
    Run();
  }
  return Applied;
}

// Sets the coordinates of clients by person id, in one transaction. All three columns have to be
// mapped, because a position needs both numbers and a client to belong to.
int64_t ApplyCoordinates(TDataModule1& Module, const TImportData& Data,
                         const TFieldMappings& Mappings) {
  const TMappedColumn Latitude(Data, Mappings, "Latitude");
  const TMappedColumn Longitude(Data, Mappings, "Longitude");
  const TMappedColumn Person(Data, Mappings, "Person_ID");
  if (!Latitude.Mapped() || !Longitude.Mapped() || !Person.Mapped())
    throw cairn::Exception(std::string(CoordinateMappingText));
  Module.RequireRight(rkWrite);
  int64_t Applied = 0;
  TTransactionScope Scope(Module);
  TPreparedStatement Update(
      Module,
      "update Clients set Latitude = :Latitude, Longitude = :Longitude where Person_ID = "
      ":Person_ID");
  for (const std::vector<std::string>& Row : Data.Rows) {
    const std::optional<int32_t> Key = IntegerValue(Person.Text(Row));
    const std::optional<double> Lat = FloatValue(Latitude.Text(Row));
    const std::optional<double> Long = FloatValue(Longitude.Text(Row));
    // Rows with a missing or unreadable number, or with a zero in either coordinate, are skipped,
    // so the client's stored position is kept and not overwritten.
    if (!Key || !Lat || !Long || *Lat == 0 || *Long == 0) continue;
    Update.Exec({{"Latitude", *Lat}, {"Longitude", *Long}, {"Person_ID", *Key}});
    ++Applied;
  }
  Scope.Commit();
  return Applied;
}

}  // namespace bv

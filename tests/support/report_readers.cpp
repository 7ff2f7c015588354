/*
 * Reads finished report files back so that tests can compare them. PDF and RTF files go to outside
 * programs through RunReportTool, which records the test failure itself, so these readers merely
 * return an empty result when it gives none. ReadXlsx opens the workbook as a zip archive, and
 * Member hands it one XML part at a time. The shared strings and styles must be read before the
 * sheet, because cells hold only indexes into them; a workbook that cannot be read raises an
 * exception.
 */
#include "tests/support/report_readers.h"

#include "tests/support/report_text.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <stdexcept>

namespace bv::testing {

namespace {

// An optional part that is absent gives empty data, on which the caller's XML loop ends without an
// entry. A short read counts as an error.
QByteArray Member(zip_t* Archive, const char* Name, bool Required = true) {
  zip_stat_t Stat;
  zip_stat_init(&Stat);
  if (zip_stat(Archive, Name, 0, &Stat) != 0) {
    if (Required) throw std::runtime_error(std::string("the workbook has no ") + Name);
    return {};
  }
  zip_file_t* File = zip_fopen(Archive, Name, 0);
  if (!File) throw std::runtime_error(std::string("cannot open ") + Name);
  QByteArray Data(qsizetype(Stat.size), '\0');
  const zip_int64_t Read = zip_fread(File, Data.data(), Stat.size);
  zip_fclose(File);
  if (Read != zip_int64_t(Stat.size)) throw std::runtime_error(std::string("cannot read ") + Name);
  return Data;
}

// Letters count as base-26 digits with A as 1: "AB12" gives 1, then 1 * 26 + 2 = 28, less 1 is
// column 27. A reference without leading letters gives -1, which ReadXlsx refuses.
int ColumnOf(const QString& Reference) {
  int Column = 0;
  for (QChar C : Reference) {
    if (!C.isLetter()) break;
    Column = Column * 26 + (C.toUpper().unicode() - 'A' + 1);
  }
  return Column - 1;
}

// A format code shows a date or time when it has y, m, d, h or s outside quotes and brackets.
bool IsDateFormat(int Id, const QString& Code) {
  // Built-in formats are known by id alone, as the workbook's styles need not spell out their
  // codes.
  if ((Id >= 14 && Id <= 22) || (Id >= 45 && Id <= 47)) return true;
  // Quoted text and bracketed parts are passed over: 0.0"days" and [Red]0 are not dates, while
  // dd.mm.yyyy is.
  bool Quoted = false, Bracket = false;
  for (QChar C : Code) {
    if (C == '"') Quoted = !Quoted;
    else if (C == '[') Bracket = true;
    else if (C == ']') Bracket = false;
    else if (!Quoted && !Bracket && QString("ymdhsYMDHS").contains(C)) return true;
  }
  return false;
}

}  // namespace

std::map<std::string, std::string> PdfInfo(const std::string& PdfFile) {
  std::map<std::string, std::string> Info;
  const auto Output = RunReportTool("pdfinfo", {QString::fromStdString(PdfFile)});
  if (!Output) return Info;
  for (const QByteArray& Line : Output->split('\n')) {
    const qsizetype Colon = Line.indexOf(':');
    if (Colon > 0)
      Info[Line.left(Colon).toStdString()] = Line.mid(Colon + 1).trimmed().toStdString();
  }
  return Info;
}

std::vector<double> PdfWordLefts(const std::string& PdfFile, const std::string& Word) {
  std::vector<double> Lefts;
  const auto Output =
      RunReportTool("pdftotext", {"-bbox", "-enc", "UTF-8", QString::fromStdString(PdfFile), "-"});
  if (!Output) return Lefts;
  static const QRegularExpression Box(R"re(<word xMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
  for (auto It = Box.globalMatch(QString::fromUtf8(*Output)); It.hasNext();) {
    const QRegularExpressionMatch Match = It.next();
    if (Match.captured(2).toStdString() == Word) Lefts.push_back(Match.captured(1).toDouble());
  }
  return Lefts;
}

std::string RtfText(const std::string& RtfFile) {
  const auto Output = RunReportTool("unrtf", {"--text", QString::fromStdString(RtfFile)});
  return Output ? Output->toStdString() : std::string();
}

TXlsxWorkbook ReadXlsx(const std::string& FileName) {
  int Error = 0;
  zip_t* Archive = zip_open(FileName.c_str(), ZIP_RDONLY, &Error);
  if (!Archive) throw std::runtime_error(FileName + " is not a zip file");
  // Closes the archive on every way out, exceptions included; zip_discard drops it without
  // writing.
  struct TClose {
    zip_t* A;
    ~TClose() { zip_discard(A); }
  } Close{Archive};
  TXlsxWorkbook Book;
  {
    QXmlStreamReader Xml(Member(Archive, "docProps/core.xml"));
    // name() leaves out the namespace prefix, so dc:title is stored as "title".
    while (Xml.readNextStartElement() || !Xml.atEnd()) {
      if (Xml.isStartElement() && Xml.name() != u"coreProperties")
        Book.Core[Xml.name().toString().toStdString()] = Xml.readElementText().toStdString();
      else if (!Xml.isStartElement())
        Xml.readNext();
    }
  }
  {
    QXmlStreamReader Xml(Member(Archive, "docProps/custom.xml", false));
    QString Name;
    while (!Xml.atEnd()) {
      Xml.readNext();
      if (!Xml.isStartElement()) continue;
      if (Xml.name() == u"property") Name = Xml.attributes().value("name").toString();
      else if (!Name.isEmpty() && Xml.name().startsWith(u"lpwstr"))
        Book.Custom[Name.toStdString()] = Xml.readElementText().toStdString();
    }
  }
  {
    QXmlStreamReader Xml(Member(Archive, "xl/workbook.xml"));
    while (!Xml.atEnd())
      if (Xml.readNext() == QXmlStreamReader::StartElement && Xml.name() == u"sheet")
        Book.SheetNames.push_back(Xml.attributes().value("name").toString().toStdString());
  }
  std::vector<QString> Shared;
  {
    // One si entry may split its text over several t runs, which are joined. An entry without text
    // is still added, since cells refer to entries by position.
    QXmlStreamReader Xml(Member(Archive, "xl/sharedStrings.xml", false));
    QString Text;
    while (!Xml.atEnd()) {
      Xml.readNext();
      if (Xml.isStartElement() && Xml.name() == u"si") Text.clear();
      else if (Xml.isStartElement() && Xml.name() == u"t") Text += Xml.readElementText();
      else if (Xml.isEndElement() && Xml.name() == u"si") Shared.push_back(Text);
    }
  }
  std::map<int, QString> Formats;
  std::vector<int> StyleFormats;
  {
    // A cell's s attribute counts the xf elements inside cellXfs only. The styles part can have xf
    // elements elsewhere too, as in cellStyleXfs, and taking them in would shift the indexes.
    QXmlStreamReader Xml(Member(Archive, "xl/styles.xml"));
    bool InCellXfs = false;
    while (!Xml.atEnd()) {
      Xml.readNext();
      if (Xml.isStartElement() && Xml.name() == u"numFmt")
        Formats[Xml.attributes().value("numFmtId").toInt()] =
            Xml.attributes().value("formatCode").toString();
      else if (Xml.isStartElement() && Xml.name() == u"cellXfs") InCellXfs = true;
      else if (Xml.isEndElement() && Xml.name() == u"cellXfs") InCellXfs = false;
      else if (InCellXfs && Xml.isStartElement() && Xml.name() == u"xf")
        StyleFormats.push_back(Xml.attributes().value("numFmtId").toInt());
    }
  }
  QXmlStreamReader Xml(Member(Archive, "xl/worksheets/sheet1.xml"));
  while (!Xml.atEnd()) {
    Xml.readNext();
    if (!Xml.isStartElement() || Xml.name() != u"c") continue;
    const QString Reference = Xml.attributes().value("r").toString();
    // "C5" gives row 4 and column 2, both counted from 0.
    const int Row = Reference.mid(Reference.indexOf(QRegularExpression("[0-9]"))).toInt() - 1;
    const int Column = ColumnOf(Reference);
    TXlsxCell Cell;
    Cell.Type = Xml.attributes().value("t").toString().toStdString();
    const int Style = Xml.attributes().value("s").toInt();
    // The style leads to a format id and the id to a code. An id without a code in Formats is
    // shown as its number, such as "14", and id 0 as "General"; IsDateFormat then gets an empty
    // code, so the id alone decides.
    const int FormatId = Style >= 0 && size_t(Style) < StyleFormats.size() ? StyleFormats[size_t(Style)] : 0;
    const QString Code = Formats.count(FormatId) ? Formats[FormatId] : FormatId ? QString::number(FormatId) : "General";
    Cell.NumberFormat = Code.toStdString();
    Cell.IsDate = IsDateFormat(FormatId, Formats.count(FormatId) ? Code : QString());
    QString Value;
    while (!(Xml.isEndElement() && Xml.name() == u"c") && !Xml.atEnd()) {
      Xml.readNext();
      if (Xml.isStartElement() && (Xml.name() == u"v" || Xml.name() == u"t"))
        Value = Xml.readElementText();
    }
    if (Cell.Type == "s") {
      const int Index = Value.toInt();
      if (Index < 0 || size_t(Index) >= Shared.size())
        throw std::runtime_error("a shared string is missing");
      Value = Shared[size_t(Index)];
    }
    Cell.Value = Value.toStdString();
    if (Row < 0 || Column < 0) throw std::runtime_error("a cell has no place");
    // Rows and cells grow as needed and the gaps stay default cells: a sheet whose only cell is B3
    // gives three rows, two of them empty, the third with two cells.
    if (Book.Rows.size() <= size_t(Row)) Book.Rows.resize(size_t(Row) + 1);
    std::vector<TXlsxCell>& Cells = Book.Rows[size_t(Row)];
    if (Cells.size() <= size_t(Column)) Cells.resize(size_t(Column) + 1);
    Cells[size_t(Column)] = Cell;
  }
  // The loop also ends on malformed XML, so without this check a cut-off sheet would pass for a
  // shorter one.
  if (Xml.hasError()) throw std::runtime_error("the sheet's XML cannot be read");
  return Book;
}

}  // namespace bv::testing

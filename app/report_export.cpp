/*
 * Turns a laid-out report into RTF text or an .xlsx workbook, and matches file names to the kinds
 * of file a report is saved as. For RTF, the items of each page become paragraphs framed at their
 * printed place, while the fonts and colours they use are gathered in tables; the head that holds
 * those tables is therefore put together after the body. The workbook is filled from the detail
 * rows, not the layout, and from the pages' texts only when there are no rows. Both files are
 * written under a temporary name and renamed over the target once complete.
 */
#include "app/report_export.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/report_engine.h"
#include "engine/support/codepage.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

// A twip is 1/1440 inch, and an inch is 25.4 mm: a Letter sheet's 215.9 mm give 12240 twips.
constexpr double TwipsPerMillimetre = 1440 / 25.4;

int Twips(double Millimetres) {
  return int(std::lround(Millimetres * TwipsPerMillimetre));
}

// Engine text as RTF text: the control characters escaped, the upper half of Windows-1252 as
// \'hh, and a line break as \line.
std::string RtfText(std::string_view Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    const uint8_t C = uint8_t(Text[I]);
    if (C == '\\' || C == '{' || C == '}') {
      Result += '\\';
      Result += char(C);
    } else if (C == '\t') {
      // The blank ends the control word and does not print; without it, letters that follow would
      // be read as part of the word.
      Result += "\\tab ";
    } else if (C == '\r' || C == '\n') {
      // A CR LF pair is one break, so its LF is skipped here; a lone CR or a lone LF counts as a
      // break too.
      if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
      Result += "\\line ";
    } else if (C < 0x20) {
      // Other control characters print nothing.
    } else if (C >= 0x80) {
      // C is unsigned, so the result is four characters, such as \'e9 for 0xE9, and fits the
      // buffer. Readers decode it by the \ansicpg1252 of the head.
      char Hex[8];
      std::snprintf(Hex, sizeof Hex, "\\'%02x", C);
      Result += Hex;
    } else {
      Result += char(C);
    }
  }
  return Result;
}

// The fonts and colours the body refers to by number. Entries are added on first use and stay
// where they are, so a number already written into the body remains right. Text() has to be called
// after the last frame is made, or the frames would name entries that the tables lack.
class TRtfTables {
 public:
  // The default font becomes number 0, the one \deff0 in the head points to. Its name must not be
  // empty, because an empty name is looked up as the first entry, which does not exist yet.
  explicit TRtfTables(const std::string& DefaultFont) { Font(DefaultFont); }
  int Font(const std::string& Name) {
    const std::string Key = Name.empty() ? FFonts.front() : Name;
    for (size_t I = 0; I < FFonts.size(); ++I)
      if (cairn::CompareTextNoCase(FFonts[I], Key) == 0) return int(I);
    FFonts.push_back(Key);
    return int(FFonts.size()) - 1;
  }
  // Numbers start at 1, since entry 0 of the table is the reader's automatic colour: the first
  // colour added returns 1, the second 2.
  int Colour(uint32_t Rgb) {
    const auto At = std::find(FColours.begin(), FColours.end(), Rgb);
    if (At != FColours.end()) return int(At - FColours.begin()) + 1;
    FColours.push_back(Rgb);
    return int(FColours.size());
  }
  std::string Text() const {
    std::string Result = "{\\fonttbl";
    for (size_t I = 0; I < FFonts.size(); ++I)
      Result += "{\\f" + std::to_string(I) + "\\fnil\\fcharset0 " + RtfText(FFonts[I]) + ";}";
    // The lone semicolon is the empty entry 0 that Colour() counts past. Red is the high byte of a
    // colour: 0xFF8000 becomes \red255\green128\blue0.
    Result += "}\r\n{\\colortbl;";
    for (uint32_t Rgb : FColours)
      Result += "\\red" + std::to_string((Rgb >> 16) & 0xFF) + "\\green" +
                std::to_string((Rgb >> 8) & 0xFF) + "\\blue" + std::to_string(Rgb & 0xFF) + ";";
    return Result + "}\r\n";
  }

 private:
  std::vector<std::string> FFonts;
  std::vector<uint32_t> FColours;
};

// A paragraph framed at the item's place on the page, so that Word and the other readers show
// it where the report printed it.
std::string FrameStart(const TReportItem& Item) {
  // Positions count from the edges of the page (\phpg, \pvpg), not from its margins. A size that
  // rounds to 0 is raised to 1 twip, as 0 would leave the size to the reader. The group stays
  // open: the caller adds its content and closes it with \par}.
  return "{\\pard\\plain\\phpg\\pvpg\\posx" + std::to_string(Twips(Item.Left)) + "\\posy" +
         std::to_string(Twips(Item.Top)) + "\\absw" + std::to_string(std::max(1, Twips(Item.Width))) +
         "\\absh" + std::to_string(std::max(1, Twips(Item.Height))) + "\\nowrap";
}

std::string TextFrame(const TReportItem& Item, const std::vector<std::string>& Lines,
                      TRtfTables& Tables) {
  std::string Result = FrameStart(Item);
  Result += Item.Alignment == raCenter ? "\\qc" : Item.Alignment == raRight ? "\\qr" : "\\ql";
  // A negative \sl sets the line spacing exactly, where a positive one is only a minimum; the
  // lines thus keep the distance the layout gave them.
  if (Item.LineHeight > 0) Result += "\\sl-" + std::to_string(Twips(Item.LineHeight)) + "\\slmult0";
  if (Item.Background) Result += "\\cbpat" + std::to_string(Tables.Colour(*Item.Background));
  Result += "\\f" + std::to_string(Tables.Font(Item.Font.Name));
  // \fs counts half points, so a size of 10.5 is written as \fs21.
  Result += "\\fs" + std::to_string(int(std::lround(Item.Font.Size * 2)));
  if (Item.Font.Bold) Result += "\\b";
  if (Item.Font.Italic) Result += "\\i";
  if (Item.Font.Underline) Result += "\\ul";
  if (Item.Font.StrikeOut) Result += "\\strike";
  if (Item.Font.Color != 0) Result += "\\cf" + std::to_string(Tables.Colour(Item.Font.Color));
  // Ends the last control word, so that a text starting with a digit is not taken for part of its
  // number.
  Result += ' ';
  for (size_t I = 0; I < Lines.size(); ++I) {
    // The lines were already broken by the layout; \line keeps them in one paragraph, and so in
    // one frame.
    if (I) Result += "\\line ";
    Result += RtfText(Lines[I]);
  }
  return Result + "\\par}\r\n";
}

bool StartsWith(const std::vector<uint8_t>& Data, std::initializer_list<uint8_t> Magic) {
  return Data.size() >= Magic.size() && std::equal(Magic.begin(), Magic.end(), Data.begin());
}

// The format is told by the first bytes of the data, and a picture of another format yields an
// empty string. Item.Image must be set, which ReportRtf checks before the call. The goal sizes
// scale the picture to the item's box.
std::string PictureFrame(const TReportItem& Item) {
  const std::vector<uint8_t>& Data = *Item.Image;
  const char* Kind = StartsWith(Data, {0x89, 'P', 'N', 'G'}) ? "\\pngblip"
                     : StartsWith(Data, {0xFF, 0xD8})        ? "\\jpegblip"
                                                             : nullptr;
  // Other picture formats have no RTF form that readers agree on.
  if (!Kind) return {};
  std::string Result = FrameStart(Item) + "{\\pict" + Kind + "\\picwgoal" +
                       std::to_string(Twips(Item.Width)) + "\\pichgoal" +
                       std::to_string(Twips(Item.Height)) + "\r\n";
  static const char Digits[] = "0123456789abcdef";
  // Two hex digits a byte, high half first: 0x4E is written 4e. A line break follows every 64
  // bytes, that is 128 digits; readers skip it.
  for (size_t I = 0; I < Data.size(); ++I) {
    Result += Digits[Data[I] >> 4];
    Result += Digits[Data[I] & 0x0F];
    if (I % 64 == 63) Result += "\r\n";
  }
  return Result + "}\\par}\r\n";
}

// The rich text's plain text as lines, for a frame in the item's one font. The loop runs one step
// past the last character so that a final line without a break is kept: "a", CR LF, "b" gives two
// lines. Empty lines at the end are dropped.
std::vector<std::string> RichLines(const TReportItem& Item) {
  std::vector<std::string> Lines;
  const std::string Plain = PlainTextOfRtf(Item.Lines.empty() ? "" : Item.Lines[0]);
  size_t Start = 0;
  for (size_t At = 0; At <= Plain.size(); ++At)
    if (At == Plain.size() || Plain[At] == '\n') {
      std::string Line = Plain.substr(Start, At - Start);
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      Lines.push_back(std::move(Line));
      Start = At + 1;
    }
  while (!Lines.empty() && Lines.back().empty()) Lines.pop_back();
  return Lines;
}

// The worksheet name Excel accepts: at most 31 characters, none of []:*?/\.
std::string SheetName(std::string_view Name) {
  // strchr also matches the terminating zero of its list, so a zero byte in the name is dropped as
  // well.
  std::string Result;
  for (char C : Name)
    if (!std::strchr("[]:*?/\\", C)) Result += C;
  // The cut is made on single-byte engine text, before the caller converts the name to UTF-8, so
  // it cannot split a character.
  if (Result.size() > 31) Result.resize(31);
  return Result.empty() ? "Report" : Result;
}

[[noreturn]] void XlsxFailure(const std::string& FileName, lxw_error Error) {
  throw cairn::Exception(ReportNotWrittenText(FileName, lxw_strerror(Error)));
}

}  // namespace

// Built on the first call and kept until the program ends, which lets ReportFileType return
// references into it. The first entry, PDF, is its answer for a kind not listed.
const std::vector<TReportFileType>& ReportFileTypes() {
  static const std::vector<TReportFileType> Types = {
      {rfPDF, "PDF file", "pdf"},
      {rfRTF, "Rich text file (RTF)", "rtf"},
      {rfXLSX, "Excel spreadsheet", "xlsx"},
      {rfArchive, "Report archive", "raf"},
  };
  return Types;
}

const TReportFileType& ReportFileType(TReportFileKind Kind) {
  for (const TReportFileType& Type : ReportFileTypes())
    if (Type.Kind == Kind) return Type;
  return ReportFileTypes().front();
}

TReportFileKind ReportFileKindOf(const std::string& FileName) {
  // extension() keeps the dot, hence the dot put before each listed one: "Sales.XLSX" gives
  // ".XLSX" and matches; a name without an extension gives "" and ends as PDF.
  const std::string Extension = std::filesystem::path(FileName).extension().string();
  for (const TReportFileType& Type : ReportFileTypes())
    if (cairn::CompareTextNoCase(Extension, std::string(".") + Type.Extension) == 0)
      return Type.Kind;
  return rfPDF;
}

std::string ReportNotWrittenText(const std::string& FileName, const std::string& Reason) {
  return "The report cannot be written to " + FileName + ": " + Reason;
}

void WriteReportFileWhole(const std::string& FileName,
                          const std::function<void(const std::string& Staged)>& Write) {
  const std::filesystem::path Target(FileName);
  const std::filesystem::path Folder =
      Target.has_parent_path() ? Target.parent_path() : std::filesystem::path(".");
  // Staging in the target's own folder keeps the rename within one file system. For "out/May.pdf"
  // the pattern is "out/.May.pdf.XXXXXX", whose X's mkstemp replaces in place.
  std::string Staged = (Folder / ("." + Target.filename().string() + ".XXXXXX")).string();
  const int Handle = ::mkstemp(Staged.data());
  if (Handle < 0) throw cairn::Exception(ReportNotWrittenText(FileName, std::strerror(errno)));
  // The finished file gets the permissions a new file of the user gets, not mkstemp's.
  const mode_t Mask = ::umask(0);
  ::umask(Mask);
  ::fchmod(Handle, 0666 & ~Mask);
  ::close(Handle);
  // Set only after the rename, so an exception from Write or a failed rename removes the staged
  // file on the way out.
  bool Done = false;
  cairn::TScopeExit Remove([&] {
    if (!Done) ::unlink(Staged.c_str());
  });
  // Write opens the file by name and must have closed it on return, since the rename follows at
  // once.
  Write(Staged);
  std::error_code Error;
  std::filesystem::rename(Staged, Target, Error);
  if (Error) throw cairn::Exception(ReportNotWrittenText(FileName, Error.message()));
  Done = true;
}

std::string ReportRtf(const TReportDocument& Document) {
  const TReportDocumentInfo& Info = Document.Info;
  TRtfTables Tables(Info.RTFDefaultFont.empty() ? "Arial" : Info.RTFDefaultFont);
  std::string Body;
  for (size_t P = 0; P < Document.Pages.size(); ++P) {
    // The break comes before each page but the first, so no empty page trails the last.
    if (P > 0) Body += "{\\pard\\plain\\page\\par}\r\n";
    for (const TReportItem& Item : Document.Pages[P].Items) {
      switch (Item.Kind) {
        case riText:
          Body += TextFrame(Item, Item.Lines, Tables);
          break;
        case riRichText:
          Body += TextFrame(Item, RichLines(Item), Tables);
          break;
        case riImage:
          if (Item.Image) Body += PictureFrame(Item);
          break;
        default:
          // Lines, shapes and bar codes are drawings, which the readers of RTF draw each their
          // own way: the text is what the file carries.
          break;
      }
    }
  }
  const TReportPageSetup& Page = Document.Page;
  std::string Head = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033\r\n";
  // The tables are complete only now that the body has been built.
  Head += Tables.Text();
  Head += "{\\*\\generator " + RtfText(Info.RTFApplication) + ";}\r\n";
  Head += "{\\info{\\title " + RtfText(Info.RTFTitle) + "}{\\author " + RtfText(Info.RTFAuthor) +
          "}}\r\n";
  Head += "\\paperw" + std::to_string(Twips(Page.PageWidth())) + "\\paperh" +
          std::to_string(Twips(Page.PageHeight())) + (Page.Landscape ? "\\landscape" : "") +
          "\\margl" + std::to_string(Twips(Page.MarginLeft)) + "\\margr" +
          std::to_string(Twips(Page.MarginRight)) + "\\margt" +
          std::to_string(Twips(Page.MarginTop)) + "\\margb" +
          std::to_string(Twips(Page.MarginBottom)) + "\r\n";
  return Head + Body + "}\r\n";
}

void WriteReportRtf(const TReportDocument& Document, const std::string& FileName) {
  const std::string Text = ReportRtf(Document);
  WriteReportFileWhole(FileName, [&](const std::string& Staged) {
    std::ofstream Out(Staged, std::ios::binary | std::ios::trunc);
    Out.write(Text.data(), std::streamsize(Text.size()));
    // Closing flushes the rest of the text, so the check comes after it: a full disk may show only
    // here.
    Out.close();
    if (!Out) throw cairn::Exception(ReportNotWrittenText(FileName, std::strerror(errno)));
  });
}

void WriteReportXlsx(const TReportDocument& Document, const std::string& FileName) {
  WriteReportFileWhole(FileName, [&](const std::string& Staged) {
    lxw_workbook* Workbook = workbook_new(Staged.c_str());
    if (!Workbook) throw cairn::Exception(ReportNotWrittenText(FileName, std::strerror(errno)));
    bool Closed = false;
    // Closing is also what frees the workbook, so it is needed after an error too. This guard runs
    // before the one that removes the staged file.
    cairn::TScopeExit Close([&] {
      if (!Closed) workbook_close(Workbook);
    });
    const TReportDocumentInfo& Info = Document.Info;
    // The properties take plain pointers, so these strings must live until they are set.
    const std::string Title = cairn::AnsiToUtf8(Info.XLSTitle);
    const std::string Subject = cairn::AnsiToUtf8(Info.XLSSubject);
    const std::string Author = cairn::AnsiToUtf8(Info.XLSAuthor);
    const std::string Company = cairn::AnsiToUtf8(Info.XLSApplication);
    lxw_doc_properties Properties{};
    Properties.title = const_cast<char*>(Title.c_str());
    Properties.subject = const_cast<char*>(Subject.c_str());
    Properties.author = const_cast<char*>(Author.c_str());
    if (lxw_error Error = workbook_set_properties(Workbook, &Properties))
      XlsxFailure(FileName, Error);
    // The writing program's name: the workbook's own application entry is the library's.
    if (!Company.empty())
      workbook_set_custom_property_string(Workbook, "Application", Company.c_str());
    const std::string Name = cairn::AnsiToUtf8(SheetName(Info.XLSWorksheet));
    lxw_worksheet* Sheet = workbook_add_worksheet(Workbook, Name.c_str());
    if (!Sheet) throw cairn::Exception(ReportNotWrittenText(FileName, "the worksheet is refused"));
    lxw_format* Bold = workbook_add_format(Workbook);
    format_set_bold(Bold);
    // Dates are stored as day numbers and look like dates only through their format: 45292.5 shows
    // as 01/01/2024 12:00.
    lxw_format* Date = workbook_add_format(Workbook);
    format_set_num_format(Date, "mm/dd/yyyy");
    lxw_format* DateTime = workbook_add_format(Workbook);
    format_set_num_format(DateTime, "mm/dd/yyyy hh:mm");
    lxw_format* Time = workbook_add_format(Workbook);
    format_set_num_format(Time, "hh:mm:ss");
    std::vector<size_t> Widths;
    // Widths are in characters, from 8 to 60, with 2 to spare: a length of 3 leaves 8, 20 gives 22
    // and 100 gives 60.
    const auto Widen = [&](size_t Column, size_t Length) {
      if (Widths.size() <= Column) Widths.resize(Column + 1, 8);
      Widths[Column] = std::max(Widths[Column], std::min<size_t>(Length + 2, 60));
    };
    const auto Check = [&](lxw_error Error) {
      if (Error) XlsxFailure(FileName, Error);
    };
    if (!Document.Rows.empty()) {
      for (size_t C = 0; C < Document.Columns.size(); ++C) {
        const std::string Text = cairn::AnsiToUtf8(Document.Columns[C]);
        Check(worksheet_write_string(Sheet, 0, lxw_col_t(C), Text.c_str(), Bold));
        Widen(C, Document.Columns[C].size());
      }
      // Row 0 holds the captions, so record R goes to row R + 1, and the loop stops at the sheet's
      // last row.
      for (size_t R = 0; R < Document.Rows.size() && R + 1 < LXW_ROW_MAX; ++R) {
        const lxw_row_t Row = lxw_row_t(R + 1);
        const std::vector<TReportCell>& Cells = Document.Rows[R].Cells;
        for (size_t C = 0; C < Cells.size() && C < LXW_COL_MAX; ++C) {
          const TReportCell& Cell = Cells[C];
          const lxw_col_t Column = lxw_col_t(C);
          switch (Cell.Kind) {
            // A null leaves its cell empty instead of writing 0 or an empty text.
            case rvNull:
              break;
            case rvNumber:
            case rvBoolean:
              Check(worksheet_write_number(Sheet, Row, Column, Cell.Number, nullptr));
              break;
            case rvDate:
              Check(worksheet_write_number(Sheet, Row, Column, Cell.Number, Date));
              break;
            case rvDateTime:
              Check(worksheet_write_number(Sheet, Row, Column, Cell.Number, DateTime));
              break;
            case rvTime:
              Check(worksheet_write_number(Sheet, Row, Column, Cell.Number, Time));
              break;
            default: {
              const std::string Text = cairn::AnsiToUtf8(Cell.Text);
              Check(worksheet_write_string(Sheet, Row, Column, Text.c_str(), nullptr));
              break;
            }
          }
          // Measured by the cell's text for numbers and dates too, in engine characters, not UTF-8
          // bytes.
          Widen(C, Cell.Text.size());
        }
      }
    } else {
      // A report without detail rows: its texts, a row each, page by page.
      lxw_row_t Row = 0;
      for (const TReportPage& Page : Document.Pages)
        for (const TReportItem& Item : Page.Items)
          if (Item.Kind == riText)
            for (const std::string& Line : Item.Lines) {
              // An empty line takes no row, because Row advances only when a text is written.
              if (Line.empty() || Row >= LXW_ROW_MAX) continue;
              const std::string Text = cairn::AnsiToUtf8(Line);
              Check(worksheet_write_string(Sheet, Row++, 0, Text.c_str(), nullptr));
              Widen(0, Line.size());
            }
    }
    for (size_t C = 0; C < Widths.size(); ++C)
      worksheet_set_column(Sheet, lxw_col_t(C), lxw_col_t(C), double(Widths[C]), nullptr);
    // Set before the call, since workbook_close frees the workbook even when it fails; the guard
    // must not close it again.
    Closed = true;
    if (lxw_error Error = workbook_close(Workbook)) XlsxFailure(FileName, Error);
  });
}

}  // namespace bv

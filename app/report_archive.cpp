/*
 * Saves a finished report document as a zip archive and loads it again. The archive holds a format
 * member with kind and version, one JSON text for the document, and the pictures as numbered
 * members. Writing numbers the shared pictures first, builds the JSON tree with those numbers, and
 * adds the members inside a staged file write. Reading checks the format, then loads the pictures
 * before the pages, because items name them by index. The writing and reading helpers form pairs
 * that must agree on keys, array order and enum numbers.
 */
#include "app/report_archive.h"

#include <zip.h>

#include <map>
#include <nlohmann/json.hpp>

#include "app/report_export.h"
#include "engine/support/codepage.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

using Json = nlohmann::json;

// Both member names belong to the file format: with another name here, ReadReportArchive would
// refuse the archives already written.
constexpr const char* FormatMember = "format";
constexpr const char* DocumentMember = "document.json";

std::string Utf8(std::string_view Ansi) {
  // JSON text has to be UTF-8, and dump() throws on invalid bytes, so report texts are converted
  // on the way out and turned back by Ansi.
  return cairn::AnsiToUtf8(Ansi);
}

std::string Ansi(const Json& Value) {
  // get throws when the value is not a string; ReadReportArchive turns that into a refusal of the
  // file.
  return cairn::Utf8ToAnsi(Value.get<std::string>());
}

Json FontJson(const TReportFont& Font) {
  return {{"name", Utf8(Font.Name)}, {"size", Font.Size},           {"bold", Font.Bold},
          {"italic", Font.Italic},   {"underline", Font.Underline}, {"strikeOut", Font.StrikeOut},
          {"color", Font.Color}};
}

TReportFont FontOf(const Json& Object) {
  TReportFont Font;
  // at() throws on a missing key, so a font must carry every key that FontJson writes.
  Font.Name = Ansi(Object.at("name"));
  Font.Size = Object.at("size").get<double>();
  Font.Bold = Object.at("bold").get<bool>();
  Font.Italic = Object.at("italic").get<bool>();
  Font.Underline = Object.at("underline").get<bool>();
  Font.StrikeOut = Object.at("strikeOut").get<bool>();
  Font.Color = Object.at("color").get<uint32_t>();
  return Font;
}

Json ItemJson(const TReportItem& Item, const std::map<const void*, size_t>& Pictures) {
  // The kind is stored as its enum number, as are alignment, shape and cell kind below. Reordering
  // those enums would change the meaning of existing archives.
  Json Object = {{"kind", int(Item.Kind)}, {"x", Item.Left},      {"y", Item.Top},
                 {"w", Item.Width},        {"h", Item.Height}};
  switch (Item.Kind) {
    case riText:
    case riRichText: {
      Json Lines = Json::array();
      for (const std::string& Line : Item.Lines) Lines.push_back(Utf8(Line));
      Object["lines"] = std::move(Lines);
      Object["font"] = FontJson(Item.Font);
      Object["align"] = int(Item.Alignment);
      Object["lineHeight"] = Item.LineHeight;
      Object["border"] = Item.Border;
      // An absent key means no background. Colour 0 is a value of its own and is written.
      if (Item.Background) Object["background"] = *Item.Background;
      break;
    }
    case riLine:
    case riShape:
      Object["pen"] = Item.PenWidth;
      Object["penColor"] = Item.PenColor;
      Object["shape"] = int(Item.Shape);
      if (Item.Fill) Object["fill"] = *Item.Fill;
      if (Item.Background) Object["background"] = *Item.Background;
      break;
    case riImage:
      // at() relies on the map holding this picture: WriteReportArchive fills it from the same
      // items before the first call. An image item without a picture gets no key.
      if (Item.Image) Object["picture"] = Pictures.at(Item.Image.get());
      Object["keepAspect"] = Item.KeepAspect;
      break;
    case riBars: {
      Json Bars = Json::array();
      // Each bar becomes an array of four numbers, left, top, width and height, which ItemOf reads
      // back by position.
      for (const TReportBar& Bar : Item.Bars)
        Bars.push_back({Bar.Left, Bar.Top, Bar.Width, Bar.Height});
      Object["bars"] = std::move(Bars);
      if (Item.Background) Object["background"] = *Item.Background;
      break;
    }
  }
  return Object;
}

TReportItem ItemOf(const Json& Object,
                   const std::vector<std::shared_ptr<const std::vector<uint8_t>>>& Pictures) {
  TReportItem Item;
  const int Kind = Object.at("kind").get<int>();
  // The number is tested before the cast, so that no value outside the enum reaches the switch.
  // The test counts on riText being the first kind and riBars the last.
  if (Kind < riText || Kind > riBars) throw std::runtime_error("unknown item kind");
  Item.Kind = TReportItemKind(Kind);
  Item.Left = Object.at("x").get<double>();
  Item.Top = Object.at("y").get<double>();
  Item.Width = Object.at("w").get<double>();
  Item.Height = Object.at("h").get<double>();
  // On a const Json, operator[] needs the key to exist, so contains is asked first.
  if (Object.contains("background")) Item.Background = Object["background"].get<uint32_t>();
  switch (Item.Kind) {
    case riText:
    case riRichText: {
      for (const Json& Line : Object.at("lines")) Item.Lines.push_back(Ansi(Line));
      Item.Font = FontOf(Object.at("font"));
      const int Align = Object.at("align").get<int>();
      if (Align < raLeft || Align > raRight) throw std::runtime_error("unknown alignment");
      Item.Alignment = TReportAlignment(Align);
      Item.LineHeight = Object.at("lineHeight").get<double>();
      Item.Border = Object.at("border").get<double>();
      break;
    }
    case riLine:
    case riShape: {
      Item.PenWidth = Object.at("pen").get<double>();
      Item.PenColor = Object.at("penColor").get<uint32_t>();
      const int Shape = Object.at("shape").get<int>();
      if (Shape < rsRectangle || Shape > rsEllipse) throw std::runtime_error("unknown shape");
      Item.Shape = TReportShape(Shape);
      if (Object.contains("fill")) Item.Fill = Object["fill"].get<uint32_t>();
      break;
    }
    case riImage:
      if (Object.contains("picture")) {
        const size_t Index = Object["picture"].get<size_t>();
        // With three pictures, 0 to 2 pass. A negative number turns into a huge size_t and fails
        // the same test. Items with the same index share one buffer again, as they did when
        // written.
        if (Index >= Pictures.size()) throw std::runtime_error("a picture is missing");
        Item.Image = Pictures[Index];
      }
      Item.KeepAspect = Object.at("keepAspect").get<bool>();
      break;
    case riBars:
      for (const Json& Bar : Object.at("bars"))
        Item.Bars.push_back({Bar.at(0).get<double>(), Bar.at(1).get<double>(),
                             Bar.at(2).get<double>(), Bar.at(3).get<double>()});
      break;
  }
  return Item;
}

Json InfoJson(const TReportDocumentInfo& Info) {
  return {{"pdfAuthor", Utf8(Info.PDFAuthor)},
          {"pdfTitle", Utf8(Info.PDFTitle)},
          {"rtfApplication", Utf8(Info.RTFApplication)},
          {"rtfAuthor", Utf8(Info.RTFAuthor)},
          {"rtfTitle", Utf8(Info.RTFTitle)},
          {"rtfDefaultFont", Utf8(Info.RTFDefaultFont)},
          {"xlsApplication", Utf8(Info.XLSApplication)},
          {"xlsAuthor", Utf8(Info.XLSAuthor)},
          {"xlsSubject", Utf8(Info.XLSSubject)},
          {"xlsWorksheet", Utf8(Info.XLSWorksheet)},
          {"xlsTitle", Utf8(Info.XLSTitle)}};
}

TReportDocumentInfo InfoOf(const Json& Object) {
  TReportDocumentInfo Info;
  // Pairs each key with the field it fills, so one loop reads them all. A new field needs an entry
  // here and in InfoJson, and archives without its key would then be refused.
  const std::pair<const char*, std::string*> Keys[] = {
      {"pdfAuthor", &Info.PDFAuthor},       {"pdfTitle", &Info.PDFTitle},
      {"rtfApplication", &Info.RTFApplication}, {"rtfAuthor", &Info.RTFAuthor},
      {"rtfTitle", &Info.RTFTitle},         {"rtfDefaultFont", &Info.RTFDefaultFont},
      {"xlsApplication", &Info.XLSApplication}, {"xlsAuthor", &Info.XLSAuthor},
      {"xlsSubject", &Info.XLSSubject},     {"xlsWorksheet", &Info.XLSWorksheet},
      {"xlsTitle", &Info.XLSTitle}};
  for (const auto& [Key, Value] : Keys) *Value = Ansi(Object.at(Key));
  return Info;
}

Json PageJson(const TReportPageSetup& Page) {
  return {{"printer", Utf8(Page.PrinterName)},
          {"bin", Utf8(Page.BinName)},
          {"paper", Utf8(Page.PaperName)},
          {"width", Page.PaperWidth},
          {"height", Page.PaperHeight},
          {"landscape", Page.Landscape},
          {"margins", {Page.MarginLeft, Page.MarginTop, Page.MarginRight, Page.MarginBottom}}};
}

TReportPageSetup PageOf(const Json& Object) {
  TReportPageSetup Page;
  Page.PrinterName = Ansi(Object.at("printer"));
  Page.BinName = Ansi(Object.at("bin"));
  Page.PaperName = Ansi(Object.at("paper"));
  Page.PaperWidth = Object.at("width").get<double>();
  Page.PaperHeight = Object.at("height").get<double>();
  // Width and height must lie strictly between 0 and 10000; both end values are refused.
  if (!(Page.PaperWidth > 0 && Page.PaperWidth < 10000 && Page.PaperHeight > 0 &&
        Page.PaperHeight < 10000))
    throw std::runtime_error("the paper size is not sound");
  Page.Landscape = Object.at("landscape").get<bool>();
  // The array has no names in it: the order left, top, right, bottom must match PageJson.
  const Json& Margins = Object.at("margins");
  Page.MarginLeft = Margins.at(0).get<double>();
  Page.MarginTop = Margins.at(1).get<double>();
  Page.MarginRight = Margins.at(2).get<double>();
  Page.MarginBottom = Margins.at(3).get<double>();
  return Page;
}

// The writer numbers from 0 without gaps, and the reader counts up until a number is not found.
std::string PictureMember(size_t Index) {
  return "pictures/" + std::to_string(Index);
}

// Being noreturn, it lets callers go on as if the checked condition held. The reason is passed
// without a full stop, which is added here.
[[noreturn]] void Refuse(const std::string& FileName, const std::string& Reason) {
  throw EReportArchiveError("The file " + FileName + " cannot be shown: " + Reason + ".");
}

// A member's bytes; nullopt when the archive has no member of that name. A member that cannot
// be read whole (a checksum that does not match) is a damaged file.
std::optional<std::string> ArchiveMember(zip_t* Archive, const std::string& Name,
                                         const std::string& FileName) {
  zip_stat_t Stat;
  zip_stat_init(&Stat);
  if (zip_stat(Archive, Name.c_str(), 0, &Stat) != 0) return std::nullopt;
  // The size may be used only when libzip flags it as valid. The limit is tested before the string
  // is allocated, so a huge stated size does not lead to a huge allocation.
  if (!(Stat.valid & ZIP_STAT_SIZE) || Stat.size > MaximumArchiveMember)
    Refuse(FileName, "it is damaged or too large");
  zip_file_t* File = zip_fopen(Archive, Name.c_str(), 0);
  if (!File) Refuse(FileName, "it is damaged");
  cairn::TScopeExit Close([File] { zip_fclose(File); });
  std::string Data(size_t(Stat.size), '\0');
  zip_uint64_t Read = 0;
  // zip_fread may deliver less than asked for, hence the loop. A 0 here means that the data ended
  // before the stated size, a negative number that reading failed.
  while (Read < Stat.size) {
    const zip_int64_t Got = zip_fread(File, Data.data() + Read, Stat.size - Read);
    if (Got <= 0) Refuse(FileName, "it is damaged");
    Read += zip_uint64_t(Got);
  }
  // The checksum is checked once the end is read.
  char Extra;
  // Only 0 is accepted: 1 would mean that the member goes on past its stated size, and -1 that
  // reading failed.
  if (zip_fread(File, &Extra, 1) != 0) Refuse(FileName, "it is damaged");
  return Data;
}

}  // namespace

void WriteReportArchive(const TReportDocument& Document, const std::string& FileName) {
  // Keyed by the address of the picture data, so a picture shared by several items is stored once.
  // Items using A, B, A get the numbers 0, 1, 0, and two picture members are written.
  std::map<const void*, size_t> Pictures;
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> PictureData;
  for (const TReportPage& Page : Document.Pages)
    for (const TReportItem& Item : Page.Items)
      if (Item.Kind == riImage && Item.Image && !Pictures.count(Item.Image.get())) {
        // The size before push_back is the index the picture is about to get.
        Pictures[Item.Image.get()] = PictureData.size();
        PictureData.push_back(Item.Image);
      }
  Json Pages = Json::array();
  for (const TReportPage& Page : Document.Pages) {
    Json Items = Json::array();
    for (const TReportItem& Item : Page.Items) Items.push_back(ItemJson(Item, Pictures));
    Pages.push_back({{"items", std::move(Items)}});
  }
  Json Outline = Json::array();
  for (const TReportOutlineEntry& Entry : Document.Outline)
    Outline.push_back({Entry.Level, Utf8(Entry.Text), Entry.Page});
  Json Columns = Json::array();
  for (const std::string& Column : Document.Columns) Columns.push_back(Utf8(Column));
  Json Rows = Json::array();
  for (const TReportDataRow& Row : Document.Rows) {
    Json Cells = Json::array();
    // Number and text are both written whatever the kind, so the reader needs no case for each
    // kind.
    for (const TReportCell& Cell : Row.Cells)
      Cells.push_back({int(Cell.Kind), Cell.Number, Utf8(Cell.Text)});
    Rows.push_back({{"page", Row.Page}, {"cells", std::move(Cells)}});
  }
  const Json Whole = {{"documentName", Utf8(Document.DocumentName)},
                      {"page", PageJson(Document.Page)},
                      {"info", InfoJson(Document.Info)},
                      {"outline", std::move(Outline)},
                      {"columns", std::move(Columns)},
                      {"rows", std::move(Rows)},
                      {"pages", std::move(Pages)}};
  const std::string Format =
      std::string(ReportArchiveFormat) + "\n" + std::to_string(ReportArchiveVersion) + "\n";
  const std::string Text = Whole.dump();
  // The archive is built under the staged name, while the error texts name FileName, the file that
  // was asked for.
  WriteReportFileWhole(FileName, [&](const std::string& Staged) {
    int Error = 0;
    zip_t* Archive = zip_open(Staged.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
    if (!Archive) {
      zip_error_t Reason;
      zip_error_init_with_code(&Reason, Error);
      const std::string Message = zip_error_strerror(&Reason);
      zip_error_fini(&Reason);
      throw cairn::Exception(ReportNotWrittenText(FileName, Message));
    }
    bool Closed = false;
    // A successful zip_close frees the handle, so it must not be discarded after that. After a
    // failed close or an exception it still exists and is released here.
    cairn::TScopeExit Discard([&] {
      if (!Closed) zip_discard(Archive);
    });
    const auto Add = [&](const std::string& Name, const void* Data, size_t Size) {
      // With 0 as the last argument libzip neither copies nor frees the bytes, and it reads them
      // only in zip_close. Format, Text and PictureData must therefore live until then, which is
      // why they are declared outside this callback.
      zip_source_t* Source = zip_source_buffer(Archive, Data, Size, 0);
      if (!Source || zip_file_add(Archive, Name.c_str(), Source, ZIP_FL_OVERWRITE) < 0) {
        // zip_file_add takes over the source only when it succeeds, so after a failure it is still
        // ours to free.
        if (Source) zip_source_free(Source);
        throw cairn::Exception(ReportNotWrittenText(FileName, zip_strerror(Archive)));
      }
    };
    Add(FormatMember, Format.data(), Format.size());
    Add(DocumentMember, Text.data(), Text.size());
    for (size_t I = 0; I < PictureData.size(); ++I)
      Add(PictureMember(I), PictureData[I]->data(), PictureData[I]->size());
    // The members are written out here, so a full disk, for example, shows up at this call and not
    // in Add.
    if (zip_close(Archive) != 0)
      throw cairn::Exception(ReportNotWrittenText(FileName, zip_strerror(Archive)));
    Closed = true;
  });
}

TReportDocument ReadReportArchive(const std::string& FileName) {
  int Error = 0;
  zip_t* Archive = zip_open(FileName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &Error);
  if (!Archive) {
    // A file that is absent or cannot be opened or read is reported with libzip's own message;
    // other codes get the general text below.
    if (Error == ZIP_ER_NOENT || Error == ZIP_ER_OPEN || Error == ZIP_ER_READ) {
      zip_error_t Reason;
      zip_error_init_with_code(&Reason, Error);
      const std::string Message = zip_error_strerror(&Reason);
      zip_error_fini(&Reason);
      Refuse(FileName, Message);
    }
    Refuse(FileName, "it is not a report archive, or it is damaged");
  }
  // Nothing was changed, so the archive is discarded, not closed with a write. The guard also
  // covers each refusal below.
  cairn::TScopeExit Close([Archive] { zip_discard(Archive); });
  const std::optional<std::string> Format = ArchiveMember(Archive, FormatMember, FileName);
  const std::string Kind = std::string(ReportArchiveFormat) + "\n";
  // The line feed belongs to the compared text, so a longer format name with the same beginning
  // does not match.
  if (!Format || !Format->starts_with(Kind)) Refuse(FileName, "it is not a report archive");
  int Version = 0;
  try {
    // stoi stops at the line feed after the digits. It throws when there is no number or when it
    // does not fit an int.
    Version = std::stoi(Format->substr(Kind.size()));
  } catch (const std::exception&) {
    Refuse(FileName, "it is damaged");
  }
  // An equal or lower version goes on to the same reading code, so a change of the format must
  // raise the version or stay readable here.
  if (Version > ReportArchiveVersion)
    Refuse(FileName, "it was written by a later version of the program");
  const std::optional<std::string> Text = ArchiveMember(Archive, DocumentMember, FileName);
  if (!Text) Refuse(FileName, "it is damaged (its pages are missing)");
  TReportDocument Document;
  try {
    const Json Whole = Json::parse(*Text);
    Document.DocumentName = Ansi(Whole.at("documentName"));
    Document.Page = PageOf(Whole.at("page"));
    Document.Info = InfoOf(Whole.at("info"));
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> Pictures;
    // No count of pictures is stored; the first missing number ends the loop. With members 0, 1
    // and 3, two pictures are loaded, and an item naming picture 2 makes the file refused.
    for (size_t I = 0;; ++I) {
      const std::optional<std::string> Data = ArchiveMember(Archive, PictureMember(I), FileName);
      if (!Data) break;
      Pictures.push_back(std::make_shared<const std::vector<uint8_t>>(Data->begin(), Data->end()));
    }
    for (const Json& Page : Whole.at("pages")) {
      TReportPage& Read = Document.Pages.emplace_back();
      for (const Json& Item : Page.at("items")) Read.Items.push_back(ItemOf(Item, Pictures));
    }
    // Tests against the pages already loaded, so the outline and the rows must be read after them.
    // With three pages, 0 to 2 pass; with none, any outline entry or row is refused.
    const auto PageIndex = [&](const Json& Value) {
      const int32_t Page = Value.get<int32_t>();
      if (Page < 0 || size_t(Page) >= Document.Pages.size())
        throw std::runtime_error("a page number is out of range");
      return Page;
    };
    for (const Json& Entry : Whole.at("outline"))
      Document.Outline.push_back(
          {Entry.at(0).get<int32_t>(), Ansi(Entry.at(1)), PageIndex(Entry.at(2))});
    for (const Json& Column : Whole.at("columns")) Document.Columns.push_back(Ansi(Column));
    for (const Json& Row : Whole.at("rows")) {
      TReportDataRow& Read = Document.Rows.emplace_back();
      Read.Page = PageIndex(Row.at("page"));
      for (const Json& Cell : Row.at("cells")) {
        const int Kind = Cell.at(0).get<int>();
        // As for the item kinds, the test counts on rvNull being the first value kind and rvBytes
        // the last.
        if (Kind < rvNull || Kind > rvBytes) throw std::runtime_error("unknown value kind");
        Read.Cells.push_back({TReportValueKind(Kind), Cell.at(1).get<double>(), Ansi(Cell.at(2))});
      }
    }
  } catch (const EReportArchiveError&) {
    // A picture member refused by ArchiveMember already has its full message, which goes on
    // unchanged.
    throw;
  } catch (const std::exception&) {
    // Bad JSON, missing keys, wrong types and the range errors thrown above all end in this one
    // message; their own texts are not shown.
    Refuse(FileName, "it is damaged");
  }
  return Document;
}

}  // namespace bv

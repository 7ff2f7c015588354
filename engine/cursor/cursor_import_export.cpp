// Import and export of delimited text files: the rows of a file appended to the table, and the
// records visible through the cursor written to a file, both over a list of field definitions
// that says which columns, in which order.
//
// The file format: values separated by a one-character delimiter, lines ended by CR LF (the last
// line of an imported file may lack it), an optional first line of field names, NULL as an empty
// value. Strings are exported in double quotes with inner double quotes doubled; every other type
// unquoted in the engine's text forms, dates and times by the caller's formats, numbers with the
// caller's decimal separator. BLOBs are neither exported nor imported. An import also reads what
// other programs write: lines ended by LF or CR alone, quoted values holding line ends, and a
// file that starts with the UTF-8 byte-order mark, whose text is UTF-8 then.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/progress_rule.h"
#include "engine/cursor/read_access.h"
#include "engine/expr/expr_values.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/codepage.h"
#include "engine/support/conversions.h"
#include "engine/support/import_parser.h"
#include "engine/support/scope_exit.h"

namespace cairn {

namespace {

// The file is read and written in blocks of this size.
constexpr std::size_t TextBlockSize = 65536;
// The output is written out before it would grow beyond this.
constexpr std::size_t MaxPendingOutput = 65535;
// A value is converted from at most this many characters, and to a text of at most as many.
constexpr std::size_t MaxValueLength = 512;
constexpr std::size_t ValueBufferSize = MaxValueLength + 1;

const char* const ImportContext = "import data";

// Characters that cannot separate fields: they end lines or values, or quote them.
bool IsInvalidDelimiter(char Delimiter) {
  return Delimiter == '\0' || Delimiter == '\r' || Delimiter == '\n' || Delimiter == '\'' ||
         Delimiter == '"';
}

std::string BufferText(std::span<const uint8_t> Buffer) {
  const auto end = std::find(Buffer.begin(), Buffer.end(), uint8_t{0});
  return std::string(Buffer.begin(), end);
}

// The value range of the integer types a text may be stored in.
bool IntegerFits(uint8_t DataType, int64_t Value) {
  switch (DataType) {
    case dtSmallInt:
      return Value >= std::numeric_limits<int16_t>::min() &&
             Value <= std::numeric_limits<int16_t>::max();
    case dtWord:
      return Value >= 0 && Value <= std::numeric_limits<uint16_t>::max();
    case dtInteger:
      return Value >= std::numeric_limits<int32_t>::min() &&
             Value <= std::numeric_limits<int32_t>::max();
    default:
      return true;
  }
}

// The stored value of Text for Field in Value (at least the field's data size); false when the
// text is no value of the field's type, or one the field cannot hold.
bool TextToFieldValue(const TCairnFieldDefinition& Field, std::string_view Text,
                      std::string_view DateFormat, std::string_view TimeFormat, char DecSeparator,
                      std::vector<uint8_t>& Value) {
  Value.assign(std::max<std::size_t>(ValueBufferSize, Field.DataSize + 1u), 0);
  std::copy(Text.begin(), Text.end(), Value.begin());
  switch (Field.DataType) {
    case dtString:
      return true;
    case dtDate:
    case dtTime:
    case dtTimestamp:
      return FormattedTextToDateTimeValue(Value, Field.DataType, DateFormat, TimeFormat);
    case dtFloat:
    case dtDecimal:
      return TextToNumberValue(Value, Field.DataType, Field.Decimals, DecSeparator);
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt: {
      // Read at full width and checked against the field's range: a value never loses its high
      // bits on the way in.
      if (!ConvertFieldData(dtString, static_cast<int32_t>(Text.size() + 1), 0, Value, 0, 8,
                            dtLargeInt))
        return false;
      const int64_t number = static_cast<int64_t>(GetU64LE(Value, 0));
      if (!IntegerFits(Field.DataType, number)) return false;
      std::fill(Value.begin(), Value.end(), uint8_t{0});
      PutU64LE(Value, 0, static_cast<uint64_t>(number));
      return true;
    }
    default:
      return ConvertFieldData(dtString, static_cast<int32_t>(Text.size() + 1), 0, Value,
                              Field.Decimals, Field.DataSize, Field.DataType);
  }
}

// The text of a stored value as an exported line holds it; false when it does not convert.
bool FieldValueToText(const TCairnFieldDefinition& Field, std::vector<uint8_t>& Value,
                      std::string_view DateFormat, std::string_view TimeFormat, char DecSeparator,
                      std::string& Text) {
  switch (Field.DataType) {
    case dtString: {
      const std::string value = BufferText(Value);
      Text = "\"";
      for (char c : value) {
        if (c == '"') Text += '"';
        Text += c;
      }
      Text += '"';
      return true;
    }
    case dtDate:
    case dtTime:
    case dtTimestamp:
      if (!DateTimeValueToFormattedText(Value, Field.DataType, DateFormat, TimeFormat))
        return false;
      break;
    case dtFloat:
    case dtDecimal:
      if (!NumberValueToText(Value, Field.DataType, DecSeparator)) return false;
      break;
    default:
      if (!ConvertFieldData(Field.DataType, Field.DataSize, Field.Decimals, Value, 0,
                            static_cast<int32_t>(ValueBufferSize), dtString))
        return false;
      break;
  }
  Text = BufferText(Value);
  return true;
}

// The import's file, read block by block into a text that ends with a zero byte. A file that
// starts with the UTF-8 byte-order mark is UTF-8 text: each block is turned into the engine's
// text, a character cut by the block's end waiting for the next.
class TImportSource {
 public:
  TImportSource(TCairnEngineFile& File) : FFile(File), FSize(File.GetSize()) {}

  // Keeps the text from Keep on at the start and fills the rest of the block from the file.
  void Refill(std::size_t Keep) {
    FText.erase(0, std::min(Keep, FText.size()));
    // A byte of UTF-8 gives at most one character: the room in bytes bounds the text.
    const std::size_t room = TextBlockSize - std::min(FText.size(), TextBlockSize);
    const auto wanted = static_cast<std::size_t>(std::min<int64_t>(FSize - FRead, room));
    std::string bytes(wanted, '\0');
    const int64_t got = FFile.ReadAt(
        FRead, std::span(reinterpret_cast<uint8_t*>(bytes.data()), wanted), true, false);
    bytes.resize(static_cast<std::size_t>(got));
    if (FRead == 0 && bytes.starts_with(ByteOrderMark)) {
      FUtf8 = true;
      bytes.erase(0, ByteOrderMark.size());
    }
    FRead += got;
    // A file that shrank while being read ends here.
    if (got < static_cast<int64_t>(wanted)) FSize = FRead;
    if (!FUtf8) {
      FText += bytes;
      return;
    }
    FPending += bytes;
    const std::size_t whole = AllRead() ? FPending.size() : WholeCharacters(FPending);
    FText += Utf8ToAnsi(std::string_view(FPending).substr(0, whole));
    FPending.erase(0, whole);
  }
  std::string_view Text() const { return FText; }
  bool AllRead() const { return FRead >= FSize; }
  int64_t BytesRead() const { return FRead; }
  int64_t Size() const { return FSize; }

 private:
  static constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

  // The length of the bytes' longest start that ends with a whole character.
  static std::size_t WholeCharacters(std::string_view Bytes) {
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, Bytes.size()); ++back) {
      const auto lead = static_cast<uint8_t>(Bytes[Bytes.size() - back]);
      if ((lead & 0xC0) == 0x80) continue;  // a continuation byte
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      return length > back ? Bytes.size() - back : Bytes.size();
    }
    return Bytes.size();
  }

  TCairnEngineFile& FFile;
  int64_t FSize;
  int64_t FRead = 0;
  bool FUtf8 = false;
  std::string FPending;  // UTF-8 bytes of a character the block cut
  std::string FText;
};

}  // namespace

std::vector<TCairnFieldDefinition> TCairnCursor::FieldDefinitionsForNames(
    std::span<const std::string> Names, bool SkipUnknown) {
  OpenTableManager();
  std::vector<TCairnFieldDefinition> definitions;
  if (Names.empty()) {
    for (int32_t i = 1; i <= FFieldCount; ++i) definitions.push_back(*GetFieldDefinitionByPos(i));
    return definitions;
  }
  for (const std::string& name : Names) {
    if (SkipUnknown && !FieldExists(name))
      definitions.emplace_back();
    else
      definitions.push_back(*GetFieldDefinitionByName(name));
  }
  return definitions;
}

// ---- Import

int32_t TCairnCursor::ImportTable(std::string_view FileToImport, char Delimiter,
                                  std::vector<TCairnFieldDefinition>& FieldDefinitions,
                                  std::string_view DateFormat, std::string_view TimeFormat,
                                  char DecSeparator, bool ReadHeaders, bool SendProgress) {
  BuildUnbuiltIndexes();
  OpenTableManager();
  if (IsRemote()) {
    RemoteImportExport(REQUEST_IMPORTTABLE, FileToImport, Delimiter, FieldDefinitions, DateFormat,
                       TimeFormat, DecSeparator, ReadHeaders, SendProgress);
    return 0;
  }
  CheckNotReadOnly();
  TEventsAskedScope asked(*this, SendProgress, false, false);
  TCairnProgressRule progress(ProgressPercent(), ProgressHandler());

  TCairnImportParser parser(this, [this](uint16_t Code, const TCairnErrorContext& Context) {
    Session().Engine().RaiseError(Code, Context);
  });
  parser.SetFieldDelimiter(Delimiter);
  parser.SetErrorCode(CAIRN_IMPORTERROR);
  parser.SetErrorTableName(ProperTableName());
  parser.SetErrorDBName(ProperDatabaseName());
  parser.SetErrorContext(ImportContext);
  // The definitions a header line gives last only as long as the import.
  if (ReadHeaders) FieldDefinitions.clear();
  TScopeExit forgetHeaders([&] {
    if (ReadHeaders) FieldDefinitions.clear();
  });
  if (FieldDefinitions.empty() && !ReadHeaders) parser.InvalidError("No fields specified");
  if (IsInvalidDelimiter(Delimiter)) parser.InvalidError("Invalid field delimiter");

  TCairnEngineFile file(this, &Session().Engine());
  file.SetFileName(FileToImport);
  file.SetReadOnly(true);
  file.SetExclusive(true);
  file.OpenFile();
  TImportSource source(file);
  source.Refill(0);
  // A block that does not end the file cuts its last record off: the record is read again from
  // its start once the file has filled the block behind it.
  parser.SetOpenEnded(!source.AllRead());
  parser.SetExpression(source.Text());
  progress.Advance(source.BytesRead(), source.Size());

  std::vector<uint8_t> record(FRecordSize, 0);
  std::vector<uint8_t> value;
  InitRecord(record);
  int32_t appended = 0;
  std::size_t column = 0;
  bool lineHasContent = false;
  bool headerLine = ReadHeaders;
  // Where the record being read starts in the block, and its line.
  std::size_t recordStart = 0;
  int32_t recordLine = 1;
  // Records appended before a failure stay, and the cursor sees them.
  TScopeExit refresh([this] {
    try {
      ForceRefresh();
    } catch (...) {
      // The import's own error is the one to report.
    }
  });

  auto endLine = [&] {
    if (lineHasContent) {
      if (headerLine) {
        const bool anyField = std::any_of(FieldDefinitions.begin(), FieldDefinitions.end(),
                                          [](const auto& D) { return !D.FieldName.empty(); });
        if (!anyField) parser.InvalidError("No fields specified");
        headerLine = false;
      } else {
        AppendRecord(record, false);
        ++appended;
      }
    }
    InitRecord(record);
    column = 0;
    lineHasContent = false;
  };
  // The record from its start again, with more of the file behind it; false at the file's end.
  auto readOn = [&] {
    if (source.AllRead()) return false;
    const std::size_t had = source.Text().size() - recordStart;
    source.Refill(recordStart);
    // A record longer than a block never ends in one.
    if (source.Text().size() <= had && !source.AllRead()) parser.InvalidError("Line too long");
    parser.SetOpenEnded(!source.AllRead());
    parser.SetExpression(source.Text(), recordLine);
    progress.Advance(source.BytesRead(), source.Size());
    recordStart = 0;
    InitRecord(record);
    column = 0;
    lineHasContent = false;
    return true;
  };

  for (;;) {
    const uint8_t token = parser.NextToken();
    if (token == itEndOfText) {
      // Only the end of the file ends the text: a zero byte does not.
      if (parser.TextSize() < source.Text().size())
        parser.InvalidError("Invalid expression " + parser.TokenLiteralString() + " found ");
      if (readOn()) continue;
      endLine();
      if (headerLine) parser.InvalidError("No fields specified");
      break;
    }
    if (token == uint8_t(Delimiter) && source.Text()[parser.TokenPtr()] == Delimiter) {
      ++column;
      lineHasContent = true;
      continue;
    }
    // A line ends with CR LF, with LF alone as files made on this system do, or with CR alone.
    if (token == itCR || token == itLF) {
      if (token == itCR) {
        // Its LF may be the next block's first character.
        if (parser.ScanPtr() >= parser.TextSize() && readOn()) continue;
        if (source.Text().substr(parser.ScanPtr(), 1) == "\n") parser.NextToken();
      }
      // A fault of the line ends is reported at its line end.
      endLine();
      parser.IncLine();
      recordStart = parser.ScanPtr();
      recordLine = parser.CurLine();
      continue;
    }

    // A value.
    lineHasContent = true;
    const std::string text = parser.TokenAsString().substr(0, MaxValueLength);
    if (headerLine) {
      // The slot of the column, so that an empty name leaves its column out.
      if (column >= FFieldCount) parser.InvalidError("Invalid number of fields");
      if (FieldDefinitions.size() <= column) FieldDefinitions.resize(column + 1);
      FieldDefinitions[column] = *GetFieldDefinitionByName(text);
      continue;
    }
    if (column >= FieldDefinitions.size()) parser.InvalidError("Invalid number of fields");
    const TCairnFieldDefinition& listed = FieldDefinitions[column];
    if (listed.FieldName.empty()) continue;
    const TCairnFieldDefinition& field = *GetFieldDefinitionByName(listed.FieldName);
    if (field.DataType == dtBlob || field.ExpressionField) continue;
    if (text.empty()) {
      PutField(field.FieldNum, record, std::nullopt);
      continue;
    }
    if (!TextToFieldValue(field, text, DateFormat, TimeFormat, DecSeparator, value))
      parser.InvalidError("Invalid expression " + text + " found ");
    PutField(field.FieldNum, record, std::span<const uint8_t>(value));
  }
  file.CloseFile();
  refresh.Dismiss();
  ForceRefresh();
  progress.Finish();
  return appended;
}

// ---- Export

int32_t TCairnCursor::ExportTable(std::string_view ExportToFile, char Delimiter,
                                  std::span<const TCairnFieldDefinition> FieldDefinitions,
                                  std::string_view DateFormat, std::string_view TimeFormat,
                                  char DecSeparator, bool WriteHeaders, bool SendProgress) {
  BuildUnbuiltIndexes();
  OpenTableManager();
  if (IsRemote()) {
    RemoteImportExport(REQUEST_EXPORTTABLE, ExportToFile, Delimiter, FieldDefinitions, DateFormat,
                       TimeFormat, DecSeparator, WriteHeaders, SendProgress);
    return 0;
  }
  if (FieldDefinitions.empty())
    RaiseCursorError(CAIRN_EXPORTERROR, {}, "No fields specified for export data");
  if (IsInvalidDelimiter(Delimiter))
    RaiseCursorError(CAIRN_EXPORTERROR, {}, "Invalid field delimiter");
  // The cursor's own definitions of the listed fields: 9985 for a name it does not have.
  std::vector<const TCairnFieldDefinition*> fields;
  for (const TCairnFieldDefinition& listed : FieldDefinitions)
    fields.push_back(GetFieldDefinitionByName(listed.FieldName));

  TEventsAskedScope asked(*this, SendProgress, false, false);
  TCairnProgressRule progress(ProgressPercent(), ProgressHandler());
  TCairnEngineFile file(this, &Session().Engine());
  file.SetFileName(ExportToFile);
  file.SetExclusive(true);
  file.CreateFile();

  std::string output;
  output.reserve(TextBlockSize + 1);
  auto writeOut = [&] {
    file.Write(std::span(reinterpret_cast<const uint8_t*>(output.data()), output.size()));
    output.clear();
  };
  auto put = [&](std::string_view Text) {
    if (output.size() + Text.size() > MaxPendingOutput) writeOut();
    output += Text;
  };
  const std::string delimiter(1, Delimiter);

  if (WriteHeaders) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      put(fields[i]->FieldName);
      put(i + 1 < fields.size() ? std::string_view(delimiter) : std::string_view("\r\n"));
    }
  }

  TCairnReadScope lock([this] { ReadLockTable(); }, [this] { ReadUnlockTable(); });
  std::vector<uint8_t> record(FRecordSize, 0);
  std::vector<uint8_t> value;
  std::string text;
  const int32_t total = RecordCount();
  int32_t written = 0;
  SetToBegin();
  while (GetNextRecord(record) == 0) {
    if (GetRecordStatus(record) == RecordStatusDeleted) continue;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const TCairnFieldDefinition& field = *fields[i];
      text.clear();
      if (field.DataType != dtBlob) {
        value.assign(std::max<std::size_t>(ValueBufferSize, field.DataSize + 1u), 0);
        bool blank = true;
        GetField(field.FieldNum, record, value, blank);
        if (!blank && !FieldValueToText(field, value, DateFormat, TimeFormat, DecSeparator, text))
          RaiseCursorError(CAIRN_EXPORTERROR, field.FieldName, "Error exporting data value");
      }
      put(text);
      put(i + 1 < fields.size() ? std::string_view(delimiter) : std::string_view("\r\n"));
    }
    ++written;
    progress.Advance(written, total);
  }
  writeOut();
  file.CloseFile();
  progress.Finish();
  return written;
}

void TCairnCursor::RemoteImportExport(uint16_t RequestCode, std::string_view FileName,
                                      char Delimiter,
                                      std::span<const TCairnFieldDefinition> FieldDefinitions,
                                      std::string_view DateFormat, std::string_view TimeFormat,
                                      char DecSeparator, bool Headers, bool SendProgress) {
  RemoteRequest(
      RequestCode, rrNotRepeatable,
      [&](TCairnRequestBuilder& R) {
        PackPosition(R);
        R.PackString(FileName);
        R.PackByte(static_cast<uint8_t>(Delimiter));
        R.PackUInt16(static_cast<uint16_t>(FieldDefinitions.size()));
        std::array<uint8_t, FieldDefinitionSize> bytes{};
        for (const TCairnFieldDefinition& definition : FieldDefinitions) {
          definition.WriteTo(bytes, fiComplete);
          R.Pack(bytes);
        }
        R.PackString(DateFormat);
        R.PackString(TimeFormat);
        R.PackByte(static_cast<uint8_t>(DecSeparator));
        R.PackBoolean(Headers);
        R.PackBoolean(SendProgress);
      },
      [&](TCairnReplyReader& R) { UnpackCursorInfo(R); });
}

}  // namespace cairn

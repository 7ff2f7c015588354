// Delimited text as the table import reads it: the tokenizer alone over the text, then the whole
// import of the text as a file into a table of the sample fields with a locale, with or without a
// header line. The first input byte picks the delimiter, the header flag, the decimal separator
// and whether the table's cursor is closed and opened again before the import.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/support/import_parser.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_tables.h"

using namespace cairn;
using namespace cairn::fuzz;

namespace {

constexpr char Delimiters[] = {',', ';', '\t', ' ', '|', '\'', '\r', 'a'};

// A bad value, a bad line, a header naming no field, or a duplicate key of the primary index.
const std::vector<uint16_t>& ImportCodes() {
  static const std::vector<uint16_t> codes = {CAIRN_IMPORTERROR, CAIRN_OUTOFRANGE, CAIRN_KEYVIOL};
  return codes;
}

TCairnCursor& ImportCursor() {
  static TCairnCursor* cursor = [] {
    TFuzzEngine& fuzz = TFuzzEngine::Get();
    MakeSampleTable(*fuzz.Memory, "Imported", false, 0, 1024, SampleLocale);
    auto* opened = new TCairnCursor(*fuzz.Memory);
    opened->SetTableName("Imported");
    opened->SetExclusive(true);
    opened->OpenCursor();
    return opened;
  }();
  return *cursor;
}

[[noreturn]] void Broken(const char* What) {
  std::fprintf(stderr, "fuzz finding: tokenizer %s\n", What);
  std::abort();
}

// Every token until the end of the text: positions stay inside the text and each token moves on.
void Tokenize(std::string_view Text, char Delimiter) {
  TCairnImportParser parser(nullptr);
  parser.SetFieldDelimiter(Delimiter);
  parser.SetErrorCode(CAIRN_IMPORTERROR);
  parser.SetErrorContext("import data");
  parser.SetExpression(Text);
  for (std::size_t step = 0; step <= Text.size() + 1; ++step) {
    const std::size_t before = parser.ScanPtr();
    const uint8_t token = parser.NextToken();
    if (parser.TokenPtr() > parser.ScanPtr() || parser.ScanPtr() > Text.size())
      Broken("left the text");
    if (token == itEndOfText) return;
    if (parser.ScanPtr() <= before) Broken("did not move on");
    if (parser.CurColumn() < 1) Broken("gave a column before the line");
    if (parser.TokenAsString().size() > parser.TokenLiteralString().size())
      Broken("made a value longer than its text");
    if (token == itLF) parser.IncLine();
  }
  Broken("never reached the end of the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const uint8_t options = Data[0];
  const std::string_view text(reinterpret_cast<const char*>(Data + 1), Size - 1);
  const char delimiter = Delimiters[options & 7];
  Guarded(ImportCodes(), [&] { Tokenize(text, delimiter); });

  static const std::string file = ScratchDirectory() + "import.txt";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  TCairnCursor& cursor = ImportCursor();
  const bool headers = (options & 8) != 0;
  if ((options & 32) != 0) {
    cursor.CloseCursor();
    cursor.OpenCursor();
  }
  std::vector<TCairnFieldDefinition> fields;
  if (!headers) fields = cursor.FieldDefinitionsForNames({}, false);
  Guarded(ImportCodes(), [&] {
    cursor.ImportTable(file, delimiter, fields, "yyyy-mm-dd", "hh:mm:ss",
                       (options & 16) != 0 ? ',' : '.', headers, false);
  });
  // The table stays small from one input to the next.
  static int32_t runs = 0;
  if (++runs % 64 == 0) cursor.EmptyTable();
  return 0;
}

// Loading a table stream from arbitrary bytes: the first part of the input is the load mode, the
// second the stream. It is loaded into an in-memory table of the sample fields with a locale
// (which a stream of other fields may not match), by a cursor that the mode's StreamReopen bit
// closes and opens again first, and the table is read back and emptied for the next run. Damage
// must give the stream's load error or the table's own refusals, never anything else.

#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/table_stream.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_tables.h"

using namespace cairn;
using namespace cairn::fuzz;

namespace {

const std::vector<uint16_t>& StreamCodes() {
  // A stream field the table lacks, a value the table refuses (key, constraint, required) and a
  // change to a record that is not there are answers, as is any damage found in a BLOB value.
  static const std::vector<uint16_t> codes = DamageCodesAnd(
      {CAIRN_LOADSTREAMERROR, CAIRN_OUTOFRANGE, CAIRN_KEYVIOL, CAIRN_MINVALERR, CAIRN_MAXVALERR,
       CAIRN_REQDERR, CAIRN_KEYORRECDELETED, CAIRN_INVALIDBLOBOFFSET, CAIRN_INVALIDBLOBLEN});
  return codes;
}

TCairnCursor& Target(TFuzzEngine& Fuzz) {
  static TCairnCursor* cursor = [&] {
    MakeSampleTable(*Fuzz.Memory, "StreamTarget", true, 0, 1024, SampleLocale);
    auto* made = new TCairnCursor(*Fuzz.Memory);
    made->SetTableName("StreamTarget");
    made->SetExclusive(true);
    made->OpenCursor();
    return made;
  }();
  return *cursor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzEngine& fuzz = TFuzzEngine::Get();
  TCairnCursor& cursor = Target(fuzz);
  const auto parts = SplitParts({Data, Size}, 2);
  const uint8_t flags = parts[0].empty() ? 0 : parts[0][0];
  const uint8_t mode =
      parts[0].empty() ? smRecords : static_cast<uint8_t>((flags & ~StreamReopen) % 3);
  if ((flags & StreamReopen) != 0) {
    cursor.CloseCursor();
    cursor.OpenCursor();
  }
  Guarded(StreamCodes(), [&] { cursor.LoadFromStream(parts[1], mode, false, false); });
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.SetToBegin();
  int32_t loaded = 0;
  while (cursor.GetNextRecord(record) == 0) ++loaded;
  if (loaded != cursor.RecordCount()) Finding("record count after a load", 0, "");
  cursor.EmptyTable();
  return 0;
}

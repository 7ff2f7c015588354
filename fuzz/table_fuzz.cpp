// Opening a table from arbitrary bytes: one input holds the data, index and BLOB files of an
// in-memory table. The table is opened and every record is read in physical order and along each
// index, forwards and backwards, with every field value, BLOB value and the full-text parameters.

#include <algorithm>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/index_key.h"
#include "fuzz/fuzz_support.h"

using namespace cairn;
using namespace cairn::fuzz;

namespace {

// Enough to walk a damaged table without the run ever hanging on it.
constexpr int32_t MaxSteps = 300;

const std::vector<uint16_t>& TableCodes() {
  // A missing or empty file is found as such; a record found gone under a read answers 8708.
  static const std::vector<uint16_t> codes =
      DamageCodesAnd({CAIRN_OSENOENT, CAIRN_KEYORRECDELETED, CAIRN_INVALIDBLOBOFFSET,
                      CAIRN_INVALIDBLOBHANDLE, CAIRN_OPENBLOBLIMIT, CAIRN_INVALIDPASSWORD,
                      CAIRN_NOTSUFFTABLERIGHTS, CAIRN_CANNOTLOADLDDRV});
  return codes;
}

void ReadRecord(TCairnCursor& Cursor, std::vector<uint8_t>& Record, bool Blobs) {
  // Made once: zeroing a megabyte for every value would be most of the run's time.
  static std::vector<uint8_t> value(8192), bytes(1 << 20);
  for (int32_t field = 1; field <= Cursor.FieldCount(); ++field) {
    const TCairnFieldDefinition* definition = Cursor.GetFieldDefinitionByPos(field);
    if (definition == nullptr) continue;
    Guarded(TableCodes(), [&] {
      bool blank = true;
      Cursor.GetField(field, Record, value, blank);
      if (!Blobs || definition->DataType != dtBlob || blank) return;
      int32_t size = 0;
      Cursor.OpenBlob(field, Record, 1, false, false, size);
      uint32_t got = 0;
      Cursor.GetBlob(field, Record, 0,
                     std::span(bytes).first(static_cast<size_t>(std::clamp(size, 0, 1 << 20))),
                     got);
      Cursor.FreeBlob(field, Record);
    });
  }
}

// The BLOB values are read on one walk only: each index walk meets the same records.
void Walk(TCairnCursor& Cursor, uint8_t Position, bool Blobs) {
  std::vector<uint8_t> record(Cursor.RecordSize());
  if (!Guarded(TableCodes(), [&] { Cursor.SetIndexPos(Position); })) return;
  Guarded(TableCodes(), [&] {
    Cursor.SetToBegin();
    for (int32_t step = 0; step < MaxSteps && Cursor.GetNextRecord(record) == 0; ++step)
      ReadRecord(Cursor, record, Blobs);
  });
  Guarded(TableCodes(), [&] {
    Cursor.SetToEnd();
    for (int32_t step = 0; step < MaxSteps / 10 && Cursor.GetPriorRecord(record) == 0; ++step) {
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzEngine& fuzz = TFuzzEngine::Get();
  const auto parts = SplitParts({Data, Size}, 3);
  const std::string names[] = {fuzz.Memory->TableFileName("Fuzz", fuzz.Engine.DataExtension()),
                               fuzz.Memory->TableFileName("Fuzz", fuzz.Engine.IndexExtension()),
                               fuzz.Memory->TableFileName("Fuzz", fuzz.Engine.BlobExtension())};
  for (int i = 0; i < 3; ++i) PutMemoryFile(fuzz.Engine, names[i], parts[static_cast<size_t>(i)]);
  {
    TCairnCursor cursor(*fuzz.Memory);
    cursor.SetTableName("Fuzz");
    if (Guarded(TableCodes(), [&] { cursor.OpenCursor(); })) {
      Guarded(TableCodes(), [&] { cursor.GetTextIndexParams(); });
      Walk(cursor, PhysicalOrderPos, true);
      const int32_t indexes = cursor.TableManager()->IndexCount();
      for (int32_t position = 0; position <= std::min(indexes, 30); ++position)
        Walk(cursor, static_cast<uint8_t>(position), false);
    }
    Guarded(TableCodes(), [&] { cursor.CloseCursor(); });
  }
  for (const std::string& name : names) DropMemoryFile(fuzz.Engine, name);
  return 0;
}

// Filter expressions as TCairnCursor::AddFilter takes them: parsed, verified against the table's
// fields, optimised, then evaluated over every record in physical and in index order.

#include <string_view>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/index_key.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_tables.h"

using namespace cairn;
using namespace cairn::fuzz;

namespace {

const std::vector<uint16_t>& FilterCodes() {
  // Besides parse and type errors, an expression may meet a value it cannot compute.
  static const std::vector<uint16_t> codes = DamageCodesAnd({CAIRN_SQLEXEC});
  return codes;
}

TCairnCursor& FilterCursor() {
  static TCairnCursor* cursor = [] {
    TFuzzEngine& fuzz = TFuzzEngine::Get();
    MakeSampleTable(*fuzz.Memory, "Filtered", true);
    auto* opened = new TCairnCursor(*fuzz.Memory);
    opened->SetTableName("Filtered");
    opened->OpenCursor();
    return opened;
  }();
  return *cursor;
}

void Scan(TCairnCursor& Cursor, uint8_t Position) {
  std::vector<uint8_t> record(Cursor.RecordSize());
  Cursor.SetCurrentIndexPos(Position);
  Cursor.SetToBegin();
  for (int32_t step = 0; step < 100 && Cursor.GetNextRecord(record) == 0; ++step) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TCairnCursor& cursor = FilterCursor();
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  if (text.empty()) return 0;
  // The first byte picks the options a caller may give; the rest is the expression.
  const uint8_t options = Data[0];
  int32_t handle = 0;
  if (Guarded(FilterCodes(), [&] {
        cursor.AddFilter(text.substr(1), nullptr, false, {}, false, (options & 1) != 0,
                         (options & 2) != 0, (options & 4) != 0, handle);
      })) {
    Guarded(FilterCodes(), [&] {
      cursor.ActivateFilter(handle);
      Scan(cursor, PhysicalOrderPos);
      Scan(cursor, (options & 8) != 0 ? 1 : 0);
    });
    cursor.DropFilter(handle);
  }
  return 0;
}

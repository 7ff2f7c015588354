// The engine's small fixed records read from files and peers: a custom function's definition and
// a server log record. Any 260 or 416 bytes unpack, and what was unpacked packs back into bytes
// that unpack to the same record.

#include <array>
#include <cstring>

#include "engine/storage/custom_functions.h"
#include "engine/storage/server_services.h"
#include "fuzz/fuzz_support.h"

using namespace cairn;
using namespace cairn::fuzz;

namespace {

template <std::size_t N>
std::array<uint8_t, N> Record(const uint8_t* Data, size_t Size) {
  std::array<uint8_t, N> bytes{};
  std::memcpy(bytes.data(), Data, std::min(Size, N));
  return bytes;
}

bool SameDefinition(const TCairnFunctionDefinition& A, const TCairnFunctionDefinition& B) {
  if (A.FunctionName != B.FunctionName || A.ResultType != B.ResultType ||
      A.ResultSubType != B.ResultSubType || A.ParamCount != B.ParamCount)
    return false;
  for (std::size_t i = 0; i < A.ParamCount; ++i)
    if (A.ParamDefinitions[i].DataType != B.ParamDefinitions[i].DataType ||
        A.ParamDefinitions[i].SubType != B.ParamDefinitions[i].SubType)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const bool logRecord = (Data[0] & 1) != 0;
  ++Data;
  --Size;
  if (logRecord) {
    const auto bytes = Record<TCairnLogRecord::RecordSize>(Data, Size);
    const TCairnLogRecord record = TCairnLogRecord::Unpack(bytes);
    std::array<uint8_t, TCairnLogRecord::RecordSize> packed{};
    record.Pack(packed);
    const TCairnLogRecord again = TCairnLogRecord::Unpack(packed);
    // NaN never equals itself: compare the date's bytes instead.
    TCairnLogRecord left = record, right = again;
    if (std::memcmp(&left.DateTime, &right.DateTime, sizeof(double)) != 0)
      Finding("log record date changed in a round trip", 0, "");
    left.DateTime = right.DateTime = 0;
    if (!(left == right)) Finding("log record changed in a round trip", 0, "");
  } else {
    const auto bytes = Record<TCairnFunctionDefinition::RecordSize>(Data, Size);
    const TCairnFunctionDefinition definition = TCairnFunctionDefinition::Unpack(bytes);
    std::array<uint8_t, TCairnFunctionDefinition::RecordSize> packed{};
    definition.Pack(packed);
    if (!SameDefinition(definition, TCairnFunctionDefinition::Unpack(packed)))
      Finding("function definition changed in a round trip", 0, "");
  }
  return 0;
}

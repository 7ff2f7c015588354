// Unpacking packed expression trees, as a server unpacks the filters and statements a peer
// sends: any bytes give a tree or the malformed-message error, and a tree that was unpacked packs
// again into bytes that unpack to an equal tree.

#include <vector>

#include "engine/expr/expr_tree.h"
#include "fuzz/fuzz_support.h"

using namespace cairn;
using namespace cairn::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzEngine::Get();
  TCairnExprToken* raw = nullptr;
  int32_t used = 0;
  if (!Guarded(DamageCodes, [&] { used = UnpackExprTokens({Data, Size}, raw); })) {
    if (raw != nullptr) Finding("a refused tree was left behind", 0, "");
    return 0;
  }
  TCairnExprTree tree(raw);
  if (used < 0 || static_cast<size_t>(used) > Size) Finding("consumed past the input", 0, "");
  if (!tree) return 0;
  std::vector<uint8_t> packed;
  PackExprTokens(tree.get(), packed);
  TCairnExprToken* again = nullptr;
  UnpackExprTokens(packed, again);
  TCairnExprTree second(again);
  if (!ExprTokensEqual(tree.get(), second.get())) Finding("repacked tree differs", 0, "");
  return 0;
}

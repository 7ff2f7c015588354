// Filter evaluation per record: the parsed tree as written against its execution copy, where
// LIKE 'Sm%' is a two-character prefix comparison and the constants are already in the columns'
// types.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_verifier.h"
#include "engine/support/utils.h"

namespace {

using namespace cairn;

// One row of the in-memory table. The filter reads it only through the callback in RunFilter, so
// no engine record buffer is involved.
struct TRecord {
  std::string Name;
  int32_t Age;
};

// Names repeat every 6 rows and ages every 50, from 15 to 64. The even rows hold the names
// starting with Sm, so both halves of the filter see matches and misses.
std::vector<TRecord> MakeRecords() {
  const char* Names[] = {"Smith", "Jones", "Smythe", "Brown", "Smalley", "Taylor"};
  std::vector<TRecord> Records;
  for (int32_t I = 0; I < 1024; ++I) Records.push_back({Names[I % 6], 15 + I % 50});
  return Records;
}

// NextToken must load the first token before ParseExpression1 runs. The verifier then asks the
// lambda for each field's type, and any field other than Name is taken as a 4-byte integer.
TCairnExprTree ParseFilter(const char* Text) {
  TCairnExprParser Parser(nullptr);
  Parser.SetErrorCode(FilterErrorCode);
  Parser.SetErrorContext("filter expression");
  Parser.SetExpression(Text, 1, 1);
  Parser.NextToken();
  TCairnExprTree Tree(Parser.ParseExpression1(ParseOption(pmAllowExtPredicates)));
  TCairnExprVerifier Verifier;
  Verifier.SetErrorCode(FilterErrorCode);
  Verifier.SetOnVerifyField([](TCairnExprToken& Node) {
    const bool IsName = Node.FieldName() == "Name";
    Node.SetDataType(IsName ? dtString : dtInteger);
    Node.SetDataSize(IsName ? 31 : 4);
    return true;
  });
  Verifier.VerifyExpression(Tree.get(), true, true, false);
  return Tree;
}

void RunFilter(benchmark::State& State, bool Optimised) {
  const std::vector<TRecord> Records = MakeRecords();
  const TRecord* Current = nullptr;
  // Captures Current by reference, so one callback serves all rows. Current is null until the loop
  // sets it, so nothing may evaluate the tree before that.
  const TCairnFieldValueCallback Callback = [&](TCairnBaseObject*, std::span<const uint8_t>,
                                                TCairnExprToken& Node) {
    if (Node.FieldName() == "Name")
      Node.SetStringValue(Current->Name);
    else
      Node.SetInt32Value(Current->Age);
  };
  TCairnExprTree Source = ParseFilter("Name LIKE 'Sm%' AND Age > 10 + 10");
  // Both trees are built in either mode, before the timed loop, so the two benchmarks differ only
  // in the tree they evaluate.
  TCairnExprTree Copy(OptimizeExprTokens(Source.get(), 0, false, true, Callback, nullptr));
  TCairnExprToken* Tree = Optimised ? Copy.get() : Source.get();
  int64_t Matches = 0;
  for (auto _ : State) {
    for (const TRecord& Record : Records) {
      Current = &Record;
      EvaluateExprTokens(Tree, {}, 0, Callback, nullptr);
      // The result is left in the root node, so it has to be read before the next row overwrites
      // it.
      Matches += Tree->WordValue();
    }
  }
  benchmark::DoNotOptimize(Matches);
  State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(Records.size()));
}

void BM_FilterAsWritten(benchmark::State& State) {
  RunFilter(State, false);
}
void BM_FilterExecutionCopy(benchmark::State& State) {
  RunFilter(State, true);
}
BENCHMARK(BM_FilterAsWritten);
BENCHMARK(BM_FilterExecutionCopy);

}  // namespace

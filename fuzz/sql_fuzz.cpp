// SQL statement texts as the statement manager hands them to the query manager: any text parses
// or ends in the parse error (11949), never in another error or a crash, however it is broken.

#include <memory>
#include <string_view>
#include <vector>

#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "fuzz/fuzz_support.h"

using namespace cairn;
using namespace cairn::fuzz;

namespace {

// The statement side the query manager asks of: its parser and verifier, set up as the statement
// manager sets them, and the parameters it meets.
class TFuzzStatement : public TCairnQueryOwner {
 public:
  explicit TFuzzStatement(TCairnDatabaseManager& Database) : FDatabase(Database) {
    FQuery = std::make_unique<TCairnQueryManager>(*this);
    FParser = std::make_unique<TCairnExprParser>(FQuery.get());
    FParser->SetErrorCode(SQLParseErrorCode);
    FParser->SetErrorDBName("Memory");
    FParser->SetErrorContext("SQL statement");
    FParser->SetObjectContext(FQuery.get());
    FVerifier = std::make_unique<TCairnExprVerifier>(nullptr);
    FVerifier->SetErrorCode(SQLParseErrorCode);
    FVerifier->SetErrorDBName("Memory");
    FVerifier->SetErrorContext("SQL statement");
  }
  ~TFuzzStatement() { FQuery.reset(); }

  void Parse(std::string_view Text) {
    FParser->SetExpression(Text, 1, 1);
    FParser->NextToken();
    FQuery->ParseQuery(nullptr);
  }

  TCairnExprParser& ExpressionParser() override { return *FParser; }
  TCairnExprVerifier& ExpressionVerifier() override { return *FVerifier; }
  TCairnDatabaseManager* DatabaseManager() const override { return &FDatabase; }
  void AddConstantParameter(TCairnExprToken* Parameter) override {}
  bool IsServer() const override { return FServer; }
  void DoCheckRights(TCairnDatabaseManager*, TDatabaseRight) override {}
  bool FServer = false;

 private:
  TCairnDatabaseManager& FDatabase;
  std::unique_ptr<TCairnQueryManager> FQuery;
  std::unique_ptr<TCairnExprParser> FParser;
  std::unique_ptr<TCairnExprVerifier> FVerifier;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzEngine& fuzz = TFuzzEngine::Get();
  if (Size < 1) return 0;
  static const std::vector<uint16_t> codes = {SQLParseErrorCode};
  TFuzzStatement statement(*fuzz.Memory);
  // The first byte says whether the statement comes from a remote client of a server.
  statement.FServer = (Data[0] & 1) != 0;
  Guarded(codes, [&] { statement.Parse({reinterpret_cast<const char*>(Data) + 1, Size - 1}); });
  return 0;
}

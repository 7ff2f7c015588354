/*
 * Turns a function name and the text after it into an expression node, for built-in functions and
 * for those the application defines. ParseFunctionExpression looks the name up in the static table
 * first and then through FindCustomFunction, and hands the match to a TCallReader. The reader
 * builds one etFUNC node, picks the grammar by the entry's syntax kind and hangs the operands
 * under it in the order the table's syntax fixes. A half-read node stays owned by the reader, so a
 * raised syntax error frees it. The custom lookup hook is shared by the whole process and guarded
 * by a mutex.
 */
#include "engine/expr/function_catalogue.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "engine/support/utils.h"
#include "engine/storage/custom_functions.h"
#include "engine/storage/engine_manager.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_tree.h"

namespace cairn {

namespace {

// Built once on first use and never changed afterwards, so pointers to its entries stay valid for
// the life of the process. Aliases such as UCASE and UPPER are separate rows with the same
// operator. For TRIM and EXTRACT the operator is only a starting value, which ReadTrim and
// ReadExtract replace once they have read the keyword.
const std::vector<TCairnBuiltInFunction>& Catalogue() {
  static const std::vector<TCairnBuiltInFunction> Entries = {
      // aggregates
      {"SUM", eoSUM, fsAggregate},
      {"RUNSUM", eoRUNSUM, fsAggregate},
      {"AVG", eoAVG, fsAggregate},
      {"STDDEV", eoSTDDEV, fsAggregate},
      {"MIN", eoMIN, fsAggregate},
      {"MAX", eoMAX, fsAggregate},
      {"COUNT", eoCOUNT, fsCount},
      {"LIST", eoLIST, fsList},
      // strings
      {"UPPER", eoUPPER, fsOneArgument},
      {"UCASE", eoUPPER, fsOneArgument},
      {"LOWER", eoLOWER, fsOneArgument},
      {"LCASE", eoLOWER, fsOneArgument},
      {"LEFT", eoLEFT, fsStringFor},
      {"RIGHT", eoRIGHT, fsStringFor},
      {"REPEAT", eoREPEAT, fsStringFor},
      {"CONCAT", eoCONCAT, fsConcat},
      {"LENGTH", eoLENGTH, fsOneArgument},
      {"SUBSTRING", eoSUBSTRING, fsSubstring},
      {"REPLACE", eoREPLACE, fsReplace},
      {"POS", eoPOS, fsFindIn},
      {"POSITION", eoPOS, fsFindIn},
      {"OCCURS", eoOCCURS, fsFindIn},
      {"TRIM", eoTRIMBOTH, fsTrim},
      {"LTRIM", eoTRIMLEADING, fsBlankTrim},
      {"RTRIM", eoTRIMTRAILING, fsBlankTrim},
      {"ALLTRIM", eoTRIMBOTH, fsBlankTrim},
      // dates and times
      {"EXTRACT", eoEXTRACTYEAR, fsExtract},
      {"YEARSFROMMSECS", eoMSECSYEARS, fsOneArgument},
      {"DAYSFROMMSECS", eoMSECSDAYS, fsOneArgument},
      {"HOURSFROMMSECS", eoMSECSHOURS, fsOneArgument},
      {"MINSFROMMSECS", eoMSECSMINS, fsOneArgument},
      {"SECSFROMMSECS", eoMSECSSECS, fsOneArgument},
      {"MSECSFROMMSECS", eoMSECSMSECS, fsOneArgument},
      {"CURRENT_DATE", eoCURDATE, fsNoArguments},
      {"CURRENT_TIME", eoCURTIME, fsNoArguments},
      {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, fsNoArguments},
      {"CURRENT_GUID", eoCURGUID, fsNoArguments},
      // numbers
      {"ABS", eoABS, fsOneArgument},
      {"ROUND", eoROUND, fsRoundTo},
      {"TRUNCATE", eoTRUNCATE, fsRoundTo},
      {"TRUNC", eoTRUNCATE, fsRoundTo},
      {"MOD", eoMOD, fsCommaPair},
      {"ACOS", eoACOS, fsOneArgument},
      {"ASIN", eoASIN, fsOneArgument},
      {"ATAN", eoATAN, fsOneArgument},
      {"ATAN2", eoATAN2, fsCommaPair},
      {"CEILING", eoCEILING, fsOneArgument},
      {"CEIL", eoCEILING, fsOneArgument},
      {"COS", eoCOS, fsOneArgument},
      {"COT", eoCOT, fsOneArgument},
      {"DEGREES", eoDEGREES, fsOneArgument},
      {"EXP", eoEXP, fsOneArgument},
      {"FLOOR", eoFLOOR, fsOneArgument},
      {"LOG", eoLOG, fsOneArgument},
      {"LOG10", eoLOG10, fsOneArgument},
      {"PI", eoPI, fsNoArguments},
      {"POWER", eoPOWER, fsPower},
      {"RADIANS", eoRADIANS, fsOneArgument},
      {"RAND", eoRAND, fsRand},
      {"SIGN", eoSIGN, fsOneArgument},
      {"SIN", eoSIN, fsOneArgument},
      {"SQRT", eoSQRT, fsOneArgument},
      {"TAN", eoTAN, fsOneArgument},
      // conditions
      {"IF", eoIF, fsIf},
      {"IFNULL", eoIFNULL, fsIf},
      {"NULLIF", eoNULLIF, fsNullIf},
      {"COALESCE", eoCOALESCE, fsCoalesce},
      {"CASE", eoCASE, fsCase},
      // text search, identity, conversion
      {"TEXTSEARCH", eoTEXTSEARCH, fsTextSearch},
      {"TEXTOCCURS", eoTEXTOCCURS, fsTextSearch},
      {"LASTAUTOINC", eoLASTAUTOINC, fsTableName},
      {"IDENT_CURRENT", eoIDENTCURRENT, fsTableName},
      {"CAST", eoCAST, fsCast},
  };
  return Entries;
}

// Lock guards Lookup, which may be replaced by one thread while another is parsing.
struct TCustomFunctionHook {
  std::mutex Lock;
  TCairnCustomFunctionLookup Lookup;
};
// A function-local static is constructed on first call, so the hook also works when it is used
// during static initialization elsewhere.
TCustomFunctionHook& CustomFunctionHook() {
  static TCustomFunctionHook Hook;
  return Hook;
}

// Copies line and column from one tree onto a copy of the same shape (node copies do not carry
// positions, and errors at a CASE operand must point at the text).
void CopyPositions(const TCairnExprToken* From, TCairnExprToken* To) {
  // Ends the recursion at missing operands, which are null in both trees at a leaf.
  if (!From || !To) return;
  To->SetLine(From->Line());
  To->SetColumn(From->Column());
  CopyPositions(From->LeftExpToken(), To->LeftExpToken());
  CopyPositions(From->RightExpToken(), To->RightExpToken());
  // The smaller count keeps both index ranges valid should the argument lists ever differ in
  // length.
  const int32_t Count = std::min(From->ArgumentCount(), To->ArgumentCount());
  for (int32_t I = 0; I < Count; ++I)
    CopyPositions(From->GetArgumentExpToken(I), To->GetArgumentExpToken(I));
}

// Reads one call; the current token is the function name.
class TCallReader {
 public:
  // FArgs drops the permission for "*" before an operand is read; fsCount adds it back for its own
  // operand. Serves a single call, because the finished node is released to the caller.
  TCallReader(TCairnExprParser& Parser, TCairnParseOptions Options)
      : P(Parser), FOptions(Options), FArgs(WithoutParseOption(Options, pmAllowAllFields)) {}

  TCairnExprToken* ReadBuiltIn(const TCairnBuiltInFunction& Function);
  TCairnExprToken* ReadCustom(const TCairnCustomFunctionInfo& Info);

 private:
  TCairnExprParser& P;
  TCairnParseOptions FOptions;  // the caller's
  TCairnParseOptions FArgs;     // for arguments: "*" is only ever a first operand
  // Owns the node while its operands are being read; an error raised by the parser unwinds through
  // it and frees the node with the arguments added so far.
  TCairnExprTree FNode;

  // The node is made while the function name is still the current token; only then does NextToken
  // move on to what follows the name. Swapping the two would build the node from the wrong token.
  void StartNode(TCairnExprOperator Operator) {
    P.MarkSaveToken();
    FNode.reset(P.GetNewExpToken());
    FNode->SetTokenType(etFUNC);
    FNode->SetTokenOperator(Operator);
    P.NextToken();
  }
  // Makes a node that has no token of its own in the text, so the caller supplies the position
  // that errors will point at. The result has no owner yet: put it into a TCairnExprTree or pass
  // it to Add before anything else can raise.
  TCairnExprToken* NewNode(TCairnExprTokenType Kind, TCairnExprOperator Operator,
                           std::string_view Literal, int32_t Line, int32_t Column) {
    auto* Node = new TCairnExprToken;
    Node->SetTokenType(Kind);
    Node->SetTokenOperator(Operator);
    Node->SetTokenLiteral(Literal);
    Node->SetLine(Line);
    Node->SetColumn(Column);
    Node->SetSourceObject(P.ObjectContext());
    return Node;
  }
  void Add(TCairnExprToken* Argument) { Add(FNode.get(), Argument); }
  // Takes ownership of Argument. The release comes after the list has accepted the pointer;
  // releasing earlier would leak the node if the insertion threw.
  static void Add(TCairnExprToken* To, TCairnExprToken* Argument) {
    TCairnExprTree Owned(Argument);  // freed if the list cannot take it
    To->AddArgumentExpToken(Owned.get());
    Owned.release();
  }
  void Open() { P.ErrorIfNotSkipToken('('); }
  void Close() { P.ErrorIfNotSkipToken(')'); }
  // A keyword separator, which "," may replace.
  void Separator(std::string_view Keyword, std::string_view Named) {
    if (!OptionalSeparator(Keyword)) P.ExpectedExpressionError(Named, false);
  }
  // Accepts the keyword or a comma and consumes it, so LEFT(s FOR 3) and LEFT(s, 3) give the same
  // node. On false nothing is consumed, and the caller can go on to test for the closing
  // parenthesis.
  bool OptionalSeparator(std::string_view Keyword) {
    if (!P.CheckTokenSymbol(Keyword) && !P.CheckToken(',')) return false;
    P.NextToken();
    return true;
  }
  // Unlike OptionalSeparator this does not take a comma in place of the word; it too consumes
  // nothing when it answers false.
  bool Keyword(std::string_view Word) {
    if (!P.CheckTokenSymbol(Word)) return false;
    P.NextToken();
    return true;
  }
  TCairnExprToken* E1() { return P.ParseExpression1(FArgs); }
  TCairnExprToken* E5() { return P.ParseExpression5(FArgs); }
  TCairnExprToken* Primary() { return P.ParseExpression8(FArgs); }

  void ReadTrim();
  void ReadExtract();
  void ReadCase();
};

// Returns a node the caller owns. Apart from operators set by ReadTrim and ReadExtract, the
// operator comes from the table entry, and the switch decides only how the operands are written.
TCairnExprToken* TCallReader::ReadBuiltIn(const TCairnBuiltInFunction& Function) {
  const TCairnFunctionSyntax Syntax = Function.Syntax;
  // Tested before StartNode, so the function name is still the current token when the error is
  // raised.
  if ((Syntax == fsAggregate || Syntax == fsCount || Syntax == fsList) &&
      !HasParseOption(FOptions, pmAllowAggregates))
    P.InvalidExpressionError(false);
  StartNode(Function.Operator);
  switch (Syntax) {
    case fsOneArgument:
    case fsAggregate:
      Open();
      Add(E5());
      Close();
      break;
    case fsCount:
      Open();
      // COUNT gets "*" back even if the caller did not allow it, since the constructor removed it
      // from FArgs.
      Add(P.ParseExpression5(TCairnParseOptions(FArgs | ParseOption(pmAllowAllFields))));
      Close();
      break;
    case fsList:
      Open();
      Add(E5());
      // The node has one argument or two; no default separator is added here, so later code must
      // go by the argument count.
      if (P.SkipToken(',')) Add(E5());
      Close();
      break;
    case fsStringFor:
      Open();
      Add(E5());
      Separator("FOR", "FOR or ,");
      Add(E5());
      Close();
      break;
    case fsConcat:
      Open();
      Add(E5());
      Separator("WITH", "WITH or ,");
      Add(E5());
      Close();
      break;
    case fsSubstring:
      Open();
      Add(E5());
      Separator("FROM", "FROM or ,");
      Add(E5());
      // Without a length the node keeps two arguments, and nothing is filled in for the third.
      if (OptionalSeparator("FOR")) Add(E5());
      Close();
      break;
    case fsReplace:
      Open();
      // Arguments keep the written order, so the string searched is the last one: REPLACE('a' WITH
      // 'b' IN s) gives 'a', 'b', s.
      Add(E5());
      Separator("WITH", "WITH or ,");
      Add(E5());
      Separator("IN", "IN or ,");
      Add(E5());
      Close();
      break;
    case fsFindIn:
      Open();
      Add(E5());
      Separator("IN", "IN or ,");
      Add(E5());
      Close();
      break;
    case fsTrim:
      ReadTrim();
      break;
    case fsBlankTrim: {
      Open();
      // Gives the short forms the shape of the long one: LTRIM(s) becomes the node of TRIM(LEADING
      // ' ' FROM s), with the blank as argument 0 and s as argument 1. The blank borrows the
      // function name's position because it does not occur in the text.
      TCairnExprTree Blank(NewNode(etCONST, eoNOTDEFINED, " ", FNode->Line(), FNode->Column()));
      Blank->SetDataType(dtString);
      Blank->SetStringValue(" ");
      Add(Blank.release());
      Add(E5());
      Close();
      break;
    }
    case fsExtract:
      ReadExtract();
      break;
    case fsNoArguments:
      // PI and PI() are both accepted, but once the parenthesis is opened it must close at once,
      // so PI(1) is an error.
      if (P.SkipToken('(')) Close();
      break;
    case fsRoundTo:
      Open();
      Add(E5());
      if (OptionalSeparator("TO")) Add(Primary());
      Close();
      break;
    case fsCommaPair:
      Open();
      Add(E5());
      P.ErrorIfNotSkipToken(',');
      Add(E5());
      Close();
      break;
    case fsPower:
      Open();
      Add(E5());
      Separator("TO", "TO or ,");
      Add(E5());
      Close();
      break;
    case fsRand:
      // Reads RAND, RAND(), RAND(10) and RAND(RANGE 10). The answer of Keyword is ignored because
      // the last two mean the same; the first two leave the node without arguments.
      if (P.SkipToken('(')) {
        if (!P.CheckToken(')')) {
          Keyword("RANGE");
          Add(E5());
        }
        Close();
      }
      break;
    case fsIf: {
      // IF's operands are full conditions whatever the caller allows; IFNULL's are plain.
      const TCairnParseOptions Options =
          Function.Operator == eoIF
              ? TCairnParseOptions(FOptions | ParseOption(pmAllowExtPredicates))
              : FArgs;
      Open();
      Add(P.ParseExpression1(Options));
      Separator("THEN", "THEN or ,");
      Add(P.ParseExpression1(Options));
      Separator("ELSE", "ELSE or ,");
      Add(P.ParseExpression1(Options));
      Close();
      break;
    }
    case fsNullIf:
      Open();
      Add(E1());
      if (!P.SkipToken(',')) P.ExpectedExpressionError(",", false);
      Add(E1());
      Close();
      break;
    case fsCoalesce:
      Open();
      // One operand is enough; further ones are read for as long as a comma follows.
      Add(E1());
      while (P.SkipToken(',')) Add(E1());
      Close();
      break;
    case fsCase:
      ReadCase();
      break;
    case fsTextSearch:
      Open();
      Add(E5());
      Separator("IN", "IN or ,");
      Add(Primary());
      Close();
      break;
    case fsTableName:
      Open();
      Add(Primary());
      Close();
      break;
    case fsCast:
      Open();
      Add(E1());
      Separator("AS", "AS or ,");
      // The type is written onto the CAST node itself. The value has to be added first, because
      // the verifier expects a declared length and scale as arguments 1 and 2, behind it.
      P.ParseDataTypeExpression(FNode.get(), FArgs, false);
      Close();
      break;
  }
  return FNode.release();
}

// The side keyword is required, so TRIM(s) is an error here. It selects the operator and adds no
// argument: TRIM(TRAILING 'x' FROM s) becomes eoTRIMTRAILING with 'x' and s.
void TCallReader::ReadTrim() {
  Open();
  if (P.CheckTokenSymbol("LEADING"))
    FNode->SetTokenOperator(eoTRIMLEADING);
  else if (P.CheckTokenSymbol("TRAILING"))
    FNode->SetTokenOperator(eoTRIMTRAILING);
  else if (P.CheckTokenSymbol("BOTH"))
    FNode->SetTokenOperator(eoTRIMBOTH);
  else
    P.ExpectedExpressionError("LEADING, TRAILING, or BOTH", false);
  // The tests above only look at the keyword; this one step consumes it for the three cases alike.
  P.NextToken();
  Add(Primary());
  Separator("FROM", "FROM or ,");
  Add(E5());
  Close();
}

// The date part is stored in the operator and not as an argument: EXTRACT(MONTH FROM d) becomes
// eoEXTRACTMONTH with d as its only argument.
void TCallReader::ReadExtract() {
  static constexpr struct {
    const char* Part;
    TCairnExprOperator Operator;
  } Parts[] = {{"YEAR", eoEXTRACTYEAR},           {"MONTH", eoEXTRACTMONTH},
               {"WEEK", eoEXTRACTWEEK},           {"DAY", eoEXTRACTDAY},
               {"DAYOFWEEK", eoEXTRACTDAYOFWEEK}, {"DAYOFYEAR", eoEXTRACTDAYOFYEAR},
               {"HOUR", eoEXTRACTHOUR},           {"MINUTE", eoEXTRACTMINUTE},
               {"SECOND", eoEXTRACTSECOND},       {"MSECOND", eoEXTRACTMSECOND}};
  Open();
  bool Found = false;
  for (const auto& Part : Parts) {
    if (P.CheckTokenSymbol(Part.Part)) {
      FNode->SetTokenOperator(Part.Operator);
      Found = true;
      break;
    }
  }
  if (!Found)
    P.ExpectedExpressionError(
        "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND", false);
  P.NextToken();
  Separator("FROM", "FROM or ,");
  Add(E5());
  Close();
}

// Builds two parallel lists, conditions as argument 0 and results as argument 1. CASE x WHEN 1
// THEN 'a' WHEN 2 THEN 'b' END gives the conditions x = 1 and x = 2 and the results 'a', 'b' and
// NULL. There is thus one more result than conditions, and the last is the ELSE value. Without an
// operand the conditions are taken as written.
void TCallReader::ReadCase() {
  // The option and result nodes hang under the CASE node at once, so an error frees them too.
  TCairnExprToken* Options =
      NewNode(etFUNC, eoCASEOPTION, FNode->TokenLiteral(), FNode->Line(), FNode->Column());
  Add(Options);
  TCairnExprToken* Results =
      NewNode(etFUNC, eoCASERESULT, FNode->TokenLiteral(), FNode->Line(), FNode->Column());
  Add(Results);

  // The first condition takes the operand itself and each later one a copy, so that a "?" in the
  // operand stays the node the statement registered and its copies follow its value.
  TCairnExprTree Operand;
  const TCairnExprToken* Original = nullptr;
  if (!P.CheckTokenSymbol("WHEN")) Operand.reset(E1());
  // At least one WHEN is required, with or without an operand.
  if (!P.CheckTokenSymbol("WHEN")) P.ExpectedExpressionError("WHEN", false);
  // Remembered separately because Operand is emptied by the first condition, while later rounds
  // still need to know which form this is.
  const bool Simple = bool(Operand);
  while (Keyword("WHEN")) {
    if (Simple) {
      TCairnExprTree Condition(NewNode(etBINARY, eoEQ, "=", P.CurLine(), P.CurColumn()));
      Condition->SetDataType(dtBoolean);
      TCairnExprToken* Copy = nullptr;
      if (Operand) {
        Copy = Operand.release();
        // Only a borrowed pointer: the first condition owns the operand, and it stays alive under
        // the CASE node while later rounds copy from it.
        Original = Copy;
      } else {
        Copy = CopyExprTokens(Original);
        CopyPositions(Original, Copy);
        P.AddParameterCopies(Original, Copy);
      }
      Copy->SetUpperExpToken(Condition.get());
      Condition->SetLeftExpToken(Copy);
      Condition->SetRightExpToken(E1());
      Add(Options, Condition.release());
    } else {
      Add(Options, E1());
    }
    if (!Keyword("THEN")) P.ExpectedExpressionError("THEN", false);
    Add(Results, E1());
  }
  if (Keyword("ELSE")) {
    Add(Results, E1());
  } else {
    // A missing ELSE is stored as an explicit NULL constant, which keeps the results one longer
    // than the conditions. It takes the position of the current token, as it has no text of its
    // own.
    TCairnExprToken* Null = NewNode(etCONST, eoNOTDEFINED, "NULL", P.CurLine(), P.CurColumn());
    Null->SetIsNull(true);
    Add(Results, Null);
  }
  if (!Keyword("END")) P.ExpectedExpressionError("END", false);
}

// The result type and size come from the declaration and do not depend on the arguments. Argument
// types are not compared with the declared ones here.
TCairnExprToken* TCallReader::ReadCustom(const TCairnCustomFunctionInfo& Info) {
  StartNode(eoCUSTOMFUNC);
  // The engine keeps 64 parameter pairs per function; a definition claiming more is refused
  // rather than read past its end.
  if (Info.Params.size() > size_t(MaxCustomFunctionParams))
    P.GeneralError(FNode->Line(), FNode->Column(),
                   "Too many parameters for the function " + Info.FunctionName + ", at most " +
                       std::to_string(MaxCustomFunctionParams) + " are allowed");
  FNode->SetDataType(Info.ResultType);
  FNode->SetSubType(Info.ResultSubType);
  FNode->SetDataSize(MaxFieldSizeOfType(Info.ResultType, Info.ResultSubType));
  FNode->SetFunctionDefinition(Info.Definition);
  // The parentheses are required even for a function without parameters. The declared count drives
  // the loop: with two parameters, F(1) fails at the missing comma and F(1, 2, 3) fails at Close.
  Open();
  for (size_t I = 0; I < Info.Params.size(); ++I) {
    if (I > 0) P.ErrorIfNotSkipToken(',');
    TCairnExprToken* Argument = P.ParseExpression1(FArgs);
    Add(Argument);
  }
  Close();
  return FNode.release();
}

}  // namespace

const std::vector<TCairnBuiltInFunction>& BuiltInFunctions() {
  return Catalogue();
}

// Returns a pointer into the static table, which the caller must not free. Comparing the lengths
// first rules out prefixes, so LOG does not match LOG10.
const TCairnBuiltInFunction* FindBuiltInFunction(std::string_view Name) {
  for (const TCairnBuiltInFunction& Entry : Catalogue())
    if (Entry.Name.size() == Name.size() && CompareTextNoCase(Entry.Name, Name) == 0) return &Entry;
  return nullptr;
}

// Replaces the previous lookup for the whole process; an empty one brings back the engine
// manager's definitions.
void SetCustomFunctionLookup(TCairnCustomFunctionLookup Lookup) {
  TCustomFunctionHook& Hook = CustomFunctionHook();
  std::lock_guard<std::mutex> Guard(Hook.Lock);
  Hook.Lookup = std::move(Lookup);
}

std::optional<TCairnCustomFunctionInfo> FindCustomFunction(std::string_view FunctionName) {
  // The hook is copied under the lock and called after the lock is released. A slow lookup then
  // does not block other threads, and one that calls SetCustomFunctionLookup itself does not
  // deadlock.
  TCairnCustomFunctionLookup Lookup;
  {
    TCustomFunctionHook& Hook = CustomFunctionHook();
    std::lock_guard<std::mutex> Guard(Hook.Lock);
    Lookup = Hook.Lookup;
  }
  // An installed lookup has the final say: when it finds nothing, the engine manager is not asked.
  if (Lookup) return Lookup(FunctionName);
  // Without a lookup of its own the front end reads the definitions of the process-wide engine
  // manager, which the engine loads when it is initialized.
  const TCairnFunctionDefinition* Definition =
      GetEngineManager().CustomFunctions().GetFunctionDefinitionByName(FunctionName);
  if (!Definition) return std::nullopt;
  TCairnCustomFunctionInfo Info;
  Info.FunctionName = Definition->FunctionName.substr(0, TCairnFunctionDefinition::MaxNameLength);
  Info.ResultType = Definition->ResultType;
  Info.ResultSubType = Definition->ResultSubType;
  // Limits the copy to the record's fixed array even if its stored count is larger.
  const std::size_t Count =
      std::min<std::size_t>(Definition->ParamCount, TCairnFunctionDefinition::MaxParams);
  Info.Params.assign(Definition->ParamDefinitions.begin(),
                     Definition->ParamDefinitions.begin() + Count);
  // Points at the engine's own record and is not a copy, so that record must outlive the nodes
  // that refer to it.
  Info.Definition = Definition;
  return Info;
}

int32_t MaxFieldSizeOfType(uint8_t DataType, uint8_t SubType) {
  switch (DataType) {
    case dtString:
      return SubType == subWide ? 256 : SubType == subGUID ? 39 : 513;
    case dtBlob:
    case dtBytes:
    case dtVarBytes:
      return 513;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtDate:
    case dtInteger:
    case dtTime:
      return 4;
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
      return 8;
    case dtDecimal:
      return 34;
    // A type not listed gives 0, which ReadCustom puts on the node unchanged.
    default:
      return 0;
  }
}

// Built-in names win, so a custom function with the same name as a built-in one is never reached.
// Result stays null when the answer is false or an error is raised; otherwise the caller owns the
// node.
bool ParseFunctionExpression(TCairnExprParser& Parser, uint8_t ParseOptions,
                             TCairnExprToken*& Result) {
  Result = nullptr;
  if (!Parser.CheckToken(tkIdentifier)) return false;
  const std::string Name = Parser.TokenLiteralString();
  // The name alone decides, without looking ahead for a parenthesis: an identifier token LEFT is
  // read as a call and fails in Open if "(" does not follow.
  if (const TCairnBuiltInFunction* Function = FindBuiltInFunction(Name)) {
    Result = TCallReader(Parser, ParseOptions).ReadBuiltIn(*Function);
    return true;
  }
  if (const auto Info = FindCustomFunction(Name)) {
    Result = TCallReader(Parser, ParseOptions).ReadCustom(*Info);
    return true;
  }
  return false;
}

}  // namespace cairn

/*
 * Evaluates one function node of an expression tree and leaves the result in that same node.
 * EvaluateFunction clears the node's NULL flag and dispatches on its operator; the evaluator it
 * picks asks the scope to compute the arguments it needs, reads them from the argument nodes, and
 * writes a value or NULL back. Because arguments are computed on demand, conditional functions
 * leave the branches they do not take untouched. Calls to custom functions go further: the
 * arguments are packed into a small record with field definitions and BLOB buffers, which a
 * handler receives. State outside the tree consists of four process-wide hooks (custom function
 * handler, error event, random source, GUID source) and a random generator per thread.
 */
#include "engine/expr/expr_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>

#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/sql_routines.h"
#include "engine/support/utils.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/function_catalogue.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"

namespace cairn {

namespace {

// ---- process-wide hooks ----

// Each hook is swapped under its lock and called through a copy of the shared pointer, so that a
// call in progress keeps the handler it started with.
template <class Function>
class THook {
 public:
  // An empty Value stores a null pointer, and callers of Get take that as "no hook" and use their
  // built-in behaviour. The new object is built before the lock is taken, so threads calling Get
  // wait for no more than the swap.
  void Set(Function Value) {
    std::shared_ptr<const Function> New;
    if (Value) New = std::make_shared<const Function>(std::move(Value));
    std::lock_guard<std::mutex> Guard(FLock);
    FFunction = std::move(New);
  }
  // The lock covers just the copying of the pointer. The caller runs the function after the lock
  // is released, so a hook may itself call Set or evaluate another function without a deadlock.
  std::shared_ptr<const Function> Get() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FFunction;
  }

 private:
  mutable std::mutex FLock;
  std::shared_ptr<const Function> FFunction;
};

// The hook is a static local, built on first use, so a setter called from another unit's static
// initialisation still finds it constructed. The three accessors below work the same way.
THook<TCairnExprFunctionHandler>& CustomFunctionHandler() {
  static THook<TCairnExprFunctionHandler> Hook;
  return Hook;
}
THook<TCairnCustomFunctionErrorEvent>& CustomFunctionErrorEvent() {
  static THook<TCairnCustomFunctionErrorEvent> Hook;
  return Hook;
}
THook<TCairnRandomFunction>& RandomFunction() {
  static THook<TCairnRandomFunction> Hook;
  return Hook;
}
THook<TCairnGUIDFunction>& GUIDFunction() {
  static THook<TCairnGUIDFunction> Hook;
  return Hook;
}

// An installed hook has precedence over the built-in generator. A NaN or infinite value becomes 0,
// because std::clamp would let NaN through; the upper bound is the largest double below 1.
double NextRandom() {
  if (const auto Random = RandomFunction().Get()) {
    const double Value = (*Random)();
    // A generator outside [0, 1) must not push RAND(n) to n or below 0.
    return std::isfinite(Value) ? std::clamp(Value, 0.0, std::nextafter(1.0, 0.0)) : 0.0;
  }
  // Each thread seeds and advances its own generator, so drawing a number needs no lock.
  thread_local std::mt19937_64 Generator{std::random_device{}()};
  return std::generate_canonical<double, 53>(Generator);
}

// ---- errors ----

[[noreturn]] void RaiseExecutionError(std::string_view Message) {
  // The function is declared as not returning, so RaiseError has to throw for this code. Arg
  // dereferences its pointer right after the call and relies on that.
  TCairnErrorContext Context;
  Context.Message = std::string(Message);
  GetEngineManager().RaiseError(CAIRN_SQLEXEC, Context);
}

// A tree from a peer or built by hand may lack an argument the grammar always supplies.
TCairnExprToken& Arg(TCairnExprToken& Node, int32_t Index) {
  TCairnExprToken* A = Node.GetArgumentExpToken(Index);
  if (!A)
    RaiseExecutionError("Internal error: argument " + std::to_string(Index + 1) +
                        " of the function " + Node.TokenLiteral() + " is missing");
  return *A;
}

// The returned reference is the argument node itself, which now holds its value. Text views taken
// from it point at that node's data, so they are used before the argument is evaluated again.
TCairnExprToken& EvalArg(TCairnExprToken& Node, int32_t Index, TCairnFunctionScope& Scope) {
  TCairnExprToken& A = Arg(Node, Index);
  Scope.EvaluateArgument(A);
  return A;
}

// ---- value readers ----

std::span<const uint8_t> Bytes(const TCairnExprToken& Node) {
  return Node.ValueBuffer();
}
// Just the type and the bytes are read here and in IntArg, not the NULL flag; a caller that treats
// NULL apart has to test IsNull itself.
double NumArg(const TCairnExprToken& Node) {
  return ExprValueAsFloat(Node.DataType(), Bytes(Node));
}
int32_t IntArg(const TCairnExprToken& Node) {
  return ExprValueAsInteger(Node.DataType(), Bytes(Node));
}
std::string_view TextArg(const TCairnExprToken& Node) {
  return ExprTextValue(Node);
}
// A condition's truth: its 16-bit value; a NULL condition is false.
bool Truth(const TCairnExprToken& Node) {
  return !Node.IsNull() && Node.WordValue() != 0;
}

// ---- result writers ----

// memcpy without its undefined case: an empty text may have no data pointer at all.
void CopyBytes(void* Dest, const void* Source, size_t Count) {
  if (Count) std::memcpy(Dest, Source, Count);
}

// A string result: the empty text is NULL. The node keeps a declared size that holds the text and
// grows when it does not; the bytes after the terminator are zero.
void PutText(TCairnExprToken& Node, std::string_view Text) {
  // Text should view an argument or a separate string rather than Node, since Node may be resized
  // before the copy. With a declared size of 11, 'abc' keeps the size 11 and is followed by eight
  // zero bytes.
  if (Text.empty()) {
    SetExprNull(Node);
    return;
  }
  // The texts put here are never longer than an argument's, which a node already held.
  const int32_t Need = int32_t(Text.size()) + 1;
  if (Node.DataSize() < Need) Node.SetDataSize(Need);
  uint8_t* V = Node.Value();
  std::memmove(V, Text.data(), Text.size());
  std::memset(V + Text.size(), 0, size_t(Node.DataSize()) - Text.size());
  Node.SetIsNull(false);
}

// The value passes through CheckFloatResult before it is stored; PutFloatOrNull below does its own
// test and gives NULL instead.
void PutFloat(TCairnExprToken& Node, long double Value) {
  Node.SetFloatValue(CheckFloatResult(Value));
}
// The functions that turn a domain error or an overflow into NULL.
void PutFloatOrNull(TCairnExprToken& Node, long double Value) {
  // The test follows the narrowing to double, because a long double can be finite in its wider
  // range and still become infinite as a double.
  const double D = double(Value);
  if (std::isfinite(D))
    Node.SetFloatValue(D);
  else
    SetExprNull(Node);
}

// A function that makes a text longer than its arguments (REPEAT, REPLACE) may go up to the limit,
// or up to Allowed when that is more (one copy of a long memo is no growth).
void CheckResultSize(const TCairnExprToken& Node, int64_t Size, int64_t Allowed) {
  // Size counts the terminator. The INT32_MAX bound holds whatever Allowed is, since callers cast
  // the size to int32_t afterwards. CONCAT passes its own size as Allowed, so for it this bound is
  // the one that counts.
  if (Size > std::max(MaxStringFunctionResultSize, Allowed) || Size > INT32_MAX)
    RaiseExecutionError("The result of the function " + Node.TokenLiteral() + " is too large");
}

// ---- string functions ----

void EvaluateCase(TCairnExprToken& Node, TCairnFunctionScope& Scope, bool Upper) {
  // The bytes are copied even for a NULL argument, and the flag is copied separately. A declared
  // size of 0 is raised to 1 so that there is room for the terminator written below.
  TCairnExprToken& S = EvalArg(Node, 0, Scope);
  // A copy of the argument's bytes and NULL flag, then cased in place (lengths never change).
  const int32_t Size = std::max(S.DataSize(), 1);
  Node.SetDataSize(Size);
  // The declared size may exceed the bytes the argument really holds. The copy stops at the
  // smaller of the two and the remainder is zeroed.
  const size_t Have = std::min<size_t>(size_t(Size), size_t(S.ValueBufferSize()));
  CopyBytes(Node.Value(), S.Value(), Have);
  std::memset(Node.Value() + Have, 0, size_t(Size) - Have);
  // The last byte is forced to zero because the copied bytes may fill the whole declared size.
  Node.Value()[Size - 1] = 0;
  Node.SetIsNull(S.IsNull());
  std::span<char> Text(reinterpret_cast<char*>(Node.Value()), size_t(Size));
  if (Upper)
    UpperCaseLocale(Scope.LocaleID(), Text);
  else
    LowerCaseLocale(Scope.LocaleID(), Text);
}

// Start counts from 1, and smaller values are raised to 1 without shortening the requested length.
// For 'abcdef' from 3 for 2, four characters remain, the length cuts that to 2, and substr(2, 2)
// gives 'cd'.
void EvaluateSubstring(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  const std::string_view S = TextArg(EvalArg(Node, 0, Scope));
  const int64_t Start = std::max<int64_t>(IntArg(EvalArg(Node, 1, Scope)), 1);
  int64_t N = int64_t(S.size()) - Start + 1;
  if (Node.GetArgumentExpToken(2)) N = std::min<int64_t>(N, IntArg(EvalArg(Node, 2, Scope)));
  // A start beyond the text or a negative length ends up as 0. The test for 0 in the next
  // statement then keeps substr from being called with a position past the end, which would throw
  // std::out_of_range.
  N = std::max<int64_t>(N, 0);
  PutText(Node, N == 0 ? std::string_view() : S.substr(size_t(Start - 1), size_t(N)));
}

void EvaluateReplace(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  // Arguments: search, replacement, text; evaluated text first.
  const std::string_view S = TextArg(EvalArg(Node, 2, Scope));
  const std::string_view Replacement = TextArg(EvalArg(Node, 1, Scope));
  const std::string_view Search = TextArg(EvalArg(Node, 0, Scope));
  // An empty search text, or one equal to the replacement, would change nothing, so the text is
  // returned as it is. The loop below also needs a non-empty search text, or it would never move
  // forward.
  if (Search.empty() || Search == Replacement) {
    if (S.empty()) {
      SetExprNull(Node);
      return;
    }
    // The declared size is set explicitly because PutText keeps a larger one. Both paths therefore
    // end with a declared size of text length plus one.
    Node.SetDataSize(int32_t(S.size()) + 1);
    PutText(Node, S);
    return;
  }
  // The buffer is sized from this count, so it has to agree with the loop below, which scans left
  // to right and goes on after each hit. Replacing 'b' by 'xyz' in 'abcb' gives 4 + 2 * (3 - 1) =
  // 8 characters, 'axyzcxyz'.
  const int64_t Occurrences = CountOccurrences(Search, S);
  const int64_t Length =
      int64_t(S.size()) + Occurrences * (int64_t(Replacement.size()) - int64_t(Search.size()));
  CheckResultSize(Node, Length + 1, int64_t(S.size()) + 1);
  // Removing the whole text lands here: 'a' replaced by nothing in 'aaa' gives 3 + 3 * (0 - 1) =
  // 0, and an empty text is NULL.
  if (Length <= 0) {
    SetExprNull(Node);
    return;
  }
  Node.SetDataSize(int32_t(Length) + 1);
  uint8_t* Out = Node.Value();
  size_t From = 0;
  // From equals the size of the text after a hit at its very end. That last pass finds nothing,
  // copies zero bytes and leaves the loop.
  while (From <= S.size()) {
    const size_t Hit = S.find(Search, From);
    const size_t End = Hit == std::string_view::npos ? S.size() : Hit;
    CopyBytes(Out, S.data() + From, End - From);
    Out += End - From;
    if (Hit == std::string_view::npos) break;
    CopyBytes(Out, Replacement.data(), Replacement.size());
    Out += Replacement.size();
    From = Hit + Search.size();
  }
  *Out = 0;
  Node.SetIsNull(false);
}

// A NULL text or an empty search text gives 0, not NULL. Count selects between the number of
// occurrences and the position.
void EvaluatePosition(TCairnExprToken& Node, TCairnFunctionScope& Scope, bool Count) {
  const std::string_view Sub = TextArg(EvalArg(Node, 0, Scope));
  const TCairnExprToken& S = EvalArg(Node, 1, Scope);
  int32_t Result = 0;
  if (!S.IsNull() && !Sub.empty())
    Result = Count ? CountOccurrences(Sub, TextArg(S)) : PosOfString(Sub, TextArg(S));
  Node.SetInt32Value(Result);
}

// Of the trim argument just the first character is used, and an empty one leaves the text as it
// is. Trimming 'x' from both ends of 'xaxx' first gives 'axx', then 'a'. A text made up of trim
// characters alone becomes empty and so NULL.
void EvaluateTrim(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  const std::string_view C = TextArg(EvalArg(Node, 0, Scope));
  const TCairnExprToken& SNode = EvalArg(Node, 1, Scope);
  std::string_view S = TextArg(SNode);
  if (!C.empty()) {
    const char Ch = C.front();
    const TCairnExprOperator Op = Node.TokenOperator();
    if (Op == eoTRIMLEADING || Op == eoTRIMBOTH) {
      const size_t First = S.find_first_not_of(Ch);
      S = First == std::string_view::npos ? std::string_view() : S.substr(First);
    }
    // For a trim of both ends this works on what the leading pass left. If that is already empty,
    // the search finds nothing and the text stays empty.
    if (Op == eoTRIMTRAILING || Op == eoTRIMBOTH) {
      const size_t Last = S.find_last_not_of(Ch);
      S = Last == std::string_view::npos ? std::string_view() : S.substr(0, Last + 1);
    }
  }
  PutText(Node, SNode.IsNull() ? std::string_view() : S);
}

// A negative count is treated as 0. The two sides differ when the count exceeds the length: LEFT
// of 'abc' with 4 gives 'abc', while RIGHT with 4 gives NULL. RIGHT with 2 starts at position 1
// and gives 'bc'.
void EvaluateLeftRight(TCairnExprToken& Node, TCairnFunctionScope& Scope, bool Left) {
  const std::string_view S = TextArg(EvalArg(Node, 0, Scope));
  const size_t N = size_t(std::max(IntArg(EvalArg(Node, 1, Scope)), 0));
  if (Left)
    PutText(Node, S.substr(0, std::min(N, S.size())));
  else  // RIGHT of more characters than the text has is the empty text
    PutText(Node, S.size() >= N ? S.substr(S.size() - N) : std::string_view());
}

// The result's declared size comes from the argument's declared size, but the copies are laid end
// to end at their real length. With a declared size of 11, 'ab' repeated 3 times gets 3 * 10 + 1 =
// 31 bytes: 6 of text and 25 zeros.
void EvaluateRepeat(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  const TCairnExprToken& SNode = EvalArg(Node, 0, Scope);
  const std::string_view S = TextArg(SNode);
  const int64_t N = std::max(IntArg(EvalArg(Node, 1, Scope)), 0);
  // Sized from the argument's declared size, in 64 bits so that no count can wrap it.
  const int64_t Unit = std::max<int64_t>(int64_t(SNode.DataSize()) - 1, int64_t(S.size()));
  if (N == 0 || S.empty()) {
    SetExprNull(Node);
    return;
  }
  const int64_t Size = N * Unit + 1;
  // Passing Unit + 1 as the allowance lets a single copy of a long memo through even when it is
  // above the general limit.
  CheckResultSize(Node, Size, Unit + 1);
  Node.SetDataSize(int32_t(Size));
  uint8_t* Out = Node.Value();
  // Plain memcpy is enough here, as the empty text has already returned. Unit is never less than
  // the text's length, so the copies fit and at least one byte is left for the terminator.
  for (int64_t I = 0; I < N; ++I, Out += S.size()) std::memcpy(Out, S.data(), S.size());
  std::memset(Out, 0, size_t(Node.Value() + Size - Out));
  Node.SetIsNull(false);
}

void EvaluateConcat(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  const TCairnExprToken& A = EvalArg(Node, 0, Scope);
  const TCairnExprToken& B = EvalArg(Node, 1, Scope);
  // Both declared sizes include a terminator and the result needs one, hence the minus 1: sizes 11
  // and 6 give 16. A declared size of 0 counts as 1.
  const int64_t Size = int64_t(std::max(A.DataSize(), 1)) + std::max(B.DataSize(), 1) - 1;
  CheckResultSize(Node, Size, Size);
  // Size and decimals are set before the call because the joining is done by the shared eoADD
  // operator, which writes its result into this node.
  Node.SetDataSize(int32_t(Size));
  Node.SetDataDecimals(0);
  EvaluateBinaryOperator(eoADD, A, B, Scope.LocaleID(), Node);
}

// ---- dates and times ----

// The day number and milliseconds of a timestamp value, rounded to a whole millisecond first;
// false for a value outside the calendar.
bool SplitTimestamp(double MSecs, int32_t& Day, int32_t& Time) {
  TTimeStamp Stamp;
  if (!std::isfinite(MSecs) || !TryMSecsToTimeStamp(std::round(MSecs), Stamp)) return false;
  Day = Stamp.Date;
  Time = Stamp.Time;
  return true;
}

}  // namespace

// The argument is read but not evaluated here, so the caller has to evaluate it first, as
// EvaluateFunction does. A NULL argument gives NULL, whereas a part that the type does not have
// gives 0: the hour of a date is 0, and so is the year of a time.
void EvaluateExtract(TCairnExprToken& Node) {
  const TCairnExprToken& X = Arg(Node, 0);
  if (X.IsNull()) {
    SetExprNull(Node);
    return;
  }
  bool HasDate = false, HasTime = false;
  int32_t Day = 0, Time = 0;
  switch (X.DataType()) {
    case dtDate:
      HasDate = true;
      Day = X.Int32Value();
      break;
    case dtTime:
      HasTime = true;
      Time = X.Int32Value();
      break;
    case dtTimestamp:
      // When the timestamp cannot be split, both flags become false together and each date or time
      // part comes out as 0.
      HasDate = HasTime = SplitTimestamp(X.FloatValue(), Day, Time);
      break;
    default:
      break;
  }
  int32_t Year = 0, Month = 0, DayOfMonth = 0;
  // A day number outside the calendar has no parts.
  if (HasDate) HasDate = DecodeDayNumber(Day, Year, Month, DayOfMonth);
  // The week and day routines take a TDateTime, so the day number is shifted by DateDelta. The
  // value is used just where HasDate is still true.
  const TDateTime Date = TDateTime(Day) - DateDelta;
  int32_t Result = 0;
  switch (Node.TokenOperator()) {
    case eoEXTRACTYEAR:
      Result = HasDate ? Year : 0;
      break;
    case eoEXTRACTMONTH:
      Result = HasDate ? Month : 0;
      break;
    case eoEXTRACTDAY:
      Result = HasDate ? DayOfMonth : 0;
      break;
    case eoEXTRACTWEEK:
      Result = HasDate ? IsoWeekNumber(Date) : 0;
      break;
    case eoEXTRACTDAYOFWEEK:
      Result = HasDate ? IsoDayOfWeek(Date) : 0;
      break;
    case eoEXTRACTDAYOFYEAR:
      Result = HasDate ? int32_t(DayOfYearNumber(Date)) : 0;
      break;
    case eoEXTRACTHOUR:
      // Time is in milliseconds since midnight. For 45296789 the hour is 12, the minute 754 % 60 =
      // 34, the second 45296 % 60 = 56 and the millisecond 789, that is 12:34:56.789.
      Result = HasTime ? Time / 3600000 : 0;
      break;
    case eoEXTRACTMINUTE:
      Result = HasTime ? Time / 60000 % 60 : 0;
      break;
    case eoEXTRACTSECOND:
      Result = HasTime ? Time / 1000 % 60 : 0;
      break;
    case eoEXTRACTMSECOND:
      Result = HasTime ? Time % 1000 : 0;
      break;
    default:
      break;
  }
  Node.SetInt32Value(Result);
}

namespace {

void EvaluateMSecs(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  const TCairnExprToken& X = EvalArg(Node, 0, Scope);
  if (X.IsNull()) {
    SetExprNull(Node);
    return;
  }
  // Whole milliseconds, truncated toward zero; integers are read exactly.
  int64_t M = 0;
  // A decimal is divided as a scaled integer, which drops the fraction without going through a
  // double. Other types are read as a float, and one that does not fit 64 bits raises an error
  // instead of wrapping.
  if (IsExprIntegerType(X.DataType()))
    M = ExprValueAsInt64(X.DataType(), Bytes(X));
  else if (X.DataType() == dtDecimal)
    M = ExprBcdValue(Bytes(X)).Value / TCurrency::Scale;
  else if (!TryTruncFloatToInt64(NumArg(X), M))
    RaiseInvalidFloatOperation();
  // The helpers below all start from the same whole number M; eoMSECSMSECS is the operator that
  // reaches the default case.
  int32_t Result = 0;
  switch (Node.TokenOperator()) {
    case eoMSECSYEARS:
      Result = YearsFromMSecs(M);
      break;
    case eoMSECSDAYS:
      Result = DaysFromMSecs(M);
      break;
    case eoMSECSHOURS:
      Result = HoursFromMSecs(M);
      break;
    case eoMSECSMINS:
      Result = MinutesFromMSecs(M);
      break;
    case eoMSECSSECS:
      Result = SecondsFromMSecs(M);
      break;
    default:
      Result = MSecsFromMSecs(M);
      break;
  }
  Node.SetInt32Value(Result);
}

// The clock is asked on each evaluation, so two such nodes in one tree, or one node over two
// records, may give different values. Dates and times are stored as integers, while the timestamp
// is a float count of milliseconds.
void EvaluateCurrent(TCairnExprToken& Node) {
  const TTimeStamp Stamp = DateTimeToTimeStamp(Now());
  switch (Node.TokenOperator()) {
    case eoCURDATE:
      Node.SetInt32Value(Stamp.Date);
      break;
    case eoCURTIME:
      Node.SetInt32Value(Stamp.Time);
      break;
    default:
      Node.SetFloatValue(TimeStampToMSecs(Stamp));
      break;
  }
}

void EvaluateGUID(TCairnExprToken& Node) {
  // The local copy keeps the hook alive during the call, even if another thread replaces it
  // meanwhile.
  const auto Hook = GUIDFunction().Get();
  const std::string GUID = Hook ? (*Hook)() : NewGUIDString();
  // The size is set to fit this text exactly. Should a hook return an empty text, PutText turns
  // the result into NULL.
  Node.SetDataSize(int32_t(GUID.size()) + 1);
  PutText(Node, GUID);
}

// ---- numbers ----

uint64_t Magnitude(int64_t V) {
  // The negation is done on the unsigned value, where wrapping is defined; negating the smallest
  // int64_t as a signed number would overflow. For -5 the result is 5, and for the smallest value
  // it is 2 to the power of 63.
  return V < 0 ? 0 - uint64_t(V) : uint64_t(V);
}

void EvaluateAbs(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  const TCairnExprToken& X = EvalArg(Node, 0, Scope);
  if (X.IsNull()) {
    SetExprNull(Node);
    return;
  }
  // For WORD this copy already is the result. The signed types and floats overwrite it in the
  // switch below.
  Node.CopyValue(X);
  // Each width keeps its own most negative value, which has no positive counterpart.
  switch (X.DataType()) {
    // -32768 has the magnitude 32768, which does not fit 16 signed bits and turns back into -32768
    // when narrowed.
    case dtSmallInt:
      Node.SetInt16Value(int16_t(uint16_t(Magnitude(X.Int16Value()))));
      break;
    case dtInteger:
      Node.SetInt32Value(int32_t(uint32_t(Magnitude(X.Int32Value()))));
      break;
    case dtLargeInt:
      Node.SetInt64Value(int64_t(Magnitude(X.Int64Value())));
      break;
    case dtFloat:
      Node.SetFloatValue(std::fabs(X.FloatValue()));
      break;
    case dtDecimal: {
      const TCurrency V = ExprBcdValue(Bytes(X));
      // The scaled integer behind the decimal is made positive directly, so no digits are lost to
      // a conversion to float. The argument's decimals are used for writing.
      SetExprBcdValue(Node.ValueBuffer(), X.DataDecimals(),
                      TCurrency::FromScaled(int64_t(Magnitude(V.Value))));
      break;
    }
    default:  // WORD has no sign
      break;
  }
}

void EvaluateRoundTrunc(TCairnExprToken& Node, TCairnFunctionScope& Scope, bool Round) {
  const TCairnExprToken& X = EvalArg(Node, 0, Scope);
  // The decimals are an unsigned byte: TO 256 is TO 0.
  int32_t D = 0;
  // The second argument is optional and counts as 0 when absent. It is evaluated even if the first
  // one is NULL, so an error in it still reaches the caller.
  if (Node.GetArgumentExpToken(1)) D = IntArg(EvalArg(Node, 1, Scope)) & 0xFF;
  if (X.IsNull()) {
    SetExprNull(Node);
    return;
  }
  // Saved before CopyValue, because rounding a DECIMAL has to write with the decimals the node had
  // before the argument was copied over it.
  const uint8_t NodeDecimals = Node.DataDecimals();
  Node.CopyValue(X);
  switch (X.DataType()) {
    case dtFloat:
      Node.SetFloatValue(CheckFloatResult(Round ? RoundFloatToDecimals(X.FloatValue(), D)
                                                : TruncFloatToDecimals(X.FloatValue(), D)));
      break;
    case dtDecimal: {
      const TCurrency V = ExprBcdValue(Bytes(X));
      // ROUND stores its result with the node's own decimals, while TRUNCATE keeps those of the
      // argument.
      if (Round) {
        Node.SetDataDecimals(NodeDecimals);
        SetExprBcdValue(Node.ValueBuffer(), NodeDecimals, RoundCurrencyToDecimals(V, D));
      } else {
        SetExprBcdValue(Node.ValueBuffer(), X.DataDecimals(), TruncCurrencyToDecimals(V, D));
      }
      break;
    }
    default:  // integers have no decimals to round
      break;
  }
}

// CEILING and FLOOR in 64 bits: integers are exact, DECIMAL through its scaled integer, floats
// must land inside the 64-bit range.
void EvaluateCeilFloor(TCairnExprToken& Node, TCairnFunctionScope& Scope, bool Ceiling) {
  const TCairnExprToken& X = EvalArg(Node, 0, Scope);
  if (X.IsNull()) {
    SetExprNull(Node);
    return;
  }
  int64_t Result = 0;
  if (IsExprIntegerType(X.DataType())) {
    Result = ExprValueAsInt64(X.DataType(), Bytes(X));
  } else if (X.DataType() == dtDecimal) {
    const int64_t V = ExprBcdValue(Bytes(X)).Value;
    // Integer division cuts toward zero, so one step is needed on one side of zero for each
    // function. 2.5 divides to 2 with a positive rest: CEILING gives 3, FLOOR 2. -2.5 divides to
    // -2 with a negative rest: CEILING gives -2, FLOOR -3.
    Result = V / TCurrency::Scale;
    const int64_t Rest = V % TCurrency::Scale;
    if (Ceiling && Rest > 0) ++Result;
    if (!Ceiling && Rest < 0) --Result;
  } else {
    const double V = NumArg(X);
    if (!TryTruncFloatToInt64(Ceiling ? std::ceil(V) : std::floor(V), Result))
      RaiseInvalidFloatOperation();
  }
  Node.SetInt64Value(Result);
}

// Integers are compared as 64-bit numbers, other types as doubles. Zero gives 0, and so does NaN,
// because both comparisons fail for it.
void EvaluateSign(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  const TCairnExprToken& X = EvalArg(Node, 0, Scope);
  if (X.IsNull()) {
    SetExprNull(Node);
    return;
  }
  int32_t Sign = 0;
  if (IsExprIntegerType(X.DataType())) {
    const int64_t V = ExprValueAsInt64(X.DataType(), Bytes(X));
    Sign = V > 0 ? 1 : V < 0 ? -1 : 0;
  } else {
    const double V = NumArg(X);
    Sign = V > 0 ? 1 : V < 0 ? -1 : 0;
  }
  Node.SetInt32Value(Sign);
}

// The number is drawn before the argument is looked at, so a draw is used up even when n is NULL
// or not positive. Without n, or with a NULL n, the result is the fraction itself.
void EvaluateRand(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  const double R = NextRandom();
  TCairnExprToken* N = Node.GetArgumentExpToken(0);
  if (N) Scope.EvaluateArgument(*N);
  if (!N || N->IsNull()) {
    Node.SetFloatValue(R);
    return;
  }
  const int32_t Range = IntArg(*N);
  if (Range <= 0) {  // no integer lies in 0 .. n - 1
    SetExprNull(Node);
    return;
  }
  // With R = 0.25 and n = 10 this is floor(2.5) = 2. The cap in the next line holds the result to
  // n - 1 whatever R was, and the whole number is still stored as a float.
  const double Drawn = std::floor(R * Range);
  Node.SetFloatValue(std::min(Drawn, double(Range - 1)));
}

// A NULL argument gives NULL. Values outside a function's domain are not treated alike: ACOS,
// ASIN, LOG, LOG10 and COT give NULL, as does an overflow in EXP, whereas SQRT of a negative
// number raises an error.
void EvaluateMath(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  const TCairnExprOperator Op = Node.TokenOperator();
  // PI takes no argument, so it has to be handled before argument 0 is fetched, which would raise
  // an error for a missing one.
  if (Op == eoPI) {
    Node.SetFloatValue(std::numbers::pi);
    return;
  }
  const TCairnExprToken& XNode = EvalArg(Node, 0, Scope);
  if (Op == eoATAN2 || Op == eoPOWER) {
    const TCairnExprToken& YNode = EvalArg(Node, 1, Scope);
    if (XNode.IsNull() || YNode.IsNull()) {
      SetExprNull(Node);
      return;
    }
    const double A = NumArg(XNode), B = NumArg(YNode);
    // ATAN2 (y, x); POWER (x TO y).
    PutFloat(Node, Op == eoATAN2 ? std::atan2(A, B) : std::pow(A, B));
    return;
  }
  if (XNode.IsNull()) {
    SetExprNull(Node);
    return;
  }
  const double X = NumArg(XNode);
  switch (Op) {
    case eoACOS:
      // The range is tested in the positive form so that NaN, for which both comparisons fail,
      // takes the NULL branch. The tests for X > 0 in the logarithms work the same way.
      if (X >= -1 && X <= 1)
        Node.SetFloatValue(std::acos(X));
      else
        SetExprNull(Node);
      break;
    case eoASIN:
      if (X >= -1 && X <= 1)
        Node.SetFloatValue(std::asin(X));
      else
        SetExprNull(Node);
      break;
    case eoATAN:
      PutFloat(Node, std::atan(X));
      break;
    case eoCOS:
      PutFloat(Node, std::cos(X));
      break;
    case eoCOT: {
      // The cotangent is computed as 1 / tan(X), so a tangent of 0, as for X = 0, has to be caught
      // before the division.
      const double T = std::tan(X);
      if (T == 0 || !std::isfinite(T))
        SetExprNull(Node);
      else
        PutFloatOrNull(Node, 1.0L / T);
      break;
    }
    case eoDEGREES:
      // X is multiplied first in long double; where that type is wider than double, a large X does
      // not overflow in the intermediate product.
      PutFloat(Node, (long double)X * 180.0L / std::numbers::pi_v<long double>);
      break;
    case eoRADIANS:
      PutFloat(Node, (long double)X * std::numbers::pi_v<long double> / 180.0L);
      break;
    case eoEXP:
      PutFloatOrNull(Node, std::exp(X));
      break;
    case eoLOG:
      if (X > 0)
        PutFloatOrNull(Node, std::log(X));
      else
        SetExprNull(Node);
      break;
    case eoLOG10:
      if (X > 0)
        PutFloatOrNull(Node, std::log10(X));
      else
        SetExprNull(Node);
      break;
    case eoSIN:
      PutFloat(Node, std::sin(X));
      break;
    case eoSQRT:
      // Tested beforehand because std::sqrt itself would return NaN for a negative number rather
      // than raise an error.
      if (X < 0) RaiseInvalidFloatOperation();
      PutFloat(Node, std::sqrt(X));
      break;
    case eoTAN:
      PutFloat(Node, std::tan(X));
      break;
    default:
      break;
  }
}

// ---- conditions ----

void ReturnBranch(TCairnExprToken& Node, TCairnExprToken& Branch, TCairnFunctionScope& Scope) {
  // The branch may have another type than the function, so its value is cast into the node's type
  // instead of being copied.
  Scope.EvaluateArgument(Branch);
  CastExprValue(Node, Branch);
}

// Both operators take three arguments and differ in the test: IF asks whether argument 0 is true,
// IFNULL whether it is NULL. Argument 1 is the result when the test holds, argument 2 otherwise.
// The other branch is not evaluated, so an error in it does not surface. A NULL condition of IF
// selects argument 2.
void EvaluateIf(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  const TCairnExprToken& C = EvalArg(Node, 0, Scope);
  const bool Chosen = Node.TokenOperator() == eoIF ? Truth(C) : C.IsNull();
  ReturnBranch(Node, Arg(Node, Chosen ? 1 : 2), Scope);
}

// Arguments after the first one that is not NULL are not evaluated. When all are NULL, or there
// are none, the result is NULL.
void EvaluateCoalesce(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  for (int32_t I = 0; I < Node.ArgumentCount(); ++I) {
    TCairnExprToken& A = EvalArg(Node, I, Scope);
    if (!A.IsNull()) {
      CastExprValue(Node, A);
      return;
    }
  }
  SetExprNull(Node);
}

void EvaluateNullIf(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  const TCairnExprToken& A = EvalArg(Node, 0, Scope);
  const TCairnExprToken& B = EvalArg(Node, 1, Scope);
  bool Equal;
  // The optional third argument is a place to write to, not an input: it is never evaluated, and
  // the comparison's result goes there because Node has the type of the compared values. Without
  // it the comparison returns its result directly.
  if (TCairnExprToken* Work = Node.GetArgumentExpToken(2)) {
    // The verifier's boolean node keeps the comparison's result.
    EvaluateBinaryOperator(eoEQ, A, B, Scope.LocaleID(), *Work);
    Equal = Truth(*Work);
  } else {
    Equal = EvaluateComparison(eoEQ, A, B, Scope.LocaleID());
  }
  if (Equal)
    SetExprNull(Node);
  else
    CastExprValue(Node, A);  // the node's type is both arguments' common one
}

// Argument 0 holds the conditions and argument 1 the results, matched by index. With two WHEN
// parts the results 0 and 1 belong to them and index 2 is the ELSE. The search stops at the first
// true condition, so later conditions and the other results stay unevaluated; a NULL condition
// counts as false.
void EvaluateCaseExpression(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  TCairnExprToken& Options = Arg(Node, 0);
  TCairnExprToken& Results = Arg(Node, 1);
  const int32_t Count = Options.ArgumentCount();
  for (int32_t I = 0; I < Count; ++I) {
    if (Truth(EvalArg(Options, I, Scope))) {
      ReturnBranch(Node, Arg(Results, I), Scope);
      return;
    }
  }
  // The ELSE result, or the NULL the parser put in its place.
  if (TCairnExprToken* Else = Results.GetArgumentExpToken(Count))
    ReturnBranch(Node, *Else, Scope);
  else
    SetExprNull(Node);
}

// ---- full text and identity ----

TCairnFunctionDataSource* DataSourceOf(const TCairnExprToken& Node) {
  // Gives null both for a node without a data source and for a source that does not implement this
  // interface, so callers test for null. The node's source is borrowed, not owned.
  return dynamic_cast<TCairnFunctionDataSource*>(Node.DataSource());
}

void EvaluateTextSearch(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  const std::string_view Words = TextArg(EvalArg(Node, 0, Scope));
  const TCairnExprToken& Column = EvalArg(Node, 1, Scope);
  // One byte is taken off for the terminator, and the length is held to the bytes present in case
  // the declared size is larger.
  const size_t ColumnLength = std::min<size_t>(size_t(std::max(Column.DataSize() - 1, 0)),
                                               size_t(Column.ValueBufferSize()));
  const std::string_view ColumnText(reinterpret_cast<const char*>(Column.Value()), ColumnLength);
  // The source is looked up after the column has been evaluated, because the field value callback
  // is what fills in an empty data source. Without a usable source the search gives false and the
  // count 0.
  TCairnFunctionDataSource* Source = DataSourceOf(Column);
  if (Node.TokenOperator() == eoTEXTSEARCH) {
    const bool Found =
        Source && Source->TextSearch(Column.FieldNumber(), Column.FieldName(), ColumnText, Words);
    SetExprBooleanResult(Node, Found ? 1 : 0);
  } else {
    // A count of its own width: a 16-bit count would wrap at 65,536 occurrences.
    Node.SetInt32Value(
        Source ? Source->TextOccurs(Column.FieldNumber(), Column.FieldName(), ColumnText, Words)
               : 0);
  }
}

// The source is taken from the function node itself, not from an argument. No source, or a source
// without a value, gives 0 rather than NULL.
void EvaluateLastAutoInc(TCairnExprToken& Node) {
  TCairnFunctionDataSource* Source = DataSourceOf(Node);
  const std::optional<int32_t> Value = Source ? Source->LastAutoIncID() : std::nullopt;
  Node.SetInt32Value(Value.value_or(0));
}

void EvaluateAggregateValue(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  // The per-row value; accumulating it over a group is the query's.
  TCairnExprToken& A = Arg(Node, 0);
  // The star stands for no single column, so there is nothing to evaluate. The node has already
  // been marked as not NULL by EvaluateFunction.
  if (A.TokenType() == etFIELD && A.FieldName() == "*") return;  // COUNT(*)
  Scope.EvaluateArgument(A);
  // The separator's value stays in its own node, for whoever joins the list; the LIST node
  // receives just the value of the first argument.
  if (Node.TokenOperator() == eoLIST)
    if (TCairnExprToken* Separator = Node.GetArgumentExpToken(1))
      Scope.EvaluateArgument(*Separator);
  Node.CopyValue(A);
}

}  // namespace

// ---- custom functions ----

void SetCustomFunctionHandler(TCairnExprFunctionHandler Handler) {
  // An empty handler makes later calls go to the engine manager again. For all four setters, a
  // call already running finishes with the function it started with.
  CustomFunctionHandler().Set(std::move(Handler));
}

// With an empty event, failures of custom functions are no longer reported; the result is NULL as
// before.
void SetCustomFunctionErrorEvent(TCairnCustomFunctionErrorEvent Event) {
  CustomFunctionErrorEvent().Set(std::move(Event));
}

// An empty function brings back the built-in generator of each thread.
void SetRandomFunction(TCairnRandomFunction Random) {
  RandomFunction().Set(std::move(Random));
}

// An empty function brings back NewGUIDString.
void SetGUIDFunction(TCairnGUIDFunction NewGUID) {
  GUIDFunction().Set(std::move(NewGUID));
}

namespace {

// An expression as third argument is named 'Param_3'; column Total of table Orders as second
// argument is named 'Orders_Total_2'. Cutting to the maximum length removes the end, the number
// first, so the field number is the reliable way to identify a parameter.
std::string ParamName(const TCairnExprToken& Argument, int32_t Number) {
  if (Argument.TokenType() != etFIELD) return "Param_" + std::to_string(Number);
  std::string Table;
  if (const TCairnFunctionDataSource* Source = DataSourceOf(Argument))
    Table = Source->FunctionTableName();
  else
    Table = Argument.SourceAlias();
  std::string Name = Table + "_" + Argument.FieldName() + "_" + std::to_string(Number);
  if (Name.size() > MaxFieldNameLength) Name.resize(MaxFieldNameLength);
  return Name;
}

void ReportCustomFunctionError(std::string_view Name, std::string_view Message) {
  if (const auto Event = CustomFunctionErrorEvent().Get()) {
    try {
      (*Event)(Name, Message);
    } catch (...) {  // a failing log must not end the row either
    }
  }
}

// Fixed-length strings are left out, so their trailing blanks are passed on unchanged.
bool IsVariableString(const TCairnExprToken& Argument) {
  return Argument.DataType() == dtString && Argument.SubType() != subFixed;
}

}  // namespace

// Works in a fixed order: find the definition, evaluate the arguments, check the limits, pack the
// record, call the handler, store its result. Errors before the call are raised to the caller,
// while a failure of the handler itself turns into NULL.
void EvaluateCustomFunction(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  // The definition found is kept in the node, so later records skip the lookup.
  if (!Node.FunctionDefinition())
    if (const auto Info = FindCustomFunction(Node.TokenLiteral()))
      Node.SetFunctionDefinition(Info->Definition);

  const int32_t ParamCount = Node.ArgumentCount();
  if (ParamCount > MaxCustomFunctionParams)
    RaiseExecutionError("Internal error: too many arguments for the function " +
                        Node.TokenLiteral());
  // Errors of the arguments reach the caller.
  for (int32_t I = 0; I < ParamCount; ++I) Scope.EvaluateArgument(Arg(Node, I));

  // Each parameter takes one flag byte plus its value. The sum is limited to 16 bits because the
  // definitions store offsets and sizes as uint16_t. A 4-byte and an 11-byte parameter start at
  // offsets 0 and 5 and make a record of 17 bytes.
  int64_t RecordSize = 0;
  for (int32_t I = 0; I < ParamCount; ++I)
    RecordSize += int64_t(Arg(Node, I).GetParamDataSize()) + 1;
  if (RecordSize > UINT16_MAX)
    RaiseExecutionError("Internal error: the arguments of the function " + Node.TokenLiteral() +
                        " are too large");

  std::vector<uint8_t> Record(size_t(RecordSize), 0);
  std::vector<TCairnFieldDefinition> Definitions(static_cast<size_t>(ParamCount));
  // Collects the contents of long parameters of all arguments; the record itself holds their
  // lengths.
  std::vector<std::vector<uint8_t>> BlobBuffers;
  int32_t Offset = 0;
  for (int32_t I = 0; I < ParamCount; ++I) {
    const TCairnExprToken& A = Arg(Node, I);
    TCairnFieldDefinition& D = Definitions[size_t(I)];
    const int32_t Size = A.GetParamDataSize();
    D.FieldNum = uint16_t(I + 1);
    D.FieldName = ParamName(A, I + 1);
    D.DataType = A.GetParamDataType();
    D.SubType = A.GetParamSubType();
    D.DataSize = uint16_t(Size);
    D.DataDecimals = A.DataDecimals();
    D.Offset = uint16_t(Offset);
    // The value starts one byte after D.Offset, because the byte at the offset is the flag that
    // tells whether the parameter has a value.
    std::span<uint8_t> Value(Record.data() + Offset + 1, size_t(Size));
    A.GetParamData(Value, BlobBuffers);
    bool HasValue = !A.IsNull();
    if (HasValue && IsVariableString(A)) {
      // Trailing blanks are not part of a variable-length text, and a text of blanks is none.
      std::string_view Text = TextArg(A);
      // 'ab' followed by blanks is passed as 'ab'. A text of blanks alone becomes empty, its flag
      // is cleared and the parameter reaches the handler as NULL.
      const size_t Last = Text.find_last_not_of(' ');
      Text = Last == std::string_view::npos ? std::string_view() : Text.substr(0, Last + 1);
      HasValue = !Text.empty();
      if (A.IsLongStringParam()) {
        if (!BlobBuffers.empty()) {
          // The last buffer is taken as the one GetParamData has just added for this argument, so
          // this has to run before the next argument is read.
          std::vector<uint8_t>& Blob = BlobBuffers.back();
          Blob.assign(Text.begin(), Text.end());
          const uint32_t Length = uint32_t(Blob.size());
          // The trimmed length replaces the one in the record, lowest byte first: 300 is written
          // as 2C 01 00 00 in hexadecimal.
          for (int B = 0; B < 4; ++B) Value[size_t(B)] = uint8_t(Length >> (8 * B));
        }
      } else {
        // Clears what follows the trimmed text, so that the blanks cut off above do not remain in
        // the record.
        std::fill(Value.begin() + std::ptrdiff_t(std::min(Text.size(), Value.size())), Value.end(),
                  uint8_t(0));
      }
    }
    // Written last, since trimming may have changed HasValue.
    Record[size_t(Offset)] = HasValue ? 1 : 0;
    Offset += Size + 1;
  }

  // Handlers receive the name in upper case, however the statement spelled it.
  const std::string Name = AnsiUpperCase(Node.TokenLiteral());
  std::optional<std::vector<uint8_t>> Result;
  // Just the call of the handler is guarded. Evaluating and packing the arguments lies outside, so
  // their errors are not turned into NULL.
  try {
    if (const auto Handler = CustomFunctionHandler().Get()) {
      TCairnCustomFunctionRequest Request;
      Request.FunctionName = Name;
      Request.ParamCount = uint16_t(ParamCount);
      Request.ResultDataType = Node.DataType();
      Request.ResultSubType = Node.SubType();
      Request.ParamDefinitions = Definitions;
      Request.RecordBuffer = Record;
      Request.BlobBuffers = BlobBuffers;
      Result = (*Handler)(Request);
    } else {
      // Without a handler of its own the call goes where the definition came from: the
      // process-wide engine manager and the application's handler there.
      std::vector<const TCairnFieldDefinition*> Pointers;
      // The pointers stay valid during the call because Definitions was given its full size
      // beforehand and does not grow.
      for (const TCairnFieldDefinition& D : Definitions) Pointers.push_back(&D);
      int32_t ResultSize = 0;
      GetEngineManager().CustomFunctions().CustomFunction(Name, uint16_t(ParamCount), Pointers,
                                                          Record, BlobBuffers, Node.DataType(),
                                                          Node.SubType(), ResultSize, Result);
    }
  } catch (const EAbort&) {
    throw;  // a silent abort is the user's, not the function's
  } catch (const std::exception& E) {
    // The row goes on with NULL; the failure is reported rather than lost.
    Result.reset();
    ReportCustomFunctionError(Name, E.what());
  } catch (...) {
    Result.reset();
    ReportCustomFunctionError(Name, "Unknown error");
  }
  // A handler that returns nothing or an empty buffer thereby returns NULL.
  if (!Result || Result->empty()) {
    SetExprNull(Node);
    return;
  }
  if (int64_t(Result->size()) > INT32_MAX)
    RaiseExecutionError("The result of the function " + Node.TokenLiteral() + " is too large");
  // The bytes are stored without conversion, so the handler has to deliver them in the form of the
  // result type it was told. The node's size follows the length of the result.
  Node.SetDataSize(int32_t(Result->size()));
  std::memcpy(Node.Value(), Result->data(), Result->size());
  Node.SetIsNull(false);
}

// ---- the entry ----

void EvaluateFunction(TCairnExprToken& Node, TCairnFunctionScope& Scope) {
  // Cleared once here so that evaluators that just store a value need not do it; those whose
  // result is NULL set the flag again.
  Node.SetIsNull(false);
  switch (Node.TokenOperator()) {
    case eoSUM:
    case eoRUNSUM:
    case eoCOUNT:
    case eoMIN:
    case eoMAX:
    case eoAVG:
    case eoSTDDEV:
    case eoLIST:
      EvaluateAggregateValue(Node, Scope);
      break;
    case eoUPPER:
    case eoLOWER:
      EvaluateCase(Node, Scope, Node.TokenOperator() == eoUPPER);
      break;
    case eoSUBSTRING:
      EvaluateSubstring(Node, Scope);
      break;
    case eoREPLACE:
      EvaluateReplace(Node, Scope);
      break;
    case eoPOS:
    case eoOCCURS:
      EvaluatePosition(Node, Scope, Node.TokenOperator() == eoOCCURS);
      break;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      EvaluateTrim(Node, Scope);
      break;
    case eoLENGTH: {
      const TCairnExprToken& S = EvalArg(Node, 0, Scope);
      // The length of a NULL text is 0, not NULL.
      Node.SetInt32Value(S.IsNull() ? 0 : int32_t(TextArg(S).size()));
      break;
    }
    case eoLEFT:
    case eoRIGHT:
      EvaluateLeftRight(Node, Scope, Node.TokenOperator() == eoLEFT);
      break;
    case eoREPEAT:
      EvaluateRepeat(Node, Scope);
      break;
    case eoCONCAT:
      EvaluateConcat(Node, Scope);
      break;
    case eoCAST:
      CastExprValue(Node, EvalArg(Node, 0, Scope));
      break;
    case eoEXTRACTYEAR:
    case eoEXTRACTMONTH:
    case eoEXTRACTWEEK:
    case eoEXTRACTDAY:
    case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR:
    case eoEXTRACTHOUR:
    case eoEXTRACTMINUTE:
    case eoEXTRACTSECOND:
    case eoEXTRACTMSECOND:
      // EvaluateExtract reads its argument without computing it, so this has to come first;
      // otherwise it would see the value of an earlier record.
      EvalArg(Node, 0, Scope);
      EvaluateExtract(Node);
      break;
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
      EvaluateMSecs(Node, Scope);
      break;
    case eoIF:
    case eoIFNULL:
      EvaluateIf(Node, Scope);
      break;
    case eoCOALESCE:
      EvaluateCoalesce(Node, Scope);
      break;
    case eoNULLIF:
      EvaluateNullIf(Node, Scope);
      break;
    case eoCASE:
      EvaluateCaseExpression(Node, Scope);
      break;
    case eoABS:
      EvaluateAbs(Node, Scope);
      break;
    case eoROUND:
    case eoTRUNCATE:
      EvaluateRoundTrunc(Node, Scope, Node.TokenOperator() == eoROUND);
      break;
    case eoMOD: {
      const TCairnExprToken& A = EvalArg(Node, 0, Scope);
      const TCairnExprToken& B = EvalArg(Node, 1, Scope);
      // Shares the operator's code, so the function form of MOD and the binary operator give the
      // same results.
      EvaluateBinaryOperator(eoMOD, A, B, Scope.LocaleID(), Node);
      break;
    }
    case eoCEILING:
    case eoFLOOR:
      EvaluateCeilFloor(Node, Scope, Node.TokenOperator() == eoCEILING);
      break;
    case eoSIGN:
      EvaluateSign(Node, Scope);
      break;
    case eoRAND:
      EvaluateRand(Node, Scope);
      break;
    case eoACOS:
    case eoASIN:
    case eoATAN:
    case eoATAN2:
    case eoCOS:
    case eoCOT:
    case eoDEGREES:
    case eoEXP:
    case eoLOG:
    case eoLOG10:
    case eoPI:
    case eoPOWER:
    case eoRADIANS:
    case eoSIN:
    case eoSQRT:
    case eoTAN:
      EvaluateMath(Node, Scope);
      break;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      EvaluateTextSearch(Node, Scope);
      break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      EvaluateLastAutoInc(Node);
      break;
    case eoCUSTOMFUNC:
      EvaluateCustomFunction(Node, Scope);
      break;
    case eoCURDATE:
    case eoCURTIME:
    case eoCURTIMESTAMP:
      EvaluateCurrent(Node);
      break;
    case eoCURGUID:
      EvaluateGUID(Node);
      break;
    default:  // the CASE parts are evaluated by their CASE; the others have no evaluation
      break;
  }
}

}  // namespace cairn

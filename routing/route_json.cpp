/*
 * Parses the route service's JSON and gives the checked reads and writes that its document classes
 * are built from. ParseJSONObject builds the document through an event-driven builder; MemberOf
 * then finds a member and applies the missing and null rules, and the readers add a type check and
 * a conversion. Text is ANSI inside the program and UTF-8 in JSON, so it is converted once on each
 * crossing. Failures are raised as exceptions that name the member. Object and array readers
 * return pointers into the document, which must outlive them.
 */
#include "routing/route_json.h"

#include <cmath>
#include <limits>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "engine/support/codepage.h"

namespace bv {

namespace {

// Folds ASCII letters only, whatever the locale: 'b' is 98 - 97 + 65 = 66, 'B'. Other bytes must
// match exactly.
char AsciiUpperChar(char C) {
  return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C;
}

bool SameUpper(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (AsciiUpperChar(A[I]) != AsciiUpperChar(B[I])) return false;
  return true;
}

std::string Quoted(std::string_view What) {
  return "\"" + std::string(What) + "\"";
}

// Being noreturn, it can stand as the last statement of AsInteger without a return value after it.
[[noreturn]] void WrongType(std::string_view What, const char* Expected) {
  throw EJSONReadError("The member " + Quoted(What) + " must be " + Expected + ".");
}

// Checks an existing value's JSON type by the tester given.
template <class F>
const TJSON* Typed(const TJSON* Value, std::string_view What, F&& IsType, const char* Expected) {
  // A null pointer passes untested: it stands for a member whose absence or null the rule has
  // already allowed.
  if (Value && !IsType(*Value)) WrongType(What, Expected);
  return Value;
}

}  // namespace

// The result is the position in the table, so reordering a table changes what a name maps to.
// Gives -1 when no name matches.
int IndexOfText(const std::string_view* Names, size_t Count, std::string_view Text) {
  for (size_t I = 0; I < Count; ++I)
    if (SameUpper(Names[I], Text)) return int(I);
  return -1;
}

namespace {

// Builds the document as the library's own parser does, but appends each member of an object
// without first searching the members before it: an ordered object finds by walking its
// members, so that search made a reply keyed by thousands of identifiers quadratic. A repeated
// name is kept twice; finding a member gives the first. Nesting is bounded, as the reply is
// outside input.
class TDocumentBuilder {
 public:
  using number_integer_t = TJSON::number_integer_t;
  using number_unsigned_t = TJSON::number_unsigned_t;
  using number_float_t = TJSON::number_float_t;
  using string_t = TJSON::string_t;
  using binary_t = TJSON::binary_t;
  // The outermost object counts as the first level, so the 257th container open at once is
  // refused.
  static constexpr size_t MaxDepth = 256;

  explicit TDocumentBuilder(TJSON& Root) : FRoot(Root) {}

  bool null() { return Add(TJSON()); }
  bool boolean(bool Value) { return Add(TJSON(Value)); }
  bool number_integer(number_integer_t Value) { return Add(TJSON(Value)); }
  bool number_unsigned(number_unsigned_t Value) { return Add(TJSON(Value)); }
  bool number_float(number_float_t Value, const string_t&) { return Add(TJSON(Value)); }
  bool string(string_t& Value) { return Add(TJSON(std::move(Value))); }
  bool binary(binary_t& Value) { return Add(TJSON::binary(std::move(Value))); }
  bool start_object(size_t) { return Open(TJSON::object()); }
  bool start_array(size_t Count) {
    if (!Open(TJSON::array())) return false;
    // A length of size_t(-1) means unknown, which is what the parser reports for JSON text. The
    // upper limit stops a large announced count from reserving memory before its elements arrive.
    if (Count != size_t(-1) && Count < 4096)
      FStack.back()->get_ref<TJSON::array_t&>().reserve(Count);
    return true;
  }
  // The name waits here until its value arrives. If that value is a container, Place uses the name
  // before the container's own keys overwrite it.
  bool key(string_t& Name) {
    FKey = std::move(Name);
    return true;
  }
  // Only the stack changes; the object has been in its parent since it was opened.
  bool end_object() {
    FStack.pop_back();
    return true;
  }
  bool end_array() {
    FStack.pop_back();
    return true;
  }
  // Returning false makes sax_parse give up and return false, so ParseJSONObject chooses the
  // message.
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
  bool TooDeep() const { return FTooDeep; }

 private:
  // The value's place: the root, the next element of an array, or the member just named.
  TJSON* Place(TJSON Value) {
    if (FStack.empty()) {
      FRoot = std::move(Value);
      return &FRoot;
    }
    TJSON& Holder = *FStack.back();
    if (Holder.is_array()) {
      auto& Items = Holder.get_ref<TJSON::array_t&>();
      Items.push_back(std::move(Value));
      return &Items.back();
    }
    auto& Members = Holder.get_ref<TJSON::object_t&>();
    Members.emplace_back(std::move(FKey), std::move(Value));
    return &Members.back().second;
  }
  bool Add(TJSON Value) {
    Place(std::move(Value));
    return true;
  }
  bool Open(TJSON Empty) {
    // Tested before the container is placed, and recorded in a flag because stopping for depth
    // otherwise looks the same as a syntax error.
    if (FStack.size() >= MaxDepth) {
      FTooDeep = true;
      return false;
    }
    FStack.push_back(Place(std::move(Empty)));
    return true;
  }

  TJSON& FRoot;
  // The containers still open, outermost first, as pointers into the document. A container grows
  // only while it is the last entry, when those opened inside it have been popped, so a
  // reallocation moves no element that is still pointed to here.
  std::vector<TJSON*> FStack;
  string_t FKey;
  bool FTooDeep = false;
};

}  // namespace

TJSON ParseJSONObject(std::string_view Text) {
  TJSON Document;
  TDocumentBuilder Builder(Document);
  // The parser is strict by default, so extra text after the document also fails.
  if (!TJSON::sax_parse(Text, &Builder)) {
    if (Builder.TooDeep()) throw EJSONReadError("The reply is nested too deeply.");
    throw EJSONReadError("The reply is not valid JSON.");
  }
  // Valid JSON such as [] or 5 gets this far and is refused, since the readers look members up by
  // name.
  if (!Document.is_object()) throw EJSONReadError("The reply is not a JSON object.");
  return Document;
}

// A missing member gives null under mrOptional and raises under the other two rules; a JSON null
// raises only under mrRequired. Callers that pass mrRequired can therefore dereference the result
// without a test.
const TJSON* MemberOf(const TJSON& Object, const char* Name, TMemberRule Rule) {
  const auto Found = Object.find(Name);
  if (Found == Object.end()) {
    if (Rule == mrOptional) return nullptr;
    throw EJSONReadError("The member " + Quoted(Name) + " is missing.");
  }
  if (Found->is_null()) {
    if (Rule == mrRequired)
      throw EJSONReadError("The member " + Quoted(Name) + " must not be null.");
    return nullptr;
  }
  return &*Found;
}

const TJSON& AsObject(const TJSON& Value, std::string_view What) {
  if (!Value.is_object()) WrongType(What, "an object");
  return Value;
}

int32_t AsInteger(const TJSON& Value, std::string_view What) {
  constexpr int64_t Low = std::numeric_limits<int32_t>::min();
  constexpr int64_t High = std::numeric_limits<int32_t>::max();
  const auto OutOfRange = [&](const std::string& Shown) {
    return ERangeError("The member " + Quoted(What) + " holds " + Shown +
                       ", outside the range of a 32-bit integer.");
  };
  // Must come before the next test, which is also true for unsigned numbers. A value such as
  // 3000000000 exceeds 2147483647 and raises here before it could be cut to 32 bits.
  if (Value.is_number_unsigned()) {
    const uint64_t N = Value.get<uint64_t>();
    if (N > uint64_t(High)) throw OutOfRange(std::to_string(N));
    return int32_t(N);
  }
  if (Value.is_number_integer()) {
    const int64_t N = Value.get<int64_t>();
    if (N < Low || N > High) throw OutOfRange(std::to_string(N));
    return int32_t(N);
  }
  if (Value.is_number_float()) {
    // A whole number written with a decimal point is still that number.
    const double N = Value.get<double>();
    // 12.0 passes and 12.5 does not. The range test must precede the conversion, which is
    // undefined for a double that does not fit.
    if (N != std::floor(N)) WrongType(What, "a whole number");
    if (N < double(Low) || N > double(High)) throw OutOfRange(Value.dump());
    return int32_t(N);
  }
  // Strings and booleans end here; a quoted "12" is not converted.
  WrongType(What, "a number");
}

std::string AsText(const TJSON& Value, std::string_view What) {
  if (!Value.is_string()) WrongType(What, "a string");
  return cairn::Utf8ToAnsi(Value.get_ref<const std::string&>());
}

std::string ReadText(const TJSON& Object, const char* Name, TMemberRule Rule) {
  const TJSON* Value = MemberOf(Object, Name, Rule);
  return Value ? AsText(*Value, Name) : std::string();
}

// A result of 0 may mean absent, null or a real 0. A caller that must tell them apart needs
// MemberOf.
int32_t ReadInteger(const TJSON& Object, const char* Name, TMemberRule Rule) {
  const TJSON* Value = MemberOf(Object, Name, Rule);
  return Value ? AsInteger(*Value, Name) : 0;
}

// Only JSON booleans count, so 0, 1 and "true" raise.
bool ReadFlag(const TJSON& Object, const char* Name, TMemberRule Rule) {
  const TJSON* Value = Typed(
      MemberOf(Object, Name, Rule), Name, [](const TJSON& V) { return V.is_boolean(); },
      "true or false");
  return Value ? Value->get<bool>() : false;
}

const TJSON* ReadObject(const TJSON& Object, const char* Name, TMemberRule Rule) {
  return Typed(
      MemberOf(Object, Name, Rule), Name, [](const TJSON& V) { return V.is_object(); },
      "an object");
}

const TJSON* ReadArray(const TJSON& Object, const char* Name, TMemberRule Rule) {
  return Typed(
      MemberOf(Object, Name, Rule), Name, [](const TJSON& V) { return V.is_array(); }, "an array");
}

std::vector<std::string> ReadTextArray(const TJSON& Object, const char* Name, TMemberRule Rule) {
  std::vector<std::string> Texts;
  if (const TJSON* Array = ReadArray(Object, Name, Rule)) {
    Texts.reserve(Array->size());
    // The member rule covers the array alone: a null among its items raises, as it is not a
    // string.
    for (const TJSON& Item : *Array) Texts.push_back(AsText(Item, Name));
  }
  return Texts;
}

std::vector<int32_t> ReadIntegerArray(const TJSON& Object, const char* Name, TMemberRule Rule) {
  std::vector<int32_t> Values;
  if (const TJSON* Array = ReadArray(Object, Name, Rule)) {
    Values.reserve(Array->size());
    for (const TJSON& Item : *Array) Values.push_back(AsInteger(Item, Name));
  }
  return Values;
}

void LogUnknownWireName(const char* Name, std::string_view Text) {
  LogMessage("Route optimisation: an unknown value \"" + std::string(Text) + "\" in \"" +
             std::string(Name) + "\" was skipped");
}

std::string AnsiOf(std::string_view Utf8) {
  return cairn::Utf8ToAnsi(Utf8);
}

std::string Utf8Of(std::string_view Ansi) {
  return cairn::AnsiToUtf8(Ansi);
}

TJSON JSONText(std::string_view Ansi) {
  return TJSON(cairn::AnsiToUtf8(Ansi));
}

// Empty text becomes a JSON null, where JSONText would give "".
TJSON JSONTextOrNull(std::string_view Ansi) {
  return Ansi.empty() ? TJSON() : JSONText(Ansi);
}

TJSON JSONTextArray(const std::vector<std::string>& Texts) {
  // Started as an array so that an empty list is written as []; a default value would be written
  // as null.
  TJSON Array = TJSON::array();
  for (const std::string& T : Texts) Array.push_back(JSONText(T));
  return Array;
}

TJSON JSONIntegerArray(const std::vector<int32_t>& Values) {
  TJSON Array = TJSON::array();
  for (const int32_t V : Values) Array.push_back(V);
  return Array;
}

std::string CompactText(const TJSON& Document) {
  // With no indent given, the text has no line breaks or padding. The library raises on strings
  // that are not valid UTF-8, so text must enter a document through JSONText or Utf8Of.
  return Document.dump();
}

// The index is signed so that a negative one is caught and shown as it was passed. For a count of
// 3, 0 to 2 pass; for an empty list nothing does.
void CheckIndex(int64_t Index, size_t Count, std::string_view What) {
  if (Index < 0 || uint64_t(Index) >= Count)
    throw ERangeError(std::string(What) + ": the index " + std::to_string(Index) +
                      " lies outside 0 to " + std::to_string(int64_t(Count) - 1) + ".");
}

}  // namespace bv

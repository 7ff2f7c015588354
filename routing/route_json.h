#pragma once
// The route-optimisation service's JSON as its value classes read and write it. Documents are
// nlohmann::ordered_json, so that members come out in the order written and id-keyed objects come
// in as the document lists them. Member names are exact; "required" members must be there with
// their JSON type, optional ones may be absent or null and then leave the default; members no
// reader knows are ignored. Integers are signed 32-bit values, checked as they are read. Texts
// are the system's Windows-1252 in the classes and UTF-8 on the wire, converted here.

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace bv {

using TJSON = nlohmann::ordered_json;

// A reply that does not have the shape its reader expects; nothing partly read is returned.
class EJSONReadError : public cairn::Exception {
 public:
  using Exception::Exception;
};

// ---- Enumerations of the service and their wire names (in the order of their values)
enum TEligibilityType : uint8_t { etpOn, etpBy, etpAny };
enum TOrderStepType : uint8_t { ostPickup, ostDelivery };
enum TVehicleViolation : uint8_t { vviLD, vviTWS, vviTWE, vviDT, vviWT, vviML, vviOR };
enum TRouteStepType : uint8_t { rstDeparture, rstArrival, rstPickup, rstDelivery, rstBrk };
enum TViolation : uint8_t { vioVE, vioTGI, vioTGO, vioELG, vioTW, vioRGN, vioPDM, vioPDI };
enum TTrackingDataStatus : uint8_t { tdsReschedule, tdsDone };
enum TSignatureType : uint8_t { stpDriver, strCustomer };
enum TOrderInclude : uint8_t { oiAll, oiAssigned, oiUnassigned };

inline constexpr std::array<std::string_view, 3> EligibilityTypeNames{"on", "by", "any"};
inline constexpr std::array<std::string_view, 2> OrderStepTypeNames{"pickup", "delivery"};
inline constexpr std::array<std::string_view, 7> VehicleViolationNames{"LD", "TWS", "TWE", "DT",
                                                                       "WT", "ML",  "OR"};
inline constexpr std::array<std::string_view, 5> RouteStepTypeNames{"departure", "arrival",
                                                                    "pickup", "delivery", "brk"};
inline constexpr std::array<std::string_view, 8> ViolationNames{"VE", "TGI", "TGO", "ELG",
                                                                "TW", "RGN", "PDM", "PDI"};
inline constexpr std::array<std::string_view, 2> TrackingDataStatusNames{"reschedule", "done"};
inline constexpr std::array<std::string_view, 2> SignatureTypeNames{"driver", "customer"};
// The location status texts the system knows; a location's status field holds any text.
inline constexpr std::array<std::string_view, 4> LocationStatusNames{
    "OK", "LOW_ACCURACY", "POSTCODE_ISSUE", "POSTCODE_LEVEL_ACCURACY"};

// Position of the first entry equal to Text when both are upper-cased; -1 when none is.
int IndexOfText(const std::string_view* Names, size_t Count, std::string_view Text);
template <size_t N>
int IndexOfText(const std::array<std::string_view, N>& Names, std::string_view Text) {
  return IndexOfText(Names.data(), N, Text);
}

// A set of a small enumeration, as the violation sets are.
template <class E>
class TEnumSet {
 public:
  void Include(E Value) { FBits |= uint32_t(1) << Value; }
  bool Contains(E Value) const { return (FBits >> Value) & 1; }
  bool Empty() const { return FBits == 0; }
  int Count() const { return __builtin_popcount(FBits); }
  bool operator==(const TEnumSet&) const = default;

 private:
  uint32_t FBits = 0;
};

// ---- Reading members
enum TMemberRule : uint8_t {
  mrOptional,      // absent or null: the default
  mrRequired,      // present, of its type
  mrPresentOrNull  // present; null gives the default
};

// The parsed reply, which must be one JSON object.
TJSON ParseJSONObject(std::string_view Text);
// The member's value, or null when the rule lets it be absent or null (else EJSONReadError).
const TJSON* MemberOf(const TJSON& Object, const char* Name, TMemberRule Rule);

std::string ReadText(const TJSON& Object, const char* Name, TMemberRule Rule);
int32_t ReadInteger(const TJSON& Object, const char* Name, TMemberRule Rule);
bool ReadFlag(const TJSON& Object, const char* Name, TMemberRule Rule);
std::vector<std::string> ReadTextArray(const TJSON& Object, const char* Name, TMemberRule Rule);
std::vector<int32_t> ReadIntegerArray(const TJSON& Object, const char* Name, TMemberRule Rule);
// An object member (null when optional and absent); EJSONReadError when of another type.
const TJSON* ReadObject(const TJSON& Object, const char* Name, TMemberRule Rule);
const TJSON* ReadArray(const TJSON& Object, const char* Name, TMemberRule Rule);
// A value that must be an object (an element of an array, a member of a map).
const TJSON& AsObject(const TJSON& Value, std::string_view What);
// A number held to signed 32 bits (bv::ERangeError outside), What naming it in the error.
int32_t AsInteger(const TJSON& Value, std::string_view What);
std::string AsText(const TJSON& Value, std::string_view What);

// A wire name looked up without regard to case; a name that matches none is a read error naming
// the member and the text.
template <class E, size_t N>
E ReadWireName(const TJSON& Value, const char* Name, const std::array<std::string_view, N>& Names) {
  const std::string Text = AsText(Value, Name);
  const int At = IndexOfText(Names, Text);
  if (At < 0)
    throw EJSONReadError("The member \"" + std::string(Name) + "\" holds \"" + Text +
                         "\", which is not one of its known values.");
  return static_cast<E>(At);
}
// A set read from an array of wire names. A name that matches none is logged and skipped, so a
// new code of the service does not stop an import.
void LogUnknownWireName(const char* Name, std::string_view Text);
template <class E, size_t N>
TEnumSet<E> ReadWireNameSet(const TJSON& Object, const char* Name,
                            const std::array<std::string_view, N>& Names) {
  TEnumSet<E> Set;
  for (const std::string& Text : ReadTextArray(Object, Name, mrOptional)) {
    const int At = IndexOfText(Names, Text);
    if (At < 0)
      LogUnknownWireName(Name, Text);
    else
      Set.Include(static_cast<E>(At));
  }
  return Set;
}

// A member's name (a key of the service's) as the system's text.
std::string AnsiOf(std::string_view Utf8);
// The members of an object member, each read by the reader of T, in document order, keyed by
// their names: what the service sends as an object keyed by identifier.
template <class T>
std::map<std::string, T> ReadKeyedObjects(const TJSON& Object, const char* Name) {
  std::map<std::string, T> Items;
  if (const TJSON* Members = ReadObject(Object, Name, mrOptional))
    for (const auto& [Key, Value] : Members->items())
      Items.emplace(AnsiOf(Key), T(AsObject(Value, Name)));
  return Items;
}
// The same, kept as a list in document order.
template <class T>
std::vector<T> ReadListedObjects(const TJSON& Object, const char* Name) {
  std::vector<T> Items;
  if (const TJSON* Members = ReadObject(Object, Name, mrOptional)) {
    Items.reserve(Members->size());
    for (const auto& Member : Members->items()) Items.emplace_back(AsObject(Member.value(), Name));
  }
  return Items;
}

// ---- Writing
// A text of the system's as the service's UTF-8 (a member's name).
std::string Utf8Of(std::string_view Ansi);
// A text as a JSON string (UTF-8), "" written as "".
TJSON JSONText(std::string_view Ansi);
// A text, or null when it is empty.
TJSON JSONTextOrNull(std::string_view Ansi);
TJSON JSONTextArray(const std::vector<std::string>& Texts);
TJSON JSONIntegerArray(const std::vector<int32_t>& Values);
// Compact text of a document.
std::string CompactText(const TJSON& Document);

// Index accessors: bv::ERangeError outside 0 to Count - 1.
void CheckIndex(int64_t Index, size_t Count, std::string_view What);
template <class T>
T& ItemAt(std::vector<T>& Items, int Index, std::string_view What) {
  CheckIndex(Index, Items.size(), What);
  return Items[size_t(Index)];
}
template <class T>
const T& ItemAt(const std::vector<T>& Items, int Index, std::string_view What) {
  CheckIndex(Index, Items.size(), What);
  return Items[size_t(Index)];
}

}  // namespace bv

/*
 * Fills the placeholders of a map address template with a client's address, each value encoded
 * first by QueryEncode.
 */
#include "app/map_address.h"

#include "engine/support/codepage.h"

namespace bv {

namespace {

// The search goes on after the inserted text, so a value that contains From is not replaced again.
// From must not be empty, or the loop would not end.
void ReplaceEvery(std::string& Text, std::string_view From, std::string_view To) {
  for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
    Text.replace(At, From.size(), To);
}

}  // namespace

std::string QueryEncode(std::string_view Text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Result;
  for (const unsigned char C : cairn::AnsiToUtf8(Text)) {
    if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' ||
        C == '.' || C == '_' || C == '~') {
      Result += static_cast<char>(C);
    } else if (C == ' ') {
      // A real "+" becomes "%2B" below, so it stays distinct from a blank; "é" becomes two bytes,
      // "%C3%A9".
      Result += '+';
    } else {
      Result += '%';
      Result += Hex[C >> 4];
      Result += Hex[C & 15];
    }
  }
  return Result;
}

std::string MapAddress(std::string_view Template, std::string_view Address, std::string_view City,
                       std::string_view State, std::string_view PostalCode) {
  // The template itself is the agency's; only the client's values are encoded.
  std::string Result(Template);
  ReplaceEvery(Result, "AXXX", QueryEncode(Address));
  ReplaceEvery(Result, "CXXX", QueryEncode(City));
  ReplaceEvery(Result, "SXXX", QueryEncode(State));
  ReplaceEvery(Result, "ZXXX", QueryEncode(PostalCode));
  return Result;
}

}  // namespace bv

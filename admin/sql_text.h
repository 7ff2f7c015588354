#pragma once
// Small text routines the statement rules share.

#include <string>
#include <string_view>

#include "engine/support/utils.h"

namespace bv {

inline std::string Upper(std::string_view Text) {
  return cairn::AnsiUpperCase(Text);
}

// Without the blanks and control characters at either end.
inline std::string Trim(std::string_view Text) {
  size_t Start = 0, End = Text.size();
  while (Start < End && static_cast<unsigned char>(Text[Start]) <= ' ') ++Start;
  while (End > Start && static_cast<unsigned char>(Text[End - 1]) <= ' ') --End;
  return std::string(Text.substr(Start, End - Start));
}

}  // namespace bv

#pragma once

#include <string>
#include <string_view>

namespace bv {

// Percent-encodes a Windows-1252 text as UTF-8 for a query string, blanks as "+".
std::string QueryEncode(std::string_view Text);

// The mapping template with "AXXX", "CXXX", "SXXX" and "ZXXX" replaced, every occurrence, by
// the address, city, state and postal code, each percent-encoded for a query (blanks as "+").
std::string MapAddress(std::string_view Template, std::string_view Address, std::string_view City,
                       std::string_view State, std::string_view PostalCode);

}  // namespace bv

#pragma once
// The engine's code page. Engine text is 8-bit Windows-1252 everywhere (records, keys, messages);
// collation, casing and the user interface work on Unicode, so text crosses over here. Every
// Windows-1252 byte, the five unassigned ones included (they map to the C1 controls), has exactly
// one UTF-16 code unit, so an 8-bit text survives a round trip unchanged.

#include <cstdint>
#include <string>
#include <string_view>

namespace cairn {

inline constexpr uint32_t EngineCodePage = 1252;

// The UTF-16 code unit of one engine byte.
char16_t AnsiCharToUtf16(uint8_t Byte);
// The engine byte of a UTF-16 code unit; false when the code page has no such character.
bool Utf16CharToAnsi(char16_t Unit, uint8_t& Byte);

// Whole texts. Characters the code page lacks become the substitute (one per code point).
std::u16string AnsiToUtf16(std::string_view Text);
std::string Utf16ToAnsi(std::u16string_view Text, char Substitute = '?');
std::string AnsiToUtf8(std::string_view Text);
// Malformed UTF-8 sequences also become the substitute.
std::string Utf8ToAnsi(std::string_view Text, char Substitute = '?');
// Strict form for names that must round-trip (file names): false when the text is not valid
// UTF-8 or holds a character the code page lacks.
bool TryUtf8ToAnsi(std::string_view Text, std::string& Out);

// The engine code page is single-byte: no byte starts a double-byte character. Kept as a routine
// so the character walkers read the same as they would for a double-byte code page.
constexpr bool IsLeadByte(uint8_t) {
  return false;
}

}  // namespace cairn

/*
 * Converts between the engine's single-byte text and QString by way of UTF-16, passing lengths
 * explicitly so that neither direction relies on a terminating zero.
 */
#pragma once
// Engine text (Windows-1252) where it meets Qt.

#include <QString>
#include <string>
#include <string_view>

#include "engine/support/codepage.h"

namespace bv {

inline QString ToQString(std::string_view Ansi) {
  const std::u16string Text = cairn::AnsiToUtf16(Ansi);
  return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size()));
}

inline std::string FromQString(const QString& Text) {
  return cairn::Utf16ToAnsi(
      std::u16string_view(reinterpret_cast<const char16_t*>(Text.utf16()), Text.size()));
}

}  // namespace bv

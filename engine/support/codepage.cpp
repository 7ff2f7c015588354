#include "engine/support/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace cairn {
namespace {

constexpr const char* EngineConverterName = "windows-1252";

struct TConverterCloser {
  void operator()(UConverter* C) const { ucnv_close(C); }
};
using TConverterPtr = std::unique_ptr<UConverter, TConverterCloser>;

TConverterPtr OpenEngineConverter() {
  UErrorCode Status = U_ZERO_ERROR;
  TConverterPtr Converter(ucnv_open(EngineConverterName, &Status));
  if (U_FAILURE(Status) || !Converter)
    throw std::runtime_error("The Windows-1252 converter is not available");
  return Converter;
}

// Byte -> code unit, and the sorted reverse pairs, read once from the converter so that the
// per-character routines of the collation layer allocate nothing.
struct TCodePageTables {
  std::array<char16_t, 256> ToUnicode{};
  std::array<std::pair<char16_t, uint8_t>, 256> FromUnicode{};
};

const TCodePageTables& Tables() {
  static const TCodePageTables Built = [] {
    TCodePageTables T;
    TConverterPtr Converter = OpenEngineConverter();
    for (int B = 0; B < 256; ++B) {
      char In = static_cast<char>(B);
      UChar Out[4];
      UErrorCode Status = U_ZERO_ERROR;
      int32_t N = ucnv_toUChars(Converter.get(), Out, 4, &In, 1, &Status);
      // Every byte of this code page has one BMP character; fall back to the Latin-1 value.
      T.ToUnicode[B] =
          (U_SUCCESS(Status) && N == 1) ? static_cast<char16_t>(Out[0]) : static_cast<char16_t>(B);
      T.FromUnicode[B] = {T.ToUnicode[B], static_cast<uint8_t>(B)};
    }
    std::sort(T.FromUnicode.begin(), T.FromUnicode.end());
    return T;
  }();
  return Built;
}

}  // namespace

char16_t AnsiCharToUtf16(uint8_t Byte) {
  return Tables().ToUnicode[Byte];
}

bool Utf16CharToAnsi(char16_t Unit, uint8_t& Byte) {
  const auto& Pairs = Tables().FromUnicode;
  auto It = std::lower_bound(Pairs.begin(), Pairs.end(), std::pair<char16_t, uint8_t>{Unit, 0});
  if (It == Pairs.end() || It->first != Unit) return false;
  Byte = It->second;
  return true;
}

std::u16string AnsiToUtf16(std::string_view Text) {
  std::u16string Result;
  Result.resize(Text.size());
  for (size_t I = 0; I < Text.size(); ++I)
    Result[I] = AnsiCharToUtf16(static_cast<uint8_t>(Text[I]));
  return Result;
}

std::string Utf16ToAnsi(std::u16string_view Text, char Substitute) {
  if (Text.empty()) return {};
  TConverterPtr Converter = OpenEngineConverter();
  UErrorCode Status = U_ZERO_ERROR;
  ucnv_setSubstChars(Converter.get(), &Substitute, 1, &Status);
  Status = U_ZERO_ERROR;
  // One byte per code point at most.
  std::string Result(Text.size(), '\0');
  int32_t N = ucnv_fromUChars(Converter.get(), Result.data(), static_cast<int32_t>(Result.size()),
                              reinterpret_cast<const UChar*>(Text.data()),
                              static_cast<int32_t>(Text.size()), &Status);
  if (U_FAILURE(Status) && Status != U_STRING_NOT_TERMINATED_WARNING) return {};
  Result.resize(static_cast<size_t>(std::max(N, 0)));
  return Result;
}

std::string AnsiToUtf8(std::string_view Text) {
  std::u16string Wide = AnsiToUtf16(Text);
  if (Wide.empty()) return {};
  // At most three UTF-8 bytes per BMP code unit.
  std::string Result(Wide.size() * 3, '\0');
  int32_t N = 0;
  UErrorCode Status = U_ZERO_ERROR;
  u_strToUTF8(Result.data(), static_cast<int32_t>(Result.size()), &N,
              reinterpret_cast<const UChar*>(Wide.data()), static_cast<int32_t>(Wide.size()),
              &Status);
  if (U_FAILURE(Status)) return {};
  Result.resize(static_cast<size_t>(N));
  return Result;
}

std::string Utf8ToAnsi(std::string_view Text, char Substitute) {
  if (Text.empty()) return {};
  // Never more UTF-16 units than UTF-8 bytes.
  std::u16string Wide(Text.size(), u'\0');
  int32_t N = 0;
  UErrorCode Status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(Wide.data()), static_cast<int32_t>(Wide.size()), &N,
                       Text.data(), static_cast<int32_t>(Text.size()), 0xFFFD, nullptr, &Status);
  if (U_FAILURE(Status)) return {};
  Wide.resize(static_cast<size_t>(N));
  return Utf16ToAnsi(Wide, Substitute);
}

bool TryUtf8ToAnsi(std::string_view Text, std::string& Out) {
  Out.clear();
  if (Text.empty()) return true;
  // ASCII is the same in both, and most names are nothing else: a directory's names are
  // converted one by one wherever a name is looked up without regard to case.
  if (std::all_of(Text.begin(), Text.end(),
                  [](char C) { return static_cast<uint8_t>(C) < 0x80; })) {
    Out.assign(Text);
    return true;
  }
  std::u16string Wide(Text.size(), u'\0');
  int32_t N = 0;
  UErrorCode Status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(Wide.data()), static_cast<int32_t>(Wide.size()), &N,
                Text.data(), static_cast<int32_t>(Text.size()), &Status);
  if (U_FAILURE(Status)) return false;
  Out.reserve(static_cast<size_t>(N));
  for (int32_t I = 0; I < N; ++I) {
    uint8_t Byte;
    if (!Utf16CharToAnsi(Wide[static_cast<size_t>(I)], Byte)) {
      Out.clear();
      return false;
    }
    Out += static_cast<char>(Byte);
  }
  return true;
}

}  // namespace cairn

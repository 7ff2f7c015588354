#pragma once
// The table of readable diet combinations (Diet_Translations): one row per diet mask of the
// current diets, from 1 to 2^n - 1 (one row, mask 1, for no diet or one diet), holding the text
// TranslateDietCode gives it. Reports join it to print the diets of a mask. Above
// MaximumTranslatedDiets diets the full table would hold millions of rows, so it holds only the
// masks stored records use.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bv {

class TDataModule1;

inline constexpr int32_t MaximumTranslatedDiets = 20;
inline constexpr int32_t MinimumTranslationWidth = 3;
inline constexpr int32_t MaximumTranslationWidth = 35;
inline constexpr std::string_view TranslationsCreatedText =
    "Successfully created Diet translations table.";
inline constexpr std::string_view TranslationsToBeCreatedText = " translations to be created...";
inline constexpr std::string_view DefaultTranslationText = "Standard";

// 2^n - 1 for n from 2 to 31 diets, 1 otherwise.
int64_t DietTranslationCount(int32_t Diets);

// The message shown after a table limited to the stored masks.
std::string StoredCombinationsOnlyText(int32_t Diets, int64_t Rows);

struct TDietTranslationOptions {
  std::string Separator = "/";
  int32_t Width = MinimumTranslationWidth;
  // "NAME" or "CODE".
  std::string Format = "CODE";
};

struct TDietTranslationResult {
  int64_t Rows = 0;
  bool StoredMasksOnly = false;
};

// Empties Diet_Translations and writes its rows with the notice window's progress (Cancel stops;
// the rows written stay). Announce gets the number of rows to come before the first is written,
// Stepped the rows written so far now and then (the window's own bar).
TDietTranslationResult PopulateDietTranslations(
    TDataModule1& Module, const TDietTranslationOptions& Options,
    const std::function<void(int64_t Total)>& Announce = {},
    const std::function<void(int64_t Done, int64_t Total)>& Stepped = {});

}  // namespace bv

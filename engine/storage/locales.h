#pragma once
// The locales the engine offers. A table's locale id decides how its strings sort and compare:
// 0 is the engine's own "ANSI Standard" (byte order, the code page's casing), any other value a
// Windows locale id compared through ICU (utils.h). The list gives each locale a name for SQL's
// LOCALE clause and the data-access layer, and a 256-entry character order map that cursors use
// to find a locale's lowest and highest characters when they build range limits.
//
// The engine manager owns one TCairnLocaleList, filled by PopulateLocales when the engine starts
// and only read afterwards.
//
// The locale settings are one locale's number and date formats. They mirror the engine-owned
// format settings (format_settings.h) that the text conversions read; the routines below copy
// between the two under the engine manager's locale section, which every piece of work that
// switches the formats holds from saving them to restoring them.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/base_object.h"
#include "engine/support/string_list.h"

namespace cairn {

class TCairnEngineManager;

// Position p holds the character that is at place p when all 8-bit characters are put in the
// locale's order; 0 to 31 are always the control characters themselves.
using TCairnLocaleCharMap = std::array<uint8_t, 256>;

inline constexpr uint32_t AnsiStandardLocaleID = 0;
inline constexpr std::string_view AnsiStandardLocaleName = "ANSI Standard";
inline constexpr std::string_view AnsiStandardShortName = "ANSI";
// German with the phone-book sort order, offered beside German (Germany).
inline constexpr uint32_t GermanPhoneBookLocaleID = 0x10407;
inline constexpr std::string_view GermanPhoneBookLocaleName = "German (German Phone Book)";
inline constexpr std::string_view GermanPhoneBookShortName = "DEP";
// The locale the list's names are sorted and looked up with (the platform's own rules).
inline constexpr uint32_t DefaultPlatformLocaleID = 0x0409;

class TCairnLocale : public TCairnBaseObject {
 public:
  TCairnLocale(TCairnEngineManager* Owner, uint32_t ID, std::string Name, std::string ShortName);

  TCairnEngineManager* EngineManager() const { return FEngineManager; }
  uint32_t ID() const { return FID; }
  const std::string& Name() const { return FName; }
  const std::string& ShortName() const { return FShortName; }

  // Built on the first call, once, whichever threads ask at the same time.
  const TCairnLocaleCharMap& GetCharMap() const;
  bool CharMapBuilt() const { return FCharMapBuilt.load(std::memory_order_acquire); }

 private:
  void BuildCharMap() const;

  TCairnEngineManager* FEngineManager;  // the owner; may be null outside an engine
  uint32_t FID;
  std::string FName;
  std::string FShortName;
  mutable TCairnLocaleCharMap FCharMap{};
  mutable std::atomic<bool> FCharMapBuilt{false};
  mutable std::once_flag FCharMapOnce;
};

class TCairnLocaleList {
 public:
  explicit TCairnLocaleList(TCairnEngineManager* Owner = nullptr);

  // The locales ICU supports (Windows locale ids, sort order 0), ascending.
  static std::vector<uint32_t> SystemLocaleIDs();

  // Builds the list from the system's locales, or from the ids given (tests): ids whose language
  // has no name are left out, German (Germany) brings the phone-book locale along, the list is
  // sorted by name and "ANSI Standard" goes first.
  void PopulateLocales();
  void PopulateLocales(std::span<const uint32_t> LocaleIDs);
  void Clear() { FLocales.clear(); }

  int32_t Count() const { return static_cast<int32_t>(FLocales.size()); }
  const TCairnLocale& Locale(int32_t Index) const;

  // True for 0 and for the ids ICU supports exactly (no fallback to another locale).
  static bool IsValidLocale(uint32_t LocaleID);
  // A locale of the list has the name (without regard to case, by the platform's rules).
  bool IsValidLocaleConstant(std::string_view LocaleConstant) const;
  // The id of the first locale with the name; 0 when none.
  uint32_t ConvertLocaleConstantToID(std::string_view LocaleConstant) const;
  // The name of the first locale with the id; empty when none.
  std::string ConvertIDToLocaleConstant(uint32_t LocaleID) const;
  // The map of the first locale with the id, else that of the list's first entry ("ANSI
  // Standard"); the identity map when the list is empty.
  const TCairnLocaleCharMap& GetLocaleCharMap(uint32_t LocaleID) const;
  // Clears the list, then adds every locale's name in list order with its id as the object.
  void GetLocaleNames(TStringList& List) const;

  // The locale whose rules sort the names and compare them in look-ups.
  uint32_t PlatformLocaleID() const { return FPlatformLocaleID; }
  void SetPlatformLocaleID(uint32_t Value) { FPlatformLocaleID = Value; }

 private:
  const TCairnLocale* FindByName(std::string_view Name) const;
  const TCairnLocale* FindByID(uint32_t LocaleID) const;

  TCairnEngineManager* FEngineManager;
  uint32_t FPlatformLocaleID = DefaultPlatformLocaleID;
  std::vector<std::unique_ptr<TCairnLocale>> FLocales;
};

// ---- Locale settings ----

struct TCairnLocaleSettings {
  std::string CurrencyString;
  int32_t CurrencyFormat = 0;
  int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int32_t CurrencyDecimals = 2;
  char DateSeparator = '-';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::array<std::string, 12> ShortMonthNames;  // January first
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // Sunday first
  std::array<std::string, 7> LongDayNames;

  friend bool operator==(const TCairnLocaleSettings&, const TCairnLocaleSettings&) = default;
};

// Enter and leave the engine manager's locale section (re-entrant).
void LockLocaleSettings(TCairnEngineManager& Manager);
void UnlockLocaleSettings(TCairnEngineManager& Manager);
// Locale 0: the engine's fixed formats. Any other locale: ICU's data for it, each item falling
// back to its platform default when ICU has none or it has no Windows-1252 form.
void GetDefaultLocaleSettings(uint32_t LocaleID, TCairnLocaleSettings& LocaleSettings);
// Copy the engine-owned format settings into the record, and back. Other settings (the
// two-digit-year window) are kept.
void GetLocaleSettings(TCairnLocaleSettings& LocaleSettings);
void SetLocaleSettings(const TCairnLocaleSettings& NewLocaleSettings);

// Runs the work with the locale's formats in force: under the locale section, the formats saved,
// the locale's defaults set, and the saved formats restored afterwards, also when the work
// raises (the exception then goes on).
void RunWithLocaleSettings(TCairnEngineManager& Manager, uint32_t LocaleID,
                           const std::function<void()>& Work);

}  // namespace cairn

/*
 * Keeps one settings object that is replaced in place without a lock.
 */
#include "engine/support/format_settings.h"

namespace cairn {

namespace {

TFormatSettings& SettingsSlot() {
  static TFormatSettings Settings;
  return Settings;
}

}  // namespace

// The reference stays bound to that object, so later replacements show through it.
const TFormatSettings& FormatSettings() {
  return SettingsSlot();
}

void SetFormatSettings(const TFormatSettings& Settings) {
  SettingsSlot() = Settings;
}

TFormatSettingsOverride::TFormatSettingsOverride(const TFormatSettings& Settings)
    : FPrevious(SettingsSlot()) {
  SettingsSlot() = Settings;
}

TFormatSettingsOverride::~TFormatSettingsOverride() {
  SettingsSlot() = FPrevious;
}

}  // namespace cairn

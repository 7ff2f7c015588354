#pragma once
// The program's clock and locale settings are the engine's (engine/support): one clock function
// and one set of format settings for the whole process. The program sets the locale from the
// workstation at start; tests fix both for their scope with TFixedClockAndLocale.

#include "engine/support/date_time.h"
#include "engine/support/format_settings.h"

namespace bv {

using cairn::TDateTime;

// The workstation's date and number conventions (the system locale), taken once at start.
void ApplyWorkstationLocale();

// A fixed time and the United States conventions the agency's texts are written for.
class TFixedClockAndLocale {
 public:
  explicit TFixedClockAndLocale(TDateTime Now);
  TFixedClockAndLocale(const TFixedClockAndLocale&) = delete;
  TFixedClockAndLocale& operator=(const TFixedClockAndLocale&) = delete;
  void SetNow(TDateTime Now) { FNow = Now; }

 private:
  TDateTime FNow;
  cairn::TClockOverride FClock;
  cairn::TFormatSettingsOverride FLocale;
};

}  // namespace bv

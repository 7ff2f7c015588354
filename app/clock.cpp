#include "app/clock.h"

#include <QLocale>

namespace bv {

void ApplyWorkstationLocale() {
  const QLocale Locale = QLocale::system();
  cairn::TFormatSettings Settings = cairn::FormatSettings();
  const QString Decimal = Locale.decimalPoint();
  const QString Group = Locale.groupSeparator();
  if (Decimal.size() == 1 && Decimal[0].unicode() < 0x80)
    Settings.DecimalSeparator = char(Decimal[0].unicode());
  if (Group.size() == 1 && Group[0].unicode() < 0x80)
    Settings.ThousandSeparator = char(Group[0].unicode());
  cairn::SetFormatSettings(Settings);
}

TFixedClockAndLocale::TFixedClockAndLocale(TDateTime Now)
    : FNow(Now), FClock([this] { return FNow; }), FLocale(cairn::TFormatSettings{}) {}

}  // namespace bv

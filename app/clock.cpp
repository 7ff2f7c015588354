#include "app/clock.h"

#include <QLocale>

#include "app/date_entry.h"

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
  // The workstation's order of day, month and year, the year always in four digits; a format
  // with month names keeps the default, the date edits reading back what they show.
  if (const std::optional<std::string> Short =
          ShortDateFormatOfLocale(Locale.dateFormat(QLocale::ShortFormat).toStdString())) {
    Settings.ShortDateFormat = *Short;
    for (const char C : *Short)
      if (C != 'd' && C != 'm' && C != 'y') {
        Settings.DateSeparator = C;
        break;
      }
  }
  cairn::SetFormatSettings(Settings);
}

TFixedClockAndLocale::TFixedClockAndLocale(TDateTime Now)
    : FNow(Now), FClock([this] { return FNow; }), FLocale(cairn::TFormatSettings{}) {}

}  // namespace bv

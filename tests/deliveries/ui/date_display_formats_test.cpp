// The daily run's date pickers as staff see them: the preparation's long form, the range dialog's
// and the report options' forms with the weekday, by whether the workstation writes the month or
// the day first; the short date to type over once the picker has the focus, and the display
// form again after leaving it with the date typed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>

#include "app/report_port.h"
#include "app/ui/db_date_edit.h"
#include "deliveries/data_module2.h"
#include "deliveries/ui/form_delivery_report_choice.h"
#include "deliveries/ui/form_prepare_date_range.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "engine/support/format_settings.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

class DateDisplayFormats : public testing::TDeliveriesTest {};

TEST_F(DateDisplayFormats, EachPickerShowsItsFormAndTakesTypedDates) {
  TDataModule2 DM2(Module());
  TReportPort Port;
  struct TCase {
    const char* Window;
    const char* Picker;
    const char* MonthFirst;  // 12/14/2026 shown under "M/d/yyyy"
    const char* DayFirst;    // and under "dd/mm/yyyy"
  };
  const TCase Cases[] = {
      {"preparation", "DateTimePicker1", "December 14, 2026  Monday", "14 December, 2026  Monday "},
      {"range", "DateTimePickerStart", "12/14/2026  Monday", "14/12/2026  Monday"},
      {"range", "DateTimePickerEnd", "12/14/2026 Monday", "14/12/2026 Monday"},
      {"report options", "wwDBDateTimePicker1", "12/14/2026, Monday", "14/12/2026, Monday"},
  };
  const std::function<std::unique_ptr<QWidget>(const std::string&)> Make =
      [&](const std::string& Window) -> std::unique_ptr<QWidget> {
    if (Window == "preparation") return std::make_unique<TFormPrepareDeliveries>(Module());
    if (Window == "range") return std::make_unique<TFormPrepareDateRange>(Module());
    return std::make_unique<TFormDeliveryReportChoice>(Module(), DM2, Port);
  };
  for (const bool DayFirst : {false, true}) {
    cairn::TFormatSettings Settings = cairn::FormatSettings();
    if (DayFirst) Settings.ShortDateFormat = "dd/mm/yyyy";
    cairn::TFormatSettingsOverride Override(Settings);
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Window) + " " + C.Picker + (DayFirst ? " day first" : ""));
      std::unique_ptr<QWidget> Window = Make(C.Window);
      Window->show();
      auto* Picker = Window->findChild<TDBDateEdit*>(C.Picker);
      ASSERT_NE(Picker, nullptr);
      Picker->setDate(QDate(2026, 12, 14));
      EXPECT_EQ(Picker->text().toStdString(), DayFirst ? C.DayFirst : C.MonthFirst);
      EXPECT_EQ(Picker->date(), QDate(2026, 12, 14)) << "the shown form reads as its date";
      // Focused: the short date, typed over; left with Tab: the new date in the display form.
      QApplication::setActiveWindow(Window.get());
      ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
      if (Picker->hasFocus()) {
        // The window opened with the focus here: the display form stays until a key types.
        EXPECT_EQ(Picker->text().toStdString(), DayFirst ? C.DayFirst : C.MonthFirst);
      } else {
        Picker->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(Picker->hasFocus());
        EXPECT_EQ(Picker->text().left(10).toStdString(), DayFirst ? "14/12/2026" : "12/14/2026");
        Picker->selectAll();
      }
      QTest::keyClicks(Picker, DayFirst ? "15/12/2026" : "12/15/2026");
      QTest::keyClick(Picker, Qt::Key_Tab);
      EXPECT_EQ(Picker->date(), QDate(2026, 12, 15));
      EXPECT_FALSE(Picker->hasFocus());
      EXPECT_EQ(Picker->text().toStdString(), QString(DayFirst ? C.DayFirst : C.MonthFirst)
                                                  .replace("December 14", "December 15")
                                                  .replace("14 December", "15 December")
                                                  .replace("14/12", "15/12")
                                                  .replace("12/14", "12/15")
                                                  .replace("Monday", "Tuesday")
                                                  .toStdString());
    }
  }
}

}  // namespace
}  // namespace bv

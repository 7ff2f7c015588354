/*
 * Checks the suspension dialog on a freshly appended row: how the calendar and the two date
 * pickers limit and adjust a period, and what closing writes to the row. The calendar counts the
 * suspended days themselves, while the row holds the first day and the day service resumes, one
 * after the last. The fixture puts the client table on one client before it opens the suspensions
 * and appends, since the dialog works on that pending row.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCalendarWidget>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

#include "app/data_module1.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "clients/ui/form_add_suspension.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

using cairn::TDateTime;

class SuspensionWindow : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, STATUS) values (7, '12.0', 'A')");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
    // Closed first so that opening runs the query afresh, with the client table already on client
    // 7.
    Suspends().Close();
    Module().OpenQuery(Suspends());
    Suspends().Append();
  }
  void TearDown() override {
    // A row still pending from Append is dropped before the base class takes its environment down.
    if (Suspends().State() != cairn::dsBrowse) Suspends().Cancel();
    TSqlAppTest::TearDown();
  }
  cairn::TCairnQuery& Suspends() { return Module().Query("QuerySuspends"); }
  // Each call builds a new dialog over the same query and the same ini file, so a second one can
  // show what the first remembered.
  std::unique_ptr<TFormAddSuspension> Dialog() {
    return std::make_unique<TFormAddSuspension>(
        Suspends(), Module().DataSource("DataSourceSuspends"), Module().UserIniFileName());
  }
  static QDate Day(TDateTime Value) { return TFormDateSelectionBase::ToQDate(Value); }
  TDateTime Today = cairn::Today();
};

TEST_F(SuspensionWindow, OpensOnTheCalendarWithTheNewRowsOneDay) {
  auto Form = Dialog();
  Form->show();
  EXPECT_EQ(Form->windowTitle(), "Service Suspension");
  EXPECT_TRUE(Form->CalendarView());
  EXPECT_TRUE(Form->findChild<QGroupBox*>("RzGroupBoxCalendar")->isVisible());
  EXPECT_FALSE(Form->findChild<QGroupBox*>("RzGroupBoxDates")->isVisible());
  // The new row starts as a single day, tomorrow, so both ends of the selection are equal.
  EXPECT_EQ(Form->Selection().First, Today + 1);
  EXPECT_EQ(Form->Selection().Last, Today + 1);
  EXPECT_TRUE(Form->findChild<QPushButton*>("ButtonOK")->isDefault());
  Form->reject();
}

TEST_F(SuspensionWindow, TheCalendarSelectionIsKeptWithin62Days) {
  auto Form = Dialog();
  Form->show();
  Form->SelectDay(Day(Today + 3), false);
  // True extends the selection from the day picked before. Day 200 is too far, so the end is cut
  // to 3 + 61 = 64, which makes 62 days with both ends counted.
  Form->SelectDay(Day(Today + 200), true);
  EXPECT_EQ(Form->Selection().First, Today + 3);
  EXPECT_EQ(Form->Selection().Last, Today + 3 + 61);
  Form->accept();
  // Closing writes the calendar's days: stop on the first, resume the day after the last.
  EXPECT_EQ(Suspends().FieldByName("Stop_Dt")->AsDateTime(), Today + 3);
  EXPECT_EQ(Suspends().FieldByName("Resume_Dt")->AsDateTime(), Today + 65);
}

TEST_F(SuspensionWindow, TheDatesViewCouplesThePickersAndIsRemembered) {
  auto Form = Dialog();
  Form->show();
  Form->SelectDay(Day(Today + 2), false);
  Form->SelectDay(Day(Today + 5), true);
  Form->findChild<QAction*>("ViewasDates1")->trigger();
  auto* Stop = Form->findChild<TDBDateEdit*>("DateTimePickerStopDate");
  auto* Resume = Form->findChild<TDBDateEdit*>("DateTimePickerResumeDate");
  EXPECT_EQ(Stop->date(), Day(Today + 2));
  EXPECT_EQ(Resume->date(), Day(Today + 6));
  EXPECT_EQ(Stop->text().toStdString(), cairn::FormatDateTime("m/d/yyyy  dddd", Today + 2))
      << "with its weekday";
  // Stop passes the resume day, 6, so resume is pushed to the day after the new stop, 10.
  Stop->setDate(Day(Today + 9));
  EXPECT_EQ(Resume->date(), Day(Today + 10));
  // Resume at 4 falls before the stop at 9, so stop is pulled back to the day before, 3.
  Resume->setDate(Day(Today + 4));
  EXPECT_EQ(Stop->date(), Day(Today + 3));
  // Stop stays at 3, giving 97 suspended days, well past the calendar's 62.
  Resume->setDate(Day(Today + 100));  // any length here
  Form->accept();
  EXPECT_EQ(Suspends().FieldByName("Stop_Dt")->AsDateTime(), Today + 3);
  EXPECT_EQ(Suspends().FieldByName("Resume_Dt")->AsDateTime(), Today + 100);

  auto Again = Dialog();
  Again->show();
  // The view chosen in the first dialog is the one the next dialog opens with.
  EXPECT_FALSE(Again->CalendarView());
  EXPECT_TRUE(Again->findChild<QAction*>("ViewasDates1")->isChecked());
  Again->reject();
}

}  // namespace
}  // namespace bv

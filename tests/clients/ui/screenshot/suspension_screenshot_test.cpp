// The suspension dialog in both of its views on a real (virtual) X display.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QTest>
#include <set>

#include "app/data_module1.h"
#include "app/ui/form_date_selection_base.h"
#include "clients/ui/form_add_suspension.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// Holds no state of its own. The test signs in on the base fixture's module, opens the tables the
// dialog works on and saves one picture per view.
class SuspensionScreenshot : public testing::TSqlAppTest {};

// The window passes as drawn when a sample of every fourth pixel in both directions holds more
// than two colours, so a plain fill or a two-colour picture fails. ASSERT_FALSE returns from this
// helper only; the calling test goes on.
void Save(QWidget& Window, const char* Name) {
  QTest::qWait(50);
  const QImage Image = Window.grab().toImage();
  ASSERT_FALSE(Image.isNull());
  std::set<QRgb> Colours;
  for (int Y = 0; Y < Image.height(); Y += 4)
    for (int X = 0; X < Image.width(); X += 4) Colours.insert(Image.pixel(X, Y));
  EXPECT_GT(Colours.size(), 2u) << "the window is not blank";
  const char* Folder = std::getenv("BV_SCREENSHOT_DIR");
  const QString Target = Folder ? QString(Folder) : QDir::currentPath();
  QDir().mkpath(Target);
  EXPECT_TRUE(Image.save(Target + "/" + Name));
}

TEST_F(SuspensionScreenshot, BothViews) {
  SignIn("A");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, STATUS) values (7, '12.0', 'A')");
  Module().OpenTable(Module().Table("TableClients"), false);
  cairn::TCairnQuery& Suspends = Module().Query("QuerySuspends");
  Module().OpenQuery(Suspends);
  // The dialog works on this appended record, so it must exist before the form is built. Cancel at
  // the end drops it unposted.
  Suspends.Append();
  Suspends.FieldByName("REASON")->SetAsString("Hospital stay");
  TFormAddSuspension Form(Suspends, Module().DataSource("DataSourceSuspends"),
                          Module().UserIniFileName());
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  const cairn::TDateTime Today = cairn::Today();
  // Both days count from the current date, so the highlighted days in the picture move with the
  // day of the run.
  Form.SelectDay(TFormDateSelectionBase::ToQDate(Today + 2), false);
  Form.SelectDay(TFormDateSelectionBase::ToQDate(Today + 8), true);
  Save(Form, "suspension_calendar_view.png");
  Form.findChild<QAction*>("ViewasDates1")->trigger();
  Save(Form, "suspension_dates_view.png");
  Form.reject();
  Suspends.Cancel();
}

}  // namespace
}  // namespace bv

// The archive window with an action chosen and entries checked, on a real (virtual) X display.
// The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QTest>

#include "admin/ui/form_archive_options.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class ArchiveOptionsScreenshot : public testing::TSqlAppTest {};

TEST_F(ArchiveOptionsScreenshot, ArchiveWithTwoEntriesChecked) {
  Clock.SetNow(cairn::EncodeDate(2026, 12, 25));
  TFormArchiveOptions Window(Module());
  Window.RzComboBoxAction()->setCurrentIndex(0);
  Window.CheckListFileNames()->item(0)->setCheckState(Qt::Checked);
  Window.CheckListFileNames()->item(1)->setCheckState(Qt::Checked);
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  QTest::qWait(50);
  const double Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                           ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                           : 1.0;
  const QString Suffix = Scale == 1.0 ? QString() : QString("_%1").arg(qRound(Scale * 100));
  testing::ExpectScreenshotSaved(Window.grab().toImage(), "archive_options" + Suffix + ".png");
}

}  // namespace
}  // namespace bv

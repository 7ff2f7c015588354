// The scanner download window after a download, and without a scanner library, on a real
// (virtual) X display. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "admin/ui/form_scanner_reader.h"
#include "tests/admin/fake_scanner_library.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Fixture for the scanner window, which gets its library as a pointer and can therefore be shown
// with a fake one or with none.
class ScannerReaderScreenshot : public testing::TSqlAppTest {
 protected:
  // Can be called for a window that is already visible, as the test does after the download. A
  // failed wait leaves this helper only, not the test.
  static void Save(QWidget& Window, const QString& File) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(50);
    const double Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                             ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                             : 1.0;
    // A factor of 1.25 gives "_125". Rounding keeps the suffix a whole number where the product is
    // not exact.
    const QString Suffix = Scale == 1.0 ? QString() : QString("_%1").arg(qRound(Scale * 100));
    testing::ExpectScreenshotSaved(Window.grab().toImage(), File + Suffix + ".png");
  }
};

TEST_F(ScannerReaderScreenshot, AfterADownloadAndWithoutALibrary) {
  // Declared before the window that holds its address, so it is destroyed after it.
  testing::TFakeScannerLibrary Library;
  // Two codes are plain numbers and the third has a letter in it, so the picture covers both
  // kinds.
  Library.Scans = {
      testing::TFakeScannerLibrary::Scan("1001", "9:05:10 AM, 12/24/2026"),
      testing::TFakeScannerLibrary::Scan("1002", "9:41:37 AM, 12/24/2026"),
      testing::TFakeScannerLibrary::Scan("12X4", "10:02:00 AM, 12/24/2026"),
  };
  TFormScannerReader Window(Module(), &Library);
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  // Connecting comes before downloading, in the order a user would press the buttons.
  QTest::mouseClick(Window.ButtonConnect(), Qt::LeftButton);
  QTest::mouseClick(Window.ButtonDownload(), Qt::LeftButton);
  Save(Window, "scanner_reader");
  // Prompts are recorded by the fixture, and any mismatch noted so far is reported here with its
  // text.
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());

  // A null library stands for a machine without one. The window is only shown, and no button is
  // pressed.
  TFormScannerReader Missing(Module(), nullptr);
  Save(Missing, "scanner_reader_no_library");
}

}  // namespace
}  // namespace bv

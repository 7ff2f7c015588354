// The program's main window on a screen smaller than its designed size (as a 1600x1000 screen
// at 150 % is): shown, it is fitted into the screen's available area, so its navigator and its
// status bar stay in sight. The picture is of the whole screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>

#include "app/data_module1.h"
#include "app/ui/screen_fit.h"
#include "app/ui/window_catalogue.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/program_start.h"
#include "tests/clients/ui/program_test.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class ScreenFitScreenshot : public testing::TProgramTest {
 protected:
  // The program as its run starts it, the screen fit installed.
  std::unique_ptr<TProgram> StartProgram() {
    InstallScreenFit(*qApp);
    auto Program = std::make_unique<TProgram>(AdministratorOptions(Prompt));
    Program->Start();
    return Program;
  }
  // The window fits the screen's available area, and has at least the room its layout needs
  // (nothing in it squeezed or cut off); its picture is saved as File, "_150" added at 150 %.
  static void ExpectFitsAndSave(QWidget& Window, const std::string& File) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(200);
    const QRect Available = Window.screen()->availableGeometry();
    EXPECT_TRUE(Available.contains(Window.frameGeometry()))
        << File << ": " << Window.frameGeometry().width() << "x" << Window.frameGeometry().height()
        << " at " << Window.frameGeometry().x() << "," << Window.frameGeometry().y() << " on "
        << Available.width() << "x" << Available.height();
    if (QLayout* Layout = Window.layout()) {
      const QSize Needed = Layout->totalMinimumSize();
      EXPECT_GE(Window.width(), Needed.width()) << File;
      EXPECT_GE(Window.height(), Needed.height()) << File;
    }
    const char* Scale = std::getenv("QT_SCALE_FACTOR");
    const std::string Suffix = Scale && std::string(Scale) != "1" ? "_150" : "";
    testing::ExpectScreenshotSaved(Window.grab().toImage(),
                                   QString::fromStdString(File + Suffix + ".png"));
  }
};

TEST_F(ScreenFitScreenshot, TheMainWindowFitsTheScreen) {
  std::unique_ptr<TProgram> Program = StartProgram();
  TFormClients* Form = Program->FormClients();
  ASSERT_NE(Form, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
  // Larger than any screen, as a stored position from a larger screen may make it.
  QScreen* Screen = Form->screen();
  const QRect Available = Screen->availableGeometry();
  Form->setGeometry(Available.left() + 200, Available.top() + 100, Available.width() + 600,
                    Available.height() + 400);
  FitWindowToScreen(*Form);
  QTest::qWait(200);
  EXPECT_TRUE(Available.contains(Form->frameGeometry()))
      << Form->frameGeometry().width() << "x" << Form->frameGeometry().height() << " on "
      << Available.width() << "x" << Available.height();
  testing::ExpectScreenshotSaved(Screen->grabWindow(0).toImage(), "main_window_on_screen.png");
}

// The main window, the configuration and the daily run as the program opens them, on the screen
// of the run (1600x1000 at 150 % in the picture that matters): each fits, with its buttons in
// reach.
TEST_F(ScreenFitScreenshot, TheMainWindowTheConfigurationAndTheDailyRunFitTheScreen) {
  std::unique_ptr<TProgram> Program = StartProgram();
  TFormClients* Form = Program->FormClients();
  ASSERT_NE(Form, nullptr);
  ExpectFitsAndSave(*Form, "fit_main_window");
  std::unique_ptr<QDialog> Config =
      TWindowCatalogue::Instance().CreateDialog("TFormEditConfig", Program->DataModule1(), Form);
  ASSERT_TRUE(Config);
  Config->show();
  ExpectFitsAndSave(*Config, "fit_configuration");
  Config->reject();
  QWidget* Run = TWindowCatalogue::Instance().ShowModuleWindow("FormPrepareDeliveries",
                                                               Program->DataModule1());
  ASSERT_NE(Run, nullptr);
  ExpectFitsAndSave(*Run, "fit_daily_run");
  Run->close();
  TWindowCatalogue::Instance().CloseModuleWindows();
  Prompt.Clear();
}

}  // namespace
}  // namespace bv

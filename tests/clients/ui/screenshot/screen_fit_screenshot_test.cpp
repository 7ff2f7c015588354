// The program's main window on a screen smaller than its designed size (as a 1600x1000 screen
// at 150 % is): shown, it is fitted into the screen's available area, so its navigator and its
// status bar stay in sight. The picture is of the whole screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "app/data_module1.h"
#include "app/ui/screen_fit.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/program_start.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class ScreenFitScreenshot : public testing::TAppTest {};

TEST_F(ScreenFitScreenshot, TheMainWindowFitsTheScreen) {
  TProgramOptions Options;
  Options.SignIn = [](TDataModule1& Module, QWidget*) {
    return SignInUser(Module, testing::TemplateAdministrator.UserID,
                      testing::TemplateAdministrator.Password)
               .Outcome == soAccepted;
  };
  Options.WorkstationSettingsFile = Settings->FileName();
  Options.AppData = AppData;
  Options.TempDirectory = TempDirectory;
  Options.Prompt = &Prompt;
  TProgram Program(Options);
  Program.Start();
  TFormClients* Form = Program.FormClients();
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

}  // namespace
}  // namespace bv

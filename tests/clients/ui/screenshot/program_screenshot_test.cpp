// The program on a real (virtual) X display: it starts on a new data directory, shows its splash
// steps and reaches the main window. The picture of the main window stays in the build tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <set>

#include "clients/ui/form_clients.h"
#include "clients/ui/program_start.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using testing::TAppTest;

class ProgramScreenshot : public TAppTest {};

TEST_F(ProgramScreenshot, StartsOnANewDataDirectoryAndReachesTheMainWindow) {
  TProgramOptions Options;
  Options.WorkstationSettingsFile = Settings->FileName();
  Options.AppData = AppData;
  Options.TempDirectory = TempDirectory;
  Options.Prompt = &Prompt;
  TProgram Program(Options);
  Program.Start();

  EXPECT_EQ(Program.SplashSteps(),
            (std::vector<std::string>{"Creating Data Module 1", "Creating Form Clients",
                                      "Creating Form Message", "Creating Data Module 2",
                                      "Creating Data Module 3", "Creating Form ReportHolder",
                                      "Creating Form ReportChoice", "Launching program"}));
  ASSERT_NE(Program.FormClients(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Program.FormClients()));
  EXPECT_TRUE(Program.DataModule1().lGoOn);
  EXPECT_TRUE(Program.DataModule1().CairnDatabase1.Connected());
  EXPECT_FALSE(Program.FormClients()->EndedProgram());
  EXPECT_EQ(Program.FormSplash(), nullptr) << "the splash is closed once the window is up";

  const QImage Image = Program.FormClients()->grab().toImage();
  ASSERT_FALSE(Image.isNull());
  std::set<QRgb> Colours;
  for (int Y = 0; Y < Image.height(); Y += 4)
    for (int X = 0; X < Image.width(); X += 4) Colours.insert(Image.pixel(X, Y));
  EXPECT_GT(Colours.size(), 2u) << "the window is not blank";
  const char* Folder = std::getenv("BV_SCREENSHOT_DIR");
  const QString Target = Folder ? QString(Folder) : QDir::currentPath();
  QDir().mkpath(Target);
  EXPECT_TRUE(Image.save(Target + "/brondevalle_main_window.png"));
}

}  // namespace
}  // namespace bv

// The program's start driven headless with scripted, modal prompts: every failed start is seen
// box by box, each message once and in order, before the program ends with a non-zero code.

#include "clients/ui/program_start.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/report_port.h"
#include "clients/ui/form_clients.h"
#include "engine/access/query.h"
#include "tests/clients/ui/program_test.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

// A scripted prompt that runs an event loop of its own while it "shows", as a modal box does:
// an exit queued before the box would end that loop and close the box unseen.
class TModalScriptedPrompt : public TScriptedPrompt {
 public:
  TPromptAnswer Answer(TPromptKind Kind, std::string_view Caption, std::string_view Text,
                       TPromptButtons Buttons) override {
    QEventLoop Loop;
    QTimer::singleShot(0, &Loop, [&Loop] { Loop.exit(0); });
    if (Loop.exec() != 0) CutShort.emplace_back(Text);
    return TScriptedPrompt::Answer(Kind, Caption, Text, Buttons);
  }
  std::vector<std::string> CutShort;
};

class ProgramStart : public testing::TProgramTest {
 protected:
  std::unique_ptr<TProgram> Start() {
    // A good start signs in as the template's administrator instead of showing the dialog.
    auto Program = std::make_unique<TProgram>(AdministratorOptions(Modal));
    Program->Start();
    return Program;
  }
  TModalScriptedPrompt Modal;
};

const char* const DataModuleError = "error: DataModule1 Error";
const char* const MustClose =
    "error: Error encountered during DataModule creation.";

TEST_F(ProgramStart, EveryFailedStartIsSeenBeforeTheProgramEnds) {
  const struct {
    const char* Name;
    std::function<void()> Spoil;
    std::vector<std::string> Boxes;  // "" stands for the text that names the failing table
  } Cases[] = {
      {"EmptyMode",
       [this] { Settings->SetSetting("Mode", ""); },
       {DataModuleError, MustClose}},
      {"SettingsOfRandomBytes",
       [this] {
         QFile File(QString::fromStdString(Settings->FileName()));
         ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
         QByteArray Bytes;
         for (int I = 0; I < 4096; ++I) Bytes.append(char((I * 7919 + 13) % 256));
         File.write(Bytes);
       },
       {DataModuleError, MustClose}},
      {"CompressionOutOfRange",
       [this] {
         Settings->SetSetting("Mode", "C");
         Settings->SetSetting("Compression", "300");
       },
       {DataModuleError, MustClose}},
      {"ServerPortNotANumber",
       [this] {
         Settings->SetSetting("Mode", "C");
         Settings->SetSetting("Server Port", "abc");
       },
       {"error: The setting \"Server Port\" must be a port number from 1 to 65535, not \"abc\".",
        DataModuleError, MustClose}},
      {"UndefinedMode",
       [this] { Settings->SetSetting("Mode", "X"); },
       {"error: Connection method undefined", DataModuleError, MustClose}},
      {"MissingDirectory",
       [this] { Settings->SetSetting("Alias", "/nonexistent/bv"); },
       {"error: The data directory:\r\n/nonexistent/bv\r\ndoes not appear to exist.",
        DataModuleError, MustClose}},
      {"NoTables",
       [this] {
         QDir(QString::fromStdString(DataDirectory)).removeRecursively();
         QDir().mkpath(QString::fromStdString(DataDirectory));
       },
       {"", DataModuleError, MustClose}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Settings->SetSetting("Mode", "F");
    Settings->SetSetting("Alias", DataDirectory);
    Settings->SetSetting("Compression", "");
    Settings->SetSetting("Server Port", "");
    Case.Spoil();
    auto Program = Start();
    EXPECT_EQ(Program->ExitCode(), 1);
    EXPECT_TRUE(Program->FormClients()->EndedProgram());
    std::vector<std::string> Asked = Modal.Asked();
    ASSERT_EQ(Asked.size(), Case.Boxes.size()) << ::testing::PrintToString(Asked);
    for (std::size_t I = 0; I < Asked.size(); ++I)
      if (Case.Boxes[I].empty())
        EXPECT_EQ(Asked[I].rfind("error: Brondevalle cannot start: the table Config.DAT", 0), 0u)
            << Asked[I];
      else
        EXPECT_EQ(Asked[I], Case.Boxes[I]);
    EXPECT_EQ(Modal.CutShort, std::vector<std::string>{}) << "boxes closed before they showed";
    Modal.Clear();
    Modal.CutShort.clear();
    Program.reset();
    QDir(QString::fromStdString(DataDirectory)).removeRecursively();
    testing::CopyFolder(testing::EmptyDataDirectory(), DataDirectory);
  }
}

TEST_F(ProgramStart, AGoodStartShowsTheMainWindowAndGoesOn) {
  auto Program = Start();
  EXPECT_EQ(Program->ExitCode(), 0);
  EXPECT_TRUE(Program->FormClients()->isVisible());
  EXPECT_EQ(Modal.Asked(), std::vector<std::string>{});
  // The main window's reports print through the report layer, until the program ends.
  EXPECT_TRUE(Program->FormClients()->ReportPort().HasPrinter());
  Program.reset();
  EXPECT_FALSE(TReportPort().HasPrinter());
}

TEST_F(ProgramStart, AStartOnANewDataDirectoryLogsNoError) {
  SetLogCapture(true);
  auto Program = Start();
  ASSERT_EQ(Program->ExitCode(), 0);
  // The first activation's work comes after the showing.
  QTest::qWait(50);
  QCoreApplication::processEvents();
  const std::vector<std::string> Errors = TakeCapturedErrors();
  const std::vector<std::string> Log = TakeCapturedLog();
  SetLogCapture(false);
  EXPECT_EQ(Errors, std::vector<std::string>{});
  EXPECT_FALSE(Log.empty()) << "the start was logged";
  // Paths in the log are written as this platform writes them.
  for (const std::string& Line : Log) EXPECT_EQ(Line.find('\\'), std::string::npos) << Line;
  EXPECT_EQ(Modal.Asked(), std::vector<std::string>{});

  // The start made the billing tables the directory lacked, and the client's balance is read
  // from them once the client table is open; a refresh of the lists reopens it quietly.
  EXPECT_NE(std::find(Log.begin(), Log.end(), "UpdateBillingTables: added the billing table Customer"),
            Log.end());
  EXPECT_TRUE(Program->DataModule1().Query("QueryCustomerBalance").Active());
  SetLogCapture(true);
  Program->FormClients()->RefreshListsAndScreen();
  EXPECT_EQ(TakeCapturedErrors(), std::vector<std::string>{});
  SetLogCapture(false);
  EXPECT_TRUE(Program->DataModule1().Query("QueryCustomerBalance").Active());
}

}  // namespace
}  // namespace bv

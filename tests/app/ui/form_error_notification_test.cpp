/*
 * Drives the error report window from a thrown exception through to the message handed to the mail
 * program. The fixture replaces the screen grabber, the document opener and the presenter, so no
 * real screen is copied and no outside program starts. Each test sets the fixture's inputs, raises
 * an exception, and then reads what the hooks collected: the report lines and the opened paths.
 * Work that needs the live window runs in OnShown, while the presenter still has the form open.
 */
#include "app/ui/form_error_notification.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "app/diagnostic_log.h"
#include "app/error_report.h"
#include "app/helpers.h"
#include "engine/access/table.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using testing::TAppTest;

// The hooks capture the fixture itself, so a test can change Screen, OpenerWorks or OnShown after
// SetUp and the next report picks up the new value.
class ErrorReportWindow : public TAppTest {
 protected:
  void SetUp() override {
    Settings->SetSetting("Support Address", "support@example.org");
    Settings->SetSetting("Error Report Password", "report-pw");
    Module = &OpenDataModule();
    SetScreenGrabber([this] { return Screen; });
    SetDocumentOpener([this](const std::string& Target) {
      Opened.push_back(Target);
      return OpenerWorks;
    });
    // The form exists only during this call, so its lines are copied into Shown before OnShown
    // runs and the form is closed. Assertions after the report rely on that copy.
    SetReportPresenter([this](TFormErrorNotification& Form) {
      Form.show();
      Shown = Form.ReportLines();
      if (OnShown) OnShown(Form);
      Form.close();
    });
    Screen = QImage(64, 48, QImage::Format_RGB32);
    Screen.fill(Qt::red);
  }
  // The hooks hold a pointer to this fixture and must be cleared before it is destroyed, or a
  // later report would call into a dead object.
  void TearDown() override {
    SetScreenGrabber({});
    SetDocumentOpener({});
    SetReportPresenter({});
    TAppTest::TearDown();
  }
  static void Click(TFormErrorNotification& Form, const char* Name) {
    QTest::mouseClick(Form.findChild<QPushButton*>(Name), Qt::LeftButton);
  }
  static std::string ReadAll(const std::string& Path) {
    QFile File(QString::fromStdString(Path));
    File.open(QIODevice::ReadOnly);
    return File.readAll().toStdString();
  }

  // Set by SetUp and not owned here.
  TDataModule1* Module = nullptr;
  QImage Screen;
  std::vector<std::string> Opened;
  bool OpenerWorks = true;
  std::vector<std::string> Shown;
  std::function<void(TFormErrorNotification&)> OnShown;
};

TEST_F(ErrorReportWindow, ShowsTheFactsAndHandsTheReportToTheMailProgram) {
  Module->TableConfig->Edit();
  Module->TableConfig->FieldByName("ORGANIZATN")->SetAsString("Meals for Kent");
  Module->TableConfig->Post();
  Module->cUserFullName = "Ada Admin";
  std::string Archive, MessageFile;
  OnShown = [&](TFormErrorNotification& Form) {
    // Both names are taken inside the hook because the form is out of reach once AppException
    // returns; the files themselves are read again afterwards.
    Archive = Form.ArchiveFileName();
    MessageFile = Form.MessageFileName();
    Prompt.Expect(pkInformation, ErrorReportHandedOff);
    Click(Form, "cmdSendReport");
    const std::string First = ReadAll(MessageFile);
    Prompt.Expect(pkInformation, ErrorReportHandedOff);
    Click(Form, "cmdSendReport");
    EXPECT_EQ(ReadAll(MessageFile), First) << "a second Send sends the same again";
    Click(Form, "cmdDontSendReport");
    EXPECT_FALSE(Form.isVisible());
  };
  AppException(*Module, std::make_exception_ptr(cairn::EDatabaseError("Field 'X' is required")));

  EXPECT_EQ(Shown, (std::vector<std::string>{
                       "An exception occurred in Brondevalle.", "Version: 4.0.0.0",
                       "Organization: Meals for Kent", "User: Ada Admin", "",
                       "Exception Type: EDatabaseError", "Error Message: Field 'X' is required"}));
  EXPECT_EQ(Archive, AppData + "/Brondevalle/BrondevalleException.zip");
  EXPECT_TRUE(QFile::exists(QString::fromStdString(Archive)));
  // Two clicks on Send open the same message file twice, so one path appears two times.
  EXPECT_EQ(Opened, (std::vector<std::string>{MessageFile, MessageFile}));
  const std::string Mail = ReadAll(MessageFile);
  EXPECT_NE(Mail.find("To: support@example.org"), std::string::npos);
  EXPECT_NE(Mail.find("Subject: Brondevalle exception report"), std::string::npos);
  EXPECT_NE(Mail.find("Error Message: Field 'X' is required"), std::string::npos);
  EXPECT_NE(Mail.find("filename=\"BrondevalleException.zip\""), std::string::npos);
  EXPECT_GT(CloseSplashCount, 0) << "the splash goes first";
  EXPECT_TRUE(QDir(QString::fromStdString(DataDirectory)).entryList({"*.jpg"}).isEmpty())
      << "no screenshot in the data directory";
}

// With the configuration table closed the Organization line is left out altogether, not shown
// empty. Six lines remain instead of seven, and User moves from index 3 to index 2.
TEST_F(ErrorReportWindow, BeforeTheConfigurationIsOpenThereIsNoOrganization) {
  Module->TableConfig->Close();
  ShowErrorNotificationForm(*Module, std::make_exception_ptr(cairn::Exception("early")));
  ASSERT_EQ(Shown.size(), 6u);
  EXPECT_EQ(Shown[2], "User: ");
}

TEST_F(ErrorReportWindow, FailedCaptureAndSendAreShownAndTheWindowStays) {
  // A null image is how the grabber reports a failed capture.
  Screen = QImage();
  Prompt.Expect(pkError,
                "An error occurred while performing the screen capture: The screen could not be "
                "copied.");
  // The opener still records the path but returns false, which the form reports as a failed send
  // while staying open.
  OpenerWorks = false;
  OnShown = [&](TFormErrorNotification& Form) {
    Prompt.Expect(pkError, "Sending message failed. The system could not open " +
                               Form.MessageFileName() + ".");
    Click(Form, "cmdSendReport");
    EXPECT_TRUE(Form.isVisible());
  };
  ShowErrorNotificationForm(*Module, std::make_exception_ptr(cairn::Exception("boom")));
  EXPECT_FALSE(Shown.empty()) << "the report is shown without its screenshot";
}

TEST_F(ErrorReportWindow, WithoutAPasswordTheScreenshotIsLeftOutQuietly) {
  // An archive of an earlier error must not travel with this one.
  std::string Archive;
  {
    // The password from SetUp is still set here, so this capture does write an archive. The inner
    // scope destroys the form, and the assertion below proves that the file outlives it.
    TFormErrorNotification Earlier(*Module);
    Earlier.ScreenCapture();
    Archive = Earlier.ArchiveFileName();
  }
  ASSERT_TRUE(QFile::exists(QString::fromStdString(Archive)));
  Settings->SetSetting("Error Report Password", "");
  // Capture starts just before the report and is switched off after the lines are taken, so the
  // log holds this report's lines and later tests are unaffected.
  SetLogCapture(true);
  ShowErrorNotificationForm(*Module, std::make_exception_ptr(cairn::Exception("boom")));
  const std::vector<std::string> Log = TakeCapturedLog();
  SetLogCapture(false);
  EXPECT_FALSE(Shown.empty()) << "the report is shown";
  EXPECT_TRUE(Prompt.Asked().empty()) << "no box of its own";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Archive)));
  EXPECT_TRUE(std::any_of(Log.begin(), Log.end(), [](const std::string& Line) {
    return Line.find("no error-report password") != std::string::npos;
  }));
}

}  // namespace
}  // namespace bv

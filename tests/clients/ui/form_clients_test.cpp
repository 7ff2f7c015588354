/*
 * Checks how the main window starts, reports a failed start and remembers its position, and how
 * the splash, the notice and the first-run dialog look and behave. The window tests build the form
 * on a data module, give it a sign-in port that needs no dialog where sign-in is reached, and then
 * call show(), which runs the start-up. The result is read from EndedProgram(). The position
 * travels from one window to the next through the user's ini file.
 */
#include "clients/ui/form_clients.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/ini_file.h"
#include "app/ui/application.h"
#include "app/ui/form_first_run.h"
#include "app/ui/form_message.h"
#include "app/ui/form_splash.h"
#include "clients/sign_in_rules.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using testing::TAppTest;

class MainWindow : public TAppTest {};

TEST_F(MainWindow, AFailedStartUpIsReportedAndEndsTheProgram) {
  // The blank Mode has to be stored before StartDataModule(), which then leaves lGoOn false.
  // Without that the form would have no failure to report.
  Settings->SetSetting("Mode", "");
  TDataModule1& Module = StartDataModule();
  ASSERT_FALSE(Module.lGoOn);
  // Both messages are queued before the form exists, because they appear while it is built or
  // shown.
  Prompt.Expect(pkError, "DataModule1 Error");
  Prompt.Expect(pkError, "Error encountered during DataModule creation.");
  TFormClients Form(Module);
  Form.show();
  EXPECT_TRUE(Form.EndedProgram());
}

TEST_F(MainWindow, AGoodStartUpInstallsTheErrorHandler) {
  TDataModule1& Module = OpenDataModule();
  TFormClients Form(Module);
  // The port signs in the template administrator directly through SignInUser and returns true when
  // the outcome is soAccepted, so show() can run without a user.
  Form.SetSignInPort([](TDataModule1& M, QWidget*) {
    return SignInUser(M, testing::TemplateAdministrator.UserID,
                      testing::TemplateAdministrator.Password)
               .Outcome == soAccepted;
  });
  Form.show();
  EXPECT_FALSE(Form.EndedProgram());
  EXPECT_EQ(Form.windowTitle(), "Brondevalle Clients");
  ASSERT_NE(BrondevalleApp(), nullptr);
  EXPECT_TRUE(BrondevalleApp()->HasExceptionHandler());
  // The handler sits on the application object and not on the form, so it is cleared while the
  // form still exists.
  BrondevalleApp()->SetOnException({});
  Form.ShowTransactionStatus(true);
  EXPECT_EQ(Form.findChild<QLabel*>("RzStatusPaneTransaction")->text(), "In Transaction");
  Form.ShowTransactionStatus(false);
  EXPECT_EQ(Form.findChild<QLabel*>("RzStatusPaneTransaction")->text(), "");
}

TEST_F(MainWindow, ItsPositionIsWrittenAtCloseAndRestoredAtTheNextStart) {
  TDataModule1& Module = OpenDataModule();
  const auto SignInAdministrator = [](TDataModule1& M, QWidget*) {
    return SignInUser(M, testing::TemplateAdministrator.UserID,
                      testing::TemplateAdministrator.Password)
               .Outcome == soAccepted;
  };
  {
    // The inner scope closes and destroys the first window before the ini file is read and the
    // second window is built.
    TFormClients Form(Module);
    Form.SetSignInPort(SignInAdministrator);
    Form.show();
    Form.setGeometry(120, 90, 840, 610);
    Form.close();
  }
  TIniFile Ini(Module.UserIniFileName());
  // After the leading 0 the entry holds top, left, height and width, whereas setGeometry takes
  // left, top, width and height. So (120, 90, 840, 610) is written as 90 120 610 840.
  EXPECT_EQ(Ini.ReadString("Form_Positions", "ClientEdit", ""), "0 90 120 610 840");
  // Drops the first window's user from the shared module, so that the next window starts with
  // nobody signed in.
  Module.cUserName.clear();
  TFormClients Again(Module);
  Again.SetSignInPort(SignInAdministrator);
  Again.show();
  EXPECT_EQ(Again.geometry(), QRect(120, 90, 840, 610));
  Again.close();

  // A damaged entry leaves the window where it is and starts it all the same.
  Module.CairnDatabase1.Open();
  Module.cUserName.clear();
  // Overwrites the entry that the second window wrote at its close, so the third window meets text
  // with no numbers in it.
  Ini.WriteString("Form_Positions", "ClientEdit", "not a position");
  TFormClients Damaged(Module);
  Damaged.SetSignInPort(SignInAdministrator);
  Damaged.show();
  EXPECT_FALSE(Damaged.EndedProgram());
}

// These windows need no data module, so the test uses no fixture.
TEST(StartWindows, SplashAndNoticeAsDesigned) {
  TFormSplash Splash;
  EXPECT_EQ(Splash.size(), QSize(386, 266));
  EXPECT_EQ(Splash.CurrentOperation(), "Loading...");
  Splash.show();
  EXPECT_EQ(Splash.findChild<QLabel*>("LabelVersion")->text(), "Version: 4.0.0.0");
  Splash.SetCurrentOperation("Creating Data Module 1");
  EXPECT_EQ(Splash.CurrentOperation(), "Creating Data Module 1");
  QTest::mouseClick(&Splash, Qt::LeftButton);
  EXPECT_FALSE(Splash.isVisible()) << "a click closes the splash";

  TFormMessage Notice;
  EXPECT_EQ(Notice.windowTitle(), "Brondevalle");
  EXPECT_EQ(Notice.Label1()->text(), "Saving data. Please do not interrupt!");
  EXPECT_EQ(Notice.LabelRecordCount()->text(), "Total Clients:");
  EXPECT_TRUE(Notice.Label1()->isHidden());
  EXPECT_TRUE(Notice.LabelMessage()->isHidden());
}

TEST(FirstRunDialog, AsksForTheAdministratorTwiceWithAMinimumLength) {
  // Each refused case breaks a single rule: the repeat has one extra character, "short" has 5
  // characters against the minimum of 8, or the user ID is empty. An empty Problem marks the case
  // that must be accepted.
  const struct {
    const char* User;
    const char* Password;
    const char* Again;
    QString Problem;
  } Cases[] = {
      {"admin", "long enough", "long enough!", "The two passwords differ."},
      {"admin", "short", "short", "The password must be at least 8 characters long."},
      {"", "long enough", "long enough", "The user ID must be 1 to 12 characters long."},
      {"admin", "long enough", "long enough", ""},
  };
  for (const auto& Case : Cases) {
    // A new dialog for each case keeps typed text from adding to what the case before left in the
    // edits.
    TFormFirstRun Dialog;
    Dialog.show();
    QTest::keyClicks(Dialog.findChild<QLineEdit*>("EditUserID"), Case.User);
    QTest::keyClicks(Dialog.findChild<QLineEdit*>("EditPassword"), Case.Password);
    QTest::keyClicks(Dialog.findChild<QLineEdit*>("EditPasswordAgain"), Case.Again);
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
    EXPECT_EQ(Dialog.findChild<QLabel*>("LabelProblem")->text(), Case.Problem) << Case.Password;
    // The dialog must be accepted exactly when it shows no problem, so a message with an accepted
    // result fails as well.
    EXPECT_EQ(Dialog.result() == QDialog::Accepted, Case.Problem.isEmpty());
    if (Case.Problem.isEmpty()) EXPECT_EQ(Dialog.Administrator().UserID, "admin");
  }
}

}  // namespace
}  // namespace bv

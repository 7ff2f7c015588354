#pragma once
// A test that starts the program as its run does: on the test's data directory and workstation
// settings, the template's administrator signed in without the sign-in dialog.

#include "app/data_module1.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/program_start.h"
#include "tests/support/app_fixture.h"

namespace bv::testing {

class TProgramTest : public TAppTest {
 protected:
  // The options, the prompts answered by Answers.
  TProgramOptions AdministratorOptions(TPromptService& Answers) {
    TProgramOptions Options;
    Options.SignIn = [](TDataModule1& Module, QWidget*) {
      return SignInUser(Module, TemplateAdministrator.UserID, TemplateAdministrator.Password)
                 .Outcome == soAccepted;
    };
    Options.WorkstationSettingsFile = Settings->FileName();
    Options.AppData = AppData;
    Options.TempDirectory = TempDirectory;
    Options.Prompt = &Answers;
    return Options;
  }
};

}  // namespace bv::testing

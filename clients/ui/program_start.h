#pragma once
// The program's start, in the order the windows and modules come into being, each step named on
// the splash; and the end, in reverse. The message loop runs between them (main.cpp, or a
// window test's own event loop).

#include <memory>
#include <string>
#include <vector>

#include "app/prompt_service.h"
#include "app/workstation_settings.h"
#include "clients/ui/sign_in_dialog.h"

namespace bv {

class TDataModule1;
class TDataModule2;
class TDataModule3;
class TFormClients;
class TFormDeliveryReportChoice;
class TFormMessage;
class TFormReportHolder;
class TFormSplash;

// The windows the main window opens by name: each folder's, registered by its own routine.
void RegisterProgramWindows();

struct TProgramOptions {
  std::vector<std::string> Arguments;  // the parameters after the program's name
  std::string WorkstationSettingsFile;
  std::string AppData;               // the user's data folder ("" for none)
  std::string TempDirectory;         // the system's temporary folder
  TPromptService* Prompt = nullptr;  // null: message boxes
  TSignInPort SignIn;                // empty: the sign-in dialog
};

class TProgram {
 public:
  explicit TProgram(TProgramOptions Options);
  ~TProgram();

  // The log switch, then the splash and every module and window of the run; the main window is
  // shown last. A failed data module creation is shown and the start goes on: the main window
  // then ends the program.
  void Start();

  // 1 once the start failed (the main window has reported it and the program ends), else 0.
  int ExitCode() const;

  const std::vector<std::string>& SplashSteps() const { return FSplashSteps; }
  TFormSplash* FormSplash() const { return FSplashOpen ? FFormSplash.get() : nullptr; }
  TDataModule1& DataModule1() const { return *FDataModule1; }
  TFormClients* FormClients() const { return FFormClients.get(); }
  TFormMessage* FormMessage() const { return FFormMessage.get(); }
  // The report data modules and the shared report (none while the start has not made them).
  TDataModule2* DataModule2() const { return FDataModule2.get(); }
  TDataModule3* DataModule3() const { return FDataModule3.get(); }
  TFormReportHolder* FormReportHolder() const { return FFormReportHolder.get(); }
  TPromptService& Prompt() const { return *FPrompt; }

 private:
  void Step(const std::string& Name);
  void CloseSplash();

  TProgramOptions FOptions;
  std::unique_ptr<TPromptService> FOwnPrompt;
  TPromptService* FPrompt;
  TWorkstationSettings FSettings;
  std::vector<std::string> FSplashSteps;
  bool FSplashOpen = false;
  bool FTerminateRequested = false;
  std::unique_ptr<TFormSplash> FFormSplash;
  std::unique_ptr<TDataModule1> FDataModule1;
  std::unique_ptr<TFormClients> FFormClients;
  std::unique_ptr<TFormMessage> FFormMessage;
  std::unique_ptr<TDataModule2> FDataModule2;
  std::unique_ptr<TDataModule3> FDataModule3;
  std::unique_ptr<TFormReportHolder> FFormReportHolder;
  std::unique_ptr<TFormDeliveryReportChoice> FFormDeliveryReportChoice;
};

}  // namespace bv

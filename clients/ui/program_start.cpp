#include "clients/ui/program_start.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <iostream>

#include "admin/ui/admin_windows.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/schema.h"
#include "app/ui/form_message.h"
#include "app/ui/form_splash.h"
#include "app/ui/message_box_prompt.h"
#include "app/ui/report_printer.h"
#include "app/ui/window_catalogue.h"
#include "billing/billing_schema.h"
#include "billing/ui/billing_windows.h"
#include "clients/ui/form_add_new.h"
#include "clients/ui/form_clients.h"
#include "deliveries/data_module2.h"
#include "deliveries/data_module3.h"
#include "deliveries/report_holder.h"
#include "deliveries/ui/deliveries_windows.h"
#include "deliveries/ui/form_delivery_report_choice.h"
#include "lists/ui/lists_windows.h"
#include "refdata/ui/refdata_windows.h"
#include "routing/ui/routing_windows.h"

namespace bv {

void RegisterProgramWindows() {
  RegisterDeliveriesWindows();
  RegisterRefdataWindows();
  RegisterListsWindows();
  RegisterRoutingWindows();
  RegisterBillingWindows();
  RegisterAdminWindows();
}

TProgram::TProgram(TProgramOptions Options)
    : FOptions(std::move(Options)), FSettings(FOptions.WorkstationSettingsFile) {
  if (FOptions.Prompt == nullptr) FOwnPrompt = std::make_unique<TMessageBoxPrompt>();
  FPrompt = FOptions.Prompt ? FOptions.Prompt : FOwnPrompt.get();
}

TProgram::~TProgram() {
  // The module windows belong to the application and end with the run.
  TWindowCatalogue::Instance().CloseModuleWindows();
  FFormDeliveryReportChoice.reset();
  SetChoiceReportModules(nullptr, nullptr);
  FFormReportHolder.reset();
  FDataModule3.reset();
  FDataModule2.reset();
  FFormMessage.reset();
  FFormClients.reset();
  RemoveReportLayer();
  FDataModule1.reset();
  FFormSplash.reset();
}

void TProgram::Step(const std::string& Name) {
  FSplashSteps.push_back(Name);
  if (FSplashOpen) FFormSplash->SetCurrentOperation(Name);
}

void TProgram::CloseSplash() {
  if (!FSplashOpen) return;
  FSplashOpen = false;
  FFormSplash->close();
}

void TProgram::Start() {
  const std::string ProgramFolder =
      FOptions.AppData.empty() ? std::string() : FOptions.AppData + "/Brondevalle/";
  StartDiagnosticLog(DecideLogSwitch(FOptions.Arguments, ProgramFolder));
  QApplication::setApplicationDisplayName("Brondevalle");

  FFormSplash = std::make_unique<TFormSplash>();
  FFormSplash->show();
  FSplashOpen = true;
  FFormSplash->repaint();

  Step("Creating Data Module 1");
  TDataModuleHooks Hooks;
  Hooks.CloseSplash = [this] { CloseSplash(); };
  // Noted, not queued: an exit queued now would close the boxes of the failed start before
  // anyone saw them. The main window reports the failure and ends the program.
  Hooks.Terminate = [this] { FTerminateRequested = true; };
  Hooks.ClearDataConnectionGood = [this] {
    if (FFormClients) FFormClients->lDataConnectionGood = false;
  };
  Hooks.ShowTransactionStatus = [this](bool Open) {
    if (FFormClients) FFormClients->ShowTransactionStatus(Open);
  };
  // The notice window with its message line only.
  Hooks.ShowNotice = [this](const std::string& Text) {
    if (!FFormMessage) return;
    FFormMessage->LabelMessage()->setText(QString::fromStdString(Text));
    FFormMessage->LabelMessage()->show();
    FFormMessage->show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  Hooks.HideNotice = [this] {
    if (FFormMessage) FFormMessage->hide();
  };
  Hooks.BeginProgress = [this](const std::string& Title, int64_t Total, bool CanCancel) {
    if (FFormMessage) FFormMessage->BeginProgress(Title, Total, CanCancel);
  };
  Hooks.StepProgress = [this](int64_t Done, int64_t Total, const std::string& Step) {
    return !FFormMessage || FFormMessage->StepProgress(Done, Total, Step);
  };
  Hooks.EndProgress = [this] {
    if (FFormMessage) FFormMessage->EndProgress();
  };
  // A data directory made by an earlier build gets what this one adds, before anything opens.
  Hooks.UpdateSchema = [this](cairn::TCairnDatabase& Database) {
    const TSchemaUpdateStep Step = [this](const std::string& What) {
      if (FSplashOpen) FFormSplash->SetCurrentOperation("Adding " + What);
    };
    TSchemaUpdate Update = UpdateDatabaseSchema(Database, Step);
    // The billing tables too, so that a workstation whose account may not create them finds them.
    const TSchemaUpdate Billing = UpdateBillingTables(Database, *FPrompt, Step);
    Update.Added.insert(Update.Added.end(), Billing.Added.begin(), Billing.Added.end());
    Update.Failed.insert(Update.Failed.end(), Billing.Failed.begin(), Billing.Failed.end());
    for (const std::string& Line : Update.Added)
      std::cerr << "brondevalle: added " << Line << " to the data directory\n";
    if (const std::string Text = SchemaUpdateFailureText(Update); !Text.empty()) {
      CloseSplash();
      FPrompt->Show(pkWarning, Text);
    }
  };
  FDataModule1 = std::make_unique<TDataModule1>(*FPrompt, FSettings, Hooks);
  // Every report port made from here on prints through the report layer.
  InstallReportLayer(*FDataModule1);
  try {
    FDataModule1->DataModuleCreate({FOptions.AppData, FOptions.TempDirectory});
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    // The application's own display of an error that left the module's creation, unless the
    // module has shown it already.
    if (FDataModule1->ShownStartError() != E.what()) FPrompt->Show(pkError, E.what());
  }

  RegisterProgramWindows();
  Step("Creating Form Clients");
  FFormClients = std::make_unique<TFormClients>(*FDataModule1);
  if (FOptions.SignIn) FFormClients->SetSignInPort(FOptions.SignIn);
  FFormClients->OnShowAddNew = [this] {
    TFormAddNew Dialog(*FDataModule1, FFormClients.get());
    // The person found is edited from the first field of the record.
    Dialog.OnEditExisting = [this] {
      if (auto* First = FFormClients->findChild<QWidget*>("DBEditFirstName")) First->setFocus();
    };
    Dialog.exec();
  };
  Step("Creating Form Message");
  FFormMessage = std::make_unique<TFormMessage>();
  Step("Creating Data Module 2");
  try {
    FDataModule2 = std::make_unique<TDataModule2>(*FDataModule1);
  } catch (const std::exception& E) {
    // The report data cannot be had without it: the start stops (once, after a failure of the
    // main data module already shown).
    if (!FTerminateRequested) FPrompt->Show(pkError, E.what());
    FTerminateRequested = true;
  }
  Step("Creating Data Module 3");
  FDataModule3 = std::make_unique<TDataModule3>(*FDataModule1);
  Step("Creating Form ReportHolder");
  FFormReportHolder = std::make_unique<TFormReportHolder>();
  SetChoiceReportModules(FDataModule3.get(), &FFormReportHolder->ReportHolder);
  Step("Creating Form ReportChoice");
  // Without the report data module the window says the reports are not available.
  if (FDataModule2) {
    FFormDeliveryReportChoice = std::make_unique<TFormDeliveryReportChoice>(
        *FDataModule1, *FDataModule2, FFormReportHolder->ReportHolder);
    FFormClients->DeliveryReportChoice = FFormDeliveryReportChoice.get();
  }
  Step("Launching program");
  FFormClients->show();
}

int TProgram::ExitCode() const {
  return FTerminateRequested || (FFormClients && FFormClients->EndedProgram()) ? 1 : 0;
}

}  // namespace bv

// The main window's commands on the current client that need no window of their own beyond a
// dialog: "List Membership", "Populate URN", "Edit Geo Data", the two copies of a name and
// address to the clipboard, and the client reports.
#include <QApplication>
#include <QPrinterInfo>
#include <QTabWidget>
#include <exception>

#include "app/clipboard_port.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/ui/system_clipboard.h"
#include "clients/client_clipboard_rules.h"
#include "clients/client_record_commands.h"
#include "clients/client_report_rules.h"
#include "clients/main_window_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/form_list_membership.h"
#include "clients/ui/delivery_directions_command.h"
#include "deliveries/ui/form_print_all.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "routing/ui/form_edit_geo_data.h"

namespace bv {

namespace {

// The guard at the head of the client commands, apart from the copy of an individual's address.
// The table must be open before it is asked whether it is empty; without a client those commands
// return without a message.
bool HasClient(TDataModule1& Module) {
  cairn::TCairnTable& Clients = Module.Table("TableClients");
  return Clients.Active() && !Clients.IsEmpty();
}

// Gives an empty format while the configuration table is closed, so the callers need no check of
// their own.
std::string PostalFormat(TDataModule1& Module) {
  cairn::TCairnTable& Config = *Module.TableConfig;
  return Config.Active() ? Config.FieldByName("POSTAL_FORMAT")->AsString() : std::string();
}

// The geocoding windows' settings, the agency's key and postal format, and the prompts.
TGeoCodeSetup GeoCodeSetup(TDataModule1& Module) {
  TGeoCodeSetup Setup;
  Setup.Settings = ReadGeocodingSettings(DataDirectoryPath(Module));
  // The key is read from the module whenever it is asked for, not copied here. The lambda holds a
  // reference, so the setup must not outlive the module.
  Setup.GoogleAPIKey = [&Module] { return Module.GoogleAPIKey; };
  Setup.PostalFormat = PostalFormat(Module);
  Setup.Prompt = &Module.Prompt();
  return Setup;
}

bool SystemHasPrinter() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

// A port set on the window takes the place of the system clipboard; with null, a system clipboard
// object is made for this one copy.
void CopyText(TClipboardPort* Port, const std::string& Text) {
  if (Port != nullptr) {
    Port->SetText(Text);
    return;
  }
  TSystemClipboard System;
  System.SetText(Text);
}

}  // namespace

void TFormClients::ActionEditListMembershipExecute() {
  try {
    if (!HasClient(FDataModule)) return;
    // The dialog lives on the stack and is destroyed at the end of the block, before its parent
    // window could delete it as a child.
    TFormListMembership Dialog(FDataModule, this);
    RunDialog(Dialog);
  } catch (const std::exception& E) {
    LogError("ActionEditListMembershipExecute", E.what());
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::ActionPopulateURNExecute() {
  try {
    if (HasClient(FDataModule)) PopulateURN(FDataModule);
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::ActionEditGeoDataExecute() {
  try {
    if (!HasClient(FDataModule)) return;
    TFormEditGeoData Dialog(GeoCodeSetup(FDataModule), this);
    Dialog.SetGeoData(ReadClientGeoData(FDataModule));
    // Only an accepted dialog writes back; after a cancel the client keeps the geo data that was
    // read.
    if (RunDialog(Dialog) == QDialog::Accepted) WriteClientGeoData(FDataModule, Dialog.GeoData());
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

// The copies leave their errors to the application's handler.
void TFormClients::ActionCopyNameAndAddressToClipboardExecute() {
  if (!HasClient(FDataModule)) return;
  CopyText(Clipboard, ClientNameAndAddressText(FieldTextOf(FDataModule.Table("TableClients")),
                                               PostalFormat(FDataModule)));
}

void TFormClients::ActionCopyIndividualNameAndAddressToClipboardExecute() {
  // The client's own relations unless the relationships tab shows all individuals.
  const auto* SubTabs = findChild<QTabWidget*>("RzPageControlRelationships");
  // The tab in front is known by its caption, so a change to that text must be made here too. With
  // "Client-Specific Relations" showing, or no tab control found, the relationships query is the
  // source; another caption selects the individuals table.
  const bool AllIndividuals =
      SubTabs != nullptr && SubTabs->tabText(SubTabs->currentIndex()) != "Client-Specific Relations";
  cairn::TDataSet& Source = AllIndividuals
                                ? static_cast<cairn::TDataSet&>(FDataModule.Table("TableIndividuals"))
                                : FDataModule.Query("QueryRelationships");
  // The chosen source is tested, not the clients table, because the text is taken from its current
  // record.
  if (!Source.Active() || Source.IsEmpty()) return;
  CopyText(Clipboard, IndividualNameAndAddressText(FieldTextOf(Source), PostalFormat(FDataModule)));
}

// Joins the caller's pipelines with those of the client and hands both to the free function of the
// same name, which receives the destination dialog as a callback.
void TFormClients::RunSelfContainedReport(const TReportSender& Sender,
                                          const std::vector<TReportPipeline*>& Pipelines) {
  try {
    if (!HasClient(FDataModule)) return;
    // What is recorded about the client, for the relationships, household, health and notes
    // reports and the agency's own.
    TFormPrintAll Client(FDataModule, this);
    // The caller's pipelines come first, then the client's. These are bare pointers, so the
    // print-all form above must stay alive until the report has run.
    std::vector<TReportPipeline*> All = Pipelines;
    for (TReportPipeline* Pipeline : Client.Pipelines()) All.push_back(Pipeline);
    // The namespace is spelled out because the plain name would find this member function instead
    // of the free one.
    bv::RunSelfContainedReport(FDataModule, ReportPort(), Sender, All,
                               [this]() -> std::optional<TReportDevice> {
                                 TFormReportDestination Destination(this);
                                 // A cancelled dialog yields no device.
                                 if (RunDialog(Destination) != QDialog::Accepted)
                                   return std::nullopt;
                                 // Item 1 is the printer; another index, including no selection,
                                 // means the screen.
                                 return Destination.ItemIndex() == 1 ? rdPrinter : rdScreen;
                               });
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::AllonthisClient1Click() {
  try {
    if (!HasClient(FDataModule)) return;
    // Declared outside the inner block so that the form, and the pipelines taken from it, outlive
    // the wait cursor.
    std::unique_ptr<TFormPrintAll> PrintAll;
    {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      // Puts the cursor back when the block ends, also when building the form throws, so neither
      // the report nor the error message appears under a wait cursor.
      cairn::TScopeExit Restore([] { QApplication::restoreOverrideCursor(); });
      PrintAll = std::make_unique<TFormPrintAll>(FDataModule, this);
    }
    // The window's own PrinterInstalled check answers when it is set; otherwise the system's
    // printer list does.
    PrintAllOnClient(FDataModule, ReportPort(),
                     PrinterInstalled ? PrinterInstalled() : SystemHasPrinter(),
                     PrintAll->Pipelines());
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::ActionPrintDeliveryDirectionsExecute() {
  try {
    if (!HasClient(FDataModule)) return;
    // RunDialog is passed in so that the directions command shows its dialogs the same way as this
    // window's other commands.
    PrintClientDeliveryDirections(FDataModule, ReportPort(), this,
                                  [this](QDialog& Dialog) { return RunDialog(Dialog); },
                                  PrinterInstalled ? PrinterInstalled() : SystemHasPrinter());
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv

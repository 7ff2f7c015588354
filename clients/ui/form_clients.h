#pragma once
// The main window: it signs the user in on its first showing, applies the user's rights, shows
// the current client of the client table and moves through it (navigator, index, search, status
// and custom filters, browse), and on closing saves its layout and writes the sign-out. Other
// windows reach it through the opener interface it gives the data module.

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "app/command_table.h"
#include "app/opener.h"
#include "clients/main_window_rules.h"
#include "clients/ui/sign_in_dialog.h"

class QLabel;

namespace cairn {
class TCairnTable;
class TDataSource;
}  // namespace cairn

namespace Ui {
class TFormClients;
}

namespace bv {

class TCommandActions;
class TDataModule1;
class TFormClientBrowse;
class TWebView;

class TFormClients : public QMainWindow, public TOpener {
  Q_OBJECT
 public:
  explicit TFormClients(TDataModule1& DataModule, QWidget* Parent = nullptr);
  ~TFormClients() override;

  // ---- The signed-in user (copies of the data module's after the sign-in).
  std::string cUserName;
  std::string cUserFullName;
  std::string cUserRights;
  int32_t iStaffID = 0;
  bool lAlertsDue = false;
  bool lExecutedOnOpenQuery = false;
  bool lLoadedStyle = false;
  std::string fdefaultStyleName;
  bool lDataConnectionGood = true;
  Qt::CursorShape DefaultCursor = Qt::ArrowCursor;

  // Who signs in; the sign-in dialog unless a test answers.
  void SetSignInPort(TSignInPort Port) { FSignInPort = std::move(Port); }

  // The first showing: connection, sign-in, the sign-in row, configuration, tables and rights.
  // Runs once.
  void FormShow();
  // The first activation: the start-up statement, the alerts due and the user's style. Runs
  // once (again after a failed start-up statement, which then does not run again).
  void FormActivate();
  // The shutdown steps in order; a failing step is shown and the later ones are skipped.
  void FormClose();
  void RefreshListsAndScreen();
  // The start-up failed and the window ended the program.
  bool EndedProgram() const { return FEndedProgram; }

  // ---- TOpener
  void SetControlsState(cairn::TCairnComponent* Sender, bool ForceUpdate) override;
  void BookmarkClients() override;
  void ShowTransactionStatus(bool Open) override;
  void BoldScheduledDeliveriesButton(int32_t PersonID) override;
  void BoldAddressOverridesButton(int32_t PersonID) override;
  void BoldMealsButton(int32_t PersonID) override;

  // ---- Navigation and filters
  void wwKeyCombo1Change();
  void BitBtnFilterClick();
  void ButtonCustomFilterClick();
  void BitBtnAddClientClick();
  void ButtonMapClick();
  void ButtonBrowseClick();
  void About1Click();
  void UserRights1Click();
  // The item commands (form_clients_schedule_commands.cpp).
  void ModifyItemsClick();
  void ItemsWizardClick();
  void SpecialMealsClick();

  const TCommandTable& Commands() const { return FCommands; }
  TCommandActions& Actions() const { return *FActions; }
  // What the commands of windows not built into this one run: the alerts list, the add-client
  // dialog. Empty ones do nothing.
  std::function<void()> OnBrowseAlerts;
  std::function<void()> OnShowAddNew;
  // The map view of the Map tab, made on first use.
  TWebView& WebView();
  TFormClientBrowse* FormClientBrowse() const { return FFormClientBrowse; }
  // Where the status filter and custom filter dialogs are created, so tests can answer them:
  // called with the dialog shown (not run); answering closes it.
  std::function<void(QDialog& Dialog)> OnDialogShown;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool event(QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void EndProgram(std::string_view Title, std::string_view Text);
  void ApplyRights();
  void BuildCommands();
  void ConnectScheduleCommands();
  void BuildStatusBar();
  void BindClientControls();
  void FillIndexCombo();
  void SetClientIndex(const std::string& Index);
  void IncrementalSearch(const QString& Text);
  void Notice(const std::string& Text);
  void HideNotice();
  void ApplyStyle(const std::string& Name);
  // The position stored under "ClientEdit", once, when the first show is done.
  void RestorePosition();
  void ShowAlternateAddress(int32_t PersonID, bool Found);
  // Runs a modal dialog, or hands it to OnDialogShown.
  int RunDialog(QDialog& Dialog);
  TCommandFacts Facts() const;
  void UpdateStatePane();

  TDataModule1& FDataModule;
  std::unique_ptr<Ui::TFormClients> ui;
  TSignInPort FSignInPort;
  TCommandTable FCommands;
  TCommandActions* FActions = nullptr;
  std::unique_ptr<TWebView> FWebView;
  TFormClientBrowse* FFormClientBrowse = nullptr;
  TClientWindowLayout FLayout;
  QLabel* FRzDBStateStatus2;
  QLabel* FRzStatusPaneFilter;
  QLabel* FRzStatusPaneTransaction;
  QLabel* FRzStatusPaneDataDirectory;
  QLabel* FRzStatusPaneUser;
  QLabel* FRzClockStatus1;
  bool FShown = false;
  bool FShowDone = false;
  bool FActivated = false;
  bool FResized = false;
  bool FClosing = false;
  bool FEndedProgram = false;
  bool FChangingIndex = false;
};

}  // namespace bv

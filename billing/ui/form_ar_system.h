#pragma once
// The billing main window "Brondevalle Corvestra": the entry to every billing task. Its menus
// and buttons open the billing windows, run the synchronisation of billing customers and items
// with the core tables and print the user-defined reports; it also offers what the billing
// windows share (report printing, finding a window by name).
//
// Making the window makes the billing data module (which checks, creates, restructures and
// seeds the billing tables) and the lookup data module; the window owns them and every billing
// window it opens, and closing it frees them all: each opening of the module makes them again.
// Showing it disables posting, payments and statements when the organisation suppresses
// posting, and synchronises the items when a core meal item has no billing item yet.
//
// A billing window is opened by its component name ("frmCurrencies"): found among the windows
// the main window owns, or made once by the factory registered for that name
// (RegisterBillingForm; billing_windows.cpp registers every billing window); a name nobody
// registered says "<caption> is not available in this version.". Each action asks the rights
// gate: opening needs the right to read, printing the right to report, and the actions that
// change data the right to write (they are disabled without it).

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;

namespace bv {

class TBillingSync;
class TDataModule1;
class TDataModuleCorvestra;
class TdmLookUps;
class TFormARSystem;
class TReportPort;

inline constexpr std::string_view ReportChoiceNotSelectionText =
    "Report choice was not one of the selections!";

class TFormARSystem : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFormARSystem(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TFormARSystem() override;

  // The window alive (FormARSystem), nullptr when none is.
  static TFormARSystem* Current();

  // A billing window made for its component name, owned by the main window (a QDialog is shown
  // modally and freed). A second registration replaces the first.
  using TFormFactory = std::function<QWidget*(TFormARSystem& Owner)>;
  static void RegisterBillingForm(const std::string& ComponentName, TFormFactory Factory);
  static void UnregisterBillingForm(std::string_view ComponentName);
  static bool HasBillingForm(std::string_view ComponentName);
  // A command of the invoice list ("PrintUnprintedInvoices", "PostInvoices" ...) carried out
  // without the list: RunListCommand runs it when the list is not there or does not know it.
  using TListCommand = std::function<void(TFormARSystem& Owner)>;
  static void RegisterListCommand(const std::string& Command, TListCommand Run);

  TDataModule1& Core() const { return FCore; }
  TDataModuleCorvestra& Billing() const { return *FBilling; }
  TdmLookUps& LookUps() const { return *FLookUps; }
  TBillingSync& Sync() const { return *FSync; }
  TReportPort& ReportTemplateHolder() const { return *FReportTemplateHolder; }
  QProgressBar* RzProgressBar1() const { return FProgressBar; }
  QStatusBar* RzStatusBar1() const;
  // The window's actions by name ("ActionEditCurrencies" ...) and its menu items without one
  // ("Exit1", "Report11", "Report21", "ExportInvoices1", "ExportStatements1", "ResetBalances1",
  // "ReportDesigner1", "HelpTopics1", "About1").
  QAction* Action(std::string_view Name) const;

  // ---- The routines the billing windows share
  // Prints a template file: "Report template not found" + line break + the name when it is not
  // there; the "Report Option" dialog (Cancel prints nothing); then the default destination
  // ("Screen", else the printer), or the dialog's choice with lShowDestination (without it the
  // dialog shows the default and only confirms); the export file name when given; the printer
  // dialog with lShowPrintDialog. Duplex printing is not asked of the printer.
  void PrintReport(const std::string& ReportName, std::string_view DefaultDestination,
                   const std::string& ExportFileName, bool lDuplex, bool lShowPrintDialog,
                   bool lShowDestination);
  // Print > User-Defined Reports > Report 1 or 2 ("UserDefinedCorvestraReport01.rtm" or "02" in
  // the data directory).
  void PrintGenericReport(int Report);
  // The first window of the application whose component name is AName, or none.
  static QWidget* FindFormByName(std::string_view AName);

  // ---- Opening billing windows
  struct TFormOpening {
    std::string ComponentName;     // "frmCurrencies"
    std::string Caption;           // for "... is not available in this version."
    std::string ShortName, Title;  // what the access check is told
    int Right = 0;                 // TRightKind
    // Before the window is shown; Existed: it was open already.
    std::function<void(QWidget& Form, bool Existed)> Prepare;
    bool RerunShow = true;
  };
  // The steps of opening a billing window; the window, or nullptr when refused or not there.
  QWidget* OpenBillingForm(const TFormOpening& Opening);
  // A command of a billing list, made (not shown) when missing; false when not there.
  bool RunListCommand(const TFormOpening& Opening, std::string_view Command);

  // ---- The actions that are not a window
  void ActionSynchronizeClientsExecute();
  void ActionSynchronizeItemsExecute();

  // Where the dialogs this window runs are shown, so tests can answer them: called with the
  // dialog shown (not run); answering closes it.
  std::function<void(QDialog& Dialog)> OnDialogShown;

  // ---- Entries for a host program that drives the module as a plug-in (the program itself
  // opens the window through the window catalogue and calls none of them).
  void Init(QWidget* HostControl) { FHostControl = HostControl; }
  QWidget* HostControl() const { return FHostControl; }
  // Adds "Corvestra" to the host's menu; choosing it runs FormARSystemShowModal.
  QAction* SetMenu(QMenu& HostMenu);
  void PrepareMenuDate() {}
  // Shows the window modally until it closes (closing frees it, and with it its data modules).
  void FormARSystemShowModal();
  static bool GetIsModuleInstalled(std::string_view ModuleName) { return ModuleName == "ARSystem"; }
  // The host's sign-in, database and file hooks: the billing module asks nothing of them.
  static bool SecurityLogin() { return true; }
  static bool SecurityAccessible() { return true; }
  static bool ConnectToDatabase(std::string_view /*CompanyName*/, std::string_view /*Database*/) {
    return true;
  }
  static bool CopyFiles(std::string_view /*Source*/, std::string_view /*Destination*/) {
    return true;
  }
  // Enables or disables the first six items of the File menu and every button of the window;
  // enabled again, a button follows its action (rights and suppressed posting) as before.
  void DatabaseOptionsEnabled(bool Enabled);
  // Whether the workstation's current printer has a name (false when asking fails).
  bool PrinterDefined() const;
  // The current printer's name; the system's default printer unless replaced.
  std::function<std::string()> CurrentPrinterName;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildButtons();
  void FormShow();
  void ApplyStates();
  int RunDialog(QDialog& Dialog);
  // Runs a handler: a silent abort passes, any other error is shown.
  void Guarded(const std::function<void()>& Handler);
  QAction* NewAction(const char* Name, const QString& Caption, std::function<void()> Handler);
  QWidget* OwnForm(std::string_view ComponentName) const;
  QWidget* MakeForm(std::string_view ComponentName);
  void ShowAbout();
  void OpenReportDesigner();

  TDataModule1& FCore;
  std::unique_ptr<TDataModuleCorvestra> FBilling;
  std::unique_ptr<TdmLookUps> FLookUps;
  std::unique_ptr<TBillingSync> FSync;
  std::unique_ptr<TReportPort> FReportTemplateHolder;
  QProgressBar* FProgressBar = nullptr;
  std::vector<QAction*> FActions;
  bool FShown = false;
  bool FDatabaseOptions = true;
  QPointer<QWidget> FHostControl;
};

}  // namespace bv

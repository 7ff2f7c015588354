#include "clients/ui/form_clients.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/ui/application.h"
#include "app/ui/client_after_save_windows.h"
#include "app/ui/form_error_notification.h"
#include "ui_form_clients.h"

namespace bv {

namespace {

constexpr std::string_view FormClientsPositionKey = "FormClients";

// The main window as the position routines see it: its normal bounds and whether it is
// maximised.
class TFormClientsPosition : public TPositionedWindow {
 public:
  explicit TFormClientsPosition(QWidget& Window) : FWindow(Window) {}
  TWindowState WindowState() const override {
    return FWindow.isMaximized() ? wsMaximized : FWindow.isMinimized() ? wsMinimized : wsNormal;
  }
  void SetWindowState(TWindowState State) override {
    if (State == wsMaximized) FWindow.setWindowState(FWindow.windowState() | Qt::WindowMaximized);
  }
  int32_t Top() const override { return Normal().top(); }
  int32_t Left() const override { return Normal().left(); }
  int32_t Height() const override { return Normal().height(); }
  int32_t Width() const override { return Normal().width(); }
  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) override {
    FWindow.setGeometry(Left, Top, Width, Height);
  }

 private:
  QRect Normal() const {
    return FWindow.isMaximized() || FWindow.isFullScreen() ? FWindow.normalGeometry()
                                                           : FWindow.geometry();
  }
  QWidget& FWindow;
};

}  // namespace

TFormClients::TFormClients(TDataModule1& DataModule, QWidget* Parent)
    : QMainWindow(Parent), FDataModule(DataModule), ui(std::make_unique<Ui::TFormClients>()) {
  ui->setupUi(this);
  setObjectName("FormClients");
  FRzStatusPaneTransaction = new QLabel(this);
  FRzStatusPaneTransaction->setObjectName("RzStatusPaneTransaction");
  FRzStatusPaneTransaction->setAutoFillBackground(true);
  ui->StatusBar->addWidget(FRzStatusPaneTransaction);
  ShowTransactionStatus(false);
  AttachClientAfterSaveWindows(FDataModule, this);
}

TFormClients::~TFormClients() = default;

void TFormClients::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TFormClients::FormShow() {
  if (FDataModule.lGoOn && !FDataModule.CairnDatabase1.Connected()) {
    try {
      FDataModule.CairnDatabase1.Open();
    } catch (...) {
      FDataModule.lGoOn = false;
      LogException("FormShow", std::current_exception());
    }
  }
  if (!FDataModule.lGoOn) {
    if (FDataModule.Hooks().CloseSplash) FDataModule.Hooks().CloseSplash();
    FDataModule.Prompt().Show(pkError, "DataModule1 Error");
    FDataModule.Prompt().Show(
        pkError,
        "A data error was encountered during FormClientEdit Create. The application must close.");
    FEndedProgram = true;
    QTimer::singleShot(0, this, [] { QCoreApplication::exit(1); });
    return;
  }
  if (TBrondevalleApplication* App = BrondevalleApp(); App && !App->HasExceptionHandler()) {
    TDataModule1* Module = &FDataModule;
    App->SetOnException([Module](const std::exception_ptr& E) { AppException(*Module, E); });
  }
  if (!FDataModule.cAppDataFolder.empty()) {
    TFormClientsPosition Position(*this);
    try {
      SetFormPos(Position, FormClientsPositionKey, FDataModule.UserIniFileName());
    } catch (const std::exception&) {
      // A damaged position leaves the window where it is.
      LogException("FormShow", std::current_exception());
    }
  }
  // The sign-in of the client records closes the splash; until it lands the window does.
  if (FDataModule.Hooks().CloseSplash) FDataModule.Hooks().CloseSplash();
}

void TFormClients::closeEvent(QCloseEvent* Event) {
  if (FShown && !FEndedProgram && FDataModule.lGoOn && !FDataModule.cAppDataFolder.empty()) {
    try {
      SaveFormPos(TFormClientsPosition(*this), FormClientsPositionKey,
                  FDataModule.UserIniFileName());
    } catch (const std::exception&) {
      LogException("FormClose", std::current_exception());
    }
  }
  QMainWindow::closeEvent(Event);
}

void TFormClients::ShowTransactionStatus(bool Open) {
  QPalette Palette = FRzStatusPaneTransaction->palette();
  Palette.setColor(QPalette::Window, Open ? QColor(Qt::yellow) : palette().color(QPalette::Button));
  FRzStatusPaneTransaction->setPalette(Palette);
  FRzStatusPaneTransaction->setText(Open ? "In Transaction" : "");
}

}  // namespace bv

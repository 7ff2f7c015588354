#pragma once
// The error report window: the facts of an error that no handler caught, a screenshot of the
// screen as the error left it packed into a password-protected archive, and the hand-off of
// both to the user's mail program.

#include <QDialog>
#include <QImage>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TFormErrorNotification;
}

namespace bv {

class TDataModule1;

class TFormErrorNotification : public QDialog {
  Q_OBJECT
 public:
  TFormErrorNotification(TDataModule1& DataModule, QWidget* Parent = nullptr);
  ~TFormErrorNotification() override;

  void SetReportLines(const std::vector<std::string>& Lines);
  std::vector<std::string> ReportLines() const;
  // Takes the screenshot and packs it; a failure is shown and logged, never raised.
  void ScreenCapture();
  std::string ArchiveFileName() const { return FArchiveFileName; }
  std::string MessageFileName() const { return FMessageFileName; }

 private slots:
  void on_cmdSendReport_clicked();
  void on_cmdDontSendReport_clicked();

 private:
  void FormCreate();

  TDataModule1& FDataModule;
  std::unique_ptr<Ui::TFormErrorNotification> ui;
  std::string FArchiveFileName;
  std::string FMessageFileName;
};

// The picture of the screen (the primary screen by default); tests give their own.
using TScreenGrabber = std::function<QImage()>;
void SetScreenGrabber(TScreenGrabber Grabber);

// How the report window is shown: modally by default; window tests show it without blocking.
using TReportPresenter = std::function<void(TFormErrorNotification& Form)>;
void SetReportPresenter(TReportPresenter Presenter);

// Builds the report for the error, takes the screenshot with the window still hidden, shows it.
void ShowErrorNotificationForm(TDataModule1& DataModule, const std::exception_ptr& E);
// The application's exception handler: closes the splash, logs, shows the report.
void AppException(TDataModule1& DataModule, const std::exception_ptr& E);

}  // namespace bv

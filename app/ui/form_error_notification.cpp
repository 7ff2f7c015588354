/*
 * Builds the report of an uncaught error and hands it to the mail program. AppException logs and
 * calls ShowErrorNotificationForm, which gathers the facts, fills the memo, takes the screenshot
 * and only then shows the form. The memo is the store of the report text: sending reads the lines
 * back from it. The archive on disk links capture and sending, since its existence decides whether
 * it is attached. The grabber and the presenter are process-wide hooks that replace the screen
 * copy and the modal run.
 */
#include "app/ui/form_error_notification.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/error_report.h"
#include "app/mail_message.h"
#include "app/ui/application.h"
#include "engine/access/table.h"
#include "ui_form_error_notification.h"

namespace bv {

namespace {

TScreenGrabber GGrabber;
TReportPresenter GPresenter;

// A null image means that there is no picture; ScreenCapture turns it into an error of its own.
QImage GrabScreen() {
  if (GGrabber) return GGrabber();
  QScreen* Screen = QGuiApplication::primaryScreen();
  if (Screen == nullptr) return {};
  return Screen->grabWindow(0).toImage();
}

}  // namespace

void SetScreenGrabber(TScreenGrabber Grabber) {
  GGrabber = std::move(Grabber);
}
void SetReportPresenter(TReportPresenter Presenter) {
  GPresenter = std::move(Presenter);
}

TFormErrorNotification::TFormErrorNotification(TDataModule1& DataModule, QWidget* Parent)
    : QDialog(Parent), FDataModule(DataModule), ui(std::make_unique<Ui::TFormErrorNotification>()) {
  ui->setupUi(this);
  ui->cmdDontSendReport->setShortcut(Qt::Key_Escape);
  FormCreate();
}

TFormErrorNotification::~TFormErrorNotification() = default;

void TFormErrorNotification::FormCreate() {
  // The archive and the message file live in the program's folder under the user's data folder;
  // the screenshot itself never touches a shared folder.
  const std::string Folder = FDataModule.cAppDataFolder.empty()
                                 ? QDir::tempPath().toStdString() + "/"
                                 : FDataModule.cAppDataFolder;
  // Both names are fixed, so successive reports use the same two paths.
  FArchiveFileName = Folder + std::string(ErrorReportArchiveName);
  FMessageFileName = Folder + "BrondevalleExceptionReport.eml";
}

// Latin-1 turns each byte into one character, and ReportLines turns it back the same way; decoding
// as UTF-8 would spoil single bytes above 127.
void TFormErrorNotification::SetReportLines(const std::vector<std::string>& Lines) {
  ui->MemoError->clear();
  for (const std::string& Line : Lines)
    ui->MemoError->appendPlainText(QString::fromLatin1(Line.data(), qsizetype(Line.size())));
}

std::vector<std::string> TFormErrorNotification::ReportLines() const {
  std::vector<std::string> Lines;
  // An empty memo still gives one empty line, because split returns one part for an empty text.
  for (const QString& Line : ui->MemoError->toPlainText().split('\n'))
    Lines.push_back(Line.toLatin1().toStdString());
  return Lines;
}

void TFormErrorNotification::ScreenCapture() {
  // Without the installation's password the screenshot is left out: the archive is never
  // unprotected, and the missing setting is the installer's business, not the user's. An older
  // archive would attach another error's screen.
  if (FDataModule.Settings().ErrorReportPassword().empty()) {
    QFile::remove(QString::fromStdString(FArchiveFileName));
    LogMessage(
        "ScreenCapture: no error-report password is set; the report goes without a screenshot.");
    return;
  }
  // A failure must end inside this method, because the caller shows the report window only after
  // it returns.
  try {
    const QImage Image = GrabScreen();
    if (Image.isNull()) throw cairn::Exception("The screen could not be copied.");
    QByteArray Jpeg;
    QBuffer Buffer(&Jpeg);
    Buffer.open(QIODevice::WriteOnly);
    if (!Image.save(&Buffer, "JPG", 75))
      throw cairn::Exception("The screen could not be saved as a JPEG image.");
    PackScreenshot(
        FArchiveFileName,
        std::span(reinterpret_cast<const uint8_t*>(Jpeg.constData()), size_t(Jpeg.size())),
        FDataModule.Settings().ErrorReportPassword());
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(
        pkError, std::string("An error occurred while performing the screen capture: ") + E.what());
    LogException("ScreenCapture", std::current_exception());
  }
}

// Connected by its name when setupUi runs: on_, the button's object name, then the signal.
// Renaming the button or the slot alone would leave the button dead without a compile error.
void TFormErrorNotification::on_cmdSendReport_clicked() {
  try {
    TMailMessage Message;
    Message.To = FDataModule.Settings().SupportAddress();
    Message.Subject = std::string(ErrorReportSubject);
    Message.Body = ErrorReportMailBody(Message.To, ReportLines());
    if (QFileInfo::exists(QString::fromStdString(FArchiveFileName)))
      Message.Attachments.push_back(FArchiveFileName);
    HandToMailProgram(Message, FMessageFileName);
    FDataModule.Prompt().Show(pkInformation, ErrorReportHandedOff);
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, std::string("Sending message failed. ") + E.what());
    LogException("cmdSendReportClick", std::current_exception());
  }
}

void TFormErrorNotification::on_cmdDontSendReport_clicked() {
  close();
}

void ShowErrorNotificationForm(TDataModule1& DataModule, const std::exception_ptr& E) {
  TFormErrorNotification Form(DataModule);
  TErrorFacts Facts;
  Facts.Version = ProgramVersion;
  // An error may come before the configuration table is open; the organization then stays as
  // TErrorFacts started it.
  if (DataModule.TableConfig->Active())
    Facts.Organization = DataModule.TableConfig->FieldByName("ORGANIZATN")->AsString();
  Facts.UserFullName = DataModule.cUserFullName;
  Facts.ExceptionType = ExceptionClassName(E);
  Facts.Message = ExceptionMessage(E);
  Form.SetReportLines(ErrorReportLines(Facts));
  Form.ScreenCapture();
  // Form is destroyed on return, so a presenter that does not block must be done with it by then.
  if (GPresenter)
    GPresenter(Form);
  else
    Form.exec();
}

void AppException(TDataModule1& DataModule, const std::exception_ptr& E) {
  // The splash goes first so that it does not stand in the screenshot. The log line comes before
  // the report, so it is there even if building the report fails.
  if (DataModule.Hooks().CloseSplash) DataModule.Hooks().CloseSplash();
  LogException("AppException", E);
  ShowErrorNotificationForm(DataModule, E);
}

}  // namespace bv

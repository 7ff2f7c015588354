/*
 * Lays out a report port's template as a document and delivers it to the port's device. Print runs
 * the two halves in order: Render builds the whole document, then Send takes it as a shared
 * pointer and branches on the device. Two small classes show the progress, one through the data
 * module's notice window and one through a Qt dialog, and both answer false once the user cancels.
 * The public function members replace dialogs, printers and mail when they are set, so they take
 * effect only if set before Print.
 */
#include "app/ui/report_printer.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <filesystem>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/notice_progress.h"
#include "app/prompt_service.h"
#include "app/report_archive.h"
#include "app/report_export.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/qt_text.h"
#include "app/ui/form_report_print.h"
#include "app/ui/report_output.h"
#include "app/ui/report_painter.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

inline constexpr std::string_view NoPrinterInstalledText =
    "No printer is installed on this workstation; print the report from its preview or to a PDF "
    "file.";

// The notice window's progress of a long report, shown once the report takes longer than a
// moment: the records done, then the pages painted; Cancel stops it.
class TNoticeReportProgress {
 public:
  // The delay counts from here, in milliseconds: an object made on the first progress call
  // measures from that call and not from the start of the report.
  TNoticeReportProgress(const TDataModule1& Module, int Delay) : FModule(Module), FDelay(Delay) {
    FClock.start();
  }
  bool Records(const TReportProgress& Progress) {
    return Show(
        "Preparing the report...", Progress.Records, Progress.TotalRecords,
        "Record " + std::to_string(Progress.Records) + ", page " + std::to_string(Progress.Pages));
  }
  // If this object showed records before, their window is dropped on the first call, so that Show
  // opens a new one with the title and total of the pages.
  bool Pages(size_t Done, size_t Total) {
    if (FStage != 2) FNotice.reset();
    FStage = 2;
    return Show("Printing the report...", int64_t(Done), int64_t(Total),
                "Page " + std::to_string(Done) + " of " + std::to_string(Total));
  }

 private:
  // Answers true to go on and false once the user has cancelled. Until FDelay has passed there is
  // no window and the progress is simply let through.
  bool Show(const char* Title, int64_t Done, int64_t Total, const std::string& Step) {
    if (!FNotice) {
      if (FClock.elapsed() < FDelay) return true;
      FNotice = std::make_unique<TNoticeProgress>(FModule, Title, Total > 0 ? Total : 0);
    }
    // A total that becomes known after the window opened still reaches it; a total of 0 leaves the
    // window as it is.
    if (Total > 0) FNotice->SetTotal(Total);
    // The window advances by single steps, so it is stepped until its count reaches Done. If it
    // stands at 0 when Done is 121, the loop makes 121 steps; a Done that is not above its count
    // makes none.
    try {
      while (FNotice->Done() < Done) FNotice->Step(Step);
    } catch (const EProgressCancelled&) {
      // The exception ends here, because the callers learn of Cancel from the result.
      return false;
    }
    return true;
  }
  const TDataModule1& FModule;
  int FDelay;
  QElapsedTimer FClock;
  std::unique_ptr<TNoticeProgress> FNotice;
  // 1 until the first call of Pages, 2 from then on.
  int FStage = 1;
};

// The progress window of a long report without a data module: the records done, Cancel to
// stop. It shows only when the report takes longer than a moment.
class TReportProgressWindow {
 public:
  // The range from 0 to 0 makes Qt show a busy bar until Records or Pages sets a maximum.
  TReportProgressWindow(QWidget* Parent, int Delay)
      : FDialog("Preparing the report...", "&Cancel", 0, 0, Parent) {
    FDialog.setObjectName("FormReportProgress");
    FDialog.setWindowTitle("Report");
    FDialog.setWindowModality(Qt::WindowModal);
    FDialog.setMinimumDuration(Delay);
    // With auto reset Qt would reset the dialog when the value reaches the maximum, and a reset
    // also clears the cancelled state that Records and Pages read.
    FDialog.setAutoReset(false);
    FDialog.setAutoClose(false);
  }
  bool Records(const TReportProgress& Progress) {
    if (Progress.TotalRecords > 0) {
      // The dialog counts in int while records are counted in 64 bits. With 3,000,000,000 records
      // the maximum becomes 2,147,483,647, and the value stays there once the records pass it.
      FDialog.setMaximum(int(std::min<int64_t>(Progress.TotalRecords, INT32_MAX)));
      FDialog.setValue(int(std::min<int64_t>(Progress.Records, FDialog.maximum())));
      FDialog.setLabelText(QString("Record %1 of %2, page %3")
                               .arg(Progress.Records)
                               .arg(Progress.TotalRecords)
                               .arg(Progress.Pages));
    } else {
      FDialog.setLabelText(QString("Record %1, page %2").arg(Progress.Records).arg(Progress.Pages));
    }
    // The layout holds the thread, so the events are handled here; otherwise the dialog could
    // neither repaint nor notice a click on Cancel.
    QCoreApplication::processEvents();
    return !FDialog.wasCanceled();
  }
  bool Pages(size_t Done, size_t Total) {
    FDialog.setMaximum(int(Total));
    FDialog.setValue(int(Done));
    FDialog.setLabelText(QString("Page %1 of %2").arg(Done).arg(Total));
    QCoreApplication::processEvents();
    return !FDialog.wasCanceled();
  }

 private:
  QProgressDialog FDialog;
};

// Takes over the port's plain settings; Send adds the callbacks. The printer's name comes from the
// port's page setup.
TReportOutputOptions OptionsOf(const TReportPort& Port) {
  TReportOutputOptions Options;
  Options.AllowEmail = Port.AllowEmail;
  Options.ExportFileName = Port.ExportFileName;
  Options.ArchiveFileName = Port.ArchiveFileName;
  Options.Duplex = Port.Duplex;
  Options.PrinterName = Port.PageSetup.PrinterName;
  return Options;
}

// Replaces, byte by byte, what is not a letter, a digit, a hyphen, an underscore or a space, so
// that the name cannot contain a folder separator or a dot. "Summary 3/4" becomes "Summary 3_4",
// and an empty name becomes "Report".
std::string SafeFileStem(std::string_view Name) {
  std::string Stem;
  for (char C : Name)
    Stem += (std::isalnum(uint8_t(C)) || C == '-' || C == '_' || C == ' ') ? C : '_';
  return Stem.empty() ? "Report" : Stem;
}

}  // namespace

// Both pointers may be null. Without a registry Render finds only the port's own pipelines, and
// without a module the progress uses the Qt dialog.
TReportPrinter::TReportPrinter(TPipelineRegistry* Registry, TPromptService* Prompt)
    : FRegistry(Registry), FPrompt(Prompt) {}

// Keeps pointers into the module, which must therefore outlive the printer.
TReportPrinter::TReportPrinter(const TDataModule1& Module)
    : FRegistry(&Module.ReportPipelines()), FPrompt(&Module.Prompt()), FModule(&Module) {}

TReportDocument TReportPrinter::Render(TReportPort& Port) {
  const std::string& FileName = Port.TemplateFile();
  // The error code keeps the file test from throwing, so a path that cannot be examined is
  // reported as a missing template too.
  std::error_code Error;
  if (!std::filesystem::is_regular_file(FileName, Error))
    throw cairn::Exception(ReportTemplateNotFound(FileName));
  // Run only points to the template, so it has to live until RenderReport returns.
  const TReportTemplate Template = LoadReportTemplate(FileName);
  TReportRun Run;
  Run.Template = &Template;
  // Names are compared without regard to case and null entries of the port are passed over. The
  // result is null when neither the port nor the registry knows the name.
  Run.FindPipeline = [&](std::string_view Name) -> TReportPipeline* {
    for (TReportPipeline* Pipeline : Port.Pipelines)
      if (Pipeline && cairn::CompareTextNoCase(Pipeline->Name(), Name) == 0) return Pipeline;
    return FRegistry ? FRegistry->Find(Name) : nullptr;
  };
  Run.Parameters = Port.Parameters;
  Run.Title = Port.OnTitle;
  // A page setup in the template replaces the port's as a whole; the two are not merged.
  Run.Page = Template.Page ? *Template.Page : Port.PageSetup;
  Run.DocumentName = Template.DocumentName.empty() ? Port.DocumentName : Template.DocumentName;
  Run.FirstGroupOnOddPage = Port.FirstGroupOnOddPage;
  Run.Now = cairn::Now();
  // Declared outside the callback so that one window serves all its calls and goes away when
  // Render returns or throws.
  std::unique_ptr<TNoticeReportProgress> Notice;
  std::unique_ptr<TReportProgressWindow> Window;
  // The caller's OnProgress comes first, then the module's notice window, then the Qt dialog. The
  // windows are made on the first call, which is when ProgressDelay starts to count.
  Run.OnProgress = [&](const TReportProgress& Progress) {
    if (OnProgress) return OnProgress(Progress);
    if (FModule) {
      if (!Notice) Notice = std::make_unique<TNoticeReportProgress>(*FModule, ProgressDelay);
      return Notice->Records(Progress);
    }
    if (!Window)
      Window = std::make_unique<TReportProgressWindow>(
          Parent ? Parent.data() : QApplication::activeWindow(), ProgressDelay);
    return Window->Records(Progress);
  };
  TQtReportMeasurer Measurer;
  LogMessage("Report " + FileName + " on " + ReportDeviceName(Port.Device));
  TReportDocument Document = RenderReport(Run, Measurer);
  Document.Info = Port.Info;
  return Document;
}

// The layout is finished before Send is reached, so an exception from Render leaves no output
// begun. The document is shared because the preview takes it as a shared pointer.
void TReportPrinter::Print(TReportPort& Port) {
  Send(Port, std::make_shared<const TReportDocument>(Render(Port)));
}

// A folder of the user's own under the temporary folder for the PDF files of e-mails: they hold
// client data, and a shared temporary folder is readable by every user of the workstation.
QString PrivateReportFolder(const QString& Temporary) {
  const QString Folder = Temporary + "/Brondevalle-reports-" + QString::number(::getuid());
  // The folder may be there from an earlier e-mail. A failure is not tested here because it shows
  // below, where the path is then no folder.
  QDir().mkpath(Folder);
  const QFileInfo Info(Folder);
  // isDir follows a symbolic link, so a link is refused separately. The permissions are narrowed
  // to the owner last, once the folder is known to be the user's.
  if (!Info.isDir() || Info.isSymLink() || Info.ownerId() != ::getuid() ||
      !QFile::setPermissions(Folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
    throw cairn::Exception("The folder " + FromQString(Folder) +
                           " for the report's e-mail is not the user's own.");
  return Folder;
}

void TReportPrinter::Email(const TReportDocument& Document) {
  const QString Folder =
      PrivateReportFolder(TemporaryFolder.empty() ? QDir::tempPath() : ToQString(TemporaryFolder));
  // Only the file names use the changed stem; the subject and body keep the document's name as it
  // is. The PDF and the message file share the stem, so a later e-mail with the same name uses the
  // same two paths.
  const std::string Stem = FromQString(Folder) + "/" + SafeFileStem(Document.DocumentName);
  const std::string Pdf = Stem + ".pdf";
  WriteReportPdf(Document, Pdf);
  TMailMessage Message;
  Message.Subject = Document.DocumentName;
  Message.Body = {"The report " + Document.DocumentName + " is attached."};
  Message.Attachments = {Pdf};
  if (SendMail)
    SendMail(Message, Stem + ".eml");
  else
    HandToMailProgram(Message, Stem + ".eml");
}

void TReportPrinter::Send(TReportPort& Port, std::shared_ptr<const TReportDocument> Document) {
  TReportOutputOptions Options = OptionsOf(Port);
  // The callback refers to this printer, which must live as long as the options are in use.
  Options.Email = [this](const TReportDocument& Doc) { Email(Doc); };
  Options.FileDialogs = FileDialogs;
  Options.Prompt = FPrompt;
  Options.RunPrintDialog = RunPrintDialog;
  Options.MakePrinter = MakePrinter;
  Options.Printers = Printers;
  QWidget* Owner = Parent ? Parent.data() : QApplication::activeWindow();
  // A PDFFileName set on the port wins for every kind and is used as it stands. Otherwise an
  // archive takes the archive name, and the other kinds take the export name with their own
  // extension.
  const auto FileOf = [&](TReportFileKind Kind) {
    if (!Port.PDFFileName.empty()) return Port.PDFFileName;
    if (Kind == rfArchive) return ReportSaveFileName(Port.ArchiveFileName);
    return WithReportExtension(ReportSaveFileName(Port.ExportFileName), Kind);
  };
  switch (Port.Device) {
    case rdScreen: {
      // The preview lives only in this block, so a replaced ShowPreview must be done with it when
      // it returns.
      TFormReportPreview Preview(Document, Options, Owner);
      if (ShowPreview)
        ShowPreview(Preview);
      else
        Preview.exec();
      return;
    }
    case rdPrinter: {
      const QStringList Names = Printers ? Printers() : QPrinterInfo::availablePrinterNames();
      TReportPrintChoice Choice;
      Choice.PrinterName = Options.PrinterName;
      if (Port.ShowPrintDialog) {
        // Without any printer the dialog starts with output to a file.
        Choice.ToFile = Names.isEmpty();
        Choice.FileName = FileOf(rfPDF);
        TFormReportPrint Dialog(int32_t(Document->Pages.size()), -1, Choice, Names, FileDialogs,
                                FPrompt, Owner);
        const bool OK = RunPrintDialog ? RunPrintDialog(Dialog) : Dialog.exec() == QDialog::Accepted;
        // Cancelling the dialog is no error: nothing is printed or written.
        if (!OK) return;
        Choice = Dialog.Choice();
      }
      if (Choice.ToFile) {
        WriteReportFile(*Document, Choice.FileKind, Choice.FileName,
                        PagesProgress(Document->Pages.size(), Owner));
        return;
      }
      // Tested after the file branch, so that a workstation without printers can still write a
      // file. A replaced MakePrinter does not need an installed printer.
      if (!MakePrinter && Names.isEmpty()) throw cairn::Exception(NoPrinterInstalledText);
      // The printer is made from the options, so the user's choice has to replace the port's
      // printer name first.
      Options.PrinterName = Choice.PrinterName;
      std::unique_ptr<QPrinter> Printer =
          MakePrinter ? MakePrinter(*Document, Options) : NewReportPrinter(*Document, Options);
      PrintReportPages(*Printer, *Document, Choice, PagesProgress(Document->Pages.size(), Owner));
      return;
    }
    case rdPDF:
      WriteReportPdf(*Document, FileOf(rfPDF), PagesProgress(Document->Pages.size(), Owner));
      return;
    case rdRTF:
      WriteReportRtf(*Document, FileOf(rfRTF));
      return;
    case rdXLSX:
      WriteReportXlsx(*Document, FileOf(rfXLSX));
      return;
    case rdArchive:
      WriteReportArchive(*Document, FileOf(rfArchive));
      return;
    case rdEmail:
      Email(*Document);
      return;
  }
}

// A std::function must be copyable, so the window is held by a shared pointer and lives until the
// last copy of the callback is gone. The delay counts from this call, just before the painting
// starts.
std::function<bool(size_t)> TReportPrinter::PagesProgress(size_t Pages, QWidget* Owner) const {
  std::shared_ptr<TNoticeReportProgress> Notice;
  std::shared_ptr<TReportProgressWindow> Window;
  if (FModule)
    Notice = std::make_shared<TNoticeReportProgress>(*FModule, ProgressDelay);
  else
    Window = std::make_shared<TReportProgressWindow>(Owner, ProgressDelay);
  return [Notice, Window, Pages](size_t Page) {
    return Notice ? Notice->Pages(Page, Pages) : Window->Pages(Page, Pages);
  };
}

// Every print makes a new TReportPrinter, so settings such as Parent or ProgressDelay do not carry
// over from one report to the next.
void InstallReportLayer(const TDataModule1& Module) {
  TReportPort::SetDefaultPrinter(
      [&Module](TReportPort& Port) { TReportPrinter(Module).Print(Port); });
}

void RemoveReportLayer() {
  TReportPort::SetDefaultPrinter(nullptr);
}

}  // namespace bv

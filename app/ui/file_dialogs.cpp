/*
 * Shows Qt's open and save dialogs for a request and returns the chosen path as UTF-8, or nothing
 * when the user cancels.
 */
#include "app/ui/file_dialogs.h"

#include <QFileDialog>
#include <QStringList>

#include "app/ui/qt_text.h"

namespace bv {

QString QtFileDialogFilter(std::string_view Filter) {
  QStringList Entries;
  for (const auto& [Name, Patterns] : FileDialogFilterPairs(Filter)) {
    QString Qt = ToQString(Patterns);
    // Trace: "Pictures|*.jpg;*.png" gives one pair, whose patterns become "*.jpg *.png" here and
    // whose entry is then "Pictures (*.jpg *.png)".
    Qt.replace(';', ' ');
    Entries << ToQString(Name) + " (" + Qt + ")";
  }
  return Entries.join(";;");
}

std::optional<std::string> TQtFileDialogs::OpenFile(const TFileDialogRequest& Request) {
  const QString Path =
      QFileDialog::getOpenFileName(FParent, ToQString(Request.Title), ToQString(Request.InitialDir),
                                   QtFileDialogFilter(Request.Filter));
  if (Path.isEmpty()) return std::nullopt;
  return Path.toStdString();
}

std::optional<std::string> TQtFileDialogs::SaveFile(const TFileDialogRequest& Request) {
  QFileDialog Dialog(FParent, ToQString(Request.Title), ToQString(Request.InitialDir),
                     QtFileDialogFilter(Request.Filter));
  // The dialog is built by hand because the static getSaveFileName takes no default suffix. With
  // the suffix pdf, a name typed as report comes back as report.pdf.
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  if (!Request.DefaultExt.empty()) Dialog.setDefaultSuffix(ToQString(Request.DefaultExt));
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return std::nullopt;
  return Dialog.selectedFiles().front().toStdString();
}

}  // namespace bv
